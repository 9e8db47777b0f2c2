/*
 * Exercises the update aggregator, the reader-writer lock, the thread-ending helpers, a thread
 * pool and RunOnThreads with running threads and short delays. The test body acts as the main
 * thread: runs meant for it wait in TMainThreadQueue until the body pumps, which WaitUntil does
 * while it polls its condition. Gates hold a worker at a known point, so that checks made before
 * Open() find it still busy. Counters and flags are often held by a shared_ptr captured by value,
 * so a late run still has valid memory once a failed ASSERT has left the test.
 */
#include "lib/concurrency/tests/ThreadingTestSupport.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/concurrency/Kiv.ParallelWork.h"
#include "lib/concurrency/Kiv.ThreadUtils.h"

#include <sched.h>

#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

using namespace kiv;
using namespace kiv::testing;

namespace {

class ThreadingUtils : public ThreadingTest {};

// onMain counts those runs in count that took place on the main thread. Both are atomic because a
// run and the check of it can be on different threads.
struct TRuns {
  std::atomic<int> count{0};
  std::atomic<int> onMain{0};
};

// A thread that runs a lambda; it ends when the lambda returns.
class TLambdaThread : public TThread {
public:
  // fBody is initialised after the base, so the thread must not run yet; it waits for an explicit
  // Start(), which also leaves time to set OnTerminate and the like.
  explicit TLambdaThread(std::function<void(TLambdaThread&)> pBody) : TThread(true), fBody(std::move(pBody)) {}
  ~TLambdaThread() override {
    // The thread has to end before fBody is destroyed, and the base destructor would come too late
    // for that. A thread that frees itself is skipped, since it would wait for its own end.
    if (!FreeOnTerminate()) TerminateAndWait();
  }

protected:
  void Execute() override { fBody(*this); }

private:
  std::function<void(TLambdaThread&)> fBody;
};

} // namespace

TEST_F(ThreadingUtils, ABurstWithinOneIntervalGivesTwoRuns) {
  auto runs = std::make_shared<TRuns>();
  auto aggregator = Make<TUpdateAggregator>(
      [runs] {
        ++runs->count;
        if (IsMainThread()) ++runs->onMain;
      },
      false, 20, false);
  // Requests from another thread; nothing runs before the main thread pumps.
  std::thread([&] {
    // The join puts all 1000 requests before the first pump, so the count is still 0 below and the
    // burst must then cost two runs, not 1000.
    for (int i = 0; i < 1000; ++i) aggregator->Execute();
  }).join();
  EXPECT_EQ(runs->count, 0);
  ASSERT_TRUE(WaitUntil([&] { return runs->count == 2; }));
  TMainThreadQueue::PumpUntil([] { return false; }, 150ms); // several intervals: no third run
  EXPECT_EQ(runs->count, 2);
  EXPECT_EQ(runs->onMain, 2);

  // A request after the cycle ended runs at once again.
  aggregator->Execute();
  EXPECT_TRUE(WaitUntil([&] { return runs->count == 3; }));
  aggregator->Dispose();
}

TEST_F(ThreadingUtils, AfterDisposeNothingRunsAnyMore) {
  auto runs = std::make_shared<TRuns>();
  auto aggregator = Make<TUpdateAggregator>([runs] { ++runs->count; }, false, 20, true);
  aggregator->Execute(); // its run is queued for the main thread ...
  // Polls without pumping, because a pump would run the very call that Dispose has to drop. The
  // loop gives up after 10000 waits of 1 ms, and the assertion below then fails.
  for (int i = 0; i < 10000 && TMainThreadQueue::PendingCount() == 0; ++i) std::this_thread::sleep_for(1ms);
  ASSERT_GT(TMainThreadQueue::PendingCount(), 0u);
  aggregator->Dispose(); // ... and dropped
  EXPECT_TRUE(aggregator->IsCancellationRequested());
  aggregator->Execute();
  // Five intervals of 20 ms give a stray run, from before or after Dispose, the time to show up.
  TMainThreadQueue::PumpUntil([] { return false; }, 100ms);
  EXPECT_EQ(runs->count, 0);
}

