// The proof key of an OAuth 2 authorisation-code sign-in of a native program (RFC 7636): a random
// verifier kept by the program and its S256 challenge sent with the authorisation request, so that
// a code caught by another program on the machine is worth nothing without the verifier. Also the
// random "state" that ties the answer to the request.
#pragma once

#include <string>

namespace kiv {

struct TOAuth2PKCE {
  std::string Verifier;
  std::string Challenge;

  // A new verifier of 43 characters from 32 random bytes.
  static TOAuth2PKCE Create();
  // base64url without padding of the verifier's SHA-256.
  static std::string ChallengeOf(const std::string& pVerifier);
  // 16 random bytes as base64url.
  static std::string RandomState();
  static std::string Base64Url(const std::string& pBytes);
};

} // namespace kiv
