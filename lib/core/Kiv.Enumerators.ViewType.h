// The value kinds of a scanned item; the ordinal is the property id of the product's own columns,
// so it is stored in option files, scan files and history databases and must never change.
// Titles, text keys and conversions are in Kiv.Enumerators.Interfaces (scan/enumerators).
#pragma once

#include <bitset>
#include <cstdint>
#include <initializer_list>

namespace kiv {

enum class TViewType : uint8_t {
  vt_Name = 0,
  vt_DisplayPath = 1,
  vt_Size = 2,
  vt_Allocated = 3,
  vt_Percent = 4,
  vt_Wasted = 5,
  vt_CDSize = 6,
  vt_Files = 7,
  vt_Folders = 8,
  vt_LastChange = 9,
  vt_LastAccess = 10,
  vt_CreationDate = 11,
  vt_Owner = 12,
  vt_Attributes = 13,
  vt_FileType = 14,
  vt_Extension = 15,
  vt_DisplayPathWithoutName = 16,
  vt_CompressionRate = 17,
  vt_Permissions = 18,
  vt_DirLevel = 19,
  vt_AverageFileSize = 20,
  vt_Version = 21,
  vt_Error = 22,
  vt_Annotation = 23,
  vt_Title = 24,
  vt_CurrentDate = 25,
  vt_Hardlinks = 26,
  vt_ADS = 27,
  vt_MD5 = 28,
  vt_UserFullName = 29,
  vt_UserComment = 30,
  vt_OfficeAuthor = 31,
  vt_OfficeLastSaveDate = 32,
  vt_SizeChange = 33,
  vt_SizeChangePercent = 34,
  vt_SizeChangeLastWeek = 35,
  vt_SizeChangeLastMonth = 36,
  vt_PathLength = 37,
  vt_SHA256 = 38,
  vt_InheritPermissions = 39,
  vt_OwnPermissions = 40,
  vt_LinkTarget = 41,
  vt_FilesChange = 42,
  vt_FRN = 43,
  vt_UserQuotaUsage = 44,
  vt_UserQuotaLimit = 45,
  vt_LongHintText = 46,
  vt_Cost = 47,
  vt_Description = 48,
  vt_OwnerSID = 49,
  vt_EffectiveFullPath = 50,
  vt_DirLevelAbsolute = 51,
  vt_MatchReason = 52,
  vt_NameWithoutExtension = 53,
  vt_VersionCount = 54,
  vt_ProtocolPrefix = 55,
  vt_LocalPathOnRemoteSystem = 56,
  vt_FullPath = 57,
  vt_PathWithoutName = 58,
  vt_ErrorCode = 59,
  vt_ObjectID = 60,
  vt_ImageIndex = 61,
  vt_PathDelimiter = 62,
  vt_GroupID = 63,
  vt_NameLength = 64,
  vt_SimilarFilename = 65
};

inline constexpr int ViewTypeCount = 66;

// A set of view types; there are more of them than a 64-bit mask holds.
class TViewTypes {
public:
  TViewTypes() = default;
  TViewTypes(std::initializer_list<TViewType> pMembers) {
    for (TViewType v : pMembers) Include(v);
  }
  bool Contains(TViewType pMember) const noexcept { return fBits.test(static_cast<size_t>(pMember)); }
  void Include(TViewType pMember) noexcept { fBits.set(static_cast<size_t>(pMember)); }
  void Exclude(TViewType pMember) noexcept { fBits.reset(static_cast<size_t>(pMember)); }
  bool IsEmpty() const noexcept { return fBits.none(); }
  bool operator==(const TViewTypes&) const = default;

private:
  std::bitset<ViewTypeCount> fBits;
};

} // namespace kiv
