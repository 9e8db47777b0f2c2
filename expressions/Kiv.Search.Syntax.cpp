/*
 * Turns the property, value and operator texts of a search query into filter expressions. The
 * Register methods put callbacks, conjunction functions and operators on a lexer grammar. When a
 * callback is run it picks a column, reads the value as a pattern, number, date span or attribute
 * set, and builds the condition from that. An empty value gives a null expression, which the two
 * join functions treat as neutral, so a half-typed term drops out of the query. An unreadable date
 * is the exception: it throws. The class keeps no state in these methods, but name and file type
 * conditions consult global options and services at the moment they are built.
 */
#include "expressions/Kiv.Search.Syntax.h"

#include "lib/core/Kiv.DateTime.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "expressions/Kiv.Expressions.Content.h"
#include "expressions/Kiv.Expressions.Helper.h"
#include "expressions/Kiv.Expressions.MetaData.h"
#include "expressions/Kiv.Expressions.Strings.h"
#include "expressions/Kiv.Search.Parser.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/settings/Kiv.GlobalOptions.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.StringUtils.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>
#include <unicode/ustring.h>

#include <cmath>
#include <limits>

namespace kiv {

namespace {

using S = TStringOperator;
using V = TViewType;

TShellColumnId SyntaxViewColumn(TViewType pViewType) { return TViewTypeHelper::ToMetaData(pViewType); }

bool Contains(std::string_view pText, std::string_view pPart) { return pText.find(pPart) != std::string_view::npos; }

bool HasPathDelimiter(std::string_view pText) { return Contains(pText, "\\") || Contains(pText, "/"); }

// A regular expression escapes the delimiter it means: «\/» or «\\».
bool ContainsEscapedPathDelimiter(std::string_view pText) { return ContainsPathDelimiter(pText); }

// Three characters are the minimum, so a lone quote or an empty pair of quotes is not quoted text.
// Callers that cut off both quotes are therefore left with at least one character.
bool IsQuoted(std::string_view pText) {
  return pText.size() >= 3 && pText.front() == '"' && pText.back() == '"';
}

// Empty parts are dropped, so "a;;b" gives two parts and a text of nothing but delimiters gives
// none. Callers that check for exactly two parts rely on this: "-5" split at the dash is the
// single part "5", not a range.
std::vector<std::string> SyntaxSplitTrimmed(std::string_view pText, char pDelimiter) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    size_t end = pText.find(pDelimiter, start);
    std::string part = Trim(pText.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (!part.empty()) parts.push_back(std::move(part));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

// Null is the neutral element, so loops can start from a null result and add to it. It also serves
// as the function behind the OR conjunction, where a side without a condition leaves the other
// side as it is.
Ref<IExpression> OrJoin(const Ref<IExpression>& pLeft, const Ref<IExpression>& pRight) {
  if (!pLeft) return pRight;
  if (!pRight) return pLeft;
  return pLeft->OrWith(pRight);
}

// Null is neutral here too: a missing side does not void the other one. It joins the two bounds of
// a numeric range and also serves as the AND conjunction.
Ref<IExpression> SyntaxAndJoin(const Ref<IExpression>& pLeft, const Ref<IExpression>& pRight) {
  if (!pLeft) return pRight;
  if (!pRight) return pLeft;
  return pLeft->AndWith(pRight);
}

template <class T, class... A>
Ref<IExpression> Expr(A&&... pArgs) {
  // The temporary that Make returns lives until the end of this full expression, so the object is
  // still held while the interface reference is built from the raw pointer.
  return Ref<IExpression>(Make<T>(std::forward<A>(pArgs)...).Get());
}

Ref<IExpression> StringCondition(const std::string& pValue, TStringOperator pOperator, const TShellColumnId& pColumn,
                                 bool pWholeWordOnly = false) {
  return Expr<TStringExpression>(
      TStringExpressionParameters::Create(pValue, pOperator, pColumn, false, pWholeWordOnly, false));
}

// Read anew for each name condition, so a changed option applies to the next one built. Missing
// options, an empty value or an exception while reading count as off, so a settings problem never
// stops a search.
bool MatchNormalizedText() {
  try {
    Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance();
    if (!options) return false;
    TValue value = options->GetProperty("MatchNormalizedText", false);
    return !value.IsEmpty() && value.AsBoolean();
  } catch (const std::exception&) {
    return false;
  }
}

// Null when no provider is registered. FileTypeCondition then knows no group captions and reads
// its items as extensions.
Ref<IFileTypeGroups> CurrentFileTypeGroups() {
  Ref<IFileTypeGroupsProvider> provider;
  if (TKivGlobalContainer::TryResolve<IFileTypeGroupsProvider>(provider) && provider)
    return provider->CurrentFileTypeGroups();
  return nullptr;
}

bool IsGroupCaption(const Ref<IFileTypeGroups>& pGroups, const std::string& pItem) {
  if (!pGroups) return false;
  for (const auto& group : pGroups->GetEnumerator())
    if (group && SameText(group->GetCaption(), pItem)) return true;
  return false;
}

// These two stand for the open ends of a span: "<" and "<=" start at the first, ">" and ">=" end
// at the second, which reaches to the last millisecond of the year 9999.
TDateTime MinimumDate() { return EncodeDate(100, 1, 1); }
TDateTime MaximumDate() { return EncodeDateTime(9999, 12, 31, 23, 59, 59, 999); }

// A TDateTime counts in days, so a second is 1/86400 of one.
constexpr double kSecond = 1.0 / 86400.0;
constexpr double kMilliSecond = kSecond / 1000.0;

// Milliseconds are not looked at. Midnight cannot be told from a date without a time, so a value
// with the time 00:00 stands for the whole day.
bool HasTimeOfDay(TDateTime pValue) {
  TDateTimeParts parts = DecodeDateTime(pValue);
  return parts.Hour != 0 || parts.Minute != 0 || parts.Second != 0;
}

// The last moment a date or a date with time stands for; the bounds are inclusive.
TDateTime EndOfUnit(TDateTime pValue) {
  // A time covers 60 seconds from its own moment: 14:30 ends at 14:30:59.999. A plain date ends at
  // 23:59:59.999 of the same day. The millisecond is taken off because the next unit starts
  // exactly there.
  return HasTimeOfDay(pValue) ? pValue + 60 * kSecond - kMilliSecond : std::floor(pValue) + 1.0 - kMilliSecond;
}

bool ReadDate(std::string_view pText, TDateTime& pValue) { return TryStrToDateTime(Trim(pText), pValue); }

// The value is discarded when reading fails, so whatever the failed call may have left in it does
// not leak out.
TDateTime DateOrZero(std::string_view pText) {
  TDateTime value = 0;
  return ReadDate(pText, value) ? value : 0;
}

} // namespace

// ---- Helpers ---------------------------------------------------------------------------------

TStringOperator TDSMParserSyntax::StringOperatorFromText(const std::string& pOperator) {
  // Matching is by exact spelling. "=" and the comparison signs such as "<" have no meaning of
  // their own for text and end up as Matches.
  if (pOperator == "~") return S::MatchesRegEx;
  if (pOperator == "!~") return S::NotMatchesRegEx;
  if (pOperator == "!=") return S::NotMatches;
  return S::Matches;
}

// Wraps a value so that it matches anywhere in the text: "abc" becomes "*abc*", or ".*abc.*" for a
// regular expression. Without pForce a value that already holds a star is returned untouched,
// because the user has placed the wildcards. With pForce "a*b" becomes "*a*b*".
std::string TDSMParserSyntax::MakeContainsPattern(const std::string& pValue, TStringOperator pOperator, bool pForce) {
  if (!pForce && Contains(pValue, "*")) return pValue;
  std::string result = pValue;
  // The star goes in before the dots are looked at. From here on the string is not empty, so front
  // and back are defined even for an empty value.
  if (result.empty() || result.front() != '*') result.insert(0, "*");
  if (IsRegExStringOperator(pOperator)) {
    if (result.front() != '.') result.insert(0, ".");
    if (result.back() != '.') result += '.';
  }
  // The closing star must come after the dot step, so that for a regular expression the end reads
  // ".*" and not "*.".
  if (result.back() != '*') result += '*';
  return result;
}

// Decomposes the text into base letters and combining marks, drops the marks and converts back to
// UTF-8, so a precomposed "é" becomes "e". Any ICU failure, such as malformed UTF-8, returns the
// input unchanged, so the search still runs on what was typed.
std::string TDSMParserSyntax::NormalizeText(const std::string& pValue) {
  UErrorCode status = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&status);
  if (U_FAILURE(status)) return pValue;
  // UTF-8 never needs more UTF-16 units than it has bytes, so the byte count plus a terminator is
  // enough and this conversion cannot overflow.
  std::u16string source(pValue.size() + 1, u'\0');
  int32_t sourceLength = 0;
  u_strFromUTF8(reinterpret_cast<UChar*>(source.data()), static_cast<int32_t>(source.size()), &sourceLength,
                pValue.data(), static_cast<int32_t>(pValue.size()), &status);
  if (U_FAILURE(status)) return pValue;
  source.resize(static_cast<size_t>(sourceLength));
  // Text already decomposed is taken as it is.
  if (unorm2_isNormalized(nfd, reinterpret_cast<const UChar*>(source.data()), sourceLength, &status) ||
      U_FAILURE(status))
    return pValue;
  // Three units for each source unit is a first guess, not a limit; a few characters decompose
  // into more. The overflow branch handles those.
  std::u16string decomposed(source.size() * 3 + 1, u'\0');
  int32_t length = unorm2_normalize(nfd, reinterpret_cast<const UChar*>(source.data()), sourceLength,
                                    reinterpret_cast<UChar*>(decomposed.data()),
                                    static_cast<int32_t>(decomposed.size()), &status);
  if (status == U_BUFFER_OVERFLOW_ERROR) {
    // ICU functions return at once when they are handed a failed status, so it has to be reset
    // before the second try. The first call has already reported the length needed.
    status = U_ZERO_ERROR;
    decomposed.assign(static_cast<size_t>(length) + 1, u'\0');
    length = unorm2_normalize(nfd, reinterpret_cast<const UChar*>(source.data()), sourceLength,
                              reinterpret_cast<UChar*>(decomposed.data()), static_cast<int32_t>(decomposed.size()),
                              &status);
  }
  if (U_FAILURE(status)) return pValue;
  std::u16string kept;
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    // Reads a whole code point and advances i past it, by two units for a surrogate pair. That is
    // why the loop header has no increment and why the code point is appended again as one or two
    // units.
    U16_NEXT(decomposed.data(), i, length, c);
    int8_t type = u_charType(c);
    if (type == U_NON_SPACING_MARK || type == U_COMBINING_SPACING_MARK) continue;
    UChar units[2];
    int32_t n = 0;
    U16_APPEND_UNSAFE(units, n, c);
    kept.append(reinterpret_cast<const char16_t*>(units), static_cast<size_t>(n));
  }
  // One UTF-16 unit takes at most three bytes of UTF-8, and a surrogate pair takes four for its
  // two units, so three bytes a unit always suffice.
  std::string result(kept.size() * 3 + 1, '\0');
  int32_t resultLength = 0;
  u_strToUTF8(result.data(), static_cast<int32_t>(result.size()), &resultLength,
              reinterpret_cast<const UChar*>(kept.data()), static_cast<int32_t>(kept.size()), &status);
  if (U_FAILURE(status)) return pValue;
  result.resize(static_cast<size_t>(resultLength));
  return result;
}

