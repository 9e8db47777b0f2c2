/*
 * Lists folders through directory descriptors and statx, maps WebDAV paths onto their mounts, and
 * lists the mounted volumes. A listing opens on the first Next, which reads one entry and drops
 * the cached answers of the one before; sizes, streams, link targets and tags are worked out when
 * asked for. A child is made from the current entry while its parent's listing is still open, and
 * shares with it the visited link targets, the hard-link parts and the root path. When the entries
 * run out, Next resets the enumerator, so a further call starts again.
 */
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "scan/enumerators/Kiv.Enumerators.HardLinks.h"

#include "shell/namespace/Corvanel.h"
#include "lib/core/Kiv.Debug.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "lib/settings/Kiv.GlobalOptions.Common.h"
#include "lib/io/Kiv.IO.Drive.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/io/Kiv.IO.Native.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/settings/Kiv.Security.Privileges.h"
#include "lib/io/Kiv.Security.User.h"
#include "shell/namespace/Kiv.Shell.Errors.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "lib/core/Kiv.StringUtils.Matching.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <string_view>
#include <unordered_map>
#include <unordered_set>

namespace kiv {

namespace {

using F = THierarchicalEnumeratorFlag;
using V = TViewType;

TMetaData VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// Not read from the disk by the stat call: it is added to an entry's attributes once extra links
// or named streams are known.
constexpr uint32_t StreamsOrLinksBit = 0x8000;
constexpr uint32_t RecallOnDataAccessBit = 0x400000;
constexpr uint32_t OfflineBit = 0x1000;

bool IsDotEntry(const char* pName) {
  return pName[0] == '.' && (pName[1] == 0 || (pName[1] == '.' && pName[2] == 0));
}

// A file system may leave a time out; the mask tells, and the unset date stands for it instead of
// a date made from zeros.
TKivFileTime TimeOf(const struct statx& pStat, unsigned pField, const statx_timestamp& pStamp) {
  return (pStat.stx_mask & pField) ? TKivFileTime(FileTimeOf(pStamp)) : TKivFileTime();
}

std::string OwnerText(uint32_t pUid) { return TSID2Username::GetLogonNameForUid(pUid).ToString(); }

// A "file:" URL of a path on this machine; the Windows forms keep "\\" as their delimiter.
std::string LocalPathOfFileUrl(std::string_view pUrl) {
  std::string rest(pUrl.substr(5));
  size_t slashes = rest.find_first_not_of('/');
  if (slashes == std::string::npos) return "/";
  // The length is checked before the character after the letter is read, as the text may end
  // there.
  bool drive = slashes + 1 < rest.size() && rest[slashes + 1] == ':' &&
               std::isalpha(static_cast<unsigned char>(rest[slashes]));
  std::string path;
  if (drive) path = rest.substr(slashes);
  else if (slashes == 2) path = "//" + rest.substr(2);
  // "file:///home/a" and "file:/home/a" name native paths.
  else return slashes == 0 ? rest : rest.substr(slashes - 1);
  for (char& c : path)
    if (c == '/') c = '\\';
  return path;
}

} // namespace

// ---- TBaseFileSystemEnumerator ---------------------------------------------------------------

struct TBaseFileSystemEnumerator::TVisitedFolders {
  // Multiplying the device by a large odd constant keeps pairs such as (1, 2) and (2, 1) apart,
  // which a bare exclusive-or would map to the same value.
  struct THash {
    size_t operator()(const std::pair<uint64_t, uint64_t>& p) const noexcept {
      return std::hash<uint64_t>()(p.first * 0x9E3779B97F4A7C15ull ^ p.second);
    }
  };
  std::mutex Lock;
  std::unordered_set<std::pair<uint64_t, uint64_t>, THash> Folders;

  // True for the first caller with this pair, false for later ones. Test and insertion happen
  // under one lock, so two threads cannot both be first.
  bool Insert(uint64_t pDevice, uint64_t pInode) {
    std::lock_guard guard(Lock);
    return Folders.emplace(pDevice, pInode).second;
  }

  // How many links of a file have taken their part so far; gone once all have.
  std::unordered_map<std::pair<uint64_t, uint64_t>, int32_t, THash> LinkParts;

