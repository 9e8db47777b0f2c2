/*
 * Offers file operations in Windows terms (handles, attributes, Win32 error codes, named streams)
 * on top of Linux calls. A path becomes a TNativePath, whose directory descriptor and name go to
 * the system calls and whose ErrorOf turns errno into an error code. Some methods throw EOSError
 * with the path, while others return a fallback or a code, or leave the code in SetLastOSError,
 * where the next call may replace it. Sizes, link counts and attributes describe a link itself;
 * the existence, emptiness and lock checks follow it to its target.
 */
#include "lib/io/Kiv.IO.Files.h"

#include "shell/namespace/Corvanel.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "lib/io/Kiv.IO.Drive.h"
#include "lib/io/Kiv.IO.MountTable.h"
#include "lib/io/Kiv.IO.Native.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/io/Kiv.PathUtils.h"
#include "shell/namespace/Kiv.Shell.Errors.h"
#include "lib/core/Kiv.StringUtils.Matching.h"
#include "lib/core/Kiv.StringUtils.h"

#include <dirent.h>
#include <fnmatch.h>
#include <sys/statfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kiv {

namespace {

TKivFileTime FilesFromTimestamp(const statx_timestamp& t) { return TKivFileTime(FileTimeOf(t)); }

[[noreturn]] void RaiseWithPath(uint32_t pCode, std::string_view pPath) {
  throw EOSError::CreateWithPath(pCode, pPath);
}

// The statx of the entry itself, raising EOSError with the path on failure.
struct statx StatOrRaise(const TNativePath& pNative, std::string_view pPath, unsigned pMask = STATX_BASIC_STATS) {
  struct statx st {};
  if (!StatxOf(pNative, false, pMask, st)) RaiseWithPath(pNative.ErrorOf(errno), pPath);
  return st;
}

// Sizes of the named streams (user attributes) of an entry reached by pPath.
bool StreamsOf(const std::string& pPath, bool pFollow, int64_t& pTotal, int& pCount) {
  pTotal = 0;
  pCount = 0;
  std::string names;
  // The attribute list can grow between the call that asks for its size and the one that fetches
  // it. That shows as ERANGE and is retried, up to four rounds in all.
  for (int attempt = 0; attempt < 4; ++attempt) {
    ssize_t size = pFollow ? listxattr(pPath.c_str(), nullptr, 0) : llistxattr(pPath.c_str(), nullptr, 0);
    // Zero means there are no attributes, which is a success with both totals at 0; a negative
    // size is a failure.
    if (size <= 0) return size == 0;
    names.resize(static_cast<size_t>(size));
    ssize_t got = pFollow ? listxattr(pPath.c_str(), names.data(), names.size())
                          : llistxattr(pPath.c_str(), names.data(), names.size());
    if (got >= 0) {
      names.resize(static_cast<size_t>(got));
      break;
    }
    if (errno != ERANGE) return false;
  }
  for (size_t start = 0; start < names.size();) {
    size_t end = names.find('\0', start);
    if (end == std::string::npos) end = names.size();
    std::string name = names.substr(start, end - start);
    start = end + 1;
    // The list holds NUL-separated names of all kinds of attributes; only those with the stream
    // prefix count as streams.
    if (name.compare(0, StreamAttributePrefix.size(), StreamAttributePrefix) != 0) continue;
    ssize_t size = pFollow ? getxattr(pPath.c_str(), name.c_str(), nullptr, 0)
                           : lgetxattr(pPath.c_str(), name.c_str(), nullptr, 0);
    // An attribute that was removed since the listing, or can't be read, is left out and does not
    // fail the whole count.
    if (size < 0) continue;
    pTotal += size;
    ++pCount;
  }
  return true;
}

void FillFindData(const struct statx& pStat, uint32_t pAttributes, std::string pName, uint32_t pTag,
                  TFindData& pData) {
  pData.FileAttributes = pAttributes;
  // Not every file system records a creation time; the mask tells whether stx_btime was filled in.
  pData.CreationTime = (pStat.stx_mask & STATX_BTIME) ? FilesFromTimestamp(pStat.stx_btime) : TKivFileTime();
  pData.LastAccessTime = FilesFromTimestamp(pStat.stx_atime);
  pData.LastWriteTime = FilesFromTimestamp(pStat.stx_mtime);
  pData.FileSize = S_ISDIR(pStat.stx_mode) ? 0 : pStat.stx_size;
  pData.Reserved0 = pTag;
  pData.FileName = std::move(pName);
}

bool MatchesPattern(const std::string& pPattern, const char* pName) {
  // "*.*" matches names without a dot too, as the Windows pattern rules have it.
  if (pPattern == "*" || pPattern == "*.*") return true;
  // With flags 0 the comparison is case-sensitive, and a wildcard also matches a leading dot.
  return fnmatch(pPattern.c_str(), pName, 0) == 0;
}

// Runs after the file is already gone, so trouble here is not raised. Roots, protected folders and
// drive roots are left alone, and in those cases the caller's count stays as it was.
void RemoveEmptiedFoldersAbove(std::string_view pPath, int* pDeletedFolders) {
  std::string folder;
  try {
    folder = TPath::GetParentFolder(pPath);
  } catch (const Exception&) {
    return;
  }
  if (folder.empty() || IsRootDirectory(folder) || IsProtectedFolder(folder) || TDrive::IsDriveRoot(folder, false))
    return;
  int count = 0;
  TryDeleteFolder(folder, true, count);
  if (pDeletedFolders) *pDeletedFolders = count;
}

} // namespace

