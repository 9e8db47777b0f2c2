#include "sources/s3/Kiv.S3.Service.h"

#include "lib/core/Kiv.ByteStreams.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/io/Kiv.Curl.Api.h"
#include "lib/io/Kiv.Net.TlsPeer.h"
#include "lib/settings/Kiv.XMLUtils.h"
#include "sources/cloud/Kiv.HTTPStatus.h"
#include "sources/cloud/Kiv.RESTUtils.h"

#include <libxml/tree.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <strings.h>
#include <thread>
#include <unistd.h>

namespace kiv {

namespace {

std::mutex gHostLock;
std::string gPublicHost = "s3.amazonaws.com";

constexpr const char* cDefaultRegion = "us-east-1";

bool S3StartsWithText(std::string_view pText, std::string_view pPrefix) {
  return pText.size() >= pPrefix.size() && strncasecmp(pText.data(), pPrefix.data(), pPrefix.size()) == 0;
}

std::string NameOf(const xmlNode* pNode) { return reinterpret_cast<const char*>(pNode->name); }

std::string TextOf(const xmlNode* pNode) { return TKIVXMLDomElement::NodeText(pNode); }

const xmlNode* Child(const xmlNode* pNode, std::string_view pName) {
  for (const xmlNode* c = pNode->children; c; c = c->next)
    if (c->type == XML_ELEMENT_NODE && SameText(NameOf(c), pName)) return c;
  return nullptr;
}

// "<Error><Code>..</Code><Message>..</Message></Error>" of a failed answer.
std::string ErrorDetail(const std::string& pBody) {
  if (pBody.empty()) return {};
  TXMLDocument document;
  std::string error;
  if (!document.LoadFromText(pBody, error) || !document.Root() || !SameText(NameOf(document.Root()), "Error"))
    return {};
  const xmlNode* code = Child(document.Root(), "Code");
  const xmlNode* message = Child(document.Root(), "Message");
  std::string text = code ? TextOf(code) : std::string();
  if (message) text += (text.empty() ? "" : ": ") + TextOf(message);
  return text;
}

bool IsLoopback(const std::string& pHost) {
  std::string host =
      pHost.substr(0, pHost.rfind(':') == std::string::npos || pHost.front() == '[' ? pHost.size() : pHost.rfind(':'));
  if (!pHost.empty() && pHost.front() == '[') host = pHost.substr(1, pHost.find(']') - 1);
  return SameText(host, "localhost") || host.starts_with("127.") || host == "::1";
}

uint32_t FirstDelay() {
  static thread_local std::mt19937 random(std::random_device{}());
  return 900 + std::uniform_int_distribution<uint32_t>(0, 199)(random);
}

// Transfer failures after which the same request may simply be sent again.
bool Transient(CURLcode pCode) {
  return pCode == CURLE_GOT_NOTHING || pCode == CURLE_RECV_ERROR || pCode == CURLE_SEND_ERROR ||
         pCode == CURLE_PARTIAL_FILE;
}

// One easy handle per thread, kept between requests: its connections stay open, so a scan does not
// pay a new connection (and TLS handshake) for every folder.
CURL* ThreadHandle() {
  thread_local TCurlHandle handle;
  if (!handle) handle.reset(Curl().EasyInit());
  return handle.get();
}

struct TTransfer {
  CURL* Handle = nullptr;
  TTlsPeerCheck Peer;
  TCurlList Headers;
  char Error[CURL_ERROR_SIZE] = {};
  TCloudResponseInfo Response;
  std::string Body;
  int SinkFd = -1;
  bool SinkFailed = false;

  static size_t OnHeader(char* pData, size_t pSize, size_t pCount, void* pUser) {
    auto* self = static_cast<TTransfer*>(pUser);
    std::string_view line(pData, pSize * pCount);
    while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);
    if (line.size() > 5 && strncasecmp(line.data(), "HTTP/", 5) == 0) {
      self->Response.Headers.clear();
      self->Response.StatusMessage.clear();
      size_t code = line.find(' ');
      size_t reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
      if (reason != std::string_view::npos) self->Response.StatusMessage = std::string(line.substr(reason + 1));
    } else if (size_t colon = line.find(':'); colon != std::string_view::npos) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
      self->Response.Headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
    }
    return pSize * pCount;
  }

  static size_t OnData(char* pData, size_t pSize, size_t pCount, void* pUser) {
    auto* self = static_cast<TTransfer*>(pUser);
    const size_t size = pSize * pCount;
    long status = 0;
    Curl().EasyGetinfo(self->Handle, CURLINFO_RESPONSE_CODE, &status);
    if (self->SinkFd >= 0 && status >= 200 && status < 300) {
      for (size_t done = 0; done < size;) {
        const ssize_t written = ::write(self->SinkFd, pData + done, size - done);
        if (written <= 0) {
          self->SinkFailed = true;
          return 0;
        }
        done += static_cast<size_t>(written);
      }
      return size;
    }
    self->Body.append(pData, size);
    return size;
  }

