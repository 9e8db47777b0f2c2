/*
 * Copies, checks and publishes the SMTP settings. Assign takes over another settings object
 * through its interface, IsValid leaves its finding in fErrorMessage for ErrorMessage to return,
 * and DeclareProperties names the values for the property system.
 */
#include "lib/io/Kiv.Net.Mail.Smtp.h"

#include "lib/core/Kiv.Format.h"
#include "lib/io/Kiv.Net.Host.h"
#include "lib/io/Kiv.Net.Mail.Cdo.h"
#include "lib/core/Kiv.Resources.h"

namespace kiv {

// A null source leaves the settings as they are.
void TSmtpTransportSettings::Assign(const Ref<ISmtpTransportSettings>& pValue) {
  if (!pValue) return;
  SetServerAddress(pValue->GetServerAddress());
  SetUsername(pValue->GetUsername());
  SetPassword(pValue->GetPassword());
  SetServerPort(pValue->GetServerPort());
  SetUseSSL(pValue->GetUseSSL());
  SetAcceptedCertificateFingerprint(pValue->GetAcceptedCertificateFingerprint());
  // CDO settings express authentication as a type, so the flag is derived from it: cdoAnonymous
  // gives false, every other type true.
  if (auto cdo = Query<ICdoTransportSettings>(pValue))
    SetIsAuthenticationRequired(cdo->GetAuthenticationType() != TCdoAuthenticationType::cdoAnonymous);
  else
    SetIsAuthenticationRequired(pValue->GetIsAuthenticationRequired());
}

// The first failing check decides the message. The empty address is tested first so that the user
// reads that it is missing, not that "" is invalid.
bool TSmtpTransportSettings::IsValid() {
  fErrorMessage.clear();
  if (fServerAddress.empty())
    fErrorMessage = LoadResString("No SMTP mail server address has been set.");
  else if (!IsValidHostName(fServerAddress, true))
    fErrorMessage = Format(LoadResString("\"%s\" is not a valid server address."), {fServerAddress});
  else if (!IsValidPort(fServerPort))
    fErrorMessage = Format(LoadResString("%d is not a valid port."), {fServerPort});
  return fErrorMessage.empty();
}

void TSmtpTransportSettings::DeclareProperties(TRttiClassBuilder<TSmtpTransportSettings>& c) {
  using T = TSmtpTransportSettings;
  c.Property("Username", &T::GetUsername, &T::SetUsername);
  c.Property("Password", &T::GetPassword, &T::SetPassword).With<TKIVEncryptAttribute>(0x5A17u);
  c.Property("ServerAddress", &T::GetServerAddress, &T::SetServerAddress);
  c.Property("ServerPort", &T::GetServerPort, &T::SetServerPort);
  c.Property("UseSSL", &T::GetUseSSL, &T::SetUseSSL);
  c.Property("IsAuthenticationRequired", &T::GetIsAuthenticationRequired, &T::SetIsAuthenticationRequired);
  // Stored only when a certificate has been accepted; an empty fingerprint is also the default.
  c.Property("AcceptedCertificateFingerprint", &T::GetAcceptedCertificateFingerprint,
             &T::SetAcceptedCertificateFingerprint)
      .Stored([](T& s) { return !s.GetAcceptedCertificateFingerprint().empty(); });
}

KIV_REGISTER_CREATABLE_CLASS(TSmtpTransportSettings, void);

} // namespace kiv
