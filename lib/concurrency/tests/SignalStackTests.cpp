// Threads of the program's thread class, of the worker pool and of parallel work each get a
// signal stack of their own, which a crash handler runs on when the thread has overflowed its own.
#include "lib/concurrency/Kiv.ParallelWork.h"
#include "lib/concurrency/Kiv.Thread.h"

#include <signal.h>

#include <gtest/gtest.h>

#include <latch>
#include <mutex>
#include <set>

namespace kiv {
namespace {

// The calling thread's signal stack; nullptr when it has none.
void* SignalStackOfThisThread() {
  stack_t current{};
  if (sigaltstack(nullptr, &current) != 0 || (current.ss_flags & SS_DISABLE)) return nullptr;
  return current.ss_sp;
}

// Keeps running until all of them have looked, so that no two share a stack one after the other.
class TRecordingThread : public TThread {
public:
  explicit TRecordingThread(std::latch& pAllLooked) : TThread(true), fAllLooked(pAllLooked) {}
  ~TRecordingThread() override { TerminateAndWait(); }
  void* Stack = nullptr;

protected:
  void Execute() override {
    Stack = SignalStackOfThisThread();
    fAllLooked.arrive_and_wait();
  }

private:
  std::latch& fAllLooked;
};

TEST(SignalStack, EveryThreadOfTheThreadClassAndOfParallelWorkHasOneOfItsOwn) {
  std::latch allLooked(2);
  TRecordingThread first(allLooked), second(allLooked);
  first.Start();
  second.Start();
  ASSERT_TRUE(first.WaitFor());
  ASSERT_TRUE(second.WaitFor());
  EXPECT_NE(first.Stack, nullptr);
  EXPECT_NE(second.Stack, nullptr);
  EXPECT_NE(first.Stack, second.Stack);

  std::mutex lock;
  std::set<void*> stacks;
  int runs = 0;
  RunOnThreads(3, [&] {
    void* stack = SignalStackOfThisThread();
    std::lock_guard guard(lock);
    ++runs;
    stacks.insert(stack);
  });
  EXPECT_EQ(runs, 3);
  EXPECT_EQ(stacks.count(nullptr), 0u) << "a run without a signal stack";
  // Asked again, a thread keeps the one it has.
  void* mine = (EnsureAlternateSignalStack(), SignalStackOfThisThread());
  EnsureAlternateSignalStack();
  EXPECT_EQ(SignalStackOfThisThread(), mine);
  EXPECT_NE(mine, nullptr);
}

} // namespace
} // namespace kiv