// ---- TFileHandle -------------------------------------------------------------------------------

Ref<IHandle> TFileHandle::Construct(std::string_view pFullPath) {
  // Asking for WriteAttributes along with read access makes TryCreateFile open the file without
  // updating its access date. That is refused with 5 when the process may not do so, and the
  // second attempt then reads normally. A failed open does not throw here; its code is passed into
  // the handle object.
  intptr_t handle = InvalidHandleValue;
  constexpr uint32_t flags = FileFlag::BackupSemantics | FileFlag::OpenReparsePoint | FileFlag::SequentialScan;
  constexpr uint32_t share = FileShare::Read | FileShare::Write;
  uint32_t error = TFile::TryCreateFile(pFullPath, FileAccess::GenericRead | FileAccess::WriteAttributes, share,
                                        FileDisposition::OpenExisting, flags, handle);
  if (error == 5)
    error = TFile::TryCreateFile(pFullPath, FileAccess::GenericRead, share, FileDisposition::OpenExisting, flags, handle);
  return Ref<IHandle>(Make<TFileHandle>(handle, error));
}

Ref<IHandle> TFileHandle::InvalidHandle() { return Ref<IHandle>(Make<TFileHandle>(InvalidHandleValue, 0)); }

void TFileHandle::Dispose() {
  if (fHandle != InvalidHandleValue) {
    close(static_cast<int>(fHandle));
    // Resetting the handle makes a second Dispose harmless; closing the same number twice could
    // hit a descriptor opened since.
    fHandle = InvalidHandleValue;
  }
}

void TFileHandle::CheckValid() {
  if (!IsValid()) throw EOSError::CreateWithPath(fErrorCode, {});
}

// ---- Existence, attributes, opening ------------------------------------------------------------

bool TFile::Exists(std::string_view pPath) {
  // The link is followed, so a dangling link does not exist, and neither does a folder. Devices
  // and FIFOs do.
  TNativePath path(pPath);
  struct statx st {};
  return StatxOf(path, true, STATX_TYPE, st) && !S_ISDIR(st.stx_mode);
}

bool TFile::Exists(std::string_view pPath, uint32_t pTimeoutMs) {
  // The time limit applies only to remote paths on the main thread; elsewhere the call may take as
  // long as it needs.
  if (!IsMainThread() || !IsRemotePath(pPath)) return Exists(pPath);
  bool exists = false;
  // The lambda owns a copy of the path, so it does not depend on the caller's buffer. If the limit
  // runs out the answer is false, which then means unknown and not absent.
  std::string path(pPath);
  if (!TTimeLimitedCall<bool>::Run([path] { return Exists(path); }, pTimeoutMs, exists)) return false;
  return exists;
}

