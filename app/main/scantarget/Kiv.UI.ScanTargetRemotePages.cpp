/*
 * Builds the remote pages of the scan target dialog, one card with a navigation entry for each
 * kind of storage, and turns their fields into a TURL and back. The constructor builds every card
 * with its entry hidden, and Evaluate then shows the entries that are offered. PageToURL reads a
 * card's fields, CanScan judges the result, and URLToPage does the reverse on the card that
 * CardFor picks. Edits in the fields run through one Changed callback, which stays silent while
 * the Filling flag is set. On acceptance, RefuseInsecureLogin has to come before Confirm, because
 * Confirm stores the login and returns the URL without its password.
 */
#include "app/main/scantarget/Kiv.UI.ScanTargetRemotePages.h"

#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.StringUtils.Matching.h"
#include "lib/settings/Kiv.Telemetry.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "sources/mail/Kiv.Enumerators.Mail.h"
#include "sources/mail/Kiv.Mail.Store.h"
#include "sources/remote/Kiv.RemoteStorage.LoginHelper.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.Dialogs.Input.h"
#include "ui/controls/Kiv.UI.Edit.h"
#include "ui/controls/Kiv.UI.NavigationPanel.h"
#include "ui/frames/Kiv.UI.AzureApplicationDialog.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileDialog>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kiv {

namespace {

// Entered puts this text into the mailbox list and PageToURL compares against it exactly, so both
// must use the same constant. Any other text in the box is taken as the path of a store file.
constexpr const char* cAllMailboxes = "All mailboxes";
// A Google login is stored and looked up under this fixed host, whatever target is scanned.
// Confirm writes with it and Entered reads with it, so changing it loses sight of logins already
// kept.
constexpr const char* cGoogleDriveHost = "DummyHost";
constexpr const char* cAzureBlobHostSuffix = ".blob.core.windows.net";

// The size check comes first, so a text shorter than the prefix is simply no match. An empty
// prefix matches every text.
bool StartsText(std::string_view pPrefix, std::string_view pText) {
  return pText.size() >= pPrefix.size() && SameText(pText.substr(0, pPrefix.size()), pPrefix);
}
bool EndsText(std::string_view pSuffix, std::string_view pText) {
  return pText.size() >= pSuffix.size() && SameText(pText.substr(pText.size() - pSuffix.size()), pSuffix);
}

// Blanks and tabs at both ends go.
std::string TrimmedField(const std::string& pText) { return TrimChars(pText, " \t", true, true); }

std::string Text(const QLineEdit* pEdit) { return pEdit->text().toStdString(); }
std::string Text(const QComboBox* pBox) { return pBox->currentText().toStdString(); }
void SetText(QLineEdit* pEdit, const std::string& pText) { pEdit->setText(QString::fromStdString(pText)); }

std::string CutPrefix(const std::string& pText, const char* pPrefix) {
  return StartsText(pPrefix, pText) ? pText.substr(std::char_traits<char>::length(pPrefix)) : pText;
}

// "host:port" as the fields of a URL; a text whose end is no port number stays the host.
void SetHostAndPort(TURL& pURL, const std::string& pText) {
  // The whole text is the host until a port has proved valid, so each early return below leaves a
  // usable result with port 0.
  pURL.Host = pText;
  pURL.Port = 0;
  // A second colon, as in a bare IPv6 address, means the end cannot be told from the host, so
  // nothing is split. "host:" with no digits after the colon stays whole too.
  const size_t colon = pText.rfind(':');
  if (colon == std::string::npos || colon + 1 == pText.size() || pText.find(':') != colon) return;
  uint32_t port = 0;
  for (size_t i = colon + 1; i < pText.size(); ++i) {
    // The limit is tested before the next digit is added, which keeps the number from overflowing
    // however long the text is. 6553 may still take one more digit and reach 65535, while for
    // "655350" the value is already 65535 when the last digit comes, and the loop gives up.
    if (pText[i] < '0' || pText[i] > '9' || port > 6553) return;
    port = port * 10 + static_cast<uint32_t>(pText[i] - '0');
  }
  // Catches what the loop lets through: "host:0" and the range from 65536 to 65539. Such a text
  // stays the host as a whole.
  if (port == 0 || port > 65535) return;
  pURL.Host = pText.substr(0, colon);
  pURL.Port = port;
}

// The reverse of SetHostAndPort for display. Port 0 stands for no port given, and the protocol's
// default port is left out as well, so a field shows a port only where it matters.
std::string HostWithPort(const TURL& pURL) {
  if (pURL.Port == 0 || TURL::IsDefaultPort(pURL.Protocol, pURL.Port)) return pURL.Host;
  return pURL.Host + ":" + std::to_string(pURL.Port);
}

// Starting point for each URL built from a page: nothing is set but the protocol, and port 0 means
// that none was given. Fields a page does not fill keep the values of an empty URL.
TURL Reset(const std::string& pProtocol) {
  TURL url = TURL::Empty();
  url.Protocol = pProtocol;
  url.Port = 0;
  return url;
}

// Hands the same edit back, so the call can wrap the creation of the field in one expression.
QLineEdit* Secret(QLineEdit* pEdit, const char* pHint) {
  pEdit->setEchoMode(QLineEdit::Password);
  pEdit->setPlaceholderText(pHint);
  return pEdit;
}

} // namespace

// Holds the widgets and state of all pages. The widgets are children of their cards, so the plain
// pointers here do not own them. The logins of Webdav and Google Drive are kept as strings, since
// those pages have no fields for them.
struct TScanTargetRemotePages::TPrivate {
  // Ties a protocol prefix, written with its colon as in "ssh:", to its card and navigation entry.
  // Evaluate and IsOffered compare the prefix in this spelling.
  struct TPage {
    std::string Prefix;
    TKivCard* Card = nullptr;
    TNavigationPanel* Entry = nullptr;
  };
  TKivCardPanel* Content = nullptr;
  // Run by the signal handlers of the fields. It must be set before Build, because the widgets
  // call it through this member and LoginKindChanged already runs during the build.
  std::function<void()> Changed;
  std::vector<TPage> Pages;
  // The same entries as in Pages and in the same order, kept as a list of their own so that
  // Entries() can return a reference.
  std::vector<TNavigationPanel*> Entries;
  // Rebuilt by each Evaluate. Until the first one it is empty, so CardFor and URLToPage find no
  // page.
  std::vector<std::string> OfferedPrefixes;
  // Set while code, not the user, writes into the fields. Changed then returns at once, which
  // prevents a report for each half-filled state and keeps SharepointRules from working on it.
  bool Filling = false;

  TKivCard* CardOutlook = nullptr;
  QComboBox* MailBox = nullptr;
  QLineEdit* MailPath = nullptr;

  TKivCard* CardWebdav = nullptr;
  QLineEdit* WebdavServer = nullptr;
  QLineEdit* WebdavPath = nullptr;
  // The page has no login fields: a login comes only with a target given whole ("Selected path:").
  std::string WebdavUser, WebdavPassword;

  TKivCard* CardSSH = nullptr;
  QLineEdit *SSHServer = nullptr, *SSHPath = nullptr, *SSHUser = nullptr, *SSHPassword = nullptr;
  QCheckBox* SSHPersist = nullptr;

