#include "Kiv.ThreadUtils.h"

#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <climits>
#include <thread>

namespace kiv {

namespace {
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
    if ((s & (kWriter | kWritersWaiting)) == 0) {
      if (FLock.compare_exchange_weak(s, s + kReader, std::memory_order_acquire, std::memory_order_relaxed)) return;
      continue;
    }
    if (spin < 64) {
      std::this_thread::yield();
      continue;
    }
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
    uint32_t want = s | kWaiters | kWritersWaiting;
    if (s != want && !FLock.compare_exchange_weak(s, want, std::memory_order_relaxed)) continue;
    FutexWait(FLock, want);
  }
}

void TSlimReaderWriterLock::Wake() noexcept {
  // Clear both wait bits and wake everyone; whoever still has to wait sets them again.
  FLock.fetch_and(~(kWaiters | kWritersWaiting), std::memory_order_relaxed);
  FutexWakeAll(FLock);
}

} // namespace kiv
