/*
 * Ties a tree control to the model objects its rows show. One part maps elements to their nodes
 * under a read/write lock and follows the control's OnFreeNode, so that freed nodes leave the map.
 * The other turns keys, double clicks, in-place edits and drags into shell commands or data for
 * the drag. Both install callbacks that point back at themselves, so they must be detached before
 * they go, which their destructors and Dispose do. Renaming takes the longest way: the view asks
 * whether a row may be edited, a worker finds the answer, the edit is started again, and the new
 * text becomes a rename.
 */
#include "presenters/lists/Kiv.Presenter.Lists.h"

#include "shell/namespace/Corvanel.h"
#include "lib/core/Kiv.Exceptions.Handler.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "model/Kiv.RootOperations.Meta.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMimeData>
#include <QTimer>
#include <QObject>
#include <QItemSelectionModel>
#include <QPersistentModelIndex>
#include <QUrl>

#include <cassert>

namespace kiv {

namespace {

// The cast to void yields the address of the whole object, so references to different interfaces
// of one object give the same key. Comparing the interface pointers themselves could miss that.
template <class R>
const void* Identity(const R& pObject) {
  return pObject ? dynamic_cast<const void*>(pObject.Get()) : nullptr;
}

// A call that reads the control: on the main thread at once, else handed to it and waited for.
template <class F>
void OnMainThread(F&& pCall) {
  if (IsMainThread()) {
    pCall();
    return;
  }
  TMainThreadQueue::Synchronize(std::function<void()>(std::forward<F>(pCall)));
}

} // namespace

// ---- TFolderDataTreeNodeMapper ----------------------------------------------------------------

template <class I>
TFolderDataTreeNodeMapper<I>::TFolderDataTreeNodeMapper(TVirtualStringTreeEx* pControl) : fControl(pControl) {
  fMap.reserve(500);
  if (!fControl) return;
  // The map depends on this one handler slot to learn of freed nodes, so a control whose slot is
  // taken, for instance by another mapper, is refused.
  if (fControl->OnFreeNode)
    throw EInvalidOperation(ClassName() +
                            " supports only Virtual Treeview controls that don't the OnFreeNode event. Recommendation: "
                            "store only ref-counted objects as node data.");
  fControl->OnFreeNode = [this](PVirtualNode pNode) { FreeNode(pNode); };
}

template <class I>
TFolderDataTreeNodeMapper<I>::~TFolderDataTreeNodeMapper() {
  // The handler holds a bare this and must not outlive the mapper. After Dispose fControl is null
  // and the control is left alone.
  if (fControl) fControl->OnFreeNode = nullptr;
}

template <class I>
bool TFolderDataTreeNodeMapper<I>::TryGetValue(const Ref<I>& pElement, PVirtualNode& pNode) {
  // An empty map is answered from the counter without taking the lock. On every false return pNode
  // keeps the value the caller gave it.
  if (GetCount() == 0) return false;
  const void* key = Identity(pElement);
  if (!key) return false;
  TReadLock lock(fLock);
  auto it = fMap.find(key);
  if (it == fMap.end()) return false;
  pNode = it->second.Node;
  return true;
}

template <class I>
bool TFolderDataTreeNodeMapper<I>::ContainsKey(const Ref<I>& pElement) {
  PVirtualNode node = nullptr;
  return TryGetValue(pElement, node);
}

template <class I>
void TFolderDataTreeNodeMapper<I>::Add(const Ref<I>& pElement, PVirtualNode pNode) {
  const void* key = Identity(pElement);
  if (!key) return;
  TWriteLock lock(fLock);
  // The first entry wins: adding a mapped element again changes neither its node nor the count.
  // The entry keeps the element referenced, so its address cannot pass to another object while it
  // serves as key.
  if (fMap.emplace(key, TEntry{pElement, pNode}).second) fCount.fetch_add(1, std::memory_order_relaxed);
}

// Looks up and adds under one write lock, so two threads cannot both make a node for the same
// element. Null means that the element was null or already mapped. pMakeNode runs with the lock
// held and must not use this map or wait for a thread that does.
template <class I>
PVirtualNode TFolderDataTreeNodeMapper<I>::AddNew(const Ref<I>& pElement, const std::function<PVirtualNode()>& pMakeNode) {
  const void* key = Identity(pElement);
  if (!key) return nullptr;
  TWriteLock lock(fLock);
  auto [it, inserted] = fMap.try_emplace(key);
  if (!inserted) return nullptr;
  try {
    it->second = TEntry{pElement, pMakeNode()};
  } catch (...) {
    // Takes the empty placeholder out again; otherwise the element would count as mapped, without
    // a node.
    fMap.erase(it);
    throw;
  }
  fCount.fetch_add(1, std::memory_order_relaxed);
  return it->second.Node;
}

template <class I>
void TFolderDataTreeNodeMapper<I>::Reserve(size_t pCount) {
  TWriteLock lock(fLock);
  // pCount is what comes on top: with 500 entries held, 200 asks for room for 700.
  fMap.reserve(fMap.size() + pCount);
}

template <class I>
void TFolderDataTreeNodeMapper<I>::Remove(const Ref<I>& pElement) {
  const void* key = Identity(pElement);
  if (!key) return;
  TEntry removed;
  {
    TWriteLock lock(fLock);
    auto it = fMap.find(key);
    if (it == fMap.end()) return;
    removed = std::move(it->second); // released outside the lock
    fMap.erase(it);
    fCount.fetch_sub(1, std::memory_order_relaxed);
  }
}

template <class I>
void TFolderDataTreeNodeMapper<I>::FreeNode(PVirtualNode pNode) {
  if (!fControl || !pNode) return;
  Ref<I> element = fControl->template GetNodeRef<I>(pNode);
  if (!element) return;
  const void* key = Identity(element);
  // Declared before the lock so that it is destroyed after it: the element's last release may run
  // foreign code, which must not happen under the lock.
  TEntry removed;
  TWriteLock lock(fLock);
  auto it = fMap.find(key);
  // Only the entry of this node: an element shown again meanwhile keeps its new node.
  if (it == fMap.end() || it->second.Node != pNode) return;
  removed = std::move(it->second);
  fMap.erase(it);
  fCount.fetch_sub(1, std::memory_order_relaxed);
}

template <class I>
void TFolderDataTreeNodeMapper<I>::Reset() {
  // With no entries the control is not cleared, so nodes that were not mapped stay.
  if (GetCount() == 0 || !fControl) return;
  // The entries leave in one step, before the control frees its nodes: a list of 100,000 rows
  // would otherwise take them out one by one, each under the lock.
  std::pmr::unordered_map<const void*, TEntry> taken{&fPool};
  {
    TWriteLock lock(fLock);
    // Swapping pmr maps needs equal allocators, which is why taken is built on fPool. It also
    // keeps the elements referenced until the control has let go of its nodes.
    taken.swap(fMap);
    fCount.store(0, std::memory_order_relaxed);
  }
  // Called without the lock, because freeing a node comes back through FreeNode, which takes it
  // and now finds no entry.
  fControl->Clear();
}

// Returns the elements, not the addresses used as keys. The copy lets the caller walk them without
// holding the lock.
template <class I>
std::vector<Ref<I>> TFolderDataTreeNodeMapper<I>::GetKeys() {
  std::vector<Ref<I>> keys;
  TReadLock lock(fLock);
  keys.reserve(fMap.size());
  for (const auto& [key, entry] : fMap) keys.push_back(entry.Element);
  return keys;
}

// The elements are referenced by the copy, but the nodes are bare pointers that the control may
// free once the lock is gone. Off the main thread, look a node up again before relying on it.
template <class I>
std::vector<std::pair<Ref<I>, PVirtualNode>> TFolderDataTreeNodeMapper<I>::Snapshot() {
  std::vector<std::pair<Ref<I>, PVirtualNode>> pairs;
  TReadLock lock(fLock);
  pairs.reserve(fMap.size());
  for (const auto& [key, entry] : fMap) pairs.emplace_back(entry.Element, entry.Node);
  return pairs;
}

template <class I>
bool TFolderDataTreeNodeMapper<I>::ReadState(PVirtualNode pNode, TViewState pViewState) {
  switch (pViewState) {
  case TViewState::vsSelected: return fControl->IsSelected(pNode);
  case TViewState::vsExpanded: return fControl->GetExpanded(pNode);
  case TViewState::vsExpandable: return fControl->HasChildren(pNode);
  case TViewState::vsChecked:
    // A box that is checked and just being pressed still counts as checked.
    return pNode->CheckState == TCheckState::csCheckedNormal || pNode->CheckState == TCheckState::csCheckedPressed;
  case TViewState::vsInitialized: return pNode->Has(vsInitialized);
  case TViewState::vsVisible: return true;
  }
  throw ENotImplemented(ClassName() + ".GetStateInView not implemented for view state " +
                        std::to_string(static_cast<int>(pViewState)));
}

template <class I>
bool TFolderDataTreeNodeMapper<I>::GetStateInView(const Ref<I>& pElement, TViewState pViewState) {
  PVirtualNode node = nullptr;
  // An element without a node is reported as expandable and as nothing else, so it is not
  // selected, checked or visible.
  if (!Identity(pElement) || !TryGetValue(pElement, node) || !fControl) return pViewState == TViewState::vsExpandable;
  // Visible means mapped to a node here, which needs no look at the control and so no wait for the
  // main thread.
  if (pViewState == TViewState::vsVisible) return true;
  bool result = false;
  // The lambda may borrow the locals by reference, because OnMainThread returns only after it has
  // run.
  OnMainThread([&] {
    // The node may have gone while the call waited for the main thread.
    PVirtualNode current = nullptr;
    if (TryGetValue(pElement, current) && current == node) result = ReadState(node, pViewState);
  });
  return result;
}

// Reset needs the control, so it comes before the pointer is dropped. A second call finds null and
// does nothing.
template <class I>
void TFolderDataTreeNodeMapper<I>::Dispose() {
  Reset();
  if (fControl) fControl->OnFreeNode = nullptr;
  fControl = nullptr;
}

// The member bodies are in a source file, so a mapper for another interface needs its own line
// here or it will not link.
template class TFolderDataTreeNodeMapper<IMetaDataFormatter>;
template class TFolderDataTreeNodeMapper<IHierarchicalElement>;

// ---- TBaseVirtualTreeHelper -------------------------------------------------------------------

Ref<IInterface> TBaseVirtualTreeHelper::GetNodeData(TVirtualStringTreeEx& pTree, PVirtualNode pNode) {
  return pTree.GetNodeRef<IInterface>(pNode);
}

Ref<IInterface> TBaseVirtualTreeHelper::GetFirstSelectedData(TVirtualStringTreeEx& pTree) {
  std::vector<PVirtualNode> selected = pTree.GetSelectedNodes(false);
  return selected.empty() ? nullptr : GetNodeData(pTree, selected.front());
}

// Keeps one entry for each selected node, in the order the view lists them, even when a node's
// data reference is null.
std::vector<Ref<IInterface>> TBaseVirtualTreeHelper::GetSelectedData(TVirtualStringTreeEx& pTree) {
  std::vector<Ref<IInterface>> result;
  for (PVirtualNode node : pTree.GetSelectedNodes(false)) result.push_back(GetNodeData(pTree, node));
  return result;
}

Ref<IInterface> TBaseVirtualTreeHelper::GetDataAt(TVirtualStringTreeEx& pTree, int pX, int pY) {
  return GetNodeData(pTree, pTree.GetNodeAt(QPoint(pX, pY)));
}

// ---- TVTCommonEvents --------------------------------------------------------------------------

namespace {

// Selects the name without its extension when it shows and each time it takes the focus, after
// the view has selected the whole text.
// Starts with the item's name, not the text its row shows (the tree's rows show the size before
// it); a file's name without its extension is selected, a folder's whole name.
class TNameEdit : public QLineEdit {
public:
  TNameEdit(QString pName, bool pWholeName, QWidget* pParent)
      : QLineEdit(pParent), fName(std::move(pName)), fWholeName(pWholeName) {}

protected:
  void showEvent(QShowEvent* pEvent) override {
    // The view has put the row's text in by now.
    if (!fShown) setText(fName);
    // The name is put in at the first show only; a later show keeps what has been typed.
    fShown = true;
    QLineEdit::showEvent(pEvent);
    SelectNameLater();
  }
  void focusInEvent(QFocusEvent* pEvent) override {
    QLineEdit::focusInEvent(pEvent);
    SelectNameLater();
  }

private:
  void SelectNameLater() {
    // The zero timer fires once the current event is done, after the view's own selection. With
    // the editor as its context, it is dropped if the editor is destroyed first.
    QTimer::singleShot(0, this, [this] {
      // "report.final.txt" has "report.final" selected. A leading dot as in ".profile" is at
      // position 0 and selects everything, as does a name without a dot.
      const qsizetype dot = fWholeName ? -1 : text().lastIndexOf('.');
      if (dot > 0) setSelection(0, static_cast<int>(dot));
      else selectAll();
    });
  }
  QString fName;
  bool fWholeName;
  bool fShown = false;
};

QWidget* CreateEditorFor(TVirtualStringTreeEx& pView, PVirtualNode pNode, int, QWidget* pParent) {
  auto object = Query<IHierarchicalObject>(pView.GetNodeRef<IInterface>(pNode));
  if (!object) return nullptr;
  // -1 (or any negative value) is unknown and counts as a file.
  const int64_t attributes = object->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Attributes));
  // Every bit of -1 is set, so without the sign test unknown attributes would pass for a folder
  // and the extension would be selected too.
  const bool folder = attributes >= 0 && (attributes & 16) != 0;
  auto* editor = new TNameEdit(
      QString::fromStdString(object->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_Name))), folder,
      pParent);
  editor->setFrame(false);
  return editor;
}

} // namespace

