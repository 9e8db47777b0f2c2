/*
 * Pins down how date values, which are days as a double with the time as the fraction, turn into
 * text and back into calendar parts. The first tests pass TestLocale() straight to FormatDateTime;
 * those on the DatesUtils fixture go through TDateUtils, which takes its settings from the locale
 * and time zone that guards put in place. A guard made inside a test replaces the fixture's one,
 * so it must exist before the call it is meant to affect. Texts and decoded values are compared
 * exactly, and several tests repeat calls because a thread keeps its last tokens and date text.
 */
#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.DateUtils.h"
#include "lib/core/Kiv.Exceptions.h"

#include "lib/core/tests/MessagesTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <cmath>
#include <limits>

using namespace kiv;
using namespace kiv::logtest;

TEST(DatesCalendar, DayNumbersFollowTheRuntimeConvention) {
  // Day zero is 1899-12-30, and 1970-01-01 is day 25569, the value the empty-text test below uses
  // as its limit.
  EXPECT_EQ(EncodeDate(1899, 12, 30), 0.0);
  EXPECT_EQ(EncodeDate(1970, 1, 1), UnixDateDelta);
  // Before 1899-12-30 the time is subtracted: -1.25 is 1899-12-29 06:00.
  TDateTimeParts p = DecodeDateTime(-1.25);
  EXPECT_EQ(std::make_tuple(p.Year, p.Month, p.Day, p.Hour), std::make_tuple(1899, 12, 29, 6));
  // Encoding must subtract the time as well: -1 + 0.25 would give -0.75, which reads as 18:00 on
  // 1899-12-30.
  EXPECT_EQ(DT(1899, 12, 29, 6), -1.25);
  EXPECT_EQ(Text(DT(2024, 2, 29, 23, 59, 59, 999)), "2024-02-29 23:59:59.999");
  // 2023 is no leap year; the date is refused, not carried over to 1 March.
  EXPECT_THROW(EncodeDate(2023, 2, 29), EConvertError);
  EXPECT_EQ(DayOfWeek(DT(2024, 5, 12)), 1);    // a Sunday
  EXPECT_EQ(DayOfTheWeek(DT(2024, 5, 12)), 7); // the same Sunday counted from Monday
  // February 2024 has no 31st, so the day is cut to the 29th while the time stays.
  EXPECT_EQ(Text(IncMonth(DT(2024, 3, 31, 14), -1)), "2024-02-29 14:00:00.000");
  // Twelve months back is January 2023 and the thirteenth is December 2022, so the year changes
  // twice.
  EXPECT_EQ(Text(IncMonth(DT(2024, 1, 15), -13)), "2022-12-15 00:00:00.000");
}

TEST(DatesFormatDateTime, TokensOfTheRuntimeNotation) {
  TLocaleFormatSettings st = TestLocale();
  // Month 3, minute 7 and day 5 all differ, so a token that picks the wrong part shows up in the
  // text.
  const TDateTime v = DT(2024, 3, 5, 14, 7, 9, 45);
  // A "/" in a format stands for the locale's date separator, which is why "d/m/yy" gives
  // "5.3.24", while "-" is copied as it is. Text in either kind of quotes is copied without being
  // read as tokens.
  struct Case {
    const char* format;
    const char* expected;
  } cases[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", "2024-03-05 14:07:09.045"},
      {"d/m/yy", "5.3.24"},
      {"dddd, mmmm d", "Tuesday, March 5"},
      {"ddd mmm", "Tue Mar"},
      {"hh:mm", "14:07"}, // "m" after an hour is the minute
      {"h:nn am/pm", "2:07 pm"},
      {"h:nn AMPM", "2:07 PM"},
      {"h:nn a/p", "2:07 p"},
      {"ddddd", "05.03.2024"},
      {"dddddd", "Tuesday, 5 March 2024"},
      {"c", "05.03.2024 14:07:09"},
      {"t|tt", "14:07|14:07:09"},
      {"yyyy'T'\"x\"", "2024Tx"},
      {"yyyy-MM-dd\"T\"hh:mm:ss", "2024-03-05T14:07:09"},
      {"HH:mm", "14:07"},
  };
  for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, v, st), c.expected) << c.format;
  EXPECT_EQ(FormatDateTime("c", DT(2024, 3, 5), st), "05.03.2024"); // midnight shows no time
  // Half past midnight belongs to hour 12 in 12-hour notation, not to hour 0.
  EXPECT_EQ(FormatDateTime("h am/pm", DT(2024, 3, 5, 0, 30), st), "12 am");
}

