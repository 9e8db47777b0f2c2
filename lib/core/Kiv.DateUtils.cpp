#include "lib/core/Kiv.DateUtils.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.LocaleSettings.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <optional>
#include <system_error>

namespace kiv {

namespace {

constexpr int64_t kFileTimeTicksPerMs = 10000;
constexpr int64_t kFileTimeTicksPerSecond = 10000000;
constexpr int64_t kUnixEpochSeconds = 11644473600; // 1601-01-01 to 1970-01-01
constexpr int64_t kFileTimeEpochDays = 109205;     // 1601-01-01 to 1899-12-30
constexpr int64_t kMaxDateMs = (MaxDateTimeDays + 1) * MSecsPerDay - 1; // 9999-12-31 23:59:59.999

constexpr int64_t DateUtilsFloorDiv(int64_t a, int64_t b) noexcept { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }
int64_t DayStart(int64_t ms) { return DateUtilsFloorDiv(ms, MSecsPerDay) * MSecsPerDay; }

// From 1601-01-01 to the end of the calendar.
bool IsFileTimeRange(TDateTime pValue) {
  if (!std::isfinite(pValue) || pValue < MinDateTimeDays || pValue >= MaxDateTimeDays + 1.0) return false;
  return DateTimeToMSecs(pValue) >= -kFileTimeEpochDays * MSecsPerDay;
}

std::mutex gDateUtilsCacheLock;
std::string& CachedShortDateFormat() {
  static std::string* s = new std::string;
  return *s;
}

std::string DatesReplace(std::string_view pText, std::string_view pOld, std::string_view pNew, bool pIgnoreCase) {
  TReplaceFlags flags{TReplaceFlag::rfReplaceAll};
  if (pIgnoreCase) flags.Include(TReplaceFlag::rfIgnoreCase);
  return StringReplace(pText, pOld, pNew, flags);
}

std::string DateUtilsFloatText(double pValue) {
  if (std::isnan(pValue)) return "NAN";
  if (std::isinf(pValue)) return pValue < 0 ? "-INF" : "INF";
  // The text of printf's "%.15g" (to_chars is specified as it), without its locale lookup: every
  // date a scan file holds is written so.
  char buf[40];
  auto [end, error] = std::to_chars(buf, buf + sizeof buf, pValue, std::chars_format::general, 15);
  if (error != std::errc()) {
    std::snprintf(buf, sizeof buf, "%.15g", pValue);
    return buf;
  }
  return std::string(buf, end);
}

// Set and later than 1970-01-01 00:00; a not-a-number value counts as set, so that formatting
// reports it.
bool IsShownDate(TDateTime pValue) { return std::isnan(pValue) || (pValue != 0 && pValue > UnixDateDelta); }

// The invalid-operation error of the formatter becomes the empty text, or an argument error.
template <class TFormatter>
std::string CatchInvalidOp(TDateTime pValue, bool pCatchInvalidOpError, TFormatter pFormatter) {
  try {
    return pFormatter();
  } catch (const EInvalidOp& e) {
    if (pCatchInvalidOpError) return {};
    EInvalidArgumentValue err("pDateTime", DateUtilsFloatText(pValue), e.Message());
    err.SetInnerException(std::current_exception());
    throw err;
  }
}

std::string FormatOrRaise(std::string_view pFormat, TDateTime pValue, const TLocaleFormatSettings& pSettings,
                          bool pCatchInvalidOpError) {
  return CatchInvalidOp(pValue, pCatchInvalidOpError, [&] { return FormatDateTime(pFormat, pValue, pSettings); });
}

// The XML-schema date-time text: milliseconds and the local offset from UTC ("Z" for none).
std::string XmlDateTime(TDateTime pLocal) {
  int64_t localMs = DateTimeToMSecs(pLocal);
  std::string text = FormatDateTime("yyyy-mm-dd'T'hh:nn:ss.zzz", pLocal, TDateUtils::GetISOFormatSettings());
  int64_t unixSeconds = 0;
  int ms = 0;
  if (!TryLocalToUnix(pLocal, unixSeconds, ms)) return text;
  int64_t utcMs = (unixSeconds + static_cast<int64_t>(UnixDateDelta) * 86400) * 1000 + ms;
  int64_t offsetMinutes = (localMs - utcMs) / 60000;
  if (offsetMinutes == 0) return text + "Z";
  char buf[16];
  int64_t a = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  std::snprintf(buf, sizeof buf, "%c%02d:%02d", offsetMinutes < 0 ? '-' : '+', static_cast<int>(a / 60),
                static_cast<int>(a % 60));
  return text + buf;
}

const char* const kDayNames[7] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};

std::string CountText(int64_t pCount, const char* pSingular, const char* pPlural) {
  return std::to_string(pCount) + " " + LoadResString(pCount == 1 ? pSingular : pPlural);
}

} // namespace

// ---- TDateUtils: formats ----------------------------------------------------------------------

std::string TDateUtils::GetShortDateFormat() {
  std::lock_guard g(gDateUtilsCacheLock);
  std::string& cached = CachedShortDateFormat();
  if (cached.empty()) {
    TLocaleFormatSettings s = GetLocaleFormatSettings();
    cached = DatesReplace(DatesReplace(s.ShortDateFormat, "/", s.DateSeparator, true), "m", "M", false);
  }
  return cached;
}

void TDateUtils::ClearCache() {
  std::lock_guard g(gDateUtilsCacheLock);
  CachedShortDateFormat().clear();
}