QWidget* TVTCommonEvents::CreateEditor(PVirtualNode pNode, int pColumn, QWidget* pParent) {
  return fView ? CreateEditorFor(*fView, pNode, pColumn, pParent) : nullptr;
}

// Sees the view's events before the view does; returning true ends the event there. It holds a
// bare pointer to its owner, which owns the filter and removes it in Dispose.
class TVTCommonEvents::TKeyFilter : public QObject {
public:
  explicit TKeyFilter(TVTCommonEvents* pOwner) : fOwner(pOwner) {}
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
    if (pEvent->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(pEvent);
      if (fOwner->KeyDown(key->key(), key->modifiers())) return true;
    } else if (pEvent->type() == QEvent::ContextMenu) {
      fOwner->PopupMenuRequested();
      // The menu key opens the menu at the selection, as Shift+F10 does, not at the control's middle.
      if (static_cast<QContextMenuEvent*>(pEvent)->reason() == QContextMenuEvent::Keyboard &&
          fOwner->ShowContextMenuAtSelection())
        return true;
    }
    return QObject::eventFilter(pWatched, pEvent);
  }

private:
  TVTCommonEvents* fOwner;
};

TVTCommonEvents::TVTCommonEvents(TVirtualStringTreeEx* pView, IUICommandInvokable* pCommandInvokable,
                                 Ref<IDragManager> pDragManager)
    : fView(pView), fCommandInvokable(pCommandInvokable), fDragManager(std::move(pDragManager)) {
  if (!fView || !fCommandInvokable) {
    // Without a view or a command target the object stays inert: no filter or handler is
    // installed, and the methods return early on the null view.
    fView = nullptr;
    return;
  }
  fKeyFilter = std::make_unique<TKeyFilter>(this);
  fView->installEventFilter(fKeyFilter.get());
  // Names are edited in place with F2; Editing decides for each row.
  fView->SetOptions((fView->GetOptions() | toEditable) & ~static_cast<uint32_t>(toEditOnClick));
  // The handlers that capture this are cleared one by one in Dispose, so one added here needs its
  // line there.
  fView->OnEditing = [this](PVirtualNode pNode, int pColumn) { return Editing(pNode, pColumn); };
  fView->OnNewText = [this](PVirtualNode pNode, int pColumn, const std::string& pText) { NewText(pNode, pColumn, pText); };
  fView->OnDoubleClick = [this](PVirtualNode pHit, bool pOnCheckBox) { return DoubleClick(pHit, pOnCheckBox); };
  // Asked for every row the view lays out: the cast that remembers its last class answers.
  fView->OnDragAllowed = [this](PVirtualNode pNode) {
    return fView && pNode && pNode->Has(vsOwnsReference) &&
           TVirtualStringTreeEx::InterfaceCast<IHierarchicalObject>(static_cast<IInterface*>(pNode->Data)) != nullptr;
  };
  fView->OnCreateDataObject = [this](QMimeData& pData) { return CreateDataObject(pData); };
  fView->setDragEnabled(true);
  // Like the popup menu's handler, the editor needs nothing of this object and stays installed.
  TVirtualStringTreeEx* view = fView;
  fView->OnCreateEditor = [view](PVirtualNode pNode, int pColumn, QWidget* pParent) {
    return CreateEditorFor(*view, pNode, pColumn, pParent);
  };
}

