/*
 * Checks when the closures behind a TNotifyEvent run and how long they live. Closures are either
 * turned straight into an event or set on a wrapper whose bound event picks one of them at call
 * time.
 */
#include "lib/core/Kiv.NotifyEvent.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace kiv;

TEST(NotifyEvent, ClosuresBecomeEvents) {
  int calls = 0;
  TNotifyEvent plain = ProcToNotifyEvent([&] { ++calls; });
  int sender = 0;
  plain(&sender);
  plain(nullptr);
  EXPECT_EQ(calls, 2) << "once per event, whatever the sender";

  std::vector<void*> senders;
  TNotifyEvent withSender = SenderProcToNotifyEvent([&](void* pSender) { senders.push_back(pSender); });
  withSender(&sender);
  ASSERT_EQ(senders.size(), 1u);
  EXPECT_EQ(senders[0], &sender);
}

TEST(NotifyEvent, DispatchOrder) {
  auto w = Make<TNotifyEventWrapper<int>>();
  std::vector<std::string> ran;
  // The event is bound before any closure is set, so the later calls show that it reads the
  // wrapper's current closures and not a snapshot.
  TNotifyEvent event = w->BoundEvent();
  event(nullptr);
  EXPECT_TRUE(ran.empty()) << "nothing set, nothing runs";
  w->SetFuncNoParam([&] {
    ran.push_back("func");
    return 1;
  });
  w->SetClosureEventHandler([&](void*) { ran.push_back("handler"); });
  event(nullptr);
  w->SetClosureNoParam([&] { ran.push_back("no param"); });
  event(nullptr);
  w->SetClosureObjectParam([&](void*) { ran.push_back("sender"); });
  event(nullptr);
  // Each call adds one entry: the no-param closure runs instead of the function, and the sender
  // closure instead of both.
  EXPECT_EQ(ran, (std::vector<std::string>{"func", "no param", "sender"})) << "the event handler is only held";
}

TEST(NotifyEvent, WrapperLivesAsLongAsItsEvent) {
  auto sentinel = std::make_shared<int>(0);
  std::weak_ptr<int> watch = sentinel;
  {
    // Moving the pointer in makes the closure its sole owner, so watch expires exactly when the
    // closure is destroyed.
    TNotifyEvent event = ProcToNotifyEvent([s = std::move(sentinel)] { ++*s; });
    TNotifyEvent copy = event;
    event = nullptr;
    copy(nullptr);
    EXPECT_FALSE(watch.expired()) << "a copy still holds it";
  }
  EXPECT_TRUE(watch.expired()) << "freed with the last holder, not kept until the program ends";

  // Compared as a difference, since the count may already include wrappers kept earlier in the
  // process.
  size_t kept = detail::KeptNotifyEventWrapperCount();
  auto w = Make<TNotifyEventWrapper<bool>>();
  w->KeepAlive();
  EXPECT_EQ(detail::KeptNotifyEventWrapperCount(), kept + 1);
}
