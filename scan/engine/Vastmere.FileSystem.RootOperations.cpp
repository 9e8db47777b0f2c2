#include "scan/engine/Vastmere.FileSystem.RootOperations.h"
#include "lib/io/Kiv.ZipUtils.h"

#include "scan/engine/Vastmere.Custom.Folder.h"

#include "lib/core/Kiv.UI.Dialogs.h"
#include "model/Kiv.Hierarchical.Data.h"
#include "model/Kiv.RaziRovorAzidodovir.Root.h" // PercentDecoded

#include "lib/core/Kiv.ByteStreams.h"
#include "lib/core/Kiv.DateUtils.h"
#include "lib/core/Kiv.Format.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "lib/core/Kiv.StringUtils.h"
#include "shell/namespace/KivShellBrowser.h"
#include "shell/namespace/KivShellChangeNotifier.h"
#include "shell/namespace/KivShellProcess.h"


#include <fcntl.h>
#include <linux/btrfs.h>
#include <sys/ioctl.h>
#include <ftw.h>
#include <pwd.h>
#include <stdio.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <vector>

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

// The entry itself, a link as a link, as the scan read it.
bool StatObject(const std::string& pPath, struct statx& pStatus) {
  constexpr unsigned mask = STATX_TYPE | STATX_MODE | STATX_SIZE | STATX_MTIME | TDiskIdentity::StatxMask;
  return statx(AT_FDCWD, pPath.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, mask, &pStatus) == 0;
}