TVTCommonEvents::~TVTCommonEvents() { Dispose(); }

// The handlers must go while fView is still set. The object itself may live on, since a pending
// rename check holds a reference to it; that check finds the null view and gives up. The
// destructor's call after an explicit one does nothing.
void TVTCommonEvents::Dispose() {
  if (fView && fKeyFilter) {
    fView->removeEventFilter(fKeyFilter.get());
    fView->OnEditing = nullptr;
    fView->OnNewText = nullptr;
    fView->OnDoubleClick = nullptr;
    fView->OnDragAllowed = nullptr;
    fView->OnCreateDataObject = nullptr;
  }
  fKeyFilter.reset();
  fDragManager = nullptr;
  OnKeyDown = nullptr;
  fCommandInvokable = nullptr;
  fView = nullptr;
}

void TVTCommonEvents::PopupMenuRequested() {
  if (!fView) return;
  // An empty list fits its columns to their captions; a full one only as the option says.
  fView->SetOption(hoAutoResizeInclCaption, fView->GetRootNodeCount() == 0 ||
                                                TKIVVedoZaredGlobalOptions::Instance()->GetIncludeColumnHeaderWhenResizing());
}

void TVTCommonEvents::Invoke(TShellAction pAction) {
  // A command that read-only mode leaves out is dropped silently. Ctrl+V still counts as handled
  // then, although nothing is pasted.
  if (fCommandInvokable && TReadOnlyMode::Permits(TShellCommand(pAction)))
    fCommandInvokable->InvokeCommandOnSelected(TShellCommand(pAction));
}

