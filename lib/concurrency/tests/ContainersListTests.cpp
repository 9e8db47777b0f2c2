/*
 * Exercises the concurrent list: creation, change reports, index checks, range removal, comparers,
 * disposal and snapshots. Many tests use a probe that overrides the notification hook, records
 * each item with its action and looks at the list's lock at that moment. Reports are expected
 * after the change and outside the lock, which is what lets a handler call back into the same
 * list. The table-driven tests build a new list for each row, so no row sees the changes of
 * another.
 */
#include "lib/concurrency/tests/ContainersTestSupport.h"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

using namespace kiv;
using namespace kiv::containers_test;

namespace {

using TReport = std::pair<std::string, TCollectionChangedAction>;
constexpr auto caAdded = TCollectionChangedAction::caAdded;
constexpr auto caRemoved = TCollectionChangedAction::caRemoved;
constexpr auto caReset = TCollectionChangedAction::caReset;

// Records every report and whether the list's lock was held while it was made.
class TProbedList : public TConcurrentList<std::string> {
public:
  using TConcurrentList::TConcurrentList;

  // Filling the list goes through the same hook as any other change, so the reports it causes are
  // cleared before the list is handed out. A test then sees just the reports of its own calls.
  static Ref<TProbedList> Create(const std::vector<std::string>& pItems = {}) {
    auto list = Make<TProbedList>(Key(), nullptr, 0);
    list->InsertRange(0, pItems);
    list->fReports.clear();
    return list;
  }