// The node shows the object as it is now on disk: after an operation of the tree's own that
// changed it in place (a rename moves its change time).
// Objects made from paths keep no identity, so nothing is read for them.
void TakeIdentityAgain(const Ref<IHierarchicalObject>& pObject, const std::string& pPath) {
  if (auto* file = CachedCast<TCustomFileData>(pObject.Get()))
    file->SetDiskIdentity(TDiskIdentity::OfPath(pPath.c_str()));
  else if (auto* folder = CachedCast<TCustomFolderData>(pObject.Get()))
    folder->SetDiskIdentity(TDiskIdentity::OfPath(pPath.c_str()));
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
  if (Ref<IPathChangeObserver> paths{CachedCast<IPathChangeObserver>(pRoot.Get())})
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

// Links are copied as links. The target folder is made first, so that nothing is merged into a
// folder that exists already.
void CopyFolder(const std::string& pPath, const std::string& pTarget) {
  if (mkdir(pTarget.c_str(), 0700) != 0) throw EOSError::FromErrno(errno, pTarget);
  struct stat source {};
  if (stat(pPath.c_str(), &source) == 0) chmod(pTarget.c_str(), source.st_mode & 07777);
  std::error_code error;
  std::filesystem::copy(pPath, pTarget,
                        std::filesystem::copy_options::recursive | std::filesystem::copy_options::copy_symlinks, error);
  if (error) throw EOSError::FromErrno(error.value(), pTarget);
}

// The folder is removed only once its copy holds as many files and bytes; a copy that fell short
// goes again and the folder stays.
void MoveFolderAcross(const std::string& pPath, const std::string& pTarget) {
  auto dropCopy = [&] {
    std::error_code ignored;
    std::filesystem::remove_all(pTarget, ignored);
  };
  try {
    CopyFolder(pPath, pTarget);
  } catch (const EOSError& e) {
    if (e.ErrorCode != 183) dropCopy();
    throw;
  }
  const TBelow source = WalkBelow(pPath), copy = WalkBelow(pTarget);
  if (copy.Files != source.Files || copy.Size != source.Size) {
    dropCopy();
    throw EOSError(Format("The copy of \"%s\" in \"%s\" is incomplete; the folder was left where it was.", {pPath, pTarget}),
                   1117);
  }
  DeleteTree(pPath);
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

// A folder the operation made by copying, complete only now: a refresh of its parent that ran
// meanwhile may have scanned it half-made, and a parent's refresh keeps a folder it knows.
void FolderArrived(const Ref<IHierarchicalRoot>& pRoot, const std::string& pPath) {
  FolderContentChanged(pRoot, pPath);
  auto* root = dynamic_cast<IVastmereRoot*>(pRoot.Get());
  if (!root) return;
  Ref<IHierarchicalElement> element = Query<IHierarchicalElement>(pRoot->FindElementByPath(pPath, false, {H::htFolder}, nullptr));
  if (element && element->GetRoot().Get() == pRoot.Get()) root->RefreshElement(element, true);
}

// Everything below a folder has a new owner and change time: the folder is scanned again, so that
// the totals by owner and the nodes follow; a file's folder reads it again.
void OwnersChanged(const Ref<IHierarchicalRoot>& pRoot, const Ref<IHierarchicalObject>& pObject, const std::string& pPath,
                   bool pFolder) {
  auto* root = dynamic_cast<IVastmereRoot*>(pRoot.Get());
  Ref<IHierarchicalElement> element = Query<IHierarchicalElement>(pObject);
  if (pFolder && root && element && element->GetRoot().Get() == pRoot.Get()) root->RefreshElement(element, true);
  else FolderContentChanged(pRoot, pPath);
}

bool IsVerb(const TShellCommand& pCommand, const char* pVerb) {
  return pCommand.fCommand == A::saUnknown && SameText(pCommand.fVerb, pVerb);
}

std::string ParentOf(const std::string& pPath) {
  size_t slash = pPath.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : pPath.substr(0, slash);
}

std::string NameOf(const std::string& pPath) { return pPath.substr(pPath.find_last_of('/') + 1); }

// ---- The shell browser's commands on a scan's objects

struct TBeforeCommandHandlers {
  std::mutex Lock;
  std::vector<std::pair<uint32_t, TBeforeCommandFunc>> List;
  uint32_t Next = 1;
};

TBeforeCommandHandlers& BeforeCommandHandlers() {
  static TBeforeCommandHandlers handlers;
  return handlers;
}

// Whether the browser's before-command chain let the command run; false until it was asked.
using TAllowed = std::shared_ptr<bool>;

// Before the browser runs a command, each of pChecked must still be what the scan saw (what is
// not ends the command with its reason), then the handlers added may stop it.
TAllowed HookBeforeCommand(TCorvanel& pBrowser, THierarchicalObjects pChecked) {
  auto allowed = std::make_shared<bool>(false);
  pBrowser.OnBeforeCommand = [checked = std::move(pChecked), allowed](TCorvanel&, TBeforeCommandEventArgs& pArgs) {
    for (const Ref<IHierarchicalObject>& object : checked) TFileSystemRootOperations::CheckUnchanged(object);
    std::vector<TBeforeCommandFunc> handlers;
    {
      TBeforeCommandHandlers& all = BeforeCommandHandlers();
      std::lock_guard lock(all.Lock);
      for (const auto& entry : all.List) handlers.push_back(entry.second);
    }
    for (const TBeforeCommandFunc& handler : handlers) {
      if (pArgs.fCancel) break;
      handler(pArgs);
    }
    *allowed = !pArgs.fCancel;
  };
  return allowed;
}

void RaiseIfRefused(const TAllowed& pAllowed, const TShellCommand& pCommand, const std::string& pPath) {
  if (*pAllowed) return;
  throw EOSError(Format("%s was refused before it ran; \"%s\" was left as it is.", {pCommand.ToString(false), pPath}),
                 1223);
}

// A browser whose selection is the objects' items.
void SelectItems(TCorvanel& pBrowser, const std::vector<std::string>& pPaths) {
  for (const std::string& path : pPaths) pBrowser.MultiObjects().Items.push_back(TKivItemIdList::Parse(path));
}

// ---- Ownership

thread_local std::string* gOwnerError = nullptr;

int TakeOwnershipOf(const char* pPath, const struct stat*, int, struct FTW*) {
  if (lchown(pPath, geteuid(), getegid()) == 0) return 0;
  *gOwnerError = EOSError::FromErrno(errno, pPath).Message();
  return 1;
}

// The user id of an account name (or of a number); EOSError 1332 for an unknown account.
uid_t AccountId(const std::string& pName) {
  if (!pName.empty()) {
    std::vector<char> buffer(16384);
    struct passwd entry {};
    struct passwd* found = nullptr;
    if (getpwnam_r(pName.c_str(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) return found->pw_uid;
    if (std::all_of(pName.begin(), pName.end(), [](unsigned char c) { return std::isdigit(c); }) && pName.size() < 10)
      return static_cast<uid_t>(std::stoul(pName));
  }
  throw EOSError(Format("The account \"%s\" is unknown.", {pName}), 1332);
}

bool OnReadOnlyVolume(const std::string& pPath) {
  struct statvfs volume {};
  return statvfs(pPath.c_str(), &volume) == 0 && (volume.f_flag & ST_RDONLY) != 0;
}

void TakeOwnership(const std::string& pPath) {
  std::string error;
  gOwnerError = &error;
  int walked = nftw(pPath.c_str(), TakeOwnershipOf, 16, FTW_PHYS);
  gOwnerError = nullptr;
  if (walked != 0) throw EOSError(error.empty() ? pPath : error, 5);
}

} // namespace

namespace {

constexpr uint32_t kCompressedAttribute = 0x800;

void SetCompressedBit(IFolderData& pNode, bool pDecompress) {
  const TAttributes attributes = pNode.GetAttributes();
  const uint32_t value = attributes.IsUnset() ? 0 : attributes.Value;
  pNode.SetAttributes(TAttributes(pDecompress ? value & ~kCompressedAttribute : value | kCompressedAttribute));
}

} // namespace

void TFileSystemRootOperations::UpdateChildCompressionState(const Ref<IHierarchicalElement>& pFolder, bool pDecompress) {
  auto* folder = dynamic_cast<IFolderData*>(pFolder.Get());
  if (!folder) return;
  // The "[Files]" node and its files are children like the folders.
  for (const Ref<IFolderData>& child : folder->SubItemsSnapshot()) {
    SetCompressedBit(*child, pDecompress);
    UpdateChildCompressionState(Ref<IHierarchicalElement>(child), pDecompress);
  }
}

void TFileSystemRootOperations::CompressionChanged(const Ref<IHierarchicalElement>& pElement, bool pDecompress,
                                                   bool pRecursive) {
  auto* node = dynamic_cast<IFolderData*>(pElement.Get());
  if (!node) return;
  SetCompressedBit(*node, pDecompress);
  if (pRecursive) UpdateChildCompressionState(pElement, pDecompress);
  const TCompressionStates state{pDecompress ? TCompressionState::compr_no : TCompressionState::compr_yes};
  for (Ref<IFolderData> parent = node->GetParentFolder(); parent; parent = parent->GetParentFolder())
    if (auto* folder = dynamic_cast<TCustomFolderData*>(parent.Get())) folder->AddCompression(state);
}

bool TFileSystemRootOperations::VolumeHasCompression(const std::string& pPath) {
  constexpr decltype(statfs::f_type) btrfs = 0x9123683E;
  struct statfs volume {};
  if (statfs(pPath.c_str(), &volume) != 0 || OnReadOnlyVolume(pPath)) return false;
  if (volume.f_type == btrfs) return true;
  // ntfs-3g offers the NTFS attributes, the compressed one among them, as this attribute.
  return getxattr(pPath.c_str(), "system.ntfs_attrib", nullptr, 0) >= 0;
}

std::string TFileSystemRootOperations::CompressionNote(const std::vector<std::string>& pPaths) {
  constexpr decltype(statfs::f_type) btrfs = 0x9123683E;
  for (const std::string& path : pPaths) {
    struct statfs volume {};
    // The data already there is rewritten only by a defragmentation, which on a volume with
    // snapshots or shared extents may take much more room: that stays the user's decision.
    if (statfs(path.c_str(), &volume) == 0 && volume.f_type == btrfs)
      return "Compression is on. btrfs compresses only what is written from now on; the data the files hold already "
             "stays as it is until it is rewritten (for example by \"btrfs filesystem defragment -c\").";
  }
  return {};
}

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

namespace {

// A read-only btrfs subvolume: the flag sits on the subvolume's top folder, the topmost one of
// the path's device.
bool InReadOnlySubvolume(const std::string& pPath) {
  struct statfs volume {};
  constexpr decltype(statfs::f_type) btrfs = 0x9123683E;
  if (statfs(pPath.c_str(), &volume) != 0 || volume.f_type != btrfs) return false;
  std::filesystem::path top(pPath);
  struct stat status {};
  if (stat(top.c_str(), &status) != 0) return false;
  while (top.has_parent_path() && top.parent_path() != top) {
    struct stat above {};
    if (stat(top.parent_path().c_str(), &above) != 0 || above.st_dev != status.st_dev) break;
    top = top.parent_path();
  }
  int fd = open(top.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  uint64_t flags = 0;
  const bool readOnly = ioctl(fd, BTRFS_IOC_SUBVOL_GETFLAGS, &flags) == 0 && (flags & BTRFS_SUBVOL_RDONLY) != 0;
  close(fd);
  return readOnly;
}

} // namespace

bool TFileSystemRootOperations::InReadOnlySnapshot() {
  int8_t known = fReadOnlySnapshot.load();
  if (known >= 0) return known != 0;
  const std::string path = fRoot ? fRoot->GetPath() : std::string();
  const bool readOnly = !path.empty() && (TPath::IsShadowCopy(path) || OnReadOnlyVolume(path) || InReadOnlySubvolume(path));
  fReadOnlySnapshot = readOnly ? 1 : 0;
  return readOnly;
}

bool TFileSystemRootOperations::IsCommandSupported(const TShellCommand& pCommand, const Ref<IHierarchicalObject>& pObject) {
  if (pObject && pObject->GetHierarchicalObjectType() == H::htFileCollection) return false;
  // A snapshot is a read-only copy: what is in it is read, opened and copied out, never changed.
  const bool changes = pCommand.fCommand == A::saDelete || pCommand.fCommand == A::saDeleteNoUndo ||
                       pCommand.fCommand == A::saRename || pCommand.fCommand == A::saCut ||
                       pCommand.fCommand == A::saCreateNewFolder ||
                       (pCommand.fCommand == A::saUnknown && !IsVerb(pCommand, ArchiveVerb));
  if (changes && InReadOnlySnapshot()) return false;
  switch (pCommand.fCommand) {
  case A::saDelete:
  case A::saDeleteNoUndo:
  case A::saRename: return true;
  // Into a folder given as the destination; without one, onto the clipboard.
  case A::saCopy:
  case A::saCut: return true;
  case A::saCreateNewFolder: return !pObject || pObject->GetHierarchicalObjectType() == H::htFolder;
  case A::saDefault:
  case A::saOpen:
  case A::saExplore:
  case A::saOpenCommandPrompt: return true;
  case A::saUnknown: {
    if (IsVerb(pCommand, SetOwnerVerb)) return !pObject || !OnReadOnlyVolume(PathOf(pObject));
    const bool compress = IsVerb(pCommand, CompressVerb);
    if (compress || IsVerb(pCommand, DecompressVerb)) {
      const std::string path = pObject ? PathOf(pObject) : fRoot ? fRoot->GetPath() : std::string();
      if (path.empty() || !VolumeHasCompression(path)) return false;
      if (!pObject) return true;
      try {
        // Only what would change: compress what is not compressed, decompress what is.
        return (TFile::GetCompressionKind(path) == 5) != compress;
      } catch (const EOSError&) {
        return false;
      }
    }
    return IsVerb(pCommand, ArchiveVerb) || IsVerb(pCommand, TakeOwnershipVerb);
  }
  default: return false;
  }
}

TDiskIdentity TFileSystemRootOperations::DiskIdentityOf(const Ref<IHierarchicalObject>& pObject) {
  if (auto* file = CachedCast<TCustomFileData>(pObject.Get())) return file->GetDiskIdentity();
  if (auto* folder = CachedCast<TCustomFolderData>(pObject.Get())) return folder->GetDiskIdentity();
  return {};
}

void TFileSystemRootOperations::CheckUnchanged(const Ref<IHierarchicalObject>& pObject) {
  std::string path = PathOf(pObject);
  struct statx status {};
  if (!StatObject(path, status)) throw EOSError::FromErrno(errno, path);
  auto* node = CachedCast<IHierarchicalBase>(pObject.Get());
  if (!node) return;
  // What the tree knows of the object is checked: nodes of saved scans know no identity.
  const TDiskIdentity seen = DiskIdentityOf(pObject), now = TDiskIdentity::FromStatx(status);
  const bool identified = seen.Known() && now.Known();
  if (pObject->GetHierarchicalObjectType() == H::htFolder) {
    if (!S_ISDIR(status.stx_mode)) RaiseChanged(path, "it is no longer a folder");
    if (identified && !seen.SameObject(now)) RaiseChanged(path, "another folder has taken its place");
    // A folder's change time moves with every entry made, removed or renamed in it, the tree's
    // own operations too; what is below it is checked by its totals.
    auto* element = dynamic_cast<IHierarchicalElement*>(pObject.Get());
    if (!element) return;
    int64_t files = element->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Files));
    if (files == TPlainValue::None || node->GetSize() == TPlainValue::None) return;
    TBelow below = WalkBelow(path);
    if (below.Files != files || below.Size != node->GetSize())
      RaiseChanged(path, Format("%d files of %d bytes now, %d files of %d bytes then",
                                {below.Files, below.Size, files, node->GetSize()}));
    return;
  }
  if (S_ISDIR(status.stx_mode)) RaiseChanged(path, "it is a folder now");
  if (identified && !seen.SameObject(now)) RaiseChanged(path, "another file has taken its place");
  if (node->GetSize() != TPlainValue::None && static_cast<int64_t>(status.stx_size) != node->GetSize())
    RaiseChanged(path, Format("%d bytes now, %d bytes then", {static_cast<int64_t>(status.stx_size), node->GetSize()}));
  TKivFileTime changed = TKivFileTime::FromUnixTime(status.stx_mtime.tv_sec, status.stx_mtime.tv_nsec);
  TKivFileTime modified = node->GetLastChangeDate();
  if (modified.Date != 0 && changed.Date != modified.Date) RaiseChanged(path, "it was modified");
  // A write with the old modification date put back, a new owner or new rights.
  if (identified && !seen.SameChangeTime(now)) RaiseChanged(path, "its content or attributes were changed");
}

void TFileSystemRootOperations::ExecuteCommandOnObjects(const THierarchicalObjects& pObjects,
                                                        const TShellCommand& pCommand) {
  if (pCommand.fCommand == A::saCopyPath) {
    // The browser's "copypath" entry: the paths of its selected items, one a line.
    std::vector<std::string> paths;
    for (const Ref<IHierarchicalObject>& object : pObjects) {
      if (!object) continue;
      if (object->GetHierarchicalObjectType() == H::htFileCollection)
        return TBaseRootOperations::ExecuteCommandOnObjects(pObjects, pCommand);
      paths.push_back(PathOfObject(object));
    }
    if (paths.empty()) return;
    TCorvanel browser;
    SelectItems(browser, paths);
    TAllowed allowed = HookBeforeCommand(browser, {});
    const bool copied = browser.InvokeContextMenuCommand(TShellCommand(A::saCopyPath));
    RaiseIfRefused(allowed, pCommand, paths.front());
    if (!copied) throw EOSError("The clipboard could not be written.", 1418);
    return;
  }
  const bool toClipboard = (pCommand.fCommand == A::saCopy || pCommand.fCommand == A::saCut) && pCommand.Destination.empty();
  if (!toClipboard) return TBaseRootOperations::ExecuteCommandOnObjects(pObjects, pCommand);
  THierarchicalObjects objects = pObjects;
  THierarchicalObjectsHelper::ExpandFileCollections(objects);
  std::vector<std::string> paths;
  for (const Ref<IHierarchicalObject>& object : objects)
    if (object) paths.push_back(PathOfObject(object));
  if (paths.empty()) return;
  // The browser's copy or cut of its selected items puts them on the clipboard as files.
  TCorvanel browser;
  SelectItems(browser, paths);
  TAllowed allowed = HookBeforeCommand(browser, {});
  try {
    browser.InvokeCommand(TShellCommand(pCommand.fCommand));
    RaiseIfRefused(allowed, pCommand, paths.front());
    return;
  } catch (const ECorvanelError&) {
    if (!*allowed) throw;
  }
  // Where nobody takes files, the paths go as text.
  TBaseRootOperations::ExecuteCommandOnObjects(objects, pCommand);
}

void TFileSystemRootOperations::ExecuteCommand(const Ref<IHierarchicalObject>& pObject, const TShellCommand& pCommand) {
  if (((pCommand.fCommand == A::saCopy || pCommand.fCommand == A::saCut) && pCommand.Destination.empty()) ||
      pCommand.fCommand == A::saCopyPath)
    return ExecuteCommandOnObjects({pObject}, pCommand);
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
  case A::saDeleteNoUndo: {
    // The item of the object, in the browser's selection, goes to the Trash or for good.
    const bool noUndo = pCommand.fCommand == A::saDeleteNoUndo;
    TCorvanel browser;
    SelectItems(browser, {path});
    TAllowed allowed = HookBeforeCommand(browser, {pObject});
    try {
      browser.InvokeCommand(TShellCommand(noUndo ? A::saDeleteNoUndo : A::saDelete));
    } catch (...) {
      // What stayed of a folder is read again, so that the totals show what is left.
      if (*allowed && noUndo && folder) Tell(root, E::neFolderUpdate, path);
      throw;
    }
    RaiseIfRefused(allowed, pCommand, path);
    RefreshParentOf(root, path, folder);
    return;
  }
  case A::saRename: {
    const std::string& name = ValidName(pCommand.Destination);
    std::string target = path.substr(0, path.find_last_of('/') + 1) + name;
    if (target == path) return;
    // The browser's rename verb, which renames its current object in place; never over an
    // object of the new name. The entry was just checked, and the rename itself says when it is
    // gone: its list is made from the path without reading it again.
    TCorvanel browser(TKivItemIdList::CreateSimpleIdList(path));
    TAllowed allowed = HookBeforeCommand(browser, {pObject});
    HRESULT result = E_FAIL;
    std::string shown = name;
    browser.OnRename = [&result, &shown](TCorvanel& pBrowser) { result = pBrowser.RenameObject(shown); };
    browser.InvokeContextMenuCommand(TShellCommand(A::saRename));
    RaiseIfRefused(allowed, pCommand, path);
    if (Failed(result)) throw EOSError::CreateWithPath(static_cast<uint32_t>(result) & 0xFFFF, target);
    TakeIdentityAgain(pObject, target);
    Tell(root, folder ? E::neFolderRename : E::neFileRename, path, target);
    return;
  }
  case A::saCopy: {
    const std::string into = TargetFolder(pCommand.Destination);
    TransferInto({pObject}, into, false, [&] {
      std::string target = GetUniqueTargetPath(path, into);
      if (folder) {
        try {
          CopyFolder(path, target);
        } catch (...) {
          FolderArrived(root, target);
          throw;
        }
        FolderArrived(root, target);
      } else {
        TFile::Copy(path, target, true, false, true);
        FolderContentChanged(root, target);
      }
    });
    return;
  }
  case A::saCut: {
    const std::string into = TargetFolder(pCommand.Destination);
    if (ParentOf(path) == into) return;
    TransferInto({pObject}, into, true, [&] {
      // A name taken there gives a free one, as a copy gets: nothing is moved over another object.
      std::string target = GetUniqueTargetPath(path, into);
      bool crossed = false;
      if (renameat2(AT_FDCWD, path.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) != 0) {
        if (errno != EXDEV) throw EOSError::FromErrno(errno, target);
        // To another file system: copied, compared and only then removed.
        struct stat existing {};
        if (lstat(target.c_str(), &existing) == 0) throw EOSError::FromErrno(EEXIST, target);
        if (folder) {
          try {
            MoveFolderAcross(path, target);
          } catch (...) {
            // The half-made copy is gone again; a refresh meanwhile may have shown it.
            FolderContentChanged(root, target);
            throw;
          }
        } else {
          TFile::Move(path, target);
        }
        crossed = folder;
      }
      RefreshParentOf(root, path, folder);
      if (crossed) FolderArrived(root, target);
      else FolderContentChanged(root, target);
    });
    return;
  }
  case A::saCreateNewFolder: {
    // Made by the folder's item; a name taken gets " (1)", " (2)" and so on.
    const std::string& name = ValidName(pCommand.Destination);
    TCorvanel browser;
    browser.SetFolderIdList(TKivItemIdList::Parse(path));
    TAllowed allowed = HookBeforeCommand(browser, {});
    browser.InvokeCommand(TShellCommand::Create(A::saCreateNewFolder, name));
    RaiseIfRefused(allowed, pCommand, path);
    FolderContentChanged(root, browser.FullPath().empty() ? path + "/" + name : browser.FullPath());
    return;
  }
  case A::saDefault:
  case A::saOpen:
  case A::saExplore:
  case A::saOpenCommandPrompt: {
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) throw EOSError::FromErrno(errno, path);
    // The shell browser's command on the object's item, its before-command handlers asked first;
    // the object's folder is the program's working folder, never part of a command line.
    const std::string folderOf = folder ? path : ParentOf(path);
    // A folder shown in the file manager is opened there, as it always was here.
    const bool opens = pCommand.fCommand == A::saDefault || (pCommand.fCommand == A::saExplore && folder);
    const A action = opens ? A::saOpen : pCommand.fCommand;
    TCorvanel browser(TKivItemIdList::Parse(path));
    TAllowed allowed = HookBeforeCommand(browser, {});
    browser.InvokeCommand(TShellCommand::Create(action, folderOf));
    RaiseIfRefused(allowed, pCommand, path);
    return;
  }
  case A::saUnknown:
    if (IsVerb(pCommand, CompressVerb) || IsVerb(pCommand, DecompressVerb)) {
      const bool decompress = IsVerb(pCommand, DecompressVerb);
      const bool recursive = folder && !SameText(pCommand.Destination, SingleObjectCompression);
      CheckUnchanged(pObject);
      try {
        if (folder) {
          SetFolderCompression(path, decompress, recursive);
        } else {
          uint32_t attributes = TFile::GetAttributes(path);
          TFile::SetCompressionOfFile(path, decompress, attributes);
        }
      } catch (...) {
        // What changed before the failure is not known: the tree reads its node again.
        if (Query<IHierarchicalElement>(pObject)) OwnersChanged(root, pObject, path, folder);
        throw;
      }
      // A node of the tree takes the new state in place, and so does everything below it. An
      // object made for a path is one item of an operation over a whole folder, which sets its
      // folder's nodes once at its end.
      if (Ref<IHierarchicalElement> element = Query<IHierarchicalElement>(pObject))
        if (element->GetRoot().Get() == root.Get()) CompressionChanged(element, decompress, recursive);
      return;
    }
    if (IsVerb(pCommand, ArchiveVerb)) {
      CheckUnchanged(pObject);
      std::string archive = pCommand.Destination.empty() ? GetUniquePath(path + ".zip", *this) : pCommand.Destination;
      ZipTree(path, archive);
      FolderContentChanged(root, archive);
      return;
    }
    if (IsVerb(pCommand, SetOwnerVerb)) {
      // The name only ever reaches the account database, never a command line.
      const uid_t owner = AccountId(pCommand.Destination);
      CheckUnchanged(pObject);
      if (lchown(path.c_str(), owner, static_cast<gid_t>(-1)) != 0) throw EOSError::FromErrno(errno, path);
      OwnersChanged(root, pObject, path, folder);
      return;
    }
    if (IsVerb(pCommand, TakeOwnershipVerb)) {
      if (geteuid() != 0)
        throw EOSError(Format("Taking ownership of \"%s\" needs root rights. Start Vastmere as root and "
                              "try again.",
                              {path}),
                       5);
      CheckUnchanged(pObject);
      try {
        TakeOwnership(path);
      } catch (...) {
        OwnersChanged(root, pObject, path, folder);
        throw;
      }
      OwnersChanged(root, pObject, path, folder);
      return;
    }
    TBaseRootOperations::ExecuteCommand(pObject, pCommand);
    return;
  default: TBaseRootOperations::ExecuteCommand(pObject, pCommand);
  }
}