  // The first links take one byte of the remainder each, so that the parts add up to the whole.
  int64_t TakeLinkPart(uint64_t pDevice, uint64_t pInode, int32_t pLinks, int64_t pWhole) {
    // Ten bytes over three links give 10 / 3 = 3 with remainder 1, so the calls return 4, 3 and 3.
    // pLinks must be above zero. The entry goes with the last link, which keeps the map down to
    // files whose links are still being met; a further call would begin a new round.
    std::lock_guard guard(Lock);
    auto key = std::make_pair(pDevice, pInode);
    int32_t taken = LinkParts[key]++;
    if (taken + 1 >= pLinks) LinkParts.erase(key);
    return pWhole / pLinks + (taken % pLinks < pWhole % pLinks ? 1 : 0);
  }
};

TBaseFileSystemEnumerator::TBaseFileSystemEnumerator(std::string pPath, const THierarchicalEnumeratorOptions& pOptions)
    : TBaseVisualHierarchicalEnumerator(pOptions), fPath(std::move(pPath)) {
  if (fPath.empty()) throw EInvalidArgumentValue("pPath", fPath, "no qualified path identifier");
  // Asked for once by the enumerator that starts a scan; children are given a root enumerator in
  // their options and skip it.
  if (GetFlags().Contains(F::heoUseBackupPrivilege) && !pOptions.RootEnumerator) TPrivilege::GetBackupPrivilege();
}

TBaseFileSystemEnumerator::TBaseFileSystemEnumerator(std::string pPath)
    : TBaseFileSystemEnumerator(std::move(pPath), THierarchicalEnumeratorOptions::Empty()) {}

// pLocalPath is filled even when the answer is false. The file: form is turned into a local path
// first, so the tests below see one kind of text.
bool TBaseFileSystemEnumerator::AcceptsPath(std::string_view pPath, std::string& pLocalPath) {
  pLocalPath = TextStartsWith(pPath, "file:") ? LocalPathOfFileUrl(pPath) : std::string(pPath);
  if (TPath::IsShadowCopy(pLocalPath) || TPath::IsVolumeGUID(pLocalPath)) return true;
  // Every character but NUL may stand in a native name.
  bool isPath = IsNativeAbsolutePath(pLocalPath) || TPath::IsPath(IncludeTrailingDelimiter(pLocalPath));
  if (!isPath) return false;
  // A path without a trailing delimiter is refused when it names an existing file. One that names
  // nothing is accepted, and its listing then simply has no entries.
  return TPath::EndsWithPathDelimiter(pLocalPath) || !TFile::Exists(pLocalPath, 20000);
}

bool TBaseFileSystemEnumerator::ShouldDescend() {
  // Ordinary folders pass without being recorded as visited; the visited set holds targets reached
  // through links and mount points.
  if (!GetAttributes().Contains(TAttributes::ReparsePoint)) return true;
  // Asked when the entry is read and again for its listing: the target is marked visited once.
  if (!fDescend) fDescend = DecideLink() && MarkVisited();
  return *fDescend;
}

void TBaseFileSystemEnumerator::ListUnfollowedLinkAsEntry() {
  // Applies to symbolic links that point to folders. The clone used by AllSiblingsAreLinks leaves
  // here at once, as does an entry whose type is unknown.
  if (fLinksAsListed || !(fStat.stx_mask & STATX_TYPE) || !S_ISLNK(fStat.stx_mode) || !IsFolder()) return;
  if (ShouldDescend()) return;
  // Without the folder attribute the link is listed like a file and no child is made for it.
  SetAttributes(TAttributes(GetAttributes().Value & ~static_cast<uint32_t>(faAttr::Directory)));
  // Made with the delimiter of a folder.
  fFullPath.clear();
}

int32_t TBaseFileSystemEnumerator::EntryLinkCount() const noexcept {
  // A folder's link count counts its sub-folders, not links to it.
  if (!(fStat.stx_mask & STATX_NLINK) || ((fStat.stx_mask & STATX_TYPE) && S_ISDIR(fStat.stx_mode))) return 1;
  return static_cast<int32_t>(fStat.stx_nlink);
}

namespace {
int64_t FolderBlocksOf(const struct statx& pStat) noexcept {
  if (!(pStat.stx_mask & STATX_TYPE) || !S_ISDIR(pStat.stx_mode) || !(pStat.stx_mask & STATX_BLOCKS)) return 0;
  // statx counts blocks in units of 512 bytes whatever the file system's own block size: 8 blocks
  // are 4096 bytes.
  return static_cast<int64_t>(pStat.stx_blocks) * 512;
}
} // namespace

int64_t TBaseFileSystemEnumerator::GetEntryFolderAllocated() const noexcept { return FolderBlocksOf(fStat); }

// False when the path is empty or cannot be read, with pAllocated untouched. True with 0 for
// something that is not a folder.
bool TBaseFileSystemEnumerator::FolderAllocatedOf(const std::string& pPath, bool pFollowLink, int64_t& pAllocated) {
  // A trailing delimiter would lead through a link.
  std::string path = pPath;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  struct statx st {};
  const int flags = AT_NO_AUTOMOUNT | (pFollowLink ? 0 : AT_SYMLINK_NOFOLLOW);
  if (path.empty() || statx(AT_FDCWD, path.c_str(), flags, STATX_TYPE | STATX_BLOCKS, &st) != 0) return false;
  pAllocated = FolderBlocksOf(st);
  return true;
}

// The answer is kept as -1 for not asked, 0 or 1, because size and allocated size both need it and
// the shared count should meet an entry once. The first caller's pAllocated is what the count
// receives, so GetSize has to pass the real allocated size too.
bool TBaseFileSystemEnumerator::CountsItsBytes(int64_t pAllocated) {
  if (fCountsItsBytes < 0) {
    THardLinkCounts* links = HardLinks();
    int32_t count = links && (fStat.stx_mask & STATX_INO) ? EntryLinkCount() : 1;
    // A single link is settled before the count is touched; this also covers the case where there
    // is no count and the pointer is null.
    fCountsItsBytes = count <= 1 ||
                      links->Counts(makedev(fStat.stx_dev_major, fStat.stx_dev_minor), fStat.stx_ino, GetFullPath(),
                                    static_cast<int64_t>(fStat.stx_size), pAllocated, count, fListingPlace);
  }
  return fCountsItsBytes != 0;
}

// Reads the link's target first; only a readable target is judged by its location. An empty target
// is decided by the error that came with it: treated as a plain folder, refused, or left to the
// settings.
bool TBaseFileSystemEnumerator::DecideLink() {
  std::string fullPath = GetFullPath();
  bool useBackup = GetFlags().Contains(F::heoUseBackupPrivilege);
  std::string target = TFile::GetLinkTarget(fullPath, false);
  // Taken straight after the call it belongs to, before another system call can replace it.
  uint32_t error = GetLastOSError();
  // One more try with the backup privilege, unless the options had already asked for it.
  if (target.empty() && TSystem::IsAccessDeniedError(error) && !useBackup && TPrivilege::GetBackupPrivilege()) {
    TPrivilege::ApplyToCurrentThread();
    target = TFile::GetLinkTarget(fullPath, false);
    error = GetLastOSError();
  }
  // A cloud placeholder that does not reveal a target is no link to another place; clearing the
  // error sends it to the plain-folder case below.
  if (target.empty() && (TSystem::IsAccessDeniedError(error) || error == 144) && IsCloudReparseTag(GetReparsePointTag()))
    error = 0;

  if (target.empty()) {
    // Removing the reparse attribute makes the entry an ordinary folder, also for later calls of
    // ShouldDescend and for the child, which then does not see its parent as a link.
    auto resolved = [this] {
      TAttributes attributes = GetAttributes();
      attributes.Exclude(TAttributes::ReparsePoint);
      SetAttributes(attributes);
      return true;
    };
    if (error == 0) return resolved();
    if (error == ContainerLinkError) return false;
    if (error == 1722 || error == 1707) {
      // Remembered for the whole listing: the drive type depends on the folder and not on the
      // entry.
      if (!fIsLocalDrive) fIsLocalDrive = TDrive::GetDriveType(fPath) != TDriveType::dtRemote;
      if (*fIsLocalDrive) return resolved();
    }
    if (TSystem::IsAccessDeniedError(error)) return false;
    if (TDebug::IsActive())
      TDebug::Log("Link destination for " + fullPath + " could not be resolved with ErrorCode " + std::to_string(error) +
                  ". Basing decision on settings (" + (GetFlags().Contains(F::heoFollowLinks) ? "True" : "False") +
                  ") and parent (" + (ParentWasSymLink() ? "True" : "False") + ")");
    return LinkPermission();
  }

  if (!LinkPermission()) return false;
  // A mount point names its source, which is no path below the folder.
  if (!TPath::IsRooted(target) && GetReparsePointTag() != IO_REPARSE_TAG_MOUNT_POINT)
    target = IncludeTrailingPathDelimiter(fPath) + target;
  return FollowLink(fullPath, target, GetRootFolderPath());
}

// The cheap tests come first: a flag, then the cached state of the parent, and last the siblings,
// for which the folder has to be read a second time. The two "Dont" flags each switch off one of
// the exceptions and do not forbid what heoFollowLinks allows.
bool TBaseFileSystemEnumerator::LinkPermission() {
  THierarchicalEnumeratorFlags flags = GetFlags();
  if (flags.Contains(F::heoFollowLinks)) return true;
  if (!flags.Contains(F::heoDontFollowLinksIfParentIsLink) && ParentWasSymLink()) return true;
  // The sibling rule holds for the top folder of a scan, recognised by the root enumerator or by
  // its path. Deeper folders do not get it.
  bool listsScanRoot = IsRootEnumerator() || GetRootEnumerator() == static_cast<IHierarchicalEnumerator*>(this) ||
                       TPath::Equals(fPath, GetRootFolderPath());
  if (!flags.Contains(F::heoDontFollowLinksIfAllSiblingsAreLinks) && listsScanRoot) return AllSiblingsAreLinks();
  return false;
}

// Looks for one real sub-folder, which makes the answer false. Files are ignored: two links to
// folders beside a text file still count as all links. The result is cached, so the second listing
// runs once per enumerator.
bool TBaseFileSystemEnumerator::AllSiblingsAreLinks() {
  if (!fAllSiblingsAreLinks) {
    bool all = true;
    Ref<TBaseFileSystemEnumerator> clone = Clone();
    // Its links stay folders: deciding them would ask this again, endlessly.
    clone->fLinksAsListed = true;
    while (all && clone->Next())
      if (clone->IsFolder() && !clone->GetAttributes().Contains(TAttributes::ReparsePoint)) all = false;
    // Closes the clone's listing at once when the loop stopped early.
    clone->Reset(KeepCurrentFlags);
    fAllSiblingsAreLinks = all;
  }
  return *fAllSiblingsAreLinks;
}

// Records the target rather than the link, since the identity is read through the link. Two links
// to one folder therefore give the same pair, and the second is not entered.
bool TBaseFileSystemEnumerator::MarkVisited() {
  uint64_t device = 0, inode = 0;
  // What cannot be identified cannot be opened either; the child reports that itself.
  if (!GetEntryIdentity(device, inode)) return true;
  if (!fVisited) fVisited = std::make_shared<TVisitedFolders>();
  // Other enumerators of the scan hold the same set, so a target met in another branch counts here
  // too.
  return fVisited->Insert(device, inode);
}

bool TBaseFileSystemEnumerator::FollowLink(std::string_view pLinkSourcePath, std::string_view pLinkDestinationPath,
                                           std::string_view pRootPath) {
  if (pLinkDestinationPath.empty()) return false;
  // A target related to the scan root could be listed a second time or lead back into the path
  // being walked.
  if (TPath::ArePathsRelated(pLinkDestinationPath, pRootPath)) return false;
  std::string parent = TPath::GetParentFolder(ExcludeTrailingDelimiterKeepRoot(pLinkSourcePath));
  if (parent.empty()) return true;
  // The same test against the target of the containing folder, in case that folder is itself a
  // link: a link below it that leads back to where it points is not followed.
  std::string parentTarget = TFile::GetLinkTarget(parent, false);
  if (!parentTarget.empty()) return !TPath::ArePathsRelated(pLinkDestinationPath, parentTarget);
  return true;
}

std::string TBaseFileSystemEnumerator::GetSearchPath() { return fPath; }

bool TBaseFileSystemEnumerator::ReadStreamsAndLinks() {
  // A negative link count means not read yet. Both values come from one call and are cached
  // together until the next entry.
  if (fNumberOfHardLinks < 0) {
    int64_t sizes = 0;
    bool hasStreams = false;
    fNumberOfHardLinks = static_cast<int32_t>(TFile::GetLinkCountAndStreams(GetFullPath(), sizes, hasStreams));
    fADSSize = sizes;
  }
  return fADSSize > 0 || fNumberOfHardLinks > 1;
}

// Returns a descriptor the caller must close, or -1 with pError set. pError is left alone on
// success.
int TBaseFileSystemEnumerator::OpenFolder(std::string_view pPath, bool pKeepLastAccessDate, bool pAllowNonFolder,
                                          uint32_t& pError) {
  TNativePath path(pPath);
  if (!path.IsValid()) {
    pError = path.Error();
    return -1;
  }
  // O_PATH gives a handle without read access, which also works for things that are not folders
  // but cannot be used to list one.
  int flags = O_CLOEXEC | (pAllowNonFolder ? O_PATH : (O_RDONLY | O_DIRECTORY));
  if (pKeepLastAccessDate && !pAllowNonFolder) {
    // Linux grants O_NOATIME to the owner and to privileged processes only, so a refusal is no
    // reason to fail: the plain open below follows.
    int fd = openat(path.Dir(), path.Name(), flags | O_NOATIME);
    if (fd >= 0) return fd;
  }
  int fd = openat(path.Dir(), path.Name(), flags);
  if (fd < 0) pError = path.ErrorOf(errno);
  return fd;
}

namespace {
// From this path length on a child folder is always opened below its parent's descriptor (its
// full path may be too long to open in one call).
constexpr size_t LongPathForRelativeOpen = 1024;
// Within a quarter of the process's descriptor limit, at most 1024.
int32_t MaxBoundedParentHandles() {
  // Worked out once. A soft limit of 1024 gives 256 handles, one of 8192 is capped at 1024. An
  // unlimited value is replaced before the division.
  static const int32_t limit = [] {
    struct rlimit files {};
    rlim_t soft = getrlimit(RLIMIT_NOFILE, &files) == 0 ? files.rlim_cur : 1024;
    if (soft == RLIM_INFINITY) soft = 1 << 20;
    return static_cast<int32_t>(std::clamp<rlim_t>(soft / 4, 64, 1024));
  }();
  return limit;
}
// Counts, across the threads of the process, the early opened folders whose paths are short enough
// to be reopened by name.
std::atomic<int32_t> gBoundedParentHandles{0};
} // namespace

void TBaseFileSystemEnumerator::TFolderBelowParent::Open(int pParent, const char* pName, size_t pPathLength,
                                                         bool pKeepLastAccessDate, bool pFollowLink) noexcept {
  // Opening early is an optional gain: whatever fails here leaves the object empty, and
  // OpenListing then opens the folder by its path. Releasing first keeps a second call from
  // leaking the descriptor it replaces.
  Release();
  if (pParent < 0) return;
  bool bounded = pPathLength < LongPathForRelativeOpen;
  // The slot is taken first and given back if the old count had reached the limit, so threads
  // racing for the last slot cannot both keep it. Long paths take no slot, as they depend on the
  // parent's descriptor.
  if (bounded && gBoundedParentHandles.fetch_add(1, std::memory_order_relaxed) >= MaxBoundedParentHandles()) {
    gBoundedParentHandles.fetch_sub(1, std::memory_order_relaxed);
    return;
  }
  // Set once the slot is held; Release uses it to give back exactly what was taken.
  fBounded = bounded;
  // Opened now, in one call, rather than through a copy of the parent's descriptor that would
  // take two more (the copy and its close).
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (pFollowLink ? 0 : O_NOFOLLOW);
  if (pKeepLastAccessDate) fFd = openat(pParent, pName, flags | O_NOATIME);
  if (fFd < 0) fFd = openat(pParent, pName, flags);
  if (fFd < 0) Release();
}

int TBaseFileSystemEnumerator::TFolderBelowParent::Take() noexcept {
  // The descriptor now belongs to the caller. With fFd already -1, Release closes nothing and just
  // returns the slot; a second Take yields -1.
  int fd = std::exchange(fFd, -1);
  Release();
  return fd;
}

void TBaseFileSystemEnumerator::TFolderBelowParent::Release() noexcept {
  if (fFd >= 0) close(fFd);
  fFd = -1;
  if (std::exchange(fBounded, false)) gBoundedParentHandles.fetch_sub(1, std::memory_order_relaxed);
}

// Describes the entry itself, not what a link points to. pErrno is set on failure only.
bool TBaseFileSystemEnumerator::StatEntry(int pFolder, const char* pName, struct statx& pStat, uint32_t& pAttributes,
                                          int& pErrno) {
  constexpr int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | AT_STATX_SYNC_AS_STAT;
  if (statx(pFolder, pName, flags, EntryMask, &pStat) != 0) {
    pErrno = errno;
    return false;
  }
  bool linkToFolder = false;
  if (S_ISLNK(pStat.stx_mode)) {
    struct statx target {};
    // Asked through the link, solely to learn whether it leads to a folder. A dangling link fails
    // here and is listed as a file.
    linkToFolder = statx(pFolder, pName, AT_NO_AUTOMOUNT, STATX_TYPE, &target) == 0 && S_ISDIR(target.stx_mode);
  }
  pAttributes = AttributesFromStatx(pStat, pName, linkToFolder);
  return true;
}

// Tries the open with rising rights: as things are, with the backup privilege, then as another
// user. Only a denied access is worth a retry; a missing folder returns at once. When nothing
// helps, pError keeps the error of the last open.
int TBaseFileSystemEnumerator::OpenWithRetries(const std::function<int(uint32_t& pError)>& pOpen, uint32_t& pError) {
  THierarchicalEnumeratorFlags flags = GetFlags();
  TPrivilege::ApplyToCurrentThread();
  if (flags.Contains(F::heoForceUserImpersonation))
    if (uint32_t result = LogOnForPath(); result != 0) throw EOSError::CreateWithPath(result, fPath);
  int fd = pOpen(pError);
  if (fd >= 0 || !TSystem::IsAccessDeniedError(pError)) return fd;
  // Steps the options have already applied are left out, since repeating them would bring the same
  // refusal.
  if (!flags.Contains(F::heoUseBackupPrivilege) && TPrivilege::GetBackupPrivilege()) fd = pOpen(pError);
  if (fd < 0 && !flags.Contains(F::heoForceUserImpersonation) && LogOnForPath() == 0) fd = pOpen(pError);
  return fd;
}

uint32_t TBaseFileSystemEnumerator::LogOnForPath() { return TUser::LogOn(GetFlags().Contains(F::heoUseBackupPrivilege), fPath); }

bool TBaseFileSystemEnumerator::KeepLastAccessDate() const {
  if (GetFlags().Contains(F::heoKeepLastAccessDate)) return true;
  // The enumerator's own flag decides first, then the program-wide option, which is read once and
  // kept as 0 or 1. Without an options object it counts as off.
  if (fAccessDateOption < 0) {
    Ref<TKIVCommonGlobalOptions> options = TKIVCommonGlobalOptions::Instance();
    fAccessDateOption = options && THierarchicalEnumeratorFlags::FromMask(options->GetHierarchicalEnumeratorOptions())
                                       .Contains(F::heoKeepLastAccessDate);
  }
  return fAccessDateOption > 0;
}

int64_t TBaseFileSystemEnumerator::GetClusterSize() {
  if (fClusterSize == 0) {
    // Set before the query, so a volume that throws or reports 0 keeps this value and is not asked
    // again.
    fClusterSize = 4096;
    try {
      if (uint32_t size = TVolumeInformationCache::GetDriveInformation(fPath)->GetClusterSize(); size != 0)
        fClusterSize = size;
    } catch (const Exception&) {
      // The default stands for a volume that does not tell.
    }
  }
  return fClusterSize;
}

uint32_t TBaseFileSystemEnumerator::GetReparsePointTag() {
  // The all-ones value marks a tag not read yet, which saves a call per question about the same
  // entry.
  if (fReparsePointTag == 0xFFFFFFFFu) fReparsePointTag = TFile::GetReparseTag(GetFullPath());
  return fReparsePointTag;
}

// Concerns the folder being listed, which is the parent of its entries. A child is told by its
// maker, so the attributes are read here just for a starting enumerator; an unreadable folder
// counts as no link.
bool TBaseFileSystemEnumerator::ParentWasSymLink() {
  if (!fParentWasSymLink) {
    uint32_t attributes = TFile::GetAttributes(fPath);
    fParentWasSymLink = attributes != TFile::InvalidAttributes && (attributes & faAttr::ReparsePoint) != 0;
  }
  return *fParentWasSymLink;
}

const std::string& TBaseFileSystemEnumerator::GetRootFolderPath() {
  if (!fRootFolderPath) {
    IHierarchicalEnumerator* root = GetRootEnumerator();
    // The root answers for itself with its own path; others ask it once, or are given the result
    // by ShareScanWith.
    fRootFolderPath = IsRootEnumerator() || root == static_cast<IHierarchicalEnumerator*>(this)
                          ? fPath
                          : root->GetFormattedString(VT(V::vt_PathWithoutName));
  }
  return *fRootFolderPath;
}

bool TBaseFileSystemEnumerator::GetEntryIdentity(uint64_t& pDevice, uint64_t& pInode) {
  TNativePath path(GetFullPath());
  return path.IsValid() && IdentityAt(path.Dir(), path.Name(), AT_NO_AUTOMOUNT, pDevice, pInode);
}

bool TBaseFileSystemEnumerator::GetEntryOwner(uint32_t& pUid) {
  if (!(fStat.stx_mask & STATX_UID)) return false;
  pUid = fStat.stx_uid;
  return true;
}

int64_t TBaseFileSystemEnumerator::LinkPart(int64_t pWhole, int32_t pLinks) {
  // Cached because asking for the allocated size twice must not take two parts for one link; the
  // other links would then get the wrong shares.
  if (fLinkPart < 0) {
    if (!fVisited) fVisited = std::make_shared<TVisitedFolders>();
    fLinkPart = fVisited->TakeLinkPart(makedev(fStat.stx_dev_major, fStat.stx_dev_minor), fStat.stx_ino, pLinks, pWhole);
  }
  return fLinkPart;
}

void TBaseFileSystemEnumerator::ShareScanWith(TBaseFileSystemEnumerator& pChild) {
  // The set is created on the first sharing, and parent and child then hold the same object. This
  // has to happen before the child is used, or the child would start a set of its own and links
  // could be entered twice.
  if (!fVisited) fVisited = std::make_shared<TVisitedFolders>();
  pChild.fVisited = fVisited;
  pChild.fRootFolderPath = GetRootFolderPath();
}

bool TBaseFileSystemEnumerator::MayHaveNamedStreams() const noexcept {
  // User attributes are kept for files and folders only.
  if (!(fStat.stx_mask & STATX_TYPE)) return true;
  return S_ISREG(fStat.stx_mode) || S_ISDIR(fStat.stx_mode);
}

// Adds to *pSizes without clearing it, so the caller must start it at zero. pSizes may be null
// when the existence of streams is all that matters.
bool TBaseFileSystemEnumerator::ReadNamedStreams(const std::string& pReachablePath, int64_t* pSizes) {
  // Paths beyond PATH_MAX are reached through their parent's descriptor.
  TNativePath native(pReachablePath);
  if (!native.IsValid()) return false;
  std::string reachable = native.Reachable();
  const char* path = reachable.c_str();
  // Most entries have no attribute at all: one call with a small buffer answers for them.
  char small[512];
  std::string large;
  const char* names = small;
  ssize_t length = llistxattr(path, small, sizeof small);
  // The list can grow between asking for its size and reading it, so ERANGE is tried again, at
  // most four times. Other errors leave length negative, and the loop below finds nothing.
  for (int attempt = 0; length < 0 && errno == ERANGE && attempt < 4; ++attempt) {
    ssize_t size = llistxattr(path, nullptr, 0);
    if (size <= 0) return false;
    large.resize(static_cast<size_t>(size));
    length = llistxattr(path, large.data(), large.size());
    names = large.data();
  }
  bool found = false;
  for (ssize_t start = 0; start < length;) {
    const char* name = names + start;
    size_t size = strnlen(name, static_cast<size_t>(length - start));
    // Names stand one after another, each ended by a zero byte that is skipped here: a name of 6
    // characters at 0 puts the next at 7. strnlen is bounded by the rest of the buffer.
    start += static_cast<ssize_t>(size) + 1;
    if (std::string_view(name, size).substr(0, StreamAttributePrefix.size()) != StreamAttributePrefix) continue;
    // With no buffer the call returns the value's length without reading it. An attribute removed
    // in the meantime is passed over.
    ssize_t data = lgetxattr(path, name, nullptr, 0);
    if (data < 0) continue;
    if (pSizes) *pSizes += data;
    found = true;
  }
  return found;
}

bool TBaseFileSystemEnumerator::ReadNamedStreamsAt(int pFolder, const char* pName, int64_t* pSizes) {
#if defined(__linux__) && (defined(__x86_64__) || defined(__aarch64__))
  // Asked relative to the folder's descriptor, the list skips the walk through /proc that the
  // descriptor's path costs (several microseconds an entry). Only the common answer, an entry without
  // named streams, is taken from it; anything else is read as before.
  constexpr long ListXattrAt = 465; // listxattrat, Linux 6.13; the same number on every architecture
  // Shared by the whole process: once the kernel or a system call filter has refused the call,
  // later entries go straight to the path form.
  static std::atomic<bool> unsupported{false};
  if (!unsupported.load(std::memory_order_relaxed)) {
    char names[512];
    long length = syscall(ListXattrAt, pFolder, pName, AT_SYMLINK_NOFOLLOW, names, sizeof names);
    if (length >= 0) {
      bool streams = false;
      for (long start = 0; start < length && !streams;) {
        const char* name = names + start;
        size_t size = strnlen(name, static_cast<size_t>(length - start));
        start += static_cast<long>(size) + 1;
        streams = std::string_view(name, size).starts_with(StreamAttributePrefix);
      }
      // The list is complete at this point, so the absence of the prefix is a full answer. An
      // error such as ERANGE for a long list falls through to the slower read.
      if (!streams) return false;
    } else if (errno == ENOSYS || errno == EPERM) {
      unsupported.store(true, std::memory_order_relaxed);
    }
  }
#endif
  return ReadNamedStreams(DescriptorPath(pFolder) + "/" + pName, pSizes);
}

bool TBaseFileSystemEnumerator::IdentityAt(int pFolder, const char* pName, int pFlags, uint64_t& pDevice,
                                           uint64_t& pInode) {
  struct statx st {};
  if (statx(pFolder, pName, pFlags, STATX_INO, &st) != 0) return false;
  // An inode number is unique within one device only, so both are needed to identify a folder.
  pDevice = makedev(st.stx_dev_major, st.stx_dev_minor);
  pInode = st.stx_ino;
  return true;
}

// Must run before another entry is read, or the new one would answer with the path, streams and
// link decision of the last. What belongs to the folder, such as its cluster size and the root
// path, stays.
void TBaseFileSystemEnumerator::ResetEntryCaches() noexcept {
  fFullPath.clear();
  fADSSize = TPlainValue::None;
  fNumberOfHardLinks = -1;
  fLinkPart = -1;
  fCountsItsBytes = -1;
  fDescend.reset();
  fReparsePointTag = 0xFFFFFFFFu;
}

std::string TBaseFileSystemEnumerator::GetOwner() {
  uint32_t uid = 0;
  return GetEntryOwner(uid) ? OwnerText(uid) : std::string();
}

int64_t TBaseFileSystemEnumerator::GetPlainValue(const TMetaData& pViewType) {
  if (pViewType == VT(V::vt_Hardlinks)) {
    // Without tracking, the count from the stat call is shown if the root keeps hard-link counts,
    // else 1.
    if (!GetFlags().Contains(F::heoTrackHardLinksAndADS)) return HardLinks() ? EntryLinkCount() : 1;
    ReadStreamsAndLinks();
    return fNumberOfHardLinks;
  }
  if (pViewType == TKivColumns::ReparsePointTag()) return GetReparsePointTag();
  return TBaseVisualHierarchicalEnumerator::GetPlainValue(pViewType);
}

std::string TBaseFileSystemEnumerator::GetFormattedString(const TMetaData& pViewType) {
  if (pViewType == TKivColumns::EmptyColumn()) return {};
  if (pViewType == VT(V::vt_OwnerSID)) {
    uint32_t uid = 0;
    return GetEntryOwner(uid) ? TSidValue::ForUser(uid).ToString() : std::string();
  }
  return TBaseVisualHierarchicalEnumerator::GetFormattedString(pViewType);
}

TMetaDataArray TBaseFileSystemEnumerator::GetSupportedMetaData() {
  TMetaDataArray columns = TBaseVisualHierarchicalEnumerator::GetSupportedMetaData();
  // A folder has no link count of its own (its links count its sub-folders), so folder nodes are
  // not given one to keep.
  if ((GetFlags().Contains(F::heoTrackHardLinksAndADS) || HardLinks()) && HasCurrentEntry() && !IsFolder())
    columns.push_back(VT(V::vt_Hardlinks));
  return columns;
}

// ---- TCustomFileSystemEnumerator -------------------------------------------------------------

TCustomFileSystemEnumerator::TCustomFileSystemEnumerator(std::string pPath,
                                                         const THierarchicalEnumeratorOptions& pOptions)
    : TBaseFileSystemEnumerator(std::move(pPath), pOptions) {}

TCustomFileSystemEnumerator::~TCustomFileSystemEnumerator() { CloseListing(); }

Ref<TCustomFileSystemEnumerator> TCustomFileSystemEnumerator::CreateForObject(
    const std::string& pPathToObject, const THierarchicalEnumeratorOptions& pOptions) {
  // The enumerator is returned already standing on its object, so the caller reads values without
  // calling Next first.
  std::string path = ExcludeTrailingDelimiterKeepRoot(pPathToObject);
  auto enumerator = Make<TCustomFileSystemEnumerator>(path, pOptions);
  enumerator->fSingleObjectOnly = true;
  enumerator->fObjectPath = path;
  if (!enumerator->Next()) throw EOSError::CreateWithPath(2, path);
  std::string folder = TPath::GetParentFolder(path);
  // Exchanged after the object was read: from here on the folder part is the parent, while the
  // full path still comes from fObjectPath. An object without a parent keeps its own path.
  if (!folder.empty()) enumerator->fPath = folder;
  return enumerator;
}

bool TCustomFileSystemEnumerator::OpenListing() {
  std::string path = GetFileSystemPath(fPath);
  // A WebDAV folder that no mount serves is a network path that cannot be reached.
  if (path.empty()) throw EOSError::CreateWithPath(53, fPath);
  bool keep = KeepLastAccessDate();
  uint32_t error = 0;
  int fd = OpenWithRetries(
      [&](uint32_t& pError) {
        // The descriptor opened by the parent can be taken once. If it was not there, or on a
        // retry with more rights, the folder is opened by its path.
        int below = fBelowParent.Take();
        return below >= 0 ? below : OpenFolder(path, keep, false, pError);
      },
      error);
  if (fd < 0) {
    // A missing folder has no entries.
    if (error == 2 || error == 3) return false;
    throw EOSError::CreateWithPath(error, fPath);
  }
  fFindHandle = fdopendir(fd);
  if (!fFindHandle) {
    // fdopendir owns the descriptor only when it succeeds, so it is closed here; errno is saved
    // first because close may change it.
    int e = errno;
    close(fd);
    throw EOSError::FromErrno(e, fPath);
  }
  return true;
}

void TCustomFileSystemEnumerator::CloseListing() noexcept {
  if (fFindHandle) closedir(fFindHandle);
  fFindHandle = nullptr;
  fObjectDone = false;
  fHasStreams = false;
}

// False for an object that does not exist, an exception for any other error. The current entry is
// written after the reads have succeeded.
bool TCustomFileSystemEnumerator::ReadObject() {
  std::string path = GetFileSystemPath(fObjectPath);
  TNativePath native(path);
  struct statx st {};
  if (!StatxOf(native, false, EntryMask, st)) {
    uint32_t error = native.ErrorOf(errno);
    if (error == 2 || error == 3) return false;
    throw EOSError::CreateWithPath(error, fObjectPath);
  }
  bool linkToFolder = false;
  if (S_ISLNK(st.stx_mode)) {
    struct statx target {};
    linkToFolder = StatxOf(native, true, STATX_TYPE, target) && S_ISDIR(target.stx_mode);
  }
  fStat = st;
  fName = TPath::ExtractFileName(fObjectPath);
  fAttributes = AttributesFromStatx(st, fName, linkToFolder);
  return true;
}

bool TCustomFileSystemEnumerator::Next() {
  ResetEntryCaches();
  fHasStreams = false;
  // The single object comes once. The following call finds fObjectDone set, answers false and
  // resets, after which the object could be read anew.
  if (fSingleObjectOnly) {
    bool found = !fObjectDone && ReadObject();
    fObjectDone = true;
    if (!found) Reset(KeepCurrentFlags);
    return found;
  }
  if (!fFindHandle && !OpenListing()) {
    Reset(KeepCurrentFlags);
    return false;
  }
  for (;;) {
    dirent* entry = readdir(fFindHandle);
    if (!entry) break;
    if (IsDotEntry(entry->d_name)) continue;
    int error = 0;
    if (!StatEntry(dirfd(fFindHandle), entry->d_name, fStat, fAttributes, error)) {
      // Gone since the folder was read.
      if (error == ENOENT) continue;
      // Listed with what the folder tells about it.
      fStat = {};
      // With the stat mask emptied, the dates are unset, the owner is unknown and the link count
      // is 1, and just this guess about the kind remains.
      fAttributes = entry->d_type == DT_DIR ? faAttr::Directory : faAttr::Archive;
    }
    fName = entry->d_name;
    // This bit is decided later by GetAttributes or ReadStreamsAndLinks. Content that must be
    // fetched on access is also shown as offline, which keeps EntryAllocated from mistaking its
    // few blocks for compression.
    fAttributes &= ~StreamsOrLinksBit;
    if (fAttributes & RecallOnDataAccessBit) fAttributes |= OfflineBit;
    // Needs the name and attributes of the new entry, because deciding a link builds its full
    // path.
    ListUnfollowedLinkAsEntry();
    return true;
  }
  Reset(KeepCurrentFlags);
  return false;
}

void TCustomFileSystemEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) {
  CloseListing();
  fReparsePointTag = 0xFFFFFFFFu;
  TBaseFileSystemEnumerator::Reset(pFlags);
}

