/*
 * Replaces a duplicate file by a link to the copy that is kept, and chooses that copy.
 * GetLinkDestination picks the kept file of a group by the order TLinkDestinationComparer defines.
 * ReplaceFileByHardLink then takes the duplicate as pSource and the kept file as pDestination,
 * compares their contents, merges permissions, makes the link under a temporary name and renames
 * it over the duplicate. File status is taken again between these steps, and any difference ends
 * the work with the duplicate still in place. Results are error numbers, with 0 for success.
 */
#include "fileops/engine/Kiv.FileOperations.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/io/Kiv.IO.MountTable.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/io/Kiv.PathUtils.h"
#include "model/Kiv.RaziRovorAzidodovir.HierarchicalObject.Comparer.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "lib/io/Kiv.Security.AccessControl.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <vector>

namespace kiv {

namespace {

constexpr uint32_t kNotSameDevice = 17;
constexpr uint32_t kDirectoryNotSupported = 336;
constexpr uint32_t kCancelled = 1223;
// A duplicate that is no longer equal to the kept file, or changed meanwhile, is left alone.
constexpr uint32_t kInvalidData = 13;

// Both symbolic links and shortcuts get the same label, because a shortcut is made as a symbolic
// link here.
std::string LinkLabel(TLinkType pType) {
  switch (pType) {
  case TLinkType::ltHardLink: return "Replace by hard link";
  case TLinkType::ltSymbolicLink: return "Replace by symbolic link";
  case TLinkType::ltShortCut: return "Replace by symbolic link";
  default: return "Replace by link";
  }
}

// Device and inode tell whether it is still the same file; size and write time, down to the
// nanosecond, tell whether its content was touched.
bool SameStatus(const struct stat& a, const struct stat& b) {
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino && a.st_size == b.st_size &&
         a.st_mtim.tv_sec == b.st_mtim.tv_sec && a.st_mtim.tv_nsec == b.st_mtim.tv_nsec;
}

// Also untouched in any other way: no write, no new mode, owner or name.
bool SameStatusAndChange(const struct stat& a, const struct stat& b) {
  return SameStatus(a, b) && a.st_ctim.tv_sec == b.st_ctim.tv_sec && a.st_ctim.tv_nsec == b.st_ctim.tv_nsec &&
         a.st_nlink == b.st_nlink;
}

// Byte for byte; false on any read error.
bool SameBytes(const std::string& pLeft, const std::string& pRight) {
  // O_NOFOLLOW makes the open fail if the duplicate has meanwhile become a symbolic link; the kept
  // file may be reached through one.
  const int left = open(pLeft.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (left < 0) return false;
  const int right = open(pRight.c_str(), O_RDONLY | O_CLOEXEC);
  if (right < 0) {
    close(left);
    return false;
  }
  // One pair of buffers per thread: zeroing fresh ones for every file cost more than the reads.
  static thread_local std::vector<char> a(1 << 20), b(1 << 20);
  bool same = true;
  for (;;) {
    const ssize_t n = read(left, a.data(), a.size());
    if (n < 0) {
      same = false;
      break;
    }
    size_t got = 0;
    // A read may return fewer bytes than asked for, so the right side is read until it matches the
    // left block. An early end or an error leaves got short of n, which counts as different.
    while (got < static_cast<size_t>(n)) {
      const ssize_t m = read(right, b.data() + got, static_cast<size_t>(n) - got);
      if (m <= 0) break;
      got += static_cast<size_t>(m);
    }
    if (got != static_cast<size_t>(n) || std::memcmp(a.data(), b.data(), got) != 0) {
      same = false;
      break;
    }
    // End of the left file with all blocks equal; same is still true.
    if (n == 0) break;
  }
  close(left);
  close(right);
  return same;
}

} // namespace

// The drive is judged by the effective path when the options follow reparse points, and by the
// plain full path if that is off or gives nothing.
std::string TLinkDestinationComparer::DrivePathOf(const Ref<IHierarchicalObject>& pObject) {
  auto options = TKIVVedoZaredGlobalOptions::Instance();
  if (options && options->GetFollowReparsePoints()) {
    std::string effective = pObject->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_EffectiveFullPath));
    if (!effective.empty()) return effective;
  }
  return pObject->GetFullPath();
}

