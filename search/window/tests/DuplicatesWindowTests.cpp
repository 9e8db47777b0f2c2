// The duplicate page of the search window over a real folder: groups of equal files as rows with
// three-state check boxes, the rule that keeps one file of every group unchecked, the check
// rules with their tie order, the duplicates of a folder, and the "Group ID" column.
#include "testsupport/Kiv.Test.Search.h"
#include "search/window/tests/SearchWindowTestSupport.h"

#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.HashUtils.h"
#include "search/window/Kiv.UI.FileOperationSummary.h"
#include "fileops/dialogs/Kiv.UI.FileOperations.Dialog.h"
#include "fileops/dialogs/Kiv.UI.FileOperations.Frame.h"
#include "lib/settings/Kiv.GlobalOptions.h"
#include "search/window/Search.Form.Duplicates.h"
#include "presenters/views/Kiv.Presenter.SearchList.h"
#include "presenters/views/Kiv.Presenter.SearchStatus.h"
#include "model/Kiv.RaziRovorAzidodovir.Lists.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "testsupport/Kiv.Test.Pictures.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "search/window/Search.Presenter.Duplicates.h"
#include "search/engine/Search.Results.h"
#include "search/window/Search.Window.ResultCommands.h"
#include "search/window/Search.Window.h"
#include "ui/frames/search/Kiv.UI.CustomStyleDropdown.h"

#include <QApplication>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QMenu>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

#include <sys/stat.h>

#include <algorithm>
#include <map>

using namespace kiv;
using namespace kiv::search_test;

namespace {

// Makes the parent folders first, so a test can name a file in a folder that isn't there yet. An
// existing file is truncated, so the same helper also changes a file's content between a search
// and a later step. Binary mode keeps the size on disk equal to pText.size(), which matters where
// two contents must have the same length.
void DuplicatesWriteText(const std::string& pPath, const std::string& pText) {
  fs::create_directories(fs::path(pPath).parent_path());
  std::ofstream out(pPath, std::ios::binary);
  out << pText;
}

// Last change and last access in whole seconds.
void SetTimes(const std::string& pPath, time_t pChange, time_t pAccess) {
  // utimensat takes the access time first and the change time second, the reverse of this helper's
  // parameters. The nanoseconds are set to zero, so two files given the same second tie exactly.
  struct timespec times[2] = {{pAccess, 0}, {pChange, 0}};
  // The assertion returns from this helper only: a failure marks the test as failed, but the
  // caller goes on with its next line.
  ASSERT_EQ(utimensat(AT_FDCWD, pPath.c_str(), times, 0), 0);
}

class DuplicatesWindow : public ::testing::Test {
protected:
  void SetUp() override {
    PrepareDuplicateSearchOptions();
  }
  void TearDown() override {
    // The options are one shared instance, so a value set by one test would still hold in the
    // next. Tests here switch the one-unchecked rule on and leave it on, relying on this reset.
    TFileSearchOptions::Instance()->SetEnsureOneUncheckedDuplicate(false);
    TFileSearchOptions::Instance()->SetDuplicatesSearchMode(TDuplicatesSearchMode::DuplicateFiles);
  }
  std::string Root() { return fTemp.Path(); }

  // Searches the root without a query and waits until the search has ended and the page has
  // exactly pGroups top rows, one for each group. Both conditions are polled together, so rows
  // that arrive after the end of the search still count. The result is false when the search
  // doesn't start or the wait ends without the expected number, so callers assert it before they
  // index into Groups().
  bool Run(TSearchForm& pWindow, size_t pGroups) {
    pWindow.SetSearchPath(Root());
    pWindow.SetSearchText({});
    pWindow.ShowDuplicatesSearch();
    if (!pWindow.StartSearch()) return false;
    return Pump([&] { return !pWindow.IsSearching() && pWindow.DuplicatesView()->GetRootNodeCount() == pGroups; });
  }
  std::vector<PVirtualNode> Groups(TSearchForm& pWindow) { return pWindow.DuplicatesView()->RootNode()->Children; }
  std::string Name(TSearchForm& pWindow, PVirtualNode pNode) { return pWindow.DuplicatesList()->GetCellText(pNode, 0); }
  // The group's files by name with their check marks.
  std::map<std::string, bool> Checks(TSearchForm& pWindow, PVirtualNode pGroup) {
    std::map<std::string, bool> checks;
    for (PVirtualNode file : pGroup->Children) checks[Name(pWindow, file)] = pWindow.DuplicatesView()->Checked(file);
    return checks;
  }
  // Gives the first group, in row order, that has a file of this name, or nullptr if there is
  // none. With names that occur in several groups the answer depends on the row order, so callers
  // pass a name that belongs to one group.
  PVirtualNode GroupWith(TSearchForm& pWindow, const std::string& pName) {
    for (PVirtualNode group : Groups(pWindow))
      for (PVirtualNode file : group->Children)
        if (Name(pWindow, file) == pName) return group;
    return nullptr;
  }
  // The folder of a file row below the root, without the trailing delimiter.
  std::string Folder(TSearchForm& pWindow, PVirtualNode pFile) {
    // Column 2 holds the file's folder as a full path that must begin with the root. With the root
    // "/tmp/t", the cell "/tmp/t/x/" gives "/x", and a file directly in the root gives an empty
    // string.
    std::string folder = pWindow.DuplicatesList()->GetCellText(pFile, 2).substr(Root().size());
    if (!folder.empty() && folder.back() == '/') folder.pop_back();
    return folder;
  }
  // Reads the presenter's own summary and not the tree, so a test that compares it with the check
  // marks also shows that the two agree.
  int32_t CheckedFiles(TSearchForm& pWindow) { return pWindow.DuplicatesList()->GetResultSummary()->NumberOfItems(TMarkState::ms_Checked); }

  test::TTempDir fTemp{"kiv-duplicates-window"};
};

// The duplicate page's commands as a user reaches them: the check rules in the "&Check" and
// "&Uncheck" menus and the list's context menu (with its scope), all-but-selected, and the
// deduplication through the file-operations dialog to the summary, with its refusals.
class DeduplicationWindow : public DuplicatesWindow {
protected:
  // The base fixture prepares the search options first. The members set here are the global hooks
  // and the dialog presentation, which TearDown puts back.
  void SetUp() override {
    DuplicatesWindow::SetUp();
    // OpenLogFile is static and tests replace it, so the handler found here is kept for TearDown
    // to restore.
    fOpenLogFile = TSummaryDialog::OpenLogFile;
    fPresentation = Make<TRecordingPresentation>();
    // The fixture keeps its own reference besides the one handed to TDialog, so the recorder
    // outlives the reset in TearDown.
    TDialog::SetPresentation(Ref<IDialogPresentation>(fPresentation.Get()));
  }
  // The OnShown and OpenLogFile hooks are static, and the tests give them lambdas that refer to
  // locals of the test body. Those locals are gone by now, so a hook left in place would reach
  // dead variables as soon as a later test opened the dialog. The no-GUI flag is also global and
  // is switched back here; the base class resets the search options last.
  void TearDown() override {
    TDialog::SetPresentation(nullptr);
    TFileOperationsDialog::OnShown = nullptr;
    TSummaryDialog::OnShown = nullptr;
    TDuplicatesForm::OnShown = nullptr;
    TSummaryDialog::OpenLogFile = fOpenLogFile;
    SetNoGUIFlag(false);
    DuplicatesWindow::TearDown();
  }
  // The marks in row order and without names, for groups whose files share one name, such as three
  // copies of x.txt in different folders.
  std::vector<bool> CheckList(TSearchForm& pWindow, PVirtualNode pGroup) {
    std::vector<bool> checks;
    for (PVirtualNode file : pGroup->Children) checks.push_back(pWindow.DuplicatesView()->Checked(file));
    return checks;
  }
  // Sets each file row by itself and leaves the group rows to follow. With true it needs the
  // one-unchecked option to be off, as that rule would clear a mark again.
  void SetAll(TSearchForm& pWindow, bool pChecked) {
    for (PVirtualNode group : Groups(pWindow))
      for (PVirtualNode file : group->Children) pWindow.DuplicatesView()->SetChecked(file, pChecked);
  }

