/*
 * Carries out copy, move, delete, rename, create, zip and unzip on a list of source paths. Execute
 * snapshots the component's properties into a TTask and hands it to RunTask, at once or through
 * the worker pool; a one-use TRun then checks the inputs, works through the sources and returns a
 * result. An EOSError fails one item and the run goes on to the next, while TAborted ends the run.
 * Component and runs share one TState, which takes Abort's request to a run and brings the outcome
 * back. The static calls at the end run a temporary component synchronously.
 */
#include "shell/controls/Kiv.Shell.Dialogs.FileOperation.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/io/Kiv.IO.Files.h"
#include "shell/namespace/Kiv.Shell.Errors.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "lib/io/Kiv.ZipUtils.h"
#include "shell/namespace/KivItemIdList.h"

#include <dirent.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>

namespace kiv {

namespace fs = std::filesystem;
using O = TOperationOption;

// Held by shared_ptr from the component and from each task, so a queued run can still read and
// write it after the component is gone.
struct TKivFileOperation::TState {
  std::mutex Lock;
  // Atomic because the run polls it without taking Lock while Abort may set it from another
  // thread.
  std::atomic<bool> AbortRequested{false};
  // This and Aborted are guarded by Lock. RunTask writes them together, so both describe the same
  // finished run.
  int32_t LastErrorCode = 0;
  bool Aborted = false;
};

namespace {

constexpr uint32_t cPathNotFound = 3, cCannotCreateArchive = 1013, cCancelled = 1223;

// Wraps a Win32 code as a failure HRESULT: 3 becomes 0x80070003 and 1223 becomes 0x800704C7. A
// code of 0 becomes E_FAIL, so a failure can't end up looking like success.
constexpr int32_t HResultOf(uint32_t pWin32) {
  return pWin32 == 0 ? E_FAIL : static_cast<int32_t>(0x80070000u | (pWin32 & 0xFFFF));
}

// Deliberately not an EOSError: the per-item handlers let it pass, and it travels up to Go.
struct TAborted {};

// One run's inputs, copied from the component when the run starts.
struct TTask {
  TKivOperationType Operation = TKivOperationType::otCopy;
  std::vector<std::string> Sources;
  // The folder to work in, or the archive's own path for otZip. It stays empty for otRename unless
  // an id list was given, and Rename doesn't use it as a folder.
  std::string Destination;
  // The new name for otRename, otNewFile and otNewFolder.
  std::string DestinationName;
  TOperationOptions Options;
  std::function<void(uint64_t, uint64_t)> OnProgress;
  std::function<void(const TKivFileOperationResult&)> OnCompleted;
  std::shared_ptr<TKivFileOperation::TState> State;
};

// Trailing slashes don't count: "/a/b/" gives "b". The root "/" gives an empty string, which
// ValidName refuses.
std::string LastPart(const std::string& pPath) {
  std::string p = pPath;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.find_last_of('/');
  return slash == std::string::npos ? p : p.substr(slash + 1);
}

// "/a/b/" gives "/a", "/a" gives "/", and a bare name without a slash gives an empty string, which
// Join puts back together as the bare name.
std::string ParentOf(const std::string& pPath) {
  std::string p = pPath;
  while (p.size() > 1 && p.back() == '/') p.pop_back();
  const size_t slash = p.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : p.substr(0, slash);
}

std::string Join(const std::string& pFolder, const std::string& pName) {
  return pFolder.empty() || pFolder.back() == '/' ? pFolder + pName : pFolder + "/" + pName;
}

// lstat looks at the link itself, so a link whose target is gone still occupies its name. Errors
// other than ENOENT, such as a folder that may not be searched, also count as taken, since the
// name can't be shown to be free.
bool Taken(const std::string& pPath) {
  struct stat status {};
  return ::lstat(pPath.c_str(), &status) == 0 || errno != ENOENT;
}

// Accepts a single path component only; "." and ".." would name a folder that exists already, and
// a slash would lead into another one.
bool ValidName(const std::string& pName) {
  return !pName.empty() && pName != "." && pName != ".." && pName.find('/') == std::string::npos;
}

EOSError ErrnoError(int pErrno, const std::string& pPath) { return EOSError::FromErrno(pErrno, pPath); }

// Performs one task, once: Go moves the result out at the end. The task is held by reference and
// must outlive this object.
class TRun {
public:
  explicit TRun(const TTask& pTask) : fTask(pTask) { fResult.Operation = pTask.Operation; }

