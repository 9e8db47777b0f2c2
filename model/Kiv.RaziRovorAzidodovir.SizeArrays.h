// The two statistics of a folder: sizes by file extension (keys lower-cased, "." for files
// without one) and sizes by owner (keys as the account names are written).
#pragma once

#include "model/Kiv.AssocSizeArray.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

class TExtensionSizeArray : public TCustomAssocSizeArray {
public:
  static TAssocSizeArrayOptions GetDefaultOptions() { return TAssocSizeArrayOptions{TAssocSizeArrayOption::aoToLower}; }

  explicit TExtensionSizeArray(Ref<TSizeArrayKeys> pKeys = nullptr);
  TExtensionSizeArray(TAssocSizeArrayOptions pOptions, Ref<TSizeArrayKeys> pKeys);
  // A copy of the source, on the source's key table.
  static Ref<TExtensionSizeArray> CreateFrom(const Ref<ICustomAssocSizeArray>& pSource);

  Ref<ICustomAssocSizeArray> Clone() override;
  // Files without an extension count under ".".
  void AddValues(std::string_view pKey, int64_t pSize, int64_t pAllocated, int64_t pFiles) override;
  // "*" and the key.
  std::string GetPatternForKey(const std::string& pKey) override;
  // vt_Name of "." and of the empty key is "(none)".
  std::string GetFormattedString(const std::string& pKey, const TShellColumnId& pColumn, const TSizeFormat& pSizeFormat,
                                 const Ref<IBasicSizeData>& pParent) override;
  using TCustomAssocSizeArray::GetFormattedString;

  // The sum of a column over the non-zero keys of one group: for a catch-all group, the keys that
  // no other group of the list matches.
  static int64_t CalculateSizeDataForGroup(const Ref<ICustomAssocSizeArray>& pArray, const Ref<IFileTypeGroup>& pGroup,
                                           const TShellColumnId& pViewType);
  static int64_t CalculateSizeDataForGroup(const Ref<ICustomAssocSizeArray>& pArray, const Ref<IFileTypeGroup>& pGroup,
                                           const TShellColumnId& pViewType, const Ref<IFileTypeGroups>& pGroups);
};

class TUserSizeArray : public TCustomAssocSizeArray {
public:
  static TAssocSizeArrayOptions GetDefaultOptions() { return {}; }

  explicit TUserSizeArray(Ref<TSizeArrayKeys> pKeys = nullptr);
  TUserSizeArray(TAssocSizeArrayOptions pOptions, Ref<TSizeArrayKeys> pKeys);
  static Ref<TUserSizeArray> CreateFrom(const Ref<ICustomAssocSizeArray>& pSource);

  Ref<ICustomAssocSizeArray> Clone() override;
  // The scan's path: the owner by user id, its account name looked up once per key table.
  void AddOwner(uint32_t pUid, int64_t pSize, int64_t pAllocated, int64_t pFiles);
  // vt_Name and vt_Owner give the key; vt_UserFullName and vt_UserComment the account's details.
  std::string GetFormattedString(const std::string& pKey, const TShellColumnId& pColumn, const TSizeFormat& pSizeFormat,
                                 const Ref<IBasicSizeData>& pParent) override;
  using TCustomAssocSizeArray::GetFormattedString;
};

} // namespace kiv
