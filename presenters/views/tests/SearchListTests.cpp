// The list of a search's results: rows for exactly the list's objects as the search adds and
// removes them from its threads, check boxes whose marks the summary counts, and the summary texts.
#include "presenters/views/tests/ViewsTestSupport.h"

#include "presenters/views/Kiv.Presenter.SearchList.h"
#include "model/Kiv.RaziRovorAzidodovir.Search.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "expressions/Kiv.Expressions.Strings.h"

#include <QPainter>
#include <QPixmap>
#include <QStyleOptionViewItem>
#include "presenters/views/Kiv.ViewModel.AssocSizeArray.h"
#include "presenters/base/Kiv.ViewModel.Resultlist.h"

#include <algorithm>
#include <map>
#include <thread>

using namespace kiv;
using namespace kiv::views_test;
using namespace kiv::scan_test;
using V = TViewType;
using TObject = Ref<IHierarchicalObject>;

namespace {

TShellColumnId Col(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// A result list presenter over its own view, made without a presenter manager. It sorts by name
// and shows names in column 0, so tests can compare Names() with a fixed order. View is declared
// before List and is therefore destroyed after it.
struct TSearchWindow {
  TVirtualStringTreeEx View;
  Ref<TKivBaseSearchListPresenter> List;
  // The provider is built on this same list, so what a test adds here, from whichever thread, is
  // what the presenter gets to show.
  Ref<TResultList> Results = TObservableConcurrentList<TObject>::CreateList();

  TSearchWindow() {
    List = Make<TKivBaseSearchListPresenter>(nullptr, IdOf("SearchResultList"), &View,
                                             Make<TResultListViewModelProvider>(Results, "Search results"));
    List->SetColumns({{Col(V::vt_Name), "Name"}, {Col(V::vt_Size), "Size", 100, true}});
    List->SortBy(Col(V::vt_Name));
  }
  // Dispose comes first, while View is still alive. The queue is then run once so that calls
  // already waiting for the main thread are handled before the members go.
  ~TSearchWindow() {
    List->Dispose();
    TMainThreadQueue::CheckSynchronize();
  }
  // Walks the top-level rows in display order, so the result shows the sorting as well as the
  // content.
  std::vector<std::string> Names() {
    std::vector<std::string> names;
    for (PVirtualNode node = View.GetFirst(); node; node = View.GetNextSibling(node)) names.push_back(List->GetCellText(node, 0));
    return names;
  }
  // Runs the main-thread queue until the rows equal pNames in content and order, or 20 seconds
  // pass. The condition stores each reading in last, which gives the failure message its row
  // count. The result is returned so that callers can stop with ASSERT_TRUE before they use nodes.
  bool Shows(const std::vector<std::string>& pNames) {
    std::vector<std::string> last;
    const bool ok = TMainThreadQueue::PumpUntil([&] { return (last = Names()) == pNames; }, std::chrono::seconds(20));
    if (!ok) ADD_FAILURE() << "shown: " << last.size() << " rows";
    return ok;
  }
};

// Plain sizes appear in the text as bare byte counts, such as "(7000)". A title is put in front
// with a colon, as in "Logs: 1 objects selected (1000)".
std::string Text(ISearchResultSummary& pSummary, TMarkState pState, TFilesFolders pContext, bool pSize, std::string pTitle = {}) {
  return pSummary.GetSummaryText(TSummaryFormatOptions::Create(pState, pContext, pSize, TSizeFormat::Plain(), std::move(pTitle)));
}

class SearchList : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterRoots();
    options = Make<TKIVVedoZaredGlobalOptions>();
    options->AssignToGlobalInstance();
    // Bytes keep the sizes in the texts exact, so they can be compared with the file sizes below.
    options->SetSizeUnit(TSizeUnit::suByte);
    tree.Dir("a");
    tree.File("a/one.log", 1000);
    tree.File("a/two.log", 2000);
    tree.File("a/keep.txt", 50);
    tree.File("three.log", 4000);
    tree.File("empty.log", 0);
  }

  Ref<TKIVVedoZaredGlobalOptions> options;
  TFixtureTree tree;
};

} // namespace

