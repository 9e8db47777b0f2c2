// S3 buckets as scan sources. "s3://bucket/folder/" is one folder of an Amazon bucket and
// "s3://" (or "s3://*") the account's bucket list; "s3c://host:port/bucket/folder/" is a folder of
// a store at that endpoint and "s3c://host:port/" its bucket list. Folders come from the keys
// with the delimiter "/". The first folder enumerator of a walk lists every key below its folder
// once (no delimiter, paged by marker) and derives the folders from the keys; the sub-folders of
// the walk take their items from that listing, which is freed as they do. A folder read again
// (Reset) is one delimiter listing, read page by page. Keys given in a target
// ("s3c://key:secret@host/...") go to the login store, and the target loses them.
#pragma once

#include "sources/cloud/Kiv.Cloud.WalkListing.h"

#include "model/Kiv.RaziRovorAzidodovir.RootOperations.Base.h"
#include "scan/enumerators/Kiv.Enumerators.Base.h"
#include "sources/remote/Kiv.RemoteStorage.UnixRoot.h"
#include "sources/s3/Kiv.S3.Service.h"

#include <chrono>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiv {

class TAmazonS3Enumerator : public TBaseHierarchicalEnumeratorUnix, public virtual IHighLatency {
public:
  TAmazonS3Enumerator(Ref<TS3BaseService> pService, const THierarchicalEnumeratorOptions& pOptions);

  static std::string ProtocolPrefix() { return "s3:"; }
  std::string GetProtocolPrefix() override;
  Ref<IRemoteStorageService> GetRemoteStorageService() override { return fService; }
  Ref<TS3BaseService> GetService() const { return fService; }
  // Signs the service in (asking until it succeeds or the user cancels).
  virtual void Connect();

  // Both sources' enumerator classes, roots and operations; main calls it once.
  static void Register();

protected:
  // The root's service when the options carry a root of this kind, a clone of it for another
  // bucket; else none.
  static Ref<TS3BaseService> ServiceOfRoot(const THierarchicalEnumeratorOptions& pOptions, const std::string& pBucket);
  Ref<TS3BaseService> fService;
};

class TAmazonS3BucketsEnumerator : public TAmazonS3Enumerator {
public:
  using TAmazonS3Enumerator::TAmazonS3Enumerator;

  static Ref<IHierarchicalEnumerator> CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);
  std::string GetEnumeratedPath() override;
  bool Next() override;
  void Reset(THierarchicalEnumeratorFlags pFlags) override;
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override;
  std::string GetObjectName() override;
  std::string GetFullPath() override;
  TAttributes GetAttributes() override;
  std::string GetFormattedString(const TMetaData& pViewType) override;
  void Connect() override;

private:
  std::unique_ptr<std::vector<std::string>> fBuckets;
  int32_t fCurrentIndex = -1;
};

class TAmazonS3FolderEnumerator : public TAmazonS3Enumerator {
public:
  // pPath: the folder's key prefix ("" for the bucket's top).
  TAmazonS3FolderEnumerator(const std::string& pPath, Ref<TS3BaseService> pService,
                            const THierarchicalEnumeratorOptions& pOptions);

  static Ref<IHierarchicalEnumerator> CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);
  std::string GetEnumeratedPath() override;
  // A folder that is not there raises EOSError 3 with its key prefix.
  bool Next() override;
  void Reset(THierarchicalEnumeratorFlags pFlags) override;
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override;
  std::string GetObjectName() override;
  std::string GetFullPath() override;
  TAttributes GetAttributes() override;
  bool IsFolder() override;
  int64_t GetSize() override;
  int64_t GetAllocated() override;
  TKivFileTime GetLastChangeDate() override;
  std::string GetOwner() override;
  std::string GetFormattedString(const TMetaData& pViewType) override;
  int64_t GetPlainValue(const TMetaData& pViewType) override;
  TMetaDataArray GetSupportedMetaData() override;

  const std::string& GetPath() const { return fPath; }
  void SetPath(const std::string& pPath);

  // One item of a folder from a walk's listing; a file's object carries its name in the folder.
  struct TEntry {
    TAmazonObjectResult Object;
    bool Folder = false;
  };
  using TListing = TWalkListing<TEntry>;
  using TWalkCache = TWalkListingCache<TEntry>;
  // Adds a page of keys below pPrefix (a listing without delimiter); its objects are moved out.
  static void AddToListing(TListing& pListing, TAmazonBucketResult& pPage, const std::string& pPrefix);

