/*
 * Shows a tree or list whose rows are bare nodes; text, icons, hints and check vetoes come from
 * hooks that the model and delegate call when the view asks. A node is initialised on first need
 * and its children are made when it opens, so States flags and the Children vectors are the shared
 * truth, and a node's Index must equal its place in its parent. Structural changes run between the
 * model's begin and end calls, and nodes are freed after the view has let go of their rows. Inside
 * BeginUpdate and EndUpdate appended rows are held back and announced as one range by
 * FlushPendingRows, which IndexOf also triggers. Sorting reorders the Children vectors, renumbers
 * them and then remaps the view's persistent indexes.
 */
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "ui/controls/Kiv.UI.TextElision.h"

#include "ui/controls/Kiv.GraphicsUtils.h"
#include "lib/concurrency/Kiv.ParallelWork.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"
#include "ui/controls/Kiv.UI.Controls.h"

#include <QAbstractItemModel>
#include <QApplication>
#include <QContextMenuEvent>
#include <QUrl>
#include <QDrag>
#include <QDropEvent>
#include <QMimeData>
#include <QKeyEvent>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QScrollBar>
#include <QStyleOptionHeader>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <utility>
#include <cstddef>

namespace kiv {

bool IsCheckStateDisabled(TCheckState pState) {
  return pState == TCheckState::csUncheckedDisabled || pState == TCheckState::csCheckedDisabled ||
         pState == TCheckState::csMixedDisabled;
}
bool IsCheckStateChecked(TCheckState pState) {
  return pState == TCheckState::csCheckedNormal || pState == TCheckState::csCheckedPressed ||
         pState == TCheckState::csCheckedDisabled;
}
bool IsCheckStateMixed(TCheckState pState) {
  return pState == TCheckState::csMixedNormal || pState == TCheckState::csMixedPressed ||
         pState == TCheckState::csMixedDisabled;
}


namespace {

// The unchecked result is the fall-through: whatever is neither checked nor mixed, pressed and
// disabled forms included, is shown as a plain empty box.
Qt::CheckState ToQt(TCheckState pState) {
  if (IsCheckStateChecked(pState)) return Qt::Checked;
  if (IsCheckStateMixed(pState)) return Qt::PartiallyChecked;
  return Qt::Unchecked;
}

// Other types, ctNone among them, have no box: data returns no check state for them, flags leaves
// them uncheckable and UpdateParentCheckState does not count them.
bool HasCheckBox(TCheckType pType) {
  return pType == TCheckType::ctCheckBox || pType == TCheckType::ctTriStateCheckBox ||
         pType == TCheckType::ctRadioButton;
}

// Restores on every way out, errors included.
template <class F>
struct TFinally {
  // Held by value, but the lambdas given to it mostly capture locals by reference, so a guard must
  // be declared after the locals it uses. Several guards in one scope run in reverse order of
  // declaration, which SortTree relies on.
  F fProc;
  ~TFinally() { fProc(); }
};
// Lets a guard be written as TFinally name{lambda} without spelling out the lambda's type, which
// has no name to spell.
template <class F>
TFinally(F) -> TFinally<F>;

} // namespace

// Nodes come from blocks and freed ones are reused, so a node costs its own size and no heap
// bookkeeping.
struct TVirtualStringTreeEx::TNodePool {
  // A block holds this many nodes and never moves once allocated. Growing fBlocks moves the owning
  // pointers, not the nodes, so node addresses stay good; model indexes carry them as internal
  // pointers.
  static constexpr size_t cBlockNodes = 4096;
  std::vector<std::unique_ptr<std::byte[]>> fBlocks;
  // Starts as if a block were full, so the first Allocate makes a block without a special case for
  // an empty fBlocks.
  size_t fUsedInBlock = cBlockNodes;
  std::vector<TVirtualNode*> fFree;

  // Takes the place freed last, else the next one in the newest block, else a new block. 5000
  // nodes without a release need two blocks: 4096 places in the first and 904 in the second.
  TVirtualNode* Allocate() {
    void* place;
    if (!fFree.empty()) {
      place = fFree.back();
      fFree.pop_back();
    } else {
      if (fUsedInBlock == cBlockNodes) {
        // Left uninitialised: every node is constructed in place when it is handed out.
        fBlocks.push_back(std::unique_ptr<std::byte[]>(new std::byte[cBlockNodes * sizeof(TVirtualNode)]));
        fUsedInBlock = 0;
      }
      place = fBlocks.back().get() + fUsedInBlock++ * sizeof(TVirtualNode);
    }
    // Constructs anew even in a reused place, since Release has already run the former node's
    // destructor there.
    return new (place) TVirtualNode();
  }
  // The place goes to the free list, not back to the heap; blocks are freed with the pool. The
  // pool does not destroy nodes that are still in use, so their Children vectors would leak unless
  // each node is released first. Releasing a node twice would hand one place to two nodes.
  void Release(TVirtualNode* pNode) {
    pNode->~TVirtualNode();
    fFree.push_back(pNode);
  }
};

// ---- The model -------------------------------------------------------------------------------

// Final, so that its own calls of columnCount and rowCount need no virtual dispatch: the view's
// layout asks index and flags of every row.
class TVirtualTreeModel final : public QAbstractItemModel {
public:
  explicit TVirtualTreeModel(TVirtualStringTreeEx* pTree) : QAbstractItemModel(pTree), fTree(pTree) {}

  // An invalid index stands for the root here, as Qt's models define it. The tree's NodeOf
  // differs: it gives null for an invalid index, because its callers want to know that no row was
  // hit.
  PVirtualNode Node(const QModelIndex& pIndex) const {
    return pIndex.isValid() ? static_cast<PVirtualNode>(pIndex.internalPointer()) : fTree->fRoot;
  }
  // The row is read from the node's Index, so Index must be current before this is called; hence
  // Reindex comes before the matching end call. The root and null give the invalid index, which is
  // Qt's name for the top.
  QModelIndex Make(PVirtualNode pNode, int pColumn) const {
    if (!pNode || pNode == fTree->fRoot) return {};
    return createIndex(static_cast<int>(pNode->Index), pColumn, pNode);
  }

  // Bounded by ShownCount and not by the size of Children: rows appended inside an update are in
  // Children already, but the view must not reach them before their insertion is announced.
  QModelIndex index(int pRow, int pColumn, const QModelIndex& pParent) const override {
    PVirtualNode parent = Node(pParent);
    if (pRow < 0 || pColumn < 0 || pColumn >= columnCount({}) || static_cast<uint32_t>(pRow) >= ShownCount(parent))
      return {};
    return createIndex(pRow, pColumn, parent->Children[pRow]);
  }
  // The parent's index is in column 0, since only that column has children. A top-level node's
  // Parent is the root, for which Make gives the invalid index.
  QModelIndex parent(const QModelIndex& pIndex) const override {
    if (!pIndex.isValid()) return {};
    return Make(Node(pIndex)->Parent, 0);
  }
  int rowCount(const QModelIndex& pParent) const override {
    if (pParent.column() > 0) return 0;
    return static_cast<int>(ShownCount(Node(pParent)));
  }
  // Reports one column even when none is defined, so a tree without columns still shows its rows.
  // AddColumn and ClearColumns rely on this: going between no column and one column does not
  // change the count.
  int columnCount(const QModelIndex&) const override {
    return fTree->fColumns.empty() ? 1 : static_cast<int>(fTree->fColumns.size());
  }
  // Answers from the flags before any child exists, so a row gets its expander without
  // OnInitChildren being run. A node whose first rows are still pending says no for now;
  // FlushPendingRows sends a change for that parent once its rows are known.
  bool hasChildren(const QModelIndex& pParent) const override {
    if (pParent.column() > 0) return false;
    PVirtualNode node = Node(pParent);
    if (ShownCount(node) > 0) return true;
    if (node == fTree->fRoot || node->Has(vsRowsPending)) return false;
    Initialize(node);
    return node->Has(vsHasChildren) && !node->Has(vsChildrenCreated);
  }
  // True just for a node that expects children and has not made them. CreateChildren sets
  // vsChildrenCreated even when no child results, so the view does not ask again without end.
  bool canFetchMore(const QModelIndex& pParent) const override {
    if (!pParent.isValid() || pParent.column() > 0) return false;
    PVirtualNode node = Node(pParent);
    Initialize(node);
    return node->Has(vsHasChildren) && !node->Has(vsChildrenCreated);
  }
  // OnExpanding may refuse through ExpansionAllowed; the node then keeps its state and its
  // children can still be made on a later attempt.
  void fetchMore(const QModelIndex& pParent) override {
    if (pParent.isValid() && fTree->ExpansionAllowed(Node(pParent))) fTree->CreateChildren(Node(pParent));
  }

  // Called for many rows during a layout, so the answer that needs no node is tried first.
  // Otherwise the node is initialised before its check type and child flags are read, because
  // OnInitNode may set them.
  Qt::ItemFlags flags(const QModelIndex& pIndex) const override {
    if (!pIndex.isValid()) return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (FlatFlags(result)) return result;
    PVirtualNode node = Node(pIndex);
    Initialize(node);
    if (pIndex.column() == 0 && fTree->HasOption(toCheckSupport) && HasCheckBox(node->CheckType) &&
        !IsCheckStateDisabled(node->CheckState))
      result |= Qt::ItemIsUserCheckable;
    if (fTree->HasOption(toEditable)) result |= Qt::ItemIsEditable;
    // Outside a drag the mere presence of the hook makes a row draggable. Only while startDrag
    // runs is OnDragAllowed asked for the node; Qt then leaves selected rows without the drag flag
    // out of the drag. This spares a hook call per row in each layout.
    if (fTree->OnDragAllowed && (!fTree->fStartingDrag || fTree->OnDragAllowed(node))) result |= Qt::ItemIsDragEnabled;
    if (fTree->OnDragDrop) result |= Qt::ItemIsDropEnabled;
    // Read afresh on every call, so it holds only while the node has and expects no children; the
    // view's layout then skips asking each such row whether it is expanded or has children.
    if (node->Children.empty() && !node->Has(vsHasChildren)) result |= Qt::ItemNeverHasChildren;
    return result;
  }
  // The view's layout asks every row's flags on each insertion or removal; in a flat list whose
  // rows need no first call, the answer needs nothing of the node, and reading many thousands of
  // nodes scattered in memory was most of that layout's time.
  bool FlatFlags(Qt::ItemFlags& pResult) const {
    // Each of these makes the answer depend on the node: OnInitNode may give it children, a
    // starting drag asks OnDragAllowed about it, and check support reads its check type and state.
    // A new flag in flags that depends on the node needs a condition here too, and one that does
    // not must be added in both places.
    if (fTree->fDeepNodes || fTree->OnInitNode || fTree->fStartingDrag || fTree->HasOption(toCheckSupport)) return false;
    pResult = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemNeverHasChildren;
    if (fTree->HasOption(toEditable)) pResult |= Qt::ItemIsEditable;
    if (fTree->OnDragAllowed) pResult |= Qt::ItemIsDragEnabled;
    if (fTree->OnDragDrop) pResult |= Qt::ItemIsDropEnabled;
    return true;
  }

  // The node is initialised before a hook is asked about it, so OnInitNode has had its chance to
  // set the node up. Nothing is cached here; each repaint asks the hooks again.
  QVariant data(const QModelIndex& pIndex, int pRole) const override {
    if (!pIndex.isValid()) return {};
    PVirtualNode node = Node(pIndex);
    int column = pIndex.column();
    switch (pRole) {
    case Qt::DisplayRole:
    case Qt::EditRole:
      Initialize(node);
      return fTree->OnGetText ? QString::fromStdString(fTree->OnGetText(node, column)) : QString();
    case Qt::DecorationRole:
      if (!fTree->OnGetImage) return {};
      Initialize(node);
      if (QIcon icon = fTree->OnGetImage(node, column); !icon.isNull()) return icon;
      return {};
    case Qt::ToolTipRole:
      if (!fTree->OnGetHint) return {};
      Initialize(node);
      return QString::fromStdString(fTree->OnGetHint(node, column));
    case Qt::CheckStateRole:
      Initialize(node);
      if (column != 0 || !fTree->HasOption(toCheckSupport) || !HasCheckBox(node->CheckType)) return {};
      return ToQt(node->CheckState);
    case Qt::TextAlignmentRole:
      // Guards the tree without columns: column 0 is valid there although fColumns is empty.
      if (column < static_cast<int>(fTree->fColumns.size()))
        return QVariant::fromValue(Alignment(fTree->fColumns[column].Alignment));
      return {};
    case Qt::BackgroundRole:
      // Tints the sort column with a slightly changed base colour of the current palette, so it
      // follows a change of theme. Without a sort column fSortColumn is -1, which no valid index
      // matches.
      if (column == fTree->fSortColumn && fTree->fHeader->GetColorizeSortColumn() && column < columnCount({})) {
        TColor base = FromQColor(fTree->palette().color(QPalette::Base));
        return QBrush(ToQColor(TColorHelper::GetReducedColor(base, 0.04)));
      }
      return {};
    default: return {};
    }
  }

  // Both roles change nothing in the model itself: a check goes through SetCheckState with its
  // hooks and propagation, and a text is handed to OnNewText.
  bool setData(const QModelIndex& pIndex, const QVariant& pValue, int pRole) override {
    if (!pIndex.isValid()) return false;
    PVirtualNode node = Node(pIndex);
    if (pRole == Qt::CheckStateRole) {
      if (IsCheckStateDisabled(node->CheckState)) return false;
      auto state = static_cast<Qt::CheckState>(pValue.toInt());
      // The view offers checked or not checked; a partial state coming in counts as unchecked.
      // Mixed states arise from the children in UpdateParentCheckState.
      fTree->SetCheckState(node, state == Qt::Checked ? TCheckState::csCheckedNormal : TCheckState::csUncheckedNormal);
      return true;
    }
    if (pRole == Qt::EditRole) {
      // The tree keeps no text. The hook must store the new one, and the change sent afterwards
      // makes the view fetch it again through OnGetText.
      if (fTree->OnNewText) fTree->OnNewText(node, pIndex.column(), pValue.toString().toStdString());
      Changed(node);
      return true;
    }
    return false;
  }

