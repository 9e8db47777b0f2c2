/*
 * Carries out the single actions after a scan: comparing with a saved file, exporting one view,
 * exporting a report file and mailing reports. Exports and mails go through QueueWork, which
 * counts them at the handler, turns exceptions into reported failures and gives the count back at
 * the end. References counted per file tie them together: a writer holds the after-write key of
 * its file until it has finished, and the e-mail waits until no attachment has such a reference
 * left. Later runs of the same action, one for each scanned root, share its file name and, for
 * mail, its collected reports.
 */
#include "scheduler/Kiv.PostScanActions.h"

#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.Debug.h"
#include "scan/engine/Kiv.ExclusiveResource.h"
#include "lib/core/Kiv.Exceptions.h"
#include "export/Kiv.Hierarchical.Exporting.Email.h"
#include "export/Kiv.Hierarchical.Exporting.Helper.h"
#include "lib/settings/Kiv.IO.Files.Temporary.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "scheduler/Kiv.PostProcessActionHandler.h"
#include "model/Kiv.Presenter.Manager.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "lib/io/Kiv.Security.User.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.SysUtils.h"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

namespace kiv {

namespace {

using I = TPostScanInformation;

// The full set, used wherever the needed views can't be narrowed down beforehand.
const TPostScanInformations kAllStatistics{I::UsersStatistic, I::ExtensionsStatistic, I::FileAgeStatistics,
                                           I::TopFilesStatistics};

Ref<IGlobalResourceReferences> References() { return TGlobalResourceReferences::Instance(); }

Ref<IParentAction> Handler() { return TPostProcessActionHandler::Instance(); }

bool IsOneOf(const std::string& pKey, std::initializer_list<const char*> pKeys) {
  return std::any_of(pKeys.begin(), pKeys.end(), [&](const char* pName) { return pKey == pName; });
}

// The pending work of one action run: counted while queued, and the writers' count of its file
// given back even when the work never ran (the pool ended first).
struct TQueuedWork {
  bool Writer = false;
  // Stays empty for work that writes no file; Finish then has no reference to give back.
  std::string AfterWrite;
  std::atomic<bool> Released{false};
  std::atomic<bool> Done{false};
  // Can be called repeatedly: each flag lets its step through once. The reference goes first and
  // the writer count second, and Send relies on that order. When it sees no writers, the
  // references of those that finished are already gone, so a file still open then has nobody left
  // to complete it.
  void Finish() {
    if (!AfterWrite.empty() && !Released.exchange(true)) References()->ReleaseReference(AfterWrite);
    if (!Done.exchange(true)) TPostProcessActionHandler::WorkDone(Writer);
  }
  // Runs when the last copy of the queued job is dropped, which also covers a job that was never
  // started. An exception leaving a destructor would end the program, so it is swallowed.
  ~TQueuedWork() {
    try {
      Finish();
    } catch (...) {
    }
  }
};

// The root's full path, for the file names of further runs.
std::string FullPath(const Ref<IHierarchicalElement>& pElement) {
  if (!pElement) return {};
  return pElement->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_FullPath));
}

} // namespace

// ---- TBasePostScanAction --------------------------------------------------------------------

TBasePostScanAction::TBasePostScanAction(Ref<THierarchicalPresenterManager> pPresenterManager)
    : fPresenterManager(std::move(pPresenterManager)),
      fRecursionlevel(TRecursionLevel::Create(TMetaDataHelper::FromViewType(TViewType::vt_DirLevel), 0, false,
                                              {THierarchicalObjectType::htFolder,
                                               THierarchicalObjectType::htFileCollection},
                                              nullptr)) {}

// The view types set on the handler, with the scan tree added. An empty result means that none
// were set, and tells the derived actions to use their own list.
TPresenterIDs TBasePostScanAction::GetPresenterIDs() {
  TPresenterIDs ids = Handler()->GetViewTypesToIncludeWithMaster();
  if (ids.empty()) return {};
  TPresenterIDsHelper::Add(ids, TMediaSettings::ScantreePresenterID());
  return ids;
}

