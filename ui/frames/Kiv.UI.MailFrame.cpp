/*
 * Builds the e-mail page of the options and moves its values between controls, working copies and
 * the global options. ReadOptions fills the working SMTP settings and mail, and from there the
 * controls. Edits of port, SSL, login, subject and format go straight to the working copies, while
 * the two addresses and the server name wait in their fields until TryApplySettings collects and
 * validates them. WriteOptions then copies the working objects back, so it belongs after a
 * successful TryApplySettings. A test mail is built from the controls alone and sent by a worker,
 * so trying settings out leaves the working copies as they are.
 */
#include "ui/frames/Kiv.UI.MailFrame.h"

#include "lib/core/Kiv.Format.h"
#include "lib/io/Kiv.Net.Mail.Sending.h"
#include "lib/core/Kiv.ProductInfo.Links.h"
#include "lib/core/Kiv.Progress.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "ui/controls/Kiv.UI.CheckControls.h"
#include "ui/frames/Kiv.UI.FrameBuilders.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/controls/Kiv.UI.Edit.h"
#include "ui/controls/Kiv.UI.PageControl.h"
#include "ui/controls/Kiv.UI.SpinEdit.h"
#include "ui/controls/Kiv.UI.Validators.h"

#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QGridLayout>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>

namespace kiv {

using frames::Buddy;
using frames::Named;

namespace {

TValidationEdit* MailEdit(const char* pName, const char* pHint, bool pMultiple) {
  auto* edit = Named(new TValidationEdit, pName, pHint);
  edit->SetValidatorType(TKnownStringValidationType::svMail);
  edit->SetAllowEmptyValue(false);
  edit->SetAllowMultipleValues(pMultiple);
  if (pMultiple) edit->SetMultipleValueSeparator(";");
  return edit;
}

// Qt converts to UTF-8 here, the counterpart of QString::fromStdString, which the Put methods use
// for the way back.
std::string Text(const QLineEdit* pEdit) { return pEdit->text().toStdString(); }

} // namespace

// The controls get their start values before the signals are connected, so none of these values is
// taken for an edit. The groups must have their layouts before FitGroups runs, since it sets
// margins on the layout it finds in each group.
TEmailFrame::TEmailFrame(QWidget* pParent) : QWidget(pParent) {
  setObjectName("EmailFrame");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);

  auto* content = Named(new TKivGroupBox, "HeaderSettingsGroupBox");
  content->setTitle("Email content");
  {
    auto* grid = new QGridLayout(content);
    fMailTo = MailEdit("MailToEdit", "The email address the report is sent to.", true);
    fMailTo->setPlaceholderText("<Enter the recipient, e.g. admin@example.com>");
    fSubject = Named(new TKIVEdit, "MailSubjectEdit",
                     "The subject of the mail. Supports environment variables such as %DATE%, %TIME% or %USERNAME%. ");
    fFormat = Named(new QComboBox, "MailFormatComboBox", "Choose a mail format here.");
    // The item index is cast to and from TMailFormat, so the items must stay in the order of its
    // enumerators.
    fFormat->addItems({"HTML", "Text"});
    // The article lies in the knowledge base the product's sites name; without one there is no link.
    fLinkAddress = KivKnowledgeBaseURL();
    if (!fLinkAddress.empty()) fLinkAddress += "/text-mail-readability";
    // The address is escaped because it stands inside the quoted href attribute, where a bare
    // quote or ampersand would break the markup.
    fLink = Named(new QLabel("<a href=\"" + QString::fromStdString(fLinkAddress).toHtmlEscaped() +
                             "\">How do I improve the readability of text format mails?</a>"),
                  "TextMailKnowledgeBaseLinkLabel");
    // Lets the label open the address itself in the system's browser, so no handler for
    // linkActivated is needed.
    fLink->setOpenExternalLinks(true);
    grid->addWidget(Buddy("&To:", fMailTo), 0, 0);
    grid->addWidget(fMailTo, 0, 1, 1, 2);
    grid->addWidget(Buddy("Sub&ject:", fSubject), 1, 0);
    grid->addWidget(fSubject, 1, 1, 1, 2);
    grid->addWidget(Buddy("Form&at:", fFormat), 2, 0);
    grid->addWidget(fFormat, 2, 1);
    grid->addWidget(fLink, 3, 1, 1, 2);
    grid->setColumnStretch(2, 1);
  }
  layout->addWidget(content);

