// Pools of threads: the plain pool, the work-item pool with its global instance, their threads,
// the two-priority queue of work items and the ready-made future.
#pragma once

#include "lib/concurrency/Kiv.Thread.h"
#include "lib/concurrency/Kiv.Threading.h"

#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <vector>

namespace kiv {

class IPausable : public virtual IInterface {
public:
  virtual bool GetPaused() = 0;
  virtual void SetPaused(bool pValue) = 0;
};

// "NUMBER_OF_PROCESSORS" when it holds a number, else the processors online; cached.
int32_t GetProcessorCount();

// 0 is off; a positive value below 1000 is raised to 1000. Starts at 15000 when the program was
// started with -TRACKTHREADPOOLEXHAUSTION.
int32_t GetThreadPoolExhaustionTimeout();
void SetThreadPoolExhaustionTimeout(int32_t pMs);

// Cumulative processor times of the whole machine, in any unit.
struct TSystemTimes {
  uint64_t Idle = 0;
  uint64_t Total = 0;
};
using TSystemTimesReader = std::function<bool(TSystemTimes&)>;
// From /proc/stat: idle and iowait against all states.
bool ReadSystemTimes(TSystemTimes& pTimes);

// Whole-machine processor use in percent, sampled at most every 200 ms.
class TCpuUsageSampler {
public:
  explicit TCpuUsageSampler(TSystemTimesReader pReader = nullptr, TTickSource pClock = nullptr);
  int32_t GetUsage();

private:
  std::mutex fLock;
  TSystemTimesReader fReader;
  TTickSource fClock;
  // Written under fLock; read without it while the sample is fresh.
  std::atomic<bool> fSampled{false};
  std::atomic<uint64_t> fLastSampleTick{0};
  TSystemTimes fPrevious;
  std::atomic<int32_t> fValue{0};
};

class TCustomThreadPool;
class TWorkerThreadPool;

// A thread owned by a pool, with a task status, pause and an optional cancellation indicator.
// It frees itself when it ends.
class TKivThread : public TThread {
public:
  explicit TKivThread(Ref<ICancellationIndicator> pCancellationIndicator = nullptr);

  void Start() override;
  TTaskStatus GetStatus() const noexcept { return fStatus.load(); }
  void SetStatus(TTaskStatus pStatus) noexcept { fStatus.store(pStatus); }
  bool Paused() const noexcept { return GetStatus() == TTaskStatus::Paused; }
  virtual void SetPaused(bool pValue);
  bool BackgroundMode() const noexcept { return fBackgroundMode.load(); }
  // Meant to be called on the thread itself.
  void SetBackgroundMode(bool pValue);
  // Waits while paused; then true when the thread should end.
  bool CheckTerminated();
  TCustomThreadPool* ThreadPool() const noexcept { return fThreadPool.load(); }

protected:
  void DoTerminate() override;
  virtual void NotifyPool();
  bool ChangeStatus(TTaskStatus pFrom, TTaskStatus pTo) noexcept { return fStatus.compare_exchange_strong(pFrom, pTo); }

private:
  friend class TCustomThreadPool;

  std::atomic<TTaskStatus> fStatus{TTaskStatus::WaitingToRun};
  std::atomic<bool> fBackgroundMode{false};
  Ref<ICancellationIndicator> fCancellationIndicator;
  std::atomic<TCustomThreadPool*> fThreadPool{nullptr};
};

// The list of a pool's threads with its limits, pause, priority and termination. Interface
// counting is inert: the owner ends the pool with Free. Threads that are still running keep the
// memory alive, so a thread that outlives its pool never touches freed memory.
class TCustomThreadPool : public virtual IPausable {
public:
  using TThreadTerminatedEvent = std::function<void(TCustomThreadPool*, TKivThread*)>;
  using TAllThreadsTerminatedEvent = std::function<void(TCustomThreadPool*)>;

  TCustomThreadPool();
  TCustomThreadPool(const TCustomThreadPool&) = delete;
  TCustomThreadPool& operator=(const TCustomThreadPool&) = delete;

  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }

  // Terminates all threads (forced) and gives the pool up.
  void Free() noexcept;

  static int32_t DefaultMaxRunningThreads();

  virtual int32_t Add(TKivThread* pThread);
  bool ThreadsActive();
  bool ThreadExists(TKivThread* pThread);
  int32_t ThreadCount() const noexcept { return fThreadCount.load(); }