TEST_F(ThreadingUtils, AnAggregatorWhoseProcedureRaisedKeepsWorking) {
  for (bool async : {false, true}) {
    // Created anew for each mode, so that Handled() counts the exceptions of this round alone.
    TQuietExceptions quiet;
    auto runs = std::make_shared<TRuns>();
    auto aggregator = Make<TUpdateAggregator>(
        [runs] {
          if (++runs->count == 1) throw EInvalidOperation("update failed");
        },
        async, 10, true);
    aggregator->Execute();
    int raised = 0;
    auto deadline = std::chrono::steady_clock::now() + 10s;
    // Pumps by hand because the exception of a main-thread run leaves CheckSynchronize and has to
    // be counted here. In that mode the count and the throw happen inside one call, so raised is
    // up to date when the loop ends.
    while (runs->count == 0 && std::chrono::steady_clock::now() < deadline) {
      try {
        TMainThreadQueue::CheckSynchronize(10ms);
      } catch (const EInvalidOperation&) {
        ++raised; // a main-thread run raises in the pumping caller
      }
    }
    ASSERT_EQ(runs->count, 1);
    aggregator->Execute();
    EXPECT_TRUE(WaitUntil([&] { return runs->count == 2; })) << "async " << async;
    // An asynchronous run raises its count before it throws, so the handler may not have been
    // reached yet when the second run is seen.
    if (async) {
      EXPECT_TRUE(quiet.WaitForHandled(1));
    }
    // The failure surfaces once, in one place: 1 + 0 for a main-thread run, 0 + 1 for an
    // asynchronous one.
    EXPECT_EQ(raised + quiet.Handled(), 1) << "async " << async;
    aggregator->Dispose();
  }
}

TEST_F(ThreadingUtils, OneExecutionAtATimeKeepsTheIntervalBetweenRuns) {
  struct TTimes {
    std::mutex lock;
    std::vector<uint64_t> starts, ends;
  };
  auto times = std::make_shared<TTimes>();
  auto aggregator = Make<TUpdateAggregator>(
      [times] {
        {
          // The lock is released before the sleep, so that the polling test can see the start
          // while the run is still going on.
          std::lock_guard g(times->lock);
          times->starts.push_back(GetTickCount64());
        }
        std::this_thread::sleep_for(60ms); // longer than the interval
        std::lock_guard g(times->lock);
        times->ends.push_back(GetTickCount64());
      },
      true, 40, true);
  aggregator->Execute();
  // Waits for the first start, so that the next request falls into the 60 ms of that run and has
  // to be held back.
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard g(times->lock);
    return !times->starts.empty();
  }));
  aggregator->Execute(); // during the run
  ASSERT_TRUE(WaitUntil([&] {
    std::lock_guard g(times->lock);
    return times->starts.size() == 2;
  }));
  std::lock_guard g(times->lock);
  // The second run has noted its start and is still in its sleep, so one end is on record.
  ASSERT_EQ(times->ends.size(), 1u);
  // The interval counts from the end of a run: one that starts at 0 and ends at 60 allows the next
  // at 100, not at 40.
  EXPECT_GE(times->starts[1], times->ends[0] + 40);
  aggregator->Dispose();
}

TEST_F(ThreadingUtils, TryBeginFailsAtOnceWhileTheOtherModeIsHeld) {
  TSlimReaderWriterLock lock;
  auto gate = MakeGate();
  std::atomic<bool> held{false};
  std::thread reader([&] {
    TReadLock l(lock);
    held = true;
    gate->Wait();
  });
  // Without this wait the write attempt could come before the reader has the lock, and succeed.
  ASSERT_TRUE(WaitUntil([&] { return held.load(); }));
  EXPECT_FALSE(lock.TryBeginWrite());
  EXPECT_TRUE(lock.TryBeginRead()); // shared holders share
  // Gives back the shared hold just taken; left in place, it would make the later TryBeginWrite
  // fail.
  lock.EndRead();
  gate->Open();
  // Opening the gate only lets the reader go on; the join ensures that its TReadLock has been
  // released.
  reader.join();
  ASSERT_TRUE(lock.TryBeginWrite());
  EXPECT_FALSE(lock.TryBeginRead());
  // Exclusive mode is not recursive: even the thread that holds it gets false instead of a second
  // hold.
  EXPECT_FALSE(lock.TryBeginWrite());
  lock.EndWrite();
}

TEST_F(ThreadingUtils, ThreadSafeStringCopiesInAndOut) {
  TThreadSafeString s("first");
  TThreadSafeString copy = s;
  // copy has its own text, so this assignment must not reach it.
  s.Assign("second");
  EXPECT_EQ(static_cast<std::string>(s), "second");
  EXPECT_EQ(static_cast<std::string>(copy), "first");
  copy = s;
  EXPECT_EQ(static_cast<std::string>(copy), "second");
}

