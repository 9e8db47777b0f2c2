// The program's vocabulary for dates: named date formats, format-notation converters, date and
// duration texts, calendar helpers, the UTC file time of the model, UTC date-times and date
// ranges absolute or relative to today.
#pragma once

#include "lib/core/Kiv.DateTime.h"

#include <bitset>
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

// Stored by ordinal in option files.
enum class TDateFormat : uint8_t {
  dfDate,
  dfDateTimeShort,
  dfDateTimeLong,
  dfDateTimeISO,
  dfDateTimeISOTZD,
  dfTimeShort,
  dfTimeLong,
  dfDateISO
};

enum class TDateType : uint8_t { dtLastAccess, dtLastChange, dtCreation, dtLastSave, dtNone };

// md_Last is the last day of any month; there is no day 31 of its own.
enum class TDayOfMonth : uint8_t {
  md_None, md_1, md_2, md_3, md_4, md_5, md_6, md_7, md_8, md_9, md_10, md_11, md_12, md_13, md_14, md_15,
  md_16, md_17, md_18, md_19, md_20, md_21, md_22, md_23, md_24, md_25, md_26, md_27, md_28, md_29, md_30, md_Last
};

// Bits 1..7: Sunday ... Saturday.
using TDaysOfWeek = std::bitset<8>;
// Bits 1..31 over TDayOfMonth.
using TDaysOfMonth = std::bitset<32>;

class TDateUtils {
public:
  // The locale's short date format in the ISO/Windows notation ("dd.MM.yyyy"); computed once.
  static std::string GetShortDateFormat();
  static std::string GetDateFormat(TDateFormat pDateFormat);
  static TLocaleFormatSettings GetISOFormatSettings();
  static std::string RuntimeFormatToIso(std::string_view pRuntimeFormat);
  static std::string IsoFormatToRuntime(std::string_view pIsoFormat);

  static std::string DateTimeToString(std::string_view Format, TDateTime DateTime);
  // Empty unless the date is set and later than 1970-01-01 00:00 (a not-a-number value counts as
  // set). A formatting failure gives the empty text with pCatchInvalidOpError, else raises
  // EInvalidArgumentValue for "pDateTime".
  static std::string DateTimeToString(TDateTime pDateTime, bool pWithTime, bool pCatchInvalidOpError);
  static std::string DateTimeToString(TDateTime pDateTime, TDateFormat pDateTimeFormat, bool pCatchInvalidOpError);

  // For file names: "yyyy-MM-dd", "yyyy-MM-dd_hh-nn-ss", "hh-nn-ss".
  static std::string GetPrefixByDate(TDateTime pDate);
  static std::string GetPrefixByDateTime(TDateTime pDateTime);
  static std::string GetPrefixByTime(TDateTime pTime);

  // 0 gives the empty text, 1..7 the day name (1 Sunday); other values raise EUnknownEnumException.
  static std::string DayOfWeekToString(int pDay);
  static std::string DaysOfWeekToString(const TDaysOfWeek& pDaysOfWeek, std::string_view pSeparator);
  static std::string DayOfMonthToString(TDayOfMonth pDayOfMonth);
  static std::string DaysOfMonthToString(const TDaysOfMonth& pDaysOfMonth, std::string_view pSeparator);
  // "1 day, 1 hour, 1 minute, 1 second"; empty for zero or less.
  static std::string SecondsToTimeString(int64_t pSecondsValue);
  // The day number with "." as decimal separator.
  static std::string ToSQLString(TDateTime pDateTime);
  static std::string ToMSSQLString(TDateTime pDateTime, TDateTime pOffset);

  static TDateTime ExtractDate(TDateTime pDateTime);
  static TDateTime ExtractTime(TDateTime pDateTime);
  // 0 when the two differ by less than pResolution, else -1 or 1 by order.
  static int Compare(TDateTime pDateTime1, TDateTime pDateTime2, TDateTime pResolution);
  static bool Equal(TDateTime pDateTime1, TDateTime pDateTime2, TDateTime pResolution);
  static TDateTime GetLastDayOfMonth(TDateTime pDateTime);
  static TDateTime GetFirstDayOfNextMonth(TDateTime pDateTime);
  // pDay 1..7 (1 Sunday) moves on to the first such weekday; 0 means none.
  static TDateTime GetFirstWeekDayOfNextMonth(TDateTime pDateTime, int pDay);
  // Always the next full hour, also from a full hour.
  static TDateTime NextFullHour(TDateTime pDateTime);
  // 23:59:59.000 of that day.
  static TDateTime EndOfDay(TDateTime pDateTime);

  // Forgets the cached short date format (unit finalisation, and after the locale settings change).
  static void ClearCache();
};

TDateTime DatePart(TDateTime Value);
TDateTime TimePart(TDateTime Value);
int DayOfDate(TDateTime Value);
int MonthOfDate(TDateTime Value);
int YearOfDate(TDateTime Value);
bool IsDateSetAndAfter(TDateTime Value, TDateTime Limit);
std::string DateToFormattedString(TDateTime Value, TDateFormat pDateTimeFormat);

struct TUTCDateTime;

// 100-nanosecond units since 1601-01-01 00:00 UTC; 0 means no date.
struct TKivFileTime {
  uint64_t Date = 0;

  constexpr TKivFileTime() noexcept = default;
  constexpr explicit TKivFileTime(uint64_t pValue) noexcept : Date(pValue) {}

