/*
 * Shows the rows of a list as a grid of picture tiles: a list view laid over the tree control that
 * works on the tree's own model and selection. Painting drives the loading: the first paint of a
 * tile queues a read on the thumbnail pool, the result returns through the main thread's queue
 * into a cache keyed by node, and the tile is painted again. A reset cancels pending reads and
 * raises a generation number, so that late results find no way into the new cache. Drops go
 * through the drag manager, renames to a callback, and keys that don't concern the grid to the
 * tree.
 */
#include "presenters/lists/Kiv.UI.VirtualTreeThumbnailView.h"

#include "lib/core/Kiv.MainThread.h"
#include "shell/controls/Kiv.Shell.ThumbnailMaker.h"
#include "shell/namespace/Kiv.Shell.Thumbnails.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "export/ui/Kiv.UI.ThumbnailView.h"
#include "shell/namespace/KivItemIdList.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "model/Kiv.RaziRovorAzidodovir.Search.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "ui/controls/KivControls.h"

#include <QApplication>
#include <QCursor>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPersistentModelIndex>
#include <QPointer>
#include <QRunnable>
#include <QStyledItemDelegate>
#include <QWheelEvent>

namespace kiv {

namespace {

// Left and right of the picture in a tile, at 96 dpi: a tile of 130 holds pictures of 96.
constexpr int cImageMargin = 17;
constexpr int cTopMargin = 4;

// Sends painting back to the view, which holds the cache the tiles are drawn from. It is a child
// of the view, so the plain pointer does not outlive it.
class TTileDelegate : public QStyledItemDelegate {
public:
  explicit TTileDelegate(TVirtualThumbnailView* pView) : QStyledItemDelegate(pView), fView(pView) {}
  void paint(QPainter* pPainter, const QStyleOptionViewItem& pOption, const QModelIndex& pIndex) const override {
    fView->PaintTile(pPainter, pOption, pIndex);
  }
  // The same size for each tile, as setUniformItemSizes requires; it follows ApplyCellSize without
  // keeping a size of its own.
  QSize sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const override { return fView->gridSize(); }

private:
  TVirtualThumbnailView* fView;
};

} // namespace

// Outlives the view while reads are pending; only the main thread looks at the view.
struct TVirtualThumbnailView::TDelivery {
  // Turns null when the view is destroyed. Workers carry the struct but do not read this: a test
  // on another thread could succeed just before the view goes.
  QPointer<TVirtualThumbnailView> View;
};

TVirtualThumbnailView::TVirtualThumbnailView(TVirtualStringTreeEx* pBackupTree)
    : QListView(pBackupTree), fTree(pBackupTree), fDelivery(std::make_shared<TDelivery>()) {
  fDelivery->View = this;
  TKivThumbnailMaker::Install();
  setObjectName("ThumbnailView");
  setViewMode(QListView::IconMode);
  setMovement(QListView::Static);
  setResizeMode(QListView::Adjust);
  setWrapping(true);
  setUniformItemSizes(true);
  setSelectionMode(QAbstractItemView::ExtendedSelection);
  setSelectionBehavior(QAbstractItemView::SelectRows);
  setEditTriggers(QAbstractItemView::NoEditTriggers);
  setItemDelegate(new TTileDelegate(this));
  // Drags start from the shared model's data (file URLs); drops are weighed here, tile by tile.
  setDragEnabled(true);
  // Dragging and drops are switched on after setMovement, because Static movement turns both off
  // in Qt.
  viewport()->setAcceptDrops(true);
  // The order matters: setModel installs a selection model of its own and clears the root index,
  // so the shared selection and the root have to follow it. A selection model is accepted only
  // when it belongs to the view's model.
  setModel(fTree->model());
  // One selection for the rows and their tiles: what the tiles select, the list's commands use.
  setSelectionModel(fTree->selectionModel());
  setRootIndex(fTree->rootIndex());
  QObject::connect(this, &QListView::doubleClicked, this, [this] {
    if (OnItemDoubleClicked) OnItemDoubleClicked();
  });
  // Nodes of removed rows may come back under the same address: their pictures go with them.
  QAbstractItemModel* model = fTree->model();
  QObject::connect(model, &QAbstractItemModel::modelReset, this, [this] { ResetThumbnails(); });
  // Any removal empties the whole cache, so the rows that stay are requested again when they are
  // next painted.
  QObject::connect(model, &QAbstractItemModel::rowsRemoved, this, [this] { ResetThumbnails(); });
  fTree->installEventFilter(this);
  hide();
}

TVirtualThumbnailView::~TVirtualThumbnailView() {
  // Reads still waiting skip the extraction once cancelled; one that is already under way delivers
  // to a View that has become null.
  fCancellationToken.Cancel();
  if (fTree) fTree->removeEventFilter(this);
}

// Edge of a square tile at 96 dpi. Less both margins of 17, the five sizes hold pictures of 32,
// 64, 96, 128 and 160. Disabled gives 0, which callers must not use as a size.
int TVirtualThumbnailView::CellWidth(TThumbnailMode pMode) {
  switch (pMode) {
  case TThumbnailMode::verySmall: return 66;
  case TThumbnailMode::small: return 98;
  case TThumbnailMode::medium: return 130;
  case TThumbnailMode::large: return 162;
  case TThumbnailMode::veryLarge: return 194;
  default: return 0;
  }
}

int TVirtualThumbnailView::ThumbnailSize() const {
  // Medium stands in while the tiles are disabled; the width of 0 would otherwise give 0 - 34 =
  // -34.
  const int cell = CellWidth(fThumbnailMode == TThumbnailMode::disabled ? TThumbnailMode::medium : fThumbnailMode);
  return ScaleByPPI(this, cell - 2 * cImageMargin);
}

void TVirtualThumbnailView::SetThumbnailMode(TThumbnailMode pMode) {
  if (pMode == fThumbnailMode) return;
  fThumbnailMode = pMode;
  // An open rename box stands at a screen position worked out for the old tile size.
  if (fRenamer) fRenamer->Close();
  if (pMode == TThumbnailMode::disabled) {
    hide();
    // These policies were saved when the tiles went from hidden to shown. A change from one size
    // to another must not save them again, or it would store the AlwaysOff set below and the list
    // would not get its bars back.
    fTree->setHorizontalScrollBarPolicy(fTreeScrollBars.first);
    fTree->setVerticalScrollBarPolicy(fTreeScrollBars.second);
  } else {
    // The list's scroll bars would show through the tiles.
    if (isHidden()) fTreeScrollBars = {fTree->horizontalScrollBarPolicy(), fTree->verticalScrollBarPolicy()};
    fTree->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    fTree->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    ApplyCellSize();
    FollowTree();
    show();
    raise();
  }
  // Cached pictures are scaled to one size, so a new mode makes them useless. The mode is already
  // set here, so the next paint requests the new size.
  ResetThumbnails();
}

void TVirtualThumbnailView::ApplyCellSize() {
  const int cell = ScaleByPPI(this, CellWidth(fThumbnailMode));
  setGridSize(QSize(cell, cell));
  setIconSize(QSize(ThumbnailSize(), ThumbnailSize()));
}

// Takes the tree's whole area, not just its viewport, so what surrounds the rows is covered too. A
// changed root index is picked up only here: when the tiles are shown and when the tree is
// resized.
void TVirtualThumbnailView::FollowTree() {
  setGeometry(fTree->rect());
  if (rootIndex() != fTree->rootIndex()) setRootIndex(fTree->rootIndex());
}

bool TVirtualThumbnailView::eventFilter(QObject* pWatched, QEvent* pEvent) {
  // Qt sends the resize event after the widget has its new geometry, so rect() is current although
  // the tree has not handled the event yet.
  if (pWatched == fTree && pEvent->type() == QEvent::Resize) FollowTree();
  return QListView::eventFilter(pWatched, pEvent);
}

void TVirtualThumbnailView::ResetThumbnails() {
  // Cancelling spares queued reads their work, but a read may have finished already and its
  // delivery may be waiting in the main thread's queue. Only the raised generation stops that one,
  // whose node address may by then belong to another row.
  fCancellationToken.Cancel();
  fCancellationToken.Reset();
  ++fGeneration;
  fThumbnailCache.clear();
  viewport()->update();
}

TVirtualThumbnailView::TThumbnailState TVirtualThumbnailView::GetThumbnailState(PVirtualNode pNode) const {
  // Looks without adding an entry, unlike PaintTile, so asking for a state does not stand in for a
  // request.
  auto found = fThumbnailCache.find(pNode);
  return found == fThumbnailCache.end() ? TThumbnailState::tsNone : found->second.State;
}

QRect TVirtualThumbnailView::TileRect(PVirtualNode pNode) const { return visualRect(fTree->IndexOf(pNode, 0)); }

// Used for both painting and hit testing, so the box reacts exactly where it is drawn. Its edge
// comes from the style and is not scaled here.
QRect TVirtualThumbnailView::CheckRect(const QRect& pTile) const {
  const int edge = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, this);
  return QRect(pTile.x() + ScaleByPPI(this, 2), pTile.y() + ScaleByPPI(this, 2), edge, edge);
}

