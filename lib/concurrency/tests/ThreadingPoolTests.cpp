/*
 * Tests the worker pool: the order of work, the growth and retirement of threads, pausing,
 * cancelling, diagnostics and the pool's end. Many tests make a pool with one thread and park it
 * on a gate, so that later items stay queued while counts and statuses are checked; opening the
 * gate lets everything run out. The fixture's clock is moved by hand where thread growth or
 * exhaustion depends on time, and a null tick source brings back the real one. State that workers
 * change on their own threads is polled with WaitUntil.
 */
#include "lib/concurrency/tests/ThreadingTestSupport.h"

#include "lib/core/Kiv.Exceptions.h"

#include <unistd.h>

#include <algorithm>
#include <mutex>
#include <string>
#include <vector>

using namespace kiv;
using namespace kiv::testing;

namespace {

class ThreadingPool : public ThreadingTest {};

// An order book that items write their names to.
struct TRunOrder {
  std::mutex fLock;
  std::vector<std::string> fNames;
  // The item keeps a pointer to this object, which must therefore stay alive until the item has
  // run. The lock also covers pools that run several items at once.
  Ref<TLambdaItem> Item(std::string pName) {
    return MakeItem([this, pName](TLambdaItem&) {
      std::lock_guard g(fLock);
      fNames.push_back(pName);
    });
  }
};

// Sets the tag during construction, so the item already carries it when it is queued.
class TTaggedItem : public TLambdaItem {
public:
  TTaggedItem(TWork pWork, Ref<IInterface> pTag) : TLambdaItem(std::move(pWork)) { SetTag(std::move(pTag)); }
};
// Adds nothing but a class of its own, so that a search by class can tell the two apart.
class TOtherTaggedItem : public TTaggedItem {
  using TTaggedItem::TTaggedItem;
};
// Carries the interface only as a mark that ContainsWorkItem can search for.
class TNonInterruptableItem : public TLambdaItem, public virtual INonInterruptable {
  using TLambdaItem::TLambdaItem;
};

} // namespace

TEST_F(ThreadingPool, RunOrderOfPrioritiesAndLIFO) {
  // In the first row the Highest items overtake the Normal ones and run newest first, H2 before
  // H1, while the Normal ones keep the order in which they were added. With LIFO set, the default
  // priority runs newest first as well: 3, 2, 1.
  struct Case {
    bool lifo;
    std::vector<std::pair<std::string, char>> adds; // N: Normal, H: Highest, D: the pool's default
    std::vector<std::string> want;
  } cases[] = {
      {false, {{"A", 'N'}, {"B", 'N'}, {"C", 'N'}, {"H1", 'H'}, {"H2", 'H'}}, {"H2", "H1", "A", "B", "C"}},
      {false, {{"A", 'D'}, {"H", 'H'}, {"B", 'D'}}, {"H", "A", "B"}},
      {true, {{"1", 'D'}, {"2", 'D'}, {"3", 'D'}}, {"3", "2", "1"}},
  };
  for (const auto& c : cases) {
    auto pool = NewPool(1);
    pool->SetUseLIFO(c.lifo);
    auto gate = MakeGate();
    // Without a busy thread the first item would start before the others were queued, and the
    // order would depend on timing.
    auto blocker = StartBlocker(*pool, gate); // everything below queues behind it
    TRunOrder order;
    IWorkItems items;
    for (const auto& [name, priority] : c.adds) {
      items.push_back(order.Item(name));
      if (priority == 'D') pool->AddWorkItem(items.back());
      else pool->AddWorkItem(items.back(), priority == 'H' ? TPriority::Highest : TPriority::Normal);
    }
    EXPECT_EQ(pool->ThreadCount(), 1);
    gate->Open();
    TBasicWorkItem::WaitForAll(items);
    // The items have finished, so nobody writes to the list any more and it is read without its
    // lock.
    EXPECT_EQ(order.fNames, c.want);
  }
}

TEST_F(ThreadingPool, PauseHoldsQueuedWorkAndMarksRunningItems) {
  auto pool = NewPool(1);
  auto gate = MakeGate();
  auto blocker = StartBlocker(*pool, gate);

  pool->SetPaused(true);
  EXPECT_TRUE(pool->GetPaused());
  // The status changes although the item's own code knows nothing of the pause and goes on waiting
  // at its gate.
  EXPECT_EQ(blocker->GetStatus(), TTaskStatus::Paused);
  pool->SetPaused(false);
  EXPECT_EQ(blocker->GetStatus(), TTaskStatus::Running);

  pool->SetPaused(true);
  auto later = MakeItem(nullptr);
  pool->AddWorkItem(later);
  // An item that is already running may finish during a pause; only the taking of the next one is
  // held back.
  gate->Open();
  ASSERT_TRUE(blocker->WaitFor(10s));
  EXPECT_EQ(blocker->GetStatus(), TTaskStatus::Completed);
  // There is no event to wait for when nothing should happen, hence a fixed sleep.
  std::this_thread::sleep_for(300ms); // several pause steps of the worker
  EXPECT_EQ(later->fRuns, 0);
  EXPECT_EQ(pool->QueueLength(), 1);
  pool->SetPaused(false);
  ASSERT_TRUE(later->WaitFor(10s));
  EXPECT_EQ(later->fRuns, 1);
}

