// The search window's ribbon over a real folder: its command table, buttons that run the window's
// commands (a search started from the ribbon fills the list), commands hidden until their action
// exists, the context tabs of the search type shown, and the search settings on the form: files
// and folders, options written into an options object and read back, and the reset.
#include "testsupport/Kiv.Test.Search.h"
#include "search/window/tests/SearchWindowTestSupport.h"

#include "lib/core/Kiv.Localization.h"
#include "presenters/views/Kiv.Presenter.SearchList.h"
#include "testsupport/Kiv.Test.DialogRecorder.h"
#include "testsupport/Kiv.Test.Pictures.h"
#include "ui/frames/search/Kiv.UI.CustomStyleDropdown.h"
#include "ui/controls/Kiv.UI.NavigationPanel.h"
#include "ui/frames/search/Kiv.UI.PathSelectionPanel.h"
#include "ui/ribbon/Kiv.UI.Ribbon.Markup.h"
#include "ui/ribbon/Kiv.UI.Ribbon.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "search/window/Search.Window.Ribbon.h"
#include "search/window/Search.Window.h"

#include <QAbstractButton>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QGuiApplication>
#include <QScreen>
#include <QTabBar>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include <spawn.h>
#include <sys/wait.h>

extern char** environ;

using namespace kiv;
using namespace kiv::search_test;

namespace {

class SearchRibbon : public ::testing::Test {
protected:
  void SetUp() override {
    PrepareSearchWindowOptions();
    Ref<TFileSearchOptions> options = TFileSearchOptions::Instance();
    options->GetBasicSearchOptions()->SetFilesAndFolders(TFilesFolders::ffFilesOnly);
    options->GetBasicSearchOptions()->SetTopmostMatchesOnly(false);
    WriteFile(Root() + "/disc.iso", 3000);
    WriteFile(Root() + "/media/film.iso", 5000);
    WriteFile(Root() + "/media/notes.txt", 10);
    WriteFile(Root() + "/isos/old.iso", 7000);
    fPresentation = Make<kiv::testing::TRecordingPresentation>();
    TDialog::SetPresentation(Ref<IDialogPresentation>(fPresentation.Get()));
  }
  void TearDown() override { TDialog::SetPresentation(nullptr); }
  std::string Root() { return fTemp.Path(); }

  static TKivRibbon& Ribbon(TSearchForm& pWindow) {
    TSearchWindowRibbon* installed = TSearchWindowRibbon::Of(pWindow);
    EXPECT_TRUE(installed && installed->Ribbon());
    return *installed->Ribbon();
  }
  static int32_t ID(const std::string& pName) {
    TRibbonMarkupElement element;
    EXPECT_TRUE(SearchRibbonMarkup().TryGetItemByName(pName, element)) << pName;
    return element.ID;
  }
  static bool TabShown(TSearchForm& pWindow, const std::string& pTab) {
    const std::vector<int32_t> tabs = Ribbon(pWindow).VisibleTabs();
    return std::ranges::find(tabs, ID(pTab)) != tabs.end();
  }
  std::vector<std::string> Names(TSearchForm& pWindow) { return ResultNames(pWindow); }
  // Clicks the ribbon's own button of the command and waits for the search it may start.
  void Click(TSearchForm& pWindow, const std::string& pCommand) {
    auto* button = qobject_cast<QAbstractButton*>(Ribbon(pWindow).CommandWidget(ID(pCommand)));
    ASSERT_TRUE(button) << pCommand;
    ASSERT_TRUE(button->isVisible()) << pCommand;
    button->click();
    ASSERT_TRUE(Pump([&] { return !pWindow.IsSearching(); }));
  }

  test::TTempDir fTemp{"kiv-search-ribbon"};
  Ref<kiv::testing::TRecordingPresentation> fPresentation;
};

} // namespace

TEST_F(SearchRibbon, TheTableHoldsEachIdentifierOnceAndTheRibbonLoadsItsLayout) {
  TRibbonMarkupElementList* table = TRibbonMarkupElementList::LookupListByResourceName("search");
  ASSERT_EQ(table, &SearchRibbonMarkup());
  EXPECT_EQ(table->Items().size(), 253u);
  std::set<int32_t> ids;
  for (const TRibbonMarkupElement& e : table->Items()) {
    EXPECT_TRUE(ids.insert(e.ID).second) << e.ID;
    EXPECT_GE(e.ID, 2);
    EXPECT_LE(e.ID, 270);
    for (int32_t resource : {e.LabelTitleResourceID, e.LabelDescriptionResourceID, e.TooltipTitleResourceID,
                             e.TooltipDescriptionResourceID})
      EXPECT_EQ(resource, -1) << e.Name;
  }
  EXPECT_FALSE(ids.contains(129));
  EXPECT_FALSE(ids.contains(183));
  EXPECT_EQ(table->GetMaxCommandId(), 270);
  const std::pair<int32_t, const char*> rows[] = {{3, "HomeTab"},       {20, "ViewTab"},       {82, "HelpTab"},
                                                  {122, "ToolsTab"},    {89, "WhatsNewAction"}, {258, "CmdFilesCopy"},
                                                  {5, "StartSearchAction"}, {270, "CmdFilesOperationsMore"}};
  for (const auto& [id, name] : rows) {
    TRibbonMarkupElement element;
    ASSERT_TRUE(table->TryGetItem(id, element)) << id;
    EXPECT_EQ(element.Name, name);
  }

  TSearchForm window;
  window.show();
  TKivRibbon& ribbon = Ribbon(window);
  EXPECT_EQ(ribbon.ResourceName(), "SEARCH");
  for (const char* tab : {"HomeTab", "ViewTab", "ToolsTab"}) EXPECT_TRUE(TabShown(window, tab)) << tab;
}

