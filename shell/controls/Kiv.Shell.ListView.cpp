/*
 * Shows file paths as rows of a virtual tree. A node's Data points to the TKivCheckableListItem it
 * owns, and callbacks installed in the constructor turn the tree's requests for text, icon, check
 * box, order, editor and drag data into work on that item. Cell texts are read on first request;
 * icons and thumbnails are queued to worker pools while painting and come back through a viewer
 * that finds the row by tag. One cancellation token covers the queued work, so a refresh or the
 * destructor can void it together. Ticks come from a shared selection list or from the row
 * selection, depending on the check mode.
 */
#include "shell/controls/Kiv.Shell.ListView.h"

#include "shell/namespace/Corvanel.h"
#include "ui/controls/Kiv.Clipboard.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.Resources.h"
#include "shell/controls/Kiv.Shell.ColumnSelectionDialog.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "shell/namespace/Kiv.Shell.Errors.h"
#include "shell/controls/Kiv.Shell.SelectionStateImages.h"
#include "shell/controls/Kiv.Shell.ThumbnailMaker.h"
#include "shell/namespace/Kiv.Shell.Thumbnails.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "shell/namespace/KivItemIdList.h"
#include "shell/namespace/KivSelectionList.h"
#include "shell/namespace/KivShellBrowser.h"
#include "shell/namespace/KivWorkItems.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>

namespace kiv {

namespace {

// One slot shared by every list in the process. While it holds a function, DropEffectFor calls
// that instead of opening its popup menu; storing an empty function brings the menu back.
std::function<TKivDropEffect(const std::vector<TKivDropEffect>&)>& DropMenuChooser() {
  static std::function<TKivDropEffect(const std::vector<TKivDropEffect>&)> chooser;
  return chooser;
}

// Catches what the clipboard helpers write, so a drag carries the same formats as a copy.
class TMimeCollector : public IClipboardBackend {
public:
  TMimeContents Contents;
  TMimeContents Read() override { return Contents; }
  // Replaces what was collected before, so after several writes only the last one is left to read.
  void Write(const TMimeContents& pContents) override { Contents = pContents; }
};

// Lies in the same negative range as the widths of hidden columns, so code reading a remembered
// width has to test for this value before it negates the number.
constexpr int cNoWidth = -3;

// Unused and unchecked states both fall to the default and draw an empty box. A disabled state
// draws an empty disabled box, and a grayed one the mixed mark.
TCheckState TreeStateOf(TKivSelectionState pState) {
  switch (pState) {
  case TKivSelectionState::ssChecked: return TCheckState::csCheckedNormal;
  case TKivSelectionState::ssGrayed: return TCheckState::csMixedNormal;
  case TKivSelectionState::ssDisabled: return TCheckState::csUncheckedDisabled;
  default: return TCheckState::csUncheckedNormal;
  }
}

int IconPixels(TKivIconSize pSize) {
  switch (pSize) {
  case TKivIconSize::Small: return 16;
  case TKivIconSize::Large: return 32;
  case TKivIconSize::ExtraLarge: return 48;
  case TKivIconSize::Jumbo: return 256;
  }
  // Reached when the value matches no case above; the small size keeps the row height computed
  // from it usable.
  return 16;
}

} // namespace

// State the view keeps behind its pointer d: the receiver of background answers, the remembered
// column widths, the finished pictures and the check box images. It is created before the
// constructor body runs, because the callbacks installed there use it.
struct TKivBaseShellListView::TPrivate {
  // Takes the shell work items' answers for the view. The items hold it without a count and
  // call it on the main thread only while the view's token is not cancelled.
  class TViewer : public virtual IThumbnailViewer, public virtual IIconViewer {
  public:
    // The viewer is a plain member and lives exactly as long as the view's private state, so
    // counting is switched off and a release can't delete it.
    int32_t _AddRef() noexcept override { return -1; }
    int32_t _Release() noexcept override { return -1; }
    // The tag stands in for a row pointer: if the row was freed while the work ran, the lookup
    // fails and the picture is dropped. A null bitmap is passed on as an empty string, which
    // ThumbnailArrived takes as "no picture".
    void SetThumbnailBitmap(std::unique_ptr<TKivBitmap> pNewBitmap, int32_t, uint64_t pTag) override {
      if (TKivCheckableListItem* item = Find(pTag))
        View->ThumbnailArrived(*item, pNewBitmap ? pNewBitmap->Png : std::string());
    }
    // Every kind other than the overlay is handled as the row's main icon.
    void SetIconIndex(int32_t pIconIndex, TKivIconType pKind, uint64_t pTag) override {
      if (TKivCheckableListItem* item = Find(pTag)) View->IconArrived(*item, pIconIndex, pKind == TKivIconType::itOverlay);
    }
    // Gives a row its tag at the first request and returns the same one afterwards, so icon and
    // thumbnail work share it. Counting starts at 1 because 0 marks a row that was never asked
    // for: the first row gets 1, the next one 2.
    uint64_t Ask(TKivCheckableListItem& pItem) {
      if (pItem.WorkTag == 0) {
        pItem.WorkTag = ++LastTag;
        Asked[pItem.WorkTag] = &pItem;
      }
      return pItem.WorkTag;
    }
    TKivCheckableListItem* Find(uint64_t pTag) const {
      auto found = Asked.find(pTag);
      return found == Asked.end() ? nullptr : found->second;
    }
    // Has to run before the item is deleted; otherwise a late answer would find its tag and follow
    // a dangling pointer.
    void Forget(const TKivCheckableListItem& pItem) {
      if (pItem.WorkTag != 0) Asked.erase(pItem.WorkTag);
    }

    TKivBaseShellListView* View = nullptr;
    // The rows background work was asked for, by their tags, while they live.
    std::map<uint64_t, TKivCheckableListItem*> Asked;
    // Grows only, so the tag of a freed row isn't handed to another row and a late answer can't
    // land on the wrong one.
    uint64_t LastTag = 0;
  };
  TViewer Viewer;

  // Per folder kind: a width per column id; 0 or more shown (0 its default), cNoWidth nothing
  // remembered, other negatives the negated width it had when hidden.
  std::map<TKivShellFolder, std::vector<std::pair<TShellColumnId, int>>> ColumnWidths;
  // Addressed by position through a row's ThumbnailIndex. Emptying the vector therefore goes
  // together with setting the index of all rows back to -1, as SetThumbnails and SetThumbnailSize
  // do.
  std::vector<QPixmap> Thumbnails;
  QTimer ChangeTimer;
  // True while the code itself sets a box. OnChecking then lets the change through instead of
  // treating it as a click by the user.
  bool ApplyingCheck = false;
  // Exists while check boxes are on; SetCheckboxes creates and drops it, and OnGetStateImage
  // replaces it when it has gone stale.
  std::unique_ptr<TKivSelectionStateImageList> StateImages;

