#include "lib/core/Kiv.MainThread.h"
#include "shell/namespace/Kiv.Shell.Controls.Types.h"
#include "shell/namespace/KivSelectionList.h"
#include "shell/namespace/KivShellLink.h"
#include "testsupport/Kiv.Test.SharedFolder.h"
#include "shell/namespace/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace kiv;
using S = TKivSelectionState;
using V = std::vector<std::string>;

namespace {

// tree/ A/ a1.txt a2.txt Sub/ s.txt   B/ b.txt   top.txt
class SelectionListTest : public ::testing::Test {
protected:
  // The queue is shared by the whole process, so work left by an earlier test is dropped before
  // this one starts.
  void SetUp() override {
    TMainThreadQueue::Clear();
    std::filesystem::create_directories(T("A/Sub"));
    std::filesystem::create_directories(T("B"));
    fTree.MakeFile("tree/A/a1.txt", "12345");
    fTree.MakeFile("tree/A/a2.txt", "123");
    fTree.MakeFile("tree/A/Sub/s.txt", "1");
    fTree.MakeFile("tree/B/b.txt", "1234567890");
    fTree.MakeFile("tree/top.txt");
    // A sibling keeps the climb from ticking the temporary folder itself.
    fTree.MakeFile("other.txt");
    fList.CalculateSelectedFiles = false;
  }
  // Runs what is still queued while the list and the tree exist, since members are destroyed after
  // TearDown.
  void TearDown() override { TMainThreadQueue::CheckSynchronize(); }
  std::string T(const std::string& pRelative = {}) const {
    return pRelative.empty() ? fTree.Path("tree") : fTree.Path("tree/" + pRelative);
  }
  // Sorting makes the expectations independent of the order in which the list returns its entries.
  V Sorted() const {
    V paths = fList.Paths();
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  TTempFolder fTree;
  TKivSelectionList fList;
};

} // namespace

TEST_F(SelectionListTest, TickingEveryChildLeavesTheFolderEntry) {
  fList.AddPathToSelection(T("A/a1.txt"));
  fList.AddPathToSelection(T("A/a2.txt"));
  EXPECT_EQ(Sorted(), (V{T("A/a1.txt"), T("A/a2.txt")}));
  // Two of the three children of A are ticked, so A is partly selected and has no entry of its
  // own.
  EXPECT_EQ(fList.IsPathSelected(T("A")), S::ssGrayed);
  fList.AddPathToSelection(T("A/Sub/s.txt"));
  EXPECT_EQ(Sorted(), (V{T("A/*")})) << "Sub is complete, and with it A";
  // The flag tells where the state comes from: true when an entry of a folder above covers the
  // path, false when the path has its own entry, as A does.
  bool sub = false;
  EXPECT_EQ(fList.GetPathSelectionState(T("A/Sub/s.txt"), sub), S::ssChecked);
  EXPECT_TRUE(sub);
  EXPECT_EQ(fList.GetPathSelectionState(T("A"), sub), S::ssChecked);
  EXPECT_FALSE(sub);
  EXPECT_EQ(fList.IsPathSelected(T("B/b.txt")), S::ssUnChecked);
  // A path that does not exist is disabled, not unticked, and an empty path is treated likewise.
  EXPECT_EQ(fList.IsPathSelected(T("gone")), S::ssDisabled);
  EXPECT_EQ(fList.IsPathSelected(""), S::ssDisabled);
}

TEST_F(SelectionListTest, TickingAGrayedFolderKeepsOneEntry) {
  fList.AddPathToSelection(T("A/a1.txt"));
  // The entry for a1.txt must go when A gets its own, or the file would be selected twice.
  fList.AddPathToSelection(T("A"));
  EXPECT_EQ(Sorted(), (V{T("A/*")}));
  fList.AddPathToSelection(T("A/a2.txt"));
  EXPECT_EQ(fList.Count(), 1) << "a covered path adds nothing";
}

TEST_F(SelectionListTest, UntickingInsideExplodesEveryFolderUpToTheEntry) {
  fList.AddPathToSelection(T());
  ASSERT_EQ(Sorted(), (V{T("*")}));
  fList.RemovePathFromSelection(T("A/Sub/s.txt"));
  EXPECT_EQ(Sorted(), (V{T("A/a1.txt"), T("A/a2.txt"), T("B/*"), T("top.txt")}))
      << "Sub had nothing else, A and tree are exploded, tree's entry goes";
  EXPECT_EQ(fList.IsPathSelected(T("A/Sub")), S::ssUnChecked);

  fList.RemovePathFromSelection(T("A"));
  EXPECT_EQ(Sorted(), (V{T("B/*"), T("top.txt")})) << "a grayed folder loses the entries below it";
  fList.RemovePathFromSelection(T("top.txt"));
  // B held this single file, so breaking up its entry leaves nothing to store.
  fList.RemovePathFromSelection(T("B/b.txt"));
  EXPECT_EQ(fList.Count(), 0);
}

TEST_F(SelectionListTest, RenameMovesEntriesAndFindNextWalksFilesDepthFirst) {
  fList.AddPathToSelection(T("top.txt"));
  fList.AddPathToSelection(T("A"));
  V files;
  // FindNext keeps its position in the list and marks the end with an empty string. Only the first
  // and last file are checked below, so the order of a1.txt and a2.txt stays open.
  for (std::string f = fList.FindNext(); !f.empty(); f = fList.FindNext()) files.push_back(f);
  ASSERT_EQ(files.size(), 4u);
  EXPECT_EQ(files[0], T("top.txt")) << "file entries first";
  EXPECT_EQ(files.back(), T("A/Sub/s.txt")) << "a folder's files before its sub-folders";
  EXPECT_EQ(fList.FindNext(), T("top.txt")) << "after the empty answer the walk starts over";
  EXPECT_EQ(fList.GetListOfAllFiles().size(), 4u);

  std::filesystem::rename(T("A"), T("Renamed"));
  // The list does not watch the disk. It is told after the rename and rewrites its entry for the
  // folder.
  fList.PathWasRenamed(T("A"), T("Renamed"));
  EXPECT_EQ(Sorted(), (V{T("Renamed/*"), T("top.txt")}));
  fList.PathWasRenamed(T("Renamed"), T("A"));
}

TEST_F(SelectionListTest, IniRoundTripKeepsOtherSections) {
  std::string ini = fTree.Path("sel.ini");
  // The temporary stream closes at the end of the statement, so the content is on disk before the
  // list saves. The stale key checks that the section is replaced and not merged.
  std::ofstream(ini) << "[Other]\nx=1\n[Selection]\nstale=\n";
  fList.AddPathToSelection(T("top.txt"));
  fList.AddPathToSelection(T("B"));
  fList.SaveToIniFile(ini, "Selection");
  std::stringstream text;
  text << std::ifstream(ini).rdbuf();
  EXPECT_NE(text.str().find("[Other]\nx=1\n"), std::string::npos);
  EXPECT_EQ(text.str().find("stale"), std::string::npos);
  EXPECT_THROW(fList.SaveToIniFile(fTree.Path("missing/sel.ini"), "Selection"), EInOutError);
  // Planting a link that belongs to another user takes root rights, so this part is skipped
  // otherwise.
  if (::geteuid() == 0) {
    // Not through another user's link in a shared folder: the file it names keeps its bytes.
    const std::string link = test::PlantOthersLink(fTree.Path("shared"), "sel.ini", ini);
    ASSERT_FALSE(link.empty());
    EXPECT_THROW(fList.SaveToIniFile(link, "Other"), EInOutError);
    std::stringstream after;
    after << std::ifstream(ini).rdbuf();
    EXPECT_EQ(after.str(), text.str());
  }

  TKivSelectionList loaded;
  loaded.CalculateSelectedFiles = false;
  loaded.LoadFromIniFile(ini, "Selection");
  V a = loaded.Paths(), b = fList.Paths();
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  EXPECT_EQ(a, b);
}

TEST_F(SelectionListTest, TotalsArriveOnTheMainThreadAndResetWithTheLastEntry) {
  // Uses a list of its own, with the calculation left on.
  TKivSelectionList list;
  int completed = 0;
  list.OnCompletedCalculateFiles = [&](TKivSelectionList&) { ++completed; };
  list.AddPathToSelection(T("top.txt"));
  EXPECT_EQ(list.FileCount(), 1) << "a file counts at once";
  list.AddPathToSelection(T("A"));
  // The folder's share arrives through the queue, so the test has to pump it. Ten seconds is the
  // limit, not a fixed wait.
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return list.FileCount() == 4; }, std::chrono::seconds(10)));
  // top.txt gives 1 byte and A gives 5 + 3 + 1. The two folders are A and Sub.
  EXPECT_EQ(list.Size(), 1 + 5 + 3 + 1);
  EXPECT_EQ(list.FolderCount(), 2);
  list.RemovePathFromSelection(T("A"));
  list.RemovePathFromSelection(T("top.txt"));
  // The condition is never met, so the queue is pumped for the full 200 ms. A late result for a
  // removed entry would show up here and must not change the totals, which have been reset.
  TMainThreadQueue::PumpUntil([] { return false; }, std::chrono::milliseconds(200));
  EXPECT_EQ(list.Size(), 0);
  EXPECT_EQ(list.FileCount(), 0);
  EXPECT_EQ(list.FolderCount(), 0);
  EXPECT_GT(completed, 0);
}