TEST_F(SearchList, ShowsWhatTheSearchFindsAndCountsItInTheSummary) {
  TWindowScan scan(tree.Path() + "/");
  ASSERT_TRUE(scan.PumpUntilFinished());
  // The scan keeps its largest files with their sizes: the search finds those, and an empty file
  // that it finds by path.
  std::map<std::string, TObject> files;
  // The map is keyed by bare file name. This works because no two files of the fixture share a
  // name.
  for (const TObject& entry : TTopFilesViewModelProvider::GetTopSizeList(TObject(scan.Top()))->ToArray())
    files[entry->GetObjectName()] = entry;
  files["empty.log"] = scan.Root->FindElementByPath(tree.At("empty.log"), true, {THierarchicalObjectType::htFile}, nullptr);
  // Cuts "a/one.log" to "one.log". For "three.log" rfind returns npos, and npos + 1 wraps to 0, so
  // the whole name is kept. The lookup may insert into the map, and the main thread leaves the map
  // alone until the searcher thread has been joined.
  auto find = [&](const std::string& pRelative) { return files[pRelative.substr(pRelative.rfind('/') + 1)]; };
  TSearchWindow window;
  // Has to be set before SetResultList, because the presenter takes over the option together with
  // the list.
  options->SetAutoCheckResults(true);
  window.List->SetResultList(window.Results);
  // The summary exists as soon as a list is set, even an empty one.
  EXPECT_EQ(Text(*window.List->GetResultSummary(), TMarkState::ms_All, TFilesFolders::ffFilesOnly, false), "0 files found");

  // The search adds from its own threads; the rows follow in the list's batches.
  std::thread searcher([&] {
    for (const char* name : {"a/one.log", "a/two.log", "three.log", "empty.log"})
      if (TObject found = find(name)) window.Results->Add(found);
  });
  searcher.join();
  ASSERT_TRUE(window.Shows({"empty.log", "one.log", "three.log", "two.log"}));
  Ref<ISearchResultSummary> summary = window.List->GetResultSummary();
  EXPECT_EQ(summary->NumberOfItems(TMarkState::ms_All), 4);
  // An empty file raises the number but not the size.
  EXPECT_EQ(summary->SizeOfItems(TMarkState::ms_All), 7000);
  // 1000 + 2000 + 4000 + 0 bytes. The 50 bytes of keep.txt are missing because the searcher did
  // not add that file.
  EXPECT_EQ(Text(*summary, TMarkState::ms_All, TFilesFolders::ffFilesOnly, true), "4 files found (7000)");
  // New rows started checked, as the option asked when the list was set.
  EXPECT_EQ(summary->NumberOfItems(TMarkState::ms_Checked), 4);

  // Unchecking and selecting change their own counters.
  PVirtualNode first = window.View.GetFirst();
  PVirtualNode second = window.View.GetNextSibling(first);
  // In name order the second row is one.log, so the checked size falls from 7000 to 6000.
  window.View.SetChecked(second, false);
  EXPECT_EQ(summary->NumberOfItems(TMarkState::ms_Checked), 3);
  EXPECT_EQ(summary->SizeOfItems(TMarkState::ms_Checked), 6000);
  window.View.SetSelected(second, true);
  // The row was unchecked just before and still counts as selected, so the two marks are
  // independent. The wording stays plural for one object.
  EXPECT_EQ(Text(*summary, TMarkState::ms_Selected, TFilesFolders::ffFilesAndFolders, true, "Logs"),
            "Logs: 1 objects selected (1000)");

  // A removed result leaves rows and counters.
  window.Results->Remove(find("three.log"));
  // three.log was checked and 4000 bytes long, so the total goes from 7000 to 3000 and the checked
  // count from 3 to 2.
  ASSERT_TRUE(window.Shows({"empty.log", "one.log", "two.log"}));
  EXPECT_EQ(summary->NumberOfItems(TMarkState::ms_All), 3);
  EXPECT_EQ(summary->SizeOfItems(TMarkState::ms_All), 3000);
  EXPECT_EQ(summary->NumberOfItems(TMarkState::ms_Checked), 2);

  // The same list again changes nothing; another list rebuilds with a new summary.
  window.List->SetResultList(window.Results);
  // Compared by identity, since a new summary with equal numbers would leave holders of the old
  // one without updates.
  EXPECT_TRUE(TGenerics::IsSameObject(window.List->GetResultSummary(), summary));
  Ref<TResultList> other = TObservableConcurrentList<TObject>::CreateList();
  other->Add(find("a/keep.txt"));
  options->SetAutoCheckResults(false);
  window.List->SetResultList(other);
  // Read without running the queue first: a list that already has entries gets its rows within
  // SetResultList.
  EXPECT_EQ(window.Names(), std::vector<std::string>{"keep.txt"});
  EXPECT_EQ(window.List->GetResultSummary()->NumberOfItems(TMarkState::ms_All), 1);
  // Automatic checking was switched off before this list was set, so its row starts unchecked.
  EXPECT_EQ(window.List->GetResultSummary()->NumberOfItems(TMarkState::ms_Checked), 0);
  // Reports of the old list no longer reach the view.
  window.Results->Add(find("three.log"));
  // There is no change to wait for, so the test allows a fixed time in which a late batch of the
  // old list could arrive.
  TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(700));
  EXPECT_EQ(window.Names(), std::vector<std::string>{"keep.txt"});

  window.List->SetResultList(nullptr);
  EXPECT_TRUE(window.List->IsEmpty());
}

