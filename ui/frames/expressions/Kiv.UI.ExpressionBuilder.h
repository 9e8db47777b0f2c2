// The visual editor of a filter expression tree: a root "And"/"Or" group row holding condition
// rows and further group rows, each condition row with a type, an operator and a value editor
// chosen by the kind of condition. Rows build their controls when first painted (a group builds
// its first 20 at once), so trees of thousands of conditions open without a stall. A row whose
// value cannot be used shows why, is framed red and is left out when the tree is read back.
// Main thread only.
#pragma once

#include "Kiv.ColumnManager.Interfaces.h"
#include "Kiv.Expressions.Types.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;

namespace kiv {

class TCheckListCombobox;
class TExpressionBuilder;
class TExpressionEdit;
class TExpressionOperatorSelector;
class TExpressionTypeSelector;
class TKivComboBox;
class TKivIntervalPickerPanel;
class TKivSpinEditEx;
class TSizeValueEdit;
class TPermissionValueEdit;

// Widths of the type, operator and value controls at 96 dpi, shared by all rows of a builder.
struct TPanelSizeInformation {
  int ExpressionTypeWidth = 100;
  int OperatorWidth = 100;
  int ValueWidth = 150;
  static TPanelSizeInformation Create(int pExpressionTypeWidth, int pOperatorWidth, int pValueWidth) {
    return {pExpressionTypeWidth, pOperatorWidth, pValueWidth};
  }
};

enum class TDragMarkerState : uint8_t { DragEnter, DragLeave, DragMove };

class TExpressionPanel : public QWidget {
public:
  TExpressionPanel(TExpressionBuilder* pOwner, const TPanelSizeInformation& pPanelSizeInformation);
  ~TExpressionPanel() override;

  // Creates the controls now; nothing when they exist.
  void Initialize();
  // Initialize on at most pAmount descendant rows, in pre-order.
  void InitializeSomeChildPanels(int pAmount);
  bool SubControlsInitialized() const { return fSubControlsInitialized; }

  // The row's condition, or the group with its valid rows; nil while the row is not valid.
  Ref<IExpression> GetExpression();
  // Shown at once when the controls exist, else kept until they do.
  void SetExpression(const Ref<IExpression>& pExpression);
  bool IsValid();
  // Why the row is left out, empty when it is not.
  std::string ValidationError();
  bool IsMultiExpressionPanel() const;
  TExpressionPanel* GetParentPanel() const;

  void AddChildPanel(TExpressionPanel* pChildPanel);
  void RemoveChildPanel(TExpressionPanel* pChildPanel);
  int ChildPanelCount() const;
  std::vector<TExpressionPanel*> ChildPanels() const;
  QWidget* ChildPanelArea() const { return fChildPanelArea; }
  QPushButton* AddNewButton() const { return fAddNewButton; }
  int Index() const;
  void SetIndex(int pIndex);
  int Level() const { return fLevel; }

  bool Selected() const { return fSelected; }
  void SetSelected(bool pValue);
  bool Active() const { return fActive; }
  void SetActive(bool pValue) { ChangeActive(pValue, true); }
  void CheckActiveState();

  void UpdateDragMarker(TDragMarkerState pState, int pY);
  int DragPosition() const { return fDragPosition; }
  QWidget* CheckMouseOverResizeArea(int pX, int pY);
  bool IsResizing() const { return fResizingSubControl != nullptr; }
  const TPanelSizeInformation& PanelSizeInformation() const { return fPanelSizeInformation; }
  void SetPanelSizeInformation(const TPanelSizeInformation& pValue);

  void SetExpressionPanelConfiguration(const Ref<IExpressionPanelConfiguration>& pValue);
  const Ref<IExpressionPanelConfiguration>& ExpressionPanelConfiguration() const { return fConfiguration; }
  bool ShowCheckbox = false;
  // Re-reads the selected entry (file groups may have changed).
  void Refresh();
  std::string ToString() const;

  TExpressionTypeSelector* TypeSelector() const { return fExpressionTypeSelection; }
  TExpressionOperatorSelector* OperatorSelector() const { return fOperatorSelection; }
  QWidget* ValueEditor() const { return fCurrentValueSelection; }
  QLabel* ErrorLabel() const { return fErrorLabel; }
  QCheckBox* CheckBox() const { return fCheckbox; }