// Returns 0 or an error code, and pHandle stays InvalidHandleValue unless the open succeeded. The
// share mode has no effect.
uint32_t TFile::TryCreateFile(std::string_view pPath, uint32_t pAccess, uint32_t /*pShareMode*/, uint32_t pDisposition,
                              uint32_t pFlagsAndAttributes, intptr_t& pHandle) {
  pHandle = InvalidHandleValue;
  TNativePath path(pPath);
  if (!path.IsValid()) return path.Error();
  bool read = pAccess & (FileAccess::GenericRead | FileAccess::ReadData);
  bool write = pAccess & (FileAccess::GenericWrite | FileAccess::WriteData | FileAccess::AppendData);
  // O_NONBLOCK keeps the open from waiting for the other end of a FIFO, and O_NOCTTY keeps a
  // terminal from becoming the controlling one.
  int flags = O_CLOEXEC | O_NOCTTY | O_NONBLOCK;
  switch (pDisposition) {
  case FileDisposition::CreateNew: flags |= O_CREAT | O_EXCL; break;
  case FileDisposition::CreateAlways: flags |= O_CREAT | O_TRUNC; break;
  case FileDisposition::OpenExisting: break;
  case FileDisposition::OpenAlways: flags |= O_CREAT; break;
  case FileDisposition::TruncateExisting: flags |= O_TRUNC; break;
  default: return 87;
  }
  // When neither reading nor writing is asked for and nothing is to be created, O_PATH is used. It
  // needs no permission on the file itself, but the descriptor serves only for metadata, not for
  // content.
  if (read && write) flags |= O_RDWR;
  else if (write) flags |= O_WRONLY;
  else if (read || (flags & O_CREAT)) flags |= O_RDONLY;
  else flags |= O_PATH;
  // Read access combined with WriteAttributes is taken as the wish to leave the access date
  // untouched.
  bool keepAccessDate = read && !write && (pAccess & FileAccess::WriteAttributes);
  if (keepAccessDate) flags |= O_NOATIME;
  // Together with O_PATH this opens the link itself; in a reading or writing mode the open fails
  // on a link.
  if (pFlagsAndAttributes & FileFlag::OpenReparsePoint) flags |= O_NOFOLLOW;
  if (flags & O_PATH) flags &= ~(O_NONBLOCK | O_NOCTTY);

  int fd = openat(path.Dir(), path.Name(), flags, 0666);
  if (fd < 0) {
    // The code 5 returned below for a refused O_NOATIME is what Construct and OpenForReading test
    // before they retry without it.
    int error = errno;
    // Only the owner (or a process allowed to override that) may read without dating the access.
    if (keepAccessDate && error == EPERM) return 5;
    return path.ErrorOf(error);
  }
  // As on Windows, a folder can be opened only with BackupSemantics. The check uses the open
  // descriptor, so it concerns exactly the entry that was opened.
  if (!(pFlagsAndAttributes & FileFlag::BackupSemantics)) {
    struct stat st {};
    if (fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
      close(fd);
      return 5;
    }
  }
  // Read-ahead advice does not work on an O_PATH descriptor. Elsewhere it is only a hint, so its
  // result is ignored.
  if ((pFlagsAndAttributes & FileFlag::SequentialScan) && !(flags & O_PATH))
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  pHandle = fd;
  return 0;
}

intptr_t TFile::CreateFile(std::string_view pPath, uint32_t pAccess, uint32_t pShareMode, uint32_t pDisposition,
                           uint32_t pFlagsAndAttributes) {
  intptr_t handle = InvalidHandleValue;
  // The code is stored on success too, as 0, so an older error can't be mistaken for this call's.
  SetLastOSError(TryCreateFile(pPath, pAccess, pShareMode, pDisposition, pFlagsAndAttributes, handle));
  return handle;
}

