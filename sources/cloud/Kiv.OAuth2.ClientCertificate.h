// The certificate a program signs in with on its own behalf (OAuth 2 client credentials): the
// certificate and its private key, read from a PKCS#12 file (.pfx, .p12) or from PEM text that
// holds both, and the signed client assertion (a JWT, RFC 7523) that proves the key to the token
// endpoint. The key never leaves the process.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

typedef struct evp_pkey_st EVP_PKEY;
typedef struct x509_st X509;

namespace kiv {

class TOAuth2ClientCertificate {
public:
  // EOSError 2 for a missing file, 13 for one that is neither PKCS#12 nor PEM with a certificate
  // and its key, or whose password does not open it.
  static TOAuth2ClientCertificate Load(const std::string& pPath, const std::string& pPassword);

  // base64url SHA-1 of the certificate's DER form ("x5t").
  std::string Thumbprint() const;
  // base64url RSA-SHA256 (PKCS #1 v1.5) signature of pText.
  std::string SignRS256(const std::string& pText) const;
  // The assertion for pAudience (the token endpoint), issued by and about pClientID, valid from
  // pNow (seconds since 1970) for ten minutes.
  std::string CreateClientAssertion(const std::string& pClientID, const std::string& pAudience, int64_t pNow) const;

private:
  std::shared_ptr<EVP_PKEY> fKey;
  std::shared_ptr<X509> fCertificate;
};

} // namespace kiv