// Guarded because pool threads read the name while another run may set it.
std::string TBasePostScanAction::GetFileName() {
  std::lock_guard guard(fFileNameLock);
  return fFileName;
}

void TBasePostScanAction::SetFileName(const std::string& pFileName) {
  std::lock_guard guard(fFileNameLock);
  fFileName = pFileName;
}

// Takes two references: one on the file itself and one on its after-write key. They are given back
// separately, the first once the export has written, the second when the whole job has ended.
// Without a file name there is nothing to count.
void TBasePostScanAction::AcquireFileResources() {
  const std::string file = GetFileName();
  if (file.empty()) return;
  References()->AddReference(file);
  References()->AddReference(AfterWriteKey(file));
}

// The counterpart of AcquireFileResources for both references at once. It looks up the name again,
// so the name must not have changed in between.
void TBasePostScanAction::ReleaseFileResources() {
  const std::string file = GetFileName();
  if (file.empty()) return;
  References()->ReleaseReference(file);
  References()->ReleaseReference(AfterWriteKey(file));
}

// With a user interface any view may be opened later, so all statistics are asked for. Without one
// only the listed views count: "UsersList" and "TopFilesList" together ask for the users and top
// files statistics and leave out the other two.
TPostScanInformations TBasePostScanAction::GetStatisticsInformation(const TPresenterIDs& pIDs, TMediaType) {
  if (!GetNoGUIFlag()) return kAllStatistics;
  TPostScanInformations needed;
  Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
  for (const TPresenterID& id : pIDs) {
    const std::string key = TPresenterIDHelper::ToKey(id);
    if (IsOneOf(key, {"UsersMap", "UsersBarChart", "UsersPieChart", "UsersList"})) needed.Include(I::UsersStatistic);
    if (IsOneOf(key, {"ExtensionsMap", "ExtensionsBarChart", "ExtensionsPieChart", "ExtensionsList"}))
      needed.Include(I::ExtensionsStatistic);
    // The treemap needs the extensions statistic only when its options show extensions or
    // extension groups.
    if (key == "Treemap" && options &&
        (options->GetTreeMapAdditionalOptions().Contains(TTreeMapAdditionalOption::tmoShowExtensionGroups) ||
         options->GetTreeMapAdditionalOptions().Contains(TTreeMapAdditionalOption::tmoShowExtensions)))
      needed.Include(I::ExtensionsStatistic);
    if (key == "AgeOfFilesChart") needed.Include(I::FileAgeStatistics);
    if (key == "TopFilesList") needed.Include(I::TopFilesStatistics);
  }
  return needed;
}

// The common way of the exporting and mailing actions to run their work, at once or on the pool.
// Exceptions from pWork end here as a reported failure, so the handler goes on with its next
// action even when the work ran directly. pWriter marks work that writes a file an e-mail may have
// to wait for.
void TBasePostScanAction::QueueWork(std::function<void()> pWork, const Ref<IHierarchicalElement>& pElement,
                                    bool pExecuteAsync, bool pWaitAsync, bool pWriter) {
  const std::string file = GetFileName();
  // Looked up before anything is counted: it throws for a medium without a display name, and then
  // no count has to be given back.
  const std::string medium = TPostProcessActionHandler::MediaDisplayName(GetMediaType());
  auto queued = std::make_shared<TQueuedWork>();
  queued->Writer = pWriter;
  if (!file.empty() && pWriter) queued->AfterWrite = AfterWriteKey(file);
  // Counted before the hand-over. Should a later step here throw, the destructor of queued gives
  // the count back.
  TPostProcessActionHandler::WorkQueued(pWriter);
  // The action, the element and its root live until the work has run.
  Ref<IPostScanAction> self(this);
  // Held by the job as well, because the element is used on another thread after the caller has
  // returned.
  Ref<IHierarchicalRoot> root = pElement ? pElement->GetRoot() : nullptr;
  auto work = [self, pElement, root, queued, job = std::move(pWork)] {
    try {
      job();
    } catch (const EAbort&) {
      // A stopped run says so itself.
    } catch (const std::exception& e) {
      TPostProcessActionHandler::ReportFailure(e.what());
    } catch (...) {
      TPostProcessActionHandler::ReportFailure("The post-scan action failed.");
    }
    // Whatever happened, this writer has finished: an e-mail that waits for it goes on.
    queued->Finish();
  };
  TWithResource::Execute(std::move(work), file, medium, pExecuteAsync, true, nullptr, pWaitAsync);
}

