/*
 * Builds the list of filter conditions a user can choose from and keeps it in step with its
 * captions. An entry pairs an expression class with a caption, the operators it offers, preset
 * values and defaults; entries about a column also carry its id. TExpressionTypeSets assembles
 * entries into sets of growing size, and a TExpressionPanelConfiguration takes such a set into its
 * TExpressionTypeList. Edits to that list call back into the configuration, which rebuilds the
 * parallel list of display names and finds the default entry. Change handlers do not run on such
 * edits; they need a call of NotifyChange.
 */
#include "ui/frames/expressions/Kiv.Expressions.Types.h"

#include "lib/core/Kiv.Exceptions.h"
#include "expressions/Kiv.Expressions.Content.h"
#include "expressions/Kiv.Expressions.Helper.h"
#include "expressions/Kiv.Expressions.MetaData.h"
#include "expressions/Kiv.Expressions.Permissions.h"
#include "expressions/Kiv.Expressions.Strings.h"
#include "expressions/Kiv.FileTypeGroups.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.StringUtils.h"

#include <algorithm>
#include <typeinfo>

namespace kiv {

namespace {

// Entries hold the RTTI class of an expression, not an instance, so building a set creates no
// expressions.
template <class T>
const TRttiClass* ClassOf() {
  return TRttiRegistry::FindClass(typeid(T));
}

// View types and pattern targets are separate enums; both are turned into a column id here, so
// that the metadata entries need only one kind of key.
TShellColumnId ViewColumn(TViewType pViewType) { return TViewTypeHelper::ToMetaData(pViewType); }
TShellColumnId TargetColumn(TPatternTarget pTarget) { return TPatternTargetHelper::ToMetaData(pTarget); }

// The wrappers put values of different operator enums behind IOperator, so one TOperators list
// type serves numeric, text, yes/no, attribute and access operators.
Ref<IOperator> Numeric(TOperator pOperator) { return Make<TOperatorWrapper>(pOperator); }
Ref<IOperator> Text(TStringOperator pOperator) { return Make<TStringOperatorWrapper>(pOperator); }

// Folds only A to Z, byte by byte, so "Size" equals "SIZE" while accented letters must match
// exactly. The early length check also keeps the index valid for both strings.
bool AsciiSameText(const std::string& pLeft, const std::string& pRight) {
  if (pLeft.size() != pRight.size()) return false;
  for (size_t i = 0; i < pLeft.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    if (lower(pLeft[i]) != lower(pRight[i])) return false;
  }
  return true;
}

} // namespace

std::string TOperatorWrapper::GetCaption() { return NumericOperatorToString(fValue); }
std::string TStringOperatorWrapper::GetCaption() { return StringOperatorToCaption(fValue); }
std::string TBinaryOperatorWrapper::GetCaption() { return BinaryOperatorToCaption(fValue); }
std::string TAttributesOperatorWrapper::GetCaption() { return AttributesOperatorToCaption(fValue); }
std::string TAccessOperatorWrapper::GetCaption() { return AccessOperatorToCaption(fValue); }

// Compares captions because the wrappers are created anew for each entry, so pointers would differ
// for the same operator. Neither side may be null.
bool TOperatorEqualityComparer::Equals(const Ref<IOperator>& pLeft, const Ref<IOperator>& pRight) {
  return pLeft->GetCaption() == pRight->GetCaption();
}

// ---- Entries --------------------------------------------------------------------------------

TExpressionType::TExpressionType(const TRttiClass* pExpressionClass, std::string pDisplayName, TOperators pOperators,
                                 std::vector<std::string> pValues, Ref<IOperator> pDefaultOperator,
                                 std::string pDefaultValue)
    : fDisplayName(std::move(pDisplayName)), fOperators(std::move(pOperators)),
      fDefaultOperator(std::move(pDefaultOperator)), fDefaultValue(std::move(pDefaultValue)),
      fValues(std::move(pValues)), fExpressionClass(pExpressionClass) {}

// Two entries built separately count as equal when class and caption agree; the operators, values
// and defaults play no part. The class is compared by pointer, so entries without a class are told
// apart by caption alone. A null argument gives false.
bool TExpressionType::Equals(const Ref<IExpressionType>& pExpressionType) {
  return pExpressionType && pExpressionType->GetExpressionClass() == fExpressionClass &&
         AsciiSameText(pExpressionType->GetDisplayName(), fDisplayName);
}

// The entry on the name column is the default one. Entries that carry no column, such as And, Or
// and the separators, fail the query and are never the default.
bool TExpressionType::IsDefault(const Ref<IExpressionType>& pExpressionType) {
  Ref<IMetaDataExpressionType> meta = Query<IMetaDataExpressionType>(pExpressionType);
  return meta && meta->GetMetaData() == ViewColumn(TViewType::vt_Name);
}

TExpressionTypeMetaData::TExpressionTypeMetaData(const TRttiClass* pExpressionClass, const TShellColumnId& pMetaData,
                                                 TOperators pOperators, std::vector<std::string> pValues,
                                                 Ref<IOperator> pDefaultOperator, std::string pDefaultValue)
    : TExpressionType(pExpressionClass, TMetaDataHelperEx::GetDisplayName(pMetaData), std::move(pOperators),
                      std::move(pValues), std::move(pDefaultOperator), std::move(pDefaultValue)),
      fMetaData(pMetaData) {}

// The order here is the order of the returned list: six positive operators first, then their six
// negations, with NotEquals leading the second half. Each call makes new wrappers.
TOperators TExpressionTypeMetaDataString::GetStringOperators() {
  using S = TStringOperator;
  TOperators result;
  for (S op : {S::StartsWith, S::Contains, S::EndsWith, S::Equals, S::Matches, S::MatchesRegEx, S::NotEquals,
               S::NotStartsWith, S::NotContains, S::NotEndsWith, S::NotMatches, S::NotMatchesRegEx})
    result.push_back(Text(op));
  return result;
}

TExpressionTypeMetaDataString::TExpressionTypeMetaDataString(const TShellColumnId& pMetaData,
                                                             Ref<IOperator> pDefaultOperator)
    : TExpressionTypeMetaDataString(ClassOf<TStringExpression>(), pMetaData, GetStringOperators(),
                                    std::move(pDefaultOperator)) {}

TExpressionTypeMetaDataString::TExpressionTypeMetaDataString(const TRttiClass* pExpressionClass,
                                                             const TShellColumnId& pMetaData, TOperators pOperators,
                                                             Ref<IOperator> pDefaultOperator)
    : TExpressionTypeMetaData(pExpressionClass, pMetaData, std::move(pOperators), {}, std::move(pDefaultOperator), {}) {}

// Replaces the operators with newly made wrappers; the default operator is left as it was.
void TExpressionTypeMetaDataString::Refresh() { fOperators = GetStringOperators(); }

// One class serves two columns: with pAnyParent the condition is tied to any folder above the
// item, otherwise to the parent folder column. Both start with Equals.
TExpressionTypeParentFolderName::TExpressionTypeParentFolderName(bool pAnyParent)
    : TExpressionTypeMetaData(ClassOf<TParentFolderNameExpression>(),
                              TargetColumn(pAnyParent ? TPatternTarget::ptaAnyParentFolderName
                                                      : TPatternTarget::ptaParentFolderName),
                              TExpressionTypeMetaDataString::GetStringOperators(), {}, Text(TStringOperator::Equals),
                              {}) {}

// Takes the captions of the current groups from the provider, in the groups' own order. The
// standard file types step in when no provider is registered, when it returns no groups, or when
// resolving or asking it throws an Exception, so the caller gets names without handling those
// cases.
std::vector<std::string> TExpressionTypeFileGroup::GroupNames() {
  Ref<IFileTypeGroups> groups;
  Ref<IFileTypeGroupsProvider> provider;
  try {
    if (TKivGlobalContainer::TryResolve<IFileTypeGroupsProvider>(provider) && provider)
      groups = provider->CurrentFileTypeGroups();
  } catch (const Exception&) {
    // Drops whatever was assigned before the failure, so that the check below selects the standard
    // types.
    groups = nullptr;
  }
  if (!groups) groups = Make<TStandardFileTypes>();
  std::vector<std::string> names;
  for (const auto& group : groups->GetEnumerator()) names.push_back(group->GetCaption());
  return names;
}

TExpressionTypeFileGroup::TExpressionTypeFileGroup()
    : TExpressionTypeMetaData(ClassOf<TFileTypeGroupExpression>(), TargetColumn(TPatternTarget::ptaFileType),
                              {Text(TStringOperator::Equals), Text(TStringOperator::NotEquals)}, {},
                              Text(TStringOperator::Equals), {}) {
  // The base constructor received no values and no default value; both are filled here, so a new
  // entry already has its group names.
  Refresh();
}

// Reads the groups again, so a change to them reaches an existing entry only through this call.
// The first name becomes the default value, or an empty string when there are no groups.
void TExpressionTypeFileGroup::Refresh() {
  fValues = GroupNames();
  fDefaultValue = fValues.empty() ? std::string() : fValues.front();
}

// Content offers only contains and regular expression tests with their negations, and names no
// default operator.
TExpressionTypeFileContent::TExpressionTypeFileContent()
    : TExpressionTypeMetaData(ClassOf<TFileContentExpression>(), TargetColumn(TPatternTarget::ptaFileContent),
                              {Text(TStringOperator::Contains), Text(TStringOperator::NotContains),
                               Text(TStringOperator::MatchesRegEx), Text(TStringOperator::NotMatchesRegEx)},
                              {}, nullptr, {}) {}

TExpressionTypeMetaDataTimespan::TExpressionTypeMetaDataTimespan(const TShellColumnId& pMetaData)
    : TExpressionTypeMetaData(ClassOf<TTimespanExpression>(), pMetaData,
                              {Make<TBinaryOperatorWrapper>(TBinaryOperator::IsYes),
                               Make<TBinaryOperatorWrapper>(TBinaryOperator::IsNot)},
                              {}, nullptr, {}) {}

// Relies on TOperator having its six numeric operators at the values 0 to 5. Reordering that enum
// reorders this list, and an added operator stays out until the bound is raised.
TOperators TExpressionTypeMetaDataSize::GetNumericOperators() {
  TOperators result;
  for (int i = 0; i < 6; ++i) result.push_back(Numeric(static_cast<TOperator>(i)));
  return result;
}

// The default value is text, as for the other entries: 52428800 is 50 * 1024 * 1024. With Larger,
// a size of exactly that value does not match.
TExpressionTypeMetaDataSize::TExpressionTypeMetaDataSize(const TShellColumnId& pMetaData)
    : TExpressionTypeMetaData(ClassOf<TSizeExpression>(), pMetaData, GetNumericOperators(), {},
                              Numeric(TOperator::Larger), "52428800") {}

TExpressionTypeMetaDataNumber::TExpressionTypeMetaDataNumber(const TShellColumnId& pMetaData,
                                                             Ref<IOperator> pDefaultOperator,
                                                             std::string pDefaultValue)
    : TExpressionTypeMetaData(ClassOf<TNumericExpression>(), pMetaData,
                              TExpressionTypeMetaDataSize::GetNumericOperators(), {}, std::move(pDefaultOperator),
                              std::move(pDefaultValue)) {}

// Shares the numeric operators but starts with "smaller or equal" 1, so the preset takes in level
// 1 itself.
TExpressionTypeMetaDataRecursionLevel::TExpressionTypeMetaDataRecursionLevel(const TShellColumnId& pMetaData)
    : TExpressionTypeMetaData(ClassOf<TRecursionLevelExpression>(), pMetaData,
                              TExpressionTypeMetaDataSize::GetNumericOperators(), {},
                              Numeric(TOperator::SmallerOrEqual), "1") {}

// The selectable values are the attribute names, read once when the entry is built.
TExpressionTypeAttributes::TExpressionTypeAttributes()
    : TExpressionTypeMetaData(ClassOf<TAttributeExpression>(), ViewColumn(TViewType::vt_Attributes),
                              {Make<TAttributesOperatorWrapper>(TAttributesOperator::IsSet),
                               Make<TAttributesOperatorWrapper>(TAttributesOperator::IsNotSet)},
                              TAttributesHelper::GetAllNames(), nullptr, {}) {}

TExpressionTypePermissions::TExpressionTypePermissions()
    : TExpressionTypeMetaData(ClassOf<TPermissionExpression>(), ViewColumn(TViewType::vt_Permissions),
                              {Make<TAccessOperatorWrapper>(TAccessOperator::Allowed),
                               Make<TAccessOperatorWrapper>(TAccessOperator::Denied),
                               Make<TAccessOperatorWrapper>(TAccessOperator::EffectivelyDenied),
                               Make<TAccessOperatorWrapper>(TAccessOperator::AllowedOrDenied)},
                              {}, nullptr, {}) {}

// For conditions that are complete by themselves: no operators, no values and no defaults, only a
// class and a caption.
TExpressionTypeStatic::TExpressionTypeStatic(const TRttiClass* pExpressionClass, std::string pDisplayName)
    : TExpressionType(pExpressionClass, std::move(pDisplayName), {}, {}, nullptr, {}) {}

// Has no expression class, so it stands for no condition of its own; the comparer recognises it by
// its type.
TExpressionTypeOther::TExpressionTypeOther() : TExpressionTypeStatic(nullptr, LoadResString("More filter types...")) {}

// Built once, on first use, and returned by reference. The dash is appended as a string because in
// UTF-8 it takes three bytes and would not fit a single char; the 13 dashes then make 39 bytes.
const std::string& TExpressionTypeDummy::SeparatorText() {
  static const std::string text = [] {
    std::string s;
    for (int i = 0; i < 13; ++i) s += "\u2014";
    return s;
  }();
  return text;
}

TExpressionTypeDummy::TExpressionTypeDummy() : TExpressionType(nullptr, SeparatorText(), {}, {}, nullptr, {}) {}

// ---- Order ----------------------------------------------------------------------------------

int TExpressionTypeComparer::Rank(const Ref<IExpressionType>& pType) {
  // typeid on the dereferenced pointer yields the entry's actual class and throws std::bad_typeid
  // for null. The match is exact: a class derived from one of those below would get rank 0 and
  // sort among the ordinary conditions.
  IExpressionType* p = pType.Get();
  const std::type_info& type = typeid(*p);
  // The ranks spell out the sorted layout: conditions, first separator, the "More filter types..."
  // entry, second separator, then And and Or.
  if (type == typeid(TExpressionTypeSeparator1)) return 1;
  if (type == typeid(TExpressionTypeOther)) return 2;
  if (type == typeid(TExpressionTypeSeparator2)) return 3;
  if (type == typeid(TExpressionTypeAndOr)) return 4;
  return 0;
}

// Rank decides before the caption does, so "And" stays below the separators although it would come
// early in the alphabet. Different entries with the same rank and caption also compare as 0.
int TExpressionTypeComparer::Compare(const Ref<IExpressionType>& pLeft, const Ref<IExpressionType>& pRight) const {
  if (pLeft.Get() == pRight.Get()) return 0;
  const int left = Rank(pLeft), right = Rank(pRight);
  if (left != right) return left < right ? -1 : 1;
  const std::string a = pLeft->GetDisplayName(), b = pRight->GetDisplayName();
  // By UTF-16 code unit, as the captions' ordinal order.
  const std::u16string ua = Utf8ToUtf16(a), ub = Utf8ToUtf16(b);
  // Code unit order is case-sensitive, with "Z" before "a". It also differs from comparing the
  // UTF-8 bytes: U+1F600 starts with the unit D83D and so sorts before U+FF01, while its first
  // byte F0 would put it after EF.
  return ua < ub ? -1 : (ub < ua ? 1 : 0);
}

// ---- Configuration --------------------------------------------------------------------------

void TExpressionTypeList::Add(const Ref<IExpressionType>& pType) {
  fItems.push_back(pType);
  Changed();
}
void TExpressionTypeList::AddRange(const TExpressionTypes& pTypes) {
  // pTypes must not be this list's own vector, as inserting a vector's range into itself is
  // undefined.
  fItems.insert(fItems.end(), pTypes.begin(), pTypes.end());
  Changed();
}
void TExpressionTypeList::Insert(int pIndex, const Ref<IExpressionType>& pType) {
  // An index out of range is moved to the nearest end: with 3 items, -1 inserts at the front and 9
  // becomes 3, which appends.
  pIndex = std::clamp(pIndex, 0, Count());
  fItems.insert(fItems.begin() + pIndex, pType);
  Changed();
}
void TExpressionTypeList::Clear() {
  fItems.clear();
  Changed();
}
void TExpressionTypeList::Sort() {
  // The stable sort keeps entries that compare as equal in the order they were added.
  std::stable_sort(fItems.begin(), fItems.end(), TExpressionTypeComparer());
  Changed();
}
// Searches by identity, not with Equals: an equal entry from another set is not found and gives
// -1.
int TExpressionTypeList::IndexOf(const Ref<IExpressionType>& pType) const {
  for (size_t i = 0; i < fItems.size(); ++i)
    if (fItems[i].Get() == pType.Get()) return static_cast<int>(i);
  return -1;
}
// Every method here that alters the items must end with this call, otherwise the owner's names and
// default index no longer match the positions in the list.
void TExpressionTypeList::Changed() { fOwner.UpdateDisplayNames(); }

// The list is filled in the body, once all members exist, because AddRange calls back into
// UpdateDisplayNames. An empty set skips that call.
TExpressionPanelConfiguration::TExpressionPanelConfiguration(const TExpressionTypes& pSupportedExpressionTypes) {
  if (!pSupportedExpressionTypes.empty()) fSupportedExpressionTypes.AddRange(pSupportedExpressionTypes);
}

// The returned token is the only handle for removing the handler, so the subscriber has to keep
// it. Numbers count upwards, so a removed handler's token is not handed to the next one.
int TExpressionPanelConfiguration::AddOnChange(TChangeHandler pHandler) {
  const int token = fNextToken++;
  fOnChange.emplace(token, std::move(pHandler));
  return token;
}

// A token that is unknown or already removed is ignored.
void TExpressionPanelConfiguration::RemoveOnChange(int pToken) { fOnChange.erase(pToken); }

void TExpressionPanelConfiguration::NotifyChange(void* pSender) {
  // A handler may unsubscribe (a row going away) while the others run.
  std::vector<int> tokens;
  // Tokens are collected first so that the loop below does not iterate over a map the handlers may
  // change. A handler added during the run is first called at the next notification.
  for (const auto& entry : fOnChange) tokens.push_back(entry.first);
  for (int token : tokens) {
    // Looked up again for each token, since an earlier handler may have removed this one; it is
    // then skipped.
    auto it = fOnChange.find(token);
    if (it != fOnChange.end()) {
      // Called through a copy: a handler that unsubscribes itself erases the stored function,
      // which would otherwise be destroyed while it runs.
      TChangeHandler handler = it->second;
      handler(pSender);
    }
  }
}

// Rebuilds the names from scratch, so that name i belongs to item i. If several entries are on the
// name column, the last one gives the default index.
void TExpressionPanelConfiguration::UpdateDisplayNames() {
  fExpressionTypeDisplayNames.clear();
  const auto& items = fSupportedExpressionTypes.Items();
  for (size_t i = 0; i < items.size(); ++i) {
    if (TExpressionType::IsDefault(items[i])) fDefaultExpressionTypeIndex = static_cast<int>(i);
    fExpressionTypeDisplayNames.push_back(items[i]->GetDisplayName());
  }
}

// ---- Sets -----------------------------------------------------------------------------------

const TExpressionTypes& TExpressionTypeSets::AndOrExpressionTypes() {
  // Made once and shared, so every set contains the same And and Or objects and IndexOf finds them
  // whichever set they came from.
  static const TExpressionTypes pair{
      Make<TExpressionTypeAndOr>(ClassOf<TExpressionAnd>(), LoadResString("And")),
      Make<TExpressionTypeAndOr>(ClassOf<TExpressionOr>(), LoadResString("Or"))};
  return pair;
}

namespace {

using V = TViewType;
using S = TStringOperator;

// This entry is the one IsDefault recognises. The helpers from here on create a new entry per
// call, so two sets hold separate objects for the same condition.
Ref<IExpressionType> NameEntry() { return Make<TExpressionTypeMetaDataString>(ViewColumn(V::vt_Name), Text(S::Contains)); }
Ref<IExpressionType> PathEntry() {
  return Make<TExpressionTypeMetaDataString>(ViewColumn(V::vt_DisplayPath), Text(S::StartsWith));
}
Ref<IExpressionType> ExtensionEntry() {
  return Make<TExpressionTypeMetaDataString>(ViewColumn(V::vt_Extension), Text(S::Equals));
}
Ref<IExpressionType> LastModifiedEntry() { return Make<TExpressionTypeMetaDataTimespan>(ViewColumn(V::vt_LastChange)); }
Ref<IExpressionType> SizeEntry() { return Make<TExpressionTypeMetaDataSize>(ViewColumn(V::vt_Size)); }
// With "larger or equal", a path of exactly 255 matches the preset.
Ref<IExpressionType> PathLengthEntry() {
  return Make<TExpressionTypeMetaDataNumber>(ViewColumn(V::vt_PathLength), Numeric(TOperator::LargerOrEqual), "255");
}

// pTo and pFrom must be different vectors; inserting a vector's own range into itself is
// undefined.
void Append(TExpressionTypes& pTo, const TExpressionTypes& pFrom) { pTo.insert(pTo.end(), pFrom.begin(), pFrom.end()); }

// The order matches ranks 1 to 3 of the comparer, so the block stays together after sorting.
TExpressionTypes OtherBlock() {
  return {Make<TExpressionTypeSeparator1>(), Make<TExpressionTypeOther>(), Make<TExpressionTypeSeparator2>()};
}

} // namespace

// The base of the next sets, each of which appends to the one before: 7 entries here including And
// and Or, 12 in Some, 21 in Many and 27 in All. An entry added here therefore appears in all four.
TExpressionTypes TExpressionTypeSets::AFewExpressionTypes() {
  TExpressionTypes result{NameEntry(), PathEntry(),
                          Make<TExpressionTypeMetaDataString>(ViewColumn(V::vt_Owner), Text(S::Equals)),
                          Make<TExpressionTypeParentFolderName>(true), Make<TExpressionTypeParentFolderName>(false)};
  Append(result, AndOrExpressionTypes());
  return result;
}

TExpressionTypes TExpressionTypeSets::SomeExpressionTypes() {
  TExpressionTypes result = AFewExpressionTypes();
  Append(result, {Make<TExpressionTypeFileGroup>(),
                  Make<TExpressionTypeMetaDataTimespan>(ViewColumn(V::vt_CreationDate)), LastModifiedEntry(),
                  Make<TExpressionTypeMetaDataTimespan>(ViewColumn(V::vt_LastAccess)),
                  Make<TExpressionTypeAttributes>()});
  return result;
}

// The presets differ by column: hard links start at 2 or more, while files and folders start at
// equal to 0, which picks out folders without any.
TExpressionTypes TExpressionTypeSets::ManyExpressionTypes() {
  TExpressionTypes result = SomeExpressionTypes();
  Append(result,
         {ExtensionEntry(), SizeEntry(), Make<TExpressionTypeMetaDataSize>(ViewColumn(V::vt_Allocated)),
          PathLengthEntry(),
          Make<TExpressionTypeMetaDataNumber>(ViewColumn(V::vt_Hardlinks), Numeric(TOperator::LargerOrEqual), "2"),
          Make<TExpressionTypeMetaDataNumber>(ViewColumn(V::vt_Files), Numeric(TOperator::Equal), "0"),
          Make<TExpressionTypeMetaDataNumber>(ViewColumn(V::vt_Folders), Numeric(TOperator::Equal), "0"),
          Make<TExpressionTypeMetaDataRecursionLevel>(ViewColumn(V::vt_DirLevel)),
          Make<TExpressionTypeMetaDataRecursionLevel>(ViewColumn(V::vt_DirLevelAbsolute))});
  return result;
}

// Built once, unlike the smaller sets, so its entries are shared by all who ask for it. Refreshing
// one of them, such as the file group entry, shows everywhere the set is used.
const TExpressionTypes& TExpressionTypeSets::AllExpressionTypes() {
  static const TExpressionTypes all = [] {
    TExpressionTypes result = ManyExpressionTypes();
    Append(result, {Make<TExpressionTypeFileContent>(),
                    Make<TExpressionTypeStatic>(ClassOf<TInvalidShortcutExpression>(),
                                                LoadResString("Is invalid shortcut")),
                    Make<TExpressionTypePermissions>()});
    Append(result, OtherBlock());
    return result;
  }();
  return all;
}

// Put together on its own rather than from the other sets. And and Or come first here, but sorting
// a list filled from it moves them to the end, below the separators.
TExpressionTypes TExpressionTypeSets::SimpleExpressionTypes() {
  TExpressionTypes result = AndOrExpressionTypes();
  Append(result, {Make<TExpressionTypeFileContent>(), ExtensionEntry(), PathLengthEntry(), SizeEntry(),
                  Make<TExpressionTypeFileGroup>(), NameEntry(), PathEntry(), LastModifiedEntry(),
                  Make<TExpressionTypePermissions>()});
  Append(result, OtherBlock());
  return result;
}

// Returns a vector of its own to the caller, who may add or remove entries freely; the entries of
// All, and And and Or in any set, remain shared objects.
TExpressionTypes TExpressionTypeSets::ForSet(TAvailableExpressions pSet) {
  switch (pSet) {
  case TAvailableExpressions::AFew: return AFewExpressionTypes();
  case TAvailableExpressions::Some: return SomeExpressionTypes();
  case TAvailableExpressions::Many: return ManyExpressionTypes();
  case TAvailableExpressions::All: return AllExpressionTypes();
  case TAvailableExpressions::Simple: return SimpleExpressionTypes();
  }
  // Reached only by a value outside the listed ones. A new enum member needs a case above, or
  // asking for it throws.
  throw EUnknownEnumException::Create(pSet);
}

// Makes an entry for any column, with plainer presets than the sets: path length gets Larger and
// no value here, while the sets offer "larger or equal" 255. Whatever is recognised as neither
// number nor date becomes text.
Ref<IExpressionType> TExpressionTypeSets::CreateExpressionTypeForColumn(const TShellColumnId& pColumn) {
  enum { kText, kNumber, kDate } kind = kText;
  TViewType viewType;
  // viewType is set only when the conversion succeeds, so it is read only inside this branch. A
  // column that fails either test is judged by its display type instead.
  if (TMetaDataHelper::IsViewType(pColumn) && TMetaDataHelperEx::AsViewType(pColumn, viewType)) {
    switch (viewType) {
    case V::vt_Files:
    case V::vt_Folders:
    case V::vt_DirLevel:
    case V::vt_Hardlinks:
    case V::vt_PathLength:
    case V::vt_FilesChange:
    case V::vt_VersionCount:
    case V::vt_NameLength: kind = kNumber; break;
    case V::vt_LastChange:
    case V::vt_LastAccess:
    case V::vt_CreationDate:
    case V::vt_CurrentDate:
    case V::vt_OfficeLastSaveDate: kind = kDate; break;
    default: break;
    }
  } else {
    // Display type 1 selects the number entry and 3 the date entry; other values keep kText.
    const uint8_t displayType = pColumn.GetDisplayType();
    if (displayType == 1) kind = kNumber;
    else if (displayType == 3) kind = kDate;
  }
  switch (kind) {
  case kNumber: return Make<TExpressionTypeMetaDataNumber>(pColumn, Numeric(TOperator::Larger), std::string());
  case kDate: return Make<TExpressionTypeMetaDataTimespan>(pColumn);
  // Text entries get no default operator here, unlike the name, path and extension entries of the
  // sets.
  default: return Make<TExpressionTypeMetaDataString>(pColumn, nullptr);
  }
}

} // namespace kiv
