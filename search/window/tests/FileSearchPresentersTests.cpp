// The search lists' presenters beyond their rows: a search's start shows the columns its filter
// tests, an element the result list reports finished adds its size to the summary, and the
// window's presenter manager adds up the summaries of several search types.
#include "testsupport/Kiv.Test.Search.h"
#include "search/window/tests/SearchWindowTestSupport.h"

#include "model/Kiv.Hierarchical.Data.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "presenters/views/Kiv.Presenter.SearchStatus.h"
#include "testsupport/Kiv.Test.Pictures.h"
#include "ui/controls/Kiv.UI.NavigationPanel.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "options/Search.Options.h"
#include "search/window/Search.Presenter.Duplicates.h"
#include "search/window/Search.Presenter.Manager.h"
#include "search/engine/Search.Results.h"
#include "search/window/Search.Window.h"

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

using namespace kiv;
using namespace kiv::search_test;

namespace {

// Drives a real search window over a small temporary tree and compares what its list presenters,
// their summaries and its presenter manager report with the known file names and sizes. The
// fixture writes the tree and sets the shared options; RunSearch enters path and text, starts the
// search and runs the event loop until it ends. Rows can reach a view later than that, so the
// tests pump again for the row count before reading summaries or nodes. Two tests also add hits
// straight to the result list, bypassing the search. Options outlive a window, so TearDown puts
// back those the tests switch.
TShellColumnId PresentersCol(TViewType pType) { return TMetaDataHelper::FromViewType(pType); }

// Keeps the presenter's column order, so comparing two results checks the position of a column as
// well as its presence.
std::vector<TShellColumnId> ShownColumns(TKivBaseSearchListPresenter& pList) {
  std::vector<TShellColumnId> columns;
  for (const TListColumn& column : pList.GetColumns()) columns.push_back(column.Column);
  return columns;
}

// GoogleTest builds a new fixture object for each test, so every test gets its own temporary
// folder and tree, while the options set here are shared by the whole process.
class FileSearchPresenters : public ::testing::Test {
protected:
  void SetUp() override {
    PrepareDuplicateSearchOptions();
    // Without a filter of its own, the duplicate search is narrowed only by what the test enters.
    TFileSearchOptions::Instance()->GetDuplicateSearchOptions()->SetExpressionTree(nullptr);
    WindowOptions().SetSizeUnit(TSizeUnit::suByte);
    // The sizes are chosen to be told apart in sums: media holds 5000 + 10 + 300 = 5310 bytes. The
    // two notes.txt files are alike, which gives the duplicate search its one group, and
    // media-list.txt matches "media" by name without lying in that folder.
    WriteFile(Root() + "/media/film.iso", 5000);
    WriteFile(Root() + "/media/notes.txt", 10);
    WriteFile(Root() + "/media/clips/a.mkv", 300);
    WriteFile(Root() + "/copy/notes.txt", 10);
    WriteFile(Root() + "/media-list.txt", 40);
  }
  // The column test ends with its option off, and others allow several searches or include
  // folders; left that way, these settings would change the outcome of later tests in the process.
  void TearDown() override {
    WindowOptions().SetAutoAddColumnsFromSearchFilter(true);
    WindowOptions().SetAllowMultipleSearches(false);
    TFileSearchOptions::Instance()->GetBasicSearchOptions()->SetFilesAndFolders(TFilesFolders::ffFilesOnly);
  }
  std::string Root() { return fTemp.Path(); }
  // False means that the search did not start or did not end within the wait. True says nothing
  // yet about the rows in the view.
  bool RunSearch(TSearchForm& pWindow, const std::string& pText) {
    pWindow.SetSearchPath(Root());
    pWindow.SetSearchText(pText);
    if (!pWindow.StartSearch()) return false;
    return Pump([&] { return !pWindow.IsSearching(); });
  }

  test::TTempDir fTemp{"kiv-search-presenters"};
};

} // namespace