  Ref<TRecordingPresentation> fPresentation;
  std::function<void(const std::string&)> fOpenLogFile;
};

} // namespace

// Two groups come out of five files. The tree is then checked from the group row down and from the
// file row up, and at the end one file is removed through the presenter to make a group fall
// apart.
TEST_F(DuplicatesWindow, GroupsAreThreeStateRowsOverTheirFilesWithAGroupNumber) {
  DuplicatesWriteText(Root() + "/a/report.txt", std::string(3000, 'r'));
  DuplicatesWriteText(Root() + "/b/report copy.txt", std::string(3000, 'r'));
  DuplicatesWriteText(Root() + "/c/photo.jpg", std::string(500, 'p'));
  DuplicatesWriteText(Root() + "/d/photo.jpg", std::string(500, 'p'));
  // Same name and same size as the other two photos but different bytes, so it joins no group: the
  // page has two groups and four files.
  DuplicatesWriteText(Root() + "/e/photo.jpg", std::string(500, 'q'));
  TSearchForm window;
  ASSERT_TRUE(Run(window, 2));
  TVirtualStringTreeEx* view = window.DuplicatesView();
  // Both files of a group must show the same number in column 1, and the two groups different
  // ones, so the set ends with two entries.
  std::set<std::string> ids;
  for (PVirtualNode group : Groups(window)) {
    EXPECT_EQ(view->GetCheckType(group), TCheckType::ctTriStateCheckBox);
    ASSERT_EQ(group->Children.size(), 2u);
    std::string id = window.DuplicatesList()->GetCellText(group->Children[0], 1);
    EXPECT_FALSE(id.empty());
    EXPECT_EQ(window.DuplicatesList()->GetCellText(group->Children[1], 1), id);
    ids.insert(id);
    for (PVirtualNode file : group->Children) EXPECT_EQ(view->GetCheckType(file), TCheckType::ctCheckBox);
  }
  EXPECT_EQ(ids.size(), 2u);
  // The figures count files, never groups.
  EXPECT_EQ(window.DuplicatesList()->GetResultSummary()->NumberOfItems(TMarkState::ms_All), 4);
  // Checking a group checks its files; only files count.
  view->SetChecked(Groups(window)[0], true);
  // Three rows are checked now, the group and its two files, yet the count is 2.
  EXPECT_EQ(CheckedFiles(window), 2);
  // One of the two files is cleared, which leaves the group row neither checked nor unchecked.
  view->SetChecked(Groups(window)[0]->Children[0], false);
  EXPECT_EQ(view->GetCheckState(Groups(window)[0]), TCheckState::csMixedNormal);
  EXPECT_EQ(CheckedFiles(window), 1);
  // A group left with one file leaves the list.
  Ref<IHierarchicalObject> group = window.DuplicatesList()->GetResultList()->ToArray()[1];
  // Index 1 follows the result list's order, which need not be the order of the rows. Either group
  // will do, as both have two files: removing one leaves a single file, and the group goes with
  // it.
  window.DuplicatesList()->RemoveItem(Ref<IMetaDataFormatter>(Query<IHierarchicalParent>(group)->GetChildren()[0]));
  EXPECT_EQ(view->GetRootNodeCount(), 1u);
}

// The search box's query narrows down the duplicate search as well: the page says so, and Clear
// leaves no query behind for the next search.
TEST_F(DuplicatesWindow, AQueryLeftInTheBoxIsToldOnThePageAndClearEmptiesTheBox) {
  DuplicatesWriteText(Root() + "/a/report.txt", std::string(3000, 'r'));
  DuplicatesWriteText(Root() + "/b/report copy.txt", std::string(3000, 'r'));
  TSearchForm window;
  auto* box = window.findChild<TKivCustomStyleDropdown*>("BasicSearchEdit");
  auto* clear = window.findChild<QPushButton*>("ClearButton");
  ASSERT_TRUE(box && clear);
  window.SetSearchPath(Root());
  window.ShowDuplicatesSearch();
  // Run() can't be used here because it empties the query. The text is set once the duplicate page
  // is shown, and the search is started by hand.
  window.SetSearchText("content:needle");
  EXPECT_TRUE(clear->isEnabled()) << "a query alone can be cleared";
  ASSERT_TRUE(window.StartSearch());
  ASSERT_TRUE(Pump([&] { return SearchEnded(window); }));
  // Both files consist of the letter r only, so neither matches "needle" and nothing is left to
  // compare, although they are equal.
  EXPECT_EQ(window.DuplicatesView()->GetRootNodeCount(), 0u);
  const std::string note = "Only the files that match \"content:needle\" were compared.";
  EXPECT_NE(window.DuplicatesView()->GetEmptyListMessage().find(note), std::string::npos)
      << window.DuplicatesView()->GetEmptyListMessage();
  EXPECT_FALSE(box->toolTip().isEmpty());

  clear->click();
  EXPECT_EQ(box->Text(), "");
  // The note goes as soon as the box is cleared, before another search runs.
  EXPECT_EQ(window.DuplicatesView()->GetEmptyListMessage().find(note), std::string::npos);
  ASSERT_TRUE(window.StartSearch());
  // The same two files now form their group, which shows that the query no longer takes part in
  // the search.
  ASSERT_TRUE(Pump([&] { return SearchEnded(window) && window.DuplicatesView()->GetRootNodeCount() == 1u; }));
  EXPECT_EQ(window.DuplicatesView()->GetEmptyListMessage().find(note), std::string::npos);
}

// "Remove non-existing items" walks the result list itself: the files gone from the disk leave
// their groups and the rows, a group left with one file leaves the page, and the status bar's
// bar that showed the walk is gone afterwards.
TEST_F(DuplicatesWindow, RemovingNonExistingItemsTakesGoneFilesOutOfTheirGroups) {
  DuplicatesWriteText(Root() + "/a/report.txt", std::string(3000, 'r'));
  DuplicatesWriteText(Root() + "/b/report.txt", std::string(3000, 'r'));
  DuplicatesWriteText(Root() + "/c/report.txt", std::string(3000, 'r'));
  DuplicatesWriteText(Root() + "/d/photo.jpg", std::string(500, 'p'));
  DuplicatesWriteText(Root() + "/e/photo.jpg", std::string(500, 'p'));
  TSearchForm window;
  // The window has to be on screen for the check of the progress bar at the end: Qt reports a
  // child of a hidden window as not visible, so the check would pass whatever the bar did.
  window.show();
  ASSERT_TRUE(Run(window, 2));
  Ref<THierarchicalObjectList> results = window.DuplicatesList()->GetResultList();
  ASSERT_TRUE(Query<TSearchResultList>(results)) << "the page shows the search's own result list";
  // This group goes from three files to two and stays; the photo group below goes from two to one
  // and has to leave the page.
  fs::remove(Root() + "/b/report.txt");
  fs::remove(Root() + "/e/photo.jpg");
  // Brings the enabled state up to date before it is read. Triggering a disabled QAction does
  // nothing, so a stale state would look like a removal that found no files.
  window.ResultCommands()->UpdateActions();
  QAction* action = window.ResultCommands()->Action("RemoveNonExistingAction");
  ASSERT_TRUE(action && action->isEnabled());
  action->trigger();
  // Read without waiting: the removal is complete when trigger() returns.
  ASSERT_EQ(Groups(window).size(), 1u);
  EXPECT_EQ(Groups(window)[0]->Children.size(), 2u);
  std::set<std::string> folders;
  for (PVirtualNode file : Groups(window)[0]->Children) folders.insert(Folder(window, file));
  EXPECT_EQ(folders, (std::set<std::string>{"/a", "/c"}));
  // Five files were listed. Two are gone from the disk and the remaining photo left with its
  // group, so 5 - 2 - 1 = 2.
  EXPECT_EQ(window.DuplicatesList()->GetResultSummary()->NumberOfItems(TMarkState::ms_All), 2);
  EXPECT_FALSE(window.StatusPresenter()->ProgressBar()->isVisible());
  EXPECT_FALSE(window.StatusPresenter()->IsCancellationRequested());
}