// True means the key is used up, false hands it on to the view. The host's OnKeyDown comes first
// and can take over a key before the built-in commands see it.
bool TVTCommonEvents::KeyDown(int pKey, Qt::KeyboardModifiers pModifiers) {
  // A key the name's editor passes on (the Enter that ends the edit) is no command of the list.
  if (!fView || fView->IsEditing()) return false;
  if (OnKeyDown && OnKeyDown(pKey, pModifiers)) return true;
  // Ctrl, with or without Shift; a chord with Alt or Meta as well belongs to the window.
  const bool ctrl = pModifiers.testFlag(Qt::ControlModifier) && !pModifiers.testFlag(Qt::AltModifier) &&
                    !pModifiers.testFlag(Qt::MetaModifier);
  // Paste stands before the test for a selection because it also has to work in an empty list.
  if (pKey == Qt::Key_V && ctrl) {
    Invoke(TShellAction::saPaste);
    return true;
  }
  if (fView->SelectedCount() == 0) return false;
  if ((pKey == Qt::Key_F10 && (pModifiers & ~Qt::KeypadModifier) == Qt::ShiftModifier) || pKey == Qt::Key_Menu)
    return ShowContextMenuAtSelection();
  // A key whose command read-only mode leaves out does nothing here.
  switch (pKey) {
  case Qt::Key_F2:
    if (!TReadOnlyMode::Permits(TShellCommand(TShellAction::saRename))) return false;
    break;
  case Qt::Key_Delete:
    if (!TReadOnlyMode::Permits(TShellCommand(TShellAction::saDelete))) return false;
    break;
  case Qt::Key_X:
  case Qt::Key_C:
    // X and C without Ctrl pass this test and return false in the next switch, so plain typing
    // reaches the view.
    if (ctrl && !TReadOnlyMode::Permits(TShellCommand(pKey == Qt::Key_X ? TShellAction::saCut : TShellAction::saCopy)))
      return false;
    break;
  default: break;
  }
  switch (pKey) {
  case Qt::Key_F2: {
    std::vector<PVirtualNode> selected = fView->GetSelectedNodes(false);
    // One row is edited in place, several go to the bulk renamer.
    if (selected.size() == 1)
      fView->edit(fView->IndexOf(selected.front(), 0));
    else if (OnBulkRename)
      OnBulkRename(GetSelection(*fView));
    else
      Invoke(TShellAction::saRename); // no name: the presenter's owner renames several at once
    return true;
  }
  case Qt::Key_Delete:
    // Invoke asks read-only mode again about the action itself, because the test above was for
    // saDelete alone.
    Invoke(pModifiers.testFlag(Qt::ShiftModifier) ? TShellAction::saDeleteNoUndo : TShellAction::saDelete);
    return true;
  case Qt::Key_Return:
  case Qt::Key_Enter:
    // Enter on the number pad carries the keypad modifier, so it is masked out; Alt with either
    // Enter key then opens the properties.
    Invoke((pModifiers & ~Qt::KeypadModifier) == Qt::AltModifier ? TShellAction::saProperties : TShellAction::saDefault);
    return true;
  case Qt::Key_X:
    if (!ctrl) return false;
    Invoke(TShellAction::saCut);
    return true;
  case Qt::Key_C:
    if (!ctrl) return false;
    Invoke(TShellAction::saCopy);
    return true;
  default: return false;
  }
}