// A pool made paused, given work and let go at once (as a file operation starts its items):
// the thread started for the work must not stay paused when the pause ends while it starts.
TEST_F(ThreadingPool, WorkQueuedWhilePausedRunsWhenThePauseEndsAsItsThreadStarts) {
  // The end of the pause has to fall into the short time in which a thread starts, so one try
  // proves little. A new pool in each round makes sure that a thread has to be started.
  for (int round = 0; round < 300; ++round) {
    auto pool = NewPool(4);
    pool->SetPaused(true);
    auto item = MakeItem(nullptr);
    pool->AddWorkItems({item}, TPriority::Normal);
    pool->SetPaused(false);
    ASSERT_TRUE(item->WaitFor(20s)) << "round " << round;
    EXPECT_EQ(item->fRuns, 1);
  }
}

TEST_F(ThreadingPool, LimitSettersKeepMinimumAndMaximumConsistent) {
  // A setMin or setMax of -1 means that this setter is not called. In the second row the maximum
  // drops to 3, below the minimum of 5, so the minimum becomes 3 - 1 = 2.
  struct Case {
    int32_t min, max, setMin, setMax, wantMin, wantMax;
  } cases[] = {
      {1, 5, 8, -1, 8, 8}, // raising the minimum above the maximum lifts the maximum
      {5, 9, -1, 3, 2, 3}, // lowering the maximum below the minimum makes it maximum - 1
      {3, 9, -1, 1, 1, 1}, // ... but never below 1
      {2, 9, -1, 6, 2, 6},
  };
  for (const auto& c : cases) {
    // The maximum is in place first, because a starting minimum above it would lift it.
    auto pool = NewPool(c.max);
    pool->SetMinWorkerThreads(c.min);
    if (c.setMin >= 0) pool->SetMinWorkerThreads(c.setMin);
    if (c.setMax >= 0) pool->SetMaxRunningThreads(c.setMax);
    EXPECT_EQ(pool->GetMinWorkerThreads(), c.wantMin) << c.min << "/" << c.max;
    EXPECT_EQ(pool->GetMaxRunningThreads(), c.wantMax) << c.min << "/" << c.max;
  }
  auto pool = NewPool(4);
  // The value is clamped to 0 to 100: 150 becomes 100 and -5 becomes 0.
  for (auto [set, want] : {std::pair{150, 100}, {-5, 0}, {60, 60}}) {
    pool->SetMaxCpuUsage(set);
    EXPECT_EQ(pool->GetMaxCpuUsage(), want);
  }
}

TEST_F(ThreadingPool, GrowsOneThreadPer400MsBeyondTheMinimum) {
  auto pool = NewPool(4);
  auto gate = MakeGate();
  IWorkItems items;
  // The items block until the gate opens, so no thread becomes free and another one could be used
  // at every step. The fourth step brings the clock to 399 ms and still leaves 2 threads; the
  // fifth adds the missing millisecond and gets the third.
  struct Step {
    uint64_t advance;
    int32_t threads;
  } steps[] = {
      {0, 1},   // below the minimum
      {0, 2},   // at the minimum there is no throttle, and the machine is quiet
      {0, 2},   // beyond it: one thread per 400 ms
      {399, 2},
      {1, 3},
      {400, 4},
      {400, 4}, // the maximum
  };
  for (const auto& step : steps) {
    // The clock moves before the item is added, so that the add already sees the new time.
    fClock.Advance(step.advance);
    items.push_back(MakeBlocker(gate));
    pool->AddWorkItem(items.back());
    EXPECT_EQ(pool->ThreadCount(), step.threads) << "after item " << items.size();
  }
  gate->Open();
  TBasicWorkItem::WaitForAll(items);
}

