/*
 * Answers questions about files with Linux system calls: attributes, access times, path parts and
 * reading by windows. Failures of the time and reading calls become EOSError, while the yes-or-no
 * queries return false. TFileWindowReader owns its descriptor and loads the first window while it
 * is constructed, after which SetPosition alone changes position, length, end flag and buffer
 * together. Path functions first decide between Windows and POSIX form, since that settles which
 * characters separate the parts.
 */
#include "lib/core/Kiv.IO.Services.h"

#include "lib/core/Kiv.DateUtils.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "lib/core/Kiv.StringUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>

namespace kiv {

namespace {

// Seconds from 1601-01-01 to 1970-01-01: 134774 days of 86400 seconds.
constexpr int64_t UnixEpochInFileTimeSeconds = 11644473600LL;

std::string HostName() {
  char buf[HOST_NAME_MAX + 1] = {};
  // The last byte of the buffer stays zero, so the name is terminated even if it was cut. Only the
  // part before the first dot is returned.
  if (gethostname(buf, sizeof buf - 1) != 0) return {};
  std::string name(buf);
  return name.substr(0, name.find('.'));
}

// In a POSIX path a backslash is an ordinary name character, so only the slash separates there.
size_t LastDelimiter(std::string_view pPath) {
  if (TPathUtils::IsWindowsForm(pPath)) return pPath.find_last_of("\\/");
  return pPath.rfind('/');
}

} // namespace

// On false, pAttributes is left unchanged.
bool GetFileAttributesOf(std::string_view pPath, uint32_t& pAttributes) {
  if (pPath.empty()) return false;
  std::string path(pPath);
  struct statx sx {};
  if (statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) != 0) return false;
  uint32_t a = 0;
  bool isLink = S_ISLNK(sx.stx_mode);
  bool isDir = S_ISDIR(sx.stx_mode);
  if (isLink) {
    a |= faAttr::ReparsePoint;
    struct stat target {};
    // Here the link is followed, so a link to a folder carries both bits; a dangling link stays a
    // plain reparse point.
    if (stat(path.c_str(), &target) == 0 && S_ISDIR(target.st_mode)) a |= faAttr::Directory;
  } else if (isDir) {
    a |= faAttr::Directory;
    // A mount point lies on another device than its parent folder.
    struct stat parent {};
    // The inode comparison catches the root folder, whose ".." is itself and so lies on the same
    // device.
    if (stat((path + "/..").c_str(), &parent) == 0 &&
        (parent.st_dev != makedev(sx.stx_dev_major, sx.stx_dev_minor) || parent.st_ino == sx.stx_ino))
      a |= faAttr::ReparsePoint;
  }
  if ((sx.stx_mode & S_IWUSR) == 0) a |= faAttr::ReadOnly;
  // Without removing the trailing delimiter, "/home/.cache/" would yield an empty name and not be
  // seen as hidden.
  std::string name = PathExtractFileName(TPathUtils::ExcludeTrailingPathDelimiter(pPath));
  if (!name.empty() && name[0] == '.' && name != "." && name != "..") a |= faAttr::Hidden;
  // Blocks count 512 bytes each: a file of 1048576 bytes with 8 blocks has 4096 bytes allocated
  // and is sparse.
  if (S_ISREG(sx.stx_mode) && sx.stx_blocks * 512 < sx.stx_size) a |= faAttr::SparseFile;
  // The mask tells which attributes the file system reports at all; a bit outside it carries no
  // information.
  if (sx.stx_attributes_mask & sx.stx_attributes & STATX_ATTR_COMPRESSED) a |= faAttr::Compressed;
  if (sx.stx_attributes_mask & sx.stx_attributes & STATX_ATTR_ENCRYPTED) a |= faAttr::Encrypted;
  // Archive and Normal are fallbacks only: a read-only regular file gets ReadOnly without Archive.
  if (a == 0) a = S_ISREG(sx.stx_mode) ? faAttr::Archive : faAttr::Normal;
  pAttributes = a;
  return true;
}

bool FileExists(std::string_view pPath) {
  struct stat st {};
  return !pPath.empty() && stat(std::string(pPath).c_str(), &st) == 0 && !S_ISDIR(st.st_mode);
}

uint64_t UnixTimeToFileTime(int64_t pSeconds, int64_t pNanoseconds) noexcept {
  return TKivFileTime::FromUnixTime(pSeconds, static_cast<uint32_t>(pNanoseconds)).ToUInt64();
}

void FileTimeToUnixTime(uint64_t pFileTime, int64_t& pSeconds, int64_t& pNanoseconds) noexcept {
  // 116444736010000005 gives 11644473601 - 11644473600 = 1 second and 5 * 100 = 500 nanoseconds.
  // Dates before 1970 give negative seconds, while the nanoseconds stay positive or zero.
  pSeconds = static_cast<int64_t>(pFileTime / 10000000ULL) - UnixEpochInFileTimeSeconds;
  pNanoseconds = static_cast<int64_t>(pFileTime % 10000000ULL) * 100;
}

uint64_t GetFileLastAccessTime(std::string_view pPath) {
  struct stat st {};
  if (stat(std::string(pPath).c_str(), &st) != 0) throw EOSError::FromErrno(errno, pPath);
  return UnixTimeToFileTime(st.st_atim.tv_sec, st.st_atim.tv_nsec);
}

