// What the program sets up around the main window: the addresses of the maker's services, the
// update check the Help tab runs against a local HTTPS server, the freeze watch, and the commands
// that pause, resume and stop a running scan or take a folder out of it.
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "testsupport/Kiv.Test.HttpsServer.h"
#include "app/main/window/tests/MainWindowTestSupport.h"

#include "lib/settings/Kiv.ApplicationHelper.h"
#include "lib/settings/Kiv.CrashReports.h"
#include "lib/core/Kiv.EventLog.h"
#include "lib/core/Kiv.ExceptionLog.h"
#include "lib/settings/Kiv.GlobalOptions.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/settings/Kiv.Net.Download.h"
#include "lib/core/Kiv.Process.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.ProductInfo.Links.h"
#include "lib/core/Kiv.DateTime.h"
#include "lib/settings/Kiv.RegUtils.h"
#include "lib/settings/Kiv.Telemetry.h"
#include "ui/core/Kiv.UI.Dialogs.Qt.h"
#include "ui/controls/Kiv.UI.About.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/controls/Kiv.UI.Form.h"
#include "ui/controls/Kiv.UI.HelpDisplay.h"
#include "ui/controls/Kiv.UI.UrlOpener.h"
#include "app/wizard/Vastmere.UI.Wizard.h"
#include "app/main/window/Vastmere.UI.CSAT.h"
#include "lib/settings/Kiv.GlobalOptions.Common.h"
#include "app/wizard/Kiv.UI.Wizard.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "lib/settings/Kiv.UpdateCheck.h"
#include "app/main/window/Vastmere.FreezeWatchdog.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Main.HelpCommands.h"
#include "model/Vastmere.Interfaces.h"
#include "app/main/window/Vastmere.UI.Main.h"
#include "ui/ribbon/Kiv.UI.Ribbon.h"
#include "search/window/Search.Window.h"
#include "search/window/Search.Window.Ribbon.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <thread>

#include <unistd.h>

using namespace kiv;
using namespace kiv::scan_test;
using namespace kiv::window_test;
using namespace std::chrono_literals;

namespace {

int64_t SizeOf(const Ref<IHierarchicalElement>& pElement) {
  return pElement->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Size));
}

bool Running(const Ref<IHierarchicalRoot>& pRoot) { return !Idle(pRoot); }

// Dialogs as the user would see them, answered with OK and the check box cleared.
class TRecordedDialogs : public TInterfacedObject, public virtual IDialogPresentation {
public:
  std::vector<TDialogContent> Shown;
  TModalResult Answer = mrOk;
  TModalResult Execute(TDialogContent& pContent) override {
    Shown.push_back(pContent);
    pContent.CheckState = false;
    return Answer;
  }
  static std::string TextOf(const TDialogContent& pContent) {
    std::string text;
    for (const TDialogTextPart& part : pContent.Text) text += part.Text;
    return text;
  }
};

TEST(StartupServices, ServiceAddressesComeFromTheSitesKey) {
  const std::string key = TKivApplication::GetRegistryKey() + "\\Sites";
  TRegUtils::SetKeyString(key, "UpdateServiceURL", "https://updates.example.test/", HKEY::HKEY_CURRENT_USER);
  TRegUtils::SetKeyString(key, "ChangelogServiceURL", "file:///etc/passwd", HKEY::HKEY_CURRENT_USER);
  TRegUtils::SetKeyString(key, "TelemetryEventsURL", "http://127.0.0.1:9/events/", HKEY::HKEY_CURRENT_USER);
  TKivApplication::ApplyServiceAddressesFromRegistry();
  EXPECT_EQ(TUpdateServiceSettings::Get().UpdateServiceURL, "https://updates.example.test/");
  // An address that is no web address is ignored, so the service is not asked at all.
  EXPECT_EQ(TUpdateServiceSettings::Get().ChangelogServiceURL, "");
  EXPECT_EQ(TTelemetrySettings::Get().EventsURL, "http://127.0.0.1:9/events/");
  for (const char* name : {"UpdateServiceURL", "ChangelogServiceURL", "TelemetryEventsURL"})
    TRegUtils::SetKeyString(key, name, "", HKEY::HKEY_CURRENT_USER);
  TKivApplication::ApplyServiceAddressesFromRegistry();
  EXPECT_EQ(TUpdateServiceSettings::Get().UpdateServiceURL, "");
  EXPECT_EQ(TTelemetrySettings::Get().EventsURL, "");
}

