#include "Kiv.Net.Mail.Smtp.Meta.h"

#include "Kiv.Format.h"
#include "Kiv.Net.Mail.Mime.h"
#include "Kiv.Resources.h"
#include "Kiv.Security.Certificates.h"

#include <curl/curl.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <cstring>
#include <memory>
#include <mutex>

namespace kiv {

namespace {

void EnsureCurlInitialised() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct TUpload {
  const std::string* Data;
  size_t Position = 0;
};

size_t ReadUpload(char* pBuffer, size_t pSize, size_t pCount, void* pUser) {
  auto* upload = static_cast<TUpload*>(pUser);
  const size_t n = std::min(pSize * pCount, upload->Data->size() - upload->Position);
  std::memcpy(pBuffer, upload->Data->data() + upload->Position, n);
  upload->Position += n;
  return n;
}

// What the certificate check of one session saw.
struct TPeerCheck {
  std::string Accepted; // the pinned fingerprint, may be empty
  std::string FingerPrint;
  bool SelfSigned = false;
  bool Rejected = false;
};

int PeerCheckIndex() {
  static const int index = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr);
  return index;
}

// OpenSSL's own verdict stands, except for a leaf the user accepted by its fingerprint.
int VerifyPeer(int pPreverifyOk, X509_STORE_CTX* pStore) {
  auto* ssl = static_cast<SSL*>(X509_STORE_CTX_get_ex_data(pStore, SSL_get_ex_data_X509_STORE_CTX_idx()));
  auto* check = ssl ? static_cast<TPeerCheck*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), PeerCheckIndex())) : nullptr;
  if (!check) return pPreverifyOk;
  X509* leaf = X509_STORE_CTX_get0_cert(pStore);
  if (check->FingerPrint.empty() && leaf) {
    check->FingerPrint = TCertificate::GetFingerPrint(leaf);
    check->SelfSigned = TCertificate::IsSelfSigned(leaf);
  }
  if (pPreverifyOk) return 1;
  if (TCertificate::SameFingerPrint(check->Accepted, check->FingerPrint)) {
    X509_STORE_CTX_set_error(pStore, X509_V_OK);
    return 1;
  }
  check->Rejected = true;
  return 0;
}

CURLcode SetUpSslContext(CURL*, void* pSslContext, void* pUser) {
  auto* context = static_cast<SSL_CTX*>(pSslContext);
  SSL_CTX_set_ex_data(context, PeerCheckIndex(), pUser);
  // What an administrator installed into the program's stores counts besides the system's.
  TCertificate::AddStoredCertificates(SSL_CTX_get_cert_store(context));
  SSL_CTX_set_verify(context, SSL_VERIFY_PEER, VerifyPeer);
  return CURLE_OK;
}

std::string ServerUrl(ISmtpTransportSettings& pSettings, TSmtpSecurityMode pMode) {
  std::string host = pSettings.GetServerAddress();
  if (host.find(':') != std::string::npos && host.front() != '[') host = "[" + host + "]";
  return std::string(pMode == TSmtpSecurityMode::SslTls ? "smtps://" : "smtp://") + host + ":" +
         std::to_string(pSettings.GetServerPort());
}

} // namespace

