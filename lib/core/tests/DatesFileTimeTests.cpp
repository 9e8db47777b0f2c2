/*
 * Checks file times, their conversion to local and UTC dates and to texts, and the time spans
 * built on them. A file time counts steps of 100 nanoseconds since 1601 in UTC, and zero means no
 * time. Expected local values depend on the locale and the Berlin zone set by the fixture, and
 * values relative to now on a fixed clock that is set in UTC. A span works out its bounds from
 * that clock and keeps them until it is told to update.
 */
#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.DateUtils.h"
#include "lib/core/Kiv.Exceptions.h"

#include "lib/core/tests/MessagesTestSupport.h"

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::logtest;

namespace {

// 11,644,473,600 seconds lie between the start of 1601 and the start of 1970, each of 10,000,000
// steps.
constexpr uint64_t kUnixEpoch = 116444736000000000ULL; // 1970-01-01 as a file time
constexpr uint64_t kSecond = 10000000ULL;

TKivFileTime UtcFileTime(int y, int m, int d, int h = 0, int n = 0, int s = 0) {
  return TKivFileTime::FromUTC(TUTCDateTime(DT(y, m, d, h, n, s)));
}

std::string LocalText(TKivFileTime pTime) { return Text(pTime.ToLocalDateTime()); }

} // namespace

// Berlin is one hour ahead of UTC in winter and two in summer, which explains the shifts between
// the UTC inputs and the local texts below.
class DatesFileTime : public ::testing::Test {
protected:
  TLocaleGuard fLocale{TestLocale()};
  TTimeZoneGuard fZone{"Europe/Berlin"};
};

TEST_F(DatesFileTime, LayoutAndUnixTimes) {
  EXPECT_EQ(TKivFileTime::FromUnixTime(0, 0).Date, kUnixEpoch);
  // 999,999,999 nanoseconds are 9,999,999 whole steps; the remaining 99 nanoseconds are dropped.
  EXPECT_EQ(TKivFileTime::FromUnixTime(1, 999999999).Date, kUnixEpoch + kSecond + 9999999);
  // One second before the first file time: the result stops at zero, where unsigned arithmetic
  // would wrap round to a huge date.
  EXPECT_EQ(TKivFileTime::FromUnixTime(-11644473601, 0).Date, 0u); // before 1601
  TKivFileTime t = TKivFileTime::FromHalves(0x89ABCDEF, 0x01234567);
  EXPECT_EQ(t.Date, 0x0123456789ABCDEFULL);
  EXPECT_EQ(t.dwLowDateTime(), 0x89ABCDEFu);
  EXPECT_EQ(t.dwHighDateTime(), 0x01234567u);
  EXPECT_FALSE(TKivFileTime().IsValid());
  EXPECT_EQ(UtcFileTime(1970, 1, 1).Date, kUnixEpoch);
  EXPECT_EQ(UtcFileTime(1601, 1, 1, 0, 0, 1).Date, kSecond);
  EXPECT_EQ(Text(UtcFileTime(2024, 7, 1, 12).ToUTCDateTime()), "2024-07-01 12:00:00.000");
}

