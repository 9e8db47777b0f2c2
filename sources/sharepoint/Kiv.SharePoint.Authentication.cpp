#include "sources/sharepoint/Kiv.SharePoint.Authentication.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.StringUtils.h"
#include "sources/cloud/Kiv.HTTPStatus.h"
#include "sources/remote/Kiv.RemoteStorage.Service.h"

#include <mutex>

namespace kiv {

namespace {

std::mutex gFactoryLock;
TSharePointAuthenticator::TFactory gFactory;

// Query values of the sign-in's own addresses.
std::string EncodeQueryValue(const std::string& pText) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : pText) {
    if (std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}


} // namespace

std::string AuthTypeName(TAuthType pAuthType) {
  switch (pAuthType) {
  case TAuthType::atSTSWithoutAssertion: return "atSTSWithoutAssertion";
  case TAuthType::atHTTP: return "atHTTP";
  case TAuthType::atSTSWithAssertion: return "atSTSWithAssertion";
  case TAuthType::atADAL: return "atADAL";
  }
  return {};
}

// ---- TBaseAuthenticator --------------------------------------------------------------------------

std::string TBaseAuthenticator::GetUserAgent() {
  static const std::string agent =
      "ISV|Kiv Software|" + TProductInfo::ProductName() + "/" + TProductInfo::GetFileVersion();
  return agent;
}

bool TBaseAuthenticator::TryAuthenticate(const std::string& pUrl, const std::string& pScope, bool) {
  fBaseURL = TURL::Create(pUrl);
  fHostOnlyURL = fBaseURL;
  fHostOnlyURL.Path.clear();
  fHostOnlyURL.Params.clear();
  fSharePointHost = fHostOnlyURL.AsUrl(TURLCompareOptions{TURLCompareOption::IgnoreCredentials});
  if (fSharePointHost.empty() || fSharePointHost.back() != '/') fSharePointHost += '/';
  fScope = pScope;
  return false;
}

std::unique_ptr<TCloudHTTP> TBaseAuthenticator::CreateHTTPClient(const std::string& pRequestDigest) {
  auto client = std::make_unique<TCloudHTTP>();
  client->UserAgent = GetUserAgent();
  if (!pRequestDigest.empty()) client->SetHeader("X-RequestDigest", pRequestDigest);
  return client;
}

// ---- THTTPAuthentication -------------------------------------------------------------------------

bool THTTPAuthentication::TryAuthenticate(const std::string& pUrl, const std::string& pScope, bool pSilent) {
  TBaseAuthenticator::TryAuthenticate(pUrl, pScope, pSilent);
  TDebug::Log("Test authentication for HTTP: " + fSharePointHost);
  if (fBaseURL.Username.empty()) return false;
  TCloudHTTP client;
  client.SetHeader("Accept", "*/*");
  client.SetHeader("Accept-Language", "en-US");
  client.SetHeader("Accept-Encoding", "*");
  client.UserAgent = GetUserAgent();
  client.CredentialUser = fBaseURL.Username;
  client.CredentialPassword = fBaseURL.Password;
  client.HandleRedirects = false;
  std::string body =
      client.Post(fSharePointHost + "_layouts/15/Authenticate.aspx?Source=" + EncodeQueryValue(fSharePointHost), {});
  RaiseHTTPStatusError(client.StatusCode(), client.StatusText(), body);
  // That cookie means the site sends its users to the online sign-in instead.
  if (client.HasCookie("RpsContextCookie")) return false;
  return client.StatusCode() == 302 || client.StatusCode() < 300;
}

std::unique_ptr<TCloudHTTP> THTTPAuthentication::CreateHTTPClient(const std::string& pRequestDigest) {
  std::unique_ptr<TCloudHTTP> client = TBaseAuthenticator::CreateHTTPClient(pRequestDigest);
  client->CredentialUser = fBaseURL.Username;
  client->CredentialPassword = fBaseURL.Password;
  return client;
}

Ref<ISharePointAuthenticationType> THTTPAuthentication::Clone() { return Make<THTTPAuthentication>(); }

// ---- TSharePointAuthenticator --------------------------------------------------------------------

TSharePointAuthenticator::TSharePointAuthenticator(const TURL& pURL, TAuthTypes pAuthTypesToTest, std::string pScope,
                                                   bool pSilent)
    : fBaseURL(pURL), fScope(std::move(pScope)), fSilent(pSilent), fAuthTypesToTest(pAuthTypesToTest) {}

void TSharePointAuthenticator::SetFactory(TFactory pFactory) {
  std::lock_guard lock(gFactoryLock);
  gFactory = std::move(pFactory);
}

Ref<ISharePointAuthenticationType> TSharePointAuthenticator::CreateAuthType(TAuthType pAuthType) {
  {
    std::lock_guard lock(gFactoryLock);
    if (gFactory) return gFactory(pAuthType);
  }
  if (pAuthType == TAuthType::atHTTP) return Make<THTTPAuthentication>();
  return nullptr;
}

std::vector<TAuthType> TSharePointAuthenticator::TrialOrder(const TURL& pURL, TAuthTypes pAllowed) {
  std::vector<TAuthType> order;
  const bool signInFirst = pURL.Username.empty() || TextStartsWith(pURL.Username, "auth:MSAL") ||
                           TextStartsWith(pURL.Username, "certificate:");
  if (signInFirst && pAllowed.Contains(TAuthType::atADAL)) order.push_back(TAuthType::atADAL);
  for (TAuthType type :
       {TAuthType::atSTSWithoutAssertion, TAuthType::atHTTP, TAuthType::atSTSWithAssertion, TAuthType::atADAL})
    if (pAllowed.Contains(type) && (order.empty() || order.front() != type)) order.push_back(type);
  return order;
}

bool TSharePointAuthenticator::TryAuthType(TAuthType pAuthType) {
  Ref<ISharePointAuthenticationType> type = CreateAuthType(pAuthType);
  if (!type) {
    TDebug::Log("SharePoint: sign-in kind not available: " + AuthTypeName(pAuthType));
    return false;
  }
  if (!type->TryAuthenticate(fBaseURL.AsUrl(), fScope, fSilent)) return false;
  fAuthenticator = type;
  return true;
}

void TSharePointAuthenticator::Authenticate() {
  for (TAuthType type : TrialOrder(fBaseURL, fAuthTypesToTest)) {
    try {
      if (TryAuthType(type)) return;
    } catch (const EOSError& e) {
      TDebug::Log("SharePoint: " + AuthTypeName(type) + " failed: " + e.what());
    } catch (const ENetException& e) {
      TDebug::Log("SharePoint: " + AuthTypeName(type) + " failed: " + e.what());
    }
  }
  throw EOSError::CreateWithMessage("Unknown authentication failure. Host did not return rtFa and FedAuth information.",
                                    cErrorNotAuthenticated);
}

} // namespace kiv
