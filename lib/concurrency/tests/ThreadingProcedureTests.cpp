/*
 * Exercises procedures that run as work items: asynchronous ones with an optional done callback,
 * delayed ones, and one that carries a reference to an object. Each test queues an item, waits for
 * it or for a counter its lambda touches, then checks its status and those counters. Callbacks
 * bound for the main thread are delivered by pumping its queue, which WaitUntil does when it is
 * called there. Several counters are shared with the lambdas through shared_ptr, so a late
 * callback still finds them alive.
 */
#include "lib/concurrency/tests/ThreadingTestSupport.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/concurrency/Kiv.ThreadUtils.h"

using namespace kiv;
using namespace kiv::testing;

namespace {

class ThreadingProcedures : public ThreadingTest {};

struct TCalls {
  std::atomic<int> work{0}, done{0};
  std::atomic<bool> doneOnMain{false}, doneAfterWork{false};
};

} // namespace

TEST_F(ThreadingProcedures, AsyncDoneRunsOnTheMainThreadAfterTheWork) {
  auto calls = std::make_shared<TCalls>();
  auto item = TAsyncProcedure::CreateAndQueue([calls] { ++calls->work; }, nullptr,
                                              [calls] {
                                                calls->doneOnMain = IsMainThread();
                                                calls->doneAfterWork = calls->work == 1;
                                                ++calls->done;
                                              });
  // Waits on the callback's counter rather than on the item, because the callback needs this
  // thread to pump the queue.
  ASSERT_TRUE(WaitUntil([&] { return calls->done == 1; }));
  EXPECT_TRUE(calls->doneOnMain);
  EXPECT_TRUE(calls->doneAfterWork);
  EXPECT_EQ(item->GetStatus(), TTaskStatus::Completed);
}

TEST_F(ThreadingProcedures, AsyncDoneIsSkippedWhenCancelledOrFailed) {
  TQuietExceptions quiet;
  auto calls = std::make_shared<TCalls>();
  auto token = TCancellationToken::Construct();
  // Cancelled before the item is queued, so the work count must stay 0 as well as the done count.
  token->Cancel();
  auto cancelled = TAsyncProcedure::CreateAndQueue([calls] { ++calls->work; }, Ref<ICancellationIndicator>(token),
                                                   [calls] { ++calls->done; });
  auto failed =
      TAsyncProcedure::CreateAndQueue([] { throw EInvalidOperation("no"); }, nullptr, [calls] { ++calls->done; });
  ASSERT_TRUE(cancelled->WaitFor(10s));
  ASSERT_TRUE(failed->WaitFor(10s));
  // The condition is never true, so this pumps for the full 50 ms and gives a wrongly queued done
  // callback the chance to show up.
  TMainThreadQueue::PumpUntil([] { return false; }, 50ms);
  EXPECT_EQ(calls->work, 0);
  EXPECT_EQ(calls->done, 0);
  EXPECT_EQ(failed->GetStatus(), TTaskStatus::Faulted);
  EXPECT_TRUE(quiet.WaitForHandled(1));
}

TEST_F(ThreadingProcedures, NoAddProcedureCarriesTagAndEvent) {
  Ref<IInterface> tag = Make<TCancellationToken>();
  std::atomic<int> events{0};
  auto item = TAsyncProcedure::CreateNoAdd([] {}, nullptr, [&](const Ref<IWorkItem>&) { ++events; }, tag);
  // The item stays in Created until AddWorkItem below hands it to the pool.
  EXPECT_EQ(item->GetStatus(), TTaskStatus::Created);
  EXPECT_EQ(item->GetTag(), tag.Get());
  TWorkerPool::GlobalInstance()->AddWorkItem(Ref<IWorkItem>(item), TPriority::Normal);
  EXPECT_TRUE(WaitUntil([&] { return events == 1; }));
}

TEST_F(ThreadingProcedures, DelayedProcedureRunsAfterItsDelay) {
  // Zero and negative delays must still give exactly one run.
  for (int32_t delay : {120, 0, -5}) {
    std::atomic<int> runs{0};
    // With true the procedure has run by the time WaitFor returns; with false, as in the
    // main-thread test below, the item finishes before the procedure does.
    auto item = TDelayedProcedure::CreateAndQueue([&] { ++runs; }, delay, true, nullptr);
    ASSERT_TRUE(item->WaitFor(10s));
    EXPECT_EQ(runs, 1) << delay;
    EXPECT_EQ(item->GetStatus(), TTaskStatus::Completed);
  }
}