  template <class T>
  void Set(CURLoption pOption, T pValue) {
    Curl().EasySetopt(Handle, pOption, pValue);
  }

  void AddHeader(const std::string& pHeader) {
    curl_slist* list = Curl().SlistAppend(Headers.get(), pHeader.c_str());
    if (list) {
      (void)Headers.release();
      Headers.reset(list);
    }
  }
};

} // namespace

std::string GetS3PublicHost() {
  std::lock_guard lock(gHostLock);
  return gPublicHost;
}

void SetS3PublicHost(std::string pHost) {
  std::lock_guard lock(gHostLock);
  gPublicHost = std::move(pHost);
}

std::string TCloudResponseInfo::HeadersText() const {
  std::string text;
  for (const auto& [name, value] : Headers) text += name + "=" + value + "\r\n";
  return text;
}

// ---- Listing --------------------------------------------------------------------------------------

namespace {

TAmazonObjectResult ParseObjectEntry(const xmlNode* pEntry) {
  TAmazonObjectResult object;
  for (const xmlNode* c = pEntry->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    const std::string name = NameOf(c);
    if (SameText(name, "Key")) object.Name = TextOf(c);
    else if (SameText(name, "LastModified")) object.LastModified = TextOf(c);
    else if (SameText(name, "ETag")) object.ETag = TextOf(c);
    else if (SameText(name, "StorageClass")) object.StorageClass = TextOf(c);
    else if (SameText(name, "VersionId")) object.VersionId = TextOf(c);
    else if (SameText(name, "IsLatest")) object.IsLatest = SameText(TextOf(c), "true");
    else if (SameText(name, "Size")) object.Size = std::stoll(TextOf(c));
    else if (SameText(name, "Owner")) {
      if (const xmlNode* id = Child(c, "ID")) object.OwnerID = TextOf(id);
      if (const xmlNode* display = Child(c, "DisplayName")) object.OwnerDisplayName = TextOf(display);
    }
  }
  return object;
}

} // namespace

std::unique_ptr<TAmazonBucketResult> ParseBucketListing(const std::string& pText, TCloudResponseInfo* pResponse) {
  if (pText.empty()) return nullptr;
  TXMLDocument document;
  std::string error;
  if (!document.LoadFromText(TXMLUtils::FilterInvalidChars(pText), error) || !document.Root()) return nullptr;
  const xmlNode* root = document.Root();
  const bool versions = SameText(NameOf(root), "ListVersionsResult");
  if (!versions && !SameText(NameOf(root), "ListBucketResult")) return nullptr;
  const xmlNode* nameNode = Child(root, "Name");
  if (!nameNode) return nullptr;
  auto result = std::make_unique<TAmazonBucketResult>();
  result->Name = TextOf(nameNode);
  bool markerGiven = false;
  for (const xmlNode* c = root->children; c; c = c->next) {
    if (c->type != XML_ELEMENT_NODE) continue;
    const std::string name = NameOf(c);
    if (SameText(name, "Prefix")) result->RequestPrefix = TextOf(c);
    else if (SameText(name, "Delimiter")) result->RequestDelimiter = TextOf(c);
    else if (SameText(name, "NextMarker") || SameText(name, "NextKeyMarker")) {
      // The marker the request sent names this page, not the next one.
      if (!TextOf(c).empty()) {
        result->Marker = TextOf(c);
        markerGiven = true;
      }
    } else if (SameText(name, "NextVersionIdMarker") && versions) result->VersionIdMarker = TextOf(c);
    else if (SameText(name, "MaxKeys")) {
      try {
        result->RequestMaxKeys = std::stoi(TextOf(c));
      } catch (const std::exception&) {
        result->RequestMaxKeys = 0;
      }
    } else if (SameText(name, "IsTruncated")) result->IsTruncated = !SameText(TextOf(c), "false");
    else if (SameText(name, "Contents") || SameText(name, "Version")) {
      TAmazonObjectResult object = ParseObjectEntry(c);
      if (!object.Name.empty()) result->Objects.push_back(std::move(object));
    } else if (SameText(name, "CommonPrefixes")) {
      for (const xmlNode* p = c->children; p; p = p->next)
        if (p->type == XML_ELEMENT_NODE && SameText(NameOf(p), "Prefix")) result->Prefixes.push_back(TextOf(p));
    }
  }
  // A truncated page without a next marker goes on after the greatest name it held: its last key
  // or its last folder, whichever sorts later.
  if (result->IsTruncated && !markerGiven) {
    std::string last = result->Objects.empty() ? std::string() : result->Objects.back().Name;
    if (!result->Prefixes.empty() && result->Prefixes.back() > last) last = result->Prefixes.back();
    result->Marker = last;
    if (pResponse) {
      if (versions) {
        pResponse->Headers.emplace_back("key-marker", last);
        if (!result->Objects.empty())
          pResponse->Headers.emplace_back("version-id-marker", result->Objects.back().VersionId);
      } else {
        pResponse->Headers.emplace_back("marker", last);
      }
    }
  }
  return result;
}

