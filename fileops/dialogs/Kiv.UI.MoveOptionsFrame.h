// The editor of one file operation's options on a destination, as the scheduler's task editor
// shows it: the operation (move, copy, delete, zip, pass to a program, or none), the destination,
// what happens to existing files, the link left behind by a move, what is preserved, and the log
// and undo files. Apply shows a record and AssignTo writes the frame's state back into one.
//
// A destination URL may carry a user name and password: the path field never shows them,
// MovePath gives the password only enciphered, and the record keeps it for the operation; the
// record's stored form and the task's command line encipher it ("-ENC").
#pragma once

#include "lib/io/Kiv.Net.URL.h"
#include "fileops/engine/types/Kiv.RaziRovorAzidodovir.FileOperationOptions.h"

#include <QWidget>

#include <functional>
#include <string>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;

namespace kiv {

class TKivGroupBox;
class TKivRadioButton;
class TKivSpinEditEx;
class TRadioButtonGroup;

class TMoveOptionsFrame : public QWidget {
public:
  explicit TMoveOptionsFrame(QWidget* pParent = nullptr);
  ~TMoveOptionsFrame() override = default;

  virtual TFileOperationType MoveType() const;
  virtual void SetMoveType(TFileOperationType pType);
  // The destination with an enciphered password (when the field shows the kept URL), else the
  // field's text. Writing takes a path, a URL, or a URL whose password is enciphered.
  std::string MovePath() const;
  void SetMovePath(const std::string& pValue);
  TFileOperationFlags MoveFlags() const;
  TLinkType MoveLeaveLinkType() const;
  void SetMoveLeaveLinkType(TLinkType pType);
  bool DeleteEmptyFoldersAfterMove() const;
  void SetDeleteEmptyFoldersAfterMove(bool pValue);
  bool KeepOriginalItemsAfterZip() const;
  void SetKeepOriginalItemsAfterZip(bool pValue);
  bool PreservePermissions() const;
  void SetPreservePermissions(bool pValue);
  bool PreserveTimestamps() const;
  void SetPreserveTimestamps(bool pValue);
  TFileCollisionBehavior FileCollisionBehavior() const;
  void SetFileCollisionBehavior(TFileCollisionBehavior pValue);
  std::string LogFile() const;
  void SetLogFile(const std::string& pValue);
  std::string UndoScript() const;
  void SetUndoScript(const std::string& pValue);
  int PreserveDirectoryLevel() const;
  void SetPreserveDirectoryLevel(int pValue);

  virtual void Apply(const TFileOperationOptions& pOptions);
  virtual void AssignTo(TFileOperationOptions& pOptions) const;
  virtual bool DestinationPathNeeded() const;
  // Asks before going on when the URL destination cannot honour a chosen option.
  bool VerifyOperationSettings();

  // The browse button of the destination; tests answer instead of the scan-target dialog.
  void PathEditButtonClick();
  using TBrowser = std::function<TURL(const TURL& pInitial)>;
  static void SetBrowser(TBrowser pBrowser);
  // The temporary folder with a trailing "/", under which earlier versions proposed their
  // destinations; a remembered destination there was their default, not a choice.
  static std::string TemporaryFolder();
  // A move or copy goes to the user's home folder unless the user chose another folder.
  static std::string DefaultMoveFolder();
  // The archive proposed until the user chooses one; the file-operations dialog puts it beside
  // the selection.
  void SetDefaultZipPath(const std::string& pPath) { fDefaultZipPath = pPath; }
  // The destination of that kind the frame proposes: the one the user chose last, else the
  // default (move and copy, zip, exec), which is never remembered as a choice.
  std::string ProposedDestination(TFileOperationType pType) const;
  std::string DefaultDestination(TFileOperationType pType) const;
  // Whether the user changed "Keep original items after zipping" or the directory level in this
  // frame; only such a choice is remembered.
  bool ZipKeepChosen() const noexcept { return fZipKeepChosen; }
  bool DirectoryLevelChosen() const noexcept { return fLevelChosen; }
  // Whether the user may preserve permissions (the effective user is root); tests choose.
  static std::function<bool()> IsAdministrator;

