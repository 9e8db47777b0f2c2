/*
 * Shows a folder's contents as rows of a tree view and runs file commands on them. Navigation goes
 * through Navigate, which stores the old view settings, clears the rows, applies the new folder's
 * settings and calls FullRefresh; that lists local folders directly, virtual ones through a
 * browser and slow ones on a worker. ShellChange applies single changes to the rows and otherwise
 * starts a delayed SmartRefresh. The map fByName must stay in step with the rows, and fIsUpdating,
 * fIgnoreChanges and fDestroying hold notifications back. Commands on the selection or the folder
 * pass DoBeforeCommand before they act.
 */
#include "shell/controls/Kiv.Shell.List.h"

#include "shell/namespace/Corvanel.h"
#include "ui/controls/Kiv.Clipboard.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.NaturalSortKey.h"
#include "shell/controls/Kiv.Shell.BackgroundMenu.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "shell/controls/Kiv.Shell.Dialogs.FileOperation.h"
#include "shell/controls/Kiv.Shell.NewFileMenu.h"
#include "shell/controls/Kiv.Shell.OperationRunner.h"
#include "lib/core/Kiv.StringUtils.h"
#include "shell/controls/Kiv.SystemImageList.h"
#include "shell/controls/Kiv.Shell.NavigationKeys.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/controls/Kiv.UI.RaziRovorAzidodovir.h"
#include "shell/namespace/KivWorkItems.h"
#include "shell/namespace/Shell_Win32.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QScrollBar>
#include <QUrl>

#include <algorithm>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {

