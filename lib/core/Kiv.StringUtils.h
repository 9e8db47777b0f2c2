// The program-wide toolbox for text: "{n}" placeholders, splitting and joining, quoting, affixes,
// trimming, replacing, counting, number parsing and the legacy option unscrambler. The matching
// and comparison half of the unit (regular expressions, wildcards, the shared case-insensitive
// comparer) is declared in Kiv.StringUtils.Matching.h, which this header includes.
//
// Texts are UTF-8. Offsets are 0-based byte offsets into the UTF-8 text, std::string::npos
// meaning "not found". Lengths a user sees (widths, maximum lengths, "at least 3 characters")
// count UTF-16 code units, the unit the program's stored data and messages were measured in. A
// "character" argument (char32_t) is one Unicode code point; plain char literals convert to it.
// Bytes that are not valid UTF-8 are kept as they are and only ever equal themselves.
//
// "Ignoring case" below means a locale-independent Unicode simple lower-case mapping per code
// point; the fixed Latin-1 table used by TextsEqual and the comparer is a different, narrower rule.
#pragma once

#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"

#include <bitset>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// Raised where an operation is deliberately not offered (run-time library class).

// ---- UTF-8 and UTF-16 ------------------------------------------------------------------------

// Invalid UTF-8 bytes become U+FFFD; lone surrogates in UTF-16 become U+FFFD.
std::u16string Utf8ToUtf16(std::string_view pText);
std::string Utf16ToUtf8(std::u16string_view pText);
// The UTF-8 form of one code point (U+FFFD for a surrogate or a value above U+10FFFF).
std::string CharToUtf8(char32_t pChar);
// Length of the text in UTF-16 code units (an invalid byte counts as one unit).
size_t Utf16Length(std::string_view pText);
// The same, but no more than pLimit: the text is read only as far as it takes to reach it, so a
// long path is measured against a bound in the time of the bound.
size_t Utf16LengthUpTo(std::string_view pText, size_t pLimit);
// Converts between a UTF-16 index and the byte offset of the same character; an index inside a
// surrogate pair maps to the start of its character, an index past the end to the text's size.
size_t Utf16IndexToUtf8Offset(std::string_view pText, size_t pIndex);
size_t Utf8OffsetToUtf16Index(std::string_view pText, size_t pOffset);
// The code points of the text in order (an invalid byte becomes U+FFFD).
std::u32string Utf8ToCodePoints(std::string_view pText);
// Decodes the character at pOffset (which must be inside the text) and moves pOffset past it.
// An invalid byte gives U+FFFD, moves on by one byte and clears *pValid.
char32_t NextUtf8Char(std::string_view pText, size_t& pOffset, bool* pValid = nullptr) noexcept;

// ---- Case and trimming -----------------------------------------------------------------------

// Every byte below 0x80.
bool IsAscii(std::string_view pText) noexcept;

// Unicode simple case mapping of one code point.
char32_t LowerCaseChar(char32_t pChar) noexcept;
char32_t UpperCaseChar(char32_t pChar) noexcept;
std::string LowerCaseText(std::string_view pText);
std::string UpperCaseText(std::string_view pText);
// Equality, prefix and suffix tests ignoring case.
bool SameText(std::string_view pLeft, std::string_view pRight);
bool TextStartsWith(std::string_view pText, std::string_view pPrefix);
bool TextEndsWith(std::string_view pText, std::string_view pSuffix);
// Offset of the first occurrence of pSubText at or after pOffset ignoring case, or npos; the
// length of the matched bytes (which may differ from pSubText's) goes to pMatchLength. An empty
// pSubText is never found.
size_t FindText(std::string_view pText, std::string_view pSubText, size_t pOffset = 0,
                size_t* pMatchLength = nullptr);

// Removes blanks and control characters (U+0000 to U+0020) at the ends.
std::string Trim(std::string_view pText);
std::string TrimLeft(std::string_view pText);
std::string TrimRight(std::string_view pText);

// ---- Sets of options and characters ----------------------------------------------------------