// A negative result means pLeft is the better file to keep. First come files on the reference
// drive that are not affected, then affected ones on that drive, then unaffected ones elsewhere,
// then the rest. Equals are decided by the last change, with the base comparer's order reversed.
// Without a reference drive no file counts as on it, so just the affected state and the last
// change decide.
int TLinkDestinationComparer::Compare(const Ref<IHierarchicalObject>& pLeft, const Ref<IHierarchicalObject>& pRight) {
  auto onDrive = [this](const Ref<IHierarchicalObject>& o) {
    return !fReferenceDrive.empty() && TFileOperation::DriveOf(DrivePathOf(o)) == TFileOperation::DriveOf(fReferenceDrive);
  };
  auto affected = [this](const Ref<IHierarchicalObject>& o) { return fAffectedFiles.count(o.Get()) > 0; };
  const bool leftOn = onDrive(pLeft), rightOn = onDrive(pRight);
  const bool leftAffected = affected(pLeft), rightAffected = affected(pRight);
  const bool leftKept = leftOn && !leftAffected, rightKept = rightOn && !rightAffected;
  if (leftKept != rightKept) return leftKept ? -1 : 1;
  if (leftOn != rightOn) return leftOn ? -1 : 1;
  if (!leftOn && !rightOn && leftAffected != rightAffected) return leftAffected ? 1 : -1;
  return -THierarchicalComparer::Compare(pLeft, pRight, TMetaDataHelper::FromViewType(TViewType::vt_LastChange), true);
}

std::string TFileOperation::DriveOf(const std::string& pPath) {
  // Absolute Unix paths are mapped to their mount point, with "/" as the answer if no mount is
  // found; other forms go to TPath::GetDrive.
  if (pPath.empty() || pPath.front() != '/') return TPath::GetDrive(pPath);
  TMountEntry mount;
  if (!TMountTable::FindMount(pPath, mount)) return "/";
  return mount.MountPoint;
}

Ref<IHierarchicalObject> TFileOperation::GetLinkDestination(const Ref<IFileGroup>& pDuplicatesGroup,
                                                            const std::set<IHierarchicalObject*>& pAffectedFiles,
                                                            const std::string& pReferenceDrive) {
  auto parent = Query<IHierarchicalParent>(pDuplicatesGroup);
  if (!parent) {
    TDebug::Log("TFileOperation.GetLinkDestination: exit: group does not support IHierarchicalParent (returning nil, "
                "no link destination)");
    return nullptr;
  }
  THierarchicalObjects members = parent->GetChildren();
  if (members.empty()) return nullptr;
  auto comparer = Make<TLinkDestinationComparer>(pAffectedFiles, pReferenceDrive);
  // The smallest element is the preferred one; among equals min_element returns the first. The
  // empty group has to be sorted out before, since dereferencing end() is undefined.
  return *std::min_element(members.begin(), members.end(), [&](const auto& a, const auto& b) {
    return comparer->Compare(a, b) < 0;
  });
}

