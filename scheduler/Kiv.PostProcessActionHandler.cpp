/*
 * Runs the post-scan actions of a finished scan and then decides whether the program ends.
 * Settings and actions sit in one handler object, resolved through the container; its lists and
 * levels are guarded by fLock. The counts of queued work, the failure flag and the report and
 * terminate callbacks sit in a process-wide state with a lock of its own.
 * PerformPostProcessActions sorts and starts the actions; what they hand on is counted by
 * WorkQueued and given back by WorkDone. WaitForPendingWork waits until that count is back at
 * zero.
 */
#include "scheduler/Kiv.PostProcessActionHandler.h"

#include "lib/core/Kiv.Application.h"
#include "lib/settings/Kiv.ApplicationHelper.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "export/Kiv.GlobalResource.h"
#include "export/Kiv.Hierarchical.Exporting.Helper.h"
#include "lib/settings/Kiv.IO.Files.Temporary.h"
#include "lib/core/Kiv.MainThread.h"
#include "model/Kiv.Presenter.Manager.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.UI.Dialogs.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <filesystem>

#include <unistd.h>

namespace kiv {

namespace {

// Depth 0 on the directory level, over folders and file collections, applies until
// SetRecursionlevel replaces it. MergeRecursionLevel takes the depth from it only while
// fUseRecursionlevel is set.
TRecursionLevel DefaultLevel() {
  return TRecursionLevel::Create(TMetaDataHelper::FromViewType(TViewType::vt_DirLevel), 0, false,
                                 {THierarchicalObjectType::htFolder, THierarchicalObjectType::htFileCollection},
                                 nullptr);
}

// Lock guards Pending, Report and Terminate. Writers and Failed are atomic, so they can be read
// without the lock, for instance from the polling loop of an e-mail.
struct TWorkState {
  std::mutex Lock;
  std::condition_variable Changed;
  int Pending = 0;
  std::atomic<int> Writers{0};
  std::atomic<bool> Failed{false};
  TPostProcessActionHandler::TReport Report;
  std::function<void()> Terminate;
};

// A function-local static is built on first use, under the language's own thread protection, so no
// caller depends on the order in which other statics are initialised.
TWorkState& Work() {
  static TWorkState state;
  return state;
}

} // namespace

TPostProcessActionHandler::TPostProcessActionHandler() : fRecursionlevel(DefaultLevel()) {}

// The once flag lets several threads arrive here at the same time and still registers the type a
// single time.
void TPostProcessActionHandler::Register() {
  static std::once_flag once;
  std::call_once(once, [] { TKivGlobalContainer::RegisterType<IParentAction, TPostProcessActionHandler>().AsSingleton(); });
}

// Registers before resolving, so callers need no separate start-up step.
Ref<IParentAction> TPostProcessActionHandler::Instance() {
  Register();
  return TKivGlobalContainer::Resolve<IParentAction>();
}

// Returns a copy made under the lock, as the other list getters do: a caller can loop over it
// while another thread adds an attachment.
std::vector<std::string> TPostProcessActionHandler::GetAttachments() {
  std::lock_guard guard(fLock);
  return fAttachments;
}

void TPostProcessActionHandler::SetAttachments(std::vector<std::string> pAttachments) {
  std::lock_guard guard(fLock);
  fAttachments = std::move(pAttachments);
}

// Paths are compared as plain text, so "/a/x.csv" and "/a/./x.csv" count as two attachments.
// Search and insertion share one lock, so two threads adding the same path leave one entry; the
// later one gets false.
bool TPostProcessActionHandler::AddAttachment(const std::string& pFile) {
  std::lock_guard guard(fLock);
  if (std::find(fAttachments.begin(), fAttachments.end(), pFile) != fAttachments.end()) return false;
  fAttachments.push_back(pFile);
  return true;
}

TPresenterIDs TPostProcessActionHandler::GetViewTypesToIncludeWithMaster() {
  std::lock_guard guard(fLock);
  return fViewTypesToIncludeWithMaster;
}

void TPostProcessActionHandler::SetViewTypesToIncludeWithMaster(const TPresenterIDs& pIDs) {
  std::lock_guard guard(fLock);
  fViewTypesToIncludeWithMaster = pIDs;
}

std::vector<Ref<IPostScanAction>> TPostProcessActionHandler::GetPostScanActions() {
  std::lock_guard guard(fLock);
  return fPostScanActions;
}

void TPostProcessActionHandler::SetPostScanActions(std::vector<Ref<IPostScanAction>> pActions) {
  std::lock_guard guard(fLock);
  fPostScanActions = std::move(pActions);
}

void TPostProcessActionHandler::AddPostScanAction(const Ref<IPostScanAction>& pAction) {
  std::lock_guard guard(fLock);
  fPostScanActions.push_back(pAction);
}

Ref<THierarchicalPresenterManager> TPostProcessActionHandler::GetPresenterManager() {
  std::lock_guard guard(fLock);
  return fPresenterManager;
}

void TPostProcessActionHandler::SetPresenterManager(const Ref<THierarchicalPresenterManager>& pManager) {
  std::lock_guard guard(fLock);
  fPresenterManager = pManager;
}

void TPostProcessActionHandler::SetRecursionlevel(const TRecursionLevel& pLevel) {
  std::lock_guard guard(fLock);
  fRecursionlevel = pLevel;
}

TRecursionLevel TPostProcessActionHandler::GetRecursionlevel() {
  std::lock_guard guard(fLock);
  return fRecursionlevel;
}

bool TPostProcessActionHandler::IsEmpty() {
  std::lock_guard guard(fLock);
  return fPostScanActions.empty();
}

// Without a user interface the program closes after its scans, except in a test run. With one, two
// things must come together: the option to close after an export, and at least one action whose
// information contains CloseApplication.
bool TPostProcessActionHandler::ShouldCloseApplication() {
  if (GetNoGUIFlag()) return !TKivApplication::IsTestRun();
  Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
  if (!options || !options->GetCloseAfterExport()) return false;
  for (const Ref<IPostScanAction>& action : GetPostScanActions())
    if (action && action->GetInformation().Contains(TPostScanInformation::CloseApplication)) return true;
  return false;
}

// Starts from the medium's level and lays the run's own values over it when pUseOwn is set. Own
// depth 3 replaces the medium's depth together with its metadata; a negative own depth keeps both
// from the medium, while the filters, the mark state and the expanded-only flag are still taken
// from the run.
TRecursionLevel TPostProcessActionHandler::MergeRecursionLevel(TRecursionLevel pMediaLevel, const TRecursionLevel& pOwn,
                                                              bool pUseOwn) {
  TRecursionLevel level = std::move(pMediaLevel);
  if (pUseOwn) {
    if (pOwn.Value >= 0) {
      level.MetaData = pOwn.MetaData;
      level.Value = pOwn.Value;
    }
    level.IncludeExpandedOnly = pOwn.IncludeExpandedOnly;
    level.MarkState = pOwn.MarkState;
    level.FilterSmallerThan = pOwn.FilterSmallerThan;
    level.FilterSmallerThanMetaData = pOwn.FilterSmallerThanMetaData;
  } else if (level.MetaData == TMetaDataHelper::FromViewType(TViewType::vt_DirLevel) &&
             level.Value == TRecursionLevel::Unbounded && level.IncludeExpandedOnly) {
    // Nothing is expanded in an unattended export: the expanded levels become one level.
    level.Value = 1;
    // Cleared together with the new depth; left set, the export would still ask for expanded
    // folders and find none below the root.
    level.IncludeExpandedOnly = false;
  }
  // Taken from the run in both cases, whether or not its depth is used.
  level.QueryablePresenter = pOwn.QueryablePresenter;
  return level;
}

TRecursionLevel TPostProcessActionHandler::MergedRecursionLevel(TMediaType pMediaType) {
  return MergeRecursionLevel(
      TKIVVedoZaredGlobalOptions::Instance()->GetMedia()->GetItem(pMediaType)->GetRecursionLevel(), GetRecursionlevel(),
      fUseRecursionlevel);
}

// Insertion sort. The strict comparison leaves equal weights in their order: weights 30, 10, 30,
// 20 become 10, 20, 30, 30 with the first 30 still ahead of the other. A null entry counts as
// weight 0 and stops the shifting, so it is not dereferenced here; PerformPostProcessActions
// throws when it reaches it.
void TPostProcessActionHandler::SortPostScanActionsByWeight(std::vector<Ref<IPostScanAction>>& pActions) {
  for (size_t i = 1; i < pActions.size(); ++i) {
    Ref<IPostScanAction> current = pActions[i];
    const int32_t weight = current ? current->GetWeight() : 0;
    size_t j = i;
    while (j > 0 && pActions[j - 1] && pActions[j - 1]->GetWeight() > weight) {
      pActions[j] = pActions[j - 1];
      --j;
    }
    pActions[j] = current;
  }
}

// Writes the text report of the root when a run without user interface has no actions. Without a
// presenter manager nothing is printed and no error is raised.
void TPostProcessActionHandler::PrintConsoleReport(const Ref<IHierarchicalRoot>& pRoot) {
  Ref<THierarchicalPresenterManager> manager = GetPresenterManager();
  if (!manager) return;
  Ref<IHierarchicalElement> element = pRoot->GetHierarchicalObject();
  TExportSettings settings = TExportSettings::Create(Ref<IInterface>(element.Get()), MergedRecursionLevel(TMediaType::cmText));
  // Without a tree view of its own the report shows the root's tree.
  if (Ref<IPresenter<Ref<IHierarchicalElement>>> tree = manager->GetPresenter(TMediaSettings::ScantreePresenterID()))
    settings.Presenter = {Ref<IInterface>(tree.Get())};
  Ref<IExportMaster> master = TKivExportHelper::CreateExportMaster(TMediaType::cmText, "-");
  master->PerformExport(settings);
  master->Dispose();
  // Pushes buffered output out now, because the caller may end the program right after this.
  std::fflush(stdout);
}

// Starts the actions for one finished root and then checks whether to close. The actions may still
// be working on the pool when this returns. A null root is an error, whereas a null pRoots means
// that no other scan is counted. Once the application is terminated nothing is started.
void TPostProcessActionHandler::PerformPostProcessActions(const Ref<IHierarchicalRoot>& pRoot,
                                                          const Ref<IScanRoots>& pRoots) {
  if (!pRoot) throw EInvalidArgumentValue("pRoot must not be nil");
  TDebug::Log(ClassName() + ".PerformPostProcessActions for: " + pRoot->ToString());
  if (TKivApplication::IsTerminated()) return;
  // Read before any action starts; the decision to close below uses this value and not a later
  // one.
  const bool noOtherScan = !pRoots || TDSMCustomRoots::ActiveScans(pRoots.Get()) == 0;
  struct TRunActions {
    TPostProcessActionHandler& Handler;
    const Ref<IHierarchicalRoot>& Root;
    bool NoOtherScan;
    void operator()() {
      std::vector<Ref<IPostScanAction>> actions;
      {
        std::lock_guard guard(Handler.fLock);
        // Sorts the stored list itself, so later calls of GetPostScanActions see the sorted order
        // as well.
        SortPostScanActionsByWeight(Handler.fPostScanActions);
        // The copy lets the lock go before the actions run. Their Execute calls back into this
        // handler, for example for the attachments or view types, and would block forever on fLock
        // if it were still held here.
        actions = Handler.fPostScanActions;
      }
      Ref<IHierarchicalElement> element = Root->GetHierarchicalObject();
      for (const Ref<IPostScanAction>& action : actions) {
        // Actions ahead of the null entry have been started by then; those behind it are not.
        if (!action) throw EInvalidOperation("The PostScanActions array must not contain nil values!");
        action->Execute(element, true, true);
      }
      // Read once, so the decision and the log line below rest on the same value. An open modal
      // dialog keeps the program alive even when closing was asked for.
      const int modalLevel = TApplicationHelper::GetModalLevel();
      if (NoOtherScan && Handler.ShouldCloseApplication() && modalLevel == 0) {
        Terminate();
        TDebug::Log(Handler.ClassName() + ".PerformPostProcessActions: Terminating application.");
      }
      if (modalLevel > 0)
        TDebug::Log(Handler.ClassName() +
                    ".PerformPostProcessActions: Not terminating appplication because ModalLevel is > 0.");
    }
  } run{*this, pRoot, noOtherScan};
  if (IsEmpty() && GetNoGUIFlag()) {
    try {
      PrintConsoleReport(pRoot);
    } catch (...) {
      // A failed report must not keep an unattended run from reaching its closing step, so that
      // step runs first and the error is passed on afterwards.
      run();
      throw;
    }
  }
  run();
}

// Asks each action for the resource interface and lets those that have it release what they hold;
// actions without it are passed over.
void TPostProcessActionHandler::ResolveRequirements() {
  for (const Ref<IPostScanAction>& action : GetPostScanActions())
    if (auto resources = Query<IRequiresGlobalResources>(action)) resources->ReleaseResources();
}

// The index is checked against the table first, so a value beyond the known media yields an empty
// string instead of a read past the end.
std::string TPostProcessActionHandler::DefaultExtension(TMediaType pMediaType) {
  const auto i = static_cast<size_t>(pMediaType);
  return i < kMediaCount ? std::string(MediumOf(pMediaType).Extension) : std::string();
}

std::string TPostProcessActionHandler::MediaDisplayName(TMediaType pMediaType) {
  const char* caption = MediumOf(pMediaType).Caption;
  if (!caption) throw EUnknownEnumException::Create(pMediaType);
  return caption;
}

std::string TPostProcessActionHandler::TemporaryReportFile(TMediaType pMediaType) {
  std::string extension = DefaultExtension(pMediaType);
  // Media without an extension of their own still need a file name here.
  if (extension.empty()) extension = "txt";
  // A folder of its own in the user's private temporary folder keeps the name unique; both are
  // removed at exit. The report itself is not there before its export writes it: an exporter
  // that appends would take an empty file for a broken one.
  const std::string placeholder =
      TTemporaryFiles::Get(MediaTypeToFileFilter(pMediaType), TProductInfo::ProductName() + " Report", true);
  ::unlink(placeholder.c_str());
  // Only the folder of the placeholder is used; the report gets a readable name inside it.
  return std::filesystem::path(placeholder).parent_path().string() + "/" + TProductInfo::ProductName() + " Report." +
         extension;
}

// An empty pFile is filled with a new temporary name and attached whatever pAttachAllFiles says,
// since the caller gave no place to look for it. A name the caller chose is attached only with
// pAttachAllFiles. A path already in the list is not added again.
void TPostProcessActionHandler::CheckAttachments(std::string& pFile, TMediaType pMediaType, bool pAttachAllFiles) {
  if (pFile.empty())
    pFile = TemporaryReportFile(pMediaType);
  else if (!pAttachAllFiles)
    return;
  AddAttachment(pFile);
}

// ---- The actions' work ----------------------------------------------------------------------

void TPostProcessActionHandler::SetReport(TReport pReport) {
  std::lock_guard guard(Work().Lock);
  Work().Report = std::move(pReport);
}

void TPostProcessActionHandler::ReportFailure(const std::string& pMessage) {
  // Set before the check for an empty message, so a silent failure counts too. It stays set until
  // ResetFailed.
  Work().Failed = true;
  // Failures the exporters told themselves only count.
  if (pMessage.empty()) return;
  TDebug::Log("Post-scan action: " + pMessage);
  TReport report;
  {
    std::lock_guard guard(Work().Lock);
    // Copied under the lock and called without it, so the callback may itself use functions that
    // take this lock.
    report = Work().Report;
  }
  if (report) {
    report(pMessage);
  } else if (GetNoGUIFlag()) {
    std::fprintf(stderr, "%s\n", pMessage.c_str());
  } else {
    // Failures often arrive on pool threads, while a dialog belongs to the main thread. The
    // message is captured by value because the caller's string may be gone when the dialog opens.
    TMainThreadQueue::Queue([pMessage] {
      TDialog::ShowError(pMessage, TKivDialogType::dtError, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
    });
  }
}

void TPostProcessActionHandler::SetTerminate(std::function<void()> pTerminate) {
  std::lock_guard guard(Work().Lock);
  Work().Terminate = std::move(pTerminate);
}

// The callback is copied out and called without the lock: one that calls PendingWork or
// WaitForPendingWork would otherwise block on it.
void TPostProcessActionHandler::Terminate() {
  std::function<void()> terminate;
  {
    std::lock_guard guard(Work().Lock);
    terminate = Work().Terminate;
  }
  if (terminate)
    terminate();
  else
    TKivApplication::TerminateSecure();
}

bool TPostProcessActionHandler::Failed() { return Work().Failed.load(); }
void TPostProcessActionHandler::ResetFailed() { Work().Failed = false; }

// Must be called before the work is handed over. If it were called later, a waiting thread could
// see zero while work is still on its way to the pool.
void TPostProcessActionHandler::WorkQueued(bool pWriter) {
  if (pWriter) ++Work().Writers;
  std::lock_guard guard(Work().Lock);
  ++Work().Pending;
}

// Pairs with exactly one WorkQueued with the same pWriter. The writer count drops before the
// pending count, so a thread that sees no pending work sees this writer gone as well.
void TPostProcessActionHandler::WorkDone(bool pWriter) {
  if (pWriter) --Work().Writers;
  std::lock_guard guard(Work().Lock);
  --Work().Pending;
  Work().Changed.notify_all();
}

int TPostProcessActionHandler::PendingWork() {
  std::lock_guard guard(Work().Lock);
  return Work().Pending;
}

int TPostProcessActionHandler::PendingWriters() { return Work().Writers.load(); }

// The count is checked before the deadline, so a limit of 0 still returns true when nothing is
// pending. Since the wait goes in steps of up to 50 ms, it can end somewhat later than pLimit.
bool TPostProcessActionHandler::WaitForPendingWork(std::chrono::milliseconds pLimit) {
  const auto deadline = std::chrono::steady_clock::now() + pLimit;
  for (;;) {
    if (PendingWork() == 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    if (IsMainThread()) {
      // Queued work may need the main thread to finish; blocking here without serving its queue
      // would keep both waiting until the limit.
      TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(50));
    } else {
      std::unique_lock guard(Work().Lock);
      // The count was read before this lock was taken, so a notification in between can be missed.
      // The bound of 50 ms makes the loop read the count again anyway.
      Work().Changed.wait_for(guard, std::chrono::milliseconds(50));
    }
  }
}

} // namespace kiv