TEST_F(DuplicatesWindow, OneFileOfEveryGroupStaysUncheckedWithTheOption) {
  for (const char* name : {"f1", "f2", "f3"}) DuplicatesWriteText(Root() + "/" + name, std::string(800, 'z'));
  TFileSearchOptions::Instance()->SetEnsureOneUncheckedDuplicate(true);
  TSearchForm window;
  ASSERT_TRUE(Run(window, 1));
  TVirtualStringTreeEx* view = window.DuplicatesView();
  PVirtualNode group = Groups(window)[0];
  // With the option on, checking the group row can't check all three files. The first one is
  // cleared again, possibly only after SetChecked has returned, which is why the next line waits
  // for it.
  view->SetChecked(group, true);
  ASSERT_TRUE(Pump([&] { return !view->Checked(group->Children[0]); }));
  EXPECT_EQ(view->GetCheckState(group), TCheckState::csMixedNormal);
  EXPECT_EQ(CheckedFiles(window), 2);
  // Checking the last unchecked file unchecks the one after it; for the group's last file, the first.
  view->SetChecked(group->Children[0], true);
  EXPECT_FALSE(view->Checked(group->Children[1]));
  EXPECT_TRUE(view->Checked(group->Children[0]) && view->Checked(group->Children[2]));
  // Builds the wrap-around case. Clearing files 0 and 2 leaves none checked, then files 1 and 0
  // are checked, which gives on, on, off. Checking file 2 would complete the group, and as no file
  // comes after it the first one is cleared: off, on, on.
  view->SetChecked(group->Children[0], false);
  view->SetChecked(group->Children[2], false);
  view->SetChecked(group->Children[1], true);
  view->SetChecked(group->Children[0], true);
  view->SetChecked(group->Children[2], true);
  EXPECT_FALSE(view->Checked(group->Children[0]));
  EXPECT_EQ(CheckedFiles(window), 2);
}

// An "all but" rule leaves one file of each group unchecked, so the unchecked file shows which one
// the rule chose. The first group ties on both times and differs in name; the second ties on
// change time and name and differs in last access.
TEST_F(DuplicatesWindow, DateRulesBreakTiesByNameThenLastAccess) {
  DuplicatesWriteText(Root() + "/b.txt", "same bytes");
  DuplicatesWriteText(Root() + "/a.txt", "same bytes");
  // Both times are equal for the two files, so only their names can decide between them.
  SetTimes(Root() + "/b.txt", 1600000000, 1600000000);
  SetTimes(Root() + "/a.txt", 1600000000, 1600000000);
  // Equal names in two folders: the last access decides.
  DuplicatesWriteText(Root() + "/x/n.dat", "other bytes");
  DuplicatesWriteText(Root() + "/y/n.dat", "other bytes");
  // The change times are equal and the last access differs by 100 seconds, with /y/n.dat the later
  // one. It is therefore the newest and /x/n.dat the oldest.
  SetTimes(Root() + "/x/n.dat", 1600000000, 1600000100);
  SetTimes(Root() + "/y/n.dat", 1600000000, 1600000200);
  TSearchForm window;
  ASSERT_TRUE(Run(window, 2));
  TDuplicateSearchPresenter* list = window.DuplicatesList();
  // Lists the unchecked files of the group that holds pOneOf, each as name, "@" and folder. A file
  // directly in the root has an empty folder, hence "a.txt@". A result with exactly one entry
  // proves that every other file of the group is checked.
  auto unchecked = [&](const std::string& pOneOf) {
    PVirtualNode group = GroupWith(window, pOneOf);
    std::vector<std::string> names;
    for (PVirtualNode file : group->Children)
      if (!window.DuplicatesView()->Checked(file))
        names.push_back(list->GetCellText(file, 0) + "@" + Folder(window, file));
    return names;
  };
  // For each rule, the file expected to stay unchecked in the group of a.txt and b.txt, and the
  // one in the group of the two n.dat files.
  struct TCase {
    TCheckSpecification Rule;
    std::string Names;
    std::string Accessed;
  } cases[] = {{TCheckSpecification::newest, "a.txt@", "n.dat@/y"}, {TCheckSpecification::oldest, "b.txt@", "n.dat@/x"}};
  // The marks aren't reset between the two rules. The second one must check the file that the
  // first left unchecked and clear the other, so it has to set both marks of a group.
  for (const TCase& c : cases) {
    list->Check(TCheckAmount::allBut, c.Rule, TMarkState::ms_All);
    EXPECT_EQ(unchecked("a.txt"), std::vector<std::string>{c.Names});
    EXPECT_EQ(unchecked("n.dat"), std::vector<std::string>{c.Accessed});
  }
  // "Uncheck last" touches only the last file of every group.
  window.DuplicatesView()->Checkall(true);
  list->Check(TCheckAmount::uncheck, TCheckSpecification::last, TMarkState::ms_All);
  for (PVirtualNode group : Groups(window)) {
    EXPECT_TRUE(window.DuplicatesView()->Checked(group->Children.front()));
    EXPECT_FALSE(window.DuplicatesView()->Checked(group->Children.back()));
  }
}

TEST_F(DuplicatesWindow, TheDuplicatesOfAFolderAreCheckedOutsideIt) {
  // Names ending in "a" get one content and the others another. "other/b2" is thus a copy of
  // "keep/b" under a different name, which shows that the files are matched by content and not by
  // name.
  for (const char* name : {"keep/a", "other/a", "keep/b", "other/b2"}) DuplicatesWriteText(Root() + "/" + name, std::string(name).back() == 'a' ? "aaaa" : "bbbbb");
  // A group with no file in the chosen folder. Its files must stay unchecked, because nothing in
  // "keep" duplicates them.
  DuplicatesWriteText(Root() + "/x/c", "cccccc");
  DuplicatesWriteText(Root() + "/y/c", "cccccc");
  TSearchForm window;
  ASSERT_TRUE(Run(window, 3));
  window.DuplicatesList()->CheckDuplicatesOfFolder(Root() + "/keep", true, TMarkState::ms_All);
  // Keyed by folder and name, since the name alone would merge files such as /x/c and /y/c into
  // one entry.
  std::map<std::string, bool> checked;
  TDuplicateSearchPresenter* list = window.DuplicatesList();
  for (PVirtualNode group : Groups(window))
    for (PVirtualNode file : group->Children)
      checked[Folder(window, file) + "/" + list->GetCellText(file, 0)] = window.DuplicatesView()->Checked(file);
  EXPECT_EQ(checked, (std::map<std::string, bool>{
                         {"/keep/a", false}, {"/keep/b", false}, {"/other/a", true}, {"/other/b2", true}, {"/x/c", false}, {"/y/c", false}}));
}

