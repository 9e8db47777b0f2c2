// The ways a SharePoint site is signed in to, tried in a fixed order until one succeeds; the kind
// that succeeded then makes the HTTP client of every request to that site. Built: HTTP
// authentication against the site itself. The other kinds of the allowed set are skipped with a
// line in the debug log.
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

} // namespace kiv