// Marks are stripped first when the option asks for it. A regular expression then stays one
// condition, since a semicolon may belong to its pattern. Other values are split at semicolons,
// and the conditions of the parts are joined with OR. The result is null for an empty value and
// for one made only of semicolons and blanks.
Ref<IExpression> TDSMParserSyntax::GetNameExpression(const std::string& pValue, TStringOperator pOperator,
                                                     const TShellColumnId& pColumn) {
  if (pValue.empty()) return nullptr;
  std::string value = MatchNormalizedText() ? NormalizeText(pValue) : pValue;
  if (IsRegExStringOperator(pOperator)) {
    TShellColumnId column = ContainsEscapedPathDelimiter(value) ? SyntaxViewColumn(V::vt_FullPath) : pColumn;
    return StringCondition(value, pOperator, column);
  }
  Ref<IExpression> result;
  for (std::string part : SyntaxSplitTrimmed(value, ';')) {
    // The column is chosen for each part on its own: in "docs\a;b" the first part is compared with
    // the display path and the second with the column passed in.
    TShellColumnId column = HasPathDelimiter(part) ? SyntaxViewColumn(V::vt_DisplayPath) : pColumn;
    bool exact = false;
    if (IsQuoted(part)) {
      part = part.substr(1, part.size() - 2);
      // Quotes mean an exact match only on the name column. A quoted part with a path delimiter
      // loses its quotes here but is still wrapped in stars below.
      exact = column == SyntaxViewColumn(V::vt_Name);
    }
    // Three cases: abc becomes "*abc*"; "abc" in quotes stays abc and is passed on as whole-word;
    // "a*c" in quotes has to be forced to "*a*c*", because MakeContainsPattern would otherwise
    // leave a value with a star alone.
    if (!exact)
      part = MakeContainsPattern(part, pOperator, false);
    else if (Contains(part, "?") || Contains(part, "*"))
      part = MakeContainsPattern(part, pOperator, true);
    result = OrJoin(result, StringCondition(part, pOperator, column, exact));
  }
  return result;
}