void TVirtualThumbnailView::mousePressEvent(QMouseEvent* pEvent) {
  // A click on a tile's check box ticks or clears it as a click on the list's box does, without
  // changing the selection.
  if (pEvent->button() == Qt::LeftButton) {
    const QModelIndex index = indexAt(pEvent->position().toPoint());
    const QVariant check = index.isValid() ? index.data(Qt::CheckStateRole) : QVariant();
    if (check.isValid() && CheckRect(visualRect(index)).contains(pEvent->position().toPoint())) {
      // Only a full check is cleared; a partly checked box becomes checked. The model is the
      // tree's, so the row in the list changes with the tile.
      model()->setData(index, check.toInt() == Qt::Checked ? Qt::Unchecked : Qt::Checked, Qt::CheckStateRole);
      viewport()->update(visualRect(index));
      pEvent->accept();
      return;
    }
  }
  QListView::mousePressEvent(pEvent);
}

// Moves a new entry to pending or, without a path, straight to the icon. Either way it is no
// longer tsNone, so repaints don't queue a second read, and a failed one is not tried again before
// the next reset.
void TVirtualThumbnailView::Request(PVirtualNode pNode, TEntry& pEntry) {
  const std::string path = OnGetFullPath ? OnGetFullPath(pNode) : std::string();
  if (path.empty()) {
    pEntry.State = TThumbnailState::tsIcon;
    return;
  }
  pEntry.State = TThumbnailState::tsPending;
  // Everything the worker needs is copied here on the main thread, with the size and generation of
  // this moment. The node is only carried along as a key; the worker does not look into it.
  const int size = ThumbnailSize();
  Ref<ICancellationIndicator> cancel(fCancellationToken.Token());
  std::shared_ptr<TDelivery> delivery = fDelivery;
  const uint64_t generation = fGeneration;
  // Made when the cache has none, on the thumbnails' own bounded pool.
  TThumbnailThreadPool::Instance()->AddWorkItem(Ref<IWorkItem>(TAsyncProcedure::CreateNoAdd([path, size, cancel, delivery, generation, pNode]() mutable {
    QImage image;
    TThumbnailOptions options;
    options.Width = size;
    options.Height = size;
    // A read may have waited through a reset. When cancelled it still delivers a null image, which
    // does no harm: the generation has moved on, or the view is gone.
    if (!cancel->IsCancellationRequested()) {
      if (std::unique_ptr<TKivBitmap> bitmap =
              TKivThumbnailExtractor::GetThumbnailBitmap(TKivItemIdList::CreateSimpleIdList(path), options, cancel))
        image.loadFromData(reinterpret_cast<const uchar*>(bitmap->Png.data()), int(bitmap->Png.size()), "PNG");
    }
    TMainThreadQueue::Queue([delivery = std::move(delivery), generation, pNode, image = std::move(image)] {
      if (delivery->View) delivery->View->Deliver(generation, pNode, image);
    });
  }, nullptr, nullptr, nullptr)), TPriority::Normal);
}

