/*
 * Fetches files and texts over HTTP or HTTPS, posts text and probes addresses, all through
 * libcurl. Each operation gets a prepared handle from NewRequest, adds its own options and a sink
 * for the received data, and runs the transfer synchronously. The sinks and the certificate check
 * are local objects that libcurl reaches by pointer, so they must live until the transfer ends.
 * Downloads and posts report failure by exception, while the two probes turn a failed transfer
 * into false or 0. The settings are shared by the whole process and are copied under a lock.
 */
#include "lib/settings/Kiv.Net.Download.h"

#include "lib/io/Kiv.Curl.Api.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.Format.h"
#include "lib/io/Kiv.Net.TlsPeer.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <mutex>

namespace kiv {

namespace {
// Guards the object behind Settings(). Get and Set hand whole copies across, so no reference to it
// leaves the lock.
std::mutex gSettingsLock;
TDownloadSettings& Settings() {
  static TDownloadSettings s;
  return s;
}

using TCurl = TCurlHandle;

// Gives "title/version", or "title/0" when the version is empty.
std::string UserAgent() {
  std::string version = TProductInfo::GetFileVersion();
  return GetApplicationTitle() + "/" + (version.empty() ? std::string("0") : version);
}

// Common to every request: allowed protocols, the check of the server's certificate (pPeer
// outlives the transfer), the agent and the time-outs.
TCurl NewRequest(const std::string& pURL, TTlsPeerCheck& pPeer, long pConnectTimeoutMs, long pTimeoutMs) {
  if (!LoadCurlApi()) throw EOSError("The network library could not be loaded.", 8);
  TCurl curl(Curl().EasyInit());
  if (!curl) throw EOSError("The network library could not be initialised.", 8);
  CURL* c = curl.get();
  Curl().EasySetopt(c, CURLOPT_URL, pURL.c_str());
  // Limits the address itself, and the next line any redirect, to these two schemes; libcurl could
  // otherwise also serve others, such as file.
  Curl().EasySetopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  Curl().EasySetopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  Curl().EasySetopt(c, CURLOPT_FOLLOWLOCATION, 1L);
  Curl().EasySetopt(c, CURLOPT_MAXREDIRS, 10L);
  // Keeps libcurl from using signals for its time-outs, which would be a hazard in a program with
  // several threads.
  Curl().EasySetopt(c, CURLOPT_NOSIGNAL, 1L);
  // A copy, so a Set in another thread does not change this request halfway. It may go out of
  // scope on return, since libcurl copies the string options.
  const TDownloadSettings settings = TDownloadSettings::Get();
  pPeer.AcceptedFingerPrint = settings.AcceptedCertificateFingerprints;
  UseTlsPeerCheck(c, pPeer);
  if (!settings.CAFile.empty()) Curl().EasySetopt(c, CURLOPT_CAINFO, settings.CAFile.c_str());
  std::string agent = UserAgent();
  Curl().EasySetopt(c, CURLOPT_USERAGENT, agent.c_str()); // copied by libcurl
  // Zero or a negative value leaves libcurl's default in place, which for the whole transfer means
  // no limit.
  if (pConnectTimeoutMs > 0) Curl().EasySetopt(c, CURLOPT_CONNECTTIMEOUT_MS, pConnectTimeoutMs);
  if (pTimeoutMs > 0) Curl().EasySetopt(c, CURLOPT_TIMEOUT_MS, pTimeoutMs);
  return curl;
}

[[noreturn]] void RaiseCurlError(CURLcode pCode, const char* pErrorBuffer, const std::string& pURL,
                                 const TTlsPeerCheck& pPeer) {
  // The error buffer holds the more specific text but may be empty, and then the general text for
  // the code is used. A rejected certificate replaces both, so that the user sees the reason and
  // the fingerprint.
  std::string text = pErrorBuffer && *pErrorBuffer ? pErrorBuffer : Curl().EasyStrerror(pCode);
  if (pPeer.Rejected())
    text = pPeer.Failure.ErrorMessage + " " + Format(LoadResString("Certificate fingerprint: %s"), {pPeer.FingerPrint});
  throw EOSError("Download of " + pURL + " failed: " + text, 12029 /* cannot connect */);
}

void CheckStatus(CURL* pCurl, const std::string& pURL) {
  long status = 0;
  Curl().EasyGetinfo(pCurl, CURLINFO_RESPONSE_CODE, &status);
  if (status >= 400) throw EOSError("Download of " + pURL + " failed: HTTP status " + std::to_string(status), 12152);
}

struct TFileSink {
  FILE* File = nullptr;
  static size_t Write(char* pData, size_t pSize, size_t pCount, void* pUser) {
    auto* self = static_cast<TFileSink*>(pUser);
    // libcurl expects the number of bytes taken. A short write, for instance on a full disk,
    // returns fewer and ends the transfer with a write error.
    return fwrite(pData, pSize, pCount, self->File) * pSize;
  }
};

struct TProgressSink {
  TKiBProgressAdapter* Adapter = nullptr;
  // Tells a cancellation by the user from other reasons for an abort; DownloadFile returns false
  // only when it is set.
  bool Cancelled = false;
  static int Callback(void* pUser, curl_off_t pTotal, curl_off_t pNow, curl_off_t, curl_off_t) {
    auto* self = static_cast<TProgressSink*>(pUser);
    // The total is 0 as long as the size is unknown; the transfer then goes on without a report to
    // the adapter.
    if (!self->Adapter || pTotal <= 0) return 0;
    if (!self->Adapter->OnProgress(pNow, pTotal)) {
      self->Cancelled = true;
      // A value other than 0 makes libcurl stop with CURLE_ABORTED_BY_CALLBACK.
      return 1;
    }
    return 0;
  }
};

struct TTextSink {
  std::string Text;
  int64_t Maximum = 0;
  static size_t Write(char* pData, size_t pSize, size_t pCount, void* pUser) {
    auto* self = static_cast<TTextSink*>(pUser);
    // Once the text is longer than asked for, the transfer stops; what arrived is kept.
    if (self->Maximum >= 0 && static_cast<int64_t>(self->Text.size()) > self->Maximum) return 0;
    self->Text.append(pData, pSize * pCount);
    return pSize * pCount;
  }
};
} // namespace

TDownloadSettings TDownloadSettings::Get() {
  std::lock_guard g(gSettingsLock);
  return Settings();
}
void TDownloadSettings::Set(TDownloadSettings pSettings) {
  std::lock_guard g(gSettingsLock);
  Settings() = std::move(pSettings);
}

bool TKiBProgressAdapter::OnProgress(int64_t pProgress, int64_t pMaximum) {
  // The display counts in units of 1024 bytes, so a file of 5000000 bytes gets a maximum of 4882.
  int64_t wanted = pMaximum / 1024;
  if (fMaximum != wanted) {
    fMaximum = wanted;
    fDisplay.SetMaximum(pProgress == pMaximum ? 0 : wanted);
  }
  // Each position is divided before subtracting, so that remainders are not lost: going from 1500
  // to 2100 bytes gives 2 - 1 = 1 step, whereas the difference of 600 bytes alone would give 0.
  int64_t step = pProgress / 1024 - fAlreadyProcessedBytes / 1024;
  if (step > 0) fDisplay.Step(step);
  fAlreadyProcessedBytes = pProgress;
  return !fDisplay.Cancelled();
}

bool DownloadFile(const std::string& pURL, const std::string& pFileName, TDownloadProgress* pProgress) {
  // The partial file lies beside the target and so normally on the same file system, which rename
  // needs. An existing target stays untouched until the download is complete.
  std::string temporary = pFileName + ".partXXXXXX";
  int fd = mkstemp(temporary.data());
  if (fd < 0) throw EOSError::CreateWithPath(Win32ErrorFromErrno(errno), pFileName);
  TFileSink file{fdopen(fd, "wb")};
  if (!file.File) {
    close(fd);
    unlink(temporary.c_str());
    throw EOSError::CreateWithPath(Win32ErrorFromErrno(errno), pFileName);
  }
  // Also works after the file has been closed, as File is then null and only the name is removed.
  auto discard = [&] {
    if (file.File) fclose(file.File);
    file.File = nullptr;
    unlink(temporary.c_str());
  };
  try {
    // Declared before the handle and so destroyed after it, because libcurl keeps a pointer to it.
    TTlsPeerCheck peer;
    TCurl curl = NewRequest(pURL, peer, 30000, 0);
    CURL* c = curl.get();
    char error[CURL_ERROR_SIZE] = {};
    Curl().EasySetopt(c, CURLOPT_ERRORBUFFER, error);
    Curl().EasySetopt(c, CURLOPT_WRITEFUNCTION, &TFileSink::Write);
    Curl().EasySetopt(c, CURLOPT_WRITEDATA, &file);
    // Makes a status of 400 or more fail the transfer, so that the server's error page is not
    // saved as the file.
    Curl().EasySetopt(c, CURLOPT_FAILONERROR, 1L);
    std::unique_ptr<TKiBProgressAdapter> adapter;
    TProgressSink progress;
    if (pProgress) {
      adapter = std::make_unique<TKiBProgressAdapter>(*pProgress);
      progress.Adapter = adapter.get();
      Curl().EasySetopt(c, CURLOPT_XFERINFOFUNCTION, &TProgressSink::Callback);
      Curl().EasySetopt(c, CURLOPT_XFERINFODATA, &progress);
      // libcurl leaves the progress callback uncalled unless this is switched off.
      Curl().EasySetopt(c, CURLOPT_NOPROGRESS, 0L);
    }
    CURLcode rc = Curl().EasyPerform(c);
    if (rc == CURLE_ABORTED_BY_CALLBACK && progress.Cancelled) {
      discard();
      return false;
    }
    // Throws with the HTTP status, which tells more than libcurl's general text for this code.
    if (rc == CURLE_HTTP_RETURNED_ERROR) CheckStatus(c, pURL);
    if (rc != CURLE_OK) RaiseCurlError(rc, error, pURL, peer);
    // Empties the stdio buffer and then forces the data to disk before the rename, so that a crash
    // does not leave the final name on incomplete content.
    if (fflush(file.File) != 0 || fsync(fileno(file.File)) != 0)
      throw EOSError::CreateWithPath(Win32ErrorFromErrno(errno), pFileName);
    // File is set to null along with the close, so that discard does not close it a second time if
    // the rename fails.
    fclose(std::exchange(file.File, nullptr));
    if (rename(temporary.c_str(), pFileName.c_str()) != 0)
      throw EOSError::CreateWithPath(Win32ErrorFromErrno(errno), pFileName);
    return true;
  } catch (...) {
    discard();
    throw;
  }
}

std::string DownloadText(const std::string& pURL, bool pReload, int64_t pMaximumLength) {
  TTlsPeerCheck peer;
  TCurl curl = NewRequest(pURL, peer, 10000, 25000);
  CURL* c = curl.get();
  char error[CURL_ERROR_SIZE] = {};
  Curl().EasySetopt(c, CURLOPT_ERRORBUFFER, error);
  TTextSink sink;
  sink.Maximum = pMaximumLength;
  Curl().EasySetopt(c, CURLOPT_WRITEFUNCTION, &TTextSink::Write);
  Curl().EasySetopt(c, CURLOPT_WRITEDATA, &sink);
  TCurlList headers;
  if (pReload) {
    // The list is released before the append, since libcurl returns the same head again and reset
    // would otherwise free the list it has just been given.
    headers.reset(Curl().SlistAppend(headers.release(), "Cache-Control: no-cache"));
    headers.reset(Curl().SlistAppend(headers.release(), "Pragma: no-cache"));
    Curl().EasySetopt(c, CURLOPT_HTTPHEADER, headers.get());
  }
  CURLcode rc = Curl().EasyPerform(c);
  // Refusing a block shows up as a write error. With more text than asked for, that is the
  // intended stop and counts as success; the text is returned uncut.
  bool stoppedByLength = rc == CURLE_WRITE_ERROR && static_cast<int64_t>(sink.Text.size()) > pMaximumLength;
  if (rc != CURLE_OK && !stoppedByLength) RaiseCurlError(rc, error, pURL, peer);
  // Needed because an error status alone does not fail a transfer here; its page has been read as
  // text by now.
  CheckStatus(c, pURL);
  return sink.Text;
}

bool IsUrlReachable(const std::string& pURL) {
  TTlsPeerCheck peer;
  TCurl curl = NewRequest(pURL, peer, 3000, 6000);
  CURL* c = curl.get();
  // Asks for the headers only, with a HEAD request.
  Curl().EasySetopt(c, CURLOPT_NOBODY, 1L);
  // Overrides NewRequest: the redirect itself, 301 or 302, already counts as reachable, wherever
  // it leads.
  Curl().EasySetopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  if (Curl().EasyPerform(c) != CURLE_OK) return false;
  long status = 0;
  Curl().EasyGetinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status == 200 || status == 301 || status == 302;
}

long HttpGetStatusCode(const std::string& pURL, long pTimeoutMilliseconds) {
  TTlsPeerCheck peer;
  TCurl curl = NewRequest(pURL, peer, pTimeoutMilliseconds, pTimeoutMilliseconds);
  CURL* c = curl.get();
  Curl().EasySetopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  // Drops the body while reporting it as taken; without a callback libcurl would write it to
  // standard output. The plus sign turns the lambda into the plain function pointer that a C
  // interface needs.
  Curl().EasySetopt(c, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
  // 0 stands for a transfer that failed, including one that timed out. Failures while preparing
  // the request still throw.
  if (Curl().EasyPerform(c) != CURLE_OK) return 0;
  long status = 0;
  Curl().EasyGetinfo(c, CURLINFO_RESPONSE_CODE, &status);
  return status;
}

void PostText(const std::string& pURL, const std::string& pBody, const std::string& pContentType,
              long pTimeoutMilliseconds) {
  TTlsPeerCheck peer;
  TCurl curl = NewRequest(pURL, peer, pTimeoutMilliseconds, pTimeoutMilliseconds);
  CURL* c = curl.get();
  char error[CURL_ERROR_SIZE] = {};
  Curl().EasySetopt(c, CURLOPT_ERRORBUFFER, error);
  Curl().EasySetopt(c, CURLOPT_POST, 1L);
  // libcurl keeps only the pointer, so pBody must stay unchanged until the transfer ends. The
  // explicit size below lets the body contain zero bytes.
  Curl().EasySetopt(c, CURLOPT_POSTFIELDS, pBody.data());
  Curl().EasySetopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(pBody.size()));
  Curl().EasySetopt(c, CURLOPT_WRITEFUNCTION, +[](char*, size_t s, size_t n, void*) { return s * n; });
  // A redirect must not turn the POST into a request elsewhere.
  Curl().EasySetopt(c, CURLOPT_FOLLOWLOCATION, 0L);
  std::string header = "Content-Type: " + pContentType;
  // The list is not copied by libcurl either and must outlive the transfer; the header string is
  // copied by the append.
  TCurlList headers(Curl().SlistAppend(nullptr, header.c_str()));
  Curl().EasySetopt(c, CURLOPT_HTTPHEADER, headers.get());
  CURLcode rc = Curl().EasyPerform(c);
  if (rc != CURLE_OK) RaiseCurlError(rc, error, pURL, peer);
}

} // namespace kiv