  TKivFileOperationResult Go() {
    try {
      Check();
      Perform();
    } catch (const TAborted&) {
      fResult.Aborted = true;
    } catch (const ECorvanelError& e) {
      // A code that is negative as a signed number is already an HRESULT and is kept; a plain
      // Win32 code is converted. Check throws the first kind.
      fResult.ErrorCode = static_cast<int32_t>(e.ErrorCode) < 0 ? static_cast<int32_t>(e.ErrorCode) : HResultOf(e.ErrorCode);
      fResult.Failures.emplace_back(fTask.Destination, e.what());
    }
    // A cancel overrides the code of an item that failed earlier in the run; that item's entry in
    // Failures stays.
    if (fResult.Aborted) fResult.ErrorCode = HResultOf(cCancelled);
    return std::move(fResult);
  }

private:
  bool Option(O pOption) const { return fTask.Options.Contains(pOption); }

  void CheckAbort() {
    if (fTask.State && fTask.State->AbortRequested) throw TAborted();
  }

  // Reports the running sum, not the single amount. The steps of an operation are meant to add up
  // to what Perform or Unzip put into fTotal.
  void Step(uint64_t pAmount) {
    fDone += pAmount;
    if (fTask.OnProgress) fTask.OnProgress(fDone, fTotal);
  }

  void Fail(const std::string& pPath, const EOSError& pError) {
    // The first failure sets the run's code; later ones are only added to the list.
    if (fResult.ErrorCode == 0) fResult.ErrorCode = HResultOf(pError.ErrorCode);
    fResult.Failures.emplace_back(pPath, pError.what());
    TDebug::Log("File operation on \"" + pPath + "\" failed: " + pError.what());
  }