  // The controls hosts use directly.
  TKivGroupBox* MoveOperationPanel() const noexcept { return fMoveOperationPanel; }
  TKivRadioButton* NoOperationRadioButton() const noexcept { return fNoOperation; }
  virtual TKivRadioButton* RadioButton(TFileOperationType pType) const;
  QCheckBox* RecycleCheckBox() const noexcept { return fRecycle; }
  QCheckBox* LeaveShortcutCheckbox() const noexcept { return fLeaveShortcut; }
  QComboBox* LeaveShortcutComboBox() const noexcept { return fLeaveShortcutCombo; }
  QCheckBox* ZipKeepCheckBox() const noexcept { return fZipKeep; }
  QCheckBox* ExecInTurnCheckBox() const noexcept { return fExecInTurn; }
  QCheckBox* DeleteEmptyFoldersCheckBox() const noexcept { return fDeleteEmptyFolders; }
  QCheckBox* PreservePermissionsCheckBox() const noexcept { return fPreservePermissions; }
  QCheckBox* PreserveTimeStampsCheckbox() const noexcept { return fPreserveTimestamps; }
  QCheckBox* PreserveDirStructureCheckBox() const noexcept { return fPreserveDirStructure; }
  TKivSpinEditEx* PreserveDirLevelSpinEdit() const noexcept { return fPreserveDirLevel; }
  QCheckBox* LogOperationsCheckBox() const noexcept { return fLogOperations; }
  QCheckBox* UndoScriptCheckBox() const noexcept { return fUndoScript; }
  QLineEdit* PathEdit() const noexcept { return fPathEdit; }
  QLineEdit* LogFilePathEdit() const noexcept { return fLogFilePath; }
  QLineEdit* UndoScriptPathEdit() const noexcept { return fUndoScriptPath; }
  QComboBox* HandleExistingFilesComboBox() const noexcept { return fHandleExisting; }
  // Leaving the destination field keeps it as the last destination of its kind.
  void PathEditExit();
  virtual void UpdateControlVisibility();

protected:
  // After the operation changed, and after any other change a host follows.
  virtual void OperationChanged() {}
  virtual void Changed() {}
  void MoveTypeRadioButtonClick();
  void PathEditChange();
  void LeaveShortcutCheckboxClick();
  void UpdateDeleteEmptyFoldersEnabled();
  std::string ShownDestination() const;

  TKivGroupBox* fMoveOperationPanel;
  TKivGroupBox* fMoveOptionsPanel;
  TKivGroupBox* fLoggingPanel;
  TRadioButtonGroup* fRadioGroup;
  TKivRadioButton* fNoOperation;
  TKivRadioButton* fDelete;
  TKivRadioButton* fMove;
  TKivRadioButton* fCopy;
  TKivRadioButton* fZip;
  TKivRadioButton* fExec;
  QWidget* fDestinationPanel;
  QLineEdit* fPathEdit;
  QToolButton* fPathButton;
  bool fFolderMode = true;
  QWidget* fHandleExistingPanel;
  QComboBox* fHandleExisting;
  QWidget* fLeaveShortcutPanel;
  QCheckBox* fLeaveShortcut;
  QComboBox* fLeaveShortcutCombo;
  QCheckBox* fZipKeep;
  QCheckBox* fExecInTurn;
  QCheckBox* fRecycle;
  QCheckBox* fDeleteEmptyFolders;
  QCheckBox* fPreservePermissions;
  QWidget* fPreserveDirLevelPanel;
  QCheckBox* fPreserveDirStructure;
  TKivSpinEditEx* fPreserveDirLevel;
  QCheckBox* fPreserveTimestamps;
  QWidget* fUndoScriptPanel;
  QCheckBox* fLogOperations;
  QLineEdit* fLogFilePath;
  QCheckBox* fUndoScript;
  QLineEdit* fUndoScriptPath;
  TURL fDestinationURL;
  int fUpdating = 0;
  std::string fDefaultZipPath;
  bool fZipKeepChosen = false;
  bool fLevelChosen = false;
};

} // namespace kiv
