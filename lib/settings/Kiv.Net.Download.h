// Files and small texts from web servers, over libcurl. Only http and https are fetched, and the
// peer of an https address is always verified (TTlsPeerCheck): its host name, then a fingerprint
// the administrator accepted, or else the chain against the system's trust store (or the CA file
// of the download settings) and the program's stores.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace kiv {

struct TDownloadSettings {
  // A PEM file of trusted certificate authorities; empty means the system's store.
  std::string CAFile;
  // Fingerprints (SHA-256) of server certificates accepted although no trusted chain vouches for
  // them, separated by ";".
  std::string AcceptedCertificateFingerprints;
  static TDownloadSettings Get();
  static void Set(TDownloadSettings pSettings);
};

// Progress in whole KiB, as a display shows it: pMaximum and pStep are KiB.
class TDownloadProgress {
public:
  virtual ~TDownloadProgress() = default;
  virtual void SetMaximum(int64_t pMaximum) = 0;
  virtual void Step(int64_t pStep) = 0;
  virtual bool Cancelled() = 0;
};

// Turns the byte counts of a transfer into the display's units. False once the user cancelled.
class TKiBProgressAdapter {
public:
  explicit TKiBProgressAdapter(TDownloadProgress& pDisplay) : fDisplay(pDisplay) {}
  bool OnProgress(int64_t pProgress, int64_t pMaximum);

private:
  TDownloadProgress& fDisplay;
  int64_t fMaximum = -1;
  int64_t fAlreadyProcessedBytes = 0;
};

// The file is written under a temporary name beside pFileName and renamed once complete, so a
// failed or cancelled download leaves no partial file. True when downloaded, false when the user
// cancelled; raises EOSError for network, TLS and HTTP failures (status 400 and above).
bool DownloadFile(const std::string& pURL, const std::string& pFileName, TDownloadProgress* pProgress = nullptr);

// The response body of a GET as text. Stops reading once more than pMaximumLength bytes arrived
// (the first read is always kept whole). Raises EOSError like DownloadFile.
std::string DownloadText(const std::string& pURL, bool pReload, int64_t pMaximumLength);

// A HEAD request answered with 200, 301 or 302 within 3 seconds.
bool IsUrlReachable(const std::string& pURL);

// The status of a GET answered within the time-out (the body is read and dropped); 0 when no
// answer came.
long HttpGetStatusCode(const std::string& pURL, long pTimeoutMilliseconds);

// A POST of pBody with the content type; the answer is not examined. Raises EOSError for network
// and TLS failures.
void PostText(const std::string& pURL, const std::string& pBody, const std::string& pContentType,
              long pTimeoutMilliseconds);

} // namespace kiv
