/*
 * Replaces OpenSSL's certificate verification for libcurl transfers with the program's own rules.
 * UseTlsPeerCheck registers SetUpSslContext, which notes the host of the connection and installs
 * VerifyServerCertificate for the handshake. That callback runs either the full check or the
 * fingerprint check and leaves the outcome in the caller's TTlsPeerCheck, where it can be read
 * after the transfer. One TTlsPeerCheck therefore goes through all the callbacks of a handle.
 */
#include "lib/io/Kiv.Net.TlsPeer.h"

#include "lib/io/Kiv.Curl.Api.h"
#include "lib/core/Kiv.Format.h"
#include "lib/io/Kiv.Net.URL.h"
#include "lib/core/Kiv.Resources.h"

#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509_vfy.h>

namespace kiv {

namespace {

// The host without the brackets of an IPv6 literal, "[::1]" giving "::1", as the certificate check
// needs the bare address. A null or unreadable URL gives an empty host.
std::string HostOfUrl(const char* pUrl) {
  TURL url;
  if (!pUrl || !TURL::TryParse(pUrl, url)) return {};
  std::string host = url.Host;
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  return host;
}

// Translates the program's reason into OpenSSL's code, so the handshake reports a fitting error;
// reasons without a counterpart count as untrusted.
int ErrorOf(TCertValidationErrorDetail pDetail) {
  switch (pDetail) {
    case TCertValidationErrorDetail::NotBefore: return X509_V_ERR_CERT_NOT_YET_VALID;
    case TCertValidationErrorDetail::NotAfter: return X509_V_ERR_CERT_HAS_EXPIRED;
    case TCertValidationErrorDetail::WrongHost: return X509_V_ERR_HOSTNAME_MISMATCH;
    default: return X509_V_ERR_CERT_UNTRUSTED;
  }
}

// Takes the place of OpenSSL's chain verification for the handshake.
int VerifyServerCertificate(X509_STORE_CTX* pContext, void* pUser) {
  auto& check = *static_cast<TTlsPeerCheck*>(pUser);
  // Borrowed from the context, so it must not be freed here.
  X509* leaf = X509_STORE_CTX_get0_cert(pContext);
  // The caller is C code, which an exception must not pass through; the failures caught below
  // become a return value of 0.
  try {
    if (!leaf)
      throw ECertValidationException(LoadResString("The server sent no certificate."), TCertValidationErrorDetail::Unknown, {});
    // Set before the checks, so the caller can show the fingerprint of a certificate that is then
    // refused.
    check.FingerPrint = TCertificate::GetFingerPrint(leaf);
    check.SelfSigned = TCertificate::IsSelfSigned(leaf);
    // With FingerPrintOnly neither host nor chain is looked at.
    if (check.FingerPrintOnly) CheckPinnedTlsPeer(check.AcceptedFingerPrint, leaf);
    else
      CheckTlsPeer(check.Host, check.AcceptedFingerPrint, leaf, X509_STORE_CTX_get0_untrusted(pContext),
                   X509_STORE_CTX_get0_store(pContext));
    check.Failure = {};
    X509_STORE_CTX_set_error(pContext, X509_V_OK);
    return 1;
  } catch (const ECertValidationException& e) {
    check.Failure = e.ToExceptionInfo();
  } catch (const Exception& e) {
    check.Failure = {e.Message(), TCertValidationErrorDetail::Unknown, check.FingerPrint};
  }
  X509_STORE_CTX_set_error(pContext, ErrorOf(check.Failure.ErrorDetail));
  return 0;
}

CURLcode SetUpSslContext(CURL* pCurl, void* pSslContext, void* pUser) {
  auto* context = static_cast<SSL_CTX*>(pSslContext);
  auto& check = *static_cast<TTlsPeerCheck*>(pUser);
  // Each connection (a redirect may lead to another host) is checked against its own host.
  char* url = nullptr;
  Curl().EasyGetinfo(pCurl, CURLINFO_EFFECTIVE_URL, &url);
  check.Host = HostOfUrl(url);
  // Clears what an earlier connection of the same handle may have left.
  check.Failure = {};
  // What an administrator installed into the program's stores counts besides the system's.
  TCertificate::AddStoredCertificates(SSL_CTX_get_cert_store(context));
  // With SSL_VERIFY_PEER a return value of 0 from the callback ends the handshake.
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, nullptr);
  SSL_CTX_set_cert_verify_callback(context, VerifyServerCertificate, pUser);
  return CURLE_OK;
}

// Compares with each entry of a list separated by ";". For "AA;BB" the entries start at 0 and 3;
// the next start, 6, lies past the length of 5 and ends the loop.
bool IsAccepted(std::string_view pAccepted, const std::string& pFingerPrint) {
  for (size_t start = 0; start <= pAccepted.size();) {
    size_t end = pAccepted.find(';', start);
    if (end == std::string_view::npos) end = pAccepted.size();
    if (TCertificate::SameFingerPrint(pAccepted.substr(start, end - start), pFingerPrint)) return true;
    start = end + 1;
  }
  return false;
}

} // namespace

