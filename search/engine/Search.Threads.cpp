/*
 * Drives one run of the file search from its options to its end. Start takes a private copy of the
 * options, turns the chosen paths into one work item each and hands these to the run's pool.
 * ThreadsDone follows on the main thread, starts the post-passes the active searches need, and is
 * entered again as each of them ends, until Finish closes the run. The options copy, the
 * candidates lists and the item counts are shared with the workers, so each has its own mutex; the
 * post-pass items change on the main thread.
 */
#include "search/engine/Search.Threads.h"

#include "search/engine/Search.Duplicates.h"
#include "search/engine/Search.PostSearch.h"
#include "search/engine/Search.Settings.h"
#include "search/engine/Search.TreeEnumerator.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/settings/Kiv.GlobalOptions.Common.h"
#include "lib/settings/Kiv.ApplicationHelper.h"
#include "expressions/Kiv.Expressions.h"
#include "lib/io/Kiv.IO.MountTable.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "options/Search.Options.h"
#include "lib/concurrency/ThreadPool.h"

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kiv {

namespace {

std::mutex gFactoryLock;
TSearch::TDuplicatesSearchFactory gDuplicatesSearchFactory;

void ThreadsShowError(const std::string& pMessage) {
  TDialog::ShowError(pMessage, TKivDialogType::dtError, TKivDialogButtons{TKivDialogButton::dbOk}, TKivDialogResult::drOk);
}

bool ThreadsContainsWildcards(const std::string& pPath) { return pPath.find_first_of("*?") != std::string::npos; }

// The mounted volumes that answer, for "This PC".
std::vector<std::string> ThisPCPaths() {
  std::vector<std::string> paths;
  for (const TMountEntry& volume : TMountTable::GetVolumes())
    if (access(volume.MountPoint.c_str(), R_OK | X_OK) == 0) paths.push_back(volume.MountPoint);
  return paths;
}

std::string HomePath() {
  const char* home = getenv("HOME");
  return home && *home ? std::string(home) : std::string("/");
}

// nearbyint follows the current rounding mode, by default to nearest with ties to even: 22.5 gives
// 22 and 25.5 gives 26.
int RoundHalfEven(double pValue) { return static_cast<int>(std::nearbyint(pValue)); }

// Whether a run reads the files' content: a definition that matches it, or a duplicate search
// that compares it.
bool ReadsContent(TFileSearchOptions& pOptions, const std::vector<TSearchDefinition>& pDefinitions) {
  const TMetaData content[] = {TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileContent),
                               TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileContentCaseInsensitive)};
  auto isContent = [&](const TMetaData& pColumn) { return pColumn == content[0] || pColumn == content[1]; };
  for (const TSearchDefinition& definition : pDefinitions)
    for (const TMetaData& column : TExpressionHelper::GetUsedMetaData(definition.ExpressionTree))
      if (isContent(column)) return true;
  if (!TPresenterIDsHelper::Contains(pOptions.GetActiveSearchIDs(), TSearchIDs::DuplicatesSearch())) return false;
  // An empty compare list counts as reading content, as does a list that names either content
  // column; a list of other columns alone does not.
  const TMetaDataArray& compared = pOptions.GetDuplicatesCompareMetaDataArray();
  return compared.empty() || std::any_of(compared.begin(), compared.end(), isContent);
}

} // namespace

TSearch::TSearch() = default;

TSearch::~TSearch() = default;

void TSearch::SetDuplicatesSearchFactory(TDuplicatesSearchFactory pFactory) {
  std::lock_guard<std::mutex> lock(gFactoryLock);
  gDuplicatesSearchFactory = std::move(pFactory);
}

const TGUID& TSearch::ResultsListID() {
  static const TGUID id = TPresenterIDHelper::StrToGUID("{38C7C5B9-D07F-40D1-94DB-A2AD8F05E91E}");
  return id;
}

void TSearch::SetThreadPoolLimitations(TWorkerThreadPool* pWorkerThreadPool) {
  if (!pWorkerThreadPool) return;
  TSearchGlobalSettings settings = TSearchGlobalSettings::Current();
  pWorkerThreadPool->SetPriority(settings.ThreadPriority);
  pWorkerThreadPool->SetMaxRunningThreads(settings.MaximumThreads);
}