std::vector<std::string> TFileSystemRootOperations::GetDataObject(const THierarchicalObjects& pObjects) {
  THierarchicalObjects objects = pObjects;
  THierarchicalObjectsHelper::ExpandFileCollections(objects);
  std::vector<std::string> urls;
  for (const Ref<IHierarchicalObject>& object : objects)
    if (object) urls.push_back(FileUrlOf(PathOfObject(object)));
  return urls;
}

Ref<IDropTarget> TFileSystemRootOperations::GetDropTarget(const Ref<IHierarchicalObject>& pObject) {
  if (!pObject || !IsRootLive()) return nullptr;
  std::string folder;
  switch (pObject->GetHierarchicalObjectType()) {
  case H::htFolder: folder = PathOf(pObject); break;
  case H::htFileCollection: {
    Ref<IHierarchicalElement> element = Query<IHierarchicalElement>(pObject);
    Ref<IHierarchicalElement> parent = element ? element->GetParent() : nullptr;
    if (!parent) return nullptr;
    folder = PathOf(Ref<IHierarchicalObject>(parent));
    break;
  }
  default: return nullptr;
  }
  if (folder.empty() || folder.front() != '/') return nullptr;
  return Ref<IDropTarget>(Make<TFileSystemDropTarget>(Ref<TFileSystemRootOperations>(this), folder));
}