TEST_F(DatesFileTime, LocalConversionsFollowTheZoneRulesOfTheDate) {
  EXPECT_EQ(LocalText(UtcFileTime(2024, 7, 1, 12)), "2024-07-01 14:00:00.000");
  EXPECT_EQ(LocalText(UtcFileTime(2024, 1, 1, 12)), "2024-01-01 13:00:00.000");
  // Spring forward: the last second of winter time and the first of summer time are one second apart.
  TKivFileTime before = TKivFileTime::FromLocalDateTime(DT(2024, 3, 31, 1, 59, 59));
  // The hour from 02:00 to 03:00 does not exist on this day: 01:59:59 is 00:59:59 UTC and 03:00:00
  // is 01:00:00 UTC.
  TKivFileTime after = TKivFileTime::FromLocalDateTime(DT(2024, 3, 31, 3, 0, 0));
  EXPECT_EQ(before, UtcFileTime(2024, 3, 31, 0, 59, 59));
  EXPECT_EQ(after.Date - before.Date, kSecond);
  // Fall back: two UTC moments an hour apart show the same local time.
  EXPECT_EQ(LocalText(UtcFileTime(2024, 10, 27, 0, 30)), "2024-10-27 02:30:00.000");
  // 00:30 UTC still has the summer offset of two hours, 01:30 UTC the winter offset of one.
  EXPECT_EQ(LocalText(UtcFileTime(2024, 10, 27, 1, 30)), "2024-10-27 02:30:00.000");
  // Milliseconds survive the round trip.
  TDateTime local = DT(2024, 5, 17, 9, 3, 4, 567);
  EXPECT_EQ(Text(TKivFileTime::FromLocalDateTime(local).ToLocalDateTime()), "2024-05-17 09:03:04.567");

  // Zero stays zero in both directions. Shifting it by the zone offset would turn "no time" into a
  // real moment.
  EXPECT_EQ(TKivFileTime().ToLocalDateTime(), 0.0);
  EXPECT_EQ(TKivFileTime::FromLocalDateTime(DT(1600, 12, 31, 23)).Date, 0u);
  EXPECT_EQ(TUTCDateTime::FromLocal(0).fData, 0.0);
  EXPECT_EQ(TUTCDateTime(0).ToLocal(), 0.0);
  EXPECT_EQ(Text(TUTCDateTime::FromLocal(DT(2024, 7, 1, 14))), "2024-07-01 12:00:00.000");
  EXPECT_EQ(Text(TUTCDateTime(DT(2024, 7, 1, 12)).ToLocal()), "2024-07-01 14:00:00.000");
  // Only the time of day is taken from the argument; its date, 2000-01-01, is ignored.
  EXPECT_EQ(Text(TUTCDateTime(DT(2024, 7, 1, 12)).ReplaceTime(DT(2000, 1, 1, 6, 30))), "2024-07-01 06:30:00.000");
}

TEST_F(DatesFileTime, TextsInAndOut) {
  TKivFileTime t;
  t.AssignFromISO("2024-05-17T10:00:00Z");
  EXPECT_EQ(t, UtcFileTime(2024, 5, 17, 10));
  t.AssignFromISO("2024-05-17T10:00:00.250+02:00");
  // 10:00 at +02:00 is 08:00 UTC, and 250 milliseconds are 2,500,000 steps.
  EXPECT_EQ(t.Date, UtcFileTime(2024, 5, 17, 8).Date + 2500000);
  t.AssignFromISO("2024-05-17T10:00:00");
  EXPECT_EQ(t, UtcFileTime(2024, 5, 17, 8)); // no offset: local time
  // An empty text, month 13, hour 25, a plain word and a one-digit offset all throw. FromString
  // below answers unreadable text with zero instead.
  for (const char* bad : {"", "2024-13-01", "2024-05-17T25:00", "yesterday", "2024-05-17T10:00+2"})
    EXPECT_THROW(t.AssignFromISO(bad), EConvertError) << bad;

  EXPECT_EQ(TKivFileTime::FromString("17.05.2024 10:30"), UtcFileTime(2024, 5, 17, 8, 30));
  EXPECT_EQ(TKivFileTime::FromString("no date").Date, 0u);

  TKivFileTime shown = UtcFileTime(2024, 5, 17, 8, 30);
  EXPECT_EQ(shown.ToString(true), "17.05.2024 10:30");
  EXPECT_EQ(shown.ToString(false), "17.05.2024");
  // The ISO text holds local time without an offset, which is how AssignFromISO reads a text that
  // has none.
  EXPECT_EQ(shown.ToString(TDateFormat::dfDateTimeISO), "2024-05-17T10:30:00");
  EXPECT_EQ(TKivFileTime().ToString(true), "");
}

TEST_F(DatesFileTime, DistancesAndTolerantCompare) {
  TKivFileTime a = UtcFileTime(2024, 5, 17, 10);
  TKivFileTime oneSecond(a.Date + kSecond);
  // The tolerance itself is excluded: times one second apart are equal within two seconds but not
  // within one.
  EXPECT_EQ(a.Compare(oneSecond, 2 * kSecond), 0);
  EXPECT_EQ(a.Compare(oneSecond, kSecond), -1);
  EXPECT_EQ(oneSecond.Compare(a, kSecond), 1);
  // 15999 steps are 1.5999 milliseconds. Milliseconds and minutes are cut off, not rounded, while
  // hours below are rounded.
  EXPECT_EQ(a.MilliSecondsBetween(TKivFileTime(a.Date + 15999)), 1u);
  EXPECT_EQ(a.SecondsBetween(oneSecond), 1u);
  EXPECT_EQ(oneSecond.SecondsBetween(a), 1u);
  EXPECT_EQ(a.MinutesBetween(TKivFileTime(a.Date + 119 * kSecond)), 1u);
  // 1.5 and 2.5 hours both round to the even 2.
  EXPECT_EQ(a.HoursBetween(TKivFileTime(a.Date + 90 * 60 * kSecond)), 2);
  EXPECT_EQ(a.HoursBetween(TKivFileTime(a.Date + 150 * 60 * kSecond)), 2);
  EXPECT_LT(a, oneSecond);
}

