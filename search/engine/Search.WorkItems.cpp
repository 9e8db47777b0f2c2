/*
 * Walks the folders of one search path and tests each entry against the definitions of all
 * searches together. DoWork first settles the root, the enumerator and the traversal mode; then
 * Traverse lists one folder and calls Descend for what lies below, which becomes a new work item
 * for the pool or is walked inline by calling Traverse on a sub-item. TTraversalOptions decides
 * between the two and carries, per search, whether matching or descending may stop. Hits go
 * through ProcessMatch to a results or candidates list, and errors below the search path are
 * collected for the run.
 */
#include "search/engine/Search.WorkItems.h"

#include "search/engine/Search.Results.h"
#include "search/engine/Search.Settings.h"
#include "search/engine/Search.TreeEnumerator.h"
#include "search/engine/Search.ZipEnumerator.h"

#include "lib/core/Kiv.Debug.h"
#include "scan/enumerators/Kiv.Enumerators.Nested.h"
#include "expressions/Kiv.Expressions.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/io/Kiv.PathUtils.h"
#include "expressions/Kiv.PatternMatchingEx.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "options/Search.Options.h"
#include "sources/cloud/Kiv.Enumerators.IndexServer.h"
#include "lib/concurrency/ThreadPool.h"

#include <sys/stat.h>

#include <algorithm>
#include <thread>

