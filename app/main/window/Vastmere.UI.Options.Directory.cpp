// The System group's Directory Service page: the server the user and group listings ask, how the
// connection is protected and who signs in. The bind user's password goes to the credential store
// (the options' user logins, enciphered for this user), never into the options as text.
#include "app/main/window/Vastmere.UI.Options.Directory.h"

#include "app/main/window/Vastmere.UI.Options.h"
#include "lib/core/Kiv.StringUtils.h"
#include "options/Vastmere.Options.h"
#include "sources/directory/Kiv.Directory.Ldap.h"
#include "ui/controls/Kiv.UI.Options.Layout.h"

#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>

namespace kiv {

namespace {

// Moves the settings of an LDAP connection between the options and a page of fields, and supplies
// the same settings to the directory search. Both paths share TransportOf, which turns the stored
// number into a transport, and DirectoryLoginKey, which names the password's entry in the user
// logins. Read notes the bind user it showed, and Store uses that note to find the entry to drop
// when the user changes. The search's source reads the options anew at each call, so it needs no
// notice after a Store.
TDirectoryTransport TransportOf(int32_t pStored) {
  switch (pStored) {
  case static_cast<int32_t>(TDirectoryTransport::Ldaps): return TDirectoryTransport::Ldaps;
  case static_cast<int32_t>(TDirectoryTransport::Plain): return TDirectoryTransport::Plain;
  // A stored number that matches neither case gives StartTls, so an unknown value does not switch
  // encryption off.
  default: return TDirectoryTransport::StartTls;
  }
}

std::string TextOf(const QLineEdit* pEdit) { return Trim(pEdit->text().toStdString()); }

// Only the presence of an entry counts; the password fetched for it is dropped on return. Without
// a user the logins are not asked at all.
bool HasStoredPassword(TGlobalOptions& pOptions, const std::string& pUser) {
  std::string password;
  return !pUser.empty() && pOptions.GetUserLogins()->TryGetValue(DirectoryLoginKey(pUser), password);
}

class TDirectoryServicePage : public TOptionsPage {
public:
  QLineEdit* Uri = nullptr;
  QLineEdit* BaseDN = nullptr;
  QRadioButton* StartTls = nullptr;
  QRadioButton* Ldaps = nullptr;
  QRadioButton* Plain = nullptr;
  QLabel* PlainWarning = nullptr;
  QLineEdit* CAFile = nullptr;
  QLineEdit* BindUser = nullptr;
  QLineEdit* Password = nullptr;