  // Finds or creates the entry, a new one starting as cNoWidth, so reading also adds. The
  // reference points into a vector: a later call that adds another id for the same folder kind may
  // move the elements and leave it dangling.
  int& WidthOf(TKivShellFolder pKind, const TShellColumnId& pId) {
    auto& widths = ColumnWidths[pKind];
    for (auto& [id, width] : widths)
      if (id == pId) return width;
    widths.emplace_back(pId, cNoWidth);
    return widths.back().second;
  }
};

// Besides the options, this installs the callbacks the tree works through. They capture this and
// use d, which dictates the order of steps in the destructor.
TKivBaseShellListView::TKivBaseShellListView(QWidget* pParent)
    : TVirtualStringTreeEx(pParent), d(std::make_unique<TPrivate>()), fFolderKind(TKivShellFolder::SF_FILESYSTEMFOLDER),
      fToken(TCancellationToken::Construct()) {
  d->Viewer.View = this;
  SetOptions(toFullRowSelect | toMultiSelect | toRightClickSelect | toAutoSort | hoVisible | hoHeaderClickAutoSort |
             hoShowSortGlyphs | hoShowImages | hoColumnResize | hoDblClickResize | hoAutoResizeInclCaption);
  setRootIsDecorated(false);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDragDropMode(QAbstractItemView::DragDrop);
  setDefaultDropAction(Qt::CopyAction);
  setIconSize(QSize(16, 16));

  Header()->setContextMenuPolicy(Qt::CustomContextMenu);
  connect(Header(), &QWidget::customContextMenuRequested, this, [this](const QPoint& pPoint) {
    if (!ShowHeaderContextMenu || ColumnCount() == 0) return;
    // The menu has the view as parent but is deleted here as soon as exec returns. Work that is to
    // start after it closes must hang on the view, as the column chooser's timer does.
    std::unique_ptr<QMenu> menu(BuildHeaderMenu(this));
    if (menu) menu->exec(Header()->mapToGlobal(pPoint));
  });

  // A new selection change restarts the 200 ms, so a burst is reported once. With changes at 0,
  // 100 and 150 ms, OnSelectionSettled runs at about 350 ms.
  d->ChangeTimer.setSingleShot(true);
  d->ChangeTimer.setInterval(200);
  connect(&d->ChangeTimer, &QTimer::timeout, this, [this] {
    if (OnSelectionSettled) OnSelectionSettled(*this);
  });

  // The place where items die, whichever way their node is removed. The tag is withdrawn first,
  // while the item can still be read.
  OnFreeNode = [this](PVirtualNode pNode) {
    auto* item = static_cast<TKivCheckableListItem*>(pNode->Data);
    if (item) d->Viewer.Forget(*item);
    delete item;
  };
  // Column 0 is the caption held in the item. Another column's first request fills all of the
  // row's cells at once, and clearing SubItemsFilled makes the next request read them anew. A
  // column beyond the filled cells gives an empty text.
  OnGetText = [this](PVirtualNode pNode, int pColumn) -> std::string {
    TKivCheckableListItem* item = ItemOf(pNode);
    if (!item) return {};
    if (pColumn <= 0) return item->Caption;
    if (!item->SubItemsFilled) FillSubItems(*item, -1);
    return static_cast<size_t>(pColumn) < item->SubItems.size() ? item->SubItems[static_cast<size_t>(pColumn)]
                                                                 : std::string();
  };
  // Until a picture is there the row shows its ordinary icon. RequestThumbnail is reached on every
  // paint in that time, but it queues work only for a row whose index is still -1.
  OnGetImage = [this](PVirtualNode pNode, int pColumn) -> QIcon {
    TKivCheckableListItem* item = ItemOf(pNode);
    if (!item || pColumn != 0) return {};
    if (fThumbnails) {
      QPixmap picture = ThumbnailOf(*item);
      if (picture.isNull()) RequestThumbnail(*item);
      else return QIcon(picture);
    }
    return ItemIcon(*item);
  };
  OnGetStateImage = [this](PVirtualNode pNode) {
    TKivCheckableListItem* item = ItemOf(pNode);
    if (!item || !d->StateImages) return QPixmap();
    // A new pixel density or style draws the boxes again.
    if (d->StateImages->IsStaleFor(*this)) d->StateImages = std::make_unique<TKivSelectionStateImageList>(*this);
    return d->StateImages->Image(item->CheckState);
  };
  OnCompareNodes = [this](PVirtualNode pFirst, PVirtualNode pSecond, int pColumn) {
    TKivCheckableListItem* a = ItemOf(pFirst);
    TKivCheckableListItem* b = ItemOf(pSecond);
    return a && b ? CompareItems(*a, *b, pColumn) : 0;
  };
  // Borrows the disabled text colour for this drawing only; the row itself stays enabled and can
  // be selected.
  OnPaintText = [this](PVirtualNode pNode, int, QStyleOptionViewItem& pOption) {
    TKivCheckableListItem* item = ItemOf(pNode);
    if (item && item->Greyed)
      pOption.palette.setColor(QPalette::Text, pOption.palette.color(QPalette::Disabled, QPalette::Text));
  };
  // A click is answered with false and carried out through SetItemChecked instead, since the
  // resulting state may differ from the one clicked, for example when a shared selection list
  // decides it. The box update made on that way arrives here with ApplyingCheck on and is allowed.
  OnChecking = [this](PVirtualNode pNode, TCheckState& pNewState) {
    if (d->ApplyingCheck) return true;
    TKivCheckableListItem* item = ItemOf(pNode);
    if (!item) return false;
    const bool checked = IsCheckStateChecked(pNewState);
    // A click on one of several selected rows acts on all of them.
    if (fCheckMode != TKivCheckMode::AutoCheckSelect && SelectedCount() > 1 && IsSelected(pNode))
      SetItemsChecked(checked, true);
    else
      SetItemChecked(*item, checked);
    return false;
  };
  // In AutoCheckSelect mode the ticks follow the selection, while SetItemChecked makes the
  // selection follow a tick. Both sides act only on a difference, which stops them from triggering
  // each other endlessly.
  OnSelectionChanged = [this] {
    if (fCheckMode == TKivCheckMode::AutoCheckSelect)
      for (TKivCheckableListItem* item : Items()) {
        const bool selected = IsSelected(item->Node);
        if (selected != IsChecked(*item)) SetItemCheckState(*item, selected ? TKivSelectionState::ssChecked
                                                                           : TKivSelectionState::ssUnChecked);
      }
    d->ChangeTimer.start();
  };
  // The name is the one editable column, and a row without a path has no file to rename.
  OnEditing = [this](PVirtualNode pNode, int pColumn) {
    TKivCheckableListItem* item = ItemOf(pNode);
    return !fReadOnly && pColumn == 0 && item && !item->Path.empty();
  };
  OnCreateEditor = [this](PVirtualNode pNode, int, QWidget* pParent) -> QWidget* {
    TKivCheckableListItem* item = ItemOf(pNode);
    auto* editor = new QLineEdit(pParent);
    const auto [start, length] = NameSelection(item ? item->Caption : std::string());
    QPointer<QLineEdit> guard(editor);
    // After the view has put the text in and selected all of it.
    QTimer::singleShot(0, editor, [guard, start = start, length = length] {
      // A negative length means the name has no dot, and the view's own selection of the whole
      // text is left alone. The timer belongs to the editor, so it dies with an editor that closes
      // early.
      if (guard && length >= 0) guard->setSelection(start, length);
    });
    return editor;
  };
  // An empty or unchanged text ends the edit without a rename. After a failure the error is shown
  // and the edit reopens 100 ms later.
  OnNewText = [this](PVirtualNode pNode, int pColumn, const std::string& pText) {
    TKivCheckableListItem* item = ItemOf(pNode);
    if (!item || pColumn != 0 || pText.empty() || pText == item->Caption) return;
    std::string error;
    if (RenameItem(*item, pText, error)) return;
    TDialog::ShowError(error, TKivDialogType::dtError, TKivDialogButtons{TKivDialogButton::dbOk},
                       TKivDialogResult::drOk);
    // The editor opens again on the old name once the message is gone.
    QPointer<TKivBaseShellListView> self(this);
    // The timer carries the path rather than the item pointer, because a refresh may have replaced
    // the row by then. If no row has this path any more, nothing is opened.
    const std::string path = item->Path;
    QTimer::singleShot(100, this, [self, path] {
      if (self)
        if (TKivCheckableListItem* again = self->FindItem(path)) self->EditCaption(again);
    });
  };
  // Rows without a path can't be dragged, and deNone among the allowed drag effects turns dragging
  // off for the whole list.
  OnDragAllowed = [this](PVirtualNode pNode) {
    TKivCheckableListItem* item = ItemOf(pNode);
    return item && !item->Path.empty() && !fAllowedDragEffects.Contains(TKivDropEffect::deNone);
  };
  // The drag takes all selected rows with a path, not just the one under the mouse. Returning
  // false reports that there is nothing to carry.
  OnCreateDataObject = [this](QMimeData& pData) {
    std::vector<std::string> paths;
    for (TKivCheckableListItem* item : SelectedItems())
      if (!item->Path.empty()) paths.push_back(item->Path);
    if (paths.empty()) return false;
    FillFileListData(pData, paths, TKivDropEffect::deCopy);
    return true;
  };
}

// The order matters. Cancelling first voids the background answers, and dropping
// OnSelectionChanged keeps the clearing of rows from restarting the timer or ticking boxes. Clear
// then runs while OnFreeNode can still use d. The last assignment leaves a version without d or
// this for whatever the base class frees after d is gone.
TKivBaseShellListView::~TKivBaseShellListView() {
  fToken->Cancel();
  d->ChangeTimer.stop();
  OnSelectionChanged = nullptr;
  Clear();
  OnFreeNode = [](PVirtualNode pNode) { delete static_cast<TKivCheckableListItem*>(pNode->Data); };
}

// ---- Rows ------------------------------------------------------------------------------------

PVirtualNode TKivBaseShellListView::AddItem(std::unique_ptr<TKivCheckableListItem> pItem) {
  // Ownership passes to the node here; from now on the item is deleted through OnFreeNode.
  TKivCheckableListItem* item = pItem.release();
  PVirtualNode node = AddChild(nullptr, item);
  // Set before sorting, because comparing by a column other than the first asks for texts through
  // the item's Node.
  item->Node = node;
  // The list stays sorted; inside an update the update's end sorts once.
  if (GetSortColumn() >= 0) SortTree();
  // The starting state is written straight into the item and its box, not through
  // SetItemCheckState, so adding a row doesn't raise OnCheckStateChanged.
  if (fCheckBoxes) {
    if (item->CheckState == TKivSelectionState::ssUnused) item->CheckState = TKivSelectionState::ssUnChecked;
    if (fCheckMode == TKivCheckMode::SelectionList && fSelectionList && !item->Path.empty())
      item->CheckState = fSelectionList->IsPathSelected(item->Path);
    SetCheckType(node, TCheckType::ctCheckBox);
    d->ApplyingCheck = true;
    SetCheckState(node, TreeStateOf(item->CheckState));
    d->ApplyingCheck = false;
  }
  return node;
}

// Freeing the node deletes the item as well, so the caller's pointer is dead afterwards. A null
// item, or one without a node, is ignored.
void TKivBaseShellListView::DeleteItem(TKivCheckableListItem* pItem) {
  if (pItem && pItem->Node) DeleteNode(pItem->Node);
}

void TKivBaseShellListView::ClearItems() { Clear(); }

TKivCheckableListItem* TKivBaseShellListView::ItemOf(PVirtualNode pNode) const {
  return pNode ? static_cast<TKivCheckableListItem*>(pNode->Data) : nullptr;
}

// Reads the root's children alone, as the list is flat. The result is a snapshot, so a loop over
// it doesn't walk the tree's own container, but its pointers hold only while the rows live.
std::vector<TKivCheckableListItem*> TKivBaseShellListView::Items() const {
  std::vector<TKivCheckableListItem*> items;
  items.reserve(RootNode()->Children.size());
  for (PVirtualNode node : RootNode()->Children)
    if (TKivCheckableListItem* item = ItemOf(node)) items.push_back(item);
  return items;
}

std::vector<TKivCheckableListItem*> TKivBaseShellListView::SelectedItems() const {
  std::vector<TKivCheckableListItem*> items;
  for (PVirtualNode node : GetSelectedNodes())
    if (TKivCheckableListItem* item = ItemOf(node)) items.push_back(item);
  return items;
}

// Searches the rows one after another and returns the first match, or null. Callers use it to find
// a row again after it may have been rebuilt.
TKivCheckableListItem* TKivBaseShellListView::FindItem(const std::string& pPath) const {
  for (PVirtualNode node : RootNode()->Children)
    if (TKivCheckableListItem* item = ItemOf(node); item && PathTextEquals(item->Path, pPath)) return item;
  return nullptr;
}

void TKivBaseShellListView::InvalidateItem(TKivCheckableListItem* pItem) {
  if (pItem && pItem->Node) InvalidateNode(pItem->Node);
}

// ---- Columns ---------------------------------------------------------------------------------

int TKivBaseShellListView::AddShellColumn(const TKivShellListColumn& pColumn) {
  // The tree column is added in step with this entry, because the rest of the class uses one index
  // for both. The remembered width then decides: 180 shows the column at 180, -180 hides it but
  // keeps 180 for later, and with nothing remembered VisibleByDefault decides. The first column is
  // not hidden in any of these cases.
  fShellColumns.push_back(pColumn);
  const int index = AddColumn(pColumn.Title, pColumn.DefaultWidth, pColumn.Alignment);
  const int remembered = d->WidthOf(fFolderKind, pColumn.Id);
  if (remembered > 0) SetColumnWidth(index, remembered);
  else if (remembered == cNoWidth && !pColumn.VisibleByDefault && index > 0) SetColumnVisible(index, false);
  else if (remembered < 0 && remembered != cNoWidth && index > 0) {
    SetColumnWidth(index, -remembered);
    SetColumnVisible(index, false);
  }
  return index;
}

int TKivBaseShellListView::ColumnOf(const TShellColumnId& pId) const {
  for (size_t i = 0; i < fShellColumns.size(); ++i)
    if (fShellColumns[i].Id == pId) return static_cast<int>(i);
  return -1;
}

bool TKivBaseShellListView::IsColumnVisible(const TShellColumnId& pId) const {
  const int column = ColumnOf(pId);
  return column >= 0 && TVirtualStringTreeEx::IsColumnVisible(column);
}

std::vector<TShellColumnId> TKivBaseShellListView::GetVisibleColumns() const {
  std::vector<TShellColumnId> ids;
  for (size_t i = 0; i < fShellColumns.size(); ++i)
    if (TVirtualStringTreeEx::IsColumnVisible(static_cast<int>(i))) ids.push_back(fShellColumns[i].Id);
  return ids;
}

// Returns the column's position on screen, or -1 for an id the list doesn't have. A column already
// visible is left as it is and no event is raised.
int TKivBaseShellListView::ShowShellColumn(const TShellColumnId& pId) {
  const int column = ColumnOf(pId);
  if (column < 0) return -1;
  if (!TVirtualStringTreeEx::IsColumnVisible(column)) {
    int& remembered = d->WidthOf(fFolderKind, pId);
    SetColumnVisible(column, true);
    // A hidden column gets its old width back, and the memory turns positive to mark it as shown:
    // -120 becomes a column 120 wide and a remembered 120.
    if (remembered < 0 && remembered != cNoWidth) SetColumnWidth(column, -remembered);
    remembered = GetColumnWidth(column);
    FitAutoSizeColumn();
    if (OnAfterShellColumnChanged) OnAfterShellColumnChanged(*this, pId, TKivShellColumnChange::scAdded);
  }
  return GetColumnPosition(column);
}

// The result tells what happened: -1 hidden, -2 refused because it is the first or the name
// column, -3 unknown or already hidden.
int TKivBaseShellListView::HideShellColumn(const TShellColumnId& pId) {
  const int column = ColumnOf(pId);
  if (column < 0 || !TVirtualStringTreeEx::IsColumnVisible(column)) return -3;
  if (column == 0 || pId == TShellColumns::Name()) return -2;
  // The sign carries the visibility, so the width must be at least 1: a zero can't be negative and
  // would be read back as a shown column.
  d->WidthOf(fFolderKind, pId) = -std::max(1, GetColumnWidth(column));
  SetColumnVisible(column, false);
  FitAutoSizeColumn();
  if (OnAfterShellColumnChanged) OnAfterShellColumnChanged(*this, pId, TKivShellColumnChange::scRemoved);
  return -1;
}

// The route for a user's choice: OnBeforeShellColumnChanged may refuse it, which gives -2. If it
// isn't refused, OnColumnsChanged fires whatever the result, even when the column already was as
// wanted. ShowShellColumn and HideShellColumn ask nobody.
int TKivBaseShellListView::SetColumnVisibility(const TShellColumnId& pId, bool pVisible) {
  bool allow = true;
  if (OnBeforeShellColumnChanged)
    OnBeforeShellColumnChanged(*this, pId, pVisible ? TKivShellColumnChange::scAdded : TKivShellColumnChange::scRemoved,
                               allow);
  if (!allow) return -2;
  const int result = pVisible ? ShowShellColumn(pId) : HideShellColumn(pId);
  if (OnColumnsChanged) OnColumnsChanged();
  return result;
}

// Records all columns under the current folder kind, hidden ones negated, so that
// ApplyColumnMemory can restore both width and visibility from one number.
void TKivBaseShellListView::StoreColumnWidths() {
  for (size_t i = 0; i < fShellColumns.size(); ++i) {
    const int column = static_cast<int>(i);
    const int width = std::max(1, GetColumnWidth(column));
    d->WidthOf(fFolderKind, fShellColumns[i].Id) = TVirtualStringTreeEx::IsColumnVisible(column) ? width : -width;
  }
}

// With the kind's entry erased, WidthOf creates fresh ones holding cNoWidth, and ApplyColumnMemory
// then falls back to the default widths and visibility.
void TKivBaseShellListView::ResetColumnWidths() {
  d->ColumnWidths.erase(fFolderKind);
  ApplyColumnMemory();
}

void TKivBaseShellListView::SetFolderKind(TKivShellFolder pKind) {
  if (pKind == fFolderKind) return;
  // Must come before the kind changes, or the widths now on screen would be filed under the new
  // kind.
  StoreColumnWidths();
  fFolderKind = pKind;
  ApplyColumnMemory();
}

// Reads the signed widths the way AddShellColumn does, but also undoes what the previous folder
// kind left: each column's width and visibility are set in every branch. The first column stays
// visible even if its number is negative.
void TKivBaseShellListView::ApplyColumnMemory() {
  for (size_t i = 0; i < fShellColumns.size(); ++i) {
    const int column = static_cast<int>(i);
    const int remembered = d->WidthOf(fFolderKind, fShellColumns[i].Id);
    if (remembered == cNoWidth) {
      SetColumnVisible(column, column == 0 || fShellColumns[i].VisibleByDefault);
      SetColumnWidth(column, fShellColumns[i].DefaultWidth);
    } else if (remembered >= 0) {
      SetColumnVisible(column, true);
      SetColumnWidth(column, remembered > 0 ? remembered : fShellColumns[i].DefaultWidth);
    } else {
      SetColumnWidth(column, -remembered);
      SetColumnVisible(column, column == 0);
    }
  }
  FitAutoSizeColumn();
}

void TKivBaseShellListView::SetAutoSizeColumn(int pColumn) {
  fAutoSizeColumn = pColumn;
  FitAutoSizeColumn();
}

// Gives the chosen column the room the others leave. In a list 800 wide with 500 taken by others,
// a column of 200 grows to 300; one of 350 makes 850 in total and is left alone. The floor of 80
// can push the total slightly past the list: with 560 and 500, a column of 50 becomes 80, not 60.
void TKivBaseShellListView::FitAutoSizeColumn() {
  if (fAutoSizeColumn < 0 || fAutoSizeColumn >= ColumnCount() ||
      !TVirtualStringTreeEx::IsColumnVisible(fAutoSizeColumn))
    return;
  int rest = 0;
  for (int i = 0; i < ColumnCount(); ++i)
    if (i != fAutoSizeColumn && TVirtualStringTreeEx::IsColumnVisible(i)) rest += GetColumnWidth(i);
  const int client = viewport()->width();
  // Grows only: columns wider than the list stay as they are.
  if (rest + GetColumnWidth(fAutoSizeColumn) <= client && client - rest > 0)
    SetColumnWidth(fAutoSizeColumn, std::max(client - rest, 80));
}

// Builds the menu without showing it. The caller owns the result, or leaves it to pParent.
QMenu* TKivBaseShellListView::BuildHeaderMenu(QWidget* pParent) {
  auto* menu = new QMenu(pParent);
  menu->setObjectName("HeaderMenu");
  std::vector<std::string> offered;
  for (size_t i = 0; i < fShellColumns.size(); ++i) {
    const TKivShellListColumn& column = fShellColumns[i];
    const std::string title = Column(static_cast<int>(i)).Text;
    // Columns sharing a title would look the same in the menu, so the first of them is offered and
    // the later ones are left out.
    if (std::find(offered.begin(), offered.end(), title) != offered.end()) continue;
    offered.push_back(title);
    QAction* action = menu->addAction(QString::fromStdString(title));
    action->setCheckable(true);
    action->setChecked(TVirtualStringTreeEx::IsColumnVisible(static_cast<int>(i)));
    action->setEnabled(i != 0 && !(column.Id == TShellColumns::Name()));
    // Copied so that the toggled handler doesn't depend on the column vector. The handler goes
    // through SetColumnVisibility, which means a refusing handler is respected here too.
    const TShellColumnId id = column.Id;
    QPointer<TKivBaseShellListView> self(this);
    connect(action, &QAction::toggled, menu, [self, id](bool pOn) {
      if (self) self->SetColumnVisibility(id, pOn);
    });
  }
  menu->addSeparator();
  QAction* more = menu->addAction(QString::fromStdString(LoadResString("Additional...")));
  more->setObjectName("AdditionalColumns");
  QPointer<TKivBaseShellListView> view(this);
  // After the menu has closed: the chooser is a window of its own.
  connect(more, &QAction::triggered, this, [view] {
    QTimer::singleShot(0, view, [view] {
      if (view) view->ShowColumnSelectionDialog();
    });
  });
  // Actions supplied from outside are held by guarded pointers, and those deleted meanwhile are
  // skipped. The exchange yields false once, so one separator precedes the first live action and
  // none appears when there is none. Adding an action doesn't transfer its ownership to the menu.
  bool separated = false;
  for (const QPointer<QAction>& action : HeaderMenuActions) {
    if (!action) continue;
    if (!std::exchange(separated, true)) menu->addSeparator();
    menu->addAction(action);
  }
  return menu;
}

bool TKivBaseShellListView::ShowColumnSelectionDialog() {
  TKivShellColumnSelectionDialog dialog(this);
  // Only what the list can show is offered, under the list's own titles.
  dialog.OnColumnsAdd = [this](TKivShellColumnSelectionDialog&, const TShellColumnId& pId, std::string& pCaption,
                               bool& pHide) {
    // Hides shell columns this list lacks, and the list's own columns with a negative ShellIndex,
    // which are offered through AddCustomColumn below.
    const int column = ColumnOf(pId);
    if (column < 0 || fShellColumns[static_cast<size_t>(column)].ShellIndex < 0) pHide = true;
    else pCaption = Column(column).Text;
  };
  for (size_t i = 0; i < fShellColumns.size(); ++i) {
    const int column = static_cast<int>(i);
    if (fShellColumns[i].ShellIndex < 0) dialog.AddCustomColumn(fShellColumns[i].Id, Column(column).Text);
    if (TVirtualStringTreeEx::IsColumnVisible(column)) dialog.SelectedColumns.push_back(fShellColumns[i].Id);
  }
  if (!dialog.Execute()) return false;
  // The choices are applied without asking OnBeforeShellColumnChanged, and OnColumnsChanged is
  // raised once for the whole set. A cancelled dialog returned earlier and changed nothing.
  BeginUpdate();
  for (const TShellColumnId& id : dialog.SelectedColumns) ShowShellColumn(id);
  for (const TShellColumnId& id : dialog.DeselectedColumns) HideShellColumn(id);
  EndUpdate();
  if (OnColumnsChanged) OnColumnsChanged();
  return true;
}

void TKivBaseShellListView::resizeEvent(QResizeEvent* pEvent) {
  TVirtualStringTreeEx::resizeEvent(pEvent);
  FitAutoSizeColumn();
}

// ---- Check boxes -----------------------------------------------------------------------------

void TKivBaseShellListView::SetCheckMode(TKivCheckMode pMode) {
  if (pMode == fCheckMode) return;
  fCheckMode = pMode;
  SetCheckboxes(pMode != TKivCheckMode::None);
}

const TKivSelectionStateImageList* TKivBaseShellListView::StateImages() const { return d->StateImages.get(); }

void TKivBaseShellListView::SetCheckboxes(bool pValue) {
  // The mode is corrected before the early return, so boxes and mode stay in agreement: turning
  // boxes on without a mode picks SelectionList, and turning them off resets the mode to None.
  if (pValue && fCheckMode == TKivCheckMode::None) fCheckMode = TKivCheckMode::SelectionList;
  if (!pValue) fCheckMode = TKivCheckMode::None;
  if (pValue == fCheckBoxes) return;
  fCheckBoxes = pValue;
  if (!pValue) d->StateImages.reset();
  else if (!d->StateImages) d->StateImages = std::make_unique<TKivSelectionStateImageList>(*this);
  SetOption(toCheckSupport, pValue);
  BeginUpdate();
  for (TKivCheckableListItem* item : Items()) {
    // Rows still marked unused must become unchecked, because SetItemChecked and
    // RefreshCheckStates skip unused ones and such a row would not react to its box.
    if (pValue && item->CheckState == TKivSelectionState::ssUnused) item->CheckState = TKivSelectionState::ssUnChecked;
    SetCheckType(item->Node, pValue ? TCheckType::ctCheckBox : TCheckType::ctNone);
  }
  EndUpdate();
  if (pValue) RefreshCheckStates();
}

// The rows are brought in line with the new list at once. A null list leaves the ticks as they
// were, since RefreshCheckStates returns without one.
void TKivBaseShellListView::SetSelectionList(TKivSelectionList* pList) {
  fSelectionList = pList;
  RefreshCheckStates();
}

// Changes the item, then its box, and reports last, so a handler sees both already updated.
// Leaving ssUnused counts as getting a first state and isn't reported; setting the present state
// again does nothing.
void TKivBaseShellListView::SetItemCheckState(TKivCheckableListItem& pItem, TKivSelectionState pState) {
  if (pItem.CheckState == pState) return;
  const TKivSelectionState old = pItem.CheckState;
  pItem.CheckState = pState;
  if (pItem.Node && fCheckBoxes) {
    d->ApplyingCheck = true;
    SetCheckState(pItem.Node, TreeStateOf(pState));
    d->ApplyingCheck = false;
  }
  if (old != TKivSelectionState::ssUnused) CheckStateOfItemChanged(pItem, pState);
}

void TKivBaseShellListView::CheckStateOfItemChanged(TKivCheckableListItem& pItem, TKivSelectionState pState) {
  if (OnCheckStateChanged) OnCheckStateChanged(*this, pItem, pState);
}

// Disabled and unused rows ignore the request. With a shared selection list the row isn't ticked
// directly: the list is changed, and all rows then read their state back, because adding one path
// may alter the state of others.
void TKivBaseShellListView::SetItemChecked(TKivCheckableListItem& pItem, bool pChecked) {
  if (pItem.CheckState == TKivSelectionState::ssDisabled || pItem.CheckState == TKivSelectionState::ssUnused) return;
  if (fCheckMode == TKivCheckMode::SelectionList && fSelectionList && !pItem.Path.empty()) {
    // The shared selection decides the state (grayed when only part of a folder is in it).
    fSelectionList->BeginUpdate();
    if (pChecked) fSelectionList->AddPathToSelection(pItem.Path);
    else fSelectionList->RemovePathFromSelection(pItem.Path);
    fSelectionList->EndUpdate();
    RefreshCheckStates();
    return;
  }
  SetItemCheckState(pItem, pChecked ? TKivSelectionState::ssChecked : TKivSelectionState::ssUnChecked);
  // The selection is touched only where it differs from the tick, so the selection change this
  // causes finds nothing left to do.
  if (fCheckMode == TKivCheckMode::AutoCheckSelect && pItem.Node && IsSelected(pItem.Node) != pChecked)
    SetSelected(pItem.Node, pChecked);
}

// A grayed row counts as not checked, so toggling it checks it fully.
void TKivBaseShellListView::ToggleItemCheck(TKivCheckableListItem& pItem) {
  if (pItem.CheckState == TKivSelectionState::ssUnused || pItem.CheckState == TKivSelectionState::ssDisabled) return;
  SetItemChecked(pItem, pItem.CheckState != TKivSelectionState::ssChecked);
}

// Works on a snapshot of the rows, which matters in AutoCheckSelect mode: unchecking a row there
// also deselects it while the loop is running.
void TKivBaseShellListView::SetItemsChecked(bool pChecked, bool pSelectedOnly) {
  BeginUpdate();
  for (TKivCheckableListItem* item : pSelectedOnly ? SelectedItems() : Items()) SetItemChecked(*item, pChecked);
  EndUpdate();
}

// Grayed rows are left out. Sorting makes the result independent of the order shown in the list.
std::vector<std::string> TKivBaseShellListView::CheckedPaths() const {
  std::vector<std::string> paths;
  for (TKivCheckableListItem* item : Items())
    if (item->CheckState == TKivSelectionState::ssChecked) paths.push_back(item->Path);
  std::sort(paths.begin(), paths.end());
  return paths;
}

void TKivBaseShellListView::RefreshCheckStates() {
  if (!fCheckBoxes || fCheckMode != TKivCheckMode::SelectionList || !fSelectionList) return;
  for (TKivCheckableListItem* item : Items())
    if (item->CheckState != TKivSelectionState::ssUnused && item->CheckState != TKivSelectionState::ssDisabled &&
        !item->Path.empty()) {
      // The list's answer ssUnused is turned into ssUnChecked, since a row marked unused would be
      // skipped by the condition above at every later refresh.
      TKivSelectionState state = fSelectionList->IsPathSelected(item->Path);
      SetItemCheckState(*item, state == TKivSelectionState::ssUnused ? TKivSelectionState::ssUnChecked : state);
    }
}

// ---- Sorting ---------------------------------------------------------------------------------

TShellColumnId TKivBaseShellListView::SortedBy() const {
  // A sort column outside the shell columns, or no sorting at all, is reported as the invalid id.
  const int column = GetSortColumn();
  return column >= 0 && column < ShellColumnCount() ? fShellColumns[static_cast<size_t>(column)].Id
                                                    : TShellColumns::Invalid();
}

void TKivBaseShellListView::SetSortColumn(int pColumn) { TVirtualStringTreeEx::SetSortColumn(pColumn); }

void TKivBaseShellListView::SetReverseSortOrder(bool pValue) {
  SetSortDirection(pValue ? TSortDirection::sdDescending : TSortDirection::sdAscending);
}

void TKivBaseShellListView::DoSort() {
  if (OnSort) OnSort(*this, TSortStage::ssBeforeSort);
  SortTree();
  if (OnSort) OnSort(*this, TSortStage::ssAfterSort);
}

// Equal cells are ordered by caption, so rows with the same type or date don't end up in arbitrary
// order. Asking for the texts may fill a row's cells first, so sorting by a detail column can read
// the details of rows not yet painted.
int TKivBaseShellListView::CompareItems(TKivCheckableListItem& pFirst, TKivCheckableListItem& pSecond, int pColumn) {
  if (pColumn <= 0) return CompareStrLogical(pFirst.Caption, pSecond.Caption);
  const int result = CompareStrLogical(OnGetText(pFirst.Node, pColumn), OnGetText(pSecond.Node, pColumn));
  return result != 0 ? result : CompareStrLogical(pFirst.Caption, pSecond.Caption);
}

// ---- Cells -----------------------------------------------------------------------------------

std::string TKivBaseShellListView::CellText(TKivCheckableListItem& pItem, int pColumn) {
  const TKivShellListColumn& column = fShellColumns[static_cast<size_t>(pColumn)];
  // A negative ShellIndex marks a column the shell can't answer; its text is left to an override
  // of this method. pColumn must be a valid index, which the loop in FillSubItems ensures.
  if (column.ShellIndex < 0 || pItem.Path.empty()) return {};
  // Cells are asked for while painting: an item removed by another program before its notice
  // arrives shows no details rather than throwing out of the paint.
  try {
    TCorvanel browser(pItem.Path);
    return browser.GetColumnText(column.Id, false);
  } catch (const EOSError&) {
    return {};
  }
}

// A negative pColumn fills all cells, another value just that one. Slot 0 stays empty because the
// first column shows the caption.
void TKivBaseShellListView::FillSubItems(TKivCheckableListItem& pItem, int pColumn) {
  pItem.SubItems.resize(fShellColumns.size());
  for (int c = 1; c < ShellColumnCount(); ++c)
    if (pColumn < 0 || c == pColumn) pItem.SubItems[static_cast<size_t>(c)] = CellText(pItem, c);
  // Set before the notice goes out, so a handler that asks for a cell text doesn't start the
  // filling again.
  pItem.SubItemsFilled = true;
  DoListItemAction(pItem, TKivListItemAction::shiDataLoaded);
}

void TKivBaseShellListView::DoListItemAction(TKivCheckableListItem& pItem, TKivListItemAction pAction) {
  if (OnListItemAction) OnListItemAction(*this, pItem, pAction);
}

// For a rename, the first file is the old path and pDestination the new one. The shared selection
// list learns of it before OnOperation runs, so a handler that looks into the list finds the new
// path.
void TKivBaseShellListView::DoOperation(TKivShellOperations pOperations, const std::vector<std::string>& pFiles,
                                        const std::string& pDestination) {
  if (pFiles.empty()) return;
  if (fSelectionList && pOperations.Contains(TKivShellOperation::sopRename))
    fSelectionList->PathWasRenamed(pFiles.front(), pDestination);
  if (OnOperation) OnOperation(*this, pOperations, pFiles, pDestination);
}

// ---- Rename ----------------------------------------------------------------------------------

void TKivBaseShellListView::SetReadOnly(bool pValue) { fReadOnly = pValue; }

// Picks the part before the last dot, as start and length: "report.txt" gives 0 and 6,
// "archive.tar.gz" gives 0 and 11, ".profile" gives 0 and 0. Without a dot the length is -1, which
// tells the editor to keep everything selected. Counting in QString units matches the positions
// QLineEdit uses.
std::pair<int, int> TKivBaseShellListView::NameSelection(const std::string& pName) {
  const QString name = QString::fromStdString(pName);
  const int dot = name.lastIndexOf('.');
  if (dot < 0) return {0, -1};
  // A leading dot is the whole name: nothing is pre-selected.
  return {0, dot};
}

// Does nothing for a null item, one without a node, or a read-only list. The row is made current
// first, then the edit starts; its text comes back through OnNewText.
void TKivBaseShellListView::EditCaption(TKivCheckableListItem* pItem) {
  if (!pItem || !pItem->Node || fReadOnly) return;
  const QModelIndex index = IndexOf(pItem->Node, 0);
  setCurrentIndex(index);
  edit(index);
}

// On failure pError holds the message and the item is unchanged. On success the item already
// carries its new path and caption when DoOperation tells the others.
bool TKivBaseShellListView::RenameItem(TKivCheckableListItem& pItem, const std::string& pNewName, std::string& pError) {
  Ref<IItemIdList> item = TKivItemIdList::Parse(pItem.Path);
  if (!item || item->IsInvalid()) {
    pError = "\"" + pItem.Path + "\" does not exist.";
    return false;
  }
  // Copied because pItem.Path is overwritten below, while the notice and the error text still need
  // the old path.
  const std::string oldPath = pItem.Path;
  // The browser renames its object in place and answers the name now shown.
  TCorvanel browser(item);
  if (!browser.CanRename()) {
    pError = ECorvanelError(std::string("Element cannot be renamed")).what();
    return false;
  }
  std::string shown = pNewName;
  if (const HRESULT result = browser.RenameObject(shown); Failed(result)) {
    // Keeps the trailing slash, so renaming "/data/a.txt" to "b.txt" names "/data/b.txt" in the
    // message. The low 16 bits of the HRESULT are the plain error code: 0x80070005 gives 5.
    const std::string folder = oldPath.substr(0, oldPath.find_last_of('/') + 1);
    pError = ECorvanelError(static_cast<uint32_t>(result) & 0xFFFF, folder + pNewName).what();
    return false;
  }
  pItem.Path = browser.FullPath();
  pItem.Caption = shown;
  // The details may depend on the name, so they are read again at the next request.
  pItem.SubItemsFilled = false;
  InvalidateItem(&pItem);
  DoOperation(TKivShellOperations{TKivShellOperation::sopRename}, {oldPath}, pItem.Path);
  return true;
}

// ---- Context menu ----------------------------------------------------------------------------

std::string TKivBaseShellListView::ShowContextMenu(const QPoint& pGlobalPoint) {
  // A handler replaces the menu completely. Otherwise the widget's own actions are shown, and the
  // text of the chosen one is returned, or an empty string when there are no actions or none was
  // picked.
  if (OnContextMenu) return OnContextMenu(*this, pGlobalPoint);
  if (actions().isEmpty()) return {};
  QAction* chosen = QMenu::exec(actions(), pGlobalPoint, nullptr, this);
  return chosen ? chosen->text().toStdString() : std::string();
}

void TKivBaseShellListView::contextMenuEvent(QContextMenuEvent* pEvent) {
  QPoint point = pEvent->pos();
  // A menu opened by key belongs to the focused row rather than the mouse, so it opens at the
  // bottom left of that row's name. If no row is focused, or the focused one isn't selected, it
  // opens in the list's corner.
  if (pEvent->reason() == QContextMenuEvent::Keyboard) {
    if (TKivCheckableListItem* item = ItemOf(GetFocusedNode()); item && IsSelected(item->Node)) {
      QRect rect = visualRect(IndexOf(item->Node, 0));
      point = rect.bottomLeft();
    } else {
      point = QPoint(1, 1);
    }
  }
  ShowContextMenu(viewport()->mapToGlobal(point));
  pEvent->accept();
}

// ---- Keys ------------------------------------------------------------------------------------

void TKivBaseShellListView::keyPressEvent(QKeyEvent* pEvent) {
  const bool plain = !(pEvent->modifiers() & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier));
  // While a name is being edited, none of these shortcuts apply and the key goes straight to the
  // base class.
  if (!IsEditing()) {
    if (pEvent->key() == Qt::Key_Space && plain && fCheckBoxes) {
      if (TKivCheckableListItem* item = ItemOf(GetFocusedNode())) {
        // The focused row decides for the whole selection: if it is unchecked among three selected
        // rows, all three become checked. A focused row outside the selection is toggled alone.
        // The key is consumed even when no row has the focus.
        if (IsSelected(item->Node)) SetItemsChecked(item->CheckState != TKivSelectionState::ssChecked, true);
        else ToggleItemCheck(*item);
      }
      pEvent->accept();
      return;
    }
    if (pEvent->key() == Qt::Key_F2 && plain) {
      EditCaption(ItemOf(GetFocusedNode()));
      pEvent->accept();
      return;
    }
    if (pEvent->matches(QKeySequence::Copy) || pEvent->matches(QKeySequence::Cut)) {
      CopySelectionToClipboard(pEvent->matches(QKeySequence::Cut));
      pEvent->accept();
      return;
    }
#ifndef NDEBUG
    // Present in debug builds only: Ctrl+Shift+Alt+E throws out of the key handler.
    if (pEvent->key() == Qt::Key_E &&
        pEvent->modifiers() == (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier))
      throw Exception("Test exception");
#endif
  }
  TVirtualStringTreeEx::keyPressEvent(pEvent);
}

