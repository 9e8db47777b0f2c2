/*
 * Hands calls from other threads to the main thread through one process-wide queue behind a mutex.
 * Queue appends and signals, CheckSynchronize takes calls out and runs them, and Synchronize and
 * PumpUntil build on those two. Queued calls and the wake function run with the mutex released, so
 * they may use the queue themselves.
 */
#include "lib/core/Kiv.MainThread.h"

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Exceptions.h"

#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>

namespace kiv {

namespace {
struct QueueState {
  std::mutex lock;
  std::condition_variable ready;
  std::deque<TMainThreadProc> calls;
  std::function<void()> wake;
};
QueueState& MainThreadState() {
  static QueueState* s = new QueueState; // lives to process exit: workers may post during shutdown
  return *s;
}
} // namespace

void TMainThreadQueue::Queue(TMainThreadProc pProc) {
  auto& s = MainThreadState();
  std::function<void()> wake;
  {
    std::lock_guard g(s.lock);
    s.calls.push_back(std::move(pProc));
    wake = s.wake;
  }
  s.ready.notify_all();
  if (wake) wake();
}

void TMainThreadQueue::Synchronize(const TMainThreadProc& pProc) {
  // Waiting here would block the very thread that has to run the queue, so the call runs directly,
  // ahead of calls already queued.
  if (IsMainThread()) {
    pProc();
    return;
  }
  auto done = std::make_shared<std::promise<void>>();
  auto result = done->get_future();
  // Capturing pProc by reference holds because result.get() keeps this frame alive until the call
  // has run. The promise is shared because the waiter may return while set_value is still
  // finishing on the main thread.
  Queue([done, &pProc] {
    try {
      pProc();
      done->set_value();
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  result.get();
}

bool TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds pTimeout) {
  if (!IsMainThread()) throw EInvalidOperation("CheckSynchronize must be called on the main thread.");
  auto& s = MainThreadState();
  bool ran = false;
  {
    std::unique_lock g(s.lock);
    if (s.calls.empty() && pTimeout.count() > 0)
      s.ready.wait_for(g, pTimeout, [&] { return !s.calls.empty(); });
  }
  // Take one call at a time, so a call that pumps again sees the rest in order.
  for (;;) {
    TMainThreadProc call;
    {
      std::lock_guard g(s.lock);
      if (s.calls.empty()) break;
      call = std::move(s.calls.front());
      // Removed before it runs, so a call that throws is not repeated; the exception ends this
      // pump and the later calls stay queued.
      s.calls.pop_front();
    }
    ran = true;
    call();
  }
  return ran;
}

bool TMainThreadQueue::PumpUntil(const std::function<bool()>& pDone, std::chrono::milliseconds pTimeout) {
  auto deadline = std::chrono::steady_clock::now() + pTimeout;
  while (!pDone()) {
    auto now = std::chrono::steady_clock::now();
    if (now >= deadline) return pDone();
    // Slices are at most 10 ms because pDone can turn true without a call being queued: with 25 ms
    // left the wait is 10 ms, with 4 ms left it is 4.
    auto slice = std::min<std::chrono::milliseconds>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now), std::chrono::milliseconds(10));
    CheckSynchronize(slice);
  }
  return true;
}

size_t TMainThreadQueue::PendingCount() {
  auto& s = MainThreadState();
  std::lock_guard g(s.lock);
  return s.calls.size();
}

void TMainThreadQueue::SetWakeMainThread(std::function<void()> pWake) {
  auto& s = MainThreadState();
  std::lock_guard g(s.lock);
  s.wake = std::move(pWake);
}

size_t TMainThreadQueue::Clear() {
  auto& s = MainThreadState();
  // Swapped out under the lock, so the dropped calls and what they captured are destroyed after it
  // is released.
  std::deque<TMainThreadProc> dropped;
  {
    std::lock_guard g(s.lock);
    dropped.swap(s.calls);
  }
  return dropped.size();
}

} // namespace kiv