  std::function<void(TExpressionPanel*)> OnChange;
  std::function<void(TExpressionPanel*)> OnSelect;
  std::function<void(TExpressionPanel*)> OnAddNewButtonClicked;
  std::function<void(TExpressionPanel*, Qt::KeyboardModifiers)> OnClicked;
  std::function<void(TExpressionPanel*, const TPanelSizeInformation&)> OnPanelSizeInformationChanged;

protected:
  void paintEvent(QPaintEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void mouseMoveEvent(QMouseEvent* pEvent) override;
  void mouseReleaseEvent(QMouseEvent* pEvent) override;

private:
  enum class TEditorKind : uint8_t { None, Date, Size, Number, CheckList, Combo, Permissions, Text };
  static TEditorKind KindOf(const Ref<IExpressionType>& pType);

  void CreateSubControls();
  void LoadExpressionTypes();
  void ExpressionTypeSelectionChange();
  void RestoreLastExpressionType();
  void UpdateSubControls();
  void MakeGroupPanel();
  void MakeConditionPanel();
  void CreateOperatorSelection(const Ref<IExpressionType>& pType);
  void CreateValueSelection(const Ref<IExpressionType>& pType);
  void OperatorSelectionChange();
  void UpdateRegExValidation();
  void ApplyCachedExpression();
  void EnsureExpressionTypeSupported(const Ref<IExpressionType>& pType);
  void SetOperatorCaption(const std::string& pCaption, TStringOperatorOptions pOptions);
  void ChangeActive(bool pValue, bool pPropagate);
  void UpdateActiveAppearance();
  void UpdateColors();
  void UpdateValidityMark();
  void DoChange();
  void SelectOtherExpressionType();
  TExpressionBuilder* Builder() const { return fBuilder; }

  TExpressionBuilder* fBuilder;
  QHBoxLayout* fLayout;
  QCheckBox* fCheckbox = nullptr;
  TExpressionTypeSelector* fExpressionTypeSelection = nullptr;
  TExpressionOperatorSelector* fOperatorSelection = nullptr;
  TExpressionEdit* fTextValueSelection = nullptr;
  TKivComboBox* fComboboxValueSelection = nullptr;
  TKivSpinEditEx* fNumericValueSelection = nullptr;
  TSizeValueEdit* fSizeValueSelection = nullptr;
  TKivIntervalPickerPanel* fDateValueSelection = nullptr;
  TCheckListCombobox* fChecklistValueSelection = nullptr;
  TPermissionValueEdit* fPermissionValueSelection = nullptr;
  QWidget* fCurrentValueSelection = nullptr;
  TEditorKind fCurrentKind = TEditorKind::None;
  QLabel* fErrorLabel = nullptr;
  bool fSelected = false;
  bool fActive = true;
  int fUpdating = 0;
  Ref<IExpression> fCachedExpression;
  Ref<IExpression> fUnsupportedExpression;
  std::string fUnsupportedError;
  QWidget* fChildPanelArea = nullptr;
  QVBoxLayout* fChildLayout = nullptr;
  QPushButton* fAddNewButton = nullptr;
  Ref<IExpressionType> fLastSelectedExpressionType;
  bool fSubControlsInitialized = false;
  bool fInitializeQueued = false;
  QWidget* fResizingSubControl = nullptr;
  TPanelSizeInformation fPanelSizeInformation;
  int fLevel = 0;
  int fDragPosition = -1;
  Ref<IExpressionPanelConfiguration> fConfiguration;
  int fConfigurationToken = 0;
  bool fIsMultiExpressionPanel = false;
  bool fMarkedInvalid = false;
};

class TExpressionBuilder : public QWidget {
public:
  explicit TExpressionBuilder(QWidget* pParent = nullptr);
  ~TExpressionBuilder() override;

  // The tree the rows describe, flattened; writing shows a tree (nil: one empty row).
  Ref<IExpression> GetExpressionTree();
  void SetExpressionTree(const Ref<IExpression>& pTree);
  TAvailableExpressions GetAvailableExpressions() const { return fAvailableExpressions; }
  void SetAvailableExpressions(TAvailableExpressions pValue);
  std::string GetCaption() const { return fCaption; }
  void SetCaption(const std::string& pValue);
  bool ShowCheckboxes = false;
  std::function<void(TExpressionBuilder*)> OnChange;
  // Bulk work: rows added meanwhile are not selected and a set change does not show the tree again.
  void BeginUpdate() { ++fUpdating; }
  void EndUpdate() { --fUpdating; }
  bool IsUpdating() const { return fUpdating > 0; }