void TFile::CloseHandle(intptr_t pHandle) noexcept {
  if (pHandle != InvalidHandleValue) close(static_cast<int>(pHandle));
}

// Access 0 leads to O_PATH in TryCreateFile, so this works on files the process may not read, and
// a link yields its own information.
intptr_t TFile::OpenForInformation(std::string_view pPath) {
  return CreateFile(pPath, 0, FileShare::Read | FileShare::Write, FileDisposition::OpenExisting,
                    FileFlag::BackupSemantics | FileFlag::OpenReparsePoint);
}

intptr_t TFile::OpenForReading(std::string_view pPath, bool pWithWriteAttributes) {
  constexpr uint32_t flags = FileFlag::BackupSemantics | FileFlag::OpenReparsePoint | FileFlag::SequentialScan;
  constexpr uint32_t share = FileShare::Read | FileShare::Write;
  uint32_t access = FileAccess::GenericRead | (pWithWriteAttributes ? FileAccess::WriteAttributes : 0);
  intptr_t handle = CreateFile(pPath, access, share, FileDisposition::OpenExisting, flags);
  // Same fallback as in TFileHandle::Construct: if reading without touching the access date is
  // refused, read normally.
  if (handle == InvalidHandleValue && pWithWriteAttributes && GetLastOSError() == 5)
    handle = CreateFile(pPath, FileAccess::GenericRead, share, FileDisposition::OpenExisting, flags);
  return handle;
}

void TFile::GetFileInformation(std::string_view pPath, TByHandleFileInformation& pInformation) {
  TNativePath path(pPath);
  struct statx st = StatOrRaise(path, pPath, STATX_BASIC_STATS | STATX_BTIME);
  bool targetIsFolder = false;
  if (S_ISLNK(st.stx_mode)) {
    // A second query that follows the link tells whether it points to a folder. For a dangling
    // link the answer stays false.
    struct statx target {};
    targetIsFolder = StatxOf(path, true, STATX_TYPE, target) && S_ISDIR(target.stx_mode);
  }
  pInformation.FileAttributes = AttributesFromStatx(st, path.Name(), targetIsFolder);
  pInformation.CreationTime = (st.stx_mask & STATX_BTIME) ? FilesFromTimestamp(st.stx_btime) : TKivFileTime();
  pInformation.LastAccessTime = FilesFromTimestamp(st.stx_atime);
  pInformation.LastWriteTime = FilesFromTimestamp(st.stx_mtime);
  pInformation.FileSize = st.stx_size;
  pInformation.NumberOfLinks = st.stx_nlink;
  pInformation.FileIndex = st.stx_ino;
  struct statfs fs {};
  // Stays 0 when the file system can't be queried; the other fields are still valid.
  pInformation.VolumeSerialNumber = 0;
  if (statfs(path.Reachable().c_str(), &fs) == 0) {
    uint64_t id;
    static_assert(sizeof id == sizeof fs.f_fsid);
    std::memcpy(&id, &fs.f_fsid, sizeof id);
    // Both halves of the 64-bit id enter the 32-bit serial: 0x0000000100000002 gives 2 ^ 1 = 3.
    // Different ids can therefore share a serial.
    pInformation.VolumeSerialNumber = static_cast<uint32_t>(id ^ (id >> 32));
  }
}

uint32_t TFile::GetAttributes(std::string_view pPath) {
  TNativePath path(pPath);
  uint32_t attributes = GetAttributesOf(path);
  // On success the last error is cleared, so a caller can rely on it after either result.
  SetLastOSError(attributes == InvalidAttributes ? path.ErrorOf(errno) : 0);
  return attributes;
}

