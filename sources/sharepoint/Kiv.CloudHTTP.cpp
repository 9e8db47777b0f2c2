/*
 * Sends GET and POST requests over libcurl and collects the answer. Get, Post and PostFile all end
 * in Send, which builds a fresh curl handle from the client's headers, credentials and cookies and
 * then runs the transfer. During the transfer libcurl calls back: OnRead and OnSeek supply a file
 * body, OnHeader fills the response headers and status text, and OnData stores the body or hands
 * it to BodySink. OnData depends on the status that OnHeader has read before it. New cookies are
 * merged into the store afterwards, so the next request of the same client carries them.
 */
#include "sources/sharepoint/Kiv.CloudHTTP.h"

#include "lib/core/Kiv.StringUtils.h"
#include "lib/io/Kiv.Curl.Api.h"
#include "lib/io/Kiv.Net.TlsPeer.h"
#include "lib/io/Kiv.Net.URL.h"

#include <algorithm>
#include <cerrno>
#include <mutex>
#include <strings.h>
#include <unistd.h>

namespace kiv {

namespace {

// Guards gCAFile, which all clients of the process share.
std::mutex gCALock;
std::string gCAFile;

// Cuts blanks and tabs in front, and blanks and line ends behind, so the CR LF that libcurl leaves
// on a header line never reaches a stored value.
std::string Trimmed(std::string_view pText) {
  while (!pText.empty() && (pText.front() == ' ' || pText.front() == '\t')) pText.remove_prefix(1);
  while (!pText.empty() && (pText.back() == '\r' || pText.back() == '\n' || pText.back() == ' '))
    pText.remove_suffix(1);
  return std::string(pText);
}

// State of one transfer, handed to OnHeader and OnData as their user pointer. It lives on the
// stack of Send; Headers and StatusText point at the client's own fields, so these fill up while
// the transfer runs.
struct TReceive {
  TCloudHTTP* Client;
  std::string Body;
  std::vector<std::pair<std::string, std::string>>* Headers;
  std::string* StatusText;
  std::vector<THTTPCookie> NewCookies;
  long Status = 0;
  bool SinkFailed = false;
};

// The part of a file still to be sent. Start and End are absolute file offsets, End being one past
// the last byte, and Position moves from Start to End.
struct TFileReader {
  int File;
  int64_t Start, Position, End;
};

// A sign-in that takes several rounds sends the body again from its start.
int OnSeek(void* pUser, curl_off_t pOffset, int pOrigin) {
  auto* self = static_cast<TFileReader*>(pUser);
  // Offsets from libcurl count from the start of the body, not of the file: with Start 100, a
  // rewind to 0 puts Position at 100.
  if (pOrigin != SEEK_SET || pOffset < 0 || self->Start + pOffset > self->End) return CURL_SEEKFUNC_CANTSEEK;
  self->Position = self->Start + pOffset;
  return CURL_SEEKFUNC_OK;
}

size_t OnRead(char* pBuffer, size_t pSize, size_t pCount, void* pUser) {
  auto* self = static_cast<TFileReader*>(pUser);
  // Never reads beyond the chosen part: with End 350, Position 300 and room for 64 bytes, 50 are
  // wanted. At the end this is 0, and returning 0 tells libcurl that the body is complete.
  const int64_t wanted = std::min<int64_t>(static_cast<int64_t>(pSize * pCount), self->End - self->Position);
  if (wanted <= 0) return 0;
  for (;;) {
    // pread leaves the descriptor's own offset alone, so reading here does not disturb other users
    // of the same open file.
    const ssize_t n = pread(self->File, pBuffer, static_cast<size_t>(wanted), self->Position);
    if (n < 0 && errno == EINTR) continue;
    // A file that shrank or cannot be read must not pass as sent.
    if (n <= 0) return CURL_READFUNC_ABORT;
    self->Position += n;
    return static_cast<size_t>(n);
  }
}

size_t OnHeader(char* pData, size_t pSize, size_t pCount, void* pUser) {
  auto* self = static_cast<TReceive*>(pUser);
  std::string_view line(pData, pSize * pCount);
  if (line.size() > 5 && strncasecmp(line.data(), "HTTP/", 5) == 0) {
    // Each answer (after a redirect) starts over.
    self->Headers->clear();
    self->StatusText->clear();
    // For "HTTP/1.1 404 Not Found" the code is the three characters after the first blank and the
    // reason is what follows the second. A line without a reason leaves the status text empty.
    size_t code = line.find(' ');
    self->Status =
        code == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(code + 1, 3)).c_str(), nullptr, 10);
    size_t reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
    if (reason != std::string_view::npos) *self->StatusText = Trimmed(line.substr(reason + 1));
    return pSize * pCount;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return pSize * pCount;
  std::string name = Trimmed(line.substr(0, colon)), value = Trimmed(line.substr(colon + 1));
  if (SameText(name, "Set-Cookie")) {
    // Keeps the part before the first semicolon, so path, expiry and other attributes are dropped.
    // The first equals sign divides it: "a=b=; path=/" gives the name "a" and the value "b=".
    std::string pair = value.substr(0, value.find(';'));
    size_t equals = pair.find('=');
    if (equals != std::string::npos)
      self->NewCookies.push_back({Trimmed(pair.substr(0, equals)), pair.substr(equals + 1)});
  }
  self->Headers->emplace_back(std::move(name), std::move(value));
  return pSize * pCount;
}

size_t OnData(char* pData, size_t pSize, size_t pCount, void* pUser) {
  auto* self = static_cast<TReceive*>(pUser);
  // The sink sees successful answers only; the text of an error answer is still gathered in Body,
  // so the caller can read it.
  if (self->Client->BodySink && self->Status >= 200 && self->Status < 300) {
    if (self->Client->BodySink(pData, pSize * pCount)) return pSize * pCount;
    self->SinkFailed = true;
    // Reporting fewer bytes than were offered makes libcurl end the transfer with an error;
    // SinkFailed lets Send name the real cause.
    return 0;
  }
  self->Body.append(pData, pSize * pCount);
  return pSize * pCount;
}

} // namespace

