#include "lib/io/Kiv.IO.Directory.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/io/Kiv.IO.Native.h"
#include "lib/core/Kiv.Messages.MessageManager.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/io/Kiv.Security.AccessControl.h"
#include "lib/io/Kiv.Security.User.h"
#include "shell/namespace/Kiv.Shell.Errors.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"
#include "shell/namespace/KivSelectionList.h"

#include <fcntl.h>
#include <csignal>
#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <random>
#include <thread>
#include <utility>
#include <vector>

namespace kiv {

namespace {

constexpr uint32_t cFileExists = 80;
constexpr uint32_t cNotSameDevice = 17;
constexpr uint32_t cInvalidOwner = 1307;
constexpr size_t cBackupBufferSize = 0x400000;

uint32_t ErrorOf(int pErrno, std::string_view pPath) {
  TNativePath native(pPath);
  return native.ErrorOf(pErrno);
}

class TFd {
public:
  explicit TFd(int pFd = -1) noexcept : fFd(pFd) {}
  ~TFd() {
    if (fFd >= 0 && fOwned) close(fFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const noexcept { return fFd; }
  bool Valid() const noexcept { return fFd >= 0; }
  void Reset(int pFd) noexcept {
    if (fFd >= 0 && fOwned) close(fFd);
    fFd = pFd;
    fOwned = true;
  }
  // A descriptor another object owns and closes.
  void Borrow(int pFd) noexcept {
    Reset(-1);
    fFd = pFd;
    fOwned = false;
  }
  int Release() noexcept { return std::exchange(fFd, -1); }

private:
  int fFd;
  bool fOwned = true;
};

// 0 or errno.
int CopyContent(int pSource, int pTarget) {
  bool kernelCopy = true;
  std::vector<char> buffer;
  for (;;) {
    if (kernelCopy) {
      ssize_t n = copy_file_range(pSource, nullptr, pTarget, nullptr, 1 << 30, 0);
      if (n > 0) continue;
      if (n == 0) return 0;
      if (errno == EINTR) continue;
      if (errno != EXDEV && errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP && errno != EPERM) return errno;
      kernelCopy = false;
      buffer.resize(1 << 20);
    }
    ssize_t n = read(pSource, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return errno;
    if (n == 0) return 0;
    for (ssize_t done = 0; done < n;) {
      ssize_t w = write(pTarget, buffer.data() + done, static_cast<size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return errno;
      done += w;
    }
  }
}

// Byte for byte from the start of both.
bool SameContent(int pLeft, int pRight) {
  std::vector<char> a(1 << 20), b(1 << 20);
  off_t offset = 0;
  for (;;) {
    ssize_t n = pread(pLeft, a.data(), a.size(), offset);
    if (n < 0) return false;
    ssize_t got = 0;
    while (got < n) {
      ssize_t m = pread(pRight, b.data() + got, static_cast<size_t>(n - got), offset + got);
      if (m <= 0) return false;
      got += m;
    }
    if (n == 0) {
      char extra;
      return pread(pRight, &extra, 1, offset) == 0;
    }
    if (std::memcmp(a.data(), b.data(), static_cast<size_t>(n)) != 0) return false;
    offset += n;
  }
}

// The user attributes and named streams the target's file system takes; the access lists are
// copied apart through libacl.
void CopyExtendedAttributes(int pSource, int pTarget) {
  ssize_t size = flistxattr(pSource, nullptr, 0);
  if (size <= 0) return;
  std::string names(static_cast<size_t>(size), '\0');
  size = flistxattr(pSource, names.data(), names.size());
  if (size <= 0) return;
  names.resize(static_cast<size_t>(size));
  std::vector<char> value;
  for (size_t start = 0; start < names.size();) {
    size_t end = names.find('\0', start);
    std::string name = names.substr(start, end - start);
    start = end + 1;
    if (name.rfind("system.posix_acl_", 0) == 0) continue;
    ssize_t length = fgetxattr(pSource, name.c_str(), nullptr, 0);
    if (length < 0) continue;
    value.resize(static_cast<size_t>(length) + 1);
    length = fgetxattr(pSource, name.c_str(), value.data(), value.size());
    if (length >= 0) fsetxattr(pTarget, name.c_str(), value.data(), static_cast<size_t>(length), 0);
  }
}

// 0 or errno; ENOTSUP when the target keeps no access lists and the source has more than its mode.
int CopyAccessList(int pSource, int pTarget) {
  // Neither has a list beyond its mode bits (the usual case): the mode already says it all.
  if (fgetxattr(pSource, "system.posix_acl_access", nullptr, 0) < 0 && errno == ENODATA &&
      fgetxattr(pTarget, "system.posix_acl_access", nullptr, 0) < 0 && errno == ENODATA)
    return 0;
  acl_t acl = acl_get_fd(pSource);
  if (!acl) return errno == ENOTSUP ? 0 : errno;
  int result = 0;
  if (acl_set_fd(pTarget, acl) != 0) {
    result = errno;
    // A list that says no more than the mode bits needs no list on the target.
    if (result == ENOTSUP && acl_equiv_mode(acl, nullptr) == 0) result = 0;
  }
  acl_free(acl);
  return result;
}

struct TCopyResult {
  uint32_t Error = 0;
  // The access list of the source could not be given to the target.
  int AclError = 0;
  // Said in place of the system's text for Error.
  std::string Message;
};

TCopyResult Failure(uint32_t pError, std::string pMessage = {}) {
  TCopyResult result;
  result.Error = pError;
  result.Message = std::move(pMessage);
  return result;
}

TCopyResult Refusal(uint32_t pError, const char* pText, std::string_view pPath) {
  return Failure(pError, FormatPlaceholders1(LoadResString(pText), pPath));
}

[[noreturn]] void Raise(const TCopyResult& pResult, std::string_view pPath) {
  if (!pResult.Message.empty()) throw EOSError::CreateWithMessage(pResult.Message, pResult.Error);
  throw EOSError::CreateWithPath(pResult.Error, pPath);
}

constexpr const char* cHiddenPrefix = ".kiv-copy-";

std::string RandomSuffix() {
  static constexpr char letters[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  static thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<size_t> pick(0, sizeof letters - 2);
  std::string suffix(6, 'X');
  for (char& c : suffix) c = letters[pick(random)];
  return suffix;
}

// Makes an entry under a free hidden name; pMake gets the name and answers 0 or errno.
int MakeHidden(std::string& pName, const std::function<int(const char*)>& pMake) {
  for (int attempt = 0; attempt < 100; ++attempt) {
    pName = cHiddenPrefix + RandomSuffix();
    int error = pMake(pName.c_str());
    if (error != EEXIST) return error;
  }
  return EEXIST;
}

// The folder a target goes into, opened once: the new entry is made, put in place and taken back
// in that folder, whatever happens to the path meanwhile.
struct TPlace {
  TFd Folder;
  std::string Name;
  std::string Path;
};

// Below pRoot every folder of the target path is opened without following a link; pOpened, when
// it is that folder, is taken as it is.
TCopyResult OpenPlace(const std::string& pTarget, std::string_view pRoot, TPlace& pPlace,
                      const TTargetFolder* pOpened = nullptr) {
  pPlace.Path = pTarget;
  const size_t slash = pTarget.rfind('/');
  pPlace.Name = slash == std::string::npos ? pTarget : pTarget.substr(slash + 1);
  if (pPlace.Name.empty() || pPlace.Name == "." || pPlace.Name == "..") return Failure(123);
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : pTarget.substr(0, slash);
  if (pOpened && pOpened->Handle() >= 0 && pOpened->Path() == folder) {
    pPlace.Folder.Borrow(pOpened->Handle());
    return {};
  }
  std::string root(pRoot);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  std::string rest;
  bool confined = false;
  if (!root.empty() && folder.compare(0, root.size(), root) == 0 &&
      (folder.size() == root.size() || root == "/" || folder[root.size()] == '/')) {
    confined = true;
    rest = folder.substr(root.size());
  }
  std::string walked = confined ? root : folder;
  int fd = open(walked.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return Failure(Win32ErrorFromErrno(errno, errno == ENOENT));
  pPlace.Folder.Reset(fd);
  for (size_t at = 0; at < rest.size();) {
    size_t end = rest.find('/', at);
    if (end == std::string::npos) end = rest.size();
    const std::string part = rest.substr(at, end - at);
    at = end + 1;
    if (part.empty() || part == ".") continue;
    if (walked.back() != '/') walked += '/';
    walked += part;
    if (part == "..") return Failure(161);
    int next = openat(pPlace.Folder.Get(), part.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) {
      const int error = errno;
      struct stat st {};
      if (fstatat(pPlace.Folder.Get(), part.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode))
        return Refusal(1921, "\"{0}\" is a link inside the target folder: nothing is written through it.", walked);
      return Failure(Win32ErrorFromErrno(error, error == ENOENT));
    }
    pPlace.Folder.Reset(next);
  }
  return {};
}

// A new entry made under a hidden name beside the target, and the way it took the target's name.
class TNewEntry {
public:
  TNewEntry(int pFolder, std::string pHidden) : fFolder(pFolder), fHidden(std::move(pHidden)) {
    struct stat st {};
    if (fstatat(fFolder, fHidden.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0) fIno = st.st_ino;
  }
  ~TNewEntry() {
    if (fState == sMade) unlinkat(fFolder, fHidden.c_str(), 0);
  }
  TNewEntry(const TNewEntry&) = delete;
  TNewEntry& operator=(const TNewEntry&) = delete;

  // 0 or errno. Without pReplace an existing target stays (EEXIST); with it the old target is
  // swapped out and kept until Keep or Undo. On failure the new entry is gone.
  int Place(const std::string& pName, bool pReplace);
  // The new entry stays; a replaced target goes.
  void Keep();
  // The target is as it was before Place, and the new entry is gone.
  void Undo();

private:
  int PlaceNew();
  enum { sMade, sPlaced, sSwapped, sAside, sDone } fState = sMade;
  int fFolder;
  std::string fHidden, fName, fAside;
  ino_t fIno = 0;
};

int TNewEntry::PlaceNew() {
  int result = renameat2(fFolder, fHidden.c_str(), fFolder, fName.c_str(), RENAME_NOREPLACE);
  if (result != 0 && errno == EINVAL) {
    // The file system cannot refuse to replace in one step; a link can.
    result = linkat(fFolder, fHidden.c_str(), fFolder, fName.c_str(), 0);
    if (result == 0) unlinkat(fFolder, fHidden.c_str(), 0);
  }
  if (result != 0) return errno;
  fState = sPlaced;
  return 0;
}

int TNewEntry::Place(const std::string& pName, bool pReplace) {
  fName = pName;
  int error = EEXIST;
  // Without replacing, the rename that refuses an existing name is the whole check.
  if (!pReplace) error = PlaceNew();
  for (int attempt = 0; pReplace && attempt < 3 && fState == sMade; ++attempt) {
    struct stat old {};
    if (fstatat(fFolder, fName.c_str(), &old, AT_SYMLINK_NOFOLLOW) != 0) {
      error = errno;
      if (error != ENOENT) break;
      error = PlaceNew();
      // Made meanwhile: it is swapped out like any other.
      if (error == EEXIST && pReplace) continue;
      break;
    }
    if (!pReplace) {
      error = EEXIST;
      break;
    }
    if (S_ISDIR(old.st_mode)) {
      error = EISDIR;
      break;
    }
    if (renameat2(fFolder, fHidden.c_str(), fFolder, fName.c_str(), RENAME_EXCHANGE) == 0) {
      fState = sSwapped;
      break;
    }
    error = errno;
    if (error == ENOENT) continue;
    if (error != EINVAL && error != ENOSYS && error != EOPNOTSUPP) break;
    // Where the file system cannot swap two names the old target steps aside first.
    error = MakeHidden(fAside, [&](const char* pAside) {
      struct stat taken {};
      if (fstatat(fFolder, pAside, &taken, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
      return renameat(fFolder, fName.c_str(), fFolder, pAside) == 0 ? 0 : errno;
    });
    if (error != 0) break;
    if (renameat(fFolder, fHidden.c_str(), fFolder, fName.c_str()) != 0) {
      error = errno;
      renameat(fFolder, fAside.c_str(), fFolder, fName.c_str());
      break;
    }
    fState = sAside;
    error = 0;
  }
  if (fState == sMade) {
    unlinkat(fFolder, fHidden.c_str(), 0);
    fState = sDone;
    return error;
  }
  return 0;
}

void TNewEntry::Keep() {
  if (fState == sSwapped) unlinkat(fFolder, fHidden.c_str(), 0);
  if (fState == sAside) unlinkat(fFolder, fAside.c_str(), 0);
  fState = sDone;
}

void TNewEntry::Undo() {
  struct stat st {};
  switch (fState) {
  case sPlaced:
    if (fstatat(fFolder, fName.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && st.st_ino == fIno)
      unlinkat(fFolder, fName.c_str(), 0);
    break;
  case sSwapped:
    if (renameat2(fFolder, fHidden.c_str(), fFolder, fName.c_str(), RENAME_EXCHANGE) == 0)
      unlinkat(fFolder, fHidden.c_str(), 0);
    break;
  case sAside: renameat(fFolder, fAside.c_str(), fFolder, fName.c_str()); break;
  default: break;
  }
  fState = sDone;
}

bool SameTime(const struct timespec& pLeft, const struct timespec& pRight) {
  return pLeft.tv_sec == pRight.tv_sec && pLeft.tv_nsec == pRight.tv_nsec;
}

// The other names of a file, moved meanwhile, change its change time as well: then only size,
// modification time, mode and owner tell.
bool SameState(const struct stat& pLeft, const struct stat& pRight) {
  return pLeft.st_dev == pRight.st_dev && pLeft.st_ino == pRight.st_ino && pLeft.st_size == pRight.st_size &&
         SameTime(pLeft.st_mtim, pRight.st_mtim) && pLeft.st_mode == pRight.st_mode &&
         pLeft.st_uid == pRight.st_uid && pLeft.st_gid == pRight.st_gid &&
         (pLeft.st_nlink > 1 || pRight.st_nlink > 1 || SameTime(pLeft.st_ctim, pRight.st_ctim));
}

// A source as the copy found it: its facts and, for a regular file, the open file they are of.
struct TSource {
  std::string Path;
  struct stat Status {};
  TFd File;
};

// Opens a regular source without following a link and without waiting on anything; the facts
// are those of the open file.
TCopyResult OpenRegular(TSource& pSource, bool pFollow) {
  const struct stat seen = pSource.Status;
  pSource.File.Reset(open(pSource.Path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK | (pFollow ? 0 : O_NOFOLLOW)));
  if (!pSource.File.Valid()) return Failure(ErrorOf(errno, pSource.Path));
  if (fstat(pSource.File.Get(), &pSource.Status) != 0) return Failure(Win32ErrorFromErrno(errno));
  if (!S_ISREG(pSource.Status.st_mode) || pSource.Status.st_ino != seen.st_ino || pSource.Status.st_dev != seen.st_dev)
    return Refusal(1006, "\"{0}\" was replaced while it was copied: it is left where it is.", pSource.Path);
  return {};
}

// The mode a copy takes: a set-user or set-group bit only with the owner or group it was for.
mode_t ModeOfCopy(const struct stat& pSource, uid_t pOwner, gid_t pGroup) {
  mode_t mode = pSource.st_mode & 07777;
  if (pOwner != pSource.st_uid) mode &= ~static_cast<mode_t>(S_ISUID);
  if (pGroup != pSource.st_gid) mode &= ~static_cast<mode_t>(S_ISGID);
  return mode;
}

} // namespace

struct THardLinkMap::TState {
  struct TEntry {
    bool Ready = false;
    std::string Copy;
    dev_t CopyDevice = 0;
    ino_t CopyInode = 0;
    off_t Size = 0;
    struct timespec Modified {};
  };
  std::mutex Lock;
  std::condition_variable Changed;
  std::map<std::pair<dev_t, ino_t>, TEntry> Entries;
};

THardLinkMap::THardLinkMap() : fState(std::make_unique<TState>()) {}
THardLinkMap::~THardLinkMap() = default;

namespace {

// One name of a file within an operation: either the name whose copy the later names link to,
// or a later name with the copy to link to. The first name's outcome reaches the waiting names
// when this ends.
class TLinkClaim {
public:
  TLinkClaim(THardLinkMap* pMap, const struct stat& pSource) {
    if (!pMap || !S_ISREG(pSource.st_mode)) return;
    fState = &pMap->State();
    fKey = {pSource.st_dev, pSource.st_ino};
    std::unique_lock<std::mutex> lock(fState->Lock);
    for (;;) {
      auto found = fState->Entries.find(fKey);
      if (found == fState->Entries.end()) {
        // The last name of a moved file has no others left, yet its earlier names are known.
        if (pSource.st_nlink > 1) {
          fState->Entries.emplace(fKey, THardLinkMap::TState::TEntry{});
          fFirst = true;
        }
        return;
      }
      if (found->second.Ready) {
        fEarlier = found->second;
        fLater = true;
        return;
      }
      fState->Changed.wait(lock);
    }
  }
  ~TLinkClaim() {
    if (!fFirst) return;
    std::lock_guard<std::mutex> lock(fState->Lock);
    // A first name that failed leaves the next name to be copied.
    if (!fDone) fState->Entries.erase(fKey);
    fState->Changed.notify_all();
  }
  TLinkClaim(const TLinkClaim&) = delete;
  TLinkClaim& operator=(const TLinkClaim&) = delete;

  // A later name, with the earlier copy it may become a link to.
  const THardLinkMap::TState::TEntry* Earlier() const { return fLater ? &fEarlier : nullptr; }

  // The first name's copy is in place under pPath; pSource the state it was copied in.
  void Done(int pFolder, const std::string& pName, const std::string& pPath, const struct stat& pSource) {
    if (!fFirst) return;
    struct stat copy {};
    if (fstatat(pFolder, pName.c_str(), &copy, AT_SYMLINK_NOFOLLOW) != 0) return;
    std::lock_guard<std::mutex> lock(fState->Lock);
    THardLinkMap::TState::TEntry& entry = fState->Entries[fKey];
    entry.Ready = true;
    entry.Copy = pPath;
    entry.CopyDevice = copy.st_dev;
    entry.CopyInode = copy.st_ino;
    entry.Size = pSource.st_size;
    entry.Modified = pSource.st_mtim;
    fDone = true;
  }

private:
  THardLinkMap::TState* fState = nullptr;
  std::pair<dev_t, ino_t> fKey{};
  bool fFirst = false, fLater = false, fDone = false;
  THardLinkMap::TState::TEntry fEarlier;
};

// A later name of a file becomes a link to the earlier copy, when that copy is still the one
// made and the file did not change since; false to copy it as any other.
bool LinkToEarlierCopy(const TLinkClaim& pClaim, const TSource& pSource, int pFolder, std::string& pHidden) {
  const THardLinkMap::TState::TEntry* earlier = pClaim.Earlier();
  if (!earlier || earlier->Size != pSource.Status.st_size || !SameTime(earlier->Modified, pSource.Status.st_mtim))
    return false;
  int error = MakeHidden(pHidden, [&](const char* pName) {
    return linkat(AT_FDCWD, earlier->Copy.c_str(), pFolder, pName, 0) == 0 ? 0 : errno;
  });
  if (error != 0) return false;
  struct stat made {};
  if (fstatat(pFolder, pHidden.c_str(), &made, AT_SYMLINK_NOFOLLOW) == 0 && made.st_dev == earlier->CopyDevice &&
      made.st_ino == earlier->CopyInode)
    return true;
  unlinkat(pFolder, pHidden.c_str(), 0);
  return false;
}

// The disk starts writing a copy as soon as it is made, not at the sync that ends the operation;
// one thread hands the pages to the disk meanwhile, so that the next file is copied the while.
void StartWriting(int pFile) {
  struct TWriter {
    std::mutex Lock;
    std::condition_variable Ready;
    std::deque<int> Files;
    TWriter() {
      std::thread([this] {
        std::unique_lock<std::mutex> lock(Lock);
        for (;;) {
          Ready.wait(lock, [this] { return !Files.empty(); });
          const int file = Files.front();
          Files.pop_front();
          lock.unlock();
          sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE);
          close(file);
          lock.lock();
        }
      }).detach();
    }
  };
  // Never destroyed: its thread may still run while the process ends.
  static TWriter* writer = new TWriter;
  const int file = fcntl(pFile, F_DUPFD_CLOEXEC, 0);
  if (file < 0) return;
  {
    std::lock_guard<std::mutex> lock(writer->Lock);
    if (writer->Files.size() < 64) {
      writer->Files.push_back(file);
      writer->Ready.notify_one();
      return;
    }
  }
  sync_file_range(file, 0, 0, SYNC_FILE_RANGE_WRITE);
  close(file);
}

// The content of a regular file into a new hidden file in pFolder with the source's mode, times,
// access list and extended attributes, owner too with pKeepOwner; compared with the source when
// asked. Nothing is left behind on failure.
TCopyResult CopyRegular(const TSource& pSource, const TPlace& pPlace, bool pKeepOwner, bool pVerify,
                        std::string& pHidden) {
  const int folder = pPlace.Folder.Get();
  TFd target;
  int error = MakeHidden(pHidden, [&](const char* pName) {
    target.Reset(openat(folder, pName, O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
    return target.Valid() ? 0 : errno;
  });
  if (error != 0) return Failure(ErrorOf(error, pPlace.Path));
  TCopyResult result;
  auto fail = [&](int pErrno) {
    unlinkat(folder, pHidden.c_str(), 0);
    return Failure(Win32ErrorFromErrno(pErrno));
  };
  const struct stat& st = pSource.Status;
  const int source = pSource.File.Get();
  if (lseek(source, 0, SEEK_SET) != 0) return fail(errno);
  if (int e = CopyContent(source, target.Get())) return fail(e);
  if (!pVerify) StartWriting(target.Get());
  uid_t owner = geteuid();
  gid_t group = getegid();
  if (pKeepOwner) {
    if (fchown(target.Get(), st.st_uid, st.st_gid) == 0) {
      owner = st.st_uid;
      group = st.st_gid;
    } else if (errno != EPERM) {
      return fail(errno);
    }
  }
  if (fchmod(target.Get(), ModeOfCopy(st, owner, group)) != 0) return fail(errno);
  CopyExtendedAttributes(source, target.Get());
  result.AclError = CopyAccessList(source, target.Get());
  // A copy compared with its source is one whose source goes next: it is on the disk first. Other
  // copies are not flushed one by one (that costs a journal commit per file); callers that report
  // a batch as done sync its file system once.
  if (pVerify && fsync(target.Get()) != 0) return fail(errno);
  if (pVerify && !SameContent(source, target.Get())) return fail(EIO);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  futimens(target.Get(), times);
  return result;
}

// A link, FIFO or device node made anew as a hidden entry in pFolder; nothing is opened.
TCopyResult MakeNode(const TSource& pSource, const TPlace& pPlace, bool pKeepOwner, std::string& pHidden) {
  const int folder = pPlace.Folder.Get();
  const struct stat& st = pSource.Status;
  int error = 0;
  if (S_ISSOCK(st.st_mode))
    return Refusal(50, "\"{0}\" is a socket, which only the program serving it can make: it is left where it is.",
                   pSource.Path);
  if (S_ISLNK(st.st_mode)) {
    std::string text(static_cast<size_t>(st.st_size) + 256, '\0');
    ssize_t n = readlink(pSource.Path.c_str(), text.data(), text.size());
    if (n < 0) return Failure(ErrorOf(errno, pSource.Path));
    if (static_cast<size_t>(n) == text.size()) return Failure(ErrorOf(ENAMETOOLONG, pSource.Path));
    text.resize(static_cast<size_t>(n));
    error = MakeHidden(pHidden, [&](const char* pName) { return symlinkat(text.c_str(), folder, pName) == 0 ? 0 : errno; });
  } else {
    const mode_t type = st.st_mode & S_IFMT;
    error = MakeHidden(pHidden, [&](const char* pName) {
      return mknodat(folder, pName, type | 0600, S_ISFIFO(st.st_mode) ? 0 : st.st_rdev) == 0 ? 0 : errno;
    });
    if (error == EPERM && !S_ISFIFO(st.st_mode))
      return Refusal(5, "\"{0}\" is a device node, which only root may make: it is left where it is.", pSource.Path);
  }
  if (error != 0) return Failure(ErrorOf(error, pPlace.Path));
  uid_t owner = geteuid();
  gid_t group = getegid();
  if (pKeepOwner && fchownat(folder, pHidden.c_str(), st.st_uid, st.st_gid, AT_SYMLINK_NOFOLLOW) == 0) {
    owner = st.st_uid;
    group = st.st_gid;
  }
  if (!S_ISLNK(st.st_mode)) fchmodat(folder, pHidden.c_str(), ModeOfCopy(st, owner, group), 0);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  utimensat(folder, pHidden.c_str(), times, AT_SYMLINK_NOFOLLOW);
  return {};
}

// The new entry for pSource beside the target: a regular file's content (or a link to the copy
// of an earlier name of it), else the link or node made anew.
TCopyResult MakeEntry(TSource& pSource, const TPlace& pPlace, bool pFollow, bool pKeepOwner, bool pVerify,
                      const TLinkClaim& pClaim, std::string& pHidden) {
  if (!S_ISREG(pSource.Status.st_mode)) return MakeNode(pSource, pPlace, pKeepOwner, pHidden);
  TCopyResult opened = OpenRegular(pSource, pFollow);
  if (opened.Error != 0) return opened;
  if (LinkToEarlierCopy(pClaim, pSource, pPlace.Folder.Get(), pHidden)) return {};
  return CopyRegular(pSource, pPlace, pKeepOwner, pVerify, pHidden);
}

uint32_t PlaceError(int pError, const TPlace& pPlace) {
  if (pError == EEXIST) return cFileExists;
  if (pError == EISDIR) return 5;
  return ErrorOf(pError, pPlace.Path);
}

// A copy of the source (a link given as source is followed) under the target's name.
TCopyResult CopyFileSafely(const std::string& pSource, const TPlace& pPlace, bool pFailIfExists,
                           THardLinkMap* pHardLinks, bool pTargetAbsent = false) {
  TSource source;
  source.Path = pSource;
  if (stat(pSource.c_str(), &source.Status) != 0) return Failure(ErrorOf(errno, pSource));
  if (S_ISDIR(source.Status.st_mode)) return Failure(5);
  if (pFailIfExists && !pTargetAbsent) {
    struct stat existing {};
    if (fstatat(pPlace.Folder.Get(), pPlace.Name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0)
      return Failure(S_ISDIR(existing.st_mode) ? 5 : cFileExists);
  }
  TLinkClaim claim(pHardLinks, source.Status);
  std::string hidden;
  TCopyResult result = MakeEntry(source, pPlace, true, false, false, claim, hidden);
  if (result.Error != 0) return result;
  TNewEntry entry(pPlace.Folder.Get(), hidden);
  if (int error = entry.Place(pPlace.Name, !pFailIfExists)) return Failure(PlaceError(error, pPlace));
  entry.Keep();
  claim.Done(pPlace.Folder.Get(), pPlace.Name, pPlace.Path, source.Status);
  return result;
}

std::string FolderOf(std::string_view pPath) {
  try {
    return TPath::ExtractFilePath(pPath);
  } catch (const Exception&) {
    return {};
  }
}

[[noreturn]] void RaiseSecurityApply(EOSError& e, const char* pWhat) {
  throw EFileSecurityApplyError(std::string(pWhat) + " " + GetOSErrorText(e), e.ErrorCode);
}
[[noreturn]] void RaiseSecurityRecieve(EOSError& e, const char* pWhat) {
  throw EFileSecurityRecieveError(std::string(pWhat) + " " + GetOSErrorText(e), e.ErrorCode);
}

// Owner and access list of the source given to the target (the list only when one is given).
void ApplySecurity(const std::string& pTarget, const std::string& pOwner, TAccessControlList* pList) {
  if (!pOwner.empty()) {
    try {
      TFile::SetOwner(pTarget, pOwner);
    } catch (EOSError& e) {
      RaiseSecurityApply(e, "File owner could not be set.");
    }
  }
  if (!pList) return;
  try {
    TFileSecurity target(pTarget);
    target.SetAccessControlList(pList);
  } catch (EOSError& e) {
    RaiseSecurityApply(e, "File access control list could not be set.");
  }
}

// The first folder of pFolder below pRoot that is a link, else empty.
std::string LinkBelow(const std::string& pFolder, std::string_view pRoot) {
  std::string root(pRoot);
  while (root.size() > 1 && root.back() == '/') root.pop_back();
  if (root.empty() || pFolder.compare(0, root.size(), root) != 0 ||
      (pFolder.size() > root.size() && root != "/" && pFolder[root.size()] != '/'))
    return {};
  for (size_t at = root.size() + 1; at <= pFolder.size(); ++at) {
    if (at < pFolder.size() && pFolder[at] != '/') continue;
    const std::string walked = pFolder.substr(0, at);
    struct stat st {};
    if (lstat(walked.c_str(), &st) != 0) return {};
    if (S_ISLNK(st.st_mode)) return walked;
  }
  return {};
}

// Missing folders of the target path are made from the source's; none through a link below pRoot.
void CreateTargetFolder(const std::string& pTargetFolder, const std::string& pSourceFolder, uint8_t pFlags,
                        std::string_view pRoot) {
  TFile::CheckTargetFolder(pTargetFolder, pRoot);
  try {
    CreateFolderPathFromTemplate(pTargetFolder, pSourceFolder, pFlags & (CopyFlag::KeepSecurity | CopyFlag::KeepDates));
  } catch (const EOSError&) {
    if (!FolderExists(pTargetFolder)) throw;
  }
}

// One copy step; pNewTarget names a target to try again with.
void CopyStep(const std::string& pSource, const std::string& pTarget, bool pFailIfExists, uint8_t pFlags,
              std::string_view pRoot, THardLinkMap* pHardLinks, std::string& pNewTarget,
              const TTargetFolder* pFolder = nullptr) {
  pNewTarget.clear();
  const bool keepSecurity = pFlags & CopyFlag::KeepSecurity;
  const bool keepDates = pFlags & CopyFlag::KeepDates;
  const std::string targetFolder = FolderOf(pTarget);
  const std::string sourceFolder = pFlags ? FolderOf(pSource) : std::string();
  std::string owner;
  if (keepSecurity) {
    try {
      owner = TFile::GetOwnerName(pSource);
    } catch (const EOSError&) {
    }
  }
  TFileDates sourceDates, folderDates;
  if (keepDates) {
    sourceDates = TFile::TryGetFileTimes(pSource);
    if (!targetFolder.empty()) folderDates = TFile::TryGetFileTimes(targetFolder);
  }
  TPlace place;
  TCopyResult copied = OpenPlace(pTarget, pRoot, place, pFolder);
  if (copied.Error == 0) {
    // An existing folder as target takes the file under its own name; below the root only a
    // folder that is no link.
    struct stat st {};
    const int found = fstatat(place.Folder.Get(), place.Name.c_str(), &st, pRoot.empty() ? 0 : AT_SYMLINK_NOFOLLOW);
    if (found == 0 && S_ISDIR(st.st_mode)) {
      pNewTarget = TPath::Combine(pTarget, TPath::ExtractFileName(pSource));
      return;
    }
    // Nothing under that name, not even a link: the existence check need not be made again.
    const bool absent = found != 0 && errno == ENOENT && !pRoot.empty();
    copied = CopyFileSafely(pSource, place, pFailIfExists, pHardLinks, absent);
  }
  uint32_t error = copied.Error;
  if ((error == 2 || error == 3) && copied.Message.empty() && TFile::Exists(pSource) && !targetFolder.empty() &&
      !FolderExists(targetFolder)) {
    CreateTargetFolder(targetFolder, sourceFolder, pFlags, pRoot);
    pNewTarget = pTarget;
    return;
  }
  if (error == 5 && copied.Message.empty()) error = TFile::BackupCopy(pSource, pTarget, pFailIfExists);
  if (error != 0) {
    if (!copied.Message.empty()) Raise(copied, {});
    throw EOSError::CreateWithPath(error, {});
  }
  if (keepSecurity) {
    // The access list travelled with the copy; only a list the target could not take is an error.
    ApplySecurity(pTarget, owner, nullptr);
    if (copied.AclError != 0) {
      EOSError e = EOSError::CreateWithCode(Win32ErrorFromErrno(copied.AclError));
      RaiseSecurityApply(e, "File access control list could not be set.");
    }
  }
  if (sourceDates.HasAnyValidFileDate()) TFile::ApplyFileDates(pTarget, sourceDates, false, 2);
  if (folderDates.HasAnyValidFileDate()) TFile::TryApplyFileDates(targetFolder, folderDates, 2);
}

std::atomic<uint64_t> gBackupGate{0};

uint32_t RandomSleepMs() {
  static thread_local std::mt19937 random{std::random_device{}()};
  return 500 + std::uniform_int_distribution<uint32_t>(0, 999)(random);
}

// The source is as it was when the new entry was made from it: the same file under its path,
// neither written nor changed otherwise since.
bool SourceUnchanged(const TSource& pSource) {
  struct stat now {};
  if (lstat(pSource.Path.c_str(), &now) != 0) return false;
  if (!pSource.File.Valid()) return SameState(now, pSource.Status);
  struct stat open {};
  return now.st_dev == pSource.Status.st_dev && now.st_ino == pSource.Status.st_ino &&
         fstat(pSource.File.Get(), &open) == 0 && SameState(open, pSource.Status);
}

} // namespace

// Called by tests with the hidden name a moved file's source stepped aside to before it goes.
std::function<void(const std::string&)> gSourceAside;

namespace {

const char* const cChangedWhileMoved =
    "\"{0}\" changed while it was moved: it is left where it is, and the target as it was.";

// The source of a move goes once it is known to be what was copied. A regular file is held
// under a read lease meanwhile where the file system gives one: no descriptor may be open for
// writing when it is taken, and a program that opens the file for writing afterwards breaks it
// and waits until it is given back, so that a write after the check is seen and not lost with the
// file. The file steps aside under a hidden name first, so that it is no longer opened by its path.
TCopyResult RemoveSource(const TSource& pSource) {
  if (!SourceUnchanged(pSource)) return Refusal(1006, cChangedWhileMoved, pSource.Path);
  const int file = pSource.File.Get();
  bool leased = false;
  if (file >= 0) {
    // A broken lease is told by a signal to the descriptor's owner. Taking the lease makes this
    // process the owner; it is given up at once, so that no signal is sent, and until then the
    // signal is one ignored unless a program asks for it. The lease is asked for by F_GETLEASE.
    fcntl(file, F_SETSIG, SIGURG);
    for (int attempt = 0; attempt < 20 && !leased; ++attempt) {
      if (fcntl(file, F_SETLEASE, F_RDLCK) == 0) {
        fcntl(file, F_SETOWN, 0);
        leased = true;
        break;
      }
      if (errno != EAGAIN) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
      if (attempt == 19)
        return Refusal(33, "\"{0}\" is open for writing in another program: it is left where it is, and the target as it was.",
                       pSource.Path);
    }
  }
  if (!leased) {
    if (unlink(pSource.Path.c_str()) != 0) return Failure(ErrorOf(errno, pSource.Path));
    return {};
  }
  struct TLease {
    int File;
    ~TLease() { fcntl(File, F_SETLEASE, F_UNLCK); }
  } lease{file};
  TPlace place;
  TCopyResult opened = OpenPlace(pSource.Path, {}, place);
  if (opened.Error != 0) return opened;
  const int folder = place.Folder.Get();
  std::string aside;
  int error = MakeHidden(aside, [&](const char* pAside) {
    if (renameat2(folder, place.Name.c_str(), folder, pAside, RENAME_NOREPLACE) == 0) return 0;
    if (errno != EINVAL) return errno;
    struct stat taken {};
    if (fstatat(folder, pAside, &taken, AT_SYMLINK_NOFOLLOW) == 0) return EEXIST;
    return renameat(folder, place.Name.c_str(), folder, pAside) == 0 ? 0 : errno;
  });
  if (error != 0) return Failure(ErrorOf(error, pSource.Path));
  if (gSourceAside) gSourceAside(pSource.Path.substr(0, pSource.Path.rfind('/') + 1) + aside);
  struct stat now {}, named {};
  const bool same = fcntl(file, F_GETLEASE) == F_RDLCK && fstat(file, &now) == 0 &&
                    fstatat(folder, aside.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 &&
                    named.st_ino == pSource.Status.st_ino && named.st_dev == pSource.Status.st_dev &&
                    now.st_size == pSource.Status.st_size && SameTime(now.st_mtim, pSource.Status.st_mtim);
  if (same && unlinkat(folder, aside.c_str(), 0) == 0) return {};
  const int removal = same ? errno : 0;
  // Back under its name; a file made there meanwhile keeps that name, and this one the hidden one.
  bool back = renameat2(folder, aside.c_str(), folder, place.Name.c_str(), RENAME_NOREPLACE) == 0;
  if (!back && errno == EINVAL) {
    struct stat taken {};
    back = fstatat(folder, place.Name.c_str(), &taken, AT_SYMLINK_NOFOLLOW) != 0 && errno == ENOENT &&
           renameat(folder, aside.c_str(), folder, place.Name.c_str()) == 0;
  }
  if (!back)
    return Refusal(1006, "\"{0}\" changed while it was moved: it is kept under a hidden name beside it.",
                   pSource.Path + " (" + aside + ")");
  if (removal != 0) return Failure(ErrorOf(removal, pSource.Path));
  return Refusal(1006, cChangedWhileMoved, pSource.Path);
}

} // namespace

// Called by tests between a cross-file-system move's copy and the removal of its source.
std::function<void(const std::string&)> gBeforeSourceRemoval;

namespace {

// A move to another file system: the new entry is made beside the target (a regular file's copy
// compared with the source), takes the target's name (a replaced target is swapped out, not
// removed) and only then does the source go. When the source cannot go, or changed since it was
// copied, the target is put back as it was.
TCopyResult MoveAcrossFileSystems(const std::string& pSource, const TPlace& pPlace, bool pReplace,
                                  THardLinkMap* pHardLinks) {
  TSource source;
  source.Path = pSource;
  if (lstat(pSource.c_str(), &source.Status) != 0) return Failure(ErrorOf(errno, pSource));
  if (S_ISDIR(source.Status.st_mode)) return Failure(cNotSameDevice);
  if (!pReplace) {
    struct stat existing {};
    if (fstatat(pPlace.Folder.Get(), pPlace.Name.c_str(), &existing, AT_SYMLINK_NOFOLLOW) == 0) return Failure(183);
  }
  TLinkClaim claim(pHardLinks, source.Status);
  std::string hidden;
  TCopyResult result = MakeEntry(source, pPlace, false, true, true, claim, hidden);
  if (result.Error != 0) return result;
  TNewEntry entry(pPlace.Folder.Get(), hidden);
  if (int error = entry.Place(pPlace.Name, pReplace)) return Failure(error == EEXIST ? 183 : PlaceError(error, pPlace));
  if (gBeforeSourceRemoval) gBeforeSourceRemoval(pSource);
  if (TCopyResult removed = RemoveSource(source); removed.Error != 0) {
    entry.Undo();
    return removed;
  }
  entry.Keep();
  claim.Done(pPlace.Folder.Get(), pPlace.Name, pPlace.Path, source.Status);
  return result;
}

TCopyResult MoveOnce(const std::string& pSource, const TPlace& pPlace, uint32_t pMoveFlags, THardLinkMap* pHardLinks) {
  const bool replace = pMoveFlags & MoveFileFlag::ReplaceExisting;
  const int folder = pPlace.Folder.Get();
  const char* name = pPlace.Name.c_str();
  int result = renameat2(AT_FDCWD, pSource.c_str(), folder, name, replace ? 0 : RENAME_NOREPLACE);
  if (result != 0 && errno == EINVAL && !replace) {
    struct stat st {};
    if (fstatat(folder, name, &st, AT_SYMLINK_NOFOLLOW) == 0) return Failure(183);
    result = renameat(AT_FDCWD, pSource.c_str(), folder, name);
  }
  if (result == 0) return {};
  if (errno == EXDEV && (pMoveFlags == 0 || (pMoveFlags & MoveFileFlag::CopyAllowed)))
    return MoveAcrossFileSystems(pSource, pPlace, replace, pHardLinks);
  if (errno == EXDEV) return Failure(cNotSameDevice);
  if (errno == EEXIST || errno == ENOTEMPTY) return Failure(183);
  return Failure(ErrorOf(errno, pSource));
}

TCopyResult MoveStep(const std::string& pSource, const TPlace& pPlace, uint32_t pMoveFlags, int pRetries,
                     THardLinkMap* pHardLinks) {
  for (;;) {
    TCopyResult moved = MoveOnce(pSource, pPlace, pMoveFlags, pHardLinks);
    struct stat st {};
    if (moved.Error == 32 && (pMoveFlags & MoveFileFlag::ReplaceExisting) &&
        fstatat(pPlace.Folder.Get(), pPlace.Name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISLNK(st.st_mode) &&
        unlinkat(pPlace.Folder.Get(), pPlace.Name.c_str(), 0) == 0)
      moved = MoveOnce(pSource, pPlace, pMoveFlags, pHardLinks);
    if (moved.Error != 32 || pRetries <= 0) return moved;
    TMessageManager::Write(FormatPlaceholders3("ERROR_SHARING_VIOLATION for file \"{0}\" while trying to move to "
                                               "\"{1}\". Start a retry with random sleep (retry count {2})",
                                               pSource, pPlace.Path, std::to_string(pRetries)),
                           TMessageLevel::mlDebug);
    std::this_thread::sleep_for(std::chrono::milliseconds(RandomSleepMs()));
    --pRetries;
  }
}

// The target's folder opened for a move, with the error raised as a move raises it.
void OpenMovePlace(const std::string& pSource, const std::string& pTarget, std::string_view pRoot, TPlace& pPlace) {
  TCopyResult opened = OpenPlace(pTarget, pRoot, pPlace);
  if (opened.Error == 0) return;
  if (!opened.Message.empty()) Raise(opened, pSource);
  throw EOSError::CreateWithPath(opened.Error, pSource);
}

} // namespace

TTargetFolder::TTargetFolder(std::string_view pFolder, std::string_view pTargetRoot) : fPath(pFolder) {
  while (fPath.size() > 1 && fPath.back() == '/') fPath.pop_back();
  TPlace place;
  TCopyResult opened = OpenPlace(fPath == "/" ? "/x" : fPath + "/x", pTargetRoot, place);
  if (opened.Error != 0) Raise(opened, fPath);
  fHandle = place.Folder.Release();
}

TTargetFolder::~TTargetFolder() {
  if (fHandle >= 0) close(fHandle);
}

TMoveOptions TMoveOptions::Create(bool pKeepSecurity, bool pKeepDates, TLinkType pLinkType, bool pDeleteEmptyFolders,
                                  bool pCreateFolders, bool pTakeOwnership, uint32_t pMoveFlags) {
  TMoveOptions options;
  options.Flags = static_cast<uint8_t>((pKeepSecurity ? CopyFlag::KeepSecurity : 0) | (pKeepDates ? CopyFlag::KeepDates : 0));
  options.LinkType = pLinkType;
  options.DeleteEmptyFolders = pDeleteEmptyFolders;
  options.CreateFolders = pCreateFolders;
  options.TakeOwnership = pTakeOwnership;
  options.DeletedFolderCount = 0;
  options.MoveFlags = pMoveFlags;
  return options;
}

void TFile::Copy(std::string_view pSource, std::string_view pTarget, bool pFailIfExists, bool pKeepSecurity,
                 bool pKeepDates, std::string_view pTargetRoot, THardLinkMap* pHardLinks,
                 const TTargetFolder* pFolder) {
  if (pSource.empty() || pTarget.empty())
    throw EArgumentException("The parameters pFromFile and pToFile may not be empty.");
  const uint8_t flags =
      static_cast<uint8_t>((pKeepSecurity ? CopyFlag::KeepSecurity : 0) | (pKeepDates ? CopyFlag::KeepDates : 0));
  std::string newTarget;
  CopyStep(std::string(pSource), std::string(pTarget), pFailIfExists, flags, pTargetRoot, pHardLinks, newTarget,
           pFolder);
  if (newTarget.empty()) return;
  std::string ignored;
  CopyStep(std::string(pSource), newTarget, pFailIfExists, flags, pTargetRoot, pHardLinks, ignored);
}

uint32_t TFile::BackupCopy(std::string_view pSource, std::string_view pTarget, bool pFailIfExists) {
  const uint64_t now = GetTickCount64();
  uint64_t gate = gBackupGate.load();
  if (now < gate || !gBackupGate.compare_exchange_strong(gate, now + 500)) return 5;
  // Reading what the owner alone may read takes the override rights of the superuser.
  if (geteuid() != 0) return 5;
  TPlace place;
  TCopyResult copied = OpenPlace(std::string(pTarget), {}, place);
  if (copied.Error == 0) copied = CopyFileSafely(std::string(pSource), place, pFailIfExists, nullptr);
  return copied.Error;
}

void TFile::CopyLink(std::string_view pSource, std::string_view pTarget, bool pReplace, std::string_view pTargetRoot) {
  TSource source;
  source.Path = pSource;
  if (lstat(source.Path.c_str(), &source.Status) != 0) throw EOSError::FromErrno(errno, pSource);
  if (!S_ISLNK(source.Status.st_mode)) throw EOSError::CreateWithPath(87, pSource);
  TPlace place;
  TCopyResult result = OpenPlace(std::string(pTarget), pTargetRoot, place);
  std::string hidden;
  if (result.Error == 0) result = MakeNode(source, place, false, hidden);
  if (result.Error != 0) Raise(result, pTarget);
  TNewEntry entry(place.Folder.Get(), hidden);
  if (int error = entry.Place(place.Name, pReplace))
    throw EOSError::CreateWithPath(error == EEXIST ? 183 : PlaceError(error, place), pTarget);
  entry.Keep();
}

void TFile::CheckTargetFolder(std::string_view pFolder, std::string_view pTargetRoot) {
  if (std::string link = LinkBelow(std::string(pFolder), pTargetRoot); !link.empty())
    Raise(Refusal(1921, "\"{0}\" is a link inside the target folder: nothing is written through it.", link), link);
}

void TFile::Move(std::string_view pSource, std::string_view pTarget) {
  TMoveOptions options;
  Move(pSource, pTarget, options);
}

void TFile::Move(std::string_view pSource, std::string_view pTarget, TMoveOptions& pOptions) {
  if (pSource.empty() || pTarget.empty())
    throw EArgumentException("The parameters pFileName and pNewFileName may not be empty.");
  pOptions.DeletedFolderCount = 0;
  const std::string source(pSource), target(pTarget);
  const bool keepDates = pOptions.Flags & CopyFlag::KeepDates;
  const bool keepSecurity = pOptions.Flags & CopyFlag::KeepSecurity;
  TFileDates sourceDates, folderDates;
  if (keepDates) sourceDates = TryGetFileTimes(source);
  std::string owner;
  if (keepSecurity) {
    try {
      TFileSecurity security(source);
      security.AccessControlList();
    } catch (EOSError& e) {
      RaiseSecurityRecieve(e, "File access control list could not be queried.");
    }
    try {
      owner = GetOwnerName(source);
    } catch (EOSError& e) {
      RaiseSecurityRecieve(e, "File owner could not be queried.");
    }
  }
  const std::string targetFolder = FolderOf(target);
  if (pOptions.CreateFolders && !targetFolder.empty() && !FolderExists(targetFolder))
    CreateTargetFolder(targetFolder, FolderOf(source), pOptions.Flags, pOptions.TargetRoot);
  if (keepDates && !targetFolder.empty()) folderDates = TryGetFileTimes(targetFolder);

  TPlace place;
  OpenMovePlace(source, target, pOptions.TargetRoot, place);
  TCopyResult moved = MoveStep(source, place, pOptions.MoveFlags, 4, pOptions.HardLinks);
  if (moved.Error == 5 && moved.Message.empty() && pOptions.TakeOwnership && !targetFolder.empty()) {
    TMessageManager::Write(FormatPlaceholders1("Taking ownership of \"{0}\" to move a file into it", targetFolder),
                           TMessageLevel::mlInformation);
    TakeOwnership(targetFolder);
    moved = MoveStep(source, place, pOptions.MoveFlags, 4, pOptions.HardLinks);
  }
  if (moved.Error != 0) Raise(moved, source);

  if (pOptions.LinkType != TLinkType::ltNone) {
    CreateLink(source, target, pOptions.LinkType, keepDates);
  } else if (pOptions.DeleteEmptyFolders) {
    std::string folder = FolderOf(source);
    int count = 0;
    if (!folder.empty()) TryDeleteFolder(folder, true, count);
    pOptions.DeletedFolderCount = count;
  }
  auto applyDates = [&] {
    if (sourceDates.HasAnyValidFileDate()) ApplyFileDates(target, sourceDates, false, 4);
    if (folderDates.HasAnyValidFileDate()) TryApplyFileDates(targetFolder, folderDates, 4);
  };
  if (keepSecurity) {
    try {
      // A rename keeps the access list and a copy to another file system carries it.
      ApplySecurity(target, owner, nullptr);
    } catch (...) {
      applyDates();
      throw;
    }
  }
  applyDates();
}

uint32_t TFile::GetOwnerSid(std::string_view pPath, void*& pSID, void*& pSecurityDescriptor) {
  pSID = nullptr;
  pSecurityDescriptor = nullptr;
  try {
    TFileSecurity security(pPath);
    const void* owner = security.OwnerSID();
    if (owner) pSID = DuplicateSid(owner);
    return 0;
  } catch (const EOSError& e) {
    return e.ErrorCode;
  }
}

std::string TFile::GetOwnerSidString(std::string_view pPath) {
  void* sid = nullptr;
  void* descriptor = nullptr;
  if (GetOwnerSid(pPath, sid, descriptor) != 0 || !sid) return {};
  std::string text = SidToString(sid);
  TSecurity::FreeMemForSecurityObject(sid);
  return text;
}

std::string TFile::GetOwnerName(std::string_view pPath) {
  void* sid = nullptr;
  void* descriptor = nullptr;
  if (uint32_t error = GetOwnerSid(pPath, sid, descriptor)) throw EOSError::CreateWithPath(error, pPath);
  if (!sid) throw EOSError(FormatPlaceholders1(LoadResString("No SID was returned for file \"{0}\"."), pPath));
  std::string name;
  try {
    name = TSID2Username::GetUserNameFromCache(sid, pPath);
  } catch (...) {
    TSecurity::FreeMemForSecurityObject(sid);
    throw;
  }
  TSecurity::FreeMemForSecurityObject(sid);
  return name;
}

std::string TFile::GetOwner(std::string_view pPath) {
  if (TPath::IsNetworkRoot(pPath) || TKivPathList::IsUncServer(pPath)) return {};
  try {
    return GetOwnerName(pPath);
  } catch (const EOSError& e) {
    return FormatPlaceholders2("{0}: {1}", LoadResString("Error"), SysErrorMessageEx(e.ErrorCode));
  }
}

void TFile::SetOwner(std::string_view pPath, std::string_view pAccountName) {
  PSid sid = nullptr;
  TSID2Username::LookupSidForUserName(sid, pAccountName);
  try {
    SetOwnerSid(pPath, sid);
  } catch (...) {
    TSecurity::FreeMemForSecurityObject(sid);
    throw;
  }
  TSecurity::FreeMemForSecurityObject(sid);
}

void TFile::SetOwnerSid(std::string_view pPath, const void* pSID) {
  {
    TFileSecurity security(pPath);
    security.SetOwner(pSID);
  }
  TFileSecurity check(pPath);
  if (!SameSid(check.OwnerSID(), pSID)) throw EOSError::CreateWithPath(cInvalidOwner, pPath);
}

void TFile::TakeOwnership(std::string_view pPath) {
  PSid sid = GetCurrentUserSid(true);
  try {
    SetOwnerSid(pPath, sid);
    TFileSecurity::GrantFullAccessPermissions(pPath, sid);
  } catch (...) {
    TSecurity::FreeMemForSecurityObject(sid);
    throw;
  }
  TSecurity::FreeMemForSecurityObject(sid);
  TMessageManager::Write(FormatPlaceholders1("Ownership of \"{0}\" taken", pPath), TMessageLevel::mlInformation);
}

bool TFile::TryTakeOwnership(std::string_view pPath) {
  try {
    TakeOwnership(pPath);
    return true;
  } catch (const EOSError&) {
    return false;
  }
}

void TFile::SetCompression(std::string_view pPath, bool pDecompress) {
  TNativePath path(pPath);
  if (!path.IsValid()) throw EOSError::CreateWithPath(path.Error(), pPath);
  TFd fd(openat(path.Dir(), path.Name(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (!fd.Valid()) throw EOSError::CreateWithPath(path.ErrorOf(errno), pPath);
  if (int error = SetCompressionFlag(fd.Get(), !pDecompress)) throw EOSError::CreateWithPath(Win32ErrorFromErrno(error), pPath);
}

void TFile::SetCompressionOfFile(std::string_view pPath, bool pDecompress, uint32_t& pAttributes) {
  const bool readOnly = pAttributes & faAttr::ReadOnly;
  if (readOnly) RemoveAttributes(pPath, faAttr::ReadOnly);
  try {
    SetCompression(pPath, pDecompress);
  } catch (...) {
    if (readOnly) AddAttributes(pPath, faAttr::ReadOnly);
    throw;
  }
  if (readOnly) AddAttributes(pPath, faAttr::ReadOnly);
  if (pDecompress)
    pAttributes &= ~faAttr::Compressed;
  else
    pAttributes |= faAttr::Compressed;
}

} // namespace kiv