// Covers the path from the global search event to the sort: the event is raised on another thread,
// and the rows are put in order once the main thread runs its queue. The inner block ends the
// presenter's life before the event is raised a second time.
TEST_F(SearchList, TheEndOfASearchSortsTheRowsAgain) {
  TWindowScan scan(tree.Path() + "/");
  ASSERT_TRUE(scan.PumpUntilFinished());
  {
    TSearchWindow window;
    for (const TObject& entry : TTopFilesViewModelProvider::GetTopSizeList(TObject(scan.Top()))->ToArray())
      window.Results->Add(entry);
    window.List->SetResultList(window.Results);
    ASSERT_TRUE(window.Shows({"keep.txt", "one.log", "three.log", "two.log"}));
    // Out of order (as rows that changed while the search ran); the search's end, told on its
    // own thread, sorts them again.
    window.View.MoveTo(window.View.GetFirst(), window.View.GetLast(), true);
    // The first row, keep.txt, went behind the last one. This proves the order is really broken
    // before the event is raised.
    ASSERT_EQ(window.Names(), (std::vector<std::string>{"one.log", "three.log", "two.log", "keep.txt"}));
    // The thread is joined at once, so the event has been raised by the time Shows starts to run
    // the main-thread queue.
    std::thread([] { TSearchContainer::Instance()->GetOnStateChanged().Invoke(nullptr, TSearchState::ssFinished); }).join();
    EXPECT_TRUE(window.Shows({"keep.txt", "one.log", "three.log", "two.log"}));
  }
  // A presenter that is gone hears no more of the searches.
  TSearchContainer::Instance()->GetOnStateChanged().Invoke(nullptr, TSearchState::ssFinished);
  // Nothing is compared here. The step passes if the event and the queue run without reaching into
  // the destroyed window.
  TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(50));
}

