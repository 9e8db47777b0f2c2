/*
 * Orders scanned items by a column and computes the values shown while a filter on extensions,
 * groups or users is set. The Compare overloads end in the one taking IHierarchicalBase, which
 * chooses numeric, unsigned, ordinal or logical text order by column. GetSortKey expresses the
 * same order as a number plus a text, so its switch has to stay in step with the one in Compare,
 * or the two would sort differently. GetFilteredValue supplies the size columns to both, and also
 * the percentages and the formatted texts. Sort column, filter and percent base are read from the
 * shared data options on each call, so changing them in the middle of a sort makes its comparisons
 * inconsistent.
 */
#include "model/Kiv.RaziRovorAzidodovir.HierarchicalObject.Comparer.h"

#include "shell/namespace/Corvanel.h"
#include "expressions/Kiv.FileTypeGroups.h"
#include "model/Kiv.Hierarchical.Data.Options.h"
#include "model/Kiv.RaziRovorAzidodovir.SizeArrays.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "shell/namespace/KivSelectionList.h"
#include "lib/core/Kiv.NaturalSortKey.h"

namespace kiv {

namespace {

using V = TViewType;
using H = THierarchicalObjectType;

TMetaData ObjectComparerVT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// Compared rather than subtracted: a difference of two int64_t values can overflow and would not
// fit the int result.
int Numeric(int64_t a, int64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }
int NumericUnsigned(uint64_t a, uint64_t b) { return a < b ? -1 : (a > b ? 1 : 0); }

// Different texts can come out equal here, "f01" and "f1" for example, so a result of 0 does not
// prove that two names are the same.
int Logical(IHierarchicalBase& pItem1, IHierarchicalBase& pItem2, const TShellColumnId& pColumn) {
  return CompareStrLogical(pItem1.GetFormattedString(pColumn), pItem2.GetFormattedString(pColumn));
}

// Ordinal, with only the ASCII letters taken as upper case.
int CompareOrdinalAsciiUpper(std::string_view a, std::string_view b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i) {
    // Taken as unsigned so that bytes from 0x80 up sort after ASCII whether or not char is signed
    // on the platform.
    auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    // Folding to upper case decides where the characters between the two alphabets go: '_' (95)
    // comes after 'B' (66), so "ab" sorts before "a_".
    if (x >= 'a' && x <= 'z') x = static_cast<unsigned char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<unsigned char>(y - 32);
    if (x != y) return x < y ? -1 : 1;
  }
  // With an equal common part the shorter text comes first, "ab" before "abc".
  return Numeric(static_cast<int64_t>(a.size()), static_cast<int64_t>(b.size()));
}

// Consulted in the default branches of Compare and GetSortKey. A numeric column that has neither
// its own case there nor an entry here is sorted by its formatted text, where "900 KB" would
// follow "2 MB".
const TViewTypes& NumericViewTypes() {
  static const TViewTypes types{V::vt_Wasted,     V::vt_Folders,         V::vt_AverageFileSize, V::vt_CurrentDate,
                                V::vt_Hardlinks,  V::vt_ADS,             V::vt_OfficeLastSaveDate, V::vt_SizeChange,
                                V::vt_SizeChangeLastWeek, V::vt_SizeChangeLastMonth, V::vt_FilesChange, V::vt_Cost,
                                V::vt_VersionCount, V::vt_ImageIndex,    V::vt_NameLength};
  return types;
}

// The columns whose largest values come first in the default order.
const TViewTypes& LargestFirstViewTypes() {
  static const TViewTypes types{V::vt_Size,          V::vt_Allocated,     V::vt_Percent,       V::vt_Wasted,
                                V::vt_CDSize,        V::vt_Files,         V::vt_Folders,       V::vt_CompressionRate,
                                V::vt_AverageFileSize, V::vt_ADS,         V::vt_SizeChange,    V::vt_SizeChangePercent,
                                V::vt_SizeChangeLastWeek, V::vt_SizeChangeLastMonth, V::vt_Cost};
  return types;
}

// The columns GetFilteredValue recomputes for a filter; any other column keeps its plain value
// even while a filter is set.
const TViewTypes& FilteredViewTypes() {
  static const TViewTypes types{V::vt_Size,   V::vt_Allocated, V::vt_Percent,    V::vt_Wasted,         V::vt_CDSize,
                                V::vt_Files,  V::vt_Folders,   V::vt_SizeChange, V::vt_SizeChangePercent};
  return types;
}

bool ObjectComparerIsChangeColumn(const TShellColumnId& pColumn) {
  return TMetaDataHelperEx::IsViewTypeIn(pColumn, TViewTypes{V::vt_SizeChange, V::vt_SizeChangePercent,
                                                             V::vt_SizeChangeLastWeek, V::vt_SizeChangeLastMonth,
                                                             V::vt_FilesChange});
}

// The result may be null, when there are no groups or the caption is not found, and callers have
// to test for it.
Ref<IFileTypeGroup> FindGroup(const std::string& pName) {
  Ref<IFileTypeGroups> groups = Make<TDSMFileTypeGroupsProvider>()->CurrentFileTypeGroups();
  return groups ? groups->FindByCaption(pName) : nullptr;
}

// The filter's value of one column in the statistics of a distribution provider.
int64_t StatisticsValue(const Ref<IDistributionProvider>& pProvider, const TShellColumnId& pFilter,
                        const std::string& pKey, const TShellColumnId& pViewType) {
  // Users have their own statistics. Extensions and extension groups share the extension
  // statistics, from which a group's value is calculated. Missing statistics or an unknown group
  // give TPlainValue::None, which keeps "no value" apart from a real zero.
  bool user = pFilter.FormatId == TStatisticsColumns::UserFormatId();
  Ref<ICustomAssocSizeArray> statistics = user ? pProvider->GetUserSizeArray() : pProvider->GetExtensionSizeArray();
  if (!statistics) return TPlainValue::None;
  if (pFilter.FormatId == TStatisticsColumns::ExtensionGroupFormatId()) {
    Ref<IFileTypeGroup> group = FindGroup(pKey);
    return group ? TExtensionSizeArray::CalculateSizeDataForGroup(statistics, group, pViewType) : TPlainValue::None;
  }
  return statistics->GetValue(pKey, pViewType);
}

} // namespace