void TVirtualThumbnailView::Deliver(uint64_t pGeneration, PVirtualNode pNode, const QImage& pImage) {
  // Tested before the node is used, since after a reset the pointer may be stale or stand for
  // another row.
  if (pGeneration != fGeneration) return;
  auto found = fThumbnailCache.find(pNode);
  if (found == fThumbnailCache.end() || found->second.State != TThumbnailState::tsPending) return;
  // A null image means no thumbnail could be made or decoded; the tile then shows the row's own
  // icon.
  if (pImage.isNull()) {
    found->second.State = TThumbnailState::tsIcon;
  } else {
    const int size = ThumbnailSize();
    // Pixmaps belong to the GUI thread, so the worker sends a QImage and the conversion is done
    // here. The longer side is fitted to the square, upwards too: at a size of 96, 200 x 100
    // becomes 96 x 48 and 48 x 48 becomes 96 x 96.
    found->second.Picture = QPixmap::fromImage(pImage.scaled(size, size, Qt::KeepAspectRatio, Qt::SmoothTransformation));
    found->second.State = TThumbnailState::tsPicture;
  }
  viewport()->update(TileRect(pNode));
}

void TVirtualThumbnailView::PaintTile(QPainter* pPainter, const QStyleOptionViewItem& pOption, const QModelIndex& pIndex) {
  PVirtualNode node = fTree->NodeOf(pIndex);
  if (!node) return;
  QStyleOptionViewItem option = pOption;
  option.index = pIndex;
  // Lets the selection's background span the whole tile, the picture included, and not just the
  // text.
  option.showDecorationSelected = true;
  QStyle* style = this->style();
  style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, pPainter, this);

  const int size = ThumbnailSize();
  const QRect cell = option.rect;
  const QRect imageRect(cell.x() + (cell.width() - size) / 2, cell.y() + ScaleByPPI(this, cTopMargin), size, size);
  // The entry is made on the first paint, so rows that are never scrolled into view cost no read.
  // The reference is used until the picture is drawn: nothing that Request calls may clear the
  // cache meanwhile.
  TEntry& entry = fThumbnailCache[node];
  if (entry.State == TThumbnailState::tsNone) Request(node, entry);
  if (entry.State == TThumbnailState::tsPicture) {
    const QPixmap& picture = entry.Picture;
    // Smaller pictures sit at the bottom of their square, in its middle.
    const QPoint at(imageRect.x() + (size - picture.width()) / 2, imageRect.bottom() + 1 - picture.height());
    // bottom() is the last row inside the square, hence the + 1 above: for a square of 96 starting
    // at y 4 it is 99, and a picture 48 high starts at 100 - 48 = 52.
    pPainter->drawPixmap(at, picture);
  } else {
    // Only tsIcon and tsPending get here. The row's icon fills the square; the loading picture
    // takes half of it, so at 96 it is 48 wide and set in by 24.
    const QIcon icon = entry.State == TThumbnailState::tsIcon ? qvariant_cast<QIcon>(pIndex.data(Qt::DecorationRole))
                                                               : TKivIcons::Get("image-loading");
    const int edge = entry.State == TThumbnailState::tsIcon ? size : size / 2;
    const QRect iconRect(imageRect.x() + (size - edge) / 2, imageRect.y() + (size - edge) / 2, edge, edge);
    icon.paint(pPainter, iconRect, Qt::AlignCenter,
               option.state.testFlag(QStyle::State_Selected) ? QIcon::Selected : QIcon::Normal);
  }

  const QVariant check = pIndex.data(Qt::CheckStateRole);
  if (check.isValid()) {
    QStyleOptionViewItem box = option;
    box.rect = CheckRect(cell);
    // The state is copied from the tile, so its focus is taken out to keep the style from marking
    // the box as focused.
    box.state = option.state & ~QStyle::State_HasFocus;
    box.state |= check.toInt() == Qt::Checked ? QStyle::State_On
                 : check.toInt() == Qt::PartiallyChecked ? QStyle::State_NoChange
                                                          : QStyle::State_Off;
    style->drawPrimitive(QStyle::PE_IndicatorItemViewItemCheck, &box, pPainter, this);
  }

  // Unscaled, in a tile of 130 at y 0, the picture square covers rows 4 to 99, the caption starts
  // at 102 and is 129 - 102 = 27 high.
  const int textTop = imageRect.bottom() + 1 + ScaleByPPI(this, 2);
  const QRect textRect(cell.x() + ScaleByPPI(this, 2), textTop, cell.width() - ScaleByPPI(this, 4), cell.bottom() - textTop);
  PaintCaption(pPainter, option, node, pIndex.data(Qt::DisplayRole).toString(), textRect);
}