  // The destination folder or archive must be there (an archive is made), the sources must not be
  // empty, before anything is touched.
  void Check() {
    const TKivOperationType op = fTask.Operation;
    if (op != TKivOperationType::otNewFile && op != TKivOperationType::otNewFolder && fTask.Sources.empty())
      throw ECorvanelError(HResultOf(cPathNotFound), "No source items were given.");
    // Deleting needs no destination, and a rename stays in the folder of its source.
    if (op == TKivOperationType::otDelete || op == TKivOperationType::otRename) return;
    struct stat status {};
    if (op == TKivOperationType::otZip) {
      // The archive itself need not exist yet, so it is the folder around it that must be there
      // and be writable.
      if (fTask.Destination.empty() || ::stat(ParentOf(fTask.Destination).c_str(), &status) != 0 || !S_ISDIR(status.st_mode) ||
          ::access(ParentOf(fTask.Destination).c_str(), W_OK) != 0)
        throw ECorvanelError(HResultOf(cCannotCreateArchive), "The archive " + fTask.Destination + " cannot be created.");
      return;
    }
    if (fTask.Destination.empty() || ::stat(fTask.Destination.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
      throw ECorvanelError(HResultOf(cPathNotFound), "Destination is invalid: Parameter 'Destination' contains an invalid path");
  }

  // Bytes of the regular files below pPath, plus one per entry.
  static uint64_t Amount(const std::string& pPath) {
    // Counts as CopyTree steps: a folder holding one file of 10 bytes is 1 + (1 + 10) = 12. A link
    // counts 1, and so does a path that can't be read, whose error shows up when the item itself
    // is processed.
    struct stat status {};
    if (::lstat(pPath.c_str(), &status) != 0) return 1;
    if (!S_ISDIR(status.st_mode)) return 1 + (S_ISREG(status.st_mode) ? static_cast<uint64_t>(status.st_size) : 0);
    uint64_t amount = 1;
    std::error_code error;
    for (fs::directory_iterator it(pPath, error), end; !error && it != end; it.increment(error)) amount += Amount(it->path().string());
    return amount;
  }

  // The target for an item: its name, or with soRenameCollision a free name; EEXIST otherwise.
  std::string TargetFor(const std::string& pFolder, const std::string& pName, bool pRenameCollision) {
    // The answer holds only for the moment of the check. Callers therefore create or rename in a
    // way that fails on an existing name instead of replacing it.
    std::string target = Join(pFolder, pName);
    if (!Taken(target)) return target;
    if (!pRenameCollision) throw ErrnoError(EEXIST, target);
    return TKivFileOperation::FreeName(target);
  }

  static std::vector<std::string> SortedNames(const std::string& pFolder) {
    // The whole list is read before the caller acts on it, because MoveAcross removes entries from
    // the folder while it works through them. Unlike in Amount, a read error throws here, so a
    // folder listed in part isn't taken for complete.
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(pFolder, error), end; !error && it != end; it.increment(error))
      names.push_back(it->path().filename().string());
    if (error) throw EOSError(error.message() + " " + pFolder, Win32ErrorFromErrno(error.value()));
    std::sort(names.begin(), names.end());
    return names;
  }

  void CopyTree(const std::string& pSource, const std::string& pTarget) {
    CheckAbort();
    struct stat status {};
    if (::lstat(pSource.c_str(), &status) != 0) throw ErrnoError(errno, pSource);
    if (S_ISDIR(status.st_mode)) {
      // The owner's rights are added so that entries can be made inside a copy of a read-only
      // folder: mode 0555 is created as 0755. The chmod after the loop sets the source's own mode,
      // which also undoes what the umask took away.
      if (::mkdir(pTarget.c_str(), (status.st_mode & 07777) | S_IRWXU) != 0) throw ErrnoError(errno, pTarget);
      // Recorded only once mkdir has succeeded, so RemoveMade doesn't take away a folder that
      // somebody else made under this name.
      fMade.push_back(pTarget);
      Step(1);
      for (const std::string& name : SortedNames(pSource)) CopyTree(Join(pSource, name), Join(pTarget, name));
      ::chmod(pTarget.c_str(), status.st_mode & 07777);
      return;
    }
    if (S_ISLNK(status.st_mode)) {
      // A link is copied as a link, not as what it points to. readlink writes no terminating zero,
      // so the string is cut to the length it returns before symlink reads it.
      std::string link(static_cast<size_t>(status.st_size) + 1, '\0');
      const ssize_t length = ::readlink(pSource.c_str(), link.data(), link.size());
      if (length < 0) throw ErrnoError(errno, pSource);
      link.resize(static_cast<size_t>(length));
      if (::symlink(link.c_str(), pTarget.c_str()) != 0) throw ErrnoError(errno, pTarget);
      fMade.push_back(pTarget);
      Step(1);
      return;
    }
    // Pipes, sockets and devices are refused; opening one to read could block or never come to an
    // end.
    if (!S_ISREG(status.st_mode)) throw EOSError("Not a regular file: " + pSource, Win32ErrorFromErrno(EINVAL));
    TFile::Copy(pSource, pTarget, true, false, true);
    fMade.push_back(pTarget);
    Step(1 + static_cast<uint64_t>(status.st_size));
  }

  static bool SameContent(const std::string& pLeft, const std::string& pRight) {
    std::ifstream left(pLeft, std::ios::binary), right(pRight, std::ios::binary);
    if (!left || !right) return false;
    char a[65536], b[65536];
    while (left && right) {
      // Both files are read in equal blocks, and the last block is shorter, or empty when the size
      // is a multiple of 65536. gcount therefore has to match as well as the bytes.
      left.read(a, sizeof a);
      right.read(b, sizeof b);
      if (left.gcount() != right.gcount() || std::memcmp(a, b, static_cast<size_t>(left.gcount())) != 0) return false;
    }
    // The loop also ends on a read error; only when both streams stopped at their end was
    // everything compared.
    return left.eof() && right.eof();
  }

  // The copy holds the same names, links and bytes as the source.
  static bool SameTree(const std::string& pSource, const std::string& pCopy) {
    struct stat source {}, copy {};
    if (::lstat(pSource.c_str(), &source) != 0 || ::lstat(pCopy.c_str(), &copy) != 0) return false;
    // Only the kind of entry is compared here, not the permission bits.
    if ((source.st_mode & S_IFMT) != (copy.st_mode & S_IFMT)) return false;
    if (S_ISLNK(source.st_mode)) return fs::read_symlink(pSource) == fs::read_symlink(pCopy);
    if (S_ISREG(source.st_mode)) return source.st_size == copy.st_size && SameContent(pSource, pCopy);
    std::vector<std::string> left, right;
    std::error_code error;
    for (fs::directory_iterator it(pSource, error), end; !error && it != end; it.increment(error)) left.push_back(it->path().filename().string());
    for (fs::directory_iterator it(pCopy, error), end; !error && it != end; it.increment(error)) right.push_back(it->path().filename().string());
    if (error) return false;
    // A folder returns its entries in no fixed order, so both lists are sorted before they are
    // compared.
    std::sort(left.begin(), left.end());
    std::sort(right.begin(), right.end());
    if (left != right) return false;
    for (const std::string& name : left)
      if (!SameTree(Join(pSource, name), Join(pCopy, name))) return false;
    return true;
  }

  // What this item's copy made, newest first, so that nothing of the source is touched.
  void RemoveMade() {
    for (auto it = fMade.rbegin(); it != fMade.rend(); ++it) {
      struct stat status {};
      if (::lstat(it->c_str(), &status) != 0) continue;
      // Going backwards empties a folder before its own turn comes: with "/d/a" and "/d/a/x" made
      // in that order, x goes first. rmdir refuses a folder that holds anything else, so foreign
      // files stay. Failures are ignored, because the error that led here is the one to report.
      if (S_ISDIR(status.st_mode) ? ::rmdir(it->c_str()) : ::unlink(it->c_str())) {}
    }
    fMade.clear();
  }

  // A folder copied or moved into itself would copy what it makes without end.
  static bool Inside(const std::string& pFolder, const std::string& pSource) {
    std::error_code error;
    const std::string folder = fs::weakly_canonical(pFolder, error).string();
    const std::string source = fs::weakly_canonical(pSource, error).string();
    // The slash keeps a mere common beginning from counting: "/a/bc" is not inside "/a/b", but
    // "/a/b/c" is. Both paths are canonical by now, so a link leading back into the source is
    // recognised too.
    return !error && (folder == source || folder.rfind(source + "/", 0) == 0);
  }

  void CopyOrMove(const std::string& pSource, bool pMove) {
    if (Inside(fTask.Destination, pSource))
      throw EOSError("The destination " + fTask.Destination + " lies inside " + pSource + ".", Win32ErrorFromErrno(EINVAL));
    const std::string target = TargetFor(fTask.Destination, LastPart(pSource), Option(O::soRenameCollision));
    fMade.clear();
    if (pMove) {
      // Within one file system this moves a whole tree in one step, and it fails if the target has
      // appeared since TargetFor looked. Only EXDEV, a different file system, leads on to copying.
      if (::renameat2(AT_FDCWD, pSource.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        // Measured at the target, because the source path no longer exists after the rename.
        Step(Amount(target));
        fResult.Created.push_back(target);
        return;
      }
      if (errno != EXDEV) throw ErrnoError(errno, pSource);
    }
    if (pMove) {
      // Another file system: file by file, each source going only once its copy reads back the
      // same, and a folder only once it is empty. Whatever appears in the source meanwhile stays
      // there; nothing is ever removed whole.
      MoveAcross(pSource, target);
      fResult.Created.push_back(target);
      return;
    }
    // A copy that fails or is cancelled is taken back as a whole. Rethrowing keeps the exception's
    // type, which decides whether the item or the run ends.
    try {
      CopyTree(pSource, target);
    } catch (...) {
      RemoveMade();
      throw;
    }
    fResult.Created.push_back(target);
  }

  void MoveAcross(const std::string& pSource, const std::string& pTarget) {
    CheckAbort();
    struct stat status {};
    if (::lstat(pSource.c_str(), &status) != 0) throw ErrnoError(errno, pSource);
    if (!S_ISDIR(status.st_mode)) {
      // The list covers just this one file. If it still held files moved earlier, a failure here
      // would remove their copies although their sources are already gone.
      fMade.clear();
      try {
        CopyTree(pSource, pTarget);
        if (!SameTree(pSource, pTarget))
          throw EOSError("The copy of " + pSource + " differs from it; the source was kept.", Win32ErrorFromErrno(EIO));
      } catch (...) {
        RemoveMade();
        throw;
      }
      // From here on the copy has been compared and stays, even if the source can't be removed.
      fMade.clear();
      if (::unlink(pSource.c_str()) != 0) throw ErrnoError(errno, pSource);
      return;
    }
    // A target folder that already exists is accepted. After a failure or cancel further down, the
    // files moved so far are at the target and the rest are still in the source.
    if (::mkdir(pTarget.c_str(), (status.st_mode & 07777) | S_IRWXU) != 0 && errno != EEXIST) throw ErrnoError(errno, pTarget);
    Step(1);
    for (const std::string& name : SortedNames(pSource)) MoveAcross(Join(pSource, name), Join(pTarget, name));
    ::chmod(pTarget.c_str(), status.st_mode & 07777);
    // Not empty: something came in meanwhile, and the folder stays with it.
    if (::rmdir(pSource.c_str()) != 0) throw ErrnoError(errno, pSource);
  }

  void Delete(const std::string& pSource) {
    CheckAbort();
    if (Option(O::soAllowUndo)) {
      // A failed move to the Trash leaves the item as it was: it is never deleted instead.
      if (!TShellNamespace::MoveToTrash(pSource)) throw ErrnoError(errno, pSource);
    } else {
      std::error_code error;
      // remove_all reports no error for a path that doesn't exist, so without this check an item
      // that isn't there would count as deleted.
      if (!Taken(pSource)) throw ErrnoError(ENOENT, pSource);
      fs::remove_all(pSource, error);
      if (error) throw EOSError(error.message() + " " + pSource, Win32ErrorFromErrno(error.value()));
    }
    // One step per item, whatever its size, to match the total Perform sets for deleting.
    Step(1);
  }

  void Rename(const std::string& pSource, bool pRenameCollision) {
    // Only the last part of the given text is used: "/x/new.txt" renames to "new.txt" in the
    // source's own folder.
    const std::string name = LastPart(fTask.DestinationName);
    if (!ValidName(name)) throw EOSError("Invalid name: " + fTask.DestinationName, Win32ErrorFromErrno(EINVAL));
    if (!Taken(pSource)) throw ErrnoError(ENOENT, pSource);
    const std::string folder = ParentOf(pSource);
    // Renaming to its present name is done already; further on, TargetFor would find that name
    // taken by the item itself.
    if (Join(folder, name) == pSource) return;
    // Another process may take the free name between TargetFor and the rename. The rename then
    // fails with EEXIST, and the next round looks for a new free name. Without pRenameCollision
    // the first clash is the error.
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string target = TargetFor(folder, name, pRenameCollision);
      if (::renameat2(AT_FDCWD, pSource.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
        fResult.Created.push_back(target);
        Step(1);
        return;
      }
      if (errno != EEXIST || !pRenameCollision) throw ErrnoError(errno, target);
    }
    throw ErrnoError(EEXIST, Join(folder, name));
  }

  void NewItem(bool pFolder) {
    const std::string name = fTask.DestinationName;
    if (!ValidName(name)) throw ECorvanelError(HResultOf(cPathNotFound), "Destination is invalid: Parameter 'Destination' contains an invalid path");
    for (int attempt = 0; attempt < 100; ++attempt) {
      const std::string target = TargetFor(fTask.Destination, name, Option(O::soRenameCollision));
      // Both calls fail on a name that exists, so nothing is overwritten or truncated. The umask
      // reduces the modes 0777 and 0666.
      const int made = pFolder ? ::mkdir(target.c_str(), 0777)
                               : ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
      // mkdir returns 0 and open returns a descriptor, so either success is at least 0; only the
      // descriptor has to be closed.
      if (made >= 0) {
        if (!pFolder) ::close(made);
        fResult.Created.push_back(target);
        Step(1);
        return;
      }
      if (errno != EEXIST || !Option(O::soRenameCollision)) throw ErrnoError(errno, target);
    }
  }

  void AddToArchive(TKivZipFile& pZip, const std::string& pPath, const std::string& pEntry) {
    CheckAbort();
    struct stat status {};
    if (::lstat(pPath.c_str(), &status) != 0) throw ErrnoError(errno, pPath);
    if (S_ISDIR(status.st_mode)) {
      std::vector<std::string> names;
      std::error_code error;
      for (fs::directory_iterator it(pPath, error), end; !error && it != end; it.increment(error)) names.push_back(it->path().filename().string());
      std::sort(names.begin(), names.end());
      // A folder with content is implied by the names of its entries, such as "docs/a.txt"; an
      // empty one would be lost without an entry of its own.
      if (names.empty()) pZip.AddFolder(pEntry, {});
      Step(1);
      for (const std::string& name : names) AddToArchive(pZip, Join(pPath, name), pEntry + "/" + name);
      return;
    }
    // lstat was used above, so links are refused here too, not followed.
    if (!S_ISREG(status.st_mode)) throw EOSError("Not a regular file: " + pPath, Win32ErrorFromErrno(EINVAL));
    // An entry the archive already holds is kept.
    if (pZip.FindFile(pEntry) >= 0) throw ErrnoError(EEXIST, fTask.Destination + "/" + pEntry);
    pZip.AddFile(pPath, pEntry);
    Step(1 + static_cast<uint64_t>(status.st_size));
  }

  void Zip() {
    TKivZipFile zip(fTask.Destination);
    for (const std::string& source : fTask.Sources) {
      try {
        AddToArchive(zip, source, LastPart(source));
      } catch (const EOSError& e) {
        Fail(source, e);
      }
    }
    // A cancelled run leaves the archive as it was (a new one is never written).
    if (fTask.State && fTask.State->AbortRequested) throw TAborted();
    // A failure to finish the archive concerns every source, so it leaves as an ECorvanelError for
    // the whole run and reaches Go.
    try {
      zip.Dispose();
    } catch (const EOSError& e) {
      throw ECorvanelError(HResultOf(cCannotCreateArchive), e.what());
    }
    fResult.Created.push_back(fTask.Destination);
  }

  // Into a private folder inside the destination first, a top-level entry at a time; each then
  // takes its name there without replacing anything, so a cancel keeps what came out whole.
  void Unzip(const std::string& pArchive) {
    CheckAbort();
    TKivZipFile zip(pArchive);
    std::vector<std::string> tops;
    for (const std::string& name : zip.GetFileNames()) {
      // The first part of each entry name, once each: "docs/a.txt" and "docs/b.txt" give a single
      // "docs". A name that begins with a slash gives an empty part and is passed over.
      const std::string top = name.substr(0, name.find('/'));
      if (!top.empty() && std::find(tops.begin(), tops.end(), top) == tops.end()) tops.push_back(top);
    }
    // The number of items is known only once the archive is open, so the total grows with each
    // archive.
    fTotal += tops.size();
    // mkdtemp replaces the X characters in place, hence the string that isn't const. Lying inside
    // the destination, the folder shares its file system, so the entries can be renamed out of it.
    std::string scratch = Join(fTask.Destination, ".unzip-XXXXXX");
    if (!::mkdtemp(scratch.data())) throw ErrnoError(errno, fTask.Destination);
    // Removes the scratch folder on every way out, including an abort or an exception. What was
    // renamed into place is no longer in it.
    struct TScratch {
      std::string Path;
      ~TScratch() {
        std::error_code ignored;
        fs::remove_all(Path, ignored);
      }
    } guard{scratch};
    for (const std::string& top : tops) {
      CheckAbort();
      try {
        zip.Extract(scratch, top);
        zip.Extract(scratch, top + "/*");
        const std::string target = TargetFor(fTask.Destination, top, Option(O::soRenameCollision));
        if (::renameat2(AT_FDCWD, Join(scratch, top).c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
          throw ErrnoError(errno, target);
        fResult.Created.push_back(target);
      } catch (const EOSError& e) {
        // Recorded against the one top-level entry; the others of the archive are still extracted.
        Fail(Join(fTask.Destination, top), e);
      }
      Step(1);
    }
  }

  void Perform() {
    const TKivOperationType op = fTask.Operation;
    if (op == TKivOperationType::otNewFile || op == TKivOperationType::otNewFolder) {
      fTotal = 1;
      try {
        NewItem(op == TKivOperationType::otNewFolder);
      } catch (const EOSError& e) {
        Fail(Join(fTask.Destination, fTask.DestinationName), e);
      }
      return;
    }
    // Copy, move and zip count bytes plus entries; delete and rename count items. For otUnzip the
    // total starts at 0 and is added up in Unzip.
    if (op == TKivOperationType::otCopy || op == TKivOperationType::otMove || op == TKivOperationType::otZip)
      for (const std::string& source : fTask.Sources) fTotal += Amount(source);
    else if (op != TKivOperationType::otUnzip)
      fTotal = fTask.Sources.size();
    // All sources go into the one archive, so otZip doesn't pass through the loop over single
    // items.
    if (op == TKivOperationType::otZip) return Zip();
    // Several items renamed to one name get the names after it.
    const bool renameCollision = Option(O::soRenameCollision) || (op == TKivOperationType::otRename && fTask.Sources.size() > 1);
    for (const std::string& source : fTask.Sources) {
      CheckAbort();
      try {
        switch (op) {
        case TKivOperationType::otCopy: CopyOrMove(source, false); break;
        case TKivOperationType::otMove: CopyOrMove(source, true); break;
        case TKivOperationType::otDelete: Delete(source); break;
        case TKivOperationType::otRename: Rename(source, renameCollision); break;
        case TKivOperationType::otUnzip: Unzip(source); break;
        default: break;
        }
      } catch (const EOSError& e) {
        Fail(source, e);
      }
    }
  }

  const TTask& fTask;
  TKivFileOperationResult fResult;
  uint64_t fTotal = 0, fDone = 0;
  // Paths made by the copy in progress, in order of creation, for RemoveMade to take back.
  std::vector<std::string> fMade;
};

TKivFileOperationResult RunTask(const TTask& pTask) {
  TKivFileOperationResult result = TRun(pTask).Go();
  // The outcome is stored before OnCompleted is called, so a handler that asks for LastErrorCode
  // gets this run's. The lock is released by then; holding it would deadlock such a handler.
  if (pTask.State) {
    std::lock_guard lock(pTask.State->Lock);
    pTask.State->LastErrorCode = result.ErrorCode;
    pTask.State->Aborted = result.Aborted;
  }
  if (pTask.OnCompleted) pTask.OnCompleted(result);
  return result;
}

// Owns its task by value, since Execute returns before the work is done. OnProgress and
// OnCompleted are called on the thread that runs DoWork.
class TFileOperationWorkItem : public TBasicWorkItem {
public:
  explicit TFileOperationWorkItem(TTask pTask) : fTask(std::move(pTask)) {}
  void DoWork() override { RunTask(fTask); }

private:
  TTask fTask;
};

} // namespace

TKivFileOperation::TKivFileOperation() : fState(std::make_shared<TState>()) {}
TKivFileOperation::~TKivFileOperation() = default;

const char* TKivFileOperation::Version() { return "TKivFileOperation V12.4.2.937"; }

// Replaces the earlier list instead of adding to it.
void TKivFileOperation::SetSourceFiles(const TItemIdListCollection& pSources) {
  fSourceFiles.Clear();
  fSourceFiles.Add(pSources);
}

int32_t TKivFileOperation::LastErrorCode() const {
  std::lock_guard lock(fState->Lock);
  return fState->LastErrorCode;
}

// Tells how the last finished run ended, not whether an abort has been requested; false while a
// run is still going.
bool TKivFileOperation::OperationAborted() const {
  std::lock_guard lock(fState->Lock);
  return fState->Aborted;
}

// Only leaves a request, which the run notices at its next check between items or entries. Execute
// clears the flag, so a request made before the start has no effect.
void TKivFileOperation::Abort() { fState->AbortRequested = true; }

bool TKivFileOperation::Execute() {
  TTask task;
  task.Operation = Operation;
  for (const Ref<IItemIdList>& item : fSourceFiles.Items())
    if (item && !item->IsInvalid()) task.Sources.push_back(item->Path());
  // An id list takes precedence over the Destination text.
  std::string destination = DestinationIdList && !DestinationIdList->IsInvalid() ? DestinationIdList->Path() : std::string();
  task.DestinationName = Destination;
  if (Operation == TKivOperationType::otNewFile || Operation == TKivOperationType::otNewFolder) {
    if (destination.empty()) {
      // Without an id list the text carries both parts: "/home/docs/new.txt" gives the folder
      // "/home/docs" and the name "new.txt". With one, the text is the name alone.
      destination = ParentOf(Destination);
      task.DestinationName = LastPart(Destination);
    }
  } else if (destination.empty() && Operation != TKivOperationType::otRename) {
    // For otRename the text is the new name, not a folder, so it isn't used here.
    destination = Destination;
  }
  while (destination.size() > 1 && destination.back() == '/') destination.pop_back();
  task.Destination = destination;
  task.Options = Options;
  task.OnProgress = OnProgress;
  task.OnCompleted = OnCompleted;
  // Every run starts afresh: an earlier failure or abort says nothing about this one.
  {
    std::lock_guard lock(fState->Lock);
    fState->LastErrorCode = 0;
    fState->Aborted = false;
  }
  fState->AbortRequested = false;
  task.State = fState;
  // Valid for one run: the next one falls back on the Destination text unless the id list is set
  // again.
  DestinationIdList = nullptr;
  // otZip runs synchronously even with soAsync. For the others, true means only that the work was
  // queued; the outcome comes through OnCompleted and LastErrorCode, and RaiseExceptions has no
  // effect.
  if (Options.Contains(O::soAsync) && Operation != TKivOperationType::otZip) {
    TWorkerPool::GlobalInstance()->AddWorkItem(Ref<IWorkItem>(Make<TFileOperationWorkItem>(std::move(task))), TPriority::Normal);
    return true;
  }
  const TKivFileOperationResult result = RunTask(task);
  // OnCompleted has already been called when this throws. The text is that of the first failure,
  // and it is empty for a run cancelled before anything failed.
  if (RaiseExceptions && !result.Succeeded())
    throw ECorvanelError(result.ErrorCode, result.Failures.empty() ? std::string() : result.Failures.front().second);
  return result.Succeeded();
}

std::string TKivFileOperation::FreeName(const std::string& pPath) {
  if (!Taken(pPath)) return pPath;
  const std::string folder = ParentOf(pPath), name = LastPart(pPath);
  const size_t dot = name.find_last_of('.');
  // The number goes before the last extension: "a.txt" becomes "a (2).txt" and "b.tar.gz" becomes
  // "b.tar (2).gz". A leading dot starts no extension, so ".profile" becomes ".profile (2)".
  const std::string stem = dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
  const std::string extension = dot == std::string::npos || dot == 0 ? std::string() : name.substr(dot);
  // Starts at 2, the unnumbered name being the first, and gives up with EEXIST after 9999.
  for (int number = 2; number < 10000; ++number) {
    const std::string candidate = Join(folder, stem + " (" + std::to_string(number) + ")" + extension);
    if (!Taken(candidate)) return candidate;
  }
  throw ErrnoError(EEXIST, pPath);
}

// ---- one call each ----

namespace {

void RunOnce(TKivOperationType pOperation, const std::vector<std::string>& pSources, const std::string& pDestination,
             TOperationOptions pOptions) {
  TKivFileOperation operation;
  operation.Operation = pOperation;
  for (const std::string& source : pSources) operation.SourceFiles().Add(TKivItemIdList::CreateSimpleIdList(source));
  operation.Destination = pDestination;
  // The caller is to get failures as exceptions, which works only when the run ends before Execute
  // returns. The options were passed by value, so the caller's set keeps its flag.
  pOptions.Exclude(O::soAsync);
  operation.Options = pOptions;
  operation.RaiseExceptions = true;
  operation.Execute();
}

} // namespace

void TKivFileOperation::Copy(const std::string& pFileName, const std::string& pFolder, TOperationOptions pOptions) {
  RunOnce(TKivOperationType::otCopy, {pFileName}, pFolder, pOptions);
}
void TKivFileOperation::Copy(const std::vector<std::string>& pFileNames, const std::string& pFolder, TOperationOptions pOptions) {
  RunOnce(TKivOperationType::otCopy, pFileNames, pFolder, pOptions);
}
void TKivFileOperation::Move(const std::string& pFileName, const std::string& pFolder, TOperationOptions pOptions) {
  RunOnce(TKivOperationType::otMove, {pFileName}, pFolder, pOptions);
}
void TKivFileOperation::Move(const std::vector<std::string>& pFileNames, const std::string& pFolder, TOperationOptions pOptions) {
  RunOnce(TKivOperationType::otMove, pFileNames, pFolder, pOptions);
}
void TKivFileOperation::Delete(const std::string& pFileName, TOperationOptions pOptions) {
  RunOnce(TKivOperationType::otDelete, {pFileName}, {}, pOptions);
}
void TKivFileOperation::Delete(const std::vector<std::string>& pFileNames, TOperationOptions pOptions) {
  RunOnce(TKivOperationType::otDelete, pFileNames, {}, pOptions);
}
void TKivFileOperation::Rename(const std::string& pFileName, const std::string& pNewName, TOperationOptions pOptions) {
  RunOnce(TKivOperationType::otRename, {pFileName}, pNewName, pOptions);
}
void TKivFileOperation::Rename(const std::vector<std::string>& pFileNames, const std::string& pNewName, TOperationOptions pOptions) {
  // Several items can't share one name in a folder: renamed to "a.txt", the second becomes "a
  // (2).txt".
  pOptions.Include(O::soRenameCollision);
  RunOnce(TKivOperationType::otRename, pFileNames, pNewName, pOptions);
}
void TKivFileOperation::NewFile(const std::string& pFileName, TOperationOptions pOptions) {
  RunOnce(TKivOperationType::otNewFile, {}, pFileName, pOptions);
}
void TKivFileOperation::NewFile(const std::string& pFolder, const std::string& pNewName, TOperationOptions pOptions) {
  // Folder and name travel as one path, which Execute takes apart again.
  RunOnce(TKivOperationType::otNewFile, {}, Join(pFolder, pNewName), pOptions);
}
void TKivFileOperation::NewFolder(const std::string& pFileName, TOperationOptions pOptions) {
  RunOnce(TKivOperationType::otNewFolder, {}, pFileName, pOptions);
}
void TKivFileOperation::NewFolder(const std::string& pFolder, const std::string& pNewName, TOperationOptions pOptions) {
  RunOnce(TKivOperationType::otNewFolder, {}, Join(pFolder, pNewName), pOptions);
}
void TKivFileOperation::Zip(const std::vector<std::string>& pFileNames, const std::string& pZipFile) {
  RunOnce(TKivOperationType::otZip, pFileNames, pZipFile, {});
}
void TKivFileOperation::Unzip(const std::string& pZipFile, const std::string& pFolder, TOperationOptions pOptions) {
  RunOnce(TKivOperationType::otUnzip, {pZipFile}, pFolder, pOptions);
}

} // namespace kiv