Ref<IComparer<Ref<IHierarchicalObject>>> THierarchicalComparer::GetInstance() {
  // Created on the first call and shared by all callers; the language makes the initialisation of
  // a local static thread-safe.
  static const Ref<IComparer<Ref<IHierarchicalObject>>> instance(Make<THierarchicalComparer>());
  return instance;
}

namespace {
// Keeps the column it was built with, whereas the shared instance follows the sort column in the
// options. Its order is ascending, even for columns that default to largest first, so a descending
// list has to reverse it.
class TColumnComparer : public TInterfacedObject, public virtual IComparer<Ref<IHierarchicalObject>> {
public:
  explicit TColumnComparer(const TShellColumnId& pViewType) : fViewType(pViewType) {}
  int Compare(const Ref<IHierarchicalObject>& pItem1, const Ref<IHierarchicalObject>& pItem2) override {
    return THierarchicalComparer::Compare(Ref<IHierarchicalBase>(pItem1), Ref<IHierarchicalBase>(pItem2), fViewType, true);
  }

private:
  TShellColumnId fViewType;
};
} // namespace

Ref<IComparer<Ref<IHierarchicalObject>>> THierarchicalComparer::Construct(const TShellColumnId& pViewType) {
  return Make<TColumnComparer>(pViewType);
}