private:
  const TAmazonObjectResult* CurrentObject() const;
  const TEntry* CurrentEntry() const;
  void LoadPage(const std::string& pMarker);
  // Raises for a page the store did not give.
  void CheckPage(const std::unique_ptr<TAmazonBucketResult>& pPage, TCloudResponseInfo& pResponse);
  void ListWalk(TListing& pListing);
  // Fills fEntries from the walk's listing (listing the keys first when this folder begins the walk).
  void TakeFromWalk();

  // This folder's items come, or came, from a walk's listing; read again, it asks the store.
  bool fWalked = false;
  bool fInWalk = false;
  std::shared_ptr<TListing> fListing;
  std::shared_ptr<TWalkCache> fWalkCache;
  std::vector<TEntry> fEntries;
  int64_t fEntryIndex = -1;

  std::unique_ptr<TAmazonBucketResult> fBucketResult;
  int32_t fCurrentFolderIndex = -1;
  int32_t fCurrentObjectIndex = -1;
  std::string fCurrentObjectName;
  std::string fPath;
};

class TS3CompatibleEnumerator : public TAmazonS3Enumerator {
public:
  static std::string ProtocolPrefix() { return "s3c:"; }
};

class TS3CompatibleBucketEnumerator : public TAmazonS3BucketsEnumerator {
public:
  using TAmazonS3BucketsEnumerator::TAmazonS3BucketsEnumerator;
  static Ref<IHierarchicalEnumerator> CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);
};

class TS3CompatibleFolderEnumerator : public TAmazonS3FolderEnumerator {
public:
  using TAmazonS3FolderEnumerator::TAmazonS3FolderEnumerator;
  static std::string ProtocolPrefix() { return "s3c:"; }
  // "s3c://[key:secret@]host[:port]/bucket/folder/"; "?scheme=http" names plain http.
  static Ref<IHierarchicalEnumerator> CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);
};

class TAmazonS3Root : public TCustomUnixRoot {
public:
  using TCustomUnixRoot::TCustomUnixRoot;
};
using TS3CompatibleRoot = TAmazonS3Root;

// Delete for good (a folder with everything below it), new folder, rename of objects, copy of
// paths, the content of a file for its preview, and whether an item is still there.
class TAamazonS3Operations : public TBaseRootOperations {
public:
  explicit TAamazonS3Operations(Ref<IHierarchicalRoot> pRoot);

  static constexpr int64_t PreviewLimit = 1048576;

  void ExecuteCommand(const Ref<IHierarchicalObject>& pObject, const TShellCommand& pCommand) override;
  bool IsCommandSupported(const TShellCommand& pCommand, const Ref<IHierarchicalObject>& pObject) override;
  bool CheckIfValid(const Ref<IHierarchicalObject>& pObject) override;
  Ref<IStream> GetStream(const Ref<IHierarchicalObject>& pObject, TStreamRetrieval pOptions) override;

  // Every key below pPrefix ("folder/"), depth first, then the folder objects.
  static void DeleteFolderContents(const Ref<TS3BaseService>& pService, const std::string& pPrefix);
  static bool FolderHasEntries(const Ref<TS3BaseService>& pService, const std::string& pPrefix);

private:
  // A service of the root's sign-in for the item's bucket (a clone: the scan's own service keeps
  // its bucket).
  Ref<TS3BaseService> ServiceFor(const std::string& pBucket);
};
using TS3CompatibleOperations = TAamazonS3Operations;

} // namespace kiv
