/*
 * Shows folders, and files if asked, as a tree in which each row owns a node holding an absolute
 * item id list, flags, caption and icon indices. Opening a row lists its folder, at once or on a
 * worker, and puts it on the change notifier. Navigation, change notifications and linked controls
 * go through GotoFolderIdList, which walks down from a root and then selects, adds, refreshes or
 * deletes. Icons, sub-folder tests and check states come from pool work items that find their node
 * again by numeric id. Handlers and refreshes can delete a node, so code that continues after them
 * tests its alive token first.
 */
#include "shell/controls/Kiv.Shell.Tree.h"

#include "lib/core/Kiv.Exceptions.h"
#include "shell/controls/Kiv.Shell.Dialogs.FileOperation.h"
#include "shell/controls/Kiv.Shell.OperationRunner.h"
#include "ui/controls/Kiv.UI.RaziRovorAzidodovir.h"
#include "shell/controls/Kiv.SystemImageList.h"
#include "shell/controls/Kiv.Shell.NavigationKeys.h"
#include "shell/namespace/Corvanel.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.StringUtils.h"
#include "shell/namespace/KivSearchFolder.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QKeyEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <atomic>
#include <unistd.h>

namespace kiv {

namespace {

using Flag = TKivShellItemFlag;
using SO = TKivShellShowOption;
using SS = TKivSelectionState;
using E = TNotificationEvent;

// Ids start at 1, which leaves 0 free to mean "no node" in the drag code. They are not reused, so
// a late answer carrying the id of a deleted node matches nothing in fNodesById.
std::atomic<uint64_t> gNextNodeId{1};

// neFileDelete belongs to the folder set too: ChangeNotification treats it exactly like
// neFolderDelete, so either one takes the node away.
TNotificationEvents FolderEvents() {
  return {E::neFileDelete,  E::neDriveAdd,     E::neDriveRemove,   E::neShellDriveAdd, E::neMediaInsert,
          E::neMediaRemove, E::neFolderCreate, E::neFolderDelete,  E::neFolderRename,  E::neNetShare};
}

// A superset of the folder events, chosen by SetShowFiles when files have rows of their own that
// must appear and be renamed.
TNotificationEvents FileEvents() {
  TNotificationEvents events = FolderEvents();
  for (E e : {E::neFileCreate, E::neFileRename, E::neFolderUpdate}) events.Include(e);
  return events;
}

// Null equals nothing, not even another null. NotifyCurrentFolder relies on this: with no folder
// reported yet, the first one always counts as new.
bool Same(const Ref<IItemIdList>& pA, const Ref<IItemIdList>& pB) {
  if (!pA || !pB) return false;
  return pA->Equals(pB, TItemIdListComparison::ilcExact);
}

// Equal, or of the same depth with the same display names at every depth.
bool SameItemIdList(const Ref<IItemIdList>& pA, const Ref<IItemIdList>& pB) {
  if (!pA || !pB) return false;
  if (Same(pA, pB)) return true;
  const int32_t depth = pA->Depth();
  if (depth != pB->Depth()) return false;
  // Compares prefixes from the full depth up to 1, so siblings, which differ in their last name,
  // are told apart in the first round. For depth 3 the prefixes of length 3, 2 and 1 are compared.
  for (int32_t n = depth; n >= 1; --n) {
    Ref<IItemIdList> a = pA->GetStartItemIdList(n), b = pB->GetStartItemIdList(n);
    if (!SameText(a->DisplayName(TItemIdListDisplayNameFormat::dnfNormal),
                  b->DisplayName(TItemIdListDisplayNameFormat::dnfNormal)))
      return false;
  }
  return true;
}

// Gives null for a null, invalid or depth 0 item and when the lookup throws. Callers hand the
// result straight to SameItemIdList or GotoFolderIdList, which both accept null.
Ref<IItemIdList> ParentOf(const Ref<IItemIdList>& pItem) {
  if (!pItem || pItem->IsInvalid() || pItem->Depth() == 0) return nullptr;
  try {
    return pItem->GetParent();
  } catch (const std::exception&) {
    return nullptr;
  }
}

// Finds a parent whose id list does not match exactly but whose names do. Only a direct parent
// passes: for a parent of depth 2 the item must have depth 3.
bool IsParentByName(const Ref<IItemIdList>& pParent, const Ref<IItemIdList>& pItem) {
  if (!pParent || !pItem || pItem->Depth() != pParent->Depth() + 1) return false;
  // The pinned places folder is never taken for somebody's child by name, so the walk cannot
  // descend to it through a folder that merely looks like its parent.
  if (pItem->IsSpecialFolder(TKivShellFolder::SF_QUICKACCESS)) return false;
  return SameItemIdList(ParentOf(pItem), pParent);
}

// ssUnused and ssUnChecked both end in the default. For ssUnused the value does not show, since
// ApplyCheckState takes the box away through the check type.
TCheckState ToCheckState(SS pState) {
  switch (pState) {
  case SS::ssChecked: return TCheckState::csCheckedNormal;
  case SS::ssGrayed: return TCheckState::csMixedNormal;
  case SS::ssDisabled: return TCheckState::csUncheckedDisabled;
  default: return TCheckState::csUncheckedNormal;
  }
}

// Runs on every way out of a scope.
template <class F>
struct TTreeOnExit {
  F fProc;
  ~TTreeOnExit() { fProc(); }
};
// Lets TTreeOnExit done{lambda} deduce the lambda's type; an aggregate needs this guide before
// C++20.
template <class F>
TTreeOnExit(F) -> TTreeOnExit<F>;

// Restores the arrow when the hourglass is no longer wanted, also on the way out of an exception.
struct TWaitCursor {
  // With pShow false the object does nothing, so GotoFolderIdList can declare it in every mode and
  // show the hourglass for navigation only. Override cursors stack in Qt, so nested waits are fine
  // as long as each push has its pop.
  explicit TWaitCursor(bool pShow = true) : fShown(pShow) {
    if (fShown) QApplication::setOverrideCursor(Qt::WaitCursor);
  }
  ~TWaitCursor() {
    if (fShown) QApplication::restoreOverrideCursor();
  }
  bool fShown;
};

// URLs that are not local files are skipped, so the result can be empty although the data has
// URLs. dropEvent refuses the drop in that case.
std::vector<std::string> LocalPathsOf(const QMimeData* pData) {
  std::vector<std::string> paths;
  if (!pData || !pData->hasUrls()) return paths;
  for (const QUrl& url : pData->urls())
    if (url.isLocalFile()) paths.push_back(url.toLocalFile().toStdString());
  return paths;
}

// The selection the item reads lives as long as the item: a check box asked for while the dialog
// that owns the link closes never reads a list that is gone.
struct TSelectionSnapshotHolder {
  explicit TSelectionSnapshotHolder(std::shared_ptr<const TKivSelectionList> pList) : fSnapshot(std::move(pList)) {}
  std::shared_ptr<const TKivSelectionList> fSnapshot;
};

// The holder must stay first in the base list. Bases are constructed in that order, and fSnapshot
// has to be filled before fSnapshot.get() is passed to TCheckBoxWorkItem; it is also destroyed
// after that base.
class TTreeCheckBoxWorkItem : private TSelectionSnapshotHolder, public TCheckBoxWorkItem {
public:
  TTreeCheckBoxWorkItem(Ref<IItemIdList> pItem, std::shared_ptr<const TKivSelectionList> pList, ICheckBoxViewer* pViewer,
                        uint64_t pTag, Ref<ICancellationIndicator> pCancel)
      : TSelectionSnapshotHolder(std::move(pList)),
        TCheckBoxWorkItem(std::move(pItem), fSnapshot.get(), pViewer, pTag, std::move(pCancel)) {}
};

} // namespace

// ---- Node --------------------------------------------------------------------------------------

TKivShellTreeNode::TKivShellTreeNode(TKivShellTree* pTree, Ref<IItemIdList> pAbsolute, TKivShellItemFlags pFlags)
    : fTree(pTree), fAbsoluteItemIdList(std::move(pAbsolute)), fFlags(pFlags),
      fCancellationToken(TCustomCancellationToken::Construct()), fId(gNextNodeId.fetch_add(1)),
      fAlive(std::make_shared<bool>(true)) {
  // An item of depth 0 has no last part, so for it, as for an invalid item, the relative list
  // stays null.
  if (fAbsoluteItemIdList && !fAbsoluteItemIdList->IsInvalid() && fAbsoluteItemIdList->Depth() > 0)
    fRelativeItemIdList = fAbsoluteItemIdList->GetLastPart();
}

// The shared flag goes to false first: each delayed lambda that holds a copy of the token can then
// see that its node pointer is dead. After that the token and the single work items are cancelled.
TKivShellTreeNode::~TKivShellTreeNode() {
  *fAlive = false;
  fCancellationToken->Cancel();
  // A result that is already queued to the main thread finds its item ended and its viewer gone.
  if (fWorkItem) fWorkItem->Cancel();
  for (const Ref<TBasicWorkItem>& item : fCheckWorkItems) item->Cancel();
  if (fListingItem) fListingItem->Cancel();
}

// One listing per node: a new item cancels the one before it. Passing null therefore stops a
// running listing, as OnCollapsed does, or lets go of a finished one, as Populated does.
void TKivShellTreeNode::SetListingItem(const Ref<IWorkItem>& pItem) {
  if (fListingItem) fListingItem->Cancel();
  fListingItem = pItem;
}

// Moves the node to another item, for example after a rename, without touching its row or
// children. A caption that an OnAddFolder handler changed carries sitCustomCaption and is kept.
void TKivShellTreeNode::SetItemIdList(const Ref<IItemIdList>& pAbsolute) {
  fAbsoluteItemIdList = pAbsolute;
  fRelativeItemIdList = pAbsolute && pAbsolute->Depth() > 0 ? pAbsolute->GetLastPart() : nullptr;
  if (!fFlags.Contains(Flag::sitCustomCaption) && pAbsolute)
    SetCaption(TShellControlHelper::GetDisplayName(pAbsolute, TShellControlHelper::TKivFileNameFormat::Auto, true));
}

// An empty path marks a virtual folder. Callers use that as a test: such a node cannot be ticked,
// dropped on, dragged or watched.
std::string TKivShellTreeNode::FullPath() const { return fAbsoluteItemIdList ? fAbsoluteItemIdList->Path() : std::string(); }

TKivShellFolder TKivShellTreeNode::SpecialFolder() const {
  return fAbsoluteItemIdList ? fAbsoluteItemIdList->SpecialFolder() : TKivShellFolder::SF_INVALID;
}

// Null for a node without a row and for top-level nodes, because ShellNode maps the view's
// invisible root to null.
TKivShellTreeNode* TKivShellTreeNode::Parent() const {
  if (!fRow || !fRow->Parent) return nullptr;
  return fTree->ShellNode(fRow->Parent);
}

// Top-level nodes have level 0. GotoFolderIdList adds the depth of the root to this to get the
// depth of an item: a node at level 2 below a root of depth 1 has depth 3.
int TKivShellTreeNode::Level() const {
  int level = 0;
  for (TKivShellTreeNode* p = Parent(); p; p = p->Parent()) ++level;
  return level;
}

// fRow is still null until NewShellNode has made the row, so there may be nothing to repaint yet.
void TKivShellTreeNode::SetCaption(std::string pCaption) {
  if (fCaption == pCaption) return;
  fCaption = std::move(pCaption);
  if (fRow) fTree->InvalidateNode(fRow);
}

// An unchanged state returns early, so the handler hears of real changes only. The field is
// written before the row and the handler are told, so whoever asks the node from there reads the
// new state.
void TKivShellTreeNode::SetCheckState(TKivSelectionState pState) {
  if (fCheckState == pState) return;
  fCheckState = pState;
  fTree->ApplyCheckState(this, pState);
  fTree->DoCheckStateChanged(this, pState);
}

void TKivShellTreeNode::SetChecked(bool pValue) {
  TKivShellLink* link = fTree->fShellLink;
  // Without a link there is no selection list to change, so the call does nothing.
  if (!link || !fAbsoluteItemIdList) return;
  // The list first: whoever hears of the new state reads the selection that has it.
  if (pValue)
    link->GetSelectionList().AddPIDLToSelection(fAbsoluteItemIdList);
  else
    link->GetSelectionList().RemovePIDLFromSelection(fAbsoluteItemIdList);
  // The shared snapshot was copied before this change. If it stayed, the request below would be
  // answered from the old selection and undo the tick.
  fTree->fCheckSnapshot.reset();
  // Shown at once so the click has a visible effect; the worker's answer to the request that
  // follows then settles the state.
  SetCheckState(pValue ? SS::ssChecked : SS::ssUnChecked);
  fTree->RequestCheckState(this);
}

// The node keeps its current icon item because SetIconIndex reads the sub-folder and attribute
// results from it. The item it replaces is cancelled.
void TKivShellTreeNode::SetWorkItem(const Ref<TBasicWorkItem>& pItem) {
  if (fWorkItem) fWorkItem->Cancel();
  fWorkItem = pItem;
}

void TKivShellTreeNode::AddCheckWorkItem(const Ref<TBasicWorkItem>& pItem) {
  // The newest request read the newest selection: an older answer, even one already queued to the
  // main thread, would put back the state from before the last tick.
  for (const Ref<TBasicWorkItem>& item : fCheckWorkItems) item->Cancel();
  // Leaves exactly one item in the list, the newest.
  fCheckWorkItems.assign(1, pItem);
}

// Gap rows and roots are excluded before the item itself is asked for its attribute. OnEditing and
// EditSelected both rely on this test.
bool TKivShellTreeNode::CanRename() const {
  return fAbsoluteItemIdList && !IsGap() && !fFlags.Contains(Flag::sitIsRoot) &&
         fAbsoluteItemIdList->HasAttributes(sfAttr::CanRename);
}

// pAlive must belong to the caller, not to the node, since the node may be deleted halfway
// through; RenameEdited passes the copy its lambda owns. The result is true even if the node is
// gone by the end, because the object itself was renamed.
bool TKivShellTreeNode::Rename(const std::string& pNewName, const std::shared_ptr<bool>& pAlive) {
  const std::string oldPath = FullPath();
  TKivShellTree* tree = fTree;
  // The browser renames its object in place.
  TCorvanel browser(fAbsoluteItemIdList);
  std::string shown = pNewName;
  // While this is set, ChangeNotification drops what arrives. Otherwise the notification of this
  // very rename could remove or replace the node that is being renamed.
  tree->SetRenaming(true);
  const HRESULT result = browser.RenameObject(shown);
  tree->SetRenaming(false);
  if (Failed(result)) return false;
  // Read from the browser, whose object now has the new name; the node still holds the old list
  // until SetItemIdList below.
  Ref<IItemIdList> item = browser.AbsoluteItemIdList();
  // Each step may end the node (an event handler, a refresh): the rest is left out then.
  if (!*pAlive) return true;
  SetItemIdList(item);
  tree->DoOperation({TKivShellOperation::sopRename}, {oldPath}, item->Path());
  if (!*pAlive) return true;
  // The new name may belong at another place among the siblings.
  if (TKivShellTreeNode* parent = Parent()) tree->Resort(parent);
  return true;
}

// ---- Work item ---------------------------------------------------------------------------------

TShellTreeNodeWorkItem::TShellTreeNodeWorkItem(Ref<IItemIdList> pItem, TKivIconTypes pTypes, IIconViewer* pViewer,
                                               bool pFileSystemOnly, uint64_t pTag, Ref<ICancellationIndicator> pCancel)
    : TIconWorkItem(pItem, pTypes, pViewer, pTag, std::move(pCancel)), fItem(pItem), fFileSystemOnly(pFileSystemOnly) {}

// Does the icon work of the base, then collects what SetIconIndex later reads from the item:
// compression, encryption and whether there are sub-folders.
void TShellTreeNodeWorkItem::DoWork() {
  TIconWorkItem::DoWork();
  // Set before the early return, so a cancelled or empty item reports no sub-folders.
  fHasSubFolders = false;
  if (!fItem || IsCancellationRequested()) return;
  uint32_t attributes = 0;
  // Items without a path, such as virtual folders, have no file attributes, and both flags then
  // keep their initial values.
  if (const std::string path = fItem->Path(); !path.empty() && GetFileAttributesOf(path, attributes)) {
    fCompressed = (attributes & faAttr::Compressed) != 0;
    fEncrypted = (attributes & faAttr::Encrypted) != 0;
  }
  // These two folders are taken to have content without being listed, so their rows can always be
  // opened.
  if (fItem->IsSpecialFolder(TKivShellFolder::SF_LINKS) || fItem->IsSpecialFolder(TKivShellFolder::SF_QUICKACCESS)) {
    fHasSubFolders = true;
    return;
  }
  // A folder that cannot be examined counts as one without sub-folders; the exception must not
  // leave the worker.
  try {
    fHasSubFolders = TItemIdListHelper::HasSubFolders(fItem, fFileSystemOnly);
  } catch (const std::exception&) {
    fHasSubFolders = false;
  }
}

// ---- Tree --------------------------------------------------------------------------------------

TKivShellTree::TKivShellTree(QWidget* pParent)
    : TVirtualStringTreeEx(pParent), fCancellationToken(TCustomCancellationToken::Construct()),
      fNotificationEvents(FolderEvents()), fHistory(Make<TPidlHistory>()),
      fShowOptions{SO::soShowNethood, SO::soShowRecycleBin, SO::soShowShellNames} {
  setObjectName("ShellTree");
  // fCorvanel is the model handed to the browsers that list folders and add nodes, so settings
  // made here and in the setters concern the whole tree.
  fCorvanel.ShowErrorMessages = false;
  fCorvanel.FileSystemOnly = false;
  fCorvanel.ForNavigation = true;
  // A search box linked to the tree takes it to a search-results folder, whose hits it lists.
  fCorvanel.AcceptSearchFolderPaths = true;
  fCorvanel.OnContextMenuSelect = [this](const std::string& pVerb, bool& pExecute) { DoOnContextMenuSelect(pVerb, pExecute); };
  // The desktop is the starting root. The single-root modes take fRoots.front() unless a file
  // system folder is set.
  fRoots.push_back(TKivItemIdList::DesktopList());
  SetOptions(toShowRoot | toEditable | toRightClickSelect | toAlwaysSelectNode | toHideFocusRect | toHotTrack |
             toUseExplorerTheme | toToggleOnDblClick);
  setHeaderHidden(true);
  // updateGeometries sets the column width itself; a stretching last section would override it.
  header()->setStretchLastSection(false);
  setIndentation(19);
  setDragEnabled(true);
  setAcceptDrops(true);
  setDropIndicatorShown(false);
  setDragDropMode(QAbstractItemView::DragDrop);
  resize(200, 300);

  // The view calls this when a row is opened for the first time and expects a child count.
  // PopulateRow adds the children itself and returns 0.
  OnInitChildren = [this](PVirtualNode pRow) { return PopulateRow(pRow); };
  // A folder known to be unreadable gets no initial states, so its row offers nothing to open.
  OnInitNode = [this](PVirtualNode, PVirtualNode pRow, uint8_t& pStates) {
    if (TKivShellTreeNode* node = ShellNode(pRow); node && !node->IsGap() && node->Unreadable) pStates = ivsNone;
  };
  // The row owns its node, and this is where the node is deleted. ForgetNode comes first since it
  // still reads the id, flags and item list.
  OnFreeNode = [this](PVirtualNode pRow) {
    auto* node = static_cast<TKivShellTreeNode*>(pRow->Data);
    if (!node) return;
    ForgetNode(node);
    delete node;
  };
  OnGetText = [this](PVirtualNode pRow, int) {
    TKivShellTreeNode* node = ShellNode(pRow);
    return node ? node->Caption() : std::string();
  };
  OnGetImage = [this](PVirtualNode pRow, int) {
    TKivShellTreeNode* node = ShellNode(pRow);
    return node ? NodeIcon(node) : QIcon();
  };
  // Error 5 is the same code that makes PopulateRow and RefreshNode mark a folder as unreadable,
  // so the hint says why the row is locked.
  OnGetHint = [this](PVirtualNode pRow, int) {
    TKivShellTreeNode* node = ShellNode(pRow);
    if (!node || node->IsGap()) return std::string();
    if (node->Unreadable) return node->FullPath() + "\n" + SysErrorMessage(5);
    return node->FullPath();
  };
  OnGetStateImage = [this](PVirtualNode pRow) {
    TKivShellTreeNode* node = ShellNode(pRow);
    if (!node || !fStateImages) return QPixmap();
    // A new pixel density or style draws the boxes again.
    if (fStateImages->IsStaleFor(*this)) fStateImages = std::make_unique<TKivSelectionStateImageList>(*this);
    return fStateImages->Image(node->CheckState());
  };
  // The colour for cut or unreadable nodes replaces the one chosen by flags. An invalid colour
  // means that the default text colour stays.
  OnPaintText = [this](PVirtualNode pRow, int, QStyleOptionViewItem& pOption) {
    TKivShellTreeNode* node = ShellNode(pRow);
    if (!node) return;
    QColor color = ShellItemTextColor(node->Flags(), fShowOptions);
    if (node->Cut || node->Unreadable) color = palette().color(QPalette::Disabled, QPalette::Text);
    if (color.isValid()) pOption.palette.setColor(QPalette::Text, color);
  };
  // True lets the view change the box. That happens only while ApplyCheckState is writing a state;
  // a click is always refused here and goes through ToggleCheck, which changes the list and then
  // the box.
  OnChecking = [this](PVirtualNode pRow, TCheckState&) {
    if (fApplyingCheck) return true;
    // The selection list decides every box; a click asks it.
    if (TKivShellTreeNode* node = ShellNode(pRow); node && IsValidNode(node)) ToggleCheck(node);
    return false;
  };
  OnEditing = [this](PVirtualNode pRow, int) {
    TKivShellTreeNode* node = ShellNode(pRow);
    return !fReadOnly && node && node->CanRename();
  };
  OnNewText = [this](PVirtualNode pRow, int, const std::string& pText) {
    if (TKivShellTreeNode* node = ShellNode(pRow)) RenameEdited(node, pText);
  };
  OnExpanded = [this](PVirtualNode pRow) {
    if (TKivShellTreeNode* node = ShellNode(pRow)) WatchFolder(node);
  };
  // Matters only while a folder is still being filled by a worker; other folders keep their
  // children when closed.
  OnCollapsed = [this](PVirtualNode pRow) {
    TKivShellTreeNode* node = ShellNode(pRow);
    if (!node || !node->Flags().Contains(Flag::sitFilledAsync)) return;
    // Closed while its listing runs: the listing stops and the next opening starts afresh.
    node->Flags().Exclude(Flag::sitFilledAsync);
    node->SetListingItem(nullptr);
    QPointer<TKivShellTree> self(this);
    // The timer runs after this handler has returned, when the node or the whole tree may be gone:
    // the pointer guards the tree and the token guards the node.
    const std::shared_ptr<bool> alive = node->AliveToken();
    // Not inside the view's own collapse.
    QTimer::singleShot(0, this, [self, alive, node] {
      if (!self || !*alive) return;
      self->DeleteChildren(node->fRow);
      // The row stays openable, so the next opening asks PopulateRow again.
      self->TVirtualStringTreeEx::SetHasChildren(node->fRow, true);
    });
  };
  OnSelectionChanged = [this] { SelectionChanged(); };
  // Top-level nodes cannot be dragged, as they have no parent folder they could be taken from.
  OnDragAllowed = [this](PVirtualNode pRow) {
    TKivShellTreeNode* node = ShellNode(pRow);
    return fOleDragDrop && node && !node->IsGap() && node->Parent() != nullptr;
  };
  // Offers one local file URL. A virtual folder has no path, and returning false means there is no
  // data to drag.
  OnCreateDataObject = [this](QMimeData& pData) {
    TKivShellTreeNode* node = Selected();
    if (!node || node->FullPath().empty()) return false;
    pData.setUrls({QUrl::fromLocalFile(QString::fromStdString(node->FullPath()))});
    return true;
  };
  // Only tells whether a drop would be accepted; the target must have a path and at least one
  // effect must be allowed.
  OnDragOver = [this](QObject*, PVirtualNode pTarget, TDropMode) {
    TKivShellTreeNode* node = ShellNode(pTarget);
    return !fReadOnly && node && IsValidNode(node) && !node->FullPath().empty() &&
           DropEffectsToMask(fAllowedDropEffects) != 0;
  };
  // Left empty because dropEvent carries out the drop itself.
  OnDragDrop = [](QObject*, PVirtualNode, TDropMode) {};

  fShellChangeNotifier = Make<TKivShellChangeNotifier>();
  // WatchFolder registers each listed folder by itself, so watching below it would only report
  // things that have no rows.
  fShellChangeNotifier->SetRecursive(false);
  // Stays off until CreateRoots has built the first roots and calls ApplyAutomaticRefresh.
  fShellChangeNotifier->SetEnabled(false);
  fShellChangeNotifier->SetNotifyAsynchronously(true);
  // Deliveries come on the main thread's queue; the token makes those still queued when the tree
  // goes do nothing.
  Ref<ICancellationToken> token = fCancellationToken;
  fShellChangeNotifier->SetOnChangePIDL(
      [this, token](void*, TNotificationEvent pEvent, const Ref<IItemIdList>& p1, const Ref<IItemIdList>& p2) {
        // Tested here and again in ChangeNotification, as a rename may begin or end between the
        // arrival of an event and its turn in the queue.
        if (token->IsCancellationRequested() || fDestroying || IsRenaming()) return;
        // The queued lambda runs after this call has returned, so it needs its own references to
        // the items and not the parameters.
        Ref<IItemIdList> first = p1, second = p2;
        TMainThreadQueue::Queue([this, token, pEvent, first, second] {
          if (!token->IsCancellationRequested()) ChangeNotification(pEvent, first, second);
        });
      });
}

// The order matters. fDestroying turns the handlers and ForgetNode into near no-ops, the token
// silences queued deliveries, the notifier and the link are detached, and only then are the nodes
// freed.
TKivShellTree::~TKivShellTree() {
  fDestroying = true;
  fCancellationToken->Cancel();
  fShellChangeNotifier->SetOnChangePIDL({});
  fShellChangeNotifier->SetEnabled(false);
  if (fShellLink) fShellLink->UnregisterShellControl(this);
  // The nodes go while the tree's members they reach still live.
  Clear();
  fShellChangeNotifier = nullptr;
}

std::string TKivShellTree::Version() { return "TKivShellTree V12.4.2.937"; }

// ---- Nodes -------------------------------------------------------------------------------------

TKivShellTreeNode* TKivShellTree::ShellNode(PVirtualNode pRow) const {
  // The invisible root of the view carries no node. Mapping it to null is what ends the climb in
  // Parent().
  if (!pRow || pRow == TVirtualStringTreeEx::RootNode()) return nullptr;
  return static_cast<TKivShellTreeNode*>(pRow->Data);
}

// The first visible top-level node. It hides the base method of the same name, which returns the
// invisible root row; that is why the base one is called with its class name throughout.
TKivShellTreeNode* TKivShellTree::RootNode() const {
  PVirtualNode root = TVirtualStringTreeEx::RootNode();
  return root->Children.empty() ? nullptr : ShellNode(root->Children.front());
}

// Returns a copy, so the caller may add or delete rows while looping. Gap nodes are included and
// have to be skipped by the caller.
std::vector<TKivShellTreeNode*> TKivShellTree::TopLevelNodes() const {
  std::vector<TKivShellTreeNode*> nodes;
  for (PVirtualNode row : TVirtualStringTreeEx::RootNode()->Children)
    if (TKivShellTreeNode* node = ShellNode(row)) nodes.push_back(node);
  return nodes;
}

// Only children that already have rows are returned; an unopened folder gives an empty list and is
// not listed by this call. The copy allows the caller to delete children in its loop.
std::vector<TKivShellTreeNode*> TKivShellTree::ChildrenOf(TKivShellTreeNode* pNode) const {
  std::vector<TKivShellTreeNode*> nodes;
  if (!pNode || !pNode->fRow) return nodes;
  for (PVirtualNode row : pNode->fRow->Children)
    if (TKivShellTreeNode* node = ShellNode(row)) nodes.push_back(node);
  return nodes;
}

// Makes node and row together; from AddChild on, the row owns the node. The caption is written
// straight to the field, as there is no row to repaint yet, and the id is registered so that work
// items can find the node.
TKivShellTreeNode* TKivShellTree::NewShellNode(PVirtualNode pParentRow, const Ref<IItemIdList>& pItem,
                                               TKivShellItemFlags pFlags, const std::string& pCaption) {
  auto* node = new TKivShellTreeNode(this, pItem, pFlags);
  node->fCaption = pCaption;
  PVirtualNode row = AddChild(pParentRow, node);
  node->fRow = row;
  fNodesById[node->Id()] = node;
  return node;
}

// Called just before a node is deleted. The folder's watch ends with it, except for roots and
// while the tree is being destroyed, when the notifier goes as a whole. TryGetDetails makes sure
// only a folder that is watched gets removed.
void TKivShellTree::ForgetNode(TKivShellTreeNode* pNode) {
  fNodesById.erase(pNode->Id());
  if (fShellChangeNotifier && !fDestroying && pNode->IsFolder() && pNode->AbsoluteItemIdList() &&
      !pNode->Flags().Contains(Flag::sitIsRoot)) {
    TNotificationDetails details;
    if (fShellChangeNotifier->TryGetDetails(pNode->AbsoluteItemIdList(), details))
      fShellChangeNotifier->RemoveItemIdList(pNode->AbsoluteItemIdList());
  }
}

std::string TKivShellTree::GetNodeText(TCorvanel& pBrowser) const {
  return TShellControlHelper::GetDisplayName(pBrowser.AbsoluteItemIdList(), TShellControlHelper::TKivFileNameFormat::Auto,
                                             fShowOptions.Contains(SO::soShowShellNames));
}

bool TKivShellTree::CanAddItem(TKivShellTreeNode* pParent, TCorvanel& pBrowser, TKivShellItemFlags pFlags) {
  // Top-level items are not filtered.
  if (!pParent) return true;
  // A sticky item is one the tree was led to by its path, so it may appear although the show
  // options hide its kind. The tests that follow still apply to it.
  if (!pFlags.Contains(Flag::sitSticky) && !pBrowser.ShowObjectAccordingShowOptions(fShowOptions)) return false;
  // Hidden entries of the links folder stay out even when the show options allow hidden items.
  if (pParent->SpecialFolder() == TKivShellFolder::SF_LINKS && pBrowser.IsHidden()) return false;
  // Pinned files are left out while files are not shown. An item that has the stream attribute but
  // is also a folder passes.
  if (!GetShowFiles() && pParent->SpecialFolder() == TKivShellFolder::SF_QUICKACCESS &&
      pBrowser.GetAttributes(sfAttr::Stream) && !pBrowser.IsFolder())
    return false;
  return pBrowser.FilterMatch();
}

// Lets a handler refuse or rename a node that already has its row. False means the node has been
// deleted and the caller must not use its pointer again.
bool TKivShellTree::DoAddFolder(TKivShellTreeNode* pNode) {
  if (!OnAddFolder) return true;
  bool canAdd = true;
  const std::string caption = pNode->Caption();
  OnAddFolder(*this, *pNode, pNode->FullPath(), canAdd);
  if (!canAdd) {
    DeleteShellNode(pNode);
    return false;
  }
  // Marks a caption the handler has changed, so that SetItemIdList does not replace it later.
  if (!SameText(caption, pNode->Caption())) pNode->Flags().Include(Flag::sitCustomCaption);
  return true;
}

// Null means that the item was filtered out or that the handler refused it. Siblings are not
// reordered here; whoever adds a single item calls Resort.
TKivShellTreeNode* TKivShellTree::AddNode(TKivShellTreeNode* pParent, TCorvanel& pBrowser, TKivShellItemFlags pFlags) {
  if (!CanAddItem(pParent, pBrowser, pFlags)) return nullptr;
  TKivShellItemFlags flags = pFlags;
  const bool folder = pBrowser.IsFolder();
  // A file the tree is led to by its path (a typed target) stays a file where files are not shown.
  if (folder || (!GetShowFiles() && !pFlags.Contains(Flag::sitSticky))) flags.Include(Flag::sitIsFolder);
  TKivShellTreeNode* node = NewShellNode(pParent ? pParent->fRow : nullptr, pBrowser.AbsoluteItemIdList(), flags,
                                         GetNodeText(pBrowser));
  // RefreshNode sets the tags of the existing children to 0 and deletes those still at 0 after
  // listing. A node added during that pass needs the 1 to survive it.
  node->Tag = 1;
  if (!DoAddFolder(node)) return nullptr;
  // A file the tree shows (a disk image to scan) has nothing to open.
  if (!node->IsFolder()) TVirtualStringTreeEx::SetHasChildren(node->fRow, false);
  if (!fDestroying) UpdateNode(node, true);
  return node;
}

// Fills a row on its first opening. It always returns 0, either because the children were added
// directly or because a worker will deliver them.
uint32_t TKivShellTree::PopulateRow(PVirtualNode pRow) {
  TKivShellTreeNode* node = ShellNode(pRow);
  if (!node || node->IsGap() || !node->AbsoluteItemIdList() || fDestroying) return 0;
  node->Unreadable = false;
  // The worker's results arrive through the notifier, so without one the folder is listed here.
  // Each item comes as neAsyncResult, is added by GotoFolderIdList in mode 6, and nePopulated ends
  // the filling in Populated.
  if (fShellChangeNotifier &&
      TShellControlHelper::ShouldEnumerateAsync(node->AbsoluteItemIdList(),
                                                Ref<ICancellationIndicator>(node->CancellationToken()))) {
    // A slow folder (a network mount, a slow FUSE file system) is listed on a worker: its items
    // come one by one as notifications, so the window never waits for it.
    node->Flags().Include(Flag::sitFilledAsync);
    TCorvanel browser(&fCorvanel);
    browser.SetFolderIdList(node->AbsoluteItemIdList());
    node->SetListingItem(TShellFolderEnumeratorWorkItem::CreateAndQueue(*fShellChangeNotifier, browser));
    WatchFolder(node);
    return 0;
  }
  TCorvanel browser(&fCorvanel);
  browser.SetFolderIdList(node->AbsoluteItemIdList());
  // Collected and sorted before any row is made, so the rows go in at their final places and no
  // Resort is needed. Items read before a listing fails are still added.
  std::vector<std::pair<std::string, Ref<IItemIdList>>> items;
  try {
    while (browser.Next()) items.emplace_back(GetNodeText(browser), browser.AbsoluteItemIdList());
  } catch (const ECorvanelError& e) {
    // A folder the user may not list is shown locked, not as one without sub-folders.
    node->Unreadable = e.ErrorCode == 5;
    InvalidateNode(pRow);
  }
  // A stable sort keeps items with equal captions in the order they were listed.
  std::stable_sort(items.begin(), items.end(),
                   [](const auto& a, const auto& b) { return CompareStrLogical(a.first, b.first) < 0; });
  BeginUpdate();
  for (const auto& [caption, item] : items) {
    TCorvanel child(&fCorvanel);
    child.SetAbsoluteItemIdList(item);
    AddNode(node, child, {});
  }
  EndUpdate();
  // Watched only once it is listed: from here on, changes in the folder have rows to act on.
  WatchFolder(node);
  // The children were added here; the tree has nothing more to make.
  return 0;
}

// Opens a node. If it has no children yet, expanding it makes the view call PopulateRow, so
// afterwards the children are there, unless a worker lists the folder and they come later.
void TKivShellTree::Expand(TKivShellTreeNode* pNode) {
  // A file shown in the tree has nothing to open.
  if (!pNode || !pNode->fRow || pNode->IsGap() || !pNode->IsFolder()) return;
  if (pNode->fRow->Children.empty()) {
    // Listed afresh: an empty or unreadable folder may have changed since.
    DeleteChildren(pNode->fRow);
    TVirtualStringTreeEx::SetHasChildren(pNode->fRow, true);
  }
  SetExpanded(pNode->fRow, true);
}

void TKivShellTree::Collapse(TKivShellTreeNode* pNode) {
  if (pNode && pNode->fRow) SetExpanded(pNode->fRow, false);
}

bool TKivShellTree::IsExpanded(TKivShellTreeNode* pNode) const { return pNode && pNode->fRow && GetExpanded(pNode->fRow); }

// Frees the node and everything below it through OnFreeNode; each pointer to them is dead after
// the call.
void TKivShellTree::DeleteShellNode(TKivShellTreeNode* pNode) {
  if (!pNode || !pNode->fRow) return;
  DeleteNode(pNode->fRow);
}

// Compares exactly and only among rows that exist. An item whose names alone match is not found
// here; the walk in GotoFolderIdList handles that case.
TKivShellTreeNode* TKivShellTree::FindChildNode(const Ref<IItemIdList>& pItem, TKivShellTreeNode* pParent) const {
  for (TKivShellTreeNode* child : ChildrenOf(pParent))
    if (Same(child->AbsoluteItemIdList(), pItem)) return child;
  return nullptr;
}

// Accepts null, so callers can pass Selected() unchecked. An item list that throws when asked
// counts as invalid.
bool TKivShellTree::IsValidNode(TKivShellTreeNode* pNode) const {
  try {
    return pNode && pNode->fRow && !pNode->IsGap() && pNode->AbsoluteItemIdList() &&
           !pNode->AbsoluteItemIdList()->IsInvalid();
  } catch (const std::exception&) {
    return false;
  }
}

TKivShellTreeNode* TKivShellTree::GetNodeAt(int pX, int pY) const { return ShellNode(TVirtualStringTreeEx::GetNodeAt(QPoint(pX, pY))); }

TKivShellFolder TKivShellTree::IsSpecialObject(TKivShellTreeNode* pNode) const {
  return pNode ? pNode->SpecialFolder() : TKivShellFolder::SF_INVALID;
}

void TKivShellTree::Resort(TKivShellTreeNode* pNode) {
  if (!pNode || !pNode->fRow || pNode->fRow->Children.size() < 2) return;
  // A copy to sort: the live list is changed only by the moves below.
  std::vector<PVirtualNode> order = pNode->fRow->Children;
  std::stable_sort(order.begin(), order.end(), [this](PVirtualNode a, PVirtualNode b) {
    TKivShellTreeNode *x = ShellNode(a), *y = ShellNode(b);
    // Rows without a node compare as equal to the others and so take no part in the ordering.
    if (!x || !y) return false;
    return CompareStrLogical(x->Caption(), y->Caption()) < 0;
  });
  // Moved into place one by one, so the view keeps selection and expansion.
  for (size_t i = 0; i < order.size(); ++i) {
    if (pNode->fRow->Children[i] == order[i]) continue;
    MoveTo(order[i], pNode->fRow->Children[i], false);
  }
}

// Opens the selected folder and selects the first child with that caption. For a folder listed by
// a worker the children may not have arrived yet, and the result is then false.
bool TKivShellTree::SelectSubFolder(const std::string& pFolderName) {
  TKivShellTreeNode* selected = Selected();
  if (!selected) return false;
  Expand(selected);
  for (TKivShellTreeNode* child : ChildrenOf(selected))
    if (SameText(child->Caption(), pFolderName)) {
      SetSelected(child);
      return true;
    }
  return false;
}

// ---- Roots -------------------------------------------------------------------------------------

void TKivShellTree::AddGapNode() {
  // No gap above the first root, and none at all in the single-spaced layout.
  if (fSingleSpacedRoots || TVirtualStringTreeEx::RootNode()->Children.empty()) return;
  // The invalid item list and sitDummy make this row a gap, which loops over top-level nodes must
  // skip.
  TKivShellTreeNode* gap = NewShellNode(nullptr, TKivItemIdList::InvalidList(), {Flag::sitDummy}, {});
  gap->ImageIndex = gap->SelectedIndex = -1;
}

TKivShellTreeNode* TKivShellTree::AddRoot(const Ref<IItemIdList>& pAbsoluteItemIdList, bool pExpand) {
  if (!pAbsoluteItemIdList || pAbsoluteItemIdList->IsInvalid()) return nullptr;
  // The gap goes in before the new root, so it separates it from the root above.
  AddGapNode();
  std::string caption;
  // Stays true for an item of depth 0, which is not examined any further.
  bool hasChildren = true;
  if (pAbsoluteItemIdList->Depth() == 0) {
    caption = pAbsoluteItemIdList->DisplayName(TItemIdListDisplayNameFormat::dnfNormal);
  } else {
    try {
      TCorvanel browser(&fCorvanel);
      browser.SetAbsoluteItemIdList(pAbsoluteItemIdList);
      caption = GetNodeText(browser);
      // HasSubFolders is only part of the answer: files or hidden items may be shown as well, and
      // a folder at depth 1 is always taken to be openable.
      hasChildren = browser.HasSubFolders() || GetShowFiles() || fShowOptions.Contains(SO::soShowHidden) ||
                    pAbsoluteItemIdList->Depth() == 1;
    } catch (const ECorvanelError&) {
      // A root that cannot be read is left out of the tree.
      return nullptr;
    }
  }
  // sitIsRoot keeps the node from being renamed and keeps its watch when the node is deleted.
  TKivShellTreeNode* node = NewShellNode(nullptr, pAbsoluteItemIdList, {Flag::sitIsFolder, Flag::sitIsRoot}, caption);
  TVirtualStringTreeEx::SetHasChildren(node->fRow, hasChildren);
  if (!DoAddFolder(node)) return nullptr;
  UpdateNode(node, false);
  if (pExpand) Expand(node);
  return node;
}

// Empties the tree, the list of roots and the history, whose entries may lie below roots that no
// longer exist.
void TKivShellTree::ClearRoots() {
  clearSelection();
  fRoots.clear();
  Clear();
  fHistory->Clear();
}

void TKivShellTree::CreateRoots() {
  // In this mode the roots are added by the caller through AddRoot.
  if (fMultipleRoots == TMultipleRoots::mrMultipleRoots) return;
  TWaitCursor wait;
  std::vector<Ref<IItemIdList>> list;
  if (fMultipleRoots == TMultipleRoots::mrSingleRoot || fMultipleRoots == TMultipleRoots::mrFirstLevel) {
    // A file system folder wins over the stored root; with neither of them, the drives are used.
    Ref<IItemIdList> root = !fRootedAtFileSystemFolder.empty() ? TKivItemIdList::Parse(fRootedAtFileSystemFolder)
                                                               : (fRoots.empty() ? nullptr : fRoots.front());
    if (!root) root = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DRIVES);
    // Kept in a local variable because ClearRoots empties fRoots, which may be where the root came
    // from.
    Ref<IItemIdList> keep = root;
    ClearRoots();
    fRoots.push_back(keep);
    list = fRoots;
  } else {
    ClearRoots();
    // The pinned places (user directories and bookmarks), the volumes, the home folder and the
    // Trash; a path is placed below the first of them that holds it, so below its volume.
    for (TKivShellFolder folder : {TKivShellFolder::SF_QUICKACCESS, TKivShellFolder::SF_DRIVES,
                                   TKivShellFolder::SF_PROFILE, TKivShellFolder::SF_BITBUCKET})
      if (Ref<IItemIdList> item = TKivItemIdList::CreateForSpecialFolder(folder, false); item && !item->IsInvalid())
        list.push_back(item);
    fRoots = list;
  }
  // In this mode the root has no row: its visible sub-folders become the top-level nodes, and the
  // root is remembered in fFirstLevelRoot. If listing it fails, the folders read so far are used.
  if (fMultipleRoots == TMultipleRoots::mrFirstLevel) {
    fFirstLevelRoot = list.front();
    list.clear();
    TCorvanel browser(&fCorvanel);
    browser.SetFolderIdList(fFirstLevelRoot);
    try {
      while (browser.Next())
        if (browser.IsFolder() && browser.ShowObjectAccordingShowOptions(fShowOptions)) list.push_back(browser.AbsoluteItemIdList());
    } catch (const ECorvanelError&) {
    }
  }
  for (const Ref<IItemIdList>& item : list) {
    if (item->IsSpecialFolder(TKivShellFolder::SF_BITBUCKET) && !fShowOptions.Contains(SO::soShowRecycleBin)) continue;
    if (item->IsSpecialFolder(TKivShellFolder::SF_NETWORK) && !fShowOptions.Contains(SO::soShowNethood)) continue;
    // An item that already has a top-level node is not added twice.
    bool top = false;
    for (TKivShellTreeNode* node : TopLevelNodes())
      if (Same(node->AbsoluteItemIdList(), item)) top = true;
    if (top) continue;
    // Only roots such as the drives open at once. The network, pinned places, Trash and home
    // folder stay closed, and so do all roots in first-level mode.
    const bool expand = fMultipleRoots != TMultipleRoots::mrFirstLevel &&
                        !item->IsSpecialFolder(TKivShellFolder::SF_NETWORK) &&
                        !item->IsSpecialFolder(TKivShellFolder::SF_QUICKACCESS) &&
                        !item->IsSpecialFolder(TKivShellFolder::SF_BITBUCKET) &&
                        !item->IsSpecialFolder(TKivShellFolder::SF_PROFILE);
    TKivShellTreeNode* node = AddRoot(item, expand);
    // Without a selection asked for earlier, the first drives or desktop root becomes the starting
    // point.
    if (node && !fInitialSelection &&
        (item->IsSpecialFolder(TKivShellFolder::SF_DRIVES) || item->IsSpecialFolder(TKivShellFolder::SF_DESKTOP)))
      fInitialSelection = item;
  }
  // This folder has no node, so WatchFolder would never reach it. Its events let
  // ChangeNotification add a root when a new folder appears in it.
  if (fFirstLevelRoot && fShellChangeNotifier) fShellChangeNotifier->AddItemIdList(fFirstLevelRoot, false, fNotificationEvents);
  const bool first = !fRootsBuilt;
  // Set before the selection is made: a handler that calls SetSelectedItemIdList during it would
  // otherwise only have its folder stored.
  fRootsBuilt = true;
  if (fInitialSelection) GotoFolderIdList(fInitialSelection, 0);
  // If the wanted folder could not be reached, the first root is selected.
  if (!Selected() && RootNode()) SetSelected(RootNode());
  // The notifier runs from the first roots on.
  if (first) ApplyAutomaticRefresh();
}