// Fills the copy before taking the lock and then swaps the reference, so a worker that calls
// GetSearchOptions gets either the old options or the complete new ones.
void TSearch::RenewSearchOptions() {
  Ref<TFileSearchOptions> copy(Make<TFileSearchOptions>());
  copy->Assign(static_cast<IInterface*>(TFileSearchOptions::Instance().Get()));
  std::lock_guard<std::mutex> lock(fOptionsLock);
  fSearchOptions = copy;
}

Ref<TFileSearchOptions> TSearch::GetSearchOptions() {
  std::lock_guard<std::mutex> lock(fOptionsLock);
  return fSearchOptions;
}

// Created at the first call and again at the first call after DropCandidates, so callers never get
// null but may get a fresh, empty collection. The lock matters because workers may make that first
// call at the same moment.
Ref<TSearchResultLists> TSearch::CandidatesLists() {
  std::lock_guard<std::mutex> lock(fCandidatesLock);
  if (!fCandidatesLists)
    fCandidatesLists = Make<TSearchCollection>([]() -> Ref<THierarchicalObjectList> {
      return TObservableConcurrentList<Ref<IHierarchicalObject>>::CreateList();
    });
  return Ref<TSearchResultLists>(fCandidatesLists.Get());
}

void TSearch::DropCandidates() {
  std::lock_guard<std::mutex> lock(fCandidatesLock);
  fCandidatesLists = nullptr;
}

// The steps depend on each other: paths and definitions are settled before the work items copy
// them, and the pool gets its limits before it gets work. A path that cannot be searched is shown
// and skipped, and the run goes on with the rest.
void TSearch::Start(const TPresenterIDs& pSearchIDs) {
  TBaseSearch::Start(pSearchIDs);
  SetSearchPaths({});
  RenewSearchOptions();
  Ref<TFileSearchOptions> options = GetSearchOptions();
  if (!pSearchIDs.empty()) options->SetActiveSearchIDs(pSearchIDs);
  TDebug::Log("Starting " + TProductInfo::ProductName() + " file search for paths: ");

  std::vector<std::string> scanPaths = options->ScanPaths();
  if (scanPaths.empty()) scanPaths.push_back(HomePath());
  std::vector<std::string> paths;
  for (const std::string& entry : scanPaths) {
    // An entry that begins with a minus sign is not walked; GetScanProgress skips the same
    // entries, so they need no estimate.
    if (!entry.empty() && entry[0] == '-') continue;
    if (TDSMCustomRoots::IsDrivesFolder(entry)) {
      TDebug::Log("\"Computer\" will be expanded into single mount points");
      for (std::string& drive : ThisPCPaths()) paths.push_back(std::move(drive));
    } else {
      paths.push_back(entry);
    }
  }
  std::vector<std::string> searchPaths;
  const bool readsContent = ReadsContent(*options, options->GetSearchDefinitions());
  for (const std::string& path : paths) {
    TDebug::Log(path);
    // An opened scan file holds names, sizes and dates; the same paths on this disk hold other
    // files, if any, whose content would be read in their place.
    if (readsContent && TSearchTreeEnumerator::IsSavedScanPath(path)) {
      ThreadsShowError(LoadResString("The files of an opened scan file are not on this computer: their content cannot be "
                              "searched or compared.") +
                "\r\n" + path);
      continue;
    }
    if (ThreadsContainsWildcards(path)) {
      ThreadsShowError(LoadResString("Wildcards in search paths are not supported. Please create a \"Path\" filter in the "
                              "\"Advanced\" or \"Duplicates\" search instead") +
                "\r\n" + path);
      continue;
    }
    // Each path is compared with the list as it was entered: of /data and /data/photos only /data
    // is walked, since its walk reaches the other too and would report those hits twice.
    if (TPath::IsSubPathOf(scanPaths, path)) {
      TDebug::Log("Excluding path \"" + path + "\" because it is a subpath of another scanned path");
      continue;
    }
    searchPaths.push_back(path);
  }
  SetSearchPaths(searchPaths);

  TWorkerThreadPool* pool = GetThreadPool();
  SetThreadPoolLimitations(pool);
  // All threads from the start: the pool's gradual growth would leave a short walk to a few.
  pool->SetMinWorkerThreads(pool->GetMaxRunningThreads());

  fSearchDefinitions = options->GetSearchDefinitions();
  Ref<TSearchResultLists> results = TSearchContainer::Instance()->GetSearchCollection();
  Ref<TSearchResultLists> candidates = CandidatesLists();
  for (const TGUID& id : options->GetActiveSearchIDs()) {
    results->GetItem(id);
    candidates->GetItem(id);
  }

  Ref<IVMPSearch> self(static_cast<IVMPSearch*>(this));
  IWorkItems items;
  for (const std::string& path : searchPaths) {
    auto parameters = TSearchWorkItemParameters::Create(path, self, GetEnumeratorOptions(fSearchDefinitions),
                                                        fSearchDefinitions, Ref<ICancellationIndicator>(GetCancellationToken().Get()));
    Ref<TSearchWorkItem> item(Make<TSearchWorkItem>(parameters));
    TSearch* search = this;
    item->SetOnWorkDone([search](const Ref<IWorkItem>& pItem) { search->OnSearchWorkItemDone(pItem); });
    items.push_back(Ref<IWorkItem>(item.Get()));
  }
  // Without items no worker would ever report the end of the walk, so the run is closed here, or
  // the whole application when it has no user interface.
  if (items.empty()) {
    ThreadsShowError(LoadResString("No available path for searching was checked."));
    if (TKIVCommonGlobalOptions::NoGUIMode())
      TKivApplication::TerminateSecure();
    else
      SetState(TSearchState::ssFinished);
    return;
  }
  pool->AddWorkItems(items, TPriority::Highest);
}

