/*
 * Holds the text formatter, the enum name helpers and the display number settings against expected
 * texts. Fixed and grouped numbers are compared with snprintf, first on chosen values and then on
 * random ones. The last tests change the separators for the whole program, and a TDisplayNumbers
 * object puts the defaults back when it goes out of scope. Comparisons made without explicit
 * settings count on those defaults: a decimal point, and commas between groups.
 */
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.TypeNames.h"

#include <gtest/gtest.h>

#include <locale.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace kiv;

// An index before the colon counts from zero, and an argument without one follows the last index
// used: in "%0:s %0:s %s" the final %s takes argument 1, so {"x", "y"} gives "x x y". A star takes
// its number from the list ahead of the value, so {5, 42} prints 42 in five columns.
TEST(Format, Table) {
  struct {
    std::string expected;
    std::string actual;
  } cases[] = {
      {"a b 3", Format("%s %s %d", {"a", "b", 3})},
      {"second first", Format("%1:s %0:s", {"first", "second"})},
      {"x x y", Format("%0:s %0:s %s", {"x", "y"})},
      {"100%", Format("%d%%", {100})},
      {"[  ab]", Format("[%4s]", {"ab"})},
      {"[ab  ]", Format("[%-4s]", {"ab"})},
      {"[ab]", Format("[%.2s]", {"abcd"})},
      {"007", Format("%.3d", {7})},
      {"-5", Format("%d", {-5})},
      {"3.14", Format("%.2f", {3.14159})},
      {"1,234,567.50", Format("%.2n", {1234567.5})},
      {"FF", Format("%x", {255})},
      {"000000FF", Format("%.8x", {255u})},
      {"[   42]", Format("[%*d]", {5, 42})},
      {"18446744073709551615", Format("%d", {UINT64_MAX})},
      {"-9223372036854775808", Format("%d", {INT64_MIN})},
      {"no args", Format("no args", {})},
  };
  for (const auto& c : cases) EXPECT_EQ(c.actual, c.expected);
}

TEST(Format, DecimalSeparatorFromSettings) {
  TFormatSettings fs;
  fs.DecimalSeparator = ',';
  fs.ThousandSeparator = '.';
  EXPECT_EQ(Format("%.1n", {12345.26}, fs), "12.345,3");
  EXPECT_EQ(Format("%.2f", {0.5}, fs), "0,50");
}

// Fixed and number formats give printf's digits, the number format grouped by threes.
TEST(Format, FixedAndNumberFormatsGivePrintfsDigits) {
  // 0.125, 0.375 and 2.5 are exact in binary, so they are true ties that glibc's printf rounds to
  // the even digit: 0.12 and 0.38 at two decimals, 2 at none. The last two values are the smallest
  // and the largest positive double.
  const double values[] = {0.0,     -0.0,   0.125,    0.375,   2.5,     999.995, 1023.5,   -1234.5678,
                           1e6,     1e20,   -9.99e15, 1.0 / 3, 123456.7, 5e-324,  1.7976931348623157e308};
  for (double v : values)
    for (int prec : {0, 1, 2, 3, 17}) {
      // The largest double has 309 digits before the point; with the point and 17 decimals that
      // makes 327 characters, so nothing is cut off here.
      char expected[512];
      std::snprintf(expected, sizeof expected, "%.*f", prec, v);
      SCOPED_TRACE(expected);
      EXPECT_EQ(Format("%.*f", {prec, v}), expected);
      std::string grouped = Format("%.*n", {prec, v}), digits;
      for (char c : grouped)
        if (c != ',') digits += c;
      EXPECT_EQ(digits, expected);
      EXPECT_EQ(FormatGroupedNumber(v, prec), grouped);
      EXPECT_EQ(FormatGroupedNumber(v, prec, TFormatSettings{',', '.'}), Format("%.*n", {prec, v}, TFormatSettings{',', '.'}));
    }
  // Grouping has to work on the rounded digits: 1023.96 at one decimal becomes 1024.0 and then
  // "1,024.0". Infinity has neither groups nor decimals.
  struct {
    std::string Expected, Actual;
  } cases[] = {
      {"999", Format("%.0n", {999.0})},
      {"1,000", Format("%.0n", {1000.0})},
      {"-123,456,789.1", Format("%.1n", {-123456789.125})},
      {"1,024.0", Format("%1.*n", {1, 1023.96})},
      {"inf", Format("%.2n", {HUGE_VAL})},
      {"-inf", Format("%.2f", {-HUGE_VAL})},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Actual, c.Expected);
}