void TVirtualThumbnailView::SetHighlighting(THighlight pValue) {
  if (pValue == fHighLightingMode) return;
  fHighLightingMode = pValue;
  // The provider is dropped with the highlighting; PaintCaption makes a new one when it next has
  // an expression to mark.
  if (pValue == THighlight::hlNone) fHighlightProvider = nullptr;
  viewport()->update();
}

void TVirtualThumbnailView::PaintCaption(QPainter* pPainter, const QStyleOptionViewItem& pOption, PVirtualNode pNode,
                                         const QString& pText, const QRect& pTextRect) {
  pPainter->save();
  pPainter->setFont(pOption.font);
  const QFontMetrics& metrics = pOption.fontMetrics;
  Ref<IExpression> expression;
  Ref<IMetaDataFormatter> item;
  // The expression is looked up at each paint, so a changed search shows with the next repaint.
  // Without a search, an expression or an item, the caption is drawn plainly below.
  if (fHighLightingMode == THighlight::hlDefault) {
    Ref<ISearch> search = TSearchContainer::Instance()->GetSearch(fOwnerPresenterID);
    Ref<TSearchExpressions> expressions = search ? search->GetSearchExpressions() : nullptr;
    if (expressions) expressions->TryGetValue(fOwnerPresenterID, expression);
    item = fTree->GetNodeRef<IMetaDataFormatter>(pNode);
  }
  if (expression && item) {
    if (!fHighlightProvider) fHighlightProvider = Ref<IHighlightProvider>(Make<THighlightingProvider>(expression));
    else fHighlightProvider->SetExpression(expression);
    // The marks are measured from the caption's first character: a caption that fits is centred,
    // one that does not keeps its start and loses its end.
    const int width = metrics.horizontalAdvance(pText);
    QRect line(pTextRect.x(), pTextRect.y(), pTextRect.width(), metrics.height());
    // Moves only the left edge; the right one stays at the end of the caption's area. A text 60
    // wide in an area of 126 starts (126 - 60) / 2 = 33 further right.
    if (width < pTextRect.width()) line.setLeft(pTextRect.x() + (pTextRect.width() - width) / 2);
    pPainter->setClipRect(pTextRect);
    // The marks come before the text, so that the letters are drawn on top of them.
    fHighlightProvider->DrawHighlighted(item, TMetaDataHelper::FromViewType(TViewType::vt_Name), *pPainter, line);
    pPainter->setPen(pOption.palette.color(pOption.state.testFlag(QStyle::State_Selected) ? QPalette::HighlightedText
                                                                                          : QPalette::Text));
    pPainter->drawText(line.adjusted(0, 0, pTextRect.right() - line.right(), 0), Qt::AlignLeft | Qt::AlignTop,
                       metrics.elidedText(pText, Qt::ElideRight, pTextRect.right() - line.left() + 1));
  } else {
    pPainter->setPen(pOption.palette.color(pOption.state.testFlag(QStyle::State_Selected) ? QPalette::HighlightedText
                                                                                          : QPalette::Text));
    // With no marks to line up, a long name is cut in the middle, which keeps its start and its
    // ending readable.
    pPainter->drawText(pTextRect, Qt::AlignHCenter | Qt::AlignTop,
                       metrics.elidedText(pText, Qt::ElideMiddle, pTextRect.width()));
  }
  pPainter->restore();
}