// Every command of the window and of its result lists that the ribbon names runs that command.
TEST_F(SearchRibbon, RibbonCommandsRunTheWindowsActions) {
  TSearchForm window;
  window.show();
  ASSERT_TRUE(Pump([&] { return window.isVisible(); }));
  TKivRibbon& ribbon = Ribbon(window);
  const std::pair<const char*, const char*> bound[] = {
      {"StartSearchAction", "StartSearchAction"},   {"StopSearchAction", "StopSearchAction"},
      {"ShowOptionsAction", "ShowOptionsAction"},   {"SelectAllAction", "SelectAllAction"},
      {"ShellCopyAction", "ShellCopyAction"},       {"VirtualStringTreeCheckAllAction", "VirtualStringTreeCheckAllAction"},
      {"UnCheckFilesInThisFolderAction", "UncheckFilesInThisFolderAction"},
      {"LockFilesInFolderAction", "LockFilesInThisFolderAction"},
      {"CmdFilesCopy", "CmdFilesCopyAction"},        {"CmdFilesOperations", "FileOperationsAction"},
      {"DeleteCheckedFilesAction", "DeleteCheckedFilesAction"},
      {"DuplicatesEnsureUncheckedInGroupAction", "DuplicatesEnsureOneUncheckedAction"},
      {"DuplicatesCheckAllButNewestAction", "DuplicatesCheckAllButNewestAction"},
      {"ResetSearchOptionsAction", "ResetSearchOptionsAction"},
      {"UnitMBAction", "UnitMBAction"},             {"SortByCheckstatesAction", "SortByCheckstatesAction"}};
  for (const auto& [command, action] : bound) {
    TKivRibbonCommand* c = ribbon.Command(ID(command));
    ASSERT_TRUE(c) << command;
    EXPECT_EQ(c->Action, window.Action(action)) << command;
    EXPECT_TRUE(c->Action) << command;
  }

  // Start on the Home tab searches the ticked path for the text; the list fills.
  window.SetSearchPath(Root());
  window.SetSearchText("iso");
  ribbon.SelectTab(ID("HomeTab"));
  Click(window, "StartSearchAction");
  const std::vector<std::string> found{"disc.iso", "film.iso", "old.iso"};
  ASSERT_TRUE(Pump([&] { return Names(window) == found; })) << Names(window).size();

  // Select all from the ribbon selects every row; the check drop-down's action checks them all.
  window.UpdateActions();
  Click(window, "SelectAllAction");
  EXPECT_EQ(window.ResultView()->SelectedCount(), 3u);
  ribbon.Command(ID("VirtualStringTreeCheckAllAction"))->Action->trigger();
  EXPECT_EQ(window.ResultList()->GetResultSummary()->NumberOfItems(TMarkState::ms_Checked), 3);
}

// A command the window has no action for is hidden, with its group and tab; once another part of
// the program adds the action to the window it shows and runs it.
TEST_F(SearchRibbon, ACommandAppearsOnceItsActionExists) {
  TSearchForm window;
  window.show();
  ASSERT_TRUE(Pump([&] { return window.isVisible(); }));
  TKivRibbon& ribbon = Ribbon(window);
  EXPECT_FALSE(ribbon.IsCommandShown(ID("HelpContentsAction")));
  EXPECT_FALSE(TabShown(window, "HelpTab"));
  EXPECT_FALSE(ribbon.IsCommandShown(ID("CheckForUpdateAction")));

  int runs = 0;
  auto* help = new QAction("&Contents", &window);
  help->setObjectName("HelpContentsAction");
  QObject::connect(help, &QAction::triggered, [&runs] { ++runs; });
  ASSERT_TRUE(Pump([&] { return ribbon.IsCommandShown(ID("HelpContentsAction")); }));
  EXPECT_TRUE(TabShown(window, "HelpTab"));
  ribbon.SelectTab(ID("HelpTab"));
  Click(window, "HelpContentsAction");
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(ribbon.IsCommandShown(ID("CheckForUpdateAction")));
}

