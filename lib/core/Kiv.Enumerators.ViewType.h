// The value kinds of a scanned item; the ordinal is the property id of the product's own columns.
#pragma once

#include <cstdint>

namespace kiv {

enum class TViewType : uint8_t {
  vt_Name, vt_DisplayPath, vt_Size, vt_Allocated, vt_Percent, vt_Wasted, vt_CDSize, vt_Files, vt_Folders,
  vt_LastChange, vt_LastAccess, vt_CreationDate, vt_Owner, vt_Attributes, vt_FileType, vt_Extension,
  vt_DisplayPathWithoutName, vt_CompressionRate, vt_Permissions, vt_DirLevel, vt_AverageFileSize, vt_Version,
  vt_Error, vt_Annotation, vt_Title, vt_CurrentDate, vt_Hardlinks, vt_ADS, vt_MD5, vt_UserFullName,
  vt_UserComment, vt_OfficeAuthor, vt_OfficeLastSaveDate, vt_SizeChange, vt_SizeChangePercent,
  vt_SizeChangeLastWeek, vt_SizeChangeLastMonth, vt_PathLength, vt_SHA256, vt_InheritPermissions,
  vt_OwnPermissions, vt_LinkTarget, vt_FilesChange, vt_FRN, vt_UserQuotaUsage, vt_UserQuotaLimit,
  vt_LongHintText, vt_Cost, vt_Description, vt_OwnerSID, vt_EffectiveFullPath, vt_DirLevelAbsolute,
  vt_MatchReason, vt_NameWithoutExtension, vt_VersionCount, vt_ProtocolPrefix, vt_LocalPathOnRemoteSystem,
  vt_FullPath, vt_PathWithoutName, vt_ErrorCode, vt_ObjectID, vt_ImageIndex, vt_PathDelimiter, vt_GroupID,
  vt_NameLength, vt_SimilarFilename
};

static_assert(static_cast<int>(TViewType::vt_MD5) == 28 && static_cast<int>(TViewType::vt_SHA256) == 38 &&
              static_cast<int>(TViewType::vt_SimilarFilename) == 65);

} // namespace kiv