  auto* transport = Named(new TKivGroupBox, "EmailTransportGroupBox");
  transport->setTitle("Transport");
  {
    auto* v = new QVBoxLayout(transport);
    auto* radios = new TRadioButtonGroup(this);
    fMapiRadio = Named(new TKivRadioButton("&Use the system's mail client"), "MAPIRadioButton",
                       "With this setting checked, the system's mail client will be used for sending mails. ");
    fSmtpRadio = Named(new TKivRadioButton("Use SMTP ser&ver (required for scheduled tasks)"), "SMTPRadioButton");
    fMapiRadio->SetRadioGroup(radios);
    fSmtpRadio->SetRadioGroup(radios);
    // Must follow SetRadioGroup: CheckOnly finds the buttons it has to clear through the group of
    // the button it is given.
    frames::CheckOnly(fMapiRadio);
    v->addWidget(fMapiRadio);
    v->addWidget(fSmtpRadio);
  }
  layout->addWidget(transport);

  auto* smtp = Named(new TKivGroupBox, "SmtpConnectionSettingsGroupBox");
  smtp->setTitle("SMTP connection settings");
  {
    auto* grid = new QGridLayout(smtp);
    fMailFrom = MailEdit("MailFromEdit", "The email address that is shown as the sender of the report.", false);
    fMailFrom->setPlaceholderText(QString::fromStdString("<Enter the sender, e.g. " + LowerCaseText(GetApplicationTitle()) + "@example.com>"));
    fServer = Named(new TValidationEdit, "ServerAddressEdit",
                    "The name (DNS) or IP address of the machine hosting the SMTP service through which messages are to be sent.");
    fServer->SetValidatorType(TKnownStringValidationType::svServerNameOrIPAddress);
    fServer->SetAllowEmptyValue(false);
    fServer->setPlaceholderText("<Enter Server Name or IP Address>");
    fPort = Named(new TKivSpinEditEx, "ServerPortLabelSpinEdit",
                  "The port on which the SMTP service specified by the Server field is listening for connections.");
    // The range is set before the value because a spin box clamps what it is given to its current
    // range, and Qt's default upper bound is below many port numbers.
    fPort->setRange(0, 65535);
    fPort->setValue(25);
    fUseSsl = Named(new TKivCheckBox("Use secure (SS&L) connection"), "UseSSLCheckBox");
    fRequiresAuth = Named(new TKivCheckBox("This server requires aut&hentication"), "ServerRequiresAuthCheckBox",
                          "Defines if the specified SMTP server requires authentication.");
    fUser = Named(new TKIVEdit, "UsernameKivEdit", "The username for authenticating to the SMTP server.");
    fPassword = Named(new TValidationEdit, "PasswordKivEdit",
                      "The password used to authenticate to the SMTP server. Passwords will be encrypted before storing them "
                      "into the settings file.");
    fPassword->setEchoMode(QLineEdit::Password);
    // A server may accept a login without a password, so an empty field passes the validator here,
    // unlike the address fields.
    fPassword->SetAllowEmptyValue(true);
    fTestButton = Named(new QPushButton("Test Co&nnection"), "TestConnectionButton",
                        "Test the SMTP connection settings. A test mail is sent to the address in the To field.");
    fUserLabel = Buddy("Use&rname:", fUser);
    fPasswordLabel = Buddy("Pass&word:", fPassword);
    grid->addWidget(Buddy("&From:", fMailFrom), 0, 0);
    grid->addWidget(fMailFrom, 0, 1, 1, 3);
    grid->addWidget(Buddy("&Server:", fServer), 1, 0);
    grid->addWidget(fServer, 1, 1, 1, 3);
    grid->addWidget(Buddy("&Port:", fPort), 2, 0);
    grid->addWidget(fPort, 2, 1);
    grid->addWidget(new QLabel("Default: 25 (SSL: 465)"), 2, 2);
    grid->addWidget(fUseSsl, 3, 1, 1, 3);
    grid->addWidget(fRequiresAuth, 4, 1, 1, 3);
    grid->addWidget(fUserLabel, 5, 0);
    grid->addWidget(fUser, 5, 1, 1, 3);
    grid->addWidget(fPasswordLabel, 6, 0);
    grid->addWidget(fPassword, 6, 1, 1, 3);
    grid->addWidget(fTestButton, 7, 1);
    grid->setColumnStretch(3, 1);
  }
  layout->addWidget(smtp);
  layout->addStretch();
  frames::FitGroups(this);

