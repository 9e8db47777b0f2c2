/*
 * Runs work items through their states and lets other threads wait for, cancel or be told of their
 * end. A pool's worker hands an item to RunWorkItem, which moves it to Running, calls DoWork,
 * records Completed or Faulted and then calls Finished for the done callbacks. The status is one
 * atomic that owner, worker and waiters share; a cancelled token enters it when somebody asks for
 * the status. Cancellation is cooperative, so running work has to ask for it. Waiters of all items
 * share one lock and condition variable, so code that stores a final status must announce it
 * afterwards.
 */
#include "lib/concurrency/Kiv.Threading.h"

#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/concurrency/ThreadPool.h"

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace kiv {

namespace {

// Threads waiting for a work item to end sleep here and are woken when any item ends, instead of
// polling every millisecond: a walk that waits for one small item per folder lost about a
// millisecond a folder. The timeout still catches an end that no store below announces (a
// cancellation token that fires).
// Never destroyed, as threads may still wait or announce while the process runs its exit handlers.
std::mutex& gEndedLock = *new std::mutex;
std::condition_variable& gEnded = *new std::condition_variable;
// Counts the waiters that are past their spinning phase, so that an item ending with nobody asleep
// costs one load and no lock.
std::atomic<int> gEndWaiters{0};

// Call it after the status is stored and without gEndedLock held. The empty locked block matters:
// a waiter holds that lock from its last status check until it sleeps, so passing through the lock
// puts the notify after the sleep has begun, or the store before the check. Without it the wake
// could fall between the two and be lost.
void AnnounceEnd(TTaskStatus pStatus) {
  if (!IsFinalStatus(pStatus) || gEndWaiters.load() == 0) return;
  { std::lock_guard<std::mutex> lock(gEndedLock); }
  gEnded.notify_all();
}

} // namespace

CancellationToken::~CancellationToken() = default;

Ref<ICancellationToken> CancellationToken::Token() {
  std::lock_guard<std::mutex> guard(fLock);
  if (!fCancellationToken) fCancellationToken = TCancellationToken::Construct<TCancellationToken>();
  return fCancellationToken;
}

// Does nothing when no token exists yet, so a token made later starts out uncancelled. The local
// reference keeps the token alive while Cancel runs outside the lock, even if Reset drops it
// meanwhile.
void CancellationToken::Cancel() {
  Ref<ICancellationToken> t;
  {
    std::lock_guard<std::mutex> guard(fLock);
    t = fCancellationToken;
  }
  if (t) t->Cancel();
}

// Holders of the old token see it cancelled, while the next Token() call makes a fresh one. The
// old one is detached first, so a caller arriving during the cancel already gets the new one.
void CancellationToken::Reset() {
  Ref<ICancellationToken> old;
  {
    std::lock_guard<std::mutex> guard(fLock);
    old = std::move(fCancellationToken);
    fCancellationToken = nullptr;
  }
  if (old) old->Cancel();
}

bool CancellationToken::IsCancellationRequested() {
  // The token is always one of Token()'s, whose answer is a flag: read under the lock, without a
  // reference that every thread asking would count up and down on the token.
  std::lock_guard<std::mutex> guard(fLock);
  return fCancellationToken && fCancellationToken->IsCancellationRequested();
}

bool CancellationToken::TokenCancelled() {
  std::lock_guard<std::mutex> guard(fLock);
  if (!fCancellationToken) fCancellationToken = TCancellationToken::Construct<TCancellationToken>();
  return fCancellationToken->IsCancellationRequested();
}

TBasicWorkItem::TBasicWorkItem(Ref<ICancellationIndicator> pCancellationToken, TWorkDoneEvent pOnWorkDone)
    : fCancellationToken(std::move(pCancellationToken)), fOnWorkDone(std::move(pOnWorkDone)) {}

// A spin lock for copying or swapping a member. It is not re-entrant: a second Lock on the same
// thread would spin forever, so no callback may run while it is held.
void TBasicWorkItem::Lock() const noexcept {
  while (fGuard.test_and_set(std::memory_order_acquire)) std::this_thread::yield();
}

TWorkDoneEvent TBasicWorkItem::GetOnWorkDone() {
  Lock();
  TWorkDoneEvent e = fOnWorkDone;
  Unlock();
  return e;
}

void TBasicWorkItem::SetOnWorkDone(TWorkDoneEvent pEvent) {
  Lock();
  // The swap leaves the old handler in the parameter, so its captures are destroyed after Unlock
  // and not under the spin lock.
  std::swap(fOnWorkDone, pEvent);
  Unlock();
}

void TBasicWorkItem::SetStatus(TTaskStatus pStatus) {
  // Terminate is virtual, so a derived class can react to the cancel; an item already Canceled
  // does not go through it again.
  if (pStatus == TTaskStatus::Canceled && fStatus.load() != TTaskStatus::Canceled) Terminate();
  fStatus.store(pStatus);
  AnnounceEnd(pStatus);
}

// Asking has a side effect: a cancelled token turns any status but Faulted into Canceled, even
// Completed. Waiters and Finished rely on this to notice the token.
TTaskStatus TBasicWorkItem::GetStatus() {
  if (fCancellationToken && fCancellationToken->IsCancellationRequested() && fStatus.load() != TTaskStatus::Faulted)
    SetStatus(TTaskStatus::Canceled);
  return fStatus.load();
}

void TBasicWorkItem::Terminate() {
  fStatus.store(TTaskStatus::Canceled);
  AnnounceEnd(TTaskStatus::Canceled);
}

bool TBasicWorkItem::IsCancellationRequested() {
  if (fStatus.load() == TTaskStatus::Canceled) return true;
  return fCancellationToken && fCancellationToken->IsCancellationRequested();
}

std::exception_ptr TBasicWorkItem::GetException() {
  Lock();
  auto e = fException;
  Unlock();
  return e;
}

// The exception is stored before the status, so a thread that reads Faulted also finds the
// exception.
void TBasicWorkItem::SetFaulted(std::exception_ptr pException) {
  Lock();
  fException = std::move(pException);
  Unlock();
  fStatus.store(TTaskStatus::Faulted);
  AnnounceEnd(TTaskStatus::Faulted);
}

// From a worker it queues itself to the main thread by default, and the second call passes the
// thread test. The status is checked again there, so a cancel arriving in between still suppresses
// both callbacks.
void TBasicWorkItem::Finished() {
  TTaskStatus s = GetStatus();
  if (s == TTaskStatus::Canceled || s == TTaskStatus::Faulted) return;
  if (fFireOnWorkDoneSynchronized.load() && !IsMainThread()) {
    Ref<IWorkItem> self(this); // keeps the item alive until the main thread's turn
    TMainThreadQueue::Queue([self] { self->Finished(); });
    return;
  }
  DoWorkDone();
  if (TWorkDoneEvent e = GetOnWorkDone()) e(Ref<IWorkItem>(this));
}

bool TBasicWorkItem::WaitFor() {
  return WaitFor(std::chrono::milliseconds::max());
}

bool TBasicWorkItem::WaitFor(std::chrono::milliseconds pTimeout) {
  // The maximum means no limit and is kept out of the sum, which would overflow. A timeout of 0
  // makes the call a poll: the status is read once, then the deadline has passed.
  const bool bounded = pTimeout != std::chrono::milliseconds::max();
  const auto deadline = bounded ? std::chrono::steady_clock::now() + pTimeout : std::chrono::steady_clock::time_point::max();
  // Short items usually end during these yields, which spares the lock and the sleep.
  for (int spins = 0; spins < 64; ++spins) {
    if (IsFinalStatus(GetStatus())) return true;
    if (bounded && std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::yield();
  }
  // Raised before the status is read again, while the ending thread stores the status before
  // reading this count. So either that thread sees a waiter or this one sees the final status.
  ++gEndWaiters;
  struct TLeave {
    ~TLeave() { --gEndWaiters; }
  } leave;
  // GetStatus may end the item itself (a cancelled token), which announces it: never under the lock.
  while (!IsFinalStatus(GetStatus())) {
    const auto now = std::chrono::steady_clock::now();
    if (bounded && now >= deadline) return false;
    std::unique_lock<std::mutex> lock(gEndedLock);
    // Repeated under the lock, for an end that came after the loop's test. It reads fStatus
    // directly because GetStatus may announce, which would take this lock a second time.
    if (IsFinalStatus(fStatus.load())) break;
    // The wake may belong to another item, so the loop tests again. With 0.4 ms left the sleep
    // lasts 0.4 ms, otherwise at most 1 ms.
    gEnded.wait_until(lock, std::min(deadline, now + std::chrono::milliseconds(1)));
  }
  return true;
}

void TBasicWorkItem::WaitForAll(const IWorkItems& pItems) {
  for (const auto& item : pItems)
    if (item) item->WaitFor();
}

// The exchange stores pTo only if the status is still pFrom. Terminate then merely stores Canceled
// again, but gives an override its turn.
bool TBasicWorkItem::ChangeStatus(TTaskStatus pFrom, TTaskStatus pTo) {
  if (!fStatus.compare_exchange_strong(pFrom, pTo)) return false;
  if (pTo == TTaskStatus::Canceled) Terminate();
  AnnounceEnd(pTo);
  return true;
}

void RunWorkItem(const Ref<IWorkItem>& pItem, TWorkItemRunHooks* pHooks) {
  // An item cancelled while queued ends here, without hooks or Finished.
  if (pItem->GetStatus() == TTaskStatus::Canceled) return;
  if (pHooks) pHooks->WorkStarted();
  pItem->SetStatus(TTaskStatus::Running);
  try {
    pItem->DoWork();
    if (pHooks) pHooks->WorkEnded();
    // Completed only from a live state, so a cancel that lands meanwhile is kept.
    for (TTaskStatus s = pItem->GetStatus(); s == TTaskStatus::Running || s == TTaskStatus::Paused;
         s = pItem->GetStatus())
      if (pItem->ChangeStatus(s, TTaskStatus::Completed)) break;
  } catch (...) {
    auto e = std::current_exception();
    // Waiters are released before the application's handler runs, which may take its time. The
    // Finished call below then returns early for a TBasicWorkItem, as it is Faulted.
    pItem->SetFaulted(e);
    if (pHooks) pHooks->WorkEnded();
    HandleApplicationException(e);
  }
  pItem->Finished();
}

TWorkerPoolConfig TWorkerPoolConfig::Create() {
  // The struct's own default for MaxRunningThreads is 0, so a configuration should start from here
  // to get a usable limit.
  TWorkerPoolConfig c;
  c.MaxRunningThreads = TCustomThreadPool::DefaultMaxRunningThreads();
  return c;
}

std::string TThreadPoolDiagnostics::ToString() const {
  std::string names;
  for (const auto& n : ActiveWorkItemClassNames) names += (names.empty() ? "" : ", ") + n;
  if (names.empty()) names = "(none)";
  auto b = [](bool v) { return std::string(v ? "True" : "False"); };
  return Format("ThreadPool Diagnostics Snapshot\r\n"
                "  TotalThreads:      %d (Active: %d, Idle: %d)\r\n"
                "  QueuedWorkItems:   %d\r\n"
                "  TotalWorkItems:    %d\r\n"
                "  MaxRunningThreads: %d  MinWorkerThreads: %d\r\n"
                "  IsExhausted:       %s (Duration: %d ms, Timeout: %d ms)\r\n"
                "  Paused: %s  Terminated: %s\r\n"
                "  CPU Usage:         %d%%\r\n"
                "  ActiveWorkItems:   %s",
                {TotalThreadCount, ActiveThreadCount, IdleThreadCount, QueuedWorkItemCount, TotalWorkItemsCount,
                 MaxRunningThreads, MinWorkerThreads, b(IsExhausted), ExhaustionDurationMs, ExhaustionTimeoutMs,
                 b(Paused), b(Terminated), CurrentCpuUsage, names});
}

EThreadPoolExhaustion::EThreadPoolExhaustion(const TThreadPoolDiagnostics& pDiagnostics)
    : EInvalidOperation("Thread pool exhaustion detected.\r\n" + pDiagnostics.ToString()), fDiagnostics(pDiagnostics) {}

Ref<IWorkerThreadPool> TWorkerPool::GlobalInstance() { return TWorkerThreadPool::Instance(); }

// The order matters: threads are told to end first, since the final wait only watches them leave.
// Its result tells whether they did so within pWait.
bool TWorkerPool::EndGlobalInstance(std::chrono::milliseconds pWait) {
  Ref<IWorkerThreadPool> global = TWorkerThreadPool::Instance();
  if (auto* pool = dynamic_cast<TWorkerThreadPool*>(global.Get())) pool->TerminateAllThreads(true);
  // The other pools' workers that only wait for more work would hold the wait below until their
  // idle time is up; those that are busy finish their item and end then.
  TWorkerThreadPool::EndIdleWorkersOfEveryPool();
  return TThread::WaitUntilThreadsLeft(pWait);
}

Ref<IWorkerThreadPool> TWorkerPool::CreateInstance(const TWorkerPoolConfig& pWorkerPoolConfig) {
  return Ref<IWorkerThreadPool>(new TWorkerThreadPoolRefCounted(pWorkerPoolConfig));
}

Ref<IWorkerThreadPool> TWorkerPool::CreateInstance(TAllWorkItemsFinished pAllWorkItemsFinished) {
  TWorkerPoolConfig config = TWorkerPoolConfig::Create();
  config.OnAllWorkItemsFinished = std::move(pAllWorkItemsFinished);
  return CreateInstance(config);
}

namespace {
constexpr auto kPauseStep = std::chrono::milliseconds(100);
}

TAsyncProcedure::TAsyncProcedure(TProc pMethod, Ref<ICancellationIndicator> pCancellationToken, TProc pOnWorkDone)
    : TBasicWorkItem(std::move(pCancellationToken), nullptr), fProcedure(std::move(pMethod)),
      fWorkDone(std::move(pOnWorkDone)) {}

// The item may already be running, or finished, when the caller receives it.
Ref<IWorkItem> TAsyncProcedure::CreateAndQueue(TProc pMethod, Ref<ICancellationIndicator> pCancellationToken,
                                               TProc pOnWorkDone) {
  Ref<IWorkItem> item =
      Make<TAsyncProcedure>(std::move(pMethod), std::move(pCancellationToken), std::move(pOnWorkDone));
  TWorkerPool::GlobalInstance()->AddWorkItem(item, TPriority::Normal);
  return item;
}

// Handler and tag are set before the item can reach a pool, so they are in place when it runs.
Ref<TAsyncProcedure> TAsyncProcedure::CreateNoAdd(TProc pMethod, Ref<ICancellationIndicator> pCancellationToken,
                                                  TWorkDoneEvent pOnWorkDone, Ref<IInterface> pTag) {
  auto item = Make<TAsyncProcedure>(std::move(pMethod), std::move(pCancellationToken));
  item->SetOnWorkDone(std::move(pOnWorkDone));
  item->SetTag(std::move(pTag));
  return item;
}

// A paused item keeps its worker thread occupied; a cancel ends the pause and skips the procedure.
void TAsyncProcedure::DoWork() {
  while (GetStatus() == TTaskStatus::Paused) std::this_thread::sleep_for(kPauseStep);
  if (GetStatus() != TTaskStatus::Canceled && fProcedure) fProcedure();
}

void TAsyncProcedure::DoWorkDone() {
  if (fWorkDone) fWorkDone();
}

TDelayedProcedure::TDelayedProcedure(TProc pMethod, int32_t pDelay, bool pExecuteAsynchronous,
                                     Ref<ICancellationIndicator> pCancellationToken)
    : TBasicWorkItem(std::move(pCancellationToken), nullptr), fDelay(pDelay), fMethod(std::move(pMethod)),
      fExecuteAsynchronous(pExecuteAsynchronous) {
  // Finished then runs on the worker itself instead of going through the main thread's queue.
  fFireOnWorkDoneSynchronized = false;
}

Ref<IWorkItem> TDelayedProcedure::CreateAndQueue(TProc pMethod, int32_t pDelay, bool pExecuteAsynchronous,
                                                 Ref<ICancellationIndicator> pCancellationToken) {
  Ref<IWorkItem> item =
      Make<TDelayedProcedure>(std::move(pMethod), pDelay, pExecuteAsynchronous, std::move(pCancellationToken));
  TWorkerPool::GlobalInstance()->AddWorkItem(item, TPriority::Normal);
  return item;
}

Ref<IWorkItem> TDelayedProcedure::CreateAndQueue(TProc pMethod, Ref<ICancellationIndicator> pCancellationToken) {
  return CreateAndQueue(std::move(pMethod), 0, true, std::move(pCancellationToken));
}

bool TDelayedProcedure::WaitWhilePaused() {
  TTaskStatus s;
  while ((s = GetStatus()) == TTaskStatus::Paused) std::this_thread::sleep_for(kPauseStep);
  return s != TTaskStatus::Canceled;
}

// Sleeps in slices so that a cancel is noticed after about 50 ms: a delay of 120 gives two slices
// and a rest of 20. Time spent paused does not count towards the delay.
void TDelayedProcedure::DoWork() {
  constexpr int32_t kSlice = 50;
  if (fDelay > 0) {
    for (int32_t i = 0; i < fDelay / kSlice; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(kSlice));
      if (!WaitWhilePaused()) return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(fDelay % kSlice));
  }
  if (fExecuteAsynchronous) {
    if (WaitWhilePaused() && fMethod) fMethod();
    return;
  }
  Ref<TDelayedProcedure> self(this); // keeps the item and its captures alive until the call ran
  // DoWork returns at once, so the item can be Completed before the method has run, and WaitFor
  // does not wait for it. A cancel before the main thread's turn still stops the call, as the
  // status is asked again there.
  TMainThreadQueue::Queue([self] {
    if (self->WaitWhilePaused() && self->fMethod) self->fMethod();
  });
}

} // namespace kiv
