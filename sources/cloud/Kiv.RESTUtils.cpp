/*
 * Sends HTTP requests through libcurl, with one TTransfer and one easy handle for each call. A
 * public function builds the transfer, adds method, headers and body, calls Perform, and then
 * decides which outcomes it raises and which it returns. While Perform runs, libcurl calls back
 * into the transfer: OnHeader records the status and headers, OnData routes the body, and
 * OnProgress watches for cancellation and silence. The CA file and the resolve entries are shared
 * by the whole process and are read when a transfer is built, so a change reaches later requests
 * only.
 */
#include "sources/cloud/Kiv.RESTUtils.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/io/Kiv.Curl.Api.h"
#include "lib/io/Kiv.Net.TlsPeer.h"
#include "lib/io/Kiv.Net.URL.h"

#include <nlohmann/json.hpp>

#include <chrono>
#include <mutex>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <strings.h>

namespace kiv {

namespace {

// Guards gResolveEntries as well as gCAFile.
std::mutex gCAFileLock;
std::string gCAFile;
// Passed on to CURLOPT_RESOLVE, which takes entries such as "host:port:address" and uses them in
// place of a DNS lookup.
std::vector<std::string> gResolveEntries;

// Looks at the first five letters only, ignoring case.
bool IsHttps(const std::string& pURL) { return pURL.size() >= 5 && strncasecmp(pURL.c_str(), "https", 5) == 0; }

using TClock = std::chrono::steady_clock;

// One request on one easy handle: what it sends, what came back, and why it stopped.
struct TTransfer {
  // The handle is given pointers to this object, its Error buffer and its lists, so a transfer
  // must stay where it was built and must not be copied or moved.
  TCurlHandle Handle;
  TTlsPeerCheck Peer;
  TCurlList Headers;
  std::string URL, Body, StatusText, RequestBody, ContentType, Location;
  // Takes the body of a 2xx answer in place of Body; the body of any other status still goes to
  // Body. It points to the caller's object, which has to outlive Perform.
  const TBodySink* Sink = nullptr;
  // The status of the latest status line, as parsed by OnHeader.
  long HeaderStatus = 0;
  // libcurl writes its description of a failure here; an empty text makes FailureText use the
  // general one for the result code.
  char Error[CURL_ERROR_SIZE] = {};
  Ref<ICancellationIndicator> Cancellation;
  const TChunkDataCallback* Chunk = nullptr;
  // -1 while the server has announced no length; handed to the chunk callback as it is.
  int64_t ContentLength = -1;
  // Body bytes received so far, error bodies included. Bytes given to Sink are not counted.
  int64_t ReadCount = 0;
  // The time allowed without a byte once connected; 0: no limit.
  std::chrono::milliseconds ReadTimeout{0};
  // Moved forward by data, by progress and while connecting; OnProgress measures the silence from
  // here.
  TClock::time_point LastActivity = TClock::now();
  curl_off_t LastTotal = 0;
  // Why a callback stopped the transfer. libcurl itself only reports that a callback ended it, so
  // the reason has to be noted here.
  bool Cancelled = false, ReadTimedOut = false;
  // The response code once Perform has ended; 0 when no answer came.
  long Status = 0;
  CURLcode Result = CURLE_OK;
  // Kept only when asked for.
  std::vector<std::pair<std::string, std::string>>* ResponseHeaders = nullptr;
  // The body of a 2xx answer goes here instead of Body.
  FILE* Output = nullptr;
  // Set after a short write or a failed close, to tell a full disk from a network failure.
  bool OutputFailed = false;
  // libcurl does not copy this list, so it is kept until the transfer is over.
  TCurlList Resolve;