// ---- The service ----------------------------------------------------------------------------------

struct TS3BaseService::TConnection {
  std::mutex Lock;
  std::string AccountName, AccountKey;
  std::string Protocol = "https";
  // Fixed by the target: no switch to plain http.
  bool SchemeGiven = false;
  // host[:port]; empty for Amazon (the public host).
  std::string StorageEndpoint;
  std::string Region;
  std::atomic<bool> SignedIn{false};
  std::atomic<int64_t> ListingRequests{0};
};

TS3BaseService::TS3BaseService(const TURL& pBaseURL, bool pCompatible, std::shared_ptr<TConnection> pConnection,
                               std::string pBucket, std::string pRegion)
    : TBaseUnixRemoteStorageService(pBaseURL), fConnection(std::move(pConnection)), fIsCompatible(pCompatible),
      fBucketName(std::move(pBucket)) {
  if (!pRegion.empty()) fBucketLocation = std::move(pRegion);
}

TS3BaseService::~TS3BaseService() = default;

std::string TS3BaseService::GetBucketName() {
  std::lock_guard lock(fLock);
  return fBucketName;
}

void TS3BaseService::SetBucket(const std::string& pName, const std::string& pRegion) {
  std::lock_guard lock(fLock);
  fBucketName = pName;
  if (pRegion.empty()) fBucketLocation.reset();
  else fBucketLocation = pRegion;
}

void TS3BaseService::UseKeys(const std::string& pAccessKey, const std::string& pSecretAccessKey) {
  fConnection->AccountName = pAccessKey;
  fConnection->AccountKey = pSecretAccessKey;
  if (pAccessKey.empty()) return;
  TURL url = GetBaseURL();
  url.Username = pAccessKey;
  url.Password = pSecretAccessKey;
  SetBaseURL(url);
}

void TS3BaseService::CopyStateTo(TS3BaseService& pClone) {
  std::lock_guard lock(fLock);
  pClone.fBucketName = fBucketName;
  pClone.fBucketLocation = fBucketLocation;
  pClone.fWasCancelled = fWasCancelled;
}

std::string TS3BaseService::GetEndpoint() {
  std::lock_guard lock(fConnection->Lock);
  return fConnection->StorageEndpoint.empty() ? GetS3PublicHost() : fConnection->StorageEndpoint;
}

std::string TS3BaseService::GetScheme() {
  std::lock_guard lock(fConnection->Lock);
  return fConnection->Protocol;
}

void TS3BaseService::Authenticate(bool pSingleAttempt) {
  if (fConnection->SignedIn.load(std::memory_order_acquire)) return;
  TBaseUnixRemoteStorageService::Authenticate(pSingleAttempt);
}

