// The modeless "Bulk Rename" window: the rule list and its editor on the left, the preview of
// the items with their new names and the result of the last run on the right. One window exists
// in the process; a new selection replaces its items and keeps the rules. The preview is computed
// on a worker from copies of the rules and names; the run and the undo compute the names again
// themselves. Main thread.
#pragma once

#include "fileops/rename/Kiv.FileOperations.BulkRename.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "model/Vastmere.Interfaces.h"
#include "ui/controls/Kiv.UI.Form.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QAction;
class QButtonGroup;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QRadioButton;
class QSpinBox;
class QStackedWidget;

namespace kiv {

class TKivStringListView;
class TPreviewListFrame;
class TDialogHeaderFrame;
class TUpdateAggregator;

using TGetRootsEvent = std::function<void(QObject* pSender, Ref<IScanRoots>& pRoots)>;

class TRenamerDialog : public TKIVForm {
public:
  explicit TRenamerDialog(QWidget* pOwner = nullptr, const THierarchicalObjects& pHierarchicalObjects = {});
  ~TRenamerDialog() override;

  // Opens (or reuses) the one window with the items.
  static void ShowRenameDialog(QWidget* pOwner, const THierarchicalObjects& pHierarchicalObjects,
                               TGetRootsEvent pOnGetRoots, TCloseEvent pOnClose);
  static TRenamerDialog* Instance();
  // With "-RENAMER" on the command line: the window as the program's only one, on the paths that
  // follow the switch or those of the "-IMPORT" list file; runs the event loop and returns its
  // result. -1 when the switch is not there.
  // pStopRequested, asked now and then, closes the window as the user would (a stop signal).
  static int HandleCommandLineParameters(const std::vector<std::string>& pArguments,
                                         const std::function<bool()>& pStopRequested = {});
  // The paths of a list file, one a line, blanks and one pair of enclosing quotes removed; in a
  // list with NUL bytes each path ends with one and is kept as it is. EOSError when it cannot be
  // read.
  static std::vector<std::string> ReadPathListFile(const std::string& pFileName);

  void LoadPaths(const std::vector<std::string>& pPaths);
  void SetOnGetRoots(TGetRootsEvent pHandler) { fOnGetRoots = std::move(pHandler); }

  // For tests and the pictures: the parts of the window.
  TKivStringListView* RulesList() const noexcept { return fRulesList; }
  TPreviewListFrame* PreviewListFrame() const noexcept { return fPreviewFrame; }
  QComboBox* RuleTypes() const noexcept { return fComboBoxRenameRules; }
  QAction* Action(const std::string& pName) const;
  // The rules in order of application.
  const std::vector<Ref<IRenamingRule>>& Rules() const noexcept { return fRules; }
  // The items in the order of their numbers.
  THierarchicalObjects Items() const;
  // Waits (pumping the main thread) until the preview of the current items and rules is shown.
  bool WaitForPreview(int pTimeoutMs = 60000);
  // The preview's new name and refusal of an item; none before the preview reached it.
  const TRenameOutcome* PreviewOf(const Ref<IHierarchicalObject>& pItem) const;
  // The result of the last run for an item; none when it was not processed.
  const TRenameOutcome* ResultOf(const Ref<IHierarchicalObject>& pItem) const;
  // The texts of the four columns of an item's row.
  std::vector<std::string> RowTexts(const Ref<IHierarchicalObject>& pItem);
  // The text the copy and export actions produce.
  std::string ExportNames(bool pNewNames, bool pWithPath) const;
  std::string BuildFullReport(const std::string& pSeparator) const;

  void ExecuteRename();
  void UndoRename();
  void AddRule(TRenamingType pType);
  void InsertRule(const Ref<IRenamingRule>& pRule, size_t pIndex);
  void DeleteSelectedRules();
  void EditRule(const Ref<IRenamingRule>& pRule);
  void ClearEditor();
  Ref<IRenamingRule> CreateRuleFromPage();
  void SaveRulesToOptions();
  void LoadRulesFromOptions();
  void ReplaceRules(const TRenamingConfigurations& pConfigurations);
  void RequestPreview();
  // Back to the page of the rule being edited, the editor's first page without one.
  void ShowNormalPage();

