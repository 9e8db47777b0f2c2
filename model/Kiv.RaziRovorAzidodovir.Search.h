// The model side of file searches: the base of one search run (state, status text, scan errors,
// cancellation, its own worker pool, the roots its found objects live in), the process-wide
// container that registers searches under the identifiers of the views that show them, and the
// collection of one result list per identifier.
#pragma once

#include "lib/concurrency/Kiv.Generics.h"
#include "model/Kiv.Presenter.Interfaces.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "model/Vastmere.Interfaces.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kiv {

class IExpression;
class TWorkerThreadPool;

using THierarchicalObjectList = IConcurrentList<Ref<IHierarchicalObject>>;
using TSearchResultLists = IReadOnlyDictionary<TGUID, Ref<THierarchicalObjectList>>;
using TSearchExpressions = ISimpleDictionary<TGUID, Ref<IExpression>>;
using TSearchStateChangedHandler = std::function<void(const Ref<IInterface>& pSender, TSearchState pState)>;

// The state-changed event: any number of handlers, called in the order they were added on the
// thread that changes the state, with no lock held.
class TSearchStateChangedEvent {
public:
  using TCookie = uint64_t;

  TCookie Add(TSearchStateChangedHandler pHandler);
  void Remove(TCookie pCookie);
  void Clear();
  void Invoke(const Ref<IInterface>& pSender, TSearchState pState);

private:
  std::mutex fLock;
  std::vector<std::pair<TCookie, TSearchStateChangedHandler>> fHandlers;
  TCookie fNextCookie = 1;
};

class ISearch : public virtual IInterface {
public:
  virtual void SetScanErrors(const Ref<THierarchicalObjectList>& pList) = 0;
  virtual Ref<THierarchicalObjectList> GetScanErrors() = 0;
  // The search's own pool, made on first use; it belongs to the search.
  virtual TWorkerThreadPool* GetThreadPool() = 0;
  virtual TSearchStateChangedEvent& GetOnStateChanged() = 0;
  virtual void SetSearchRoots(const Ref<IScanRoots>& pRoots) = 0;
  virtual Ref<IScanRoots> GetSearchRoots() = 0;
  virtual void SetState(TSearchState pState) = 0;
  virtual TSearchState GetState() = 0;
  virtual void Reset() = 0;
  virtual void Start(const TPresenterIDs& pIdentifiers) = 0;
  virtual void Stop() = 0;
  virtual std::vector<std::string> GetSearchPaths() = 0;
  // None when the search has no expressions.
  virtual Ref<TSearchExpressions> GetSearchExpressions() = 0;
};

class ISearchContainer : public virtual IInterface {
public:
  virtual Ref<IScanRoots> GetSearchRoots() = 0;
  virtual void RegisterSearch(const Ref<ISearch>& pSearch, const TPresenterIDs& pIdentifiers) = 0;
  virtual void UnregisterSearches(const TPresenterIDs& pIdentifiers) = 0;
  virtual void StartSearch(const TPresenterIDs& pIdentifiers, TSearchStateChangedHandler pOnStateChanged) = 0;
  // None when no search is registered under the identifier.
  virtual Ref<ISearch> GetSearch(const TGUID& pIdentifier) = 0;
  virtual TSearchStateChangedEvent& GetOnStateChanged() = 0;
  virtual void SetState(TSearchState pState) = 0;
  virtual TSearchState GetState() = 0;
  virtual void StopAllSearches() = 0;
  // Reading an identifier that has no result list yet creates one.
  virtual Ref<TSearchResultLists> GetSearchCollection() = 0;
};