// The window, its ribbon, the search types and either page fit a screen 1280 pixels wide.
TEST_F(SearchRibbon, TheWindowFitsASmallScreen) {
  TSearchForm window;
  for (bool duplicates : {false, true}) {
    window.ShowDuplicatesSearch(duplicates);
    window.show();
    EXPECT_LE(window.minimumSizeHint().width(), 1280) << duplicates;
    EXPECT_LE(window.minimumSizeHint().height(), 700) << duplicates;
  }
}

// A new user-interface language reaches the ribbon (its tabs, groups and buttons are the window's
// actions), the window's caption and its buttons; back to English, the English texts return.
TEST_F(SearchRibbon, TheRibbonFollowsTheLanguage) {
  const std::string folder = Root() + "/locale";
  fs::create_directories(folder + "/de/LC_MESSAGES");
  {
    std::ofstream po(folder + "/de.po");
    po << "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
    for (const auto& [english, german] : {std::pair{"Home", "Start"}, {"&Start", "&Suchen"}, {"File Search", "Dateisuche"},
                                          {"Search", "Suche"}, {"&Clear", "&Leeren"}})
      po << "msgid \"" << english << "\"\nmsgstr \"" << german << "\"\n\n";
  }
  const std::string mo = folder + "/de/LC_MESSAGES/default.mo";
  const std::string po = folder + "/de.po";
  std::vector<char*> argv{const_cast<char*>("msgfmt"), const_cast<char*>("-o"), const_cast<char*>(mo.c_str()),
                          const_cast<char*>(po.c_str()), nullptr};
  pid_t pid = 0;
  ASSERT_EQ(posix_spawnp(&pid, "msgfmt", nullptr, nullptr, argv.data(), environ), 0) << "gettext is missing";
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string savedFolder = TLocalization::GetCatalogueFolder();
  TLocalization::SetCatalogueFolder(folder);

  TSearchForm window;
  window.show();
  TKivRibbon& ribbon = Ribbon(window);
  auto tabText = [&](const char* pTab) {
    for (int i = 0; i < ribbon.TabBar()->count(); ++i)
      if (ribbon.TabBar()->tabData(i).toInt() == ID(pTab)) return ribbon.TabBar()->tabText(i).toStdString();
    return std::string();
  };
  auto startText = [&] {
    return qobject_cast<QAbstractButton*>(ribbon.CommandWidget(ID("StartSearchAction")))->text().toStdString();
  };
  ASSERT_EQ(tabText("HomeTab"), "Home");
  ASSERT_EQ(startText(), "Start");
  TLocalization::SetCurrentLanguage("de");
  const bool german = TLocalization::GetCurrentLanguage() == "de";
  if (german) {
    EXPECT_EQ(tabText("HomeTab"), "Start");
    EXPECT_EQ(startText(), "Suchen");
    EXPECT_EQ(window.windowTitle().toStdString(), "Vastmere - Dateisuche");
    EXPECT_EQ(window.findChild<QAbstractButton*>("ClearButton")->text().toStdString(), "&Leeren");
  }
  TLocalization::SetCurrentLanguage("en");
  TLocalization::SetCatalogueFolder(savedFolder);
  ASSERT_TRUE(german);
  EXPECT_EQ(tabText("HomeTab"), "Home");
  EXPECT_EQ(startText(), "Start");
  EXPECT_EQ(window.windowTitle().toStdString(), "Vastmere - File Search");
}

// The basic search shows its own context tabs, the duplicate search its own, never both.
TEST_F(SearchRibbon, TheContextTabsFollowTheSearchTypeShown) {
  TSearchForm window;
  window.show();
  TKivRibbon& ribbon = Ribbon(window);
  struct TCase {
    bool Duplicates;
    std::vector<const char*> Shown, Hidden;
    uint32_t ModeSet, ModeCleared;
  };
  const TCase cases[] = {
      {false, {"ConTabBasicSearch", "ConTabOperations"}, {"ConTabDuplicateFiles", "ConTabOperationsDuplicates", "ConTabCustomSearch"},
       cSearchRibbonOtherSearchMode, cSearchRibbonDuplicatesMode},
      {true, {"ConTabDuplicateFiles", "ConTabOperationsDuplicates"}, {"ConTabBasicSearch", "ConTabOperations", "ConTabCustomSearch"},
       cSearchRibbonDuplicatesMode, cSearchRibbonOtherSearchMode},
      {false, {"ConTabBasicSearch", "ConTabOperations"}, {"ConTabDuplicateFiles", "ConTabOperationsDuplicates"},
       cSearchRibbonOtherSearchMode, cSearchRibbonDuplicatesMode}};
  for (const TCase& c : cases) {
    window.ShowDuplicatesSearch(c.Duplicates);
    for (const char* tab : c.Shown) EXPECT_TRUE(TabShown(window, tab)) << tab << " " << c.Duplicates;
    for (const char* tab : c.Hidden) EXPECT_FALSE(TabShown(window, tab)) << tab << " " << c.Duplicates;
    EXPECT_TRUE(ribbon.ApplicationModes() & c.ModeSet);
    EXPECT_FALSE(ribbon.ApplicationModes() & c.ModeCleared);
  }
  // The duplicate mode buttons of its tab switch the page's own mode box.
  window.ShowDuplicatesSearch(true);
  ribbon.SelectTab(ID("ConTabDuplicateFiles"));
  Click(window, "DuplicateFoldersModeAction");
  EXPECT_EQ(window.DuplicatesModeBox()->currentIndex(), 1);
  EXPECT_TRUE(window.Action("DuplicateFoldersModeAction")->isChecked());
  Click(window, "DuplicateFilesModeAction");
  EXPECT_EQ(window.DuplicatesModeBox()->currentIndex(), 0);
}