// ---- Drag and drop ---------------------------------------------------------------------------

void TKivBaseShellListView::FillFileListData(QMimeData& pData, const std::vector<std::string>& pPaths,
                                             TKivDropEffect pEffect) {
  // The clipboard helper writes into the collector instead of the system clipboard, and the
  // formats are then copied one by one. Plain text goes through setText, the others keep their
  // MIME names.
  auto collector = std::make_shared<TMimeCollector>();
  TClipboard clipboard(collector);
  SetClipboardFileList(clipboard, pPaths, pEffect);
  for (const auto& [mime, bytes] : collector->Contents) {
    if (mime == MimeText) pData.setText(QString::fromStdString(bytes));
    else pData.setData(QString::fromStdString(mime), QByteArray::fromStdString(bytes));
  }
}

void TKivBaseShellListView::CopySelectionToClipboard(bool pCut) {
  std::vector<std::string> paths;
  for (TKivCheckableListItem* item : SelectedItems())
    if (!item->Path.empty()) paths.push_back(item->Path);
  if (paths.empty()) return;
  // A cut differs from a copy only in the effect stored with the paths; no file is touched here.
  // Without an available clipboard nothing happens.
  if (TClipboard* clipboard = GetClipboardSafe(true))
    SetClipboardFileList(*clipboard, paths, pCut ? TKivDropEffect::deMove : TKivDropEffect::deCopy);
}

