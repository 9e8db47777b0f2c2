// Reparse tags, link resolution with its process-wide cache, and link creation.
#include "lib/io/Kiv.IO.Files.h"

#include "shell/namespace/Corvanel.h"
#include "lib/core/Kiv.Files.h"
#include "lib/concurrency/Kiv.Generics.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "lib/io/Kiv.IO.MountTable.h"
#include "lib/io/Kiv.IO.Native.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/io/Kiv.PathUtils.h"
#include "shell/namespace/Kiv.Shell.Errors.h"
#include "lib/core/Kiv.StringUtils.h"

#include <unistd.h>

#include <cerrno>
#include <cstdio>

#ifndef STATX_ATTR_MOUNT_ROOT
// Headers that lack the name get the kernel's bit for the root of a mount.
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace kiv {

namespace {

struct TTagName {
  uint32_t Tag;
  const char* Name;
};

constexpr TTagName TagNames[] = {
    {0xA0000003u, "IO_REPARSE_TAG_MOUNT_POINT"},
    {0xC0000004u, "IO_REPARSE_TAG_HSM"},
    {0x80000006u, "IO_REPARSE_TAG_HSM2"},
    {0x80000007u, "IO_REPARSE_TAG_SIS"},
    {0x80000008u, "IO_REPARSE_TAG_WIM"},
    {0x80000009u, "IO_REPARSE_TAG_CSV"},
    {0x8000000Au, "IO_REPARSE_TAG_DFS"},
    {0xA000000Cu, "IO_REPARSE_TAG_SYMLINK"},
    {0x80000012u, "IO_REPARSE_TAG_DFSR"},
    {0x80000013u, "IO_REPARSE_TAG_DEDUP"},
    {0x80000014u, "IO_REPARSE_TAG_NFS"},
    {0x80000015u, "IO_REPARSE_TAG_FILE_PLACEHOLDER"},
    {0x80000017u, "IO_REPARSE_TAG_WOF"},
    {0x80000018u, "IO_REPARSE_TAG_WCI"},
    {0x90001018u, "IO_REPARSE_TAG_WCI_1"},
    {0xA0000019u, "IO_REPARSE_TAG_GLOBAL_REPARSE"},
    {0x9000001Au, "IO_REPARSE_TAG_CLOUD"},
    {0x9000101Au, "IO_REPARSE_TAG_CLOUD_1"},
    {0x9000201Au, "IO_REPARSE_TAG_CLOUD_2"},
    {0x9000301Au, "IO_REPARSE_TAG_CLOUD_3"},
    {0x9000401Au, "IO_REPARSE_TAG_CLOUD_4"},
    {0x9000501Au, "IO_REPARSE_TAG_CLOUD_5"},
    {0x9000601Au, "IO_REPARSE_TAG_CLOUD_6"},
    {0x9000701Au, "IO_REPARSE_TAG_CLOUD_7"},
    {0x9000801Au, "IO_REPARSE_TAG_CLOUD_8"},
    {0x9000901Au, "IO_REPARSE_TAG_CLOUD_9"},
    {0x9000A01Au, "IO_REPARSE_TAG_CLOUD_A"},
    {0x9000B01Au, "IO_REPARSE_TAG_CLOUD_B"},
    {0x9000C01Au, "IO_REPARSE_TAG_CLOUD_C"},
    {0x9000D01Au, "IO_REPARSE_TAG_CLOUD_D"},
    {0x9000E01Au, "IO_REPARSE_TAG_CLOUD_E"},
    {0x9000F01Au, "IO_REPARSE_TAG_CLOUD_F"},
    {0x8000001Bu, "IO_REPARSE_TAG_APPEXECLINK"},
    {0x9000001Cu, "IO_REPARSE_TAG_PROJFS"},
    {0x8000001Eu, "IO_REPARSE_TAG_STORAGE_SYNC"},
    {0xA000001Fu, "IO_REPARSE_TAG_WCI_TOMBSTONE"},
    {0x80000020u, "IO_REPARSE_TAG_UNHANDLED"},
    {0x80000021u, "IO_REPARSE_TAG_ONEDRIVE"},
    {0xA0000022u, "IO_REPARSE_TAG_PROJFS_TOMBSTONE"},
    {0x80000023u, "IO_REPARSE_TAG_AF_UNIX"},
    {0xA0000027u, "IO_REPARSE_TAG_WCI_LINK"},
    {0xA0001027u, "IO_REPARSE_TAG_WCI_LINK_1"},
    {0xA0000028u, "IO_REPARSE_TAG_DATALESS_CIM"},
};
// Has to be changed together with the table; it catches a row lost or added by mistake.
static_assert(std::size(TagNames) == 43);

constexpr size_t ReparseBufferSize = 0x4000;
// Enough for the paths of one scan's links; past it the cache starts afresh.
constexpr int32_t LinkCacheLimit = 1 << 17;

// The caller must have four bytes at hand: 0C 00 00 A0 reads as 0xA000000C. The top byte is made
// unsigned before the shift, which would otherwise reach the sign bit of an int.
uint32_t ReadLE32(const uint8_t* p) { return p[0] | (p[1] << 8) | (p[2] << 16) | (uint32_t(p[3]) << 24); }
uint16_t ReadLE16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }

// The reparse data an ntfs-3g volume keeps for the entry; false when it has none.
bool ReadNtfsReparseData(const TNativePath& pPath, std::vector<uint8_t>& pData) {
  pData.resize(ReparseBufferSize);
  ssize_t n = GetExtendedAttribute(pPath, NtfsReparseDataAttribute, pData.data(), pData.size());
  // Less than four bytes cannot hold a tag, and a failed read lands here too. pData then still has
  // its full buffer size and must not be used.
  if (n < 4) return false;
  pData.resize(static_cast<size_t>(n));
  return true;
}

std::string RemovePrefixes(std::string pTarget) {
  // Must come before the loop, which would strip only the first four characters and leave
  // "Global\" in the path.
  if (TextStartsWith(pTarget, "\\??\\Global\\")) pTarget.erase(0, 11);
  for (size_t p; (p = pTarget.find("\\??\\")) != std::string::npos;) pTarget.erase(p, 4);
  return pTarget;
}

// Reads the target text of a symbolic link of any length.
bool ReadLinkText(const TNativePath& pPath, std::string& pTarget) {
  std::string buffer(256, '\0');
  for (;;) {
    ssize_t n = readlinkat(pPath.Dir(), pPath.Name(), buffer.data(), buffer.size());
    if (n < 0) return false;
    // readlinkat cuts a long target without an error, so a full buffer proves nothing. A target of
    // 255 bytes is accepted in the first round, one of 256 goes round again with 512.
    if (static_cast<size_t>(n) < buffer.size()) {
      buffer.resize(static_cast<size_t>(n));
      pTarget = std::move(buffer);
      return true;
    }
    buffer.resize(buffer.size() * 2);
  }
}

// Reports through both outputs: a target with error 0, an empty target with an error, or an empty
// target with error 0 where there is nothing to follow, as for cloud placeholders.
void Resolve(std::string_view pPath, std::string& pResult, uint32_t& pError) {
  pResult.clear();
  pError = 0;
  // A tag of 0 also stands for an entry that could not be read; the StatxOf call further down
  // tells the two apart and supplies the error.
  uint32_t tag = TFile::GetReparseTag(pPath);
  // Placeholders of cloud files are no links.
  if (IsCloudReparseTag(tag)) return;
  if (IsContainerReparseTag(tag)) {
    pError = ContainerLinkError;
    return;
  }
  TNativePath path(pPath);
  struct statx st {};
  if (!StatxOf(path, false, STATX_TYPE, st)) {
    pError = path.ErrorOf(errno);
    return;
  }
  if (S_ISLNK(st.stx_mode)) {
    if (!ReadLinkText(path, pResult)) pError = path.ErrorOf(errno);
    return;
  }
  // stx_attributes_mask says which attribute bits the file system supports, so the mount bit
  // counts only when it is set in both fields.
  if (S_ISDIR(st.stx_mode) && (st.stx_attributes_mask & st.stx_attributes & STATX_ATTR_MOUNT_ROOT)) {
    TMountEntry mount;
    // If the mount table has no entry for the path, the result stays empty and the error 0.
    if (TMountTable::FindMount(path.Path(), mount)) pResult = mount.Source;
    return;
  }
  std::vector<uint8_t> data;
  // The tag test spares ordinary files and folders the large heap buffer.
  if (tag != 0 && ReadNtfsReparseData(path, data)) {
    pResult = ReparseDataTarget(data.data(), data.size());
    return;
  }
  pError = 4390;
}

Ref<TConcurrentDictionary<std::string, TLinkResolutionResult>>& LinkCache() {
  // A local static is built once, on first use, even when several threads arrive together.
  static Ref<TConcurrentDictionary<std::string, TLinkResolutionResult>> cache =
      Make<TConcurrentDictionary<std::string, TLinkResolutionResult>>();
  return cache;
}

// Symbolic links carry dates of their own; everything else gets them through the usual write.
void CopyDatesToLink(std::string_view pTarget, std::string_view pLink, bool pLinkItself) {
  // Throws when the target's dates cannot be read. By then CreateLink has already made the link,
  // and it stays in place.
  TFileDates dates = TFile::GetFileTimes(pTarget);
  if (!pLinkItself) {
    TFile::ApplyFileDates(pLink, dates, false, 0);
    return;
  }
  TNativePath link(pLink);
  timespec times[2] = {TimespecOf(dates.LastAccess.ToUInt64()), TimespecOf(dates.LastChange.ToUInt64())};
  // Without AT_SYMLINK_NOFOLLOW the dates would go to the target. Only last access and last change
  // are written this way.
  if (!link.IsValid() || utimensat(link.Dir(), link.Name(), times, AT_SYMLINK_NOFOLLOW) != 0)
    throw EOSError::CreateWithPath(link.ErrorOf(errno), pLink);
}

} // namespace

