/*
 * Builds the server dialog on the stack inside Execute and runs one connection attempt for each
 * press of Connect until one succeeds or the user cancels. An attempt copies RequestTemplate,
 * fills it from the widgets and hands it to a detached thread, while a nested event loop polls a
 * shared slot for the answer. Success ends up in fConnection and in the recent list, which lives
 * in the registry and is shared by all instances. Options and the start address are read as the
 * widgets are built, so they must be set before Execute, the address ahead of the options.
 */
#include "shell/controls/Kiv.Shell.NetConnectionDialog.h"

#include "platform/registry/Kiv.Platform.Registry.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDialogButtonBox>
#include <QEventLoop>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTimer>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>
#include <mutex>
#include <thread>

namespace kiv {

namespace {

constexpr const char* kRecentKey = "Software\\Kiv Software\\Vastmere\\ConnectToServer";
// Bounds both the reading and the writing of the list, whose values are named url1 to url10.
constexpr size_t kRecentCount = 10;

QString Q(const std::string& pText) { return QString::fromStdString(pText); }

} // namespace

const char* TKivNetConnectionDialog::Version() { return "TKivNetConnectionDialog V12.4.2.937"; }

TKivNetConnectionDialog::TKivNetConnectionDialog(QWidget* pOwner)
    : fOwner(pOwner), fOptions{TKivConnectionFlag::cdPersist, TKivConnectionFlag::cdUseMRU} {}

TKivNetConnectionDialog::~TKivNetConnectionDialog() = default;

// Emptying the path drops cdReadOnlyPath for good: a later non-empty path does not bring it back,
// SetOptions has to set it again.
void TKivNetConnectionDialog::SetRemotePath(const std::string& pValue) {
  fRemotePath = pValue;
  if (fRemotePath.empty()) fOptions.Exclude(TKivConnectionFlag::cdReadOnlyPath);
}

// cdReadOnlyPath survives only without cdUseMRU and with a path already set. The constructor turns
// cdUseMRU on, so a fixed address needs SetRemotePath first and then options that leave cdUseMRU
// out.
void TKivNetConnectionDialog::SetOptions(TKivConnectionFlags pValue) {
  if (pValue.Contains(TKivConnectionFlag::cdUseMRU) || fRemotePath.empty())
    pValue.Exclude(TKivConnectionFlag::cdReadOnlyPath);
  fOptions = pValue;
}

std::vector<std::string> TKivNetConnectionDialog::RecentAddresses() {
  std::vector<std::string> addresses;
  TRegistry registry(KEY_READ);
  registry.SetRootKey(HKEY::HKEY_CURRENT_USER);
  if (!registry.OpenKeyReadOnly(kRecentKey)) return addresses;
  for (size_t i = 1; i <= kRecentCount; ++i) {
    const std::string name = "url" + std::to_string(i);
    // The numbering must have no gaps: with url1, url2 and url4 stored, only the first two are
    // returned.
    if (!registry.ValueExists(name)) break;
    addresses.push_back(registry.ReadString(name));
  }
  return addresses;
}

void TKivNetConnectionDialog::AddRecentAddress(const std::string& pAddress) {
  // Kept without the password a typed address may carry.
  TNetAddress address;
  std::string error;
  // Text that does not parse gives an empty string and is not stored. Comparing the rebuilt form
  // also lets two spellings with the same Uri() count as one entry.
  const std::string kept = ParseNetAddress(pAddress, address, error) ? address.Uri() : std::string();
  if (kept.empty()) return;
  std::vector<std::string> addresses = RecentAddresses();
  // Removing the address before putting it in front moves a known one to the top instead of
  // listing it twice. With ten stored, a new address makes eleven and the cut below drops the
  // oldest.
  addresses.erase(std::remove(addresses.begin(), addresses.end(), kept), addresses.end());
  addresses.insert(addresses.begin(), kept);
  if (addresses.size() > kRecentCount) addresses.resize(kRecentCount);
  TRegistry registry;
  registry.SetRootKey(HKEY::HKEY_CURRENT_USER);
  if (!registry.OpenKey(kRecentKey, true)) return;
  for (size_t i = 0; i < addresses.size(); ++i) registry.WriteString("url" + std::to_string(i + 1), addresses[i]);
}

bool TKivNetConnectionDialog::Execute() { return Execute(fOwner); }

bool TKivNetConnectionDialog::Execute(QWidget* pParent) {
  // Results of an earlier run must not show through if this one is cancelled.
  fConnection = {};
  fLastError.clear();
  QDialog dialog(pParent ? pParent->window() : QApplication::activeWindow());
  dialog.setObjectName("NetConnectionDialog");
  dialog.setWindowTitle("Connect to Server");
  auto* layout = new QVBoxLayout(&dialog);
  auto* intro = new QLabel("Enter the address of a server or of a shared folder on it. Vastmere mounts it as a "
                           "folder of this system and scans that folder.",
                           &dialog);
  intro->setWordWrap(true);
  layout->addWidget(intro);

  auto* fields = new QFormLayout();
  auto* address = new QComboBox(&dialog);
  address->setObjectName("Address");
  address->setEditable(true);
  // Keeps typed text out of the drop-down list, which is filled from the registry alone.
  address->setInsertPolicy(QComboBox::NoInsert);
  address->setMinimumWidth(420);
  if (fOptions.Contains(TKivConnectionFlag::cdUseMRU))
    for (const std::string& recent : RecentAddresses()) address->addItem(Q(recent));
  // Has to follow the addItem calls, because Qt selects the first item added to an empty combo box
  // and would leave that address in the edit field.
  address->setEditText(Q(fRemotePath));
  address->lineEdit()->setPlaceholderText("smb://server/share");
  address->setEnabled(!fOptions.Contains(TKivConnectionFlag::cdReadOnlyPath));
  fields->addRow("Server &address:", address);
  auto* examples = new QLabel("For example smb://server/share, sftp://user@server/folder, ftp://server, "
                              "davs://server/folder",
                              &dialog);
  examples->setObjectName("Examples");
  examples->setEnabled(false);
  fields->addRow("", examples);
  auto* user = new QLineEdit(&dialog);
  user->setObjectName("User");
  user->setPlaceholderText("As in the address, or none");
  fields->addRow("&User name:", user);
  auto* domain = new QLineEdit(&dialog);
  domain->setObjectName("Domain");
  domain->setPlaceholderText("WORKGROUP");
  // Made by hand rather than by addRow, so that showDomain can hide the label with its field; the
  // buddy makes the label's shortcut reach the field.
  auto* domainLabel = new QLabel("&Domain:", &dialog);
  domainLabel->setBuddy(domain);
  fields->addRow(domainLabel, domain);
  auto* password = new QLineEdit(&dialog);
  password->setObjectName("Password");
  password->setEchoMode(QLineEdit::Password);
  fields->addRow("&Password:", password);
  layout->addLayout(fields);

  auto* readOnly = new QCheckBox("Connect &read-only", &dialog);
  readOnly->setObjectName("ReadOnly");
  layout->addWidget(readOnly);
  auto* persist = new QCheckBox("&Stay connected after Vastmere closes", &dialog);
  persist->setObjectName("Persist");
  persist->setChecked(fOptions.Contains(TKivConnectionFlag::cdPersist));
  layout->addWidget(persist);
  auto* status = new QLabel(&dialog);
  status->setObjectName("Status");
  status->setWordWrap(true);
  status->setTextInteractionFlags(Qt::TextSelectableByMouse);
  status->setMinimumWidth(420);
  layout->addWidget(status);
  auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, &dialog);
  QPushButton* connect = buttons->button(QDialogButtonBox::Ok);
  connect->setText("&Connect");
  connect->setObjectName("Connect");
  layout->addWidget(buttons);

