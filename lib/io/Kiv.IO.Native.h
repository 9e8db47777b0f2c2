// How the file helpers hand a path to the file system: any depth through directory-descriptor
// relative calls, the program's error numbers for errno, the attribute word of an entry and the
// extended attributes that hold NTFS facts on volumes mounted through ntfs-3g.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>

#include <ctime>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

// A path ready for *at() calls. Short paths are used as they are (relative to the current
// folder); a path beyond PATH_MAX has its parent opened component by component, so Dir() is a
// descriptor of the parent and Name() the last part. A Windows form or a URL names nothing here:
// Error() is then 3 and no call is made.
class TNativePath {
public:
  explicit TNativePath(std::string_view pPath);
  ~TNativePath();
  TNativePath(const TNativePath&) = delete;
  TNativePath& operator=(const TNativePath&) = delete;

  // 0, or the program's error that keeps the path from the file system.
  uint32_t Error() const noexcept { return fError; }
  bool IsValid() const noexcept { return fError == 0; }
  int Dir() const noexcept { return fDir; }
  const char* Name() const noexcept { return fName.c_str(); }
  // The path as given to the file system (trailing delimiters removed, "/" kept).
  const std::string& Path() const noexcept { return fPath; }
  // The program's error for errno after a failed call on this path: a missing entry is 3 when
  // its parent folder is missing too, else 2.
  uint32_t ErrorOf(int pErrno) const;
  // A path that reaches the entry for calls without an *at() form: the path itself when short,
  // else the parent's descriptor through /proc followed by the name.
  std::string Reachable() const;

private:
  std::string fPath;
  std::string fName;
  int fDir = AT_FDCWD;
  uint32_t fError = 0;
};

// The path of an open descriptor through /proc, for calls that take no descriptor.
std::string DescriptorPath(int pFd);

// statx of the entry; pFollow follows a final symbolic link. False with errno set on failure.
bool StatxOf(const TNativePath& pPath, bool pFollow, unsigned pMask, struct statx& pStat);

// A statx time stamp as 100-ns units since 1601; and such a value for utimensat, 0 (no date)
// leaving that time as it is.
uint64_t FileTimeOf(const struct statx_timestamp& pStamp) noexcept;
struct timespec TimespecOf(uint64_t pFileTime) noexcept;

// The attribute word of an entry: directory 0x10 (also for a link to a folder), read-only 0x1 when
// the owner lacks write, hidden 0x2 for a leading dot, reparse point 0x400 for a symbolic link or
// a mount point, sparse 0x200 when fewer bytes are allocated than the size, compressed 0x800 and
// encrypted 0x4000 from the file system; archive 0x20 for a plain file, normal 0x80 otherwise.
// pLinkTargetIsFolder is asked only for symbolic links.
uint32_t AttributesFromStatx(const struct statx& pStat, std::string_view pName, bool pLinkTargetIsFolder);
// 0xFFFFFFFF when the entry cannot be read (errno set).
uint32_t GetAttributesOf(const TNativePath& pPath);

// The value of an extended attribute of the entry itself (links are not followed); -1 with errno
// set when it is missing or cannot be read.
ssize_t GetExtendedAttribute(const TNativePath& pPath, const char* pName, void* pBuffer, size_t pSize);
// The names of the extended attributes, each closed by a zero; false on failure.
bool ListExtendedAttributes(const TNativePath& pPath, std::string& pNames);

// Removes a file or a link from the folder pDir. With pForce a refused read-only file is retried
// once with the owner's write permission, which file systems with Windows semantics (cifs,
// ntfs-3g) need; the permission is taken back when that fails too. 0 or errno.
int RemoveFileAt(int pDir, const char* pName, bool pForce);
// Removes an empty folder, or a link to one. An entry already gone counts as removed; a folder
// still found not empty is tried once more after 50 ms. pForce as above. 0 or errno.
int RemoveFolderAt(int pDir, const char* pName, bool pForce);
// Sets or clears the compression flag of an open entry; 0 or errno.
int SetCompressionFlag(int pFd, bool pCompressed);

// ntfs-3g keeps NTFS facts in these attributes.
inline constexpr const char* NtfsReparseDataAttribute = "system.ntfs_reparse_data";
inline constexpr const char* NtfsCreationTimeAttribute = "system.ntfs_crtime";
// Named data streams are the user attributes of an entry.
inline constexpr std::string_view StreamAttributePrefix = "user.";

} // namespace kiv