namespace {

void ChangeAttributes(std::string_view pPath, uint32_t pAdd, uint32_t pRemove) {
  TNativePath path(pPath);
  struct statx st = StatOrRaise(path, pPath);
  uint32_t current = AttributesFromStatx(st, path.Name(), false);
  // Removal wins when a bit is in both pAdd and pRemove.
  uint32_t wanted = (current | pAdd) & ~pRemove;
  uint32_t changed = current ^ wanted;
  // Only real changes go further, so asking for a state the file already has succeeds even for
  // attributes that can't be set here.
  if (changed == 0) return;
  // ReadOnly is the one attribute that maps to permission bits. Links are refused because fchmodat
  // with flags 0 would change the target instead.
  if ((changed & ~faAttr::ReadOnly) != 0 || S_ISLNK(st.stx_mode)) RaiseWithPath(50, pPath);
  mode_t mode = st.stx_mode & 07777;
  // Setting ReadOnly drops all three write bits, while clearing it gives back only the owner's:
  // 0664 becomes 0444 and then 0644. The original group permission is not restored.
  mode = (wanted & faAttr::ReadOnly) ? (mode & ~static_cast<mode_t>(0222)) : (mode | S_IWUSR);
  if (fchmodat(path.Dir(), path.Name(), mode, 0) != 0) RaiseWithPath(path.ErrorOf(errno), pPath);
}

} // namespace

void TFile::AddAttributes(std::string_view pPath, uint32_t pAttributes) { ChangeAttributes(pPath, pAttributes, 0); }

void TFile::RemoveAttributes(std::string_view pPath, uint32_t pAttributes) { ChangeAttributes(pPath, 0, pAttributes); }

void TFile::ClearReadOnly(std::string_view pPath) { RemoveAttributes(pPath, faAttr::ReadOnly); }

// ---- Deleting ----------------------------------------------------------------------------------

uint32_t TFile::TryDelete(std::string_view pPath, bool pForce) {
  // Only EOSError is turned into a code; other exceptions pass through to the caller.
  try {
    Delete(pPath, pForce);
    return 0;
  } catch (const EOSError& e) {
    return e.ErrorCode;
  }
}

void TFile::Delete(std::string_view pPath, bool pForce, bool pDeleteEmptiedFolders, int* pDeletedFolders) {
  // Set before anything can throw, so the caller finds a defined count even after a failed delete.
  if (pDeletedFolders) *pDeletedFolders = 0;
  TNativePath path(pPath);
  if (!path.IsValid()) RaiseWithPath(path.Error(), pPath);
  // RemoveFileAt returns an errno value, or 0 on success. Parent folders are looked at only once
  // the file is gone.
  if (int error = RemoveFileAt(path.Dir(), path.Name(), pForce); error != 0) RaiseWithPath(path.ErrorOf(error), pPath);
  if (pDeleteEmptiedFolders) RemoveEmptiedFoldersAbove(path.Path(), pDeletedFolders);
}

bool TFile::ScheduleDeleteOnReboot(std::string_view /*pPath*/) {
  // Nothing is scheduled: the call reports failure with 50, the code ChangeAttributes raises for
  // unsupported changes.
  SetLastOSError(50);
  return false;
}

// ---- Sizes -------------------------------------------------------------------------------------

int64_t TFile::GetSize(std::string_view pPath, bool pRaiseErrors) {
  TNativePath path(pPath);
  struct statx st {};
  if (!StatxOf(path, false, STATX_TYPE | STATX_SIZE, st)) {
    if (pRaiseErrors) RaiseWithPath(path.ErrorOf(errno), pPath);
    return UnsetSize;
  }
  // Folders count as 0, and a link gives its own length, not that of its target.
  return S_ISDIR(st.stx_mode) ? 0 : static_cast<int64_t>(st.stx_size);
}

