/*
 * Checks how files are counted by age: a list of upper bounds in days, a distribution with one
 * bucket per bound, and the XML and option text in which they are stored. The usual path is to
 * build a TFileAges, hand it to a TFileAgeDistribution, add files by date and read the bucket
 * counts back. The fixture pins today's date through a static provider, which outlives a single
 * test and so has to be reset after it. The XML fixture adds a file that is written, parsed with
 * libxml2 and removed again.
 */
#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.EventLog.h"
#include "model/Kiv.FileAge.h"

#include <gtest/gtest.h>
#include <libxml/tree.h>

#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace kiv {
namespace {

using V = TViewType;

// A fixed reference day (2024-03-15) so that ages do not depend on when the tests run.
class StatsFileAge : public ::testing::Test {
protected:
  // A whole number stands for local midnight, so ages are measured from the start of the day and a
  // file changed later that day has a negative age.
  static constexpr double Day = 45366;

  void SetUp() override {
    TFileAgeDistribution::SetTodayProvider([] { return Day; });
  }
  void TearDown() override { TFileAgeDistribution::SetTodayProvider(nullptr); }

  // Negative arguments give dates after the reference midnight: DaysAgo(-0.25) is 06:00 on the
  // reference day.
  static TKivFileTime DaysAgo(double pDays) { return TKivFileTime::FromLocalDateTime(Day - pDays); }