  std::vector<TReport> fReports;
  // Once set it stays set, so a single report made under the lock is enough to fail a test that
  // checks it at the end.
  bool fReportedUnderLock = false;

protected:
  void NotifyObservers(const std::string& pItem, TCollectionChangedAction pAction) override {
    if (!IsFree(fLock)) fReportedUnderLock = true;
    fReports.emplace_back(pItem, pAction);
  }
};

// Each item's text equals its index, so the expected result of a range removal can be read off the
// range: index 5 holds 5.
std::vector<std::string> Numbers(int n) {
  std::vector<std::string> items;
  for (int i = 0; i < n; ++i) items.push_back(std::to_string(i));
  return items;
}

std::vector<TReport> Reports(const std::vector<std::string>& pItems, TCollectionChangedAction pAction) {
  std::vector<TReport> reports;
  for (const auto& item : pItems) reports.emplace_back(item, pAction);
  return reports;
}

TEST(ContainersList, ListsAreMadeOnlyThroughTheFactory) {
  // Both list classes are expected to raise this same text, although it names neither of them.
  const std::string message = "TBaseConcurrentList<T>.Create is not supported. Please use factory method CreateList.";
  try {
    Make<TConcurrentList<int>>();
    FAIL() << "the parameterless constructor ran";
  } catch (const ENotImplemented& e) {
    EXPECT_EQ(e.Message(), message);
  }
  try {
    Make<TObservableConcurrentList<int>>();
    FAIL() << "the parameterless constructor ran";
  } catch (const ENotImplemented& e) {
    EXPECT_EQ(e.Message(), message);
  }

  Ref<IConcurrentList<int>> list = TConcurrentList<int>::CreateList();
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(list->Add(7), 0);
  EXPECT_EQ(list->GetItem(0), 7);
}

TEST(ContainersList, ReportsEveryChangeInOrderAfterReleasingTheLock) {
  auto list = TProbedList::Create();
  EXPECT_EQ(list->Add("a"), 0);
  EXPECT_EQ(list->Add("b"), 1);
  EXPECT_EQ(list->Add("c"), 2);
  list->Insert(0, "z");                 // z a b c
  list->InsertRange(1, {"x", "y"});     // z x y a b c
  // An absent item gives -1 and no report; a present one gives the index it had, 1 for x.
  EXPECT_EQ(list->Remove("absent"), -1);
  EXPECT_EQ(list->Remove("x"), 1);      // z y a b c
  list->SetItem(0, "w");                // w y a b c, silent
  list->Sort(nullptr);                  // a b c w y, silent
  // Reversing moves the items without adding or removing any, so it is reported as one reset and
  // not item by item.
  list->Reverse();                      // y w c b a
  list->Delete(1);                      // y c b a
  list->Clear();

  // Thirteen reports: six additions, the removal of x, the reset, the removal of w, and four
  // removals from Clear in list order. SetItem, Sort and the failed Remove contribute none.
  std::vector<TReport> expected = {{"a", caAdded}, {"b", caAdded},   {"c", caAdded},   {"z", caAdded},
                                   {"x", caAdded}, {"y", caAdded},   {"x", caRemoved}, {"", caReset},
                                   {"w", caRemoved}, {"y", caRemoved}, {"c", caRemoved}, {"b", caRemoved},
                                   {"a", caRemoved}};
  EXPECT_EQ(list->fReports, expected);
  EXPECT_FALSE(list->fReportedUnderLock);
  EXPECT_EQ(list->GetCount(), 0);
}

TEST(ContainersList, IndexErrorsChangeAndReportNothing) {
  struct TCase {
    const char* name;
    std::function<void(IConcurrentList<std::string>&)> call;
  };
  // The list has three items, so 0 to 2 are valid for access and 0 to 3 for insertion, where 3
  // appends. That makes 3 the first bad index for GetItem and 4 the first bad one for Insert.
  const std::vector<TCase> cases = {
      {"GetItem(-1)", [](auto& l) { l.GetItem(-1); }},
      {"GetItem(count)", [](auto& l) { l.GetItem(3); }},
      {"SetItem(count)", [](auto& l) { l.SetItem(3, "q"); }},
      {"Delete(count)", [](auto& l) { l.Delete(3); }},
      {"Delete(-1)", [](auto& l) { l.Delete(-1); }},
      {"Insert(count + 1)", [](auto& l) { l.Insert(4, "q"); }},
      {"Insert(-1)", [](auto& l) { l.Insert(-1, "q"); }},
      {"InsertRange(count + 1)", [](auto& l) { l.InsertRange(4, {"q", "r"}); }},
      {"DeleteRange(-1, 2)", [](auto& l) { l.DeleteRange(-1, 2); }},
      {"DeleteRange(count, 1)", [](auto& l) { l.DeleteRange(3, 1); }},
  };
  for (const auto& c : cases) {
    auto list = TProbedList::Create({"a", "b", "c"});
    EXPECT_THROW(c.call(*list), EArgumentOutOfRangeException) << c.name;
    EXPECT_EQ(list->ToArray(), (std::vector<std::string>{"a", "b", "c"})) << c.name;
    EXPECT_TRUE(list->fReports.empty()) << c.name;
  }

  auto empty = TProbedList::Create();
  EXPECT_THROW(empty->First(), EArgumentOutOfRangeException);
  EXPECT_THROW(empty->Last(), EArgumentOutOfRangeException);
}

TEST(ContainersList, DeleteRangeCapsAtTheEndOfTheList) {
  constexpr int32_t all = std::numeric_limits<int32_t>::max();
  struct TCase {
    int size, index, count;
    std::vector<std::string> removed;
  };
  // The count is cut to what is left: index 5 with count 100 on ten items removes five. A zero or
  // negative count removes nothing. An empty list accepts even index 7, while the test above
  // expects an index equal to the count to raise on a filled list.
  const std::vector<TCase> cases = {
      {10, 0, all, Numbers(10)},
      {10, 5, 100, {"5", "6", "7", "8", "9"}},
      {10, 5, 5, {"5", "6", "7", "8", "9"}},
      {10, 9, 1, {"9"}},
      {10, 2, 3, {"2", "3", "4"}},
      {10, 3, 0, {}},
      {10, 3, -4, {}},
      {0, 0, 5, {}},
      {0, 7, 3, {}},
  };
  for (const auto& c : cases) {
    auto list = TProbedList::Create(Numbers(c.size));
    list->DeleteRange(c.index, c.count);
    // This also checks the order: the items must be reported from the front of the range to its
    // end.
    EXPECT_EQ(list->fReports, Reports(c.removed, caRemoved)) << c.index << "," << c.count;
    EXPECT_EQ(list->GetCount(), c.size - static_cast<int>(c.removed.size()));
  }
}

// Yields different items on each pass, as a live collection may.
class TChangingSource : public TInterfacedObject, public virtual IEnumerable<std::string> {
public:
  // Only the first call gives 1 and 2. If AddRange enumerated once to insert and again to report,
  // its reports would name 3, an item it never appended.
  Ref<IEnumerator<std::string>> GetEnumerator() override {
    ++fPasses;
    std::vector<std::string> items = fPasses == 1 ? std::vector<std::string>{"1", "2"} : std::vector<std::string>{"3"};
    return Make<TDeletionSafeEnumerator<std::string>>(items);
  }
  int fPasses = 0;
};

TEST(ContainersList, AddRangeReportsTheItemsItAppended) {
  auto list = TProbedList::Create({"a"});
  auto source = Make<TChangingSource>();
  list->AddRange(source);
  EXPECT_EQ(list->ToArray(), (std::vector<std::string>{"a", "1", "2"}));
  EXPECT_EQ(list->fReports, Reports({"1", "2"}, caAdded));
  EXPECT_EQ(source->fPasses, 1);

  // The list itself can be the source: it is copied before the lock is taken.
  list->fReports.clear();
  list->AddRange(Ref<IEnumerable<std::string>>(list));
  EXPECT_EQ(list->ToArray(), (std::vector<std::string>{"a", "1", "2", "a", "1", "2"}));
  EXPECT_EQ(list->fReports, Reports({"a", "1", "2"}, caAdded));
  EXPECT_FALSE(list->fReportedUnderLock);
}

TEST(ContainersList, ComparisonsUseTheComparerGivenAtCreation) {
  // Both arguments are copied and lowered before the comparison. The cast to unsigned char is
  // needed because tolower is undefined for negative values other than EOF, and char may be
  // signed.
  auto ignoreCase = TComparer<std::string>::Construct([](const std::string& a, const std::string& b) {
    std::string x = a, y = b;
    for (char& ch : x) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    for (char& ch : y) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return x.compare(y);
  });
  auto list = TConcurrentList<std::string>::CreateList(ignoreCase);
  // The list is now b, C, a, B at indexes 0 to 3. So searching for c finds C at 1, and the last
  // match for b is B at 3.
  for (const char* s : {"b", "C", "a", "B"}) list->Add(s);
  EXPECT_EQ(list->IndexOf("c"), 1);
  EXPECT_EQ(list->LastIndexOf("b"), 3);
  EXPECT_TRUE(list->Contains("A"));
  EXPECT_EQ(list->Remove("A"), 2);

  // With no comparer passed, the sort falls back to the one given at creation. Case-sensitive
  // order would put C before b. The items b and B compare as equal, so only the last position has
  // a definite answer.
  Query<ISortable<std::string>>(list)->Sort(nullptr);
  auto sorted = list->ToArray();
  EXPECT_EQ(sorted.back(), "C");
  EXPECT_EQ(sorted.size(), 3u);
}

TEST(ContainersList, DisposingAListWithAHandlerReportsNothing) {
  std::vector<TReport> reports;
  // The handler refers to the local vector, which is declared before the list and so outlives it.
  auto list = Make<TConcurrentList<std::string>>(
      [&](const std::string& item, TCollectionChangedAction action) { reports.emplace_back(item, action); });
  list->Add("a");
  list->Add("b");
  // Disposing empties the list and also lets go of the handler: neither the two dropped items nor
  // the later c is reported. The list itself can still be used.
  list->Dispose();
  EXPECT_EQ(list->GetCount(), 0);
  list->Add("c");
  EXPECT_EQ(reports, Reports({"a", "b"}, caAdded));
  EXPECT_EQ(list->ToArray(), std::vector<std::string>{"c"});
}

TEST(ContainersList, AHandlerMayChangeTheListItReports) {
  // Declared before it is filled because the handler must name it. The handler captures the
  // variable by reference, so it holds no counted reference that would keep the list alive through
  // itself.
  Ref<IConcurrentList<std::string>> list;
  list = Make<TConcurrentList<std::string>>([&](const std::string& item, TCollectionChangedAction action) {
    // The test on the item ends the recursion: adding second calls the handler again, and that
    // call does nothing.
    if (action == caAdded && item == "first") list->Add("second");
  });
  list->Add("first");
  EXPECT_EQ(list->ToArray(), (std::vector<std::string>{"first", "second"}));
}

TEST(ContainersList, SnapshotsSurviveTheChangesOfTheList) {
  std::atomic<int> destroyed{0};
  auto list = TObservableConcurrentList<Ref<INamed>>::CreateList();
  for (const char* name : {"a", "b", "c"}) list->Add(Named(name, &destroyed));

  // The array holds its own references to a, b and c, which keep them alive after the loop has
  // removed them from the list.
  std::vector<Ref<INamed>> array = list->ToArray();
  std::vector<std::string> visited;
  // The loop walks a snapshot taken when it starts, so the late items appended on each pass are
  // not visited and the loop ends after three.
  for (Ref<INamed> item : list) {
    list->Remove(item);
    list->Add(Named("late " + item->Name(), &destroyed));
    visited.push_back(item->Name()); // still alive: the snapshot holds it
  }
  EXPECT_EQ(visited, (std::vector<std::string>{"a", "b", "c"}));

  list->Clear();
  EXPECT_EQ(array.size(), 3u);
  EXPECT_EQ(array[2]->Name(), "c");
  EXPECT_EQ(destroyed.load(), 3); // the late items went with Clear; a, b, c live on in the array
}

} // namespace
