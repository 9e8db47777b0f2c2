// The service that owns one opened ZIP file and performs the file operations inside it: delete,
// add, copy out or into another archive, new folders, rename and extraction. Extraction never
// leaves its target folder (no ".." parts, absolute names or links out), writes beside each file
// and renames it, and never makes a file executable.
#pragma once

#include "lib/io/Kiv.Zip.Interfaces.h"
#include "sources/remote/Kiv.RemoteStorage.Service.h"

#include <mutex>
#include <string>

namespace kiv {

class IZipStorageService : public virtual IRemoteStorageService {
public:
  // The archive, opened on first use; EOSError 13 when the path is no ZIP file.
  virtual Ref<IKivZipFile> GetZipFile() = 0;
  virtual const std::string& GetZipPath() const = 0;
  virtual void CreateSubFolder(const std::string& pFolderName, const Ref<IHierarchicalObject>& pParent) = 0;
  virtual void Rename(const Ref<IHierarchicalObject>& pObject, const std::string& pNewName) = 0;
  // The entries matching pMask (all for "*" or empty) with their folders below pTargetFolder.
  virtual void ExtractFiles(const std::string& pTargetFolder, const std::string& pMask) = 0;
  virtual void ExtractEntry(const std::string& pEntryName, const std::string& pLocalFileName) = 0;
};

class TZipStorageService : public TBaseRemoteStorageService, public virtual IZipStorageService {
public:
  explicit TZipStorageService(const std::string& pZipPath);

  Ref<IKivZipFile> GetZipFile() override;
  const std::string& GetZipPath() const override { return fZipPath; }

  // The item's entry; pPermanently has no meaning inside an archive (there is no Trash).
  void Delete(const Ref<IHierarchicalObject>& pObject, bool pPermanently) override;
  // The local file or folder into the target folder's entry, under its own name.
  void Upload(const std::string& pLocalPath, const Ref<IHierarchicalObject>& pTargetFolder, uint32_t pOptions) override;
  // The item's entry into pLocalPath, which becomes read-only.
  void Download(const Ref<IHierarchicalObject>& pObject, const std::string& pLocalPath) override;
  // Within the archive, into another ZIP file (saved), or out to a local path. A target that
  // exists is never replaced (EOSError 80).
  void Copy(const std::string& pSourcePath, const std::string& pDestinationPath) override;
  void CreateFolder(const std::string& pParentPath, const std::string& pName,
                    const std::string& pTemplatePath) override;
  void CreateSubFolder(const std::string& pFolderName, const Ref<IHierarchicalObject>& pParent) override;
  void Rename(const Ref<IHierarchicalObject>& pObject, const std::string& pNewName) override;
  void ExtractFiles(const std::string& pTargetFolder, const std::string& pMask) override;
  void ExtractEntry(const std::string& pEntryName, const std::string& pLocalFileName) override;

  // The entry inside the archive that a full path names ("/x/data.zip/a/b" -> "a/b").
  static std::string EntryOf(const std::string& pFullPath);

protected:
  // A ZIP file needs no sign-in.
  void PerformAuthAttempt(const TURL& pURL) override;

private:
  std::string EntryOfObject(const Ref<IHierarchicalObject>& pObject);
  // Saves a change and drops what was read, so that the next scan sees the archive as it is now.
  void Save();

  std::string fZipPath;
  std::mutex fZipFileLock;
  Ref<IKivZipFile> fKivZipFile;
};

} // namespace kiv
