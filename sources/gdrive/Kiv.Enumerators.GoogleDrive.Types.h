// What the Google Drive source shares between its sign-in and its service: the OAuth client and
// the pages the browser shows (IGoogleConfig), the addresses of Google's services (settings, so
// that a test or an administrator can point them elsewhere), the test whether a URL names Google
// Drive, and one request sent with retries of transient server failures. Stateless apart from the
// settings, which any thread may read.
#pragma once

#include "lib/core/Kiv.Interfaces.h"
#include "lib/io/Kiv.Net.URL.h"
#include "sources/cloud/Kiv.RESTUtils.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kiv {

// The product's OAuth client of the installed-application kind. Its secret is no secret in the
// OAuth sense (every copy of the program carries it); PKCE protects the sign-in.
struct TGoogleAuthData {
  std::string ClientID;
  std::string ClientSecret;
};

class IGoogleConfig : public virtual IInterface {
public:
  virtual TGoogleAuthData GetAuthData() = 0;
  // The HTML page after a successful sign-in.
  virtual std::string GetSuccessText() = 0;
  // The HTML page for a redirect without authorization code.
  virtual std::string GetErrorText() = 0;
};

class TBaseGoogleConfig : public TInterfacedObject, public virtual IGoogleConfig {
public:
  std::string GetErrorText() override;
};

// Client data and addresses from the settings key "Software\Kiv Software\Vastmere\GoogleDrive"
// (the user's, else the machine's); the built-in values where a value is missing.
class TVastmereGoogleConfig : public TBaseGoogleConfig {
public:
  TGoogleAuthData GetAuthData() override;
  std::string GetSuccessText() override;
};

// Origins ("https://host[:port]") of Google's services and the product's privacy page.
struct TGoogleSettings {
  std::string ClientID;
  std::string ClientSecret;
  std::string AuthorizationOrigin = "https://accounts.google.com";
  std::string TokenOrigin = "https://oauth2.googleapis.com";
  std::string APIOrigin = "https://www.googleapis.com";
  std::string WebOrigin = "https://drive.google.com";
  std::string PrivacyPolicyURL = "https://www.kiv-software.com/privacy-policy/";

  // Read from the settings once, or what Set gave.
  static TGoogleSettings Get();
  static void Set(TGoogleSettings pSettings);
  // Forgets Set's value: the next Get reads the settings again.
  static void Reload();
};

// The registered IGoogleConfig (TVastmereGoogleConfig unless another was registered).
Ref<IGoogleConfig> GoogleConfig();
void RegisterGoogleConfig();

bool IsGoogleDriveURL(const TURL& pURL);

enum class TGoogleMethod : uint8_t { Get = 0, Post = 1, Delete = 2, Patch = 3, Put = 4 };

// Sends one request and sends it again on 500, 502, 503, 504 (and 404 with pRetryOn404), at
// most 5 times, after 500, 1000, 2000, 4000, 8000 ms, each spread by 20 %. 200, 201, 204, 206 (a
// range) and 401 are returned; any other status raises the mapped EOSError. A transport failure raises EOSError
// (code 1) naming the address without credentials.
THTTPAnswer ExecuteGoogleRequest(TGoogleMethod pMethod, const std::string& pURL, const std::string* pBody,
                                 const std::vector<std::string>& pHeaders, bool pRetryOn404,
                                 const TBodySink& pSink = {});

// The waits between retries (tests count them instead of waiting); nullptr restores sleeping.
using TGoogleSleeper = std::function<void(uint32_t pMilliseconds)>;
void SetGoogleRequestSleeper(TGoogleSleeper pSleeper);
// The wait before retry pAttempt (1 to 5) before its spread.
uint32_t GoogleRetryDelay(int pAttempt);
// Waits through the sleeper (a test's counter) or the clock.
void GoogleSleep(uint32_t pMilliseconds);

// Percent-encodes everything but the unreserved characters.
std::string GoogleURLEncode(const std::string& pText);

} // namespace kiv
