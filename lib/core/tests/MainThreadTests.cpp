/*
 * Checks that work handed to TMainThreadQueue waits until the main thread pumps, and then runs
 * there in order. Queue returns at once, while Synchronize holds the worker until its call has
 * run, so the tests either join the worker before pumping or pump until it reports that it is
 * done. The last test compares the two paths that TSystem reports for the running program.
 */
#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.SysUtils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace kiv;
using namespace std::chrono_literals;

TEST(MainThread, QueuedCallsRunInOrderWhenPumped) {
  std::vector<int> order;
  std::thread worker([&] {
    // i is captured by copy because the lambda runs after the loop has ended.
    for (int i = 0; i < 5; ++i) TMainThreadQueue::Queue([&order, i] { order.push_back(i); });
  });
  worker.join();
  EXPECT_TRUE(order.empty());
  EXPECT_TRUE(TMainThreadQueue::CheckSynchronize());
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_FALSE(TMainThreadQueue::CheckSynchronize());
}

TEST(MainThread, ReentrantPumpKeepsOrder) {
  std::vector<int> order;
  TMainThreadQueue::Queue([&] {
    order.push_back(1);
    TMainThreadQueue::CheckSynchronize(); // runs 2 before 1 finishes
    order.push_back(3);
  });
  TMainThreadQueue::Queue([&] { order.push_back(2); });
  TMainThreadQueue::CheckSynchronize();
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(MainThread, SynchronizeFromWorkerWaitsAndPassesExceptions) {
  std::atomic<bool> done{false};
  bool ranOnMain = false;
  bool caught = false;
  std::thread worker([&] {
    TMainThreadQueue::Synchronize([&] { ranOnMain = IsMainThread(); });
    try {
      TMainThreadQueue::Synchronize([] { throw EInvalidOperation("from main"); });
    } catch (const EInvalidOperation&) {
      caught = true;
    }
    done = true;
  });
  // Joining first would hang: the worker waits inside Synchronize for this thread to pump.
  EXPECT_TRUE(TMainThreadQueue::PumpUntil([&] { return done.load(); }, 10s));
  worker.join();
  EXPECT_TRUE(ranOnMain);
  EXPECT_TRUE(caught);
}

TEST(MainThread, PumpingOffTheMainThreadIsRefused) {
  bool refused = false;
  std::thread([&] {
    // Caught inside the thread, since an exception that left it would end the program through
    // std::terminate.
    try {
      TMainThreadQueue::CheckSynchronize();
    } catch (const EInvalidOperation&) {
      refused = true;
    }
  }).join();
  EXPECT_TRUE(refused);
}

TEST(SysUtils, ExecutingFileAndDir) {
  std::string file = TSystem::GetExecutingFile();
  std::string dir = TSystem::GetExecutingDir();
  ASSERT_FALSE(file.empty());
  EXPECT_EQ(file.front(), '/');
  EXPECT_NE(file.find("kiv_core_tests"), std::string::npos);
  EXPECT_EQ(dir.back(), '/');
  EXPECT_EQ(file.substr(0, dir.size()), dir);
}