  int GetMaxLevel() const;
  TExpressionPanel* RootExpressionPanel() const { return fRootExpressionPanel; }
  TExpressionPanel* AddExpressionPanel(TExpressionPanel* pParent);
  std::vector<TExpressionPanel*> GetSelectedPanels() const;
  TExpressionPanel* GetInsertionParent() const;
  void ShowExpressionTree(const Ref<IExpression>& pTree);
  void FillPanelFromExpression(const Ref<IExpression>& pExpression, TExpressionPanel* pPanel);
  void DeletePanel(TExpressionPanel* pPanel);
  void ClearSelection();
  // Post-order: children before their group, pPanel last.
  static void ForEachPanel(TExpressionPanel* pPanel, const std::function<void(TExpressionPanel*)>& pProc);
  const TPanelSizeInformation& PanelSizeInformation() const { return fPanelSizeInformation; }
  const Ref<IExpressionPanelConfiguration>& ExpressionPanelConfiguration() const { return fExpressionPanelConfiguration; }

  // Editing commands of the toolbar, the menu and the keys.
  QAction* AddNewAction() const { return fAddNewAction; }
  QAction* DeleteAction() const { return fDeleteAction; }
  QAction* MoveUpAction() const { return fMoveUpAction; }
  QAction* MoveDownAction() const { return fMoveDownAction; }
  QAction* ShowMenuAction() const { return fShowMenuAction; }
  QAction* AddAndExpressionAction() const { return fAddAndExpressionAction; }
  QAction* AddOrExpressionAction() const { return fAddOrExpressionAction; }
  QAction* ActivateDeactivateAction() const { return fActivateDeactivateAction; }
  QAction* NegateAction() const { return fNegateAction; }
  QAction* CopyToClipboardAction() const { return fCopyToClipboardAction; }
  QAction* PasteFromClipboardAction() const { return fPasteFromClipboardAction; }
  QMenu* PopupMenu() const { return fPopupMenu; }
  // Prepares the menu as its opening does (selection, Enable/Disable caption).
  void PreparePopupMenu();

  static const TExpressionTypes& AllExpressionTypes() { return TExpressionTypeSets::AllExpressionTypes(); }
  // The product's column catalogue, which "More filter types..." offers; set by the program.
  static Ref<IColumnManager> ColumnManager;
  // Lets the user pick one column of the catalogue; false when cancelled. Set by the program.
  static std::function<bool(QWidget* pParent, const Ref<IColumnManager>& pColumns, TShellColumnId& pColumn)>
      ColumnChooser;

protected:
  void resizeEvent(QResizeEvent* pEvent) override;
  void keyPressEvent(QKeyEvent* pEvent) override;

private:
  friend class TExpressionPanel;
  void CreateActions();
  void PlaceButtonPanel();
  void PanelClicked(TExpressionPanel* pPanel, Qt::KeyboardModifiers pModifiers);
  void RowChanged();
  void ApplyPanelSizeInformation(const TPanelSizeInformation& pValue);
  void LoadInto(const Ref<IExpression>& pExpression, TExpressionPanel* pPanel);
  void AddNew();
  void DeleteSelected();
  void MoveSelected(int pDelta);
  void Combine(bool pAnd);
  void ToggleActive();
  void NegateSelected();
  void CopyToClipboard();
  void PasteFromClipboard();
  void InsertExpressions(const Ref<IExpression>& pExpression);

  std::string fCaption;
  TAvailableExpressions fAvailableExpressions = TAvailableExpressions::Simple;
  bool fSetChosen = false;
  TPanelSizeInformation fPanelSizeInformation;
  Ref<IExpressionPanelConfiguration> fExpressionPanelConfiguration;
  Ref<IExpressionPanelConfiguration> fAndOrExpressionPanelConfiguration;
  QScrollArea* fScrollBox;
  QGroupBox* fContentGroupBox;
  QVBoxLayout* fContentLayout;
  QWidget* fButtonPanel;
  TExpressionPanel* fRootExpressionPanel = nullptr;
  TExpressionPanel* fLastClickedPanel = nullptr;
  QMenu* fPopupMenu = nullptr;
  QAction* fActivateDeactivateAction = nullptr;
  QAction* fAddAndExpressionAction = nullptr;
  QAction* fAddOrExpressionAction = nullptr;
  QAction* fAddNewAction = nullptr;
  QAction* fDeleteAction = nullptr;
  QAction* fMoveUpAction = nullptr;
  QAction* fMoveDownAction = nullptr;
  QAction* fShowMenuAction = nullptr;
  QAction* fCopyToClipboardAction = nullptr;
  QAction* fPasteFromClipboardAction = nullptr;
  QAction* fNegateAction = nullptr;
  int fUpdating = 0;
  // The options whose changes the rows follow, and the subscription.
  const void* fOptions = nullptr;
  int fOptionsToken = 0;
};

} // namespace kiv
