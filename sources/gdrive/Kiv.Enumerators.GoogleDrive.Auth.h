// Google sign-in as an installed application: the authorization code with PKCE (S256) through
// the system browser and a listener on 127.0.0.1 that takes the one redirect carrying the
// expected "state", the renewal of access tokens, the token test, and service accounts that sign
// a JWT (RS256) with their key. Every operation blocks its calling thread and is meant for
// workers. The consent page opens with xdg-open (TProcess, whose starter tests replace); the
// sign-in waits until the code arrives or pCancellation asks it to stop.
#pragma once

#include "lib/core/Kiv.Interfaces.h"
#include "sources/gdrive/Kiv.GoogleAccount.h"

#include <functional>
#include <string>
#include <utility>

namespace kiv {

struct TGoogleDriveServiceAccount {
  std::string ClientEmail;
  // PKCS #8 in PEM text.
  std::string PrivateKey;
  std::string TokenUri;
};

class TGoogleDriveAuthenticator {
public:
  TGoogleDriveAuthenticator() = delete;

  // All fields empty when cancelled.
  static TGoogleAccount GetGoogleAccount(const Ref<ICancellationIndicator>& pCancellation);
  // (refresh token, access token); both empty when cancelled.
  static std::pair<std::string, std::string> GetTokens(const Ref<ICancellationIndicator>& pCancellation);
  // EOSError 1244 when the answer gives no access token.
  static std::string RefreshAccessToken(const std::string& pRefreshToken);
  static std::string GetEmailAddress(const std::string& pAccessToken);
  // Renews an empty pAccessToken from pRefreshToken first; false when that fails or the account
  // test is refused.
  static bool TestConnection(const std::string& pRefreshToken, std::string& pAccessToken);

  static TGoogleDriveServiceAccount ReadServiceAccount(const std::string& pKeyFile);
  static std::string GetServiceAccountAccessToken(const TGoogleDriveServiceAccount& pAccount);
  static std::string CreateServiceAccountJWT(const TGoogleDriveServiceAccount& pAccount);

  // 64 characters of [A-Za-z0-9-._~] from the system's secure random source.
  static std::string CreateCodeVerifier();
  static std::string CreateCodeChallenge(const std::string& pVerifier);
  static std::string Base64URLEncode(const std::string& pBytes);
  static std::string BuildAuthorizationURL(const std::string& pRedirectURI, const std::string& pChallenge,
                                           const std::string& pState);
  static std::string SignRS256(const std::string& pText, const std::string& pPEMKey);
};

// Runs the browser sign-in of a dialog on a thread of its own and tells the dialog on the main
// thread: pDone(true) once pAccount is filled, pDone(false) when it failed. The function
// returned stops it; after that neither pAccount nor pDone is touched.
class TGoogleAuthHelper {
public:
  TGoogleAuthHelper() = delete;
  static std::function<void()> SignIn(TGoogleAccount& pAccount, std::function<void(bool pSucceeded)> pDone);
};

} // namespace kiv