bool TVTCommonEvents::ShowContextMenuAtSelection() {
  if (!fView) return false;
  std::vector<PVirtualNode> selected = fView->GetSelectedNodes(false);
  if (selected.empty()) return false;
  const QModelIndex index = fView->IndexOf(selected.front(), 0);
  // Scrolling comes first because the row's rectangle depends on the scroll position, and a row
  // out of view would place the menu outside the list.
  fView->scrollTo(index);
  // Four pixels in from the corner, so the point lies on the row: a corner at 199, 19 gives 195,
  // 15.
  const QPoint point = fView->visualRect(index).bottomRight() - QPoint(4, 4);
  if (fView->contextMenuPolicy() == Qt::CustomContextMenu) {
    emit fView->customContextMenuRequested(point);
  } else {
    // Sent with the Mouse reason, because a Keyboard event that reached the key filter would lead
    // back into this method.
    QContextMenuEvent event(QContextMenuEvent::Mouse, point, fView->viewport()->mapToGlobal(point));
    QApplication::sendEvent(fView->viewport(), &event);
  }
  return true;
}

bool TVTCommonEvents::DoubleClick(PVirtualNode pHit, bool pOnCheckBox) {
  if (!fView) return false;
  if (!pHit) {
    // A double click on empty space goes up one level, if the command target is able to.
    if (auto up = dynamic_cast<ICanNavigateUp*>(fCommandInvokable)) up->NavigateUp();
    return true;
  }
  std::vector<PVirtualNode> selected = fView->GetSelectedNodes(false);
  // The first selected row is tested and not pHit, as the command works on the selection. Rows
  // with children and clicks on the check box return before the default action.
  if (selected.empty() || fView->HasChildren(selected.front()) || pOnCheckBox) return true;
  Invoke(TShellAction::saDefault);
  return false;
}

