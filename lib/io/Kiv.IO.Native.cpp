/*
 * Prepares native paths for system calls, including those too long for the kernel to take in one
 * piece, and builds attribute, extended-attribute and removal helpers on descriptor-relative
 * calls. TNativePath does the groundwork: its constructor checks the path and, when it is too
 * long, opens the parent folder, which the object holds until it is destroyed. Helpers that take
 * one check its validity first and report failure through errno. The removal functions work on a
 * folder descriptor and a name instead, and return the error number itself.
 */
#include "lib/io/Kiv.IO.Native.h"

#include "shell/namespace/Corvanel.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/io/Kiv.PathUtils.h"

#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <thread>

#ifndef STATX_ATTR_MOUNT_ROOT
// Lets the mount-root test in AttributesFromStatx compile with kernel headers that do not define
// this bit.
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace kiv {

TNativePath::TNativePath(std::string_view pPath) {
  if (!IsNativeLookupPath(pPath)) {
    fError = 3;
    return;
  }
  std::string path = TPath::GetUnicodeAPICallPath(pPath);
  // Checked again because the converted text, not the caller's, is what goes to the kernel.
  if (!IsNativeLookupPath(path)) {
    fError = 3;
    return;
  }
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  fPath = path;
  // PATH_MAX counts the closing zero, so a path of exactly that length is already too long.
  if (path.size() < PATH_MAX) {
    fName = path;
    return;
  }

  size_t slash = path.rfind('/');
  fName = path.substr(slash + 1);
  // This also catches a long path without a slash: npos + 1 wraps to 0, so the name is the whole
  // path and is refused here. Below this point slash is a real position.
  if (fName.size() > NAME_MAX) {
    fError = 206;
    return;
  }
  std::string_view parent = slash == 0 ? std::string_view("/") : std::string_view(path).substr(0, slash);
  // Each piece handed to openat stays below PATH_MAX; the kernel resolves it as it would the
  // whole path, links in the middle included.
  int dir = AT_FDCWD;
  // For an absolute path the leading slash makes the first openat ignore dir; a relative one
  // starts from the current folder.
  std::string chunk = parent.front() == '/' ? "/" : "";
  auto openChunk = [&]() -> bool {
    // O_PATH gives a handle for further lookups without needing read permission on the folder.
    int next = openat(dir, chunk.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Saved at once, since the close below may change errno.
    int error = errno;
    if (dir != AT_FDCWD) close(dir);
    dir = next;
    if (next < 0) {
      fError = Win32ErrorFromErrno(error, error == ENOENT);
      return false;
    }
    chunk.clear();
    return true;
  };
  size_t start = 0;
  while (start <= parent.size()) {
    size_t end = parent.find('/', start);
    if (end == std::string_view::npos) end = parent.size();
    std::string_view part = parent.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    // Counts the joining slash, so that a chunk stays at most PATH_MAX - 1 long and leaves room
    // for the closing zero.
    if (chunk.size() + part.size() + 1 >= PATH_MAX && !openChunk()) return;
    if (!chunk.empty() && chunk.back() != '/') chunk += '/';
    chunk += part;
  }
  if (!chunk.empty() && !openChunk()) return;
  // Stored only after every chunk has opened. On the early returns fDir is still AT_FDCWD, so the
  // destructor closes nothing.
  fDir = dir;
}

TNativePath::~TNativePath() {
  if (fDir != AT_FDCWD) close(fDir);
}

uint32_t TNativePath::ErrorOf(int pErrno) const {
  if (fError != 0) return fError;
  // An open parent descriptor proves that the parent exists, so only short paths need the extra
  // look at the parent below.
  if (pErrno != ENOENT || fDir != AT_FDCWD) return Win32ErrorFromErrno(pErrno);
  size_t slash = fPath.rfind('/');
  if (slash == std::string::npos) return 2;
  std::string parent = slash == 0 ? std::string("/") : fPath.substr(0, slash);
  struct stat st {};
  bool parentExists = stat(parent.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
  return Win32ErrorFromErrno(ENOENT, !parentExists);
}

// For a long path the result leads through fDir and works only while this object lives, so the
// object must outlast the call that uses the string.
std::string TNativePath::Reachable() const {
  if (fDir == AT_FDCWD) return fPath;
  return DescriptorPath(fDir) + "/" + fName;
}

std::string DescriptorPath(int pFd) { return "/proc/self/fd/" + std::to_string(pFd); }

uint64_t FileTimeOf(const struct statx_timestamp& pStamp) noexcept {
  return UnixTimeToFileTime(pStamp.tv_sec, pStamp.tv_nsec);
}

struct timespec TimespecOf(uint64_t pFileTime) noexcept {
  timespec ts{0, UTIME_OMIT};
  if (pFileTime != 0) {
    int64_t seconds, nanoseconds;
    FileTimeToUnixTime(pFileTime, seconds, nanoseconds);
    ts.tv_sec = static_cast<time_t>(seconds);
    ts.tv_nsec = static_cast<long>(nanoseconds);
  }
  return ts;
}

bool StatxOf(const TNativePath& pPath, bool pFollow, unsigned pMask, struct statx& pStat) {
  if (!pPath.IsValid()) {
    // Gives callers that read errno a value; the exact reason is in Error().
    errno = ENOENT;
    return false;
  }
  int flags = AT_STATX_SYNC_AS_STAT | (pFollow ? 0 : AT_SYMLINK_NOFOLLOW);
  return statx(pPath.Dir(), pPath.Name(), flags, pMask, &pStat) == 0;
}

uint32_t AttributesFromStatx(const struct statx& pStat, std::string_view pName, bool pLinkTargetIsFolder) {
  uint32_t a = 0;
  bool isLink = S_ISLNK(pStat.stx_mode);
  if (isLink) {
    a |= faAttr::ReparsePoint;
    if (pLinkTargetIsFolder) a |= faAttr::Directory;
  } else if (S_ISDIR(pStat.stx_mode)) {
    a |= faAttr::Directory;
    // The mask tells which attribute bits the file system reports, so a bit counts only when it is
    // set in both words.
    if (pStat.stx_attributes_mask & pStat.stx_attributes & STATX_ATTR_MOUNT_ROOT) a |= faAttr::ReparsePoint;
  }
  if ((pStat.stx_mode & S_IWUSR) == 0) a |= faAttr::ReadOnly;
  size_t slash = pName.rfind('/');
  // Name() is the whole path when that is short, so the last part has to be cut out before looking
  // for the leading dot.
  std::string_view name = slash == std::string_view::npos ? pName : pName.substr(slash + 1);
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= faAttr::Hidden;
  // stx_blocks counts units of 512 bytes whatever the block size: a file of 1048576 bytes with 8
  // blocks has 4096 allocated and counts as sparse.
  if (S_ISREG(pStat.stx_mode) && pStat.stx_blocks * 512 < pStat.stx_size) a |= faAttr::SparseFile;
  if (pStat.stx_attributes_mask & pStat.stx_attributes & STATX_ATTR_COMPRESSED) a |= faAttr::Compressed;
  if (pStat.stx_attributes_mask & pStat.stx_attributes & STATX_ATTR_ENCRYPTED) a |= faAttr::Encrypted;
  // Archive and normal appear only when nothing else applies; a read-only plain file gets
  // read-only alone.
  if (a == 0) a = S_ISREG(pStat.stx_mode) ? faAttr::Archive : faAttr::Normal;
  return a;
}

uint32_t GetAttributesOf(const TNativePath& pPath) {
  struct statx st {};
  if (!StatxOf(pPath, false, STATX_BASIC_STATS, st)) return faAttr::Invalid;
  bool targetIsFolder = false;
  if (S_ISLNK(st.stx_mode)) {
    struct statx target {};
    // When a link's target cannot be read, as with a broken link, it is treated as no folder and
    // the link still gets its attributes.
    targetIsFolder = StatxOf(pPath, true, STATX_TYPE, target) && S_ISDIR(target.stx_mode);
  }
  return AttributesFromStatx(st, pPath.Name(), targetIsFolder);
}

ssize_t GetExtendedAttribute(const TNativePath& pPath, const char* pName, void* pBuffer, size_t pSize) {
  if (!pPath.IsValid()) {
    errno = ENOENT;
    return -1;
  }
  return lgetxattr(pPath.Reachable().c_str(), pName, pBuffer, pSize);
}

bool ListExtendedAttributes(const TNativePath& pPath, std::string& pNames) {
  pNames.clear();
  if (!pPath.IsValid()) {
    errno = ENOENT;
    return false;
  }
  std::string path = pPath.Reachable();
  // The size is asked first and the names are read second, so the list can outgrow the buffer in
  // between; after four such tries it gives up.
  for (int attempt = 0; attempt < 4; ++attempt) {
    ssize_t size = llistxattr(path.c_str(), nullptr, 0);
    if (size < 0) return false;
    if (size == 0) return true;
    pNames.resize(static_cast<size_t>(size));
    ssize_t got = llistxattr(path.c_str(), pNames.data(), pNames.size());
    if (got >= 0) {
      pNames.resize(static_cast<size_t>(got));
      return true;
    }
    if (errno != ERANGE) return false; // ERANGE: the list grew in between
  }
  return false;
}

namespace {

// Runs pRemove once more with the owner's write permission when it was refused and the entry is
// read-only; the old mode comes back when the second try fails as well.
template <class F>
int RetryWritable(int pDir, const char* pName, int pError, F pRemove) {
  if (pError != EACCES && pError != EPERM) return pError;
  struct stat st {};
  // Gives up with the first error when the entry is a link, whose mode change would land on its
  // target, or is already writable, so that the mode cannot be the cause.
  if (fstatat(pDir, pName, &st, AT_SYMLINK_NOFOLLOW) != 0 || S_ISLNK(st.st_mode) || (st.st_mode & S_IWUSR)) return pError;
  mode_t mode = st.st_mode & 07777;
  if (fchmodat(pDir, pName, mode | S_IWUSR, 0) != 0) return pError;
  int error = pRemove();
  if (error != 0) fchmodat(pDir, pName, mode, 0);
  return error;
}

} // namespace

int RemoveFileAt(int pDir, const char* pName, bool pForce) {
  auto remove = [&] { return unlinkat(pDir, pName, 0) == 0 ? 0 : errno; };
  int error = remove();
  if (error != 0 && pForce) error = RetryWritable(pDir, pName, error, remove);
  return error;
}

int RemoveFolderAt(int pDir, const char* pName, bool pForce) {
  auto remove = [&]() -> int {
    for (int attempt = 0;; ++attempt) {
      if (unlinkat(pDir, pName, AT_REMOVEDIR) == 0) return 0;
      int error = errno;
      // Counts as success, so two callers removing the same folder do not fail each other.
      if (error == ENOENT) return 0;
      if (error == ENOTDIR) {
        // A link to a folder goes as a link; anything else is no folder.
        struct stat st {};
        if (fstatat(pDir, pName, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
          return unlinkat(pDir, pName, 0) == 0 ? 0 : errno;
        return error;
      }
      // Only "not empty" is worth a wait, and only on the first attempt; other errors return at
      // once.
      if ((error != ENOTEMPTY && error != EEXIST) || attempt > 0) return error;
      // Something may still be letting go of its last entry.
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
  };
  int error = remove();
  // The retry runs the whole lambda again, including its own wait for a folder that is not empty.
  if (error != 0 && pForce) error = RetryWritable(pDir, pName, error, remove);
  return error;
}

int SetCompressionFlag(int pFd, bool pCompressed) {
  int flags = 0;
  // The current flags are read first because setting replaces the whole word, and the entry's
  // other flags must survive. When nothing would change, no write is made.
  if (ioctl(pFd, FS_IOC_GETFLAGS, &flags) != 0) return errno;
  int wanted = pCompressed ? (flags | FS_COMPR_FL) : (flags & ~FS_COMPR_FL);
  if (wanted == flags) return 0;
  return ioctl(pFd, FS_IOC_SETFLAGS, &wanted) == 0 ? 0 : errno;
}

} // namespace kiv
