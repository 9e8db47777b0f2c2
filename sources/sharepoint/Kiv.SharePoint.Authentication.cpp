/*
 * Signs in to a SharePoint site by trying several kinds of sign-in in turn and keeping the first
 * that works. Each kind receives the site address, with user name and password inside it, through
 * TryAuthenticate, and stores what later requests need: the credentials, the site's cookies or a
 * bearer token. CreateHTTPClient builds clients from that stored state, so it must follow a
 * successful TryAuthenticate on the same object. Microsoft Entra sign-ins run one at a time on a
 * single worker thread and keep their tokens in the password field, behind a tab. Hosts, factory,
 * browser opener and application settings are process-wide values guarded by mutexes.
 */
#include "sources/sharepoint/Kiv.SharePoint.Authentication.h"

#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.Base64.h"
#include "lib/core/Kiv.CommandLine.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Process.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.StringUtils.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.Integration.h"
#include "sources/cloud/Kiv.HTTPStatus.h"
#include "sources/cloud/Kiv.OAuth2.ClientCertificate.h"
#include "sources/cloud/Kiv.OAuth2.LoopbackReceiver.h"
#include "sources/cloud/Kiv.OAuth2.PKCE.h"
#include "sources/remote/Kiv.RemoteStorage.Service.h"
#include "sources/sharepoint/Kiv.SharePoint.XML.h"

#include <chrono>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <nlohmann/json.hpp>

namespace kiv {

namespace {

// Guards gFactory, and stays held while the factory runs, so a factory must not call SetFactory or
// CreateAuthType itself.
std::mutex gFactoryLock;
TSharePointAuthenticator::TFactory gFactory;
// Guards gHosts. Readers take a copy through TSharePointSignInHosts::Get, so no reference to the
// shared value leaves the lock.
std::mutex gHostsLock;
TSharePointSignInHosts gHosts;

constexpr const char* cBrowserAgent =
    "Mozilla/4.0 (compatible; MSIE 7.0; Windows NT 6.1; WOW64; Trident/5.0; SLCC2; .NET CLR 2.0.50727; .NET CLR "
    "3.5.30729; .NET CLR 3.0.30729; Media Center PC 6.0; .NET4.0C; .NET4.0E; InfoPath.3)";

// Escapes character by character, so an ampersand is replaced once and the entities just written
// are not escaped again. The apostrophe passes unchanged, so the result suits element text and
// double-quoted attributes, but not single-quoted ones.
std::string XmlText(const std::string& pText) {
  std::string out;
  for (char c : pText) {
    switch (c) {
    case '&': out += "&amp;"; break;
    case '<': out += "&lt;"; break;
    case '>': out += "&gt;"; break;
    case '"': out += "&quot;"; break;
    default: out += c;
    }
  }
  return out;
}

// A CDATA section that holds any text, "]]>" included.
std::string CData(const std::string& pText) {
  std::string out = "<![CDATA[";
  for (size_t i = 0; i < pText.size(); ++i) {
    if (pText.compare(i, 3, "]]>") == 0) {
      // The terminator is split over two sections: for "a]]>b" the first section holds "a]]" and
      // the second ">b", and a parser joins them to the original text.
      out += "]]]]><![CDATA[>";
      // Together with the loop's own increment this skips the three characters just handled.
      i += 2;
    } else {
      out += pText[i];
    }
  }
  return out + "]]>";
}

// Either cookie alone counts as a successful sign-in.
bool HasSignInCookie(const TCloudHTTP& pClient) { return pClient.HasCookie("rtFa") || pClient.HasCookie("FedAuth"); }

// Query values of the sign-in's own addresses.
std::string EncodeQueryValue(const std::string& pText) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The bytes must be unsigned: a negative char would be invalid for isalnum and would give a
  // wrong index into the hex digits. A space becomes "%20", and a two-byte UTF-8 letter such as C3
  // A9 becomes "%C3%A9".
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
  // Reached only for a value outside the enumeration, which is then logged as an empty name.
  return {};
}

// Returns a snapshot. The sign-in code asks for it anew for each address it builds, so a Set
// during a running sign-in takes effect from the next address on.
TSharePointSignInHosts TSharePointSignInHosts::Get() {
  std::lock_guard lock(gHostsLock);
  return gHosts;
}

void TSharePointSignInHosts::Set(TSharePointSignInHosts pHosts) {
  std::lock_guard lock(gHostsLock);
  gHosts = std::move(pHosts);
}

// ---- TBaseAuthenticator --------------------------------------------------------------------------

std::string TBaseAuthenticator::GetUserAgent() {
  // Built on the first call and kept for the life of the process; later changes to the product
  // name or version would not show up.
  static const std::string agent =
      "ISV|Kiv Software|" + TProductInfo::ProductName() + "/" + TProductInfo::GetFileVersion();
  return agent;
}

// Shared first step of the sign-in kinds: it fills the address fields and the scope, which their
// own code then reads. It sends nothing and returns false, so a derived class ignores the result
// and decides for itself.
bool TBaseAuthenticator::TryAuthenticate(const std::string& pUrl, const std::string& pScope, bool) {
  fBaseURL = TURL::Create(pUrl);
  fHostOnlyURL = fBaseURL;
  fHostOnlyURL.Path.clear();
  fHostOnlyURL.Params.clear();
  // fHostOnlyURL is a copy of the full address and still carries the user name and password, so
  // they are left out when it is turned into text here.
  fSharePointHost = fHostOnlyURL.AsUrl(TURLCompareOptions{TURLCompareOption::IgnoreCredentials});
  // Guarantees a trailing slash, because the callers append paths such as "_forms/default.aspx"
  // directly.
  if (fSharePointHost.empty() || fSharePointHost.back() != '/') fSharePointHost += '/';
  fScope = pScope;
  return false;
}

// Gives a fresh client with the user agent and, if there is one, the request digest. The overrides
// call this first and then add their own proof of sign-in.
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
  // Without a user name there is nothing to test, so the next kind gets its turn without a request
  // being sent.
  if (fBaseURL.Username.empty()) return false;
  TCloudHTTP client;
  client.SetHeader("Accept", "*/*");
  client.SetHeader("Accept-Language", "en-US");
  client.SetHeader("Accept-Encoding", "*");
  client.UserAgent = GetUserAgent();
  client.CredentialUser = fBaseURL.Username;
  client.CredentialPassword = fBaseURL.Password;
  // The site's own first answer has to be judged: a followed redirect would hide the 302 and
  // replace it with the status of the page it leads to.
  client.HandleRedirects = false;
  std::string body =
      client.Post(fSharePointHost + "_layouts/15/Authenticate.aspx?Source=" + EncodeQueryValue(fSharePointHost), {});
  RaiseHTTPStatusError(client.StatusCode(), client.StatusText(), body);
  // That cookie means the site sends its users to the online sign-in instead.
  if (client.HasCookie("RpsContextCookie")) return false;
  // A 302 is the expected redirect to the Source address. Other redirect codes do not count as a
  // sign-in.
  return client.StatusCode() == 302 || client.StatusCode() < 300;
}

