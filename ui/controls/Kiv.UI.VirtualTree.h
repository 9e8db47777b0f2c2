// The tree and list control under every tree and list of the program: a QTreeView over a model of
// its own whose rows are small plain nodes. Nodes exist only below expanded parents (the root is
// always expanded); a node is initialised (OnInitNode) when the view first needs it, and its
// children are created when it is expanded (OnInitChildren). The presenter owns what a node shows:
// the node keeps one data pointer, and OnFreeNode is called exactly once for every node that was
// initialised or had data attached, before the node's memory is reused. Main thread only.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Interfaces.h"
#include "lib/core/Kiv.NaturalSortKey.h"
#include "lib/core/Kiv.SortDirection.h"

#include <QHeaderView>
#include <QPixmap>
#include <QPointer>
#include <QTreeView>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <typeinfo>
#include <vector>

class QAction;
class QMenu;
class QStyleOptionViewItem;

class QMimeData;

namespace kiv {

enum class TCheckType : uint8_t { ctNone, ctTriStateCheckBox, ctCheckBox, ctRadioButton, ctButton };
enum class TCheckState : uint8_t {
  csUncheckedNormal,
  csUncheckedPressed,
  csCheckedNormal,
  csCheckedPressed,
  csMixedNormal,
  csMixedPressed,
  csUncheckedDisabled,
  csCheckedDisabled,
  csMixedDisabled
};
bool IsCheckStateDisabled(TCheckState pState);
bool IsCheckStateChecked(TCheckState pState);
bool IsCheckStateMixed(TCheckState pState);

enum class TVTOperationKind : uint8_t { okAutoFitColumns, okGetMaxColumnWidth, okSortNode, okSortTree, okExpand };

// Node state bits.
enum TVirtualNodeState : uint16_t {
  vsInitialized = 1 << 0,
  vsHasChildren = 1 << 1,
  vsExpanded = 1 << 2,
  vsChildrenCreated = 1 << 3,
  vsFiltered = 1 << 4,
  vsFreeCallRequired = 1 << 5,
  vsOwnsReference = 1 << 6,
  vsRowsPending = 1 << 7, // appended children the view has not been told of yet
};

// What OnInitNode may decide for a node.
enum TVirtualNodeInitState : uint8_t { ivsNone = 0, ivsHasChildren = 1 << 0 };

// Read its fields freely; change a node only through the tree.
struct TVirtualNode {
  TVirtualNode* Parent = nullptr;
  std::vector<TVirtualNode*> Children;
  void* Data = nullptr;
  uint32_t Index = 0;
  uint16_t States = 0;
  TCheckType CheckType = TCheckType::ctNone;
  TCheckState CheckState = TCheckState::csUncheckedNormal;

  bool Has(uint16_t pState) const noexcept { return (States & pState) != 0; }
};
using PVirtualNode = TVirtualNode*;

// Option bits (the names follow the option sets the program's forms use).
enum TVTOption : uint32_t {
  toAutoSort = 1u << 0,
  toAutoTristateTracking = 1u << 1,
  toCheckSupport = 1u << 2,
  toMultiSelect = 1u << 3,
  toEditable = 1u << 4,
  toEditOnClick = 1u << 5,
  toFullRowSelect = 1u << 6,
  toShowRoot = 1u << 7,
  hoVisible = 1u << 8,
  hoHeaderClickAutoSort = 1u << 9,
  hoAutoColumnPopupMenu = 1u << 10,
  hoShowSortGlyphs = 1u << 11,
  hoShowImages = 1u << 12,
  hoDblClickResize = 1u << 13,
  hoColumnResize = 1u << 14,
  hoDrag = 1u << 15,
  hoHotTrack = 1u << 16,
  toHideFocusRect = 1u << 17,
  toHotTrack = 1u << 18,
  toGhostedIfUnfocused = 1u << 19,
  toUseExplorerTheme = 1u << 20,
  toRightClickSelect = 1u << 21,
  toSimpleDrawSelection = 1u << 22,
  toAlwaysSelectNode = 1u << 23,
  toAutoChangeScale = 1u << 24,
  toToggleOnDblClick = 1u << 25,
  // Fitting a column to its contents also makes room for the caption.
  hoAutoResizeInclCaption = 1u << 26,
};

// Where a drop lands relative to the node under the mouse.
enum class TDropMode : uint8_t { dmNowhere, dmAbove, dmOnNode, dmBelow };

enum class TVTAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };

struct TVirtualTreeColumn {
  std::string Text;
  int Width = 100;
  TVTAlignment Alignment = TVTAlignment::taLeftJustify;
  std::string Hint;
  bool CheckBox = false;
  TCheckState CheckState = TCheckState::csUncheckedNormal;
  // The user dragged the column's edge or fitted it: fitting to the contents leaves it alone.
  bool SizedByUser = false;
};

// A node's sort key for one column: compared by number, then by text bytes. Sorting by keys
// visits each node once instead of once per comparison.
struct TSortKey {
  int64_t Number = 0;
  std::string Text;
  // Orders what Number and Text leave equal, ascending whatever the direction.
  std::string TieBreak;
};

class TVirtualStringTreeEx;
class TVirtualTreeModel;

// The header: draws the master check box in the first section, sorts on a click, shades the sort
// column and offers a menu to show and hide columns.
class TVTHeaderEx : public QHeaderView {
public:
  explicit TVTHeaderEx(TVirtualStringTreeEx* pTree);

  bool GetColorizeSortColumn() const noexcept { return fColorizeSortColumn; }
  void SetColorizeSortColumn(bool pValue);
  // The column menu: one checkable entry per column (the last shown column cannot be hidden),
  // then the tree's header menu actions. The caller owns the menu.
  QMenu* CreateColumnPopupMenu(QWidget* pParent);
  // Whether the section shows a sort glyph that points up (an ascending sort), or down.
  bool ShowsSortGlyph(int pSection, bool pUp) const;
  // The master check box of section 0 in the header's coordinates (empty when not shown).
  QRect MasterCheckBoxRect() const;
  // The width that shows the section's caption whole, beside a sort glyph where the header
  // shows them.
  int CaptionWidth(int pSection) const;
  // A mouse button went down on the header and is not released yet.
  bool IsMouseDown() const noexcept { return fMouseDown; }

protected:
  void paintSection(QPainter* pPainter, const QRect& pRect, int pLogicalIndex) const override;
  // The glyph points up for an ascending sort, as users of list views expect.
  void initStyleOptionForIndex(QStyleOptionHeader* pOption, int pLogicalIndex) const override;
  void mousePressEvent(QMouseEvent* pEvent) override;
  void mouseReleaseEvent(QMouseEvent* pEvent) override;
  void contextMenuEvent(QContextMenuEvent* pEvent) override;

private:
  TVirtualStringTreeEx* fTree;
  bool fColorizeSortColumn = true;
  bool fPressOnCheckBox = false;
  bool fMouseDown = false;
};

