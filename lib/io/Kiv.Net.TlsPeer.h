// The check of a TLS server's certificate for one libcurl transfer, the same for every peer the
// program talks to (mail servers, downloads, the update check): the host name must match the
// certificate; then a certificate the user accepted by its fingerprint is taken as it is, and
// any other must pass TCertificate::Validate against the transfer's trust store (the system's,
// or the CA file the transfer was given, plus the program's "Root" and "CA" stores).
#pragma once

#include "lib/core/Kiv.Security.Certificates.h"

#include <curl/curl.h>

#include <string>

namespace kiv {

struct TTlsPeerCheck {
  // The fingerprint (TCertificate::GetFingerPrint) of a certificate the user accepted, or several
  // separated by ";"; may be empty.
  std::string AcceptedFingerPrint;
  // The accepted fingerprint alone decides: the certificate is taken when it is the one pinned
  // (SHA-256, or SHA-1 as older settings name it), whatever vouches for it, and refused otherwise.
  bool FingerPrintOnly = false;

  // Filled by the handshake: the host the connection was made to, the server certificate's
  // fingerprint, and why it was refused (ErrorDetail None when it was not).
  std::string Host;
  std::string FingerPrint;
  bool SelfSigned = false;
  TCertValidationExceptionInfo Failure;

  bool Rejected() const noexcept { return Failure.ErrorDetail != TCertValidationErrorDetail::None; }
};

// Switches peer and host verification on for pCurl and lets pCheck decide on the certificate;
// pCheck must outlive the transfer. Only after LoadCurlApi succeeded.
void UseTlsPeerCheck(CURL* pCurl, TTlsPeerCheck& pCheck);

// The decision on its own, for a certificate and the intermediates the server sent: raises
// ECertValidationException (WrongHost, WrongFingerPrint, or what Validate raises).
void CheckTlsPeer(const std::string& pHost, const std::string& pAcceptedFingerPrint, X509* pCert,
                  STACK_OF(X509)* pChain, X509_STORE* pTrust);

// The decision when only the pinned fingerprint counts (FingerPrintOnly).
void CheckPinnedTlsPeer(const std::string& pAcceptedFingerPrint, X509* pCert);

} // namespace kiv