// Without a manager every drop onto the tiles is refused, while drags out of them still work. The
// view given here is passed to the manager with each drag over and drop.
void TVirtualThumbnailView::SetDragManager(Ref<IDragManager> pDragManager, IInterface* pView) {
  fDragManager = std::move(pDragManager);
  fDropView = pView;
}

// Null means that no drag starts. Otherwise the data belongs to the caller; startDrag passes it on
// to QDrag, which takes it over.
QMimeData* TVirtualThumbnailView::CreateDragData() {
  // What allows renaming (neither restricted nor read-only mode) allows a drag.
  if (!GetPresenterOptions().AllowDragDrop || !TKIVVedoZaredGlobalOptions::Instance()->AllowRenaming()) return nullptr;
  const QModelIndexList selected = selectedIndexes();
  if (selected.isEmpty()) return nullptr;
  // Told what is dragged, the drag manager refuses a drop of a folder onto its own tile.
  if (fDragManager) {
    std::vector<Ref<IInterface>> dragged;
    for (PVirtualNode node : fTree->GetSelectedNodes(false))
      if (Ref<IHierarchicalObject> object = fTree->GetNodeRef<IHierarchicalObject>(node)) dragged.emplace_back(object);
    fDragManager->SetDraggedItems(dragged);
  }
  // The rows' own data: the file URLs of the selection, which the tiles share.
  return model()->mimeData(selected);
}

