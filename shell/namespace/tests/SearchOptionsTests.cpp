/*
 * Checks the options that decide whether a directory entry belongs to a search result: name
 * patterns, attributes, size and date, plus their form as query text. Entries are made in memory,
 * so no file system is involved. The setters change the state that Matches and ToAQS read, and
 * several cases reuse one object and switch a condition off again before they test the next.
 */
#include "lib/core/Kiv.IO.Services.h"
#include "shell/namespace/KivSearchOptions.h"

#include <gtest/gtest.h>

using namespace kiv;
using V = std::vector<std::string>;

namespace {

// The size is stored as two 32-bit halves: 5 << 32 gives 5 in the high half and 0 in the low one.
TKivFindData Entry(const std::string& pName, uint64_t pSize = 0, uint32_t pAttributes = 0) {
  TKivFindData d;
  d.FileName = pName;
  d.FileAttributes = pAttributes;
  d.FileSizeHigh = static_cast<uint32_t>(pSize >> 32);
  d.FileSizeLow = static_cast<uint32_t>(pSize);
  return d;
}

} // namespace

TEST(SearchOptionsTest, FilterSplitsIntoPatterns) {
  struct TCase {
    const char* Filter;
    bool Auto;
    V Patterns;
  };
  // Patterns come out trimmed, sorted and without duplicates that differ only in case, the first
  // spelling being kept. With the automatic wildcard a part that has none is wrapped in '*', so
  // the empty part inside "a;;b" becomes "**", while an empty part at the end is dropped.
  const TCase cases[] = {
      {"report; *.doc", true, {"*.doc", "*report*"}},
      {"report; *.doc", false, {"*.doc", "report"}},
      {"*.txt;", true, {"*.txt"}},
      {"a;;b", true, {"**", "*a*", "*b*"}},
      {"*.TXT;*.txt", true, {"*.TXT"}},
  };
  for (const auto& c : cases) {
    TKivSearchOptions o;
    o.SetAutoWildcard(c.Auto);
    o.SetFilter(c.Filter);
    EXPECT_EQ(o.Patterns(), c.Patterns) << c.Filter << " " << c.Auto;
  }
  TKivSearchOptions o;
  o.SetFilter("*.doc");
  // Setting an empty filter is a reset to "*", not a call to be ignored.
  o.SetFilter("");
  EXPECT_EQ(o.Filter(), "*");
  EXPECT_TRUE(o.Matches(Entry("a.txt"), "/x/")) << "an emptied filter keeps no old pattern";
}

TEST(SearchOptionsTest, MatchesEntries) {
  TKivSearchOptions o;
  o.SetFilter("*.txt");
  EXPECT_TRUE(o.Matches(Entry("a.TXT"), "/x/"));
  EXPECT_FALSE(o.Matches(Entry("a.doc"), "/x/"));
  EXPECT_FALSE(o.Matches(Entry("..", 0, faAttr::Directory), "/x/"));
  // The name fits the pattern, so the hidden attribute alone causes the refusal.
  EXPECT_FALSE(o.Matches(Entry(".hidden.txt", 0, faAttr::Hidden), "/x/"));
  o.SetIncludeHidden(true);
  EXPECT_TRUE(o.Matches(Entry(".hidden.txt", 0, faAttr::Hidden), "/x/"));

  o.SetFilter("*");
  o.SetFilesAndFolders(TFilesFolders::ffFilesOnly);
  EXPECT_FALSE(o.Matches(Entry("dir", 0, faAttr::Directory), "/x/"));
  o.SetFilesAndFolders(TFilesFolders::ffFoldersOnly);
  EXPECT_FALSE(o.Matches(Entry("f"), "/x/"));
  o.SetFilesAndFolders(TFilesFolders::ffFilesAndFolders);

  // 0 is a real upper limit that admits empty files only. The limit is switched off with -1.
  o.SetMaxFileSize(0);
  EXPECT_TRUE(o.Matches(Entry("empty"), "/x/"));
  EXPECT_FALSE(o.Matches(Entry("one", 1), "/x/"));
  o.SetMaxFileSize(-1);
  o.SetMinFileSize(100);
  // The low half of this size is 0, so a comparison that ignored the high half would find it below
  // 100.
  EXPECT_TRUE(o.Matches(Entry("big", 5ull << 32), "/x/")) << "both halves of the size count";
  EXPECT_FALSE(o.Matches(Entry("small", 99), "/x/"));

  TKivSearchOptions r;
  r.SetIsRegex(true);
  r.SetAutoWildcard(false);
  // The filter is split at ';' into two expressions, the second malformed. The first still works
  // and ignores case, so "A12" matches.
  r.SetFilter("^a\\d+$;([");
  EXPECT_TRUE(r.Matches(Entry("A12"), "/x/"));
  EXPECT_FALSE(r.Matches(Entry("b12"), "/x/")) << "a malformed expression matches nothing and raises nothing";

  TKivSearchOptions full;
  full.SetAutoWildcard(false);
  full.SetFilter("/x/sub/*");
  // The pattern contains folders, so it cannot match the bare name. It does once the folder passed
  // to Matches is put before the name.
  EXPECT_FALSE(full.Matches(Entry("f"), "/x/sub/"));
  full.SetUseFullPathWhenComparing(true);
  EXPECT_TRUE(full.Matches(Entry("f"), "/x/sub/"));
}

TEST(SearchOptionsTest, DatesAndQueryText) {
  TKivSearchOptions o;
  EXPECT_EQ(o.ToAQS(), "*");
  o.SetMinFileSize(100);
  o.SetFilter("*.txt");
  // The size condition comes before the name filter in the query text.
  EXPECT_EQ(o.ToAQS(), "System.Size:>=100 *.txt");

  TKivSearchOptions d;
  // The bound lies between the two file dates, 44000 and 46000, so one entry falls on each side.
  d.SetDate(TKivSearchOptions::LastWriteMin, 45000.0);
  TKivFindData old = Entry("f");
  old.LastWriteTime = LocalDateTimeToFileTime(44000.0);
  TKivFindData recent = Entry("f");
  recent.LastWriteTime = LocalDateTimeToFileTime(46000.0);
  EXPECT_FALSE(d.Matches(old, "/x/"));
  EXPECT_TRUE(d.Matches(recent, "/x/"));
  EXPECT_NE(d.ToAQS().find("System.DateModified:>="), std::string::npos);

  TKivSearchOptions one;
  one.SetDate(TKivSearchOptions::LastWriteMin, 1.0);
  EXPECT_TRUE(one.Matches(old, "/x/")) << "a bound of 1.0 is no bound";
  EXPECT_NE(one.ToAQS(), "*") << "but it is written";

  TKivSearchOptions copy = o;
  EXPECT_EQ(copy.ToAQS(), o.ToAQS());
  EXPECT_EQ(copy.Patterns(), o.Patterns());
}

TEST(SearchOptionsTest, SplitAndTrimKeepsInnerEmptyParts) {
  V list;
  // The blank middle part is trimmed to an empty string and kept, while the one after the last ';'
  // is dropped.
  SplitAndTrim(" a ; ; b ;", ";", list);
  EXPECT_EQ(list, (V{"a", "", "b"}));
}
