#include "ui/controls/Kiv.UI.StringListView.h"

#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.ImageList.h"

#include <QEvent>
#include <QFrame>
#include <QGroupBox>
#include <QMenu>
#include <QMouseEvent>
#include <QToolButton>
#include <QVBoxLayout>

namespace kiv {

namespace {

constexpr int cButtonSize = 27;

QToolButton* NewButton(QWidget* pParent, const char* pName, const char* pFallbackText) {
  auto* button = new QToolButton(pParent);
  button->setObjectName(pName);
  button->setText(pFallbackText);
  button->setAutoRaise(true);
  button->setFixedSize(cButtonSize, cButtonSize);
  return button;
}

} // namespace

TKivStringListView::TKivStringListView(QWidget* pParent) : QWidget(pParent) {
  fGroupBox = new QGroupBox("Insert Caption", this);
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(9, 9, 0, 9);
  outer->addWidget(fGroupBox);

  fContentPanel = new QFrame(fGroupBox);
  auto* groupLayout = new QVBoxLayout(fGroupBox);
  groupLayout->setContentsMargins(9, 2, 0, 0);
  groupLayout->addWidget(fContentPanel);

  fListView = new TVirtualStringTreeEx(fContentPanel);
  fListView->setObjectName("ListView");
  fListView->setFrameShape(QFrame::NoFrame);
  auto* contentLayout = new QVBoxLayout(fContentPanel);
  contentLayout->setContentsMargins(2, 2, 2, 2);
  contentLayout->addWidget(fListView);
  fListView->SetDefaultNodeHeight(22);
  fListView->SetOptions(hoColumnResize | hoDblClickResize | hoDrag | hoHotTrack | hoShowImages | hoShowSortGlyphs |
                        hoAutoColumnPopupMenu | toHideFocusRect | toHotTrack | toGhostedIfUnfocused |
                        toUseExplorerTheme | toAutoSort | toAutoTristateTracking | toCheckSupport |
                        toToggleOnDblClick | toEditOnClick | toFullRowSelect | toMultiSelect);
  fListView->setDragEnabled(true);
  fListView->setAcceptDrops(true);
  fListView->setDropIndicatorShown(true);
  fListView->setDragDropMode(QAbstractItemView::DragDrop);
  fListView->setMouseTracking(true);

  fListView->OnDragAllowed = [](PVirtualNode) { return true; };
  fListView->OnDragOver = [this](QObject* pSource, PVirtualNode, TDropMode) { return pSource == fListView; };
  fListView->OnDragDrop = [this](QObject*, PVirtualNode pTarget, TDropMode pMode) { DropSelected(pTarget, pMode); };
  fListView->OnInitNode = [this](PVirtualNode, PVirtualNode pNode, uint8_t&) {
    if (fShowCheckboxes) fListView->SetCheckType(pNode, TCheckType::ctCheckBox);
  };
  fListView->OnSelectionChanged = [this] { UpdateButtons(); };
  // The hand over a node.
  fListView->viewport()->installEventFilter(this);

  fButtonPanel = new QWidget(this);
  fButtonPanel->setObjectName("ButtonPanel");
  auto* buttons = new QHBoxLayout(fButtonPanel);
  buttons->setContentsMargins(1, 1, 1, 1);
  buttons->setSpacing(0);
  buttons->addStretch();
  fButtonAdd = NewButton(fButtonPanel, "ButtonAdd", "+");
  fButtonDelete = NewButton(fButtonPanel, "ButtonDelete", "-");
  fMoveUpButton = NewButton(fButtonPanel, "MoveUpButton", "^");
  fMoveDownButton = NewButton(fButtonPanel, "MoveDownButton", "v");
  fMenuButton = NewButton(fButtonPanel, "MenuButton", "...");
  for (QToolButton* button : {fButtonAdd, fButtonDelete, fMoveUpButton, fMoveDownButton, fMenuButton})
    buttons->addWidget(button);
  fButtonDelete->setEnabled(false);
  fMoveUpButton->setEnabled(false);
  fMoveDownButton->setEnabled(false);
  connect(fButtonAdd, &QToolButton::clicked, this, [this] {
    if (OnButtonAddClicked) OnButtonAddClicked(fButtonAdd);
  });
  connect(fButtonDelete, &QToolButton::clicked, this, [this] {
    if (OnButtonDeleteClicked) OnButtonDeleteClicked(fButtonDelete);
  });
  connect(fMoveUpButton, &QToolButton::clicked, this, [this] { MoveSelectedUp(); });
  connect(fMoveDownButton, &QToolButton::clicked, this, [this] { MoveSelectedDown(); });
  connect(fMenuButton, &QToolButton::clicked, this, [this] { ShowMenu(); });
  fButtonPanel->raise();
  ChooseImages();
  SetStyle(TPanelStyle::Normal);
  AlignControls();
}

std::string TKivStringListView::GetCaption() const { return fGroupBox->title().toStdString(); }

void TKivStringListView::SetCaption(const std::string& pCaption) { fGroupBox->setTitle(QString::fromStdString(pCaption)); }

void TKivStringListView::SetHint(const std::string& pHint) { fListView->setToolTip(QString::fromStdString(pHint)); }

void TKivStringListView::SetEmptyListMessage(const std::string& pMessage) { fListView->SetEmptyListMessage(pMessage); }

void TKivStringListView::SetPopupMenu(QMenu* pMenu) {
  fPopupMenu = pMenu;
  fListView->setContextMenuPolicy(pMenu ? Qt::CustomContextMenu : Qt::DefaultContextMenu);
  disconnect(fListView, &QWidget::customContextMenuRequested, this, nullptr);
  if (pMenu)
    connect(fListView, &QWidget::customContextMenuRequested, this, [this](const QPoint& pAt) {
      if (fPopupMenu) fPopupMenu->popup(fListView->viewport()->mapToGlobal(pAt));
    });
}

void TKivStringListView::SetStyle(TPanelStyle pStyle) {
  fStyle = pStyle;
  auto* layout = static_cast<QVBoxLayout*>(fGroupBox->layout());
  if (pStyle == TPanelStyle::Rounded) {
    fContentPanel->setFrameShape(QFrame::StyledPanel);
    layout->setContentsMargins(9 + 3, 2 + 3, 3, 3);
  } else {
    fContentPanel->setFrameShape(QFrame::NoFrame);
    layout->setContentsMargins(9, 2, 0, 0);
  }
}

void TKivStringListView::SetLineHeight(int pHeight) { fListView->SetDefaultNodeHeight(pHeight); }

void TKivStringListView::UpdateButtons() {
  std::vector<PVirtualNode> selected = fListView->GetSelectedNodes();
  fButtonDelete->setEnabled(!selected.empty());
  bool firstSelected = false, lastSelected = false;
  for (PVirtualNode node : selected) {
    firstSelected |= node == fListView->GetFirst();
    lastSelected |= node == fListView->RootNode()->Children.back();
  }
  fMoveUpButton->setEnabled(!selected.empty() && !firstSelected);
  fMoveDownButton->setEnabled(!selected.empty() && !lastSelected);
}

void TKivStringListView::MoveSelectedUp() {
  for (PVirtualNode node : fListView->GetSelectedNodes())
    if (PVirtualNode previous = fListView->GetPreviousSibling(node)) fListView->MoveTo(node, previous, false);
  UpdateButtons();
  if (OnButtonUpClicked) OnButtonUpClicked(fMoveUpButton);
}

void TKivStringListView::MoveSelectedDown() {
  std::vector<PVirtualNode> selected = fListView->GetSelectedNodes();
  for (auto it = selected.rbegin(); it != selected.rend(); ++it)
    if (PVirtualNode next = fListView->GetNextSibling(*it)) fListView->MoveTo(*it, next, true);
  UpdateButtons();
  if (OnButtonDownClicked) OnButtonDownClicked(fMoveDownButton);
}

void TKivStringListView::DropSelected(PVirtualNode pTarget, TDropMode pMode) {
  if (!pTarget || pMode == TDropMode::dmNowhere) return;
  std::vector<PVirtualNode> selected = fListView->GetSelectedNodes();
  if (pMode == TDropMode::dmAbove) {
    for (PVirtualNode node : selected)
      if (node != pTarget) fListView->MoveTo(node, pTarget, false);
  } else {
    // Each one after the one before keeps their order.
    PVirtualNode after = pTarget;
    for (PVirtualNode node : selected) {
      if (node == after) continue;
      fListView->MoveTo(node, after, true);
      after = node;
    }
  }
  UpdateButtons();
}

QPoint TKivStringListView::MenuPoint() const { return fMenuButton->mapToGlobal(QPoint(0, fMenuButton->height())); }

void TKivStringListView::ShowMenu() {
  if (fPopupMenu) fPopupMenu->popup(MenuPoint());
  if (OnButtonMenuClicked) OnButtonMenuClicked(fMenuButton);
}

void TKivStringListView::AlignControls() {
  int size = ScaleByPPI(this, cButtonSize);
  int visible = 0;
  for (QToolButton* button : {fButtonAdd, fButtonDelete, fMoveUpButton, fMoveDownButton, fMenuButton}) {
    button->setFixedSize(size, size);
    visible += button->isVisibleTo(fButtonPanel) ? 1 : 0;
  }
  int width = size * visible + ScaleByPPI(this, 2);
  int height = size + ScaleByPPI(this, 2);
  fButtonPanel->setGeometry(this->width() - ScaleByPPI(this, 3) - width, ScaleByPPI(this, 6), width, height);
}

void TKivStringListView::resizeEvent(QResizeEvent* pEvent) {
  QWidget::resizeEvent(pEvent);
  AlignControls();
}

void TKivStringListView::ChooseImages() {
  // Theme icons follow the palette, so a dark palette gets the light pictures.
  const std::pair<QToolButton*, const char*> images[] = {{fButtonAdd, "list-add"},
                                                         {fButtonDelete, "list-remove"},
                                                         {fMoveUpButton, "go-up"},
                                                         {fMoveDownButton, "go-down"},
                                                         {fMenuButton, "open-menu"}};
  for (auto [button, name] : images) button->setIcon(TKivIcons::Get(name));
}

void TKivStringListView::changeEvent(QEvent* pEvent) {
  QWidget::changeEvent(pEvent);
  if (pEvent->type() == QEvent::StyleChange || pEvent->type() == QEvent::PaletteChange) ChooseImages();
}

bool TKivStringListView::event(QEvent* pEvent) {
  if (pEvent->type() == QEvent::LayoutRequest && fMenuButton) AlignControls();
  return QWidget::event(pEvent);
}

bool TKivStringListView::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (pWatched == fListView->viewport() && pEvent->type() == QEvent::MouseMove) {
    auto* move = static_cast<QMouseEvent*>(pEvent);
    bool overNode = fListView->GetNodeAt(move->position().toPoint()) != nullptr;
    fListView->viewport()->setCursor(overNode ? Qt::PointingHandCursor : Qt::ArrowCursor);
  }
  return QWidget::eventFilter(pWatched, pEvent);
}

} // namespace kiv
