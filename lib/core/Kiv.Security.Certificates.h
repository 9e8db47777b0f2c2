// Checks of a server's TLS certificate: validity period, chain of trust against the system trust
// store, host names, and the fingerprint by which a user may accept one certificate the chain
// does not vouch for.
#pragma once

#include "Kiv.Exceptions.h"

#include <openssl/x509.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

enum class TCertValidationErrorDetail : uint8_t {
  None, NotBefore, NotAfter, ChainBroken, WrongHost, WrongFingerPrint, Unknown
};

struct TCertValidationExceptionInfo {
  std::string ErrorMessage;
  TCertValidationErrorDetail ErrorDetail = TCertValidationErrorDetail::None;
  std::string FingerPrint;
  // Raises ECertValidationException unless ErrorDetail is None.
  void RaiseException() const;
};

class ECertValidationException : public Exception {
public:
  ECertValidationException(const std::string& pMessage, TCertValidationErrorDetail pDetail, std::string pFingerPrint)
      : Exception(pMessage), fDetail(pDetail), fFingerPrint(std::move(pFingerPrint)) {}
  TCertValidationErrorDetail Detail() const noexcept { return fDetail; }
  const std::string& FingerPrint() const noexcept { return fFingerPrint; }
  TCertValidationExceptionInfo ToExceptionInfo() const { return {Message(), fDetail, fFingerPrint}; }

private:
  TCertValidationErrorDetail fDetail;
  std::string fFingerPrint;
};

struct TCertificate {
  // SHA-256 of the DER form, upper-case hexadecimal digits without separators.
  static std::string GetFingerPrint(X509* pCert);
  // Case, blanks and colons do not count.
  static bool SameFingerPrint(std::string_view pA, std::string_view pB);
  static bool IsSelfSigned(X509* pCert);
  // DNS names as they stand, IPv4 and IPv6 addresses in their usual text forms.
  static std::vector<std::string> GetAltNamesFromCert(X509* pCert);
  // RFC 6125 matching: a wildcard only as the whole left-most label, an IP address only against an
  // IP address entry.
  static bool MatchesHost(std::string_view pHost, X509* pCert);
  // Validity period, then the chain (pChain: the intermediates the server sent, may be null)
  // against the system trust store. Raises ECertValidationException.
  static void Validate(X509* pCert, STACK_OF(X509)* pChain);

  static std::string SelfSignedMessage();
  static std::string ChainOfTrustMessage();
};

} // namespace kiv