// Two priorities share BelowNormal, so a class cannot be turned back into the priority it came
// from.
TEST_F(ThreadingUtils, PriorityNamesAndClasses) {
  struct Case {
    TThreadPriority priority;
    const char* text;
    TProcessPriorityClass priorityClass;
  } cases[] = {
      {TThreadPriority::tpIdle, "Idle (nice 19)", TProcessPriorityClass::Idle},
      {TThreadPriority::tpLowest, "Low (nice 10)", TProcessPriorityClass::BelowNormal},
      {TThreadPriority::tpLower, "Lower (nice 5)", TProcessPriorityClass::BelowNormal},
      {TThreadPriority::tpNormal, "Normal (nice 0)", TProcessPriorityClass::Normal},
      {TThreadPriority::tpHigher, "Higher (nice -5)", TProcessPriorityClass::AboveNormal},
      {TThreadPriority::tpHighest, "High (nice -10)", TProcessPriorityClass::High},
      {TThreadPriority::tpTimeCritical, "Highest (nice -20)", TProcessPriorityClass::Realtime},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ThreadPriorityToString(c.priority), c.text);
    EXPECT_EQ(ThreadPriorityToPriorityClass(c.priority), c.priorityClass) << c.text;
  }
  // A value outside the table is treated in two ways: the name is empty, while the class lookup
  // throws and reports the number.
  auto bad = static_cast<TThreadPriority>(9);
  EXPECT_EQ(ThreadPriorityToString(bad), "");
  try {
    ThreadPriorityToPriorityClass(bad);
    ADD_FAILURE() << "no exception";
  } catch (const EUnknownEnumException& e) {
    EXPECT_EQ(e.Message(), "Unexpected flag found for enum type TThreadPriority: 9");
  }
}

// Covers a thread that heeds Terminated() and one that blocks past the limit of 100. The caller's
// variable must be null after the call in both cases.
TEST_F(ThreadingUtils, TerminateThreadAndWaitEndsOrGivesUpTheThread) {
  for (bool stubborn : {false, true}) {
    std::atomic<TThread*> variable{nullptr};
    auto gate = MakeGate();
    auto ended = std::make_shared<std::atomic<bool>>(false);
    auto started = std::make_shared<std::atomic<bool>>(false);
    auto* thread = new TLambdaThread([gate, started, stubborn](TLambdaThread& self) {
      *started = true;
      if (stubborn) gate->Wait(); // ignores the request
      else
        while (!self.Terminated()) std::this_thread::sleep_for(1ms);
    });
    thread->OnTerminate = [&variable, ended](TThread*) {
      variable = nullptr;
      *ended = true;
    };
    thread->SetFreeOnTerminate(true);
    // Set before Start(), because a self-freeing thread may be gone at any time once it runs; from
    // then on the test reaches it through variable alone.
    variable = thread;
    thread->Start();
    ASSERT_TRUE(WaitUntil([&] { return started->load(); }));
    TerminateThreadAndWait(variable, 100);
    // In the stubborn round the gate is still shut, so OnTerminate cannot have cleared variable;
    // TerminateThreadAndWait did it when it gave up.
    EXPECT_EQ(variable.load(), nullptr) << stubborn;
    gate->Open();
    // The given-up thread still ends by itself (and then frees itself).
    EXPECT_TRUE(WaitUntil([&] { return ended->load(); })) << stubborn;
  }
  std::atomic<TThread*> none{nullptr};
  TerminateThreadAndWait(none, 100); // nothing to do
}

TEST_F(ThreadingUtils, SleepUnlessTerminatedReturnsEarlyOnRequest) {
  auto done = std::make_shared<std::atomic<bool>>(false);
  auto started = std::make_shared<std::atomic<bool>>(false);
  TLambdaThread sleeper([done, started](TLambdaThread&) {
    EXPECT_FALSE(IsCurrentThreadTerminated());
    *started = true;
    SleepUnlessTerminated(60000);
    *done = true;
  });
  sleeper.Start();
  ASSERT_TRUE(WaitUntil([&] { return started->load(); }));
  sleeper.Terminate();
  // 5 s is far below the 60000 ms asked for, so success here means that the sleep was cut short.
  EXPECT_TRUE(sleeper.WaitFor(5s));
  EXPECT_TRUE(*done);

  SetApplicationTerminated(true);
  EXPECT_TRUE(IsCurrentThreadTerminated()); // the main thread follows the application
  SleepUnlessTerminated(60000);
  // The flag is shared by the whole application and would make later tests see a termination
  // request.
  SetApplicationTerminated(false);
  EXPECT_FALSE(IsCurrentThreadTerminated());
}

