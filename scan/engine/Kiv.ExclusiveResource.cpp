/*
 * Keeps one process-wide list of reserved IDs and runs procedures only while their IDs are on it.
 * Acquire puts an ID on the list and returns a holder whose destructor takes it off again, so
 * dropping the last reference frees the resource. A work item tries for both of its IDs, polls
 * until it has them, and holds them until DoWork returns. The list and its lock live in a
 * function-local static, while the registry object is made on first use and published through an
 * atomic pointer.
 */
#include "scan/engine/Kiv.ExclusiveResource.h"

#include "lib/core/Kiv.MainThread.h"
#include "lib/concurrency/Kiv.ThreadUtils.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

namespace kiv {

namespace {

// Reserved stays null until the first non-empty ID is reserved. Lock guards the pointer as well as
// the vector.
struct TRegistryState {
  TSlimReaderWriterLock Lock;
  std::unique_ptr<std::vector<std::string>> Reserved;
};

TRegistryState& State() {
  static TRegistryState state;
  return state;
}

// Owns one reference, counted by hand in Instance and given back by gInstanceRelease.
std::atomic<IExclusiveResources*> gInstance{nullptr};

// The kept instance is released when the process ends.
struct TInstanceRelease {
  // The exchange takes the pointer out before the release, so the reference is given back once.
  ~TInstanceRelease() {
    if (IExclusiveResources* kept = gInstance.exchange(nullptr)) kept->_Release();
  }
} gInstanceRelease;

} // namespace

// ---- TExclusiveResource -------------------------------------------------------------------------

TExclusiveResource::TExclusiveResource(std::string pID, Ref<IExclusiveResources> pOwner)
    : fID(std::move(pID)), fOwner(std::move(pOwner)) {}

TExclusiveResource::~TExclusiveResource() {
  if (fOwner) fOwner->Release(fID);
}

// ---- TExclusiveResources ------------------------------------------------------------------------

Ref<IExclusiveResources> TExclusiveResources::Instance() {
  // The acquire load pairs with the exchange below, so a thread that sees the pointer also sees
  // the finished object.
  if (IExclusiveResources* kept = gInstance.load(std::memory_order_acquire)) return Ref<IExclusiveResources>(kept);
  Ref<IExclusiveResources> made(Make<TExclusiveResources>());
  IExclusiveResources* expected = nullptr;
  // The reference for gInstance is counted before the pointer is published. A thread that loses
  // the race gives it back and returns the winner, which the failed exchange has written to
  // expected.
  made->_AddRef();
  if (!gInstance.compare_exchange_strong(expected, made.Get(), std::memory_order_acq_rel)) {
    made->_Release();
    return Ref<IExclusiveResources>(expected);
  }
  return made;
}

bool TExclusiveResources::TryReserve(const std::string& pID) {
  if (pID.empty()) return true;
  TRegistryState& state = State();
  TWriteLock lock(state.Lock);
  if (!state.Reserved) state.Reserved = std::make_unique<std::vector<std::string>>();
  // Search and insertion happen under one write lock, so two threads cannot both reserve the same
  // ID.
  if (std::find(state.Reserved->begin(), state.Reserved->end(), pID) != state.Reserved->end()) return false;
  state.Reserved->push_back(pID);
  return true;
}

void TExclusiveResources::Release(const std::string& pID) {
  if (pID.empty()) return;
  TRegistryState& state = State();
  TWriteLock lock(state.Lock);
  if (!state.Reserved) return;
  auto it = std::find(state.Reserved->begin(), state.Reserved->end(), pID);
  if (it != state.Reserved->end()) state.Reserved->erase(it);
}

// An empty ID also gets a holder, so null means "taken" and nothing else; DoWork relies on that
// for an unused second ID.
Ref<IExclusiveResource> TExclusiveResources::Acquire(const std::string& pID) {
  if (!TryReserve(pID)) return nullptr;
  return Ref<IExclusiveResource>(Make<TExclusiveResource>(pID, Ref<IExclusiveResources>(this)));
}

// ---- TWithResource ------------------------------------------------------------------------------

TWithResource::TWithResourceWorkItem::TWithResourceWorkItem(TProc pProcedure, std::string pResourceID1,
                                                            std::string pResourceID2, bool pExecuteAsync,
                                                            Ref<IInterface> pRef)
    : TBasicWorkItem(nullptr, nullptr), fProcedure(std::move(pProcedure)), fResourceID1(std::move(pResourceID1)),
      fResourceID2(std::move(pResourceID2)), fExecuteAsync(pExecuteAsync), fRef(std::move(pRef)) {}

void TWithResource::TWithResourceWorkItem::DoWork() {
  Ref<IExclusiveResources> registry = TExclusiveResources::Instance();
  Ref<IExclusiveResource> first;
  Ref<IExclusiveResource> second;
  for (;;) {
    first = registry->Acquire(fResourceID1);
    second = registry->Acquire(fResourceID2);
    // A cancellation that came while the resources were busy holds although they are free now.
    if (GetStatus() == TTaskStatus::Canceled) return;
    if (first && second) break;
    // Both are given back before the sleep. Otherwise an item with A and B and another with B and
    // A could each keep one and wait for the other for good.
    first = nullptr;
    second = nullptr;
    std::this_thread::sleep_for(std::chrono::milliseconds(RetryIntervalMs));
    while (GetStatus() == TTaskStatus::Paused) std::this_thread::sleep_for(std::chrono::milliseconds(PausedIntervalMs));
    if (GetStatus() == TTaskStatus::Canceled) return;
  }
  // The holders are locals, so both IDs stay reserved while the procedure runs and are freed even
  // when it throws.
  if (!fProcedure) return;
  if (fExecuteAsync)
    fProcedure();
  else
    TMainThreadQueue::Synchronize(fProcedure);
}

void TWithResource::Execute(TProc pProcedure, const std::string& pResourceID1, const std::string& pResourceID2,
                            bool pExecuteAsync, bool pUseNonInteruptable, Ref<IInterface> pRef, bool pWaitAsync) {
  Ref<TWithResourceWorkItem> item =
      pUseNonInteruptable ? Ref<TWithResourceWorkItem>(Make<TWithResourceWorkItemNonInteruptable>(
                                std::move(pProcedure), pResourceID1, pResourceID2, pExecuteAsync, std::move(pRef)))
                          : Make<TWithResourceWorkItem>(std::move(pProcedure), pResourceID1, pResourceID2,
                                                        pExecuteAsync, std::move(pRef));
  if (pWaitAsync) {
    TWorkerPool::GlobalInstance()->AddWorkItem(Ref<IWorkItem>(item.Get()), TPriority::Normal);
    return;
  }
  // The polling sleeps happen on the calling thread here.
  item->DoWork();
}

void TWithResource::Execute(TProc pProcedure, const std::string& pResourceID, bool pExecuteAsync,
                            bool pUseNonInteruptable, Ref<IInterface> pRef) {
  // The empty second ID is free at once, so the item waits for pResourceID alone.
  Execute(std::move(pProcedure), pResourceID, {}, pExecuteAsync, pUseNonInteruptable, std::move(pRef), true);
}

} // namespace kiv