std::string TDateUtils::GetDateFormat(TDateFormat pDateFormat) {
  switch (pDateFormat) {
  case TDateFormat::dfDate: return GetShortDateFormat();
  case TDateFormat::dfDateTimeShort: return GetShortDateFormat() + " " + GetDateFormat(TDateFormat::dfTimeShort);
  case TDateFormat::dfDateTimeLong: return GetShortDateFormat() + " " + GetDateFormat(TDateFormat::dfTimeLong);
  case TDateFormat::dfDateTimeISO: return "yyyy-MM-dd\"T\"hh:mm:ss";
  case TDateFormat::dfDateTimeISOTZD: return "yyyy-MM-dd\"T\"hh:mm:ss.sTZD";
  case TDateFormat::dfTimeShort: return DatesReplace(SharedLocaleFormatSettings()->LocaleShortTime, "tt", "AMPM", false);
  case TDateFormat::dfTimeLong: return DatesReplace(SharedLocaleFormatSettings()->LocaleLongTime, "tt", "AMPM", false);
  case TDateFormat::dfDateISO: return "yyyy-MM-dd";
  }
  throw EUnknownEnumException::Create(pDateFormat);
}

TLocaleFormatSettings TDateUtils::GetISOFormatSettings() {
  TLocaleFormatSettings s = GetLocaleFormatSettings();
  s.DateSeparator = "-";
  s.TimeSeparator = ":";
  s.ShortDateFormat = s.LongDateFormat = "yyyy-MM-dd";
  s.ShortTimeFormat = s.LongTimeFormat = "hh:mm:ss";
  return s;
}

std::string TDateUtils::IsoFormatToRuntime(std::string_view pIsoFormat) {
  const std::string in = DatesReplace(pIsoFormat, GetLocaleFormatSettings().DateSeparator, "/", true);
  // Users write the month as "M" or "m" and the minutes as "m" after an hour or as "n"; the
  // runtime notation has "m" for the month and "n" for the minutes.
  std::string f;
  f.reserve(in.size());
  char lastLetter = 0;
  for (size_t i = 0; i < in.size();) {
    const char c = in[i];
    if (c == '\'' || c == '"') {
      const size_t close = in.find(c, i + 1);
      const size_t end = close == std::string::npos ? in.size() : close + 1;
      f.append(in, i, end - i);
      i = end;
      continue;
    }
    size_t run = 1;
    while (i + run < in.size() && in[i + run] == c) ++run;
    if (c == 'm' || c == 'M') {
      const bool minutes = c == 'm' && (lastLetter == 'h' || lastLetter == 'H');
      f.append(run, minutes ? 'n' : 'm');
    } else {
      f.append(in, i, run);
    }
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) lastLetter = c;
    i += run;
  }
  if (auto p = f.find("tt"); p != std::string::npos) f.replace(p, 2, "am/pm");
  if (auto p = f.find('t'); p != std::string::npos) f.replace(p, 1, "ap");
  return f;
}

namespace {

std::string RuntimeToIso(std::string_view pFormat, const TLocaleFormatSettings& st, int depth) {
  std::string out;
  // Literal text is collected and written as one quoted run, a quote inside it doubled.
  std::string literal;
  auto flush = [&] {
    if (literal.empty()) return;
    out += '\'';
    for (char c : literal) {
      if (c == '\'') out += '\'';
      out += c;
    }
    out += '\'';
    literal.clear();
  };
  auto nested = [&](std::string_view sub) { return depth < 2 ? RuntimeToIso(sub, st, depth + 1) : std::string(); };
  ForEachDateTimeToken(pFormat, [&](const TDateTimeToken& t) {
    if (t.Kind == TDateTimeTokenKind::dtkLiteral) {
      char c = t.Text.empty() ? ' ' : t.Text[0];
      bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
      if (t.Quoted || letter) {
        literal += t.Text;
        return;
      }
      flush();
      out += t.Text;
      return;
    }
    flush();
    switch (t.Kind) {
    case TDateTimeTokenKind::dtkYear: out.append(t.Count, 'y'); break;
    case TDateTimeTokenKind::dtkMonth: out.append(t.Count, 'M'); break;
    case TDateTimeTokenKind::dtkDay:
      if (t.Count <= 4) out.append(t.Count, 'd');
      else out += nested(t.Count == 5 ? st.ShortDateFormat : st.LongDateFormat);
      break;
    case TDateTimeTokenKind::dtkEra: out += 'g'; break;
    case TDateTimeTokenKind::dtkHour: out.append(t.Count, t.TwelveHour ? 'h' : 'H'); break;
    case TDateTimeTokenKind::dtkMinute: out.append(t.Count, 'm'); break;
    case TDateTimeTokenKind::dtkSecond: out.append(t.Count, 's'); break;
    case TDateTimeTokenKind::dtkMilliSecond: out.append(t.Count, 'f'); break;
    case TDateTimeTokenKind::dtkTimeFormat: out += nested(t.Count == 1 ? st.ShortTimeFormat : st.LongTimeFormat); break;
    case TDateTimeTokenKind::dtkDateTime: out += nested(st.ShortDateFormat) + " " + nested(st.LongTimeFormat); break;
    case TDateTimeTokenKind::dtkAmPm: out += t.Text.size() == 3 ? "t" : "tt"; break;
    case TDateTimeTokenKind::dtkDateSeparator: out += st.DateSeparator; break;
    case TDateTimeTokenKind::dtkTimeSeparator: out += st.TimeSeparator; break;
    case TDateTimeTokenKind::dtkLiteral: break;
    }
  });
  flush();
  return out;
}

} // namespace