// Sizes in units (bytes over powers of 1024), exact ties and random bit patterns: the digits are
// printf's, rounding included.
TEST(Format, FixedDigitsAreRoundedAsPrintfRoundsThem) {
  std::mt19937_64 random(7);
  std::vector<double> values;
  for (int i = 0; i < 20000; ++i) {
    const auto bytes = static_cast<double>(random() >> (random() % 64));
    // Divides by 1024 to the power 0 to 4, so 1536 bytes with power 1 become 1.5.
    values.push_back(bytes / std::ldexp(1.0, 10 * static_cast<int>(random() % 5)));
    // A small integer over a power of two has a short binary fraction and often lands on a tie, as
    // 1/8 = 0.125 does at two decimals.
    values.push_back(std::ldexp(static_cast<double>(random() % 4096), -static_cast<int>(random() % 14)));
    double any;
    do {
      // Any 64 bits can form a double, so this reaches exponents the other draws miss; infinities
      // and NaNs are drawn again.
      const uint64_t bits = random();
      std::memcpy(&any, &bits, sizeof any);
    } while (!std::isfinite(any));
    values.push_back(any);
    // Three values were added in this round, so size() - 3 is the first of them, the size in
    // units, and its negative is tested too.
    values.push_back(-values[values.size() - 3]);
  }
  // Decimals such as 1.005 lie slightly below or above what is written, so 1.005 gives 1.00 at two
  // decimals. 4503599627370495.5 is 2^52 - 0.5, the last double before the spacing grows to 1.
  for (double v : {0.05, 0.15, 0.25, 0.35, 0.45, 1.005, 2.675, 9.995, 1e15 + 0.5, 4503599627370495.5, 1e-10, -1e-300})
    values.push_back(v);
  int mismatches = 0;
  for (double v : values)
    for (int prec = 0; prec <= 10; ++prec) {
      char expected[512];
      std::snprintf(expected, sizeof expected, "%.*f", prec, v);
      const std::string actual = Format("%.*f", {prec, v});
      // The count goes up on a real difference alone, and the first five are printed, in hexfloat
      // to show the exact value; the check after the loop fails for any number of them.
      if (actual != expected && ++mismatches <= 5) ADD_FAILURE() << std::hexfloat << v << " at " << prec << ": " << actual << " instead of " << expected;
    }
  EXPECT_EQ(mismatches, 0);
}

TEST(Format, MalformedOrMismatchedRaisesConvertError) {
  EXPECT_THROW(Format("%d", {"text"}), EConvertError);
  EXPECT_THROW(Format("%s %s", {"one"}), EConvertError);
  EXPECT_THROW(Format("trailing %", {}), EConvertError);
  EXPECT_THROW(Format("%q", {1}), EConvertError);
  try {
    Format("%d", {"x"});
  } catch (const EConvertError& e) {
    EXPECT_STREQ(e.what(), "Format '%d' invalid or incompatible with argument");
  }
}

namespace {
enum class TColour { clRed, clGreen, clBlue };
}

// A value without an enumerator, such as 7, has the empty name. Parsing ignores letter case and
// reports an unknown name by returning false.
TEST(TypeNames, EnumNamesRoundTrip) {
  EXPECT_EQ(TypeName<TColour>(), "TColour");
  EXPECT_EQ(EnumName(TColour::clBlue), "clBlue");
  EXPECT_EQ(EnumName(static_cast<TColour>(7)), "");
  TColour c{};
  EXPECT_TRUE(TryParseEnum("CLGREEN", c));
  EXPECT_EQ(c, TColour::clGreen);
  EXPECT_FALSE(TryParseEnum("clPurple", c));
}

