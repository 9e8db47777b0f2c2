/*
 * Checks how TFilterPanelManager turns filter texts and date bounds into conditions, and which
 * values it collects from rows to offer. Most tests build a condition for a column, run it over
 * rows and compare the names that remain, joined by spaces in row order. A text that cannot be
 * read must give no condition and an error message instead. The last test uses rows that group
 * others, where a member can make its row pass.
 */
#include "ui/frames/filterbar/tests/FilterTestSupport.h"

#include "model/Kiv.AssocSizeArray.h"
#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.DateUtils.h"
#include "expressions/Kiv.Expressions.h"
#include "ui/frames/filterbar/Kiv.UI.FilterPanelManager.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kiv {
namespace {

using filter_test::Col;
using filter_test::NameOf;
using filter_test::Row;
using V = TViewType;

constexpr int64_t GB = 1073741824;

// Sizes sit on the edges of the named ranges: 16383 and 16384 bytes around 16 KB, GB - 1 and GB
// around 1 GB. The expected texts below depend on the names and their order here.
std::vector<Ref<IMetaDataFormatter>> FixtureList() {
  const auto at = [](int pYear, int pMonth, int pDay) {
    // Noon local time keeps a dated row well inside its day, away from the bounds of the date
    // test.
    return static_cast<int64_t>(TKivFileTime::FromLocalDateTime(EncodeDateTime(pYear, pMonth, pDay, 12, 0, 0, 0)).ToUInt64());
  };
  return {Row("empty.txt", 0, at(2024, 2, 29), 0x02),   Row("one.bin", 1, at(2024, 3, 1)),
          Row("a16383.dat", 16383, at(2024, 3, 31)),     Row("b16384.dat", 16384, at(2024, 4, 1), 0x02),
          Row("mb.log", 1048576, at(2023, 12, 24)),      Row("under.iso", GB - 1),
          Row("exact.iso", GB),                          Row("big.ISO", 2 * GB),
          Row("huge.log", 5 * 1099511627776LL)};
}

std::string Remaining(const Ref<IExpression>& pCondition) {
  std::string names;
  for (const Ref<IMetaDataFormatter>& row : FixtureList()) {
    Ref<IMatchResult> result = pCondition->Matches(*row);
    // A row counts only on a Match; a null result leaves it out.
    if (result && result->Value() == TMatchResultValue::Match) names += (names.empty() ? "" : " ") + NameOf(row);
  }
  return names;
}

struct TInputCase {
  V Column;
  const char* Input;
  const char* Remains; // nullptr: the input cannot be read
};

TEST(FilterInput, EachInputLeavesTheRowsItDescribes) {
  // Units go in steps of 1024, and a number without one is in MB: ">=1024" keeps exact.iso, which
  // has 1024 MB. A dot groups thousands, so "= 1.024 KB" is 1048576 bytes and finds mb.log. The
  // named range "Very Large (>1 GB)" includes exactly 1 GB, while a typed "> 1 GB" does not. A
  // name with wildcards must fit as a whole, hence "?.bin" misses one.bin; without wildcards the
  // text may occur anywhere in the name, in upper or lower case.
  const TInputCase cases[] = {
      {V::vt_Size, "Empty (0 Bytes)", "empty.txt"},
      {V::vt_Size, "Very Small (0-16 KB)", "one.bin a16383.dat"},
      {V::vt_Size, "Small (16 KB-1 MB)", "b16384.dat"},
      {V::vt_Size, "Medium (1-128 MB)", "mb.log"},
      {V::vt_Size, "Large (128 MB-1 GB)", "under.iso"},
      {V::vt_Size, "Very Large (>1 GB)", "exact.iso big.ISO huge.log"},
      {V::vt_Size, ">= 1 GB", "exact.iso big.ISO huge.log"},
      {V::vt_Size, "> 1 GB", "big.ISO huge.log"},
      {V::vt_Size, "<1GB", "empty.txt one.bin a16383.dat b16384.dat mb.log under.iso"},
      {V::vt_Size, "< 16 KB", "empty.txt one.bin a16383.dat"},
      {V::vt_Size, "<= 16383 B", "empty.txt one.bin a16383.dat"},
      {V::vt_Size, ">=16384 bytes", "b16384.dat mb.log under.iso exact.iso big.ISO huge.log"},
      {V::vt_Size, "= 1 Byte", "one.bin"},
      {V::vt_Size, "!= 0 B", "one.bin a16383.dat b16384.dat mb.log under.iso exact.iso big.ISO huge.log"},
      {V::vt_Size, "= 1.024 KB", "mb.log"},
      {V::vt_Size, ">=1024", "exact.iso big.ISO huge.log"},
      {V::vt_Size, "  >= 1024 B  ", "a16383.dat b16384.dat mb.log under.iso exact.iso big.ISO huge.log"},
      {V::vt_Size, "<500", "empty.txt one.bin a16383.dat b16384.dat mb.log"},
      {V::vt_Size, ">= 5 tb", "huge.log"},
      {V::vt_Allocated, "= 0 B", "empty.txt"},
      {V::vt_Size, "> 1,5 GB", nullptr},
      {V::vt_Size, "2 GB", nullptr},
      {V::vt_Size, ">= 10 K", nullptr},
      {V::vt_Size, ">= 10 KByte", nullptr},
      {V::vt_Size, "very large (>1 gb)", nullptr},
      {V::vt_Size, ">= lots", nullptr},
      {V::vt_Size, ">= 99999999999999999999", nullptr},
      {V::vt_Name, "*.iso", "under.iso exact.iso big.ISO"},
      {V::vt_Name, "?.bin", ""},
      {V::vt_Name, "???.bin", "one.bin"},
      {V::vt_Name, "log", "mb.log huge.log"},
      {V::vt_Name, "ISO", "under.iso exact.iso big.ISO"},
      {V::vt_Attributes, "Hidden, Nonsense", "empty.txt b16384.dat"},
      // Characters that mean something to patterns elsewhere are plain text here.
      {V::vt_Name, "*[*", ""},
      {V::vt_Name, "*.(iso|log)", ""},
      {V::vt_Name, "a16383.dat\\", ""},
      {V::vt_Name, "+.log", ""},
      {V::vt_Name, "*.LOG", "mb.log huge.log"},
  };
  for (const TInputCase& c : cases) {
    SCOPED_TRACE(c.Input);
    std::string error;
    Ref<IExpression> condition = TFilterPanelManager::CreateFilterExpression(Col(c.Column), c.Input, -1, -1, &error);
    if (!c.Remains) {
      // Unreadable input has to show both signs, and the loop moves on before the lines below
      // would use the null condition.
      EXPECT_FALSE(condition);
      EXPECT_FALSE(error.empty());
      continue;
    }
    EXPECT_TRUE(error.empty()) << error;
    // Remaining dereferences the condition, so a null one ends the whole test here and later cases
    // do not run.
    ASSERT_TRUE(condition);
    EXPECT_EQ(Remaining(condition), c.Remains);
  }
}

TEST(FilterInput, ADateIntervalKeepsTheRowsOfItsDays) {
  const TKivFileTime from = TKivFileTime::FromLocalDateTime(EncodeDate(2024, 3, 1));
  // The upper bound is the end of 31 March; midnight at its start would drop a16383.dat, dated
  // noon that day. empty.txt on 29 February and b16384.dat on 1 April fall just outside.
  const TKivFileTime to = TKivFileTime::FromLocalDateTime(TDateUtils::EndOfDay(EncodeDate(2024, 3, 31)));
  Ref<IExpression> condition = TFilterPanelManager::CreateFilterExpression(
      Col(V::vt_LastChange), "Between", static_cast<int64_t>(from.ToUInt64()), static_cast<int64_t>(to.ToUInt64()));
  ASSERT_TRUE(condition);
  EXPECT_EQ(Remaining(condition), "one.bin a16383.dat");
}

TEST(FilterInput, NoInputIsNoCondition) {
  for (const char* input : {"", "No filter", "no FILTER"})
    EXPECT_FALSE(TFilterPanelManager::TryParseSizeExpression(Col(V::vt_Size), input)) << input;
}

TEST(FilterInput, OfferedValuesReadBackTheGroupsOfTheRows) {
  auto row = [](const std::string& pText) {
    Ref<filter_test::TRow> r = Make<filter_test::TRow>();
    r->Texts[TKivColumns::UserGroup().PropertyId] = pText;
    return Ref<IMetaDataFormatter>(r);
  };
  // The text before the colon becomes a heading marked with //, followed by the values of that
  // group. The second A row adds nothing, because y is already listed under A.
  EXPECT_EQ(TFilterPanelManager::CollectValues({row("A: x, y"), row("B: z"), row("A: y")}, TKivColumns::UserGroup(), ",/"),
            (std::vector<std::string>{"//A", "x", "y", "//B", "z"}));
}

TEST(FilterInput, ARowThatGroupsRowsPassesThroughItsMembersAndOffersTheirValues) {
  auto group = [](const char* pName, std::initializer_list<const char*> pMembers) {
    Ref<TSizeDataGroup> g = Make<TSizeDataGroup>(pName);
    for (const char* member : pMembers) g->GetChildList()->Add(Ref<IBasicSizeData>(Make<TNamedSizeData>(member)));
    return Ref<IMetaDataFormatter>(g);
  };
  const std::vector<Ref<IMetaDataFormatter>> rows{group("Pictures", {".png", ".jpg"}), group("Text", {".txt"})};
  const TShellColumnId name = Col(V::vt_Name);
  auto passing = [&](const char* pInput) {
    Ref<IExpression> condition = TFilterPanelManager::CreateFilterExpression(name, pInput, -1, -1);
    std::string names;
    for (const Ref<IMetaDataFormatter>& row : rows)
      if (TFilterPanelManager::PassesWithMembers(*condition, *row)) names += (names.empty() ? "" : " ") + row->GetFormattedString(name);
    return names;
  };
  // "png" passes Pictures through its member .png, though the group's own name lacks it; "Text"
  // passes by the group's own name.
  EXPECT_EQ(passing("png"), "Pictures");
  EXPECT_EQ(passing("*.t?t"), "Text");
  EXPECT_EQ(passing("Text"), "Text");
  EXPECT_EQ(passing("*.gif"), "");
  EXPECT_EQ(TFilterPanelManager::CollectValues(rows, name, {}),
            (std::vector<std::string>{".jpg", ".png", ".txt", "Pictures", "Text"}));
}

} // namespace
} // namespace kiv
