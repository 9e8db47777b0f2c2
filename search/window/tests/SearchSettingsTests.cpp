// The search window's settings files as a user meets them: settings saved to a file and loaded
// into another window (from XML and from a ZIP archive, with or without the view options), the
// refusals with their messages, unknown search ids dropped, and the window's own file written when
// it closes, never the file the user loaded.
#include "testsupport/Kiv.Test.Search.h"
#include "search/window/tests/SearchWindowTestSupport.h"

#include "lib/core/Kiv.Application.h"
#include "expressions/Kiv.Expressions.Strings.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "ui/controls/Kiv.UI.StringListView.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "lib/settings/Kiv.Settings.Files.h"
#include "testsupport/Kiv.Test.Pictures.h"
#include "ui/frames/search/Kiv.UI.CustomStyleDropdown.h"
#include "ui/frames/search/Kiv.UI.PathSelectionPanel.h"
#include "lib/io/Kiv.ZipUtils.h"
#include "search/window/Search.UI.Options.h"
#include "search/window/Search.Window.CustomSearches.h"
#include "search/window/Search.Window.Export.h"
#include "search/window/Search.Window.ResultCommands.h"
#include "search/window/Search.Window.Settings.h"
#include "search/window/Search.Window.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "options/Vastmere.ToolForms.h"

#include <QAction>
#include <QApplication>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QGuiApplication>
#include <QScreen>
#include <QComboBox>
#include <QMenu>
#include <QToolButton>

#include <fstream>
#include <sstream>

using namespace kiv;
using namespace kiv::search_test;