TCloudResponseInfo TS3BaseService::Send(const std::string& pMethod, const std::string& pBucket, const std::string& pKey,
                                        const TS3Pairs& pQuery, const std::string& pBody, const TS3Pairs& pHeaders,
                                        std::string* pBodyOut, int pSinkFd) {
  std::string accessKey, secretKey, scheme, endpoint;
  {
    std::lock_guard lock(fConnection->Lock);
    accessKey = fConnection->AccountName;
    secretKey = fConnection->AccountKey;
    scheme = fConnection->Protocol;
    endpoint = fConnection->StorageEndpoint;
  }
  std::string region = cDefaultRegion;
  if (!pBucket.empty() && !(pQuery.size() == 1 && pQuery.front().first == "location")) {
    std::string known = GetBucketRegion();
    if (!known.empty()) region = known;
  }
  TS3RequestToSign request;
  request.Method = pMethod;
  if (fIsCompatible) {
    request.Host = endpoint;
    request.Path = pBucket.empty() ? "/" : "/" + TS3Signature::UriEncode(pBucket, true);
    if (!pKey.empty()) request.Path += "/" + TS3Signature::UriEncode(pKey, false);
  } else if (pBucket.find('.') != std::string::npos) {
    // The service's certificate covers one level of names below its host: a bucket with dots
    // goes into the path.
    const std::string host = GetS3PublicHost();
    // Out of its own region the path form is redirected: the region's host serves it.
    request.Host = region != cDefaultRegion && host.starts_with("s3.") ? "s3." + region + host.substr(2) : host;
    request.Path = "/" + TS3Signature::UriEncode(pBucket, true) + "/" + TS3Signature::UriEncode(pKey, false);
  } else {
    request.Host = pBucket.empty() ? GetS3PublicHost() : pBucket + "." + GetS3PublicHost();
    request.Path = "/" + TS3Signature::UriEncode(pKey, false);
  }
  request.Query = pQuery;
  request.Headers = pHeaders;
  request.Payload = pBody;
  const std::string query = TS3Signature::CanonicalQuery(pQuery);
  const std::string url = scheme + "://" + request.Host + request.Path + (query.empty() ? "" : "?" + query);
  uint32_t delay = FirstDelay();
  for (int retries = 5;; --retries) {
    TS3Pairs signedHeaders = TS3Signature::Sign(request, accessKey, secretKey, region, TS3Signature::AmzDateNow());
    if (!LoadCurlApi()) throw EOSError::CreateWithMessage("The network library could not be loaded.", 1);
    TTransfer transfer;
    transfer.Handle = ThreadHandle();
    if (!transfer.Handle) throw EOSError::CreateWithMessage("The network library could not be initialised.", 1);
    transfer.SinkFd = pSinkFd;
    if (pSinkFd >= 0) {
      (void)::ftruncate(pSinkFd, 0);
      (void)::lseek(pSinkFd, 0, SEEK_SET);
    }
    transfer.Set(CURLOPT_URL, url.c_str());
    transfer.Set(CURLOPT_PROTOCOLS_STR, "http,https");
    transfer.Set(CURLOPT_NOSIGNAL, 1L);
    transfer.Set(CURLOPT_ERRORBUFFER, transfer.Error);
    transfer.Set(CURLOPT_HEADERFUNCTION, TTransfer::OnHeader);
    transfer.Set(CURLOPT_HEADERDATA, &transfer);
    transfer.Set(CURLOPT_WRITEFUNCTION, TTransfer::OnData);
    transfer.Set(CURLOPT_WRITEDATA, &transfer);
    transfer.Set(CURLOPT_CONNECTTIMEOUT_MS, 30000L);
    transfer.Set(CURLOPT_LOW_SPEED_LIMIT, 1L);
    transfer.Set(CURLOPT_LOW_SPEED_TIME, 60L);
    // The handle keeps the options of its last request: each one sets the method afresh.
    transfer.Set(CURLOPT_HTTPGET, 1L);
    transfer.Set(CURLOPT_CUSTOMREQUEST, pMethod.c_str());
    if (pMethod == "HEAD") transfer.Set(CURLOPT_NOBODY, 1L);
    if (pMethod == "PUT" || pMethod == "POST") {
      transfer.Set(CURLOPT_POSTFIELDS, pBody.data());
      transfer.Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(pBody.size()));
      transfer.AddHeader("Content-Type:");
    }
    transfer.AddHeader("Expect:");
    for (const auto& [name, value] : pHeaders) transfer.AddHeader(name + ": " + value);
    for (const auto& [name, value] : signedHeaders) transfer.AddHeader(name + ": " + value);
    transfer.Set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    UseTlsPeerCheck(transfer.Handle, transfer.Peer);
    const std::string caFile = TKivRESTUtils::GetCAFile();
    if (!caFile.empty()) transfer.Set(CURLOPT_CAINFO, caFile.c_str());
    transfer.Set(CURLOPT_HTTPHEADER, transfer.Headers.get());
    const CURLcode result = Curl().EasyPerform(transfer.Handle);
    long status = 0;
    Curl().EasyGetinfo(transfer.Handle, CURLINFO_RESPONSE_CODE, &status);
    // The handle outlives this request: nothing of it may point here afterwards.
    transfer.Set(CURLOPT_HTTPHEADER, static_cast<curl_slist*>(nullptr));
    transfer.Set(CURLOPT_ERRORBUFFER, static_cast<char*>(nullptr));
    if (result != CURLE_OK) {
      transfer.Peer.Failure.RaiseException();
      if (transfer.SinkFailed) throw EOSError::CreateWithMessage("The downloaded content could not be written.", 112);
      const std::string text = *transfer.Error ? std::string(transfer.Error) : Curl().EasyStrerror(result);
      if (Transient(result) && retries > 0) {
        TDebug::Log("Retry: " + std::to_string(retries));
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
        delay *= 2;
        continue;
      }
      EOSError error = EOSError::CreateWithMessage(text + ": " + TURL::StripCredentials(url), 1);
      // The store answered, but not in TLS: the caller may decide about plain http.
      if (result == CURLE_SSL_CONNECT_ERROR) error.ErrorCode = 12157;
      throw error;
    }
    TCloudResponseInfo response = std::move(transfer.Response);
    response.StatusCode = static_cast<int32_t>(status);
    if (IsErrorResponse(response)) {
      const std::string detail = ErrorDetail(transfer.Body);
      if (!detail.empty()) response.StatusMessage += " - " + detail;
    }
    if (pBodyOut) *pBodyOut = std::move(transfer.Body);
    return response;
  }
}

bool TS3BaseService::IsErrorResponse(const TCloudResponseInfo& pResponse) {
  if (pResponse.StatusCode > 0 && (pResponse.StatusCode < 200 || pResponse.StatusCode > 299)) {
    TDebug::Log("TCloudResponseInfo.StatusMessage: " + pResponse.StatusMessage);
    return true;
  }
  return false;
}

