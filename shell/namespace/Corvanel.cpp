/*
 * Answers questions about paths and the volumes behind them: what form a path has, how two paths
 * compare, whether a place is remote or reachable, how much space it has, and how sizes and names
 * are shown and sorted. Windows-form paths and URLs are handled as text only and are turned away
 * before lstat or statvfs. Mount lookups go through one process-wide table that is reloaded when
 * older than a second. GetDriveSpace leaves its outcome in the last OS error, which
 * IsDriveAccessible reads straight afterwards, so no other call may come between them.
 */
#include "shell/namespace/Corvanel.h"

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.IO.Services.h"
#include "shell/namespace/Kiv.Shell.Errors.h"
#include "shell/namespace/Kiv.Shell.MountInfo.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "lib/core/Kiv.StringUtils.h"
#include "shell/namespace/KivSelectionList.h"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <memory>
#include <mutex>
#include <sstream>
#include <thread>
#include <utility>
#include <vector>

namespace kiv {

namespace {

// Windows-form paths and URLs compare without regard to case, other paths exactly.
// IsNativeLookupPath uses the same test to keep such text away from the file system.
bool IgnoresCase(std::string_view p) { return TPathUtils::IsWindowsForm(p) || TPathUtils::IsURL(p); }

// Mount points and their file-system types, read from the process's mount table. Reading that
// table never touches the mounted file systems, so a hung network mount cannot block here.
class TMountTable {
public:
  // Returns an empty type when no mount point covers the path.
  std::string FileSystemTypeOf(std::string_view pPath) {
    std::string mountPoint, type;
    MountOf(pPath, mountPoint, type);
    return type;
  }

  // The last of the longest mount points holding the path wins: a later mount covers an earlier
  // one at the same place.
  bool MountOf(std::string_view pPath, std::string& pMountPoint, std::string& pType) {
    // Held while the table is loaded and searched, so no caller sees it half filled. The results
    // are copied into the caller's strings and stay valid after a later reload.
    std::lock_guard lock(fLock);
    auto now = std::chrono::steady_clock::now();
    // A mount made or removed within the last second may not be seen yet. The table is empty only
    // before the first load, as Load always leaves at least one entry.
    if (fMounts.empty() || now - fLoaded > std::chrono::seconds(1)) {
      Load();
      fLoaded = now;
    }
    size_t best = 0;
    bool found = false;
    for (const auto& [mountPoint, fsType] : fMounts) {
      // An entry of equal length is let through, and that is what makes the later one win. With
      // "/", "/mnt" and "/mnt" again, "/mnt/x" ends up with the type of the third entry.
      if (mountPoint.size() < best || !Covers(mountPoint, pPath)) continue;
      best = mountPoint.size();
      pMountPoint = mountPoint;
      pType = fsType;
      found = true;
    }
    return found;
  }

private:
  // The match must end at a name boundary: "/mnt/a" covers "/mnt/a" and "/mnt/a/x" but not
  // "/mnt/ab". The root needs its own case because it already ends in the slash that is looked
  // for. It covers any text at all, so callers first check that the path is absolute.
  static bool Covers(const std::string& pMountPoint, std::string_view pPath) {
    if (pMountPoint == "/") return true;
    return pPath.substr(0, pMountPoint.size()) == pMountPoint &&
           (pPath.size() == pMountPoint.size() || pPath[pMountPoint.size()] == '/');
  }

  void Load() {
    fMounts.clear();
    std::ifstream in("/proc/self/mountinfo");
    std::stringstream text;
    text << in.rdbuf();
    for (TMountEntry& entry : ParseMountInfoLines(text.str()))
      fMounts.emplace_back(std::move(entry.MountPoint), std::move(entry.FileSystem));
    // If the table cannot be read, a root entry without a type stands in. Lookups still find a
    // mount, and the emptiness test in MountOf does not cause a new load on every call.
    if (fMounts.empty()) fMounts.emplace_back("/", "");
  }

