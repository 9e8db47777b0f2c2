/*
 * Runs queued work items on worker threads whose number grows with load and shrinks when they stay
 * idle. Queueing an item raises the item count, wakes a sleeping worker and may create a thread.
 * Workers loop over taking an item, running it and counting it down, and the count reaching zero
 * fires the all-done callback. The pool's lock guards the thread list, while counts and flags are
 * atomics that can be read without it. Pool threads free themselves, and each keeps a hold on the
 * pool until it is done with it. Shutdown asks threads to end, cancels what is queued, and with
 * force takes stragglers off the list after a time limit.
 */
#include "lib/concurrency/ThreadPool.h"

#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.SysUtils.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <thread>

namespace kiv {

namespace {

// Once a pool has more threads than its minimum, a growth check within this time of the last one
// is skipped.
constexpr uint64_t kGrowthThrottleMs = 400;
constexpr uint64_t kCpuSampleMs = 200;
constexpr auto kThreadPoolPauseStep = std::chrono::milliseconds(100);
// An idle worker sleeps in slices of at most this length, so it looks at its idle time and at the
// stop flags again even if no wake-up reaches it.
constexpr uint64_t kIdleWaitSliceMs = 500;
constexpr auto kHardTerminatePoll = std::chrono::milliseconds(10);
constexpr int kIdleSpins = 512; // some 10-40 microseconds

// Marks a turn of a spin loop as waiting, which spares power and the sibling hardware thread;
// where no such instruction is known, the time slice is given up instead.
inline void CpuRelax() noexcept {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#elif defined(__aarch64__)
  asm volatile("yield" ::: "memory");
#else
  std::this_thread::yield();
#endif
}

// Zero means not determined yet.
std::atomic<int32_t> gProcessorCount{0};

std::once_flag gExhaustionTimeoutInit;
// Zero turns exhaustion detection off.
std::atomic<int32_t> gExhaustionTimeout{0};

// Both the getter and the setter come through here first, so the command line's value is in place
// before an explicit one and cannot overwrite it later.
void InitExhaustionTimeout() {
  std::call_once(gExhaustionTimeoutInit, [] {
    if (HasCommandLineSwitch("TRACKTHREADPOOLEXHAUSTION")) gExhaustionTimeout.store(15000);
  });
}

// Guards the replacement of the process-wide sampler and the pointer ProcessSampler returns.
std::mutex gSamplerLock;
// The sampler GetCPUUsage asks, read without the lock.
std::atomic<TCpuUsageSampler*> gSampler{nullptr};
// Allocated and left alive on purpose: pool threads may still ask for the CPU usage while statics
// are being destroyed.
std::shared_ptr<TCpuUsageSampler>& ProcessSampler() {
  static auto* sampler = new std::shared_ptr<TCpuUsageSampler>(std::make_shared<TCpuUsageSampler>());
  return *sampler;
}

// Null until Instance has built and configured the pool; also used to recognise the global pool by
// address.
std::atomic<TWorkerThreadPool*> gGlobalPool{nullptr};

// Every worker pool whose memory is still there; never destroyed, as pools end during the
// destruction of statics.
struct TLivePools {
  std::mutex Lock;
  std::vector<TWorkerThreadPool*> Pools;
};
TLivePools& LivePools() {
  static auto* pools = new TLivePools;
  return *pools;
}

// True when the running program's path differs from the file TSystem names. If the link cannot be
// read, the answer is false.
bool RunsAsLibrary() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  return !ec && TSystem::GetExecutingFile() != exe.string();
}

// Ends the global pool when the program ends. The memory stays, so late callers get the
// "destroying" error rather than freed memory.
struct TGlobalPoolFinalizer {
  ~TGlobalPoolFinalizer() {
    TWorkerThreadPool* pool = gGlobalPool.load();
    if (!pool) return;
    if (RunsAsLibrary()) {
      // Limits the wait for each thread that does not end to 40 ms, so unloading is not held up
      // for long; it has to be set before Free, which does the waiting.
      pool->SetMaxTimeUntilHardTerminate(40);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    pool->Free();
  }
};

// Used for diagnostics, partly while the pool's lock is held, so an item that throws on being
// asked its class yields an empty name instead of an exception.
std::string WorkItemClassName(const Ref<IWorkItem>& pItem) {
  try {
    return pItem ? pItem->ClassType() : std::string();
  } catch (...) {
    return {};
  }
}

} // namespace

// The environment variable wins if the whole text is a number from 0 to INT32_MAX: "8" gives 8,
// while "8x" stops at the x and falls back to the usable processors.
int32_t GetProcessorCount() {
  int32_t n = gProcessorCount.load();
  if (n != 0) return n;
  bool parsed = false;
  if (const char* env = std::getenv("NUMBER_OF_PROCESSORS")) {
    char* end = nullptr;
    // strtol reports overflow through errno and does not clear it on success, so an old error
    // would otherwise reject a good value.
    errno = 0;
    long v = std::strtol(env, &end, 10);
    if (end != env && *end == '\0' && errno == 0 && v >= 0 && v <= INT32_MAX) {
      n = static_cast<int32_t>(v);
      parsed = true;
    }
  }
  // The processors the process may run on: a pool sized for the whole machine under taskset or
  // a cpuset only makes its threads take turns.
  if (!parsed) n = static_cast<int32_t>(UsableProcessorCount());
  // Threads that get here together just store their results one after another. A stored 0 reads as
  // undetermined, so it is worked out again on the next call.
  gProcessorCount.store(n);
  return n;
}

int32_t GetThreadPoolExhaustionTimeout() {
  InitExhaustionTimeout();
  return gExhaustionTimeout.load();
}

void SetThreadPoolExhaustionTimeout(int32_t pMs) {
  InitExhaustionTimeout();
  // Zero and negative values switch detection off, and small ones are raised: -5 becomes 0, 300
  // becomes 1000, 15000 stays.
  gExhaustionTimeout.store(pMs <= 0 ? 0 : std::max(pMs, 1000));
}

// Fills in running totals since boot, not a usage figure; a usage needs the difference between two
// readings. On false, pTimes is untouched.
bool ReadSystemTimes(TSystemTimes& pTimes) {
  std::FILE* f = std::fopen("/proc/stat", "re");
  if (!f) return false;
  unsigned long long v[8] = {};
  int n = std::fscanf(f, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6],
                      &v[7]);
  std::fclose(f);
  // The first four fields are required. Later ones that could not be read keep the zero they were
  // initialised with and so add nothing to the total.
  if (n < 4) return false;
  // user nice system idle iowait irq softirq steal; guest time is already part of user time.
  pTimes.Idle = v[3] + v[4];
  pTimes.Total = 0;
  for (auto x : v) pTimes.Total += x;
  return true;
}

// Either argument may be empty, in which case the real system times or the real clock is used.
TCpuUsageSampler::TCpuUsageSampler(TSystemTimesReader pReader, TTickSource pClock)
    : fReader(pReader ? std::move(pReader) : TSystemTimesReader(ReadSystemTimes)),
      fClock(pClock ? std::move(pClock) : TTickSource(GetTickCount64)) {}