std::string TDateUtils::RuntimeFormatToIso(std::string_view pRuntimeFormat) {
  TLocaleFormatSettings st = GetLocaleFormatSettings();
  if (pRuntimeFormat == GetShortDateFormat())
    return RuntimeToIso(DatesReplace(st.ShortDateFormat, "m", "M", false), st, 0);
  return RuntimeToIso(pRuntimeFormat, st, 0);
}

// ---- TDateUtils: texts ------------------------------------------------------------------------

std::string TDateUtils::DateTimeToString(std::string_view Format, TDateTime DateTime) {
  return FormatDateTime(Format, DateTime);
}

std::string TDateUtils::DateTimeToString(TDateTime pDateTime, bool pWithTime, bool pCatchInvalidOpError) {
  if (!IsShownDate(pDateTime)) return {};
  auto st = SharedLocaleFormatSettings();
  // A report's row often shows one time twice (a file modified and last read at once): the thread
  // keeps its last format and text. Published settings are never freed, so their address names them.
  struct TLast {
    const TLocaleFormatSettings* Settings = nullptr;
    bool WithTime = false;
    std::string Format;
    std::optional<TDateTime> Value;
    bool Caught = false;
    std::string Text;
  };
  thread_local TLast last;
  if (last.Settings != st.get() || last.WithTime != pWithTime) {
    last.Settings = st.get();
    last.WithTime = pWithTime;
    last.Format = st->ShortDateFormat;
    if (pWithTime) last.Format += " " + st->ShortTimeFormat;
    last.Value.reset();
  } else if (last.Value && last.Caught == pCatchInvalidOpError &&
             std::bit_cast<uint64_t>(*last.Value) == std::bit_cast<uint64_t>(pDateTime)) {
    return last.Text;
  }
  std::string text = FormatOrRaise(last.Format, pDateTime, *st, pCatchInvalidOpError);
  last.Text = text;
  last.Value = pDateTime;
  last.Caught = pCatchInvalidOpError;
  return text;
}

std::string TDateUtils::DateTimeToString(TDateTime pDateTime, TDateFormat pDateTimeFormat, bool pCatchInvalidOpError) {
  if (!IsShownDate(pDateTime)) return {};
  switch (pDateTimeFormat) {
  case TDateFormat::dfDateTimeISOTZD:
    return CatchInvalidOp(pDateTime, pCatchInvalidOpError, [&] { return XmlDateTime(pDateTime); });
  case TDateFormat::dfDateTimeISO:
    return FormatOrRaise(GetDateFormat(pDateTimeFormat), pDateTime, GetISOFormatSettings(), pCatchInvalidOpError);
  default:
    return FormatOrRaise(GetDateFormat(pDateTimeFormat), pDateTime, *SharedLocaleFormatSettings(), pCatchInvalidOpError);
  }
}

std::string TDateUtils::GetPrefixByDate(TDateTime pDate) { return FormatDateTime("yyyy-MM-dd", pDate); }
std::string TDateUtils::GetPrefixByDateTime(TDateTime pDateTime) {
  return FormatDateTime("yyyy-MM-dd_hh-nn-ss", pDateTime);
}
std::string TDateUtils::GetPrefixByTime(TDateTime pTime) { return FormatDateTime("hh-nn-ss", pTime); }

std::string TDateUtils::DayOfWeekToString(int pDay) {
  if (pDay == 0) return {};
  if (pDay < 0 || pDay > 7)
    throw EUnknownEnumException(EUnknownEnumException::BuildMessage("TDayOfWeek", std::to_string(pDay)));
  return LoadResString(kDayNames[pDay - 1]);
}

std::string TDateUtils::DaysOfWeekToString(const TDaysOfWeek& pDaysOfWeek, std::string_view pSeparator) {
  std::vector<std::string> names;
  for (int d = 1; d <= 7; ++d)
    if (pDaysOfWeek.test(static_cast<size_t>(d))) names.push_back(DayOfWeekToString(d));
  return JoinStrings(names, pSeparator);
}

std::string TDateUtils::DayOfMonthToString(TDayOfMonth pDayOfMonth) {
  if (pDayOfMonth == TDayOfMonth::md_None) return {};
  if (pDayOfMonth == TDayOfMonth::md_Last) return LoadResString("Last");
  auto day = static_cast<int>(pDayOfMonth);
  if (day > 31) throw EUnknownEnumException::Create(pDayOfMonth);
  return std::to_string(day);
}

std::string TDateUtils::DaysOfMonthToString(const TDaysOfMonth& pDaysOfMonth, std::string_view pSeparator) {
  std::vector<std::string> texts;
  for (int d = 1; d <= 31; ++d)
    if (pDaysOfMonth.test(static_cast<size_t>(d))) texts.push_back(DayOfMonthToString(static_cast<TDayOfMonth>(d)));
  return JoinStrings(texts, pSeparator);
}

std::string TDateUtils::SecondsToTimeString(int64_t pSecondsValue) {
  if (pSecondsValue <= 0) return {};
  const int64_t parts[4] = {pSecondsValue / 86400, pSecondsValue % 86400 / 3600, pSecondsValue % 3600 / 60,
                            pSecondsValue % 60};
  static const char* const units[4][2] = {{"day", "days"}, {"hour", "hours"}, {"minute", "minutes"}, {"second", "seconds"}};
  std::string text;
  for (int i = 0; i < 4; ++i) {
    if (parts[i] <= 0) continue;
    if (!text.empty()) text += ", ";
    text += CountText(parts[i], units[i][0], units[i][1]);
  }
  return text;
}