std::string ReparseTagToString(uint32_t pTag) {
  for (const TTagName& t : TagNames)
    if (t.Tag == pTag) return t.Name;
  char text[16];
  // A tag missing from the table shows as eight hex digits: 0x1234 gives "$00001234".
  std::snprintf(text, sizeof text, "$%08X", pTag);
  return text;
}

// The top bit marks tags owned by Microsoft: set in 0xA000000C, clear in 0x20000000.
bool IsMicrosoftReparseTag(uint32_t pTag) noexcept { return (pTag & 0x80000000u) != 0; }

// The mask clears bits 12 to 15, where the cloud variants differ: 0x9000701A and 0x9000F01A both
// reduce to 0x9000001A.
bool IsCloudReparseTag(uint32_t pTag) noexcept { return (pTag & 0xFFFF0FFFu) == 0x9000001Au || pTag == 0x80000021u; }

bool IsContainerReparseTag(uint32_t pTag) noexcept {
  return pTag == 0x80000018u || pTag == 0x90001018u || pTag == 0xA000001Fu || pTag == 0xA0000027u ||
         pTag == 0xA0001027u;
}

std::string LinkTypeToString(TLinkType pLinkType) {
  switch (pLinkType) {
  case TLinkType::ltHardLink: return "hard link";
  case TLinkType::ltSymbolicLink: return "symbolic link";
  case TLinkType::ltShortCut: return "shortcut";
  case TLinkType::ltAuto: return "auto";
  case TLinkType::ltNone: return "none";
  }
  return "unknown";
}