// Usage is the non-idle share of the time passed since the previous sample. If Idle went from 900
// to 930 and Total from 1000 to 1100, 30 of 100 ticks were idle and the result is 70.
int32_t TCpuUsageSampler::GetUsage() {
  // Asked for many sub-folders of a scan on every thread: a fresh sample is read without the lock.
  uint64_t now = fClock();
  if (fSampled.load(std::memory_order_acquire) && now - fLastSampleTick.load(std::memory_order_relaxed) < kCpuSampleMs)
    return std::max(fValue.load(std::memory_order_relaxed), 0);
  std::lock_guard g(fLock);
  // The clock is read again because another thread may have taken a sample while this one waited
  // for the lock; that sample is then used.
  now = fClock();
  if (!fSampled || now - fLastSampleTick >= kCpuSampleMs) {
    TSystemTimes current;
    if (fReader(current)) {
      // No tick has passed, so there is nothing to divide by. Reporting 100 keeps a pool at or
      // above its minimum from growing on a guess.
      if (current.Total == fPrevious.Total) {
        fValue = 100;
      } else {
        // The counters become doubles before the subtraction, so one that steps back gives a
        // negative difference rather than a huge unsigned one; the clamp below then brings the
        // result into 0 to 100.
        double idle = static_cast<double>(current.Idle) - static_cast<double>(fPrevious.Idle);
        double total = static_cast<double>(current.Total) - static_cast<double>(fPrevious.Total);
        fValue = static_cast<int32_t>(std::lround(std::clamp(100.0 * (1.0 - idle / total), 0.0, 100.0)));
      }
      fPrevious = current;
    } else {
      // A failed reading is returned as 0, so missing data does not hold back growth. It is also
      // timed like a good one, so the next attempt comes after the sample interval.
      fValue = -1;
    }
    // Set after the value, so a reader that sees the flag without the lock also sees a value.
    fSampled = true;
    fLastSampleTick = now;
  }
  return std::max(fValue.load(), 0);
}

// ---- TKivThread ----

TKivThread::TKivThread(Ref<ICancellationIndicator> pCancellationIndicator)
    : TThread(true), fCancellationIndicator(std::move(pCancellationIndicator)) {
  // The object deletes itself when the thread ends, so a raw pointer to it is good only while the
  // thread is known to be listed in its pool.
  SetFreeOnTerminate(true);
}

void TKivThread::Start() {
  // Before the launch: a short thread may already have ended (and freed itself) once it returns.
  bool marked = ChangeStatus(TTaskStatus::WaitingToRun, TTaskStatus::Running);
  try {
    TThread::Start();
  } catch (...) {
    // Undone only if this call made the change; a status set by someone else, such as Paused,
    // stays.
    if (marked) ChangeStatus(TTaskStatus::Running, TTaskStatus::WaitingToRun);
    throw;
  }
}

// Pausing applies to a running thread or one still waiting to run, and resuming leads to Running
// in both cases. A completed or cancelled thread matches none of these changes and keeps its
// status.
void TKivThread::SetPaused(bool pValue) {
  if (pValue) {
    if (!ChangeStatus(TTaskStatus::Running, TTaskStatus::Paused))
      ChangeStatus(TTaskStatus::WaitingToRun, TTaskStatus::Paused);
  } else {
    ChangeStatus(TTaskStatus::Paused, TTaskStatus::Running);
  }
}

// Acts on the calling thread, whatever object it is called on, so a thread has to call it for
// itself. The exchange skips the system call when the mode is already set.
void TKivThread::SetBackgroundMode(bool pValue) {
  if (fBackgroundMode.exchange(pValue) == pValue) return;
  SetCurrentThreadBackgroundMode(pValue);
}

// Also the point where a pause takes effect: the call blocks while the thread is paused and
// returns early only on termination. A cancellation request is seen after the pause has ended.
bool TKivThread::CheckTerminated() {
  while (Paused() && !Terminated()) std::this_thread::sleep_for(kThreadPoolPauseStep);
  if (Terminated()) return true;
  return fCancellationIndicator && fCancellationIndicator->IsCancellationRequested();
}

void TKivThread::DoTerminate() {
  // Set first, so a pool that counts its running threads leaves this one out while it is still
  // listed.
  SetStatus(TTaskStatus::Completed);
  std::exception_ptr failure;
  try {
    TThread::DoTerminate();
  } catch (...) {
    // Kept until the pool has been told. Thrown on at once, it would leave the ended thread on the
    // list and its hold on the pool unreleased.
    failure = std::current_exception();
  }
  if (TCustomThreadPool* pool = ThreadPool()) {
    NotifyPool();
    pool->ReleaseHold(); // the last use of the pool by this thread
  }
  if (failure) std::rethrow_exception(failure);
}

// The event comes before the removal, so its handler still finds the thread in the pool, and the
// all-terminated event can only follow it.
void TKivThread::NotifyPool() {
  TCustomThreadPool* pool = ThreadPool();
  pool->DoThreadTerminated(this);
  pool->RemoveThread(this);
}

// ---- TCustomThreadPool ----

TCustomThreadPool::TCustomThreadPool() : FMaxRunningThreads(DefaultMaxRunningThreads()) {}

TCustomThreadPool::~TCustomThreadPool() = default;

// With 8 processors this gives 26.
int32_t TCustomThreadPool::DefaultMaxRunningThreads() { return 3 * GetProcessorCount() + 2; }

// Only the first call does the work; the exchange turns later or concurrent ones into no-ops. The
// memory goes with the last hold, which may belong to a thread that is still ending, and not
// necessarily here.
void TCustomThreadPool::Free() noexcept {
  if (fFreed.exchange(true)) return;
  try {
    Destroy();
  } catch (...) {
    HandleApplicationException(std::current_exception());
  }
  ReleaseHold();
}

void TCustomThreadPool::ReleaseHold() noexcept {
  // fetch_sub returns the value before the subtraction, so 1 means this was the last hold.
  if (fHolders.fetch_sub(1) == 1) delete this;
}

// The order matters. The shutdown flag first stops growth and events to the main thread, then
// clearing the free-on-last flag keeps the last thread's removal from calling Free again. The
// destroying flag, which makes AddWorkItem throw, comes when the threads are off the list.
void TCustomThreadPool::Destroy() {
  fShuttingDown.store(true);
  fFreeOnLastThreadTermination.store(false);
  TerminateAllThreads(true);
  fDestryoing.store(true);
}

std::string TCustomThreadPool::ClassName() const { return DemangledTypeName(typeid(*this)); }

// Returns the thread's index in the list. CheckAddNewWorkerThread calls this with the pool's lock
// already held, so that lock has to be recursive. A thread started here cannot take itself off the
// list until the lock is released.
int32_t TCustomThreadPool::Add(TKivThread* pThread) {
  std::lock_guard g(fLock);
  fThreads.push_back(pThread);
  fThreadCount.store(static_cast<int32_t>(fThreads.size()));
  try {
    Notify(pThread, true);
  } catch (...) {
    fThreads.pop_back();
    fThreadCount.store(static_cast<int32_t>(fThreads.size()));
    // The hold is given back only if Notify got far enough to attach the thread to this pool.
    if (pThread->fThreadPool.exchange(nullptr) == this) ReleaseHold();
    throw;
  }
  return static_cast<int32_t>(fThreads.size()) - 1;
}