// A value with a path delimiter is compared with the full path, one without it with the name of a
// parent folder: "c:\docs" becomes "*c:\docs*" on the path, "docs" becomes "*docs*" on the folder
// name. Adding stars and dots first does not affect that choice, since neither is a delimiter.
Ref<IExpression> TDSMParserSyntax::GetPathExpression(const std::string& pValue, TStringOperator pOperator) {
  if (pValue.empty()) return nullptr;
  std::string value = MakeContainsPattern(pValue, pOperator, false);
  bool regEx = IsRegExStringOperator(pOperator);
  if ((!regEx && HasPathDelimiter(value)) || (regEx && ContainsEscapedPathDelimiter(value)))
    return StringCondition(value, pOperator, SyntaxViewColumn(V::vt_FullPath));
  return Expr<TParentFolderNameExpression>(value, pOperator, true, false);
}

namespace {
// A value with "-" as a range of two date texts, by the locale's separator: with "-" as the date
// separator two dashes are one date and five are two dates split at the third dash; otherwise the
// value splits at "-" into exactly two trimmed parts. pOneDate tells a single date.
bool SplitDateRange(const std::string& pValue, std::string& pFirst, std::string& pSecond, bool& pOneDate) {
  // Both outputs start as the whole value. For a single date the "=" branch of ValueToTimespan
  // reads first and second alike, so they must be filled even when the result is false.
  pFirst = pSecond = pValue;
  pOneDate = !Contains(pValue, "-");
  if (pOneDate) return false;
  if (GetLocaleFormatSettings().DateSeparator == "-") {
    size_t dashes = CountChar(pValue, U'-');
    if (dashes == 2) {
      pOneDate = true;
      return false;
    }
    if (dashes != 5) return false;
    // Finds the third dash by resuming one past the previous hit. In "2020-01-01-2020-02-01" the
    // dashes stand at 4, 7 and 10, so the cut at 10 leaves "2020-01-01" and "2020-02-01". Blanks
    // around the middle dash do no harm, since ReadDate trims.
    size_t third = 0;
    for (int i = 0; i < 3; ++i) third = pValue.find('-', i == 0 ? 0 : third + 1);
    pFirst = pValue.substr(0, third);
    pSecond = pValue.substr(third + 1);
    return true;
  }
  std::vector<std::string> parts = SyntaxSplitTrimmed(pValue, '-');
  if (parts.size() != 2) return false;
  pFirst = parts[0];
  pSecond = parts[1];
  return true;
}
// Whether ValueToTimespan reads the value: one date (with its time), a range of two dates, or a
// file time in numbers.
bool ReadsAsDates(const std::string& pValue) {
  // The gate in front of ValueToTimespan in the date properties. The single date is tried first,
  // so a dash that is part of a date is not taken for a range. A range counts only when both ends
  // can be read.
  TDateTime date = 0;
  if (ReadDate(pValue, date)) return true;
  int64_t raw = 0;
  bool overflow = false;
  if (TryTextToInt64(pValue, raw, overflow)) return !overflow && raw > 0;
  std::string first, second;
  bool oneDate = false;
  return SplitDateRange(pValue, first, second, oneDate) && ReadDate(first, date) && ReadDate(second, date);
}
} // namespace

