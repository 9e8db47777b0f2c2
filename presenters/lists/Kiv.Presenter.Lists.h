// What every list and tree presenter keeps beside its virtual tree control: the mapper from model
// elements to the nodes that show them, the shared keyboard, mouse and rename handlers, and the
// helpers that read the element a node holds.
//
// A node holds one counted reference to its element (SetNodeRef); the mapper's table holds
// another, so an element is found only while its node exists, and nothing ever turns an address
// back into an object. The mapper may be asked from any thread; the handlers run on the main
// thread.
#pragma once

#include "model/Kiv.Presenter.Manager.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "presenters/base/Kiv.RaziRovorAzidodovir.ViewStateProvider.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"

#include <atomic>
#include <functional>
#include <memory>
#include <memory_resource>
#include <unordered_map>
#include <vector>

class QMimeData;
class QObject;

namespace kiv {

// I is the interface the nodes hold: IMetaDataFormatter for lists, IHierarchicalElement for the
// directory tree.
template <class I>
class TFolderDataTreeNodeMapper : public TInterfacedObject, public virtual IDisposable, public virtual IViewStateProvider<Ref<I>> {
public:
  // Hooks the control's node-free event; EInvalidOperation when the control has one already.
  explicit TFolderDataTreeNodeMapper(TVirtualStringTreeEx* pControl);
  ~TFolderDataTreeNodeMapper() override;

  bool TryGetValue(const Ref<I>& pElement, PVirtualNode& pNode);
  bool ContainsKey(const Ref<I>& pElement);
  // The caller tests ContainsKey first: an element is mapped at most once.
  void Add(const Ref<I>& pElement, PVirtualNode pNode);
  // Maps the element to the node pMakeNode returns, found and added in one look-up; nothing (and
  // no call of pMakeNode) when the element is mapped already.
  PVirtualNode AddNew(const Ref<I>& pElement, const std::function<PVirtualNode()>& pMakeNode);
  // Room for pCount more entries, so a batch of additions rehashes once.
  void Reserve(size_t pCount);
  void Remove(const Ref<I>& pElement);
  // Clears the control when anything is mapped; every freed node takes its entry out.
  void Reset();
  int32_t GetCount() const noexcept { return fCount.load(std::memory_order_relaxed); }
  std::vector<Ref<I>> GetKeys();
  std::vector<std::pair<Ref<I>, PVirtualNode>> Snapshot();
  // Unmapped elements count as expandable and nothing else; vsVisible is true for every mapped
  // element. Other states read the control on the main thread: at once there, else handed over
  // and waited for, so a worker must not ask while the main thread waits for it.
  bool GetStateInView(const Ref<I>& pElement, TViewState pViewState) override;
  // Reset, unhook the control and forget it.
  void Dispose() override;

  // The control's node-free event.
  void FreeNode(PVirtualNode pNode);

private:
  struct TEntry {
    Ref<I> Element;
    PVirtualNode Node;
  };
  bool ReadState(PVirtualNode pNode, TViewState pViewState);

