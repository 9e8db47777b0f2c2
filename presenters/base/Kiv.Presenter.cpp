/*
 * Keeps a presenter's current object and turns notifications about elements into updates.
 * ReceiveNotification filters through ReactsOnElement; DoUpdateElement then clears the presenter
 * if its current object was removed, or merges other operations into one delayed call of
 * ApplyPendingOperation. The current object is guarded by a read-write lock, the pending operation
 * is an atomic number, and the cancellation flag stops delayed work after Dispose.
 * TUpdatePresenterDelayed is a separate delayed procedure that hands a given element to a
 * presenter.
 */
#include "presenters/base/Kiv.Presenter.h"

#include "lib/core/Kiv.MainThread.h"
#include "model/Kiv.MetaData.Cache.h"

namespace kiv {

namespace {

// An empty reference, or an object that is not a TInterfacedObject, makes the cast null and counts
// as not being destroyed.
template <class R>
bool IsObjectBeingDestroyed(const R& pObject) {
  auto* counted = dynamic_cast<TInterfacedObject*>(pObject.Get());
  return counted && counted->IsBeingDestroyed();
}

} // namespace

template <class T>
TPresenter<T>::TPresenter(Ref<IPresenterManager<T>> pPresenterManager, const TPresenterID& pPresenterID)
    : fPresenterManager(std::move(pPresenterManager)), fPresenterID(pPresenterID) {}

template <class T>
TPresenter<T>::TPresenter() : TPresenter(nullptr, TPresenterID{}) {}

template <class T>
void TPresenter<T>::Dispose() {
  // The flag is set before the object is cleared, so work still queued finds the request and does
  // nothing.
  fIsCancellationRequested.store(true);
  if (GetCurrentHierarchicalObject()) Update(T{}, TUpdateLevel::ualFull);
}

template <class T>
void TPresenter<T>::Update(const T& pElement, TUpdateLevel) {
  if (!TGenerics::IsSameObject(pElement, GetCurrentHierarchicalObject())) SetCurrentHierarchicalObject(pElement);
}

template <class T>
void TPresenter<T>::ReceiveNotification(const Ref<IHierarchicalObject>& pItem, TElementOperation pOperation) {
  if (ReactsOnElement(pItem, pOperation)) DoUpdateElement(pItem, pOperation);
}

template <class T>
void TPresenter<T>::ReceiveNotifications(const std::vector<Ref<IHierarchicalObject>>& pItems, TElementOperation pOperation) {
  for (const Ref<IHierarchicalObject>& item : pItems) ReceiveNotification(item, pOperation);
}

template <class T>
T TPresenter<T>::GetCurrentHierarchicalObject() const {
  TReadLock lock(fCurrentLock);
  return fCurrentHierarchicalObject;
}

template <class T>
T TPresenter<T>::ExchangeCurrentHierarchicalObject(const T& pElement) {
  // An object already in destruction is not stored, since a new reference could not keep it alive;
  // the current object becomes empty instead.
  T value = IsObjectBeingDestroyed(pElement) ? T{} : pElement;
  {
    TWriteLock lock(fCurrentLock);
    fCurrentHierarchicalObject.Swap(value);
  }
  return value; // the old element, released by the caller outside the lock
}

template <class T>
void TPresenter<T>::SetCurrentHierarchicalObject(const T& pElement) {
  ExchangeCurrentHierarchicalObject(pElement);
}

template <class T>
TUpdateLevel TPresenter<T>::GetUpdateLevel(TElementOperation pOperation) {
  return pOperation == TElementOperation::tvoInvalid ? TUpdateLevel::ualRepaint : TUpdateLevel::ualFull;
}

// When asynchronous work is allowed, the procedure is queued even if the caller is on the main
// thread, so callers must not rely on it having run on return.
template <class T>
void TPresenter<T>::QueueToMainThread(std::function<void()> pProcedure) {
  if (TMetaDataCache::AsyncAllowed())
    TMainThreadQueue::Queue(std::move(pProcedure));
  else if (IsMainThread())
    pProcedure();
  else
    TMainThreadQueue::Synchronize(pProcedure);
}

template <class T>
bool TPresenter<T>::ReactsOnElement(const Ref<IHierarchicalObject>& pElement, TElementOperation) {
  switch (fUpdateOnElements) {
  case TReactOnElementsConfiguration::None: return false;
  case TReactOnElementsConfiguration::All: return true;
  case TReactOnElementsConfiguration::CurrentElementOnly:
    return TGenerics::IsSameObject(pElement, GetCurrentHierarchicalObject());
  case TReactOnElementsConfiguration::CurrentBranchOnly: {
    Ref<IHierarchicalObject> current = AsHierarchicalObject(GetCurrentHierarchicalObject());
    // Without a current object or a named element there is no branch to compare, so the presenter
    // reacts.
    if (!current || !pElement) return true;
    return IsAncestorObject(current, pElement, 2147483647);
  }
  }
  return false;
}

template <class T>
void TPresenter<T>::DoUpdateElement(const Ref<IHierarchicalObject>& pElement, TElementOperation pOperation) {
  if (pOperation == TElementOperation::tvoRemove && pElement &&
      TGenerics::IsSameObject(pElement, GetCurrentHierarchicalObject())) {
    // A removal is told on the thread that removed the object; a presenter's update may touch
    // its view's widgets, which only the main thread may.
    if (IsMainThread()) {
      Update(T{}, TUpdateLevel::ualFull);
    } else {
      // The captured references keep the presenter and the removed object alive until the queued
      // procedure has run.
      Ref<TPresenter<T>> self(this);
      Ref<IHierarchicalObject> removed = pElement;
      QueueToMainThread([self, removed] {
        // Unless the user has chosen another object meanwhile.
        if (!self->IsCancellationRequested() && TGenerics::IsSameObject(removed, self->GetCurrentHierarchicalObject()))
          self->Update(T{}, TUpdateLevel::ualFull);
      });
    }
    return;
  }
  // Zero in fLastOperation means that nothing is pending, so just the thread that changes it from
  // zero queues a procedure. If 1 is pending and 3 arrives, the exchange fails, loads 1 into
  // expected, and the loop below raises the field to 3; a later 2 changes nothing.
  const uint32_t operation = static_cast<uint32_t>(pOperation);
  uint32_t expected = 0;
  if (fLastOperation.compare_exchange_strong(expected, operation)) {
    Ref<TPresenter<T>> self(this);
    TDelayedProcedure::CreateAndQueue([self] { self->ApplyPendingOperation(); }, GetUpdateDelay(), true,
                                      Ref<ICancellationIndicator>(this));
    return;
  }
  // Pending already: only ever raised, and no second procedure.
  while (expected < operation && !fLastOperation.compare_exchange_weak(expected, operation)) {
  }
}

template <class T>
void TPresenter<T>::ApplyPendingOperation() {
  // The count covers the whole run; the destructor of applied lowers it on the early return and on
  // an exception as well.
  fApplying.fetch_add(1);
  struct TApplied {
    std::atomic<int32_t>& Count;
    ~TApplied() { Count.fetch_sub(1); }
  } applied{fApplying};
  // Reset before the update, so a notification that arrives while it runs queues a new procedure
  // instead of being lost.
  const auto operation = static_cast<TElementOperation>(fLastOperation.exchange(0));
  if (IsCancellationRequested()) return;
  if (GetCurrentHierarchicalObject() && operation != TElementOperation::tvoInvalid)
    UpdateStatus(GetUpdateLevel(operation));
}

// The template bodies are in this source file, so other sources can link just the types
// instantiated here.
template class TPresenter<Ref<IHierarchicalElement>>;
template class TPresenter<Ref<IHierarchicalObject>>;

// The base is initialised before the members, so Query still sees pPresenter before it is moved
// into fPresenter.
template <class T>
TUpdatePresenterDelayed<T>::TUpdatePresenterDelayed(Ref<IPresenter<T>> pPresenter, T pElementToUpdate, int32_t pDelay,
                                                    bool pExecuteAsynchronous)
    : TDelayedProcedure([this] { Run(); }, pDelay, pExecuteAsynchronous, Query<ICancellationIndicator>(pPresenter)),
      fPresenter(std::move(pPresenter)), fElementToUpdate(std::move(pElementToUpdate)) {}

template <class T>
void TUpdatePresenterDelayed<T>::Dispose() {
  // The references are moved out under the lock but released at the end of the method, so whatever
  // their release sets off does not run while fLock is held.
  Ref<IPresenter<T>> presenter;
  T element{};
  {
    std::lock_guard<std::mutex> lock(fLock);
    presenter = std::move(fPresenter);
    element = std::move(fElementToUpdate);
  }
  Cancel();
}

template <class T>
void TUpdatePresenterDelayed<T>::Run() {
  Ref<IPresenter<T>> presenter;
  T element{};
  {
    std::lock_guard<std::mutex> lock(fLock);
    // Copies keep both objects alive during Update even if Dispose empties the fields meanwhile.
    // After Dispose the presenter is empty and the run ends below.
    presenter = fPresenter;
    element = fElementToUpdate;
  }
  if (!presenter || (StillWanted && !StillWanted())) return;
  // An element on its way out is replaced by an empty one, so the presenter is cleared instead of
  // showing it.
  if (IsBeingRemovedOrDisposed(AsHierarchicalObject(element))) element = T{};
  presenter->Update(element, TUpdateLevel::ualFull);
}

template class TUpdatePresenterDelayed<Ref<IHierarchicalElement>>;
template class TUpdatePresenterDelayed<Ref<IHierarchicalObject>>;

} // namespace kiv
