// A Blob container as a scan source under "azureblob:": "azureblob://container/folder/", or a
// browser link of the container. Blobs have no folders of their own: a folder is a name prefix
// ending in "/". The first enumerator of a walk lists everything under its folder once (paged,
// 5000 names a request) and derives the folders from the names; its sub-folders take their items
// from that one listing, so no folder's subtree is listed again. A folder read again (Reset) is
// listed alone with one delimiter listing. The enumerators of a scan share the root's service and its sign-in; the root also
// checks that the container and the folder exist.
#pragma once

#include "sources/cloud/Kiv.Cloud.WalkListing.h"

#include "scan/enumerators/Kiv.Enumerators.Base.h"
#include "sources/azureblob/Kiv.AzureBlob.Service.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiv {

// High latency: every folder waits for the service, so the scan lists several at once.
class TAzureBlobEnumerator : public TBaseHierarchicalEnumeratorUnix, public virtual IHighLatency {
public:
  // The root's service when the options' root enumerator has one for the container, else a new one.
  TAzureBlobEnumerator(const std::string& pAccountName, const std::string& pAccessKey,
                       const std::string& pContainerName, const std::string& pFolderPath,
                       const THierarchicalEnumeratorOptions& pOptions);
  TAzureBlobEnumerator(Ref<IAzureStorageService> pService, const std::string& pContainerName,
                       const std::string& pFolderPath, const THierarchicalEnumeratorOptions& pOptions);

  // A key given in the path goes to this run's logins, and the path loses it.
  static Ref<IHierarchicalEnumerator> CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);
  static std::string ProtocolPrefix() { return "azureblob:"; }
  std::string GetProtocolPrefix() override { return ProtocolPrefix(); }
  // The enumerator class, the root, its operations and the service of "azureblob:"; main calls it once.
  static void Register();

  bool Next() override;
  void Reset(THierarchicalEnumeratorFlags pFlags) override;
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override;
  std::string GetObjectName() override;
  // "azureblob://container/folder" without credentials.
  std::string GetEnumeratedPath() override;
  std::string GetFullPath() override;
  bool IsFolder() override;
  int64_t GetSize() override;
  int64_t GetAllocated() override;
  // The blob's Last-Modified, a UTC instant; EOSError for a text in no HTTP date form.
  TKivFileTime GetLastChangeDate() override;
  TAttributes GetAttributes() override;
  std::string GetFormattedString(const TMetaData& pViewType) override;
  TMetaDataArray GetSupportedMetaData() override;
  Ref<IRemoteStorageService> GetRemoteStorageService() override;

  Ref<IAzureStorageService> GetAzureService() const { return fRemoteStorageService; }
  const std::string& GetContainerName() const { return fContainerName; }
  // The folder path inside the container: empty for the top, else ending in "/".
  const std::string& GetFolderPath() const { return fPath; }

  // An HTTP date ("Mon, 02 Jan 2006 15:04:05 GMT") as the file time of that UTC instant.
  static TKivFileTime ParseLastModified(const std::string& pValue);
  // Content-MD5 (Base64) as 32 hexadecimal digits; empty unless it holds 16 bytes.
  static std::string MD5Text(const std::string& pBase64);

  // One item of a folder, with what the listing told of it.
  struct TEntry {
    std::string Name;
    bool Folder = false;
    int64_t Size = 0;
    std::string LastModified;
    std::string ContentMD5;
  };
  using TListing = TWalkListing<TEntry>;
  using TWalkCache = TWalkListingCache<TEntry>;
  // Adds a page of a flat (delimiter-less) listing of the names under pPrefix.
  static void AddToListing(TListing& pListing, const TAzureBlobPage& pPage, const std::string& pPrefix);

private:
  void Connect();
  const TEntry* Current() const;

  Ref<IAzureStorageService> fRemoteStorageService;
  std::string fContainerName;
  std::string fPath;
  // The container and the folder were checked (by this enumerator or the one that listed it).
  bool fChecked = false;
  bool fListed = false;
  // Set for the folders of a scan's walk until they took their items out.
  std::shared_ptr<TListing> fListing;
  std::shared_ptr<TWalkCache> fWalkCache;
  std::vector<TEntry> fEntries;
  int64_t fCurrentIndex = -1;
};

} // namespace kiv