// The view may ask twice for one edit. The first time the answer is false and a worker runs the
// check; if it allows the rename, the main thread calls edit again with fEditAllowed set, and the
// second question gets true. Data that is only an IRenamable is decided at once when no
// OnCanRename is set.
bool TVTCommonEvents::Editing(PVirtualNode pNode, int pColumn) {
  Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
  if (!options->AllowRenaming() || !TReadOnlyMode::Permits(TShellCommand(TShellAction::saRename)) || !fView) return false;
  auto object = Query<IHierarchicalObject>(fView->GetNodeRef<IInterface>(pNode));
  if (auto element = Query<IHierarchicalElement>(object))
    if (element->GetFolderState().Contains(TFolderState::fsIsRoot)) return false;
  // The host's check replaces the root's rule. It runs on a worker thread, so it must not touch
  // the view.
  std::function<bool(const Ref<IHierarchicalObject>&)> check = OnCanRename;
  if (!check) {
    if (!object) return static_cast<bool>(Query<IRenamable>(fView->GetNodeRef<IInterface>(pNode)));
    check = [](const Ref<IHierarchicalObject>& pObject) {
      Ref<IHierarchicalRoot> root = pObject->GetRoot();
      return root && Make<TMetaRootOperations>(root)->IsCommandSupported(TShellCommand(TShellAction::saRename), pObject);
    };
  }
  // The edit the answer below was fetched for starts now.
  if (fEditAllowed && object && fEditAllowed.Get() == object.Get()) {
    // The answer is good for a single edit; the next one is checked anew.
    fEditAllowed = nullptr;
    return true;
  }
  // The root may ask the file system, which a network mount can keep waiting: the answer comes
  // from a worker and starts the edit then, if the row is still selected.
  const QPersistentModelIndex index(fView->IndexOf(pNode, pColumn));
  // A newer request outdates the older ones: if 4 is made while 3 is still being checked, the
  // answer to 3 is dropped on arrival.
  const uint64_t request = ++fEditRequest;
  // Keeps this object alive until the worker and the queued call are done, even if its owner lets
  // go of it meanwhile.
  Ref<TVTCommonEvents> self(this);
  TAsyncProcedure::CreateAndQueue([self, check, object, index, request] {
    bool allowed = false;
    try {
      allowed = check(object);
    } catch (const std::exception& e) {
      // A check that throws is logged and counts as a refusal, since allowed is still false.
      TDebug::LogException(e);
    }
    if (!allowed) return;
    TMainThreadQueue::Queue([self, object, index, request] {
      TVirtualStringTreeEx* view = self->fView;
      // Time has passed since the question, so everything is tested again: the view may be gone,
      // the row removed, or another edit open.
      if (!view || request != self->fEditRequest || !index.isValid() || view->IsEditing()) return;
      QItemSelectionModel* selection = view->selectionModel();
      if (!selection || !selection->isRowSelected(index.row(), index.parent())) return;
      auto shown = Query<IHierarchicalObject>(view->GetNodeRef<IInterface>(view->NodeOf(index)));
      // The row may show a different object by now, and the permission was for the old one.
      if (shown.Get() != object.Get()) return;
      // Set just around the call, during which edit asks Editing. Clearing it afterwards keeps a
      // permission from lingering if no edit was started.
      self->fEditAllowed = object;
      view->edit(index);
      self->fEditAllowed = nullptr;
    });
  });
  return false;
}