class TVirtualStringTreeEx : public QTreeView,
                             public virtual ISupportsScrollbar,
                             public virtual ICheckable<PVirtualNode>,
                             public virtual ISelectable {
public:
  explicit TVirtualStringTreeEx(QWidget* pParent = nullptr);
  ~TVirtualStringTreeEx() override;

  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }

  // ---- Events (presenter hooks) --------------------------------------------------------------
  std::function<void(PVirtualNode pParent, PVirtualNode pNode, uint8_t& pInitStates)> OnInitNode;
  std::function<uint32_t(PVirtualNode pNode)> OnInitChildren;
  std::function<std::string(PVirtualNode pNode, int pColumn)> OnGetText;
  std::function<QIcon(PVirtualNode pNode, int pColumn)> OnGetImage;
  std::function<std::string(PVirtualNode pNode, int pColumn)> OnGetHint;
  std::function<int(PVirtualNode pNode1, PVirtualNode pNode2, int pColumn)> OnCompareNodes;
  // Optional: the node's key for a column; when it answers for every node, sorting compares keys
  // instead of calling OnCompareNodes.
  std::function<bool(PVirtualNode pNode, int pColumn, TSortKey& pKey)> OnGetSortKey;
  std::function<void(PVirtualNode pNode)> OnFreeNode;
  // May change the new state or refuse the change.
  std::function<bool(PVirtualNode pNode, TCheckState& pNewState)> OnChecking;
  std::function<void(PVirtualNode pNode)> OnChecked;
  std::function<void(TVTOperationKind pKind)> OnStartOperation;
  std::function<void(TVTOperationKind pKind)> OnEndOperation;
  std::function<void(int pColumn)> OnHeaderClick;
  std::function<bool(PVirtualNode pNode, int pColumn)> OnEditing;
  std::function<void(PVirtualNode pNode, int pColumn, const std::string& pText)> OnNewText;
  // An editor of its own for a cell (parented to pParent), or null for the default line edit.
  std::function<QWidget*(PVirtualNode pNode, int pColumn, QWidget* pParent)> OnCreateEditor;
  // A left double click on a node (null: on no node); true takes it, so the view neither expands
  // nor edits.
  std::function<bool(PVirtualNode pHit, bool pOnCheckBox)> OnDoubleClick;
  // Paints over the viewport after the rows (the area below the last row included).
  std::function<void(QPainter* pPainter)> OnAfterPaint;
  // Before a node whose children are not made yet opens: false keeps it closed. A handler may
  // clear the node's has-children mark and add the children later (they open the node).
  std::function<bool(PVirtualNode pNode)> OnExpanding;
  std::function<void(PVirtualNode pNode)> OnExpanded;
  std::function<void(PVirtualNode pNode)> OnCollapsed;
  std::function<void(PVirtualNode pNode, int pColumn)> OnFocusChanged;
  std::function<void(PVirtualNode pNode, int pColumn, QStyleOptionViewItem& pOption)> OnPaintText;
  std::function<void(QPainter* pPainter, PVirtualNode pNode, int pColumn, const QRect& pCellRect)> OnBeforeCellPaint;
  // Draws a cell's text itself: the row's background, selection and icon are painted without the
  // text, then this hook gets the text's rectangle; false paints the cell as usual instead.
  std::function<bool(QPainter* pPainter, PVirtualNode pNode, int pColumn, const QRect& pTextRect,
                     const QStyleOptionViewItem& pOption)>
      OnDrawText;
  std::function<void()> OnSelectionChanged;
  // A picture for the check box of a node's first cell in place of the style's (pictures per
  // selection state); a null one keeps the style's box. The box's place and its clicks stay.
  std::function<QPixmap(PVirtualNode pNode)> OnGetStateImage;
  // Drag and drop: which nodes may be dragged, whether a drag from pSource (null for another
  // program) may drop here, and the drop itself. Set OnDragDrop to accept drops.
  std::function<bool(PVirtualNode pNode)> OnDragAllowed;
  // Fills what a drag out of the control carries (false: no drag).
  std::function<bool(QMimeData& pData)> OnCreateDataObject;
  std::function<bool(QObject* pSource, PVirtualNode pTarget, TDropMode pMode)> OnDragOver;
  std::function<void(QObject* pSource, PVirtualNode pTarget, TDropMode pMode)> OnDragDrop;
  // Drag-over and drop both answer with the node under a viewport point and the drop mode.
  TDropMode DropModeAt(const QPoint& pViewportPoint, PVirtualNode& pTarget) const;

  // ---- Options --------------------------------------------------------------------------------
  uint32_t GetOptions() const noexcept { return fOptions; }
  bool HasOption(TVTOption pOption) const noexcept { return (fOptions & pOption) != 0; }
  void SetOption(TVTOption pOption, bool pOn);
  void SetOptions(uint32_t pOptions);
  int GetDefaultNodeHeight() const noexcept { return fDefaultNodeHeight; }
  void SetDefaultNodeHeight(int pHeight);
  std::string GetEmptyListMessage() const { return fEmptyListMessage; }
  void SetEmptyListMessage(const std::string& pMessage);

  // ---- Columns --------------------------------------------------------------------------------
  int AddColumn(const std::string& pText, int pWidth, TVTAlignment pAlignment = TVTAlignment::taLeftJustify);
  void ClearColumns();
  int ColumnCount() const noexcept;
  const TVirtualTreeColumn& Column(int pIndex) const;
  void SetColumnText(int pIndex, const std::string& pText);
  bool IsColumnVisible(int pIndex) const;
  void SetColumnVisible(int pIndex, bool pVisible);
  void SetColumnAlignment(int pIndex, TVTAlignment pAlignment);
  void SetColumnHint(int pIndex, const std::string& pHint);
  int GetColumnWidth(int pIndex) const;
  void SetColumnWidth(int pIndex, int pWidth);
  // The header's position of a column (its visual index).
  int GetColumnPosition(int pIndex) const;
  void SetColumnPosition(int pIndex, int pPosition);
  // Told when the user resizes, moves, shows or hides a column.
  std::function<void()> OnColumnsChanged;
  // Commands the header's column menu offers below the columns (owned elsewhere).
  std::vector<QPointer<QAction>> HeaderMenuActions;
  TVTHeaderEx* Header() const noexcept { return fHeader; }
  // The column as wide as its widest cell (and its caption with hoAutoResizeInclCaption); what a
  // double click on the header's divider does with hoDblClickResize.
  void AutoFitColumn(int pIndex);
  // Widens each shown column that the user has not sized to what its caption and the rows on
  // screen need, each row in its own font (bold rows are wider), up to half the list's width;
  // never narrows a column.
  void FitColumnsToContents();
  // The list fits its columns so by itself, shortly after its rows, their order or the captions
  // change and when it is shown. pIntoFreeRoom: a column grows only into the room the shown
  // columns leave free, so that no column is pushed out of sight.
  void SetFitColumnsToContents(bool pValue, bool pIntoFreeRoom = false);

  // ---- Structure ------------------------------------------------------------------------------
  PVirtualNode RootNode() const noexcept { return fRoot; }
  uint32_t GetRootNodeCount() const noexcept;
  void SetRootNodeCount(uint32_t pCount);
  // Sets the child count now (the children count as created).
  void SetChildCount(PVirtualNode pNode, uint32_t pCount);
  uint32_t ChildCount(PVirtualNode pNode) const noexcept;
  // Inside BeginUpdate/EndUpdate the rows appended to a parent reach the view as one range when
  // the update ends (or earlier, when anything else asks the view about the tree).
  PVirtualNode AddChild(PVirtualNode pParent, void* pData = nullptr);
  // Room for pCount more children of the node (null: the root) before a batch of AddChild.
  void ReserveChildren(PVirtualNode pParent, size_t pCount);
  // Inserted before (pAfter false) or after pTarget among its siblings.
  PVirtualNode InsertNode(PVirtualNode pTarget, bool pAfter, void* pData = nullptr);
  void MoveTo(PVirtualNode pNode, PVirtualNode pTarget, bool pAfter);
  void DeleteNode(PVirtualNode pNode);
  void DeleteChildren(PVirtualNode pNode);
  void Clear();
  // Initialises the node when needed.
  void EnsureInitialized(PVirtualNode pNode);
  // Tells the view the node's texts changed.
  void InvalidateNode(PVirtualNode pNode);
  // The node's children are recreated from OnInitChildren when next needed.
  void ReinitChildren(PVirtualNode pNode);
  bool HasChildren(PVirtualNode pNode);
  void SetHasChildren(PVirtualNode pNode, bool pHasChildren);
  uint64_t TotalCount() const noexcept { return fNodeCount; }

  // ---- Node data ------------------------------------------------------------------------------
  void SetNodeData(PVirtualNode pNode, void* pData);
  template <class T>
  T* GetNodeData(PVirtualNode pNode) {
    if (!pNode) return nullptr;
    pNode->States |= vsFreeCallRequired;
    return static_cast<T*>(pNode->Data);
  }
  // The node holds one reference, released after OnFreeNode.
  template <class T>
  void SetNodeRef(PVirtualNode pNode, const Ref<T>& pRef) {
    IInterface* object = pRef.Get();
    if (object) object->_AddRef();
    SetNodeRefRaw(pNode, object);
  }
  template <class T>
  Ref<T> GetNodeRef(PVirtualNode pNode) {
    if (!pNode || !pNode->Has(vsOwnsReference) || !pNode->Data) return nullptr;
    pNode->States |= vsFreeCallRequired;
    return Ref<T>(InterfaceCast<T>(static_cast<IInterface*>(pNode->Data)));
  }
  // dynamic_cast from IInterface to an interface behind virtual bases searches the class graph by
  // name, and walks over big trees ask it for every node. The distance between the two parts of
  // an object is fixed for its class and for where the IInterface part sits in it, so the answers
  // for the last few classes are kept per thread and reused while both match (a folder's children
  // mix folders, files and its "[Files]" node).
  template <class T>
  static T* InterfaceCast(IInterface* pObject) {
    if (!pObject) return nullptr;
    struct TLastCast {
      const std::type_info* Type = nullptr;
      std::ptrdiff_t From = 0;
      std::ptrdiff_t To = 0;
    };
    static constexpr size_t cKept = 4;
    thread_local TLastCast last[cKept];
    thread_local size_t next = 0;
    auto* top = static_cast<char*>(dynamic_cast<void*>(pObject));
    const std::ptrdiff_t from = reinterpret_cast<char*>(pObject) - top;
    const std::type_info& type = typeid(*pObject);
    for (const TLastCast& kept : last)
      if (kept.Type == &type && kept.From == from) return reinterpret_cast<T*>(top + kept.To);
    T* result = dynamic_cast<T*>(pObject);
    if (result) {
      last[next] = {&type, from, reinterpret_cast<char*>(result) - top};
      next = (next + 1) % cKept;
    }
    return result;
  }

  // ---- Walks (tree order over the nodes that exist) --------------------------------------------
  PVirtualNode GetFirst() const noexcept;
  PVirtualNode GetNext(PVirtualNode pNode) const noexcept;
  PVirtualNode GetLast() const noexcept;
  PVirtualNode GetNextSibling(PVirtualNode pNode) const noexcept;
  PVirtualNode GetPreviousSibling(PVirtualNode pNode) const noexcept;
  // Next shown node (parents expanded, not filtered).
  PVirtualNode GetNextVisible(PVirtualNode pNode) const;
  bool IsVisible(PVirtualNode pNode) const;

  // ---- Expansion ------------------------------------------------------------------------------
  bool GetExpanded(PVirtualNode pNode) const noexcept { return pNode && pNode->Has(vsExpanded); }
  void SetExpanded(PVirtualNode pNode, bool pExpanded);
  bool HasNonExpandedItems();
  void FullExpand(PVirtualNode pNode = nullptr);
  void ExpandTo(PVirtualNode pNode);
  void ExpandSelected(bool pExpand);
  Ref<IKivProgressControl> ProgressDialog;

  // ---- Filter ---------------------------------------------------------------------------------
  bool IsFiltered(PVirtualNode pNode) const noexcept { return pNode && pNode->Has(vsFiltered); }
  void SetFiltered(PVirtualNode pNode, bool pFiltered);

  // ---- Check boxes ----------------------------------------------------------------------------
  TCheckType GetCheckType(PVirtualNode pNode) const noexcept { return pNode->CheckType; }
  void SetCheckType(PVirtualNode pNode, TCheckType pType);
  // The check type of every node that has none of its own, those there and those to come.
  void SetDefaultCheckType(TCheckType pType);
  TCheckState GetCheckState(PVirtualNode pNode) const noexcept { return pNode->CheckState; }
  // The check step: OnChecking, the change (propagated with tri-state tracking), OnChecked, the
  // master check box.
  void SetCheckState(PVirtualNode pNode, TCheckState pState);
  bool GetShowMasterCheckbox() const noexcept { return fShowMasterCheckbox; }
  void SetShowMasterCheckbox(bool pShow);
  TCheckState GetMasterCheckState();
  TCheckState MasterCheckBoxState() const;
  // What a click on the header's check box does.
  void MasterCheckBoxClicked();
  int GetUnCheckedCount();
  void SetChecked(const PVirtualNode& pNode, bool pValue) override;
  bool Checked(const PVirtualNode& pNode) override;
  int GetCheckedCount() override;
  void Checkall(bool pChecked = true) override;

  // ---- Selection ------------------------------------------------------------------------------
  bool IsSelected(PVirtualNode pNode) const;
  void SetSelected(PVirtualNode pNode, bool pSelected);
  std::vector<PVirtualNode> GetSelectedNodes(bool pTreeOrder = true) const;
  int SelectedCount() const;
  bool IsNodeSelected() const { return SelectedCount() > 0; }
  int GetUnSelectedCount();
  void SelectAll() override;
  void InvertSelection() override;
  void ClearSelection() override;
  PVirtualNode GetFocusedNode() const;
  void SetFocusedNode(PVirtualNode pNode);
  int GetFocusedColumn() const;
  PVirtualNode GetNodeAt(const QPoint& pViewportPoint) const;
  void ScrollIntoView(PVirtualNode pNode);
  // Where the cell's text stands in the viewport (after its icon); empty for a node not shown.
  QRect GetTextRect(PVirtualNode pNode, int pColumn);

  // ---- Sorting --------------------------------------------------------------------------------
  int GetSortColumn() const noexcept { return fSortColumn; }
  TSortDirection GetSortDirection() const noexcept { return fSortDirection; }
  // A change sorts again with toAutoSort.
  void SetSortColumn(int pColumn);
  void SetSortDirection(TSortDirection pDirection);
  // With a node its children; without, the whole tree (not while an update is open with toAutoSort:
  // the update's end sorts).
  void SortTree(PVirtualNode pNode = nullptr);

  // ---- Updates --------------------------------------------------------------------------------
  void BeginUpdate();
  void EndUpdate();
  int UpdateCount() const noexcept { return fUpdateCount; }
  // A cell's editor is open.
  bool IsEditing() const { return state() == QAbstractItemView::EditingState; }

  // ---- Scroll bars and accessibility ----------------------------------------------------------
  bool IsScrollBarVisible(bool pVertical) override;
  int GetScrollBarHeight(bool pVertical) override;
  int GetScrollBarWidth(bool pVertical) override;
  // Sets the accessible name from the object name once, when none is set.
  QString EnsureAccessibleName();

  QModelIndex IndexOf(PVirtualNode pNode, int pColumn = 0) const;
  PVirtualNode NodeOf(const QModelIndex& pIndex) const;