  // libcurl hands over one header line at a time, without a terminating null, so all reading is
  // bounded by the given size. Returning anything but the full size would abort the transfer.
  static size_t OnHeader(char* pData, size_t pSize, size_t pCount, void* pUser) {
    auto* self = static_cast<TTransfer*>(pUser);
    std::string_view line(pData, pSize * pCount);
    if (line.size() > 5 && strncasecmp(line.data(), "HTTP/", 5) == 0) {
      // "HTTP/1.1 404 Not Found": the reason after the code; each new answer (after a 100 or a
      // redirect) starts over.
      self->StatusText.clear();
      self->ContentType.clear();
      self->Location.clear();
      self->ContentLength = -1;
      size_t code = line.find(' ');
      // In "HTTP/1.1 404 Not Found" the first space is at 8, the code is the three characters from
      // 9, and the reason follows the space at 12. A line without a reason, as in HTTP/2, leaves
      // StatusText empty.
      self->HeaderStatus =
          code == std::string_view::npos ? 0 : std::strtol(std::string(line.substr(code + 1, 3)).c_str(), nullptr, 10);
      size_t reason = code == std::string_view::npos ? code : line.find(' ', code + 1);
      if (reason != std::string_view::npos) {
        std::string_view text = line.substr(reason + 1);
        while (!text.empty() && (text.back() == '\r' || text.back() == '\n')) text.remove_suffix(1);
        self->StatusText = std::string(text);
      }
      // Drops the headers of an earlier answer, so that only those of the last one remain.
      if (self->ResponseHeaders) self->ResponseHeaders->clear();
      return pSize * pCount;
    } else if (line.size() > 13 && strncasecmp(line.data(), "content-type:", 13) == 0) {
      std::string_view type = line.substr(13);
      while (!type.empty() && (type.front() == ' ' || type.front() == '\t')) type.remove_prefix(1);
      while (!type.empty() && (type.back() == '\r' || type.back() == '\n' || type.back() == ' ')) type.remove_suffix(1);
      self->ContentType = std::string(type);
    } else if (line.size() > 9 && strncasecmp(line.data(), "location:", 9) == 0) {
      std::string_view value = line.substr(9);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
        value.remove_suffix(1);
      // Kept as the server sent it, so it may be relative. This class does not ask libcurl to
      // follow redirects.
      self->Location = std::string(value);
    } else if (line.size() > 15 && strncasecmp(line.data(), "content-length:", 15) == 0) {
      self->ContentLength = std::strtoll(std::string(line.substr(15)).c_str(), nullptr, 10);
    }
    if (self->ResponseHeaders) {
      // Names are stored in lower case and values trimmed. Repeated headers are kept as separate
      // entries in their order, and the blank line that ends the headers has no colon and is
      // passed over.
      size_t colon = line.find(':');
      if (colon != std::string_view::npos) {
        std::string name(line.substr(0, colon));
        for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        std::string_view value = line.substr(colon + 1);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == '\r' || value.back() == '\n' || value.back() == ' '))
          value.remove_suffix(1);
        self->ResponseHeaders->emplace_back(std::move(name), std::string(value));
      }
    }
    return pSize * pCount;
  }

  // Any return value other than the size of the block makes libcurl stop with a write error; the
  // flags set before such a return tell the cause.
  static size_t OnData(char* pData, size_t pSize, size_t pCount, void* pUser) {
    auto* self = static_cast<TTransfer*>(pUser);
    const size_t size = pSize * pCount;
    // The sink path returns early: such data reaches neither Body nor Output nor the chunk
    // callback. A sink answering false counts as a cancellation.
    if (self->Sink && self->HeaderStatus >= 200 && self->HeaderStatus < 300) {
      self->LastActivity = TClock::now();
      if ((*self->Sink)(pData, size)) return size;
      self->Cancelled = true;
      return 0;
    }
    long status = 0;
    Curl().EasyGetinfo(self->Handle.get(), CURLINFO_RESPONSE_CODE, &status);
    // Only a 2xx body goes to the file. An error page is collected in Body, where the caller can
    // read it.
    if (self->Output && status >= 200 && status < 300) {
      if (std::fwrite(pData, 1, size, self->Output) != size) {
        self->OutputFailed = true;
        return 0;
      }
    } else {
      self->Body.append(pData, size);
    }
    self->ReadCount += static_cast<int64_t>(size);
    self->LastActivity = TClock::now();
    // The block is already in Body or the file at this point, so the callback is an extra
    // listener. It is also called for the body of a failed status.
    if (self->Chunk && *self->Chunk) {
      bool abort = false;
      (*self->Chunk)(std::string(pData, size), self->ReadCount, self->ContentLength, abort);
      if (abort) {
        self->Cancelled = true;
        return 0;
      }
    }
    return size;
  }

