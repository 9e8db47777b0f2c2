// Zipping through the engine on real temporary trees: one archive for the whole selection, its
// entries read back by the ZIP wrapper, the collision rules of an archive that existed (made by
// zip), and the sources deleted only once their entries were written and match.
#include "fileops/engine/tests/FileOperationTestSupport.h"
#include "fileops/engine/Kiv.FileOperations.Zip.h"
#include "lib/concurrency/Kiv.Generics.h"
#include "lib/core/Kiv.Progress.h"
#include "testsupport/Kiv.Test.Run.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "lib/io/Kiv.ZipUtils.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace kiv;
using namespace kiv::fileops_test;

namespace {

using F = TFileOperationFlag;

std::vector<std::string> SortedNames(const std::string& pZip) {
  std::vector<std::string> names = TKivZipFile(pZip).GetFileNames();
  std::sort(names.begin(), names.end());
  return names;
}

std::string EntryText(const std::string& pZip, const std::string& pEntry) {
  std::unique_ptr<TStream> stream = TKivZipFile(pZip).OpenStream(pEntry);
  if (!stream) return "(none)";
  std::string text;
  char buffer[256];
  while (int64_t n = stream->Read(buffer, sizeof buffer)) text.append(buffer, static_cast<size_t>(n));
  return text;
}

bool Zip(const std::string& pFolder, const std::string& pZip, const std::string& pName) {
  return test::RunProgram({"zip", "-q", pZip, pName}, pFolder);
}

} // namespace

TEST(FileOperationZip, OneArchiveTakesTheSelectionAndTheSourcesGoOnlyWhenAskedTo) {
  for (bool keep : {false, true}) {
    SCOPED_TRACE(keep ? "originals kept" : "originals deleted");
    test::TTempDir dir("kiv-zip");
    dir.Write("s/d/a.txt", "a");
    dir.Write("s/d/sub/b.txt", "bb");
    ASSERT_TRUE(std::filesystem::create_directories(dir.File("s/d/empty")));
    const std::string file = dir.Write("s/f.txt", "f");
    // No extension: the archive gets one.
    TResult r = RunOperation({FolderObject(dir.File("s/d")), FileObject(file)},
                             Options(T::ZipOperation, dir.File("out/backup"), C::KeepExisting,
                                     keep ? TFileOperationFlags{F::KeepAfterZip} : TFileOperationFlags{}));
    ASSERT_TRUE(r.Finished);
    EXPECT_TRUE(r.Errors.empty()) << Errors(r);
    const std::string zip = dir.File("out/backup.zip");
    EXPECT_EQ(SortedNames(zip), (std::vector<std::string>{"d/", "d/a.txt", "d/empty/", "d/sub/", "d/sub/b.txt", "f.txt"}));
    EXPECT_EQ(EntryText(zip, "d/sub/b.txt"), "bb");
    EXPECT_EQ(EntryText(zip, "f.txt"), "f");
    EXPECT_TRUE(TKivZipFile(zip).IsFolderByName("d/empty/"));
    EXPECT_EQ(Exists(file), keep);
    EXPECT_EQ(Exists(dir.File("s/d/sub/b.txt")), keep);
    // The folders the deleted files left go too, the emptied ones with them.
    EXPECT_EQ(Exists(dir.File("s/d")), keep);
    EXPECT_TRUE(Exists(dir.File("s")));
  }
}

