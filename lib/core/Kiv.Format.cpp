/*
 * Expands percent-style format strings and writes numbers with chosen separators. The Format
 * overloads pick the settings and hand over to FormatWith, which walks the format once, takes
 * arguments through a cursor and sends floating-point types to FormatFloat; FormatGroupedNumber
 * goes to FormatFloat directly. Display settings sit behind a process-wide atomic pointer, and a
 * thread-local pointer set by TInvariantNumbersScope takes precedence over it.
 */
#include "lib/core/Kiv.Format.h"

#include "lib/core/Kiv.Exceptions.h"

#include <atomic>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <langinfo.h>
#include <locale.h>
#include <memory>
#include <mutex>
#include <string_view>
#include <system_error>
#include <vector>

namespace kiv {

namespace {

[[noreturn]] void Invalid(std::string_view pFormat) {
  throw EConvertError("Format '" + std::string(pFormat) + "' invalid or incompatible with argument");
}

// Width counts bytes. A width of zero or less, or a text already that long, leaves s unchanged;
// nothing is cut.
std::string Pad(std::string s, int width, bool left) {
  if (width > 0 && static_cast<int>(s.size()) < width) {
    std::string fill(static_cast<size_t>(width) - s.size(), ' ');
    s = left ? s + fill : fill + s;
  }
  return s;
}

// printf's "%.*f" digits of v for up to nine decimals, from v's exact binary value rounded half to
// even as printf rounds it, without the general conversion; false where it does not reach.
bool FixedDigits(double v, int prec, char* pBuf, size_t pSize, size_t& pLength) {
  static constexpr uint64_t cPowers[] = {1, 10, 100, 1000, 10000, 100000, 1000000, 10000000, 100000000, 1000000000};
  // Forty-eight bytes cover the longest result: a sign, 20 digits of a 64-bit integer, the point
  // and nine decimals make 31.
  if (prec < 0 || prec > 9 || !std::isfinite(v) || pSize < 48) return false;
  const auto bits = std::bit_cast<uint64_t>(v);
  const bool negative = bits >> 63;
  const auto exponent = static_cast<int>((bits >> 52) & 0x7ff);
  const uint64_t fraction = bits & ((uint64_t{1} << 52) - 1);
  // v = mantissa * 2^power
  const uint64_t mantissa = exponent == 0 ? fraction : fraction | (uint64_t{1} << 52);
  // The exponent is biased by 1023 and the mantissa counts units of 2^-52, hence 1075. Subnormals
  // (field 0) share the power of field 1.
  const int power = (exponent == 0 ? 1 : exponent) - 1075;
  const uint64_t scale = cPowers[prec];
  uint64_t scaled = 0; // v * 10^prec, rounded
  if (power >= 0) {
    if (power > 10) return false;
    const unsigned __int128 x = static_cast<unsigned __int128>(mantissa << power) * scale;
    if (x >> 64) return false;
    scaled = static_cast<uint64_t>(x);
  } else if (power > -128) {
    const int shift = -power;
    const unsigned __int128 x = static_cast<unsigned __int128>(mantissa) * scale;
    const unsigned __int128 q = x >> shift;
    // The scaled value must fit 64 bits: 1e12 with nine decimals would need 10^21 and is left to
    // the caller's slower path.
    if (q >> 64) return false;
    const unsigned __int128 rest = x - (q << shift), half = static_cast<unsigned __int128>(1) << (shift - 1);
    scaled = static_cast<uint64_t>(q);
    // rest is what the shift dropped. For 0.125 with two decimals, q is 12 and rest equals half;
    // 12 is even, so the result stays 0.12, while 0.375 gives an odd 37 and goes up to 0.38.
    if (rest > half || (rest == half && (scaled & 1))) ++scaled;
  } // else below 2^-75, which rounds to zero at nine decimals
  char* out = pBuf;
  // Taken from the sign bit, so a negative value that rounds to zero keeps its minus, as with
  // printf.
  if (negative) *out++ = '-';
  out = std::to_chars(out, pBuf + pSize, scaled / scale).ptr;
  if (prec > 0) {
    *out++ = '.';
    // The remainder has lost its leading zeros, so the decimals are filled from the right at fixed
    // width: 3.05 with two decimals is scaled to 305, whose remainder 5 is written as 05.
    uint64_t decimals = scaled % scale;
    for (int i = prec - 1; i >= 0; --i) {
      out[i] = static_cast<char>('0' + decimals % 10);
      decimals /= 10;
    }
    out += prec;
  }
  pLength = static_cast<size_t>(out - pBuf);
  return true;
}

std::string FormatFloat(double v, char type, int prec, const TFormatSettings& fs) {
  char buf[512];
  std::string s;
  switch (type) {
  case 'e':
    // Here prec counts significant digits while printf counts those after the point, hence the
    // minus one: 3 gives 1.23E+04 for 12345, and no precision gives 15 digits.
    std::snprintf(buf, sizeof buf, "%.*E", prec < 0 ? 14 : (prec == 0 ? 0 : prec - 1), v);
    s = buf;
    break;
  case 'g':
    std::snprintf(buf, sizeof buf, "%.*G", prec < 0 ? 15 : prec, v);
    s = buf;
    break;
  default: { // f, n, m
    // The digits printf's "%.*f" gives (to_chars is specified as it), without its locale lookup;
    // every size and count cell of a report comes here.
    const int digits = prec < 0 ? 2 : prec;
    std::string_view text;
    size_t length = 0;
    if (FixedDigits(v, digits, buf, sizeof buf, length)) {
      text = std::string_view(buf, length);
    } else if (auto [end, error] = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, digits);
               error == std::errc()) {
      text = std::string_view(buf, static_cast<size_t>(end - buf));
    } else {
      // Reached when a large precision makes the text outgrow buf. The first call only measures,
      // the second writes.
      s.resize(static_cast<size_t>(std::snprintf(nullptr, 0, "%.*f", digits, v)));
      std::snprintf(s.data(), s.size() + 1, "%.*f", digits, v);
      text = s;
    }
    const size_t dot = text.find('.');
    if (type == 'n' || type == 'm') {
      // The integer digits grouped by threes.
      std::string out;
      out.reserve(text.size() + text.size() / 3 + 1);
      const size_t first = !text.empty() && text[0] == '-' ? 1 : 0;
      if (first) out += '-';
      const size_t count = (dot == std::string_view::npos ? text.size() : dot) - first;
      for (size_t i = 0; i < count; ++i) {
        out += text[first + i];
        // rest counts the integer digits still to come, so a separator follows wherever a multiple
        // of three remains: 1234567 gets one after the 1 and one after the 4.
        const size_t rest = count - 1 - i;
        if (rest > 0 && rest % 3 == 0) {
          if (!fs.GroupSeparator.empty()) out += fs.GroupSeparator;
          else if (fs.ThousandSeparator != 0) out += fs.ThousandSeparator;
        }
      }
      if (dot != std::string_view::npos) {
        out += fs.DecimalSeparator;
        out.append(text.substr(dot + 1));
      }
      return out;
    }
    std::string out(text);
    if (dot != std::string_view::npos) out[dot] = fs.DecimalSeparator;
    return out;
  }
  }
  for (auto& c : s)
    if (c == '.') c = fs.DecimalSeparator;
  return s;
}

const TFormatSettings& InvariantSettings() noexcept {
  static const TFormatSettings invariant;
  return invariant;
}

// Never freed: a thread may still format with the settings it loaded.
std::atomic<const TFormatSettings*> gDisplaySettings{nullptr};
thread_local const TFormatSettings* tScopedSettings = nullptr;

std::string FormatWith(std::string_view pFormat, std::initializer_list<TFormatArg> pArgs,
                       const TFormatSettings& pSettings, const TFormatSettings& pGroupedSettings);

} // namespace