TEST_F(ThreadingPool, ABusyMachineGetsNoThreadsBeyondTheMinimum) {
  // The second pair checks the clamped cap: -5 becomes 0, so a load of 10 is already above it.
  for (auto [load, cap] : {std::pair{90, 80}, {10, -5}}) {
    auto pool = NewPool(8);
    // Set on the class and not on this one pool, unlike the cap.
    TWorkerThreadPool::SetSystemTimesReader(ConstantLoad(load));
    pool->SetMaxCpuUsage(cap);
    pool->SetMinWorkerThreads(2);
    auto gate = MakeGate();
    IWorkItems items;
    for (int i = 0; i < 5; ++i) {
      items.push_back(MakeBlocker(gate));
      pool->AddWorkItem(items.back());
      // Enough time for another thread each round, so only the load can be what keeps the count at
      // 2.
      fClock.Advance(400);
    }
    EXPECT_EQ(pool->ThreadCount(), 2) << load << "% at cap " << cap;
    // Running items count too: two are at the gate and three are in the queue.
    EXPECT_EQ(pool->WorkItemsCount(), 5); // queued, not rejected
    gate->Open();
    TBasicWorkItem::WaitForAll(items);
    for (auto& i : items) EXPECT_EQ(i->GetStatus(), TTaskStatus::Completed);
  }
}

TEST_F(ThreadingPool, IdleWorkersRetire) {
  auto pool = NewPool(2);
  pool->SetTickSource(nullptr); // the real clock: the worker has to see time pass
  pool->SetMaxIdleTime(50);
  auto item = MakeItem(nullptr);
  pool->AddWorkItem(item);
  ASSERT_TRUE(item->WaitFor(10s));
  EXPECT_TRUE(WaitUntil([&] { return pool->ThreadCount() == 0; }));
  // A later item brings a new thread.
  auto next = MakeItem(nullptr);
  pool->AddWorkItem(next);
  EXPECT_TRUE(next->WaitFor(10s));
}

TEST_F(ThreadingPool, CancelledQueuedItemIsCountedDownWithoutRunning) {
  auto pool = NewPool(1);
  std::atomic<int> allDone{0};
  pool->SetOnAllWorkItemsDone([&](bool) { ++allDone; });
  auto gate = MakeGate();
  auto blocker = MakeBlocker(gate);
  pool->AddWorkItem(blocker);
  std::atomic<int> events{0};
  // The third argument is a callback that must stay silent for an item that never ran.
  auto queued = Make<TLambdaItem>(nullptr, nullptr, [&](const Ref<IWorkItem>&) { ++events; });
  pool->AddWorkItem(queued);
  // The blocker holds the only thread, so the item is certain to be still queued here.
  queued->Cancel();
  gate->Open();
  // The worker brings about both changes on its own thread, so the test waits until it has seen
  // them together.
  ASSERT_TRUE(WaitUntil([&] { return pool->WorkItemsCount() == 0 && allDone == 1; }));
  EXPECT_EQ(queued->fRuns, 0);
  EXPECT_EQ(events, 0);
  EXPECT_EQ(queued->GetStatus(), TTaskStatus::Canceled);
}

// What an item holds may still work as it goes (an options object saves itself): the pool counts
// the item finished, and tells that all are, only after the worker has let go of it.
TEST_F(ThreadingPool, AnItemCountsAsFinishedOnceWhatItHoldsIsGone) {
  auto pool = NewPool(1);
  std::atomic<bool> released{false};
  std::atomic<bool> releasedBeforeAllDone{false};
  std::atomic<int> allDone{0};
  pool->SetOnAllWorkItemsDone([&](bool) {
    // Stored before allDone is raised, so a test that sees the count of 1 also reads the value
    // noted here.
    releasedBeforeAllDone = released.load();
    ++allDone;
  });
  {
    // A shared_ptr runs its deleter when the last copy goes even if the pointer is null, so it
    // serves as a hook for the moment of release.
    std::shared_ptr<void> held(nullptr, [&](void*) {
      // Makes the release slow: a pool that counted the item down too early would show 0 items
      // while released is still false.
      std::this_thread::sleep_for(200ms);
      released = true;
    });
    // The lambda holds a copy and the test's own copy ends with this block, so the last release is
    // left to the item.
    pool->AddWorkItem(MakeItem([held](TLambdaItem&) {}));
  }
  ASSERT_TRUE(WaitUntil([&] { return pool->WorkItemsCount() == 0; }));
  EXPECT_TRUE(released);
  ASSERT_TRUE(WaitUntil([&] { return allDone == 1; }));
  EXPECT_TRUE(releasedBeforeAllDone);
}