// A thread keeps the tokens of the format it wrote last: the same format again, another one in
// between, and one nested in another all give what a first use gives.
TEST(DatesFormatDateTime, AFormatWrittenAgainGivesTheSameText) {
  TLocaleFormatSettings st = TestLocale();
  // The second value has a one-digit year and 5 milliseconds, so padding shows: "yyyy" gives 0007
  // and "zzz" gives 005, but "z" gives a bare 5.
  const TDateTime a = DT(2024, 3, 5, 14, 7, 9, 45), b = DT(7, 11, 23, 0, 0, 0, 5);
  // The order of the rows matters: each of the first two formats is used twice running with
  // different values, "c" then brings in the date and time formats inside it, and the first format
  // returns last.
  struct Case {
    const char* format;
    TDateTime value;
    const char* expected;
  } cases[] = {
      {"yyyy-mm-dd hh:nn:ss.zzz", a, "2024-03-05 14:07:09.045"},
      {"yyyy-mm-dd hh:nn:ss.zzz", b, "0007-11-23 00:00:00.005"},
      {"d/m/yy h:n:s.z", b, "23.11.07 0:0:0.5"},
      {"d/m/yy h:n:s.z", a, "5.3.24 14:7:9.45"},
      {"c", a, "05.03.2024 14:07:09"},
      {"yyyy-mm-dd hh:nn:ss.zzz", a, "2024-03-05 14:07:09.045"},
  };
  // The last row has the same format as the first, so the second round starts with a format that
  // was just written.
  for (int round = 0; round < 2; ++round)
    for (const auto& c : cases) EXPECT_EQ(FormatDateTime(c.format, c.value, st), c.expected) << c.format << " " << round;
}

TEST(DatesFormatDateTime, NotANumberRaisesTheInvalidOperationError) {
  // Neither NaN nor 1e300 has a calendar date, so the conversion has to stop with an error before
  // any year is written.
  EXPECT_THROW(FormatDateTime("yyyy", std::numeric_limits<double>::quiet_NaN(), TestLocale()), EInvalidOp);
  EXPECT_THROW(FormatDateTime("yyyy", 1e300, TestLocale()), EInvalidOp);
}

TEST(DatesLocale, ReadsTheCLibraryLocale) {
  TLocaleFormatSettings c = ReadLocaleFormatSettings("C");
  EXPECT_EQ(c.DateSeparator, "-");
  EXPECT_EQ(c.TimeSeparator, ":");
  // The "/" is only a placeholder. With "-" as the separator this format shows 2040-01-02, the ISO
  // form expected of the "C" locale.
  EXPECT_EQ(c.ShortDateFormat, "yyyy/MM/dd");
  EXPECT_EQ(c.LongTimeFormat, "hh:nn:ss");
  // This field writes the minutes as "mm" and 24-hour hours as "HH", whereas LongTimeFormat above
  // uses "nn" for the minutes.
  EXPECT_EQ(c.LocaleShortTime, "HH:mm");
  EXPECT_EQ(c.LongMonthNames[0], "January");
  // The arrays count from 0 with Sunday first, one below the numbers DayOfWeek returns, where
  // Sunday is 1.
  EXPECT_EQ(c.LongDayNames[0], "Sunday");
}

// GoogleTest builds a new fixture for each test, so both guards are in place before the body runs
// and are released in reverse order after it.
class DatesUtils : public ::testing::Test {
protected:
  TLocaleGuard fLocale{TestLocale()};
  TTimeZoneGuard fZone{"UTC"};
};

