/*
 * Checks what a future gives its caller when its work succeeds, is late, fails or is cancelled.
 * CreateAndQueue sends the work to a pool, Construct leaves the queueing to the creator, and
 * TImmediateFuture has its value from the start. TryGetValue returns a status and, on a timeout or
 * a cancellation, puts the type's default into the caller's variable; GetValue takes no timeout.
 * Gates hold a worker so that the unfinished states last long enough to be seen.
 */
#include "lib/concurrency/tests/ThreadingTestSupport.h"

#include "lib/core/Kiv.Exceptions.h"

#include <string>

using namespace kiv;
using namespace kiv::testing;

namespace {
class ThreadingFutures : public ThreadingTest {};
} // namespace

TEST_F(ThreadingFutures, ACompletedFutureHandsOutItsValue) {
  auto future = TFuture<std::string>::CreateAndQueue([] { return std::string("drive"); });
  std::string value;
  EXPECT_EQ(future->TryGetValue(10000, value), TTaskStatus::Completed);
  EXPECT_EQ(value, "drive");
  EXPECT_EQ(future->GetValue(), "drive");
  EXPECT_EQ(future->GetStatus(), TTaskStatus::Completed);
}

TEST_F(ThreadingFutures, AWaitThatRunsOutReportsRunningAndTheDefault) {
  auto pool = NewPool(1);
  auto gate = MakeGate();
  // Occupies the pool's only thread, so the future stays queued until the gate opens.
  pool->AddWorkItem(MakeBlocker(gate));
  auto future = TFuture<std::string>::CreateAndQueue([] { return std::string("late"); }, nullptr,
                                                     Ref<IWorkerThreadPool>(pool.get()));
  // A value other than the default shows that the variable is overwritten even when there is no
  // result yet.
  std::string value = "stale";
  EXPECT_EQ(future->TryGetValue(0, value), TTaskStatus::Running); // queued, not started
  EXPECT_EQ(value, "");
  value = "stale";
  EXPECT_EQ(future->TryGetValue(30, value), TTaskStatus::Running);
  EXPECT_EQ(value, "");
  // Has to come before GetValue, which would otherwise wait for work that cannot start.
  gate->Open();
  EXPECT_EQ(future->GetValue(), "late");
}

TEST_F(ThreadingFutures, AFailedFutureRaisesItsException) {
  TQuietExceptions quiet;
  auto future = TFuture<int>::CreateAndQueue([]() -> int { throw EInvalidArgumentValue("no such drive"); });
  int value = -1;
  // Written out because EXPECT_THROW checks only the type, and the message has to survive the way
  // from the worker to the waiter.
  try {
    future->TryGetValue(10000, value);
    ADD_FAILURE() << "no exception";
  } catch (const EInvalidArgumentValue& e) {
    EXPECT_EQ(e.Message(), "no such drive");
  }
  EXPECT_EQ(future->GetStatus(), TTaskStatus::Faulted);
  // Reading again raises the exception again; the first read doesn't use it up.
  EXPECT_THROW(future->GetValue(), EInvalidArgumentValue);
  EXPECT_TRUE(quiet.WaitForHandled(1)); // the worker reported it as well
}

TEST_F(ThreadingFutures, ACancelledFutureEndsAtOnceWithTheDefault) {
  auto token = TCancellationToken::Construct();
  // Cancelled before the future exists, so even a timeout of 0 finds the final status.
  token->Cancel();
  std::atomic<int> runs{0};
  auto future = TFuture<int>::CreateAndQueue(
      [&] {
        ++runs;
        return 7;
      },
      Ref<ICancellationIndicator>(token));
  int value = -1;
  EXPECT_EQ(future->TryGetValue(0, value), TTaskStatus::Canceled);
  EXPECT_EQ(value, 0);
  EXPECT_EQ(future->GetValue(), 0);
  EXPECT_EQ(runs, 0);
}

// Cancelled through its token while its work runs, a future ends at once; the work's late result
// is never read (the worker may be writing it while a waiter reads).
TEST_F(ThreadingFutures, AFutureCancelledWhileItRunsKeepsTheDefaultAfterItsWorkEnds) {
  auto token = TCancellationToken::Construct();
  auto gate = MakeGate();
  std::atomic<bool> started{false}, ended{false};
  auto future = TFuture<std::string>::CreateAndQueue(
      [&] {
        started = true;
        gate->Wait();
        ended = true;
        return std::string("late");
      },
      Ref<ICancellationIndicator>(token));
  // Makes sure the cancellation meets work that is running, not work still in the queue.
  ASSERT_TRUE(WaitUntil([&] { return started.load(); }));
  token->Cancel();
  std::string value = "unset";
  EXPECT_EQ(future->TryGetValue(1000, value), TTaskStatus::Canceled);
  EXPECT_EQ(value, "");
  gate->Open();
  // The work refers to locals of this test, so the test also needs it to have got this far before
  // it returns.
  ASSERT_TRUE(WaitUntil([&] { return ended.load(); }));
  std::this_thread::sleep_for(50ms); // the worker hands back its result after the work returns
  EXPECT_EQ(future->GetValue(), "");
}

TEST_F(ThreadingFutures, AConstructedFutureRunsWhereItsCreatorQueuesIt) {
  auto future = TFuture<bool>::Construct([] { return true; });
  // Construct queues nothing; the status stays Created until the future is handed to a pool as a
  // work item.
  EXPECT_EQ(future->GetStatus(), TTaskStatus::Created);
  Ref<IWorkItem> item = Query<IWorkItem>(future);
  ASSERT_TRUE(item);
  auto pool = NewPool(1);
  pool->AddWorkItem(item);
  EXPECT_TRUE(future->GetValue());
}

TEST_F(ThreadingFutures, AnImmediateFutureIsReadyForAnyTimeout) {
  Ref<IFuture<int>> future = Make<TImmediateFuture<int>>(42);
  int value = 0;
  // A timeout of 0 shows that no waiting is involved.
  for (uint32_t timeout : {0u, 5000u}) {
    EXPECT_EQ(future->TryGetValue(timeout, value), TTaskStatus::Completed);
    EXPECT_EQ(value, 42);
  }
  EXPECT_EQ(future->GetValue(), 42);
  EXPECT_EQ(future->GetStatus(), TTaskStatus::Completed);
}