// Drives the counters of a summary directly, with no list or presenter behind it. The identifier
// is a default one because no step here looks up a search.
TEST_F(SearchList, SummaryTextsAndCounters) {
  TSearchResultSummary summary(TGUID{});
  struct TCase {
    TMarkState State;
    TFilesFolders Context;
    const char* Expected;
  };
  // Raising the checked counter leaves the total at 0, as the first case shows. The size of 1234
  // also brings in the thousands separator.
  summary.InterlockedIncrementNumberOfItems(TMarkState::ms_Checked, 1234);
  for (const TCase& test : {TCase{TMarkState::ms_All, TFilesFolders::ffFoldersOnly, "0 folders found"},
                            TCase{TMarkState::ms_Checked, TFilesFolders::ffFilesOnly, "1,234 files checked"},
                            TCase{TMarkState::ms_Selected, TFilesFolders::ffFilesAndFolders, "0 objects selected"}})
    EXPECT_EQ(Text(summary, test.State, test.Context, false), test.Expected);
  summary.InterlockedIncrementSizeOfItems(TMarkState::ms_All, 5);
  // A removal is booked as a negative amount: 5 - 5 gives 0.
  summary.InterlockedIncrementSizeOfItems(TMarkState::ms_All, -5);
  EXPECT_EQ(summary.SizeOfItems(TMarkState::ms_All), 0);
  // Written as try and catch because the message is compared too, which EXPECT_THROW would not do.
  try {
    summary.NumberOfItems(TMarkState::ms_UnChecked);
    ADD_FAILURE() << "no exception";
  } catch (const ENotImplemented& e) {
    EXPECT_STREQ(e.what(), "TSearchResultSummary.NumberOfItems not implemented for this mark state.");
  }
  // Changing a counter is refused for such a state just as reading one is.
  EXPECT_THROW(summary.InterlockedIncrementSizeOfItems(TMarkState::ms_UnSelected, 1), ENotImplemented);
}


// The counters are filled by hand and deliberately differ from what rows would give. A checked
// count of 1 can then come from the summary alone, as nothing in the results was checked.
TEST_F(SearchList, TheSearchProviderCountsFromTheSummaryAndTellsAMissingSearch) {
  TWindowScan scan(tree.Path() + "/");
  ASSERT_TRUE(scan.PumpUntilFinished());
  Ref<TResultList> results = TObservableConcurrentList<TObject>::CreateList();
  for (const TObject& entry : TTopFilesViewModelProvider::GetTopSizeList(TObject(scan.Top()))->ToArray()) results->Add(entry);
  TGUID unknown;
  // A valid identifier that no search in this program was started with, which leads to the error
  // text below.
  ASSERT_TRUE(TGUID::TryParse("{6B0D3F52-52C1-4C0B-9E5A-1D1B6E0C7A11}", unknown));
  auto summary = Make<TSearchResultSummary>(unknown);
  summary->InterlockedIncrementNumberOfItems(TMarkState::ms_All, 4);
  summary->InterlockedIncrementNumberOfItems(TMarkState::ms_Checked, 1);
  auto provider = Make<TSearchViewModelProvider>(results, "Found", Ref<ISearchResultSummary>(summary));
  struct TCase {
    TMarkState State;
    int64_t Count;
  } cases[] = {{TMarkState::ms_All, 4}, {TMarkState::ms_Checked, 1}, {TMarkState::ms_Selected, 0}, {TMarkState::ms_UnChecked, 4}};
  for (const TCase& c : cases) {
    TRecursionLevel level;
    level.MarkState = c.State;
    // Starts as true so that the check below proves GetObjectCount has written it.
    bool flag = true;
    EXPECT_EQ(provider->GetObjectCount(nullptr, level, flag), c.Count) << int(c.State);
    EXPECT_FALSE(flag);
  }
  EXPECT_EQ(provider->GetSubTitle(TMarkState::ms_All), "Found");
  // No search is registered under the summary's identifier.
  EXPECT_EQ(provider->GetTitle(TMarkState::ms_UnSpecified),
            "Found The search could not be processed. Please ensure that the search has been completed before starting the export.");
  // A mark state's title is the summary's text of it.
  const std::string checked = provider->GetTitle(TMarkState::ms_Checked);
  // rfind with start 0 looks at the beginning only, so this tests for the prefix "Found".
  EXPECT_EQ(checked.rfind("Found", 0), 0u) << checked;
  EXPECT_NE(checked, provider->GetTitle(TMarkState::ms_UnSpecified));
  // Without a sort column every row is equal, in both orders.
  std::vector<Ref<IMetaDataFormatter>> rows;
  for (const Ref<IMetaDataFormatter>& row : provider->ComputeViewModel(nullptr)->GetEnumerator()) rows.push_back(row);
  ASSERT_EQ(rows.size(), 4u);
  provider->SetSorting(TShellColumns::Invalid(), 1);
  EXPECT_EQ(provider->Compare(rows[0], rows[1]), 0);
  provider->SetSorting(Col(V::vt_Size), 1);
  // The four sizes, 50, 1000, 2000 and 4000, all differ, so no pair of rows may compare as equal.
  EXPECT_NE(provider->Compare(rows[0], rows[1]), 0);
  // Only groups of duplicates are bold.
  TCustomStyleSettings style;
  // Bold is put in beforehand, so the check shows that GetCellStyle takes it out of a style that
  // already has it.
  style.FontStyle.Include(TFontStyle::fsBold);
  provider->GetCellStyle(rows[0], Col(V::vt_Name), nullptr, style);
  EXPECT_FALSE(style.FontStyle.Contains(TFontStyle::fsBold));
}

