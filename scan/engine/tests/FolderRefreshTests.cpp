// A folder's one-level refresh over a real tree: only the differences are applied, so that the
// totals of every folder equal those of a fresh scan of the changed tree; file nodes a view had
// made follow the files; "[Files]" nodes come and go with a folder's own files.
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "testsupport/Kiv.Test.Scan.h"

#include "testsupport/Kiv.Test.FileSystemSources.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <thread>

using namespace kiv;
using namespace kiv::scan_test;
namespace fs = std::filesystem;
using H = THierarchicalObjectType;

namespace {

Ref<TCustomRoot> RootOf(const std::string& pPath) { return LocalRootOf(pPath); }

// Every folder's totals by its path below the top, and whether it has a "[Files]" node.
void Collect(const Ref<IHierarchicalElement>& pFolder, const std::string& pPath, std::map<std::string, std::string>& pOut) {
  TTotalsView t = TotalsOf(*pFolder);
  auto node = AsNode(pFolder);
  // The top has the key "", a folder below it a key such as "/docs/sub". In the fixture as first
  // scanned, "/docs" holds 5000 + 700 + 70000 = 75700 bytes in 3 files and 1 folder; a folder does
  // not count itself.
  pOut[pPath] = std::to_string(t.Size) + "/" + std::to_string(t.Allocated) + " bytes, " + std::to_string(t.Files) +
                " files, " + std::to_string(t.Folders) + " folders" + (node && node->GetFilesNode() ? ", [Files]" : "");
  // An element without a node has no children to walk, but its totals are already recorded.
  if (!node) return;
  // The walk descends into htFolder children alone, so file nodes a view has made add no entry,
  // and a tree that has them can still equal a fresh scan that does not.
  Ref<IEnumerator<Ref<IHierarchicalElement>>> children = node->GetEnumerator();
  while (children->MoveNext())
    if (children->GetCurrent()->GetHierarchicalObjectType() == H::htFolder)
      Collect(children->GetCurrent(), pPath + "/" + children->GetCurrent()->GetObjectName(), pOut);
}

std::set<std::string> FileNodeNames(const Ref<IFolderData>& pHolder) {
  std::set<std::string> names;
  // No holder, or a holder without sub-items, gives the empty set, so a comparison with expected
  // names fails instead of crashing.
  if (!pHolder || !pHolder->GetSubItems()) return names;
  Ref<IEnumerator<Ref<IFolderData>>> all = pHolder->GetSubItems()->GetEnumerator();
  while (all->MoveNext())
    if (all->GetCurrent()->GetHierarchicalObjectType() == H::htFile) {
      // The size is part of the entry, so a node that kept its name but missed the file's growth
      // differs too.
      names.insert(all->GetCurrent()->GetObjectName() + " " + std::to_string(all->GetCurrent()->GetSize()));
    }
  return names;
}

class FolderRefresh : public ::testing::Test {
protected:
  // Each folder stands for one shape: docs has files beside a sub-folder, leaf files alone,
  // onlyfolders a sub-folder alone, and same is left untouched. Together they hold 8 files of
  // 80121 bytes in 6 folders; the expected counts below start from these.
  void SetUp() override {
    fTree.Dir("docs/sub");
    fTree.Dir("leaf");
    fTree.Dir("onlyfolders/inner");
    fTree.Dir("same");
    fTree.File("top.txt", 10);
    fTree.File("docs/a.txt", 5000);
    fTree.File("docs/b.txt", 700);
    fTree.File("docs/sub/c.bin", 70000);
    fTree.File("leaf/x", 300);
    fTree.File("leaf/y", 4000);
    fTree.File("onlyfolders/inner/z", 12);
    fTree.File("same/s", 99);
  }
  // The root comes back scanned but not disposed; each test hands it to a TRootHolder.
  Ref<TCustomRoot> Scanned() {
    Ref<TCustomRoot> root = RootOf(fTree.Path());
    root->Scan();
    EXPECT_TRUE(fWaiter.WaitFor(root.Get()));
    return root;
  }
  // From a worker, so that the refresh runs at once rather than on the pool.
  static void RefreshLevel(TCustomRoot& pRoot, const Ref<IHierarchicalElement>& pFolder) {
    // The join makes the call synchronous for the test and keeps the captured references valid
    // while the thread uses them.
    std::thread([&] { pRoot.RefreshElement(pFolder, false); }).join();
  }
  // The yardstick for a refreshed tree: a second, independent root scans the same folder as it is
  // at the time of the call, so the disk changes have to be finished first. Strings alone leave
  // the function, as the root does not outlive it.
  std::map<std::string, std::string> FreshScan() {
    TScanWaiter waiter;
    TRootHolder<TCustomRoot> fresh(RootOf(fTree.Path()));
    fresh->Scan();
    EXPECT_TRUE(waiter.WaitFor(fresh.Root.Get()));
    std::map<std::string, std::string> totals;
    Collect(fresh->GetHierarchicalObject(), "", totals);
    return totals;
  }

