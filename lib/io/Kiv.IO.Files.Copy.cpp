#include "Kiv.IO.Directory.h"
#include "Kiv.IO.Files.h"
#include "Kiv.IO.Services.h"
#include "Kiv.IO.Native.h"
#include "Kiv.Messages.MessageManager.h"
#include "Kiv.PathUtils.h"
#include "Kiv.Resources.h"
#include "Kiv.Security.AccessControl.h"
#include "Kiv.Security.User.h"
#include "Kiv.Shell.Errors.h"
#include "Kiv.StringUtils.h"
#include "Kiv.SysUtils.h"
#include "KivSelectionList.h"

#include <fcntl.h>
#include <acl/libacl.h>
#include <sys/acl.h>
#include <sys/stat.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <random>
#include <thread>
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
    if (fFd >= 0) close(fFd);
  }
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  int Get() const noexcept { return fFd; }
  bool Valid() const noexcept { return fFd >= 0; }

private:
  int fFd;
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
};

// Writes the source into a new file beside pTarget with the source's mode, times, access list and
// extended attributes, owner too with pKeepOwner, compares it with the source when asked, and
// gives it the target's name. Nothing is left behind on failure.
TCopyResult CopyFileSafely(const std::string& pSource, const std::string& pTarget, bool pFailIfExists, bool pKeepOwner,
                           bool pVerify) {
  TCopyResult result;
  TFd source(open(pSource.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY));
  if (!source.Valid()) {
    result.Error = ErrorOf(errno, pSource);
    return result;
  }
  struct stat st {};
  if (fstat(source.Get(), &st) != 0) {
    result.Error = Win32ErrorFromErrno(errno);
    return result;
  }
  if (S_ISDIR(st.st_mode)) {
    result.Error = 5;
    return result;
  }
  if (pFailIfExists) {
    struct stat existing {};
    if (lstat(pTarget.c_str(), &existing) == 0) {
      result.Error = S_ISDIR(existing.st_mode) ? 5 : cFileExists;
      return result;
    }
  }
  std::string folder = pTarget.substr(0, pTarget.rfind('/') + 1);
  std::string temporary = folder + ".kiv-copy-XXXXXX";
  std::vector<char> name(temporary.begin(), temporary.end());
  name.push_back('\0');
  TFd target(mkostemp(name.data(), O_CLOEXEC));
  if (!target.Valid()) {
    result.Error = ErrorOf(errno, pTarget);
    return result;
  }
  temporary = name.data();
  auto fail = [&](int pErrno) {
    unlink(temporary.c_str());
    result.Error = Win32ErrorFromErrno(pErrno);
    return result;
  };
  if (int error = CopyContent(source.Get(), target.Get())) return fail(error);
  if (pKeepOwner && fchown(target.Get(), st.st_uid, st.st_gid) != 0 && errno != EPERM) return fail(errno);
  if (fchmod(target.Get(), st.st_mode & 07777) != 0) return fail(errno);
  CopyExtendedAttributes(source.Get(), target.Get());
  result.AclError = CopyAccessList(source.Get(), target.Get());
  // A copy compared with its source is one whose source goes next: it is on the disk first. Other
  // copies are not flushed one by one (that costs a journal commit per file); callers that report
  // a batch as done sync its file system once.
  if (pVerify && fsync(target.Get()) != 0) return fail(errno);
  if (pVerify && !SameContent(source.Get(), target.Get())) return fail(EIO);
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  futimens(target.Get(), times);
  int renamed = renameat2(AT_FDCWD, temporary.c_str(), AT_FDCWD, pTarget.c_str(), pFailIfExists ? RENAME_NOREPLACE : 0);
  if (renamed != 0 && errno == EINVAL && pFailIfExists) {
    // The file system cannot refuse to replace in one step; a link can.
    renamed = linkat(AT_FDCWD, temporary.c_str(), AT_FDCWD, pTarget.c_str(), 0);
    if (renamed == 0) unlink(temporary.c_str());
  }
  if (renamed != 0) {
    int error = errno;
    unlink(temporary.c_str());
    result.Error = error == EEXIST ? cFileExists : (error == EISDIR ? 5 : ErrorOf(error, pTarget));
  }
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

void CreateTargetFolder(const std::string& pTargetFolder, const std::string& pSourceFolder, uint8_t pFlags) {
  try {
    CreateFolderPathFromTemplate(pTargetFolder, pSourceFolder, pFlags & (CopyFlag::KeepSecurity | CopyFlag::KeepDates));
  } catch (const EOSError&) {
    if (!FolderExists(pTargetFolder)) throw;
  }
}

// One copy step: 0 when copied, else the error; pNewTarget names a target to try again with.
void CopyStep(const std::string& pSource, const std::string& pTarget, bool pFailIfExists, uint8_t pFlags,
              std::string& pNewTarget) {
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
  if (FolderExists(pTarget)) {
    pNewTarget = TPath::Combine(pTarget, TPath::ExtractFileName(pSource));
    return;
  }
  TCopyResult copied = CopyFileSafely(pSource, pTarget, pFailIfExists, false, false);
  uint32_t error = copied.Error;
  if ((error == 2 || error == 3) && TFile::Exists(pSource) && !targetFolder.empty() && !FolderExists(targetFolder)) {
    CreateTargetFolder(targetFolder, sourceFolder, pFlags);
    pNewTarget = pTarget;
    return;
  }
  if (error == 5) error = TFile::BackupCopy(pSource, pTarget, pFailIfExists);
  if (error != 0) throw EOSError::CreateWithPath(error, {});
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

bool IsSymbolicLink(const std::string& pPath) {
  struct stat st {};
  return lstat(pPath.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
}

// A move to another file system: the copy is made and compared with the source before the source
// goes; when the source cannot go, the copy goes instead.
uint32_t MoveAcrossFileSystems(const std::string& pSource, const std::string& pTarget, bool pReplace) {
  struct stat st {};
  if (lstat(pSource.c_str(), &st) != 0) return ErrorOf(errno, pSource);
  if (S_ISDIR(st.st_mode)) return cNotSameDevice;
  if (!pReplace) {
    struct stat existing {};
    if (lstat(pTarget.c_str(), &existing) == 0) return 183;
  }
  if (S_ISLNK(st.st_mode)) {
    std::string target(static_cast<size_t>(st.st_size) + 1, '\0');
    ssize_t n = readlink(pSource.c_str(), target.data(), target.size());
    if (n < 0) return ErrorOf(errno, pSource);
    target.resize(static_cast<size_t>(n));
    if (pReplace) unlink(pTarget.c_str());
    if (symlink(target.c_str(), pTarget.c_str()) != 0) return ErrorOf(errno, pTarget);
    const struct timespec times[2] = {st.st_atim, st.st_mtim};
    utimensat(AT_FDCWD, pTarget.c_str(), times, AT_SYMLINK_NOFOLLOW);
  } else {
    TCopyResult copied = CopyFileSafely(pSource, pTarget, !pReplace, true, true);
    if (copied.Error == cFileExists) return 183;
    if (copied.Error != 0) return copied.Error;
  }
  if (unlink(pSource.c_str()) != 0) {
    uint32_t error = ErrorOf(errno, pSource);
    unlink(pTarget.c_str());
    return error;
  }
  return 0;
}

uint32_t MoveOnce(const std::string& pSource, const std::string& pTarget, uint32_t pMoveFlags) {
  const bool replace = pMoveFlags & MoveFileFlag::ReplaceExisting;
  int result = renameat2(AT_FDCWD, pSource.c_str(), AT_FDCWD, pTarget.c_str(), replace ? 0 : RENAME_NOREPLACE);
  if (result != 0 && errno == EINVAL && !replace) {
    struct stat st {};
    if (lstat(pTarget.c_str(), &st) == 0) return 183;
    result = rename(pSource.c_str(), pTarget.c_str());
  }
  if (result == 0) return 0;
  if (errno == EXDEV && (pMoveFlags == 0 || (pMoveFlags & MoveFileFlag::CopyAllowed)))
    return MoveAcrossFileSystems(pSource, pTarget, replace);
  if (errno == EXDEV) return cNotSameDevice;
  if (errno == EEXIST || errno == ENOTEMPTY) return 183;
  return ErrorOf(errno, pSource);
}

uint32_t MoveStep(const std::string& pSource, const std::string& pTarget, uint32_t pMoveFlags, int pRetries) {
  for (;;) {
    uint32_t error = MoveOnce(pSource, pTarget, pMoveFlags);
    if (error == 32 && (pMoveFlags & MoveFileFlag::ReplaceExisting) && IsSymbolicLink(pTarget) &&
        TFile::TryDelete(pTarget, false) == 0)
      error = MoveOnce(pSource, pTarget, pMoveFlags);
    if (error != 32 || pRetries <= 0) return error;
    TMessageManager::Write(FormatPlaceholders3("ERROR_SHARING_VIOLATION for file \"{0}\" while trying to move to "
                                               "\"{1}\". Start a retry with random sleep (retry count {2})",
                                               pSource, pTarget, std::to_string(pRetries)),
                           TMessageLevel::mlDebug);
    std::this_thread::sleep_for(std::chrono::milliseconds(RandomSleepMs()));
    --pRetries;
  }
}

} // namespace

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
                 bool pKeepDates) {
  if (pSource.empty() || pTarget.empty())
    throw EArgumentException("The parameters pFromFile and pToFile may not be empty.");
  const uint8_t flags =
      static_cast<uint8_t>((pKeepSecurity ? CopyFlag::KeepSecurity : 0) | (pKeepDates ? CopyFlag::KeepDates : 0));
  std::string newTarget;
  CopyStep(std::string(pSource), std::string(pTarget), pFailIfExists, flags, newTarget);
  if (newTarget.empty()) return;
  std::string ignored;
  CopyStep(std::string(pSource), newTarget, pFailIfExists, flags, ignored);
}

uint32_t TFile::BackupCopy(std::string_view pSource, std::string_view pTarget, bool pFailIfExists) {
  const uint64_t now = GetTickCount64();
  uint64_t gate = gBackupGate.load();
  if (now < gate || !gBackupGate.compare_exchange_strong(gate, now + 500)) return 5;
  // Reading what the owner alone may read takes the override rights of the superuser.
  if (geteuid() != 0) return 5;
  const std::string source(pSource), target(pTarget);
  TFd in(open(source.c_str(), O_RDONLY | O_CLOEXEC));
  if (!in.Valid()) return ErrorOf(errno, source);
  TFd out(open(target.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC | (pFailIfExists ? O_EXCL : O_TRUNC), 0644));
  if (!out.Valid()) return errno == EEXIST ? cFileExists : ErrorOf(errno, target);
  std::vector<char> buffer(cBackupBufferSize);
  for (;;) {
    ssize_t n = read(in.Get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n == 0) return 0;
    if (n < 0 || write(out.Get(), buffer.data(), static_cast<size_t>(n)) != n) {
      uint32_t error = Win32ErrorFromErrno(errno);
      unlink(target.c_str());
      return error;
    }
  }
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
    CreateTargetFolder(targetFolder, FolderOf(source), pOptions.Flags);
  if (keepDates && !targetFolder.empty()) folderDates = TryGetFileTimes(targetFolder);

  uint32_t error = MoveStep(source, target, pOptions.MoveFlags, 4);
  if (error == 5 && pOptions.TakeOwnership && !targetFolder.empty()) {
    TMessageManager::Write(FormatPlaceholders1("Taking ownership of \"{0}\" to move a file into it", targetFolder),
                           TMessageLevel::mlInformation);
    TakeOwnership(targetFolder);
    error = MoveStep(source, target, pOptions.MoveFlags, 4);
  }
  if (error != 0) throw EOSError::CreateWithPath(error, source);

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
