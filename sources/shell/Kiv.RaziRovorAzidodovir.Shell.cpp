/*
 * Answers metadata for shell items and carries out file operations on them. GetMetaData first
 * sorts out which columns the shell should answer, then resolves the object to an item and reads
 * its property; what is left goes through Fallback to the earlier supplier and then to the base
 * class. The file operations resolve their arguments to items as well, but work on real paths:
 * FileSystemPathOf turns an item into a path or raises an error, and CopyInto or a deletion call
 * does the work.
 */
#include "sources/shell/Kiv.RaziRovorAzidodovir.Shell.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "model/Kiv.RaziRovorAzidodovir.MetaDataSupplier.Base.h"
#include "shell/namespace/Kiv.Shell.Thumbnails.h"
#include "shell/namespace/KivItemIdList.h"
#include "sources/remote/Kiv.RemoteStorage.FileSystem.h"
#include "sources/shell/Kiv.Enumerators.Shell.h"

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>

namespace kiv {

namespace {

using V = TViewType;

constexpr uint32_t cErrorNotSupported = 50;

// The values the shell leaves to the derived values of every scan.
bool LeftToTheBase(V pViewType) {
  switch (pViewType) {
  case V::vt_Extension:
  case V::vt_DisplayPathWithoutName:
  case V::vt_Permissions:
  case V::vt_DirLevel:
  case V::vt_Title:
  case V::vt_Hardlinks:
  case V::vt_ADS:
  case V::vt_MD5:
  case V::vt_SHA256:
  case V::vt_InheritPermissions:
  case V::vt_OwnPermissions:
  case V::vt_FRN:
  case V::vt_FullPath:
  case V::vt_PathWithoutName: return true;
  default: return false;
  }
}

// Folds an empty path, a parser exception and an invalid item into one null result, so callers
// need a single test.
Ref<IItemIdList> ParsedItem(const std::string& pPath) {
  if (pPath.empty()) return nullptr;
  Ref<IItemIdList> item;
  try {
    item = TKivItemIdList::Parse(pPath);
  } catch (const Exception&) {
    return nullptr;
  }
  return item && !item->IsInvalid() ? item : nullptr;
}

// Removes trailing slashes but keeps a lone one: "/a/b//" becomes "/a/b", and "/" stays "/".
std::string Trimmed(std::string pPath) {
  while (pPath.size() > 1 && pPath.back() == '/') pPath.pop_back();
  return pPath;
}

// A file, a link or a folder with everything below it; never follows links.
void CopyInto(const std::string& pSource, const std::string& pTargetFolder) {
  // The source must have no trailing slash, or filename() would be empty and the target would lose
  // its name. The service's methods pass paths already trimmed by FileSystemPathOf.
  const std::string name = std::filesystem::path(pSource).filename().string();
  const std::string target = Trimmed(pTargetFolder) + "/" + name;
  struct stat status {};
  // lstat describes a link itself; stat would report the link's target, and a link to a folder
  // would be copied as a whole tree.
  if (::lstat(pSource.c_str(), &status) != 0) throw EOSError::FromErrno(errno, pSource);
  if (S_ISLNK(status.st_mode)) return TFile::CopyLink(pSource, target, false);
  if (!S_ISDIR(status.st_mode)) return TFile::Copy(pSource, target, true, false, true);
  // The folder has to exist before the loop, since each entry is copied into it.
  CreateFolderPathFromTemplate(target, pSource, FolderTemplate::CopyDates);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(pSource, error)) CopyInto(entry.path().string(), target);
  // Holds a failure to open the source folder. The loop then has no entries to visit, so without
  // this test an unreadable folder would pass for an empty one.
  if (error) throw EOSError::FromErrno(error.value(), pSource);
}

} // namespace

TShellRemoteStorageService::TShellRemoteStorageService(const std::string& pBasePath)
    : TBaseRemoteStorageService(pBasePath) {
  SetAuthenticated();
}

void TShellRemoteStorageService::PerformAuthAttempt(const TURL&) {}

Ref<IItemIdList> TShellRemoteStorageService::ItemIdListOf(const Ref<IMetaDataFormatter>& pObject) {
  if (!pObject) return nullptr;
  // An object that is an item already is used directly, which spares the parse and the request for
  // its full path.
  if (auto* item = dynamic_cast<IItemIdList*>(pObject.Get())) return Ref<IItemIdList>(item);
  return ParsedItem(pObject->GetFormattedString(TMetaDataHelper::FromViewType(V::vt_FullPath)));
}

// pWhat serves only the error text when there is no item. An item at "/home/a/" gives "/home/a";
// one with an empty path, or a path that does not start with "/", raises the error.
std::string TShellRemoteStorageService::FileSystemPathOf(const Ref<IItemIdList>& pItem, const std::string& pWhat) {
  const std::string path = pItem ? Trimmed(pItem->Path()) : std::string();
  // A virtual item (This PC, the Trash itself) has no files to delete or copy.
  if (path.empty() || path.front() != '/')
    throw EOSError::CreateWithPath(cErrorNotSupported, pItem ? pItem->DisplayPath() : pWhat);
  return path;
}