  TSlimReaderWriterLock fLock;
  // Entries come from a pool of their own: a batch adds tens of thousands of them, and the
  // general heap of a program holding a large size tree is slow to hand out small blocks.
  // Used only under fLock.
  std::pmr::unsynchronized_pool_resource fPool;
  std::pmr::unordered_map<const void*, TEntry> fMap{&fPool};
  std::atomic<int32_t> fCount{0};
  TVirtualStringTreeEx* fControl;
};

extern template class TFolderDataTreeNodeMapper<IMetaDataFormatter>;
extern template class TFolderDataTreeNodeMapper<IHierarchicalElement>;

// The colour of a striped row: the base colour (system colours resolved) for even rows, the
// scroll-bar colour lightened by 38 per channel (10 in dark mode) for odd ones.
int32_t GetAlternatingRowColor(uint32_t pRowIndex, int32_t pBaseColor);
// The scroll-bar track's colour, from the palette's window colour.
int32_t GetScrollBarColor();
// The same for painting: the stripe of a row on a control whose base colour is pBase.
QColor GetAlternatingRowQColor(uint32_t pRowIndex, const QColor& pBase);
// The text of a row whose check box is disabled: a dark colour raised by 178 per channel, a light
// one lowered by 178.
QColor GetDimmedTextColor(const QColor& pColor);
// A colour of the options (system colours resolved) for painting.
QColor GetPaintColor(int32_t pColor);

// The interfaces the nodes of a control hold.
class TBaseVirtualTreeHelper {
public:
  TBaseVirtualTreeHelper() = delete;
  static Ref<IInterface> GetNodeData(TVirtualStringTreeEx& pTree, PVirtualNode pNode);
  static Ref<IInterface> GetFirstSelectedData(TVirtualStringTreeEx& pTree);
  // In selection order.
  static std::vector<Ref<IInterface>> GetSelectedData(TVirtualStringTreeEx& pTree);
  // The node under a point of the viewport.
  static Ref<IInterface> GetDataAt(TVirtualStringTreeEx& pTree, int pX, int pY);
};

// The keyboard, mouse and rename behaviour every list and the directory tree share. Commands go
// to the presenter (held without a count: it outlives this object).
class TVTCommonEvents : public TDisposableObject {
public:
  TVTCommonEvents(TVirtualStringTreeEx* pView, IUICommandInvokable* pCommandInvokable, Ref<IDragManager> pDragManager);
  ~TVTCommonEvents() override;

  // The selected rows as objects; a duplicate group stands for its members.
  static THierarchicalObjects GetSelection(TVirtualStringTreeEx& pView);

  // The shortcuts; true when the key was taken.
  bool KeyDown(int pKey, Qt::KeyboardModifiers pModifiers);
  // Shift+F10 and the menu key: the menu of the selection, as if clicked 4 pixels inside the
  // bottom-right corner of the first selected row; false without a selection.
  bool ShowContextMenuAtSelection();
  // A left double click: true when it was taken and is not passed on.
  bool DoubleClick(PVirtualNode pHit, bool pOnCheckBox);
  bool Editing(PVirtualNode pNode, int pColumn);
  void NewText(PVirtualNode pNode, int pColumn, const std::string& pText);
  // A drag of the selection out of the control carries the files' URLs; nothing is dragged in
  // restricted or read-only mode, when the options forbid it, or when no selected row is a file
  // or folder with a root. The drag manager is told the dragged objects.
  bool CreateDataObject(QMimeData& pData);
  // 0 when the first characters of the node's name match the typed text, ignoring case.
  int IncrementalSearch(PVirtualNode pNode, const std::string& pSearchText);
  // Before the control's popup menu: column fits include the captions while the control has no
  // rows or the options ask for it.
  void PopupMenuRequested();
  // Restores the control's handlers.
  void Dispose() override;

  // Asked on a worker, whether an element may be renamed (the edit starts once it answered yes); without one its root's
  // operations answer (rows that are no objects may be renamed when they rename themselves).
  // Roots are never renamed in place.
  std::function<bool(const Ref<IHierarchicalObject>&)> OnCanRename;
  // F2 on several rows hands them (groups stand for their members) to the bulk renamer.
  std::function<void(const THierarchicalObjects&)> OnBulkRename;
  // Asked first for every key: true when the presenter took it.
  std::function<bool(int pKey, Qt::KeyboardModifiers pModifiers)> OnKeyDown;
  // The name is edited, whatever the row shows: a file's with the part before its last point
  // selected, a folder's whole; rows that are no objects get the default editor, and unknown
  // attributes count as a file.
  QWidget* CreateEditor(PVirtualNode pNode, int pColumn, QWidget* pParent);

private:
  void Invoke(TShellAction pAction);

  class TKeyFilter;
  TVirtualStringTreeEx* fView;
  IUICommandInvokable* fCommandInvokable;
  Ref<IDragManager> fDragManager;
  std::unique_ptr<QObject> fKeyFilter;
  // The object whose rename the worker's answer allowed, while that edit starts.
  Ref<IHierarchicalObject> fEditAllowed;
  // A later F2 supersedes the answer of an earlier one.
  uint64_t fEditRequest = 0;
};

} // namespace kiv
