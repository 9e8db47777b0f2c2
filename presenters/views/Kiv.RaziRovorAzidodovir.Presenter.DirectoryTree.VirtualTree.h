// The directory tree of the main window on the program's virtual tree control. One node per
// element shown: the root elements at top level, a folder's children once it is expanded (or
// while it is expanded, one by one as a scan reports them). A node holds one counted reference
// to its element; the mapper knows the node of every element in view.
//
// Use: construct with the control (not owned), the window's roots, its presenter manager and
// the presenter id ("Scantree"), register it with the manager, Dispose before the control goes.
#pragma once

#include "presenters/lists/Kiv.Presenter.Lists.Base.h"
#include "presenters/lists/Kiv.Presenter.Lists.h"
#include "presenters/views/Kiv.RaziRovorAzidodovir.Presenter.DirectoryTree.h"
#include "presenters/views/Kiv.Presenter.ViewDropTarget.h"

#include <QPointer>

#include <memory>
#include <unordered_map>
#include <unordered_set>
#include <vector>

class QPainter;
class QStyle;
class QRect;
class QStyleOptionViewItem;
class QTimer;

namespace kiv {

// One column of the tree: the value it shows and its caption.
struct TTreeColumn {
  TShellColumnId Column;
  std::string Caption;
  int Width = 100;
  bool RightAligned = false;
};

class TDirectoryTreePresenterVirtualTree : public TDirectoryTreePresenter,
                                           public virtual IUICommandInvokable,
                                           public virtual ISelectedSizeData,
                                           public virtual ISelectionAge,
                                           public virtual IObservable<Ref<ISelectedSizeData>> {
public:
  TDirectoryTreePresenterVirtualTree(TVirtualStringTreeEx* pTreeview, Ref<IScanRoots> pScanRoots,
                                     Ref<IPresenterManager<TTreeElement>> pPresenterManager,
                                     const TPresenterID& pPresenterID);
  ~TDirectoryTreePresenterVirtualTree() override;
  void AfterConstruction() noexcept override;
  void Dispose() override;

  // Empties the old control, binds the new one and shows every root, expanded.
  void SetDirectoryTree(TVirtualStringTreeEx* pTree);
  TVirtualStringTreeEx* GetDirectoryTree() const noexcept { return fDirectoryTree; }
  // The columns: the first shows the value and name; the others show when the options ask for
  // details columns in the tree.
  static std::vector<TTreeColumn> DefaultColumns();
  void SetColumns(std::vector<TTreeColumn> pColumns);
  // The tree's columns from the options' column set (the Columns option): the value-and-name
  // column first, then the set's columns in its order with their widths on the screen medium.
  static std::vector<TTreeColumn> ColumnsOfSet(const Ref<IViewTypeColumns>& pSet);
  void ApplyColumnSet();
  // What the user resized, moved or hid in the header goes back to the column set.
  void StoreColumnSet();
  const std::vector<TTreeColumn>& GetColumns() const noexcept { return fColumns; }
  TFolderDataTreeNodeMapper<IHierarchicalElement>& Mapper() { return *fModelViewMapper; }
  // The element of a node; none for the "Loading" row of a folder still being read.
  TTreeElement ElementOf(PVirtualNode pNode);
  PVirtualNode NodeOf(const TTreeElement& pElement);

  // ---- View states and operations (main thread; called elsewhere they queue themselves)
  bool GetStateInView(const TTreeElement& pElement, TViewState pViewState) override;
  void SetStateInView(const TTreeElement& pElement, TViewState pViewState, bool pValue) override;
  void UpdateFolderParent(const TTreeElement& pElement) override;
  int32_t GetSelectionCount() override;
  THierarchicalObjects GetSelectedElements() override;
  void AddToView(const TTreeElement& pElement) override;
  bool AddChildrenToView(const std::vector<TTreeElement>& pChildren, const TTreeElement& pParent) override;
  bool RemoveFromView(const TTreeElement& pElement) override;
  void ScrollElementIntoView(const TTreeElement& pElement) override;
  void EditSelectedName() override;
  int32_t GetChildCountInView(const TTreeElement& pElement) override;
  // The children that have nodes, in the tree's order.
  std::vector<TTreeElement> GetChildrenReadyNow(const TTreeElement& pElement) override;
  bool ExpandStep(const TExpandItem& pItem, bool pExpand, std::vector<TExpandItem>& pChildren) override;
  void ExpandLeaf(const TExpandItem& pItem, bool pExpand) override;
  void SortDirectoryTree(const TTreeElement& pElement, bool pRecursive) override;
  void BeginUpdate() override;
  void EndUpdate() override;
  void UpdateStatus(TUpdateLevel pLevel) override;
  // The sort column becomes the options' SortBy; the tree is sorted again.
  void SortBy(const TShellColumnId& pColumn);
  // Folders dropped on the tree (its nodes or its empty space) from another program are scanned.
  Ref<TKivDropFiles> GetBackgroundDropTarget() override;

  // ---- IUICommandInvokable: file commands on the tree's selection go through the main window.
  void InvokeCommandOnSelected(const TShellCommand& pCommand) override;
  int32_t GetSelectedCount() override { return GetSelectionCount(); }
  void ShowContextMenu() override;
  // Told every command the shared handlers invoke on the selection.
  std::function<void(const TShellCommand&)> OnCommand;

  // ---- Cells
  // The text of a cell: in the first column the padded value, two blanks and the display name.
  std::string GetNodeText(PVirtualNode pNode, int pColumn);
  std::string GetNodeHint(PVirtualNode pNode, int pColumn);
  // Long hints and previews (options LongText and ContentPreview) wait this long before they show,
  // also after another hint, and stay this long; a cut-off label shows its text as a plain tooltip.
  static constexpr int HintPause = 800;
  static constexpr int HintHidePause = 30000;
  void ApplyHintTiming();
  // The selection's debounced change: the single selected element becomes the current one; the
  // selection's observers are told in every case.
  void SelectionChanged();
  std::vector<Ref<IBasicSizeData>> GetSelectedSizeData() override;
  int64_t GetSelectionAge() override { return fSelectionAge; }
  // ---- The selection's observers (tvoChanged after each debounced change)
  void Attach(const Ref<IObserver<Ref<ISelectedSizeData>>>& pObserver) override;
  void Detach(const Ref<IObserver<Ref<ISelectedSizeData>>>& pObserver) override;
  void Notify(const Ref<ISelectedSizeData>& pItem, TElementOperation pOperation) override;
  // The state image of a scanning root: the step of its progress (0 to 16, from the progress in
  // millionths), or RootPausedState while its scan is paused.
  static constexpr int RootPausedState = 100;
  static int RootProgressStep(int64_t pProgressPPM);
  static TMetaData RootProgressColumn();
  // The root's count of objects its filter left out; above 0 its icon carries ExcludedOverlayIcon.
  static TMetaData ExcludedCountColumn();
  static constexpr const char* ExcludedOverlayIcon = "action-unavailable-symbolic";
  // Retries the folders whose children were not ready when they expanded.
  void RetryLoading();
  bool IsLoading() const { return !fLoading.empty(); }

protected:
  // A finished folder may have children no report told of (its "[Files]" node): a node that
  // lists its children gets the missing ones.
  void ApplyReport(const TTreeElement& pElement, TElementOperation pOperation) override;

private:
  bool OnMainThread(std::function<void()> pProcedure);
  void InstallHandlers();
  void RemoveHandlers();
  void InitNode(PVirtualNode pParent, PVirtualNode pNode, uint8_t& pInitStates);
  uint32_t InitChildren(PVirtualNode pNode);
  void NodeExpanded(PVirtualNode pNode);
  // Initialises the children the control made for a node from the list taken at its expansion.
  void InitPendingChildren(PVirtualNode pNode);
  PVirtualNode MapNewNode(PVirtualNode pParent, const TTreeElement& pElement);
  bool GetSortKey(PVirtualNode pNode, TSortKey& pKey);
  int CompareNodes(PVirtualNode pNode1, PVirtualNode pNode2);
  bool DrawText(QPainter* pPainter, PVirtualNode pNode, int pColumn, const QRect& pTextRect,
                const QStyleOptionViewItem& pOption);
  void PaintBar(QPainter* pPainter, const TTreeElement& pElement, const QRect& pArea, bool pSelected);
  void PaintText(PVirtualNode pNode, int pColumn, QStyleOptionViewItem& pOption);
  QIcon GetImage(PVirtualNode pNode, int pColumn);
  bool ShowsDetailsOnly();
  void ApplyColumnVisibility();
  // The name column's caption names the figure the tree shows before each name.
  void LabelValueColumn();

  TVirtualStringTreeEx* fDirectoryTree = nullptr;
  Ref<TFolderDataTreeNodeMapper<IHierarchicalElement>> fModelViewMapper;
  Ref<TVTCommonEvents> fListEvents;
  std::unique_ptr<QObject> fKeyFilter;
  std::unique_ptr<QObject> fHintFilter;
  QPointer<QStyle> fHintStyle;
  std::vector<TTreeColumn> fColumns;
  bool fApplyingColumns = false;
  // Children listed for a node whose nodes the control has made but not yet initialised.
  std::unordered_map<PVirtualNode, std::vector<TTreeElement>> fPendingChildren;
  // Nodes that show "Loading" until their children are ready.
  std::unordered_set<PVirtualNode> fLoading;
  QTimer* fChangeTimer = nullptr;
  QTimer* fLoadingTimer = nullptr;
  std::unordered_map<std::string, QIcon> fIcons;
  Ref<TObservable<Ref<ISelectedSizeData>>> fObservable;
  Ref<TKivDropFiles> fBackgroundDropTarget;
  // Drops onto the folders' rows; the empty space is the background target's.
  std::unique_ptr<TKivViewDropTarget> fRowDropTarget;
  std::vector<QMetaObject::Connection> fScrollConnections;
  int64_t fSelectionAge = 0;
};

} // namespace kiv
