/*
 * Judges a server's certificate with OpenSSL. Validate checks the dates, then verifies the chain
 * against the given trust store or one built from the program's stores and the system's paths, and
 * throws with a reason and the SHA-256 fingerprint. It does not look at the host name; MatchesHost
 * is a separate call. No state is kept between calls, and certificates passed in stay the
 * caller's.
 */
#include "lib/core/Kiv.Security.Certificates.h"

#include "lib/core/Kiv.Resources.h"

#include <openssl/evp.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>

#include <cctype>
#include <memory>

namespace kiv {

void TCertValidationExceptionInfo::RaiseException() const {
  if (ErrorDetail != TCertValidationErrorDetail::None)
    throw ECertValidationException(ErrorMessage, ErrorDetail, FingerPrint);
}

namespace {

// Each byte gives two digits, upper half first: the byte 0xA7 becomes A7. SHA-256 thus gives 64
// characters and SHA-1 gives 40.
std::string DigestText(X509* pCert, const EVP_MD* pDigest) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!pCert || X509_digest(pCert, pDigest, digest, &length) != 1)
    throw EInvalidOperation(LoadResString("Failed to obtain certificate fingerprint"));
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  for (unsigned int i = 0; i < length; ++i) {
    out += hex[digest[i] >> 4];
    out += hex[digest[i] & 15];
  }
  return out;
}

} // namespace

std::string TCertificate::GetFingerPrint(X509* pCert) { return DigestText(pCert, EVP_sha256()); }

// The store files are named by this digest, so another one would no longer match the certificates
// already stored.
std::string TCertificate::GetFingerPrintFromCertContext(X509* pCert) { return DigestText(pCert, EVP_sha1()); }

bool TCertificate::SameFingerPrint(std::string_view pA, std::string_view pB) {
  auto normal = [](std::string_view s) {
    std::string out;
    for (char c : s)
      if (c != ':' && c != ' ') out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
  };
  const std::string a = normal(pA);
  // Two empty texts do not count as equal, so a fingerprint that was never set, or holds just
  // blanks and colons, matches nothing. ab:12 and AB12 do match.
  return !a.empty() && a == normal(pB);
}

// Beyond equal names, X509_check_issued compares fields such as the key identifiers; it does not
// verify the signature. Validate uses the result only to choose its message.
bool TCertificate::IsSelfSigned(X509* pCert) {
  return pCert && X509_NAME_cmp(X509_get_issuer_name(pCert), X509_get_subject_name(pCert)) == 0 &&
         X509_check_issued(pCert, pCert) == X509_V_OK;
}

std::vector<std::string> TCertificate::GetAltNamesFromCert(X509* pCert) {
  std::vector<std::string> out;
  // The call returns a decoded copy that has to be freed, and null when there is no such
  // extension.
  auto* names = static_cast<GENERAL_NAMES*>(X509_get_ext_d2i(pCert, NID_subject_alt_name, nullptr, nullptr));
  if (!names) return out;
  for (int i = 0; i < sk_GENERAL_NAME_num(names); ++i) {
    const GENERAL_NAME* name = sk_GENERAL_NAME_value(names, i);
    if (name->type == GEN_DNS) {
      const ASN1_STRING* s = name->d.dNSName;
      out.emplace_back(reinterpret_cast<const char*>(ASN1_STRING_get0_data(s)), ASN1_STRING_length(s));
    } else if (name->type == GEN_IPADD) {
      const ASN1_OCTET_STRING* ip = name->d.iPAddress;
      char text[INET6_ADDRSTRLEN] = {};
      const int length = ASN1_STRING_length(ip);
      // Four bytes are IPv4 and sixteen IPv6; an entry of another length is left out, as inet_ntop
      // would misread it.
      if ((length == 4 || length == 16) &&
          inet_ntop(length == 4 ? AF_INET : AF_INET6, ASN1_STRING_get0_data(ip), text, sizeof text))
        out.emplace_back(text);
    }
  }
  GENERAL_NAMES_free(names);
  return out;
}

bool TCertificate::MatchesHost(std::string_view pHost, X509* pCert) {
  const std::string host(pHost);
  if (host.empty() || !pCert) return false;
  unsigned char buffer[16];
  // Text that parses as an address is compared with address entries only, so a DNS entry spelled
  // like an address does not match.
  if (inet_pton(AF_INET, host.c_str(), buffer) == 1 || inet_pton(AF_INET6, host.c_str(), buffer) == 1)
    return X509_check_ip_asc(pCert, host.c_str(), 0) == 1;
  // The flag refuses wildcards that cover part of a label, such as w*.
  return X509_check_host(pCert, host.data(), host.size(), X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS, nullptr) == 1;
}

std::string TCertificate::SelfSignedMessage() {
  return LoadResString(
      "The server uses a self-signed certificate, which is not trusted on this system. Please install the "
      "certificate on the local system, exchange the certificate on the server with one using a trusted root "
      "certificate, or change the options to accept this certificate by its fingerprint.");
}

std::string TCertificate::ChainOfTrustMessage() {
  return LoadResString(
      "The chain of trust of the certificate provided by the server could not be validated. Please ensure that "
      "all required certificates of the certificate chain are installed as trusted in the system certificate "
      "store.");
}

void TCertificate::Validate(X509* pCert, STACK_OF(X509)* pChain, X509_STORE* pTrust) {
  const std::string fingerPrint = GetFingerPrint(pCert);
  // The comparison is negative for a past time, positive for a future one and 0 for a date it
  // cannot read. Both tests include 0, so an unreadable date is refused.
  if (X509_cmp_current_time(X509_get0_notBefore(pCert)) >= 0)
    throw ECertValidationException(
        LoadResString("The certificate reported from the server is not yet valid. Please wait until the certificate "
                      "becomes valid, or change the certificate on the server."),
        TCertValidationErrorDetail::NotBefore, fingerPrint);
  if (X509_cmp_current_time(X509_get0_notAfter(pCert)) <= 0)
    throw ECertValidationException(LoadResString("The certificate reported from the server has expired. Please renew "
                                                 "the certificate on the server."),
                                   TCertValidationErrorDetail::NotAfter, fingerPrint);
  // Frees only a store built here; pTrust is used without taking it over.
  std::unique_ptr<X509_STORE, decltype(&X509_STORE_free)> own(nullptr, X509_STORE_free);
  X509_STORE* store = pTrust;
  bool ready = store != nullptr;
  if (!store) {
    own.reset(X509_STORE_new());
    store = own.get();
    if (store) AddStoredCertificates(store);
    ready = store && X509_STORE_set_default_paths(store) == 1;
  }
  std::unique_ptr<X509_STORE_CTX, decltype(&X509_STORE_CTX_free)> context(X509_STORE_CTX_new(), X509_STORE_CTX_free);
  // pChain merely offers certificates for building the chain; the trust anchors come from store.
  if (!ready || !context || X509_STORE_CTX_init(context.get(), store, pCert, pChain) != 1)
    throw ECertValidationException(LoadResString("Could not access certificate chain. Please validate the certificate "
                                                 "manually and ensure access is possible."),
                                   TCertValidationErrorDetail::ChainBroken, fingerPrint);
  // Also requires that the certificate may be used for a TLS server.
  X509_STORE_CTX_set_purpose(context.get(), X509_PURPOSE_SSL_SERVER);
  if (X509_verify_cert(context.get()) == 1) return;
  throw ECertValidationException(IsSelfSigned(pCert) ? SelfSignedMessage() : ChainOfTrustMessage(),
                                 TCertValidationErrorDetail::ChainBroken, fingerPrint);
}

} // namespace kiv
