// The modal "File Operation" dialog: the file operations frame on the left, the number and size of
// the affected items and a preview of what happens to each on the right. "&Execute" checks the
// settings and starts the operation on the engine (a deduplication goes back to its caller),
// "&Save && Close" keeps the settings without running anything. The last settings are kept as
// named values of the global options ("MovePath", "ZipPath", "ExecPath" and the "FileOp_" family).
#pragma once

#include "fileops/engine/types/Kiv.RaziRovorAzidodovir.FileOperationOptions.h"
#include "options/Vastmere.ToolForms.h"

#include <QDialog>

#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>

class QCheckBox;
class QFrame;
class QLabel;
class QPushButton;

namespace kiv {

struct TVirtualNode;
using PVirtualNode = TVirtualNode*;
class TDialogHeaderFrame;
class TFileOperationsFrame;
class TKivGlobalOptions;
class TPreviewListFrame;

// Per duplicate group: the member the duplicates on each drive are linked to, and how many
// members (and affected members) each drive holds.
struct TDeduplicationGroupInformation {
  std::map<std::string, Ref<IHierarchicalObject>> fDestinationPerDrive;
  std::map<std::string, int32_t> fNumberOfFilesPerDrive;
  std::map<std::string, int32_t> fNumberOfAffectedPerDrive;

  static TDeduplicationGroupInformation Create(const Ref<IFileGroup>& pGroup, const std::set<IHierarchicalObject*>& pAffected,
                                               const std::set<std::string>& pDrives);
  Ref<IHierarchicalObject> GetDestinationForDrive(const std::string& pDrive) const;
  bool IsDestinationForDrive(const Ref<IHierarchicalObject>& pItem, const std::string& pDrive) const;
  int32_t NumberOfSupportedDrivesInvolved() const;
  int32_t NumberOfFilesPerDrive(const std::string& pDrive) const;
  int32_t NumberOfAffectedFilesPerDrive(const std::string& pDrive) const;
};

// What the deduplication preview asks, computed once when the dialog is shown.
class TDeduplicationFileLookupCache {
public:
  TDeduplicationFileLookupCache(const THierarchicalObjects& pObjects, const THierarchicalObjects& pGroups);

  bool IsAffected(const Ref<IHierarchicalObject>& pItem, bool pPerDriveMode) const;
  bool IsDestination(const Ref<IHierarchicalObject>& pItem, const std::string& pReferenceDrive, bool pCrossDriveMode) const;
  Ref<IHierarchicalObject> GetDestinationInGroup(const Ref<IHierarchicalObject>& pItem, const std::string& pReferenceDrive,
                                                 bool pCrossDriveMode) const;
  const TDeduplicationGroupInformation* TryGetGroupInfo(IInterface* pGroup) const;
  // The effective drives of all members of all groups.
  const std::set<std::string>& Drives() const noexcept { return fDrives; }
  // The group an item belongs to (its parent), or null.
  static IInterface* GroupOf(const Ref<IHierarchicalObject>& pItem);

private:
  std::set<std::string> fDrives;
  std::set<IHierarchicalObject*> fAffectedFiles;
  std::map<IInterface*, TDeduplicationGroupInformation> fGroupInfoMap;
};

class TFileOperationsDialog : public QDialog {
public:
  explicit TFileOperationsDialog(const THierarchicalObjects& pObjects, QWidget* pParent = nullptr);
  ~TFileOperationsDialog() override;

  // Modal; unless the result is 2 (Cancel) pOptions receives the settings; 1 (OK) also starts the
  // operation (but a deduplication). Without user interface the dialog answers 1 at once.
  static int ShowFileOperationDialog(const THierarchicalObjects& pObjects, TFileOperationOptions& pOptions,
                                     const TFileOperationDialogOptions& pDialogOptions);
  // Tests act on the dialog once it is shown.
  static std::function<void(TFileOperationsDialog& pDialog)> OnShown;

  static std::string GetEffectiveDrive(const Ref<IHierarchicalObject>& pItem);
  // Whether a drive is a network file system (NFS, SMB, sshfs and other FUSE mounts); tests choose.
  static std::function<bool(const std::string& pDrive)> IsRemoteDrive;
  static constexpr const char* NetworkDriveNoticeID = "DeduplicateOnNetworkdrivesID";
  static bool IsSupportedForDeduplication(const Ref<IHierarchicalObject>& pItem);