int64_t TFile::GetAllocatedSize(std::string_view pPath, uint32_t pAttributes) {
  bool known = pAttributes != UnsetAttributes && pAttributes != InvalidAttributes;
  // Attributes already known to be a folder's save the disk query.
  if (known && (pAttributes & faAttr::Directory)) return 0;
  TNativePath path(pPath);
  struct statx st {};
  // stx_blocks counts units of 512 bytes whatever the file system's block size: 8 blocks are 4096
  // bytes.
  if (StatxOf(path, false, STATX_TYPE | STATX_BLOCKS, st)) return S_ISDIR(st.stx_mode) ? 0 : int64_t(st.stx_blocks) * 512;
  constexpr uint32_t Offline = 0x1000;
  // An offline file that can't be queried gives 1 and not UnsetSize, which keeps the other
  // overload from falling back to the full size.
  return known && (pAttributes & Offline) ? 1 : UnsetSize;
}

int64_t TFile::GetAllocatedSize(std::string_view pPath, bool pFallBackToSize) {
  uint32_t attributes = GetAttributes(pPath);
  if (attributes == InvalidAttributes) attributes = UnsetAttributes;
  int64_t size = GetAllocatedSize(pPath, attributes);
  if (pFallBackToSize && size == UnsetSize) size = GetSize(pPath, false);
  return size;
}

uint32_t TFile::GetCompressionKind(std::string_view pPath) {
  TNativePath path(pPath);
  struct statx st = StatOrRaise(path, pPath, STATX_TYPE);
  // The mask says whether the file system reports the compression flag at all; if it doesn't, the
  // file counts as not compressed.
  return (st.stx_attributes_mask & st.stx_attributes & STATX_ATTR_COMPRESSED) ? 5 : 6;
}

bool TFile::IsEmptyFile(std::string_view pPath, bool pDefault) {
  TNativePath path(pPath);
  struct statx st {};
  if (!StatxOf(path, true, STATX_TYPE | STATX_SIZE | STATX_BLOCKS, st) || S_ISDIR(st.stx_mode)) return pDefault;
  // A file is sparse when fewer bytes are allocated than its length. A length of 1 MiB with no
  // blocks counts as empty, but with 8 blocks it does not.
  bool sparse = st.stx_blocks * 512 < st.stx_size;
  return sparse ? st.stx_blocks == 0 : st.stx_size == 0;
}

// ---- Identity and links ------------------------------------------------------------------------

uint64_t TFile::GetFileReference(std::string_view pPath) {
  // The root folder of an NTFS volume: record 5, sequence 5.
  if (!IsNativeLookupPath(pPath) && IsRootDirectory(pPath)) return 0x0005000000000005ull;
  TNativePath path(pPath);
  struct statx st {};
  // A refusal may be passing (the volume still mounting): one more try before it counts.
  if (!StatxOf(path, false, STATX_INO, st) && !StatxOf(path, false, STATX_INO, st))
    RaiseWithPath(path.ErrorOf(errno), pPath);
  return st.stx_ino;
}

uint32_t TFile::GetLinkCount(std::string_view pPath, uint32_t pDefault) {
  TNativePath path(pPath);
  struct statx st {};
  return StatxOf(path, false, STATX_NLINK, st) ? st.stx_nlink : pDefault;
}

// pStreamsSize is added to, so the caller must initialise it, while pHasStreams is overwritten.
// The flag depends on the count and not on the size, since a stream can have length 0.
uint32_t TFile::GetLinkCountAndStreams(std::string_view pPath, int64_t& pStreamsSize, bool& pHasStreams) {
  uint32_t links = GetLinkCount(pPath, 1);
  TNativePath path(pPath);
  int64_t total = 0;
  int count = 0;
  pHasStreams = path.IsValid() && StreamsOf(path.Reachable(), false, total, count) && count > 0;
  pStreamsSize += total;
  return links;
}

int64_t TFile::GetAlternateStreamsSize(std::string_view pPath) {
  TNativePath path(pPath);
  int64_t total = 0;
  int count = 0;
  // Zero stands both for no streams and for streams that could not be listed.
  if (!path.IsValid() || !StreamsOf(path.Reachable(), false, total, count)) return 0;
  return total;
}