void SetFileLastAccessTime(std::string_view pPath, uint64_t pFileTime) {
  int64_t s, ns;
  FileTimeToUnixTime(pFileTime, s, ns);
  timespec times[2];
  times[0].tv_sec = static_cast<time_t>(s);
  times[0].tv_nsec = static_cast<long>(ns);
  times[1].tv_sec = 0;
  // UTIME_OMIT keeps the modification time as it is; the seconds beside it are then ignored.
  times[1].tv_nsec = UTIME_OMIT;
  if (utimensat(AT_FDCWD, std::string(pPath).c_str(), times, 0) != 0) throw EOSError::FromErrno(errno, pPath);
}

// A path that ends in a delimiter gives an empty name.
std::string PathExtractFileName(std::string_view pPath) {
  size_t p = LastDelimiter(pPath);
  return std::string(p == std::string_view::npos ? pPath : pPath.substr(p + 1));
}

std::string PathExtractFileExt(std::string_view pPath) {
  size_t p = LastDelimiter(pPath);
  std::string_view name = p == std::string_view::npos ? pPath : pPath.substr(p + 1);
  // Searches the last part only, so a dot in a folder name does not count. "a.tar.gz" gives ".gz",
  // and ".profile" is all extension.
  size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? std::string() : std::string(name.substr(dot));
}

std::string PathExtractDir(std::string_view pPath) {
  size_t p = LastDelimiter(pPath);
  if (p == std::string_view::npos) return {};
  // Keeps the delimiter of the root: "/etc" gives "/", not an empty folder.
  if (p == 0) return std::string(pPath.substr(0, 1));
  return std::string(pPath.substr(0, p));
}

bool InSameFolder(std::string_view pFirst, std::string_view pSecond) {
  return SamePath(PathExtractDir(pFirst), PathExtractDir(pSecond));
}

bool IsLocalUNCPath(std::string_view pPath) {
  if (!TPathUtils::IsWindowsForm(pPath)) return true;
  std::string path = TPathUtils::RevertUnicodeAPICallPath(pPath);
  if (path.size() < 2 || path[0] != '\\' || path[1] != '\\') return true;
  size_t end = path.find('\\', 2);
  if (end == std::string::npos) return false; // a bare server name
  // For "\\pc1\share" the next backslash is at index 5, so the host is the 3 characters from index
  // 2, "pc1".
  std::string_view host = std::string_view(path).substr(2, end - 2);
  std::string own = HostName();
  // An unknown own name is empty and must not match an empty host.
  return SameText(host, "LOCALHOST") || (!own.empty() && SameText(host, own));
}

// The caller owns the descriptor and must close it.
int OpenFileForReading(std::string_view pPath) {
  std::string path(pPath);
  int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOATIME);
  // O_NOATIME is refused for files of other users.
  if (fd < 0 && errno == EPERM) fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw EOSError::FromErrno(errno, pPath);
  return fd;
}

TFileWindowReader::TFileWindowReader(std::string_view pPath, uint64_t pWindowSize,
                                                     Ref<ICancellationIndicator> pCancellation)
    : fPath(pPath), fWindowSize(pWindowSize), fCancellation(std::move(pCancellation)) {
  // A window of size 0 would never move forward through the file.
  if (fWindowSize == 0) throw EOSError::CreateWithPath(87, pPath);
  fFd = OpenFileForReading(pPath);
  struct stat st {};
  if (fstat(fFd, &st) != 0 || st.st_size == 0) {
    int err = st.st_size == 0 ? 0 : errno;
    // Closed by hand, since the destructor does not run when a constructor throws.
    close(fFd);
    fFd = -1;
    // Like a mapping, an empty file cannot be windowed.
    throw err ? EOSError::FromErrno(err, pPath) : EOSError::CreateWithPath(1006, pPath);
  }
  posix_fadvise(fFd, 0, 0, POSIX_FADV_SEQUENTIAL);
  // Makes Data, ActualLength and Eof valid before the caller's first move.
  SetPosition(0);
}

TFileWindowReader::~TFileWindowReader() {
  if (fFd >= 0) close(fFd);
}

bool TFileWindowReader::Cancelled() const {
  return fCancellation && fCancellation->IsCancellationRequested();
}

void TFileWindowReader::SetPosition(uint64_t pPosition) {
  fPosition = pPosition;
  struct stat st {};
  // The size is asked again for every window, so a file that grew or shrank meanwhile is noticed.
  if (fstat(fFd, &st) != 0) throw EOSError::FromErrno(errno, fPath);
  uint64_t size = static_cast<uint64_t>(st.st_size);
  if (pPosition >= size) {
    fEof = true;
    fLength = 0;
    return;
  }
  uint64_t want = std::min(fWindowSize, size - pPosition);
  // The buffer never gets smaller, so fLength, not its size, tells how many bytes belong to the
  // window.
  if (fBuffer.size() < want) fBuffer.resize(want);
  uint64_t got = 0;
  while (got < want) {
    // pread may return less than asked, hence the loop; got shifts both the target and the file
    // offset.
    ssize_t n = pread(fFd, fBuffer.data() + got, want - got, static_cast<off_t>(pPosition + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EOSError::FromErrno(errno, fPath);
    }
    if (n == 0) break; // the file shrank since fstat
    got += static_cast<uint64_t>(n);
  }
  fLength = got;
  // Marks the end also when the file lost these bytes after its size was read.
  fEof = got == 0;
}

} // namespace kiv
