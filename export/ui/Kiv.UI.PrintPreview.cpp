/*
 * Keeps a report as a list of page images and lets the user move through, zoom, delete and print
 * them. The presenter holds the state and no widgets; moving, zooming and deleting end in Changed,
 * which passes the page numbers to one callback and a repaint request to another. The window turns
 * its actions, thumbnail list and page field into presenter calls and redraws itself from the
 * presenter. Update empties the list and relies on OnPreview to refill it through AddPage.
 * Printing stores a range of preview pages, then runs OnPrint, whose handler can read the range
 * back as report pages.
 */
#include "export/ui/Kiv.UI.PrintPreview.h"

#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.Resources.h"
#include "ui/core/Kiv.UI.Printers.h"

#include <QAbstractPrintDialog>
#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QIcon>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPrintDialog>
#include <QPrinter>
#include <QScrollArea>
#include <QScrollBar>
#include <QSplitter>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

namespace kiv {

// ---- TPrintPreviewPresenter --------------------------------------------------------------------

TPrintPreviewPresenter::TPrintPreviewPresenter(std::function<void(TPageInfo)> pPageCallBack)
    : fPageCallBack(std::move(pPageCallBack)) {}

// Null when there is no current page, so callers must test it. The pointer leads into the page
// list and holds until pages are added, deleted or made anew.
const QImage* TPrintPreviewPresenter::CurrentImage() const {
  return fCurrent >= 1 && fCurrent <= PageCount() ? &fPages[static_cast<size_t>(fCurrent - 1)] : nullptr;
}

void TPrintPreviewPresenter::Changed() {
  if (fPageCallBack) fPageCallBack(TPageInfo::Create(fCurrent, PageCount()));
  if (OnChanged) OnChanged();
}

void TPrintPreviewPresenter::Next() {
  if (HasNext()) Navigate(fCurrent + 1);
}

void TPrintPreviewPresenter::Previous() {
  if (HasPrevious()) Navigate(fCurrent - 1);
}

void TPrintPreviewPresenter::Navigate(int32_t pPos) {
  if (CanNavigate(pPos)) fCurrent = pPos;
  // Also reached for a refused page: with five pages, typing 99 leaves the page as it is, and the
  // callback writes the old number back over the 99.
  Changed();
}

void TPrintPreviewPresenter::SetZoom(int32_t pValue) {
  // -1 is tested before clamping, or it would become MinZoom and whole-page mode could not be set.
  // Other values are held in range: 205 becomes 200 and 25 becomes 30.
  fZoom = pValue == -1 ? -1 : std::clamp(pValue, MinZoom, MaxZoom);
  Changed();
}

// Walks the deleted report pages and moves the number up by one for each deleted page at or before
// it. With pages 2 and 3 deleted, preview page 2 becomes 3 at the first step and 4 at the second,
// so report page 4 is returned. The early break relies on the list being in ascending order.
int32_t TPrintPreviewPresenter::ToOriginalPage(int32_t pPage) const {
  // The open end stays open: counting deleted pages onto it would leave the integer range.
  if (pPage == OpenEnd) return OpenEnd;
  for (int32_t skipped : fSkippedPages) {
    if (pPage < skipped) break;
    ++pPage;
  }
  return pPage;
}

// Finds the report number by the same walk as ToOriginalPage, and also counts the entries passed,
// since that is where the number belongs in the sorted list. With report page 2 deleted, deleting
// preview page 2 gives report page 3 and index 1, so the list becomes 2, 3.
void TPrintPreviewPresenter::DeletePage(int32_t pPageIndex) {
  const int32_t page = pPageIndex == -1 ? fCurrent : pPageIndex;
  if (!CanNavigate(page)) return;
  int32_t report = page;
  size_t passed = 0;
  for (int32_t skipped : fSkippedPages) {
    if (report < skipped) break;
    ++report;
    ++passed;
  }
  fSkippedPages.insert(fSkippedPages.begin() + static_cast<std::ptrdiff_t>(passed), report);
  fPages.erase(fPages.begin() + (page - 1));
  // When the current page goes, its number stays and the following page moves into view; after
  // deleting the last of five pages it drops from 5 to 4. With no pages left the outer minimum
  // makes it 0.
  fCurrent = std::min(std::max(fCurrent, 1), PageCount());
  Changed();
}

// The first page added becomes the current one. Nothing is reported here; Update reports once
// after the whole batch.
void TPrintPreviewPresenter::AddPage(QImage pPage) {
  fPages.push_back(std::move(pPage));
  if (fCurrent == 0) fCurrent = 1;
}

// The current page must be 0 before OnPreview runs, so that the first AddPage selects page 1. The
// skipped pages are forgotten with the images, because the new list follows the report's full
// numbering again.
void TPrintPreviewPresenter::Update() {
  fSkippedPages.clear();
  fPages.clear();
  fCurrent = 0;
  if (OnPreview) OnPreview();
  Changed();
}

// The range is stored before OnPrint runs, because the handler gets no arguments and reads it
// through GetFromPage and GetToPage. With report page 2 deleted, preview pages 1 to 3 read back as
// 1 to 4, and GetSkippedPages names the page to leave out.
void TPrintPreviewPresenter::PrintRange(int32_t pFrom, int32_t pTo) {
  fFromPage = pFrom;
  fToPage = pTo;
  if (OnPrint) OnPrint();
}

bool TPrintPreviewPresenter::Print(bool pShowPrintDialog, bool) {
  if (!pShowPrintDialog) {
    PrintRange(1, OpenEnd);
    return true;
  }
  QPrinter& printer = TPrinterUtils::Printer();
  QPrintDialog dialog(&printer);
  dialog.setOption(QAbstractPrintDialog::PrintPageRange, true);
  // The limits are preview pages, not report pages. At least 1 is used so that an empty preview
  // still gives the dialog a valid range.
  dialog.setMinMax(1, std::max(1, PageCount()));
  dialog.setFromTo(1, std::max(1, PageCount()));
  if (dialog.exec() != QDialog::Accepted) return false;
  if (printer.printRange() == QPrinter::PageRange && printer.fromPage() > 0)
    PrintRange(printer.fromPage(), printer.toPage());
  else
    PrintRange(1, PageCount());
  return true;
}

// ---- TKIVPrintPreview --------------------------------------------------------------------------

struct TKIVPrintPreview::TPrivate {
  std::unique_ptr<TPrintPreviewPresenter> Presenter;
  // The widgets are owned by their Qt parents, so these plain pointers must not be deleted here.
  QToolBar* ToolBar = nullptr;
  QListWidget* Thumbnails = nullptr;
  QScrollArea* Scroll = nullptr;
  QLabel* Page = nullptr;
  QLineEdit* CurrentPageEdit = nullptr;
  QLabel* TotalPagesLabel = nullptr;
  QStatusBar* StatusBar = nullptr;
  QAction* Separator = nullptr;
  QToolButton* CustomButton = nullptr;
  std::function<void()> OnPageSetup;
};

namespace {

// The hint serves as tooltip and status tip and is shown in the status bar on hovering. The status
// bar is the connection's context object, so the handler goes away with it; the hint is captured
// by value because the local ends here.
QAction* MakeAction(QWidget* pOwner, const char* pName, const char* pCaption, const char* pHint, const char* pIcon,
                    QStatusBar* pStatus) {
  auto* action = new QAction(QIcon::fromTheme(pIcon), QString::fromStdString(LoadResString(pCaption)), pOwner);
  action->setObjectName(pName);
  const QString hint = QString::fromStdString(LoadResString(pHint));
  action->setToolTip(hint);
  action->setStatusTip(hint);
  QObject::connect(action, &QAction::hovered, pStatus, [pStatus, hint] { pStatus->showMessage(hint); });
  return action;
}

} // namespace

TKIVPrintPreview::TKIVPrintPreview(QWidget* pParent) : QDialog(pParent), d(std::make_unique<TPrivate>()) {
  setObjectName("KIVPrintPreview");
  setWindowTitle(QString::fromStdString(LoadResString("Print Preview")));
  resize(948, 733);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  d->ToolBar = new QToolBar(this);
  d->ToolBar->setObjectName("ToolBar1");
  d->ToolBar->setIconSize(QSize(24, 24));
  d->StatusBar = new QStatusBar(this);
  d->StatusBar->setObjectName("StatusBar1");

  // The callback uses the page field and the total label, which are made further down. The
  // presenter must not report a change before they exist.
  d->Presenter = std::make_unique<TPrintPreviewPresenter>([this](TPageInfo pInfo) {
    d->CurrentPageEdit->setText(QString::number(pInfo.Current));
    d->TotalPagesLabel->setText(QString::fromStdString(Format("/ %d", {pInfo.Total})));
  });

  QStatusBar* status = d->StatusBar;
  QAction* print = MakeAction(this, "PrintAction", "Print document", "Print the document", "document-print", status);
  print->setData(1);
  QAction* pageSetup = MakeAction(this, "PageSetupAction", "Page Setup", "Opens the page setup", "document-page-setup", status);
  QAction* zoomIn = MakeAction(this, "ZoomInAction", "Zoom In", "Zoom in", "zoom-in", status);
  QAction* zoomOut = MakeAction(this, "ZoomOutAction", "Zoom Out", "Zoom out", "zoom-out", status);
  QAction* zoom100 = MakeAction(this, "Zoom100Action", "Zoom to 100%", "Zoom page to 100%", "zoom-fit-best", status);
  QAction* thumbnails =
      MakeAction(this, "ShowThumbnailsAction", "Show Thumbnails", "Display a panel with thumbnails", "view-list-icons", status);
  thumbnails->setCheckable(true);
  thumbnails->setChecked(true);
  QAction* remove = MakeAction(this, "RemovePageAction", "Delete this page", "Delete the current page", "edit-delete", status);
  QAction* reset = MakeAction(this, "ResetAction", "Reset Preview",
                              "Reset preview. This restores all pages that have been deleted", "view-refresh", status);
  QAction* previous = MakeAction(this, "PreviousPageAction", "P&revious Page", "Show previous page", "go-previous", status);
  QAction* next = MakeAction(this, "NextPageAction", "&Next page", "Show next page", "go-next", status);

  d->ToolBar->addAction(print);
  d->ToolBar->addAction(pageSetup);
  d->ToolBar->addSeparator();
  d->ToolBar->addAction(zoomIn);
  d->ToolBar->addAction(zoomOut);
  d->ToolBar->addAction(zoom100);
  d->ToolBar->addAction(thumbnails);
  d->Separator = d->ToolBar->addSeparator();
  d->Separator->setObjectName("SeparatorAction");
  d->Separator->setVisible(false);
  d->CustomButton = new QToolButton(this);
  d->CustomButton->setObjectName("CustomToolButton");
  d->CustomButton->setIconSize(QSize(24, 24));
  // A widget in a tool bar is shown and hidden through the action that addWidget returns, not
  // through the widget itself.
  d->ToolBar->addWidget(d->CustomButton)->setVisible(false);
  d->ToolBar->addAction(remove);
  d->ToolBar->addAction(reset);
  d->ToolBar->addAction(previous);
  d->ToolBar->addAction(next);
  auto* navigation = new QWidget(this);
  navigation->setObjectName("NavigationPanel");
  auto* navigationLayout = new QHBoxLayout(navigation);
  navigationLayout->setContentsMargins(6, 0, 6, 0);
  d->CurrentPageEdit = new QLineEdit(navigation);
  d->CurrentPageEdit->setObjectName("CurrentPageEdit");
  d->CurrentPageEdit->setFixedWidth(50);
  d->CurrentPageEdit->installEventFilter(this);
  d->TotalPagesLabel = new QLabel(navigation);
  d->TotalPagesLabel->setObjectName("TotalPagesLabel");
  navigationLayout->addWidget(d->CurrentPageEdit);
  navigationLayout->addWidget(d->TotalPagesLabel);

  auto* splitter = new QSplitter(this);
  splitter->setObjectName("Splitter");
  d->Thumbnails = new QListWidget(splitter);
  d->Thumbnails->setObjectName("ThumbnailPreview");
  d->Thumbnails->setViewMode(QListView::IconMode);
  d->Thumbnails->setFlow(QListView::TopToBottom);
  d->Thumbnails->setWrapping(false);
  d->Thumbnails->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  d->Thumbnails->setIconSize(QSize(100, 140));
  d->Thumbnails->setMovement(QListView::Static);
  d->Thumbnails->setFixedWidth(140);
  d->Thumbnails->installEventFilter(this);
  d->Scroll = new QScrollArea(splitter);
  d->Scroll->setObjectName("PrintPreview");
  d->Scroll->setBackgroundRole(QPalette::Dark);
  d->Scroll->setAlignment(Qt::AlignCenter);
  d->Page = new QLabel;
  d->Page->setObjectName("PreviewPage");
  d->Scroll->setWidget(d->Page);
  splitter->addWidget(d->Thumbnails);
  splitter->addWidget(d->Scroll);
  splitter->setStretchFactor(1, 1);

  auto* top = new QHBoxLayout;
  top->setContentsMargins(0, 0, 0, 0);
  top->addWidget(d->ToolBar, 1);
  top->addWidget(navigation);
  layout->addLayout(top);
  layout->addWidget(splitter, 1);
  layout->addWidget(d->StatusBar);
  d->StatusBar->addPermanentWidget(new QLabel(this), 0);

  TPrintPreviewPresenter* presenter = d->Presenter.get();
  // Whole-page mode is -1 and so lies below the minimum zoom. Without its own test, zooming out
  // would be disabled in that mode.
  auto enable = [=, this] {
    next->setEnabled(presenter->HasNext());
    previous->setEnabled(presenter->HasPrevious());
    remove->setEnabled(presenter->PageCount() > 0);
    zoomIn->setEnabled(presenter->GetZoom() == -1 || presenter->GetZoom() < presenter->GetMaxZoom());
    zoomOut->setEnabled(presenter->GetZoom() == -1 || presenter->GetZoom() > presenter->GetMinZoom());
    thumbnails->setChecked(d->Thumbnails->isVisible() || !isVisible());
  };
  presenter->OnChanged = [=, this] {
    if (d->Thumbnails->count() != presenter->PageCount()) {
      d->Thumbnails->clear();
      int number = 1;
      for (const QImage& page : presenter->Pages())
        d->Thumbnails->addItem(new QListWidgetItem(QIcon(QPixmap::fromImage(page.scaled(100, 140, Qt::KeepAspectRatio,
                                                                                          Qt::SmoothTransformation))),
                                                   QString::number(number++)));
    }
    // This can raise currentRowChanged, whose handler ignores a row that is already the current
    // page; that keeps the two from calling each other without end.
    if (presenter->CurrentPage() >= 1) d->Thumbnails->setCurrentRow(presenter->CurrentPage() - 1);
    const QImage* image = presenter->CurrentImage();
    if (!image) {
      d->Page->clear();
      d->Page->resize(0, 0);
    } else {
      // Whole-page mode fits the image into the viewport less 8 pixels each way. Otherwise the
      // percentage applies to the image's own size: at 50, an image of 1000 by 1400 becomes 500 by
      // 700.
      QSize size = presenter->GetZoom() == -1
                       ? image->size().scaled(d->Scroll->viewport()->size() - QSize(8, 8), Qt::KeepAspectRatio)
                       : image->size() * (presenter->GetZoom() / 100.0);
      d->Page->setPixmap(QPixmap::fromImage(image->scaled(size, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
      // A scroll area does not resize its widget by default, so the label has to take the
      // picture's size itself.
      d->Page->resize(size);
    }
    enable();
  };
  connect(d->Thumbnails, &QListWidget::currentRowChanged, this, [presenter](int pRow) {
    // Row -1 means that no row is current, as when the list is cleared, and must not move the
    // page.
    if (pRow >= 0 && pRow + 1 != presenter->CurrentPage()) presenter->Navigate(pRow + 1);
  });
  connect(next, &QAction::triggered, this, [presenter] { presenter->Next(); });
  connect(previous, &QAction::triggered, this, [presenter] { presenter->Previous(); });
  connect(remove, &QAction::triggered, this, [presenter] { presenter->DeletePage(-1); });
  connect(reset, &QAction::triggered, this, [presenter] { presenter->Update(); });
  connect(zoomIn, &QAction::triggered, this, [presenter] {
    // From whole-page mode the steps start at 100, so zooming in gives 105 and zooming out 95.
    // SetZoom applies the limits.
    presenter->SetZoom((presenter->GetZoom() == -1 ? 100 : presenter->GetZoom()) + 5);
  });
  connect(zoomOut, &QAction::triggered, this, [presenter] {
    presenter->SetZoom((presenter->GetZoom() == -1 ? 100 : presenter->GetZoom()) - 5);
  });
  connect(zoom100, &QAction::triggered, this, [presenter] { presenter->SetZoom(-1); });
  connect(thumbnails, &QAction::toggled, this, [this](bool pOn) { d->Thumbnails->setVisible(pOn); });
  connect(print, &QAction::triggered, this, [this, presenter, print] {
    if (presenter->Print(print->data().toInt() == 1, false)) accept();
  });
  connect(pageSetup, &QAction::triggered, this, [this] {
    if (d->OnPageSetup) d->OnPageSetup();
  });
  connect(d->CurrentPageEdit, &QLineEdit::returnPressed, this, [this, presenter] {
    bool ok = false;
    int page = d->CurrentPageEdit->text().toInt(&ok);
    presenter->Navigate(ok ? page : 1);
    // Done after navigation, because rewriting the text drops the selection; the next number typed
    // then replaces the old one.
    d->CurrentPageEdit->selectAll();
  });
  enable();
}

// Defined here because unique_ptr needs the complete TPrivate to delete it.
TKIVPrintPreview::~TKIVPrintPreview() = default;

TPrintPreviewPresenter& TKIVPrintPreview::Presenter() { return *d->Presenter; }
void TKIVPrintPreview::SetOnPreview(std::function<void()> pHandler) { d->Presenter->OnPreview = std::move(pHandler); }
void TKIVPrintPreview::SetOnPrint(std::function<void()> pHandler) { d->Presenter->OnPrint = std::move(pHandler); }
void TKIVPrintPreview::SetOnPageSetup(std::function<void()> pHandler) { d->OnPageSetup = std::move(pHandler); }

void TKIVPrintPreview::SetCustomAction(QAction* pAction) {
  d->CustomButton->setDefaultAction(pAction);
  // The button's tool bar action was not kept, so it is looked up by its widget.
  for (QAction* action : d->ToolBar->actions())
    if (d->ToolBar->widgetForAction(action) == d->CustomButton) action->setVisible(pAction != nullptr);
  d->Separator->setVisible(pAction != nullptr);
}

void TKIVPrintPreview::UpdatePages() {
  const bool thumbnails = d->Thumbnails->isVisible();
  d->Thumbnails->setVisible(false);
  try {
    d->Presenter->Update();
  } catch (...) {
    d->Thumbnails->setVisible(thumbnails);
    throw;
  }
  // Before the window is shown its children report themselves as not visible, so the flag read
  // above says nothing then and the panel is shown.
  d->Thumbnails->setVisible(thumbnails || !isVisible());
}

void TKIVPrintPreview::showEvent(QShowEvent* pEvent) {
  QDialog::showEvent(pEvent);
  UpdatePages();
}

void TKIVPrintPreview::hideEvent(QHideEvent* pEvent) {
  d->StatusBar->clearMessage();
  QDialog::hideEvent(pEvent);
}

bool TKIVPrintPreview::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (pWatched == d->Thumbnails && pEvent->type() == QEvent::KeyPress &&
      static_cast<QKeyEvent*>(pEvent)->key() == Qt::Key_Delete) {
    d->Presenter->DeletePage(-1);
    return true;
  }
  // Handled on release, because the press places the cursor and would drop the selection again.
  if (pWatched == d->CurrentPageEdit && pEvent->type() == QEvent::MouseButtonRelease) {
    d->CurrentPageEdit->selectAll();
    return true;
  }
  return QDialog::eventFilter(pWatched, pEvent);
}

} // namespace kiv