// ---- Drops

namespace {

// A dropped object that no scan shows: the checks before a move find it as it is on disk now.
class TDroppedObject : public THierarchicalBaseDummy {
public:
  TDroppedObject(const std::string& pPath, const struct stat& pStatus) : THierarchicalBaseDummy(pPath, nullptr, nullptr) {
    TAttributes attributes;
    if (S_ISDIR(pStatus.st_mode)) attributes.Include(TAttributes::Directory);
    StoreAttributes(attributes);
    SetSize(S_ISDIR(pStatus.st_mode) ? 0 : static_cast<int64_t>(pStatus.st_size));
  }
};

// "file:///path" or "file://localhost/path", percent-encoded or not; false for anything else.
bool LocalPathOfUrl(const std::string& pUrl, std::string& pPath) {
  std::string_view url = pUrl;
  while (!url.empty() && (url.back() == '\r' || url.back() == '\n' || url.back() == ' ')) url.remove_suffix(1);
  if (url.size() < 8 || !SameText(std::string(url.substr(0, 7)), "file://")) return false;
  url.remove_prefix(7);
  if (url.size() >= 9 && SameText(std::string(url.substr(0, 9)), "localhost")) url.remove_prefix(9);
  if (url.empty() || url.front() != '/' || url.find_first_of("?#") != std::string_view::npos) return false;
  std::string path = PercentDecoded(url);
  if (path.find('\0') != std::string::npos) return false;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  pPath = std::move(path);
  return true;
}

bool IsAtOrBelow(const std::string& pPath, const std::string& pFolder) {
  return pPath == pFolder || pFolder == "/" || pPath.starts_with(pFolder + "/");
}

} // namespace

