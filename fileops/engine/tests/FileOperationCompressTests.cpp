// The file system's own compression as an operation of the engine, on a btrfs volume the test
// mounts: a folder's files and folders are switched one by one, a link's target elsewhere is left
// alone, and decompressing takes it all back.
#include "fileops/engine/tests/FileOperationTestSupport.h"
#include "testsupport/Kiv.Test.FileSystemSources.h"
#include "lib/io/Kiv.IO.Files.h"
#include "testsupport/Kiv.Test.Btrfs.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "scan/engine/Vastmere.FileSystem.RootOperations.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <fstream>
#include <string>
#include <vector>

using namespace kiv;
using namespace kiv::fileops_test;

namespace {

// Compresses and decompresses files and folders through the engine and checks the result both on
// disk and in the scanned tree's nodes. Two tests mount a btrfs image and are skipped where that
// is not possible; the third needs a volume without compression and is skipped on one that has it.
// On disk, an item counts as compressed when GetCompressionKind returns 5. In the tree, the state
// comes from a column and an attribute bit of the nodes, which the tests fetch before the
// operation and read again after it.
bool Compressed(const std::string& pPath) { return TFile::GetCompressionKind(pPath) == 5; }

std::string WriteFile(const std::string& pPath, const std::string& pText) {
  // The stream is a temporary that closes at the end of this statement, so the text is in the file
  // before the path is returned.
  std::ofstream(pPath, std::ios::binary) << pText;
  return pPath;
}

} // namespace