std::string TDateUtils::ToSQLString(TDateTime pDateTime) {
  std::string text = DateUtilsFloatText(pDateTime);
  for (char& c : text)
    if (c == ',') c = '.';
  return text;
}

std::string TDateUtils::ToMSSQLString(TDateTime pDateTime, TDateTime pOffset) { return ToSQLString(pDateTime + pOffset); }

// ---- TDateUtils: calendar ---------------------------------------------------------------------

TDateTime TDateUtils::ExtractDate(TDateTime pDateTime) { return std::trunc(pDateTime); }
TDateTime TDateUtils::ExtractTime(TDateTime pDateTime) { return pDateTime - std::trunc(pDateTime); }

int TDateUtils::Compare(TDateTime pDateTime1, TDateTime pDateTime2, TDateTime pResolution) {
  TDateTime diff = pDateTime1 - pDateTime2;
  if (std::fabs(diff) < pResolution) return 0;
  return diff < 0 ? -1 : 1;
}

bool TDateUtils::Equal(TDateTime pDateTime1, TDateTime pDateTime2, TDateTime pResolution) {
  return Compare(pDateTime1, pDateTime2, pResolution) == 0;
}

TDateTime TDateUtils::GetLastDayOfMonth(TDateTime pDateTime) {
  int64_t ms = DateTimeToMSecs(pDateTime);
  TDateTimeParts p = DecodeMSecs(ms);
  return MSecsToDateTime(ms + static_cast<int64_t>(DaysInAMonth(p.Year, p.Month) - p.Day) * MSecsPerDay);
}

TDateTime TDateUtils::GetFirstDayOfNextMonth(TDateTime pDateTime) {
  return MSecsToDateTime(DateTimeToMSecs(GetLastDayOfMonth(pDateTime)) + MSecsPerDay);
}

TDateTime TDateUtils::GetFirstWeekDayOfNextMonth(TDateTime pDateTime, int pDay) {
  TDateTime first = GetFirstDayOfNextMonth(pDateTime);
  if (pDay < 1 || pDay > 7) return first;
  int shift = (pDay - DayOfWeek(first) + 7) % 7;
  return MSecsToDateTime(DateTimeToMSecs(first) + shift * MSecsPerDay);
}

TDateTime TDateUtils::NextFullHour(TDateTime pDateTime) {
  return MSecsToDateTime((DateUtilsFloorDiv(DateTimeToMSecs(pDateTime), MSecsPerHour) + 1) * MSecsPerHour);
}

TDateTime TDateUtils::EndOfDay(TDateTime pDateTime) {
  return MSecsToDateTime(DayStart(DateTimeToMSecs(pDateTime)) + MSecsPerDay - 1000);
}

TDateTime DatePart(TDateTime Value) { return std::trunc(Value); }
TDateTime TimePart(TDateTime Value) { return Value - std::trunc(Value); }
int DayOfDate(TDateTime Value) { return DecodeDateTime(Value).Day; }
int MonthOfDate(TDateTime Value) { return DecodeDateTime(Value).Month; }
int YearOfDate(TDateTime Value) { return DecodeDateTime(Value).Year; }
bool IsDateSetAndAfter(TDateTime Value, TDateTime Limit) { return Value != 0 && Value > Limit; }
std::string DateToFormattedString(TDateTime Value, TDateFormat pDateTimeFormat) {
  return TDateUtils::DateTimeToString(Value, pDateTimeFormat, false);
}

// ---- TKivFileTime -----------------------------------------------------------------------------

TKivFileTime TKivFileTime::FromUnixTime(int64_t pSeconds, uint32_t pNanoseconds) noexcept {
  int64_t seconds = pSeconds + kUnixEpochSeconds;
  if (seconds < 0) return TKivFileTime();
  return TKivFileTime(static_cast<uint64_t>(seconds) * kFileTimeTicksPerSecond + pNanoseconds / 100);
}

TKivFileTime TKivFileTime::Now() {
  auto ns = std::chrono::duration_cast<std::chrono::nanoseconds>(CurrentTime().time_since_epoch()).count();
  int64_t seconds = DateUtilsFloorDiv(ns, 1000000000);
  return FromUnixTime(seconds, static_cast<uint32_t>(ns - seconds * 1000000000));
}

TDateTime TKivFileTime::ToLocalDateTime() const {
  if (Date == 0) return 0;
  auto seconds = static_cast<int64_t>(Date / kFileTimeTicksPerSecond) - kUnixEpochSeconds;
  auto ms = static_cast<int>(Date % kFileTimeTicksPerSecond / kFileTimeTicksPerMs);
  TDateTime local = 0;
  if (TryUnixToLocal(seconds, ms, local)) return local;
  if (TDebug::IsActive())
    throw EDateTimeException(
        Format("EConvertError in TKivFileTime.Implicit(TKivFileTime): TDateTime. pSource = \"%d\"", {Date}));
  return 0;
}

TKivFileTime TKivFileTime::FromLocalDateTime(TDateTime pLocal) {
  if (!IsFileTimeRange(pLocal)) return TKivFileTime();
  int64_t seconds = 0;
  int ms = 0;
  if (!TryLocalToUnix(pLocal, seconds, ms)) return TKivFileTime();
  return FromUnixTime(seconds, static_cast<uint32_t>(ms) * 1000000u);
}

TDateTime TKivFileTime::ToUTCDateTime() const {
  if (Date == 0) return 0;
  int64_t ms = static_cast<int64_t>(Date / kFileTimeTicksPerMs) - kFileTimeEpochDays * MSecsPerDay;
  if (ms > kMaxDateMs) return 0;
  return MSecsToDateTime(ms);
}