TEST_F(ThreadingUtils, BackgroundModeUsesIdleScheduling) {
  // sched_getscheduler returns -1 on failure, so neither a failed query nor a missing one can pass
  // as SCHED_IDLE.
  int policy = -1;
  // Uses a thread of its own, because the mode applies to the calling thread and the test's main
  // thread should keep its scheduling.
  std::thread([&] {
    SetCurrentThreadBackgroundMode(true);
    policy = sched_getscheduler(0);
  }).join();
  EXPECT_EQ(policy, SCHED_IDLE);
}

TEST_F(ThreadingUtils, COMThreadKeepsItsObjectUntilItEnded) {
  // Reports its own destruction through a flag that outlives it, as the flag is read after the
  // object is gone.
  struct TWatched : TInterfacedObject {
    explicit TWatched(std::shared_ptr<std::atomic<bool>> pGone) : fGone(std::move(pGone)) {}
    ~TWatched() override { *fGone = true; }
    std::shared_ptr<std::atomic<bool>> fGone;
  };
  TQuietExceptions quiet;
  auto gone = std::make_shared<std::atomic<bool>>(false);
  auto gate = MakeGate();
  TCOMThread::Run(
      [gate] {
        gate->Wait();
        throw EInvalidOperation("handled by the application");
      },
      Make<TWatched>(gone), false);
  std::this_thread::sleep_for(10ms);
  EXPECT_FALSE(*gone);
  gate->Open();
  EXPECT_TRUE(WaitUntil([&] { return gone->load(); }));
  EXPECT_TRUE(quiet.WaitForHandled(1));
}

TEST_F(ThreadingUtils, PlainPoolStartsWaitingThreadsAsOthersEnd) {
  auto* pool = new TThreadPool();
  // With one slot, the first thread occupies the pool until the gate opens, and the second can
  // start only after the first has ended.
  pool->SetMaxRunningThreads(1);
  std::atomic<int> ended{0};
  std::atomic<bool> allEnded{false};
  pool->SetOnThreadTerminated([&](TCustomThreadPool*, TKivThread*) {
    EXPECT_TRUE(IsMainThread());
    ++ended;
  });
  pool->SetOnAllThreadsTerminated([&](TCustomThreadPool*) { allEnded = true; });
  auto gate = MakeGate();
  auto secondRan = std::make_shared<std::atomic<bool>>(false);
  class TBody : public TKivThread {
  public:
    explicit TBody(std::function<void()> p) : fBody(std::move(p)) {}
    void Execute() override { fBody(); }
    std::function<void()> fBody;
  };
  auto* first = new TBody([gate] { gate->Wait(); });
  auto* second = new TBody([secondRan] { *secondRan = true; });
  pool->Add(first);
  pool->Add(second);
  // first and second are looked at only while the gate is shut, before either thread can end.
  EXPECT_FALSE(first->Suspended());
  EXPECT_TRUE(second->Suspended()); // beyond the maximum
  gate->Open();
  EXPECT_TRUE(WaitUntil([&] { return allEnded.load(); }));
  EXPECT_TRUE(*secondRan);
  EXPECT_EQ(ended, 2);
  pool->Free();
}

// The work runs once on each thread, the caller's among them, and all runs have ended on return;
// a run's exception reaches the caller after the others ended.
TEST_F(ThreadingUtils, RunOnThreadsRunsTheWorkOnceOnEachThreadAndReportsAFailure) {
  for (unsigned threads : {1u, 4u}) {
    std::mutex lock;
    std::set<std::thread::id> ran;
    std::atomic<int> runs{0};
    RunOnThreads(threads, [&] {
      std::lock_guard<std::mutex> guard(lock);
      ran.insert(std::this_thread::get_id());
      ++runs;
    });
    EXPECT_EQ(runs.load(), static_cast<int>(threads));
    // As many distinct ids as runs means that no thread did the work twice. With 1 the caller is
    // the only one.
    EXPECT_EQ(ran.size(), threads);
    EXPECT_TRUE(ran.count(std::this_thread::get_id()));
  }
  std::atomic<int> ended{0};
  const std::thread::id caller = std::this_thread::get_id();
  try {
    RunOnThreads(3, [&] {
      ++ended;
      // The caller's own run succeeds, so the exception caught below was carried over from another
      // thread. Two of the three runs throw, yet one exception arrives.
      if (std::this_thread::get_id() != caller) throw std::runtime_error("failed");
    });
    ADD_FAILURE() << "no exception";
  } catch (const std::runtime_error& e) {
    EXPECT_STREQ(e.what(), "failed");
  }
  EXPECT_EQ(ended.load(), 3);
}