  // The bucket counts as (files per interval).
  static std::vector<int64_t> Files(const Ref<IFileAgeDistribution>& pDistribution) {
    std::vector<int64_t> files;
    for (const auto& bucket : pDistribution->ToArray()) files.push_back(bucket->GetFiles());
    return files;
  }
};

// Bounds are inclusive upper limits. With the default list 1;7;30;182;365;730;2147483647, an age
// of 7.0 still belongs to interval 1, while 7.5 goes to interval 2, whose bound is 30. Future
// dates have negative ages and land in interval 0, but a tick count too large for a calendar date
// ends up in the last interval, as an unset date does.
TEST_F(StatsFileAge, FilesFallIntoTheIntervalOfTheirAge) {
  struct TCase {
    const char* Name;
    TKivFileTime Date;
    int32_t Interval;
  };
  const TCase cases[] = {
      {"today", DaysAgo(-0.25), 0},
      {"far future", DaysAgo(-4000), 0},
      {"exactly one day", DaysAgo(1.0), 0},
      {"a day and a half", DaysAgo(1.5), 1},
      {"exactly a week", DaysAgo(7.0), 1},
      {"a week and a half day", DaysAgo(7.5), 2},
      {"two years and more", DaysAgo(800), 6},
      {"unset date", TKivFileTime(), 6},
      {"past year 9999", TKivFileTime(~uint64_t(0) >> 1), 6},
  };
  for (const TCase& c : cases) {
    // A fresh distribution for each case leaves exactly one bucket at 1, so a file counted in two
    // intervals would show as well.
    auto distribution = Make<TFileAgeDistribution>(TFileAges::ConstructDefault());
    // Size and allocated size differ on purpose, so that the check of 4096 below would notice the
    // two being swapped.
    distribution->AddFileTime(c.Date, 100, 4096, 1);
    std::vector<int64_t> expected(7, 0);
    expected[static_cast<size_t>(c.Interval)] = 1;
    EXPECT_EQ(Files(distribution), expected) << c.Name;
    EXPECT_EQ(distribution->GetItem(c.Interval)->GetAllocated(), 4096) << c.Name;
  }
}

// The precomputed interval starts must give the interval that converting each file's date to local
// time and measuring its age would give, also across a change to summer time.
TEST_F(StatsFileAge, IntervalStartsMatchTheAgeInLocalTime) {
  const char* previous = getenv("TZ");
  // The text is copied because setenv may invalidate the pointer that getenv returned. Afterwards
  // the pointer serves just to tell whether the variable was set.
  std::string saved = previous ? previous : "";
  setenv("TZ", "Europe/Berlin", 1);
  tzset();
  constexpr double AfterSpringForward = 45384; // 2024-04-02; the clocks went forward on 2024-03-31
  auto midnight = [](double pDay) { return TKivFileTime::FromLocalDateTime(pDay).Date; };
  // 2024-03-31 has 23 hours in Berlin, here in ticks of 100 ns. Without working time zone data the
  // day would have 24 hours and the comparison below would prove nothing, so the test stops here.
  ASSERT_EQ(midnight(AfterSpringForward - 1) - midnight(AfterSpringForward - 2), 23ull * 3600 * 10000000);
  // The start of the 1-day interval lies after the clock change, those of the 3, 7 and 30-day
  // intervals before it, so both offsets from UTC are needed.
  auto ages = Make<TFileAges>(std::vector<int64_t>{1, 2, 3, 7, 30});
  auto bounds = ages->GetBounds(AfterSpringForward);
  // The range runs from 40 days back to one day ahead, which covers ages beyond the last bound as
  // well as negative ones.
  uint64_t start = TKivFileTime::FromLocalDateTime(AfterSpringForward - 40).Date;
  uint64_t end = TKivFileTime::FromLocalDateTime(AfterSpringForward + 1).Date;
  // 37 minutes do not divide an hour, so the samples drift through the minutes of the hour instead
  // of hitting the same ones.
  constexpr uint64_t step = 37ull * 60 * 10000000; // 37 minutes
  for (uint64_t ft = start; ft < end; ft += step) {
    double age = AfterSpringForward - TKivFileTime(ft).ToLocalDateTime();
    // The reference result is a plain scan for the first bound that is not below the age. An age
    // of 2.5 gives index 2 (bound 3); an age of 35 passes 30 and keeps the last index, 4.
    int32_t expected = ages->GetCount() - 1;
    for (int32_t i = 0; i < ages->GetCount(); ++i)
      if (static_cast<double>(ages->GetItem(i)) >= age) {
        expected = i;
        break;
      }
    ASSERT_EQ(bounds->IndexOf(ft), expected) << "age " << age;
  }
  // A variable that was not set has to be removed, not set to an empty text, which the C library
  // would treat as a different zone setting.
  if (previous) setenv("TZ", saved.c_str(), 1);
  else unsetenv("TZ");
  tzset();
}

// An unset date is as old as the reference day's own number, 45366 days. That is above 7 and below
// 50000, hence index 2; the 60000 bound would catch it if unset dates simply went to the last
// interval.
TEST_F(StatsFileAge, UnsetDatesCountAsDayZero) {
  auto ages = Make<TFileAges>(std::vector<int64_t>{1, 7, 50000, 60000});
  auto distribution = Make<TFileAgeDistribution>(ages);
  distribution->AddFileTime(TKivFileTime(), 1, 1, 1);
  EXPECT_EQ(Files(distribution), (std::vector<int64_t>{0, 0, 1, 0}));
}

// A file whose three dates can be set separately. Access and change dates are read through their
// getters, the creation date as raw ticks through GetPlainValue, the path AddFile has to take for
// it.
class TFakeItem : public TInterfacedObject, public virtual IHierarchicalBase {
public:
  TKivFileTime Access, Change;
  int64_t Creation = 0;
  std::string GetFormattedString(const TShellColumnId&) override { return {}; }
  int64_t GetPlainValue(const TShellColumnId& pColumn) override {
    if (pColumn == TMetaDataHelper::FromViewType(V::vt_CreationDate)) return Creation;
    if (pColumn == TMetaDataHelper::FromViewType(V::vt_Files)) return 1;
    return 10;
  }
  std::string GetObjectName() override { return "f"; }
  std::string GetFullPath() override { return "/f"; }
  TAttributes GetAttributes() override { return {}; }
  TKivFileTime GetLastAccessDate() override { return Access; }
  TKivFileTime GetLastChangeDate() override { return Change; }
  int64_t GetSize() override { return 10; }
  int64_t GetAllocated() override { return 10; }
  bool IsFolder() override { return false; }
  TMetaDataArray GetSupportedMetaData() override { return {}; }
};

// Ages of 0.5, 20 and 100 days fall into intervals 0, 2 and 3, so a date read from the wrong
// source would move a count.
TEST_F(StatsFileAge, AddFileReadsTheDateOfItsKind) {
  auto item = Make<TFakeItem>();
  item->Access = DaysAgo(0.5);
  item->Change = DaysAgo(20);
  item->Creation = static_cast<int64_t>(DaysAgo(100).Date);
  auto distribution = Make<TFileAgeDistribution>(TFileAges::ConstructDefault());
  distribution->AddFile(item, TDateType::dtLastAccess);
  distribution->AddFile(item, TDateType::dtLastChange);
  // Size data passed along replaces the item's own numbers: TBasicSizeData(7) counts as 7 files
  // and 7 bytes, not as the item's 1 file and 10 bytes.
  distribution->AddFile(item, TDateType::dtCreation, Make<TBasicSizeData>(int64_t(7)));
  EXPECT_EQ(Files(distribution), (std::vector<int64_t>{1, 0, 1, 7, 0, 0, 0}));
  EXPECT_EQ(distribution->GetItem(3)->GetSize(), 7);
  // Kinds without a date to read are refused instead of being counted under some default date.
  EXPECT_THROW(distribution->AddFile(item, TDateType::dtLastSave), EUnknownEnumException);
  EXPECT_THROW(distribution->AddFile(item, TDateType::dtNone), EUnknownEnumException);
}

TEST_F(StatsFileAge, BoundsFromText) {
  std::vector<std::string> logged;
  // The writer holds a reference to a local vector and is static state, so it has to be reset
  // before the test ends.
  TWindowsEventLog::SetWriter([&logged](int, const std::string&, const std::string& pText) { logged.push_back(pText); });
  auto ages = TFileAges::ConstructDefault();
  EXPECT_EQ(ages->GetAsString(), "1;7;30;182;365;730;2147483647");
  // Parsing sorts the numbers and skips what is not a number, with one log entry for the "x".
  ages->SetAsString("7;1;x;30");
  EXPECT_EQ(ages->GetAsString(), "1;7;30");
  EXPECT_EQ(logged.size(), 1u);
  try {
    // Text without a single number throws, and the bounds set before stay in force.
    ages->SetAsString("x");
    FAIL();
  } catch (const EInvalidArgumentValue& e) {
    EXPECT_STREQ(e.what(), "TFileAges.SetAsString: Given string (\"x\") conatins no parsable data.");
  }
  EXPECT_EQ(ages->GetAsString(), "1;7;30");
  // Quotes around a number are dropped, and duplicates are kept rather than merged.
  ages->SetAsString("\"5\";5");
  EXPECT_EQ(ages->GetAsString(), "5;5");
  TWindowsEventLog::SetWriter(nullptr);
}

TEST_F(StatsFileAge, AssignKeepsSharedBoundsAndRefusesEmpty) {
  auto ages = Make<TFileAges>(std::vector<int64_t>{1, 7, 30});
  // Assign replaces the whole list and sorts it; 7 and 30 occur in both the old and the new list
  // and must survive the exchange.
  ages->Assign({30, 90, 7});
  EXPECT_EQ(ages->GetAsString(), "7;30;90");
  // At least one bound is required, and a refused call leaves the list as it was.
  EXPECT_THROW(ages->Assign({}), EInvalidArgumentValue);
  EXPECT_EQ(ages->GetAsString(), "7;30;90");
  EXPECT_TRUE(ages->EqualsTo(Make<TFileAges>(std::vector<int64_t>{7, 30, 90})));
  EXPECT_FALSE(ages->EqualsTo(Make<TFileAges>(std::vector<int64_t>{7, 30})));
  EXPECT_EQ(ages->GetIndexForDays(0), 0);
  EXPECT_EQ(ages->GetIndexForDays(30), 1);
  EXPECT_EQ(ages->GetIndexForDays(31), 2);
  // Days beyond the last bound, 90, still get the last index, so a lookup yields a usable bucket.
  EXPECT_EQ(ages->GetIndexForDays(1000), 2);
}

TEST_F(StatsFileAge, OptionPropertyAsString) {
  auto rw = Make<TXMLOptionsReaderWriter>(std::string(), "GlobalOptions", false, true, 0, true);
  Make<TFileAges>(std::vector<int64_t>{3, 9})->WriteProperties(*rw, "FileAges");
  // Reading starts from the seven default bounds, so "3;9" shows that stored bounds replace the
  // list instead of extending it. A missing property returns false and changes nothing.
  auto read = TFileAges::ConstructDefault();
  EXPECT_TRUE(read->ReadProperties(*rw, "FileAges"));
  EXPECT_EQ(read->GetAsString(), "3;9");
  EXPECT_FALSE(read->ReadProperties(*rw, "Missing"));
  EXPECT_EQ(read->GetAsString(), "3;9");
}

// The first caption names just its upper bound, the middle ones both ends, and the interval
// bounded by 2147483647 reads as open-ended.
TEST_F(StatsFileAge, Captions) {
  auto ages = TFileAges::ConstructDefault();
  std::vector<std::string> captions;
  for (int32_t i = 0; i < ages->GetCount(); ++i) captions.push_back(ages->GetCaption(i));
  EXPECT_EQ(captions, (std::vector<std::string>{"1 day", "1 day - 1 week", "1 week - 1 month", "1 month - 6 months",
                                                "6 months - 1 year", "1 year - 2 years", "> 2 years"}));
  EXPECT_EQ(Make<TFileAges>(std::vector<int64_t>{14})->GetCaption(0), "2 weeks");
  EXPECT_THROW(ages->GetCaption(7), EArgumentOutOfRangeException);
  EXPECT_EQ(GetDateTypeCaption(TDateType::dtLastChange), "Last Modified Date");
  EXPECT_EQ(GetDateTypeCaption(TDateType::dtNone), "");
}

TEST_F(StatsFileAge, ColoursRunFromGreenToRedAndStayInThePalette) {
  // Red sits in the lowest byte and green in the next, so green is shifted by 8.
  auto rgb = [](int r, int g) { return r | (g << 8); };
  auto ages = TFileAges::ConstructDefault();
  EXPECT_EQ(ages->GetColor(0), rgb(0, 208));
  // With seven intervals the palette positions are 3 apart: index 1 gives 3, index 6 gives 18.
  EXPECT_EQ(ages->GetColor(1), rgb(87, 208));  // round(3.0)
  EXPECT_EQ(ages->GetColor(6), rgb(224, 64));  // round(18.0)
  try {
    ages->GetColor(7);
    FAIL();
  } catch (const EArgumentOutOfRangeException& e) {
    EXPECT_STREQ(e.what(), "List index out of bounds (7)");
  }
  std::vector<int64_t> many;
  for (int64_t i = 1; i <= 43; ++i) many.push_back(i);
  // With 43 intervals the last index must still map to an existing palette entry, the red end.
  EXPECT_EQ(Make<TFileAges>(many)->GetColor(42), rgb(224, 0));
}

TEST_F(StatsFileAge, DatesOfBounds) {
  auto ages = TFileAges::ConstructDefault();
  EXPECT_DOUBLE_EQ(ages->GetDate(1), Day - 7);
  // Going back 2147483647 days from the reference day would be far below zero, so the date is held
  // at 0.
  EXPECT_DOUBLE_EQ(ages->GetDate(6), 0);
  // An index of -1 yields a recent date and does not throw, unlike GetColor and GetCaption past
  // the end.
  EXPECT_GT(ages->GetDate(-1), 40000);
}

// SetFileAges throws for nil and for an empty list and keeps the seven buckets it had; Construct
// answers nil with an empty reference instead.
TEST_F(StatsFileAge, ListsThatAreNoneOrEmptyAreRefused) {
  auto distribution = Make<TFileAgeDistribution>(TFileAges::ConstructDefault());
  try {
    distribution->SetFileAges(nullptr);
    FAIL();
  } catch (const EInvalidArgumentValue& e) {
    EXPECT_STREQ(e.what(), "TFileAgeDistribution.SetFileAges: Given IFileAges is nil.");
  }
  try {
    distribution->SetFileAges(Make<TFileAges>());
    FAIL();
  } catch (const EInvalidArgumentValue& e) {
    EXPECT_STREQ(e.what(),
                 "TFileAgeDistribution.SetFileAges: Count of given IFileAges is lower 1 (0), which is not allowed.");
  }
  EXPECT_EQ(distribution->GetCount(), 7);
  EXPECT_FALSE(TFileAgeDistribution::Construct(nullptr));
}

TEST_F(StatsFileAge, AddSubtractCopyAndClear) {
  auto ages = TFileAges::ConstructDefault();
  auto child = Make<TFileAgeDistribution>(ages);
  child->AddFileTime(DaysAgo(3), 10, 10, 1);
  child->AddFileTime(DaysAgo(400), 20, 24, 2);
  auto parent = Make<TFileAgeDistribution>(ages);
  // Adding the child twice doubles its counts: 3 days falls into index 1 (1 file, so 2), 400 days
  // into index 5 (2 files, so 4).
  parent->AddDistribution(child);
  parent->AddDistribution(child);
  EXPECT_EQ(Files(parent), (std::vector<int64_t>{0, 2, 0, 0, 0, 4, 0}));
  // The copy is taken before the subtraction and must not share buckets with the parent: it keeps
  // 2 * 24 = 48 allocated bytes.
  auto copy = TFileAgeDistribution::Create(parent);
  parent->SubDistribution(child);
  parent->SubDistribution(child);
  EXPECT_TRUE(parent->IsEmpty());
  EXPECT_EQ(copy->GetItem(5)->GetAllocated(), 48);
  // Clear sets the numbers to zero but keeps the seven buckets.
  copy->Clear();
  EXPECT_TRUE(copy->IsEmpty());
  EXPECT_EQ(copy->GetCount(), 7);
}

TEST_F(StatsFileAge, ChangedBoundsRebuildTheBuckets) {
  auto ages = Make<TFileAges>(std::vector<int64_t>{1, 7});
  auto distribution = Make<TFileAgeDistribution>(ages);
  distribution->AddFileTime(DaysAgo(5), 1, 1, 1);
  // The distribution refers to this same list, so the new bound changes its buckets. Counts
  // gathered under the old bounds are dropped: the first 5-day-old file is gone and just the
  // second one shows, now at index 2 of 1;3;7.
  ages->Add(3);
  EXPECT_EQ(distribution->GetCount(), 3);
  distribution->AddFileTime(DaysAgo(5), 1, 1, 1);
  EXPECT_EQ(Files(distribution), (std::vector<int64_t>{0, 0, 1}));
}

// ---- XML -------------------------------------------------------------------------------------

TXMLSAXAttributes ReadElementAttributes(const std::string& pFileName, std::string& pTag) {
  std::ifstream in(pFileName);
  std::stringstream text;
  text << in.rdbuf();
  TXMLDocument document;
  std::string error;
  EXPECT_TRUE(document.LoadFromText(text.str(), error)) << error;
  TXMLSAXAttributes attributes;
  xmlNode* root = document.Root();
  if (!root) return attributes;
  pTag = reinterpret_cast<const char*>(root->name);
  for (xmlAttr* a = root->properties; a; a = a->next) {
    // xmlNodeGetContent returns an allocated copy that the caller has to release with xmlFree,
    // after its text has been copied into the list.
    xmlChar* value = xmlNodeGetContent(reinterpret_cast<xmlNode*>(a));
    attributes.emplace_back(reinterpret_cast<const char*>(a->name), reinterpret_cast<const char*>(value));
    xmlFree(value);
  }
  return attributes;
}

class StatsFileAgeXML : public StatsFileAge {
protected:
  // The process id keeps test processes that run side by side from overwriting each other's file.
  std::string fFileName = ::testing::TempDir() + "stats-file-age-" + std::to_string(getpid()) + ".xml";
  void TearDown() override {
    std::remove(fFileName.c_str());
    // This override hides the base version, so it must be called to reset the provider of today's
    // date.
    StatsFileAge::TearDown();
  }
  // Writes the distribution as the only element of a document.
  bool Write(const Ref<TFileAgeDistribution>& pDistribution) {
    TXMLFileStream stream(fFileName, false);
    // Without the prolog an unwritten element leaves the file at zero bytes, which is what the
    // check at the end looks for.
    stream.IncludeProlog = false;
    stream.StartDocument();
    pDistribution->WriteToXML(stream, "FileAgeDistribution");
    stream.EndDocument();
    // The stream object still exists here, so the check relies on EndDocument having passed its
    // output on to the file.
    std::ifstream in(fFileName);
    return in.peek() != std::ifstream::traits_type::eof();
  }
};

TEST_F(StatsFileAgeXML, AnEmptyDistributionWritesNothing) {
  EXPECT_FALSE(Write(Make<TFileAgeDistribution>(TFileAges::ConstructDefault())));
}

TEST_F(StatsFileAgeXML, WrittenAttributesReadBack) {
  auto ages = TFileAges::ConstructDefault();
  auto distribution = Make<TFileAgeDistribution>(ages);
  distribution->AddFileTime(DaysAgo(2), 100, 4096, 1);
  // The size exceeds 32 bits and the file count exceeds a signed 32-bit number, so a narrower type
  // on the way out or back would be noticed.
  distribution->AddFileTime(DaysAgo(9000), 5000000000LL, 5000003072LL, 3000000000LL);
  ASSERT_TRUE(Write(distribution));
  std::string tag;
  TXMLSAXAttributes attributes = ReadElementAttributes(fFileName, tag);
  EXPECT_EQ(tag, "FileAgeDistribution");
  // Seven intervals write three attributes each, zero ones included. Interval 1 therefore starts
  // at 1 * 3 = 3, and the last attribute is 6 * 3 + 2 = 20. The name carries the bound, and the
  // value of "Days_" is the file count.
  ASSERT_EQ(attributes.size(), 21u);
  EXPECT_EQ(attributes[3], (std::pair<std::string, std::string>{"Days_7", "1"}));
  EXPECT_EQ(attributes[4], (std::pair<std::string, std::string>{"Size_7", "100"}));
  EXPECT_EQ(attributes[5], (std::pair<std::string, std::string>{"Allocated_7", "4096"}));
  EXPECT_EQ(attributes[20].first, "Allocated_2147483647");

  EXPECT_EQ(TFileAges::CreateFromXML(attributes)->GetAsString(), ages->GetAsString());
  auto read = TFileAgeDistribution::CreateFromXML(ages, attributes);
  for (int32_t i = 0; i < 7; ++i) {
    EXPECT_EQ(read->GetItem(i)->GetFiles(), distribution->GetItem(i)->GetFiles()) << i;
    EXPECT_EQ(read->GetItem(i)->GetSize(), distribution->GetItem(i)->GetSize()) << i;
    EXPECT_EQ(read->GetItem(i)->GetAllocated(), distribution->GetItem(i)->GetAllocated()) << i;
  }
}

TEST_F(StatsFileAgeXML, ReadingStoredIntervals) {
  auto ages = TFileAges::ConstructDefault();
  // Attribute names match regardless of case, and a missing allocated size is taken from the size.
  auto distribution = TFileAgeDistribution::CreateFromXML(ages, {{"days_7", "3"}, {"Size_7", "100"}});
  EXPECT_EQ(distribution->GetItem(1)->GetFiles(), 3);
  EXPECT_EQ(distribution->GetItem(1)->GetAllocated(), 100);
  distribution->ReadFromXML({{"Days_7", "3"}, {"Size_7", "100"}, {"Allocated_7", "4096"}});
  EXPECT_EQ(distribution->GetItem(1)->GetAllocated(), 4096);

  // Stored bounds 2 and 5 both fall into the current "7" interval: the later one wins.
  auto other = TFileAgeDistribution::CreateFromXML(
      ages, {{"Days_2", "1"}, {"Size_2", "10"}, {"Days_5", "2"}, {"Size_5", "20"}, {"Other", "x"}});
  // The values replace each other and are not summed, which would give 3 files and 30 bytes.
  EXPECT_EQ(other->GetItem(1)->GetFiles(), 2);
  EXPECT_EQ(other->GetItem(1)->GetSize(), 20);

  // Reading is not undone on failure: the file count of 4 was stored before the size "abc" threw.
  EXPECT_THROW(other->ReadFromXML({{"Days_1", "4"}, {"Size_1", "abc"}}), EConvertError);
  EXPECT_EQ(other->GetItem(0)->GetFiles(), 4);
  // Bounds come from the "Days_" names alone, so without one there is no list to build.
  EXPECT_THROW(TFileAges::CreateFromXML({{"Size_1", "1"}}), EInvalidArgumentValue);
}

// ---- Threads ---------------------------------------------------------------------------------

TEST_F(StatsFileAge, ConcurrentAddsLoseNothing) {
  constexpr int threads = 16, adds = 2000;
  auto distribution = Make<TFileAgeDistribution>(TFileAges::ConstructDefault());
  const TKivFileTime dates[] = {DaysAgo(0.5), DaysAgo(3), DaysAgo(1000)};
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      // The sum t + i lets the threads start on different dates and move through the three
      // buckets, so they work side by side and also meet in the same bucket.
      for (int i = 0; i < adds; ++i) distribution->AddFileTime(dates[(t + i) % 3], 2, 4096, 1);
    });
  for (auto& w : workers) w.join();
  int64_t files = 0, allocated = 0;
  for (const auto& bucket : distribution->ToArray()) {
    files += bucket->GetFiles();
    allocated += bucket->GetAllocated();
  }
  EXPECT_EQ(files, int64_t(threads) * adds);
  EXPECT_EQ(allocated, int64_t(threads) * adds * 4096);
}

} // namespace
} // namespace kiv