// The addresses handed to the browser and the dialogs shown, while it lives.
struct TBrowserAndDialogs {
  std::vector<std::string> Opened;
  Ref<TRecordedDialogs> Dialogs = Make<TRecordedDialogs>();
  TBrowserAndDialogs() {
    TUrlLauncher::SetOpener([this](const std::string& pUrl) {
      Opened.push_back(pUrl);
      return true;
    });
    TDialog::SetPresentation(Ref<IDialogPresentation>(Dialogs));
  }
  ~TBrowserAndDialogs() {
    TDialog::SetPresentation(nullptr);
    TUrlLauncher::SetOpener(nullptr);
  }
};

// The command shows the about box (closed again at once).
bool OpensTheAboutBox(QAction* pAbout) {
  bool shown = false;
  QTimer::singleShot(0, [&shown] {
    PumpUntil([] { return TKivAboutBox::ShownForm() != nullptr; }, 10s);
    if (TKivAboutForm* about = TKivAboutBox::ShownForm()) {
      shown = true;
      about->close();
    }
  });
  pAbout->trigger();
  return shown;
}

// The Help tab as the user meets it: each page opens in the browser, the help from the program's
// folder, and a help that is not there says so instead of doing nothing.
TEST(HelpTab, EachCommandOpensItsPageOrSaysWhyItCannot) {
  const TProductSites saved = TProductInfo::GetSites();
  TProductSites sites;
  sites.HomeURL = "https://home.example.test";
  sites.KnowledgeBaseURL = "https://kb.example.test";
  TProductInfo::SetSites(sites);
  const std::string savedHelpFile = ProductInfo().HelpFile();
  ProductInfo().SetHelpFile("Vastmere.chm");
  TBrowserAndDialogs seen;
  std::vector<std::string>& opened = seen.Opened;
  Ref<TRecordedDialogs> dialogs = seen.Dialogs;
  TFixtureTree folder;
  THelpDisplay::SetProgramFolder(folder.Path());
  {
    TMainForm form;
    TKIVForm::SetMainForm(&form);
    form.show();
    form.UpdateActions();
    const std::string product = ProductInfo().ProductPage();
    const struct {
      const char* Command;
      std::string Opened;
    } pages[] = {{"HelpFAQAction", ProductInfo().KnowledgeBasePage()},
                 {"WhatsNewAction", product + "/changes.shtml"},
                 {"GiveFeedbackAction", product + "/voting.shtml"}};
    for (const auto& page : pages) {
      SCOPED_TRACE(page.Command);
      QAction* action = form.Action(page.Command);
      ASSERT_TRUE(action);
      EXPECT_TRUE(action->isEnabled());
      opened.clear();
      action->trigger();
      EXPECT_EQ(opened, std::vector<std::string>{page.Opened});
    }

    // Without help beside the program and without an online manual, the user is told.
    for (const char* command : {"HelpContentsAction", "ShowHelpForContextAction"}) {
      SCOPED_TRACE(command);
      THelpDisplay::ResetRepeatGuard();
      opened.clear();
      dialogs->Shown.clear();
      form.Action(command)->trigger();
      EXPECT_TRUE(opened.empty());
      ASSERT_EQ(dialogs->Shown.size(), 1u);
      EXPECT_EQ(dialogs->Shown[0].Title, "The help could not be opened");
      EXPECT_NE(TRecordedDialogs::TextOf(dialogs->Shown[0]).find("man vastmere"), std::string::npos);
    }
    // With the help installed, its first page opens.
    std::filesystem::create_directories(folder.Path() + "/HELP_EN");
    std::ofstream(folder.Path() + "/HELP_EN/index.html") << "<html></html>";
    THelpDisplay::ResetRepeatGuard();
    opened.clear();
    dialogs->Shown.clear();
    form.Action("HelpContentsAction")->trigger();
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0].rfind("file://", 0), 0u) << opened[0];
    EXPECT_NE(opened[0].find("/HELP_EN/index.html"), std::string::npos) << opened[0];
    EXPECT_TRUE(dialogs->Shown.empty());
    // The program's manual comes first: the contents command asks for its contents page, F1 for
    // the part of the window with the focus.
    std::vector<std::string> asked;
    THelpDisplay::SetManualViewer([&asked](QObject* pComponent) {
      asked.push_back(TKIVForm::GetHelpKeyword(pComponent));
      return true;
    });
    opened.clear();
    form.Action("HelpContentsAction")->trigger();
    form.Action("ShowHelpForContextAction")->trigger();
    THelpDisplay::SetManualViewer({});
    EXPECT_EQ(asked, (std::vector<std::string>{"index", ""}));
    EXPECT_TRUE(opened.empty());
    EXPECT_EQ(form.Action("ShowHelpForContextAction")->shortcut(), QKeySequence(QKeySequence::HelpContents));

    // The about box and the wizard open from the window.
    EXPECT_TRUE(OpensTheAboutBox(form.Action("AboutAction")));
    form.Action("ShowWizardAction")->trigger();
    EXPECT_TRUE(PumpUntil([] { return TWizardHelper::WizardForm() && TWizardHelper::WizardForm()->isVisible(); }, 10s));
    if (TWizardForm* wizard = TWizardHelper::WizardForm()) wizard->close();
    form.close();
    TKIVForm::SetMainForm(nullptr);
  }
  // A site that is not set leaves its pages disabled.
  TProductInfo::SetSites({});
  {
    TMainForm form;
    form.UpdateActions();
    for (const char* command : {"HelpFAQAction", "WhatsNewAction", "GiveFeedbackAction"})
      EXPECT_FALSE(form.Action(command)->isEnabled()) << command;
  }
  THelpDisplay::SetProgramFolder({});
  TProductInfo::SetSites(saved);
  ProductInfo().SetHelpFile(savedHelpFile);
}

