// The request layer of the S3 sources: bucket lists, listings (one folder's, or every key below a
// prefix) paged by marker, object get, put, copy and delete, version counts and the bucket's
// region, for Amazon S3 ("s3:", the bucket is the URL's host) and for stores at an endpoint the
// user names ("s3c:", the bucket is the first segment of the URL's path). One service serves every enumerator of a scan; a clone
// serves another bucket. Requests are signed with the keys of the sign-in; the keys live in the
// login store and in the service, never in the paths the service reports.
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "sources/remote/Kiv.RemoteStorage.Service.h"
#include "sources/s3/Kiv.S3.Signature.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

struct TAmazonObjectResult {
  std::string Name, LastModified, ETag, OwnerID, OwnerDisplayName, VersionId, StorageClass;
  int64_t Size = 0;
  bool IsLatest = false;
};

struct TAmazonBucketResult {
  std::string Name;
  bool IsTruncated = false;
  std::vector<TAmazonObjectResult> Objects;
  std::vector<std::string> Prefixes;
  std::string Marker, VersionIdMarker, RequestPrefix, RequestDelimiter;
  int32_t RequestMaxKeys = 0;
};

struct TCloudResponseInfo {
  int32_t StatusCode = 0;
  std::string StatusMessage;
  TS3Pairs Headers;
  std::string HeadersText() const;
};

// The older versions of one object beside its current one.
struct TS3VersionCount {
  int32_t Count = 0;
  int64_t Size = 0;
};

// The host of the public Amazon service; a setting ("s3.amazonaws.com" unless changed).
std::string GetS3PublicHost();
void SetS3PublicHost(std::string pHost);

// The listing answer (ListBucketResult or ListVersionsResult); none for anything else. When the
// page is truncated and carries no marker, the last key goes into pResponse's headers as "marker".
std::unique_ptr<TAmazonBucketResult> ParseBucketListing(const std::string& pText, TCloudResponseInfo* pResponse);

class TS3BaseService;

class IS3Service : public virtual IRemoteStorageService {
public:
  virtual std::string GetBucketName() = 0;
  // An empty region: not known yet.
  virtual void SetBucket(const std::string& pName, const std::string& pRegion) = 0;
  // One page below pPrefix; none when the store gave no listing (pResponse tells why). The marker
  // "-1-" asks for one key only.
  virtual std::unique_ptr<TAmazonBucketResult> GetBucket(const std::string& pPrefix, TCloudResponseInfo& pResponse,
                                                         const std::string& pMarker, bool pVersions) = 0;
  // "name=creation date" per bucket.
  virtual std::vector<std::string> ListBuckets() = 0;
  virtual void UploadContent(const std::string& pBytes, const std::string& pKey) = 0;
  virtual void SetWasCancelled(bool pValue) = 0;
  virtual bool WasCancelled() = 0;
  virtual TS3VersionCount CountVersions(const std::string& pFolderURL, const std::string& pName) = 0;
  virtual Ref<TS3BaseService> Clone() = 0;
  virtual bool IsCompatible() = 0;
};

class TS3BaseService : public TBaseUnixRemoteStorageService, public virtual IS3Service {
public:
  ~TS3BaseService() override;

  // ---- IS3Service
  std::string GetBucketName() override;
  void SetBucket(const std::string& pName, const std::string& pRegion) override;
  std::unique_ptr<TAmazonBucketResult> GetBucket(const std::string& pPrefix, TCloudResponseInfo& pResponse,
                                                 const std::string& pMarker, bool pVersions) override;
  std::vector<std::string> ListBuckets() override;
  // One page of every key below pPrefix, without a delimiter (1000 keys a page on most stores).
  std::unique_ptr<TAmazonBucketResult> GetKeysBelow(const std::string& pPrefix, TCloudResponseInfo& pResponse,
                                                    const std::string& pMarker);
  // The listing requests sent by this service and its clones.
  int64_t ListingRequestCount() const;
  // Keys ending in "/" are folder objects.
  void UploadContent(const std::string& pBytes, const std::string& pKey) override;
  void SetWasCancelled(bool pValue) override { fWasCancelled = pValue; }
  bool WasCancelled() override { return fWasCancelled; }
  // The versions listing of the folder's key prefix; a store without versions gives none.
  TS3VersionCount CountVersions(const std::string& pFolderURL, const std::string& pName) override;
  bool IsCompatible() override { return fIsCompatible; }

