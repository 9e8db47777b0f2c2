/*
 * Builds the common frame of the options dialogs and keeps its navigation list, pages and header
 * in step. The constructor creates the empty frame; descendants then call AddPage, which adds a
 * tab and the entry leading to it. Selecting an entry refreshes the header from that entry's
 * group. OK and Apply both store through TrySave, and the dialog's result tells the caller whether
 * it was closed with OK.
 */
#include "ui/controls/Kiv.UI.Options.Form.h"

#include "lib/core/Kiv.Debug.h"
#include "ui/controls/Kiv.UI.DialogHeader.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/controls/Kiv.UI.ListViewNavigation.h"

#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollArea>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace kiv {

TKivOptionDlg::TKivOptionDlg(QWidget* pOwner) : TKivFormRefCounted(pOwner) {
  resize(710, 647);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  fHeader = new TDialogHeaderFrame(this);
  fHeader->setObjectName("HeaderFrame");
  layout->addWidget(fHeader);

  auto* middle = new QHBoxLayout;
  middle->setContentsMargins(12, 12, 12, 0);
  middle->setSpacing(6);
  fNavigationPanel = new QFrame(this);
  fNavigationPanel->setObjectName("NavigationPanel");
  fNavigationPanel->setFrameShape(QFrame::StyledPanel);
  fNavigationPanel->setFixedWidth(162);
  auto* navigationLayout = new QVBoxLayout(fNavigationPanel);
  navigationLayout->setContentsMargins(0, 11, 0, 0);
  fNavigation = new TListViewNavigation(fNavigationPanel);
  fNavigation->setObjectName("ListViewNavigation");
  fNavigation->setFrameShape(QFrame::NoFrame);
  navigationLayout->addWidget(fNavigation);
  middle->addWidget(fNavigationPanel);

  fMainPanel = new QFrame(this);
  fMainPanel->setObjectName("MainPanel");
  fMainPanel->setFrameShape(QFrame::StyledPanel);
  auto* mainLayout = new QVBoxLayout(fMainPanel);
  mainLayout->setContentsMargins(0, 0, 0, 0);
  fPages = new QTabWidget(fMainPanel);
  fPages->setObjectName("PageControl");
  // Pages are reached through the navigation list only.
  fPages->tabBar()->hide();
  fPages->setDocumentMode(true);
  mainLayout->addWidget(fPages);
  // Only the page area stretches; the navigation keeps its fixed width when the dialog is resized.
  middle->addWidget(fMainPanel, 1);
  layout->addLayout(middle, 1);

  auto* bottom = new QWidget(this);
  bottom->setObjectName("BottomPanel");
  bottom->setFixedHeight(40);
  auto* buttons = new QHBoxLayout(bottom);
  buttons->setContentsMargins(12, 6, 12, 6);
  fHelp = new QPushButton("Help (F1)", bottom);
  fHelp->setObjectName("HelpBtn");
  fOK = new QPushButton("OK", bottom);
  fOK->setObjectName("OKBtn");
  fOK->setToolTip("Apply settings and close dialog.");
  fOK->setDefault(true);
  fCancel = new QPushButton("Cancel", bottom);
  fCancel->setObjectName("CancelBtn");
  fCancel->setToolTip("Discard changes and close dialog.");
  fApply = new QPushButton("Appl&y", bottom);
  fApply->setObjectName("ApplyBtn");
  fApply->setToolTip("Apply settings but leave dialog window opened.");
  for (QPushButton* b : {fHelp, fOK, fCancel, fApply}) b->setMinimumWidth(84);
  buttons->addWidget(fHelp);
  buttons->addStretch(1);
  buttons->addWidget(fOK);
  buttons->addWidget(fCancel);
  buttons->addWidget(fApply);
  layout->addWidget(bottom);

  fNavigation->SetPageControl(fPages);
  // Goes through the virtual handler, so a descendant can override what a selection does.
  fNavigation->OnSelectMenuItem = [this](TListViewNavigation*, TNavigationItem* pItem, bool pSelected) {
    ListViewNavigationSelectMenuItem(pItem, pSelected);
  };
  connect(fHelp, &QPushButton::clicked, this, [this] { ShowHelp(fPages->currentWidget()); });
  // A failed save keeps the dialog open with the edits, so nothing is reported as stored that is not.
  connect(fOK, &QPushButton::clicked, this, [this] {
    if (TrySave()) done(1);
  });
  // Apply leaves the dialog open whether or not the save worked. Apply followed by Cancel
  // therefore still answers 2, although the options were already stored.
  connect(fApply, &QPushButton::clicked, this, [this] { TrySave(); });
  connect(fCancel, &QPushButton::clicked, this, [this] { done(2); });
}

