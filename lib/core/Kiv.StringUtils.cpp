/*
 * Provides the basic text operations on UTF-8 strings: decoding, UTF-16 conversion, case mapping,
 * searching, splitting, quoting, trimming, and reading numbers, dates and URL passwords.
 * NextUtf8Char does the decoding; DecodeUnit and AppendUtf8 carry invalid bytes through as values
 * above Unicode, so that editing gives them back unchanged. Work that ignores case takes a byte
 * path for ASCII and otherwise compares folded characters, with a table of offsets leading back to
 * the original bytes. Offsets are in bytes, while the widths of ShortenText and PadString count
 * UTF-16 units.
 */
#include "lib/core/Kiv.StringUtils.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <locale.h>
#include <sys/random.h>
#include <wctype.h>

namespace kiv {

// ---- UTF-8 and UTF-16 ------------------------------------------------------------------------

char32_t NextUtf8Char(std::string_view pText, size_t& pOffset, bool* pValid) noexcept {
  // pOffset must be below the size; it is not checked here.
  const auto c = static_cast<unsigned char>(pText[pOffset]);
  if (c < 0x80) {
    ++pOffset;
    if (pValid) *pValid = true;
    return c;
  }
  size_t extra;
  char32_t cp;
  // The smallest value that needs this many bytes. It exposes overlong forms: E0 80 AF decodes to
  // 0x2F, below 0x800, and is refused.
  char32_t least;
  // C0 and C1 could only start overlong forms, and lead bytes above F4 would exceed U+10FFFF, so
  // neither is accepted.
  if (c >= 0xC2 && c <= 0xDF) {
    extra = 1;
    cp = c & 0x1F;
    least = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    extra = 2;
    cp = c & 0x0F;
    least = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    extra = 3;
    cp = c & 0x07;
    least = 0x10000;
  } else {
    // A stray continuation byte or an impossible lead byte; extra 0 makes ok false.
    extra = 0;
    cp = 0;
    least = 1;
  }
  // The lead byte is at pOffset itself, hence "<": with two more bytes at offset 3, the text must
  // have at least 6.
  bool ok = extra > 0 && pOffset + extra < pText.size();
  if (ok) {
    for (size_t k = 1; k <= extra; ++k) {
      const auto b = static_cast<unsigned char>(pText[pOffset + k]);
      if ((b & 0xC0) != 0x80) {
        ok = false;
        break;
      }
      cp = (cp << 6) | (b & 0x3F);
    }
  }
  // Surrogates are not characters in UTF-8 and count as invalid, too.
  if (ok && (cp < least || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)) ok = false;
  if (pValid) *pValid = ok;
  if (!ok) {
    // Moves on by one byte only, so a good character right after a broken one is kept: E2 41 gives
    // U+FFFD and then "A".
    ++pOffset;
    return 0xFFFD;
  }
  pOffset += extra + 1;
  return cp;
}

namespace {

// An invalid byte b decodes to this plus b, a value no real character has, so it only ever
// equals the same byte.
constexpr char32_t kRawByte = 0x110000;

// Unlike NextUtf8Char it keeps invalid bytes apart: FF becomes 0x1100FF, which AppendUtf8 writes
// back as FF.
inline char32_t DecodeUnit(std::string_view s, size_t& i) noexcept {
  const size_t start = i;
  bool valid;
  char32_t cp = NextUtf8Char(s, i, &valid);
  return valid ? cp : kRawByte + static_cast<unsigned char>(s[start]);
}

void AppendUtf8(std::string& out, char32_t cp) {
  // Must come before the range check below, which would turn these values into U+FFFD.
  if (cp >= kRawByte && cp < kRawByte + 256) {
    out += static_cast<char>(cp - kRawByte);
    return;
  }
  if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    // U+20AC, for example, gives E2, 82 and AC.
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// For character 0 this is a text of one zero byte, not an empty one.
std::string Utf8Of(char32_t cp) {
  std::string s;
  AppendUtf8(s, cp);
  return s;
}

// A character and where it starts.
struct TUnit {
  char32_t Char;
  size_t Offset;
};

// The units of a text; the last entry is a sentinel holding the text's size.
std::vector<TUnit> Units(std::string_view s) {
  std::vector<TUnit> units;
  units.reserve(s.size() + 1);
  for (size_t i = 0; i < s.size();) {
    size_t at = i;
    units.push_back({DecodeUnit(s, i), at});
  }
  // With the sentinel, units[k].Offset is valid for an end position as well, so a range of
  // characters maps to bytes without a special case at the end.
  units.push_back({0, s.size()});
  return units;
}


// Plain arithmetic, so that the result does not depend on the process locale as that of tolower
// does.
inline char AsciiLower(char c) noexcept { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
inline char AsciiUpper(char c) noexcept { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// An invalid byte, decoded as U+FFFD, counts as one unit, in line with what Utf8ToUtf16 produces.
size_t UnitLength16(char32_t cp) noexcept { return cp >= 0x10000 && cp <= 0x10FFFF ? 2 : 1; }

// Takes the first of these locales that exists, once, and keeps it for the life of the process.
// The process locale is neither used nor changed. Null when none is installed; the callers then
// fall back to Latin-1 arithmetic.
locale_t CaseLocale() noexcept {
  static const locale_t loc = [] {
    for (const char* name : {"C.UTF-8", "C.utf8", "en_US.UTF-8"}) {
      if (locale_t l = newlocale(LC_CTYPE_MASK, name, static_cast<locale_t>(nullptr))) return l;
    }
    return static_cast<locale_t>(nullptr);
  }();
  return loc;
}

} // namespace

bool IsAscii(std::string_view s) noexcept {
  for (char c : s)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

std::u16string Utf8ToUtf16(std::string_view pText) {
  std::u16string out;
  // A character never takes more UTF-16 units than UTF-8 bytes, so this is enough.
  out.reserve(pText.size());
  for (size_t i = 0; i < pText.size();) {
    char32_t cp = NextUtf8Char(pText, i);
    if (cp >= 0x10000) {
      // U+1F600 becomes 0xF600, whose upper bits 0x3D give D83D and whose lower ten bits 0x200
      // give DE00.
      cp -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (cp >> 10));
      out += static_cast<char16_t>(0xDC00 + (cp & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

std::string Utf16ToUtf8(std::u16string_view pText) {
  std::string out;
  out.reserve(pText.size());
  for (size_t i = 0; i < pText.size(); ++i) {
    char32_t u = pText[i];
    // Only a high surrogate directly followed by a low one makes a pair, and the extra step
    // consumes the second half. Either half alone becomes U+FFFD.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < pText.size() && pText[i + 1] >= 0xDC00 && pText[i + 1] <= 0xDFFF) {
      u = 0x10000 + ((u - 0xD800) << 10) + (pText[i + 1] - 0xDC00);
      ++i;
    } else if (u >= 0xD800 && u <= 0xDFFF) {
      u = 0xFFFD;
    }
    AppendUtf8(out, u);
  }
  return out;
}

std::string CharToUtf8(char32_t pChar) {
  std::string s;
  // Values that mean a raw byte inside this unit must not come out as one, so the result is valid
  // UTF-8 for any input.
  AppendUtf8(s, pChar >= kRawByte ? 0xFFFD : pChar);
  return s;
}

size_t Utf16Length(std::string_view pText) { return Utf16LengthUpTo(pText, SIZE_MAX); }

size_t Utf16LengthUpTo(std::string_view pText, size_t pLimit) {
  // Asked for every scanned path: plain ASCII bytes are counted without decoding them.
  size_t n = 0;
  // Stops at the limit, so a long text costs no more than its first pLimit units.
  for (size_t i = 0; i < pText.size() && n < pLimit;) {
    if (static_cast<unsigned char>(pText[i]) < 0x80) {
      ++n;
      ++i;
    } else {
      n += UnitLength16(NextUtf8Char(pText, i));
    }
  }
  // A surrogate pair may overshoot by one: with limit 3, two letters and U+1F600 count 4 and are
  // cut to 3.
  return std::min(n, pLimit);
}

size_t Utf16IndexToUtf8Offset(std::string_view pText, size_t pIndex) {
  size_t units = 0;
  for (size_t i = 0; i < pText.size();) {
    size_t at = i;
    size_t len = UnitLength16(NextUtf8Char(pText, i));
    // An index in the middle of a surrogate pair gives the start of its character: in "a" followed
    // by U+1F600, both index 1 and index 2 give offset 1.
    if (units + len > pIndex) return at;
    units += len;
  }
  return pText.size();
}

size_t Utf8OffsetToUtf16Index(std::string_view pText, size_t pOffset) {
  size_t units = 0;
  // An offset inside a character counts that character in full.
  for (size_t i = 0; i < pText.size() && i < pOffset;) units += UnitLength16(NextUtf8Char(pText, i));
  return units;
}

std::u32string Utf8ToCodePoints(std::string_view pText) {
  std::u32string out;
  out.reserve(pText.size());
  for (size_t i = 0; i < pText.size();) out += NextUtf8Char(pText, i);
  return out;
}

// ---- Case and trimming -----------------------------------------------------------------------

char32_t LowerCaseChar(char32_t c) noexcept {
  if (c < 0x80) return c >= 'A' && c <= 'Z' ? c + 32 : c;
  // Leaves the marked invalid bytes as they are, so case mapping does not alter them.
  if (c > 0x10FFFF) return c;
  if (locale_t l = CaseLocale()) return static_cast<char32_t>(towlower_l(static_cast<wint_t>(c), l));
  // Without a locale just the Latin-1 capitals are mapped; U+00D7 is a sign, not a letter.
  return (c >= 0xC0 && c <= 0xDE && c != 0xD7) ? c + 32 : c;
}

char32_t UpperCaseChar(char32_t c) noexcept {
  if (c < 0x80) return c >= 'a' && c <= 'z' ? c - 32 : c;
  if (c > 0x10FFFF) return c;
  if (locale_t l = CaseLocale()) return static_cast<char32_t>(towupper_l(static_cast<wint_t>(c), l));
  // Mirrors the fallback of LowerCaseChar, leaving out the sign U+00F7. U+00DF and U+00FF have no
  // capital within Latin-1 and stay.
  return (c >= 0xE0 && c <= 0xFE && c != 0xF7) ? c - 32 : c;
}

namespace {

inline char32_t Fold(char32_t c) noexcept { return LowerCaseChar(c); }

// pAscii maps an ASCII character as pMap does.
std::string MapCase(std::string_view s, char32_t (*map)(char32_t) noexcept, char (*pAscii)(char) noexcept) {
  // An ASCII character maps to one byte in place: only the rest is decoded.
  std::string out(s);
  size_t i = 0;
  for (; i < s.size() && static_cast<unsigned char>(s[i]) < 0x80; ++i) out[i] = pAscii(s[i]);
  if (i == s.size()) return out;
  // Drops the copied rest from the first character beyond ASCII on. It is appended anew, because a
  // mapped character may need another number of bytes: U+212A, three bytes, lowers to "k".
  out.resize(i);
  while (i < s.size()) AppendUtf8(out, map(DecodeUnit(s, i)));
  return out;
}

// Folded characters of a text with their offsets (one more offset than characters).
struct TFolded {
  std::u32string Chars;
  std::vector<size_t> Offsets;
};

// Folding maps one character to one, so index k in Chars is the k-th character of the text and
// Offsets[k] its first byte. The last offset is the text's size, which gives the end of a match
// that reaches the end.
TFolded FoldText(std::string_view s) {
  TFolded f;
  f.Chars.reserve(s.size());
  f.Offsets.reserve(s.size() + 1);
  for (size_t i = 0; i < s.size();) {
    f.Offsets.push_back(i);
    f.Chars += Fold(DecodeUnit(s, i));
  }
  f.Offsets.push_back(s.size());
  return f;
}

std::u32string FoldChars(std::string_view s) {
  std::u32string out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) out += Fold(DecodeUnit(s, i));
  return out;
}

// Compares ignoring case byte by byte while both sides are ASCII, as names and keys almost always
// are; false at the first ASCII difference, else pAt is where the rest must be compared decoded
// (a character beyond ASCII may still fold to an ASCII one).
bool SameAsciiStart(std::string_view pLeft, std::string_view pRight, size_t& pAt) {
  const size_t common = std::min(pLeft.size(), pRight.size());
  for (pAt = 0; pAt < common; ++pAt) {
    const char a = pLeft[pAt], b = pRight[pAt];
    // The top bit of a | b is set when either byte is beyond ASCII.
    if (static_cast<unsigned char>(a | b) >= 0x80) return true;
    if (AsciiLower(a) != AsciiLower(b)) return false;
  }
  return true;
}

// Bytes of pText that match pPrefix at its start ignoring case, or npos.
size_t MatchPrefix(std::string_view pText, std::string_view pPrefix) {
  size_t i = 0;
  if (!SameAsciiStart(pText, pPrefix, i)) return std::string::npos;
  // Up to here both texts advanced by the same bytes; from now on each has its own index, since
  // characters that fold alike may differ in length.
  size_t j = i;
  while (j < pPrefix.size()) {
    if (i >= pText.size()) return std::string::npos;
    if (Fold(DecodeUnit(pText, i)) != Fold(DecodeUnit(pPrefix, j))) return std::string::npos;
  }
  // The bytes used in pText, which need not be the size of pPrefix. An empty prefix gives 0, which
  // is a match, not npos.
  return i;
}

// Offset in pText where a match of pSuffix at its end begins ignoring case, or npos.
size_t MatchSuffix(std::string_view pText, std::string_view pSuffix) {
  if (pSuffix.empty()) return pText.size();
  if (IsAscii(pText) && IsAscii(pSuffix)) {
    if (pSuffix.size() > pText.size()) return std::string::npos;
    size_t start = pText.size() - pSuffix.size();
    for (size_t k = 0; k < pSuffix.size(); ++k)
      if (AsciiLower(pText[start + k]) != AsciiLower(pSuffix[k])) return std::string::npos;
    return start;
  }
  TFolded t = FoldText(pText);
  std::u32string s = FoldChars(pSuffix);
  if (s.size() > t.Chars.size()) return std::string::npos;
  // Aligns the two by characters, counted from the end, since byte sizes say nothing when folding
  // changes lengths. Offsets then turns the character index into a byte offset.
  size_t from = t.Chars.size() - s.size();
  if (std::u32string_view(t.Chars).substr(from) != s) return std::string::npos;
  return t.Offsets[from];
}

std::string ReplaceExact(std::string_view pText, std::string_view pOld, std::string_view pNew, bool pAll) {
  std::string out;
  // An empty pOld would be found at the same place for ever.
  if (pOld.empty()) return std::string(pText);
  size_t from = 0;
  while (true) {
    size_t k = pText.find(pOld, from);
    if (k == std::string::npos) break;
    out.append(pText, from, k - from);
    out += pNew;
    // Continues behind the match in the source text, so pNew is never searched. Matches do not
    // overlap: "aa" to "b" turns "aaa" into "ba".
    from = k + pOld.size();
    if (!pAll) break;
  }
  out.append(pText, from, std::string::npos);
  return out;
}

std::string ReplaceIgnoringCase(std::string_view pText, std::string_view pOld, std::string_view pNew, bool pAll) {
  if (pOld.empty()) return std::string(pText);
  std::string out;
  if (IsAscii(pText) && IsAscii(pOld)) {
    // The search runs on lowered copies of the same length, so their offsets hold for pText. The
    // parts in between are copied from pText and keep their case.
    std::string text(pText), old(pOld);
    for (auto& c : text) c = AsciiLower(c);
    for (auto& c : old) c = AsciiLower(c);
    size_t from = 0;
    while (true) {
      size_t k = text.find(old, from);
      if (k == std::string::npos) break;
      out.append(pText, from, k - from);
      out += pNew;
      from = k + old.size();
      if (!pAll) break;
    }
    out.append(pText, from, std::string::npos);
    return out;
  }
  TFolded t = FoldText(pText);
  std::u32string old = FoldChars(pOld);
  std::u32string_view chars(t.Chars);
  // Positions here count characters; Offsets turns them into bytes before anything is copied from
  // pText.
  size_t fromChar = 0;
  while (true) {
    size_t k = chars.find(old, fromChar);
    if (k == std::u32string_view::npos) break;
    out.append(pText, t.Offsets[fromChar], t.Offsets[k] - t.Offsets[fromChar]);
    out += pNew;
    fromChar = k + old.size();
    if (!pAll) break;
  }
  // fromChar may equal the number of characters after a match at the very end; the extra offset
  // covers that.
  out.append(pText, t.Offsets[fromChar], std::string::npos);
  return out;
}

// Trims blanks and control characters. Without the cast, bytes from 0x80 up would be negative
// where char is signed and be trimmed, cutting into UTF-8 characters.
inline bool IsTrimmed(char c) noexcept { return static_cast<unsigned char>(c) <= 0x20; }

// Start of the last character of a non-empty text.
size_t LastUnitStart(std::string_view s) {
  // Decodes from the front, so an invalid sequence is divided just as DecodeUnit divides it
  // elsewhere.
  size_t last = 0;
  for (size_t i = 0; i < s.size();) {
    last = i;
    DecodeUnit(s, i);
  }
  return last;
}

} // namespace

std::string LowerCaseText(std::string_view pText) { return MapCase(pText, &LowerCaseChar, &AsciiLower); }
std::string UpperCaseText(std::string_view pText) { return MapCase(pText, &UpperCaseChar, &AsciiUpper); }

bool SameText(std::string_view pLeft, std::string_view pRight) {
  size_t i = 0;
  if (!SameAsciiStart(pLeft, pRight, i)) return false;
  size_t j = i;
  // Sizes are not compared beforehand, because characters that fold alike may differ in byte
  // length.
  while (i < pLeft.size() && j < pRight.size())
    if (Fold(DecodeUnit(pLeft, i)) != Fold(DecodeUnit(pRight, j))) return false;
  // Both texts must be used up: "abc" and "abcd" get here with i and j at 3 and differ.
  return i == pLeft.size() && j == pRight.size();
}

bool TextStartsWith(std::string_view pText, std::string_view pPrefix) {
  return MatchPrefix(pText, pPrefix) != std::string::npos;
}

bool TextEndsWith(std::string_view pText, std::string_view pSuffix) {
  return MatchSuffix(pText, pSuffix) != std::string::npos;
}

// The match length is in bytes of pText and may differ from the size of pSubText, so use it when
// cutting the match out. It is 0 when nothing is found.
size_t FindText(std::string_view pText, std::string_view pSubText, size_t pOffset, size_t* pMatchLength) {
  if (pMatchLength) *pMatchLength = 0;
  if (pSubText.empty() || pOffset >= pText.size()) return std::string::npos;
  if (IsAscii(pText) && IsAscii(pSubText)) {
    auto it = std::search(pText.begin() + static_cast<std::ptrdiff_t>(pOffset), pText.end(), pSubText.begin(),
                          pSubText.end(), [](char a, char b) { return AsciiLower(a) == AsciiLower(b); });
    if (it == pText.end()) return std::string::npos;
    if (pMatchLength) *pMatchLength = pSubText.size();
    return static_cast<size_t>(it - pText.begin());
  }
  // pOffset should be at the start of a character; otherwise the remaining bytes of the split one
  // count as invalid.
  std::string_view tail = pText.substr(pOffset);
  TFolded t = FoldText(tail);
  std::u32string sub = FoldChars(pSubText);
  size_t k = std::u32string_view(t.Chars).find(sub);
  if (k == std::u32string_view::npos) return std::string::npos;
  if (pMatchLength) *pMatchLength = t.Offsets[k + sub.size()] - t.Offsets[k];
  return pOffset + t.Offsets[k];
}

std::string Trim(std::string_view pText) {
  size_t b = 0, e = pText.size();
  while (b < e && IsTrimmed(pText[b])) ++b;
  while (e > b && IsTrimmed(pText[e - 1])) --e;
  return std::string(pText.substr(b, e - b));
}

std::string TrimLeft(std::string_view pText) {
  size_t b = 0;
  while (b < pText.size() && IsTrimmed(pText[b])) ++b;
  return std::string(pText.substr(b));
}

std::string TrimRight(std::string_view pText) {
  size_t e = pText.size();
  while (e > 0 && IsTrimmed(pText[e - 1])) --e;
  return std::string(pText.substr(0, e));
}

TSysCharSet TSysCharSet::FromText(std::string_view pChars) {
  TSysCharSet s;
  for (size_t i = 0; i < pChars.size();) s.Include(DecodeUnit(pChars, i));
  return s;
}

TSysCharSet TSysCharSet::Range(char32_t pFirst, char32_t pLast) {
  TSysCharSet s;
  // Characters from 256 up are left out, and a pFirst above pLast gives an empty set.
  for (char32_t c = pFirst; c <= pLast && c < 256; ++c) s.Include(c);
  return s;
}

// ---- Placeholder formatting ------------------------------------------------------------------

namespace {

std::string FormatPlaceholdersOf(std::string_view pPattern, const std::string_view* pArgs, size_t pCount) {
  // Checked before pArgs is read, which lets the vector overload pass a null pointer for a list
  // that is too long.
  if (pCount > 9) throw ENotSupportedException("Only 1 - 9 placeholders are supported.");
  // "\n" goes before "\\", so "\\n" ends as a backslash and a line feed.
  std::string s = ReplaceIgnoringCase(pPattern, "\\t", "\t", true);
  s = ReplaceIgnoringCase(s, "\\r", "\r", true);
  s = ReplaceIgnoringCase(s, "\\n", "\n", true);
  s = ReplaceExact(s, "\\\\", "\\", true);
  // One pass, so that what an argument brings in is never looked at again.
  std::string out;
  out.reserve(s.size() + 16 * pCount);
  for (size_t i = 0; i < s.size();) {
    // A placeholder is one digit in braces with an argument to match. Others stay as written: with
    // two arguments "{5}" is copied unchanged.
    if (s[i] == '{' && i + 2 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '9' && s[i + 2] == '}' &&
        static_cast<size_t>(s[i + 1] - '0') < pCount) {
      out += pArgs[s[i + 1] - '0'];
      i += 3;
    } else {
      out += s[i++];
    }
  }
  return out;
}

} // namespace

std::string FormatPlaceholders(std::string_view pPattern, std::initializer_list<std::string_view> pArgs) {
  return FormatPlaceholdersOf(pPattern, pArgs.begin(), pArgs.size());
}

std::string FormatPlaceholders(std::string_view pPattern, const std::vector<std::string>& pArgs) {
  // More than nine would not fit into views; the call raises the exception.
  if (pArgs.size() > 9) return FormatPlaceholdersOf(pPattern, nullptr, pArgs.size());
  std::string_view views[9];
  for (size_t i = 0; i < pArgs.size(); ++i) views[i] = pArgs[i];
  return FormatPlaceholdersOf(pPattern, views, pArgs.size());
}

std::string FormatPlaceholders1(std::string_view pPattern, std::string_view pArg0) {
  return FormatPlaceholders(pPattern, {pArg0});
}

std::string FormatPlaceholders2(std::string_view pPattern, std::string_view pArg0, std::string_view pArg1) {
  return FormatPlaceholders(pPattern, {pArg0, pArg1});
}

std::string FormatPlaceholders3(std::string_view pPattern, std::string_view pArg0, std::string_view pArg1,
                                std::string_view pArg2) {
  return FormatPlaceholders(pPattern, {pArg0, pArg1, pArg2});
}

std::string FormatPlaceholders4(std::string_view pPattern, std::string_view pArg0, std::string_view pArg1,
                                std::string_view pArg2, std::string_view pArg3) {
  return FormatPlaceholders(pPattern, {pArg0, pArg1, pArg2, pArg3});
}

std::string FormatPlaceholderInt(std::string_view pPattern, int64_t pValue) {
  // The temporary text lives until the call has returned, so the view of it stays valid.
  return FormatPlaceholders1(pPattern, std::to_string(pValue));
}

std::string FormatPlaceholderInt2(std::string_view pPattern, int64_t pValue0, int64_t pValue1) {
  return FormatPlaceholders2(pPattern, std::to_string(pValue0), std::to_string(pValue1));
}

std::string FormatTextAndNumber(std::string_view pPattern, std::string_view pText, int64_t pNumber) {
  // The formatter knows bare digits only, so the typed form "{1:d}" is rewritten first.
  return FormatPlaceholders2(ReplaceExact(pPattern, "{1:d}", "{1}", true), pText, std::to_string(pNumber));
}

// ---- Splitting and joining -------------------------------------------------------------------

namespace {

// An empty text never matches, so callers that step by its size cannot get stuck. i may equal the
// size of s but not exceed it.
inline bool At(std::string_view s, size_t i, std::string_view what) noexcept {
  return !what.empty() && s.substr(i, what.size()) == what;
}

// The run-time library's quoted-string rule: s[i] starts with the quote; the text up to the next
// single quote, doubled quotes standing for one; i moves past the closing quote (or to the end).
std::string ExtractQuoted(std::string_view s, size_t& i, std::string_view q) {
  // With the quote '"', the text "a""b"c gives a"b and leaves i at c. Without a closing quote
  // everything up to the end is taken.
  std::string out;
  i += q.size();
  while (true) {
    size_t k = s.find(q, i);
    if (k == std::string::npos) {
      out.append(s, i, std::string::npos);
      i = s.size();
      return out;
    }
    out.append(s, i, k - i);
    if (At(s, k + q.size(), q)) {
      out += q;
      i = k + 2 * q.size();
      continue;
    }
    i = k + q.size();
    return out;
  }
}

} // namespace

std::vector<std::string> ParseDelimitedText(std::string_view pText, char32_t pDelimiter, char32_t pQuote,
                                            TSplitOptions pOptions) {
  const bool keepQuotes = pOptions.Contains(TSplitOption::soKeepQuotes);
  const bool trimItems = pOptions.Contains(TSplitOption::soTrimItems);
  const bool skipEmpty = pOptions.Contains(TSplitOption::soSkipEmpty);
  // Delimiter and quote may be longer than one byte. UTF-8 lets a search by bytes find them at
  // character starts only, as long as the text is valid.
  const std::string d = Utf8Of(pDelimiter);
  const std::string q = Utf8Of(pQuote);
  std::vector<std::string> items;
  size_t p = 0;
  const size_t n = pText.size();
  while (p < n) {
    std::string item;
    if (At(pText, p, q)) {
      // Delimiters inside the quotes belong to the item. Doubled quotes are already merged when
      // soKeepQuotes puts the outer pair back.
      item = ExtractQuoted(pText, p, q);
      if (keepQuotes) item = q + item + q;
    } else {
      size_t start = p;
      while (p < n && !At(pText, p, d)) {
        // A quoted stretch inside an item hides its delimiters: a"b,c"d,e splits into a"b,c"d and
        // e. An unclosed quote takes the rest of the text.
        if (At(pText, p, q)) {
          size_t k = pText.find(q, p + q.size());
          p = k == std::string::npos ? n : k + q.size();
        } else {
          ++p;
        }
      }
      item.assign(pText, start, p - start);
    }
    if (trimItems) {
      item = Trim(item);
      // A quote behind leading blanks was not seen as the item's start above. After trimming it
      // is, so it is removed now; what follows the closing quote is kept.
      if (!keepQuotes && At(item, 0, q)) {
        size_t k = 0;
        std::string unquoted = ExtractQuoted(item, k, q);
        unquoted.append(item, k, std::string::npos);
        item = std::move(unquoted);
      }
    }
    if (!item.empty() || !skipEmpty) items.push_back(std::move(item));
    // When text follows a closing quote without a delimiter, nothing is skipped and the text
    // starts the next item.
    if (At(pText, p, d)) {
      // A delimiter at the very end stands before one more, empty item: "a," gives "a" and "". The
      // loop would end without adding it.
      if (p + d.size() == n && !skipEmpty) items.emplace_back();
      p += d.size();
    }
  }
  return items;
}

void SplitIntoStrings(std::string_view pText, std::vector<std::string>& pStrings, char32_t pDelimiter,
                      char32_t pQuote, TSplitOptions pOptions) {
  // Cleared before pText is read, so pText must not view one of these strings.
  pStrings.clear();
  AddAllStrings(pStrings, ParseDelimitedText(pText, pDelimiter, pQuote, pOptions));
}

void SplitTrimmedInto(std::string_view pText, std::vector<std::string>& pList, std::string_view pSeparator,
                      bool pSkipEmpty) {
  // A copy, so that pText may view an element of pList, which push_back can move.
  std::string rest(pText);
  if (!pSeparator.empty()) {
    for (size_t k; (k = rest.find(pSeparator)) != std::string::npos;) {
      std::string part = Trim(std::string_view(rest).substr(0, k));
      if (!part.empty() || !pSkipEmpty) pList.push_back(std::move(part));
      // The rest is trimmed after each cut, so with a blank as separator several blanks in a row
      // act as one.
      rest = Trim(std::string_view(rest).substr(k + pSeparator.size()));
    }
  }
  rest = Trim(rest);
  // An empty rest is dropped even when pSkipEmpty is false: "a,,b," with "," gives "a", "" and
  // "b".
  if (!rest.empty()) pList.push_back(std::move(rest));
}

void SplitTrimmed(std::vector<std::string>& pList, std::string_view pText, std::string_view pSeparator,
                  bool pSkipEmpty) {
  // The list is emptied first, so here pText must not view one of its elements.
  pList.clear();
  SplitTrimmedInto(pText, pList, pSeparator, pSkipEmpty);
}

std::string JoinStrings(const std::vector<std::string>& pStrings, std::string_view pSeparator) {
  std::string out;
  for (const auto& s : pStrings) {
    // Tests the result, not the index, so empty strings at the front leave no separator: "", "a",
    // "", "b" join to "a,,b".
    if (!out.empty()) out += pSeparator;
    out += s;
  }
  return out;
}

std::string JoinQuoted(const std::vector<std::string>& pStrings, std::string_view pDelimiter,
                       std::string_view pQuote) {
  std::string out;
  for (size_t i = 0; i < pStrings.size(); ++i) {
    // Goes by the index, so empty strings are joined as well, as a bare pair of quotes. Quotes
    // inside a string are not doubled.
    if (i > 0) out += pDelimiter;
    out += pQuote;
    out += pStrings[i];
    out += pQuote;
  }
  return out;
}

std::string JoinWithSeparator(std::string_view pFirst, std::string_view pSecond, std::string_view pSeparator) {
  if (pSecond.empty()) return std::string(pFirst);
  if (pFirst.empty()) return std::string(pSecond);
  std::string out(pFirst);
  // No separator is added when either side brings one. The end of pFirst is compared exactly, the
  // start of pSecond ignoring case.
  if (!pSeparator.empty() && !pFirst.ends_with(pSeparator) && !TextStartsWith(pSecond, pSeparator))
    out += pSeparator;
  out += pSecond;
  return out;
}

// ---- Quoting, prefixes and suffixes ----------------------------------------------------------

bool IsQuotedWith(std::string_view pText, std::string_view pQuote) {
  // At least three UTF-16 units, so a single quote character is not taken for both ends and a pair
  // with nothing between does not count as quoted.
  return !pQuote.empty() && Utf16Length(pText) >= 3 && TextStartsWith(pText, pQuote) && TextEndsWith(pText, pQuote);
}

std::string EnsureQuoted(std::string_view pText, char32_t pQuote) {
  // An empty text stays empty and gets no quotes.
  if (pText.empty()) return {};
  std::string q = Utf8Of(pQuote);
  if (IsQuotedWith(pText, q)) return std::string(pText);
  return q + std::string(pText) + q;
}

std::string Unquote(std::string_view pText, char32_t pQuote) {
  if (!IsQuotedWith(pText, Utf8Of(pQuote))) return std::string(pText);
  // Cuts the first and last character as decoded, not a fixed number of bytes, since the quote may
  // take several bytes.
  size_t first = 0;
  DecodeUnit(pText, first);
  size_t last = LastUnitStart(pText);
  return std::string(pText.substr(first, last - first));
}

std::string DoubleCharacter(std::string_view pText, char32_t pChar) {
  std::string c = Utf8Of(pChar);
  return ReplaceExact(pText, c, c + c, true);
}

std::string IncludeLeadingChar(std::string_view pText, char32_t pChar) {
  // An empty text stays empty; the other Include functions here keep the same rule.
  if (pText.empty()) return {};
  size_t i = 0;
  if (DecodeUnit(pText, i) == pChar) return std::string(pText);
  return Utf8Of(pChar) + std::string(pText);
}

std::string ExcludeLeadingChar(std::string_view pText, char32_t pChar) {
  if (pText.empty()) return {};
  size_t i = 0;
  // DecodeUnit has moved i behind the first character, so i is where the rest begins.
  if (DecodeUnit(pText, i) == pChar) return std::string(pText.substr(i));
  return std::string(pText);
}

std::string IncludeTrailingChar(std::string_view pText, char32_t pChar) {
  if (pText.empty()) return {};
  // i moves on when the last character is decoded, while last keeps its start.
  size_t last = LastUnitStart(pText), i = last;
  if (DecodeUnit(pText, i) == pChar) return std::string(pText);
  return std::string(pText) + Utf8Of(pChar);
}

std::string ExcludeTrailingChar(std::string_view pText, char32_t pChar) {
  if (pText.empty()) return {};
  size_t last = LastUnitStart(pText), i = last;
  if (DecodeUnit(pText, i) == pChar) return std::string(pText.substr(0, last));
  return std::string(pText);
}

std::string IncludeLeadingText(std::string_view pText, std::string_view pPrefix) {
  if (pText.empty()) return {};
  if (TextStartsWith(pText, pPrefix)) return std::string(pText);
  return std::string(pPrefix) + std::string(pText);
}

std::string ExcludeLeadingText(std::string_view pText, std::string_view pPrefix) {
  // The length found in pText is cut, which may differ from the size of pPrefix when characters
  // fold across lengths.
  size_t len = MatchPrefix(pText, pPrefix);
  return std::string(len == std::string::npos ? pText : pText.substr(len));
}

std::string ExcludeAllLeadingText(std::string_view pText, std::string_view pPrefix) {
  if (pPrefix.empty()) return std::string(pText);
  // Ignores case and repeats until the prefix is gone: "abABc" without "ab" gives "c".
  for (size_t len; (len = MatchPrefix(pText, pPrefix)) != std::string::npos && len > 0;) pText.remove_prefix(len);
  return std::string(pText);
}

std::string IncludeTrailingText(std::string_view pText, std::string_view pSuffix) {
  if (pText.empty()) return {};
  if (TextEndsWith(pText, pSuffix)) return std::string(pText);
  return std::string(pText) + std::string(pSuffix);
}

std::string ExcludeTrailingText(std::string_view pText, std::string_view pSuffix) {
  size_t start = MatchSuffix(pText, pSuffix);
  return std::string(start == std::string::npos ? pText : pText.substr(0, start));
}

std::string ExcludeAllTrailingText(std::string_view pText, std::string_view pSuffix) {
  // Every text ends with the empty one, so the loop below would not stop. Unlike
  // ExcludeTrailingText the comparison is exact.
  if (pSuffix.empty()) return std::string(pText);
  while (pText.ends_with(pSuffix)) pText.remove_suffix(pSuffix.size());
  return std::string(pText);
}

// "&Save_as..." becomes "Save as". Working by bytes is enough, as "&" and "_" never occur inside a
// longer UTF-8 character.
std::string StripCaption(std::string_view pCaption) {
  std::string s;
  s.reserve(pCaption.size());
  for (char c : pCaption) {
    if (c == '&') continue;
    s += c == '_' ? ' ' : c;
  }
  return ExcludeAllTrailingText(s, "...");
}

// ---- Editing ---------------------------------------------------------------------------------

std::string StringReplace(std::string_view pText, std::string_view pOld, std::string_view pNew,
                          TReplaceFlags pFlags) {
  const bool all = pFlags.Contains(TReplaceFlag::rfReplaceAll);
  return pFlags.Contains(TReplaceFlag::rfIgnoreCase) ? ReplaceIgnoringCase(pText, pOld, pNew, all)
                                                     : ReplaceExact(pText, pOld, pNew, all);
}

void ReplaceAll(std::string& pText, std::string_view pOld, std::string_view pNew) {
  if (pOld.empty()) return;
  // The result is complete before it is assigned, so pOld and pNew may view pText itself.
  pText = ReplaceIgnoringCase(pText, pOld, pNew, true);
}

void ReplacePairs(std::string& pText, const std::vector<std::string>& pOldValues,
                  const std::vector<std::string>& pNewValues) {
  // Checked before the first replacement, so pText is unchanged when this raises.
  if (pOldValues.size() != pNewValues.size())
    throw EArgumentException("The lists of old and new values differ in length.");
  // The pairs apply one after the other, each on the result of the last: "a" to "b" followed by
  // "b" to "c" turns "a" into "c". The order of the lists matters.
  for (size_t i = 0; i < pOldValues.size(); ++i) ReplaceAll(pText, pOldValues[i], pNewValues[i]);
}

void ReplaceAllValues(std::string& pText, const std::vector<std::string>& pValues, std::string_view pReplacement) {
  for (const auto& v : pValues) ReplaceAll(pText, v, pReplacement);
}

std::string ReplaceWithFlags(std::string_view pText, std::string_view pSubText, TReplaceFlags pFlags) {
  return StringReplace(pText, pSubText, {}, pFlags);
}

std::string ReplaceChars(std::string_view pText, std::string_view pChars, std::string_view pReplacement) {
  std::string s(pText);
  // Ignores case, and runs once per character over the previous result. If pReplacement holds a
  // later character of pChars, that one is replaced again: "a" with "ab" and "xb" gives "xxb".
  for (size_t i = 0; i < pChars.size();) ReplaceAll(s, Utf8Of(DecodeUnit(pChars, i)), pReplacement);
  return s;
}

std::string ReplaceInvisibleChars(std::string_view pText, std::string_view pReplacement) {
  // Built once, on the first call, and shared by later ones.
  static const std::vector<std::string> invisible = [] {
    std::vector<std::string> v;
    for (char32_t c : {0x200E, 0x200F, 0x202A, 0x202C}) v.push_back(Utf8Of(c));
    for (char32_t c = 0xFDD0; c <= 0xFDEF; ++c) v.push_back(Utf8Of(c));
    for (char32_t c : {0xFFFE, 0xFFFF, 0x0005}) v.push_back(Utf8Of(c));
    return v;
  }();
  std::string s(pText);
  // ReplaceExact builds a new string each time; looking first spares that for characters that do
  // not occur.
  for (const auto& c : invisible)
    if (s.find(c) != std::string::npos) s = ReplaceExact(s, c, pReplacement, true);
  return s;
}

std::string ReplaceLineBreaks(std::string_view pText, char32_t pChar) {
  const std::string c = pChar == 0 ? std::string() : Utf8Of(pChar);
  // The pair goes first, so that CR LF becomes one pChar and not two. With pChar 0 line breaks are
  // removed.
  std::string s = ReplaceExact(pText, "\r\n", c, true);
  s = ReplaceExact(s, "\r", c, true);
  s = ReplaceExact(s, "\n", c, true);
  // One pass that turns two neighbours into one, also where pText had them already. Three in a row
  // become two, not one.
  if (!c.empty()) s = ReplaceExact(s, c + c, c, true);
  return s;
}

std::string RemoveBlanks(std::string_view pText) {
  std::string s;
  s.reserve(pText.size());
  for (char c : pText)
    if (c != ' ') s += c;
  return s;
}

std::string RemoveChars(std::string_view pText, std::string_view pChars) {
  std::u32string remove;
  // Compares decoded characters with their case, and copies the kept ones as their original bytes.
  for (size_t i = 0; i < pChars.size();) remove += DecodeUnit(pChars, i);
  std::string out;
  out.reserve(pText.size());
  for (size_t i = 0; i < pText.size();) {
    size_t at = i;
    char32_t c = DecodeUnit(pText, i);
    if (remove.find(c) == std::u32string::npos) out.append(pText, at, i - at);
  }
  return out;
}

std::string TextAfterLast(std::string_view pText, std::string_view pSubText) {
  size_t k = pSubText.empty() ? std::string::npos : pText.rfind(pSubText);
  // Without an occurrence the whole text is returned, not an empty one.
  if (k == std::string::npos) return std::string(pText);
  return std::string(pText.substr(k + pSubText.size()));
}

std::string CopyUpToNthOccurrence(std::string_view pText, std::string_view pSubText, int pN) {
  if (pSubText.empty()) return std::string(pText);
  size_t hit = std::string::npos;
  size_t from = 0;
  // A pN below 1 counts as 1; with fewer occurrences than asked the whole text comes back. For
  // "a/b/c", "/" and 2 the result is "a/b".
  for (int i = 0; i < std::max(pN, 1); ++i) {
    hit = pText.find(pSubText, from);
    if (hit == std::string::npos) return std::string(pText);
    // Moves on by one byte, so overlapping occurrences count.
    from = hit + 1;
  }
  return std::string(pText.substr(0, hit));
}

// Limits the text to pMaxLength UTF-16 units, the mark taking the place of a kept unit. With 4,
// "abcdef" becomes "abc" and the mark, or the mark and "def" with pFromLeft.
std::string ShortenText(std::string_view pText, int pMaxLength, bool pFromLeft, char32_t pMark) {
  if (pMaxLength <= 0) return {};
  std::u16string t = Utf8ToUtf16(pText);
  const size_t max = static_cast<size_t>(pMaxLength);
  // A text that fits is returned as it was, invalid bytes included.
  if (t.size() <= max) return std::string(pText);
  auto isHigh = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
  auto isLow = [](char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
  std::u16string kept;
  if (pFromLeft) {
    kept = t.substr(t.size() - max);
    // The mark replaces the first kept unit; a pair cut in two loses both halves to it.
    size_t drop = (isHigh(kept[0]) && kept.size() > 1 && isLow(kept[1])) ? 2 : 1;
    return CharToUtf8(pMark) + Utf16ToUtf8(std::u16string_view(kept).substr(drop));
  }
  kept = t.substr(0, max);
  // When the last kept unit completes a surrogate pair, both halves go, as half a pair would come
  // out as U+FFFD. The result is then one unit shorter.
  size_t drop = (isLow(kept.back()) && kept.size() > 1 && isHigh(kept[kept.size() - 2])) ? 2 : 1;
  return Utf16ToUtf8(std::u16string_view(kept).substr(0, kept.size() - drop)) + CharToUtf8(pMark);
}

std::string PadString(std::string_view pText, int pWidth, bool pLeft, char32_t pChar) {
  // The width counts UTF-16 units, and one pChar is added for each missing unit: "ab" to width 5
  // gets three.
  const size_t len = Utf16Length(pText);
  if (pWidth <= 0 || static_cast<size_t>(pWidth) <= len) return std::string(pText);
  std::string pad;
  const std::string c = Utf8Of(pChar);
  for (size_t i = len; i < static_cast<size_t>(pWidth); ++i) pad += c;
  return pLeft ? pad + std::string(pText) : std::string(pText) + pad;
}

std::string TrimCharSet(std::string_view pText, const TSysCharSet& pChars) {
  std::vector<TUnit> u = Units(pText);
  // e is the index of the sentinel, so the slice is right even when no character or every
  // character is trimmed.
  size_t b = 0, e = u.size() - 1;
  while (b < e && pChars.Contains(u[b].Char)) ++b;
  while (e > b && pChars.Contains(u[e - 1].Char)) --e;
  return std::string(pText.substr(u[b].Offset, u[e].Offset - u[b].Offset));
}

std::string TrimChars(std::string_view pText, std::string_view pChars, bool pLeft, bool pRight, bool pInvert) {
  const std::u32string set = FoldChars(pChars);
  // With pInvert the characters not in the set are removed: digits as the set trim "ab12c" to
  // "12". Both sides are folded, so case does not matter.
  auto removed = [&](char32_t c) { return (set.find(Fold(c)) != std::u32string::npos) != pInvert; };
  std::vector<TUnit> u = Units(pText);
  size_t b = 0, e = u.size() - 1;
  if (pLeft)
    while (b < e && removed(u[b].Char)) ++b;
  if (pRight)
    while (e > b && removed(u[e - 1].Char)) --e;
  return std::string(pText.substr(u[b].Offset, u[e].Offset - u[b].Offset));
}

namespace {

void FillRandom(void* pBuffer, size_t pSize) {
  auto* p = static_cast<unsigned char*>(pBuffer);
  while (pSize > 0) {
    // getrandom may deliver less than asked or be interrupted by a signal; the loop goes on until
    // the buffer is full. Other errors raise.
    ssize_t got = getrandom(p, pSize, 0);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw EOSError::FromErrno(errno, {}, "getrandom failed");
    }
    p += got;
    pSize -= static_cast<size_t>(got);
  }
}

} // namespace

std::string RandomString(int pLength, std::string_view pAlphabet) {
  if (pAlphabet.empty()) throw EArgumentException("Empty string not allowed for parameter pAlphabet.");
  if (pLength <= 0) return {};
  // Picks whole characters, so an alphabet beyond ASCII works. A character listed twice is twice
  // as likely.
  std::vector<std::string_view> chars;
  for (size_t i = 0; i < pAlphabet.size();) {
    size_t at = i;
    DecodeUnit(pAlphabet, i);
    chars.push_back(pAlphabet.substr(at, i - at));
  }
  const auto bound = static_cast<uint32_t>(chars.size());
  // Values below the threshold would favour the first characters.
  const uint32_t threshold = (0u - bound) % bound;
  std::vector<uint32_t> pool(static_cast<size_t>(pLength));
  FillRandom(pool.data(), pool.size() * sizeof(uint32_t));
  std::string out;
  out.reserve(static_cast<size_t>(pLength));
  for (uint32_t r : pool) {
    while (r < threshold) FillRandom(&r, sizeof r);
    out += chars[r % bound];
  }
  return out;
}

std::string CharSetToString(const TSysCharSet& pChars) {
  std::string out = "[";
  // Starts at 1, so character 0 is not shown even when the set has it. Tab, "]" and "a" come out
  // as "[\t\]a]".
  for (char32_t c = 1; c < 256; ++c) {
    if (!pChars.Contains(c)) continue;
    switch (c) {
    case '\r': out += "\\r"; break;
    case '\n': out += "\\n"; break;
    case '\t': out += "\\t"; break;
    case '/':
    case '[':
    case '\\':
    case ']':
      out += '\\';
      out += static_cast<char>(c);
      break;
    default: AppendUtf8(out, c);
    }
  }
  return out + "]";
}

// ---- Counting --------------------------------------------------------------------------------

size_t CountChar(std::string_view pText, char32_t pChar) {
  size_t n = 0;
  for (size_t i = 0; i < pText.size();)
    if (DecodeUnit(pText, i) == pChar) ++n;
  return n;
}

size_t CountSubString(std::string_view pText, std::string_view pSubText) {
  if (pSubText.empty()) return 0;
  size_t n = 0;
  // Continues behind each hit, so "aa" counts once in "aaa".
  for (size_t k = pText.find(pSubText); k != std::string::npos; k = pText.find(pSubText, k + pSubText.size())) ++n;
  return n;
}

size_t LastPos(std::string_view pText, std::string_view pSubText) {
  if (pSubText.empty()) return std::string::npos;
  return pText.rfind(pSubText);
}

// ---- Numbers and other conversions -----------------------------------------------------------

namespace {

// Decimal digits (category Nd) of the Basic Multilingual Plane above U+00FF.
constexpr char32_t kDigitRanges[][2] = {
    {0x660, 0x669},   {0x6F0, 0x6F9},   {0x7C0, 0x7C9},   {0x966, 0x96F},   {0x9E6, 0x9EF},   {0xA66, 0xA6F},
    {0xAE6, 0xAEF},   {0xB66, 0xB6F},   {0xBE6, 0xBEF},   {0xC66, 0xC6F},   {0xCE6, 0xCEF},   {0xD66, 0xD6F},
    {0xDE6, 0xDEF},   {0xE50, 0xE59},   {0xED0, 0xED9},   {0xF20, 0xF29},   {0x1040, 0x1049}, {0x1090, 0x1099},
    {0x17E0, 0x17E9}, {0x1810, 0x1819}, {0x1946, 0x194F}, {0x19D0, 0x19D9}, {0x1A80, 0x1A89}, {0x1A90, 0x1A99},
    {0x1B50, 0x1B59}, {0x1BB0, 0x1BB9}, {0x1C40, 0x1C49}, {0x1C50, 0x1C59}, {0xA620, 0xA629}, {0xA8D0, 0xA8D9},
    {0xA900, 0xA909}, {0xA9D0, 0xA9D9}, {0xA9F0, 0xA9F9}, {0xAA50, 0xAA59}, {0xABF0, 0xABF9}, {0xFF10, 0xFF19},
};

bool IsDecimalDigit(char32_t c) {
  if (c >= '0' && c <= '9') return true;
  // Beyond "0" to "9" nothing up to U+00FF is a decimal digit, and characters above U+FFFF are not
  // considered.
  if (c <= 0xFF || c > 0xFFFF) return false;
  for (const auto& r : kDigitRanges)
    if (c >= r[0] && c <= r[1]) return true;
  return false;
}

// The number readers below use this test, not IsDecimalDigit, so a text in other digits may pass
// IsNumber and still fail in TryStrToFloat.
inline bool IsAsciiDigit(char c) noexcept { return c >= '0' && c <= '9'; }

} // namespace

bool IsNumber(std::string_view pText, bool pAllowSeparators, const TFormatSettings& pSettings) {
  if (pText.empty()) return false;
  for (size_t i = 0; i < pText.size();) {
    char32_t c = DecodeUnit(pText, i);
    if (IsDecimalDigit(c)) continue;
    // Separators are accepted anywhere and in any number; their places are not checked. A
    // separator of 0 means there is none, so a zero character must not match it. Signs are
    // refused.
    if (pAllowSeparators && c != 0 &&
        (c == static_cast<unsigned char>(pSettings.ThousandSeparator) ||
         c == static_cast<unsigned char>(pSettings.DecimalSeparator)))
      continue;
    return false;
  }
  return true;
}

bool TryStrToFloat(std::string_view pText, double& pValue, const TFormatSettings& pSettings) {
  std::string t = Trim(pText);
  // Rebuilt in the form std::from_chars reads: no leading plus and "." as the decimal separator,
  // whatever pSettings uses.
  std::string norm;
  size_t i = 0;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) {
    if (t[i] == '-') norm += '-';
    ++i;
  }
  norm += '0'; // so that ".5" reads as a number
  size_t digits = 0;
  while (i < t.size() && IsAsciiDigit(t[i])) {
    norm += t[i++];
    ++digits;
  }
  if (i < t.size() && t[i] == pSettings.DecimalSeparator && pSettings.DecimalSeparator != 0) {
    ++i;
    norm += '.';
    while (i < t.size() && IsAsciiDigit(t[i])) {
      norm += t[i++];
      ++digits;
    }
  }
  // One digit on either side of the separator is enough: "5." and ".5" pass, "." and "-" fail. The
  // zero added above is not counted.
  if (digits == 0) return false;
  if (i < t.size() && (t[i] == 'e' || t[i] == 'E')) {
    ++i;
    norm += 'e';
    if (i < t.size() && (t[i] == '+' || t[i] == '-')) norm += t[i++];
    size_t expDigits = 0;
    while (i < t.size() && IsAsciiDigit(t[i])) {
      norm += t[i++];
      ++expDigits;
    }
    // An "e" without digits after it makes the whole text invalid.
    if (expDigits == 0) return false;
  }
  if (i != t.size()) return false;
  double v = 0;
  auto [ptr, ec] = std::from_chars(norm.data(), norm.data() + norm.size(), v);
  // Values out of range fail here. pValue is assigned on success only.
  if (ec != std::errc() || ptr != norm.data() + norm.size()) return false;
  pValue = v;
  return true;
}

bool TryStrToFloatWithUnit(std::string_view pText, double& pValue, std::string& pUnitText,
                           const TFormatSettings& pSettings) {
  // On failure pValue stays 0, but pUnitText may already hold a unit.
  pValue = 0;
  pUnitText.clear();
  std::string s = Trim(pText);
  std::string number = s;
  size_t blank = s.rfind(' ');
  // The text after the last blank is the unit unless it begins with a digit: "12 km" gives "km"
  // and "12". The text is trimmed, so a character follows the blank.
  if (blank != std::string::npos && !IsAsciiDigit(s[blank + 1])) {
    pUnitText = s.substr(blank + 1);
    number = s.substr(0, blank);
  } else {
    size_t sign = std::string::npos;
    for (std::string_view unit : {"%", "\u20AC", "$"}) {
      size_t k = s.rfind(unit);
      // The rightmost of the three signs decides where the unit begins.
      if (k != std::string::npos && (sign == std::string::npos || k > sign)) sign = k;
    }
    if (sign != std::string::npos) {
      pUnitText = s.substr(sign);
      if (pUnitText.find('.') == std::string::npos && Utf16Length(pUnitText) < 8) number = s.substr(0, sign);
    }
  }
  const char thousands = pSettings.ThousandSeparator;
  const char decimal = pSettings.DecimalSeparator;
  if (thousands != 0) {
    std::vector<std::string> parts = ParseDelimitedText(number, static_cast<unsigned char>(thousands), '"');
    if (parts.size() > 1) {
      // Between two thousands separators there must be exactly three characters. The first group
      // is not checked.
      for (size_t i = 1; i + 1 < parts.size(); ++i)
        if (Utf16Length(parts[i]) != 3) return false;
      const std::string& last = parts.back();
      // The last group needs three digits before its decimal separator or end: "1,234,567.89"
      // passes with "567.89", "1,23" fails. The separators are removed only after this check.
      const bool whole = Utf16Length(last) == 3 && last.find(decimal) == std::string::npos;
      if (!whole && last.find(decimal) != 3) return false;
    }
    number.erase(std::remove(number.begin(), number.end(), thousands), number.end());
  }
  // Accepts a dash in place of the decimals: with "," as decimal separator "12,-" reads as 12.
  const std::string dash = std::string(1, decimal) + "-";
  if (number.ends_with(dash)) number.resize(number.size() - dash.size());
  return TryStrToFloat(number, pValue, pSettings);
}

double StrToFloatDefSep(std::string_view pText, double pDefault, char pDecimalSeparator) {
  TFormatSettings fs;
  fs.DecimalSeparator = pDecimalSeparator;
  fs.ThousandSeparator = 0;
  double v;
  return TryStrToFloat(Trim(pText), v, fs) ? v : pDefault;
}

int StrToIntDef(std::string_view pText, int pDefault) {
  std::string t = Trim(pText);
  size_t i = 0;
  bool neg = false;
  if (i < t.size() && (t[i] == '+' || t[i] == '-')) neg = t[i++] == '-';
  int base = 10;
  if (i < t.size() && t[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < t.size() && t[i] == '0' && (t[i + 1] == 'x' || t[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= t.size()) return pDefault;
  // Wider than the result and checked after each digit, so it cannot wrap before the limit is
  // noticed.
  uint64_t v = 0;
  for (; i < t.size(); ++i) {
    char c = t[i];
    int d;
    if (IsAsciiDigit(c)) d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return pDefault;
    v = v * static_cast<uint64_t>(base) + static_cast<uint64_t>(d);
    if (v > 0xFFFFFFFFull) return pDefault;
  }
  if (base == 16) {
    // Hexadecimal gives the bit pattern of a 32-bit integer.
    auto bits = static_cast<int32_t>(static_cast<uint32_t>(v));
    // "$FFFFFFFF" is -1 and "-$1" is -1 as well; negating as unsigned avoids overflow for
    // "$80000000".
    return neg ? static_cast<int>(0u - static_cast<uint32_t>(bits)) : bits;
  }
  // The negative side reaches one further: "-2147483648" is valid, "2147483648" gives pDefault.
  if (neg) return v > 0x80000000ull ? pDefault : static_cast<int>(-static_cast<int64_t>(v));
  return v > 0x7FFFFFFFull ? pDefault : static_cast<int>(v);
}

int ExtractFirstNumber(std::string_view pText) {
  std::string s(pText);
  while (!s.empty()) {
    size_t blank = s.find(' ');
    std::string token = blank == std::string::npos ? s : s.substr(0, blank + 1);
    // 0 is also the default for a word that is no number, so a written "0" is passed over: "0 12"
    // gives 12. A word must be a number as a whole; "v3" is skipped.
    if (int v = StrToIntDef(Trim(token), 0); v != 0) return v;
    if (blank == std::string::npos) break;
    s = s.substr(blank + 1, 10000);
  }
  return 0;
}

namespace {

// Reads a date, a time or both by moving pos through the text. It keeps a view and a reference, so
// text and settings must outlive it. A scan that fails leaves pos where it stopped, hence the
// resets in DateTime.
class TDateScanner {
public:
  TDateScanner(std::string_view pText, const TLocaleFormatSettings& pSettings) : s(pText), fs(pSettings) {}

  bool DateTime(TDateTime& pValue) {
    double date = 0, time = 0;
    pos = 0;
    // A date may stand alone or be followed by a time that uses up the rest. If that fails, the
    // whole text is tried as a time from the start.
    if (ScanDate(date) && (pos >= s.size() || (ScanTime(time) && AtEnd()))) {
      // The fraction counts forward from the day even for negative dates: day -1 at 06:00 is
      // -1.25, not -0.75.
      pValue = date >= 0 ? date + time : date - time;
      return true;
    }
    pos = 0;
    if (ScanTime(time) && AtEnd()) {
      pValue = time;
      return true;
    }
    return false;
  }

private:
  enum class TOrder { MDY, DMY, YMD };
  static constexpr int kTwoDigitYearCenturyWindow = 50;

  // The first Y, M or D in the short date format decides: "dd/mm/yyyy" means day, month, year.
  // Without such a letter the month comes first.
  TOrder Order() const {
    for (char c : fs.ShortDateFormat) {
      switch (AsciiUpper(c)) {
      case 'Y': return TOrder::YMD;
      case 'M': return TOrder::MDY;
      case 'D': return TOrder::DMY;
      default: break;
      }
    }
    return TOrder::MDY;
  }

  void Blanks() {
    while (pos < s.size() && s[pos] == ' ') ++pos;
  }
  bool AtEnd() {
    Blanks();
    return pos >= s.size();
  }
  bool Number(int& n, int& len) {
    Blanks();
    n = 0;
    len = 0;
    // Stops once n has reached 1000, so "20240131" is read as 2024 and the rest stays. len counts
    // leading zeros: "0024" has length 4 and is not a two-digit year.
    while (pos < s.size() && IsAsciiDigit(s[pos]) && n < 1000) {
      n = n * 10 + (s[pos++] - '0');
      ++len;
    }
    return len > 0;
  }
  // Skips blanks in either case, but moves past the separator only when it is there, so it also
  // serves to test for an optional one.
  bool Separator(std::string_view sep) {
    Blanks();
    if (!sep.empty() && s.substr(pos, sep.size()) == sep) {
      pos += sep.size();
      return true;
    }
    return false;
  }
  bool Word(std::string_view w) {
    if (w.empty()) return false;
    Blanks();
    size_t len = MatchPrefix(s.substr(pos), w);
    if (len == std::string::npos) return false;
    // Advances by the bytes matched in the text, which may differ from the size of w.
    pos += len;
    return true;
  }

  static int CurrentYear() { return DecodeDateTime(Now()).Year; }

  bool ScanDate(double& v) {
    int n1, l1, n2, l2, n3 = 0, l3 = 0;
    if (!(Number(n1, l1) && Separator(fs.DateSeparator) && Number(n2, l2))) return false;
    int y, m, d, yearLen;
    const TOrder order = Order();
    if (Separator(fs.DateSeparator)) {
      if (!Number(n3, l3)) return false;
      switch (order) {
      case TOrder::MDY: y = n3, yearLen = l3, m = n1, d = n2; break;
      case TOrder::DMY: y = n3, yearLen = l3, m = n2, d = n1; break;
      default: y = n1, yearLen = l1, m = n2, d = n3; break;
      }
    } else {
      // Two numbers mean day and month of the current year; length 4 keeps the century rule below
      // from applying. With a year-first format they are read as month and day.
      y = CurrentYear();
      yearLen = 4;
      if (order == TOrder::DMY) d = n1, m = n2;
      else m = n1, d = n2;
    }
    // A separator after the complete date is accepted.
    Separator(fs.DateSeparator);
    Blanks();
    if (yearLen <= 2) {
      // Two digits are placed in the hundred years that begin 50 years ago. In 2024 base is 1974:
      // 80 becomes 1980, while 30 first becomes 1930 and then 2030.
      const int base = CurrentYear() - kTwoDigitYearCenturyWindow;
      y += base / 100 * 100;
      if (y < base) y += 100;
    }
    return TryEncodeDate(y, m, d, v);
  }

  // Tries the locale's own words before the English ones; an empty locale word does not match.
  // baseHour is left alone when neither fits.
  bool AmPm(int& baseHour) {
    if (Word(fs.TimeAMString) || Word("AM")) baseHour = 0;
    else if (Word(fs.TimePMString) || Word("PM")) baseHour = 12;
    else return false;
    return true;
  }

  bool ScanTime(double& v) {
    // -1 means no marker seen. It may stand before the time or after it; the second look is taken
    // only if the first found none.
    int baseHour = -1;
    if (AmPm(baseHour)) Blanks();
    int h, m = 0, sec = 0, ms = 0, len;
    if (!Number(h, len)) return false;
    if (Separator(fs.TimeSeparator)) {
      if (!Number(m, len)) return false;
      if (Separator(fs.TimeSeparator)) {
        if (!Number(sec, len)) return false;
        // The digits are taken as a count of milliseconds, so ".5" is 5 ms.
        if (Separator(std::string_view(&fs.DecimalSeparator, 1)) && !Number(ms, len)) return false;
      }
    }
    if (baseHour < 0) AmPm(baseHour);
    if (baseHour >= 0) {
      if (h == 0 || h > 12) return false;
      // 12 is the first hour of its half: 12 AM becomes 0 and 12 PM becomes 0 + 12.
      if (h == 12) h = 0;
      h += baseHour;
    }
    Blanks();
    if (h >= 24 || m >= 60 || sec >= 60 || ms >= 1000) return false;
    // The result is a fraction of a day: 06:00 is 21600000 / 86400000 = 0.25.
    v = (h * 3600000.0 + m * 60000.0 + sec * 1000.0 + ms) / 86400000.0;
    return true;
  }

  std::string_view s;
  const TLocaleFormatSettings& fs;
  size_t pos = 0;
};

} // namespace

bool TryStrToDateTime(std::string_view pText, TDateTime& pValue, const TLocaleFormatSettings& pSettings) {
  return TDateScanner(pText, pSettings).DateTime(pValue);
}

// Stricter than TryStrToDateTime: the date separator must occur, and the length must suit the
// formats. pValue is set as soon as the text can be read, so it may be other than 0 although the
// result is false.
bool IsDateTimeText(std::string_view pText, TDateTime& pValue, const TLocaleFormatSettings& pSettings) {
  pValue = 0;
  const std::string& sep = pSettings.DateSeparator;
  if (sep.empty() || FindText(pText, sep) == std::string::npos) return false;
  if (sep != "\\" && pText.find('\\') != std::string_view::npos) return false;
  TDateTime v;
  if (!TryStrToDateTime(pText, v, pSettings)) return false;
  pValue = v;
  const size_t d = Utf16Length(pSettings.ShortDateFormat);
  const size_t l = Utf16Length(pText);
  const bool hasTimeSeparator =
      !pSettings.TimeSeparator.empty() && pText.find(pSettings.TimeSeparator) != std::string_view::npos;
  // A date alone: with "yyyy-mm-dd" 6 to 12 units are accepted. A time separator in the text leads
  // to the longer limit below, even when the time is midnight.
  if (std::trunc(v) == v && !hasTimeSeparator) return d + 2 >= l && l > 5;
  const size_t t = Utf16Length(pSettings.LongTimeFormat);
  // Date and time: with "yyyy-mm-dd" and "hh:nn:ss" this accepts 11 to 21 units.
  return d + t + 3 >= l && l > 10;
}

std::string UnscrambleHexText(std::string_view pHex, uint16_t pKey, const TScrambleConstants& pConstants) {
  auto nibble = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  // Two digits make a byte, and an odd last digit is ignored. From the first pair that is not
  // hexadecimal on, the bytes stay blanks and still pass through the loop below.
  std::string bytes(pHex.size() / 2, ' ');
  for (size_t i = 0; i < bytes.size(); ++i) {
    int hi = nibble(pHex[2 * i]), lo = nibble(pHex[2 * i + 1]);
    if (hi < 0 || lo < 0) break;
    bytes[i] = static_cast<char>((hi << 4) | lo);
  }
  uint32_t key = pKey;
  for (auto& c : bytes) {
    // Kept before c is overwritten: the next key depends on the byte as read, not on the result.
    const auto b = static_cast<unsigned char>(c);
    c = static_cast<char>(b ^ (key >> 8));
    key = ((key + b) * pConstants.C1 + pConstants.C2) & 0xFFFF;
  }
  return bytes;
}

bool WideStrEquals(std::u16string_view pWideText, std::string_view pText) { return Utf16ToUtf8(pWideText) == pText; }

bool WideStrStartsWith(std::u16string_view pWideText, std::string_view pPrefix) {
  return Utf16ToUtf8(pWideText).starts_with(pPrefix);
}

// Integers written in decimal, or hexadecimal after "$" or "0x", blanks around allowed.
bool TryTextToInt64(std::string_view pText, int64_t& pValue, bool& pOverflow) {
  std::string s = Trim(pText);
  // A true result with pOverflow set means a well-formed number that does not fit; pValue is not
  // assigned then. False means it is no number at all.
  pOverflow = false;
  if (s.empty()) return false;
  size_t i = 0;
  bool negative = false;
  if (s[i] == '+' || s[i] == '-') negative = s[i++] == '-';
  int base = 10;
  if (i < s.size() && s[i] == '$') {
    base = 16;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    base = 16;
    i += 2;
  }
  if (i >= s.size()) return false;
  // Up to 2^64 is let through before the overflow is flagged, so one more digit cannot wrap 128
  // bits.
  unsigned __int128 v = 0;
  for (; i < s.size(); ++i) {
    int d;
    char c = s[i];
    if (c >= '0' && c <= '9') d = c - '0';
    else if (base == 16 && c >= 'a' && c <= 'f') d = c - 'a' + 10;
    else if (base == 16 && c >= 'A' && c <= 'F') d = c - 'A' + 10;
    else return false;
    // The digits after an overflow are still checked, so a long number with a letter in it returns
    // false and not an overflow.
    if (pOverflow) continue;
    v = v * static_cast<unsigned>(base) + static_cast<unsigned>(d);
    if (v > (static_cast<unsigned __int128>(1) << 64)) pOverflow = true;
  }
  if (pOverflow) return true;
  if (negative) {
    // The negative side reaches one further than the positive, so -2^63 is accepted.
    if (v > static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max()) + 1) pOverflow = true;
    else pValue = static_cast<int64_t>(-static_cast<__int128>(v));
  } else if (base == 16 && v <= std::numeric_limits<uint64_t>::max()) {
    // Hexadecimal texts fill all 64 bits, as the run-time library reads them.
    pValue = static_cast<int64_t>(static_cast<uint64_t>(v));
  } else if (v > static_cast<unsigned __int128>(std::numeric_limits<int64_t>::max())) {
    pOverflow = true;
  } else {
    pValue = static_cast<int64_t>(v);
  }
  return true;
}


namespace {

// The password of the first URL at or after pFrom: its offset and length; false when none.
bool NextUrlPassword(std::string_view pText, size_t pFrom, size_t& pOffset, size_t& pLength) {
  for (size_t scheme = pText.find("://", pFrom); scheme != std::string_view::npos; scheme = pText.find("://", scheme + 3)) {
    const size_t start = scheme + 3;
    // The part with user and host ends at the first of these characters, so an "@" later in the
    // path or the text is not taken for its end.
    size_t end = start;
    while (end < pText.size() && std::string_view("/?#\"'<> \t\r\n").find(pText[end]) == std::string_view::npos) ++end;
    // The last "@" counts, so a password may contain one itself. The search also covers the text
    // before start; a hit there means this URL has no user part.
    const size_t at = pText.substr(0, end).rfind('@');
    if (at == std::string_view::npos || at < start) continue;
    // The first colon ends the user name; later ones belong to the password. For "u:p@h" at offset
    // 4, at is 7 and colon is 1, which gives offset 6 and length 1.
    const size_t colon = pText.substr(start, at - start).find(':');
    if (colon == std::string_view::npos) continue;
    pOffset = start + colon + 1;
    pLength = at - pOffset;
    return true;
  }
  return false;
}

} // namespace

std::string WithoutUrlPasswords(std::string_view pText) {
  std::string result;
  size_t from = 0;
  size_t offset = 0;
  size_t length = 0;
  while (NextUrlPassword(pText, from, offset, length)) {
    result.append(pText.substr(from, offset - from));
    // Of fixed length, so the size of the password does not show. An empty password gets the mark
    // as well.
    result += "***";
    // Goes on at the "@", behind the scheme just handled, so the same URL is not found twice and
    // the host is copied with the next piece.
    from = offset + length;
  }
  result.append(pText.substr(from));
  return result;
}

bool HoldsUrlPassword(std::string_view pText) {
  size_t offset = 0;
  size_t length = 0;
  // Passes over empty passwords, which WithoutUrlPasswords would still mark, and looks on for one
  // with content.
  for (size_t from = 0; NextUrlPassword(pText, from, offset, length); from = offset + length)
    if (length > 0) return true;
  return false;
}

} // namespace kiv
