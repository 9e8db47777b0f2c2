#include "app/commandline/Vastmere.CommandLine.Job.h"

#include "lib/io/Kiv.Net.URL.h"

#include "lib/core/Kiv.CommandLine.h"
#include "lib/settings/Kiv.CommandLineParser.Switches.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Files.h"
#include "lib/settings/Kiv.GlobalOptions.Common.h"
#include "export/Kiv.GlobalResource.h"
#include "lib/core/Kiv.MainThread.h"
#include "scheduler/Kiv.PostProcessActionHandler.h"
#include "scheduler/Kiv.PostScanActions.h"
#include "model/Kiv.OutputMedia.h"
#include "model/Kiv.Presenter.Manager.h"
#include "lib/core/Kiv.Progress.h"
#include "model/Kiv.RaziRovorAzidodovir.Root.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "shell/namespace/Kiv.Shell.Trash.h"
#include "lib/core/Kiv.SysUtils.h"
#include "app/commandline/Vastmere.CommandLine.h"
#include "scan/engine/Vastmere.Custom.Root.h"
#include "history/Vastmere.History.Document.h"
#include "options/Vastmere.Options.h"

#include <signal.h>
#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <cstdio>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace kiv {

namespace {

// A target as messages show it: a password written in it stays out.
std::string ShownTarget(const std::string& pPath) {
  TURL url;
  if (pPath.find("://") == std::string::npos || !TURL::TryParse(pPath, url) || url.Password.empty()) return pPath;
  url.Password.clear();
  return url.AsUrl();
}
std::string WithoutPassword(std::string pText, const std::string& pPath, const std::string& pShown) {
  if (pShown == pPath) return pText;
  for (size_t at; (at = pText.find(pPath)) != std::string::npos;) pText.replace(at, pPath.size(), pShown);
  return pText;
}

std::atomic<int> gSignal{0};
TCommandLineJob::TDriveListWriter gDriveListWriter;

extern "C" void OnStopSignal(int pSignal) { gSignal.store(pSignal); }

TShellColumnId VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// Exports ask it whether to go on: once a stop signal came, the thread that runs the job gets
// an abort, so that the writer removes its temporary file instead of completing a partial one.
class TStopSignalProgress : public TDummyProgressControl {
public:
  bool IsCancellationRequested() override {
    if (gSignal.load() == 0) return false;
    if (std::this_thread::get_id() == fOwner) throw EAbort("The run was stopped.");
    return true;
  }

private:
  std::thread::id fOwner = std::this_thread::get_id();
};

std::string Lower(std::string pText) {
  for (auto& c : pText) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return pText;
}

int SignalExitCode(int pSignal) { return 128 + pSignal; }

bool IsFolder(const std::string& pPath) {
  struct stat status {};
  return ::stat(pPath.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// The roots whose scans have ended since the current one started. They are held until it has been
// waited for, so that no root in the list is freed and a new one made at its address never counts
// as finished.
struct TFinishedScans {
  std::mutex Lock;
  std::condition_variable Changed;
  std::vector<Ref<IHierarchicalRoot>> Roots;
  bool Contains(const IHierarchicalRoot* pRoot) const {
    for (const Ref<IHierarchicalRoot>& root : Roots)
      if (root.Get() == pRoot) return true;
    return false;
  }
};

} // namespace

void TCommandLineJob::InstallSignalHandlers() {
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  ::sigaction(SIGINT, &action, nullptr);
  ::sigaction(SIGTERM, &action, nullptr);
}

void TCommandLineJob::SetDriveListWriter(TDriveListWriter pWriter) { gDriveListWriter = std::move(pWriter); }

int TCommandLineJob::PendingSignal() noexcept { return gSignal.load(); }
void TCommandLineJob::ResetSignal() noexcept { gSignal.store(0); }

bool TCommandLineJob::IsUnattendedRun(const std::vector<std::string>& pParams) {
  // Targets, scan files and outputs make a run; the switches that only shape one (filters,
  // titles, columns) and the option switches leave the program as it was. "NOGUI" asks for a
  // run without user interface, which then needs something to do.
  static const std::set<std::string> informational = {"help", "?", "version"};
  static const std::set<std::string> work = [] {
    // clang-format off
    std::set<std::string> switches = {
        "nogui", "embedding", "scan", "scandefault", "open", "xml", "sqlite", "indexfile", "save",
        "text", "print", "email", "exportdrivelist", "exportdriveslist", "emptyrecyclebin", "piechart",
        "chart", "barchart", "treemap", "fileageschart", "ageoffiles", "historychart", "extensionschart", "userschart",
        "extensionspiechart", "userspiechart", "topfileslist", "extensionslist", "userslist", "exportpathslist"};
    // clang-format on
    for (const TOutputMedium& row : OutputMedia())
      if (!row.FileSwitch.empty()) switches.emplace(row.FileSwitch);
    return switches;
  }();
  bool unattended = false;
  for (size_t i = 1; i < pParams.size(); ++i) {
    std::string name;
    if (!TCommandLine::IsSwitch(pParams[i], &name)) {
      // A switch's value is no target.
      std::string previous;
      if (i > 1 && TCommandLine::IsSwitch(pParams[i - 1], &previous) && !work.contains(Lower(previous))) continue;
      unattended = true;
      continue;
    }
    name = Lower(name);
    if (informational.contains(name)) return false;
    if (work.contains(name)) unattended = true;
  }
  return unattended;
}

int TCommandLineJob::Run(const std::vector<std::string>& pParams, const Ref<TGlobalOptions>& pOptions) {
  // What a run's switches change holds for that run only, unless the user asks to keep it and
  // the run succeeds.
  pOptions->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
  const bool keepSettings = TKivCommandLineSwitches::FindSwitch("SaveSettings");
  // Nobody is there to answer a question: every dialog takes its default answer.
  TKIVCommonGlobalOptions::SetNoGUIFlag(true);
  Ref<TDSMCustomRoots> collection = Make<TDSMCustomRoots>();
  Ref<IScanRoots> roots(collection.Get());
  Ref<IKivProgressControl> progress(Make<TStopSignalProgress>().Get());
  TCommandLineHandler handler(pOptions, roots);
  handler.SetProgressControl(progress);

  auto finish = [&](int pCode) {
    Ref<IHistoryDocument> history;
    if (TKivGlobalContainer::TryResolve<IHistoryDocument>(history))
      if (auto* document = dynamic_cast<THistoryDocument*>(history.Get())) {
        document->WaitForPendingWrites();
        // A scan the history lost is a scan that did not end well (the reason was shown).
        if (document->HistoryWriteFailed() && pCode == 0) pCode = static_cast<int>(TCommandLineExitCode::ceScanErrors);
      }
    // A root holds cycles that only its own disposal breaks; the collection merely lets go.
    std::vector<Ref<IHierarchicalRoot>> all;
    // The views drawn for the run show the roots; they go first, on this thread.
    handler.Actions().ReleaseViews();
    for (auto it = roots->GetEnumerator(); it && it->MoveNext();) all.push_back(it->GetCurrent());
    if (Ref<IHierarchicalRoot> opened = handler.LastOpenedRoot()) all.push_back(opened);
    collection->Dispose();
    for (const Ref<IHierarchicalRoot>& root : all) root->Dispose();
    if (pCode == 0 && keepSettings) pOptions->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdIntelligent);
    return pCode;
  };
  auto stopped = [&] {
    int signal = gSignal.load();
    return signal != 0 ? SignalExitCode(signal) : 0;
  };

  bool completed = false;
  try {
    completed = handler.HandleCommandLineSwitches(pParams);
  } catch (const EAbort&) {
    return finish(stopped());
  }
  if (int code = stopped()) return finish(code);
  // The user's own trash folders only, never those of other users.
  if (std::string error; handler.EmptyRecycleBinRequested() && !TUserTrash::EmptyUnattended(handler.EmptyRecycleBinConfirmed(), error))
    handler.Fail(handler.EmptyRecycleBinConfirmed() ? TCommandLineExitCode::ceExportFailed : TCommandLineExitCode::ceCommandLineError,
                 error);
  if (const std::string& file = handler.WindowRequests().DriveListFile; !file.empty()) {
    std::string error;
    if (!gDriveListWriter)
      handler.Fail(TCommandLineExitCode::ceExportFailed, "The export of the drive list is not available in this version.");
    else if (!gDriveListWriter(ExpandEnvironmentStringsEx(file), error))
      handler.Fail(TCommandLineExitCode::ceExportFailed, file + ": " + (error.empty() ? "the drive list was not written." : error));
  }
  if (!completed || handler.ExitCode() == TCommandLineExitCode::ceCommandLineError ||
      !handler.PrepareCommandlineTasks())
    return finish(static_cast<int>(handler.ExitCode()));
  try {
    handler.PerformActionsAtOnce();
  } catch (const EAbort&) {
    return finish(stopped());
  }
  if (int code = stopped()) return finish(code);

  const std::vector<std::string>& paths = handler.PendingPaths();
  // The process's post-scan actions are this run's; they run after each scan, their work on the
  // pool, and the run ends once that work is done.
  Ref<IParentAction> parent = TPostProcessActionHandler::Instance();
  TPostProcessActionHandler::ResetFailed();
  TPostProcessActionHandler::SetTerminate([] {});
  // A run without actions prints the scanned tree; no window lends it a tree view of its own.
  parent->SetPresenterManager(
      Ref<THierarchicalPresenterManager>(Make<TPresenterManager<Ref<IHierarchicalElement>>>(nullptr).Get()));
  handler.Actions().InstallPostScanActions(parent, roots, pOptions, progress);
  TAttachedFilesBefore attachedBefore(handler.Actions().MailedFiles());
  struct TUninstall {
    Ref<IParentAction> Parent;
    int32_t Registration = 0;
    ~TUninstall() {
      if (Registration) TPostScanActions::Unregister(Registration);
      TPostProcessActions::UninstallPostScanActions(Parent);
      Parent->SetPresenterManager(nullptr);
      TPostProcessActionHandler::SetTerminate(nullptr);
    }
  } uninstall{parent};
  // Every run of the actions gives their file references back once: each file is counted as
  // often as it will be written, before the first is.
  auto acquire = [&](size_t pRuns) {
    for (size_t i = 0; i < pRuns; ++i)
      for (const Ref<IPostScanAction>& action : parent->GetPostScanActions())
        if (auto resources = Query<IRequiresGlobalResources>(action)) resources->AcquireResources();
    TGlobalResourceReferences::Instance()->EndRegistration();
  };
  auto runActions = [&](const Ref<IHierarchicalRoot>& pRoot) {
    try {
      parent->PerformPostProcessActions(pRoot, roots);
    } catch (const EAbort&) {
      return false;
    } catch (const std::exception& e) {
      handler.Fail(TCommandLineExitCode::ceExportFailed, e.what());
    }
    return gSignal.load() == 0;
  };
  // The queued work done, a mail no run was left to send (the last scan failed) goes now.
  auto finishActions = [&] {
    while (!TPostProcessActionHandler::WaitForPendingWork(std::chrono::milliseconds(200)))
      if (gSignal.load() != 0) {
        // The exports see the stop through their progress and end; one that does not is left.
        TPostProcessActionHandler::WaitForPendingWork(std::chrono::seconds(10));
        return false;
      }
    for (const Ref<IPostScanAction>& action : parent->GetPostScanActions())
      if (auto* mail = dynamic_cast<TEmailPostScanAction*>(action.Get())) try {
          mail->SendPending();
        } catch (const std::exception& e) {
          TPostProcessActionHandler::ReportFailure(e.what());
        }
    // A sent mail took the run's attachments with it.
    attachedBefore.Settle(parent->GetAttachments().empty());
    if (TPostProcessActionHandler::Failed()) handler.Fail(TCommandLineExitCode::ceExportFailed, {});
    return gSignal.load() == 0;
  };
  if (Ref<IHierarchicalRoot> opened = handler.LastOpenedRoot(); opened && (handler.ScanFileOpened() || paths.empty())) {
    // A saved scan is the run's result: the exports that did not run at once while the command
    // line was read (those before "-OPEN", or all of them for a scan file given as a target) run
    // on it now, and nothing is scanned.
    if (!paths.empty()) handler.Warn("Targets given with a scan file opened by -OPEN are not scanned.");
    if (!parent->IsEmpty()) {
      acquire(1);
      if (!runActions(opened) || !finishActions()) return finish(stopped());
    }
    return finish(static_cast<int>(handler.ExitCode()));
  }
  if (paths.empty()) {
    if (handler.ExitCode() == TCommandLineExitCode::ceOk && pParams.size() <= 2)
      handler.Fail(TCommandLineExitCode::ceCommandLineError,
                   "No valid command line option was passed in non-UI mode. Please see help file for a list of "
                   "available command line options.");
    return finish(static_cast<int>(handler.ExitCode()));
  }

  auto finished = std::make_shared<TFinishedScans>();
  uninstall.Registration = TPostScanActions::Register([finished](const Ref<IHierarchicalRoot>& pRoot) {
    std::lock_guard guard(finished->Lock);
    finished->Roots.push_back(pRoot);
    finished->Changed.notify_all();
  });
  acquire(paths.size());

  for (std::string path : paths) {
    if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
    path = ScanTargetPath(ExpandEnvironmentStringsEx(path));
    Ref<IHierarchicalRoot> root;
    try {
      root = roots->CreateRootIfNotExists(path, true);
    } catch (const std::exception& e) {
      const std::string shown = ShownTarget(path);
      handler.Fail(TCommandLineExitCode::ceScanErrors, shown + ": " + WithoutPassword(e.what(), path, shown));
      parent->ResolveRequirements();
      continue;
    }
    if (!root) {
      handler.Fail(TCommandLineExitCode::ceScanErrors, "This path type is not supported: " + ShownTarget(path));
      parent->ResolveRequirements();
      continue;
    }
    if (!handler.GroupTitle().empty() && !pOptions->GetGroupScans())
      if (auto renamable = Query<IRenamable>(root); renamable && renamable->CanRename())
        renamable->Rename(handler.GroupTitle());
    root->Scan();
    Ref<IHierarchicalElement> top = root->GetHierarchicalObject();
    std::string error = top ? top->GetFormattedString(VT(TViewType::vt_Error)) : std::string("The scan did not start.");
    if (!error.empty()) {
      // Said as Linux tools say it where the system's error is known; a general failure (1) says
      // more in its own words.
      const int64_t code = top ? top->GetPlainValue(VT(TViewType::vt_ErrorCode)) : 0;
      if (code > 1 && code <= 0xFFFF) error = LinuxErrorText(static_cast<uint32_t>(code));
      const std::string shown = ShownTarget(path);
      handler.Fail(TCommandLineExitCode::ceScanErrors, error.find(path) == std::string::npos
                                                           ? shown + ": " + WithoutPassword(error, path, shown)
                                                           : WithoutPassword(error, path, shown));
      root->Dispose();
      parent->ResolveRequirements();
      continue;
    }
    {
      std::vector<Ref<IHierarchicalRoot>> ended;
      std::unique_lock guard(finished->Lock);
      while (!finished->Contains(root.Get())) {
        if (gSignal.load() != 0) break;
        finished->Changed.wait_for(guard, std::chrono::milliseconds(50));
        // The views of earlier scans' exports are drawn here meanwhile.
        guard.unlock();
        TMainThreadQueue::CheckSynchronize();
        guard.lock();
      }
      ended.swap(finished->Roots);
    }
    if (int code = stopped()) {
      if (auto* base = dynamic_cast<TBaseRoot*>(root.Get())) base->Terminate();
      // The engine's jobs end cooperatively; a job that does not is left to the process exit.
      for (int i = 0; i < 200 && TDSMCustomRoots::ActiveScans(roots.Get()) > 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      TPostProcessActionHandler::WaitForPendingWork(std::chrono::seconds(10));
      return finish(code);
    }
    if (auto* custom = dynamic_cast<TCustomRoot*>(root.Get())) {
      // The root has written each error on standard error as the scan met it.
      std::vector<Ref<IHierarchicalObject>> errors = custom->ErrorObjects();
      if (!errors.empty())
        handler.Fail(TCommandLineExitCode::ceScanErrors,
                     Format("The scan of %s finished with %d errors.", {path, static_cast<int>(errors.size())}));
    }
    if (!runActions(root)) {
      TPostProcessActionHandler::WaitForPendingWork(std::chrono::seconds(10));
      return finish(stopped());
    }
  }
  if (!finishActions()) return finish(stopped());
  return finish(static_cast<int>(handler.ExitCode()));
}

std::string TCommandLineJob::ScanTargetPath(std::string pPath) {
  pPath = TKivPath::CommandLinePath(std::move(pPath));
  if (pPath.empty() || pPath.front() != '/') return pPath;
  std::error_code error;
  if (pPath.back() != '/' && std::filesystem::is_directory(pPath, error)) pPath += '/';
  return pPath;
}

std::string TCommandLineJob::HelpText() {
  return "Scan targets and saved scans:\n"
         "  <path>                    scan the folder; a saved scan (.xml, .xml.zip, .sqlite, ncdu/gdu .json) is opened;\n"
         "                            a .zip, .pst or .ost file and a disk image (.vhd, .vhdx, .iso) are scanned inside\n"
         "  <address>                 ssh://user@host[:port]/dir, smb://server/share, outlook:///file.pst/folder,\n"
         "                            zip:/file.zip, vdisk:/disk.img, sqlite:/scan.sqlite,\n"
         "                            s3://bucket/dir, s3c://host:port/bucket/dir, azureblob://container/dir,\n"
         "                            gdrive://dir, https://site.sharepoint.com/sites/x, sharepoint://host\n"
         "                            (logins: -USERNAME with -PASSWORD, or the ones kept in the window)\n"
         "  -SCAN <paths>|<list.txt>  scan these paths, or those listed one a line in a .txt or .csv file\n"
         "  -SCANDEFAULT              scan the most recently scanned path\n"
         "  -OPEN <file>              open a saved scan (.xml, .xml.zip, .sqlite, ncdu/gdu .json) and export it without scanning\n"
         "  -LOADSCAN                 the window asks for a saved scan to open\n"
         "  -COMPARE <file|folder>    compare each scan with a saved scan or a folder\n"
         "  -TITLE <text>             the title of the scanned root\n"
         "Exports (written after each scan, or at once after -OPEN):\n"
         "  -TEXT <file>, -SAVE <file>   text report (a name ending .csv writes CSV)\n"
         "  -CSV <file>               comma-separated values\n"
         "  -XML <file>, -SQLITE <file>, -INDEXFILE <file>\n"
         "                            saved scan: *.xml and *.xml.zip write XML, *.zip becomes *.xml.zip,\n"
         "                            any other name writes SQLite\n"
         "  -NCDU <file>              scan file of ncdu and gdu (JSON), for \"ncdu -f\" and \"gdu -f\"\n"
         "  -EXCEL <file>, -HTML <file>, -PDF <file>, -PRINT\n"
         "  -EXPORTPATHSLIST <file>   the paths of the exported folders (and files), one a line, as their\n"
         "                            bytes (for xargs -d '\\n'); a name holding a line feed spans two lines\n"
         "  -SHEETNAME <name>         the worksheet of the Excel and PDF exports\n"
         "  -EXPORTTITLE <text>       the title line of the reports\n"
         "  -NOHEADERS, -NOUNITS, -LISTSEPARATOR <char|TAB>, -EXPANDABLEREPORT [True|False]\n"
         "  -ExportFiles, -FILESINTREE, -EXPORTEDELEMENTS <bits: 1 folders, 2 files, 4 file groups>\n"
         "  -DATE                     insert date and time into the export file names; names may also hold\n"
         "                            %DATE%, %TIME%, %MYDOCUMENTS% and environment variables\n"
         "  -CLOSEAFTEREXPORT <bool>  with the window, whether it closes once the exports and mail are done\n"
         "Views, to a file of their own (a picture .png .jpg .bmp .gif, or a report .txt .csv .html .pdf\n"
         ".xlsx), or without a file drawn into the other reports of the run:\n"
         "  -PIECHART, -CHART, -BARCHART, -TREEMAP, -FILEAGESCHART, -AGEOFFILES, -HISTORYCHART,\n"
         "  -EXTENSIONSCHART, -USERSCHART, -EXTENSIONSPIECHART, -USERSPIECHART, -TOPFILESLIST,\n"
         "  -EXTENSIONSLIST, -USERSLIST [file]\n"
         "E-mail:\n"
         "  -EMAIL <addresses> [-TEXT|-HTML], -SUBJECT <text>, -ATTACH [file]\n"
         "                            one mail after the last scan, with the reports of every scan; an\n"
         "                            export without a file is attached as \"Vastmere Report.<ext>\"\n"
         "Filters, expansion, sorting and columns (for this run only):\n"
         "  -FILTER <patterns>, -EXCLUDE <patterns>   include or exclude patterns separated by \";\"\n"
         "  -IMPORTPATTERNS <file>    exclude patterns from a .txt or .csv file\n"
         "  -USERFILTER <user>        only the files of this owner\n"
         "  -EXPAND <depth|size>      export this many levels, or the folders of at least this size (1GB);\n"
         "                            with the window, expand the tree of each scan that far\n"
         "  -HIDESMALLFOLDERS <size>  leave out folders smaller than the size\n"
         "  -SORTBY <column>          sort by the column (e.g. Size, Name, Files)\n"
         "  -USECOLUMNS <col,col,...> exactly these columns, in this order\n"
         "Modes:\n"
         "  -RESTRICTED [bool], -READONLY [bool], -UILevel <Restricted|Simple|Normal|Expert|Custom>,\n"
         "  -NOOPTIONS, -DisableRightsElevation, -OPTIONS <file>\n"
         "  -EMPTYRECYCLEBIN          empty your own trash folders (the home trash and .Trash-<uid> of each\n"
         "                            volume); needs -YES in a run without user interface\n"
         "  -EXPORTDRIVELIST <file>   write the drive list (.txt, .csv or Excel) and end\n"
         "Exit codes: 0 done, 1 command-line error, 2 scan finished with errors, 3 export or mail failed,\n"
         "4 internal error, 130/143 stopped by SIGINT/SIGTERM (no partial output file is left).\n";
}

} // namespace kiv
