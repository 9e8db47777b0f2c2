// A captioned list with a small tool bar in its top right corner (Add, Delete, Move up, Move down,
// Menu). The owner fills the list and answers the buttons through events; the control itself only
// reorders nodes (move buttons, drag and drop inside the list) and keeps the buttons' enabled
// states in step with the selection. Main thread only.
#pragma once

#include "ui/controls/Kiv.UI.Panel.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"

#include <QWidget>

#include <functional>
#include <string>

class QFrame;
class QGroupBox;
class QMenu;
class QToolButton;

namespace kiv {

class TKivStringListView : public QWidget {
public:
  explicit TKivStringListView(QWidget* pParent = nullptr);

  TVirtualStringTreeEx* ListView() const noexcept { return fListView; }
  QToolButton* ButtonAdd() const noexcept { return fButtonAdd; }
  QToolButton* ButtonDelete() const noexcept { return fButtonDelete; }
  QToolButton* MoveUpButton() const noexcept { return fMoveUpButton; }
  QToolButton* MoveDownButton() const noexcept { return fMoveDownButton; }
  QToolButton* MenuButton() const noexcept { return fMenuButton; }
  QWidget* ButtonPanel() const noexcept { return fButtonPanel; }
  QFrame* ContentPanel() const noexcept { return fContentPanel; }

  bool GetShowCheckboxes() const noexcept { return fShowCheckboxes; }
  void SetShowCheckboxes(bool pShow) { fShowCheckboxes = pShow; }
  std::string GetCaption() const;
  void SetCaption(const std::string& pCaption);
  void SetHint(const std::string& pHint);
  void SetEmptyListMessage(const std::string& pMessage);
  // Shown by the Menu button and as the list's context menu; not owned.
  QMenu* GetPopupMenu() const noexcept { return fPopupMenu; }
  void SetPopupMenu(QMenu* pMenu);
  TPanelStyle GetStyle() const noexcept { return fStyle; }
  void SetStyle(TPanelStyle pStyle);
  // The owner's line height for the rows (the product's option).
  void SetLineHeight(int pHeight);

  std::function<void(QObject* pSender)> OnButtonAddClicked;
  std::function<void(QObject* pSender)> OnButtonDeleteClicked;
  std::function<void(QObject* pSender)> OnButtonUpClicked;
  std::function<void(QObject* pSender)> OnButtonDownClicked;
  std::function<void(QObject* pSender)> OnButtonMenuClicked;

  void MoveSelectedUp();
  void MoveSelectedDown();
  // The selected nodes in tree order go before the target (above), after it (on or below), or
  // stay where they are (nowhere).
  void DropSelected(PVirtualNode pTarget, TDropMode pMode);
  void UpdateButtons();
  // Sizes and places the tool bar from its visible buttons.
  void AlignControls();
  // Where the Menu button shows the menu, in global coordinates.
  QPoint MenuPoint() const;

protected:
  void resizeEvent(QResizeEvent* pEvent) override;
  void changeEvent(QEvent* pEvent) override;
  bool event(QEvent* pEvent) override;
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
  void ChooseImages();
  void ShowMenu();

  QGroupBox* fGroupBox = nullptr;
  QFrame* fContentPanel = nullptr;
  QWidget* fButtonPanel = nullptr;
  TVirtualStringTreeEx* fListView = nullptr;
  QToolButton* fButtonAdd = nullptr;
  QToolButton* fButtonDelete = nullptr;
  QToolButton* fMoveUpButton = nullptr;
  QToolButton* fMoveDownButton = nullptr;
  QToolButton* fMenuButton = nullptr;
  QMenu* fPopupMenu = nullptr;
  bool fShowCheckboxes = false;
  TPanelStyle fStyle = TPanelStyle::Normal;
};

} // namespace kiv
