/*
 * Creates, deletes, lists and compresses folders on top of Linux descriptor calls. The public
 * functions turn a path into a TNativePath or an open descriptor and pass it to helpers in the
 * unnamed namespace; those for deleting, listing and compressing recurse one level per subfolder.
 * Failures travel as EOSError with Windows-style codes, which the Try functions turn into return
 * values, while the listings end quietly with what they have. Both ways of deleting consult
 * IsProtectedFolder before they remove anything.
 */
#include "lib/io/Kiv.IO.Directory.h"

#include "shell/namespace/Corvanel.h"
#include "lib/io/Kiv.IO.Drive.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/io/Kiv.IO.MountTable.h"
#include "lib/io/Kiv.IO.Native.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "lib/core/Kiv.StringUtils.Matching.h"
#include "shell/namespace/KivSelectionList.h"

#include <dirent.h>
#include <fnmatch.h>
#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>

#ifndef STATX_ATTR_MOUNT_ROOT
// Defined here for system headers that lack the constant. Whether the running kernel reports the
// attribute is told by stx_attributes_mask, which is why each test combines both fields.
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace kiv {

namespace {

[[noreturn]] void Raise(uint32_t pCode, std::string_view pPath) { throw EOSError::CreateWithPath(pCode, pPath); }

bool DirectoryExists(std::string_view pPath) {
  TNativePath path(pPath);
  struct statx st {};
  return StatxOf(path, true, STATX_TYPE, st) && S_ISDIR(st.stx_mode);
}

std::string ParentOf(std::string_view pPath) { return PathExtractDir(ExcludeTrailingDelimiterKeepRoot(pPath)); }

// An open folder's entries other than "." and "..", sorted; false when it cannot be read.
bool ReadEntries(int pDirFd, std::vector<std::string>& pNames) {
  // closedir also closes the descriptor its stream was opened on, so the stream gets a duplicate
  // and the caller's pDirFd stays open for further calls relative to it.
  int fd = dup(pDirFd);
  if (fd < 0) return false;
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return false;
  }
  // A duplicate shares its read position with the original, so a folder read before would
  // otherwise continue where that reading ended.
  rewinddir(dir);
  // readdir returns null both at the end and on an error; only errno tells them apart, so it has
  // to be zero before the loop.
  errno = 0;
  while (dirent* d = readdir(dir)) {
    if (std::string_view(d->d_name) == "." || std::string_view(d->d_name) == "..") continue;
    pNames.emplace_back(d->d_name);
  }
  bool ok = errno == 0;
  closedir(dir);
  std::sort(pNames.begin(), pNames.end());
  return ok;
}

// Sets errno on every failure, also for an invalid path, so callers can read it as after a plain
// open. A link to a folder is followed, as O_NOFOLLOW is not given.
int OpenFolder(const TNativePath& pPath) {
  if (!pPath.IsValid()) {
    errno = ENOENT;
    return -1;
  }
  return openat(pPath.Dir(), pPath.Name(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Expects pStat to describe the entry itself, as StatEntry fills it. Only for a link is a second
// call made, which follows it; a link whose target is missing therefore counts as no folder.
bool IsFolderEntry(int pDir, const char* pName, const struct statx& pStat) {
  if (S_ISDIR(pStat.stx_mode)) return true;
  if (!S_ISLNK(pStat.stx_mode)) return false;
  struct statx target {};
  return statx(pDir, pName, AT_STATX_SYNC_AS_STAT, STATX_TYPE, &target) == 0 && S_ISDIR(target.stx_mode);
}

bool StatEntry(int pDir, const char* pName, struct statx& pStat) {
  return statx(pDir, pName, AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_MODE, &pStat) == 0;
}

// ---- Folder creation ----

bool IsUsableTemplate(const std::string& pTemplate) {
  // CreatePath moves up the template together with the path, so a short template runs out first.
  // For /a/b/c with the template /x/y, c takes after y and b after x, while a is left with the
  // root, which is refused here, and is created plain.
  if (pTemplate.empty() || IsRootDirectory(pTemplate)) return false;
  std::string parent = ParentOf(pTemplate);
  return !parent.empty() && !SamePath(parent, pTemplate) && parent != "\\\\";
}

// Makes a single folder whose parent must already exist. All that is needed from the template and
// the parent is read before mkdirat, so an unreadable template fails with nothing created, and the
// parent's dates are those from before the new entry changed them.
void CreateOneFolder(const std::string& pFolder, const std::string& pTemplate, uint32_t pFlags) {
  bool usable = IsUsableTemplate(pTemplate);
  struct statx model {};
  if (usable) {
    TNativePath templatePath(pTemplate);
    if (!StatxOf(templatePath, true, STATX_BASIC_STATS, model)) Raise(templatePath.ErrorOf(errno), pTemplate);
  }
  bool copySecurity = usable && (pFlags & FolderTemplate::CopySecurity);
  bool copyDates = pFlags & FolderTemplate::CopyDates;
  TFileDates templateDates;
  if (usable && copyDates) templateDates = TFile::GetFileTimes(pTemplate);
  std::string parent = ParentOf(pFolder);
  TFileDates parentDates;
  if (copyDates && !parent.empty()) parentDates = TFile::TryGetFileTimes(parent);

  TNativePath folder(pFolder);
  if (!folder.IsValid()) Raise(folder.Error(), pFolder);
  // 07777 keeps the set-id and sticky bits along with the nine permission bits. Without a template
  // to copy, 0777 leaves the choice to the process's creation mask.
  mode_t mode = copySecurity ? (model.stx_mode & 07777) : 0777;
  if (mkdirat(folder.Dir(), folder.Name(), mode) != 0) Raise(folder.ErrorOf(errno), pFolder);

  // Has to run after the changes to the new folder, and runs on failure as well, because the
  // folder is not removed again when a later step throws.
  auto restoreDates = [&] {
    if (templateDates.HasAnyValidFileDate()) TFile::ApplyFileDates(pFolder, templateDates, false, 0);
    if (parentDates.HasAnyValidFileDate()) TFile::TryApplyFileDates(parent, parentDates, 0);
  };
  try {
    // An attribute bit counts only if the mask says that the file system reports it; a failure to
    // open the folder or to set the flag is ignored.
    if (usable && (model.stx_attributes_mask & model.stx_attributes & STATX_ATTR_COMPRESSED)) {
      int fd = OpenFolder(folder);
      if (fd >= 0) {
        SetCompressionFlag(fd, true); // as far as the file system allows
        close(fd);
      }
    }
    if (copySecurity) {
      // mkdir leaves out what the creation mask forbids.
      if (fchmodat(folder.Dir(), folder.Name(), mode, 0) != 0) {
        uint32_t code = folder.ErrorOf(errno);
        throw EFileSecurityApplyError("File access control list could not be set. " + SysErrorMessage(code), code);
      }
      // Skipped when the template belongs to the process's effective user and group. Giving a
      // folder to another user needs privileges, so an ordinary caller can get the error below
      // although the folder exists by then.
      if (model.stx_uid != geteuid() || model.stx_gid != getegid()) {
        if (fchownat(folder.Dir(), folder.Name(), model.stx_uid, model.stx_gid, AT_SYMLINK_NOFOLLOW) != 0) {
          uint32_t code = folder.ErrorOf(errno);
          throw EOSError("File owner could not be set. " + SysErrorMessage(code), code);
        }
      }
    }
  } catch (...) {
    restoreDates();
    throw;
  }
  restoreDates();
}

// Climbs until it meets an existing folder, then creates the missing ones on the way back down,
// topmost first. If /a exists, a call for /a/b/c makes b and then c.
void CreatePath(const std::string& pPath, const std::string& pTemplate, uint32_t pFlags) {
  if (pPath.empty()) throw EOSError::CreateWithCode(87);
  if (DirectoryExists(pPath)) return;
  if (IsRootDirectory(pPath)) Raise(15, pPath);
  std::string path = ExcludeTrailingDelimiterKeepRoot(pPath);
  std::string parent = PathExtractDir(path);
  // A path that is its own parent would recurse without end.
  if (SamePath(parent, path)) Raise(15, path);
  if (!parent.empty()) CreatePath(parent, pTemplate.empty() ? std::string() : ParentOf(pTemplate), pFlags);
  try {
    CreateOneFolder(path, pTemplate, pFlags);
  } catch (const EOSError& e) {
    if (e.ErrorCode == 183) return;
    // The parent refuses new entries: that stays so, ownership is not taken behind the caller's back.
    if (e.ErrorCode == 5 && !DirectoryExists(path)) Raise(5, parent);
    throw;
  }
}

// ---- Tree deletion ----

[[noreturn]] void RaiseErrno(int pErrno, const std::string& pPath) {
  // Inside an open folder a missing entry can only be the entry itself.
  throw EOSError::CreateWithPath(Win32ErrorFromErrno(pErrno), pPath);
}

// Empties an open folder depth first and stops at the first error; what was deleted until then
// stays deleted. Entries are reached by name relative to pDir, while pPath only builds the paths
// for error messages, so renaming a folder above does not lead the delete elsewhere.
void DeleteContentAt(int pDir, const std::string& pPath, bool pForce) {
  std::vector<std::string> names;
  if (!ReadEntries(pDir, names)) RaiseErrno(errno, pPath);
  for (const std::string& name : names) {
    std::string child = pPath == "/" ? "/" + name : pPath + "/" + name;
    struct statx st {};
    if (statx(pDir, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_STATX_SYNC_AS_STAT, STATX_TYPE | STATX_MODE, &st) != 0) {
      // The names were collected beforehand, so an entry may be gone by now, which is the result
      // wanted anyway.
      if (errno == ENOENT) continue;
      RaiseErrno(errno, child);
    }
    if (S_ISLNK(st.stx_mode)) {
      if (int e = RemoveFileAt(pDir, name.c_str(), false); e != 0 && e != ENOENT) RaiseErrno(e, child);
    } else if (S_ISDIR(st.stx_mode)) {
      // Another volume is mounted here: only the mount point itself may go, which the kernel
      // refuses while it is mounted.
      if (!(st.stx_attributes_mask & st.stx_attributes & STATX_ATTR_MOUNT_ROOT)) {
        // O_NOFOLLOW makes the open fail if the entry was replaced by a link after the check
        // above.
        int sub = openat(pDir, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (sub < 0) RaiseErrno(errno, child);
        // Each level of depth holds one open descriptor, which must be closed before the exception
        // passes on.
        try {
          DeleteContentAt(sub, child, pForce);
        } catch (...) {
          close(sub);
          throw;
        }
        close(sub);
      }
      if (int e = RemoveFolderAt(pDir, name.c_str(), pForce); e != 0) RaiseErrno(e, child);
    } else if (int e = RemoveFileAt(pDir, name.c_str(), pForce); e != 0 && e != ENOENT) {
      RaiseErrno(e, child);
    }
  }
}

// Follows all links when the path can be resolved. realpath fails for a path that does not exist,
// and then the canonic form of the text has to do.
std::string ResolvedPath(std::string_view pPath) {
  char resolved[PATH_MAX];
  if (realpath(std::string(pPath).c_str(), resolved)) return resolved;
  return TPathUtils::MakeCanonic(pPath);
}

// Checks come first, in this order: the entry's type, the confirmation, the open. Up to that point
// nothing has been changed, so a refusal leaves the tree whole.
void DeleteTree(std::string_view pPath, bool pForce, const TDeleteConfirmation& pConfirm) {
  TNativePath path(pPath);
  if (!path.IsValid()) Raise(path.Error(), pPath);
  struct statx st {};
  if (!StatxOf(path, false, STATX_TYPE | STATX_MODE, st)) Raise(path.ErrorOf(errno), pPath);
  if (S_ISLNK(st.stx_mode)) {
    // A link to a folder is removed as a link; what it points to is never entered.
    if (int e = RemoveFileAt(path.Dir(), path.Name(), false); e != 0) Raise(path.ErrorOf(e), pPath);
    return;
  }
  if (!S_ISDIR(st.stx_mode)) Raise(267, pPath);

  // The root directory is both a drive root and a protected folder; driveRoot decides which text
  // is shown and, further down, that the folder itself stays.
  bool driveRoot = IsRootDirectory(path.Path()) || TDrive::IsDriveRoot(path.Path(), false) ||
                   (st.stx_attributes_mask & st.stx_attributes & STATX_ATTR_MOUNT_ROOT);
  if (driveRoot || IsProtectedFolder(path.Path())) {
    std::string upper = "Confirm Delete Operation";
    std::string lower = driveRoot ? "You are trying to delete all content on drive \"" + path.Path() + "\"!"
                                  : "You are trying to delete the system folder \"" + path.Path() + "\"!";
    lower += "\r\n\r\nAre you sure you want to proceed?";
    // A missing callback counts as a refusal, so TryDeleteDirectory with its default argument
    // cannot empty such a folder.
    if (!pConfirm || !pConfirm(upper, lower)) Raise(1223, pPath);
  }

  int dir = openat(path.Dir(), path.Name(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) Raise(path.ErrorOf(errno), pPath);
  try {
    DeleteContentAt(dir, path.Path(), pForce);
  } catch (...) {
    close(dir);
    throw;
  }
  close(dir);
  if (driveRoot) return;
  if (int e = RemoveFolderAt(path.Dir(), path.Name(), pForce); e != 0) Raise(path.ErrorOf(e), pPath);
}

void RemoveOneFolder(std::string_view pPath) {
  TNativePath path(pPath);
  if (!path.IsValid()) Raise(path.Error(), pPath);
  // No one can confirm here, and a system folder is never removed unconfirmed, even when empty.
  if (IsProtectedFolder(path.Path())) Raise(1223, pPath);
  if (int e = RemoveFolderAt(path.Dir(), path.Name(), false); e != 0) Raise(path.ErrorOf(e), pPath);
}

// Any answer but 0 stops the climb: 1 means that entries are left, 2 that the folder could not be
// read, and an unreadable parent is treated like a filled one.
bool StopsParentRemoval(const std::string& pFolder) {
  return pFolder.empty() || IsRootDirectory(pFolder) || IsProtectedFolder(pFolder) ||
         TDrive::IsDriveRoot(pFolder, false) || FolderHasEntries(pFolder, false) != 0;
}

// ---- Listings ----

bool Matches(const std::string& pPattern, const std::string& pName) {
  // "*.*" stands for every name, as on Windows; fnmatch alone would ask for a dot and miss
  // "README". With flags of 0 the other patterns are case-sensitive, and a leading dot needs no
  // explicit match.
  return pPattern == "*" || pPattern == "*.*" || fnmatch(pPattern.c_str(), pName.c_str(), 0) == 0;
}

// False when a failure ends the whole listing.
bool ListInto(const std::string& pFolder, const std::string& pPattern, bool pFullPaths, bool pRecursive,
              bool pIncludeFolders, std::vector<std::string>& pList) {
  TNativePath path(pFolder);
  int dir = OpenFolder(path);
  if (dir < 0) return false;
  std::vector<std::string> names;
  bool ok = ReadEntries(dir, names);
  // Once ok is false the loops of all levels end, yet pList keeps what it holds. If reading the
  // names fails, none of this folder's entries are added.
  for (size_t i = 0; ok && i < names.size(); ++i) {
    const std::string& name = names[i];
    std::string full = IncludeTrailingDelimiter(pFolder) + name;
    struct statx st {};
    // An entry that cannot be examined is left out without ending the listing.
    if (!StatEntry(dir, name.c_str(), st)) continue;
    if (IsFolderEntry(dir, name.c_str(), st)) {
      // The pattern filters what is listed, not what is entered: "*.txt" on /a with a subfolder
      // sub gives /a/sub/c.txt but not /a/sub. Without pFullPaths, entries from deeper levels are
      // bare names too.
      if (pIncludeFolders && Matches(pPattern, name)) pList.push_back(pFullPaths ? full : name);
      // Tests the entry itself, so a link to a folder is listed above but not entered, and links
      // that lead back up cannot cause endless recursion.
      if (pRecursive && S_ISDIR(st.stx_mode))
        ok = ListInto(full, pPattern, pFullPaths, pRecursive, pIncludeFolders, pList);
    } else if (Matches(pPattern, name)) {
      pList.push_back(pFullPaths ? full : name);
    }
  }
  close(dir);
  return ok;
}

// Switches the folder itself before its entries. The first failure ends the work, and flags
// already changed are not put back.
void CompressAt(int pDir, const std::string& pPath, bool pCompress, bool pRecursive) {
  if (int e = SetCompressionFlag(pDir, pCompress); e != 0)
    Raise(e == ENOTTY || e == EOPNOTSUPP || e == EINVAL ? 50 : Win32ErrorFromErrno(e), pPath);
  std::vector<std::string> names;
  if (!ReadEntries(pDir, names)) Raise(Win32ErrorFromErrno(errno), pPath);
  for (const std::string& name : names) {
    std::string child = pPath + "/" + name;
    struct statx st {};
    // Opening a link would change something that may lie outside the tree.
    if (!StatEntry(pDir, name.c_str(), st) || S_ISLNK(st.stx_mode)) continue;
    if (S_ISDIR(st.stx_mode) && !pRecursive) continue;
    // Pipes, sockets and devices are passed over. Should an entry turn into a pipe before the open
    // below, O_NONBLOCK keeps that open from waiting for a writer.
    if (!S_ISDIR(st.stx_mode) && !S_ISREG(st.stx_mode)) continue;
    int fd = openat(pDir, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) Raise(Win32ErrorFromErrno(errno), child);
    try {
      if (S_ISDIR(st.stx_mode)) {
        CompressAt(fd, child, pCompress, pRecursive);
      } else if (int e = SetCompressionFlag(fd, pCompress); e != 0) {
        Raise(e == ENOTTY || e == EOPNOTSUPP || e == EINVAL ? 50 : Win32ErrorFromErrno(e), child);
      }
    } catch (...) {
      close(fd);
      throw;
    }
    close(fd);
  }
}

// HOME wins over the password database, which is asked for the effective user. The result is empty
// when neither names a folder, and callers must test for that.
std::string HomeFolder() {
  if (const char* home = getenv("HOME"); home && *home) return home;
  if (passwd* pw = getpwuid(geteuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

} // namespace

void CreateFolderPath(std::string_view pPath) { CreateFolderPathFromTemplate(pPath, {}, 0); }

void CreateFolderPathFromTemplate(std::string_view pPath, std::string_view pTemplatePath, uint32_t pTemplateFlags) {
  // Empty arguments are kept from the path conversion: an empty path must reach CreatePath as such
  // to give error 87, and an empty template means none.
  std::string path = pPath.empty() ? std::string() : TPath::GetUnicodeAPICallPath(pPath);
  std::string model = pTemplatePath.empty() ? std::string() : TPath::GetUnicodeAPICallPath(pTemplatePath);
  CreatePath(path, model, pTemplateFlags);
}

// Only EOSError becomes a return value; other exceptions, such as one for exhausted memory, still
// reach the caller.
uint32_t TryDeleteDirectory(std::string_view pPath, bool pForce, const TDeleteConfirmation& pConfirm) {
  try {
    DeleteTree(pPath, pForce, pConfirm);
    return 0;
  } catch (const EOSError& e) {
    return e.ErrorCode;
  }
}

// The named folder must go or the call throws; parents follow only while StopsParentRemoval allows
// it. If /a/b holds nothing but c and /a holds more, removing /a/b/c takes c and b and returns 2.
int DeleteFolder(std::string_view pPath, bool pDeleteEmptiedParents) {
  RemoveOneFolder(pPath);
  if (!pDeleteEmptiedParents) return 1;
  int removed = 1;
  std::string current = ExcludeTrailingDelimiterKeepRoot(pPath);
  for (;;) {
    std::string parent = PathExtractDir(current);
    if (parent == current || StopsParentRemoval(parent)) break;
    RemoveOneFolder(parent);
    ++removed;
    current = parent;
  }
  return removed;
}

uint32_t TryDeleteFolder(std::string_view pPath, bool pDeleteEmptiedParents, int& pDeletedCount) {
  pDeletedCount = 0;
  try {
    // Assigned only when the whole call succeeds; with an error the count stays 0.
    pDeletedCount = DeleteFolder(pPath, pDeleteEmptiedParents);
    return 0;
  } catch (const EOSError& e) {
    return e.ErrorCode;
  }
}

bool FolderExists(std::string_view pPath) {
  if (pPath.empty()) return false;
  TNativePath path(pPath);
  uint32_t attributes = GetAttributesOf(path);
  // Invalid is ruled out first, as its bits say nothing about the entry.
  return attributes != faAttr::Invalid && (attributes & faAttr::Directory);
}

// A server path is answered with 1 without being opened. Otherwise reading stops at the first
// entry that counts, so a large folder costs no more than a small one unless pFilesOnly has to
// pass many subfolders.
int FolderHasEntries(std::string_view pPath, bool pFilesOnly) {
  if (pPath.empty()) return 2;
  if (TKivPathList::IsUncServer(pPath)) return 1;
  TNativePath path(pPath);
  int dir = OpenFolder(path);
  if (dir < 0) return 2;
  int result = 0;
  // From here the stream owns the descriptor and closedir releases both; only if fdopendir fails
  // must it be closed directly.
  DIR* stream = fdopendir(dir);
  if (!stream) {
    close(dir);
    return 2;
  }
  errno = 0;
  while (dirent* d = readdir(stream)) {
    if (std::string_view(d->d_name) == "." || std::string_view(d->d_name) == "..") continue;
    if (!pFilesOnly) {
      result = 1;
      break;
    }
    struct statx st {};
    if (!StatEntry(dirfd(stream), d->d_name, st)) continue;
    // A link to a folder counts as a folder here, so with pFilesOnly it does not make the folder
    // count as filled.
    if (!IsFolderEntry(dirfd(stream), d->d_name, st)) {
      result = 1;
      break;
    }
  }
  if (result == 0 && errno != 0) result = 2;
  closedir(stream);
  return result;
}

uint32_t GetFolderAccessError(std::string_view pPath) {
  return TFile::GetFindFirstError(IncludeTrailingDelimiter(pPath) + "*");
}

bool IsDirectoryPath(std::string_view pPath) { return FolderExists(pPath); }

bool IsOnOpticalDrive(std::string_view pPath) {
  TMountEntry mount;
  // mount is looked at only after FindMount has reported success.
  return TMountTable::FindMount(pPath, mount) && TMountTable::DriveTypeOf(mount) == TDriveType::dtCdRom;
}

std::vector<std::string> GetSubFolderList(std::string_view pPath, bool pFullPaths) {
  std::vector<std::string> list;
  std::string folder = ExcludeTrailingDelimiterKeepRoot(pPath);
  TNativePath path(folder);
  int dir = OpenFolder(path);
  if (dir < 0) return list;
  std::vector<std::string> names;
  // The result is not tested, so names read before a failure are still used. A folder that cannot
  // be opened gives an empty list, just like one without subfolders.
  ReadEntries(dir, names);
  for (const std::string& name : names) {
    struct statx st {};
    if (StatEntry(dir, name.c_str(), st) && IsFolderEntry(dir, name.c_str(), st))
      list.push_back(pFullPaths ? IncludeTrailingDelimiter(folder) + name : name);
  }
  close(dir);
  return list;
}

std::vector<std::string> GetDirectoryListing(std::string_view pPath, bool pFullPaths, bool pRecursive,
                                             bool pIncludeFolders) {
  std::string folder = ExcludeTrailingDelimiterKeepRoot(pPath);
  std::string pattern = "*";
  if (ContainsWildcards(PathExtractFileName(folder))) {
    pattern = PathExtractFileName(folder);
    folder = PathExtractDir(folder);
  }
  std::vector<std::string> list;
  ListInto(folder, pattern, pFullPaths, pRecursive, pIncludeFolders, list);
  return list;
}

// pDecompress is the reverse of the flag CompressAt takes. A link given as pPath is followed,
// unlike links met inside the tree.
void SetFolderCompression(std::string_view pPath, bool pDecompress, bool pRecursive) {
  TNativePath path(pPath);
  int dir = OpenFolder(path);
  if (dir < 0) Raise(path.ErrorOf(errno), pPath);
  try {
    CompressAt(dir, path.Path(), !pDecompress, pRecursive);
  } catch (...) {
    close(dir);
    throw;
  }
  close(dir);
}

bool IsProtectedFolder(std::string_view pPath) {
  if (!IsNativeLookupPath(pPath)) return false;
  // Compared as whole paths: /usr/lib is protected, a folder below it such as /usr/lib/x is not.
  static constexpr std::string_view folders[] = {
      "/",         "/bin",      "/boot",         "/dev",         "/etc",        "/home",       "/lib",
      "/lib32",    "/lib64",    "/libx32",       "/media",       "/mnt",        "/opt",        "/proc",
      "/root",     "/run",      "/sbin",         "/srv",         "/sys",        "/tmp",        "/usr",
      "/var",      "/usr/bin",  "/usr/include",  "/usr/lib",     "/usr/lib32",  "/usr/lib64",  "/usr/libexec",
      "/usr/local", "/usr/sbin", "/usr/share",   "/usr/src",     "/var/backups", "/var/cache", "/var/lib",
      "/var/local", "/var/log", "/var/mail",     "/var/opt",     "/var/spool",  "/var/tmp"};
  // Resolving first catches other spellings and links. Where /bin is a link to /usr/bin, the path
  // becomes /usr/bin, which is listed as well.
  std::string path = ResolvedPath(pPath);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  for (std::string_view folder : folders)
    if (path == folder) return true;
  std::string home = HomeFolder();
  // The home folder is resolved the same way, since a home reached through a link would otherwise
  // never equal the resolved path.
  return !home.empty() && path == ResolvedPath(home);
}

} // namespace kiv