namespace {

// Binary mode keeps the bytes as they are on disk, which the before-and-after comparisons of whole
// files depend on. A file that cannot be opened gives an empty string and no failure, so a test
// that needs the file to exist has to check that separately.
std::string SearchSettingsReadAll(const std::string& pPath) {
  std::ifstream in(pPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The options, the dialog presentation and the window's own settings file are shared by the whole
// process, so both SetUp and TearDown bring them back to a known state. Without that, one test's
// settings would be the next one's starting point.
class SearchSettings : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureSources();
    // The recording presentation takes the place of real dialogs, and the fixture keeps a
    // reference so that a test can afterwards ask which messages were given.
    fPresentation = Make<TRecordingPresentation>();
    TDialog::SetPresentation(Ref<IDialogPresentation>(fPresentation.Get()));
    // This path is not built from the temporary folder, so the file has to be removed by hand
    // before and after each test. A leftover would be read by the next OpenSettingsFile.
    fOwnFile = settings_files::AppDataPath(true) + TSearchSettingsCommands::OptionsFileName();
    std::remove(fOwnFile.c_str());
    ResetOptions();
    fs::create_directories(Root() + "/a");
    fs::create_directories(Root() + "/b");
  }
  void TearDown() override {
    TDialog::SetPresentation(nullptr);
    std::remove(fOwnFile.c_str());
    ResetOptions();
  }
  // Stands in for a fresh program start. The defaults are assigned into the shared instance
  // instead of replacing it. Tests call this between saving and loading, because otherwise the
  // values still in memory would satisfy the checks even if nothing had been read.
  static void ResetOptions() {
    Ref<TFileSearchOptions> defaults = Make<TFileSearchOptions>();
    TFileSearchOptions::Instance()->Assign(defaults.Get());
    TFileSearchOptions::Instance()->SetXMLFileName({});
    // The view setting lives in the window options. False is the opposite of what SaveSettings
    // stores, so a loaded value can be told from an untouched one.
    WindowOptions().SetViewExpandable(false);
  }
  std::string Root() { return fTemp.Path(); }

  // A window with two paths (the second unchecked), a search text and the duplicate page shown in
  // the folder mode; its settings saved to pFile.
  void SaveSettings(const std::string& pFile) {
    // This window is gone when the helper returns, but the shared options still hold its values.
    // Callers therefore reset the options before they open the window under test.
    TSearchForm window;
    window.PathPanel()->AddPath(Root() + "/a", true);
    window.PathPanel()->AddPath(Root() + "/b", false);
    window.SetSearchText("*.iso");
    window.ShowDuplicatesSearch(true);
    window.DuplicatesModeBox()->setCurrentIndex(1);
    WindowOptions().SetViewExpandable(true);
    // A failed assertion leaves only this helper, not the calling test, which would then go on
    // without a usable file.
    ASSERT_TRUE(window.SettingsCommands()->SaveSearchSettingsTo(pFile));
  }
  // The counterpart of SaveSettings: both must be changed together. Comparing the checked paths
  // with all paths shows that "/b" came back and that it came back unchecked.
  void ExpectSaved(TSearchForm& pWindow) {
    EXPECT_EQ(pWindow.PathPanel()->GetPathsInPanel(TMarkState::ms_Checked), std::vector<std::string>{Root() + "/a"});
    EXPECT_EQ(pWindow.PathPanel()->GetPathsInPanel(TMarkState::ms_All), (std::vector<std::string>{Root() + "/a", Root() + "/b"}));
    EXPECT_EQ(pWindow.SearchBox()->Text(), "*.iso");
    EXPECT_TRUE(pWindow.IsDuplicatesSearchShown());
    EXPECT_EQ(pWindow.DuplicatesModeBox()->currentIndex(), 1);
  }

  test::TTempDir fTemp{"kiv-search-settings"};
  std::string fOwnFile;
  Ref<TRecordingPresentation> fPresentation;
};

TEST_F(SearchSettings, TheCommandsAreNamedActionsOnTheSettingsMenuButton) {
  TSearchForm window;
  auto* button = window.findChild<QToolButton*>("SearchSettingsButton");
  ASSERT_NE(button, nullptr);
  // The same menu object is expected, so an action found through the settings commands is also the
  // one the user reaches through the button.
  ASSERT_EQ(button->menu(), window.SettingsCommands()->Menu());
  for (const char* name : {"SaveSearchOptionsAction", "LoadSearchOptionsAction", "ResetSearchOptionsAction"}) {
    QAction* action = window.SettingsCommands()->Action(name);
    ASSERT_NE(action, nullptr) << name;
    EXPECT_TRUE(button->menu()->actions().contains(action)) << name;
  }
  // An unknown name gives null, so a misspelt action name shows up as a null pointer in the tests
  // that look actions up.
  EXPECT_EQ(window.SettingsCommands()->Action("NoSuchAction"), nullptr);
}

TEST_F(SearchSettings, SavedSettingsLoadIntoAnotherWindowFromXmlAndZip) {
  const std::string xml = Root() + "/saved.xml";
  SaveSettings(xml);
  // The entry is found by its name below any folder of the archive.
  const std::string zip = Root() + "/saved.zip";
  // The archive holds the very text of the XML file, so both sources must give the same window.
  // The extra entry comes first and has to be passed over.
  WriteZipEntries(zip, {{"readme.txt", "x"}, {"settings/FileSearchOptions.xml", SearchSettingsReadAll(xml)}});
  struct TCase {
    std::string File;
    bool ViewOptions;
  };
  // The last case reads the same file as the first but without the view options. The file says
  // expandable, the reset says not, and the expected result is false: the paths and the search
  // text arrive while the view setting stays as it was.
  for (const TCase& c : {TCase{xml, true}, TCase{zip, true}, TCase{xml, false}}) {
    SCOPED_TRACE(c.File);
    ResetOptions();
    TSearchForm window;
    // Shows that the new window starts without paths, so the ones found after loading can only
    // come from the file.
    EXPECT_TRUE(window.PathPanel()->GetPathsInPanel(TMarkState::ms_All).empty());
    ASSERT_TRUE(window.SettingsCommands()->LoadSearchSettingsFrom(c.File, c.ViewOptions));
    ExpectSaved(window);
    EXPECT_EQ(WindowOptions().GetViewExpandable(), c.ViewOptions);
    EXPECT_TRUE(fPresentation->AnyContains("Options have been successfully imported from file."));
    // Automatic saving still goes to the window's own file.
    EXPECT_NE(TFileSearchOptions::Instance()->GetXMLFileName(), c.File);
  }
}

TEST_F(SearchSettings, FilesThatCannotBeLoadedAreRefusedAndChangeNothing) {
  const std::string xml = Root() + "/saved.xml";
  SaveSettings(xml);
  const std::string other = Root() + "/other.zip";
  // The content is valid and only the entry's name differs, so the refusal can have no other cause
  // than the name.
  WriteZipEntries(other, {{"Options.xml", SearchSettingsReadAll(xml)}});
  const std::string climbing = Root() + "/climbing.zip";
  // Here the name is right but the entry's path leads out of the folder. It is answered with the
  // same message as an archive without a match.
  WriteZipEntries(climbing, {{"../FileSearchOptions.xml", SearchSettingsReadAll(xml)}});
  const std::string empty = Root() + "/empty.xml";
  // Well-formed XML with a foreign root element: it can be parsed but holds no options. The
  // temporary stream closes at the end of the statement, so the file is complete before it is
  // loaded.
  std::ofstream(empty) << "<?xml version=\"1.0\"?><Other/>";
  struct TCase {
    std::string File;
    const char* Message;
  };
  for (const TCase& c : {TCase{other, "No matching file named \"FileSearchOptions.xml\""},
                         TCase{climbing, "No matching file named \"FileSearchOptions.xml\""},
                         TCase{empty, "The given file contains no Vastmere options."},
                         TCase{Root() + "/missing.xml", "missing.xml"}}) {
    SCOPED_TRACE(c.File);
    ResetOptions();
    TSearchForm window;
    // One checked path makes "changes nothing" visible. A load that went through would have put
    // "/a" in the panel and shown the duplicate page; after a refusal "/b" must still stand alone.
    window.PathPanel()->AddPath(Root() + "/b", true);
    EXPECT_FALSE(window.SettingsCommands()->LoadSearchSettingsFrom(c.File, true));
    EXPECT_TRUE(fPresentation->AnyContains(c.Message));
    EXPECT_EQ(window.PathPanel()->GetPathsInPanel(TMarkState::ms_All), std::vector<std::string>{Root() + "/b"});
    EXPECT_FALSE(window.IsDuplicatesSearchShown());
  }
  EXPECT_FALSE(fs::exists(Root() + "/FileSearchOptions.xml")) << "an entry leaving the folder is never written";
}

TEST_F(SearchSettings, TheOptionsFileOfTheCommandLineIsReadByItsExtension) {
  const std::string xml = Root() + "/saved.xml";
  SaveSettings(xml);
  // The upper-case extension shows that the choice between archive and XML does not depend on
  // letter case.
  const std::string zip = Root() + "/saved.ZIP";
  WriteZipEntries(zip, {{"FileSearchOptions.xml", SearchSettingsReadAll(xml)}});
  const std::string text = Root() + "/saved.txt";
  // A copy of valid settings, so that only the extension can be the reason for passing it over.
  fs::copy_file(xml, text);
  {
    ResetOptions();
    TSearchForm window;
    // Counted just before the call, since saving and opening the window may already have shown
    // something. An unchanged count means the call itself was silent.
    const size_t shown = fPresentation->Shown().size();
    EXPECT_FALSE(window.SettingsCommands()->ReadOptionsFileFromFile(text));
    EXPECT_EQ(fPresentation->Shown().size(), shown) << "another extension is passed over without a message";
    // A known extension with no file behind it also returns false, but this time the user is told.
    EXPECT_FALSE(window.SettingsCommands()->ReadOptionsFileFromFile(Root() + "/none.xml"));
    EXPECT_TRUE(fPresentation->AnyContains("The specified options file could not be loaded."));
  }
  for (const std::string& file : {xml, zip}) {
    ResetOptions();
    TSearchForm window;
    ASSERT_TRUE(window.SettingsCommands()->ReadOptionsFileFromFile(file)) << file;
    ExpectSaved(window);
  }
}

TEST_F(SearchSettings, UnknownSearchIdsAreDropped) {
  const std::string xml = Root() + "/saved.xml";
  SaveSettings(xml);
  {
    // The file is edited through an options object of its own, so the shared instance does not
    // learn of the unknown id before the load that is being tested. Reading first keeps the other
    // saved settings in the file when it is written again.
    Ref<TFileSearchOptions> edited = Make<TFileSearchOptions>();
    edited->SetXMLFileName(xml);
    ASSERT_TRUE(edited->ReadOptions());
    const TGUID deleted = TPresenterIDHelper::StrToGUID("{11111111-2222-3333-4444-555555555555}");
    // The unknown id stands first, so the load has to skip it and still take the one after it:
    // {deleted, duplicates} must become {duplicates}.
    edited->SetActiveSearchIDs({deleted, TSearchIDs::DuplicatesSearch()});
    edited->WriteOptions();
  }
  ResetOptions();
  TSearchForm window;
  ASSERT_TRUE(window.SettingsCommands()->ReadSearchOptionsFromXML(xml, true, false, true));
  EXPECT_EQ(TFileSearchOptions::Instance()->GetActiveSearchIDs(), TPresenterIDs{TSearchIDs::DuplicatesSearch()});
  EXPECT_TRUE(window.IsDuplicatesSearchShown());
}

TEST_F(SearchSettings, TheWindowKeepsItsOwnFileAcrossOpeningAndClosing) {
  const std::string loaded = Root() + "/loaded.xml";
  SaveSettings(loaded);
  const std::string before = SearchSettingsReadAll(loaded);
  ResetOptions();
  {
    TSearchForm window;
    // SetUp removed the own file, so there is nothing to read yet. The call still ties the window
    // to that file, which is what makes closing write it.
    window.SettingsCommands()->OpenSettingsFile();
    EXPECT_TRUE(window.SettingsCommands()->KeepsSettingsFile());
    ASSERT_TRUE(window.SettingsCommands()->LoadSearchSettingsFrom(loaded, true));
    // Changed after loading, so this text can be used to tell which of the two files the close
    // wrote to.
    window.SetSearchText("changed");
    window.close();
  }
  EXPECT_EQ(SearchSettingsReadAll(loaded), before) << "the loaded file stays as it was";
  ASSERT_TRUE(fs::exists(fOwnFile));
  EXPECT_NE(SearchSettingsReadAll(fOwnFile).find("changed"), std::string::npos);
  // The next window opens with those settings.
  ResetOptions();
  TSearchForm next;
  next.SettingsCommands()->OpenSettingsFile();
  EXPECT_EQ(next.SearchBox()->Text(), "changed");
  // The path came from the loaded file and the text from the later change. Finding both shows that
  // the own file received the whole state of the window, not just the last edit.
  EXPECT_EQ(next.PathPanel()->GetPathsInPanel(TMarkState::ms_Checked), std::vector<std::string>{Root() + "/a"});
  // A run without user interface writes nothing.
  std::remove(fOwnFile.c_str());
  // The file was removed just before, so its absence after closing proves that nothing was
  // written. The flag holds for the whole process and must be cleared again, or later tests would
  // run as if without a user interface.
  SetNoGUIFlag(true);
  next.close();
  SetNoGUIFlag(false);
  EXPECT_FALSE(fs::exists(fOwnFile));
}

// What the window writes at close: nothing of a search it was told to forget (the results of an
// imported path list) and nothing of a search the user deleted, its column settings included.
TEST_F(SearchSettings, ClosingDropsImportedSearchesAndDeletedSearchesLeaveNoColumnSettings) {
  const std::string list = Root() + "/list.txt";
  {
    std::ofstream out(list);
    out << Root() << "/a\n" << Root() << "/b\n";
  }
  // Fresh ids cannot collide with searches that other tests left in the shared collections.
  const TGUID deleted = TPresenterIDHelper::NewGUID();
  const TGUID kept = TPresenterIDHelper::NewGUID();
  TGUID imported{};
  {
    TSearchForm window;
    window.SettingsCommands()->OpenSettingsFile();
    window.PathPanel()->AddPath(Root() + "/a", true);
    for (const TGUID& id : {deleted, kept}) {
      window.CustomSearches()->AddCustomSearchType(id, true);
      ASSERT_TRUE(window.CustomSearches()->Presenter(id)->GetColumnSet()) << "the columns are stored with the options";
    }
    // The result is the number of paths read, one for each line of the list. The import creates a
    // search of its own, whose id is picked up below.
    ASSERT_EQ(window.ResultCommands()->Export()->ReadPaths(list, false), 2);
    ASSERT_EQ(window.ResultCommands()->Export()->ImportedIDs().size(), 1u);
    imported = window.ResultCommands()->Export()->ImportedIDs().front();
    ASSERT_TRUE(window.CustomSearches()->Presenter(imported));
    EXPECT_TRUE(TSearchCustomSearches::Options(imported)->GetForgetSettings());
    // An explicit save while the window is open still includes the imported search. Together with
    // the checks after closing, this shows that it is dropped by the close and not by every save.
    window.SettingsCommands()->SaveSettingsFile();
    const std::string during = SearchSettingsReadAll(fOwnFile);
    for (const TGUID& id : {deleted, kept, imported})
      EXPECT_NE(during.find(TPresenterIDHelper::GUIDToStr(id)), std::string::npos) << "kept while the window is open";
    EXPECT_TRUE(WindowOptions().GetListPresenterColumns()->ContainsKey(deleted));
    // Deleting a search has to take its column settings out of the window options at once, because
    // they are kept under the search's id apart from the search itself.
    window.CustomSearches()->RemoveCustomSearch(deleted);
    EXPECT_FALSE(WindowOptions().GetListPresenterColumns()->ContainsKey(deleted));
    window.close();
    // Closing writes the file but leaves the imported search in the container. It goes only when
    // the window object is destroyed at the end of this block, as the check after it shows.
    EXPECT_TRUE(TSearchContainer::Instance()->GetSearchCollection()->ContainsKey(imported));
  }
  EXPECT_FALSE(TSearchContainer::Instance()->GetSearchCollection()->ContainsKey(imported)) << "the imported rows went with the window";
  const std::string written = SearchSettingsReadAll(fOwnFile);
  EXPECT_NE(written.find(TPresenterIDHelper::GUIDToStr(kept)), std::string::npos) << written;
  EXPECT_EQ(written.find(TPresenterIDHelper::GUIDToStr(deleted)), std::string::npos) << written;
  EXPECT_EQ(written.find(TPresenterIDHelper::GUIDToStr(imported)), std::string::npos) << written;
  // The next window shows the kept search alone.
  ResetOptions();
  TSearchForm next;
  next.SettingsCommands()->OpenSettingsFile();
  EXPECT_EQ(next.CustomSearches()->OrderedIDs(), std::vector<TGUID>{kept});
}

// Answers every dialog with the one result.
class TSearchSettingsAnsweringPresentation : public TRecordingPresentation {
public:
  // May be changed between two dialogs, so one test can first decline and then confirm.
  TModalResult Answer = mrOk;
  TModalResult Execute(TDialogContent& pContent) override {
    // The base call is made for its recording, so that AnyContains works here too; its own result
    // is dropped in favour of Answer.
    TRecordingPresentation::Execute(pContent);
    return Answer;
  }
};

TEST_F(SearchSettings, ResetGivesTheFactorySettingsOnlyWhenConfirmed) {
  const std::string xml = Root() + "/saved.xml";
  SaveSettings(xml);
  TSearchForm window;
  ASSERT_TRUE(window.SettingsCommands()->LoadSearchSettingsFrom(xml, true));
  // Takes the place of the presentation set in SetUp, so messages from here on are recorded in
  // this object and not in fPresentation. TearDown unsets whichever is current.
  Ref<TSearchSettingsAnsweringPresentation> answers = Make<TSearchSettingsAnsweringPresentation>();
  TDialog::SetPresentation(Ref<IDialogPresentation>(answers.Get()));
  // With 101 the question is asked but the loaded settings must all stay. With 100, further down,
  // the same action carries out the reset.
  answers->Answer = 101;
  window.SettingsCommands()->Action("ResetSearchOptionsAction")->trigger();
  EXPECT_TRUE(answers->AnyContains("Reset the user settings?"));
  ExpectSaved(window);
  answers->Answer = 100;
  window.SettingsCommands()->Action("ResetSearchOptionsAction")->trigger();
  EXPECT_TRUE(window.PathPanel()->GetPathsInPanel(TMarkState::ms_All).empty());
  EXPECT_EQ(window.SearchBox()->Text(), "");
  EXPECT_FALSE(window.IsDuplicatesSearchShown());
  // The saved settings had the second entry of the mode box, so this value shows that the mode was
  // reset along with the paths and the text.
  EXPECT_EQ(TFileSearchOptions::Instance()->GetDuplicatesSearchMode(), TDuplicatesSearchMode::DuplicateFiles);
}

} // namespace