  // Any edit of the connection means SMTP.
  connect(fMailFrom, &QLineEdit::textEdited, this, [this] { CheckSmtp(); });
  // textEdited reports typing but not setText, so filling the field from the settings does not
  // switch the transport. The server name itself is not stored here; SettingsFromControls picks it
  // up later.
  connect(fServer, &QLineEdit::textEdited, this, [this] { CheckSmtp(); });
  // valueChanged also fires when code sets the value, so this handler needs the fUpdating test
  // that the textEdited handlers can do without. It also runs when the SSL box changes the port.
  connect(fPort, &QDoubleSpinBox::valueChanged, this, [this] {
    if (fUpdating || !fSettings) return;
    // The spin box works with doubles; rounding rather than truncating keeps a value stored
    // slightly below a whole number from losing one.
    const int port = static_cast<int>(std::lround(fPort->value()));
    if (port == fSettings->GetServerPort()) return;
    fSettings->SetServerPort(port);
    Changed();
    CheckSmtp();
  });
  connect(fUseSsl, &QCheckBox::clicked, this, [this] {
    if (fUpdating || !fSettings || fUseSsl->isChecked() == fSettings->GetUseSSL()) return;
    // Choosing SSL replaces the port by the usual one for that mode, even if another was entered:
    // with 587 in the field, ticking the box gives 465 and clearing it gives 25. If the value
    // changes, setValue runs the port handler first, which stores the port and reports its own
    // change before the SSL flag is stored.
    fPort->setValue(fUseSsl->isChecked() ? 465 : 25);
    fSettings->SetUseSSL(fUseSsl->isChecked());
    Changed();
    CheckSmtp();
  });
  connect(fRequiresAuth, &QCheckBox::clicked, this, [this] {
    // Comes before the guard so that the login fields follow the box even while no settings are
    // assigned.
    UpdateAuthentication();
    if (fUpdating || !fSettings) return;
    fSettings->SetIsAuthenticationRequired(fRequiresAuth->isChecked());
    Changed();
    CheckSmtp();
  });
  connect(fUser, &QLineEdit::textEdited, this, [this] {
    if (!fSettings || Text(fUser) == fSettings->GetUsername()) return;
    fSettings->SetUsername(Text(fUser));
    Changed();
    CheckSmtp();
  });
  connect(fPassword, &QLineEdit::textEdited, this, [this] {
    if (!fSettings || Text(fPassword) == fSettings->GetPassword()) return;
    fSettings->SetPassword(Text(fPassword));
    Changed();
    CheckSmtp();
  });
  connect(fSubject, &QLineEdit::textEdited, this, [this] {
    if (!fMail || Text(fSubject) == fMail->GetSubject()) return;
    fMail->SetSubject(Text(fSubject));
    Changed();
  });
  connect(fFormat, &QComboBox::currentIndexChanged, this, [this] {
    // Runs ahead of the guard because the link has to follow the format when PutMail sets it as
    // well as when the user does.
    UpdateLink();
    if (fUpdating || !fMail || fFormat->currentIndex() == static_cast<int>(fMail->GetFormat())) return;
    fMail->SetFormat(static_cast<TMailFormat>(fFormat->currentIndex()));
    Changed();
  });
  connect(fTestButton, &QPushButton::clicked, this, [this] { TestConnectionClick(); });
  // No signal has reported the initial states of the box and the combo, so the dependent controls
  // are brought in line by hand.
  UpdateAuthentication();
  UpdateLink();
}

bool TEmailFrame::GetUseSmtp() const { return fSmtpRadio->isChecked(); }

void TEmailFrame::SetUseSmtp(bool pValue) { frames::CheckOnly(pValue ? fSmtpRadio : fMapiRadio); }

