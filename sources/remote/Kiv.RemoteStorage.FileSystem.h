// The service of targets the system reaches as files: local folders, SMB shares (reached through
// the program's own SMB client), WebDAV folders mounted through davfs and attached disk images.
// It deletes for good or into the Trash, copies, makes folders, answers the file columns and,
// for a share, signs in by connecting the share with the login the sign-in settles.
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.RootOperations.Base.h"
#include "sources/remote/Kiv.RemoteStorage.Service.h"

#include <string>

namespace kiv {

class TFileSystemRemoteStorageService : public TBaseRemoteStorageService {
public:
  // A share written "\\server\share\..." is taken as its smb URL.
  explicit TFileSystemRemoteStorageService(const std::string& pBasePath);
  explicit TFileSystemRemoteStorageService(const TURL& pBaseURL) : TBaseRemoteStorageService(pBaseURL) {}

  // Raises the error of a failed deletion; into the Trash unless pPermanently.
  void Delete(const Ref<IHierarchicalObject>& pObject, bool pPermanently) override;
  void Upload(const std::string& pLocalPath, const Ref<IHierarchicalObject>& pTargetFolder, uint32_t pOptions) override;
  void Download(const Ref<IHierarchicalObject>& pObject, const std::string& pLocalPath) override;
  // ENotImplemented for a URL as source.
  void Copy(const std::string& pSourcePath, const std::string& pDestinationPath) override;
  void CreateFolder(const std::string& pParentPath, const std::string& pName,
                    const std::string& pTemplatePath) override;
  TVariant GetMetaData(const Ref<IMetaDataFormatter>& pObject, const TMetaData& pMetaData, bool& pCacheResult) override;

  std::string GetBasePath() { return GetBaseURL().Path; }
  // Into the user's Trash of the item's file system, directly (restorable from there). A file
  // system's top folder is refused (EOSError 50); a failure raises its error and the item stays.
  static void DeleteWithUndo(const Ref<IHierarchicalObject>& pObject);
  static void DeleteWithUndo(const std::string& pPath);

  // "file:", "webdav:", "vdisk:" and "smb:", and the operations of "smb:" roots; main calls it
  // once.
  static void Register();

protected:
  void PerformAuthAttempt(const TURL& pURL) override;
};

// The operations on the objects of a scanned SMB share: what a copy or move into the share needs to
// know, whether a file or folder is there, asked in the share with its login; no other command.
class TShareRootOperations : public TBaseRootOperations {
public:
  using TBaseRootOperations::TBaseRootOperations;
  bool CheckIfValid(const Ref<IHierarchicalObject>& pObject) override;
};

} // namespace kiv
