// Entry point of the program. On a desktop it opens the main window; without a window system,
// with -NOGUI or with exports asked for it runs as a command-line job.
#include "shell/namespace/Kiv.Shell.Thumbnails.h"
#include "lib/core/Kiv.Application.h"
#include "lib/settings/Kiv.ApplicationHelper.h"
#include "lib/core/Kiv.CommandLine.h"
#include "lib/settings/Kiv.CommandLineParser.Switches.h"
#include "lib/core/Kiv.Core.h"
#include "lib/settings/Kiv.CrashReports.h"
#include "lib/settings/Kiv.DataProtection.h"
#include "lib/core/Kiv.Debug.h"
#include "sources/directory/Kiv.Directory.Ldap.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "scan/enumerators/Kiv.Enumerators.NTApi.h"
#include "scan/enumerators/ntfs/Kiv.Enumerators.NTFS.h"
#include "sources/shell/Kiv.Enumerators.Shell.h"
#include "sources/devices/Kiv.Enumerators.WPD.h"
#include "sources/network/Kiv.Enumerators.Network.h"
#include "sources/remote/Kiv.RemoteStorage.FileSystem.h"
#include "sources/remote/Kiv.RemoteStorage.Registry.h"
#include "sources/gdrive/Kiv.Enumerators.GoogleDrive.Auth.h"
#include "sources/gdrive/Kiv.Enumerators.GoogleDrive.h"
#include "ui/controls/Kiv.UI.Dialogs.Input.h"
#include "sources/sharepoint/Kiv.Enumerators.Sharepoint.h"
#include "sources/ssh/Kiv.Enumerators.SSH.h"
#include "sources/vdisk/Kiv.Enumerators.VirtualDisk.h"
#include "sources/mail/Kiv.Enumerators.Mail.h"
#include "sources/sqlite/Kiv.Enumerators.SQLite.h"
#include "sources/zip/Kiv.Enumerators.Zip.h"
#include "sources/s3/Kiv.Enumerators.S3.h"
#include "sources/azureblob/Kiv.Enumerators.AzureBlob.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.Exceptions.h"
#include "explorer/Kiv.Explorer.Commands.h"
#include "expressions/Kiv.FileTypeGroups.h"
#include "lib/core/Kiv.Files.h"
#include "lib/core/Kiv.Format.h"
#include "lib/settings/Kiv.GlobalOptions.Common.h"
#include "export/Kiv.Hierarchical.Exporting.h"
#include "export/ui/Kiv.Hierarchical.Exporting.PDF.h"
#include "export/ui/Kiv.Hierarchical.Exporting.Pictures.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/io/Kiv.IO.Initialization.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/settings/Kiv.Messages.CommonMessageManager.h"
#include "model/Kiv.RaziRovorAzidodovir.ColumnInfoProvider.h"
#include "model/Kiv.RaziRovorAzidodovir.MetaDataSupplier.Base.h"
#include "scheduler/Kiv.PostProcessActionHandler.h"
#include "scheduler/Kiv.Scheduler.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.StringUtils.Matching.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/concurrency/Kiv.Thread.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "shell/namespace/Shell_Win32.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "model/Kiv.RootOperations.Meta.h"
#include "app/commandline/Vastmere.CommandLine.h"
#include "app/main/window/Vastmere.UnattendedViews.h"
#include "app/commandline/Vastmere.CommandLine.Job.h"
#include "scan/engine/Vastmere.Custom.Root.h"
#include "scan/engine/Vastmere.FileSystem.Root.h"
#include "sources/shell/Vastmere.Shell.h"
#include "sources/devices/Vastmere.WPD.h"
#include "history/Vastmere.History.Document.h"
#include "history/Vastmere.History.Options.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.FreezeWatchdog.h"
#include "app/main/window/Vastmere.Startup.h"
#include "app/main/window/Vastmere.UI.LoginDialog.h"
#include "app/main/window/Vastmere.UI.Main.CommandLine.h"
#include "app/main/window/Vastmere.UI.Main.ExportCommands.h"
#include "app/main/window/Vastmere.UI.Main.HelpCommands.h"
#include "app/main/window/Vastmere.UI.Main.h"
#include "app/main/window/Vastmere.UI.Options.Directory.h"
#include "app/wizard/Vastmere.UI.Wizard.h"
#include "presenters/views/Kiv.Presenter.ScanReport.h"
#include "ui/controls/Kiv.UI.Application.h"
#include "ui/controls/Kiv.UI.Form.h"
#include "ui/controls/Kiv.UI.SplashScreen.h"
#include "lib/settings/Kiv.Net.Download.h"
#include "ui/controls/Kiv.UI.HelpDisplay.h"
#include "app/main/window/Vastmere.UI.CSAT.h"
#include "fileops/rename/ui/Kiv.UI.RenameDialog.h"
#include "fileops/dialogs/Kiv.UI.FileOperations.Dialog.h"
#include "scheduler/ui/Kiv.UI.SchedulerForm.h"
#include "search/window/Search.Window.h"
#include "search/window/Search.CommandLine.h"
#include "search/window/Search.Window.Settings.h"
#include "options/Search.Options.Window.h"
#include "export/ui/Kiv.Hierarchical.Exporting.PDF.h"