// Both copies are created on the first call and refilled with Assign afterwards. fSettings must
// not be replaced by a new object, because SetMail constructs the mail objects with it. Showing
// the settings also checks the SMTP button, so a caller that wants the other transport sets it
// afterwards.
void TEmailFrame::SetSMTPTransportSettings(const Ref<ISmtpTransportSettings>& pValue) {
  if (!fSettings) {
    fSettings = Make<TSmtpTransportSettings>();
    fOriginalSettings = Make<TSmtpTransportSettings>();
  }
  fSettings->Assign(pValue);
  fOriginalSettings->Assign(pValue);
  PutSettings();
  Changed();
}

void TEmailFrame::SetMail(const Ref<IMail>& pValue) {
  // The mail objects are constructed with the settings, so default settings are created first when
  // none were assigned.
  if (!fSettings) SetSMTPTransportSettings(Ref<ISmtpTransportSettings>(Make<TSmtpTransportSettings>().Get()));
  if (!fMail) {
    fMail = Make<TSmtpMetaMail>(Ref<ISmtpTransportSettings>(fSettings.Get()));
    fOriginalMail = Make<TSmtpMetaMail>(Ref<ISmtpTransportSettings>(fSettings.Get()));
  }
  fMail->AssignFrom(pValue);
  fOriginalMail->AssignFrom(pValue);
  PutMail();
  Changed();
}

// Copies the reference objects into the working ones instead of swapping references, so the
// working copies can be edited again without touching the reference. Before a first assignment
// there is nothing to restore, and the Put methods return at once.
void TEmailFrame::ResetSettings() {
  if (fSettings) fSettings->Assign(Ref<ISmtpTransportSettings>(fOriginalSettings.Get()));
  if (fMail) fMail->AssignFrom(Ref<IMail>(fOriginalMail.Get()));
  PutSettings();
  PutMail();
  Changed();
}

// Shows the working settings. The fUpdating count keeps the port handler from treating the
// setValue below as an edit; being a count, it allows nested updates.
void TEmailFrame::PutSettings() {
  if (!fSettings) return;
  ++fUpdating;
  fServer->setText(QString::fromStdString(fSettings->GetServerAddress()));
  fPort->setValue(fSettings->GetServerPort());
  fUseSsl->setChecked(fSettings->GetUseSSL());
  fRequiresAuth->setChecked(fSettings->GetIsAuthenticationRequired());
  fUser->setText(QString::fromStdString(fSettings->GetUsername()));
  fPassword->setText(QString::fromStdString(fSettings->GetPassword()));
  --fUpdating;
  // setChecked does not emit clicked, so the enabled state of the login fields is refreshed here.
  UpdateAuthentication();
  CheckSmtp();
}

// Shows the working mail, with the format combo's handler held off by fUpdating as in PutSettings.
void TEmailFrame::PutMail() {
  if (!fMail) return;
  ++fUpdating;
  fMailFrom->setText(QString::fromStdString(fMail->GetMailFrom()));
  fMailTo->setText(QString::fromStdString(fMail->GetMailTo()));
  fSubject->setText(QString::fromStdString(fMail->GetSubject()));
  fFormat->setCurrentIndex(static_cast<int>(fMail->GetFormat()));
  --fUpdating;
  // Needed when the format index stays the same, since the combo then emits no signal and its
  // handler does not run.
  UpdateLink();
  CheckSmtp();
}

void TEmailFrame::Changed() {
  // Calling an empty std::function throws, so a host that sets no callback is skipped.
  if (OnPropertyChanged) OnPropertyChanged();
}

void TEmailFrame::CheckSmtp() { frames::CheckOnly(fSmtpRadio); }

void TEmailFrame::UpdateAuthentication() {
  const bool on = fRequiresAuth->isChecked();
  // The list type is spelled out because the pointers have different classes and no common element
  // type could be deduced.
  for (QWidget* w : std::initializer_list<QWidget*>{fUser, fUserLabel, fPassword, fPasswordLabel}) w->setEnabled(on);
}

void TEmailFrame::UpdateLink() {
  fLink->setVisible(!fLinkAddress.empty() && fFormat->currentIndex() == static_cast<int>(TMailFormat::mfText));
}

void TEmailFrame::ReadOptions(TKIVVedoZaredGlobalOptions& pOptions) {
  SetSMTPTransportSettings(pOptions.GetMailTransportSettings());
  SetMail(pOptions.GetMail());
  // Must come last: SetSMTPTransportSettings and SetMail both end by checking the SMTP button,
  // which would override a stored choice of the system's mail client.
  SetUseSmtp(pOptions.GetEmailTransportType() == TEmailTransportType::ettSmtp);
}