// Builds the flags the walk's enumerators start with. Hard links are tracked when the settings ask
// for it or when an expression uses the hard link column, even with the setting off, because the
// column needs the tracking.
THierarchicalEnumeratorFlags TSearch::GetEnumeratorOptions(const std::vector<TSearchDefinition>& pDefinitions) {
  using F = THierarchicalEnumeratorFlag;
  TSearchGlobalSettings settings = TSearchGlobalSettings::Current();
  THierarchicalEnumeratorFlags flags;
  if (!settings.DisableRightsElevation) flags.Include(F::heoUseBackupPrivilege);
  Ref<TFileSearchOptions> options = GetSearchOptions();
  if (options && options->GetFollowReparsePoints()) flags.Include(F::heoFollowLinks);
  bool hardLinks = settings.TrackHardLinksAndADS;
  const TMetaData hardLinkColumn = TMetaDataHelper::FromViewType(TViewType::vt_Hardlinks);
  for (const TSearchDefinition& definition : pDefinitions)
    for (const TMetaData& column : TExpressionHelper::GetUsedMetaData(definition.ExpressionTree))
      if (column == hardLinkColumn) hardLinks = true;
  if (hardLinks) flags.Include(F::heoTrackHardLinksAndADS);
  if (settings.UseLegacyEnumerator) flags.Include(F::heoLegacy);
  return flags;
}

// Runs on the worker that ended the item. Many items share one search path, so the lock spans
// reading, adding and writing back: without it two items with 5 and 7 files could leave 5 or 7
// instead of 12.
void TSearch::OnSearchWorkItemDone(const Ref<IWorkItem>& pWorkItem) {
  auto item = Query<ISearchWorkItem>(pWorkItem);
  if (!item) return;
  std::string path = item->GetPath();
  TItemCount processed = item->GetNumberOfProcessedItems();
  std::lock_guard<std::mutex> lock(fCountsLock);
  Ref<ISimpleDictionary<std::string, TItemCount>> counts = GetNumberOfProcessedItems();
  TItemCount total;
  counts->TryGetValue(path, total);
  total.Files += processed.Files;
  total.Folders += processed.Folders;
  counts->AddOrSetValue(path, total);
}

// The test for an existing item keeps a later pass through ThreadsDone from starting the duplicate
// search again; Finish clears the item for the next run.
bool TSearch::NeedsDuplicatesSearch() {
  Ref<TFileSearchOptions> options = GetSearchOptions();
  return options && !fDuplicatesSearchWorkItem &&
         TPresenterIDsHelper::Contains(options->GetActiveSearchIDs(), TSearchIDs::DuplicatesSearch());
}

bool TSearch::NeedsTopmostFilter() {
  Ref<TFileSearchOptions> options = GetSearchOptions();
  if (!options || fTopmostItemsWorkItem || options->GetActiveSearchIDs().empty()) return false;
  for (const TSearchDefinition& definition : fSearchDefinitions)
    if (definition.TopmostMatchesOnly) return true;
  return false;
}

// A pass that was never started counts as done, and so do cancelled and failed ones; otherwise a
// fault would keep the run open.
bool TSearch::PostSearchWorkItemsFinished() {
  auto done = [](const Ref<IWorkItem>& pItem) {
    if (!pItem) return true;
    TTaskStatus status = pItem->GetStatus();
    return status == TTaskStatus::Completed || status == TTaskStatus::Canceled || status == TTaskStatus::Faulted;
  };
  return done(fDuplicatesSearchWorkItem) && done(fTopmostItemsWorkItem);
}

