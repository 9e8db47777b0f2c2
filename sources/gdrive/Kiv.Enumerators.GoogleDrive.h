// Google Drive as a scan source under "gdrive:": "gdrive://" is the whole drive, "gdrive://a/b/"
// the folder a/b, and links of the Drive web host to the own drive ("…/my-drive", "…/home") the
// whole drive. The root enumerator lists the drive once through the service; every child serves
// its folder from that same listing through its index of children. The operations open items in
// the browser, copy paths, delete, rename, make folders, copy and download, give files' content,
// and let files be pasted into folders (the file-operation engine uploads them).
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.RootOperations.Base.h"
#include "scan/enumerators/Kiv.Enumerators.Base.h"
#include "sources/gdrive/Kiv.Enumerators.GoogleDriveService.h"
#include "sources/remote/Kiv.RemoteStorage.UnixRoot.h"

#include <string>

namespace kiv {

class TGoogleDriveEnumerator : public TBaseHierarchicalEnumeratorUnix {
public:
  // pPath: the folder below the drive's root, decoded, ending in "/"; empty for the root.
  // pListing: the listing of the scan (none: the first Next asks the service for one).
  TGoogleDriveEnumerator(Ref<IGoogleDriveService> pService, std::string pPath,
                         const THierarchicalEnumeratorOptions& pOptions, TGoogleDriveListingRef pListing = nullptr);

  static std::string ProtocolPrefix() { return "gdrive:"; }
  std::string GetProtocolPrefix() override { return ProtocolPrefix(); }
  // None for paths that are no Google Drive paths.
  static Ref<IHierarchicalEnumerator> CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);
  // The source, its root and root operations; main calls it once.
  static void Register();

  std::string GetEnumeratedPath() override;
  // The first call lists the drive (the root enumerator) or takes the parent's listing; a failed
  // listing raises the service's error.
  bool Next() override;
  // The next Next lists the drive again.
  void Reset(THierarchicalEnumeratorFlags pFlags) override;
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override;
  std::string GetObjectName() override;
  std::string GetFullPath() override;
  TAttributes GetAttributes() override;
  bool IsFolder() override;
  int64_t GetSize() override;
  int64_t GetAllocated() override;
  TKivFileTime GetLastChangeDate() override;
  TKivFileTime GetCreationDate() override;
  std::string GetFormattedString(const TMetaData& pViewType) override;
  TVariant GetVariantMetaData(const TMetaData& pMetaData) override;
  TMetaDataArray GetSupportedMetaData() override;
  Ref<IRemoteStorageService> GetRemoteStorageService() override;

  Ref<IGoogleDriveService> GetService() const { return fService; }
  const TGoogleDriveItem* Current() const;

private:
  Ref<IGoogleDriveService> fService;
  std::string fPath;
  TGoogleDriveListingRef fListing;
  // The folder's item once known (children get it from their parent), so that folders whose
  // names differ only in letter case keep their own entries.
  uint32_t fFolder = TGoogleDriveItem::cNone;
  const uint32_t* fEntries = nullptr;
  uint32_t fEntryCount = 0;
  int64_t fCurrentIndex = -1;
};

// Items of a Drive scan have web previews.
class TGoogleDriveRoot : public TCustomUnixRoot, public virtual ISupportsURLPreview {
public:
  using TCustomUnixRoot::TCustomUnixRoot;
};

class TGoogleDriveOperations : public TBaseRootOperations {
public:
  explicit TGoogleDriveOperations(Ref<IHierarchicalRoot> pRoot);

  // Opening shows the item on the Drive web site; copying paths as everywhere.
  void ExecuteCommand(const Ref<IHierarchicalObject>& pObject, const TShellCommand& pCommand) override;
  bool IsCommandSupported(const TShellCommand& pCommand, const Ref<IHierarchicalObject>& pObject) override;
  // Whether the item is in the scan's listing.
  bool CheckIfValid(const Ref<IHierarchicalObject>& pObject) override;
  // A file's content, fetched in parts as it is read; for a preview (retrieval other than
  // Always) only of files up to PreviewLimit.
  Ref<IStream> GetStream(const Ref<IHierarchicalObject>& pObject, TStreamRetrieval pOptions) override;
  static constexpr int64_t PreviewLimit = 1048576;

  // The Drive web address of a path ("a/b.txt", "a/"); empty when the listing lacks it.
  static std::string WebLinkOf(const TGoogleDriveListing& pListing, const std::string& pPath);

private:
  Ref<IGoogleDriveService> Service();
};

} // namespace kiv