  void Read(TGlobalOptions& pOptions) override {
    Uri->setText(QString::fromStdString(pOptions.GetDirectoryServerUri()));
    BaseDN->setText(QString::fromStdString(pOptions.GetDirectoryBaseDN()));
    switch (TransportOf(pOptions.GetDirectoryTransport())) {
    case TDirectoryTransport::StartTls: StartTls->setChecked(true); break;
    case TDirectoryTransport::Ldaps: Ldaps->setChecked(true); break;
    case TDirectoryTransport::Plain: Plain->setChecked(true); break;
    }
    CAFile->setText(QString::fromStdString(pOptions.GetDirectoryCAFile()));
    fReadUser = pOptions.GetDirectoryBindUser();
    BindUser->setText(QString::fromStdString(fReadUser));
    // The password is never shown again; an empty field keeps the stored one.
    Password->clear();
    // pOptions may be another object than the program's own options, so an entry in either one
    // counts. The second lookup is skipped when both are the same object.
    const bool stored =
        HasStoredPassword(pOptions, fReadUser) ||
        (TGlobalOptions::Instance().Get() != &pOptions && HasStoredPassword(*TGlobalOptions::Instance(), fReadUser));
    Password->setPlaceholderText(stored ? "Kept in the credential store; type to replace it" : "");
    UpdateWarning();
  }
  void Store(TGlobalOptions& pOptions) override {
    const std::string user = TextOf(BindUser);
    // Taken before SetDirectoryBindUser below overwrites it; it can differ from fReadUser when the
    // options changed since Read.
    const std::string previous = pOptions.GetDirectoryBindUser();
    pOptions.SetDirectoryServerUri(TextOf(Uri));
    pOptions.SetDirectoryBaseDN(TextOf(BaseDN));
    // With neither Ldaps nor Plain checked the result is StartTls, the same fallback as in
    // TransportOf.
    TDirectoryTransport transport = Ldaps->isChecked()   ? TDirectoryTransport::Ldaps
                                    : Plain->isChecked() ? TDirectoryTransport::Plain
                                                         : TDirectoryTransport::StartTls;
    pOptions.SetDirectoryTransport(static_cast<int32_t>(transport));
    pOptions.SetDirectoryCAFile(TextOf(CAFile));
    pOptions.SetDirectoryBindUser(user);
    // A user who no longer signs in leaves no password behind.
    Ref<ISimpleDictionary<std::string, std::string>> logins = pOptions.GetUserLogins();
    // With "cn=a" read and "cn=b" typed, the entry of "cn=a" goes; with the field emptied it goes
    // too. An unchanged user fails the second test and keeps the entry.
    for (const std::string& old : {fReadUser, previous})
      if (!old.empty() && old != user) logins->Remove(DirectoryLoginKey(old));
    // Taken as typed, not trimmed like the other fields, because blanks can be part of a password.
    const std::string password = Password->text().toStdString();
    // An empty password field writes nothing, so the entry of an unchanged user survives. A
    // password typed without a user has no key to go under and is not stored.
    if (!user.empty() && !password.empty()) pOptions.AddOrSetUserLogin(DirectoryLoginKey(user), password);
  }
  // Reads the state of Plain instead of taking it from the signal, so the two signals of one
  // switch, a button going off and another going on, lead to the same result.
  void UpdateWarning() {
    PlainWarning->setVisible(Plain->isChecked());
    // A plain connection checks no certificate.
    CAFile->setEnabled(!Plain->isChecked());
  }

private:
  std::string fReadUser;
};

// Caption and edit share the row's widget as parent. The buddy link makes the letter after "&" in
// the caption move the focus to the edit, and the stretch of 1 gives the edit the width the label
// leaves.
QLineEdit* AddEdit(QGroupBox* pGroup, const char* pCaption, const char* pName, const char* pPlaceholder) {
  QHBoxLayout* row = options_layout::AddRow(pGroup);
  auto* label = new QLabel(pCaption, row->parentWidget());
  label->setMinimumWidth(160);
  row->addWidget(label);
  auto* edit = new QLineEdit(row->parentWidget());
  edit->setObjectName(pName);
  edit->setPlaceholderText(pPlaceholder);
  label->setBuddy(edit);
  row->addWidget(edit, 1);
  return edit;
}

} // namespace

// For "cn=reader" the key is "cn=reader", a tab, "ldap", a tab and "*". Store and the search's
// source both build it from a trimmed name; another format here would leave passwords already
// stored unfound.
std::string DirectoryLoginKey(const std::string& pBindUser) { return pBindUser + "\tldap\t*"; }

void RegisterDirectorySettingsSource() {
  // Registers a function and not a copy of the values, so this can run before the options exist.
  TDirectoryServerSettings::SetSource([] {
    TDirectoryServerSettings settings;
    Ref<TGlobalOptions> options;
    try {
      options = TGlobalOptions::Instance();
    } catch (const EInvalidOperation&) {
      // Without the program's options the caller gets default settings instead of the exception.
      return settings;
    }
    if (!options) return settings;
    settings.Uri = Trim(options->GetDirectoryServerUri());
    settings.BaseDN = Trim(options->GetDirectoryBaseDN());
    settings.Transport = TransportOf(options->GetDirectoryTransport());
    settings.CAFile = Trim(options->GetDirectoryCAFile());
    settings.BindDN = Trim(options->GetDirectoryBindUser());
    // An empty bind user has no key to look up, so the logins are asked only when there is a name.
    if (!settings.BindDN.empty())
      options->GetUserLogins()->TryGetValue(DirectoryLoginKey(settings.BindDN), settings.Password);
    return settings;
  });
}

void TOptionDlg::BuildDirectoryServicePage() {
  using namespace options_layout;
  QWidget* body = AddPage("SystemDirectoryServiceSheet", "Directory Service", gSystem);
  auto page = std::make_unique<TDirectoryServicePage>();
  QGroupBox* server = AddGroup(body, "DirectoryServerGroupBox", "Directory Server");
  auto* about = Add(server,
                    new QLabel("The users and groups of a domain are listed from this LDAP server, for example in the "
                               "owner and permission filters. Left empty, the server is the domain's name and the "
                               "search starts at the domain."),
                    "DirectoryServerLabel");
  about->setWordWrap(true);
  page->Uri = AddEdit(server, "Server &address:", "DirectoryServerUriEdit", "e.g. ldap://dc1.example.com");
  page->BaseDN = AddEdit(server, "Search &base (DN):", "DirectoryBaseDNEdit", "e.g. DC=example,DC=com");

  QGroupBox* security = AddGroup(body, "DirectorySecurityGroupBox", "Connection Security");
  page->StartTls = Add(security, new QRadioButton("Encrypt with &StartTLS (address ldap://, recommended)"),
                       "DirectoryStartTlsRadioButton");
  page->Ldaps = Add(security, new QRadioButton("Encrypt with &LDAPS (address ldaps://)"), "DirectoryLdapsRadioButton");
  page->Plain = Add(security, new QRadioButton("&No encryption"), "DirectoryPlainRadioButton");
  page->PlainWarning =
      Add(security,
          new QLabel("Warning: without encryption the bind user's password and every name listed cross the network "
                     "readably, and nothing proves that the server is the one named."),
          "DirectoryPlainWarningLabel");
  page->PlainWarning->setWordWrap(true);
  page->PlainWarning->setStyleSheet("color: #c00000;");
  page->CAFile = AddEdit(security, "&Certificate authorities:", "DirectoryCAFileEdit",
                         "PEM file; empty: the ones the system trusts");
  auto* checked = Add(security,
                      new QLabel("The server's certificate is always checked: it must name the server and be signed "
                                 "by one of these authorities."),
                      "DirectoryCertificateLabel");
  checked->setWordWrap(true);

  QGroupBox* signIn = AddGroup(body, "DirectorySignInGroupBox", "Sign-in");
  page->BindUser = AddEdit(signIn, "Bind &user (DN):", "DirectoryBindUserEdit", "empty: anonymous");
  page->Password = AddEdit(signIn, "&Password:", "DirectoryPasswordEdit", "");
  page->Password->setEchoMode(QLineEdit::Password);
  auto* kept = Add(signIn,
                   new QLabel("The password is kept enciphered for your account in the program's credential store; "
                              "it is never written as text into the options or the logs."),
                   "DirectoryPasswordLabel");
  kept->setWordWrap(true);
  // Checked before the signals are connected, so this line does not reach UpdateWarning; the
  // direct call below sets the first state of the warning and the certificate field.
  page->StartTls->setChecked(true);
  // The lambdas hold this plain pointer. Moving the unique_ptr at the end changes the owner and
  // not the address, so it stays valid for as long as the page is kept.
  TDirectoryServicePage* own = page.get();
  for (QRadioButton* radio : {page->StartTls, page->Ldaps, page->Plain})
    connect(radio, &QRadioButton::toggled, this, [own] { own->UpdateWarning(); });
  own->UpdateWarning();
  EndPage(body);
  AddOptionsPage(TOptDlgMenuPage::odmpDirectoryService, std::move(page));
}

} // namespace kiv