uint32_t TFileOperation::ReplaceFileByHardLink(const std::string& pSource, const std::string& pDestination,
                                               TLinkType pUsedLinkType, const Ref<IKivProgressControl>& pProgressDialog,
                                               const Ref<IFileOperationLogFile>& pLogFile) {
  // Captures pUsedLinkType by reference, so once ltAuto has been resolved further down, later log
  // entries carry the label of the link actually made.
  auto log = [&](const std::string& pInformation) {
    WriteLogEntry(pLogFile, LinkLabel(pUsedLinkType), pSource, pDestination, pInformation);
  };
  auto failed = [&](uint32_t pCode) {
    log("Failed to create link: " + ErrorText(pCode));
    return pCode;
  };
  struct stat source {}, destination {};
  // lstat looks at the name itself, so a symbolic link is seen as a link and rejected below; the
  // kept file is examined with stat, which follows links.
  if (lstat(pSource.c_str(), &source) != 0) return failed(Win32ErrorFromErrno(errno));
  if (S_ISDIR(source.st_mode)) {
    log(SysErrorMessage(kDirectoryNotSupported));
    return kDirectoryNotSupported;
  }
  // Only a regular file is replaced: a link, a device or a pipe of that name stays.
  if (!S_ISREG(source.st_mode)) return failed(50);
  if (pDestination.empty()) return failed(87);
  if (stat(pDestination.c_str(), &destination) != 0) return failed(Win32ErrorFromErrno(errno));
  if (!S_ISREG(destination.st_mode)) return failed(50);
  // Hard links cannot cross file systems. ltAuto is let through here because it can fall back to a
  // symbolic link later.
  if (pUsedLinkType == TLinkType::ltHardLink && source.st_dev != destination.st_dev) {
    log("Root paths are not equal");
    return kNotSameDevice;
  }
  // Same device and inode means the two names already share one file, so there is nothing to
  // replace.
  if (source.st_dev == destination.st_dev && source.st_ino == destination.st_ino) {
    log("Success. Skipped. Both are the same file.");
    return 0;
  }
  if (source.st_size != destination.st_size || !SameBytes(pSource, pDestination)) {
    log("Skipped. The files are no longer equal.");
    return kInvalidData;
  }
  try {
    TFileSecurity::MergePermissions(pDestination, pSource);
  } catch (const EOSError& e) {
    // A file system without access lists has nothing to merge.
    if (e.ErrorCode != 50) {
      log("Failed to merge permissions : " + std::string(e.what()));
      return e.ErrorCode;
    }
  }
  auto changed = [&](const char* pWhich) {
    log(std::string("Skipped. The ") + pWhich + " changed while it was compared.");
    return kInvalidData;
  };
  // The kept file as it was compared, with the permissions merged into it: from here on neither
  // file may change until the link stands in the duplicate's place.
  struct stat kept {};
  // Merging permissions can alter the change time, so this check leaves it out and the new status
  // in kept becomes the reference for the later, stricter checks.
  if (stat(pDestination.c_str(), &kept) != 0 || !SameStatus(kept, destination)) return changed("kept file");
  if (pProgressDialog && pProgressDialog->IsCancellationRequested()) return kCancelled;
  // Just before the link: both still the files that were compared.
  struct stat now {};
  if (lstat(pSource.c_str(), &now) != 0 || !SameStatusAndChange(now, source)) return changed("file");
  if (stat(pDestination.c_str(), &now) != 0 || !SameStatusAndChange(now, kept)) return changed("kept file");
  TLinkType made = pUsedLinkType == TLinkType::ltShortCut ? TLinkType::ltSymbolicLink : pUsedLinkType;
  std::string temporary;
  int error = 0;
  // Tries ".temp", then ".temp1" up to ".temp99", moving on just when the name is taken; any other
  // error ends the loop. link and symlink do not overwrite an existing file, so a foreign file of
  // that name survives.
  for (int n = 0; n < 100; ++n) {
    temporary = pSource + ".temp" + (n == 0 ? std::string() : std::to_string(n));
    int result = -1;
    if (made == TLinkType::ltHardLink || made == TLinkType::ltAuto) {
      result = link(pDestination.c_str(), temporary.c_str());
      if (result == 0) made = TLinkType::ltHardLink;
      // If a hard link is refused for a reason other than a taken name, for example across file
      // systems, ltAuto switches to a symbolic link in the same pass and stays with it for further
      // names.
      if (result != 0 && made == TLinkType::ltAuto && errno != EEXIST) made = TLinkType::ltSymbolicLink;
    }
    if (result != 0 && made == TLinkType::ltSymbolicLink) result = symlink(pDestination.c_str(), temporary.c_str());
    if (result == 0) {
      error = 0;
      break;
    }
    error = errno;
    if (error != EEXIST) break;
  }
  if (error != 0) {
    if (pUsedLinkType == TLinkType::ltAuto) pUsedLinkType = made;
    return failed(Win32ErrorFromErrno(error));
  }
  if (pUsedLinkType == TLinkType::ltAuto) pUsedLinkType = made;
  if (made == TLinkType::ltSymbolicLink) {
    // Gives the link itself, not its target, the access and write times of the kept file.
    const struct timespec times[2] = {destination.st_atim, destination.st_mtim};
    utimensat(AT_FDCWD, temporary.c_str(), times, AT_SYMLINK_NOFOLLOW);
  }
  // And once more with the link made: the duplicate untouched, the link leading to the kept file
  // as compared (a hard link changes the kept file's change time itself, so its size and last
  // write count then).
  const bool hard = made == TLinkType::ltHardLink;
  if (lstat(pSource.c_str(), &now) != 0 || !SameStatusAndChange(now, source)) {
    unlink(temporary.c_str());
    return changed("file");
  }
  // For a hard link the temporary name is examined, which proves that it leads to the compared
  // inode. For a symbolic link the kept file is examined, with the full check.
  if ((hard ? lstat(temporary.c_str(), &now) : stat(pDestination.c_str(), &now)) != 0 ||
      !(hard ? SameStatus(now, kept) : SameStatusAndChange(now, kept))) {
    unlink(temporary.c_str());
    return changed("kept file");
  }
  // rename replaces the duplicate in one step, so its name refers to either the old file or the
  // link at every moment.
  if (rename(temporary.c_str(), pSource.c_str()) != 0) {
    // Saved first, because unlink may overwrite errno.
    const int renameError = errno;
    unlink(temporary.c_str());
    return failed(Win32ErrorFromErrno(renameError));
  }
  log("Success.");
  if (pProgressDialog && !pProgressDialog->IsCancellationRequested()) pProgressDialog->StepIt(1, {}, {});
  return 0;
}

} // namespace kiv