  TKivCard* CardS3 = nullptr;
  QRadioButton *AmazonS3 = nullptr, *S3Compatible = nullptr;
  // One of the two is shown at a time. The radio buttons tell PageToURL, TrimFields and
  // ShouldSaveCredentials which set of fields counts.
  QWidget *AmazonPanel = nullptr, *CompatiblePanel = nullptr;
  QLineEdit *AmazonBucket = nullptr, *AmazonPath = nullptr, *AmazonKey = nullptr, *AmazonSecret = nullptr;
  QCheckBox* AmazonPersist = nullptr;
  QLineEdit *CompatibleBucket = nullptr, *CompatibleEndpoint = nullptr, *CompatiblePath = nullptr,
            *CompatibleKey = nullptr, *CompatibleSecret = nullptr;
  QCheckBox* CompatiblePersist = nullptr;

  TKivCard* CardAzure = nullptr;
  QLineEdit *AzureContainer = nullptr, *AzurePath = nullptr, *AzureAccount = nullptr, *AzureKey = nullptr,
            *AzureEndpoint = nullptr;
  QCheckBox* AzurePersist = nullptr;

  TKivCard* CardSharepoint = nullptr;
  QLineEdit *SharepointHost = nullptr, *SharepointPath = nullptr, *SharepointUser = nullptr,
            *SharepointCertificate = nullptr, *SharepointPassword = nullptr;
  QWidget *SharepointPathPanel = nullptr, *SharepointUserPanel = nullptr, *SharepointPasswordPanel = nullptr;
  QLabel* SharepointUserLabel = nullptr;
  QComboBox* SharepointLogin = nullptr;
  QCheckBox *SharepointPersist = nullptr, *SharepointCollections = nullptr;

  TKivCard* CardGoogle = nullptr;
  QLabel* GoogleEmailLabel = nullptr;
  QPushButton* GoogleButton = nullptr;
  QCheckBox* GoogleKeep = nullptr;
  std::string GoogleEmail, GoogleToken;
  // The sign-in callback holds a weak pointer to this. Once the pages are destroyed the pointer
  // expires, and a late report returns before it touches any member.
  std::shared_ptr<bool> Alive = std::make_shared<bool>(true);
  // Set only while a sign-in is running. The callback clears it when the sign-in reports, so the
  // destructor does not cancel something already finished.
  std::function<void()> CancelSignIn;

  TEntryMaker MakeEntry;

  // pShort: the entry's caption where the page's is too wide for the navigation.
  TKivCard* AddPage(const char* pPrefix, const char* pCard, const char* pEntry, const char* pCaption,
                    const char* pShort = nullptr) {
    TKivCard* card = Content->CreateNewCard(pCaption);
    card->setObjectName(pCard);
    // The entry is made for its card but hidden, and Evaluate decides whether it appears. Card and
    // entry go into the lists together, so each page in Pages has both pointers set.
    TNavigationPanel* entry = MakeEntry(pEntry, (std::string(pShort ? pShort : pCaption) + "   ").c_str(), card);
    entry->hide();
    Pages.push_back({pPrefix, card, entry});
    Entries.push_back(entry);
    return card;
  }
  // Makes a labelled field whose edits are reported. An "&" in the label makes a shortcut letter,
  // and addRow links it to the edit.
  QLineEdit* Edit(QWidget* pParent, QFormLayout* pForm, const char* pLabel, const char* pName) {
    auto* edit = new TKIVEdit(pParent);
    edit->setObjectName(pName);
    pForm->addRow(pLabel, edit);
    QObject::connect(edit, &QLineEdit::textChanged, pParent, [this] { Changed(); });
    return edit;
  }
  QCheckBox* Check(QWidget* pParent, QFormLayout* pForm, const char* pText, const char* pName, bool pChecked) {
    auto* box = new QCheckBox(pText, pParent);
    box->setObjectName(pName);
    // Set before the signal is connected, so the starting value is not reported as a change.
    box->setChecked(pChecked);
    pForm->addRow(box);
    QObject::connect(box, &QCheckBox::toggled, pParent, [this] { Changed(); });
    return box;
  }
  static QFormLayout* Form(QWidget* pCard) {
    auto* form = new QFormLayout(pCard);
    form->setContentsMargins(12, 12, 12, 12);
    form->setFieldGrowthPolicy(QFormLayout::AllNonFixedFieldsGrow);
    return form;
  }

  void Build();
  void BuildS3();
  void BuildSharepoint();
  void BuildGoogle();
  void SelectS3Service(bool pAmazon);
  void LoginKindChanged();
  // The path field serves a single site only; with every site collection a pasted address is split.
  void SharepointRules();
  void ShowGoogleState();
  void GoogleButtonClicked();
  // The pointer leads into Pages, which grows only during Build, so it stays valid afterwards. A
  // card that belongs to no page here, or null, gives null.
  const TPage* PageOf(const TKivCard* pCard) const {
    for (const TPage& page : Pages)
      if (page.Card == pCard) return &page;
    return nullptr;
  }
  // Tells whether the last Evaluate offered the card's page. A foreign card counts as not offered.
  bool Offered(const TKivCard* pCard) const {
    const TPage* page = PageOf(pCard);
    return page && std::find(OfferedPrefixes.begin(), OfferedPrefixes.end(), page->Prefix) != OfferedPrefixes.end();
  }
};

