// The visual editor of a filter expression tree: a root "And"/"Or" group row holding condition
// rows and further group rows, each condition row with a type, an operator and a value editor
// chosen by the kind of condition. Rows build their controls when first painted (a group builds
// its first 20 at once), so trees of thousands of conditions open without a stall. A row whose
// value cannot be used shows why, is framed red and is left out when the tree is read back.
// Main thread only.
#pragma once

#include "columns/Kiv.ColumnManager.Interfaces.h"
#include "ui/frames/expressions/Kiv.Expressions.Types.h"

#include <QWidget>

#include <functional>
#include <string>
#include <vector>

class QAction;
class QCheckBox;
class QGroupBox;
class QLabel;
class QMimeData;
class QMenu;
class QPushButton;
class QScrollArea;
class QVBoxLayout;
class QHBoxLayout;

namespace kiv {

class IKivProgressControl;
class TCheckListCombobox;
class TExpressionBuilder;
class TExpressionEdit;
class TExpressionOperatorSelector;
class TExpressionTypeSelector;
class TKivComboBox;
class TKivIntervalPickerPanel;
class TKivSpinEditEx;
class TSizeValueEdit;
class TPermissionsPanel;
struct TExpressionDialogParameters;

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
  std::function<void(TExpressionPanel*, const TPanelSizeInformation&)> OnPanelSizeInformationChanged;

protected:
  void paintEvent(QPaintEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void mouseMoveEvent(QMouseEvent* pEvent) override;
  void mouseReleaseEvent(QMouseEvent* pEvent) override;
  void contextMenuEvent(QContextMenuEvent* pEvent) override;
  void keyPressEvent(QKeyEvent* pEvent) override;
  void enterEvent(QEnterEvent* pEvent) override;
  void leaveEvent(QEvent* pEvent) override;
  void dragEnterEvent(QDragEnterEvent* pEvent) override;
  void dragMoveEvent(QDragMoveEvent* pEvent) override;
  void dragLeaveEvent(QDragLeaveEvent* pEvent) override;
  void dropEvent(QDropEvent* pEvent) override;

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
  TPermissionsPanel* fPermissionValueSelection = nullptr;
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
  QPoint fPressPosition;
  bool fPressed = false;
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
  QAction* ExportAction() const { return fExportAction; }
  QAction* ImportAction() const { return fImportAction; }
  QAction* UndoAction() const { return fUndoAction; }
  QAction* ContextualDeleteAction() const { return fContextualDeleteAction; }
  QAction* ContextualMoreAction() const { return fContextualMoreAction; }
  QWidget* ContextualOperationsPanel() const { return fContextualOperationsPanel; }
  // The row the contextual toolbar belongs to; nil when none.
  TExpressionPanel* ContextualPanel() const { return fContextualPanel; }
  QMenu* PopupMenu() const { return fPopupMenu; }

  // Selection as the mouse makes it: a press with its modifiers, and the release.
  void PanelMouseDown(TExpressionPanel* pPanel, Qt::MouseButton pButton, Qt::KeyboardModifiers pModifiers);
  void PanelMouseUp(TExpressionPanel* pPanel, Qt::MouseButton pButton, Qt::KeyboardModifiers pModifiers);
  // Every child row of pGroup with an index from min(a, b) to max(a, b) gets pValue, the others its opposite.
  void SelectRange(TExpressionPanel* pGroup, bool pValue, int pA, int pB);
  // Dragging: the row a drop at pY (relative to pTarget) goes to, whether the selected rows may go
  // there, and the move itself (the selected rows, next to each other in selection order).
  TExpressionPanel* DropTargetAt(TExpressionPanel* pTarget, const QPoint& pAt) const;
  bool CanDrop(TExpressionPanel* pTarget) const;
  void DropSelectedPanels(TExpressionPanel* pTarget, int pY);
  // What a drag of this builder's rows carries; rows take drops of their own builder only.
  QMimeData* CreateRowsMimeData() const;

  // Transfer as text: the container XML of the filter, or lines of paths and names. With pPaste the
  // rows go under the insertion parent, else they replace the tree. False when nothing changed.
  bool ImportXmlString(const std::string& pText, bool pPaste);
  bool ImportTextLines(const std::string& pText, bool pPaste);
  // The items of a container as rows under the group row pTarget; a group of pTarget's kind is merged.
  void InsertExpressions(const Ref<IExpression>& pContainer, TExpressionPanel* pTarget);
  // Asks before more than LargeImport conditions or lines are loaded.
  bool ConfirmLargeImport();
  static constexpr int LargeImport = 500;
  // The whole tree as the XML file's text, and its file read back (replacing the tree).
  std::string ExportText();
  void ExportToFileName(const std::string& pFileName);
  bool ImportFromFileName(const std::string& pFileName);
  // Prepares the menu as its opening does (selection, Enable/Disable caption).
  void PreparePopupMenu();

  static const TExpressionTypes& AllExpressionTypes() { return TExpressionTypeSets::AllExpressionTypes(); }
  // The product's column catalogue, which "More filter types..." offers; set by the program.
  static Ref<IColumnManager> ColumnManager;
  // Lets the user pick one column of the catalogue; false when cancelled. Set by the program.
  static std::function<bool(QWidget* pParent, const Ref<IColumnManager>& pColumns, TShellColumnId& pColumn)>
      ColumnChooser;

  // The dialog around a builder: modal with OK and Cancel, or a window with Apply and Close.
  static int ShowDialog(Ref<IExpression>& pExpression, const TExpressionDialogParameters& pParameters);

protected:
  void resizeEvent(QResizeEvent* pEvent) override;
  void keyPressEvent(QKeyEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
  friend class TExpressionPanel;
  void CreateActions();
  void PlaceButtonPanel();
  void PanelEnter(TExpressionPanel* pPanel);
  void PanelSelected(TExpressionPanel* pPanel);
  void PanelMouseEnter(TExpressionPanel* pPanel);
  void PlaceContextualPanel(TExpressionPanel* pPanel);
  void UpdateContextualPanelVisibility();
  void StartDrag(TExpressionPanel* pPanel);
  void PanelDragOver(TExpressionPanel* pSender, QDragMoveEvent* pEvent);
  void ClearDragMarker();
  void PopupMenuAt(const QPoint& pAt, bool pShowAddAndDelete);
  void SelectAllSubPanels(TExpressionPanel* pPanel);
  void RememberForUndo();
  void Undo();
  void CopyToClipboard();
  void PasteFromClipboard();
  void ExportToFile();
  void ImportFromFileActionExecute();
  void ShowImportError();
  Ref<IKivProgressControl> CreateLoadProgress();
  void RowChanged();
  void ApplyPanelSizeInformation(const TPanelSizeInformation& pValue);
  void LoadInto(const Ref<IExpression>& pExpression, TExpressionPanel* pPanel);
  void AddNew();
  void DeleteSelected();
  void MoveSelected(int pDelta);
  void Combine(bool pAnd);
  void ToggleActive();
  void NegateSelected();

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
  QAction* fExportAction = nullptr;
  QAction* fImportAction = nullptr;
  QAction* fUndoAction = nullptr;
  QAction* fContextualDeleteAction = nullptr;
  QAction* fContextualMoreAction = nullptr;
  QWidget* fContextualOperationsPanel = nullptr;
  TExpressionPanel* fContextualPanel = nullptr;
  TExpressionPanel* fDraggedOver = nullptr;
  Ref<IExpression> fUndoTree;
  bool fHasUndo = false;
  int fUpdating = 0;
  // The options whose changes the rows follow, and the subscription.
  const void* fOptions = nullptr;
  int fOptionsToken = 0;
};

enum class TExpressionDialogMode : uint8_t { OkayCancel, ApplyClose };
using TApplyEvent = std::function<void(const Ref<IExpression>& pExpression)>;
using TGetTextEvent = std::function<std::string()>;

struct TExpressionDialogParameters {
  std::string Title;
  TExpressionDialogMode DialogMode = TExpressionDialogMode::OkayCancel;
  TApplyEvent OnApply;
  TGetTextEvent OnGetSummaryText;
  int HelpContext = 0;
  std::string HelpKeyword;
  TAvailableExpressions AvailableExpressions = TAvailableExpressions::Some;
};

} // namespace kiv
