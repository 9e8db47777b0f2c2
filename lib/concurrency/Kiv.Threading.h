// Work items, their status machine and cooperative cancellation.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Interfaces.h"
#include "lib/concurrency/Kiv.Thread.h"

#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace kiv {

enum class TTaskStatus : uint8_t {
  Created,
  WaitingToRun,
  Running,
  Paused,
  Completed,
  Canceled,
  // DoWork raised: the item keeps the exception, and waiters learn of it instead of a cancel.
  Faulted,
};

inline bool IsFinalStatus(TTaskStatus s) noexcept {
  return s == TTaskStatus::Completed || s == TTaskStatus::Canceled || s == TTaskStatus::Faulted;
}

class ICancellationToken : public virtual ICancellationIndicator {
public:
  virtual void Cancel() = 0;
};

class ITerminatable : public virtual IInterface {
public:
  virtual void Cancel() = 0;
};

class IWorkItem;
using TWorkDoneEvent = std::function<void(const Ref<IWorkItem>&)>;

class IWorkItem : public virtual ITerminatable {
public:
  virtual TWorkDoneEvent GetOnWorkDone() = 0;
  virtual void SetOnWorkDone(TWorkDoneEvent pEvent) = 0;
  virtual IInterface* GetTag() = 0;
  virtual void DoWork() = 0;
  virtual void Finished() = 0;
  virtual void SetStatus(TTaskStatus pStatus) = 0;
  virtual std::string ClassType() = 0;
  virtual TTaskStatus GetStatus() = 0;
  // Blocks until the item reached a final state.
  virtual bool WaitFor() = 0;
  // The same, giving up after pTimeout; false when the item is still not finished.
  virtual bool WaitFor(std::chrono::milliseconds pTimeout) = 0;
  // The exception DoWork raised, for a Faulted item.
  virtual std::exception_ptr GetException() = 0;
  virtual void SetFaulted(std::exception_ptr pException) = 0;
  // Stores pTo only while the status is pFrom, so a concurrent cancel is not overwritten.
  virtual bool ChangeStatus(TTaskStatus pFrom, TTaskStatus pTo) {
    if (GetStatus() != pFrom) return false;
    SetStatus(pTo);
    return true;
  }
};

using IWorkItems = std::vector<Ref<IWorkItem>>;

// Marker of work that must not be interrupted (mail sending, file operations).
class INonInterruptable : public virtual IInterface {};

class TCustomCancellationToken : public TInterfacedObject, public virtual ICancellationToken {
public:
  void Cancel() override { fCancellationRequested.store(true); }
  bool IsCancellationRequested() override { return fCancellationRequested.load(); }

  template <class T = TCustomCancellationToken> static Ref<ICancellationToken> Construct() { return Make<T>(); }

private:
  std::atomic<bool> fCancellationRequested{false};
};

class TCancellationToken : public TCustomCancellationToken {};

// An owner's token, created on first use; Reset cancels it and starts afresh.
class CancellationToken {
public:
  CancellationToken() = default;
  CancellationToken(const CancellationToken&) = delete;
  CancellationToken& operator=(const CancellationToken&) = delete;
  ~CancellationToken();

  Ref<ICancellationToken> Token();
  operator Ref<ICancellationToken>() { return Token(); }
  operator Ref<ICancellationIndicator>() { return Ref<ICancellationIndicator>(Token()); }

  void Cancel();
  void Reset();
  bool IsCancellationRequested();
  // Whether Token() is cancelled, made as Token() makes it (a later Cancel then reaches it), without
  // handing out a reference.
  bool TokenCancelled();

private:
  // A lock, not a bare atomic pointer: between reading the pointer and taking a reference to it
  // a concurrent Reset could free the token.
  std::mutex fLock;
  Ref<ICancellationToken> fCancellationToken;
};

class TBasicWorkItem : public TInterfacedObject, public virtual IWorkItem, public virtual ICancellationIndicator {
public:
  explicit TBasicWorkItem(Ref<ICancellationIndicator> pCancellationToken = nullptr,
                          TWorkDoneEvent pOnWorkDone = nullptr);

  void DoWork() override = 0;
  TWorkDoneEvent GetOnWorkDone() override;
  void SetOnWorkDone(TWorkDoneEvent pEvent) override;
  void SetStatus(TTaskStatus pStatus) override;
  TTaskStatus GetStatus() override;
  IInterface* GetTag() override { return fTag.Get(); }
  void Finished() override;
  std::string ClassType() override { return ClassName(); }
  bool WaitFor() override;
  bool WaitFor(std::chrono::milliseconds pTimeout) override;
  void Cancel() override { Terminate(); }
  bool IsCancellationRequested() override;
  std::exception_ptr GetException() override;
  void SetFaulted(std::exception_ptr pException) override;
  bool ChangeStatus(TTaskStatus pFrom, TTaskStatus pTo) override;

  void SetTag(Ref<IInterface> pTag) { fTag = std::move(pTag); }