namespace {

struct TSchedulerCall {
  int32_t Page;
  TScheduleDialogOptions Options;
  std::string Settings; // the settings file as the editor found it
};
// The test registers a scheduler type and not an object, so it has no instance to question. The
// calls are therefore collected here, and a test that counts them has to clear the list first.
std::vector<TSchedulerCall> gSchedulerCalls;

class TRecordingScheduler : public TInterfacedObject, public virtual ISchedulerForm {
public:
  std::string ShowScheduler(const Ref<IEmailPage>&, int32_t pStartPage, const TScheduleDialogOptions& pOptions, TRootStates) override {
    // The settings file is read during the call, so the record holds what the editor would have
    // found at that moment. An empty path means that no file was handed over and gives an empty
    // text.
    gSchedulerCalls.push_back({pStartPage, pOptions, pOptions.OptionsPath.empty() ? std::string() : SearchSettingsReadAll(pOptions.OptionsPath)});
    return {};
  }
};

TEST_F(SearchSettings, ScheduleOpensTheTaskEditorForAFileSearchWithItsOwnSettingsFile) {
  TKivGlobalContainer::RegisterType<ISchedulerForm, TRecordingScheduler>();
  gSchedulerCalls.clear();
  TSearchForm window;
  window.PathPanel()->AddPath(Root() + "/a", true);
  // Unchecked, so it must not appear on the command line, which is expected to be the one quoted
  // path "/a" below the temporary folder.
  window.PathPanel()->AddPath(Root() + "/b", false);
  window.SetSearchText("scheduled text");
  QAction* schedule = window.SettingsCommands()->Action("ScheduleCurrentSearchOptionsAction");
  ASSERT_NE(schedule, nullptr);
  ASSERT_TRUE(window.SettingsCommands()->Menu()->actions().contains(schedule));
  schedule->trigger();
  // The second run with unchanged settings is there to compare file names: equal settings must
  // still not share a file.
  schedule->trigger();
  ASSERT_EQ(gSchedulerCalls.size(), 2u);
  // A reference into the vector. The next recorded call may move the elements, so it must not be
  // used after EditScheduledTasksAction is triggered below.
  const TSchedulerCall& first = gSchedulerCalls.front();
  EXPECT_EQ(first.Page, 1);
  EXPECT_EQ(first.Options.Mode, TScheduleDialogMode::VastmereFileSearch);
  EXPECT_EQ(first.Options.CommandLine, "\"" + Root() + "/a\"");
  EXPECT_EQ(settings_files::ExtractFilePath(first.Options.OptionsPath), settings_files::AppDataPath(false) + "File Search/");
  EXPECT_NE(first.Settings.find("scheduled text"), std::string::npos);
  // Each scheduled search keeps a file of its own.
  EXPECT_NE(gSchedulerCalls.back().Options.OptionsPath, first.Options.OptionsPath);
  // Editing existing tasks goes to the same form but on another page, and without an options file,
  // as no search is being scheduled.
  window.SettingsCommands()->Action("EditScheduledTasksAction")->trigger();
  ASSERT_EQ(gSchedulerCalls.size(), 3u);
  EXPECT_EQ(gSchedulerCalls.back().Page, 6);
  EXPECT_TRUE(gSchedulerCalls.back().Options.OptionsPath.empty());
  // The scheduled files lie in the application data folder, outside the temporary one, so they are
  // deleted here. The third call has no file and is skipped.
  for (const TSchedulerCall& call : gSchedulerCalls)
    if (!call.Options.OptionsPath.empty()) std::remove(call.Options.OptionsPath.c_str());
}

} // namespace