// Gives the span that the operator and value describe, with both bounds inclusive. An operator
// that is no comparison leaves the preset "<" in place. Exclusive comparisons are expressed by
// moving the bound to the neighbouring moment, a millisecond before or a whole unit after.
TTimespan TDSMParserSyntax::ValueToTimespan(const std::string& pValue, const std::string& pOperator) {
  TOperator comparison = TOperator::Smaller;
  NumericOperatorFromString(pOperator, comparison);
  int64_t raw = 0;
  bool overflow = false;
  if (!TryTextToInt64(pValue, raw, overflow) || overflow) raw = 0;
  TDateTime rawDate = 0;
  try {
    if (raw > 0) rawDate = TKivFileTime::FromUInt64(static_cast<uint64_t>(raw)).ToLocalDateTime();
  } catch (const std::exception&) {
    rawDate = 0;
  }
  TDateTime start = rawDate, end = rawDate;
  // A year, a month or "this week" arrives as a range of two dates: a comparison takes the end of
  // the range it reaches across ("<2006" is before the year's first day, ">2006" after its last).
  auto readBound = [&](bool pLast, TDateTime& pDate) {
    if (ReadDate(pValue, pDate)) return true;
    std::string first, second;
    bool oneDate = false;
    return SplitDateRange(pValue, first, second, oneDate) && ReadDate(pLast ? second : first, pDate);
  };
  try {
    TDateTime date = 0;
    switch (comparison) {
    case TOperator::Smaller:
    case TOperator::SmallerOrEqual:
      start = MinimumDate();
      // With 2006 given as 1 January to 31 December, "<" reads the first date and ends at 31
      // December 2005, 23:59:59.999, while "<=" reads the last date and ends with 31 December
      // 2006.
      end = readBound(comparison == TOperator::SmallerOrEqual, date) ? date : MinimumDate();
      end = comparison == TOperator::SmallerOrEqual ? EndOfUnit(end) : end - kMilliSecond;
      break;
    case TOperator::Larger:
    case TOperator::LargerOrEqual:
      // The mirror case: ">" reads the last date and starts where its unit is over, so 31 December
      // 2006 gives 1 January 2007 and 14:30 gives 14:31. ">=" starts at the first date itself,
      // which belongs to the result.
      if (readBound(comparison == TOperator::Larger, date))
        start = comparison == TOperator::Larger ? (HasTimeOfDay(date) ? date + 60 * kSecond : std::floor(date) + 1.0)
                                                : date;
      else
        start = MaximumDate() - 1.0;
      end = MaximumDate();
      break;
    case TOperator::Equal:
    case TOperator::NotEqual: {
      // "!=" is the range of "=", negated by the condition.
      std::string first, second;
      bool oneDate = false;
      const bool twoDates = SplitDateRange(pValue, first, second, oneDate);
      if (oneDate || twoDates) {
        // For one date both texts are the same, so the span is that day, or the minute from its
        // time. For two dates the whole last day or minute is included.
        start = DateOrZero(first);
        end = EndOfUnit(DateOrZero(second));
      }
      break;
    }
    }
  } catch (const std::exception&) {
    start = end = rawDate;
  }
  return TTimespan::Create(start, end);
}

