// The grid editor of an include/exclude pattern list. Each row (TPatternGridPanel) edits one
// pattern with ordinary input controls lined up under a shared header: active, action (include
// or exclude), the text, what it is matched against and its type (wildcard, regular expression,
// exact). Rows are built lazily: a new row only holds its pattern until it is first painted,
// focused or entered with Tab. TPatternManagerEx puts the grid in a panel with Add and Remove,
// a context menu (preview, activation, import, export, clipboard, clear) and keys, and
// ShowPatternDialog edits a list modally. TKivPatternManagerEditEx is a one-line field with a
// "..." button that opens that dialog.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.PatternMatching.Interfaces.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"

#include <QScrollArea>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QCheckBox;
class QComboBox;
class QHeaderView;
class QLineEdit;
class QMenu;
class QPushButton;
class QStandardItemModel;
class QToolButton;
class QVBoxLayout;

namespace kiv {

class TPatternList;
class TPatternManagerEx;
class TButtonEx;

enum class TOptionalColumn : uint8_t { hcActive, hcAction, hcPatternType, hcButtons };
using TOptionalColumns = TSet<TOptionalColumn>;
enum class TIncludeType : uint8_t { itAll, itActive, itSelected };

// The targets the rows of one grid offer, shared by them and their panel.
using TPatternTargetList = std::shared_ptr<std::vector<TMetaData>>;

// A scroll area whose content lies under a header that stays at its top.
class THeaderScrollBox : public QScrollArea {
public:
  explicit THeaderScrollBox(QWidget* pParent = nullptr);
  QHeaderView* HeaderControl() const noexcept { return fHeaderControl; }
  QWidget* Panel() const noexcept { return fBackgroundPanel; }
  void AddHeaderSection(const QString& pCaption);
  std::function<void()> OnHeaderSectionResize;

protected:
  void resizeEvent(QResizeEvent* pEvent) override;
  // The viewport narrows when the vertical scroll bar appears: the header follows it.
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
  void PlaceHeader();

private:
  QHeaderView* fHeaderControl;
  QStandardItemModel* fHeaderModel;
  QWidget* fBackgroundPanel;
};

class TPatternScrollBox;

class TPatternGridPanel : public QWidget {
public:
  TPatternGridPanel(TPatternScrollBox* pGrid, TPatternTargetList pAvailablePatternTargets,
                    const TMetaData& pDefaultPatternTarget, TPatternType pDefaultPatternType,
                    TOptionalColumns pOptionalColumns);
  ~TPatternGridPanel() override;

  static int TopAndBottomMargin;
  // False while a preview is open, so that a double click inside it opens no second one.
  static bool PreviewEnabled;

  bool IsInitialized() const noexcept { return fInitialized; }
  bool IsInitializing() const noexcept { return fInitializing; }
  // Builds the sub-controls now (a queued build that finds the row built does nothing).
  void Initialize();
  void AssignPattern(const Ref<IPattern>& pPattern);
  // None for an empty row or one that cannot make a pattern.
  Ref<IPattern> GetPattern();
  bool EqualsPattern(const Ref<IPattern>& pPattern);
  void Reset();
  bool Active();
  void SetActive(bool pActive);
  bool Selected() const noexcept { return fSelected; }
  void SetSelected(bool pSelected);
  bool ShowLines = false;
  bool HighlightSelectedPatterns = true;
  std::function<void()> OnChange;
  // Opens the preview of the row's pattern; on OK the row takes the edited pattern.
  void ShowPreview();
  void FocusPattern();

  // Built once initialised.
  QCheckBox* CheckBox() const noexcept { return fCheckBox; }
  QComboBox* PatternTypeComboBox() const noexcept { return fPatternTypeComboBox; }
  QLineEdit* PatternEdit() const noexcept { return fPatternEdit; }
  QComboBox* PatternTargetComboBox() const noexcept { return fPatternTargetComboBox; }
  QComboBox* PatternClassComboBox() const noexcept { return fPatternClassComboBox; }
  // Whether the field shows the advice to escape backslashes of a regular expression.
  bool ShowsBackslashAdvice() const noexcept { return fBackslashAdvice; }
  void ResizeSubControls();
  std::string TargetCaption() const;
  void SelectTarget(const TMetaData& pTarget);

