// The "Find option" search: a small search box on a window; F6 or Ctrl+Q anywhere on the window
// or a click on the box opens a popup whose edit narrows the list of the window's actions and
// controls (Kiv.UI.ActionSearcher.h), grouped by category. Enter or a double click closes the popup
// and runs the chosen entry: an action is executed, a control is shown, focused and highlighted.
#pragma once

#include "ui/controls/Kiv.UI.ActionSearcher.h"
#include "ui/controls/Kiv.UI.PopupForms.h"

#include <QWidget>

#include <deque>
#include <functional>
#include <string>
#include <vector>

class QAction;
class QLineEdit;

namespace kiv {

class TVirtualStringTreeEx;
struct TVirtualNode;

enum class TActionSearcherMode : uint8_t { SearchBox, SelectionList };

class TKivActionSearcherResultsForm : public TKivAutoHideForm {
public:
  explicit TKivActionSearcherResultsForm(QWidget* pOwner);
  ~TKivActionSearcherResultsForm() override;

  TActionSearcher& ActionSearcher() { return fActionSearcher; }
  QLineEdit* SearchInputEdit() const { return fEdit; }
  TVirtualStringTreeEx* ResultList() const { return fList; }
  // Run once before every search (the window refreshes its actions' states).
  std::function<void()> OnBeforeSearch;

  // Fills the list: one group row per category in the order of first appearance, its entries
  // sorted by caption; the first enabled entry is selected.
  void ApplyItems(const TActionSearcherItems& pItems);
  // The entries of the edit's text.
  void Search();
  // The rows shown now, top to bottom: a group row as "[category]", an entry by its caption.
  std::vector<std::string> RowTexts() const;
  // The entry of the selected row, or null.
  TActionSearcherItemPtr SelectedItem() const;
  // Closes the popup and runs the selected entry; false when none is selected.
  bool ExecuteSelected();
  // Moves the selection to the next (or previous) enabled entry, past group rows.
  void MoveSelection(bool pDown);

protected:
  void DoShow() override;
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
  struct TRow {
    bool Group = false;
    std::string Category;
    TActionSearcherItemPtr Item;
  };
  static TRow* RowOf(TVirtualNode* pNode);
  bool Selectable(TVirtualNode* pNode) const;

  TActionSearcher fActionSearcher;
  QLineEdit* fEdit = nullptr;
  TVirtualStringTreeEx* fList = nullptr;
  std::deque<TRow> fRows;
};

// Shows the control and its tab page, focuses it and highlights it for a second.
void SwitchToControl(QWidget* pControl);

class TActionSearchBox : public QWidget {
public:
  explicit TActionSearchBox(QWidget* pParent = nullptr);
  ~TActionSearchBox() override;

  TKivActionSearcherResultsForm* PopupForm() const { return fPopup; }
  // "Find option", F6 and Ctrl+Q; the window adds it to its own actions.
  QAction* ShortcutAction() const { return fShortcutAction; }
  // "Find option (F6)".
  std::string GetActionSearchHint() const;
  // Runs once, at the first opening, to fill the index (the window, its action lists).
  std::function<void(TActionSearchBox& pSender)> OnInitialize;
  bool IsInitialized() const { return fInitialized; }
  // Opens the popup over the box with all entries of the empty query.
  void StartEdit();

  QSize sizeHint() const override;

protected:
  void paintEvent(QPaintEvent* pEvent) override;
  void mousePressEvent(QMouseEvent* pEvent) override;

private:
  void Initialize();

  TKivActionSearcherResultsForm* fPopup = nullptr;
  QAction* fShortcutAction = nullptr;
  bool fInitialized = false;
};

} // namespace kiv