// The listing is opened inside Next, so an open handle means an entry is current; for a single
// object the done mark says the same.
bool TCustomFileSystemEnumerator::HasCurrentEntry() { return fFindHandle != nullptr || (fSingleObjectOnly && fObjectDone); }

int TCustomFileSystemEnumerator::GetFindHandle() { return fFindHandle ? dirfd(fFindHandle) : -1; }

std::string TCustomFileSystemEnumerator::GetObjectName() {
  if (!HasCurrentEntry()) throw EInvalidOperation("This enumerator does not have a current object. Did you call Next()?");
  return fName;
}

std::string TCustomFileSystemEnumerator::GetFullPath() {
  if (fFullPath.empty()) {
    // Built on demand and cached. A folder ends in a delimiter: "b" in "/data" gives "/data/b/",
    // and "/data/b" if it is a file.
    fFullPath = fSingleObjectOnly ? fObjectPath : IncludeTrailingPathDelimiter(fPath) + GetObjectName();
    if (IsFolder()) fFullPath = IncludeTrailingPathDelimiter(fFullPath);
  }
  return fFullPath;
}

TAttributes TCustomFileSystemEnumerator::GetAttributes() {
  // May add the streams-or-links bit, so the returned value can differ from what Next stored. With
  // tracking on, this reads the entry's streams the first time.
  if (GetFlags().Contains(F::heoTrackHardLinksAndADS)) ReadStreamsAndLinks();
  else if (HardLinks() && EntryLinkCount() > 1) fAttributes |= StreamsOrLinksBit;
  return TAttributes(fAttributes);
}