namespace {

using SO = TKivShellShowOption;
using E = TNotificationEvent;
using Op = TKivShellOperation;

// Shared by the notifier's filter in the constructor and by the watch of the folder in
// WatchFolder, so both let the same events through.
TNotificationEvents ShellListEvents() {
  return {E::neFileChange,  E::neFileCreate,  E::neFileDelete,   E::neFileRename,   E::neDriveAdd,
          E::neDriveRemove, E::neShellDriveAdd, E::neMediaInsert, E::neMediaRemove, E::neFolderCreate,
          E::neFolderDelete, E::neFolderRename, E::neFolderUpdate, E::neNetShare};
}

// "/home/a" gives "/home" and "/home" gives "/". The root gives itself, so a loop that climbs must
// stop when the path no longer changes; a text without a slash gives an empty string.
std::string ListParentPath(const std::string& pPath) {
  const size_t slash = pPath.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? std::string("/") : pPath.substr(0, slash);
}

// A text without a slash comes back whole; a path that ends in a slash, the root included, gives
// an empty name.
std::string ListNameOf(const std::string& pPath) {
  const size_t slash = pPath.find_last_of('/');
  return slash == std::string::npos ? pPath : pPath.substr(slash + 1);
}

// The root already ends in a slash, so "/" and "etc" give "/etc" and not "//etc". An empty folder
// gives the bare name.
std::string ListJoin(const std::string& pFolder, const std::string& pName) {
  if (pFolder.empty()) return pName;
  return pFolder.back() == '/' ? pFolder + pName : pFolder + "/" + pName;
}

// A link to a folder lists as a folder, as the file managers show it.
bool ListsAsFolder(int pDirFd, const char* pName) {
  struct stat st {};
  // With flags of 0 the call follows links, so a link counts by its target; a dangling link fails
  // and counts as a file.
  return fstatat(pDirFd, pName, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// The key an item of a folder is known by: its name, or for a virtual item its shown name.
std::string ListKeyOf(const Ref<IItemIdList>& pItem) {
  // Null gives an empty key, which AddItemFor refuses to list.
  if (!pItem) return {};
  std::string name = pItem->Name();
  return name.empty() ? pItem->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder) : name;
}

// Null, an invalid item, the root and a failing lookup all give null, so callers have one result
// to test.
Ref<IItemIdList> ListParentOf(const Ref<IItemIdList>& pItem) {
  if (!pItem || pItem->IsInvalid() || pItem->Depth() == 0) return nullptr;
  try {
    return pItem->GetParent();
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Qt stacks override cursors, so each one set needs exactly one restore. The destructor gives it
// on every way out of FullRefresh, early returns included.
struct TListWaitCursor {
  TListWaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
  ~TListWaitCursor() { QApplication::restoreOverrideCursor(); }
};

// Runs its procedure when the scope ends, by return or by exception. Keep it in a named variable:
// an unnamed one would run at the end of its own statement.
template <class F>
struct TListOnExit {
  F fProc;
  ~TListOnExit() { fProc(); }
};
// Deduces the type of a lambda given in braces, which has no name to write out.
template <class F>
TListOnExit(F) -> TListOnExit<F>;

} // namespace

// ---- Item and auto-scroll --------------------------------------------------------------------

Ref<IItemIdList> TKivShellListItem::ItemIdList() {
  // Parsed on first use and then kept. SetItemIdList(nullptr) makes the next call parse the
  // current Path again, which a rename and a change notification rely on. The parent-folder row
  // has no Path and is given its list when it is made.
  if (!fItemIdList && !Path.empty()) fItemIdList = TKivItemIdList::Parse(Path);
  return fItemIdList;
}

// Scrolls one step when the point is within 25 pixels of the left or right edge or 20 of the top
// or bottom; a corner scrolls both ways. In a viewport 400 wide, x = 10 scrolls left, x = 380
// right and x = 375 not at all. The result tells whether the point was in a margin.
bool DragAutoScroll(QAbstractScrollArea& pControl, const QPoint& pViewportPoint) {
  const QWidget* port = pControl.viewport();
  const int x = pViewportPoint.x(), y = pViewportPoint.y();
  bool inMargin = false;
  auto step = [&inMargin](QScrollBar* pBar, int pDirection) {
    inMargin = true;
    // A bar without a range is left alone, but the point still counts as in the margin, so the
    // result does not depend on whether anything could scroll.
    if (pBar && pBar->maximum() - pBar->minimum() > 0)
      pBar->triggerAction(pDirection < 0 ? QAbstractSlider::SliderSingleStepSub : QAbstractSlider::SliderSingleStepAdd);
  };
  if (x < 25) step(pControl.horizontalScrollBar(), -1);
  else if (x > port->width() - 25) step(pControl.horizontalScrollBar(), 1);
  if (y < 20) step(pControl.verticalScrollBar(), -1);
  else if (y > port->height() - 20) step(pControl.verticalScrollBar(), 1);
  return inMargin;
}

// ---- View settings ---------------------------------------------------------------------------

namespace {

// Describes the list's own columns to its view settings: the defaults are the list's.
class TShellListColumnProvider : public TInterfacedObject, public virtual IKivShellColumnProvider {
public:
  // Holds a plain reference and does not keep the list alive, so it must not be asked once the
  // list is gone.
  explicit TShellListColumnProvider(TKivShellList& pList) : fList(pList) {}

  // The folder is not looked at: the columns are the same for all folders. Column 0 is included
  // even if it is not marked as visible by default, so the defaults contain the name.
  TMetaDataArray GetColumns(const Ref<IItemIdList>&, bool pAll) override {
    TMetaDataArray ids;
    for (int i = 0; i < fList.ShellColumnCount(); ++i)
      if (pAll || i == 0 || fList.ShellColumn(i).VisibleByDefault) ids.push_back(fList.ShellColumn(i).Id);
    return ids;
  }

  TColumnInfo GetColumnInfo(const Ref<IItemIdList>&, const TShellColumnId& pColumn) override {
    const int index = fList.ColumnOf(pColumn);
    // A column the list does not have is described from the property system instead of being
    // refused.
    if (index < 0) return TKivShellColumnProvider::GetColumnInfoFromPropertySystem(pColumn);
    const TKivShellListColumn& column = fList.ShellColumn(index);
    TColumnInfo info = DefaultColumnInfo();
    info.fShellColumn = column.Id;
    info.fShellIndex = column.ShellIndex;
    info.fTitle = column.Title;
    // Raised to at least 1 before the cast, because a negative width would turn into a huge
    // unsigned one.
    info.fWidth = static_cast<uint32_t>(std::max(1, column.DefaultWidth));
    info.fAlignment = column.Alignment == TVTAlignment::taRightJustify ? TAlignment::taRightJustify
                      : column.Alignment == TVTAlignment::taCenter     ? TAlignment::taCenter
                                                                       : TAlignment::taLeftJustify;
    info.fVisibleByDefault = column.VisibleByDefault;
    return info;
  }

private:
  TKivShellList& fList;
};

// Stored widths beyond this are taken as damage: the column gets its default width.
constexpr uint32_t cMaxStoredColumnWidth = 8192;

} // namespace

void TKivShellList::SetPersistViewSettings(TKivPersistViewSettings pValue) {
  if (pValue == fPersistViewSettings && fViewSettings) return;
  // Must come before the keeper is replaced: the current columns belong to the old keeper and its
  // folder.
  StoreViewSettings();
  fPersistViewSettings = pValue;
  fViewSettings = CreateViewSettings(pValue, Make<TShellListColumnProvider>(*this));
  // Null says that the new keeper has opened no folder yet. StoreViewSettings then writes nothing,
  // and ApplyViewSettings can tell the first folder of a Temporary keeper by it.
  fViewSettingsFolder = nullptr;
  if (Ref<IItemIdList> folder = FolderIdList(); folder && fFilled) ApplyViewSettings(folder);
}

void TKivShellList::ApplyViewSettings(const Ref<IItemIdList>& pFolder) {
  if (!fViewSettings || !pFolder || ColumnCount() == 0) return;
  // The changes below make the header send its signals. The flag keeps ViewSettingsChanged from
  // taking them for the user's changes and storing a half-applied state; the guard lifts it on
  // every way out.
  fApplyingViewSettings = true;
  TListOnExit done{[this] { fApplyingViewSettings = false; }};
  std::vector<TColumnInfo> columns;
  try {
    if (!fViewSettings->Open(pFolder, fViewStateName)) return;
    // Kept in memory: the first folder starts from the columns and sort the list has now, so
    // that what was set before it stays.
    const bool seed = !fViewSettingsFolder && fPersistViewSettings == TKivPersistViewSettings::Temporary;
    fViewSettingsFolder = pFolder;
    // StoreViewSettings returns at once without a folder or while the flag is set. The folder is
    // therefore set just before, and the flag is lifted for this one call.
    if (seed) {
      fApplyingViewSettings = false;
      StoreViewSettings();
      fApplyingViewSettings = true;
    }
    columns = fViewSettings->ReadColumnInfo();
  } catch (const Exception&) {
    // Settings that cannot be read leave the columns as they are.
    fViewSettingsFolder = pFolder;
    return;
  }
  // Pairs of column index and stored width, in the order the columns are to stand. Columns the
  // list does not have and repeated ones are skipped, so each index occurs once.
  std::vector<std::pair<int, uint32_t>> shown;
  for (const TColumnInfo& info : columns) {
    const int column = ColumnOf(info.fShellColumn);
    if (column < 0 || std::any_of(shown.begin(), shown.end(), [column](const auto& p) { return p.first == column; }))
      continue;
    shown.emplace_back(column, info.fWidth);
  }
  // The name is always shown.
  if (std::none_of(shown.begin(), shown.end(), [](const auto& p) { return p.first == 0; }))
    shown.insert(shown.begin(), {0, 0});
  // Columns that the settings do not name are hidden here, so what was visible for the previous
  // folder does not carry over.
  for (int i = 0; i < ColumnCount(); ++i)
    SetColumnVisible(i, std::any_of(shown.begin(), shown.end(), [i](const auto& p) { return p.first == i; }));
  for (size_t position = 0; position < shown.size(); ++position) {
    const auto [column, width] = shown[position];
    SetColumnPosition(column, static_cast<int>(position));
    // A stored width of 0 or above 8192 becomes the column's default. The name column inserted
    // above carries 0 for this purpose.
    SetColumnWidth(column, width > 0 && width <= cMaxStoredColumnWidth ? static_cast<int>(width)
                                                                       : ShellColumn(column).DefaultWidth);
  }
  // These values stand if the keeper throws: the name column, ascending, and no change of view
  // mode. If it throws partway, what was read before stays in use.
  int sortColumn = 0;
  int8_t direction = 1;
  uint8_t viewMode = 7;
  try {
    // A sort column the list does not have has a negative index and falls back to 0, the name.
    sortColumn = std::max(0, ColumnOf(fViewSettings->GetSortColumnId()));
    direction = fViewSettings->GetSortDirection();
    viewMode = fViewSettings->GetViewMode();
  } catch (const Exception&) {
  }
  // The list shows thumbnails (4) or details; a keeper without view modes (7) leaves it.
  if (viewMode != 7) SetThumbnails(viewMode == 4);
  SetSortColumn(sortColumn);
  SetReverseSortOrder(direction == -1);
  FitAutoSizeColumn();
}

void TKivShellList::StoreViewSettings() {
  // A direct call does the work of the delayed one, so the timer need not fire afterwards.
  fViewSettingsTimer.stop();
  // Nothing is written before a folder has been opened in the keeper, or while its settings are
  // being applied.
  if (!fViewSettings || !fViewSettingsFolder || fApplyingViewSettings || ColumnCount() == 0) return;
  std::vector<int> shown;
  for (int i = 0; i < ColumnCount(); ++i)
    if (TVirtualStringTreeEx::IsColumnVisible(i)) shown.push_back(i);
  // Stored in the order on the screen, not by index: ApplyViewSettings turns the place in this
  // sequence back into a position.
  std::sort(shown.begin(), shown.end(), [this](int a, int b) { return GetColumnPosition(a) < GetColumnPosition(b); });
  std::vector<TColumnInfo> columns;
  for (int column : shown) {
    TColumnInfo info = DefaultColumnInfo();
    info.fShellColumn = ShellColumn(column).Id;
    info.fShellIndex = ShellColumn(column).ShellIndex;
    info.fTitle = ShellColumn(column).Title;
    info.fWidth = static_cast<uint32_t>(std::max(1, GetColumnWidth(column)));
    columns.push_back(std::move(info));
  }
  try {
    fViewSettings->WriteColumnInfo(columns);
    // An unsorted list, or a sort column outside the list's own, leaves the stored sort as it was.
    if (SortColumn() >= 0 && SortColumn() < ShellColumnCount())
      fViewSettings->SetSortColumn({ShellColumn(SortColumn()).Id, ReverseSortOrder() ? -1 : 1});
    // Written as 4 for thumbnails and 3 for details. ApplyViewSettings reads anything other than 4
    // and 7 as details.
    fViewSettings->SetViewMode(GetThumbnails() ? 4 : 3);
  } catch (const Exception& e) {
    // A settings file that cannot be written costs the remembered view, not the list.
    TDebug::Log("View settings not kept: " + std::string(e.what()));
  }
}

// Each call starts the 500 ms wait again: changes at 0, 200 and 400 ms lead to one store at about
// 900 ms.
void TKivShellList::ViewSettingsChanged() {
  if (fApplyingViewSettings || !fViewSettingsFolder || fDestroying) return;
  fViewSettingsTimer.start();
}

// ---- Construction ----------------------------------------------------------------------------

TKivShellList::TKivShellList(QWidget* pParent)
    : TKivBaseShellListView(pParent), fLifeToken(TCustomCancellationToken::Construct()),
      fHistory(Make<TPidlHistory>()),
      fShowOptions{SO::soShowNethood, SO::soShowRecycleBin, SO::soShowFiles, SO::soShowShellNames} {
  setObjectName("ShellList");
  // Editing is switched on in general; OnEditing below decides for each row and column.
  SetOption(toEditable, true);
  // Matches the initial show options, which lack soShowErrorMessages. SetShowOptions keeps the two
  // in step later.
  fCorvanel.ShowErrorMessages = false;
  fCorvanel.FileSystemOnly = false;
  // Only sets the folder to start from. Nothing is listed until the list is first shown, navigated
  // or refreshed.
  fCorvanel.SetSpecialFolder(TKivShellFolder::SF_DRIVES);
  // The browser's veto chain asks the list's handler; every command of the list passes it.
  fCorvanel.OnBeforeCommand = [this](TCorvanel&, TBeforeCommandEventArgs& pArgs) {
    if (OnBeforeCommand) OnBeforeCommand(pArgs);
  };
  // The columns and the first sort come before the header's signals are connected, so building
  // them does not count as a change to be stored.
  CreateDefaultColumns();
  SetSortColumn(0);
  fViewSettings = CreateViewSettings(fPersistViewSettings, Make<TShellListColumnProvider>(*this));
  // Column drags and resizes come in bursts: they are kept once the header is still.
  fViewSettingsTimer.setSingleShot(true);
  fViewSettingsTimer.setInterval(500);
  connect(&fViewSettingsTimer, &QTimer::timeout, this, [this] { StoreViewSettings(); });
  connect(Header(), &QHeaderView::sectionResized, this, [this] { ViewSettingsChanged(); });
  connect(Header(), &QHeaderView::sectionMoved, this, [this] { ViewSettingsChanged(); });
  connect(Header(), &QHeaderView::sortIndicatorChanged, this, [this] { ViewSettingsChanged(); });

  // A node without an item and the parent-folder row get no key; CompareItems settles the place of
  // the latter.
  OnGetSortKey = [this](PVirtualNode pNode, int pColumn, TSortKey& pKey) {
    auto* item = static_cast<TKivShellListItem*>(ItemOf(pNode));
    return item && SortKeyOf(*item, pColumn, pKey);
  };
  // The command acts on the selection, so the double click counts only if the row hit is selected.
  // One on the check box is left alone.
  OnDoubleClick = [this](PVirtualNode pHit, bool pOnCheckBox) {
    if (!pHit || pOnCheckBox || !IsSelected(pHit)) return false;
    InvokeCommandOnSelected(TShellCommand(TShellAction::saDefault));
    return true;
  };
  OnDropFiles = [this](TKivBaseShellListView&, const std::vector<std::string>& pFiles, TKivDropEffect pEffect,
                       TKivCheckableListItem* pTarget) {
    DropFiles(pFiles, pEffect, static_cast<TKivShellListItem*>(pTarget));
  };
  // Drags are made from paths, so the parent-folder row and items without a path cannot start one.
  // An allowed set that contains deNone blocks all dragging.
  OnDragAllowed = [this](PVirtualNode pNode) {
    auto* item = static_cast<TKivShellListItem*>(ItemOf(pNode));
    return GetOleDragDrop() && item && !item->IsParentFolder && !item->Path.empty() &&
           !GetAllowedDragEffects().Contains(TKivDropEffect::deNone);
  };
  // Only the name of an item with a path can be edited. The rename is put to the veto chain here
  // too, so an edit that does not start in InvokeCommandOnSelected is also asked about.
  OnEditing = [this](PVirtualNode pNode, int pColumn) {
    auto* item = static_cast<TKivShellListItem*>(ItemOf(pNode));
    if (GetReadOnly() || pColumn != 0 || !item || item->IsParentFolder || item->Path.empty()) return false;
    Ref<TItemIdListCollection> items = Make<TItemIdListCollection>();
    items->Add(item->ItemIdList());
    return DoBeforeCommand(TShellCommand(TShellAction::saRename), Ref<IItemIdListCollection>(items.Get()));
  };
  // A rename in place renames the file; the row is then known by its new name.
  auto rename = OnNewText;
  // The handler installed before runs first, and whether it renamed the file is read from the
  // item's Path. If the name changed, the row moves to its new key in fByName, or later
  // notifications would not find it. The cached id list and size belonged to the old path and are
  // dropped.
  OnNewText = [this, rename](PVirtualNode pNode, int pColumn, const std::string& pText) {
    auto* item = static_cast<TKivShellListItem*>(ItemOf(pNode));
    const std::string old = item ? item->Name : std::string();
    rename(pNode, pColumn, pText);
    if (!item || ListNameOf(item->Path) == old) return;
    fByName.erase(old);
    item->Name = ListNameOf(item->Path);
    item->SetItemIdList(nullptr);
    item->StatRead = false;
    fByName[item->Name] = item;
  };
  // The parent-folder row has no path of its own, so its hint shows the folder it leads to.
  OnGetHint = [this](PVirtualNode pNode, int) {
    auto* item = static_cast<TKivShellListItem*>(ItemOf(pNode));
    return item ? (item->IsParentFolder ? ListParentPath(fFolderPath) : item->Path) : std::string();
  };
  auto paint = OnPaintText;
  // Attributes are read when a row is first painted, and only if one of the two colours is wanted,
  // so rows never scrolled into view cost no read. RefreshItem makes the next paint read them
  // again.
  OnPaintText = [this, paint](PVirtualNode pNode, int pColumn, QStyleOptionViewItem& pOption) {
    if (paint) paint(pNode, pColumn, pOption);
    auto* item = static_cast<TKivShellListItem*>(ItemOf(pNode));
    if (!item) return;
    if (!item->AttributesRead &&
        (fShowOptions.Contains(SO::soColorCompressed) || fShowOptions.Contains(SO::soColorEncrypted))) {
      // Set before the attempt, so a file whose attributes cannot be read is not tried again at
      // each paint.
      item->AttributesRead = true;
      uint32_t attributes = 0;
      if (!item->Path.empty() && GetFileAttributesOf(item->Path, attributes)) {
        if (attributes & faAttr::Compressed) item->Flags.Include(TKivShellItemFlag::sitCompressed);
        if (attributes & faAttr::Encrypted) item->Flags.Include(TKivShellItemFlag::sitEncrypted);
      }
    }
    if (QColor color = ShellItemTextColor(item->Flags, fShowOptions); color.isValid())
      pOption.palette.setColor(QPalette::Text, color);
    // Applied last, so the greyed look of a cut or hidden item wins over the colours for
    // compressed and encrypted ones.
    if (item->Cut) pOption.palette.setColor(QPalette::Text, pOption.palette.color(QPalette::Disabled, QPalette::Text));
  };

  fUpdateTimer.setSingleShot(true);
  // The starting value; FullRefresh lengthens it with the number of rows.
  fUpdateTimer.setInterval(300);
  connect(&fUpdateTimer, &QTimer::timeout, this, [this] { UpdateTimerElapsed(); });

  fShellChangeNotifier = Make<TKivShellChangeNotifier>();
  fShellChangeNotifier->SetRecursive(false);
  // Off until there is a folder to watch. FullRefresh turns it on when automatic refresh is set.
  fShellChangeNotifier->SetEnabled(false);
  fShellChangeNotifier->SetEventFilter(ShellListEvents());
  fShellChangeNotifier->SetNotifyAsynchronously(true);
  // Captured by value in the handlers, so the token outlives the list. They test it before they
  // touch the list, and the destructor cancels it.
  Ref<ICancellationToken> token = fLifeToken;
  fShellChangeNotifier->SetOnChangePIDL(
      [this, token](void*, TNotificationEvent pEvent, const Ref<IItemIdList>& p1, const Ref<IItemIdList>& p2) {
        if (token->IsCancellationRequested()) return;
        // A change of a local folder comes on the main thread and is taken at once; one from a
        // worker (a slow folder's, a background listing's) waits its turn on the main thread.
        if (IsMainThread()) {
          ShellChange(pEvent, p1, p2);
          return;
        }
        // The queued call runs after this one has returned, so it needs references of its own to
        // the two items.
        Ref<IItemIdList> first = p1, second = p2;
        TMainThreadQueue::Queue([this, token, pEvent, first, second] {
          // Tested again here, since the list may have been destroyed while the call waited in the
          // queue.
          if (!token->IsCancellationRequested()) ShellChange(pEvent, first, second);
        });
      });
}

TKivShellList::~TKivShellList() {
  // First of all, while the columns and the keeper are still intact. The flags and the cancelled
  // token that follow stop callbacks before the rows are taken down.
  StoreViewSettings();
  fDestroying = true;
  fIgnoreChanges = true;
  fLifeToken->Cancel();
  fUpdateTimer.stop();
  if (fListingItem) fListingItem->Cancel();
  fShellChangeNotifier->SetOnChangePIDL({});
  fShellChangeNotifier->SetEnabled(false);
  if (fShellLink) fShellLink->UnregisterShellControl(this);
  // The map holds plain pointers to the rows, so it is emptied before they are deleted.
  fByName.clear();
  Clear();
  fShellChangeNotifier = nullptr;
}

void TKivShellList::CreateDefaultColumns() {
  // The columns are made once; later calls change nothing.
  if (ColumnCount() > 0) return;
  // The browser's detail columns as the namespace root describes them; those not on by default
  // stay hidden until the user shows them.
  TCorvanel browser;
  browser.SetFolderIdList(GetDesktopFolder());
  for (int32_t index = 0;; ++index) {
    const TShellColumnId id = browser.GetShColumnIdFromColumnNumber(index);
    // Columns are numbered without gaps, and the first number without a valid id ends the loop.
    if (!TShellColumnIdHelper::IsValid(id)) break;
    TKivColumnInfo info;
    browser.GetColumnInfo(index, info);
    TKivShellListColumn column;
    column.Id = id;
    column.Title = info.Title;
    // The name gets 260 pixels, the others nine eighths of the browser's width but at least 80:
    // 120 becomes 135, while 64 would become 72 and is raised to 80.
    column.DefaultWidth = index == 0 ? 260 : std::max(80, info.Width * 9 / 8);
    column.Alignment = info.Alignment == 1 ? TVTAlignment::taRightJustify : TVTAlignment::taLeftJustify;
    column.ShellIndex = index;
    column.VisibleByDefault = info.VisibleByDefault;
    AddShellColumn(column);
  }
}

// ---- Cells, order, icons ---------------------------------------------------------------------

std::string TKivShellList::CellText(TKivCheckableListItem& pItem, int pColumn) {
  // The casts to TKivShellListItem here and below rely on the list holding no other kind of row.
  auto& item = static_cast<TKivShellListItem&>(pItem);
  if (item.IsParentFolder) return {};
  // A folder has no size of its own to show.
  if (item.IsFolder() && ShellColumn(pColumn).Id == TShellColumns::Size()) return {};
  return TKivBaseShellListView::CellText(pItem, pColumn);
}

void TKivShellList::ReadStat(TKivShellListItem& pItem) const {
  if (pItem.StatRead) return;
  // Set before the attempt, so a file that cannot be read is not asked again until RefreshItem
  // clears the mark. Its Size then stays as it was.
  pItem.StatRead = true;
  struct stat st {};
  // stat follows links, so a link shows the size of its target.
  if (pItem.Path.empty() || stat(pItem.Path.c_str(), &st) != 0) return;
  pItem.Size = static_cast<int64_t>(st.st_size);
}

bool TKivShellList::SortKeyOf(TKivShellListItem& pItem, int pColumn, TSortKey& pKey) {
  // The parent-folder row stays first in both directions: the comparison places it.
  if (pItem.IsParentFolder) return false;
  // The name decides between rows that are otherwise equal. Names are unique in fByName, so two
  // listed items do not tie completely.
  pKey.TieBreak = pItem.Name;
  // The number is compared before the text, so in ascending order all folders come before all
  // files.
  pKey.Number = pItem.IsFolder() ? 0 : 1;
  if (pColumn <= 0) {
    pKey.Text = NaturalSortKey(pItem.Caption);
  } else if (ShellColumn(pColumn).Id == TShellColumns::Size()) {
    ReadStat(pItem);
    // Folders get -1, just below an empty file's 0. The text stays empty for this column, so
    // folders are ordered among themselves by name.
    pKey.Number = pItem.IsFolder() ? -1 : pItem.Size;
  } else {
    // The dates read as year, month, day and time: their texts sort as the dates do.
    pKey.Text = NaturalSortKey(CellText(pItem, pColumn));
  }
  return true;
}

int TKivShellList::CompareItems(TKivCheckableListItem& pFirst, TKivCheckableListItem& pSecond, int pColumn) {
  auto& a = static_cast<TKivShellListItem&>(pFirst);
  auto& b = static_cast<TKivShellListItem&>(pSecond);
  // The parent-folder row first, whichever way the list is sorted.
  const bool descending = ReverseSortOrder();
  // The caller negates the result for a descending sort, as SortedPosition does, so what must not
  // turn round is negated here beforehand. For the parent row in a descending list -1 becomes 1,
  // and the caller makes it -1 again: still first.
  if (a.IsParentFolder != b.IsParentFolder) return (a.IsParentFolder ? -1 : 1) * (descending ? -1 : 1);
  TSortKey x, y;
  SortKeyOf(a, pColumn, x);
  SortKeyOf(b, pColumn, y);
  if (x.Number != y.Number) return x.Number < y.Number ? -1 : 1;
  if (const int text = x.Text.compare(y.Text); text != 0) return text < 0 ? -1 : 1;
  // Ties go by name, ascending in both directions.
  const int tie = x.TieBreak.compare(y.TieBreak);
  return (tie < 0 ? -1 : tie > 0 ? 1 : 0) * (descending ? -1 : 1);
}

QIcon TKivShellList::ItemIcon(TKivCheckableListItem& pItem) {
  auto& item = static_cast<TKivShellListItem&>(pItem);
  // A negative index means not looked up yet. What is found stays in the item until RefreshItem
  // sets it back to -1, so painting does not repeat the lookup.
  if (item.ImageIndex < 0 && (item.IsFolder() || item.IsParentFolder))
    item.ImageIndex = TKivSystemImageList::GetFolderIconNumber(false);
  if (item.ImageIndex < 0 && !item.Path.empty())
    item.ImageIndex = TKivSystemImageList::GetIndexFromPathByExt(item.Path, TKivImageListSize::si_Small, false);
  // A type without an icon of its own shows the plain file's.
  if (item.ImageIndex < 0) item.ImageIndex = TKivSystemImageList::GetUnknownFileIconNumber();
  return TKivBaseShellListView::ItemIcon(pItem);
}

// ---- Rows ------------------------------------------------------------------------------------

std::vector<TKivShellListItem*> TKivShellList::ShellItems() const {
  std::vector<TKivShellListItem*> items;
  for (TKivCheckableListItem* item : Items()) items.push_back(static_cast<TKivShellListItem*>(item));
  return items;
}

// An exact, case-sensitive lookup. The parent-folder row is not in the map and cannot be found
// this way.
TKivShellListItem* TKivShellList::FindItemByName(const std::string& pName) const {
  auto found = fByName.find(pName);
  return found == fByName.end() ? nullptr : found->second;
}

TKivShellListItem* TKivShellList::Selected() const {
  auto selected = SelectedItems();
  if (selected.empty()) return nullptr;
  // The focused row is preferred, but only if it is selected: focus can rest on a row outside the
  // selection.
  if (auto* focused = static_cast<TKivShellListItem*>(ItemOf(GetFocusedNode())); focused && IsSelected(focused->Node))
    return focused;
  return static_cast<TKivShellListItem*>(selected.front());
}

std::string TKivShellList::GetFullPath(const TKivShellListItem* pItem) const { return pItem ? pItem->Path : std::string(); }

TKivShellFolder TKivShellList::IsSpecialObject(TKivShellListItem* pItem) const {
  if (!pItem) return TKivShellFolder::SF_INVALID;
  Ref<IItemIdList> item = pItem->ItemIdList();
  return item ? item->SpecialFolder() : TKivShellFolder::SF_INVALID;
}

bool TKivShellList::Passes(const std::string& pName, bool pIsFolder) const {
  if (pIsFolder && !fShowFolders) return false;
  if (!pIsFolder && !fShowOptions.Contains(SO::soShowFiles)) return false;
  // Applies to folders as well as files, unlike the name filter below.
  if (!pName.empty() && pName[0] == '.' && !fShowOptions.Contains(SO::soShowHidden)) return false;
  const std::string filter = fCorvanel.Filter();
  // The filter is for files only; folders pass it, so one can still go down into them.
  if (pIsFolder || filter == "*") return true;
  size_t start = 0;
  // Tries the masks between semicolons one after another and skips empty ones. "*.txt;;*.md" tests
  // "*.txt", finds nothing between the two semicolons and then tests "*.md". The loop ends once
  // start lies past the end of the text.
  while (start <= filter.size()) {
    size_t semi = filter.find(';', start);
    if (semi == std::string::npos) semi = filter.size();
    if (semi > start && PathMatchesMask(pName, std::string_view(filter).substr(start, semi - start))) return true;
    start = semi + 1;
  }
  return false;
}

std::string TKivShellList::FormCaption(const TKivShellListItem& pItem, const Ref<IItemIdList>& pItemIdList) const {
  // Rows of a file-system folder are passed without an id list and take the plain name, so filling
  // such a folder parses nothing.
  if (!pItemIdList) return pItem.Name;
  return TShellControlHelper::GetDisplayName(pItemIdList, TShellControlHelper::TKivFileNameFormat::Auto,
                                             fShowOptions.Contains(SO::soShowShellNames));
}

TKivShellListItem* TKivShellList::NewItem(const std::string& pName, bool pIsFolder, const Ref<IItemIdList>& pItem) {
  auto* item = new TKivShellListItem;
  item->Name = pName;
  if (pIsFolder) item->Flags.Include(TKivShellItemFlag::sitIsFolder);
  // Only items of virtual folders come with an id list, which then supplies the path. For the
  // others the path is put together from the folder and the name, so fFolderPath must already be
  // that of the new folder.
  if (pItem) {
    item->SetItemIdList(pItem);
    item->Path = pItem->Path();
  } else {
    item->Path = ListJoin(fFolderPath, pName);
  }
  item->Caption = FormCaption(*item, pItem);
  // Hidden items are drawn ghosted, as cut ones are.
  item->Cut = !pName.empty() && pName[0] == '.';
  return item;
}

TKivShellListItem* TKivShellList::AddItemFor(const std::string& pName, bool pIsFolder, const Ref<IItemIdList>& pItem,
                                             bool pPlace) {
  // An empty name or one already listed gives null. A caller that wants the existing row has to
  // look it up first, as CreateDir does.
  if (pName.empty() || fByName.count(pName)) return nullptr;
  // Owned here until the tree takes the item, so a refusal by the handler below frees it.
  std::unique_ptr<TKivShellListItem> item(NewItem(pName, pIsFolder, pItem));
  if (OnAddItem) {
    bool canAdd = true;
    const std::string formed = item->Caption;
    OnAddItem(*this, *item, canAdd);
    if (!canAdd) return nullptr;
    // A caption the handler chose survives the item's refreshes.
    if (item->Caption != formed) item->Flags.Include(TKivShellItemFlag::sitCustomCaption);
  }
  TKivShellListItem* raw = item.get();
  // Only single additions ask for a place; the bulk fills pass false. This way is taken only when
  // the list is sorted, not inside an update and without check boxes.
  if (pPlace && GetSortColumn() >= 0 && UpdateCount() == 0 && !GetCheckboxes()) {
    // One new row goes straight to its place instead of sorting the whole list again.
    const std::vector<PVirtualNode>& rows = RootNode()->Children;
    // Worked out before the row is inserted, so the search sees only rows already in order. A
    // position past the last row means appending.
    const size_t at = SortedPosition(*raw, rows.size());
    raw->Node = at < rows.size() ? InsertNode(rows[at], false, item.release()) : AddChild(nullptr, item.release());
  } else if (pPlace && GetSortColumn() >= 0 && UpdateCount() == 0) {
    // With the sort handlers taken out, AddItem cannot order the row by the list's keys. They are
    // put back before the row is moved to the place that SortedPosition finds.
    auto keys = std::exchange(OnGetSortKey, nullptr);
    auto compare = std::exchange(OnCompareNodes, nullptr);
    AddItem(std::move(item));
    OnGetSortKey = std::move(keys);
    OnCompareNodes = std::move(compare);
    const std::vector<PVirtualNode>& rows = RootNode()->Children;
    // Here the new row is already among the rows, at the end. The last index or one beyond it
    // therefore means that it stands in the right place.
    if (const size_t at = SortedPosition(*raw, rows.size()); at < rows.size() - 1) MoveTo(raw->Node, rows[at], false);
  } else {
    AddItem(std::move(item));
  }
  // The map does not own the row, so every removal has to erase this entry; RemoveItem does both.
  fByName[pName] = raw;
  return raw;
}

// Binary search for the first row that belongs after the item; equal rows stay before it. The rows
// must already be sorted. With a, c and e, a new d meets c at 1 and moves low to 2, then meets e
// at 2 and stops there.
size_t TKivShellList::SortedPosition(TKivShellListItem& pItem, size_t pCount) {
  const std::vector<PVirtualNode>& rows = RootNode()->Children;
  const int column = GetSortColumn();
  const bool descending = ReverseSortOrder();
  size_t low = 0, high = std::min(pCount, rows.size());
  while (low < high) {
    const size_t mid = (low + high) / 2;
    int result = CompareItems(pItem, *ItemOf(rows[mid]), column);
    // CompareItems leaves this step to its caller and has already turned round the results that
    // must not change with the direction.
    if (descending) result = -result;
    if (result < 0) high = mid;
    else low = mid + 1;
  }
  return low;
}

TKivShellListItem* TKivShellList::AddItemForIdList(const Ref<IItemIdList>& pItem) {
  if (!pItem || pItem->IsInvalid()) return nullptr;
  if (!fFolderPath.empty()) {
    // A row of a file-system folder is told apart as the folder's refresh tells it.
    const std::string name = ListKeyOf(pItem);
    const bool folder = ListsAsFolder(AT_FDCWD, pItem->Path().c_str());
    // The id list is not passed on, so the row gets its path from the folder and its name, just as
    // a row from a listing does. A name already listed gives null.
    return Passes(name, folder) ? AddItemFor(name, folder, nullptr, true) : nullptr;
  }
  // A virtual folder's item told by a notification is shown as a refresh would show it.
  if (!ShowItemAccordingShowOptions(fShowOptions, pItem)) return nullptr;
  TCorvanel browser(&fCorvanel);
  try {
    // An item that cannot be opened, for instance because it has gone meanwhile, is not listed.
    browser.SetAbsoluteItemIdList(pItem);
  } catch (const ECorvanelError&) {
    return nullptr;
  }
  const bool folder = browser.IsFolder();
  if (!Passes(ListKeyOf(pItem), folder)) return nullptr;
  return AddItemFor(ListKeyOf(pItem), folder, pItem, true);
}

void TKivShellList::AddParentFolderItem() {
  // A shell link can switch the row off for its lists, whatever the list's own setting.
  if (fShellLink && !fShellLink->ShowParentFolderItem) return;
  Ref<IItemIdList> folder = FolderIdList();
  // The root has no parent to lead to.
  if (!folder || folder->Depth() == 0) return;
  auto item = std::make_unique<TKivShellListItem>();
  item->IsParentFolder = true;
  item->Flags.Include(TKivShellItemFlag::sitIsFolder);
  item->Caption = " .. ";
  // The row has an id list but neither Name nor Path. That keeps it out of fByName and of the
  // paths used by commands and drags.
  item->SetItemIdList(ListParentOf(folder));
  AddItem(std::move(item));
}

void TKivShellList::RemoveItem(TKivShellListItem* pItem) {
  // Null is accepted, so the result of FindItemByName can be passed on unchecked.
  if (!pItem) return;
  // Erased only if the entry belongs to this very row, as the name may have passed to another one.
  // It has to happen before DeleteItem, because the name is read from the item.
  if (auto found = fByName.find(pItem->Name); found != fByName.end() && found->second == pItem) fByName.erase(found);
  DeleteItem(pItem);
}

// Only marks what was read from the file as stale: size, attributes, cell texts and icon are
// fetched again when next needed. A caption chosen by the OnAddItem handler is kept.
void TKivShellList::RefreshItem(TKivShellListItem* pItem) {
  if (!pItem->Flags.Contains(TKivShellItemFlag::sitCustomCaption))
    pItem->Caption = FormCaption(*pItem, fFolderPath.empty() ? pItem->ItemIdList() : nullptr);
  pItem->SubItemsFilled = false;
  pItem->StatRead = false;
  pItem->AttributesRead = false;
  pItem->Flags.Exclude(TKivShellItemFlag::sitCompressed);
  pItem->Flags.Exclude(TKivShellItemFlag::sitEncrypted);
  pItem->ImageIndex = -1;
  pItem->IconRequested = false;
  pItem->ThumbnailIndex = -1;
  InvalidateItem(pItem);
}

void TKivShellList::ClearAll() {
  // The map goes first, because it points to the rows that are deleted next.
  fByName.clear();
  ClearItems();
}

bool TKivShellList::EnumerateLocal(const std::string& pFolder, std::vector<std::pair<std::string, bool>>& pEntries) {
  DIR* dir = opendir(pFolder.c_str());
  // errno still holds opendir's reason at this point, and FullRefresh shows it.
  if (!dir) return false;
  const int fd = dirfd(dir);
  while (dirent* entry = readdir(dir)) {
    const char* name = entry->d_name;
    // Skips exactly "." and ".."; other names with a leading dot are kept and left to Passes.
    if (name[0] == '.' && (name[1] == 0 || (name[1] == '.' && name[2] == 0))) continue;
    // The type in the directory entry spares a stat for ordinary entries. Links, and entries of
    // file systems that do not tell the type, are looked up through the open directory.
    bool folder = entry->d_type == DT_DIR;
    if (entry->d_type == DT_LNK || entry->d_type == DT_UNKNOWN) folder = ListsAsFolder(fd, name);
    pEntries.emplace_back(name, folder);
  }
  // Closes the descriptor from dirfd as well; it belongs to the directory stream and must not be
  // closed on its own.
  closedir(dir);
  return true;
}

// ---- Filling ---------------------------------------------------------------------------------

void TKivShellList::FullRefresh() {
  // A refresh is not nested in another one, and a disabled list is not filled.
  if (fIsUpdating > 0 || fDestroying || !isEnabled()) return;
  RenewCancellationToken();
  ++fFullRefreshCount;
  TListWaitCursor wait;
  // No changes are taken while the rows are rebuilt. The guard below turns the notifier on again,
  // but only with automatic refresh.
  fShellChangeNotifier->SetEnabled(false);
  if (OnBeforeFullRefresh) OnBeforeFullRefresh(*this);
  // Makes ShellChange and any refresh called from a handler return at once until the guard counts
  // it down.
  ++fIsUpdating;
  // The selection of the folder shown stays across its refresh.
  if (fFilled) {
    // Navigate clears fFilled, so a selection is carried over only within the same folder. If
    // nothing is selected the older names stay, so those still waited for by an unfinished worker
    // listing survive a new start.
    std::vector<std::string> names = SelectedFiles();
    if (!names.empty()) fOldSelection = std::move(names);
  }
  TListOnExit done{[this] {
    --fIsUpdating;
    fShellChangeNotifier->SetEnabled(fAutomaticRefresh);
    // The wait grows by a millisecond per row: a folder of 2000 items is looked at again 2300 ms
    // after the last change, so large lists refresh less often.
    fUpdateTimer.setInterval(ItemCount() + 300);
  }};
  // A listing still running on a worker is for the rows about to be cleared, so it is stopped
  // first.
  if (fListingItem) fListingItem->Cancel();
  fListingItem = nullptr;
  fEnumeratedAsync = false;
  // A delayed refresh still pending is made needless by this one.
  fUpdateTimer.stop();
  ClearAll();
  Ref<IItemIdList> folder = FolderIdList();
  if (!folder || folder->IsInvalid()) {
    fFolderPath.clear();
    return;
  }
  // Empty for a virtual folder. Most methods below choose between the file system and the browser
  // by this.
  fFolderPath = folder->Path();
  fFilled = true;
  SetEmptyText(std::string());
  if (TShellControlHelper::ShouldEnumerateAsync(folder, Ref<ICancellationIndicator>(Token()))) {
    // A slow folder (a network share, a slow FUSE mount) is listed on a worker; its items come
    // one by one as notifications and the window never waits for it.
    fEnumeratedAsync = true;
    TCorvanel browser(&fCorvanel);
    browser.SetFolderIdList(folder);
    // The end of the listing comes as nePopulated, on which ShellChange sorts the rows and calls
    // DoPopulated.
    fListingItem = TShellFolderEnumeratorWorkItem::CreateAndQueue(*fShellChangeNotifier, browser);
  } else if (!fFolderPath.empty()) {
    std::vector<std::pair<std::string, bool>> entries;
    // After a failure the fill goes on with no entries, so an unreadable folder still gets its
    // parent-folder row and a way out.
    if (!EnumerateLocal(fFolderPath, entries) && fShowOptions.Contains(SO::soShowErrorMessages))
      TDialog::ShowError("\"" + fFolderPath + "\" cannot be read: " + std::string(strerror(errno)),
                         TKivDialogType::dtError, TKivDialogButtons{TKivDialogButton::dbOk}, TKivDialogResult::drOk);
    BeginUpdate();
    // One more than the entries, for the parent-folder row.
    ReserveChildren(nullptr, entries.size() + 1);
    fByName.reserve(entries.size());
    for (const auto& [name, isFolder] : entries)
      if (Passes(name, isFolder)) AddItemFor(name, isFolder, nullptr, false);
    if (fShowParentFolder) AddParentFolderItem();
    EndUpdate();
  } else {
    // Virtual folders (This PC, the Trash, the home's places) through the browser.
    TCorvanel browser(&fCorvanel);
    BeginUpdate();
    // If the browser fails partway, the rows added so far stay and the update is still ended
    // properly.
    try {
      browser.SetFolderIdList(folder);
      while (browser.Next()) {
        if (!browser.ShowObjectAccordingShowOptions(fShowOptions)) continue;
        Ref<IItemIdList> item = browser.AbsoluteItemIdList();
        const bool isFolder = browser.IsFolder();
        if (isFolder && !fShowFolders) continue;
        AddItemFor(ListKeyOf(item), isFolder, item, false);
      }
    } catch (const ECorvanelError&) {
    }
    if (fShowParentFolder) AddParentFolderItem();
    EndUpdate();
  }
  // For a worker's listing neither is possible yet: ReselectItem selects each row as it arrives,
  // and the end is told later.
  if (!fEnumeratedAsync) {
    if (!fOldSelection.empty()) SetSelectedFiles(std::exchange(fOldSelection, {}));
    DoPopulated();
  }
  if (fAutomaticRefresh) WatchFolder(folder);
}

void TKivShellList::WatchFolder(const Ref<IItemIdList>& pFolder) {
  // A folder on a local disk has its changed items reloaded on the main thread as they come;
  // any other goes through a worker, so a slow mount never stalls the window.
  const bool local = !fFolderPath.empty() &&
                     !TShellControlHelper::ShouldEnumerateAsync(pFolder, Ref<ICancellationIndicator>(Token()));
  fShellChangeNotifier->SetNotifyAsynchronously(!local);
  fShellChangeNotifier->SetReloadOnMainThread(local);
  // One folder is watched at a time, so the previous one is dropped before the new one is added.
  fShellChangeNotifier->Clear();
  fShellChangeNotifier->AddItemIdList(pFolder, false, ShellListEvents());
}

// Compares the folder's entries with the rows and changes only what differs, so rows that remain
// keep their selection and what was read for them. Changes that cannot be compared cheaply go to
// FullRefresh.
void TKivShellList::SmartRefresh() {
  if (fIsUpdating > 0 || fDestroying || !isEnabled() || !fFilled) return;
  Ref<IItemIdList> folder = FolderIdList();
  const int count = ItemCount();
  // Empty, very long and slow lists are filled anew. That would take the row from under an open
  // edit, so during one nothing is done at all.
  if (count == 0 || count > MaxSmartRefreshItems || fEnumeratedAsync || !folder ||
      TShellControlHelper::ShouldEnumerateAsync(folder, Ref<ICancellationIndicator>(Token()))) {
    if (!IsEditing()) FullRefresh();
    return;
  }
  // The mark is set again for each row found below; rows left at 0 have gone or no longer pass.
  for (TKivShellListItem* item : ShellItems()) item->Seen = 0;
  std::vector<std::pair<std::string, bool>> entries;
  // Filled only for virtual folders, where it runs parallel to entries. For local folders it stays
  // empty, and new rows are made from their names.
  std::vector<Ref<IItemIdList>> lists;
  if (!fFolderPath.empty()) {
    EnumerateLocal(fFolderPath, entries);
  } else {
    TCorvanel browser(&fCorvanel);
    try {
      browser.SetFolderIdList(folder);
      while (browser.Next()) {
        if (!browser.ShowObjectAccordingShowOptions(fShowOptions)) continue;
        lists.push_back(browser.AbsoluteItemIdList());
        entries.emplace_back(ListKeyOf(lists.back()), browser.IsFolder());
      }
    } catch (const ECorvanelError&) {
    }
  }
  // The number of entries is known only now; the test above could go by the old rows alone.
  if (static_cast<int>(entries.size()) > MaxSmartRefreshItems) {
    if (!IsEditing()) FullRefresh();
    return;
  }
  ++fIsUpdating;
  BeginUpdate();
  bool added = false;
  for (size_t i = 0; i < entries.size(); ++i) {
    const auto& [name, isFolder] = entries[i];
    if (!Passes(name, isFolder)) continue;
    // A name that changed its kind, such as a file replaced by a folder, does not count as found:
    // its row is removed and made again.
    if (TKivShellListItem* item = FindItemByName(name); item && item->IsFolder() == isFolder) {
      item->Seen = 1;
      // The shown name of a virtual item can change while its key stays the same.
      if (fFolderPath.empty())
        item->Caption = TShellControlHelper::GetDisplayName(lists[i], TShellControlHelper::TKivFileNameFormat::Auto,
                                                            fShowOptions.Contains(SO::soShowShellNames));
    } else if (!IsEditing()) {
      if (item) RemoveItem(item);
      // Added without a place, since one sort at the end is cheaper than placing many rows one by
      // one.
      if (TKivShellListItem* made = AddItemFor(name, isFolder, lists.empty() ? nullptr : lists[i], false)) {
        made->Seen = 1;
        added = true;
      }
    }
  }
  std::vector<std::string> cut;
  // ShellItems returns a copy, so rows can be removed while it is walked.
  for (TKivShellListItem* item : ShellItems()) {
    if (item->IsParentFolder || item->Seen) continue;
    // A cut item that has disappeared is taken as moved away by a paste elsewhere. Names with a
    // leading dot are left out, because their Cut mark only means hidden. The path is kept before
    // the item is deleted.
    if (item->Cut && !(item->Name.size() && item->Name[0] == '.')) cut.push_back(item->Path);
    RemoveItem(item);
  }
  EndUpdate();
  --fIsUpdating;
  // Reported after the update has ended, so a handler sees the finished list and may itself
  // refresh it.
  if (!cut.empty()) Report({Op::sopCut, Op::sopRemove}, cut, {});
  // Removing rows does not disturb the order, so only additions need a sort.
  if (added) DoSort();
}

void TKivShellList::Refresh(TRefreshLevel pLevel, const Ref<IItemIdList>&) {
  switch (pLevel) {
  case TRefreshLevel::rfFull: FullRefresh(); break;
  case TRefreshLevel::rfSmart: SmartRefresh(); break;
  case TRefreshLevel::rfCheckboxes: RefreshCheckStates(); break;
  }
}

void TKivShellList::DoPopulated() {
  if (OnPopulated) OnPopulated(*this);
}

// Each call starts the wait again, so a burst of notifications ends in a single refresh once it
// has been quiet for the interval.
void TKivShellList::RestartUpdateTimer() {
  fUpdateTimer.stop();
  fUpdateTimer.start();
}

void TKivShellList::UpdateTimerElapsed() {
  fUpdateTimer.stop();
  if (fDestroying) return;
  if (!fFolderPath.empty()) {
    struct stat st {};
    // With a shell link the list does not leave a vanished folder by itself at this point. A
    // virtual folder has no path to test and goes straight to the refresh.
    if (stat(fFolderPath.c_str(), &st) == 0 || fShellLink) SmartRefresh();
    else CurrentFolderDeleted();
  } else {
    SmartRefresh();
  }
}

bool TKivShellList::IsCurrentFolder(const Ref<IItemIdList>& pItem) const {
  Ref<IItemIdList> folder = FolderIdList();
  if (!pItem || !folder) return false;
  // A file-system folder is compared by its path text, a virtual one by its id list.
  if (!fFolderPath.empty()) return pItem->Path() == fFolderPath;
  return pItem->Equals(folder, TItemIdListComparison::ilcDisplay);
}

// True for direct children only: with "/a" shown, "/a/b" is inside and "/a/b/c" is not.
bool TKivShellList::IsInCurrentFolder(const Ref<IItemIdList>& pItem) const {
  if (!pItem || pItem->Depth() < 1) return false;
  if (!fFolderPath.empty()) {
    const std::string path = pItem->Path();
    return !path.empty() && ListParentPath(path) == fFolderPath;
  }
  return IsCurrentFolder(ListParentOf(pItem));
}

void TKivShellList::CurrentFolderDeleted() {
  // Up until a folder that exists; a step up that fails ends the climb.
  Ref<IItemIdList> folder = FolderIdList();
  std::string path = fFolderPath;
  // If only /a is left of /a/b/c, both /a/b/c and /a/b fail the test and /a becomes the target.
  while (!path.empty()) {
    struct stat st {};
    if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) break;
    path = ListParentPath(path);
    // The root is its own parent, so an unchanged path has to end the loop too.
    if (path.empty() || path == fFolderPath) break;
  }
  // Without a path to go to, or if going there is refused below, the list falls back on the
  // drives.
  if (path.empty()) {
    SetSpecialFolder(TKivShellFolder::SF_DRIVES);
    return;
  }
  // The folder turned out to exist after all, so the list stays where it is.
  if (path == fFolderPath) return;
  Ref<IItemIdList> target = TKivItemIdList::Parse(path);
  if (!target || target->IsInvalid() || !CanNavigate(target)) {
    SetSpecialFolder(TKivShellFolder::SF_DRIVES);
    return;
  }
  Navigate(target);
}

void TKivShellList::ReselectItem(TKivShellListItem* pItem) {
  if (!pItem || fOldSelection.empty()) return;
  auto found = std::find(fOldSelection.begin(), fOldSelection.end(), pItem->Name);
  if (found == fOldSelection.end()) return;
  // Each name is used up once it is found, so a later change of the same item does not select it
  // again after the user has deselected it.
  fOldSelection.erase(found);
  SetSelected(pItem->Node, true);
}

// The order of the cases matters: each one that settles an event returns, and whatever reaches the
// end starts the delayed refresh. During an update or while changes are ignored, events are
// dropped, not saved up.
void TKivShellList::ShellChange(TNotificationEvent pEvent, const Ref<IItemIdList>& pFirst,
                                const Ref<IItemIdList>& pSecond) {
  if (fIgnoreChanges || fDestroying || fIsUpdating > 0) return;
  if (OnShellNotification) {
    bool handled = false;
    OnShellNotification(*this, pEvent, pFirst, pSecond, handled);
    if (handled) return;
  }
  Ref<IItemIdList> folder = FolderIdList();
  auto isSlow = [](const Ref<IItemIdList>& pItem) {
    return pItem && TShellControlHelper::ShouldEnumerateAsync(pItem, nullptr);
  };
  switch (pEvent) {
  case E::nePopulated:
    // The end of a listing for a folder that has been left meanwhile is ignored.
    if (!fEnumeratedAsync || !IsCurrentFolder(pFirst)) return;
    fEnumeratedAsync = false;
    fListingItem = nullptr;
    // Names the listing did not bring are forgotten, so an item of that name that appears later is
    // not selected by surprise.
    fOldSelection.clear();
    DoSort();
    DoPopulated();
    return;
  case E::neDriveRemove:
  case E::neMediaRemove:
    fUpdateTimer.stop();
    // If the shown folder or one above it was on what was removed, the list leaves for the drives;
    // otherwise it only lists again.
    if (pFirst && folder && (IsCurrentFolder(pFirst) || pFirst->IsParentOf(folder, false, TItemIdListComparison::ilcExact)))
      SetSpecialFolder(TKivShellFolder::SF_DRIVES);
    else
      FullRefresh();
    return;
  case E::neNetShare:
    fUpdateTimer.stop();
    FullRefresh();
    return;
  default: break;
  }
  // In thumbnail mode a change of this file is ignored, so it does not lead to a refresh.
  if (pEvent == E::neFileChange && GetThumbnails() && pFirst && SameText(ListNameOf(pFirst->Path()), "Thumbs.db")) return;
  if ((pEvent == E::neFileDelete || pEvent == E::neFolderDelete) && pFirst) {
    // The shown folder itself has gone, so the list climbs to one that exists. Deletions outside
    // the folder end here without any effect.
    if (IsCurrentFolder(pFirst)) {
      CurrentFolderDeleted();
    } else if (IsInCurrentFolder(pFirst)) {
      RemoveItem(FindItemByName(ListKeyOf(pFirst)));
    }
    return;
  }
  // An update names no single item, and answering it would mean listing a slow folder all over
  // again.
  if (pEvent == E::neFolderUpdate && (isSlow(folder) || isSlow(pFirst))) return;
  if (pEvent == E::neAsyncResult) {
    // Items of a folder that has been left can still arrive; they fail this test and are dropped.
    if (IsInCurrentFolder(pFirst)) {
      TKivShellListItem* item = AddItemForIdList(pFirst);
      if (item) ReselectItem(item);
    }
    return;
  }
  if ((pEvent == E::neFileChange || pEvent == E::neFileCreate || pEvent == E::neFolderCreate ||
       pEvent == E::neFolderUpdate) &&
      IsInCurrentFolder(pFirst)) {
    if (pFirst->IsInvalid()) return;
    const std::string name = ListKeyOf(pFirst);
    if (TKivShellListItem* item = FindItemByName(name)) {
      // A virtual item takes the list just received. For a local one the cached list is dropped
      // and is parsed again from the path when needed.
      item->SetItemIdList(fFolderPath.empty() ? pFirst : nullptr);
      const bool isFolder = pFirst->IsFolder();
      // The row is refreshed in place if it still belongs in the list with the same kind.
      // Otherwise it is removed and offered again to AddItemForIdList, which applies the rules
      // anew.
      if (Passes(name, isFolder) && isFolder == item->IsFolder()) {
        RefreshItem(item);
        ReselectItem(item);
      } else {
        RemoveItem(item);
        if (!IsEditing()) AddItemForIdList(pFirst);
      }
    } else if (TKivShellListItem* added = AddItemForIdList(pFirst)) {
      ReselectItem(added);
    }
    return;
  }
  if (pEvent == E::neFileRename || pEvent == E::neFolderRename) {
    if (pEvent == E::neFolderRename && IsCurrentFolder(pFirst)) {
      // The shown folder was renamed itself, so the list follows it to its new path.
      if (pSecond && !pSecond->IsInvalid()) PathChanged(pSecond);
      return;
    }
    // Renamed inside the folder, moved in or moved out: the row follows without a refill.
    const bool from = IsInCurrentFolder(pFirst), to = pSecond && IsInCurrentFolder(pSecond);
    // If both are set the item was renamed within the folder, as from a.part to a.txt: the old row
    // goes and a new one comes. The old side alone means moved out, the new side alone moved in.
    if (from || to) {
      bool wasSelected = false, wasFocused = false;
      if (from)
        if (TKivShellListItem* old = FindItemByName(ListKeyOf(pFirst))) {
          // Read before the row is deleted, so that the new one can take over selection and focus.
          wasSelected = IsSelected(old->Node);
          wasFocused = GetFocusedNode() == old->Node;
          RemoveItem(old);
        }
      if (to && !pSecond->IsInvalid() && !IsEditing())
        if (TKivShellListItem* item = AddItemForIdList(pSecond)) {
          if (wasSelected) SetSelected(item->Node, true);
          if (wasFocused) SetFocusedNode(item->Node);
        }
      return;
    }
  }
  // Reached by events no case above has settled, such as an added drive or an update of the shown
  // folder itself.
  RestartUpdateTimer();
}

// ---- Navigation ------------------------------------------------------------------------------

std::string TKivShellList::Path() const {
  Ref<IItemIdList> folder = FolderIdList();
  return folder ? folder->DisplayName(TItemIdListDisplayNameFormat::dnfPreferPhysical) : std::string();
}

void TKivShellList::SetPath(const std::string& pPath) {
  if (pPath.empty()) return;
  // The folder already shown is not opened again while it has more than one row. With fewer the
  // call goes on to PathChanged, which makes a test of its own.
  if (PathTextEquals(pPath, Path()) && ItemCount() > 1) return;
  Ref<IItemIdList> folder = TKivItemIdList::Parse(pPath);
  if (!folder || folder->IsInvalid()) {
    ClearAll();
    return;
  }
  PathChanged(folder);
}

// Without a shell link there is nobody to object.
bool TKivShellList::CanNavigate(const Ref<IItemIdList>& pFolder) {
  return !fShellLink || fShellLink->CanNavigate(this, pFolder);
}

void TKivShellList::PathChanged(const Ref<IItemIdList>& pFolder) {
  if (!pFolder) return;
  Ref<IItemIdList> current = FolderIdList();
  // Opening the same folder again does nothing as long as it has been filled and has a row.
  if (current && fFilled && current->Equals(pFolder, TItemIdListComparison::ilcExact) && ItemCount() >= 1) return;
  if (!CanNavigate(pFolder)) return;
  // The folder being left is recorded here and the new one in NotifyPathChanged. A linked list
  // leaves the recording to its link, and a step within the history must not be recorded as a new
  // one.
  if (!fShellLink && !fIsMoving && current && fFilled) fHistory->Add(current);
  Navigate(pFolder);
}

// Does not ask CanNavigate: its callers do so before they call it.
void TKivShellList::Navigate(const Ref<IItemIdList>& pFolder) {
  // Has to come first, while the columns on the screen and fViewSettingsFolder still belong to the
  // old folder.
  StoreViewSettings();
  try {
    fCorvanel.SetFolderIdList(pFolder);
  } catch (const ECorvanelError&) {
    // A folder that cannot be opened leaves the list empty.
    ClearAll();
    return;
  }
  // The old folder's rows go first: the new folder's sort would order them for nothing.
  ClearAll();
  ApplyViewSettings(pFolder);
  // Tells FullRefresh that there is no selection to carry over, since the new folder has not been
  // filled yet.
  fFilled = false;
  fOldSelection.clear();
  ClearSelection();
  // Called before the fill, so the link and the OnPathChanged handler find the new folder set but
  // its rows not yet there.
  NotifyPathChanged();
  FullRefresh();
}

void TKivShellList::NotifyPathChanged() {
  ClearSelection();
  Ref<IItemIdList> folder = FolderIdList();
  if (!fShellLink && !fIsMoving) fHistory->Add(folder);
  if (fShellLink) fShellLink->PathChanged(this, folder);
  // The menu's paste and new entries depend on the folder it was built for.
  fBackgroundMenu.reset();
  if (OnPathChanged) OnPathChanged(*this);
}

TKivShellFolder TKivShellList::SpecialFolder() const {
  Ref<IItemIdList> folder = FolderIdList();
  return folder ? ShellFolderKindOf(folder) : TKivShellFolder::SF_INVALID;
}

void TKivShellList::SetSpecialFolder(TKivShellFolder pFolder) {
  // These kinds do not stand for one particular folder, so there is nothing to go to.
  if (pFolder == TKivShellFolder::SF_FILESYSTEMFOLDER || pFolder == TKivShellFolder::SF_UNKNOWN ||
      pFolder == TKivShellFolder::SF_INVALID)
    return;
  Ref<IItemIdList> folder = TKivItemIdList::CreateForSpecialFolder(pFolder);
  if (!folder || folder->IsInvalid() || !CanNavigate(folder)) return;
  Navigate(folder);
}

bool TKivShellList::GoUp() {
  Ref<IItemIdList> folder = FolderIdList();
  if (!folder || folder->Depth() == 0) return false;
  Ref<IItemIdList> target = ListParentOf(folder);
  if (!target || target->IsInvalid()) return false;
  Ref<TItemIdListCollection> items = Make<TItemIdListCollection>();
  items->Add(target);
  // Both are asked, the list's own veto chain and then the shell link, before history or rows are
  // touched.
  if (!DoBeforeCommand(TShellCommand(TShellAction::saGoUp), Ref<IItemIdListCollection>(items.Get())) ||
      !CanNavigate(target))
    return false;
  // Taken before Navigate changes the folder. The row is looked up right after the fill, so a
  // parent folder still being listed by a worker has nothing to select yet.
  const std::string left = ListKeyOf(folder);
  if (!fShellLink && !fIsMoving) fHistory->Add(folder);
  Navigate(target);
  // The folder that was left is selected.
  if (TKivShellListItem* item = FindItemByName(left)) {
    SetSelected(item->Node, true);
    SetFocusedNode(item->Node);
    ScrollIntoView(item->Node);
  }
  return true;
}

void TKivShellList::MoveInHistory(int32_t pDelta) {
  // Steps beyond either end of the history are refused here, before the position is moved.
  if (!fHistory->IsMovePossible(pDelta)) return;
  // Keeps PathChanged and NotifyPathChanged from adding the folder to the history again, until the
  // guard resets it.
  fIsMoving = true;
  TListOnExit done{[this] { fIsMoving = false; }};
  // The sign gives the direction and the size the number of steps: -2 goes back two, 1 goes
  // forward one.
  if (pDelta <= 0) fHistory->MoveBack(static_cast<uint8_t>(-pDelta));
  else fHistory->MoveForward(static_cast<uint8_t>(pDelta));
  if (Ref<IItemIdList> item = fHistory->GetCurrentItemIdList()) PathChanged(item);
}

void TKivShellList::SetShellLink(TKivShellLink* pLink) {
  if (fShellLink == pLink) return;
  if (fShellLink) fShellLink->UnregisterShellControl(this);
  fShellLink = pLink;
  if (fShellLink) {
    fShellLink->RegisterShellControl(this);
    // Linked controls share the link's history. A list taken off its link starts with an empty one
    // of its own.
    fHistory = fShellLink->History();
  } else {
    fHistory = Make<TPidlHistory>();
  }
}

void TKivShellList::LinkedFileChanged(const Ref<IItemIdList>& pFolder, const Ref<IItemIdList>& pFile) {
  // A selection of several rows is left alone, so a file chosen in another control does not
  // destroy it.
  if (!pFolder || !IsCurrentFolder(pFolder) || SelectedCount() > 1) return;
  ClearSelection();
  SelectItemByIdList(pFile, true);
}

// ---- Selection -------------------------------------------------------------------------------

std::vector<std::string> TKivShellList::SelectedFiles() const {
  std::vector<std::string> names;
  for (TKivCheckableListItem* row : SelectedItems()) {
    auto* item = static_cast<TKivShellListItem*>(row);
    if (item->IsParentFolder) continue;
    // A volume's root is kept whole.
    names.push_back(item->Path == "/" ? item->Path : item->Name);
  }
  return names;
}

void TKivShellList::SetSelectedFiles(const std::vector<std::string>& pNames) {
  // Notifications that come while the selection is being set are dropped, as they could add or
  // remove rows meanwhile.
  fIgnoreChanges = true;
  TListOnExit done{[this] { fIgnoreChanges = false; }};
  ClearSelection();
  if (pNames.empty()) return;
  const int64_t count = ItemCount();
  // As many names as rows are taken to mean all of them, without looking the names up. A
  // parent-folder row counts as a row, so when it is shown, the names of all files are one short
  // and the loop below does the work.
  if (static_cast<int64_t>(pNames.size()) == count) {
    SelectAll();
    return;
  }
  bool first = true;
  // Walked from the end, so the last name that is found gets the focus and is scrolled to: of a, b
  // and c it is c.
  for (auto name = pNames.rbegin(); name != pNames.rend(); ++name) {
    // Full paths are accepted too and cut to their last part. The root stays whole, since it has
    // no last part.
    TKivShellListItem* item = FindItemByName(*name == "/" ? *name : ListNameOf(*name));
    if (!item) continue;
    SetSelected(item->Node, true);
    if (std::exchange(first, false)) {
      SetFocusedNode(item->Node);
      ScrollIntoView(item->Node);
    }
  }
}

std::vector<std::string> TKivShellList::SelectedPaths() const {
  std::vector<std::string> paths;
  for (TKivCheckableListItem* row : SelectedItems()) {
    auto* item = static_cast<TKivShellListItem*>(row);
    if (!item->IsParentFolder && !item->Path.empty()) paths.push_back(item->Path);
  }
  return paths;
}

std::vector<Ref<IItemIdList>> TKivShellList::GetSelectedElements() {
  std::vector<Ref<IItemIdList>> items;
  for (TKivCheckableListItem* row : SelectedItems()) {
    auto* item = static_cast<TKivShellListItem*>(row);
    if (item->IsParentFolder) continue;
    // Items that cannot be resolved are left out, so the result can be shorter than the selection.
    if (Ref<IItemIdList> list = item->ItemIdList(); list && !list->IsInvalid()) items.push_back(list);
  }
  return items;
}

// Folders count as nothing. The size of a file is read on first need and then kept until the row
// is refreshed.
int64_t TKivShellList::SelectedFilesSize() const {
  int64_t total = 0;
  for (TKivCheckableListItem* row : SelectedItems()) {
    auto* item = static_cast<TKivShellListItem*>(row);
    if (item->IsParentFolder || item->IsFolder()) continue;
    ReadStat(*item);
    total += item->Size;
  }
  return total;
}

bool TKivShellList::SelectItemByIdList(const Ref<IItemIdList>& pItem, bool pFocus) {
  if (!pItem || pItem->IsInvalid()) return false;
  TKivShellListItem* item = FindItemByName(ListKeyOf(pItem));
  if (!item) return false;
  // Adds to the selection; a caller that wants this row alone clears the selection first.
  SetSelected(item->Node, true);
  if (pFocus) {
    SetFocusedNode(item->Node);
    ScrollIntoView(item->Node);
  }
  if (fShellLink) fShellLink->FileChanged(this, FolderIdList(), pItem);
  return true;
}

// ---- Options ---------------------------------------------------------------------------------

void TKivShellList::SetShowOptions(TKivShellShowOptions pValue) {
  if (pValue == fShowOptions) return;
  fShowOptions = pValue;
  fCorvanel.ShowErrorMessages = pValue.Contains(SO::soShowErrorMessages);
  // A list that has not been filled yet needs no refresh: its first fill uses the new options.
  if (fFilled) FullRefresh();
}

void TKivShellList::SetShowOption(TKivShellShowOption pOption, bool pOn) {
  TKivShellShowOptions options = fShowOptions;
  if (pOn) options.Include(pOption);
  else options.Exclude(pOption);
  // Goes through the full setter, so setting an option to what it already is causes no refresh.
  SetShowOptions(options);
}

void TKivShellList::SetShowFolders(bool pValue) {
  if (pValue == fShowFolders) return;
  fShowFolders = pValue;
  if (fFilled) FullRefresh();
}

void TKivShellList::SetShowParentFolder(bool pValue) {
  if (pValue == fShowParentFolder) return;
  fShowParentFolder = pValue;
  if (fFilled) FullRefresh();
}

void TKivShellList::SetFilter(const std::string& pFilter) {
  // An empty filter counts as "*", so passing one while everything is shown does not refresh.
  if (pFilter == fCorvanel.Filter() || (pFilter.empty() && fCorvanel.Filter() == "*")) return;
  fCorvanel.SetFilter(pFilter);
  if (fFilled) FullRefresh();
}

void TKivShellList::SetAutomaticRefresh(bool pValue) {
  fAutomaticRefresh = pValue;
  fShellChangeNotifier->SetEnabled(pValue);
  // Watches the current folder again; this alone does not refresh the rows.
  if (pValue && FolderIdList()) WatchFolder(FolderIdList());
}

void TKivShellList::SetReadOnly(bool pValue) {
  TKivBaseShellListView::SetReadOnly(pValue);
  // The browser has a switch of its own for its commands, kept equal to the list's.
  fCorvanel.ReadOnly = pValue;
}

void TKivShellList::SetBackgroundImage(const QImage& pImage) {
  fBackgroundImage = pImage;
  UpdateBackgroundImage();
}

void TKivShellList::SetBackgroundImageStyle(TKivBackgroundImageStyle pStyle) {
  fBackgroundImageStyle = pStyle;
  UpdateBackgroundImage();
}

void TKivShellList::UpdateBackgroundImage() {
  QPalette colours = palette();
  // The plain brush is kept at the first call, while the palette is still unchanged. Later calls
  // find the picture in the palette and could not get the original back.
  if (fPlainBase.style() == Qt::NoBrush) fPlainBase = colours.brush(QPalette::Base);
  // An image without width, such as a null one, restores the plain background.
  if (fBackgroundImage.width() <= 0) {
    colours.setBrush(QPalette::Base, fPlainBase);
  } else if (fBackgroundImageStyle == TKivBackgroundImageStyle::bisTiled) {
    colours.setBrush(QPalette::Base, QBrush(QPixmap::fromImage(fBackgroundImage)));
  } else {
    // Drawn once into a picture of the list's size: nothing is written to a file.
    const QSize size = viewport()->size().expandedTo(QSize(1, 1));
    // At least one pixel each way, because a painter cannot work on an empty pixmap.
    QPixmap canvas(size);
    canvas.fill(fPlainBase.color());
    QPainter painter(&canvas);
    // The other style puts the picture at the lower right: one of 100 by 80 in a viewport of 400
    // by 300 goes to 300, 220. A picture larger than the viewport starts at a negative place and
    // loses its left and upper part.
    const QPoint at = fBackgroundImageStyle == TKivBackgroundImageStyle::bisLeftTop
                          ? QPoint(0, 0)
                          : QPoint(size.width() - fBackgroundImage.width(), size.height() - fBackgroundImage.height());
    painter.drawImage(at, fBackgroundImage);
    // The painter has to let go of the canvas before the brush takes it.
    painter.end();
    colours.setBrush(QPalette::Base, QBrush(canvas));
  }
  setPalette(colours);
  viewport()->update();
}

void TKivShellList::resizeEvent(QResizeEvent* pEvent) {
  TKivBaseShellListView::resizeEvent(pEvent);
  // A tiled brush repeats by itself at any size. The other styles are drawn on a canvas of the
  // viewport's size and must be made again.
  if (fBackgroundImage.width() > 0 && fBackgroundImageStyle != TKivBackgroundImageStyle::bisTiled)
    UpdateBackgroundImage();
}

void TKivShellList::showEvent(QShowEvent* pEvent) {
  // The first fill waits until the list is shown, so one that never appears reads no folder. Later
  // shows find fFilled set.
  if (!fFilled && !fShowOptions.Contains(SO::soNoFillOnStartup)) FullRefresh();
  TKivBaseShellListView::showEvent(pEvent);
}

// ---- Commands --------------------------------------------------------------------------------

bool TKivShellList::DoBeforeCommand(const TShellCommand& pCommand, const Ref<IItemIdListCollection>& pItems,
                                    TCommandSource pSource) {
  // The browser answers whether the command may go on, while the arguments ask whether it is
  // cancelled, hence the negation.
  const bool allowed = TShellControlHelper::DoBeforeShellCommand(
      [this](TBeforeCommandEventArgs& pArgs) { pArgs.fCancel = !fCorvanel.BeforeInvokeCommand(pArgs); },
      pCommand, pItems, pSource);
  if (!allowed) return false;
  // These commands replace or use what was cut before, so the old marks no longer apply. It is
  // done only after the command was allowed, and a new cut marks its rows afterwards.
  if (pCommand == TShellAction::saCopy || pCommand == TShellAction::saCut || pCommand == TShellAction::saPaste)
    ClearCutMarks();
  return true;
}

void TKivShellList::ClearCutMarks() {
  for (TKivShellListItem* item : ShellItems()) {
    if (item->IsParentFolder) continue;
    // Hidden items return to their ghosted look instead of losing it, because both meanings share
    // the one mark.
    const bool hidden = !item->Name.empty() && item->Name[0] == '.';
    if (item->Cut != hidden) {
      item->Cut = hidden;
      InvalidateItem(item);
    }
  }
}

void TKivShellList::MarkSelectionCut() {
  for (TKivCheckableListItem* row : SelectedItems()) {
    auto* item = static_cast<TKivShellListItem*>(row);
    if (item->IsParentFolder) continue;
    item->Cut = true;
    InvalidateItem(item);
  }
}

void TKivShellList::Report(TKivShellOperations pOperations, const std::vector<std::string>& pFiles,
                           const std::string& pDestination) {
  DoOperation(pOperations, pFiles, pDestination);
}

bool TKivShellList::HandleOpen(TKivShellListItem* pItem, const TShellCommand& pCommand) {
  // In the Trash nothing is opened within the list.
  if (SpecialFolder() == TKivShellFolder::SF_BITBUCKET) return false;
  if (pItem->IsParentFolder) {
    GoUp();
    return true;
  }
  Ref<IItemIdList> item = pItem->ItemIdList();
  if (!item || item->IsInvalid()) return false;
  if (pItem->IsFolder() || item->HasAttributes(sfAttr::Browsable)) {
    // A link to a folder opens its target here, after the target passed the check.
    Ref<IItemIdList> target = item->HasAttributes(sfAttr::Link) ? item->LinkTarget() : item;
    if (!target || target->IsInvalid()) return false;
    // The caller has put the item itself to the veto chain already; only a link's different target
    // needs another question.
    if (target.Get() != item.Get()) {
      Ref<TItemIdListCollection> items = Make<TItemIdListCollection>();
      items->Add(target);
      if (!DoBeforeCommand(pCommand, Ref<IItemIdListCollection>(items.Get()))) return false;
    }
    PathChanged(target);
    return true;
  }
  return false;
}

bool TKivShellList::InvokeCommandOnSelected(const TShellCommand& pCommand, TCommandSource pSource) {
  std::vector<TKivCheckableListItem*> selected = SelectedItems();
  if (selected.empty()) return false;
  auto* first = static_cast<TKivShellListItem*>(selected.front());
  // Going up is all that " .. " alone can do. Other commands are taken as handled without doing
  // anything.
  if (selected.size() == 1 && first->IsParentFolder) {
    if (pCommand == TShellAction::saDefault) GoUp();
    return true;
  }
  // Contains neither the parent-folder row nor items that cannot be resolved; if nothing else is
  // left there is nothing to act on.
  std::vector<Ref<IItemIdList>> elements = GetSelectedElements();
  if (elements.empty()) return false;
  Ref<TItemIdListCollection> items = Make<TItemIdListCollection>();
  for (const Ref<IItemIdList>& element : elements) items->Add(element);
  if (!DoBeforeCommand(pCommand, Ref<IItemIdListCollection>(items.Get()), pSource)) return false;
  // Paths and destination are noted before the command runs, since it may change the folder or the
  // rows.
  const std::vector<std::string> paths = ItemIdListCollectionToPaths(Ref<IItemIdListCollection>(items.Get()));
  const std::string destination = fFolderPath;
  // With " .. " among several selected rows the other row is the one acted on.
  TKivShellListItem* one = nullptr;
  // Ends with the only row that is not " .. ", or with null if there are several.
  for (TKivCheckableListItem* row : selected)
    if (!static_cast<TKivShellListItem*>(row)->IsParentFolder) {
      if (one) {
        one = nullptr;
        break;
      }
      one = static_cast<TKivShellListItem*>(row);
    }
  if (one) {
    // False is returned although the folder opened, and likewise for a rename below: no shell
    // command has run, and the outcome of an edit is not known yet.
    if ((pCommand == TShellAction::saDefault || pCommand == TShellAction::saOpen) && HandleOpen(one, pCommand))
      return false;
    if (pCommand == TShellAction::saRename) {
      EditCaption(one);
      return false;
    }
  }
  switch (pCommand.fCommand) {
  case TShellAction::saCopy:
  case TShellAction::saCut:
    CopySelectionToClipboard(pCommand == TShellAction::saCut);
    // Comes after DoBeforeCommand has cleared the marks of an earlier cut, so only the present
    // selection is marked.
    if (pCommand == TShellAction::saCut) MarkSelectionCut();
    Report({pCommand == TShellAction::saCut ? Op::sopCut : Op::sopCopy}, paths, destination);
    return true;
  // A single selected folder is pasted into; otherwise the files go to the folder shown.
  case TShellAction::saPaste: return Paste(one && one->IsFolder() ? one : nullptr);
  case TShellAction::saDelete:
  case TShellAction::saDeleteNoUndo:
    // The Trash is used only if the command is the ordinary delete and its options still allow
    // undoing. Shift+Delete takes that option away.
    return DeleteSelection(pCommand == TShellAction::saDelete &&
                           pCommand.OperationOptions.Contains(TOperationOption::soAllowUndo));
  default: break;
  }
  try {
    // Everything not treated above goes to the items themselves. The three kinds of error below
    // are logged and give false; other exceptions pass to the caller.
    items->InvokeCommand(pCommand);
  } catch (const ECorvanelError& e) {
    TDebug::LogException(e);
    return false;
  } catch (const EOSError& e) {
    TDebug::LogException(e);
    return false;
  } catch (const ENotSupportedException& e) {
    TDebug::LogException(e);
    return false;
  }
  return true;
}

bool TKivShellList::DeleteSelection(bool pAllowUndo) {
  if (GetReadOnly()) return false;
  const std::vector<std::string> paths = SelectedPaths();
  if (paths.empty()) return false;
  // Every delete is asked first, saying whether the items go to the Trash or for good.
  if (!TDSMDialog::ShowDeleteConfirmation(paths, !pAllowUndo)) return false;
  // The background runner can report after the list is gone, so the callback holds a guarded
  // pointer instead of this.
  QPointer<TKivShellList> self(this);
  // What went is reported, whatever failed beside it.
  auto reportGone = [self, paths] {
    if (!self) return;
    std::vector<std::string> gone;
    for (const std::string& path : paths) {
      struct stat st {};
      // lstat looks at the link itself. With stat, a dangling link that was not deleted would
      // count as gone.
      if (lstat(path.c_str(), &st) != 0) gone.push_back(path);
    }
    if (!gone.empty()) self->Report({Op::sopDelete, Op::sopRemove}, gone, self->fFolderPath);
    // Without automatic refresh no notification takes the rows away, so it is done here.
    if (!self->fAutomaticRefresh)
      for (const std::string& path : gone) self->RemoveItem(self->FindItemByName(ListNameOf(path)));
  };
  TShellOperationRequest request;
  request.Operation = TKivOperationType::otDelete;
  request.Sources = paths;
  request.AllowUndo = pAllowUndo;
  // True means that the runner has taken the job and will report later, so this result says
  // nothing about success. Otherwise the delete runs below, and the call waits for it.
  if (TShellOperationRunner::Run(request, [reportGone](const TKivFileOperationResult&) { reportGone(); })) return true;
  TKivFileOperation operation;
  operation.Operation = TKivOperationType::otDelete;
  operation.Options = pAllowUndo ? TOperationOptions{TOperationOption::soAllowUndo} : TOperationOptions{};
  operation.SourceFiles().AddStrings(paths);
  const bool done = operation.Execute();
  if (!done && fShowOptions.Contains(SO::soShowErrorMessages))
    TDialog::ShowError("The items could not all be deleted.", TKivDialogType::dtError,
                       TKivDialogButtons{TKivDialogButton::dbOk}, TKivDialogResult::drOk);
  reportGone();
  return done;
}

bool TKivShellList::Paste(TKivShellListItem* pTarget) {
  if (GetReadOnly()) return false;
  TClipboard* clipboard = GetClipboardSafe(true);
  if (!clipboard) return false;
  const std::vector<std::string> files = TShellControlHelper::GetFilenamesFromClipboard();
  // The clipboard holds no files, so there is nothing to paste.
  if (files.empty()) return false;
  const bool cut = GetPreferredDropEffect(*clipboard) == TKivDropEffect::deMove;
  // A job taken by the background runner returns the requested effect at once, so for a move the
  // clipboard is emptied when the job is queued.
  const TKivDropEffect done = DropFiles(files, cut ? TKivDropEffect::deMove : TKivDropEffect::deCopy, pTarget);
  // Cut files are on the clipboard only until they are pasted once.
  if (done == TKivDropEffect::deMove) clipboard->SetContents({});
  return done != TKivDropEffect::deNone;
}

bool TKivShellList::InvokeCommandOnFolder(const TShellCommand& pCommand, TCommandSource pSource) {
  Ref<IItemIdList> folder = FolderIdList();
  if (!folder) return false;
  Ref<TItemIdListCollection> items = Make<TItemIdListCollection>();
  items->Add(folder);
  if (!DoBeforeCommand(pCommand, Ref<IItemIdListCollection>(items.Get()), pSource)) return false;
  // Handled here so that the new row can be opened for editing. CreateDir adds the row itself, so
  // this way needs no delayed refresh.
  if (SameText(pCommand.fVerb, "NewFolder") || pCommand == TShellAction::saCreateNewFolder)
    return CreateDir(pCommand.Destination, true);
  bool ok = true;
  if (pCommand == TShellAction::saPaste) {
    ok = Paste(nullptr);
  } else {
    try {
      folder->InvokeCommand(pCommand);
    } catch (const std::exception& e) {
      TDebug::LogException(e);
      ok = false;
    }
  }
  // What a command changed is picked up by a delayed refresh, even if the command failed partway.
  RestartUpdateTimer();
  return ok;
}

bool TKivShellList::CreateDir(const std::string& pName, bool pEditMode) {
  try {
    TCorvanel browser(&fCorvanel);
    browser.SetFolderIdList(FolderIdList());
    Ref<IItemIdList> made = browser.CreateNewFolder(pName);
    // Thrown so that a missing result and a failing call end in the same handler, which shows the
    // message.
    if (!made) throw ECorvanelError("A folder cannot be created here: " + Path());
    ClearSelection();
    TKivShellListItem* item = FindItemByName(ListKeyOf(made));
    // Looked up first, because AddItemFor gives null for a name that is already listed. It also
    // does so when the OnAddItem handler refuses the row; the folder then exists without one, and
    // the call still succeeds.
    if (!item) item = AddItemFor(ListKeyOf(made), true, fFolderPath.empty() ? made : nullptr, true);
    if (pEditMode) ShowMadeItem(item, true);
    return true;
  } catch (const std::exception& e) {
    ShowCommandError(e);
    return false;
  }
}

void TKivShellList::ShowMadeItem(TKivShellListItem* pItem, bool pEditName) {
  // Null is accepted, for an item that was made but not listed.
  if (!pItem) return;
  SetSelected(pItem->Node, true);
  SetFocusedNode(pItem->Node);
  ScrollIntoView(pItem->Node);
  if (!pEditName) return;
  // The change told for the new item could otherwise rebuild its row just as the editor opens.
  fIgnoreChanges = true;
  EditCaption(pItem);
  fIgnoreChanges = false;
}

void TKivShellList::ShowCommandError(const std::exception& pError) {
  if (fShowOptions.Contains(SO::soShowErrorMessages))
    TDialog::ShowError(pError.what(), TKivDialogType::dtError, TKivDialogButtons{TKivDialogButton::dbOk},
                       TKivDialogResult::drOk);
}

bool TKivShellList::CreateShortcut(const std::string& pTarget) {
  // A shortcut is a file, so it needs a folder with a path; virtual folders have none.
  if (GetReadOnly() || fFolderPath.empty()) return false;
  Ref<TItemIdListCollection> items = Make<TItemIdListCollection>();
  items->Add(FolderIdList());
  if (!DoBeforeCommand(TShellCommand("NewShortcut"), Ref<IItemIdListCollection>(items.Get()))) return false;
  try {
    const std::string made = CreateNewShortcut(fFolderPath, pTarget);
    // The name is taken from the path returned, so the row matches the file that was really made.
    const std::string name = made.substr(made.find_last_of('/') + 1);
    TKivShellListItem* item = FindItemByName(name);
    if (!item) item = AddItemFor(name, false, nullptr, true);
    ClearSelection();
    ShowMadeItem(item, false);
    return true;
  } catch (const std::exception& e) {
    ShowCommandError(e);
    return false;
  }
}

// ---- Menus -----------------------------------------------------------------------------------

TKivMenu TKivShellList::ContextMenuEntries() {
  std::vector<TKivCheckableListItem*> selected = SelectedItems();
  if (selected.empty()) return {};
  // Removes what an earlier menu for several items left in the browser.
  fCorvanel.MultiObjects().Items.clear();
  std::vector<Ref<IItemIdList>> elements = GetSelectedElements();
  if (elements.empty()) return {};
  TCorvanel& browser = fCorvanel;
  // A single item becomes the browser's current one. Several go into its collection instead, and
  // the browser's position is not changed.
  if (elements.size() == 1) {
    browser.SetFolderIdList(FolderIdList());
    browser.SetAbsoluteItemIdList(elements.front());
  } else {
    for (const Ref<IItemIdList>& element : elements) browser.MultiObjects().Items.push_back(element);
  }
  browser.ReadOnly = GetReadOnly();
  browser.AsyncContextMenuOperations = fAutomaticRefresh;
  browser.ShowContextMenuOnTop = fShowOptions.Contains(SO::soShowContextMenuOnTop);
  // A rename chosen among the browser's entries comes back to the list, which opens the caption
  // for editing.
  browser.OnRename = [this](TCorvanel&) {
    if (!GetReadOnly()) InvokeCommandOnSelected(TShellCommand(TShellAction::saRename), TCommandSource::ContextMenu);
  };
  TKivMenu entries;
  auto add = [&entries](const char* pCaption, const char* pVerb, std::function<void()> pClick) {
    TKivMenuEntry entry{pCaption, pVerb, false, false, std::move(pClick)};
    entries.push_back(std::move(entry));
  };
  // A read-only list offers copying only; cut and paste are left out rather than disabled.
  if (!GetReadOnly())
    add("Cu&t", "cut",
        [this] { InvokeCommandOnSelected(TShellCommand(TShellAction::saCut), TCommandSource::ContextMenu); });
  add("&Copy", "copy",
        [this] { InvokeCommandOnSelected(TShellCommand(TShellAction::saCopy), TCommandSource::ContextMenu); });
  TClipboard* clipboard = GetClipboardSafe(false);
  if (!GetReadOnly() && clipboard && !GetPathsFromClipboard(*clipboard).empty())
    add("&Paste", "paste",
        [this] { InvokeCommandOnSelected(TShellCommand(TShellAction::saPaste), TCommandSource::ContextMenu); });
  return browser.BuildContextMenu(entries);
}

std::string TKivShellList::ChooseContextMenuEntry(const TKivMenu& pMenu, size_t pIndex) {
  if (pIndex >= pMenu.size()) return {};
  // The list's own entries run their click and give their verb; only the browser's entries go on
  // to the browser.
  if (!pMenu[pIndex].IsShellEntry) {
    if (pMenu[pIndex].OnClick) pMenu[pIndex].OnClick();
    return pMenu[pIndex].Verb;
  }
  // Noted before the command runs, since a delete takes the rows and with them the selection.
  const std::vector<std::string> paths = SelectedPaths();
  std::string verb;
  try {
    verb = fCorvanel.ChooseContextMenuEntry(pMenu, pIndex);
  } catch (const ECorvanelError&) {
    // An error suggests that the rows no longer match the folder, so they are compared with it
    // again.
    SmartRefresh();
    return {};
  }
  if (SameText(verb, "delete")) {
    Report({Op::sopDelete, Op::sopRemove}, paths, {});
    // With automatic refresh the notifications remove the rows; without it the comparison has to.
    if (!fAutomaticRefresh) SmartRefresh();
  } else if (SameText(verb, "undelete")) {
    RestartUpdateTimer();
  }
  return verb;
}

std::string TKivShellList::ShowContextMenu(const QPoint& pGlobalPoint) {
  // A handler replaces the menu altogether and supplies the verb.
  if (OnContextMenu) return OnContextMenu(*this, pGlobalPoint);
  TKivMenu menu;
  try {
    menu = ContextMenuEntries();
  } catch (const ECorvanelError&) {
    SmartRefresh();
    return {};
  }
  if (menu.empty()) return {};
  const std::optional<size_t> chosen = ShowMenuEntries(menu, pGlobalPoint, "ShellListContextMenu");
  if (!chosen) return {};
  return ChooseContextMenuEntry(menu, *chosen);
}

namespace {

bool QueryShortcutTarget(QWidget* pParent, std::string& pTarget) {
  bool given = false;
  const QString text = QInputDialog::getText(pParent, "New shortcut",
                                             "Target of the shortcut (a file, a folder or an address):",
                                             QLineEdit::Normal, {}, &given);
  // Surrounding blanks are removed, so an answer of blanks alone becomes empty and the caller
  // makes no shortcut.
  pTarget = text.trimmed().toStdString();
  return given;
}

} // namespace

QMenu* TKivShellList::BackgroundMenu() {
  // Kept until the folder changes or the menu has been shown, because its entries are a snapshot
  // of the list's state.
  if (fBackgroundMenu) return fBackgroundMenu.get();
  TKivBackgroundMenuSource source;
  source.Thumbnails = GetThumbnails();
  QPointer<TKivShellList> self(this);
  // The entries hold a guarded pointer, so a click that arrives after the list has gone does
  // nothing.
  source.SetThumbnails = [self](bool pOn) {
    if (self) self->SetThumbnails(pOn);
  };
  for (int c = 0; c < ColumnCount(); ++c)
    if (TVirtualStringTreeEx::IsColumnVisible(c)) source.Columns.push_back({c, Column(c).Text});
  source.SortColumn = GetSortColumn();
  source.Sorted = GetSortColumn() >= 0;
  source.SortBy = [self](int pColumn) {
    if (!self) return;
    // Choosing the column already sorted by turns the direction round; another column becomes the
    // sort column.
    if (self->GetSortColumn() == pColumn) self->SetReverseSortOrder(!self->ReverseSortOrder());
    else self->SetSortColumn(pColumn);
  };
  source.Refresh = [self] {
    if (self) self->FullRefresh();
  };
  TClipboard* clipboard = GetClipboardSafe(false);
  // Needs a folder with a path and files on the clipboard at the moment the menu is made.
  source.CanPaste = !GetReadOnly() && !fFolderPath.empty() && clipboard && !GetPathsFromClipboard(*clipboard).empty();
  source.Paste = [self] {
    if (self) self->InvokeCommandOnFolder(TShellCommand(TShellAction::saPaste));
  };
  // The submenu is made only where something can be created: in a writable list that shows a
  // file-system folder.
  if (!GetReadOnly() && !fFolderPath.empty()) {
    auto* newMenu = new QMenu("&New");
    QAction* folder = newMenu->addAction("&Folder");
    connect(folder, &QAction::triggered, this, [self] {
      if (self) self->InvokeCommandOnFolder(TShellCommand("NewFolder"));
    });
    QAction* shortcut = newMenu->addAction("&Shortcut...");
    shortcut->setObjectName("NewShortcutEntry");
    connect(shortcut, &QAction::triggered, this, [self] {
      std::string target;
      if (!self) return;
      const bool given = self->OnQueryShortcutTarget ? self->OnQueryShortcutTarget(*self, target)
                                                     : QueryShortcutTarget(self, target);
      // The question may run a dialog with its own event loop, during which the list can be
      // destroyed, so the pointer is tested a second time.
      if (self && given && !target.empty()) self->CreateShortcut(target);
    });
    source.NewMenu = newMenu;
  }
  fBackgroundMenu = std::make_unique<TKivBackgroundContextMenu>(std::move(source), this);
  return fBackgroundMenu.get();
}

bool TKivShellList::ShowBackgroundMenu(const QPoint& pGlobalPoint) {
  if (QMenu* menu = BackgroundMenu()) {
    // Made again next time: the paste entry follows the clipboard.
    QPointer<TKivShellList> self(this);
    // exec runs an event loop in which the list can be destroyed; the test after it keeps the
    // reset from touching a dead list.
    menu->exec(pGlobalPoint);
    if (self) fBackgroundMenu.reset();
  }
  return true;
}

void TKivShellList::contextMenuEvent(QContextMenuEvent* pEvent) {
  PVirtualNode hit = GetNodeAt(pEvent->pos());
  // A click beside the rows is meant for the folder, so the selection is dropped before its menu
  // opens.
  if (pEvent->reason() == QContextMenuEvent::Mouse && !hit) {
    ClearSelection();
    ShowBackgroundMenu(pEvent->globalPos());
    pEvent->accept();
    return;
  }
  // With nothing selected the key also asks for the folder's menu; there is no mouse position, so
  // it opens in the upper left corner.
  if (pEvent->reason() == QContextMenuEvent::Keyboard && !HasSelection()) {
    ShowBackgroundMenu(viewport()->mapToGlobal(QPoint(1, 1)));
    pEvent->accept();
    return;
  }
  TKivBaseShellListView::contextMenuEvent(pEvent);
}

// ---- Keys and mouse --------------------------------------------------------------------------

void TKivShellList::keyPressEvent(QKeyEvent* pEvent) {
  // During an edit, Backspace, Delete and the letters belong to the text, not to the list.
  if (IsEditing()) {
    TKivBaseShellListView::keyPressEvent(pEvent);
    return;
  }
  // The keypad modifier is dropped, so keys on the number pad compare like the others.
  const Qt::KeyboardModifiers mods = pEvent->modifiers() & ~Qt::KeypadModifier;
  if (HandleNavigationKey(*this, *pEvent)) return;
  const bool ctrl = mods.testFlag(Qt::ControlModifier);
  auto take = [pEvent] { pEvent->accept(); };
  switch (pEvent->key()) {
  case Qt::Key_Backspace:
    // Ctrl+Backspace is not taken and goes on to the base class.
    if (mods != Qt::ControlModifier) {
      GoUp();
      return take();
    }
    break;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    InvokeCommandOnSelected(
        TShellCommand(mods.testFlag(Qt::AltModifier) ? TShellAction::saProperties : TShellAction::saDefault),
        TCommandSource::Keyboard);
    return take();
  case Qt::Key_Escape: ClearCutMarks(); return take();
  case Qt::Key_Delete:
    // In a read-only list the key is swallowed without any effect.
    if (!GetReadOnly()) {
      TShellCommand command(TShellAction::saDelete);
      if (mods.testFlag(Qt::ShiftModifier)) command.OperationOptions.Exclude(TOperationOption::soAllowUndo);
      InvokeCommandOnSelected(command, TCommandSource::Keyboard);
    }
    return take();
  case Qt::Key_A:
    if (ctrl) {
      SelectAll();
      return take();
    }
    break;
  case Qt::Key_C:
    if (ctrl) {
      InvokeCommandOnSelected(TShellCommand(TShellAction::saCopy), TCommandSource::Keyboard);
      return take();
    }
    break;
  case Qt::Key_V:
    if (ctrl) {
      // Ctrl+V pastes into the folder shown even if a subfolder is selected, unlike the paste
      // command on the selection.
      if (!GetReadOnly()) InvokeCommandOnFolder(TShellCommand(TShellAction::saPaste), TCommandSource::Keyboard);
      return take();
    }
    break;
  case Qt::Key_X:
    if (ctrl) {
      if (!GetReadOnly()) InvokeCommandOnSelected(TShellCommand(TShellAction::saCut), TCommandSource::Keyboard);
      return take();
    }
    break;
  case Qt::Key_F2:
    if (HasSelection()) InvokeCommandOnSelected(TShellCommand(TShellAction::saRename), TCommandSource::Keyboard);
    return take();
  case Qt::Key_F5:
    FullRefresh();
    // The controls on the same link refresh along with this list.
    if (fShellLink) fShellLink->Refresh(this, TRefreshLevel::rfFull, nullptr);
    return take();
  case Qt::Key_F10:
    if (mods.testFlag(Qt::ShiftModifier) && HasSelection()) {
      // Opens at the lower right corner of the row's first cell, since the key brings no mouse
      // position.
      if (TKivShellListItem* item = Selected())
        ShowContextMenu(viewport()->mapToGlobal(visualRect(IndexOf(item->Node, 0)).bottomRight()));
      return take();
    }
    break;
  default: break;
  }
  TKivBaseShellListView::keyPressEvent(pEvent);
}

void TKivShellList::mousePressEvent(QMouseEvent* pEvent) {
  if (HandleNavigationButton(*this, *pEvent)) return;
  TKivBaseShellListView::mousePressEvent(pEvent);
}

// ---- Drag and drop ---------------------------------------------------------------------------

TKivShellListItem* TKivShellList::DropTargetAt(const QPoint& pViewportPoint) {
  // Null stands for the folder shown, both over empty space and over a file. The parent-folder row
  // is returned like a folder.
  auto* item = static_cast<TKivShellListItem*>(ItemOf(GetNodeAt(pViewportPoint)));
  // Files take no drop: the folder behind them does.
  if (item && !item->IsFolder() && !item->IsParentFolder) return nullptr;
  return item;
}

void TKivShellList::dragEnterEvent(QDragEnterEvent* pEvent) {
  if (!GetOleDragDrop() || GetReadOnly() || TKivBaseShellListView::LocalFilesOf(pEvent->mimeData()).empty()) {
    pEvent->ignore();
    return;
  }
  // Starts the clock on entry, so a drag that only crosses the margin does not scroll at once.
  fLastAutoScroll.start();
  pEvent->acceptProposedAction();
}

void TKivShellList::dragMoveEvent(QDragMoveEvent* pEvent) {
  const QPoint point = pEvent->position().toPoint();
  if (!GetOleDragDrop() || GetReadOnly() || TKivBaseShellListView::LocalFilesOf(pEvent->mimeData()).empty()) {
    pEvent->ignore();
    return;
  }
  // Move events can follow one another closely; the clock limits scrolling to one step per
  // interval.
  if (!fLastAutoScroll.isValid() || fLastAutoScroll.elapsed() >= AutoScrollIntervalMs) {
    fLastAutoScroll.start();
    if (DragAutoScroll(*this, point)) {
      // While the list scrolls no target is worked out, because the rows are moving under the
      // pointer.
      pEvent->accept();
      return;
    }
  }
  TKivShellListItem* target = DropTargetAt(point);
  // The list's own items dropped on its own background would land where they are.
  if (!target && pEvent->source() == this) {
    pEvent->ignore();
    return;
  }
  // A fixed copy mode comes first, then the right button, which shows a copy, and only then the
  // modifier keys.
  TKivDropEffect effect = fCopyMode != TKivDropEffect::deDefault ? fCopyMode
                          : (pEvent->buttons() & Qt::RightButton) ? TKivDropEffect::deCopy
                                                                  : DropEffectFor(pEvent->modifiers(), pEvent->buttons());
  // An effect outside the allowed set becomes none, and the drag is refused at this place.
  if ((ToDropEffect(effect) & DropEffectsToMask(GetAllowedDropEffects())) == 0) effect = TKivDropEffect::deNone;
  if (effect == TKivDropEffect::deNone) {
    pEvent->ignore();
    return;
  }
  // Marks the folder that would take the drop.
  if (target) setCurrentIndex(IndexOf(target->Node, 0));
  pEvent->setDropAction(TKivBaseShellListView::QtDropAction(effect));
  pEvent->accept();
}

void TKivShellList::dragLeaveEvent(QDragLeaveEvent* pEvent) {
  fLastAutoScroll.invalidate();
  TKivBaseShellListView::dragLeaveEvent(pEvent);
}

void TKivShellList::dropEvent(QDropEvent* pEvent) {
  fLastAutoScroll.invalidate();
  const std::vector<std::string> files = TKivBaseShellListView::LocalFilesOf(pEvent->mimeData());
  TKivShellListItem* target = DropTargetAt(pEvent->position().toPoint());
  if (!GetOleDragDrop() || GetReadOnly() || files.empty() || (!target && pEvent->source() == this)) {
    pEvent->ignore();
    return;
  }
  TKivDropEffect effect =
      fCopyMode != TKivDropEffect::deDefault ? fCopyMode : DropEffectFor(pEvent->modifiers(), pEvent->buttons());
  if ((ToDropEffect(effect) & DropEffectsToMask(GetAllowedDropEffects())) == 0) effect = TKivDropEffect::deNone;
  // The handler can still stop the drop after all checks have passed; it receives the target, or
  // null for the folder shown.
  if (OnBeforeShellDrop) {
    bool execute = true;
    OnBeforeShellDrop(*this, target, files, execute);
    if (!execute) effect = TKivDropEffect::deNone;
  }
  if (effect == TKivDropEffect::deNone) {
    // Accepting with IgnoreAction tells the source that nothing was done with its files.
    pEvent->setDropAction(Qt::IgnoreAction);
    pEvent->accept();
    return;
  }
  const TKivDropEffect done = DropFiles(files, effect, target);
  // The source is told the effect DropFiles returns, which can differ from the one asked for.
  pEvent->setDropAction(TKivBaseShellListView::QtDropAction(done));
  pEvent->accept();
}

void TKivShellList::startDrag(Qt::DropActions) {
  const std::vector<std::string> paths = SelectedPaths();
  if (paths.empty() || !GetOleDragDrop()) return;
  uint32_t mask = DropEffectsToMask(GetAllowedDragEffects());
  // The copy mode narrows what is allowed: with 3 for copy and move, a mode of 1 leaves copying
  // only. If nothing is left, no drag starts.
  if (fCopyMode != TKivDropEffect::deDefault) mask &= ToDropEffect(fCopyMode);
  Qt::DropActions actions;
  if (mask & 1) actions |= Qt::CopyAction;
  if (mask & 2) actions |= Qt::MoveAction;
  if (mask & 4) actions |= Qt::LinkAction;
  if (!actions) return;
  auto* data = new QMimeData;
  FillFileListData(*data, paths, TKivDropEffect::deCopy);
  // exec runs an event loop until the drop, and the list may be gone when it returns.
  QPointer<TKivShellList> self(this);
  auto* drag = new QDrag(this);
  // The drag takes over the data object, so it is not deleted here.
  drag->setMimeData(data);
  if (TKivShellListItem* item = Selected()) drag->setPixmap(ItemIcon(*item).pixmap(iconSize()));
  const Qt::DropAction done = drag->exec(actions, (mask & 1) ? Qt::CopyAction : Qt::MoveAction);
  if (!self) return;
  // The list only reports here and deletes nothing itself. A move is also reported as a removal,
  // because the items have left this folder.
  if (done == Qt::CopyAction) Report({Op::sopCopy, Op::sopDrag}, paths, {});
  else if (done == Qt::MoveAction) Report({Op::sopMove, Op::sopDrag, Op::sopRemove}, paths, {});
  else if (done != Qt::IgnoreAction) Report({Op::sopDrag}, paths, {});
}

TKivDropEffect TKivShellList::DropFiles(const std::vector<std::string>& pFiles, TKivDropEffect pEffect,
                                        TKivShellListItem* pTarget) {
  if (GetReadOnly() || pFiles.empty()) return TKivDropEffect::deNone;
  std::string destination = pTarget ? pTarget->Path : fFolderPath;
  // The row has no path, so the parent is taken from the folder's own path.
  if (pTarget && pTarget->IsParentFolder) destination = ListParentPath(fFolderPath);
  // A virtual folder has no path to put files into.
  if (destination.empty()) return TKivDropEffect::deNone;
  TKivFileOperation operation;
  switch (pEffect) {
  case TKivDropEffect::deMove: operation.Operation = TKivOperationType::otMove; break;
  case TKivDropEffect::deCopy: operation.Operation = TKivOperationType::otCopy; break;
  case TKivDropEffect::deLink: {
    // A link per file, beside what is there already.
    bool made = false;
    for (const std::string& file : pFiles) {
      try {
        TCorvanel browser(TKivItemIdList::Parse(file));
        // The call stands before the "or", so each file is tried even after one has succeeded; a
        // single link made is enough for success.
        made = browser.AddLinkTo(destination, {}) || made;
      } catch (const std::exception& e) {
        TDebug::LogException(e);
      }
    }
    if (made) Report({Op::sopDrop}, pFiles, destination);
    return made ? TKivDropEffect::deLink : TKivDropEffect::deNone;
  }
  default: return TKivDropEffect::deNone;
  }
  operation.Options = {TOperationOption::soAllowUndo, TOperationOption::soNoConfirmMkDir};
  // A name taken in the target gets a free name when the items come from the same folder.
  if (operation.Operation == TKivOperationType::otCopy &&
      std::all_of(pFiles.begin(), pFiles.end(), [&](const std::string& f) { return ListParentPath(f) == destination; }))
    operation.Options.Include(TOperationOption::soRenameCollision);
  // With the user interface's engine the items go in the background, with progress, cancel and
  // the errors shown; the list follows once it has ended.
  TShellOperationRequest request;
  // Carries over what was settled above, so the runner and the fallback below do the same work.
  request.Operation = operation.Operation;
  request.Sources = pFiles;
  request.Destination = destination;
  request.RenameCollision = operation.Options.Contains(TOperationOption::soRenameCollision);
  QPointer<TKivShellList> self(this);
  const bool queued = TShellOperationRunner::Run(request, [self, pFiles, destination](const TKivFileOperationResult& pResult) {
    // Nothing is reported if the list has gone or the operation created nothing.
    if (!self || pResult.Created.empty()) return;
    const bool moved = pResult.Operation == TKivOperationType::otMove;
    self->Report(moved ? TKivShellOperations{Op::sopMove, Op::sopDrop} : TKivShellOperations{Op::sopCopy, Op::sopDrop}, pFiles,
                 destination);
    if (destination == self->fFolderPath && !self->fAutomaticRefresh) self->SmartRefresh();
  });
  // Returns the requested effect before the work is done; its outcome reaches only the callback
  // above.
  if (queued) return pEffect;
  operation.SourceFiles().AddStrings(pFiles);
  operation.Destination = destination;
  TKivFileOperationResult result;
  // Writes into a local variable, which works because Execute runs to its end before this method
  // goes on.
  operation.OnCompleted = [&result](const TKivFileOperationResult& pResult) { result = pResult; };
  const bool succeeded = operation.Execute();
  if (!succeeded && fShowOptions.Contains(SO::soShowErrorMessages) && !result.Failures.empty())
    TDialog::ShowError(result.Failures.front().first + ": " + result.Failures.front().second, TKivDialogType::dtError,
                       TKivDialogButtons{TKivDialogButton::dbOk}, TKivDialogResult::drOk);
  // Judged by what was created, not by the success flag: an operation that failed partway still
  // counts for the files it did place.
  if (result.Created.empty()) return TKivDropEffect::deNone;
  // What was done comes from the operation's own report, not from looking at the sources after.
  const bool moved = result.Operation == TKivOperationType::otMove;
  Report(moved ? TKivShellOperations{Op::sopMove, Op::sopDrop} : TKivShellOperations{Op::sopCopy, Op::sopDrop}, pFiles,
         destination);
  // Without automatic refresh nothing else would show the new files. Another destination does not
  // concern the rows.
  if (destination == fFolderPath && !fAutomaticRefresh) SmartRefresh();
  return moved ? TKivDropEffect::deMove : TKivDropEffect::deCopy;
}

} // namespace kiv