// ---- Registrations ---------------------------------------------------------------------------

void TDSMParserSyntax::RegisterNameProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                            bool pMakeDefault) {
  pGrammar->GetProperties()->AddProperty(
      pIdentifier,
      [](const std::string&, const std::string& pValue, const std::string& pOperator) {
        return GetNameExpression(pValue, StringOperatorFromText(pOperator), SyntaxViewColumn(V::vt_Name));
      },
      "", pMakeDefault);
}

void TDSMParserSyntax::RegisterPathProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                            bool pMakeDefault) {
  pGrammar->GetProperties()->AddProperty(
      pIdentifier,
      [](const std::string&, const std::string& pValue, const std::string& pOperator) {
        return GetPathExpression(pValue, StringOperatorFromText(pOperator));
      },
      " ", pMakeDefault);
}

namespace {

// Serves both the extension and the group property, so either one accepts extensions and group
// captions mixed in a list. "!=" is the only operator that negates; any other one means equality.
Ref<IExpression> FileTypeCondition(const std::string& pValue, const std::string& pOperator) {
  if (pValue.empty()) return nullptr;
  std::vector<std::string> items =
      ParseDelimitedText(pValue, U';', U'"', TSplitOptions{TSplitOption::soTrimItems, TSplitOption::soSkipEmpty});
  Ref<IFileTypeGroups> groups = items.empty() ? nullptr : CurrentFileTypeGroups();
  Ref<IExpression> result;
  TStringOperator op = pOperator == "!=" ? S::NotEquals : S::Equals;
  for (std::string item : items) {
    item = Trim(item);
    // Must come before the test of the first character below, which is undefined on an empty
    // string.
    if (item.empty()) continue;
    // Captions are checked first, or a group name would be turned into an extension. Of the rest,
    // "jpg" becomes ".jpg", while ".jpg" and "*.jpg" stay as typed.
    if (!IsGroupCaption(groups, item) && item.rfind("*.", 0) != 0 && item.front() != '.') item.insert(0, ".");
    result = OrJoin(result, Expr<TFileTypeGroupExpression>(item, op, false));
  }
  return result;
}

} // namespace

