/*
 * Keeps the results of a search in step with the roots they came from, and supplies an order in
 * which a folder precedes its content. Once constructed, the list is attached to the root
 * collection and to each root that can be observed; Dispose undoes both. In between, notices about
 * roots switch the element subscription through FollowRoot, while changes of elements are handed
 * on to the list's own observers. Conditional deletion first gathers under the lock and then
 * reports. The comparer shares no state with the list and works purely on path text.
 */
#include "model/Kiv.RaziRovorAzidodovir.Lists.h"

#include "shell/namespace/Corvanel.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Progress.h"
#include "model/Kiv.RaziRovorAzidodovir.Search.h"

#include <utility>
#include <vector>

namespace kiv {

namespace {

using TObjects = std::vector<Ref<IHierarchicalObject>>;

// What the list shows while it deletes on its own: modal, with an automatic time line, no
// minimise button, shown at once.
constexpr TProgressDialogOptions DeleteProgressOptions = TProgressDialogOptions::FromMask(2059);

// The cast yields null for a root that does not offer element notifications; FollowRoot then
// leaves that root alone.
IObservable<Ref<IHierarchicalObject>>* ElementsOf(const Ref<IHierarchicalRoot>& pRoot) {
  return dynamic_cast<IObservable<Ref<IHierarchicalObject>>*>(pRoot.Get());
}

IObservable<Ref<IHierarchicalRoot>>* RootsOf(const Ref<IScanRoots>& pRoots) {
  return dynamic_cast<IObservable<Ref<IHierarchicalRoot>>*>(pRoots.Get());
}

bool Cancelled(const Ref<IKivProgressControl>& pProgress) { return pProgress && pProgress->IsCancellationRequested(); }

// Depth first: a child's own descendants come before the child.
void CollectMatchingDescendants(const Ref<IHierarchicalObject>& pItem, const TDeleteConditionalPredicate& pPredicate,
                                const Ref<IKivProgressControl>& pProgress, TObjects& pRemoved) {
  // An object that is no parent ends the recursion here; the caller tests the object itself.
  Ref<IHierarchicalParent> parent = QueryObject<IHierarchicalParent>(pItem);
  if (!parent) return;
  for (const Ref<IHierarchicalObject>& child : parent->GetChildren()) {
    // Leaves only this level; the enclosing loops make the same test before their next child.
    // Matches gathered up to then stay in pRemoved and are still reported.
    if (Cancelled(pProgress)) break;
    CollectMatchingDescendants(child, pPredicate, pProgress, pRemoved);
    if (pPredicate(child)) {
      pRemoved.push_back(child);
      if (pProgress) pProgress->StepIt(1, {}, {});
    }
  }
}

} // namespace

// ---- TSearchResultList ------------------------------------------------------------------------

TSearchResultList::TSearchResultList(TConstructionKey pKey, Ref<IComparer<Ref<IHierarchicalObject>>> pComparer,
                                     int32_t pCapacity, Ref<IScanRoots> pSearchRoots)
    : TBase(pKey, std::move(pComparer), pCapacity), fSearchRoots(std::move(pSearchRoots)) {}

Ref<TSearchResultList> TSearchResultList::Create(Ref<IScanRoots> pSearchRoots) {
  return Make<TSearchResultList>(Key(), nullptr, 0, std::move(pSearchRoots));
}

// The class observes roots as well as elements, so the cast picks the element side explicitly.
// Attach and Detach both get their reference from here.
Ref<IObserver<Ref<IHierarchicalObject>>> TSearchResultList::ElementObserver() {
  return Ref<IObserver<Ref<IHierarchicalObject>>>(static_cast<IObserver<Ref<IHierarchicalObject>>*>(this));
}

void TSearchResultList::FollowRoot(const Ref<IHierarchicalRoot>& pRoot, bool pFollow) {
  auto* elements = ElementsOf(pRoot);
  if (!elements) return;
  if (pFollow)
    elements->Attach(ElementObserver());
  else
    elements->Detach(ElementObserver());
}

void TSearchResultList::AfterConstruction() noexcept {
  TBase::AfterConstruction();
  // The function is noexcept, so an exception leaving it would end the process.
  try {
    // The container's roots are stored in the field, so that Dispose detaches from the same
    // collection that was attached to here.
    if (!fSearchRoots) fSearchRoots = TSearchContainer::Instance()->GetSearchRoots();
    // Attaching to the collection comes before the enumeration, so a root added between the two
    // steps is announced through tvoAdd.
    if (auto* roots = RootsOf(fSearchRoots)) roots->Attach(Ref<IObserver<Ref<IHierarchicalRoot>>>(this));
    if (fSearchRoots)
      for (const Ref<IHierarchicalRoot>& root : fSearchRoots->GetEnumerator()) FollowRoot(root, true);
  } catch (const std::exception& e) {
    // A list that cannot follow its roots still collects results; only changes go unreported.
    TDebug::LogException(e);
  }
}

void TSearchResultList::Dispose() {
  // The field is emptied first, so a second Dispose finds no roots and skips the detaching.
  if (Ref<IScanRoots> roots = std::exchange(fSearchRoots, nullptr)) {
    for (const Ref<IHierarchicalRoot>& root : roots->GetEnumerator()) FollowRoot(root, false);
    if (auto* observable = RootsOf(roots)) observable->Detach(Ref<IObserver<Ref<IHierarchicalRoot>>>(this));
  }
  TBase::Dispose();
}

int32_t TSearchResultList::Remove(const Ref<IHierarchicalObject>& pItem) {
  int32_t index = TBase::Remove(pItem);
  if (index < 0) NotifyObservers(pItem, TCollectionChangedAction::caRemoved);
  return index;
}

void TSearchResultList::ReceiveNotification(const Ref<IHierarchicalRoot>& pRoot, TElementOperation pOperation) {
  if (pOperation == TElementOperation::tvoAdd)
    FollowRoot(pRoot, true);
  else if (pOperation == TElementOperation::tvoRemove)
    FollowRoot(pRoot, false);
}

void TSearchResultList::ReceiveNotification(const Ref<IHierarchicalObject>& pElement, TElementOperation pOperation) {
  // Membership is not checked: observers also hear of changed elements that the list does not
  // hold.
  if (pOperation == TElementOperation::tvoChanged) fObservers->Notify(pElement, TElementOperation::tvoChanged);
}

void TSearchResultList::DeleteConditional(const TDeleteConditionalPredicate& pPredicate,
                                          const Ref<IKivProgressControl>& pProgress) {
  // Rejected before the lock is taken and before any progress display is created.
  if (!pPredicate) throw EArgumentNilException("pPredicate");
  Ref<IKivProgressControl> progress = pProgress;
  if (!progress) {
    progress = NewProgressControlForUnit(DeleteProgressOptions, {});
    progress->SetMax(GetCount());
  }
  // Holds references to everything to be reported, so the objects outlive their erasure and no
  // observer is called while fLock is held.
  TObjects removed;
  {
    TWriteLock lock(fLock);
    // Going backwards keeps the indexes valid: with A, B, C and a match on B, erasing index 1
    // moves only C, which was already visited, and A follows at 0. An empty list never enters the
    // loop.
    for (size_t i = fList.size(); i-- > 0;) {
      if (Cancelled(progress)) break;
      Ref<IHierarchicalObject> item = fList[i];
      CollectMatchingDescendants(item, pPredicate, progress, removed);
      if (pPredicate(item)) {
        removed.push_back(item);
        fList.erase(fList.begin() + static_cast<std::ptrdiff_t>(i));
      }
      progress->StepIt(1, {}, {});
    }
    // Reached after a cancellation too, since items may already have been erased by then.
    SyncCount();
  }
  for (const Ref<IHierarchicalObject>& item : removed) NotifyObservers(item, TCollectionChangedAction::caRemoved);
}

// ---- TSubfolderComparer ------------------------------------------------------------------------

TSubfolderComparer::TSubfolderComparer(Ref<ICancellationIndicator> pCancellationToken)
    : fCancellationToken(std::move(pCancellationToken)) {}

std::string TSubfolderComparer::ComparePath(const Ref<IHierarchicalObject>& pObject) {
  if (!pObject) return {};
  std::string path = pObject->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_DisplayPath));
  // The delimiter of the path's own form: "\" for Windows forms, "/" for native paths.
  const char delimiter = path.find('\\') == std::string::npos && (path.empty() || path.find('/') != std::string::npos)
                             ? '/'
                             : '\\';
  // An empty path stays empty for an object with a root; without a root it becomes "/", as the
  // delimiter chosen for an empty path is "/".
  if (path.empty()) return pObject->GetRoot() ? path : std::string(1, delimiter);
  // "C:\Data" becomes "C:\Data\", a prefix of everything below it. Without the delimiter, a
  // sibling such as "C:\Data 2" could sort between the folder and its content.
  if (path.back() != delimiter) path += delimiter;
  return path;
}

int TSubfolderComparer::Compare(const Ref<IHierarchicalObject>& pLeft, const Ref<IHierarchicalObject>& pRight) {
  if (fCancellationToken && fCancellationToken->IsCancellationRequested()) return 1;
  return CompareStrLogical(ComparePath(pLeft), ComparePath(pRight));
}

} // namespace kiv