  QVariant headerData(int pSection, Qt::Orientation pOrientation, int pRole) const override {
    if (pOrientation != Qt::Horizontal || pSection < 0 || pSection >= static_cast<int>(fTree->fColumns.size()))
      return {};
    const TVirtualTreeColumn& column = fTree->fColumns[pSection];
    switch (pRole) {
    case Qt::DisplayRole: return QString::fromStdString(column.Text);
    case Qt::TextAlignmentRole: return QVariant::fromValue(Alignment(column.Alignment));
    case Qt::ToolTipRole: {
      if (!column.Hint.empty()) return QString::fromStdString(column.Hint);
      // A caption the header shortens shows whole.
      const QString text = QString::fromStdString(column.Text);
      QHeaderView* header = fTree->header();
      // The caption counts as cut when it, two margins and the sort mark together exceed the
      // section. With a caption of 80 pixels, margins of 4 and a mark of 10 the need is 98, so a
      // section of 90 shows the tooltip and one of 100 does not.
      if (header && header->fontMetrics().horizontalAdvance(text) + 2 * header->style()->pixelMetric(QStyle::PM_HeaderMargin) +
                            header->style()->pixelMetric(QStyle::PM_HeaderMarkSize) >
                        header->sectionSize(pSection))
        return text;
      return {};
    }
    case Qt::DecorationRole:
      // Keeps room for the master check box, which the header draws itself.
      if (pSection == 0 && fTree->fShowMasterCheckbox && column.CheckBox) {
        // The same metric as in MasterCheckBoxRect, so that the room kept by this transparent icon
        // and the box painted over it agree in size.
        int size = fTree->style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, fTree);
        QPixmap room(size, size);
        room.fill(Qt::transparent);
        return QIcon(room);
      }
      return {};
    default: return {};
    }
  }

  QStringList mimeTypes() const override { return {cNodesMime}; }
  // The data under the tree's own format is empty; it marks the drag as coming from such a tree,
  // and a drop finds its origin through the event's source. OnCreateDataObject may add further
  // formats. When it returns false the null result makes Qt start no drag, and the unique_ptr
  // frees the data.
  QMimeData* mimeData(const QModelIndexList&) const override {
    auto data = std::make_unique<QMimeData>();
    data->setData(cNodesMime, QByteArray());
    if (fTree->OnCreateDataObject && !fTree->OnCreateDataObject(*data)) return nullptr;
    return data.release();
  }
  Qt::DropActions supportedDropActions() const override { return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction; }
  Qt::DropActions supportedDragActions() const override { return Qt::CopyAction | Qt::MoveAction | Qt::LinkAction; }
  static constexpr const char* cNodesMime = "application/x-kiv-virtual-tree-nodes";

  // The common cases without a call.
  uint32_t ShownCount(PVirtualNode pNode) const noexcept {
    // The pending flag is a cheap test that avoids the search through fPendingRows for nearly all
    // nodes. While it is set, the count is the one the view last heard of.
    return pNode->Has(vsRowsPending) ? fTree->ShownChildCount(pNode) : static_cast<uint32_t>(pNode->Children.size());
  }
  // Const for the model's callers, yet the first call may change the node and run OnInitNode
  // through the tree.
  void Initialize(PVirtualNode pNode) const {
    if (!pNode->Has(vsInitialized)) fTree->EnsureInitialized(pNode);
  }

  // Pending rows are announced first, because a change signal for a row the view has not heard of
  // would break its bookkeeping. The signal spans the columns, as a node's state can affect each
  // cell. Null and the root are ignored, so callers need not test for them.
  void Changed(PVirtualNode pNode) {
    if (!pNode || pNode == fTree->fRoot) return;
    fTree->FlushPendingRows();
    emit dataChanged(Make(pNode, 0), Make(pNode, columnCount({}) - 1));
  }
  // One signal for a whole level instead of one per child. It covers column 0, which is where the
  // check boxes are.
  void ChildrenChanged(PVirtualNode pParent) {
    fTree->FlushPendingRows();
    if (pParent->Children.empty()) return;
    QModelIndex parent = Make(pParent, 0);
    emit dataChanged(index(0, 0, parent), index(static_cast<int>(pParent->Children.size()) - 1, 0, parent));
  }
  // Tells the view that the layout may differ without moving an index: rows are laid out and
  // painted anew and the uniform row height is asked again, while selection and current row stay.
  void AllChanged() {
    fTree->FlushPendingRows();
    emit layoutAboutToBeChanged();
    emit layoutChanged();
  }

  static Qt::Alignment Alignment(TVTAlignment pAlignment) {
    switch (pAlignment) {
    case TVTAlignment::taRightJustify: return Qt::AlignRight | Qt::AlignVCenter;
    case TVTAlignment::taCenter: return Qt::AlignCenter;
    default: return Qt::AlignLeft | Qt::AlignVCenter;
    }
  }

  using QAbstractItemModel::beginInsertColumns;
  using QAbstractItemModel::beginInsertRows;
  using QAbstractItemModel::beginMoveRows;
  using QAbstractItemModel::beginRemoveColumns;
  using QAbstractItemModel::beginRemoveRows;
  using QAbstractItemModel::beginResetModel;
  using QAbstractItemModel::changePersistentIndexList;
  using QAbstractItemModel::endInsertColumns;
  using QAbstractItemModel::endInsertRows;
  using QAbstractItemModel::endMoveRows;
  using QAbstractItemModel::endRemoveColumns;
  using QAbstractItemModel::endRemoveRows;
  using QAbstractItemModel::endResetModel;
  using QAbstractItemModel::persistentIndexList;

private:
  TVirtualStringTreeEx* fTree;
};

// ---- The delegate: row height, paint hooks and the editor ------------------------------------

namespace {

// Asks the tree's paint and editing hooks around Qt's own drawing. The hooks live in the tree and
// are read at each call, so they can be set or replaced after the delegate was made.
class TVirtualTreeDelegate : public QStyledItemDelegate {
public:
  explicit TVirtualTreeDelegate(TVirtualStringTreeEx* pTree) : QStyledItemDelegate(pTree), fTree(pTree) {}

  QSize sizeHint(const QStyleOptionViewItem& pOption, const QModelIndex& pIndex) const override {
    const int height = ScaleByPPI(fTree, fTree->GetDefaultNodeHeight());
    // The view asks a row's height, with every layout, in an option of no width; every row has
    // this one, so neither the cell's text nor its icon need be fetched and measured then.
    if (pOption.rect.width() < 0) return {0, height};
    // The base measures the width for column fitting; the height is then replaced, so no cell's
    // content can make a row higher than the tree's node height.
    QSize size = QStyledItemDelegate::sizeHint(pOption, pIndex);
    size.setHeight(height);
    return size;
  }
  // Runs OnBeforeCellPaint first, then either the split drawing with OnDrawText or Qt's ordinary
  // cell, and puts the state image on top in both cases, since the style would otherwise draw its
  // own check box over it.
  void paint(QPainter* pPainter, const QStyleOptionViewItem& pOption, const QModelIndex& pIndex) const override {
    if (fTree->OnBeforeCellPaint) fTree->OnBeforeCellPaint(pPainter, fTree->NodeOf(pIndex), pIndex.column(), pOption.rect);
    if (fTree->OnDrawText) {
      QStyleOptionViewItem option = pOption;
      initStyleOption(&option, pIndex);
      const QWidget* widget = option.widget;
      QStyle* style = widget ? widget->style() : QApplication::style();
      // Taken while the option still holds the text, since the style works out the text's place
      // from it. The text is cleared in a copy, so the hook still receives the full option.
      QRect textRect = style->subElementRect(QStyle::SE_ItemViewItemText, &option, widget);
      QStyleOptionViewItem withoutText = option;
      withoutText.text.clear();
      pPainter->save();
      // Draws background, icon and check box without the text. If the hook then returns false, the
      // ordinary painting below draws the complete cell over this, so a hook that declines needs
      // to undo nothing.
      style->drawControl(QStyle::CE_ItemViewItem, &withoutText, pPainter, widget);
      pPainter->restore();
      pPainter->save();
      bool drawn = fTree->OnDrawText(pPainter, fTree->NodeOf(pIndex), pIndex.column(), textRect, option);
      pPainter->restore();
      if (drawn) return PaintStateImage(pPainter, pOption, pIndex);
    }
    QStyledItemDelegate::paint(pPainter, pOption, pIndex);
    PaintStateImage(pPainter, pOption, pIndex);
  }
  // Over the style's box: the cell's background again, then the picture in the box's place.
  void PaintStateImage(QPainter* pPainter, const QStyleOptionViewItem& pOption, const QModelIndex& pIndex) const {
    // State pictures replace the check box and so exist in column 0 only; a row whose option has
    // no check indicator gets none, even if the hook could supply one.
    if (!fTree->OnGetStateImage || pIndex.column() != 0) return;
    QStyleOptionViewItem option = pOption;
    initStyleOption(&option, pIndex);
    if (!(option.features & QStyleOptionViewItem::HasCheckIndicator)) return;
    const QPixmap picture = fTree->OnGetStateImage(fTree->NodeOf(pIndex));
    if (picture.isNull()) return;
    const QWidget* widget = option.widget;
    QStyle* style = widget ? widget->style() : QApplication::style();
    const QRect box = style->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, widget);
    pPainter->save();
    // The item panel is drawn below with the rectangle of the whole cell, so that its selection or
    // hover look continues without a seam; the clip keeps it from painting over the text and the
    // icon.
    pPainter->setClipRect(box);
    const bool alternate = option.features & QStyleOptionViewItem::Alternate;
    pPainter->fillRect(box, option.palette.brush(alternate ? QPalette::AlternateBase : QPalette::Base));
    style->drawPrimitive(QStyle::PE_PanelItemViewItem, &option, pPainter, widget);
    // The size in layout units, not in pixels: a picture of 32 by 32 pixels with a device pixel
    // ratio of 2 takes 16 by 16, so it is centred in the box on scaled screens too.
    const QSize size = picture.deviceIndependentSize().toSize();
    pPainter->drawPixmap(QStyle::alignedRect(option.direction, Qt::AlignCenter, size, box).topLeft(), picture);
    pPainter->restore();
  }
  // A public way to the protected initStyleOption, so GetTextRect measures with the same font and
  // features that painting uses.
  void InitOption(QStyleOptionViewItem* pOption, const QModelIndex& pIndex) const { initStyleOption(pOption, pIndex); }
  // OnEditing can refuse by returning false: without an editor the view does not start to edit. A
  // null result of OnCreateEditor is no refusal but a request for Qt's default editor.
  QWidget* createEditor(QWidget* pParent, const QStyleOptionViewItem& pOption, const QModelIndex& pIndex) const override {
    if (fTree->OnEditing && !fTree->OnEditing(fTree->NodeOf(pIndex), pIndex.column())) return nullptr;
    if (fTree->OnCreateEditor)
      if (QWidget* editor = fTree->OnCreateEditor(fTree->NodeOf(pIndex), pIndex.column(), pParent)) return editor;
    return QStyledItemDelegate::createEditor(pParent, pOption, pIndex);
  }

protected:
  // OnPaintText runs whenever an option is filled, which is more often than once per painted cell:
  // OnDrawText, the state image, measuring and GetTextRect each fill their own. The hook must
  // therefore be cheap and give the same result when repeated.
  void initStyleOption(QStyleOptionViewItem* pOption, const QModelIndex& pIndex) const override {
    QStyledItemDelegate::initStyleOption(pOption, pIndex);
    if (fTree->OnPaintText) fTree->OnPaintText(fTree->NodeOf(pIndex), pIndex.column(), *pOption);
  }

private:
  TVirtualStringTreeEx* fTree;
};

} // namespace

// ---- Header ----------------------------------------------------------------------------------

TVTHeaderEx::TVTHeaderEx(TVirtualStringTreeEx* pTree) : QHeaderView(Qt::Horizontal, pTree), fTree(pTree) {
  setSectionsClickable(true);
  setHighlightSections(false);
  setStretchLastSection(false);
}

void TVTHeaderEx::SetColorizeSortColumn(bool pValue) {
  if (fColorizeSortColumn == pValue) return;
  fColorizeSortColumn = pValue;
  // Sets the column to its present value: as nothing changed this does not sort, it renews the
  // sort glyph and repaints the rows.
  fTree->SetSortColumn(fTree->GetSortColumn());
  fTree->viewport()->update();
}

// Both painting and the mouse handlers ask this, so the box reacts exactly where it is drawn. An
// empty rectangle means there is no box, and contains is then false for every point. The section
// is addressed by its logical number, so the box follows the first column when it is dragged
// elsewhere.
QRect TVTHeaderEx::MasterCheckBoxRect() const {
  if (!fTree->fShowMasterCheckbox || fTree->fColumns.empty() || !fTree->fColumns[0].CheckBox || isSectionHidden(0))
    return {};
  QStyleOptionHeader option;
  initStyleOption(&option);
  option.rect = QRect(sectionViewportPosition(0), 0, sectionSize(0), height());
  option.section = 0;
  QRect label = style()->subElementRect(QStyle::SE_HeaderLabel, &option, this);
  int size = style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, this);
  return QStyle::alignedRect(layoutDirection(), Qt::AlignLeft | Qt::AlignVCenter, QSize(size, size), label);
}

void TVTHeaderEx::paintSection(QPainter* pPainter, const QRect& pRect, int pLogicalIndex) const {
  // The base paints first, leaving the blank room that headerData reserves with a transparent
  // icon; the box is then drawn into that room.
  QHeaderView::paintSection(pPainter, pRect, pLogicalIndex);
  if (pLogicalIndex != 0) return;
  QRect box = MasterCheckBoxRect();
  if (box.isEmpty()) return;
  QStyleOptionButton option;
  option.initFrom(this);
  option.rect = box;
  TCheckState state = fTree->MasterCheckBoxState();
  option.state |= IsCheckStateChecked(state)  ? QStyle::State_On
                  : IsCheckStateMixed(state) ? QStyle::State_NoChange
                                             : QStyle::State_Off;
  pPainter->save();
  style()->drawPrimitive(QStyle::PE_IndicatorCheckBox, &option, pPainter, this);
  pPainter->restore();
}