TUTCDateTime TKivFileTime::ToUTC() const { return TUTCDateTime(ToUTCDateTime()); }

TKivFileTime TKivFileTime::FromUTC(TUTCDateTime pUTC) {
  if (pUTC.fData == 0 || !IsFileTimeRange(pUTC.fData)) return TKivFileTime();
  int64_t ms = DateTimeToMSecs(pUTC.fData) + kFileTimeEpochDays * MSecsPerDay;
  return ms < 0 ? TKivFileTime() : TKivFileTime(static_cast<uint64_t>(ms) * kFileTimeTicksPerMs);
}

TKivFileTime TKivFileTime::FromString(std::string_view pString) {
  TDateTime value = 0;
  if (!TryStrToDateTime(pString, value, GetLocaleFormatSettings())) return TKivFileTime();
  return FromLocalDateTime(value);
}

namespace {

bool ReadDigits(std::string_view s, size_t& pos, size_t count, int& value) {
  if (pos + count > s.size()) return false;
  value = 0;
  for (size_t i = 0; i < count; ++i) {
    char c = s[pos + i];
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  pos += count;
  return true;
}

// "yyyy-mm-dd[Thh:nn[:ss[.fff]]][Z|+hh:nn|-hh:nn|+hhnn|+hh]". The offset in minutes, when one was
// given, goes to pOffset.
bool ParseIso(std::string_view s, TDateTimeParts& p, std::optional<int>& pOffset) {
  size_t pos = 0;
  if (!ReadDigits(s, pos, 4, p.Year) || pos >= s.size() || s[pos++] != '-' || !ReadDigits(s, pos, 2, p.Month) ||
      pos >= s.size() || s[pos++] != '-' || !ReadDigits(s, pos, 2, p.Day))
    return false;
  if (pos < s.size() && (s[pos] == 'T' || s[pos] == 't' || s[pos] == ' ')) {
    ++pos;
    if (!ReadDigits(s, pos, 2, p.Hour) || pos >= s.size() || s[pos++] != ':' || !ReadDigits(s, pos, 2, p.Minute))
      return false;
    if (pos < s.size() && s[pos] == ':') {
      ++pos;
      if (!ReadDigits(s, pos, 2, p.Second)) return false;
      if (pos < s.size() && (s[pos] == '.' || s[pos] == ',')) {
        ++pos;
        size_t start = pos;
        int ms = 0;
        while (pos < s.size() && s[pos] >= '0' && s[pos] <= '9') {
          if (pos - start < 3) ms = ms * 10 + (s[pos] - '0');
          ++pos;
        }
        if (pos == start) return false;
        for (size_t n = pos - start; n < 3; ++n) ms *= 10;
        p.MilliSecond = ms;
      }
    }
  }
  if (pos < s.size()) {
    char c = s[pos];
    if (c == 'Z' || c == 'z') {
      pOffset = 0;
      ++pos;
    } else if (c == '+' || c == '-') {
      ++pos;
      int h = 0, m = 0;
      if (!ReadDigits(s, pos, 2, h)) return false;
      if (pos < s.size() && s[pos] == ':') ++pos;
      if (pos < s.size() && !ReadDigits(s, pos, 2, m)) return false;
      if (h > 23 || m > 59) return false;
      pOffset = (c == '-' ? -1 : 1) * (h * 60 + m);
    }
  }
  if (pos != s.size()) return false;
  TDateTime check = 0;
  return TryEncodeDate(p.Year, p.Month, p.Day, check) && p.Hour <= 23 && p.Minute <= 59 && p.Second <= 59;
}

} // namespace

void TKivFileTime::AssignFromISO(std::string_view pValue) {
  TDateTimeParts p;
  std::optional<int> offset;
  if (!ParseIso(Trim(pValue), p, offset))
    throw EConvertError(Format("'%s' is not a valid date and time", {std::string(pValue)}));
  if (offset) {
    // A moment with its offset: to UTC directly.
    int64_t utcMs = EncodeMSecs(p) - static_cast<int64_t>(*offset) * 60000;
    *this = FromUTC(TUTCDateTime(MSecsToDateTime(utcMs)));
  } else {
    *this = FromLocalDateTime(MSecsToDateTime(EncodeMSecs(p)));
  }
}

namespace {
// A file time whose text cannot be made shows nothing, unless someone is debugging.
template <class TFormat>
std::string TextOrEmpty(const TKivFileTime& pTime, TFormat pFormat) {
  if (pTime.Date == 0) return {};
  TDateTime local = pTime.ToLocalDateTime();
  try {
    return TDateUtils::DateTimeToString(local, pFormat, false);
  } catch (const EInvalidArgumentValue&) {
    if (TDebug::IsActive()) throw;
    return {};
  }
}
} // namespace

std::string TKivFileTime::ToString(bool pWithTime) const { return TextOrEmpty(*this, pWithTime); }

std::string TKivFileTime::ToString(TDateFormat pDateFormat) const { return TextOrEmpty(*this, pDateFormat); }

std::string TKivFileTime::ToHumanReadable(int64_t pLeaveBlankForLessSeconds) const {
  TKivFileTime now = Now();
  uint64_t seconds = SecondsBetween(now);
  if (pLeaveBlankForLessSeconds > 0 && seconds < static_cast<uint64_t>(pLeaveBlankForLessSeconds)) return {};
  if (seconds < 60) return LoadResString("Just now");
  uint64_t minutes = MinutesBetween(now);
  if (minutes < 100) return FormatPlaceholderInt(LoadResString("{0} minutes ago"), static_cast<int64_t>(minutes));
  int64_t hours = HoursBetween(now);
  if (hours <= 23) return FormatPlaceholderInt(LoadResString("{0} hours ago"), hours);
  if (hours <= 71) return ToString(TDateFormat::dfDateTimeShort);
  return ToString(TDateFormat::dfDate);
}

int TKivFileTime::Compare(TKivFileTime pFileTime, uint64_t pResolution) const noexcept {
  uint64_t diff = Date > pFileTime.Date ? Date - pFileTime.Date : pFileTime.Date - Date;
  if (diff < pResolution) return 0;
  return Date > pFileTime.Date ? 1 : -1;
}

uint64_t TKivFileTime::MilliSecondsBetween(TKivFileTime pSecondValue) const noexcept {
  return (Date > pSecondValue.Date ? Date - pSecondValue.Date : pSecondValue.Date - Date) / kFileTimeTicksPerMs;
}

uint64_t TKivFileTime::SecondsBetween(TKivFileTime pSecondValue) const noexcept {
  return (Date > pSecondValue.Date ? Date - pSecondValue.Date : pSecondValue.Date - Date) / kFileTimeTicksPerSecond;
}

uint64_t TKivFileTime::MinutesBetween(TKivFileTime pSecondValue) const noexcept {
  return (Date > pSecondValue.Date ? Date - pSecondValue.Date : pSecondValue.Date - Date) / 600000000ULL;
}

int64_t TKivFileTime::HoursBetween(TKivFileTime pSecondValue) const noexcept {
  uint64_t diff = Date > pSecondValue.Date ? Date - pSecondValue.Date : pSecondValue.Date - Date;
  return static_cast<int64_t>(std::nearbyint(static_cast<double>(diff) / 36000000000.0));
}

// ---- TUTCDateTime -----------------------------------------------------------------------------

TUTCDateTime TUTCDateTime::FromLocal(TDateTime pLocal) {
  if (pLocal == 0) return TUTCDateTime();
  return TKivFileTime::FromLocalDateTime(pLocal).ToUTC();
}

TDateTime TUTCDateTime::ToLocal() const {
  if (fData == 0) return 0;
  return TKivFileTime::FromUTC(*this).ToLocalDateTime();
}

TDateTime TUTCDateTime::ExtractDate() const { return DatePart(fData); }
TDateTime TUTCDateTime::ExtractTime() const { return TimePart(fData); }

TUTCDateTime TUTCDateTime::ReplaceTime(TDateTime pSource) const {
  int64_t day = DayStart(DateTimeToMSecs(fData));
  int64_t sourceMs = DateTimeToMSecs(pSource);
  return TUTCDateTime(MSecsToDateTime(day + (sourceMs - DayStart(sourceMs))));
}

TUTCDateTime TUTCDateTime::Now() { return TKivFileTime::Now().ToUTC(); }

// ---- TTimespan --------------------------------------------------------------------------------

namespace {

// The bounds are computed on whole milliseconds of local time.
int64_t LocalNowMs() { return DateTimeToMSecs(kiv::Now()); }
int64_t EndOfToday() { return DayStart(LocalNowMs()) + MSecsPerDay - 1; }

int IsoDayOfWeek(int64_t ms) { // 1 Monday ... 7 Sunday
  int64_t day = DateUtilsFloorDiv(ms, MSecsPerDay);
  return static_cast<int>(((day % 7 + 7) % 7 + 5) % 7 + 1);
}

int64_t EndOfUnit(int64_t ms, TDateValue unit) {
  int64_t dayEnd = DayStart(ms) + MSecsPerDay - 1;
  switch (unit) {
  case TDateValue::dvDays: return dayEnd;
  case TDateValue::dvWeeks: return dayEnd + (7 - IsoDayOfWeek(ms)) * MSecsPerDay;
  case TDateValue::dvMonths: {
    TDateTimeParts p = DecodeMSecs(ms);
    return dayEnd + (DaysInAMonth(p.Year, p.Month) - p.Day) * MSecsPerDay;
  }
  case TDateValue::dvYears: {
    TDateTimeParts p = DecodeMSecs(ms);
    TDateTimeParts last{p.Year, 12, 31, 23, 59, 59, 999};
    return EncodeMSecs(last);
  }
  }
  throw EUnknownEnumException::Create(unit);
}

int64_t StepBack(int64_t ms, int32_t n, TDateValue unit, bool align) {
  if (n == 0) return ms;
  const int64_t guard = MSecsPerDay; // day number 1.0, 1899-12-31
  switch (unit) {
  case TDateValue::dvDays:
    if (align && ms != DayStart(ms)) {
      ms = DayStart(ms);
      --n;
    }
    if (MSecsToDateTime(ms) < n) return guard;
    return ms - static_cast<int64_t>(n) * MSecsPerDay;
  case TDateValue::dvWeeks: {
    int64_t k = n;
    if (align && IsoDayOfWeek(ms) != 1) {
      ms -= (IsoDayOfWeek(ms) - 1) * MSecsPerDay;
      k = n - 1;
    }
    if (MSecsToDateTime(ms) < 7.0 * static_cast<double>(k)) return guard;
    return ms - 7 * k * MSecsPerDay;
  }
  case TDateValue::dvMonths: {
    TDateTimeParts p = DecodeMSecs(ms);
    if (align && p.Day != 1) {
      ms -= (p.Day - 1) * MSecsPerDay;
      --n;
    }
    if (MSecsToDateTime(ms) < n * 30.4) return guard;
    return DateTimeToMSecs(IncMonth(MSecsToDateTime(ms), -n));
  }
  case TDateValue::dvYears: {
    TDateTimeParts p = DecodeMSecs(ms);
    if (align && (p.Day != 1 || p.Month != 1)) {
      TDateTimeParts jan1{p.Year, 1, 1, 0, 0, 0, 0};
      ms = EncodeMSecs(jan1) + (ms - DayStart(ms));
      --n;
    }
    if (MSecsToDateTime(ms) < n * 365.24) return guard;
    return DateTimeToMSecs(IncMonth(MSecsToDateTime(ms), -12 * n));
  }
  }
  throw EUnknownEnumException::Create(unit);
}

TKivFileTime LocalMsToFileTime(int64_t ms) { return TKivFileTime::FromLocalDateTime(MSecsToDateTime(ms)); }

// Through a file time and back: a moment in a daylight-saving gap becomes a real one.
int64_t NormalizeLocal(int64_t ms) { return DateTimeToMSecs(LocalMsToFileTime(ms).ToLocalDateTime()); }

// Starts before 1970 become the raw file time 25569, a moment of 1601-01-01: open to the past.
TKivFileTime StartFileTime(TDateTime pStart) {
  if (pStart < UnixDateDelta) return TKivFileTime(static_cast<uint64_t>(UnixDateDelta));
  return TKivFileTime::FromLocalDateTime(pStart);
}

const char* const kPlainUnits[4] = {"days", "weeks", "months", "years"};

} // namespace

TTimespan TTimespan::Create(TDateTime pDateFrom, TDateTime pDateTo) {
  TTimespan t;
  t.fRelative = false;
  t.fDateFrom = pDateFrom;
  t.fDateTo = pDateTo;
  t.fIntervalUnit = TDateValue::dvDays;
  t.fOffsetFromToday = 0;
  t.fIntervalLength = 0;
  t.fUseExactInterval = true;
  return t;
}

TTimespan TTimespan::Create(int32_t pOffsetFromToday, int32_t pIntervalLength, TDateValue pIntervalUnit,
                            bool pUseExactInterval) {
  TTimespan t;
  t.fRelative = true;
  t.fIntervalUnit = pIntervalUnit;
  t.fOffsetFromToday = pOffsetFromToday;
  t.fIntervalLength = pIntervalLength;
  t.fUseExactInterval = pUseExactInterval;
  return t;
}

TTimespan TTimespan::Unrestricted() { return Create(0.0, MSecsToDateTime(kMaxDateMs)); }

TKivFileTime TTimespan::GetTimespanEnd() const {
  if (fTimespanEnd) return *fTimespanEnd;
  if (fRelative && fOffsetFromToday != 0) {
    int64_t d = StepBack(EndOfToday(), fOffsetFromToday, fIntervalUnit, false);
    d = NormalizeLocal(d);
    if (fOffsetFromToday > 0 && !fUseExactInterval) d = EndOfUnit(d, fIntervalUnit);
    fTimespanEnd = LocalMsToFileTime(d);
  } else if (fRelative) {
    fTimespanEnd = LocalMsToFileTime(kMaxDateMs);
  } else {
    fTimespanEnd = TKivFileTime::FromLocalDateTime(fDateTo);
  }
  return *fTimespanEnd;
}

TKivFileTime TTimespan::GetTimespanStart() const {
  if (fTimespanStart) return *fTimespanStart;
  if (fRelative) {
    int64_t reference = fOffsetFromToday != 0 ? DateTimeToMSecs(GetTimespanEnd().ToLocalDateTime()) : EndOfToday();
    if (!fUseExactInterval) reference = EndOfUnit(reference, fIntervalUnit);
    TDateTime start = 0;
    if (fIntervalLength > 0)
      start = MSecsToDateTime(DayStart(StepBack(reference, fIntervalLength, fIntervalUnit, !fUseExactInterval)));
    fTimespanStart = StartFileTime(start);
  } else {
    fTimespanStart = StartFileTime(fDateFrom);
  }
  return *fTimespanStart;
}

void TTimespan::UpdateTimespanValues() {
  fTimespanEnd.reset();
  fTimespanStart.reset();
  GetTimespanEnd();
  GetTimespanStart();
}

bool TTimespan::ContainsDate(TKivFileTime pDate) const {
  return GetTimespanStart() <= pDate && pDate <= GetTimespanEnd();
}

bool TTimespan::IsValid() const { return GetTimespanStart() <= GetTimespanEnd(); }

void TTimespan::MakeAbsolute() {
  if (!fRelative) return;
  UpdateTimespanValues();
  fDateFrom = fTimespanStart->ToLocalDateTime();
  fDateTo = fTimespanEnd->ToLocalDateTime();
  fRelative = false;
}

bool TTimespan::Equals(const TTimespan& pOther) const noexcept {
  if (fRelative != pOther.fRelative) return false;
  if (!fRelative) return fDateFrom == pOther.fDateFrom && fDateTo == pOther.fDateTo;
  return fIntervalUnit == pOther.fIntervalUnit && fOffsetFromToday == pOther.fOffsetFromToday &&
         fIntervalLength == pOther.fIntervalLength && fUseExactInterval == pOther.fUseExactInterval;
}

std::string TTimespan::ToString() const {
  if (fRelative && fOffsetFromToday == 0)
    return FormatPlaceholders(LoadResString("Within the last {0} {1}"),
                              {std::to_string(fIntervalLength), DateValueToString(fIntervalUnit)});
  return FormatPlaceholders(LoadResString("Between \"{0}\" and \"{1}\""),
                            {GetTimespanStart().ToHumanReadable(0), GetTimespanEnd().ToHumanReadable(0)});
}

std::string TTimespan::ToSerializableString() const {
  if (fRelative && fOffsetFromToday == 0)
    return FormatPlaceholders("Within the last {0} {1}",
                              {std::to_string(fIntervalLength), DateValueToPlainString(fIntervalUnit)});
  return FormatPlaceholders("Between \"{0}\" and \"{1}\"",
                            {GetTimespanStart().ToString(true), GetTimespanEnd().ToString(true)});
}

// ---- free functions ---------------------------------------------------------------------------

int32_t SplitDaysIntoUnit(int32_t Days, TDateValue& Unit) {
  auto roundEven = [](double v) { return static_cast<int32_t>(std::nearbyint(v)); };
  for (int n = 2; n <= 23; ++n) {
    if (n == 12) continue;
    if (std::fabs(n * 30.4 - Days) < 2) {
      Unit = TDateValue::dvMonths;
      return n;
    }
  }
  Unit = TDateValue::dvDays;
  if (Days == 1) return 1;
  if (Days < 7) return Days;
  if (Days < 30 && Days % 7 != 0) return Days;
  if (Days == 7) {
    Unit = TDateValue::dvWeeks;
    return 1;
  }
  if (Days == 30 || Days == 31) {
    Unit = TDateValue::dvMonths;
    return 1;
  }
  if (Days <= 100) {
    Unit = TDateValue::dvWeeks;
    return roundEven(Days / 7.0);
  }
  Unit = TDateValue::dvMonths;
  if (Days < 365) return roundEven(Days / 30.4);
  if (Days % 365 < Days / 1460 + 3) {
    Unit = TDateValue::dvYears;
    return Days / 365;
  }
  return roundEven(Days / 30.4);
}

std::string DateValueToPlainString(TDateValue Unit) {
  auto i = static_cast<size_t>(Unit);
  if (i >= 4) throw EUnknownEnumException::Create(Unit);
  return kPlainUnits[i];
}

std::string DateValueToString(TDateValue Unit) { return LoadResString(DateValueToPlainString(Unit)); }

std::string IntervalDefinitionToString(TIntervalDefinition Definition) {
  TDateTime now = Now();
  TLocaleFormatSettings st = GetLocaleFormatSettings();
  switch (Definition) {
  case TIntervalDefinition::FullRange: return LoadResString("Whole time span");
  case TIntervalDefinition::ThisDay: return LoadResString("Today");
  case TIntervalDefinition::Yesterday: return LoadResString("Yesterday");
  case TIntervalDefinition::ThisWeek:
    return LoadResString("This week") + Format(" (%s - %s)", {TDateUtils::DayOfWeekToString(2), LoadResString("Today")});
  case TIntervalDefinition::LastWeek:
    return LoadResString("Last week") +
           Format(" (%s - %s)", {TDateUtils::DayOfWeekToString(2), TDateUtils::DayOfWeekToString(1)});
  case TIntervalDefinition::ThisMonth:
    return LoadResString("This month") + Format(" (%s)", {st.LongMonthNames[static_cast<size_t>(MonthOfDate(now) - 1)]});
  case TIntervalDefinition::LastMonth:
    return LoadResString("Last month") +
           Format(" (%s)", {st.LongMonthNames[static_cast<size_t>(MonthOfDate(IncMonth(now, -1)) - 1)]});
  case TIntervalDefinition::ThisYear: return LoadResString("This year") + Format(" (%d)", {YearOfDate(now)});
  case TIntervalDefinition::LastYear:
    return LoadResString("Last year") + Format(" (%d)", {YearOfDate(IncMonth(now, -12))});
  case TIntervalDefinition::CustomTimeSince: return LoadResString("Within the last {0} {1}");
  case TIntervalDefinition::CustomInterval: return LoadResString("Select manually ...");
  }
  throw EUnknownEnumException::Create(Definition);
}

TTimespan IntervalDefinitionToTimespan(TIntervalDefinition Definition) {
  switch (Definition) {
  case TIntervalDefinition::FullRange: return TTimespan::Unrestricted();
  case TIntervalDefinition::ThisDay: return TTimespan::Create(0, 1, TDateValue::dvDays, false);
  case TIntervalDefinition::Yesterday: return TTimespan::Create(1, 1, TDateValue::dvDays, false);
  case TIntervalDefinition::ThisWeek: return TTimespan::Create(0, 1, TDateValue::dvWeeks, false);
  case TIntervalDefinition::LastWeek: return TTimespan::Create(1, 1, TDateValue::dvWeeks, false);
  case TIntervalDefinition::ThisMonth: return TTimespan::Create(0, 1, TDateValue::dvMonths, false);
  case TIntervalDefinition::LastMonth: return TTimespan::Create(1, 1, TDateValue::dvMonths, false);
  case TIntervalDefinition::ThisYear: return TTimespan::Create(0, 1, TDateValue::dvYears, false);
  case TIntervalDefinition::LastYear: return TTimespan::Create(1, 1, TDateValue::dvYears, false);
  case TIntervalDefinition::CustomTimeSince: return TTimespan::Create(0, 1, TDateValue::dvDays, true);
  case TIntervalDefinition::CustomInterval: {
    TDateTime now = Now();
    return TTimespan::Create(IncMonth(DatePart(now), -36), TDateUtils::EndOfDay(now));
  }
  }
  throw EUnknownEnumException::Create(Definition);
}

} // namespace kiv