// The order matters: the host must match in any case, then an accepted fingerprint is enough, and
// only without one does the chain have to lead to pTrust. Returning means accepted; a refusal is
// thrown.
void CheckTlsPeer(const std::string& pHost, const std::string& pAcceptedFingerPrint, X509* pCert,
                  STACK_OF(X509)* pChain, X509_STORE* pTrust) {
  const std::string fingerPrint = TCertificate::GetFingerPrint(pCert);
  // An accepted fingerprint vouches for the certificate, not for the host it is shown for.
  if (!TCertificate::MatchesHost(pHost, pCert))
    throw ECertValidationException(
        Format(LoadResString("The certificate reported from the server was not issued for the host name \"%s\". Please "
                             "connect by a name the certificate was issued for, or change the certificate on the server."),
               {pHost}),
        TCertValidationErrorDetail::WrongHost, fingerPrint);
  // The accepted text may hold either of the two fingerprint forms, so both are compared.
  if (IsAccepted(pAcceptedFingerPrint, fingerPrint) ||
      IsAccepted(pAcceptedFingerPrint, TCertificate::GetFingerPrintFromCertContext(pCert)))
    return;
  try {
    TCertificate::Validate(pCert, pChain, pTrust);
  } catch (const ECertValidationException& e) {
    // A list of only ";" and blanks counts as none, and the original error passes on with its own
    // detail, such as NotAfter. Otherwise the message stays but the detail becomes
    // WrongFingerPrint, since a configured fingerprint did not match.
    if (pAcceptedFingerPrint.find_first_not_of("; ") == std::string::npos) throw;
    throw ECertValidationException(e.Message(), TCertValidationErrorDetail::WrongFingerPrint, fingerPrint);
  }
}

// Only the fingerprint counts here: host name, validity dates and chain are not examined.
void CheckPinnedTlsPeer(const std::string& pAcceptedFingerPrint, X509* pCert) {
  const std::string fingerPrint = TCertificate::GetFingerPrint(pCert);
  if (IsAccepted(pAcceptedFingerPrint, fingerPrint) ||
      IsAccepted(pAcceptedFingerPrint, TCertificate::GetFingerPrintFromCertContext(pCert)))
    return;
  throw ECertValidationException(
      LoadResString(
          "The configured fingerprint doesn't match the fingerprint of the certificate provided by the "
          "server. Please ensure that the configured fingerprint and server are correct and match each other."),
      TCertValidationErrorDetail::WrongFingerPrint, fingerPrint);
}

// libcurl keeps just the address of pCheck, so the object must stay in place for as long as the
// handle makes transfers. Call this before the transfer starts.
void UseTlsPeerCheck(CURL* pCurl, TTlsPeerCheck& pCheck) {
  Curl().EasySetopt(pCurl, CURLOPT_SSL_VERIFYPEER, 1L);
  // libcurl's own comparison of the host name stays on beside the one in CheckTlsPeer.
  Curl().EasySetopt(pCurl, CURLOPT_SSL_VERIFYHOST, 2L);
  Curl().EasySetopt(pCurl, CURLOPT_SSL_CTX_FUNCTION, SetUpSslContext);
  Curl().EasySetopt(pCurl, CURLOPT_SSL_CTX_DATA, &pCheck);
}

} // namespace kiv