namespace {

// What the style keeps of a section beside its caption: the margins, the sort glyph and an icon.
int HeaderTextMargins(const QHeaderView& pHeader, const QStyleOptionHeader& pOption) {
  // Glyph and icon each cost their own size and one more margin as a gap. With a margin of 4 and a
  // sort mark of 10 a sorted section without an icon uses 2 * 4 + 2 + 10 + 4 = 24 pixels.
  const int margin = pHeader.style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, &pHeader);
  int used = 2 * margin + 2;
  if (pOption.sortIndicator != QStyleOptionHeader::None)
    used += pHeader.style()->pixelMetric(QStyle::PM_HeaderMarkSize, nullptr, &pHeader) + margin;
  if (!pOption.icon.isNull()) used += pHeader.style()->pixelMetric(QStyle::PM_SmallIconSize, nullptr, &pHeader) + margin;
  return used;
}

} // namespace

void TVTHeaderEx::initStyleOptionForIndex(QStyleOptionHeader* pOption, int pLogicalIndex) const {
  // Runs first, because it fills in the text, the icon and the sort indicator that the steps below
  // measure and change.
  QHeaderView::initStyleOptionForIndex(pOption, pLogicalIndex);
  // A caption that does not fit ends after its last whole word that does, with "…"; its tooltip
  // shows it whole.
  const int room = sectionSize(pLogicalIndex) - HeaderTextMargins(*this, *pOption);
  // A section narrower than its margins keeps the full caption, as there is no width to shorten
  // to. A section of 120 with 24 used leaves 96 for the words.
  if (room > 0) pOption->text = ElideAtWords(pOption->text, fontMetrics(), room);
  // Qt draws an ascending order as a down arrow.
  if (pOption->sortIndicator == QStyleOptionHeader::SortDown)
    pOption->sortIndicator = QStyleOptionHeader::SortUp;
  else if (pOption->sortIndicator == QStyleOptionHeader::SortUp)
    pOption->sortIndicator = QStyleOptionHeader::SortDown;
}

// Reports the arrow as it is really painted, because it goes through the override that swaps the
// two: an ascending sort order answers true for pUp.
bool TVTHeaderEx::ShowsSortGlyph(int pSection, bool pUp) const {
  QStyleOptionHeader option;
  initStyleOption(&option);
  initStyleOptionForIndex(&option, pSection);
  return option.sortIndicator == (pUp ? QStyleOptionHeader::SortUp : QStyleOptionHeader::SortDown);
}

int TVTHeaderEx::CaptionWidth(int pSection) const {
  QStyleOptionHeader option;
  initStyleOption(&option);
  // Calls the base version by name to get the whole caption; the override would return the text
  // already shortened to the present width, and the column could then never ask for more.
  QHeaderView::initStyleOptionForIndex(&option, pSection);
  // Room for the arrow is counted even when another column is sorted, so that sorting by this
  // column later does not cut its caption.
  if (isSortIndicatorShown()) option.sortIndicator = QStyleOptionHeader::SortDown;
  return std::max(sectionSizeHint(pSection), fontMetrics().horizontalAdvance(option.text) + HeaderTextMargins(*this, option));
}

void TVTHeaderEx::mousePressEvent(QMouseEvent* pEvent) {
  // Kept until the release; the handler of sectionResized reads it to tell a width dragged by the
  // user from one set by code.
  fMouseDown = true;
  fPressOnCheckBox = pEvent->button() == Qt::LeftButton && MasterCheckBoxRect().contains(pEvent->position().toPoint());
  // The press stays away from the base, so a click on the box neither sorts nor starts to move or
  // resize the column.
  if (fPressOnCheckBox) {
    pEvent->accept();
    return;
  }
  QHeaderView::mousePressEvent(pEvent);
}

void TVTHeaderEx::mouseReleaseEvent(QMouseEvent* pEvent) {
  fMouseDown = false;
  if (fPressOnCheckBox) {
    fPressOnCheckBox = false;
    // The click counts only if the button is also let go over the box; pulling the mouse away
    // before letting go cancels it.
    if (MasterCheckBoxRect().contains(pEvent->position().toPoint())) fTree->MasterCheckBoxClicked();
    pEvent->accept();
    return;
  }
  QHeaderView::mouseReleaseEvent(pEvent);
}

// Builds the menu without showing it: a checkable entry per column, followed by the live actions
// of HeaderMenuActions. The menu belongs to pParent unless the caller deletes it earlier.
QMenu* TVTHeaderEx::CreateColumnPopupMenu(QWidget* pParent) {
  auto* menu = new QMenu(pParent);
  int shown = 0;
  for (int i = 0; i < fTree->ColumnCount(); ++i) shown += fTree->IsColumnVisible(i) ? 1 : 0;
  for (int i = 0; i < fTree->ColumnCount(); ++i) {
    QAction* action = menu->addAction(QString::fromStdString(fTree->Column(i).Text));
    action->setCheckable(true);
    bool visible = fTree->IsColumnVisible(i);
    action->setChecked(visible);
    // The last visible column cannot be switched off here, otherwise no section would be left to
    // open this menu on.
    action->setEnabled(!(visible && shown == 1));
    TVirtualStringTreeEx* tree = fTree;
    // The menu is the context object, so the connection ends with it; the column number is copied,
    // since the loop variable is gone when the action fires.
    QObject::connect(action, &QAction::toggled, menu, [tree, i](bool pOn) {
      tree->SetColumnVisible(i, pOn);
      if (tree->OnColumnsChanged) tree->OnColumnsChanged();
    });
  }
  bool separated = false;
  for (const QPointer<QAction>& action : fTree->HeaderMenuActions) {
    // The pointers turn null when their action is destroyed elsewhere, so such entries are
    // skipped. The separator waits for the first live one and so does not appear above an empty
    // group. The menu shows these actions without owning them.
    if (!action) continue;
    if (!std::exchange(separated, true)) menu->addSeparator();
    menu->addAction(action);
  }
  return menu;
}

void TVTHeaderEx::contextMenuEvent(QContextMenuEvent* pEvent) {
  if (!fTree->HasOption(hoAutoColumnPopupMenu) || fTree->ColumnCount() == 0) {
    QHeaderView::contextMenuEvent(pEvent);
    return;
  }
  // Deleted as soon as exec returns; leaving it to the parent would keep one menu per right click
  // for as long as the header lives.
  std::unique_ptr<QMenu> menu(CreateColumnPopupMenu(this));
  menu->exec(pEvent->globalPos());
  pEvent->accept();
}

// ---- Tree ------------------------------------------------------------------------------------

TVirtualStringTreeEx::TVirtualStringTreeEx(QWidget* pParent) : QTreeView(pParent), fPool(std::make_unique<TNodePool>()) {
  // Taken straight from the pool and not through NewNode, so the root is not part of fNodeCount.
  fRoot = fPool->Allocate();
  // The root counts as initialised, open and filled from the start, so no hook is ever asked to
  // initialise it or to create its children.
  fRoot->States = vsInitialized | vsExpanded | vsChildrenCreated;
  fModel = new TVirtualTreeModel(this);
  fHeader = new TVTHeaderEx(this);
  setHeader(fHeader);
  setItemDelegate(new TVirtualTreeDelegate(this));
  setModel(fModel);
  setUniformRowHeights(true);
  // The tree sorts itself (view sorting would call the model's sort and makes the header unclickable
  // when off).
  fHeader->setSectionsClickable(true);
  connect(fHeader, &QHeaderView::sectionClicked, this, [this](int pSection) { HeaderSectionClicked(pSection); });
  connect(fHeader, &QHeaderView::sectionResized, this, [this](int pSection, int, int pNewSize) {
    // Hiding a section reports 0; the column keeps its last width for when it is shown again.
    if (pNewSize > 0 && pSection >= 0 && pSection < ColumnCount()) {
      fColumns[pSection].Width = pNewSize;
      // Marks the column so that FitColumnsToContents leaves the width the user chose alone.
      if (fHeader->IsMouseDown()) fColumns[pSection].SizedByUser = true;
    }
    if (OnColumnsChanged) OnColumnsChanged();
  });
  connect(fHeader, &QHeaderView::sectionMoved, this, [this](int, int, int) {
    if (OnColumnsChanged) OnColumnsChanged();
  });
  // The view's own fit always counts the caption; this one asks the option.
  disconnect(fHeader, SIGNAL(sectionHandleDoubleClicked(int)), this, SLOT(resizeColumnToContents(int)));
  // Replaces the slot disconnected above. A width fitted on the user's double click counts as the
  // user's own choice and is not changed by later automatic fits.
  connect(fHeader, &QHeaderView::sectionHandleDoubleClicked, this, [this](int pSection) {
    if (!HasOption(hoDblClickResize)) return;
    AutoFitColumn(pSection);
    if (pSection >= 0 && pSection < ColumnCount()) fColumns[pSection].SizedByUser = true;
  });
  // Runs for expansion by the user as well as by code. The flag test keeps OnExpanded from firing
  // twice, as FullExpand sets vsExpanded before it tells the view.
  connect(this, &QTreeView::expanded, this, [this](const QModelIndex& pIndex) {
    PVirtualNode node = NodeOf(pIndex);
    if (!node || node->Has(vsExpanded)) return;
    if (!ExpansionAllowed(node)) {
      // The view has opened the row already, so a refusal closes it again. The collapsed signal
      // this causes finds vsExpanded unset and stays silent, so OnCollapsed is not called for a
      // node that was never open.
      collapse(pIndex);
      return;
    }
    CreateChildren(node);
    node->States |= vsExpanded;
    if (OnExpanded) OnExpanded(node);
  });
  connect(this, &QTreeView::collapsed, this, [this](const QModelIndex& pIndex) {
    PVirtualNode node = NodeOf(pIndex);
    if (!node || !node->Has(vsExpanded)) return;
    node->States &= ~vsExpanded;
    if (OnCollapsed) OnCollapsed(node);
  });
  // Must come after setModel, because that call creates a new selection model; a connection made
  // earlier would watch the old one.
  connect(selectionModel(), &QItemSelectionModel::selectionChanged, this, [this] {
    if (OnSelectionChanged) OnSelectionChanged();
  });
  // The platform's defaults with the program's additions.
  SetOptions(toAutoSort | toAutoTristateTracking | toShowRoot | toToggleOnDblClick | toEditOnClick | toAutoChangeScale |
             toRightClickSelect | toSimpleDrawSelection | toAlwaysSelectNode | toHideFocusRect | toHotTrack |
             toGhostedIfUnfocused | toUseExplorerTheme | hoColumnResize | hoDblClickResize | hoDrag | hoHotTrack |
             hoShowSortGlyphs | hoAutoColumnPopupMenu);
}

TVirtualStringTreeEx::~TVirtualStringTreeEx() {
  // The presenter's data goes before the hooks do; the view lets go of the rows first.
  setModel(nullptr);
  // Frees the children but not the root itself: it was not counted by NewNode, so it goes back to
  // the pool separately below, without OnFreeNode and without lowering fNodeCount.
  FreeSubtree(fRoot, false);
  fPool->Release(fRoot);
}

void TVirtualStringTreeEx::SetOption(TVTOption pOption, bool pOn) {
  SetOptions(pOn ? (fOptions | pOption) : (fOptions & ~static_cast<uint32_t>(pOption)));
}

// Translates the whole option set into Qt's properties anew, so it does not matter which bit
// changed or in what order options were set.
void TVirtualStringTreeEx::SetOptions(uint32_t pOptions) {
  fOptions = pOptions;
  setSelectionMode(HasOption(toMultiSelect) ? QAbstractItemView::ExtendedSelection : QAbstractItemView::SingleSelection);
  setSelectionBehavior(HasOption(toFullRowSelect) ? QAbstractItemView::SelectRows : QAbstractItemView::SelectItems);
  setAllColumnsShowFocus(HasOption(toFullRowSelect));
  setHeaderHidden(!HasOption(hoVisible));
  setRootIsDecorated(HasOption(toShowRoot));
  setExpandsOnDoubleClick(HasOption(toToggleOnDblClick));
  fHeader->setSortIndicatorShown(HasOption(hoShowSortGlyphs) && fSortColumn >= 0);
  fHeader->setSectionsMovable(HasOption(hoDrag));
  fHeader->setSectionResizeMode(HasOption(hoColumnResize) ? QHeaderView::Interactive : QHeaderView::Fixed);
  EditTriggers triggers = NoEditTriggers;
  // toEditOnClick has an effect only together with toEditable; without the latter no trigger is
  // left and the user cannot start an editor.
  if (HasOption(toEditable)) {
    triggers = EditKeyPressed;
    if (HasOption(toEditOnClick)) triggers |= SelectedClicked;
  }
  setEditTriggers(triggers);
}

void TVirtualStringTreeEx::SetDefaultNodeHeight(int pHeight) {
  fDefaultNodeHeight = pHeight;
  // Uniform row heights cache the first row's height; a layout change asks again.
  fModel->AllChanged();
}

void TVirtualStringTreeEx::SetEmptyListMessage(const std::string& pMessage) {
  fEmptyListMessage = pMessage;
  viewport()->update();
}

// ---- Columns ---------------------------------------------------------------------------------

int TVirtualStringTreeEx::AddColumn(const std::string& pText, int pWidth, TVTAlignment pAlignment) {
  int index = static_cast<int>(fColumns.size());
  TVirtualTreeColumn column{pText, pWidth, pAlignment};
  // The model reports one column even with none defined, so the first real column only gives a
  // face to the existing one and no insertion may be announced. The second changes the count from
  // 1 to 2 and needs begin and end.
  if (index == 0) {
    fColumns.push_back(std::move(column));
    if (fShowMasterCheckbox) fColumns[0].CheckBox = true;
    emit fModel->headerDataChanged(Qt::Horizontal, 0, 0);
  } else {
    fModel->beginInsertColumns({}, index, index);
    fColumns.push_back(std::move(column));
    fModel->endInsertColumns();
  }
  // Follows the insertion, as the section does not exist earlier. The header's resize signal
  // writes the width back into the column.
  fHeader->resizeSection(index, pWidth);
  FillWidthWithLastColumn();
  return index;
}

