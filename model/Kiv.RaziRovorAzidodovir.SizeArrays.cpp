/*
 * Keeps the figures of two keyed size tables, one by file extension and one by owner, on top of
 * TCustomAssocSizeArray, which does the storing and the general formatting. Each class changes
 * only how a key enters the table or how it is shown, and passes the rest to the base. Copies are
 * built on the source's key table and then filled from the source. The group sums stand apart from
 * any instance: they take an array and fold its keys into one file type group.
 */
#include "model/Kiv.RaziRovorAzidodovir.SizeArrays.h"

#include "lib/core/Kiv.Resources.h"
#include "lib/io/Kiv.Security.User.h"

namespace kiv {

namespace {

using V = TViewType;

// Only the low byte of the property id picks the view type, so ids 0x105 and 0x05 give the same
// one.
V SizeArraysViewTypeOf(const TShellColumnId& pColumn) { return static_cast<V>(pColumn.PropertyId & 0xFF); }

// Gives nullptr for a null source and for one that is not a TCustomAssocSizeArray, since the cast
// yields null in both cases.
Ref<TSizeArrayKeys> KeysOf(const Ref<ICustomAssocSizeArray>& pSource) {
  auto* source = dynamic_cast<TCustomAssocSizeArray*>(pSource.Get());
  return source ? source->GetKeyTable() : nullptr;
}

template <class T>
Ref<T> CopyOf(const Ref<ICustomAssocSizeArray>& pSource) {
  // The key table has to go in at construction, before Assign brings the figures. This constructor
  // starts the copy with the default options of T, not with those of the source.
  auto copy = Make<T>(KeysOf(pSource));
  copy->Assign(pSource);
  return copy;
}

} // namespace

// ---- TExtensionSizeArray ---------------------------------------------------------------------

TExtensionSizeArray::TExtensionSizeArray(Ref<TSizeArrayKeys> pKeys)
    : TCustomAssocSizeArray(GetDefaultOptions(), std::move(pKeys)) {}

// The options are taken as given; the defaults are not merged in.
TExtensionSizeArray::TExtensionSizeArray(TAssocSizeArrayOptions pOptions, Ref<TSizeArrayKeys> pKeys)
    : TCustomAssocSizeArray(pOptions, std::move(pKeys)) {}

Ref<TExtensionSizeArray> TExtensionSizeArray::CreateFrom(const Ref<ICustomAssocSizeArray>& pSource) {
  return CopyOf<TExtensionSizeArray>(pSource);
}

Ref<ICustomAssocSizeArray> TExtensionSizeArray::Clone() { return CreateFrom(Ref<ICustomAssocSizeArray>(this)); }

void TExtensionSizeArray::AddValues(std::string_view pKey, int64_t pSize, int64_t pAllocated, int64_t pFiles) {
  // The qualified call goes to the base; an unqualified one would come straight back to this
  // override.
  TCustomAssocSizeArray::AddValues(pKey.empty() ? std::string_view(".") : pKey, pSize, pAllocated, pFiles);
}

// The key ".txt" becomes "*.txt", and the key "." becomes "*.".
std::string TExtensionSizeArray::GetPatternForKey(const std::string& pKey) { return "*" + pKey; }

std::string TExtensionSizeArray::GetFormattedString(const std::string& pKey, const TShellColumnId& pColumn,
                                                    const TSizeFormat& pSizeFormat, const Ref<IBasicSizeData>& pParent) {
  // Only the text shown changes, the key stays ".". The empty key is tested too because a caller
  // can pass one that never went through AddValues.
  if (SizeArraysViewTypeOf(pColumn) == V::vt_Name) return pKey.empty() || pKey == "." ? LoadResString("(none)") : pKey;
  return TCustomAssocSizeArray::GetFormattedString(pKey, pColumn, pSizeFormat, pParent);
}

int64_t TExtensionSizeArray::CalculateSizeDataForGroup(const Ref<ICustomAssocSizeArray>& pArray,
                                                       const Ref<IFileTypeGroup>& pGroup, const TShellColumnId& pViewType) {
  return CalculateSizeDataForGroup(pArray, pGroup, pViewType, TAssocSizeArraySettings::FileTypeGroups());
}

int64_t TExtensionSizeArray::CalculateSizeDataForGroup(const Ref<ICustomAssocSizeArray>& pArray,
                                                       const Ref<IFileTypeGroup>& pGroup, const TShellColumnId& pViewType,
                                                       const Ref<IFileTypeGroups>& pGroups) {
  // A null array or group sums to 0.
  if (!pArray || !pGroup) return 0;
  std::vector<Ref<IFileTypeGroup>> groups;
  // With null pGroups the list stays empty, so no key is claimed by an ordinary group and a
  // catch-all group receives them all.
  if (pGroups) groups = pGroups->GetEnumerator();
  bool catchAll = pGroup->IsFallbackGroup();
  // Catch-all groups are skipped here; if they took part, they could claim the very keys that are
  // left over for them.
  auto matchedByOrdinaryGroup = [&groups](const std::string& pKey) {
    for (const auto& group : groups)
      if (!group->IsFallbackGroup() && group->GetPatterns().Matches(pKey)) return true;
    return false;
  };
  int64_t sum = 0;
  for (const std::string& key : pArray->GetKeys(true)) {
    // An ordinary group looks only at its own patterns, so a key matched by two such groups counts
    // in both. With ".jpg" at 10, ".txt" at 5 and ".xyz" at 3, and ordinary groups matching the
    // first two, the catch-all group sums to 3.
    bool belongs = catchAll ? !matchedByOrdinaryGroup(key) : pGroup->GetPatterns().Matches(key);
    if (belongs) sum += pArray->GetValue(key, pViewType);
  }
  return sum;
}

// ---- TUserSizeArray --------------------------------------------------------------------------

TUserSizeArray::TUserSizeArray(Ref<TSizeArrayKeys> pKeys) : TCustomAssocSizeArray(GetDefaultOptions(), std::move(pKeys)) {}

TUserSizeArray::TUserSizeArray(TAssocSizeArrayOptions pOptions, Ref<TSizeArrayKeys> pKeys)
    : TCustomAssocSizeArray(pOptions, std::move(pKeys)) {}

Ref<TUserSizeArray> TUserSizeArray::CreateFrom(const Ref<ICustomAssocSizeArray>& pSource) {
  return CopyOf<TUserSizeArray>(pSource);
}

Ref<ICustomAssocSizeArray> TUserSizeArray::Clone() { return CreateFrom(Ref<ICustomAssocSizeArray>(this)); }

void TUserSizeArray::AddOwner(uint32_t pUid, int64_t pSize, int64_t pAllocated, int64_t pFiles) {
  // The id becomes text before the base sees it, so ids with the same owner text share one key.
  AddValues(GetKeyTable()->OwnerText(pUid), pSize, pAllocated, pFiles);
}

std::string TUserSizeArray::GetFormattedString(const std::string& pKey, const TShellColumnId& pColumn,
                                               const TSizeFormat& pSizeFormat, const Ref<IBasicSizeData>& pParent) {
  switch (SizeArraysViewTypeOf(pColumn)) {
  case V::vt_Name:
  case V::vt_Owner: return pKey;
  // The key doubles as the account name for this lookup, so it must reach here as OwnerText wrote
  // it.
  case V::vt_UserFullName: return TUser::GetUserFullName(pKey);
  case V::vt_UserComment: return TUser::GetUserComment(pKey);
  default: return TCustomAssocSizeArray::GetFormattedString(pKey, pColumn, pSizeFormat, pParent);
  }
}

} // namespace kiv