void TDSMParserSyntax::RegisterExtensionProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                                 bool pMakeDefault) {
  pGrammar->GetProperties()->AddProperty(
      pIdentifier,
      [](const std::string&, const std::string& pValue, const std::string& pOperator) {
        return FileTypeCondition(pValue, pOperator);
      },
      "", pMakeDefault);
}

void TDSMParserSyntax::RegisterGroupProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                             bool pMakeDefault) {
  pGrammar->GetProperties()->AddProperty(
      pIdentifier,
      [](const std::string&, const std::string& pValue, const std::string& pOperator) {
        return FileTypeCondition(pValue, pOperator);
      },
      " ", pMakeDefault);
}

// Unlike names, content values get no stars: Contains already finds the text anywhere. Quotes ask
// for whole words instead, so "cat" in quotes searches for cat with the WholeWord option. For a
// regular expression the value is passed on unchanged, and quotes in it are part of the pattern.
void TDSMParserSyntax::RegisterContentProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                               bool pMakeDefault) {
  pGrammar->GetProperties()->AddProperty(
      pIdentifier,
      [](const std::string&, const std::string& pValue, const std::string& pOperator) -> Ref<IExpression> {
        if (pValue.empty()) return nullptr;
        TStringOperator op = StringOperatorFromText(pOperator);
        TStringOperatorOptions options;
        std::string value = pValue;
        if (!IsRegExStringOperator(op)) {
          op = pOperator == "!=" ? S::NotContains : S::Contains;
          if (IsQuoted(value)) {
            value = value.substr(1, value.size() - 2);
            options.Include(TStringOperatorOption::WholeWord);
          }
        }
        return Expr<TFileContentExpression>(TStringExpressionParameters::CreateForFileContent(value, op, options, false));
      },
      "", pMakeDefault);
}

void TDSMParserSyntax::RegisterAttributesProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                                  bool pMakeDefault) {
  pGrammar->GetProperties()->AddProperty(
      pIdentifier,
      [](const std::string&, const std::string& pValue, const std::string& pOperator) -> Ref<IExpression> {
        if (pValue.empty()) return nullptr;
        // Blanks between the letters are dropped before parsing, so "r h" is read as "rh".
        std::string letters;
        for (char c : pValue)
          if (c != ' ') letters += c;
        TAttributes attributes;
        try {
          attributes = TAttributesHelper::FromString(letters);
        } catch (const EConvertError&) {
          // No item carries bit 31.
          attributes = TAttributes(0x80000000u);
        }
        return Expr<TAttributeExpression>(attributes, pOperator == "!=");
      },
      " ", pMakeDefault);
}

void TDSMParserSyntax::RegisterSizeProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                            bool pMakeDefault) {
  RegisterNumericProperty(pGrammar, pIdentifier, pMakeDefault, SyntaxViewColumn(V::vt_Size));
}

void TDSMParserSyntax::RegisterAllocatedProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                                 bool pMakeDefault) {
  RegisterNumericProperty(pGrammar, pIdentifier, pMakeDefault, SyntaxViewColumn(V::vt_Allocated));
}