TEST_F(DuplicatesWindow, AByteWiseComparisonSplitsGroupsWhoseFilesDiffer) {
  // Groups {A, B, C} and {P, Q, R, S}; then, before the comparison, C changes and R and S change
  // alike.
  for (const char* name : {"A", "B", "C"}) DuplicatesWriteText(Root() + "/" + name, "first content");
  for (const char* name : {"P", "Q", "R", "S"}) DuplicatesWriteText(Root() + "/" + name, "second content");
  TSearchForm window;
  ASSERT_TRUE(Run(window, 2));
  // As long as the old text, 13 characters, so the size gives no hint and only the bytes tell that
  // the file has changed. The new text of R and S likewise keeps its 14 characters.
  DuplicatesWriteText(Root() + "/C", "other content");
  for (const char* name : {"R", "S"}) DuplicatesWriteText(Root() + "/" + name, "third content!");
  TVirtualStringTreeEx* view = window.DuplicatesView();
  ASSERT_EQ(view->GetRootNodeCount(), 2u);
  // Both group rows are selected, so a single call has to compare the two groups.
  for (PVirtualNode node : Groups(window)) view->SetSelected(node, true);
  // This fixture installs no presentation of its own, so one is set for the call alone to record
  // the message, and is taken out again right after it.
  Ref<TRecordingPresentation> presentation(Make<TRecordingPresentation>());
  TDialog::SetPresentation(Ref<IDialogPresentation>(presentation.Get()));
  // A and B stay together and C is left alone, so C is the one file removed. P, Q, R and S split
  // into two pairs, where no file is left over. Two groups become three.
  EXPECT_EQ(window.DuplicatesList()->CompareSelectedDupGroupBytewise(), 1);
  TDialog::SetPresentation(nullptr);
  EXPECT_TRUE(presentation->AnyContains("1 files have been removed."));
  // Describes each group by its sorted one-letter file names, for example "AB", so the order of
  // the groups and of their rows doesn't matter. The tree is read afresh on each call, as the wait
  // below needs.
  auto members = [&] {
    std::set<std::string> groups;
    for (PVirtualNode g : Groups(window)) {
      std::string names;
      for (PVirtualNode file : g->Children) names += Name(window, file);
      std::sort(names.begin(), names.end());
      groups.insert(names);
    }
    return groups;
  };
  ASSERT_TRUE(Pump([&] { return members() == std::set<std::string>{"AB", "PQ", "RS"}; })) << members().size();
}

TEST_F(DuplicatesWindow, TheModeBoxFindsEqualFoldersOrTheFilesWithoutCopy) {
  // A and B hold the same tree, a file "g" and a folder "x" with "f1". The folders A/x and B/x are
  // therefore equal as well, but the page is expected to show only the pair A and B.
  for (const char* top : {"A", "B"}) {
    DuplicatesWriteText(Root() + "/" + top + "/x/f1", std::string(900, 'f'));
    DuplicatesWriteText(Root() + "/" + top + "/g", std::string(300, 'g'));
  }
  DuplicatesWriteText(Root() + "/single", std::string(77, 's'));
  TSearchForm window;
  struct TCase {
    // The index in the mode box: 1 looks for equal folders, 2 for files without a copy. The
    // strings in Groups are what the loop below builds from the rows.
    int Mode;
    std::set<std::string> Groups;
  } cases[] = {{1, {"A+B"}}, {2, {"Unique Files:single"}}};
  for (const TCase& c : cases) {
    // One window serves both cases, so the second search also has to replace the rows of the
    // first.
    window.DuplicatesModeBox()->setCurrentIndex(c.Mode);
    ASSERT_TRUE(Run(window, 1)) << c.Mode << ": " << window.DuplicatesView()->GetRootNodeCount() << " groups";
    std::set<std::string> groups;
    for (PVirtualNode group : Groups(window)) {
      // Only for the files without a copy is the group row's own name part of the expected text,
      // as "Unique Files:single". Equal folders are described by their members joined with "+", as
      // "A+B".
      std::string text = c.Mode == 2 ? Name(window, group) + ":" : std::string();
      std::vector<std::string> names;
      for (PVirtualNode member : group->Children) names.push_back(Name(window, member));
      std::sort(names.begin(), names.end());
      for (size_t i = 0; i < names.size(); ++i) text += (i ? "+" : "") + names[i];
      groups.insert(text);
    }
    EXPECT_EQ(groups, c.Groups) << c.Mode;
  }
  window.DuplicatesModeBox()->setCurrentIndex(0);
}

TEST_F(DuplicatesWindow, TheMainWindowsDuplicateCommandOpensTheDuplicatePage) {
  // Makes the starter available to the container, from which the next lines resolve it.
  RegisterFileSearchWindow();
  Ref<IFileSearchStarter> starter;
  ASSERT_TRUE(TKivGlobalContainer::TryResolve<IFileSearchStarter>(starter));
  starter->StartFileSearch(nullptr, nullptr, TSearchIDs::DuplicatesSearch(), false);
  // A QPointer becomes null when its window is destroyed, which lets the end of the test wait for
  // the deletion after close().
  QPointer<TSearchForm> window = FileSearchWindow();
  ASSERT_TRUE(window);
  EXPECT_TRUE(window->IsDuplicatesSearchShown());
  // The second start must switch the window that is already open: the page is checked through the
  // pointer taken before this call.
  starter->StartFileSearch(nullptr, nullptr, TSearchIDs::BasicSearch(), false);
  EXPECT_FALSE(window->IsDuplicatesSearchShown());
  window->close();
  ASSERT_TRUE(Pump([&] { return !window; }));
}

// A picture for people of the duplicate page after a search of a tree with copies; run by
// docs/screenshot-duplicates.sh, skipped elsewhere.
TEST_F(DuplicatesWindow, Pictures) {
  // An empty text means that pictures are wanted; otherwise it holds the reason, which is passed
  // on as the skip message.
  if (*test::WhyNoPictures()) GTEST_SKIP() << test::WhyNoPictures();
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  const char* names[] = {"holiday.jpg", "invoice 2024.pdf", "notes.txt", "song.mp3", "setup.iso", "report.docx"};
  // File i gets 2 + i % 3 copies, so the six files have 2, 3, 4, 2, 3 and 4, spread over the first
  // folders of the list. Each file has its own letter and its own size, from 1000 to 351000 bytes,
  // so no two of them fall into one group and the search finds six.
  for (int i = 0; i < 6; ++i)
    for (int copy = 0; copy < 2 + i % 3; ++copy)
      DuplicatesWriteText(Root() + "/" + std::vector<std::string>{"home", "backup", "usb stick", "old laptop"}[static_cast<size_t>(copy)] + "/" + names[i],
                std::string(static_cast<size_t>(1000 + i * 70000), static_cast<char>('a' + i)));
  DuplicatesWriteText(Root() + "/home/unique.txt", "nothing like it");
  WindowOptions().SetSizeUnit(TSizeUnit::suAuto);
  TFileSearchOptions::Instance()->SetEnsureOneUncheckedDuplicate(true);
  TSearchForm window;
  window.resize(1240, 660);
  window.move(20, 20);
  window.show();
  ASSERT_TRUE(Run(window, 6));
  window.DuplicatesList()->Check(TCheckAmount::allBut, TCheckSpecification::first, TMarkState::ms_All);
  // Clears the whole second group through its row, so the picture shows an unchecked group among
  // partly checked ones.
  window.DuplicatesView()->SetChecked(Groups(window)[1], false);
  window.StatusPresenter()->UpdateAllPanels();
  test::Settle(700);
  EXPECT_TRUE(window.grab().save(QString::fromUtf8(dir) + "/duplicates-window.png"));
}