template <class E>
class TFlagSet {
public:
  constexpr TFlagSet() noexcept = default;
  constexpr TFlagSet(std::initializer_list<E> pFlags) noexcept {
    for (E f : pFlags) Include(f);
  }
  constexpr bool Contains(E f) const noexcept { return (fBits >> static_cast<unsigned>(f)) & 1u; }
  constexpr TFlagSet& Include(E f) noexcept {
    fBits |= 1u << static_cast<unsigned>(f);
    return *this;
  }
  constexpr TFlagSet& Exclude(E f) noexcept {
    fBits &= ~(1u << static_cast<unsigned>(f));
    return *this;
  }
  constexpr bool Empty() const noexcept { return fBits == 0; }
  constexpr uint32_t Bits() const noexcept { return fBits; }
  constexpr bool operator==(const TFlagSet&) const noexcept = default;

private:
  uint32_t fBits = 0;
};

enum class TSplitOption : uint8_t { soKeepQuotes, soTrimItems, soSkipEmpty };
using TSplitOptions = TFlagSet<TSplitOption>;

enum class TReplaceFlag : uint8_t { rfReplaceAll, rfIgnoreCase };
using TReplaceFlags = TFlagSet<TReplaceFlag>;

// A set of the code points U+0000 to U+00FF; larger code points are never members.
class TSysCharSet {
public:
  TSysCharSet() = default;
  TSysCharSet(std::initializer_list<char32_t> pChars) {
    for (char32_t c : pChars) Include(c);
  }
  // Every character of a UTF-8 text.
  static TSysCharSet FromText(std::string_view pChars);
  static TSysCharSet Range(char32_t pFirst, char32_t pLast);

  TSysCharSet& Include(char32_t c) {
    if (c < 256) fBits.set(c);
    return *this;
  }
  TSysCharSet& Exclude(char32_t c) {
    if (c < 256) fBits.reset(c);
    return *this;
  }
  bool Contains(char32_t c) const noexcept { return c < 256 && fBits.test(c); }
  TSysCharSet operator+(const TSysCharSet& o) const {
    TSysCharSet r = *this;
    r.fBits |= o.fBits;
    return r;
  }

private:
  std::bitset<256> fBits;
};

// ---- Placeholder formatting ------------------------------------------------------------------
// The escapes \t, \r, \n, \\ of the pattern (ignoring case) are turned into their characters,
// then "{0}".."{8}" are filled with the arguments. Arguments are inserted as they are: text
// that looks like a placeholder inside an argument is never expanded, and placeholders without
// an argument stay in the output. More than nine arguments raise ENotSupportedException.

std::string FormatPlaceholders(std::string_view pPattern, std::initializer_list<std::string_view> pArgs);
std::string FormatPlaceholders(std::string_view pPattern, const std::vector<std::string>& pArgs);
std::string FormatPlaceholders1(std::string_view pPattern, std::string_view pArg0);
std::string FormatPlaceholders2(std::string_view pPattern, std::string_view pArg0, std::string_view pArg1);
std::string FormatPlaceholders3(std::string_view pPattern, std::string_view pArg0, std::string_view pArg1,
                                std::string_view pArg2);
std::string FormatPlaceholders4(std::string_view pPattern, std::string_view pArg0, std::string_view pArg1,
                                std::string_view pArg2, std::string_view pArg3);
std::string FormatPlaceholderInt(std::string_view pPattern, int64_t pValue);
std::string FormatPlaceholderInt2(std::string_view pPattern, int64_t pValue0, int64_t pValue1);
// "{0}" is the text; "{1}" and "{1:d}" are the number.
std::string FormatTextAndNumber(std::string_view pPattern, std::string_view pText, int64_t pNumber);

// ---- Splitting and joining -------------------------------------------------------------------

// Items of a delimited text in order. A quoted item (doubled quotes standing for one) may hold
// delimiters; without soKeepQuotes its quotes are removed.
std::vector<std::string> ParseDelimitedText(std::string_view pText, char32_t pDelimiter, char32_t pQuote,
                                            TSplitOptions pOptions = {});
// Clears pStrings and appends the items of ParseDelimitedText.
void SplitIntoStrings(std::string_view pText, std::vector<std::string>& pStrings, char32_t pDelimiter,
                      char32_t pQuote, TSplitOptions pOptions = {});

template <class Range>
void AddAllStrings(std::vector<std::string>& pStrings, const Range& pItems) {
  for (const auto& item : pItems) pStrings.emplace_back(item);
}

