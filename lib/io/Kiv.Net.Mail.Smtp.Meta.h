// The mail that delivers itself to an SMTP server (libcurl): implicit TLS first and STARTTLS after
// it when TLS is asked for, the server certificate checked against the system trust store or the
// fingerprint the user accepted, and credentials never sent without TLS.
#pragma once

#include "lib/io/Kiv.Net.Mail.h"
#include "lib/io/Kiv.Net.Mail.Smtp.h"

#include <string>

namespace kiv {

enum class TSmtpSecurityMode : uint8_t { None, SslTls, StartTls };

// Delivers pMail once over the given security mode. Raises EMailException with the failure text;
// the text never holds the password.
void SendSmtpMessage(IMail& pMail, ISmtpTransportSettings& pSettings, TSmtpSecurityMode pMode,
                     int32_t pConnectionTimeoutSeconds = 60);
// The whole send: with UseSSL implicit TLS, then STARTTLS on the same port; without it a plain
// session, or STARTTLS (required) when the server needs the credentials.
void SendSmtpMail(IMail& pMail, ISmtpTransportSettings& pSettings, int32_t pConnectionTimeoutSeconds = 60);

class TSmtpMetaMail : public TMail {
public:
  explicit TSmtpMetaMail(const Ref<ISmtpTransportSettings>& pTransportSettings);

  const Ref<ISmtpTransportSettings>& GetTransportSettings() const noexcept { return fTransportSettings; }
  void Send() override;

  // The report of both failed attempts, "-" for an empty text.
  static std::string ComposeConnectionError(const std::string& pSslError, const std::string& pStartTlsError);

private:
  Ref<ISmtpTransportSettings> fTransportSettings;
};

} // namespace kiv