// ---- TComparePostScanAction -----------------------------------------------------------------

TComparePostScanAction::TComparePostScanAction(const std::string& pCompareXMLFile, TCompareXMLDoc pCompareProcedure,
                                               Ref<IScanRoots> pRoots)
    : fRoots(std::move(pRoots)), fCompareXMLDocProcedure(std::move(pCompareProcedure)) {
  SetFileName(pCompareXMLFile);
}

// Compares in the calling thread and ignores the flags for asynchronous running, so the comparison
// is finished before the handler starts the next action.
void TComparePostScanAction::Execute(const Ref<IHierarchicalElement>& pElement, bool, bool) {
  const std::string file = GetFileName();
  if (file.empty() || !fCompareXMLDocProcedure) return;
  Ref<IHierarchicalRoot> root = pElement ? pElement->GetRoot() : nullptr;
  if (!root) return;
  fCompareXMLDocProcedure(root, file, fRoots);
  // Clearing the name makes this a one-time action: later runs return at the check for an empty
  // file. If the comparison throws, the name stays.
  SetFileName({});
}

// ---- TCustomPresenterPostScanAction ---------------------------------------------------------

TCustomPresenterPostScanAction::TCustomPresenterPostScanAction(const std::string& pFileName,
                                                               const TPresenterID& pPresenterID,
                                                               Ref<THierarchicalPresenterManager> pPresenterManager)
    : TBasePostScanAction(std::move(pPresenterManager)), fPresenterID(pPresenterID) {
  SetFileName(pFileName);
}

// Chooses the medium by the ending of the file name; a name that matches no known ending counts as
// the screen.
TMediaType TCustomPresenterPostScanAction::MediaTypeOfFile(const std::string& pFileName) {
  return MediumOfFileName(pFileName, &TOutputMedium::ScheduledFileEndings).value_or(TMediaType::cmScreen);
}

TMediaType TCustomPresenterPostScanAction::GetMediaType() { return MediaTypeOfFile(GetFileName()); }

// Carries CloseApplication in every case, so this action can let the handler close the program
// after the export.
TPostScanInformations TCustomPresenterPostScanAction::GetInformation() {
  return TPostScanInformations{I::CloseApplication} + GetStatisticsInformation(GetPresenterIDs(), GetMediaType());
}

// Exports one view into the action's file. If the manager has no presenter for the ID, the export
// runs without one.
void TCustomPresenterPostScanAction::ExportView(const Ref<IHierarchicalElement>& pElement) {
  Ref<IPresenter<Ref<IHierarchicalElement>>> presenter =
      fPresenterManager ? fPresenterManager->GetPresenter(fPresenterID) : nullptr;
  const std::string file = GetFileName();
  Ref<IExportMaster> master = TKivExportHelper::CreateExportMaster(GetMediaType(), file);
  TExportSettings settings = TExportSettings::Create(Ref<IInterface>(pElement.Get()), fRecursionlevel);
  if (presenter) settings.Presenter = {Ref<IInterface>(presenter.Get())};
  // Disposes the master on success and on failure alike. An error while disposing is swallowed so
  // that it can't replace the export's own exception. It also runs before QueueWork gives back the
  // after-write reference, so a waiting e-mail doesn't pick up the file earlier.
  struct TDispose {
    Ref<IExportMaster>& Master;
    ~TDispose() {
      try {
        Master->Dispose();
      } catch (...) {
      }
    }
  } dispose{master};
  master->PerformExport(settings);
  References()->ReleaseReference(file);
}

