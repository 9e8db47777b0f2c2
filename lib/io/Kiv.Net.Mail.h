// Mail messages: sender, recipients, subject, body, body format and attachments, and the check of
// e-mail addresses that every part of the program uses. TMail is the base of every transport; the
// options keep one mail as the template of report mails and store its published properties.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Interfaces.h"
#include "lib/core/Kiv.RTTIUtils.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

enum class TMailFormat : uint8_t { mfHtml, mfText };
enum class TEmailTransportType : uint8_t { ettMapi, ettSmtp };

struct TMailFormatHelper {
  // "HTML" or "TEXT".
  static std::string ToString(TMailFormat pFormat);
};

// A mail could not be composed or sent.
KIV_DECLARE_EXCEPTION(EMailException, Exception)

class IMail : public virtual IValidate {
public:
  virtual std::string GetMailFrom() = 0;
  virtual void SetMailFrom(const std::string& pValue) = 0;
  // One address or several.
  virtual std::string GetMailTo() = 0;
  virtual void SetMailTo(const std::string& pValue) = 0;
  virtual std::string GetSubject() = 0;
  virtual void SetSubject(const std::string& pValue) = 0;
  virtual std::string GetBody() = 0;
  virtual void SetBody(const std::string& pValue) = 0;
  virtual TMailFormat GetFormat() = 0;
  virtual void SetFormat(TMailFormat pValue) = 0;
  // Full paths of the files to attach.
  virtual std::vector<std::string> GetAttachments() = 0;
  virtual void SetAttachments(const std::vector<std::string>& pValue) = 0;
  // Copies everything but the error message.
  virtual void AssignFrom(const Ref<IMail>& pMail) = 0;
  // Raises EMailException when the mail cannot be sent.
  virtual void Send() = 0;
};

class TMail : public TInterfacedPersistentRefCount, public virtual IMail {
public:
  // Text format, the default subject, no attachments.
  TMail();

  // "<product> Report".
  static std::string DefaultSubject();
  // One address, or with pAllowMultipleAddresses a list; pUseExtended also accepts the quoted
  // local parts and special characters that mail standards allow. Usable from any thread.
  static bool IsValidAddress(std::string_view pAddressString, bool pUseExtended, bool pAllowMultipleAddresses);

  std::string GetMailFrom() override { return fMailFrom; }
  void SetMailFrom(const std::string& pValue) override { fMailFrom = pValue; }
  std::string GetMailTo() override { return fMailTo; }
  void SetMailTo(const std::string& pValue) override { fMailTo = pValue; }
  std::string GetSubject() override { return fSubject; }
  void SetSubject(const std::string& pValue) override { fSubject = pValue; }
  std::string GetBody() override { return fBody; }
  void SetBody(const std::string& pValue) override { fBody = pValue; }
  TMailFormat GetFormat() override { return fFormat; }
  void SetFormat(TMailFormat pValue) override { fFormat = pValue; }
  std::vector<std::string> GetAttachments() override { return fAttachments; }
  void SetAttachments(const std::vector<std::string>& pValue) override { fAttachments = pValue; }
  void AssignFrom(const Ref<IMail>& pMail) override;

  // A valid single sender and a valid list of recipients.
  bool IsValid() override;
  std::string ErrorMessage() override { return fErrorMessage; }

  static void DeclareProperties(TRttiClassBuilder<TMail>& c);

private:
  std::string fMailFrom;
  std::string fMailTo;
  std::string fBody;
  std::string fSubject;
  TMailFormat fFormat = TMailFormat::mfText;
  std::vector<std::string> fAttachments;
  std::string fErrorMessage;
};

} // namespace kiv