TEST_F(ThreadingPool, FailedItemIsFaultedAndTheWorkerGoesOn) {
  TQuietExceptions quiet;
  auto pool = NewPool(1);
  auto failing = MakeItem([](TLambdaItem&) { throw EInvalidOperation("broken"); });
  auto next = MakeItem(nullptr);
  // With one thread the items run one after the other, so once the second is done the first has
  // been dealt with.
  pool->AddWorkItems({failing, next}, TPriority::Normal);
  ASSERT_TRUE(next->WaitFor(10s));
  EXPECT_EQ(failing->GetStatus(), TTaskStatus::Faulted);
  EXPECT_EQ(next->GetStatus(), TTaskStatus::Completed);
  EXPECT_EQ(quiet.Handled(), 1); // reported before the worker took the next item
  // The exception ended the item but not the thread.
  EXPECT_EQ(pool->ThreadCount(), 1);
}

TEST_F(ThreadingPool, ContainsWorkItemFindsQueuedAndRunningItems) {
  auto pool = NewPool(1);
  auto gate = MakeGate();
  // Tokens serve here as plain objects to point at; nothing is cancelled through them, only their
  // identity counts.
  Ref<IInterface> runningTag = Make<TCancellationToken>(), queuedTag = Make<TCancellationToken>(),
                  otherTag = Make<TCancellationToken>();
  auto running = Make<TNonInterruptableItem>([gate](TLambdaItem&) { gate->Wait(); });
  running->SetTag(runningTag);
  pool->AddWorkItem(running);
  ASSERT_TRUE(WaitUntil([&] { return running->fStarted.load(); }));
  // This item is not INonInterruptable, so the search by that interface below can only succeed
  // through the running one.
  auto queued = Make<TTaggedItem>(nullptr, queuedTag);
  pool->AddWorkItem(queued);

  EXPECT_TRUE(pool->ContainsWorkItem(runningTag.Get()));
  EXPECT_TRUE(pool->ContainsWorkItem(queuedTag.Get()));
  EXPECT_FALSE(pool->ContainsWorkItem(otherTag.Get()));
  EXPECT_TRUE(pool->ContainsWorkItem<INonInterruptable>());
  EXPECT_EQ(pool->ActiveThreadCount(), 1);
  gate->Open();
  ASSERT_TRUE(queued->WaitFor(10s));
  EXPECT_TRUE(WaitUntil([&] { return !pool->ContainsWorkItem<INonInterruptable>(); }));
}

TEST_F(ThreadingPool, FindWorkItemNeedsTagAndClassToMatch) {
  // A queue on its own, without threads that could take items out between the checks.
  TWorkItemsQueue queue;
  Ref<IInterface> tag1 = Make<TCancellationToken>(), tag2 = Make<TCancellationToken>();
  queue.Add(Make<TTaggedItem>(nullptr, tag1), false);
  queue.Add(Make<TOtherTaggedItem>(nullptr, tag2), false);
  EXPECT_TRUE(queue.FindWorkItem<TTaggedItem>(tag1.Get()));
  EXPECT_TRUE(queue.FindWorkItem<TTaggedItem>(tag2.Get())); // a derived class counts
  EXPECT_FALSE(queue.FindWorkItem<TOtherTaggedItem>(tag1.Get()));
  // A null tag matches whatever tag an item has, which leaves the class to decide.
  EXPECT_TRUE(queue.FindWorkItem<TOtherTaggedItem>(nullptr));
  EXPECT_TRUE(queue.FindWorkItem(tag2.Get()));
  // Clear hands back the items it removed; the queue is empty for the last check, where even a
  // search without tag or class finds nothing.
  EXPECT_EQ(queue.Clear().size(), 2u);
  EXPECT_FALSE(queue.FindWorkItem(nullptr));
}

TEST_F(ThreadingPool, LoweringTheMaximumCancelsTheItemsOfSurplusThreads) {
  auto pool = NewPool(3);
  // Raised to 3 so that the three threads start at once; beyond the minimum each would need
  // another 400 ms on the clock.
  pool->SetMinWorkerThreads(3);
  IWorkItems items;
  std::atomic<int> cancelled{0};
  for (int i = 0; i < 3; ++i) {
    auto item = MakeItem([&](TLambdaItem& self) {
      while (!self.IsCancellationRequested()) std::this_thread::sleep_for(1ms);
      ++cancelled;
    });
    items.push_back(item);
    pool->AddWorkItem(item);
  }
  ASSERT_TRUE(WaitUntil([&] { return pool->ActiveThreadCount() == 3; }));
  // Three threads with a new maximum of 1 leave two too many, so two items are cancelled. The
  // minimum has to follow: 1 - 1 would be 0, but it stops at 1.
  pool->SetMaxRunningThreads(1);
  EXPECT_EQ(pool->GetMinWorkerThreads(), 1);
  ASSERT_TRUE(WaitUntil([&] { return cancelled == 2 && pool->ThreadCount() == 1; }));
  // Returns how many items it reached, which is the one that survived the lower maximum.
  EXPECT_EQ(pool->TerminateAllWorkItems(), 1);
  // The items raise a local of this test, so the last one has to be through with it before the
  // test returns.
  EXPECT_TRUE(WaitUntil([&] { return cancelled == 3; }));
}

