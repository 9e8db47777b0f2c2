#include "lib/core/Kiv.Files.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.IO.Services.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <sstream>
#include <vector>

namespace kiv {

namespace {

void WriteAll(int pFd, std::string_view pData, const std::string& pPath) {
  while (!pData.empty()) {
    ssize_t n = ::write(pFd, pData.data(), pData.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(pFd);
      throw EOSError::FromErrno(err, pPath);
    }
    pData.remove_prefix(static_cast<size_t>(n));
  }
}

// The folders a private file needs are private as well.
void CreateParentFolders(const std::string& pPath, mode_t pFileMode) {
  std::filesystem::path parent = std::filesystem::path(pPath).parent_path();
  if (parent.empty()) return;
  std::error_code ec;
  if (std::filesystem::is_directory(parent, ec)) return;
  std::filesystem::path built;
  for (const std::filesystem::path& part : parent) {
    built /= part;
    if (::mkdir(built.c_str(), (pFileMode & 077) == 0 ? 0700 : 0777) != 0 && errno != EEXIST)
      throw EOSError::FromErrno(errno, built.string());
  }
  if (!std::filesystem::is_directory(parent, ec)) throw EOSError::FromErrno(ENOTDIR, parent.string());
}

int OpenTemporary(const std::string& pPattern, const std::string& pTarget, std::string& pPath) {
  std::vector<char> name(pPattern.begin(), pPattern.end());
  name.push_back('\0');
  int fd = mkostemp(name.data(), O_CLOEXEC);
  if (fd < 0) throw EOSError::FromErrno(errno, pTarget);
  pPath.assign(name.data());
  return fd;
}

void SyncFolderOf(const std::string& pPath) {
  std::string folder = std::filesystem::path(pPath).parent_path().string();
  int dir = ::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dir < 0) return;
  ::fsync(dir);
  ::close(dir);
}

// Copies what is left of pIn to pOut; the error names pTarget.
void CopyDescriptor(int pIn, int pOut, const std::string& pSource, const std::string& pTarget) {
  std::vector<char> buf(1 << 16);
  for (;;) {
    ssize_t n = ::read(pIn, buf.data(), buf.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EOSError::FromErrno(errno, pSource);
    if (n == 0) return;
    std::string_view chunk(buf.data(), static_cast<size_t>(n));
    while (!chunk.empty()) {
      ssize_t w = ::write(pOut, chunk.data(), chunk.size());
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) throw EOSError::FromErrno(errno, pTarget);
      chunk.remove_prefix(static_cast<size_t>(w));
    }
  }
}

// Where an output's bytes go. A descriptor's link in /proc (/dev/stdout's /proc/self/fd/1) names
// an open file rather than a path: the kernel resolves it, and that file is written in place.
struct TOutputPath {
  std::string Path;
  bool ByKernel = false;
};

std::string JoinName(const std::string& pFolder, const std::string& pName) {
  if (pFolder.empty()) return pName;
  return pFolder.back() == '/' ? pFolder + pName : pFolder + "/" + pName;
}

void PushNames(std::vector<std::string>& pStack, const std::string& pPath) {
  std::vector<std::string> names;
  size_t start = 0;
  while (start <= pPath.size()) {
    size_t end = pPath.find('/', start);
    if (end == std::string::npos) end = pPath.size();
    if (end > start) names.push_back(pPath.substr(start, end - start));
    start = end + 1;
  }
  pStack.insert(pStack.end(), names.rbegin(), names.rend());
}

bool IsSharedStickyFolder(const struct stat& pFolder, mode_t pWritableBy) {
  return (pFolder.st_mode & S_ISVTX) != 0 && (pFolder.st_mode & pWritableBy) != 0;
}

// The kernel's fs.protected_symlinks rule, kept whatever the machine sets, because these links
// are read here and not by the kernel: in a sticky folder that everyone may write, only a link
// of the user or of the folder's owner is followed.
bool MayFollow(const struct stat& pLink, const struct stat& pFolder) {
  return pLink.st_uid == ::geteuid() || !IsSharedStickyFolder(pFolder, S_IWOTH) || pLink.st_uid == pFolder.st_uid;
}

// pPath with every symbolic link on its way read here and checked; the text stays as given when
// there is none. The first missing or unreachable name ends the walk: the open reports it.
TOutputPath ResolveOutputPath(const std::string& pPath) {
  std::vector<std::string> rest;
  PushNames(rest, pPath);
  std::string done = pPath.starts_with('/') ? "/" : "";
  bool followed = false;
  int hops = 0;
  auto rejoin = [&] {
    while (!rest.empty()) {
      done = JoinName(done, rest.back());
      rest.pop_back();
    }
  };
  while (!rest.empty()) {
    const std::string name = rest.back();
    rest.pop_back();
    if (name == ".") continue;
    if (name == "..") {
      // done holds no link, so its parent by text is its parent on the disk.
      if (done.empty() || done == ".." || done.ends_with("/..")) done = JoinName(done, "..");
      else if (done != "/") {
        const size_t slash = done.find_last_of('/');
        done = slash == std::string::npos ? "" : slash == 0 ? "/" : done.substr(0, slash);
      }
      continue;
    }
    const std::string candidate = JoinName(done, name);
    struct stat entry {};
    if (::lstat(candidate.c_str(), &entry) != 0) {
      done = candidate;
      rejoin();
      break;
    }
    if (!S_ISLNK(entry.st_mode)) {
      done = candidate;
      continue;
    }
    const std::string folder = done.empty() ? "." : done;
    struct statfs fileSystem {};
    if ((folder == "fd" || folder.ends_with("/fd")) && ::statfs(folder.c_str(), &fileSystem) == 0 &&
        fileSystem.f_type == PROC_SUPER_MAGIC) {
      done = candidate;
      rejoin();
      return {done, true};
    }
    struct stat owner {};
    if (::stat(folder.c_str(), &owner) != 0) throw EOSError::FromErrno(errno, pPath);
    if (!MayFollow(entry, owner))
      throw EOutputRefused("Refusing to write through the symbolic link \"" + candidate +
                               "\": it is in a shared folder and owned by another user.",
                           5);
    if (++hops > 40) throw EOSError::FromErrno(ELOOP, pPath);
    std::error_code error;
    const std::string target = std::filesystem::read_symlink(candidate, error).string();
    if (error) throw EOSError::FromErrno(error.value(), candidate);
    followed = true;
    PushNames(rest, target);
    if (target.starts_with('/')) done = "/";
  }
  if (!followed) return {pPath, false};
  return {done.empty() ? "." : done, false};
}

// As the kernel's fs.protected_regular rule at 2: in a sticky folder that others may write, an
// existing regular file of someone who is neither the user nor the folder's owner is not written
// to (whoever planted it reads what goes in).
void RefuseOthersFileInSharedFolder(const std::string& pPath, const struct stat& pFile) {
  if (!S_ISREG(pFile.st_mode) || pFile.st_uid == ::geteuid()) return;
  const size_t slash = pPath.find_last_of('/');
  const std::string folder = slash == std::string::npos ? "." : slash == 0 ? "/" : pPath.substr(0, slash);
  struct stat owner {};
  if (::stat(folder.c_str(), &owner) != 0 || !IsSharedStickyFolder(owner, S_IWOTH | S_IWGRP) ||
      pFile.st_uid == owner.st_uid)
    return;
  throw EOutputRefused("Refusing to write to \"" + pPath + "\": it is in a shared folder and owned by another user.", 5);
}

// The process's file-creation mask, read without changing it.
mode_t ProcessUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::stoul(line.substr(6), nullptr, 8));
  return 022;
}