TCloudHTTP::TCloudHTTP() = default;

void TCloudHTTP::SetCAFile(std::string pFile) {
  std::lock_guard lock(gCALock);
  gCAFile = std::move(pFile);
}

void TCloudHTTP::SetHeader(const std::string& pName, const std::string& pValue) {
  std::erase_if(fHeaders, [&](const auto& pHeader) { return SameText(pHeader.first, pName); });
  if (!pValue.empty()) fHeaders.emplace_back(pName, pValue);
}

std::string TCloudHTTP::GetHeader(const std::string& pName) const {
  // An empty result means that the header is not set, since SetHeader never stores an empty value.
  for (const auto& [name, value] : fHeaders)
    if (SameText(name, pName)) return value;
  return {};
}

bool TCloudHTTP::HasResponseHeader(const std::string& pName) const {
  for (const auto& header : fResponseHeaders)
    if (SameText(header.first, pName)) return true;
  return false;
}

std::string TCloudHTTP::ResponseHeader(const std::string& pName) const {
  // Gives the first header of that name. Use HasResponseHeader to tell an empty header from a
  // missing one.
  for (const auto& [name, value] : fResponseHeaders)
    if (SameText(name, pName)) return value;
  return {};
}

void TCloudHTTP::AddCookie(const THTTPCookie& pCookie) {
  // The name alone identifies a cookie here, so a later value replaces an earlier one whatever
  // path or domain it was set for.
  std::erase_if(fCookies, [&](const THTTPCookie& pOld) { return pOld.Name == pCookie.Name; });
  fCookies.push_back(pCookie);
}

bool TCloudHTTP::HasCookie(const std::string& pName) const {
  for (const THTTPCookie& cookie : fCookies)
    if (SameText(cookie.Name, pName) && !cookie.Value.empty()) return true;
  return false;
}

std::string TCloudHTTP::Get(const std::string& pURL) { return Send(pURL, false, {}); }

std::string TCloudHTTP::Post(const std::string& pURL, const std::string& pBody) { return Send(pURL, true, pBody); }

std::string TCloudHTTP::PostFile(const std::string& pURL, int pFile, int64_t pOffset, int64_t pSize) {
  TFileBody body{pFile, pOffset, pSize};
  return Send(pURL, true, {}, &body);
}

