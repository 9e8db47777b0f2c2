/*
 * Work done on objects after the scan has found them. One item reduces the candidates of each
 * search to the topmost paths: its constructor prepares a sub-item per search id, and its own pool
 * runs them while it waits for the pool's report. Another walks a folder's tree and hangs the
 * direct entries below the folder's result, and a third asks an object's root whether the object
 * still exists and calls one of two handlers. Cancellation is polled between steps, so work
 * already delivered stays.
 */
#include "search/engine/Search.PostSearch.h"

#include "options/Search.Options.h"
#include "search/engine/Search.Results.h"
#include "search/engine/Search.Settings.h"

#include "lib/core/Kiv.Debug.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.Nested.h"
#include "lib/core/Kiv.Exceptions.Handler.h"
#include "expressions/Kiv.Expressions.h"
#include "lib/io/Kiv.PathUtils.h"
#include "model/Kiv.RaziRovorAzidodovir.Lists.h"
#include "model/Kiv.RaziRovorAzidodovir.RootOperations.Base.h"

#include <algorithm>
#include <thread>

namespace kiv {

namespace {

using V = TViewType;
TMetaData PostSearchVT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// The interval at which both waiting loops look again, so an end or a resume is noticed up to a
// tenth of a second late.
constexpr auto PostSearchPauseStep = std::chrono::milliseconds(100);

// A missing token counts as not cancelled.
bool Cancelled(const Ref<ICancellationIndicator>& pToken) { return pToken && pToken->IsCancellationRequested(); }

// A delimiter at the end marks folders; the comparison of two paths ignores it.
std::string PostSearchWithoutTrailingDelimiter(const std::string& pPath) {
  // A path of one character, such as "/", stays whole, since stripping it would leave nothing.
  return pPath.size() > 1 ? TPath::ExcludeTrailingPathDelimiter(pPath) : pPath;
}

} // namespace

// ---- TTopmostWorkItemPerSearch ----------------------------------------------------------------

TTopmostWorkItemPerSearch::TTopmostWorkItemPerSearch(Ref<ICancellationIndicator> pCancellationToken,
                                                     Ref<THierarchicalObjectList> pCandidatesList,
                                                     Ref<THierarchicalObjectList> pResultList)
    : TBasicWorkItem(pCancellationToken), fToken(std::move(pCancellationToken)),
      fCandidatesList(std::move(pCandidatesList)), fResultList(std::move(pResultList)) {}

// Sorts a copy of the candidates and writes to the result list only after the whole selection is
// done.
void TTopmostWorkItemPerSearch::DoWork() {
  int32_t count = fCandidatesList ? fCandidatesList->GetCount() : 0;
  TDebug::Log("TTopmostWorkItemPerSearch.DoWork: Items in CandidatesList: " + std::to_string(count));
  if (Cancelled(fToken) || count == 0) return;
  std::vector<Ref<IHierarchicalObject>> items = fCandidatesList->ToArray();
  Ref<TSubfolderComparer> comparer(Make<TSubfolderComparer>(fToken));
  std::stable_sort(items.begin(), items.end(), [&](const Ref<IHierarchicalObject>& a, const Ref<IHierarchicalObject>& b) {
    return comparer->Compare(a, b) < 0;
  });
  // Checked before the order is used: the comparer holds the token as well, and the pass below
  // depends on a completed sort.
  if (Cancelled(fToken)) return;
  // The sorted order puts a folder right before its sub-tree, so one pass keeps the first of
  // every run of paths that lie below it.
  std::vector<Ref<IHierarchicalObject>> kept;
  kept.reserve(items.size());
  size_t i = 0;
  while (i < items.size()) {
    if (Cancelled(fToken)) return;
    kept.push_back(items[i]);
    // Later paths are compared with the last one kept, not with their direct neighbour. From /a,
    // /a/b, /a/b/c and /b the pass keeps /a, skips two and goes on with /b.
    std::string path = PostSearchWithoutTrailingDelimiter(items[i]->GetFullPath());
    size_t next = i + 1;
    while (next < items.size()) {
      if (Cancelled(fToken)) return;
      std::string other = PostSearchWithoutTrailingDelimiter(items[next]->GetFullPath());
      // Equals drops repeated candidates too, such as "/a/" after "/a", which are the same path
      // once the delimiter is off.
      if (!TPath::IsSubPathOf(path, other) && !TPath::Equals(path, other)) break;
      ++next;
    }
    i = next;
  }
  for (const Ref<IHierarchicalObject>& item : kept) {
    // A cancel here leaves the items added so far in the result list.
    if (Cancelled(fToken)) return;
    fResultList->Add(item);
  }
}

// ---- TTopmostItemsWorkItem --------------------------------------------------------------------

TTopmostItemsWorkItem::TTopmostItemsWorkItem(const Ref<IVMPSearch>& pSearch)
    : TBasicWorkItem(Ref<ICancellationIndicator>(dynamic_cast<ICancellationIndicator*>(pSearch.Get()))) {
  TSearchGlobalSettings settings = TSearchGlobalSettings::Current();
  TWorkerPoolConfig config = TWorkerPoolConfig::Create();
  config.MaxRunningThreads = settings.MaximumThreads;
  // Uncounted: the pool belongs to this item and ends with it.
  TTopmostItemsWorkItem* self = this;
  config.OnAllWorkItemsFinished = [self](bool pTerminated) { self->AllSubItemsFinished(pTerminated); };
  fThreadPool = new TWorkerThreadPoolRefCounted(config);
  fThreadPoolHold = Ref<IWorkerThreadPool>(static_cast<IWorkerThreadPool*>(fThreadPool));

  // The run's own token: later runs of the same search get a new one.
  Ref<ICancellationIndicator> token;
  if (auto* base = dynamic_cast<TBaseSearch*>(pSearch.Get())) token = Ref<ICancellationIndicator>(base->GetCancellationToken().Get());
  Ref<TFileSearchOptions> options = pSearch->GetSearchOptions();
  // Without options there are no sub-items, and DoWork returns at once.
  if (!options) return;
  Ref<TSearchResultLists> candidates = pSearch->CandidatesLists();
  Ref<TSearchResultLists> results = TSearchContainer::Instance()->GetSearchCollection();
  for (const TGUID& id : options->GetActiveSearchIDs()) {
    // The duplicate search has a post-pass of its own, TDuplicateSearchWorkItem, which works on
    // its candidates.
    if (id == TSearchIDs::DuplicatesSearch()) continue;
    fSubWorkItems.push_back(
        Ref<IWorkItem>(Make<TTopmostWorkItemPerSearch>(token, candidates->GetItem(id), results->GetItem(id)).Get()));
  }
}

TTopmostItemsWorkItem::~TTopmostItemsWorkItem() {
  // The handler holds a plain pointer to this item and must be gone before the pool is released.
  fThreadPool->SetOnAllWorkItemsDone(nullptr);
  fThreadPoolHold = nullptr;
}

void TTopmostItemsWorkItem::DoWork() {
  // fSubItemsDone is set only by the pool's report, so waiting makes sense only when something was
  // queued.
  if (fSubWorkItems.empty()) return;
  fThreadPool->AddWorkItems(fSubWorkItems, TPriority::Normal);
  // Until the pool's all-done call has returned, so that it never meets a freed item.
  while (!fSubItemsDone.load()) std::this_thread::sleep_for(PostSearchPauseStep);
}

void TTopmostItemsWorkItem::AllSubItemsFinished(bool) {
  // A cancelled item does not announce its end by itself; the run still has to learn of it.
  if (GetStatus() == TTaskStatus::Canceled)
    if (TWorkDoneEvent event = GetOnWorkDone()) event(Ref<IWorkItem>(this));
  // Comes last: once it is set, DoWork may return and the item may be freed, so nothing after it
  // may touch the item.
  fSubItemsDone.store(true);
}

// ---- TSearchDirectorySizeWorkItem -------------------------------------------------------------

TSearchDirectorySizeWorkItem::TSearchDirectorySizeWorkItem(Ref<IHierarchicalObject> pObject)
    : fObject(std::move(pObject)) {}

// Called between two steps of a walk: holds the thread while the item is paused, then answers true
// to go on or false when it was cancelled.
bool TSearchDirectorySizeWorkItem::WaitingPoint() {
  for (;;) {
    TTaskStatus status = GetStatus();
    if (status == TTaskStatus::Canceled) return false;
    if (status != TTaskStatus::Paused) return true;
    std::this_thread::sleep_for(PostSearchPauseStep);
  }
}

void TSearchDirectorySizeWorkItem::DoWork() {
  TSearchGlobalSettings settings = TSearchGlobalSettings::Current();
  TExceptionHandler::HandleDefaultExceptions(
      [&] {
        Ref<IHierarchicalEnumerator> enumerator = THierarchicalEnumeratorFactory::CreateForPath(
            fObject->GetFullPath(), THierarchicalEnumeratorOptions::Create(settings.EnumeratorFlags, nullptr), false);
        // The wrapper does the adding up while its child enumerators are walked; the methods below
        // keep no totals themselves.
        enumerator = Ref<IHierarchicalEnumerator>(
            Make<TSummarizingEnumerator>(enumerator, nullptr, settings.FolderDateBasedOnFilesOnly));
        AddChildren(enumerator);
      },
      {}, TMessageLevel::mlError);
}

// Walks the whole sub-tree depth first, just for the summing enumerator to see its entries. False
// means cancelled and is passed up through all levels, so that no caller goes on with a
// half-summed folder.
bool TSearchDirectorySizeWorkItem::SumSubFolder(const Ref<IHierarchicalEnumerator>& pEnumerator) {
  Ref<IHierarchicalEnumerator> child = pEnumerator->GetChildHierarchicalEnumerator();
  // A folder that yields no enumerator counts as done, and the walk goes on with its next sibling.
  if (!child) return true;
  while (WaitingPoint()) {
    if (!child->Next()) return true;
    if (child->IsFolder() && !SumSubFolder(child)) return false;
  }
  return false;
}

void TSearchDirectorySizeWorkItem::AddChildren(const Ref<IHierarchicalEnumerator>& pEnumerator) {
  auto* parent = dynamic_cast<TSearchResultData*>(fObject.Get());
  while (WaitingPoint() && pEnumerator->Next()) {
    // The sub-tree is walked before the entry is copied, so that the copy carries the finished
    // sums. For /a with /a/b/c, b is walked down to c and then added; c gets no result of its own.
    if (pEnumerator->IsFolder() && !SumSubFolder(pEnumerator)) return;
    // Without a result object to hang entries on, the walk still runs but creates nothing.
    if (!parent) continue;
    Ref<IHierarchicalRoot> root = fObject->GetRoot();
    Ref<IHierarchicalObject> copy(CreateObjectFromEntry(pEnumerator, root.Get()).Get());
    // The reason names what the topmost result matched.
    Ref<IHierarchicalObject> topmost = fObject;
    // Climbs until an object has no parent; for a folder opened three levels down the reason still
    // names the match of the topmost one.
    for (;;) {
      auto* result = dynamic_cast<TSearchResultData*>(topmost.Get());
      Ref<IHierarchicalObject> up = result ? result->GetParent() : nullptr;
      if (!up) break;
      topmost = up;
    }
    Ref<IMatchReason> reason(Make<TChildMatchReason>(topmost->GetFormattedString(PostSearchVT(V::vt_MatchReason))).Get());
    // The returned object is not needed: passing fObject as the parent is what ties the new result
    // to the folder.
    TSearchResultData::Create(copy, fObject, reason);
  }
}

// ---- TCheckExistenceWorkItem ------------------------------------------------------------------

TCheckExistenceWorkItem::TCheckExistenceWorkItem(Ref<IHierarchicalObject> pItem,
                                                 Ref<ICancellationIndicator> pCancellationToken,
                                                 TWorkDoneEvent pOnWorkDone, TItemEvent pOnExistanceConfirmed,
                                                 TItemEvent pOnItemInvalid)
    : TBasicWorkItem(pCancellationToken, std::move(pOnWorkDone)), fItem(std::move(pItem)),
      fToken(std::move(pCancellationToken)), fOnExistanceConfirmed(std::move(pOnExistanceConfirmed)),
      fOnItemInvalid(std::move(pOnItemInvalid)) {}

void TCheckExistenceWorkItem::DoWork() {
  // After a cancel neither handler is called. A caller that counts the reports, as the import does
  // for its groups, then never reaches its last one.
  if (Cancelled(fToken)) return;
  Ref<IHierarchicalRoot> root = fItem ? fItem->GetRoot() : nullptr;
  Ref<IRootOperations> operations = root ? RootOperationsOf(root.Get()) : nullptr;
  // An item without a root, or whose root offers no operations, cannot be confirmed and is
  // reported as invalid, just like one that fails the check.
  if (operations && operations->CheckIfValid(fItem)) {
    if (fOnExistanceConfirmed) fOnExistanceConfirmed(fItem);
  } else if (fOnItemInvalid) {
    fOnItemInvalid(fItem);
  }
}

} // namespace kiv