void TScanTargetRemotePages::TPrivate::Build() {
  // Mail stores: the PST and OST files read before, or any other one picked.
  CardOutlook = AddPage("outlook:", "CardOutlook", "NavigationPanelOutlook", "Mail store");
  {
    QFormLayout* form = Form(CardOutlook);
    MailBox = new QComboBox(CardOutlook);
    MailBox->setObjectName("MailBoxComboBox");
    // Editable, so a store that is not in the list can be typed or set by the browse button. The
    // list itself is filled later, on the first Entered.
    MailBox->setEditable(true);
    auto* row = new QWidget(CardOutlook);
    auto* rowLayout = new QHBoxLayout(row);
    rowLayout->setContentsMargins(0, 0, 0, 0);
    rowLayout->addWidget(MailBox, 1);
    auto* browse = new QPushButton("Browse...", row);
    browse->setObjectName("MailBoxBrowseButton");
    rowLayout->addWidget(browse);
    form->addRow("&Mailbox:", row);
    QObject::connect(MailBox, &QComboBox::currentTextChanged, CardOutlook, [this] { Changed(); });
    QObject::connect(browse, &QPushButton::clicked, CardOutlook, [this] {
      const QString file = QFileDialog::getOpenFileName(CardOutlook->window(), "Mail store", MailBox->currentText(),
                                                        "Mail stores (*.pst *.ost *.PST *.OST)");
      // An empty name means the file dialog was cancelled, and the current text stays. Otherwise
      // the new text triggers the handler above, which reports the change.
      if (!file.isEmpty()) MailBox->setCurrentText(file);
    });
    MailPath = Edit(CardOutlook, form, "&Subpath (optional):", "MailPathEdit");
  }

  CardWebdav = AddPage("webdav:", "CardWebdav", "NavigationPanelWebdav", "Webdav");
  {
    QFormLayout* form = Form(CardWebdav);
    WebdavServer = Edit(CardWebdav, form, "Server &name:", "WebdavServernameEdit");
    WebdavServer->setPlaceholderText("Example:   https://webdav.example.com");
    WebdavPath = Edit(CardWebdav, form, "&Path (optional):", "WebdavPathEdit");
  }

  CardSSH = AddPage("ssh:", "CardSSH", "NavigationPanelSSH", "SSH");
  {
    QFormLayout* form = Form(CardSSH);
    SSHServer = Edit(CardSSH, form, "Server &name:", "SSHServernameEdit");
    SSHPath = Edit(CardSSH, form, "&Path (optional):", "SSHPathEdit");
    SSHUser = Edit(CardSSH, form, "&Username:", "SSHUsernameEdit");
    SSHPassword = Secret(Edit(CardSSH, form, "Passw&ord:", "SSHPasswordEdit"), "Enter the password here");
    SSHPersist =
        Check(CardSSH, form, "Save these credentials for future usage", "SSHPersistCredentialsCheckBox", false);
  }

  BuildS3();

  CardAzure = AddPage("azureblob:", "CardAzure", "NavigationPanelAzure", "Azure Blob Storage", "Azure Blob");
  {
    QFormLayout* form = Form(CardAzure);
    AzureContainer = Edit(CardAzure, form, "Container &name:", "AzureContainerNameEdit");
    AzurePath = Edit(CardAzure, form, "Virtual directory &prefix (optional):", "AzurePathEdit");
    AzureAccount = Edit(CardAzure, form, "Sto&rage account name:", "AzureAccountNameEdit");
    AzureKey = Secret(Edit(CardAzure, form, "A&ccess key:", "AzureAccessKeyEdit"), "Enter the access key here");
    AzurePersist =
        Check(CardAzure, form, "Save these credentials for future usage", "AzurePreserveCredentialsCheckbox", false);
    // The endpoint is made by hand because its caption stands above the field and not beside it.
    // It is also not connected to Changed, since it is no part of the URL: Entered loads it from
    // the options and Closing writes it back.
    auto* endpointPanel = new QWidget(CardAzure);
    endpointPanel->setObjectName("AzureCustomEndpointPanel");
    auto* endpointLayout = new QVBoxLayout(endpointPanel);
    endpointLayout->setContentsMargins(0, 6, 0, 0);
    auto* caption = new QLabel("Custom endpoint (optional):   EXPERIMENTAL", endpointPanel);
    caption->setToolTip("A custom endpoint lets the program connect to endpoints other than the default Azure Blob "
                        "storage endpoint (an emulator, a sovereign cloud).\n\nLeave the field empty to use the "
                        "default endpoint.");
    endpointLayout->addWidget(caption);
    AzureEndpoint = new TKIVEdit(endpointPanel);
    AzureEndpoint->setObjectName("AzureCustomEndpointEdit");
    caption->setBuddy(AzureEndpoint);
    endpointLayout->addWidget(AzureEndpoint);
    form->addRow(endpointPanel);
  }

  BuildSharepoint();
  BuildGoogle();
}


// Builds two panels under one pair of radio buttons. Both have bucket, prefix, key and secret, but
// only the compatible one has an endpoint, so each panel keeps its own edits and SelectS3Service
// copies the common ones across.
void TScanTargetRemotePages::TPrivate::BuildS3() {
  CardS3 = AddPage("s3:", "CardS3", "NavigationPanelS3", "Amazon S3");
  auto* layout = new QVBoxLayout(CardS3);
  layout->setContentsMargins(0, 6, 0, 0);
  auto* choice = new QWidget(CardS3);
  choice->setObjectName("SelectS3Service");
  auto* choiceLayout = new QHBoxLayout(choice);
  choiceLayout->setContentsMargins(12, 6, 12, 0);
  AmazonS3 = new QRadioButton("Amazon S3", choice);
  AmazonS3->setObjectName("AmazonS3Radio");
  AmazonS3->setChecked(true);
  S3Compatible = new QRadioButton("S3 Compatible", choice);
  S3Compatible->setObjectName("S3CompatibleRadio");
  choiceLayout->addWidget(AmazonS3);
  choiceLayout->addWidget(S3Compatible);
  choiceLayout->addStretch(1);
  layout->addWidget(choice);

  AmazonPanel = new QWidget(CardS3);
  AmazonPanel->setObjectName("AmazonS3StackPanel");
  QFormLayout* amazon = Form(AmazonPanel);
  AmazonBucket = Edit(AmazonPanel, amazon, "Bucket &name:", "AmazonS3BucketNameEdit");
  AmazonPath = Edit(AmazonPanel, amazon, "&Prefix (optional):", "AmazonS3PathEdit");
  AmazonKey = Edit(AmazonPanel, amazon, "A&ccess key:", "AmazonS3AccessKeyEdit");
  AmazonSecret = Secret(Edit(AmazonPanel, amazon, "Sec&ret access key:", "AmazonS3SecretAccessKeyEdit"),
                        "Enter the password here");
  AmazonPersist = Check(AmazonPanel, amazon, "Save these credentials for future usage",
                        "AmazonS3PreserveCredentialsCheckbox", false);
  layout->addWidget(AmazonPanel);

  CompatiblePanel = new QWidget(CardS3);
  CompatiblePanel->setObjectName("S3CompatibleStackPanel");
  QFormLayout* compatible = Form(CompatiblePanel);
  CompatibleBucket = Edit(CompatiblePanel, compatible, "Bucket &name:", "S3CompatibleBucketNameEdit");
  CompatibleEndpoint = Edit(CompatiblePanel, compatible, "Endpoint:", "S3CompatibleEndpointEdit");
  CompatibleEndpoint->setPlaceholderText("https://<Endpoint>.com");
  CompatiblePath = Edit(CompatiblePanel, compatible, "&Prefix (optional):", "S3CompatiblePathEdit");
  CompatibleKey = Edit(CompatiblePanel, compatible, "A&ccess key:", "S3CompatibleAccessKeyEdit");
  CompatibleSecret = Secret(Edit(CompatiblePanel, compatible, "Sec&ret access key:", "S3CompatibleSecretAccessKeyEdit"),
                            "Enter the password here");
  CompatiblePersist = Check(CompatiblePanel, compatible, "Save these credentials for future usage",
                            "S3PreserveCredentialsCheckbox", false);
  // Matches the Amazon button ticked above. The buttons and the visibility of the panels must
  // change together, because the buttons alone decide which fields are read.
  CompatiblePanel->hide();
  layout->addWidget(CompatiblePanel);
  layout->addStretch(1);
  // The clicked signal comes from the user and not from setChecked. URLToPage can therefore switch
  // the buttons in code without SelectS3Service copying texts over the fields it is about to fill.
  QObject::connect(AmazonS3, &QRadioButton::clicked, CardS3, [this] { SelectS3Service(true); });
  QObject::connect(S3Compatible, &QRadioButton::clicked, CardS3, [this] { SelectS3Service(false); });
}

