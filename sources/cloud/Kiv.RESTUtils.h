// One-call HTTP requests of the cloud and remote sources over libcurl: every call makes its own
// easy handle with its time-outs, TLS 1.2 or later for https, the certificate policy named by one
// text, optional single sign-on (Negotiate over GSS-API) and optional cancellation, and turns
// transport, certificate and status failures into exceptions.
//
// The accepted-fingerprint text chooses the certificate policy:
//   ""  or "~..."  the system's trust store (and the program's stores) vouch for the certificate,
//                  whose host names must cover the host;
//   "*"            the same: no policy turns verification off. A refused certificate's
//                  fingerprint travels with the ECertValidationException, so the caller can ask
//                  the user once and pin it;
//   anything else  the fingerprint (SHA-1 as 40 hexadecimal digits, or SHA-256) of the one
//                  certificate the user pinned; no other certificate is taken.
#pragma once

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Interfaces.h"
#include "lib/core/Kiv.Security.Certificates.h"

#include <cstdint>
#include <functional>
#include <nlohmann/json_fwd.hpp>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace kiv {

KIV_DECLARE_EXCEPTION(ERESTException, Exception)

// An answer that was not a success, or a transport failure (status 0).
class ERequestError : public ERESTException {
public:
  ERequestError(int32_t pStatusCode, std::string pStatusText, std::string pResponseContent)
      : ERESTException(pResponseContent.empty() ? pStatusText : pResponseContent), fStatusCode(pStatusCode),
        fStatusText(std::move(pStatusText)), fResponseContent(std::move(pResponseContent)) {}
  int32_t StatusCode() const noexcept { return fStatusCode; }
  const std::string& StatusText() const noexcept { return fStatusText; }
  const std::string& ResponseContent() const noexcept { return fResponseContent; }
  // The transfer ran out of time (libcurl's time-out), not the server's answer.
  bool TimedOut() const noexcept { return fTimedOut; }
  void SetTimedOut(bool pValue) noexcept { fTimedOut = pValue; }

private:
  int32_t fStatusCode;
  std::string fStatusText, fResponseContent;
  bool fTimedOut = false;
};

enum class TCertValidationMode : uint8_t { vmSecure, vmFingerprint, vmInsecure };

// New text of a body as it arrives: the text, the bytes read so far, the length the server
// announced (-1 when it announced none), and "abort" to stop the transfer.
using TChunkDataCallback =
    std::function<void(const std::string& pText, int64_t pReadCount, int64_t pContentLength, bool& pAbort)>;

// What a server answered, whatever the status.
struct THTTPAnswer {
  int32_t StatusCode = 0;
  std::string StatusText;
  std::string ContentType;
  // The "Location" header, where the server named one.
  std::string Location;
  std::string Body;
};

// One request of any method with its own headers, for services that sign their requests.
struct TRESTRequest {
  std::string Method = "GET";
  std::string URL;
  // "Name: value" lines, sent as they stand.
  std::vector<std::string> Headers;
  std::string Body;
  // Not empty: the body of a successful (2xx) answer is written to this file instead of memory.
  std::string OutputFile;
  int32_t ConnectTimeout = 30000;
  int32_t ReadTimeout = 30000;
  std::string AcceptCertificateFingerprint;
  Ref<ICancellationIndicator> CancellationIndicator;
};

struct TRESTResponse {
  int32_t StatusCode = 0;
  std::string StatusText;
  // Names in lower case, in the order received.
  std::vector<std::pair<std::string, std::string>> Headers;
  std::string Body;
  // The first header of that name (any case); empty when there is none.
  std::string Header(const std::string& pName) const;
};

// Takes a successful answer's body as it arrives (false stops the transfer), so that a large
// body never sits whole in memory.
using TBodySink = std::function<bool(const char* pData, size_t pSize)>;

class TKivRESTUtils {
public:
  // Sends the request and returns whatever status came back; only a transport failure raises
  // (ERequestError with status 0, or ECertValidationException).
  static TRESTResponse Send(const TRESTRequest& pRequest);

  static TCertValidationMode ValidationModeOf(const std::string& pAcceptCertificateFingerprint);