TEST_F(ThreadingPool, TerminatingAllWorkItemsEndsQueuedOnesAsCancelled) {
  auto pool = NewPool(1);
  auto running = MakeItem([](TLambdaItem& self) {
    while (!self.IsCancellationRequested()) std::this_thread::sleep_for(1ms);
  });
  pool->AddWorkItem(running);
  // The item must be running, so that the call below meets one running and two queued items, 3 in
  // all.
  ASSERT_TRUE(WaitUntil([&] { return running->fStarted.load(); }));
  IWorkItems queued = {MakeItem(nullptr), MakeItem(nullptr)};
  pool->AddWorkItems(queued, TPriority::Normal);
  EXPECT_EQ(pool->TerminateAllWorkItems(), 3);
  for (auto& q : queued) {
    EXPECT_TRUE(q->WaitFor(1s)); // a waiter does not hang on a removed item
    EXPECT_EQ(q->GetStatus(), TTaskStatus::Canceled);
  }
  // A running item is only asked to stop, and it ends when its loop next looks at the request.
  EXPECT_TRUE(running->WaitFor(10s));
  EXPECT_TRUE(WaitUntil([&] { return pool->WorkItemsCount() == 0; }));
  auto after = MakeItem(nullptr); // the pool takes work again
  pool->AddWorkItem(after);
  EXPECT_TRUE(after->WaitFor(10s));
}

TEST_F(ThreadingPool, ForcedEndGivesUpAThreadThatIgnoresTermination) {
  // Released from its owner because the test itself ends the pool with Free while one of its
  // threads is stuck.
  TWorkerThreadPool* pool = NewPool(1).release();
  pool->SetMaxTimeUntilHardTerminate(50);
  auto gate = MakeGate();
  // The thread outlives the pool's end, so the results it writes are shared with it instead of
  // being referred to on the test's stack.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  auto lateAddError = std::make_shared<std::string>();
  // Captures by copy, the raw pool pointer included; the late AddWorkItem needs the pool's memory
  // to be still there after Free.
  auto stubborn = MakeItem([=](TLambdaItem&) {
    gate->Wait(); // ignores cancellation
    try {
      pool->AddWorkItem(MakeItem(nullptr));
    } catch (const EInvalidOperation& e) {
      *lateAddError = e.Message();
    }
    *finished = true;
  });
  pool->AddWorkItem(stubborn);
  ASSERT_TRUE(WaitUntil([&] { return stubborn->fStarted.load(); }));

  // Waits up to the 50 ms set above, then drops the thread from the count although it is still at
  // the gate.
  pool->TerminateAllThreads(true);
  EXPECT_EQ(pool->ThreadCount(), 0);
  EXPECT_EQ(pool->WorkItemsCount(), 0);
  EXPECT_EQ(stubborn->GetStatus(), TTaskStatus::Canceled);
  pool->Free(); // the stuck thread keeps the memory until it ends

  gate->Open();
  // finished is set after the message is written, so the string may be read once the flag is seen.
  ASSERT_TRUE(WaitUntil([&] { return finished->load(); }));
  EXPECT_EQ(*lateAddError, "New workitems cannot be added to a threadpool that is destroying.");
}

TEST_F(ThreadingPool, WorkItemsActiveWithoutThreadsIsAnError) {
  auto pool = NewPool(2);
  TWorkerThreadPool::SetSystemTimesReader(ConstantLoad(95));
  // With a minimum of 0 no thread is exempt from the load check, so at 95% even the first one
  // isn't started.
  pool->SetMinWorkerThreads(0);
  auto item = MakeItem(nullptr);
  pool->AddWorkItem(item);
  EXPECT_EQ(pool->ThreadCount(), 0);
  // Items without a thread to run them would wait for ever, so the pool reports the state as an
  // error instead of a count.
  try {
    pool->WorkItemsActive();
    ADD_FAILURE() << "no error";
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), "TWorkerThreadPool should have worker threads in case it has worker items.");
  }
  // Destroys the pool with the item still queued, which must end it as cancelled.
  pool.reset();
  EXPECT_EQ(item->GetStatus(), TTaskStatus::Canceled); // the pool's end does not leave it waiting
}

