/*
 * Checks the lifetime rules of reference-counted objects, the interface queries on them, the
 * nesting of update brackets and the main-thread test. The small classes report what happens to
 * them through pointers to variables of the test, so a result can still be read once the object is
 * gone. Those variables are declared before the references and therefore outlive the objects.
 */
#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Interfaces.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

using namespace kiv;

namespace {

class ICounter : public virtual IInterface {
public:
  virtual int Value() = 0;
};

// Offers IRefreshable but not IPrintable, so the capability queries have one interface to find and
// one to miss.
class TCounted : public TInterfacedPersistentRefCount, public virtual ICounter, public virtual IRefreshable {
public:
  explicit TCounted(int* pDestroyed) : fDestroyed(pDestroyed) {
    // A reference taken and dropped while constructing must not free the object.
    Ref<ICounter> self(this);
  }
  ~TCounted() override { ++*fDestroyed; }
  int Value() override { return 42; }
  void Refresh() override {}

private:
  int* fDestroyed;
};

// Its destructor does not call Dispose, so a "dispose" entry that the test did not cause itself
// comes from the release of the last reference.
class TDisposable : public TDisposableObject {
public:
  explicit TDisposable(std::vector<std::string>* pLog) : fLog(pLog) {}
  ~TDisposable() override { fLog->push_back("destroy"); }
  void Dispose() override { fLog->push_back("dispose"); }

private:
  std::vector<std::string>* fLog;
};

class TFlagged : public TInterfacedObjectWithConstructorFlag {
public:
  // Reads the flag while the constructor is still running; the test reads it again after Make has
  // returned.
  explicit TFlagged(bool* pSeenInConstructor) { *pSeenInConstructor = IsConstructing(); }
};

} // namespace

TEST(CoreObjects, LastReferenceFreesExactlyOnce) {
  int destroyed = 0;
  {
    Ref<TCounted> obj = Make<TCounted>(&destroyed);
    // The reference taken and dropped inside the constructor leaves no trace in the count.
    EXPECT_EQ(obj->RefCount(), 1);
    Ref<ICounter> asInterface = obj;
    EXPECT_EQ(obj->RefCount(), 2);
    EXPECT_EQ(asInterface->Value(), 42);
    // Drops one of two references; the object lives on through asInterface until the block ends.
    obj = nullptr;
    EXPECT_EQ(destroyed, 0);
  }
  EXPECT_EQ(destroyed, 1);
}

TEST(CoreObjects, FreeingAReferencedObjectIsRefused) {
  int destroyed = 0;
  Ref<TCounted> obj = Make<TCounted>(&destroyed);
  try {
    obj->Free();
    FAIL() << "Free must refuse a referenced object";
  } catch (const EInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "Object TCounted gets destroyed even though it is still referenced by 1 instances.");
  }
  EXPECT_EQ(destroyed, 0);
  // Detach hands over the reference without lowering the count, so the count is still 1 and the
  // explicit _Release frees the object. obj is empty afterwards and does not release it again.
  TCounted* raw = obj.Detach();
  raw->_Release();
  EXPECT_EQ(destroyed, 1);
}

TEST(CoreObjects, CapabilityQueries) {
  int destroyed = 0;
  Ref<ICounter> obj = Make<TCounted>(&destroyed);
  EXPECT_TRUE(Supports<IRefreshable>(obj));
  EXPECT_FALSE(Supports<IPrintable>(obj));
  Ref<IRefreshable> refreshable;
  ASSERT_TRUE(Supports<IRefreshable>(obj, &refreshable));
  EXPECT_TRUE(refreshable == obj); // same object through another interface
  EXPECT_FALSE(IsObjectBeingDestroyed(obj));
  // A null pointer is a valid question and answers false.
  EXPECT_FALSE(IsObjectBeingDestroyed(static_cast<IInterface*>(nullptr)));
}

TEST(CoreObjects, ReferencesAcrossThreads) {
  int destroyed = 0;
  Ref<TCounted> obj = Make<TCounted>(&destroyed);
  std::vector<std::thread> threads;
  // Each thread captures obj by value and so holds a reference of its own besides the 10000
  // short-lived copies. Once the threads are joined, only the reference of the test may be left; a
  // lost count would show as a number other than 1.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([obj] {
      for (int i = 0; i < 10000; ++i) {
        Ref<ICounter> copy = obj;
        (void)copy;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(obj->RefCount(), 1);
  obj = nullptr;
  EXPECT_EQ(destroyed, 1);
}

TEST(CoreObjects, DisposeRunsBeforeDestructionAndMayRepeat) {
  std::vector<std::string> log;
  {
    Ref<TDisposable> d = Make<TDisposable>(&log);
    d->Dispose();
  }
  // The first "dispose" is the explicit call, the second comes with the last release, so a Dispose
  // method must bear being run twice.
  EXPECT_EQ(log, (std::vector<std::string>{"dispose", "dispose", "destroy"}));
}

TEST(CoreObjects, ConstructingFlag) {
  bool seen = false;
  Ref<TFlagged> f = Make<TFlagged>(&seen);
  EXPECT_TRUE(seen);
  EXPECT_FALSE(f->IsConstructing());
  EXPECT_EQ(f->RefCount(), 1);
}

TEST(CoreObjects, UpdateBrackets) {
  int calls = 0;
  Ref<TUpdatable> u = Make<TUpdatable>([&](void*) { ++calls; });
  u->BeginUpdate();
  u->BeginUpdate();
  EXPECT_TRUE(u->IsUpdating());
  // Takes the depth from 2 to 1. The callback waits for the outermost EndUpdate and then runs
  // once.
  u->EndUpdate();
  EXPECT_EQ(calls, 0);
  u->EndUpdate();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(u->IsUpdating());

  // An unmatched EndUpdate fires nothing and does not disable later brackets.
  u->EndUpdate();
  EXPECT_EQ(calls, 1);
  EXPECT_FALSE(u->IsUpdating());
  u->BeginUpdate();
  u->EndUpdate();
  EXPECT_EQ(calls, 2);

  // Without a callback the brackets still count.
  Ref<TUpdatable> silent = Make<TUpdatable>();
  silent->BeginUpdate();
  silent->EndUpdate();
  EXPECT_FALSE(silent->IsUpdating());
}

TEST(CoreObjects, MainThreadIsTheTestThread) {
  EXPECT_TRUE(IsMainThread());
  bool onWorker = true;
  // Joined in the same statement, so onWorker is written before it is read. It starts as true so
  // that the check fails if the worker does not set it.
  std::thread([&] { onWorker = IsMainThread(); }).join();
  EXPECT_FALSE(onWorker);
}
