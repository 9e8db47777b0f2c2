// Small synchronisation tools used everywhere: the one-word reader/writer lock, a locked string,
// the update aggregator and a few thread utilities.
#pragma once

#include "lib/concurrency/Kiv.Thread.h"
#include "lib/concurrency/Kiv.Threading.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

namespace kiv {

// One 32-bit word: a zero-filled lock is unlocked, so it can sit in every tree node.
// Not re-entrant, no upgrade from shared to exclusive. Waiters sleep on a futex.
class TSlimReaderWriterLock {
public:
  TSlimReaderWriterLock() noexcept = default;
  TSlimReaderWriterLock(const TSlimReaderWriterLock&) = delete;
  TSlimReaderWriterLock& operator=(const TSlimReaderWriterLock&) = delete;

  void BeginRead() noexcept {
    uint32_t s = FLock.load(std::memory_order_relaxed);
    if ((s & (kWriter | kWritersWaiting)) == 0 &&
        FLock.compare_exchange_weak(s, s + kReader, std::memory_order_acquire, std::memory_order_relaxed))
      return;
    SlowBeginRead();
  }
  void EndRead() noexcept {
    uint32_t prev = FLock.fetch_sub(kReader, std::memory_order_release);
    if ((prev & kReaderMask) == kReader && (prev & kWaiters)) Wake();
  }
  void BeginWrite() noexcept {
    uint32_t expected = 0;
    if (FLock.compare_exchange_strong(expected, kWriter, std::memory_order_acquire, std::memory_order_relaxed)) return;
    SlowBeginWrite();
  }
  void EndWrite() noexcept {
    uint32_t prev = FLock.fetch_and(~kWriter, std::memory_order_release);
    if (prev & kWaiters) Wake();
  }
  bool TryBeginRead() noexcept {
    uint32_t s = FLock.load(std::memory_order_relaxed);
    while ((s & (kWriter | kWritersWaiting)) == 0) {
      if (FLock.compare_exchange_weak(s, s + kReader, std::memory_order_acquire, std::memory_order_relaxed))
        return true;
    }
    return false;
  }
  bool TryBeginWrite() noexcept {
    uint32_t s = FLock.load(std::memory_order_relaxed);
    while ((s & (kWriter | kReaderMask)) == 0) {
      if (FLock.compare_exchange_weak(s, s | kWriter, std::memory_order_acquire, std::memory_order_relaxed))
        return true;
    }
    return false;
  }

private:
  // bit 0: writer holds it; bit 1: sleepers present; bit 2: a writer is waiting (readers yield);
  // bits 3..31: reader count.
  static constexpr uint32_t kWriter = 1;
  static constexpr uint32_t kWaiters = 2;
  static constexpr uint32_t kWritersWaiting = 4;
  static constexpr uint32_t kReader = 8;
  static constexpr uint32_t kReaderMask = ~7u;

  void SlowBeginRead() noexcept;
  void SlowBeginWrite() noexcept;
  void Wake() noexcept;

  std::atomic<uint32_t> FLock{0};
};

static_assert(sizeof(TSlimReaderWriterLock) == 4);

// Scoped holders for the two modes.
class TReadLock {
public:
  explicit TReadLock(TSlimReaderWriterLock& l) noexcept : fLock(l) { fLock.BeginRead(); }
  ~TReadLock() { fLock.EndRead(); }
  TReadLock(const TReadLock&) = delete;
  TReadLock& operator=(const TReadLock&) = delete;

private:
  TSlimReaderWriterLock& fLock;
};

class TWriteLock {
public:
  explicit TWriteLock(TSlimReaderWriterLock& l) noexcept : fLock(l) { fLock.BeginWrite(); }
  ~TWriteLock() { fLock.EndWrite(); }
  TWriteLock(const TWriteLock&) = delete;
  TWriteLock& operator=(const TWriteLock&) = delete;

private:
  TSlimReaderWriterLock& fLock;
};

// A string behind a reader/writer lock.
class TThreadSafeString {
public:
  TThreadSafeString() = default;
  TThreadSafeString(std::string pValue) : fValue(std::move(pValue)) {}
  TThreadSafeString(const TThreadSafeString& pOther) : fValue(static_cast<std::string>(pOther)) {}
  TThreadSafeString& operator=(const TThreadSafeString& pOther) {
    if (this != &pOther) Assign(static_cast<std::string>(pOther));
    return *this;
  }

