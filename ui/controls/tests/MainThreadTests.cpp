/*
 * Checks how calls from worker threads and delayed calls reach the main thread through Qt's event
 * loop. Work is put into a shared queue, and the installed binding has it drained when events are
 * processed, so the tests turn the loop by hand and watch counters or lists change. They cover
 * order, blocking calls, draining without the loop and a removed binding. ExecuteLater adds an
 * owner whose destruction cancels its pending calls.
 */
#include "lib/core/Kiv.MainThread.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.MainThread.Qt.h"

#include <QApplication>
#include <QLabel>

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace kiv;

namespace {

// Lets the event loop run until pDone holds, as the program's loop would.
bool ProcessEventsUntil(const std::function<bool()>& pDone) {
  // Gives up after 5000 turns, each with a pause of at least one millisecond, so a call that never
  // arrives fails the test after some seconds instead of hanging it.
  for (int i = 0; i < 5000 && !pDone(); ++i) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    if (!pDone()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return pDone();
}

} // namespace

TEST(QtMainThread, WorkersQueuedCallsReachAWidgetOnTheMainThreadInOrder) {
  ASSERT_TRUE(TQtMainThreadBinding::IsInstalled());
  QLabel label;
  std::vector<std::string> seen;
  std::atomic<bool> wrongThread{false};
  std::thread worker([&] {
    // The number is captured by value because the calls run after this loop has ended; the other
    // variables are captured by reference and outlive the wait below.
    for (int i = 0; i < 50; ++i)
      TMainThreadQueue::Queue([&, i] {
        if (!IsMainThread()) wrongThread = true;
        label.setText(QString::number(i));
        seen.push_back(label.text().toStdString());
      });
  });
  // Queue does not wait for its call to run, so the worker can finish although the main thread has
  // not turned its loop yet.
  worker.join();
  // Nothing runs before the loop turns.
  EXPECT_TRUE(seen.empty());
  // Must hold before the loop below reads 50 elements.
  ASSERT_TRUE(ProcessEventsUntil([&] { return seen.size() == 50; }));
  EXPECT_FALSE(wrongThread);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], std::to_string(i));
  EXPECT_EQ(label.text(), "49");
}

TEST(QtMainThread, SynchronizeFromAWorkerIsAnsweredByTheEventLoop) {
  QLabel label("before");
  std::atomic<bool> done{false};
  std::string read;
  std::thread worker([&] {
    TMainThreadQueue::Synchronize([&] { read = label.text().toStdString(); });
    done = true;
  });
  // Synchronize holds the worker until the main thread has run the call, so the events come before
  // join; the other way round both would wait forever.
  EXPECT_TRUE(ProcessEventsUntil([&] { return done.load(); }));
  worker.join();
  EXPECT_EQ(read, "before");
}

TEST(QtMainThread, ACallQueuedWhileDrainingRunsOnTheNextTurn) {
  std::vector<int> order;
  TMainThreadQueue::Queue([&] {
    order.push_back(1);
    // Queued while the first call runs, so it lines up behind the 2 that is already waiting.
    TMainThreadQueue::Queue([&] { order.push_back(3); });
  });
  TMainThreadQueue::Queue([&] { order.push_back(2); });
  ASSERT_TRUE(ProcessEventsUntil([&] { return order.size() == 3; }));
  EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

TEST(QtMainThread, TestsMayDrainTheQueueThemselves) {
  int calls = 0;
  TMainThreadQueue::Queue([&] { ++calls; });
  EXPECT_TRUE(TMainThreadQueue::CheckSynchronize());
  EXPECT_EQ(calls, 1);
  // The posted event finds the queue empty and does nothing.
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 1);
}

TEST(QtMainThread, AnUnboundQueueWaitsForAnExplicitDrain) {
  // The binding is shared by the whole test program, so it has to be installed again before this
  // test ends.
  TQtMainThreadBinding::Uninstall();
  int calls = 0;
  TMainThreadQueue::Queue([&] { ++calls; });
  QCoreApplication::processEvents();
  EXPECT_EQ(calls, 0);
  // Binding again drains what waited.
  TQtMainThreadBinding::Install();
  EXPECT_TRUE(ProcessEventsUntil([&] { return calls == 1; }));
}

TEST(ExecuteLater, RunsLaterInCallOrderAndNotAfterItsOwnerIsGone) {
  std::vector<int> order;
  auto owner = std::make_unique<QWidget>();
  auto gone = std::make_unique<QWidget>();
  ExecuteLater(owner.get(), [&] { order.push_back(1); });
  ExecuteLater(gone.get(), [&] { order.push_back(99); });
  ExecuteLater(owner.get(), [&] { order.push_back(2); });
  EXPECT_TRUE(order.empty());
  // Destroyed before the loop turns, so its pending call is dropped and 99 must not appear.
  gone.reset();
  QCoreApplication::processEvents();
  EXPECT_EQ(order, (std::vector<int>{1, 2}));
  // On the main thread a null owner is refused; the next test shows that a worker may pass one.
  EXPECT_THROW(ExecuteLater(nullptr, [] {}), EInvalidCast);
}

TEST(ExecuteLater, FromAWorkerGoesThroughTheMainThreadQueue) {
  std::atomic<bool> onMain{false};
  std::atomic<bool> ran{false};
  std::thread worker([&] {
    ExecuteLater(nullptr, [&] {
      onMain = IsMainThread();
      ran = true;
    });
  });
  worker.join();
  ASSERT_TRUE(ProcessEventsUntil([&] { return ran.load(); }));
  EXPECT_TRUE(onMain);
}