void TCustomThreadPool::Notify(TKivThread* pThread, bool pAdded) {
  if (!pAdded) return;
  // One hold for each attached thread, given back at the end of TKivThread::DoTerminate. A thread
  // that already points here takes no second one.
  if (pThread->fThreadPool.exchange(this) != this) Retain();
  if (GetPriority() != TThreadPriority::tpNormal) pThread->SetPriority(GetPriority());
  // The new thread is already in the list and counts: with a maximum of 4 the fourth thread starts
  // at once and the fifth stays suspended.
  if (GetMaxRunningThreads() >= static_cast<int32_t>(fThreads.size()) && pThread->Suspended()) pThread->Start();
}

bool TCustomThreadPool::ThreadsActive() { return ThreadCount() > 0; }

bool TCustomThreadPool::ThreadExists(TKivThread* pThread) {
  std::lock_guard g(fLock);
  return Listed(pThread);
}

// The caller must hold fLock. Only addresses are compared, so the pointer may belong to a thread
// that has already been freed.
bool TCustomThreadPool::Listed(TKivThread* pThread) const {
  return std::find(fThreads.begin(), fThreads.end(), pThread) != fThreads.end();
}

// Threads and flag change under one lock, the same one a starting worker takes to read the flag,
// so a new worker is either marked here or sees the new value.
void TCustomThreadPool::SetPaused(bool pValue) {
  std::lock_guard g(fLock);
  if (FPaused.load() == pValue) return;
  for (TKivThread* t : fThreads) t->SetPaused(pValue);
  FPaused.store(pValue);
}

void TCustomThreadPool::SetPriority(TThreadPriority pValue) {
  if (FPriority.load() == pValue) return;
  std::lock_guard g(fLock);
  for (TKivThread* t : fThreads) t->SetPriority(pValue);
  FPriority.store(pValue);
}

// The first pass asks surplus running threads to end, the second starts suspended ones while there
// is room. With five running and a new maximum of 2, three are asked to end; with two running,
// three suspended and a maximum of 4, two are started.
void TCustomThreadPool::SetMaxRunningThreads(int32_t pValue) {
  if (FMaxRunningThreads.load() == pValue) return;
  FMaxRunningThreads.store(pValue);
  std::lock_guard g(fLock);
  int32_t running = 0;
  for (TKivThread* t : fThreads) {
    if (t->Suspended()) continue;
    if (++running > pValue) t->Terminate();
  }
  running = std::min(running, pValue);
  for (TKivThread* t : fThreads) {
    if (running >= pValue) break;
    if (t->Suspended() && !t->Terminated()) {
      t->Start();
      ++running;
    }
  }
}

void TCustomThreadPool::SetOnThreadTerminated(TThreadTerminatedEvent pEvent) {
  StoreLocked(FOnThreadTerminated, std::move(pEvent));
}

void TCustomThreadPool::SetOnAllThreadsTerminated(TAllThreadsTerminatedEvent pEvent) {
  StoreLocked(FOnAllThreadsTerminated, std::move(pEvent));
}

// An ending thread may be waiting for the main thread to run its event. If the main thread waits
// for the pool without running these calls, each waits for the other. On other threads this does
// nothing.
void TCustomThreadPool::PumpMainThreadCalls() noexcept {
  if (!IsMainThread()) return;
  try {
    TMainThreadQueue::CheckSynchronize();
  } catch (...) {
    HandleApplicationException(std::current_exception());
  }
}

// Without force the threads are only asked to end and the call returns after a moment. With force
// it stays until the list is empty, either because threads left or because they were taken off it.
void TCustomThreadPool::TerminateAllThreads(bool pForce) {
  THold hold(this); // a free-on-last-thread pool may free itself while we are still here
  if (ThreadCount() == 0) {
    if (fFreeOnLastThreadTermination.load()) Free();
    return;
  }
  // Stays set until the last thread leaves the list, which resets it.
  fTerminated.store(true);
  {
    std::lock_guard g(fLock);
    for (auto it = fThreads.rbegin(); it != fThreads.rend(); ++it) {
      (*it)->Terminate();
      // A suspended thread has to run once to notice the request, leave the list and free itself.
      if ((*it)->Suspended()) (*it)->Start();
    }
  }
  if (!pForce) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    PumpMainThreadCalls();
    return;
  }
  // Gives threads that react quickly the chance to leave by themselves before they are handled one
  // by one.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  PumpMainThreadCalls();
  for (;;) {
    TKivThread* first = nullptr;
    {
      std::lock_guard g(fLock);
      if (fThreads.empty()) break;
      first = fThreads.front();
    }
    // Returns with this thread off the list, so the next round meets another one. The lock is free
    // meanwhile, as threads need it to remove themselves.
    HardTerminate(first);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(1));
  PumpMainThreadCalls();
}

// Asks one thread to end, polls until it has left the list or the time is up, and then unlists it.
// A thread that calls this on itself cannot wait for its own end and is unlisted at once.
void TCustomThreadPool::HardTerminate(TKivThread* pThread) {
  // The thread may end and free itself at any moment: touch it only under the lock while listed.
  bool self = TThread::CurrentThread() == pThread;
  {
    std::lock_guard g(fLock);
    if (!Listed(pThread)) return;
    pThread->Terminate();
    if (pThread->Suspended()) pThread->Start();
  }
  if (!self) {
    uint64_t deadline = GetTickCount64() + GetMaxTimeUntilHardTerminate();
    for (;;) {
      {
        std::lock_guard g(fLock);
        if (!Listed(pThread)) return;
      }
      if (GetTickCount64() >= deadline) break;
      PumpMainThreadCalls();
      std::this_thread::sleep_for(kHardTerminatePoll);
    }
  }
  bool empty;
  {
    std::lock_guard g(fLock);
    // The thread may have left between the last poll and this lock.
    if (!Listed(pThread)) return;
    // A thread cannot be stopped from outside without corrupting what it holds: it is taken off
    // the list and left to end on its own, or with the process.
    if (!self) {
      std::string item;
      if (auto* worker = dynamic_cast<TWorkerThread*>(pThread)) item = WorkItemClassName(worker->WorkItem());
      if (!item.empty())
        DebugOutput(Format("Worker thread with work item %s did not end within %d ms; left to the end of the program.",
                           {item, GetMaxTimeUntilHardTerminate()}));
      else
        DebugOutput(Format("Thread %s did not end within %d ms; left to the end of the program. Thread ID: %d",
                           {pThread->ClassName(), GetMaxTimeUntilHardTerminate(), pThread->ThreadID()}));
    }
    pThread->SetStatus(TTaskStatus::Canceled);
    // Has to come before the thread leaves the list, so a worker that finishes late finds its item
    // no longer counted. Its own RemoveThread then finds it unlisted and returns, so its end is
    // not reported twice.
    ThreadAbandoned(pThread);
    empty = Unlist(pThread);
  }
  if (empty) {
    // Called without the lock, as the handler is foreign code. The terminated flag is cleared
    // after it, so the handler can still tell a termination from a normal end.
    DoAllThreadsTerminated();
    fTerminated.store(false);
  }
}