// The search window alone (the program started with -SEARCH) has the same Help tab on its ribbon:
// its pages open in the browser, About shows the about box, and its wizard sits beside it.
TEST(HelpTab, TheSearchWindowsHelpTabOpensThePagesTheAboutBoxAndItsWizard) {
  const TProductSites saved = TProductInfo::GetSites();
  TProductSites sites;
  sites.HomeURL = "https://home.example.test";
  sites.KnowledgeBaseURL = "https://kb.example.test";
  TProductInfo::SetSites(sites);
  TBrowserAndDialogs seen;
  TSearchForm::SetAddProgramCommands([](TSearchForm& pForm) {
    AddSearchWindowHelpCommands(pForm, [] { return std::vector<std::string>{"/srv/data"}; });
  });
  {
    TSearchForm form;
    form.show();
    form.UpdateActions();
    TSearchWindowRibbon* holder = TSearchWindowRibbon::Of(form);
    TKivRibbon* ribbon = holder ? holder->Ribbon() : nullptr;
    ASSERT_TRUE(ribbon);
    for (const char* command : {"HelpContentsAction", "HelpFAQAction", "OpenPdfHelpAction", "ShowHelpForContextAction",
                                "WhatsNewAction", "AboutAction", "GiveFeedbackAction", "ShowWizardAction"}) {
      EXPECT_TRUE(ribbon->IsCommandShown(ribbon->CommandByName(command)->ID)) << command;
    }
    const std::string product = ProductInfo().ProductPage();
    const std::pair<const char*, std::string> pages[] = {{"HelpFAQAction", ProductInfo().KnowledgeBasePage()},
                                                         {"WhatsNewAction", product + "/changes.shtml"},
                                                         {"GiveFeedbackAction", product + "/voting.shtml"}};
    for (const auto& [command, page] : pages) {
      seen.Opened.clear();
      form.Action(command)->trigger();
      EXPECT_EQ(seen.Opened, std::vector<std::string>{page}) << command;
    }
    EXPECT_TRUE(OpensTheAboutBox(form.Action("AboutAction")));
    form.Action("ShowWizardAction")->trigger();
    ASSERT_TRUE(PumpUntil([] { return TWizardHelper::WizardForm() && TWizardHelper::WizardForm()->isVisible(); }, 10s));
    EXPECT_EQ(TWizardHelper::WizardForm()->parentWidget(), &form);
    delete TWizardHelper::WizardForm();

    // Run as root starts the search window again on its paths; refused, the window stays and
    // the user is told why.
    form.UpdateActions();
    EXPECT_EQ(form.Action("RunAsAdminAction")->isVisible(), geteuid() != 0);
    std::vector<std::string> started;
    TProcess::SetStarter([&started](const std::vector<std::string>& pArgv, bool, const std::string&) {
      started = pArgv;
      return false;
    });
    seen.Dialogs->Shown.clear();
    form.Action("RunAsAdminAction")->trigger();
    TProcess::SetStarter(nullptr);
    ASSERT_GE(started.size(), 3u);
    EXPECT_EQ(started[0], "pkexec");
    EXPECT_NE(std::find(started.begin(), started.end(), "-SEARCH"), started.end());
    EXPECT_EQ(started.back(), "/srv/data");
    ASSERT_EQ(seen.Dialogs->Shown.size(), 1u);
    EXPECT_NE(TRecordedDialogs::TextOf(seen.Dialogs->Shown[0]).find("pkexec"), std::string::npos)
        << TRecordedDialogs::TextOf(seen.Dialogs->Shown[0]);
    EXPECT_TRUE(form.isVisible());
  }
  TSearchForm::SetAddProgramCommands(nullptr);
  TProductInfo::SetSites(saved);
}