namespace {

// The window with its "Search settings" menu open, for people.
TEST_F(SearchSettings, Pictures) {
  // A non-empty text is the reason why no pictures can be taken; it also becomes the skip message.
  if (*test::WhyNoPictures()) GTEST_SKIP() << test::WhyNoPictures();
  TKivGlobalContainer::RegisterType<ISchedulerForm, TRecordingScheduler>();
  TSearchForm window;
  window.resize(1280, 720);
  window.move(0, 0);
  window.PathPanel()->AddPath(Root() + "/a", true);
  window.SetSearchText("*.iso");
  window.show();
  auto* button = window.findChild<QToolButton*>("SearchSettingsButton");
  ASSERT_NE(button, nullptr);
  test::Settle(300);
  QMenu* menu = window.SettingsCommands()->Menu();
  // popup returns at once, whereas exec would block until the menu closed, so the test can go on
  // to wait for the menu and take the picture.
  menu->popup(button->mapToGlobal(QPoint(0, button->height())));
  ASSERT_TRUE(Pump([&] { return menu->isVisible(); }));
  test::Settle(500);
  // The open menu is a top-level window of its own, so the whole screen is grabbed; a picture of
  // the search window alone would lack it.
  QGuiApplication::primaryScreen()->grabWindow(0).save(QString(std::getenv("KIV_SCREENSHOT_DIR")) + "/search-settings-menu.png");
  menu->hide();
}

} // namespace