bool TCustomFileSystemEnumerator::IsFolder() { return (fAttributes & faAttr::Directory) != 0; }

int64_t TCustomFileSystemEnumerator::GetSize() {
  // A link whose bytes are counted at another link reports 0, which keeps totals from counting the
  // file twice.
  if (IsFolder() || !CountsItsBytes(EntryAllocated())) return 0;
  return static_cast<int64_t>(fStat.stx_size);
}

int64_t TCustomFileSystemEnumerator::GetAllocated() {
  int64_t value = EntryAllocated();
  return CountsItsBytes(value) ? value : 0;
}

int64_t TCustomFileSystemEnumerator::EntryAllocated() {
  int64_t size = IsFolder() ? 0 : static_cast<int64_t>(fStat.stx_size);
  bool tracking = GetFlags().Contains(F::heoTrackHardLinksAndADS);
  TAttributes attributes(fAttributes);
  int64_t value = size;
  // Sparse files are read too: their size says nothing about the space they take; nor does a
  // link's, whose target text most often lives in its inode.
  const bool link = (fStat.stx_mask & STATX_TYPE) && S_ISLNK(fStat.stx_mode);
  if (attributes.Contains(TAttributes::Compressed) || attributes.Contains(TAttributes::Sparse) || tracking || link) {
    if (fStat.stx_mask & STATX_BLOCKS) {
      // Blocks of 512 bytes: a sparse file of 1000000 bytes with 16 blocks takes 8192. Folders
      // stay at 0 here and report their own blocks through GetEntryFolderAllocated.
      value = IsFolder() ? 0 : static_cast<int64_t>(fStat.stx_blocks) * 512;
      // Taking less space than the size, without holes or offline content to explain it, is read
      // as compression: 10000 bytes in 8 blocks are 4096.
      if (value < size && !attributes.Contains(TAttributes::Sparse) && !attributes.Contains(TAttributes::Offline))
        fAttributes |= faAttr::Compressed;
    }
  }
  int64_t cluster = GetClusterSize();
  if (tracking && ReadStreamsAndLinks()) {
    // Streams are added before rounding: 5000 bytes plus 4000 in streams make 9000, which
    // 4096-byte clusters round to 12288. With three links, LinkPart gives 4096 to each.
    value += fADSSize;
    if (fNumberOfHardLinks > 1) return LinkPart(TInt64Helper::RoundUpToMultiple(value, cluster), fNumberOfHardLinks);
  }
  return TInt64Helper::RoundUpToMultiple(value, cluster);
}