void TS3BaseService::CheckResponse(TCloudResponseInfo& pResponse) {
  if (!IsErrorResponse(pResponse)) return;
  if (pResponse.StatusMessage.find("SignatureDoesNotMatch") != std::string::npos)
    pResponse.StatusMessage += " Secret key may be wrong!";
  if (pResponse.StatusCode > 500)
    pResponse.StatusMessage =
        std::to_string(pResponse.StatusCode) + ": " + pResponse.StatusMessage + " (" + pResponse.HeadersText() + ")";
  RaiseHTTPStatusError(pResponse.StatusCode, pResponse.StatusMessage);
}

std::string TS3BaseService::GetBucketRegion() {
  {
    std::lock_guard lock(fLock);
    if (fBucketLocation) return *fBucketLocation;
  }
  ResolveBucketLocation();
  std::lock_guard lock(fLock);
  return fBucketLocation.value_or(std::string());
}

void TS3BaseService::ResolveBucketLocation() {
  std::string bucket;
  {
    std::lock_guard lock(fLock);
    if (fBucketLocation || fBucketName.empty()) return;
    bucket = fBucketName;
  }
  {
    std::lock_guard lock(fConnection->Lock);
    if (fConnection->AccountKey.empty()) return;
  }
  // The name as the store lists it wins over the letter case the user typed.
  for (const std::string& line : ListBuckets()) {
    const std::string name = line.substr(0, line.find('='));
    if (SameText(name, bucket)) {
      bucket = name;
      break;
    }
  }
  std::string body;
  TCloudResponseInfo response = Send("GET", bucket, {}, {{"location", ""}}, {}, {}, &body);
  std::string region;
  if (!IsErrorResponse(response)) {
    TXMLDocument document;
    std::string error;
    if (document.LoadFromText(body, error) && document.Root()) region = TextOf(document.Root());
  } else if (fIsCompatible && response.StatusCode != 401 && response.StatusCode != 403) {
    // A store that keeps no regions signs with the default one.
    response.StatusCode = 200;
  }
  {
    std::lock_guard lock(fLock);
    fBucketName = bucket;
    fBucketLocation = region;
  }
  CheckResponse(response);
}

std::vector<std::string> TS3BaseService::ListBuckets() {
  std::string body;
  TCloudResponseInfo response = Send("GET", {}, {}, {}, {}, {}, &body);
  CheckResponse(response);
  std::vector<std::string> buckets;
  TXMLDocument document;
  std::string error;
  if (!document.LoadFromText(body, error) || !document.Root()) return buckets;
  if (const xmlNode* list = Child(document.Root(), "Buckets"))
    for (const xmlNode* b = list->children; b; b = b->next) {
      if (b->type != XML_ELEMENT_NODE || !SameText(NameOf(b), "Bucket")) continue;
      const xmlNode* name = Child(b, "Name");
      const xmlNode* date = Child(b, "CreationDate");
      if (name) buckets.push_back(TextOf(name) + "=" + (date ? TextOf(date) : std::string()));
    }
  return buckets;
}

std::unique_ptr<TAmazonBucketResult> TS3BaseService::GetBucket(const std::string& pPrefix,
                                                               TCloudResponseInfo& pResponse,
                                                               const std::string& pMarker, bool pVersions) {
  return RequestListing(pPrefix, pResponse, pMarker, pVersions, true);
}

std::unique_ptr<TAmazonBucketResult> TS3BaseService::GetKeysBelow(const std::string& pPrefix,
                                                                  TCloudResponseInfo& pResponse,
                                                                  const std::string& pMarker) {
  return RequestListing(pPrefix, pResponse, pMarker, false, false);
}

int64_t TS3BaseService::ListingRequestCount() const { return fConnection->ListingRequests.load(); }

std::unique_ptr<TAmazonBucketResult> TS3BaseService::RequestListing(const std::string& pPrefix,
                                                                    TCloudResponseInfo& pResponse,
                                                                    const std::string& pMarker, bool pVersions,
                                                                    bool pDelimiter) {
  const std::string bucket = GetBucketName();
  if (bucket.empty())
    throw EInvalidOperation(
        std::string(fIsCompatible ? "TS3CompatibleRemoteStorageService" : "TAmazonRemoteStorageService") +
        ".GetBucket() can only be used with a valid bucket name.");
  Authenticate(false);
  TS3Pairs query = {{"prefix", pPrefix}};
  if (pDelimiter) query.insert(query.begin(), {"delimiter", "/"});
  if (pMarker == "-1-") query.emplace_back("max-keys", "1");
  else if (!pMarker.empty()) query.emplace_back(pVersions ? "key-marker" : "marker", pMarker);
  if (pVersions) query.emplace_back("versions", "");
  std::unique_ptr<TAmazonBucketResult> result;
  for (int attempt = 0; attempt < 2; ++attempt) {
    std::string body;
    ++fConnection->ListingRequests;
    pResponse = Send("GET", bucket, {}, query, {}, {}, &body);
    result = IsErrorResponse(pResponse) ? nullptr : ParseBucketListing(body, &pResponse);
    const bool retry = (!result && pResponse.StatusCode >= 500) ||
                       pResponse.StatusMessage.find("SignatureDoesNotMatch") != std::string::npos ||
                       pResponse.StatusMessage.find("PermanentRedirect") != std::string::npos ||
                       pResponse.StatusMessage.find("Moved Permanently") != std::string::npos;
    if (!retry || attempt == 1) break;
    if (pResponse.StatusMessage.find("PermanentRedirect") != std::string::npos ||
        pResponse.StatusMessage.find("Moved Permanently") != std::string::npos) {
      TDebug::Log("PermanentRedirect detected - resetting bucket location");
      std::lock_guard lock(fLock);
      fBucketLocation.reset();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(2000));
  }
  return result;
}

