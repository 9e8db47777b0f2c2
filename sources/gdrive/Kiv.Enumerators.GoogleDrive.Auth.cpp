/*
 * Obtains access tokens for Google Drive, either from a user who signs in through the browser or
 * from a service account's key. In the browser path a loopback listener is opened before the
 * consent page, whose address contains the listener's port; the code that comes back is traded for
 * tokens, and the access token fetches the email address. A stored refresh token yields new access
 * tokens later. The service account path posts a signed JWT instead. The dialog's helper runs the
 * browser path on a detached thread and hands the result over on the main thread.
 */
#include "sources/gdrive/Kiv.Enumerators.GoogleDrive.Auth.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "lib/core/Kiv.Process.h"
#include "lib/core/Kiv.Resources.h"
#include "sources/cloud/Kiv.HTTPStatus.h"
#include "sources/gdrive/Kiv.Enumerators.GoogleDrive.Types.h"

#include <nlohmann/json.hpp>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rand.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

namespace kiv {

namespace {

using json = nlohmann::json;

const char* cFormHeader = "Content-Type: application/x-www-form-urlencoded";

std::string Scope() { return TGoogleSettings::Get().APIOrigin + "/auth/drive"; }
std::string TokenEndpoint() { return TGoogleSettings::Get().TokenOrigin + "/token"; }

std::string SecureRandomBytes(size_t pCount) {
  std::string bytes(pCount, '\0');
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(pCount)) != 1)
    throw EOSError("The system's random source failed.", 1);
  return bytes;
}

// The false turns parse exceptions off. Broken text gives a discarded value, which is no object,
// so broken text, arrays and plain numbers all come out as null.
json ParseObject(const std::string& pText) {
  json value = json::parse(pText, nullptr, false);
  return value.is_object() ? value : json();
}