void TKivBaseShellListView::SetOleDragDrop(bool pValue) {
  fOleDragDrop = pValue;
  setAcceptDrops(pValue);
}

void TKivBaseShellListView::SetDropMenuChooser(
    std::function<TKivDropEffect(const std::vector<TKivDropEffect>& pOffered)> pChooser) {
  DropMenuChooser() = std::move(pChooser);
}

// A right-button drop asks the user, so this may block in a menu. Otherwise Ctrl+Shift means link,
// Ctrl copy and Shift move, and a forbidden wish gives none instead of a substitute. Without keys
// the first allowed of copy, move and link wins. With move and link allowed, no key gives move and
// Ctrl gives none.
TKivDropEffect TKivBaseShellListView::DropEffectFor(Qt::KeyboardModifiers pModifiers, Qt::MouseButtons pButtons) {
  const uint32_t allowed = DropEffectsToMask(fAllowedDropEffects);
  auto may = [allowed](TKivDropEffect pEffect) { return (allowed & ToDropEffect(pEffect)) != 0; };
  if (allowed == 0) return TKivDropEffect::deNone;
  if (pButtons & Qt::RightButton) {
    std::vector<TKivDropEffect> offered;
    for (TKivDropEffect effect : {TKivDropEffect::deMove, TKivDropEffect::deCopy, TKivDropEffect::deLink})
      if (may(effect)) offered.push_back(effect);
    TKivDropEffect chosen = TKivDropEffect::deNone;
    if (DropMenuChooser()) {
      chosen = DropMenuChooser()(offered);
    } else {
      QMenu menu(this);
      menu.setObjectName("DropMenu");
      std::vector<std::pair<QAction*, TKivDropEffect>> entries;
      for (TKivDropEffect effect : offered) {
        const char* caption = effect == TKivDropEffect::deMove   ? "&Move here"
                              : effect == TKivDropEffect::deCopy ? "&Copy here"
                                                                 : "Create &link here";
        entries.emplace_back(menu.addAction(caption), effect);
      }
      menu.addSeparator();
      menu.addAction("Cancel");
      QAction* picked = menu.exec(QCursor::pos());
      for (const auto& [action, effect] : entries)
        if (action == picked) chosen = effect;
    }
    // The chooser function may return anything, so its answer counts only if it was among the
    // effects offered. A cancelled menu leaves deNone.
    return std::find(offered.begin(), offered.end(), chosen) != offered.end() ? chosen : TKivDropEffect::deNone;
  }
  TKivDropEffect wanted = TKivDropEffect::deDefault;
  const bool ctrl = pModifiers & Qt::ControlModifier, shift = pModifiers & Qt::ShiftModifier;
  if (ctrl && shift) wanted = TKivDropEffect::deLink;
  else if (ctrl) wanted = TKivDropEffect::deCopy;
  else if (shift) wanted = TKivDropEffect::deMove;
  if (wanted != TKivDropEffect::deDefault) return may(wanted) ? wanted : TKivDropEffect::deNone;
  for (TKivDropEffect effect : {TKivDropEffect::deCopy, TKivDropEffect::deMove, TKivDropEffect::deLink})
    if (may(effect)) return effect;
  return TKivDropEffect::deNone;
}