void TS3BaseService::UploadContent(const std::string& pBytes, const std::string& pKey) {
  const std::string bucket = GetBucketName();
  if (bucket.empty()) throw EOSError::CreateWithMessage("There is no bucket to store " + pKey + " in.", 87);
  Authenticate(false);
  TCloudResponseInfo response = Send("PUT", bucket, pKey, {}, pBytes, {{"x-amz-acl", "private"}}, nullptr);
  CheckResponse(response);
}

void TS3BaseService::DeleteKey(const std::string& pKey) {
  Authenticate(false);
  TCloudResponseInfo response = Send("DELETE", GetBucketName(), pKey, {}, {}, {}, nullptr);
  if (IsErrorResponse(response)) TDebug::Log("Unable to delete: " + pKey);
  CheckResponse(response);
}

bool TS3BaseService::SplitItemURL(const std::string& pURL, std::string& pBucket, std::string& pKey) {
  TURL url;
  if (!TURL::TryParse(pURL, url)) return false;
  std::string path = url.Path;
  while (!path.empty() && path.front() == '/') path.erase(0, 1);
  if (SameText(url.Protocol, "s3")) {
    pBucket = url.Host == "*" ? std::string() : url.Host;
    const std::string suffix = "." + GetS3PublicHost();
    if (pBucket.size() > suffix.size() && SameText(pBucket.substr(pBucket.size() - suffix.size()), suffix))
      pBucket.resize(pBucket.size() - suffix.size());
    pKey = path;
    return true;
  }
  if (SameText(url.Protocol, "s3c")) {
    const size_t slash = path.find('/');
    pBucket = path.substr(0, slash);
    pKey = slash == std::string::npos ? std::string() : path.substr(slash + 1);
    return true;
  }
  return false;
}

std::string TS3BaseService::URLOf(const std::string& pBucket, const std::string& pKey) {
  if (fIsCompatible)
    return "s3c://" + GetEndpoint() + TURL::EncodePath("/" + pBucket + (pKey.empty() ? "" : "/" + pKey));
  return "s3://" + pBucket + (pKey.empty() ? std::string() : TURL::EncodePath("/" + pKey));
}

std::string TS3BaseService::StorageRootURL() { return fIsCompatible ? "s3c://" + GetEndpoint() + "/" : "s3://*"; }

void TS3BaseService::Delete(const Ref<IHierarchicalObject>& pObject, bool) {
  if (!pObject) return;
  const std::string path = pObject->GetFullPath();
  if (path.empty()) return;
  std::string bucket, key;
  if (!SplitItemURL(path, bucket, key)) throw EOSError::CreateWithMessage("URL could not be parsed: " + path, 87);
  if (pObject->GetHierarchicalObjectType() == THierarchicalObjectType::htFolder && !key.ends_with('/')) key += '/';
  if (!SameText(bucket, GetBucketName())) SetBucket(bucket, {});
  DeleteKey(key);
}

void TS3BaseService::Upload(const std::string& pLocalPath, const Ref<IHierarchicalObject>& pTargetFolder, uint32_t) {
  Authenticate(false);
  FILE* file = std::fopen(pLocalPath.c_str(), "rb");
  if (!file) throw EOSError::FromErrno(errno, pLocalPath);
  std::string bytes;
  char buffer[65536];
  for (size_t n; (n = std::fread(buffer, 1, sizeof buffer, file)) > 0;) bytes.append(buffer, n);
  const bool failed = std::ferror(file);
  std::fclose(file);
  if (failed) throw EOSError::CreateWithPath(30, pLocalPath);
  const std::string name = pLocalPath.substr(pLocalPath.rfind('/') + 1);
  std::string bucket, key;
  if (pTargetFolder && SplitItemURL(pTargetFolder->GetFullPath(), bucket, key)) {
    if (!key.empty() && !key.ends_with('/')) key += '/';
    if (!bucket.empty() && !SameText(bucket, GetBucketName())) SetBucket(bucket, {});
  }
  UploadContent(bytes, key + name);
}