// Shared by the size properties, which differ only in the column. The column is captured by value,
// because the callback must not depend on the caller's reference after this method has returned.
void TDSMParserSyntax::RegisterNumericProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                               bool pMakeDefault, const TShellColumnId& pColumn) {
  // Each call stands alone: an operator that is no comparison ("~") gives "<", as in a first call.
  pGrammar->GetProperties()->AddProperty(
      pIdentifier,
      [pColumn](const std::string&, const std::string& pValue, const std::string& pOperator) -> Ref<IExpression> {
        if (pValue.empty()) return nullptr;
        TOperator comparison = TOperator::Smaller;
        NumericOperatorFromString(pOperator, comparison);
        // Only "=" knows ranges: "10-20" becomes at least 10 and at most 20, both included. With
        // another operator, or when the dash does not separate exactly two parts, the text is read
        // as one value below.
        if (comparison == TOperator::Equal && Contains(pValue, "-")) {
          std::vector<std::string> parts = SyntaxSplitTrimmed(pValue, '-');
          if (parts.size() == 2) {
            try {
              int64_t low = StrToSizeWithUnit(parts[0], false);
              int64_t high = StrToSizeWithUnit(parts[1], false);
              return SyntaxAndJoin(Expr<TNumericExpression>(pColumn, TOperator::LargerOrEqual, low, false),
                             Expr<TNumericExpression>(pColumn, TOperator::SmallerOrEqual, high, false));
            } catch (const EConvertError&) {
              // Read as one value below, which matches nothing.
            }
          }
        }
        int64_t size = 0;
        try {
          size = StrToSizeWithUnit(pValue, true);
        } catch (const EConvertError&) {
          // Second try as a plain integer. If that fails too, ">" gets the greatest 64-bit value
          // and "<" the least, so the comparison asks for a number beyond the range and finds
          // nothing.
          bool overflow = false;
          if (!TryTextToInt64(pValue, size, overflow) || overflow)
            size = comparison == TOperator::Larger || comparison == TOperator::LargerOrEqual
                       ? std::numeric_limits<int64_t>::max()
                       : std::numeric_limits<int64_t>::min();
        }
        return Expr<TNumericExpression>(pColumn, comparison, size, false);
      },
      " ", pMakeDefault);
}

void TDSMParserSyntax::RegisterAccessedProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                                bool pMakeDefault) {
  RegisterDateProperty(pGrammar, pIdentifier, pMakeDefault, SyntaxViewColumn(V::vt_LastAccess));
}

void TDSMParserSyntax::RegisterCreatedProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                               bool pMakeDefault) {
  RegisterDateProperty(pGrammar, pIdentifier, pMakeDefault, SyntaxViewColumn(V::vt_CreationDate));
}

void TDSMParserSyntax::RegisterModifiedProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                                bool pMakeDefault) {
  RegisterDateProperty(pGrammar, pIdentifier, pMakeDefault, SyntaxViewColumn(V::vt_LastChange));
}

void TDSMParserSyntax::RegisterDateTakenProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                                 bool pMakeDefault) {
  RegisterDateProperty(pGrammar, pIdentifier, pMakeDefault, TShellColumns::Photo_DateTaken());
}

// Shared by the date properties. The order matters: words and years are first rewritten as date
// texts, that text is checked, and only then is it made into a span. The error message quotes the
// value as typed, not the rewritten text, so the user recognises it.
void TDSMParserSyntax::RegisterDateProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                            bool pMakeDefault, const TShellColumnId& pColumn) {
  pGrammar->GetProperties()->AddProperty(
      pIdentifier,
      [pColumn](const std::string&, const std::string& pValue, const std::string& pOperator) -> Ref<IExpression> {
        if (pValue.empty()) return nullptr;
        // A year, a month, a word like "yesterday" or an ISO date become the locale's date texts.
        const std::string text = TExpressionParser::TryParseDateText(pValue).value_or(pValue);
        // A date that cannot be read would match nothing without a word; the query is refused instead.
        if (!ReadsAsDates(text))
          throw EInvalidArgumentValue(FormatPlaceholders1(LoadResString("\"{0}\" is not a date"), pValue));
        // ValueToTimespan returns the same span for "!=" as for "=", so the negation has to be
        // passed on here or it would be lost.
        return Expr<TTimespanExpression>(ValueToTimespan(text, pOperator), pColumn, pOperator == "!=");
      },
      " ,", pMakeDefault);
}

void TDSMParserSyntax::RegisterOwnerProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                             bool pMakeDefault) {
  RegisterStringProperties(pGrammar, pIdentifier, pMakeDefault, {SyntaxViewColumn(V::vt_Owner)});
}

// Two columns are searched, the office author and the owner, and their conditions are joined with
// OR, so a file without an author can still be found by its owner.
void TDSMParserSyntax::RegisterCreatorProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                               bool pMakeDefault) {
  RegisterStringProperties(pGrammar, pIdentifier, pMakeDefault,
                           {SyntaxViewColumn(V::vt_OfficeAuthor), SyntaxViewColumn(V::vt_Owner)});
}

void TDSMParserSyntax::RegisterKeyWordsProperty(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                                bool pMakeDefault) {
  RegisterStringProperties(pGrammar, pIdentifier, pMakeDefault, {TShellColumns::Keywords()});
}

