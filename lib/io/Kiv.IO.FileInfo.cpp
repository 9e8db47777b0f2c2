/*
 * Looks up one property of a file by column id and returns it as a variant or as display text.
 * GetMetaDataForFile is the hub: ids of the program's own view types go to ViewTypeValue, volume
 * facts come from the cache in Kiv.IO.Drive, and the rest is asked of the shell item. Null means
 * that there is no value, and dates leave the hub in local time. Reading content for hashes is
 * held back for offline files unless a registered callback allows it. Two further functions turn
 * mode bits into ls-style text and such text into octal.
 */
#include "lib/io/Kiv.IO.FileInfo.h"

#include "shell/namespace/Corvanel.h"
#include "lib/core/Kiv.Enumerators.ViewType.h"
#include "lib/core/Kiv.HashUtils.h"
#include "lib/io/Kiv.IO.Drive.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/io/Kiv.Security.AccessControl.h"
#include "lib/io/Kiv.Security.User.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "shell/namespace/Kiv.Shell.Errors.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.Version.h"
#include "shell/namespace/KivItemIdList.h"

#include <fnmatch.h>
#include <sys/stat.h>

#include <cmath>
#include <cstdio>
#include <mutex>

namespace kiv {

namespace {

using VT = TViewType;

constexpr uint32_t cOfflineAttribute = 0x1000;

// GetMetaDataForFile uses the format id of this column for three properties: 4 is the file system,
// 1 the cluster size and 53 the volume label.
const TShellColumnId cDriveFileSystem = TShellColumnId{GuidOf("{EE078ABB-E874-41A0-8C36-0A0B1F756184}"), 4};
const TShellColumnId cItemObject = TShellColumnId{GuidOf("{A2D3665D-67FB-4EF0-BD8E-BB58150487DF}"), 0x7FFFFFF3u};
const TShellColumnId cReparseTag = TShellColumnId{GuidOf("{F074E564-364D-42FA-B848-3BA8DCB31D0E}"), 212};
const TShellColumnId cDocumentVersion = TShellColumnId{GuidOf("{D5CDD502-2E9C-101B-9397-08002B2CF9AE}"), 29};

// Files whose version is read by TVersion::GetFileInfo. A trailing star widens a pattern, so
// "*.dll*" also takes "a.dll.mui".
constexpr std::string_view cBinaryList =
    "*.0058;*.005b;*.005e;*.0096;*.1031;*.acm;*.ax;*.bin;*.bpl;*.cjstyles;*.cnv;*.com;*.cpl;*.dat;*.de;*.dic;*.dll*;"
    "*.drv;*.ds;*.dub;*.e32;*.efi;*.exe;*.fae;*.fil;*.flt;*.flt_1031;*.fon;*.fpi;*.fr;*.gsp;*.hxi;*.hxs;*.ico;*.iec;"
    "*.ime;*.ja;*.lex;*.lnk;*.msstyles;*.mui*;*.node;*.ocx;*.olb;*.old;*.otf;*.prearm;*.pyd;*.r0;*.rbf;*.rc;*.res*;"
    "*.rll*;*.rs;*.sam;*.scr;*.sfx;*.svn-base;*.svndll;*.svnexe;*.sys;*.tlb;*.tmp;*.tsp;*.ttc;*.ttf;*.vdm;*.w10;"
    "*.winmd;*.x64;*.x86;*.xll*;";
// The question mark stands for exactly one character, so "*.doc?" takes "docx" but not "doc",
// which is why both forms are listed.
constexpr std::string_view cDocumentList =
    "*.123;*.book;*.dic;*.doc;*.doc?;*.dot;*.dot?;*.fm;*.frx;*.lex;*.lwp;*.mde;*.mdt;*.mpp;*.mwp;*.nk2;*.odp;*.odt;"
    "*.odm;*.one*;*.pdf;*.pip;*.pot;*.potx;*.pps;*.ppt;*.ppt?;*.pwi;*.pub;*.rtf;*.sam;*.thmx;*.vdx;*.vsd;*.vsdx;"
    "*.vss;*.vst;*.vsx;*.wk?;*.xla;*.xlam;*.xlk;*.xls;*.xls?;*.xlt;*.xlt?;";
// Appended to cDocumentList, which already ends in a semicolon. The empty pattern this makes is
// skipped by MatchesList.
constexpr std::string_view cAuthorExtra = ";*.eml;*.exe;*.dll;*.msi";

// The file name matches one of the ";"-separated patterns, ignoring case.
bool MatchesList(std::string_view pPath, std::string_view pList) {
  // Both sides are put in lower case because fnmatch, called without flags, distinguishes case.
  const std::string name = LowerCaseText(TPath::ExtractFileName(pPath));
  size_t start = 0;
  while (start < pList.size()) {
    size_t end = pList.find(';', start);
    if (end == std::string_view::npos) end = pList.size();
    std::string pattern = LowerCaseText(pList.substr(start, end - start));
    // An empty pattern would match an empty file name, so it is passed over. With no flags set, a
    // star also matches a leading dot, so a file named just ".com" fits "*.com".
    if (!pattern.empty() && fnmatch(pattern.c_str(), name.c_str(), 0) == 0) return true;
    start = end + 1;
  }
  return false;
}

// Guards the callback below, which one thread may replace while another is asking it.
std::mutex gOfflineLock;
std::function<bool()> gOfflineFilesMayBeRead;

// The result is already local time, so GetMetaDataForFile must not send it through
// FileInfoToLocal. A file that cannot be read gives Null instead of an exception.
TVariant DateValue(std::string_view pPath, VT pViewType) {
  try {
    TKivFileTime date = TFile::GetDate(pPath, TMetaDataHelper::FromViewType(pViewType));
    return date.IsValid() ? TVariant::Date(date.ToLocalDateTime()) : TVariant::Null();
  } catch (const EOSError&) {
    return TVariant::Null();
  }
}

// Computes the value of one view type from the file itself. Missing sizes, attributes and link
// counts become Null, so that a column can tell "not available" from a real 0. View types without
// a case also end as Null.
TVariant ViewTypeValue(std::string_view pPath, VT pViewType) {
  switch (pViewType) {
  case VT::vt_Name: return TPath::ExtractFileName(pPath);
  case VT::vt_DisplayPath: return TPath::IsRooted(pPath) ? std::string(pPath) : TPath::MakeCanonic(pPath);
  case VT::vt_Size: {
    int64_t size = TFile::GetSize(pPath);
    return size == TFile::UnsetSize ? TVariant::Null() : TVariant(size);
  }
  case VT::vt_Allocated: {
    uint32_t attributes = TFile::GetAttributes(pPath);
    // Without attributes there is nothing to hand to the allocation query, so the lookup ends
    // early.
    if (attributes == TFile::InvalidAttributes) return TVariant::Null();
    int64_t allocated = TFile::GetAllocatedSize(pPath, attributes);
    return allocated == TFile::UnsetSize ? TVariant::Null() : TVariant(allocated);
  }
  case VT::vt_Attributes: {
    uint32_t attributes = TFile::GetAttributes(pPath);
    return attributes == TFile::InvalidAttributes ? TVariant::Null() : TVariant(static_cast<int64_t>(attributes));
  }
  case VT::vt_CDSize: {
    int64_t size = TFile::GetSize(pPath);
    if (size == TFile::UnsetSize) return TVariant::Null();
    // Rounds up to whole 2048-byte sectors: 5000 bytes give 5000 / 2048 + 1 = 3 sectors or 6144,
    // while 4096 and 0 stay as they are.
    return size % 2048 == 0 ? size : (size / 2048 + 1) * 2048;
  }
  case VT::vt_Files: return 1;
  case VT::vt_LastChange:
  case VT::vt_LastAccess:
  case VT::vt_CreationDate: return DateValue(pPath, pViewType);
  case VT::vt_Owner: return TFile::GetOwner(pPath);
  case VT::vt_OwnerSID: return TFile::GetOwnerSidString(pPath);
  case VT::vt_UserFullName: return TUser::GetUserFullName(TFile::GetOwner(pPath));
  case VT::vt_UserComment: return TUser::GetUserComment(TFile::GetOwner(pPath));
  case VT::vt_FileType: {
    if (IsRootDirectory(pPath)) return LoadResString("Drive");
    TVariant type = GetShellMetaDataForFile(pPath, TShellColumns::StorageType());
    // The extension, limited by the length 32, serves as the type when the shell knows none.
    return type.IsNull() ? TVariant(TPath::ExtractFileExtension(pPath, 32)) : type;
  }
  case VT::vt_Extension: return TPath::ExtractFileExtension(pPath, 32);
  case VT::vt_DisplayPathWithoutName:
  case VT::vt_PathWithoutName: {
    std::string parent = TPath::GetParentFolder(pPath);
    // The delimiter lets callers append a name directly. A parent that already ends in one, such
    // as "/", is not given a second, and an empty parent stays empty.
    if (!parent.empty() && !TPath::EndsWithPathDelimiter(parent)) parent += TPath::GetPathDelimiter(pPath);
    return parent;
  }
  case VT::vt_NameWithoutExtension: return TPath::RemoveFileExtension(pPath);
  // Counted in UTF-16 units and not bytes, so a character outside the basic plane counts as two.
  case VT::vt_PathLength: return static_cast<int64_t>(Utf16Length(pPath));
  case VT::vt_DirLevelAbsolute: return TPath::GetDepth(pPath, TPath::GetPathDelimiter(pPath));
  case VT::vt_PathDelimiter: return std::string(1, TPath::GetPathDelimiter(pPath));
  case VT::vt_CompressionRate: {
    int64_t size = TFile::GetSize(pPath);
    // Leaving for empty files here also keeps the division below from dividing by zero.
    if (size == TFile::UnsetSize || size < 1) return 0;
    int64_t allocated = TFile::GetAllocatedSize(pPath, false);
    if (allocated == TFile::UnsetSize) return 0;
    // The percentage saved: 1000 bytes stored in 250 give 75. A small file usually occupies more
    // than its size, for example 4096 for 1000, which gives -310 and is reported as 0.
    double rate = std::round(100.0 - static_cast<double>(allocated) / static_cast<double>(size) * 100.0);
    return rate < 1 ? 0 : static_cast<int64_t>(rate);
  }
  case VT::vt_Permissions: return TFileSecurity::GetPermissions(pPath, TAclInheritance::aiAll);
  case VT::vt_InheritPermissions: return TFileSecurity::GetPermissions(pPath, TAclInheritance::aiInheritedOnly);
  case VT::vt_OwnPermissions: return TFileSecurity::GetPermissions(pPath, TAclInheritance::aiNonInheritedOnly);
  case VT::vt_Version:
    // The order matters for "*.dic", "*.lex" and "*.sam", which are in both lists: they are
    // treated as binaries. Files without an extension are tried as binaries too.
    if (MatchesList(pPath, cBinaryList) || TPath::ExtractFileExtension(pPath).empty())
      return TVersion::GetFileInfo(TFileInfoKey::fiFileVersion, pPath);
    if (MatchesList(pPath, cDocumentList)) return GetShellInformationText(pPath, {cDocumentVersion}, 0);
    return std::string();
  case VT::vt_Error:
  case VT::vt_ErrorCode: return TVariant::Null();
  case VT::vt_Hardlinks: {
    // The second argument comes back when the count cannot be read, and is turned into Null so
    // that it is not taken for a huge number of links.
    uint32_t links = TFile::GetLinkCount(pPath, static_cast<uint32_t>(-1));
    return links == static_cast<uint32_t>(-1) ? TVariant::Null() : TVariant(static_cast<int64_t>(links));
  }
  case VT::vt_ADS: return TFile::GetAlternateStreamsSize(pPath);
  case VT::vt_MD5:
  case VT::vt_SHA256:
    // Hashing reads the whole content, which for an offline file could mean fetching it first.
    // Skipped and unreadable files both give an empty string, not Null.
    if (MustSkipOfflineFile(pPath)) return std::string();
    try {
      return pViewType == VT::vt_MD5 ? TMD5::Calculate(pPath, true) : TSHA256::Calculate(pPath, true);
    } catch (const EOSError&) {
      return std::string();
    }
  case VT::vt_OfficeAuthor:
  case VT::vt_OfficeLastSaveDate:
    // The name test comes first so that files unlikely to carry these properties do not cost a
    // shell lookup.
    if (!MatchesList(pPath, std::string(cDocumentList) + std::string(cAuthorExtra))) return TVariant::Null();
    return GetShellMetaDataForFile(pPath, pViewType == VT::vt_OfficeAuthor ? TShellColumns::Author()
                                                                           : TShellColumns::SaveTime());
  case VT::vt_LinkTarget: return TFile::GetLinkTarget(pPath, true);
  case VT::vt_FRN:
    try {
      return TFile::GetFileReference(pPath);
    } catch (const EOSError&) {
      return TVariant::Null();
    }
  case VT::vt_Description: {
    TVariant text = GetShellInformationText(
        pPath, {TShellColumns::Title(), TShellColumns::Comment(), TShellColumns::FileDescription()}, 2);
    const std::string name = TPath::ExtractFileName(pPath);
    // Some folders are named after a user's SID. If the shell has no text for such a name, the
    // account it belongs to is shown instead. The prefix test is only a quick filter, as TryParse
    // decides.
    if (text.IsNull() && name.rfind("S-1", 0) == 0) {
      TSidValue sid;
      if (TSidValue::TryParse(name, sid)) {
        try {
          return FormatPlaceholders2("{0}: {1}", LoadResString("Translated SID"), SidToUserName(sid.Data()));
        } catch (const EOSError&) {
        }
      }
    }
    return text;
  }
  case VT::vt_EffectiveFullPath: {
    std::string target = TFile::GetLinkTarget(pPath, true);
    // A path that is no link is its own effective path, so the display path is returned. The
    // recursion goes one level deep at most.
    if (target.empty()) return ViewTypeValue(pPath, VT::vt_DisplayPath);
    // A link's own text may be relative to its folder; the full path is wanted here.
    if (!TPath::IsRooted(target)) target = TPath::MakeCanonic(TPath::Combine(TPath::GetParentFolder(pPath), target));
    return target;
  }
  default: return TVariant::Null();
  }
}

// Shell dates are universal time.
TVariant FileInfoToLocal(const TVariant& pValue) {
  // Anything but a date passes through unchanged, so callers can apply this to a value of whatever
  // type.
  if (pValue.VarType() != TVarType::varDate) return pValue;
  return TVariant::Date(TUTCDateTime(pValue.DateValue()).ToLocal());
}

} // namespace

// May be called again to replace the callback. An empty function withdraws the permission, as
// MustSkipOfflineFile treats a missing callback as a no.
void SetOfflineFilesMayBeRead(std::function<bool()> pQuery) {
  std::lock_guard lock(gOfflineLock);
  gOfflineFilesMayBeRead = std::move(pQuery);
}

TVariant GetShellMetaDataForFile(std::string_view pPath, const TShellColumnId& pColumnId) {
  Ref<IItemIdList> item = TKivItemIdList::Parse(pPath);
  if (!item || item->IsInvalid()) return TVariant::Null();
  TVariant value = item->GetPropertyValue(pColumnId).ToVariant();
  // Empty is folded into Null, so that callers such as the vt_FileType case need to test for Null
  // only.
  return value.IsEmpty() ? TVariant::Null() : value;
}

TVariant GetShellInformationText(std::string_view pPath, const TShellColumnIdArray& pColumnIds, int32_t pHighestIndex) {
  Ref<IItemIdList> item = TKivItemIdList::Parse(pPath);
  if (!item || item->IsInvalid()) return TVariant::Null();
  std::string text = item->GetShellInformation(pColumnIds, pHighestIndex, true);
  // Null for empty text is what lets the vt_Description case go on to its SID translation.
  return text.empty() ? TVariant::Null() : TVariant(text);
}

// Reports failure through the result: an unusable path gives E_UNEXPECTED and an ECorvanelError
// gives its own code. Exceptions of other types still reach the caller.
HRESULT SetShellMetaDataForFile(std::string_view pPath, const TShellColumnId& pColumnId, const TVariant& pValue) {
  Ref<IItemIdList> item = TKivItemIdList::Parse(pPath);
  if (!item || item->IsInvalid()) return E_UNEXPECTED;
  try {
    item->SetPropertyValue(pColumnId, TShellPropertyValue::FromVariant(pValue));
    return S_OK;
  } catch (const ECorvanelError& e) {
    return e.ErrorCode;
  }
}

TVariant GetMetaDataForFile(std::string_view pPath, const TShellColumnId& pColumnId) {
  // Stops empty paths before the volume branches, where GetDriveInformation would throw for them.
  if (pPath.empty() || pPath == "\\\\") return TVariant::Null();
  if (TMetaDataHelper::IsViewType(pColumnId)) {
    auto viewType = static_cast<VT>(pColumnId.PropertyId);
    TVariant value = ViewTypeValue(pPath, viewType);
    // These three were made local by DateValue, and converting them again would shift them by the
    // zone offset twice. Other dates, such as vt_OfficeLastSaveDate, come from the shell in
    // universal time and still need the step.
    return viewType == VT::vt_LastChange || viewType == VT::vt_LastAccess || viewType == VT::vt_CreationDate
               ? value
               : FileInfoToLocal(value);
  }
  // The volume facts are taken from the shared cache object, so columns for many files with the
  // same path key do not each build their own.
  if (pColumnId == TShellColumns::Volume_FreeSpace() || pColumnId == TShellColumns::Volume_TotalSpace()) {
    Ref<IVolumeInformation> volume = TVolumeInformationCache::GetDriveInformation(pPath);
    if (!volume) return TVariant::Null();
    return pColumnId == TShellColumns::Volume_FreeSpace() ? volume->GetFreeSpace() : volume->GetTotalSize();
  }
  if (pColumnId.FormatId == cDriveFileSystem.FormatId &&
      (pColumnId.PropertyId == 4 || pColumnId.PropertyId == 1 || pColumnId.PropertyId == 53)) {
    Ref<IVolumeInformation> volume = TVolumeInformationCache::GetDriveInformation(pPath);
    if (!volume) return TVariant::Null();
    if (pColumnId.PropertyId == 4) return volume->GetFileSystem();
    if (pColumnId.PropertyId == 1) return static_cast<int64_t>(volume->GetClusterSize());
    return volume->GetVolumeName();
  }
  if (pColumnId == cItemObject)
    return TVariant(Ref<IInterface>(TKivItemIdList::Parse(pPath).Get()));
  // Keywords of PDF files are answered as empty text without asking the shell at all.
  if (pColumnId == TShellColumns::Keywords() && TFile::HasExtension(pPath, "PDF")) return std::string();
  if (pColumnId == cReparseTag)
    return static_cast<int64_t>(TFile::GetReparseTag(pPath));
  // Whatever no branch above has claimed is left to the shell item, whose dates are universal time
  // and so are converted.
  return FileInfoToLocal(GetShellMetaDataForFile(pPath, pColumnId));
}

std::string GetMetaDataTextForFile(std::string_view pPath, const TShellColumnId& pColumnId) {
  TVariant value = GetMetaDataForFile(pPath, pColumnId);
  if (value.IsNull() || value.IsEmpty()) return {};
  // Byte counts are written as plain digits, 1536 as "1536", so that the text can be read back as
  // a number. Other view types use the variant's own text form.
  if (TMetaDataHelper::IsViewType(pColumnId) && value.IsNumeric()) {
    switch (static_cast<VT>(pColumnId.PropertyId)) {
    case VT::vt_Size:
    case VT::vt_Allocated:
    case VT::vt_Wasted:
    case VT::vt_CDSize:
    case VT::vt_AverageFileSize:
    case VT::vt_ADS:
    case VT::vt_SizeChange:
    case VT::vt_SizeChangeLastWeek:
    case VT::vt_SizeChangeLastMonth: return std::to_string(value.AsInt64());
    default: break;
    }
  }
  if (TMetaDataHelper::IsViewType(pColumnId)) return value.AsString();
  std::string text = FormatPropertyForDisplay(value, pColumnId);
  // The shell's formatter may have no text for a value, in which case the raw value is better than
  // a blank.
  if (text.empty()) text = value.AsString();
  // Shell text can carry invisible characters, which would upset comparing or exporting it, so
  // they are removed.
  return ReplaceInvisibleChars(text, "");
}

bool IsOfflineFile(std::string_view pPath) {
  TVariant attributes = GetMetaDataForFile(pPath, TMetaDataHelper::FromViewType(VT::vt_Attributes));
  // A file whose attributes cannot be read counts as not offline, so a later read reports the real
  // error.
  return !attributes.IsNull() && (static_cast<uint32_t>(attributes.AsInt64()) & cOfflineAttribute) != 0;
}

bool MustSkipOfflineFile(std::string_view pPath) {
  std::function<bool()> mayRead;
  {
    std::lock_guard lock(gOfflineLock);
    // The callback is copied under the lock but called after its release. It may thus take its
    // time, or call SetOfflineFilesMayBeRead itself, without a deadlock.
    mayRead = gOfflineFilesMayBeRead;
  }
  // Permission is asked first because it makes the attribute lookup needless. Without a callback,
  // offline files are skipped.
  if (mayRead && mayRead()) return false;
  return IsOfflineFile(pPath);
}

namespace {

// The letter in the execute place of each triple: plain, with the special bit and execute, with
// the special bit alone.
struct TModeTriple {
  // Masks for one group of users. Special is the set-user-id, set-group-id or sticky bit, shown in
  // the place of the execute letter.
  uint32_t Read, Write, Execute, Special;
  char WithExecute, WithoutExecute;
};
// The order owner, group, others is also the order of the text: OctalModeOfText finds entry i at
// character 1 + 3 * i.
constexpr TModeTriple cModeTriples[] = {{S_IRUSR, S_IWUSR, S_IXUSR, S_ISUID, 's', 'S'},
                                        {S_IRGRP, S_IWGRP, S_IXGRP, S_ISGID, 's', 'S'},
                                        {S_IROTH, S_IWOTH, S_IXOTH, S_ISVTX, 't', 'T'}};

} // namespace

// Gives ten characters as ls does, one for the file type and three for each triple: 0104755
// becomes "-rwsr-xr-x". An unknown type is shown as a dash, like a regular file.
std::string ModeText(uint32_t pMode) {
  std::string text;
  switch (pMode & S_IFMT) {
  case S_IFDIR: text = "d"; break;
  case S_IFLNK: text = "l"; break;
  case S_IFCHR: text = "c"; break;
  case S_IFBLK: text = "b"; break;
  case S_IFIFO: text = "p"; break;
  case S_IFSOCK: text = "s"; break;
  default: text = "-"; break;
  }
  for (const TModeTriple& t : cModeTriples) {
    text += (pMode & t.Read) ? 'r' : '-';
    text += (pMode & t.Write) ? 'w' : '-';
    // A capital letter marks a special bit without execute, so the reader can tell 4644,
    // "-rwSr--r--", from 4755.
    if (pMode & t.Special) text += (pMode & t.Execute) ? t.WithExecute : t.WithoutExecute;
    else text += (pMode & t.Execute) ? 'x' : '-';
  }
  return text;
}

// Reverses ModeText for the permission bits: "-rwsr-xr-x" gives "4755" and "-rw-r--r--" gives
// "0644". The first character, the file type, is neither checked nor returned. Text of another
// length or with a letter out of place gives an empty string.
std::string OctalModeOfText(std::string_view pText) {
  if (pText.size() != 10) return {};
  uint32_t mode = 0;
  for (size_t i = 0; i < 3; ++i) {
    const TModeTriple& t = cModeTriples[i];
    const std::string_view triple = pText.substr(1 + 3 * i, 3);
    if ((triple[0] != 'r' && triple[0] != '-') || (triple[1] != 'w' && triple[1] != '-')) return {};
    if (triple[0] == 'r') mode |= t.Read;
    if (triple[1] == 'w') mode |= t.Write;
    const char x = triple[2];
    // The lower-case special letter stands for two bits, so it sets execute here and the special
    // bit in the next test. The capital sets the special bit alone.
    if (x == 'x' || x == t.WithExecute) mode |= t.Execute;
    // The letters are compared per triple, so an "s" among the last three characters is refused,
    // as is a "t" in the first two triples.
    if (x == t.WithExecute || x == t.WithoutExecute) mode |= t.Special;
    else if (x != 'x' && x != '-') return {};
  }
  char octal[8];
  // Pads to four digits so that the place of the special bits is always there. The largest mode,
  // 7777, fits the buffer with room to spare.
  std::snprintf(octal, sizeof octal, "%04o", static_cast<unsigned>(mode));
  return octal;
}

} // namespace kiv