  bool GetPaused() override { return FPaused.load(); }
  void SetPaused(bool pValue) override;
  TThreadPriority GetPriority() const noexcept { return FPriority.load(); }
  void SetPriority(TThreadPriority pValue);
  int32_t GetMaxRunningThreads() const noexcept { return FMaxRunningThreads.load(); }
  virtual void SetMaxRunningThreads(int32_t pValue);
  uint32_t GetMaxTimeUntilHardTerminate() const noexcept { return fMaxTimeUntilHardTerminate.load(); }
  void SetMaxTimeUntilHardTerminate(uint32_t pMs) noexcept { fMaxTimeUntilHardTerminate.store(pMs); }
  bool GetFreeOnLastThreadTermination() const noexcept { return fFreeOnLastThreadTermination.load(); }
  void SetFreeOnLastThreadTermination(bool pValue) noexcept { fFreeOnLastThreadTermination.store(pValue); }
  bool Terminated() const noexcept { return fTerminated.load(); }
  // Asks every thread to end; with pForce waits for each up to MaxTimeUntilHardTerminate and gives
  // up (logs and leaves to the process end) the ones that did not end.
  virtual void TerminateAllThreads(bool pForce);

  void SetOnThreadTerminated(TThreadTerminatedEvent pEvent);
  void SetOnAllThreadsTerminated(TAllThreadsTerminatedEvent pEvent);

  virtual std::string ClassName() const;

protected:
  virtual ~TCustomThreadPool();

  // The destruction steps; memory is released later, when no thread uses the pool.
  virtual void Destroy();
  virtual void Notify(TKivThread* pThread, bool pAdded);
  virtual void RemoveThread(TKivThread* pThread);
  virtual void DoAllThreadsTerminated();
  void DoThreadTerminated(TKivThread* pThread);
  void HardTerminate(TKivThread* pThread);
  // Under the lock, for a thread that is given up.
  virtual void ThreadAbandoned(TKivThread*) {}
  // Takes the thread off the list (under the lock); true when the list became empty.
  bool Unlist(TKivThread* pThread);
  bool Listed(TKivThread* pThread) const;
  static void PumpMainThreadCalls() noexcept;

  template <class T> void StoreLocked(T& pField, T pValue) {
    std::lock_guard g(fLock);
    pField = std::move(pValue);
  }
  template <class T> T LoadLocked(const T& pField) const {
    std::lock_guard g(fLock);
    return pField;
  }

  void Retain() noexcept { fHolders.fetch_add(1); }
  void ReleaseHold() noexcept;
  struct THold {
    explicit THold(TCustomThreadPool* p) : fPool(p) { p->Retain(); }
    ~THold() { fPool->ReleaseHold(); }
    TCustomThreadPool* fPool;
  };

  mutable std::recursive_mutex fLock;
  std::vector<TKivThread*> fThreads;
  std::atomic<int32_t> fThreadCount{0};
  std::atomic<int32_t> FMaxRunningThreads;
  std::atomic<bool> FPaused{false};
  std::atomic<TThreadPriority> FPriority{TThreadPriority::tpNormal};
  std::atomic<uint32_t> fMaxTimeUntilHardTerminate{3000};
  std::atomic<bool> fFreeOnLastThreadTermination{false};
  std::atomic<bool> fTerminated{false};
  std::atomic<bool> fDestryoing{false};
  // Set when destruction begins: no thread is added any more, no termination event is sent.
  std::atomic<bool> fShuttingDown{false};

private:
  friend class TKivThread;
  std::atomic<int32_t> fHolders{1}; // the owner, plus one per thread that was added
  std::atomic<bool> fFreed{false};
  TThreadTerminatedEvent FOnThreadTerminated;
  TAllThreadsTerminatedEvent FOnAllThreadsTerminated;
};

// A plain pool of threads made by the caller; threads beyond the maximum wait suspended.
class TThreadPool : public TCustomThreadPool {
public:
  int32_t Add(TKivThread* pThread) override;

protected:
  ~TThreadPool() override = default;
  void Notify(TKivThread* pThread, bool pAdded) override;
};

// The queue of a worker pool. Normal items enter at the front, Highest ones at the taking end.
class TWorkItemsQueue {
public:
  void Add(const Ref<IWorkItem>& pItem, bool pHighPriority);
  Ref<IWorkItem> TakeNext();
  // Removes every item and hands them back.
  IWorkItems Clear();
  int32_t Count() const noexcept { return fCount.load(); }
  bool ContainsWorkItem(const TWorkItemPredicate& pMatches);
  // The first item (from the taking end) whose tag is pTag (when given) and that passes pIsClass
  // (when given). The tests run under the queue's lock.
  bool FindWorkItem(IInterface* pTag, const TWorkItemPredicate& pIsClass = nullptr);
  template <class C> bool FindWorkItem(IInterface* pTag) {
    return FindWorkItem(pTag, [](IWorkItem* w) { return dynamic_cast<C*>(w) != nullptr; });
  }

private:
  mutable std::mutex fLock;
  std::deque<Ref<IWorkItem>> fList;
  std::atomic<int32_t> fCount{0};
};