TEST_F(FileSearchPresenters, ASearchShowsTheColumnsItsFilterTests) {
  const std::vector<TShellColumnId> defaults = {PresentersCol(TViewType::vt_Name), PresentersCol(TViewType::vt_PathWithoutName),
                                                PresentersCol(TViewType::vt_LastChange), PresentersCol(TViewType::vt_Size)};
  // Files written by the test belong to the effective user, so an owner filter with this name
  // finds them. getpwuid returns null for a user ID without an account entry.
  const passwd* account = getpwuid(geteuid());
  ASSERT_TRUE(account);
  // Copied at once, because getpwuid returns static storage that a later account lookup may
  // overwrite.
  const std::string user = account->pw_name;
  // Added lists the columns expected after the default four, in the order in which the query names
  // them.
  struct TCase {
    std::string Query;
    bool Option;
    std::vector<TShellColumnId> Added;
  };
  const std::vector<TCase> cases = {
      {"owner:" + user, true, {PresentersCol(TViewType::vt_Owner)}},
      {"notes attribute:!=H owner:" + user, true, {PresentersCol(TViewType::vt_Attributes), PresentersCol(TViewType::vt_Owner)}},
      // Columns shown already are not added twice; a file-type group is no column of the list.
      {"name:notes size:>5 ext:txt", true, {}},
      {"owner:" + user, false, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Query + (c.Option ? "" : " (option off)"));
    WindowOptions().SetAutoAddColumnsFromSearchFilter(c.Option);
    // A new window for each case, as columns added by one filter would otherwise still be there
    // for the next; the check against the defaults below confirms the clean start.
    TSearchForm window;
    window.show();
    TKivBaseSearchListPresenter& list = *window.ResultList();
    ASSERT_EQ(ShownColumns(list), defaults);
    ASSERT_TRUE(RunSearch(window, c.Query));
    std::vector<TShellColumnId> expected = defaults;
    expected.insert(expected.end(), c.Added.begin(), c.Added.end());
    EXPECT_EQ(ShownColumns(list), expected);
    // The presenter's list and the view's header are separate, so both are checked: the attribute
    // and owner case gives 4 + 2 = 6 columns in each.
    EXPECT_EQ(window.ResultView()->ColumnCount(), static_cast<int>(expected.size()));
    // Hits prove that the filter was understood and applied, not merely that its columns were
    // added.
    EXPECT_TRUE(Pump([&] { return window.ResultView()->GetRootNodeCount() > 0; }));
    // A second run of the same filter keeps them once.
    ASSERT_TRUE(RunSearch(window, c.Query));
    EXPECT_EQ(ShownColumns(list), expected);
    window.close();
  }
}

TEST_F(FileSearchPresenters, AFolderReportedFinishedAddsItsSizeOnce) {
  TFileSearchOptions::Instance()->GetBasicSearchOptions()->SetFilesAndFolders(TFilesFolders::ffFilesAndFolders);
  TSearchForm window;
  window.show();
  ASSERT_TRUE(RunSearch(window, "media"));
  // The two rows are the folder media and the file media-list.txt; the files inside media do not
  // have the word in their names.
  ASSERT_TRUE(Pump([&] { return window.ResultView()->GetRootNodeCount() == 2; }));
  // A found folder has the size of its contents after the run.
  Ref<ISearchResultSummary> summary = window.ResultList()->GetResultSummary();
  EXPECT_EQ(summary->SizeOfItems(TMarkState::ms_All), 5310 + 40);

  // A folder arrives before its size is known, and is told finished once it has it.
  Ref<TResultList> results = window.ResultList()->GetResultList();
  ASSERT_TRUE(results);
  // The test sends the finished notice itself through the list's observable, in place of a running
  // search.
  auto observable = QueryDelegated<IObservable<Ref<IHierarchicalObject>>>(results);
  ASSERT_TRUE(observable);
  struct TCase {
    const char* Folder;
    bool Checked;
  };
  // The running total expected: 5350 at first, 5360 after copy and 5660 after media/clips. The
  // last adds its 300 bytes although media already includes them, since the summary adds up rows
  // and does not look for nesting.
  int64_t found = summary->SizeOfItems(TMarkState::ms_All);
  for (const TCase& c : {TCase{"copy", false}, TCase{"media/clips", true}}) {
    SCOPED_TRACE(c.Folder);
    Ref<IHierarchicalObject> object =
        THierarchicalObject::CreateHierarchicalObjectFromPath(Root() + "/" + c.Folder, TSearchContainer::Instance()->GetSearchRoots(), false);
    Ref<IViewTypeSetter> setter = QueryObject<IViewTypeSetter>(object);
    ASSERT_TRUE(setter);
    // None marks the size as unknown. The row must then count as nothing, which the unchanged
    // total after the addition confirms.
    setter->SetValue(PresentersCol(TViewType::vt_Size), TVariant(static_cast<long long>(TPlainValue::None)));
    Ref<IHierarchicalObject> result(TSearchResultData::Create(object, nullptr, nullptr).Get());
    // Taken before the addition, because the row appears only once the event loop has run.
    const uint32_t rows = window.ResultView()->GetRootNodeCount();
    results->Add(result);
    ASSERT_TRUE(Pump([&] { return window.ResultView()->GetRootNodeCount() == rows + 1; }));
    EXPECT_EQ(summary->SizeOfItems(TMarkState::ms_All), found);
    PVirtualNode node = nullptr;
    ASSERT_TRUE(window.ResultList()->Mapper().TryGetValue(Ref<IMetaDataFormatter>(result), node));
    if (c.Checked) window.ResultView()->SetChecked(node, true);
    // Read after the row is checked but before its size is known, so the later difference is the
    // size alone: 300 for the checked media/clips, nothing for the unchecked copy.
    const int64_t checked = summary->SizeOfItems(TMarkState::ms_Checked);

    const int64_t size = std::string(c.Folder) == "copy" ? 10 : 300;
    // Set on the wrapped object, while the notice names the result around it; the summary has to
    // see the new size through that wrapper. The value comes first, since the notice is what makes
    // the summary read it.
    setter->SetValue(PresentersCol(TViewType::vt_Size), TVariant(static_cast<long long>(size)));
    observable->Notify(result, TElementOperation::tvoFinished);
    ASSERT_TRUE(Pump([&] { return summary->SizeOfItems(TMarkState::ms_All) == found + size; }));
    EXPECT_EQ(summary->SizeOfItems(TMarkState::ms_Checked), checked + (c.Checked ? size : 0));
    // The rows stay as they were: the list is not filled anew.
    PVirtualNode after = nullptr;
    EXPECT_TRUE(window.ResultList()->Mapper().TryGetValue(Ref<IMetaDataFormatter>(result), after));
    // The same node pointer means the row was kept, and with it its check mark; a refill would
    // have created new nodes.
    EXPECT_EQ(after, node);
    EXPECT_EQ(window.ResultView()->GetRootNodeCount(), rows + 1);
    found += size;
  }
  // Its removal takes the size it was counted with.
  window.ResultList()->SetResultList(nullptr);
  EXPECT_EQ(window.ResultList()->GetResultSummary()->SizeOfItems(TMarkState::ms_All), 0);
}