TKivFileTime TCustomFileSystemEnumerator::GetLastAccessDate() { return TimeOf(fStat, STATX_ATIME, fStat.stx_atime); }
TKivFileTime TCustomFileSystemEnumerator::GetLastChangeDate() { return TimeOf(fStat, STATX_MTIME, fStat.stx_mtime); }
TKivFileTime TCustomFileSystemEnumerator::GetCreationDate() { return TimeOf(fStat, STATX_BTIME, fStat.stx_btime); }

bool TCustomFileSystemEnumerator::ReadStreamsAndLinks() {
  if (fNumberOfHardLinks < 0) {
    // Zeroed because ReadNamedStreams adds to it. A stream without content still sets fHasStreams,
    // so it is reported although its size is 0.
    fADSSize = 0;
    fHasStreams = false;
    if (!(fStat.stx_mask & STATX_NLINK)) {
      fNumberOfHardLinks = 1;
    } else {
      // A folder's link count counts its sub-folders, not links to it.
      fNumberOfHardLinks = IsFolder() ? 1 : static_cast<int32_t>(fStat.stx_nlink);
      if (MayHaveNamedStreams()) {
        // During a listing the entry is reached through the open folder; a single object has no
        // such handle and goes by its path.
        if (fFindHandle)
          fHasStreams = ReadNamedStreamsAt(dirfd(fFindHandle), fName.c_str(), &fADSSize);
        else
          fHasStreams = ReadNamedStreams(GetFileSystemPath(fObjectPath), &fADSSize);
      }
    }
  }
  bool result = fHasStreams || fADSSize > 0 || fNumberOfHardLinks > 1;
  if (result) fAttributes |= StreamsOrLinksBit;
  return result;
}

