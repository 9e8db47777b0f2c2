// A ZIP file scanned like a folder: "zip:/path/data.zip", or a plain path that runs through a ZIP
// file ("/path/data.zip", "/path/data.zip/docs"). The archive's directory is read once per scan
// into a tree (stored entries and the folders their names imply); every enumerator of the scan
// lists one folder of that tree and shares the root's archive and service.
#pragma once

#include "lib/io/Kiv.ZipDirectory.h"
#include "scan/enumerators/Kiv.Enumerators.Base.h"
#include "scan/engine/Vastmere.Custom.Root.h"
#include "sources/zip/Kiv.Zip.StorageService.h"

#include <memory>
#include <mutex>
#include <string>

namespace kiv {

class TZipEnumerator : public TBaseVisualHierarchicalEnumerator {
public:
  // pChildEnumPrefix: the folder inside the archive ("a/b/"), empty for its top. pDirectory: the
  // directory the root read, shared by its children.
  TZipEnumerator(std::string pZipPath, const THierarchicalEnumeratorOptions& pOptions, std::string pChildEnumPrefix,
                 Ref<IZipStorageService> pService = nullptr, std::shared_ptr<const TZipDirectory> pDirectory = nullptr,
                 int64_t pFolder = -1);

  // "zip:" paths, and paths through a file ending ".zip" that is a file; none for others.
  static Ref<IHierarchicalEnumerator> CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);
  static std::string ProtocolPrefix() { return "zip:"; }
  std::string GetProtocolPrefix() override { return ProtocolPrefix(); }
  // The enumerator class, the root and the operations of "zip:"; main calls it once.
  static void Register();

  std::string GetPathDelimiter() override { return "/"; }
  // The archive's path, "/" and the folder inside it.
  std::string GetEnumeratedPath() override;
  // The archive is read on the first Next: EOSError 13 when it is missing, no ZIP file or
  // damaged, 3 when the folder is not in it.
  bool Next() override;
  // The archive is read again on the next Next.
  void Reset(THierarchicalEnumeratorFlags pFlags) override;
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override;
  std::string GetObjectName() override;
  std::string GetFullPath() override;
  TAttributes GetAttributes() override;
  bool IsFolder() override;
  // Uncompressed.
  int64_t GetSize() override;
  // Compressed.
  int64_t GetAllocated() override;
  TKivFileTime GetLastChangeDate() override;
  // The entry's comment as its description.
  std::string GetFormattedString(const TMetaData& pViewType) override;
  TMetaDataArray GetSupportedMetaData() override;
  Ref<IRemoteStorageService> GetRemoteStorageService() override;

  Ref<IZipStorageService> GetZipService();
  const std::string& GetZipPath() const { return fZipPath; }
  // The current entry; nullptr before the first and after the last.
  const TZipDirectoryEntry* Current() const;

private:
  void EnsureDirectory();

  std::string fZipPath;
  std::string fChildEnumPrefix;
  std::mutex fServiceLock;
  Ref<IZipStorageService> fService;
  std::shared_ptr<const TZipDirectory> fDirectory;
  int64_t fFolder;
  // Into the folder's children; -1 before the first Next.
  int64_t fEnumIndex = -1;
};

// The scan root of a ZIP file; its service is that of its enumerator, which holds the archive.
class TZipRoot : public TCustomRoot {
public:
  using TCustomRoot::TCustomRoot;
};

} // namespace kiv
