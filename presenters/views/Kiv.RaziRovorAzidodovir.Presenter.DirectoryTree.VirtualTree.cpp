/*
 * Shows scanned folders as nodes of a virtual tree and keeps both directions of the link: a node
 * holds a reference to its element, and the mapper finds the node of an element. Nodes are made
 * lazily: expanding a node asks for its children, whose elements wait in fPendingChildren until
 * the rows are initialised, or a loading row stands in while a timer retries. Several view
 * operations queue themselves to the main thread when called elsewhere. Texts, hints, icons, sort
 * keys and painting are computed on demand by callbacks that InstallHandlers sets and
 * RemoveHandlers clears.
 */
#include "presenters/views/Kiv.RaziRovorAzidodovir.Presenter.DirectoryTree.VirtualTree.h"

#include "model/Kiv.SizeData.h"

#include "presenters/views/Kiv.RaziRovorAzidodovir.Presenter.DirectoryTree.Support.h"

#include "lib/core/Kiv.Exceptions.h"
#include "ui/controls/Kiv.GraphicsUtils.h"
#include "lib/core/Kiv.MainThread.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "lib/core/Kiv.Resources.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "ui/controls/KivControls.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/concurrency/ThreadPool.h"

#include <QApplication>
#include <QHelpEvent>
#include <QKeyEvent>
#include <QProxyStyle>
#include <QStyleFactory>
#include <QToolTip>
#include <QLinearGradient>
#include <QPainter>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTimer>

#include <algorithm>
#include <cmath>