void TVirtualThumbnailView::startDrag(Qt::DropActions pSupportedActions) {
  const QModelIndex pressed = indexAt(viewport()->mapFromGlobal(QCursor::pos()));
  QMimeData* data = CreateDragData();
  if (!data) return;
  auto* drag = new QDrag(this);
  drag->setMimeData(data);
  // The mouse has already moved when Qt calls this, so it may be past the tile it pressed; over
  // empty ground the current tile provides the picture.
  const QModelIndex shown = pressed.isValid() ? pressed : currentIndex();
  if (shown.isValid()) {
    const QRect tile = visualRect(shown);
    drag->setPixmap(viewport()->grab(tile));
    // Keeps the picture under the cursor at the same spot as the tile it was taken from.
    drag->setHotSpot(viewport()->mapFromGlobal(QCursor::pos()) - tile.topLeft());
  }
  fIsDragging = true;
  // exec runs an event loop of its own, in which the view may be destroyed; no member may be
  // touched afterwards before this pointer is tested.
  QPointer<TVirtualThumbnailView> self(this);
  drag->exec(pSupportedActions & (Qt::CopyAction | Qt::MoveAction | Qt::LinkAction), Qt::CopyAction);
  if (!self) return;
  fIsDragging = false;
  viewport()->update();
}

// Null over empty ground and without the callback; DragOverAt takes both as no target.
Ref<IInterface> TVirtualThumbnailView::DropItemAt(const QPoint& pViewportPoint) const {
  PVirtualNode node = fTree->NodeOf(indexAt(pViewportPoint));
  return node && OnGetDropItem ? OnGetDropItem(node) : nullptr;
}