// Ascending order by one column. Both items must be non-null, as they are dereferenced at once. A
// caller that wants descending order negates the result, and the tie-break at the end is built for
// that.
int THierarchicalComparer::Compare(const Ref<IHierarchicalBase>& pItem1, const Ref<IHierarchicalBase>& pItem2,
                                   const TShellColumnId& pCompareType, bool pFallBackToNameIfEqual) {
  IHierarchicalBase& a = *pItem1;
  IHierarchicalBase& b = *pItem2;
  int result = 0;
  TViewType v;
  if (TMetaDataHelperEx::AsViewType(pCompareType, v)) {
    switch (v) {
    case V::vt_Name: {
      bool folder1 = a.IsFolder(), folder2 = b.IsFolder();
      // Folders come before everything else, and names are compared just within the same kind.
      result = folder1 == folder2 ? Logical(a, b, pCompareType) : (folder1 ? -1 : 1);
      break;
    }
    case V::vt_Size:
    case V::vt_Allocated:
    case V::vt_CDSize:
    case V::vt_Files: {
      // With a filter set, containers are ordered by the filtered part of their content, matching
      // the numbers displayed. TPlainValue::None takes part as an ordinary number.
      TShellColumnId filter = GetHierarchicalDataOptions()->GetFilteredViewType();
      result = TShellColumnIdHelper::IsValid(filter)
                   ? Numeric(GetFilteredValue(pItem1, pCompareType, filter), GetFilteredValue(pItem2, pCompareType, filter))
                   : Numeric(a.GetPlainValue(pCompareType), b.GetPlainValue(pCompareType));
      break;
    }
    case V::vt_Percent:
      // Ordered by the amount behind the percentage. Among siblings, which share a parent, that is
      // the order of the percentages too; across folders it is not: 60 of 1000 ranks above 50 of
      // 100. The base column must not be vt_Percent itself, or the recursion would not end.
      result = Compare(pItem1, pItem2, GetHierarchicalDataOptions()->GetDefaultViewTypeForPercent(), true);
      break;
    case V::vt_LastChange:
    case V::vt_LastAccess:
    case V::vt_CreationDate:
      // Times are compared as unsigned, so a value with the top bit set, such as a stored -1,
      // ranks as the latest and not the earliest.
      result = NumericUnsigned(static_cast<uint64_t>(a.GetPlainValue(pCompareType)),
                               static_cast<uint64_t>(b.GetPlainValue(pCompareType)));
      break;
    case V::vt_Owner:
      result = CompareOrdinalAsciiUpper(a.GetFormattedString(pCompareType), b.GetFormattedString(pCompareType));
      break;
    case V::vt_CompressionRate:
    case V::vt_DirLevel:
    case V::vt_PathLength:
    case V::vt_DirLevelAbsolute: result = Numeric(a.GetPlainValue(pCompareType), b.GetPlainValue(pCompareType)); break;
    case V::vt_SizeChangePercent:
      result = Numeric(a.GetPlainValue(pCompareType), b.GetPlainValue(pCompareType));
      // Equal percentages are decided by the absolute change: growth from 5 to 10 and from 100 to
      // 200 are the same percentage, but 100 ranks above 5.
      if (result == 0) result = Numeric(a.GetPlainValue(ObjectComparerVT(V::vt_SizeChange)), b.GetPlainValue(ObjectComparerVT(V::vt_SizeChange)));
      break;
    default:
      result = NumericViewTypes().Contains(v) ? Numeric(a.GetPlainValue(pCompareType), b.GetPlainValue(pCompareType))
                                              : Logical(a, b, pCompareType);
      break;
    }
  } else if (TStatisticsColumns::IsStatisticsColumn(pCompareType)) {
    result = Numeric(a.GetPlainValue(pCompareType), b.GetPlainValue(pCompareType));
  } else {
    // A column outside the view types may hold numbers or text. Where the plain values do not
    // separate the items, the formatted text decides.
    result = Numeric(a.GetPlainValue(pCompareType), b.GetPlainValue(pCompareType));
    if (result == 0) result = Logical(a, b, pCompareType);
  }
  // Equal values order by descending name, so that a reversed (descending) sort lists them by
  // ascending name.
  if (pFallBackToNameIfEqual && result == 0) result = -Logical(a, b, ObjectComparerVT(V::vt_Name));
  // For items "a" and "b" of equal value the fallback turns -1 into 1, placing b first; a caller
  // that negates the result gets a before b.
  return result;
}