TEST_F(DatesFileTime, HumanReadableDistanceFromNow) {
  TFixedClock clock(2024, 5, 17, 10); // 12:00 local
  const TKivFileTime now = clock.Now();
  auto ago = [&](int64_t seconds) { return TKivFileTime(now.Date - static_cast<uint64_t>(seconds) * kSecond); };
  // Minutes are used up to 99; 100 minutes are 1.67 hours and show as 2. Thirty hours before 12:00
  // local time is 6:00 on the day before, still shown with its time, while four days back gives
  // the date alone.
  struct Case {
    int64_t seconds;
    // A distance of fewer seconds than this gives an empty text, as with 3 against 5; 0 turns that
    // off.
    int64_t blankBelow;
    const char* text;
  } cases[] = {
      {3, 5, ""},
      {30, 0, "Just now"},
      {99 * 60, 0, "99 minutes ago"},
      {100 * 60, 0, "2 hours ago"},
      {23 * 3600, 0, "23 hours ago"},
      {30 * 3600, 0, "16.05.2024 6:00"},
      {4 * 86400, 0, "13.05.2024"},
  };
  for (const auto& c : cases) EXPECT_EQ(ago(c.seconds).ToHumanReadable(c.blankBelow), c.text) << c.seconds;
  // The direction does not count.
  EXPECT_EQ(TKivFileTime(now.Date + 5 * 60 * kSecond).ToHumanReadable(0), "5 minutes ago");
}

// Wednesday, 2024-05-15 10:30 in Berlin.
class DatesTimespan : public DatesFileTime {
protected:
  // Set in UTC, so 8:30 here is the 10:30 named above.
  TFixedClock fClock{2024, 5, 15, 8, 30};

  // Shows both bounds in local time, so day limits read as midnight. An open end appears as the
  // last millisecond of 9999.
  static std::string Bounds(const TTimespan& pSpan) {
    return LocalText(pSpan.GetTimespanStart()) + " / " + LocalText(pSpan.GetTimespanEnd());
  }
};

TEST_F(DatesTimespan, IntervalDefinitions) {
  const std::string max = "9999-12-31 23:59:59.999";
  // The raw value 25569 is a file time about 2.6 milliseconds after the start of 1601. Its text is
  // computed with the conversion that Bounds uses, so both sides agree.
  const std::string pastEnd = LocalText(TKivFileTime(25569)); // the open start
  // Weeks begin on Monday, so the one holding Wednesday the 15th starts on the 13th. Spans that
  // reach today have an open end; the finished ones stop one millisecond before the next day.
  // CustomInterval is the exception, as its end has no milliseconds. The text of CustomTimeSince
  // comes back with its two placeholders unfilled.
  struct Case {
    TIntervalDefinition definition;
    std::string bounds;
    std::string text;
  } cases[] = {
      {TIntervalDefinition::FullRange, pastEnd + " / " + max, "Whole time span"},
      {TIntervalDefinition::ThisDay, "2024-05-15 00:00:00.000 / " + max, "Today"},
      {TIntervalDefinition::Yesterday, "2024-05-14 00:00:00.000 / 2024-05-14 23:59:59.999", "Yesterday"},
      {TIntervalDefinition::ThisWeek, "2024-05-13 00:00:00.000 / " + max, "This week (Monday - Today)"},
      {TIntervalDefinition::LastWeek, "2024-05-06 00:00:00.000 / 2024-05-12 23:59:59.999",
       "Last week (Monday - Sunday)"},
      {TIntervalDefinition::ThisMonth, "2024-05-01 00:00:00.000 / " + max, "This month (May)"},
      {TIntervalDefinition::LastMonth, "2024-04-01 00:00:00.000 / 2024-04-30 23:59:59.999", "Last month (April)"},
      {TIntervalDefinition::ThisYear, "2024-01-01 00:00:00.000 / " + max, "This year (2024)"},
      {TIntervalDefinition::LastYear, "2023-01-01 00:00:00.000 / 2023-12-31 23:59:59.999", "Last year (2023)"},
      {TIntervalDefinition::CustomTimeSince, "2024-05-14 00:00:00.000 / " + max, "Within the last {0} {1}"},
      {TIntervalDefinition::CustomInterval, "2021-05-15 00:00:00.000 / 2024-05-15 23:59:59.000",
       "Select manually ..."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Bounds(IntervalDefinitionToTimespan(c.definition)), c.bounds) << static_cast<int>(c.definition);
    EXPECT_EQ(IntervalDefinitionToString(c.definition), c.text);
  }
  EXPECT_EQ(IntervalDefinitionToTimespan(TIntervalDefinition::FullRange).GetTimespanStart().Date, 25569u);
}