TFileSystemDropTarget::TFileSystemDropTarget(Ref<TFileSystemRootOperations> pOperations, std::string pFolder)
    : fOperations(std::move(pOperations)), fFolder(std::move(pFolder)) {}

bool TFileSystemDropTarget::LocalPathsOf(const Ref<IDataObject>& pData, std::vector<std::string>& pPaths) {
  pPaths.clear();
  auto* list = dynamic_cast<TUrlListDataObject*>(pData.Get());
  if (!list) return false;
  for (const std::string& url : list->Urls()) {
    std::string path;
    if (!LocalPathOfUrl(url, path)) {
      pPaths.clear();
      return false;
    }
    pPaths.push_back(std::move(path));
  }
  return !pPaths.empty();
}

TFileSystemDropTarget::TFacts TFileSystemDropTarget::FactsOf(const std::vector<std::string>& pSources,
                                                              const std::string& pFolder) {
  TFacts facts;
  struct stat folder {};
  if (pSources.empty() || stat(pFolder.c_str(), &folder) != 0 || !S_ISDIR(folder.st_mode)) return facts;
  facts.SameFileSystem = facts.AllThereAlready = true;
  for (const std::string& source : pSources) {
    // Nothing goes into itself or below itself.
    if (IsAtOrBelow(pFolder, source)) return TFacts{};
    struct stat status {};
    if (lstat(source.c_str(), &status) == 0 && status.st_dev != folder.st_dev) facts.SameFileSystem = false;
    if (ParentOf(source) != pFolder) facts.AllThereAlready = false;
  }
  facts.Possible = true;
  return facts;
}