TEST_F(ThreadingPool, ExhaustionIsLoggedOnceAfterTheTimeoutUnlessPaused) {
  // A timeout of 200 is raised to 1000, while the 0 set at the end of the test is kept as 0.
  SetThreadPoolExhaustionTimeout(200);
  EXPECT_EQ(GetThreadPoolExhaustionTimeout(), 1000);
  auto pool = NewPool(1);
  std::mutex lock;
  std::vector<std::string> lines;
  pool->SetOnDiagnosticLog([&](const std::string& s) {
    std::lock_guard g(lock);
    // Other diagnostic lines may arrive here too and are left out, so that the count below is
    // about exhaustion alone.
    if (s.rfind("Thread pool exhaustion", 0) == 0) lines.push_back(s);
  });
  auto gate = MakeGate();
  auto blocker = StartBlocker(*pool, gate);
  IWorkItems items{blocker};
  auto add = [&] {
    items.push_back(MakeItem(nullptr));
    pool->AddWorkItem(items.back());
  };
  // This item waits from time 0. The second is added at 1000 ms, when the timeout is reached, but
  // the pause keeps the pool quiet; the third add, after the pause, logs the line, and the fourth
  // must not log it again.
  add();
  pool->SetPaused(true);
  fClock.Advance(1000);
  add();
  EXPECT_TRUE(pool->IsHealthy());
  pool->SetPaused(false);
  add();
  add();
  EXPECT_FALSE(pool->IsHealthy());
  {
    std::lock_guard g(lock);
    // The line tells which add wrote it: 3 queued items means the third add, which already counts
    // its own item.
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].rfind("Thread pool exhaustion detected. ThreadPool Diagnostics Snapshot\r\n"
                             "  TotalThreads:      1 (Active: 1, Idle: 0)\r\n"
                             "  QueuedWorkItems:   3\r\n",
                             0),
              0u)
        << lines[0];
    EXPECT_NE(lines[0].find("IsExhausted:       True (Duration: 1000 ms, Timeout: 1000 ms)"), std::string::npos);
    EXPECT_NE(lines[0].find("ActiveWorkItems:   TLambdaItem"), std::string::npos);
  }
  SetThreadPoolExhaustionTimeout(0);
  EXPECT_EQ(GetThreadPoolExhaustionTimeout(), 0);
  gate->Open();
  TBasicWorkItem::WaitForAll(items);
}

TEST_F(ThreadingPool, DiagnosticsText) {
  // Filled by hand, so that the text can be compared exactly without depending on threads or load.
  TThreadPoolDiagnostics d;
  d.TotalThreadCount = 4;
  d.ActiveThreadCount = 3;
  d.IdleThreadCount = 1;
  d.QueuedWorkItemCount = 7;
  d.TotalWorkItemsCount = 10;
  d.MaxRunningThreads = 16;
  d.MinWorkerThreads = 8;
  d.IsExhausted = true;
  d.ExhaustionDurationMs = 1500;
  d.ExhaustionTimeoutMs = 15000;
  d.CurrentCpuUsage = 42;
  d.Terminated = true;
  d.ActiveWorkItemClassNames = {"TFolderSizeItem", "TThumbnailItem"};
  EXPECT_EQ(d.ToString(), "ThreadPool Diagnostics Snapshot\r\n"
                          "  TotalThreads:      4 (Active: 3, Idle: 1)\r\n"
                          "  QueuedWorkItems:   7\r\n"
                          "  TotalWorkItems:    10\r\n"
                          "  MaxRunningThreads: 16  MinWorkerThreads: 8\r\n"
                          "  IsExhausted:       True (Duration: 1500 ms, Timeout: 15000 ms)\r\n"
                          "  Paused: False  Terminated: True\r\n"
                          "  CPU Usage:         42%\r\n"
                          "  ActiveWorkItems:   TFolderSizeItem, TThumbnailItem");
  d.ActiveWorkItemClassNames.clear();
  // The last colon belongs to the ActiveWorkItems label, so this compares only what follows it
  // when no item is active.
  EXPECT_EQ(d.ToString().substr(d.ToString().rfind(':')), ":   (none)");
  EThreadPoolExhaustion e(d);
  EXPECT_EQ(e.Message(), "Thread pool exhaustion detected.\r\n" + d.ToString());
}

