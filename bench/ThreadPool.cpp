// The worker pool against a plain pool of std::threads, and the one-word reader/writer lock
// against pthread_rwlock.
#include "lib/concurrency/ThreadPool.h"
#include "lib/concurrency/Kiv.ThreadUtils.h"

#include <benchmark/benchmark.h>
#include <pthread.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

using namespace kiv;

namespace {

// Both sides of each comparison get the same load. The pool benchmarks queue range(0) tiny jobs
// that raise a shared atomic, then wait in WaitForCount, so an iteration spans queueing, hand-over
// and running. The lock benchmarks have their threads meet on one lock and one value at namespace
// scope. kThreads sizes both pools and the larger lock runs.
constexpr int kThreads = 4;

class TCountingItem : public TBasicWorkItem {
public:
  explicit TCountingItem(std::atomic<int>* pDone) : fDone(pDone) { fFireOnWorkDoneSynchronized = false; }
  void DoWork() override {
    benchmark::DoNotOptimize(fDone);
    fDone->fetch_add(1, std::memory_order_relaxed);
  }

private:
  // Borrowed, not owned: the counter lives on the benchmark's stack and must outlast DoWork.
  std::atomic<int>* fDone;
};

// The baseline: a fixed set of threads around one locked queue of callables.
class TPlainPool {
public:
  explicit TPlainPool(int pThreads) {
    // Threads start in the constructor's body, when every member is initialised, even fStop, which
    // is declared after fThreads.
    for (int i = 0; i < pThreads; ++i) fThreads.emplace_back([this] { Loop(); });
  }
  ~TPlainPool() {
    {
      // Set under the lock, so a worker that has just found fStop false cannot miss the wake-up
      // before it sleeps.
      std::lock_guard g(fLock);
      fStop = true;
    }
    fReady.notify_all();
    for (auto& t : fThreads) t.join();
  }
  void Add(std::function<void()> pWork) {
    {
      std::lock_guard g(fLock);
      fQueue.push_back(std::move(pWork));
    }
    fReady.notify_one();
  }

private:
  void Loop() {
    for (;;) {
      std::function<void()> work;
      {
        std::unique_lock g(fLock);
        fReady.wait(g, [&] { return fStop || !fQueue.empty(); });
        // Empty here means fStop is set; while work remains, the workers go on draining the queue
        // after the stop.
        if (fQueue.empty()) return;
        work = std::move(fQueue.front());
        fQueue.pop_front();
      }
      // Runs outside the lock, so the other workers can take work meanwhile.
      work();
    }
  }
  std::mutex fLock;
  std::condition_variable fReady;
  std::deque<std::function<void()>> fQueue;
  std::vector<std::thread> fThreads;
  bool fStop = false;
};

// Relaxed order is enough, as the count publishes no other data. The fetch_add is a job's last use
// of the counter, so the caller may let it go out of scope on return.
void WaitForCount(const std::atomic<int>& pDone, int pCount) {
  while (pDone.load(std::memory_order_relaxed) < pCount) std::this_thread::yield();
}

void BM_WorkerPool(benchmark::State& state) {
  auto* pool = new TWorkerThreadPool();
  pool->SetMaxRunningThreads(kThreads);
  pool->SetMinWorkerThreads(kThreads);
  const auto items = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::atomic<int> done{0};
    for (int i = 0; i < items; ++i) pool->AddWorkItem(Make<TCountingItem>(&done));
    WaitForCount(done, items);
  }
  state.SetItemsProcessed(state.iterations() * items);
  pool->Free();
}
// Real time, because the jobs run on the pool's threads and the calling thread's CPU time would
// leave them out.
BENCHMARK(BM_WorkerPool)->Arg(1000)->UseRealTime();

void BM_PlainThreadPool(benchmark::State& state) {
  TPlainPool pool(kThreads);
  const auto items = static_cast<int>(state.range(0));
  for (auto _ : state) {
    std::atomic<int> done{0};
    for (int i = 0; i < items; ++i) pool.Add([&done] { done.fetch_add(1, std::memory_order_relaxed); });
    WaitForCount(done, items);
  }
  state.SetItemsProcessed(state.iterations() * items);
}
BENCHMARK(BM_PlainThreadPool)->Arg(1000)->UseRealTime();

// Readers with one write in every range(0) operations.
TSlimReaderWriterLock gSlimLock;
pthread_rwlock_t gPosixLock = PTHREAD_RWLOCK_INITIALIZER;
int64_t gSlimValue = 0, gPosixValue = 0;

void BM_SlimReaderWriterLock(benchmark::State& state) {
  const int64_t writeEvery = state.range(0);
  int64_t n = 0;
  for (auto _ : state) {
    // n is local, so each thread counts its own operations: with writeEvery 10, operations 1 to 9
    // read and the 10th writes.
    if (++n % writeEvery == 0) {
      TWriteLock l(gSlimLock);
      ++gSlimValue;
    } else {
      TReadLock l(gSlimLock);
      benchmark::DoNotOptimize(gSlimValue);
    }
  }
}
// One thread shows the bare cost of the lock, kThreads the cost under contention.
BENCHMARK(BM_SlimReaderWriterLock)->Arg(1000)->Arg(10)->Threads(1)->Threads(kThreads)->UseRealTime();

void BM_PosixReaderWriterLock(benchmark::State& state) {
  const int64_t writeEvery = state.range(0);
  int64_t n = 0;
  for (auto _ : state) {
    if (++n % writeEvery == 0) {
      pthread_rwlock_wrlock(&gPosixLock);
      ++gPosixValue;
      pthread_rwlock_unlock(&gPosixLock);
    } else {
      pthread_rwlock_rdlock(&gPosixLock);
      benchmark::DoNotOptimize(gPosixValue);
      pthread_rwlock_unlock(&gPosixLock);
    }
  }
}
BENCHMARK(BM_PosixReaderWriterLock)->Arg(1000)->Arg(10)->Threads(1)->Threads(kThreads)->UseRealTime();

} // namespace

BENCHMARK_MAIN();
