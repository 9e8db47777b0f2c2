// The paths a search runs over, as a row of path labels with check boxes, sorted by path. Paths
// come typed (a click into the free row or on an entry edits in place), browsed ("Add search
// path"), dropped, pasted from the clipboard or read from a text file; one path is never listed
// twice. Entries that do not fit into the row are hidden and offered by the ">" button in a list
// of their own. Main thread only.
#pragma once

#include "lib/core/Kiv.Interfaces.h"
#include "shell/controls/Kiv.Shell.PathLabel.h"
#include "ui/controls/Kiv.UI.Panel.h"

#include <QPointer>

#include <functional>
#include <memory>
#include <string>
#include <vector>

class QFrame;
class QListWidget;
class QMenu;
class QPushButton;
class QToolButton;
class QVBoxLayout;

namespace kiv {

class TKivCustomStyleEdit;
class TKivDropFiles;
class TUpdateAggregator;

class TPathLabelEx : public TKivPathLabel {
public:
  explicit TPathLabelEx(QWidget* pParent = nullptr);
  bool ReadOnly = false;
  // Tells OnCheckStateChanged when the state changes, as a click does.
  void ChangeChecked(bool pValue);
};

class TKivPathSelectionPanel : public TKivRoundablePanel {
public:
  explicit TKivPathSelectionPanel(QWidget* pParent = nullptr);
  ~TKivPathSelectionPanel() override;

  // Refused with an error dialog when the text is no valid path; a path already listed only
  // takes the check state.
  void AddPath(const std::string& pPath, bool pChecked);
  // A leading "-" adds the path unchecked.
  void AddPaths(const std::vector<std::string>& pPaths);
  void BrowseForPath();
  void Clear();
  // ms_All, ms_Checked or ms_UnChecked, in row order.
  std::vector<std::string> GetPathsInPanel(TMarkState pMarkState) const;
  virtual void DeletePathFromPanel(const std::string& pPath);
  // The context menu's imports.
  void ImportFromClipboard();
  void ImportFromFile();
  // Starts editing an entry in place, or a new path (null): the entry leaves the row until the
  // edit ends, and a list below the panel offers the recent paths, then the sub-folders of what
  // is typed.
  void EditPath(TPathLabelEx* pLabel);
  // pRestore: the edited entry comes back (checked) and the text typed is dropped.
  void EndEdit(bool pRestore);
  bool IsEditing() const;
  // The suggestion list while editing, else null.
  QListWidget* SuggestionList() const;
  std::vector<std::string> Suggestions() const;
  // The sub-folders of the typed folder whose names begin with the typed rest, ignoring case, in
  // the order the folder lists them; nothing for fewer than two characters.
  static std::vector<std::string> GetAutoCompletePaths(const std::string& pText);

  // The entries in row order, visible or not.
  const std::vector<TPathLabelEx*>& Entries() const noexcept { return fEntries; }
  TPathLabelEx* Entry(const std::string& pPath) const;
  // Every path added, most recent first, at most 32.
  const std::vector<std::string>& RecentPaths() const noexcept { return fRecentPaths; }
  QPushButton* AddNewButton() const noexcept { return fAddNewButton; }
  QPushButton* EllipsisButton() const noexcept { return fEllipsis; }
  QMenu* PanelPopupMenu() const noexcept { return fPanelPopupMenu; }
  TKivCustomStyleEdit* EditField() const noexcept { return fEditPanel; }
  // The list of hidden entries while it is open, else null.
  QFrame* OverflowPopup() const noexcept { return fOverflowPopup; }
  void ShowOverflowPopup();
  void CloseOverflowPopup();
  // Copies of the hidden entries in the open overflow list.
  std::vector<TPathLabelEx*> OverflowEntries() const;

  // The checked set may have changed.
  std::function<void()> OnChange;
  std::function<void(const std::string& pPath)> OnAddPath;
  // Answers true when it handled the click (no editing then).
  std::function<bool(TPathLabelEx* pLabel)> OnPathLabelClicked;
  // The location chooser of "Add search path" and the file chooser of the import; tests put
  // their own in. Empty answer: cancelled.
  std::function<std::string()> BrowseForLocation;
  std::function<std::string()> ChooseImportFile;

protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void contextMenuEvent(QContextMenuEvent* pEvent) override;

private:
  static bool IsValidPath(const std::string& pPath);
  void AddPathLabel(const std::string& pPath, bool pChecked);
  TPathLabelEx* CreatePathLabel(QWidget* pContainer, const std::string& pPath, bool pChecked);
  void LayoutPathLabels();
  void RaiseChange();
  void PlaceRemoveButton(TPathLabelEx* pLabel);
  void PathLabelClick(TPathLabelEx* pLabel);
  bool PathLabelKey(TPathLabelEx* pLabel, int pKey, Qt::KeyboardModifiers pShift);
  void EditPanelChange();
  bool EditPanelKeyPress(int pKey);
  void UpdateSuggestions();
  void SelectSuggestion(int pRow);
  void SuggestedPathClicked(const std::string& pPath);
  void AutoCompleted(const std::vector<std::string>& pPaths);

  struct TShared;
  std::shared_ptr<TShared> fShared;
  Ref<TUpdateAggregator> fEditChangeUpdateAggregator;
  QPointer<QListWidget> fSuggestions;
  std::vector<std::string> fAutoCompletePaths;
  std::string fPathBeforeEdit;

  std::vector<TPathLabelEx*> fEntries;
  std::vector<std::string> fRecentPaths;
  QWidget* fContentPanel = nullptr;
  QPushButton* fAddNewButton = nullptr;
  QPushButton* fEllipsis = nullptr;
  QToolButton* fRemovePathLabelButton = nullptr;
  TPathLabelEx* fRemoveTarget = nullptr;
  QMenu* fPanelPopupMenu = nullptr;
  TKivCustomStyleEdit* fEditPanel = nullptr;
  QPointer<QFrame> fOverflowPopup;
  QVBoxLayout* fOverflowList = nullptr;
  Ref<TKivDropFiles> fDropFiles;
  bool fSuppressChangeEvents = false;
  bool fDestroying = false;
};

} // namespace kiv
