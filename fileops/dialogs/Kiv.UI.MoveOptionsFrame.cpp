/*
 * Builds the controls for one file operation and converts between them and a TFileOperationOptions
 * record: Apply fills them, AssignTo reads them. A new operation runs MoveTypeRadioButtonClick,
 * which proposes a destination, updates the rows and then calls OperationChanged. The destination
 * is held twice, as fDestinationURL with credentials and as edit text without them; a text that
 * differs from ShownDestination counts as typed by the user. Several getters ignore ticks in
 * hidden controls, so UpdateControlVisibility has to run for the chosen operation before they are
 * read. Destinations for moving, zipping and running a program are remembered in the global
 * options.
 */
#include "fileops/dialogs/Kiv.UI.MoveOptionsFrame.h"

#include "lib/core/Kiv.Exceptions.h"
#include "fileops/engine/Kiv.FileOperations.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/settings/Kiv.GlobalOptions.h"
#include "lib/core/Kiv.StringUtils.h"
#include "ui/controls/Kiv.UI.CheckControls.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/frames/Kiv.UI.FrameBuilders.h"
#include "ui/controls/Kiv.UI.PageControl.h"
#include "app/main/scantarget/Kiv.UI.ScanTargetBrowser.h"
#include "ui/controls/Kiv.UI.SpinEdit.h"

#include <QCheckBox>
#include <QPushButton>
#include <QComboBox>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QToolButton>
#include <QVBoxLayout>

#include <cstdlib>
#include <filesystem>
#include <pwd.h>
#include <unistd.h>