protected:
  void keyPressEvent(QKeyEvent* pEvent) override;
  void mouseDoubleClickEvent(QMouseEvent* pEvent) override;
  void paintEvent(QPaintEvent* pEvent) override;
  void showEvent(QShowEvent* pEvent) override;
  void resizeEvent(QResizeEvent* pEvent) override;
  void updateGeometries() override;
  void currentChanged(const QModelIndex& pCurrent, const QModelIndex& pPrevious) override;
  void dragEnterEvent(QDragEnterEvent* pEvent) override;
  void dragMoveEvent(QDragMoveEvent* pEvent) override;
  void dropEvent(QDropEvent* pEvent) override;
  // Only a drag asks OnDragAllowed which rows it may take.
  void startDrag(Qt::DropActions pSupportedActions) override;

private:
  friend class TVirtualTreeModel;
  // A hidden header does not stretch its last section; this does, to the viewport's width.
  void FillWidthWithLastColumn();
  friend class TVTHeaderEx;
  struct TNodePool;

  PVirtualNode NewNode(PVirtualNode pParent, uint32_t pIndex);
  void FreeSubtree(PVirtualNode pNode, bool pFreeSelf);
  void CreateChildren(PVirtualNode pNode);
  // Asks OnExpanding about a node that is to open and has no children made yet.
  bool ExpansionAllowed(PVirtualNode pNode);
  void Reindex(PVirtualNode pParent, uint32_t pFrom);
  void ChangeCheckState(PVirtualNode pNode, TCheckState pState);
  void SetStateDown(PVirtualNode pNode, TCheckState pState);
  void UpdateParentCheckState(PVirtualNode pNode);
  void AfterCheckClick(PVirtualNode pNode, TCheckState pState);
  void SortChildren(PVirtualNode pNode, bool pRecursive);
  bool SortLevel(PVirtualNode pNode);
  bool SortLevelByKeys(PVirtualNode pNode, int pColumn, bool pDescending);
  void HeaderSectionClicked(int pSection);
  void SetNodeRefRaw(PVirtualNode pNode, IInterface* pObject);
  void DetachFromParent(PVirtualNode pNode);
  // The rows of the node the view knows of (appended rows wait until the update ends).
  uint32_t ShownChildCount(PVirtualNode pNode) const noexcept;
  void FlushPendingRows() const;

  std::unique_ptr<TNodePool> fPool;
  PVirtualNode fRoot = nullptr;
  uint64_t fNodeCount = 0;
  TVirtualTreeModel* fModel = nullptr;
  TVTHeaderEx* fHeader = nullptr;
  std::vector<TVirtualTreeColumn> fColumns;
  uint32_t fOptions = 0;
  int fDefaultNodeHeight = 20;
  int fSortColumn = -1;
  TSortDirection fSortDirection = TSortDirection::sdAscending;
  int fUpdateCount = 0;
  bool fSortPending = false;
  bool fFitColumnsToContents = false;
  bool fFitIntoFreeRoom = false;
  bool fColumnFitPending = false;
  void ScheduleColumnFit();
  bool fShowMasterCheckbox = false;
  TCheckType fDefaultCheckType = TCheckType::ctNone;
  bool fExpanding = false;
  std::string fEmptyListMessage;
  // Parents with appended rows the view has not been told of, with the count it knows.
  mutable std::vector<std::pair<PVirtualNode, uint32_t>> fPendingRows;
  mutable bool fFlushing = false;
  // The view lays out and paints by the items' flags for every row; whether a row may be dragged
  // is asked only while a drag starts.
  bool fStartingDrag = false;
  // Set once a node below the root has or may have children: until then the tree is a flat list.
  bool fDeepNodes = false;
  void NoteChildren(PVirtualNode pParent) noexcept {
    if (pParent != fRoot) fDeepNodes = true;
  }
};