// Carries the common fields over to the chosen panel, replacing what was there, then shows that
// panel. The endpoint and the two save boxes are not copied. Filling holds back the reports of the
// single edits, so the one call at the end describes the finished state.
void TScanTargetRemotePages::TPrivate::SelectS3Service(bool pAmazon) {
  Filling = true;
  // Both lists must name the fields in the same order, since they are copied pairwise by index. A
  // new common field has to go into both, and into the count of the loop.
  QLineEdit* const amazon[] = {AmazonBucket, AmazonPath, AmazonKey, AmazonSecret};
  QLineEdit* const compatible[] = {CompatibleBucket, CompatiblePath, CompatibleKey, CompatibleSecret};
  for (size_t i = 0; i < 4; ++i) {
    if (pAmazon) amazon[i]->setText(compatible[i]->text());
    else compatible[i]->setText(amazon[i]->text());
  }
  AmazonS3->setChecked(pAmazon);
  S3Compatible->setChecked(!pAmazon);
  AmazonPanel->setVisible(pAmazon);
  CompatiblePanel->setVisible(!pAmazon);
  Filling = false;
  Changed();
}

namespace {

// The values are the positions in the login box, to which the index is cast. The order of the
// items added in BuildSharepoint must match them.
enum class TSharepointLogin : int { Interactive = 0, Certificate = 1, UserAndPassword = 2 };

} // namespace

// Builds the SharePoint page. The user name and the certificate file share one row, and
// LoginKindChanged shows the one that the chosen kind of login needs.
void TScanTargetRemotePages::TPrivate::BuildSharepoint() {
  CardSharepoint = AddPage("sharepoint:", "CardSharepoint", "NavigationPanelSharepoint", "SharePoint");
  QFormLayout* form = Form(CardSharepoint);
  SharepointHost = Edit(CardSharepoint, form, "Server &name:", "SharepointHostEdit");
  SharepointHost->setPlaceholderText("Example:   https://contoso.sharepoint.com");
  SharepointHost->setToolTip(
      "Enter your Sharepoint Online path here for example by copying a path from your web browser.");
  SharepointPathPanel = new QWidget(CardSharepoint);
  SharepointPathPanel->setObjectName("SharepointPathPanel");
  auto* pathLayout = new QHBoxLayout(SharepointPathPanel);
  pathLayout->setContentsMargins(0, 0, 0, 0);
  // Made without the Edit helper because it sits in a panel of its own, so its change signal has
  // to be connected by hand. The same holds for the user, certificate and password edits below.
  SharepointPath = new TKIVEdit(SharepointPathPanel);
  SharepointPath->setObjectName("SharepointPathEdit");
  pathLayout->addWidget(SharepointPath);
  form->addRow("&Path (optional):", SharepointPathPanel);
  QObject::connect(SharepointPath, &QLineEdit::textChanged, CardSharepoint, [this] { Changed(); });
  // The sign-in with this system's own account has no counterpart here: a browser sign-in, a
  // certificate or a user name and password.
  SharepointLogin = new QComboBox(CardSharepoint);
  SharepointLogin->setObjectName("authselection_cb");
  SharepointLogin->addItems(
      {"Different User or Passkey", "Certificate", "Username & Password (for SharePoint OnPrem)"});
  SharepointLogin->setToolTip(
      "The \"Different User or Passkey\" option signs in to SharePoint Online in the browser with the account you "
      "choose there.\n\nThe \"Username & Password\" option logs in explicitly with the credentials of an "
      "on-premises SharePoint server.\n\nUser-independent login to SharePoint is done via certificate-based "
      "authentication.");
  form->addRow("Login with:", SharepointLogin);
  SharepointUserPanel = new QWidget(CardSharepoint);
  SharepointUserPanel->setObjectName("SharepointUsernamePanel");
  auto* userLayout = new QHBoxLayout(SharepointUserPanel);
  userLayout->setContentsMargins(0, 0, 0, 0);
  SharepointCertificate = new TKIVEdit(SharepointUserPanel);
  SharepointCertificate->setObjectName("SharepointCertificateFilePathEdit");
  SharepointUser = new TKIVEdit(SharepointUserPanel);
  SharepointUser->setObjectName("SharepointUserNameEdit");
  SharepointUser->setPlaceholderText("Enter the user name and domain here");
  userLayout->addWidget(SharepointCertificate);
  userLayout->addWidget(SharepointUser);
  SharepointUserLabel = new QLabel("&User name:", CardSharepoint);
  SharepointUserLabel->setObjectName("SharepointUsernameLabel");
  form->addRow(SharepointUserLabel, SharepointUserPanel);
  SharepointPasswordPanel = new QWidget(CardSharepoint);
  SharepointPasswordPanel->setObjectName("SharepointPasswordPanel");
  auto* passwordLayout = new QHBoxLayout(SharepointPasswordPanel);
  passwordLayout->setContentsMargins(0, 0, 0, 0);
  SharepointPassword = Secret(new TKIVEdit(SharepointPasswordPanel), "Enter the password here");
  SharepointPassword->setObjectName("SharepointPasswordEdit");
  passwordLayout->addWidget(SharepointPassword);
  form->addRow("Passw&ord:", SharepointPasswordPanel);
  for (QLineEdit* edit : {SharepointCertificate, SharepointUser, SharepointPassword})
    QObject::connect(edit, &QLineEdit::textChanged, CardSharepoint, [this] { Changed(); });
  // Ticked from the start, unlike the save boxes of the SSH, S3 and Azure pages.
  SharepointPersist = Check(CardSharepoint, form, "&Save these credentials for future usage",
                            "SharepointPersistCredentialsCheckBox", true);
  SharepointCollections =
      Check(CardSharepoint, form, "Scan all SharePoint Site &Collections", "SharePointSideCollectionsCheckBox", false);
  auto* configuration =
      new QLabel("An application may have to be registered in Microsoft Entra ID with the necessary API permissions "
                 "to access SharePoint Online.",
                 CardSharepoint);
  configuration->setObjectName("SharePointConfigurationLinkLabel");
  configuration->setWordWrap(true);
  form->addRow(configuration);
  auto* addConfiguration = new QPushButton("Add Configuration", CardSharepoint);
  addConfiguration->setObjectName("AddSharePointConfig_btn");
  form->addRow(addConfiguration);
  QObject::connect(addConfiguration, &QPushButton::clicked, CardSharepoint, [this] {
    TAzureFrame dialog(CardSharepoint->window());
    dialog.exec();
  });
  // Connected after the items were added, so filling the box set off nothing. That is why the call
  // below is needed: it brings the rows in line with the first item, which hides the user and
  // password rows.
  QObject::connect(SharepointLogin, &QComboBox::currentIndexChanged, CardSharepoint, [this] { LoginKindChanged(); });
  LoginKindChanged();
}

// Shows the rows that fit the login kind: none for the browser sign-in, certificate and password
// for a certificate, user and password for the third kind. PageToURL and TrimFields ask these
// panels whether they are hidden, so the visibility set here also decides what is read.
void TScanTargetRemotePages::TPrivate::LoginKindChanged() {
  const auto kind = static_cast<TSharepointLogin>(SharepointLogin->currentIndex());
  const bool certificate = kind == TSharepointLogin::Certificate, user = kind == TSharepointLogin::UserAndPassword;
  SharepointCertificate->setVisible(certificate);
  SharepointUser->setVisible(user);
  SharepointUserLabel->setText(certificate ? "Certificate file &location:" : "&User name:");
  // The shortcut letter leads to the edit that is shown.
  SharepointUserLabel->setBuddy(certificate ? static_cast<QWidget*>(SharepointCertificate) : SharepointUser);
  for (QWidget* w : {static_cast<QWidget*>(SharepointUserLabel), SharepointUserPanel, SharepointPasswordPanel})
    w->setVisible(certificate || user);
  // The password row's label was made by the form from a text and is not held here, so hiding the
  // panel alone would leave it standing. Switching the whole row takes the label along.
  if (auto* form = qobject_cast<QFormLayout*>(CardSharepoint->layout())) {
    form->setRowVisible(SharepointUserPanel, certificate || user);
    form->setRowVisible(SharepointPasswordPanel, certificate || user);
  }
  if (Changed) Changed();
}

