// The default short date of each locale: the locale's order and separators with all four digits
// of the year, and ISO 8601 in the locales that name no country.
#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.DateUtils.h"

#include "lib/core/tests/MessagesTestSupport.h"

#include <gtest/gtest.h>

#include <locale.h>

#include <cctype>
#include <string>

using namespace kiv;
using namespace kiv::logtest;

namespace {

struct TLocaleDateCase {
  const char* Locale;
  // 2040-01-02 and 1980-12-31 as the locale shows them.
  const char* Shown2040;
  const char* Shown1980;
};

class DatesLocaleDefault : public ::testing::TestWithParam<TLocaleDateCase> {};

// The 2040 date has a month and day below ten that differ, so both the zero padding and the order
// show; in the 1980 date 31 can only be the day.
TEST_P(DatesLocaleDefault, ShortDatesKeepTheLocalesOrderWithFourDigitYears) {
  const TLocaleDateCase& c = GetParam();
  const std::string name = c.Locale;
  // The C library always has "C" and "POSIX", so they are tested everywhere. The other names
  // depend on the machine, and a missing one skips its case instead of failing it.
  if (name != "C" && name != "POSIX") {
    locale_t installed = newlocale(LC_TIME_MASK, c.Locale, static_cast<locale_t>(nullptr));
    if (!installed) GTEST_SKIP() << "the locale " << name << " is not installed on this machine (see locale -a)";
    // The probe only answers whether the locale exists; the settings below are read by name.
    freelocale(installed);
  }
  // DateTimeToString takes neither settings nor a zone, so both guards must stand before the first
  // call and live until the test ends.
  TLocaleGuard guard(ReadLocaleFormatSettings(c.Locale));
  TTimeZoneGuard zone("UTC");
  EXPECT_EQ(TDateUtils::DateTimeToString(EncodeDate(2040, 1, 2), TDateFormat::dfDate, false), c.Shown2040);
  EXPECT_EQ(TDateUtils::DateTimeToString(EncodeDate(1980, 12, 31), TDateFormat::dfDate, false), c.Shown1980);
  // The short time leaves the seconds out together with their mark (the Japanese "秒").
  const std::string time = TDateUtils::DateTimeToString(EncodeDate(2040, 1, 2) + 0.5, TDateFormat::dfTimeShort, false);
  EXPECT_EQ(time.find("秒"), std::string::npos) << time;
  // Half a day is noon, so "12" appears in both 24-hour and 12-hour notation.
  EXPECT_NE(time.find("12"), std::string::npos) << time;
}

INSTANTIATE_TEST_SUITE_P(Locales, DatesLocaleDefault,
                         ::testing::Values(TLocaleDateCase{"C", "2040-01-02", "1980-12-31"},
                                           TLocaleDateCase{"POSIX", "2040-01-02", "1980-12-31"},
                                           TLocaleDateCase{"C.UTF-8", "2040-01-02", "1980-12-31"},
                                           TLocaleDateCase{"en_US.UTF-8", "01/02/2040", "12/31/1980"},
                                           TLocaleDateCase{"de_DE.UTF-8", "02.01.2040", "31.12.1980"},
                                           TLocaleDateCase{"en_GB.UTF-8", "02/01/2040", "31/12/1980"},
                                           TLocaleDateCase{"ja_JP.UTF-8", "2040年01月02日", "1980年12月31日"}),
                         [](const ::testing::TestParamInfo<TLocaleDateCase>& pInfo) {
                           // GoogleTest allows only letters, digits and underscores in these
                           // names: "en_US.UTF-8" becomes "en_US_UTF_8".
                           std::string name;
                           for (const char* p = pInfo.param.Locale; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

} // namespace