// The caller must hold fLock. True only if this call removed the last thread; an unlisted thread
// gives false, so the all-terminated event is not raised again for it.
bool TCustomThreadPool::Unlist(TKivThread* pThread) {
  auto it = std::find(fThreads.begin(), fThreads.end(), pThread);
  if (it == fThreads.end()) return false;
  fThreads.erase(it);
  fThreadCount.store(static_cast<int32_t>(fThreads.size()));
  Notify(pThread, false);
  return fThreads.empty();
}

void TCustomThreadPool::DoThreadTerminated(TKivThread* pThread) {
  if (fShuttingDown.load()) return; // the owner is tearing the pool down and may not pump
  TThreadTerminatedEvent event = LoadLocked(FOnThreadTerminated);
  if (event) TMainThreadQueue::Synchronize([&] { event(this, pThread); });
}

void TCustomThreadPool::RemoveThread(TKivThread* pThread) {
  bool empty;
  {
    std::lock_guard g(fLock);
    if (!Listed(pThread)) return;
    empty = Unlist(pThread);
  }
  if (empty) {
    // This may free the pool, yet the next line can still use it: the ending thread gives up its
    // hold only after RemoveThread has returned.
    DoAllThreadsTerminated();
    fTerminated.store(false);
  }
}

void TCustomThreadPool::DoAllThreadsTerminated() {
  TAllThreadsTerminatedEvent event = LoadLocked(FOnAllThreadsTerminated);
  // The event runs before a possible Free, so its handler meets a pool that is not yet being torn
  // down.
  if (event) event(this);
  if (fFreeOnLastThreadTermination.load()) Free();
}

// ---- TThreadPool ----

int32_t TThreadPool::Add(TKivThread* pThread) {
  // A thread added during a termination is marked before it can start, so it begins with the
  // request to end already made.
  if (Terminated()) pThread->Terminate();
  return TCustomThreadPool::Add(pThread);
}

void TThreadPool::Notify(TKivThread* pThread, bool pAdded) {
  TCustomThreadPool::Notify(pThread, pAdded);
  if (pAdded) return;
  // A thread left: let waiting ones run up to the maximum.
  int32_t running = 0;
  // Ended threads that are still listed do not use up a place.
  for (TKivThread* t : fThreads)
    if (!t->Suspended() && t->GetStatus() != TTaskStatus::Completed) ++running;
  for (TKivThread* t : fThreads) {
    if (running >= GetMaxRunningThreads()) break;
    if (t->Suspended()) {
      t->Start();
      ++running;
    }
  }
}

// ---- TWorkItemsQueue ----

void TWorkItemsQueue::Add(const Ref<IWorkItem>& pItem, bool pHighPriority) {
  // Set before the item is visible in the queue, since a worker may take it and change its status
  // straight after.
  pItem->SetStatus(TTaskStatus::WaitingToRun);
  std::lock_guard g(fLock);
  // The back of the list is taken next. Normal items A and B followed by an urgent C give the
  // order B, A, C from front to back, so C runs first, then A, then B. Of several urgent items the
  // newest runs first.
  if (pHighPriority) fList.push_back(pItem);
  else fList.push_front(pItem);
  fCount.store(static_cast<int32_t>(fList.size()));
}

Ref<IWorkItem> TWorkItemsQueue::TakeNext() {
  // Spares the lock when the queue looks empty. The count may be out of date a moment later, so
  // the list is tested again under the lock.
  if (Count() == 0) return nullptr;
  std::lock_guard g(fLock);
  if (fList.empty()) return nullptr;
  Ref<IWorkItem> item = std::move(fList.back());
  fList.pop_back();
  fCount.store(static_cast<int32_t>(fList.size()));
  return item;
}

// The lock is held just for the swap. The result keeps the list's order, so the item that would
// have run next is the last one.
IWorkItems TWorkItemsQueue::Clear() {
  std::deque<Ref<IWorkItem>> taken;
  {
    std::lock_guard g(fLock);
    taken.swap(fList);
    fCount.store(0);
  }
  return IWorkItems(std::make_move_iterator(taken.begin()), std::make_move_iterator(taken.end()));
}

// The predicate runs with the queue's lock held, so a slow one holds up everyone who adds or takes
// an item.
bool TWorkItemsQueue::ContainsWorkItem(const TWorkItemPredicate& pMatches) {
  std::lock_guard g(fLock);
  return std::any_of(fList.rbegin(), fList.rend(), [&](const Ref<IWorkItem>& w) { return pMatches(w.Get()); });
}

// A null tag or an empty predicate puts no condition on the item; without both, the answer is
// whether anything is queued.
bool TWorkItemsQueue::FindWorkItem(IInterface* pTag, const TWorkItemPredicate& pIsClass) {
  if (Count() == 0) return false;
  std::lock_guard g(fLock);
  return std::any_of(fList.rbegin(), fList.rend(), [&](const Ref<IWorkItem>& w) {
    return (!pTag || w->GetTag() == pTag) && (!pIsClass || pIsClass(w.Get()));
  });
}

// ---- TAutoResetEvent ----

void TAutoResetEvent::Set() {
  {
    std::lock_guard g(fLock);
    fSignaled = true;
  }
  fChanged.notify_one();
}

void TAutoResetEvent::WakeAll() {
  { std::lock_guard g(fLock); } // a waiter between its test and its sleep cannot miss this
  fChanged.notify_all();
}

// Returns true only for a signal, which it uses up; a timeout or pStop ends the wait with false. A
// signal left from an earlier Set makes it return at once. pStop is called with the event's lock
// held.
bool TAutoResetEvent::WaitFor(std::chrono::milliseconds pTimeout, const std::function<bool()>& pStop) {
  std::unique_lock g(fLock);
  fChanged.wait_for(g, pTimeout, [&] { return fSignaled || (pStop && pStop()); });
  return std::exchange(fSignaled, false);
}

// ---- TWorkerThread ----

TWorkerThread::TWorkerThread(TWorkerThreadPool* pPool) : TKivThread(nullptr) { (void)pPool; }

TWorkerThread::~TWorkerThread() = default;

// Null until the thread has been added to a pool, which is why TerminatedSet tests it.
TWorkerThreadPool* TWorkerThread::Pool() const noexcept { return static_cast<TWorkerThreadPool*>(ThreadPool()); }

// Hands out a reference of its own, so the item stays alive for the caller even if the worker
// drops it right after.
Ref<IWorkItem> TWorkerThread::WorkItem() const {
  std::lock_guard g(fWorkItemLock);
  return fWorkItem;
}

// Cancels the item, not the thread, and tells whether there was one; TerminateAllWorkItems adds
// these answers up.
bool TWorkerThread::TerminateWorkItem() {
  Ref<IWorkItem> item = WorkItem();
  if (item) item->Cancel();
  if (Suspended()) Start();
  return static_cast<bool>(item);
}

