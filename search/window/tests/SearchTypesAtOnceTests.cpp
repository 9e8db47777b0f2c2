// Several search types at once: with the option on, Start runs every ticked type in one run and
// Stop ends them all; with it off, Start and Stop act on the shown type alone, so another type's
// search runs on. "Activate this search only" leaves one type ticked and shows it.
#include "testsupport/Kiv.Test.Search.h"
#include "search/window/tests/SearchWindowTestSupport.h"

#include "ui/controls/Kiv.UI.NavigationPanel.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "options/Search.Options.h"
#include "search/window/Search.Window.h"

#include <QAction>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>

using namespace kiv;
using namespace kiv::search_test;

namespace {

// Each test gets its own folder with two files of equal name and size, which make one duplicate
// group, and a third file that the text "alpha" does not match.
class SearchTypesAtOnce : public ::testing::Test {
protected:
  void SetUp() override {
    PrepareDuplicateSearchOptions();
    TFileSearchOptions::Instance()->GetDuplicateSearchOptions()->SetExpressionTree(nullptr);
    WriteFile(Root() + "/one/alpha.txt", 100);
    WriteFile(Root() + "/two/alpha.txt", 100);
    WriteFile(Root() + "/beta.log", 50);
  }
  // The option is shared by the process. Tests that expect one type at a time do not set it
  // themselves, so it has to be off again here.
  void TearDown() override { WindowOptions().SetAllowMultipleSearches(false); }
  std::string Root() { return fTemp.Path(); }
  // Enough files that a search still runs when the test acts on it.
  void WriteManyFiles() {
    // Spreads the files over 40 folders, 150 in each: number 41 becomes deep/d1/f41.dat. The text
    // "dat" matches them all.
    for (int i = 0; i < 6000; ++i) WriteFile(Root() + "/deep/d" + std::to_string(i % 40) + "/f" + std::to_string(i) + ".dat", 1);
  }
  static void Tick(TSearchForm& pWindow, bool pBasic, bool pDuplicates) {
    pWindow.SearchTypePanel(TSearchIDs::BasicSearch())->SetChecked(pBasic);
    pWindow.SearchTypePanel(TSearchIDs::DuplicatesSearch())->SetChecked(pDuplicates);
  }

  test::TTempDir fTemp{"kiv-search-types"};
};

} // namespace

TEST_F(SearchTypesAtOnce, StartRunsEveryTickedTypeInOneRunWhenSeveralMayRun) {
  WindowOptions().SetAllowMultipleSearches(true);
  TSearchForm window;
  window.show();
  window.SetSearchPath(Root());
  window.SetSearchText("alpha");
  Tick(window, true, true);
  ASSERT_TRUE(window.StartSearch());
  // Waits for the rows as well as for the end of the search. One root node is one group of
  // duplicates; its two files are its children.
  ASSERT_TRUE(Pump([&] { return !window.IsSearching() && window.DuplicatesView()->GetRootNodeCount() == 1; }));
  ASSERT_TRUE(Pump([&] { return ResultNames(window) == std::vector<std::string>{"alpha.txt", "alpha.txt"}; }));
  EXPECT_EQ(window.DuplicatesView()->RootNode()->Children.front()->Children.size(), 2u);
  EXPECT_EQ(TFileSearchOptions::Instance()->GetActiveSearchIDs(),
            (TPresenterIDs{TSearchIDs::BasicSearch(), TSearchIDs::DuplicatesSearch()}));
  // Both types hold the same search object, which is the proof of a single run. With one type at a
  // time the two objects differ.
  EXPECT_EQ(TSearchContainer::Instance()->GetSearch(TSearchIDs::BasicSearch()).Get(),
            TSearchContainer::Instance()->GetSearch(TSearchIDs::DuplicatesSearch()).Get());

  // An unticked type neither runs nor keeps the results of the last run.
  Tick(window, false, true);
  ASSERT_TRUE(window.StartSearch());
  ASSERT_TRUE(Pump([&] { return !window.IsSearching() && window.DuplicatesView()->GetRootNodeCount() == 1; }));
  EXPECT_TRUE(ResultNames(window).empty());
  EXPECT_FALSE(TSearchContainer::Instance()->GetSearch(TSearchIDs::BasicSearch()));

  // Nothing ticked: nothing starts.
  Tick(window, false, false);
  // Needed only for the refusal and unset straight after it, as this fixture does not restore the
  // presentation in TearDown.
  auto presentation = Make<TRecordingPresentation>();
  TDialog::SetPresentation(Ref<IDialogPresentation>(presentation.Get()));
  EXPECT_FALSE(window.StartSearch());
  TDialog::SetPresentation(nullptr);
  EXPECT_TRUE(presentation->AnyContains("No search type has been selected."));
}

