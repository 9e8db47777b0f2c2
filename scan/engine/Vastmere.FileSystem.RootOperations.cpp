#include "Vastmere.FileSystem.RootOperations.h"

#include "Kiv.ByteStreams.h"
#include "Kiv.DateUtils.h"
#include "Kiv.Format.h"
#include "Kiv.IO.Files.h"
#include "Kiv.MetaData.Helper.h"
#include "Kiv.ServiceLocator.h"
#include "Kiv.Shell.Platform.Namespace.h"
#include "KivShellChangeNotifier.h"

#include <fcntl.h>
#include <ftw.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace kiv {

namespace {

using H = THierarchicalObjectType;
using A = TShellAction;
using E = TNotificationEvent;

class TFileContent : public TInterfacedObject, public virtual IStream {
public:
  explicit TFileContent(std::string pPath) : fPath(std::move(pPath)) {}
  std::unique_ptr<TStream> OpenStream() override { return std::make_unique<TFileReadStream>(fPath); }

private:
  std::string fPath;
};

std::string PathOf(const Ref<IHierarchicalObject>& pObject) {
  std::string path = pObject->GetFullPath();
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

struct TBelow {
  int64_t Files = 0;
  int64_t Size = 0;
};
thread_local TBelow* gBelow = nullptr;

int CountEntry(const char*, const struct stat* pStat, int pType, struct FTW* pWhere) {
  if (pWhere->level == 0 || pType == FTW_D || pType == FTW_DNR || pType == FTW_DP) return 0;
  ++gBelow->Files;
  gBelow->Size += pStat->st_size;
  return 0;
}

TBelow WalkBelow(const std::string& pPath) {
  TBelow below;
  gBelow = &below;
  nftw(pPath.c_str(), CountEntry, 16, FTW_PHYS);
  gBelow = nullptr;
  return below;
}

[[noreturn]] void RaiseChanged(const std::string& pPath, const std::string& pWhat) {
  throw EInvalidOperation(Format("\"%s\" has changed since the scan (%s); it was left as it is. Refresh it and try again.",
                                 {pPath, pWhat}));
}

void Tell(const Ref<IHierarchicalRoot>& pRoot, E pEvent, const std::string& pPath, const std::string& pSecond = {}) {
  if (Ref<IPathChangeObserver> paths = Query<IPathChangeObserver>(pRoot))
    paths->PathChanged(static_cast<uint8_t>(pEvent), pPath, pSecond);
}

// The parent's level is read again, so that the tree's totals follow what is on disk now.
void RefreshParentOf(const Ref<IHierarchicalRoot>& pRoot, const std::string& pPath, bool pFolder) {
  Tell(pRoot, pFolder ? E::neFolderDelete : E::neFileDelete, pPath);
}

// Removes a folder and everything below; what could not be removed stays and is reported.
void DeleteTree(const std::string& pPath) {
  std::error_code error;
  std::filesystem::remove_all(pPath, error);
  if (error) throw EOSError::FromErrno(error.value(), pPath);
}

// A name, not a path: what is made or renamed stays in its folder.
const std::string& ValidName(const std::string& pName) {
  if (pName.empty() || pName == "." || pName == ".." || pName.find('/') != std::string::npos ||
      pName.find('\0') != std::string::npos)
    throw EInvalidArgumentValue(Format("\"%s\" is not a valid name.", {pName}));
  return pName;
}

// An existing folder, without a trailing delimiter.
std::string TargetFolder(const std::string& pDestination) {
  std::string folder = pDestination;
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  struct stat status {};
  if (stat(folder.c_str(), &status) != 0) throw EOSError::FromErrno(errno, folder);
  if (!S_ISDIR(status.st_mode)) throw EOSError::FromErrno(ENOTDIR, folder);
  return folder;
}

// The folder that received pPath is read again: new files count, new folders are scanned.
void FolderContentChanged(const Ref<IHierarchicalRoot>& pRoot, const std::string& pPath) {
  std::string parent = pPath.substr(0, pPath.find_last_of('/'));
  if (parent.empty()) return;
  std::string rootPath = pRoot ? pRoot->GetPath() : std::string();
  while (rootPath.size() > 1 && rootPath.back() == '/') rootPath.pop_back();
  if (rootPath.empty() || (parent != rootPath && !parent.starts_with(rootPath + "/"))) return;
  Tell(pRoot, E::neFolderUpdate, parent);
}

} // namespace

bool TFileSystemRootOperations::CheckIfValid(const Ref<IHierarchicalObject>& pObject) {
  TBaseRootOperations::CheckIfValid(pObject);
  if (!pObject) return false;
  struct stat status {};
  return lstat(PathOf(pObject).c_str(), &status) == 0;
}

Ref<IStream> TFileSystemRootOperations::GetStream(const Ref<IHierarchicalObject>& pObject, TStreamRetrieval) {
  if (!pObject || pObject->GetHierarchicalObjectType() != H::htFile) return nullptr;
  std::string path = PathOf(pObject);
  struct stat status {};
  if (stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode)) return nullptr;
  return Ref<IStream>(Make<TFileContent>(path));
}