// The children of one node whose mark state matches, for range-for loops; T is the interface that
// the nodes hold through SetNodeRef.
template <class T>
class TFileGroupMarkStateEnumerator {
public:
  TFileGroupMarkStateEnumerator(TVirtualStringTreeEx& pTree, PVirtualNode pParent, TMarkState pMarkState)
      : fTree(pTree), fParent(pParent), fMarkState(pMarkState) {}

  bool MoveNext() {
    if (!fParent) return false;
    if (!fStarted) {
      fStarted = true;
      fCurrent = fParent->Children.empty() ? nullptr : fParent->Children.front();
    } else if (fCurrent) {
      fCurrent = fTree.GetNextSibling(fCurrent);
    }
    while (fCurrent && !Matches(fCurrent)) fCurrent = fTree.GetNextSibling(fCurrent);
    return fCurrent != nullptr;
  }
  Ref<T> GetCurrent() { return fTree.template GetNodeRef<T>(fCurrent); }
  PVirtualNode CurrentNode() const noexcept { return fCurrent; }

  struct iterator {
    TFileGroupMarkStateEnumerator* fOwner;
    bool operator!=(const iterator& pOther) const { return fOwner != pOther.fOwner; }
    iterator& operator++() {
      if (!fOwner->MoveNext()) fOwner = nullptr;
      return *this;
    }
    Ref<T> operator*() const { return fOwner->GetCurrent(); }
  };
  iterator begin() { return MoveNext() ? iterator{this} : iterator{nullptr}; }
  iterator end() { return iterator{nullptr}; }

private:
  bool Matches(PVirtualNode pNode) const {
    switch (fMarkState) {
    case TMarkState::ms_All: return true;
    case TMarkState::ms_Checked: return pNode->CheckState == TCheckState::csCheckedNormal;
    case TMarkState::ms_Selected: return fTree.IsSelected(pNode);
    case TMarkState::ms_UnChecked:
      return pNode->CheckState == TCheckState::csUncheckedNormal ||
             pNode->CheckState == TCheckState::csUncheckedDisabled;
    case TMarkState::ms_UnSelected: return !fTree.IsSelected(pNode);
    case TMarkState::ms_UnSpecified: return false;
    }
    return false;
  }

  TVirtualStringTreeEx& fTree;
  PVirtualNode fParent;
  PVirtualNode fCurrent = nullptr;
  TMarkState fMarkState;
  bool fStarted = false;
};

} // namespace kiv
