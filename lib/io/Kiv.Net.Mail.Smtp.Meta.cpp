/*
 * Builds a mail as one MIME text and uploads it through libcurl, one SMTP transfer for each
 * attempt. SendSmtpMail chooses the security mode and, when TLS is asked for, makes a second
 * attempt if the first one fails. SendSmtpMessage carries out a single attempt: it sets up the
 * handle, lets the callbacks feed the message and collect the server's refusal, and turns a failed
 * transfer into an EMailException. The callbacks reach the state of the attempt through the user
 * pointers set on the handle.
 */
#include "lib/io/Kiv.Net.Mail.Smtp.Meta.h"

#include "lib/io/Kiv.Curl.Api.h"
#include "lib/core/Kiv.Format.h"
#include "lib/io/Kiv.Net.Mail.Mime.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/io/Kiv.Net.TlsPeer.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>

namespace kiv {

namespace {

// The read position in a message that is owned elsewhere; Position never passes the end of Data.
struct TUpload {
  const std::string* Data;
  size_t Position = 0;
};

// Hands libcurl the next piece of the message. With a buffer of 16384 bytes, a message of 20000
// goes out as 16384 and then 3616; a further call would return 0, which means the end of the data.
size_t ReadUpload(char* pBuffer, size_t pSize, size_t pCount, void* pUser) {
  auto* upload = static_cast<TUpload*>(pUser);
  const size_t n = std::min(pSize * pCount, upload->Data->size() - upload->Position);
  std::memcpy(pBuffer, upload->Data->data() + upload->Position, n);
  upload->Position += n;
  return n;
}

// The server's last reply that refused something (a line with a 4xx or 5xx code), for the message.
int KeepServerReply(CURL*, curl_infotype pType, char* pData, size_t pSize, void* pUser) {
  // The data is not null-terminated, so the length is checked before the three digits of the code
  // are read.
  if (pType != CURLINFO_HEADER_IN || pSize < 3) return 0;
  // "250 OK" is passed over here, "535 ..." goes on.
  if ((pData[0] != '4' && pData[0] != '5') || !std::isdigit(static_cast<unsigned char>(pData[1])) ||
      !std::isdigit(static_cast<unsigned char>(pData[2])))
    return 0;
  std::string line(pData, std::min<size_t>(pSize, 512));
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  // After "550-A" the line "550 B" gives "550-A 550 B"; a following "421 C" has another code and
  // replaces the whole text.
  auto& reply = *static_cast<std::string*>(pUser);
  // A reply of several lines ("550-..." then "550 ...") is kept whole.
  if (!reply.empty() && reply.compare(0, 3, line, 0, 3) == 0 && reply.size() > 3 && reply[3] == '-') reply += " " + line;
  else reply = line;
  // libcurl expects 0 from a debug callback.
  return 0;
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
  const std::string message = BuildMimeMessage(pMail);
  const bool authenticate = pSettings.GetIsAuthenticationRequired();
  // Must come before the URL and the TLS option are set, as both are derived from pMode.
  if (authenticate && pMode == TSmtpSecurityMode::None) pMode = TSmtpSecurityMode::StartTls;

  if (!LoadCurlApi()) throw EMailException(LoadResString("The mail connection could not be set up."));
  TCurlHandle curl(Curl().EasyInit());
  if (!curl) throw EMailException(LoadResString("The mail connection could not be set up."));
  TCurlList recipients;
  // Appending returns the head of the list, so ownership is given up for the call and taken back
  // with the result.
  for (const std::string& to : SplitMailRecipients(pMail.GetMailTo()))
    recipients.reset(Curl().SlistAppend(recipients.release(), ("<" + to + ">").c_str()));

  TUpload upload{&message};
  TTlsPeerCheck peer;
  peer.AcceptedFingerPrint = pSettings.GetAcceptedCertificateFingerprint();
  char errorBuffer[CURL_ERROR_SIZE] = {};
  CURL* c = curl.get();
  const std::string url = ServerUrl(pSettings, pMode);
  const std::string from = "<" + pMail.GetMailFrom() + ">";
  Curl().EasySetopt(c, CURLOPT_URL, url.c_str());
  Curl().EasySetopt(c, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
  // Keeps libcurl from using signals for its timeouts, which matters when the mail is sent from a
  // worker thread.
  Curl().EasySetopt(c, CURLOPT_NOSIGNAL, 1L);
  Curl().EasySetopt(c, CURLOPT_ERRORBUFFER, errorBuffer);
  // Zero or a negative value becomes 60 seconds, because libcurl would read 0 as its own default.
  // The limit covers connecting, not the whole transfer.
  Curl().EasySetopt(c, CURLOPT_CONNECTTIMEOUT, static_cast<long>(pConnectionTimeoutSeconds > 0 ? pConnectionTimeoutSeconds : 60));
  Curl().EasySetopt(c, CURLOPT_MAIL_FROM, from.c_str());
  Curl().EasySetopt(c, CURLOPT_MAIL_RCPT, recipients.get());
  Curl().EasySetopt(c, CURLOPT_UPLOAD, 1L);
  Curl().EasySetopt(c, CURLOPT_READFUNCTION, ReadUpload);
  Curl().EasySetopt(c, CURLOPT_READDATA, &upload);
  Curl().EasySetopt(c, CURLOPT_INFILESIZE_LARGE, static_cast<curl_off_t>(message.size()));
  // CURLUSESSL_ALL makes STARTTLS mandatory on an smtp URL: if the server does not offer it, the
  // transfer fails instead of going on in plain text.
  Curl().EasySetopt(c, CURLOPT_USE_SSL,
                   static_cast<long>(pMode == TSmtpSecurityMode::None ? CURLUSESSL_NONE : CURLUSESSL_ALL));
  UseTlsPeerCheck(c, peer);
  std::string serverReply;
  Curl().EasySetopt(c, CURLOPT_DEBUGFUNCTION, KeepServerReply);
  Curl().EasySetopt(c, CURLOPT_DEBUGDATA, &serverReply);
  // Without verbose mode libcurl does not call the debug function, and serverReply would stay
  // empty.
  Curl().EasySetopt(c, CURLOPT_VERBOSE, 1L);
  const std::string user = authenticate ? pSettings.GetUsername() : std::string();
  const std::string password = authenticate ? pSettings.GetPassword() : std::string();
  if (authenticate) {
    Curl().EasySetopt(c, CURLOPT_USERNAME, user.c_str());
    Curl().EasySetopt(c, CURLOPT_PASSWORD, password.c_str());
  }
  const CURLcode result = Curl().EasyPerform(c);
  if (result == CURLE_OK) return;
  errorBuffer[CURL_ERROR_SIZE - 1] = '\0';
  // libcurl does not fill the buffer for every error; the general text of the result code stands
  // in then.
  std::string text = errorBuffer[0] ? errorBuffer : Curl().EasyStrerror(result);
  // A refused login keeps libcurl's text as a supplement. A rejected certificate replaces it with
  // the reason found by the peer check, plus the fingerprint the user would have to accept.
  if (result == CURLE_LOGIN_DENIED)
    text = LoadResString("The mail server did not accept the user name or the password.") + " - " + text;
  else if (peer.Rejected())
    text = peer.Failure.ErrorMessage + "\r\n" + Format(LoadResString("Certificate fingerprint: %s"), {peer.FingerPrint});
  // Left out when libcurl's text already quotes the reply.
  if (!serverReply.empty() && text.find(serverReply) == std::string::npos)
    text += "\r\n" + Format(LoadResString("The server replied: %s"), {serverReply});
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
  // Any EMailException of the first attempt leads to the second, not just a failed connection, and
  // the message is built anew for it. The first text is kept because the final report shows both.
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