  // Called by libcurl while the transfer runs, also while nothing arrives (at least once a
  // second): a non-zero answer stops it.
  static int OnProgress(void* pUser, curl_off_t, curl_off_t pDownloaded, curl_off_t, curl_off_t pUploaded) {
    auto* self = static_cast<TTransfer*>(pUser);
    if (self->Cancellation && self->Cancellation->IsCancellationRequested()) {
      self->Cancelled = true;
      return 1;
    }
    const auto now = TClock::now();
    curl_off_t connected = 0;
    // For https the connection stands only after the TLS handshake, for http after the TCP
    // connect; the time is 0 until then.
    Curl().EasyGetinfo(self->Handle.get(), IsHttps(self->URL) ? CURLINFO_APPCONNECT_TIME_T : CURLINFO_CONNECT_TIME_T,
                       &connected);
    // Until the connection stands the connect time-out applies, not the read time-out.
    if (connected == 0 || pDownloaded + pUploaded != self->LastTotal) {
      // Any change in the bytes moved, in either direction, restarts the silence.
      self->LastTotal = pDownloaded + pUploaded;
      self->LastActivity = now;
      return 0;
    }
    // With a limit of 30000 ms and the last byte at second 10, the first call after second 40
    // stops the transfer. A long download is therefore not cut off as long as data keeps coming.
    if (self->ReadTimeout.count() > 0 && now - self->LastActivity > self->ReadTimeout) {
      self->ReadTimedOut = true;
      return 1;
    }
    return 0;
  }

