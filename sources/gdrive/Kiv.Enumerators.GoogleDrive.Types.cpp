/*
 * Holds what the Drive code shares: settings, sign-in pages, the choice of client configuration
 * and a request loop with retries. Settings are read from the registry at the first Get, kept
 * under a lock and read again only after Reload; the default configuration draws its client data
 * and privacy link from them. A request goes out through TKivRESTUtils, waits longer after each
 * passing server error, and ends in an answer or an exception. The wait can be replaced, so
 * callers need not sleep for real.
 */
#include "sources/gdrive/Kiv.Enumerators.GoogleDrive.Types.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "platform/registry/Kiv.Platform.Registry.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "sources/cloud/Kiv.HTTPStatus.h"

#include <chrono>
#include <cmath>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

namespace kiv {

namespace {

constexpr const char* cSettingsKey = "\\Software\\Kiv Software\\Vastmere\\GoogleDrive";

std::mutex gSettingsLock;
// Empty means not read yet: Get fills it, Reload empties it and Set stores a value without the
// registry.
std::optional<TGoogleSettings> gSettings;
std::mutex gSleeperLock;
TGoogleSleeper gSleeper;

// pValue changes only when a non-empty string is found, so a missing key, an empty text or another
// type keeps what an earlier hive or the default supplied.
void ReadSetting(HKEY pHive, const char* pName, std::string& pValue) {
  TRegistry registry(KEY_READ);
  registry.SetRootKey(pHive);
  if (!registry.OpenKeyReadOnly(cSettingsKey)) return;
  TRegistryValue value;
  if (registry.ReadValue(pName, value) && !value.Data.empty() &&
      (value.DataType == TRegDataType::rdString || value.DataType == TRegDataType::rdExpandString))
    pValue = value.Data;
}

TGoogleSettings ReadSettings() {
  TGoogleSettings settings;
  struct TEntry {
    const char* Name;
    std::string TGoogleSettings::*Field;
  };
  const TEntry entries[] = {{"ClientID", &TGoogleSettings::ClientID},
                            {"ClientSecret", &TGoogleSettings::ClientSecret},
                            {"AuthorizationOrigin", &TGoogleSettings::AuthorizationOrigin},
                            {"TokenOrigin", &TGoogleSettings::TokenOrigin},
                            {"APIOrigin", &TGoogleSettings::APIOrigin},
                            {"WebOrigin", &TGoogleSettings::WebOrigin},
                            {"PrivacyPolicyURL", &TGoogleSettings::PrivacyPolicyURL}};
  // With a ClientID in both hives the user's stands; with one in the machine's alone that stays.
  // An exception is logged and the values read so far are returned.
  try {
    // The machine's values first; the user's replace them.
    for (HKEY hive : {HKEY::HKEY_LOCAL_MACHINE, HKEY::HKEY_CURRENT_USER})
      for (const TEntry& entry : entries) ReadSetting(hive, entry.Name, settings.*entry.Field);
  } catch (const std::exception& e) {
    TDebug::LogMessageAndException("Google Drive settings could not be read", &e);
  }
  return settings;
}

void Sleep(uint32_t pMilliseconds) {
  TGoogleSleeper sleeper;
  {
    // Copied under the lock but called outside it, so a long wait holds nobody up and a sleeper
    // may itself set another one.
    std::lock_guard lock(gSleeperLock);
    sleeper = gSleeper;
  }
  if (sleeper) sleeper(pMilliseconds);
  else std::this_thread::sleep_for(std::chrono::milliseconds(pMilliseconds));
}

// Spreads a delay by a fifth either way: 500 gives jitter 100 and low 400, and adding 0 to 200
// makes 400 to 600. Clients that failed together then do not return together.
uint32_t SpreadDelay(uint32_t pDelay) {
  const auto jitter = static_cast<uint32_t>(std::lround(pDelay * 0.2));
  const uint32_t low = pDelay > jitter ? pDelay - jitter : 0;
  thread_local std::mt19937 random{std::random_device{}()};
  std::uniform_int_distribution<uint32_t> spread(0, pDelay + jitter - low);
  return low + spread(random);
}

const char* MethodName(TGoogleMethod pMethod) {
  switch (pMethod) {
  case TGoogleMethod::Post: return "POST";
  case TGoogleMethod::Delete: return "DELETE";
  case TGoogleMethod::Patch: return "PATCH";
  case TGoogleMethod::Put: return "PUT";
  case TGoogleMethod::Get: break;
  }
  return "GET";
}

} // namespace

TGoogleSettings TGoogleSettings::Get() {
  std::lock_guard lock(gSettingsLock);
  // Reading happens under the lock, so threads that ask at once share one read; each gets a copy
  // that a later Set does not alter.
  if (!gSettings) gSettings = ReadSettings();
  return *gSettings;
}

void TGoogleSettings::Set(TGoogleSettings pSettings) {
  std::lock_guard lock(gSettingsLock);
  gSettings = std::move(pSettings);
}

void TGoogleSettings::Reload() {
  std::lock_guard lock(gSettingsLock);
  gSettings.reset();
}

std::string TBaseGoogleConfig::GetErrorText() {
  const std::string product = ProductInfo().ProductName({});
  return "<!DOCTYPE html><html><head>  <meta charset=\"UTF-8\">  <title>" + product + " \xE2\x80\x93 " +
         LoadResString("Google Drive authentication failed") + "</title></head><body>" +
         "   <h2><span style=\"color: red;\">&#x2716;</span> " + LoadResString("Google login unsuccessful") + "</h2>" +
         "   <p>" + LoadResString("No authorization code was found in the request. Please try it again.") +
         "</p></body></html>";
}

TGoogleAuthData TVastmereGoogleConfig::GetAuthData() {
  TGoogleSettings settings = TGoogleSettings::Get();
  return {settings.ClientID, settings.ClientSecret};
}

std::string TVastmereGoogleConfig::GetSuccessText() {
  const std::string privacy = TGoogleSettings::Get().PrivacyPolicyURL;
  std::string page = "<!DOCTYPE html><html><head>  <meta charset=\"UTF-8\">  <title>Vastmere \xE2\x80\x93 " +
                     LoadResString("Google Drive connected") + "</title></head><body>";
  page += "    <h1><span style=\"color: green;\">&#x2714;</span> " + LoadResString("Google login successful") + "</h1>";
  page += "    <p><strong>" + LoadResString("Vastmere has been successfully connected to your Google account.") +
          "</strong></p>";
  page += "    <p>" + LoadResString("You can now close this window and return to the application.") + "</p>";
  page += "    <p><strong>" + LoadResString("What happens next?") + "</strong></p>";
  page += "      <ul>";
  for (const char* item : {"Google Drive is now available as a scan target.",
                           "Vastmere only accesses content necessary for disk space analysis/search.",
                           "No content is shared with Kiv Software."})
    page += "        <li>" + LoadResString(item) + "</li>";
  page += "      </ul>";
  page += "      <p>" + LoadResString("For more information about data processing, please see our") + " <a href=\"" +
          privacy + "\">" + LoadResString("privacy policy") + "</a>.</p></body></html>";
  return page;
}

Ref<IGoogleConfig> GoogleConfig() {
  Ref<IGoogleConfig> config;
  // A registered configuration wins. Otherwise each call makes a new default one, so the sign-in
  // also works before RegisterGoogleConfig has run.
  if (TKivGlobalContainer::TryResolve<IGoogleConfig>(config)) return config;
  return Make<TVastmereGoogleConfig>();
}

void RegisterGoogleConfig() { TKivGlobalContainer::RegisterType<IGoogleConfig, TVastmereGoogleConfig>().AsSingleton(); }

bool IsGoogleDriveURL(const TURL& pURL) {
  if (SameText(pURL.Protocol, "gdrive")) return true;
  // The http prefix also admits https. An empty host is turned away first, so it cannot match an
  // empty configured one.
  return !pURL.Host.empty() && TextStartsWith(pURL.Protocol, "http") &&
         SameText(pURL.Host, TWebServiceHosts::Get().GoogleDriveHost);
}

void GoogleSleep(uint32_t pMilliseconds) { Sleep(pMilliseconds); }

void SetGoogleRequestSleeper(TGoogleSleeper pSleeper) {
  std::lock_guard lock(gSleeperLock);
  gSleeper = std::move(pSleeper);
}

uint32_t GoogleRetryDelay(int pAttempt) {
  if (pAttempt < 1) pAttempt = 1;
  // Doubles from 500: attempts 1 to 5 give 500, 1000, 2000, 4000 and 8000, and later ones stay at
  // 8000. Limiting the shift to 10 keeps it within 64 bits for any attempt number.
  const uint64_t delay = 500ull << std::min(pAttempt - 1, 10);
  return static_cast<uint32_t>(std::min<uint64_t>(delay, 8000));
}

THTTPAnswer ExecuteGoogleRequest(TGoogleMethod pMethod, const std::string& pURL, const std::string* pBody,
                                 const std::vector<std::string>& pHeaders, bool pRetryOn404, const TBodySink& pSink) {
  int attempt = 0;
  for (;;) {
    THTTPAnswer answer;
    try {
      // The body is the caller's text: every send takes it whole.
      answer = TKivRESTUtils::SendRequest(MethodName(pMethod), pURL, pHeaders, pBody, pSink);
    } catch (const ERequestError& e) {
      // Only answers are retried; a transfer that fails outright ends the loop at once, with the
      // cause kept inside.
      EOSError error(e.Message() + " - Request: " + TURL::StripCredentials(pURL), 1);
      error.SetInnerException(std::current_exception());
      throw error;
    }
    const int32_t status = answer.StatusCode;
    // 401 is handed back rather than raised, so that the caller can tell a refused token from
    // other failures.
    if (status == 200 || status == 201 || status == 204 || status == 206 || status == 401) return answer;
    const bool transient = status == 500 || status == 502 || status == 503 || status == 504 ||
                           (status == 404 && pRetryOn404);
    // At most five repeats, so six sends. The waits add up to 500 + 1000 + 2000 + 4000 + 8000 =
    // 15500 ms before spreading.
    if (transient && attempt < 5) {
      ++attempt;
      Sleep(SpreadDelay(GoogleRetryDelay(attempt)));
      continue;
    }
    const std::string message = answer.StatusText + ". Status code: " + std::to_string(status);
    RaiseHTTPStatusError(status, message);
    // Other answers below 400 (an unfollowed redirect) are no success either.
    throw EOSError(message, 1);
  }
}

std::string GoogleURLEncode(const std::string& pText) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  out.reserve(pText.size() * 3);
  // Works on bytes, so a UTF-8 letter outside ASCII becomes several escapes. '/' is 0x2F and gives
  // hex[2] and hex[15], "%2F"; a space gives %20, not '+'. The unsigned type keeps c >> 4 within 0
  // to 15 for bytes above 127.
  for (unsigned char c : pText) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
        c == '_' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

} // namespace kiv