// Runs from Changed before the listener is told, and so never while Filling is set. That is why it
// can simply put Filling back to false at the end. The path and its label are disabled while all
// site collections are scanned.
void TScanTargetRemotePages::TPrivate::SharepointRules() {
  const bool collections = SharepointCollections->isChecked();
  SharepointPath->setEnabled(!collections);
  if (auto* form = qobject_cast<QFormLayout*>(CardSharepoint->layout()))
    if (QWidget* label = form->labelForField(SharepointPathPanel)) label->setEnabled(!collections);
  const std::string server = CutPrefix(Text(SharepointHost), "https://");
  if (collections && server.find('/') != std::string::npos) {
    Filling = true;
    const size_t slash = server.find('/');
    SetText(SharepointHost, server.substr(0, slash));
    SetText(SharepointPath, server.substr(slash));
    Filling = false;
  }
}

// The box to stay logged in is not connected to Changed, since it has no influence on the URL. It
// is read when a sign-in succeeds and again in Confirm.
void TScanTargetRemotePages::TPrivate::BuildGoogle() {
  CardGoogle = AddPage("gdrive:", "CardGoogle", "NavigationPanelGoogle", "Google Drive");
  QFormLayout* form = Form(CardGoogle);
  form->addRow(new QLabel("Currently logged in as:", CardGoogle));
  GoogleEmailLabel = new QLabel("None", CardGoogle);
  GoogleEmailLabel->setObjectName("GoogleEmailLabel");
  form->addRow(GoogleEmailLabel);
  GoogleButton = new QPushButton("Sign in to Google account", CardGoogle);
  GoogleButton->setObjectName("GoogleAuthButton");
  form->addRow(GoogleButton);
  GoogleKeep = new QCheckBox("Keep me logged in", CardGoogle);
  GoogleKeep->setObjectName("CheckBoxGoogleDriveSaveLogin");
  form->addRow(GoogleKeep);
  QObject::connect(GoogleButton, &QPushButton::clicked, CardGoogle, [this] { GoogleButtonClicked(); });
}

// Brings the page in line with the login held in GoogleEmail and GoogleToken; both are needed to
// count as signed in. It also enables the button again, which is how the page recovers after a
// failed sign-in.
void TScanTargetRemotePages::TPrivate::ShowGoogleState() {
  const bool signedIn = !GoogleEmail.empty() && !GoogleToken.empty();
  GoogleEmailLabel->setText(signedIn ? QString::fromStdString(GoogleEmail) : QString("None"));
  GoogleButton->setText(signedIn ? "Sign out of Google account" : "Sign in to Google account");
  GoogleButton->setEnabled(true);
  GoogleKeep->setVisible(!signedIn);
  Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
  // The tick is overwritten from the options each time, with true when there are none. A choice of
  // the user has to be written to the options before this runs, or it is lost.
  GoogleKeep->setChecked(options ? options->GetSaveGoogleDriveToken() : true);
}

// Signs out when a login is held, and otherwise starts a sign-in. Signing out removes the login
// from the permanent and the session store, because Entered may read either one and would bring it
// back.
void TScanTargetRemotePages::TPrivate::GoogleButtonClicked() {
  if (!GoogleEmail.empty() && !GoogleToken.empty()) {
    TUserLoginHelper::TryRemoveGoogleDriveLogin(TUserLoginHelper::GetPermanentLogins());
    TUserLoginHelper::TryRemoveGoogleDriveLogin(TUserLoginHelper::GetTempLogins());
    GoogleEmail.clear();
    GoogleToken.clear();
    ShowGoogleState();
    Changed();
    return;
  }
  TGoogleSignIn signIn = TInputQuery::GetGoogleSignIn();
  if (!signIn) {
    GoogleEmailLabel->setText("The Google Drive source is not installed.");
    return;
  }
  // Keeps a second sign-in from being started while the first one runs.
  GoogleButton->setEnabled(false);
  GoogleEmailLabel->setText("Authentication is in progress...");
  // Shared because the sign-in fills it in after this method has returned. The callback's copy
  // keeps it alive until the result has been read.
  auto account = std::make_shared<TGoogleAccount>();
  std::weak_ptr<bool> alive = Alive;
  // The sign-in runs on a worker of its own and reports on the main thread.
  CancelSignIn = signIn(*account, [this, alive, account](bool pSucceeded) {
    if (alive.expired()) return;
    CancelSignIn = nullptr;
    if (!pSucceeded) {
      // The button stays off until the page is entered again.
      GoogleEmailLabel->setText("The sign-in failed.");
      return;
    }
    GoogleEmail = account->EmailAddress;
    GoogleToken = account->RefreshToken;
    // Has to come before ShowGoogleState, which sets the box from the option again and would
    // otherwise drop the user's tick.
    if (Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance())
      options->SetSaveGoogleDriveToken(GoogleKeep->isChecked());
    ShowGoogleState();
    Changed();
  });
}

// ---- the pages ---------------------------------------------------------------------------------

TScanTargetRemotePages::TScanTargetRemotePages(TKivCardPanel* pContent, const TEntryMaker& pMakeEntry,
                                               std::function<void()> pChanged)
    : d(std::make_unique<TPrivate>()) {
  d->Content = pContent;
  d->MakeEntry = pMakeEntry;
  // Wraps the caller's callback. SharepointRules goes first, so the listener already reads the
  // split server and path. An empty callback is allowed; the rules still apply then.
  d->Changed = [this, changed = std::move(pChanged)] {
    if (d->Filling) return;
    d->SharepointRules();
    if (changed) changed();
  };
  // Nothing is reported while the pages are made: the dialog around them is not whole yet.
  d->Filling = true;
  // The signals of the build must not reach SharepointRules either, which uses widgets that exist
  // only once the SharePoint page is finished.
  d->Build();
  d->Filling = false;
}

TScanTargetRemotePages::~TScanTargetRemotePages() {
  *d->Alive = false;
  // Empty unless a sign-in is still under way.
  if (d->CancelSignIn) d->CancelSignIn();
}

const std::vector<TNavigationPanel*>& TScanTargetRemotePages::Entries() const { return d->Entries; }
bool TScanTargetRemotePages::Owns(const TKivCard* pCard) const { return d->PageOf(pCard) != nullptr; }

// Shows the offered entries and remembers their prefixes for CardFor and IsOffered. A page named
// in pDisabled is switched off with the reason as its tooltip, but this does not hide it: if
// offered, it still counts as offered. Nothing here switches an entry on again, so a later call
// with a shorter list leaves it off.
void TScanTargetRemotePages::Evaluate(const std::function<bool(const std::string&)>& pOffered,
                                      const std::map<std::string, std::string>& pDisabled) {
  d->OfferedPrefixes.clear();
  for (const TPrivate::TPage& page : d->Pages) {
    const bool offered = pOffered(page.Prefix);
    if (offered) d->OfferedPrefixes.push_back(page.Prefix);
    page.Entry->setVisible(offered);
    if (auto it = pDisabled.find(page.Prefix); it != pDisabled.end()) {
      page.Entry->SetActivated(false);
      page.Entry->setToolTip(QString::fromStdString(it->second));
    }
  }
}