  TTransfer(const std::string& pURL, const std::string& pAcceptCertificateFingerprint, int32_t pConnectTimeout,
            int32_t pReadTimeout, const Ref<ICancellationIndicator>& pCancellation)
      : URL(pURL), Cancellation(pCancellation), ReadTimeout(pReadTimeout) {
    // The library has to be loaded before any call through Curl().
    if (!LoadCurlApi()) throw ERequestError(0, LoadResString("The network library could not be loaded."), {});
    Handle.reset(Curl().EasyInit());
    if (!Handle) throw ERequestError(0, LoadResString("The network library could not be initialised."), {});
    CURL* c = Handle.get();
    Set(CURLOPT_URL, URL.c_str());
    // Keeps libcurl from opening other schemes it knows, such as file.
    Set(CURLOPT_PROTOCOLS_STR, "http,https");
    // Keeps libcurl from using signals for its time-outs, which would disturb other threads.
    Set(CURLOPT_NOSIGNAL, 1L);
    Set(CURLOPT_ERRORBUFFER, Error);
    Set(CURLOPT_HEADERFUNCTION, OnHeader);
    Set(CURLOPT_HEADERDATA, this);
    Set(CURLOPT_WRITEFUNCTION, OnData);
    Set(CURLOPT_WRITEDATA, this);
    // Progress calls are off by default; without this line OnProgress would not run, and neither
    // cancellation nor the read time-out would work.
    Set(CURLOPT_NOPROGRESS, 0L);
    Set(CURLOPT_XFERINFOFUNCTION, OnProgress);
    Set(CURLOPT_XFERINFODATA, this);
    // Without a positive value libcurl's own connect limit of 300 seconds stays in force.
    if (pConnectTimeout > 0) Set(CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(pConnectTimeout));
    // Sets the lowest version accepted, not the only one.
    if (IsHttps(URL)) Set(CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    const TCertValidationMode mode = TKivRESTUtils::ValidationModeOf(pAcceptCertificateFingerprint);
    if (mode == TCertValidationMode::vmFingerprint) {
      // Only a fingerprint changes Peer; other values leave its defaults. This must come before
      // Peer is handed over below.
      Peer.AcceptedFingerPrint = pAcceptCertificateFingerprint;
      Peer.FingerPrintOnly = true;
    }
    UseTlsPeerCheck(c, Peer);
    // The pinned certificate is the server's identity, whatever names it carries.
    if (Peer.FingerPrintOnly) Set(CURLOPT_SSL_VERIFYHOST, 0L);
    const std::string caFile = TKivRESTUtils::GetCAFile();
    // With no file set, libcurl keeps its default certificate store.
    if (!caFile.empty()) Set(CURLOPT_CAINFO, caFile.c_str());
    for (const std::string& entry : TKivRESTUtils::GetResolveEntries()) {
      // A failed append returns null and leaves the old list intact, so that entry is simply left
      // out. On success the old pointer is released before the new one is taken; otherwise reset
      // would free the list just extended.
      curl_slist* list = Curl().SlistAppend(Resolve.get(), entry.c_str());
      if (list) {
        (void)Resolve.release();
        Resolve.reset(list);
      }
    }
    if (Resolve) Set(CURLOPT_RESOLVE, Resolve.get());
  }

  // The option call is variadic, so the value must have exactly the type libcurl expects: 1L and
  // not 1, and curl_off_t for the _LARGE options. libcurl copies strings, except for
  // CURLOPT_POSTFIELDS.
  template <class T>
  void Set(CURLoption pOption, T pValue) {
    Curl().EasySetopt(Handle.get(), pOption, pValue);
  }

  // Replaces the list head in the same way as for the resolve entries. Perform hands the list to
  // libcurl, so headers have to be added before it.
  void AddHeader(const std::string& pHeader) {
    curl_slist* list = Curl().SlistAppend(Headers.get(), pHeader.c_str());
    if (list) {
      (void)Headers.release();
      Headers.reset(list);
    }
  }

  // Signs in with the user's Kerberos ticket (SPNEGO); libcurl asks GSS-API for the token for
  // "HTTP@host" and answers the server's challenge.
  void UseNegotiate() {
    Set(CURLOPT_HTTPAUTH, static_cast<long>(CURLAUTH_NEGOTIATE));
    // An empty user and password make libcurl use the credentials of the current ticket; without
    // them it would not start the authentication.
    Set(CURLOPT_USERPWD, ":");
  }

  void SendJSON(const std::string& pMethod, const std::string& pBody) {
    // libcurl reads the body from this copy during the transfer, so it must not change until
    // Perform returns.
    RequestBody = pBody;
    AddHeader("Content-Type: application/json");
    Set(CURLOPT_CUSTOMREQUEST, pMethod.c_str());
    Set(CURLOPT_POSTFIELDS, RequestBody.c_str());
    // The explicit size lets a body with null bytes go out whole and an empty one go out as length
    // 0.
    Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(RequestBody.size()));
  }

  // Comes last, after all options and headers are set. It does not raise: callers check Failed and
  // Status themselves.
  void Perform() {
    if (Headers) Set(CURLOPT_HTTPHEADER, Headers.get());
    // Time spent between building the transfer and starting it must not count as silence.
    LastActivity = TClock::now();
    Result = Curl().EasyPerform(Handle.get());
    Curl().EasyGetinfo(Handle.get(), CURLINFO_RESPONSE_CODE, &Status);
  }

  // Transport failures only: an answer of 404 is no failure here, while Succeeded is false for it.
  bool Failed() const noexcept { return Result != CURLE_OK; }

  // The reasons noted by the callbacks come first, since libcurl's text for them would only speak
  // of an aborted callback.
  std::string FailureText() const {
    if (Cancelled) return LoadResString("Request was cancelled");
    if (ReadTimedOut)
      return Format(LoadResString("The server sent nothing for %d ms."), {static_cast<int64_t>(ReadTimeout.count())});
    return *Error ? std::string(Error) : std::string(Curl().EasyStrerror(Result));
  }