// The thread's scope wins over the published settings, and those over the invariant ones. The
// acquire load pairs with the release store in SetDisplayNumberSettings, so a new pointer leads to
// a finished object.
const TFormatSettings& GetDisplayNumberSettings() noexcept {
  if (tScopedSettings) return *tScopedSettings;
  const TFormatSettings* settings = gDisplaySettings.load(std::memory_order_acquire);
  return settings ? *settings : InvariantSettings();
}

void SetDisplayNumberSettings(const TFormatSettings& pSettings) {
  static std::mutex lock;
  // Keeps every settings object ever published, so references handed out earlier stay valid.
  // Growing the vector moves the unique_ptrs, not the objects they own.
  static auto* published = new std::vector<std::unique_ptr<const TFormatSettings>>;
  std::lock_guard guard(lock);
  published->push_back(std::make_unique<const TFormatSettings>(pSettings));
  gDisplaySettings.store(published->back().get(), std::memory_order_release);
}

TFormatSettings ReadNumberFormatSettings(const char* pLocaleName) {
  TFormatSettings s;
  locale_t loc = newlocale(LC_NUMERIC_MASK, pLocaleName, static_cast<locale_t>(nullptr));
  if (!loc) return s;
  // Copied: the texts belong to the locale, freed below.
  const std::string name = nl_langinfo_l(_NL_LOCALE_NAME(LC_NUMERIC), loc);
  const std::string radix = nl_langinfo_l(RADIXCHAR, loc);
  const std::string group = nl_langinfo_l(THOUSEP, loc);
  freelocale(loc);
  // The C library's C locale groups no digits; the program's texts always did.
  if (name == "C" || name == "POSIX" || name.starts_with("C.")) return s;
  if (radix.size() == 1) s.DecimalSeparator = radix[0];
  if (group.size() == 1) {
    s.ThousandSeparator = group[0];
  } else if (group.empty()) {
    // The locale does not group, and zero makes FormatFloat write no separator.
    s.ThousandSeparator = 0;
  } else {
    s.ThousandSeparator = ' ';
    s.GroupSeparator = group;
  }
  return s;
}