void TSearch::Finish(bool pWasTerminated) {
  TBaseSearch::ThreadsDone(pWasTerminated);
  fDuplicatesSearchWorkItem = nullptr;
  fTopmostItemsWorkItem = nullptr;
}

// Entered when the walk ends and again after a post-pass. The first call starts the passes that
// are needed; a call that finds one of them still at work returns without closing the run, and the
// call that finds both ended goes on to Finish.
void TSearch::ThreadsDone(bool pWasTerminated) {
  TDebug::Log("TSearch.ThreadsDone: OnAllWorkItemsDone has been triggered");
  // The queued call holds a reference, to keep the run alive until the main thread gets to it.
  if (!IsMainThread()) {
    Ref<TSearch> self(this);
    TMainThreadQueue::Queue([self, pWasTerminated] { self->ThreadsDone(pWasTerminated); });
    return;
  }
  // After a cancel no pass is started. A pass still at work keeps the run open; its own end leads
  // back here and then to Finish.
  if (IsCancellationRequested()) {
    DropCandidates();
    if (PostSearchWorkItemsFinished()) Finish(pWasTerminated);
    return;
  }
  Ref<TFileSearchOptions> options = GetSearchOptions();
  // The counts of a completed walk become the estimates by which GetScanProgress measures the next
  // run. An entry without a count under its own text keeps its earlier estimate.
  if (TEstimatedItemCountDictionary* estimates = TSearchGlobalSettings::EstimatedItemCount(); estimates && options) {
    Ref<ISimpleDictionary<std::string, TItemCount>> counts = GetNumberOfProcessedItems();
    for (const std::string& entry : options->ScanPaths()) {
      TItemCount count;
      if (counts->TryGetValue(entry, count)) estimates->AddOrSetValue(entry, count);
    }
  }
  bool started = false;
  if (NeedsDuplicatesSearch()) started = StartDuplicatesSearchWorkItem() || started;
  if (NeedsTopmostFilter()) {
    StartTopMostItemsWorkItem();
    started = true;
  }
  DropCandidates();
  if (!started && PostSearchWorkItemsFinished()) Finish(pWasTerminated);
}

bool TSearch::StartDuplicatesSearchWorkItem() {
  Ref<THierarchicalObjectList> candidates = CandidatesLists()->GetItem(TSearchIDs::DuplicatesSearch());
  int32_t count = candidates ? candidates->GetCount() : 0;
  TDebug::Log("TSearch.StartDuplicatesSearchWorkItem: Items in InternalDuplicateFileList: " + std::to_string(count));
  // The factory is copied under the lock and called after it, so the lock is not held while the
  // pass is being made.
  TDuplicatesSearchFactory factory;
  {
    std::lock_guard<std::mutex> lock(gFactoryLock);
    factory = gDuplicatesSearchFactory;
  }
  // Without a finder the method reports false, and ThreadsDone can close the run instead of
  // waiting for a pass that never comes.
  if (!factory) {
    TDebug::Log("TSearch.StartDuplicatesSearchWorkItem: no duplicate finder is registered");
    return false;
  }
  Ref<IWorkItem> item = factory(Ref<ISearch>(static_cast<ISearch*>(this)), GetSearchOptions(), candidates);
  if (!item) return false;
  // Set before the item is queued: a pass that ends at once leads to ThreadsDone, which must find
  // it here.
  fDuplicatesSearchWorkItem = item;
  TSearch* self = this;
  item->SetOnWorkDone([self](const Ref<IWorkItem>& pItem) { self->PostSearchWorkItemDone(pItem); });
  TWorkerThreadPool::Instance()->AddWorkItem(item, TPriority::Normal);
  SetStatusInformation(
      FormatPlaceholderInt(LoadResString("Preparing candidates list. {0} potential duplicates found."), count));
  return true;
}

void TSearch::StartTopMostItemsWorkItem() {
  Ref<TTopmostItemsWorkItem> item(Make<TTopmostItemsWorkItem>(Ref<IVMPSearch>(static_cast<IVMPSearch*>(this))));
  fTopmostItemsWorkItem = Ref<IWorkItem>(item.Get());
  Ref<TSearch> self(this);
  item->SetOnWorkDone([self](const Ref<IWorkItem>& pItem) { self->PostSearchWorkItemDone(pItem); });
  int64_t total = 0;
  Ref<TSearchResultLists> candidates = CandidatesLists();
  for (const TGUID& id : GetSearchOptions()->GetActiveSearchIDs())
    if (id != TSearchIDs::DuplicatesSearch()) total += candidates->GetItem(id)->GetCount();
  TWorkerThreadPool::Instance()->AddWorkItem(fTopmostItemsWorkItem, TPriority::Normal);
  SetStatusInformation(
      FormatPlaceholderInt(LoadResString("Filtering Topmost items. {0} potential candidates found"), total));
}