// Nothing is kept from the test request except the address, so each client carries the credentials
// itself and signs in on its own.
std::unique_ptr<TCloudHTTP> THTTPAuthentication::CreateHTTPClient(const std::string& pRequestDigest) {
  std::unique_ptr<TCloudHTTP> client = TBaseAuthenticator::CreateHTTPClient(pRequestDigest);
  client->CredentialUser = fBaseURL.Username;
  client->CredentialPassword = fBaseURL.Password;
  return client;
}

// Creates an empty object without copying address or sign-in state, so the clone needs its own
// TryAuthenticate before it can make usable clients.
Ref<ISharePointAuthenticationType> THTTPAuthentication::Clone() { return Make<THTTPAuthentication>(); }

// ---- TSTSWithoutAssertion -----------------------------------------------------------------------

std::string TSTSWithoutAssertion::OnlineTokenEndpoint() {
  return "https://" + TSharePointSignInHosts::Get().OnlineSTSHost + "/extSTS.srf";
}

// Prepares a client for the SOAP request to the token service. The same client later goes to
// SignInWithToken, which changes the content type and the redirect handling for the site itself.
std::unique_ptr<TCloudHTTP> TSTSWithoutAssertion::TokenClient() {
  auto client = std::make_unique<TCloudHTTP>();
  client->SetHeader("Accept", "*/*");
  client->SetHeader("Accept-Language", "en-US");
  client->SetHeader("Content-Type", "application/soap+xml");
  client->UserAgent = cBrowserAgent;
  client->HandleRedirects = true;
  return client;
}