  // Covers both limits: the silence found by OnProgress and the time-outs libcurl reports itself,
  // such as the one for connecting.
  bool TimedOut() const noexcept { return ReadTimedOut || Result == CURLE_OPERATION_TIMEDOUT; }

  // A refused certificate is raised as such; any other transport failure as an ERequestError
  // whose content ends with the address without its credentials.
  [[noreturn]] void RaiseTransportFailure(bool pWithURL) const {
    // Goes first, because a refused certificate also shows up as an ordinary transport error. It
    // returns when no refusal was noted.
    Peer.Failure.RaiseException();
    // What the server wrote is preferred to the failure text, which matters for the 5xx answers
    // that some callers raise through here.
    std::string content = Body.empty() ? FailureText() : Body;
    if (pWithURL) content += " " + TURL::StripCredentials(URL);
    ERequestError error(static_cast<int32_t>(Status), StatusText.empty() ? FailureText() : StatusText, content);
    error.SetTimedOut(TimedOut());
    throw error;
  }

  bool Succeeded() const noexcept { return Status >= 200 && Status < 300; }
};

} // namespace

// "*" gives vmInsecure; an empty text or one starting with "~" gives vmSecure; anything else is
// taken as a fingerprint. The test for empty has to precede front().
TCertValidationMode TKivRESTUtils::ValidationModeOf(const std::string& pAcceptCertificateFingerprint) {
  if (pAcceptCertificateFingerprint == "*") return TCertValidationMode::vmInsecure;
  if (pAcceptCertificateFingerprint.empty() || pAcceptCertificateFingerprint.front() == '~')
    return TCertValidationMode::vmSecure;
  return TCertValidationMode::vmFingerprint;
}

void TKivRESTUtils::SetCAFile(std::string pFile) {
  std::lock_guard lock(gCAFileLock);
  gCAFile = std::move(pFile);
}

std::string TKivRESTUtils::GetCAFile() {
  std::lock_guard lock(gCAFileLock);
  // Returns a copy made under the lock, so a later SetCAFile cannot change the text while a caller
  // uses it.
  return gCAFile;
}

void TKivRESTUtils::SetResolveEntries(std::vector<std::string> pEntries) {
  std::lock_guard lock(gCAFileLock);
  gResolveEntries = std::move(pEntries);
}

std::vector<std::string> TKivRESTUtils::GetResolveEntries() {
  std::lock_guard lock(gCAFileLock);
  // Copied under the lock as well; the constructor walks its own copy.
  return gResolveEntries;
}

// Ignores case and returns the first match. A missing header and an empty one look the same.
std::string TRESTResponse::Header(const std::string& pName) const {
  for (const auto& [name, value] : Headers)
    if (strcasecmp(name.c_str(), pName.c_str()) == 0) return value;
  return {};
}

