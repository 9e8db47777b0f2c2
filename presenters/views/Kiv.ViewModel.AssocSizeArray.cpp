/*
 * Supplies rows, cell values, texts, styles and sort order for lists of a folder's sizes per file
 * extension and per user, and for the list of a scan's top files. The two size lists share a base:
 * ComputeViewModel takes the element's size array from GetSizeArray, which each derived provider
 * answers, and makes rows from its keys. For a compared scan it also builds an array of changes,
 * kept with its element under fChangesLock, so that sorting and styling, which pass no element,
 * find the changes of the last one. Rows must therefore be computed before such calls.
 */
#include "presenters/views/Kiv.ViewModel.AssocSizeArray.h"

#include "shell/namespace/Corvanel.h"
#include "model/Kiv.AssocSizeArray.h"
#include "expressions/Kiv.FileTypeGroups.h"
#include "model/Kiv.Hierarchical.Data.Options.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/core/Kiv.NaturalSortKey.h"
#include "ui/controls/Kiv.Quota.h"
#include "model/Kiv.RaziRovorAzidodovir.MetaDataSupplier.Base.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "model/Kiv.RaziRovorAzidodovir.SizeArrays.h"
#include "lib/core/Kiv.StringUtils.h"
#include "model/Vastmere.Interfaces.h"

#include <cmath>
#include <limits>
#include <map>