// The Operations tab names its check and uncheck commands once each: they sit in a "Check" and an
// "Uncheck" drop-down, whose items read the same ("All folders", the focused folder).
TEST_F(SearchRibbon, TheOperationsTabShowsEachCaptionOnce) {
  TSearchForm window;
  window.show();
  window.ShowDuplicatesSearch(false);
  window.UpdateActions();
  TKivRibbon& ribbon = Ribbon(window);
  ribbon.SelectTab(ID("ConTabOperations"));
  std::map<QString, int> shown;
  for (QAbstractButton* button : ribbon.findChildren<QAbstractButton*>())
    if (button->isVisible() && !button->text().isEmpty()) ++shown[button->text()];
  for (const auto& [text, count] : shown) EXPECT_EQ(count, 1) << text.toStdString();
  for (const char* placeholder : {"All folders", "--- No file or folder selected ---"})
    EXPECT_EQ(shown.count(placeholder), 0u) << placeholder;
}

// At the simple and restricted levels each search type shows its reduced context tabs instead.
TEST_F(SearchRibbon, TheSimpleLevelsShowTheReducedContextTabs) {
  TSearchForm window;
  window.show();
  TSearchWindowRibbon& installed = *TSearchWindowRibbon::Of(window);
  struct TCase {
    TUILevel Level;
    bool Duplicates;
    std::vector<const char*> Shown, Hidden;
  };
  const TCase cases[] = {
      {TUILevel::Simple, false, {"ConTabBasicSearchSimple", "ConTabOperationsSimple"}, {"ConTabBasicSearch", "ConTabOperations", "ConTabDuplicateFilesSimple"}},
      {TUILevel::Restricted, true, {"ConTabDuplicateFilesSimple", "ConTabOperationsDuplicatesSimple"}, {"ConTabDuplicateFiles", "ConTabBasicSearchSimple"}},
      {TUILevel::Expert, true, {"ConTabDuplicateFiles", "ConTabOperationsDuplicates"}, {"ConTabDuplicateFilesSimple", "ConTabOperationsDuplicatesSimple"}},
      {TUILevel::Normal, false, {"ConTabBasicSearch", "ConTabOperations"}, {"ConTabBasicSearchSimple", "ConTabOperationsSimple"}}};
  for (const TCase& c : cases) {
    installed.ApplyUILevel(c.Level);
    window.ShowDuplicatesSearch(c.Duplicates);
    for (const char* tab : c.Shown) EXPECT_TRUE(TabShown(window, tab)) << tab << " " << static_cast<int>(c.Level);
    for (const char* tab : c.Hidden) EXPECT_FALSE(TabShown(window, tab)) << tab << " " << static_cast<int>(c.Level);
  }
}

// Files, folders or both: the two never end both unchecked, folders off clears "topmost matches
// only" and "topmost" on brings folders back; a search for folders only finds the folders.
TEST_F(SearchRibbon, IncludeFilesAndFoldersNeverLeaveTheSearchWithNothingToFind) {
  TSearchForm window;
  window.show();
  using F = TFilesFolders;
  struct TStep {
    const char* Action;
    F Expected;
    bool Topmost;
  };
  const TStep steps[] = {{"IncludeFoldersAction", F::ffFilesAndFolders, false},
                         {"IncludeFilesAction", F::ffFoldersOnly, false},
                         {"IncludeFoldersAction", F::ffFilesOnly, false},  // files come back on
                         {"ReturnCompleteBranchesAction", F::ffFilesAndFolders, true},
                         {"IncludeFoldersAction", F::ffFilesOnly, false},
                         {"IncludeFilesAction", F::ffFoldersOnly, false}};  // folders come back on
  for (const TStep& step : steps) {
    window.Action(step.Action)->trigger();
    Ref<IFileMatchOptions> options = window.ShownSearchTypeOptions();
    EXPECT_EQ(options->GetFilesAndFolders(), step.Expected) << step.Action;
    EXPECT_EQ(options->GetTopmostMatchesOnly(), step.Topmost) << step.Action;
    EXPECT_EQ(window.Action("IncludeFilesAction")->isChecked(), step.Expected != F::ffFoldersOnly) << step.Action;
    EXPECT_EQ(window.Action("IncludeFoldersAction")->isChecked(), step.Expected != F::ffFilesOnly) << step.Action;
    EXPECT_EQ(window.Action("ReturnCompleteBranchesAction")->isChecked(), step.Topmost) << step.Action;
  }
  ASSERT_EQ(window.ShownSearchTypeOptions()->GetFilesAndFolders(), F::ffFoldersOnly);
  window.SetSearchPath(Root());
  window.SetSearchText("iso");
  ASSERT_TRUE(window.StartSearch());
  ASSERT_TRUE(Pump([&] { return !window.IsSearching(); }));
  ASSERT_TRUE(Pump([&] { return Names(window) == std::vector<std::string>{"isos"}; })) << Names(window).size();
}

