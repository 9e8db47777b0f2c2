// The ways a SharePoint site is signed in to, tried in a fixed order until one succeeds; the kind
// that succeeded then makes the HTTP client of every request to that site. Built: a security
// token of the online token service for the user name and password (directly, or through the
// organisation's federation server), turned into the site's sign-in cookies, and HTTP
// authentication against the site itself, and the Microsoft Entra sign-in in the browser or with an
// application's certificate. Every token address, also one named by an answer, is https.
#pragma once

#include "lib/io/Kiv.Net.URL.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "sources/sharepoint/Kiv.CloudHTTP.h"

#include <functional>
#include <memory>
#include <string>

namespace kiv {

// A sign-in kind that also makes the HTTP clients of the signed-in site.
class ISharePointAuthenticationType : public virtual IAuthenticationType {
public:
  // A new client with the user agent, the sign-in data and, when pRequestDigest is not empty, the
  // "X-RequestDigest" header. The caller owns it.
  virtual std::unique_ptr<TCloudHTTP> CreateHTTPClient(const std::string& pRequestDigest) = 0;
  // A new, unauthenticated instance of the same kind.
  virtual Ref<ISharePointAuthenticationType> Clone() = 0;
  virtual TAuthType GetAuthType() = 0;
};

// The host (with its port when not 443) of the online security token service.
struct TSharePointSignInHosts {
  std::string OnlineSTSHost = "login.microsoftonline.com";
  // The Microsoft Entra sign-in's authorisation and token endpoints.
  std::string EntraHost = "login.microsoftonline.com";

  static TSharePointSignInHosts Get();
  static void Set(TSharePointSignInHosts pHosts);
};

class TBaseAuthenticator : public TInterfacedObject, public virtual ISharePointAuthenticationType {
public:
  // Stores the site's host parts and the URL; answers false.
  bool TryAuthenticate(const std::string& pUrl, const std::string& pScope, bool pSilent) override;
  std::unique_ptr<TCloudHTTP> CreateHTTPClient(const std::string& pRequestDigest) override;
  std::string GetBaseURL() override { return fBaseURL.AsUrl(); }
  static std::string GetUserAgent();

protected:
  std::string fScope;
  std::string fSharePointHost;
  TURL fHostOnlyURL;
  TURL fBaseURL;
};

class THTTPAuthentication : public TBaseAuthenticator {
public:
  bool TryAuthenticate(const std::string& pUrl, const std::string& pScope, bool pSilent) override;
  std::unique_ptr<TCloudHTTP> CreateHTTPClient(const std::string& pRequestDigest) override;
  Ref<ISharePointAuthenticationType> Clone() override;
  TAuthType GetAuthType() override { return TAuthType::atHTTP; }
};

// The token of the online service, posted to the site's sign-in form; the site's cookies then
// sign every request in.
class TSTSWithoutAssertion : public TBaseAuthenticator {
public:
  bool TryAuthenticate(const std::string& pUrl, const std::string& pScope, bool pSilent) override;
  std::unique_ptr<TCloudHTTP> CreateHTTPClient(const std::string& pRequestDigest) override;
  Ref<ISharePointAuthenticationType> Clone() override;
  TAuthType GetAuthType() override { return TAuthType::atSTSWithoutAssertion; }

  // The token request for the user name and password, or (pAssertion not empty) for a federation
  // server's assertion.
  static std::string BuildEnvelope(const std::string& pTo, const std::string& pAppliesTo, const std::string& pUser,
                                   const std::string& pPassword, const std::string& pAssertion = {});
  // The token of an answer; its fault reason when it has none; else empty.
  static std::string ReadToken(const std::string& pResponse);

protected:
  // Posts the token to the site's sign-in form; true when the site set its sign-in cookies.
  bool SignInWithToken(TCloudHTTP& pClient, const std::string& pToken);
  static std::unique_ptr<TCloudHTTP> TokenClient();
  static std::string OnlineTokenEndpoint();

  std::vector<THTTPCookie> fAuthorizationCookies;
};

// The same with the assertion of the organisation's federation server, which the online service's
// realm answer names.
class TSTSWithAssertion : public TSTSWithoutAssertion {
public:
  bool TryAuthenticate(const std::string& pUrl, const std::string& pScope, bool pSilent) override;
  Ref<ISharePointAuthenticationType> Clone() override;
  TAuthType GetAuthType() override { return TAuthType::atSTSWithAssertion; }
};

// Microsoft Entra sign-in as a native program: the authorisation code with a proof key, caught by
// a listener on 127.0.0.1, is exchanged for the site's bearer token; the refresh token that comes
// with it travels in the login's password after a tab, so that a kept login (sealed in the options)
// signs in again without the browser.
class TADALAuth : public TBaseAuthenticator {
public:
  bool TryAuthenticate(const std::string& pUrl, const std::string& pScope, bool pSilent) override;
  std::unique_ptr<TCloudHTTP> CreateHTTPClient(const std::string& pRequestDigest) override;
  Ref<ISharePointAuthenticationType> Clone() override;
  TAuthType GetAuthType() override { return TAuthType::atADAL; }

  // Shows the sign-in page to the user; the default starts the desktop's browser. Tests answer
  // in its place.
  using TBrowserOpener = std::function<void(const std::string& pURL)>;
  static void SetBrowserOpener(TBrowserOpener pOpener);
  // The application id and redirect of the settings; tests set their own (empty: the settings).
  static void SetApplication(std::string pApplicationID, std::string pRedirectURI);

private:
  // The sign-in itself, on the private sign-in thread.
  bool SignIn(const std::string& pUrl, const std::string& pScope, bool pSilent);
  bool Redeem(const std::string& pBody, const std::string& pPassword);
  // The application's own sign-in with the certificate of the login ("certificate:" and its file;
  // the password opens it): a client assertion signed with its key is exchanged for the site's
  // token, which the login then keeps until it expires.
  bool CertificateSignIn(const std::string& pPassword, const std::string& pCache);

  std::string fTokenBearer;
  std::string fApplicationID;
};

class TSharePointAuthenticator : public TInterfacedObject, public virtual IRemoteStorageAuthenticator {
public:
  TSharePointAuthenticator(const TURL& pURL, TAuthTypes pAuthTypesToTest, std::string pScope, bool pSilent);

  bool TryAuthType(TAuthType pAuthType) override;
  // EOSError 1244 when no allowed kind signs in.
  void Authenticate() override;
  Ref<IAuthenticationType> GetAuthenticator() override { return fAuthenticator; }
  Ref<ISharePointAuthenticationType> GetSharePointAuthenticator() { return fAuthenticator; }

  // The kinds in the order they are tried for this URL.
  static std::vector<TAuthType> TrialOrder(const TURL& pURL, TAuthTypes pAllowed);
  // A new instance of a kind; none for a kind this build does not have.
  using TFactory = std::function<Ref<ISharePointAuthenticationType>(TAuthType)>;
  static Ref<ISharePointAuthenticationType> CreateAuthType(TAuthType pAuthType);
  // Tests: other kinds in place of the built ones (none: the built ones again).
  static void SetFactory(TFactory pFactory);

private:
  TURL fBaseURL;
  std::string fScope;
  bool fSilent;
  Ref<ISharePointAuthenticationType> fAuthenticator;
  TAuthTypes fAuthTypesToTest;
};

std::string AuthTypeName(TAuthType pAuthType);
// Through the opener of TADALAuth::SetBrowserOpener; by default the desktop's browser.
void OpenURLInBrowser(const std::string& pURL);

} // namespace kiv