TEST_F(DatesUtils, NamedFormats) {
  EXPECT_EQ(TDateUtils::GetShortDateFormat(), "dd.MM.yyyy");
  struct Case {
    TDateFormat format;
    const char* expected;
  } cases[] = {
      {TDateFormat::dfDate, "dd.MM.yyyy"},
      {TDateFormat::dfDateTimeShort, "dd.MM.yyyy H:mm"},
      {TDateFormat::dfDateTimeLong, "dd.MM.yyyy HH:mm:ss"},
      {TDateFormat::dfDateTimeISO, "yyyy-MM-dd\"T\"hh:mm:ss"},
      {TDateFormat::dfDateTimeISOTZD, "yyyy-MM-dd\"T\"hh:mm:ss.sTZD"},
      {TDateFormat::dfTimeShort, "H:mm"},
      {TDateFormat::dfTimeLong, "HH:mm:ss"},
      {TDateFormat::dfDateISO, "yyyy-MM-dd"},
  };
  for (const auto& c : cases) EXPECT_EQ(TDateUtils::GetDateFormat(c.format), c.expected);

  TLocaleFormatSettings twelve = TestLocale();
  // The locale's own short time is in the other notation, so its "tt" has to come out as AMPM. The
  // new guard covers the fixture's locale for the rest of the test.
  twelve.LocaleShortTime = "h:mm tt";
  TLocaleGuard guard(twelve);
  EXPECT_EQ(TDateUtils::GetDateFormat(TDateFormat::dfTimeShort), "h:mm AMPM");
  try {
    // The cast brings in a number without a named format; it must raise an error that names the
    // type and the number, not return an empty format.
    TDateUtils::GetDateFormat(static_cast<TDateFormat>(8));
    FAIL();
  } catch (const EUnknownEnumException& e) {
    EXPECT_EQ(e.Message(), "Unexpected flag found for enum type TDateFormat: 8");
  }
}

// The limit itself counts as empty: 25569.0 is midnight on 1970-01-01 and gives no text, while
// 25569.5, noon of the same day, does.
TEST_F(DatesUtils, DateTextsAreEmptyUpToTheStartOf1970) {
  for (TDateTime v : {0.0, 25569.0, 1000.0, -5.5})
    EXPECT_EQ(TDateUtils::DateTimeToString(v, true, false), "") << v;
  EXPECT_EQ(TDateUtils::DateTimeToString(25569.5, true, false), "01.01.1970 12:00");
  // The second argument is either a flag that adds the time or a named format; the last one
  // decides whether a formatting error gives an empty text or is raised.
  EXPECT_EQ(TDateUtils::DateTimeToString(DT(2024, 5, 17, 9, 3), false, false), "17.05.2024");
  // dfDateTimeShort takes the locale's "H:mm" and shows 9:03, while the overload with the time
  // flag pads the hour to 09:03.
  EXPECT_EQ(TDateUtils::DateTimeToString(DT(2024, 5, 17, 9, 3), TDateFormat::dfDateTimeShort, false),
            "17.05.2024 9:03");
  EXPECT_EQ(TDateUtils::DateTimeToString(DT(2024, 5, 17, 9, 3, 4), TDateFormat::dfDateTimeISO, false),
            "2024-05-17T09:03:04");
  EXPECT_EQ(DateToFormattedString(DT(2024, 5, 17), TDateFormat::dfDateISO), "2024-05-17");
}

// A thread gives its last date text again for the same value, but not once the settings, the
// time's presence or the value changed.
TEST_F(DatesUtils, ADateTextAskedAgainFollowsItsSettings) {
  // The two values lie one minute apart on the same day, so their date texts are equal and only
  // the texts with a time tell them apart.
  const TDateTime v = DT(2024, 5, 17, 9, 3), w = DT(2024, 5, 17, 9, 4);
  // The first round ends on the other value, so the second must write the first value's text anew.
  for (int round = 0; round < 2; ++round) {
    EXPECT_EQ(TDateUtils::DateTimeToString(v, true, false), "17.05.2024 09:03");
    EXPECT_EQ(TDateUtils::DateTimeToString(v, true, false), "17.05.2024 09:03");
    EXPECT_EQ(TDateUtils::DateTimeToString(v, false, false), "17.05.2024");
    EXPECT_EQ(TDateUtils::DateTimeToString(w, false, false), "17.05.2024");
    EXPECT_EQ(TDateUtils::DateTimeToString(w, true, false), "17.05.2024 09:04");
  }
  // Value and time flag stay those of the last call and only the settings change, so reusing the
  // kept text would show 17.05.2024 again.
  TLocaleFormatSettings iso = TestLocale();
  iso.ShortDateFormat = "yyyy-mm-dd";
  TLocaleGuard changed{iso};
  EXPECT_EQ(TDateUtils::DateTimeToString(w, true, false), "2024-05-17 09:04");
}