TEST_F(FileSearchPresenters, TheManagerAddsUpTheSummariesOfSeveralSearchTypes) {
  WindowOptions().SetAllowMultipleSearches(true);
  TSearchForm window;
  window.show();
  TFileSearchPresenterManager& manager = *window.PresenterManager();
  // Before any search every counter is 0.
  for (TMarkState state : {TMarkState::ms_All, TMarkState::ms_Checked, TMarkState::ms_Selected}) {
    // An empty set of IDs asks for all presenters, not for none.
    EXPECT_EQ(manager.GetSummaryInformation({})->NumberOfItems(state), 0);
    EXPECT_EQ(manager.GetSummaryInformation({})->SizeOfItems(state), 0);
  }
  window.SearchTypePanel(TSearchIDs::BasicSearch())->SetChecked(true);
  window.SearchTypePanel(TSearchIDs::DuplicatesSearch())->SetChecked(true);
  ASSERT_TRUE(RunSearch(window, "notes"));
  // The duplicate view has one root row, the group, with both notes.txt files below it. Its
  // summary counts the files and not the group, hence 2 items there as well.
  ASSERT_TRUE(Pump([&] { return window.ResultView()->GetRootNodeCount() == 2 && window.DuplicatesView()->GetRootNodeCount() == 1; }));
  Ref<ISearchResultSummary> basic = window.ResultList()->GetResultSummary();
  Ref<ISearchResultSummary> duplicates = window.DuplicatesList()->GetResultSummary();
  ASSERT_EQ(basic->NumberOfItems(TMarkState::ms_All), 2);
  ASSERT_EQ(duplicates->NumberOfItems(TMarkState::ms_All), 2);
  // Only the basic list gets marks, so any checked or selected item in the duplicate total would
  // have leaked from the other list.
  window.ResultView()->SetChecked(window.ResultView()->GetFirst(), true);
  window.ResultView()->SelectAll();

  struct TCase {
    TPresenterIDs IDs;
    int32_t All, Checked, Selected;
    int64_t AllSize;
  };
  const TGUID unknown{0x12345678, 1, 2, {1, 2, 3, 4, 5, 6, 7, 8}};
  // The status bar and the preview are registered too and count nothing; an ID without a
  // presenter neither.
  for (const TCase& c : {TCase{{}, 4, 1, 2, 40}, TCase{{TSearchIDs::BasicSearch()}, 2, 1, 2, 20},
                         TCase{{TSearchIDs::DuplicatesSearch(), unknown}, 2, 0, 0, 20}}) {
    Ref<ISearchResultSummary> total = manager.GetSummaryInformation(c.IDs);
    EXPECT_EQ(total->NumberOfItems(TMarkState::ms_All), c.All);
    EXPECT_EQ(total->NumberOfItems(TMarkState::ms_Checked), c.Checked);
    EXPECT_EQ(total->NumberOfItems(TMarkState::ms_Selected), c.Selected);
    EXPECT_EQ(total->SizeOfItems(TMarkState::ms_All), c.AllSize);
    // Each file has 10 bytes, so the checked size follows from the checked count.
    EXPECT_EQ(total->SizeOfItems(TMarkState::ms_Checked), c.Checked * 10);
  }
}