// Recipient, sender and server name reach the working objects in TryApplySettings, so without that
// call beforehand the previous values of these would be written.
void TEmailFrame::WriteOptions(TKIVVedoZaredGlobalOptions& pOptions) const {
  pOptions.GetMailTransportSettings()->Assign(GetSMTPTransportSettings());
  pOptions.GetMail()->AssignFrom(GetMail());
  pOptions.SetEmailTransportType(GetUseSmtp() ? TEmailTransportType::ettSmtp : TEmailTransportType::ettMapi);
}

// The controls are taken over before anything is checked, and the host is told of the change
// whatever the outcome. The mail is validated before the connection, so when both are wrong
// pErrorMessage holds the mail's message.
bool TEmailFrame::TryApplySettings(std::string& pErrorMessage) {
  pErrorMessage.clear();
  if (!fSettings || !fMail) SetMail(Ref<IMail>(Make<TSmtpMetaMail>(Ref<ISmtpTransportSettings>(Make<TSmtpTransportSettings>().Get())).Get()));
  // Blanks around an address are dropped, as they easily come along with pasted text; the subject
  // below is kept as typed.
  fMail->SetMailTo(Trim(Text(fMailTo)));
  fMail->SetMailFrom(Trim(Text(fMailFrom)));
  fMail->SetSubject(Text(fSubject));
  // A combo without a selection reports -1, which is raised to 0, the first format.
  fMail->SetFormat(static_cast<TMailFormat>(std::max(0, fFormat->currentIndex())));
  fSettings->Assign(Ref<ISmtpTransportSettings>(SettingsFromControls().Get()));
  Changed();
  if (!fMail->IsValid()) {
    pErrorMessage = fMail->ErrorMessage();
    return false;
  }
  if (!fSettings->IsValid()) {
    pErrorMessage = fSettings->ErrorMessage();
    return false;
  }
  return true;
}

// Starts from the assigned settings so that values without a control here are carried over. The
// server name is trimmed, but user name and password are taken exactly as typed, because a blank
// can be part of them.
Ref<TSmtpTransportSettings> TEmailFrame::SettingsFromControls() const {
  auto s = Make<TSmtpTransportSettings>();
  if (fOriginalSettings) s->Assign(Ref<ISmtpTransportSettings>(fOriginalSettings.Get()));
  s->SetServerAddress(Trim(Text(fServer)));
  s->SetServerPort(static_cast<int32_t>(std::lround(fPort->value())));
  s->SetUseSSL(fUseSsl->isChecked());
  s->SetIsAuthenticationRequired(fRequiresAuth->isChecked());
  s->SetUsername(Text(fUser));
  s->SetPassword(Text(fPassword));
  return s;
}

// Leaves the subject unset; SendTestMail adds the expanded one. TestConnectionClick therefore
// validates a mail without a subject from the controls.
Ref<TSmtpMetaMail> TEmailFrame::MailFromControls(const Ref<TSmtpTransportSettings>& pSettings) const {
  auto m = Make<TSmtpMetaMail>(Ref<ISmtpTransportSettings>(pSettings.Get()));
  m->SetFormat(static_cast<TMailFormat>(std::max(0, fFormat->currentIndex())));
  m->SetMailFrom(Trim(Text(fMailFrom)));
  m->SetMailTo(Trim(Text(fMailTo)));
  return m;
}

// Checks what the controls hold before asking the user to proceed. The mail is built and checked
// once the settings have passed, so one message is shown at a time.
void TEmailFrame::TestConnectionClick() {
  Ref<TSmtpTransportSettings> settings = SettingsFromControls();
  std::string error;
  if (!settings->IsValid()) {
    error = settings->ErrorMessage();
  } else if (Ref<TSmtpMetaMail> mail = MailFromControls(settings); !mail->IsValid()) {
    error = mail->ErrorMessage();
  }
  if (!error.empty()) {
    TDialog::ShowError("The SMTP connection cannot be tested with the current settings.\n\n" + error, TKivDialogType::dtError,
                       {TKivDialogButton::dbClose}, TKivDialogResult::drClose);
    return;
  }
  const TKivDialogResult answer = TDialog::ShowDoNotAskAgainDialog(
      "To test the SMTP settings, a test mail will be sent using the currently specified settings (sender, recipient, subject, "
      "etc).\n\nDo you want to proceed?",
      TKivDialogIcon::diInformation, {TKivDialogButton::dbOk, TKivDialogButton::dbCancel}, TKivDialogResult::drOk,
      "{B8822AD3-31AA-4d41-9FA9-4A866AEA906F}");
  // Closing or cancelling the question sends nothing.
  if (answer != TKivDialogResult::drOk) return;
  if (OnTestConnection)
    OnTestConnection();
  else
    SendTestMail();
}

