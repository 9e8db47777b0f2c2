/*
 * Decides text conditions on an item's columns and renders the same conditions as display text,
 * search queries and JSON filters. The constructor and ReadProperties both run PrepareForMatching,
 * which derives the comparison value, the path flag and the whole-word expression that matching
 * then reads. Matches combines the stored operator with the negation flag, lets Evaluate compare
 * the column's text or a pattern, and on failure asks ShouldNeverMatch which kind of negative
 * result to give. Parent-folder conditions route the plain operators through patterns as well,
 * while the check for invalid links works on the file system and shares none of the text
 * comparison.
 */
#include "expressions/Kiv.Expressions.Strings.h"

#include "shell/namespace/Corvanel.h"
#include "expressions/Kiv.Expressions.Helper.h"
#include "shell/namespace/KivSelectionList.h"
#include "expressions/Kiv.PatternMatchingEx.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.Matching.h"

#include <limits.h>
#include <unistd.h>

namespace kiv {

namespace {

using S = TStringOperator;
using V = TViewType;

TShellColumnId StringsViewColumn(V pViewType) { return TViewTypeHelper::ToMetaData(pViewType); }
TShellColumnId StringsTargetColumn(TPatternTarget pTarget) { return TPatternTargetHelper::ToMetaData(pTarget); }

bool IsOneOf(const TShellColumnId& pColumn, std::initializer_list<V> pViewTypes) {
  for (V v : pViewTypes)
    if (pColumn == StringsViewColumn(v)) return true;
  return false;
}

// File content has two columns, one for each case sensitivity; queries that don't make the
// distinction treat both alike.
bool IsContentColumn(const TShellColumnId& pColumn) {
  return pColumn == StringsTargetColumn(TPatternTarget::ptaFileContent) ||
         pColumn == StringsTargetColumn(TPatternTarget::ptaFileContentCaseInsensitive);
}

// Folds A to Z and leaves every other value alone, so it serves single UTF-8 bytes as well as code
// points.
char32_t AsciiLower(char32_t c) { return c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c; }

bool AsciiSame(std::u32string_view pLeft, std::u32string_view pRight) {
  if (pLeft.size() != pRight.size()) return false;
  for (size_t i = 0; i < pLeft.size(); ++i)
    if (AsciiLower(pLeft[i]) != AsciiLower(pRight[i])) return false;
  return true;
}

// Comparing byte by byte is sound for UTF-8 because the bytes of multi-byte characters lie above
// 127 and are never folded. "README" equals "readme", but "É" and "é" differ.
bool StringsAsciiSameText(std::string_view pLeft, std::string_view pRight) {
  if (pLeft.size() != pRight.size()) return false;
  for (size_t i = 0; i < pLeft.size(); ++i)
    if (AsciiLower(static_cast<unsigned char>(pLeft[i])) != AsciiLower(static_cast<unsigned char>(pRight[i])))
      return false;
  return true;
}

bool StringsIsWordSeparator(char32_t c) { return IsSeparatorChar(c, true); }

// "(C|^)(W)(C|$)" with C the class of the separators and W the wildcard text as an expression.
std::string WholeWordRegEx(std::string_view pWildcard) {
  std::string separators;
  // The class covers ASCII without NUL. Punctuation gets a backslash, since characters such as
  // ']', '^', '-' or the backslash itself would otherwise change the meaning of the bracket
  // expression.
  for (char32_t c = 1; c < 128; ++c) {
    if (!StringsIsWordSeparator(c)) continue;
    switch (c) {
    case '\t': separators += "\\t"; break;
    case '\n': separators += "\\n"; break;
    case '\r': separators += "\\r"; break;
    case ' ': separators += ' '; break;
    default: separators += std::string(1, '\\') + static_cast<char>(c);
    }
  }
  const std::string cls = "[" + separators + "]";
  // The separators around the word are consumed by the match, with start and end of the text
  // standing in for them at the edges.
  return "(" + cls + "|^)(" + WildcardToRegEx(pWildcard) + ")(" + cls + "|$)";
}

// The first match that is not empty.
bool FindNonEmptyMatch(const TRegEx& pRegEx, std::string_view pText) {
  size_t start = 0;
  TRegExMatch match;
  // A wildcard that can match nothing, such as "*", lets the whole expression match an empty
  // stretch, which is no word. Such matches are passed over and the search resumes further on;
  // start grows each round, so the loop ends.
  while (start <= pText.size() && pRegEx.Match(pText, match, start)) {
    if (match.Length() > 0) return true;
    // Steps one byte past the empty match, then over UTF-8 continuation bytes (10xxxxxx). For "é",
    // stored as C3 A9, a match at offset 0 moves start to 1 and then to 2, so that no search
    // begins inside a character.
    start = match.Offset() + 1;
    while (start < pText.size() && (static_cast<unsigned char>(pText[start]) & 0xC0) == 0x80) ++start;
  }
  return false;
}

// Maps an operator to its name in the JSON filter. Callers pass the effective operator, so
// negation is already part of the name. The whole-word flag affects Contains and Matches; the
// other operators ignore it.
std::string StringsJSONOperator(S pOperator, bool pWholeWordOnly) {
  switch (pOperator) {
  case S::Equals: return "Equal";
  case S::StartsWith: return "StartWith";
  case S::Contains:
  case S::Matches: return pWholeWordOnly ? "Equal" : "Like";
  case S::EndsWith: return "EndWith";
  case S::MatchesRegEx: return "Match";
  case S::NotEquals: return "NotEqual";
  case S::NotStartsWith: return "NotStartWith";
  case S::NotContains:
  case S::NotMatches: return "NotLike";
  case S::NotEndsWith: return "NotEndWith";
  case S::NotMatchesRegEx: return "NotMatch";
  }
  throw EUnknownEnumException::Create(pOperator);
}

// The target of a symbolic link as an absolute path; empty when the entry is no link.
std::string LinkTarget(std::string_view pPath) {
  std::string path(pPath);
  // With a trailing slash the system would follow the link and readlink would fail on the
  // directory behind it. The size test keeps the root "/" intact.
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  std::string buffer(PATH_MAX, '\0');
  ssize_t length = readlink(path.c_str(), buffer.data(), buffer.size());
  // readlink returns -1 for an entry that is no link as well as for one that can't be read; both
  // give an empty target.
  if (length <= 0) return {};
  // readlink writes no terminating NUL, so the returned length is what marks the end of the
  // target.
  buffer.resize(static_cast<size_t>(length));
  if (buffer.front() == '/') return buffer;
  // A relative target counts from the folder holding the link: "/home/a/link" pointing to "../b"
  // gives "/home/a/../b". The dots are left in place, not resolved.
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? buffer : path.substr(0, slash + 1) + buffer;
}

} // namespace

// ---- TStringExpressionParameters --------------------------------------------------------------

TStringExpressionParameters TStringExpressionParameters::Create(std::string pValue, TStringOperator pOperator,
                                                                const TShellColumnId& pMetaData, bool pNegateCondition,
                                                                bool pWholeWordOnly, bool pCaseSensitive) {
  TStringExpressionParameters p;
  p.Value = std::move(pValue);
  p.Operator = pOperator;
  p.MetaData = pMetaData;
  p.NegateCondition = pNegateCondition;
  p.WholeWordOnly = pWholeWordOnly;
  p.CaseSensitive = pCaseSensitive;
  return p;
}

TStringExpressionParameters TStringExpressionParameters::CreateForFileContent(std::string pValue,
                                                                              TStringOperator pOperator,
                                                                              TStringOperatorOptions pOptions,
                                                                              bool pNegateCondition) {
  // Case sensitivity is expressed twice, by the flag and by the choice of column, and both must
  // agree.
  const bool caseSensitive = pOptions.Contains(TStringOperatorOption::CaseSensitive);
  return Create(
      std::move(pValue), pOperator,
      StringsTargetColumn(caseSensitive ? TPatternTarget::ptaFileContent : TPatternTarget::ptaFileContentCaseInsensitive),
      pNegateCondition, pOptions.Contains(TStringOperatorOption::WholeWord), caseSensitive);
}

// ---- TStringExpression ------------------------------------------------------------------------

TStringExpression::TStringExpression(const TStringExpressionParameters& pParameters)
    : TMetaDataExpression(pParameters.MetaData, pParameters.NegateCondition), fValue(pParameters.Value),
      fOperator(pParameters.Operator), fCheckSubFolderFullPaths(true), fWholeWordOnly(pParameters.WholeWordOnly),
      fCaseSensitive(pParameters.CaseSensitive) {
  TStringExpression::PrepareForMatching();
}

TStringExpression::~TStringExpression() = default;

// Hands out fValue as entered, not the prepared value, so an expression created from these
// parameters goes through its own preparation.
TStringExpressionParameters TStringExpression::Parameters() const {
  return TStringExpressionParameters::Create(fValue, fOperator, fMetaData, fNegateCondition, fWholeWordOnly,
                                             fCaseSensitive);
}

// Has to run again whenever the value, operator, column or whole-word flag is replaced, because
// everything it sets is derived from them. The operators are handled in pairs, positive and
// negated, so switching between the two needs no new preparation.
void TStringExpression::PrepareForMatching() {
  // Settings may have changed since the last preparation; nothing matches yet.
  fPattern.Reset();
  fWholeWordRegEx.reset();
  fValueForMatching = fValue;
  TViewType viewType;
  const bool ownColumn = TMetaDataHelperEx::AsViewType(fMetaData, viewType);
  switch (fOperator) {
  case S::StartsWith:
  case S::Contains:
  case S::EndsWith:
  case S::NotStartsWith:
  case S::NotContains:
  case S::NotEndsWith:
    // These operators compare literally, so wildcards typed out of habit are dropped: "Contains
    // *report*" looks for "report". Matches and the regular expressions keep theirs.
    if (ownColumn) fValueForMatching = RemoveChars(fValueForMatching, "*?");
    break;
  default: break;
  }
  // Extensions are compared with their dot, so "txt" becomes ".txt". Contains and EndsWith are
  // left out because their value may be a piece from the middle or end of the extension.
  if (fMetaData == StringsViewColumn(V::vt_Extension) &&
      (fOperator == S::Equals || fOperator == S::StartsWith || fOperator == S::NotEquals ||
       fOperator == S::NotStartsWith) &&
      !fValueForMatching.empty() && fValueForMatching.front() != '.')
    fValueForMatching.insert(fValueForMatching.begin(), '.');
  // The flag can go from true to false here but not back, which is why ReadProperties sets it
  // again before preparing. For a non-empty value it stays true on the path columns with an
  // operator that says something about the paths below a folder; Equals and EndsWith clear it.
  if (!fValueForMatching.empty() && fCheckSubFolderFullPaths) {
    const bool pathColumn = IsOneOf(fMetaData, {V::vt_FullPath, V::vt_DisplayPath});
    fCheckSubFolderFullPaths =
        pathColumn && (fOperator == S::StartsWith || fOperator == S::NotStartsWith || fOperator == S::Contains ||
                       fOperator == S::NotContains || GetMatchPattern());
  }
  if (fWholeWordOnly && (fOperator == S::Matches || fOperator == S::NotMatches))
    fWholeWordRegEx =
        std::make_unique<TRegEx>(WholeWordRegEx(fValueForMatching), TRegExOptions{TRegExOption::roIgnoreCase});
}

// Gives a pattern for the wildcard and regular expression operators and null for the others, which
// compare text directly. Callers must test for null. Each negated operator gets the pattern of its
// positive form; the inversion happens in Evaluate.
Ref<IPattern> TStringExpression::GetMatchPattern() {
  switch (fOperator) {
  case S::Matches:
  case S::NotMatches:
    return KeptPattern(
        [&] { return Ref<IPattern>(Make<TWildcardPattern>(fValue, fMetaData, TPatternType::ptyInclude)); });
  case S::MatchesRegEx:
  case S::NotMatchesRegEx:
    return KeptPattern([&] {
      Ref<TRegExPattern> pattern = Make<TRegExPattern>(fValue, fMetaData, TPatternType::ptyInclude);
      // A case-sensitive expression (one converted from such a pattern) keeps its case.
      if (fCaseSensitive) {
        pattern->SetCaseSensitive(true);
        pattern->SetTarget(fMetaData);
      }
      return Ref<IPattern>(pattern.Get());
    });
  default: return nullptr;
  }
}

bool TStringExpression::PatternMatchesItem(IPattern& pPattern, IMetaDataFormatter& pItem,
                                           const TShellColumnId& pColumn) {
  // A scanned item goes to the pattern whole, so the pattern itself chooses what to read from it.
  if (auto* scanned = dynamic_cast<IScannedItem*>(&pItem)) return pPattern.Matches(Ref<IScannedItem>(scanned), false);
  // Items that are no scanned items offer their column texts only.
  const TShellColumnId fullPath = StringsViewColumn(V::vt_FullPath);
  // Parent folder names are part of the path, so the pattern receives the full path instead of a
  // column's text.
  if (pColumn == StringsTargetColumn(TPatternTarget::ptaParentFolderName) ||
      pColumn == StringsTargetColumn(TPatternTarget::ptaAnyParentFolderName))
    return pPattern.Matches(pItem.GetFormattedString(fullPath), false);
  // A file type is told by the extension, as for scanned items; no item has a column of its own for it.
  const TShellColumnId column =
      pColumn == StringsTargetColumn(TPatternTarget::ptaFileType) ? StringsViewColumn(V::vt_Extension) : pColumn;
  auto* custom = dynamic_cast<TCustomPattern*>(&pPattern);
  // A pattern that is no TCustomPattern can't test a bare string and counts as not matching, which
  // a negated operator then turns into a match.
  return custom && custom->MatchesString(pItem.GetFormattedString(column));
}

// With the empty text given for folders, a folder fails "Contains" with a non-empty value and
// fulfils "NotContains".
std::string TStringExpression::ColumnText(IMetaDataFormatter& pItem) {
  // Items name no file-name column of their own: it is the name of a file, and no folder has one.
  if (fMetaData == StringsTargetColumn(TPatternTarget::ptaFileName))
    return IsFolder(pItem) ? std::string() : pItem.GetFormattedString(StringsViewColumn(V::vt_Name));
  return pItem.GetFormattedString(fMetaData);
}

// Takes the operator as a parameter rather than reading fOperator, because negated operators call
// back in with their positive form. The value compared is the prepared one.
bool TStringExpression::Evaluate(IMetaDataFormatter& pObjectToEvaluate, TStringOperator pOperator) {
  const std::string& v = fValueForMatching;
  bool result = false;
  switch (pOperator) {
  case S::Equals: {
    const std::string s = ColumnText(pObjectToEvaluate);
    // Path columns are compared as paths; other columns by their bytes, ignoring the case of ASCII
    // letters.
    result =
        IsOneOf(fMetaData, {V::vt_DisplayPath, V::vt_FullPath, V::vt_DisplayPathWithoutName, V::vt_PathWithoutName})
            ? SamePath(s, v)
            : StringsAsciiSameText(s, v);
    break;
  }
  case S::StartsWith: result = TextStartsWith(ColumnText(pObjectToEvaluate), v); break;
  case S::Contains:
    // An empty value is contained in any text, so the column isn't even read.
    result = v.empty() || FindText(ColumnText(pObjectToEvaluate), v) != std::string::npos;
    break;
  case S::EndsWith: result = TextEndsWith(ColumnText(pObjectToEvaluate), v); break;
  case S::Matches:
  case S::MatchesRegEx: {
    Ref<IPattern> pattern = GetMatchPattern();
    result = pattern && PatternMatchesItem(*pattern, pObjectToEvaluate, fMetaData);
    break;
  }
  case S::NotEquals:
  case S::NotStartsWith:
  case S::NotContains:
  case S::NotEndsWith:
  case S::NotMatches:
  // Inverting the complete positive result also inverts the whole-word test. "NotContains cat" as
  // a whole word on "concat": Contains finds the text, the word test rejects it, and the inverted
  // result is a match.
  case S::NotMatchesRegEx: return !Evaluate(pObjectToEvaluate, NegateStringOperator(pOperator));
  default: throw EUnknownEnumException::Create(pOperator);
  }
  // The word test can only narrow a match already found. Equals needs none, as it compares the
  // complete text, and regular expressions state their own boundaries.
  if (result && fWholeWordOnly &&
      (pOperator == S::StartsWith || pOperator == S::Contains || pOperator == S::EndsWith || pOperator == S::Matches))
    result = MatchesWholeWord(pObjectToEvaluate, v, pOperator);
  return result;
}

// Expects the plain comparison to have succeeded already: for StartsWith and EndsWith just the
// neighbouring character is examined, not the value itself.
bool TStringExpression::MatchesWholeWord(IMetaDataFormatter& pItem, const std::string& pValue,
                                         TStringOperator pOperator) {
  const std::string text = ColumnText(pItem);
  if (pOperator == S::Matches) {
    // The prepared expression was built from the same value that Evaluate passes in; without one,
    // an equal expression is compiled for this call.
    if (fWholeWordRegEx) return FindNonEmptyMatch(*fWholeWordRegEx, text);
    return FindNonEmptyMatch(TRegEx(WholeWordRegEx(pValue), TRegExOptions{TRegExOption::roIgnoreCase}), text);
  }
  if (pOperator != S::StartsWith && pOperator != S::Contains && pOperator != S::EndsWith)
    throw EInvalidOperation("Only \"Starts with\", \"Ends with\" and \"Contains\" support a whole word search");
  // Positions are counted in code points so that the neighbour of the value is a whole character
  // and not a byte of one.
  const std::u32string s = Utf8ToCodePoints(text);
  const std::u32string v = Utf8ToCodePoints(pValue);
  const size_t n = s.size(), m = v.size();
  // The text already matched, so equal lengths mean the value is all of it and both ends are word
  // boundaries.
  if (n == m) return true;
  if (m > n) return false;
  switch (pOperator) {
  case S::StartsWith: return StringsIsWordSeparator(s[m]);
  // For "big cat" and "cat", n is 7 and m is 3, so s[3], the space before the word, decides.
  case S::EndsWith: return StringsIsWordSeparator(s[n - m - 1]);
  default:
    // Each occurrence has to be tried, as an early one may sit inside a word. For "cat" in "concat
    // cat", i = 3 fails on the preceding "n"; i = 7 has the space before it and ends the text, and
    // so matches if the space is a separator.
    for (size_t i = 0; i + m <= n; ++i) {
      if (!AsciiSame(std::u32string_view(s).substr(i, m), v)) continue;
      if ((i == 0 || StringsIsWordSeparator(s[i - 1])) && (i + m == n || StringsIsWordSeparator(s[i + m]))) return true;
    }
    return false;
  }
}

// Two negations cancel out: NotContains with the negation flag set acts as Contains.
TStringOperator TStringExpression::EffectiveOperator() const {
  return fNegateCondition ? NegateStringOperator(fOperator) : fOperator;
}

// NeverMatch goes further than NoMatch: it tells the caller that entries below this folder can't
// match either, so it must not be given where a deeper path could still succeed.
Ref<IMatchResult> TStringExpression::Matches(IMetaDataFormatter& pHierarchicalBase) {
  if (Evaluate(pHierarchicalBase, EffectiveOperator())) return GetMatchResult();
  return ShouldNeverMatch(pHierarchicalBase) ? TMatchResult::NeverMatch() : TMatchResult::NoMatch();
}

bool TStringExpression::ShouldNeverMatch(IMetaDataFormatter& pItem) {
  // True when exactly one of operator and flag negates, that is, when the condition as a whole is
  // negative.
  const bool negative = IsNegatedStringOperator(fOperator) != fNegateCondition;
  // Without path checks, one case remains: once a negative condition on any parent folder fails,
  // the offending name is also a parent of everything deeper.
  if (!fCheckSubFolderFullPaths) return fMetaData == StringsTargetColumn(TPatternTarget::ptaAnyParentFolderName) && negative;
  const std::string& v = fValueForMatching;
  switch (fOperator) {
  case S::NotMatches:
    if (v.ends_with('*') || v.find_first_of("*?") == std::string::npos) return true;
    [[fallthrough]];
  case S::Matches:
  case S::MatchesRegEx:
  case S::NotMatchesRegEx: {
    if (fOperator == S::NotMatchesRegEx && !v.ends_with('$')) return true;
    Ref<IPattern> pattern = GetMatchPattern();
    // For a plain Matches, a path from which the pattern can't be reached gives true here. Without
    // a pattern the result is false, the cautious answer that leaves deeper entries open.
    return pattern &&
           pattern->FullPathCanBeReached(pItem.GetFormattedString(StringsViewColumn(V::vt_FullPath))) == fNegateCondition;
  }
  case S::Contains:
  case S::NotContains:
  case S::StartsWith:
  // A path extends the path of its folder. If "NotStartsWith /tmp" fails for "/tmp/a", it fails
  // for everything below; "StartsWith /home/me" fails for "/home" but can still succeed deeper.
  case S::NotStartsWith: return negative;
  default: return false;
  }
}

int32_t TStringExpression::GetCost() { return ChecksFolderPaths() ? 5 : TMetaDataExpression::GetCost(); }

bool TStringExpression::Equals(const Ref<IExpression>& pExpression) {
  if (!TMetaDataExpression::Equals(pExpression)) return false;
  auto* other = dynamic_cast<TStringExpression*>(pExpression.Get());
  return other && other->fValue == fValue && other->fOperator == fOperator;
}

bool TStringExpression::Negate() {
  // Only the operator flips; the flag stays and is returned unchanged. That is enough to invert
  // EffectiveOperator, and the prepared value and pattern serve both forms.
  fOperator = NegateStringOperator(fOperator);
  return fNegateCondition;
}

Ref<IExpression> TStringExpression::Clone() { return WithActiveOf(Make<TStringExpression>(Parameters())); }

bool TStringExpression::ChecksFolderPaths() {
  return fCheckSubFolderFullPaths || fMetaData == StringsTargetColumn(TPatternTarget::ptaAnyParentFolderName);
}

TStringOperatorOptions TStringExpression::GetOptions() {
  TStringOperatorOptions options;
  if (fCaseSensitive) options.Include(TStringOperatorOption::CaseSensitive);
  if (fWholeWordOnly) options.Include(TStringOperatorOption::WholeWord);
  return options;
}

std::string TStringExpression::ToLocalizedString() {
  return TMetaDataHelperEx::GetDisplayName(fMetaData) + " " + StringOperatorToCaption(EffectiveOperator()) + " " +
         EnsureQuoted(fValue, '"');
}

std::string TStringExpression::ToDisplayString() {
  return TMetaDataHelperEx::ToString(fMetaData) + " " + StringOperatorToText(EffectiveOperator()) + " " +
         EnsureQuoted(fValue, '"');
}

std::string TStringExpression::ToSearchQuery() {
  std::string v = fValue;
  if (v.empty() || v == "*") return {};
  // Reduces the value to one word or prefix, because the search supports a wildcard at the end of
  // a term but not before it. "*.txt" becomes "**txt" and finally "txt"; "report?2020.doc" becomes
  // "report*2020*doc" and is cut to "report*".
  v = ReplaceChars(v, "?.", "*");
  // A double quote inside the phrase would end it and let the rest act as query syntax.
  v = RemoveChars(v, "\"");
  v.erase(0, v.find_first_not_of('*') == std::string::npos ? v.size() : v.find_first_not_of('*'));
  if (v.size() > 1) {
    size_t star = v.find('*', 1);
    if (star != std::string::npos) v.resize(star + 1);
  }
  std::string query = "\"" + v + "\"";
  // Name conditions are sent as a bare phrase; other columns are prefixed with their search
  // property.
  if (!IsOneOf(fMetaData, {V::vt_Name}) && fMetaData != StringsTargetColumn(TPatternTarget::ptaObjectName))
    query = TMetaDataHelperEx::ToSharePointSearchProperty(fMetaData) + ":" + query;
  if (IsNegatedStringOperator(EffectiveOperator())) query = "NOT (" + query + ")";
  return query;
}

std::string TStringExpression::ToJSONFilter() {
  TShellColumnId column = fMetaData;
  // The JSON filter is given the path without the name for both of these columns, and a single
  // column for file content.
  if (column == StringsTargetColumn(TPatternTarget::ptaAnyParentFolderName) || column == StringsViewColumn(V::vt_DisplayPath))
    column = StringsViewColumn(V::vt_PathWithoutName);
  else if (IsContentColumn(column))
    column = StringsTargetColumn(TPatternTarget::ptaFileContentCaseInsensitive);
  return ExpressionJSON::Condition(TMetaDataHelperEx::ToString(column),
                                   StringsJSONOperator(EffectiveOperator(), fWholeWordOnly), ExpressionJSON::Escaped(fValue));
}

std::string TStringExpression::ToGoogleDriveQuery() {
  std::string v = fValueForMatching;
  // An empty result means that no query restricts the search: the value excludes nothing, or the
  // column has no counterpart among the query fields.
  if (v.empty() || v == "*") return {};
  std::string field;
  if (fMetaData == StringsViewColumn(V::vt_Name) || fMetaData == StringsTargetColumn(TPatternTarget::ptaObjectName))
    field = "name";
  else if (IsContentColumn(fMetaData))
    field = "fullText";
  else
    return {};
  v = RemoveChars(v, "*?");
  // The backslash is the query's escape character too, so it is escaped before the quotes.
  v = StringReplace(v, "\\", "\\\\", TReplaceFlags{TReplaceFlag::rfReplaceAll});
  v = StringReplace(v, "'", "\\'", TReplaceFlags{TReplaceFlag::rfReplaceAll});
  v = "'" + v + "'";
  const TStringOperator e = EffectiveOperator();
  // Besides equality, "contains" is the one comparison used, so StartsWith, EndsWith and the
  // pattern operators are all sent as "contains".
  const std::string comparator = e == S::Equals ? "=" : (e == S::NotEquals ? "!=" : "contains");
  // "!=" already carries its negation, so "not" is added for the other negated operators:
  // NotContains gives "not name contains 'x'", NotEquals gives "name != 'x'". Trim removes the
  // blank left by an empty prefix.
  const std::string prefix = IsNegatedStringOperator(e) && e != S::NotEquals ? "not " : "";
  return Trim(FormatPlaceholders4("{0} {1} {2} {3}", prefix, field, comparator, v));
}

bool TStringExpression::ReadProperties(IOptionsReaderWriter& pReader, const std::string& pSection) {
  bool result = TMetaDataExpression::ReadProperties(pReader, pSection);
  // Stored filters prune sub-trees like new ones; otherwise a full-path filter read from the
  // options would make the scan drop every folder that does not match itself.
  fCheckSubFolderFullPaths = true;
  // Has to follow the reading, since the constructor prepared for the values held before it.
  PrepareForMatching();
  return result;
}

// The prepared value, the pattern and the path flag are not declared, as PrepareForMatching
// derives them from the declared settings.
void TStringExpression::DeclareProperties(TRttiClassBuilder<TStringExpression>& c) {
  c.Property("Value", &TStringExpression::fValue);
  c.Property("Operator", &TStringExpression::fOperator);
  c.Property("WholeWordOnly", &TStringExpression::fWholeWordOnly);
  c.Property("CaseSensitive", &TStringExpression::fCaseSensitive);
}

// ---- TParentFolderNameExpression --------------------------------------------------------------

TParentFolderNameExpression::TParentFolderNameExpression(std::string pValue, TStringOperator pOperator, bool pAnyParent,
                                                         bool pNegateCondition)
    : TStringExpression(TStringExpressionParameters::Create(
          std::move(pValue), pOperator,
          StringsTargetColumn(pAnyParent ? TPatternTarget::ptaAnyParentFolderName : TPatternTarget::ptaParentFolderName),
          pNegateCondition, false, false)) {}

bool TParentFolderNameExpression::IsAnyParent() const {
  return fMetaData == StringsTargetColumn(TPatternTarget::ptaAnyParentFolderName);
}

// Unlike the base class, this gives a pattern for the plain operators too, because the names to
// compare have to be picked out of a path. "temp" becomes "temp*" for StartsWith, "*temp" for
// EndsWith and "*temp*" for Contains; wildcards inside the value stay active.
Ref<IPattern> TParentFolderNameExpression::GetMatchPattern() {
  if (Ref<IPattern> inherited = TStringExpression::GetMatchPattern()) return inherited;
  auto wildcard = [&](std::string pText) {
    return KeptPattern(
        [&] { return Ref<IPattern>(Make<TWildcardPattern>(pText, fMetaData, TPatternType::ptyInclude)); });
  };
  switch (fOperator) {
  case S::Equals:
  case S::NotEquals:
    return KeptPattern([&] { return Ref<IPattern>(Make<TExactPattern>(fValue, fMetaData, TPatternType::ptyInclude)); });
  case S::StartsWith:
  case S::NotStartsWith: return wildcard(IncludeTrailingText(fValue, "*"));
  case S::EndsWith:
  case S::NotEndsWith: return wildcard(IncludeLeadingText(fValue, "*"));
  case S::Contains:
  case S::NotContains: return wildcard(IncludeTrailingText(IncludeLeadingText(fValue, "*"), "*"));
  default: return nullptr;
  }
}

bool TParentFolderNameExpression::Evaluate(IMetaDataFormatter& pObjectToEvaluate, TStringOperator pOperator) {
  switch (pOperator) {
  case S::Equals:
  case S::StartsWith:
  case S::Contains:
  case S::EndsWith: {
    // GetMatchPattern goes by fOperator and not by pOperator. That works because NotContains and
    // Contains yield the same pattern, so the positive form asked for here finds the right one
    // even when the stored operator is negated.
    Ref<IPattern> pattern = GetMatchPattern();
    return pattern && PatternMatchesItem(*pattern, pObjectToEvaluate, fMetaData);
  }
  // The base class inverts the negated operators and handles Matches and regular expressions with
  // the inherited patterns.
  default: return TStringExpression::Evaluate(pObjectToEvaluate, pOperator);
  }
}

Ref<IExpression> TParentFolderNameExpression::Clone() {
  return WithActiveOf(Make<TParentFolderNameExpression>(fValue, fOperator, IsAnyParent(), fNegateCondition));
}

// ---- TInvalidShortcutExpression ---------------------------------------------------------------

bool TInvalidShortcutExpression::IsBrokenLink(IMetaDataFormatter& pItem) {
  const std::string path = pItem.GetFormattedString(StringsViewColumn(V::vt_FullPath));
  std::string target;
  if (TextEndsWith(path, ".LNK")) {
    // Shortcut files store their target as text that may hold environment variables, so these are
    // expanded before the target is judged.
    target = ExpandEnvironmentStringsEx(TKivPathList::GetShortcutTarget(path));
  } else {
    if ((GetAttributes(pItem) & 0x400u) == 0) return false;
    target = LinkTarget(path);
  }
  // A target that is empty, a URL, or still holds a '%' after expansion can't be checked on disk,
  // and the link is not reported as broken.
  if (target.empty() || target.find("://") != std::string::npos || target.find('%') != std::string::npos) return false;
  // Remote targets are left unprobed and count as intact.
  if (IsRemotePath(target)) return false;
  return !ShellDirectoryExists(target);
}

Ref<IMatchResult> TInvalidShortcutExpression::Matches(IMetaDataFormatter& pHierarchicalBase) {
  // Without negation an intact link gives NoMatch; with negation a broken one does.
  if (IsBrokenLink(pHierarchicalBase) == fNegateCondition) return TMatchResult::NoMatch();
  // The text doesn't depend on the item, so the first result is kept and reused. It does depend on
  // the negation flag, which therefore has to be settled before the first match.
  if (IMatchResult* result = fMatchResult.Peek()) return Ref<IMatchResult>(result);
  std::string text = LoadResString("Link with invalid target");
  if (fNegateCondition) text = LoadResString("Is not") + ": " + text;
  return fMatchResult.Publish(Make<TMatchResult>(std::move(text)));
}

Ref<IExpression> TInvalidShortcutExpression::Clone() {
  Ref<TInvalidShortcutExpression> copy = Make<TInvalidShortcutExpression>();
  // The flag is copied before the clone can match anything; its result text is built on its own
  // first match.
  copy->fNegateCondition = fNegateCondition;
  return WithActiveOf(copy);
}

std::string TInvalidShortcutExpression::ToString() { return LoadResString("Link with invalid target"); }

std::string TInvalidShortcutExpression::ToDisplayString() { return "Link with invalid target"; }

// Throws instead of returning an empty query, as does ToJSONFilter, so callers collecting queries
// from several conditions must expect the exception.
std::string TInvalidShortcutExpression::ToSearchQuery() {
  throw EInvalidOperation("There is no suitable query to check if a shortcut is invalid on SharePoint.");
}

std::string TInvalidShortcutExpression::ToJSONFilter() {
  throw EInvalidOperation("There is no suitable query to check if a shortcut is invalid.");
}

} // namespace kiv