  std::mutex fLock;
  std::vector<std::pair<std::string, std::string>> fMounts;
  std::chrono::steady_clock::time_point fLoaded;
};

// Created on first use, which the language makes safe even when several threads arrive at once.
TMountTable& Mounts() {
  static TMountTable table;
  return table;
}

// Compares code points, folding case for a text that ignores it; an invalid byte only ever
// equals itself.
class TPathCharReader {
public:
  // Keeps only a view, so the text must outlive the reader.
  TPathCharReader(std::string_view pText, bool pFold) : fText(pText), fFold(pFold) {}
  bool AtEnd() const { return fPos >= fText.size(); }
  // Call it only while AtEnd is false, since it reads at the current position. An invalid byte is
  // mapped above 0x10FFFF, the last code point: 0xFF gives 0x1100FF, which no valid character can
  // equal and which sorts after all of them.
  char32_t Next() {
    size_t start = fPos;
    bool valid = true;
    char32_t c = NextUtf8Char(fText, fPos, &valid);
    if (!valid) return 0x110000 + static_cast<unsigned char>(fText[start]);
    return fFold ? LowerCaseChar(c) : c;
  }

private:
  std::string_view fText;
  bool fFold;
  size_t fPos = 0;
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The group separator text has priority over the single thousands character; with neither, the
// digits run together. A separator goes in wherever the number of digits left is a multiple of
// three: in 1234567 before the 2 (six left) and before the 5 (three left).
std::string WithThousands(uint64_t pValue) {
  const TFormatSettings& numbers = GetDisplayNumberSettings();
  const std::string separator = !numbers.GroupSeparator.empty()  ? numbers.GroupSeparator
                                : numbers.ThousandSeparator != 0 ? std::string(1, numbers.ThousandSeparator)
                                                                 : std::string();
  std::string digits = std::to_string(pValue);
  std::string r;
  for (size_t i = 0; i < digits.size(); ++i) {
    if (i > 0 && (digits.size() - i) % 3 == 0) r += separator;
    r += digits[i];
  }
  return r;
}

} // namespace

bool IsNativeAbsolutePath(std::string_view pPath) { return !pPath.empty() && pPath[0] == '/'; }

// Relative paths pass as well; they are then resolved against the current directory.
bool IsNativeLookupPath(std::string_view pPath) { return !pPath.empty() && !IgnoresCase(pPath); }

// Stripping "/" would leave nothing, so the root is put back. An empty path stays empty and does
// not turn into the root.
std::string ExcludeTrailingDelimiterKeepRoot(std::string_view pPath) {
  std::string r = TPathUtils::ExcludeTrailingPathDelimiter(pPath);
  return r.empty() && IsNativeAbsolutePath(pPath) ? std::string("/") : r;
}

std::string IncludeTrailingDelimiter(std::string_view pPath) {
  if (!pPath.empty() && TPathUtils::IsPathDelimiter(pPath, pPath.size() - 1)) return std::string(pPath);
  return std::string(pPath) + TPathUtils::PathDelimiterOf(pPath);
}

bool IsFileSystemPath(std::string_view pPath) {
  return TPathUtils::StartsWithDriveLetter(pPath) || TKivPathList::IsUNCPath(pPath) ||
         TKivPathList::IsUncServer(pPath) || IsNativeAbsolutePath(pPath);
}

// Tells "http:" from a drive letter by length: up to and including the colon, "C:" has two units
// and is no protocol. An opening quote is not counted, so a quoted drive path is not mistaken for
// one. The length is in UTF-16 units, so a single accented letter, though two bytes long, still
// counts as one.
bool HasProtocolPrefix(std::string_view pPath) {
  if (TPathUtils::IsUnicodeAPICallPath(pPath) || IsNativeAbsolutePath(pPath)) return false;
  size_t colon = pPath.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  std::string_view prefix = pPath.substr(0, colon + 1);
  if (!prefix.empty() && prefix.front() == '"') prefix.remove_prefix(1);
  if (!prefix.empty() && prefix.back() == '"') prefix.remove_suffix(1);
  return Utf16Length(prefix) > 2;
}

bool IsSearchMsPath(std::string_view pPath) {
  std::string_view t = pPath;
  // The length check keeps a lone quote, which is both first and last character, from making
  // size() - 2 wrap around.
  if (t.size() >= 2 && t.front() == '\'' && t.back() == '\'') t = t.substr(1, t.size() - 2);
  while (!t.empty() && t.front() == ' ') t.remove_prefix(1);
  return TextStartsWith(t, "search-ms:");
}

// Accepts the extension with or without its dot. A trailing delimiter is dropped first, so
// "pack.zip/" has the extension ".zip" too.
bool HasFileExtension(std::string_view pPath, std::string_view pExt) {
  std::string ext(pExt);
  if (!ext.empty() && ext[0] != '.') ext.insert(ext.begin(), '.');
  return SameText(PathExtractFileExt(TPathUtils::ExcludeTrailingPathDelimiter(pPath)), ext);
}

TFileSystemSpeed FileSystemSpeedOf(std::string_view pType) {
  // FUSE file systems that reach another machine.
  static constexpr std::string_view fuseNetwork[] = {
      "fuse.sshfs",     "fuse.rclone",   "fuse.s3fs",   "fuse.gcsfuse",  "fuse.goofys",   "fuse.blobfuse",
      "fuse.blobfuse2", "fuse.curlftpfs", "fuse.smbnetfs", "fuse.davfs2", "fuse.glusterfs", "fuse.ceph-fuse",
      "fuse.onedriver", "fuse.juicefs",  "fuse.mountpoint-s3"};
  // Has to come before the general test for "fuse.", which would also match "fuse.sshfs" and class
  // it as fssFuse instead of network.
  for (auto n : fuseNetwork)
    if (pType == n) return TFileSystemSpeed::fssNetwork;
  if (pType == "fuse" || pType == "fuseblk" || pType.substr(0, 5) == "fuse.") return TFileSystemSpeed::fssFuse;
  return IsNetworkFileSystemType(pType) ? TFileSystemSpeed::fssNetwork : TFileSystemSpeed::fssLocal;
}

// For a path that is not native and absolute the output strings are left as they were.
bool FindMountOfPath(std::string_view pPath, std::string& pMountPoint, std::string& pType) {
  if (!IsNativeAbsolutePath(pPath)) return false;
  return Mounts().MountOf(pPath, pMountPoint, pType);
}

// UNC paths are remote by their form alone, the others by the type of their mount. No call is made
// on the path itself, so asking is quick even when the server is dead.
bool IsRemotePath(std::string_view pPath) {
  if (TKivPathList::IsUNCPath(pPath) || TKivPathList::IsUncServer(pPath)) return true;
  if (!IsNativeAbsolutePath(pPath)) return false;
  return IsNetworkFileSystemType(Mounts().FileSystemTypeOf(pPath));
}

// Orders by code point, with a path before the longer ones that begin with it: "/a" comes before
// "/a/b". Case is folded separately for each side, depending on that side's own form.
int ComparePathText(std::string_view pFirst, std::string_view pSecond) {
  TPathCharReader a(pFirst, IgnoresCase(pFirst));
  TPathCharReader b(pSecond, IgnoresCase(pSecond));
  while (!a.AtEnd() && !b.AtEnd()) {
    char32_t x = a.Next(), y = b.Next();
    if (x != y) return x < y ? -1 : 1;
  }
  if (a.AtEnd() && b.AtEnd()) return 0;
  return a.AtEnd() ? -1 : 1;
}

// It is enough that one of the two ignores case for the whole comparison to ignore it.
bool PathTextEquals(std::string_view pFirst, std::string_view pSecond) {
  if (IgnoresCase(pFirst) || IgnoresCase(pSecond)) return SameText(pFirst, pSecond);
  return pFirst == pSecond;
}

// Compares text, not path components: "/ab" starts with "/a". A prefix longer than the path gives
// false, as substr stops at the end of the path.
bool PathTextStartsWith(std::string_view pPath, std::string_view pPrefix) {
  if (IgnoresCase(pPath) || IgnoresCase(pPrefix)) return TextStartsWith(pPath, pPrefix);
  return pPath.substr(0, pPrefix.size()) == pPrefix;
}

bool ShellDirectoryExists(std::string_view pPath) {
  if (IsRootDirectory(pPath)) return IsDriveAccessible(pPath, IsMainThread());
  if (!IsNativeLookupPath(pPath)) return false;
  struct stat st {};
  // The trailing slash is removed because with it lstat would follow a symbolic link instead of
  // looking at the link itself.
  return lstat(ExcludeTrailingDelimiterKeepRoot(pPath).c_str(), &st) == 0;
}

bool IsDriveAccessible(std::string_view pPath, bool pInteractive) {
  (void)pInteractive; // no logon dialog exists on this platform yet
  // A bare server has no space to ask for, so it counts as reachable without being contacted, and
  // the last error is cleared as after a success.
  if (TKivPathList::IsUncServer(pPath)) {
    SetLastOSError(0);
    return true;
  }
  int64_t total = 0, free = 0;
  if (GetDriveSpace(pPath, total, free)) return true;
  // Without a way to ask for a logon only a logon failure counts as reachable.
  return GetLastOSError() == 1326;
}

// Gives -1 when the path cannot be looked up or is not there, and 0 for whatever is not a regular
// file. Links are not followed, so a symbolic link also gives 0.
int64_t GetFileSizeFromPath(std::string_view pPath) {
  if (!IsNativeLookupPath(pPath)) return -1;
  struct stat st {};
  if (lstat(ExcludeTrailingDelimiterKeepRoot(pPath).c_str(), &st) != 0) return -1;
  return S_ISREG(st.st_mode) ? static_cast<int64_t>(st.st_size) : 0;
}

namespace {
constexpr uint32_t kRemoteSpaceTimeoutMs = 2000;

// statvfs on a dead network mount can block for minutes; such a query runs on its own thread
// and is abandoned, not waited for, when it does not answer in time (error 1460).
bool BoundedStatVfs(const std::string& pPath, uint32_t pTimeoutMs, struct statvfs& pResult, int& pErrno) {
  // A timeout of zero means a direct call on the caller's thread, which spares local paths a
  // thread per query.
  if (pTimeoutMs == 0) {
    if (statvfs(pPath.c_str(), &pResult) == 0) return true;
    pErrno = errno;
    return false;
  }
  struct TQuery {
    std::mutex lock;
    std::condition_variable done;
    bool finished = false;
    int rc = 0;
    int error = 0;
    struct statvfs vfs {};
  };
  // Shared between the caller and the thread, because after a timeout the thread is still running
  // and writes its answer when the caller has long returned. The path is copied into the thread
  // for the same reason.
  auto query = std::make_shared<TQuery>();
  std::thread([query, pPath] {
    // The call is made into a local and without the lock. If the thread held the lock during a
    // blocked statvfs, wait_for could not take it back to return, and the timeout would have no
    // effect.
    struct statvfs vfs {};
    int rc = statvfs(pPath.c_str(), &vfs);
    int error = rc == 0 ? 0 : errno;
    std::lock_guard g(query->lock);
    query->rc = rc;
    query->error = error;
    query->vfs = vfs;
    query->finished = true;
    query->done.notify_all();
  }).detach();
  std::unique_lock g(query->lock);
  // The condition covers both an answer that came before the wait began and a wake-up without
  // cause.
  if (!query->done.wait_for(g, std::chrono::milliseconds(pTimeoutMs), [&] { return query->finished; })) {
    pErrno = ETIMEDOUT;
    return false;
  }
  if (query->rc != 0) {
    pErrno = query->error;
    return false;
  }
  pResult = query->vfs;
  return true;
}
} // namespace

// Both values are -1 on every failure, and each way out sets the last OS error. A path that is not
// looked up gets 15 for a drive letter, 53 for a UNC path and 3 for the rest.
bool GetDriveSpace(std::string_view pPath, int64_t& pTotal, int64_t& pFree) {
  pTotal = -1;
  pFree = -1;
  if (!IsNativeLookupPath(pPath)) {
    // A Windows drive or share names nothing that this platform can ask.
    SetLastOSError(TPathUtils::StartsWithDriveLetter(pPath) ? 15u : TKivPathList::IsUNCPath(pPath) ? 53u : 3u);
    return false;
  }
  struct statvfs vfs {};
  int error = 0;
  if (!BoundedStatVfs(std::string(pPath), IsRemotePath(pPath) ? kRemoteSpaceTimeoutMs : 0, vfs, error)) {
    bool parentMissing = false;
    // ENOENT does not say whether the last name or a folder above it is missing. Looking at the
    // parent settles that, so the error conversion can tell the two apart.
    if (error == ENOENT) {
      struct stat st {};
      std::string parent = ExcludeTrailingDelimiterKeepRoot(TKivSelectionList::GetParentPathFromPath(pPath));
      parentMissing = !parent.empty() && lstat(parent.c_str(), &st) != 0;
    }
    SetLastOSError(Win32ErrorFromErrno(error, parentMissing));
    return false;
  }
  // Block counts are in units of f_frsize, and both factors are widened before multiplying so that
  // large volumes do not overflow. The free value uses f_bavail, which leaves out the blocks
  // reserved for privileged users.
  pTotal = static_cast<int64_t>(static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize);
  pFree = static_cast<int64_t>(static_cast<uint64_t>(vfs.f_bavail) * vfs.f_frsize);
  SetLastOSError(0);
  return true;
}

bool IsWow64Process() { return false; }

// A negative size, as GetFileSizeFromPath returns for a failed lookup, gives an empty text. The KB
// style rounds up, so 1 byte shows as 1 KB and 1025 bytes as 2 KB.
std::string FormatByteSize(int64_t pSize, bool pKbStyle) {
  if (pSize < 0) return {};
  const auto size = static_cast<uint64_t>(pSize);
  if (pKbStyle) return WithThousands(size / 1024 + (size % 1024 != 0 ? 1 : 0)) + " KB";
  if (size < 1024) return std::to_string(size) + " bytes";
  static constexpr const char* units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
  int unit = 0;
  unsigned __int128 divisor = 1024;
  // Moves on at 1000 and not at 1024, so there are never four digits before the unit. 1024000
  // bytes would be 1000 KB and become 0.97 MB instead.
  while (unit < 5 && size / divisor >= 1000) {
    divisor *= 1024;
    ++unit;
  }
  uint64_t whole = static_cast<uint64_t>(size / divisor);
  int decimals = whole < 10 ? 2 : whole < 100 ? 1 : 0;
  unsigned __int128 scale = decimals == 2 ? 100 : decimals == 1 ? 10 : 1;
  // Digits beyond the shown ones are cut off, not rounded: 2047 bytes give 204700 / 1024 = 199,
  // shown as 1.99 KB with a point as separator. The product needs 128 bits, since a size near the
  // 64-bit limit times 100 would overflow.
  auto scaled = static_cast<uint64_t>(static_cast<unsigned __int128>(size) * scale / divisor);
  std::string text = std::to_string(scaled / static_cast<uint64_t>(scale));
  if (decimals > 0) {
    std::string fraction = std::to_string(scaled % static_cast<uint64_t>(scale));
    // Pads the fraction with leading zeros: 1075 bytes scale to 104, whose remainder 4 must appear
    // as "04", or 1.04 KB would read as 1.4.
    text += GetDisplayNumberSettings().DecimalSeparator +
            std::string(static_cast<size_t>(decimals) - fraction.size(), '0') + fraction;
  }
  return text + " " + units[unit];
}

// Sorts runs of digits by their value and everything else by lower-cased character, so "file2"
// comes before "file10". A result of 0 does not mean equal text: "a007" and "A7" compare as the
// same.
int CompareStrLogical(std::string_view pFirst, std::string_view pSecond) {
  size_t i = 0, j = 0;
  while (i < pFirst.size() && j < pSecond.size()) {
    if (IsDigit(pFirst[i]) && IsDigit(pSecond[j])) {
      size_t ei = i, ej = j;
      while (ei < pFirst.size() && IsDigit(pFirst[ei])) ++ei;
      while (ej < pSecond.size() && IsDigit(pSecond[ej])) ++ej;
      std::string_view a = pFirst.substr(i, ei - i), b = pSecond.substr(j, ej - j);
      while (a.size() > 1 && a[0] == '0') a.remove_prefix(1);
      while (b.size() > 1 && b[0] == '0') b.remove_prefix(1);
      // With leading zeros gone, the longer run is the larger number, and runs of equal length
      // order as text just as they do by value. Nothing is converted to an integer, so no run is
      // too long.
      if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
      if (int c = a.compare(b)) return c < 0 ? -1 : 1;
      i = ei;
      j = ej;
      continue;
    }
    char32_t x = LowerCaseChar(NextUtf8Char(pFirst, i));
    char32_t y = LowerCaseChar(NextUtf8Char(pSecond, j));
    if (x != y) return x < y ? -1 : 1;
  }
  if (i >= pFirst.size() && j >= pSecond.size()) return 0;
  return i >= pFirst.size() ? -1 : 1;
}

} // namespace kiv