// Builds the request for a security token. With an empty pAssertion the user name and password
// prove the identity; otherwise the assertion does and the other two are ignored. pTo is the
// service that answers, pAppliesTo the party the token is meant for.
std::string TSTSWithoutAssertion::BuildEnvelope(const std::string& pTo, const std::string& pAppliesTo,
                                                const std::string& pUser, const std::string& pPassword,
                                                const std::string& pAssertion) {
  // The assertion goes in unescaped because it is XML already, so it must be one well-formed
  // element. User name and password are plain text and are wrapped by CData.
  std::string security =
      pAssertion.empty()
          ? "<o:UsernameToken><o:Username>" + CData(pUser) + "</o:Username><o:Password>" + CData(pPassword) +
                "</o:Password></o:UsernameToken>"
          : pAssertion;
  return "<s:Envelope xmlns:s=\"http://www.w3.org/2003/05/soap-envelope\" "
         "xmlns:a=\"http://www.w3.org/2005/08/addressing\" "
         "xmlns:u=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-utility-1.0.xsd\">"
         "<s:Header><a:Action s:mustUnderstand=\"1\">http://schemas.xmlsoap.org/ws/2005/02/trust/RST/Issue</a:Action>"
         "<a:ReplyTo><a:Address>http://www.w3.org/2005/08/addressing/anonymous</a:Address></a:ReplyTo>"
         "<a:To s:mustUnderstand=\"1\">" +
         XmlText(pTo) +
         "</a:To><o:Security s:mustUnderstand=\"1\" "
         "xmlns:o=\"http://docs.oasis-open.org/wss/2004/01/oasis-200401-wss-wssecurity-secext-1.0.xsd\">" +
         security +
         "</o:Security></s:Header><s:Body><t:RequestSecurityToken "
         "xmlns:t=\"http://schemas.xmlsoap.org/ws/2005/02/trust\"><wsp:AppliesTo "
         "xmlns:wsp=\"http://schemas.xmlsoap.org/ws/2004/09/policy\"><a:EndpointReference><a:Address>" +
         XmlText(pAppliesTo) +
         "</a:Address></a:EndpointReference></wsp:AppliesTo>"
         "<t:KeyType>http://schemas.xmlsoap.org/ws/2005/05/identity/NoProofKey</t:KeyType>"
         "<t:RequestType>http://schemas.xmlsoap.org/ws/2005/02/trust/Issue</t:RequestType>"
         "<t:TokenType>urn:oasis:names:tc:SAML:1.0:assertion</t:TokenType></t:RequestSecurityToken></s:Body>"
         "</s:Envelope>";
}

// Returns the token or, if the answer holds none, the reason text of the SOAP fault. The return
// value does not tell the two apart; SignInWithToken judges by the cookies the site sets.
std::string TSTSWithoutAssertion::ReadToken(const std::string& pResponse) {
  TSharePointXml answer(pResponse);
  TXmlNode token = answer.SelectOne(
      "/S:Envelope/S:Body/wst:RequestSecurityTokenResponse/wst:RequestedSecurityToken/wsse:BinarySecurityToken");
  if (token) return TSharePointXml::TextOf(token);
  return answer.Text("/S:Envelope/S:Body/S:Fault/S:Reason/S:Text");
}

// Trades the token for the site's cookies. The client comes from TokenClient, set up for SOAP and
// for following redirects, so both settings are changed before the post. The cookies are stored
// only on success, so a failed attempt leaves fAuthorizationCookies as it was.
bool TSTSWithoutAssertion::SignInWithToken(TCloudHTTP& pClient, const std::string& pToken) {
  pClient.HandleRedirects = false;
  pClient.SetHeader("Content-Type", "application/x-www-form-urlencoded");
  pClient.SetHeader("Accept-Encoding", "*");
  pClient.Post(fSharePointHost + "_forms/default.aspx?wa=wsignin1.0", pToken);
  if (!HasSignInCookie(pClient)) return false;
  fAuthorizationCookies = pClient.Cookies();
  return true;
}

bool TSTSWithoutAssertion::TryAuthenticate(const std::string& pUrl, const std::string& pScope, bool pSilent) {
  TBaseAuthenticator::TryAuthenticate(pUrl, pScope, pSilent);
  TDebug::Log("Test authentication for TSTSWithoutAssertion: " + fSharePointHost);
  if (fBaseURL.Username.empty()) return false;
  std::unique_ptr<TCloudHTTP> client = TokenClient();
  const std::string endpoint = OnlineTokenEndpoint();
  // The password goes to the online token service, not to the site. The token it issues is bound
  // to the site through the host-only address, given without credentials.
  const std::string body = client->Post(
      endpoint, BuildEnvelope(endpoint, fHostOnlyURL.AsUrl(TURLCompareOptions{TURLCompareOption::IgnoreCredentials}),
                              fBaseURL.Username, fBaseURL.Password));
  RaiseHTTPStatusError(client->StatusCode(), client->StatusText(), body);
  return SignInWithToken(*client, ReadToken(body));
}

// The cookies won by SignInWithToken are the proof of sign-in here, so before a successful attempt
// the client carries none.
std::unique_ptr<TCloudHTTP> TSTSWithoutAssertion::CreateHTTPClient(const std::string& pRequestDigest) {
  std::unique_ptr<TCloudHTTP> client = TBaseAuthenticator::CreateHTTPClient(pRequestDigest);
  for (const THTTPCookie& cookie : fAuthorizationCookies) client->AddCookie(cookie);
  return client;
}

Ref<ISharePointAuthenticationType> TSTSWithoutAssertion::Clone() { return Make<TSTSWithoutAssertion>(); }

// ---- TSTSWithAssertion --------------------------------------------------------------------------

