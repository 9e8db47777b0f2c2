// The spellings of a date in a query, against two real files of known modification times.
#include "expressions/tests/CondTestSupport.h"

#include "expressions/Kiv.Search.Parser.h"
#include "expressions/Kiv.Search.Syntax.Colorizing.h"
#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.DateUtils.h"
#include "lib/core/Kiv.Exceptions.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <ctime>
#include <fstream>

namespace kiv::testing {
namespace {

// A file whose modification time is read from the disk, as a scan reads it.
class TDiskItem : public TCondItem {
public:
  explicit TDiskItem(const std::string& pPath) : TCondItem(pPath, false) {}
  int64_t GetPlainValue(const TShellColumnId& pColumn) override {
    if (pColumn != ViewCol(TViewType::vt_LastChange)) return TCondItem::GetPlainValue(pColumn);
    struct stat st {};
    if (::stat(GetFullPath().c_str(), &st) != 0) return 0;
    return static_cast<int64_t>(
        TKivFileTime::FromUnixTime(st.st_mtim.tv_sec, static_cast<uint32_t>(st.st_mtim.tv_nsec)).ToUInt64());
  }
};

// Local noon of the day, as the file's modification time.
void WriteFileOf(const std::string& pPath, int pYear, int pMonth, int pDay) {
  std::ofstream(pPath) << "x";
  std::tm local{};
  local.tm_year = pYear - 1900;
  local.tm_mon = pMonth - 1;
  local.tm_mday = pDay;
  local.tm_hour = 12;
  local.tm_isdst = -1;
  const timespec times[2] = {{std::mktime(&local), 0}, {std::mktime(&local), 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, pPath.c_str(), times, 0), 0) << pPath;
}

class QueryDateSpelling : public ::testing::Test {
protected:
  void SetUp() override {
    fSaved = GetLocaleFormatSettings();
    WriteFileOf(fDir.Path() + "/old.txt", 2019, 6, 15);
    WriteFileOf(fDir.Path() + "/new.txt", 2021, 3, 10);
  }
  void TearDown() override { SetLocaleFormatSettings(fSaved); }

  // "old", "new", "both" or "none"; "error" when the query is refused.
  std::string Matching(const std::string& pQuery) {
    TDSMExpressionParser parser;
    Ref<IExpression> condition;
    try {
      condition = parser.Parse(pQuery);
    } catch (const EInvalidArgumentValue&) {
      return "error";
    }
    if (!condition) return "nothing parsed";
    Ref<TDiskItem> old = Make<TDiskItem>(fDir.Path() + "/old.txt");
    Ref<TDiskItem> young = Make<TDiskItem>(fDir.Path() + "/new.txt");
    const bool first = AnswerFor(*condition, *old) == TMatchResultValue::Match;
    const bool second = AnswerFor(*condition, *young) == TMatchResultValue::Match;
    return first && second ? "both" : first ? "old" : second ? "new" : "none";
  }

  // Whether the search box shows a piece of the query in red.
  static bool MarkedInTheBox(const std::string& pQuery) {
    TDSMExpressionParser parser;
    for (const TQueryPiece& piece : TDSMSyntaxColorizing::GetColorMapping(parser.GetLexerGrammar())(pQuery))
      if (!piece.Valid) return true;
    return false;
  }

  TLocaleFormatSettings fSaved;
  TCondTempDir fDir;
};

struct TSpelling {
  const char* Locale;
  const char* Query;
  const char* Matches;
};

TEST_F(QueryDateSpelling, IsoLocaleYearAndMonthFormsAreReadAndBadDatesRefused) {
  const TSpelling cases[] = {
      // ISO 8601, the same under every locale.
      {"en_US.UTF-8", "modified:<2020-01-01", "old"},
      {"en_US.UTF-8", "modified:>=2020-01-01", "new"},
      {"en_US.UTF-8", "modified:2019-06-15", "old"},
      {"en_US.UTF-8", "modified:<2019-06-15T13:00", "old"},
      {"en_US.UTF-8", "modified:<2019-06-15T11:59:30", "none"},
      {"en_US.UTF-8", "modified:>2019-06-15t11:00", "both"},
      {"de_DE.UTF-8", "modified:2021-03-10", "new"},
      {"de_DE.UTF-8", "modified:<2020-01-01", "old"},
      {"C", "modified:<2019-06-15T13:00", "old"},
      // A month: the whole month, a comparison from its first or last day.
      {"en_US.UTF-8", "modified:2019-06", "old"},
      {"en_US.UTF-8", "modified:<2021-03", "old"},
      {"en_US.UTF-8", "modified:<=2021-03", "both"},
      {"de_DE.UTF-8", "modified:2021-3", "new"},
      {"C", "modified:2019-06", "old"},
      // The year.
      {"en_US.UTF-8", "modified:2019", "old"},
      {"C", "modified:>2019", "new"},
      {"de_DE.UTF-8", "modified:2021", "new"},
      // The locale's short form (the C locale's is ISO's).
      {"en_US.UTF-8", "modified:<01/01/2020", "old"},
      {"en_US.UTF-8", "modified:03/10/2021", "new"},
      {"de_DE.UTF-8", "modified:<1.1.2020", "old"},
      {"de_DE.UTF-8", "modified:10.03.2021", "new"},
      {"de_DE.UTF-8", "modified:15.06.2019 - 10.03.2021", "both"},
      {"C", "modified:<2020-01-01", "old"},
      {"C", "modified:2019-06-15 - 2021-03-10", "both"},
      // What no reading makes a date: refused, not an empty result.
      {"en_US.UTF-8", "modified:2020-13-01", "error"},
      {"en_US.UTF-8", "modified:2020-02-30", "error"},
      {"en_US.UTF-8", "modified:<2020-01-01T25:00", "error"},
      {"en_US.UTF-8", "modified:2020-13", "error"},
      {"en_US.UTF-8", "modified:1.1.2020", "error"},
      {"en_US.UTF-8", "modified:soon", "error"},
      {"C", "modified:2020-13-01", "error"},
      {"de_DE.UTF-8", "modified:31.31.2020", "error"},
      {"de_DE.UTF-8", "created:1.1.2020,2.2.2020", "error"},
  };
  for (const TSpelling& c : cases) {
    SetLocaleFormatSettings(ReadLocaleFormatSettings(c.Locale));
    if (std::string(c.Locale) != "C") {
      ASSERT_NE(GetLocaleFormatSettings().DateSeparator, "-")
          << "the locale " << c.Locale << " is missing: install the package locales-all";
    }
    EXPECT_EQ(Matching(c.Query), c.Matches) << c.Locale << ": " << c.Query;
    EXPECT_EQ(MarkedInTheBox(c.Query), std::string(c.Matches) == "error") << c.Locale << ": " << c.Query;
  }
}

} // namespace
} // namespace kiv::testing