TEST_F(DeduplicationWindow, TheTwelveCheckCommandsFromTheMenus) {
  // Changed in another order than the names sort: the oldest and newest are neither first nor last.
  const std::string content(4000, 'c');
  const std::vector<std::pair<std::string, time_t>> files = {
      {"a/one.txt", 1200000000}, {"b/two.txt", 1000000000}, {"c/three.txt", 1400000000}, {"d/four.txt", 1300000000}};
  for (const auto& [path, when] : files) {
    DuplicatesWriteText(Root() + "/" + path, content);
    SetChange(Root() + "/" + path, when);
  }
  TSearchForm window;
  ASSERT_TRUE(Run(window, 1));
  PVirtualNode group = Groups(window)[0];
  // Turns each row back into its file's date. The positions of the newest and the oldest file are
  // then computed from the rows as shown, and the test needs no assumption about their order.
  std::map<std::string, time_t> dates;
  for (const auto& [path, when] : files) dates[fs::path(path).filename().string()] = when;
  std::vector<time_t> shown;
  for (PVirtualNode file : group->Children) shown.push_back(dates[Name(window, file)]);
  // If the rows run one, two, three, four, the dates are 1.2, 1.0, 1.4 and 1.3 thousand million
  // seconds, which makes newest 2, oldest 1 and last 3.
  const size_t newest = std::max_element(shown.begin(), shown.end()) - shown.begin();
  const size_t oldest = std::min_element(shown.begin(), shown.end()) - shown.begin();
  const size_t last = shown.size() - 1;
  // An action, the row it singles out, and what it does: check that row alone, check the others
  // and clear that row, or clear that row and leave the others as they are.
  struct TCase {
    const char* Action;
    size_t Matching;
    enum { Only, AllBut, Uncheck } Kind;
  };
  for (const TCase& c : {TCase{"DuplicatesCheckOnlyFirstAction", 0, TCase::Only}, TCase{"DuplicatesCheckOnlyLastAction", last, TCase::Only},
                         TCase{"DuplicatesCheckOnlyNewestAction", newest, TCase::Only},
                         TCase{"DuplicatesCheckOnlyOldestAction", oldest, TCase::Only},
                         TCase{"DuplicatesCheckAllButFirstAction", 0, TCase::AllBut},
                         TCase{"DuplicatesCheckAllButLastAction", last, TCase::AllBut},
                         TCase{"DuplicatesCheckAllButNewestAction", newest, TCase::AllBut},
                         TCase{"DuplicatesCheckAllButOldestAction", oldest, TCase::AllBut},
                         TCase{"DuplicatesUncheckFirstAction", 0, TCase::Uncheck}, TCase{"DuplicatesUncheckLastAction", last, TCase::Uncheck},
                         TCase{"DuplicatesUncheckNewestAction", newest, TCase::Uncheck},
                         TCase{"DuplicatesUncheckOldestAction", oldest, TCase::Uncheck}}) {
    SCOPED_TRACE(c.Action);
    // The uncheck commands start from all files checked, the others from a mixed state.
    SetAll(window, c.Kind == TCase::Uncheck);
    // Gives the singled-out file the mark opposite to the one it must end with. For an all-but
    // command on row 1 the group starts as off, on, off, off and has to become on, off, on, on, so
    // each mark must be set and not just the missing ones added.
    if (c.Kind != TCase::Uncheck) window.DuplicatesView()->SetChecked(group->Children[c.Matching], c.Kind == TCase::AllBut);
    QAction* action = window.DuplicatesAction(c.Action);
    ASSERT_TRUE(action);
    // Each is in the "&Check" or "&Uncheck" menu of the page.
    auto* menu = window.findChild<QMenu*>(c.Kind == TCase::Uncheck ? "DuplicatesUncheckMenu" : "DuplicatesCheckMenu");
    ASSERT_TRUE(menu);
    EXPECT_TRUE(menu->actions().contains(action));
    action->trigger();
    // All-but and uncheck commands end in the same marks and differ in where they start. Only the
    // check-only commands expect a single checked file.
    std::vector<bool> expected(shown.size(), c.Kind != TCase::Only);
    expected[c.Matching] = c.Kind == TCase::Only;
    EXPECT_EQ(CheckList(window, group), expected);
  }
}