void TCustomFileSystemEnumerator::SetAttributes(TAttributes pAttributes) { fAttributes = pAttributes.Value; }

Ref<TBaseFileSystemEnumerator> TCustomFileSystemEnumerator::Clone() {
  // CreateChild is virtual, so a derived source clones into its own class. Sharing the scan gives
  // the clone the same root path.
  Ref<TCustomFileSystemEnumerator> clone = CreateChild(fPath);
  ShareScanWith(*clone);
  return clone;
}

Ref<IHierarchicalEnumerator> TCustomFileSystemEnumerator::CreateFolderEnumerator() {
  try {
    return CreateForObject(fPath, GetOptions());
  } catch (const EOSError&) {
    return nullptr;
  }
}

Ref<IHierarchicalEnumerator> TCustomFileSystemEnumerator::GetChildHierarchicalEnumerator() {
  // Null for a file, without a current entry, and for a link that is not followed. ShouldDescend
  // may drop the reparse attribute, so it has to run before the attribute is handed to the child
  // below.
  if (!HasCurrentEntry() || !IsFolder() || !ShouldDescend()) return nullptr;
  Ref<TCustomFileSystemEnumerator> child = CreateChild(IncludeTrailingPathDelimiter(GetFullPath()));
  child->fParentWasSymLink = TAttributes(fAttributes).Contains(TAttributes::ReparsePoint);
  // Behind a link or mount point may lie another volume.
  if (!*child->fParentWasSymLink) child->fClusterSize = GetClusterSize();
  // Opened while this listing still stands on the entry, because the name is resolved against the
  // folder's handle. A single object has no handle, and its child opens by path.
  if (fFindHandle)
    child->fBelowParent.Open(dirfd(fFindHandle), fName.c_str(), child->fPath.size(), child->KeepLastAccessDate(),
                             S_ISLNK(fStat.stx_mode));
  ShareScanWith(*child);
  return child;
}