#include "shell/preview/web/Kiv.UI.Preview.Edge.h"
#include "ui/controls/Kiv.Actions.Program.h"
#include "ui/web/Kiv.UI.Edge.Helper.h"
#include "ui/web/Kiv.UI.Manual.h"

#include <QApplication>
#include <QIcon>
#include <QMessageBox>
#include <QTimer>

#include <algorithm>
#include <filesystem>
#include <typeindex>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace {

// A host seen for the first time: its key is kept only when the user trusts it.
bool AskAboutHostKey(const kiv::THostKeyQuestion& pQuestion) {
  bool trusted = false;
  kiv::TMainThreadQueue::Synchronize([&] {
    QMessageBox box(QMessageBox::Warning, QString::fromUtf8("Unknown host key"),
                    QString::fromUtf8("The authenticity of the host " + pQuestion.Host +
                                      " cannot be established.\n\nIts " + pQuestion.KeyType + " key fingerprint is\n" +
                                      pQuestion.Fingerprint +
                                      "\n\nCompare it with the one the host's administrator gives. Trust this key "
                                      "and connect?"),
                    QMessageBox::Yes | QMessageBox::No, kiv::TKIVForm::MainForm());
    box.setDefaultButton(QMessageBox::No);
    trusted = box.exec() == QMessageBox::Yes;
  });
  return trusted;
}

constexpr int kExitOk = 0;
constexpr int kExitCommandLineError = 1;
constexpr int kExitAborted = 2; // start-up refused; the reason is on stderr
constexpr int kExitInternalError = 4;

// Switches that the parts of the program look up themselves where they use them. "INSTALL" has a
// handler of its own (the installation step), which an ignorable name would keep from running.
const std::vector<std::string> kStartupSwitches = {"NOGUI", "EMBEDDING", "UNINSTALL",
                                                   "TRACKTHREADPOOLEXHAUSTION", "RENAMER", "IMPORT", "SEARCH",
                                                   "Search:Start", "Search:Internet", "SCAN", "TABS"};

void PrintVersion() { std::printf("Vastmere %s\n", KIV_VERSION); }