namespace {

// The number format of the program's texts for the time of a test.
struct TDisplayNumbers {
  explicit TDisplayNumbers(const TFormatSettings& pSettings) { SetDisplayNumberSettings(pSettings); }
  // Puts back the default settings, not the ones held before, so two of these objects should not
  // be nested.
  ~TDisplayNumbers() { SetDisplayNumberSettings(TFormatSettings{}); }
};

// A locale the C library may lack: the test says which package brings it.
TFormatSettings LocaleNumbers(const char* pName) {
  locale_t loc = newlocale(LC_NUMERIC_MASK, pName, static_cast<locale_t>(nullptr));
  // The failure is recorded but does not stop the test, so the remaining locales are still
  // checked.
  if (!loc) ADD_FAILURE() << "the locale " << pName << " is missing (Debian package locales-all)";
  else freelocale(loc);
  return ReadNumberFormatSettings(pName);
}

} // namespace

// The texts people read follow the locale's separators; the C locale keeps the program's own
// grouping, and "%f" and "%g" stay with the decimal point whatever the locale.
TEST(DisplayNumbers, FollowTheLocaleWithoutTouchingFixedFormats) {
  // The French group separator U+202F takes three bytes in UTF-8, more than a single char can
  // hold.
  struct {
    const char* Locale;
    const char* Count;   // 4002 files
    const char* Size;    // 327.8 with one decimal
    const char* Percent; // "%.1n %%" of 42.66
    const char* Big;     // 1234567.5 with two decimals
  } cases[] = {
      {"C", "4,002", "327.8", "42.7 %", "1,234,567.50"},
      {"POSIX", "4,002", "327.8", "42.7 %", "1,234,567.50"},
      {"en_US.UTF-8", "4,002", "327.8", "42.7 %", "1,234,567.50"},
      {"de_DE.UTF-8", "4.002", "327,8", "42,7 %", "1.234.567,50"},
      {"fr_FR.UTF-8", "4\u202f002", "327,8", "42,7 %", "1\u202f234\u202f567,50"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Locale);
    // Lives for one pass of the loop, so the defaults are back before the next locale is read.
    TDisplayNumbers numbers(LocaleNumbers(c.Locale));
    EXPECT_EQ(FormatGroupedNumber(4002, 0), c.Count);
    EXPECT_EQ(Format("%.0n", {4002.0}), c.Count);
    EXPECT_EQ(FormatGroupedNumber(327.8, 1), c.Size);
    EXPECT_EQ(Format("%.1n %%", {42.66}), c.Percent);
    EXPECT_EQ(Format("%1.*n", {2, 1234567.5}), c.Big);
    // Fixed and general formats are machine-read: never the locale's.
    EXPECT_EQ(Format("%.2f|%g", {0.5, 1.25}), "0.50|1.25");
    // Given settings win over the locale.
    EXPECT_EQ(Format("%.1n", {12345.26}, TFormatSettings{}), "12,345.3");
    {
      TInvariantNumbersScope invariant;
      EXPECT_EQ(FormatGroupedNumber(1234.5, 1), "1,234.5");
      EXPECT_EQ(Format("%.0n", {4002.0}), "4,002");
    }
    EXPECT_EQ(FormatGroupedNumber(4002, 0), c.Count) << "the scope ends with its block";
  }
}

// The invariant scope is the thread's own: another thread formats with the program's settings.
TEST(DisplayNumbers, InvariantScopeHoldsForItsThreadOnly) {
  TDisplayNumbers numbers(TFormatSettings{',', '.'});
  TInvariantNumbersScope invariant;
  std::string other;
  // The new thread opens no scope of its own and so sees the program's settings. Joining at once
  // makes the text complete before it is compared and keeps the captured reference valid.
  std::thread([&] { other = FormatGroupedNumber(1234.5, 1); }).join();
  EXPECT_EQ(other, "1.234,5");
  EXPECT_EQ(FormatGroupedNumber(1234.5, 1), "1,234.5");
}

// A locale without digit grouping writes none; a missing one gives the invariant format.
TEST(DisplayNumbers, LocaleWithoutGroupingAndMissingLocale) {
  // A thousand separator of 0 switches grouping off.
  TFormatSettings none;
  none.ThousandSeparator = 0;
  EXPECT_EQ(FormatGroupedNumber(1234567, 0, none), "1234567");
  const TFormatSettings missing = ReadNumberFormatSettings("xx_NOWHERE.UTF-8");
  EXPECT_EQ(missing.DecimalSeparator, '.');
  EXPECT_EQ(missing.ThousandSeparator, ',');
  EXPECT_TRUE(missing.GroupSeparator.empty());
}