// The search types' entries: a click on a disabled type's check box enables and shows it, a
// second one disables it and the page stays; a click on an entry shows its page; the type a search
// runs is enabled (one search at a time); the enabled types are the active ones of the options.
TEST_F(SearchRibbon, TheSearchTypeEntriesEnableAndShowTheirTypes) {
  TSearchForm window;
  window.show();
  TNavigationPanel* basic = window.SearchTypePanel(TSearchIDs::BasicSearch());
  TNavigationPanel* duplicates = window.SearchTypePanel(TSearchIDs::DuplicatesSearch());
  ASSERT_TRUE(basic && duplicates);
  EXPECT_TRUE(basic->GetChecked() && basic->GetSelected());
  EXPECT_FALSE(duplicates->GetChecked() || duplicates->GetSelected());

  duplicates->Checkbox()->click();
  EXPECT_TRUE(window.IsDuplicatesSearchShown());
  EXPECT_TRUE(duplicates->GetChecked() && duplicates->GetSelected());
  EXPECT_FALSE(basic->GetSelected());
  EXPECT_TRUE(TabShown(window, "ConTabDuplicateFiles"));

  duplicates->Checkbox()->click();
  EXPECT_FALSE(duplicates->GetChecked());
  EXPECT_TRUE(window.IsDuplicatesSearchShown());

  basic->Checkbox()->click();
  EXPECT_FALSE(basic->GetChecked());
  basic->Click();
  EXPECT_FALSE(window.IsDuplicatesSearchShown());
  EXPECT_TRUE(basic->GetSelected());
  EXPECT_FALSE(basic->GetChecked());
  EXPECT_TRUE(TabShown(window, "ConTabBasicSearch"));
  // The type that runs is enabled.
  window.SetSearchPath(Root());
  window.SetSearchText("iso");
  ASSERT_TRUE(window.StartSearch());
  EXPECT_TRUE(basic->GetChecked());
  ASSERT_TRUE(Pump([&] { return !window.IsSearching(); }));

  Ref<TFileSearchOptions> stored = Make<TFileSearchOptions>();
  window.ApplyFormToSearchOptions(*stored);
  EXPECT_EQ(stored->GetActiveSearchIDs(), TPresenterIDs{TSearchIDs::BasicSearch()});
  stored->SetActiveSearchIDs({TSearchIDs::DuplicatesSearch()});
  window.ApplySearchOptionsToForm(*stored);
  EXPECT_TRUE(window.IsDuplicatesSearchShown());
  EXPECT_TRUE(duplicates->GetChecked());
  EXPECT_FALSE(basic->GetChecked());
}

// A settings change while a type shows results marks its entry "*...*" in italics, once however
// often it changes; a type without results is not marked; a new search or Clear takes it away.
TEST_F(SearchRibbon, ChangedSettingsMarkTheResultsOfTheirType) {
  TSearchForm window;
  window.show();
  TNavigationPanel* basic = window.SearchTypePanel(TSearchIDs::BasicSearch());
  TNavigationPanel* duplicates = window.SearchTypePanel(TSearchIDs::DuplicatesSearch());
  window.SetSearchPath(Root());
  window.SetSearchText("iso");
  ASSERT_TRUE(window.StartSearch());
  ASSERT_TRUE(Pump([&] { return SearchEnded(window); }));
  ASSERT_TRUE(Pump([&] { return Names(window).size() == 3; }));
  EXPECT_EQ(basic->GetCaption(), "Basic Search");
  EXPECT_FALSE(window.IsSearchTypeModified(TSearchIDs::BasicSearch()));

  window.Action("IncludeFoldersAction")->trigger();
  window.Action("UseGlobalExcludeFilterAction")->trigger();
  window.SetSearchText("film");
  EXPECT_EQ(basic->GetCaption(), "*Basic Search*");
  EXPECT_TRUE(window.IsSearchTypeModified(TSearchIDs::BasicSearch()));

  window.Action("DuplicateFoldersModeAction")->trigger();
  EXPECT_EQ(duplicates->GetCaption(), "Duplicate Search");
  window.Action("DuplicateFilesModeAction")->trigger();

  window.Action("UseGlobalExcludeFilterAction")->trigger();
  ASSERT_TRUE(window.StartSearch());
  EXPECT_EQ(basic->GetCaption(), "Basic Search");
  EXPECT_FALSE(window.IsSearchTypeModified(TSearchIDs::BasicSearch()));
  ASSERT_TRUE(Pump([&] { return SearchEnded(window); }));
  ASSERT_TRUE(Pump([&] { return Names(window) == std::vector<std::string>{"film.iso"}; })) << Names(window).size();
  window.Action("IncludeFilesAction")->trigger();
  EXPECT_EQ(basic->GetCaption(), "*Basic Search*");
  window.ClearResults();
  EXPECT_EQ(basic->GetCaption(), "Basic Search");
  EXPECT_FALSE(window.IsSearchTypeModified(TSearchIDs::BasicSearch()));
}