void TWorkerThread::TerminatedSet() {
  TKivThread::TerminatedSet();
  TerminateWorkItem();
  // The event cannot pick out one thread, so all wake; those with nothing to do find their stop
  // test false and sleep on.
  if (TWorkerThreadPool* pool = Pool()) pool->fNewWorkItemEvent.WakeAll();
}

void TWorkerThread::SetPaused(bool pValue) {
  TKivThread::SetPaused(pValue);
  if (Ref<IWorkItem> item = WorkItem()) {
    if (Paused()) item->ChangeStatus(TTaskStatus::Running, TTaskStatus::Paused);
    else item->ChangeStatus(TTaskStatus::Paused, TTaskStatus::Running);
  }
}

void TWorkerThread::WorkStarted() {
  uint64_t now = Pool()->Now();
  // Execute sets this back to zero once the item is done, so a nonzero tick means work in
  // progress.
  fWorkItemStartedTick.store(now);
  Pool()->fLastWorkItemStartedTick.store(now);
}

void TWorkerThread::WorkEnded() { Pool()->fLastWorkItemCompletedTick.store(Pool()->Now()); }

// The worker's loop. An empty result from GetNextWorkItem just leads to another test for
// termination, which is how an idle worker retires. An exception that leaves an item ends this
// thread, but only after the item has been released and counted.
void TWorkerThread::Execute() {
  TWorkerThreadPool* pool = Pool();
  if (CheckTerminated()) {
    SetStatus(TTaskStatus::Completed);
    return;
  }
  {
    // Under the pool's lock: a pause lifted between reading it and marking this thread would
    // leave the thread paused for good, and the work queued for it never run.
    std::lock_guard g(pool->fLock);
    if (pool->GetPaused()) SetStatus(TTaskStatus::Paused);
    else if (!ChangeStatus(TTaskStatus::WaitingToRun, TTaskStatus::Running))
      ChangeStatus(TTaskStatus::Created, TTaskStatus::Running);
  }
  SetCurrentThreadName(TWorkerThreadPool::IsGlobalPool(pool) ? "TWorkerThread in GlobalThreadPool" : ClassName());

  std::exception_ptr escaped;
  try {
    pool->DoThreadStarted(this);
    while (!CheckTerminated()) {
      Ref<IWorkItem> item = pool->GetNextWorkItem(this);
      if (!item) continue;
      {
        // The item and its counted mark are set under one lock, so the worker does not show an
        // item whose count is still missing.
        std::lock_guard g(fWorkItemLock);
        fWorkItem = item;
        fItemCounted.store(true);
      }
      if (Terminated()) item->Cancel(); // asked to end between taking and listing the item
      try {
        RunWorkItem(item, this);
      } catch (...) {
        escaped = std::current_exception();
      }
      {
        std::lock_guard g(fWorkItemLock);
        fWorkItem = nullptr;
      }
      fWorkItemStartedTick.store(0);
      // The item and what it holds go before it counts as finished: letting go of them may still
      // do work (an options object saves itself), and who waits for the pool waits for that too.
      item = nullptr;
      // ThreadAbandoned clears the same mark. Whoever comes first decides, so an item is counted
      // down once by its worker, or not at all if the pool has given up on the thread.
      if (fItemCounted.exchange(false)) pool->WorkItemFinished();
      if (escaped) break;
    }
  } catch (...) {
    if (!escaped) escaped = std::current_exception();
  }
  pool->DoThreadStopped(this);
  SetStatus(TTaskStatus::Completed);
  // Rethrown at the very end, when the item is counted and the status is set.
  if (escaped) std::rethrow_exception(escaped);
}

// ---- TWorkerThreadPool ----

TWorkerThreadPool::TWorkerThreadPool(bool aInitializeCOM)
    : fPoolCreatedTick(GetTickCount64()), fInitializeCOM(aInitializeCOM) {
  TLivePools& live = LivePools();
  std::lock_guard g(live.Lock);
  live.Pools.push_back(this);
}

TWorkerThreadPool::~TWorkerThreadPool() {
  TLivePools& live = LivePools();
  std::lock_guard g(live.Lock);
  std::erase(live.Pools, this);
}

// Nothing here clears the flag, so workers that are busy now also retire the next time they find
// the queue empty.
void TWorkerThreadPool::EndIdleWorkers() {
  fEndIdleWorkers.store(true);
  fNewWorkItemEvent.WakeAll();
}

void TWorkerThreadPool::EndIdleWorkersOfEveryPool() {
  // Under the lock: a pool cannot go while it is told.
  TLivePools& live = LivePools();
  std::lock_guard g(live.Lock);
  for (TWorkerThreadPool* pool : live.Pools) pool->EndIdleWorkers();
}

Ref<IWorkerThreadPool> TWorkerThreadPool::Instance() {
  static std::once_flag once;
  std::call_once(once, [] {
    auto* pool = new TWorkerThreadPool(true);
    int32_t minThreads, maxThreads;
    GlobalPoolLimits(GetProcessorCount(), RunsAsLibrary(), minThreads, maxThreads);
    pool->SetMinWorkerThreads(minThreads);
    pool->SetMaxRunningThreads(maxThreads);
    pool->Retain(); // never freed: see TGlobalPoolFinalizer
    // Published only after the limits are set, so no one sees a half-configured pool, and before
    // the finalizer exists, so that it finds the pool.
    gGlobalPool.store(pool);
    static TGlobalPoolFinalizer finalizer;
  });
  return Ref<IWorkerThreadPool>(gGlobalPool.load());
}

// Null is not the global pool, even before that pool exists.
bool TWorkerThreadPool::IsGlobalPool(const TCustomThreadPool* pPool) noexcept {
  return pPool && pPool == static_cast<const TCustomThreadPool*>(gGlobalPool.load());
}

// With 8 processors the limits are 16 and 32, or 8 and 32 in a library. Fewer than 4 processors
// count as 4, which gives 8 and 16, or 4 and 16.
void TWorkerThreadPool::GlobalPoolLimits(int32_t pProcessors, bool pRunsAsLibrary, int32_t& pMin,
                                         int32_t& pMax) noexcept {
  int32_t base = std::max(pProcessors, 4);
  pMin = base * (pRunsAsLibrary ? 1 : 2);
  pMax = base * 4;
}

int32_t TWorkerThreadPool::GetCPUUsage() {
  // The acquire pairs with the release stores of this pointer, so the sampler behind it is seen
  // fully built.
  TCpuUsageSampler* sampler = gSampler.load(std::memory_order_acquire);
  if (!sampler) {
    std::lock_guard g(gSamplerLock);
    sampler = ProcessSampler().get();
    gSampler.store(sampler, std::memory_order_release);
  }
  return sampler->GetUsage();
}

void TWorkerThreadPool::SetSystemTimesReader(TSystemTimesReader pReader) {
  auto sampler = std::make_shared<TCpuUsageSampler>(std::move(pReader));
  std::lock_guard g(gSamplerLock);
  // A thread may still ask the sampler it read: the replaced ones stay (a test replaces a few).
  static auto* replaced = new std::vector<std::shared_ptr<TCpuUsageSampler>>;
  replaced->push_back(std::move(ProcessSampler()));
  ProcessSampler() = std::move(sampler);
  gSampler.store(ProcessSampler().get(), std::memory_order_release);
}