namespace kiv {

namespace {

using V = TViewType;
TMetaData WorkItemsVT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

constexpr auto WorkItemsPauseStep = std::chrono::milliseconds(100);
// Number of sub-folders gathered before they are handed to the pool, so that the pool is not
// called for each single one.
constexpr size_t SubItemBatch = 64;

std::string EnumeratedPath(const Ref<IHierarchicalEnumerator>& pEnumerator) {
  if (auto base = QueryThroughDecorators<TBaseHierarchicalEnumerator>(pEnumerator)) return base->GetEnumeratedPath();
  return pEnumerator->GetFormattedString(WorkItemsVT(V::vt_PathWithoutName));
}

// Dialogs belong to the main thread; the walk does not wait for the answer.
void WorkItemsShowError(const std::string& pMessage) {
  TMainThreadQueue::Queue([pMessage] {
    TDialog::ShowError(pMessage, TKivDialogType::dtError, TKivDialogButtons{TKivDialogButton::dbOk},
                       TKivDialogResult::drOk);
  });
}

} // namespace

Ref<THierarchicalObject> CreateObjectFromEntry(const Ref<IHierarchicalEnumerator>& pEntry, IHierarchicalRoot* pRoot) {
  Ref<THierarchicalObject> object(Make<THierarchicalObject>(Ref<IHierarchicalBase>(pEntry.Get()), pRoot));
  // The root's supplier knows the paths of its own tree only.
  std::string path = pEntry->GetFullPath();
  if (!path.empty()) {
    object->SetFullPath(path);
    object->SetValue(WorkItemsVT(V::vt_DisplayPath), TVariant(path));
  }
  return object;
}

bool IsZipFileName(const std::string& pName) {
  return pName.size() > 4 && SameText(std::string_view(pName).substr(pName.size() - 4), ".zip");
}

// ---- TSearchWorkItemParameters ----------------------------------------------------------------

TSearchWorkItemParameters TSearchWorkItemParameters::Create(std::string pPath, Ref<IVMPSearch> pSearch,
                                                            THierarchicalEnumeratorFlags pEnumeratorOptions,
                                                            std::vector<TSearchDefinition> pSearchDefinitions,
                                                            Ref<ICancellationIndicator> pCancellationToken) {
  return {std::move(pPath), std::move(pSearch), pEnumeratorOptions, std::move(pSearchDefinitions),
          std::move(pCancellationToken)};
}

// ---- TTraversalOptions ------------------------------------------------------------------------

TTraversalOptions TTraversalOptions::Create(const std::vector<TSearchDefinition>& pSearchDefinitions) {
  // Each search has one bit in the stop sets, so there cannot be more definitions than bits.
  if (pSearchDefinitions.size() > MaxSearches) throw EInvalidArgument("Too many searches in one run");
  TTraversalOptions options;
  auto ids = std::make_shared<TPresenterIDs>();
  bool needsFolderValues = false;
  for (const TSearchDefinition& definition : pSearchDefinitions) {
    // The ids keep the order of the definitions, so bit i belongs to definition i; Traverse relies
    // on this when it sets bits by position.
    ids->push_back(definition.SearchID);
    if (auto meta = Query<IExpressionMetaInformation>(definition.ExpressionTree)) {
      if (!meta->MatchesFilesOnly()) options.FoldersIncluded = true;
      if (meta->DependsOnFolderContent()) needsFolderValues = true;
    } else {
      options.FoldersIncluded = true;
      needsFolderValues = false;
    }
  }
  options.AllSearchIDs = std::move(ids);
  options.ApplyOptimizationSettings(needsFolderValues);
  return options;
}

// Chooses one of three modes. If a match depends on a folder's content, the content is walked
// first and on this thread, so its values exist before the folder is tested. If folders can match
// otherwise, a folder is tested first and only an unmatched one becomes an item of its own. If
// just files can match, there is no folder match to wait for and sub-folders are always queued.
void TTraversalOptions::ApplyOptimizationSettings(bool pNeedsFolderValues) {
  if (pNeedsFolderValues && FoldersIncluded) {
    TraverseFoldersBeforeMatching = true;
    SpawnThreads = TSpawnThreads::Never;
  } else if (FoldersIncluded) {
    TraverseFoldersBeforeMatching = false;
    SpawnThreads = TSpawnThreads::IfNoMatch;
  } else {
    TraverseFoldersBeforeMatching = false;
    SpawnThreads = TSpawnThreads::Always;
  }
  ResetOptimizationSettings();
  Initialized = true;
}

void TTraversalOptions::Assign(const TTraversalOptions& pSource) {
  if (!pSource.Initialized) throw EInvalidOperation("Cannot assign from uninitialized TTraversalOptions");
  // The id list is shared and never changed: copying the pointer only when it differs keeps the
  // per-entry copy free of reference counting.
  if (AllSearchIDs != pSource.AllSearchIDs) AllSearchIDs = pSource.AllSearchIDs;
  SearchesToStopTraversing = pSource.SearchesToStopTraversing;
  SearchesToStopMatching = pSource.SearchesToStopMatching;
  SpawnThreads = pSource.SpawnThreads;
  FoldersIncluded = pSource.FoldersIncluded;
  TraverseFoldersBeforeMatching = pSource.TraverseFoldersBeforeMatching;
  Initialized = true;
}

// Used where the enumerator must stay on one thread, and for everything below a folder that
// Descend walks inline. Walking before matching also makes TMatch::Create send topmost hits to the
// candidates list.
void TTraversalOptions::MakeSingleThreaded() {
  TraverseFoldersBeforeMatching = true;
  SpawnThreads = TSpawnThreads::Never;
}

void TTraversalOptions::ResetOptimizationSettings() {
  SearchesToStopTraversing.reset();
  SearchesToStopMatching.reset();
}

size_t TTraversalOptions::IndexOf(const TGUID& pPresenterID) const {
  if (AllSearchIDs)
    for (size_t i = 0; i < AllSearchIDs->size(); ++i)
      if ((*AllSearchIDs)[i] == pPresenterID) return i;
  return MaxSearches;
}

void TTraversalOptions::StopTraversing(const TGUID& pPresenterID) {
  if (size_t i = IndexOf(pPresenterID); i < MaxSearches) SearchesToStopTraversing.set(i);
}

void TTraversalOptions::StopMatching(const TGUID& pPresenterID) {
  if (size_t i = IndexOf(pPresenterID); i < MaxSearches) SearchesToStopMatching.set(i);
}

// Descending ends only when every search has given up: with three searches and two bits set the
// walk goes on. Without searches the answer is false.
bool TTraversalOptions::CanStopTraversing() const {
  size_t count = AllSearchIDs ? AllSearchIDs->size() : 0;
  return count > 0 && SearchesToStopTraversing.count() == count;
}

bool TTraversalOptions::CanStopMatching(const TGUID& pPresenterID) const {
  size_t i = IndexOf(pPresenterID);
  return i < MaxSearches && SearchesToStopMatching.test(i);
}

// ---- TMatch -----------------------------------------------------------------------------------

TMatch TMatch::Create(const TSearchDefinition& pSearchDefinition, const Ref<IMatchResult>& pMatchResult,
                      const TTraversalOptions& pCurrentTraversalOptions) {
  // When contents are walked before their folder, a deeper hit turns up before the folder above it
  // is tested, so the walk cannot tell yet which hit is topmost; those hits wait for the
  // post-pass. Duplicates always wait, as they are found by comparing the candidates with each
  // other.
  TMatch match{pSearchDefinition, pMatchResult, false};
  match.UseCandidatesList =
      (pSearchDefinition.TopmostMatchesOnly && pCurrentTraversalOptions.TraverseFoldersBeforeMatching) ||
      pSearchDefinition.SearchID == TSearchIDs::DuplicatesSearch();
  return match;
}

// ---- TSearchWorkItem --------------------------------------------------------------------------

TSearchWorkItem::TSearchWorkItem(const TSearchWorkItemParameters& pSearchWorkItemParameters)
    : TSearchWorkItem(
          [&] {
            // The settings are read once per search path and shared unchanged by all sub-items, so
            // a change during the run does not make parts of one walk behave differently.
            auto parameters = std::make_shared<TSearchWorkItemParameters>(pSearchWorkItemParameters);
            parameters->Settings = TSearchGlobalSettings::Current();
            return std::shared_ptr<const TSearchWorkItemParameters>(std::move(parameters));
          }(),
          pSearchWorkItemParameters.CancellationToken) {}

TSearchWorkItem::TSearchWorkItem(std::shared_ptr<const TSearchWorkItemParameters> pParameters,
                                 Ref<ICancellationIndicator> pToken)
    : TBasicWorkItem(std::move(pToken)), fInitialParameters(std::move(pParameters)) {
  // The run counts every item as it ends, on the worker that ran it.
  fFireOnWorkDoneSynchronized.store(false);
}

TSearchWorkItem::~TSearchWorkItem() = default;

// Shares the parent's parameters, cancellation token and callback, so the counts land under the
// same search path. It takes the item's starting mode, not the stop bits gathered for an entry;
// those reach only an inline walk. An archive may bring a root of its own; otherwise the parent's
// is kept.
Ref<TSearchWorkItem> TSearchWorkItem::CreateForSubFolder(TSearchWorkItem& pParent, Ref<IHierarchicalEnumerator> pEnumerator,
                                                         Ref<IHierarchicalRoot> pRoot) {
  Ref<TSearchWorkItem> item(Make<TSearchWorkItem>(pParent.fInitialParameters, pParent.fInitialParameters->CancellationToken));
  item->SetOnWorkDone(pParent.GetOnWorkDone());
  item->fSearchRoot = pRoot ? std::move(pRoot) : pParent.fSearchRoot;
  item->fEnumerator = std::move(pEnumerator);
  item->fTraversalMode = pParent.fTraversalMode;
  return item;
}

void TSearchWorkItem::DoWork() {
  if (PrepareTraversal()) Traverse(fEnumerator, fTraversalMode);
}

void TSearchWorkItem::Terminate() {
  TBasicWorkItem::Terminate();
  // An enumerator busy with a slow listing stops too.
  if (auto token = QueryThroughDecorators<ICancellationToken>(fEnumerator)) token->Cancel();
}

// Called between entries and before work is queued. It blocks while the item is paused, asking
// again every 100 ms, and returns false only after a cancel.
bool TSearchWorkItem::WaitingPoint() {
  for (;;) {
    TTaskStatus status = GetStatus();
    if (status == TTaskStatus::Canceled) return false;
    if (status != TTaskStatus::Paused) return true;
    std::this_thread::sleep_for(WorkItemsPauseStep);
  }
}

// Takes the run's root for the path or creates it, so items of the same path share one. The result
// may be null, and an unsupported path may throw; both callers catch that.
Ref<IHierarchicalRoot> TSearchWorkItem::GetSearchRoot(const std::string& pPath) {
  Ref<IScanRoots> roots = fInitialParameters->Search->GetSearchRoots();
  Ref<IHierarchicalRoot> root = roots->CreateRootIfNotExists(pPath, true);
  if (root) {
    TRootStates states = root->GetState();
    states.Include(TRootState::rsPreviousState); // 0x20
    root->SetState(states);
  }
  return root;
}

void TSearchWorkItem::ShowPathError(const std::string& pMessage) {
  WorkItemsShowError(pMessage + "\r\n" + fInitialParameters->Path);
}

// Fills in what is missing before the walk. A sub-item arrives with mode, root and enumerator and
// passes almost straight through; an item for a search path gets them here. False means that the
// item was cancelled or that the user has been told of the error.
bool TSearchWorkItem::PrepareTraversal() {
  if (!WaitingPoint()) return false;
  const TSearchWorkItemParameters& parameters = *fInitialParameters;
  if (!fTraversalMode.Initialized) fTraversalMode = TTraversalOptions::Create(parameters.SearchDefinitions);
  // A saved scan's tree is walked as it is kept, with its own root for the results.
  if (TSearchTreeEnumerator::IsSavedScanPath(parameters.Path) && !fEnumerator) {
    Ref<IHierarchicalElement> folder = TSearchTreeEnumerator::FolderOfPath(parameters.Path);
    if (!folder || !(fSearchRoot = folder->GetRoot())) {
      ShowPathError(LoadResString("The given path was not found or could not be processed"));
      return false;
    }
    fEnumerator = Decorated(Ref<IHierarchicalEnumerator>(Make<TSearchTreeEnumerator>(folder).Get()));
  }
  if (!fSearchRoot) {
    // A local folder that is not there lists as empty: the user is told instead.
    struct stat status {};
    if (!parameters.Path.empty() && parameters.Path[0] == '/' &&
        stat(parameters.Path.c_str(), &status) != 0) {
      ShowPathError(LoadResString("The given path was not found or could not be processed"));
      return false;
    }
    try {
      fSearchRoot = GetSearchRoot(parameters.Path);
    } catch (const ENotSupportedException&) {
      ShowPathError(LoadResString("The given path was not found or could not be processed"));
      return false;
    }
    if (!fSearchRoot) {
      ShowPathError(LoadResString("The given path was not found or could not be processed"));
      return false;
    }
  }
  // An answer from the server replaces the walk of the disk, and fIndexed remembers this for
  // CanTraverse and CreateResultObject.
  if (!fEnumerator && (fEnumerator = AskIndexServer())) fIndexed = true;
  if (!fEnumerator) {
    THierarchicalEnumeratorFlags flags = parameters.EnumeratorOptions;
    flags.Include(THierarchicalEnumeratorFlag::heoNoCaching);
    fEnumerator = fSearchRoot->CreateRootEnumerator(flags, nullptr);
    if (!fEnumerator) {
      ShowPathError(LoadResString("The given path was not found or could not be processed"));
      return false;
    }
    // A scan root adds the flags of its scans (hard links and named streams cost a call per
    // entry); the walk lists with the run's own.
    fEnumerator->Reset(flags);
    TRootStates states = fSearchRoot->GetState();
    states.Exclude(TRootState::rsInitializing); // 1
    fSearchRoot->SetState(states);
    fEnumerator = Decorated(fEnumerator);
  }
  // Changes the item's own mode, so its sub-folders are walked inline as well.
  if (SupportsThroughDecorators<ISingleThreaded>(fEnumerator)) fTraversalMode.MakeSingleThreaded();
  return true;
}

Ref<IHierarchicalEnumerator> TSearchWorkItem::AskIndexServer() {
  // One search of names and values: duplicates compare contents, and the server answers for one
  // expression only.
  const std::vector<TSearchDefinition>& definitions = GetSearchDefinitions();
  if (definitions.size() != 1 || definitions.front().SearchID == TSearchIDs::DuplicatesSearch() ||
      TSearchTreeEnumerator::IsSavedScanPath(fInitialParameters->Path))
    return nullptr;
  return TIndexServerEnumerator::CreateForSearch(definitions.front().ExpressionTree, nullptr, fInitialParameters->Path,
                                                 true, fTraversalMode.FoldersIncluded,
                                                 fInitialParameters->CancellationToken);
}

// Folder matches need the summarizing enumerator. Only without them is caching considered, so at
// most one wrapper is added here.
Ref<IHierarchicalEnumerator> TSearchWorkItem::Decorated(const Ref<IHierarchicalEnumerator>& pEnumerator) {
  if (fTraversalMode.FoldersIncluded)
    return Ref<IHierarchicalEnumerator>(
        Make<TSummarizingEnumerator>(pEnumerator, nullptr, fInitialParameters->Settings.FolderDateBasedOnFilesOnly));
  if (UseCachingEnumerator()) {
    TDebug::Log("Using TCachingEnumerator");
    return Ref<IHierarchicalEnumerator>(Make<TCachingEnumerator>(pEnumerator));
  }
  return pEnumerator;
}

// Counts how often the active parts of all definitions use each column. Caching pays when a costly
// value is read again: a column of cost 30 used twice qualifies, the same column used once does
// not, nor does one of cost 20 however often it is used.
bool TSearchWorkItem::UseCachingEnumerator() {
  std::vector<std::pair<TShellColumnId, int>> counts;
  for (const TSearchDefinition& definition : GetSearchDefinitions())
    TExpressionHelper::Traverse(definition.ExpressionTree, [&](const Ref<IExpression>& pNode) {
      if (!pNode->GetActive()) return;
      if (auto meta = Query<IMetaDataExpression>(pNode)) {
        TShellColumnId column = meta->GetMetaData();
        auto found = std::find_if(counts.begin(), counts.end(), [&](const auto& p) { return p.first == column; });
        if (found == counts.end()) counts.emplace_back(column, 1);
        else ++found->second;
      }
    });
  for (const auto& [column, count] : counts)
    if (count > 1 && TPatternComparer::GetPatternTargetCost(column) > 20) return true;
  return false;
}

bool TSearchWorkItem::CanTraverse(IHierarchicalEnumerator& pEntry) {
  // The server's answer holds the matches below every folder already.
  if (fIndexed) return false;
  if (pEntry.IsFolder()) return true;
  // The archives a saved scan names are on another disk, if anywhere.
  if (TSearchTreeEnumerator::IsSavedScanPath(fInitialParameters->Path)) return false;
  const TSearchGlobalSettings& settings = fInitialParameters->Settings;
  if (!settings.TraverseContainerFiles || !IsZipFileName(pEntry.GetObjectName())) return false;
  // Opening an offline archive would fetch its content, which the setting forbids.
  return !(settings.DoNotDownloadOfflineFiles && pEntry.GetAttributes().Contains(TAttributes::Offline));
}

// The rules for this folder are in q, which stays unchanged; r is a copy for the current entry
// that collects stop bits and goes down with Descend. Depending on the mode an entry is descended
// into before or after it is tested, never both.
void TSearchWorkItem::Traverse(const Ref<IHierarchicalEnumerator>& pEnumerator, const TTraversalOptions& pOptions) {
  const std::vector<TSearchDefinition>& definitions = GetSearchDefinitions();
  const TTraversalOptions& q = pOptions;
  std::string folder;
  try {
    // The server's answer lists no folder of its own before its first hit.
    folder = fIndexed ? fInitialParameters->Path : EnumeratedPath(pEnumerator);
    if (auto* status = dynamic_cast<IHasStatusInformation*>(fInitialParameters->Search.Get()))
      status->SetStatusInformation(folder);
    fSubWorkItems.clear();
    TTraversalOptions r;
    std::vector<TMatch> matches;
    while (WaitingPoint() && pEnumerator->Next()) {
      matches.clear();
      r.Assign(q);
      if (q.TraverseFoldersBeforeMatching && CanTraverse(*pEnumerator)) Descend(pEnumerator, r, false);
      for (size_t i = 0; i < definitions.size(); ++i) {
        const TSearchDefinition& definition = definitions[i];
        Ref<IMatchResult> result;
        // Set by a matched entry further up: this search wants the topmost hit only and already
        // has it.
        if (q.CanStopMatchingAt(i)) {
          result = TMatchResult::NoMatch();
        } else {
          try {
            result = definition.ExpressionTree->Matches(static_cast<IMetaDataFormatter&>(*pEnumerator));
          } catch (EOSError& e) {
            // An entry whose values cannot be read counts as no match for this search, and the
            // other searches still test it.
            AddScanError(pEnumerator->GetFullPath(), GetOSErrorText(e), e.ErrorCode);
            result = TMatchResult::NoMatch();
          }
        }
        switch (result->Value()) {
          case TMatchResultValue::Match:
            if (definition.TopmostMatchesOnly) {
              // Nothing below this entry may match this search any more. For a matched file, which
              // could be an archive, the search also gives up the descent.
              r.StopMatchingAt(i);
              if (!pEnumerator->IsFolder()) r.StopTraversingAt(i);
            }
            matches.push_back(TMatch::Create(definition, result, q));
            break;
          case TMatchResultValue::NeverMatch:
            // Unlike a plain no match, this lets the search give up the content below as well.
            // With two searches the entry is still entered if just one of them gives up.
            r.StopTraversingAt(i);
            break;
          case TMatchResultValue::NoMatch:
            break;
        }
      }
      if (!r.CanStopTraversing() && !q.TraverseFoldersBeforeMatching && CanTraverse(*pEnumerator))
        Descend(pEnumerator, r, !matches.empty());
      // The enumerator is its own current entry, so the hits must be stored before the next call
      // of Next moves it on.
      for (const TMatch& match : matches) ProcessMatch(pEnumerator, match);
      // Folders are counted in Descend, so an archive that is opened counts as one file and one
      // folder.
      if (!pEnumerator->IsFolder()) ++fNumberOfProcessedItems.Files;
      // The sub-folders of a large folder reach the other workers while this one still lists.
      if (fSubWorkItems.size() >= SubItemBatch && WaitingPoint()) {
        // A folder with 150 sub-folders to queue hands over 64, then 64 more, and the last 22
        // after the loop. The vector is cleared because its state after a move is not specified.
        IWorkItems items = std::move(fSubWorkItems);
        fSubWorkItems.clear();
        fInitialParameters->Search->GetThreadPool()->AddWorkItems(items, TPriority::Normal);
      }
    }
    if (WaitingPoint() && !fSubWorkItems.empty()) {
      IWorkItems items = std::move(fSubWorkItems);
      fSubWorkItems.clear();
      fInitialParameters->Search->GetThreadPool()->AddWorkItems(items, TPriority::Normal);
    }
  } catch (EOSError& e) {
    TDebug::Log("Error occurred for path \"" + folder + "\":   " + e.Message());
    // A failure of the search path itself is shown to the user; a failure further down is noted as
    // a scan error. As each Traverse catches its own, an unreadable sub-folder walked inline does
    // not end its parent's listing.
    if (TPath::Equals(folder, fInitialParameters->Path))
      WorkItemsShowError(e.Message() + "\r\n" + fInitialParameters->Path);
    else
      AddScanError(folder, GetOSErrorText(e), e.ErrorCode);
  }
}

// Opens what lies below the entry and either gathers it as a work item or walks it at once. Before
// matching the caller passes false for pMatched, which has no effect there, as that mode never
// queues sub-folders.
void TSearchWorkItem::Descend(const Ref<IHierarchicalEnumerator>& pEntry, TTraversalOptions& pOptions, bool pMatched) {
  Ref<IHierarchicalEnumerator> child;
  Ref<IHierarchicalRoot> root;
  if (pEntry->IsFolder()) {
    child = pEntry->GetChildHierarchicalEnumerator();
  } else if (IsZipFileName(pEntry->GetObjectName())) {
    std::string path = pEntry->GetFullPath();
    THierarchicalEnumeratorFlags flags =
        THierarchicalEnumeratorFlags::FromMask(fInitialParameters->Settings.EnumeratorFlags.Mask() |
                                               fInitialParameters->EnumeratorOptions.Mask());
    Ref<TSearchZipEnumerator> archive;
    try {
      archive = TSearchZipEnumerator::Open(path, THierarchicalEnumeratorOptions::Create(flags, nullptr));
    } catch (EOSError& e) {
      // An archive that does not open is noted and left, and it is not counted as a folder.
      AddScanError(path, GetOSErrorText(e), e.ErrorCode);
      return;
    }
    try {
      root = GetSearchRoot(path);
    } catch (const ENotSupportedException&) {
      root = nullptr; // no source opens the archive as a scan: its results stay with this root
    }
    for (const std::string& refused : archive->RefusedEntries())
      AddScanError(path + "/" + refused, LoadResString("The archive entry was refused: its name leads outside the archive or it is a link"), 5);
    child = Ref<IHierarchicalEnumerator>(archive.Get());
    if (pOptions.FoldersIncluded)
      child = Ref<IHierarchicalEnumerator>(Make<TSummarizingEnumerator>(
          child, nullptr, fInitialParameters->Settings.FolderDateBasedOnFilesOnly));
  } else {
    std::string path = pEntry->GetFullPath();
    throw EInvalidArgumentValue("pEntry", path, "Cannot traverse item: \"" + path + "\"");
  }
  if (!child) return;
  if (!WaitingPoint()) return;
  Ref<TSearchWorkItem> sub = CreateForSubFolder(*this, child, root);
  // In the mode that tests folders first, a matched folder is walked here and not queued, because
  // only an inline walk receives the stop bits in pOptions.
  if (pOptions.SpawnThreads == TSpawnThreads::Always ||
      (pOptions.SpawnThreads == TSpawnThreads::IfNoMatch && !pMatched)) {
    fSubWorkItems.push_back(Ref<IWorkItem>(sub.Get()));
  } else {
    pOptions.MakeSingleThreaded();
    // This sub-item never enters the pool; it serves to carry the root, its own counts and its own
    // list of sub-items.
    sub->Traverse(child, pOptions);
    // What the inline walk counted belongs to this item's path.
    fNumberOfProcessedItems.Files += sub->fNumberOfProcessedItems.Files;
    fNumberOfProcessedItems.Folders += sub->fNumberOfProcessedItems.Folders;
  }
  ++fNumberOfProcessedItems.Folders;
}

Ref<IHierarchicalObject> TSearchWorkItem::CreateResultObject(const Ref<IHierarchicalEnumerator>& pEntry) {
  Ref<THierarchicalObject> object = CreateObjectFromEntry(pEntry, fSearchRoot.Get());
  if (fIndexed) {
    // The server names its share; the user opens the file where the search path has it.
    const std::string folder = pEntry->GetFormattedString(WorkItemsVT(V::vt_PathWithoutName));
    if (!folder.empty() && (folder.front() == '/' || folder.find("://") != std::string::npos)) {
      const std::string path = (folder.back() == '/' ? folder : folder + "/") + pEntry->GetObjectName();
      object->SetFullPath(path);
      object->SetValue(WorkItemsVT(V::vt_DisplayPath), TVariant(path));
    }
  }
  // Without a summarizing enumerator a folder's zero means that no sum was made, so the size is
  // set to none instead of showing the folder as empty.
  if (pEntry->GetSize() == 0 && object->IsFolder() && !SupportsThroughDecorators<TSummarizingEnumerator>(pEntry))
    object->SetValue(WorkItemsVT(V::vt_Size), TVariant(static_cast<long long>(TPlainValue::None)));
  return Ref<IHierarchicalObject>(object.Get());
}

void TSearchWorkItem::ProcessMatch(const Ref<IHierarchicalEnumerator>& pEntry, const TMatch& pMatch) {
  Ref<IHierarchicalObject> item = Query<IHierarchicalObject>(pEntry);
  if (!item) item = CreateResultObject(pEntry);
  Ref<TSearchResultData> result =
      TSearchResultData::Create(item, nullptr, Ref<IMatchReason>(pMatch.MatchResult.Get()));
  const TGUID& id = pMatch.SearchDefinition.SearchID;
  Ref<THierarchicalObjectList> list;
  // Candidates are what a post-pass still has to judge; all other hits are final and go straight
  // to the shared results.
  if (pMatch.UseCandidatesList || id == TSearchIDs::DuplicatesSearch())
    list = fInitialParameters->Search->CandidatesLists()->GetItem(id);
  else
    list = TSearchContainer::Instance()->GetSearchCollection()->GetItem(id);
  if (list) list->Add(Ref<IHierarchicalObject>(result.Get()));
}

// Notes the error under the search root and lets the walk go on; if the search offers no error
// list, nothing is kept.
void TSearchWorkItem::AddScanError(const std::string& pPath, const std::string& pMessage, uint32_t pErrorCode) {
  Ref<THierarchicalBaseDummy> error(Make<THierarchicalBaseDummy>(pPath, &pMessage, fSearchRoot.Get()));
  error->SetValue(WorkItemsVT(V::vt_ErrorCode), TVariant(static_cast<long long>(pErrorCode)));
  if (Ref<THierarchicalObjectList> errors = fInitialParameters->Search->GetScanErrors())
    errors->Add(Ref<IHierarchicalObject>(error.Get()));
}

} // namespace kiv