void TVirtualStringTreeEx::ClearColumns() {
  // Announces the removal from column 1 on and then drops column 0 silently: the model's count
  // goes from, say, 4 to 1 and stays 1 when fColumns is empty.
  if (fColumns.size() > 1) {
    fModel->beginRemoveColumns({}, 1, static_cast<int>(fColumns.size()) - 1);
    fColumns.resize(1);
    fModel->endRemoveColumns();
  }
  fColumns.clear();
  if (fSortColumn >= 0) fSortColumn = -1;
  emit fModel->headerDataChanged(Qt::Horizontal, 0, 0);
}

int TVirtualStringTreeEx::ColumnCount() const noexcept { return static_cast<int>(fColumns.size()); }

const TVirtualTreeColumn& TVirtualStringTreeEx::Column(int pIndex) const {
  // The setters for columns call this and ignore the result: it is their range check, throwing
  // before anything is changed.
  if (pIndex < 0 || pIndex >= ColumnCount()) throw EInvalidArgumentValue("Column index out of range.");
  return fColumns[pIndex];
}

void TVirtualStringTreeEx::SetColumnText(int pIndex, const std::string& pText) {
  Column(pIndex);
  fColumns[pIndex].Text = pText;
  emit fModel->headerDataChanged(Qt::Horizontal, pIndex, pIndex);
  ScheduleColumnFit();
}

// Fits one column on request and may make it narrower, unlike the automatic fit. A bad or hidden
// column returns before OnStartOperation, so the start and end hooks come in pairs.
void TVirtualStringTreeEx::AutoFitColumn(int pIndex) {
  if (pIndex < 0 || pIndex >= ColumnCount() || isColumnHidden(pIndex)) return;
  if (OnStartOperation) OnStartOperation(TVTOperationKind::okAutoFitColumns);
  int width = sizeHintForColumn(pIndex);
  if (HasOption(hoAutoResizeInclCaption) && !fHeader->isHidden()) width = std::max(width, fHeader->sectionSizeHint(pIndex));
  if (width > 0) fHeader->resizeSection(pIndex, width);
  if (OnEndOperation) OnEndOperation(TVTOperationKind::okAutoFitColumns);
}

void TVirtualStringTreeEx::FitColumnsToContents() {
  if (fColumns.empty()) return;
  // The rows on screen only: a long list is not measured row by row on every change.
  const int precision = fHeader->resizeContentsPrecision();
  // A precision of 0 makes Qt measure the visible rows only. The former value is put back at the
  // end, since AutoFitColumn and other callers measure through the same setting.
  fHeader->setResizeContentsPrecision(0);
  // No column grows beyond half the view, so one long text cannot push the other columns out of
  // sight; very narrow views still allow the header's minimum.
  const int limit = std::max(fHeader->minimumSectionSize(), viewport()->width() / 2);
  std::vector<std::pair<int, int>> wanted; // what a column lacks, the column
  for (int i = 0; i < ColumnCount(); ++i) {
    if (isColumnHidden(i) || fColumns[i].SizedByUser) continue;
    int width = GetRootNodeCount() > 0 ? sizeHintForColumn(i) : 0;
    // Into the free room the rows' texts come first; a long caption keeps its hint.
    if (!isHeaderHidden() && !fFitIntoFreeRoom) width = std::max(width, fHeader->CaptionWidth(i));
    width = std::min(width, limit);
    // Columns are only widened here. Shrinking them as rows scroll past or change would make the
    // columns jump.
    if (width > fHeader->sectionSize(i)) wanted.emplace_back(width - fHeader->sectionSize(i), i);
  }
  // Into the free room, the columns that lack least come first: a date before a long path.
  if (fFitIntoFreeRoom) std::sort(wanted.begin(), wanted.end());
  for (const auto& [lack, i] : wanted) {
    // The free room is worked out again for each column, since each step lengthens the header. In
    // a view of 500 with a header of 460, lacks of 10 and 50 give 10 to the first and the
    // remaining 30 to the second. With no room left the value is zero or less and the column
    // stays.
    const int grow = fFitIntoFreeRoom ? std::min(lack, viewport()->width() - fHeader->length()) : lack;
    if (grow > 0) fHeader->resizeSection(i, fHeader->sectionSize(i) + grow);
  }
  fHeader->setResizeContentsPrecision(precision);
}

void TVirtualStringTreeEx::SetFitColumnsToContents(bool pValue, bool pIntoFreeRoom) {
  fFitColumnsToContents = pValue;
  fFitIntoFreeRoom = pIntoFreeRoom;
  ScheduleColumnFit();
}

void TVirtualStringTreeEx::ScheduleColumnFit() {
  // While a fit is waiting further requests join it, so a burst of changes costs one measurement.
  if (!fFitColumnsToContents || fColumnFitPending) return;
  fColumnFitPending = true;
  // Once the rows are laid out, and once for everything that changed meanwhile.
  QTimer::singleShot(0, this, [this] {
    // Cleared before the work, so a change caused by the fit itself can schedule another one. A
    // request that meets an open update or a hidden tree is dropped; EndUpdate and showEvent
    // schedule it again.
    fColumnFitPending = false;
    if (fUpdateCount == 0 && isVisible()) FitColumnsToContents();
  });
}

bool TVirtualStringTreeEx::IsColumnVisible(int pIndex) const { return !isColumnHidden(pIndex); }

void TVirtualStringTreeEx::SetColumnVisible(int pIndex, bool pVisible) {
  setColumnHidden(pIndex, !pVisible);
  FillWidthWithLastColumn();
}

void TVirtualStringTreeEx::SetColumnAlignment(int pIndex, TVTAlignment pAlignment) {
  Column(pIndex);
  fColumns[pIndex].Alignment = pAlignment;
  emit fModel->headerDataChanged(Qt::Horizontal, pIndex, pIndex);
  viewport()->update();
}

void TVirtualStringTreeEx::SetColumnHint(int pIndex, const std::string& pHint) {
  Column(pIndex);
  fColumns[pIndex].Hint = pHint;
}

int TVirtualStringTreeEx::GetColumnWidth(int pIndex) const {
  Column(pIndex);
  // A hidden section reports no size; its last width is kept in the column.
  return fHeader->isSectionHidden(pIndex) ? fColumns[pIndex].Width : fHeader->sectionSize(pIndex);
}

void TVirtualStringTreeEx::SetColumnWidth(int pIndex, int pWidth) {
  Column(pIndex);
  fColumns[pIndex].Width = pWidth;
  // A hidden section takes the size for when it is shown again.
  fHeader->resizeSection(pIndex, pWidth);
}

int TVirtualStringTreeEx::GetColumnPosition(int pIndex) const {
  Column(pIndex);
  // The place on screen, counted with hidden sections; it differs from pIndex once columns have
  // been dragged.
  return fHeader->visualIndex(pIndex);
}

void TVirtualStringTreeEx::SetColumnPosition(int pIndex, int pPosition) {
  Column(pIndex);
  // Positions beyond either end mean the first or last place: with three columns 7 becomes 2 and
  // -1 becomes 0.
  pPosition = std::clamp(pPosition, 0, ColumnCount() - 1);
  int from = fHeader->visualIndex(pIndex);
  if (from != pPosition) fHeader->moveSection(from, pPosition);
}

// ---- Structure -------------------------------------------------------------------------------

PVirtualNode TVirtualStringTreeEx::NewNode(PVirtualNode pParent, uint32_t pIndex) {
  // Makes and counts the node but does not link it: the caller puts it into the parent's Children
  // at pIndex, so that the step can be placed between the model's begin and end calls.
  PVirtualNode node = fPool->Allocate();
  node->Parent = pParent;
  node->Index = pIndex;
  ++fNodeCount;
  return node;
}

// The rows must be gone from the view before this runs, since the view's indexes point at the
// nodes. Children go before their parent, so OnFreeNode can still read the parent of the node it
// is given.
void TVirtualStringTreeEx::FreeSubtree(PVirtualNode pNode, bool pFreeSelf) {
  if (pNode->Has(vsRowsPending)) {
    pNode->States &= ~vsRowsPending;
    // A parent about to lose its children or its memory must leave the pending list, or the next
    // flush would announce rows that no longer exist.
    std::erase_if(fPendingRows, [pNode](const auto& pEntry) { return pEntry.first == pNode; });
  }
  for (PVirtualNode child : pNode->Children) FreeSubtree(child, true);
  pNode->Children.clear();
  pNode->Children.shrink_to_fit();
  if (!pFreeSelf) return;
  if (pNode->Has(vsInitialized | vsFreeCallRequired) && OnFreeNode) OnFreeNode(pNode);
  // The reference is given up after OnFreeNode, so the hook can still use the object in Data.
  if (pNode->Has(vsOwnsReference) && pNode->Data) static_cast<IInterface*>(pNode->Data)->_Release();
  fPool->Release(pNode);
  --fNodeCount;
}

// Restores the rule that Index equals the position. Siblings before pFrom are untouched: after row
// 2 of five is removed, a start at 2 renumbers the last two as 2 and 3.
void TVirtualStringTreeEx::Reindex(PVirtualNode pParent, uint32_t pFrom) {
  for (size_t i = pFrom; i < pParent->Children.size(); ++i) pParent->Children[i]->Index = static_cast<uint32_t>(i);
}

uint32_t TVirtualStringTreeEx::GetRootNodeCount() const noexcept { return static_cast<uint32_t>(fRoot->Children.size()); }

void TVirtualStringTreeEx::SetRootNodeCount(uint32_t pCount) { SetChildCount(fRoot, pCount); }

uint32_t TVirtualStringTreeEx::ChildCount(PVirtualNode pNode) const noexcept {
  return static_cast<uint32_t>((pNode ? pNode : fRoot)->Children.size());
}

void TVirtualStringTreeEx::SetChildCount(PVirtualNode pNode, uint32_t pCount) {
  if (!pNode) pNode = fRoot;
  auto current = static_cast<uint32_t>(pNode->Children.size());
  // IndexOf announces rows still pending, so the begin calls below start from a count the view
  // knows.
  QModelIndex parent = IndexOf(pNode);
  if (pCount > current) {
    fModel->beginInsertRows(parent, static_cast<int>(current), static_cast<int>(pCount) - 1);
    pNode->Children.reserve(pCount);
    for (uint32_t i = current; i < pCount; ++i) pNode->Children.push_back(NewNode(pNode, i));
    pNode->States |= vsChildrenCreated | vsHasChildren;
    NoteChildren(pNode);
    fModel->endInsertRows();
  } else if (pCount < current) {
    fModel->beginRemoveRows(parent, static_cast<int>(pCount), static_cast<int>(current) - 1);
    // Set aside and freed after endRemoveRows, because until then the view may follow its indexes
    // into these nodes. Going from 5 children to 3 removes rows 3 to 4.
    std::vector<PVirtualNode> removed(pNode->Children.begin() + pCount, pNode->Children.end());
    pNode->Children.resize(pCount);
    fModel->endRemoveRows();
    for (PVirtualNode node : removed) FreeSubtree(node, true);
  }
  // A count set from outside is final: OnInitChildren will not be asked for this node any more,
  // even if the count is 0. A node other than the root then also loses its expander.
  pNode->States |= vsChildrenCreated;
  if (pNode != fRoot && pCount == 0 && pNode->Has(vsHasChildren)) {
    pNode->States &= ~vsHasChildren;
    fModel->Changed(pNode);
  }
}

bool TVirtualStringTreeEx::ExpansionAllowed(PVirtualNode pNode) {
  // OnExpanding is asked only before children are first made. Once they exist the node opens and
  // closes freely, and the root is not subject to it.
  if (!OnExpanding || !pNode || pNode == fRoot || !pNode->Children.empty() || pNode->Has(vsChildrenCreated)) return true;
  EnsureInitialized(pNode);
  // A node that turns out to expect no children passes without the hook being asked; there is
  // nothing it could refuse.
  return !pNode->Has(vsHasChildren) || OnExpanding(pNode);
}

void TVirtualStringTreeEx::CreateChildren(PVirtualNode pNode) {
  if (!pNode || pNode == fRoot || pNode->Has(vsChildrenCreated)) return;
  EnsureInitialized(pNode);
  // Set before OnInitChildren, so a call that comes back here from inside the hook returns at once
  // instead of making the children twice.
  pNode->States |= vsChildrenCreated;
  if (!pNode->Has(vsHasChildren)) return;
  uint32_t count = OnInitChildren ? OnInitChildren(pNode) : 0;
  // The node promised children and has none after all: the expander goes away, and as
  // vsChildrenCreated stays set the hook is not asked again.
  if (count == 0) {
    pNode->States &= ~vsHasChildren;
    fModel->Changed(pNode);
    return;
  }
  // Built outside the node, so that Children is still empty when the insertion is announced below,
  // as Qt requires.
  std::vector<PVirtualNode> children;
  children.reserve(count);
  for (uint32_t i = 0; i < count; ++i) children.push_back(NewNode(pNode, i));
  // Sorted before the view sees them, so no persistent index has to move.
  if (HasOption(toAutoSort) && fSortColumn >= 0 && (OnCompareNodes || OnGetSortKey) && count > 1) {
    // SortLevel works on the node's own Children, so the new ones are lent to it for the sort and
    // taken back before the view hears of them.
    pNode->Children.swap(children);
    SortLevel(pNode);
    pNode->Children.swap(children);
  }
  fModel->beginInsertRows(IndexOf(pNode), 0, static_cast<int>(count) - 1);
  pNode->Children.swap(children);
  fModel->endInsertRows();
}

void TVirtualStringTreeEx::ReserveChildren(PVirtualNode pParent, size_t pCount) {
  if (!pParent) pParent = fRoot;
  pParent->Children.reserve(pParent->Children.size() + pCount);
}