void TWorkerThreadPool::SetTickSource(TTickSource pClock) {
  fClock = std::move(pClock);
  // Read again from the new clock, as the exhaustion check would otherwise subtract ticks of two
  // different clocks.
  fPoolCreatedTick = Now();
}

void TWorkerThreadPool::AddWorkItem(const Ref<IWorkItem>& pWorkItem) {
  // Highest puts an item in front of all queued ones, so using it throughout makes the newest run
  // first.
  AddWorkItem(pWorkItem, GetUseLIFO() ? TPriority::Highest : TPriority::Normal);
}

void TWorkerThreadPool::AddWorkItem(const Ref<IWorkItem>& pWorkItem, TPriority pPriority) {
  if (fDestryoing.load()) throw EInvalidOperation("New workitems cannot be added to a threadpool that is destroying.");
  if (!pWorkItem) return;
  if (fIsTerminatingAllWorkitems.load()) {
    pWorkItem->Cancel(); // dropped: its waiters must not wait for ever
    return;
  }
  // Counted before it is queued. Otherwise a quick worker could finish the item first, the
  // countdown would miss the step from 1 to 0, and the late increment would leave the count above
  // zero for good.
  fWorkItemsCount.fetch_add(1);
  fWorkerItemsQueue.Add(pWorkItem, pPriority == TPriority::Highest);
  fNewWorkItemEvent.Set();
  CheckAddNewWorkerThread();
  CheckExhaustion();
}

// The batch shares one wake-up and one growth check. Null entries are skipped. With Highest each
// item goes in front of the one before it, so the last of the batch runs first.
void TWorkerThreadPool::AddWorkItems(const IWorkItems& pWorkItems, TPriority pPriority) {
  {
    std::lock_guard g(fLock);
    if (fDestryoing.load())
      throw EInvalidOperation("New workitems cannot be added to a threadpool that is destroying.");
    for (const auto& item : pWorkItems) {
      if (!item) continue;
      fWorkItemsCount.fetch_add(1);
      fWorkerItemsQueue.Add(item, pPriority == TPriority::Highest);
    }
  }
  fNewWorkItemEvent.Set();
  CheckAddNewWorkerThread();
  CheckExhaustion();
}

bool TWorkerThreadPool::ContainsWorkItem(const TWorkItemPredicate& pMatches) {
  // The queue is searched before the workers because items move in that direction; in the other
  // order, one taken between the two searches would be missed.
  if (fWorkerItemsQueue.ContainsWorkItem(pMatches)) return true;
  std::lock_guard g(fLock);
  for (TKivThread* t : fThreads)
    if (auto* w = dynamic_cast<TWorkerThread*>(t))
      if (Ref<IWorkItem> item = w->WorkItem(); item && pMatches(item.Get())) return true;
  return false;
}

bool TWorkerThreadPool::ContainsWorkItem(IInterface* pTag) {
  if (fWorkerItemsQueue.FindWorkItem(pTag)) return true;
  return ContainsWorkItem(TWorkItemPredicate([pTag](IWorkItem* w) { return w->GetTag() == pTag; }));
}

void TWorkerThreadPool::Dispose() { TerminateAllThreads(false); }

// Items without any thread would wait for ever, so that state is raised as an error rather than
// reported as active.
bool TWorkerThreadPool::WorkItemsActive() {
  if (WorkItemsCount() <= 0) return false;
  if (ThreadCount() == 0)
    throw EInvalidOperation(ClassName() + " should have worker threads in case it has worker items.");
  return true;
}

int32_t TWorkerThreadPool::ActiveThreadCount() {
  std::lock_guard g(fLock);
  int32_t n = 0;
  for (TKivThread* t : fThreads)
    if (auto* w = dynamic_cast<TWorkerThread*>(t); w && w->WorkItem()) ++n;
  return n;
}

void TWorkerThreadPool::SetMinWorkerThreads(int32_t pValue) {
  fMinWorkerThreads.store(pValue);
  // The minimum is stored already and equals the new maximum, so SetMaxRunningThreads does not
  // lower it again.
  if (pValue > GetMaxRunningThreads()) SetMaxRunningThreads(pValue);
  CheckAddNewWorkerThread();
}

void TWorkerThreadPool::SetMaxRunningThreads(int32_t pValue) {
  // The minimum gives way to a smaller maximum but stays at 1 or more: with a minimum of 8, a
  // maximum of 4 makes it 3, and a maximum of 1 makes it 1.
  if (pValue < GetMinWorkerThreads()) fMinWorkerThreads.store(std::max(pValue - 1, 1));
  TCustomThreadPool::SetMaxRunningThreads(pValue);
}

void TWorkerThreadPool::SetMaxCpuUsage(int32_t pValue) noexcept { fMaxCpuUsage.store(std::clamp(pValue, 0, 100)); }

void TWorkerThreadPool::SetOnAllWorkItemsDone(TAllWorkItemsFinished pEvent) {
  StoreLocked(fOnAllWorkItemsDone, std::move(pEvent));
}

void TWorkerThreadPool::SetOnNewThread(TNewThreadEvent pEvent) { StoreLocked(fOnNewThread, std::move(pEvent)); }

void TWorkerThreadPool::SetOnDiagnosticLog(TDiagnosticLogEvent pEvent) {
  StoreLocked(fOnDiagnosticLog, std::move(pEvent));
}

// Adds at most one thread, and only if items are queued. With a minimum of 4 and a maximum of 8, a
// pool of 3 grows whatever the CPU load, a pool of 4 grows if the load is below the limit, and
// from 5 on the checks are also throttled.
void TWorkerThreadPool::CheckAddNewWorkerThread() {
  uint64_t now = Now();
  if (now - fLastCheckAddNewWorkerThread.load() < kGrowthThrottleMs && ThreadCount() > GetMinWorkerThreads()) return;
  // A full pool adds no thread: the check is noted as below, without the pool's lock, which every
  // item queued and taken would otherwise meet.
  if (ThreadCount() >= GetMaxRunningThreads()) {
    // Compared before storing, so many calls within one tick only read the shared value and do not
    // pass its cache line around.
    if (fLastCheckAddNewWorkerThread.load(std::memory_order_relaxed) != now) fLastCheckAddNewWorkerThread.store(now);
    return;
  }
  int32_t created = 0;
  {
    std::lock_guard g(fLock);
    auto count = static_cast<int32_t>(fThreads.size());
    // Again under the lock: two checks that passed the test above together must not both add.
    if (now - fLastCheckAddNewWorkerThread.load() < kGrowthThrottleMs && count > GetMinWorkerThreads()) return;
    // Noted after the thread is listed, so whoever is throttled by this check sees its thread.
    struct TNoteCheck {
      std::atomic<uint64_t>& last;
      uint64_t now;
      ~TNoteCheck() { last.store(now); }
    } note{fLastCheckAddNewWorkerThread, now};
    if (count < GetMaxRunningThreads() && QueueLength() > 0 && !fTerminated.load() && !fShuttingDown.load() &&
        (count < GetMinWorkerThreads() || GetCPUUsage() < GetMaxCpuUsage())) {
      auto* thread = new TWorkerThread(this);
      try {
        Add(thread);
        created = static_cast<int32_t>(fThreads.size());
      } catch (...) {
        delete thread; // never started
        // Add has already taken the thread off the list. With other workers present the items will
        // still be run, so the failure matters to the caller only if there are none.
        if (count == 0) throw;
      }
    }
  }
  // Logged after the lock is released, so a slow handler does not hold up the pool.
  if (created > 0)
    if (auto log = LoadLocked(fOnDiagnosticLog)) log(Format("Worker thread created. Total: %d", {created}));
}

