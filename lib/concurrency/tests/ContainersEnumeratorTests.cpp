/*
 * Checks enumerators that walk a private copy of their items, the empty enumerator and one written
 * by hand. Most tests build a snapshot from literal items, drain it through Collect and look at
 * the position it is left in. That position belongs to the object and not to the loop, so the
 * order of the loops within a test matters: a full pass rewinds it, while a broken one leaves it
 * in the middle. The later tests cover copying from standard containers, sorting and release by
 * reference count.
 */
#include "lib/concurrency/tests/ContainersTestSupport.h"

#include <gtest/gtest.h>

#include <list>
#include <map>
#include <string>
#include <vector>

using namespace kiv;
using namespace kiv::containers_test;

namespace {

Ref<TDeletionSafeEnumerator<int>> Snapshot(std::vector<int> pItems) {
  return Make<TDeletionSafeEnumerator<int>>(std::move(pItems));
}

TEST(ContainersEnumerator, RewindsAfterTheLastItem) {
  auto e = Snapshot({1, 2, 3});
  // Before the first MoveNext the current item is the default value; the items start at 1, so 0
  // cannot be mistaken for one of them.
  EXPECT_EQ(e->GetCurrent(), 0);
  EXPECT_EQ(Collect<int>(e), (std::vector<int>{1, 2, 3}));
  EXPECT_EQ(e->GetCurrent(), 0);
  EXPECT_EQ(Collect<int>(e), (std::vector<int>{1, 2, 3}));

  // A loop that stops early leaves the next loop to continue after it.
  for (int item : Ref<IEnumerator<int>>(e))
    if (item == 1) break;
  EXPECT_EQ(Collect<int>(e), (std::vector<int>{2, 3}));

  auto empty = Snapshot({});
  EXPECT_FALSE(empty->MoveNext());
  // The failed call above rewinds the enumerator, and a rewound empty one has to fail again
  // instead of stepping onto a first item.
  EXPECT_FALSE(empty->MoveNext());
  EXPECT_EQ(empty->GetCurrent(), 0);
}

TEST(ContainersEnumerator, CopyOfAnEnumeratorContinuesFromItsPosition) {
  auto source = Snapshot({1, 2, 3, 4, 5});
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(source->MoveNext());
  ASSERT_EQ(source->GetCurrent(), 3);

  // Copying from an enumerator drains it from where it stands: the source is on 3, so 4 and 5 are
  // taken.
  auto copy = Make<TDeletionSafeEnumerator<int>>(Ref<IEnumerator<int>>(source));
  EXPECT_EQ(Collect<int>(copy), (std::vector<int>{4, 5}));
  EXPECT_EQ(source->GetCurrent(), 0); // rewound by the copy's loop

  // A null enumerable counts as empty here, while the null enumerator given to CreateEnumerable
  // below raises.
  EXPECT_EQ(Collect<int>(Make<TDeletionSafeEnumerator<int>>(Ref<IEnumerable<int>>())), std::vector<int>{});
  EXPECT_EQ(TDeletionSafeEnumerator<int>::CreateEnumerable(Ref<IEnumerator<int>>(Snapshot({7, 8}))),
            (std::vector<int>{7, 8}));
  EXPECT_THROW(TDeletionSafeEnumerator<int>::CreateEnumerable(Ref<IEnumerator<int>>()), EArgumentNilException);
}

TEST(ContainersEnumerator, CopiesStandardRangesInTheirOrder) {
  std::list<std::string> names = {"b", "a", "c"};
  EXPECT_EQ(Collect<std::string>(Make<TDeletionSafeEnumerator<std::string>>(names)),
            (std::vector<std::string>{"b", "a", "c"}));

  std::map<std::string, int> map = {{"x", 1}, {"y", 2}};
  // Clang before 15 cannot compile the standard library's views.
#if !defined(__clang__) || __clang_major__ >= 15
  EXPECT_EQ(Collect<std::string>(Make<TDeletionSafeEnumerator<std::string>>(std::views::keys(map))),
            (std::vector<std::string>{"x", "y"}));
#endif
  // The map is walked in key order, so index 1 is the pair with key y.
  auto pairs = Collect<TPair<std::string, int>>(Make<TDeletionSafeEnumerator<TPair<std::string, int>>>(map));
  ASSERT_EQ(pairs.size(), 2u);
  EXPECT_EQ(pairs[1].Key, "y");
  EXPECT_EQ(pairs[1].Value, 2);
}

TEST(ContainersEnumerator, SortsTheSnapshot) {
  auto e = Snapshot({3, 1, 2});
  Ref<ISortable<int>>(e)->Sort(nullptr);
  EXPECT_EQ(Collect<int>(e), (std::vector<int>{1, 2, 3}));
  // The collect above rewound the enumerator, so the newly sorted items are seen from the start.
  // For a = 3 and b = 1 the result is -2, which puts the larger number first.
  e->Sort(TComparer<int>::Construct([](const int& a, const int& b) { return b - a; }));
  EXPECT_EQ(Collect<int>(e), (std::vector<int>{3, 2, 1}));

  // Records with text fields order by their fields.
  auto pairs = Make<TDeletionSafeEnumerator<TPair<std::string, int>>>(
      std::vector<TPair<std::string, int>>{{"b", 1}, {"a", 2}, {"a", 1}});
  // The key decides first and the value breaks ties, so the two pairs with key a end up as 1, 2.
  pairs->Sort(nullptr);
  auto sorted = Collect<TPair<std::string, int>>(pairs);
  EXPECT_EQ(sorted, (std::vector<TPair<std::string, int>>{{"a", 1}, {"a", 2}, {"b", 1}}));
}

TEST(ContainersEnumerator, EmptyEnumeratorAndItsFuture) {
  auto empty = Make<TEmptyEnumerator<Ref<INamed>>>();
  EXPECT_FALSE(empty->MoveNext());
  EXPECT_FALSE(empty->GetCurrent());
  Query<ISortable<Ref<INamed>>>(empty)->Sort(nullptr);
  EXPECT_FALSE(empty->MoveNext());

  auto future = TEmptyEnumerator<Ref<INamed>>::CreateFuture();
  EXPECT_EQ(future->GetStatus(), TTaskStatus::Completed);
  Ref<IEnumerator<Ref<INamed>>> value;
  EXPECT_EQ(future->TryGetValue(0, value), TTaskStatus::Completed);
  ASSERT_TRUE(value);
  EXPECT_FALSE(value->MoveNext());
}

// A hand-written enumerator over a countdown.
class TCountdown : public TEnumeratorIntf<int> {
public:
  // The flag must outlive the object, because the destructor writes through the pointer.
  TCountdown(int pFrom, bool* pDestroyed) : fNext(pFrom), fDestroyed(pDestroyed) {}
  ~TCountdown() override { *fDestroyed = true; }

protected:
  int DoGetCurrent() override { return fCurrent; }
  // Starting from 3 this yields 3, 2, 1 and then stays at the end, with no rewind. The start must
  // not be negative, since only zero ends the count.
  bool DoMoveNext() override {
    if (fNext == 0) return false;
    fCurrent = fNext--;
    return true;
  }

private:
  int fNext;
  int fCurrent = 0;
  bool* fDestroyed;
};

TEST(ContainersEnumerator, HandWrittenEnumeratorsAreCountedAndQueried) {
  bool destroyed = false;
  {
    Ref<IEnumerable<int>> countdown = Make<TCountdown>(3, &destroyed);
    // Asking for an interface the object lacks gives a null reference and does not raise.
    EXPECT_FALSE(Query<ISortable<int>>(countdown));
    EXPECT_EQ(Collect<int>(countdown->GetEnumerator()), (std::vector<int>{3, 2, 1}));
    // The enumerator used by Collect is gone by now, but the countdown reference still holds the
    // object until the block ends.
    EXPECT_FALSE(destroyed);
  }
  EXPECT_TRUE(destroyed);
}

} // namespace
