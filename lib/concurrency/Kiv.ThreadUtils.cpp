/*
 * Slow paths of a reader-writer lock that sleeps on a futex, work items that keep an object alive,
 * an aggregator that folds bursts of requests into few runs, and helpers for thread priorities and
 * endings. The aggregator counts requests; the first starts a cycle of a run step and a reset
 * step, and whichever ends last starts another cycle if more requests came meanwhile. The ending
 * helpers work by polling: a thread is asked to stop and must notice it itself.
 */
#include "lib/concurrency/Kiv.ThreadUtils.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.Resources.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <thread>

namespace kiv {

namespace {
// Sleeps only while the word still equals expected, so a release between the caller's load and
// this call is not missed. It can also return early, which is why callers loop and look again.
void FutexWait(std::atomic<uint32_t>& word, uint32_t expected) noexcept {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}
void FutexWakeAll(std::atomic<uint32_t>& word) noexcept {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT_MAX, nullptr, nullptr, 0);
}
} // namespace

void TSlimReaderWriterLock::SlowBeginRead() noexcept {
  for (int spin = 0;; ++spin) {
    uint32_t s = FLock.load(std::memory_order_relaxed);
    // A waiting writer holds new readers back just as an active one does, so a steady stream of
    // readers cannot starve it.
    if ((s & (kWriter | kWritersWaiting)) == 0) {
      if (FLock.compare_exchange_weak(s, s + kReader, std::memory_order_acquire, std::memory_order_relaxed)) return;
      continue;
    }
    if (spin < 64) {
      std::this_thread::yield();
      continue;
    }
    // The bit must be in the word before sleeping; if the exchange fails the word has changed and
    // is looked at afresh.
    if (!(s & kWaiters) && !FLock.compare_exchange_weak(s, s | kWaiters, std::memory_order_relaxed)) continue;
    FutexWait(FLock, s | kWaiters);
  }
}

void TSlimReaderWriterLock::SlowBeginWrite() noexcept {
  for (int spin = 0;; ++spin) {
    uint32_t s = FLock.load(std::memory_order_relaxed);
    if ((s & (kWriter | kReaderMask)) == 0) {
      // Free: take it; keep the waiters bit so sleepers are still woken on release.
      if (FLock.compare_exchange_weak(s, (s & kWaiters) | kWriter, std::memory_order_acquire,
                                      std::memory_order_relaxed))
        return;
      continue;
    }
    if (spin < 64) {
      std::this_thread::yield();
      continue;
    }
    // One bit asks for a wake on release, the other stops new readers from entering.
    uint32_t want = s | kWaiters | kWritersWaiting;
    if (s != want && !FLock.compare_exchange_weak(s, want, std::memory_order_relaxed)) continue;
    FutexWait(FLock, want);
  }
}

void TSlimReaderWriterLock::Wake() noexcept {
  // Clear both wait bits and wake everyone; whoever still has to wait sets them again.
  FLock.fetch_and(~(kWaiters | kWritersWaiting), std::memory_order_relaxed);
  // Must follow the clearing, or a woken reader could be turned back by a stale writer bit.
  FutexWakeAll(FLock);
}

// The item holds pKeepAlive for its own lifetime, so an object that pMethod uses outlives the
// call.
TProcedureWorkItemWithRef::TProcedureWorkItemWithRef(TProc pMethod, Ref<IInterface> pKeepAlive)
    : TAsyncProcedure(std::move(pMethod), nullptr, nullptr), fRef(std::move(pKeepAlive)) {}

Ref<TProcedureWorkItemWithRef> TProcedureWorkItemWithRef::CreateNoAdd(TProc pMethod, Ref<IInterface> pKeepAlive) {
  return Make<TProcedureWorkItemWithRef>(std::move(pMethod), std::move(pKeepAlive));
}

Ref<IWorkItem> TProcedureWorkItemWithRef::CreateAndQueue(TProc pMethod, Ref<IInterface> pKeepAlive) {
  Ref<IWorkItem> item = CreateNoAdd(std::move(pMethod), std::move(pKeepAlive));
  TWorkerPool::GlobalInstance()->AddWorkItem(item, TPriority::Normal);
  return item;
}

TUpdateAggregator::TUpdateAggregator(TProc pProcedureToExecute, bool pAsync, uint32_t pUpdateInterval,
                                     bool pOneExecutionAtATime)
    : fCancellationToken(TCancellationToken::Construct<TCancellationToken>()), fUpdateInterval(pUpdateInterval),
      fProcedureToExecute(std::move(pProcedureToExecute)), fAsync(pAsync), fOneExecutionAtATime(pOneExecutionAtATime) {}

void TUpdateAggregator::Execute() {
  if (fUpdateCount.fetch_add(1) != 0) return; // the running cycle serves this request
  if (IsCancellationRequested()) return;
  // Both bits are set before either step is queued, so a step that ends quickly still sees the
  // other as pending.
  fCycle.store(kExecuting | kResetting);
  QueueStep(&TUpdateAggregator::RunStep, 0, fAsync);
  if (!fOneExecutionAtATime) QueueStep(&TUpdateAggregator::ResetStep, static_cast<int32_t>(fUpdateInterval), true);
}