TEST(FileOperationCompress, AFolderIsCompressedItemByItemAndDecompressedAgain) {
  test::TBtrfsImage volume;
  if (!volume.Mounted()) GTEST_SKIP() << volume.WhyNot();
  test::TTempDir outside("kiv-compress-outside");
  const std::string elsewhere = outside.Write("elsewhere.txt", "not on the volume");
  ASSERT_EQ(mkdir(volume.At("sel").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(volume.At("sel/sub").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(volume.At("other").c_str(), 0755), 0);
  // The two files and two folders that have to switch, with the selected folder itself among them.
  // The list is filled from left to right, so the files are written here, before the operation
  // starts.
  const std::vector<std::string> inside = {WriteFile(volume.At("sel/a.txt"), std::string(20000, 'a')),
                                           WriteFile(volume.At("sel/sub/b.txt"), "b"), volume.At("sel/sub"),
                                           volume.At("sel")};
  const std::string beside = WriteFile(volume.At("other/c.txt"), "c");
  // Points out of the volume to a file the operation has no business with. Its text is compared at
  // the very end, after both directions have run.
  ASSERT_EQ(symlink(elsewhere.c_str(), volume.At("sel/link").c_str()), 0);

  TResult r = RunOperation({FolderObject(volume.At("sel"))}, Options(T::CompressOperation, {}));
  ASSERT_TRUE(r.Finished);
  EXPECT_TRUE(r.Errors.empty()) << Errors(r);
  for (const std::string& path : inside) EXPECT_TRUE(Compressed(path)) << path;
  // One success per file and folder; the link is no item of its own.
  EXPECT_EQ(r.Affected.size(), inside.size());
  // The folder beside the selection stays uncompressed, which shows that the operation keeps to
  // its sources and does not switch the whole volume.
  EXPECT_FALSE(Compressed(beside));
  EXPECT_FALSE(Compressed(volume.At("other")));
  EXPECT_EQ(ReadText(volume.At("sel/a.txt")), std::string(20000, 'a'));

  // One file alone: only itself.
  TResult single = RunOperation({FileObject(beside)}, Options(T::CompressOperation, {}));
  EXPECT_TRUE(single.Errors.empty()) << Errors(single);
  EXPECT_TRUE(Compressed(beside));
  // Compressing a file must not mark the folder it lies in, unlike a selected folder, which is
  // switched along with its content.
  EXPECT_FALSE(Compressed(volume.At("other")));

  // Takes sel alone, so the same four paths are checked in the opposite direction.
  TResult back = RunOperation({FolderObject(volume.At("sel"))}, Options(T::DeCompressOperation, {}));
  ASSERT_TRUE(back.Finished);
  EXPECT_TRUE(back.Errors.empty()) << Errors(back);
  for (const std::string& path : inside) EXPECT_FALSE(Compressed(path)) << path;
  EXPECT_EQ(ReadText(elsewhere), "not on the volume");
}

// Where the volume has no compression of its own, each item fails with the system's reason and
// nothing is made or changed.
TEST(FileOperationCompress, AVolumeWithoutCompressionFailsEachItem) {
  test::TTempDir dir("kiv-compress-plain");
  // Asks about the volume that really holds the temporary folder, as that one may itself be able
  // to compress.
  if (TFileSystemRootOperations::VolumeHasCompression(dir.Path())) GTEST_SKIP() << "the temporary folder's volume compresses";
  const std::string file = dir.Write("sel/a.txt", "a");
  TResult r = RunOperation({FolderObject(dir.File("sel"))}, Options(T::CompressOperation, {}));
  ASSERT_TRUE(r.Finished);
  // Two errors for one source: the folder sel and the file a.txt in it are separate items, and
  // each reports its own failure.
  EXPECT_EQ(r.Errors.size(), 2u) << Errors(r);
  EXPECT_TRUE(r.Affected.empty());
  EXPECT_EQ(ReadText(file), "a");
}

// Compressing a folder of the scanned tree: its nodes take the new state in place, nothing is read
// again (1 uncompressed, 2 compressed, 3 both).
TEST(FileOperationCompress, TheTreesNodesTakeTheNewStateInPlace) {
  test::TBtrfsImage volume;
  if (!volume.Mounted()) GTEST_SKIP() << volume.WhyNot();
  ASSERT_EQ(mkdir(volume.At("sel").c_str(), 0755), 0);
  ASSERT_EQ(mkdir(volume.At("sel/sub").c_str(), 0755), 0);
  WriteFile(volume.At("sel/a.txt"), "a");
  WriteFile(volume.At("sel/sub/b.txt"), "b");
  WriteFile(volume.At("c.txt"), "c");
  RegisterFileSystemRootOperations();
  // Declared before the root holder and therefore destroyed after it, so the waiter is still there
  // while the root is taken down.
  scan_test::TScanWaiter waiter;
  scan_test::TRootHolder<TCustomRoot> root(scan_test::ScannedLocalRoot(volume.At(""), waiter));
  Ref<TCustomFolderData> top = scan_test::AsNode(root->GetHierarchicalObject());
  Ref<TCustomFolderData> sel = scan_test::Child(top, "sel"), sub = scan_test::Child(sel, "sub");
  ASSERT_TRUE(sel && sub);
  // Walks the folder's files once and drops the value, then asks for the file's node by name. An
  // empty result is caught by the assertion on the nodes below.
  auto file = [](const Ref<TCustomFolderData>& pFolder, const std::string& pName) {
    (void)pFolder->GetEnumeratorFiltered(TRecursionLevel::AllFiles())->GetValue();
    return Ref<IHierarchicalObject>(pFolder->GetSubFolder(pName, false, THierarchicalObjectType::htFile));
  };
  // The references keep these very nodes alive, so the later checks read the same objects and not
  // ones fetched anew.
  const std::vector<Ref<IHierarchicalObject>> nodes = {Ref<IHierarchicalObject>(sel), Ref<IHierarchicalObject>(sub),
                                                       file(sel, "a.txt"), file(sub, "b.txt")};
  auto state = [](const Ref<IHierarchicalObject>& pNode) { return pNode->GetPlainValue(TKivColumns::CompressionState()); };
  // Makes sure that everything starts uncompressed; otherwise a 2 after the operation would prove
  // nothing.
  for (const auto& node : nodes) ASSERT_TRUE(node && state(node) == 1);

  TResult r = RunOperation({Ref<IHierarchicalObject>(sel)}, Options(T::CompressOperation, {}));
  ASSERT_TRUE(r.Finished);
  EXPECT_TRUE(r.Errors.empty()) << Errors(r);
  for (const auto& node : nodes) {
    EXPECT_EQ(state(node), 2) << node->GetFullPath();
    // The 0x800 bit of the attributes has to follow the column: set while the state is 2, and
    // clear again when it is back at 1.
    EXPECT_NE(node->GetAttributes().Value & 0x800, 0u) << node->GetFullPath();
  }
  // Compares the pointers: the parent must still hold the same node, so a subtree that was
  // replaced by a newly read one would fail here even with the right states.
  EXPECT_EQ(scan_test::Child(top, "sel").Get(), sel.Get());
  // The top folder was not selected but holds both kinds now, sel with 2 and c.txt with 1, so its
  // state has to become 3.
  EXPECT_EQ(state(Ref<IHierarchicalObject>(top)), 3);
  EXPECT_EQ(state(file(top, "c.txt")), 1);

  TResult back = RunOperation({Ref<IHierarchicalObject>(sel)}, Options(T::DeCompressOperation, {}));
  EXPECT_TRUE(back.Errors.empty()) << Errors(back);
  for (const auto& node : nodes) {
    EXPECT_EQ(state(node), 1) << node->GetFullPath();
    EXPECT_EQ(node->GetAttributes().Value & 0x800, 0u) << node->GetFullPath();
  }
}
