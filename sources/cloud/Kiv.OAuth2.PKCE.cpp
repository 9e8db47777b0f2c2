/*
 * Produces the random and hashed texts of a sign-in: OpenSSL supplies random bytes and SHA-256,
 * and Base64Url makes the results fit for an address.
 */
#include "sources/cloud/Kiv.OAuth2.PKCE.h"

#include "lib/core/Kiv.Base64.h"
#include "lib/core/Kiv.Exceptions.h"

#include <openssl/rand.h>
#include <openssl/sha.h>

namespace kiv {

namespace {

std::string RandomBytes(size_t pCount) {
  std::string bytes(pCount, '\0');
  // A failure has to raise: the buffer would otherwise go out as predictable zero bytes.
  if (RAND_bytes(reinterpret_cast<unsigned char*>(bytes.data()), static_cast<int>(pCount)) != 1)
    throw EInvalidOperation("No random bytes for the sign-in could be had.");
  return bytes;
}

} // namespace

std::string TOAuth2PKCE::Base64Url(const std::string& pBytes) {
  std::string text = Base64Encode(pBytes);
  while (!text.empty() && text.back() == '=') text.pop_back();
  // The bytes FB FF encode as "+/8=" and end as "-_8".
  for (char& c : text) c = c == '+' ? '-' : c == '/' ? '_' : c;
  return text;
}

std::string TOAuth2PKCE::ChallengeOf(const std::string& pVerifier) {
  unsigned char digest[SHA256_DIGEST_LENGTH];
  // The hash covers the verifier's encoded text, which is what the server gets to see, not the 32
  // bytes behind it.
  SHA256(reinterpret_cast<const unsigned char*>(pVerifier.data()), pVerifier.size(), digest);
  return Base64Url(std::string(reinterpret_cast<const char*>(digest), sizeof digest));
}

TOAuth2PKCE TOAuth2PKCE::Create() {
  TOAuth2PKCE pkce;
  pkce.Verifier = Base64Url(RandomBytes(32));
  pkce.Challenge = ChallengeOf(pkce.Verifier);
  return pkce;
}

std::string TOAuth2PKCE::RandomState() { return Base64Url(RandomBytes(16)); }

} // namespace kiv
