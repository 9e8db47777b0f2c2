// Many threads at once on pools, locks, the aggregator and futures; meant to run under
// ThreadSanitizer as well.
#include "lib/concurrency/tests/ThreadingTestSupport.h"

#include "lib/concurrency/Kiv.ThreadUtils.h"

#include <string>
#include <vector>

using namespace kiv;
using namespace kiv::testing;

namespace {
class ThreadingStress : public ThreadingTest {};

// Passes each thread its index from 0 to pCount - 1 and returns only after all have joined, so
// bodies may capture the caller's locals by reference.
void RunThreads(int pCount, const std::function<void(int)>& pBody) {
  std::vector<std::thread> threads;
  for (int i = 0; i < pCount; ++i) threads.emplace_back(pBody, i);
  for (auto& t : threads) t.join();
}
} // namespace

TEST_F(ThreadingStress, ProducersCancelsPausesAndQueriesOnOnePool) {
  TWorkerPoolPtr pool(new TWorkerThreadPool());
  pool->SetMaxRunningThreads(4);
  pool->SetMinWorkerThreads(2);
  std::atomic<int> allDone{0};
  pool->SetOnAllWorkItemsDone([&](bool) { ++allDone; });

  constexpr int kProducers = 4, kItems = 200;
  // Sized up front, and each producer appends only to its own inner vector, so no lock is needed.
  std::vector<std::vector<Ref<TLambdaItem>>> made(kProducers);
  std::atomic<int> ran{0};
  std::atomic<bool> producing{true};
  std::thread observer([&] {
    for (int i = 0; producing; ++i) {
      // Pauses in rounds 1, 5, 9 and so on and resumes in the next one, so items are added and
      // cancelled in both states.
      pool->SetPaused(i % 4 == 1);
      (void)pool->GetDiagnostics();
      (void)pool->ActiveThreadCount();
      (void)pool->ContainsWorkItem<INonInterruptable>();
      std::this_thread::sleep_for(1ms);
    }
    // The loop can end just after a pausing round; without this the remaining items would stay
    // held and the waits below would time out.
    pool->SetPaused(false);
  });
  RunThreads(kProducers, [&](int p) {
    for (int i = 0; i < kItems; ++i) {
      auto item = MakeItem([&](TLambdaItem&) { ++ran; });
      made[p].push_back(item);
      if (i % 10 == 0) pool->AddWorkItems({item}, TPriority::Highest);
      else pool->AddWorkItem(item);
      // The cancel races with the workers: the item may be waiting, running or already finished,
      // so its final status is not checked.
      if (i % 7 == 0) item->Cancel();
    }
  });
  producing = false;
  observer.join();

  int runs = 0;
  for (auto& items : made) {
    for (size_t i = 0; i < items.size(); ++i) {
      ASSERT_TRUE(items[i]->WaitFor(20s));
      if (i % 7 != 0) { // never cancelled: it ran
        EXPECT_EQ(items[i]->GetStatus(), TTaskStatus::Completed);
      }
    }
  }
  // fRuns rises after the lambda has raised ran, so the two totals are compared only once the pool
  // is empty.
  ASSERT_TRUE(WaitUntil([&] { return pool->WorkItemsCount() == 0 && allDone > 0; }));
  for (auto& items : made)
    for (auto& item : items) runs += item->fRuns;
  EXPECT_EQ(runs, ran.load());
  // Indexes 0, 7, ... 196 are cancelled, which is (200 + 6) / 7 = 29 per producer, so at least 4 *
  // 171 = 684 items must have run.
  EXPECT_GE(runs, kProducers * (kItems - (kItems + 6) / 7));
}