void TVTCommonEvents::NewText(PVirtualNode pNode, int, const std::string& pText) {
  if (!fView || !TReadOnlyMode::Permits(TShellCommand(TShellAction::saRename))) return;
  Ref<IInterface> data = fView->GetNodeRef<IInterface>(pNode);
  // If the rename throws, the rest of the lambda is skipped, so the observer hears nothing of a
  // failed rename.
  TExceptionHandler::HandleDefaultExceptions([&] {
    bool renamedItself = false;
    if (auto renamable = Query<IRenamable>(data)) {
      renamable->Rename(pText);
      renamedItself = true;
    } else if (fCommandInvokable) {
      // The command goes to the selection and not to pNode, which is why Editing requires the row
      // to be selected before it starts an edit.
      fCommandInvokable->InvokeCommandOnSelected(TShellCommand::Create(TShellAction::saRename, pText));
    }
    // An object that renamed itself is reported as null; otherwise the notification carries the
    // row's object.
    if (auto observer = dynamic_cast<IObserver<Ref<IHierarchicalObject>>*>(fCommandInvokable))
      observer->ReceiveNotification(renamedItself ? nullptr : Query<IHierarchicalObject>(data), TElementOperation::tvoChanged);
  });
}

int TVTCommonEvents::IncrementalSearch(PVirtualNode pNode, const std::string& pSearchText) {
  if (!fView) return 1;
  std::string text;
  if (auto base = Query<IHierarchicalBase>(fView->GetNodeRef<IInterface>(pNode)))
    text = base->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_Name));
  else if (fView->OnGetText)
    text = fView->OnGetText(pNode, 0);
  // Both lengths are counted in QString units, not bytes, so letters that take several bytes in
  // UTF-8 are cut correctly. Searching "rep" compares it with the "rep" of "report" and gives 0, a
  // match.
  QString cut = QString::fromStdString(text).left(QString::fromStdString(pSearchText).size());
  return CompareStrLogical(pSearchText, cut.toStdString());
}