int32_t TFileSystemDropTarget::EffectOf(const TFacts& pFacts, int32_t pKeyState, int32_t pAllowed) {
  const int32_t allowed = pAllowed & (DropEffectCopy | DropEffectMove | DropEffectLink);
  if (!pFacts.Possible || !allowed) return 0;
  const bool control = pKeyState & KeyStateControl, shift = pKeyState & KeyStateShift;
  int32_t effect = DropEffectMove;
  if (control && shift) {
    effect = DropEffectLink;
  } else if (control) {
    effect = DropEffectCopy;
  } else if (!shift) {
    effect = pFacts.SameFileSystem ? DropEffectMove : DropEffectCopy;
    // Without a key, what the drag allows.
    if (!(allowed & effect))
      effect = (allowed & DropEffectCopy) ? DropEffectCopy : (allowed & DropEffectMove) ? DropEffectMove : DropEffectLink;
  }
  if (!(allowed & effect)) return 0;
  if (effect == DropEffectMove && pFacts.AllThereAlready) return 0;
  return effect;
}

int32_t TFileSystemDropTarget::EffectFor(const std::vector<std::string>& pSources, const std::string& pFolder,
                                         int32_t pKeyState, int32_t pAllowed) {
  return EffectOf(FactsOf(pSources, pFolder), pKeyState, pAllowed);
}