// A folder is the user's own when it is a real folder (no link) owned by the user; its mode is
// narrowed to 0700 when it is wider.
bool IsOwnPrivateFolder(const std::string& pFolder) {
  struct stat st {};
  if (::lstat(pFolder.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return false;
  if ((st.st_mode & 077) != 0 && ::chmod(pFolder.c_str(), 0700) != 0) return false;
  return true;
}

std::string MakePrivateTempFolder(const std::string& pBase) {
  std::string folder = pBase + "/kiv-" + std::to_string(::geteuid());
  if (::mkdir(folder.c_str(), 0700) == 0 || (errno == EEXIST && IsOwnPrivateFolder(folder))) return folder + "/";
  // Someone else holds the name: this process uses a folder of its own.
  std::string unique = folder + "-XXXXXX";
  if (::mkdtemp(unique.data())) return unique + "/";
  throw EOSError::FromErrno(errno, folder);
}

// ---- Notes of the temporaries ------------------------------------------------------------
// A note "vm-<pid namespace>-<pid>-<start>-XXXXXX" in the private temporary folder holds
// "<device> <inode> <birth seconds> <birth nanoseconds>\n<path>\n" of one temporary. The start
// time (clock ticks since boot) tells a reused process number apart, the birth time (0 where the
// file system keeps none) a reused inode; a process of another namespace is not ours to judge.

struct TNoteOwner {
  std::string Namespace;
  std::string Pid;
  unsigned long long Start = 0;
};

constexpr std::string_view cNotePrefix = "vm-";
constexpr std::string_view cTemporaryPrefix = ".vm-";

bool AllDigits(std::string_view pText) {
  return !pText.empty() && pText.find_first_not_of("0123456789") == std::string_view::npos;
}

// The number in "pid:[4026531836]"; empty without /proc.
std::string PidNamespaceOf(const std::string& pProcess) {
  char buffer[64];
  ssize_t n = ::readlink((pProcess + "/ns/pid").c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return {};
  std::string_view text(buffer, static_cast<size_t>(n));
  size_t open = text.find('['), close = text.find(']');
  if (open == std::string_view::npos || close == std::string_view::npos || close <= open + 1) return {};
  std::string_view number = text.substr(open + 1, close - open - 1);
  return AllDigits(number) ? std::string(number) : std::string();
}

// Field 22 of the process's stat line; 0 when there is no such process.
unsigned long long StartTimeOf(const std::string& pProcess) {
  std::ifstream in(pProcess + "/stat");
  std::string line;
  if (!std::getline(in, line)) return 0;
  // The name in parentheses may hold blanks and parentheses itself.
  size_t close = line.rfind(')');
  if (close == std::string::npos) return 0;
  std::istringstream fields(line.substr(close + 1));
  std::string skipped;
  for (int field = 3; field < 22; ++field)
    if (!(fields >> skipped)) return 0;
  unsigned long long start = 0;
  return fields >> start ? start : 0;
}

bool ParseNoteName(const std::string& pName, TNoteOwner& pOwner) {
  if (pName.rfind(cNotePrefix, 0) != 0) return false;
  std::vector<std::string> parts;
  std::stringstream rest(pName.substr(cNotePrefix.size()));
  for (std::string part; std::getline(rest, part, '-');) parts.push_back(part);
  if (parts.size() != 4 || !AllDigits(parts[0]) || !AllDigits(parts[1]) || !AllDigits(parts[2])) return false;
  pOwner.Namespace = parts[0];
  pOwner.Pid = parts[1];
  pOwner.Start = std::strtoull(parts[2].c_str(), nullptr, 10);
  return pOwner.Start != 0;
}

bool IsRunning(const TNoteOwner& pOwner) { return StartTimeOf("/proc/" + pOwner.Pid) == pOwner.Start; }

struct TFileIdentity {
  unsigned long long Device = 0, Inode = 0;
  long long BirthSeconds = 0;
  unsigned BirthNanoseconds = 0;
  bool operator==(const TFileIdentity&) const = default;
};

// Of a regular file of this user itself (never a link's target); false for anything else.
bool OwnRegularIdentity(int pDir, const char* pPath, int pFlags, TFileIdentity& pIdentity) {
  struct statx st {};
  if (::statx(pDir, pPath, pFlags | AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_UID | STATX_INO | STATX_BTIME, &st) != 0 ||
      !S_ISREG(st.stx_mode) || st.stx_uid != ::geteuid())
    return false;
  pIdentity.Device = makedev(st.stx_dev_major, st.stx_dev_minor);
  pIdentity.Inode = st.stx_ino;
  const bool born = (st.stx_mask & STATX_BTIME) != 0;
  pIdentity.BirthSeconds = born ? st.stx_btime.tv_sec : 0;
  pIdentity.BirthNanoseconds = born ? st.stx_btime.tv_nsec : 0;
  return true;
}

// The note's path, or empty: a temporary that cannot be noted is still written, only not cleaned
// up after a kill.
std::string NoteTemporary(int pFd, const std::string& pTemporary) noexcept {
  try {
    const std::string space = PidNamespaceOf("/proc/self");
    const unsigned long long start = StartTimeOf("/proc/self");
    TFileIdentity identity;
    if (space.empty() || start == 0 || !OwnRegularIdentity(pFd, "", AT_EMPTY_PATH, identity)) return {};
    std::error_code ec;
    const std::string path = std::filesystem::absolute(pTemporary, ec).string();
    if (ec) return {};
    std::string name = TKivFile::PrivateTempFolder() + std::string(cNotePrefix) + space + "-" +
                       std::to_string(::getpid()) + "-" + std::to_string(start) + "-XXXXXX";
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return {};
    const std::string text = std::to_string(identity.Device) + " " + std::to_string(identity.Inode) + " " +
                             std::to_string(identity.BirthSeconds) + " " + std::to_string(identity.BirthNanoseconds) +
                             "\n" + path + "\n";
    const bool written = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    if (::close(fd) != 0 || !written) {
      ::unlink(name.c_str());
      return {};
    }
    return name;
  } catch (...) {
    return {};
  }
}

// Removes the temporary when it is still the noted file, with the journal and log files SQLite
// keeps beside a database it writes.
bool RemoveNotedTemporary(const std::string& pPath, const TFileIdentity& pNoted) {
  if (std::filesystem::path(pPath).filename().string().rfind(cTemporaryPrefix, 0) != 0) return false;
  TFileIdentity found;
  if (!OwnRegularIdentity(AT_FDCWD, pPath.c_str(), 0, found) || !(found == pNoted)) return false;
  if (::unlink(pPath.c_str()) != 0) return false;
  for (const char* side : {"-journal", "-wal", "-shm"})
    if (OwnRegularIdentity(AT_FDCWD, (pPath + side).c_str(), 0, found)) ::unlink((pPath + side).c_str());
  return true;
}

} // namespace

std::string TKivFile::SystemTempFolder() {
  const char* value = std::getenv("TMPDIR");
  std::string folder = value && *value == '/' ? value : "/tmp";
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string TKivFile::PrivateTempFolder() {
  // Never destroyed: files are still written while the program's statics go (options saved at exit).
  struct TKnown {
    std::mutex Lock;
    std::string Base, Folder;
  };
  static TKnown* known = new TKnown;
  std::lock_guard<std::mutex> guard(known->Lock);
  std::string currentBase = SystemTempFolder();
  if (known->Folder.empty() || known->Base != currentBase ||
      !IsOwnPrivateFolder(known->Folder.substr(0, known->Folder.size() - 1))) {
    known->Folder = MakePrivateTempFolder(currentBase);
    known->Base = currentBase;
  }
  return known->Folder;
}

std::string TKivFile::TemporarySiblingPattern(const std::string& pTarget) {
  size_t slash = pTarget.find_last_of('/');
  if (slash == std::string::npos) return ".vm-XXXXXX";
  return pTarget.substr(0, slash + 1) + ".vm-XXXXXX";
}

uint32_t TKivFile::TryDelete(const std::string& pPath, bool pForce) {
  if (::unlink(pPath.c_str()) == 0) return 0;
  uint32_t code = Win32ErrorFromErrno(errno);
  if (pForce && code == 5) {
    struct stat st {};
    if (::stat(pPath.c_str(), &st) == 0 && ::chmod(pPath.c_str(), st.st_mode | S_IWUSR) == 0 &&
        ::unlink(pPath.c_str()) == 0)
      return 0;
  }
  return code;
}

int64_t TKivFile::GetSize(const std::string& pPath, bool pRaise) {
  struct stat st {};
  if (::stat(pPath.c_str(), &st) != 0) {
    if (pRaise) throw EOSError::FromErrno(errno, pPath);
    return UnsetSize;
  }
  return static_cast<int64_t>(st.st_size);
}

void TKivFile::CopyFile(const std::string& pSource, const std::string& pTarget) {
  int in = ::open(pSource.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) throw EOSError::FromErrno(errno, pSource);
  try {
    struct stat st {};
    if (::fstat(in, &st) != 0) throw EOSError::FromErrno(errno, pSource);
    // A copy is no easier to read than its source (a backup of private options stays private).
    TOutputFile out(pTarget, false, st.st_mode & 0777);
    CopyDescriptor(in, out.Descriptor(), pSource, pTarget);
    out.Commit();
  } catch (...) {
    ::close(in);
    throw;
  }
  ::close(in);
}

void TKivFile::Backup(const std::string& pPath, int pCount) {
  if (!FileExists(pPath)) throw EOSError::CreateWithPath(2, pPath);
  if (pCount <= 0) return;
  // A device, a link or a file of another user is written in place and never rotated.
  if (!TOutputFile::IsOwnRegularFile(pPath))
    throw EOSError::CreateWithMessageCodeAndPath("The file is not a regular file of this user and is not backed up.",
                                                 5, pPath);
  std::string ext = PathExtractFileExt(pPath);
  std::string stem = pPath.substr(0, pPath.size() - ext.size());
  auto copyName = [&](int k) { return stem + ".bak" + std::to_string(k) + ext; };
  TryDelete(copyName(pCount - 1), false);
  int present = 0;
  while (present < pCount && FileExists(copyName(present))) ++present;
  if (pCount > 1) {
    for (int k = present - 1; k >= 0; --k)
      if (::rename(copyName(k).c_str(), copyName(k + 1).c_str()) != 0) throw EOSError::FromErrno(errno, copyName(k));
  }
  CopyFile(pPath, copyName(0));
}

void TKivFile::WriteAllText(const std::string& pPath, std::string_view pText, bool pAppend, mode_t pNewFileMode) {
  if (pAppend && pText.empty()) return;
  CreateParentFolders(pPath, pNewFileMode);
  if (pAppend) {
    // O_APPEND writes in place whatever the name is: a link's target, a device, a FIFO.
    int fd = TOutputFile::OpenInPlace(pPath, O_WRONLY | O_CREAT | O_APPEND, pNewFileMode);
    WriteAll(fd, pText, pPath);
    if (::close(fd) != 0) throw EOSError::FromErrno(errno, pPath);
    return;
  }
  TOutputFile::Replace(pPath, pText, pNewFileMode);
}

// ---- TOutputFile ---------------------------------------------------------------------------

std::string TOutputFile::FollowLinks(const std::string& pPath) { return ResolveOutputPath(pPath).Path; }

int TOutputFile::OpenInPlace(const std::string& pPath, int pFlags, mode_t pNewMode) {
  const TOutputPath resolved = ResolveOutputPath(pPath);
  struct stat st {};
  // Before the open as well, so that the kernel's own rule, where it is on, does not answer first.
  if (!resolved.ByKernel && ::lstat(resolved.Path.c_str(), &st) == 0) RefuseOthersFileInSharedFolder(resolved.Path, st);
  int flags = pFlags | O_CLOEXEC | O_NOCTTY | (resolved.ByKernel ? 0 : O_NOFOLLOW);
  int fd = -1;
  do fd = ::open(resolved.Path.c_str(), flags, pNewMode);
  while (fd < 0 && errno == EINTR);
  if (fd < 0) throw EOSError::FromErrno(errno, pPath);
  try {
    if (::fstat(fd, &st) != 0) throw EOSError::FromErrno(errno, pPath);
    if (!resolved.ByKernel) RefuseOthersFileInSharedFolder(resolved.Path, st);
  } catch (...) {
    ::close(fd);
    throw;
  }
  return fd;
}

bool TOutputFile::IsOwnRegularFile(const std::string& pPath) {
  struct stat st {};
  return ::lstat(pPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

TOutputFile::TOutputFile(std::string pTarget, bool pAppend, mode_t pNewMode, bool pByName)
    : fTarget(std::move(pTarget)), fAppend(pAppend) {
  if (fTarget == "-") {
    fDestination = fTarget;
    fInPlace = fStandardOutput = true;
  } else {
    const TOutputPath resolved = ResolveOutputPath(fTarget);
    fDestination = resolved.Path;
    fByKernel = resolved.ByKernel;
    struct stat st {};
    if (::stat(fDestination.c_str(), &st) == 0) {
      if (S_ISDIR(st.st_mode)) throw EOSError::FromErrno(EISDIR, fTarget);
      if (!fByKernel) RefuseOthersFileInSharedFolder(fDestination, st);
      fInPlace = fByKernel || !S_ISREG(st.st_mode) || st.st_uid != ::geteuid();
      fMode = st.st_mode & 0777;
    } else if (errno != ENOENT || fByKernel) {
      throw EOSError::FromErrno(errno, fTarget);
    } else {
      fMode = pNewMode & ~ProcessUmask();
    }
  }
  try {
    if (!fInPlace) {
      fFd = OpenTemporary(TKivFile::TemporarySiblingPattern(fDestination), fTarget, fTemporary);
      fNote = NoteTemporary(fFd, fTemporary);
      if (::fchmod(fFd, fMode) != 0) throw EOSError::FromErrno(errno, fTarget);
      if (fAppend) {
        int old = ::open(fDestination.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
        if (old >= 0) {
          try {
            CopyDescriptor(old, fFd, fDestination, fTarget);
          } catch (...) {
            ::close(old);
            throw;
          }
          ::close(old);
        }
      }
    } else if (pByName) {
      fFd = OpenTemporary(TKivFile::PrivateTempFolder() + std::string(cTemporaryPrefix) + "XXXXXX", fTarget, fTemporary);
      fNote = NoteTemporary(fFd, fTemporary);
    } else if (fStandardOutput) {
      fFd = STDOUT_FILENO;
    } else {
      // A FIFO waits here for its reader, as any writer to it does.
      int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | InPlaceFlags();
      struct stat st {};
      if (::stat(fDestination.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !fAppend && !fByKernel) flags |= O_TRUNC;
      do fFd = ::open(fDestination.c_str(), flags);
      while (fFd < 0 && errno == EINTR);
      if (fFd < 0) throw EOSError::FromErrno(errno, fTarget);
    }
    if (pByName && fFd >= 0) {
      ::close(fFd);
      fFd = -1;
    }
  } catch (...) {
    Discard();
    throw;
  }
}

TOutputFile::~TOutputFile() { Discard(); }

void TOutputFile::Replace(const std::string& pTarget, std::string_view pData, mode_t pNewMode) {
  TOutputFile out(pTarget, false, pNewMode);
  out.Write(pData);
  out.Commit();
}

int TOutputFile::InPlaceFlags() const noexcept {
  // A file reached through /proc is an open one, standard output say: its earlier bytes stay, as
  // they would for the program's own writes to it.
  if (fByKernel) return O_APPEND;
  return O_NOFOLLOW | (fAppend ? O_APPEND : 0);
}

void TOutputFile::Write(std::string_view pData) {
  if (fFd < 0) throw EOSError::FromErrno(EBADF, fTarget);
  while (!pData.empty()) {
    ssize_t n = ::write(fFd, pData.data(), pData.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) throw EOSError::FromErrno(errno, fTarget);
    pData.remove_prefix(static_cast<size_t>(n));
  }
}

void TOutputFile::Commit() {
  if (fCommitted) return;
  try {
    auto closeOwn = [this] {
      int fd = fFd;
      fFd = -1;
      if (fd >= 0 && fd != STDOUT_FILENO && ::close(fd) != 0) throw EOSError::FromErrno(errno, fTarget);
    };
    if (!fInPlace) {
      // On the disk before it takes the name, and the name change after it: a crash leaves the
      // old file or the whole new one.
      int fd = fFd >= 0 ? fFd : ::open(fTemporary.c_str(), O_RDONLY | O_CLOEXEC);
      if (fd < 0) throw EOSError::FromErrno(errno, fTarget);
      if (::fchmod(fd, fMode) != 0 || ::fsync(fd) != 0) {
        int error = errno;
        if (fd != fFd) ::close(fd);
        throw EOSError::FromErrno(error, fTarget);
      }
      if (fd != fFd) ::close(fd);
      closeOwn();
      if (::rename(fTemporary.c_str(), fDestination.c_str()) != 0) throw EOSError::FromErrno(errno, fTarget);
      fTemporary.clear();
      ForgetTemporary();
      SyncFolderOf(fDestination);
    } else if (!fTemporary.empty()) {
      int in = ::open(fTemporary.c_str(), O_RDONLY | O_CLOEXEC);
      if (in < 0) throw EOSError::FromErrno(errno, fTarget);
      int out = STDOUT_FILENO;
      if (!fStandardOutput) {
        struct stat st {};
        int flags = O_WRONLY | O_CLOEXEC | O_NOCTTY | InPlaceFlags();
        if (::stat(fDestination.c_str(), &st) == 0 && S_ISREG(st.st_mode) && !fAppend && !fByKernel) flags |= O_TRUNC;
        do out = ::open(fDestination.c_str(), flags);
        while (out < 0 && errno == EINTR);
      }
      if (out < 0) {
        int error = errno;
        ::close(in);
        throw EOSError::FromErrno(error, fTarget);
      }
      try {
        CopyDescriptor(in, out, fTemporary, fTarget);
      } catch (...) {
        ::close(in);
        if (out != STDOUT_FILENO) ::close(out);
        throw;
      }
      ::close(in);
      if (out != STDOUT_FILENO && ::close(out) != 0) throw EOSError::FromErrno(errno, fTarget);
      Discard();
    } else {
      closeOwn();
    }
    fCommitted = true;
  } catch (...) {
    Discard();
    throw;
  }
}

void TOutputFile::Discard() noexcept {
  if (fFd >= 0 && fFd != STDOUT_FILENO) ::close(fFd);
  fFd = -1;
  if (!fTemporary.empty()) ::unlink(fTemporary.c_str());
  fTemporary.clear();
  ForgetTemporary();
}

void TOutputFile::ForgetTemporary() noexcept {
  if (!fNote.empty()) ::unlink(fNote.c_str());
  fNote.clear();
}

std::vector<std::string> TOutputFile::RemoveStaleTemporaries() {
  std::vector<std::string> removed;
  const std::string space = PidNamespaceOf("/proc/self");
  if (space.empty()) return removed;
  std::string folder;
  try {
    folder = TKivFile::PrivateTempFolder();
  } catch (const EOSError&) {
    return removed;
  }
  std::vector<std::string> names;
  if (DIR* dir = ::opendir(folder.c_str())) {
    while (const dirent* entry = ::readdir(dir))
      if (std::string_view(entry->d_name).starts_with(cNotePrefix)) names.emplace_back(entry->d_name);
    ::closedir(dir);
  }
  for (const std::string& name : names) {
    TNoteOwner owner;
    if (!ParseNoteName(name, owner) || owner.Namespace != space || IsRunning(owner)) continue;
    const std::string note = folder + name;
    int fd = ::open(note.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    std::string text;
    const bool own = ::fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid() && st.st_size <= 65536;
    if (own) {
      text.resize(static_cast<size_t>(st.st_size));
      ssize_t n = ::read(fd, text.data(), text.size());
      text.resize(n > 0 ? static_cast<size_t>(n) : 0);
    }
    ::close(fd);
    if (!own) continue;
    // A note cut short by the kill names nothing and only goes itself.
    std::istringstream fields(text);
    TFileIdentity noted;
    std::string path;
    if (fields >> noted.Device >> noted.Inode >> noted.BirthSeconds >> noted.BirthNanoseconds && fields.get() == '\n' &&
        std::getline(fields, path) && path.starts_with('/') && RemoveNotedTemporary(path, noted))
      removed.push_back(path);
    ::unlink(note.c_str());
  }
  return removed;
}

std::string TKivPath::ExtractFullPathWithoutExtension(std::string_view pPath) {
  return std::string(pPath.substr(0, pPath.size() - PathExtractFileExt(pPath).size()));
}

std::string TKivPath::GetValidFilePath(std::string_view pPath, char pReplacement) {
  std::string out(pPath);
  for (char& c : out)
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = pReplacement;
  return out;
}

std::string TKivPath::GetValidFileName(std::string_view pName, char pReplacement) {
  std::string out = GetValidFilePath(pName, pReplacement);
  for (char& c : out)
    if (c == '/') c = pReplacement;
  return out;
}

std::string TKivPath::ExpandFileName(std::string_view pPath) {
  if (pPath.empty()) return {};
  std::error_code ec;
  std::filesystem::path p = std::filesystem::absolute(std::filesystem::path(pPath), ec);
  if (ec) p = std::filesystem::path(pPath);
  std::string s = p.lexically_normal().string();
  if (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

std::string TKivPath::CommandLinePath(std::string pPath) {
  if (pPath.empty() || pPath.front() == '/' || pPath.find(':') != std::string::npos || pPath.rfind("\\\\", 0) == 0)
    return pPath;
  std::error_code error;
  std::string absolute = std::filesystem::absolute(pPath, error).lexically_normal().string();
  return error ? pPath : absolute;
}

} // namespace kiv