namespace kiv {

namespace {

using V = TViewType;
TShellColumnId AssocVT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

Ref<IEnumerable<Ref<IMetaDataFormatter>>> Rows(std::vector<Ref<IMetaDataFormatter>> pRows) {
  return Make<TDeletionSafeEnumerator<Ref<IMetaDataFormatter>>>(std::move(pRows));
}

// Tells group rows from plain ones by the interface for children of size data, so a group needs no
// mark of its own and the shared styling code works for lists with and without groups.
bool IsGroup(const Ref<IMetaDataFormatter>& pRow) { return static_cast<bool>(Query<IParent<Ref<IBasicSizeData>>>(pRow)); }

// True when the root has been compared and the option to show changes is on; ComputeViewModel then
// takes the row keys from the changes instead of the current sizes. Without an element or a root
// the answer is false.
bool IsComparing(const Ref<IHierarchicalObject>& pElement) {
  Ref<IHierarchicalRoot> root = pElement ? pElement->GetRoot() : nullptr;
  return root && root->GetState().Contains(TRootState::rsCompared) &&
         TKIVVedoZaredGlobalOptions::Instance()->GetShowSizeChangesIfCompared();
}

// Leaves the option out, unlike IsComparing: the change columns have values whenever the root has
// been compared, even if the rows were listed from the current sizes.
bool RootCompared(const Ref<IHierarchicalObject>& pElement) {
  Ref<IHierarchicalRoot> root = pElement ? pElement->GetRoot() : nullptr;
  return root && root->GetState().Contains(TRootState::rsCompared);
}

bool IsChange(const TShellColumnId& pColumn) {
  return pColumn == AssocVT(V::vt_SizeChange) || pColumn == AssocVT(V::vt_SizeChangePercent);
}

} // namespace

// Growth relative to the earlier size, in millionths, so that dividing by 10000 gives percent. A
// current size of 150 with a change of 50 means 100 before: 150 / 100 - 1 = 0.5, returned as
// 500000 and shown as 50 percent. A folder entry that shrank from 50 to 0 gives -1000000, which is
// -100 percent.
int64_t TAssocSizeArrayViewModelProvider::ChangeFraction(int64_t pCurrent, int64_t pChange) {
  if (pCurrent == 0 && pChange == 0) return 0;
  // Current equal to change means the earlier size was 0, for which no percentage exists. The test
  // for two zeros has to come first, or an entry that was and is empty would count as infinite
  // growth.
  if (pCurrent == pChange) return TPlainValue::Infinite;
  const double current = static_cast<double>(pCurrent);
  return static_cast<int64_t>(std::llround((current / (current - static_cast<double>(pChange) + 1e-8) - 1.0) * 1000000.0));
}

// Answers from the cache when it belongs to the element, or when no element is given, in which
// case the cached array is taken whichever element it was made for. With neither an element nor a
// cached array the result is null, which ChangeOf reads as no change.
Ref<ICustomAssocSizeArray> TAssocSizeArrayViewModelProvider::ChangesFor(const Ref<IHierarchicalObject>& pElement) {
  {
    std::lock_guard lock(fChangesLock);
    if (fChanges && (!pElement || pElement.Get() == fChangesElement.Get())) return fChanges;
  }
  // Called after the block above has released the lock, because RefreshChanges takes the same lock
  // itself.
  return pElement ? RefreshChanges(pElement) : nullptr;
}

// Builds the array anew even when the cache already holds one for this element; ComputeViewModel
// relies on that to pick up sizes that have changed since.
Ref<ICustomAssocSizeArray> TAssocSizeArrayViewModelProvider::RefreshChanges(const Ref<IHierarchicalObject>& pElement) {
  Ref<ICustomAssocSizeArray> changes = GetSizeArray(pElement, true);
  // The array is computed before locking, so readers do not wait for the comparison. Element and
  // array are then stored under one lock, as ChangesFor judges the array by the element stored
  // beside it.
  std::lock_guard lock(fChangesLock);
  fChangesElement = pElement;
  fChanges = changes;
  return changes;
}

Ref<IHierarchicalObject> TAssocSizeArrayViewModelProvider::ShownElement() {
  std::lock_guard lock(fChangesLock);
  return fShownElement;
}

Ref<IHierarchicalObject> TAssocSizeArrayViewModelProvider::ChangesElement() {
  std::lock_guard lock(fChangesLock);
  return fChangesElement;
}

// Looks up the change of one row by its key, in the same unit that percentages are based on.
// GetCellValue calls this for both change columns; a missing array counts as a change of 0.
int64_t TAssocSizeArrayViewModelProvider::ChangeOf(const Ref<IMetaDataFormatter>& pRow,
                                                   const Ref<ICustomAssocSizeArray>& pChanges) {
  return pChanges ? pChanges->GetValue(KeyOf(pRow), TAssocSizeArraySettings::DefaultViewTypeForPercent()) : 0;
}

// Leads from a row's name back to its key in the size arrays. Entries without a name have the key
// "." but may read "(none)", so that text is mapped back; every lookup and name comparison of rows
// should go through here.
std::string TAssocSizeArrayViewModelProvider::KeyOf(const Ref<IMetaDataFormatter>& pRow) {
  std::string key = pRow ? pRow->GetFormattedString(AssocVT(V::vt_Name)) : std::string();
  return key == "(none)" ? "." : key;
}

// A filter column carries only a number as its property; the mapper in the options turns that
// number into the extension, group or user name. Other columns and a missing mapper give an empty
// name.
std::string TAssocSizeArrayViewModelProvider::FilterName(const TShellColumnId& pFilter) {
  if (!TStatisticsColumns::IsFilterColumn(pFilter)) return {};
  const Ref<TColumnsMapper>& mapper = TKIVVedoZaredGlobalOptions::Instance()->GetCustomColumnsMapper();
  return mapper ? mapper->GetKey(static_cast<int32_t>(pFilter.PropertyId)) : std::string();
}

// Empty when the active filter belongs to another list, so a filter on a user does not add a row
// to the extensions list or the other way round.
std::string TAssocSizeArrayViewModelProvider::GetFilterKey() {
  const TShellColumnId filter = TKIVVedoZaredGlobalOptions::Instance()->GetFilteredViewType();
  return IsOwnFilterFamily(filter.FormatId) ? FilterName(filter) : std::string();
}

// Current sizes minus those of the compared element: an entry with 150 now and 100 before ends up
// as 50. It is reached from GetSizeArray with pComparison set and calls GetSizeArray again without
// it, so the recursion ends after one step.
Ref<ICustomAssocSizeArray> TAssocSizeArrayViewModelProvider::ComparisonArray(const Ref<IHierarchicalObject>& pElement,
                                                                             bool pExtensions) {
  Ref<IHierarchicalRoot> root = pElement->GetRoot();
  auto compare = Query<ICompareDataProvider>(root);
  if (!compare) throw EInvalidOperation("We need the root to implement ICompareDataProvider to create compare information.");
  Ref<IHierarchicalElement> other = compare->GetComparedElement(Query<IHierarchicalElement>(pElement));
  auto otherProvider = other ? QueryObject<IDistributionProvider>(Ref<IHierarchicalObject>(other)) : nullptr;
  // An element without a counterpart gets an empty array of the right kind; its whole content is
  // not reported as growth.
  if (!otherProvider) return pExtensions ? Ref<ICustomAssocSizeArray>(Make<TExtensionSizeArray>()) : Ref<ICustomAssocSizeArray>(Make<TUserSizeArray>());
  Ref<ICustomAssocSizeArray> own = GetSizeArray(pElement, false);
  if (!own)
    throw EInvalidOperation("The current element needs to have a size array assigned to be used within a size array statistic.");
  auto cloneable = Query<ICloneable<Ref<ICustomAssocSizeArray>>>(own);
  // SubArray changes the array it is called on. The clone keeps the subtraction away from the
  // element's own array, which supplies the current sizes of the rows.
  Ref<ICustomAssocSizeArray> growth = cloneable ? cloneable->Clone() : own;
  Ref<ICustomAssocSizeArray> before = pExtensions ? otherProvider->GetExtensionSizeArray() : otherProvider->GetUserSizeArray();
  if (before) growth->SubArray(before);
  return growth;
}

// The keys decide which rows exist, the current array supplies their data. While comparing, keys
// come from the changes, yet each row is still an item of the current array, so the size columns
// show present values and ChangeOf adds the difference by key.
Ref<IEnumerable<Ref<IMetaDataFormatter>>> TAssocSizeArrayViewModelProvider::ComputeViewModel(const Ref<IHierarchicalObject>& pElement) {
  {
    std::lock_guard lock(fChangesLock);
    fShownElement = pElement;
  }
  Ref<ICustomAssocSizeArray> array = GetSizeArray(pElement, false);
  if (!array) return Rows({});
  const bool comparing = IsComparing(pElement);
  Ref<ICustomAssocSizeArray> keysFrom = comparing ? RefreshChanges(pElement) : array;
  std::string filterKey = GetFilterKey();
  std::vector<Ref<IMetaDataFormatter>> rows;
  for (const std::string& key : keysFrom->GetKeys(!comparing)) {
    rows.emplace_back(array->GetItem(key));
    // Clearing the key marks it as found, so the step after the loop does not list it twice.
    if (SameText(key, filterKey)) filterKey.clear();
  }
  // The filtered key is listed even when the folder has none of it.
  if (!filterKey.empty()) rows.emplace_back(array->GetItem(filterKey));
  return Rows(std::move(rows));
}

int64_t TAssocSizeArrayViewModelProvider::GetEntryCount(const Ref<IHierarchicalObject>& pElement) {
  Ref<ICustomAssocSizeArray> array = pElement ? GetSizeArray(pElement, false) : nullptr;
  return array ? array->GetCount(true) : 0;
}

// Percent and change percent are in millionths, the plain change in the unit of the default view
// type. Columns that need a comparison give None when the root has not been compared, which is
// distinct from a change of 0.
int64_t TAssocSizeArrayViewModelProvider::GetCellValue(const Ref<IMetaDataFormatter>& pRow, const TShellColumnId& pColumn,
                                                       const Ref<IHierarchicalObject>& pCurrentElement) {
  if (pColumn == AssocVT(V::vt_Percent)) {
    const TShellColumnId base = TAssocSizeArraySettings::DefaultViewTypeForPercent();
    const double total = pCurrentElement ? static_cast<double>(pCurrentElement->GetPlainValue(base)) : 0.0;
    // A row of 25 in a folder of 200 gives 125000, shown as 12.5 percent. The tiny addend keeps an
    // empty folder from dividing 0 by 0.
    return static_cast<int64_t>(std::nearbyint(1000000.0 * static_cast<double>(pRow->GetPlainValue(base)) / (total + 1e-8)));
  }
  if (IsChange(pColumn)) {
    // Sorting and styling pass no element; they get the one whose changes are cached.
    const Ref<IHierarchicalObject> element = pCurrentElement ? pCurrentElement : ChangesElement();
    if (!RootCompared(element)) return TPlainValue::None;
    const int64_t change = ChangeOf(pRow, ChangesFor(element));
    if (pColumn == AssocVT(V::vt_SizeChange)) return change;
    return ChangeFraction(pRow->GetPlainValue(TAssocSizeArraySettings::DefaultViewTypeForPercent()), change);
  }
  // A column set kept in the options may name columns these rows do not have: their cells stay
  // empty rather than fail the painting of the list.
  try {
    return TBaseViewModelProvider::GetCellValue(pRow, pColumn, pCurrentElement);
  } catch (const EUnknownEnumException&) {
    return TPlainValue::None;
  }
}

// Turns the numbers of GetCellValue into text and handles the columns that need a format or a
// replacement of their own; what is left goes to the row's own formatting. Branch order matters
// for the change columns, where only the percentage can be infinite.
std::string TAssocSizeArrayViewModelProvider::GetCellText(const Ref<IMetaDataFormatter>& pRow, const TShellColumnId& pColumn,
                                                          const Ref<IHierarchicalObject>& pCurrentElement,
                                                          const TSizeFormat& pSizeFormat) {
  if (pColumn == AssocVT(V::vt_Percent))
    return TSizeFormat::FormatPercent(static_cast<double>(GetCellValue(pRow, pColumn, pCurrentElement)) / 10000.0,
                                      pSizeFormat.Decimals, pSizeFormat.IncludeUnit);
  if (pColumn == AssocVT(V::vt_Name)) {
    std::string name = pRow->GetFormattedString(pColumn);
    // KeyOf undoes this replacement, so both must use the same text.
    return name.empty() || name == "." ? "(none)" : name;
  }
  if (IsChange(pColumn)) {
    const Ref<IHierarchicalObject> element = pCurrentElement ? pCurrentElement : ChangesElement();
    if (!RootCompared(element)) return {};
    const int64_t value = GetCellValue(pRow, pColumn, element);
    // Only growth needs a sign added: a negative number brings its own minus and 0 stays without
    // one. GetCellStyle picks the colour by this first character.
    const std::string sign = value > 0 ? "+" : "";
    // The change is counted in the default view type, so it is a number of files when that type is
    // files and a size otherwise.
    if (pColumn == AssocVT(V::vt_SizeChange))
      return sign + (TAssocSizeArraySettings::DefaultViewTypeForPercent() == AssocVT(V::vt_Files)
                         ? Format("%.0n", {static_cast<double>(value)})
                         : pSizeFormat.Format(value));
    if (value == TPlainValue::Infinite) return "+\u221E";
    return sign + TSizeFormat::FormatPercent(static_cast<double>(value) / 10000.0, pSizeFormat.Decimals, pSizeFormat.IncludeUnit);
  }
  if (pColumn == AssocVT(V::vt_UserQuotaUsage) || pColumn == AssocVT(V::vt_UserQuotaLimit)) {
    // Quotas depend on the user and on the path; without an element, the path of the last one
    // recorded by the base ComputeViewModel is used.
    const Ref<IHierarchicalObject> element = pCurrentElement ? pCurrentElement : ShownElement();
    if (!element) return {};
    return TQuota::GetUserQuota(KeyOf(pRow), element->GetFullPath(),
                                pColumn == AssocVT(V::vt_UserQuotaUsage) ? TQuotaViewType::qvUsageRelative : TQuotaViewType::qvLimit,
                                pSizeFormat);
  }
  if (pColumn == AssocVT(V::vt_Cost)) return TBaseViewModelProvider::GetCellText(pRow, pColumn, pCurrentElement, pSizeFormat);
  if (TMetaDataHelperEx::IsViewTypeIn(pColumn, TViewTypes{V::vt_Size, V::vt_Allocated, V::vt_Wasted, V::vt_AverageFileSize}))
    return pSizeFormat.Format(pRow->GetPlainValue(pColumn));
  if (pColumn == AssocVT(V::vt_Files)) return Format("%.0n", {static_cast<double>(pRow->GetPlainValue(pColumn))});
  try {
    return pRow->GetFormattedString(pColumn);
  } catch (const EUnknownEnumException&) {
    return {};
  }
}

// Orders two rows by the sort column: sizes as numbers, changes as numbers, everything else by its
// text in natural order. GetSortKey expresses the same order as a key per row, so a change to one
// has to be made in the other.
int32_t TAssocSizeArrayViewModelProvider::Compare(const Ref<IMetaDataFormatter>& pRow1, const Ref<IMetaDataFormatter>& pRow2) {
  const TShellColumnId column = GetSortColumn();
  auto size1 = Query<IBasicSizeData>(pRow1);
  auto size2 = Query<IBasicSizeData>(pRow2);
  int32_t result = 0;
  if (size1 && size2 && TMetaDataHelperEx::IsViewTypeIn(column, TViewTypes{V::vt_Size, V::vt_Allocated, V::vt_Files, V::vt_Percent}))
    result = TCustomAssocSizeArray::Compare(size1, size2, column);
  else if (TMetaDataHelperEx::IsViewTypeIn(column, TViewTypes{V::vt_SizeChange, V::vt_SizeChangePercent})) {
    // By the numbers themselves: the texts carry the locale's decimal separator.
    const int64_t a = GetCellValue(pRow1, column, nullptr), b = GetCellValue(pRow2, column, nullptr);
    // Compared rather than subtracted, since the difference of two 64-bit values could overflow or
    // lose its sign in the 32-bit result.
    result = a < b ? -1 : a > b ? 1 : 0;
  } else {
    const TSizeFormat format = TKIVVedoZaredGlobalOptions::Instance()->GetSizeFormat();
    result = CompareStrLogical(GetCellText(pRow1, column, nullptr, format), GetCellText(pRow2, column, nullptr, format));
  }
  // Equal rows are ordered by key. For a descending sort the tie is turned round, which leaves the
  // names ascending if the caller reverses the whole result for that direction.
  if (result == 0) result = CompareStrLogical(KeyOf(pRow1), KeyOf(pRow2)) * (GetSortDirection() < 0 ? -1 : 1);
  return result;
}

// Builds the key once per row, sparing a sort the repeated lookups and formatting of Compare.
// Number or text is filled according to the column, the other stays at 0 or empty, and the natural
// key of the name settles ties. False means that no key can stand for this row.
bool TAssocSizeArrayViewModelProvider::GetSortKey(const Ref<IMetaDataFormatter>& pRow, TRowSortKey& pKey) {
  if (!pRow) return false;
  TShellColumnId column = GetSortColumn();
  pKey = TRowSortKey{0, {}, NaturalSortKey(KeyOf(pRow))};
  if (TMetaDataHelperEx::IsViewTypeIn(column, TViewTypes{V::vt_Size, V::vt_Allocated, V::vt_Files, V::vt_Percent})) {
    auto size = Query<IBasicSizeData>(pRow);
    // Compare falls back to the texts for a pair without sizes: only Compare can order those.
    if (!size) return false;
    // All rows are divided by the same folder total, so the underlying size gives the same order
    // as the percentage, and without rounding.
    if (TMetaDataHelperEx::IsViewTypeIn(column, TViewTypes{V::vt_Percent})) column = TAssocSizeArraySettings::DefaultViewTypeForPercent();
    pKey.Number = size->GetPlainValue(column);
  } else if (TMetaDataHelperEx::IsViewTypeIn(column, TViewTypes{V::vt_SizeChange, V::vt_SizeChangePercent})) {
    pKey.Number = GetCellValue(pRow, column, nullptr);
  } else {
    pKey.Text = NaturalSortKey(GetCellText(pRow, column, nullptr, TKIVVedoZaredGlobalOptions::Instance()->GetSizeFormat()));
  }
  return true;
}

// Bold marks groups and the row the active filter points to. The colour follows the sign in the
// formatted text, so a change of 0 and an empty cell keep the normal colour, while infinite growth
// is coloured like other growth.
void TAssocSizeArrayViewModelProvider::GetCellStyle(const Ref<IMetaDataFormatter>& pRow, const TShellColumnId& pColumn,
                                                    const Ref<IHierarchicalObject>&, TCustomStyleSettings& pStyle) {
  if (IsGroup(pRow) || SameText(KeyOf(pRow), GetFilterKey())) pStyle.FontStyle.Include(TFontStyle::fsBold);
  if (IsChangeColumn(pColumn)) {
    const std::string text = GetCellText(pRow, pColumn, nullptr, TKIVVedoZaredGlobalOptions::Instance()->GetSizeFormat());
    if (!text.empty() && text[0] == '-') pStyle.FontColor = 0x009900;
    if (!text.empty() && text[0] == '+') pStyle.FontColor = 0x0052BB;
  }
}

// ---- Extensions

Ref<ICustomAssocSizeArray> TExtensionsViewModelProvider::GetSizeArray(const Ref<IHierarchicalObject>& pElement, bool pComparison) {
  // No element gives an empty array, hence a list without extension rows; an element that cannot
  // supply a distribution is treated as a programming error and throws.
  if (!pElement) return Make<TExtensionSizeArray>();
  auto provider = QueryObject<IDistributionProvider>(pElement);
  if (!provider)
    throw EInvalidOperation("An element needs to implement IDistributionProvider to be used as base of a size array "
                            "statistic. Element class name: " +
                            std::string(typeid(*pElement.Get()).name()));
  return pComparison ? ComparisonArray(pElement, true) : provider->GetExtensionSizeArray();
}

// Two families belong here, single extensions and whole groups. The filter key alone does not tell
// which it names, so the grouped ComputeViewModel also checks the format id.
bool TExtensionsViewModelProvider::IsOwnFilterFamily(const TGUID& pFormatId) {
  return pFormatId == TStatisticsColumns::ExtensionFormatId() || pFormatId == TStatisticsColumns::ExtensionGroupFormatId();
}

// With grouping off, or no groups defined, the flat list of the base is used. Otherwise each
// extension becomes a child of its group's row, and only groups that receive an entry, or that the
// filter names, get a row.
Ref<IEnumerable<Ref<IMetaDataFormatter>>> TExtensionsViewModelProvider::ComputeViewModel(const Ref<IHierarchicalObject>& pElement) {
  if (!TKIVVedoZaredGlobalOptions::Instance()->GetGroupExtensionsByFileType())
    return TAssocSizeArrayViewModelProvider::ComputeViewModel(pElement);
  Ref<ICustomAssocSizeArray> array = GetSizeArray(pElement, false);
  if (!array) return Rows({});
  const bool comparing = IsComparing(pElement);
  Ref<ICustomAssocSizeArray> keysFrom = comparing ? RefreshChanges(pElement) : array;
  Ref<IFileTypeGroups> groups = TAssocSizeArraySettings::FileTypeGroups();
  if (!groups) return TAssocSizeArrayViewModelProvider::ComputeViewModel(pElement);
  const TShellColumnId filter = TKIVVedoZaredGlobalOptions::Instance()->GetFilteredViewType();
  std::string filterKey = GetFilterKey();
  // In the order the groups are listed in the options.
  std::map<int32_t, Ref<TSizeDataGroup>> rows;
  // Makes a group's row on first request and returns the same one afterwards. Making the row of
  // the filtered group also clears the filter key, so nothing is added for it later.
  auto groupOf = [&](int32_t pIndex) {
    Ref<TSizeDataGroup>& group = rows[pIndex];
    if (!group) {
      group = Make<TSizeDataGroup>(groups->GetItem(pIndex)->GetCaption());
      if (filter.FormatId == TStatisticsColumns::ExtensionGroupFormatId() && SameText(group->GetName(), filterKey))
        filterKey.clear();
    }
    return group;
  };
  TCustomAssocSizeArray::FillCustomAssocSizeArrayGrouped(
      keysFrom,
      [&](const std::string& pKey, int32_t pGroupIndex, bool pAlreadyInGroup) {
        Ref<TSizeDataGroup> group = groupOf(pGroupIndex);
        Ref<IBasicSizeData> entry = array->GetItem(pKey);
        if (pAlreadyInGroup) {
          // One entry object belongs to one group only.
          auto copy = Make<TNamedSizeData>(pKey);
          TNamedSizeData::Assign(entry, Ref<IBasicSizeData>(copy));
          entry = Ref<IBasicSizeData>(copy);
        }
        // An extension that belongs to two groups counts in full in both: with a size of 10 it
        // adds 10 to each, so the group rows together can exceed the folder's total.
        group->AddSizes(entry);
        group->GetChildList()->Add(entry);
        if (filter.FormatId == TStatisticsColumns::ExtensionFormatId() && SameText(pKey, filterKey)) filterKey.clear();
      },
      !comparing, groups);
  // A key still left here was not met among the folder's extensions. A filtered group gets an
  // empty row; a filtered extension gets an entry without sizes below its matching group, which
  // needs no AddSizes because there is nothing to sum.
  if (!filterKey.empty()) {
    if (filter.FormatId == TStatisticsColumns::ExtensionGroupFormatId()) {
      for (int32_t i = 0; i < groups->Count(); ++i)
        if (SameText(groups->GetItem(i)->GetCaption(), filterKey)) groupOf(i);
    } else {
      const int32_t index = groups->IndexOfMatchingGroup(filterKey);
      groupOf(index)->GetChildList()->Add(Ref<IBasicSizeData>(Make<TNamedSizeData>(filterKey)));
    }
  }
  std::vector<Ref<IMetaDataFormatter>> result;
  for (auto& [index, group] : rows) result.emplace_back(group);
  return Rows(std::move(result));
}

// For a group row the type columns show the description from the options, found by caption; a
// group no longer defined there shows nothing. For an extension they show the shell's type name,
// with a fixed text for files without extension.
std::string TExtensionsViewModelProvider::GetCellText(const Ref<IMetaDataFormatter>& pRow, const TShellColumnId& pColumn,
                                                      const Ref<IHierarchicalObject>& pCurrentElement,
                                                      const TSizeFormat& pSizeFormat) {
  const bool typeColumn = pColumn == AssocVT(V::vt_FileType) || pColumn == AssocVT(V::vt_Description);
  if (IsGroup(pRow)) {
    if (typeColumn) {
      Ref<IFileTypeGroups> groups = TAssocSizeArraySettings::FileTypeGroups();
      Ref<IFileTypeGroup> group = groups ? groups->FindByCaption(pRow->GetFormattedString(AssocVT(V::vt_Name))) : nullptr;
      return group ? group->GetDescription() : std::string();
    }
    // A caption is not an extension key, so it is returned as it is and skips the "(none)"
    // replacement of the base.
    if (pColumn == AssocVT(V::vt_Name)) return pRow->GetFormattedString(pColumn);
    return TAssocSizeArrayViewModelProvider::GetCellText(pRow, pColumn, pCurrentElement, pSizeFormat);
  }
  if (typeColumn) {
    const std::string key = KeyOf(pRow);
    if (key.empty() || key == ".") return "No file extension";
    return TShellFileTypeInformation::TypeName(key);
  }
  return TAssocSizeArrayViewModelProvider::GetCellText(pRow, pColumn, pCurrentElement, pSizeFormat);
}

// A group's caption is no key of the changes array, so its change is calculated from the
// extensions that belong to the group. The result is 0 when the group is no longer defined or no
// changes exist.
int64_t TExtensionsViewModelProvider::ChangeOf(const Ref<IMetaDataFormatter>& pRow,
                                               const Ref<ICustomAssocSizeArray>& pChanges) {
  if (!IsGroup(pRow)) return TAssocSizeArrayViewModelProvider::ChangeOf(pRow, pChanges);
  Ref<IFileTypeGroups> groups = TAssocSizeArraySettings::FileTypeGroups();
  Ref<IFileTypeGroup> group = groups ? groups->FindByCaption(pRow->GetFormattedString(AssocVT(V::vt_Name))) : nullptr;
  if (!group || !pChanges) return 0;
  return TExtensionSizeArray::CalculateSizeDataForGroup(pChanges, group, TAssocSizeArraySettings::DefaultViewTypeForPercent(),
                                                        groups);
}

// Hands over title and sorting only; the cached changes and the shown element stay with this
// provider.
Ref<IListViewModelProvider> TExtensionsViewModelProvider::Clone() {
  auto clone = Make<TExtensionsViewModelProvider>(GetTitle(TMarkState::ms_All));
  clone->SetSorting(GetSortColumn(), GetSortDirection());
  return Ref<IListViewModelProvider>(clone);
}

// ---- Users

Ref<ICustomAssocSizeArray> TUsersViewModelProvider::GetSizeArray(const Ref<IHierarchicalObject>& pElement, bool pComparison) {
  if (!pElement) return Make<TUserSizeArray>();
  auto provider = QueryObject<IDistributionProvider>(pElement);
  if (!provider)
    throw EInvalidOperation("An element needs to implement IDistributionProvider to be used as base of a size array statistic.");
  // The false selects the user arrays in ComparisonArray, both for the compared element and for
  // the empty result.
  return pComparison ? ComparisonArray(pElement, false) : provider->GetUserSizeArray();
}

bool TUsersViewModelProvider::IsOwnFilterFamily(const TGUID& pFormatId) {
  return pFormatId == TStatisticsColumns::UserFormatId();
}

Ref<IListViewModelProvider> TUsersViewModelProvider::Clone() {
  auto clone = Make<TUsersViewModelProvider>(GetTitle(TMarkState::ms_All));
  clone->SetSorting(GetSortColumn(), GetSortDirection());
  return Ref<IListViewModelProvider>(clone);
}

// ---- The product's providers

template <class TBase, bool Users>
Ref<ICustomAssocSizeArray> TVastmereSizeArrayViewModelProvider<TBase, Users>::GetSizeArray(const Ref<IHierarchicalObject>& pElement,
                                                                                         bool pComparison) {
  Ref<ICustomAssocSizeArray> result = TBase::GetSizeArray(pElement, pComparison);
  // Remembers for the titles whether the scan collects this kind of statistics. The flag is as old
  // as the last call with an element of such a root, so titles are up to date only after the rows
  // have been computed.
  if (auto root = Query<IVastmereRoot>(pElement ? pElement->GetRoot() : nullptr))
    fStatisticsEnabled = Users ? root->DoUsersStatistics() : root->DoExtensionsStatistics();
  return result;
}

template <class TBase, bool Users>
std::string TVastmereSizeArrayViewModelProvider<TBase, Users>::GetTitle(TMarkState pMarkState) {
  // With the statistics switched off the title grows into a hint telling the user where to
  // activate them, which explains an empty list.
  std::string title = TBase::GetTitle(pMarkState);
  if (fStatisticsEnabled) return title;
  return title + ": \n\nThe option to create these statistics is currently not activated.\n"
                 "You can activate this option in the options dialog at \"Scan > General\"";
}

template <class TBase, bool Users>
std::string TVastmereSizeArrayViewModelProvider<TBase, Users>::GetSubTitle(TMarkState pMarkState) {
  std::string subtitle = TBase::GetSubTitle(pMarkState);
  // Supplies the plain title as a subtitle while GetTitle carries the long hint; a subtitle from
  // the base takes precedence.
  return subtitle.empty() && !fStatisticsEnabled ? TBase::GetTitle(pMarkState) : subtitle;
}

template <class TBase, bool Users>
Ref<IListViewModelProvider> TVastmereSizeArrayViewModelProvider<TBase, Users>::Clone() {
  // Takes the title of TBase, not its own: GetTitle here may contain the hint, which would become
  // a fixed part of the clone's title and then be appended a second time.
  auto clone = Make<TVastmereSizeArrayViewModelProvider<TBase, Users>>(TBase::GetTitle(TMarkState::ms_All));
  clone->SetSorting(this->GetSortColumn(), this->GetSortDirection());
  return Ref<IListViewModelProvider>(clone);
}

// The template's members are defined in this source file, so other units can link only the
// combinations instantiated here. A further one needs its own line.
template class TVastmereSizeArrayViewModelProvider<TExtensionsViewModelProvider, false>;
template class TVastmereSizeArrayViewModelProvider<TUsersViewModelProvider, true>;

// ---- Top files

Ref<IConcurrentList<Ref<IHierarchicalObject>>> TTopFilesViewModelProvider::GetTopSizeList(const Ref<IHierarchicalObject>& pElement) {
  if (!pElement) return nullptr;
  // The list hangs on the root's scan configuration, so every element of a scan leads to the same
  // top files, whichever folder is selected.
  auto configuration = Query<IScanConfiguration>(pElement->GetRoot());
  Ref<ITopSizeList> list = configuration ? configuration->GetTopSizeList() : nullptr;
  return Query<IConcurrentList<Ref<IHierarchicalObject>>>(list);
}

Ref<IEnumerable<Ref<IMetaDataFormatter>>> TTopFilesViewModelProvider::ComputeViewModel(const Ref<IHierarchicalObject>& pElement) {
  std::vector<Ref<IMetaDataFormatter>> rows;
  // Iterates over the array that ToArray returns, not over the shared list itself.
  if (auto list = GetTopSizeList(pElement))
    for (const Ref<IHierarchicalObject>& entry : list->ToArray()) rows.emplace_back(entry);
  return Rows(std::move(rows));
}

// When the base yields no text for a display path, the corresponding plain path is shown, so the
// path columns do not stay blank for such entries.
std::string TTopFilesViewModelProvider::GetCellText(const Ref<IMetaDataFormatter>& pRow, const TShellColumnId& pColumn,
                                                    const Ref<IHierarchicalObject>& pCurrentElement, const TSizeFormat& pSizeFormat) {
  std::string text = TBaseViewModelProvider::GetCellText(pRow, pColumn, pCurrentElement, pSizeFormat);
  if (!text.empty()) return text;
  if (pColumn == AssocVT(V::vt_DisplayPathWithoutName)) return pRow->GetFormattedString(AssocVT(V::vt_PathWithoutName));
  if (pColumn == AssocVT(V::vt_DisplayPath)) return pRow->GetFormattedString(AssocVT(V::vt_FullPath));
  return text;
}

// Counts the entries of the scan's list; the recursion level has no influence, as the list is not
// tied to a folder.
int64_t TTopFilesViewModelProvider::GetObjectCount(const Ref<IInterface>& pElement, const TRecursionLevel&, bool& pFlag) {
  pFlag = false;
  auto list = GetTopSizeList(Query<IHierarchicalObject>(pElement));
  return list ? list->GetCount() : 0;
}

Ref<IListViewModelProvider> TTopFilesViewModelProvider::Clone() {
  return Ref<IListViewModelProvider>(Make<TTopFilesViewModelProvider>(GetTitle(TMarkState::ms_All)));
}

} // namespace kiv
