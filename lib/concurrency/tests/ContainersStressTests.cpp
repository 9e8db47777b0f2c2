// Several threads on one container at once; run under ThreadSanitizer to find races.
#include "lib/concurrency/tests/ContainersTestSupport.h"
#include "lib/concurrency/Kiv.Generics.Observer.Unsafe.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

using namespace kiv;
using namespace kiv::containers_test;

namespace {

// The jobs scale their loops from this one number: a writer makes 2000 rounds, a reader 200
// passes, the subscriber 500.
constexpr int kRounds = 2000;

// Runs the jobs on one thread each and holds them at a common start, so that a short job isn't
// over before the last thread exists. It returns only after joining them all, which is why the
// jobs may capture the caller's locals by reference.
void RunTogether(std::vector<std::function<void()>> pWork) {
  std::atomic<int> ready{0};
  std::vector<std::thread> threads;
  for (auto& work : pWork)
    threads.emplace_back([&ready, &pWork, &work] {
      // With four jobs, the first three threads yield here until the fourth has raised the count
      // to 4. The captured references stay valid because pWork is neither resized nor destroyed
      // before the joins.
      ++ready;
      while (ready.load() < static_cast<int>(pWork.size())) std::this_thread::yield();
      work();
    });
  for (auto& t : threads) t.join();
}

TEST(ContainersStress, ObservableListUnderConcurrentChange) {
  auto list = TObservableConcurrentList<int>::CreateList();
  Ref<IObservable<int>> observable = QueryDelegated<IObservable<int>>(list);
  std::atomic<int> balance{0};
  // Keeps the list's expected size from the notifications alone. It is attached while the list is
  // still empty, so no change escapes the count.
  auto counter = Make<TRecordingObserver<int>>([&balance](const int&, TElementOperation op) {
    if (op == TElementOperation::tvoAdd) ++balance;
    if (op == TElementOperation::tvoRemove) --balance;
  });
  observable->Attach(counter);

  auto writer = [&](int base) {
    // base is copied because the parameter is gone once writer returns, while the job runs later.
    // The two bases lie far enough apart that the writers never add the same value.
    return [&, base] {
      for (int i = 0; i < kRounds; ++i) {
        list->Add(base + i);
        // In round 6 this removes base + 3, added in round 3. DeleteRange may have taken that
        // value already, and the balance only holds if a removal that finds nothing sends no
        // notification.
        if (i % 3 == 0) list->Remove(base + i / 2);
        // In the first round the list may hold fewer than five items, so the range can reach past
        // its end.
        if (i % 97 == 0) list->DeleteRange(0, 5);
      }
    };
  };
  auto reader = [&] {
    for (int i = 0; i < kRounds / 10; ++i) {
      long sum = 0;
      for (int item : list) sum += item;
      (void)sum;
      (void)list->ToArray();
      (void)list->GetCount();
      (void)list->Contains(i);
    }
  };
  auto subscriber = [&] {
    for (int i = 0; i < kRounds / 4; ++i) {
      auto passer = Make<TRecordingObserver<int>>();
      // Changes the set of observers while the writers are notifying through it.
      observable->Attach(passer);
      observable->Detach(passer);
    }
  };
  RunTogether({writer(0), writer(1000000), reader, subscriber});

  EXPECT_EQ(balance.load(), list->GetCount());
  observable->Dispose();
}

TEST(ContainersStress, GetOrCreateMakesEachValueOnce) {
  std::atomic<int> made{0};
  // The function supplies the value for a key that is looked up and missing, so TryGetValue
  // succeeds below although nothing is ever added by hand.
  auto dictionary = Make<TConcurrentObservableDictionary<int, std::string>>([&made] {
    ++made;
    return std::string("value");
  });
  auto adds = Make<TRecordingObserver<int>>();
  QueryDelegated<IObservable<int>>(dictionary)->Attach(adds);

  auto worker = [&] {
    // The four threads ask for keys 0 to 49 in the same order, so they meet on the first lookup of
    // a key. Creating a value twice would push made above 50.
    for (int i = 0; i < kRounds; ++i) {
      std::string value;
      EXPECT_TRUE(dictionary->TryGetValue(i % 50, value));
      if (i % 7 == 0) (void)Collect<TPair<int, std::string>>(dictionary->GetEnumerator());
    }
  };
  RunTogether({worker, worker, worker, worker});

  EXPECT_EQ(made.load(), 50);
  EXPECT_EQ(adds->Count(), 50u);
  EXPECT_EQ(dictionary->GetCount(), 50);
  QueryDelegated<IObservable<int>>(dictionary)->Dispose();
}

TEST(ContainersStress, CacheAndSetUnderConcurrentUse) {
  auto cache = Make<TConcurrentCache<int, std::string>>(nullptr, 0, 5);
  auto set = Make<TConcurrentHashSet<int>>();
  auto worker = [&](int offset) {
    return [&, offset] {
      for (int i = 0; i < kRounds; ++i) {
        // The workers start 150 keys apart but both walk through 0 to 299, so they work on the
        // same keys at different times.
        int key = (i + offset) % 300;
        cache->Add(key, std::to_string(i));
        std::string value;
        (void)cache->TryGetValue(key / 2, value);
        if (i % 5 == 0) cache->Remove(key);
        if (i % 11 == 0) (void)cache->LookupKeyForValue("7", key);
        set->Add(key);
        if (i % 2 == 0) set->Remove(key / 3);
        // The loop goes on adding to the set after this, so Dispose has to leave it usable.
        if (i % 500 == 0) set->Dispose();
      }
    };
  };
  auto reader = [&] {
    for (int i = 0; i < kRounds / 10; ++i) {
      (void)Collect<int>(cache->GetEnumerator());
      (void)Collect<int>(set->GetEnumerator());
    }
  };
  RunTogether({worker(0), worker(150), reader});
  SUCCEED();
}

class TDyingTarget : public TWeakReferenceable<TInterfacedObject>, public virtual IObserver<int> {
public:
  explicit TDyingTarget(std::atomic<int>* pCalls) : fCalls(pCalls) {}
  void ReceiveNotification(const int& pItem, TElementOperation) override {
    fLast.store(pItem); // touches the object: freed memory would show
    ++*fCalls;
  }

private:
  std::atomic<int>* fCalls;
  // Atomic because both notifier threads may be inside ReceiveNotification at once.
  std::atomic<int> fLast{0};
};

TEST(ContainersStress, UnsafeObserversOutlivingTheirTargets) {
  auto observable = Make<TObservable<int>>();
  std::atomic<bool> done{false};
  std::atomic<int> calls{0};
  auto notifier = [&] {
    int i = 0;
    while (!done.load()) observable->Notify(++i, TElementOperation::tvoChanged);
  };
  auto churner = [&] {
    for (int i = 0; i < kRounds / 2; ++i) {
      Ref<IObserver<int>> target = Make<TDyingTarget>(&calls);
      auto wrapper = Make<TUnsafeObserver<int>>(target);
      observable->Attach(wrapper);
      std::this_thread::yield();
      target = nullptr; // dies while notifications may be in flight
      std::this_thread::yield();
      observable->Detach(wrapper);
    }
    // Ends the notifiers' loops; without it RunTogether would never finish joining.
    done = true;
  };
  RunTogether({notifier, notifier, churner});
  observable->Dispose();
  SUCCEED();
}

} // namespace