// Returns an empty string for data that is too short, has no name or belongs to a tag whose layout
// is not known here. Resolve passes that on without an error.
std::string ReparseDataTarget(const uint8_t* pData, size_t pSize) {
  // tag (4), data length (2), reserved (2), substitute offset (2), substitute length (2), ...
  if (!pData || pSize < 12) return {};
  uint32_t tag = ReadLE32(pData);
  // This length counts bytes, not characters, and is at most 65535, so the sums below cannot
  // overflow.
  size_t length = ReadLE16(pData + 10);
  if (pSize < length + 2 || length == 0) return {};
  // The name follows an 8-byte header and four 2-byte offsets and lengths, hence 16. Symbolic
  // links have a 4-byte flags field before it, hence 20.
  size_t start;
  if (tag == IO_REPARSE_TAG_SYMLINK) start = 20;
  else if (tag == IO_REPARSE_TAG_DEDUP || !IsMicrosoftReparseTag(tag)) return {};
  else start = 16;
  if (start + length > pSize) return {};
  std::u16string name(length / 2, u'\0');
  for (size_t i = 0; i < name.size(); ++i) name[i] = static_cast<char16_t>(ReadLE16(pData + start + 2 * i));
  return RemovePrefixes(Utf16ToUtf8(name));
}

uint32_t TFile::GetReparseTag(std::string_view pPath) {
  TNativePath path(pPath);
  struct statx st {};
  if (!StatxOf(path, false, STATX_TYPE, st)) return 0;
  // Asked once per scanned folder: a buffer on the stack, not a zeroed one on the heap.
  uint8_t data[ReparseBufferSize];
  // The stored tag has to be asked for first: an entry with NTFS reparse data may also look like a
  // symbolic link, and the later tests would hide its real tag.
  if (GetExtendedAttribute(path, NtfsReparseDataAttribute, data, sizeof data) >= 4) return ReadLE32(data);
  if (S_ISLNK(st.stx_mode)) return IO_REPARSE_TAG_SYMLINK;
  if (S_ISDIR(st.stx_mode) && (st.stx_attributes_mask & st.stx_attributes & STATX_ATTR_MOUNT_ROOT))
    return IO_REPARSE_TAG_MOUNT_POINT;
  return 0;
}