TEST_F(DatesUtils, FormattingErrorsAreCaughtOrReported) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // With the last argument true the error is swallowed and the text is empty, in both overloads.
  EXPECT_EQ(TDateUtils::DateTimeToString(nan, true, true), "");
  EXPECT_EQ(TDateUtils::DateTimeToString(nan, TDateFormat::dfDate, true), "");
  try {
    TDateUtils::DateTimeToString(nan, false, false);
    FAIL();
  } catch (const EInvalidArgumentValue& e) {
    EXPECT_EQ(e.Message(), "The parameter pDateTime was invalid: \"NAN\"     (Invalid floating point operation)");
    // The first error's message is quoted in parentheses and the error itself stays attached as
    // the inner exception.
    EXPECT_TRUE(e.InnerException());
  }
}

TEST_F(DatesUtils, XmlDateTimeCarriesTheLocalOffset) {
  const TDateTime summer = DT(2024, 7, 1, 14, 5, 9, 120);
  EXPECT_EQ(TDateUtils::DateTimeToString(summer, TDateFormat::dfDateTimeISOTZD, false), "2024-07-01T14:05:09.120Z");
  TTimeZoneGuard berlin("Europe/Berlin");
  // The digits of the clock time stay as they are; only the suffix follows the zone. It is the
  // offset on the value's own date: +02:00 in July and +01:00 in January for Berlin.
  EXPECT_EQ(TDateUtils::DateTimeToString(summer, TDateFormat::dfDateTimeISOTZD, false),
            "2024-07-01T14:05:09.120+02:00");
  EXPECT_EQ(TDateUtils::DateTimeToString(DT(2024, 1, 1, 8), TDateFormat::dfDateTimeISOTZD, false),
            "2024-01-01T08:00:00.000+01:00");
  TTimeZoneGuard newYork("America/New_York");
  EXPECT_EQ(TDateUtils::DateTimeToString(DT(2024, 1, 1, 8), TDateFormat::dfDateTimeISOTZD, false),
            "2024-01-01T08:00:00.000-05:00");
}

TEST_F(DatesUtils, FormatNotationConverters) {
  // "MM" becomes "mm" for the month, and "mm" after an hour becomes "nn". The "." turns into "/"
  // because it is the date separator of the locale in force.
  EXPECT_EQ(TDateUtils::IsoFormatToRuntime("yyyy.MM.dd HH:mm"), "yyyy/mm/dd HH:nn");
  EXPECT_EQ(TDateUtils::IsoFormatToRuntime("h:mm tt"), "h:nn am/pm");
  EXPECT_EQ(TDateUtils::IsoFormatToRuntime("h:mm t"), "h:nn ap");
  // What users give -SHORTDATEFORMAT: "m" is the month unless it follows an hour, "n" the
  // minutes; 18 December 2026 05:16:07, a minute unlike the month. The value's first separator
  // becomes the date separator, as the switch makes it; the test locale's own is ".".
  const TDateTime dec18 = DT(2026, 12, 18, 5, 16, 7);
  struct Given {
    const char* iso;
    const char* runtime;
    const char* shown;
  } given[] = {
      {"yyyy-mm-dd", "yyyy-mm-dd", "2026-12-18"},
      {"yyyy-MM-dd", "yyyy-mm-dd", "2026-12-18"},
      {"dd.mm.yyyy", "dd/mm/yyyy", "18.12.2026"},
      {"m/d/yy", "m/d/yy", "12/18/26"},
      {"yyyy-mm-dd hh:mm", "yyyy-mm-dd hh:nn", "2026-12-18 05:16"},
      {"yyyy-mm-dd HH:mm:ss", "yyyy-mm-dd HH:nn:ss", "2026-12-18 05:16:07"},
      {"yyyy-mm-dd hh:nn", "yyyy-mm-dd hh:nn", "2026-12-18 05:16"},
      {"mmm d, yyyy", "mmm d, yyyy", "Dec 18, 2026"},
      {"yyyymmdd", "yyyymmdd", "20261218"},
      {"hh 'mm' mm", "hh 'mm' nn", "05 mm 16"},
  };
  for (const auto& g : given) {
    EXPECT_EQ(TDateUtils::IsoFormatToRuntime(g.iso), g.runtime) << g.iso;
    // Read anew for each row, because the separator set below must not carry over to the next
    // format.
    TLocaleFormatSettings settings = GetLocaleFormatSettings();
    const std::string iso = g.iso;
    // The first character that is no format letter is taken: "." in "dd.mm.yyyy", a space in "mmm
    // d, yyyy". "yyyymmdd" has none and keeps the locale's separator. For "m/d/yy" it is "/",
    // without which the date would show as 12.18.26.
    const size_t separator = iso.find_first_not_of("dmyMhHns");
    if (separator != std::string::npos) settings.DateSeparator = iso.substr(separator, 1);
    EXPECT_EQ(FormatDateTime(TDateUtils::IsoFormatToRuntime(g.iso), dec18, settings), g.shown) << g.iso;
  }
  struct Case {
    const char* runtime;
    const char* iso;
  } cases[] = {
      {"dd.MM.yyyy", "dd.MM.yyyy"}, // the short date format itself
      {"yyyy/mm/dd hh:nn:ss", "yyyy.MM.dd HH:mm:ss"},
      {"h:nn am/pm", "h:mm tt"},
      {"h:nn a/p", "h:mm t"},
      {"hh:mm", "HH:mm"},
      {"ddddd t", "dd.MM.yyyy HH:mm"},
      {"c", "dd.MM.yyyy HH:mm:ss"},
      {"yyyy 'week' ww", "yyyy 'week' 'ww'"},
      {"'x' am", "'x' 'a'M"},
      {"\"it's\" d", "'it''s' d"},
      {"s.zzz", "s.fff"},
  };
  // Back in the other notation, "c", "ddddd" and "t" are written out as the locale's formats.
  // Letters that are no token get quotes, so "ww" becomes 'ww', and an apostrophe inside quoted
  // text is doubled.
  for (const auto& c : cases) EXPECT_EQ(TDateUtils::RuntimeFormatToIso(c.runtime), c.iso) << c.runtime;
}