// The survey is asked for only when it is due, the program was used three times and the window
// sat idle long enough; a click or a released key starts the idle time again, a mouse move does
// not; only a yes opens the page.
TEST(SurveyPrompt, AskedWhenDueUsedAndIdleAndOpenedOnlyOnYes) {
  Ref<TKIVCommonGlobalOptions> options = TKIVCommonGlobalOptions::Instance();
  ASSERT_TRUE(options);
  const TProductSites savedSites = TProductInfo::GetSites();
  const uint64_t savedUsage = options->GetUsageCount(), savedIdle = options->GetShowCSATDialogAfterIdleSeconds();
  const TDateTime savedNext = options->GetNextCSATDisplay();
  TProductSites sites = savedSites;
  sites.SurveyURL = "https://survey.example.test/";
  TProductInfo::SetSites(sites);
  TBrowserAndDialogs seen;
  std::vector<std::string>& opened = seen.Opened;
  Ref<TRecordedDialogs> dialogs = seen.Dialogs;
  uint64_t ticks = 5000;
  TCSAT::SetTickSource([&ticks] { return ticks; });
  QWidget window;
  TCSAT::Install(window);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window));
  options->SetShowCSATDialogAfterIdleSeconds(10);

  // Never scheduled: the first idle moment puts it 30 days ahead and asks nothing.
  options->SetNextCSATDisplay(0);
  TCSAT::Reset();
  TCSAT::Idle();
  EXPECT_NEAR(options->GetNextCSATDisplay(), Now() + 30, 0.01);
  // Due, but used only twice.
  options->SetNextCSATDisplay(Now() - 1);
  options->SetUsageCount(2);
  TCSAT::Idle();
  ticks += 60000;
  TCSAT::Idle();
  EXPECT_TRUE(dialogs->Shown.empty());

  options->SetUsageCount(3);
  TCSAT::Reset();
  TCSAT::Idle();
  ticks += 9000;
  QMouseEvent move(QEvent::MouseMove, QPointF(5, 5), QPointF(5, 5), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
  QApplication::sendEvent(&window, &move);
  QKeyEvent release(QEvent::KeyRelease, Qt::Key_A, Qt::NoModifier, "a");
  QApplication::sendEvent(&window, &release);
  ticks += 9000;
  TCSAT::Idle(); // the key restarted the idle time
  ticks += 9000;
  TCSAT::Idle();
  EXPECT_TRUE(dialogs->Shown.empty());
  QApplication::sendEvent(&window, &move);
  ticks += 1000;
  dialogs->Answer = mrNo;
  TCSAT::Idle();
  ASSERT_EQ(dialogs->Shown.size(), 1u);
  EXPECT_EQ(dialogs->Shown[0].Title, "Would you take a short survey?");
  EXPECT_TRUE(opened.empty());
  EXPECT_NEAR(options->GetNextCSATDisplay(), Now() + 180, 0.01);

  // A yes opens the survey page of this version and language.
  options->SetNextCSATDisplay(Now() - 1);
  dialogs->Answer = mrYes;
  TCSAT::Idle();
  ticks += 10000;
  TCSAT::Idle();
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], TCSAT::SurveyAddress());
  EXPECT_EQ(opened[0].rfind("https://survey.example.test/index.php/257576?lang=", 0), 0u) << opened[0];
  EXPECT_NE(opened[0].find("&VERSION=" + TProductInfo::GetFileVersion() + "&newtest=Y"), std::string::npos) << opened[0];

  // Without a survey site nothing is asked.
  TProductInfo::SetSites(savedSites);
  dialogs->Shown.clear();
  EXPECT_FALSE(TCSAT::ShowSurvey());
  EXPECT_TRUE(dialogs->Shown.empty());

  TCSAT::SetTickSource(nullptr);
  TCSAT::Reset();
  options->SetUsageCount(savedUsage);
  options->SetShowCSATDialogAfterIdleSeconds(savedIdle);
  options->SetNextCSATDisplay(savedNext);
}