TEST_F(ThreadingPool, GlobalPoolSizes) {
  // One and two processors give the same limits, which shows the lower bounds. The library flag
  // halves the minimum, 8 to 4 and 32 to 16, and leaves the maximum alone.
  struct Case {
    int32_t processors;
    bool library;
    int32_t min, max;
  } cases[] = {{1, false, 8, 16}, {2, false, 8, 16}, {16, false, 32, 64}, {2, true, 4, 16}, {16, true, 16, 64}};
  for (const auto& c : cases) {
    int32_t mn = 0, mx = 0;
    TWorkerThreadPool::GlobalPoolLimits(c.processors, c.library, mn, mx);
    EXPECT_EQ(mn, c.min) << c.processors << " " << c.library;
    EXPECT_EQ(mx, c.max) << c.processors << " " << c.library;
  }
  // On a machine with 4 processors this is 3 * 4 + 2 = 14.
  EXPECT_EQ(TCustomThreadPool::DefaultMaxRunningThreads(), 3 * GetProcessorCount() + 2);
  auto global = TWorkerThreadPool::Instance();
  // Both ways to the global pool must lead to the same object, or the program would run two sets
  // of threads.
  EXPECT_TRUE(global.Get() == TWorkerPool::GlobalInstance().Get());
  auto* pool = dynamic_cast<TWorkerThreadPool*>(global.Get());
  ASSERT_NE(pool, nullptr);
  int32_t mn = 0, mx = 0;
  // The running pool is compared with the limits for this machine, taken without the library flag.
  TWorkerThreadPool::GlobalPoolLimits(GetProcessorCount(), false, mn, mx);
  EXPECT_EQ(pool->GetMinWorkerThreads(), mn);
  EXPECT_EQ(pool->GetMaxRunningThreads(), mx);
}

TEST_F(ThreadingPool, WorkerThreadsAreNamedAfterTheirPool) {
  std::string globalName, ownName;
  auto inGlobal = MakeItem([&](TLambdaItem&) { globalName = GetCurrentThreadName(); });
  TWorkerPool::GlobalInstance()->AddWorkItem(inGlobal, TPriority::Normal);
  auto pool = NewPool(1);
  auto inOwn = MakeItem([&](TLambdaItem&) { ownName = GetCurrentThreadName(); });
  pool->AddWorkItem(inOwn);
  // The names are written on the workers, so they may be read only after both items have ended.
  ASSERT_TRUE(inGlobal->WaitFor(10s));
  ASSERT_TRUE(inOwn->WaitFor(10s));
  EXPECT_EQ(globalName, "TWorkerThread in GlobalThreadPool");
  EXPECT_EQ(ownName, "TWorkerThread");
}

TEST_F(ThreadingPool, ProcessorUseSampling) {
  // Times are idle and total, and the use is the share that was not idle: 250 of 1000 gives 75.
  // The second reading comes too early and isn't kept, so the third is measured against the first:
  // 100 idle of 100 gives 0. The fifth has 50 idle of 200, again 75.
  struct Sample {
    uint64_t advance;
    TSystemTimes times;
    bool ok;
    int32_t want;
  } samples[] = {
      {0, {250, 1000}, true, 75},                         // the first sample: the average since start
      {100, {900, 1900}, true, 75},                       // younger than 200 ms: the stored value
      {100, {350, 1100}, true, 0},                        // all idle since the last sample
      {200, {350, 1100}, true, 100},                      // no time passed by the counters
      {200, {400, 1300}, true, 75},  {200, {}, false, 0}, // unreadable counters count as 0
  };
  uint64_t now = 5000;
  // Declared outside the loop because the reader lambda picks its sample by it; the loop moves it
  // on between the calls.
  size_t next = 0;
  TCpuUsageSampler sampler(
      [&](TSystemTimes& t) {
        t = samples[next].times;
        return samples[next].ok;
      },
      [&] { return now; });
  for (; next < std::size(samples); ++next) {
    now += samples[next].advance;
    EXPECT_EQ(sampler.GetUsage(), samples[next].want) << "sample " << next;
  }
  TSystemTimes real;
  ASSERT_TRUE(ReadSystemTimes(real));
  EXPECT_GT(real.Total, real.Idle);
}

TEST_F(ThreadingPool, RefCountedPoolsFollowTheirConfiguration) {
  std::atomic<int> allDone{0};
  TWorkerPoolConfig config = TWorkerPoolConfig::Create();
  EXPECT_EQ(config.MaxCpuUsage, 80);
  EXPECT_EQ(config.MaxRunningThreads, TCustomThreadPool::DefaultMaxRunningThreads());
  EXPECT_EQ(config.MinRunningThreads, 1);
  config.MaxRunningThreads = 3;
  config.MinRunningThreads = 2;
  config.MaxCpuUsage = 70;
  config.OnAllWorkItemsFinished = [&](bool) { ++allDone; };
  Ref<IWorkerThreadPool> pool = TWorkerPool::CreateInstance(config);
  // The limits are read through the concrete class, so the cast has to succeed first.
  auto* p = dynamic_cast<TWorkerThreadPool*>(pool.Get());
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->GetMaxRunningThreads(), 3);
  EXPECT_EQ(p->GetMinWorkerThreads(), 2);
  EXPECT_EQ(p->GetMaxCpuUsage(), 70);
  IWorkItems items = {MakeItem(nullptr), MakeItem(nullptr)};
  pool->AddWorkItems(items, TPriority::Normal);
  TBasicWorkItem::WaitForAll(items);
  EXPECT_TRUE(WaitUntil([&] { return allDone >= 1; }));
  pool = nullptr; // the last reference ends the pool
}