// Exports the whole root even when pElement is somewhere below it. The work leaves the calling
// thread only if both the caller and RunsOffMainThread allow it.
void TCustomPresenterPostScanAction::Execute(const Ref<IHierarchicalElement>& pElement, bool pExecuteAsync,
                                             bool pWaitAsync) {
  Ref<IHierarchicalElement> element = pElement && pElement->GetRoot() ? pElement->GetRoot()->GetHierarchicalObject() : pElement;
  QueueWork(
      [this, element] {
        const std::string file = GetFileName();
        try {
          ExportView(element);
        } catch (const EAbort&) {
          // Passed on unchanged, since QueueWork drops an abort silently; wrapped in the message
          // below it would be reported as a failure.
          throw;
        } catch (const std::exception& e) {
          throw Exception("An error occurred while exporting to file: " + file + "\r\n" + e.what());
        }
      },
      pElement, pExecuteAsync && RunsOffMainThread(), pWaitAsync, true);
}

// ---- TFileExportPostScanAction --------------------------------------------------------------

TFileExportPostScanAction::TFileExportPostScanAction(TMediaType pMediaType, const std::string& pFilePath,
                                                     Ref<THierarchicalPresenterManager> pPresenterManager,
                                                     TPresenterIDs pPresenterIds, std::string pSheetName)
    : TBasePostScanAction(std::move(pPresenterManager)), fMediaType(pMediaType), fSheetName(std::move(pSheetName)) {
  for (const TPresenterID& id : pPresenterIds) TPresenterIDsHelper::Add(fPresenterIDs, id);
  SetFileName(pFilePath);
}

// View types set on the handler win over those given to this action.
TPresenterIDs TFileExportPostScanAction::GetPresenterIDs() {
  TPresenterIDs ids = TBasePostScanAction::GetPresenterIDs();
  return ids.empty() ? fPresenterIDs : ids;
}

TRecursionLevel TFileExportPostScanAction::GetRecursionlevel() { return Handler()->MergedRecursionLevel(fMediaType); }

TPostScanInformations TFileExportPostScanAction::GetInformation() {
  TPostScanInformations information{I::CloseApplication};
  // An XML export asks for all statistics whatever views are chosen and whether or not there is a
  // user interface.
  if (fMediaType == TMediaType::cmXML) return information + kAllStatistics;
  return information + GetStatisticsInformation(GetPresenterIDs(), fMediaType);
}

// Makes up a name on the first call if none was given and stores it, so later calls return the
// same one.
std::string TFileExportPostScanAction::GetFileName() {
  std::string file = TBasePostScanAction::GetFileName();
  // A medium without files of its own (the printer) writes none.
  if (!file.empty() || TPostProcessActionHandler::DefaultExtension(fMediaType).empty()) return file;
  Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
  const bool append = options && options->GetMedia()->GetItem(fMediaType)->GetAppendtoFiles();
  // Appended reports go to a file of the program's own; the others carry the report's name.
  if (append) {
    // A new name in the user's private temporary folder, which the export creates.
    file = TTemporaryFiles::Get("." + TPostProcessActionHandler::DefaultExtension(fMediaType));
    ::unlink(file.c_str());
  } else {
    file = TPostProcessActionHandler::TemporaryReportFile(fMediaType);
  }
  // Without storing it each call would produce another temporary name, and the references, the
  // export and the attachment would refer to different files.
  SetFileName(file);
  return file;
}

// Only SQLite gets a separate file for each further run; other media keep the same name. For
// "/out/scan.sqlite" the first run returns that path and the second "/out/scan_<name>.sqlite",
// with the name built from the scan path. A dot counts only in the last path part: in
// "/out.d/scan" the dot at 4 lies before the slash at 6, so the suffix goes to the end.
std::string TFileExportPostScanAction::TargetFile(int32_t pRun, const std::string& pScanPath) {
  const std::string file = GetFileName();
  if (pRun <= 1 || fMediaType != TMediaType::cmSQLite) return file;
  const size_t slash = file.rfind('/');
  size_t dot = file.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) dot = file.size();
  return file.substr(0, dot) + "_" + TKivExportHelper::GetFileNameFromScanPath(pScanPath) + file.substr(dot);
}