// Returns the answer whatever its status; only transport and file failures are raised. The
// time-outs are passed on unchanged, so a read time-out of 0 means no limit here, unlike in the
// functions below.
TRESTResponse TKivRESTUtils::Send(const TRESTRequest& pRequest) {
  TTransfer transfer(pRequest.URL, pRequest.AcceptCertificateFingerprint, pRequest.ConnectTimeout, pRequest.ReadTimeout,
                     pRequest.CancellationIndicator);
  TRESTResponse response;
  // OnHeader fills the response directly while Perform runs, so the response has to exist before
  // it.
  transfer.ResponseHeaders = &response.Headers;
  for (const std::string& header : pRequest.Headers) transfer.AddHeader(header);
  // Nothing waits for a "100 Continue" that some servers never send.
  transfer.AddHeader("Expect:");
  if (pRequest.Method == "GET") {
    transfer.Set(CURLOPT_HTTPGET, 1L);
  } else if (pRequest.Method == "HEAD") {
    // Tells libcurl that no body will follow; with only the method name changed it would wait for
    // one.
    transfer.Set(CURLOPT_NOBODY, 1L);
  } else {
    transfer.Set(CURLOPT_CUSTOMREQUEST, pRequest.Method.c_str());
    // PUT and POST send a body even when it is empty, so the server sees a length of 0. Other
    // methods, DELETE for instance, send one only when there is text.
    if (!pRequest.Body.empty() || pRequest.Method == "PUT" || pRequest.Method == "POST") {
      transfer.RequestBody = pRequest.Body;
      transfer.Set(CURLOPT_POSTFIELDS, transfer.RequestBody.c_str());
      transfer.Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.RequestBody.size()));
    }
  }
  // Closes the file if anything below raises before the explicit close.
  std::unique_ptr<FILE, int (*)(FILE*)> output(nullptr, &std::fclose);
  if (!pRequest.OutputFile.empty()) {
    // An existing file is emptied here, before the request goes out, so a refused request leaves
    // an empty file behind.
    output.reset(std::fopen(pRequest.OutputFile.c_str(), "wb"));
    if (!output) throw EOSError::FromErrno(errno, pRequest.OutputFile);
    transfer.Output = output.get();
  }
  transfer.Perform();
  // Buffered data may be written only at the close, so its result counts as well. release keeps
  // the pointer from closing the file a second time.
  if (output && std::fclose(output.release()) != 0) transfer.OutputFailed = true;
  // Comes before the transport check: a failed write also makes libcurl report an error, and the
  // file is the real cause.
  if (transfer.OutputFailed)
    throw EOSError::CreateWithMessage("The file " + pRequest.OutputFile + " could not be written.", 29);
  if (transfer.Failed()) transfer.RaiseTransportFailure(true);
  response.StatusCode = static_cast<int32_t>(transfer.Status);
  response.StatusText = transfer.StatusText;
  response.Body = std::move(transfer.Body);
  return response;
}

// Returns the body of a 2xx answer and raises for everything else, 3xx included. Time-outs of zero
// or less become 30000 ms.
std::string TKivRESTUtils::GetDataFromREST(const std::string& pRESTURL, int32_t pConnectTimeout, int32_t pReadTimeOut,
                                           const std::string& pAcceptCertificateFingerprint,
                                           const Ref<ICancellationIndicator>& pCancellationIndicator,
                                           bool pUseAuthentication) {
  TTransfer transfer(pRESTURL, pAcceptCertificateFingerprint, pConnectTimeout > 0 ? pConnectTimeout : 30000,
                     pReadTimeOut > 0 ? pReadTimeOut : 30000, pCancellationIndicator);
  if (pUseAuthentication) transfer.UseNegotiate();
  transfer.Set(CURLOPT_HTTPGET, 1L);
  transfer.Perform();
  // A 5xx answer is raised like a transport failure, which adds the address to the content; the
  // other statuses carry only the server's body.
  if (transfer.Failed() || transfer.Status >= 500) transfer.RaiseTransportFailure(true);
  if (!transfer.Succeeded())
    throw ERequestError(static_cast<int32_t>(transfer.Status), transfer.StatusText, transfer.Body);
  return transfer.Body;
}

// Has three outcomes: null when the text is not JSON, EInvalidCast for valid JSON that is no
// object, such as "[1,2]", and otherwise the object. HTTP and transport failures pass through from
// GetDataFromREST.
std::unique_ptr<nlohmann::json> TKivRESTUtils::GetJSONFromREST(
    const std::string& pRESTURL, int32_t pConnectTimeout, int32_t pReadTimeOut,
    const std::string& pAcceptCertificateFingerprint, const Ref<ICancellationIndicator>& pCancellationIndicator) {
  std::string text = GetDataFromREST(pRESTURL, pConnectTimeout, pReadTimeOut, pAcceptCertificateFingerprint,
                                     pCancellationIndicator, false);
  // The last argument turns off parse exceptions; bad text gives a discarded value instead.
  auto value = std::make_unique<nlohmann::json>(nlohmann::json::parse(text, nullptr, false));
  if (value->is_discarded()) return nullptr;
  if (!value->is_object()) throw EInvalidCast(LoadResString("The answer is no JSON object."));
  return value;
}

