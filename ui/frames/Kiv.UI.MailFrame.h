// How report mails are addressed and sent: recipient, subject and format, and the SMTP connection.
// The frame edits working copies of the mail and of the SMTP settings and keeps what was assigned
// for a reset; the host copies the working objects back on save. The password is kept in the
// settings, which store it sealed.
#pragma once

#include "lib/io/Kiv.Net.Mail.Smtp.Meta.h"

#include <QWidget>

#include <functional>

class QComboBox;
class QLabel;
class QPushButton;

namespace kiv {

class TKIVVedoZaredGlobalOptions;
class TValidationEdit;
class TKIVEdit;
class TKivCheckBox;
class TKivRadioButton;
class TKivSpinEditEx;

class TEmailFrame : public QWidget {
public:
  explicit TEmailFrame(QWidget* pParent = nullptr);

  Ref<IMail> GetMail() const { return Ref<IMail>(fMail.Get()); }
  void SetMail(const Ref<IMail>& pValue);
  Ref<ISmtpTransportSettings> GetSMTPTransportSettings() const { return Ref<ISmtpTransportSettings>(fSettings.Get()); }
  void SetSMTPTransportSettings(const Ref<ISmtpTransportSettings>& pValue);
  bool GetUseSmtp() const;
  void SetUseSmtp(bool pValue);

  // Shows the mail, the SMTP settings and the transport of pOptions.
  void ReadOptions(TKIVVedoZaredGlobalOptions& pOptions);
  // Gives pOptions the working mail, SMTP settings and transport (after TryApplySettings).
  void WriteOptions(TKIVVedoZaredGlobalOptions& pOptions) const;

  void ResetSettings();
  // Takes the controls into the working objects; false with the first reason when they are not
  // valid (the objects keep what was entered).
  bool TryApplySettings(std::string& pErrorMessage);
  // Sends a test mail with what the controls hold in the background; the outcome is shown.
  void SendTestMail();

  std::function<void()> OnPropertyChanged;
  // When set, the host sends the test mail itself.
  std::function<void()> OnTestConnection;
  // Told when a test mail finished: the error message, empty on success.
  std::function<void(const std::string&)> OnTestMailDone;

private:
  void PutSettings();
  void PutMail();
  void Changed();
  void CheckSmtp();
  void UpdateAuthentication();
  void UpdateLink();
  // The reference settings overwritten from the SMTP controls.
  Ref<TSmtpTransportSettings> SettingsFromControls() const;
  Ref<TSmtpMetaMail> MailFromControls(const Ref<TSmtpTransportSettings>& pSettings) const;
  void TestConnectionClick();

  Ref<TSmtpTransportSettings> fSettings;
  Ref<TSmtpTransportSettings> fOriginalSettings;
  Ref<TSmtpMetaMail> fMail;
  Ref<TSmtpMetaMail> fOriginalMail;
  int fUpdating = 0;

  TValidationEdit* fMailTo;
  TKIVEdit* fSubject;
  QComboBox* fFormat;
  QLabel* fLink;
  std::string fLinkAddress;
  TKivRadioButton* fMapiRadio;
  TKivRadioButton* fSmtpRadio;
  TValidationEdit* fMailFrom;
  TValidationEdit* fServer;
  TKivSpinEditEx* fPort;
  TKivCheckBox* fUseSsl;
  TKivCheckBox* fRequiresAuth;
  QLabel* fUserLabel;
  TKIVEdit* fUser;
  QLabel* fPasswordLabel;
  TValidationEdit* fPassword;
  QPushButton* fTestButton;
};

// The mail frame over the options' mail and SMTP settings in a dialog; true when the user saved
// settings that are valid.
bool ShowMailSettingsDialog(TKIVVedoZaredGlobalOptions* pOptions, QWidget* pParent = nullptr);

} // namespace kiv
