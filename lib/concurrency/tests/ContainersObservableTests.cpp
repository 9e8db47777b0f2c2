/*
 * Tests the hash set, the observable that passes notifications to its attached observers, the list
 * that exposes such an observable, and a wrapper that refers to its target weakly. Recording
 * observers keep what they receive as pairs of item and operation, which the tests compare with an
 * expected history. A notification works on its own copy of the subscriptions, so observers may
 * attach, detach or drop each other from inside a call. The list's observable is reached through
 * QueryDelegated, and changes of the list arrive there translated into element operations.
 */
#include "lib/concurrency/tests/ContainersTestSupport.h"
#include "lib/concurrency/Kiv.Generics.Observer.Unsafe.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kiv;
using namespace kiv::containers_test;

namespace {


TEST(ContainersHashSet, KeepsDistinctElements) {
  auto set = Make<TConcurrentHashSet<uint32_t>>();
  set->Add(5);
  set->Add(5);
  set->Add(6);
  EXPECT_EQ(set->ToArray().size(), 2u);
  set->Remove(5);
  // Removing an element that is not in the set is no error and changes nothing.
  set->Remove(42);
  EXPECT_FALSE(set->Contains(5));
  EXPECT_TRUE(set->Contains(6));

  // Interface elements are compared by the object, whichever interface holds it.
  auto observers = Make<TConcurrentHashSet<Ref<IInterface>>>();
  auto one = Make<TObserver>();
  auto other = Make<TObserver>();
  // The same object goes in through two interface types, whose pointers may have different
  // addresses. Comparing bare addresses could count it twice; here two objects give a size of 2.
  observers->Add(Ref<IInterface>(Ref<IObserver<std::string>>(one)));
  observers->Add(Ref<IInterface>(one));
  observers->Add(Ref<IInterface>(other));
  EXPECT_EQ(observers->ToArray().size(), 2u);
}

TEST(ContainersHashSet, DisposeEmptiesButKeepsTheSetUsable) {
  auto set = Make<TConcurrentHashSet<uint32_t>>();
  for (uint32_t i = 1; i <= 3; ++i) set->Add(i);
  // Taken before the disposal, so it must still deliver the three elements afterwards.
  Ref<IEnumerator<uint32_t>> before = set->GetEnumerator();
  set->Dispose();
  set->Dispose();
  EXPECT_TRUE(set->ToArray().empty());
  set->Add(9);
  EXPECT_EQ(set->ToArray(), std::vector<uint32_t>{9});
  auto items = Collect<uint32_t>(before);
  // A hash set promises no order, so the elements are sorted before they are compared.
  std::sort(items.begin(), items.end());
  EXPECT_EQ(items, (std::vector<uint32_t>{1, 2, 3}));
}

TEST(ContainersObservable, AttachingTwiceNotifiesOnce) {
  auto observable = Make<TObservable<std::string>>();
  auto observer = Make<TObserver>();
  observable->Attach(observer);
  observable->Attach(observer);
  observable->Notify("a", tvoAdd);
  // One Detach undoes both Attach calls, because attachments are not counted. The second Detach
  // finds nothing and has no effect.
  observable->Detach(observer);
  observable->Detach(observer);
  observable->Notify("b", tvoAdd);
  EXPECT_EQ(observer->Entries(), (TEntries{{"a", tvoAdd}}));
  EXPECT_THROW(observable->Attach(nullptr), EArgumentNilException);
}

TEST(ContainersObservable, ObserversMayChangeTheSubscriptionsWhileNotified) {
  auto observable = Make<TObservable<std::string>>();
  Ref<TObserver> late = Make<TObserver>();
  // Declared before it is created, since its handler must name it. The capture is by reference, so
  // the handler reads the variable when it is called.
  Ref<TObserver> leaver;
  leaver = Make<TObserver>([&](const std::string&, TElementOperation) {
    observable->Detach(leaver);
    observable->Attach(late);
  });
  auto stayer = Make<TObserver>();
  observable->Attach(leaver);
  observable->Attach(stayer);

  observable->Notify("1", tvoAdd);
  EXPECT_EQ(leaver->Count(), 1u);
  EXPECT_EQ(stayer->Count(), 1u); // called even if the leaver went first
  EXPECT_EQ(late->Count(), 0u);   // attached during the notification

  // The second round uses the changed subscriptions: the leaver stays at 1, the stayer gets to 2
  // and the late observer receives its first call.
  observable->Notify("2", tvoAdd);
  EXPECT_EQ(leaver->Count(), 1u);
  EXPECT_EQ(stayer->Count(), 2u);
  EXPECT_EQ(late->Count(), 1u);
}

TEST(ContainersObservable, AnObserverDroppedDuringANotificationStaysAliveForItsCall) {
  std::atomic<int> destroyed{0};
  class TCounted : public TObserver {
  public:
    // The counter is held by reference and written in the destructor, so it must outlive the
    // observers; the test declares it first.
    TCounted(THandler pHandler, std::atomic<int>& pDestroyed) : TObserver(std::move(pHandler)), fDestroyed(pDestroyed) {}
    ~TCounted() override { ++fDestroyed; }
    std::atomic<int>& fDestroyed;
  };
  auto observable = Make<TObservable<std::string>>();
  Ref<IObserver<std::string>> a;
  Ref<IObserver<std::string>> b;
  // Whichever is called first detaches and drops the other; the other is still called, from the
  // notification's own counted copy, and only then freed.
  bool dropped = false;
  auto dropOther = [&](Ref<IObserver<std::string>>& other) {
    return [&](const std::string&, TElementOperation) {
      // The exchange returns the earlier value: the first call gets false and goes on, the second
      // gets true and returns. So exactly one observer is dropped, whatever the order of the
      // calls.
      if (std::exchange(dropped, true)) return;
      observable->Detach(other);
      other = nullptr;
    };
  };
  // At this point b is still null. The handler keeps a reference to the variable, not its present
  // value, and finds the real observer there when it is called.
  a = Make<TCounted>(dropOther(b), destroyed);
  b = Make<TCounted>(dropOther(a), destroyed);
  observable->Attach(a);
  observable->Attach(b);
  observable->Notify("x", tvoAdd);
  // Detaching and clearing the variable left just the notification's copy holding the dropped
  // observer, so it is freed by the time Notify returns.
  EXPECT_EQ(destroyed.load(), 1);
  // The remaining observer is held by its variable and by the subscription, so both must be
  // released before the count can reach 2.
  observable->Dispose();
  a = nullptr;
  b = nullptr;
  EXPECT_EQ(destroyed.load(), 2);
}

TEST(ContainersObservable, AnObserverThatRaisesReachesTheNotifier) {
  auto observable = Make<TObservable<std::string>>();
  observable->Attach(Make<TObserver>([](const std::string&, TElementOperation) { throw EAbort("stop"); }));
  EXPECT_THROW(observable->Notify("a", tvoAdd), EAbort);

  auto list = TObservableConcurrentList<std::string>::CreateList();
  QueryDelegated<IObservable<std::string>>(list)->Attach(
      Make<TObserver>([](const std::string&, TElementOperation) { throw EAbort("stop"); }));
  EXPECT_THROW(list->Add("a"), EAbort);
  EXPECT_EQ(list->ToArray(), std::vector<std::string>{"a"}); // the change was made first
  // The list still holds an item, and a list reports its items as removed when it is destroyed.
  // Detaching the raising observer first keeps it from being called then.
  QueryDelegated<IObservable<std::string>>(list)->Dispose();
}

TEST(ContainersObservableList, ObserversReceiveTheListsChanges) {
  auto list = TObservableConcurrentList<std::string>::CreateList();
  auto observer = Make<TObserver>();
  QueryDelegated<IObservable<std::string>>(list)->Attach(observer);

  list->Add("a");
  list->Delete(0);
  // The list is already empty, so Clear reports nothing and the history stays at two entries.
  list->Clear();
  EXPECT_EQ(observer->Entries(), (TEntries{{"a", tvoAdd}, {"a", tvoRemove}}));

  list->InsertRange(0, {"x", "y", "z"});
  list->Reverse();
  list->SetItem(0, "w");
  Query<ISortable<std::string>>(list)->Sort(nullptr);
  list->Clear();
  // The items go from x y z to z y x, then w y x after SetItem and w x y after the sort, which is
  // the order in which Clear reports them. Reverse appears as tvoFinished; SetItem and Sort leave
  // no entry.
  EXPECT_EQ(observer->Entries(), (TEntries{{"a", tvoAdd},
                                           {"a", tvoRemove},
                                           {"x", tvoAdd},
                                           {"y", tvoAdd},
                                           {"z", tvoAdd},
                                           {"", tvoFinished},
                                           {"w", tvoRemove},
                                           {"x", tvoRemove},
                                           {"y", tvoRemove}}));
}

TEST(ContainersObservableList, DroppingTheListReportsItsItemsAsRemoved) {
  auto observer = Make<TObserver>();
  {
    // This is the only reference to the list, so the end of the block destroys it. The observer is
    // created outside the block so that it can be read afterwards.
    auto list = TObservableConcurrentList<std::string>::CreateList();
    QueryDelegated<IObservable<std::string>>(list)->Attach(observer);
    list->Add("a");
    list->Add("b");
  }
  EXPECT_EQ(observer->Entries(), (TEntries{{"a", tvoAdd}, {"b", tvoAdd}, {"a", tvoRemove}, {"b", tvoRemove}}));
}

TEST(ContainersObservableList, DisposingTheObservableDetachesButKeepsTheItems) {
  auto list = TObservableConcurrentList<std::string>::CreateList();
  Ref<IObservable<std::string>> observable = QueryDelegated<IObservable<std::string>>(list);
  ASSERT_TRUE(observable);
  EXPECT_FALSE(Supports<IObservable<std::string>>(list)); // the list itself is no observer set
  auto before = Make<TObserver>();
  observable->Attach(before);
  list->Add("a");
  // This drops the subscriptions but leaves the list and its items alone, so b is added without
  // being reported. The observable accepts new observers afterwards.
  observable->Dispose();
  list->Add("b");
  EXPECT_EQ(list->GetCount(), 2);
  EXPECT_EQ(before->Count(), 1u);

  auto after = Make<TObserver>();
  observable->Attach(after);
  list->Add("c");
  EXPECT_EQ(after->Entries(), (TEntries{{"c", tvoAdd}}));
  observable->Dispose();
}

TEST(ContainersObservable, ToElementOperationMapsEveryAction) {
  using A = TCollectionChangedAction;
  using O = TElementOperation;
  // Several actions share a result: extracting counts as removing, and replacing as changing.
  // Moving has no counterpart and gives tvoInvalid, as does 42, which is none of the named
  // actions.
  const std::vector<std::pair<A, O>> cases = {{A::caAdded, O::tvoAdd},       {A::caRemoved, O::tvoRemove},
                                              {A::caExtracted, O::tvoRemove}, {A::caReplaced, O::tvoChanged},
                                              {A::caMoved, O::tvoInvalid},    {A::caReset, O::tvoFinished},
                                              {A::caChanged, O::tvoChanged},  {static_cast<A>(42), O::tvoInvalid}};
  for (auto [action, operation] : cases) EXPECT_EQ(ToElementOperation(action), operation) << static_cast<int>(action);
}

class TWeakObserver : public TWeakReferenceable<TInterfacedObject>, public virtual IObserver<std::string> {
public:
  // The counter lives in the test and not in the observer, so it can still be read after the
  // observer has been freed.
  explicit TWeakObserver(std::atomic<int>* pCalls) : fCalls(pCalls) {}
  void ReceiveNotification(const std::string&, TElementOperation) override { ++*fCalls; }

private:
  std::atomic<int>* fCalls;
};

TEST(ContainersUnsafeObserver, ForwardsOnlyWhileTheTargetLives) {
  std::atomic<int> calls{0};
  auto observable = Make<TObservable<std::string>>();
  // This is the only counted reference to the target, so clearing it below really frees the object
  // while the wrapper stays attached.
  Ref<IObserver<std::string>> target = Make<TWeakObserver>(&calls);
  auto wrapper = Make<TUnsafeObserver<std::string>>(target);
  observable->Attach(wrapper);
  observable->Notify("a", tvoAdd);
  EXPECT_EQ(calls.load(), 1);

  // The subscription does not keep the target alive; later notifications are dropped.
  target = nullptr;
  observable->Notify("b", tvoAdd);
  EXPECT_EQ(calls.load(), 1);
  observable->Dispose();

  // A wrapper without a target is allowed and swallows what it receives.
  Make<TUnsafeObserver<std::string>>(nullptr)->ReceiveNotification("c", tvoAdd);
  // The target must support weak references. TObserver does not, so the constructor refuses it at
  // once instead of failing at a later notification.
  EXPECT_THROW(Make<TUnsafeObserver<std::string>>(Ref<IObserver<std::string>>(Make<TObserver>())), EArgumentException);
}

} // namespace