bool TSTSWithAssertion::TryAuthenticate(const std::string& pUrl, const std::string& pScope, bool pSilent) {
  TBaseAuthenticator::TryAuthenticate(pUrl, pScope, pSilent);
  TDebug::Log("Test authentication for TSTSWithAssertion: " + fSharePointHost);
  if (fBaseURL.Username.empty()) return false;
  std::unique_ptr<TCloudHTTP> client = TokenClient();
  // Where the organisation's federation server takes the user's password.
  TCloudHTTP realm;
  realm.HandleRedirects = false;
  realm.SetHeader("Content-Type", "application/xml");
  realm.SetHeader("Accept", "*/*");
  realm.SetHeader("Accept-Language", "en-US");
  realm.UserAgent = cBrowserAgent;
  const std::string realmAnswer =
      realm.Post("https://" + TSharePointSignInHosts::Get().OnlineSTSHost +
                     "/GetUserRealm.srf?xml=1&login=" + EncodeQueryValue(fBaseURL.Username),
                 {});
  const std::string federation = TSharePointXml(realmAnswer).Text("//STSAuthURL");
  // No federation address means that the account has no server of its own to ask, so this kind
  // does not apply.
  if (federation.empty()) return false;
  TCloudHTTP adfs;
  adfs.HandleRedirects = false;
  adfs.SetHeader("Content-Type", "application/soap+xml");
  adfs.UserAgent = cBrowserAgent;
  // The assertion is requested for the Microsoft online service, not for the site; only the second
  // request below names the site.
  const std::string adfsAnswer = adfs.Post(
      federation, BuildEnvelope(federation, "urn:federation:MicrosoftOnline", fBaseURL.Username, fBaseURL.Password));
  RaiseHTTPStatusError(adfs.StatusCode(), "Connection to the AD FS host could not be established: " + adfsAnswer,
                       adfsAnswer);
  TSharePointXml response(adfsAnswer);
  TXmlNode assertion = response.SelectOne(
      "/S:Envelope/S:Body/wst:RequestSecurityTokenResponse/wst:RequestedSecurityToken/saml:Assertion");
  if (!assertion) {
    TDebug::Log("ADFS Authentication on " + federation + " did not return the expected Assertion.");
    // A SOAP fault is an ordinary refusal and gives false. An answer with neither assertion nor
    // fault is unexpected and throws; Authenticate logs that and goes on to the next kind.
    if (response.SelectOne("/S:Envelope/S:Body/S:Fault/S:Reason/S:Text")) return false;
    throw EOSError::CreateWithMessage("Unknown authentication failure. STS did not return valid SAML.",
                                      cErrorNotAuthenticated);
  }
  const std::string endpoint = OnlineTokenEndpoint();
  // User name and password stay empty because the assertion takes their place in the envelope.
  const std::string body = client->Post(
      endpoint, BuildEnvelope(endpoint, fHostOnlyURL.AsUrl(TURLCompareOptions{TURLCompareOption::IgnoreCredentials}),
                              {}, {}, TSharePointXml::OuterXmlOf(assertion)));
  RaiseHTTPStatusError(client->StatusCode(), client->StatusText(), body);
  TDebug::Log("TSTSWithAssertion: Try with accep encoding *");
  return SignInWithToken(*client, ReadToken(body));
}

Ref<ISharePointAuthenticationType> TSTSWithAssertion::Clone() { return Make<TSTSWithAssertion>(); }

// ---- TADALAuth ---------------------------------------------------------------------------------

namespace {

// Guards the opener and the application settings below.
std::mutex gEntraLock;
TADALAuth::TBrowserOpener gOpener;
std::string gApplicationID, gRedirectURI;
// True while SetApplication has supplied an ID; otherwise SignIn takes ID and redirect address
// from the stored settings.
bool gApplicationSet = false;

std::string FormValue(const std::string& pText) { return EncodeQueryValue(pText); }

// Every Microsoft sign-in of the process runs on this one thread, one after the other, whichever
// thread asks: two sites never open two browser sign-ins at once, and a kept token is redeemed once.
class TSignInWorker {
public:
  ~TSignInWorker() {
    {
      // The flag is set under the lock so that the worker cannot miss it between testing its
      // condition and going to sleep.
      std::lock_guard lock(fLock);
      fStopping = true;
    }
    fWake.notify_all();
    // Work already in the queue is finished before the thread ends, so the join can last as long
    // as those sign-ins do.
    if (fThread.joinable()) fThread.join();
  }

  // Queues the work and blocks until it is done; an exception from the work is rethrown here in
  // the calling thread. It must not be called from work already running on this thread, which
  // would then wait for itself forever.
  bool Run(std::function<bool()> pWork) {
    std::packaged_task<bool()> task(std::move(pWork));
    std::future<bool> result = task.get_future();
    {
      std::lock_guard lock(fLock);
      // The thread starts with the first sign-in, so a process that needs none does not create it.
      // The lock keeps two first callers from starting two threads.
      if (!fThread.joinable()) fThread = std::thread([this] { Serve(); });
      fQueue.push_back(std::move(task));
    }
    fWake.notify_all();
    return result.get();
  }

private:
  void Serve() {
    for (;;) {
      std::packaged_task<bool()> task;
      {
        std::unique_lock lock(fLock);
        fWake.wait(lock, [this] { return fStopping || !fQueue.empty(); });
        // The wait ends with an empty queue only when the worker is stopping. While work is left
        // it is served first, even after fStopping is set.
        if (fQueue.empty()) return;
        task = std::move(fQueue.front());
        fQueue.pop_front();
      }
      // Runs after the lock is released, so other threads can queue their work during a long
      // sign-in.
      task();
    }
  }