// Addresses that aren't local files are dropped. An empty result makes the drag handlers refuse,
// so a drag of web links alone isn't accepted.
std::vector<std::string> TKivBaseShellListView::LocalFilesOf(const QMimeData* pData) {
  std::vector<std::string> files;
  if (pData && pData->hasUrls())
    for (const QUrl& url : pData->urls())
      if (url.isLocalFile()) files.push_back(url.toLocalFile().toStdString());
  return files;
}

// Effects without a case of their own, the default one included, are reported as a copy.
Qt::DropAction TKivBaseShellListView::QtDropAction(TKivDropEffect pEffect) {
  switch (pEffect) {
  case TKivDropEffect::deMove: return Qt::MoveAction;
  case TKivDropEffect::deLink: return Qt::LinkAction;
  case TKivDropEffect::deNone: return Qt::IgnoreAction;
  default: return Qt::CopyAction;
  }
}

void TKivBaseShellListView::dragEnterEvent(QDragEnterEvent* pEvent) {
  // Needs a drop handler and at least one local file. A drag that began in this same list is
  // refused, so rows can't be dropped onto their own list.
  if (!fOleDragDrop || !OnDropFiles || LocalFilesOf(pEvent->mimeData()).empty() || pEvent->source() == this) {
    pEvent->ignore();
    return;
  }
  pEvent->acceptProposedAction();
}