TEST_F(DatesUtils, CalendarHelpersWorkInWholeMilliseconds) {
  // A time already on the full hour still moves on, from 10:00 to 11:00.
  EXPECT_EQ(Text(TDateUtils::NextFullHour(DT(2024, 5, 17, 10))), "2024-05-17 11:00:00.000");
  EXPECT_EQ(Text(TDateUtils::NextFullHour(DT(2024, 5, 17, 10, 30))), "2024-05-17 11:00:00.000");
  // One millisecond before midnight on 31 December, the step carries through day, month and year.
  EXPECT_EQ(Text(TDateUtils::NextFullHour(DT(2024, 12, 31, 23, 59, 59, 999))), "2025-01-01 00:00:00.000");
  // A full hour whose floating value lies a hair below it still moves on by exactly one hour.
  for (int h = 0; h < 24; ++h) {
    // Checked in whole milliseconds, since comparing doubles could hide a result just beside the
    // hour. Hour 23 must wrap to 0.
    int64_t ms = DateTimeToMSecs(TDateUtils::NextFullHour(DT(2024, 5, 17, h)));
    EXPECT_EQ(ms % MSecsPerHour, 0) << h;
    EXPECT_EQ(DecodeMSecs(ms).Hour, (h + 1) % 24) << h;
  }
  const TDateTime end = TDateUtils::EndOfDay(DT(2024, 5, 17, 10, 30));
  // The end of the day is its last whole second, without milliseconds.
  EXPECT_EQ(Text(end), "2024-05-17 23:59:59.000");
  EXPECT_EQ(DateTimeToMSecs(end) % 1000, 0);
  // These month functions change only the day and keep the time of 14:00.
  EXPECT_EQ(Text(TDateUtils::GetLastDayOfMonth(DT(2024, 2, 10, 14))), "2024-02-29 14:00:00.000");
  EXPECT_EQ(Text(TDateUtils::GetFirstDayOfNextMonth(DT(2024, 2, 10, 14))), "2024-03-01 14:00:00.000");
  EXPECT_EQ(Text(TDateUtils::GetLastDayOfMonth(DT(2023, 2, 10))), "2023-02-28 00:00:00.000");
  // 2024-06-01 is a Saturday: the first Monday (2) is the 3rd; a Saturday (7) is the 1st itself.
  EXPECT_EQ(Text(TDateUtils::GetFirstWeekDayOfNextMonth(DT(2024, 5, 17), 2)), "2024-06-03 00:00:00.000");
  EXPECT_EQ(Text(TDateUtils::GetFirstWeekDayOfNextMonth(DT(2024, 5, 17), 7)), "2024-06-01 00:00:00.000");
  // Weekday 0 asks for no particular day and gives the first of the month.
  EXPECT_EQ(Text(TDateUtils::GetFirstWeekDayOfNextMonth(DT(2024, 5, 17), 0)), "2024-06-01 00:00:00.000");
  // The third argument is a tolerance in days: values one second apart count as equal when two
  // seconds are allowed.
  EXPECT_EQ(TDateUtils::Compare(1.0, 1.0 + 1.0 / 86400, 2.0 / 86400), 0);
  EXPECT_EQ(TDateUtils::Compare(1.0, 2.0, 0.5), -1);
  EXPECT_EQ(TDateUtils::Compare(2.0, 1.0, 0.5), 1);
  EXPECT_EQ(TDateUtils::ExtractTime(DT(2024, 5, 17, 6)), 0.25);
  // Packs the parts into one number: 2024 * 10000 + 5 * 100 + 17.
  EXPECT_EQ(YearOfDate(DT(2024, 5, 17)) * 10000 + MonthOfDate(DT(2024, 5, 17)) * 100 + DayOfDate(DT(2024, 5, 17)),
            20240517);
}

