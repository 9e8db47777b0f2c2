// The left pane of the file-operations dialog: the move options frame with deduplication as a
// further operation (the kind of link that replaces a duplicate, and how duplicates on several
// drives are handled), a folder tree and the chosen folder's contents under the destination to
// pick a destination folder from, and the events the dialog follows: OnChangeOperation when the operation changes, OnChange when
// the destination or an option that changes the preview does.
#pragma once

#include "fileops/dialogs/Kiv.UI.MoveOptionsFrame.h"

#include <functional>
#include <memory>
#include <set>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QLabel;

namespace kiv {

class TKivBalloonHelpButton;
class TKivShellLink;
class TKivShellList;
class TKivShellTree;

class TFileOperationsFrame : public TMoveOptionsFrame {
public:
  explicit TFileOperationsFrame(QWidget* pParent = nullptr);

  // Sorted, without doubles; the owner fills them.
  void Initialize();
  std::vector<std::string>& ReferenceDrives() { return fReferenceDrives; }
  // The reference drive shown now, kept as the last one chosen.
  std::string LastReferenceDrive();
  void SetLastReferenceDrive(const std::string& pValue) { fLastReferenceDrive = pValue; }
  // Fills the reference-drive box from ReferenceDrives, the first selected.
  void FillReferenceDrives();

  TFileOperationType MoveType() const override;
  TKivRadioButton* RadioButton(TFileOperationType pType) const override;
  bool DestinationPathNeeded() const override;
  void Apply(const TFileOperationOptions& pOptions) override;
  void AssignTo(TFileOperationOptions& pOptions) const override;
  void UpdateControlVisibility() override;
  // The folder tree shows the destination (or its deepest existing folder).
  void SyncDestinationTree();

  bool UseSymLinksForOtherDrives() const;
  void SetUseSymLinksForOtherDrives(bool pValue);
  TLinkType DeduplicationLinkType() const;
  void SetDeduplicationLinkType(TLinkType pValue);
  bool AllowDifferentOwnership() const;
  void SetAllowDifferentOwnership(bool pValue);
  // Each radio button shows exactly when its type is in the set; with one type the choice goes
  // away altogether. An empty set changes nothing.
  void SetVisibleOperations(TFileOperationTypeSet pOperations);

  std::function<void()> OnChange;
  std::function<void(TFileOperationType pOperation)> OnChangeOperation;

  TKivRadioButton* DeduplicateRadioButton() const noexcept { return fDeduplicate; }
  TKivRadioButton* RadioButtonHardlinks() const noexcept { return fHardlinks; }
  TKivRadioButton* RadioButtonSymlinks() const noexcept { return fSymlinks; }
  TKivRadioButton* RadiobuttonReplaceShortcuts() const noexcept { return fShortcuts; }
  TKivRadioButton* DeduplicatePerDriveRB() const noexcept { return fPerDrive; }
  TKivRadioButton* DeduplicateCrossDriveRB() const noexcept { return fCrossDrive; }
  QComboBox* ReferenceDriveComboBox() const noexcept { return fReferenceDrive; }
  QCheckBox* AllowDifferentOwnershipCheckBox() const noexcept { return fAllowDifferentOwnership; }
  TKivGroupBox* DeduplicationOptionsPanel() const noexcept { return fDeduplicationOptions; }
  TKivShellTree* DestinationTree() const noexcept { return fDestinationTree; }
  TKivShellList* DestinationList() const noexcept { return fDestinationList; }
  // Where the list of the chosen folder's contents goes, below the tree.
  QWidget* FolderListContainer() const noexcept { return fFolderListContainer; }
  const std::vector<TKivBalloonHelpButton*>& InfoButtons() const noexcept { return fInfoButtons; }

protected:
  void OperationChanged() override;
  void Changed() override;

private:
  void UpdateMultiDriveOptions();
  void TreeFolderChosen();

  TKivRadioButton* fDeduplicate;
  TRadioButtonGroup* fLinkTypes;
  TRadioButtonGroup* fDriveModes;
  TKivRadioButton* fHardlinks;
  TKivRadioButton* fSymlinks;
  TKivRadioButton* fShortcuts;
  QWidget* fHardlinksRow;
  QWidget* fSymlinksRow;
  QWidget* fShortcutsRow;
  QCheckBox* fAllowDifferentOwnership;
  QWidget* fAllowDifferentOwnershipRow;
  TKivGroupBox* fDeduplicationOptions;
  TKivRadioButton* fPerDrive;
  TKivRadioButton* fCrossDrive;
  QLabel* fReferenceDriveLabel;
  QComboBox* fReferenceDrive;
  QWidget* fDestinationBrowser;
  TKivShellTree* fDestinationTree = nullptr;
  QWidget* fFolderListContainer;
  TKivShellList* fDestinationList = nullptr;
  // Keeps the tree and the list on one folder; goes before them, detaching both.
  std::unique_ptr<TKivShellLink> fShellLink;
  std::vector<TKivBalloonHelpButton*> fInfoButtons;
  std::vector<std::string> fReferenceDrives;
  std::string fLastReferenceDrive;
  int fTreeUpdating = 0;
  bool fSingleOperation = false;
};

} // namespace kiv