  // Guards the queue, the stop flag and the start of the thread.
  std::mutex fLock;
  std::condition_variable fWake;
  std::deque<std::packaged_task<bool()>> fQueue;
  std::thread fThread;
  bool fStopping = false;
};

TSignInWorker& SignInWorker() {
  static TSignInWorker worker;
  return worker;
}

// "organizations" lets the user's account decide the directory. CertificateSignIn has no user and
// names the tenant in its address instead.
std::string EntraEndpoint(const std::string& pKind) {
  return "https://" + TSharePointSignInHosts::Get().EntraHost + "/organizations/oauth2/v2.0/" + pKind;
}

// "preferred_username" of an identity token; the token is not checked here, it came over https
// from the token endpoint itself.
std::string AccountOf(const std::string& pIdToken) {
  const size_t first = pIdToken.find('.');
  // The test matters: adding 1 to npos gives 0, and the search would start over and find the first
  // dot again. Only a token with at least two dots has a payload between them.
  const size_t second = first == std::string::npos ? first : pIdToken.find('.', first + 1);
  if (second == std::string::npos) return {};
  std::string payload = pIdToken.substr(first + 1, second - first - 1);
  // JWT parts use the URL-safe Base64 alphabet without padding, so both are converted back before
  // decoding. A payload of 10 characters, for example, gets two "=" to reach 12.
  for (char& c : payload) c = c == '-' ? '+' : c == '_' ? '/' : c;
  while (payload.size() % 4) payload += '=';
  std::string json;
  if (!Base64Decode(payload, json)) return {};
  // With exceptions switched off, bad JSON gives a discarded value for which is_object() is false.
  // The other parse calls here rely on the same behaviour, also for an empty cache text.
  auto parsed = nlohmann::json::parse(json, nullptr, false);
  return parsed.is_object() ? parsed.value("preferred_username", std::string()) : std::string();
}

constexpr const char* cSeeHelp = "\n\nPlease refer to the help files or contact your local administrator for further "
                                 "instructions.";

EOSError MissingConfiguration() {
  return EOSError::CreateWithMessage(std::string("The application is missing configuration for the Application ID and "
                                                 "Redirect URI to authenticate with Microsoft Entra ID (formerly Azure "
                                                 "AD).") +
                                         cSeeHelp,
                                     cErrorNotAuthenticated);
}

// The directory (tenant) a site belongs to: "contoso.onmicrosoft.com" for contoso.sharepoint.com
// and its "-my" and "-admin" hosts; any other host is taken as a domain of its directory.
std::string TenantOf(const std::string& pHost) {
  const std::string suffix = ".sharepoint.com";
  std::string host = LowerCaseText(pHost);
  if (host.size() <= suffix.size() || host.compare(host.size() - suffix.size(), suffix.size(), suffix) != 0)
    return host;
  std::string name = host.substr(0, host.size() - suffix.size());
  // Only the first label counts.
  name = name.substr(0, name.find('.'));
  // The length test keeps a name that consists of nothing but the ending. "contoso-my" loses three
  // characters and becomes "contoso", while "-my" stays as it is.
  for (const std::string ending : {"-my", "-admin"})
    if (name.size() > ending.size() && name.compare(name.size() - ending.size(), ending.size(), ending) == 0)
      name.resize(name.size() - ending.size());
  return name + ".onmicrosoft.com";
}

int64_t NowSeconds() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

} // namespace

// The opener is copied under the lock and called after its release, so it may take its time or
// call SetBrowserOpener itself. Without an opener the address goes to xdg-open.
void OpenURLInBrowser(const std::string& pURL) {
  TADALAuth::TBrowserOpener opener;
  {
    std::lock_guard lock(gEntraLock);
    opener = gOpener;
  }
  if (opener) return opener(pURL);
  TProcess::Start("xdg-open", {pURL});
}

void TADALAuth::SetBrowserOpener(TBrowserOpener pOpener) {
  std::lock_guard lock(gEntraLock);
  gOpener = std::move(pOpener);
}

// An empty application ID switches back to the stored settings, for the redirect address as well.
void TADALAuth::SetApplication(std::string pApplicationID, std::string pRedirectURI) {
  std::lock_guard lock(gEntraLock);
  // Has to come before the move below, after which the content of pApplicationID is unspecified.
  gApplicationSet = !pApplicationID.empty();
  gApplicationID = std::move(pApplicationID);
  gRedirectURI = std::move(pRedirectURI);
}