// An auto-reset event: Set wakes one waiter. WakeAll makes every waiter look at its stop test.
class TAutoResetEvent {
public:
  void Set();
  void WakeAll();
  // True when the event was set within the time.
  bool WaitFor(std::chrono::milliseconds pTimeout, const std::function<bool()>& pStop);

private:
  std::mutex fLock;
  std::condition_variable fChanged;
  bool fSignaled = false;
};

class TWorkerThread : public TKivThread, private TWorkItemRunHooks {
public:
  explicit TWorkerThread(TWorkerThreadPool* pPool);
  ~TWorkerThread() override;

  Ref<IWorkItem> WorkItem() const;
  uint64_t WorkItemStartedTick() const noexcept { return fWorkItemStartedTick.load(); }
  // Cancels the running item (true when there was one) and starts a suspended thread.
  bool TerminateWorkItem();
  void SetPaused(bool pValue) override;

protected:
  void Execute() override;
  void TerminatedSet() override;

private:
  friend class TWorkerThreadPool;
  TWorkerThreadPool* Pool() const noexcept;
  void WorkStarted() override;
  void WorkEnded() override;

  mutable std::mutex fWorkItemLock;
  Ref<IWorkItem> fWorkItem;
  std::atomic<uint64_t> fWorkItemStartedTick{0};
  // Whoever clears it counts the item down: the thread, or the pool giving the thread up.
  std::atomic<bool> fItemCounted{false};
};

class TWorkerThreadPool : public TCustomThreadPool, public virtual IWorkerThreadPool {
public:
  using TNewThreadEvent = std::function<void(TWorkerThreadPool*, TKivThread*)>;
  using TDiagnosticLogEvent = std::function<void(const std::string&)>;

  explicit TWorkerThreadPool(bool aInitializeCOM = false);

  // The program's pool, made on first use.
  static Ref<IWorkerThreadPool> Instance();
  static bool IsGlobalPool(const TCustomThreadPool* pPool) noexcept;
  // Minimum and maximum threads of the global pool.
  static void GlobalPoolLimits(int32_t pProcessors, bool pRunsAsLibrary, int32_t& pMin, int32_t& pMax) noexcept;
  static int32_t GetCPUUsage();
  // Replaces the source of processor times for every pool (nil: /proc/stat) and starts sampling afresh.
  static void SetSystemTimesReader(TSystemTimesReader pReader);

  using IWorkerThreadPool::ContainsWorkItem;
  // Queued as Highest with UseLIFO, else as Normal.
  void AddWorkItem(const Ref<IWorkItem>& pWorkItem);
  void AddWorkItem(const Ref<IWorkItem>& pWorkItem, TPriority pPriority) override;
  void AddWorkItems(const IWorkItems& pWorkItems, TPriority pPriority) override;
  bool ContainsWorkItem(const TWorkItemPredicate& pMatches) override;
  bool ContainsWorkItem(IInterface* pTag);
  // Asks the threads to end without waiting.
  void Dispose() override;

  int32_t QueueLength() const noexcept { return fWorkerItemsQueue.Count(); }
  int32_t WorkItemsCount() const noexcept { return fWorkItemsCount.load(); }
  bool WorkItemsActive();
  int32_t ActiveThreadCount();
  int32_t GetMinWorkerThreads() const noexcept { return fMinWorkerThreads.load(); }
  void SetMinWorkerThreads(int32_t pValue);
  void SetMaxRunningThreads(int32_t pValue) override;
  int32_t GetMaxCpuUsage() const noexcept { return fMaxCpuUsage.load(); }
  void SetMaxCpuUsage(int32_t pValue) noexcept;
  uint32_t GetMaxIdleTime() const noexcept { return fMaxIdleTime.load(); }
  void SetMaxIdleTime(uint32_t pMs) noexcept { fMaxIdleTime.store(pMs); }
  bool GetUseLIFO() const noexcept { return fUseLIFO.load(); }
  void SetUseLIFO(bool pValue) noexcept { fUseLIFO.store(pValue); }
  void SetOnAllWorkItemsDone(TAllWorkItemsFinished pEvent);
  void SetOnNewThread(TNewThreadEvent pEvent);
  void SetOnDiagnosticLog(TDiagnosticLogEvent pEvent);
  // The clock of the pool's growth, idle and exhaustion decisions; set before work is added.
  void SetTickSource(TTickSource pClock);