class UpdateCheckCommand : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    fServer = new test::TLocalHttpsServer;
  }
  static void TearDownTestSuite() {
    delete fServer;
    fServer = nullptr;
  }
  void SetUp() override {
    if (!fServer->Running()) GTEST_SKIP() << "the local HTTPS server did not start";
    TDownloadSettings::Set({fServer->CAFile()});
    TUpdateServiceSettings::Set({fServer->BaseURL(), fServer->BaseURL()});
    TProductInfo::SetFileVersionProvider([] { return std::string("10.0.5"); });
    TWindowsEventLog::SetWriter([this](int, const std::string&, const std::string& pText) { fEventLog.push_back(pText); });
    fDialogs = Make<TRecordedDialogs>();
    TDialog::SetPresentation(Ref<IDialogPresentation>(fDialogs));
    fOptions = TKivGlobalOptions::Instance();
    ASSERT_TRUE(fOptions);
    fOptions->CheckForUpdateOptions()->fCheckForUpdatesAutomatically = true;
  }
  void TearDown() override {
    TDialog::SetPresentation(nullptr);
    TDownloadSettings::Set({});
    TUpdateServiceSettings::Set({});
    TProductInfo::SetFileVersionProvider(nullptr);
    TWindowsEventLog::SetWriter(nullptr);
    if (fOptions) {
      fOptions->SetShowCheckForUpdate(true);
      fOptions->CheckForUpdateOptions()->fCheckForUpdatesAutomatically = true;
    }
  }
  // Runs the command as the user does and returns the dialog it showed.
  TDialogContent Check(TMainForm& pForm) {
    size_t before = fDialogs->Shown.size();
    pForm.UpdateActions();
    QAction* action = pForm.Action("CheckForUpdateAction");
    EXPECT_TRUE(action && action->isEnabled());
    if (!action) return {};
    action->trigger();
    EXPECT_TRUE(PumpUntil([&] { return fDialogs->Shown.size() > before; }, 30s));
    return fDialogs->Shown.size() > before ? fDialogs->Shown.back() : TDialogContent{};
  }

  static test::TLocalHttpsServer* fServer;
  Ref<TRecordedDialogs> fDialogs;
  Ref<TKivGlobalOptions> fOptions;
  std::vector<std::string> fEventLog;
};
test::TLocalHttpsServer* UpdateCheckCommand::fServer = nullptr;

