/*
 * Checks the in-memory side of the history: single points, the date-ordered lists that hold them,
 * and the dictionary that hands out one list per root. Most lists are built without a document, so
 * they never touch a database; the tests about loading write rows directly and then let a list
 * fetch them. Merging is the central operation, since a virtual root gets its history by combining
 * the lists of its members. Lists are compared through a compact text of dates and sizes.
 */
#include "history/tests/HistoryTestSupport.h"

#include <sstream>

namespace kiv::historytest {

class HistoryRecords : public HistoryFixture {
protected:
  // The list gets a null document, which leaves it nothing to load from. Points are added in the
  // given order and are not sorted here.
  Ref<IHistoryDataList> Series(std::vector<std::pair<TDateTime, int64_t>> pPoints) {
    auto list = Ref<IHistoryDataList>(Make<THistoryDataList>(Ref<IHierarchicalRoot>(Make<TTestRoot>("/s")), Ref<IHistoryDocument>()));
    for (auto [date, size] : pPoints) list->Add(Point(date, size));
    return list;
  }
  // Writes "date:size " for each point in list order, with a space after the last one too. Whole
  // dates print without decimals, so a point at 1 with size 10 reads "1:10 ".
  static std::string Dump(const Ref<IHistoryDataList>& pList) {
    std::string text;
    for (const auto& p : pList->ToArray())
      (text += (std::ostringstream() << p->GetDate()).str()) += ":" + std::to_string(p->GetSizeData()->GetSize()) + " ";
    return text;
  }
};

TEST_F(HistoryRecords, MergeSumsTwoSeriesStepByStep) {
  // A merged point carries the sum of the latest value of both series at its date, and output
  // starts once both have a value. Interleaved: at 2 it is 10 + 5 = 15, at 3 it is 30 + 5 = 35, at
  // 4 it is 30 + 7 = 37. Equal dates are taken one after the other, so date 2 appears twice: first
  // 1 + 20 = 21, then 2 + 20 = 22. If one series is empty, the other comes out unchanged.
  struct Case {
    const char* Name;
    std::vector<std::pair<TDateTime, int64_t>> A, B;
    const char* Expected;
  } cases[] = {
      {"interleaved", {{1, 10}, {3, 30}}, {{2, 5}, {4, 7}}, "2:15 3:35 4:37 "},
      {"B starts first", {{2, 5}, {4, 7}}, {{1, 10}, {3, 30}}, "2:15 3:35 4:37 "},
      {"equal dates", {{1, 1}, {2, 2}}, {{1, 10}, {2, 20}}, "1:11 2:21 2:22 "},
      {"lead skips earlier points", {{1, 1}, {1.5, 2}, {3, 3}}, {{2, 10}}, "2:12 3:13 "},
      {"into empty", {}, {{1, 4}, {2, 5}}, "1:4 2:5 "},
      {"empty other", {{1, 4}}, {}, "1:4 "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    Ref<IHistoryDataList> a = Series(c.A);
    a->Merge(Series(c.B));
    EXPECT_EQ(Dump(a), c.Expected);
  }
}

TEST_F(HistoryRecords, MergedPointsAreCopiesWithoutFreeSpaceOrFilter) {
  Ref<IHistoryDataList> a = Series({});
  Ref<IHistoryDataList> b = Series({});
  // Tag, free space and pattern all differ from the defaults, so a value carried into a sum would
  // be noticed.
  b->Add(Ref<IHistoryData>(Make<THistoryData>(5, 1.0, 99, "*.tmp", Sizes(1, 1, 1))));
  a->Merge(b);
  ASSERT_EQ(a->GetCount(), 1);
  // The copy matters because a later change to the merged list must not reach the points of the
  // source list.
  EXPECT_NE(a->GetItem(0).Get(), b->GetItem(0).Get());
  // The points at 1 and 2 combine into a single point at 2, where both series first have a value.
  // Free space, pattern and tag belong to one scan and fall back to neutral values in a sum.
  a->Merge(Series({{2, 1}}));
  ASSERT_EQ(a->GetCount(), 1);
  EXPECT_EQ(a->GetItem(0)->GetFreeSpace(), 0);
  EXPECT_EQ(a->GetItem(0)->GetPatterns(), "");
  EXPECT_EQ(a->GetItem(0)->GetTagIndex(), -1);
}

TEST_F(HistoryRecords, AddSumsSizesAndKeepsTheLaterDate) {
  struct Case {
    // The date 0 stands for a point without a date of its own: it takes over the other's date, as
    // the later of the two.
    TDateTime Own, Other, Expected;
  } cases[] = {{0, 5, 5}, {3, 5, 5}, {7, 5, 7}};
  for (const auto& c : cases) {
    Ref<IHistoryData> p = Point(c.Own, 10);
    p->Add(Point(c.Other, 5));
    EXPECT_DOUBLE_EQ(p->GetDate(), c.Expected);
    // 10 + 5 bytes, and one file from each point.
    EXPECT_EQ(p->GetSizeData()->GetSize(), 15);
    EXPECT_EQ(p->GetSizeData()->GetFiles(), 2);
  }
  // A deep copy does not share its sizes.
  Ref<IHistoryData> original = Point(1, 10, 4, "x");
  auto copy = Make<THistoryData>(original);
  copy->GetSizeData()->SetSize(99);
  EXPECT_EQ(original->GetSizeData()->GetSize(), 10);
  EXPECT_EQ(copy->GetTagIndex(), 4);
  EXPECT_EQ(copy->GetPatterns(), "x");
}

TEST_F(HistoryRecords, ContainsDateUsesAStrictTwoSecondWindow) {
  // Dates count in days, so one second is 1/86400.
  const TDateTime second = 1.0 / 86400.0;
  Ref<IHistoryDataList> list = Series({{45000.5, 1}});
  list->EnsureLoaded(); // no database: loads nothing and stays as it is
  EXPECT_TRUE(list->ContainsDate(45000.5 + 1.9 * second));
  EXPECT_TRUE(list->ContainsDate(45000.5 - 1.9 * second));
  // Exactly two seconds away is already outside the window.
  EXPECT_FALSE(list->ContainsDate(45000.5 + 2.0 * second));
}

TEST_F(HistoryRecords, TextsOfPointsAndLists) {
  Ref<IHistoryDataList> list = Series({});
  EXPECT_EQ(list->ToString(), "");
  list->Add(Point(0, 1234));
  // Kept as the reference for the two-point text, so the test does not depend on how the date is
  // formatted.
  std::string one = list->ToString();
  EXPECT_EQ(one.find("; "), std::string::npos);
  EXPECT_NE(one.find("Size: 1234, Files: 1"), std::string::npos) << one;
  EXPECT_EQ(one.rfind("Date: ", 0), 0u);
  list->Add(Point(0, 5));
  EXPECT_EQ(list->ToString(), one + "; " + list->GetItem(1)->ToString());
}

TEST_F(HistoryRecords, ComparerOrdersByDateWithTolerance) {
  THistoryComparer comparer;
  EXPECT_LT(comparer.Compare(Point(1, 0), Point(2, 0)), 0);
  EXPECT_GT(comparer.Compare(Point(2, 0), Point(1, 0)), 0);
  EXPECT_EQ(comparer.Compare(Point(45000.5, 0), Point(45000.5 + 1e-12, 0)), 0);
  Ref<IHistoryDataList> list = Series({{3, 3}, {1, 1}, {2, 2}});
  // Without a comparer the list falls back to ordering by date.
  list->Sort(nullptr);
  EXPECT_EQ(Dump(list), "1:1 2:2 3:3 ");
}

TEST_F(HistoryRecords, ListsOfDisposedRootsAreNeverLoaded) {
  auto document = NewDocument();
  THistoryDatabaseReaderWriter::CreateHistoryDatabase(Database());
  // A row for this root exists, so an empty list below is due to the disposed state and not to
  // missing data.
  THistoryDatabaseReaderWriter::WriteRootHistoryData(Database(), "/gone", Point(1, 1), "", 0);
  auto root = Make<TTestRoot>("/gone");
  root->States.Include(TRootState::rsDisposed);
  auto list = Make<THistoryDataList>(Ref<IHierarchicalRoot>(root), Ref<IHistoryDocument>(document));
  list->EnsureLoaded();
  // The list stays invalid because the load was skipped, not completed with an empty result.
  EXPECT_TRUE(list->IsInvalid());
  EXPECT_EQ(list->GetCount(), 0);
  EXPECT_EQ(list->GetLast(), nullptr);
}

TEST_F(HistoryRecords, GetLastLoadsTheListAndIsNilWithoutHistory) {
  auto document = NewDocument();
  THistoryDatabaseReaderWriter::CreateHistoryDatabase(Database());
  THistoryDatabaseReaderWriter::WriteRootHistoryData(Database(), "/a", Point(2, 20), "", 0);
  // The older scan is written last, so returning the row inserted last would give 10 instead of
  // 20.
  THistoryDatabaseReaderWriter::WriteRootHistoryData(Database(), "/a", Point(1, 10), "", 0);
  auto list = Make<THistoryDataList>(Ref<IHierarchicalRoot>(Make<TTestRoot>("/a")), Ref<IHistoryDocument>(document));
  // There is no EnsureLoaded call before this: GetLast itself has to trigger the load.
  Ref<IHistoryData> last = list->GetLast();
  ASSERT_TRUE(last);
  EXPECT_EQ(last->GetSizeData()->GetSize(), 20); // sorted by date after the load
  EXPECT_FALSE(list->IsInvalid());
  // The database exists but holds nothing for this path, so the load finds no rows and GetLast
  // returns null.
  auto none = Make<THistoryDataList>(Ref<IHierarchicalRoot>(Make<TTestRoot>("/b")), Ref<IHistoryDocument>(document));
  EXPECT_EQ(none->GetLast(), nullptr);
}

TEST_F(HistoryRecords, VirtualRootSumsOnlyTheListsThatExist) {
  auto document = NewDocument();
  auto a = Make<TTestRoot>("/a");
  auto b = Make<TTestRoot>("/b");
  auto all = Make<TTestVirtualRoot>();
  all->Members = {Ref<IHierarchicalRoot>(a), Ref<IHierarchicalRoot>(b)};
  Ref<IRootHistoryDictionary> dictionary = document->GetRootHistoryDictionary();
  Ref<IHistoryDataList> listA;
  // The lookup creates a missing list and returns it through the second argument. The points added
  // to it exist in memory only.
  dictionary->TryGetValue(Ref<IHierarchicalRoot>(a), listA);
  listA->Add(Point(1, 10));
  listA->Add(Point(2, 20));

  Ref<IHistoryDataList> sum;
  dictionary->TryGetValue(Ref<IHierarchicalRoot>(all), sum);
  // Loading the virtual root's list merges the lists of its members. The one for /b is empty and
  // so leaves the points of /a as they are.
  sum->EnsureLoaded();
  EXPECT_EQ(Dump(sum), "1:10 2:20 ");
  // The lookup of /b created its list, empty.
  EXPECT_EQ(dictionary->GetCount(), 3);
  EXPECT_FALSE(std::filesystem::exists(Database()));
}

} // namespace kiv::historytest