void SendSmtpMessage(IMail& pMail, ISmtpTransportSettings& pSettings, TSmtpSecurityMode pMode,
                     int32_t pConnectionTimeoutSeconds) {
  EnsureCurlInitialised();
  const std::string message = BuildMimeMessage(pMail);
  const bool authenticate = pSettings.GetIsAuthenticationRequired();
  if (authenticate && pMode == TSmtpSecurityMode::None) pMode = TSmtpSecurityMode::StartTls;

  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), curl_easy_cleanup);
  if (!curl) throw EMailException(LoadResString("The mail connection could not be set up."));
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> recipients(nullptr, curl_slist_free_all);
  for (const std::string& to : SplitMailRecipients(pMail.GetMailTo()))
    recipients.reset(curl_slist_append(recipients.release(), ("<" + to + ">").c_str()));

  TUpload upload{&message};
  TPeerCheck peer;
  peer.Accepted = pSettings.GetAcceptedCertificateFingerprint();
  char errorBuffer[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  const std::string url = ServerUrl(pSettings, pMode);
  const std::string from = "<" + pMail.GetMailFrom() + ">";
  curl_easy_setopt(c, CURLOPT_URL, url.c_str());
  curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(pConnectionTimeoutSeconds > 0 ? pConnectionTimeoutSeconds : 60));
  curl_easy_setopt(c, CURLOPT_MAIL_FROM, from.c_str());
  curl_easy_setopt(c, CURLOPT_MAIL_RCPT, recipients.get());
  curl_easy_setopt(c, CURLOPT_UPLOAD, 1L);
  curl_easy_setopt(c, CURLOPT_READFUNCTION, ReadUpload);
  curl_easy_setopt(c, CURLOPT_READDATA, &upload);
  curl_easy_setopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  curl_easy_setopt(c, CURLOPT_USE_SSL,
                   static_cast<long>(pMode == TSmtpSecurityMode::None ? CURLUSESSL_NONE : CURLUSESSL_ALL));
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_FUNCTION, SetUpSslContext);
  curl_easy_setopt(c, CURLOPT_SSL_CTX_DATA, &peer);
  const std::string user = authenticate ? pSettings.GetUsername() : std::string();
  const std::string password = authenticate ? pSettings.GetPassword() : std::string();
  if (authenticate) {
    curl_easy_setopt(c, CURLOPT_USERNAME, user.c_str());
    curl_easy_setopt(c, CURLOPT_PASSWORD, password.c_str());
  }
  const CURLcode result = curl_easy_perform(c);
  if (result == CURLE_OK) return;
  errorBuffer[CURL_ERROR_SIZE - 1] = '\0';
  std::string text = errorBuffer[0] ? errorBuffer : curl_easy_strerror(result);
  if (result == CURLE_LOGIN_DENIED)
    text = LoadResString("The mail server did not accept the user name or the password.") + " - " + text;
  else if (peer.Rejected)
    text = (peer.SelfSigned ? TCertificate::SelfSignedMessage() : TCertificate::ChainOfTrustMessage()) + "\r\n" +
           Format(LoadResString("Certificate fingerprint: %s"), {peer.FingerPrint});
  // A server may echo what it was sent.
  if (!password.empty())
    for (size_t at; (at = text.find(password)) != std::string::npos;) text.replace(at, password.size(), "***");
  throw EMailException(text);
}

void SendSmtpMail(IMail& pMail, ISmtpTransportSettings& pSettings, int32_t pConnectionTimeoutSeconds) {
  if (!pSettings.GetUseSSL()) {
    SendSmtpMessage(pMail, pSettings, TSmtpSecurityMode::None, pConnectionTimeoutSeconds);
    return;
  }
  std::string sslError;
  try {
    SendSmtpMessage(pMail, pSettings, TSmtpSecurityMode::SslTls, pConnectionTimeoutSeconds);
    return;
  } catch (const EMailException& e) {
    sslError = e.Message();
  }
  try {
    SendSmtpMessage(pMail, pSettings, TSmtpSecurityMode::StartTls, pConnectionTimeoutSeconds);
  } catch (const EMailException& e) {
    throw EMailException(TSmtpMetaMail::ComposeConnectionError(sslError, e.Message()));
  }
}

TSmtpMetaMail::TSmtpMetaMail(const Ref<ISmtpTransportSettings>& pTransportSettings)
    : fTransportSettings(pTransportSettings) {}

void TSmtpMetaMail::Send() {
  if (!fTransportSettings) throw EMailException(LoadResString("No SMTP mail server address has been set."));
  SendSmtpMail(*this, *fTransportSettings);
}

std::string TSmtpMetaMail::ComposeConnectionError(const std::string& pSslError, const std::string& pStartTlsError) {
  return LoadResString("Email connection failed. Please find further details below:") + "\r\n\r\n" +
         LoadResString("Using encryption SSL/TLS returned error message:") + "\r\n" +
         (pSslError.empty() ? "-" : pSslError) + "\r\n\r\n" +
         LoadResString("Fallback with STARTTLS returned error message:") + "\r\n" +
         (pStartTlsError.empty() ? "-" : pStartTlsError);
}

} // namespace kiv