// The effect is worked out again at every move, so the cursor follows when Ctrl or Shift is
// pressed during the drag. Asking DropEffectFor with the right button down would open its menu in
// mid-drag.
void TKivBaseShellListView::dragMoveEvent(QDragMoveEvent* pEvent) {
  if (!fOleDragDrop || !OnDropFiles || LocalFilesOf(pEvent->mimeData()).empty() || pEvent->source() == this) {
    pEvent->ignore();
    return;
  }
  // The right button's choice comes at the drop; until then it shows as a copy.
  const TKivDropEffect effect = (pEvent->buttons() & Qt::RightButton)
                                    ? TKivDropEffect::deCopy
                                    : DropEffectFor(pEvent->modifiers(), pEvent->buttons());
  if (effect == TKivDropEffect::deNone) {
    pEvent->ignore();
    return;
  }
  pEvent->setDropAction(QtDropAction(effect));
  pEvent->accept();
}

void TKivBaseShellListView::dropEvent(QDropEvent* pEvent) {
  std::vector<std::string> files = LocalFilesOf(pEvent->mimeData());
  if (!fOleDragDrop || !OnDropFiles || files.empty() || pEvent->source() == this) {
    pEvent->ignore();
    return;
  }
  const TKivDropEffect effect = DropEffectFor(pEvent->modifiers(), pEvent->buttons());
  // Happens when the menu was cancelled or the keys ask for a forbidden effect. The event is still
  // accepted, but with IgnoreAction, so the source learns that nothing was copied or moved.
  if (effect == TKivDropEffect::deNone) {
    pEvent->setDropAction(Qt::IgnoreAction);
    pEvent->accept();
    return;
  }
  pEvent->setDropAction(QtDropAction(effect));
  pEvent->accept();
  // ItemOf turns a null node into a null item, so the handler must be prepared for a drop without
  // a target row.
  PVirtualNode target = GetNodeAt(pEvent->position().toPoint());
  OnDropFiles(*this, files, effect, ItemOf(target));
}