// Thread figures are taken together under the lock, queue figures and CPU usage after it, so on a
// busy pool they may differ by a moment.
TThreadPoolDiagnostics TWorkerThreadPool::GetDiagnostics() {
  TThreadPoolDiagnostics d;
  uint64_t now = Now();
  {
    std::lock_guard g(fLock);
    d.TotalThreadCount = static_cast<int32_t>(fThreads.size());
    d.MaxRunningThreads = GetMaxRunningThreads();
    d.MinWorkerThreads = GetMinWorkerThreads();
    d.Paused = GetPaused();
    d.Terminated = fTerminated.load() || fDestryoing.load();
    d.LastWorkItemCompletedTick = fLastWorkItemCompletedTick.load();
    d.LastWorkItemStartedTick = fLastWorkItemStartedTick.load();
    d.PoolCreatedTick = fPoolCreatedTick;
    d.ExhaustionTimeoutMs = GetThreadPoolExhaustionTimeout();
    for (auto it = fThreads.rbegin(); it != fThreads.rend(); ++it) {
      auto* w = dynamic_cast<TWorkerThread*>(*it);
      if (!w) continue;
      if (Ref<IWorkItem> item = w->WorkItem()) {
        ++d.ActiveThreadCount;
        d.ActiveWorkItemClassNames.push_back(WorkItemClassName(item));
      }
    }
  }
  d.IdleThreadCount = d.TotalThreadCount - d.ActiveThreadCount;
  d.QueuedWorkItemCount = QueueLength();
  d.TotalWorkItemsCount = WorkItemsCount();
  d.CurrentCpuUsage = GetCPUUsage();
  // Until a first item has completed, the wait is measured from the pool's creation. With a
  // timeout of 15000, a last completion at 100000 and the time at 118000, a pool with no idle
  // thread and queued items is exhausted for 18000 ms.
  uint64_t reference = d.LastWorkItemCompletedTick != 0 ? d.LastWorkItemCompletedTick : d.PoolCreatedTick;
  d.IsExhausted = d.ExhaustionTimeoutMs != 0 && !d.Paused && !d.Terminated && d.IdleThreadCount == 0 &&
                  d.QueuedWorkItemCount > 0 && d.TotalThreadCount > 0 &&
                  now >= reference + static_cast<uint64_t>(d.ExhaustionTimeoutMs);
  d.ExhaustionDurationMs = d.IsExhausted ? static_cast<int64_t>(now - reference) : 0;
  return d;
}

// Runs without the pool's lock, so it can be asked for every item queued. An ending pool is
// unhealthy; one that is paused, or has detection off, counts as healthy.
bool TWorkerThreadPool::IsHealthy() {
  if (fDestryoing.load() || fTerminated.load()) return false;
  int32_t timeout = GetThreadPoolExhaustionTimeout();
  if (timeout == 0 || GetPaused()) return true;
  int32_t queued = QueueLength();
  // Items counted but not queued are with a worker. With 10 items, 6 of them queued, and 4
  // threads, all 4 are busy and the time decides; with 5 threads one is free and the pool is
  // healthy.
  if (WorkItemsCount() - queued < ThreadCount() || queued == 0) return true;
  uint64_t completed = fLastWorkItemCompletedTick.load();
  uint64_t reference = completed != 0 ? completed : fPoolCreatedTick;
  return Now() < reference + static_cast<uint64_t>(timeout);
}

void TWorkerThreadPool::CheckExhaustion() {
  // The cheap test goes first, as the full diagnostics take the lock and collect names.
  if (GetThreadPoolExhaustionTimeout() == 0 || IsHealthy()) return;
  TThreadPoolDiagnostics d = GetDiagnostics();
  if (!d.IsExhausted) return;
  // Logged, not raised: the item is queued already, and a caller's retry would run it twice.
  uint64_t reference = d.LastWorkItemCompletedTick != 0 ? d.LastWorkItemCompletedTick : d.PoolCreatedTick;
  // The reference tick stands still as long as nothing completes, so a stall is logged once; the
  // next completed item makes a new report possible.
  if (fExhaustionLoggedTick.exchange(reference) == reference) return;
  std::string text = "Thread pool exhaustion detected. " + d.ToString();
  if (auto log = LoadLocked(fOnDiagnosticLog)) log(text);
  DebugOutput(text);
}

// An empty result means the worker should look at its termination state and ask again. The call
// goes from a try at the queue through a short spin to sleeping in slices.
Ref<IWorkItem> TWorkerThreadPool::GetNextWorkItem(TWorkerThread* pThread) {
  if (pThread->CheckTerminated()) return nullptr;
  if (fAllWorkItemsDoneEventCount.load() > 0) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1)); // the all-done callback is running
    return nullptr;
  }
  Ref<IWorkItem> item = fWorkerItemsQueue.TakeNext();
  // A short spin before sleeping: under a stream of small items (a scan's folders), going to
  // sleep and being woken costs more than the item itself.
  for (int spin = 0; !item && spin < kIdleSpins; ++spin) {
    CpuRelax();
    // The count is read without the lock, so spinning workers do not get in the way of those
    // adding items.
    if (fWorkerItemsQueue.Count() > 0) item = fWorkerItemsQueue.TakeNext();
  }
  uint64_t start = Now();
  while (!item) {
    uint64_t now = Now();
    uint64_t maxIdle = GetMaxIdleTime();
    // A clock that has stepped back would make the unsigned difference meaningless, so the worker
    // retires then as well.
    if (now < start || now - start > maxIdle || fEndIdleWorkers.load()) {
      pThread->Terminate(); // idle for too long: this thread retires
      return nullptr;
    }
    // The extra millisecond carries the last slice past the limit: with a maximum of 1200 and 1000
    // already idle, the slice is 201, and at 1201 the test above retires the thread.
    uint64_t slice = std::min(kIdleWaitSliceMs, maxIdle - (now - start) + 1);
    // Queued items end the wait too: a worker woken for an item another took first sleeps again
    // only while nothing is left.
    fNewWorkItemEvent.WaitFor(std::chrono::milliseconds(slice), [this, pThread] {
      return pThread->Terminated() || fWorkerItemsQueue.Count() > 0 || fEndIdleWorkers.load();
    });
    if (pThread->CheckTerminated()) return nullptr;
    item = fWorkerItemsQueue.TakeNext();
  }
  // Taking an item is also a moment to grow: if more are still queued, another thread may be
  // added.
  CheckAddNewWorkerThread();
  return item;
}

