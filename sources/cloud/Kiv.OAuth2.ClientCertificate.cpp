/*
 * Reads a certificate with its private key through OpenSSL and signs JWT client assertions with
 * them. Load accepts PEM text or PKCS#12 and hands out an object only when key and certificate
 * belong together, so the other methods use both without checking again. CreateClientAssertion
 * joins the parts: Thumbprint names the certificate in the header, and SignRS256 signs the encoded
 * header and claims.
 */
#include "sources/cloud/Kiv.OAuth2.ClientCertificate.h"

#include "lib/core/Kiv.Exceptions.h"
#include "sources/cloud/Kiv.OAuth2.PKCE.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>
#include <openssl/bio.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/pkcs12.h>
#include <openssl/sha.h>
#include <openssl/x509.h>

namespace kiv {

namespace {

struct TBioFree {
  void operator()(BIO* p) const noexcept { BIO_free(p); }
};
struct TPKCS12Free {
  void operator()(PKCS12* p) const noexcept { PKCS12_free(p); }
};
struct TMDCtxFree {
  void operator()(EVP_MD_CTX* p) const noexcept { EVP_MD_CTX_free(p); }
};

// PEM's password callback: the given password, or none.
int PEMPassword(char* pBuffer, int pSize, int, void* pUser) {
  // Without a callback OpenSSL would ask for the password on the terminal. A password longer than
  // pSize is cut, and the returned length counts no terminator.
  const std::string& password = *static_cast<const std::string*>(pUser);
  const int length = static_cast<int>(std::min<size_t>(password.size(), static_cast<size_t>(pSize)));
  std::copy_n(password.data(), length, pBuffer);
  return length;
}

EOSError Unreadable(const std::string& pPath) {
  return EOSError("The certificate could not be read; check the file and its password: " + pPath, 13);
}

} // namespace

TOAuth2ClientCertificate TOAuth2ClientCertificate::Load(const std::string& pPath, const std::string& pPassword) {
  std::ifstream in(pPath, std::ios::binary);
  if (!in) throw EOSError::CreateWithPath(2, pPath);
  std::stringstream text;
  text << in.rdbuf();
  const std::string bytes = text.str();
  EVP_PKEY* key = nullptr;
  X509* certificate = nullptr;
  // PEM is known by its marker anywhere in the bytes, since other text may precede the first
  // block; all else is tried as PKCS#12.
  if (bytes.find("-----BEGIN") != std::string::npos) {
    std::unique_ptr<BIO, TBioFree> bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    certificate = bio ? PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr) : nullptr;
    // The key may stand before or after the certificate.
    bio.reset(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    std::string password = pPassword;
    key = bio ? PEM_read_bio_PrivateKey(bio.get(), nullptr, PEMPassword, &password) : nullptr;
  } else {
    std::unique_ptr<BIO, TBioFree> bio(BIO_new_mem_buf(bytes.data(), static_cast<int>(bytes.size())));
    std::unique_ptr<PKCS12, TPKCS12Free> p12(bio ? d2i_PKCS12_bio(bio.get(), nullptr) : nullptr);
    if (p12 && PKCS12_parse(p12.get(), pPassword.c_str(), &key, &certificate, nullptr) != 1) {
      // After a failed parse nothing is owned here, so both pointers are cleared before the shared
      // pointers take them.
      key = nullptr;
      certificate = nullptr;
    }
  }
  TOAuth2ClientCertificate result;
  // Ownership passes before the check below, so its exception frees whatever was read; the free
  // functions accept null.
  result.fKey.reset(key, EVP_PKEY_free);
  result.fCertificate.reset(certificate, X509_free);
  if (!key || !certificate || X509_check_private_key(certificate, key) != 1) throw Unreadable(pPath);
  return result;
}

std::string TOAuth2ClientCertificate::Thumbprint() const {
  unsigned char digest[SHA_DIGEST_LENGTH];
  unsigned int length = sizeof digest;
  if (X509_digest(fCertificate.get(), EVP_sha1(), digest, &length) != 1)
    throw EOSError("The certificate's thumbprint could not be computed.", 13);
  // The 20 digest bytes give 27 characters once the padding is gone.
  return TOAuth2PKCE::Base64Url(std::string(reinterpret_cast<const char*>(digest), length));
}

std::string TOAuth2ClientCertificate::SignRS256(const std::string& pText) const {
  std::unique_ptr<EVP_MD_CTX, TMDCtxFree> context(EVP_MD_CTX_new());
  size_t length = 0;
  const auto* data = reinterpret_cast<const unsigned char*>(pText.data());
  if (!context || EVP_DigestSignInit(context.get(), nullptr, EVP_sha256(), nullptr, fKey.get()) != 1 ||
      EVP_DigestSign(context.get(), nullptr, &length, data, pText.size()) != 1)
    throw EOSError("The token could not be signed.", 1);
  // The first EVP_DigestSign call, without a buffer, only reports the largest size; the second
  // writes the signature and sets the real length, to which the string is then cut. A 2048-bit RSA
  // key gives 256 bytes.
  std::string signature(length, '\0');
  if (EVP_DigestSign(context.get(), reinterpret_cast<unsigned char*>(signature.data()), &length, data, pText.size()) !=
      1)
    throw EOSError("The token could not be signed.", 1);
  signature.resize(length);
  return TOAuth2PKCE::Base64Url(signature);
}

std::string TOAuth2ClientCertificate::CreateClientAssertion(const std::string& pClientID, const std::string& pAudience,
                                                            int64_t pNow) const {
  const nlohmann::json header = {{"alg", "RS256"}, {"typ", "JWT"}, {"x5t", Thumbprint()}};
  // The random "jti" makes each assertion differ, even two made in the same second. With pNow
  // 1000, "exp" is 1600.
  const nlohmann::json claims = {
      {"aud", pAudience}, {"iss", pClientID}, {"sub", pClientID}, {"jti", TOAuth2PKCE::RandomState()},
      {"nbf", pNow},      {"iat", pNow},      {"exp", pNow + 600}};
  // The signature covers exactly this encoded text, so the same string has to be signed and sent;
  // dumping the JSON again for either use could break the match.
  const std::string input = TOAuth2PKCE::Base64Url(header.dump()) + "." + TOAuth2PKCE::Base64Url(claims.dump());
  return input + "." + SignRS256(input);
}

} // namespace kiv