bool TFileSystemRootOperations::IsCommandSupported(const TShellCommand& pCommand, const Ref<IHierarchicalObject>& pObject) {
  if (pObject && pObject->GetHierarchicalObjectType() == H::htFileCollection) return false;
  switch (pCommand.fCommand) {
  case A::saDelete:
  case A::saDeleteNoUndo:
  case A::saRename: return true;
  // Into a folder given as the destination.
  case A::saCopy:
  case A::saCut: return !pCommand.Destination.empty();
  case A::saCreateNewFolder: return !pObject || pObject->GetHierarchicalObjectType() == H::htFolder;
  default: return false;
  }
}

void TFileSystemRootOperations::CheckUnchanged(const Ref<IHierarchicalObject>& pObject) {
  std::string path = PathOf(pObject);
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) throw EOSError::FromErrno(errno, path);
  auto* node = dynamic_cast<IHierarchicalBase*>(pObject.Get());
  if (!node) return;
  if (pObject->GetHierarchicalObjectType() == H::htFolder) {
    if (!S_ISDIR(status.st_mode)) RaiseChanged(path, "it is no longer a folder");
    auto* element = dynamic_cast<IHierarchicalElement*>(pObject.Get());
    if (!element) return;
    TBelow below = WalkBelow(path);
    int64_t files = element->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Files));
    if (below.Files != files || below.Size != node->GetSize())
      RaiseChanged(path, Format("%d files of %d bytes now, %d files of %d bytes then",
                                {below.Files, below.Size, files, node->GetSize()}));
    return;
  }
  if (S_ISDIR(status.st_mode)) RaiseChanged(path, "it is a folder now");
  if (status.st_size != node->GetSize())
    RaiseChanged(path, Format("%d bytes now, %d bytes then", {static_cast<int64_t>(status.st_size), node->GetSize()}));
  TKivFileTime changed = TKivFileTime::FromUnixTime(status.st_mtim.tv_sec, static_cast<uint32_t>(status.st_mtim.tv_nsec));
  TKivFileTime seen = node->GetLastChangeDate();
  if (seen.Date != 0 && changed.Date != seen.Date) RaiseChanged(path, "it was modified");
}

void TFileSystemRootOperations::ExecuteCommand(const Ref<IHierarchicalObject>& pObject, const TShellCommand& pCommand) {
  if (!pObject || !IsCommandSupported(pCommand, pObject)) {
    TBaseRootOperations::ExecuteCommand(pObject, pCommand);
    return;
  }
  if (!IsRootLive())
    throw EInvalidOperation(pCommand.ToString(false) + ": the scan shows a saved state, not the disk as it is.");
  const std::string path = PathOf(pObject);
  const bool folder = pObject->GetHierarchicalObjectType() == H::htFolder;
  Ref<IHierarchicalRoot> root = pObject->GetRoot() ? pObject->GetRoot() : fRoot;
  switch (pCommand.fCommand) {
  case A::saDelete:
    CheckUnchanged(pObject);
    if (!TShellNamespace::MoveToTrash(path)) throw EOSError::FromErrno(errno, path);
    RefreshParentOf(root, path, folder);
    return;
  case A::saDeleteNoUndo:
    CheckUnchanged(pObject);
    if (folder) {
      try {
        DeleteTree(path);
      } catch (...) {
        // What stayed is read again, so that the totals show what is left.
        Tell(root, E::neFolderUpdate, path);
        throw;
      }
    } else if (unlink(path.c_str()) != 0) {
      throw EOSError::FromErrno(errno, path);
    }
    RefreshParentOf(root, path, folder);
    return;
  case A::saRename: {
    std::string target = path.substr(0, path.find_last_of('/') + 1) + ValidName(pCommand.Destination);
    if (target == path) return;
    CheckUnchanged(pObject);
    // Never replaces an object of the new name.
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0)
      throw EOSError::FromErrno(errno, target);
    Tell(root, folder ? E::neFolderRename : E::neFileRename, path, target);
    return;
  }
  case A::saCopy: {
    std::string target = GetUniqueTargetPath(path, TargetFolder(pCommand.Destination));
    if (folder) {
      std::error_code error;
      std::filesystem::copy(path, target,
                            std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks,
                            error);
      if (error) {
        FolderContentChanged(root, target);
        throw EOSError::FromErrno(error.value(), target);
      }
    } else {
      TFile::Copy(path, target, true, false, true);
    }
    FolderContentChanged(root, target);
    return;
  }
  case A::saCut: {
    std::string target = TargetFolder(pCommand.Destination) + "/" + path.substr(path.find_last_of('/') + 1);
    if (target == path) return;
    CheckUnchanged(pObject);
    if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
      if (errno != EXDEV || folder) throw EOSError::FromErrno(errno, target);
      // To another file system: copied, compared and only then removed.
      struct stat existing {};
      if (lstat(target.c_str(), &existing) == 0) throw EOSError::FromErrno(EEXIST, target);
      TFile::Move(path, target);
    }
    RefreshParentOf(root, path, folder);
    FolderContentChanged(root, target);
    return;
  }
  case A::saCreateNewFolder: {
    std::string target = path + "/" + ValidName(pCommand.Destination);
    if (mkdir(target.c_str(), 0777) != 0) throw EOSError::FromErrno(errno, target);
    FolderContentChanged(root, target);
    return;
  }
  default: TBaseRootOperations::ExecuteCommand(pObject, pCommand);
  }
}

void RegisterFileSystemRootOperations() {
  for (std::string_view prefix : {"file:", "webdav:"})
    TKivGlobalContainer::RegisterType<IRootOperations, TFileSystemRootOperations, Ref<IHierarchicalRoot>>(prefix);
}

} // namespace kiv