TEST_F(DatesUtils, DayAndDurationTexts) {
  EXPECT_EQ(TDateUtils::DayOfWeekToString(0), "");
  EXPECT_EQ(TDateUtils::DayOfWeekToString(1), "Sunday");
  EXPECT_EQ(TDateUtils::DayOfWeekToString(7), "Saturday");
  EXPECT_THROW(TDateUtils::DayOfWeekToString(8), EUnknownEnumException);
  TDaysOfWeek week;
  // The bit positions are the day numbers with Sunday as 1; the text follows these numbers, not
  // the order in which they were set.
  week.set(2).set(6).set(1);
  EXPECT_EQ(TDateUtils::DaysOfWeekToString(week, ", "), "Sunday, Monday, Friday");
  EXPECT_EQ(TDateUtils::DayOfMonthToString(TDayOfMonth::md_None), "");
  EXPECT_EQ(TDateUtils::DayOfMonthToString(TDayOfMonth::md_Last), "Last");
  EXPECT_EQ(TDateUtils::DayOfMonthToString(TDayOfMonth::md_30), "30");
  TDaysOfMonth days;
  days.set(1).set(15).set(static_cast<size_t>(TDayOfMonth::md_Last));
  EXPECT_EQ(TDateUtils::DaysOfMonthToString(days, ", "), "1, 15, Last");

  // Parts that are zero are left out: 90061 is 86400 + 3600 + 60 + 1 and names four parts, while
  // two days and 120 seconds skip hours and seconds. Zero and negative durations give no text.
  struct Case {
    int64_t seconds;
    const char* text;
  } cases[] = {
      {0, ""}, {-5, ""}, {59, "59 seconds"}, {60, "1 minute"}, {7200, "2 hours"},
      {90061, "1 day, 1 hour, 1 minute, 1 second"}, {2 * 86400 + 120, "2 days, 2 minutes"},
  };
  for (const auto& c : cases) EXPECT_EQ(TDateUtils::SecondsToTimeString(c.seconds), c.text) << c.seconds;
}

TEST_F(DatesUtils, PrefixesAndSqlNumbers) {
  const TDateTime v = DT(2024, 5, 17, 9, 3, 4);
  EXPECT_EQ(TDateUtils::GetPrefixByDate(v), "2024-05-17");
  EXPECT_EQ(TDateUtils::GetPrefixByDateTime(v), "2024-05-17_09-03-04");
  EXPECT_EQ(TDateUtils::GetPrefixByTime(v), "09-03-04");
  EXPECT_EQ(TDateUtils::ToSQLString(45429.5), "45429.5");
  // The second argument is added as days. SQL Server counts from 1900-01-01, two days after day
  // zero here, so -2 keeps the same moment.
  EXPECT_EQ(TDateUtils::ToMSSQLString(45429.5, -2), "45427.5");
  // Fifteen significant digits, as printf's "%.15g" writes them.
  for (double value : {0.0, 25569.0, 46377.0206039583, 46377.02029568287, 1.0 / 3, 1e20, -1e-7, 123456789012345678.0}) {
    char expected[40];
    std::snprintf(expected, sizeof expected, "%.15g", value);
    EXPECT_EQ(TDateUtils::ToSQLString(value), expected) << value;
  }
}