// Remembers the pointer it found, so scopes can nest. They must end on the thread that opened
// them, in reverse order.
TInvariantNumbersScope::TInvariantNumbersScope() noexcept : fPrevious(tScopedSettings) {
  tScopedSettings = &InvariantSettings();
}

TInvariantNumbersScope::~TInvariantNumbersScope() { tScopedSettings = fPrevious; }

std::string FormatGroupedNumber(double pValue, int pDecimals) {
  return FormatFloat(pValue, 'n', pDecimals, GetDisplayNumberSettings());
}

std::string FormatGroupedNumber(double pValue, int pDecimals, const TFormatSettings& pSettings) {
  return FormatFloat(pValue, 'n', pDecimals, pSettings);
}

// %n and %m follow the display settings while %e, %f and %g keep the invariant point: with a comma
// as decimal and a point as group separator, 1234.5 gives 1234.50 for %f but 1.234,50 for %n.
std::string Format(std::string_view pFormat, std::initializer_list<TFormatArg> pArgs) {
  return FormatWith(pFormat, pArgs, InvariantSettings(), GetDisplayNumberSettings());
}

std::string Format(std::string_view pFormat, std::initializer_list<TFormatArg> pArgs,
                   const TFormatSettings& pSettings) {
  return FormatWith(pFormat, pArgs, pSettings, pSettings);
}