TEST_F(UpdateCheckCommand, AnswersOfTheServiceBecomeTheirDialogs) {
  TMainForm form;
  form.show();
  const std::string feed = "functions/getCurrentVersion.php";
  struct TCase {
    const char* Answer; // nullptr: the service has no such page
    const char* Title;
    const char* TextPart;
    size_t EventLogEntries;
  };
  const TCase cases[] = {
      {"<info><version>10.12</version></info>", "A newer version is available", "Version 10.1.2 of", 0},
      {"<info><version>10.05</version></info>", "Your version is up to date", "latest version of", 0},
      {nullptr, "Error while performing \"Check for Update\"", "Unable to connect to the server.", 0},
      {"<info><build>7</build></info>", "Error while performing \"Check for Update\"", "system journal", 1},
      {"no xml at all <", "Error while performing \"Check for Update\"", "system journal", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Answer ? c.Answer : "(no page)");
    std::error_code ignored;
    std::filesystem::remove(std::filesystem::path(fServer->CAFile()).parent_path() / "root" / feed, ignored);
    if (c.Answer) fServer->Serve(feed, c.Answer);
    fEventLog.clear();
    fServer->Serve("inAppRouting/EN/getChangeLog/vastmere/10.0.5",
                   R"({"version":{"iv":"10.1.2"},"changesShort":"#### 10.1.2\n* **Scan:** faster\n* fixed"})");
    TDialogContent shown = Check(form);
    EXPECT_EQ(shown.Title, c.Title);
    std::string text = TRecordedDialogs::TextOf(shown);
    EXPECT_NE(text.find(c.TextPart), std::string::npos) << text;
    EXPECT_EQ(fEventLog.size(), c.EventLogEntries);
    EXPECT_EQ(shown.CheckBoxMessage, "&Check for updates regularly");
  }
  // The announcement carries the reduced change log.
  fServer->Serve(feed, "<info><version>10.12</version></info>");
  std::string announcement = TRecordedDialogs::TextOf(Check(form));
  EXPECT_NE(announcement.find("\xE2\x80\xA2 faster"), std::string::npos) << announcement;
  EXPECT_EQ(announcement.find("####"), std::string::npos) << announcement;
  // The service's version is kept, and the cleared box switched the regular check off.
  EXPECT_DOUBLE_EQ(fOptions->CheckForUpdateOptions()->fLatestOnlineVersion, TVersion::Parse("10.1.2").AsFloat());
  EXPECT_FALSE(fOptions->CheckForUpdateOptions()->fCheckForUpdatesAutomatically);

  // The option hides the command.
  fOptions->SetShowCheckForUpdate(false);
  form.UpdateActions();
  EXPECT_FALSE(form.Action("CheckForUpdateAction")->isVisible());
  form.close();
}

TEST_F(UpdateCheckCommand, TheAutomaticCheckRunsOnceAWeekAndAnnouncesOnlyANewerVersion) {
  SetArticleNumber(7);
  SetAutomaticUpdateCheckDelays(20ms, 20ms);
  const std::string feed = "functions/getCurrentVersion.php";
  TCheckForUpdateOptions& state = *fOptions->CheckForUpdateOptions();
  auto openFor = [&](std::chrono::milliseconds pTime) {
    TMainForm form;
    form.show();
    PumpUntil([] { return false; }, pTime);
    form.close();
  };
  fServer->Serve(feed, "<info><version>10.12</version></info>");
  // Checked three days ago: not again.
  state.fLastAutomaticCheckForUpdate = Now() - 3;
  openFor(1500ms);
  EXPECT_TRUE(fDialogs->Shown.empty());
  // A week and a day ago: the check runs, its time is kept, and the newer version is announced.
  state.fLastAutomaticCheckForUpdate = Now() - 8;
  {
    TMainForm form;
    form.show();
    EXPECT_TRUE(PumpUntil([&] { return !fDialogs->Shown.empty(); }, 20s));
    form.close();
  }
  ASSERT_EQ(fDialogs->Shown.size(), 1u);
  EXPECT_EQ(fDialogs->Shown.front().Title, "A newer version is available");
  EXPECT_GT(state.fLastAutomaticCheckForUpdate, Now() - 1);
  // An answer that the version is current says nothing when nobody asked. (The announcement's
  // box was cleared, which switched the regular check off.)
  EXPECT_FALSE(state.fCheckForUpdatesAutomatically);
  state.fCheckForUpdatesAutomatically = true;
  fServer->Serve(feed, "<info><version>10.05</version></info>");
  state.fLastAutomaticCheckForUpdate = Now() - 8;
  fOptions->CheckForUpdateOptions()->fLatestOnlineVersion = -1;
  {
    TMainForm form;
    form.show();
    EXPECT_TRUE(PumpUntil([&] { return state.fLatestOnlineVersion > 0; }, 20s));
    PumpUntil([] { return false; }, 500ms);
    form.close();
  }
  EXPECT_EQ(fDialogs->Shown.size(), 1u);
  // Switched off by the user: never.
  state.fCheckForUpdatesAutomatically = false;
  state.fLastAutomaticCheckForUpdate = Now() - 8;
  fServer->Serve(feed, "<info><version>10.12</version></info>");
  openFor(1500ms);
  EXPECT_EQ(fDialogs->Shown.size(), 1u);
  SetAutomaticUpdateCheckDelays(10s, 10s);
  SetArticleNumber(0);
}

TEST(FreezeWatch, AFreezeIsReportedOnceUnlessAWaitMasksIt) {
  TFixtureTree folder;
  const std::string report = folder.Path() + "/bugreport.jer";
  TCrashReports::SetBugReportFilePath(report);
  // The watchdog reports from its own thread.
  std::mutex eventsLock;
  std::vector<std::string> events;
  TCrashReports::SetEventSink([&](const std::string& pName, int32_t) {
    std::lock_guard lock(eventsLock);
    events.push_back(pName);
  });
  auto reported = [&](const std::string& pName) {
    std::lock_guard lock(eventsLock);
    return std::find(events.begin(), events.end(), pName) != events.end();
  };
  int asked = 0;
  std::string askedFile;
  TFreezeWatchdog::SetAsk([&](const TCrashInfo& pFreeze, const std::string& pFile) {
    EXPECT_TRUE(pFreeze.Frozen);
    ++asked;
    askedFile = pFile;
    return TCrashReportAction::eaContinueApplication;
  });
  TFreezeWatchdog::Start(300ms);
  PumpUntil([] { return false; }, 100ms);
  std::this_thread::sleep_for(900ms); // the main thread does not answer
  PumpUntil([&] { return asked > 0; }, 5s);
  PumpUntil([] { return false; }, 300ms);
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(askedFile, report);
  std::stringstream written;
  written << std::ifstream(report).rdbuf();
  EXPECT_NE(written.str().find("Freeeze"), std::string::npos) << written.str();
  EXPECT_TRUE(reported("ME_Freeze_Continue"));

  // A wait that may legitimately hold the main thread masks the report: no dialog, no report.
  const size_t reportSize = written.str().size();
  TExceptionLogUtils::BeginMaskFreezeReports();
  std::this_thread::sleep_for(900ms);
  PumpUntil([] { return false; }, 300ms);
  TExceptionLogUtils::EndMaskFreezeReports();
  EXPECT_EQ(asked, 1);
  EXPECT_EQ(std::filesystem::file_size(report), reportSize);
  EXPECT_TRUE(reported("ME_Freeze_Masked"));

  TFreezeWatchdog::Stop();
  EXPECT_FALSE(TFreezeWatchdog::Running());
  TFreezeWatchdog::SetAsk(nullptr);
  TCrashReports::SetEventSink(nullptr);
  TCrashReports::SetBugReportFilePath({});
}

class ScanControlCommands : public ::testing::Test {
protected:
  void SetUp() override {
    for (const char* name : {"alpha", "beta", "gamma"}) {
      fTree.Dir(std::string(name) + "/inner");
      fTree.File(std::string(name) + "/inner/data.bin", 4096);
    }
    fBefore = Make<TGlobalOptions>(TGlobalOptions::Instance().Get());
  }
  // A folder excluded for good goes into the scans' filter: the later tests get theirs back.
  void TearDown() override {
    TGlobalOptions::Instance()->Assign(fBefore.Get());
    TGlobalOptions::Instance()->WriteOptions();
  }
  TFixtureTree fTree;
  Ref<TGlobalOptions> fBefore;
};

TEST_F(ScanControlCommands, ARunningScanPausesResumesAndStops) {
  // A large system folder keeps the scan running long enough to hold it.
  TMainForm form({"/usr/"});
  form.show();
  ASSERT_TRUE(PumpUntil([&] { return form.CurrentRoot().Get() != nullptr; }, 30s));
  Ref<IHierarchicalRoot> root = form.CurrentRoot();
  QAction* pause = form.Action("PauseResumeScanAction");
  QAction* stopOrResume = form.Action("StopOrResumeAction");
  ASSERT_TRUE(pause && stopOrResume);
  form.UpdateActions();
  if (!Running(root)) GTEST_SKIP() << "the scan ended before it could be paused";
  ASSERT_TRUE(pause->isEnabled());
  pause->trigger();
  form.UpdateActions();
  if (Running(root)) {
    EXPECT_TRUE(Query<IPausable>(root)->GetPaused());
    EXPECT_EQ(pause->text(), "Res&ume");
    EXPECT_EQ(stopOrResume->text(), "Res&ume");
    EXPECT_TRUE(pause->isVisible() && stopOrResume->isVisible());
    // Stop-or-resume resumes a paused scan first, and stops it when asked again.
    stopOrResume->trigger();
    EXPECT_FALSE(Query<IPausable>(root)->GetPaused());
    EXPECT_EQ(pause->text(), "Pa&use");
    EXPECT_EQ(stopOrResume->text(), form.Action("StopScanAction")->text());
    stopOrResume->trigger();
  }
  ASSERT_TRUE(PumpUntil([&] { return !Running(root); }, 60s));
  form.UpdateActions();
  EXPECT_FALSE(pause->isVisible());
  EXPECT_FALSE(stopOrResume->isVisible());
  form.close();
}

TEST_F(ScanControlCommands, ExcludedFoldersLeaveTheScanWithTheirSizes) {
  TMainForm form({fTree.Path() + "/"});
  form.show();
  ASSERT_TRUE(PumpUntil([&] {
    auto roots = RootsOf(form);
    return roots.size() == 1 && !Running(roots.front()) && form.CurrentNode();
  }));
  Ref<IHierarchicalRoot> root = RootsOf(form).front();
  Ref<IHierarchicalElement> top = root->GetHierarchicalObject();
  const int64_t before = SizeOf(top);
  QAction* temporarily = form.Action("ExcludeTempAction");
  ASSERT_TRUE(temporarily && form.Action("ExcludePermanentlyAction"));
  // The top folder of a scan cannot leave it.
  form.PresenterManager()->SetCurrentHierarchicalObject(top);
  form.UpdateActions();
  EXPECT_FALSE(temporarily->isEnabled());

  Ref<IHierarchicalElement> alpha = top->GetSubFolder("alpha", false, THierarchicalObjectType::htFolder);
  ASSERT_TRUE(alpha);
  form.PresenterManager()->SetCurrentHierarchicalObject(alpha);
  ASSERT_TRUE(PumpUntil([&] { return form.CurrentNode().Get() == alpha.Get(); }, 10s));
  form.UpdateActions();
  ASSERT_TRUE(temporarily->isEnabled());
  temporarily->trigger();
  EXPECT_TRUE(PumpUntil([&] { return !top->GetSubFolder("alpha", false, THierarchicalObjectType::htFolder); }, 10s));
  EXPECT_TRUE(PumpUntil([&] { return SizeOf(top) == before - 4096; }, 10s)) << SizeOf(top);

  // Ctrl+minus in the tree excludes for good.
  Ref<IHierarchicalElement> beta = top->GetSubFolder("beta", false, THierarchicalObjectType::htFolder);
  ASSERT_TRUE(beta);
  form.PresenterManager()->SetCurrentHierarchicalObject(beta);
  ASSERT_TRUE(PumpUntil([&] { return form.CurrentNode().Get() == beta.Get(); }, 10s));
  auto* tree = form.findChild<TVirtualStringTreeEx*>("DirectoryTree");
  tree->setFocus();
  QTest::keyClick(tree, Qt::Key_Minus, Qt::ControlModifier);
  EXPECT_TRUE(PumpUntil([&] { return !top->GetSubFolder("beta", false, THierarchicalObjectType::htFolder); }, 10s));
  EXPECT_TRUE(PumpUntil([&] { return SizeOf(top) == before - 2 * 4096; }, 10s)) << SizeOf(top);
  form.close();
}

} // namespace