// find on a null value gives end(), so the result of ParseObject can be passed unchecked. A
// missing member and an empty string look the same to the caller.
std::string StringMember(const json& pObject, const char* pName) {
  auto it = pObject.find(pName);
  return it != pObject.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// One query parameter of a request target "/?a=b&c=d", decoded.
std::string QueryValue(const std::string& pTarget, const std::string& pName) {
  // The first parameter of that name wins, and the name itself is compared undecoded. For
  // "/?code=4%2Fx&state=s" the name code gives "4/x"; a part without '=' gives an empty value.
  const size_t query = pTarget.find('?');
  if (query == std::string::npos) return {};
  std::stringstream parts(pTarget.substr(query + 1));
  std::string part;
  while (std::getline(parts, part, '&')) {
    const size_t eq = part.find('=');
    if (part.substr(0, eq) != pName) continue;
    std::string raw = eq == std::string::npos ? std::string() : part.substr(eq + 1), value;
    // A '%' is decoded only with two hex digits after it, so stoi cannot throw; "a%4" is too short
    // and stays as it is.
    for (size_t i = 0; i < raw.size(); ++i) {
      if (raw[i] == '+') {
        value += ' ';
      } else if (raw[i] == '%' && i + 2 < raw.size() && isxdigit(static_cast<unsigned char>(raw[i + 1])) &&
                 isxdigit(static_cast<unsigned char>(raw[i + 2]))) {
        value += static_cast<char>(std::stoi(raw.substr(i + 1, 2), nullptr, 16));
        i += 2;
      } else {
        value += raw[i];
      }
    }
    return value;
  }
  return {};
}

void SendPage(int pSocket, int pStatus, const std::string& pBody) {
  std::string answer = "HTTP/1.1 " + std::to_string(pStatus) + (pStatus == 200 ? " OK" : " Not Found") +
                       "\r\nContent-Type: text/html; charset=UTF-8\r\nContent-Length: " + std::to_string(pBody.size()) +
                       "\r\nConnection: close\r\n\r\n" + pBody;
  size_t sent = 0;
  // send may take only part of the text, so the rest is offered again. MSG_NOSIGNAL keeps a
  // browser that has already closed from raising SIGPIPE; the sign-in does not depend on the page
  // arriving.
  while (sent < answer.size()) {
    ssize_t n = ::send(pSocket, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;
    sent += static_cast<size_t>(n);
  }
}

// The listener of the redirect: 127.0.0.1 on a port the system picks. Only a GET of "/" that
// carries the sign-in's state counts; the first with a code ends the wait.
class TRedirectListener {
public:
  explicit TRedirectListener(std::string pState) : fState(std::move(pState)) {
    fSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fSocket < 0) throw EOSError("The sign-in could not open its local listener.", 1);
    int on = 1;
    ::setsockopt(fSocket, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // Port 0 lets the system choose, and getsockname reads the choice back. Listening starts
    // before the redirect address is handed out, so an early browser waits in the queue. The
    // destructor does not run when a constructor throws, hence the close by hand.
    if (::bind(fSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || ::listen(fSocket, 4) != 0 ||
        ::getsockname(fSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ::close(fSocket);
      throw EOSError("The sign-in could not open its local listener.", 1);
    }
    fPort = ntohs(address.sin_port);
  }
  ~TRedirectListener() { ::close(fSocket); }
  TRedirectListener(const TRedirectListener&) = delete;
  TRedirectListener& operator=(const TRedirectListener&) = delete;

  std::string RedirectURI() const { return "http://127.0.0.1:" + std::to_string(fPort) + "/"; }

  // The code; empty when cancelled. Checks the cancellation every 200 ms.
  std::string WaitForCode(const Ref<ICancellationIndicator>& pCancellation) {
    for (;;) {
      if (pCancellation && pCancellation->IsCancellationRequested()) return {};
      pollfd wait{fSocket, POLLIN, 0};
      // A timeout and an interrupted poll both lead back to the cancellation check; a null
      // pCancellation leaves the wait without a stop.
      if (::poll(&wait, 1, 200) <= 0) continue;
      int client = ::accept4(fSocket, nullptr, nullptr, SOCK_CLOEXEC);
      if (client < 0) continue;
      std::string code = Serve(client);
      ::close(client);
      // Browsers also ask for things such as an icon; such a visit gives an empty code and the
      // wait goes on.
      if (!code.empty()) return code;
    }
  }

private:
  std::string Serve(int pClient) {
    // A request line within 5 s; a browser sends it at once.
    std::string request;
    char buffer[4096];
    // TCP may deliver the line in pieces, so they are gathered up to the first line end; the
    // headers after it are not needed. The size is checked before each read of up to 4096 bytes,
    // so the request holds at most 16383 + 4096 = 20479 bytes.
    while (request.find("\r\n") == std::string::npos && request.size() < 16384) {
      pollfd wait{pClient, POLLIN, 0};
      if (::poll(&wait, 1, 5000) <= 0) return {};
      ssize_t n = ::recv(pClient, buffer, sizeof buffer, 0);
      if (n <= 0) return {};
      request.append(buffer, static_cast<size_t>(n));
    }
    const std::string line = request.substr(0, request.find("\r\n"));
    const size_t space = line.find(' ');
    // For "GET /?code=ab&state=s HTTP/1.1" space is 3 and end is 21, so the target is the 17
    // characters from position 4. Without a first space the search is not made, because npos + 1
    // would wrap round to 0.
    const size_t end = space == std::string::npos ? space : line.find(' ', space + 1);
    if (space == std::string::npos || end == std::string::npos || line.substr(0, space) != "GET") {
      SendPage(pClient, 404, {});
      return {};
    }
    const std::string target = line.substr(space + 1, end - space - 1);
    if (target.substr(0, target.find('?')) != "/") {
      SendPage(pClient, 404, {});
      return {};
    }
    Ref<IGoogleConfig> config = GoogleConfig();
    // A refused consent returns with an error in place of a code. It gets the error page and an
    // empty result, so the user can try again while the listener still waits.
    const std::string code = QueryValue(target, "code");
    // A redirect of another sign-in (or a forged one) is no answer to this one.
    if (code.empty() || QueryValue(target, "state") != fState) {
      SendPage(pClient, 200, config->GetErrorText());
      return {};
    }
    SendPage(pClient, 200, config->GetSuccessText());
    return code;
  }

  std::string fState;
  int fSocket = -1;
  uint16_t fPort = 0;
};

// With retries, ExecuteGoogleRequest returns only 200, 201, 204, 206 and 401 and raises on the
// rest. Without them there is a single send and the status comes back as it is, so the callers
// must check it. Either way a failed transfer ends as an EOSError.
THTTPAnswer PostForm(const std::string& pURL, const std::string& pBody, bool pWithRetries) {
  if (pWithRetries) return ExecuteGoogleRequest(TGoogleMethod::Post, pURL, &pBody, {cFormHeader}, false);
  try {
    return TKivRESTUtils::SendRequest("POST", pURL, {cFormHeader}, &pBody);
  } catch (const ERequestError& e) {
    EOSError error(e.Message() + " - Request: " + TURL::StripCredentials(pURL), 1);
    error.SetInnerException(std::current_exception());
    throw error;
  }
}

[[noreturn]] void RaiseNoAccessKey() {
  RaiseHTTPStatusError(401, LoadResString("No access key could be retrieved with the given refresh token"));
  throw EOSError(LoadResString("No access key could be retrieved with the given refresh token"), 1244);
}

// The deleters let unique_ptr release the OpenSSL objects on each way out of SignRS256, the
// throwing ones included.
struct TPKeyFree {
  void operator()(EVP_PKEY* p) const noexcept { EVP_PKEY_free(p); }
};
struct TMDCtxFree {
  void operator()(EVP_MD_CTX* p) const noexcept { EVP_MD_CTX_free(p); }
};
struct TBioFree {
  void operator()(BIO* p) const noexcept { BIO_free(p); }
};

} // namespace

// Base64 takes 4 characters per 3 bytes begun, and EVP_EncodeBlock adds a zero byte that its
// result does not count, hence the + 1. A 32-byte digest needs 4 * 11 + 1 = 45 bytes, n is 44, and
// without the one '=' 43 characters remain.
std::string TGoogleDriveAuthenticator::Base64URLEncode(const std::string& pBytes) {
  std::string out(4 * ((pBytes.size() + 2) / 3) + 1, '\0');
  const int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                                reinterpret_cast<const unsigned char*>(pBytes.data()), static_cast<int>(pBytes.size()));
  out.resize(static_cast<size_t>(n));
  for (char& c : out) {
    if (c == '+') c = '-';
    else if (c == '/') c = '_';
  }
  while (!out.empty() && out.back() == '=') out.pop_back();
  return out;
}

std::string TGoogleDriveAuthenticator::CreateCodeVerifier() {
  static const char alphabet[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-._~";
  constexpr unsigned size = sizeof alphabet - 1; // 66
  std::string verifier;
  while (verifier.size() < 64) {
    // Bytes of 198 and above are dropped, so that every character is equally likely.
    for (unsigned char b : SecureRandomBytes(96)) {
      // 256 / 66 * 66 is 198 in whole numbers. Byte 197 gives 197 % 66 = 65, the last character;
      // the 58 values from 198 up would favour the first 58 characters.
      if (b >= 256 / size * size) continue;
      verifier += alphabet[b % size];
      if (verifier.size() == 64) break;
    }
  }
  return verifier;
}

std::string TGoogleDriveAuthenticator::CreateCodeChallenge(const std::string& pVerifier) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  EVP_Digest(pVerifier.data(), pVerifier.size(), digest, &length, EVP_sha256(), nullptr);
  return Base64URLEncode(std::string(reinterpret_cast<char*>(digest), length));
}

std::string TGoogleDriveAuthenticator::BuildAuthorizationURL(const std::string& pRedirectURI,
                                                             const std::string& pChallenge, const std::string& pState) {
  const TGoogleSettings settings = TGoogleSettings::Get();
  // access_type=offline with prompt=consent makes Google issue a refresh token even to a user who
  // agreed before; GetTokens rejects an answer without one.
  return settings.AuthorizationOrigin +
         "/o/oauth2/v2/auth?response_type=code&client_id=" + GoogleURLEncode(GoogleConfig()->GetAuthData().ClientID) +
         "&redirect_uri=" + GoogleURLEncode(pRedirectURI) + "&scope=" + GoogleURLEncode(Scope()) +
         "&access_type=offline&prompt=consent&code_challenge=" + GoogleURLEncode(pChallenge) +
         "&code_challenge_method=S256&state=" + GoogleURLEncode(pState);
}

std::pair<std::string, std::string> TGoogleDriveAuthenticator::GetTokens(
    const Ref<ICancellationIndicator>& pCancellation) {
  // The verifier stays in this process until the token request; the browser sees only its hash, so
  // the code alone cannot be traded.
  const std::string verifier = CreateCodeVerifier();
  const std::string state = Base64URLEncode(SecureRandomBytes(24));
  TRedirectListener listener(state);
  const std::string redirectURI = listener.RedirectURI();
  const std::string url = BuildAuthorizationURL(redirectURI, CreateCodeChallenge(verifier), state);
  if (!TProcess::Start("xdg-open", {url})) throw EOSError(LoadResString("The web browser could not be started."), 1);
  const std::string code = listener.WaitForCode(pCancellation);
  if (code.empty() || (pCancellation && pCancellation->IsCancellationRequested())) return {};

  const TGoogleAuthData client = GoogleConfig()->GetAuthData();
  const std::string body = "code=" + GoogleURLEncode(code) + "&client_id=" + GoogleURLEncode(client.ClientID) +
                           "&client_secret=" + GoogleURLEncode(client.ClientSecret) +
                           "&code_verifier=" + GoogleURLEncode(verifier) +
                           "&redirect_uri=" + GoogleURLEncode(redirectURI) + "&grant_type=authorization_code";
  // An authorization code is good for one use, so the request is not repeated.
  THTTPAnswer answer = PostForm(TokenEndpoint(), body, false);
  if (answer.StatusCode != 200) {
    TDebug::Log("Error: Response code: " + std::to_string(answer.StatusCode) + ", response content:" + answer.Body);
    RaiseHTTPStatusError(answer.StatusCode >= 400 ? answer.StatusCode : 500, answer.StatusText);
  }
  json tokens = ParseObject(answer.Body);
  std::string refresh = StringMember(tokens, "refresh_token"), access = StringMember(tokens, "access_token");
  if (refresh.empty() || access.empty()) throw EOSError(LoadResString("The sign-in answer carried no tokens."), 13);
  TDebug::Log("Refresh token and access token were received.");
  return {refresh, access};
}

TGoogleAccount TGoogleDriveAuthenticator::GetGoogleAccount(const Ref<ICancellationIndicator>& pCancellation) {
  TGoogleAccount account;
  std::tie(account.RefreshToken, account.AccessToken) = GetTokens(pCancellation);
  if ((pCancellation && pCancellation->IsCancellationRequested()) || account.AccessToken.empty()) return {};
  account.EmailAddress = GetEmailAddress(account.AccessToken);
  return account;
}

std::string TGoogleDriveAuthenticator::GetEmailAddress(const std::string& pAccessToken) {
  const std::string url = TGoogleSettings::Get().APIOrigin + "/drive/v3/about?fields=user(emailAddress)";
  THTTPAnswer answer =
      ExecuteGoogleRequest(TGoogleMethod::Get, url, nullptr, {"Authorization: Bearer " + pAccessToken}, false);
  if (answer.StatusCode != 200) {
    TDebug::Log("Error: Response code: " + std::to_string(answer.StatusCode) + ", response content:" + answer.Body);
    RaiseHTTPStatusError(answer.StatusCode, answer.StatusText);
  }
  json about = ParseObject(answer.Body);
  // An answer that is no JSON object gives an empty address, while an object without a user is an
  // error.
  if (about.is_null()) return {};
  auto user = about.find("user");
  if (user == about.end() || !user->is_object())
    throw EOSError(LoadResString("The account's answer named no user."), 13);
  return StringMember(*user, "emailAddress");
}

std::string TGoogleDriveAuthenticator::RefreshAccessToken(const std::string& pRefreshToken) {
  TDebug::Log("Refreshing access token based on the refresh token.");
  const TGoogleAuthData client = GoogleConfig()->GetAuthData();
  const std::string body = "client_id=" + GoogleURLEncode(client.ClientID) +
                           "&client_secret=" + GoogleURLEncode(client.ClientSecret) +
                           "&refresh_token=" + GoogleURLEncode(pRefreshToken) + "&grant_type=refresh_token";
  // A refresh token can be used again, so repeating is harmless. What returns here with another
  // status than 200 is 201, 204, 206 or 401; the rest has been raised already.
  THTTPAnswer answer = PostForm(TokenEndpoint(), body, true);
  if (answer.StatusCode != 200) {
    TDebug::Log("Unexpected status code " + std::to_string(answer.StatusCode) +
                " while trying to refresh the access token: " + answer.StatusText);
    RaiseNoAccessKey();
  }
  std::string token = StringMember(ParseObject(answer.Body), "access_token");
  if (token.empty()) {
    TDebug::Log("New access token could not be received with the provided refresh token.");
    RaiseNoAccessKey();
  }
  TDebug::Log("New access token received successfully.");
  return token;
}

// pAccessToken goes both ways: a filled one is tested as it is, even beside a refresh token, and a
// renewed one stays with the caller.
bool TGoogleDriveAuthenticator::TestConnection(const std::string& pRefreshToken, std::string& pAccessToken) {
  if (pRefreshToken.empty() && pAccessToken.empty())
    throw EArgumentException("No token has been provided, the connection could not be tested.");
  if (pAccessToken.empty()) {
    try {
      pAccessToken = RefreshAccessToken(pRefreshToken);
    } catch (const EOSError&) {
      pAccessToken.clear();
      return false;
    }
  }
  const std::string url = TGoogleSettings::Get().APIOrigin + "/drive/v3/about?fields=user";
  return ExecuteGoogleRequest(TGoogleMethod::Get, url, nullptr, {"Authorization: Bearer " + pAccessToken}, false)
             .StatusCode == 200;
}

TGoogleDriveServiceAccount TGoogleDriveAuthenticator::ReadServiceAccount(const std::string& pKeyFile) {
  std::ifstream in(pKeyFile, std::ios::binary);
  if (!in) throw EOSError::CreateWithPath(2, pKeyFile);
  std::stringstream text;
  text << in.rdbuf();
  json key = ParseObject(text.str());
  // The order must be that of the struct's fields. Text that is no JSON leaves all three empty and
  // ends in the same error as a missing member.
  TGoogleDriveServiceAccount account{StringMember(key, "client_email"), StringMember(key, "private_key"),
                                     StringMember(key, "token_uri")};
  if (account.ClientEmail.empty() || account.PrivateKey.empty() || account.TokenUri.empty())
    throw EOSError(
        LoadResString("The service account's key file lacks client_email, private_key or token_uri: ") + pKeyFile, 13);
  return account;
}

std::string TGoogleDriveAuthenticator::SignRS256(const std::string& pText, const std::string& pPEMKey) {
  std::unique_ptr<BIO, TBioFree> bio(BIO_new_mem_buf(pPEMKey.data(), static_cast<int>(pPEMKey.size())));
  std::unique_ptr<EVP_PKEY, TPKeyFree> key(bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr)
                                               : nullptr);
  if (!key) throw EOSError(LoadResString("The service account's private key could not be read."), 13);
  std::unique_ptr<EVP_MD_CTX, TMDCtxFree> context(EVP_MD_CTX_new());
  size_t length = 0;
  // A null buffer makes EVP_DigestSign report the greatest length only; the second call signs and
  // sets the true one. With a 2048-bit RSA key that is 256 bytes, or 342 characters once encoded.
  if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, key.get()) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &length, reinterpret_cast<const unsigned char*>(pText.data()),
                     pText.size()) != 1)
    throw EOSError(LoadResString("The token could not be signed."), 1);
  std::string signature(length, '\0');
  if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length,
                     reinterpret_cast<const unsigned char*>(pText.data()), pText.size()) != 1)
    throw EOSError(LoadResString("The token could not be signed."), 1);
  signature.resize(length);
  return Base64URLEncode(signature);
}