// The prefix must be given as the pages carry it, with its colon: "ssh:" and not "ssh".
bool TScanTargetRemotePages::IsOffered(const std::string& pPrefix) const {
  return std::find(d->OfferedPrefixes.begin(), d->OfferedPrefixes.end(), pPrefix) != d->OfferedPrefixes.end();
}

// Reads the card's fields as they are, blanks included, so TrimFields should run first where that
// matters. An incomplete page still gives a URL, and CanScan is what refuses it. pSelectedText is
// used by the Google page alone; a card that is not one of these gives the empty URL.
TURL TScanTargetRemotePages::PageToURL(const TKivCard* pCard, const std::string& pSelectedText) const {
  TPrivate& p = *d;
  if (pCard == p.CardOutlook) {
    TURL url = Reset("outlook");
    const std::string box = Text(p.MailBox);
    if (box == cAllMailboxes) {
      url.Host = "*";
    } else if (!TrimmedField(box).empty()) {
      std::string sub = Text(p.MailPath);
      while (sub.starts_with('/')) sub.erase(0, 1);
      // The store file and the folder inside it become one path with forward slashes:
      // "C:\Mail\a.pst" with "/Inbox" gives "C:/Mail/a.pst/Inbox". URLToPage finds the border
      // again by the extension of the store.
      url.Path = box + (sub.empty() ? std::string() : "/" + sub);
      std::replace(url.Path.begin(), url.Path.end(), '\\', '/');
    }
    return url;
  }
  if (pCard == p.CardWebdav) {
    const std::string server = Text(p.WebdavServer);
    TURL url = Reset(StartsText("http://", server) ? "http" : "https");
    SetHostAndPort(url, CutPrefix(CutPrefix(server, "https://"), "http://"));
    url.Path = Text(p.WebdavPath);
    url.Username = p.WebdavUser;
    url.Password = p.WebdavPassword;
    return url;
  }
  if (pCard == p.CardSSH) {
    TURL url = Reset("ssh");
    SetHostAndPort(url, Text(p.SSHServer));
    url.Path = Text(p.SSHPath);
    url.Username = Text(p.SSHUser);
    url.Password = Text(p.SSHPassword);
    return url;
  }
  if (pCard == p.CardS3) {
    if (p.AmazonS3->isChecked()) {
      const std::string bucket = Text(p.AmazonBucket);
      // Without a bucket the URL is a bare https one with an empty host, which CanScan turns down.
      TURL url = Reset(bucket.empty() ? "https" : "s3");
      url.Host = bucket;
      url.Path = Text(p.AmazonPath);
      url.Username = Text(p.AmazonKey);
      url.Password = Text(p.AmazonSecret);
      return url;
    }
    const std::string endpoint = CutPrefix(CutPrefix(Text(p.CompatibleEndpoint), "https://"), "http://");
    const std::string bucket = Text(p.CompatibleBucket), prefix = Text(p.CompatiblePath);
    TURL url = Reset(!endpoint.empty() && !bucket.empty() ? "s3c" : "https");
    if (url.Protocol == "s3c") {
      SetHostAndPort(url, endpoint);
      url.Path = "/" + bucket + (prefix.empty() ? std::string() : "/" + prefix);
    }
    url.Username = Text(p.CompatibleKey);
    url.Password = Text(p.CompatibleSecret);
    return url;
  }
  if (pCard == p.CardAzure) {
    TURL url = Reset("azureblob");
    // The container takes the place of the host, the account name that of the user and the access
    // key that of the password. URLToPage relies on the same order.
    url.Host = Text(p.AzureContainer);
    url.Path = Text(p.AzurePath);
    url.Username = Text(p.AzureAccount);
    url.Password = Text(p.AzureKey);
    return url;
  }
  if (pCard == p.CardSharepoint) {
    // The protocol carries the choice between all site collections and a single site.
    // SetScanTargetSharepoint reads it back to set the box.
    TURL url = Reset(p.SharepointCollections->isChecked() ? "sharepoint" : "https");
    // The kind of login travels in the user name: the fixed word "Interactive", the file behind
    // "certificate:", or the user's own name. SetScanTargetSharepoint takes these forms apart
    // again.
    switch (static_cast<TSharepointLogin>(p.SharepointLogin->currentIndex())) {
    case TSharepointLogin::Interactive: url.Username = "Interactive"; break;
    case TSharepointLogin::Certificate: url.Username = "certificate:" + Text(p.SharepointCertificate); break;
    case TSharepointLogin::UserAndPassword: url.Username = Text(p.SharepointUser); break;
    }
    std::string server = CutPrefix(Text(p.SharepointHost), "https://");
    // isHidden asks whether the panel itself was hidden, not whether it can be seen now, so the
    // result is the same while another card is in front.
    if (!p.SharepointPathPanel->isHidden() && p.SharepointPath->isEnabled()) {
      SetHostAndPort(url, server);
      url.Path = Text(p.SharepointPath);
    } else {
      // With the path field disabled, the path comes from the server text alone.
      // "contoso.sharepoint.com" gets a slash added and gives the path "/".
      if (server.find('/') == std::string::npos) server += "/";
      const size_t slash = server.find('/');
      SetHostAndPort(url, server.substr(0, slash));
      url.Path = server.substr(slash);
    }
    // A password left over from another kind of login is not passed on once its row is hidden.
    if (!p.SharepointPasswordPanel->isHidden()) url.Password = Text(p.SharepointPassword);
    return url;
  }
  if (pCard == p.CardGoogle) {
    TURL url;
    const std::string text = TrimmedField(pSelectedText);
    const bool drive = TURL::TryParse(text, url) &&
                       (SameText(url.Protocol, "gdrive") ||
                        (StartsText("http", url.Protocol) && SameText(url.Host, "drive.google.com")));
    if (!drive) url = TURL::Create("gdrive://");
    url.Username = p.GoogleEmail;
    url.Password = p.GoogleToken;
    return url;
  }
  return TURL::Empty();
}

// Expects the URL that PageToURL made from the same card. Google Drive needs just a login, because
// its URL falls back to the root. A certificate or user login on the SharePoint page needs its
// field filled.
bool TScanTargetRemotePages::CanScan(const TKivCard* pCard, const TURL& pURL) const {
  TPrivate& p = *d;
  if (pCard == p.CardGoogle) return !p.GoogleEmail.empty() && !p.GoogleToken.empty();
  if (pCard == p.CardSharepoint) {
    const auto kind = static_cast<TSharepointLogin>(p.SharepointLogin->currentIndex());
    if (kind == TSharepointLogin::Certificate && TrimmedField(Text(p.SharepointCertificate)).empty()) return false;
    if (kind == TSharepointLogin::UserAndPassword && TrimmedField(Text(p.SharepointUser)).empty()) return false;
  }
  // A mail store has its target in the path, so an empty host is fine for it, while "*" stands for
  // all mailboxes and needs no path. The other pages must have a host.
  if (pCard == p.CardOutlook && !SameText(pURL.Host, "*") && TrimmedField(pURL.Path).empty()) return false;
  if (pCard != p.CardOutlook && pURL.Host.empty()) return false;
  return !pURL.IsEmpty() || pCard == p.CardOutlook;
}