TEST_F(SearchTypesAtOnce, WithOneTypeAtATimeStopEndsOnlyTheShownTypesSearch) {
  WriteManyFiles();
  TSearchForm window;
  window.show();
  window.SetSearchPath(Root());
  window.SetSearchText("dat");
  ASSERT_TRUE(window.StartSearch());
  // The duplicate page may start its own search while the basic search runs.
  window.ShowDuplicatesSearch();
  // The search runs on its own and may already be over on a fast machine. The rest would then
  // prove nothing, so the test is skipped and not failed.
  if (!window.IsSearchTypeSearching(TSearchIDs::BasicSearch())) GTEST_SKIP() << "the search ended before it could be stopped";
  EXPECT_TRUE(window.CanStartSearch());
  // Brings the action's enabled state up to date before it is compared, without waiting for the
  // event loop to do so.
  window.UpdateActions();
  EXPECT_TRUE(window.Action("StartSearchAction")->isEnabled());
  // Two types run at once, each its own search; Stop on the duplicate page ends only its own.
  window.SetSearchText({});
  ASSERT_TRUE(window.StartSearch());
  EXPECT_TRUE(window.IsSearchTypeSearching(TSearchIDs::DuplicatesSearch()));
  EXPECT_NE(TSearchContainer::Instance()->GetSearch(TSearchIDs::BasicSearch()).Get(),
            TSearchContainer::Instance()->GetSearch(TSearchIDs::DuplicatesSearch()).Get());
  window.StopSearch();
  EXPECT_TRUE(window.IsSearchTypeSearching(TSearchIDs::BasicSearch()));
  // Stopping only asks the search to end, so the test has to keep events running until it has.
  ASSERT_TRUE(Pump([&] { return !window.IsSearchTypeSearching(TSearchIDs::DuplicatesSearch()); }));
  window.ShowDuplicatesSearch(false);
  // The basic search may have finished by itself in the meantime. What Stop does on the duplicate
  // page has been checked by then, so the test ends here as passed.
  if (!window.IsSearchTypeSearching(TSearchIDs::BasicSearch())) return;
  // The same question gave true on the duplicate page. Back on the page whose type is running,
  // Start is not offered.
  EXPECT_FALSE(window.CanStartSearch());
  window.StopSearch();
  ASSERT_TRUE(Pump([&] { return !window.IsSearching(); }));
  EXPECT_EQ(TSearchContainer::Instance()->GetSearch(TSearchIDs::BasicSearch())->GetState(), TSearchState::ssFinished);
  EXPECT_TRUE(window.CanStartSearch());
}

TEST_F(SearchTypesAtOnce, WithSeveralAtOnceStopEndsThemAllFromAnyPage) {
  WriteManyFiles();
  WindowOptions().SetAllowMultipleSearches(true);
  TSearchForm window;
  window.show();
  window.SetSearchPath(Root());
  window.SetSearchText("dat");
  Tick(window, true, true);
  ASSERT_TRUE(window.StartSearch());
  window.ShowDuplicatesSearch();
  if (!window.IsSearching()) GTEST_SKIP() << "the search ended before it could be stopped";
  // While any runs, Start is not offered, on no page.
  EXPECT_FALSE(window.CanStartSearch());
  // Called from the duplicate page, yet the basic type must end too: with several at once, the
  // shown page does not limit what Stop reaches.
  window.StopSearch();
  ASSERT_TRUE(Pump([&] { return !window.IsSearching(); }));
  EXPECT_FALSE(window.IsSearchTypeSearching(TSearchIDs::BasicSearch()));
  EXPECT_FALSE(window.IsSearchTypeSearching(TSearchIDs::DuplicatesSearch()));
  EXPECT_TRUE(window.CanStartSearch());
}

TEST_F(SearchTypesAtOnce, ActivateThisSearchOnlyIsOfferedWithSeveralAtOnce) {
  TSearchForm window;
  window.show();
  QAction* only = window.Action("ActivateOnlyThisSearchAction");
  ASSERT_TRUE(only);
  // The checks run inside the callback, while the menu is built for that type. The action is one
  // object for all uses, so its visibility has to be read at that moment.
  window.ShowSearchTypeMenu(TSearchIDs::DuplicatesSearch(), {}, [&](QMenu&) { EXPECT_FALSE(only->isVisible()); });

  WindowOptions().SetAllowMultipleSearches(true);
  Tick(window, true, true);
  window.ShowSearchTypeMenu(TSearchIDs::DuplicatesSearch(), {}, [&](QMenu& pMenu) {
    EXPECT_TRUE(only->isVisible());
    EXPECT_TRUE(pMenu.actions().contains(only));
    only->trigger();
  });
  EXPECT_FALSE(window.GetSearchTypeEnabled(TSearchIDs::BasicSearch()));
  EXPECT_TRUE(window.GetSearchTypeEnabled(TSearchIDs::DuplicatesSearch()));
  // The window was not switched to the duplicate page beforehand, so it is the action that shows
  // it, besides unticking the basic type.
  EXPECT_EQ(window.ShownSearchType(), TSearchIDs::DuplicatesSearch());
}

TEST_F(SearchTypesAtOnce, TheOptionsChooseBetweenOneTypeAtATimeAndEveryTickedType) {
  TSearchForm window;
  window.show();
  // Starts from the option being off, and each round switches it over. In the first round combined
  // is true, so the dialog must open with the individual button checked; in the second it is the
  // other way round.
  for (const bool combined : {true, false}) {
    // Set up before ShowOptions, because that call returns only when the dialog has closed, and
    // the closing is done in here.
    WhenShown([&](TSearchOptionsForm& pDialog) {
      auto* individualButton = pDialog.findChild<QRadioButton*>("IndividualSearchesRadioButton");
      auto* combinedButton = pDialog.findChild<QRadioButton*>("CombinedSearchesRadioButton");
      ASSERT_TRUE(individualButton && combinedButton);
      // The buttons show the option as it stands.
      EXPECT_EQ(combinedButton->isChecked(), !combined);
      EXPECT_EQ(individualButton->isChecked(), combined);
      (combined ? combinedButton : individualButton)->setChecked(true);
      pDialog.OKBtn()->click();
    });
    EXPECT_TRUE(window.ShowOptions("SearchGeneralTabSheet"));
    EXPECT_EQ(WindowOptions().GetAllowMultipleSearches(), combined);
    EXPECT_EQ(TSearchForm::AllowsMultipleSearches(), combined);
  }
}