namespace {

// Signed order of unsigned values.
int64_t UnsignedOrder(int64_t pValue) { return static_cast<int64_t>(static_cast<uint64_t>(pValue) ^ (uint64_t{1} << 63)); }

// Eight bytes whose byte order is the order of the signed value.
void AppendOrderedBytes(std::string& pText, int64_t pValue) {
  // Flipping the sign bit maps signed order onto unsigned order: -1 becomes 0x7FFF...FF, 0 becomes
  // 0x8000...00 and 1 becomes 0x8000...01.
  const auto bits = static_cast<uint64_t>(UnsignedOrder(pValue));
  // The most significant byte goes first, because a byte-wise text comparison is decided by the
  // first difference.
  for (int shift = 56; shift >= 0; shift -= 8) pText.push_back(static_cast<char>((bits >> shift) & 0xFF));
}

// Has to fold exactly as CompareOrdinalAsciiUpper does. std::string compares its bytes as
// unsigned, so the folded texts then sort the same way.
std::string AsciiUpper(std::string pText) {
  for (char& c : pText)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 32);
  return pText;
}

} // namespace

// Computes the key of one item once instead of reading its values at each comparison. pNumber
// ranks first and pText decides between equal numbers. Neither the name fallback of Compare nor
// the reversal for largest-first columns is part of the key, so both remain with the caller.
void THierarchicalComparer::GetSortKey(const Ref<IHierarchicalBase>& pItem, const TShellColumnId& pCompareType,
                                       int64_t& pNumber, std::string& pText) {
  IHierarchicalBase& a = *pItem;
  // Cleared first because many branches set just one of the two, and a caller may pass variables
  // still holding the previous item's key.
  pNumber = 0;
  pText.clear();
  TViewType v;
  if (TMetaDataHelperEx::AsViewType(pCompareType, v)) {
    switch (v) {
    case V::vt_Name:
      // 0 for folders and 1 for the rest reproduces the folders-first rule of Compare.
      pNumber = a.IsFolder() ? 0 : 1;
      pText = NaturalSortKey(a.GetFormattedString(pCompareType));
      return;
    case V::vt_Size:
    case V::vt_Allocated:
    case V::vt_CDSize:
    case V::vt_Files: {
      TShellColumnId filter = GetHierarchicalDataOptions()->GetFilteredViewType();
      pNumber = TShellColumnIdHelper::IsValid(filter) ? GetFilteredValue(pItem, pCompareType, filter) : a.GetPlainValue(pCompareType);
      return;
    }
    case V::vt_Percent: GetSortKey(pItem, GetHierarchicalDataOptions()->GetDefaultViewTypeForPercent(), pNumber, pText); return;
    case V::vt_LastChange:
    case V::vt_LastAccess:
    // Shifts the unsigned time into the signed range of pNumber: a stored 0 becomes the smallest
    // int64_t and a stored -1 the largest, as in the unsigned comparison.
    case V::vt_CreationDate: pNumber = UnsignedOrder(a.GetPlainValue(pCompareType)); return;
    case V::vt_Owner: pText = AsciiUpper(a.GetFormattedString(pCompareType)); return;
    case V::vt_CompressionRate:
    case V::vt_DirLevel:
    case V::vt_PathLength:
    case V::vt_DirLevelAbsolute: pNumber = a.GetPlainValue(pCompareType); return;
    case V::vt_SizeChangePercent:
      pNumber = a.GetPlainValue(pCompareType);
      // The number is already taken by the percentage, so the absolute change that breaks ties
      // travels in the text, in a byte form that sorts like the signed value.
      AppendOrderedBytes(pText, a.GetPlainValue(ObjectComparerVT(V::vt_SizeChange)));
      return;
    default:
      if (NumericViewTypes().Contains(v))
        pNumber = a.GetPlainValue(pCompareType);
      else
        pText = NaturalSortKey(a.GetFormattedString(pCompareType));
      return;
    }
  }
  pNumber = a.GetPlainValue(pCompareType);
  // Statistics columns are ordered by number alone, so they get no text, just as in Compare.
  if (!TStatisticsColumns::IsStatisticsColumn(pCompareType)) pText = NaturalSortKey(a.GetFormattedString(pCompareType));
}