namespace {

// Saves the modal dialog that shows next as pName and closes it.
void GrabNextDialog(const std::string& pFile, bool& pGrabbed) {
  auto* timer = new QTimer(qApp);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, pFile, &pGrabbed] {
    QWidget* dialog = QApplication::activeModalWidget();
    if (!dialog) return;
    pGrabbed = dialog->grab().save(QString::fromStdString(pFile));
    dialog->close();
    timer->deleteLater();
  });
  timer->start(300);
}

} // namespace

// Pictures of the dialogs for people; run by docs/screenshot-dialogs.sh, skipped elsewhere.
TEST_F(UpdateCheckCommand, ScreenshotsOfTheAnnouncementAndTheFreezeDialog) {
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  if (!dir) GTEST_SKIP() << "set KIV_SCREENSHOT_DIR";
  TDialog::SetPresentation(nullptr);
  TQtDialogPresentation::Register();
  TMainForm form;
  form.show();
  fServer->Serve("functions/getCurrentVersion.php", "<info><version>10.12</version></info>");
  fServer->Serve("inAppRouting/EN/getChangeLog/vastmere/10.0.5",
                 R"({"version":{"iv":"10.1.2"},"changesShort":"#### 10.1.2\n* **Scan:** folders below mount points are skipped faster\n* The treemap keeps its zoom after a refresh"})");
  bool grabbed = false;
  GrabNextDialog(std::string(dir) + "/update-available.png", grabbed);
  form.UpdateActions();
  form.Action("CheckForUpdateAction")->trigger();
  EXPECT_TRUE(PumpUntil([&] { return grabbed; }, 30s));

  TFixtureTree folder;
  TCrashReports::SetBugReportFilePath(folder.Path() + "/bugreport.jer");
  bool frozen = false;
  GrabNextDialog(std::string(dir) + "/freeze-report.png", frozen);
  TFreezeWatchdog::Start(300ms);
  std::this_thread::sleep_for(900ms);
  EXPECT_TRUE(PumpUntil([&] { return frozen; }, 30s));
  TFreezeWatchdog::Stop();
  TCrashReports::SetBugReportFilePath({});
  form.close();
}