uint32_t TFile::GetReparseTagFromFindData(std::string_view pPath) {
  TFindData data;
  // The search looks for an entry by name, so a trailing delimiter has to go, except for a root,
  // which would be left without a path.
  std::string path = ExcludeTrailingDelimiterKeepRoot(pPath);
  if (!FindFirstFile(path, data)) return 0;
  // Reserved0 holds a tag only while the ReparsePoint attribute is set.
  return (data.FileAttributes & faAttr::ReparsePoint) ? data.Reserved0 : 0;
}

Ref<ISimpleDictionary<std::string, TLinkResolutionResult>> TFile::GetLinkResolutionCache() {
  return Ref<ISimpleDictionary<std::string, TLinkResolutionResult>>(LinkCache());
}

// Does not throw for a failed resolution: the result is then empty and the reason is in the last
// OS error, which is set on success as well. With pUseCache false the cache is neither read nor
// filled.
std::string TFile::ResolveLinkTarget(std::string_view pPath, bool /*pResolveShortcuts*/, bool pUseCache) {
  // Shortcuts are symbolic links here, so they resolve like every other link.
  std::string key(pPath);
  auto& cache = LinkCache();
  TLinkResolutionResult cached;
  if (pUseCache && cache->TryGetValue(key, cached)) {
    // A cached answer must set the error just as a fresh one does, since callers such as
    // GetLinkTarget read it afterwards.
    SetLastOSError(cached.ErrorCode);
    return cached.Destination;
  }
  std::string result;
  uint32_t error = 0;
  Resolve(pPath, result, error);
  if (pUseCache) {
    // Failures are stored along with their code, so they too are repeated from the cache until it
    // is cleared or the entry replaced. The key is the path text as given; another spelling gets
    // its own entry.
    if (cache->GetCount() >= LinkCacheLimit) cache->Clear();
    cache->AddOrSetValue(key, TLinkResolutionResult{result, error});
  }
  // Comes last, so that the cache calls cannot disturb the error the caller is about to read.
  SetLastOSError(error);
  return result;
}