int THierarchicalComparer::Compare(const Ref<IHierarchicalElement>& pItem1, const Ref<IHierarchicalElement>& pItem2,
                                   const TShellColumnId& pCompareType) {
  if (pCompareType == ObjectComparerVT(V::vt_Name)) {
    H type1 = pItem1->GetHierarchicalObjectType(), type2 = pItem2->GetHierarchicalObjectType();
    if (type1 != type2) return type1 == H::htFolder ? -1 : 1;
    // Among root elements, local paths are listed before network (UNC) paths whatever their names
    // are; the name decides within each group.
    if (pItem1->GetFolderState().Contains(TFolderState::fsIsRoot)) {
      bool unc1 = TKivPathList::IsUNCPath(pItem1->GetFormattedString(ObjectComparerVT(V::vt_FullPath)));
      bool unc2 = TKivPathList::IsUNCPath(pItem2->GetFormattedString(ObjectComparerVT(V::vt_FullPath)));
      if (unc1 != unc2) return unc1 ? 1 : -1;
    }
  }
  return Compare(Ref<IHierarchicalBase>(pItem1), Ref<IHierarchicalBase>(pItem2), pCompareType, true);
}

int THierarchicalComparer::Compare(const Ref<IHierarchicalObject>& pItem1, const Ref<IHierarchicalObject>& pItem2) {
  Ref<IHierarchicalDataOptions> options = GetHierarchicalDataOptions();
  // In a compared scan with this option on, the size change replaces the chosen sort column,
  // largest growth first: changes of 10 and -5 compare as 1, negated to -1. The root is taken from
  // the first item, so both items are expected to belong to the same scan.
  if (options->GetShowSizeChangesIfCompared() && pItem1)
    if (Ref<IHierarchicalRoot> root = pItem1->GetRoot(); root && root->GetState().Contains(TRootState::rsCompared))
      return -Compare(Ref<IHierarchicalBase>(pItem1), Ref<IHierarchicalBase>(pItem2), ObjectComparerVT(V::vt_SizeChange), true);
  TShellColumnId sortBy = options->GetSortBy();
  int result = Compare(Ref<IHierarchicalBase>(pItem1), Ref<IHierarchicalBase>(pItem2), sortBy, true);
  TViewType v;
  // Sizes 7 and 3 give 1, negated to -1, so 7 is listed first. The negation also turns the name
  // fallback around, which leaves equal sizes in ascending name order.
  if (TMetaDataHelperEx::AsViewType(sortBy, v) && LargestFirstViewTypes().Contains(v)) result = -result;
  return result;
}

int THierarchicalComparer::Compare(const Ref<IHierarchicalElement>& pItem1, const Ref<IHierarchicalElement>& pItem2) {
  // The conversion selects the overload that follows the options, so the special order of root
  // elements in the overload with a column does not apply here.
  return Compare(Ref<IHierarchicalObject>(pItem1), Ref<IHierarchicalObject>(pItem2));
}

