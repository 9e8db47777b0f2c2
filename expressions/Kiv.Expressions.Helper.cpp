/*
 * Translates comparison operators between enumeration values, captions, fixed texts and symbols,
 * and builds expressions from the rows of the expression builder. The translations index tables by
 * the enumerator's ordinal, so table order and enumeration order must stay the same. For a row,
 * the registered class of its type selects the expression to make, and its operator arrives as a
 * caption that is looked up in reverse. These look-ups compare with the captions as loaded now, so
 * a caption in another language is not recognised and the caller's preset operator stays.
 */
#include "expressions/Kiv.Expressions.Helper.h"

#include "lib/core/Kiv.Exceptions.h"
#include "expressions/Kiv.Expressions.Content.h"
#include "expressions/Kiv.Expressions.Permissions.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/io/Kiv.Security.AccessControl.h"
#include "lib/core/Kiv.StringUtils.h"

#include <array>

namespace kiv {

namespace {

// The counts size the tables and bound the range checks, so they must grow with the enumerations.
// A table with too few entries still compiles and is filled up with null pointers.
constexpr size_t StringOperatorCount = 12;
constexpr size_t OperatorCount = 6;

// The captions are resource texts; the fixed texts are the same English words.
constexpr std::array<const char*, StringOperatorCount> kStringOperatorTexts{
    "equals",          "starts with",         "contains",         "ends with",
    "matches pattern", "matches Regular Expression", "does not equal", "does not start with",
    "does not contain", "does not end with",  "does not match pattern", "does not match Regular Expression"};

constexpr std::array<const char*, OperatorCount> kOperatorSymbols{"<", "<=", "=", ">", ">=", "!="};
// Made for display, hence the real inequality sign. NumericOperatorFromString knows only the "!="
// of the symbol table.
constexpr std::array<const char*, OperatorCount> kOperatorFormats{"{0} < {1}", "{0} <= {1}", "{0} = {1}",
                                                                  "{0} > {1}", "{0} >= {1}", "{0} \u2260 {1}"};
// Logical complements, not mirrored signs: the opposite of x < 5 is x >= 5, not x > 5. Looking up
// twice leads back to the start.
constexpr std::array<TOperator, OperatorCount> kOperatorInverses{TOperator::LargerOrEqual, TOperator::Larger,
                                                                 TOperator::NotEqual,      TOperator::SmallerOrEqual,
                                                                 TOperator::Smaller,       TOperator::Equal};

constexpr std::array<const char*, 2> kOptionCaptions{"Case sensitive", "Whole word"};

// The operator enumerations have an unsigned base type, so one upper-bound test on the result
// covers the whole range check.
template <class E>
size_t Ordinal(E pValue) noexcept {
  return static_cast<size_t>(pValue);
}

} // namespace

std::string StringOperatorToCaption(TStringOperator pOperator) {
  return Ordinal(pOperator) < StringOperatorCount ? LoadResString(kStringOperatorTexts[Ordinal(pOperator)])
                                                  : std::string();
}

std::string StringOperatorToText(TStringOperator pOperator) {
  return Ordinal(pOperator) < StringOperatorCount ? kStringOperatorTexts[Ordinal(pOperator)] : std::string();
}

// Nothing reports a failed look-up. Callers set pOperator to a default beforehand, as
// CreateExpression does with Equals.
void StringOperatorFromCaption(std::string_view pCaption, TStringOperator& pOperator) {
  for (size_t i = 0; i < StringOperatorCount; ++i)
    if (SameText(StringOperatorToCaption(static_cast<TStringOperator>(i)), pCaption)) {
      pOperator = static_cast<TStringOperator>(i);
      return;
    }
}

TStringOperator NegateStringOperator(TStringOperator pOperator) {
  size_t o = Ordinal(pOperator);
  // Without this test the arithmetic would turn an invalid 12 into 6, a valid NotEquals.
  if (o >= StringOperatorCount) throw EUnknownEnumException::Create(pOperator);
  // Each operator and its opposite lie 6 apart: Contains (2) gives 8, NotContains (8) gives 2.
  return static_cast<TStringOperator>(o < 6 ? o + 6 : o - 6);
}

bool IsNegatedStringOperator(TStringOperator pOperator) noexcept {
  // The upper bound keeps values outside the enumeration from passing as negated; unlike
  // NegateStringOperator this cannot throw.
  return Ordinal(pOperator) >= 6 && Ordinal(pOperator) < StringOperatorCount;
}

bool IsRegExStringOperator(TStringOperator pOperator) noexcept {
  return pOperator == TStringOperator::MatchesRegEx || pOperator == TStringOperator::NotMatchesRegEx;
}

std::string NumericOperatorToString(TOperator pOperator) {
  return Ordinal(pOperator) < OperatorCount ? kOperatorSymbols[Ordinal(pOperator)] : std::string();
}

// Compares whole symbols, so "<" is not taken for the start of "<=". An unknown symbol leaves
// pOperator as it was.
void NumericOperatorFromString(std::string_view pText, TOperator& pOperator) {
  for (size_t i = 0; i < OperatorCount; ++i)
    if (SameText(kOperatorSymbols[i], pText)) {
      pOperator = static_cast<TOperator>(i);
      return;
    }
}

TOperator NegateOperator(TOperator pOperator) {
  if (Ordinal(pOperator) >= OperatorCount) throw EUnknownEnumException::Create(pOperator);
  return kOperatorInverses[Ordinal(pOperator)];
}

std::string NumericOperatorToFormat(TOperator pOperator) {
  // NumericOperatorToString returns an empty text here, but an empty format would silently swallow
  // the column and the value, so this one throws.
  if (Ordinal(pOperator) >= OperatorCount) throw EUnknownEnumException::Create(pOperator);
  return kOperatorFormats[Ordinal(pOperator)];
}

std::string BinaryOperatorToCaption(TBinaryOperator pOperator) {
  switch (pOperator) {
  case TBinaryOperator::IsYes: return LoadResString("Is");
  case TBinaryOperator::IsNot: return LoadResString("Is not");
  }
  // Reached only by a value outside the enumeration, which gets an empty caption as in the table
  // look-ups.
  return {};
}

std::string AttributesOperatorToCaption(TAttributesOperator pOperator) {
  switch (pOperator) {
  case TAttributesOperator::IsSet: return LoadResString("Set");
  case TAttributesOperator::IsNotSet: return LoadResString("Not set");
  }
  return {};
}

std::string AccessOperatorToCaption(TAccessOperator pOperator) {
  switch (pOperator) {
  // These three texts come from the access element types, the same source
  // CreatePermissionExpression compares with, so a caption can be mapped back to its type. The
  // combined caption matches none of them and is handled there by the default.
  case TAccessOperator::Allowed: return TAccessElementTypeHelper::ToString(TAccessElementType::aetAccessAllowed);
  case TAccessOperator::Denied: return TAccessElementTypeHelper::ToString(TAccessElementType::aetAccessDenied);
  case TAccessOperator::EffectivelyDenied:
    return TAccessElementTypeHelper::ToString(TAccessElementType::aetNoEffectiveAccess);
  case TAccessOperator::AllowedOrDenied: return LoadResString("Access allowed or denied");
  }
  return {};
}

std::string StringOperatorOptionToCaption(TStringOperatorOption pOption) {
  return Ordinal(pOption) < kOptionCaptions.size() ? LoadResString(kOptionCaptions[Ordinal(pOption)])
                                                   : std::string();
}

// Unlike the operator look-ups this one reports whether the caption was known; pOption is written
// only then.
bool StringOperatorOptionFromCaption(std::string_view pCaption, TStringOperatorOption& pOption) {
  for (size_t i = 0; i < kOptionCaptions.size(); ++i)
    if (SameText(StringOperatorOptionToCaption(static_cast<TStringOperatorOption>(i)), pCaption)) {
      pOption = static_cast<TStringOperatorOption>(i);
      return true;
    }
  return false;
}

// An empty set gives an empty text; in English both options give "Case sensitive, Whole word".
std::string StringOperatorOptionsToCaption(TStringOperatorOptions pOptions) {
  std::vector<std::string> captions;
  for (size_t i = 0; i < kOptionCaptions.size(); ++i)
    if (pOptions.Contains(static_cast<TStringOperatorOption>(i)))
      captions.push_back(StringOperatorOptionToCaption(static_cast<TStringOperatorOption>(i)));
  return JoinStrings(captions, ", ");
}

// ---- Builder rows ------------------------------------------------------------------------------

namespace {

// Compare the result only with a class known to be non-null, as CreateExpression does: two null
// pointers would count as the same class.
template <class T>
const TRttiClass* ClassOf() {
  return TRttiRegistry::FindClass(typeid(T));
}

template <class T>
bool IsClassOrDescendant(const TRttiClass* pClass) {
  // The separate equality test makes the class itself count, and an unregistered base makes the
  // answer false.
  const TRttiClass* base = ClassOf<T>();
  return pClass && base && (pClass == base || pClass->InheritsFrom(base));
}

// Reads the display name from pType, so callers must have ruled out null before. Being noreturn,
// it can end a function that has to return a value.
[[noreturn]] void RaiseNotSupported(const Ref<IExpressionType>& pType) {
  throw ENotSupportedException("Expression type not supported in this configuration: " + pType->GetDisplayName());
}

// The column of a catalogue entry that names one; false for entries without a column.
bool MetaDataOf(const Ref<IExpressionType>& pType, TShellColumnId& pColumn) {
  Ref<IMetaDataExpressionType> meta = Query<IMetaDataExpressionType>(pType);
  if (!meta) return false;
  pColumn = meta->GetMetaData();
  return true;
}

// No operator gives an empty caption, which the caller then treats like an unknown one.
std::string CaptionOf(const Ref<IOperator>& pOperator) { return pOperator ? pOperator->GetCaption() : std::string(); }

} // namespace

// Chooses by the registered class, with exact classes tested before the general text case. The
// options have an effect on content rows only.
Ref<IExpression> CreateExpression(const Ref<IExpressionType>& pType, const Ref<IOperator>& pOperator,
                                  TStringOperatorOptions pOptions, const std::string& pValue) {
  if (!pType) throw EArgumentNilException("pType");
  const TRttiClass* cls = pType->GetExpressionClass();
  // Group rows come first because they need no column; their operator and value are ignored.
  if (cls && cls == ClassOf<TExpressionAnd>()) return Make<TExpressionAnd>();
  if (cls && cls == ClassOf<TExpressionOr>()) return Make<TExpressionOr>();
  TShellColumnId column;
  if (MetaDataOf(pType, column) && IsClassOrDescendant<TStringExpression>(cls)) {
    // Stays in force when there is no operator or its caption is not recognised.
    TStringOperator op = TStringOperator::Equals;
    if (pOperator) StringOperatorFromCaption(pOperator->GetCaption(), op);
    if (cls == ClassOf<TFileTypeGroupExpression>()) return Make<TFileTypeGroupExpression>(pValue, op, false);
    if (cls == ClassOf<TFileContentExpression>()) {
      // The case-insensitive column has to become an option here, because TFileContentExpression
      // replaces the column with the plain content column. A CaseSensitive option set on such a
      // row is dropped.
      if (column == TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileContentCaseInsensitive))
        pOptions = pOptions - TStringOperatorOptions{TStringOperatorOption::CaseSensitive};
      return Make<TFileContentExpression>(
          TStringExpressionParameters::CreateForFileContent(pValue, op, pOptions, false));
    }
    // Two columns share this class; the flag records whether the row named the any-parent column.
    if (cls == ClassOf<TParentFolderNameExpression>())
      return Make<TParentFolderNameExpression>(
          pValue, op, column == TPatternTargetHelper::ToMetaData(TPatternTarget::ptaAnyParentFolderName), false);
    // Any other descendant of TStringExpression is built as the plain class, so a new one needs
    // its own branch above.
    return Make<TStringExpression>(TStringExpressionParameters::Create(pValue, op, column, false, false, false));
  }
  if (cls && cls == ClassOf<TAttributeExpression>()) {
    // Only the "Not set" caption negates. A missing or unknown operator tests for set attributes.
    const bool negated =
        pOperator && SameText(pOperator->GetCaption(), AttributesOperatorToCaption(TAttributesOperator::IsNotSet));
    return Make<TAttributeExpression>(TAttributesHelper::FromNames(pValue), negated);
  }
  if (cls && cls == ClassOf<TInvalidShortcutExpression>()) return Make<TInvalidShortcutExpression>();
  RaiseNotSupported(pType);
}