// The hook between the path that is shown and the one the system opens. A derived source may
// return an empty path for a folder it cannot reach, which OpenListing reports as an error.
std::string TCustomFileSystemEnumerator::GetFileSystemPath(const std::string& pPath) { return pPath; }

Ref<TCustomFileSystemEnumerator> TCustomFileSystemEnumerator::CreateChild(std::string pPath) {
  return Make<TCustomFileSystemEnumerator>(std::move(pPath), GetOptions());
}

bool TCustomFileSystemEnumerator::GetEntryIdentity(uint64_t& pDevice, uint64_t& pInode) {
  // Reads through the open folder and follows a link, so the pair returned belongs to the target.
  if (!fFindHandle) return TBaseFileSystemEnumerator::GetEntryIdentity(pDevice, pInode);
  return IdentityAt(dirfd(fFindHandle), fName.c_str(), AT_NO_AUTOMOUNT, pDevice, pInode);
}

// ---- TWebDavEnumerator -----------------------------------------------------------------------

Ref<IHierarchicalEnumerator> TWebDavEnumerator::CreateForPath(std::string& pPath,
                                                               const THierarchicalEnumeratorOptions& pOptions) {
  TScanTargetUrl url;
  if (TextStartsWith(pPath, "http") && TScanTargetUrl::TryParse(pPath, url)) {
    TWebServiceHosts hosts = TWebServiceHosts::Get();
    // An empty domain is ruled out, as it would be the ending of every host.
    auto endsWith = [](const std::string& pHost, const std::string& pDomain) {
      return !pDomain.empty() && pHost.size() >= pDomain.size() &&
             pHost.compare(pHost.size() - pDomain.size(), pDomain.size(), pDomain) == 0;
    };
    // Those services have sources of their own.
    if (endsWith(url.Host, hosts.SharePointDomain) || endsWith(url.Host, hosts.AzureBlobDomain)) return nullptr;
    // Rewritten only after the refusals above, so a URL left to another source reaches that source
    // unchanged.
    pPath = url.AsUnc();
  } else if (!TScanTargetUrl::LooksLikeWebDavOrHTTP(pPath)) {
    return nullptr;
  }
  return Make<TWebDavEnumerator>(pPath, pOptions);
}

int32_t TWebDavEnumerator::GetCapabilities() { return TCustomFileSystemEnumerator::GetCapabilities() | 4; }