std::string TFile::GetLinkTarget(std::string_view pPath, bool pResolveShortcuts) {
  std::string first = ResolveLinkTarget(pPath, pResolveShortcuts, false);
  // Has to be saved now, because each further ResolveLinkTarget call overwrites it.
  uint32_t error = GetLastOSError();
  // Only these three errors lead to the second attempt through the cache; with any other outcome,
  // success included, the first answer stands.
  if (error != 1722 && error != 1707 && error != 1168) return first;
  std::string cached = ResolveLinkTarget(pPath, pResolveShortcuts, true);
  // A remembered target is followed one step further, uncached. The comparison stops a path that
  // resolves to itself from being asked again.
  if (!cached.empty() && cached != pPath) {
    std::string target = ResolveLinkTarget(cached, pResolveShortcuts, false);
    // If the detour fails too, the caller sees the error of the first attempt, not that of the
    // detour.
    if (target.empty()) SetLastOSError(error);
    return target;
  }
  SetLastOSError(error);
  return {};
}

std::string TFile::GetDfsTarget(std::string_view /*pPath*/) {
  // No lookup takes place: the answer is empty with error 50 for every path.
  SetLastOSError(50);
  return {};
}

void TFile::CreateHardLink(std::string_view pLinkPath, std::string_view pExistingFile) {
  TNativePath link(pLinkPath);
  TNativePath existing(pExistingFile);
  uint32_t error = !existing.IsValid() ? existing.Error() : link.Error();
  // With flags of 0, linkat does not follow a symbolic link given as the existing file; the new
  // name then refers to the link itself.
  if (error == 0 && linkat(existing.Dir(), existing.Name(), link.Dir(), link.Name(), 0) != 0) {
    // Saved at once, since the StatxOf call below may change errno.
    int e = errno;
    struct statx st {};
    // ENOENT can come from either path. If the existing file is really gone, its path translates
    // the error, otherwise the link's does.
    error = (e == ENOENT && !StatxOf(existing, false, STATX_TYPE, st)) ? existing.ErrorOf(e) : link.ErrorOf(e);
  }
  if (error == 0) return;
  // Folders cannot be hard linked; the general codes 2 and 5 are replaced by 336 when the source
  // turns out to be one.
  if ((error == 2 || error == 5) && FolderExists(pExistingFile)) error = 336;
  else if (error == 1) error = 316;
  throw EOSError::CreateWithPath(error, pLinkPath);
}

void TFile::CreateSymbolicLink(std::string_view pLinkPath, std::string_view pTarget, bool /*pIsFolder*/) {
  TNativePath link(pLinkPath);
  if (!link.IsValid()) throw EOSError::CreateWithPath(link.Error(), pLinkPath);
  // The target is stored as written and need not exist; a relative one counts from the link's
  // folder. The copy supplies the terminating zero that a string_view does not promise. An
  // existing entry at the link path makes the call fail.
  if (symlinkat(std::string(pTarget).c_str(), link.Dir(), link.Name()) != 0)
    throw EOSError::CreateWithPath(link.ErrorOf(errno), pLinkPath);
}