  void Apply(const TFileOperationOptions& pOptions);
  void AssignTo(TFileOperationOptions& pOptions) const;
  void SetDialogOptions(const TFileOperationDialogOptions& pOptions) { fDialogOptions = pOptions; }
  void SetNumberOfFiles(int32_t pValue);
  void SetTotalSizeOfFiles(int64_t pValue);
  void SetMarkState(TMarkState pValue);
  int ShowModal();

  TFileOperationsFrame* Frame() const noexcept { return fFrame; }
  TPreviewListFrame* PreviewFrame() const noexcept { return fPreview; }
  QPushButton* OKButton() const noexcept { return fOK; }
  QPushButton* CancelButton() const noexcept { return fCancel; }
  QPushButton* CloseButton() const noexcept { return fClose; }
  QLabel* NumberOfFilesLabel() const noexcept { return fNumberOfFiles; }
  QLabel* TotalSizeOfFilesLabel() const noexcept { return fTotalSize; }
  TDialogHeaderFrame* HeaderFrame() const noexcept { return fHeader; }
  QFrame* WarningPanel() const noexcept { return fWarningPanel; }
  QCheckBox* DontShowAgainCheckBox() const noexcept { return fDontShowAgain; }
  // The preview's texts, row by row in the shown order (children after their group), cells
  // joined by " | ".
  std::vector<std::string> PreviewTexts();
  const TFileOperationOptions& CurrentOptions() const noexcept { return fCurrentOptions; }

protected:
  void showEvent(QShowEvent* pEvent) override;
  void done(int pResult) override;

private:
  enum class TColumn : uint8_t { Name, Path, NewPath, Command, Operation };

  void FormShow();
  void OperationChanged();
  void FrameChanged();
  void UpdateHeader();
  void UpdateCountLabels();
  void ConfigurePreviewColumns();
  void PreviewText(PVirtualNode pNode, int pColumn, std::string& pText);
  // What the preview tells of a target that exists, by the rule for existing files.
  std::string ConflictNote(const Ref<IHierarchicalObject>& pItem, const std::string& pTarget) const;
  void PreviewHint(PVirtualNode pNode, int pColumn, std::string& pHint);
  // The state of a member row of a deduplication: 0 not supported, 1 kept, 2 replaced, 3 unchanged.
  int DeduplicationState(const Ref<IHierarchicalObject>& pItem) const;
  TLinkType EffectiveLinkType(const Ref<IHierarchicalObject>& pItem) const;
  void ExecuteClicked();
  bool CloseQuery();
  // False when the settings could not be stored.
  bool StoreSettings();
  void ReadStoredSettings();
  // The link type, the multi-drive mode and whether differently owned duplicates are replaced.
  void ReadStoredDeduplicationSettings(TKivGlobalOptions& pOptions);
  // The notice that hard links may not show over a network file system.
  void CheckNetworkDrives(const std::set<std::string>& pDrives);

  THierarchicalObjects fObjects;
  TMarkState fMarkState = TMarkState::ms_Checked;
  int64_t fTotalSizeOfFiles = 0;
  int32_t fNumberOfFilesValue = 0;
  TFileOperationOptions fCurrentOptions;
  TFileOperationDialogOptions fDialogOptions;
  std::unique_ptr<TDeduplicationFileLookupCache> fFileLookupCache;
  std::vector<TColumn> fColumns;
  bool fShown = false;

  TDialogHeaderFrame* fHeader;
  TFileOperationsFrame* fFrame;
  TPreviewListFrame* fPreview;
  QLabel* fNumberOfFilesStatic;
  QLabel* fNumberOfFiles;
  QLabel* fTotalSizeStatic;
  QLabel* fTotalSize;
  QPushButton* fOK;
  QPushButton* fCancel;
  QPushButton* fClose;
  QFrame* fWarningPanel;
  QCheckBox* fDontShowAgain;
};

// Registers the dialog as the program's IFileOperationsDialog.
void RegisterFileOperationsDialog();

} // namespace kiv
