#include "sources/remote/Kiv.RemoteStorage.FileSystem.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/io/Kiv.IO.MountTable.h"
#include "lib/io/Kiv.Network.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>

namespace kiv {

namespace {

using V = TViewType;

constexpr uint32_t cErrorNotSupported = 50;
constexpr uint32_t cErrorAccessDenied = 5;
constexpr uint32_t cErrorBadPathName = 161;

// A lone "/" stays. The stripping matters for links: lstat on "/a/link/" follows the link to its
// folder, while "/a/link" describes the link itself, and Delete decides by that answer what it
// removes.
std::string WithoutTrailingDelimiter(std::string pPath) {
  while (pPath.size() > 1 && pPath.back() == '/') pPath.pop_back();
  return pPath;
}

std::string ColumnText(const Ref<IMetaDataFormatter>& pObject, V pViewType) {
  return pObject->GetFormattedString(TMetaDataHelper::FromViewType(pViewType));
}

// Objects that are no IHierarchicalBase still give their path through the full path column.
std::string ItemPath(const Ref<IMetaDataFormatter>& pObject) {
  auto item = Query<IHierarchicalBase>(pObject);
  return WithoutTrailingDelimiter(item ? item->GetFullPath() : ColumnText(pObject, V::vt_FullPath));
}

std::string AsSmbUrlWhenShare(const std::string& pPath) {
  if (pPath.size() < 3 || pPath[0] != '\\' || pPath[1] != '\\') return pPath;
  std::string rest = pPath.substr(2);
  for (char& c : rest)
    if (c == '\\') c = '/';
  return "smb://" + rest;
}

// The share of an SMB URL as "smb://server[:port]/share"; empty when the URL names none.
std::string ShareOf(const TURL& pURL) {
  if (!SameText(pURL.Protocol, "smb") || pURL.Host.empty()) return {};
  std::string path = pURL.Path;
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  std::string share = path.substr(0, path.find('/'));
  if (share.empty()) return {};
  const std::string port = pURL.Port != 0 && pURL.Port != 445 ? ":" + std::to_string(pURL.Port) : "";
  return "smb://" + pURL.Host + port + "/" + share;
}

// An SMB URL below a share (the share's own folder included).
bool InShare(const std::string& pUrl) {
  return pUrl.size() > 6 && SameText(pUrl.substr(0, 6), "smb://") && !ShareOf(TURL::Create(pUrl)).empty();
}

// Tells a mount point by its device number differing from that of the folder above; an equal inode
// on the same device means a root that is its own parent. Expects a path without trailing
// delimiter: for "/a/b/" the folder above would be "/a/b" itself, and any folder would count as a
// top. When either lookup fails the answer is false, and the operation that follows reports the
// error.
bool IsFileSystemTop(const std::string& pPath) {
  if (pPath == "/") return true;
  struct stat item {
  }, parent{};
  const std::string above = pPath.substr(0, pPath.find_last_of('/'));
  if (lstat(pPath.c_str(), &item) != 0 || stat(above.empty() ? "/" : above.c_str(), &parent) != 0) return false;
  return S_ISDIR(item.st_mode) && (item.st_dev != parent.st_dev || item.st_ino == parent.st_ino);
}

// An object without a root counts as having owner information, so its columns are still asked for.
bool NoOwnerInformation(const Ref<IMetaDataFormatter>& pObject) {
  auto object = Query<IHierarchicalObject>(pObject);
  Ref<IHierarchicalRoot> root = object ? object->GetRoot() : nullptr;
  return root && root->GetState().Contains(TRootState::rsNoOwnerInformation);
}

// What this service writes or reads is a path of this system: a URL or a share's notation
// ("\\server\share") would be taken as a name relative to the program's working folder.
const std::string& LocalPath(const std::string& pPath) {
  // Returns the argument itself, not a copy, so the caller's string has to outlive the result.
  if (TURL::IsURL(pPath))
    throw ENotImplemented("TFileSystemRemoteStorageService does not support URLs: " + TURL::StripCredentials(pPath));
  if (pPath.empty() || pPath.front() != '/') throw EOSError::CreateWithPath(cErrorBadPathName, pPath);
  return pPath;
}

} // namespace

TFileSystemRemoteStorageService::TFileSystemRemoteStorageService(const std::string& pBasePath)
    : TBaseRemoteStorageService(AsSmbUrlWhenShare(pBasePath)) {}

// A null object is ignored, but a path that no longer exists raises an error. The two Try
// functions return an error code instead of throwing, and it is raised here together with the
// path.
void TFileSystemRemoteStorageService::Delete(const Ref<IHierarchicalObject>& pObject, bool pPermanently) {
  if (!pObject) return;
  if (!pPermanently) return DeleteWithUndo(pObject);
  const std::string path = ItemPath(pObject);
  struct stat status {};
  if (lstat(path.c_str(), &status) != 0) throw EOSError::FromErrno(errno, path);
  // A link goes itself; a folder with everything in it, never entering links or other mounts.
  const uint32_t error = S_ISDIR(status.st_mode) ? TryDeleteDirectory(path, false) : TFile::TryDelete(path, false);
  if (error != 0) throw EOSError::CreateWithPath(error, path);
}

void TFileSystemRemoteStorageService::DeleteWithUndo(const Ref<IHierarchicalObject>& pObject) {
  if (pObject) DeleteWithUndo(ItemPath(pObject));
}

void TFileSystemRemoteStorageService::DeleteWithUndo(const std::string& pPath) {
  // Stripping comes first because IsFileSystemTop relies on it. Shares, other non-local paths and
  // the tops of file systems are refused as not supported before anything is moved.
  const std::string path = WithoutTrailingDelimiter(pPath);
  if (path.empty() || path.front() != '/') throw EOSError::CreateWithPath(cErrorNotSupported, pPath);
  if (IsFileSystemTop(path)) throw EOSError::CreateWithPath(cErrorNotSupported, path);
  if (!TShellNamespace::MoveToTrash(path)) throw EOSError::FromErrno(errno, path);
}

void TFileSystemRemoteStorageService::Upload(const std::string& pLocalPath,
                                             const Ref<IHierarchicalObject>& pTargetFolder, uint32_t) {
  std::string folder = pTargetFolder ? pTargetFolder->GetFullPath() : std::string();
  if (!folder.empty() && folder.back() != '/') folder += '/';
  Copy(pLocalPath, folder + pLocalPath.substr(pLocalPath.find_last_of('/') + 1));
}

void TFileSystemRemoteStorageService::Download(const Ref<IHierarchicalObject>& pObject, const std::string& pLocalPath) {
  // Copy accepts only a local source, so an object on a share raises an error here.
  if (pObject) Copy(ItemPath(pObject), pLocalPath);
}

void TFileSystemRemoteStorageService::Copy(const std::string& pSourcePath, const std::string& pDestinationPath) {
  if (const std::string share = AsSmbUrlWhenShare(pDestinationPath); InShare(share)) {
    // Into a share through the program's own SMB client, with the login the share signed in with.
    const std::string& source = LocalPath(pSourcePath);
    // TNetwork returns an errno value, not a system error code, hence FromErrno. The same holds
    // for CreateShareFolder below.
    if (const int error = TNetwork::CopyFileToShare(source, share, true); error != 0)
      throw EOSError::FromErrno(error, TURL::StripCredentials(share));
    return;
  }
  TFile::Copy(LocalPath(pSourcePath), LocalPath(pDestinationPath), true, false, true);
}

void TFileSystemRemoteStorageService::CreateFolder(const std::string& pParentPath, const std::string& pName,
                                                   const std::string& pTemplatePath) {
  std::string path = pParentPath;
  // An empty name means that the parent path is already the whole path. A closing backslash counts
  // as a delimiter too, for parents in the share notation.
  if (!path.empty() && path.back() != '/' && path.back() != '\\' && !pName.empty()) path += '/';
  path += pName;
  if (const std::string share = AsSmbUrlWhenShare(path); InShare(share)) {
    // A folder that is already there counts as created. The template has no effect on a share.
    if (const int error = TNetwork::CreateShareFolder(share); error != 0 && error != EEXIST)
      throw EOSError::FromErrno(error, TURL::StripCredentials(share));
    return;
  }
  // Called only for its check, which throws before a folder could be created relative to the
  // working folder.
  LocalPath(path);
  if (pTemplatePath.empty()) CreateFolderPath(path);
  else CreateFolderPathFromTemplate(path, pTemplatePath, FolderTemplate::CopyDates);
}

void TFileSystemRemoteStorageService::PerformAuthAttempt(const TURL& pURL) {
  const std::string share = ShareOf(pURL);
  // Local folders and mounted file systems are reached as they are.
  if (share.empty() || pURL.Username.empty()) return;
  // The login is given for the share as a whole; the path below it in the URL plays no part.
  const uint32_t code = TNetwork::ConnectToNetworkResource(share, pURL.Username, pURL.Password, {}, CONNECT_TEMPORARY);
  if (code == 0) return;
  // A refused login is asked for again; the user name and password stay out of the message.
  if (code == ERROR_LOGON_FAILURE || code == cErrorAccessDenied)
    throw EOSError::CreateWithMessage("The server refused the login for " + share + ".", cErrorNotAuthenticated);
  throw EOSError::CreateWithPath(code, share);
}

TVariant TFileSystemRemoteStorageService::GetMetaData(const Ref<IMetaDataFormatter>& pObject,
                                                      const TMetaData& pMetaData, bool& pCacheResult) {
  TViewType v;
  if (!pObject) return TVariant::Null();
  // This column is compared by its raw id before the conversion to a view type. It gives the mount
  // point the item lies on, or an empty text when none is found.
  if (pMetaData == TMetaData{TKivColumns::RootFormatId(), 100}) {
    TMountEntry mount;
    return TVariant(TMountTable::FindMount(ItemPath(pObject), mount) ? mount.MountPoint : std::string());
  }
  if (!TMetaDataHelperEx::AsViewType(pMetaData, v))
    return TBaseRemoteStorageService::GetMetaData(pObject, pMetaData, pCacheResult);
  switch (v) {
  case V::vt_Owner:
  case V::vt_Permissions:
  case V::vt_UserFullName:
  case V::vt_UserComment:
  case V::vt_InheritPermissions:
  case V::vt_OwnPermissions:
    // Answers with null at once when the root is marked as having no owner information; otherwise
    // the base class supplies the value.
    if (NoOwnerInformation(pObject)) return TVariant::Null();
    break;
  case V::vt_PathDelimiter: return TVariant(std::string("/"));
  case V::vt_DisplayPath: return TVariant(ItemPath(pObject));
  case V::vt_DisplayPathWithoutName: return TVariant(ColumnText(pObject, V::vt_PathWithoutName));
  // Failures become the text of the column instead of an exception, so one unreadable link does
  // not stop the caller. The target is shown as stored in the link: one that holds "../c" gives
  // "../c", not an absolute path. Anything but a link gives null.
  case V::vt_LinkTarget: {
    auto item = Query<IHierarchicalBase>(pObject);
    auto object = Query<IHierarchicalObject>(pObject);
    if (!item || (object && object->GetHierarchicalObjectType() == THierarchicalObjectType::htFileCollection))
      return TVariant::Null();
    const std::string path = ItemPath(item);
    struct stat status {};
    if (lstat(path.c_str(), &status) != 0) return TVariant(EOSError::FromErrno(errno, path).Message());
    if (!S_ISLNK(status.st_mode)) return TVariant::Null();
    std::error_code error;
    std::filesystem::path target = std::filesystem::read_symlink(path, error);
    if (error) return TVariant(EOSError::FromErrno(error.value(), path).Message());
    return TVariant(target.string());
  }
  default: break;
  }
  return TBaseRemoteStorageService::GetMetaData(pObject, pMetaData, pCacheResult);
}

bool TShareRootOperations::CheckIfValid(const Ref<IHierarchicalObject>& pObject) {
  TBaseRootOperations::CheckIfValid(pObject);
  // The result rests on the share lookup alone; the base class is called first, but its answer is
  // not used. A null object is not valid.
  return pObject && TNetwork::ShareItemExists(AsSmbUrlWhenShare(pObject->GetFullPath()));
}

void TFileSystemRemoteStorageService::Register() {
  for (const char* prefix : {"file:", "webdav:", "vdisk:", "smb:"})
    TKivGlobalContainer::RegisterType<IRemoteStorageService, TFileSystemRemoteStorageService, std::string>(prefix);
  // Only "smb:" roots get the validity check that asks the share; the service above is registered
  // for all four prefixes.
  TKivGlobalContainer::RegisterType<IRootOperations, TShareRootOperations, Ref<IHierarchicalRoot>>("smb:");
  TKivGlobalContainer::KeepRTTIInformationFromProcedure(
      [] { (void)Make<TFileSystemRemoteStorageService>(std::string()); });
}

} // namespace kiv