void TUpdateAggregator::QueueStep(void (TUpdateAggregator::*pStep)(), int32_t pDelay, bool pAsync) {
  Ref<TUpdateAggregator> self(this); // pending steps keep the aggregator alive
  TDelayedProcedure::CreateAndQueue([self, pStep] { ((*self).*pStep)(); }, pDelay, pAsync,
                                    Ref<ICancellationIndicator>(this));
}

void TUpdateAggregator::RunStep() {
  std::exception_ptr failure;
  if (!IsCancellationRequested()) {
    try {
      fProcedureToExecute();
    } catch (...) {
      failure = std::current_exception(); // the cycle still ends, so later requests run again
    }
  }
  // Here the interval counts from the end of the procedure; otherwise the reset was queued with
  // the run and counts from the start of the cycle.
  if (fOneExecutionAtATime) {
    fCycle.fetch_and(static_cast<uint8_t>(~kExecuting));
    QueueStep(&TUpdateAggregator::ResetStep, static_cast<int32_t>(fUpdateInterval), true);
  } else {
    StepDone(kExecuting);
  }
  if (failure) std::rethrow_exception(failure);
}

void TUpdateAggregator::ResetStep() { StepDone(kResetting); }

// Clears the step's bit atomically, so exactly one of two racing steps sees itself as last. With
// three requests during a cycle the count is 4, and they share a single new cycle.
void TUpdateAggregator::StepDone(uint8_t pStep) {
  uint8_t before = fCycle.fetch_and(static_cast<uint8_t>(~pStep));
  if ((before & ~pStep) != 0) return; // the other step is still to come and ends the cycle
  if (fUpdateCount.exchange(0) > 1) Execute();
}

// Pending steps still arrive but skip the procedure; one already running is not interrupted.
void TUpdateAggregator::Dispose() { fCancellationToken->Cancel(); }

bool TUpdateAggregator::IsCancellationRequested() { return fCancellationToken->IsCancellationRequested(); }

// tpLowest and tpLower share a class, so the mapping cannot be reversed.
TProcessPriorityClass ThreadPriorityToPriorityClass(TThreadPriority pPriority) {
  switch (pPriority) {
  case TThreadPriority::tpIdle: return TProcessPriorityClass::Idle;
  case TThreadPriority::tpLowest:
  case TThreadPriority::tpLower: return TProcessPriorityClass::BelowNormal;
  case TThreadPriority::tpNormal: return TProcessPriorityClass::Normal;
  case TThreadPriority::tpHigher: return TProcessPriorityClass::AboveNormal;
  case TThreadPriority::tpHighest: return TProcessPriorityClass::High;
  case TThreadPriority::tpTimeCritical: return TProcessPriorityClass::Realtime;
  }
  throw EUnknownEnumException::Create(pPriority);
}

// The nice values shown must match those NiceValue in Kiv.Thread.cpp applies. A value outside the
// enumeration gives an empty string.
std::string ThreadPriorityToString(TThreadPriority pPriority) {
  switch (pPriority) {
  case TThreadPriority::tpIdle: return LoadResString("Idle (nice 19)");
  case TThreadPriority::tpLowest: return LoadResString("Low (nice 10)");
  case TThreadPriority::tpLower: return LoadResString("Lower (nice 5)");
  case TThreadPriority::tpNormal: return LoadResString("Normal (nice 0)");
  case TThreadPriority::tpHigher: return LoadResString("Higher (nice -5)");
  case TThreadPriority::tpHighest: return LoadResString("High (nice -10)");
  case TThreadPriority::tpTimeCritical: return LoadResString("Highest (nice -20)");
  }
  return {};
}

// Takes a null pThread as the sign that the thread has ended, so its owner must clear it then.
void TerminateThreadAndWait(std::atomic<TThread*>& pThread, uint32_t pTimeoutMs) {
  TThread* thread = pThread.load();
  if (!thread) return;
  thread->Terminate();
  uint32_t start = GetTickCount();
  // Unsigned subtraction survives the tick wrap: from 4294967290 to 10 gives 16 ms.
  while (GetTickCount() - start < pTimeoutMs) {
    if (!pThread.load()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    // The ending thread may be waiting for the main thread to run its OnTerminate.
    if (IsMainThread()) TMainThreadQueue::CheckSynchronize();
  }
  // The exchange decides who has the pointer: null means the thread ended at the last moment.
  thread = pThread.exchange(nullptr);
  if (!thread) return;
  // It cannot be stopped from outside without corrupting what it holds; it frees itself once it ends.
  DebugOutput(Format("Thread %s did not end within %d ms; left to the end of the program. Thread ID: %d",
                     {thread->ClassName(), pTimeoutMs, thread->ThreadID()}));
  try {
    thread->Abandon();
  } catch (...) {}
}

bool IsCurrentThreadTerminated() {
  if (IsMainThread()) return IsApplicationTerminated();
  TThread* current = TThread::CurrentThread();
  // Threads not started through TThread have no object and count as not terminated.
  return current && current->Terminated();
}

// Sleeps in slices of 50 ms, so 120 takes about 150 and even 0 takes one slice.
void SleepUnlessTerminated(uint32_t pMs) {
  uint64_t start = GetTickCount64();
  do {
    if (IsCurrentThreadTerminated() || IsApplicationTerminated()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  } while (GetTickCount64() - start < pMs);
}

} // namespace kiv
