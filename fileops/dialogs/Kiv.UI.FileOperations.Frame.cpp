/*
 * Extends TMoveOptionsFrame with deduplication as a further operation, a folder tree and list for
 * picking the destination, and the link, ownership and drive choices for replacing duplicates.
 * Clicks on these choices end in Changed, which tells the listener through OnChange;
 * OperationChanged first refreshes the visible rows and the tree. Apply and AssignTo carry
 * settings between the controls and a TFileOperationOptions. The multi-drive choices depend on
 * fReferenceDrives, which has to be filled before FillReferenceDrives is called. While
 * fTreeUpdating is non-zero, folder changes in the tree and list are not taken as the user's
 * choice.
 */
#include "fileops/dialogs/Kiv.UI.FileOperations.Frame.h"

#include "lib/core/Kiv.Exceptions.h"
#include "shell/controls/Kiv.Shell.List.h"
#include "shell/controls/Kiv.Shell.Tree.h"
#include "shell/namespace/KivShellLink.h"
#include "ui/controls/Kiv.UI.Buttons.h"
#include "ui/controls/Kiv.UI.CheckControls.h"
#include "ui/controls/Kiv.UI.PageControl.h"

#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSplitter>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

namespace kiv {

namespace {

using F = TFileOperationType;

// The button is made without a parent; the row layout in InfoRow adopts it, so a button that is
// not put into a row would have no owner.
TKivBalloonHelpButton* InfoButton(const char* pName, const char* pText) {
  auto* button = new TKivBalloonHelpButton;
  button->setObjectName(pName);
  button->BalloonHelpText = pText;
  button->BalloonHelpDuration = 20000;
  button->setToolTip(pText);
  return button;
}

// Control and info button share one parent widget, so hiding the row hides both. The stretch at
// the end keeps the info button next to its control when the row grows wider.
QWidget* InfoRow(QWidget* pControl, TKivBalloonHelpButton* pInfo, const char* pName) {
  auto* row = new QWidget;
  row->setObjectName(pName);
  auto* layout = new QHBoxLayout(row);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(pControl);
  layout->addWidget(pInfo);
  layout->addStretch(1);
  return row;
}

} // namespace

// Relies on the base constructor having built the panels, the operation buttons and their vertical
// layouts: the casts below are unchecked, and new rows are placed relative to widgets that already
// exist.
TFileOperationsFrame::TFileOperationsFrame(QWidget* pParent) : TMoveOptionsFrame(pParent) {
  setObjectName("FileOperationsFrame");
  fDelete->setText("&Delete");
  fMove->setText("&Move");
  fCopy->setText("Cop&y");
  fZip->setText("&Zip");
  fExec->setText("Pass to e&xecutable");
  auto* operations = static_cast<QVBoxLayout*>(fMoveOperationPanel->layout());
  fDeduplicate = new TKivRadioButton("Deduplicate", fMoveOperationPanel);
  fDeduplicate->setObjectName("DeduplicateRadioButton");
  // Inserting at the index of fZip puts the new button directly before it.
  operations->insertWidget(operations->indexOf(fZip), fDeduplicate);
  fRadioGroup->Add(fDeduplicate);
  fDeduplicate->OnClick = [this](TKivRadioButton*) { MoveTypeRadioButtonClick(); };

  // The destination can be picked in a folder tree below the field.
  fDestinationBrowser = new QWidget(fMoveOperationPanel);
  fDestinationBrowser->setObjectName("DestinationBrowserPanel");
  auto* browser = new QVBoxLayout(fDestinationBrowser);
  browser->setContentsMargins(0, 0, 0, 0);
  fDestinationTree = new TKivShellTree(fDestinationBrowser);
  fDestinationTree->setObjectName("DestinationShellTree");
  // The options are read, adjusted and written back, so the tree's other defaults stay. This
  // happens before CreateRoots, so the roots are made with the final settings.
  TKivShellShowOptions show = fDestinationTree->GetShowOptions();
  show.Include(TKivShellShowOption::soHideZips);
  show.Exclude(TKivShellShowOption::soShowRecycleBin);
  show.Exclude(TKivShellShowOption::soShowNethood);
  fDestinationTree->SetShowOptions(show);
  fDestinationTree->SetSingleSpacedRoots(true);
  fDestinationTree->CreateRoots();
  fDestinationTree->setMinimumHeight(160);
  fDestinationTree->OnSelectionChanged2 = [this](TKivShellTree&, const Ref<IItemIdList>&) { TreeFolderChosen(); };
  auto* split = new QSplitter(Qt::Vertical, fDestinationBrowser);
  split->setObjectName("DestinationSplitter");
  split->setChildrenCollapsible(false);
  split->addWidget(fDestinationTree);
  // The chosen folder's contents below the tree: opening a folder there chooses it too.
  fFolderListContainer = new QWidget(split);
  fFolderListContainer->setObjectName("FolderListContainer");
  auto* listLayout = new QVBoxLayout(fFolderListContainer);
  listLayout->setContentsMargins(0, 0, 0, 0);
  fDestinationList = new TKivShellList(fFolderListContainer);
  fDestinationList->setObjectName("DestinationShellList");
  fDestinationList->setMinimumHeight(120);
  // Each destination folder shows the columns and order the user left it with last time.
  fDestinationList->SetPersistViewSettings(TKivPersistViewSettings::Persistent);
  listLayout->addWidget(fDestinationList);
  split->addWidget(fFolderListContainer);
  split->setStretchFactor(0, 1);
  split->setStretchFactor(1, 1);
  // Tree and list get only a raw pointer to this link; the frame owns it and has to keep it as
  // long as the two use it.
  fShellLink = std::make_unique<TKivShellLink>();
  fDestinationTree->SetShellLink(fShellLink.get());
  fDestinationList->SetShellLink(fShellLink.get());
  // Opening a folder in the list has the same effect as choosing it in the tree, so these steps
  // should stay in line with TreeFolderChosen. The fTreeUpdating test keeps a folder set by
  // SyncDestinationTree from being written back as the destination.
  fDestinationList->OnPathChanged = [this](TKivShellList& pList) {
    if (fTreeUpdating || !(fMove->isChecked() || fCopy->isChecked()) || pList.Path().empty()) return;
    SetMovePath(pList.Path());
    PathEditExit();
    Changed();
  };
  browser->addWidget(split, 1);
  operations->insertWidget(operations->indexOf(fDestinationPanel) + 1, fDestinationBrowser);

  // How a duplicate is replaced.
  fLinkTypes = new TRadioButtonGroup(this);
  // Sets the member passed as pButton and returns the row around it. The outer lambda captures by
  // reference and may run only inside the constructor; the click handler outlives it and therefore
  // captures only this.
  auto linkRow = [&](TKivRadioButton*& pButton, const char* pCaption, const char* pName, const char* pInfoName,
                     const char* pInfo, const char* pRowName) {
    pButton = new TKivRadioButton(pCaption);
    pButton->setObjectName(pName);
    fLinkTypes->Add(pButton);
    // The multi-drive controls are refreshed before the change is reported because the cross-drive
    // caption depends on the link type.
    pButton->OnClick = [this](TKivRadioButton*) {
      UpdateMultiDriveOptions();
      Changed();
    };
    TKivBalloonHelpButton* info = InfoButton(pInfoName, pInfo);
    fInfoButtons.push_back(info);
    return InfoRow(pButton, info, pRowName);
  };
  fHardlinksRow = linkRow(
      fHardlinks, "Replace with hardlinks", "RadioButtonHardlinks", "HardlinkInfoButton",
      "Deduplication saves disk space by replacing identical files with references to a single physical file.\n\n"
      "Hardlinks behave exactly like the original file.\nAll programs can access them normally, and there is no "
      "functional difference compared to a regular file.\nAny changes made to one linked file will affect all other "
      "hardlinked copies.\nHardlinks are limited to the same file system.",
      "RadiobuttonReplaceHardlinksPanel");
  fSymlinksRow = linkRow(fSymlinks, "Replace with symbolic links", "RadioButtonSymlinks", "SymlinkInfoButton",
                         "Symbolic links create a reference that points to another file or folder.\nUnlike hardlinks, "
                         "they can link across different drives or locations.\nSome applications may not fully support "
                         "symbolic links.",
                         "RadiobuttonReplaceSymlinksPanel");
  fShortcutsRow = linkRow(fShortcuts, "Replace with shortcuts", "RadiobuttonReplaceShortcuts", "ShortcutInfoButton",
                          "Shortcuts are symbolic links on this system: a reference that points to the original file.\n"
                          "They can link across different drives or locations.",
                          "RadiobuttonReplaceShortcutsPanel");
  fAllowDifferentOwnership = new QCheckBox("Also replace duplicates whose owner or permissions differ");
  fAllowDifferentOwnership->setObjectName("AllowDifferentOwnershipCheckBox");
  TKivBalloonHelpButton* ownershipInfo =
      InfoButton("AllowDifferentOwnershipInfoButton",
                 "A duplicate whose owner, group or permissions differ from the file that is kept is normally left "
                 "as it is.\nWith this option it is replaced as well and then has the owner, group and permissions "
                 "of the kept file.");
  fInfoButtons.push_back(ownershipInfo);
  fAllowDifferentOwnershipRow = InfoRow(fAllowDifferentOwnership, ownershipInfo, "AllowDifferentOwnershipPanel");
  auto* options = static_cast<QVBoxLayout*>(fMoveOptionsPanel->layout());
  // Each row is inserted at position 0, so the last one inserted ends on top: hard links, symbolic
  // links, shortcuts, then ownership, all above what the base put there.
  options->insertWidget(0, fAllowDifferentOwnershipRow);
  options->insertWidget(0, fShortcutsRow);
  options->insertWidget(0, fSymlinksRow);
  options->insertWidget(0, fHardlinksRow);
  fHardlinks->setChecked(true);

  // Duplicates on more than one drive.
  fDeduplicationOptions = new TKivGroupBox(this);
  fDeduplicationOptions->setObjectName("DeduplicationOptionsPanel");
  fDeduplicationOptions->setTitle("Handle results on &multiple drives");
  auto* drives = new QVBoxLayout(fDeduplicationOptions);
  fDriveModes = new TRadioButtonGroup(this);
  auto driveRadio = [&](const char* pCaption, const char* pName) {
    auto* button = new TKivRadioButton(pCaption);
    button->setObjectName(pName);
    fDriveModes->Add(button);
    button->OnClick = [this](TKivRadioButton*) {
      UpdateMultiDriveOptions();
      Changed();
    };
    return button;
  };
  fPerDrive = driveRadio("Deduplicate files per Drive only", "DeduplicatePerDriveRB");
  fCrossDrive = driveRadio("Cross-Drive", "DeduplicateCrossDriveRB");
  fPerDrive->setChecked(true);
  // Registers the button in fInfoButtons as well. Info buttons have to be registered before the
  // loop at the end of the constructor, which gives each one its BeforeOnClick handler.
  auto addInfo = [&](const char* pName, const char* pText) {
    TKivBalloonHelpButton* info = InfoButton(pName, pText);
    fInfoButtons.push_back(info);
    return info;
  };
  drives->addWidget(InfoRow(fPerDrive,
                            addInfo("KivBalloonHelpButton1",
                                    "Deduplicates only files that are located on the same drive.\nFiles on different "
                                    "drives are left unchanged.\nThis is the safest option and works with hardlinks "
                                    "and symbolic links."),
                            "DeduplicateByDrivePanel"));
  drives->addWidget(
      InfoRow(fCrossDrive,
              addInfo("KivBalloonHelpButton2",
                      "Deduplicates files across different drives.\nFiles on the reference drive are kept "
                      "as originals; files on other drives are replaced by links.\nRequires symbolic links, "
                      "since hardlinks cannot span multiple file systems."),
              "DeduplicateCrossDrivePanel"));
  fReferenceDriveLabel = new QLabel("Reference drive:");
  fReferenceDriveLabel->setObjectName("ReferenceDriveLabel");
  fReferenceDrive = new QComboBox;
  fReferenceDrive->setObjectName("ReferenceDriveComboBox");
  // Being editable, the box accepts a drive that is not among its entries; UpdateMultiDriveOptions
  // needs this to put back a remembered drive that the current items do not include.
  fReferenceDrive->setEditable(true);
  fReferenceDriveLabel->setBuddy(fReferenceDrive);
  auto* referenceRow = new QWidget;
  referenceRow->setObjectName("ReferenceDrivePanel");
  auto* referenceLayout = new QHBoxLayout(referenceRow);
  referenceLayout->setContentsMargins(0, 0, 0, 0);
  referenceLayout->addWidget(fReferenceDriveLabel);
  referenceLayout->addWidget(fReferenceDrive, 1);
  referenceLayout->addWidget(addInfo("KivBalloonHelpButton3",
                                     "The reference drive contains the files that will be kept as originals.\nFiles on "
                                     "all other drives will be replaced by links pointing to the original on the "
                                     "reference drive."));
  drives->addWidget(referenceRow);
  // The signal also fires when code changes the text, so refilling the box or restoring a drive
  // can reach OnChange without any user action.
  connect(fReferenceDrive, &QComboBox::currentTextChanged, this, [this] { Changed(); });
  auto* layout = static_cast<QVBoxLayout*>(this->layout());
  layout->insertWidget(layout->indexOf(fLoggingPanel), fDeduplicationOptions);
  // At most one balloon is open.
  for (TKivBalloonHelpButton* info : fInfoButtons)
    info->BeforeOnClick = [this](TKivBalloonHelpButton* pSender) {
      // The clicked button is left out so that its own click still decides what happens to its
      // balloon.
      for (TKivBalloonHelpButton* other : fInfoButtons)
        if (other != pSender) other->CloseBalloonHelp();
    };
  fUndoScriptPath->setToolTip("A shell script that moves the moved files back and removes the copies.");
  // Has to come last, since it touches the widgets created above. fReferenceDrives is still empty
  // here, so the multi-drive box starts hidden.
  UpdateControlVisibility();
}

// Forgets the drives of an earlier use. The combo box itself keeps its entries until
// FillReferenceDrives rebuilds it.
void TFileOperationsFrame::Initialize() {
  fReferenceDrives.clear();
  fLastReferenceDrive.clear();
}

// More than a getter: it stores the current text, and UpdateMultiDriveOptions puts that text back
// into the box whenever cross-drive mode is on.
std::string TFileOperationsFrame::LastReferenceDrive() {
  fLastReferenceDrive = fReferenceDrive->currentText().toStdString();
  return fLastReferenceDrive;
}

// Sorting comes first because std::unique drops only adjacent equals: "/home", "/", "/home"
// becomes "/", "/home". Duplicates must go, since more than one entry is what makes the
// multi-drive options appear. The first drive is preselected, but in cross-drive mode the final
// update can replace it with the remembered one.
void TFileOperationsFrame::FillReferenceDrives() {
  std::sort(fReferenceDrives.begin(), fReferenceDrives.end());
  fReferenceDrives.erase(std::unique(fReferenceDrives.begin(), fReferenceDrives.end()), fReferenceDrives.end());
  fReferenceDrive->clear();
  for (const std::string& drive : fReferenceDrives) fReferenceDrive->addItem(QString::fromStdString(drive));
  if (!fReferenceDrives.empty()) fReferenceDrive->setCurrentIndex(0);
  UpdateMultiDriveOptions();
}

// Deduplicate is tested here because its button is added by this class; the other operations are
// left to the base.
TFileOperationType TFileOperationsFrame::MoveType() const {
  if (fDeduplicate->isChecked()) return F::Deduplicate;
  return TMoveOptionsFrame::MoveType();
}

TKivRadioButton* TFileOperationsFrame::RadioButton(TFileOperationType pType) const {
  return pType == F::Deduplicate ? fDeduplicate : TMoveOptionsFrame::RadioButton(pType);
}

// A deduplication replaces files where they are, so it needs no destination whatever the base
// answers.
bool TFileOperationsFrame::DestinationPathNeeded() const {
  return TMoveOptionsFrame::DestinationPathNeeded() && !fDeduplicate->isChecked();
}

// Of the four deduplication settings AssignTo writes, this override sets the drive mode and the
// ownership choice; the link type has its own setter, SetDeduplicationLinkType.
void TFileOperationsFrame::Apply(const TFileOperationOptions& pOptions) {
  TMoveOptionsFrame::Apply(pOptions);
  SetUseSymLinksForOtherDrives(pOptions.UseSymLinksForOtherDrives);
  SetAllowDifferentOwnership(pOptions.DeduplicationAllowDifferentOwnership);
}

// The deduplication values are written for whichever operation is selected, even if their controls
// are hidden or disabled. The reference drive is the text in the box, which may have been typed.
void TFileOperationsFrame::AssignTo(TFileOperationOptions& pOptions) const {
  TMoveOptionsFrame::AssignTo(pOptions);
  pOptions.UseSymLinksForOtherDrives = UseSymLinksForOtherDrives();
  pOptions.DeduplicationLinkType = DeduplicationLinkType();
  pOptions.DeduplicationRefDrive = fReferenceDrive->currentText().toStdString();
  pOptions.DeduplicationAllowDifferentOwnership = AllowDifferentOwnership();
}

bool TFileOperationsFrame::AllowDifferentOwnership() const { return fAllowDifferentOwnership->isChecked(); }

void TFileOperationsFrame::SetAllowDifferentOwnership(bool pValue) { fAllowDifferentOwnership->setChecked(pValue); }

bool TFileOperationsFrame::UseSymLinksForOtherDrives() const { return fCrossDrive->isChecked(); }

// Both buttons are set explicitly, so exactly one is checked afterwards, and the reference drive
// controls then follow the new mode.
void TFileOperationsFrame::SetUseSymLinksForOtherDrives(bool pValue) {
  fCrossDrive->setChecked(pValue);
  fPerDrive->setChecked(!pValue);
  UpdateMultiDriveOptions();
}

TLinkType TFileOperationsFrame::DeduplicationLinkType() const {
  if (fHardlinks->isChecked()) return TLinkType::ltHardLink;
  if (fSymlinks->isChecked()) return TLinkType::ltSymbolicLink;
  if (fShortcuts->isChecked()) return TLinkType::ltShortCut;
  return TLinkType::ltNone;
}

// Automatic and none fall back to hard links, and an unlisted value leaves the selection as it is.
// A shortcut does not survive a round trip: after setting ltShortCut, DeduplicationLinkType
// returns ltSymbolicLink.
void TFileOperationsFrame::SetDeduplicationLinkType(TLinkType pValue) {
  TKivRadioButton* button = nullptr;
  switch (pValue) {
  case TLinkType::ltSymbolicLink: button = fSymlinks; break;
  // A shortcut is a symbolic link on this system, so the one row offers both.
  case TLinkType::ltShortCut: button = fSymlinks; break;
  case TLinkType::ltHardLink:
  case TLinkType::ltAuto:
  case TLinkType::ltNone: button = fHardlinks; break;
  default: return;
  }
  for (TKivRadioButton* b : {fHardlinks, fSymlinks, fShortcuts}) b->setChecked(b == button);
  UpdateMultiDriveOptions();
}

// An empty set means no restriction is given and leaves the buttons as they are.
void TFileOperationsFrame::SetVisibleOperations(TFileOperationTypeSet pOperations) {
  if (pOperations.IsEmpty()) return;
  const std::pair<F, TKivRadioButton*> buttons[] = {{F::NoOperation, fNoOperation}, {F::MoveOperation, fMove},
                                                   {F::CopyOperation, fCopy},       {F::ZipOperation, fZip},
                                                   {F::DeleteOperation, fDelete},   {F::Deduplicate, fDeduplicate},
                                                   {F::ExecOperation, fExec}};
  int shown = 0;
  for (const auto& [type, button] : buttons) {
    button->setVisible(pOperations.Contains(type));
    shown += pOperations.Contains(type);
  }
  // Deleting without undo has no button in the table, so it is counted here, but only if normal
  // deletion has not been counted already. Either of the two alone, or both together, gives 1 and
  // thus a single operation.
  if (pOperations.Contains(F::DeleteNoUndoOperation) && !pOperations.Contains(F::DeleteOperation)) ++shown;
  // One operation leaves nothing to choose: the group shows only the destination, if any.
  fSingleOperation = shown == 1;
  for (const auto& [type, button] : buttons)
    if (fSingleOperation) button->hide();
  UpdateControlVisibility();
}

// Runs after the base version so that its own decisions about the shared panels win.
void TFileOperationsFrame::UpdateControlVisibility() {
  TMoveOptionsFrame::UpdateControlVisibility();
  const bool deduplicate = fDeduplicate->isChecked();
  fHardlinksRow->setVisible(deduplicate);
  fSymlinksRow->setVisible(deduplicate);
  fShortcutsRow->setVisible(false);
  fAllowDifferentOwnershipRow->setVisible(deduplicate);
  fDestinationBrowser->setVisible(fMove->isChecked() || fCopy->isChecked());
  // With Deduplicate as the single operation no destination is needed and the whole panel
  // disappears; a single operation that needs one keeps the panel, because the destination
  // controls are inside it.
  fMoveOperationPanel->setVisible(!fSingleOperation || DestinationPathNeeded());
  UpdateMultiDriveOptions();
}

// Can be called at any time, as it derives everything from the checked buttons and the drive
// lists. With one drive or none there is nothing to decide between drives, so the box stays
// hidden.
void TFileOperationsFrame::UpdateMultiDriveOptions() {
  fDeduplicationOptions->setVisible(fDeduplicate->isChecked() && fReferenceDrives.size() > 1);
  // Hard links cannot span file systems, so the caption says that symbolic links are used between
  // drives even though hard links are selected.
  fCrossDrive->setText(fReferenceDrives.size() > 1 && fHardlinks->isChecked()
                           ? "Cross-Drive (between drives with Symlinks)"
                           : "Cross-Drive");
  const bool cross = fCrossDrive->isChecked();
  fReferenceDriveLabel->setEnabled(cross);
  fReferenceDrive->setEnabled(cross);
  if (cross && !fLastReferenceDrive.empty()) fReferenceDrive->setCurrentText(QString::fromStdString(fLastReferenceDrive));
}

void TFileOperationsFrame::TreeFolderChosen() {
  if (fTreeUpdating || !(fMove->isChecked() || fCopy->isChecked())) return;
  const std::string folder = fDestinationTree->SelectedFolder();
  // A selection without a folder path must not clear the destination already entered.
  if (folder.empty()) return;
  SetMovePath(folder);
  PathEditExit();
  Changed();
}

void TFileOperationsFrame::SyncDestinationTree() {
  if (!fDestinationTree || !(fMove->isChecked() || fCopy->isChecked())) return;
  // The deepest folder of the destination that exists (the destination itself may be made by the move).
  std::string path = PathEdit()->text().toStdString();
  // The walk below needs an absolute path: its parents end at "/", where the loop stops. Anything
  // else leaves the tree where it is.
  if (path.empty() || path.front() != '/') return;
  // With the error code, a folder that cannot be examined counts as missing instead of throwing.
  // If only "/data" exists, "/data/new/sub" is shortened to "/data/new" and then to "/data".
  std::error_code ec;
  while (path.size() > 1 && !std::filesystem::is_directory(path, ec)) path = std::filesystem::path(path).parent_path().string();
  // Without this guard, selecting the existing ancestor would come back through TreeFolderChosen
  // and replace a destination such as "/data/new/sub" with "/data".
  fTreeUpdating++;
  fDestinationTree->SetSelectedFolder(path);
  fTreeUpdating--;
}

void TFileOperationsFrame::OperationChanged() {
  TFileOperationType type = F::NoOperation;
  try {
    // If no known operation is selected, nothing is updated or reported.
    type = MoveType();
  } catch (const EUnknownEnumException&) {
    return;
  }
  UpdateControlVisibility();
  SyncDestinationTree();
  // The operation's own listener is called before the general one, so OnChange runs when controls,
  // tree and operation are already up to date.
  if (OnChangeOperation) OnChangeOperation(type);
  Changed();
}

void TFileOperationsFrame::Changed() {
  if (OnChange) OnChange();
}

} // namespace kiv