// Appends the trimmed parts between the separators to pList; a trailing empty part is never
// added, other empty parts only without pSkipEmpty.
void SplitTrimmedInto(std::string_view pText, std::vector<std::string>& pList, std::string_view pSeparator,
                      bool pSkipEmpty);
// The same into an emptied list.
void SplitTrimmed(std::vector<std::string>& pList, std::string_view pText, std::string_view pSeparator,
                  bool pSkipEmpty);

// The separator goes before an item only once the result is not empty.
std::string JoinStrings(const std::vector<std::string>& pStrings, std::string_view pSeparator);
std::string JoinQuoted(const std::vector<std::string>& pStrings, std::string_view pDelimiter,
                       std::string_view pQuote);
std::string JoinWithSeparator(std::string_view pFirst, std::string_view pSecond, std::string_view pSeparator);

// ---- Quoting, prefixes and suffixes ----------------------------------------------------------

std::string EnsureQuoted(std::string_view pText, char32_t pQuote);
std::string Unquote(std::string_view pText, char32_t pQuote);
// At least 3 characters, starting and ending with pQuote ignoring case.
bool IsQuotedWith(std::string_view pText, std::string_view pQuote);
std::string DoubleCharacter(std::string_view pText, char32_t pChar);
std::string IncludeLeadingChar(std::string_view pText, char32_t pChar);
std::string ExcludeLeadingChar(std::string_view pText, char32_t pChar);
std::string IncludeTrailingChar(std::string_view pText, char32_t pChar);
std::string ExcludeTrailingChar(std::string_view pText, char32_t pChar);
std::string IncludeLeadingText(std::string_view pText, std::string_view pPrefix);
std::string ExcludeLeadingText(std::string_view pText, std::string_view pPrefix);
std::string ExcludeAllLeadingText(std::string_view pText, std::string_view pPrefix);
std::string IncludeTrailingText(std::string_view pText, std::string_view pSuffix);
std::string ExcludeTrailingText(std::string_view pText, std::string_view pSuffix);
// Compares exactly, unlike the leading variant.
std::string ExcludeAllTrailingText(std::string_view pText, std::string_view pSuffix);
// Removes access-key ampersands, turns underscores into blanks and drops trailing "...".
std::string StripCaption(std::string_view pCaption);

// ---- Editing ---------------------------------------------------------------------------------

// Every occurrence of pOld, ignoring case, becomes pNew (an empty pOld changes nothing).
void ReplaceAll(std::string& pText, std::string_view pOld, std::string_view pNew);
// Raises EArgumentException when the two lists differ in length.
void ReplacePairs(std::string& pText, const std::vector<std::string>& pOldValues,
                  const std::vector<std::string>& pNewValues);
void ReplaceAllValues(std::string& pText, const std::vector<std::string>& pValues, std::string_view pReplacement);
// Removes pSubText: the first occurrence, or all with rfReplaceAll; ignoring case with rfIgnoreCase.
std::string ReplaceWithFlags(std::string_view pText, std::string_view pSubText, TReplaceFlags pFlags);
// General replacement with the same flags.
std::string StringReplace(std::string_view pText, std::string_view pOld, std::string_view pNew,
                          TReplaceFlags pFlags);
std::string ReplaceChars(std::string_view pText, std::string_view pChars, std::string_view pReplacement);
// Removes or replaces the direction marks, noncharacters and U+0005 that break display and
// file names.
std::string ReplaceInvisibleChars(std::string_view pText, std::string_view pReplacement);
// CR LF, CR and LF become pChar, and a doubled pChar then becomes one (one pass). U+0000 removes
// the line breaks.
std::string ReplaceLineBreaks(std::string_view pText, char32_t pChar);
std::string RemoveBlanks(std::string_view pText);
std::string RemoveChars(std::string_view pText, std::string_view pChars);
std::string TextAfterLast(std::string_view pText, std::string_view pSubText);
// The text before the N-th (overlapping) occurrence; N of 0 or 1 means the first.
std::string CopyUpToNthOccurrence(std::string_view pText, std::string_view pSubText, int pN);
// Cuts the text to pMaxLength UTF-16 units, marking the cut with pMark (a surrogate pair is
// never split, so the result may be one unit shorter).
std::string ShortenText(std::string_view pText, int pMaxLength, bool pFromLeft, char32_t pMark);
// Pads to pWidth UTF-16 units.
std::string PadString(std::string_view pText, int pWidth, bool pLeft, char32_t pChar);
std::string TrimCharSet(std::string_view pText, const TSysCharSet& pChars);
std::string TrimChars(std::string_view pText, std::string_view pChars, bool pLeft, bool pRight,
                      bool pInvert = false);
