// The HTTP client of the SharePoint requests: one object per request sequence, over libcurl, with
// its own request headers, HTTP credentials, cookie store and the last answer's status, status
// text, headers and body. Only https is ever spoken, redirects included: credentials and tokens
// never travel in the clear. Not thread-safe; each request uses its own client.
#pragma once

#include "lib/core/Kiv.Exceptions.h"

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace kiv {

// A transport failure (no answer): the host cannot be reached, the certificate was refused, or the
// address was not https.
KIV_DECLARE_EXCEPTION(ENetException, Exception)

struct THTTPCookie {
  std::string Name, Value;
};

class TCloudHTTP {
public:
  TCloudHTTP();

  std::string UserAgent;
  bool HandleRedirects = true;
  // Milliseconds; 0 keeps libcurl's default.
  int32_t ConnectionTimeout = 30000;
  int32_t ResponseTimeout = 120000;
  // HTTP Basic credentials sent with every request; empty user: none.
  std::string CredentialUser, CredentialPassword;

  // Replaces a header of the same name (case-insensitive); an empty value removes it.
  void SetHeader(const std::string& pName, const std::string& pValue);
  std::string GetHeader(const std::string& pName) const;

  // The body of the answer; raises ENetException when no answer came.
  std::string Get(const std::string& pURL);
  std::string Post(const std::string& pURL, const std::string& pBody);
  // Sends pSize bytes of the open file pFile from pOffset, read as they go out, so that a large
  // upload never sits in memory.
  std::string PostFile(const std::string& pURL, int pFile, int64_t pOffset, int64_t pSize);
  // Where set, a successful (2xx) answer's body goes here as it arrives instead of being returned;
  // false stops the transfer.
  std::function<bool(const char* pData, size_t pSize)> BodySink;

  // The last answer; 0 before the first.
  int32_t StatusCode() const noexcept { return fStatus; }
  const std::string& StatusText() const noexcept { return fStatusText; }
  bool HasResponse() const noexcept { return fStatus != 0; }
  bool HasResponseHeader(const std::string& pName) const;
  std::string ResponseHeader(const std::string& pName) const;

  // Cookies set by the answers so far (and those added), by name.
  const std::vector<THTTPCookie>& Cookies() const noexcept { return fCookies; }
  void AddCookie(const THTTPCookie& pCookie);
  bool HasCookie(const std::string& pName) const;

  // The certificate authorities to trust in place of the system's (tests); empty: the system's.
  static void SetCAFile(std::string pFile);

private:
  struct TFileBody {
    int File = -1;
    int64_t Offset = 0, Size = 0;
  };
  std::string Send(const std::string& pURL, bool pPost, const std::string& pBody, const TFileBody* pFile = nullptr);

  std::vector<std::pair<std::string, std::string>> fHeaders;
  std::vector<THTTPCookie> fCookies;
  std::vector<std::pair<std::string, std::string>> fResponseHeaders;
  int32_t fStatus = 0;
  std::string fStatusText;
};

} // namespace kiv