// Turns an exception from the descendant's Save into a log entry, an error message and false. Only
// types derived from std::exception are caught; others pass through to the caller.
bool TKivOptionDlg::TrySave() {
  try {
    Save();
    return true;
  } catch (const std::exception& e) {
    TDebug::LogException(e);
    TDialog::ShowError("The options could not be saved.", e.what(), TKivDialogType::dtError,
                       {TKivDialogButton::dbClose}, TKivDialogResult::drClose, {});
    return false;
  }
}

// Returns the scrolled body, not the page: callers put their groups into its vertical layout. The
// page has no parent until addTab takes it over, and the scroll area owns the body. pGroup is an
// index into the navigation's MenuGroups.
QWidget* TKivOptionDlg::AddPage(const char* pName, const std::string& pCaption, int pGroup) {
  auto* page = new QWidget;
  page->setObjectName(pName);
  auto* layout = new QVBoxLayout(page);
  layout->setContentsMargins(0, 0, 0, 0);
  auto* scroll = new QScrollArea(page);
  scroll->setObjectName(QString(pName) + "ScrollBox");
  scroll->setWidgetResizable(true);
  // Pages scroll down only; their groups take the page's width.
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setFrameShape(QFrame::NoFrame);
  auto* body = new QWidget;
  // The layout installs itself on the body, and Qt wants it there before setWidget.
  new QVBoxLayout(body);
  scroll->setWidget(body);
  layout->addWidget(scroll);
  fPages->addTab(page, QString::fromStdString(pCaption));
  TNavigationItem* item = fNavigation->MenuItems().Add();
  item->SetCaption(pCaption);
  item->SetGroupIndex(pGroup);
  item->SetFocusControl(page);
  return body;
}

// The page is chosen before the modal loop starts, since ShowModal returns only once the dialog
// has closed.
int TKivOptionDlg::ShowModalAt(int pPageIndex) {
  if (pPageIndex != -1) SelectOptionsPage(pPageIndex);
  return ShowModal();
}

void TKivOptionDlg::SelectOptionsPage(int pIndex) {
  TNavigationItems& items = fNavigation->MenuItems();
  if (items.Count() == 0) return;
  // With 5 entries, index 9 is held to 4 and takes the last entry if that is visible. A negative
  // index or a hidden entry goes to the first visible one; if none is visible, the selection stays
  // as it is.
  const int clamped = std::clamp(pIndex, 0, items.Count() - 1);
  TNavigationItem* item = items.GetItem(clamped);
  if (pIndex < 0 || !item || !item->GetVisible()) item = items.GetVisibleItem(0);
  if (item) fNavigation->SetSelectedItemIndex(items.IndexOf(item));
  UpdateHeaderLabels();
}

void TKivOptionDlg::UpdateHeaderLabels() {
  // The selection is a row of the entries shown: with some hidden, not the entry's own index.
  TNavigationItem* item = fNavigation->MenuItems().GetVisibleItem(fNavigation->GetSelectedItemIndex());
  if (!item) return;
  const auto& groups = fNavigation->MenuGroups();
  const int group = item->GetGroupIndex();
  // Without a matching group the header keeps its earlier texts.
  if (group < 0 || group >= static_cast<int>(groups.size())) return;
  fHeader->HeaderTitleLabel()->setText(windowTitle() + " - " + QString::fromStdString(groups[group].Caption));
  // An empty description leaves the label's current text in place.
  if (!groups[group].Description.empty())
    fHeader->HeaderDescriptionLabel()->setText(QString::fromStdString(groups[group].Description));
  fHeader->HeaderPanelResize();
}

// The arguments are not needed, because UpdateHeaderLabels reads the selection from the list
// itself.
void TKivOptionDlg::ListViewNavigationSelectMenuItem(TNavigationItem*, bool) { UpdateHeaderLabels(); }

// Falls back to the first page only when nothing is selected, so a page chosen by ShowModalAt or
// left from the last showing survives. The header is refreshed on each showing because its title
// includes the window title, which may have been set after construction.
void TKivOptionDlg::showEvent(QShowEvent* pEvent) {
  TKivFormRefCounted::showEvent(pEvent);
  if (fNavigation->GetSelectedItemIndex() < 0) SelectOptionsPage(0);
  UpdateHeaderLabels();
}

} // namespace kiv
