// What the user may do with the items of a scanned Blob container: open a blob (a read-only copy
// handed to the desktop's handler), delete for good (the service
// keeps no Trash), rename a blob or a folder (copied on the service, and the old names deleted
// only once every copy is confirmed complete), copy paths, and read a blob for its preview. A
// container holds no empty folders, so a new folder is refused.
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.RootOperations.Base.h"
#include "sources/azureblob/Kiv.AzureBlob.Service.h"
#include "sources/remote/Kiv.RemoteStorage.UnixRoot.h"

namespace kiv {

// The scan root of a container: its files have only a last-change date.
class TAzureBlobRoot : public TCustomUnixRoot {
public:
  TAzureBlobRoot(IScanRoots* pOwner, const Ref<IHierarchicalEnumerator>& pRootEnumerator, const std::string& pPath);
  // The scan's service, signed in already, rather than a new one.
  Ref<IRemoteStorageService> GetRemoteStorageService() override;
};

class TAzureBlobOperations : public TBaseRootOperations {
public:
  explicit TAzureBlobOperations(Ref<IHierarchicalRoot> pRoot);

  // Blobs over 1 MiB only with pOptions Always; none for folders.
  static constexpr int64_t PreviewLimit = 1048576;

  void ExecuteCommand(const Ref<IHierarchicalObject>& pObject, const TShellCommand& pCommand) override;
  bool IsCommandSupported(const TShellCommand& pCommand, const Ref<IHierarchicalObject>& pObject) override;
  // Whether the blob, or a blob under the folder, is still in the container.
  bool CheckIfValid(const Ref<IHierarchicalObject>& pObject) override;
  Ref<IStream> GetStream(const Ref<IHierarchicalObject>& pObject, TStreamRetrieval pOptions) override;

  // Every blob under the folder prefix, deleted one by one.
  static void DeleteFolder(IAzureStorageService& pService, const std::string& pPrefix);
  // Renames the blob, or every blob under the folder prefix (ending in "/"), to pNewName in the
  // same parent folder. EOSError 183 when something of that name exists; the old blobs are deleted
  // only after all copies are complete.
  static void Rename(IAzureStorageService& pService, const std::string& pName, const std::string& pNewName);

  // Downloads the blob into a fresh temporary folder, read-only, and hands it to the desktop's
  // handler for its type; programs, scripts and launchers are refused. The local file's path.
  static std::string Open(IAzureStorageService& pService, const std::string& pObjectName,
                          const std::string& pBlobName);

private:
  Ref<IAzureStorageService> Service();
};

} // namespace kiv