TEST_F(DeduplicationWindow, TheContextMenuWorksOnTheSelectedRowsAndAllButSelected) {
  // The content is the file name's first letter, the third character of the path. The files x.txt
  // form a group of three and the files y.txt a group of two.
  for (const char* path : {"a/x.txt", "b/x.txt", "c/x.txt", "d/y.txt", "e/y.txt"})
    DuplicatesWriteText(Root() + "/" + path, std::string(3000, path[2]));
  TSearchForm window;
  ASSERT_TRUE(Run(window, 2));
  TVirtualStringTreeEx* view = window.DuplicatesView();
  // The order of the groups isn't assumed; the group of three is recognised by its size.
  PVirtualNode three = Groups(window)[0]->Children.size() == 3 ? Groups(window)[0] : Groups(window)[1];
  PVirtualNode two = three == Groups(window)[0] ? Groups(window)[1] : Groups(window)[0];
  // All but last over two selected files of one group: the later selected one stays unchecked,
  // the other selected one is checked, the rest keeps its marks.
  SetAll(window, false);
  // Checked but not selected: its mark must survive a command that is limited to the selection.
  view->SetChecked(three->Children[2], true);
  view->ClearSelection();
  view->SetSelected(three->Children[0], true);
  view->SetSelected(three->Children[1], true);
  // The callback receives the filled menu, and while it runs the commands apply to the selected
  // rows. The scope goes back to all rows once the menu is done, which is checked after the call.
  window.ShowDuplicatesContextMenu({}, [&](QMenu& pMenu) {
    EXPECT_EQ(window.DuplicatesCommandScope(), TMarkState::ms_Selected);
    bool found = false;
    // The command sits in a submenu, so each entry that has a menu of its own is looked through.
    for (QAction* entry : pMenu.actions())
      if (entry->menu() && entry->menu()->actions().contains(window.DuplicatesAction("DuplicatesCheckAllButLastAction"))) found = true;
    EXPECT_TRUE(found);
    window.DuplicatesAction("DuplicatesCheckAllButLastAction")->trigger();
  });
  // Of the selected rows 0 and 1 the later one counts as the last and is cleared, while row 0 is
  // checked. Row 2 keeps its earlier mark; taken over the whole group, it would have been the one
  // cleared.
  EXPECT_EQ(CheckList(window, three), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(CheckList(window, two), (std::vector<bool>{false, false}));
  EXPECT_EQ(window.DuplicatesCommandScope(), TMarkState::ms_All);
  // All but selected, a file selected: the others of its group get checked, it does not.
  view->ClearSelection();
  view->SetSelected(three->Children[1], true);
  window.DuplicatesAction("DuplicatesCheckAllButSelectedAction")->trigger();
  EXPECT_EQ(CheckList(window, three), (std::vector<bool>{true, false, true}));
  EXPECT_EQ(CheckList(window, two), (std::vector<bool>{false, false}));
  // A group row selected: the other groups get checked, the selected one unchecked.
  view->ClearSelection();
  view->SetSelected(two, true);
  // A selected group row stands for its whole group, so the other group becomes fully checked,
  // including row 1, which was unchecked until now.
  window.DuplicatesAction("DuplicatesCheckAllButSelectedAction")->trigger();
  EXPECT_EQ(CheckList(window, two), (std::vector<bool>{false, false}));
  EXPECT_EQ(CheckList(window, three), (std::vector<bool>{true, true, true}));
}

TEST_F(DeduplicationWindow, DeduplicateReplacesTheCheckedFilesThroughTheDialogAndSumsUp) {
  const std::string content(50000, 'd');
  for (const char* path : {"a/kept.bin", "b/copy.bin", "c/copy.bin"}) DuplicatesWriteText(Root() + "/" + path, content);
  DuplicatesWriteText(Root() + "/d/other.bin", std::string(6000, 'o'));
  DuplicatesWriteText(Root() + "/e/other.bin", std::string(6000, 'o'));
  RegisterFileOperationsDialog();
  TSearchForm window;
  ASSERT_TRUE(Run(window, 2));
  PVirtualNode three = Groups(window)[0]->Children.size() == 3 ? Groups(window)[0] : Groups(window)[1];
  SetAll(window, false);
  // The file in /a/ is the only one of its group left unchecked and so the one to link to. The
  // folder column decides, since the two copies share a name.
  for (PVirtualNode file : three->Children)
    if (window.DuplicatesList()->GetCellText(file, 2).find("/a/") == std::string::npos) window.DuplicatesView()->SetChecked(file, true);
  std::vector<std::string> preview;
  // The hook runs while the dialog is being shown. The click is posted with a zero timer, so it
  // arrives when the dialog handles events and not in the middle of showing it. With the dialog as
  // context, the timer is dropped if the dialog is gone first.
  TFileOperationsDialog::OnShown = [&](TFileOperationsDialog& pDialog) {
    preview = pDialog.PreviewTexts();
    QTimer::singleShot(0, &pDialog, [&pDialog] { pDialog.OKButton()->click(); });
  };
  std::string message, info, button;
  std::string logFile;
  // Notes the name instead of opening the log. Nothing failed, so the summary's first ShowMore()
  // leads straight to this handler.
  TSummaryDialog::OpenLogFile = [&](const std::string& pName) { logFile = pName; };
  TSummaryDialog::OnShown = [&](TSummaryDialog& pDialog) {
    message = pDialog.MessageLabel()->text().toStdString();
    button = pDialog.ShowLogButton()->text().toStdString();
    info = pDialog.AdditionalInfoPanel()->isVisibleTo(&pDialog) ? "shown" : "hidden";
    pDialog.ShowMore();
    QTimer::singleShot(0, &pDialog, [&pDialog] { pDialog.accept(); });
  };
  bool finished = false;
  // Has to be set before the action is triggered, or the end of the run could be missed.
  window.DuplicatesList()->OnDeduplicationFinished = [&](const TDeduplicationResult&) { finished = true; };
  window.DuplicatesAction("DeduplicateAction")->trigger();
  // The callback alone isn't enough: the presenter must also say that the run is over before files
  // and rows are looked at.
  ASSERT_TRUE(Pump([&] { return finished && !window.DuplicatesList()->IsDeduplicationRunning(); }));
  EXPECT_FALSE(preview.empty());
  // An equal inode means that both names are hard links to one file, so the copy was really
  // replaced and not just rewritten with equal bytes.
  EXPECT_EQ(Inode(Root() + "/b/copy.bin"), Inode(Root() + "/a/kept.bin"));
  EXPECT_EQ(Inode(Root() + "/c/copy.bin"), Inode(Root() + "/a/kept.bin"));
  // Neither file of this group was checked, so they must remain two separate files although their
  // contents are equal.
  EXPECT_NE(Inode(Root() + "/d/other.bin"), Inode(Root() + "/e/other.bin"));
  // The replaced files leave the list, and with them their group, left with one file.
  ASSERT_TRUE(Pump([&] { return window.DuplicatesView()->GetRootNodeCount() == 1; }));
  EXPECT_NE(message.find("2 files have been replaced successfully."), std::string::npos) << message;
  EXPECT_NE(message.find("Total size of items that were processed: "), std::string::npos);
  EXPECT_EQ(info, "hidden");
  EXPECT_EQ(button, "&Show Log file");
  ASSERT_FALSE(logFile.empty());
  std::ifstream log(logFile);
  std::string all((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
  EXPECT_NE(all.find("Start replacing duplicates by links."), std::string::npos);
  EXPECT_NE(all.find("Operation finished."), std::string::npos);
}

TEST_F(DeduplicationWindow, ADuplicateWithOtherOwnerOrPermissionsIsReplacedOnlyWhenTheDialogAllowsIt) {
  const std::string content(30000, 'p');
  const std::string kept = Root() + "/a/kept.bin", member = Root() + "/b/private.bin";
  DuplicatesWriteText(kept, content);
  ASSERT_EQ(chmod(kept.c_str(), 0644), 0);
  const std::string key = "FileOp_DeduplicationAllowDifferentOwnership";
  // May be empty, so each use below tests it first. The option starts as false, which the first
  // case relies on when it expects the box to be off.
  Ref<TKivGlobalOptions> stored = TKivGlobalOptions::Instance();
  if (stored) stored->WriteBool(key, false);
  // Runs on each way out, including the early return of a failed assertion, so the stored
  // permission doesn't leak into other tests.
  TRunAtScopeEnd restore{[&] {
    if (stored) stored->WriteBool(key, false);
  }};
  RegisterFileOperationsDialog();
  TSearchForm window;
  struct TCase {
    bool OtherOwner;  // else other permissions
    bool Allow;
  };
  // Permissions are tried first without and then with the allowance; as root the same pair follows
  // for the owner. The order matters, as each case expects the check box as the one before left
  // it.
  std::vector<TCase> cases = {{false, false}, {false, true}};
  // Only root can give a file away.
  if (geteuid() == 0) cases.insert(cases.end(), {{true, false}, {true, true}});
  bool lastAllow = false;
  for (const TCase& c : cases) {
    const std::string name = std::string(c.OtherOwner ? "owner" : "mode") + (c.Allow ? ", allowed" : ", not allowed");
    // A fresh copy: the one before may be a link to the kept file.
    fs::remove(member);
    // Opening a file for writing truncates the file behind the name. Through a hard link that
    // would be the kept file, and the changes of mode and owner below would reach it too.
    DuplicatesWriteText(member, content);
    if (c.OtherOwner) {
      ASSERT_EQ(chmod(member.c_str(), 0644), 0);
      ASSERT_EQ(chown(member.c_str(), 65534, 65534), 0);
    } else {
      ASSERT_EQ(chmod(member.c_str(), 0600), 0);
    }
    // The state before the run, against which a skipped copy is compared afterwards.
    struct stat before {};
    ASSERT_EQ(stat(member.c_str(), &before), 0);
    ASSERT_TRUE(Run(window, 1)) << name;
    // Sets the mark of each file both ways, so the check doesn't depend on the marks of an earlier
    // case.
    for (PVirtualNode file : Groups(window)[0]->Children)
      window.DuplicatesView()->SetChecked(file, window.DuplicatesList()->GetCellText(file, 2).find("/b/") != std::string::npos);
    // The start values are the wrong ones for the first case: if the dialog never appears, the
    // test fails on them.
    bool shown = false, visible = false, wasChecked = true;
    TFileOperationsDialog::OnShown = [&](TFileOperationsDialog& pDialog) {
      QCheckBox* allow = pDialog.Frame()->AllowDifferentOwnershipCheckBox();
      shown = true;
      visible = allow->isVisibleTo(&pDialog);
      wasChecked = allow->isChecked();
      allow->setChecked(c.Allow);
      QTimer::singleShot(0, &pDialog, [&pDialog] { pDialog.OKButton()->click(); });
    };
    TSummaryDialog::OnShown = [](TSummaryDialog& pDialog) { QTimer::singleShot(0, &pDialog, [&pDialog] { pDialog.accept(); }); };
    TDeduplicationResult result;
    bool finished = false;
    window.DuplicatesList()->OnDeduplicationFinished = [&](const TDeduplicationResult& pResult) {
      // Copied, because the result is examined only after the callback has returned.
      result = pResult;
      finished = true;
    };
    window.DuplicatesAction("DeduplicateAction")->trigger();
    ASSERT_TRUE(Pump([&] { return finished && !window.DuplicatesList()->IsDeduplicationRunning(); })) << name;
    EXPECT_TRUE(shown) << name;
    EXPECT_TRUE(visible) << name;
    // As the run before left it; off at first.
    EXPECT_EQ(wasChecked, lastAllow) << name;
    lastAllow = c.Allow;
    // With the allowance both names share one inode; without it the copy is still a file of its
    // own and is counted as skipped, not as failed.
    EXPECT_EQ(Inode(member) == Inode(kept), c.Allow) << name;
    EXPECT_EQ(result.Processed.size(), c.Allow ? 1u : 0u) << name;
    EXPECT_EQ(result.Skipped.size(), c.Allow ? 0u : 1u) << name;
    EXPECT_TRUE(result.Failed.empty()) << name;
    // A skipped copy keeps its owner and mode; a replaced one has the kept file's.
    struct stat after {}, original {};
    ASSERT_EQ(stat(member.c_str(), &after), 0);
    ASSERT_EQ(stat(kept.c_str(), &original), 0);
    const struct stat& expected = c.Allow ? original : before;
    EXPECT_EQ(after.st_uid, expected.st_uid) << name;
    // The mask leaves out the file type and compares the permission bits together with
    // set-user-ID, set-group-ID and sticky.
    EXPECT_EQ(after.st_mode & 07777, expected.st_mode & 07777) << name;
    EXPECT_EQ(fs::file_size(member), content.size()) << name;
    if (stored) {
      // The default passed in is the opposite of the expected value, so a key that was never
      // written can't pass as a correct one.
      EXPECT_EQ(stored->ReadBool(key, !c.Allow), c.Allow) << name;
    }
  }
}

TEST_F(DeduplicationWindow, UnattendedOnlyWhenComparedByContent) {
  const std::string content(20000, 'u');
  for (const char* path : {"a/one.bin", "b/one.bin"}) DuplicatesWriteText(Root() + "/" + path, content);
  TSearchForm window;
  ASSERT_TRUE(Run(window, 1));
  // Both files are checked, so no unchecked one marks the file to keep. The run must still leave
  // both names in place, linked to each other.
  SetAll(window, true);
  // By name and size alone nobody is asked, so nothing is replaced.
  SetNoGUIFlag(true);
  // Changed only after the search, so the group on the page was still found by content. What
  // counts for the refusal is the setting at the moment DeduplicateFiles is called.
  TFileSearchOptions::Instance()->SetDuplicatesCompareMetaDataArray(
      {TMetaDataHelper::FromViewType(TViewType::vt_Name), TMetaDataHelper::FromViewType(TViewType::vt_Size)});
  EXPECT_FALSE(window.DuplicatesList()->DeduplicateFiles(TMarkState::ms_Checked));
  EXPECT_NE(Inode(Root() + "/a/one.bin"), Inode(Root() + "/b/one.bin"));
  TFileSearchOptions::Instance()->SetDuplicatesCompareMetaDataArray({TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileContent)});
  // The name is the temporary folder's path with a suffix, so the log lies beside that folder and
  // not in it. It is therefore removed separately at the end.
  TFileSearchOptions::Instance()->SetDeduplicateLogFile(fTemp.Path() + "-unattended.txt");
  // Without dialogs the call does its work before it returns, so inodes and rows are read straight
  // away, with no wait.
  EXPECT_TRUE(window.DuplicatesList()->DeduplicateFiles(TMarkState::ms_Checked));
  EXPECT_EQ(Inode(Root() + "/a/one.bin"), Inode(Root() + "/b/one.bin"));
  EXPECT_EQ(window.DuplicatesView()->GetRootNodeCount(), 0u);
  fs::remove(fTemp.Path() + "-unattended.txt");
}

TEST_F(DeduplicationWindow, TheSummaryOpensItsErrorListFirstThenTheLog) {
  TSummaryDialog dialog;
  std::string opened;
  TSummaryDialog::OpenLogFile = [&](const std::string& pName) { opened = pName; };
  // The dialog is filled but not shown, which is why the checks ask isVisibleTo(&dialog) and not
  // isVisible(). The two errors are passed with b.bin first, while the list is expected to begin
  // with a.bin.
  dialog.SetContents({}, {{"/data/b.bin", "Access is denied."}, {"/data/a.bin", "The data is invalid."}},
                     "0 files have been replaced successfully.", "/tmp/log.txt");
  EXPECT_TRUE(dialog.AdditionalInfoPanel()->isVisibleTo(&dialog));
  EXPECT_NE(dialog.AdditionalInfoLabel()->text().toStdString().find("2 items could not be processed"), std::string::npos);
  EXPECT_FALSE(dialog.SuccessIcon()->isVisibleTo(&dialog));
  EXPECT_EQ(dialog.ShowLogButton()->text().toStdString(), "&Show error list");
  // With errors present the first call only opens the list, so the log handler must not have run
  // yet. The button text then changes to name the next step, and the second call opens the log.
  dialog.ShowMore();
  EXPECT_TRUE(dialog.ListPanel()->isVisibleTo(&dialog));
  EXPECT_TRUE(opened.empty());
  ASSERT_EQ(dialog.ErrorListView()->topLevelItemCount(), 2);
  EXPECT_EQ(dialog.ErrorListView()->topLevelItem(0)->text(0).toStdString(), "/data/a.bin");
  EXPECT_EQ(dialog.AdditionalInfoLabel()->text().toStdString(), "The following files could not be processed:");
  EXPECT_EQ(dialog.ShowLogButton()->text().toStdString(), "&Show Log file");
  dialog.ShowMore();
  EXPECT_EQ(opened, "/tmp/log.txt");
}

TEST_F(DeduplicationWindow, TheComparisonMethodBoxAndItsCustomCombination) {
  TSearchForm window;
  Ref<TFileSearchOptions> options = TFileSearchOptions::Instance();
  const TMetaData content = TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileContent);
  const TMetaData name = TMetaDataHelper::FromViewType(TViewType::vt_Name);
  const TMetaData size = TMetaDataHelper::FromViewType(TViewType::vt_Size);
  QComboBox* box = window.DuplicatesComparisonMethodBox();
  ASSERT_TRUE(box);
  // The box and DuplicateComparisonMethods() run in parallel, so one index serves both. The last
  // entry of the box opens the form for a custom combination.
  EXPECT_EQ(window.DuplicateComparisonMethods()[static_cast<size_t>(box->currentIndex())], TMetaDataArray{content});
  const int custom = box->count() - 1;
  EXPECT_EQ(box->itemText(custom).toStdString(), "Select a custom combination...");
  // Cancelled: the stored method stays and its entry is selected.
  std::vector<std::string> ticked;
  // Collects what is ticked when the form opens: it must start from the stored method, here the
  // file content alone.
  TDuplicatesForm::OnShown = [&](TDuplicatesForm& pForm) {
    for (QCheckBox* check : pForm.CheckBoxes())
      if (check->isChecked()) ticked.push_back(check->text().toStdString());
    QTimer::singleShot(0, &pForm, [&pForm] { pForm.reject(); });
  };
  // Returns only once the form has been closed, so the results can be read on the next lines.
  window.SelectComparisonMethod(custom);
  EXPECT_EQ(ticked, std::vector<std::string>{"File Content"});
  EXPECT_EQ(options->GetDuplicatesCompareMetaDataArray(), TMetaDataArray{content});
  EXPECT_EQ(box->currentIndex(), 0);
  // Size, then name: another order than the entry of name and size, so a new entry.
  const size_t before = window.DuplicateComparisonMethods().size();
  // Opens the form, ticks exactly the given titles and accepts. The hook takes its own copy of the
  // titles because it stays installed after this lambda has returned.
  auto choose = [&](const std::vector<std::string>& pTitles) {
    TDuplicatesForm::OnShown = [pTitles](TDuplicatesForm& pForm) {
      for (QCheckBox* check : pForm.CheckBoxes()) check->setChecked(false);
      for (const std::string& title : pTitles)
        for (QCheckBox* check : pForm.CheckBoxes())
          if (check->text().toStdString() == title) check->setChecked(true);
      QTimer::singleShot(0, &pForm, [&pForm] { pForm.accept(); });
    };
    window.SelectComparisonMethod(window.DuplicatesComparisonMethodBox()->count() - 1);
  };
  const std::string sizeTitle = TMetaDataHelperEx::GetDisplayName(size), nameTitle = TMetaDataHelperEx::GetDisplayName(name);
  choose({sizeTitle, nameTitle});
  // The form lists its rows in their own order: name before size.
  EXPECT_EQ(options->GetDuplicatesCompareMetaDataArray(), (TMetaDataArray{name, size}));
  // Name and size is a combination the box already offers, so its number of entries stays the
  // same.
  EXPECT_EQ(window.DuplicateComparisonMethods().size(), before);
  // A column added with "Add more" comes after the listed ones.
  TDuplicatesForm::OnShown = [&](TDuplicatesForm& pForm) {
    for (QCheckBox* check : pForm.CheckBoxes()) check->setChecked(false);
    // Choosing a column here is enough to include it: the hook ticks only the size itself, and the
    // extension still appears in the stored result. The boxes are cleared before this step, so the
    // new column is not affected.
    pForm.AddMoreRow()->setCurrentText(QString::fromStdString(TMetaDataHelperEx::GetDisplayName(TMetaDataHelper::FromViewType(TViewType::vt_Extension))));
    for (QCheckBox* check : pForm.CheckBoxes())
      if (check->text().toStdString() == sizeTitle) check->setChecked(true);
    QTimer::singleShot(0, &pForm, [&pForm] { pForm.accept(); });
  };
  window.SelectComparisonMethod(box->count() - 1);
  const TMetaDataArray added{size, TMetaDataHelper::FromViewType(TViewType::vt_Extension)};
  EXPECT_EQ(options->GetDuplicatesCompareMetaDataArray(), added);
  // Size and extension wasn't offered before, so it becomes an entry of its own and the box
  // selects it.
  EXPECT_EQ(window.DuplicateComparisonMethods().size(), before + 1);
  EXPECT_EQ(window.DuplicateComparisonMethods()[static_cast<size_t>(box->currentIndex())], added);
  // The same columns again add nothing.
  window.SelectComparisonMethod(box->count() - 1);
  EXPECT_EQ(window.DuplicateComparisonMethods().size(), before + 1);
  // Ignoring hard links is the duplicate search's option.
  auto* ignore = window.findChild<QCheckBox*>("DuplicatesIgnoreHardlinksCheckBox");
  ASSERT_TRUE(ignore);
  ignore->setChecked(!options->GetDuplicatesIgnoreHardLinks());
  EXPECT_EQ(options->GetDuplicatesIgnoreHardLinks(), ignore->isChecked());
  // Both options belong to the shared instance, so the box is ticked and the content comparison is
  // set again before the test ends.
  ignore->setChecked(true);
  options->SetDuplicatesCompareMetaDataArray({content});
}

// Pictures for people of the summary after a deduplication with one file that could not be
// replaced (before and after its error list is opened) and of the custom-combination dialog; run
// by docs/screenshot-deduplication.sh, skipped elsewhere.
TEST_F(DeduplicationWindow, Pictures) {
  if (*test::WhyNoPictures()) GTEST_SKIP() << test::WhyNoPictures();
  const std::string dir = std::getenv("KIV_SCREENSHOT_DIR");
  for (const char* folder : {"home", "backup", "usb stick"}) {
    DuplicatesWriteText(Root() + "/" + folder + "/holiday.jpg", std::string(180000, 'h'));
    DuplicatesWriteText(Root() + "/" + folder + "/invoice 2024.pdf", std::string(52000, 'i'));
  }
  RegisterFileOperationsDialog();
  TSearchForm window;
  window.resize(1240, 660);
  window.show();
  ASSERT_TRUE(Run(window, 2));
  window.DuplicatesList()->Check(TCheckAmount::allBut, TCheckSpecification::first, TMarkState::ms_All);
  // One copy changes after the search: it is left alone and reported.
  DuplicatesWriteText(Root() + "/usb stick/invoice 2024.pdf", std::string(52000, 'X'));
  TFileOperationsDialog::OnShown = [](TFileOperationsDialog& pDialog) {
    QTimer::singleShot(0, &pDialog, [&pDialog] { pDialog.OKButton()->click(); });
  };
  // The first picture shows the summary as it opens. ShowMore() then opens the error list for the
  // second one, since a file was left unreplaced.
  TSummaryDialog::OnShown = [&](TSummaryDialog& pDialog) {
    pDialog.move(40, 40);
    test::SavePicture(pDialog, "deduplication-summary.png");
    pDialog.ShowMore();
    test::SavePicture(pDialog, "deduplication-summary-errors.png");
    QTimer::singleShot(0, &pDialog, [&pDialog] { pDialog.accept(); });
  };
  bool finished = false;
  window.DuplicatesList()->OnDeduplicationFinished = [&](const TDeduplicationResult&) { finished = true; };
  window.DuplicatesAction("DeduplicateAction")->trigger();
  ASSERT_TRUE(Pump([&] { return finished && !window.DuplicatesList()->IsDeduplicationRunning(); }));
  TDuplicatesForm::OnShown = [&](TDuplicatesForm& pForm) {
    pForm.AddMoreRow()->setCurrentText(QString::fromStdString(TMetaDataHelperEx::GetDisplayName(TMetaDataHelper::FromViewType(TViewType::vt_Extension))));
    pForm.move(60, 40);
    test::SavePicture(pForm, "duplicates-custom-combination.png");
    QTimer::singleShot(0, &pForm, [&pForm] { pForm.reject(); });
  };
  // Gives the form the name and the size as its starting combination for the picture. The form is
  // rejected, so this setting stays until the last line puts the content comparison back.
  TFileSearchOptions::Instance()->SetDuplicatesCompareMetaDataArray(
      {TMetaDataHelper::FromViewType(TViewType::vt_Name), TMetaDataHelper::FromViewType(TViewType::vt_Size)});
  window.SelectComparisonMethod(window.DuplicatesComparisonMethodBox()->count() - 1);
  TFileSearchOptions::Instance()->SetDuplicatesCompareMetaDataArray({TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileContent)});
}