TKivCard* TScanTargetRemotePages::CardFor(const TURL& pURL) const {
  TPrivate& p = *d;
  const std::string& protocol = pURL.Protocol;
  TKivCard* card = nullptr;
  if (SameText(protocol, "outlook")) card = p.CardOutlook;
  else if (SameText(protocol, "ssh")) card = p.CardSSH;
  else if (SameText(protocol, "s3") || SameText(protocol, "s3c")) card = p.CardS3;
  else if (SameText(protocol, "azureblob") || EndsText(cAzureBlobHostSuffix, pURL.Host)) card = p.CardAzure;
  else if (SameText(protocol, "sharepoint") || ContainsText(pURL.Host, ".sharepoint.", true)) card = p.CardSharepoint;
  else if (SameText(protocol, "gdrive") || SameText(pURL.Host, "drive.google.com")) card = p.CardGoogle;
  else if (StartsText("http", protocol)) card = p.CardWebdav;
  return card && p.Offered(card) ? card : nullptr;
}

// Fills the page that fits the URL and returns its card, or null with all fields untouched.
// Changed is not reported for the fill, so the caller has to read the new state itself. For Google
// Drive no field is filled.
TKivCard* TScanTargetRemotePages::URLToPage(const TURL& pURL) {
  TPrivate& p = *d;
  const std::string& protocol = pURL.Protocol;
  TKivCard* card = CardFor(pURL);
  if (!card) return nullptr;
  p.Filling = true;
  if (card == p.CardOutlook) {
    if (SameText(pURL.Host, "*") || pURL.Path == "*") {
      p.MailBox->setCurrentText(cAllMailboxes);
    } else if (!pURL.Path.empty()) {
      // The store file is the part of the path up to the name with a store's extension.
      std::string path = pURL.Path;
      std::replace(path.begin(), path.end(), '\\', '/');
      std::string box = path, sub;
      // Walks from slash to slash and tests the name before each one. In "C:/Mail/a.pst/Inbox" the
      // names are "C:", "Mail" and "a.pst"; the third has the extension, so the box gets
      // "C:/Mail/a.pst" and the subpath "Inbox". With no slash before the first name, rfind gives
      // npos, and adding 1 wraps to 0, the start of the path. A path that ends in the store finds
      // no match and goes into the box whole.
      for (size_t at = 0; (at = path.find('/', at + 1)) != std::string::npos;) {
        if (TMailStore::HasStoreExtension(path.substr(path.rfind('/', at - 1) + 1, at - path.rfind('/', at - 1) - 1))) {
          box = path.substr(0, at);
          sub = path.substr(at + 1);
          break;
        }
      }
      p.MailBox->setCurrentText(QString::fromStdString(box));
      SetText(p.MailPath, sub);
    }
  } else if (card == p.CardSSH) {
    SetText(p.SSHServer, HostWithPort(pURL));
    SetText(p.SSHPath, pURL.Path);
    SetText(p.SSHUser, pURL.Username);
    SetText(p.SSHPassword, pURL.Password);
  } else if (card == p.CardWebdav) {
    // The prefix is kept for http alone, since PageToURL reads a server without one as https.
    SetText(p.WebdavServer, (SameText(protocol, "http") ? "http://" : "") + HostWithPort(pURL));
    SetText(p.WebdavPath, pURL.Path);
    // Taken over even when empty, so the login of an earlier target does not stay with a new
    // address.
    p.WebdavUser = pURL.Username;
    p.WebdavPassword = pURL.Password;
  } else if (card == p.CardS3) {
    if (p.AmazonS3->isChecked() && SameText(protocol, "s3")) {
      SetText(p.AmazonBucket, pURL.Host);
      SetText(p.AmazonPath, pURL.Path);
      SetText(p.AmazonKey, pURL.Username);
      SetText(p.AmazonSecret, pURL.Password);
    } else {
      p.AmazonS3->setChecked(false);
      p.S3Compatible->setChecked(true);
      p.AmazonPanel->hide();
      p.CompatiblePanel->show();
      std::string path = pURL.Path;
      if (!path.empty()) path.erase(0, 1);
      SetText(p.CompatibleBucket, path);
      SetText(p.CompatibleEndpoint, pURL.Port ? pURL.Host + ":" + std::to_string(pURL.Port) : pURL.Host);
      TURL stored = pURL;
      // A target without a password is looked up in the permanent logins. The lookup fills the
      // copy, so pURL stays as it was given.
      if (stored.Password.empty())
        TUserLoginHelper::TryGetPasswordAndUser(stored, TUserLoginHelper::GetPermanentLogins());
      SetText(p.CompatibleKey, stored.Username);
      SetText(p.CompatibleSecret, stored.Password);
    }
  } else if (card == p.CardAzure) {
    TURL url = pURL;
    // "https://<account>.blob.core.windows.net/<container>/<prefix>" in the internal form.
    if (StartsText("http", protocol) && EndsText(cAzureBlobHostSuffix, url.Host)) {
      std::string path = url.Path;
      while (path.starts_with('/')) path.erase(0, 1);
      const size_t slash = path.find('/');
      url.Username = url.Host.substr(0, url.Host.size() - std::char_traits<char>::length(cAzureBlobHostSuffix));
      url.Host = path.substr(0, slash);
      url.Path = slash == std::string::npos ? std::string() : path.substr(slash);
    }
    // The prefix field is shown without leading slashes, so "/logs" becomes "logs".
    std::string prefix = url.Path;
    while (prefix.starts_with('/')) prefix.erase(0, 1);
    SetText(p.AzureContainer, url.Host);
    SetText(p.AzurePath, prefix);
    SetText(p.AzureAccount, url.Username);
    SetText(p.AzureKey, url.Password);
  } else if (card == p.CardSharepoint) {
    p.Filling = false;
    SetScanTargetSharepoint(pURL);
    p.Filling = true;
  }
  p.Filling = false;
  return card;
}

// Can be called on its own or from URLToPage, so it puts Filling back to what it was before
// instead of clearing it. The certificate file and the user name go to separate edits;
// "Interactive" is a marker and not a name, so it is not shown as one.
void TScanTargetRemotePages::SetScanTargetSharepoint(const TURL& pURL) {
  TPrivate& p = *d;
  const bool wasFilling = p.Filling;
  p.Filling = true;
  const TURL url = TURL::TrimBrowserURL(pURL);
  p.SharepointCollections->setChecked(SameText(url.Protocol, "sharepoint"));
  // 12 is the length of "certificate:", so what remains is the path of the file.
  if (url.Username.starts_with("certificate:")) SetText(p.SharepointCertificate, url.Username.substr(12));
  else if (url.Username != "Interactive") SetText(p.SharepointUser, url.Username);
  if (!p.SharepointPathPanel->isHidden()) {
    SetText(p.SharepointHost, HostWithPort(url));
    SetText(p.SharepointPath, url.Path);
  } else {
    SetText(p.SharepointHost, HostWithPort(url) + url.Path);
  }
  SetText(p.SharepointPassword, url.Password);
  p.Filling = wasFilling;
}