void TKivShellTree::SetMultipleRoots(TMultipleRoots pValue) {
  if (fMultipleRoots == pValue) return;
  fMultipleRoots = pValue;
  // Switching to mrMultipleRoots leaves an empty tree, as CreateRoots returns at once in that
  // mode.
  if (pValue == TMultipleRoots::mrMultipleRoots) ClearRoots();
  if (fRootsBuilt) CreateRoots();
}

// In automatic mode the answer is the desktop whatever fRoots holds, because several folders are
// shown side by side there.
TKivShellFolder TKivShellTree::GetRootedAt() const {
  if (fMultipleRoots == TMultipleRoots::mrAuto) return TKivShellFolder::SF_DESKTOP;
  if (fRoots.empty()) return TKivShellFolder::SF_INVALID;
  return fRoots.front()->SpecialFolder();
}

void TKivShellTree::SetRootedAt(TKivShellFolder pValue) {
  // Remembered so that the rebuild can return to the folder that is selected now.
  fInitialSelection = SelectedItemIdList();
  // Automatic mode chooses its own roots and would ignore the one set here.
  if (fMultipleRoots == TMultipleRoots::mrAuto) fMultipleRoots = TMultipleRoots::mrSingleRoot;
  fRoots.clear();
  if (pValue == TKivShellFolder::SF_FILESYSTEMFOLDER && !fRootedAtFileSystemFolder.empty())
    fRoots.push_back(TKivItemIdList::Parse(fRootedAtFileSystemFolder));
  else if (Ref<IItemIdList> item = TKivItemIdList::CreateForSpecialFolder(pValue))
    fRoots.push_back(item);
  // CreateRoots prefers the path over fRoots, so a path that was left behind would hide the new
  // root.
  if (pValue != TKivShellFolder::SF_FILESYSTEMFOLDER) fRootedAtFileSystemFolder.clear();
  if (fRootsBuilt) CreateRoots();
}