// Sends one token request, for a refresh token or for an authorization code, and on success
// updates the bearer token, the kept login and the user name. A refusal returns false and changes
// none of them, so SignIn can still go on to the browser.
bool TADALAuth::Redeem(const std::string& pBody, const std::string& pPassword) {
  TCloudHTTP client;
  client.UserAgent = GetUserAgent();
  client.SetHeader("Content-Type", "application/x-www-form-urlencoded");
  const std::string text = client.Post(EntraEndpoint("token"), pBody);
  auto answer = nlohmann::json::parse(text, nullptr, false);
  if (client.StatusCode() >= 400 || !answer.is_object() || !answer.contains("access_token")) {
    TDebug::Log("SharePoint: the token endpoint refused the sign-in (status " + std::to_string(client.StatusCode()) +
                ")");
    return false;
  }
  fTokenBearer = answer.value("access_token", std::string());
  nlohmann::json cache = {{"refresh_token", answer.value("refresh_token", std::string())}};
  // The kept login is the real password, a tab and a JSON object, the form that SignIn takes apart
  // again.
  fBaseURL.Password = pPassword + "\t" + cache.dump();
  // The account that really signed in replaces the name from the address; without a readable
  // identity token the old name stays.
  const std::string account = AccountOf(answer.value("id_token", std::string()));
  if (!account.empty()) fBaseURL.Username = account;
  return !fTokenBearer.empty();
}

bool TADALAuth::TryAuthenticate(const std::string& pUrl, const std::string& pScope, bool pSilent) {
  // Capturing by reference is fine because Run returns only after the work has finished.
  // Exceptions thrown by SignIn arrive here too.
  return SignInWorker().Run([&] { return SignIn(pUrl, pScope, pSilent); });
}

// Runs on the worker thread. It tries the cheapest way first: a certificate if the user name asks
// for one, then the kept refresh token, and last the browser, if dialogs are allowed.
bool TADALAuth::SignIn(const std::string& pUrl, const std::string& pScope, bool pSilent) {
  TBaseAuthenticator::TryAuthenticate(pUrl, pScope, pSilent);
  TDebug::Log("Test authentication for MSAL: " + fSharePointHost);
  // A silent call shows nothing, whatever the command line says. The ShowAuthGui switch only lifts
  // the no-GUI setting.
  const bool showDialogs = !pSilent && (!GetNoGUIFlag() || TCommandLine::FindSwitch("ShowAuthGui"));
  TDebug::Log(std::string("Should show dialogs ") + (showDialogs ? "True" : "False"));
  std::string redirect;
  {
    std::lock_guard lock(gEntraLock);
    // ID and redirect address come from the same source and are read under one lock, so they
    // belong together.
    fApplicationID = gApplicationSet ? gApplicationID : TRegistryBackedSettings::GetAADApplicationID();
    redirect = gApplicationSet ? gRedirectURI : TRegistryBackedSettings::GetAADRedirectURI();
  }
  if (fApplicationID.empty()) throw MissingConfiguration();
  // The first tab separates the two parts: a password "pw", a tab and a JSON object give "pw" and
  // the object. Without a tab the whole text is the password and the cache is empty.
  const std::string password = fBaseURL.Password.substr(0, fBaseURL.Password.find('\t'));
  const std::string cacheText =
      fBaseURL.Password.find('\t') == std::string::npos ? "" : fBaseURL.Password.substr(fBaseURL.Password.find('\t') + 1);
  if (TextStartsWith(fBaseURL.Username, "certificate:")) {
    if (redirect.empty()) throw MissingConfiguration();
    return CertificateSignIn(password, cacheText);
  }
  // offline_access asks for the refresh token that Redeem keeps; openid and profile ask for the
  // identity token from which it reads the account name.
  const std::string scope = fScope + "/.default offline_access openid profile";
  auto cache = nlohmann::json::parse(cacheText, nullptr, false);
  if (cache.is_object() && !cache.value("refresh_token", std::string()).empty()) {
    if (Redeem("client_id=" + FormValue(fApplicationID) + "&grant_type=refresh_token&refresh_token=" +
                   FormValue(cache.value("refresh_token", std::string())) + "&scope=" + FormValue(scope),
               password))
      return true;
  }
  // From here on a person is needed.
  if (!showDialogs) return false;
  // Must exist before the address is built, since the redirect contains its port.
  TOAuth2LoopbackReceiver receiver;
  // Only a loopback redirect is taken: the code never leaves the machine.
  std::string redirectURI = receiver.RedirectURI();
  if (TextStartsWith(redirect, "http://localhost")) redirectURI = "http://localhost:" + std::to_string(receiver.Port()) + "/";
  const TOAuth2PKCE pkce = TOAuth2PKCE::Create();
  const std::string state = TOAuth2PKCE::RandomState();
  // State, challenge and verifier are appended without FormValue, so they must consist of
  // characters that need no escaping. The challenge goes out now and the verifier only with the
  // code, which ties the two requests together.
  std::string authorize = EntraEndpoint("authorize") + "?client_id=" + FormValue(fApplicationID) +
                          "&response_type=code&response_mode=query&redirect_uri=" + FormValue(redirectURI) +
                          "&scope=" + FormValue(scope) + "&state=" + state + "&code_challenge=" + pkce.Challenge +
                          "&code_challenge_method=S256";
  if (fBaseURL.Username.find('@') != std::string::npos) authorize += "&login_hint=" + FormValue(fBaseURL.Username);
  OpenURLInBrowser(authorize);
  // The worker thread is occupied during this wait, so other Microsoft sign-ins can be held up for
  // as long as five minutes.
  TOAuth2LoopbackReceiver::TResult result = receiver.WaitForCode(state, std::chrono::minutes(5));
  if (result.Code.empty()) {
    if (!result.Error.empty()) TDebug::Log("SharePoint: the sign-in was refused: " + result.Error);
    return false;
  }
  return Redeem("client_id=" + FormValue(fApplicationID) + "&grant_type=authorization_code&code=" +
                    FormValue(result.Code) + "&redirect_uri=" + FormValue(redirectURI) +
                    "&code_verifier=" + pkce.Verifier + "&scope=" + FormValue(scope),
                password);
}