  static void WaitForAll(const IWorkItems& pItems);

protected:
  virtual void DoWorkDone() {}
  virtual void Terminate();

  std::atomic<bool> fFireOnWorkDoneSynchronized{true};

private:
  std::atomic<TTaskStatus> fStatus{TTaskStatus::Created};
  Ref<IInterface> fTag;
  Ref<ICancellationIndicator> fCancellationToken;
  TWorkDoneEvent fOnWorkDone;
  std::exception_ptr fException;
  mutable std::atomic_flag fGuard = ATOMIC_FLAG_INIT; // guards fOnWorkDone and fException
  void Lock() const noexcept;
  void Unlock() const noexcept { fGuard.clear(std::memory_order_release); }
};

// Told by RunWorkItem around DoWork (the pools note their tick counts here).
class TWorkItemRunHooks {
public:
  virtual void WorkStarted() = 0;
  virtual void WorkEnded() = 0;

protected:
  ~TWorkItemRunHooks() = default;
};

// Runs an item the way a worker thread does: status Running, DoWork, status Completed unless
// cancelled meanwhile (Faulted with the exception when DoWork raises), then Finished.
void RunWorkItem(const Ref<IWorkItem>& pItem, TWorkItemRunHooks* pHooks = nullptr);

// ---- Pools ----

enum class TPriority : uint8_t { Highest, Normal };

using TWorkItemPredicate = std::function<bool(IWorkItem*)>;

class IWorkerThreadPool : public virtual IInterface {
public:
  virtual void AddWorkItem(const Ref<IWorkItem>& pWorkItem, TPriority pPriority) = 0;
  virtual void AddWorkItems(const IWorkItems& pWorkItems, TPriority pPriority) = 0;
  // Whether a queued or running item passes the test.
  virtual bool ContainsWorkItem(const TWorkItemPredicate& pMatches) = 0;
  // Whether a queued or running item implements the interface I.
  template <class I> bool ContainsWorkItem() {
    return ContainsWorkItem(TWorkItemPredicate([](IWorkItem* w) { return dynamic_cast<I*>(w) != nullptr; }));
  }
  virtual void Dispose() = 0;
};

// Receives the pool's terminated flag at the time of the call.
using TAllWorkItemsFinished = std::function<void(bool)>;

struct TWorkerPoolConfig {
  int32_t MaxCpuUsage = 80;
  int32_t MaxRunningThreads = 0;
  int32_t MinRunningThreads = 1;
  TThreadPriority ThreadPriority = TThreadPriority::tpNormal;
  TAllWorkItemsFinished OnAllWorkItemsFinished;

  static TWorkerPoolConfig Create();
};

struct TThreadPoolDiagnostics {
  int32_t TotalThreadCount = 0;
  int32_t ActiveThreadCount = 0;
  int32_t IdleThreadCount = 0;
  int32_t QueuedWorkItemCount = 0;
  int32_t TotalWorkItemsCount = 0;
  int32_t MaxRunningThreads = 0;
  int32_t MinWorkerThreads = 0;
  uint64_t LastWorkItemCompletedTick = 0;
  uint64_t LastWorkItemStartedTick = 0;
  uint64_t PoolCreatedTick = 0;
  bool IsExhausted = false;
  int64_t ExhaustionDurationMs = 0;
  int32_t CurrentCpuUsage = 0;
  std::vector<std::string> ActiveWorkItemClassNames;
  bool Paused = false;
  bool Terminated = false;
  int32_t ExhaustionTimeoutMs = 0;

  std::string ToString() const;
};

class EThreadPoolExhaustion : public EInvalidOperation {
public:
  explicit EThreadPoolExhaustion(const TThreadPoolDiagnostics& pDiagnostics);
  const TThreadPoolDiagnostics& Diagnostics() const noexcept { return fDiagnostics; }

private:
  TThreadPoolDiagnostics fDiagnostics;
};

class TWorkerPool {
public:
  static Ref<IWorkerThreadPool> GlobalInstance();
  // Ends the global pool's threads and the idle workers of every other pool, and waits, at most
  // pWait, until they and every other thread the program started have left the system; before
  // the UI library is torn down.
  static bool EndGlobalInstance(std::chrono::milliseconds pWait);
  static Ref<IWorkerThreadPool> CreateInstance(const TWorkerPoolConfig& pWorkerPoolConfig);
  static Ref<IWorkerThreadPool> CreateInstance(TAllWorkItemsFinished pAllWorkItemsFinished);
};

// ---- Procedures ----

using TProc = std::function<void()>;

// Runs a procedure on a worker thread and then, on the main thread, an optional done procedure.
class TAsyncProcedure : public TBasicWorkItem {
public:
  explicit TAsyncProcedure(TProc pMethod, Ref<ICancellationIndicator> pCancellationToken = nullptr,
                           TProc pOnWorkDone = nullptr);