void TKivShellTree::SetRootedAtFileSystemFolder(const std::string& pPath) {
  // An empty path only forgets the folder; the roots that are shown stay until the next rebuild.
  if (pPath.empty()) {
    fRootedAtFileSystemFolder.clear();
    return;
  }
  // Tested before anything is stored, so a rejected path leaves the tree as it was.
  if (!TKivSelectionList::IsFolder(pPath))
    throw ECorvanelError(uint32_t(3), "TKivShellTree cannot be rooted at a file or non existing folder. Path: " + pPath);
  // Must be stored before SetRootedAt, which reads it to build the root.
  fRootedAtFileSystemFolder = pPath;
  SetRootedAt(TKivShellFolder::SF_FILESYSTEMFOLDER);
}

void TKivShellTree::SetSingleSpacedRoots(bool pValue) {
  if (fSingleSpacedRoots == pValue) return;
  fSingleSpacedRoots = pValue;
  if (fRootsBuilt) CreateRoots();
}

// Mode 6 adds the item if it has no row, whatever the show options say. The flag is set here as
// well for a node that existed already, so that RefreshNode keeps it.
TKivShellTreeNode* TKivShellTree::AddHiddenItem(const std::string& pPath) {
  if (pPath.empty()) return nullptr;
  TKivShellTreeNode* node = GotoFolderIdList(TKivItemIdList::Parse(pPath), 6);
  if (node) node->Flags().Include(Flag::sitSticky);
  return node;
}