  // ---- IRemoteStorageService
  // A folder's key gets its "/"; its contents are the caller's (the root operations).
  void Delete(const Ref<IHierarchicalObject>& pObject, bool pNoUndo) override;
  void Upload(const std::string& pLocalPath, const Ref<IHierarchicalObject>& pTargetFolder, uint32_t pOptions) override;
  // Into a temporary file beside pLocalPath, renamed to it only when the whole object came.
  void Download(const Ref<IHierarchicalObject>& pObject, const std::string& pLocalPath) override;
  // A server-side copy between URLs of this protocol; raises unless the store confirmed it.
  void Copy(const std::string& pSourcePath, const std::string& pDestinationPath) override;
  void CreateFolder(const std::string& pParentPath, const std::string& pName,
                    const std::string& pTemplatePath) override;
  // Clones share the sign-in of the service they came from.
  void Authenticate(bool pSingleAttempt) override;

  void DeleteKey(const std::string& pKey);
  std::string GetObjectContent(const std::string& pKey);
  Ref<IStream> GetObjectStream(const std::string& pKey);
  // The region of the current bucket, asked of the store once (an empty answer included).
  std::string GetBucketRegion();

  // The bucket and key of an item's URL of either form; false for other texts.
  static bool SplitItemURL(const std::string& pURL, std::string& pBucket, std::string& pKey);
  // The URL of a folder (pKey empty or ending in "/") or an item, without credentials.
  std::string URLOf(const std::string& pBucket, const std::string& pKey);
  // The URL of the bucket list.
  std::string StorageRootURL();
  // "host[:port]" of a compatible store; the public host for Amazon.
  std::string GetEndpoint();
  // "https" or "http" as the requests go now.
  std::string GetScheme();

  // Raises the answer's error in the program's model; returns for 2xx and 3xx.
  static void CheckResponse(TCloudResponseInfo& pResponse);
  static bool IsErrorResponse(const TCloudResponseInfo& pResponse);

  virtual std::string GetProtocolID() = 0;

protected:
  struct TConnection;
  TS3BaseService(const TURL& pBaseURL, bool pCompatible, std::shared_ptr<TConnection> pConnection, std::string pBucket,
                 std::string pRegion);

  void PerformAuthAttempt(const TURL& pURL) override;
  void CopyStateTo(TS3BaseService& pClone);
  // Keys given to the constructor: the first sign-in tries them.
  void UseKeys(const std::string& pAccessKey, const std::string& pSecretAccessKey);
  std::shared_ptr<TConnection> fConnection;

private:
  // One request; the answer's body goes to pSink when given and the status is 2xx.
  TCloudResponseInfo Send(const std::string& pMethod, const std::string& pBucket, const std::string& pKey,
                          const TS3Pairs& pQuery, const std::string& pBody, const TS3Pairs& pHeaders,
                          std::string* pBodyOut, int pSinkFd = -1);
  std::unique_ptr<TAmazonBucketResult> RequestListing(const std::string& pPrefix, TCloudResponseInfo& pResponse,
                                                      const std::string& pMarker, bool pVersions, bool pDelimiter);
  void ResolveBucketLocation();
  void SignInCheck();

  bool fWasCancelled = false;
  bool fIsCompatible = false;
  std::mutex fLock;
  std::string fBucketName;
  // Unset until asked; an empty answer is kept as such.
  std::optional<std::string> fBucketLocation;
};

class TAmazonRemoteStorageService : public TS3BaseService {
public:
  TAmazonRemoteStorageService(const std::string& pAccessKey, const std::string& pSecretAccessKey,
                              const std::string& pBucketName);
  Ref<TS3BaseService> Clone() override;
  std::string GetProtocolID() override { return "s3"; }
  static bool IsS3CompatibleAddress(const std::string& pUrl);

private:
  using TS3BaseService::TS3BaseService;
};

class TS3CompatibleRemoteStorageService : public TS3BaseService {
public:
  // pEndPoint "host[:port]"; pScheme "https", "http" or empty (https, and plain http only for a
  // store on this machine that does not speak TLS).
  TS3CompatibleRemoteStorageService(const std::string& pEndPoint, const std::string& pRegion,
                                    const std::string& pAccessKey, const std::string& pSecretAccessKey,
                                    const std::string& pBucketName, const std::string& pScheme = {});
  Ref<TS3BaseService> Clone() override;
  std::string GetProtocolID() override { return "s3c"; }
  static bool IsS3CompatibleAddress(const std::string& pUrl);

private:
  using TS3BaseService::TS3BaseService;
};

} // namespace kiv