// Signs in as the application itself, proven by a certificate, with no user or browser involved.
// Unlike Redeem it throws on refusal, with a message that Authenticate passes on to the user.
bool TADALAuth::CertificateSignIn(const std::string& pPassword, const std::string& pCache) {
  std::string path = Trim(fBaseURL.Username.substr(std::string_view("certificate:").size()));
  // Removes one pair of quotes around the path, so that differently written user names end up in
  // the same form: certificate:"/a/b.pfx" becomes certificate:/a/b.pfx.
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
  fBaseURL.Username = "certificate:" + path;
  TDebug::Log("Test Certificate: " + fBaseURL.Username);
  const std::string scope = fScope + "/.default";
  // A token of the kept login that stays valid for five more minutes signs in without a request.
  auto cache = nlohmann::json::parse(pCache, nullptr, false);
  // The scope must match because a token for another resource would be useless here. With the
  // clock at 1000, a token expiring at 1301 is reused and one expiring at 1300 is not. A cache
  // written by Redeem has no scope and fails this test.
  if (cache.is_object() && cache.value("scope", std::string()) == scope &&
      cache.value("expires_at", int64_t(0)) > NowSeconds() + 300 &&
      !cache.value("access_token", std::string()).empty()) {
    fTokenBearer = cache.value("access_token", std::string());
    return true;
  }
  // Loaded only after the cache test, so a reused token needs no access to the certificate file.
  const TOAuth2ClientCertificate certificate = TOAuth2ClientCertificate::Load(path, pPassword);
  const std::string endpoint =
      "https://" + TSharePointSignInHosts::Get().EntraHost + "/" + TenantOf(fHostOnlyURL.Host) + "/oauth2/v2.0/token";
  TCloudHTTP client;
  client.UserAgent = GetUserAgent();
  client.SetHeader("Content-Type", "application/x-www-form-urlencoded");
  // Taken before the request, so the expiry computed from it lies a little early rather than late.
  const int64_t now = NowSeconds();
  const std::string text = client.Post(
      endpoint, "client_id=" + FormValue(fApplicationID) + "&scope=" + FormValue(scope) +
                    "&grant_type=client_credentials&client_assertion_type=" +
                    FormValue("urn:ietf:params:oauth:client-assertion-type:jwt-bearer") +
                    "&client_assertion=" + FormValue(certificate.CreateClientAssertion(fApplicationID, endpoint, now)));
  auto answer = nlohmann::json::parse(text, nullptr, false);
  if (client.StatusCode() >= 400 || !answer.is_object() || answer.value("access_token", std::string()).empty()) {
    std::string message = answer.is_object() ? answer.value("error_description", std::string()) : std::string();
    if (message.find("AADSTS900023") != std::string::npos)
      message = "The SharePoint URL does not contain a valid tenant identifier (AADSTS900023). Please verify that the "
                "configured SharePoint URL is correct and contains a valid host name (https://contoso.sharepoint.com).";
    if (message.empty())
      message = "The token endpoint refused the sign-in (status " + std::to_string(client.StatusCode()) + ").";
    throw EOSError::CreateWithMessage(message + cSeeHelp, cErrorNotAuthenticated);
  }
  fTokenBearer = answer.value("access_token", std::string());
  // Stays 0 if the answer gives no usable lifetime. The token then expires at "now" in the cache
  // and is not reused, though it still serves this sign-in.
  int64_t lifetime = 0;
  if (answer.contains("expires_in")) {
    const auto& value = answer["expires_in"];
    // The lifetime is accepted as a number or as text, so 3600 and "3600" mean the same. With now
    // at 1000 the token expires at 4600 and is reused while the clock is below 4300.
    lifetime = value.is_number()   ? value.get<int64_t>()
               : value.is_string() ? std::atoll(value.get<std::string>().c_str())
                                   : 0;
  }
  const nlohmann::json kept = {{"access_token", fTokenBearer}, {"expires_at", now + lifetime}, {"scope", scope}};
  fBaseURL.Password = pPassword + "\t" + kept.dump();
  return true;
}