void TWorkerThreadPool::WorkItemFinished() {
  if (fWorkItemsCount.fetch_sub(1) == 1) DoAllWorkItemsDone();
}

void TWorkerThreadPool::DoAllWorkItemsDone() {
  TAllWorkItemsFinished callback = LoadLocked(fOnAllWorkItemsDone);
  if (!callback) return;
  // While this count is above zero, GetNextWorkItem hands out nothing, so workers start no new
  // item during the callback. If the pool runs empty again meanwhile, that second call is skipped.
  if (fAllWorkItemsDoneEventCount.fetch_add(1) == 0) {
    try {
      callback(fTerminated.load());
    } catch (...) {
      HandleApplicationException(std::current_exception());
    }
  }
  fAllWorkItemsDoneEventCount.fetch_sub(1);
}

void TWorkerThreadPool::DoThreadStarted(TKivThread* pThread) {
  TNewThreadEvent event = LoadLocked(fOnNewThread);
  if (event) event(this, pThread);
}

void TWorkerThreadPool::DoThreadStopped(TKivThread*) {}

void TWorkerThreadPool::RemoveThread(TKivThread* pThread) {
  // Checked while the leaving thread is still listed, so it still takes up a place under the
  // maximum.
  if (QueueLength() > 0) CheckAddNewWorkerThread();
  TCustomThreadPool::RemoveThread(pThread);
  // The last thread may have left while items came in during a termination.
  if (QueueLength() > 0 && ThreadCount() == 0) CheckAddNewWorkerThread();
}

void TWorkerThreadPool::ThreadAbandoned(TKivThread* pThread) {
  // The pool resets its count after a forced termination; the thread must not count down later.
  if (auto* w = dynamic_cast<TWorkerThread*>(pThread)) w->fItemCounted.store(false);
}

// Returns how many items were cancelled. Running ones are only asked to stop; their workers still
// count them down.
int32_t TWorkerThreadPool::TerminateAllWorkItems() {
  if (WorkItemsCount() == 0) return 0;
  // Makes AddWorkItem cancel newcomers while the queue is being emptied.
  fIsTerminatingAllWorkitems.store(true);
  IWorkItems removed = fWorkerItemsQueue.Clear();
  auto n = static_cast<int32_t>(removed.size());
  for (const auto& item : removed) item->Cancel(); // so that nobody waits for them for ever
  removed.clear();
  // If the removed items were all that was counted, nothing is running and no worker will report
  // the end, so the all-done callback is called here. Otherwise the running items are cancelled
  // and the last worker reports it.
  if (n > 0 && fWorkItemsCount.fetch_sub(n) == n) {
    DoAllWorkItemsDone();
  } else {
    std::lock_guard g(fLock);
    for (TKivThread* t : fThreads)
      if (auto* w = dynamic_cast<TWorkerThread*>(t); w && w->TerminateWorkItem()) ++n;
  }
  fIsTerminatingAllWorkitems.store(false);
  return n;
}

// First asks the threads to end, then cancels the items and wakes the sleepers, and only then
// waits with force. Workers thus have their requests before any time limit starts to run.
void TWorkerThreadPool::TerminateAllThreads(bool pForce) {
  THold hold(this);
  TCustomThreadPool::TerminateAllThreads(false);
  TerminateAllWorkItems();
  fNewWorkItemEvent.Set();
  fNewWorkItemEvent.WakeAll();
  TCustomThreadPool::TerminateAllThreads(pForce);
  if (pForce) {
    IWorkItems removed = fWorkerItemsQueue.Clear();
    for (const auto& item : removed) item->Cancel();
    // Items of abandoned threads are not counted down by anyone, so the rest of the count is
    // dropped here and the callback that would otherwise be missed is made.
    if (fWorkItemsCount.exchange(0) != 0) DoAllWorkItemsDone();
  }
  PumpMainThreadCalls();
}

void TWorkerThreadPool::Destroy() {
  TCustomThreadPool::Destroy();
  // Whatever came in while the threads were ending will not run.
  for (const auto& item : fWorkerItemsQueue.Clear()) item->Cancel();
  fWorkItemsCount.store(0);
  std::lock_guard g(fLock);
  // A thread left behind may keep the pool's memory alive for long. Clearing the callbacks keeps
  // it from calling into an owner that is gone and releases what they captured.
  fOnAllWorkItemsDone = nullptr;
  fOnNewThread = nullptr;
  fOnDiagnosticLog = nullptr;
}

// ---- TWorkerThreadPoolRefCounted ----

TWorkerThreadPoolRefCounted::TWorkerThreadPoolRefCounted(const TWorkerPoolConfig& pWorkerPoolConfig)
    : TWorkerThreadPool(true) {
  // The maximum goes first: a configured minimum above it then raises it. With 4 and 6 both end at
  // 6, while the other order would cut the minimum to 3.
  SetMaxRunningThreads(pWorkerPoolConfig.MaxRunningThreads);
  SetMinWorkerThreads(pWorkerPoolConfig.MinRunningThreads);
  SetMaxCpuUsage(pWorkerPoolConfig.MaxCpuUsage);
  SetPriority(pWorkerPoolConfig.ThreadPriority);
  SetOnAllWorkItemsDone(pWorkerPoolConfig.OnAllWorkItemsFinished);
}

int32_t TWorkerThreadPoolRefCounted::_Release() noexcept {
  int32_t left = fRefCount.fetch_sub(1) - 1;
  // Frees rather than deletes, because threads may still have holds on the memory. The result is a
  // local value, so nothing of the object is read afterwards.
  if (left == 0) Free();
  return left;
}

// ---- TCOMThread ----

TCOMThread::TCOMThread(TProc pExecute, Ref<IInterface> pComObjectToKeepAlive, bool pFreeThreaded, bool pFreeOnTerminate)
    : TThread(true), fComObjectToKeepAlive(std::move(pComObjectToKeepAlive)), fFreeThreaded(pFreeThreaded),
      fExecute(std::move(pExecute)) {
  SetFreeOnTerminate(pFreeOnTerminate);
}

TCOMThread::~TCOMThread() {
  // An owned thread is waited for, as it uses this object until it ends. One that frees itself is
  // not: its own thread would wait for itself.
  if (!FreeOnTerminate()) TerminateAndWait();
}

// The thread may have ended and freed itself by the time this returns, so the result is not a
// pointer to rely on.
TCOMThread* TCOMThread::Run(TProc pExecute, Ref<IInterface> pComObjectToKeepAlive, bool pFreeThreaded) {
  auto* thread = new TCOMThread(std::move(pExecute), std::move(pComObjectToKeepAlive), pFreeThreaded, true);
  try {
    thread->Start();
  } catch (...) {
    // A thread that was not started will not free itself, and as it is marked self-freeing the
    // destructor does not wait for it.
    delete thread;
    throw;
  }
  return thread;
}

void TCOMThread::Execute() {
  (void)fFreeThreaded;
  try {
    if (fExecute) fExecute();
  } catch (...) {
    // Reported here, so an exception from the procedure does not reach the base class.
    HandleApplicationException(std::current_exception());
  }
}

} // namespace kiv