  // Time-outs in milliseconds; 0 keeps the default (30000 to connect, 30000 to read).
  static std::string GetDataFromREST(const std::string& pRESTURL, int32_t pConnectTimeout = 0, int32_t pReadTimeOut = 0,
                                     const std::string& pAcceptCertificateFingerprint = {},
                                     const Ref<ICancellationIndicator>& pCancellationIndicator = nullptr,
                                     bool pUseAuthentication = false);
  // The body parsed as a JSON object; null when the body is no JSON; EInvalidCast when it is JSON
  // but no object.
  static std::unique_ptr<nlohmann::json> GetJSONFromREST(
      const std::string& pRESTURL, int32_t pConnectTimeout = 0, int32_t pReadTimeOut = 0,
      const std::string& pAcceptCertificateFingerprint = {},
      const Ref<ICancellationIndicator>& pCancellationIndicator = nullptr);
  // Defaults 60000 ms to connect and for the answer. "Request was cancelled" (ERESTException)
  // when the callback or the indicator stopped it.
  static std::string GetDataFromRESTChunked(const std::string& pRESTURL, const TChunkDataCallback& pChunkCallback,
                                            int32_t pConnectTimeout = 0, int32_t pReadTimeOut = 0,
                                            const std::string& pAcceptCertificateFingerprint = {},
                                            bool pUseAuthentication = false,
                                            const Ref<ICancellationIndicator>& pCancellationIndicator = nullptr);
  // Any 2xx answer is a success (a 204 has an empty body).
  static std::string PostJSONToREST(const std::string& pRESTURL, const std::string& pJSONString,
                                    int32_t pConnectTimeout = 0, int32_t pReadTimeOut = 0,
                                    bool pUseAuthentication = false,
                                    const std::string& pAcceptCertificateFingerprint = {},
                                    const std::string& pCompressionMethod = {},
                                    const Ref<ICancellationIndicator>& pCancellationIndicator = nullptr);
  // The object written as compact JSON text.
  static std::string PostJSONValueToREST(const std::string& pRESTURL, const nlohmann::json& pJSON,
                                         int32_t pConnectTimeout, int32_t pReadTimeOut, bool pUseAuthentication,
                                         const std::string& pAcceptCertificateFingerprint,
                                         const std::string& pCompressionMethod,
                                         const Ref<ICancellationIndicator>& pCancellationIndicator);
  // The body; an answer of 400 or above raises ERequestError.
  static std::string DeleteFromREST(const std::string& pRESTURL, const std::string& pAcceptCertificateFingerprint = {});
  // Sent with 5000 ms to connect and 1000 ms for the answer, which is not examined.
  static void PATCHFireAndForgetToREST(const std::string& pRESTURL, const std::string& pBody,
                                       const std::string& pAcceptCertificateFingerprint = {});

  // One request with the method, headers ("Name: value") and body as given; any status is
  // returned. Transport failures and refused certificates raise as in the calls above.
  static THTTPAnswer SendRequest(const std::string& pMethod, const std::string& pURL,
                                 const std::vector<std::string>& pHeaders, const std::string* pBody,
                                 int32_t pConnectTimeout = 0, int32_t pReadTimeOut = 0);
  // The same; a 2xx answer's body goes to pSink instead of THTTPAnswer::Body.
  static THTTPAnswer SendRequest(const std::string& pMethod, const std::string& pURL,
                                 const std::vector<std::string>& pHeaders, const std::string* pBody,
                                 const TBodySink& pSink, int32_t pConnectTimeout = 0, int32_t pReadTimeOut = 0);

  // A PEM file of certificate authorities to trust in place of the system's bundle (its
  // certificate folder still counts); empty: the system's. For servers whose certificates come
  // from a private authority.
  static void SetCAFile(std::string pFile);
  static std::string GetCAFile();

  // Host names resolved to fixed addresses, as libcurl's "host:port:address" entries; for
  // servers reached under names no resolver knows (emulators on loopback).
  static void SetResolveEntries(std::vector<std::string> pEntries);
  static std::vector<std::string> GetResolveEntries();
};

} // namespace kiv