  // The editor's controls by their names.
  QLineEdit* EditSearchFor = nullptr;
  QLineEdit* EditReplaceWith = nullptr;
  QCheckBox* CheckBoxUseRegExReplace = nullptr;
  QLineEdit* EditInsert = nullptr;
  QRadioButton* RadioButtonPrefix = nullptr;
  QRadioButton* RadioButtonSuffix = nullptr;
  QRadioButton* RadioButtonInsertAtPosition = nullptr;
  QSpinBox* SpinEditInsertPosition = nullptr;
  QCheckBox* CheckBoxInsertFromRight = nullptr;
  QSpinBox* SpinEditStartValue = nullptr;
  QRadioButton* RadioButtonSerializePrefix = nullptr;
  QRadioButton* RadioButtonSerializeSuffix = nullptr;
  QRadioButton* RadioButtonSerializeAtPosition = nullptr;
  QSpinBox* SpinEditSerializeAtPosition = nullptr;
  QCheckBox* CheckBoxSerializeFromRight = nullptr;
  QCheckBox* CheckBoxPadToLength = nullptr;
  QSpinBox* SpinEditPadToLength = nullptr;
  QRadioButton* RadioButtonDeleteText = nullptr;
  QLineEdit* EditDeleteText = nullptr;
  QRadioButton* RadioButtonDeletePosition = nullptr;
  QSpinBox* SpinEditDeletePosition = nullptr;
  QSpinBox* SpinEditDeleteLength = nullptr;
  QCheckBox* CheckBoxDeleteFromRight = nullptr;
  QCheckBox* CheckBoxUseRegExDelete = nullptr;
  QRadioButton* RadioButtonUppercase = nullptr;
  QRadioButton* RadioButtonLowerCase = nullptr;
  QRadioButton* RadioButtonFirstLetterUppercase = nullptr;
  QRadioButton* RadioButtonFileNameOnly = nullptr;
  QRadioButton* RadioButtonFileNameAndExtension = nullptr;
  QRadioButton* RadioButtonExtensionOnly = nullptr;

protected:
  // Files and folders dropped on the preview list join the items.
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
  void DoShow() override;
  void DoClose(TCloseAction& pAction) override;

private:
  struct TEntry {
    Ref<IHierarchicalObject> Item;
    TRenameCandidate Name;
  };
  struct TPreview;
  struct TShared;

  void BuildWindow();
  QWidget* BuildEditor();
  void TellInterruptedRuns();
  void BuildActions();
  void InitializeModel(const THierarchicalObjects& pItems);
  void InitializeLists();
  void AddEntry(const Ref<IHierarchicalObject>& pItem);
  void RebuildEntriesFromList();
  void UserInputChanged();
  void RuleTypeChanged();
  void RulesChanged();
  void RuleClicked();
  void UpdateActions();
  void PreviewArrived(std::shared_ptr<const TPreview> pPreview);
  void RemoveSelectedItems();
  void AddFilesOrFolders(bool pFolders);
  void CopyOrExport(bool pExport, bool pNewNames, bool pWithPath, bool pFullReport);
  void SaveRulesToFile();
  void LoadRulesFromFile();
  void ShowPage(int pIndex);
  std::vector<Ref<IHierarchicalObject>> SelectedItems() const;
  TRenamingScope ChosenScope() const;
  bool NameChanges(const Ref<IHierarchicalObject>& pItem) const;

  TDialogHeaderFrame* fHeader = nullptr;
  TKivStringListView* fRulesList = nullptr;
  QComboBox* fComboBoxRenameRules = nullptr;
  QStackedWidget* fCardPanel = nullptr;
  QLabel* fLabelSearchFor = nullptr;
  TPreviewListFrame* fPreviewFrame = nullptr;
  QPushButton* fButtonExecute = nullptr;
  QPushButton* fButtonUndo = nullptr;
  QPushButton* fButtonClose = nullptr;
  QMenu* fAddMenu = nullptr;
  QMenu* fRulesMenu = nullptr;
  std::unordered_map<std::string, QAction*> fActions;

  std::vector<Ref<IRenamingRule>> fRules;
  Ref<IRenamingRule> fRuleBeingEdited;
  int fEditing = 0;
  std::vector<TEntry> fEntries;
  std::unordered_set<std::string> fKeys;
  std::shared_ptr<const std::vector<TRenameCandidate>> fCandidates;
  std::shared_ptr<const TPreview> fPreview;
  std::unordered_map<IHierarchicalObject*, TRenameOutcome> fRenameResults;
  std::unordered_map<IHierarchicalObject*, std::string> fOriginalNames;
  // Keeps every item that has a result or an original name alive as long as its entry.
  std::vector<Ref<IHierarchicalObject>> fProcessed;
  std::shared_ptr<TShared> fShared;
  Ref<TUpdateAggregator> fUpdateAggregator;
  Ref<IScanRoots> fRoots;
  TGetRootsEvent fOnGetRoots;
  bool fRootsCreated = false;
};

// The window as the main window's bulk renamer.
void RegisterBulkRenameDialog();

} // namespace kiv