  TFixtureTree fTree;
  TSettingsScope fSettings{AllStatistics(3)};
  TScanWaiter fWaiter;
};

TEST_F(FolderRefresh, OneLevelRefreshesGiveTheTotalsOfAFreshScan) {
  TRootHolder<TCustomRoot> root(Scanned());
  Ref<TCustomFolderData> top = AsNode(root->GetHierarchicalObject());
  Ref<TCustomFolderData> docs = Child(top, "docs"), leaf = Child(top, "leaf");
  Ref<TCustomFolderData> onlyFolders = Child(top, "onlyfolders"), same = Child(top, "same");
  ASSERT_TRUE(docs && leaf && onlyFolders && same);
  // Shows that the "[Files]" node found after the refresh was made by it.
  ASSERT_FALSE(onlyFolders->GetFilesNode());
  // The views had the files of two folders made.
  (void)docs->GetEnumeratorFiltered(TRecursionLevel::AllFiles())->GetValue();
  (void)leaf->GetEnumeratorFiltered(TRecursionLevel::AllFiles())->GetValue();
  // With a sub-folder beside them, the file nodes of docs lie below its "[Files]" node; leaf has
  // no sub-folder and holds its file nodes itself, which is why the last check passes leaf
  // directly.
  ASSERT_EQ(FileNodeNames(docs->GetFilesNode()), (std::set<std::string>{"a.txt 5000", "b.txt 700"}));
  // The file nodes carry the attributes the source read.
  Ref<IHierarchicalElement> x = leaf->GetSubFolder("x", false, H::htFile);
  ASSERT_TRUE(x);
  EXPECT_FALSE(x->GetAttributes().IsUnset());
  EXPECT_FALSE(x->GetAttributes().Contains(TAttributes::Directory));
  EXPECT_FALSE(x->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_Attributes)).empty());
  std::map<std::string, std::string> before;
  // Kept to show later that the refreshes changed something, so that the match with the fresh scan
  // is not between two unchanged trees.
  Collect(top, "", before);
  const TTotalsView sameBefore = TotalsOf(*same);

  // Created, deleted and grown files; files in a folder that had only sub-folders; the last
  // file of a folder with sub-folders deleted.
  fTree.File("docs/new.bin", 1234);
  fs::remove(fTree.At("docs/a.txt"));
  // The temporary stream is closed at the end of the statement, so all 9000 bytes are in the file
  // before a refresh reads its size: 700 + 9000 = 9700.
  std::ofstream(fTree.At("docs/b.txt"), std::ios::app) << std::string(9000, 'g');
  fs::remove(fTree.At("leaf/x"));
  fTree.File("leaf/w", 64);
  std::ofstream(fTree.At("leaf/y"), std::ios::app) << std::string(100, 'g');
  fTree.File("onlyfolders/f1", 5);
  fTree.File("onlyfolders/f2", 6);
  fs::remove(fTree.At("top.txt"));
  // One level does not reach sub-folders, so each changed folder is refreshed by itself. The
  // folder same is in the list although nothing changed there: a refresh without differences has
  // to leave its totals alone.
  for (const Ref<TCustomFolderData>& folder : {top, docs, leaf, onlyFolders, same})
    RefreshLevel(*root.Root, Ref<IHierarchicalElement>(folder));

  std::map<std::string, std::string> after;
  Collect(top, "", after);
  // Compares each folder, not just the top, so an error that cancels out further up still shows.
  // The top now has 9 files of 85220 bytes: docs 80934, leaf 4164, onlyfolders 23, same 99.
  EXPECT_EQ(after, FreshScan());
  EXPECT_NE(after, before);
  EXPECT_EQ(TotalsOf(*same), sameBefore);
  ASSERT_TRUE(onlyFolders->GetFilesNode());
  // Two are f1 and f2; the file z in the inner folder belongs to the totals of onlyfolders but not
  // to its "[Files]" node.
  EXPECT_EQ(TotalsOf(*onlyFolders->GetFilesNode()).Files, 2);
  EXPECT_FALSE(top->GetFilesNode()) << "the last file of the top folder went";
  // The file nodes follow the files: gone, grown, new.
  EXPECT_EQ(FileNodeNames(docs->GetFilesNode()), (std::set<std::string>{"b.txt 9700", "new.bin 1234"}));
  EXPECT_EQ(FileNodeNames(Ref<IFolderData>(leaf)), (std::set<std::string>{"w 64", "y 4100"}));
}