// The kernel ids of a pool's workers, noted as each starts.
struct TWorkerIds {
  std::mutex fLock;
  std::vector<pid_t> fIds;
  // Has to be called before the pool gets work, as threads started earlier are not noted. The
  // callback keeps a pointer to this object, which must outlive the pool's use of it.
  void Watch(TWorkerThreadPool& pPool) {
    pPool.SetOnNewThread([this](TWorkerThreadPool*, TKivThread* pThread) {
      std::lock_guard g(fLock);
      fIds.push_back(pThread->ThreadID());
    });
  }
  size_t Count() {
    std::lock_guard g(fLock);
    return fIds.size();
  }
  // Looks for the threads in /proc, where an entry exists as long as the kernel has the thread, so
  // it notices one that has left the pool's count but still runs. With no ids noted it is true at
  // once, so a caller must know that a worker has started.
  bool AllGone() {
    std::lock_guard g(fLock);
    return std::none_of(fIds.begin(), fIds.end(), [](pid_t pId) {
      return ::access(("/proc/self/task/" + std::to_string(pId)).c_str(), F_OK) == 0;
    });
  }
};

TEST_F(ThreadingPool, ReleasingAPoolEndsItsIdleThreads) {
  TWorkerPoolConfig config = TWorkerPoolConfig::Create();
  config.MinRunningThreads = 2;
  config.MaxRunningThreads = 2;
  // Runs the same check for both kinds of ownership: a pool that ends with its last reference and
  // one that ends by Free.
  for (bool counted : {true, false}) {
    SCOPED_TRACE(counted ? "counted pool" : "owned pool");
    TWorkerIds workers;
    // Holds the counted pool alive while the raw pointer is used; it stays null for the owned
    // pool.
    Ref<IWorkerThreadPool> counter;
    TWorkerThreadPool* pool;
    if (counted) {
      counter = TWorkerPool::CreateInstance(config);
      pool = dynamic_cast<TWorkerThreadPool*>(counter.Get());
    } else {
      pool = new TWorkerThreadPool(false);
      pool->SetMaxRunningThreads(2);
      pool->SetMinWorkerThreads(2);
    }
    ASSERT_TRUE(pool);
    workers.Watch(*pool);
    IWorkItems items = {MakeItem(nullptr), MakeItem(nullptr)};
    pool->AddWorkItems(items, TPriority::Normal);
    TBasicWorkItem::WaitForAll(items);
    ASSERT_TRUE(WaitUntil([&] { return workers.Count() >= 1 && pool->ActiveThreadCount() == 0; }));
    // Idle now, with a minute to go before they would retire on their own.
    ASSERT_GT(pool->ThreadCount(), 0);
    // From here on pool must not be used; the test looks only at the kernel ids it has noted.
    if (counted) counter = nullptr;
    else pool->Free();
    EXPECT_TRUE(WaitUntil([&] { return workers.AllGone(); }, 30s));
  }
}

// At the program's end a pool that is still held (a static one goes only after the wait for the
// threads) keeps no worker that just waits for more work; work given to it later still runs.
TEST_F(ThreadingPool, AtTheEndEveryPoolLetsItsIdleWorkersGoAndStillRunsWork) {
  auto pool = NewPool(2);
  pool->SetTickSource(nullptr);
  TWorkerIds workers;
  workers.Watch(*pool);
  auto gate = MakeGate();
  // Takes one of the two threads, so the next item needs the other, and the pool then has one busy
  // and one idle worker.
  auto busy = StartBlocker(*pool, gate);
  auto item = MakeItem(nullptr);
  pool->AddWorkItem(item);
  ASSERT_TRUE(item->WaitFor(10s));
  // A static call that reaches this pool without being given it.
  TWorkerThreadPool::EndIdleWorkersOfEveryPool();
  // The busy worker ends after its item, the idle one at once.
  EXPECT_EQ(busy->GetStatus(), TTaskStatus::Running);
  gate->Open();
  ASSERT_TRUE(busy->WaitFor(10s));
  EXPECT_TRUE(WaitUntil([&] { return workers.AllGone() && pool->ThreadCount() == 0; }, 30s));
  auto later = MakeItem(nullptr);
  pool->AddWorkItem(later);
  EXPECT_TRUE(later->WaitFor(10s));
  // The thread started for the later item has to go too, so the pool is back at 0 threads although
  // it still exists.
  EXPECT_TRUE(WaitUntil([&] { return pool->ThreadCount() == 0; }, 30s));
}