void TShellRemoteStorageService::Delete(const Ref<IHierarchicalObject>& pObject, bool pPermanently) {
  if (!pObject) return;
  const std::string path =
      FileSystemPathOf(ItemIdListOf(Ref<IMetaDataFormatter>(pObject.Get())), pObject->GetFullPath());
  // The Trash route ends here; the checks and error codes below belong to permanent deletion only.
  if (!pPermanently) return TFileSystemRemoteStorageService::DeleteWithUndo(path);
  struct stat status {};
  if (::lstat(path.c_str(), &status) != 0) throw EOSError::FromErrno(errno, path);
  // The status comes from lstat, so a link to a folder is not a directory here and goes to
  // TFile::TryDelete instead of the recursive branch.
  const uint32_t error = S_ISDIR(status.st_mode) ? TryDeleteDirectory(path, false) : TFile::TryDelete(path, false);
  if (error != 0) throw EOSError::CreateWithPath(error, path);
}

void TShellRemoteStorageService::Upload(const std::string& pLocalPath, const Ref<IHierarchicalObject>& pTargetFolder,
                                        uint32_t) {
  if (!pTargetFolder) return;
  // Resolved before the copy starts, so a virtual target raises its error before anything is
  // written.
  const std::string target =
      FileSystemPathOf(ItemIdListOf(Ref<IMetaDataFormatter>(pTargetFolder.Get())), pTargetFolder->GetFullPath());
  CopyInto(FileSystemPathOf(ParsedItem(pLocalPath), pLocalPath), target);
}

// The mirror of Upload: the object is the source and the local folder receives it. Both ends must
// resolve to file-system paths, and a null object is ignored.
void TShellRemoteStorageService::Download(const Ref<IHierarchicalObject>& pObject, const std::string& pLocalFolder) {
  if (!pObject) return;
  const std::string source =
      FileSystemPathOf(ItemIdListOf(Ref<IMetaDataFormatter>(pObject.Get())), pObject->GetFullPath());
  CopyInto(source, FileSystemPathOf(ParsedItem(pLocalFolder), pLocalFolder));
}

void TShellRemoteStorageService::Copy(const std::string& pSourcePath, const std::string& pDestinationPath) {
  const std::string source = FileSystemPathOf(ParsedItem(pSourcePath), pSourcePath);
  CopyInto(source, FileSystemPathOf(ParsedItem(pDestinationPath), pDestinationPath));
}

void TShellRemoteStorageService::CreateFolder(const std::string&, const std::string&, const std::string&) {
  throw ENotImplemented("TShellRemoteStorageService.CreateFolder");
}

TVariant TShellRemoteStorageService::Fallback(const Ref<IMetaDataFormatter>& pObject, const TMetaData& pMetaData,
                                              bool& pCacheResult) {
  // Only a null value counts as no answer. An empty but non-null value from the supplier is
  // returned, and the base is not asked.
  if (fFallback)
    if (TVariant value = fFallback->GetMetaData(pObject, pMetaData, pCacheResult); !value.IsNull()) return value;
  return TBaseRemoteStorageService::GetMetaData(pObject, pMetaData, pCacheResult);
}

// Runs from cheap tests to costly ones: the item-id list column, the values left to the base,
// columns without a shell property, and only then the item itself, which may need parsing.
TVariant TShellRemoteStorageService::GetMetaData(const Ref<IMetaDataFormatter>& pObject, const TMetaData& pMetaData,
                                                 bool& pCacheResult) {
  if (!pObject) return TVariant::Null();
  if (pMetaData == TShellEnumerator::ItemIdListColumn()) {
    const std::string path = pObject->GetFormattedString(TMetaDataHelper::FromViewType(V::vt_FullPath));
    if (path.empty()) {
      // An object without a path may get one later, so this null is marked as not to be cached. A
      // path that names no item leaves the flag as the caller set it.
      pCacheResult = false;
      return TVariant::Null();
    }
    Ref<IItemIdList> item = ParsedItem(path);
    return item ? TVariant(Ref<IInterface>(item.Get())) : TVariant::Null();
  }
  TViewType v{};
  const bool viewType = TMetaDataHelperEx::AsViewType(pMetaData, v);
  // v is meaningful only when viewType is true, so each test of v below is paired with it.
  if (viewType && LeftToTheBase(v)) return Fallback(pObject, pMetaData, pCacheResult);
  const TShellColumnId property = TMetaDataHelperEx::ToShellColumn(pMetaData);
  const bool image = viewType && v == V::vt_ImageIndex;
  // The icon index is exempt because it comes from the icon registry and needs no shell column.
  if (property == TShellColumnId{} && !image) return Fallback(pObject, pMetaData, pCacheResult);
  Ref<IItemIdList> item = ItemIdListOf(pObject);
  if (!item) return Fallback(pObject, pMetaData, pCacheResult);
  if (image) return TVariant(static_cast<int32_t>(TKivIconRegistry::GetIndexFromItemIdList(item, false)));
  // For folders these two values come from the fallback even if the shell would supply them.
  if (viewType && (v == V::vt_OfficeLastSaveDate || v == V::vt_DisplayPath) && item->IsFolder())
    return Fallback(pObject, pMetaData, pCacheResult);
  TVariant value = item->GetPropertyValue(property).ToVariant();
  // Only the display path gets a second chance; other properties return their null or empty value
  // as it is.
  if ((value.IsNull() || value.IsEmpty()) && viewType && v == V::vt_DisplayPath)
    return Fallback(pObject, pMetaData, pCacheResult);
  return value;
}

void TShellRemoteStorageService::Register() {
  // Stored under the enumerator's protocol prefix, so both sides use the same key. The string
  // argument is the base path of the constructor.
  TKivGlobalContainer::RegisterType<IRemoteStorageService, TShellRemoteStorageService, std::string>(
      TShellEnumerator::ProtocolPrefix());
  TKivGlobalContainer::KeepRTTIInformationFromProcedure([] { (void)Make<TShellRemoteStorageService>(std::string()); });
}

} // namespace kiv