PVirtualNode TVirtualStringTreeEx::AddChild(PVirtualNode pParent, void* pData) {
  if (!pParent) pParent = fRoot;
  NoteChildren(pParent);
  if (pParent != fRoot) {
    // A parent that expects children of its own gets them first. Added later they would be
    // skipped, as the new child marks the parent as filled, and this way the new node comes after
    // them.
    EnsureInitialized(pParent);
    if (pParent->Has(vsHasChildren)) CreateChildren(pParent);
  }
  auto row = static_cast<uint32_t>(pParent->Children.size());
  if (fUpdateCount > 0 && !fFlushing) {
    // One insert of the whole range when the update ends instead of one per row: the view's
    // bookkeeping per insert is what a batch of many rows would otherwise pay for.
    if (!pParent->Has(vsRowsPending)) {
      // Notes how many rows the view knows of this parent, once per parent and batch. If 3 are
      // known and 1000 are appended, the entry stays at 3 and the flush announces rows 3 to 1002
      // in one step.
      fPendingRows.emplace_back(pParent, row);
      pParent->States |= vsRowsPending;
    }
    PVirtualNode node = NewNode(pParent, row);
    pParent->Children.push_back(node);
    pParent->States |= vsHasChildren | vsChildrenCreated;
    if (pData) SetNodeData(node, pData);
    return node;
  }
  fModel->beginInsertRows(IndexOf(pParent), static_cast<int>(row), static_cast<int>(row));
  PVirtualNode node = NewNode(pParent, row);
  pParent->Children.push_back(node);
  pParent->States |= vsHasChildren | vsChildrenCreated;
  fModel->endInsertRows();
  if (pData) SetNodeData(node, pData);
  // The first child brings the expander, which belongs to the parent's own row, so that row must
  // be painted again.
  if (pParent != fRoot && pParent->Children.size() == 1) fModel->Changed(pParent);
  return node;
}

PVirtualNode TVirtualStringTreeEx::InsertNode(PVirtualNode pTarget, bool pAfter, void* pData) {
  // Without a target the node is appended at the top level, whatever pAfter says.
  if (!pTarget || pTarget == fRoot) return AddChild(fRoot, pData);
  PVirtualNode parent = pTarget->Parent;
  NoteChildren(parent);
  uint32_t row = pTarget->Index + (pAfter ? 1 : 0);
  fModel->beginInsertRows(IndexOf(parent), static_cast<int>(row), static_cast<int>(row));
  PVirtualNode node = NewNode(parent, row);
  parent->Children.insert(parent->Children.begin() + row, node);
  // Done before endInsertRows, because the view then asks for indexes and Make reads the rows from
  // Index. Inserting after the target in row 4 gives the new node row 5 and shifts those behind it
  // by one.
  Reindex(parent, row);
  fModel->endInsertRows();
  if (pData) SetNodeData(node, pData);
  return node;
}

void TVirtualStringTreeEx::MoveTo(PVirtualNode pNode, PVirtualNode pTarget, bool pAfter) {
  if (!pNode || !pTarget || pNode == pTarget || pNode == fRoot || pTarget == fRoot) return;
  for (PVirtualNode p = pTarget; p; p = p->Parent)
    if (p == pNode) return; // never below itself
  PVirtualNode from = pNode->Parent, to = pTarget->Parent;
  NoteChildren(to);
  int source = static_cast<int>(pNode->Index);
  int destination = static_cast<int>(pTarget->Index) + (pAfter ? 1 : 0);
  // Both places, directly before and directly behind the node, are where it already stands;
  // beginMoveRows refuses such a move.
  if (from == to && (destination == source || destination == source + 1)) return;
  if (!fModel->beginMoveRows(IndexOf(from), source, source, IndexOf(to), destination)) return;
  from->Children.erase(from->Children.begin() + source);
  // beginMoveRows counts positions with the node still in place, the vector after it was taken
  // out. Moving row 1 behind row 3 means destination 4 for Qt and, after the erase, position 3 in
  // Children.
  if (from == to && destination > source) --destination;
  to->Children.insert(to->Children.begin() + destination, pNode);
  pNode->Parent = to;
  Reindex(from, 0);
  if (to != from) Reindex(to, 0);
  fModel->endMoveRows();
}

void TVirtualStringTreeEx::DetachFromParent(PVirtualNode pNode) {
  // Takes the row from its parent and the view but keeps the node and its subtree alive; the
  // caller must free them or they stay allocated.
  PVirtualNode parent = pNode->Parent;
  int row = static_cast<int>(pNode->Index);
  fModel->beginRemoveRows(IndexOf(parent), row, row);
  parent->Children.erase(parent->Children.begin() + row);
  Reindex(parent, static_cast<uint32_t>(row));
  fModel->endRemoveRows();
  // A parent that loses its last child loses its expander as well, instead of offering to open
  // onto nothing.
  if (parent != fRoot && parent->Children.empty()) {
    parent->States &= ~vsHasChildren;
    fModel->Changed(parent);
  }
}

void TVirtualStringTreeEx::DeleteNode(PVirtualNode pNode) {
  if (!pNode || pNode == fRoot) return;
  // The view lets go of the row before the node's memory goes.
  DetachFromParent(pNode);
  FreeSubtree(pNode, true);
}

void TVirtualStringTreeEx::DeleteChildren(PVirtualNode pNode) {
  if (!pNode) pNode = fRoot;
  if (!pNode->Children.empty()) {
    fModel->beginRemoveRows(IndexOf(pNode), 0, static_cast<int>(pNode->Children.size()) - 1);
    std::vector<PVirtualNode> removed;
    // The nodes leave Children between begin and end, and their memory goes only afterwards, when
    // the view no longer refers to them.
    removed.swap(pNode->Children);
    fModel->endRemoveRows();
    for (PVirtualNode node : removed) FreeSubtree(node, true);
  }
  // The children may be created afresh later, as vsHasChildren is left alone; SetHasChildren
  // clears that flag itself when the node is to have none.
  if (pNode != fRoot) pNode->States &= ~vsChildrenCreated;
}

void TVirtualStringTreeEx::ReinitChildren(PVirtualNode pNode) {
  if (!pNode || pNode == fRoot) return;
  DeleteChildren(pNode);
  pNode->States |= vsHasChildren;
  NoteChildren(pNode);
  // An open node is filled again at once, a closed one waits until it is next opened.
  if (pNode->Has(vsExpanded)) CreateChildren(pNode);
  fModel->Changed(pNode);
}

void TVirtualStringTreeEx::Clear() {
  FlushPendingRows();
  // A reset makes the view drop its rows, selection and expansion in one step instead of row by
  // row. The root stays, and the next nodes reuse the freed places.
  fModel->beginResetModel();
  FreeSubtree(fRoot, false);
  fDeepNodes = false;
  fModel->endResetModel();
}

void TVirtualStringTreeEx::EnsureInitialized(PVirtualNode pNode) {
  if (!pNode || pNode->Has(vsInitialized)) return;
  // Set before the hook runs, so hooks may call tree methods that initialise nodes without coming
  // back here for the same node.
  pNode->States |= vsInitialized;
  PVirtualNode parent = pNode->Parent;
  uint8_t states = ivsNone;
  // A top-level node is passed with a null parent; the internal root is not shown to the hook.
  if (OnInitNode) OnInitNode(parent == fRoot ? nullptr : parent, pNode, states);
  if (states & ivsHasChildren) {
    pNode->States |= vsHasChildren;
    NoteChildren(pNode);
  }
  // Fills in the default only where the hook has left the type unset.
  if (pNode->CheckType == TCheckType::ctNone) pNode->CheckType = fDefaultCheckType;
  // A child made below a checked tri-state parent starts checked.
  if (HasOption(toAutoTristateTracking) && parent != fRoot && parent->CheckType == TCheckType::ctTriStateCheckBox &&
      (pNode->CheckType == TCheckType::ctTriStateCheckBox || pNode->CheckType == TCheckType::ctCheckBox) &&
      pNode->CheckState == TCheckState::csUncheckedNormal &&
      (parent->CheckState == TCheckState::csCheckedNormal || parent->CheckState == TCheckState::csCheckedPressed))
    pNode->CheckState = TCheckState::csCheckedNormal;
}

void TVirtualStringTreeEx::InvalidateNode(PVirtualNode pNode) { fModel->Changed(pNode); }

// May initialise the node and so run OnInitNode, but does not create children; true can therefore
// mean children that are still to be made.
bool TVirtualStringTreeEx::HasChildren(PVirtualNode pNode) {
  if (!pNode) return false;
  if (!pNode->Children.empty()) return true;
  EnsureInitialized(pNode);
  return pNode->Has(vsHasChildren);
}

void TVirtualStringTreeEx::SetHasChildren(PVirtualNode pNode, bool pHasChildren) {
  if (!pNode || pNode == fRoot) return;
  EnsureInitialized(pNode);
  if (pHasChildren) {
    pNode->States |= vsHasChildren;
    NoteChildren(pNode);
  } else {
    DeleteChildren(pNode);
    pNode->States &= ~vsHasChildren;
  }
  fModel->Changed(pNode);
}

// ---- Node data -------------------------------------------------------------------------------

void TVirtualStringTreeEx::SetNodeData(PVirtualNode pNode, void* pData) {
  // Stores a plain pointer. A counted reference held before is given up, and vsOwnsReference is
  // cleared, so the tree does not release the new value unless SetNodeRefRaw marks it again.
  if (!pNode || pNode == fRoot) return;
  if (pNode->Has(vsOwnsReference) && pNode->Data) static_cast<IInterface*>(pNode->Data)->_Release();
  pNode->States &= ~vsOwnsReference;
  pNode->Data = pData;
  pNode->States |= vsFreeCallRequired;
}

void TVirtualStringTreeEx::SetNodeRefRaw(PVirtualNode pNode, IInterface* pObject) {
  // The caller's reference is taken over in any case: with no node to keep it, it is released at
  // once, so the caller must not release it again.
  if (!pNode || pNode == fRoot) {
    if (pObject) pObject->_Release();
    return;
  }
  SetNodeData(pNode, pObject);
  // Set after SetNodeData, which clears this flag; the other order would leave the reference
  // without a release.
  pNode->States |= vsOwnsReference;
}

// ---- Walks -----------------------------------------------------------------------------------

PVirtualNode TVirtualStringTreeEx::GetFirst() const noexcept {
  return fRoot->Children.empty() ? nullptr : fRoot->Children.front();
}

PVirtualNode TVirtualStringTreeEx::GetNext(PVirtualNode pNode) const noexcept {
  // Walks parents before children over the nodes that exist, open or closed, and creates none.
  // Without children it takes the next sibling, or that of the nearest ancestor which has one;
  // reaching the root ends the walk.
  if (!pNode) return nullptr;
  if (!pNode->Children.empty()) return pNode->Children.front();
  while (pNode && pNode != fRoot) {
    if (PVirtualNode sibling = GetNextSibling(pNode)) return sibling;
    pNode = pNode->Parent;
  }
  return nullptr;
}

PVirtualNode TVirtualStringTreeEx::GetLast() const noexcept {
  // Follows the last child downwards, which ends at the node the GetNext walk reaches last.
  PVirtualNode node = fRoot;
  while (!node->Children.empty()) node = node->Children.back();
  return node == fRoot ? nullptr : node;
}

PVirtualNode TVirtualStringTreeEx::GetNextSibling(PVirtualNode pNode) const noexcept {
  if (!pNode || !pNode->Parent) return nullptr;
  // Finds the sibling by Index without a search, so it depends on Reindex having run after each
  // change of order.
  const auto& siblings = pNode->Parent->Children;
  return pNode->Index + 1 < siblings.size() ? siblings[pNode->Index + 1] : nullptr;
}

PVirtualNode TVirtualStringTreeEx::GetPreviousSibling(PVirtualNode pNode) const noexcept {
  if (!pNode || !pNode->Parent || pNode->Index == 0) return nullptr;
  return pNode->Parent->Children[pNode->Index - 1];
}

PVirtualNode TVirtualStringTreeEx::GetNextVisible(PVirtualNode pNode) const {
  // Follows the rows as the view has laid them out, so closed branches and hidden rows are
  // skipped, unlike in GetNext.
  return NodeOf(indexBelow(IndexOf(pNode)));
}

bool TVirtualStringTreeEx::IsVisible(PVirtualNode pNode) const {
  // About filter and open parents, not about scrolling: a node below the visible area still counts
  // as visible. One closed or filtered ancestor is enough for false.
  if (!pNode || pNode == fRoot) return false;
  if (pNode->Has(vsFiltered)) return false;
  for (PVirtualNode p = pNode->Parent; p != fRoot; p = p->Parent)
    if (!p->Has(vsExpanded) || p->Has(vsFiltered)) return false;
  return true;
}

// ---- Expansion -------------------------------------------------------------------------------

void TVirtualStringTreeEx::SetExpanded(PVirtualNode pNode, bool pExpanded) {
  if (!pNode || pNode == fRoot) return;
  if (pExpanded) {
    // Nodes without children and those refused by OnExpanding stay as they are, without a signal
    // or hook.
    if (!HasChildren(pNode) || !ExpansionAllowed(pNode)) return;
    CreateChildren(pNode);
    if (pNode->Children.empty()) return;
    expand(IndexOf(pNode));
    // Normally the handler of the view's signal has set the flag and called OnExpanded. This
    // covers an expand that sent no signal, for instance because the view had the row open
    // already; the test keeps the hook to one call.
    if (!pNode->Has(vsExpanded)) {
      pNode->States |= vsExpanded;
      if (OnExpanded) OnExpanded(pNode);
    }
  } else if (pNode->Has(vsExpanded)) {
    collapse(IndexOf(pNode));
    if (pNode->Has(vsExpanded)) {
      pNode->States &= ~vsExpanded;
      if (OnCollapsed) OnCollapsed(pNode);
    }
  }
}

bool TVirtualStringTreeEx::HasNonExpandedItems() {
  for (PVirtualNode node = GetFirst(); node; node = GetNext(node))
    if (HasChildren(node) && !node->Has(vsExpanded)) return true;
  return false;
}