TEST_F(DatesTimespan, RelativeSpansCountCalendarOrExactUnits) {
  fClock.Set(2024, 5, 17, 8); // Friday
  // The current month counts as one of the three.
  EXPECT_EQ(Bounds(TTimespan::Create(0, 3, TDateValue::dvMonths, false)), "2024-03-01 00:00:00.000 / 9999-12-31 23:59:59.999");
  // With the last argument true, three months are stepped back from today, 17 May to 17 February,
  // and the span starts at midnight of that day.
  EXPECT_EQ(Bounds(TTimespan::Create(0, 3, TDateValue::dvMonths, true)), "2024-02-17 00:00:00.000 / 9999-12-31 23:59:59.999");
  EXPECT_EQ(Bounds(TTimespan::Create(0, 2, TDateValue::dvWeeks, true)), "2024-05-03 00:00:00.000 / 9999-12-31 23:59:59.999");
  // The first argument moves the end back: 17 - 2 gives the 15th, and one more day gives the start
  // on the 14th. Counted exactly, the span touches two calendar days.
  EXPECT_EQ(Bounds(TTimespan::Create(2, 1, TDateValue::dvDays, true)), "2024-05-14 00:00:00.000 / 2024-05-15 23:59:59.999");
  // Skips the current year and covers the two calendar years before it.
  EXPECT_EQ(Bounds(TTimespan::Create(1, 2, TDateValue::dvYears, false)), "2022-01-01 00:00:00.000 / 2023-12-31 23:59:59.999");

  // A count of zero means no lower bound, so even a date in 1700 is inside.
  TTimespan all = TTimespan::Create(0, 0, TDateValue::dvDays, false);
  EXPECT_EQ(all.GetTimespanStart().Date, 25569u);
  EXPECT_TRUE(all.ContainsDate(TKivFileTime::FromLocalDateTime(DT(1700, 1, 1))));
  // Stepping back beyond the start of the calendar opens the span to the past.
  EXPECT_EQ(TTimespan::Create(0, 1000000, TDateValue::dvYears, true).GetTimespanStart().Date, 25569u);
  // 7 is no value of TDateValue. The check covers the whole expression, so the exception may come
  // from Create or from the bound.
  EXPECT_THROW(TTimespan::Create(1, 1, static_cast<TDateValue>(7), true).GetTimespanEnd(), EUnknownEnumException);
}

TEST_F(DatesTimespan, BoundsAreKeptUntilUpdatedOrMadeAbsolute) {
  TTimespan today = TTimespan::Create(0, 1, TDateValue::dvDays, false);
  // Reading a bound fixes it: after the clock moves on a day the span still starts on the 15th,
  // until UpdateTimespanValues works it out again for the 16th.
  const TKivFileTime start = today.GetTimespanStart();
  fClock.Advance(MSecsPerDay);
  EXPECT_EQ(today.GetTimespanStart(), start);
  EXPECT_TRUE(today.ContainsDate(fClock.Now()));
  today.UpdateTimespanValues();
  EXPECT_EQ(LocalText(today.GetTimespanStart()), "2024-05-16 00:00:00.000");

  TTimespan yesterday = TTimespan::Create(1, 1, TDateValue::dvDays, false);
  // The clock stands on the 16th here, so the bounds are frozen to the 15th. The later update no
  // longer moves them, although yesterday is by then the 16th.
  yesterday.MakeAbsolute();
  EXPECT_FALSE(yesterday.IsRelative());
  fClock.Advance(MSecsPerDay);
  yesterday.UpdateTimespanValues();
  EXPECT_EQ(Bounds(yesterday), "2024-05-15 00:00:00.000 / 2024-05-15 23:59:59.999");
  EXPECT_TRUE(yesterday.IsValid());
  // A span whose start lies after its end can be created but is not valid.
  EXPECT_FALSE(TTimespan::Create(DT(2024, 2, 1), DT(2024, 1, 1)).IsValid());
}