void TEmailFrame::SendTestMail() {
  Ref<TSmtpMetaMail> mail = MailFromControls(SettingsFromControls());
  // A typed subject has variables such as %DATE% expanded, and the result also becomes the body of
  // the test mail.
  std::string subject = Text(fSubject);
  if (!subject.empty())
    subject = TSystem::ExpandEnvironmentStrings(subject);
  else
    subject = Format(fMail ? fMail->GetSubject() : std::string(), {GetApplicationTitle()});
  mail->SetSubject(subject);
  mail->SetBody(subject);
  Ref<IKivProgressControl> progress = NewProgressControlWithStrings(
      DefaultProgressDialogOptions,
      TProgressDialogStrings::Create("", "Testing email settings", "Verifying the current email settings", "Items",
                                     "This may take a moment"),
      this);
  progress->Show();
  // The frame can be destroyed while the mail is still being sent. The guarded pointer then turns
  // null, and the callback shows the outcome in a message box instead of reaching into a deleted
  // frame.
  QPointer<TEmailFrame> self(this);
  // The captured reference keeps the progress object alive until the work has ended. An item that
  // offers no IHasErrorMessage leaves the error empty, which counts as success. A host that set
  // OnTestMailDone gets the text in place of both message boxes.
  auto done = [self, progress](const Ref<IWorkItem>& pItem) {
    if (!progress->IsCancellationRequested()) progress->Close();
    std::string error;
    if (Ref<IHasErrorMessage> e = Query<IHasErrorMessage>(pItem)) error = e->ErrorMessage();
    if (self && self->OnTestMailDone) {
      self->OnTestMailDone(error);
      return;
    }
    if (!error.empty())
      TDialog::ShowError(error, TKivDialogType::dtError, {TKivDialogButton::dbClose}, TKivDialogResult::drClose);
    else
      TDialog::ShowError("The SMTP server connection has been checked successfully.", TKivDialogType::dtInformation,
                         {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
  };
  // The progress object doubles as the cancellation indicator, so the item can see a cancel made
  // there. This factory does not queue the item, hence the explicit AddWorkItem.
  Ref<TMailSendWorkerItem> item = TMailSendWorkerItem::CreateNoAdd(Ref<IMail>(mail.Get()), done, Ref<ICancellationIndicator>(progress.Get()));
  TWorkerPool::GlobalInstance()->AddWorkItem(Ref<IWorkItem>(item.Get()), TPriority::Normal);
}

// The frame works on copies, so cancelling leaves pOptions as they were. OK closes the dialog once
// TryApplySettings succeeds; otherwise the reason is shown and the entries stay open for
// correction. Null options return false without a dialog.
bool ShowMailSettingsDialog(TKIVVedoZaredGlobalOptions* pOptions, QWidget* pParent) {
  if (!pOptions) return false;
  QDialog dialog(pParent);
  dialog.setObjectName("MailSettingsDialog");
  dialog.setWindowTitle("E-mail settings");
  auto* layout = new QVBoxLayout(&dialog);
  auto* frame = new TEmailFrame;
  frame->ReadOptions(*pOptions);
  // The layout hands the frame to the dialog as its child, so it is deleted with the dialog and is
  // still valid when WriteOptions runs after exec.
  layout->addWidget(frame);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel);
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&dialog, frame] {
    std::string error;
    if (frame->TryApplySettings(error)) {
      dialog.accept();
      return;
    }
    TDialog::ShowError(error, TKivDialogType::dtError, {TKivDialogButton::dbClose}, TKivDialogResult::drClose);
  });
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, &QDialog::reject);
  layout->addWidget(buttons);
  if (dialog.exec() != QDialog::Accepted) return false;
  frame->WriteOptions(*pOptions);
  return true;
}

} // namespace kiv