namespace {

// The version the settings file names, changed in its text.
void SetFileAppVersion(const std::string& pFile, double pVersion) {
  // Replaces the first run of digits and dots after "AppVersion", so a digit has to follow that
  // name. std::to_string writes six decimals: if the number were 7.0 and pVersion 6.5, the text
  // would then read 6.500000.
  std::string text = SearchSettingsReadAll(pFile);
  const size_t at = text.find("AppVersion");
  ASSERT_NE(at, std::string::npos) << text.substr(0, 400);
  const size_t start = text.find_first_of("0123456789", at);
  const size_t end = text.find_first_not_of("0123456789.", start);
  text.replace(start, end - start, std::to_string(pVersion));
  std::ofstream(pFile, std::ios::binary | std::ios::trunc) << text;
}

TEST_F(SearchSettings, AFileOfThePreviousMajorVersionIsUpgradedOnceWithABackup) {
  SaveSettings(fOwnFile);
  Ref<TFileSearchOptions> probe = Make<TFileSearchOptions>();
  const int32_t major = probe->GetCurrentAppVersion().fMajor;
  // Gives a version inside the previous major one: with a current major of 7, 7 - 1 + 0.5 is 6.5.
  SetFileAppVersion(fOwnFile, major - 1 + 0.5);
  const std::string old = SearchSettingsReadAll(fOwnFile);
  const std::string backup = settings_files::ExtractFilePath(fOwnFile) + "FileSearchOptions.bak0.xml";
  // Removed first, so that a backup found later must come from this run.
  std::remove(backup.c_str());
  // An interactive run has no such step.
  {
    TSearchForm window;
    window.SettingsCommands()->OpenSettingsFile();
    EXPECT_FALSE(TSearchSettingsCommands::UpgradeSettingsFile());
  }
  SetNoGUIFlag(true);
  {
    TSearchForm window;
    window.SettingsCommands()->OpenSettingsFile();
    EXPECT_TRUE(TSearchSettingsCommands::UpgradeSettingsFile());
  }
  // The old text was read before the interactive window opened. Equality therefore also shows that
  // the interactive run left the file untouched, besides the backup being an exact copy.
  EXPECT_EQ(SearchSettingsReadAll(backup), old);
  EXPECT_NE(SearchSettingsReadAll(fOwnFile), old);
  // The file now names this version: a second run does not upgrade it again.
  {
    TSearchForm window;
    window.SettingsCommands()->OpenSettingsFile();
    EXPECT_FALSE(TSearchSettingsCommands::UpgradeSettingsFile());
  }
  SetNoGUIFlag(false);
  std::remove(backup.c_str());
}

} // namespace