void TVirtualStringTreeEx::FullExpand(PVirtualNode pNode) {
  Ref<IKivProgressControl> progress = ProgressDialog;
  if (progress) {
    // A maximum set by the caller is kept. The node count serves as a first estimate, as nodes
    // created during the walk are not in it yet.
    if (progress->GetMax() < 1) progress->SetMax(static_cast<int>(std::min<uint64_t>(fNodeCount, INT32_MAX)));
    progress->Show();
  }
  // Declared before the update guard and so run after it: the progress is closed once the view has
  // caught up, on the early return and on cancellation too.
  TFinally closeProgress{[&] {
    if (progress) progress->Close();
  }};
  if (fNodeCount == 0) return;
  // The first node behind the subtree in walk order, or null if the subtree reaches the end. With
  // top-level nodes A and B, expanding A or its last child stops at B.
  PVirtualNode stop = nullptr;
  PVirtualNode node = pNode;
  if (node) {
    for (PVirtualNode p = node; p && p != fRoot; p = p->Parent)
      if ((stop = GetNextSibling(p))) break;
  } else {
    node = GetFirst();
  }
  fExpanding = true;
  BeginUpdate();
  std::vector<PVirtualNode> expanded;
  bool complete = false;
  TFinally endUpdate{[&] {
    // A finished walk lets the view lay out once instead of once per expanded node.
    if (complete && pNode)
      expandRecursively(IndexOf(pNode));
    else if (complete)
      expandAll();
    else
      for (PVirtualNode done : expanded) expand(IndexOf(done));
    // Comes after the expansion calls above, so the view handles them in a single layout.
    EndUpdate();
    fExpanding = false;
  }};
  EnsureInitialized(node);
  while (node && node != stop) {
    if (HasChildren(node) && !node->Has(vsExpanded)) {
      CreateChildren(node);
      if (!node->Children.empty()) {
        // Set before the view is told, so the view's own signal finds it and does not call
        // OnExpanded a second time.
        node->States |= vsExpanded;
        expanded.push_back(node);
        if (OnExpanded) OnExpanded(node);
      }
    }
    // Taken after CreateChildren, so the walk goes down into the children just made.
    node = GetNext(node);
    if (progress) {
      // Leaves complete false, so the guard opens just the nodes reached so far and not the whole
      // tree.
      if (progress->IsCancellationRequested()) return;
      progress->StepIt(1, "", "");
    }
  }
  complete = true;
}

void TVirtualStringTreeEx::ExpandTo(PVirtualNode pNode) {
  if (!pNode || pNode == fRoot || fNodeCount == 0) return;
  std::vector<PVirtualNode> chain;
  for (PVirtualNode p = pNode->Parent; p && p != fRoot; p = p->Parent) chain.push_back(p);
  fExpanding = true;
  BeginUpdate();
  TFinally done{[&] {
    EndUpdate();
    fExpanding = false;
  }};
  // The chain was gathered from the node upwards and is opened from the top down. For C in B in A
  // it holds B, A, and A is opened first. The node itself is not opened.
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) SetExpanded(*it, true);
}

void TVirtualStringTreeEx::ExpandSelected(bool pExpand) {
  // A copy, so expanding or collapsing rows cannot disturb the loop through its effect on the
  // selection.
  std::vector<PVirtualNode> nodes = GetSelectedNodes(false);
  BeginUpdate();
  Ref<IKivProgressControl> progress = ProgressDialog;
  TFinally done{[&] {
    if (progress) progress->Close();
    EndUpdate();
  }};
  if (progress) {
    progress->SetMax(static_cast<int>(nodes.size()));
    progress->Show();
  }
  for (PVirtualNode node : nodes) {
    SetExpanded(node, pExpand);
    if (progress) {
      if (progress->IsCancellationRequested()) break;
      progress->StepIt(1, "", "");
    }
  }
}

// ---- Filter ----------------------------------------------------------------------------------

void TVirtualStringTreeEx::SetFiltered(PVirtualNode pNode, bool pFiltered) {
  if (!pNode || pNode == fRoot || pNode->Has(vsFiltered) == pFiltered) return;
  if (pFiltered)
    pNode->States |= vsFiltered;
  else
    pNode->States &= ~vsFiltered;
  // Hides the row in the view only. The node stays in Children, so walks, counts and check
  // operations still include it.
  setRowHidden(static_cast<int>(pNode->Index), IndexOf(pNode->Parent), pFiltered);
}

// ---- Check boxes -----------------------------------------------------------------------------

void TVirtualStringTreeEx::SetCheckType(PVirtualNode pNode, TCheckType pType) {
  if (!pNode || pNode == fRoot || pNode->CheckType == pType) return;
  // A node not yet initialised is left without a signal: the view has not asked about it, and
  // EnsureInitialized keeps a type that is set already.
  bool wasInitialised = pNode->Has(vsInitialized);
  pNode->CheckType = pType;
  if (wasInitialised) fModel->Changed(pNode);
}

void TVirtualStringTreeEx::SetDefaultCheckType(TCheckType pType) {
  if (pType == fDefaultCheckType) return;
  const TCheckType previous = fDefaultCheckType;
  fDefaultCheckType = pType;
  // Visits the existing nodes with a list of its own instead of recursion. Initialised nodes that
  // carry the old default change over; those not initialised get the new default in
  // EnsureInitialized.
  std::vector<PVirtualNode> pending(fRoot->Children.begin(), fRoot->Children.end());
  while (!pending.empty()) {
    PVirtualNode node = pending.back();
    pending.pop_back();
    if (node->Has(vsInitialized) && node->CheckType == previous) node->CheckType = pType;
    pending.insert(pending.end(), node->Children.begin(), node->Children.end());
  }
  fModel->AllChanged();
}

void TVirtualStringTreeEx::SetStateDown(PVirtualNode pNode, TCheckState pState) {
  for (PVirtualNode child : pNode->Children) {
    // Initialised first, as the child's check type is known only then; with ctNone it would be
    // passed over.
    EnsureInitialized(child);
    if ((child->CheckType == TCheckType::ctCheckBox || child->CheckType == TCheckType::ctTriStateCheckBox) &&
        !IsCheckStateDisabled(child->CheckState)) {
      child->CheckState = pState;
      // Only tri-state children hand the state further down; an ordinary check box takes it and
      // stops there. Radio buttons and disabled boxes are skipped together with what is below
      // them.
      if (child->CheckType == TCheckType::ctTriStateCheckBox) SetStateDown(child, pState);
    }
  }
  fModel->ChildrenChanged(pNode);
}

void TVirtualStringTreeEx::UpdateParentCheckState(PVirtualNode pNode) {
  // Climbs until a parent is no tri-state box, is disabled or keeps its state. Stopping at an
  // unchanged parent is sound, because those above it depend on that state and not on the nodes
  // below.
  for (PVirtualNode parent = pNode; parent && parent != fRoot; parent = parent->Parent) {
    if (parent->CheckType != TCheckType::ctTriStateCheckBox || IsCheckStateDisabled(parent->CheckState)) return;
    // Only whether each is zero matters. A mixed child sets both to 1, and as later children can
    // only add to them the parent ends up mixed.
    size_t checked = 0, unchecked = 0;
    for (PVirtualNode child : parent->Children) {
      EnsureInitialized(child);
      if (!HasCheckBox(child->CheckType) || IsCheckStateDisabled(child->CheckState)) continue;
      if (child->CheckState == TCheckState::csCheckedNormal || child->CheckState == TCheckState::csCheckedPressed)
        ++checked;
      else if (child->CheckState == TCheckState::csUncheckedNormal || child->CheckState == TCheckState::csUncheckedPressed)
        ++unchecked;
      else
        checked = unchecked = 1; // a mixed child makes the parent mixed
    }
    // No child has a usable box, so there is nothing to derive a state from and the parent keeps
    // its own.
    if (checked + unchecked == 0) return;
    // Two checked children and one unchecked give a mixed parent; a disabled child is left out, so
    // two checked ones beside a disabled one give a checked parent.
    TCheckState state = unchecked == 0 ? TCheckState::csCheckedNormal
                        : checked == 0 ? TCheckState::csUncheckedNormal
                                       : TCheckState::csMixedNormal;
    if (parent->CheckState == state) return;
    parent->CheckState = state;
    fModel->Changed(parent);
  }
}

void TVirtualStringTreeEx::ChangeCheckState(PVirtualNode pNode, TCheckState pState) {
  // Checking one radio button clears the other enabled ones of the same parent. They change
  // without OnChecking and OnChecked, which are called for the button itself only.
  if (pNode->CheckType == TCheckType::ctRadioButton && IsCheckStateChecked(pState)) {
    for (PVirtualNode sibling : pNode->Parent->Children)
      if (sibling != pNode && sibling->CheckType == TCheckType::ctRadioButton &&
          IsCheckStateChecked(sibling->CheckState) && !IsCheckStateDisabled(sibling->CheckState)) {
        sibling->CheckState = TCheckState::csUncheckedNormal;
        fModel->Changed(sibling);
      }
  }
  pNode->CheckState = pState;
  fModel->Changed(pNode);
  if (!HasOption(toAutoTristateTracking)) return;
  // A mixed state is not passed down, as it says nothing about the single child. Afterwards the
  // ancestors are worked out from the parent upwards.
  if (pNode->CheckType == TCheckType::ctTriStateCheckBox &&
      (pState == TCheckState::csCheckedNormal || pState == TCheckState::csUncheckedNormal))
    SetStateDown(pNode, pState);
  UpdateParentCheckState(pNode->Parent);
}

void TVirtualStringTreeEx::SetCheckState(PVirtualNode pNode, TCheckState pState) {
  if (!pNode || pNode == fRoot) return;
  EnsureInitialized(pNode);
  // An unchanged state ends here, so neither hooks nor repainting follow from setting it again.
  // Otherwise the order is veto, change with propagation, OnChecked and finally the master box in
  // the header.
  if (pNode->CheckState == pState) return;
  TCheckState state = pState;
  if (OnChecking && !OnChecking(pNode, state)) return;
  ChangeCheckState(pNode, state);
  if (OnChecked) OnChecked(pNode);
  AfterCheckClick(pNode, state);
}

void TVirtualStringTreeEx::AfterCheckClick(PVirtualNode pNode, TCheckState pState) {
  // Inside an update the master state is left alone, because EndUpdate works it out once for the
  // whole batch.
  if (fUpdateCount > 0 || !fShowMasterCheckbox || fColumns.empty()) return;
  TVirtualTreeColumn& master = fColumns[0];
  if (!master.CheckBox) {
    master.CheckBox = true;
    fOptions |= hoShowImages;
  }
  // Avoids a walk through the tree where it can. The only node passes its state on directly, and a
  // checked or unchecked master turns mixed as soon as a node differs. Only a mixed master needs
  // GetMasterCheckState, since this click may have made the nodes equal again.
  if (fRoot->Children.size() == 1 && fNodeCount == 1) {
    master.CheckState = pState;
  } else if ((master.CheckState == TCheckState::csCheckedNormal && pState != TCheckState::csCheckedNormal) ||
             (master.CheckState == TCheckState::csUncheckedNormal && pState != TCheckState::csUncheckedNormal)) {
    master.CheckState = TCheckState::csMixedNormal;
  } else if (master.CheckState == TCheckState::csMixedNormal) {
    master.CheckState = GetMasterCheckState();
  }
  (void)pNode;
  fHeader->viewport()->update();
}

void TVirtualStringTreeEx::SetShowMasterCheckbox(bool pShow) {
  fShowMasterCheckbox = pShow;
  if (pShow) fOptions |= hoShowImages;
  if (!fColumns.empty()) {
    fColumns[0].CheckBox = pShow;
    emit fModel->headerDataChanged(Qt::Horizontal, 0, 0);
  }
  fHeader->viewport()->update();
}

TCheckState TVirtualStringTreeEx::GetMasterCheckState() {
  PVirtualNode first = GetFirst();
  if (!first) return TCheckState::csUncheckedNormal;
  TCheckState reference = first->CheckState;
  // Compares with the first node and ignores boxes disabled in the checked or unchecked state:
  // checked, disabled unchecked, checked still gives checked.
  auto differs = [reference](PVirtualNode pNode) {
    return pNode->CheckState != reference && pNode->CheckState != TCheckState::csUncheckedDisabled &&
           pNode->CheckState != TCheckState::csCheckedDisabled;
  };
  for (PVirtualNode node = first; node; node = GetNext(node))
    if (node->Has(vsInitialized) && differs(node)) return TCheckState::csMixedNormal;
  if (differs(GetLast())) return TCheckState::csMixedNormal;
  return reference;
}

TCheckState TVirtualStringTreeEx::MasterCheckBoxState() const {
  return fColumns.empty() ? TCheckState::csUncheckedNormal : fColumns[0].CheckState;
}

void TVirtualStringTreeEx::MasterCheckBoxClicked() {
  if (!fShowMasterCheckbox || fColumns.empty()) return;
  TVirtualTreeColumn& master = fColumns[0];
  // A mixed box counts as not checked, so a click on it checks the nodes; a second click unchecks
  // them.
  master.CheckState =
      IsCheckStateChecked(master.CheckState) ? TCheckState::csUncheckedNormal : TCheckState::csCheckedNormal;
  Checkall(IsCheckStateChecked(master.CheckState));
  fHeader->viewport()->update();
  if (OnHeaderClick) OnHeaderClick(0);
}

void TVirtualStringTreeEx::Checkall(bool pChecked) {
  TCheckState state = pChecked ? TCheckState::csCheckedNormal : TCheckState::csUncheckedNormal;
  BeginUpdate();
  TFinally done{[this] { EndUpdate(); }};
  // All nodes get the same state, so nothing needs to propagate.
  for (PVirtualNode node = GetFirst(); node; node = GetNext(node)) {
    // Disabled boxes keep their state, and nodes that have the wanted one already cause no hook
    // calls.
    if (IsCheckStateDisabled(node->CheckState) || node->CheckState == state) continue;
    TCheckState newState = state;
    if (OnChecking && !OnChecking(node, newState)) continue;
    node->CheckState = newState;
    if (OnChecked) OnChecked(node);
  }
  // One signal for the tree in place of one per node. EndUpdate follows through the guard and
  // works out the master box from the result, which may be mixed if OnChecking refused some nodes.
  fModel->AllChanged();
}