TEST_F(DatesTimespan, EqualityAndTexts) {
  // The comparisons that must fail change one thing at a time: the exact counting, the unit, and
  // relative against absolute.
  TTimespan relative = TTimespan::Create(0, 3, TDateValue::dvMonths, false);
  EXPECT_TRUE(relative.Equals(TTimespan::Create(0, 3, TDateValue::dvMonths, false)));
  EXPECT_FALSE(relative.Equals(TTimespan::Create(0, 3, TDateValue::dvMonths, true)));
  EXPECT_FALSE(relative.Equals(TTimespan::Create(0, 3, TDateValue::dvWeeks, false)));
  EXPECT_FALSE(relative.Equals(TTimespan::Create(DT(2024, 1, 1), DT(2024, 2, 1))));
  EXPECT_TRUE(TTimespan::Create(DT(2024, 1, 1), DT(2024, 2, 1)).Equals(TTimespan::Create(DT(2024, 1, 1), DT(2024, 2, 1))));

  EXPECT_EQ(relative.ToString(), "Within the last 3 months");
  EXPECT_EQ(relative.ToSerializableString(), "Within the last 3 months");
  TTimespan absolute = TTimespan::Create(DT(2024, 1, 1, 8), DT(2024, 2, 1, 9));
  // The serializable text keeps the times of day; the display text below shows the dates alone and
  // would lose 08:00 and 09:00.
  EXPECT_EQ(absolute.ToSerializableString(), "Between \"01.01.2024 08:00\" and \"01.02.2024 09:00\"");
  EXPECT_EQ(absolute.ToString(), "Between \"01.01.2024\" and \"01.02.2024\"");
}

// The split may lose days: 45 days become 6 weeks, which are 42 days, and 100 days become 14
// weeks, which are 98. Ten days stay days, as one week would be too far off.
TEST(DatesUnits, SplitDaysIntoUnit) {
  struct Case {
    int32_t days;
    int32_t count;
    TDateValue unit;
  } cases[] = {
      {0, 0, TDateValue::dvDays},     {1, 1, TDateValue::dvDays},     {6, 6, TDateValue::dvDays},
      {7, 1, TDateValue::dvWeeks},    {10, 10, TDateValue::dvDays},   {14, 2, TDateValue::dvWeeks},
      {28, 4, TDateValue::dvWeeks},   {30, 1, TDateValue::dvMonths},  {45, 6, TDateValue::dvWeeks},
      {61, 2, TDateValue::dvMonths},  {100, 14, TDateValue::dvWeeks}, {182, 6, TDateValue::dvMonths},
      {365, 1, TDateValue::dvYears},  {400, 13, TDateValue::dvMonths}, {730, 2, TDateValue::dvYears},
  };
  for (const auto& c : cases) {
    // Preset to dvYears, so a call that leaves the unit unset fails in the rows that expect
    // another one.
    TDateValue unit = TDateValue::dvYears;
    EXPECT_EQ(SplitDaysIntoUnit(c.days, unit), c.count) << c.days;
    EXPECT_EQ(unit, c.unit) << c.days;
  }
  EXPECT_EQ(DateValueToPlainString(TDateValue::dvWeeks), "weeks");
  // Caught by hand because the text matters too: it must name the enum type and the number that
  // was passed.
  try {
    DateValueToString(static_cast<TDateValue>(4));
    FAIL();
  } catch (const EUnknownEnumException& e) {
    EXPECT_EQ(e.Message(), "Unexpected flag found for enum type TDateValue: 4");
  }
}