TEST_F(SelectionListTest, ChangesRefreshTheLinkedCheckBoxes) {
  struct TControl : TInterfacedObject, IKivShellControl {
    TKivShellLink* Link = nullptr;
    int Refreshes = 0;
    void SetShellLink(TKivShellLink* p) override { Link = p; }
    TKivShellLink* GetShellLink() override { return Link; }
    void LinkedPathChanged(const Ref<IItemIdList>&) override {}
    void LinkedFileChanged(const Ref<IItemIdList>&, const Ref<IItemIdList>&) override {}
    void SelectAll() override {}
    void Refresh(TRefreshLevel pLevel, const Ref<IItemIdList>&) override {
      if (pLevel == TRefreshLevel::rfCheckboxes) ++Refreshes;
    }
    bool GoUp() override { return false; }
  };
  TKivShellLink link;
  auto control = Make<TControl>();
  link.RegisterShellControl(control.Get());
  link.GetSelectionList().CalculateSelectedFiles = false;
  link.GetSelectionList().SetPaths({T("top.txt"), T("B/b.txt")});
  EXPECT_EQ(control->Refreshes, 1) << "one refresh of all boxes after the update";
  link.GetSelectionList().AddPathToSelection(T("A/a1.txt"));
  // One tick may cause more than one refresh, so only a lower bound is checked.
  EXPECT_GE(control->Refreshes, 2);
  // Locals are destroyed in reverse order, so the control's reference goes before the link does
  // and it has to be unregistered first.
  link.UnregisterShellControl(control.Get());
}