void PrintHelp() {
  std::printf(
      "Usage: vastmere [switches] [paths]\n"
      "\n"
      "Analyses and manages disk space.\n"
      "\n"
      "Switches (written -NAME, --NAME or /NAME, a value also as NAME=value or NAME:value; case\n"
      "is ignored; a word that starts with \"/\" is a path unless the name before any \"=\" or \":\"\n"
      "names a switch or option exactly and holds no further \"/\"):\n"
      "  -help                 show this text\n"
      "  -version              show the program's version\n"
      "  -NOGUI                run without user interface; the settings are not saved at exit\n"
      "  -SaveSettings         save the settings at exit in any case\n"
      "  -RENAMER <paths>      rename the files and folders in the bulk renamer's window\n"
      "  -RENAMER -IMPORT <file>  the same for the paths of a list file, one a line\n"
      "  -SEARCH [-SCAN <folder>]  open the file search window, on the folder when given;\n"
      "                        \"vastmere -SEARCH --help\" lists its switches\n"
      "  -ForgetSettings       do not save the settings at exit\n"
      "  -REMOVECONTEXTMENU    remove the program's entries from the file managers' menus\n"
      "  -CONTEXTMENUCOMMAND <entry> <paths>  what those entries start: the entry's command\n"
      "                        on the selected paths\n"
      "  -REGISTERPACKAGE, -UNREGISTERPACKAGE  say that the package for the context menu of\n"
      "                        other systems is not available here\n"
      "  -RUNTASK <id>         run the scheduled task when it is due (what the crontab starts);\n"
      "                        with -NOW at once\n"
      "  -<Option> <value>     set an option for this run, e.g. -MaximumThreads 4; an option\n"
      "                        that is switched on or off is switched on when given alone\n"
      "  -USERNAME <name>      the account for file access, with one of:\n"
      "  -PASSWORD <password>  its password; \"-PASSWORD -\" reads it from the first line of\n"
      "                        standard input, \"-PASSWORD @file\" from the first line of a file\n"
      "                        that only you may read (mode 0600), so that it does not appear in\n"
      "                        the process list\n"
      "  -ENCRYPTEDPASSWORD <text>  its password, enciphered for this installation\n"
      "  -SHORTDATEFORMAT <format>  the date format in ISO notation, e.g. yyyy-mm-dd\n"
      "\n"
      "A run with scan targets, scan files or exports scans, writes the exports and ends; its\n"
      "option changes hold for that run only. On a desktop the window scans the targets and then\n"
      "writes their reports and mail (-TEXT, -CSV, -HTML, -EXCEL, -PDF, -EMAIL); it then closes\n"
      "unless -CLOSEAFTEREXPORT False keeps it open.\n"
      "\n");
  std::fputs(kiv::TCommandLineJob::HelpText().c_str(), stdout);
}

// A switch starts with '-' or '--'; the start-up has turned "/NAME" of a known name into "-NAME".
bool IsSwitch(const std::string& pArg, std::string& pName) {
  if (pArg.size() < 2 || pArg[0] != '-') return false;
  pName = pArg.substr(pArg[1] == '-' ? 2 : 1);
  for (auto& c : pName) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return !pName.empty();
}

bool WantsDriveList(const std::vector<std::string>& pArgs) {
  std::string name;
  return std::any_of(pArgs.begin(), pArgs.end(),
                     [&](const std::string& a) { return IsSwitch(a, name) && name == "exportdrivelist"; });
}

// Reports with rows and a heading: their icons are drawn before the run's exports start.
bool WantsReportIcons(const std::vector<std::string>& pArgs) {
  std::string name;
  return std::any_of(pArgs.begin(), pArgs.end(), [&](const std::string& a) {
    return IsSwitch(a, name) && (name == "html" || name == "pdf" || name == "print" || name == "email");
  });
}

void PrepareReportIcons() {
  if (!QIcon::hasThemeIcon("folder")) kiv::TKivIcons::InitializeTheme();
  kiv::InstallReportIcons();
}

bool SearchWindowAsked(const std::vector<std::string>& pParams) {
  for (const char* name : {"SEARCH", "Search:Start", "Search:Internet"})
    if (kiv::TKivCommandLineSwitches::FindSwitch(name, pParams)) return true;
  return false;
}

int ExitStatus(int pCode) {
  if (pCode != 0) return pCode;
  if (int parser = kiv::TKivCommandLineParser::GetProcessExitCode(); parser != 0) return parser;
  return kiv::GetProcessExitStatus();
}

// Switches of the start-up whose next word is their value, never a scan target.
const std::set<std::string> kSwitchesWithValue = {"username", "password", "encryptedpassword", "shortdateformat", "uistyle",
                                                  "uilevel"};

