#include "lib/io/Kiv.Net.Mail.Cdo.h"

#include "lib/io/Kiv.Net.Mail.Smtp.Meta.h"

#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.Resources.h"

#include <array>
#include <string_view>

namespace kiv {

std::string TCdoCharsetHelper::ToString(TCdoCharset pCharset) {
  static constexpr std::array<std::string_view, 21> names = {
      "big5",       "euc-jp",     "euc-kr",     "gb2312",     "iso-2022-jp", "iso-2022-kr", "iso-8859-1",
      "iso-8859-2", "iso-8859-3", "iso-8859-4", "iso-8859-5", "iso-8859-6",  "iso-8859-7",  "iso-8859-8",
      "iso-8859-9", "koi8-r",     "shift-jis",  "us-ascii",   "utf-7",       "utf-8",       "iso-8859-15"};
  auto index = static_cast<size_t>(pCharset);
  return index < names.size() ? std::string(names[index]) : std::string();
}

void TCdoTransportSettings::SetSenderPort(int32_t pValue) {
  if (pValue == fSenderPort) return;
  if (pValue < 0 || pValue > 65535) throw EInvalidArgumentValue("Invalid sender port: " + std::to_string(pValue));
  fSenderPort = pValue;
}

void TCdoTransportSettings::AssignCdo(const Ref<ICdoTransportSettings>& pValue) {
  if (!pValue) return;
  TSmtpTransportSettings::Assign(pValue);
  SetSenderPort(pValue->GetSenderPort());
  SetAuthenticationType(pValue->GetAuthenticationType());
  SetIsAuthenticationRequired(GetAuthenticationType() != TCdoAuthenticationType::cdoAnonymous);
  SetConnectionTimeout(pValue->GetConnectionTimeout());
}

void TCdoTransportSettings::Assign(const Ref<ISmtpTransportSettings>& pValue) {
  if (auto cdo = Query<ICdoTransportSettings>(pValue))
    AssignCdo(cdo);
  else
    TSmtpTransportSettings::Assign(pValue);
}

bool TCdoTransportSettings::IsValid() {
  TSmtpTransportSettings::IsValid();
  if (fAuthenticationType != TCdoAuthenticationType::cdoAnonymous && (GetUsername().empty() || GetPassword().empty()))
    SetErrorMessage(LoadResString("Username and/or password not valid."));
  return ErrorMessage().empty();
}

void TCdoTransportSettings::DeclareProperties(TRttiClassBuilder<TCdoTransportSettings>& c) {
  using T = TCdoTransportSettings;
  c.Property("ConnectionTimeout", &T::GetConnectionTimeout, &T::SetConnectionTimeout);
  c.Property("AuthenticationType", &T::GetAuthenticationType, &T::SetAuthenticationType);
  // A stored port out of range keeps the value instead of failing the whole read.
  c.Property("SenderPort", &T::GetSenderPort, [](T& o, int32_t v) {
    if (v >= 0 && v <= 65535) o.SetSenderPort(v);
  });
}

TCdoMessage::TCdoMessage() : fTransportSettings(Make<TCdoTransportSettings>()) {}

TCdoMessage::TCdoMessage(const Ref<ICdoTransportSettings>& pTransportSettings)
    : fTransportSettings(pTransportSettings ? pTransportSettings : Ref<ICdoTransportSettings>(Make<TCdoTransportSettings>())) {}

TCdoMessage::TCdoMessage(const Ref<ISmtpTransportSettings>& pTransportSettings)
    : fTransportSettings(Make<TCdoTransportSettings>()) {
  fTransportSettings->Assign(pTransportSettings);
}

void TCdoMessage::SetTransportSettings(const Ref<ICdoTransportSettings>& pValue) {
  fTransportSettings->AssignCdo(pValue);
}

void TCdoMessage::Send() {
  if (!IsValidAddress(GetMailTo(), true, true))
    throw EMailException(Format(LoadResString("No valid mail address to send to. Address \"%s\" is invalid."), {GetMailTo()}));
  if (!fTransportSettings->IsValid()) throw EMailException(fTransportSettings->ErrorMessage());
  SendSmtpMail(*this, *fTransportSettings, fTransportSettings->GetConnectionTimeout());
}

KIV_REGISTER_CREATABLE_CLASS(TCdoTransportSettings, TSmtpTransportSettings);
KIV_REGISTER_CREATABLE_CLASS(TCdoMessage, TMail);

} // namespace kiv