  // From now on a worker that finds nothing to do ends at once instead of after the idle time;
  // work added later still runs, on a thread made for it. For the end of the program, so that a
  // pool whose owner lets go of it only with the program's statics holds no thread until then.
  void EndIdleWorkers();
  // The same for every worker pool there is.
  static void EndIdleWorkersOfEveryPool();

  void TerminateThreads(bool pForce) { TerminateAllThreads(pForce); }
  void TerminateAllThreads(bool pForce) override;
  // Cancels queued and running items; returns how many.
  virtual int32_t TerminateAllWorkItems();

  TThreadPoolDiagnostics GetDiagnostics();
  bool IsHealthy();

protected:
  ~TWorkerThreadPool() override;
  void Destroy() override;
  void RemoveThread(TKivThread* pThread) override;
  void ThreadAbandoned(TKivThread* pThread) override;
  virtual void DoThreadStarted(TKivThread* pThread);
  virtual void DoThreadStopped(TKivThread* pThread);
  void CheckAddNewWorkerThread();
  void CheckExhaustion();
  Ref<IWorkItem> GetNextWorkItem(TWorkerThread* pThread);
  void DoAllWorkItemsDone();
  uint64_t Now() const { return fClock ? fClock() : GetTickCount64(); }

private:
  friend class TWorkerThread;
  void WorkItemFinished();

  TAllWorkItemsFinished fOnAllWorkItemsDone;
  std::atomic<int32_t> fMinWorkerThreads{1};
  std::atomic<bool> fUseLIFO{false};
  TNewThreadEvent fOnNewThread;
  std::atomic<bool> fIsTerminatingAllWorkitems{false};
  std::atomic<int32_t> fAllWorkItemsDoneEventCount{0};
  TTickSource fClock;
  uint64_t fPoolCreatedTick;
  TDiagnosticLogEvent fOnDiagnosticLog;
  TWorkItemsQueue fWorkerItemsQueue;
  std::atomic<uint32_t> fMaxIdleTime{60000};
  std::atomic<bool> fEndIdleWorkers{false};
  std::atomic<int32_t> fWorkItemsCount{0};
  std::atomic<uint64_t> fLastWorkItemCompletedTick{0};
  std::atomic<uint64_t> fLastWorkItemStartedTick{0};
  std::atomic<uint64_t> fLastCheckAddNewWorkerThread{0};
  bool fInitializeCOM;
  std::atomic<int32_t> fMaxCpuUsage{80};
  TAutoResetEvent fNewWorkItemEvent;
  // Reference tick of the exhaustion last logged, so one stall is logged once.
  std::atomic<uint64_t> fExhaustionLoggedTick{UINT64_MAX};
};

// A worker pool that frees itself when the last interface reference goes.
class TWorkerThreadPoolRefCounted : public TWorkerThreadPool {
public:
  explicit TWorkerThreadPoolRefCounted(const TWorkerPoolConfig& pWorkerPoolConfig);
  int32_t _AddRef() noexcept override { return fRefCount.fetch_add(1) + 1; }
  int32_t _Release() noexcept override;

protected:
  ~TWorkerThreadPoolRefCounted() override = default;

private:
  std::atomic<int32_t> fRefCount{0};
};

// A free-standing thread around one procedure. There is no COM here; the flags are kept for callers.
class TCOMThread : public TThread {
public:
  TCOMThread(TProc pExecute, Ref<IInterface> pComObjectToKeepAlive, bool pFreeThreaded, bool pFreeOnTerminate);
  // Starts a thread that frees itself; the pointer is only valid while it runs.
  static TCOMThread* Run(TProc pExecute, Ref<IInterface> pComObjectToKeepAlive, bool pFreeThreaded);
  ~TCOMThread() override;

protected:
  void Execute() override;

private:
  Ref<IInterface> fComObjectToKeepAlive;
  bool fFreeThreaded;
  TProc fExecute;
};

// An already known value behind the future interface.
template <class T> class TImmediateFuture : public TInterfacedObject, public virtual IFuture<T> {
public:
  explicit TImmediateFuture(T pResult) : fResult(std::move(pResult)) {}
  T GetValue() override { return fResult; }
  TTaskStatus TryGetValue(uint32_t, T& pValue) override {
    pValue = fResult;
    return TTaskStatus::Completed;
  }
  TTaskStatus GetStatus() override { return TTaskStatus::Completed; }

private:
  T fResult;
};

} // namespace kiv