bool TVTCommonEvents::CreateDataObject(QMimeData& pData) {
  // What allows renaming (neither restricted nor read-only mode) allows a drag.
  if (!fView || !TKIVVedoZaredGlobalOptions::Instance()->AllowRenaming() || !GetPresenterOptions().AllowDragDrop) return false;
  THierarchicalObjects selection = GetSelection(*fView);
  // The drag manager receives the objects themselves, while the mime data gets paths, and only for
  // objects that have a root.
  if (fDragManager) fDragManager->SetDraggedItems(std::vector<Ref<IInterface>>(selection.begin(), selection.end()));
  QList<QUrl> urls;
  for (const Ref<IHierarchicalObject>& object : selection)
    if (object->GetRoot()) urls.push_back(QUrl::fromLocalFile(QString::fromStdString(object->GetFullPath())));
  // Without a single path there is nothing to hand over, and the answer is false.
  if (urls.isEmpty()) return false;
  pData.setUrls(urls);
  return true;
}

// A file group stands for its members: a group of three and one single file give four objects. The
// group test comes first, because a group that is also an IHierarchicalObject would otherwise be
// added itself. Rows with other data are left out.
THierarchicalObjects TVTCommonEvents::GetSelection(TVirtualStringTreeEx& pView) {
  THierarchicalObjects result;
  for (PVirtualNode node : pView.GetSelectedNodes(false)) {
    Ref<IInterface> data = pView.GetNodeRef<IInterface>(node);
    if (auto group = Query<IFileGroup>(data)) {
      for (const Ref<IHierarchicalObject>& member : group->GetChildren()) result.push_back(member);
    } else if (auto object = Query<IHierarchicalObject>(data)) {
      result.push_back(object);
    }
  }
  return result;
}

} // namespace kiv