TEST_F(FolderRefresh, AVanishedOrNewSubFolderChangesTheTotalsOnce) {
  TRootHolder<TCustomRoot> root(Scanned());
  Ref<TCustomFolderData> top = AsNode(root->GetHierarchicalObject());
  fs::remove_all(fTree.At("docs/sub"));
  fTree.Dir("docs/fresh/deeper");
  fTree.File("docs/fresh/deeper/q", 4444);
  fTree.File("docs/fresh/r", 55);
  RefreshLevel(*root.Root, Ref<IHierarchicalElement>(Child(top, "docs")));
  // The new branch is scanned by a job of its own.
  ASSERT_TRUE(WaitUntil([&] { return !root->GetState().Contains(TRootState::rsScanning); }));
  std::map<std::string, std::string> after;
  ASSERT_TRUE(WaitUntil([&] {
    // Cleared at each poll, or folders seen earlier but gone since would stay in the map.
    after.clear();
    Collect(top, "", after);
    // Both conditions are needed, as the folder can be listed before its file is counted. Nine is
    // the 8 files of the fixture less c.bin plus q and r; a branch added twice would not give it.
    return after.count("/docs/fresh/deeper") > 0 && TotalsOf(*top).Files == 9;
  }));
  EXPECT_EQ(after, FreshScan());
}

} // namespace

namespace {

TEST_F(FolderRefresh, AnExcludedBranchLeavesExactTotals) {
  TRootHolder<TCustomRoot> root(Scanned());
  Ref<TCustomFolderData> top = AsNode(root->GetHierarchicalObject());
  Ref<TCustomFolderData> docs = Child(top, "docs");
  Ref<TCustomFolderData> sub = Child(docs, "sub");
  ASSERT_TRUE(sub);
  // Taken before the exclusion, since the expected values are worked out from what the branch held
  // while it was still in the tree.
  const TTotalsView topBefore = TotalsOf(*top), docsBefore = TotalsOf(*docs), gone = TotalsOf(*sub);
  const int64_t excludedBefore = root->GetExcludedObjects();
  root->Exclude(Ref<IHierarchicalObject>(sub), false);
  EXPECT_EQ(root->GetExcludedObjects(), excludedBefore + 1);
  // The further 1 is the excluded folder itself, which its own folder count leaves out. The top
  // goes from 80121 to 10121 bytes, from 8 to 7 files and from 6 to 5 folders.
  const TTotalsView topExpected{topBefore.Size - gone.Size, topBefore.Allocated - gone.Allocated,
                                topBefore.Files - gone.Files, topBefore.Folders - gone.Folders - 1};
  ASSERT_TRUE(WaitUntil([&] { return !Child(docs, "sub"); }));
  ASSERT_TRUE(WaitUntil([&] { return TotalsOf(*top) == topExpected; })) << TotalsOf(*top) << " " << topExpected;
  EXPECT_EQ(TotalsOf(*docs).Size, docsBefore.Size - gone.Size);
}

// The rescans of the folder above it, of its whole branch or of one level, do not bring the
// excluded folder back, not even as an empty entry; a folder whose name starts the same stays.
TEST_F(FolderRefresh, AnExcludedFolderStaysOutOfLaterRescans) {
  // Its path begins with that of docs/sub, so an exclusion that compared bare prefixes would drop
  // it as well. Without sub, docs keeps 5000 + 700 + 321 = 6021 bytes.
  fTree.Dir("docs/subway");
  fTree.File("docs/subway/w.txt", 321);
  TRootHolder<TCustomRoot> root(Scanned());
  Ref<TCustomFolderData> top = AsNode(root->GetHierarchicalObject());
  Ref<TCustomFolderData> docs = Child(top, "docs");
  Ref<TCustomFolderData> sub = Child(docs, "sub");
  ASSERT_TRUE(sub);
  const TTotalsView gone = TotalsOf(*sub), docsBefore = TotalsOf(*docs);
  const TTotalsView docsExpected{docsBefore.Size - gone.Size, docsBefore.Allocated - gone.Allocated,
                                 docsBefore.Files - gone.Files, docsBefore.Folders - gone.Folders - 1};
  root->Exclude(Ref<IHierarchicalObject>(sub), false);
  // The child's absence and the new totals are awaited together, so that the rescans start from a
  // settled tree.
  ASSERT_TRUE(WaitUntil([&] { return !Child(docs, "sub") && TotalsOf(*docs) == docsExpected; }));
  // Gives up the test's own reference, so that it does not keep the excluded node alive during the
  // rescans.
  sub = nullptr;

  // Called from the test's own thread, the branch rescan may still be running when the call
  // returns, hence the two waits. The one-level refresh further down runs in a joined worker, so
  // its result is checked directly.
  root->RefreshElement(Ref<IHierarchicalElement>(docs), true);
  ASSERT_TRUE(WaitUntil([&] { return !root->GetState().Contains(TRootState::rsScanning); }));
  ASSERT_TRUE(WaitUntil([&] { return TotalsOf(*docs) == docsExpected; })) << TotalsOf(*docs) << " " << docsExpected;
  EXPECT_FALSE(Child(docs, "sub"));
  EXPECT_TRUE(Child(docs, "subway"));

  RefreshLevel(*root.Root, Ref<IHierarchicalElement>(docs));
  EXPECT_FALSE(Child(docs, "sub"));
  EXPECT_EQ(TotalsOf(*docs), docsExpected);
}

TEST_F(FolderRefresh, ARenamedRootKeepsItsTitle) {
  TRootHolder<TCustomRoot> root(Scanned());
  ASSERT_TRUE(root->CanRename());
  ASSERT_TRUE(root->Rename("%rootpath% (before the clean-up)"));
  // The placeholder %rootpath% is replaced by the root's path and the rest of the text is kept.
  const std::string title = root->GetPath() + " (before the clean-up)";
  EXPECT_EQ(root->GetTitle(), title);
  // A change notice for the top folder must not put the title back to one made from the path
  // alone.
  root->Notify(Ref<IHierarchicalObject>(root->GetHierarchicalObject()), TElementOperation::tvoChanged);
  EXPECT_EQ(root->GetTitle(), title);
}

} // namespace

