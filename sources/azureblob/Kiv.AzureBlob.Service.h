// The service behind one scanned Blob container: the storage account's name and key (asked of the
// command line, the stored logins or the user, never carried in the target's path), the check of
// them at sign-in, and the operations the root and the enumerators need: listings, delete,
// upload, download, server-side copy and reading a blob. Its operations are called from the
// scan's workers and the window's thread; each makes a client of its own. Failures of the network
// are tried again three times, after about 1, 2 and 4 seconds.
//
// Targets: "azureblob://container/folder/" (the shown form), and browser links
// "https://account.blob.core.windows.net/container/folder".
#pragma once

#include "lib/io/Kiv.Net.URL.h"
#include "sources/azureblob/Kiv.AzureBlob.Client.h"
#include "sources/remote/Kiv.RemoteStorage.Service.h"

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kiv {

// The system's codes of the network failures: the server could not be reached, and the answer
// could not be read.
constexpr uint32_t cErrorInternetCannotConnect = 12007;
constexpr uint32_t cErrorInternetConnectionReset = 12030;

class IAzureStorageService : public virtual IRemoteStorageService {
public:
  // A new client over the account as signed in; the caller owns it.
  virtual std::unique_ptr<TAzureBlobClient> GetBlobService() = 0;
  // A service of the same account, key and container, not signed in.
  virtual Ref<IAzureStorageService> Clone() = 0;
  virtual void SetWasCanceled(bool pValue) = 0;
  virtual bool WasCanceled() = 0;
  // The blob's whole content; EOSError for a failing answer.
  virtual std::string GetStream(const Ref<IHierarchicalObject>& pObject) = 0;
  virtual const std::string& GetContainerName() const = 0;
  // Copies one blob inside the container and returns once the copy is complete; EOSError when the
  // service refused or failed it.
  virtual void CopyBlob(const std::string& pSourceName, const std::string& pTargetName) = 0;
  virtual void DeleteBlob(const std::string& pName) = 0;
  // The blob to pLocalPath by way of a temporary name beside it.
  virtual void DownloadBlob(const std::string& pName, const std::string& pLocalPath) = 0;
  // All blobs whose names start with pPrefix, or those directly in it and its sub-folders
  // (pDelimiter "/"), every page.
  virtual TAzureBlobPage ListAll(const std::string& pPrefix, const std::string& pDelimiter) = 0;
  // The same page by page, each handed over as it arrives.
  virtual void ListPages(const std::string& pPrefix, const std::string& pDelimiter,
                         const std::function<void(TAzureBlobPage& pPage)>& pOnPage) = 0;
};

class TAzureRemoteStorageService : public TBaseUnixRemoteStorageService, public virtual IAzureStorageService {
public:
  TAzureRemoteStorageService(const std::string& pAccountName, const std::string& pAccessKey,
                             const std::string& pContainerName);
  // For a target's path ("azureblob://container/..."); the login comes at sign-in.
  explicit TAzureRemoteStorageService(const std::string& pPath);

  // ---- IRemoteStorageService
  void Delete(const Ref<IHierarchicalObject>& pObject, bool pNoUndo) override;
  // Into the target folder (or the container's top) under the file's own name.
  void Upload(const std::string& pLocalPath, const Ref<IHierarchicalObject>& pTargetFolder, uint32_t pOptions) override;
  // To a temporary name beside pLocalPath, renamed when complete; nothing is left on failure.
  void Download(const Ref<IHierarchicalObject>& pObject, const std::string& pLocalPath) override;
  // Full paths ("azureblob://container/name") inside the container; complete when it returns.
  void Copy(const std::string& pSourcePath, const std::string& pDestinationPath) override;
  // A container holds no empty folders: nothing happens.
  void CreateFolder(const std::string& pParentPath, const std::string& pName,
                    const std::string& pTemplatePath) override;

  // ---- IAzureStorageService
  std::unique_ptr<TAzureBlobClient> GetBlobService() override;
  Ref<IAzureStorageService> Clone() override;
  void SetWasCanceled(bool pValue) override { fWasCanceled = pValue; }
  bool WasCanceled() override { return fWasCanceled; }
  std::string GetStream(const Ref<IHierarchicalObject>& pObject) override;
  const std::string& GetContainerName() const override { return fContainerName; }
  void CopyBlob(const std::string& pSourceName, const std::string& pTargetName) override;
  void DeleteBlob(const std::string& pName) override;
  TAzureBlobPage ListAll(const std::string& pPrefix, const std::string& pDelimiter) override;
  void ListPages(const std::string& pPrefix, const std::string& pDelimiter,
                 const std::function<void(TAzureBlobPage& pPage)>& pOnPage) override;

  void DownloadBlob(const std::string& pName, const std::string& pLocalPath) override;
  // Uploads text as a blob (the tests and the benchmark fill containers with it).
  void PutBlob(const std::string& pName, const std::string& pContent);

  TURL GetBaseURL() override;

  // "azureblob" URLs, and http(s) URLs of the Blob storage domain, with a host.
  static bool IsValid(const TURL& pURL);
  // A browser or REST URL in the internal form.
  static TURL ConvertToInternalURL(const TURL& pURL);
  // The folder path inside the container: no leading "/", one trailing "/"; empty stays empty.
  static std::string ExtractSubPath(const TURL& pURL);
  // The blob name of a full path.
  static std::string GetFullBlobName(const std::string& pFullPath);
  // Whether a folder (or, for an empty path, anything) exists in the container.
  static bool CheckFolderPath(const std::string& pContainerName, const std::string& pFolderPath,
                              TAzureBlobClient& pClient);
  // The connection with the product option CustomAzureBlobEndpoint applied: "https://" dropped,
  // another given scheme kept, the account's name put in front of a host that has no such part.
  static void ApplyCustomEndpoint(TAzureConnection& pConnection);
  // Raises the failure of an answer of 400 or above; 403 as a refused login.
  static void CheckResponse(const TRESTResponse& pResponse, const std::string& pWhat);

  // Tests: the pause between retries in place of sleeping.
  using TSleeper = std::function<void(std::chrono::milliseconds)>;
  static void SetRetrySleeper(TSleeper pSleeper);
  // Tests: blobs per listing page; 0 for the usual 5000.
  static void SetBlobPageSize(int32_t pSize);

protected:
  void PerformAuthAttempt(const TURL& pURL) override;

private:
  // Runs pOperation; a network failure is tried again with doubled pauses.
  void WithRetries(const std::function<void()>& pOperation);
  TAzureConnection Connection();
  std::string BlobNameOf(const Ref<IHierarchicalObject>& pObject);

  std::mutex fConnectionLock;
  TAzureConnection fConnection;
  std::string fContainerName;
  std::atomic<bool> fWasCanceled{false};
};

} // namespace kiv