// ---- Icons, thumbnails, row height -----------------------------------------------------------

QIcon TKivBaseShellListView::ItemIcon(TKivCheckableListItem& pItem) {
  // The type's icon by the name at once; the content's icon and the link overlay follow.
  if (pItem.ImageIndex < 0 && !pItem.Path.empty())
    pItem.ImageIndex = TKivSystemImageList::GetIndexFromPathByExt(pItem.Path, TKivImageListSize::si_Small, false);
  // Asked once per row until RenewCancellationToken clears the flag; without it every paint would
  // queue another request.
  if (!pItem.IconRequested && !pItem.Path.empty()) RequestIcon(pItem);
  return pItem.ImageIndex >= 0 ? TKivSystemImageList::IconOf(pItem.ImageIndex, pItem.Overlay) : QIcon();
}

// Kind 0 sets the main icon and ignores a negative index; kind 1 sets the overlay, where a
// negative index removes it. Other kinds just repaint the row.
void TKivBaseShellListView::SetItemIcon(int32_t pIconIndex, int pKind, TKivCheckableListItem& pItem) {
  if (pKind == 1) pItem.Overlay = pIconIndex < 0 ? TKivIconOverlay::ovNone : static_cast<TKivIconOverlay>(pIconIndex);
  else if (pKind == 0 && pIconIndex >= 0 && pIconIndex != pItem.ImageIndex) pItem.ImageIndex = pIconIndex;
  InvalidateItem(&pItem);
}

void TKivBaseShellListView::SetIconSize(TKivIconSize pSize) {
  fIconSize = pSize;
  ApplyRowHeight();
}

void TKivBaseShellListView::SetThumbnails(bool pValue) {
  if (pValue == fThumbnails) return;
  fThumbnails = pValue;
  if (pValue) TKivThumbnailMaker::Install();
  // Every index goes back to -1 along with the emptied store, including those of rows marked as
  // having no picture, so these get another try.
  for (TKivCheckableListItem* item : Items()) item->ThumbnailIndex = -1;
  d->Thumbnails.clear();
  ApplyRowHeight();
}

void TKivBaseShellListView::SetThumbnailSize(int pWidth, int pHeight) {
  // The lower bound of 16 keeps the frame drawable. Pictures made for the old size are thrown away
  // and asked for again as rows are painted.
  fThumbnailWidth = std::max(16, pWidth);
  fThumbnailHeight = std::max(16, pHeight);
  for (TKivCheckableListItem* item : Items()) item->ThumbnailIndex = -1;
  d->Thumbnails.clear();
  ApplyRowHeight();
}

void TKivBaseShellListView::SetLineHeight(int pHeight) {
  if (pHeight == fLineHeight) return;
  // Zero, also used for negative input, means no wish of its own: the row height then follows the
  // icon size.
  fLineHeight = std::max(0, pHeight);
  ApplyRowHeight();
}

