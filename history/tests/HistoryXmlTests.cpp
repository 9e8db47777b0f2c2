/*
 * Checks how saved scan history is read from XML into pairs of a path and a data point. One test
 * compares a stored sample with a table, row by row and in file order; the other writes small
 * documents and checks the verdict and the number of pairs left. Both go through
 * TryReadAllHistoryData, whose result and output list are checked separately.
 */
#include "history/tests/HistoryTestSupport.h"

#include "lib/core/Kiv.DateTime.h"

namespace kiv::historytest {

class HistoryXml : public HistoryFixture {};

TEST_F(HistoryXml, OlderHistoryFileReadsScanByScan) {
  THistoryDataPairs pairs;
  ASSERT_TRUE(THistoryDocument::TryReadAllHistoryData(DataFile("scanhistory.xml"), pairs));
  // Has to stop the test on a mismatch: the loop below uses the same index for the five-row table,
  // so a sixth pair would read past its end.
  ASSERT_EQ(pairs.size(), 5u);
  struct Expected {
    const char* Path;
    TDateTime Date;
    int64_t FreeSpace, Size, Allocated, Files;
    bool HasPatterns;
  } expected[] = {
      {"/srv/data", 45292.5, 1073741824, 2048, 4096, 3, false},
      // "45293,75" does not convert and leaves the date read before it; unreadable numbers give 0.
      {"/srv/data", 45293.25, 0, 100, 0, 1, false},
      {"/home/user", 0, 0, 10, 10, 0, true},
      // An inactive pattern alone is no filter.
      {"/home/user", 45300, 0, 0, 0, 0, false},
      {"", 45301, 0, 0, 0, 0, false},
  };
  for (size_t i = 0; i < pairs.size(); ++i) {
    SCOPED_TRACE(i);
    const Ref<IHistoryData>& point = pairs[i].Value;
    EXPECT_EQ(pairs[i].Key, expected[i].Path);
    EXPECT_DOUBLE_EQ(point->GetDate(), expected[i].Date);
    EXPECT_EQ(point->GetFreeSpace(), expected[i].FreeSpace);
    EXPECT_EQ(point->GetSizeData()->GetSize(), expected[i].Size);
    EXPECT_EQ(point->GetSizeData()->GetAllocated(), expected[i].Allocated);
    EXPECT_EQ(point->GetSizeData()->GetFiles(), expected[i].Files);
    EXPECT_EQ(point->GetSizeData()->GetFolders(), 0);
    EXPECT_EQ(point->GetTagIndex(), -1);
    EXPECT_EQ(!point->GetPatterns().empty(), expected[i].HasPatterns) << point->GetPatterns();
  }
  // Ties the table's day numbers to the calendar: whole days count from 30 December 1899 and the
  // fraction is the time of day, so 45292.5 is noon on 1 January 2024.
  EXPECT_DOUBLE_EQ(EncodeDateTime(2024, 1, 1, 12, 0, 0, 0), 45292.5);
  EXPECT_NE(pairs[2].Value->GetPatterns().find("*.tmp"), std::string::npos);
  EXPECT_NE(pairs[2].Value->GetPatterns().find("*.doc"), std::string::npos);
}

TEST_F(HistoryXml, OnlyHistoryDocumentsAreAccepted) {
  struct Case {
    const char* Name;
    const char* Content; // nullptr: no file
    bool Accepted;
    size_t Scans;
  } cases[] = {
      {"lower-case document element", "<scans><s path=\"/a\"><Date>1</Date></s></scans>", true, 1},
      {"no scans", "<SCANS/>", true, 0},
      {"other document element", "<HISTORY><Scan path=\"/a\"/></HISTORY>", false, 0},
      {"not well-formed", "<SCANS><Scan path=\"/a\">", false, 0},
      {"empty file", "", false, 0},
      {"missing file", nullptr, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string path = c.Content ? WriteFile("h.xml", c.Content) : File("none.xml");
    // The list starts with one entry, so a reader that appended would give 2 for the first case,
    // and one that left the list alone on refusal would give 1 instead of 0.
    THistoryDataPairs pairs = {{"stale", Point(1, 1)}};
    EXPECT_EQ(THistoryDocument::TryReadAllHistoryData(path, pairs), c.Accepted);
    EXPECT_EQ(pairs.size(), c.Scans);
  }
}

} // namespace kiv::historytest