// ---- Navigation --------------------------------------------------------------------------------

TKivShellTreeNode* TKivShellTree::GotoFolderIdList(const Ref<IItemIdList>& pItem, uint8_t pMode) {
  // Walks from a root towards pItem and then acts by mode: 0 selects it, 1 refreshes the node
  // reached, 2 does so with its sub-tree, 3 refreshes the item's parent, 4 deletes the node, 5
  // adds it where the parent is already listed, 6 adds it in any case, 7 only looks it up. The
  // result is null unless the item itself was found or added; after a deletion it is null too.
  if (!pItem || pItem->IsInvalid()) return nullptr;
  if (pMode == 0) {
    // Going to the folder that is already selected changes nothing and notifies nobody.
    TKivShellTreeNode* selected = Selected();
    if (selected && SameItemIdList(selected->AbsoluteItemIdList(), pItem)) return selected;
  }
  TWaitCursor wait(pMode == 0);
  const int32_t depth = pItem->Depth();
  TKivShellTreeNode* current = nullptr;
  bool found = false;
  // A working copy, since mode 3 may become mode 1 below; pMode keeps what the caller asked for.
  uint8_t mode = pMode;
  for (TKivShellTreeNode* root : TopLevelNodes()) {
    if (root->IsGap()) continue;
    Ref<IItemIdList> rootItem = root->AbsoluteItemIdList();
    // The first root that holds the item is used.
    if (!rootItem->IsParentOf(pItem, true, TItemIdListComparison::ilcExact)) continue;
    current = root;
    if (SameItemIdList(rootItem, pItem)) {
      found = true;
      break;
    }
    // Level plus root depth is the depth of the current node. With a root of depth 1 and an item
    // of depth 4 the loop takes at most three steps, ending at level 3.
    const int32_t rootDepth = rootItem->Depth();
    while (current && current->Level() + rootDepth < depth) {
      // A folder whose worker has delivered some items counts as listed. Its children must not be
      // thrown away by the branch below while more of them arrive.
      const bool async = current->Flags().Contains(Flag::sitFilledAsync) && current->fRow->Children.size() > 0;
      if (mode != 0 && !async) {
        // Outside navigation a collapsed branch is not opened: it is listed afresh when expanded.
        if (!IsExpanded(current) && !current->fRow->Children.empty()) {
          DeleteChildren(current->fRow);
          TVirtualStringTreeEx::SetHasChildren(current->fRow, true);
        }
      } else if (!IsExpanded(current)) {
        Expand(current);
        // Opening it brought no children, so the walk ends here.
        if (!IsExpanded(current) && current->fRow->Children.empty()) break;
      }
      // An exact hit ends the search. Otherwise the child that holds the item is next, by id or,
      // one level above the item, by name.
      TKivShellTreeNode* next = nullptr;
      for (TKivShellTreeNode* child : ChildrenOf(current)) {
        Ref<IItemIdList> childItem = child->AbsoluteItemIdList();
        if (child->IsGap() || !childItem) continue;
        if (SameItemIdList(childItem, pItem)) {
          next = child;
          found = true;
          break;
        }
        if ((childItem->IsParentOf(pItem, false, TItemIdListComparison::ilcExact)) ||
            IsParentByName(childItem, pItem)) {
          next = child;
          break;
        }
      }
      // No child leads further; current stays the deepest node on the way and is where modes 1, 5
      // and 6 go on.
      if (!next) break;
      current = next;
      if (found) break;
    }
    if (found) break;
    // The item has no node, so its parent cannot be reached through it; the deepest folder found
    // is refreshed instead.
    if (mode == 3) mode = 1;
    // A deletion goes on to the other roots, as the same item may have its node below a later one.
    if (mode == 4) {
      current = nullptr;
      continue;
    }
    if (mode == 0 || mode == 5 || mode == 6) {
      // More than one level is missing, so the parent is added first. With a node at depth 2 and
      // an item of depth 5, the call for depth 4 makes a call for depth 3, which adds a node below
      // depth 2. Then each level tries again. Navigation uses mode 6 for the parents so that they
      // are not selected on the way.
      if (current->Level() + rootDepth < depth - 1) {
        TKivShellTreeNode* parent = GotoFolderIdList(ParentOf(pItem), mode == 0 ? 6 : mode);
        if (parent) {
          TKivShellTreeNode* result = mode == 0 ? GotoFolderIdList(pItem, 0) : GotoFolderIdList(pItem, mode);
          return result;
        }
      } else if (IsParentByName(current->AbsoluteItemIdList(), pItem)) {
        // In mode 5 a folder that is marked openable but was never listed is left alone: the new
        // item shows up when the folder is opened.
        const bool waitForExpansion = mode == 5 && current->fRow->Children.empty() &&
                                      current->fRow->Has(vsHasChildren);
        // Adding and sorting rows while a name is being edited would disturb the editor, so the
        // item is not added then.
        if (!IsRenaming() && !IsEditing() && !waitForExpansion) {
          try {
            TCorvanel browser(&fCorvanel);
            browser.SetAbsoluteItemIdList(pItem);
            TDebug::Log("GotoFolderIdList() adds a node for " +
                              pItem->DisplayName(TItemIdListDisplayNameFormat::dnfNormal) + " to: " + current->Caption());
            TKivShellItemFlags flags;
            // Items the user or a listing led to are kept by later refreshes, even where the show
            // options would leave them out.
            if (mode == 0 || mode == 6) flags.Include(Flag::sitSticky);
            // The child may already be there under its exact id; then it is used and no second row
            // is made.
            if (FindChildNode(pItem, current) == nullptr) {
              TKivShellTreeNode* parent = current;
              if (TKivShellTreeNode* added = AddNode(parent, browser, flags)) {
                // A parent that is still being filled is opened here, so that the new row shows
                // before the listing has ended.
                if ((mode == 0 || mode == 6) && parent->Flags().Contains(Flag::sitFilledAsync)) {
                  TVirtualStringTreeEx::SetHasChildren(parent->fRow, true);
                  SetExpanded(parent->fRow, true);
                }
                Resort(parent);
                current = added;
                found = true;
              }
            } else {
              current = FindChildNode(pItem, current);
              found = true;
            }
          } catch (const ECorvanelError&) {
          }
        }
      }
    }
    // Other roots are not tried once one of them holds the item; only mode 4 goes on.
    break;
  }
  if (current) {
    switch (mode) {
    case 0:
      if (found) SetSelected(current);
      break;
    case 1:
      // Goes through the sub-tree only when the tree is rooted at a file system folder and the
      // node is not itself the root.
      RefreshNode(current, !fRootedAtFileSystemFolder.empty() && current->Parent(), true);
      break;
    case 2: RefreshNode(current, true, true); break;
    case 3:
      if (found && current->Parent()) RefreshNode(current->Parent(), false, true);
      break;
    case 4:
      if (found) {
        DeleteShellNode(current);
        // The node has just been freed, so its pointer must not be returned.
        return nullptr;
      }
      break;
    default: break;
    }
    // Reaching only an ancestor counts as not found, even if that ancestor was refreshed.
    return found ? current : nullptr;
  }
  // No root holds the item. Navigation then adds one, usually the first level of the item's path,
  // and tries again; in mrMultipleRoots mode an item below the drives becomes a root itself.
  if (pMode == 0 && (fMultipleRoots == TMultipleRoots::mrAuto || fMultipleRoots == TMultipleRoots::mrMultipleRoots) &&
      CanNavigate(pItem) && depth > 0) {
    Ref<IItemIdList> top = pItem->GetStartItemIdList(1);
    if (fMultipleRoots == TMultipleRoots::mrMultipleRoots && top->IsSpecialFolder(TKivShellFolder::SF_DRIVES)) top = pItem;
    if (AddRoot(top, true)) return GotoFolderIdList(pItem, 0);
  }
  return nullptr;
}