bool TFile::GetStreamInformation(intptr_t pHandle, int64_t /*pThreshold*/, int64_t& pSizes, int64_t& /*pAllocation*/) {
  if (pHandle == InvalidHandleValue) return false;
  int64_t total = 0;
  int count = 0;
  // Unlike the path versions this follows links, since the descriptor's path has to lead to the
  // open file. pSizes is added to, and false means either failure or no streams.
  if (!StreamsOf(DescriptorPath(static_cast<int>(pHandle)), true, total, count)) return false;
  pSizes += total;
  return count > 0;
}

// ---- Searching and locks -----------------------------------------------------------------------

bool TFile::FindFirstFile(std::string_view pPath, TFindData& pFindData) {
  pFindData = TFindData{};
  std::string name = PathExtractFileName(pPath);
  // Without wildcards the entry is queried directly and the folder is not scanned, so no read
  // permission on the folder is needed.
  if (!ContainsWildcards(name)) {
    TNativePath path(pPath);
    struct statx st {};
    if (!StatxOf(path, false, STATX_BASIC_STATS | STATX_BTIME, st)) {
      SetLastOSError(path.ErrorOf(errno));
      return false;
    }
    bool targetIsFolder = false;
    if (S_ISLNK(st.stx_mode)) {
      struct statx target {};
      targetIsFolder = StatxOf(path, true, STATX_TYPE, target) && S_ISDIR(target.stx_mode);
    }
    uint32_t attributes = AttributesFromStatx(st, path.Name(), targetIsFolder);
    // The tag needs a further lookup, so it is fetched only for entries marked as reparse points.
    uint32_t tag = (attributes & faAttr::ReparsePoint) ? GetReparseTag(pPath) : 0;
    FillFindData(st, attributes, PathExtractFileName(path.Path()), tag, pFindData);
    SetLastOSError(0);
    return true;
  }

  std::string folder = PathExtractDir(pPath);
  if (folder.empty()) folder = ".";
  TNativePath dirPath(folder);
  int fd = dirPath.IsValid() ? openat(dirPath.Dir(), dirPath.Name(), O_RDONLY | O_DIRECTORY | O_CLOEXEC) : -1;
  if (fd < 0) {
    uint32_t error = dirPath.ErrorOf(errno);
    // A missing folder is reported as 3, path not found, to set it apart from 2, which means that
    // no file matched.
    SetLastOSError(error == 2 ? 3 : error);
    return false;
  }
  // From here the DIR owns fd and closedir closes it. Only when fdopendir fails must fd be closed
  // separately, after errno has been used.
  DIR* dir = fdopendir(fd);
  if (!dir) {
    SetLastOSError(Win32ErrorFromErrno(errno));
    close(fd);
    return false;
  }
  bool found = false;
  errno = 0;
  // Entries come in the file system's order, so with several matches the first one is not the
  // first by name. The entries "." and ".." are not filtered, so "*" can return them.
  while (dirent* d = readdir(dir)) {
    if (!MatchesPattern(name, d->d_name)) continue;
    struct statx st {};
    // An entry may vanish between readdir and this query; the search then moves on to the next
    // one.
    if (statx(dirfd(dir), d->d_name, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_BASIC_STATS | STATX_BTIME,
              &st) != 0)
      continue;
    std::string child = IncludeTrailingDelimiter(folder) + d->d_name;
    bool targetIsFolder = false;
    if (S_ISLNK(st.stx_mode)) {
      struct statx target {};
      targetIsFolder = statx(dirfd(dir), d->d_name, AT_STATX_SYNC_AS_STAT, STATX_TYPE, &target) == 0 &&
                       S_ISDIR(target.stx_mode);
    }
    uint32_t attributes = AttributesFromStatx(st, d->d_name, targetIsFolder);
    uint32_t tag = (attributes & faAttr::ReparsePoint) ? GetReparseTag(child) : 0;
    FillFindData(st, attributes, d->d_name, tag, pFindData);
    found = true;
    break;
  }
  closedir(dir);
  SetLastOSError(found ? 0 : 2);
  return found;
}