std::string TWebDavEnumerator::ToMountedPath(std::string_view pUncPath, const std::vector<TMountEntry>& pMounts) {
  if (!TextStartsWith(pUncPath, "\\\\")) return {};
  std::vector<std::string> parts;
  size_t start = 2;
  while (start <= pUncPath.size()) {
    size_t end = pUncPath.find('\\', start);
    if (end == std::string_view::npos) end = pUncPath.size();
    // Doubled backslashes yield no empty part.
    if (end > start) parts.emplace_back(pUncPath.substr(start, end - start));
    start = end + 1;
  }
  if (parts.empty()) return {};
  // "host", "host@SSL", "host@8080", "host@SSL@8443".
  std::string host;
  bool ssl = false;
  uint32_t port = 0;
  {
    std::string_view server = parts.front();
    size_t at = server.find('@');
    host = std::string(server.substr(0, at));
    while (at != std::string_view::npos) {
      size_t next = server.find('@', at + 1);
      std::string_view token = server.substr(at + 1, next == std::string_view::npos ? next : next - at - 1);
      // At most five digits are accepted, which keeps the number within range for stoul.
      if (SameText(token, "SSL")) ssl = true;
      else if (!token.empty() && token.find_first_not_of("0123456789") == std::string_view::npos && token.size() <= 5)
        port = static_cast<uint32_t>(std::stoul(std::string(token)));
      else return {};
      at = next;
    }
  }
  std::vector<std::string> path(parts.begin() + 1, parts.end());
  if (!path.empty() && SameText(path.front(), "DavWWWRoot")) path.erase(path.begin());
  // Default ports are filled in on both sides, so "host@SSL" also matches a mount whose URL names
  // port 443.
  if (port == 0) port = ssl ? 443 : 80;

  const TMountEntry* best = nullptr;
  size_t bestDepth = 0;
  for (const TMountEntry& mount : pMounts) {
    TScanTargetUrl source;
    if (!TScanTargetUrl::TryParse(mount.Source, source)) continue;
    bool https = source.Protocol == "https";
    if (!https && source.Protocol != "http") continue;
    uint32_t sourcePort = source.Port != 0 ? source.Port : (https ? 443 : 80);
    if (https != ssl || sourcePort != port || !SameText(source.Host, host)) continue;
    std::vector<std::string> prefix;
    for (size_t i = 0; i <= source.Path.size();) {
      size_t end = source.Path.find('/', i);
      if (end == std::string::npos) end = source.Path.size();
      if (end > i) prefix.push_back(source.Path.substr(i, end - i));
      i = end + 1;
    }
    // The length is tested first because std::equal reads as many parts of the path as the prefix
    // has. The deepest matching mount wins, and of two equally deep ones the later in the table.
    if (prefix.size() > path.size() || (best && prefix.size() < bestDepth)) continue;
    if (!std::equal(prefix.begin(), prefix.end(), path.begin())) continue;
    best = &mount;
    bestDepth = prefix.size();
  }
  if (!best) return {};
  std::string local = best->MountPoint;
  // Appends the parts below the mount's own folder; a mount point that already ends in "/" gets no
  // second one.
  for (size_t i = bestDepth; i < path.size(); ++i) {
    if (local.empty() || local.back() != '/') local += '/';
    local += path[i];
  }
  return local;
}

std::string TWebDavEnumerator::GetFileSystemPath(const std::string& pPath) {
  return ToMountedPath(pPath, *TMountTable::Current());
}

Ref<TCustomFileSystemEnumerator> TWebDavEnumerator::CreateChild(std::string pPath) {
  return Make<TWebDavEnumerator>(std::move(pPath), GetOptions());
}

// ---- TDriveEnumerator ------------------------------------------------------------------------

TDriveEnumerator::TDriveEnumerator(TDriveTypes pDriveType, const THierarchicalEnumeratorOptions& pOptions)
    : TBaseVisualHierarchicalEnumerator(pOptions), fAllowedDriveTypes(pDriveType) {}

Ref<IHierarchicalEnumerator> TDriveEnumerator::CreateForPath(std::string& pPath,
                                                             const THierarchicalEnumeratorOptions& pOptions) {
  // Answers to the display name of the drives folder and to no other text. The empty type set
  // passed on means that no drive type is left out.
  if (!SameText(pPath, GetDrivesFolderDisplayName())) return nullptr;
  return Make<TDriveEnumerator>(TDriveTypes{}, pOptions);
}

std::vector<TMountEntry> TDriveEnumerator::ReadVolumes() { return TMountTable::GetVolumes(); }

bool TDriveEnumerator::Next() {
  // The volumes are read once at the start, so a mount that comes or goes during the listing does
  // not shift the positions. fDrive stands one past the current volume, and 0 means not started.
  if (fDrive == 0) fVolumes = ReadVolumes();
  while (fDrive < fVolumes.size()) {
    TDriveType type = TMountTable::DriveTypeOf(fVolumes[fDrive++]);
    if (type != TDriveType::dtNoRootDir && (fAllowedDriveTypes.IsEmpty() || fAllowedDriveTypes.Contains(type)))
      return true;
  }
  Reset(KeepCurrentFlags);
  return false;
}

void TDriveEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) {
  TBaseVisualHierarchicalEnumerator::Reset(pFlags);
  fDrive = 0;
  fVolumes.clear();
}

Ref<IHierarchicalEnumerator> TDriveEnumerator::GetChildHierarchicalEnumerator() {
  // Goes through the factory so that the probe order picks the source for the volume. It throws
  // when no source takes the path, instead of answering none.
  return THierarchicalEnumeratorFactory::CreateForPath(GetFullPath(), GetOptions(), true);
}

std::string TDriveEnumerator::GetObjectName() {
  if (fDrive == 0 || fDrive > fVolumes.size())
    throw EInvalidOperation("This enumerator does not have a current object. Did you call Next()?");
  return fVolumes[fDrive - 1].MountPoint;
}

std::string TDriveEnumerator::GetFullPath() { return IncludeTrailingDelimiter(GetObjectName()); }

TAttributes TDriveEnumerator::GetAttributes() { return TAttributes(faAttr::Directory); }

std::string TDriveEnumerator::GetFormattedString(const TMetaData& pViewType) {
  if (pViewType == TKivColumns::VolumeName())
    return TVolumeInformationCache::GetDriveInformation(GetFullPath())->GetVolumeName();
  return TBaseVisualHierarchicalEnumerator::GetFormattedString(pViewType);
}

std::string GetDrivesFolderDisplayName() {
  TShellIdListPtr computer = TShellNamespace::GetSpecialFolderLocation(TKivShellFolder::SF_DRIVES);
  // Empty when the shell does not provide the folder.
  return computer ? TShellNamespace::GetDisplayName(*computer, TShellNameForm::snNormalDisplay) : std::string();
}

void RegisterFileSystemEnumerators() {
  using TFactory = THierarchicalEnumeratorFactory;
  TFactory::RegisterEnumerator(THierarchicalEnumeratorClass::Of<TFileSystemEnumerator>("TFileSystemEnumerator"), false);
  TFactory::RegisterEnumerator(THierarchicalEnumeratorClass::Of<TDriveEnumerator>("TDriveEnumerator"), false);
  // Put at the front because the file-system source accepts network paths as well and would
  // otherwise take the WebDAV ones first.
  TFactory::RegisterEnumerator(THierarchicalEnumeratorClass::Of<TWebDavEnumerator>("TWebDavEnumerator"), true);
}

} // namespace kiv