TEST(FileOperationZip, AnArchiveThatExistedFollowsTheCollisionRule) {
  struct TCase {
    C Collision;
    std::string Entry;
    bool SourceDeleted;
    size_t Entries;
  };
  const std::vector<TCase> cases = {
      {C::KeepExisting, "old", false, 1},
      {C::ReplaceExisting, "new", true, 1},
      {C::RenameExisting, "new", true, 2},
      {C::RenameNewIfExisting, "old", true, 2},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.Collision));
    test::TTempDir dir("kiv-zip-append");
    dir.Write("old/f.txt", "old");
    const std::string zip = dir.File("a.zip");
    ASSERT_TRUE(Zip(dir.File("old"), zip, "f.txt"));
    const std::string file = dir.Write("new/f.txt", "new");
    TResult r = RunOperation({FileObject(file)}, Options(T::ZipOperation, zip, c.Collision));
    ASSERT_TRUE(r.Finished);
    EXPECT_TRUE(r.Errors.empty()) << Errors(r);
    EXPECT_EQ(EntryText(zip, "f.txt"), c.Entry);
    const std::vector<std::string> names = SortedNames(zip);
    EXPECT_EQ(names.size(), c.Entries) << ::testing::PrintToString(names);
    // What the archive did not take stays on the disk.
    EXPECT_EQ(Exists(file), !c.SourceDeleted);
    if (c.Collision == C::RenameNewIfExisting) {
      EXPECT_EQ(EntryText(zip, "f (2).txt"), "new");
    }
  }
}

TEST(FileOperationZip, ACancelledNewArchiveIsNeverWritten) {
  test::TTempDir dir("kiv-zip-cancel");
  const std::string file = dir.Write("f.txt", "f");
  TOperationWorkItemSettings settings;
  settings.FileOperationOptions = Options(T::ZipOperation, dir.File("a.zip"));
  auto progress = Make<TDummyProgressControl>();
  settings.Logging.Progress = Ref<IKivProgressControl>(progress);
  TFileOperationsZip container(settings);
  std::string entry = "f.txt";
  ASSERT_TRUE(container.PrepareEntry(FileObject(file), entry));
  container.AddFile(FileObject(file), entry);
  progress->Cancel();
  container.WriteZipFile();
  EXPECT_FALSE(Exists(dir.File("a.zip")));
  EXPECT_TRUE(Exists(file));
}

TEST(FileOperationZip, AFileChangedBeforeTheArchiveIsSavedIsKept) {
  test::TTempDir dir("kiv-zip-changed");
  const std::string changed = dir.Write("changed.txt", "before");
  const std::string other = dir.Write("other.txt", "other");
  TOperationWorkItemSettings settings;
  settings.FileOperationOptions = Options(T::ZipOperation, dir.File("a.zip"));
  settings.Logging.Progress = Ref<IKivProgressControl>(Make<TDummyProgressControl>());
  settings.Logging.Errors = TConcurrentList<Ref<IHierarchicalObject>>::CreateList();
  TFileOperationsZip container(settings);
  for (const std::string& path : {changed, other}) {
    std::string entry = path.substr(path.rfind('/') + 1);
    container.AddFile(FileObject(path), entry);
  }
  std::ofstream(changed, std::ios::app) << " and after";
  container.WriteZipFile();
  // The changed file is reported and stays, whatever the archive took of it.
  EXPECT_TRUE(Exists(changed));
  EXPECT_GE(settings.Logging.Errors->GetCount(), 1);
}

// A file that cannot be read (a dangling link) fails by itself; the archive holds all the others.
TEST(FileOperationZip, AnUnreadableSourceFailsAloneAndTheArchiveIsWritten) {
  test::TTempDir dir("kiv-zip-dangling");
  dir.Write("s/d/a.txt", "a");
  dir.Write("s/d/b.txt", "b");
  ASSERT_EQ(symlink(dir.File("gone").c_str(), dir.File("s/d/dangling").c_str()), 0);
  TResult r = RunOperation({FolderObject(dir.File("s/d"))},
                           Options(T::ZipOperation, dir.File("out.zip"), C::KeepExisting, {F::KeepAfterZip}));
  ASSERT_TRUE(r.Finished);
  ASSERT_EQ(r.Errors.size(), 1u) << Errors(r);
  EXPECT_EQ(r.Errors.front()->GetFullPath(), dir.File("s/d/dangling"));
  EXPECT_EQ(SortedNames(dir.File("out.zip")), (std::vector<std::string>{"d/", "d/a.txt", "d/b.txt"}));
  EXPECT_EQ(EntryText(dir.File("out.zip"), "d/b.txt"), "b");
}
