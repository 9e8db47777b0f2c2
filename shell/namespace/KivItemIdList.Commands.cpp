// What an item-id list does when asked to act: shell commands, new folders, renaming, and the
// target of a link. Programs are started with argument vectors, never through a shell.
#include "shell/namespace/Corvanel.h"
#include "shell/namespace/KivItemIdList.h"
#include "lib/core/Kiv.StringUtils.h"
#include "shell/namespace/KivShellProcess.h"
#include "shell/namespace/Shell_Win32.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <system_error>

#ifndef RENAME_NOREPLACE
// 1 << 0 is the value the Linux kernel gives this flag, supplied here for headers that lack it.
// With the flag set, renameat2 fails with EEXIST instead of replacing an entry at the new path.
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace kiv {

namespace {

using D = TItemIdListDisplayNameFormat;
using shelldetail::IsValidItemName;
using shelldetail::ShellErrorOfErrno;
using shelldetail::RenameNoReplace;
using shelldetail::ShellLaunch;

// Win32 error numbers, used where a failure is decided here. Failures that come with an errno are
// translated by ShellErrorOfErrno instead, so callers see one kind of number.
constexpr uint32_t kErrorFileNotFound = 2;
constexpr uint32_t kErrorNotSupported = 50;
constexpr uint32_t kErrorInvalidName = 123;
constexpr uint32_t kErrorAlreadyExists = 183;

const char* const kNoCommandPrompt = "Only for file system objects a command promnpt can be opened.";

// "/a/b.txt" gives "/a", "/a" gives "/" so that the root is not lost, and a text without a slash
// gives an empty string, which callers take as having no folder.
std::string FolderOfPath(const std::string& pPath) {
  size_t slash = pPath.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : pPath.substr(0, slash);
}

// A folder that already ends in "/" gets no second one: "/" and "a" give "/a". This keeps results
// comparable as plain text with other paths.
std::string JoinPath(const std::string& pFolder, const std::string& pName) {
  return pFolder.empty() || pFolder.back() == '/' ? pFolder + pName : pFolder + "/" + pName;
}

// lstat looks at the entry itself, so a link whose target is gone still counts as occupying its
// name. Any failure of lstat answers false.
bool IsEntry(const std::string& pPath) {
  struct stat st {};
  return lstat(pPath.c_str(), &st) == 0;
}

// The number is handed over by value, so errno is read at the call, before building the exception
// can change it.
[[noreturn]] void RaiseErrno(int pErrno, const std::string& pText) {
  throw ECorvanelError(ShellErrorOfErrno(pErrno), pText);
}

// An item without a path is refused before anything is started. The path is an element of its own
// in the argument vector, so blanks and quotes in it need no escaping.
void OpenWithDefaultApplication(const Ref<IItemIdList>& pList, const std::string& pWorkingDir) {
  std::string path = pList->Path();
  if (path.empty()) throw ECorvanelError(kErrorNotSupported, pList->DisplayPath());
  if (!ShellLaunch({"xdg-open", path}, pWorkingDir))
    throw ECorvanelError(kErrorNotSupported, "\"xdg-open\" could not be started for " + pList->DisplayPath());
}

// pPath into pFolder under its own name; a name taken there is never replaced, and a folder never
// goes into itself. A move to another file system removes the source once its copy is complete.
void TransferInto(const std::string& pPath, const std::string& pFolder, bool pMove) {
  // Without a trailing "/" the folder can be compared as text with pPath below, and the joined
  // target has the same form as pPath.
  std::string folder = ExcludeTrailingDelimiterKeepRoot(pFolder);
  struct stat into {};
  // stat follows a link here, so a link to a folder is accepted as the destination. The source is
  // examined with lstat, because a link is to be transferred as a link.
  if (stat(folder.c_str(), &into) != 0) RaiseErrno(errno, folder);
  if (!S_ISDIR(into.st_mode)) RaiseErrno(ENOTDIR, folder);
  struct stat source {};
  if (lstat(pPath.c_str(), &source) != 0) RaiseErrno(errno, pPath);
  // The added "/" limits the prefix test to whole path parts: for the source "/a/b" the folder
  // "/a/b/c" is refused, while "/a/bc" is allowed.
  if (S_ISDIR(source.st_mode) && (folder == pPath || folder.starts_with(pPath + "/"))) RaiseErrno(EINVAL, folder);
  const std::string target = JoinPath(folder, pPath.substr(pPath.find_last_of('/') + 1));
  // The item already lies in that folder. A move then has nothing to do, while a copy would
  // collide with its own source.
  if (target == pPath) {
    if (pMove) return;
    throw ECorvanelError(kErrorAlreadyExists, target);
  }
  if (pMove) {
    // Renaming comes first because it needs no copying. Only EXDEV, which reports two different
    // file systems, goes on to copy and remove; any other error ends the transfer with the source
    // in place.
    const int error = RenameNoReplace(pPath, target);
    if (error == 0) return;
    if (error == EEXIST) throw ECorvanelError(kErrorAlreadyExists, target);
    if (error != EXDEV) RaiseErrno(error, pPath);
  }
  // This has to come before the copy: a failed copy removes target again, and that must not hit an
  // entry that was there beforehand.
  if (IsEntry(target)) throw ECorvanelError(kErrorAlreadyExists, target);
  namespace fs = std::filesystem;
  std::error_code error;
  if (S_ISDIR(source.st_mode)) {
    // The folder is made here and not by fs::copy, since mkdir fails on a taken name and throws
    // before the cleanup below is reached. Mode 0700 lets the owner fill it even when the source
    // is read-only and keeps others out meanwhile.
    if (mkdir(target.c_str(), 0700) != 0) RaiseErrno(errno, target);
    fs::copy(pPath, target, fs::copy_options::recursive | fs::copy_options::copy_symlinks, error);
    // The source's mode comes last, as a read-only mode set earlier would stop the copying. 07777
    // keeps the permission, set-id and sticky bits and drops the file type bits.
    if (!error) chmod(target.c_str(), source.st_mode & 07777);
  } else if (S_ISLNK(source.st_mode)) {
    fs::copy_symlink(pPath, target, error);
  } else {
    fs::copy_file(pPath, target, fs::copy_options::none, error);
  }
  if (error) {
    // Nothing half made stays behind.
    std::error_code ignored;
    // A separate error code is used so that the cleanup cannot overwrite the reason raised on the
    // next line.
    fs::remove_all(target, ignored);
    RaiseErrno(error.value(), target);
  }
  if (!pMove) return;
  // Reached only by a move whose copy succeeded. If the removal fails, the error is raised and the
  // complete copy stays at target.
  fs::remove_all(pPath, error);
  if (error) RaiseErrno(error.value(), pPath);
}

} // namespace

namespace shelldetail {

// A rename that never replaces an entry; a change of letter case alone renames the entry itself
// on file systems that fold case.
int RenameNoReplace(const std::string& pOld, const std::string& pNew) {
  // The result is 0 or an errno value, never -1, so callers compare it directly with EEXIST or
  // EXDEV.
  if (renameat2(AT_FDCWD, pOld.c_str(), AT_FDCWD, pNew.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // Saved at once, because the lstat calls below may set errno anew.
  int error = errno;
  // On a file system that folds case, renaming "a.txt" to "A.txt" finds the entry itself under the
  // new name and reports EEXIST. Equal device and inode numbers show that both names lead to one
  // file, so a plain rename may go ahead.
  if (error == EEXIST && SameText(pOld, pNew)) {
    struct stat a {}, b {};
    if (lstat(pOld.c_str(), &a) == 0 && lstat(pNew.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino)
      return rename(pOld.c_str(), pNew.c_str()) == 0 ? 0 : errno;
  }
  // EINVAL also comes back for a folder moved below itself; the plain rename refuses that as well,
  // so the caller still gets an error.
  if (error == EINVAL || error == ENOSYS) {
    // A file system without the flag: test, then rename (the window is the best this allows).
    if (IsEntry(pNew)) return EEXIST;
    return rename(pOld.c_str(), pNew.c_str()) == 0 ? 0 : errno;
  }
  return error;
}

} // namespace shelldetail

// The first switch handles or refuses commands that need no context menu and mostly returns or
// throws. What breaks out of it reaches the second switch, whose default refuses every action
// without a case there.
void TKivItemIdList::InvokeCommand(const TShellCommand& pCommand) {
  using A = TShellAction;
  Ref<IItemIdList> self(static_cast<IItemIdList*>(this));
  if (IsInvalid()) throw ECorvanelError(kErrorFileNotFound, CachedPath());
  A action = pCommand.fCommand;
  std::string path = Path();
  switch (action) {
  case A::saExplore: {
    TShellVolume volume;
    // A volume two levels below the desktop is opened itself; other items lead to their parent
    // folder.
    if (Depth() == 2 && TShellNamespace::FindVolume(path, volume)) return InvokeCommand(TShellCommand(A::saOpen));
    // No file manager here selects an item on request: its folder is opened instead.
    if (Depth() > 1) {
      Ref<IItemIdList> parent = GetParent();
      // The parent's path travels as Destination and becomes the working folder in the saOpen
      // case.
      return parent->InvokeCommand(TShellCommand::Create(A::saOpen, parent->Path()));
    }
    throw ECorvanelError(kErrorNotSupported, DisplayPath());
  }
  case A::saRename: throw ENotSupportedException("saRename not supported. Use Rename instead.");
  case A::saCopyPath:
    if (!shelldetail::ShellWriteClipboard(DisplayPath())) throw ECorvanelError(kErrorNotSupported, DisplayPath());
    return;
  case A::saCopy:
  case A::saCut:
    // A destination means the transfer is done here and now, with saCut as a move.
    if (!pCommand.Destination.empty()) {
      if (path.empty()) throw ECorvanelError(kErrorNotSupported, DisplayPath());
      TransferInto(path, pCommand.Destination, action == A::saCut);
      return;
    }
    // Without a destination, as the context menu's entries: the file on the clipboard, for a
    // file manager to paste.
    if (path.empty() || !shelldetail::ShellWriteFileClipboard({path}, action == A::saCut))
      throw ECorvanelError(kErrorNotSupported, DisplayPath());
    return;
  case A::saCreateNewFolder: CreateNewFolder(pCommand.Destination); return;
  case A::saOpenCommandPrompt: {
    // A folder opens the terminal in itself, a file in the folder that holds it: "/a/b.txt" starts
    // it in "/a". An item without a path leaves the text empty and is refused.
    std::string folder = IsFolder() ? path : FolderOfPath(path);
    if (folder.empty()) throw ECorvanelError(std::string(kNoCommandPrompt));
    if (!ShellLaunch({"x-terminal-emulator"}, folder))
      throw ECorvanelError(kErrorNotSupported, "\"x-terminal-emulator\" could not be started in " + folder);
    return;
  }
  case A::saDeleteNoUndo: {
    Ref<IItemIdList> parent = GetParent();
    // The parent must be able to store items, which keeps entries of purely virtual folders from
    // being deleted through their path.
    if (!parent->HasAttributes(sfAttr::Storage) || path.empty()) throw ECorvanelError(kErrorNotSupported, self);
    std::error_code error;
    // Links are removed, never followed.
    std::filesystem::remove_all(path, error);
    // An entry that is already gone raises nothing, since remove_all does not treat a missing path
    // as an error.
    if (error) RaiseErrno(error.value(), path);
    return;
  }
  case A::saBdeUnlock:
    if (path.empty()) throw ECorvanelError(std::string(kNoCommandPrompt));
    // No unlock command exists here; the command goes on as any other.
    break;
  default: break;
  }
  if (action == A::saUnknown && SameText(pCommand.fVerb, "Windows.ModernShare"))
    throw ECorvanelError(kErrorNotSupported, DisplayPath());

  // What the item's context menu would run.
  switch (action) {
  case A::saDefault: {
    std::string dir = !path.empty() && !IsFolder() ? FolderOfPath(path) : std::string();
    OpenWithDefaultApplication(self, dir);
    return;
  }
  case A::saOpen: {
    std::string dir = pCommand.Destination;
    // A file is opened from its own folder whenever a destination was given; an empty destination
    // stays empty, and a folder keeps the one it received.
    if (!dir.empty() && !path.empty() && !IsFolder()) dir = FolderOfPath(path);
    OpenWithDefaultApplication(self, dir);
    return;
  }
  case A::saDelete:
    // soAllowUndo decides between the trash and final removal, so a command built without this
    // option deletes for good.
    if (!pCommand.OperationOptions.Contains(TOperationOption::soAllowUndo))
      return InvokeCommand(TShellCommand(A::saDeleteNoUndo));
    if (path.empty() || IsRootDirectory(path) || !GetParent()->HasAttributes(sfAttr::Storage))
      throw ECorvanelError(kErrorNotSupported, DisplayPath());
    // The reason is taken from errno, so no other call may come between MoveToTrash and
    // RaiseErrno.
    if (!TShellNamespace::MoveToTrash(path)) RaiseErrno(errno, path);
    return;
  default: throw ECorvanelError(kErrorNotSupported, DisplayPath());
  }
}

Ref<IItemIdList> TKivItemIdList::CreateNewFolder(const std::string& pName) {
  std::string name = pName.empty() ? TShellCaptions::NewFolder() : pName;
  std::string folder = Path();
  bool canHold = !IsInvalid() && HasAttributes(sfAttr::Folder) && HasAttributes(sfAttr::FileSystem) &&
                 HasAttributes(sfAttr::Storage) && !folder.empty();
  if (!canHold) throw ECorvanelError(std::string("A folder cannot be created at this place: ") + DisplayPath());
  if (!IsValidItemName(name)) throw ECorvanelError(kErrorInvalidName, name);
  // mkdir itself tests the name, so one taken in the meantime just leads to the next number. With
  // "Docs" and "Docs (1)" present, n reaches 2 and "Docs (2)" is made. Any error but EEXIST ends
  // the search at once, as does a taken name at 9999.
  for (int n = 0;; ++n) {
    std::string candidate = n == 0 ? name : name + " (" + std::to_string(n) + ")";
    std::string path = JoinPath(folder, candidate);
    if (mkdir(path.c_str(), 0777) == 0) return Ref<IItemIdList>(Make<TKivItemIdList>(path, nullptr, 0));
    if (errno != EEXIST || n >= 9999) RaiseErrno(errno, path);
  }
}

void TKivItemIdList::Rename(const std::string& pNewName, intptr_t, bool pUpdatePidl) {
  // Throws for the desktop and for an invalid list, so neither gets as far as the file system.
  Ref<IItemIdList> parent = GetParent();
  // Whether the entry is there and its folder takes the new name, the rename itself tells (with
  // the system's reason); asking first only repeats its work.
  TShellIdListPtr own = WindowsPointer();
  if (!own || !TShellNamespace::RenamesByPath(*own)) throw ECorvanelError(std::string("Element cannot be renamed"));
  // A name is one path part: a "/" would move the item, a NUL would cut the name.
  if (!IsValidItemName(pNewName)) throw ECorvanelError(kErrorInvalidName, pNewName);
  std::string oldPath = Path();
  std::string folder = parent->Path();
  if (oldPath.empty() || folder.empty()) throw ECorvanelError(std::string("Element cannot be renamed"));
  std::string newPath = JoinPath(folder, pNewName);
  // An unchanged name skips the rename but still goes on to rebuild the ids below.
  if (newPath != oldPath) {
    int error = RenameNoReplace(oldPath, newPath);
    if (error == EEXIST) throw ECorvanelError(kErrorAlreadyExists, newPath);
    if (error != 0) RaiseErrno(error, oldPath);
  }
  if (!pUpdatePidl) return;
  TShellIdListPtr parentIds = parent->WindowsPointer();
  // The entry has its new name by now; without the parent's ids the list simply keeps its old
  // ones.
  if (!parentIds) return;
  // The parent's ids are shared and const, so they are copied before the name is added: ids {x, y}
  // and the name "z" give {x, y, z}.
  auto ids = std::make_shared<TShellIdList>(*parentIds);
  ids->push_back(pNewName);
  ReplaceIds(std::move(ids));
}

Ref<IItemIdList> TKivItemIdList::LinkTarget() {
  Ref<IItemIdList> self(static_cast<IItemIdList*>(this));
  if (IsParentOf(TKivShellFolder::SF_QUICKACCESS, self, false)) return Parse(DisplayPath());
  // A link that yields no target falls through to the item itself, as does an item that is no
  // link.
  if (HasAttributes(sfAttr::Link))
    if (Ref<IItemIdList> target = TShellLinkHelper::Resolve(self)) return target;
  return self;
}

// ---- TShellLinkHelper ---------------------------------------------------------------------------

Ref<IItemIdList> TShellLinkHelper::AddLinkTo(const Ref<IItemIdList>& pSource, const std::string& pDestinationFolder,
                                             const std::string& pLinkName) {
  // Missing input gives nil, while a source without a path, an unusable name or a failing symlink
  // raises an error. Callers have to handle both.
  if (!pSource || pSource->IsInvalid() || pDestinationFolder.empty()) return nullptr;
  std::string target = pSource->Path();
  if (target.empty()) throw ECorvanelError(kErrorNotSupported, pSource->DisplayPath());
  std::string name = pLinkName.empty() ? pSource->DisplayName(D::dnfInFolder) : pLinkName;
  if (!IsValidItemName(name)) throw ECorvanelError(kErrorInvalidName, name);
  std::string file = JoinPath(pDestinationFolder, name);
  // symlink never replaces an entry that exists.
  if (symlink(target.c_str(), file.c_str()) != 0) RaiseErrno(errno, file);
  return Ref<IItemIdList>(Make<TKivItemIdList>(file, nullptr, 0));
}

std::optional<TShellLinkObject> TShellLinkHelper::GetIShellLink(const Ref<IItemIdList>& pList) {
  if (!pList || !pList->HasAttributes(sfAttr::Link)) return std::nullopt;
  return GetIShellLink(pList->Path());
}

std::optional<TShellLinkObject> TShellLinkHelper::GetIShellLink(const std::string& pPath) {
  if (pPath.empty()) return std::nullopt;
  struct stat st {};
  if (lstat(pPath.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return std::nullopt;
  // The buffer is one byte longer than the size lstat reported. A 10-byte target reads as 10 of 11
  // and is accepted; 11 would mean it grew in between and may be cut off, so it is refused. Some
  // file systems report size 0, hence the 4096.
  std::string text(static_cast<size_t>(st.st_size > 0 ? st.st_size : 4096) + 1, '\0');
  ssize_t n = readlink(pPath.c_str(), text.data(), text.size());
  if (n <= 0 || static_cast<size_t>(n) >= text.size()) return std::nullopt;
  text.resize(static_cast<size_t>(n));
  return TShellLinkObject{pPath, text};
}

Ref<IItemIdList> TShellLinkHelper::Resolve(const Ref<IItemIdList>& pList) {
  if (!pList) return nullptr;
  auto link = GetIShellLink(pList);
  // The path overload reads the link again, so the answer follows its state at that moment.
  return link ? Resolve(link->LinkPath) : nullptr;
}

Ref<IItemIdList> TShellLinkHelper::Resolve(const std::string& pPath) {
  auto link = GetIShellLink(pPath);
  if (!link || link->StoredTarget.empty()) return nullptr;
  std::filesystem::path target(link->StoredTarget);
  // A relative target counts from the folder of the link, not from the working directory:
  // "/a/b/link" holding "../c" becomes "/a/b/../c" and then "/a/c".
  if (target.is_relative()) target = std::filesystem::path(FolderOfPath(pPath)) / target;
  std::string absolute = ExcludeTrailingDelimiterKeepRoot(target.lexically_normal().string());
  // A target that is gone is still the link's target.
  if (!IsEntry(absolute)) return TKivItemIdList::CreateSimpleIdList(absolute);
  Ref<IItemIdList> list = TKivItemIdList::Parse(absolute);
  // A target that exists but cannot be parsed still yields a simple list of its path, so nil is
  // left for paths that are no readable link.
  return list->IsInvalid() ? TKivItemIdList::CreateSimpleIdList(absolute) : list;
}

} // namespace kiv
