/*
 * Checks when a folder gathers its files under one "[Files]" child node, what that node shows and
 * when it goes away again. Files are fed in through AddSizesOf; creating a sub-folder afterwards
 * is the step that brings the node into being, unless a scan is running. A node can also come from
 * a scan job that filled it beforehand, or be asked for by its type. Totals compared before and
 * after show that the node regroups files already counted and adds nothing to the ancestors.
 * Expected totals read size, allocated size, files, folders.
 */
#include "testsupport/Kiv.Test.Nodes.h"

#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.Resources.h"

#include <gtest/gtest.h>

namespace kiv::nodes_test {
namespace {

using H = THierarchicalObjectType;
using F = TFolderState;

// Looks at direct children only, so a file that has moved below the files node no longer counts
// here.
int CountOfType(const Ref<TCustomFolderData>& pFolder, H pType) {
  int count = 0;
  Ref<IEnumerator<Ref<IHierarchicalElement>>> children = pFolder->GetEnumerator();
  while (children->MoveNext()) count += children->GetCurrent()->GetHierarchicalObjectType() == pType ? 1 : 0;
  return count;
}

TEST(NodesFilesNode, FirstSubFolderOfAFinishedFolderWithFilesCreatesIt) {
  TRootFixture fixture;
  Ref<TCustomFolderData> folder = SubFolder(fixture.Folder(), "f");
  for (int i = 0; i < 3; ++i) folder->AddSizesOf(Ref<IHierarchicalBase>(SizedFile(10, 16)));

  // The files have to be in the folder before this call, because the arrival of the first
  // sub-folder is what splits them off into a node.
  SubFolder(folder, "s1");
  Ref<IFolderData> files = folder->GetFilesNode();
  ASSERT_TRUE(files);
  EXPECT_EQ(files->GetHierarchicalObjectType(), H::htFileCollection);
  // Three files of 10 and 16 give 30 and 48. The final 0 shows that "s1" sits beside the node and
  // not below it.
  EXPECT_EQ(TotalsOf(*files), (TTotalsView{30, 48, 3, 0}));
  EXPECT_EQ(files->GetFormattedString(VT(TViewType::vt_Name)), Format(LoadResString("[%d Files]"), {int64_t{3}}));
  EXPECT_EQ(files->GetObjectName(), LoadResString("[Files]"));
  // The folder's own totals are not counted twice.
  EXPECT_EQ(TotalsOf(*folder), (TTotalsView{30, 48, 3, 1}));

  // The second sub-folder must find the node already in place; one node per sub-folder would make
  // the count 2.
  SubFolder(folder, "s2");
  EXPECT_EQ(CountOfType(folder, H::htFileCollection), 1);
}

TEST(NodesFilesNode, NoneWhileScanningOrWithoutFiles) {
  struct TCase {
    const char* Name;
    bool FolderScanning, RootScanning;
    int Files;
  };
  // Each case has a single reason for having no node: the first two have files but a scanning
  // state, the last has no scan but nothing to gather.
  for (const TCase& c : {TCase{"folder scanning", true, false, 2}, TCase{"root scanning", false, true, 2},
                         TCase{"no files", false, false, 0}}) {
    SCOPED_TRACE(c.Name);
    TRootFixture fixture;
    if (c.RootScanning) fixture.Root->IncludeStates({TRootState::rsScanning});
    Ref<TCustomFolderData> folder = SubFolder(fixture.Folder(), "f");
    for (int i = 0; i < c.Files; ++i) folder->AddSizesOf(Ref<IHierarchicalBase>(SizedFile(1, 1)));
    // Set before the child is created, since creation is the moment at which a files node could
    // appear.
    if (c.FolderScanning) folder->ChangeFolderStatesInterlocked({F::fsScanning}, {});
    // The scan adds its sub-folders through CreateChild.
    TCustomFolderData::CreateChild(Ref<IFolderData>(folder), fixture.Root.Get(), H::htFolder, nullptr);
    EXPECT_EQ(folder->GetFilesNode(), nullptr);
  }
}

TEST(NodesFilesNode, ScanAccumulatorBecomesTheFilesNodeWithItsStatistics) {
  TRootFixture fixture("/data", true);
  fixture.Root->IncludeStates({TRootState::rsScanning});
  Ref<TCustomFolderData> folder = SubFolder(fixture.Folder(), "f");
  // With the root scanning, this sub-folder brings no files node along, so the one found later can
  // only be the attached accumulator.
  SubFolder(folder, "sub");
  // A scan job's accumulator: detached, fed with the folder's files, then attached.
  Ref<IFolderData> accumulator = TCustomFolderData::CreateChild(nullptr, fixture.Root.Get(), H::htFileCollection, nullptr);
  for (const char* name : {"a.txt", "b.TXT"}) {
    Ref<TFileData> file = SizedFile(5, 8, name);
    // Statistics and totals are fed by separate calls. The key is the same for both names, so
    // "b.TXT" lands in the entry of "a.txt".
    accumulator->GetExtensionSizeArray()->Add(".txt", Ref<IMetaDataFormatter>(file));
    accumulator->AddSizesOf(Ref<IHierarchicalBase>(file));
  }
  // The folder takes the totals while the accumulator is still detached, and attaching it must not
  // add them again: two files of 5 and 8 give 10 and 16 at the top, where a double count would
  // give 20 and 32.
  folder->AddSizesOf(Ref<IHierarchicalBase>(accumulator));
  accumulator->SetParentFolder(Ref<IFolderData>(folder), true);

  EXPECT_EQ(folder->GetFilesNode(), accumulator);
  EXPECT_EQ(TotalsOf(*fixture.Folder()), (TTotalsView{10, 16, 2, 2}));
  EXPECT_EQ(accumulator->GetFormattedString(VT(TViewType::vt_Extension)), ".txt");
  EXPECT_EQ(fixture.Folder()->GetExtensionSizeArray()->GetValue(".txt", VT(TViewType::vt_Files)), 2);

  Ref<TFileData> doc = SizedFile(1, 1, "c.doc");
  // A second key is enough to turn the node's text from ".txt" into "[multiple]"; the totals are
  // left alone.
  accumulator->GetExtensionSizeArray()->Add(".doc", Ref<IMetaDataFormatter>(doc));
  EXPECT_EQ(accumulator->GetFormattedString(VT(TViewType::vt_Extension)), LoadResString("[multiple]"));
  EXPECT_EQ(accumulator->GetFormattedString(VT(TViewType::vt_FileType)), LoadResString("[multiple]"));
}

TEST(NodesFilesNode, RemovingItFromTheListForgetsIt) {
  TRootFixture fixture;
  Ref<TCustomFolderData> folder = SubFolder(fixture.Folder(), "f");
  folder->AddSizesOf(Ref<IHierarchicalBase>(SizedFile(1, 1)));
  SubFolder(folder, "s");
  Ref<IFolderData> files = folder->GetFilesNode();
  ASSERT_TRUE(files);
  // Removal goes straight to the child list and not through RemoveFromTree, yet the folder must
  // not keep handing out the removed node.
  EXPECT_EQ(folder->GetSubItems()->Remove(files), 1);
  EXPECT_EQ(folder->GetFilesNode(), nullptr);
}

TEST(NodesFilesNode, TakesOverListedFileNodesKeepingAllTotals) {
  TRootFixture fixture;
  Ref<TCustomFolderData> root = fixture.Folder();
  Ref<TCustomFolderData> folder = SubFolder(root, "f");
  std::vector<Ref<IHierarchicalElement>> fileNodes;
  for (const char* name : {"one", "two"}) {
    Ref<IHierarchicalElement> file = folder->GetSubFolder(name, true, H::htFile);
    ASSERT_TRUE(file);
    // Only the size is set, which is why the allocated size stays 0 in the totals expected for the
    // files node.
    dynamic_cast<TCustomFileData&>(*file).SetValue(VT(TViewType::vt_Size), TVariant(100));
    folder->AddSizesOf(Ref<IHierarchicalBase>(file));
    fileNodes.push_back(file);
  }
  TTotalsView rootBefore = TotalsOf(*root), folderBefore = TotalsOf(*folder);

  // Asking by type with an empty name creates the node. The listed files change parent, but the
  // numbers of the folder and the root must not move.
  Ref<IHierarchicalElement> files = folder->GetSubFolder("", true, H::htFileCollection);
  ASSERT_TRUE(files);
  for (const Ref<IHierarchicalElement>& file : fileNodes) EXPECT_EQ(file->GetParent(), files);
  EXPECT_EQ(CountOfType(folder, H::htFile), 0);
  EXPECT_EQ(TotalsOf(*root), rootBefore);
  EXPECT_EQ(TotalsOf(*folder), folderBefore);
  EXPECT_EQ(TotalsOf(*Query<IFolderData>(files)), (TTotalsView{200, 0, 2, 0}));
  // Files are found through the folder.
  EXPECT_EQ(folder->GetSubFolder("two", false, H::htFile), fileNodes[1]);
}

TEST(NodesFilesNode, GoesWhenItsLastFileIsRemoved) {
  TRootFixture fixture;
  Ref<TCustomFolderData> folder = SubFolder(fixture.Folder(), "f");
  Ref<IHierarchicalElement> file = folder->GetSubFolder("one", true, H::htFile);
  dynamic_cast<TCustomFileData&>(*file).SetValue(VT(TViewType::vt_Size), TVariant(9));
  folder->AddSizesOf(Ref<IHierarchicalBase>(file));
  SubFolder(folder, "s");
  Ref<IFolderData> files = folder->GetFilesNode();
  ASSERT_TRUE(files);
  ASSERT_EQ(file->GetParent(), files);

  // The node held just this file, so it has to leave together with it. Folders "f" and "s" remain,
  // hence the 2 in the root's totals.
  Query<IFolderData>(file)->RemoveFromTree(true);
  EXPECT_EQ(folder->GetFilesNode(), nullptr);
  EXPECT_EQ(TotalsOf(*fixture.Folder()), (TTotalsView{0, 0, 0, 2}));
}

} // namespace
} // namespace kiv::nodes_test