TEST_F(FileSearchPresenters, AFloodOfHitsReachesTheListInOrderWithTheRemovalsToldAfterThem) {
  TSearchForm window;
  window.show();
  ASSERT_TRUE(RunSearch(window, "notes"));
  ASSERT_TRUE(Pump([&] { return window.ResultView()->GetRootNodeCount() == 2; }));
  Ref<TResultList> results = window.ResultList()->GetResultList();
  ASSERT_TRUE(results);
  // More rows than one refresh takes in: the rest follow in the next turns, in order, and a
  // removal told after its row's addition is not lost.
  constexpr int Count = 6000;
  std::vector<Ref<IHierarchicalObject>> hits;
  // These paths have no files behind them; the hits are made from the path alone.
  for (int i = 0; i < Count; ++i)
    hits.push_back(Ref<IHierarchicalObject>(
        TSearchResultData::Create(THierarchicalObject::CreateHierarchicalObjectFromPath(
                                      Root() + "/hit" + std::to_string(i) + ".txt", TSearchContainer::Instance()->GetSearchRoots(), false),
                                  nullptr, nullptr)
            .Get()));
  for (const Ref<IHierarchicalObject>& hit : hits) results->Add(hit);
  // The last but one is removed, hit5998.txt, so that hit5999.txt must still arrive behind the
  // gap.
  results->Remove(hits[Count - 2]);
  // Two rows of the search plus 6000 hits less the removed one make 6001.
  ASSERT_TRUE(Pump([&] { return window.ResultView()->GetRootNodeCount() == 2 + Count - 1; }));
  std::vector<std::string> names;
  // Walks the rows in view order and skips the two notes.txt rows by their prefix. Sorting by text
  // would put hit10 before hit2, so the comparison below holds only for the order of arrival.
  for (PVirtualNode node = window.ResultView()->GetFirst(); node; node = window.ResultView()->GetNextSibling(node))
    if (std::string name = window.ResultList()->GetCellText(node, 0); name.rfind("hit", 0) == 0) names.push_back(name);
  std::vector<std::string> expected;
  for (int i = 0; i < Count; ++i)
    if (i != Count - 2) expected.push_back("hit" + std::to_string(i) + ".txt");
  EXPECT_EQ(names, expected);
  EXPECT_EQ(window.ResultList()->GetResultSummary()->NumberOfItems(TMarkState::ms_All), 2 + Count - 1);
}

// A picture for people of the columns a filter brings; run by docs/screenshot-search-window.sh.
TEST_F(FileSearchPresenters, Pictures) {
  // An empty reason means that pictures can be taken; the first character tells.
  if (*test::WhyNoPictures()) GTEST_SKIP() << test::WhyNoPictures();
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  const passwd* account = getpwuid(geteuid());
  ASSERT_TRUE(account);
  for (int i = 0; i < 8; ++i) WriteFile(Root() + "/reports/report-" + std::to_string(i) + ".txt", 2000 + i * 997);
  // Needs no resetting here, as SetUp chooses bytes again before each test.
  WindowOptions().SetSizeUnit(TSizeUnit::suAuto);
  TSearchForm window;
  window.resize(1240, 660);
  window.move(20, 20);
  window.show();
  ASSERT_TRUE(RunSearch(window, std::string("ext:txt attribute:!=H owner:") + account->pw_name));
  // The tree now holds eleven .txt files: eight reports, two notes.txt and media-list.txt.
  ASSERT_TRUE(Pump([&] { return window.ResultView()->GetRootNodeCount() >= 10; }));
  window.StatusPresenter()->UpdateAllPanels();
  test::Settle(700);
  EXPECT_TRUE(window.grab().save(QString::fromUtf8(dir) + "/search-window-filter-columns.png"));
}