// An empty list tells how to start a search, and after one that nothing was found; the other
// type's list still tells how to start.
TEST_F(SearchRibbon, AnEmptyListTellsWhatToDo) {
  TSearchForm window;
  window.show();
  const std::string start = "To start the search, hit the Start button on the Home ribbon.";
  EXPECT_EQ(window.ResultView()->GetEmptyListMessage(), start);
  EXPECT_EQ(window.DuplicatesView()->GetEmptyListMessage(), start);
  window.SetSearchPath(Root());
  window.SetSearchText("nothing-is-called-so");
  ASSERT_TRUE(window.StartSearch());
  ASSERT_TRUE(Pump([&] { return !window.IsSearching(); }));
  ASSERT_TRUE(Pump([&] { return window.ResultView()->GetEmptyListMessage() != "Searching..."; }));
  EXPECT_EQ(window.ResultView()->GetEmptyListMessage(), "The search is complete. No matching results have been found.");
  EXPECT_EQ(window.DuplicatesView()->GetEmptyListMessage(), start);
  window.ClearResults();
  EXPECT_EQ(window.ResultView()->GetEmptyListMessage(), start);
}

// What the form shows goes into an options object and comes back into another window: ticked and
// unticked paths, the search text, the page shown and the duplicate mode; an unticked path is
// stored with a leading "-".
TEST_F(SearchRibbon, TheFormRoundTripsThroughAnOptionsObject) {
  Ref<TFileSearchOptions> stored = Make<TFileSearchOptions>();
  {
    TSearchForm window;
    window.PathPanel()->AddPath(Root() + "/media", true);
    window.PathPanel()->AddPath(Root() + "/isos", false);
    window.SetSearchText("film");
    window.ShowDuplicatesSearch(true);
    window.Action("DuplicateFoldersModeAction")->trigger();
    window.ApplyFormToSearchOptions(*stored);
  }
  EXPECT_EQ(stored->ScanPaths(), (std::vector<std::string>{Root() + "/media", "-" + Root() + "/isos"}));
  EXPECT_EQ(stored->GetBasicSearchLastUsed(), "film");
  const TPresenterIDs& active = stored->GetActiveSearchIDs();
  EXPECT_NE(std::ranges::find(active, TSearchIDs::DuplicatesSearch()), active.end());
  EXPECT_EQ(std::ranges::find(active, TSearchIDs::BasicSearch()), active.end());
  EXPECT_EQ(stored->GetDuplicatesSearchMode(), TDuplicatesSearchMode::DuplicateFolders);
  EXPECT_EQ(stored->GetDuplicateSearchOptions()->GetSearchPaths()->Items(), std::vector<std::string>{Root() + "/media"});
  EXPECT_EQ(stored->GetDuplicateSearchOptions()->GetInactiveSearchPaths()->Items(), std::vector<std::string>{Root() + "/isos"});

  TFileSearchOptions::Instance()->SetDuplicatesSearchMode(TDuplicatesSearchMode::DuplicateFiles);
  TSearchForm other;
  other.ApplySearchOptionsToForm(*stored);
  EXPECT_EQ(other.PathPanel()->GetPathsInPanel(TMarkState::ms_Checked), std::vector<std::string>{Root() + "/media"});
  EXPECT_EQ(other.PathPanel()->GetPathsInPanel(TMarkState::ms_UnChecked), std::vector<std::string>{Root() + "/isos"});
  EXPECT_EQ(other.SearchBox()->Text(), "film");
  EXPECT_TRUE(other.IsDuplicatesSearchShown());
  EXPECT_EQ(other.DuplicatesModeBox()->currentIndex(), 1);
  EXPECT_TRUE(other.Action("DuplicateFoldersModeAction")->isChecked());
  other.ShowDuplicatesSearch(false);
  other.Action("DuplicateFilesModeAction")->trigger();
}