// The token is copied into the header when the client is made; a later sign-in does not reach
// clients that already exist.
std::unique_ptr<TCloudHTTP> TADALAuth::CreateHTTPClient(const std::string& pRequestDigest) {
  std::unique_ptr<TCloudHTTP> client = TBaseAuthenticator::CreateHTTPClient(pRequestDigest);
  client->SetHeader("Authorization", "Bearer " + fTokenBearer);
  return client;
}

Ref<ISharePointAuthenticationType> TADALAuth::Clone() { return Make<TADALAuth>(); }

// ---- TSharePointAuthenticator --------------------------------------------------------------------

TSharePointAuthenticator::TSharePointAuthenticator(const TURL& pURL, TAuthTypes pAuthTypesToTest, std::string pScope,
                                                   bool pSilent)
    : fBaseURL(pURL), fScope(std::move(pScope)), fSilent(pSilent), fAuthTypesToTest(pAuthTypesToTest) {}

void TSharePointAuthenticator::SetFactory(TFactory pFactory) {
  std::lock_guard lock(gFactoryLock);
  gFactory = std::move(pFactory);
}

// A factory that is set replaces all built-in kinds, and its answer is final even when it is null.
// TryAuthType treats null as a kind that is not available.
Ref<ISharePointAuthenticationType> TSharePointAuthenticator::CreateAuthType(TAuthType pAuthType) {
  {
    std::lock_guard lock(gFactoryLock);
    if (gFactory) return gFactory(pAuthType);
  }
  switch (pAuthType) {
  case TAuthType::atHTTP: return Make<THTTPAuthentication>();
  case TAuthType::atSTSWithoutAssertion: return Make<TSTSWithoutAssertion>();
  case TAuthType::atSTSWithAssertion: return Make<TSTSWithAssertion>();
  case TAuthType::atADAL: return Make<TADALAuth>();
  default: return nullptr;
  }
}

// Without a user name, or with one that marks a Microsoft or certificate sign-in, that kind comes
// first; otherwise it comes last. With everything allowed, an empty name gives atADAL,
// atSTSWithoutAssertion, atHTTP, atSTSWithAssertion.
std::vector<TAuthType> TSharePointAuthenticator::TrialOrder(const TURL& pURL, TAuthTypes pAllowed) {
  std::vector<TAuthType> order;
  const bool signInFirst = pURL.Username.empty() || TextStartsWith(pURL.Username, "auth:MSAL") ||
                           TextStartsWith(pURL.Username, "certificate:");
  if (signInFirst && pAllowed.Contains(TAuthType::atADAL)) order.push_back(TAuthType::atADAL);
  // Only atADAL can be in the list already, and then it is at the front, so comparing with the
  // front is enough to avoid a second entry.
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
  // The address is passed on with its credentials, since the kinds read user name and password
  // from it.
  if (!type->TryAuthenticate(fBaseURL.AsUrl(), fScope, fSilent)) return false;
  // Set only after success, so a failed kind never becomes the authenticator.
  fAuthenticator = type;
  return true;
}

void TSharePointAuthenticator::Authenticate() {
  // Why a certificate did not sign in is told to the user rather than the generic failure.
  std::optional<EOSError> certificateError;
  // Stops at the first kind that succeeds. False, EOSError and ENetException each mean that only
  // this kind failed and the next one is tried; any other exception ends the whole sign-in.
  for (TAuthType type : TrialOrder(fBaseURL, fAuthTypesToTest)) {
    try {
      if (TryAuthType(type)) return;
    } catch (const EOSError& e) {
      TDebug::Log("SharePoint: " + AuthTypeName(type) + " failed: " + e.what());
      if (type == TAuthType::atADAL && TextStartsWith(fBaseURL.Username, "certificate:") && !certificateError)
        certificateError = EOSError(e.what(), cErrorNotAuthenticated);
    } catch (const ENetException& e) {
      TDebug::Log("SharePoint: " + AuthTypeName(type) + " failed: " + e.what());
    }
  }
  // Thrown only after all other allowed kinds have failed too, so a certificate problem does not
  // keep them from being tried.
  if (certificateError) throw *certificateError;
  throw EOSError::CreateWithMessage("Unknown authentication failure. Host did not return rtFa and FedAuth information.",
                                    cErrorNotAuthenticated);
}

} // namespace kiv