// pLength characters drawn uniformly from the characters of pAlphabet with the kernel's random
// source, fit for tokens and temporary names. An empty alphabet raises EArgumentException.
std::string RandomString(int pLength, std::string_view pAlphabet);
std::string CharSetToString(const TSysCharSet& pChars);

// ---- Counting --------------------------------------------------------------------------------

size_t CountChar(std::string_view pText, char32_t pChar);
// Non-overlapping occurrences; 0 for an empty pSubText.
size_t CountSubString(std::string_view pText, std::string_view pSubText);
// Offset of the last occurrence (exact), npos when absent.
size_t LastPos(std::string_view pText, std::string_view pSubText);

// ---- Numbers and other conversions -----------------------------------------------------------

// Digits only (ASCII, and the decimal digits of the Basic Multilingual Plane above U+00FF), or
// with pAllowSeparators also the thousands and decimal separators.
bool IsNumber(std::string_view pText, bool pAllowSeparators, const TFormatSettings& pSettings = {});
// The run-time library's float conversion: blanks around, sign, digits, the decimal separator,
// exponent. No thousands separators.
bool TryStrToFloat(std::string_view pText, double& pValue, const TFormatSettings& pSettings = {});
// "1,234.5 MB", "50 %", "12,-": the number and its unit text.
bool TryStrToFloatWithUnit(std::string_view pText, double& pValue, std::string& pUnitText,
                           const TFormatSettings& pSettings = {});
double StrToFloatDefSep(std::string_view pText, double pDefault, char pDecimalSeparator);
// Decimal, or hexadecimal after "$" or "0x"; blanks around allowed; pDefault when not a 32-bit integer.
int StrToIntDef(std::string_view pText, int pDefault);
// The first blank-separated token with a non-zero integer value, else 0.
int ExtractFirstNumber(std::string_view pText);
// The run-time library's date-time parser: a date in the order of ShortDateFormat (two numbers
// mean the current year; two-digit years fall into the 100 years that begin 50 years ago),
// optionally followed by a time with AM/PM; or a time alone.
bool TryStrToDateTime(std::string_view pText, TDateTime& pValue,
                      const TLocaleFormatSettings& pSettings = GetLocaleFormatSettings());
// Whether the text is a date or date-time written in the locale's short form (not a longer text
// that happens to hold one). pValue is the parsed value whenever the text parses.
bool IsDateTimeText(std::string_view pText, TDateTime& pValue,
                    const TLocaleFormatSettings& pSettings = GetLocaleFormatSettings());

// The two multiplier constants of the legacy scrambling.
struct TScrambleConstants {
  uint16_t C1 = 0;
  uint16_t C2 = 0;
};
// Reads an option value stored by the legacy XOR scrambling: hex-decoded bytes, each XORed with
// the high byte of a running key. The result is raw bytes (not necessarily UTF-8). An invalid
// hex digit ends the decoding; the rest of the bytes are blanks before unscrambling.
std::string UnscrambleHexText(std::string_view pHex, uint16_t pKey, const TScrambleConstants& pConstants);

bool WideStrEquals(std::u16string_view pWideText, std::string_view pText);
bool WideStrStartsWith(std::u16string_view pWideText, std::string_view pPrefix);

// A 64-bit integer in decimal, or hexadecimal after "$" or "0x" (filling all 64 bits), blanks
// around allowed. False for malformed text; true with pOverflow set when it does not fit.
bool TryTextToInt64(std::string_view pText, int64_t& pValue, bool& pOverflow);

// The text with the password of every URL in it ("smb://bob:secret@host") written as "***"; the
// rest, the user name too, as it was.
std::string WithoutUrlPasswords(std::string_view pText);
// Whether a URL in pText carries a password.
bool HoldsUrlPassword(std::string_view pText);

} // namespace kiv

#include "lib/core/Kiv.StringUtils.Matching.h"
