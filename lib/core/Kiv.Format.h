// Run-time-library style formatting: "%s", "%d", "%0:s", "%-10s", "%.2f", "%x", "%%" and
// "*" widths, as the program's texts use them.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <type_traits>
#include <variant>

namespace kiv {

class TFormatArg {
public:
  using Value = std::variant<std::string, int64_t, uint64_t, double, const void*>;

  TFormatArg(const char* s) : fValue(std::string(s ? s : "")) {}
  TFormatArg(std::string s) : fValue(std::move(s)) {}
  TFormatArg(std::string_view s) : fValue(std::string(s)) {}
  TFormatArg(bool b) : fValue(static_cast<int64_t>(b)) {}
  TFormatArg(char c) : fValue(std::string(1, c)) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_signed_v<T>, int> = 0>
  TFormatArg(T v) : fValue(static_cast<int64_t>(v)) {}
  template <class T, std::enable_if_t<std::is_integral_v<T> && std::is_unsigned_v<T>, int> = 0>
  TFormatArg(T v) : fValue(static_cast<uint64_t>(v)) {}
  template <class T, std::enable_if_t<std::is_enum_v<T>, int> = 0>
  TFormatArg(T v) : fValue(static_cast<int64_t>(v)) {}
  TFormatArg(double v) : fValue(v) {}
  TFormatArg(float v) : fValue(static_cast<double>(v)) {}
  TFormatArg(const void* p) : fValue(p) {}

  const Value& Get() const noexcept { return fValue; }

private:
  Value fValue;
};

struct TFormatSettings {
  char DecimalSeparator = '.';
  // 0: no digit grouping.
  char ThousandSeparator = ',';
  // When not empty, written between the digit groups in place of ThousandSeparator: a locale's
  // separator of more than one byte (the narrow no-break space of French).
  std::string GroupSeparator;
};

// The number format of texts people read: "%n" and "%m" of Format without settings and
// FormatGroupedNumber without settings. It is the invariant one ("1,234.5") until the program's
// window takes the user's (SetDisplayNumberSettings); a thread inside a TInvariantNumbersScope
// gets the invariant one, for files that programs read back.
const TFormatSettings& GetDisplayNumberSettings() noexcept;
void SetDisplayNumberSettings(const TFormatSettings& pSettings);
// The number format of a named C-library locale ("de_DE.UTF-8", "" for the user's); the C and
// POSIX locales, and a locale that is missing, give the invariant one.
TFormatSettings ReadNumberFormatSettings(const char* pLocaleName);

class TInvariantNumbersScope {
public:
  TInvariantNumbersScope() noexcept;
  ~TInvariantNumbersScope();
  TInvariantNumbersScope(const TInvariantNumbersScope&) = delete;
  TInvariantNumbersScope& operator=(const TInvariantNumbersScope&) = delete;

private:
  const TFormatSettings* fPrevious;
};

// Raises EConvertError for a malformed format, a missing argument or a mismatched type,
// with the run-time library's message "Format '%s' invalid or incompatible with argument".
std::string Format(std::string_view pFormat, std::initializer_list<TFormatArg> pArgs);
std::string Format(std::string_view pFormat, std::initializer_list<TFormatArg> pArgs,
                   const TFormatSettings& pSettings);

// What Format's "%.*n" makes of the number (integer digits grouped by threes), without reading a
// format: every size and count cell of a report is one.
std::string FormatGroupedNumber(double pValue, int pDecimals);
std::string FormatGroupedNumber(double pValue, int pDecimals, const TFormatSettings& pSettings);

} // namespace kiv