  void Assign(std::string pValue) {
    TWriteLock l(fLock);
    fValue.swap(pValue); // the old text is freed after the lock is released
  }
  operator std::string() const {
    TReadLock l(fLock);
    return fValue;
  }

private:
  mutable TSlimReaderWriterLock fLock;
  std::string fValue;
};

// Callable types other units use as handler types of multicast events.
template <class... TArgs> using TProcedureEvent = std::function<void(TArgs...)>;

// An asynchronous procedure that keeps one reference alive until it has run.
class TProcedureWorkItemWithRef : public TAsyncProcedure {
public:
  TProcedureWorkItemWithRef(TProc pMethod, Ref<IInterface> pKeepAlive);
  static Ref<TProcedureWorkItemWithRef> CreateNoAdd(TProc pMethod, Ref<IInterface> pKeepAlive);
  static Ref<IWorkItem> CreateAndQueue(TProc pMethod, Ref<IInterface> pKeepAlive);

private:
  Ref<IInterface> fRef;
};

// Turns bursts of update requests from any thread into one run of the procedure per interval:
// the first request of a quiet period runs at once, all further ones of the cycle are merged into
// one run after it. Runs never overlap.
class TUpdateAggregator : public TDisposableObject, public virtual ICancellationIndicator {
public:
  TUpdateAggregator(TProc pProcedureToExecute, bool pAsync, uint32_t pUpdateInterval, bool pOneExecutionAtATime);

  // Requests an update; callable from any thread at any rate.
  virtual void Execute();
  // No request starts a cycle afterwards, and pending steps are dropped.
  void Dispose() override;
  bool IsCancellationRequested() override;

private:
  void RunStep();
  void ResetStep();
  // Ends the cycle when the other step is done as well.
  void StepDone(uint8_t pStep);
  void QueueStep(void (TUpdateAggregator::*pStep)(), int32_t pDelay, bool pAsync);

  static constexpr uint8_t kExecuting = 1; // the run of the cycle has not finished yet
  static constexpr uint8_t kResetting = 2; // the interval of the cycle has not ended yet

  std::atomic<int32_t> fUpdateCount{0};
  Ref<ICancellationToken> fCancellationToken;
  uint32_t fUpdateInterval;
  TProc fProcedureToExecute;
  bool fAsync;
  // Both flags in one word, so that exactly one step sees the other one finished.
  std::atomic<uint8_t> fCycle{0};
  bool fOneExecutionAtATime;
};

// ---- Thread utilities ----

enum class TProcessPriorityClass : uint8_t { Idle, BelowNormal, Normal, AboveNormal, High, Realtime };

// Raises EUnknownEnumException for a value outside the enumeration.
TProcessPriorityClass ThreadPriorityToPriorityClass(TThreadPriority pPriority);
// The display text ("Idle" ... "Realtime"); empty for a value outside the enumeration.
std::string ThreadPriorityToString(TThreadPriority pPriority);

// Asks the thread to end and waits up to pTimeoutMs for the variable to be cleared (its
// termination handler does that), pumping main-thread calls on the main thread. A thread that
// does not end is logged, left to end on its own (it then frees itself) and the variable cleared.
void TerminateThreadAndWait(std::atomic<TThread*>& pThread, uint32_t pTimeoutMs);

// Sleeps in 50 ms slices until pMs passed, or until the current thread is asked to end.
void SleepUnlessTerminated(uint32_t pMs);

// On the main thread: whether the application is terminating; elsewhere: whether the current
// thread object was asked to end.
bool IsCurrentThreadTerminated();

} // namespace kiv