// The exchange lets one caller through, so the reference is given back once per run even though
// both ExportFile and the guard in Execute call this.
void TFileExportPostScanAction::ReleaseFileReference() {
  if (!fFileReferenceReleased.exchange(true)) References()->ReleaseReference(GetFileName());
}

// Writes the chosen views to pTarget with the level merged for this medium. On failure the master
// is disposed quietly and the first exception goes on; on success an error from Dispose does reach
// the caller.
void TFileExportPostScanAction::ExportFile(const std::string& pTarget, const Ref<IHierarchicalElement>& pElement) {
  std::vector<Ref<IInterface>> presenters;
  if (fPresenterManager)
    for (const auto& presenter : fPresenterManager->GetPresenters(GetPresenterIDs()))
      presenters.push_back(Ref<IInterface>(presenter.Get()));
  Ref<IExportMaster> master = TKivExportHelper::CreateExportMaster(fMediaType, pTarget, fSheetName);
  TExportSettings settings = TExportSettings::Create(Ref<IInterface>(pElement.Get()), GetRecursionlevel());
  settings.Presenter = presenters;
  try {
    master->PerformExport(settings);
  } catch (...) {
    try {
      master->Dispose();
    } catch (...) {
    }
    throw;
  }
  // Given back as soon as the export has succeeded. After a failure the guard in Execute does it.
  ReleaseFileReference();
  master->Dispose();
}

// Fixes the target before queueing and exports the whole root of pElement.
void TFileExportPostScanAction::Execute(const Ref<IHierarchicalElement>& pElement, bool pExecuteAsync,
                                        bool pWaitAsync) {
  Ref<IHierarchicalRoot> root = pElement ? pElement->GetRoot() : nullptr;
  Ref<IHierarchicalElement> element = root ? root->GetHierarchicalObject() : pElement;
  const std::string file = GetFileName();
  // Counted here and not in the queued job, so the numbering follows the order of the calls and
  // not the order in which the pool gets to them.
  const int32_t run = ++fExecutionCount;
  const std::string target = TargetFile(run, FullPath(element));
  // A further file of an attached export travels with it.
  if (target != file) {
    // Only if the first file is attached does the further one join it; an export that isn't mailed
    // adds nothing.
    const std::vector<std::string> attachments = Handler()->GetAttachments();
    if (std::find(attachments.begin(), attachments.end(), file) != attachments.end()) Handler()->AddAttachment(target);
  }
  QueueWork(
      [this, element, target] {
        // A new run has its own reference to give back, so the flag left by the previous run is
        // reset.
        fFileReferenceReleased = false;
        // Covers each way out of the job, an abort included. After a successful export the flag is
        // already set and this does nothing.
        struct TReleaseFile {
          TFileExportPostScanAction& Action;
          ~TReleaseFile() {
            try {
              Action.ReleaseFileReference();
            } catch (...) {
            }
          }
        } release{*this};
        try {
          ExportFile(target, element);
        } catch (const EAbort&) {
          throw;
        } catch (const std::exception& e) {
          throw Exception("An error occurred while exporting to file: " + target + "\r\n" + e.what());
        }
      },
      pElement, pExecuteAsync && RunsOffMainThread(), pWaitAsync, true);
}

// ---- TEmailPostScanAction -------------------------------------------------------------------

TEmailPostScanAction::TEmailPostScanAction(std::string pMailToAddress,
                                           Ref<THierarchicalPresenterManager> pPresenterManager,
                                           TPresenterIDs pPresenterIds, std::string pSubject)
    : TBasePostScanAction(std::move(pPresenterManager)), fPresenterIDs(std::move(pPresenterIds)),
      fMailToAddress(std::move(pMailToAddress)), fSubject(std::move(pSubject)) {
  // The name of the mail's body file is also the key under which Work counts the runs still to
  // come.
  if (GetFileName().empty()) SetFileName(TEmailExport::GetEmailBodyFile());
}