std::string TGoogleDriveAuthenticator::CreateServiceAccountJWT(const TGoogleDriveServiceAccount& pAccount) {
  const std::string header = R"({"alg":"RS256","typ":"JWT"})";
  // Wall-clock seconds since 1970, because the server compares them with its own clock; the token
  // runs 3600 s from here.
  const int64_t now =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
  json claims = json::object();
  // Written in this order: iss, scope, aud, iat, exp.
  const std::string claimsText = "{\"iss\":" + json(pAccount.ClientEmail).dump() +
                                 ",\"scope\":" + json(Scope()).dump() + ",\"aud\":" + json(pAccount.TokenUri).dump() +
                                 ",\"iat\":" + std::to_string(now) + ",\"exp\":" + std::to_string(now + 3600) + "}";
  // The signature covers the two encoded parts and the dot between them, so exactly this text has
  // to be sent.
  const std::string input = Base64URLEncode(header) + "." + Base64URLEncode(claimsText);
  return input + "." + SignRS256(input, pAccount.PrivateKey);
}

std::string TGoogleDriveAuthenticator::GetServiceAccountAccessToken(const TGoogleDriveServiceAccount& pAccount) {
  const std::string body = "grant_type=urn:ietf:params:oauth:grant-type:jwt-bearer&assertion=" +
                           GoogleURLEncode(CreateServiceAccountJWT(pAccount));
  // The address comes from the key file, not from TokenEndpoint(), and is the same one that the
  // aud claim names.
  THTTPAnswer answer = PostForm(pAccount.TokenUri, body, false);
  if (answer.StatusCode != 200)
    RaiseHTTPStatusError(answer.StatusCode >= 400 ? answer.StatusCode : 500, answer.StatusText);
  std::string token = StringMember(ParseObject(answer.Body), "access_token");
  if (token.empty()) throw EOSError(LoadResString("The token answer carried no access token."), 1244);
  return token;
}