Ref<IExpression> CreateNumericExpression(const Ref<IExpressionType>& pType, const Ref<IOperator>& pOperator,
                                         int64_t pValue) {
  if (!pType) throw EArgumentNilException("pType");
  const TRttiClass* cls = pType->GetExpressionClass();
  TShellColumnId column;
  // The kind is checked before the operator, so an unsupported row reports that even when its
  // operator is missing.
  if (!MetaDataOf(pType, column) || !IsClassOrDescendant<TNumericExpression>(cls)) RaiseNotSupported(pType);
  // Unlike a text row, a numeric row must have an operator; only an unrecognised symbol falls back
  // to Equal.
  if (!pOperator) throw EArgumentNilException("pOperator");
  TOperator op = TOperator::Equal;
  NumericOperatorFromString(pOperator->GetCaption(), op);
  if (cls == ClassOf<TSizeExpression>()) return Make<TSizeExpression>(column, op, pValue, false);
  if (cls == ClassOf<TRecursionLevelExpression>()) return Make<TRecursionLevelExpression>(column, op, pValue, false);
  // Descendants of TNumericExpression without a branch above end up as the plain class.
  return Make<TNumericExpression>(column, op, pValue, false);
}

Ref<IExpression> CreateTimespanExpression(const Ref<IExpressionType>& pType, bool pNegate,
                                          const TTimespan& pTimespan) {
  TShellColumnId column;
  // The order matters: null is ruled out before pType is used, and MetaDataOf fills the column
  // needed below. Callers have to test the result, since an unsuitable kind does not throw here.
  if (!pType || !MetaDataOf(pType, column) || pType->GetExpressionClass() != ClassOf<TTimespanExpression>())
    return nullptr;
  return Make<TTimespanExpression>(pTimespan, column, pNegate);
}

Ref<IExpression> CreatePermissionExpression(const Ref<IExpressionType>& pType, const Ref<IOperator>& pOperator,
                                            const TPermissionSetting& pSetting) {
  TShellColumnId column;
  if (!pType || !MetaDataOf(pType, column) || pType->GetExpressionClass() != ClassOf<TPermissionExpression>())
    return nullptr;
  const std::string caption = CaptionOf(pOperator);
  // Starts with both types, which is what the combined caption, a missing operator and an unknown
  // one mean. The loop narrows this to a single type when the caption names one, so "denied" alone
  // replaces the pair instead of being added to it.
  TAccessElementTypes types{TAccessElementType::aetAccessAllowed, TAccessElementType::aetAccessDenied};
  for (auto t : {TAccessElementType::aetAccessAllowed, TAccessElementType::aetAccessDenied,
                 TAccessElementType::aetNoEffectiveAccess})
    if (SameText(caption, TAccessElementTypeHelper::ToString(t))) types = TAccessElementTypes{t};
  return Make<TPermissionExpression>(pSetting, types, true);
}

} // namespace kiv