  uint32_t dwLowDateTime() const noexcept { return static_cast<uint32_t>(Date); }
  uint32_t dwHighDateTime() const noexcept { return static_cast<uint32_t>(Date >> 32); }
  static TKivFileTime FromHalves(uint32_t pLow, uint32_t pHigh) noexcept {
    return TKivFileTime((static_cast<uint64_t>(pHigh) << 32) | pLow);
  }
  static TKivFileTime FromUInt64(uint64_t pValue) noexcept { return TKivFileTime(pValue); }
  uint64_t ToUInt64() const noexcept { return Date; }
  // From a POSIX time stamp (statx, stat); 0 for moments before 1601.
  static TKivFileTime FromUnixTime(int64_t pSeconds, uint32_t pNanoseconds) noexcept;

  // The current time from the program's clock.
  static TKivFileTime Now();
  bool IsValid() const noexcept { return Date != 0; }

  // 0 gives 0. A value the time-zone rules cannot convert gives 0, or raises EDateTimeException
  // while debug logging is on.
  TDateTime ToLocalDateTime() const;
  // A date before 1601 gives 0.
  static TKivFileTime FromLocalDateTime(TDateTime pLocal);
  TUTCDateTime ToUTC() const;
  static TKivFileTime FromUTC(TUTCDateTime pUTC);
  // The UTC day number; 0 when it cannot be converted.
  TDateTime ToUTCDateTime() const;

  // A local date-time text in the locale's short form; 0 when it is not a date.
  static TKivFileTime FromString(std::string_view pString);
  // An XML-schema/ISO 8601 date-time with an optional offset; raises EConvertError when invalid.
  void AssignFromISO(std::string_view pValue);

  std::string ToString(bool pWithTime) const;
  std::string ToString(TDateFormat pDateFormat) const;
  // "Just now", "{0} minutes ago", "{0} hours ago" or a date, by the distance from now.
  std::string ToHumanReadable(int64_t pLeaveBlankForLessSeconds) const;

  auto operator<=>(const TKivFileTime&) const noexcept = default;
  bool operator==(const TKivFileTime&) const noexcept = default;

  // 0 when the two differ by less than pResolution (100-ns units), else 1 when this is later.
  int Compare(TKivFileTime pFileTime, uint64_t pResolution) const noexcept;
  uint64_t MilliSecondsBetween(TKivFileTime pSecondValue) const noexcept;
  uint64_t SecondsBetween(TKivFileTime pSecondValue) const noexcept;
  uint64_t MinutesBetween(TKivFileTime pSecondValue) const noexcept;
  // Rounded to the nearest hour, a tie to the even one.
  int64_t HoursBetween(TKivFileTime pSecondValue) const noexcept;
};

// A date-time value known to hold UTC.
struct TUTCDateTime {
  TDateTime fData = 0;

  constexpr TUTCDateTime() noexcept = default;
  constexpr TUTCDateTime(TDateTime pValue) noexcept : fData(pValue) {}
  constexpr operator TDateTime() const noexcept { return fData; }

  // 0 gives 0; otherwise local to UTC and back.
  static TUTCDateTime FromLocal(TDateTime pLocal);
  TDateTime ToLocal() const;
  TDateTime ExtractDate() const;
  TDateTime ExtractTime() const;
  // Keeps its own date and takes the time of pSource.
  TUTCDateTime ReplaceTime(TDateTime pSource) const;
  static TUTCDateTime Now();
};

enum class TDateValue : uint8_t { dvDays, dvWeeks, dvMonths, dvYears };

// A date range, absolute or relative to today. The bounds are computed on first use and kept.
struct TTimespan {
  bool fRelative = false;
  TDateTime fDateFrom = 0;
  TDateTime fDateTo = 0;
  mutable std::optional<TKivFileTime> fTimespanStart;
  mutable std::optional<TKivFileTime> fTimespanEnd;
  TDateValue fIntervalUnit = TDateValue::dvDays;
  int32_t fOffsetFromToday = 0;
  int32_t fIntervalLength = 0;
  bool fUseExactInterval = true;

  static TTimespan Create(TDateTime pDateFrom, TDateTime pDateTo);
  static TTimespan Create(int32_t pOffsetFromToday, int32_t pIntervalLength, TDateValue pIntervalUnit,
                          bool pUseExactInterval);
  static TTimespan Unrestricted();

  TKivFileTime GetTimespanStart() const;
  TKivFileTime GetTimespanEnd() const;
  void UpdateTimespanValues();
  bool ContainsDate(TKivFileTime pDate) const;
  bool IsValid() const;
  bool IsRelative() const noexcept { return fRelative; }
  void MakeAbsolute();
  bool Equals(const TTimespan& pOther) const noexcept;
  std::string ToString() const;
  std::string ToSerializableString() const;
};

enum class TIntervalDefinition : uint8_t {
  FullRange,
  ThisDay,
  Yesterday,
  ThisWeek,
  LastWeek,
  ThisMonth,
  LastMonth,
  ThisYear,
  LastYear,
  CustomTimeSince,
  CustomInterval
};
using TIntervalDefinitions = std::bitset<11>;

// The count and unit that express a number of days ("14" gives 2 weeks, "61" 2 months).
int32_t SplitDaysIntoUnit(int32_t Days, TDateValue& Unit);
std::string DateValueToString(TDateValue Unit);
std::string DateValueToPlainString(TDateValue Unit);
std::string IntervalDefinitionToString(TIntervalDefinition Definition);
TTimespan IntervalDefinitionToTimespan(TIntervalDefinition Definition);

} // namespace kiv
