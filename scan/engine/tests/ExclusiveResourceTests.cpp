// Named exclusive resources: one holder per ID, the reservation ends with its holder, and work items
// wait for their resources without holding any while they sleep.
#include "scan/engine/Kiv.ExclusiveResource.h"
#include "lib/core/Kiv.MainThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace kiv;
using namespace std::chrono_literals;

namespace {

bool WaitUntil(const std::function<bool()>& pDone, std::chrono::milliseconds pTimeout = 10s) {
  auto end = std::chrono::steady_clock::now() + pTimeout;
  while (!pDone()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

} // namespace

TEST(ExclusiveResources, OneHolderPerIdUntilItIsReleased) {
  Ref<IExclusiveResources> registry = TExclusiveResources::Instance();
  EXPECT_EQ(registry.Get(), TExclusiveResources::Instance().Get());
  Ref<IExclusiveResource> held = registry->Acquire("report.xlsx");
  ASSERT_TRUE(held);
  EXPECT_EQ(held->GetID(), "report.xlsx");
  EXPECT_FALSE(registry->Acquire("report.xlsx"));
  EXPECT_FALSE(registry->TryReserve("report.xlsx"));
  // IDs compare exactly.
  Ref<IExclusiveResource> excel = registry->Acquire("Excel");
  Ref<IExclusiveResource> lower = registry->Acquire("excel");
  EXPECT_TRUE(excel && lower);
  // An empty ID is never taken, and its holder frees nothing.
  Ref<IExclusiveResource> none1 = registry->Acquire("");
  Ref<IExclusiveResource> none2 = registry->Acquire("");
  EXPECT_TRUE(none1 && none2);
  none1 = nullptr;
  EXPECT_FALSE(registry->Acquire("report.xlsx"));
  held = nullptr;
  EXPECT_TRUE(registry->Acquire("report.xlsx"));
  // Release of an ID nobody holds does nothing.
  registry->Release("never held");
}

TEST(ExclusiveResources, ItemsSharingAMediumRunOneAfterTheOther) {
  std::atomic<int> running{0}, overlap{0}, done{0};
  auto work = [&] {
    if (running.fetch_add(1) > 0) overlap.fetch_add(1);
    std::this_thread::sleep_for(150ms);
    running.fetch_sub(1);
    done.fetch_add(1);
  };
  TWithResource::Execute(work, "/tmp/a.xlsx", "Excel", true, true, nullptr, true);
  TWithResource::Execute(work, "/tmp/b.xlsx", "Excel", true, true, nullptr, true);
  ASSERT_TRUE(WaitUntil([&] { return done.load() == 2; }));
  EXPECT_EQ(overlap.load(), 0);

  // Different files on different media do not wait for each other: each finishes only once the
  // other has started.
  std::atomic<int> started{0};
  std::atomic<int> finished{0};
  auto meet = [&] {
    started.fetch_add(1);
    if (WaitUntil([&] { return started.load() == 2; }, 5s)) finished.fetch_add(1);
  };
  TWithResource::Execute(meet, "/tmp/c.xlsx", "Excel", true, true, nullptr, true);
  TWithResource::Execute(meet, "/tmp/c.html", "HTML", true, true, nullptr, true);
  ASSERT_TRUE(WaitUntil([&] { return finished.load() == 2; }));
}

TEST(ExclusiveResources, OneResourceNeverWaitsForTheEmptySecond) {
  std::atomic<bool> ran{false};
  auto start = std::chrono::steady_clock::now();
  TWithResource::Execute([&] { ran = true; }, "/tmp/one.txt", true, false, nullptr);
  ASSERT_TRUE(WaitUntil([&] { return ran.load(); }));
  EXPECT_LT(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(TWithResource::RetryIntervalMs));
}

TEST(ExclusiveResources, ACanceledWaitingItemNeverRunsAndHoldsNothing) {
  Ref<IExclusiveResource> blocker = TExclusiveResources::Instance()->Acquire("Printer");
  std::atomic<bool> ran{false};
  auto item = Make<TWithResource::TWithResourceWorkItemNonInteruptable>([&] { ran = true; }, "/tmp/p.pdf",
                                                                        "Printer", true, nullptr);
  EXPECT_TRUE(dynamic_cast<INonInterruptable*>(item.Get()));
  std::thread worker([item] { RunWorkItem(Ref<IWorkItem>(item.Get())); });
  ASSERT_TRUE(WaitUntil([&] { return item->GetStatus() == TTaskStatus::Running; }));
  item->Cancel();
  blocker = nullptr;
  worker.join();
  EXPECT_FALSE(ran.load());
  EXPECT_EQ(item->GetStatus(), TTaskStatus::Canceled);
  EXPECT_TRUE(TExclusiveResources::Instance()->Acquire("/tmp/p.pdf"));
  EXPECT_TRUE(TExclusiveResources::Instance()->Acquire("Printer"));
}

TEST(ExclusiveResources, TheWaitingCallerBlocksUntilItsProcedureRan) {
  // On the main thread, not queued, not asynchronous: the call returns once the resource came free
  // and the procedure ran; an exception of the procedure reaches the caller with the IDs given back.
  Ref<IExclusiveResource> blocker = TExclusiveResources::Instance()->Acquire("CSV");
  std::thread releaser([&] {
    std::this_thread::sleep_for(200ms);
    blocker = nullptr;
  });
  bool ran = false;
  TWithResource::Execute([&] { ran = true; }, "/tmp/x.csv", "CSV", false, false, nullptr, false);
  releaser.join();
  EXPECT_TRUE(ran);
  EXPECT_THROW(TWithResource::Execute([] { throw EInvalidOperation("export failed"); }, "/tmp/x.csv", "CSV", false,
                                      false, nullptr, false),
               EInvalidOperation);
  EXPECT_TRUE(TExclusiveResources::Instance()->Acquire("/tmp/x.csv"));
  EXPECT_TRUE(TExclusiveResources::Instance()->Acquire("CSV"));
}