namespace {

std::string FormatWith(std::string_view pFormat, std::initializer_list<TFormatArg> pArgs,
                       const TFormatSettings& pSettings, const TFormatSettings& pGroupedSettings) {
  std::vector<const TFormatArg*> args;
  args.reserve(pArgs.size());
  for (const auto& a : pArgs) args.push_back(&a);

  std::string out;
  size_t next = 0;
  size_t i = 0;
  const size_t n = pFormat.size();
  // Reads a width or precision at i and tells whether one was there. A star takes the next
  // argument, which must be an integer; a negative one acts as if no width or precision had been
  // given.
  auto readNumber = [&](int& value) -> bool {
    if (i < n && pFormat[i] == '*') {
      ++i;
      if (next >= args.size()) Invalid(pFormat);
      const auto& v = args[next++]->Get();
      if (auto p = std::get_if<int64_t>(&v)) value = static_cast<int>(*p);
      else if (auto q = std::get_if<uint64_t>(&v)) value = static_cast<int>(*q);
      else Invalid(pFormat);
      return true;
    }
    bool any = false;
    value = 0;
    while (i < n && pFormat[i] >= '0' && pFormat[i] <= '9') {
      value = value * 10 + (pFormat[i] - '0');
      ++i;
      any = true;
    }
    return any;
  };

  while (i < n) {
    char c = pFormat[i];
    if (c != '%') {
      out += c;
      ++i;
      continue;
    }
    ++i;
    if (i >= n) Invalid(pFormat);
    if (pFormat[i] == '%') {
      out += '%';
      ++i;
      continue;
    }
    // [index ":"] ["-"] [width] ["." prec] type
    bool left = false;
    int width = -1, prec = -1;
    {
      // Looks ahead with j, because digits may be an index or a width and only a colon settles it.
      // "%1:s" sets next to 1, and later specifiers go on from argument 2; in "%10s" the digits
      // are read again as the width.
      size_t j = i;
      size_t idx = 0;
      while (j < n && pFormat[j] >= '0' && pFormat[j] <= '9') idx = idx * 10 + static_cast<size_t>(pFormat[j++] - '0');
      if (j < n && pFormat[j] == ':') {
        next = idx;
        i = j + 1;
      }
    }
    if (i < n && pFormat[i] == '-') {
      left = true;
      ++i;
    }
    if (int w; readNumber(w)) width = w;
    if (i < n && pFormat[i] == '.') {
      ++i;
      int p = 0;
      readNumber(p);
      // A point without digits leaves p at 0, so "%.f" prints no decimals.
      prec = p;
    }
    if (i >= n) Invalid(pFormat);
    char type = static_cast<char>(std::tolower(static_cast<unsigned char>(pFormat[i])));
    ++i;
    // Star arguments have been taken by now, so "%*d" needs two. This also catches an index beyond
    // the list.
    if (next >= args.size()) Invalid(pFormat);
    const auto& v = args[next++]->Get();
    std::string piece;
    switch (type) {
    case 'd':
    case 'u': {
      long long iv;
      bool isUnsigned = false;
      unsigned long long uv = 0;
      if (auto p = std::get_if<int64_t>(&v)) iv = *p;
      else if (auto q = std::get_if<uint64_t>(&v)) {
        uv = *q;
        isUnsigned = true;
        iv = 0;
      } else Invalid(pFormat);
      std::string digits;
      bool neg = false;
      // A negative value under %u shows its low 32 bits: -1 gives 4294967295.
      if (isUnsigned) digits = std::to_string(uv);
      else if (type == 'u' && iv < 0) digits = std::to_string(static_cast<uint32_t>(iv));
      else {
        neg = iv < 0;
        // Adding one before negating avoids overflow for the smallest int64_t, whose magnitude
        // 9223372036854775808 fits only the unsigned type.
        digits = neg ? std::to_string(-(iv + 1) + 1ULL) : std::to_string(iv);
      }
      // Precision is a minimum number of digits, filled with zeros before the sign is added:
      // "%.5d" of -42 gives -00042.
      if (prec > 0 && static_cast<int>(digits.size()) < prec)
        digits.insert(0, static_cast<size_t>(prec) - digits.size(), '0');
      piece = (neg ? "-" : "") + digits;
      break;
    }
    case 'x': {
      unsigned long long uv;
      if (auto p = std::get_if<int64_t>(&v)) uv = static_cast<unsigned long long>(*p);
      else if (auto q = std::get_if<uint64_t>(&v)) uv = *q;
      else Invalid(pFormat);
      char buf[32];
      // A negative int64_t prints as 64-bit two's complement, so -1 gives sixteen F digits. The
      // letters are upper case for %x and %X alike.
      std::snprintf(buf, sizeof buf, "%llX", uv);
      piece = buf;
      if (prec > 0 && static_cast<int>(piece.size()) < prec)
        piece.insert(0, static_cast<size_t>(prec) - piece.size(), '0');
      break;
    }
    case 'e':
    case 'f':
    case 'g':
    case 'n':
    case 'm': {
      double dv;
      if (auto p = std::get_if<double>(&v)) dv = *p;
      else if (auto q = std::get_if<int64_t>(&v)) dv = static_cast<double>(*q);
      else if (auto r = std::get_if<uint64_t>(&v)) dv = static_cast<double>(*r);
      else Invalid(pFormat);
      piece = FormatFloat(dv, type, prec, type == 'n' || type == 'm' ? pGroupedSettings : pSettings);
      break;
    }
    case 's': {
      if (auto p = std::get_if<std::string>(&v)) piece = *p;
      else Invalid(pFormat);
      // Precision is an upper limit in bytes: "%.3s" of "report" gives "rep".
      if (prec >= 0 && static_cast<int>(piece.size()) > prec) piece.resize(static_cast<size_t>(prec));
      break;
    }
    case 'p': {
      char buf[32];
      const void* pv = nullptr;
      if (auto p = std::get_if<const void*>(&v)) pv = *p;
      else Invalid(pFormat);
      std::snprintf(buf, sizeof buf, "%016llX", static_cast<unsigned long long>(reinterpret_cast<uintptr_t>(pv)));
      piece = buf;
      break;
    }
    default:
      Invalid(pFormat);
    }
    // Width comes last, so it counts the sign, zeros and separators already in the piece.
    out += Pad(std::move(piece), width, left);
  }
  // Surplus arguments are ignored without an error.
  return out;
}

} // namespace

} // namespace kiv
