/*
 * Runs recording work items directly or on a short-lived thread and checks status, cancellation
 * and where the finish is reported. By default the finish of a worker's item is queued for the
 * main thread, so it takes effect only when the test calls CheckSynchronize. The gap between join
 * and that call is where the tests look at the state in between or cancel the item.
 */
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "lib/concurrency/tests/ThreadingTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <thread>
#include <vector>

using namespace kiv;
using namespace std::chrono_literals;

namespace {

class TRecordingItem : public TBasicWorkItem {
public:
  TRecordingItem(Ref<ICancellationIndicator> pToken, TWorkDoneEvent pDone, bool pThrow = false,
                 bool pSynchronized = true)
      : TBasicWorkItem(std::move(pToken), std::move(pDone)), fThrow(pThrow) {
    // True sends DoWorkDone and the event to the main thread, false leaves them on the thread that
    // did the work.
    fFireOnWorkDoneSynchronized = pSynchronized;
  }
  void DoWork() override {
    // Counted before the throw, so a failing run is counted too.
    ++fWorkRuns;
    if (fThrow) throw EInvalidOperation("work failed");
  }
  void DoWorkDone() override { fDoneOnMain = IsMainThread(); }

  std::atomic<int> fWorkRuns{0};
  std::atomic<bool> fDoneOnMain{false};

private:
  bool fThrow;
};

} // namespace

TEST(WorkItems, TokenCancelledBeforeRunDropsTheItem) {
  CancellationToken owner;
  owner.Cancel(); // no token yet: nothing to cancel
  Ref<ICancellationToken> token = owner;
  EXPECT_FALSE(token->IsCancellationRequested());
  // The item still runs through RunWorkItem but must end as Canceled, without DoWork and without
  // an event.
  token->Cancel();

  int events = 0;
  auto item = Make<TRecordingItem>(Ref<ICancellationIndicator>(token), [&](const Ref<IWorkItem>&) { ++events; });
  RunWorkItem(item);
  TMainThreadQueue::CheckSynchronize();
  EXPECT_EQ(item->fWorkRuns, 0);
  EXPECT_EQ(events, 0);
  EXPECT_EQ(item->GetStatus(), TTaskStatus::Canceled);
}

TEST(WorkItems, ResetGivesRunningWorkCancellationAndANewToken) {
  CancellationToken owner;
  Ref<ICancellationToken> first = owner;
  // Reset cancels the token already handed out and makes the owner give out a fresh one.
  owner.Reset();
  EXPECT_TRUE(first->IsCancellationRequested());
  Ref<ICancellationToken> second = owner;
  EXPECT_FALSE(second->IsCancellationRequested());
  EXPECT_FALSE(first == second);
}

TEST(WorkItems, ConcurrentFirstUseYieldsOneToken) {
  // Repeated because the race for the first token depends on timing; each round starts with an
  // owner that has none yet.
  for (int round = 0; round < 50; ++round) {
    CancellationToken owner;
    std::vector<Ref<ICancellationToken>> seen(4);
    std::vector<std::thread> threads;
    // Each thread writes to its own slot, so the vector needs no lock. The references also keep
    // the tokens alive, so equal addresses mean the same token, not reused memory.
    for (int t = 0; t < 4; ++t) threads.emplace_back([&, t] { seen[t] = owner.Token(); });
    for (auto& t : threads) t.join();
    std::set<ICancellationToken*> distinct;
    for (const Ref<ICancellationToken>& token : seen) distinct.insert(token.Get());
    EXPECT_EQ(distinct.size(), 1u);
  }
}

TEST(WorkItems, FinishedOnWorkerRunsEventOnMainThread) {
  bool eventOnMain = false;
  Ref<TRecordingItem> item = Make<TRecordingItem>(nullptr, [&](const Ref<IWorkItem>& w) {
    eventOnMain = IsMainThread();
    EXPECT_EQ(w->GetStatus(), TTaskStatus::Completed);
  });
  std::thread([item] { RunWorkItem(item); }).join();
  EXPECT_FALSE(eventOnMain);
  // The status is Completed as soon as the work is done, while the event still waits in the queue.
  EXPECT_EQ(item->GetStatus(), TTaskStatus::Completed);
  EXPECT_TRUE(TMainThreadQueue::CheckSynchronize());
  EXPECT_TRUE(eventOnMain);
  EXPECT_TRUE(item->fDoneOnMain);
}

TEST(WorkItems, UnsynchronizedItemFinishesOnTheWorker) {
  // Starts as true, so an event that never fires fails the test just as one on the main thread
  // does.
  std::atomic<bool> eventOnMain{true};
  auto item = Make<TRecordingItem>(nullptr, [&](const Ref<IWorkItem>&) { eventOnMain = IsMainThread(); }, false,
                                   false);
  std::thread([item] { RunWorkItem(item); }).join();
  EXPECT_FALSE(eventOnMain);
  EXPECT_FALSE(item->fDoneOnMain);
}

TEST(WorkItems, CancelAfterTheFinishWasQueuedFiresNothing) {
  int events = 0;
  auto item = Make<TRecordingItem>(nullptr, [&](const Ref<IWorkItem>&) { ++events; });
  std::thread([item] { RunWorkItem(item); }).join();
  // The finish is already queued here; it has to notice the cancellation when it is pumped and
  // skip the event.
  item->Cancel();
  TMainThreadQueue::CheckSynchronize();
  EXPECT_EQ(events, 0);
  EXPECT_TRUE(item->IsCancellationRequested());
}

TEST(WorkItems, FailedWorkIsFaultedWithItsException) {
  kiv::testing::TQuietExceptions quiet;
  int events = 0;
  auto item = Make<TRecordingItem>(nullptr, [&](const Ref<IWorkItem>&) { ++events; }, true);
  std::thread([item] { RunWorkItem(item); }).join();
  EXPECT_TRUE(item->WaitFor(5s));
  EXPECT_EQ(item->GetStatus(), TTaskStatus::Faulted);
  ASSERT_TRUE(item->GetException() != nullptr);
  EXPECT_EQ(ExceptionMessage(item->GetException()), "work failed");
  // The exception is both kept in the item and passed once to the application's handler; the
  // completion event stays out.
  EXPECT_EQ(quiet.Handled(), 1);
  TMainThreadQueue::CheckSynchronize();
  EXPECT_EQ(events, 0);
}

TEST(WorkItems, StatusAndIndicator) {
  auto item = Make<TRecordingItem>(nullptr, nullptr);
  EXPECT_EQ(item->GetStatus(), TTaskStatus::Created);
  EXPECT_FALSE(item->IsCancellationRequested());
  EXPECT_FALSE(item->WaitFor(10ms)); // never queued: a bounded wait gives up
  item->Cancel();
  EXPECT_TRUE(item->IsCancellationRequested());
  // Has no time limit, so it returns only because cancelling an item that never ran counts as its
  // end.
  EXPECT_TRUE(item->WaitFor());
  // Queuing again stores WaitingToRun unconditionally.
  item->SetStatus(TTaskStatus::WaitingToRun);
  EXPECT_EQ(item->GetStatus(), TTaskStatus::WaitingToRun);
}
