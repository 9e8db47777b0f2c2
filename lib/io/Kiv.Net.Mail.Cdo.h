// The settings of the collaboration-objects mail transport (older option files keep the mail
// settings in this form) and the mail message that carries them.
#pragma once

#include "lib/io/Kiv.Net.Mail.h"
#include "lib/io/Kiv.Net.Mail.Smtp.h"

#include <cstdint>
#include <string>

namespace kiv {

enum class TCdoAuthenticationType : uint8_t { cdoAnonymous, cdoBasic, cdoNTLM };

enum class TCdoCharset : uint8_t {
  ccBIG5, ccEUC_JP, ccEUC_KR, ccGB2312, ccISO_2022_JP, ccISO_2022_KR, ccISO_8859_1, ccISO_8859_2, ccISO_8859_3,
  ccISO_8859_4, ccISO_8859_5, ccISO_8859_6, ccISO_8859_7, ccISO_8859_8, ccISO_8859_9, ccKOI8_R, ccShift_JIS,
  ccUS_ASCII, ccUTF_7, ccUTF_8, ccISO_8859_15
};

struct TCdoCharsetHelper {
  // The charset name of a body part ("utf-8").
  static std::string ToString(TCdoCharset pCharset);
};

class ICdoTransportSettings : public virtual ISmtpTransportSettings {
public:
  virtual int32_t GetSenderPort() = 0;
  virtual void SetSenderPort(int32_t pValue) = 0;
  virtual int32_t GetConnectionTimeout() = 0;
  virtual void SetConnectionTimeout(int32_t pValue) = 0;
  virtual TCdoAuthenticationType GetAuthenticationType() = 0;
  virtual void SetAuthenticationType(TCdoAuthenticationType pValue) = 0;
  virtual void AssignCdo(const Ref<ICdoTransportSettings>& pValue) = 0;
  using ISmtpTransportSettings::Assign;
};

class TCdoTransportSettings : public TSmtpTransportSettings, public virtual ICdoTransportSettings {
public:
  // The SMTP defaults, sender port 2 (the network SMTP service), anonymous, 60 seconds.
  TCdoTransportSettings() = default;

  int32_t GetSenderPort() override { return fSenderPort; }
  // EInvalidArgumentValue outside 0 to 65535; the value then stays.
  void SetSenderPort(int32_t pValue) override;
  int32_t GetConnectionTimeout() override { return fConnectionTimeout; }
  void SetConnectionTimeout(int32_t pValue) override { fConnectionTimeout = pValue; }
  TCdoAuthenticationType GetAuthenticationType() override { return fAuthenticationType; }
  void SetAuthenticationType(TCdoAuthenticationType pValue) override { fAuthenticationType = pValue; }
  // The SMTP values, then sender port, authentication and time-out.
  void AssignCdo(const Ref<ICdoTransportSettings>& pValue) override;
  // CDO settings as AssignCdo; plain SMTP settings leave sender port, time-out and
  // authentication type as they are.
  void Assign(const Ref<ISmtpTransportSettings>& pValue) override;

  // The SMTP check, then: credentials are required unless anonymous.
  bool IsValid() override;

  static void DeclareProperties(TRttiClassBuilder<TCdoTransportSettings>& c);

private:
  int32_t fSenderPort = 2;
  int32_t fConnectionTimeout = 60;
  TCdoAuthenticationType fAuthenticationType = TCdoAuthenticationType::cdoAnonymous;
};

class TCdoMessage : public TMail {
public:
  // A message with transport settings of its own.
  TCdoMessage();
  // Shares the given settings.
  explicit TCdoMessage(const Ref<ICdoTransportSettings>& pTransportSettings);
  // Settings of its own, filled from the given ones.
  explicit TCdoMessage(const Ref<ISmtpTransportSettings>& pTransportSettings);

  const Ref<ICdoTransportSettings>& GetTransportSettings() const noexcept { return fTransportSettings; }
  // Copies the given settings into the message's settings object.
  virtual void SetTransportSettings(const Ref<ICdoTransportSettings>& pValue);
  TCdoCharset GetEncoding() const noexcept { return fEncoding; }
  void SetEncoding(TCdoCharset pValue) { fEncoding = pValue; }

  // Over the SMTP transport with the message's settings; raises EMailException.
  void Send() override;

private:
  Ref<ICdoTransportSettings> fTransportSettings;
  TCdoCharset fEncoding = TCdoCharset::ccUTF_8;
};

} // namespace kiv
