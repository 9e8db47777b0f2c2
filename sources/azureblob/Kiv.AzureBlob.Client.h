// The Blob service of one storage account, spoken directly over HTTPS: each request is signed with
// the account key (Shared Key, HMAC-SHA256), and the XML of the listings is read into records.
// A client is cheap and holds no connection; any thread may use its own. Transport failures raise
// ERequestError (status 0); every other answer is returned with its status for the caller to judge.
#pragma once

#include "sources/cloud/Kiv.RESTUtils.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kiv {

// Where and as whom the client signs in.
struct TAzureConnection {
  std::string AccountName;
  // Base64, as the portal shows it.
  std::string AccountKey;
  // "https" unless an endpoint names another scheme.
  std::string Protocol = "https";
  bool UseDefaultEndpoints = true;
  // host[:port] of the account's blob service when not the default one.
  std::string BlobEndpoint;
};

struct TAzureContainerItem {
  std::string Name;
};

// A blob of a listing with its properties in the order of the answer.
struct TAzureBlobItem {
  std::string Name;
  std::vector<std::pair<std::string, std::string>> Properties;
  // The property of that name; empty when the answer has none.
  std::string Property(const std::string& pName) const;
};

struct TAzureContainerPage {
  std::vector<TAzureContainerItem> Containers;
  std::string NextMarker;
};

struct TAzureBlobPage {
  std::vector<TAzureBlobItem> Blobs;
  // The names of the folders a delimiter listing found, each ending in the delimiter.
  std::vector<std::string> Prefixes;
  std::string NextMarker;
};

// An answer that is no listing XML.
KIV_DECLARE_EXCEPTION(EAzureXMLError, Exception)

class TAzureBlobClient {
public:
  static constexpr const char* APIVersion = "2015-02-21";
  // The domain of the accounts' default endpoints.
  static constexpr const char* BlobDomain = "blob.core.windows.net";

  explicit TAzureBlobClient(TAzureConnection pConnection);

  // The address of the account's service, without a trailing "/": "https://account.domain", or,
  // for an endpoint that is an IP address or "localhost", the account as the first path part.
  std::string ServiceURL() const;
  // The address of a blob (pName unencoded).
  std::string BlobURL(const std::string& pContainer, const std::string& pName) const;

  TRESTResponse ListContainers(const std::string& pMarker, int32_t pMaxResults, bool pWithMetadata);
  TRESTResponse ListBlobs(const std::string& pContainer, const std::string& pPrefix, const std::string& pDelimiter,
                          const std::string& pMarker, int32_t pMaxResults);
  // With pOutputFile the content of a successful answer goes to that file.
  TRESTResponse GetBlob(const std::string& pContainer, const std::string& pName, const std::string& pOutputFile = {});
  TRESTResponse GetBlobProperties(const std::string& pContainer, const std::string& pName);
  TRESTResponse GetBlobMetadata(const std::string& pContainer, const std::string& pName);
  TRESTResponse PutBlockBlob(const std::string& pContainer, const std::string& pName, const std::string& pContent);
  TRESTResponse DeleteBlob(const std::string& pContainer, const std::string& pName);
  // Server-side copy inside the account; the answer carries x-ms-copy-status.
  TRESTResponse CopyBlob(const std::string& pContainer, const std::string& pSourceName, const std::string& pTargetName);
  TRESTResponse CreateContainer(const std::string& pContainer);

  // EAzureXMLError when the text is no such answer.
  static TAzureContainerPage ParseContainerList(const std::string& pXML);
  static TAzureBlobPage ParseBlobList(const std::string& pXML);
  // The code and message of an error answer; empty when it has none.
  static std::pair<std::string, std::string> ParseError(const std::string& pXML);

  // The text the request is signed over (exposed for the tests of the signature).
  static std::string StringToSign(const std::string& pMethod, const std::vector<std::string>& pHeaders,
                                  const std::string& pCanonicalizedResource);
  // "SharedKey account:signature"; EInvalidArgumentValue for a key that is no Base64.
  static std::string Authorization(const std::string& pAccount, const std::string& pKey,
                                   const std::string& pStringToSign);
  // The date text of an HTTP header for the given Unix time.
  static std::string HTTPDate(int64_t pUnixTime);

private:
  struct TQuery {
    std::vector<std::pair<std::string, std::string>> Parameters;
  };
  TRESTResponse Send(const std::string& pMethod, const std::string& pPath, const TQuery& pQuery,
                     std::vector<std::string> pHeaders, const std::string& pBody, const std::string& pOutputFile = {});
  bool PathStyle() const;

  TAzureConnection fConnection;
};

} // namespace kiv