namespace {

// Tiles only copy, whatever the keys and buttons: a drop adds to the folder and takes nothing
// away from where it came from. Ctrl is the key of a copy for the folders' drop targets.
int32_t TileKeyState() { return TKivDragData::KeyStateOf(Qt::ControlModifier, Qt::LeftButton); }

} // namespace

bool TVirtualThumbnailView::DragOverAt(const QDropEvent* pEvent, const QPoint& pPoint) {
  const QMimeData* data = pEvent->mimeData();
  // The source must offer URLs and allow copying, since a copy is all that a tile performs.
  if (!fDragManager || !data || !data->hasUrls() || !(pEvent->possibleActions() & Qt::CopyAction)) return false;
  // Each tile the drag passes is asked anew: a drop goes into the folder under the mouse.
  Ref<IInterface> item = DropItemAt(pPoint);
  if (!item) {
    // Over empty ground the manager is told that the drag has left, so the tile passed last does
    // not remain its target.
    fDragManager->DragLeave();
    return false;
  }
  // Goes in as the effect on offer and comes back as what the target grants. A tile accepts only
  // when the call succeeds and the copy bit is still set.
  int32_t effect = DropEffectCopy;
  const QPoint screen = viewport()->mapToGlobal(pPoint);
  return fDragManager->DragOver(TKivDragData::DataObjectOf(data), Ref<IInterface>(fDropView), item, TileKeyState(),
                                TDragPoint{screen.x(), screen.y()}, effect) &&
         (effect & DropEffectCopy);
}

void TVirtualThumbnailView::dragEnterEvent(QDragEnterEvent* pEvent) {
  if (!fDragManager || !pEvent->mimeData() || !pEvent->mimeData()->hasUrls()) {
    pEvent->ignore();
    return;
  }
  const bool accepted = DragOverAt(pEvent, pEvent->position().toPoint());
  // Taken even over a tile that refuses, so that the moves over tiles that do take it arrive.
  pEvent->setDropAction(accepted ? Qt::CopyAction : Qt::IgnoreAction);
  pEvent->accept();
}

void TVirtualThumbnailView::dragMoveEvent(QDragMoveEvent* pEvent) {
  if (DragOverAt(pEvent, pEvent->position().toPoint())) {
    pEvent->setDropAction(Qt::CopyAction);
    pEvent->accept();
  } else {
    pEvent->ignore();
  }
}

void TVirtualThumbnailView::dragLeaveEvent(QDragLeaveEvent* pEvent) {
  if (fDragManager) fDragManager->DragLeave();
  pEvent->accept();
}

void TVirtualThumbnailView::dropEvent(QDropEvent* pEvent) {
  const QPoint point = pEvent->position().toPoint();
  // Asked again at the point of release, so that the manager's target is the tile under the mouse.
  // A true answer also means that the manager is set, which the call below relies on.
  if (!DragOverAt(pEvent, point)) {
    pEvent->ignore();
    return;
  }
  const QPoint screen = viewport()->mapToGlobal(point);
  const bool dropped = fDragManager->PerformDragDrop(TKivDragData::DataObjectOf(pEvent->mimeData()),
                                                     Ref<IInterface>(fDropView), TDragPoint{screen.x(), screen.y()},
                                                     TileKeyState());
  viewport()->update();
  if (dropped) {
    // Reports a copy to the source, which therefore has no reason to remove its files as after a
    // move.
    pEvent->setDropAction(Qt::CopyAction);
    pEvent->accept();
  } else {
    pEvent->ignore();
  }
}