void TS3BaseService::Download(const Ref<IHierarchicalObject>& pObject, const std::string& pLocalPath) {
  std::string bucket, key;
  if (!pObject || !SplitItemURL(pObject->GetFullPath(), bucket, key))
    throw EOSError::CreateWithMessage("URL could not be parsed: " + (pObject ? pObject->GetFullPath() : ""), 87);
  Authenticate(false);
  if (!SameText(bucket, GetBucketName())) SetBucket(bucket, {});
  std::string temp = pLocalPath + ".partXXXXXX";
  const int fd = ::mkstemp(temp.data());
  if (fd < 0) throw EOSError::FromErrno(errno, pLocalPath);
  std::string body;
  TCloudResponseInfo response;
  try {
    response = Send("GET", bucket, key, {}, {}, {}, &body, fd);
    if (IsErrorResponse(response)) CheckResponse(response);
    if (::fsync(fd) != 0) throw EOSError::FromErrno(errno, pLocalPath);
  } catch (...) {
    ::close(fd);
    ::unlink(temp.c_str());
    throw;
  }
  ::close(fd);
  if (::rename(temp.c_str(), pLocalPath.c_str()) != 0) {
    const int error = errno;
    ::unlink(temp.c_str());
    throw EOSError::FromErrno(error, pLocalPath);
  }
}

void TS3BaseService::Copy(const std::string& pSourcePath, const std::string& pDestinationPath) {
  Authenticate(false);
  TURL source;
  if (!TURL::TryParse(pSourcePath, source) || !SameText(source.Protocol, GetProtocolID()))
    throw EOSError::CreateWithPath(13, pSourcePath);
  std::string sourceBucket, sourceKey, targetBucket, targetKey;
  if (!SplitItemURL(pSourcePath, sourceBucket, sourceKey) || !SplitItemURL(pDestinationPath, targetBucket, targetKey))
    throw EOSError::CreateWithPath(13, pSourcePath);
  if (!SameText(targetBucket, GetBucketName())) SetBucket(targetBucket, {});
  std::string body;
  TCloudResponseInfo response =
      Send("PUT", targetBucket, targetKey, {}, {},
           {{"x-amz-copy-source", "/" + sourceBucket + "/" + TS3Signature::UriEncode(sourceKey, false)}}, &body);
  CheckResponse(response);
  // A copy can fail after the store answered 200: the error is then the body.
  if (body.find("<CopyObjectResult") == std::string::npos) {
    const std::string detail = ErrorDetail(body);
    throw EOSError::CreateWithMessage(
        "The store did not confirm the copy of " + sourceKey + (detail.empty() ? std::string() : ": " + detail), 1);
  }
}

void TS3BaseService::CreateFolder(const std::string& pParentPath, const std::string& pName, const std::string&) {
  std::string bucket, key;
  if (!SplitItemURL(pParentPath, bucket, key))
    throw EOSError::CreateWithMessage("URL could not be parsed: " + pParentPath, 87);
  if (!key.empty() && !key.ends_with('/')) key += '/';
  key += pName;
  if (!key.ends_with('/')) key += '/';
  if (!bucket.empty() && !SameText(bucket, GetBucketName())) SetBucket(bucket, {});
  UploadContent({}, key);
}

std::string TS3BaseService::GetObjectContent(const std::string& pKey) {
  Authenticate(false);
  std::string body;
  TCloudResponseInfo response = Send("GET", GetBucketName(), pKey, {}, {}, {}, &body);
  CheckResponse(response);
  return body;
}

namespace {

class TS3ObjectContent : public TInterfacedObject, public virtual IStream {
public:
  TS3ObjectContent(Ref<TS3BaseService> pService, std::string pKey)
      : fService(std::move(pService)), fKey(std::move(pKey)) {}
  std::unique_ptr<TStream> OpenStream() override {
    return std::make_unique<TBytesStream>(fService->GetObjectContent(fKey));
  }

private:
  Ref<TS3BaseService> fService;
  std::string fKey;
};

} // namespace

Ref<IStream> TS3BaseService::GetObjectStream(const std::string& pKey) { return Make<TS3ObjectContent>(Clone(), pKey); }

TS3VersionCount TS3BaseService::CountVersions(const std::string& pFolderURL, const std::string& pName) {
  TS3VersionCount count;
  std::string bucket, key;
  if (!SplitItemURL(pFolderURL, bucket, key)) return count;
  if (!key.empty() && !key.ends_with('/')) key += '/';
  TCloudResponseInfo response;
  std::unique_ptr<TAmazonBucketResult> listing = GetBucket(key + pName, response, {}, true);
  if (!listing || listing->Objects.empty()) return count;
  count.Count = 1;
  for (const TAmazonObjectResult& object : listing->Objects)
    if (object.Name == key + pName && !object.IsLatest && !object.Name.ends_with('/')) {
      count.Size += object.Size;
      ++count.Count;
    }
  return count;
}

void TS3BaseService::SignInCheck() {
  (void)ListBuckets();
  ResolveBucketLocation();
}

