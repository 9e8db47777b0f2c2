// The one archive a zip operation fills: its items add their entries through it, one at a time;
// once they are done it is saved, read back, and the sources of the entries that match their
// files are deleted, unless the originals are to be kept.
#pragma once

#include "fileops/engine/Kiv.FileOperations.h"

#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace kiv {

class TKivZipFile;

class TFileOperationsZip {
public:
  // The destination gets the extension ".zip" when it has none; an existing archive is added to.
  explicit TFileOperationsZip(const TOperationWorkItemSettings& pSettings);
  ~TFileOperationsZip();
  TFileOperationsZip(const TFileOperationsZip&) = delete;
  TFileOperationsZip& operator=(const TFileOperationsZip&) = delete;

  // Applies the collision rule to an entry of that name in an archive that existed: false
  // leaves the object out; a new entry may get a free name (pEntryName changes).
  bool PrepareEntry(const Ref<IHierarchicalObject>& pObject, std::string& pEntryName);
  // A folder entry for an (empty) folder.
  void AddEntry(const Ref<IHierarchicalObject>& pObject, const std::string& pEntryName);
  // The file's content; read when the archive is saved.
  void AddFile(const Ref<IHierarchicalObject>& pObject, const std::string& pEntryName);
  const std::string& GetZipFileName() const noexcept { return fZipFileName; }
  // The options with the archive's final path.
  const TFileOperationOptions& GetFileOperationOptions() const noexcept { return fSettings.FileOperationOptions; }
  // Once, after every item: saves the archive (a cancelled new one is never written); unless
  // KeepAfterZip, reads each new file entry back against its file and deletes the sources of the
  // entries that matched.
  void WriteZipFile();

private:
  struct TNewItem {
    Ref<IHierarchicalObject> Object;
    std::string Path;
    bool Folder = false;
  };
  void Fail(const std::string& pMessage);
  void DeleteZippedObjects();

  std::mutex fLock;
  std::unique_ptr<TKivZipFile> fZip;
  TOperationWorkItemSettings fSettings;
  std::string fZipFileName;
  std::string fOpenError;
  bool fAppendToFile = false;
  std::map<std::string, TNewItem> fNewItems;
};

// Saves the archive of a zip operation: the first finishing step.
class TWriteZipFileWorkItem : public TBasicWorkItem, public virtual INonInterruptable {
public:
  explicit TWriteZipFileWorkItem(std::shared_ptr<TFileOperationsZip> pContainer) : fContainer(std::move(pContainer)) {}
  void DoWork() override {
    if (fContainer) fContainer->WriteZipFile();
    fContainer.reset();
  }

private:
  std::shared_ptr<TFileOperationsZip> fContainer;
};

} // namespace kiv