TEST_F(ThreadingProcedures, CancellingDuringTheDelayStopsTheProcedure) {
  auto runs = std::make_shared<std::atomic<int>>(0);
  CancellationToken owner;
  auto item = TDelayedProcedure::CreateAndQueue([runs] { ++*runs; }, 60000, true, owner);
  // Cancelling only after the item is Running makes the token act on the delay itself, not on an
  // item still waiting in the queue.
  ASSERT_TRUE(WaitUntil([&] { return item->GetStatus() == TTaskStatus::Running; }));
  owner.Cancel();
  EXPECT_TRUE(item->WaitFor(5s)); // a slice is 50 ms, far below the delay
  EXPECT_EQ(item->GetStatus(), TTaskStatus::Canceled);
  EXPECT_EQ(*runs, 0);
}

TEST_F(ThreadingProcedures, MainThreadProcedureIsQueuedAndStillCancellable) {
  for (bool cancel : {false, true}) {
    // A run on the main thread adds 1 and a run elsewhere adds 100, so a final value of 1 proves
    // one run on the right thread.
    auto ranOnMain = std::make_shared<std::atomic<int>>(0);
    CancellationToken owner;
    auto item =
        TDelayedProcedure::CreateAndQueue([ranOnMain] { *ranOnMain += IsMainThread() ? 1 : 100; }, 0, false, owner);
    // Finished as soon as the call is queued; the procedure waits for the main thread.
    ASSERT_TRUE(item->WaitFor(10s));
    EXPECT_EQ(*ranOnMain, 0);
    if (cancel) owner.Cancel();
    // When cancelled the counter stays 0, so the pump lasts the whole 100 ms; otherwise it stops
    // at the first run.
    TMainThreadQueue::PumpUntil([&] { return *ranOnMain != 0; }, cancel ? 100ms : 10s);
    EXPECT_EQ(*ranOnMain, cancel ? 0 : 1);
  }
}

TEST_F(ThreadingProcedures, APausedPoolHoldsADelayedProcedure) {
  auto pool = NewPool(1);
  auto runs = std::make_shared<std::atomic<int>>(0);
  Ref<IWorkItem> item = Make<TDelayedProcedure>([runs] { ++*runs; }, 100, true, nullptr);
  pool->AddWorkItem(item);
  // The pause has to fall inside the 100 ms delay, so the item must have started first.
  ASSERT_TRUE(WaitUntil([&] { return item->GetStatus() == TTaskStatus::Running; }));
  pool->SetPaused(true);
  EXPECT_EQ(item->GetStatus(), TTaskStatus::Paused);
  std::this_thread::sleep_for(400ms); // well past the delay
  EXPECT_EQ(*runs, 0);
  pool->SetPaused(false);
  ASSERT_TRUE(item->WaitFor(10s));
  EXPECT_EQ(*runs, 1);
}

TEST_F(ThreadingProcedures, ProcedureWithRefKeepsItsObjectUntilItRan) {
  struct TWatched : TInterfacedObject {
    explicit TWatched(std::shared_ptr<std::atomic<bool>> pGone) : fGone(std::move(pGone)) {}
    ~TWatched() override { *fGone = true; }
    std::shared_ptr<std::atomic<bool>> fGone;
  };
  // The flag lives outside the watched object, so it can still be read after the destructor has
  // set it.
  auto gone = std::make_shared<std::atomic<bool>>(false);
  auto aliveWhileRunning = std::make_shared<std::atomic<bool>>(false);
  auto gate = MakeGate();
  Ref<IWorkItem> item;
  {
    Ref<IInterface> watched = Make<TWatched>(gone);
    // The lambda uses only the gate and the two flags, so it does not capture watched; the
    // object's life past this block depends on the reference passed as the last argument.
    item = TProcedureWorkItemWithRef::CreateAndQueue(
        [=] {
          gate->Wait();
          *aliveWhileRunning = !*gone;
        },
        watched);
  }
  // The test's own reference is gone, but the closed gate keeps the procedure from finishing, so
  // the object must still exist.
  EXPECT_FALSE(*gone);
  gate->Open();
  ASSERT_TRUE(item->WaitFor(10s));
  EXPECT_TRUE(*aliveWhileRunning);
  item = nullptr; // the pool drops its own reference after the run
  EXPECT_TRUE(WaitUntil([&] { return gone->load(); }));
}