TEST_F(ThreadingStress, ReadersNeverSeeAHalfDoneWrite) {
  struct TShared {
    TSlimReaderWriterLock lock;
    // Plain integers on purpose: only the lock keeps the pair equal for readers.
    int64_t a = 0, b = 0;
  } shared;
  std::atomic<int> torn{0};
  constexpr int kWrites = 3000;
  RunThreads(6, [&](int t) {
    for (int i = 0; i < kWrites; ++i) {
      // Threads 0 to 2 write and 3 to 5 read. Every fifth round tries the non-blocking call first
      // and falls back to the blocking lock if that fails.
      if (t < 3) {
        if (i % 5 == 0 && shared.lock.TryBeginWrite()) {
          ++shared.a;
          ++shared.b;
          shared.lock.EndWrite();
          // Skips the blocking path, so each round writes exactly once and the totals come to 3 *
          // 3000 = 9000.
          continue;
        }
        TWriteLock l(shared.lock);
        ++shared.a;
        ++shared.b;
      } else if (i % 5 == 0 && shared.lock.TryBeginRead()) {
        if (shared.a != shared.b) ++torn;
        shared.lock.EndRead();
      } else {
        TReadLock l(shared.lock);
        if (shared.a != shared.b) ++torn;
      }
    }
  });
  EXPECT_EQ(torn, 0);
  EXPECT_EQ(shared.a, 3 * kWrites);
  EXPECT_EQ(shared.b, 3 * kWrites);
}

TEST_F(ThreadingStress, AggregatedRunsNeverOverlapAndServeTheLastRequest) {
  struct TState {
    std::atomic<int> inFlight{0}, overlaps{0}, runs{0};
    std::atomic<int64_t> version{0}, seen{-1};
  };
  auto state = std::make_shared<TState>();
  auto aggregator = Make<TUpdateAggregator>(
      [state] {
        // fetch_add returns the earlier value, so anything but 0 means another run is still
        // inside.
        if (state->inFlight.fetch_add(1) != 0) ++state->overlaps;
        state->seen = state->version.load();
        std::this_thread::sleep_for(1ms);
        ++state->runs;
        state->inFlight.fetch_sub(1);
      },
      true, 5, false);
  RunThreads(4, [&](int) {
    for (int i = 0; i < 400; ++i) {
      // Raised before Execute, so a run started for this request reads at least this version.
      state->version.fetch_add(1);
      aggregator->Execute();
      if (i % 50 == 0) std::this_thread::sleep_for(2ms);
    }
  });
  // Four threads with 400 requests each end at version 1600; seen gets there only if a run starts
  // after the last increment.
  EXPECT_TRUE(WaitUntil([&] { return state->seen == 1600; }));
  EXPECT_EQ(state->overlaps, 0);
  // Fewer runs than requests shows that requests were merged.
  EXPECT_LT(state->runs, 1600);
  aggregator->Dispose();
}

TEST_F(ThreadingStress, FuturesStringsAndTokensFromManyThreads) {
  TThreadSafeString text("start");
  CancellationToken owner;
  std::atomic<int> wrong{0};
  RunThreads(4, [&](int t) {
    for (int i = 0; i < 40; ++i) {
      // The result identifies its request, for example 2007 for thread 2 and round 7, so a value
      // delivered to the wrong future is noticed.
      auto future = TFuture<std::string>::CreateAndQueue([t, i] { return std::to_string(t * 1000 + i); }, owner);
      std::string value;
      TTaskStatus s = future->TryGetValue(20000, value);
      // Only completed futures are compared, since the owner is reset while others are still in
      // flight.
      if (s == TTaskStatus::Completed && value != std::to_string(t * 1000 + i)) ++wrong;
      text.Assign(value);
      (void)static_cast<std::string>(text);
      // Thread 0 alone resets, in rounds 9, 19, 29 and 39.
      if (t == 0 && i % 10 == 9) owner.Reset();
    }
  });
  EXPECT_EQ(wrong, 0);
}

// Readers take the owner's token while another thread resets it: a reader must never hold a token
// that the reset has already freed.
TEST_F(ThreadingStress, TokensReadWhileTheOwnerResetsThem) {
  CancellationToken owner;
  std::atomic<bool> done{false};
  std::atomic<int> resets{0};
  std::thread resetter([&] {
    while (!done.load()) {
      owner.Reset();
      ++resets;
    }
  });
  RunThreads(4, [&](int) {
    for (int i = 0; i < 20000; ++i) {
      // Takes a counted reference of its own, which must keep the token valid for the next call
      // even if the owner is reset in between.
      Ref<ICancellationIndicator> indicator = owner;
      (void)indicator->IsCancellationRequested();
      (void)owner.IsCancellationRequested();
    }
  });
  // Set only after the readers have joined, so resets go on for as long as anyone reads.
  done = true;
  resetter.join();
  EXPECT_GT(resets.load(), 0);
}