// "Reset search settings" asks first; Cancel keeps everything, the reset discards the results,
// the paths and the settings of the search types.
TEST_F(SearchRibbon, ResetAsksAndThenDiscardsResultsPathsAndSettings) {
  TSearchForm window;
  window.show();
  window.SetSearchPath(Root());
  window.SetSearchText("iso");
  ASSERT_TRUE(window.StartSearch());
  ASSERT_TRUE(Pump([&] { return SearchEnded(window); }));
  ASSERT_TRUE(Pump([&] { return Names(window).size() == 3; }));
  window.Action("IncludeFoldersAction")->trigger();
  window.Action("UseGlobalExcludeFilterAction")->trigger();
  ASSERT_EQ(TFileSearchOptions::Instance()->GetUseExcludeFilterIDs().size(), 1u);

  fPresentation->Answer = 101;
  window.Action("ResetSearchOptionsAction")->trigger();
  ASSERT_EQ(fPresentation->Shown.size(), 1u);
  EXPECT_NE(fPresentation->Shown[0].find("Reset the user settings?"), std::string::npos);
  EXPECT_EQ(Names(window).size(), 3u);
  EXPECT_EQ(window.GetSearchPaths().size(), 1u);
  EXPECT_EQ(window.ShownSearchTypeOptions()->GetFilesAndFolders(), TFilesFolders::ffFilesAndFolders);

  fPresentation->Answer = 100;
  window.Action("ResetSearchOptionsAction")->trigger();
  EXPECT_TRUE(Names(window).empty());
  EXPECT_TRUE(window.GetSearchPaths().empty());
  EXPECT_EQ(window.ShownSearchTypeOptions()->GetFilesAndFolders(), TFilesFolders::ffFilesOnly);
  EXPECT_TRUE(TFileSearchOptions::Instance()->GetUseExcludeFilterIDs().empty());
  EXPECT_FALSE(window.Action("IncludeFoldersAction")->isChecked());
  EXPECT_FALSE(window.Action("UseGlobalExcludeFilterAction")->isChecked());
}

// The commands a search disables come back as the window takes its end, without waiting for the
// window's periodic update of its commands.
TEST_F(SearchRibbon, TheCommandsASearchDisablesComeBackWithItsEnd) {
  TSearchForm window;
  window.show();
  auto* tick = window.findChild<QTimer*>("ActionUpdateTimer");
  ASSERT_NE(tick, nullptr);
  tick->stop();
  window.SetSearchPath(Root());
  window.SetSearchText("iso");
  window.UpdateActions();
  ASSERT_TRUE(window.StartSearch());
  window.UpdateActions();
  ASSERT_TRUE(Pump([&] { return SearchEnded(window); }));
  for (const char* name : {"IncludeFilesAction", "IncludeFoldersAction", "ReturnCompleteBranchesAction", "DuplicateFilesModeAction"})
    EXPECT_TRUE(window.Action(name)->isEnabled()) << name;
}

// Pictures for people of the window at the size of the screen: the Home tab after a search, the
// View tab, and the duplicate page with its own tab; run by docs/screenshot-search-ribbon.sh,
// skipped elsewhere. The names carry the screen size.
TEST_F(SearchRibbon, Pictures) {
  if (*test::WhyNoPictures()) GTEST_SKIP() << test::WhyNoPictures();
  const QString dir = QString::fromUtf8(std::getenv("KIV_SCREENSHOT_DIR"));
  for (int folder = 0; folder < 20; ++folder)
    for (int i = 0; i < 40; ++i)
      WriteFile(Root() + "/projects/part" + std::to_string(folder) + "/image-" + std::to_string(i) + (i % 3 ? ".iso" : ".txt"),
                static_cast<size_t>((i * 7919 + folder * 104729) % 200000));
  const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
  const QString size = QStringLiteral("%1x%2").arg(QGuiApplication::primaryScreen()->size().width())
                           .arg(QGuiApplication::primaryScreen()->size().height());
  TSearchForm window;
  window.setGeometry(screen);
  window.showMaximized();
  window.SetSearchPath(Root());
  window.SetSearchText("iso");
  ASSERT_TRUE(window.StartSearch());
  ASSERT_TRUE(Pump([&] { return !window.IsSearching(); }));
  ASSERT_TRUE(Pump([&] { return window.ResultView()->GetRootNodeCount() > 500; }));
  TVirtualStringTreeEx* view = window.ResultView();
  int n = 0;
  for (PVirtualNode node = view->GetFirst(); node && n < 6; node = view->GetNextSibling(node), ++n) {
    if (n % 2 == 0) view->SetChecked(node, true);
    if (n == 3) view->SetSelected(node, true);
  }
  window.UpdateActions();
  TKivRibbon& ribbon = Ribbon(window);
  auto save = [&](const char* pName) {
    test::Settle(500);
    EXPECT_TRUE(window.grab().save(dir + "/search-ribbon-" + pName + "-" + size + ".png"));
  };
  ribbon.SelectTab(ID("HomeTab"));
  save("home");
  ribbon.SelectTab(ID("ViewTab"));
  save("view");
  ribbon.SelectTab(ID("ConTabBasicSearch"));
  save("basic");
  window.ShowDuplicatesSearch(true);
  window.UpdateActions();
  ribbon.SelectTab(ID("ConTabOperationsDuplicates"));
  save("duplicates");
  // The duplicate search's own tab with the comparison methods.
  ribbon.SelectTab(ID("ConTabDuplicateFiles"));
  save("comparison");
  // The key tips of the View tab, as Alt and V show them.
  ribbon.ShowKeyTips();
  QTest::keyClick(window.SearchBox()->EditField(), Qt::Key_V);
  save("keytips");
  ribbon.HideKeyTips();
}