bool TFileSystemDropTarget::DragEnter(const Ref<IDataObject>& pData, int32_t pKeyState, TDragPoint pPoint, int32_t& pEffect) {
  // The drag's objects are looked at once; moving over the folder only weighs the keys.
  fFacts = LocalPathsOf(pData, fSources) ? FactsOf(fSources, fFolder) : TFacts{};
  return DragOver(pKeyState, pPoint, pEffect);
}

bool TFileSystemDropTarget::DragOver(int32_t pKeyState, TDragPoint, int32_t& pEffect) {
  pEffect = EffectOf(fFacts, pKeyState, pEffect);
  return pEffect != 0;
}

void TFileSystemDropTarget::DropOne(const std::string& pSource, int32_t pEffect) {
  struct stat status {};
  if (lstat(pSource.c_str(), &status) != 0) throw EOSError::FromErrno(errno, pSource);
  if (pEffect == DropEffectLink) {
    std::string link = fOperations->GetUniqueTargetPath(pSource, fFolder);
    if (symlink(pSource.c_str(), link.c_str()) != 0) throw EOSError::FromErrno(errno, link);
    FolderContentChanged(fOperations->GetRoot(), link);
    return;
  }
  // What the scan shows goes in as its node, so that a move checks it against what the scan saw
  // and the tree follows both ends; what comes from elsewhere, as it is on disk now. (Other roots
  // follow their own sources, or the drag refreshes them.)
  const Ref<IHierarchicalRoot>& root = fOperations->GetRoot();
  std::string rootPath = root ? root->GetPath() : std::string();
  while (rootPath.size() > 1 && rootPath.back() == '/') rootPath.pop_back();
  Ref<IHierarchicalObject> object;
  if (!rootPath.empty() && IsAtOrBelow(pSource, rootPath))
    object = root->FindElementByPath(pSource, false, {H::htFolder, H::htFile}, nullptr);
  if (object && IsBeingRemovedOrDisposed(object)) throw EOSError::FromErrno(ENOENT, pSource);
  if (!object) object = Ref<IHierarchicalObject>(Make<TDroppedObject>(pSource, status));
  fOperations->ExecuteCommand(object, TShellCommand::Create(pEffect == DropEffectCopy ? A::saCopy : A::saCut, fFolder));
}