void TVirtualStringTreeEx::SetChecked(const PVirtualNode& pNode, bool pValue) {
  if (!pNode || pNode == fRoot) return;
  EnsureInitialized(pNode);
  if (pNode->CheckState == TCheckState::csUncheckedDisabled || pNode->CheckState == TCheckState::csCheckedDisabled)
    return;
  // A node without a box gets an ordinary check box first, so the state it is given can be seen.
  if (pNode->CheckType == TCheckType::ctNone) SetCheckType(pNode, TCheckType::ctCheckBox);
  SetCheckState(pNode, pValue ? TCheckState::csCheckedNormal : TCheckState::csUncheckedNormal);
}

bool TVirtualStringTreeEx::Checked(const PVirtualNode& pNode) {
  return pNode && (pNode->CheckState == TCheckState::csCheckedNormal || pNode->CheckState == TCheckState::csCheckedPressed);
}

int TVirtualStringTreeEx::GetCheckedCount() {
  int count = 0;
  for (PVirtualNode node = GetFirst(); node; node = GetNext(node)) count += Checked(node) ? 1 : 0;
  return count;
}

int TVirtualStringTreeEx::GetUnCheckedCount() {
  int count = 0;
  for (PVirtualNode node = GetFirst(); node; node = GetNext(node))
    count += node->CheckState == TCheckState::csUncheckedNormal ? 1 : 0;
  return count;
}

// ---- Selection -------------------------------------------------------------------------------

bool TVirtualStringTreeEx::IsSelected(PVirtualNode pNode) const {
  return pNode && pNode != fRoot && selectionModel()->isSelected(IndexOf(pNode));
}

void TVirtualStringTreeEx::SetSelected(PVirtualNode pNode, bool pSelected) {
  if (!pNode || pNode == fRoot) return;
  // Selects whole rows regardless of the selection behaviour, so the cell in column 0 is included,
  // which GetSelectedNodes and SelectedCount look for.
  selectionModel()->select(IndexOf(pNode), (pSelected ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                               QItemSelectionModel::Rows);
}

std::vector<PVirtualNode> TVirtualStringTreeEx::GetSelectedNodes(bool pTreeOrder) const {
  std::vector<PVirtualNode> result;
  for (const QModelIndex& index : selectionModel()->selectedIndexes())
    if (index.column() == 0) result.push_back(NodeOf(index));
  if (pTreeOrder) {
    // The rows from the top level down to the node. Compared element by element they give tree
    // order: {0} comes before its child {0, 2}, and both before {1}.
    auto path = [this](PVirtualNode pNode) {
      std::vector<uint32_t> rows;
      for (PVirtualNode p = pNode; p && p != fRoot; p = p->Parent) rows.push_back(p->Index);
      std::reverse(rows.begin(), rows.end());
      return rows;
    };
    std::sort(result.begin(), result.end(), [&](PVirtualNode a, PVirtualNode b) { return path(a) < path(b); });
  }
  return result;
}

int TVirtualStringTreeEx::SelectedCount() const {
  int count = 0;
  for (const QModelIndex& index : selectionModel()->selectedIndexes()) count += index.column() == 0 ? 1 : 0;
  return count;
}

int TVirtualStringTreeEx::GetUnSelectedCount() {
  int count = 0;
  for (PVirtualNode node = GetFirst(); node; node = GetNext(node)) count += IsSelected(node) ? 0 : 1;
  return count;
}

void TVirtualStringTreeEx::SelectAll() { selectAll(); }

void TVirtualStringTreeEx::InvertSelection() {
  if (!HasOption(toMultiSelect)) return;
  BeginUpdate();
  TFinally done{[this] { EndUpdate(); }};
  QItemSelection all;
  int lastColumn = fModel->columnCount({}) - 1;
  // A selection range has a single parent, so each level with children adds one range, starting
  // with the root's. Closed branches are included, and the toggle is applied once for the
  // collected ranges.
  for (PVirtualNode node = fRoot; node; node = node == fRoot ? GetFirst() : GetNext(node)) {
    if (node->Children.empty()) continue;
    QModelIndex parent = IndexOf(node);
    all.select(fModel->index(0, 0, parent), fModel->index(static_cast<int>(node->Children.size()) - 1, lastColumn, parent));
  }
  selectionModel()->select(all, QItemSelectionModel::Toggle);
}

void TVirtualStringTreeEx::ClearSelection() { selectionModel()->clearSelection(); }

PVirtualNode TVirtualStringTreeEx::GetFocusedNode() const { return NodeOf(currentIndex()); }

void TVirtualStringTreeEx::SetFocusedNode(PVirtualNode pNode) {
  // Moves the focus and leaves the selection as it is. A null node gives an invalid index, which
  // clears the focus.
  selectionModel()->setCurrentIndex(IndexOf(pNode), QItemSelectionModel::NoUpdate);
}

int TVirtualStringTreeEx::GetFocusedColumn() const { return currentIndex().isValid() ? currentIndex().column() : -1; }

PVirtualNode TVirtualStringTreeEx::GetNodeAt(const QPoint& pViewportPoint) const { return NodeOf(indexAt(pViewportPoint)); }

void TVirtualStringTreeEx::ScrollIntoView(PVirtualNode pNode) {
  if (pNode && pNode != fRoot) scrollTo(IndexOf(pNode), EnsureVisible);
}

// ---- Sorting ---------------------------------------------------------------------------------

bool TVirtualStringTreeEx::SortLevel(PVirtualNode pNode) {
  // Reorders and renumbers one level without telling the view. The caller either has the nodes
  // still hidden, as in CreateChildren, or wraps the call in layout signals, as in SortTree.
  auto& children = pNode->Children;
  if (children.size() < 2) return false;
  // The compare and key hooks may depend on what OnInitNode sets up, so each node is initialised
  // before the first comparison.
  for (PVirtualNode child : children) EnsureInitialized(child);
  int column = fSortColumn;
  bool descending = fSortDirection == TSortDirection::sdDescending;
  if (OnStartOperation) OnStartOperation(TVTOperationKind::okSortNode);
  // Keys are preferred, as each is fetched once per node, while OnCompareNodes is called for each
  // comparison. The fallback runs if there is no key hook or it declines a node.
  if (!SortLevelByKeys(pNode, column, descending) && OnCompareNodes)
    std::stable_sort(children.begin(), children.end(), [&](PVirtualNode a, PVirtualNode b) {
      int result = OnCompareNodes(a, b, column);
      // The test is reversed rather than the finished list, so nodes that compare equal keep their
      // former order in both directions.
      return descending ? result > 0 : result < 0;
    });
  Reindex(pNode, 0);
  if (OnEndOperation) OnEndOperation(TVTOperationKind::okSortNode);
  return true;
}

bool TVirtualStringTreeEx::SortLevelByKeys(PVirtualNode pNode, int pColumn, bool pDescending) {
  if (!OnGetSortKey) return false;
  auto& children = pNode->Children;
  std::vector<TSortKey> keys(children.size());
  bool texts = false;
  for (size_t i = 0; i < children.size(); ++i) {
    // One refusal gives up the key sort before anything has moved, so the caller can sort the
    // untouched level with OnCompareNodes.
    if (!OnGetSortKey(children[i], pColumn, keys[i])) return false;
    texts |= !keys[i].Text.empty();
  }
  // Sorted by value: the number, then eight bytes of the text after the prefix all texts share;
  // only equal bytes fall back to the whole texts, and the position keeps ties in order.
  auto sharedPrefix = [&](std::string TSortKey::*pText) {
    // Starts with the whole first text and shortens it with each further one. For "file-10",
    // "file-12" and "file-2" the length goes from 7 to 6 to 5, leaving "file-" as shared. The
    // level has at least two nodes, so keys[0] exists.
    size_t common = (keys[0].*pText).size();
    for (const TSortKey& key : keys) {
      const std::string& text = key.*pText;
      size_t n = 0, limit = std::min(common, text.size());
      while (n < limit && text[n] == (keys[0].*pText)[n]) ++n;
      common = n;
    }
    return common;
  };
  const size_t common = texts ? sharedPrefix(&TSortKey::Text) : 0;
  // Names that differ only after a long shared start ("file-...") would compare whole otherwise.
  const size_t commonTie = sharedPrefix(&TSortKey::TieBreak);
  struct TEntry {
    int64_t Number;
    uint64_t Prefix;
    uint64_t TiePrefix; // the same for the tie-break: many rows share a size
    uint32_t Index;
  };
  auto eightBytes = [](const std::string& pText, size_t pFrom) {
    // The first byte lands in the highest place, so comparing two numbers orders them like the
    // bytes. "ab" becomes 0x6162000000000000, missing bytes counting as zero. The cast to unsigned
    // char keeps bytes above 127 from turning negative.
    uint64_t prefix = 0;
    for (size_t b = 0; b < 8; ++b)
      prefix = (prefix << 8) | (pFrom + b < pText.size() ? static_cast<unsigned char>(pText[pFrom + b]) : 0u);
    return prefix;
  };
  std::vector<TEntry> order(children.size());
  for (uint32_t i = 0; i < order.size(); ++i)
    order[i] = TEntry{keys[i].Number, eightBytes(keys[i].Text, common), eightBytes(keys[i].TieBreak, commonTie), i};
  auto compare = [&](const TEntry& a, const TEntry& b) {
    int result = a.Number < b.Number ? -1 : a.Number > b.Number ? 1 : 0;
    if (result == 0) result = a.Prefix < b.Prefix ? -1 : a.Prefix > b.Prefix ? 1 : 0;
    // Equal prefixes decide nothing yet: the texts may differ after the eighth byte, or one may
    // hold real zero bytes where the other was padded.
    if (result == 0 && texts) result = keys[a.Index].Text.compare(keys[b.Index].Text);
    if (result != 0) return pDescending ? result > 0 : result < 0;
    // From here on the direction is ignored: rows with equal main keys are ordered by ascending
    // tie-break in a descending sort too.
    if (a.TiePrefix != b.TiePrefix) return a.TiePrefix < b.TiePrefix;
    if (const int tie = keys[a.Index].TieBreak.compare(keys[b.Index].TieBreak); tie != 0) return tie < 0;
    return a.Index < b.Index;
  };
  // A long level is sorted in two halves at once and merged: the user waits for it, often with a
  // processor to spare. The order is total (the position decides last), so it comes out the same.
  constexpr size_t ParallelSortRows = 32768;
  static const unsigned processors = UsableProcessorCount();
  if (order.size() >= ParallelSortRows && processors > 1) {
    const auto middle = order.begin() + static_cast<std::ptrdiff_t>(order.size() / 2);
    // Hands each half out once. Whichever thread comes first takes half 0, and the loop lets a
    // single thread sort both if the other never gets a turn.
    std::atomic<int> next{0};
    RunOnThreads(2, [&] {
      for (int half; (half = next.fetch_add(1)) < 2;) {
        if (half == 0) std::sort(order.begin(), middle, compare);
        else std::sort(middle, order.end(), compare);
      }
    });
    // Both halves are in order but interleave, so they are merged; the threads must be finished by
    // then.
    std::inplace_merge(order.begin(), middle, order.end(), compare);
  } else {
    std::sort(order.begin(), order.end(), compare);
  }
  std::vector<PVirtualNode> sorted(children.size());
  // Index still refers to the old order of Children, so the new order is gathered in a second
  // vector and swapped in when complete.
  for (size_t i = 0; i < order.size(); ++i) sorted[i] = children[order[i].Index];
  children.swap(sorted);
  return true;
}

void TVirtualStringTreeEx::SortChildren(PVirtualNode pNode, bool pRecursive) {
  SortLevel(pNode);
  // Goes down only into children that exist; those made later are sorted in CreateChildren when
  // toAutoSort is set.
  if (!pRecursive) return;
  for (PVirtualNode child : pNode->Children)
    if (!child->Children.empty()) SortChildren(child, true);
}

void TVirtualStringTreeEx::SortTree(PVirtualNode pNode) {
  // During an update an automatic sort of the whole tree is noted and done once by EndUpdate.
  // Sorting a single node, or sorting without toAutoSort, takes place at once.
  if (!pNode && fUpdateCount > 0 && HasOption(toAutoSort)) {
    fSortPending = true;
    return;
  }
  if (fSortColumn < 0 || (!OnCompareNodes && !OnGetSortKey)) return;
  // The view must know the rows before they move, as the layout signals below describe a new order
  // and not new rows.
  FlushPendingRows();
  PVirtualNode level = pNode ? pNode : fRoot;
  if (pNode) EnsureInitialized(pNode);
  TVTOperationKind kind = pNode ? TVTOperationKind::okSortNode : TVTOperationKind::okSortTree;
  if (!pNode && OnStartOperation) OnStartOperation(kind);
  TFinally done{[&] {
    if (!pNode && OnEndOperation) OnEndOperation(kind);
  }};
  emit fModel->layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
  QModelIndexList before = fModel->persistentIndexList();
  // Keeps nodes instead of rows: a node stays the same while its row changes, so the view's
  // selection, focus and open rows can be led to the new places.
  std::vector<std::pair<PVirtualNode, int>> nodes;
  nodes.reserve(before.size());
  for (const QModelIndex& index : before) nodes.emplace_back(NodeOf(index), index.column());
  // The per-node hooks only fire for a node sort; a tree sort is one operation.
  auto start = std::exchange(OnStartOperation, pNode ? OnStartOperation : nullptr);
  auto end = std::exchange(OnEndOperation, pNode ? OnEndOperation : nullptr);
  // Declared after the other guard and so run before it: OnEndOperation is back in place when that
  // guard calls it for the whole tree.
  TFinally restore{[&] {
    OnStartOperation = std::move(start);
    OnEndOperation = std::move(end);
  }};
  SortChildren(level, pNode == nullptr);
  QModelIndexList after;
  after.reserve(before.size());
  // Make reads the Index that SortLevel has just renewed, which gives each saved node its new row.
  // The two lists must match entry for entry.
  for (auto& [node, column] : nodes) after.push_back(fModel->Make(node, column));
  fModel->changePersistentIndexList(before, after);
  emit fModel->layoutChanged({}, QAbstractItemModel::VerticalSortHint);
  ScheduleColumnFit();
}

void TVirtualStringTreeEx::SetSortColumn(int pColumn) {
  // A column that does not exist means unsorted, the same as -1, and hides the glyph.
  if (pColumn >= ColumnCount()) pColumn = -1;
  Ref<IKivWaitCursor> cursor;
  bool changed = pColumn != fSortColumn;
  if (changed && QApplication::instance()) cursor = TKivWaitCursor::CreateAndApply(crHourGlass);
  fSortColumn = pColumn;
  fHeader->setSortIndicatorShown(HasOption(hoShowSortGlyphs) && pColumn >= 0);
  if (pColumn >= 0)
    fHeader->setSortIndicator(pColumn,
                              fSortDirection == TSortDirection::sdAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
  // Setting the same column again does not sort; it renews the glyph and the tint only.
  if (changed && HasOption(toAutoSort)) SortTree();
  viewport()->update();
}

void TVirtualStringTreeEx::SetSortDirection(TSortDirection pDirection) {
  if (pDirection == fSortDirection) return;
  fSortDirection = pDirection;
  if (fSortColumn >= 0)
    fHeader->setSortIndicator(fSortColumn, pDirection == TSortDirection::sdAscending ? Qt::AscendingOrder : Qt::DescendingOrder);
  if (HasOption(toAutoSort)) SortTree();
}

void TVirtualStringTreeEx::HeaderSectionClicked(int pSection) {
  if (HasOption(hoHeaderClickAutoSort) && pSection >= 0 && pSection < ColumnCount()) {
    if (pSection == fSortColumn) {
      SetSortDirection(fSortDirection == TSortDirection::sdAscending ? TSortDirection::sdDescending
                                                                     : TSortDirection::sdAscending);
      // SetSortDirection sorts by itself only with toAutoSort, so a click must sort here without
      // it. With it, this second sort is left out.
      if (!HasOption(toAutoSort)) SortTree();
    } else {
      // Set directly and not through SetSortDirection, which would sort by the old column first
      // and then again by the new one.
      fSortDirection = TSortDirection::sdAscending;
      SetSortColumn(pSection);
      if (!HasOption(toAutoSort)) SortTree();
    }
  }
  if (OnHeaderClick) OnHeaderClick(pSection);
}

// ---- Updates ---------------------------------------------------------------------------------

void TVirtualStringTreeEx::BeginUpdate() {
  // Updates nest: only the outermost call freezes painting, and only the matching EndUpdate does
  // the collected work.
  if (fUpdateCount++ > 0) return;
  viewport()->setUpdatesEnabled(false);
  // Expanding and collapsing inside the update only record the state; the view lays its rows
  // out once afterwards instead of once per node.
  scheduleDelayedItemsLayout();
}

void TVirtualStringTreeEx::EndUpdate() {
  // A call without a matching BeginUpdate is ignored, so the counter cannot drop below zero.
  if (fUpdateCount == 0) return;
  if (--fUpdateCount > 0) return;
  FlushPendingRows();
  viewport()->setUpdatesEnabled(true);
  if (fSortPending) {
    // The count is zero by now, so SortTree really sorts instead of noting the request again. The
    // pending rows were announced just before.
    fSortPending = false;
    SortTree();
  }
  if (fShowMasterCheckbox && !fColumns.empty()) {
    fColumns[0].CheckBox = true;
    fColumns[0].CheckState = GetMasterCheckState();
    fHeader->viewport()->update();
  }
  viewport()->update();
  ScheduleColumnFit();
}

// ---- Scroll bars, accessibility, painting ----------------------------------------------------

bool TVirtualStringTreeEx::IsScrollBarVisible(bool pVertical) {
  return pVertical ? verticalScrollBar()->isVisible() : horizontalScrollBar()->isVisible();
}

int TVirtualStringTreeEx::GetScrollBarHeight(bool) { return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this); }

int TVirtualStringTreeEx::GetScrollBarWidth(bool) { return style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this); }

