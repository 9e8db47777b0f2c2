// Small synchronisation tools used everywhere.
#pragma once

#include <atomic>
#include <cstdint>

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
    if (FLock.compare_exchange_strong(expected, kWriter, std::memory_order_acquire, std::memory_order_relaxed))
      return;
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

} // namespace kiv