// Loads what a page needs when it comes to the front. For the other pages nothing happens.
void TScanTargetRemotePages::Entered(const TKivCard* pCard) {
  TPrivate& p = *d;
  Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
  // Filled on the first entry only, so a later one keeps the user's choice. This first fill
  // selects "All mailboxes" and replaces any text in the box, so a mail target has to be set after
  // it.
  if (pCard == p.CardOutlook && p.MailBox->count() == 0) {
    p.Filling = true;
    p.MailBox->addItem(cAllMailboxes);
    for (const std::string& file : TMailRecentStores::Read()) p.MailBox->addItem(QString::fromStdString(file));
    p.MailBox->setCurrentIndex(0);
    p.Filling = false;
  } else if (pCard == p.CardAzure) {
    if (options) SetText(p.AzureEndpoint, options->GetCustomAzureBlobEndpoint());
  } else if (pCard == p.CardGoogle) {
    TURL url = Reset("gdrive");
    url.Host = cGoogleDriveHost;
    const bool permanent = options ? options->GetSaveGoogleDriveToken() : false;
    // The option decides which store is asked; without options it is the session's. If nothing is
    // found, a login already held by the page is kept.
    if (TUserLoginHelper::TryGetPasswordAndUser(url, permanent ? TUserLoginHelper::GetPermanentLogins()
                                                               : TUserLoginHelper::GetTempLogins())) {
      p.GoogleEmail = url.Username;
      p.GoogleToken = url.Password;
    }
    p.ShowGoogleState();
  }
}

// Removes blanks around the fields in use. Changed is not reported, so a URL read before this call
// is out of date and has to be built again with PageToURL. Passwords and keys are trimmed as well.
// It clears Filling at the end and so must not be called in the middle of a fill.
void TScanTargetRemotePages::TrimFields(const TKivCard* pCard) {
  TPrivate& p = *d;
  std::vector<QLineEdit*> fields;
  if (pCard == p.CardS3 && p.AmazonS3->isChecked())
    fields = {p.AmazonBucket, p.AmazonPath, p.AmazonKey, p.AmazonSecret};
  else if (pCard == p.CardS3) fields = {p.CompatibleBucket, p.CompatibleEndpoint, p.CompatibleKey, p.CompatibleSecret};
  else if (pCard == p.CardAzure) fields = {p.AzureContainer, p.AzurePath, p.AzureAccount, p.AzureKey, p.AzureEndpoint};
  else if (pCard == p.CardOutlook) fields = {p.MailPath};
  else if (pCard == p.CardSSH) fields = {p.SSHServer, p.SSHPath, p.SSHUser, p.SSHPassword};
  else if (pCard == p.CardWebdav) fields = {p.WebdavServer, p.WebdavPath};
  else if (pCard == p.CardSharepoint) {
    fields = {p.SharepointHost, p.SharepointPath};
    if (!p.SharepointUserPanel->isHidden()) fields.push_back(p.SharepointUser);
    if (!p.SharepointPasswordPanel->isHidden()) fields.push_back(p.SharepointPassword);
  }
  p.Filling = true;
  for (QLineEdit* field : fields) {
    const std::string text = Text(field), trimmed = TrimmedField(text);
    // Written only if something was cut, since setText moves the cursor to the end and drops the
    // undo history.
    if (trimmed != text) SetText(field, trimmed);
  }
  p.Filling = false;
}

// Mail stores and Webdav have no box for this and give false, so a Webdav login is kept for the
// session at most.
bool TScanTargetRemotePages::ShouldSaveCredentials(const TKivCard* pCard) const {
  TPrivate& p = *d;
  if (pCard == p.CardSharepoint) return p.SharepointPersist->isChecked();
  if (pCard == p.CardSSH) return p.SSHPersist->isChecked();
  if (pCard == p.CardAzure) return p.AzurePersist->isChecked();
  if (pCard == p.CardS3)
    return p.AmazonS3->isChecked() ? p.AmazonPersist->isChecked() : p.CompatiblePersist->isChecked();
  if (pCard == p.CardGoogle) return p.GoogleKeep->isChecked();
  return false;
}

// Returns the message for the user, or an empty string if there is nothing to refuse. It concerns
// the Webdav page with a password over plain http; the user name stays in place.
std::string TScanTargetRemotePages::RefuseInsecureLogin(const TKivCard* pCard, TURL& pURL) {
  TPrivate& p = *d;
  if (pCard != p.CardWebdav || pURL.Password.empty() || !SameText(pURL.Protocol, "http")) return {};
  // Cleared in the page as well as in the URL, because the next PageToURL would otherwise put the
  // password back.
  p.WebdavPassword.clear();
  pURL.Password.clear();
  return "The password was not taken: http sends it to the server unencrypted. Give the address with "
         "https to use the password, or scan without it.";
}

// Stores the login and returns the URL without its password, so the scan has to fetch it from the
// stored logins. Although const, it writes to the options and to the login stores. A URL that
// lacks a user or a password, as after the SharePoint browser sign-in, stores nothing.
TURL TScanTargetRemotePages::Confirm(const TKivCard* pCard, const TURL& pURL) const {
  TPrivate& p = *d;
  TURL url = pURL;
  if (pCard == p.CardGoogle) {
    Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
    if (options) options->SetSaveGoogleDriveToken(p.GoogleKeep->isChecked());
    if (!url.Username.empty() && !url.Password.empty()) {
      // Stored under the fixed host and not under the URL's own, since Entered looks there and
      // knows no target yet.
      TURL login = Reset("gdrive");
      login.Host = cGoogleDriveHost;
      login.Username = url.Username;
      login.Password = url.Password;
      TUserLoginHelper::StoreCredentials(login, false);
      if (p.GoogleKeep->isChecked()) TUserLoginHelper::StoreCredentials(login, true);
    }
    // The session keeps the login; unticked, it is not kept beyond this run.
    if (!p.GoogleKeep->isChecked()) TUserLoginHelper::TryRemoveGoogleDriveLogin(TUserLoginHelper::GetPermanentLogins());
  } else if (!url.Username.empty() && !url.Password.empty()) {
    // The session always has it, so the scan finds it; kept beyond this run only when asked.
    TUserLoginHelper::StoreCredentials(url, false);
    if (ShouldSaveCredentials(pCard)) TUserLoginHelper::StoreCredentials(url, true);
  }
  // Must come last: the password is needed for storing above.
  url.Password.clear();
  return url;
}

// Saves the Azure endpoint whether the dialog was accepted or cancelled; just the telemetry event
// depends on acceptance. An empty field is saved too, which goes back to the default endpoint.
void TScanTargetRemotePages::Closing(const TKivCard* pCard, bool pAccepted) {
  TPrivate& p = *d;
  if (pCard != p.CardAzure) return;
  std::string endpoint = CutPrefix(TrimmedField(Text(p.AzureEndpoint)), "https://");
  const std::string account = Text(p.AzureAccount);
  if (!account.empty()) endpoint = CutPrefix(endpoint, (account + ".").c_str());
  if (Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance())
    options->SetCustomAzureBlobEndpoint(endpoint);
  if (pAccepted && !endpoint.empty()) TTelemetry::AddEvent("AzureBlobCustomEndpointScanStarted", 1);
}

} // namespace kiv