namespace {

TEST_F(SearchSettings, ManageTemplatesOpensTheOptionsOnTheTemplatesPage) {
  TSearchForm window;
  QString shown;
  // Triggering the action blocks in the modal dialog until it closes, so the test has to act from
  // inside that event loop. The timer is started beforehand and looks every 5 ms for the visible
  // dialog.
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, &shown] {
    auto* dialog = dynamic_cast<TSearchOptionsForm*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    timer->stop();
    // deleteLater, because the timer is still delivering its own signal here. Stopping it first
    // keeps the handler from running a second time.
    timer->deleteLater();
    shown = dialog->PageControl()->currentWidget()->objectName();
    // The page name is read before this click, since closing the dialog lets the trigger call
    // return. If the dialog had not appeared, shown would still be empty.
    dialog->CancelBtn()->click();
  });
  timer->start();
  QAction* manage = window.SettingsCommands()->Action("ManageTemplatesAction");
  ASSERT_NE(manage, nullptr);
  EXPECT_TRUE(window.SettingsCommands()->Menu()->actions().contains(manage));
  manage->trigger();
  EXPECT_EQ(shown, "TemplatesTabSheet");
}

// What the user made of the templates, the search history and the exclude filter is there again
// in the next window after a restart: the window's own file keeps them.
TEST_F(SearchSettings, TemplatesHistoryAndExcludeFilterSurviveARestart) {
  WriteFile(Root() + "/a/restart.txt", 10);
  const Ref<IExpression> excluded(Make<TStringExpression>(TStringExpressionParameters::Create(
                                      "restart.tmp", TStringOperator::Equals, TMetaDataHelper::FromViewType(TViewType::vt_Name),
                                      false, false, false))
                                      .Get());
  // The title of the second template. Once the first is deleted it must move to the front, and
  // that is how the change is recognised after the restart.
  const std::string second = TFileSearchOptions::Instance()->GetTemplates()->Items().at(1)->GetTitle();
  TFileSearchOptions::Instance()->SetGlobalExcludeExpressions(excluded);
  {
    TSearchForm window;
    window.SettingsCommands()->OpenSettingsFile();
    window.show();
    window.SetSearchPath(Root() + "/a");
    window.SetSearchText("restart");
    // The search is really run, because the history is expected to contain its text afterwards.
    ASSERT_TRUE(window.StartSearch());
    ASSERT_TRUE(Pump([&] { return !window.IsSearching(); }));
    auto* timer = new QTimer;
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
      auto* dialog = dynamic_cast<TSearchOptionsForm*>(QApplication::activeModalWidget());
      if (!dialog || !dialog->isVisible()) return;
      timer->stop();
      timer->deleteLater();
      // The first template goes.
      TVirtualStringTreeEx* list = dialog->TemplatesList()->ListView();
      // The list is worked as a user would: select the first row, delete it, then confirm with OK
      // so that the change is taken over.
      list->SetSelected(list->RootNode()->Children.at(0), true);
      dialog->TemplatesList()->ButtonDelete()->click();
      dialog->OKBtn()->click();
    });
    timer->start();
    ASSERT_TRUE(window.ShowOptions());
    window.close();
  }
  // Kept as XML text, because the next window builds new expression objects from the file and only
  // their content can be compared.
  const std::string exclude = TFileSearchOptions::Instance()->GetGlobalExcludeExpressions()->ToXMLString();
  ASSERT_NE(exclude.find("restart.tmp"), std::string::npos);
  ResetOptions();
  // Proves that the reset brought the deleted template back in memory, so finding the second one
  // in front later can only be due to the file.
  ASSERT_NE(TFileSearchOptions::Instance()->GetTemplates()->Items().at(0)->GetTitle(), second);
  TSearchForm next;
  next.SettingsCommands()->OpenSettingsFile();
  Ref<TFileSearchOptions> options = TFileSearchOptions::Instance();
  EXPECT_EQ(options->GetTemplates()->Items().at(0)->GetTitle(), second);
  EXPECT_EQ(options->GetGlobalExcludeExpressions()->ToXMLString(), exclude);
  const std::vector<std::string>& history = next.SearchBox()->Items();
  EXPECT_NE(std::find(history.begin(), history.end(), "restart"), history.end());
  next.close();
}

} // namespace