void TFile::CreateShortcut(std::string_view pShortcutPath, std::string_view pTarget, std::string_view pArguments,
                           int /*pShowCommand*/, std::string_view /*pDescription*/, std::string_view /*pIconFile*/) {
  constexpr std::string_view failed = "Creation of shell short cut was not successful.";
  // The limit is in UTF-16 units, not bytes: 260 pass, 261 fail, and a character outside the basic
  // plane counts as two.
  if (Utf16Length(pShortcutPath) > 260)
    throw EOSError::CreateWithMessageCodeAndPath(failed, 111, pShortcutPath);
  if (Utf16Length(pTarget) > 260) throw EOSError::CreateWithMessageCodeAndPath(failed, 111, pTarget);
  // A symbolic link has no room for arguments, so they are refused rather than dropped.
  if (!pArguments.empty()) throw EOSError::CreateWithMessageCodeAndPath(failed, 50, pShortcutPath);
  std::string name = GetShortcutFileName(pShortcutPath);
  std::string folder = PathExtractDir(name);
  if (!folder.empty()) CreateFolderPath(folder);
  // This kind becomes a real copy of the target, which is why CreateLink dates it like an ordinary
  // file.
  if (TextEndsWith(name, ".pif")) {
    TKivFile::CopyFile(std::string(pTarget), name);
    return;
  }
  // Saved under a temporary name and renamed, so an older shortcut of that name is replaced whole.
  std::string temporary = name + ".~" + std::to_string(getpid());
  // symlinkat cannot replace an existing entry but renameat can, hence the detour. In process
  // 1234, "a.lnk" is first made as "a.lnk.~1234".
  CreateSymbolicLink(temporary, pTarget, false);
  TNativePath from(temporary);
  TNativePath to(name);
  if (renameat(from.Dir(), from.Name(), to.Dir(), to.Name()) != 0) {
    // Read before unlinkat, which may overwrite errno.
    uint32_t error = to.ErrorOf(errno);
    unlinkat(from.Dir(), from.Name(), 0);
    throw EOSError::CreateWithMessageCodeAndPath(failed, error, name);
  }
}

// pLinkType is also an output: ltAuto is replaced by the kind that was made. madeAt follows the
// real path, which for a shortcut can differ from pLinkPath by its extension.
void TFile::CreateLink(std::string_view pLinkPath, std::string_view pTarget, TLinkType& pLinkType, bool pCopyDates) {
  std::string madeAt(pLinkPath);
  switch (pLinkType) {
  case TLinkType::ltHardLink: CreateHardLink(pLinkPath, pTarget); break;
  case TLinkType::ltSymbolicLink: CreateSymbolicLink(pLinkPath, pTarget, false); break;
  case TLinkType::ltShortCut:
    madeAt = GetShortcutFileName(pLinkPath);
    CreateShortcut(madeAt, pTarget);
    break;
  case TLinkType::ltAuto:
    // Tries the hard link, then the symbolic link, then the shortcut. The first two failures are
    // swallowed, while one from the shortcut reaches the caller with pLinkType still ltAuto.
    try {
      CreateHardLink(pLinkPath, pTarget);
      pLinkType = TLinkType::ltHardLink;
      break;
    } catch (const EOSError&) {
    }
    try {
      CreateSymbolicLink(pLinkPath, pTarget, false);
      pLinkType = TLinkType::ltSymbolicLink;
      break;
    } catch (const EOSError&) {
    }
    madeAt = GetShortcutFileName(pLinkPath);
    CreateShortcut(madeAt, pTarget);
    pLinkType = TLinkType::ltShortCut;
    break;
  // ltNone ends here too, as it names nothing to create.
  default: throw EUnknownEnumException::Create(pLinkType);
  }
  // A hard link shares the dates of its target already. Shortcuts other than .pif are symbolic
  // links, so they are dated themselves, not through to the target.
  if (pCopyDates && pLinkType != TLinkType::ltHardLink)
    CopyDatesToLink(pTarget, madeAt, pLinkType == TLinkType::ltSymbolicLink || !TextEndsWith(madeAt, ".pif"));
}

std::string TFile::GetShortcutFileName(std::string_view pPath) {
  // Names that already have a shortcut extension come back unchanged, so CreateShortcut can apply
  // this again to a name CreateLink has already completed.
  if (TextEndsWith(pPath, ".pif") || TextEndsWith(pPath, ".lnk") || TextEndsWith(pPath, ".url"))
    return std::string(pPath);
  return TPath::EnsureFileExtension(pPath, TextEndsWith(pPath, ".com") ? ".pif" : ".lnk");
}

// Has no effect: a shortcut made here is a link or a plain copy, with no place for such a setting.
void TFile::SetShortcutRunAsAdministrator(std::string_view /*pShortcutPath*/) {}

} // namespace kiv