// "-UILevel <level>" chooses the window's user-interface level, which is no option of its own:
// the words consumed, 0 for a level that does not exist, -1 for another switch.
int ApplyUILevelSwitch(kiv::TGlobalOptions& pOptions, size_t pIndex) {
  using namespace kiv;
  std::string name;
  if (!IsSwitch(TCommandLine::GetArgument(pIndex), name) || name != "uilevel") return -1;
  const std::string value = TCommandLine::GetArgument(pIndex + 1);
  for (TUILevel level : {TUILevel::Restricted, TUILevel::Simple, TUILevel::Normal, TUILevel::Expert, TUILevel::Custom})
    if (SameText(value, UILevelToString(level))) {
      pOptions.SetInternalUILevelOptions(GetUIOptionsForLevel(level));
      // The level is chosen: the first start does not ask for it.
      pOptions.SetShowUILevelDialog(false);
      return 2;
    }
  TKivGlobalOptions::ShowSettingError(
      Format("\"%s\" is no user-interface level; use Restricted, Simple, Normal, Expert or Custom.", {value}));
  return 0;
}

int RunWithOptions(const std::vector<std::string>& pArgs, bool pOpenWindow) {
  using namespace kiv;
  Ref<TKivCommandLineParser> parser = TKivCommandLineParser::GetInstance();
  TKivCommandLineSwitches::RegisterStandardSwitches(*parser);
  parser->RegisterParametersToIgnore(kStartupSwitches, false);
  TGlobalOptions::RegisterInstallSwitches(*parser);
  if (int code = parser->FireMoment(TTimeMoment::tmInitialize); code != 0) return code;

  if (TKivCommandLineSwitches::FindSwitch("INSTALL")) TGlobalOptions::RenameOldSettings();
  Ref<TGlobalOptions> options = Make<TGlobalOptions>();
  if (int code = ExitStatus(0); code != 0) {
    options->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
    return code;
  }
  if (CheckStartAsAdmin(*options)) {
    options->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
    return ExitStatus(0);
  }

  // "-SEARCH" makes the file-search window the program's only window, or, without a display, with
  // -NOGUI or with an export, runs its searches without one; the main window's command line, whose
  // "-SCAN" names scan targets, is not read.
  const std::vector<std::string> searchArguments = TCommandLine::GetArguments();
  if (SearchWindowAsked(searchArguments) && (!pOpenWindow || TSearchCommandLine::IsUnattendedCommandLine(searchArguments))) {
    options->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
    SetNoGUIFlag(true);
    // The mail of the run goes with the e-mail settings of the product options (read, never
    // written without a window).
    TGlobalSearchOptions::SetMainOptions(options);
    struct TForgetMainOptions {
      ~TForgetMainOptions() { TGlobalSearchOptions::SetMainOptions(nullptr); }
    } forgetMainOptions;
    EnsureHeadlessApplication();
    int rc = 0;
    {
      TSearchForm form;
      form.SettingsCommands()->OpenSettingsFile();
      rc = TSearchCommandLine(form, searchArguments).RunUnattended([] { return TCommandLineJob::PendingSignal(); });
      TSearchSettingsCommands::UpgradeSettingsFile();
    }
    options = nullptr;
    return ExitStatus(rc);
  }
  if (pOpenWindow && SearchWindowAsked(searchArguments)) {
    SetDisplayNumberSettings(ReadNumberFormatSettings(""));
    // This process never writes the product options: the main window's process owns them.
    options->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
    int rc = 0;
    {
      TSearchForm form;
      form.SettingsCommands()->OpenSettingsFile();
      TSearchCommandLine commandLine(form, searchArguments);
      const bool start = commandLine.Handle() && commandLine.StartRequested();
      form.show();
      // The first starts and "-SHOWWIZARD" (a restart from the main window's wizard among them),
      // once the window has its place on the screen.
      QTimer::singleShot(0, &form, [&form] { TWizardHelper(&form).CheckShowWizard(); });
      if (start)
        QTimer::singleShot(0, &form, [&form] { form.StartSearch(); });
      // An interrupt closes the window as the user would.
      QTimer interrupt;
      interrupt.setInterval(250);
      QObject::connect(&interrupt, &QTimer::timeout, &form, [&form] {
        if (TCommandLineJob::PendingSignal() != 0) form.close();
      });
      interrupt.start();
      rc = QApplication::exec();
    }
    options = nullptr;
    if (int signal = TCommandLineJob::PendingSignal(); signal != 0) return 128 + signal;
    return ExitStatus(rc);
  }
  // The command line's own switches are read by its switch loop, which also sets the options of
  // an unattended run; one at a time, since the parser stops at a name it already knows.
  const std::vector<std::string> params = TCommandLine::GetArguments();
  const bool unattended = !pOpenWindow && TCommandLineJob::IsUnattendedRun(params);
  // A window reads them with the same loop.
  if (unattended || pOpenWindow)
    for (const std::string& name : TCommandLineHandler::KnownSwitches()) parser->RegisterParametersToIgnore({name}, false);

  // Option switches: every switch no part of the program claims names an option.
  size_t consumedUntil = 0;
  bool failed = false;
  if (!unattended) parser->SetOnParameterNotKnown([&](const std::string& pParameter, int pIndex) {
    auto index = static_cast<size_t>(pIndex);
    if (failed || index < consumedUntil || !TKivCommandLineSwitches::StartsWithSwitchIndicator(pParameter)) return;
    int consumed = ApplyUILevelSwitch(*options, index);
    if (consumed < 0) consumed = TKivCommandLineSwitches::TryApplyCommandLineOptionToGlobalOptions(index);
    if (consumed == 0)
      failed = true;
    else
      consumedUntil = index + static_cast<size_t>(consumed);
  });
  int code = 0;
  try {
    code = parser->FireMoment(TTimeMoment::tmCreate);
  } catch (...) {
    options->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
    throw;
  }
  // A run whose switches were wrong leaves the settings as they were.
  if (failed || ExitStatus(code) != 0) options->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
  if (TKivCommandLineSwitches::FindSwitch("UNINSTALL")) return ExitStatus(code);
  // The package switches have answered; the run ends without touching the settings.
  if (TKivCommandLineSwitches::FindSwitches({"REGISTERPACKAGE", "UNREGISTERPACKAGE"})) {
    options->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
    return ExitStatus(code);
  }
  if (unattended) {
    if (int status = ExitStatus(code); status != 0) return status;
    TCommandLineJob::SetDriveListWriter(SaveDriveListToFile);
    if (WantsReportIcons(params)) PrepareReportIcons();
    int rc = TCommandLineJob::Run(params, options);
    options = nullptr;
    return rc;
  }

  // "-RENAMER" makes the bulk renamer the program's only window.
  if (pOpenWindow && !failed && TKivCommandLineSwitches::FindSwitch("RENAMER", params)) {
    int rc = TRenamerDialog::HandleCommandLineParameters(params, [] { return TCommandLineJob::PendingSignal() != 0; });
    options = nullptr;
    if (int signal = TCommandLineJob::PendingSignal(); signal != 0) return 128 + signal;
    return ExitStatus(rc);
  }
  if (pOpenWindow && !failed) {
    // The window's numbers are the user's; runs without one keep the invariant ones.
    SetDisplayNumberSettings(ReadNumberFormatSettings(""));
    // The switch loop names the targets; the window applies the rest once it is shown.
    TWindowCommandLine commandLine(params);
    int rc = 0;
    {
      // Closed by the window's first show, or at once by a question before it.
      TSplashScreen::Show();
      TMainForm form(commandLine.Targets());
      TKIVForm::SetMainForm(&form);
      InstallLoginDialog();
      TInputQuery::SetGoogleSignIn(TGoogleAuthHelper::SignIn);
      TUnixCommunicatorSecureBridge::SetHostKeyPrompt(AskAboutHostKey);
      // The scans tell the user of failed starts, errors and their end through the window.
      TScanReport::Register();
      form.show();
      if (WantsReportIcons(params)) PrepareReportIcons();
      commandLine.Apply(form);
      TStartup::RunFirstStartDialogs(form);
      TFreezeWatchdog::Start();
      TCSAT::Install(form);
      rc = QApplication::exec();
      options->IncUsageCount();
      commandLine.Finish();
      TFreezeWatchdog::Stop();
      RemoveLoginDialog();
      TUnixCommunicatorSecureBridge::SetHostKeyPrompt(nullptr);
      TKIVForm::SetMainForm(nullptr);
    }
    // An export or mail of the command line that failed fails the run, as without a window.
    if (rc == 0 && TPostProcessActionHandler::Failed()) rc = 3;
    options = nullptr;
    if (int signal = TCommandLineJob::PendingSignal(); signal != 0) return 128 + signal;
    return ExitStatus(rc);
  }

  bool anySwitch = false;
  std::string name;
  for (const auto& a : pArgs) anySwitch |= IsSwitch(a, name);
  if (!anySwitch && !failed) {
    PrintVersion();
    PrintHelp();
  }
  options = nullptr;
  return ExitStatus(code);
}