TEST_F(SearchRibbon, AltShowsKeyTipsThatOpenTabsAndRunCommands) {
  TSearchForm window;
  window.show();
  window.activateWindow();
  TKivRibbon& ribbon = Ribbon(window);
  auto tips = [&] {
    std::map<std::string, QWidget*> shown;
    for (const auto& [text, widget] : ribbon.ShownKeyTips()) shown[text] = widget;
    return shown;
  };
  QWidget* focus = window.SearchBox()->EditField();
  focus->setFocus();
  // Alt with another key is a shortcut, not the tips.
  QTest::keyPress(focus, Qt::Key_Alt);
  QTest::keyClick(focus, Qt::Key_X, Qt::AltModifier);
  QTest::keyRelease(focus, Qt::Key_Alt);
  EXPECT_FALSE(ribbon.KeyTipsShown());
  window.SetSearchText({});
  QTest::keyClick(focus, Qt::Key_Alt);
  ASSERT_TRUE(ribbon.KeyTipsShown());
  for (const char* tab : {"H", "V", "T"}) EXPECT_TRUE(tips().count(tab)) << tab;

  // A tab's letter opens it; its commands get letters, the drop-downs named in the table theirs.
  QTest::keyClick(focus, Qt::Key_V);
  EXPECT_EQ(ribbon.SelectedTab(), ID("ViewTab"));
  EXPECT_EQ(tips()["D"], ribbon.CommandWidget(ID("CmdDecimals")));
  EXPECT_EQ(tips()["A"], ribbon.CommandWidget(ID("CmdDateTimeFormat")));
  std::string preview;
  for (const auto& [text, widget] : tips())
    if (widget == ribbon.CommandWidget(ID("TogglePreviewPaneAction"))) preview = text;
  ASSERT_FALSE(preview.empty());
  // Escape steps back to the tabs, and a command's letter runs it.
  QTest::keyClick(focus, Qt::Key_Escape);
  EXPECT_TRUE(tips().count("V"));
  QTest::keyClick(focus, Qt::Key_V);
  const bool shown = window.Action("TogglePreviewPaneAction")->isChecked();
  QTest::keyClicks(focus, QString::fromStdString(preview));
  EXPECT_FALSE(ribbon.KeyTipsShown());
  EXPECT_NE(window.Action("TogglePreviewPaneAction")->isChecked(), shown);
  // The keys typed went to the tips, not into the search box.
  EXPECT_EQ(window.SearchBox()->Text(), "");

  QTest::keyClick(focus, Qt::Key_Alt);
  QTest::keyClick(focus, Qt::Key_Escape);
  QTest::keyClick(focus, Qt::Key_Escape);
  EXPECT_FALSE(ribbon.KeyTipsShown());
}

TEST_F(SearchRibbon, TheDuplicateTabsGalleryChoosesTheComparisonMethodWithThePagesBox) {
  TFileSearchOptions::Instance()->SetDuplicatesCompareMetaDataArray({TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileContent)});
  TSearchForm window;
  window.show();
  window.ShowDuplicatesSearch(true);
  auto* gallery = qobject_cast<QComboBox*>(Ribbon(window).CommandWidget(ID("DuplicatesComparisonMethodAction")));
  ASSERT_TRUE(gallery);
  QComboBox* box = window.DuplicatesComparisonMethodBox();
  ASSERT_EQ(gallery->count(), box->count());
  for (int i = 0; i < box->count(); ++i) EXPECT_EQ(gallery->itemText(i), box->itemText(i));
  EXPECT_EQ(gallery->currentIndex(), 0);
  // Name and size (the second method) from the gallery: stored, and the page's box follows.
  const int nameAndSize = 1;
  gallery->setCurrentIndex(nameAndSize);
  emit gallery->activated(nameAndSize);
  const TMetaDataArray expected{TMetaDataHelper::FromViewType(TViewType::vt_Name), TMetaDataHelper::FromViewType(TViewType::vt_Size)};
  EXPECT_EQ(TFileSearchOptions::Instance()->GetDuplicatesCompareMetaDataArray(), expected);
  EXPECT_EQ(box->currentIndex(), nameAndSize);
  EXPECT_EQ(gallery->currentIndex(), nameAndSize);
  TFileSearchOptions::Instance()->SetDuplicatesCompareMetaDataArray({TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileContent)});
}