namespace kiv {

namespace {

using F = TFileOperationType;

// One browser shared by all frames. The local static is created on first use, so SetBrowser works
// even during static initialisation, and the reference lets it assign to the same object that
// PathEditButtonClick reads.
TMoveOptionsFrame::TBrowser& Browser() {
  static TMoveOptionsFrame::TBrowser browser;
  return browser;
}


// What the user chose last; earlier versions stored their own default below the temporary
// folder on every close, which is no choice.
std::string Remembered(const char* pKey, const std::string& pDefault, const std::string& pOldDefault) {
  Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance();
  const std::string stored = options ? options->ReadString(pKey, "") : std::string();
  // The default applies when nothing is stored, when the entry is empty (PathEditExit writes that
  // if the user kept the default) and when it is the old temporary path. With "/tmp/ObsoleteFiles"
  // both stored and passed as pOldDefault, the result is pDefault. An empty pOldDefault switches
  // that comparison off.
  return stored.empty() || (!pOldDefault.empty() && stored == pOldDefault) ? pDefault : stored;
}

// Adding a widget to the layout makes the row its parent, so widgets created without one are
// deleted with the row. The stretch at the end keeps them together at the start of the row.
QWidget* Row(std::initializer_list<QWidget*> pWidgets, const char* pName) {
  auto* row = new QWidget;
  row->setObjectName(pName);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  for (QWidget* w : pWidgets) layout->addWidget(w);
  layout->addStretch(1);
  return row;
}

// The box has no parent yet and gets one when the caller adds it to a layout.
QCheckBox* Check(const char* pCaption, const char* pName) {
  auto* box = new QCheckBox(pCaption);
  box->setObjectName(pName);
  return box;
}

// Takes out the accelerator marks, so that a caption reads as plain text in the message of
// VerifyOperationSettings.
QString Plain(QString pCaption) { return pCaption.remove('&'); }

} // namespace

// Ends with a slash, since ProposedDestination appends the old names directly: "/tmp" becomes
// "/tmp/" and then "/tmp/ObsoleteFiles". Given an error code, temp_directory_path returns an empty
// path instead of throwing, and "/tmp" takes its place.
std::string TMoveOptionsFrame::TemporaryFolder() {
  std::error_code ec;
  std::string folder = std::filesystem::temp_directory_path(ec).string();
  if (folder.empty()) folder = "/tmp";
  if (folder.back() != '/') folder += '/';
  return folder;
}

// HOME counts only if it is an absolute path; the account's home folder comes next and "/" last.
// Trailing slashes are cut, so "/home/user//" becomes "/home/user", but a lone "/" stays because
// the loop stops at one character.
std::string TMoveOptionsFrame::DefaultMoveFolder() {
  std::string home;
  if (const char* variable = std::getenv("HOME"); variable && *variable == '/') home = variable;
  if (home.empty())
    if (const passwd* account = ::getpwuid(::getuid()); account && account->pw_dir) home = account->pw_dir;
  while (home.size() > 1 && home.back() == '/') home.pop_back();
  return home.empty() ? std::string("/") : home;
}

// The proposal when the user has chosen nothing else. PathEditExit compares the edit with this
// same value, so a change here also changes what counts as a choice. Types without a default, such
// as ExecOperation, give an empty string.
std::string TMoveOptionsFrame::DefaultDestination(TFileOperationType pType) const {
  if (pType == F::MoveOperation || pType == F::CopyOperation) return DefaultMoveFolder();
  if (pType == F::ZipOperation) return fDefaultZipPath.empty() ? DefaultMoveFolder() + "/Archive.zip" : fDefaultZipPath;
  return {};
}

// The remembered destination, or else the default. Move and copy read the same entry, so a copy
// starts at the folder remembered for moving. The program path has no old default to filter out,
// hence the empty last argument.
std::string TMoveOptionsFrame::ProposedDestination(TFileOperationType pType) const {
  const std::string temporary = TemporaryFolder();
  const std::string proposed = DefaultDestination(pType);
  if (pType == F::MoveOperation || pType == F::CopyOperation) return Remembered("MovePath", proposed, temporary + "ObsoleteFiles");
  if (pType == F::ZipOperation) return Remembered("ZipPath", proposed, temporary + "ObsoleteFiles.zip");
  if (pType == F::ExecOperation) return Remembered("ExecPath", proposed, "");
  return proposed;
}

// Effective user id 0 is root. A function object that can be replaced, and it is asked again at
// each use, so the frame keeps no answer of its own.
std::function<bool()> TMoveOptionsFrame::IsAdministrator = [] { return ::geteuid() == 0; };

// Applies to all frames. An empty function makes PathEditButtonClick go back to the browser
// service from the container.
void TMoveOptionsFrame::SetBrowser(TBrowser pBrowser) { Browser() = std::move(pBrowser); }

// Starting values are set before the signals are connected, so building the controls triggers none
// of the handlers below. Widgets created without a parent get one from the layout they are added
// to.
TMoveOptionsFrame::TMoveOptionsFrame(QWidget* pParent) : QWidget(pParent) {
  setObjectName("MoveOptionsFrame");
  fRadioGroup = new TRadioButtonGroup(this);
  fMoveOperationPanel = new TKivGroupBox(this);
  fMoveOperationPanel->setObjectName("MoveOperationPanel");
  fMoveOperationPanel->setTitle("File Operation");
  auto* operations = new QVBoxLayout(fMoveOperationPanel);
  // The buttons share one handler, which asks MoveType for the choice instead of looking at the
  // button clicked. OnClick captures only this, because it outlives the locals of the constructor.
  auto radio = [&](const char* pCaption, const char* pName) {
    auto* button = new TKivRadioButton(pCaption, fMoveOperationPanel);
    button->setObjectName(pName);
    operations->addWidget(button);
    fRadioGroup->Add(button);
    button->OnClick = [this](TKivRadioButton*) { MoveTypeRadioButtonClick(); };
    return button;
  };
  fNoOperation = radio("No operation", "NoOperationRadioButton");
  // Hidden but still in the group, so that SetMoveType can select it.
  fNoOperation->hide();
  fDelete = radio("Delete items", "DeleteRadioButton");
  fMove = radio("Move items", "MoveRadioButton");
  fCopy = radio("Copy items", "CopyRadioButton");
  fZip = radio("Zip items", "ZipRadioButton");
  fExec = radio("Pass items to executable as parameter", "ExecRadioButton");
  fPathEdit = new QLineEdit;
  fPathEdit->setObjectName("PathEdit");
  fPathButton = new QToolButton;
  fPathButton->setObjectName("PathEditButton");
  fPathButton->setText("...");
  auto* destinationLabel = new QLabel("Destination:");
  destinationLabel->setObjectName("DestinationLabel");
  destinationLabel->setBuddy(fPathEdit);
  fDestinationPanel = new QWidget;
  fDestinationPanel->setObjectName("DestinationPanel");
  auto* destination = new QHBoxLayout(fDestinationPanel);
  destination->setContentsMargins(0, 0, 0, 0);
  destination->addWidget(destinationLabel);
  destination->addWidget(fPathEdit, 1);
  destination->addWidget(fPathButton);
  operations->addWidget(fDestinationPanel);
  // The product's own setting, shown where the program is chosen.
  fExecInTurn = Check("Run the program on one item &after the other", "ExecInTurnCheckBox");
  // Set before toggled is connected; otherwise showing the setting could write it back through
  // SetExecInTurn.
  fExecInTurn->setChecked(TFileOperation::ExecInTurn());
  operations->addWidget(fExecInTurn);

  fMoveOptionsPanel = new TKivGroupBox(this);
  fMoveOptionsPanel->setObjectName("MoveOptionsPanel");
  fMoveOptionsPanel->setTitle("Options");
  auto* options = new QVBoxLayout(fMoveOptionsPanel);
  fHandleExisting = new QComboBox;
  fHandleExisting->setObjectName("HandleExistingFilesComboBox");
  // The order has to match the values of TFileCollisionBehavior, since FileCollisionBehavior casts
  // the position straight to the enumeration.
  fHandleExisting->addItems({"Skip", "Rename", "Replace", "Replace only older"});
  auto* existingLabel = new QLabel("e&xisting files");
  existingLabel->setObjectName("HandleExistingFilesLabel");
  existingLabel->setBuddy(fHandleExisting);
  fHandleExistingPanel = Row({fHandleExisting, existingLabel}, "HandleExistingPanel");
  fLeaveShortcut = Check("", "LeaveShortcutCheckbox");
  fLeaveShortcutCombo = new QComboBox;
  fLeaveShortcutCombo->setObjectName("LeaveShortcutComboBox");
  // MoveLeaveLinkType reads the position: 0 is a shortcut, 1 a link. Any other position makes it
  // throw, so a new entry needs a case there.
  fLeaveShortcutCombo->addItems({"Leave shortcut", "Leave link"});
  auto* leaveLabel = new QLabel("at &original location pointing to new location");
  leaveLabel->setObjectName("LeaveShortcutLabel");
  leaveLabel->setBuddy(fLeaveShortcutCombo);
  fLeaveShortcutPanel = Row({fLeaveShortcut, fLeaveShortcutCombo, leaveLabel}, "LeaveShortcutPanel");
  fZipKeep = Check("Keep original items after zipping", "ZipKeepCheckBox");
  fZipKeep->setChecked(true);
  fRecycle = Check("Move to Trash (if available)", "RecycleCheckBox");
  fDeleteEmptyFolders = Check("&Delete empty directories after the operation", "DeleteEmptyFoldersCheckBox");
  fPreservePermissions = Check("&Preserve permissions of the original items", "PreservePermissionsCheckBox");
  fPreserveDirStructure = Check("Preserve directory &structure, starting from level:", "PreserveDirStructureCheckBox");
  // Off: each item lands whole under its own name below the destination.
  fPreserveDirStructure->setChecked(false);
  fPreserveDirLevel = new TKivSpinEditEx;
  fPreserveDirLevel->setObjectName("PreserveDirLevelSpinEdit");
  // Whole levels only. The value 0 is a real level (all parent folders), which is why
  // PreserveDirectoryLevel uses -1 for "off".
  fPreserveDirLevel->setDecimals(0);
  fPreserveDirLevel->setRange(0, 255);
  fPreserveDirLevel->setToolTip("The first X parent directories will not be included in the destination path. \n"
                                " 0 = include all parent folders. \n 1 = include all parent folders below the first.");
  fPreserveDirLevelPanel = Row({fPreserveDirStructure, fPreserveDirLevel}, "PreserveDirLevelPanel");
  fPreserveTimestamps = Check("Preserve &timestamps of the original items", "PreserveTimeStampsCheckbox");
  for (QWidget* w : {fHandleExistingPanel, fLeaveShortcutPanel, static_cast<QWidget*>(fZipKeep),
                     static_cast<QWidget*>(fRecycle), static_cast<QWidget*>(fDeleteEmptyFolders),
                     static_cast<QWidget*>(fPreservePermissions), fPreserveDirLevelPanel,
                     static_cast<QWidget*>(fPreserveTimestamps)})
    options->addWidget(w);

  fLoggingPanel = new TKivGroupBox(this);
  fLoggingPanel->setObjectName("LoggingPanel");
  fLoggingPanel->setTitle("Logging");
  auto* logging = new QVBoxLayout(fLoggingPanel);
  fLogOperations = Check("&Log performed operations to:", "LogOperationsCheckBox");
  fLogFilePath = new QLineEdit;
  fLogFilePath->setObjectName("LogFilePathEdit");
  // Matches the unticked box: toggled fires only on a change, so the first state has to be set by
  // hand.
  fLogFilePath->setEnabled(false);
  auto* logRow = new QWidget;
  logRow->setObjectName("LogPathPanel");
  auto* logLayout = new QHBoxLayout(logRow);
  logLayout->setContentsMargins(0, 0, 0, 0);
  logLayout->addWidget(fLogOperations);
  logLayout->addWidget(fLogFilePath, 1);
  fUndoScript = Check("Create &Undo script (if possible):", "UndoScriptCheckBox");
  fUndoScriptPath = new QLineEdit;
  fUndoScriptPath->setObjectName("UndoScriptPathEdit");
  fUndoScriptPath->setEnabled(false);
  fUndoScriptPanel = new QWidget;
  fUndoScriptPanel->setObjectName("UndoScriptPanel");
  auto* undoLayout = new QHBoxLayout(fUndoScriptPanel);
  undoLayout->setContentsMargins(0, 0, 0, 0);
  undoLayout->addWidget(fUndoScript);
  undoLayout->addWidget(fUndoScriptPath, 1);
  logging->addWidget(logRow);
  logging->addWidget(fUndoScriptPanel);

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(fMoveOperationPanel);
  layout->addWidget(fMoveOptionsPanel);
  layout->addWidget(fLoggingPanel);
  layout->addStretch(1);

  // textEdited fires for typing but not for setText, so a destination set by SetMovePath doesn't
  // come back as user input.
  connect(fPathEdit, &QLineEdit::textEdited, this, [this] { PathEditChange(); });
  connect(fPathEdit, &QLineEdit::editingFinished, this, [this] { PathEditExit(); });
  connect(fPathButton, &QToolButton::clicked, this, [this] { PathEditButtonClick(); });
  connect(fLeaveShortcut, &QCheckBox::toggled, this, [this] { LeaveShortcutCheckboxClick(); });
  connect(fZipKeep, &QCheckBox::toggled, this, [this] { UpdateDeleteEmptyFoldersEnabled(); });
  connect(fPreserveDirStructure, &QCheckBox::toggled, this, [this](bool pOn) {
    fPreserveDirLevel->setEnabled(fPreserveDirStructure->isEnabled() && pOn);
    Changed();
  });
  connect(fPreserveDirLevel, &QDoubleSpinBox::valueChanged, this, [this] { Changed(); });
  // Unlike toggled, clicked is not emitted by setChecked. So a value set by Apply doesn't count as
  // the user's choice, while a click does.
  connect(fZipKeep, &QCheckBox::clicked, this, [this] { fZipKeepChosen = true; });
  connect(fPreserveDirStructure, &QCheckBox::clicked, this, [this] { fLevelChosen = true; });
  connect(fPreserveDirLevel, &QAbstractSpinBox::editingFinished, this, [this] { fLevelChosen = true; });
  connect(fDeleteEmptyFolders, &QCheckBox::toggled, this, [this] { Changed(); });
  connect(fLogOperations, &QCheckBox::toggled, fLogFilePath, &QWidget::setEnabled);
  connect(fUndoScript, &QCheckBox::toggled, this,
          [this](bool pOn) { fUndoScriptPath->setEnabled(fUndoScript->isEnabled() && pOn); });
  // This tick decides which of the two delete types MoveType returns, so the rows are worked out
  // again.
  connect(fRecycle, &QCheckBox::toggled, this, [this] { UpdateControlVisibility(); });
  connect(fExecInTurn, &QCheckBox::toggled, this, [](bool pOn) { TFileOperation::SetExecInTurn(pOn); });
  frames::FitGroups(this);
  // A virtual call in a constructor reaches this class's version, not an override. A subclass with
  // controls of its own has to call it again once they exist.
  UpdateControlVisibility();
}

// Both delete types share one button; fRecycle tells them apart. A type without a button here
// gives nullptr, which SetMoveType turns into an exception, so a subclass that adds an operation
// has to override this.
TKivRadioButton* TMoveOptionsFrame::RadioButton(TFileOperationType pType) const {
  switch (pType) {
  case F::MoveOperation: return fMove;
  case F::CopyOperation: return fCopy;
  case F::DeleteOperation:
  case F::DeleteNoUndoOperation: return fDelete;
  case F::ZipOperation: return fZip;
  case F::ExecOperation: return fExec;
  case F::NoOperation: return fNoOperation;
  default: return nullptr;
  }
}

// The chosen operation is not stored anywhere but in the buttons. With none checked, as before the
// first choice, this throws, and the handlers that can run at that time catch it.
TFileOperationType TMoveOptionsFrame::MoveType() const {
  if (fDelete->isChecked()) return fRecycle->isChecked() ? F::DeleteOperation : F::DeleteNoUndoOperation;
  if (fCopy->isChecked()) return F::CopyOperation;
  if (fMove->isChecked()) return F::MoveOperation;
  if (fZip->isChecked()) return F::ZipOperation;
  if (fExec->isChecked()) return F::ExecOperation;
  if (fNoOperation->isChecked()) return F::NoOperation;
  throw EUnknownEnumException("None of the Action move checkboxes is checked!");
}

void TMoveOptionsFrame::SetMoveType(TFileOperationType pType) {
  TKivRadioButton* button = RadioButton(pType);
  if (!button) throw EUnknownEnumException::Create(pType);
  // Comes before the early return below: going from DeleteOperation to DeleteNoUndoOperation
  // leaves the same button checked, and only this tick changes.
  if (pType == F::DeleteOperation) fRecycle->setChecked(true);
  if (pType == F::DeleteNoUndoOperation) fRecycle->setChecked(false);
  // With the button already checked, the destination in the edit must stay;
  // MoveTypeRadioButtonClick would replace it with the proposed one.
  if (button->isChecked()) return;
  for (TKivRadioButton* b : fRadioGroup->Buttons()) b->setChecked(b == button);
  MoveTypeRadioButtonClick();
}

// The text the edit shows for fDestinationURL: a plain path for a local destination, otherwise the
// URL without credentials. MovePath, AssignTo and PathEditChange compare the edit with it to find
// out whether the user typed something, so the edit must be filled with exactly this text.
std::string TMoveOptionsFrame::ShownDestination() const {
  if (fDestinationURL.IsEmpty()) return {};
  if (TextStartsWith(fDestinationURL.Protocol, "file")) return fDestinationURL.Path;
  return fDestinationURL.AsUrl({TURLCompareOption::IgnoreCredentials});
}

// A text that differs from the shown one is returned as typed. If it is unchanged, the value comes
// from fDestinationURL, because the edit lacks the credentials; the password is sealed, and
// SetMovePath opens it again.
std::string TMoveOptionsFrame::MovePath() const {
  if (fPathEdit->text().toStdString() != ShownDestination()) return fPathEdit->text().toStdString();
  if (TextStartsWith(fDestinationURL.Protocol, "file")) return fDestinationURL.Path;
  return TFileOperationOptions::SealUrlPassword(fDestinationURL.AsUrl());
}

void TMoveOptionsFrame::SetMovePath(const std::string& pValue) {
  std::string value = pValue;
  try {
    value = TFileOperationOptions::OpenUrlPassword(pValue);
  } catch (const EOSError&) {
    // Sealed for another user: kept as it is, so nothing is lost.
  }
  // A value that is no URL, such as a local path, or that can't be parsed as one is assigned as it
  // stands.
  if (!TURL::IsURL(value) || !TURL::TryParse(value, fDestinationURL)) fDestinationURL.Assign(value);
  // While the counter is above zero PathEditChange returns at once, so a text set by code is not
  // handled as typing.
  fUpdating++;
  fPathEdit->setText(QString::fromStdString(ShownDestination()));
  fUpdating--;
}

TLinkType TMoveOptionsFrame::MoveLeaveLinkType() const {
  if (fLeaveShortcut->isHidden() || !fLeaveShortcut->isChecked()) return TLinkType::ltNone;
  switch (fLeaveShortcutCombo->currentIndex()) {
  case 0: return TLinkType::ltShortCut;
  case 1: return TLinkType::ltAuto;
  default:
    throw EUnknownEnumException("ItemIndex of LeaveShortcutComboBox is unexpected: \"" +
                                std::to_string(fLeaveShortcutCombo->currentIndex()) + "\"");
  }
}

// The box has just two entries, so hard, symbolic and automatic links all show as "Leave link".
// MoveLeaveLinkType reads that back as ltAuto: ltSymbolicLink goes in and ltAuto comes out.
void TMoveOptionsFrame::SetMoveLeaveLinkType(TLinkType pType) {
  switch (pType) {
  case TLinkType::ltShortCut:
    fLeaveShortcut->setChecked(true);
    fLeaveShortcutCombo->setCurrentIndex(0);
    break;
  case TLinkType::ltNone: fLeaveShortcut->setChecked(false); break;
  case TLinkType::ltHardLink:
  case TLinkType::ltSymbolicLink:
  case TLinkType::ltAuto:
    fLeaveShortcut->setChecked(true);
    fLeaveShortcutCombo->setCurrentIndex(1);
    break;
  default:
    throw EUnknownEnumException("Unexpected enumerator passed to setter of MoveLeaveLinkType property: " +
                                std::to_string(static_cast<int>(pType)));
  }
  // Called directly because toggled isn't emitted when the tick stays as it was, and the dependent
  // controls have to be right in that case too.
  LeaveShortcutCheckboxClick();
}

// At most one of the two link flags is set: a shortcut gives CreateShortCuts, any other link type
// CreateLinks. Apply makes the reverse choice and prefers the shortcut if a record has both.
TFileOperationFlags TMoveOptionsFrame::MoveFlags() const {
  TFileOperationFlags flags;
  if (DeleteEmptyFoldersAfterMove()) flags.Include(TFileOperationFlag::DeleteEmptyFolders);
  if (PreservePermissions()) flags.Include(TFileOperationFlag::PreservePermissions);
  if (PreserveTimestamps()) flags.Include(TFileOperationFlag::PreserveTimestamps);
  if (KeepOriginalItemsAfterZip()) flags.Include(TFileOperationFlag::KeepAfterZip);
  const TLinkType link = MoveLeaveLinkType();
  if (link == TLinkType::ltShortCut)
    flags.Include(TFileOperationFlag::CreateShortCuts);
  else if (link != TLinkType::ltNone)
    flags.Include(TFileOperationFlag::CreateLinks);
  return flags;
}

// isHidden asks for the control's own state. isVisible would also be false while the dialog itself
// is not yet shown, and the tick would be lost.
bool TMoveOptionsFrame::DeleteEmptyFoldersAfterMove() const {
  return !fDeleteEmptyFolders->isHidden() && fDeleteEmptyFolders->isChecked();
}
void TMoveOptionsFrame::SetDeleteEmptyFoldersAfterMove(bool pValue) { fDeleteEmptyFolders->setChecked(pValue); }
bool TMoveOptionsFrame::KeepOriginalItemsAfterZip() const { return !fZipKeep->isHidden() && fZipKeep->isChecked(); }
void TMoveOptionsFrame::SetKeepOriginalItemsAfterZip(bool pValue) { fZipKeep->setChecked(pValue); }
// The tick alone is not enough: Apply can tick the disabled box for a user who isn't root, and the
// flag must stay out then.
bool TMoveOptionsFrame::PreservePermissions() const {
  return !fPreservePermissions->isHidden() && fPreservePermissions->isChecked() && IsAdministrator();
}
void TMoveOptionsFrame::SetPreservePermissions(bool pValue) { fPreservePermissions->setChecked(pValue); }
bool TMoveOptionsFrame::PreserveTimestamps() const { return fPreserveTimestamps->isChecked(); }
void TMoveOptionsFrame::SetPreserveTimestamps(bool pValue) { fPreserveTimestamps->setChecked(pValue); }

TFileCollisionBehavior TMoveOptionsFrame::FileCollisionBehavior() const {
  // Without a selection the position is -1, which is raised to 0, the first entry.
  return static_cast<TFileCollisionBehavior>(std::max(0, fHandleExisting->currentIndex()));
}

void TMoveOptionsFrame::SetFileCollisionBehavior(TFileCollisionBehavior pValue) {
  // The box offers four behaviours; a record with the fifth shows it as an entry of its own, so
  // that it comes back unchanged.
  if (pValue == TFileCollisionBehavior::RenameNewIfExisting && fHandleExisting->count() < 5)
    fHandleExisting->addItem("Rename new items");
  fHandleExisting->setCurrentIndex(static_cast<int>(pValue));
}

std::string TMoveOptionsFrame::LogFile() const { return fLogFilePath->text().toStdString(); }
void TMoveOptionsFrame::SetLogFile(const std::string& pValue) { fLogFilePath->setText(QString::fromStdString(pValue)); }
std::string TMoveOptionsFrame::UndoScript() const { return fUndoScriptPath->text().toStdString(); }
void TMoveOptionsFrame::SetUndoScript(const std::string& pValue) {
  fUndoScriptPath->setText(QString::fromStdString(pValue));
}

// Returns -1 when the structure is not preserved, whatever the number box holds: unticked with 3
// gives -1, ticked with 0 gives 0. The number box works with doubles, hence the rounding.
int TMoveOptionsFrame::PreserveDirectoryLevel() const {
  return fPreserveDirStructure->isChecked() ? static_cast<int>(std::lround(fPreserveDirLevel->value())) : -1;
}

void TMoveOptionsFrame::SetPreserveDirectoryLevel(int pValue) {
  fPreserveDirStructure->setChecked(pValue != -1);
  // Switching off leaves the number alone, so the last level is there again when the box is
  // ticked.
  if (pValue != -1) fPreserveDirLevel->setValue(pValue);
}

// The operation has to come first: a change of it proposes a destination and may tick fZipKeep,
// and both would overwrite values of the record that were set earlier.
void TMoveOptionsFrame::Apply(const TFileOperationOptions& pOptions) {
  SetMoveType(pOptions.OperationType);
  SetMovePath(pOptions.Destination);
  SetDeleteEmptyFoldersAfterMove(pOptions.Flags.Contains(TFileOperationFlag::DeleteEmptyFolders));
  SetKeepOriginalItemsAfterZip(pOptions.Flags.Contains(TFileOperationFlag::KeepAfterZip));
  SetPreservePermissions(pOptions.Flags.Contains(TFileOperationFlag::PreservePermissions));
  SetPreserveTimestamps(pOptions.Flags.Contains(TFileOperationFlag::PreserveTimestamps));
  // Follows the empty-folders flag on purpose, as leaving a link rules out deleting the folder. A
  // move record with both DeleteEmptyFolders and CreateShortCuts ticks the first box above, and
  // this call unticks it again through LeaveShortcutCheckboxClick.
  SetMoveLeaveLinkType(pOptions.Flags.Contains(TFileOperationFlag::CreateShortCuts) ? TLinkType::ltShortCut
                       : pOptions.Flags.Contains(TFileOperationFlag::CreateLinks)   ? TLinkType::ltAuto
                                                                                    : TLinkType::ltNone);
  SetFileCollisionBehavior(pOptions.CollisionBehavior);
  SetLogFile(pOptions.LogFileName);
  fLogOperations->setChecked(pOptions.CreateLogFile);
  SetUndoScript(pOptions.UndoScriptName);
  fUndoScript->setChecked(pOptions.CreateUndoScript);
  SetPreserveDirectoryLevel(pOptions.PreserveDirLevel);
}

void TMoveOptionsFrame::AssignTo(TFileOperationOptions& pOptions) const {
  // Typed text is taken as it is. If the text is unchanged, the destination comes from
  // fDestinationURL, since the edit shows it without the credentials the operation needs.
  if (fPathEdit->text().toStdString() != ShownDestination() || fDestinationURL.IsEmpty())
    pOptions.Destination = fPathEdit->text().toStdString();
  else
    pOptions.Destination = TextStartsWith(fDestinationURL.Protocol, "file") ? fDestinationURL.Path : fDestinationURL.AsUrl();
  pOptions.Flags = MoveFlags();
  pOptions.OperationType = MoveType();
  pOptions.CollisionBehavior = FileCollisionBehavior();
  pOptions.LogFileName = LogFile();
  // A tick without a file name doesn't ask for a log; the undo script below follows the same rule.
  pOptions.CreateLogFile = fLogOperations->isChecked() && !LogFile().empty();
  pOptions.UndoScriptName = UndoScript();
  pOptions.CreateUndoScript = fUndoScript->isChecked() && !UndoScript().empty();
  pOptions.PreserveDirLevel = PreserveDirectoryLevel();
}

bool TMoveOptionsFrame::DestinationPathNeeded() const { return !fDelete->isChecked() && !fNoOperation->isChecked(); }

// Runs on a click and from SetMoveType. The path is replaced before the rows are updated, and
// OperationChanged comes last, so a subclass finds the frame already set for the new operation.
void TMoveOptionsFrame::MoveTypeRadioButtonClick() {
  TFileOperationType t = F::NoOperation;
  try {
    t = MoveType();
  } catch (const EUnknownEnumException&) {
    // No button is checked, so path, rows and subclass are left alone.
    return;
  }
  // A record of another operation says nothing of the originals of an archive: they stay
  // unless the user unticks the box (a zip record's own choice comes after, in Apply).
  if (t == F::ZipOperation && !fZipKeepChosen) fZipKeep->setChecked(true);
  if (t == F::MoveOperation || t == F::CopyOperation || t == F::ZipOperation || t == F::ExecOperation) {
    // Replaces whatever the edit held, so a caller with a destination of its own has to set it
    // afterwards, as Apply does. Deleting doesn't come here and keeps the former path.
    SetMovePath(ProposedDestination(t));
    // Moving and copying go to a folder, whereas a zip or a program is a single file.
    fFolderMode = t != F::ZipOperation && t != F::ExecOperation;
  }
  UpdateControlVisibility();
  OperationChanged();
}

// Decides from the chosen operation which rows show and which can be edited. The getters and
// VerifyOperationSettings skip hidden options, so hiding a row here can also take its flag out of
// the result.
void TMoveOptionsFrame::UpdateControlVisibility() {
  TFileOperationType t = F::NoOperation;
  try {
    t = MoveType();
  } catch (const EUnknownEnumException&) {
    // Nothing chosen yet: every option row stays hidden below.
  }
  const bool moveOrCopy = t == F::MoveOperation || t == F::CopyOperation;
  fHandleExistingPanel->setVisible(moveOrCopy || t == F::ZipOperation);
  fPreserveDirLevelPanel->setVisible(moveOrCopy || t == F::ZipOperation);
  fMoveOptionsPanel->setVisible(!fExec->isChecked());
  fLoggingPanel->setVisible(!fNoOperation->isChecked());
  fDestinationPanel->setVisible(DestinationPathNeeded());
  fLeaveShortcutPanel->setVisible(t == F::MoveOperation);
  fZipKeep->setVisible(fZip->isChecked());
  fExecInTurn->setVisible(fExec->isChecked());
  fRecycle->setVisible(fDelete->isChecked());
  fDeleteEmptyFolders->setVisible(t == F::MoveOperation || t == F::DeleteOperation || t == F::DeleteNoUndoOperation ||
                                  t == F::ZipOperation);
  fPreservePermissions->setVisible(moveOrCopy);
  fPreserveTimestamps->setVisible(moveOrCopy);
  const bool admin = IsAdministrator();
  fPreservePermissions->setText(admin ? "&Preserve permissions of the original items"
                                      : "&Preserve permissions of the original items (root only)");
  fPreservePermissions->setEnabled(admin);
  fUndoScriptPanel->setVisible(fMove->isChecked() || fCopy->isChecked());
  fUndoScriptPath->setEnabled(fUndoScript->isEnabled() && fUndoScript->isChecked());
  fPreserveDirLevel->setEnabled(fPreserveDirStructure->isEnabled() && fPreserveDirStructure->isChecked());
  // Both boxes get the larger of the two widths, so that the path edits beside them start at the
  // same position: hints of 180 and 210 make both 210 wide.
  const int width = std::max(fUndoScript->sizeHint().width(), fLogOperations->sizeHint().width());
  fUndoScript->setMinimumWidth(width);
  fLogOperations->setMinimumWidth(width);
  // Has to follow the visibility changes, because it reads whether the shortcut panel is hidden.
  LeaveShortcutCheckboxClick();
}

void TMoveOptionsFrame::LeaveShortcutCheckboxClick() {
  fLeaveShortcutCombo->setEnabled(fLeaveShortcut->isEnabled() && fLeaveShortcut->isChecked());
  // A link left behind keeps its folder from being empty, so the two options exclude each other. A
  // hidden shortcut row has no say, which lets a delete keep its tick.
  if (fLeaveShortcut->isChecked() && !fLeaveShortcutPanel->isHidden()) fDeleteEmptyFolders->setChecked(false);
  UpdateDeleteEmptyFoldersEnabled();
}

// Open only where the operation can empty a folder: a delete, a move that leaves no link, or a zip
// that doesn't keep the originals. A copy leaves its sources in place, so the box is disabled for
// it.
void TMoveOptionsFrame::UpdateDeleteEmptyFoldersEnabled() {
  TFileOperationType t = F::NoOperation;
  try {
    t = MoveType();
  } catch (const EUnknownEnumException&) {
    return;
  }
  fDeleteEmptyFolders->setEnabled((t == F::MoveOperation && !fLeaveShortcut->isChecked()) || t == F::DeleteOperation ||
                                  t == F::DeleteNoUndoOperation || (t == F::ZipOperation && !fZipKeep->isChecked()));
}

void TMoveOptionsFrame::PathEditChange() {
  if (fUpdating) return;
  UpdateControlVisibility();
  const std::string text = fPathEdit->text().toStdString();
  // Text equal to the shown destination is no change, and fDestinationURL keeps its credentials.
  if (!DestinationPathNeeded() || text == ShownDestination()) return;
  // A typed text replaces the kept URL, credentials included.
  if (!TURL::IsURL(text) || !TURL::TryParse(text, fDestinationURL)) fDestinationURL.Assign(text);
  fDestinationURL.Username.clear();
  fDestinationURL.Password.clear();
  Changed();
}

// Stores the destination once editing is finished, under the entry of the chosen operation.
// Without global options or a chosen operation nothing is written.
void TMoveOptionsFrame::PathEditExit() {
  Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance();
  if (!options) return;
  std::string text = fPathEdit->text().toStdString();
  // The default is proposed afresh each time (the zip's follows the selection): only another
  // destination is a choice to remember.
  TFileOperationType t = F::NoOperation;
  try {
    t = MoveType();
  } catch (const EUnknownEnumException&) {
    return;
  }
  // An empty entry makes Remembered return the default, so a later default can take effect. If the
  // edit holds "/home/user" and that is the default for a move, "" is stored.
  if (text == DefaultDestination(t)) text.clear();
  if (fMove->isChecked()) options->WriteString("MovePath", text);
  if (fZip->isChecked()) options->WriteString("ZipPath", text);
  if (fExec->isChecked()) options->WriteString("ExecPath", text);
}

void TMoveOptionsFrame::PathEditButtonClick() {
  // Here the destination is a program and not a folder, so a file is picked. An empty name means
  // the dialog was cancelled, and the path stays.
  if (!fMove->isChecked() && !fCopy->isChecked() && !fZip->isChecked()) {
    const QString file = QFileDialog::getOpenFileName(this, "Destination", fPathEdit->text());
    if (!file.isEmpty()) {
      SetMovePath(file.toStdString());
      UpdateControlVisibility();
    }
    return;
  }
  TURL chosen;
  // A browser installed with SetBrowser goes before the service from the container. If there is
  // neither, the button does nothing.
  if (Browser()) {
    chosen = Browser()(fDestinationURL);
  } else {
    Ref<IScanTargetBrowser> browser;
    if (!TKivGlobalContainer::TryResolve<IScanTargetBrowser>(browser) || !browser) return;
    TScanTargetBrowserProperties properties;
    properties.DialogTitle = " File Operation - Destination folder";
    properties.HeaderTitle = "Select a destination folder";
    properties.InitialURL = fDestinationURL.AsUrl();
    chosen = browser->Browse(fDestinationURL, properties);
    // Getting the starting URL back means nothing new was chosen, so no change is reported.
    if (chosen.Equals(fDestinationURL)) return;
  }
  if (chosen.IsEmpty()) return;
  // The browser picks a folder, so the archive's name is added to it. With "/a/Photos.zip" before
  // and "/b" chosen, the result is "/b/Photos.zip"; if the old name doesn't end in ".zip", the
  // name of the default archive is used.
  if (fZip->isChecked()) {
    const std::string old = std::filesystem::path(fDestinationURL.Path).filename().string();
    const std::string name =
        TextEndsWith(old, ".zip") ? old : std::filesystem::path(DefaultDestination(F::ZipOperation)).filename().string();
    if (chosen.Path.empty() || chosen.Path.back() != '/') chosen.Path += '/';
    chosen.Path += name;
  }
  // The URL is taken over directly and not through text, so credentials from the browser are kept
  // although the edit doesn't show them.
  fDestinationURL = chosen;
  fUpdating++;
  fPathEdit->setText(QString::fromStdString(ShownDestination()));
  fUpdating--;
  Changed();
}

// Returns whether the operation may go on. Only a URL destination is questioned; with a plain path
// the options pass without a dialog. Each entry pairs an option's caption with whether it merely
// needs a privilege.
bool TMoveOptionsFrame::VerifyOperationSettings() {
  const std::string path = fPathEdit->text().toStdString();
  if (!TURL::IsURL(path)) return true;
  std::vector<std::pair<std::string, bool>> entries;
  // Only options that show and are ticked count, so a tick left over from another operation brings
  // no warning.
  if (!fLeaveShortcutPanel->isHidden() && fLeaveShortcut->isChecked())
    entries.emplace_back(Plain(fLeaveShortcutCombo->currentText()).toStdString(), false);
  if (!fPreservePermissions->isHidden() && fPreservePermissions->isChecked() && fPreservePermissions->isEnabled())
    entries.emplace_back(Plain(fPreservePermissions->text()).toStdString(), false);
  if (!fPreserveTimestamps->isHidden() && fPreserveTimestamps->isChecked()) {
    // Timestamps can work here given the privilege, so this entry is marked as a matter of rights
    // and not as unsupported.
    const bool sharepoint = TextStartsWith(path, "sharepoint:");
    entries.emplace_back(Plain(fPreserveTimestamps->text()).toStdString() +
                             (sharepoint ? " - Requires AllSites.FullControl privilege!" : ""),
                         sharepoint);
  }
  if (!fUndoScriptPanel->isHidden() && fUndoScript->isChecked())
    entries.emplace_back(Plain(fUndoScript->text()).toStdString(), false);
  if (entries.empty()) return true;
  std::string list;
  bool privilegesOnly = true;
  for (const auto& [text, privilege] : entries) {
    list += text + "\r\n";
    // One entry that is not about privileges is enough for the stronger title: timestamps alone on
    // "sharepoint:" leave this true, while an undo script as well makes it false.
    privilegesOnly = privilegesOnly && privilege;
  }
  TTaskDialogProperties dialog = TTaskDialogProperties::Warning("Unsupported operations", list + "\r\nDo you want to continue anyway?");
  dialog.MessageTitle =
      privilegesOnly
          ? "The following options require specific privileges and won't be taken into account if they are missing:"
          : "The following options are not supported and won't be taken into account when executing the operation:";
  dialog.DialogCaption = "Unsupported operations";
  dialog.CommonButtons = {};
  dialog.CustomButtons()->Add("Continue", "", 100);
  dialog.CustomButtons()->Add("&Cancel", "", 101);
  dialog.DefaultButton = 101;
  // Only Continue returns 100. Cancel, the default button, and any other result stop the
  // operation.
  return TDialog::ShowTaskDialog(dialog) == 100;
}

} // namespace kiv