TEmailPostScanAction::~TEmailPostScanAction() = default;

// View types from the handler come first. The action's own list is read under the lock because
// SetPresenterIDs may replace it from another thread.
TPresenterIDs TEmailPostScanAction::GetPresenterIDs() {
  TPresenterIDs ids = TBasePostScanAction::GetPresenterIDs();
  if (!ids.empty()) return ids;
  std::lock_guard guard(fReportsLock);
  return fPresenterIDs;
}

void TEmailPostScanAction::SetPresenterIDs(const TPresenterIDs& pIDs) {
  std::lock_guard guard(fReportsLock);
  fPresenterIDs = pIDs;
}

TRecursionLevel TEmailPostScanAction::GetRecursionlevel() { return Handler()->MergedRecursionLevel(TMediaType::cmMail); }

TPostScanInformations TEmailPostScanAction::GetInformation() {
  return TPostScanInformations{I::CloseApplication} + GetStatisticsInformation(GetPresenterIDs(), TMediaType::cmMail);
}

std::string TEmailPostScanAction::SmtpSettingsHint() {
  return Format("Please review SMTP settings for user \"%s\" in \"%s > Tools > Options > Export > E-Mail\"",
                {TUser::GetLoggedOnUser(), GetApplicationTitle()});
}

// Sorts the views into three groups by the interfaces they offer. The tree test comes first, so a
// presenter that offers both interfaces goes with the trees. A list, a tree and a chart in the
// manager's order end up as chart, tree, list. Without a manager no presenters are added.
TExportSettings TEmailPostScanAction::ReportSettings(const Ref<IHierarchicalElement>& pElement) {
  TExportSettings settings = TExportSettings::Create(Ref<IInterface>(pElement.Get()), GetRecursionlevel());
  if (!fPresenterManager) return settings;
  // Charts first, then the trees, then the lists, each in the manager's order.
  std::vector<Ref<IInterface>> charts, trees, lists;
  for (const auto& presenter : fPresenterManager->GetPresenters(GetPresenterIDs())) {
    Ref<IInterface> item(presenter.Get());
    if (Query<IDirectoryTreeBasePresenter>(item))
      trees.push_back(item);
    else if (Query<IExportInformationProvider>(item))
      lists.push_back(item);
    else
      charts.push_back(item);
  }
  settings.Presenter = charts;
  settings.Presenter.insert(settings.Presenter.end(), trees.begin(), trees.end());
  settings.Presenter.insert(settings.Presenter.end(), lists.begin(), lists.end());
  return settings;
}

// Queued as a non-writer: Send gives up waiting once no writers are left, and a mail that counted
// itself would keep that number above zero.
void TEmailPostScanAction::Execute(const Ref<IHierarchicalElement>& pElement, bool pExecuteAsync, bool pWaitAsync) {
  Ref<IHierarchicalRoot> root = pElement ? pElement->GetRoot() : nullptr;
  Ref<IHierarchicalElement> element = root ? root->GetHierarchicalObject() : pElement;
  QueueWork([this, element] { Work(element); }, pElement, pExecuteAsync && RunsOffMainThread(), pWaitAsync, false);
}