// Reports the blocks as they arrive and still returns the whole body at the end, so memory use
// grows with the answer. The default time-outs are 60000 ms here.
std::string TKivRESTUtils::GetDataFromRESTChunked(const std::string& pRESTURL, const TChunkDataCallback& pChunkCallback,
                                                  int32_t pConnectTimeout, int32_t pReadTimeOut,
                                                  const std::string& pAcceptCertificateFingerprint,
                                                  bool pUseAuthentication,
                                                  const Ref<ICancellationIndicator>& pCancellationIndicator) {
  TTransfer transfer(pRESTURL, pAcceptCertificateFingerprint, pConnectTimeout > 0 ? pConnectTimeout : 60000,
                     pReadTimeOut > 0 ? pReadTimeOut : 60000, pCancellationIndicator);
  if (pUseAuthentication) transfer.UseNegotiate();
  // Only the address is kept; the callback belongs to the caller and is used only while Perform
  // runs.
  transfer.Chunk = &pChunkCallback;
  transfer.Set(CURLOPT_HTTPGET, 1L);
  transfer.Perform();
  // Tested before Failed, because a cancelled transfer has failed as well and would be raised as
  // an ERequestError.
  if (transfer.Cancelled) throw ERESTException(LoadResString("Request was cancelled"));
  if (transfer.Failed()) transfer.RaiseTransportFailure(true);
  if (!transfer.Succeeded())
    throw ERequestError(static_cast<int32_t>(transfer.Status), transfer.StatusText, transfer.Body);
  return transfer.Body;
}

std::string TKivRESTUtils::PostJSONToREST(const std::string& pRESTURL, const std::string& pJSONString,
                                          int32_t pConnectTimeout, int32_t pReadTimeOut, bool pUseAuthentication,
                                          const std::string& pAcceptCertificateFingerprint,
                                          const std::string& pCompressionMethod,
                                          const Ref<ICancellationIndicator>& pCancellationIndicator) {
  TDebug::Log("TKivRESTUtils.PostJSONToREST (with cancellation) start...");
  TTransfer transfer(pRESTURL, pAcceptCertificateFingerprint, pConnectTimeout > 0 ? pConnectTimeout : 30000,
                     pReadTimeOut > 0 ? pReadTimeOut : 30000, pCancellationIndicator);
  if (pUseAuthentication) transfer.UseNegotiate();
  // libcurl asks for the compression and undoes it.
  if (!pCompressionMethod.empty()) transfer.Set(CURLOPT_ACCEPT_ENCODING, pCompressionMethod.c_str());
  transfer.SendJSON("POST", pJSONString);
  TDebug::Log("TKivRESTUtils.PostJSONToREST: lRestRequest.Execute start...");
  transfer.Perform();
  TDebug::Log("TKivRESTUtils.PostJSONToREST: lRestRequest.Execute end.");
  // Unlike the GET functions, this leaves the address out of the error.
  if (transfer.Failed() || transfer.Status >= 500) transfer.RaiseTransportFailure(false);
  if (!transfer.Succeeded())
    throw ERESTException(Format(LoadResString("Error in RestRequest: %s. StatusCode = %d. Request body = %s"),
                                {transfer.StatusText, static_cast<int64_t>(transfer.Status), transfer.Body}));
  return transfer.Body;
}

std::string TKivRESTUtils::PostJSONValueToREST(const std::string& pRESTURL, const nlohmann::json& pJSON,
                                               int32_t pConnectTimeout, int32_t pReadTimeOut, bool pUseAuthentication,
                                               const std::string& pAcceptCertificateFingerprint,
                                               const std::string& pCompressionMethod,
                                               const Ref<ICancellationIndicator>& pCancellationIndicator) {
  // dump gives compact text and raises when a string in the value is not valid UTF-8.
  return PostJSONToREST(pRESTURL, pJSON.dump(), pConnectTimeout, pReadTimeOut, pUseAuthentication,
                        pAcceptCertificateFingerprint, pCompressionMethod, pCancellationIndicator);
}

