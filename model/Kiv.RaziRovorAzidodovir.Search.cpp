/*
 * Runs searches from start to finish and keeps track of which view identifier each one and its
 * results belong to. Registering a search points it at the container's shared roots and hooks its
 * state event; Start then swaps in a new token and announces ssSearching, and the end comes either
 * from the pool's callback or from Stop. Each state change travels from the search's event to the
 * container, which merges the states of its searches into one of its own. Events are raised with
 * none of the locks in this code held on the way, so handlers may call back in. A search has to be
 * registered before it starts, or its objects go into other roots.
 */
#include "model/Kiv.RaziRovorAzidodovir.Search.h"

#include "lib/core/Kiv.Debug.h"
#include "expressions/Kiv.Expressions.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.Process.h"
#include "lib/core/Kiv.ProductInfo.Links.h"
#include "model/Kiv.RaziRovorAzidodovir.Lists.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "lib/concurrency/ThreadPool.h"

#include <algorithm>
#include <thread>

namespace kiv {

// In a unit of its own (Kiv.RaziRovorAzidodovir.Search.ContentReaders.cpp).
std::string_view FirstOfficeExtensionWithoutContentReader();

namespace {

using S = TSearchState;

// ssInitializing counts as not done, so a search that is registered but not yet started holds back
// the container's finished state.
bool IsDone(TSearchState pState) { return pState == S::ssStopped || pState == S::ssFinished; }

constexpr TModalResult ContinueResult = 11;
constexpr TModalResult AbortResult = 3;

std::mutex gIFilterWarningLock;
std::function<bool()> gIFilterWarningGet;
std::function<void(bool)> gIFilterWarningSet;
bool gIFilterWarning = true; // without a bound option

// The bound getter runs under the lock, which is not recursive: it must not call back into the
// warning switch.
bool IFilterWarningOn() {
  std::lock_guard<std::mutex> lock(gIFilterWarningLock);
  return gIFilterWarningGet ? gIFilterWarningGet() : gIFilterWarning;
}

void SetIFilterWarning(bool pOn) {
  std::lock_guard<std::mutex> lock(gIFilterWarningLock);
  if (gIFilterWarningSet)
    gIFilterWarningSet(pOn);
  else
    gIFilterWarning = pOn;
}

std::mutex gSearchInstanceLock;
Ref<ISearch> gSearchInstance;
bool gSearchInstanceResolved = false;

std::mutex gContainerLock;
Ref<ISearchContainer> gContainer;

} // namespace

// ---- TSearchStateChangedEvent ------------------------------------------------------------------

TSearchStateChangedEvent::TCookie TSearchStateChangedEvent::Add(TSearchStateChangedHandler pHandler) {
  // Cookies count from 1, so the 0 returned for an empty handler matches no entry and passing it
  // to Remove does nothing.
  if (!pHandler) return 0;
  std::lock_guard<std::mutex> lock(fLock);
  fHandlers.emplace_back(fNextCookie, std::move(pHandler));
  return fNextCookie++;
}

void TSearchStateChangedEvent::Remove(TCookie pCookie) {
  std::lock_guard<std::mutex> lock(fLock);
  std::erase_if(fHandlers, [pCookie](const auto& entry) { return entry.first == pCookie; });
}

void TSearchStateChangedEvent::Clear() {
  std::lock_guard<std::mutex> lock(fLock);
  fHandlers.clear();
}

// The handlers are copied under the lock and called after it is released, so a handler may add or
// remove entries, itself included, without a deadlock. Such changes take effect from the next
// Invoke; a handler removed during this round can still be called from the copy.
void TSearchStateChangedEvent::Invoke(const Ref<IInterface>& pSender, TSearchState pState) {
  std::vector<std::pair<TCookie, TSearchStateChangedHandler>> handlers;
  {
    std::lock_guard<std::mutex> lock(fLock);
    handlers = fHandlers;
  }
  for (const auto& entry : handlers) entry.second(pSender, pState);
}

// ---- TBaseSearch -------------------------------------------------------------------------------

TBaseSearch::TBaseSearch()
    : fScanErrors(TObservableConcurrentList<Ref<IHierarchicalObject>>::CreateList()),
      fNumberOfProcessedItems(Make<TConcurrentDictionary<std::string, TItemCount>>()) {}

TBaseSearch::~TBaseSearch() {
  if (TWorkerThreadPool* pool = fSearchThreadPool.exchange(nullptr)) {
    // The callback refers back to this search.
    pool->SetOnAllWorkItemsDone(nullptr);
    FreePool(pool);
  }
}

// The caller must already have taken the pool out of fSearchThreadPool, so that it is freed once.
// When a work item itself calls Stop or drops the last reference to the search, the current thread
// belongs to the pool and the freeing moves to a separate thread.
void TBaseSearch::FreePool(TWorkerThreadPool* pPool) {
  // A thread of the pool cannot end its own pool.
  auto* current = dynamic_cast<TKivThread*>(TThread::CurrentThread());
  if (current && current->ThreadPool() == pPool)
    std::thread([pPool] { pPool->Free(); }).detach();
  else
    pPool->Free();
}

void TBaseSearch::Dispose() { Cancel(); }

void TBaseSearch::SetScanErrors(const Ref<THierarchicalObjectList>& pList) {
  std::lock_guard<std::mutex> lock(fTokenLock);
  fScanErrors = pList;
}

Ref<THierarchicalObjectList> TBaseSearch::GetScanErrors() {
  std::lock_guard<std::mutex> lock(fTokenLock);
  return fScanErrors;
}

TWorkerThreadPool* TBaseSearch::GetThreadPool() {
  if (TWorkerThreadPool* pool = fSearchThreadPool.load()) return pool;
  auto* pool = new TWorkerThreadPool(true);
  // The callback and the CPU limit are set before the pool is published below, so no work item can
  // be queued on a pool that would not report its end.
  pool->SetOnAllWorkItemsDone([this](bool pTerminated) { ThreadsDone(pTerminated); });
  pool->SetMaxCpuUsage(90);
  TWorkerThreadPool* expected = nullptr;
  // Two threads can both find no pool and each build one. The exchange lets one win; on failure it
  // writes the winner's pointer into expected, and the loser frees its own pool and returns that
  // one.
  if (!fSearchThreadPool.compare_exchange_strong(expected, pool)) {
    pool->SetOnAllWorkItemsDone(nullptr);
    pool->Free();
    return expected;
  }
  return pool;
}

void TBaseSearch::SetSearchRoots(const Ref<IScanRoots>& pRoots) {
  // Declared before the lock so that it is destroyed after it: the former collection, if this was
  // its last reference, is torn down with fRootsLock already released.
  Ref<IScanRoots> old;
  std::lock_guard<std::mutex> lock(fRootsLock);
  old = std::exchange(fSearchRoots, pRoots);
}

Ref<IScanRoots> TBaseSearch::GetSearchRoots() {
  std::lock_guard<std::mutex> lock(fRootsLock);
  // A search that was given no roots makes its own collection on first use. SetSearchRoots, called
  // on registration, replaces it.
  if (!fSearchRoots) fSearchRoots = Make<TDSMCustomRoots>();
  return fSearchRoots;
}

void TBaseSearch::SetState(TSearchState pState) {
  // The exchange returns the previous state, so setting the same state twice raises one event.
  // This is what lets Stop and ThreadsDone both report ssFinished for one run.
  if (fState.exchange(pState) == pState) return;
  fOnStateChanged.Invoke(Ref<IInterface>(static_cast<ISearch*>(this)), pState);
}

void TBaseSearch::Reset() {
  if (GetState() == S::ssSearching) Stop();
  // The list is emptied in place, so everyone who shares it sees it cleared. It can be null, since
  // SetScanErrors accepts null.
  if (Ref<THierarchicalObjectList> errors = GetScanErrors()) errors->Clear();
  SetStatusInformation({});
}

void TBaseSearch::Start(const TPresenterIDs&) {
  // As with the roots, the former token outlives the lock and is released after it. It is not
  // cancelled here: work still holding it from an earlier run goes on unless Stop or Cancel came
  // first.
  Ref<ICancellationToken> old;
  {
    std::lock_guard<std::mutex> lock(fTokenLock);
    old = std::exchange(fCancellationToken, TCustomCancellationToken::Construct());
  }
  TSearchContainer::ResetRootAuthentication();
  SetState(S::ssSearching);
}

// Cancelling comes before the pool is freed so that running work items can notice it and end
// early. The exchange leaves the pool pointer null, so a second Stop has nothing to free and the
// next run gets a new pool. The final state is ssFinished, not ssStopped.
void TBaseSearch::Stop() {
  Cancel();
  if (Ref<TSearchExpressions> expressions = GetSearchExpressions()) {
    for (const auto& pair : expressions->GetEnumerator())
      if (auto token = Query<ICancellationToken>(pair.Value)) token->Cancel();
  }
  if (TWorkerThreadPool* pool = fSearchThreadPool.exchange(nullptr)) FreePool(pool);
  SetState(S::ssFinished);
}

// Runs through the pool's callback. The terminated flag is ignored here, so both kinds of end give
// ssFinished; an override that needs the difference must look at the flag itself.
void TBaseSearch::ThreadsDone(bool) {
  TDebug::Log("TBaseSearch.ThreadsDone-> Setting state to finished");
  SetState(S::ssFinished);
  TDebug::Log("TBaseSearch.ThreadsDone-> State set to finished successful");
}

std::vector<std::string> TBaseSearch::GetSearchPaths() {
  std::lock_guard<std::mutex> lock(fPathsLock);
  return fSearchPaths;
}

void TBaseSearch::SetSearchPaths(std::vector<std::string> pPaths) {
  std::lock_guard<std::mutex> lock(fPathsLock);
  fSearchPaths = std::move(pPaths);
}

Ref<ICancellationToken> TBaseSearch::GetCancellationToken() {
  std::lock_guard<std::mutex> lock(fTokenLock);
  return fCancellationToken;
}

void TBaseSearch::Cancel() {
  if (Ref<ICancellationToken> token = GetCancellationToken()) token->Cancel();
}

bool TBaseSearch::IsCancellationRequested() {
  Ref<ICancellationToken> token = GetCancellationToken();
  return token && token->IsCancellationRequested();
}

void TBaseSearch::SetStatusInformation(const std::string& pText) {
  // Status text is set often and read for display only, so losing one is cheaper than making a
  // worker wait for the lock.
  std::unique_lock<std::mutex> lock(fLock, std::try_to_lock);
  if (lock.owns_lock()) fLastSeenPath = pText;
}

std::string TBaseSearch::GetStatusInformation() {
  std::unique_lock<std::mutex> lock(fLock, std::try_to_lock);
  return lock.owns_lock() ? fLastSeenPath : std::string();
}

Ref<ISearch> TBaseSearch::Instance() {
  std::lock_guard<std::mutex> lock(gSearchInstanceLock);
  if (!gSearchInstanceResolved) {
    Ref<ISearch> search;
    TKivGlobalContainer::TryResolve<ISearch>(search);
    gSearchInstance = search;
    // Only a successful lookup is remembered. While nothing is registered, each call asks the
    // container again, so a later registration is still found.
    gSearchInstanceResolved = static_cast<bool>(search);
  }
  return gSearchInstance;
}

void TBaseSearch::DisposeInstance() {
  std::lock_guard<std::mutex> lock(gSearchInstanceLock);
  // Lets go of the reference without calling Dispose; the next Instance call resolves again.
  gSearchInstance = nullptr;
  gSearchInstanceResolved = false;
}

// Binding also turns the built-in flag back on. Two empty functions return the warning to that
// flag.
void TBaseSearch::SetIFilterWarningSwitch(std::function<bool()> pGet, std::function<void(bool)> pSet) {
  std::lock_guard<std::mutex> lock(gIFilterWarningLock);
  gIFilterWarningGet = std::move(pGet);
  gIFilterWarningSet = std::move(pSet);
  gIFilterWarning = true;
}

TModalResult TBaseSearch::CheckIfIFilterMissing(const Ref<IExpression>& pExpression, bool pCheckExpression) {
  if (!IFilterWarningOn()) return ContinueResult;
  if (pCheckExpression && !TExpressionHelper::IsFileContentSearchActive(pExpression)) return ContinueResult;
  // One missing reader is enough: with readers for docx and xlsx but not pptx, the function
  // returns "pptx", which is not empty, and the dialog is shown.
  if (FirstOfficeExtensionWithoutContentReader().empty()) return ContinueResult;

  TTaskDialogProperties dialog =
      TTaskDialogProperties::Create(LoadResString("No file content reader for Office files is installed on your system."));
  dialog.MessageText =
      LoadResString("Your search results could be incomplete. Please check the online help for further details.");
  dialog.CommonButtons = {};
  dialog.CheckBoxMessage = LoadResString("&Do not show again");
  dialog.CustomButtons()->Add(LoadResString("Show more information"),
                              LoadResString("Open the online help and show how to install the missing file handler"), 101);
  dialog.CustomButtons()->Add(LoadResString("Continue"),
                              LoadResString("Ignore this error and continue the current operation"), 100);
  dialog.CustomButtons()->Add(LoadResString("Abort"), LoadResString("Abort the current operation"), 102);
  dialog.DefaultButton = 100;
  TModalResult result = ContinueResult;
  // Button 101 opens the help and still returns 3, so the caller does not go on. Button 100 and
  // any other result keep the 11 set above.
  switch (TDialog::ShowTaskDialog(dialog)) {
    case 101:
      TProcess::Start(KivKnowledgeBaseURL() + "/" + "7570");
      result = AbortResult;
      break;
    case 102:
      result = AbortResult;
      break;
    default:
      break;
  }
  // Stored whichever button was chosen, so ticking the box and then aborting also silences later
  // calls.
  SetIFilterWarning(!dialog.CheckState);
  return result;
}

// ---- TSearchCollection -------------------------------------------------------------------------

Ref<THierarchicalObjectList> TSearchCollection::GetItem(const TGUID& pKey) {
  Ref<THierarchicalObjectList> list;
  TryGetValue(pKey, list);
  return list;
}

bool TSearchCollection::TryGetExisting(const TGUID& pKey, Ref<THierarchicalObjectList>& pValue) {
  // Naming this base class bypasses the lookup that makes a missing list through the factory.
  return TConcurrentDictionary<TGUID, Ref<THierarchicalObjectList>>::TryGetValue(pKey, pValue);
}

// ---- TSearchContainer --------------------------------------------------------------------------

TSearchContainer::TSearchContainer()
    : fSearchRoots(Make<TDSMCustomRoots>()), fSearches(Make<TConcurrentDictionary<TGUID, Ref<ISearch>>>()) {
  // The factory captures the roots by reference count instead of the container, so it keeps the
  // collection alive and holds no pointer to the container.
  Ref<IScanRoots> roots = fSearchRoots;
  fSearchCollection = Make<TSearchCollection>(
      [roots]() -> Ref<THierarchicalObjectList> { return Ref<THierarchicalObjectList>(TSearchResultList::Create(roots)); });
}

TSearchContainer::~TSearchContainer() = default;

Ref<IScanRoots> TSearchContainer::GetSearchRoots() { return fSearchRoots; }

void TSearchContainer::Dispose() {
  // The keys are copied first because UnregisterSearches removes entries from fSearches as it
  // goes.
  std::vector<TGUID> identifiers;
  for (const TGUID& identifier : fSearches->GetKeys()) identifiers.push_back(identifier);
  UnregisterSearches(identifiers);
  // Lists of identifiers without a search are held by the roots they follow: they go now too.
  for (const auto& pair : fSearchCollection->GetEnumerator()) {
    if (auto disposable = Query<IDisposable>(pair.Value)) disposable->Dispose();
    fSearchCollection->Remove(pair.Key);
  }
  if (Ref<IScanRoots> roots = std::exchange(fSearchRoots, nullptr))
    if (auto disposable = Query<IDisposable>(roots)) disposable->Dispose();
}

void TSearchContainer::RegisterSearch(const Ref<ISearch>& pSearch, const TPresenterIDs& pIdentifiers) {
  if (!pSearch) throw EArgumentNilException("pSearch");
  // Must come before the new entries are made, or it would stop and dispose the search being
  // registered. A search already running under one of these identifiers is stopped here too.
  UnregisterSearches(pIdentifiers);
  pSearch->SetSearchRoots(fSearchRoots);
  {
    std::lock_guard<std::mutex> lock(fHandlersLock);
    // A search shown under several identifiers gets one handler, so each of its state changes
    // reaches the container once.
    const bool known = std::any_of(fHandlers.begin(), fHandlers.end(),
                                   [&](const auto& entry) { return entry.first.Get() == pSearch.Get(); });
    if (!known) {
      // The search's event must not keep the container alive, nor call it once it is gone:
      // the handler leaves the event when the search is unregistered.
      TSearchContainer* self = this;
      TSearchStateChangedEvent::TCookie cookie =
          pSearch->GetOnStateChanged().Add([self](const Ref<IInterface>&, TSearchState pState) { self->SearchStateChanged(pState); });
      fHandlers.emplace_back(pSearch, cookie);
    }
  }
  for (const TGUID& identifier : pIdentifiers) fSearches->AddOrSetValue(identifier, pSearch);
}

void TSearchContainer::UnregisterSearches(const TPresenterIDs& pIdentifiers) {
  for (const TGUID& identifier : pIdentifiers) {
    Ref<ISearch> search;
    if (!fSearches->TryGetValue(identifier, search) || !search) continue;
    // Stopping while the entry is still in fSearches and the handler still attached lets the
    // container take in the final state.
    if (search->GetState() == S::ssSearching) search->Stop();
    if (auto disposable = Query<IDisposable>(search)) disposable->Dispose();
    fSearches->Remove(identifier);
    // With one search under identifiers A and B, removing A finds it again under B and keeps the
    // handler; removing B then detaches it.
    bool stillRegistered = false;
    for (const auto& pair : fSearches->GetEnumerator())
      if (pair.Value.Get() == search.Get()) stillRegistered = true;
    if (!stillRegistered) {
      std::lock_guard<std::mutex> lock(fHandlersLock);
      for (auto it = fHandlers.begin(); it != fHandlers.end(); ++it)
        if (it->first.Get() == search.Get()) {
          search->GetOnStateChanged().Remove(it->second);
          fHandlers.erase(it);
          break;
        }
    }
    Ref<THierarchicalObjectList> results;
    // TryGetValue would create a list here merely to dispose it.
    if (fSearchCollection->TryGetExisting(identifier, results)) {
      if (auto disposable = Query<IDisposable>(results)) disposable->Dispose();
      fSearchCollection->Remove(identifier);
    }
  }
}

void TSearchContainer::StartSearch(const TPresenterIDs& pIdentifiers, TSearchStateChangedHandler pOnStateChanged) {
  Ref<ISearch> search = TKivGlobalContainer::Resolve<ISearch>();
  // Added before the search starts, so the caller also hears of ssSearching. It precedes the
  // container's own handler, so the container's state is not yet updated when it is called.
  search->GetOnStateChanged().Add(std::move(pOnStateChanged));
  RegisterSearch(search, pIdentifiers);
  search->Start(pIdentifiers);
}

Ref<ISearch> TSearchContainer::GetSearch(const TGUID& pIdentifier) {
  Ref<ISearch> search;
  fSearches->TryGetValue(pIdentifier, search);
  return search;
}

void TSearchContainer::SetState(TSearchState pState) {
  if (fState.exchange(pState) == pState) return;
  fOnStateChanged.Invoke(Ref<IInterface>(static_cast<ISearchContainer*>(this)), pState);
}

void TSearchContainer::SearchStateChanged(TSearchState pState) {
  // A finished search counts only when no other is still active: if A finishes while B is
  // searching, the container stays at ssSearching until B ends. States that are not final pass
  // straight through.
  if (IsDone(pState)) {
    for (const auto& pair : fSearches->GetEnumerator())
      if (pair.Value && !IsDone(pair.Value->GetState())) return;
  }
  SetState(pState);
}

void TSearchContainer::StopAllSearches() {
  for (const auto& pair : fSearches->GetEnumerator())
    if (pair.Value && pair.Value->GetState() == S::ssSearching) pair.Value->Stop();
}

Ref<ISearchContainer> TSearchContainer::Instance() {
  std::lock_guard<std::mutex> lock(gContainerLock);
  if (!gContainer) {
    Ref<ISearchContainer> container;
    try {
      container = TKivGlobalContainer::Resolve<ISearchContainer>();
    } catch (const EResolveException&) {
      container = Make<TSearchContainer>();
    }
    gContainer = container;
  }
  return gContainer;
}

void TSearchContainer::DisposeInstance() {
  // Taken out under the lock but disposed after it: disposing stops searches, and their state
  // handlers may call Instance, which needs the same lock.
  Ref<ISearchContainer> container;
  {
    std::lock_guard<std::mutex> lock(gContainerLock);
    container = std::exchange(gContainer, nullptr);
  }
  if (auto disposable = Query<IDisposable>(container)) disposable->Dispose();
}

void TSearchContainer::ResetRootAuthentication() {
  Ref<IScanRoots> roots = Instance()->GetSearchRoots();
  // The container gives no roots once it has been disposed.
  if (!roots) return;
  for (const Ref<IHierarchicalRoot>& root : roots->GetEnumerator()) {
    auto provider = Query<IRemoteStorageServiceProvider>(root);
    Ref<IRemoteStorageService> service = provider ? provider->GetRemoteStorageService() : nullptr;
    if (!service) continue;
    // Only these two states are reset, so sign-ins that succeeded or are in any other state are
    // left as they are.
    TAuthenticationState state = service->GetAuthenticationState();
    if (state == TAuthenticationState::Failed || state == TAuthenticationState::Cancelled) service->ResetAuthentication();
  }
}

} // namespace kiv