// An installed copy without its data folder (a removed or half-copied package) says so once and
// ends, before anything looks for its parts; a portable copy keeps its option file beside itself
// and its data in its own folder.
bool InstalledDataFolderPresent() {
  if (!kiv::TSystem::IsInstalledCopy()) return true;
  if (kiv::FileExists(kiv::TSystem::GetExecutingDir() + "GlobalOptions.xml")) return true;
  const std::string folder = kiv::TSystem::GetInstalledDataDir();
  std::error_code error;
  if (std::filesystem::is_directory(folder, error)) return true;
  std::fprintf(stderr, "vastmere: the program's data folder \"%s\" is missing; install the program again.\n",
               folder.c_str());
  return false;
}

} // namespace

static int Run(const std::vector<std::string>& args, int& pArgc, char** pArgv) {
  std::vector<std::string> full = {pArgv[0]};
  full.insert(full.end(), args.begin(), args.end());
  const bool openWindow = kiv::TStartup::ShouldOpenMainWindow(full, [](const char* pName) { return std::getenv(pName); });
  // The window's application comes before the parts that would make a headless one themselves.
  std::unique_ptr<kiv::TKivQtApplication> application;
  // Declared after the application, so it runs before the application goes: workers that touched
  // Qt free their per-thread data on the way out and must not find Qt gone.
  struct TEndWorkersFirst {
    const std::unique_ptr<kiv::TKivQtApplication>& Application;
    ~TEndWorkersFirst() {
      if (Application) {
        kiv::TThumbnailThreadPool::End();
        kiv::TWorkerPool::EndGlobalInstance(std::chrono::seconds(3));
      }
    }
  } endWorkersFirst{application};
  // The headless run's application object (made for its pictures and pages) goes after the
  // workers that drew with it, and before the statics that its destruction still needs.
  struct TEndHeadlessApplication {
    const std::unique_ptr<kiv::TKivQtApplication>& Application;
    ~TEndHeadlessApplication() {
      if (Application) return;
      kiv::TThumbnailThreadPool::End();
      kiv::TWorkerPool::EndGlobalInstance(std::chrono::seconds(3));
      kiv::EndHeadlessApplication();
    }
  } endHeadlessApplication{application};
  try {
    for (const auto& a : args) {
      std::string name;
      if (!IsSwitch(a, name)) continue;
      if (name == "version") {
        PrintVersion();
        return kExitOk;
      }
      if (name == "help" || name == "h" || name == "?") {
        if (SearchWindowAsked(args))
          std::fputs(kiv::TSearchCommandLine::HelpText().c_str(), stdout);
        else
          PrintHelp();
        return kExitOk;
      }
    }
    if (!InstalledDataFolderPresent()) return kExitCommandLineError;
    if (openWindow) {
      kiv::TKivWebView::PrepareProcess();
      application = std::make_unique<kiv::TKivQtApplication>(pArgc, pArgv);
    }
    // The drive list is written through the list widgets that the window's export uses; a run
    // without a window gets their application on the offscreen platform, which shows nothing.
    if (!openWindow && WantsDriveList(args)) kiv::EnsureHeadlessApplication();
    kiv::TSystem::EnsureMinOSSupport();
    kiv::TKivGlobalOptions::RegisterSecretOptionSwitches(kiv::TRttiRegistry::FindClass(typeid(kiv::TGlobalOptions)));
    kiv::TDebug::Initialize();
    // What killed runs of this user left half written goes before this run writes anything.
    for (const std::string& path : kiv::TOutputFile::RemoveStaleTemporaries())
      kiv::TDebug::Log("Removed the temporary of a run that ended without cleaning up: " + path);
    kiv::TLocalization::Initialize();
    kiv::TCommonMessageManager::Install();
    kiv::TKivApplication::ApplyProductSitesFromRegistry();
    // Asked only when a help request finds no manual beside the program and the Sites key names an
    // online one.
    kiv::THelpDisplay::SetOnlineProbe([](const std::string& pUrl) {
      try {
        return kiv::HttpGetStatusCode(pUrl, 2000) == 200;
      } catch (const std::exception& e) {
        kiv::TDebug::LogException(e);
        return false;
      }
    });
    kiv::TKivApplication::ApplyServiceAddressesFromRegistry();
    kiv::InitializeShellWin32();
    kiv::InitializeIO();
    // The probe order of the enumerator factory: native lister first, file system last.
    kiv::RegisterNTApiEnumerator();
    kiv::RegisterMixedFileSystemEnumerator();
    kiv::RegisterShellEnumerator();
    kiv::RegisterFileSystemEnumerators();
    kiv::RegisterNetworkEnumerators();
    kiv::TFileSystemRemoteStorageService::Register();
    kiv::TKivRemoteStorageServiceRegistry::RegisterWithRootCollection();
    kiv::TFileSystemEnumeratorUnix::Register();
    kiv::TGoogleDriveEnumerator::Register();
    kiv::TSharepointEnumerator::Register();
    kiv::RegisterVirtualDiskEnumerator();
    kiv::TMailStoreEnumerator::Register();
    kiv::TSQLiteEnumerator::Register();
    kiv::TZipEnumerator::Register();
    kiv::TAmazonS3Enumerator::Register();
    kiv::TAzureBlobEnumerator::Register();
    kiv::RegisterDirectoryServices();
    kiv::RegisterDirectorySettingsSource();
    kiv::RegisterPortableDeviceEnumerator();
    kiv::RegisterFileTypeGroupsProvider();
    kiv::RegisterIntermediateValueSupplier();
    kiv::RegisterColumnInfoProviders();
    kiv::SetScanHistoryOptions(kiv::Make<kiv::TGlobalScanHistoryOptions>());
    kiv::RegisterHistoryDocument();
    kiv::RegisterExportMasters();
    kiv::RegisterPrintExportMasters();
    kiv::RegisterUnattendedViews();
    kiv::TKivGlobalContainer::RegisterType<kiv::ICryptProvider, kiv::TDataProtectionCryptProvider>().AsSingleton();
    kiv::TKivGlobalContainer::Build();
    kiv::TStartup::RegisterServices();
    kiv::RegisterBulkRenameDialog();
    kiv::RegisterFileOperationsDialog();
    kiv::RegisterSchedulerForm();
    kiv::RegisterFileSearchWindow();
    kiv::TSearchForm::SetAddProgramCommands([](kiv::TSearchForm& pForm) {
      kiv::AddSearchWindowHelpCommands(pForm, [&pForm] { return pForm.GetSearchPaths(); });
    });
    // The manual on F1 and the Help tab, web pages in the preview and the feedback page in the
    // program's web view.
    kiv::THelpDisplay::SetManualViewer([](QObject* pComponent) { return kiv::TKivManual::ShowFor(pComponent); });
    kiv::TKivFilePreview::SetWebPreviewFactory([](kiv::TPreviewKind) -> kiv::Ref<kiv::IKivPreviewHandler> {
      if (!kiv::TKivWebView::IsWebViewAvailable()) return nullptr;
      return kiv::Make<kiv::TEdgePreviewHandler>();
    });
    kiv::TGiveFeedbackAction::SetPageViewer([](const std::string& pUrl, const std::string& pCaption) {
      kiv::TKivWebView::ShowWebViewDialog(pUrl, pCaption, false);
      return true;
    });
    kiv::TCSAT::SetSurveyViewer([](const std::string& pUrl) {
      kiv::TKivWebView::ShowWebViewDialog(pUrl, kiv::GetApplicationTitle(), false);
      return true;
    });
    kiv::RegisterFileSystemRoots();
    kiv::RegisterShellRoots();
    kiv::RegisterPortableDeviceRoots();
    kiv::RegisterMetaRootOperations();
    // Every root collection tells the history of its finished scans and groups by the option.
    kiv::TDSMCustomRoots::SetHistoryObserverSource([]() -> kiv::Ref<kiv::IRootObserver> {
      kiv::Ref<kiv::IHistoryDocument> history;
      if (!kiv::TKivGlobalContainer::TryResolve<kiv::IHistoryDocument>(history)) return nullptr;
      return kiv::Query<kiv::IRootObserver>(history);
    });
    kiv::TDSMCustomRoots::SetGroupScansSource([] {
      kiv::Ref<kiv::TGlobalOptions> options = kiv::TGlobalOptions::Instance();
      return options && options->GetGroupScans();
    });
    if (kiv::TKivApplication::HandleInstallCertificateSwitch()) return kExitOk;
    int rc = RunWithOptions(args, openWindow);
    kiv::TKivCommandLineParser::FinalizeInstance();
    return rc;
  } catch (const kiv::ECommandLineParserCriticalException& e) {
    std::fprintf(stderr, "%s\n", e.Message().c_str());
    return e.ExitCode() != 0 ? e.ExitCode() : 160;
  } catch (const kiv::EAbort&) {
    return kExitAborted;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s: %s\n", kiv::ExceptionClassName(e).c_str(), e.what());
    return kExitInternalError;
  }
}