namespace {

// A folder of a compared scan lists, beside its own children, placeholders for those only the
// compared scan has; they are added once.
TEST(FolderComparison, AFolderListsPlaceholdersForWhatOnlyTheComparedScanHas) {
  TSettingsScope settings{AllStatistics(3)};
  TFixtureTree now, before;
  for (TFixtureTree* tree : {&now, &before}) {
    tree->Dir("docs/kept");
    tree->File("docs/kept/k", 10);
  }
  // The earlier tree alone gets docs/gone, so that docs exists in both scans but has one child
  // that is new to the current one.
  before.Dir("docs/gone/inner");
  before.File("docs/gone/inner/g", 500);
  TScanWaiter waiter;
  TRootHolder<TCustomRoot> current(RootOf(now.Path())), compared(RootOf(before.Path()));
  current->Scan();
  compared->Scan();
  ASSERT_TRUE(waiter.WaitFor(current.Root.Get()));
  ASSERT_TRUE(waiter.WaitFor(compared.Root.Get()));
  current->CompareWithRoot(Ref<IInterface>(static_cast<IHierarchicalRoot*>(compared.Root.Get())),
                           static_cast<uint32_t>(TScanCompareType::sctPath), 0);
  // Both states are checked: rsComparing alone is also absent before the comparison has begun.
  ASSERT_TRUE(WaitUntil([&] {
    TRootStates states = current->GetState();
    return states.Contains(TRootState::rsCompared) && !states.Contains(TRootState::rsComparing);
  }));
  Ref<TCustomFolderData> docs = Child(current->GetHierarchicalObject(), "docs");
  ASSERT_TRUE(docs);
  auto names = [&] {
    std::map<std::string, bool> listed; // name: placeholder
    Ref<IEnumerator<Ref<IHierarchicalElement>>> children = docs->GetEnumeratorFiltered(TRecursionLevel::Full())->GetValue();
    while (children->MoveNext())
      listed[children->GetCurrent()->GetObjectName()] =
          children->GetCurrent()->GetFolderState().Contains(TFolderState::fsIsDummyForComparison);
    return listed;
  };
  // The branch comes in as one placeholder directly below docs; its folder inner is not among the
  // children of docs.
  const std::map<std::string, bool> expected{{"kept", false}, {"gone", true}};
  EXPECT_EQ(names(), expected);
  EXPECT_EQ(names(), expected) << "placeholders are added once";
  // The one file is docs/kept/k; the 500-byte g exists in the compared scan alone.
  EXPECT_EQ(TotalsOf(*docs).Files, 1) << "a placeholder adds nothing to the totals";
}

} // namespace