bool THierarchicalComparer::Equals(const Ref<IHierarchicalBase>& pItem1, const Ref<IHierarchicalBase>& pItem2) {
  // Two null references count as equal here; a single null is unequal to any item.
  if (pItem1 == pItem2) return true;
  if (!pItem1 || !pItem2) return false;
  // Paths by the path rules: native paths exactly, the Windows form ignoring case. The logical
  // text order would take "f01" and "f1" for one path.
  return TPathUtils::SameUnifiedPath(pItem1->GetFormattedString(ObjectComparerVT(V::vt_FullPath)),
                                     pItem2->GetFormattedString(ObjectComparerVT(V::vt_FullPath)));
}

bool THierarchicalComparer::Equals(const Ref<IHierarchicalObject>& pItem1, const Ref<IHierarchicalObject>& pItem2) {
  return Equals(Ref<IHierarchicalBase>(pItem1), Ref<IHierarchicalBase>(pItem2));
}

int64_t THierarchicalComparer::GetFilteredValue(const Ref<IHierarchicalBase>& pObject, const TShellColumnId& pViewType,
                                                const TShellColumnId& pFilterViewType) {
  // A file collection counts as a container as well, which is why the object type is asked when
  // IsFolder says no.
  bool container = pObject->IsFolder();
  if (!container)
    if (auto element = Query<IHierarchicalElement>(pObject)) {
      H type = element->GetHierarchicalObjectType();
      container = type == H::htFolder || type == H::htFileCollection;
    }
  TViewType v;
  // Single files keep their plain value under a filter, since the filter selects a share of a
  // container's statistics.
  if (!TShellColumnIdHelper::IsValid(pFilterViewType) || !container || !TMetaDataHelperEx::AsViewType(pViewType, v) ||
      !FilteredViewTypes().Contains(v))
    return pObject->GetPlainValue(pViewType);
  // Handled before the provider is looked up, because the percentage is derived from two further
  // calls of this method, for the element and for its parent. Those calls take the filter from the
  // options and not from pFilterViewType.
  if (v == V::vt_Percent) return GetPercentOfParent(Query<IHierarchicalObject>(pObject));
  Ref<IDistributionProvider> provider = QueryObject<IDistributionProvider>(pObject);
  if (!provider) return TPlainValue::None;
  if (!TStatisticsColumns::IsFilterColumn(pFilterViewType))
    throw EInvalidArgumentValue("pFilterViewType", TMetaDataHelperEx::GetDisplayName(pFilterViewType),
                                "Unknown filter type. Supported are Extensions, Groups, and Users only!");
  std::string key;
  // The filter column's PropertyId stands for a registered name, which is the key into the
  // statistics: an extension, a group caption or a user.
  if (!GetHierarchicalDataOptions()->TryGetCustomColumnName(pFilterViewType.PropertyId, key)) return TPlainValue::None;
  if (v != V::vt_SizeChange && v != V::vt_SizeChangePercent) return StatisticsValue(provider, pFilterViewType, key, pViewType);

  auto element = Query<IHierarchicalElement>(pObject);
  Ref<IHierarchicalRoot> root = element ? element->GetRoot() : nullptr;
  Ref<ICompareDataProvider> compare = Query<ICompareDataProvider>(root);
  if (!compare) return TPlainValue::None;
  // A change needs the matching element of the compared scan; without a comparison or a
  // counterpart there is no value, rather than a change of zero.
  Ref<IDistributionProvider> counterpart = QueryObject<IDistributionProvider>(compare->GetComparedElement(element));
  if (!counterpart) return TPlainValue::None;
  // Changes are measured in the column chosen as percent base, whatever column the view is sorted
  // by.
  TShellColumnId base = GetHierarchicalDataOptions()->GetDefaultViewTypeForPercent();
  int64_t now = StatisticsValue(provider, pFilterViewType, key, base);
  int64_t then = StatisticsValue(counterpart, pFilterViewType, key, base);
  // Either side without statistics has no change to show (and the marker must not be subtracted).
  if (now == TPlainValue::None || then == TPlainValue::None) return TPlainValue::None;
  int64_t diff = now - then;
  // With 150 now and 100 then, diff is 50. The percentage is calculated from now and diff, which
  // together still determine the earlier value.
  return v == V::vt_SizeChange ? diff : TSizeFormat::GetPlainSizeChangePercentValue(now, diff);
}