uint32_t TFile::GetFindFirstError(std::string_view pPath) {
  TFindData data;
  // The last error is read straight after the search, before another call can replace it.
  return FindFirstFile(pPath, data) ? 0 : GetLastOSError();
}

bool TFile::IsLocked(std::string_view pPath, bool pForDelete) {
  TNativePath path(pPath);
  struct statx st {};
  // A missing file is not locked for ordinary use but counts as locked for deletion. Other errors
  // count as locked in both cases.
  if (!StatxOf(path, true, STATX_TYPE, st)) return path.ErrorOf(errno) != 2 || pForDelete;
  if (!S_ISREG(st.stx_mode)) return false;
  // Opening for writing without O_TRUNC leaves the content alone. A refused open, for instance for
  // lack of permission, also counts as locked.
  int fd = openat(path.Dir(), path.Name(), O_WRONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return path.ErrorOf(errno) != 2 || pForDelete;
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  // F_OFD_GETLK only asks whether a write lock over the whole file (l_len 0) would conflict, and
  // places none. The kernel sets l_type to F_UNLCK when nothing stands in the way. If the query
  // fails, the file counts as not held.
  bool held = fcntl(fd, F_OFD_GETLK, &lock) == 0 && lock.l_type != F_UNLCK;
  close(fd);
  if (held) return true;
  // Removing an entry changes its folder, so deletion also needs write and search permission
  // there. AT_EACCESS checks with the effective user, as the deletion itself would.
  if (pForDelete) {
    std::string folder = PathExtractDir(path.Path());
    if (folder.empty()) folder = ".";
    TNativePath parent(folder);
    if (!parent.IsValid() || faccessat(parent.Dir(), parent.Name(), W_OK | X_OK, AT_EACCESS) != 0) return true;
  }
  return false;
}

uint32_t TFile::GetOpenForReadError(std::string_view pPath) {
  TNativePath path(pPath);
  if (!path.IsValid()) return path.Error();
  // Actually opening the file gives the real answer, permissions included; O_NONBLOCK keeps a FIFO
  // from blocking the check.
  int fd = openat(path.Dir(), path.Name(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
  if (fd < 0) return path.ErrorOf(errno);
  close(fd);
  return 0;
}

// ---- Extensions --------------------------------------------------------------------------------

bool TFile::HasExtension(std::string_view pPath, std::string_view pExtension) {
  return HasFileExtension(pPath, pExtension);
}

bool TFile::HasAnyExtension(std::string_view pPath, const std::vector<std::string>& pExtensions) {
  for (const std::string& extension : pExtensions)
    if (HasExtension(pPath, extension)) return true;
  return false;
}

bool TFile::IsExcelFile(std::string_view pPath) { return HasAnyExtension(pPath, {".xls", ".xlsx", ".xlsm"}); }

bool TFile::IsImageFile(std::string_view pPath) {
  return HasAnyExtension(pPath, {".bmp", ".jpg", ".png", ".jpeg", ".gif"});
}

bool TFile::IsHtmlFile(std::string_view pPath) { return HasAnyExtension(pPath, {".html", ".htm"}); }

bool TFile::IsOfficeXmlFile(std::string_view pPath) {
  return HasAnyExtension(pPath, {".DOCX", ".DOTX", ".DOCM", ".xlsx", ".XLTX", ".xlsm", ".PPTX", ".vdx", ".vsx", ".vtx"});
}

uint64_t FileReferenceToRecordNumber(uint64_t pFileReference) noexcept {
  // The all-ones value is kept as a marker, since masking would turn it into an ordinary-looking
  // record number.
  if (pFileReference == UINT64_MAX) return UINT64_MAX;
  // The low 48 bits are the record number and the upper 16 the sequence, so the root reference
  // 0x0005000000000005 gives 5. An inode number above 48 bits loses its upper part.
  return pFileReference & 0x0000FFFFFFFFFFFFull;
}

uint64_t GetFileRecordNumber(std::string_view pPath) {
  return FileReferenceToRecordNumber(TFile::GetFileReference(pPath));
}

} // namespace kiv