int main(int argc, char** argv) {
  kiv::BoundHeapArenas();
  kiv::InitializeCore();
  kiv::TCommandLineJob::InstallSignalHandlers();
  kiv::SetApplicationTitle("Vastmere");
  kiv::ProductInfo().Assign("Vastmere", "", false, "VM", 0);
  // A crash from here on leaves a report the user can send.
  kiv::TCrashReports::Install();
  std::vector<std::string> arguments(argv, argv + argc);
  // The file managers' menu entries: the launcher takes the selected paths as they are.
  if (std::string name; arguments.size() >= 2 && IsSwitch(arguments[1], name) && name == "contextmenucommand") {
    kiv::TCustomExplorerCommand::SetSwitchNameTest(kiv::TStartup::IsKnownSwitchOrOption);
    return kiv::RunContextMenuCommand(std::vector<std::string>(arguments.begin() + 2, arguments.end()));
  }
  arguments = kiv::TStartup::NormalizeSlashSwitches(arguments, kiv::TStartup::IsKnownSwitchOrOption);
  kiv::TCommandLine::SetArguments(arguments);
  // The crontab's line: the runner only starts the task's own command line and waits for it.
  if (std::string name; arguments.size() >= 3 && IsSwitch(arguments[1], name) && name == "runtask") {
    const bool now = arguments.size() >= 4 && IsSwitch(arguments[3], name) && name == "now";
    return kiv::TTaskRunner::Run(arguments[2], now);
  }
  int rc = Run(std::vector<std::string>(arguments.begin() + 1, arguments.end()), argc, argv);
  kiv::SetApplicationTerminated(true);
  return rc;
}
