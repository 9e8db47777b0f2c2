#include "sources/azureblob/Kiv.AzureBlob.Service.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.StringUtils.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "sources/cloud/Kiv.HTTPStatus.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <unistd.h>

namespace kiv {

namespace {

constexpr const char* cCredentialsText =
    "The connection to the chosen container could not be established with the provided credentials. Please make "
    "sure to use the correct storage account name and access key.";
constexpr const char* cEndpointText =
    "The connection test was unsuccessful. In case you set up a custom endpoint in the scan dialog, please check if "
    "it is the correct one and if this was intended.";
constexpr int cRetryBudget = 3;
constexpr int32_t cBlobPage = 5000;
std::atomic<int32_t> gBlobPage{0};

std::mutex gSleeperLock;
TAzureRemoteStorageService::TSleeper gSleeper;

void Pause(std::chrono::milliseconds pDelay) {
  TAzureRemoteStorageService::TSleeper sleeper;
  {
    std::lock_guard lock(gSleeperLock);
    sleeper = gSleeper;
  }
  if (sleeper) sleeper(pDelay);
  else std::this_thread::sleep_for(pDelay);
}

std::chrono::milliseconds FirstDelay() {
  thread_local std::mt19937 random{std::random_device{}()};
  return std::chrono::milliseconds(900 + std::uniform_int_distribution<int>(0, 199)(random));
}

bool IsTransportFailure(const ERequestError& pError) { return pError.StatusCode() == 0; }

// Transport failures of a call as the system's network errors.
template <class F>
auto Guarded(F&& pCall) -> decltype(pCall()) {
  try {
    return pCall();
  } catch (const ERequestError& e) {
    if (!IsTransportFailure(e)) throw;
    throw EOSError::CreateWithMessage(e.Message(), cErrorInternetCannotConnect);
  } catch (const EAzureXMLError& e) {
    throw EOSError::CreateWithMessage(e.Message(), cErrorInternetConnectionReset);
  }
}

std::string WithoutLeadingSlashes(std::string pText) {
  size_t first = pText.find_first_not_of('/');
  return first == std::string::npos ? std::string() : pText.substr(first);
}

bool IsAddress(const std::string& pHost) {
  unsigned char address[16];
  std::string host = pHost;
  if (!host.empty() && host.front() == '[') host = host.substr(1, host.find(']') - 1);
  else host = host.substr(0, host.find(':'));
  return SameText(host, "localhost") || inet_pton(AF_INET, host.c_str(), address) == 1 ||
         inet_pton(AF_INET6, host.c_str(), address) == 1;
}

std::string CustomEndpointOption() {
  auto* options = dynamic_cast<TKIVVedoZaredGlobalOptions*>(TKivGlobalOptions::Instance().Get());
  return options ? Trim(options->GetCustomAzureBlobEndpoint()) : std::string();
}

std::string StorageDomain() {
  std::string domain = TWebServiceHosts::Get().AzureBlobDomain;
  return domain.empty() || domain.front() == '.' ? domain : "." + domain;
}

} // namespace

TAzureRemoteStorageService::TAzureRemoteStorageService(const std::string& pAccountName, const std::string& pAccessKey,
                                                       const std::string& pContainerName)
    : TBaseUnixRemoteStorageService([&] {
        TURL url;
        url.Protocol = "azureblob";
        url.Host = pContainerName;
        url.Path = pContainerName.empty() ? "//" : "/";
        url.Username = pAccountName;
        return url;
      }()),
      fContainerName(pContainerName) {
  fConnection.AccountName = pAccountName;
  fConnection.AccountKey = pAccessKey;
  fConnection.Protocol = "https";
}

namespace {
TURL InternalURLOf(const std::string& pPath) {
  TURL url;
  if (!TURL::TryParse(pPath, url)) return url;
  if (!SameText(url.Protocol, "azureblob") && TAzureRemoteStorageService::IsValid(url))
    url = TAzureRemoteStorageService::ConvertToInternalURL(url);
  url.Host = LowerCaseText(url.Host);
  return url;
}
} // namespace

TAzureRemoteStorageService::TAzureRemoteStorageService(const std::string& pPath)
    : TAzureRemoteStorageService(InternalURLOf(pPath).Username, std::string(), InternalURLOf(pPath).Host) {}

void TAzureRemoteStorageService::SetBlobPageSize(int32_t pSize) { gBlobPage = pSize; }

void TAzureRemoteStorageService::SetRetrySleeper(TSleeper pSleeper) {
  std::lock_guard lock(gSleeperLock);
  gSleeper = std::move(pSleeper);
}

TAzureConnection TAzureRemoteStorageService::Connection() {
  std::lock_guard lock(fConnectionLock);
  return fConnection;
}

TURL TAzureRemoteStorageService::GetBaseURL() {
  TURL url = TBaseUnixRemoteStorageService::GetBaseURL();
  TAzureConnection connection = Connection();
  if (!connection.AccountName.empty()) url.Username = connection.AccountName;
  url.Password = connection.AccountKey;
  return url;
}

void TAzureRemoteStorageService::ApplyCustomEndpoint(TAzureConnection& pConnection) {
  std::string endpoint = CustomEndpointOption();
  if (endpoint.empty()) {
    pConnection.UseDefaultEndpoints = true;
    pConnection.BlobEndpoint.clear();
    pConnection.Protocol = "https";
    return;
  }
  // HTTPS unless the setting names plain HTTP itself.
  pConnection.Protocol = "https";
  if (TextStartsWith(endpoint, "https://")) {
    endpoint.erase(0, 8);
  } else if (TextStartsWith(endpoint, "http://")) {
    endpoint.erase(0, 7);
    pConnection.Protocol = "http";
  }
  while (!endpoint.empty() && endpoint.back() == '/') endpoint.pop_back();
  pConnection.UseDefaultEndpoints = false;
  const std::string prefix = pConnection.AccountName + ".";
  // An address takes the account as its first path part instead.
  if (!IsAddress(endpoint) && !TextStartsWith(endpoint, prefix)) endpoint = prefix + endpoint;
  pConnection.BlobEndpoint = endpoint;
}

std::unique_ptr<TAzureBlobClient> TAzureRemoteStorageService::GetBlobService() {
  TAzureConnection connection = Connection();
  ApplyCustomEndpoint(connection);
  return std::make_unique<TAzureBlobClient>(std::move(connection));
}

Ref<IAzureStorageService> TAzureRemoteStorageService::Clone() {
  TAzureConnection connection = Connection();
  auto clone = Make<TAzureRemoteStorageService>(connection.AccountName, connection.AccountKey, fContainerName);
  clone->SetWasCanceled(WasCanceled());
  return clone;
}

void TAzureRemoteStorageService::CheckResponse(const TRESTResponse& pResponse, const std::string& pWhat) {
  if (pResponse.StatusCode < 400) return;
  auto [code, message] = TAzureBlobClient::ParseError(pResponse.Body);
  if (pResponse.StatusCode == 403) RaiseHTTPStatusError(401, cCredentialsText);
  std::string text =
      pWhat + ": " + (pResponse.StatusText.empty() ? std::to_string(pResponse.StatusCode) : pResponse.StatusText);
  if (!code.empty()) text += " (" + code + ")";
  if (!message.empty()) text += " " + message.substr(0, message.find('\n'));
  RaiseHTTPStatusError(pResponse.StatusCode, text);
}

void TAzureRemoteStorageService::PerformAuthAttempt(const TURL& pURL) {
  {
    std::lock_guard lock(fConnectionLock);
    fConnection.AccountName = pURL.Username;
    fConnection.AccountKey = pURL.Password;
  }
  auto clearKey = [this] {
    std::lock_guard lock(fConnectionLock);
    fConnection.AccountKey.clear();
  };
  TRESTResponse response;
  try {
    response = GetBlobService()->ListBlobs(fContainerName, {}, {}, {}, 1);
  } catch (const ERequestError& e) {
    if (!IsTransportFailure(e)) throw;
    clearKey();
    throw EOSError::CreateWithMessage(cCredentialsText, cErrorNotAuthenticated);
  } catch (const EInvalidArgumentValue&) {
    // A key that is no Base64 cannot be right.
    clearKey();
    throw EOSError::CreateWithMessage(cCredentialsText, cErrorNotAuthenticated);
  }
  if (response.StatusCode == 200) {
    try {
      (void)TAzureBlobClient::ParseBlobList(response.Body);
    } catch (const EAzureXMLError& e) {
      clearKey();
      TDebug::Log(std::string("TAzureRemoteStorageService.PerformAuthAttempt: ") + e.Message());
      RaiseHTTPStatusError(400, cEndpointText);
    }
    return;
  }
  TDebug::Log("TCloudResponseInfo.StatusMessage: " + response.StatusText +
              " Code: " + std::to_string(response.StatusCode));
  clearKey();
  if (response.StatusCode == 403) RaiseHTTPStatusError(401, cCredentialsText);
  if (response.StatusCode >= 400) CheckResponse(response, "The connection test failed");
  throw EOSError::CreateWithMessage(cEndpointText, 1);
}

void TAzureRemoteStorageService::WithRetries(const std::function<void()>& pOperation) {
  std::chrono::milliseconds delay = FirstDelay();
  for (int budget = cRetryBudget;; --budget) {
    try {
      pOperation();
      return;
    } catch (const ERequestError& e) {
      if (!IsTransportFailure(e)) throw;
      if (budget < 1) throw EOSError::CreateWithMessage(e.Message(), cErrorInternetCannotConnect);
      TDebug::Log("Retry: " + std::to_string(budget));
      Pause(delay);
      delay *= 2;
    }
  }
}

std::string TAzureRemoteStorageService::GetFullBlobName(const std::string& pFullPath) {
  TURL url;
  if (!TURL::TryParse(pFullPath, url))
    throw EOSError("URL could not be parsed: " + TURL::StripCredentials(pFullPath), 0);
  return WithoutLeadingSlashes(url.Path);
}

std::string TAzureRemoteStorageService::BlobNameOf(const Ref<IHierarchicalObject>& pObject) {
  if (!pObject) return {};
  return GetFullBlobName(pObject->GetFullPath());
}

void TAzureRemoteStorageService::DeleteBlob(const std::string& pName) {
  if (pName.empty()) return;
  WithRetries([&] {
    TRESTResponse response = GetBlobService()->DeleteBlob(fContainerName, pName);
    CheckResponse(response, "The blob " + pName + " could not be deleted");
  });
}

void TAzureRemoteStorageService::Delete(const Ref<IHierarchicalObject>& pObject, bool) {
  if (!pObject || pObject->GetFullPath().empty()) return;
  DeleteBlob(BlobNameOf(pObject));
}

void TAzureRemoteStorageService::PutBlob(const std::string& pName, const std::string& pContent) {
  WithRetries([&] {
    TRESTResponse response = GetBlobService()->PutBlockBlob(fContainerName, pName, pContent);
    CheckResponse(response, "The blob " + pName + " could not be uploaded");
    if (response.StatusCode != 201 && response.StatusCode != 0)
      RaiseHTTPStatusError(response.StatusCode, response.StatusText);
  });
}

void TAzureRemoteStorageService::Upload(const std::string& pLocalPath, const Ref<IHierarchicalObject>& pTargetFolder,
                                        uint32_t) {
  Authenticate(false);
  std::ifstream in(pLocalPath, std::ios::binary);
  if (!in) throw EOSError::FromErrno(errno, pLocalPath);
  std::stringstream content;
  content << in.rdbuf();
  std::string name = std::filesystem::path(pLocalPath).filename().string();
  if (pTargetFolder) {
    std::string folder = BlobNameOf(pTargetFolder);
    while (!folder.empty() && folder.back() == '/') folder.pop_back();
    if (!folder.empty()) name = folder + "/" + name;
  }
  PutBlob(name, content.str());
}

void TAzureRemoteStorageService::Download(const Ref<IHierarchicalObject>& pObject, const std::string& pLocalPath) {
  DownloadBlob(BlobNameOf(pObject), pLocalPath);
}

void TAzureRemoteStorageService::DownloadBlob(const std::string& pName, const std::string& pLocalPath) {
  const std::string& name = pName;
  const std::filesystem::path target(pLocalPath);
  std::error_code error;
  if (target.has_parent_path()) std::filesystem::create_directories(target.parent_path(), error);
  std::string temporary = pLocalPath + ".XXXXXX.part";
  int descriptor = mkstemps(temporary.data(), 5);
  if (descriptor < 0) throw EOSError::FromErrno(errno, pLocalPath);
  close(descriptor);
  try {
    WithRetries([&] {
      TRESTResponse response = GetBlobService()->GetBlob(fContainerName, name, temporary);
      CheckResponse(response, "The blob " + name + " could not be downloaded");
      if (response.StatusCode != 200) RaiseHTTPStatusError(500, "The blob " + name + " could not be downloaded");
    });
    if (std::rename(temporary.c_str(), pLocalPath.c_str()) != 0) throw EOSError::FromErrno(errno, pLocalPath);
  } catch (...) {
    std::remove(temporary.c_str());
    throw;
  }
}

void TAzureRemoteStorageService::CopyBlob(const std::string& pSourceName, const std::string& pTargetName) {
  WithRetries([&] {
    std::unique_ptr<TAzureBlobClient> client = GetBlobService();
    TRESTResponse response = client->CopyBlob(fContainerName, pSourceName, pTargetName);
    CheckResponse(response, "The blob " + pSourceName + " could not be copied");
    if (response.StatusCode != 201 && response.StatusCode != 202)
      throw EOSError("The blob " + pSourceName + " could not be copied: " + response.StatusText, 1);
    std::string status = response.Header("x-ms-copy-status");
    const std::string id = response.Header("x-ms-copy-id");
    // A copy the service finishes later is complete only once the target says so.
    std::chrono::milliseconds pause(50);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(30);
    while (SameText(status, "pending")) {
      if (std::chrono::steady_clock::now() > deadline)
        throw EOSError("The copy of " + pSourceName + " did not finish in time.", 1460);
      std::this_thread::sleep_for(pause);
      pause = std::min(pause * 2, std::chrono::milliseconds(2000));
      TRESTResponse properties = client->GetBlobProperties(fContainerName, pTargetName);
      CheckResponse(properties, "The copy of " + pSourceName + " could not be checked");
      if (!id.empty() && properties.Header("x-ms-copy-id") != id)
        throw EOSError("The copy of " + pSourceName + " was replaced by another.", 1);
      status = properties.Header("x-ms-copy-status");
    }
    if (!SameText(status, "success"))
      throw EOSError("The blob " + pSourceName + " could not be copied (copy status \"" + status + "\").", 1);
  });
}

void TAzureRemoteStorageService::Copy(const std::string& pSourcePath, const std::string& pDestinationPath) {
  TURL source;
  if (!TURL::TryParse(pSourcePath, source)) throw EOSError::CreateWithPath(50, TURL::StripCredentials(pSourcePath));
  if (!SameText(source.Protocol, "azureblob")) throw EOSError::CreateWithPath(13, TURL::StripCredentials(pSourcePath));
  CopyBlob(WithoutLeadingSlashes(source.Path), GetFullBlobName(pDestinationPath));
}

void TAzureRemoteStorageService::CreateFolder(const std::string&, const std::string&, const std::string&) {}

std::string TAzureRemoteStorageService::GetStream(const Ref<IHierarchicalObject>& pObject) {
  const std::string name = BlobNameOf(pObject);
  return Guarded([&] {
    TRESTResponse response = GetBlobService()->GetBlob(fContainerName, name);
    CheckResponse(response, "The blob " + name + " could not be read");
    return std::move(response.Body);
  });
}

void TAzureRemoteStorageService::ListPages(const std::string& pPrefix, const std::string& pDelimiter,
                                           const std::function<void(TAzureBlobPage& pPage)>& pOnPage) {
  Guarded([&] {
    std::unique_ptr<TAzureBlobClient> client = GetBlobService();
    std::string marker;
    do {
      TRESTResponse response = client->ListBlobs(fContainerName, pPrefix, pDelimiter, marker,
                                                 gBlobPage > 0 ? gBlobPage.load() : cBlobPage);
      CheckResponse(response, "The blobs of " + fContainerName + " could not be listed");
      TAzureBlobPage page = TAzureBlobClient::ParseBlobList(response.Body);
      marker = page.NextMarker;
      pOnPage(page);
    } while (!marker.empty());
  });
}

TAzureBlobPage TAzureRemoteStorageService::ListAll(const std::string& pPrefix, const std::string& pDelimiter) {
  TAzureBlobPage all;
  ListPages(pPrefix, pDelimiter, [&](TAzureBlobPage& pPage) {
    all.Blobs.insert(all.Blobs.end(), std::make_move_iterator(pPage.Blobs.begin()),
                     std::make_move_iterator(pPage.Blobs.end()));
    all.Prefixes.insert(all.Prefixes.end(), pPage.Prefixes.begin(), pPage.Prefixes.end());
  });
  return all;
}

bool TAzureRemoteStorageService::CheckFolderPath(const std::string& pContainerName, const std::string& pFolderPath,
                                                 TAzureBlobClient& pClient) {
  return Guarded([&] {
    TRESTResponse response = pClient.ListBlobs(pContainerName, pFolderPath, "/", {}, 1);
    CheckResponse(response, "The folder " + pFolderPath + " could not be checked");
    TAzureBlobPage page = TAzureBlobClient::ParseBlobList(response.Body);
    return !page.Blobs.empty() || !page.Prefixes.empty() || !page.NextMarker.empty();
  });
}

bool TAzureRemoteStorageService::IsValid(const TURL& pURL) {
  if (pURL.Host.empty()) return false;
  if (SameText(pURL.Protocol, "azureblob")) return true;
  return TextStartsWith(pURL.Protocol, "http") && TextEndsWith(pURL.Host, StorageDomain());
}

TURL TAzureRemoteStorageService::ConvertToInternalURL(const TURL& pURL) {
  std::string container, folder;
  const std::string& path = pURL.Path;
  size_t first = path.find('/');
  size_t second = first == std::string::npos ? std::string::npos : path.find('/', first + 1);
  if (second == std::string::npos) {
    container = path;
  } else {
    container = path.substr(0, second);
    folder = path.substr(second);
    if (folder == "/") folder.clear();
  }
  container = WithoutLeadingSlashes(container);
  std::string account = pURL.Host;
  const std::string domain = StorageDomain();
  if (TextEndsWith(account, domain)) account.erase(account.size() - domain.size());
  TURL result;
  result.Protocol = "azureblob";
  result.Host = container;
  result.Path = folder;
  result.Username = account;
  result.Password = pURL.Password;
  return result;
}

std::string TAzureRemoteStorageService::ExtractSubPath(const TURL& pURL) {
  std::string path = WithoutLeadingSlashes(pURL.Path);
  if (!path.empty() && path.back() != '/') path += '/';
  return path;
}

} // namespace kiv