// The columns are copied into the callback, so the caller may pass a temporary list. Each part of
// the value is paired with each column: "a;b" on two columns gives four conditions.
void TDSMParserSyntax::RegisterStringProperties(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier,
                                                bool pMakeDefault, const std::vector<TShellColumnId>& pColumns) {
  pGrammar->GetProperties()->AddProperty(
      pIdentifier,
      [pColumns](const std::string&, const std::string& pValue, const std::string& pOperator) -> Ref<IExpression> {
        TStringOperator op = pOperator == "!=" ? S::NotContains : StringOperatorFromText(pOperator);
        Ref<IExpression> result;
        for (const std::string& part : SyntaxSplitTrimmed(pValue, ';')) {
          // A value with a wildcard is forced, so "a*c" becomes "*a*c*". Without the force it
          // would be left as typed and would no longer match in the middle of a text.
          std::string pattern = MakeContainsPattern(part, op, Contains(part, "?") || Contains(part, "*"));
          for (const auto& column : pColumns) result = OrJoin(result, StringCondition(pattern, op, column));
        }
        return result;
      },
      " ,", pMakeDefault);
}

// One callback serves the metadata columns: the property name it receives tells which one. The
// trailing colon is removed before the name is parsed, and a name that gives no column yields no
// condition. Regular expressions are not offered here; operators other than "!=" mean Contains.
void TDSMParserSyntax::RegisterMetaDataProperties(const Ref<ILexerGrammar>& pGrammar) {
  Ref<IProperties> properties = pGrammar->GetProperties();
  properties->SetSupportMetaData(true);
  properties->AddProperty(
      "mdata:",
      [](const std::string& pProperty, const std::string& pValue, const std::string& pOperator) -> Ref<IExpression> {
        if (pValue.empty()) return nullptr;
        std::string_view name = pProperty;
        if (!name.empty() && name.back() == ':') name.remove_suffix(1);
        TMetaData column;
        if (!TMetaDataHelperEx::TryParse(name, column)) return nullptr;
        return StringCondition(pValue, pOperator == "!=" ? S::NotContains : S::Contains, column);
      },
      "", false);
}

// SyntaxAndJoin is registered directly, so its handling of null applies to whole queries: if one
// side yields no expression, the other side alone is the result.
void TDSMParserSyntax::RegisterANDConjunction(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier) {
  pGrammar->GetConjunctions()->AddConjunction(pIdentifier, SyntaxAndJoin, true);
}

void TDSMParserSyntax::RegisterORConjunction(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier) {
  pGrammar->GetConjunctions()->AddConjunction(pIdentifier, OrJoin, false);
}

void TDSMParserSyntax::RegisterEqualsOperator(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier) {
  pGrammar->GetOperators()->AddOperator(pIdentifier, "", true);
}

// The callbacks above recognise negation by the literal text "!=", so that is the text that has to
// reach them for this operator.
void TDSMParserSyntax::RegisterNotEqualsOperator(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier) {
  pGrammar->GetOperators()->AddOperator(pIdentifier, "", false);
}

// The numeric and date callbacks interpret the comparison signs through NumericOperatorFromString.
// The name, path and string callbacks do not know them and treat them as a plain match.
void TDSMParserSyntax::RegisterLargerOperator(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier) {
  pGrammar->GetOperators()->AddOperator(pIdentifier, "", false);
}

void TDSMParserSyntax::RegisterLargerOrEqualOperator(const Ref<ILexerGrammar>& pGrammar,
                                                     const std::string& pIdentifier) {
  pGrammar->GetOperators()->AddOperator(pIdentifier, "", false);
}

void TDSMParserSyntax::RegisterSmallerOperator(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier) {
  pGrammar->GetOperators()->AddOperator(pIdentifier, "", false);
}

void TDSMParserSyntax::RegisterSmallerOrEqualOperator(const Ref<ILexerGrammar>& pGrammar,
                                                      const std::string& pIdentifier) {
  pGrammar->GetOperators()->AddOperator(pIdentifier, "", false);
}

// StringOperatorFromText knows the regular expression operators only as "~" and "!~"; under
// another spelling the value would be matched as an ordinary wildcard text.
void TDSMParserSyntax::RegisterRegExOperator(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier) {
  pGrammar->GetOperators()->AddOperator(pIdentifier, " ,()", false);
}

void TDSMParserSyntax::RegisterNotRegExOperator(const Ref<ILexerGrammar>& pGrammar, const std::string& pIdentifier) {
  pGrammar->GetOperators()->AddOperator(pIdentifier, " ,()", false);
}

} // namespace kiv
