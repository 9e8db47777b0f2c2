// The list a file search collects its results in, and the comparer that puts every folder right
// before its own sub-tree (to keep only the topmost members of a set of objects).
#pragma once

#include "lib/concurrency/Kiv.Generics.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "model/Vastmere.Interfaces.h"

#include <functional>
#include <string>

namespace kiv {

using TDeleteConditionalPredicate = std::function<bool(const Ref<IHierarchicalObject>& pItem)>;

class IDeleteConditional : public virtual IInterface {
public:
  // pProgress may be none: the list then shows a progress display of its own.
  virtual void DeleteConditional(const TDeleteConditionalPredicate& pPredicate,
                                 const Ref<IKivProgressControl>& pProgress) = 0;
};

// Results are added from the search's worker threads and keep the order they came in. The list
// follows every root of the search roots, so a change a root reports of any of its elements
// reaches the list's observers as tvoChanged; additions and removals inside a root are not
// mirrored. Lives until disposed (its search identifier is unregistered): the roots hold it.
class TSearchResultList : public TObservableConcurrentList<Ref<IHierarchicalObject>>,
                          public virtual IRootObserver,
                          public virtual IObserver<Ref<IHierarchicalObject>>,
                          public virtual IDeleteConditional {
  using TBase = TObservableConcurrentList<Ref<IHierarchicalObject>>;

public:
  // Without pSearchRoots the list follows the roots of the process-wide search container.
  TSearchResultList(TConstructionKey pKey, Ref<IComparer<Ref<IHierarchicalObject>>> pComparer, int32_t pCapacity,
                    Ref<IScanRoots> pSearchRoots);

  static Ref<TSearchResultList> Create(Ref<IScanRoots> pSearchRoots = nullptr);

  void AfterConstruction() noexcept override;
  // Leaves the roots and the root collection, then empties the list, reporting every item.
  void Dispose() override;

  // Reports tvoRemove also for an item that was not in the list; the index it had, or -1.
  int32_t Remove(const Ref<IHierarchicalObject>& pItem) override;

  // Roots added to (tvoAdd) or removed from (tvoRemove) the search roots.
  void ReceiveNotification(const Ref<IHierarchicalRoot>& pRoot, TElementOperation pOperation) override;
  // Elements reported by a root: only tvoChanged is passed on.
  void ReceiveNotification(const Ref<IHierarchicalObject>& pElement, TElementOperation pOperation) override;

  // From the last item to the first, under the list's lock: the matching descendants of each
  // item are reported as removed (they stay in their parent), a matching item leaves the list.
  // The predicate runs under the lock and must not call this list. Reports come afterwards.
  void DeleteConditional(const TDeleteConditionalPredicate& pPredicate,
                         const Ref<IKivProgressControl>& pProgress) override;

private:
  Ref<IObserver<Ref<IHierarchicalObject>>> ElementObserver();
  void FollowRoot(const Ref<IHierarchicalRoot>& pRoot, bool pFollow);

  Ref<IScanRoots> fSearchRoots;
};

// Orders objects by their display path with a delimiter appended, in the logical order of names,
// so that a folder sorts directly before its sub-tree. Once the indicator reports cancellation
// every comparison answers 1: no object counts as smaller any more, which only ends a running
// sort early (in an unspecified order).
class TSubfolderComparer : public TInterfacedObject, public virtual IComparer<Ref<IHierarchicalObject>> {
public:
  explicit TSubfolderComparer(Ref<ICancellationIndicator> pCancellationToken = nullptr);

  int Compare(const Ref<IHierarchicalObject>& pLeft, const Ref<IHierarchicalObject>& pRight) override;

  // The text the comparison is made on.
  static std::string ComparePath(const Ref<IHierarchicalObject>& pObject);

private:
  Ref<ICancellationIndicator> fCancellationToken;
};

} // namespace kiv