bool TFileSystemDropTarget::Drop(const Ref<IDataObject>& pData, int32_t pKeyState, TDragPoint, int32_t& pEffect) {
  fFailures.clear();
  std::vector<std::string> sources;
  const int32_t effect = LocalPathsOf(pData, sources) ? EffectFor(sources, fFolder, pKeyState, pEffect) : 0;
  pEffect = effect;
  fSources.clear();
  if (!effect) return false;
  for (const std::string& source : sources) {
    if (effect == DropEffectMove && ParentOf(source) == fFolder) continue;
    try {
      DropOne(source, effect);
    } catch (const Exception& e) {
      fFailures.push_back({source, e.Message()});
    } catch (const std::exception& e) {
      fFailures.push_back({source, e.what()});
    }
  }
  if (fFailures.empty()) return true;
  TDialog::ShowError(EObjectOperationErrors(fFailures).Message(), TKivDialogType::dtError, {TKivDialogButton::dbOk},
                     TKivDialogResult::drOk);
  pEffect = 0;
  return false;
}

uint32_t TFileSystemRootOperations::AddBeforeCommandHandler(TBeforeCommandFunc pHandler) {
  TBeforeCommandHandlers& all = BeforeCommandHandlers();
  std::lock_guard lock(all.Lock);
  const uint32_t handle = all.Next++;
  all.List.emplace_back(handle, std::move(pHandler));
  return handle;
}

void TFileSystemRootOperations::TransferInto(const THierarchicalObjects& pObjects, const std::string& pFolder, bool pMove,
                                             const std::function<void()>& pTransfer) {
  THierarchicalObjects objects = pObjects;
  THierarchicalObjectsHelper::ExpandFileCollections(objects);
  std::erase(objects, nullptr);
  if (objects.empty()) return;
  std::vector<std::string> paths;
  for (const Ref<IHierarchicalObject>& object : objects) paths.push_back(PathOf(object));
  TCorvanel browser;
  SelectItems(browser, paths);
  TAllowed allowed = HookBeforeCommand(browser, objects);
  bool ran = false;
  browser.OnFileOperation = [&](TCorvanel&, const TShellCommand&, const Ref<IItemIdListCollection>&) {
    ran = true;
    pTransfer();
  };
  const TShellCommand command = TShellCommand::Create(pMove ? A::saCut : A::saCopy, pFolder);
  browser.InvokeCommand(command);
  RaiseIfRefused(allowed, command, paths.front());
  if (!ran) throw EOSError(Format("%s did not run; \"%s\" was left as it is.", {command.ToString(false), paths.front()}), 1223);
}

void TFileSystemRootOperations::RemoveBeforeCommandHandler(uint32_t pHandle) {
  TBeforeCommandHandlers& all = BeforeCommandHandlers();
  std::lock_guard lock(all.Lock);
  std::erase_if(all.List, [pHandle](const auto& pEntry) { return pEntry.first == pHandle; });
}

void RegisterFileSystemRootOperations() {
  for (std::string_view prefix : {"file:", "webdav:"})
    TKivGlobalContainer::RegisterType<IRootOperations, TFileSystemRootOperations, Ref<IHierarchicalRoot>>(prefix);
}

} // namespace kiv