  // A text with "/" targets the path; in Windows-form text (drive letter, "\\") so does "\".
  static TMetaData GuessTarget(std::string_view pText);
  static std::string TargetDisplayName(const TMetaData& pTarget);

protected:
  virtual void CreateSubControls();
  void paintEvent(QPaintEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
  void focusInEvent(QFocusEvent* pEvent) override;
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
  void LoadPattern();
  void PatternEditChange();
  void UpdatePatternClass();
  void DoChange();
  TPatternScrollBox* fGrid;
  TOptionalColumns fOptionalColumns;
  std::vector<QWidget*> fSectionControls;

private:
  Ref<IPattern> fPattern;
  TPatternTargetList fAvailablePatternTargets;
  std::vector<TMetaData> fTargetItems;
  TMetaData fDefaultPatternTarget;
  TPatternType fDefaultPatternType;
  QCheckBox* fCheckBox = nullptr;
  QComboBox* fPatternTypeComboBox = nullptr;
  QLineEdit* fPatternEdit = nullptr;
  QComboBox* fPatternTargetComboBox = nullptr;
  QComboBox* fPatternClassComboBox = nullptr;
  bool fInitialized = false;
  bool fInitializing = false;
  bool fSelected = false;
  bool fBackslashAdvice = false;
  int fLoading = 0;
};

// A row with a delete and an add button at its end.
class TPatternGridPanelB : public TPatternGridPanel {
public:
  using TPatternGridPanel::TPatternGridPanel;
  std::function<void()> OnDeleteButtonClick;
  std::function<void()> OnAddButtonClick;
  QToolButton* DeleteButtonB() const noexcept { return fDeleteButtonB; }

protected:
  void CreateSubControls() override;

private:
  QToolButton* fDeleteButtonB = nullptr;
  QToolButton* fAddButtonB = nullptr;
};

class TPatternScrollBox : public THeaderScrollBox {
public:
  explicit TPatternScrollBox(QWidget* pParent = nullptr);

  QWidget* MainPanel() const noexcept { return Panel(); }
  int Count() const;
  TPatternGridPanel* GetPatternGridPanel(int pIndex) const;
  int IndexOf(const TPatternGridPanel* pPanel) const;
  // The selected row with the highest index.
  TPatternGridPanel* GetSelectedPanel() const;
  // Calls pFunction for every row in order until it returns true.
  void IterateThroughPatternGridPanels(const std::function<bool(TPatternGridPanel*)>& pFunction) const;
  void AddNewPanel(TPatternGridPanel* pPanel);
  void MovePanel(TPatternGridPanel* pPanel, int pIndex);
  void DeletePanel(TPatternGridPanel* pPanel);
  void DeleteSelectedPanel();
  void DeleteEmptyPanels();
  void ClearMainPanel();
  void PreviewSelectedPanel();
  void ActivateAllPanels();
  void ActivateSelectedPanels();
  void DeactivateAllPanels();
  void SelectAllPanels(bool pSelect);
  // The rows' sections: hidden ones have width 0.
  void UpdateWidthOfHeaderSections(TOptionalColumns pOptionalColumns, const std::vector<TMetaData>& pTargets);
  // Ctrl toggles one row, Shift selects a range, a plain left click selects only the row; other
  // buttons change nothing.
  void PatternGridPanelMouseDown(TPatternGridPanel* pPanel, Qt::MouseButton pButton, Qt::KeyboardModifiers pModifiers);
  void PanelFocused(TPatternGridPanel* pPanel);
  std::function<void()> OnSelectionChanged;
  // The sum of the section widths.
  int SectionsWidth() const;

private:
  QVBoxLayout* fRows;
};

struct TPatternDialogConfig {
  std::vector<TMetaData> AvailablePatternTargets;
  TPatternTypes AvailablePatternTypes;
  TOptionalColumns OptionalColumns;
  TPatternType DefaultPatternType = TPatternType::ptyInclude;
  std::string MessageText;
  int32_t HelpContext = 0;

  static TPatternDialogConfig Default();
  // File or folder name and path, include only, the type column.
  static TPatternDialogConfig Simple();
};

class TPatternManagerEx : public QWidget {
public:
  explicit TPatternManagerEx(QWidget* pParent = nullptr);
  ~TPatternManagerEx() override;

  void Assign(const Ref<IPatterns>& pPatterns);
  void AddPatterns(const Ref<IPatterns>& pPatterns, bool pCheckExisting);
  void AssignTo(const Ref<IPatterns>& pPatterns, TIncludeType pInclude);
  void SelectAll();
  void InvertSelection();
  void ClearSelection();
  void UpdateButtons();
  void ApplyOptimalWidth();
  void ApplyOptimalHeight(int pNumberOfPattern);

  TPatternScrollBox* ScrollBox() const noexcept { return fScrollBox; }
  TPatternGridPanel* GetPatternGridPanel(int pIndex) const;
  TButtonEx* AddButton() const noexcept { return fAddButton; }
  TButtonEx* DeleteButton() const noexcept { return fDeleteButton; }

