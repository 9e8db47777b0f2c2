// The base of every presenter: its id and manager, the element it shows, which change reports
// concern it, and the coalescing of reports into one delayed status update.
//
// Threads: reports (ReceiveNotification) arrive on the model's threads and cost one
// compare-and-swap each; the delayed update runs on a worker of the global pool, so UpdateStatus
// overrides reach controls only through QueueToMainThread. The current element is swapped under a
// one-word lock, so readers on any thread see the old or the new reference, never a torn one.
#pragma once

#include "lib/core/Kiv.BatchObserver.h"
#include "model/Kiv.Presenter.Manager.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "lib/concurrency/Kiv.ThreadUtils.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

namespace kiv {

// T is the element reference of the window: Ref<IHierarchicalElement> in the main window,
// Ref<IHierarchicalObject> in the search window.
template <class T>
class TPresenter : public TDisposableObject,
                   public virtual ICancellationIndicator,
                   public virtual IObserver<Ref<IHierarchicalObject>>,
                   public virtual IBatchObserver<Ref<IHierarchicalObject>>,
                   public virtual IPresenter<T> {
public:
  enum class TReactOnElementsConfiguration : uint8_t { None, All, CurrentElementOnly, CurrentBranchOnly };

  TPresenter(Ref<IPresenterManager<T>> pPresenterManager, const TPresenterID& pPresenterID);
  // Outside a manager (jump list, folder drop-down): no manager, the empty id.
  TPresenter();

  // Requests cancellation (pending delayed updates give up) and lets go of the element.
  void Dispose() override;
  // When pElement is not the shown object, shows it; the level is for descendants.
  void Update(const T& pElement, TUpdateLevel pLevel) override;
  Ref<IPresenterManager<T>> GetPresenterManager() override { return fPresenterManager; }
  bool IsCancellationRequested() override { return fIsCancellationRequested.load(); }
  // The model's change report: handled when ReactsOnElement says so.
  void ReceiveNotification(const Ref<IHierarchicalObject>& pItem, TElementOperation pOperation) override;
  // One ReceiveNotification per item; presenters that can do the per-report work once override it.
  void ReceiveNotifications(const std::vector<Ref<IHierarchicalObject>>& pItems, TElementOperation pOperation) override;

  T GetCurrentHierarchicalObject() const;
  const TPresenterID& GetPresenterID() const noexcept { return fPresenterID; }
  TReactOnElementsConfiguration GetUpdateOnElements() const noexcept { return fUpdateOnElements; }
  void SetUpdateOnElements(TReactOnElementsConfiguration pValue) noexcept { fUpdateOnElements = pValue; }

  virtual void SetCurrentHierarchicalObject(const T& pElement);
  // Milliseconds from the first report of a burst to its update.
  virtual int32_t GetUpdateDelay() { return 500; }
  virtual TUpdateLevel GetUpdateLevel(TElementOperation pOperation);
  // Runs on a worker thread once per burst of reports while an element is shown.
  virtual void UpdateStatus(TUpdateLevel pLevel) { (void)pLevel; }
  // Queued to the main thread when the metadata cache allows asynchronous work, else run there
  // and waited for. On the main thread a synchronous call runs at once: the main thread never
  // hands itself work to wait for.
  virtual void QueueToMainThread(std::function<void()> pProcedure);
  virtual bool ReactsOnElement(const Ref<IHierarchicalObject>& pElement, TElementOperation pOperation);
  virtual void DoUpdateElement(const Ref<IHierarchicalObject>& pElement, TElementOperation pOperation);

protected:
  // Stores the element (none for an object that is being destroyed) and returns the old one.
  T ExchangeCurrentHierarchicalObject(const T& pElement);
  // The delayed procedure's body: one UpdateStatus for the strongest pending operation.
  void ApplyPendingOperation();
  TElementOperation PendingOperation() const noexcept {
    return static_cast<TElementOperation>(fLastOperation.load());
  }
  // True while the delayed procedure runs: its operation is taken, its update not yet handed on.
  bool ApplyingPendingOperation() const noexcept { return fApplying.load() != 0; }

private:
  std::atomic<uint32_t> fLastOperation{0};
  std::atomic<int32_t> fApplying{0};
  Ref<IPresenterManager<T>> fPresenterManager;
  std::atomic<bool> fIsCancellationRequested{false};
  mutable TSlimReaderWriterLock fCurrentLock;
  T fCurrentHierarchicalObject;
  TPresenterID fPresenterID;
  TReactOnElementsConfiguration fUpdateOnElements = TReactOnElementsConfiguration::All;
};

extern template class TPresenter<Ref<IHierarchicalElement>>;
extern template class TPresenter<Ref<IHierarchicalObject>>;

// The presenter id of the preview pane: lists hand it their first selected item.
inline constexpr TPresenterID PreviewPresenterID = GuidOf("{6B88032C-325B-4212-8888-D554088CC407}");

// A presenter of tree elements that also shows objects outside the tree (the entries of the top
// files) through a presenter of objects.
class IObjectPresenterSource : public virtual IInterface {
public:
  virtual Ref<IPresenter<Ref<IHierarchicalObject>>> GetObjectPresenter() = 0;
};

// Shows an element in another presenter after a delay, on the main thread unless asked to run on
// the worker: an element that is being removed or belongs to a disposed root is shown as none.
// Its creator adds it to a pool. The presenter is the cancellation indicator; Dispose lets go of
// presenter and element and drops the update.
template <class T>
class TUpdatePresenterDelayed : public TDelayedProcedure, public virtual IDisposable {
public:
  TUpdatePresenterDelayed(Ref<IPresenter<T>> pPresenter, T pElementToUpdate, int32_t pDelay, bool pExecuteAsynchronous);

  void Dispose() override;
  // Asked on the main thread when the delay has passed: false drops the update (its sender is
  // no longer what the user sees).
  std::function<bool()> StillWanted;

private:
  void Run();

  std::mutex fLock;
  Ref<IPresenter<T>> fPresenter;
  T fElementToUpdate;
};

extern template class TUpdatePresenterDelayed<Ref<IHierarchicalElement>>;
extern template class TUpdatePresenterDelayed<Ref<IHierarchicalObject>>;

// Reads a model reference of either window as the object interface (none for other kinds).
inline Ref<IHierarchicalObject> AsHierarchicalObject(const Ref<IHierarchicalObject>& pElement) { return pElement; }
inline Ref<IHierarchicalObject> AsHierarchicalObject(const Ref<IHierarchicalElement>& pElement) {
  return Ref<IHierarchicalObject>(pElement);
}

} // namespace kiv