// Adds the report of one scanned root to the mail; the run that finds no further one outstanding
// sends it. After a failed report the whole mail is given up, and later runs only give back their
// references.
void TEmailPostScanAction::Work(const Ref<IHierarchicalElement>& pElement) {
  const std::string body = GetFileName();
  {
    // Given back whatever happens: later runs and the waiting decide by it.
    struct TRelease {
      std::string Key;
      ~TRelease() {
        try {
          References()->ReleaseReference(Key);
          References()->ReleaseReference(AfterWriteKey(Key));
        } catch (...) {
        }
      }
    } release{body};
    // Taken after the release guard was set up, so it is let go first and the references are given
    // back without it. Both have happened before the count is read below.
    std::lock_guard guard(fReportsLock);
    if (fMailFailed) return;
    // Created by the first run and kept, so the reports of all roots end up in one mail.
    if (!fReports) fReports = std::make_unique<TEmailReports>(fMailToAddress, fSubject);
    std::string error;
    if (pElement) {
      try {
        error = fReports->Add(ReportSettings(pElement));
      } catch (const EAbort&) {
        throw;
      } catch (const std::exception& e) {
        error = e.what();
      }
    }
    if (!error.empty()) {
      fMailFailed = true;
      TPostProcessActionHandler::ReportFailure(error + "\r\n" + SmtpSettingsHint());
      return;
    }
  }
  // A further run of this action (another scanned root) is still to come and sends.
  if (References()->GetReferenceCount(AfterWriteKey(body)) > 0) return;
  if (!IsMainThread()) {
    Send();
    return;
  }
  // The exports it waits for may need the main thread: the waiting goes to the pool.
  Ref<IPostScanAction> self(this);
  // Counted while this run's own count is still held. The pending count therefore doesn't touch
  // zero between the two, and a waiting program doesn't end before the mail is sent.
  TPostProcessActionHandler::WorkQueued(false);
  TAsyncProcedure::CreateAndQueue([self, this] {
    // Gives the count back however the sending ends; otherwise WaitForPendingWork would wait until
    // its limit.
    struct TDone {
      ~TDone() { TPostProcessActionHandler::WorkDone(false); }
    } done;
    try {
      Send();
    } catch (const EAbort&) {
    } catch (const std::exception& e) {
      TPostProcessActionHandler::ReportFailure(e.what());
    }
  });
}

// Sends what has been collected so far without waiting for further runs; with no reports, or after
// a failure, it does nothing. The lock is let go before Send, which may wait a long time for
// exports.
void TEmailPostScanAction::SendPending() {
  {
    std::lock_guard guard(fReportsLock);
    if (fMailFailed || !fReports || fReports->Count() == 0) return;
  }
  Send();
}

void TEmailPostScanAction::Send() {
  // Every file it attaches is complete: no writer of an attachment is left. The wait ends as
  // soon as a file has writers counted but no export is left to write it.
  for (;;) {
    // Built anew in each round, because a further export run may have added an attachment in the
    // meantime.
    std::vector<std::string> open;
    for (const std::string& file : Handler()->GetAttachments())
      if (References()->GetReferenceCount(AfterWriteKey(file)) > 0) open.push_back(file);
    if (open.empty()) break;
    if (TPostProcessActionHandler::PendingWriters() == 0) {
      // The writers give back their count before they end: read again once.
      open.erase(std::remove_if(open.begin(), open.end(),
                                [](const std::string& pFile) {
                                  // A writer may have finished between the first reading and the
                                  // check of the writer count. It gives back its reference before
                                  // its count, so this second reading is up to date for it.
                                  return References()->GetReferenceCount(AfterWriteKey(pFile)) <= 0;
                                }),
                 open.end());
      if (open.empty()) break;
      std::lock_guard guard(fReportsLock);
      // Together with dropping the reports this makes the failure final: later runs and
      // SendPending return early.
      fMailFailed = true;
      fReports.reset();
      // Reported by the caller's handler, on the pool or in QueueWork; it names the first file
      // that is still incomplete.
      throw Exception(Format("The e-mail was not sent: no export is left to complete \"%s\".", {open.front()}));
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
  }
  // Taken only after the waiting, so reports of other runs could be added meanwhile. From here on
  // it is held while sending, and no report can join halfway.
  std::lock_guard guard(fReportsLock);
  // Another run may have given up the mail during the wait.
  if (!fReports) return;
  std::string error;
  try {
    error = fReports->Send(Handler()->GetAttachments());
  } catch (const EAbort&) {
    throw;
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!error.empty()) {
    // The attachments stay for another attempt.
    TPostProcessActionHandler::ReportFailure(error + "\r\n" + SmtpSettingsHint());
    return;
  }
  // Emptied after a successful sending, so a later mail doesn't carry the same files again.
  Handler()->SetAttachments({});
}

} // namespace kiv