  bool AllowCustomTargets() const noexcept { return false; }
  bool ShowBottomButtons() const noexcept { return fButtonPanel != nullptr; }
  void SetShowBottomButtons(bool pValue);
  bool EnablePopupMenu = true;
  std::vector<TPatternTarget> AvailablePatternTargets() const;
  void SetAvailablePatternTargets(const std::vector<TPatternTarget>& pTargets);
  void SetAvailableTargets(const std::vector<TMetaData>& pTargets);
  const TPatternTargetList& AvailableTargets() const noexcept { return fAvailablePatternTargets; }
  TPatternType DefaultPatternType = TPatternType::ptyInclude;
  TOptionalColumns OptionalColumns() const noexcept { return fOptionalColumns; }
  void SetOptionalColumns(TOptionalColumns pColumns);
  bool ShowLines() const noexcept { return fShowLines; }
  void SetShowLines(bool pValue);
  bool HighlightSelectedPatterns() const noexcept { return fHighlightSelectedPatterns; }
  void SetHighlightSelectedPatterns(bool pValue);
  TPatternTarget DefaultPatternTarget() const;
  void SetDefaultPatternTarget(TPatternTarget pTarget);
  bool InsertEmptyPanel() const noexcept { return fInsertEmptyPanel; }
  void SetInsertEmptyPanel(bool pValue);
  std::function<void(TPatternManagerEx*)> OnChange;
  // Whether the last fill showed a progress indicator (more than 50 patterns).
  bool LastFillShowedProgress() const noexcept { return fLastFillShowedProgress; }

  // The commands of the buttons, the menu and the keys.
  void AddNewPattern();
  void DeleteSelected();
  void ImportPatterns();
  void ExportPatterns();
  // The file commands without their dialogs; errors are shown, false then.
  bool ImportFromFile(const std::string& pPath);
  bool ExportToFile(const std::string& pPath);
  void PasteFromClipboard();
  void PasteText(const std::string& pText);
  void CopyAsXML();
  void CopyAsText();
  std::string SelectedAsXML();
  std::string SelectedAsText();
  // Built each time it opens.
  QMenu* CreatePopupMenu();
  bool HandleKey(QKeyEvent* pEvent);

  using TFileChooser = std::function<bool(bool pSave, std::string& pPath)>;
  static void SetFileChooser(TFileChooser pChooser);

  // The modal editor of a list: OK (1) fills pPatterns from the rows, Cancel (2) leaves it.
  static int ShowPatternDialog(const Ref<IPatterns>& pPatterns, const TPatternDialogConfig& pConfig);

protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
  void keyPressEvent(QKeyEvent* pEvent) override;
  void contextMenuEvent(QContextMenuEvent* pEvent) override;

private:
  friend class TPatternGridPanel;
  TPatternGridPanel* AddPanel(const Ref<IPattern>& pPattern);
  void EnsureEmptyPanel();
  void DeletePanelB(TPatternGridPanel* pPanel);
  void PanelChanged();
  void DoChange();
  Ref<TPatternList> PatternsOfSelection();

  QWidget* fButtonPanel = nullptr;
  TButtonEx* fAddButton = nullptr;
  TButtonEx* fDeleteButton = nullptr;
  TPatternScrollBox* fScrollBox;
  TPatternTargetList fAvailablePatternTargets;
  TOptionalColumns fOptionalColumns;
  TMetaData fDefaultPatternTarget;
  bool fShowLines = false;
  bool fHighlightSelectedPatterns = true;
  bool fInsertEmptyPanel = false;
  bool fLastFillShowedProgress = false;
};

// A one-line field with the active include patterns of a list as text ("*.tmp;*.bak") and a
// "..." button that edits the list in the pattern dialog.
class TKivPatternManagerEditEx : public QWidget {
public:
  explicit TKivPatternManagerEditEx(QWidget* pParent = nullptr);

  const Ref<IPatterns>& Patterns() const noexcept { return fPatterns; }
  // Copies the list's patterns.
  void SetPatterns(const Ref<IPatterns>& pPatterns);
  std::string Text();
  void SetText(const std::string& pText);
  TPatternDialogConfig PatternDialogConfig = TPatternDialogConfig::Simple();
  std::string DialogMessageText = "Please enter your patterns:";
  bool PatternManagerButtonEnabled() const;
  void SetPatternManagerButtonEnabled(bool pValue);
  QLineEdit* Edit() const noexcept { return fEdit; }
  QPushButton* Button() const noexcept { return fButton; }
  std::function<void(TKivPatternManagerEditEx*)> OnChange;
  // The "..." button: edits a copy; unless cancelled the field takes its active patterns.
  void EditPatterns();

private:
  void Refresh();
  QLineEdit* fEdit;
  QPushButton* fButton;
  Ref<IPatterns> fPatterns;
  bool fEditChanged = false;
};

} // namespace kiv