std::string TCloudHTTP::Send(const std::string& pAddress, bool pPost, const std::string& pBody,
                             const TFileBody* pFile) {
  // OData filters hold blanks, which an address may not.
  std::string pURL;
  for (char c : pAddress) pURL += c == ' ' ? std::string("%20") : std::string(1, c);
  // Nothing of a SharePoint sign-in may travel in the clear, so a plain http address is refused
  // before any byte is sent.
  if (!TextStartsWith(pURL, "https://"))
    throw ENetException("Only https addresses are used: " + TURL::StripCredentials(pURL));
  if (!LoadCurlApi()) throw ENetException("The network library could not be loaded.");
  TCurlHandle handle(Curl().EasyInit());
  if (!handle) throw ENetException("The network library could not be initialised.");
  CURL* c = handle.get();
  const TCurlApi& api = Curl();
  char error[CURL_ERROR_SIZE] = {};
  TReceive receive{this, {}, &fResponseHeaders, &fStatusText, {}};
  fResponseHeaders.clear();
  fStatus = 0;
  fStatusText.clear();
  api.EasySetopt(c, CURLOPT_URL, pURL.c_str());
  // The check above covers just the first address. Redirects are followed inside libcurl, so the
  // limit to https has to be set there as well.
  api.EasySetopt(c, CURLOPT_PROTOCOLS_STR, "https");
  api.EasySetopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  api.EasySetopt(c, CURLOPT_NOSIGNAL, 1L);
  api.EasySetopt(c, CURLOPT_ERRORBUFFER, error);
  api.EasySetopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
  api.EasySetopt(c, CURLOPT_HEADERDATA, &receive);
  api.EasySetopt(c, CURLOPT_WRITEFUNCTION, OnData);
  api.EasySetopt(c, CURLOPT_WRITEDATA, &receive);
  api.EasySetopt(c, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  api.EasySetopt(c, CURLOPT_FOLLOWLOCATION, HandleRedirects ? 1L : 0L);
  api.EasySetopt(c, CURLOPT_MAXREDIRS, 10L);
  if (ConnectionTimeout > 0) api.EasySetopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(ConnectionTimeout));
  // This limit covers the whole transfer, connecting and body included, hence the sum: 30000 and
  // 120000 give 150000 milliseconds.
  if (ResponseTimeout > 0)
    api.EasySetopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(ConnectionTimeout + ResponseTimeout));
  if (!UserAgent.empty()) api.EasySetopt(c, CURLOPT_USERAGENT, UserAgent.c_str());
  if (!CredentialUser.empty()) {
    api.EasySetopt(c, CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_BASIC));
    api.EasySetopt(c, CURLOPT_USERNAME, CredentialUser.c_str());
    api.EasySetopt(c, CURLOPT_PASSWORD, CredentialPassword.c_str());
  }
  TTlsPeerCheck peer;
  UseTlsPeerCheck(c, peer);
  {
    // libcurl copies the text of this option, so the lock need not be held during the transfer.
    std::lock_guard lock(gCALock);
    if (!gCAFile.empty()) api.EasySetopt(c, CURLOPT_CAINFO, gCAFile.c_str());
  }
  const std::string acceptEncoding = GetHeader("Accept-Encoding");
  // Set as an option and not as a plain header, so that libcurl also decodes the answer. The empty
  // text asks for all encodings libcurl was built with.
  if (!acceptEncoding.empty())
    api.EasySetopt(c, CURLOPT_ACCEPT_ENCODING, acceptEncoding == "*" ? "" : acceptEncoding.c_str());
  TCurlList headers;
  // The list may have a new head after an append, so the old pointer is released, not freed,
  // before the new one is taken over. If the append fails, headers keeps the list it had.
  auto add = [&](const std::string& pLine) {
    curl_slist* list = api.SlistAppend(headers.get(), pLine.c_str());
    if (list) {
      (void)headers.release();
      headers.reset(list);
    }
  };
  for (const auto& [name, value] : fHeaders)
    if (!SameText(name, "Accept-Encoding")) add(name + ": " + value);
  // A name with nothing after the colon removes a header that libcurl would add itself, here its
  // form content type for a POST.
  if (pPost && GetHeader("Content-Type").empty()) add("Content-Type:");
  // Stops libcurl from announcing a larger body with "Expect: 100-continue" and waiting for the
  // go-ahead.
  add("Expect:");
  if (headers) api.EasySetopt(c, CURLOPT_HTTPHEADER, headers.get());
  std::string cookies;
  for (const THTTPCookie& cookie : fCookies)
    cookies += (cookies.empty() ? "" : "; ") + cookie.Name + "=" + cookie.Value;
  if (!cookies.empty()) api.EasySetopt(c, CURLOPT_COOKIE, cookies.c_str());
  TFileReader reader{pFile ? pFile->File : -1, pFile ? pFile->Offset : 0, pFile ? pFile->Offset : 0,
                     pFile ? pFile->Offset + pFile->Size : 0};
  if (pPost && pFile) {
    api.EasySetopt(c, CURLOPT_POST, 1L);
    api.EasySetopt(c, CURLOPT_READFUNCTION, OnRead);
    api.EasySetopt(c, CURLOPT_READDATA, &reader);
    api.EasySetopt(c, CURLOPT_SEEKFUNCTION, OnSeek);
    api.EasySetopt(c, CURLOPT_SEEKDATA, &reader);
    api.EasySetopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(pFile->Size));
  } else if (pPost) {
    api.EasySetopt(c, CURLOPT_POST, 1L);
    // libcurl does not copy this body, so pBody must stay alive and unchanged until EasyPerform
    // returns.
    api.EasySetopt(c, CURLOPT_POSTFIELDS, pBody.c_str());
    api.EasySetopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(pBody.size()));
  }
  const CURLcode result = api.EasyPerform(c);
  long status = 0;
  api.EasyGetinfo(c, CURLINFO_RESPONSE_CODE, &status);
  // Done before the result is looked at, so cookies received before a failure, or on a redirect,
  // are kept too.
  for (const THTTPCookie& cookie : receive.NewCookies) AddCookie(cookie);
  if (result != CURLE_OK) {
    peer.Failure.RaiseException();
    fStatus = 0;
    if (receive.SinkFailed) throw ENetException("The answer could not be written - " + TURL::StripCredentials(pURL));
    throw ENetException((*error ? std::string(error) : std::string(api.EasyStrerror(result))) + " - " +
                        TURL::StripCredentials(pURL));
  }
  // Reached only after a complete transfer. After a failure the status stays 0, and HasResponse
  // tells the caller that there was no usable answer.
  fStatus = static_cast<int32_t>(status);
  return std::move(receive.Body);
}

} // namespace kiv