int64_t THierarchicalComparer::GetPercentOfParent(const Ref<IHierarchicalObject>& pElement) {
  if (!pElement) return TPlainValue::None;
  Ref<IHierarchicalObject> parent;
  // An element without a parent is measured against itself.
  if (!TryGetObjectParent(pElement, parent) || !parent) parent = pElement;
  // Files grouped in a collection are related to the folder above it, so their percentages are
  // comparable with those of the subfolders. A collection without a parent falls back to the
  // element itself.
  if (parent->GetHierarchicalObjectType() == H::htFileCollection) {
    Ref<IHierarchicalObject> grandParent;
    parent = TryGetObjectParent(parent, grandParent) && grandParent ? grandParent : pElement;
  }
  Ref<IHierarchicalDataOptions> options = GetHierarchicalDataOptions();
  TShellColumnId base = options->GetDefaultViewTypeForPercent(), filter = options->GetFilteredViewType();
  // Both sides use the same base column and filter, so a folder's share is its part of the
  // parent's filtered amount: 250 of 1000 is 250000 ppm.
  return TSizeFormat::GetPercentOfParentInPPM(GetFilteredValue(Ref<IHierarchicalBase>(pElement), base, filter),
                                              GetFilteredValue(Ref<IHierarchicalBase>(parent), base, filter));
}

std::string THierarchicalComparer::GetFilteredFormattedString(const Ref<IMetaDataFormatter>& pObject,
                                                             const TShellColumnId& pViewType,
                                                             const TShellColumnId& pFilterViewType,
                                                             const TSizeFormat& pSizeFormat) {
  // The columns whose text is built here from the number; the others return the object's own text
  // and ignore both filter and size format.
  static const TViewTypes formatted{V::vt_Size,       V::vt_Allocated,       V::vt_Percent,          V::vt_Wasted,
                                    V::vt_CDSize,     V::vt_Files,           V::vt_AverageFileSize,  V::vt_ADS,
                                    V::vt_SizeChange, V::vt_SizeChangeLastWeek, V::vt_SizeChangeLastMonth};
  bool volume = pViewType == TShellColumns::Volume_FreeSpace() || pViewType == TShellColumns::Volume_TotalSpace();
  if (!volume && !TMetaDataHelperEx::IsViewTypeIn(pViewType, formatted)) return pObject->GetFormattedString(pViewType);
  // With the file count as base, a change is a number of files, and a size format would give it a
  // unit of bytes.
  if (ObjectComparerIsChangeColumn(pViewType) &&
      GetHierarchicalDataOptions()->GetDefaultViewTypeForPercent() == ObjectComparerVT(V::vt_Files))
    return pObject->GetFormattedString(pViewType);
  auto object = Query<IHierarchicalObject>(pObject);
  // An object that is not part of a scan tree has no statistics to filter, so its plain value is
  // formatted.
  int64_t value = object ? GetFilteredValue(Ref<IHierarchicalBase>(object), pViewType, pFilterViewType)
                         : pObject->GetPlainValue(pViewType);
  // A missing count becomes an empty text, so that the marker is not printed as a number.
  if (pViewType == ObjectComparerVT(V::vt_Files)) return value == TPlainValue::None ? std::string() : TSizeFormat::FormatNumber(static_cast<double>(value), "");
  if (pViewType == ObjectComparerVT(V::vt_Percent)) return TSizeFormat::FormatPercent(value, pSizeFormat.Decimals);
  return pSizeFormat.Format(value);
}

} // namespace kiv