void TKivBaseShellListView::ApplyRowHeight() {
  if (fThumbnails) {
    setIconSize(QSize(fThumbnailWidth, fThumbnailHeight));
    SetDefaultNodeHeight(fThumbnailHeight + 4);
    // The pictures stand in the first column: room for them and the names beside them.
    if (ColumnCount() > 0 && GetColumnWidth(0) < fThumbnailWidth + 120) SetColumnWidth(0, fThumbnailWidth + 120);
  } else {
    const int icon = IconPixels(fIconSize);
    setIconSize(QSize(icon, icon));
    // The wished height is meant for 96 dpi and is scaled and rounded: 20 at 144 dpi becomes 30.
    // It then wins over a 16-pixel icon's 20, while a 48-pixel icon still forces 52.
    const int scaled = fLineHeight > 0 ? static_cast<int>(fLineHeight * logicalDpiY() / 96.0 + 0.5) : 0;
    SetDefaultNodeHeight(std::max(scaled, icon + 4));
  }
  viewport()->update();
}

// Fits the picture into a frame of exactly the thumbnail size. Larger pictures are shrunk keeping
// their shape, smaller ones are not enlarged: 400 by 200 in a frame of 100 by 100 becomes 100 by
// 50, drawn at x 0 and y 50.
void TKivBaseShellListView::SetThumbnailBitmap(const QImage& pImage, TKivCheckableListItem& pItem) {
  if (pImage.isNull()) return;
  const int w = fThumbnailWidth, h = fThumbnailHeight;
  QImage picture = pImage;
  if (picture.width() > w || picture.height() > h)
    picture = picture.scaled(w, h, Qt::KeepAspectRatio, Qt::SmoothTransformation);
  QImage frame(w, h, QImage::Format_ARGB32_Premultiplied);
  frame.fill(palette().color(QPalette::Base));
  {
    // The braces end the painter before the handler gets the frame, since an image shouldn't be
    // changed or replaced while a painter is active on it.
    QPainter painter(&frame);
    // Bottom edge kept, centred across.
    painter.drawImage((w - picture.width()) / 2, h - picture.height(), picture);
    if (fThumbnailBorderColor.isValid()) {
      painter.setPen(fThumbnailBorderColor);
      painter.setBrush(Qt::NoBrush);
      // One less in each direction, because a one-pixel outline covers one pixel more than the
      // size given and would lose its right and bottom edges.
      painter.drawRect(0, 0, w - 1, h - 1);
    }
  }
  if (OnThumbnailUpdated) OnThumbnailUpdated(*this, pItem, frame);
  // A handler can refuse the picture by emptying the frame. One of a different size is stretched
  // to the thumbnail size, so the store holds a uniform format.
  if (frame.isNull()) return;
  if (frame.size() != QSize(w, h)) frame = frame.scaled(w, h);
  // A row that already has a picture reuses its slot, so the positions other rows hold stay valid.
  if (pItem.ThumbnailIndex >= 0 && static_cast<size_t>(pItem.ThumbnailIndex) < d->Thumbnails.size()) {
    d->Thumbnails[static_cast<size_t>(pItem.ThumbnailIndex)] = QPixmap::fromImage(frame);
  } else {
    pItem.ThumbnailIndex = static_cast<int32_t>(d->Thumbnails.size());
    d->Thumbnails.push_back(QPixmap::fromImage(frame));
  }
  InvalidateItem(&pItem);
}

QPixmap TKivBaseShellListView::ThumbnailOf(const TKivCheckableListItem& pItem) const {
  if (pItem.ThumbnailIndex < 0 || static_cast<size_t>(pItem.ThumbnailIndex) >= d->Thumbnails.size()) return {};
  return d->Thumbnails[static_cast<size_t>(pItem.ThumbnailIndex)];
}

// ThumbnailIndex doubles as a state: -1 not asked, -2 under way, -3 no picture available, 0 and up
// a position in the store. Work is queued from -1 alone, which makes the call harmless to repeat
// at every paint.
void TKivBaseShellListView::RequestThumbnail(TKivCheckableListItem& pItem) {
  if (pItem.ThumbnailIndex != -1 || pItem.Path.empty()) return;
  pItem.ThumbnailIndex = -2;
  auto work = Make<TThumbnailWorkItem>(TKivItemIdList::CreateSimpleIdList(pItem.Path), fThumbnailWidth,
                                       fThumbnailHeight, &d->Viewer, 0, d->Viewer.Ask(pItem),
                                       Ref<ICancellationIndicator>(fToken), false, 0, false);
  TThumbnailThreadPool::Instance()->AddWorkItem(Ref<IWorkItem>(work.Get()), TPriority::Normal);
}

void TKivBaseShellListView::ThumbnailArrived(TKivCheckableListItem& pItem, const std::string& pPng) {
  QImage image;
  if (!pPng.empty()) image.loadFromData(QByteArray::fromStdString(pPng), "PNG");
  if (image.isNull()) {
    // No picture: the row keeps its icon and is not asked for again.
    pItem.ThumbnailIndex = -3;
    return;
  }
  // Leaves the "under way" state, so that SetThumbnailBitmap sees a row without a slot and appends
  // a new one.
  pItem.ThumbnailIndex = -1;
  SetThumbnailBitmap(image, pItem);
}

void TKivBaseShellListView::RequestIcon(TKivCheckableListItem& pItem) {
  pItem.IconRequested = true;
  // One work item is asked for both the main icon and the overlay, which arrive as separate calls
  // under the same tag. It holds the token current at this moment, so a later renewal cancels it.
  auto work = Make<TIconWorkItem>(pItem.Path, TKivIconTypes{TKivIconType::itNormal, TKivIconType::itOverlay},
                                  &d->Viewer, d->Viewer.Ask(pItem), Ref<ICancellationIndicator>(fToken));
  TWorkerPool::GlobalInstance()->AddWorkItem(Ref<IWorkItem>(work.Get()), TPriority::Normal);
}

void TKivBaseShellListView::IconArrived(TKivCheckableListItem& pItem, int32_t pIconIndex, bool pOverlay) {
  if (!pOverlay) {
    const int32_t index = TKivSystemImageList::DrawableIndex(pIconIndex);
    // An index that can't be drawn leaves the provisional icon in place, and an unchanged one
    // returns before the repaint.
    if (index < 0 || index == pItem.ImageIndex) return;
    pItem.ImageIndex = index;
  } else {
    // Only the link overlay comes from the item's content; the others are the view's.
    const TKivIconOverlay overlay = pIconIndex == 1 ? TKivIconOverlay::ovLink : TKivIconOverlay::ovNone;
    // An answer of "no overlay" removes a link mark but leaves any other overlay, because those
    // were set by the view and the file's content says nothing about them.
    if (pItem.Overlay == overlay || (overlay == TKivIconOverlay::ovNone && pItem.Overlay != TKivIconOverlay::ovLink))
      return;
    pItem.Overlay = overlay;
  }
  InvalidateItem(&pItem);
}

// ---- Refresh ---------------------------------------------------------------------------------

void TKivBaseShellListView::RenewCancellationToken() {
  // Cancelling comes first, so answers for the old state are dropped before new requests can start
  // under the fresh token.
  fToken->Cancel();
  fToken = TCancellationToken::Construct();
  // What the cancelled work was to bring is asked for again when the rows are painted.
  for (TKivCheckableListItem* item : Items()) {
    item->IconRequested = false;
    // Only pictures under way go back to "not asked". Finished ones keep their slot, and rows
    // known to have none aren't tried again.
    if (item->ThumbnailIndex == -2) item->ThumbnailIndex = -1;
  }
}

void TKivBaseShellListView::FullRefresh() {
  // Voids the outstanding work before the rows are compared or rebuilt. SmartRefresh is virtual,
  // so a derived list's own version runs here.
  RenewCancellationToken();
  SmartRefresh();
}

std::optional<size_t> TKivBaseShellListView::ShowMenuEntries(const TKivMenu& pMenu, const QPoint& pGlobalPoint,
                                                             const char* pObjectName) {
  QMenu popup(this);
  popup.setObjectName(pObjectName);
  for (size_t i = 0; i < pMenu.size(); ++i) {
    if (pMenu[i].IsSeparator) {
      popup.addSeparator();
      continue;
    }
    // The action carries its position in pMenu, separators counted, so the result can index the
    // caller's menu directly. For Open, a separator and Delete, choosing Delete returns 2; closing
    // the menu without a choice returns nullopt.
    popup.addAction(QString::fromStdString(pMenu[i].Caption))->setData(static_cast<qulonglong>(i));
  }
  QAction* chosen = popup.exec(pGlobalPoint);
  if (!chosen) return std::nullopt;
  return static_cast<size_t>(chosen->data().toULongLong());
}

} // namespace kiv