void TSearch::PostSearchWorkItemDone(const Ref<IWorkItem>& pWorkItem) {
  bool cancelled = pWorkItem->GetStatus() == TTaskStatus::Canceled;
  if (IsMainThread()) {
    ThreadsDone(cancelled);
    return;
  }
  Ref<TSearch> self(this);
  TMainThreadQueue::Queue([self, cancelled] { self->ThreadsDone(cancelled); });
}

// Maps search ids to expression trees. The fixed ids are written last, so they win over a custom
// search with the same id.
Ref<TSearchExpressions> TSearch::GetSearchExpressions() {
  Ref<TFileSearchOptions> options = GetSearchOptions();
  if (!options) return nullptr;
  Ref<TSearchExpressions> expressions(Make<TConcurrentDictionary<TGUID, Ref<IExpression>>>());
  options->IterateActiveCustomSearchOptions([&](const Ref<IFileMatchOptions>& pSearch, const TGUID& pID) {
    expressions->AddOrSetValue(pID, pSearch->GetExpressionTree());
  });
  expressions->AddOrSetValue(TSearchIDs::BasicSearch(), options->GetBasicSearchExpressionTree());
  expressions->AddOrSetValue(TSearchIDs::DuplicatesSearch(), options->GetDuplicatesExpressionTree());
  expressions->AddOrSetValue(ResultsListID(), options->GetGlobalExcludeExpressions());
  return expressions;
}

// Compares the entries walked so far with the counts of an earlier walk. With 300 files and 100
// folders expected and 90 files and 10 folders done, it gives 100 of 400, or 25.
int TSearch::GetScanProgress() {
  Ref<TFileSearchOptions> options = GetSearchOptions();
  if (!options) return -1;
  TEstimatedItemCountDictionary* estimates = TSearchGlobalSettings::EstimatedItemCount();
  int64_t expected = 0;
  for (const std::string& entry : options->ScanPaths()) {
    if (!entry.empty() && entry[0] == '-') continue;
    TItemCount count;
    // One entry without an estimate makes the whole answer unknown, as a partial sum would
    // overstate the progress.
    if (!estimates || !estimates->TryGetValue(entry, count)) return -1;
    expected += count.Files + count.Folders;
  }
  int64_t processed = 0;
  for (const auto& pair : GetNumberOfProcessedItems()->GetEnumerator()) processed += pair.Value.Files + pair.Value.Folders;
  if (expected == 0) return 0;
  return RoundHalfEven(static_cast<double>(processed) / static_cast<double>(expected) * 100.0);
}

int TSearch::GetDuplicatesSearchProgress() {
  auto progressive = Query<IProgressive>(fDuplicatesSearchWorkItem);
  return progressive ? progressive->GetProgress() : -1;
}

int TSearch::GetProgress() {
  Ref<TFileSearchOptions> options = GetSearchOptions();
  if (!options) return 0;
  int scan = GetScanProgress();
  if (TPresenterIDsHelper::Contains(options->GetActiveSearchIDs(), TSearchIDs::DuplicatesSearch())) {
    if (fDuplicatesSearchWorkItem) return RoundHalfEven(GetDuplicatesSearchProgress() / 2.0) + 50;
    return scan == -1 ? -1 : RoundHalfEven(scan / 2.0);
  }
  return scan;
}

void RegisterFileSearch() {
  {
    std::lock_guard<std::mutex> lock(gFactoryLock);
    if (gDuplicatesSearchFactory) {
      if (!TKivGlobalContainer::IsRegistered<ISearch>()) TKivGlobalContainer::RegisterType<ISearch, TSearch>();
      return;
    }
  }
  // Reached with the lock released: SetDuplicatesSearchFactory takes the same mutex, which is not
  // recursive, so calling it under the lock would deadlock.
  TDuplicateSearchWorkItem::Register();
  if (!TKivGlobalContainer::IsRegistered<ISearch>()) TKivGlobalContainer::RegisterType<ISearch, TSearch>();
}

} // namespace kiv
