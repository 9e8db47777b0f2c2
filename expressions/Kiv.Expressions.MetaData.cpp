/*
 * Tests one metadata value of an item against a number, a date span or an attribute mask, and
 * writes the same condition as display text, search query or server filter. Matching reads the
 * item's plain value and answers with a match result, NoMatch or, for size and level conditions on
 * folders, NeverMatch. Number conditions fold the negation flag into the operator through
 * EffectiveOperator, which matching, texts and queries share so that they agree. Date conditions
 * compute their window once under a lock and then use it for matching and for text. The two fixed
 * attribute conditions express their choice as an attribute set plus the negation flag.
 */
#include "expressions/Kiv.Expressions.MetaData.h"

#include "expressions/Kiv.Expressions.Helper.h"
#include "lib/core/Kiv.Resources.h"
#include "shell/namespace/Kiv.Shell.Platform.PropertySystem.h"
#include "lib/core/Kiv.StringUtils.h"

#include <array>
#include <cstdio>

namespace kiv {

namespace {

TShellColumnId Column(TViewType pViewType) { return TViewTypeHelper::ToMetaData(pViewType); }

// Media properties that the items report in finer units than the conditions compare.
struct TScaledColumns {
  TShellColumnId Duration;
  std::array<TShellColumnId, 4> PerThousand;
};

// Looks the property ids up on the first call and keeps them in a static, whose initialization C++
// runs only once even when several threads arrive together. A property without a description
// yields a default id instead of an error.
const TScaledColumns& ScaledColumns() {
  static const TScaledColumns columns = [] {
    auto key = [](const char* pName) {
      const TPropertyDescription* d = TPropertySystem::GetPropertyDescriptionByName(pName);
      return d ? d->Key : TShellColumnId{};
    };
    return TScaledColumns{key("System.Media.Duration"),
                          {key("System.Video.FrameRate"), key("System.Audio.EncodingBitrate"),
                           key("System.Video.TotalBitrate"), key("System.Video.EncodingBitrate")}};
  }();
  return columns;
}

// Brings an item's value to the unit of fSize before the comparison. The integer division drops
// the fraction: a frame rate of 29970 becomes 29, so the condition "equal 29" accepts it, and a
// duration of 95000000 becomes 9. Other columns pass unchanged.
int64_t Scaled(const TShellColumnId& pColumn, int64_t pValue) {
  const TScaledColumns& scaled = ScaledColumns();
  if (pColumn == scaled.Duration) return pValue / 10000000;
  for (const auto& c : scaled.PerThousand)
    if (pColumn == c) return pValue / 1000;
  return pValue;
}

// Decides whether FormatCondition writes the number as a size or as plain digits. A column that
// maps to no view type counts as a plain number, and so does a size column that is not listed
// here.
bool IsSizeColumn(const TShellColumnId& pColumn) {
  TViewType v;
  if (!TMetaDataHelperEx::AsViewType(pColumn, v)) return false;
  switch (v) {
  case TViewType::vt_Size:
  case TViewType::vt_Allocated:
  case TViewType::vt_Wasted:
  case TViewType::vt_CDSize:
  case TViewType::vt_AverageFileSize:
  case TViewType::vt_ADS:
  case TViewType::vt_SizeChange:
  case TViewType::vt_SizeChangeLastWeek:
  case TViewType::vt_SizeChangeLastMonth: return true;
  default: return false;
  }
}

// The filter has no field of its own for negation, so callers pass the effective operator and not
// the stored one.
std::string JSONOperator(TOperator pOperator) {
  switch (pOperator) {
  case TOperator::Smaller: return "LessThan";
  case TOperator::SmallerOrEqual: return "LessThanOrEqual";
  case TOperator::Equal: return "Equal";
  case TOperator::Larger: return "GreaterThan";
  case TOperator::LargerOrEqual: return "GreaterThanOrEqual";
  case TOperator::NotEqual: return "NotEqual";
  }
  throw EUnknownEnumException::Create(pOperator);
}


} // namespace

namespace ExpressionJSON {

std::string Escaped(std::string_view pText) {
  std::string out;
  out.reserve(pText.size());
  for (char c : pText) {
    switch (c) {
    case '"': out += "\\\""; break;
    case '\\': out += "\\\\"; break;
    case '\b': out += "\\b"; break;
    case '\f': out += "\\f"; break;
    case '\n': out += "\\n"; break;
    case '\r': out += "\\r"; break;
    case '\t': out += "\\t"; break;
    default:
      // The cast matters where char is signed: the bytes of a UTF-8 character beyond ASCII would
      // be negative there, fall below 0x20 and be escaped one by one. With it they are copied
      // unchanged.
      if (static_cast<unsigned char>(c) < 0x20) {
        char escaped[8];
        std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
        out += escaped;
      } else {
        out += c;
      }
    }
  }
  return out;
}

// Inserts the texts as they are. The value is always quoted, numbers too: "Size", "Equal" and "5"
// give { "property": "Size", "operator": "Equal", "value": "5" }.
std::string Condition(const std::string& pProperty, const std::string& pOperator, const std::string& pValue) {
  return FormatPlaceholders3("{ \"property\": \"{0}\", \"operator\": \"{1}\", \"value\": \"{2}\" }", pProperty,
                             pOperator, pValue);
}

} // namespace ExpressionJSON

// ---- TNumericExpression -----------------------------------------------------------------------

TOperator TNumericExpression::EffectiveOperator() const {
  // This is the one place where the flag is applied to the operator. Code that tests or prints the
  // condition asks here; reading fOperator directly would lose the negation.
  return fNegateCondition ? NegateOperator(fOperator) : fOperator;
}

bool TNumericExpression::Compare(IMetaDataFormatter& pItem, bool& pHasValue) {
  int64_t value = pItem.GetPlainValue(fMetaData);
  // The None marker must be caught before scaling and comparing, since it is itself an integer and
  // would take part in the comparison like a real value. pHasValue tells the caller whether false
  // means "compared and failed" or "nothing to compare".
  pHasValue = value != TPlainValue::None;
  if (!pHasValue) return false;
  value = Scaled(fMetaData, value);
  switch (EffectiveOperator()) {
  case TOperator::Smaller: return value < fSize;
  case TOperator::SmallerOrEqual: return value <= fSize;
  case TOperator::Equal: return value == fSize;
  case TOperator::Larger: return value > fSize;
  case TOperator::LargerOrEqual: return value >= fSize;
  case TOperator::NotEqual: return value != fSize;
  }
  throw EUnknownEnumException::Create(fOperator);
}

Ref<IMatchResult> TNumericExpression::Matches(IMetaDataFormatter& pHierarchicalBase) {
  bool hasValue = false;
  return Compare(pHierarchicalBase, hasValue) ? GetMatchResult() : TMatchResult::NoMatch();
}

bool TNumericExpression::Equals(const Ref<IExpression>& pExpression) {
  if (!TMetaDataExpression::Equals(pExpression)) return false;
  auto* other = dynamic_cast<TNumericExpression*>(pExpression.Get());
  // Compares the stored operators, not the effective ones. Two conditions that test the same
  // thing, one through the flag and one through its operator, are therefore not equal.
  return other && other->fOperator == fOperator && other->fSize == fSize;
}

bool TNumericExpression::Negate() {
  // Only the operator changes. Setting the flag as well would make EffectiveOperator invert it
  // once more and cancel the negation. The result is the flag, which this call leaves as it was.
  fOperator = NegateOperator(fOperator);
  return fNegateCondition;
}

Ref<IExpression> TNumericExpression::Clone() {
  // Hands over the stored operator together with the flag. Passing the effective operator here
  // would have the flag invert it a second time in the copy.
  return WithActiveOf(Make<TNumericExpression>(fMetaData, fOperator, fSize, fNegateCondition));
}

std::string TNumericExpression::FormatCondition(const std::string& pColumnName) {
  // Only the texts for people use size units; the search query and the JSON filter carry the bare
  // number.
  std::string value = IsSizeColumn(fMetaData) ? TSizeFormat::Default().Format(fSize) : std::to_string(fSize);
  return FormatPlaceholders2(NumericOperatorToFormat(EffectiveOperator()), pColumnName, value);
}

std::string TNumericExpression::ToLocalizedString() {
  return FormatCondition(TMetaDataHelperEx::GetDisplayName(fMetaData));
}

std::string TNumericExpression::ToDisplayString() { return FormatCondition(TMetaDataHelperEx::ToString(fMetaData)); }

std::string TNumericExpression::ToSearchQuery() {
  std::string property = TMetaDataHelperEx::ToSharePointSearchProperty(fMetaData);
  std::string value = "\"" + std::to_string(fSize) + "\"";
  TOperator op = EffectiveOperator();
  // Inequality is written as an excluded equality: for the value 100 the result is NOT
  // (property:"100"). The other operators stand between the colon and the quoted value.
  if (op == TOperator::NotEqual) return "NOT (" + property + ":" + value + ")";
  return property + ":" + NumericOperatorToString(op) + value;
}

std::string TNumericExpression::ToJSONFilter() {
  return ExpressionJSON::Condition(TMetaDataHelperEx::ToString(fMetaData), JSONOperator(EffectiveOperator()),
                       std::to_string(fSize));
}

void TNumericExpression::DeclareProperties(TRttiClassBuilder<TNumericExpression>& c) {
  c.Property("Value", &TNumericExpression::fSize);
  c.Property("Operator", &TNumericExpression::fOperator);
}

// The pruning follows the operator in effect, so a condition stored negated prunes on the
// side that it really tests.
Ref<IMatchResult> TNumericExpression::MatchOrPrune(IMetaDataFormatter& pItem, TOperator pPruning1,
                                                   TOperator pPruning2) {
  bool hasValue = false;
  if (Compare(pItem, hasValue)) return GetMatchResult();
  TOperator op = EffectiveOperator();
  // Pruning needs a value that was compared and failed; a folder without the value says nothing
  // about its content and gives NoMatch. For "larger than 1000", a folder of 400 returns
  // NeverMatch, while a file of 400 returns only NoMatch because there is nothing below it to
  // skip.
  if (hasValue && (op == pPruning1 || op == pPruning2) && IsFolder(pItem)) return TMatchResult::NeverMatch();
  return TMatchResult::NoMatch();
}

Ref<IMatchResult> TSizeExpression::Matches(IMetaDataFormatter& pHierarchicalBase) {
  // Only the greater-than operators may prune. A folder that fails "smaller than 1000" with a size
  // of 5000 can still hold small files.
  return MatchOrPrune(pHierarchicalBase, TOperator::Larger, TOperator::LargerOrEqual);
}

Ref<IExpression> TSizeExpression::Clone() {
  return WithActiveOf(Make<TSizeExpression>(fMetaData, fOperator, fSize, fNegateCondition));
}

Ref<IMatchResult> TRecursionLevelExpression::Matches(IMetaDataFormatter& pHierarchicalBase) {
  // The mirror image of the size condition, as levels grow on the way down. Under "smaller than 3"
  // a folder on level 3 fails, and its content lies deeper still. A folder that fails a
  // greater-than test may have matching items further down, so those operators do not prune.
  return MatchOrPrune(pHierarchicalBase, TOperator::Smaller, TOperator::SmallerOrEqual);
}

Ref<IExpression> TRecursionLevelExpression::Clone() {
  return WithActiveOf(Make<TRecursionLevelExpression>(fMetaData, fOperator, fSize, fNegateCondition));
}

// ---- TTimespanExpression ----------------------------------------------------------------------

void TTimespanExpression::EnsureBounds() {
  // The first check spares later calls the lock; the second, under the lock, catches a thread that
  // waited while another did the work. The acquire load pairs with the release store below, so a
  // thread that sees the flag set also sees both bounds.
  if (fBoundsReady.load(std::memory_order_acquire)) return;
  std::lock_guard<std::mutex> guard(fBoundsLock);
  if (fBoundsReady.load(std::memory_order_relaxed)) return;
  // Works on a copy, so that fTimespan stays untouched while GetValue may be reading it in another
  // thread without the lock.
  TTimespan span = fTimespan;
  fStart = span.GetTimespanStart();
  fEnd = span.GetTimespanEnd();
  // Must stay the last step: set earlier, the flag would let other threads read bounds that are
  // not written yet.
  fBoundsReady.store(true, std::memory_order_release);
}

TTimespan TTimespanExpression::GetValue() {
  TTimespan span = fTimespan;
  // Before the first use the span is returned with whatever bounds it was given. Callers that
  // print it run EnsureBounds first, so that the text shows the very window that Matches applies.
  if (fBoundsReady.load(std::memory_order_acquire)) {
    span.fTimespanStart = fStart;
    span.fTimespanEnd = fEnd;
  }
  return span;
}

void TTimespanExpression::SetValue(const TTimespan& pTimespan) {
  fTimespan = pTimespan;
  // Makes the next use compute the bounds from the new span; otherwise the old window would stay
  // in force.
  fBoundsReady.store(false, std::memory_order_release);
}

Ref<IMatchResult> TTimespanExpression::Matches(IMetaDataFormatter& pHierarchicalBase) {
  // The missing date has to be sorted out before the negation is applied, because a value outside
  // the window would count as a match for a negated condition.
  int64_t value = pHierarchicalBase.GetPlainValue(fMetaData);
  // The items report a missing date as no value or as the unset file time 0.
  if (value == TPlainValue::None || value == 0) return TMatchResult::NoMatch();
  EnsureBounds();
  uint64_t date = static_cast<uint64_t>(value);
  // Both ends belong to the span. The comparison with the flag below then acts as an exclusive or:
  // a date inside matches the plain condition, a date outside the negated one.
  bool contained = fStart.Date <= date && date <= fEnd.Date;
  return contained != fNegateCondition ? GetMatchResult() : TMatchResult::NoMatch();
}

bool TTimespanExpression::Equals(const Ref<IExpression>& pExpression) {
  if (!TMetaDataExpression::Equals(pExpression)) return false;
  Ref<ITimespanExpression> other = Query<ITimespanExpression>(pExpression);
  return other && other->GetValue().Equals(fTimespan);
}

Ref<IExpression> TTimespanExpression::Clone() {
  return WithActiveOf(Make<TTimespanExpression>(GetValue(), fMetaData, fNegateCondition));
}

namespace {
// The words of a negated condition on one of the three item dates; empty for other columns.
std::string NegatedDateWords(const TShellColumnId& pColumn) {
  if (pColumn == Column(TViewType::vt_CreationDate)) return "Not created";
  if (pColumn == Column(TViewType::vt_LastAccess)) return "Not accessed";
  if (pColumn == Column(TViewType::vt_LastChange)) return "Not changed";
  return {};
}
} // namespace

std::string TTimespanExpression::ToLocalizedString() {
  std::string prefix = TMetaDataHelperEx::GetDisplayName(fMetaData);
  if (fNegateCondition) {
    std::string words = NegatedDateWords(fMetaData);
    // The three item dates have a complete phrase of their own to look up; any other column gets
    // its display name followed by the lower-case words for "is not".
    prefix = words.empty() ? prefix + " " + LowerCaseText(LoadResString("Is not")) : LoadResString(words);
  }
  EnsureBounds();
  return prefix + ": " + GetValue().ToString();
}

std::string TTimespanExpression::ToDisplayString() {
  std::string prefix = fNegateCondition ? NegatedDateWords(fMetaData) : TMetaDataHelperEx::ToString(fMetaData);
  if (prefix.empty())
    throw EInvalidArgumentValue(
        "Date match reason is only valid for TMetaData values [vtCreationDate, vtLastAccess, vtLastChange].");
  EnsureBounds();
  return prefix + ": " + GetValue().ToSerializableString();
}

// Joins the two bounds as "start..end". The JSON filter takes them converted to UTC, the search
// query as ISO texts with their time zone.
std::string TTimespanExpression::BoundsQuery(bool pUseUTCSerial) {
  EnsureBounds();
  if (pUseUTCSerial)
    return TDateUtils::ToSQLString(fStart.ToUTCDateTime()) + ".." + TDateUtils::ToSQLString(fEnd.ToUTCDateTime());
  return fStart.ToString(TDateFormat::dfDateTimeISOTZD) + ".." + fEnd.ToString(TDateFormat::dfDateTimeISOTZD);
}

std::string TTimespanExpression::ToSearchQuery() {
  std::string query = TMetaDataHelperEx::ToSharePointSearchProperty(fMetaData) + ":\"" + BoundsQuery(false) + "\"";
  return fNegateCondition ? "NOT (" + query + ")" : query;
}

std::string TTimespanExpression::ToJSONFilter() {
  return ExpressionJSON::Condition(TMetaDataHelperEx::ToString(fMetaData), fNegateCondition ? "NotBetween" : "Between",
                       BoundsQuery(true));
}

// Covers the three item dates; for another column the empty result means that there is no such
// query. Both comparisons include their bound, as in Matches.
std::string TTimespanExpression::ToGoogleDriveQuery() {
  std::string field;
  if (fMetaData == Column(TViewType::vt_CreationDate))
    field = "createdTime";
  else if (fMetaData == Column(TViewType::vt_LastChange))
    field = "modifiedTime";
  else if (fMetaData == Column(TViewType::vt_LastAccess))
    field = "viewedByMeTime";
  else
    return {};
  EnsureBounds();
  std::string query = field + " >= '" + fStart.ToString(TDateFormat::dfDateTimeISOTZD) + "' and " + field + " <= '" +
                      fEnd.ToString(TDateFormat::dfDateTimeISOTZD) + "'";
  // The parentheses make "not" cover both comparisons and not just the first one.
  return fNegateCondition ? "not (" + query + ")" : query;
}

void TTimespanExpression::DeclareProperties(TRttiClassBuilder<TTimespanExpression>& c) {
  // Reading goes through SetValue and not straight to the field, because the bounds of the
  // previous span must be given up along with it.
  c.Property(
      "Value", [](TTimespanExpression& e) { return TStoredTimespan::From(e.fTimespan); },
      [](TTimespanExpression& e, const TStoredTimespan& pValue) { e.SetValue(pValue.ToTimespan()); });
}

// ---- TAttributeExpression ---------------------------------------------------------------------

TAttributeExpression::TAttributeExpression() : TMetaDataExpression(Column(TViewType::vt_Attributes), false) {}

TAttributeExpression::TAttributeExpression(TAttributes pAttributes, bool pNegateCondition)
    : TMetaDataExpression(Column(TViewType::vt_Attributes), pNegateCondition), fAttributes(pAttributes) {}

Ref<IMatchResult> TAttributeExpression::Matches(IMetaDataFormatter& pHierarchicalBase) {
  uint32_t item = TAttributes::FromInteger(pHierarchicalBase.GetPlainValue(fMetaData)).Value;
  uint32_t wanted = fAttributes.Value;
  // The negated test is not the opposite of the plain one. With wanted bits 011 and an item of
  // 001, the plain test fails because one bit is missing, and the negated test fails because one
  // bit is present. An empty set matches every item either way.
  bool matches = fNegateCondition ? (item & wanted) == 0 : (item & wanted) == wanted;
  return matches ? GetMatchResult() : TMatchResult::NoMatch();
}

bool TAttributeExpression::Equals(const Ref<IExpression>& pExpression) {
  if (!TMetaDataExpression::Equals(pExpression)) return false;
  auto* other = dynamic_cast<TAttributeExpression*>(pExpression.Get());
  return other && other->fAttributes == fAttributes;
}

Ref<IExpression> TAttributeExpression::Clone() {
  Ref<TAttributeExpression> copy = Make<TAttributeExpression>(fAttributes, fNegateCondition);
  // The constructor sets the attributes column, so the column of this condition is copied
  // separately.
  copy->fMetaData = fMetaData;
  return WithActiveOf(copy);
}

bool TAttributeExpression::NeedsExtendedFileInfo() {
  return TMetaDataExpression::NeedsExtendedFileInfo() || fAttributes.Contains(TAttributes::StreamsOrHardlinks);
}

std::string TAttributeExpression::AttributeText(bool pLocalized) {
  std::string pattern = fNegateCondition ? "Attributes [{0}] not set" : "Attributes [{0}] set";
  return FormatPlaceholders1(pLocalized ? LoadResString(pattern) : pattern, TAttributesHelper::ToString(fAttributes));
}

std::string TAttributeExpression::ToLocalizedString() { return AttributeText(true); }
std::string TAttributeExpression::ToDisplayString() { return AttributeText(false); }

std::string TAttributeExpression::ToSearchQuery() {
  // Only the directory attribute can be expressed here. Others in the set are left out, so the
  // query for directory plus offline finds all containers, a wider result than the condition
  // itself.
  if (!fAttributes.Contains(TAttributes::Directory)) return {};
  return fNegateCondition ? "(IsContainer=false)" : "(IsContainer=true)";
}

std::string TAttributeExpression::ToJSONFilter() {
  return ExpressionJSON::Condition(TMetaDataHelperEx::ToString(fMetaData), fNegateCondition ? "NotLike" : "Like",
                       std::to_string(TAttributesHelper::ToInteger(fAttributes)));
}

std::string TAttributeExpression::ToGoogleDriveQuery() {
  if (!fAttributes.Contains(TAttributes::Directory)) return {};
  return fNegateCondition ? "mimeType != 'application/vnd.google-apps.folder'"
                          : "mimeType = 'application/vnd.google-apps.folder'";
}

std::string TAttributeExpression::GetValueList() {
  std::vector<std::string> names;
  for (const std::string& name : TAttributesHelper::GetAllNames())
    if ((TAttributesHelper::FromNames(name).Value & fAttributes.Value) != 0) names.push_back(name);
  return JoinStrings(names, ", ");
}

void TAttributeExpression::SetValueFromString(const std::string& pLetters) {
  fAttributes = TAttributesHelper::FromString(pLetters);
}

void TAttributeExpression::DeclareProperties(TRttiClassBuilder<TAttributeExpression>& c) {
  // Stores the raw mask, so the bit positions in TAttributes are part of the stored format; moving
  // one would change the meaning of conditions already saved.
  c.Property(
      "Value", [](TAttributeExpression& e) { return e.fAttributes.Value; },
      [](TAttributeExpression& e, uint32_t pValue) { e.fAttributes = TAttributes(pValue); });
}

// ---- TFilesAndFoldersExpression ---------------------------------------------------------------

namespace {
TAttributes DirectoryOnly() {
  TAttributes a;
  a.Include(TAttributes::Directory);
  return a;
}
} // namespace

// Files only becomes the directory attribute negated, folders only the same attribute not negated,
// and files and folders an empty set, which matches everything.
TFilesAndFoldersExpression::TFilesAndFoldersExpression(TFilesFolders pFilesAndFolders)
    : TAttributeExpression(pFilesAndFolders == TFilesFolders::ffFilesAndFolders ? TAttributes() : DirectoryOnly(),
                           pFilesAndFolders == TFilesFolders::ffFilesOnly) {}

// Reads the choice back from the set and the flag, so flipping the flag turns files only into
// folders only and back. The empty set is tested first because the flag has no meaning for it.
// Whatever fits neither of the first two cases counts as files only.
TFilesFolders TFilesAndFoldersExpression::GetFilesAndFolders() const noexcept {
  if (fAttributes.Value == 0) return TFilesFolders::ffFilesAndFolders;
  if (fAttributes == DirectoryOnly() && !fNegateCondition) return TFilesFolders::ffFoldersOnly;
  return TFilesFolders::ffFilesOnly;
}

Ref<IExpression> TFilesAndFoldersExpression::Clone() {
  return WithActiveOf(Make<TFilesAndFoldersExpression>(GetFilesAndFolders()));
}

std::string TFilesAndFoldersExpression::ToLocalizedString() {
  switch (GetFilesAndFolders()) {
  case TFilesFolders::ffFilesOnly: return LoadResString("Include files only");
  case TFilesFolders::ffFoldersOnly: return LoadResString("Include folders only");
  case TFilesFolders::ffFilesAndFolders: return LoadResString("Include files and folders");
  }
  // Not reached with the values that GetFilesAndFolders returns; it gives the function a result
  // after the switch.
  return {};
}

// ---- TSkipOfflineFilesExpression --------------------------------------------------------------

TSkipOfflineFilesExpression::TSkipOfflineFilesExpression()
    : TAttributeExpression(TAttributes(1u << TAttributes::Offline), true) {}

// Clone builds a fresh, negated condition and ToLocalizedString has one fixed text, so neither
// could reflect a flipped flag.
bool TSkipOfflineFilesExpression::Negate() {
  throw EInvalidOperation("This type of expression is negated by default must not be negated again.");
}

Ref<IExpression> TSkipOfflineFilesExpression::Clone() {
  return WithActiveOf(Make<TSkipOfflineFilesExpression>());
}

std::string TSkipOfflineFilesExpression::ToLocalizedString() { return LoadResString("Skip offline files"); }

} // namespace kiv