  // The domain belongs to SMB addresses only.
  auto showDomain = [address, domain, domainLabel] {
    TNetAddress parsed;
    std::string ignored;
    const bool smb = ParseNetAddress(address->currentText().toStdString(), parsed, ignored) && parsed.Scheme == "smb";
    domain->setVisible(smb);
    domainLabel->setVisible(smb);
  };
  QObject::connect(address, &QComboBox::currentTextChanged, &dialog, showDomain);
  // The signal fires on changes only, so the start address needs this first call.
  showDomain();

  // The worker's answer reaches the dialog through this shared slot, also after the dialog went.
  struct TPending {
    std::mutex Lock;
    bool Done = false;
    TNetConnection Result;
  };
  // Both button handlers share this flag by reference; it stays true while the nested loop below
  // runs inside the accepted handler.
  bool connecting = false;
  QObject::connect(buttons, &QDialogButtonBox::rejected, &dialog, [&] {
    if (!connecting) dialog.reject();
  });
  QObject::connect(buttons, &QDialogButtonBox::accepted, &dialog, [&] {
    if (connecting) return;
    // A fresh copy for each try, so nothing typed for a failed attempt lingers in the template.
    TNetConnectRequest request = RequestTemplate;
    request.Address = address->currentText().toStdString();
    request.User = user->text().toStdString();
    request.Domain = domain->isVisible() ? domain->text().toStdString() : std::string();
    request.Password = password->text().toStdString();
    request.ReadOnly = readOnly->isChecked();
    TNetAddress parsed;
    std::string error;
    // A malformed address is answered here, before a thread is started or a control disabled.
    if (!ParseNetAddress(request.Address, parsed, error)) {
      status->setText(Q(error));
      status->setStyleSheet("color: #b00020;");
      address->setFocus();
      return;
    }
    connecting = true;
    status->setStyleSheet({});
    status->setText(Q("Connecting to " + parsed.Uri() + " ..."));
    connect->setEnabled(false);
    buttons->button(QDialogButtonBox::Cancel)->setEnabled(false);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    auto pending = std::make_shared<TPending>();
    // The connector runs on the worker thread, so a replacement must not touch widgets.
    auto connector = Connector ? Connector
                               : [](const TNetConnectRequest& pRequest) { return TNetConnector::Connect(pRequest); };
    std::thread([pending, connector, request] {
      // Runs before the lock is taken; otherwise the poll on the main thread would block for as
      // long as the mount takes.
      TNetConnection result = connector(request);
      std::lock_guard<std::mutex> lock(pending->Lock);
      // Result is written before Done under the same lock, so a poll that sees Done also finds the
      // whole result.
      pending->Result = std::move(result);
      pending->Done = true;
    }).detach();
    // Waits with the window alive; the mount tool's own time limit ends the wait.
    QEventLoop wait;
    QTimer poll;
    // The answer is noticed at the next tick, about 30 ms late at most when the loop is otherwise
    // idle.
    poll.setInterval(30);
    QObject::connect(&poll, &QTimer::timeout, &wait, [&] {
      std::lock_guard<std::mutex> lock(pending->Lock);
      if (pending->Done) wait.quit();
    });
    poll.start();
    wait.exec(QEventLoop::ExcludeUserInputEvents);
    // Qt stacks override cursors, so each set needs exactly one restore.
    QApplication::restoreOverrideCursor();
    connecting = false;
    connect->setEnabled(true);
    buttons->button(QDialogButtonBox::Cancel)->setEnabled(true);
    fConnection = pending->Result;
    // Cleared after success and failure alike; another try needs the password typed again.
    password->clear();
    if (fConnection.Connected) {
      // Takes the address as typed, so a name entered in the separate user field does not reach
      // the recent list.
      AddRecentAddress(request.Address);
      dialog.accept();
      return;
    }
    fLastError = fConnection.Error;
    status->setText(Q(fConnection.Error));
    status->setStyleSheet("color: #b00020;");
    (fConnection.LoginRefused ? static_cast<QWidget*>(password) : address)->setFocus();
  });

  fDialog = &dialog;
  // Runs before exec, when the widgets exist and can be found by object name but are not yet on
  // screen.
  if (OnShow) OnShow();
  const bool accepted = dialog.exec() == QDialog::Accepted;
  fDialog = nullptr;
  // The choice is taken over after a cancel too. It is only recorded here; nothing in this class
  // unmounts.
  if (persist->isChecked()) fOptions.Include(TKivConnectionFlag::cdPersist);
  else fOptions.Exclude(TKivConnectionFlag::cdPersist);
  // Sees the updated options and a null Dialog(), but after a failed try Connection() still holds
  // that failure, as it is reset only below.
  if (OnClose) OnClose();
  if (!accepted) {
    // A cancel after a failed try is still a cancel.
    if (!fConnection.Connected) fLastError.clear();
    fConnection = {};
    return false;
  }
  return true;
}

} // namespace kiv