// Derives a name for screen readers from the object name when none is set: "Open_fileList" becomes
// "Open file List". A name given by the program is kept.
QString TVirtualStringTreeEx::EnsureAccessibleName() {
  if (accessibleName().isEmpty() && !objectName().isEmpty()) {
    QString name = objectName();
    name.replace('_', ' ');
    static const QRegularExpression cStep("([a-z])([A-Z])");
    name.replace(cStep, "\\1 \\2");
    setAccessibleName(name);
  }
  return accessibleName();
}

QModelIndex TVirtualStringTreeEx::IndexOf(PVirtualNode pNode, int pColumn) const {
  // Whoever asks for an index talks to the view next, and the view must know every row first.
  FlushPendingRows();
  // Make alone would not flush; the flush itself and the model use it directly where the view must
  // not yet hear of new rows.
  return fModel->Make(pNode, pColumn);
}

uint32_t TVirtualStringTreeEx::ShownChildCount(PVirtualNode pNode) const noexcept {
  if (pNode->Has(vsRowsPending))
    for (const auto& [parent, known] : fPendingRows)
      if (parent == pNode) return known;
  return static_cast<uint32_t>(pNode->Children.size());
}

// Const so that const queries such as IndexOf can bring the view up to date. fFlushing stops the
// calls that come back here while rows are being announced, and makes AddChild insert directly if
// a listener adds a node meanwhile.
void TVirtualStringTreeEx::FlushPendingRows() const {
  if (fPendingRows.empty() || fFlushing) return;
  fFlushing = true;
  TFinally done{[this] { fFlushing = false; }};
  // In the order the parents were first appended to, so a new parent is known before its rows.
  while (!fPendingRows.empty()) {
    // Copied, as the entry is erased before its values are used for the last time.
    auto [parent, known] = fPendingRows.front();
    auto count = static_cast<uint32_t>(parent->Children.size());
    // Announced while the pending flag is still set, so the model gives the old row count. The
    // flag is cleared before endInsertRows, after which the view must see the new one.
    if (count > known) fModel->beginInsertRows(fModel->Make(parent, 0), static_cast<int>(known), static_cast<int>(count) - 1);
    fPendingRows.erase(fPendingRows.begin());
    parent->States &= ~vsRowsPending;
    if (count > known) fModel->endInsertRows();
    // The parent shows its expander now.
    if (known == 0 && parent != fRoot) fModel->Changed(parent);
  }
}

PVirtualNode TVirtualStringTreeEx::NodeOf(const QModelIndex& pIndex) const {
  return pIndex.isValid() ? static_cast<PVirtualNode>(pIndex.internalPointer()) : nullptr;
}

void TVirtualStringTreeEx::keyPressEvent(QKeyEvent* pEvent) {
  // With several rows selected the arrow opens or closes them together, and the base then still
  // handles the key for the current row.
  if ((pEvent->key() == Qt::Key_Right || pEvent->key() == Qt::Key_Left) && SelectedCount() > 1)
    ExpandSelected(pEvent->key() == Qt::Key_Right);
  QTreeView::keyPressEvent(pEvent);
}

void TVirtualStringTreeEx::mouseDoubleClickEvent(QMouseEvent* pEvent) {
  if (pEvent->button() == Qt::LeftButton && OnDoubleClick) {
    const QPoint point = pEvent->position().toPoint();
    QModelIndex index = indexAt(point);
    bool onCheckBox = false;
    if (index.isValid() && (fModel->flags(index) & Qt::ItemIsUserCheckable)) {
      QStyleOptionViewItem option;
      initViewItemOption(&option);
      option.rect = visualRect(index);
      // Set by hand, because this option is not filled from the model; without it the style would
      // report no place for the check box.
      option.features |= QStyleOptionViewItem::HasCheckIndicator;
      onCheckBox = style()->subElementRect(QStyle::SE_ItemViewItemCheckIndicator, &option, this).contains(point);
    }
    // A double click on the empty area reaches the hook with a null node. True means handled and
    // keeps the base from expanding the row or starting an editor.
    if (OnDoubleClick(NodeOf(index), onCheckBox)) {
      pEvent->accept();
      return;
    }
  }
  QTreeView::mouseDoubleClickEvent(pEvent);
}

void TVirtualStringTreeEx::paintEvent(QPaintEvent* pEvent) {
  QTreeView::paintEvent(pEvent);
  if (OnAfterPaint) {
    // A painter of its own, opened after the base has finished: two painters cannot be active on
    // the viewport at once.
    QPainter painter(viewport());
    OnAfterPaint(&painter);
  }
  if (fRoot->Children.empty() && !fEmptyListMessage.empty()) {
    QPainter painter(viewport());
    painter.setPen(palette().color(QPalette::Disabled, QPalette::Text));
    painter.drawText(viewport()->rect().adjusted(8, 8, -8, -8), Qt::AlignHCenter | Qt::AlignTop | Qt::TextWordWrap,
                     QString::fromStdString(fEmptyListMessage));
  }
}

QRect TVirtualStringTreeEx::GetTextRect(PVirtualNode pNode, int pColumn) {
  QModelIndex index = IndexOf(pNode, pColumn);
  auto* delegate = dynamic_cast<TVirtualTreeDelegate*>(itemDelegate());
  // Empty for null, for the root and when the program has set another delegate, since the text's
  // place can be worked out only with this one's option.
  if (!index.isValid() || !delegate) return {};
  QStyleOptionViewItem option;
  initViewItemOption(&option);
  option.rect = visualRect(index);
  delegate->InitOption(&option, index);
  return style()->subElementRect(QStyle::SE_ItemViewItemText, &option, this);
}

TDropMode TVirtualStringTreeEx::DropModeAt(const QPoint& pViewportPoint, PVirtualNode& pTarget) const {
  QModelIndex index = indexAt(pViewportPoint);
  pTarget = NodeOf(index);
  if (!pTarget) return TDropMode::dmNowhere;
  QRect row = visualRect(index);
  // The outer quarters of a row mean before and after, the middle means onto it. A row of 24
  // pixels has a margin of 6: offsets 0 to 5 are above, 18 to 23 below. Very low rows keep at
  // least 2 pixels.
  int margin = std::max(2, row.height() / 4);
  if (pViewportPoint.y() - row.top() < margin) return TDropMode::dmAbove;
  if (row.bottom() - pViewportPoint.y() < margin) return TDropMode::dmBelow;
  return TDropMode::dmOnNode;
}

void TVirtualStringTreeEx::dragEnterEvent(QDragEnterEvent* pEvent) {
  if (!OnDragDrop) {
    pEvent->ignore();
    return;
  }
  pEvent->acceptProposedAction();
}

void TVirtualStringTreeEx::dragMoveEvent(QDragMoveEvent* pEvent) {
  PVirtualNode target = nullptr;
  TDropMode mode = DropModeAt(pEvent->position().toPoint(), target);
  // Without OnDragOver each place is accepted, provided there is an OnDragDrop to receive the
  // drop. The target is null over the empty area.
  bool accepted = OnDragDrop && (!OnDragOver || OnDragOver(pEvent->source(), target, mode));
  if (accepted)
    pEvent->acceptProposedAction();
  else
    pEvent->ignore();
}

void TVirtualStringTreeEx::dropEvent(QDropEvent* pEvent) {
  PVirtualNode target = nullptr;
  TDropMode mode = DropModeAt(pEvent->position().toPoint(), target);
  // Asked again with the final position, as the answer belongs to the place and the target may
  // differ from that of the last move.
  if (!OnDragDrop || (OnDragOver && !OnDragOver(pEvent->source(), target, mode))) {
    pEvent->ignore();
    return;
  }
  // The tree moves no nodes itself; the hook does the work with source, target and mode.
  OnDragDrop(pEvent->source(), target, mode);
  pEvent->acceptProposedAction();
}

void TVirtualStringTreeEx::startDrag(Qt::DropActions pSupportedActions) {
  // From here flags asks OnDragAllowed for each node. The base runs the whole drag inside this
  // call, and the guard clears the flag when it ends or throws.
  fStartingDrag = true;
  TFinally done{[this] { fStartingDrag = false; }};
  QTreeView::startDrag(pSupportedActions);
}

void TVirtualStringTreeEx::showEvent(QShowEvent* pEvent) {
  EnsureAccessibleName();
  QTreeView::showEvent(pEvent);
  // A fit requested while the tree was hidden was dropped, so it is asked for again here.
  ScheduleColumnFit();
}

void TVirtualStringTreeEx::resizeEvent(QResizeEvent* pEvent) {
  QTreeView::resizeEvent(pEvent);
  FillWidthWithLastColumn();
  // More room: columns that were cut for want of it may take it now.
  if (fFitIntoFreeRoom && pEvent->size().width() > pEvent->oldSize().width()) ScheduleColumnFit();
}

void TVirtualStringTreeEx::updateGeometries() {
  QTreeView::updateGeometries();
  FillWidthWithLastColumn();
}

void TVirtualStringTreeEx::FillWidthWithLastColumn() {
  // Needed only with a hidden header that is meant to stretch its last section; a visible header
  // does this itself.
  if (!isHeaderHidden() || !fHeader->stretchLastSection()) return;
  int last = -1;
  int others = 0;
  // Goes from right to left by place on screen: the first visible section found is the one to
  // stretch, the others add up. In a view of 300 with 180 taken it gets 120, but not less than the
  // header's minimum.
  for (int visual = fHeader->count() - 1; visual >= 0; --visual) {
    const int logical = fHeader->logicalIndex(visual);
    if (fHeader->isSectionHidden(logical)) continue;
    if (last < 0)
      last = logical;
    else
      others += fHeader->sectionSize(logical);
  }
  if (last < 0) return;
  const int width = std::max(fHeader->minimumSectionSize(), viewport()->width() - others);
  // Resizes only on a real difference. The resize can lead back here through updateGeometries, and
  // this test ends that circle.
  if (fHeader->sectionSize(last) != width) fHeader->resizeSection(last, width);
}

void TVirtualStringTreeEx::currentChanged(const QModelIndex& pCurrent, const QModelIndex& pPrevious) {
  QTreeView::currentChanged(pCurrent, pPrevious);
  // Runs after the base has moved the focus, so the hook sees the new state. When nothing is
  // focused it gets a null node and column -1.
  if (OnFocusChanged) OnFocusChanged(NodeOf(pCurrent), pCurrent.isValid() ? pCurrent.column() : -1);
}

} // namespace kiv