// pAccount must live until pDone has run or the returned function has been called. That function
// belongs on the main thread: there it cannot fall between the last cancellation check and pDone.
std::function<void()> TGoogleAuthHelper::SignIn(TGoogleAccount& pAccount, std::function<void(bool)> pDone) {
  struct TState {
    Ref<ICancellationToken> Cancel = Make<TCancellationToken>();
  };
  // Shared by the thread, the queued call and the returned function, so the token outlives
  // whichever ends first.
  auto state = std::make_shared<TState>();
  TGoogleAccount* target = &pAccount;
  std::thread([state, target, done = std::move(pDone)] {
    TGoogleAccount account;
    bool ok = false;
    try {
      account = TGoogleDriveAuthenticator::GetGoogleAccount(state->Cancel);
      ok = !account.RefreshToken.empty();
    } catch (const std::exception& e) {
      TDebug::LogMessageAndException("The Google sign-in failed", &e);
    }
    if (state->Cancel->IsCancellationRequested()) return;
    // The account travels by copy and is written to the dialog only on the main thread; on failure
    // the dialog's account keeps its old values.
    TMainThreadQueue::Queue([state, target, done, account, ok] {
      // Stopped meanwhile: the dialog and its account may be gone.
      if (state->Cancel->IsCancellationRequested()) return;
      if (ok) *target = account;
      if (done) done(ok);
    });
  }).detach();
  return [state] { state->Cancel->Cancel(); };
}

} // namespace kiv