// The steps build on each other's marks: the return values count rows that changed, not rows that
// matched, so each expected number depends on the state the calls before it left behind.
TEST_F(SearchList, RowsAnExpressionMatchesAreLockedOrChecked) {
  TWindowScan scan(tree.Path() + "/");
  ASSERT_TRUE(scan.PumpUntilFinished());
  TSearchWindow window;
  options->SetAutoCheckResults(false);
  window.List->SetResultList(window.Results);
  for (const TObject& entry : TTopFilesViewModelProvider::GetTopSizeList(TObject(scan.Top()))->ToArray())
    window.Results->Add(entry);
  ASSERT_TRUE(window.Shows({"keep.txt", "one.log", "three.log", "two.log"}));
  auto logs = Ref<IExpression>(Make<TStringExpression>(
      TStringExpressionParameters::Create("*.log", TStringOperator::Matches, Col(V::vt_Name), false, false, false)));
  Ref<ISearchResultSummary> summary = window.List->GetResultSummary();
  // "*.log" fits three of the four rows; keep.txt stays unchecked. The last argument is false to
  // check rows and true to uncheck them.
  EXPECT_EQ(window.List->CheckAllMatching(logs, TMarkState::ms_All, false), 3);
  EXPECT_EQ(summary->NumberOfItems(TMarkState::ms_Checked), 3);
  EXPECT_EQ(window.List->CheckAllMatching(logs, TMarkState::ms_All, false), 0) << "nothing left to change";
  // Locking unchecks and disables; locked rows stay unchecked when checked by expression again.
  auto one = Ref<IExpression>(Make<TStringExpression>(
      TStringExpressionParameters::Create("one.log", TStringOperator::Equals, Col(V::vt_Name), false, false, false)));
  // one.log was checked, so locking it also lowers the checked count from 3 to 2.
  EXPECT_EQ(window.List->LockAllMatching(one, TMarkState::ms_All, true), 1);
  EXPECT_EQ(summary->NumberOfItems(TMarkState::ms_Checked), 2);
  // one.log also matches but is already unchecked, so two rows change.
  EXPECT_EQ(window.List->CheckAllMatching(logs, TMarkState::ms_All, true), 2);
  EXPECT_EQ(window.List->CheckAllMatching(logs, TMarkState::ms_All, false), 2) << "the locked row stays out";
  // In name order the locked row comes second, after keep.txt.
  PVirtualNode locked = window.View.GetNextSibling(window.View.GetFirst());
  EXPECT_EQ(window.List->GetCellText(locked, 0), "one.log");
  EXPECT_EQ(locked->CheckState, TCheckState::csUncheckedDisabled);
  // Unlocking makes it an ordinary unchecked row.
  EXPECT_EQ(window.List->LockAllMatching(one, TMarkState::ms_All, false), 1);
  // The check mark one.log had before it was locked does not come back.
  EXPECT_EQ(locked->CheckState, TCheckState::csUncheckedNormal);
  // Without a registered search no cell is drawn with marks: the control paints it.
  QPixmap canvas(10, 10);
  // Declared after the pixmap so that the painter is destroyed first; a QPainter must end before
  // its paint device goes.
  QPainter painter(&canvas);
  EXPECT_FALSE(window.View.OnDrawText(&painter, locked, 0, QRect(0, 0, 10, 10), QStyleOptionViewItem()));
  window.List->SetHighlighting(THighlight::hlNone);
  EXPECT_EQ(window.List->GetHighlighting(), THighlight::hlNone);
}
