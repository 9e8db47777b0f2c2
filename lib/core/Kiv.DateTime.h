// The run-time library's date-time value (a floating day number), its calendar arithmetic, the
// locale's date and time format settings, FormatDateTime in the run-time notation ("yyyy-mm-dd",
// "hh:nn:ss", "ddddd", "AMPM") and the program's clock, which tests replace.
#pragma once

#include "lib/core/Kiv.Exceptions.h"

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace kiv {

// Days since 1899-12-30; the fraction is the time of day. For days before that the fraction is
// subtracted (-1.25 is 1899-12-29 06:00), as the run-time library does.
using TDateTime = double;

constexpr TDateTime UnixDateDelta = 25569;   // 1970-01-01
constexpr int64_t MSecsPerDay = 86400000;
constexpr int64_t MSecsPerHour = 3600000;
constexpr int64_t MinDateTimeDays = -693593; // 0001-01-01
constexpr int64_t MaxDateTimeDays = 2958465; // 9999-12-31

// The floating-point invalid-operation error that formatting a not-a-number date raises.
KIV_DECLARE_EXCEPTION(EInvalidOp, Exception)
KIV_DECLARE_EXCEPTION(EDateTimeException, Exception)

// Whole milliseconds on one line through 1899-12-30 00:00, rounded to the nearest millisecond.
int64_t DateTimeToMSecs(TDateTime pValue);
TDateTime MSecsToDateTime(int64_t pMSecs);

bool IsLeapYear(int pYear) noexcept;
int DaysInAMonth(int pYear, int pMonth) noexcept;
bool TryEncodeDate(int pYear, int pMonth, int pDay, TDateTime& pResult) noexcept;
// Raises EConvertError for a date outside the calendar.
TDateTime EncodeDate(int pYear, int pMonth, int pDay);
TDateTime EncodeTime(int pHour, int pMinute, int pSecond, int pMilliSecond);
TDateTime EncodeDateTime(int pYear, int pMonth, int pDay, int pHour, int pMinute, int pSecond, int pMilliSecond);

struct TDateTimeParts {
  int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, MilliSecond = 0;
};
TDateTimeParts DecodeDateTime(TDateTime pValue);
TDateTimeParts DecodeMSecs(int64_t pMSecs);
int64_t EncodeMSecs(const TDateTimeParts& pParts);

// 1 Sunday ... 7 Saturday.
int DayOfWeek(TDateTime pValue);
// 1 Monday ... 7 Sunday.
int DayOfTheWeek(TDateTime pValue);
// Adds calendar months; the day is cut to the length of the target month; the time stays.
TDateTime IncMonth(TDateTime pValue, int pMonths);

// The locale's format settings. Format strings are in the run-time notation: "/" and ":" stand for
// the separators, "m" after "h" is the minute, "n" always. LocaleShortTime and LocaleLongTime are
// the same time formats in the Windows notation ("HH:mm", "h:mm tt").
struct TLocaleFormatSettings {
  std::string DateSeparator = "/";
  std::string TimeSeparator = ":";
  std::string ShortDateFormat = "MM/dd/yyyy";
  std::string LongDateFormat = "dddd, MMMM d, yyyy";
  std::string ShortTimeFormat = "hh:nn";
  std::string LongTimeFormat = "hh:nn:ss";
  std::string LocaleShortTime = "HH:mm";
  std::string LocaleLongTime = "HH:mm:ss";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
  // Index 0 is Sunday.
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
  char DecimalSeparator = '.';
};

// The process-wide settings, read from the user's locale (LC_TIME, LC_NUMERIC) on first use.
TLocaleFormatSettings GetLocaleFormatSettings();
// Replaces them (start-up switches and tests).
void SetLocaleFormatSettings(const TLocaleFormatSettings& pSettings);
// The settings of a named C-library locale ("de_DE.UTF-8"); the "C" settings when it is missing.
TLocaleFormatSettings ReadLocaleFormatSettings(const char* pLocaleName);

// One token of a format in the run-time notation, as FormatDateTime reads it: letters ignore
// case, "m" right after an hour is the minute, quoted text is literal.
enum class TDateTimeTokenKind : uint8_t {
  dtkYear, dtkMonth, dtkDay, dtkEra, dtkHour, dtkMinute, dtkSecond, dtkMilliSecond,
  dtkTimeFormat,    // "t" short, "tt" long time format
  dtkDateTime,      // "c"
  dtkAmPm,          // "am/pm", "a/p" or "ampm" as written
  dtkDateSeparator, // "/"
  dtkTimeSeparator, // ":"
  dtkLiteral
};
struct TDateTimeToken {
  TDateTimeTokenKind Kind = TDateTimeTokenKind::dtkLiteral;
  size_t Count = 1;        // letters in the run ("dddd" is 4)
  bool TwelveHour = false; // an hour followed somewhere by an AM/PM token
  bool Quoted = false;     // a literal that was written in quotes
  std::string_view Text;   // the literal text, or the AM/PM token as written
};
void ForEachDateTimeToken(std::string_view pFormat, const std::function<void(const TDateTimeToken&)>& pVisit);

// Raises EInvalidOp for a value that is not a number or lies outside the years 1 to 9999.
std::string FormatDateTime(std::string_view pFormat, TDateTime pValue);
std::string FormatDateTime(std::string_view pFormat, TDateTime pValue, const TLocaleFormatSettings& pSettings);

// The program's clock. Tests replace it; an empty function restores the system clock.
using TNowFunction = std::function<std::chrono::system_clock::time_point()>;
void SetNowFunction(TNowFunction pNow);
std::chrono::system_clock::time_point CurrentTime();

// Local date-time conversions with the time-zone rules in force at that date.
// False when the moment cannot be expressed (outside the years 1 to 9999).
bool TryUnixToLocal(int64_t pUnixSeconds, int pMilliSecond, TDateTime& pLocal);
// False for an invalid value or a local time the C library cannot convert.
bool TryLocalToUnix(TDateTime pLocal, int64_t& pUnixSeconds, int& pMilliSecond);

// The current local date and time, and today's date (both from the program's clock).
TDateTime Now();
TDateTime Today();

} // namespace kiv