// The base of a search run. A concrete search supplies the expressions and the progress, calls
// Start first and then queues its work items on GetThreadPool; the run counts as finished when
// the pool reports that no work item is left (ThreadsDone).
class TBaseSearch : public TDisposableObject,
                    public virtual IProgressive,
                    public virtual ICancellationToken,
                    public virtual IHasStatusInformation,
                    public virtual ISearch {
public:
  TBaseSearch();
  ~TBaseSearch() override;

  // Cancels the current run's token only.
  void Dispose() override;

  // ---- ISearch
  void SetScanErrors(const Ref<THierarchicalObjectList>& pList) override;
  Ref<THierarchicalObjectList> GetScanErrors() override;
  TWorkerThreadPool* GetThreadPool() override;
  TSearchStateChangedEvent& GetOnStateChanged() override { return fOnStateChanged; }
  void SetSearchRoots(const Ref<IScanRoots>& pRoots) override;
  Ref<IScanRoots> GetSearchRoots() override;
  void SetState(TSearchState pState) override;
  TSearchState GetState() override { return fState.load(); }
  // Stops a running search first, then empties the error list and the status text.
  void Reset() override;
  // A new token, a fresh chance for failed remote sign-ins, and the state ssSearching.
  void Start(const TPresenterIDs& pIdentifiers) override;
  // Cancels the token and the expressions that can be cancelled, frees the pool, ssFinished.
  void Stop() override;
  std::vector<std::string> GetSearchPaths() override;
  Ref<TSearchExpressions> GetSearchExpressions() override = 0;

  // ---- IProgressive
  int GetProgress() override = 0;
  // ---- ICancellationToken: the current run's token; nothing before the first run.
  void Cancel() override;
  bool IsCancellationRequested() override;
  Ref<ICancellationToken> GetCancellationToken();
  // ---- IHasStatusInformation: never waits; a busy lock drops a new text and gives an empty one.
  void SetStatusInformation(const std::string& pText) override;
  std::string GetStatusInformation() override;

  // Per path the files and folders processed.
  Ref<ISimpleDictionary<std::string, TItemCount>> GetNumberOfProcessedItems() { return fNumberOfProcessedItems; }

  // The process-wide search resolved from the dependency container; none when nothing is
  // registered there.
  static Ref<ISearch> Instance();
  static void DisposeInstance();
  // Warns once per call when a content search may miss Office files for want of a reader:
  // 11 to go on, 3 to abort.
  static TModalResult CheckIfIFilterMissing(const Ref<IExpression>& pExpression, bool pCheckExpression);
  // The switch behind the warning (on by default): the program binds it to its option.
  static void SetIFilterWarningSwitch(std::function<bool()> pGet, std::function<void(bool)> pSet);

protected:
  // Called with the pool's terminated flag once no work item is left.
  virtual void ThreadsDone(bool pTerminated);
  void SetSearchPaths(std::vector<std::string> pPaths);

private:
  static void FreePool(TWorkerThreadPool* pPool);

  std::string fLastSeenPath;
  std::mutex fLock;
  Ref<THierarchicalObjectList> fScanErrors;
  mutable std::mutex fTokenLock;
  Ref<ICancellationToken> fCancellationToken; // guarded by fTokenLock
  TSearchStateChangedEvent fOnStateChanged;
  std::atomic<TWorkerThreadPool*> fSearchThreadPool{nullptr};
  Ref<ISimpleDictionary<std::string, TItemCount>> fNumberOfProcessedItems;
  std::atomic<TSearchState> fState{TSearchState::ssInitializing};
  std::mutex fRootsLock;
  Ref<IScanRoots> fSearchRoots; // guarded by fRootsLock
  std::mutex fPathsLock;
  std::vector<std::string> fSearchPaths;
};

// One result list per identifier, made on first access; observers learn of identifiers added
// (tvoAdd) and removed (tvoRemove).
class TSearchCollection : public TConcurrentObservableDictionary<TGUID, Ref<THierarchicalObjectList>>,
                          public virtual TSearchResultLists {
  using TBase = TConcurrentObservableDictionary<TGUID, Ref<THierarchicalObjectList>>;

public:
  explicit TSearchCollection(TFactory pFactory) : TBase(std::move(pFactory)) {}

  Ref<IEnumerator<TPair<TGUID, Ref<THierarchicalObjectList>>>> GetEnumerator() override { return TBase::GetEnumerator(); }
  bool TryGetValue(const TGUID& pKey, Ref<THierarchicalObjectList>& pValue) override {
    return TBase::TryGetValue(pKey, pValue);
  }
  bool ContainsKey(const TGUID& pKey) override { return TBase::ContainsKey(pKey); }
  Ref<IEnumerator<TGUID>> GetKeys() override { return TBase::GetKeys(); }
  int32_t GetCount() override { return TBase::GetCount(); }
  Ref<THierarchicalObjectList> GetItem(const TGUID& pKey) override;
  // Never creates a list.
  bool TryGetExisting(const TGUID& pKey, Ref<THierarchicalObjectList>& pValue);
};

class TSearchContainer : public TDisposableObject, public virtual ISearchContainer {
public:
  TSearchContainer();
  ~TSearchContainer() override;

  // Unregisters every search and disposes every result list, then the root collection.
  void Dispose() override;

  // ---- ISearchContainer
  Ref<IScanRoots> GetSearchRoots() override;
  // The identifiers' former search and results go first; the search then creates its found
  // objects in the container's roots.
  void RegisterSearch(const Ref<ISearch>& pSearch, const TPresenterIDs& pIdentifiers) override;
  // An identifier without a search is passed over, its result list stays.
  void UnregisterSearches(const TPresenterIDs& pIdentifiers) override;
  // EResolveException when no search class is registered.
  void StartSearch(const TPresenterIDs& pIdentifiers, TSearchStateChangedHandler pOnStateChanged) override;
  Ref<ISearch> GetSearch(const TGUID& pIdentifier) override;
  TSearchStateChangedEvent& GetOnStateChanged() override { return fOnStateChanged; }
  void SetState(TSearchState pState) override;
  TSearchState GetState() override { return fState.load(); }
  void StopAllSearches() override;
  Ref<TSearchResultLists> GetSearchCollection() override { return fSearchCollection; }

  // Resolved from the dependency container, or made here when nothing is registered for it.
  static Ref<ISearchContainer> Instance();
  static void DisposeInstance();
  // Roots whose remote sign-in failed or was cancelled ask again on the next run.
  static void ResetRootAuthentication();

private:
  void SearchStateChanged(TSearchState pState);

  Ref<IScanRoots> fSearchRoots;
  Ref<ISimpleDictionary<TGUID, Ref<ISearch>>> fSearches;
  // The cookie of the container's handler in each registered search's event.
  std::mutex fHandlersLock;
  std::vector<std::pair<Ref<ISearch>, TSearchStateChangedEvent::TCookie>> fHandlers;
  TSearchStateChangedEvent fOnStateChanged;
  Ref<TSearchCollection> fSearchCollection;
  std::atomic<TSearchState> fState{TSearchState::ssInitializing};
};

} // namespace kiv
