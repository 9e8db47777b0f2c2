// The storage service of shell-namespace scans: the values of items that have no file-system path
// (their icons and shell properties, their item-id lists) and the file operations on shell items
// (into the Trash or for good, copies into and out of them). A shell target needs no sign-in: the
// service is signed in from the start. Called from metadata-cache work and file-operation work
// items; it keeps no state of its own beside the supplier it falls back on.
#pragma once

#include "sources/remote/Kiv.RemoteStorage.Service.h"
#include "shell/namespace/Kiv.Shell.Types.h"

#include <string>

namespace kiv {

class TShellRemoteStorageService : public TBaseRemoteStorageService {
public:
  explicit TShellRemoteStorageService(const std::string& pBasePath);

  // Into the Trash unless pPermanently; raises the error of a failed deletion.
  void Delete(const Ref<IHierarchicalObject>& pObject, bool pPermanently) override;
  // The local file or folder into the target's folder.
  void Upload(const std::string& pLocalPath, const Ref<IHierarchicalObject>& pTargetFolder, uint32_t pOptions) override;
  // The object's file or folder into the local folder.
  void Download(const Ref<IHierarchicalObject>& pObject, const std::string& pLocalFolder) override;
  // Both paths (file-system paths or shell parsing names) as shell items; the source goes into
  // the destination folder.
  void Copy(const std::string& pSourcePath, const std::string& pDestinationPath) override;
  // ENotImplemented: shell targets get no new folders through this service.
  void CreateFolder(const std::string& pParentPath, const std::string& pName,
                    const std::string& pTemplatePath) override;
  TVariant GetMetaData(const Ref<IMetaDataFormatter>& pObject, const TMetaData& pMetaData, bool& pCacheResult) override;

  // What the service answers when a rule leaves a value to the base; the root's earlier supplier
  // (owners and the like), else the derived values of every scan.
  void SetFallback(Ref<IMetaDataSupplier> pFallback) { fFallback = std::move(pFallback); }

  // The item of an object: the list it answers itself, else its full path parsed; nil when it
  // has no path or the path names no item.
  static Ref<IItemIdList> ItemIdListOf(const Ref<IMetaDataFormatter>& pObject);

  // Under "shell"; main calls it once.
  static void Register();

protected:
  void PerformAuthAttempt(const TURL& pURL) override;

private:
  TVariant Fallback(const Ref<IMetaDataFormatter>& pObject, const TMetaData& pMetaData, bool& pCacheResult);
  // The file-system path of an item, or EOSError 50 for an item that has none.
  static std::string FileSystemPathOf(const Ref<IItemIdList>& pItem, const std::string& pWhat);

  Ref<IMetaDataSupplier> fFallback;
};

} // namespace kiv