// Uses fixed time-outs of 30000 ms and sends an empty JSON body. Statuses below 400 return the
// server's text.
std::string TKivRESTUtils::DeleteFromREST(const std::string& pRESTURL,
                                          const std::string& pAcceptCertificateFingerprint) {
  TTransfer transfer(pRESTURL, pAcceptCertificateFingerprint, 30000, 30000, nullptr);
  transfer.SendJSON("DELETE", {});
  transfer.Perform();
  if (transfer.Failed()) transfer.RaiseTransportFailure(true);
  // A refused delete must not look done.
  if (transfer.Status >= 400)
    throw ERequestError(static_cast<int32_t>(transfer.Status), transfer.StatusText, transfer.Body);
  return transfer.Body;
}

// Does not look at the status, so an answer of 404 or 500 passes silently. It does wait for the
// answer, though: failing to connect within 5000 ms, or silence beyond 1000 ms afterwards, is
// raised.
void TKivRESTUtils::PATCHFireAndForgetToREST(const std::string& pRESTURL, const std::string& pBody,
                                             const std::string& pAcceptCertificateFingerprint) {
  TTransfer transfer(pRESTURL, pAcceptCertificateFingerprint, 5000, 1000, nullptr);
  transfer.SendJSON("PATCH", pBody);
  if (pBody.empty()) transfer.Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(0));
  transfer.Perform();
  if (transfer.Failed()) transfer.RaiseTransportFailure(true);
}

THTTPAnswer TKivRESTUtils::SendRequest(const std::string& pMethod, const std::string& pURL,
                                       const std::vector<std::string>& pHeaders, const std::string* pBody,
                                       int32_t pConnectTimeout, int32_t pReadTimeOut) {
  // An empty sink tests as false in the other overload, so the whole body lands in the answer.
  return SendRequest(pMethod, pURL, pHeaders, pBody, TBodySink(), pConnectTimeout, pReadTimeOut);
}

// Returns any status to the caller and raises only when the transport fails. With a sink, the
// answer's Body stays empty for a 2xx status and holds the server's text for the others.
THTTPAnswer TKivRESTUtils::SendRequest(const std::string& pMethod, const std::string& pURL,
                                       const std::vector<std::string>& pHeaders, const std::string* pBody,
                                       const TBodySink& pSink, int32_t pConnectTimeout, int32_t pReadTimeOut) {
  // The empty fingerprint selects vmSecure, and a null indicator means that only the sink can stop
  // the transfer.
  TTransfer transfer(pURL, {}, pConnectTimeout > 0 ? pConnectTimeout : 30000, pReadTimeOut > 0 ? pReadTimeOut : 30000,
                     nullptr);
  if (pSink) transfer.Sink = &pSink;
  for (const std::string& header : pHeaders) transfer.AddHeader(header);
  if (pMethod == "GET") {
    transfer.Set(CURLOPT_HTTPGET, 1L);
  } else {
    // A null pBody is sent as an empty body of length 0; for GET, pBody is not used.
    transfer.RequestBody = pBody ? *pBody : std::string();
    transfer.Set(CURLOPT_CUSTOMREQUEST, pMethod.c_str());
    transfer.Set(CURLOPT_POSTFIELDS, transfer.RequestBody.c_str());
    transfer.Set(CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(transfer.RequestBody.size()));
  }
  transfer.Perform();
  // A sink that answered false ends here too, with the text for a cancelled request.
  if (transfer.Failed()) transfer.RaiseTransportFailure(true);
  THTTPAnswer answer;
  answer.StatusCode = static_cast<int32_t>(transfer.Status);
  answer.StatusText = std::move(transfer.StatusText);
  answer.ContentType = std::move(transfer.ContentType);
  answer.Location = std::move(transfer.Location);
  answer.Body = std::move(transfer.Body);
  return answer;
}

} // namespace kiv
