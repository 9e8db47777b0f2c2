/*
 * Converts between day-count date values, whole milliseconds and calendar parts, and writes dates
 * as text by locale. Arithmetic goes through integer milliseconds, because the fraction of a
 * negative date value still counts forward from midnight. For text, ForEachDateTimeToken cuts a
 * format into tokens and Append writes them from the decoded parts and the locale settings. Those
 * settings are read from the C library on first use and published as immutable snapshots that
 * threads cache until SetLocaleFormatSettings replaces them. Now and Today build on CurrentTime,
 * whose clock SetNowFunction can replace, and on the C library's time zone.
 */
#include "lib/core/Kiv.DateTime.h"

#include "lib/core/Kiv.LocaleSettings.h"
#include "lib/core/Kiv.StringUtils.h"

#include <langinfo.h>
#include <locale.h>

#include <atomic>
#include <charconv>
#include <cerrno>
#include <cmath>
#include <ctime>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

namespace kiv {

namespace {

// Rounds towards minus infinity where "/" rounds towards zero: FloorDiv(-1, 1000) is -1, not 0.
// Moments before day zero or before 1970 therefore keep a remainder that is not negative.
constexpr int64_t FloorDiv(int64_t a, int64_t b) noexcept { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

// Days since 1970-01-01 of a proleptic Gregorian date, and back.
constexpr int64_t DaysFromCivil(int64_t y, int m, int d) noexcept {
  // Years are counted from March, so the leap day falls at the end of a year and does not shift
  // the months before it. January and February belong to the previous year.
  y -= m <= 2;
  const int64_t era = FloorDiv(y, 400);
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 1970-01-01 the year becomes 1969, so era is 4, yoe 369, doy 306 and doe 135080; 4 * 146097
  // + 135080 - 719468 gives 0.
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& y, int& m, int& d) noexcept {
  z += 719468;
  const int64_t era = FloorDiv(z, 146097);
  const int64_t doe = z - era * 146097;
  // Takes out the leap days before dividing by 365. Day 0 has doe 135080: (135080 - 92 + 3 - 0) /
  // 365 gives 369, and doy is 306.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  d = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  // mp counts months from March, so 10 and 11 are January and February of the next calendar year;
  // that is why the line below adds 1 to the year for them.
  m = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  y = static_cast<int>(yoe + era * 400 + (m <= 2));
}

// The date value of 1970-01-01; day 0 is therefore 1899-12-30.
constexpr int64_t kUnixDays = 25569;

[[noreturn]] void RaiseInvalidOp() { throw EInvalidOp("Invalid floating point operation"); }

// The upper bound is exclusive, one day past MaxDateTimeDays, so every millisecond of the last day
// is inside.
bool InCalendar(int64_t pMSecs) noexcept {
  return pMSecs >= MinDateTimeDays * MSecsPerDay && pMSecs < (MaxDateTimeDays + 1) * MSecsPerDay;
}

} // namespace

// The whole part gives the day and the absolute fraction the time after its midnight: -1.25 is day
// -1 at 6:00, so -86400000 + 21600000 = -64800000. A fraction that rounds up to a full day gives
// the next midnight. The limits leave some room around the calendar, so callers that need an exact
// range must check the result.
int64_t DateTimeToMSecs(TDateTime pValue) {
  // Must come before the casts below: converting NaN or a value too large for int64_t is
  // undefined.
  if (!std::isfinite(pValue) || pValue < MinDateTimeDays - 1.0 || pValue > MaxDateTimeDays + 2.0) RaiseInvalidOp();
  double day = std::trunc(pValue);
  auto timeMs = static_cast<int64_t>(std::llround(std::fabs(pValue - day) * MSecsPerDay));
  return static_cast<int64_t>(day) * MSecsPerDay + timeMs;
}

// Reverses DateTimeToMSecs. -64800000 is day -1 plus 0.25, and because the day is negative the
// fraction is subtracted, giving -1.25. No result lies between -1 and 0, since day 0 takes its
// fraction as positive.
TDateTime MSecsToDateTime(int64_t pMSecs) {
  int64_t day = FloorDiv(pMSecs, MSecsPerDay);
  double frac = static_cast<double>(pMSecs - day * MSecsPerDay) / MSecsPerDay;
  return day >= 0 ? static_cast<double>(day) + frac : static_cast<double>(day) - frac;
}

bool IsLeapYear(int pYear) noexcept { return (pYear % 4 == 0) && ((pYear % 100 != 0) || (pYear % 400 == 0)); }

int DaysInAMonth(int pYear, int pMonth) noexcept {
  static constexpr int days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // Returning 0 for an impossible month also keeps the table index in range.
  if (pMonth < 1 || pMonth > 12) return 0;
  return pMonth == 2 && IsLeapYear(pYear) ? 29 : days[pMonth - 1];
}

// pResult is written only on success.
bool TryEncodeDate(int pYear, int pMonth, int pDay, TDateTime& pResult) noexcept {
  if (pYear < 1 || pYear > 9999 || pMonth < 1 || pMonth > 12 || pDay < 1 || pDay > DaysInAMonth(pYear, pMonth))
    return false;
  pResult = static_cast<double>(DaysFromCivil(pYear, pMonth, pDay) + kUnixDays);
  return true;
}

TDateTime EncodeDate(int pYear, int pMonth, int pDay) {
  TDateTime r = 0;
  if (!TryEncodeDate(pYear, pMonth, pDay, r)) throw EConvertError("Invalid argument to date encode");
  return r;
}

// 24:00 and a leap second are refused, so the largest result is 86399999 milliseconds, just under
// one day.
TDateTime EncodeTime(int pHour, int pMinute, int pSecond, int pMilliSecond) {
  if (pHour < 0 || pHour > 23 || pMinute < 0 || pMinute > 59 || pSecond < 0 || pSecond > 59 || pMilliSecond < 0 ||
      pMilliSecond > 999)
    throw EConvertError("Invalid argument to time encode");
  return static_cast<double>(((pHour * 60 + pMinute) * 60 + pSecond) * 1000 + pMilliSecond) / MSecsPerDay;
}

TDateTime EncodeDateTime(int pYear, int pMonth, int pDay, int pHour, int pMinute, int pSecond, int pMilliSecond) {
  TDateTime date = EncodeDate(pYear, pMonth, pDay);
  TDateTime time = EncodeTime(pHour, pMinute, pSecond, pMilliSecond);
  // Adding the two values directly would fail before day 0: date -1 with 6:00 would give -0.75
  // instead of -1.25.
  return MSecsToDateTime(DateTimeToMSecs(date) + std::llround(time * MSecsPerDay));
}

TDateTimeParts DecodeMSecs(int64_t pMSecs) {
  TDateTimeParts p;
  // With the floor division t is between 0 and 86399999 for negative input too, so the time fields
  // need no sign handling.
  int64_t day = FloorDiv(pMSecs, MSecsPerDay);
  int64_t t = pMSecs - day * MSecsPerDay;
  CivilFromDays(day - kUnixDays, p.Year, p.Month, p.Day);
  p.Hour = static_cast<int>(t / MSecsPerHour);
  p.Minute = static_cast<int>(t / 60000 % 60);
  p.Second = static_cast<int>(t / 1000 % 60);
  p.MilliSecond = static_cast<int>(t % 1000);
  return p;
}

// Does no range check; the parts must already form a real date and time. It reverses DecodeMSecs.
int64_t EncodeMSecs(const TDateTimeParts& p) {
  return (DaysFromCivil(p.Year, p.Month, p.Day) + kUnixDays) * MSecsPerDay +
         ((static_cast<int64_t>(p.Hour) * 60 + p.Minute) * 60 + p.Second) * 1000 + p.MilliSecond;
}

TDateTimeParts DecodeDateTime(TDateTime pValue) { return DecodeMSecs(DateTimeToMSecs(pValue)); }

int DayOfWeek(TDateTime pValue) {
  int64_t day = FloorDiv(DateTimeToMSecs(pValue), MSecsPerDay);
  // Sunday is 1. Day 0 was a Saturday: (0 + 6) % 7 + 1 = 7. The double remainder keeps days before
  // it from giving a negative number.
  return static_cast<int>(((day % 7 + 7) % 7 + 6) % 7 + 1);
}

int DayOfTheWeek(TDateTime pValue) {
  int64_t day = FloorDiv(DateTimeToMSecs(pValue), MSecsPerDay);
  // Monday is 1, so Saturday, day 0, gives (0 + 5) % 7 + 1 = 6.
  return static_cast<int>(((day % 7 + 7) % 7 + 5) % 7 + 1);
}

// Keeps the time of day and cuts the day to the length of the target month: 2024-01-31 plus 1
// month is 2024-02-29.
TDateTime IncMonth(TDateTime pValue, int pMonths) {
  int64_t ms = DateTimeToMSecs(pValue);
  int64_t day = FloorDiv(ms, MSecsPerDay);
  int64_t time = ms - day * MSecsPerDay;
  TDateTimeParts p = DecodeMSecs(ms);
  // Months are counted from year 0 with January as 0, so steps back cross a year too: January 2024
  // minus 1 is 24287, which splits into 2023 and month 12.
  int64_t total = static_cast<int64_t>(p.Year) * 12 + (p.Month - 1) + pMonths;
  int year = static_cast<int>(FloorDiv(total, 12));
  int month = static_cast<int>(total - static_cast<int64_t>(year) * 12) + 1;
  int d = std::min(p.Day, DaysInAMonth(year, month));
  return MSecsToDateTime((DaysFromCivil(year, month, d) + kUnixDays) * MSecsPerDay + time);
}

// ---- locale settings -------------------------------------------------------------------------

namespace {

// Converts a strftime format to the run-time notation (or to the Windows notation) and reports
// the first separator found between two fields.
std::string ConvertStrftime(std::string_view pFormat, bool pWindows, std::string* pSeparator, locale_t pLocale,
                            int pDepth = 0) {
  std::string out;
  // The two notations differ here: the run-time one writes minutes as n, while the Windows one
  // tells hours apart by case, HH for 24 hours and hh for 12.
  auto minutes = pWindows ? "mm" : "nn";
  auto hours24 = pWindows ? "HH" : "hh";
  // The depth limit ends the expansion even if a locale's own 12-hour format contains %r again.
  auto sub = [&](const char* f) {
    if (pDepth < 2) out += ConvertStrftime(f, pWindows, pSeparator, pLocale, pDepth + 1);
  };
  for (size_t i = 0; i < pFormat.size(); ++i) {
    char c = pFormat[i];
    if (c != '%') {
      // Bytes of a multibyte character (the Japanese date's year, month and day marks) are text too.
      bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || static_cast<unsigned char>(c) >= 0x80;
      // Without quotes a plain letter such as h would later be read as a field.
      if (letter) {
        out += '\'';
        out += c;
        out += '\'';
      } else {
        // Blanks and commas are passed over because they rarely join two fields: "%a, %d.%m.%Y"
        // reports ".".
        if (pSeparator && pSeparator->empty() && c != ' ' && c != ',') *pSeparator = std::string(1, c);
        out += c;
      }
      continue;
    }
    if (++i >= pFormat.size()) break;
    char f = pFormat[i];
    while ((f == 'E' || f == 'O' || f == '-' || f == '_' || f == '0') && i + 1 < pFormat.size()) f = pFormat[++i];
    // Flags and modifiers have been skipped by now, so %-d and %Od give the same as %d. A
    // conversion not listed adds nothing.
    switch (f) {
    case 'd': out += "dd"; break;
    case 'e': out += "d"; break;
    case 'm': out += "MM"; break;
    // Two-digit years cannot tell 1980 from 2080, and file dates span that far.
    case 'y':
    case 'Y':
    case 'G': out += "yyyy"; break;
    case 'H': out += hours24; break;
    case 'k': out += pWindows ? "H" : "h"; break;
    case 'I': out += "hh"; break;
    case 'l': out += "h"; break;
    case 'M': out += minutes; break;
    case 'S': out += "ss"; break;
    case 'p':
    case 'P': out += pWindows ? "tt" : "AMPM"; break;
    case 'b':
    case 'h': out += "MMM"; break;
    case 'B': out += "MMMM"; break;
    case 'a': out += "ddd"; break;
    case 'A': out += "dddd"; break;
    // The nested call shares pSeparator, so a time format that is just %T still reports ":".
    case 'T': sub("%H:%M:%S"); break;
    case 'R': sub("%H:%M"); break;
    case 'D': sub("%m/%d/%y"); break;
    case 'F': sub("%Y-%m-%d"); break;
    case 'r': sub(nl_langinfo_l(T_FMT_AMPM, pLocale)); break;
    case 'n':
    case 't': out += ' '; break;
    case '%': out += '%'; break;
    default: break;
    }
  }
  return out;
}

// "C", "POSIX" and the C locale of another character set ("C.UTF-8").
bool IsPlainCLocale(locale_t pLocale) {
  // Asks the locale object for its name, because the caller may have passed an empty name that the
  // environment resolved.
  const char* name = nl_langinfo_l(_NL_LOCALE_NAME(LC_TIME), pLocale);
  if (!name) return false;
  const std::string_view n(name);
  return n == "C" || n == "POSIX" || n.starts_with("C.");
}

// The forms with a separator are tried first so that it goes too: "hh:nn:ss" becomes "hh:nn", not
// "hh:nn:". Only the first match is removed.
std::string WithoutSeconds(std::string pFormat, const std::string& pSeparator) {
  for (const std::string& s : {pSeparator + "ss", std::string(":ss"), std::string("ss")}) {
    auto p = pFormat.find(s);
    if (p != std::string::npos) {
      size_t length = s.size();
      // The seconds' own mark goes with them (the Japanese time's "秒").
      if (p + length < pFormat.size() && pFormat[p + length] == '\'') {
        const size_t close = pFormat.find('\'', p + length + 1);
        if (close != std::string::npos) length = close + 1 - p;
      }
      pFormat.erase(p, length);
      break;
    }
  }
  return pFormat;
}

std::string ReplaceText(std::string_view pText, std::string_view pFrom, std::string_view pTo) {
  return StringReplace(pText, pFrom, pTo, TReplaceFlags{TReplaceFlag::rfReplaceAll});
}

// Guards the first reading of the locale only; readers load the published pointer.
std::mutex gSettingsLock;
// Counts the settings published by SetLocaleFormatSettings.
std::atomic<uint64_t> gSettingsGeneration{0};
// Every snapshot ever published, under gSettingsLock; never destroyed (threads point into them).
std::vector<std::shared_ptr<const TLocaleFormatSettings>>& PublishedSettings() {
  static auto* published = new std::vector<std::shared_ptr<const TLocaleFormatSettings>>;
  return *published;
}
// Never destroyed: the debug log's closing line is formatted while statics go away.
std::atomic<std::shared_ptr<const TLocaleFormatSettings>>& SettingsSlot() {
  static auto* slot = new std::atomic<std::shared_ptr<const TLocaleFormatSettings>>;
  return *slot;
}

} // namespace

TLocaleFormatSettings ReadLocaleFormatSettings(const char* pLocaleName) {
  // An empty name takes the locale from the environment. If the named locale is not installed, the
  // C locale stands in, and failing that the structure's own defaults are returned.
  locale_t loc = newlocale(LC_TIME_MASK | LC_NUMERIC_MASK, pLocaleName, static_cast<locale_t>(nullptr));
  if (!loc) loc = newlocale(LC_TIME_MASK | LC_NUMERIC_MASK, "C", static_cast<locale_t>(nullptr));
  if (!loc) return {};
  std::unique_ptr<std::remove_pointer_t<locale_t>, void (*)(locale_t)> guard(loc, freelocale);
  TLocaleFormatSettings s;
  std::string dateSep, timeSep, unused;
  std::string shortDate = ConvertStrftime(nl_langinfo_l(D_FMT, loc), false, &dateSep, loc);
  std::string longTime = ConvertStrftime(nl_langinfo_l(T_FMT, loc), false, &timeSep, loc);
  std::string winLongTime = ConvertStrftime(nl_langinfo_l(T_FMT, loc), true, &unused, loc);
  if (dateSep.empty()) dateSep = "/";
  if (timeSep.empty()) timeSep = ":";
  // The C and POSIX locales name no country: their dates are ISO 8601.
  if (IsPlainCLocale(loc)) {
    // The slashes stand for DateSeparator, so with "-" set here the date comes out as 2024-03-05.
    shortDate = "yyyy/MM/dd";
    dateSep = "-";
  }
  s.DateSeparator = dateSep;
  s.TimeSeparator = timeSep;
  // The locale's separators turn into the neutral "/" and ":", which Append replaces with
  // DateSeparator and TimeSeparator. "dd.MM.yyyy" is kept as "dd/MM/yyyy" with "." beside it.
  s.ShortDateFormat = ReplaceText(shortDate, dateSep, "/");
  s.LongTimeFormat = ReplaceText(longTime, timeSep, ":");
  s.ShortTimeFormat = WithoutSeconds(s.LongTimeFormat, ":");
  // The Windows notation keeps the locale's real separator, so the line below removes the seconds
  // with timeSep and not with ":".
  s.LocaleLongTime = winLongTime;
  s.LocaleShortTime = WithoutSeconds(winLongTime, timeSep);
  // The C library has no long date format; put the names around the short date's order.
  auto d = s.ShortDateFormat.find_first_of("dD"), m = s.ShortDateFormat.find_first_of("mM"),
       y = s.ShortDateFormat.find_first_of("yY");
  // Decides by which field comes first: "dd/MM/yyyy" has the day at 0 and the month at 3, so the
  // day precedes the month name. A missing field is npos and counts as last.
  if (y < d && y < m)
    s.LongDateFormat = "yyyy MMMM d, dddd";
  else if (d < m)
    s.LongDateFormat = "dddd, d MMMM yyyy";
  else
    s.LongDateFormat = "dddd, MMMM d, yyyy";
  const char* am = nl_langinfo_l(AM_STR, loc);
  const char* pm = nl_langinfo_l(PM_STR, loc);
  // Many locales with a 24-hour clock have empty texts here; the structure's defaults then stay.
  if (am && *am) s.TimeAMString = am;
  if (pm && *pm) s.TimePMString = pm;
  for (int i = 0; i < 12; ++i) {
    s.LongMonthNames[i] = nl_langinfo_l(static_cast<nl_item>(MON_1 + i), loc);
    s.ShortMonthNames[i] = nl_langinfo_l(static_cast<nl_item>(ABMON_1 + i), loc);
  }
  for (int i = 0; i < 7; ++i) {
    // DAY_1 is Sunday, so index 0 matches DayOfWeek minus 1, the index Append uses.
    s.LongDayNames[i] = nl_langinfo_l(static_cast<nl_item>(DAY_1 + i), loc);
    s.ShortDayNames[i] = nl_langinfo_l(static_cast<nl_item>(ABDAY_1 + i), loc);
  }
  const char* radix = nl_langinfo_l(RADIXCHAR, loc);
  // A radix of more than one byte does not fit the single character, so the default stays.
  if (radix && radix[0] && !radix[1]) s.DecimalSeparator = radix[0];
  return s;
}

std::shared_ptr<const TLocaleFormatSettings> SharedLocaleFormatSettings() {
  // Each thread keeps the snapshot it loaded until a new one is published: loading the shared
  // pointer takes its lock, which every date cell of an export would otherwise contend for. The
  // snapshots are never freed, so the thread's plain pointer stays valid, also at exit.
  struct TCached {
    uint64_t Generation = 0;
    const TLocaleFormatSettings* Settings = nullptr;
  };
  thread_local TCached cached;
  // Read before the slot. If new settings are published in between, the thread caches them under
  // the old number and merely loads again next time; in the opposite order it could keep old
  // settings under the new number.
  const uint64_t generation = gSettingsGeneration.load(std::memory_order_acquire);
  // The pointer returned here has an empty owner and only refers to the snapshot, so copying it
  // touches no shared counter.
  if (cached.Settings && cached.Generation == generation)
    return std::shared_ptr<const TLocaleFormatSettings>(std::shared_ptr<const TLocaleFormatSettings>(), cached.Settings);
  auto& slot = SettingsSlot();
  auto settings = slot.load(std::memory_order_acquire);
  if (!settings) {
    std::lock_guard g(gSettingsLock);
    // Looks again under the lock, as another thread may have read the locale, or
    // SetLocaleFormatSettings may have published, while this one waited.
    settings = slot.load(std::memory_order_acquire);
    if (!settings) {
      settings = std::make_shared<const TLocaleFormatSettings>(ReadLocaleFormatSettings(""));
      PublishedSettings().push_back(settings);
      slot.store(settings, std::memory_order_release);
    }
  }
  cached = {generation, settings.get()};
  return settings;
}

TLocaleFormatSettings GetLocaleFormatSettings() { return *SharedLocaleFormatSettings(); }

void SetLocaleFormatSettings(const TLocaleFormatSettings& pSettings) {
  std::lock_guard g(gSettingsLock);
  auto settings = std::make_shared<const TLocaleFormatSettings>(pSettings);
  // This reference keeps the snapshot alive once the slot moves on, which the plain pointers
  // cached by threads depend on.
  PublishedSettings().push_back(settings);
  SettingsSlot().store(std::move(settings), std::memory_order_release);
  // After the store: a reader that sees the new generation loads the new settings.
  gSettingsGeneration.fetch_add(1, std::memory_order_acq_rel);
}

// ---- the run-time notation -------------------------------------------------------------------

namespace {

// Changes ASCII letters only, whatever the locale, so bytes of multibyte characters pass through
// untouched.
char Upper(char c) noexcept { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

bool StartsTextAt(std::string_view s, size_t pos, std::string_view what) {
  if (pos + what.size() > s.size()) return false;
  for (size_t i = 0; i < what.size(); ++i)
    if (Upper(s[pos + i]) != Upper(what[i])) return false;
  return true;
}

// The length also tells the forms apart: Append uses the text's size to choose between locale
// text, AM or PM, and a single letter.
size_t AmPmLength(std::string_view f, size_t i) {
  if (StartsTextAt(f, i, "AM/PM")) return 5;
  if (StartsTextAt(f, i, "AMPM")) return 4;
  if (StartsTextAt(f, i, "A/P")) return 3;
  return 0;
}

// True when an AM/PM specifier follows somewhere in the rest of the format.
bool HasAmPm(std::string_view f, size_t from) {
  for (size_t i = from; i < f.size(); ++i) {
    char c = f[i];
    // Quoted text is skipped, so an "am/pm" inside quotes does not switch the hour to twelve-hour
    // form. After an unclosed quote the rest is text.
    if (c == '"' || c == '\'') {
      auto e = f.find(c, i + 1);
      if (e == std::string_view::npos) return false;
      i = e;
    } else if (Upper(c) == 'A' && AmPmLength(f, i) > 0) {
      return true;
    }
  }
  return false;
}

} // namespace

// Token texts point into pFormat, so a visitor that keeps tokens must keep the format alive.
// "hh:mm" yields an hour, a time separator and a minute, each field with Count 2.
void ForEachDateTimeToken(std::string_view pFormat, const std::function<void(const TDateTimeToken&)>& pVisit) {
  std::string_view f = pFormat;
  char lastLetter = ' ';
  size_t i = 0;
  while (i < f.size()) {
    const char c = f[i];
    char up = Upper(c);
    auto run = [&](char letter) {
      size_t n = 1;
      while (i + n < f.size() && Upper(f[i + n]) == letter) ++n;
      return n;
    };
    TDateTimeToken t;
    size_t length = 1;
    if (up >= 'A' && up <= 'Z') {
      // A month letter right after an hour is the minute.
      if (up == 'M' && lastLetter == 'H') up = 'N';
      // Separators and quoted text leave lastLetter alone, so the hour is still remembered after
      // the colon in "hh:mm". Once the minute has set it to N, a further "mm" is a month again.
      lastLetter = up;
    }
    switch (up) {
    case 'Y': t.Kind = TDateTimeTokenKind::dtkYear; break;
    case 'M': t.Kind = TDateTimeTokenKind::dtkMonth; break;
    case 'D': t.Kind = TDateTimeTokenKind::dtkDay; break;
    case 'E':
    case 'G': t.Kind = TDateTimeTokenKind::dtkEra; break;
    case 'H': t.Kind = TDateTimeTokenKind::dtkHour; break;
    case 'N': t.Kind = TDateTimeTokenKind::dtkMinute; break;
    case 'S': t.Kind = TDateTimeTokenKind::dtkSecond; break;
    case 'Z': t.Kind = TDateTimeTokenKind::dtkMilliSecond; break;
    case 'T': t.Kind = TDateTimeTokenKind::dtkTimeFormat; break;
    case 'C': t.Kind = TDateTimeTokenKind::dtkDateTime; break;
    case '/': t.Kind = TDateTimeTokenKind::dtkDateSeparator; break;
    case ':': t.Kind = TDateTimeTokenKind::dtkTimeSeparator; break;
    case 'A':
      length = AmPmLength(f, i);
      t.Kind = length > 0 ? TDateTimeTokenKind::dtkAmPm : TDateTimeTokenKind::dtkLiteral;
      // A lone A that starts no AM/PM form is ordinary text and must still advance by one.
      if (length == 0) length = 1;
      t.Text = f.substr(i, length);
      break;
    case '"':
    case '\'': {
      auto e = f.find(c, i + 1);
      // An unclosed quote takes in the rest of the format; the min below then keeps length from
      // running past the end.
      if (e == std::string_view::npos) e = f.size();
      t.Kind = TDateTimeTokenKind::dtkLiteral;
      t.Quoted = true;
      t.Text = f.substr(i + 1, e - i - 1);
      length = std::min(f.size(), e + 1) - i;
      break;
    }
    default:
      t.Kind = TDateTimeTokenKind::dtkLiteral;
      t.Text = f.substr(i, 1);
      break;
    }
    switch (t.Kind) {
    case TDateTimeTokenKind::dtkLiteral:
    case TDateTimeTokenKind::dtkAmPm:
    case TDateTimeTokenKind::dtkDateSeparator:
    case TDateTimeTokenKind::dtkTimeSeparator: break;
    // Counts the letter as written and not up, because a minute written as "mm" has already become
    // N. Case is ignored, so "Mm" is one run.
    default: length = run(Upper(c)); break;
    }
    t.Count = length;
    // Looks only behind the hour: "hh AMPM" uses twelve hours, while "AMPM hh" does not.
    if (t.Kind == TDateTimeTokenKind::dtkHour) t.TwelveHour = HasAmPm(f, i + length);
    pVisit(t);
    i += length;
  }
}

// ---- FormatDateTime ----------------------------------------------------------------------------

namespace {

std::string Pad(int v, int width) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return s;
}

// out += Pad(v, width), without a string of its own: every date cell of a report has five of them.
void AppendPadded(std::string& out, int v, int width) {
  // Fast path for the common two-digit fields: 7 gives "07".
  if (width == 2 && v >= 0 && v < 100) {
    const char digits[2] = {static_cast<char>('0' + v / 10), static_cast<char>('0' + v % 10)};
    out.append(digits, 2);
    return;
  }
  if (v < 0) {
    out += Pad(v, width);
    return;
  }
  // An int has at most 10 digits, so to_chars has enough room and error needs no check.
  char digits[16];
  const auto [end, error] = std::to_chars(digits, digits + sizeof digits, v);
  const auto n = static_cast<int>(end - digits);
  if (n < width) out.append(static_cast<size_t>(width - n), '0');
  out.append(digits, static_cast<size_t>(n));
}

// One letter writes the number without padding, more letters pad it to two: 5 gives "5" or "05".
void AppendNumber(std::string& out, int v, size_t count) { AppendPadded(out, v, count == 1 ? 0 : 2); }

// The tokens of the last outermost format this thread wrote, which is nearly always the one it
// writes next. Their texts point into Format.
struct TFormatTokens {
  std::string Format;
  std::vector<TDateTimeToken> Tokens;
};

// The result is valid only until this thread asks for another format, so nested formats must not
// come through here while the outer tokens are being read.
const std::vector<TDateTimeToken>& TokensOf(std::string_view pFormat) {
  thread_local TFormatTokens cached;
  if (cached.Format != pFormat || cached.Tokens.empty()) {
    cached.Tokens.clear();
    // Stored before it is cut into tokens, since their texts must point into this copy and not
    // into the caller's string.
    cached.Format.assign(pFormat);
    ForEachDateTimeToken(cached.Format, [](const TDateTimeToken& t) { cached.Tokens.push_back(t); });
  }
  return cached.Tokens;
}

void Append(std::string& out, std::string_view f, int64_t ms, const TLocaleFormatSettings& st, int level) {
  const TDateTimeParts p = DecodeMSecs(ms);
  // Only the day names need the weekday.
  auto dow = [ms] { return static_cast<size_t>(DayOfWeek(MSecsToDateTime(ms)) - 1); };
  const auto month = static_cast<size_t>(p.Month - 1);
  // Stops at level 2. A short date format that itself contained "ddddd" would otherwise call
  // itself without end.
  auto nested = [&](std::string_view sub) {
    if (level < 2) Append(out, sub, ms, st, level + 1);
  };
  auto emit = [&](const TDateTimeToken& t) {
    switch (t.Kind) {
    // Up to two letters give two digits, so 2024 becomes "24"; three or more give four.
    case TDateTimeTokenKind::dtkYear: t.Count <= 2 ? AppendPadded(out, p.Year % 100, 2) : AppendPadded(out, p.Year, 4); break;
    case TDateTimeTokenKind::dtkMonth:
      if (t.Count <= 2) AppendNumber(out, p.Month, t.Count);
      else out += t.Count == 3 ? st.ShortMonthNames[month] : st.LongMonthNames[month];
      break;
    case TDateTimeTokenKind::dtkDay:
      if (t.Count <= 2) AppendNumber(out, p.Day, t.Count);
      else if (t.Count == 3) out += st.ShortDayNames[dow()];
      else if (t.Count == 4) out += st.LongDayNames[dow()];
      else nested(t.Count == 5 ? st.ShortDateFormat : st.LongDateFormat);
      break;
    case TDateTimeTokenKind::dtkEra: break; // the Gregorian calendar has no era text here
    case TDateTimeTokenKind::dtkHour: {
      int h = p.Hour;
      // Hour 0 and hour 12 both show as 12, and 13 shows as 1.
      if (t.TwelveHour) h = h % 12 == 0 ? 12 : h % 12;
      AppendNumber(out, h, t.Count);
      break;
    }
    case TDateTimeTokenKind::dtkMinute: AppendNumber(out, p.Minute, t.Count); break;
    case TDateTimeTokenKind::dtkSecond: AppendNumber(out, p.Second, t.Count); break;
    // One letter gives 5 milliseconds as "5", more give "005".
    case TDateTimeTokenKind::dtkMilliSecond: AppendPadded(out, p.MilliSecond, t.Count == 1 ? 0 : 3); break;
    case TDateTimeTokenKind::dtkTimeFormat: nested(t.Count == 1 ? st.ShortTimeFormat : st.LongTimeFormat); break;
    case TDateTimeTokenKind::dtkDateTime:
      nested(st.ShortDateFormat);
      // At midnight only the date is written. The level test keeps a stray blank from being added
      // where nested would write nothing.
      if (ms % MSecsPerDay != 0 && level < 2) {
        out += ' ';
        nested(st.LongTimeFormat);
      }
      break;
    case TDateTimeTokenKind::dtkAmPm: {
      // The case of the first letter in the format decides the case of the fixed texts; the
      // four-letter form takes the locale's text as it is.
      const bool pm = p.Hour >= 12, lower = t.Text[0] == 'a';
      if (t.Text.size() == 4) out += pm ? st.TimePMString : st.TimeAMString;
      else if (t.Text.size() == 5) out += pm ? (lower ? "pm" : "PM") : (lower ? "am" : "AM");
      else out += pm ? (lower ? "p" : "P") : (lower ? "a" : "A");
      break;
    }
    case TDateTimeTokenKind::dtkDateSeparator: out += st.DateSeparator; break;
    case TDateTimeTokenKind::dtkTimeSeparator: out += st.TimeSeparator; break;
    case TDateTimeTokenKind::dtkLiteral: out += t.Text; break;
    }
  };
  // A nested format is written while the outer one's tokens are still being read.
  if (level > 0) {
    ForEachDateTimeToken(f, emit);
    return;
  }
  for (const TDateTimeToken& t : TokensOf(f)) emit(t);
}

} // namespace

std::string FormatDateTime(std::string_view pFormat, TDateTime pValue) {
  return FormatDateTime(pFormat, pValue, *SharedLocaleFormatSettings());
}

std::string FormatDateTime(std::string_view pFormat, TDateTime pValue, const TLocaleFormatSettings& pSettings) {
  int64_t ms = DateTimeToMSecs(pValue);
  // DateTimeToMSecs lets values slightly outside the calendar through, and the year fields have no
  // form for those.
  if (!InCalendar(ms)) RaiseInvalidOp();
  std::string out;
  if (pFormat.empty()) pFormat = "c";
  Append(out, pFormat, ms, pSettings, 0);
  return out;
}

// ---- clock and time zones ----------------------------------------------------------------------

namespace {
std::mutex gClockLock;
// Read on every clock query: without a replacement the system clock is read without the lock.
std::atomic<bool> gClockReplaced{false};
TNowFunction& ClockSlot() {
  static auto* now = new TNowFunction;
  return *now;
}
} // namespace

void SetNowFunction(TNowFunction pNow) {
  std::lock_guard g(gClockLock);
  // Flag and function change under one lock: a reader that sees the flag set waits for the lock
  // and then finds the matching function.
  gClockReplaced.store(static_cast<bool>(pNow), std::memory_order_release);
  ClockSlot() = std::move(pNow);
}

std::chrono::system_clock::time_point CurrentTime() {
  if (!gClockReplaced.load(std::memory_order_acquire)) return std::chrono::system_clock::now();
  TNowFunction now;
  {
    std::lock_guard g(gClockLock);
    // Copied so that the replacement clock runs without the lock. The copy may be empty if the
    // clock was reset in the meantime, hence the test below.
    now = ClockSlot();
  }
  return now ? now() : std::chrono::system_clock::now();
}

bool TryUnixToLocal(int64_t pUnixSeconds, int pMilliSecond, TDateTime& pLocal) {
  auto t = static_cast<time_t>(pUnixSeconds);
  struct tm tm {};
  if (!localtime_r(&t, &tm)) return false;
  // A leap second, tm_sec 60, is shown as 59, because a day here has exactly 86400 seconds.
  TDateTimeParts p{tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, std::min(tm.tm_sec, 59),
                   pMilliSecond};
  if (p.Year < 1 || p.Year > 9999) return false;
  pLocal = MSecsToDateTime(EncodeMSecs(p));
  return true;
}

bool TryLocalToUnix(TDateTime pLocal, int64_t& pUnixSeconds, int& pMilliSecond) {
  if (!std::isfinite(pLocal) || pLocal < MinDateTimeDays || pLocal >= MaxDateTimeDays + 1) return false;
  TDateTimeParts p = DecodeMSecs(DateTimeToMSecs(pLocal));
  struct tm tm {};
  tm.tm_year = p.Year - 1900;
  tm.tm_mon = p.Month - 1;
  tm.tm_mday = p.Day;
  tm.tm_hour = p.Hour;
  tm.tm_min = p.Minute;
  tm.tm_sec = p.Second;
  // Lets the C library decide whether summer time applies on that date.
  tm.tm_isdst = -1;
  // -1 is also a valid result, one second before 1970 in UTC, so only errno tells it from a
  // failure; it must be cleared before the call.
  errno = 0;
  time_t t = mktime(&tm);
  if (t == static_cast<time_t>(-1) && errno != 0) return false;
  pUnixSeconds = static_cast<int64_t>(t);
  pMilliSecond = p.MilliSecond;
  return true;
}

TDateTime Now() {
  // us holds milliseconds. The floor division below keeps the millisecond part from 0 to 999
  // before 1970 too: -1 becomes second -1 and 999 milliseconds.
  auto us = std::chrono::duration_cast<std::chrono::milliseconds>(CurrentTime().time_since_epoch()).count();
  int64_t sec = FloorDiv(us, 1000);
  TDateTime local = 0;
  if (!TryUnixToLocal(sec, static_cast<int>(us - sec * 1000), local)) return 0;
  return local;
}

// Cuts the time off in milliseconds, which gives the local midnight for negative date values as
// well.
TDateTime Today() { return MSecsToDateTime(FloorDiv(DateTimeToMSecs(Now()), MSecsPerDay) * MSecsPerDay); }

} // namespace kiv