namespace kiv {

namespace {

using namespace directory_tree;

// True when the view should leave the element alone: it is null, being removed, or belongs to a
// disposed scan. Callers test it before they expand a node or ask for children, so null counts as
// gone and not as an error.
bool IsGoing(const TTreeElement& pElement) {
  if (!pElement || HasState(pElement, F::fsRemoving)) return true;
  Ref<IHierarchicalRoot> root = pElement->GetRoot();
  return root && root->GetState().Contains(TRootState::rsDisposed);
}
// Decides two things in DrawText: whether an indicator bar may be drawn while the detail columns
// are on, and whether value and name are painted as two aligned parts instead of one text.
bool IsBarViewType(V pViewType) {
  return pViewType == V::vt_Size || pViewType == V::vt_Allocated || pViewType == V::vt_Percent || pViewType == V::vt_Files;
}

// Ctrl+Shift with the keypad's plus expands everything below the current element.
class TTreeKeys : public QObject {
public:
  explicit TTreeKeys(std::function<bool(QKeyEvent*)> pHandler) : fHandler(std::move(pHandler)) {}
  bool eventFilter(QObject*, QEvent* pEvent) override {
    // A handler that returns true swallows the key before the tree sees it.
    return pEvent->type() == QEvent::KeyPress && fHandler(static_cast<QKeyEvent*>(pEvent));
  }

private:
  std::function<bool(QKeyEvent*)> fHandler;
};

// The hint timing of long hints and previews: they wake after 800 ms, also when the mouse moves
// on from a hint just shown, and stay for 30 s.
class TLongHintStyle : public QProxyStyle {
public:
  // QProxyStyle takes ownership of the style it is given, so it gets a fresh instance with the
  // application's style name. Passing QApplication::style() itself would hand over the shared
  // object.
  TLongHintStyle() : QProxyStyle(QStyleFactory::create(QApplication::style()->name())) {}
  int styleHint(StyleHint pHint, const QStyleOption* pOption, const QWidget* pWidget, QStyleHintReturn* pReturn) const override {
    if (pHint == SH_ToolTip_WakeUpDelay) return TDirectoryTreePresenterVirtualTree::HintPause;
    // Zero makes Qt forget at once that a hint was visible, so the next one waits for the full
    // wake-up delay.
    if (pHint == SH_ToolTip_FallAsleepDelay) return 0;
    return QProxyStyle::styleHint(pHint, pOption, pWidget, pReturn);
  }
};

// Shows the tree's hints: a label's own text only when it is cut off (tooltip mode), other hints
// for the hide pause.
class TTreeHints : public QObject {
public:
  TTreeHints(TVirtualStringTreeEx* pTree, std::function<bool()> pTooltipMode)
      : fTree(pTree), fTooltipMode(std::move(pTooltipMode)) {}
  bool eventFilter(QObject*, QEvent* pEvent) override {
    if (pEvent->type() != QEvent::ToolTip) return false;
    auto* help = static_cast<QHelpEvent*>(pEvent);
    const QModelIndex index = fTree->indexAt(help->pos());
    const QString text = index.isValid() ? index.data(Qt::ToolTipRole).toString() : QString();
    const QRect cell = fTree->visualRect(index);
    if (text.isEmpty() || (fTooltipMode() && !CutOff(index, text, cell))) {
      // Hides a hint left over from another cell. Returning true keeps the view from showing its
      // own tooltip for the same event.
      QToolTip::hideText();
      pEvent->ignore();
      return true;
    }
    // The cell rectangle makes Qt hide the hint when the mouse leaves the cell. A time of -1 lets
    // Qt choose how long it stays.
    QToolTip::showText(help->globalPos(), text, fTree->viewport(), cell,
                       fTooltipMode() ? -1 : TDirectoryTreePresenterVirtualTree::HintHidePause);
    return true;
  }

private:
  // Compares the width of the whole text with the part of its cell that can be seen. The right
  // edge is the smallest of the text rectangle, the cell and the viewport: for text from 20 to 219
  // in a viewport 150 wide it becomes 149, which leaves 130 pixels, so a text of 140 pixels counts
  // as cut off.
  bool CutOff(const QModelIndex& pIndex, const QString& pText, const QRect& pCell) const {
    PVirtualNode node = fTree->NodeOf(pIndex);
    QRect text = node ? fTree->GetTextRect(node, pIndex.column()) : pCell;
    text.setRight(std::min({text.right(), pCell.right(), fTree->viewport()->width() - 1}));
    return QFontMetrics(fTree->font()).horizontalAdvance(pText) > text.width();
  }
  TVirtualStringTreeEx* fTree;
  std::function<bool()> fTooltipMode;
};

// An icon with a smaller one over its lower left corner.
QIcon WithOverlay(const QIcon& pBase, const QIcon& pOverlay, double pFactor = 0.6) {
  QIcon result;
  // Each size is composed on its own, so the overlay keeps its proportion: at 16 pixels and a
  // factor of 0.6 it is 9 pixels wide and starts 7 pixels from the top.
  for (int size : {16, 22, 24, 32, 48}) {
    QPixmap pixmap = pBase.pixmap(size, size);
    // A base icon without a picture becomes a transparent canvas, so the overlay still shows.
    if (pixmap.isNull()) {
      pixmap = QPixmap(size, size);
      pixmap.fill(Qt::transparent);
    }
    QPainter painter(&pixmap);
    const int small = static_cast<int>(size * pFactor);
    painter.drawPixmap(0, size - small, pOverlay.pixmap(small, small));
    result.addPixmap(pixmap);
  }
  return result;
}

// A root's scan state over the lower right of its icon: a pie that fills in sixteen steps, or
// two bars while the scan is paused.
QIcon WithState(const QIcon& pBase, int pStep) {
  QIcon result;
  for (int size : {16, 22, 24, 32, 48}) {
    QPixmap pixmap = pBase.pixmap(size, size);
    if (pixmap.isNull()) {
      pixmap = QPixmap(size, size);
      pixmap.fill(Qt::transparent);
    }
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    // The badge is at least 8 pixels wide. The half-pixel offset puts the one-pixel outline on
    // pixel centres, where antialiasing keeps it sharp: at 16 pixels the badge is 9 wide and its
    // circle runs from 7.5 to 15.5.
    const int small = std::max(8, static_cast<int>(size * 0.6));
    const QRectF area(size - small + 0.5, size - small + 0.5, small - 1.0, small - 1.0);
    painter.setPen(QPen(QColor(40, 40, 40), 1));
    painter.setBrush(QColor(255, 255, 255, 230));
    painter.drawEllipse(area);
    painter.setPen(Qt::NoPen);
    if (pStep == TDirectoryTreePresenterVirtualTree::RootPausedState) {
      painter.setBrush(QColor(200, 120, 0));
      const double w = area.width() / 5;
      painter.drawRect(QRectF(area.left() + w * 1.2, area.top() + w, w, area.height() - 2 * w));
      painter.drawRect(QRectF(area.left() + w * 2.8, area.top() + w, w, area.height() - 2 * w));
    } else if (pStep > 0) {
      // Step 0 leaves the disc empty. The pie starts at twelve o'clock, and its negative span runs
      // clockwise: step 4 gives -1440 sixteenths, a quarter turn.
      painter.setBrush(QColor(40, 150, 60));
      // Qt's angles are sixteenths of a degree, counter-clockwise from three o'clock.
      painter.drawPie(area.adjusted(1, 1, -1, -1), 90 * 16, -std::min(pStep, 16) * 360 * 16 / 16);
    }
    painter.end();
    result.addPixmap(pixmap);
  }
  return result;
}

// The name a node shows: a root whose scan was stopped says so, since its totals are partial.
std::string NodeTitle(const TTreeElement& pElement) {
  std::string title = pElement->GetFormattedString(VT(V::vt_Title));
  // Elements below a scan's root return here; only a root or an element without a parent can carry
  // the suffix.
  if (!HasState(pElement, F::fsIsRoot) && pElement->GetParent()) return title;
  Ref<IHierarchicalRoot> root = pElement->GetRoot();
  if (!root) return title;
  // Read once, so that the three tests below judge the same state.
  const TRootStates state = root->GetState();
  if (state.Contains(TRootState::rsTerminated) && !state.Contains(TRootState::rsScanning) &&
      !state.Contains(TRootState::rsDisposed))
    title += "  [" + LoadResString("scan stopped") + "]";
  return title;
}

} // namespace

// The control given here is only stored; AfterConstruction connects it once the object is fully
// built.
TDirectoryTreePresenterVirtualTree::TDirectoryTreePresenterVirtualTree(
    TVirtualStringTreeEx* pTreeview, Ref<IScanRoots> pScanRoots, Ref<IPresenterManager<TTreeElement>> pPresenterManager,
    const TPresenterID& pPresenterID)
    : TDirectoryTreePresenter(std::move(pScanRoots), std::move(pPresenterManager), pPresenterID),
      fDirectoryTree(pTreeview), fColumns(DefaultColumns()), fObservable(Make<TObservable<Ref<ISelectedSizeData>>>()) {}

TDirectoryTreePresenterVirtualTree::~TDirectoryTreePresenterVirtualTree() = default;

void TDirectoryTreePresenterVirtualTree::AfterConstruction() noexcept {
  TDirectoryTreePresenter::AfterConstruction();
  // The field is emptied first because SetDirectoryTree takes a tree found there for an old one
  // that must be unhooked, and this one has no handlers yet. A null tree leaves the presenter
  // without a view.
  TVirtualStringTreeEx* tree = std::exchange(fDirectoryTree, nullptr);
  SetDirectoryTree(tree);
}

// The name column must stay first: ColumnsOfSet takes the front entry as the column that shows
// value and name, and the code elsewhere treats index 0 as that column.
std::vector<TTreeColumn> TDirectoryTreePresenterVirtualTree::DefaultColumns() {
  std::vector<TTreeColumn> columns;
  auto add = [&](V pViewType, int pWidth, bool pRight) {
    columns.push_back(TTreeColumn{VT(pViewType), TViewTypeHelper::GetDisplayName(pViewType), pWidth, pRight});
  };
  add(V::vt_Name, 360, false);
  add(V::vt_Size, 100, true);
  add(V::vt_Allocated, 100, true);
  add(V::vt_Percent, 110, false);
  add(V::vt_Files, 70, true);
  add(V::vt_Folders, 70, true);
  add(V::vt_LastChange, 130, false);
  add(V::vt_Owner, 110, false);
  return columns;
}

// An empty list stands for the default columns. The list is kept even without a tree, so that
// SetDirectoryTree can apply it later. The columns are added in the order of fColumns, which keeps
// the control's column index equal to the index in fColumns; GetNodeText, DrawText and
// StoreColumnSet rely on that.
void TDirectoryTreePresenterVirtualTree::SetColumns(std::vector<TTreeColumn> pColumns) {
  if (pColumns.empty()) pColumns = DefaultColumns();
  fColumns = std::move(pColumns);
  if (!fDirectoryTree) return;
  fDirectoryTree->ClearColumns();
  for (const TTreeColumn& column : fColumns)
    fDirectoryTree->AddColumn(column.Caption, column.Width,
                              column.RightAligned ? TVTAlignment::taRightJustify : TVTAlignment::taLeftJustify);
  fDirectoryTree->SetSortColumn(0);
  ApplyColumnVisibility();
}

// Translates a column set from the options into tree columns. Without a set the result is empty,
// which SetColumns reads as the defaults. Widths come from the settings for the current screen
// media type; a column without such settings gets 100.
std::vector<TTreeColumn> TDirectoryTreePresenterVirtualTree::ColumnsOfSet(const Ref<IViewTypeColumns>& pSet) {
  std::vector<TTreeColumn> columns;
  if (!pSet) return columns;
  const TMediaType media = Options()->GetDefaultScreenMediaType();
  // The first column shows the value and the name; the set's name column is that one.
  columns.push_back(DefaultColumns().front());
  for (const Ref<IColumn>& column : pSet->GetEnumerator()) {
    const TShellColumnId id = column->GetMetaData();
    if (id == VT(V::vt_Name)) continue;
    Ref<IColumnSettings> settings;
    TTreeColumn tree{id, column->GetCaption(), 100, column->GetAlignment() == TAlignment::taRightJustify};
    if (column->GetMedia()->TryGetValue(media, settings)) tree.Width = settings->GetWidth();
    columns.push_back(std::move(tree));
  }
  return columns;
}

void TDirectoryTreePresenterVirtualTree::ApplyColumnSet() {
  Ref<IViewTypeColumns> set = Options()->GetColumns();
  if (!set || !fDirectoryTree) return;
  // Rebuilding the columns can fire OnColumnsChanged. The flag makes StoreColumnSet return at
  // once, so half-built widths and positions are not written back into the options.
  fApplyingColumns = true;
  SetColumns(ColumnsOfSet(set));
  fApplyingColumns = false;
}

// Writes the user's widths, positions and visibility back into the shared column set. It does
// nothing while the detail columns are switched off: they are all hidden then, and storing that
// would lose which of them the user had chosen.
void TDirectoryTreePresenterVirtualTree::StoreColumnSet() {
  Ref<IViewTypeColumns> set = Options()->GetColumns();
  if (!set || !fDirectoryTree || fApplyingColumns || !Options()->GetShowDetailsColumnsInTree()) return;
  const TMediaType media = Options()->GetDefaultScreenMediaType();
  // Column 0 is left out, since its width and place are not taken from the set either.
  for (int i = 1; i < static_cast<int>(fColumns.size()) && i < fDirectoryTree->ColumnCount(); ++i) {
    Ref<IColumn> column;
    Ref<IColumnSettings> settings;
    // Columns that the set does not know, or that have no settings for this media type, are
    // skipped.
    if (!set->TryGetValue(fColumns[i].Column, column) || !column->GetMedia()->TryGetValue(media, settings)) continue;
    settings->SetVisible(fDirectoryTree->IsColumnVisible(i));
    settings->SetWidth(fDirectoryTree->GetColumnWidth(i));
    settings->SetOrder(fDirectoryTree->GetColumnPosition(i));
    fColumns[i].Width = fDirectoryTree->GetColumnWidth(i);
  }
  set->ResetVisibleOrder();
}

void TDirectoryTreePresenterVirtualTree::ApplyColumnVisibility() {
  if (!fDirectoryTree) return;
  const bool details = Options()->GetShowDetailsColumnsInTree();
  Ref<IViewTypeColumns> set = Options()->GetColumns();
  const TMediaType media = Options()->GetDefaultScreenMediaType();
  fApplyingColumns = true;
  // Starts at 1, so the name column is never hidden here.
  for (int i = 1; i < fDirectoryTree->ColumnCount(); ++i) {
    bool visible = details;
    Ref<IColumn> column;
    Ref<IColumnSettings> settings;
    // With a column set the tree shows its columns the set shows on the screen, in its order.
    if (set && i < static_cast<int>(fColumns.size()) && set->TryGetValue(fColumns[i].Column, column) &&
        column->GetMedia()->TryGetValue(media, settings)) {
      visible = details && settings->GetVisible();
      // An order of 0 or less leaves the column where it is, and a larger one is held to the last
      // position: with 8 columns an order of 12 becomes 7.
      if (visible && settings->GetOrder() > 0) fDirectoryTree->SetColumnPosition(i, std::min(settings->GetOrder(), fDirectoryTree->ColumnCount() - 1));
    }
    fDirectoryTree->SetColumnVisible(i, visible);
  }
  fApplyingColumns = false;
  // The header stays: it names the figure in front of each name, which is not always the size.
  fDirectoryTree->setHeaderHidden(false);
  LabelValueColumn();
  // Alone, the name column takes the whole width.
  fDirectoryTree->Header()->setStretchLastSection(!details);
}

void TDirectoryTreePresenterVirtualTree::LabelValueColumn() {
  if (!fDirectoryTree || fDirectoryTree->ColumnCount() == 0 || fColumns.empty()) return;
  std::string caption = fColumns.front().Caption;
  if (!ShowsDetailsOnly())
    caption = TViewTypeHelper::GetDisplayName(Options()->GetViewType()) + "  \u00B7  " + caption;
  // This also runs on each status update, so the header is touched only when the caption really
  // changes.
  if (fDirectoryTree->Column(0).Text != caption) fDirectoryTree->SetColumnText(0, caption);
}

// Returns false on the main thread, which tells the caller to carry on itself. Elsewhere it queues
// the procedure and returns true, and the caller must return at once. The reference held by the
// queued call keeps the presenter alive until it runs, and a presenter cancelled in the meantime
// drops the call.
bool TDirectoryTreePresenterVirtualTree::OnMainThread(std::function<void()> pProcedure) {
  if (IsMainThread()) return false;
  Ref<TDirectoryTreePresenterVirtualTree> self(this);
  TMainThreadQueue::Queue([self, procedure = std::move(pProcedure)] {
    if (!self->IsCancellationRequested()) procedure();
  });
  return true;
}

// Leaves the old control, if there is one, and then sets up the new one; null only leaves the old
// one. The pending and loading containers hold node pointers into the old tree, so they are
// emptied together with its mapper.
void TDirectoryTreePresenterVirtualTree::SetDirectoryTree(TVirtualStringTreeEx* pTree) {
  if (fModelViewMapper) fModelViewMapper->Reset();
  if (fDirectoryTree) {
    for (const TTreeElement& element : RootElements()) RemoveFromView(element);
    RemoveHandlers();
  }
  if (fModelViewMapper) fModelViewMapper->Dispose();
  fModelViewMapper = nullptr;
  fPendingChildren.clear();
  fLoading.clear();
  fDirectoryTree = pTree;
  if (!pTree) return;
  fModelViewMapper = Make<TFolderDataTreeNodeMapper<IHierarchicalElement>>(pTree);
  pTree->SetOption(toAlwaysSelectNode, true);
  pTree->SetOption(toAutoSort, false);
  pTree->SetOption(toShowRoot, true);
  pTree->SetOption(hoShowSortGlyphs, false);
  pTree->SetSortDirection(TSortDirection::sdAscending);
  pTree->Header()->SetColorizeSortColumn(false);
  pTree->SetDefaultNodeHeight(Options()->GetLineHeight());
  pTree->setSelectionMode(QAbstractItemView::ExtendedSelection);
  // The columns are created before InstallHandlers runs, so building them does not yet reach
  // StoreColumnSet.
  if (Options()->GetColumns())
    ApplyColumnSet();
  else
    SetColumns(fColumns);
  InstallHandlers();
  // Called for its side effect: the target is created on first use.
  GetBackgroundDropTarget();
  // Installed after the background target, so that it sees the drags first.
  fRowDropTarget = std::make_unique<TKivViewDropTarget>(
      pTree, Query<IDragManager>(GetPresenterManager()), static_cast<IUICommandInvokable*>(this),
      [this](PVirtualNode pNode) { return Ref<IInterface>(ElementOf(pNode)); }, true);
  // Roots that were known before this control was attached are added now and opened.
  for (const TTreeElement& element : RootElements()) {
    AddToView(element);
    SetStateInView(element, TViewState::vsExpanded, true);
  }
}

// The callbacks capture the presenter as a plain pointer and do not keep it alive. RemoveHandlers
// has to clear each of them, so a callback added here needs its counterpart there.
void TDirectoryTreePresenterVirtualTree::InstallHandlers() {
  TVirtualStringTreeEx* tree = fDirectoryTree;
  tree->OnInitNode = [this](PVirtualNode pParent, PVirtualNode pNode, uint8_t& pStates) { InitNode(pParent, pNode, pStates); };
  tree->OnInitChildren = [this](PVirtualNode pNode) { return InitChildren(pNode); };
  tree->OnExpanded = [this](PVirtualNode pNode) { NodeExpanded(pNode); };
  tree->OnGetText = [this](PVirtualNode pNode, int pColumn) { return GetNodeText(pNode, pColumn); };
  tree->OnGetHint = [this](PVirtualNode pNode, int pColumn) { return GetNodeHint(pNode, pColumn); };
  tree->OnGetImage = [this](PVirtualNode pNode, int pColumn) { return GetImage(pNode, pColumn); };
  tree->OnGetSortKey = [this](PVirtualNode pNode, int, TSortKey& pKey) { return GetSortKey(pNode, pKey); };
  tree->OnCompareNodes = [this](PVirtualNode pNode1, PVirtualNode pNode2, int) { return CompareNodes(pNode1, pNode2); };
  tree->OnDrawText = [this](QPainter* pPainter, PVirtualNode pNode, int pColumn, const QRect& pRect,
                            const QStyleOptionViewItem& pOption) { return DrawText(pPainter, pNode, pColumn, pRect, pOption); };
  tree->OnPaintText = [this](PVirtualNode pNode, int pColumn, QStyleOptionViewItem& pOption) {
    PaintText(pNode, pColumn, pOption);
  };
  // Each selection change restarts this single-shot timer, so moving quickly through ten rows
  // reports only the row where the movement stops for 500 ms.
  fChangeTimer = new QTimer(tree);
  fChangeTimer->setSingleShot(true);
  fChangeTimer->setInterval(500);
  QObject::connect(fChangeTimer, &QTimer::timeout, tree, [this] { SelectionChanged(); });
  tree->OnSelectionChanged = [this] { fChangeTimer->start(); };
  tree->OnColumnsChanged = [this] { StoreColumnSet(); };
  // Runs only while some node waits for its children: InitChildren starts it and RetryLoading
  // stops it.
  fLoadingTimer = new QTimer(tree);
  fLoadingTimer->setInterval(100);
  QObject::connect(fLoadingTimer, &QTimer::timeout, tree, [this] { RetryLoading(); });
  Ref<IDragManager> dragManager = Query<IDragManager>(GetPresenterManager());
  fListEvents = Make<TVTCommonEvents>(tree, static_cast<IUICommandInvokable*>(this), dragManager);
  fKeyFilter = std::make_unique<TTreeKeys>([this](QKeyEvent* pKey) {
    // Escape is taken only while a preview is open; otherwise the tree gets the key.
    if (pKey->key() == Qt::Key_Escape && GetFolderPreview()) {
      ShowFolderPreview(nullptr, {});
      return true;
    }
    // The keypad flag is masked out for comparing the modifiers and tested on its own, so the plus
    // key of the main keyboard does not trigger this.
    const Qt::KeyboardModifiers modifiers = pKey->modifiers() & ~Qt::KeypadModifier;
    if (pKey->key() != Qt::Key_Plus || !pKey->modifiers().testFlag(Qt::KeypadModifier) ||
        modifiers != (Qt::ControlModifier | Qt::ShiftModifier))
      return false;
    if (TTreeElement current = GetCurrentHierarchicalObject())
      ExpandToLevel(current, TRecursionLevel::Create(VT(V::vt_DirLevel), TRecursionLevel::Unbounded, false,
                                                     {H::htFolder, H::htFileCollection}, nullptr));
    return true;
  });
  tree->installEventFilter(fKeyFilter.get());
  fHintFilter = std::make_unique<TTreeHints>(tree, [this] { return Options()->GetTooltipStyle() == TTooltipStlye::TruncatedLabels; });
  tree->viewport()->installEventFilter(fHintFilter.get());
  ApplyHintTiming();
  // Scrolling moves the nodes away from the preview below one of them.
  for (QScrollBar* bar : {tree->verticalScrollBar(), tree->horizontalScrollBar()})
    fScrollConnections.push_back(QObject::connect(bar, &QScrollBar::valueChanged, tree, [this] {
      if (GetFolderPreview()) ShowFolderPreview(nullptr, {});
    }));
}

// Undoes InstallHandlers and the drop targets. It needs the control to be alive still, so callers
// run it before they clear fDirectoryTree.
void TDirectoryTreePresenterVirtualTree::RemoveHandlers() {
  TVirtualStringTreeEx* tree = fDirectoryTree;
  fRowDropTarget.reset();
  fBackgroundDropTarget = nullptr;
  // These lambdas capture the presenter, but their context object is the tree. Qt would drop them
  // only when the tree or the scroll bar dies, so they are cut here.
  for (const QMetaObject::Connection& connection : fScrollConnections) QObject::disconnect(connection);
  fScrollConnections.clear();
  if (fKeyFilter) tree->removeEventFilter(fKeyFilter.get());
  fKeyFilter.reset();
  if (fHintFilter) tree->viewport()->removeEventFilter(fHintFilter.get());
  fHintFilter.reset();
  if (fHintStyle) {
    // The viewport goes back to the inherited style before its own is deleted; otherwise it would
    // go on using a destroyed object.
    tree->viewport()->setStyle(nullptr);
    delete fHintStyle.data();
  }
  if (fListEvents) fListEvents->Dispose();
  fListEvents = nullptr;
  // Deleting the timers also drops a timeout still to come, so no delayed selection change or
  // loading retry reaches a detached presenter.
  delete fChangeTimer;
  delete fLoadingTimer;
  fChangeTimer = fLoadingTimer = nullptr;
  tree->OnInitNode = nullptr;
  tree->OnInitChildren = nullptr;
  tree->OnExpanded = nullptr;
  tree->OnGetText = nullptr;
  tree->OnGetHint = nullptr;
  tree->OnGetImage = nullptr;
  tree->OnGetSortKey = nullptr;
  tree->OnCompareNodes = nullptr;
  tree->OnDrawText = nullptr;
  tree->OnPaintText = nullptr;
  tree->OnSelectionChanged = nullptr;
  tree->OnColumnsChanged = nullptr;
}

// The control is touched only on the main thread; from another thread just the presenter's own
// data is released.
void TDirectoryTreePresenterVirtualTree::Dispose() {
  if (fDirectoryTree && IsMainThread()) {
    // Comes first because StoreColumnSet reads the widths and positions from the control.
    StoreColumnSet();
    RemoveHandlers();
    if (fModelViewMapper) fModelViewMapper->Dispose();
  }
  fPendingChildren.clear();
  fLoading.clear();
  OnCommand = nullptr;
  // Observers hold the presenter as often as it holds them.
  for (const Ref<IObserver<Ref<ISelectedSizeData>>>& observer : fObservable->ToArray()) fObservable->Detach(observer);
  TDirectoryTreePresenter::Dispose();
  // From here on the methods that check this pointer return without doing anything.
  fDirectoryTree = nullptr;
}

// ---- Nodes ---------------------------------------------------------------------------------------

TTreeElement TDirectoryTreePresenterVirtualTree::ElementOf(PVirtualNode pNode) {
  // Null also for a node that carries no element, which is how the loading row is recognised.
  return fDirectoryTree ? fDirectoryTree->GetNodeRef<IHierarchicalElement>(pNode) : nullptr;
}

// Null means that the element has no node at present, for example because its parent was never
// expanded. Callers treat this as a normal case.
PVirtualNode TDirectoryTreePresenterVirtualTree::NodeOf(const TTreeElement& pElement) {
  PVirtualNode node = nullptr;
  if (fModelViewMapper && pElement) fModelViewMapper->TryGetValue(pElement, node);
  return node;
}

// Creates a node for an element that is not mapped yet, which callers check beforehand. Reference
// and mapping are set before the node is initialised, so that InitNode finds the element on the
// node itself and does not look for it in the parent's pending list.
PVirtualNode TDirectoryTreePresenterVirtualTree::MapNewNode(PVirtualNode pParent, const TTreeElement& pElement) {
  PVirtualNode node = fDirectoryTree->AddChild(pParent);
  fDirectoryTree->SetNodeRef(node, pElement);
  fModelViewMapper->Add(pElement, node);
  fDirectoryTree->EnsureInitialized(node);
  return node;
}

// Gives a row its element and its expand button. A node from MapNewNode brings its element along;
// a row the control made from the count of InitChildren takes the entry at its own index in the
// parent's pending list.
void TDirectoryTreePresenterVirtualTree::InitNode(PVirtualNode pParent, PVirtualNode pNode, uint8_t& pInitStates) {
  TTreeElement element = ElementOf(pNode);
  if (!element && pParent) {
    auto pending = fPendingChildren.find(pParent);
    if (pending != fPendingChildren.end() && pNode->Index < pending->second.size()) {
      element = pending->second[pNode->Index];
      // An element has one node at most, so one that was mapped in the meantime is not attached a
      // second time.
      if (element && !fModelViewMapper->ContainsKey(element)) {
        fDirectoryTree->SetNodeRef(pNode, element);
        fModelViewMapper->Add(element, pNode);
      } else {
        element = nullptr;
      }
    }
  }
  if (element && HasChildrenToShow(element)) pInitStates |= ivsHasChildren;
}

// Tells the control how many child rows to make for a node. The elements themselves go into
// fPendingChildren, in the same order, since InitNode later fetches them by row index.
uint32_t TDirectoryTreePresenterVirtualTree::InitChildren(PVirtualNode pNode) {
  TTreeElement element = ElementOf(pNode);
  if (!element || IsGoing(element)) return 0;
  bool ready = false;
  std::vector<TTreeElement> children = ChildrenForExpanding(element, IsUpdating() ? 0 : 40, ready);
  if (!ready) {
    // One "Loading" row until the children are ready; a timer tries again.
    fLoading.insert(pNode);
    if (fLoadingTimer && !fLoadingTimer->isActive()) fLoadingTimer->start();
    return 1;
  }
  // Children that already have a node are dropped before counting, so the number returned matches
  // the stored list: with five children of which two are mapped, three rows are made for the
  // entries 0 to 2.
  std::erase_if(children, [&](const TTreeElement& pChild) { return fModelViewMapper->ContainsKey(pChild); });
  const auto count = static_cast<uint32_t>(children.size());
  if (count > 0) fPendingChildren[pNode] = std::move(children);
  return count;
}

// Initialises each child row now, so that it takes its element and enters the mapper, and then
// drops the list. Code that looks for children or adds one must call this first: an element still
// waiting in the list is unknown to the mapper and would get a second node.
void TDirectoryTreePresenterVirtualTree::InitPendingChildren(PVirtualNode pNode) {
  auto pending = fPendingChildren.find(pNode);
  if (pending == fPendingChildren.end()) return;
  for (PVirtualNode child : pNode->Children) fDirectoryTree->EnsureInitialized(child);
  // Erased by key, which stays valid even if initialising the children changed the map.
  fPendingChildren.erase(pNode);
}

void TDirectoryTreePresenterVirtualTree::NodeExpanded(PVirtualNode pNode) {
  // Once a node is open its children can be found through the mapper, which the upward expansion
  // in SetStateInView depends on.
  InitPendingChildren(pNode);
  TTreeElement element = ElementOf(pNode);
  if (element && HasState(element, F::fsUpdatePending)) SetScreenCursor(crAppStart);
}

void TDirectoryTreePresenterVirtualTree::RetryLoading() {
  // A copy, because the loop erases entries from the set.
  std::vector<PVirtualNode> nodes(fLoading.begin(), fLoading.end());
  for (PVirtualNode node : nodes) {
    TTreeElement element = ElementOf(node);
    // A node whose element is gone is no longer waited for.
    if (!element || IsGoing(element)) {
      fLoading.erase(node);
      continue;
    }
    bool ready = false;
    std::vector<TTreeElement> children = ChildrenForExpanding(element, 0, ready);
    if (!ready) continue;
    fLoading.erase(node);
    // Read before the rows are exchanged, so that an open node can be expanded again afterwards.
    const bool expanded = node->Has(vsExpanded);
    fDirectoryTree->BeginUpdate();
    // Only rows without an element are deleted, which takes out the loading row and keeps children
    // that were added meanwhile. The list is copied because DeleteNode changes it.
    for (PVirtualNode child : std::vector<PVirtualNode>(node->Children))
      if (!ElementOf(child)) fDirectoryTree->DeleteNode(child);
    for (const TTreeElement& child : children)
      if (!fModelViewMapper->ContainsKey(child)) MapNewNode(node, child);
    fDirectoryTree->EndUpdate();
    // A folder that proves to be empty loses its expand button.
    if (node->Children.empty())
      fDirectoryTree->SetHasChildren(node, false);
    else if (expanded)
      fDirectoryTree->expand(fDirectoryTree->IndexOf(node));
  }
  if (fLoading.empty() && fLoadingTimer) fLoadingTimer->stop();
}

// ---- View operations -----------------------------------------------------------------------------

bool TDirectoryTreePresenterVirtualTree::GetStateInView(const TTreeElement& pElement, TViewState pViewState) {
  return fModelViewMapper && fModelViewMapper->GetStateInView(pElement, pViewState);
}

// Adds the element below its parent's node, or at the top level when it has no parent. Nothing is
// added if the parent has no node. From another thread the whole method is queued, so the tests at
// the top run again on the main thread, where the element may have been added or removed by then.
void TDirectoryTreePresenterVirtualTree::AddToView(const TTreeElement& pElement) {
  if (!fDirectoryTree || IsCancellationRequested()) return;
  if (pElement && (HasState(pElement, F::fsRemoving) || fModelViewMapper->ContainsKey(pElement))) return;
  if (OnMainThread([self = Ref<TDirectoryTreePresenterVirtualTree>(this), pElement] { self->AddToView(pElement); }))
    return;
  if (!pElement) throw EArgumentNilException("pFolderData");
  PVirtualNode node = nullptr;
  if (TTreeElement parent = pElement->GetParent()) {
    PVirtualNode parentNode = NodeOf(parent);
    if (!parentNode) return;
    if (!fDirectoryTree->HasChildren(parentNode) && HasChildrenToShow(parent))
      fDirectoryTree->SetHasChildren(parentNode, true);
    // A collapsed parent without child nodes lists its children when it expands.
    if (!parentNode->Has(vsExpanded) && parentNode->Children.empty()) return;
    // RetryLoading will list all children of this node, including this one, when it replaces the
    // loading row.
    if (fLoading.contains(parentNode)) return;
    // Rows still waiting are initialised first; the element may be among them, and the test that
    // follows would miss it otherwise.
    InitPendingChildren(parentNode);
    if (fModelViewMapper->ContainsKey(pElement)) return;
    node = MapNewNode(parentNode, pElement);
    if (!HasState(parent, F::fsUpdatePending) && QApplication::instance()) SetScreenCursor(crDefault);
    // A scan grouped under the root of all scans is observed as a top-level scan is.
    if (HasState(pElement, F::fsIsRoot))
      if (Ref<IHierarchicalRoot> root = pElement->GetRoot(); root && !IsVirtualRoot(root))
        if (auto observable = Query<IObservable<Ref<IHierarchicalObject>>>(root))
          observable->Attach(Ref<IObserver<Ref<IHierarchicalObject>>>(this));
  } else {
    Ref<IHierarchicalRoot> root = pElement->GetRoot();
    auto cancellation = Query<ICancellationIndicator>(root);
    // A scan cancelled before its node was made does not appear any more.
    if (cancellation && cancellation->IsCancellationRequested()) return;
    node = MapNewNode(nullptr, pElement);
    if (HasState(pElement, F::fsIsRoot) && root)
      if (auto observable = Query<IObservable<Ref<IHierarchicalObject>>>(root))
        observable->Attach(Ref<IObserver<Ref<IHierarchicalObject>>>(this));
  }
  // The expand button depends on what there is to show, so a folder can have one before its child
  // nodes exist.
  if (node) fDirectoryTree->SetHasChildren(node, HasChildrenToShow(pElement));
}

// When a folder is finished, children found after its rows were made are still without nodes, so
// the full list is compared with the mapper and the rest is added. A node that never listed its
// children needs nothing, since InitChildren will do it, and a loading node is left to
// RetryLoading. The base class gets the report in every case.
void TDirectoryTreePresenterVirtualTree::ApplyReport(const TTreeElement& pElement, TElementOperation pOperation) {
  if (pOperation == TElementOperation::tvoFinished && fDirectoryTree)
    if (PVirtualNode node = NodeOf(pElement); node && node->Has(vsChildrenCreated) && !fLoading.contains(node)) {
      InitPendingChildren(node);
      bool ready = false;
      std::vector<TTreeElement> children = ChildrenForExpanding(pElement, 0, ready);
      std::erase_if(children, [&](const TTreeElement& pChild) { return fModelViewMapper->ContainsKey(pChild); });
      if (ready && !children.empty()) AddChildrenToView(children, pElement);
    }
  TDirectoryTreePresenter::ApplyReport(pElement, pOperation);
}

// Adds nodes for the children that have none yet. The result says whether the list had entries,
// not whether a node was made: three children that are all mapped already still give true.
bool TDirectoryTreePresenterVirtualTree::AddChildrenToView(const std::vector<TTreeElement>& pChildren,
                                                           const TTreeElement& pParent) {
  PVirtualNode parentNode = NodeOf(pParent);
  if (!parentNode) return false;
  fDirectoryTree->BeginUpdate();
  try {
    for (const TTreeElement& child : pChildren)
      if (child && !fModelViewMapper->ContainsKey(child)) MapNewNode(parentNode, child);
  } catch (...) {
    // The update bracket is closed on failure too; otherwise the control would stay locked against
    // repainting.
    fDirectoryTree->EndUpdate();
    throw;
  }
  fDirectoryTree->EndUpdate();
  return !pChildren.empty();
}

// False means that the element has no node. From another thread true only says that the removal
// was queued, not that it has happened.
bool TDirectoryTreePresenterVirtualTree::RemoveFromView(const TTreeElement& pElement) {
  if (!pElement || !fModelViewMapper || !fModelViewMapper->ContainsKey(pElement)) return false;
  if (OnMainThread([self = Ref<TDirectoryTreePresenterVirtualTree>(this), pElement] { self->RemoveFromView(pElement); }))
    return true;
  PVirtualNode node = NodeOf(pElement);
  if (!node) return false;
  // Parent and kind are read now because the node must not be used after DeleteNode.
  PVirtualNode parentNode = node->Parent;
  const bool emptyFiles = IsOfType(pElement, H::htFileCollection) && !node->Has(vsHasChildren);
  // Both containers are keyed by the node's address, so its entries have to go before the node
  // does.
  fLoading.erase(node);
  fPendingChildren.erase(node);
  fDirectoryTree->DeleteNode(node);
  if (TTreeElement parent = parentNode && parentNode != fDirectoryTree->RootNode() ? ElementOf(parentNode) : TTreeElement{}) {
    // Removing the last child can leave the parent with nothing to show, in which case its expand
    // button goes as well.
    fDirectoryTree->SetHasChildren(parentNode, HasChildrenToShow(parent));
    if (emptyFiles) SetStateInView(parent, TViewState::vsExpanded, true);
  }
  return TDirectoryTreePresenter::RemoveFromView(pElement);
}

// Moves the node after the element has got another parent. If the new parent has no node, or no
// child nodes to line up with, the node is removed instead; the parent lists the element again
// when its children are made.
void TDirectoryTreePresenterVirtualTree::UpdateFolderParent(const TTreeElement& pElement) {
  if (!pElement || !NodeOf(pElement)) return;
  if (OnMainThread([self = Ref<TDirectoryTreePresenterVirtualTree>(this), pElement] { self->UpdateFolderParent(pElement); }))
    return;
  PVirtualNode node = NodeOf(pElement);
  if (!node) return;
  if (TTreeElement parent = pElement->GetParent()) {
    PVirtualNode parentNode = NodeOf(parent);
    if (!parentNode) {
      RemoveFromView(pElement);
      return;
    }
    if (!parentNode->Children.empty()) fDirectoryTree->MoveTo(node, parentNode->Children.back(), true);
    else RemoveFromView(pElement);
    SetStateInView(parent, TViewState::vsExpanded, true);
    SortDirectoryTree(parent, false);
  } else if (node->Parent != fDirectoryTree->RootNode() && fDirectoryTree->GetLast()) {
    PVirtualNode last = fDirectoryTree->RootNode()->Children.back();
    fDirectoryTree->MoveTo(node, last, true);
  }
}

// Applies one view state to an element. Selecting or expanding an element without a node first
// opens its ancestors, while the visibility and expandability of a missing node are ignored. With
// folders A, B and C nested and only A shown, selecting C asks to expand B, which in turn expands
// A; B then gets its node and is opened, and C can be selected.
void TDirectoryTreePresenterVirtualTree::SetStateInView(const TTreeElement& pElement, TViewState pViewState,
                                                       bool pValue) {
  if (!pElement || !fDirectoryTree || IsGoing(pElement)) return;
  PVirtualNode node = NodeOf(pElement);
  if (!node && (pViewState == TViewState::vsVisible || pViewState == TViewState::vsExpandable)) return;
  if (OnMainThread([self = Ref<TDirectoryTreePresenterVirtualTree>(this), pElement, pViewState, pValue] {
        self->SetStateInView(pElement, pViewState, pValue);
      }))
    return;
  switch (pViewState) {
  case TViewState::vsSelected:
    if (!pValue) {
      if (node) fDirectoryTree->SetSelected(node, false);
      return;
    }
    if (!node) {
      if (TTreeElement parent = pElement->GetParent()) SetStateInView(parent, TViewState::vsExpanded, true);
      node = NodeOf(pElement);
      if (!node) {
        // The missing node may be in an addition that another thread has queued; running the queue
        // once lets it appear before giving up.
        TMainThreadQueue::CheckSynchronize();
        node = NodeOf(pElement);
      }
    }
    if (!node) return;
    // A single selection is replaced by the new node, but a selection of several rows is kept and
    // the node joins it.
    if (fDirectoryTree->SelectedCount() <= 1) {
      fDirectoryTree->ClearSelection();
      fDirectoryTree->SetFocusedNode(node);
    }
    fDirectoryTree->SetSelected(node, true);
    ScrollElementIntoView(pElement);
    return;
  case TViewState::vsExpanded: {
    if (!node && pValue) {
      if (TTreeElement parent = pElement->GetParent())
        SetStateInView(parent, TViewState::vsExpanded, true);
      else if (HasState(pElement, F::fsIsRoot))
        AddToView(pElement);
      node = NodeOf(pElement);
    }
    // A node already in the wanted state ends here, before a wait cursor is shown.
    if (!node || fDirectoryTree->GetExpanded(node) == pValue) return;
    Ref<IKivWaitCursor> cursor;
    if (fDirectoryTree->UpdateCount() == 0 && QApplication::instance())
      cursor = TKivWaitCursor::CreateAndApply(crHourGlass);
    fDirectoryTree->SetExpanded(node, pValue);
    return;
  }
  case TViewState::vsVisible:
    // Filtered is the opposite of visible, so equal values mean that the node is in the wrong
    // state: a filtered node with pValue true has its filter removed.
    if (fDirectoryTree->IsFiltered(node) == pValue) fDirectoryTree->SetFiltered(node, !pValue);
    return;
  case TViewState::vsExpandable:
    if (fDirectoryTree->HasChildren(node) != pValue) fDirectoryTree->SetHasChildren(node, pValue);
    return;
  case TViewState::vsChecked:
  case TViewState::vsInitialized:
    throw ENotImplemented("TVastmereVTPresenter.SetStateInView not implemented for view type " +
                          std::to_string(static_cast<int>(pViewState)));
  }
}

int32_t TDirectoryTreePresenterVirtualTree::GetSelectionCount() {
  return fDirectoryTree ? fDirectoryTree->SelectedCount() : 0;
}

THierarchicalObjects TDirectoryTreePresenterVirtualTree::GetSelectedElements() {
  THierarchicalObjects result;
  if (!fDirectoryTree) return result;
  // Rows without an element, such as the loading row, are left out, so the result can be shorter
  // than the selection count.
  for (PVirtualNode node : fDirectoryTree->GetSelectedNodes())
    if (TTreeElement element = ElementOf(node)) result.emplace_back(element);
  return result;
}

void TDirectoryTreePresenterVirtualTree::ScrollElementIntoView(const TTreeElement& pElement) {
  if (PVirtualNode node = NodeOf(pElement)) fDirectoryTree->ScrollIntoView(node);
}

void TDirectoryTreePresenterVirtualTree::EditSelectedName() {
  if (!fDirectoryTree) return;
  std::vector<PVirtualNode> selected = fDirectoryTree->GetSelectedNodes();
  if (!selected.empty()) fDirectoryTree->edit(fDirectoryTree->IndexOf(selected.front(), 0));
}

int32_t TDirectoryTreePresenterVirtualTree::GetChildCountInView(const TTreeElement& pElement) {
  PVirtualNode node = NodeOf(pElement);
  return node ? static_cast<int32_t>(node->Children.size()) : 0;
}

// Returns the children that have rows, without asking the element to load more. Pending rows are
// initialised first, as they would not yet have an element to return.
std::vector<TTreeElement> TDirectoryTreePresenterVirtualTree::GetChildrenReadyNow(const TTreeElement& pElement) {
  std::vector<TTreeElement> result;
  PVirtualNode node = NodeOf(pElement);
  if (!node) return result;
  InitPendingChildren(node);
  result.reserve(node->Children.size());
  for (PVirtualNode child : node->Children)
    if (TTreeElement element = ElementOf(child)) result.push_back(std::move(element));
  return result;
}

// One step of a walk that expands or collapses the tree: sets the state of this node and returns
// its children for the next step. The child nodes travel along in the items, which spares a mapper
// lookup for each element. False means that there is no initialised node to work on. Off the main
// thread the base class does the work through the general operations.
bool TDirectoryTreePresenterVirtualTree::ExpandStep(const TExpandItem& pItem, bool pExpand, std::vector<TExpandItem>& pChildren) {
  if (!IsMainThread()) return TDirectoryTreePresenter::ExpandStep(pItem, pExpand, pChildren);
  pChildren.clear();
  PVirtualNode node = pItem.Node ? static_cast<PVirtualNode>(pItem.Node) : NodeOf(pItem.Element);
  if (!node || !node->Has(vsInitialized)) return false;
  if (fDirectoryTree->GetExpanded(node) != pExpand && !IsGoing(pItem.Element)) {
    // Within the walk's update bracket the node is opened or closed as SetStateInView does it,
    // without looking it up again.
    fDirectoryTree->SetExpanded(node, pExpand);
  }
  // The nodes of a collapsed folder without child nodes are made when it expands.
  if (!fDirectoryTree->GetExpanded(node) && node->Children.empty()) return true;
  // The rows made by the expansion have no elements until they are initialised, and the loop below
  // would skip them.
  InitPendingChildren(node);
  pChildren.reserve(node->Children.size());
  for (PVirtualNode child : node->Children)
    if (TTreeElement element = ElementOf(child)) pChildren.push_back(TExpandItem{std::move(element), child});
  return true;
}

// The same change as in ExpandStep for an item whose children the walk does not need. Without a
// node in the item, or off the main thread, the base class handles it.
void TDirectoryTreePresenterVirtualTree::ExpandLeaf(const TExpandItem& pItem, bool pExpand) {
  if (!pItem.Node || !IsMainThread()) {
    TDirectoryTreePresenter::ExpandLeaf(pItem, pExpand);
    return;
  }
  auto* node = static_cast<PVirtualNode>(pItem.Node);
  if (fDirectoryTree->GetExpanded(node) != pExpand && !IsGoing(pItem.Element)) fDirectoryTree->SetExpanded(node, pExpand);
}

void TDirectoryTreePresenterVirtualTree::SortDirectoryTree(const TTreeElement& pElement, bool pRecursive) {
  if (IsCancellationRequested() || !fDirectoryTree) return;
  if (OnMainThread([self = Ref<TDirectoryTreePresenterVirtualTree>(this), pElement, pRecursive] {
        self->SortDirectoryTree(pElement, pRecursive);
      }))
    return;
  // Sorting waits while a name is being edited, because it could move the row away from under its
  // editor.
  if (fDirectoryTree->GetRootNodeCount() == 0 || fDirectoryTree->IsEditing()) return;
  // The whole tree is sorted when no element is given, when sorting is to be recursive, or when
  // the element is being removed and its node cannot be relied on. Otherwise only the nodes below
  // the element are sorted.
  if (!pElement || HasState(pElement, F::fsRemoving) || pRecursive) {
    fDirectoryTree->SortTree();
    return;
  }
  if (PVirtualNode node = NodeOf(pElement)) fDirectoryTree->SortTree(node);
}

// The two brackets nest: the base class opens first and, in EndUpdate, closes last. Both calls of
// a pair must come from the same thread, since only the main thread changes the control's own
// update count.
void TDirectoryTreePresenterVirtualTree::BeginUpdate() {
  TDirectoryTreePresenter::BeginUpdate();
  if (IsMainThread() && fDirectoryTree) fDirectoryTree->BeginUpdate();
}

void TDirectoryTreePresenterVirtualTree::EndUpdate() {
  if (IsMainThread() && fDirectoryTree) fDirectoryTree->EndUpdate();
  TDirectoryTreePresenter::EndUpdate();
}

void TDirectoryTreePresenterVirtualTree::UpdateStatus(TUpdateLevel pLevel) {
  if (IsCancellationRequested() || !fDirectoryTree) return;
  if (OnMainThread([self = Ref<TDirectoryTreePresenterVirtualTree>(this), pLevel] { self->UpdateStatus(pLevel); }))
    return;
  TDirectoryTreePresenter::UpdateStatus(pLevel);
  if (pLevel == TUpdateLevel::ualConfigChanged) {
    if (Options()->GetColumns() && ColumnsOfSet(Options()->GetColumns()).size() != fColumns.size()) ApplyColumnSet();
    ApplyColumnVisibility();
    ApplyHintTiming();
  }
  LabelValueColumn();
  // Cell texts and bars are computed while painting, so repainting the viewport is enough to show
  // the new values.
  fDirectoryTree->viewport()->update();
}

// Brings the viewport's style in line with the tooltip option and can be called repeatedly. Hints
// for truncated labels use the normal timing, so the special style is removed; the other kinds get
// it once.
void TDirectoryTreePresenterVirtualTree::ApplyHintTiming() {
  if (!fDirectoryTree) return;
  QWidget* viewport = fDirectoryTree->viewport();
  if (Options()->GetTooltipStyle() == TTooltipStlye::TruncatedLabels) {
    if (fHintStyle) {
      viewport->setStyle(nullptr);
      delete fHintStyle.data();
    }
    return;
  }
  if (fHintStyle) return;
  // The tree owns the style, which so outlives its viewport.
  auto* style = new TLongHintStyle();
  style->setParent(fDirectoryTree);
  fHintStyle = style;
  viewport->setStyle(style);
}

void TDirectoryTreePresenterVirtualTree::SortBy(const TShellColumnId& pColumn) {
  Options()->SetSortBy(pColumn);
  SortDirectoryTree(nullptr, true);
}

// Creates the target for drops on the tree's empty space on first call. RemoveHandlers clears it,
// so another control gets a target on its own viewport.
Ref<TKivDropFiles> TDirectoryTreePresenterVirtualTree::GetBackgroundDropTarget() {
  if (!fBackgroundDropTarget && fDirectoryTree) {
    fBackgroundDropTarget = Make<TKivDropFiles>(fDirectoryTree->viewport());
    // A plain pointer on purpose: the presenter owns the target, and a counted reference inside
    // its callback would keep both alive for good.
    TDirectoryTreePresenterVirtualTree* self = this;
    fBackgroundDropTarget->OnDrop = [self](TKivDropFiles* pSender, QPoint, TKivDropEffect) {
      self->ScanDroppedPaths(pSender->DroppedFiles());
    };
  }
  return fBackgroundDropTarget;
}

void TDirectoryTreePresenterVirtualTree::InvokeCommandOnSelected(const TShellCommand& pCommand) {
  if (OnCommand) OnCommand(pCommand);
}

void TDirectoryTreePresenterVirtualTree::ShowContextMenu() {
  throw ENotImplemented("Context menu must currently be implemented in main form");
}

// Runs when the selection timer expires. One selected row becomes the current element and an empty
// selection clears it, whereas several rows leave the current element as it was. Observers are
// notified in each of these cases, so they can sum a selection of several rows.
void TDirectoryTreePresenterVirtualTree::SelectionChanged() {
  if (!fDirectoryTree) return;
  std::vector<PVirtualNode> selected = fDirectoryTree->GetSelectedNodes();
  if (selected.size() == 1) {
    if (TTreeElement element = ElementOf(selected.front())) SetCurrentHierarchicalObject(element);
  } else if (selected.empty()) {
    SetCurrentHierarchicalObject(nullptr);
  }
  ++fSelectionAge;
  Notify(Ref<ISelectedSizeData>(this), TElementOperation::tvoChanged);
}

// Selected elements that offer neither sizes nor formatted values are left out, so the result can
// have fewer entries than the selection.
std::vector<Ref<IBasicSizeData>> TDirectoryTreePresenterVirtualTree::GetSelectedSizeData() {
  std::vector<Ref<IBasicSizeData>> result;
  // Folders of a scan keep their sizes themselves: their observers get a copy.
  for (const Ref<IHierarchicalObject>& element : GetSelectedElements())
    if (auto sizes = Query<IBasicSizeData>(element))
      result.push_back(std::move(sizes));
    else if (auto formatter = Query<IMetaDataFormatter>(element))
      result.push_back(Ref<IBasicSizeData>(Make<TBasicSizeData>(formatter, TMetaDataArray{})));
  return result;
}

void TDirectoryTreePresenterVirtualTree::Attach(const Ref<IObserver<Ref<ISelectedSizeData>>>& pObserver) {
  if (fObservable) fObservable->Attach(pObserver);
}

void TDirectoryTreePresenterVirtualTree::Detach(const Ref<IObserver<Ref<ISelectedSizeData>>>& pObserver) {
  if (fObservable) fObservable->Detach(pObserver);
}

void TDirectoryTreePresenterVirtualTree::Notify(const Ref<ISelectedSizeData>& pItem, TElementOperation pOperation) {
  // The local reference keeps the observer list alive until the call ends, even if an observer
  // causes the presenter to let go of it.
  if (Ref<TObservable<Ref<ISelectedSizeData>>> observers = fObservable) observers->Notify(pItem, pOperation);
}

// ---- Sorting -------------------------------------------------------------------------------------

bool TDirectoryTreePresenterVirtualTree::GetSortKey(PVirtualNode pNode, TSortKey& pKey) {
  // False sends the control to CompareNodes instead, which also covers rows without an element.
  TTreeElement element = ElementOf(pNode);
  // Top-level nodes keep the order of the roots; they are compared, not keyed.
  if (!element || !element->GetParent()) return false;
  pKey = GetTreeSortKey(element, SortsByName());
  return true;
}

// Zero reports two nodes as equal. That holds for top-level nodes, whose order must not depend on
// their values, and for rows without an element, which have nothing to compare.
int TDirectoryTreePresenterVirtualTree::CompareNodes(PVirtualNode pNode1, PVirtualNode pNode2) {
  TTreeElement left = ElementOf(pNode1), right = ElementOf(pNode2);
  if (!left || !right || !left->GetParent() || !right->GetParent()) return 0;
  return CompareElements(left, right);
}

// ---- Cells ---------------------------------------------------------------------------------------

bool TDirectoryTreePresenterVirtualTree::ShowsDetailsOnly() {
  Ref<TKIVVedoZaredGlobalOptions> options = Options();
  // True when the name column shows just the name, because the values stand in columns of their
  // own and are not to be repeated before it.
  return options->GetShowDetailsColumnsInTree() && !options->GetShowPrecedingValuesInNameColumn();
}

// Builds the text of one cell. In the name column the value is padded with leading blanks up to a
// common split position, so that the names line up even where the text is drawn in one piece. A
// row without an element is the loading row.
std::string TDirectoryTreePresenterVirtualTree::GetNodeText(PVirtualNode pNode, int pColumn) {
  TTreeElement element = ElementOf(pNode);
  if (!element) return pColumn == 0 ? "Loading..." : std::string();
  if (pColumn > 0)
    return pColumn < static_cast<int>(fColumns.size())
               ? GetFilteredFormattedString(Ref<IMetaDataFormatter>(element), fColumns[pColumn].Column,
                                            Options()->GetFilteredViewType())
               : std::string();
  const bool editing = fDirectoryTree->IsEditing() && fDirectoryTree->GetFocusedNode() == pNode;
  // The editor has to start with the bare name; with the value and blanks in front, they would
  // become part of the new name.
  if (editing || ShowsDetailsOnly()) return element->GetFormattedString(VT(V::vt_Name));
  const std::string value = FormatElementValue(element);
  const QFont font = fDirectoryTree->font();
  // The room left of the value, in pixels. It is turned into whole blanks by rounding: 23 pixels
  // with blanks of 4 pixels are 5.75, so 6 blanks are written. A value wider than its part gives a
  // negative number and no blanks.
  const int padding = GetSplitPosition(element, &font) - QFontMetrics(font).horizontalAdvance(QString::fromStdString(value));
  // Has to be tested before the division below.
  if (fSpaceWidth == 0) throw EInvalidOperation(ClassName() + "fSpaceWidth must not be 0.");
  const int blanks = std::max(0, static_cast<int>(std::nearbyint(static_cast<double>(padding) / fSpaceWidth)));
  return std::string(blanks, ' ') + value + "  " + NodeTitle(element);
}

// Returns the hint's text or, in the preview style, arranges for the preview and returns an empty
// text, so that no tooltip appears beside it.
std::string TDirectoryTreePresenterVirtualTree::GetNodeHint(PVirtualNode pNode, int pColumn) {
  TTreeElement element = ElementOf(pNode);
  if (!element) return {};
  switch (Options()->GetTooltipStyle()) {
  case TTooltipStlye::TruncatedLabels: return GetNodeText(pNode, pColumn);
  case TTooltipStlye::LongText: return element->GetFormattedString(VT(V::vt_LongHintText));
  case TTooltipStlye::ContentPreview:
    if (!fDirectoryTree->IsEditing() && element->GetPlainValue(VT(V::vt_Files)) > 0) {
      // The preview opens below the left end of the node's text.
      const QRect text = fDirectoryTree->GetTextRect(pNode, 0);
      const QPoint point = fDirectoryTree->viewport()->mapToGlobal(QPoint(text.left(), text.bottom() + 1));
      Ref<TDirectoryTreePresenterVirtualTree> self(this);
      // The preview opens from the event loop, after the tooltip event that led here has been
      // handled. The tree as context cancels the call if the control is destroyed first, and the
      // captured reference keeps the presenter alive until then.
      QTimer::singleShot(0, fDirectoryTree, [self, element, point] { self->ShowFolderPreview(element, point); });
      return {};
    }
    break;
  }
  // Reached when there is nothing to preview, for example for a folder without files or during
  // editing, and closes a preview that is still open for another node.
  ShowFolderPreview(nullptr, {});
  return {};
}

void TDirectoryTreePresenterVirtualTree::PaintText(PVirtualNode pNode, int, QStyleOptionViewItem& pOption) {
  TTreeElement element = ElementOf(pNode);
  // Selected rows keep the highlight colours, which a row style could make unreadable.
  if (!element || (pOption.state & QStyle::State_Selected)) return;
  ApplyRowStyle(element, pOption);
}

// Draws the bar behind a row's text, as long as the element's share of the whole scan. An element
// of 50 in a scan of 200 has the fraction 0.25 and fills 100 pixels of an area 400 wide.
void TDirectoryTreePresenterVirtualTree::PaintBar(QPainter* pPainter, const TTreeElement& pElement, const QRect& pArea,
                                                  bool pSelected) {
  Ref<TKIVVedoZaredGlobalOptions> options = Options();
  TShellColumnId barColumn = options->GetViewMode();
  // A view by name has no figure to measure, so the option for percentages supplies the column.
  if (options->GetViewType() == V::vt_Name) barColumn = options->GetDefaultViewTypeForPercent();
  // 100 % is the whole scan: the topmost element above the root element.
  Ref<IHierarchicalRoot> root = pElement->GetRoot();
  TTreeElement top = root ? root->GetHierarchicalObject() : nullptr;
  while (top && top->GetParent()) top = top->GetParent();
  if (!top) return;
  const int64_t whole = top->GetPlainValue(barColumn);
  // An empty scan, or a value that is not known yet, gives no bar and also avoids a division by
  // zero.
  if (whole <= 0) return;
  const double fraction = std::clamp(static_cast<double>(pElement->GetPlainValue(barColumn)) / whole, 0.0, 1.0);
  QColor color1, color2;
  const QColor base = fDirectoryTree->palette().color(QPalette::Base);
  if (options->IsDarkMode() || base.lightness() < 128) {
    color1 = ToQColor(TColorHelper::IncreaseRgbValues(FromQColor(base), 34, 34, 34));
    color2 = ToQColor(TColorHelper::IncreaseRgbValues(FromQColor(base), 68, 68, 68));
  } else {
    color1 = ToQColor(options->GetIndicatorBarColor1());
    color2 = ToQColor(options->GetIndicatorBarColor2());
  }
  // Leaves a narrow gap above and below in proportion to the row: a height of 32 gives 2 pixels,
  // and rows under 16 pixels have none.
  const int inset = pArea.height() / 16;
  QRect area = pArea.adjusted(1, inset, -1, -inset);
  if (area.width() <= 0) return;
  QRect bar(area.left(), area.top(), static_cast<int>(std::nearbyint(area.width() * fraction)), area.height());
  // The gradient spans the whole area and not just the bar, so a given position has the same
  // colour in each row and a short bar shows only the beginning of it.
  QLinearGradient gradient(area.topLeft(), area.topRight());
  gradient.setColorAt(0, color1);
  gradient.setColorAt(1, color2);
  pPainter->save();
  if (pSelected) pPainter->setOpacity(0.45);
  pPainter->fillRect(bar, gradient);
  pPainter->restore();
}

// Paints a cell itself and returns true, or returns false to leave the cell to the control. In the
// name column the bar comes first, then the text over it, either in one piece or as a
// right-aligned value followed by the name.
bool TDirectoryTreePresenterVirtualTree::DrawText(QPainter* pPainter, PVirtualNode pNode, int pColumn,
                                                  const QRect& pTextRect, const QStyleOptionViewItem& pOption) {
  TTreeElement element = ElementOf(pNode);
  if (!element) return false;
  Ref<TKIVVedoZaredGlobalOptions> options = Options();
  const bool selected = pOption.state & QStyle::State_Selected;
  pPainter->setFont(pOption.font);
  pPainter->setPen(pOption.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  if (pColumn > 0) {
    if (pColumn >= static_cast<int>(fColumns.size())) return false;
    TViewType type;
    if (!TMetaDataHelperEx::AsViewType(fColumns[pColumn].Column, type) || type != V::vt_Percent) return false;
    const int64_t value = element->GetPlainValue(fColumns[pColumn].Column);
    if (value < 0) return false;
    pPainter->setBrush(pOption.palette.base());
    // The value counts in millionths: 375000 fills 0.375 of the bar, and anything above 1000000 is
    // shown as full.
    DrawPercentBar(*pPainter, pOption.rect.adjusted(2, 2, -2, -2), std::min<int64_t>(value, 1000000) / 1e6,
                   element->GetFormattedString(fColumns[pColumn].Column));
    return true;
  }
  // The row being edited is left to the control, so nothing is painted behind its editor.
  if (fDirectoryTree->IsEditing() && fDirectoryTree->GetFocusedNode() == pNode) return false;
  if (options->GetShowInidcatorBarsInTree() && (!options->GetShowDetailsColumnsInTree() || IsBarViewType(options->GetViewType()))) {
    // The row can reach beyond the visible area; the bar is measured against what can be seen.
    const int right = std::min(pOption.rect.right(), fDirectoryTree->viewport()->width() + 1);
    PaintBar(pPainter, element, QRect(QPoint(pTextRect.left(), pOption.rect.top()), QPoint(right, pOption.rect.bottom())),
             selected);
  }
  const QFontMetrics metrics(pOption.font);
  if (!IsBarViewType(options->GetViewType()) || ShowsDetailsOnly()) {
    const QString text = QString::fromStdString(GetNodeText(pNode, 0));
    pPainter->drawText(pTextRect, Qt::AlignLeft | Qt::AlignVCenter,
                       metrics.elidedText(text, Qt::ElideRight, pTextRect.width()));
    return true;
  }
  // The split position is shared with GetNodeText, so painted values end where the padded text
  // would place them, unless the cell is too narrow.
  const int width = std::min(GetSplitPosition(element, &pOption.font), pTextRect.width());
  const QString value = QString::fromStdString(FormatElementValue(element));
  QRect valueRect(pTextRect.left(), pTextRect.top(), width, pTextRect.height());
  // The value may exceed its part by one blank, because the rectangle it is drawn in is widened by
  // that much on the left. With a width of 60 and a blank of 4, a value of 63 pixels is drawn
  // whole, while one of 65 is shortened to 60.
  const QString shown = metrics.horizontalAdvance(value) <= width + fSpaceWidth ? value : metrics.elidedText(value, Qt::ElideRight, width);
  pPainter->drawText(valueRect.adjusted(-fSpaceWidth, 0, 0, 0), Qt::AlignRight | Qt::AlignVCenter, shown);
  // Three blanks separate the value from the name; in a cell too narrow for both, the name is left
  // out.
  QRect nameRect = pTextRect.adjusted(width + 3 * fSpaceWidth, 0, 0, 0);
  if (nameRect.width() > 0) {
    const QString name = QString::fromStdString(NodeTitle(element));
    pPainter->drawText(nameRect, Qt::AlignLeft | Qt::AlignVCenter, metrics.elidedText(name, Qt::ElideRight, nameRect.width()));
  }
  return true;
}

// Puts a node's icon together from its base picture and the marks for its state, and keeps the
// result in fIcons, since painting asks for it again and again.
QIcon TDirectoryTreePresenterVirtualTree::GetImage(PVirtualNode pNode, int pColumn) {
  if (pColumn > 0) return {};
  TTreeElement element = ElementOf(pNode);
  if (!element) return TKivIcons::Get("content-loading-symbolic");
  if (HasState(element, F::fsRemoving)) return {};
  const std::string base = ElementIconName(element);
  std::string overlay;
  Ref<IHierarchicalRoot> root = element->GetRoot();
  const bool isRoot = HasState(element, F::fsIsRoot) || !element->GetParent();
  // A scanning root shows how far its scan has come in steps, or that it is paused.
  int stateStep = -1;
  if (isRoot && root &&
      (root->GetState().Contains(TRootState::rsScanning) || root->GetState().Contains(TRootState::rsComparing))) {
    auto pausable = Query<IPausable>(root);
    // Paused takes precedence over progress, so a halted scan shows its bars whatever it has
    // reached.
    stateStep = pausable && pausable->GetPaused() ? RootPausedState : RootProgressStep(root->GetPlainValue(RootProgressColumn()));
  }
  auto pending = QueryObject<IPending>(element);
  // A root whose scan left objects out says so in the corner opposite its scan state.
  const bool excluded = isRoot && root && root->GetPlainValue(ExcludedCountColumn()) > 0 &&
                        root->GetPlainValue(ExcludedCountColumn()) != TPlainValue::None;
  // The first condition that holds decides the mark: scan state, exclusions, loading, comparison
  // dummy, error. The branch for exclusions is empty because their mark is drawn separately below;
  // it only keeps the weaker marks away.
  if (stateStep >= 0)
    overlay = "state:" + std::to_string(stateStep);
  else if (excluded)
    ;
  else if (HasState(element, F::fsScanning) || (pending && pending->IsPending()))
    overlay = "content-loading-symbolic";
  else if (HasState(element, F::fsIsDummyForComparison))
    overlay = "list-remove-symbolic";
  else if (!element->GetFormattedString(VT(V::vt_Error)).empty())
    overlay = "dialog-error-symbolic";
  // The key has to name everything that changes the picture. A new mark that is missing from it
  // would show up on other nodes that share the cached icon.
  const std::string key = base + "|" + overlay + (excluded ? "|excluded" : "");
  auto cached = fIcons.find(key);
  if (cached != fIcons.end()) return cached->second;
  const int32_t index = ElementIconIndex(element);
  QIcon icon = index >= 0 ? TKivSystemImageList::IconOf(index) : TKivIcons::Get(base);
  // Drawn before the scan state, so a scanning root can show both marks.
  if (excluded) icon = WithOverlay(icon, TKivIcons::Get(ExcludedOverlayIcon), 0.7);
  if (stateStep >= 0)
    icon = WithState(icon, stateStep);
  else if (!overlay.empty())
    icon = WithOverlay(icon, TKivIcons::Get(overlay));
  return fIcons[key] = icon;
}

int TDirectoryTreePresenterVirtualTree::RootProgressStep(int64_t pProgressPPM) {
  // Sixteen steps from nothing to done; an unknown progress shows the first.
  if (pProgressPPM < 0 || pProgressPPM == TPlainValue::None) return 0;
  // The fraction is multiplied by 15 and rounded down: 500000 gives 7.5 and so step 7, 1000000
  // gives step 15, and anything below about 66667 is still step 0. The clamp holds an estimate
  // that overshoots to 16, the largest pie that WithState draws.
  return std::clamp(static_cast<int>(std::floor(static_cast<double>(pProgressPPM) / 1000000.0 * 15)), 0, 16);
}

TMetaData TDirectoryTreePresenterVirtualTree::RootProgressColumn() { return TMetaData{TKivColumns::RootFormatId(), 6}; }
TMetaData TDirectoryTreePresenterVirtualTree::ExcludedCountColumn() { return TMetaData{TKivColumns::RootFormatId(), 102}; }

} // namespace kiv