// The focused row counts as the selected one. Null if there is none or if the focus is on the
// invisible root.
TKivShellTreeNode* TKivShellTree::Selected() const { return ShellNode(GetFocusedNode()); }

void TKivShellTree::SetSelected(TKivShellTreeNode* pNode) {
  if (!pNode) {
    clearSelection();
    return;
  }
  // All ancestors must be open before the row can be scrolled into view.
  for (TKivShellTreeNode* p = pNode->Parent(); p; p = p->Parent())
    if (!IsExpanded(p)) Expand(p);
  // One selected folder: the one navigated to.
  selectionModel()->setCurrentIndex(IndexOf(pNode->fRow), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
  ScrollIntoView(pNode->fRow);
}

Ref<IItemIdList> TKivShellTree::SelectedItemIdList() const {
  TKivShellTreeNode* node = Selected();
  return IsValidNode(node) ? node->AbsoluteItemIdList() : nullptr;
}

void TKivShellTree::SetSelectedItemIdList(const Ref<IItemIdList>& pItem) {
  if (!CanNavigate(pItem)) return;
  // Before the roots exist the folder is only remembered; CreateRoots goes to it at the end.
  if (!fRootsBuilt) {
    fInitialSelection = pItem;
    return;
  }
  GotoFolderIdList(pItem, 0);
}

std::string TKivShellTree::SelectedFolder() const {
  TKivShellTreeNode* node = Selected();
  if (!IsValidNode(node)) return {};
  std::string path = node->FullPath();
  // Virtual folders have no path, so their display path stands in for it.
  if (path.empty() && node->SpecialFolder() != TKivShellFolder::SF_FILESYSTEMFOLDER)
    path = TKivItemIdList::SpecialFolderDisplayPath(node->SpecialFolder());
  return path;
}

void TKivShellTree::SetSelectedFolder(const std::string& pPath) {
  // An empty path leads to the drives and does not clear the selection.
  if (pPath.empty()) {
    SetSpecialFolder(TKivShellFolder::SF_DRIVES);
    return;
  }
  Ref<IItemIdList> item = TKivItemIdList::Parse(ExpandEnvironmentStringsEx(pPath));
  if (item && !item->IsInvalid()) SetSelectedItemIdList(item);
}

TKivShellFolder TKivShellTree::GetSpecialFolder() const {
  TKivShellTreeNode* node = Selected();
  return IsValidNode(node) ? node->SpecialFolder() : TKivShellFolder::SF_INVALID;
}

void TKivShellTree::SetSpecialFolder(TKivShellFolder pFolder) {
  // These values name no particular folder that could be created from the number alone.
  if (pFolder == TKivShellFolder::SF_FILESYSTEMFOLDER || pFolder == TKivShellFolder::SF_UNKNOWN ||
      pFolder == TKivShellFolder::SF_INVALID)
    return;
  SetSelectedItemIdList(TKivItemIdList::CreateForSpecialFolder(pFolder));
}

// A tree without a link may go anywhere; with one, the link can refuse.
bool TKivShellTree::CanNavigate(const Ref<IItemIdList>& pItem) {
  return !fShellLink || fShellLink->CanNavigate(this, pItem);
}

void TKivShellTree::SelectionChanged() {
  // Rows that vanish during destruction or an open editor also move the selection; neither is a
  // navigation.
  if (fDestroying || IsEditing()) return;
  TKivShellTreeNode* node = Selected();
  if (!IsValidNode(node)) return;
  // With a link set, the tree does not record the folder itself. While moving through the history
  // nothing is recorded either, as that would add the old folder as a new entry.
  if (!fShellLink && !fIsMoving) fHistory->Add(node->AbsoluteItemIdList());
  NotifyCurrentFolder(node);
  if (fExpandOnSelected) {
    // Only one branch per level stays open: the siblings are closed before the node is opened.
    if (TKivShellTreeNode* parent = node->Parent())
      for (TKivShellTreeNode* sibling : ChildrenOf(parent))
        if (sibling != node) Collapse(sibling);
    // While the left button is down the node is not opened, so the rows do not shift under a press
    // that may become a click or a drag.
    if (!(QApplication::mouseButtons() & Qt::LeftButton)) Expand(node);
  }
}

void TKivShellTree::NotifyCurrentFolder(TKivShellTreeNode* pNode) {
  if (!IsValidNode(pNode)) return;
  Ref<IItemIdList> item = pNode->AbsoluteItemIdList();
  // Selecting a row and calling this directly, as GoUp does, reports the folder once only.
  if (Same(item, fLastNotified)) return;
  // Stored before the handlers run, so one that leads back here for the same folder is stopped by
  // the test above.
  fLastNotified = item;
  // Set before PathChanged, so the linked controls already find the right value when they show the
  // folder.
  if (fShellLink) fShellLink->ShowParentFolderItem = pNode->Parent() != nullptr;
  if (OnSelectionChanged2) OnSelectionChanged2(*this, item);
  if (fShellLink) fShellLink->PathChanged(this, item);
}

void TKivShellTree::MoveInHistory(int32_t pDelta) {
  fIsMoving = true;
  TTreeOnExit done{[this] { fIsMoving = false; }};
  // A negative delta goes back, a positive one forward, and 0 counts as one step back: -2 calls
  // MoveBack(2), 0 calls MoveBack(1). The count is cast to eight bits, so it should stay within
  // 255.
  if (pDelta <= 0)
    fHistory->MoveBack(static_cast<uint8_t>(-pDelta == 0 ? 1 : -pDelta));
  else
    fHistory->MoveForward(static_cast<uint8_t>(pDelta));
  if (Ref<IItemIdList> item = fHistory->GetCurrentItemIdList()) GotoFolderIdList(item, 0);
}

bool TKivShellTree::IsMovePossible(int32_t pDelta) { return fHistory->IsMovePossible(pDelta); }

bool TKivShellTree::GoUp() {
  TKivShellTreeNode* node = Selected();
  TKivShellTreeNode* parent = node ? node->Parent() : nullptr;
  // The command can be cancelled by a handler, and a top-level node has nothing above it.
  if (!parent || !DoBeforeCommand(TShellCommand(TShellAction::saGoUp), parent->AbsoluteItemIdList())) return false;
  SetSelected(parent);
  NotifyCurrentFolder(parent);
  return true;
}

// Leaves the old link before joining the new one. The snapshot is a copy of the old link's
// selection and must go, and the history is replaced along with the link.
void TKivShellTree::SetShellLink(TKivShellLink* pLink) {
  if (fShellLink == pLink) return;
  if (fShellLink) fShellLink->UnregisterShellControl(this);
  fCheckSnapshot.reset();
  fShellLink = pLink;
  if (fShellLink) {
    fShellLink->RegisterShellControl(this);
    fHistory = fShellLink->History();
  } else {
    fHistory = Make<TPidlHistory>();
    // Without a link there is no selection list that could decide the boxes.
    if (fCheckBoxes) SetCheckboxes(false);
  }
}

void TKivShellTree::LinkedPathChanged(const Ref<IItemIdList>& pFolder) {
  if (!isEnabled() || IsRenaming() || !pFolder) return;
  Ref<IItemIdList> target = pFolder;
  // For a file without a row of its own the tree shows the folder that holds it.
  if (!GetShowFiles() && !pFolder->IsFolder()) target = ParentOf(pFolder);
  if (!target || !CanNavigate(target)) return;
  TKivShellTreeNode* node = GotoFolderIdList(target, 0);
  if (!node) {
    // The linked controls show a folder this tree cannot reach, so no other folder may look like
    // the current one.
    clearSelection();
    return;
  }
  // The hits of a search are what the user came for: open, with the results at the top. The
  // searches typed before are gone, and their walks with them.
  if (TKivSearchFolder::IsSearchFolder(target)) {
    if (TKivShellTreeNode* results = node->Parent())
      for (TKivShellTreeNode* child : ChildrenOf(results))
        if (child != node && TKivSearchFolder::IsSearchFolder(child->AbsoluteItemIdList())) DeleteShellNode(child);
    Expand(node);
    scrollTo(IndexOf(node->fRow), PositionAtTop);
  }
}

// Follows only the folder; the file itself is not looked at.
void TKivShellTree::LinkedFileChanged(const Ref<IItemIdList>& pFolder, const Ref<IItemIdList>&) {
  if (isEnabled() && pFolder) GotoFolderIdList(pFolder, 0);
}

// ---- Icons, overlays, check boxes ----------------------------------------------------------------

QIcon TKivShellTree::NodeIcon(TKivShellTreeNode* pNode) {
  if (pNode->IsGap()) return {};
  if (pNode->ImageIndex < 0) UpdateNode(pNode, true);
  TKivIconOverlay overlay = TKivIconOverlay::ovNone;
  // The lock takes precedence over the link mark, since only one overlay is drawn.
  if (pNode->Unreadable)
    overlay = TKivIconOverlay::ovUnreadable;
  else if (fShowOverlayIcons && pNode->OverlayIndex == 1)
    overlay = TKivIconOverlay::ovLink;
  const bool selected = pNode->fRow && IsSelected(pNode->fRow);
  // Falls back to the normal icon as long as no selected one has arrived.
  const int32_t index = selected && pNode->SelectedIndex >= 0 ? pNode->SelectedIndex : pNode->ImageIndex;
  return TKivSystemImageList::IconOf(index, overlay);
}

void TKivShellTree::UpdateNode(TKivShellTreeNode* pNode, bool pWithDetails) {
  if (!pNode) throw EInvalidArgument("Node must not be null");
  if (pNode->IsGap() || !pNode->AbsoluteItemIdList() || fDestroying) return;
  // A folder not listed yet is taken to be openable until the worker has looked. Once its children
  // were made, or it proved unreadable, the mark is left alone.
  if (pNode->IsFolder() && pNode->fRow && pNode->fRow->Children.empty() && !pNode->fRow->Has(vsChildrenCreated) &&
      !pNode->Unreadable)
    TVirtualStringTreeEx::SetHasChildren(pNode->fRow, true);
  // A general folder icon, or one by file extension, so that the row can be drawn before the
  // worker answers.
  if (pNode->ImageIndex < 0)
    pNode->ImageIndex = pNode->IsFolder() ? TKivSystemImageList::GetFolderIconNumber(false)
                                          : TKivSystemImageList::GetIndexFromPathByExt(pNode->FullPath(), TKivImageListSize::si_Small, false);
  TKivIconTypes kinds{TKivIconType::itNormal, TKivIconType::itSelected};
  if (pWithDetails && fShowOverlayIcons && pNode->Parent()) kinds.Include(TKivIconType::itOverlay);
  // The item carries the node's id, not its pointer: SetIconIndex looks the id up and ignores the
  // answer if the node is gone.
  auto item = Make<TShellTreeNodeWorkItem>(pNode->AbsoluteItemIdList(), kinds, this, fCorvanel.FileSystemOnly,
                                           pNode->Id(), Ref<ICancellationIndicator>(pNode->CancellationToken()));
  // Given to the node before the pool gets it. The older request is cancelled, and SetIconIndex
  // finds this item when the answer comes.
  pNode->SetWorkItem(Ref<TBasicWorkItem>(item.Get()));
  TWorkerPool::GlobalInstance()->AddWorkItem(Ref<IWorkItem>(item.Get()), TPriority::Normal);
  if (pWithDetails && pNode->Parent()) {
    Ref<IItemIdList> abs = pNode->AbsoluteItemIdList();
    const std::string name = abs->Name();
    // Cut also serves as the dimmed look of names that begin with a dot, which is why
    // ClearCutMarks works it out again and does not simply set it to false.
    pNode->Cut = !name.empty() && name[0] == '.';
  }
  if (fCheckBoxes && fShellLink) RequestCheckState(pNode);
  if (OnUpdatedFolder) OnUpdatedFolder(*this, *pNode);
}

void TKivShellTree::SetIconIndex(int32_t pIconIndex, TKivIconType pKind, uint64_t pTag) {
  auto found = fNodesById.find(pTag);
  // The node was deleted while the worker was busy.
  if (found == fNodesById.end()) return;
  TKivShellTreeNode* node = found->second;
  // The normal icon is the occasion to take over the other findings of the work item: the open
  // mark and the file attributes.
  if (auto* work = dynamic_cast<TShellTreeNodeWorkItem*>(node->fWorkItem.Get()); work && pKind == TKivIconType::itNormal) {
    // The worker looked for sub-folders only. Where files or hidden items are shown too, its "no"
    // proves nothing, and the folder stays openable.
    const bool children = node->IsFolder() &&
                          (GetShowFiles() || fShowOptions.Contains(SO::soShowHidden) || work->HasSubFolders());
    // A folder already listed knows its children better than the worker does.
    if (node->fRow->Children.empty() && !node->fRow->Has(vsChildrenCreated) && !node->Unreadable)
      TVirtualStringTreeEx::SetHasChildren(node->fRow, children);
    if (node->IsCompressed() != work->Compressed() || node->IsEncrypted() != work->Encrypted()) {
      work->Compressed() ? node->Flags().Include(Flag::sitCompressed) : node->Flags().Exclude(Flag::sitCompressed);
      work->Encrypted() ? node->Flags().Include(Flag::sitEncrypted) : node->Flags().Exclude(Flag::sitEncrypted);
      InvalidateNode(node->fRow);
    }
  }
  // A negative normal or selected index leaves the present icon as it is, whereas a negative
  // overlay is stored and so takes the mark away.
  if (pIconIndex < 0 && pKind != TKivIconType::itOverlay) return;
  // An icon name the theme lacks would leave the row without a picture.
  if (pKind != TKivIconType::itOverlay) pIconIndex = TKivSystemImageList::DrawableIndex(pIconIndex);
  int32_t* slot = pKind == TKivIconType::itNormal   ? &node->ImageIndex
                  : pKind == TKivIconType::itSelected ? &node->SelectedIndex
                                                      : &node->OverlayIndex;
  // Nothing changed, so the row is not painted again.
  if (*slot == pIconIndex) return;
  *slot = pIconIndex;
  InvalidateNode(node->fRow);
}

TKivSelectionState TKivShellTree::RootCheckState(TKivShellTreeNode* pNode) const {
  // fShellLink must be set; RequestCheckState makes sure of it.
  TKivSelectionList& list = fShellLink->GetSelectionList();
  const bool folderRoot = !pNode->FullPath().empty();
  // If something local is ticked, a virtual folder is grayed and a real one asks the list for its
  // state. If nothing is, a virtual folder is disabled and a real one unticked.
  if (list.IsLocalPathSelected()) {
    if (!folderRoot) return SS::ssGrayed;
    bool sub = false;
    return list.IsPIDLSelected(pNode->AbsoluteItemIdList(), sub);
  }
  return folderRoot ? SS::ssUnChecked : SS::ssDisabled;
}

void TKivShellTree::RequestCheckState(TKivShellTreeNode* pNode) {
  if (!fShellLink || !fCheckBoxes || !pNode || pNode->IsGap() || !pNode->AbsoluteItemIdList()) return;
  if (pNode->FullPath().empty()) {
    // Virtual folders (This PC, the Trash) cannot be ticked themselves.
    pNode->SetCheckState(RootCheckState(pNode));
    return;
  }
  // A node that just appeared below a ticked folder is shown ticked at once, without waiting for
  // the worker.
  if (pNode->CheckState() == SS::ssUnused)
    if (TKivShellTreeNode* parent = pNode->Parent(); parent && parent->CheckState() == SS::ssChecked)
      pNode->SetCheckState(SS::ssChecked);
  // One copy serves all requests until the selection changes; SetChecked, SetShellLink and a
  // checkbox refresh drop it. Workers read the copy, so the list itself can change meanwhile.
  if (!fCheckSnapshot) fCheckSnapshot = TKivSelectionList::CreateCopy(fShellLink->GetSelectionList());
  auto item = Make<TTreeCheckBoxWorkItem>(pNode->AbsoluteItemIdList(), fCheckSnapshot, this, pNode->Id(),
                                          Ref<ICancellationIndicator>(pNode->CancellationToken()));
  pNode->AddCheckWorkItem(Ref<TBasicWorkItem>(item.Get()));
  TWorkerPool::GlobalInstance()->AddWorkItem(Ref<IWorkItem>(item.Get()), TPriority::Normal);
}

void TKivShellTree::SetCheckBoxState(TCheckBoxWorkItem& pItem) {
  auto found = fNodesById.find(pItem.Tag());
  // The answer may have been queued before a newer request cancelled it, so the test is needed
  // here as well as in the worker.
  if (found == fNodesById.end() || pItem.IsCancellationRequested()) return;
  found->second->SetCheckState(pItem.CheckState());
}

void TKivShellTree::ApplyCheckState(TKivShellTreeNode* pNode, TKivSelectionState pState) {
  if (!pNode->fRow) return;
  PVirtualNode row = pNode->fRow;
  // An unused state has no box at all, which is different from an empty one.
  SetCheckType(row, pState == SS::ssUnused ? TCheckType::ctNone : TCheckType::ctCheckBox);
  // Lets OnChecking accept this change; without it the write would be taken for a click and
  // refused.
  fApplyingCheck = true;
  TTreeOnExit done{[this] { fApplyingCheck = false; }};
  TVirtualStringTreeEx::SetCheckState(row, ToCheckState(pState));
}

void TKivShellTree::DoCheckStateChanged(TKivShellTreeNode* pNode, TKivSelectionState pState) {
  if (OnTreeNodeCheckStateChanged) OnTreeNodeCheckStateChanged(*this, *pNode, pState);
}

void TKivShellTree::SetCheckboxes(bool pValue) {
  // Boxes need the link's selection list, so without one the request to show them is turned into
  // hiding them.
  if (pValue && !fShellLink) pValue = false;
  // Set before the refresh, because UpdateCheckBoxes and RequestCheckState do nothing while it is
  // false.
  fCheckBoxes = pValue;
  if (!pValue) fStateImages.reset();
  else if (!fStateImages) fStateImages = std::make_unique<TKivSelectionStateImageList>(*this);
  SetOption(toCheckSupport, pValue);
  Refresh(TRefreshLevel::rfCheckboxes, nullptr);
}

void TKivShellTree::UpdateCheckBoxes(TKivShellTreeNode* pNode) {
  if (!fShellLink || !fCheckBoxes) return;
  // Walks the tree with a stack of its own instead of recursion. Null starts from all top-level
  // nodes.
  std::vector<TKivShellTreeNode*> pending = pNode ? std::vector<TKivShellTreeNode*>{pNode} : TopLevelNodes();
  while (!pending.empty()) {
    TKivShellTreeNode* node = pending.back();
    pending.pop_back();
    // A disabled node is passed over together with everything below it.
    if (node->IsGap() || node->CheckState() == SS::ssDisabled) continue;
    RequestCheckState(node);
    for (TKivShellTreeNode* child : ChildrenOf(node)) pending.push_back(child);
  }
}

void TKivShellTree::UpdateParentCheckStates(TKivShellTreeNode* pNode) {
  // Goes up to the root and starts with the given node itself; null does nothing.
  for (TKivShellTreeNode* node = pNode; node; node = node->Parent()) RequestCheckState(node);
}

void TKivShellTree::ToggleCheck(TKivShellTreeNode* pNode) {
  // Virtual folders have no path to put on the list, so they cannot be ticked.
  if (!pNode || !fShellLink || !fCheckBoxes || pNode->FullPath().empty() || pNode->CheckState() == SS::ssDisabled) return;
  TWaitCursor wait;
  // Comes first because it changes the list and drops the old snapshot; the requests after it then
  // read the new selection.
  pNode->SetChecked(!pNode->Checked());
  // The sub-tree follows the folder, the folders above show whether something below is ticked.
  UpdateCheckBoxes(pNode);
  UpdateParentCheckStates(pNode->Parent());
}

TKivSelectionState TKivShellTree::GetItemSelectionState(TKivShellTreeNode* pNode) const {
  return pNode ? pNode->CheckState() : SS::ssUnused;
}

// ---- Show options -----------------------------------------------------------------------------

void TKivShellTree::SetShowOptions(TKivShellShowOptions pValue) {
  if (pValue == fShowOptions) return;
  // Stored before the refresh, which tests each node against the new options.
  fShowOptions = pValue;
  fCorvanel.ShowErrorMessages = pValue.Contains(SO::soShowErrorMessages);
  FullRefresh();
  ApplyAutomaticRefresh();
}

// Goes through SetShowOptions, so switching an option to the value it has already costs no
// refresh.
void TKivShellTree::SetShowOption(TKivShellShowOption pOption, bool pOn) {
  TKivShellShowOptions options = fShowOptions;
  if (pOn)
    options.Include(pOption);
  else
    options.Exclude(pOption);
  SetShowOptions(options);
}

void TKivShellTree::SetShowFiles(bool pValue) {
  SetShowOption(SO::soShowFiles, pValue);
  fNotificationEvents = pValue ? FileEvents() : FolderEvents();
}

// Refreshes even if the value is unchanged, unlike the setters for the filter and the overlays.
void TKivShellTree::SetFileSystemOnly(bool pValue) {
  fCorvanel.FileSystemOnly = pValue;
  FullRefresh();
}

void TKivShellTree::SetFilter(const std::string& pFilter) {
  if (pFilter == fCorvanel.Filter()) return;
  fCorvanel.SetFilter(pFilter);
  FullRefresh();
}

void TKivShellTree::SetShowOverlayIcons(bool pValue) {
  if (fShowOverlayIcons == pValue) return;
  fShowOverlayIcons = pValue;
  FullRefresh();
}

// ---- Refresh -----------------------------------------------------------------------------------

void TKivShellTree::RefreshNode(TKivShellTreeNode* pNode, bool pRecursive, bool pFullRefresh) {
  // Sticky nodes are passed over as a whole: they are neither checked nor removed here.
  if (!pNode || pNode->IsGap() || pNode->Flags().Contains(Flag::sitSticky) || fDestroying) return;
  // Updating the node calls a handler and refreshing children may call more, so the node can end
  // before this method does.
  const std::shared_ptr<bool> alive = pNode->AliveToken();
  TCorvanel browser(&fCorvanel);
  browser.SetAbsoluteItemIdList(pNode->AbsoluteItemIdList());
  // An item that no longer exists, or that the options now hide, loses its node. Callers must not
  // use pNode after that unless they hold its token.
  if (!browser.CheckIfValid(false) || !CanAddItem(pNode->Parent(), browser, pNode->Flags())) {
    DeleteShellNode(pNode);
    return;
  }
  UpdateNode(pNode, pFullRefresh);
  if (!*alive) return;
  PVirtualNode row = pNode->fRow;
  if (!IsExpanded(pNode)) {
    // The children of a closed folder are dropped and not compared; the next opening lists them
    // afresh.
    if (!row->Children.empty()) {
      DeleteChildren(row);
      TVirtualStringTreeEx::SetHasChildren(row, true);
    }
    return;
  }
  // Each listed item is searched among all the children, so the work grows with the square of
  // their number. Above the limit the folder is emptied and listed again.
  if (row->Children.size() > static_cast<size_t>(MaxComparedChildren)) {
    const std::string selected = Selected() ? Selected()->Caption() : std::string();
    DeleteChildren(row);
    Expand(pNode);
    // Deleting the children can move the focus up to this node; the child selected before is then
    // found again by its caption.
    if (!selected.empty() && Selected() == pNode) SelectSubFolder(selected);
    return;
  }
  // Marks all children as unseen. Listing sets those it meets to 1, AddNode does the same for new
  // ones, and whatever is still 0 afterwards has disappeared.
  for (TKivShellTreeNode* child : ChildrenOf(pNode)) child->Tag = 0;
  bool changed = false;
  browser.SetFolderIdList(pNode->AbsoluteItemIdList());
  pNode->Unreadable = false;
  try {
    while (browser.Next()) {
      // The same tests a new item has to pass, so a child that is now hidden stays at 0 and is
      // removed.
      if (!browser.ShowObjectAccordingShowOptions(fShowOptions) || !browser.FilterMatch()) continue;
      if (TKivShellTreeNode* child = FindChildNode(browser.AbsoluteItemIdList(), pNode)) {
        child->Tag = 1;
      } else if (!IsEditing()) {
        if (AddNode(pNode, browser, {})) changed = true;
      }
    }
  } catch (const ECorvanelError& e) {
    // The folder can no longer be listed, so its old children would be misleading; error 5 also
    // gives it the locked look.
    pNode->Unreadable = e.ErrorCode == 5;
    DeleteChildren(row);
    InvalidateNode(row);
    return;
  }
  for (TKivShellTreeNode* child : ChildrenOf(pNode)) {
    // A sticky child may be missing from the listing only because the options hide it, so it is
    // kept.
    if (child->Tag == 0 && !child->Flags().Contains(Flag::sitSticky)) {
      DeleteShellNode(child);
    } else if (pRecursive) {
      RefreshNode(child, pRecursive, pFullRefresh);
      // A handler called for the child may have ended this node; the loop must not go on with it.
      if (!*alive) return;
    }
  }
  // New nodes were added at the end. Removing some does not upset the order, so only additions
  // need a sort.
  if (changed) Resort(pNode);
}

void TKivShellTree::FullRefresh() {
  if (!fRootsBuilt || fDestroying || !isEnabled()) return;
  TWaitCursor wait;
  // An empty tree has nothing to compare and gets its roots built instead.
  if (TVirtualStringTreeEx::RootNode()->Children.empty()) {
    CreateRoots();
    return;
  }
  for (TKivShellTreeNode* root : TopLevelNodes()) {
    if (fNodesById.count(root->Id()) == 0) continue;
    RefreshNode(root, true, true);
  }
}

void TKivShellTree::SmartRefresh() {
  TKivShellTreeNode* node = Selected();
  if (!node) return;
  // A node without a caption is refreshed through its parent.
  if (node->Caption().empty() && node->Parent()) node = node->Parent();
  // RefreshNode deletes the node if its folder is gone, so the token decides whether its parents
  // can still be climbed from it.
  const std::shared_ptr<bool> alive = node->AliveToken();
  RefreshNode(node, true, false);
  if (*alive && fCheckBoxes && fShellLink) UpdateParentCheckStates(node);
}

void TKivShellTree::Refresh(TRefreshLevel pLevel, const Ref<IItemIdList>& pItem) {
  // Without roots there is nothing to refresh; CreateRoots lists everything when it runs.
  if (!fRootsBuilt) return;
  switch (pLevel) {
  case TRefreshLevel::rfFull: FullRefresh(); break;
  case TRefreshLevel::rfSmart: SmartRefresh(); break;
  case TRefreshLevel::rfCheckboxes:
    // Dropped first, so that the requests made below copy the selection as it is now.
    fCheckSnapshot.reset();
    // With no item named, or with the whole selection emptied, each box may have changed.
    // Otherwise mode 2 refreshes the item's branch, and UpdateNode asks for its boxes on the way.
    if (!pItem || (fShellLink && fShellLink->GetSelectionList().Count() == 0))
      UpdateCheckBoxes(nullptr);
    else
      GotoFolderIdList(pItem, 2);
    break;
  default: throw EInvalidOperation("Unknown TRefreshLevel");
  }
}

void TKivShellTree::SetAutomaticRefresh(bool pValue) {
  fAutomaticRefresh = pValue;
  ApplyAutomaticRefresh();
}

void TKivShellTree::ApplyAutomaticRefresh() {
  // Called early by the setters; CreateRoots calls it again once the first roots stand.
  if (!fShellChangeNotifier || !fRootsBuilt) return;
  fShellChangeNotifier->SetEventFilter(fNotificationEvents);
  fShellChangeNotifier->SetEnabled(fAutomaticRefresh);
}

void TKivShellTree::WatchFolder(TKivShellTreeNode* pNode) {
  // Each listed folder is watched by itself: the tree learns of its children as they come and go.
  if (!fShellChangeNotifier || !fAutomaticRefresh || !pNode || pNode->FullPath().empty() || fDestroying) return;
  TNotificationDetails details;
  // A folder is registered once only; opening it again or listing it anew finds it there.
  if (!fShellChangeNotifier->TryGetDetails(pNode->AbsoluteItemIdList(), details))
    fShellChangeNotifier->AddItemIdList(pNode->AbsoluteItemIdList(), false, fNotificationEvents);
}

void TKivShellTree::ChangeNotification(TNotificationEvent pEvent, const Ref<IItemIdList>& pFirst,
                                       const Ref<IItemIdList>& pSecond) {
  // Asked again although the notifier's handler did so: the event has waited in the queue since.
  if (fDestroying || IsRenaming() || !pFirst) return;
  switch (pEvent) {
  case E::neFileDelete:
  case E::neDriveRemove:
  case E::neFolderDelete: GotoFolderIdList(pFirst, 4); break;
  case E::neFolderUpdate:
  case E::neNetShare: GotoFolderIdList(pFirst, 1); break;
  case E::neFolderCreate:
    // Mode 5 adds the folder where its parent is listed. In first-level mode the parent has no
    // node, so a folder made directly in it becomes a new root.
    if (!GotoFolderIdList(pFirst, 5) && fMultipleRoots == TMultipleRoots::mrFirstLevel &&
        SameItemIdList(ParentOf(pFirst), fFirstLevelRoot))
      AddRoot(pFirst, false);
    break;
  case E::neFileCreate:
    if (GetShowFiles()) GotoFolderIdList(pFirst, 5);
    break;
  case E::neAsyncResult:
    // Mode 6, not 5: a folder being filled has no children at first, and mode 5 would wait for it
    // to be opened.
    if (GetShowFiles() || pFirst->IsFolder()) GotoFolderIdList(pFirst, 6);
    break;
  case E::nePopulated:
    // Mode 7 only looks the folder up, so the end of a listing triggers no further refresh.
    if (TKivShellTreeNode* node = GotoFolderIdList(pFirst, 7)) Populated(node);
    break;
  case E::neFileRename:
  case E::neFolderRename: {
    // Looked up without side effects, since what has to happen depends on which of the two names
    // has a node.
    TKivShellTreeNode* old = GotoFolderIdList(pFirst, 7);
    if (old) {
      if (!pSecond || pSecond->IsInvalid()) {
        GotoFolderIdList(pFirst, 3);
      } else {
        TKivShellTreeNode* now = GotoFolderIdList(pSecond, 7);
        // Both names have nodes, for example because the new one was reported as created first.
        // The old one goes.
        if (now && now != old) {
          DeleteShellNode(old);
          break;
        }
        if (!now) {
          TKivShellTreeNode* parent = old->Parent();
          // Renamed within its folder: the node is kept and given the new item, so its expansion
          // and selection survive.
          if (parent && SameItemIdList(ParentOf(pSecond), parent->AbsoluteItemIdList())) {
            old->SetItemIdList(pSecond);
            UpdateNode(old, true);
            Resort(parent);
          } else {
            // Moved to another folder: gone from here, added there when that folder is listed.
            DeleteShellNode(old);
            GotoFolderIdList(pSecond, 5);
          }
        }
      }
    } else {
      // The old name had no node, perhaps because it was hidden. The place where it would be is
      // refreshed and the new name is added if its folder is listed.
      GotoFolderIdList(pFirst, 3);
      if (pSecond && !pSecond->IsInvalid()) GotoFolderIdList(pSecond, 5);
    }
    break;
  }
  default: break;
  }
}

void TKivShellTree::Populated(TKivShellTreeNode* pNode) {
  // Closing the folder during the listing has cleared the flag, and a late end then does nothing.
  if (!pNode || !pNode->Flags().Contains(Flag::sitFilledAsync)) return;
  pNode->Flags().Exclude(Flag::sitFilledAsync);
  pNode->SetListingItem(nullptr);
  Resort(pNode);
  // The hits of the search shown came: the results at the top.
  if (pNode == Selected() && TKivSearchFolder::IsSearchFolder(pNode->AbsoluteItemIdList()))
    scrollTo(IndexOf(pNode->fRow), PositionAtTop);
}

// ---- Commands ----------------------------------------------------------------------------------

bool TKivShellTree::DoBeforeCommand(const TShellCommand& pCommand, const Ref<IItemIdList>& pItem,
                                    TCommandSource pSource) {
  // The user's handler is asked first. The browser's own check runs only if that one did not
  // cancel, and either can stop the command.
  bool allowed = TShellControlHelper::DoBeforeShellCommand(
      [this](TBeforeCommandEventArgs& pArgs) {
        if (OnBeforeCommand) OnBeforeCommand(pArgs);
        if (!pArgs.fCancel) pArgs.fCancel = !fCorvanel.BeforeInvokeCommand(pArgs);
      },
      pCommand, pItem, pSource);
  // These commands replace or use up what was cut before, so old marks go. For a new cut the
  // caller sets the mark afterwards.
  if (allowed && (pCommand == TShellAction::saCopy || pCommand == TShellAction::saCut || pCommand == TShellAction::saPaste))
    ClearCutMarks();
  return allowed;
}

void TKivShellTree::ClearCutMarks() {
  for (auto& [id, node] : fNodesById)
    if (node->Cut) {
      const std::string name = node->AbsoluteItemIdList() ? node->AbsoluteItemIdList()->Name() : std::string();
      // Names that begin with a dot stay dimmed; only the part of the look that came from cutting
      // disappears.
      node->Cut = !name.empty() && name[0] == '.';
      InvalidateNode(node->fRow);
    }
}

bool TKivShellTree::InvokeCommandOnSelected(const TShellCommand& pCommand, TCommandSource pSource) {
  TKivShellTreeNode* node = Selected();
  if (!node || !DoBeforeCommand(pCommand, node->AbsoluteItemIdList(), pSource)) return false;
  // The tree makes the folder itself, so it can select the new node and open its name for editing.
  if (pCommand.Equals(std::string_view("NewFolder")) || pCommand == TShellAction::saCreateNewFolder) {
    CreateDir(node->FullPath(), pCommand.Destination, true);
    return true;
  }
  // Only starts the editor; the rename happens later through RenameEdited.
  if (pCommand == TShellAction::saRename) {
    if (fReadOnly) return false;
    EditSelected();
    return true;
  }
  if (!IsValidNode(node)) return false;
  // Copied now, because the node may be gone by the time the handlers are told about it.
  std::vector<std::string> files{node->FullPath()};
  const std::shared_ptr<bool> alive = node->AliveToken();
  if (pCommand == TShellAction::saDelete || pCommand == TShellAction::saDeleteNoUndo) {
    if (fReadOnly) return false;
    // Every delete is asked first, saying whether the folder goes to the Trash or for good.
    const bool forGood = pCommand == TShellAction::saDeleteNoUndo || !pCommand.OperationOptions.Contains(TOperationOption::soAllowUndo);
    if (!TDSMDialog::ShowDeleteConfirmation(files, forGood)) return false;
    TShellOperationRequest request;
    request.Operation = TKivOperationType::otDelete;
    request.Sources = files;
    request.AllowUndo = !forGood;
    QPointer<TKivShellTree> self(this);
    // If the runner takes the job, the method returns true at once and the deletion goes on in the
    // background. If it does not, the command is carried out directly below.
    if (TShellOperationRunner::Run(request, [self, alive, node, files](const TKivFileOperationResult&) {
          // Runs after the operation has ended. If the path still exists, the deletion was
          // cancelled or failed, and the node stays.
          if (!self || ::access(files.front().c_str(), F_OK) == 0) return;
          // With automatic refresh the change notification removes the node, so it is done by hand
          // only without it.
          if (!self->fAutomaticRefresh && *alive) self->DeleteShellNode(node);
          self->DoOperation({TKivShellOperation::sopDelete, TKivShellOperation::sopRemove}, files, {});
        }))
      return true;
  }
  try {
    node->AbsoluteItemIdList()->InvokeCommand(pCommand);
  } catch (const EOSError& e) {
    TDebug::LogException(e);
    return false;
  }
  if (pCommand == TShellAction::saDelete || pCommand == TShellAction::saDeleteNoUndo) {
    if (!fAutomaticRefresh && *alive) DeleteShellNode(node);
    DoOperation({TKivShellOperation::sopDelete, TKivShellOperation::sopRemove}, files, {});
  } else if (pCommand == TShellAction::saPaste) {
    // The pasted items are listed before the handlers hear of them.
    SmartRefresh();
    DoOperation({TKivShellOperation::sopPaste, TKivShellOperation::sopAdd}, {}, files.front());
  } else if (pCommand == TShellAction::saCut && *alive) {
    // Set after the command, since DoBeforeCommand has just cleared the earlier marks.
    node->Cut = true;
    InvalidateNode(node->fRow);
  }
  return true;
}

TKivShellTreeNode* TKivShellTree::CreateDir(const std::string& pPath, const std::string& pFolderName, bool pEditMode) {
  // A missing or invalid parent is the caller's mistake and throws. Failing to create the folder,
  // or not finding its node afterwards, gives null.
  if (pPath.empty()) throw EInvalidArgument("Parent folder must be specified.");
  Ref<IItemIdList> parent = TKivItemIdList::Parse(pPath);
  if (!parent || parent->IsInvalid()) throw EInvalidArgument("Parent folder of a new folder must be valid.");
  Ref<IItemIdList> made = parent->CreateNewFolder(pFolderName);
  if (!made || made->IsInvalid()) return nullptr;
  // Read from the folder that was made: the context menu passes an empty name, so pFolderName
  // cannot be used to find the node.
  const std::string name = made->DisplayName(TItemIdListDisplayNameFormat::dnfNormal);
  SetSelectedItemIdList(parent);
  TKivShellTreeNode* folder = Selected();
  // The parent could not be selected, which is normal in first-level mode where it has no row. The
  // roots are rebuilt then, and the new folder is looked for among the top-level nodes.
  if (!folder || !SameItemIdList(folder->AbsoluteItemIdList(), parent)) {
    if (fMultipleRoots == TMultipleRoots::mrFirstLevel && SameItemIdList(parent, fFirstLevelRoot)) CreateRoots();
    folder = nullptr;
  } else {
    // A folder that was empty until now may be marked as not openable; without this Expand would
    // show nothing.
    TVirtualStringTreeEx::SetHasChildren(folder->fRow, true);
    Expand(folder);
    // Expand does not list a folder that is already open, so the new child is brought in here.
    RefreshNode(folder, false, true);
  }
  std::vector<TKivShellTreeNode*> candidates = folder ? ChildrenOf(folder) : TopLevelNodes();
  for (TKivShellTreeNode* child : candidates)
    if (SameText(child->Caption(), name)) {
      SetSelected(child);
      if (pEditMode) {
        setFocus();
        EditSelected();
      }
      return child;
    }
  return nullptr;
}

void TKivShellTree::EditSelected() {
  TKivShellTreeNode* node = Selected();
  if (node && node->CanRename()) edit(IndexOf(node->fRow));
}

// A counter, not a flag: each call with true needs its call with false before notifications are
// handled again.
void TKivShellTree::SetRenaming(bool pValue) { fIsRenaming += pValue ? 1 : -1; }

void TKivShellTree::RenameEdited(TKivShellTreeNode* pNode, const std::string& pText) {
  // An empty or unchanged name counts as a cancelled edit, and nothing on disk is touched.
  if (pText.empty() || pText == pNode->Caption()) {
    if (OnEditCanceled) OnEditCanceled(*this, *pNode);
    return;
  }
  const std::shared_ptr<bool> alive = pNode->AliveToken();
  const std::string name = TShellControlHelper::PrepareForRename(pNode->Caption(), pText, true);
  // The view's editor commits inside its own event; the rename follows once that is done, and
  // only while the node is still there.
  QPointer<TKivShellTree> self(this);
  TKivShellTreeNode* node = pNode;
  QTimer::singleShot(0, this, [self, alive, node, name] {
    if (!self || !*alive) return;
    node->Rename(name, alive);
  });
}

void TKivShellTree::DoOperation(TKivShellOperations pOperations, const std::vector<std::string>& pFiles,
                                const std::string& pDestination) {
  // The selection list is put right first, so a handler that reads it finds the new path in place
  // of the old one.
  if (fShellLink && pOperations.Contains(TKivShellOperation::sopRename) && !pFiles.empty())
    fShellLink->GetSelectionList().PathWasRenamed(pFiles.front(), pDestination);
  if (OnOperation && !pFiles.empty()) OnOperation(*this, pOperations, pFiles, pDestination);
}

void TKivShellTree::DoOnContextMenuSelect(const std::string& pVerb, bool& pExecute) {
  // The user's handler may clear pExecute, and then nothing more happens here.
  if (OnContextMenuSelect) OnContextMenuSelect(pVerb, pExecute);
  if (!pExecute) return;
  if (SameText(pVerb, "unpinfromhome")) {
    // Bound to the tree: a tree that goes within the delay never sees it.
    QPointer<TKivShellTree> self(this);
    QTimer::singleShot(UnpinRefreshDelayMs, this, [self] {
      if (!self) return;
      // Looked up only when the delay is over, as the roots may have been rebuilt by then. Pinned
      // places are refreshed only if they are the first root.
      if (TKivShellTreeNode* first = self->RootNode(); first && first->SpecialFolder() == TKivShellFolder::SF_QUICKACCESS)
        self->RefreshNode(first, false, true);
    });
  }
}

std::string TKivShellTree::ShowContextMenu(const QPoint& pGlobal) {
  TKivShellTreeNode* node = Selected();
  if (!IsValidNode(node)) return {};
  // The member itself is pointed at the node, not a copy, because OnContextMenuSelect is bound to
  // it and must see the verb chosen.
  fCorvanel.SetAbsoluteItemIdList(node->AbsoluteItemIdList());
  fCorvanel.ReadOnly = fReadOnly;
  fCorvanel.AsyncContextMenuOperations = fAutomaticRefresh;
  fCorvanel.ShowContextMenuOnTop = fShowOptions.Contains(SO::soShowContextMenuOnTop);
  fCorvanel.OnRename = [this](TCorvanel&) {
    if (!fReadOnly) EditSelected();
  };
  TKivMenu entries;
  entries.push_back({"New folder", {}, false, false, [this, node] {
                       if (fNodesById.count(node->Id())) CreateDir(node->FullPath(), {}, true);
                     }});
  TKivMenu menu = fCorvanel.BuildContextMenu(entries);
  QMenu popup(this);
  // The position in the full list is stored with each action. Separators count too, so the number
  // fits ChooseContextMenuEntry without conversion.
  for (size_t i = 0; i < menu.size(); ++i) {
    if (menu[i].IsSeparator) {
      popup.addSeparator();
      continue;
    }
    popup.addAction(QString::fromStdString(menu[i].Caption))->setData(static_cast<qulonglong>(i));
  }
  QAction* chosen = popup.exec(pGlobal);
  // The menu was closed without a choice.
  if (!chosen) return {};
  const std::shared_ptr<bool> alive = node->AliveToken();
  // Copied before the command runs, for the handlers that are told about a node that may then be
  // gone.
  const std::vector<std::string> files{node->FullPath()};
  std::string verb;
  try {
    verb = fCorvanel.ChooseContextMenuEntry(menu, chosen->data().toULongLong());
  } catch (const ECorvanelError&) {
    // The command failed because the item may have changed or vanished, so the parent's listing is
    // compared again.
    if (*alive && node->Parent()) RefreshNode(node->Parent(), false, false);
    return {};
  }
  // The browser has carried out the verb already; what follows only brings the tree and the
  // handlers up to date.
  if (SameText(verb, "delete")) {
    if (!fAutomaticRefresh && *alive) DeleteShellNode(node);
    DoOperation({TKivShellOperation::sopDelete, TKivShellOperation::sopRemove}, files, {});
  } else if (SameText(verb, "cut") && *alive) {
    node->Cut = true;
    InvalidateNode(node->fRow);
  } else if (SameText(verb, "paste")) {
    SmartRefresh();
    DoOperation({TKivShellOperation::sopPaste, TKivShellOperation::sopAdd}, {}, files.front());
  } else if (SameText(verb, "empty") && *alive) {
    RefreshNode(node, true, true);
  }
  return verb;
}

// ---- Keys and mouse ----------------------------------------------------------------------------

void TKivShellTree::keyPressEvent(QKeyEvent* pEvent) {
  // While a name is being edited the keys belong to the editor: Delete or Ctrl+C must not reach
  // the folder.
  if (IsEditing()) {
    TVirtualStringTreeEx::keyPressEvent(pEvent);
    return;
  }
  // Keys on the number pad carry an extra modifier; without it they match the same tests as the
  // main keys.
  const Qt::KeyboardModifiers mods = pEvent->modifiers() & ~Qt::KeypadModifier;
  if (HandleNavigationKey(*this, *pEvent)) return;
  const bool altAlone = mods == Qt::AltModifier, ctrl = mods.testFlag(Qt::ControlModifier);
  TKivShellTreeNode* node = Selected();
  auto swallow = [pEvent] { pEvent->accept(); };
  switch (pEvent->key()) {
  case Qt::Key_Return:
  case Qt::Key_Enter:
    if (mods.testFlag(Qt::AltModifier)) {
      InvokeCommandOnSelected(TShellCommand(TShellAction::saProperties), TCommandSource::Keyboard);
      return swallow();
    }
    break;
  case Qt::Key_Alt:
    if (altAlone) return swallow();
    break;
  // Also withdraws the dimmed look of a folder that was cut, though the clipboard itself is not
  // touched here.
  case Qt::Key_Escape: ClearCutMarks(); return swallow();
  case Qt::Key_Space:
    if (fShellLink && fCheckBoxes && node) {
      ToggleCheck(node);
      return swallow();
    }
    break;
  case Qt::Key_Delete:
    // Roots cannot be deleted by key, except in first-level mode, where they are ordinary folders.
    if (!fReadOnly && node && (node->Parent() || fMultipleRoots == TMultipleRoots::mrFirstLevel)) {
      InvokeCommandOnSelected(TShellCommand(TShellAction::saDelete), TCommandSource::Keyboard);
      return swallow();
    }
    break;
  case Qt::Key_A:
    if (ctrl) {
      if (fShellLink) fShellLink->SelectAll(this);
      return swallow();
    }
    break;
  case Qt::Key_C:
    if (ctrl) {
      InvokeCommandOnSelected(TShellCommand(TShellAction::saCopy), TCommandSource::Keyboard);
      return swallow();
    }
    break;
  case Qt::Key_V:
    if (ctrl && !fReadOnly) {
      InvokeCommandOnSelected(TShellCommand(TShellAction::saPaste), TCommandSource::Keyboard);
      return swallow();
    }
    break;
  case Qt::Key_X:
    if (ctrl && !fReadOnly) {
      InvokeCommandOnSelected(TShellCommand(TShellAction::saCut), TCommandSource::Keyboard);
      return swallow();
    }
    break;
  case Qt::Key_Asterisk:
    // Uses the unfiltered modifiers, as only the key on the number pad is meant. It opens this one
    // node, whereas Qt's own tree views would open the whole branch.
    if (node && pEvent->modifiers().testFlag(Qt::KeypadModifier)) {
      Expand(node);
      ScrollIntoView(node->fRow);
      return swallow();
    }
    break;
  case Qt::Key_F2:
    if (node) {
      InvokeCommandOnSelected(TShellCommand(TShellAction::saRename), TCommandSource::Keyboard);
      return swallow();
    }
    break;
  case Qt::Key_F5:
    FullRefresh();
    // The other controls on the link are refreshed after the tree itself.
    if (fShellLink) fShellLink->Refresh(this, TRefreshLevel::rfFull, nullptr);
    return swallow();
  case Qt::Key_F10:
    // The menu appears at the node's text, since the pointer may be anywhere.
    if (mods.testFlag(Qt::ShiftModifier) && node) {
      ShowContextMenu(viewport()->mapToGlobal(GetTextRect(node->fRow, 0).topLeft()));
      return swallow();
    }
    break;
  default: break;
  }
  TVirtualStringTreeEx::keyPressEvent(pEvent);
}

void TKivShellTree::mousePressEvent(QMouseEvent* pEvent) {
  // Buttons used for navigation stop here, so they do not select the row beneath them.
  if (HandleNavigationButton(*this, *pEvent)) return;
  TVirtualStringTreeEx::mousePressEvent(pEvent);
}

void TKivShellTree::contextMenuEvent(QContextMenuEvent* pEvent) {
  TKivShellTreeNode* node = Selected();
  if (!node || node->IsGap()) return;
  QPoint at = pEvent->globalPos();
  // A menu asked for by key has no useful pointer position, so it opens at the text of the
  // selected node.
  if (pEvent->reason() == QContextMenuEvent::Keyboard)
    at = viewport()->mapToGlobal(GetTextRect(node->fRow, 0).topLeft());
  ShowContextMenu(at);
  pEvent->accept();
}

void TKivShellTree::showEvent(QShowEvent* pEvent) {
  // Roots are built at the first showing and not in the constructor, so options set in between
  // cost no rebuild. With soNoFillOnStartup someone has to call CreateRoots.
  if (!fRootsBuilt && !fShowOptions.Contains(SO::soNoFillOnStartup)) CreateRoots();
  TVirtualStringTreeEx::showEvent(pEvent);
}

void TKivShellTree::updateGeometries() {
  TVirtualStringTreeEx::updateGeometries();
  // Measured over the rows on screen only, so a long folder costs nothing here.
  const int width = std::max(viewport()->width(), sizeHintForColumn(0));
  // Resizing the section leads back into this method; comparing the widths first ends that loop.
  if (header()->count() > 0 && header()->sectionSize(0) != width) header()->resizeSection(0, width);
}

// ---- Drag and drop -----------------------------------------------------------------------------

void TKivShellTree::SetOleDragDrop(bool pValue) {
  fOleDragDrop = pValue;
  setAcceptDrops(pValue);
  setDragEnabled(pValue);
}

void TKivShellTree::SetAllowedDropEffects(TKivDropEffects pValue) {
  AssignDropEffects(fAllowedDropEffects, pValue);
  // A copy mode chosen earlier may no longer be among the allowed effects, so it is reset.
  fCopyMode = TKivDropEffect::deDefault;
}

void TKivShellTree::dragMoveEvent(QDragMoveEvent* pEvent) {
  TVirtualStringTreeEx::dragMoveEvent(pEvent);
  TKivShellTreeNode* node = ShellNode(TVirtualStringTreeEx::GetNodeAt(pEvent->position().toPoint()));
  const uint64_t id = node ? node->Id() : 0;
  // Still over the same node: the timer keeps running. Starting it again at each small movement
  // would keep the node from ever opening.
  if (id == fDropNodeId) return;
  fDropNodeId = id;
  if (!fAutoExpandTimer) {
    fAutoExpandTimer = new QTimer(this);
    fAutoExpandTimer->setSingleShot(true);
    // The timer works with the id, so a node deleted during the drag is simply not found.
    connect(fAutoExpandTimer, &QTimer::timeout, this, [this] {
      // The node the drag has rested on for two seconds opens, if it is still there.
      auto found = fNodesById.find(fDropNodeId);
      if (found != fNodesById.end() && HasChildren(found->second->fRow)) Expand(found->second);
    });
  }
  if (id != 0)
    fAutoExpandTimer->start(AutoExpandDelayMs);
  else
    fAutoExpandTimer->stop();
}

void TKivShellTree::dragLeaveEvent(QDragLeaveEvent* pEvent) {
  fDropNodeId = 0;
  if (fAutoExpandTimer) fAutoExpandTimer->stop();
  TVirtualStringTreeEx::dragLeaveEvent(pEvent);
}

void TKivShellTree::dropEvent(QDropEvent* pEvent) {
  fDropNodeId = 0;
  if (fAutoExpandTimer) fAutoExpandTimer->stop();
  TKivShellTreeNode* node = ShellNode(TVirtualStringTreeEx::GetNodeAt(pEvent->position().toPoint()));
  std::vector<std::string> files = LocalPathsOf(pEvent->mimeData());
  // The files must come as local paths and must land on a node; empty space below the rows is no
  // target.
  if (!node || files.empty() || fReadOnly) {
    pEvent->ignore();
    return;
  }
  // The effects are bits: 1 for copy, 2 for move, 4 for link. A copy mode set on the tree
  // overrides what the drag asks for.
  uint32_t effect = pEvent->dropAction() == Qt::MoveAction ? 2 : pEvent->dropAction() == Qt::LinkAction ? 4 : 1;
  if (fCopyMode != TKivDropEffect::deDefault) effect = ToDropEffect(fCopyMode);
  // An effect that is not allowed becomes 0, and DropFiles then does nothing: a move (2) with only
  // copying (1) allowed gives 2 & 1 = 0.
  effect &= DropEffectsToMask(fAllowedDropEffects);
  const uint32_t done = DropFiles(node, files, effect);
  if (done == 0) {
    pEvent->ignore();
    return;
  }
  // The source of the drag learns from this whether its files were moved or copied.
  pEvent->setDropAction(done == 2 ? Qt::MoveAction : Qt::CopyAction);
  pEvent->accept();
}

// Returns 2 for a move, 1 for a copy and 0 if nothing was done. If both bits are set, the move
// wins.
uint32_t TKivShellTree::DropFiles(TKivShellTreeNode* pTarget, const std::vector<std::string>& pFiles, uint32_t pEffect) {
  if (!IsValidNode(pTarget) || pTarget->FullPath().empty() || pFiles.empty() || fReadOnly) return 0;
  const std::string destination = pTarget->FullPath();
  // Handlers and the background job can outlast the node, so its token is taken before either
  // starts.
  const std::shared_ptr<bool> alive = pTarget->AliveToken();
  // With the user interface's engine the items go in the background, with progress, cancel and
  // the errors shown; the tree follows once it has ended.
  if (pEffect & 3) {
    TShellOperationRequest request;
    request.Operation = (pEffect & 2) ? TKivOperationType::otMove : TKivOperationType::otCopy;
    request.Sources = pFiles;
    request.Destination = destination;
    QPointer<TKivShellTree> self(this);
    const bool queued = TShellOperationRunner::Run(request, [self, alive, pTarget, pFiles, destination](const TKivFileOperationResult& pResult) {
      // Nothing was created, for example after a cancel, so neither the handlers nor the tree need
      // to know.
      if (!self || pResult.Created.empty()) return;
      const bool moved = pResult.Operation == TKivOperationType::otMove;
      self->DoOperation(moved ? TKivShellOperations{TKivShellOperation::sopMove, TKivShellOperation::sopDrop}
                              : TKivShellOperations{TKivShellOperation::sopCopy, TKivShellOperation::sopDrop},
                        pFiles, destination);
      // The handlers above may have removed the target, and the operation may have run for a long
      // time.
      if (!*alive) return;
      if (pTarget->fRow->Children.empty() && !self->IsExpanded(pTarget)) self->TVirtualStringTreeEx::SetHasChildren(pTarget->fRow, true);
      self->RefreshNode(pTarget, true, true);
    });
    // The job has only been started here, so the value tells which operation is under way, not
    // that it succeeded.
    if (queued) return (pEffect & 2) ? 2 : 1;
  }
  // Reached when the runner did not take the job: the files are then moved or copied directly, and
  // the call blocks until that is done.
  uint32_t done = 0;
  try {
    if (pEffect & 2) {
      TKivFileOperation::Move(pFiles, destination, {TOperationOption::soAllowUndo});
      done = 2;
    } else if (pEffect & 1) {
      TKivFileOperation::Copy(pFiles, destination, {TOperationOption::soAllowUndo});
      done = 1;
    }
  } catch (const std::exception& e) {
    // The error is only logged; done stays 0, so the caller ignores the drop.
    TDebug::LogException(e);
  }
  if (done == 0) return 0;
  DoOperation(done == 2 ? TKivShellOperations{TKivShellOperation::sopMove, TKivShellOperation::sopDrop}
                        : TKivShellOperations{TKivShellOperation::sopCopy, TKivShellOperation::sopDrop},
              pFiles, destination);
  // DoOperation calls a handler that may have deleted the target; the files were moved or copied
  // all the same.
  if (!*alive) return done;
  // The folder has something now; an open one lists it at once, a closed one when opened.
  if (pTarget->fRow->Children.empty() && !IsExpanded(pTarget)) TVirtualStringTreeEx::SetHasChildren(pTarget->fRow, true);
  RefreshNode(pTarget, true, true);
  return done;
}

} // namespace kiv