void TVirtualThumbnailView::RenameCurrentSelected() {
  QModelIndex index = currentIndex();
  // The current tile need not be selected, for instance after Ctrl+click has deselected it; the
  // first selected row is renamed then, and nothing without a selection.
  if (!index.isValid() || !selectionModel()->isSelected(index)) {
    const QModelIndexList rows = selectionModel()->selectedRows(0);
    if (rows.isEmpty()) return;
    index = rows.front();
  }
  index = index.siblingAtColumn(0);
  if (!fTree->NodeOf(index)) return;
  const std::string oldName = index.data(Qt::DisplayRole).toString().toStdString();
  // Has to come before the tile is measured, because scrolling moves it, and before the box is
  // shown, because scrollContentsBy closes an open one.
  scrollTo(index);
  const QRect tile = visualRect(index);
  // At least as wide as the tile, wider for a long name, and centred on it: a box of 180 on a tile
  // of 130 starts 25 to the left of it.
  const int width = std::max(fontMetrics().horizontalAdvance(QString::fromStdString(oldName)) + ScaleByPPI(this, 12),
                             tile.width());
  const QPoint at = viewport()->mapToGlobal(
      QPoint(tile.x() + (tile.width() - width) / 2, tile.y() + ScaleByPPI(this, cTopMargin) + ThumbnailSize()));
  if (!fRenamer) fRenamer = std::make_unique<TRenameCaption>();
  QPointer<TVirtualThumbnailView> self(this);
  // The row may go while the box is open.
  const QPersistentModelIndex row(index);
  fRenamer->Show(oldName, at.x(), at.y(), width, [self, row, oldName](const std::string& pNewName) {
    // Runs when the box hands back a name, by which time the view or the row may be gone. An empty
    // or unchanged name does nothing.
    if (!self || !row.isValid() || pNewName.empty() || pNewName == oldName || !self->OnRename) return;
    if (PVirtualNode renamed = self->fTree->NodeOf(row)) self->OnRename(renamed, oldName, pNewName);
  });
}

void TVirtualThumbnailView::keyPressEvent(QKeyEvent* pEvent) {
  const Qt::KeyboardModifiers modifiers = pEvent->modifiers() & ~Qt::KeypadModifier;
  // Handled here so that the rename box opens at the tile; the tree's own editor would open in a
  // row hidden beneath the tiles.
  if (pEvent->key() == Qt::Key_F2 && modifiers == Qt::NoModifier) {
    RenameCurrentSelected();
    pEvent->accept();
    return;
  }
  switch (pEvent->key()) {
  case Qt::Key_Up:
  case Qt::Key_Down:
  case Qt::Key_Left:
  case Qt::Key_Right:
  case Qt::Key_Home:
  case Qt::Key_End:
  case Qt::Key_PageUp:
  case Qt::Key_PageDown:
  case Qt::Key_Tab:
  // Movement depends on the layout: an arrow leads to the neighbouring tile in the grid, whereas
  // the tree would move through its rows.
  case Qt::Key_Backtab: QListView::keyPressEvent(pEvent); return;
  default: break;
  }
  if (pEvent->matches(QKeySequence::SelectAll)) {
    QListView::keyPressEvent(pEvent);
    return;
  }
  // Check marks, opening, copying and deleting are the list's: it acts on the shared selection.
  QApplication::sendEvent(fTree, pEvent);
}

void TVirtualThumbnailView::wheelEvent(QWheelEvent* pEvent) {
  if (fRenamer) fRenamer->Close();
  // With Ctrl the callback decides: when it returns true the event ends here, otherwise the tiles
  // scroll as usual. Qt gives the delta in eighths of a degree, 120 for a notch of most wheels.
  if (pEvent->modifiers().testFlag(Qt::ControlModifier) && OnMouseWheel && OnMouseWheel(pEvent->angleDelta().y())) {
    pEvent->accept();
    return;
  }
  QListView::wheelEvent(pEvent);
}

void TVirtualThumbnailView::scrollContentsBy(int dx, int dy) {
  // The rename box has a fixed place on the screen and would stay behind its tile. This also
  // covers scrolling by keys, by the scroll bar and by scrollTo.
  if (fRenamer) fRenamer->Close();
  QListView::scrollContentsBy(dx, dy);
}

} // namespace kiv