void TS3BaseService::PerformAuthAttempt(const TURL& pURL) {
  {
    std::lock_guard lock(fConnection->Lock);
    fConnection->AccountName = pURL.Username;
    fConnection->AccountKey = pURL.Password;
  }
  {
    std::lock_guard lock(fLock);
    fBucketLocation.reset();
  }
  auto refused = [this](const EOSError& pError) {
    if (pError.ErrorCode != 5 && pError.ErrorCode != cErrorNotAuthenticated) return false;
    std::lock_guard lock(fConnection->Lock);
    fConnection->AccountKey.clear();
    return true;
  };
  try {
    SignInCheck();
  } catch (const EOSError& e) {
    if (refused(e)) throw EOSError::CreateWithMessage(e.what(), cErrorNotAuthenticated);
    bool plain = false;
    {
      std::lock_guard lock(fConnection->Lock);
      // Plain http only for a store on this machine, whose traffic never crosses a network, and
      // only when it does not speak TLS at all.
      plain = e.ErrorCode == 12157 && fIsCompatible && !fConnection->SchemeGiven && fConnection->Protocol == "https" &&
              IsLoopback(fConnection->StorageEndpoint);
      if (plain) fConnection->Protocol = "http";
    }
    if (!plain) {
      if (e.ErrorCode == 12157 && fIsCompatible)
        throw EOSError::CreateWithMessage(
            std::string(e.what()) + " (the store does not answer over HTTPS; a target that ends in ?scheme=http " +
                "names plain http, which carries the keys' signatures unencrypted)",
            e.ErrorCode);
      throw;
    }
    try {
      SignInCheck();
    } catch (const EOSError& again) {
      if (refused(again)) throw EOSError::CreateWithMessage(again.what(), cErrorNotAuthenticated);
      throw;
    }
  }
  fConnection->SignedIn.store(true, std::memory_order_release);
}

// ---- The two services -----------------------------------------------------------------------------

namespace {

TURL BaseURLOf(const std::string& pProtocol, const std::string& pHost) {
  TURL url;
  url.Protocol = pProtocol;
  const size_t colon = pHost.rfind(':');
  if (colon != std::string::npos && pHost.find(']', colon) == std::string::npos && colon + 1 < pHost.size() &&
      pHost.find_first_not_of("0123456789", colon + 1) == std::string::npos) {
    url.Host = pHost.substr(0, colon);
    url.Port = static_cast<uint32_t>(std::stoul(pHost.substr(colon + 1)));
  } else {
    url.Host = pHost;
  }
  url.Path = "/";
  return url;
}

} // namespace

TAmazonRemoteStorageService::TAmazonRemoteStorageService(const std::string& pAccessKey,
                                                         const std::string& pSecretAccessKey,
                                                         const std::string& pBucketName)
    : TS3BaseService(BaseURLOf("s3", GetS3PublicHost()), false, std::make_shared<TConnection>(), pBucketName, {}) {
  UseKeys(pAccessKey, pSecretAccessKey);
}

Ref<TS3BaseService> TAmazonRemoteStorageService::Clone() {
  Ref<TAmazonRemoteStorageService> clone(
      new TAmazonRemoteStorageService(GetBaseURL(), false, fConnection, GetBucketName(), {}));
  clone->AfterConstruction();
  CopyStateTo(*clone);
  return clone;
}

bool TAmazonRemoteStorageService::IsS3CompatibleAddress(const std::string& pUrl) {
  if (S3StartsWithText(pUrl, "s3:")) return TURL::IsURL(pUrl);
  return S3StartsWithText(pUrl, "http") && TURL::IsURL(pUrl) && pUrl.find(GetS3PublicHost()) != std::string::npos;
}

TS3CompatibleRemoteStorageService::TS3CompatibleRemoteStorageService(
    const std::string& pEndPoint, const std::string& pRegion, const std::string& pAccessKey,
    const std::string& pSecretAccessKey, const std::string& pBucketName, const std::string& pScheme)
    : TS3BaseService(BaseURLOf("s3c", pEndPoint), true, std::make_shared<TConnection>(), pBucketName, pRegion) {
  UseKeys(pAccessKey, pSecretAccessKey);
  fConnection->StorageEndpoint = pEndPoint;
  fConnection->Region = "dummy";
  if (SameText(pScheme, "http") || SameText(pScheme, "https")) {
    fConnection->Protocol = SameText(pScheme, "http") ? "http" : "https";
    fConnection->SchemeGiven = true;
  }
}

Ref<TS3BaseService> TS3CompatibleRemoteStorageService::Clone() {
  Ref<TS3CompatibleRemoteStorageService> clone(
      new TS3CompatibleRemoteStorageService(GetBaseURL(), true, fConnection, GetBucketName(), {}));
  clone->AfterConstruction();
  CopyStateTo(*clone);
  return clone;
}

bool TS3CompatibleRemoteStorageService::IsS3CompatibleAddress(const std::string& pUrl) {
  return S3StartsWithText(pUrl, "s3c:") && TURL::IsURL(pUrl);
}

} // namespace kiv