  static Ref<IWorkItem> CreateAndQueue(TProc pMethod, Ref<ICancellationIndicator> pCancellationToken = nullptr,
                                       TProc pOnWorkDone = nullptr);
  static Ref<TAsyncProcedure> CreateNoAdd(TProc pMethod, Ref<ICancellationIndicator> pCancellationToken,
                                          TWorkDoneEvent pOnWorkDone, Ref<IInterface> pTag);

  void DoWork() override;

protected:
  void DoWorkDone() override;

private:
  TProc fProcedure;
  TProc fWorkDone;
};

// Waits a delay on a worker thread, giving up when cancelled, then runs the procedure there or
// queued to the main thread.
class TDelayedProcedure : public TBasicWorkItem {
public:
  TDelayedProcedure(TProc pMethod, int32_t pDelay, bool pExecuteAsynchronous,
                    Ref<ICancellationIndicator> pCancellationToken);

  static Ref<IWorkItem> CreateAndQueue(TProc pMethod, int32_t pDelay, bool pExecuteAsynchronous,
                                       Ref<ICancellationIndicator> pCancellationToken);
  static Ref<IWorkItem> CreateAndQueue(TProc pMethod, Ref<ICancellationIndicator> pCancellationToken);

  void DoWork() override;

protected:
  // Waits in 100 ms steps while paused; false when the item is cancelled.
  bool WaitWhilePaused();

  int32_t fDelay;
  TProc fMethod;
  bool fExecuteAsynchronous;
};

// ---- Futures ----

template <class T> class IFuture : public virtual IInterface {
public:
  // Waits without a limit. Raises the work's exception when it failed.
  virtual T GetValue() = 0;
  // Waits up to pTimeout ms; Running (and the default value) when the value is not ready by then.
  // Raises the work's exception when it failed.
  virtual TTaskStatus TryGetValue(uint32_t pTimeout, T& pValue) = 0;
  virtual TTaskStatus GetStatus() = 0;
};

template <class T> class TFuture : public TBasicWorkItem, public virtual IFuture<T> {
public:
  using TFunction = std::function<T()>;

  // A future for the function, not queued: its creator adds it to a pool.
  static Ref<IFuture<T>> Construct(TFunction pFunction, Ref<ICancellationIndicator> pCancellationIndicator = nullptr);
  // The same, queued on pThreadPool, or on the global pool when that is nil.
  static Ref<IFuture<T>> CreateAndQueue(TFunction pFunction,
                                        Ref<ICancellationIndicator> pCancellationIndicator = nullptr,
                                        Ref<IWorkerThreadPool> pThreadPool = nullptr);

  T GetValue() override {
    WaitFor();
    return Result();
  }

  TTaskStatus TryGetValue(uint32_t pTimeout, T& pValue) override {
    if (!WaitFor(std::chrono::milliseconds(pTimeout))) {
      // Not fResult: the worker may be writing it right now.
      pValue = T{};
      return TTaskStatus::Running;
    }
    pValue = Result();
    return GetStatus();
  }

  TTaskStatus GetStatus() override { return TBasicWorkItem::GetStatus(); }

protected:
  explicit TFuture(Ref<ICancellationIndicator> pCancellationIndicator)
      : TBasicWorkItem(std::move(pCancellationIndicator), nullptr) {
    fFireOnWorkDoneSynchronized = false;
  }

  // Only a completed item's result: one cancelled through its token ends at once, while its work
  // may still be running and writing fResult.
  virtual T GetResult() { return GetStatus() == TTaskStatus::Completed ? fResult : T{}; }

  T fResult{};

private:
  T Result() {
    if (GetStatus() == TTaskStatus::Faulted)
      if (std::exception_ptr e = GetException()) std::rethrow_exception(e);
    return GetResult();
  }
};

template <class T> class TAnonymousFuture : public TFuture<T> {
public:
  TAnonymousFuture(typename TFuture<T>::TFunction pFunction, Ref<ICancellationIndicator> pCancellationToken)
      : TFuture<T>(std::move(pCancellationToken)), fFunction(std::move(pFunction)) {
    this->fFireOnWorkDoneSynchronized = true;
  }

  void DoWork() override { this->fResult = fFunction(); }

private:
  typename TFuture<T>::TFunction fFunction;
};

template <class T>
Ref<IFuture<T>> TFuture<T>::Construct(TFunction pFunction, Ref<ICancellationIndicator> pCancellationIndicator) {
  return Make<TAnonymousFuture<T>>(std::move(pFunction), std::move(pCancellationIndicator));
}

template <class T>
Ref<IFuture<T>> TFuture<T>::CreateAndQueue(TFunction pFunction, Ref<ICancellationIndicator> pCancellationIndicator,
                                           Ref<IWorkerThreadPool> pThreadPool) {
  auto future = Make<TAnonymousFuture<T>>(std::move(pFunction), std::move(pCancellationIndicator));
  if (!pThreadPool) pThreadPool = TWorkerPool::GlobalInstance();
  pThreadPool->AddWorkItem(Ref<IWorkItem>(future.Get()), TPriority::Normal);
  return future;
}

} // namespace kiv
