// Shared pieces of the thread-engine tests: a gate, a work item made of a lambda, pool holders
// and a fixture that keeps the main-thread queue and process-wide settings clean.
#pragma once

#include "lib/core/Kiv.MainThread.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "lib/concurrency/ThreadPool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>

namespace kiv::testing {

using namespace std::chrono_literals;

// A latch that blocked work waits on; shared so late threads never see it freed.
class TGate {
public:
  void Open() {
    {
      std::lock_guard g(fLock);
      fOpen = true;
    }
    fChanged.notify_all();
  }
  bool Wait(std::chrono::milliseconds pTimeout = 10s) {
    std::unique_lock g(fLock);
    return fChanged.wait_for(g, pTimeout, [&] { return fOpen; });
  }

private:
  std::mutex fLock;
  std::condition_variable fChanged;
  bool fOpen = false;
};
using TGatePtr = std::shared_ptr<TGate>;
inline TGatePtr MakeGate() { return std::make_shared<TGate>(); }

// Polls pDone for up to pTimeout, pumping the main-thread queue meanwhile.
inline bool WaitUntil(const std::function<bool()>& pDone, std::chrono::milliseconds pTimeout = 10s) {
  if (IsMainThread()) return TMainThreadQueue::PumpUntil(pDone, pTimeout);
  auto deadline = std::chrono::steady_clock::now() + pTimeout;
  while (!pDone()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(1ms);
  }
  return true;
}

// A work item whose work is a lambda; it finishes on the worker unless told otherwise.
class TLambdaItem : public TBasicWorkItem {
public:
  using TWork = std::function<void(TLambdaItem&)>;
  explicit TLambdaItem(TWork pWork, Ref<ICancellationIndicator> pToken = nullptr, TWorkDoneEvent pDone = nullptr)
      : TBasicWorkItem(std::move(pToken), std::move(pDone)), fWork(std::move(pWork)) {
    fFireOnWorkDoneSynchronized = false;
  }
  void DoWork() override {
    fStarted = true;
    if (fWork) fWork(*this);
    ++fRuns;
  }

  std::atomic<bool> fStarted{false};
  std::atomic<int> fRuns{0};

private:
  TWork fWork;
};

inline Ref<TLambdaItem> MakeItem(TLambdaItem::TWork pWork, Ref<ICancellationIndicator> pToken = nullptr) {
  return Make<TLambdaItem>(std::move(pWork), std::move(pToken));
}

// An item that runs until the gate opens.
inline Ref<TLambdaItem> MakeBlocker(const TGatePtr& pGate) {
  return MakeItem([pGate](TLambdaItem&) { pGate->Wait(); });
}

// Occupies one thread of the pool until the gate opens; returns once the item runs.
inline Ref<TLambdaItem> StartBlocker(TWorkerThreadPool& pPool, const TGatePtr& pGate) {
  auto blocker = MakeBlocker(pGate);
  pPool.AddWorkItem(blocker);
  EXPECT_TRUE(WaitUntil([&] { return blocker->fStarted.load(); }));
  return blocker;
}

struct TPoolFree {
  void operator()(TCustomThreadPool* p) const noexcept { p->Free(); }
};
using TWorkerPoolPtr = std::unique_ptr<TWorkerThreadPool, TPoolFree>;

// A manual clock for a pool's growth, idle and exhaustion decisions.
struct TManualClock {
  std::shared_ptr<std::atomic<uint64_t>> fNow = std::make_shared<std::atomic<uint64_t>>(100000);
  TTickSource Source() const {
    auto now = fNow;
    return [now] { return now->load(); };
  }
  void Advance(uint64_t pMs) const { fNow->fetch_add(pMs); }
};

// Processor times that read as a constant use of pBusyPercent.
inline TSystemTimesReader ConstantLoad(int pBusyPercent) {
  auto state = std::make_shared<TSystemTimes>();
  auto lock = std::make_shared<std::mutex>();
  return [state, lock, pBusyPercent](TSystemTimes& t) {
    std::lock_guard g(*lock);
    state->Idle += static_cast<uint64_t>(100 - pBusyPercent);
    state->Total += 100;
    t = *state;
    return true;
  };
}

// Failures provoked on purpose are counted instead of printed. The count is shared: a worker
// reports after it let the waiters go, so a report may come in after the test has moved on.
struct TQuietExceptions {
  TQuietExceptions() {
    SetApplicationExceptionHandler([count = fHandled](std::exception_ptr) { ++*count; });
  }
  ~TQuietExceptions() { SetApplicationExceptionHandler(nullptr); }
  int Handled() const { return fHandled->load(); }
  // Waits for the reports to arrive.
  bool WaitForHandled(int pCount) const {
    return WaitUntil([this, pCount] { return Handled() >= pCount; });
  }
  std::shared_ptr<std::atomic<int>> fHandled = std::make_shared<std::atomic<int>>(0);
};

// Leaves no main-thread calls and no process-wide settings behind.
class ThreadingTest : public ::testing::Test {
protected:
  void TearDown() override {
    TMainThreadQueue::CheckSynchronize();
    TWorkerThreadPool::SetSystemTimesReader(nullptr);
    SetThreadPoolExhaustionTimeout(0);
  }

  // A pool with a manual clock and a quiet machine, so its growth depends on the test only.
  TWorkerPoolPtr NewPool(int32_t pMaxThreads) {
    TWorkerThreadPool::SetSystemTimesReader(ConstantLoad(10));
    TWorkerPoolPtr pool(new TWorkerThreadPool());
    pool->SetTickSource(fClock.Source());
    pool->SetMaxRunningThreads(pMaxThreads);
    return pool;
  }

  TManualClock fClock;
};

} // namespace kiv::testing
