// The generic list every list of the program is: one virtual tree control bound to a view-model
// provider. The provider decides the rows of the current element and each cell's text, value and
// order; this presenter shows them, sorts by value through the provider (with a delayed re-sort
// that grows with the list), follows changes of the model in batches on the main thread, tells
// selection and mark-state observers, and iterates its rows for exports in view order with the
// texts shown.
//
// Threads: reports arrive on the model's threads and only enter the update queue; the queue is
// applied on the main thread at most once per 500 ms. Rows are computed on a worker.
#pragma once

#include "presenters/lists/Kiv.Presenter.Lists.h"
#include "presenters/base/Kiv.RaziRovorAzidodovir.Presenter.h"
#include "presenters/base/Kiv.UpdateQueue.h"
#include "presenters/base/Kiv.ViewModel.Base.h"

#include <QPointer>

#include <chrono>
#include <functional>
#include <mutex>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class QObject;
class QToolButton;

namespace kiv {

class TFilterPanelManager;
class TKivThumbnailToggleButton;
class TVirtualThumbnailView;
class TUpdateAggregator;

// One column of a list: the value it shows and its caption.
// The sort keys a worker read, in the order of the rows it was given: a sort that asks for them
// in that order takes each in one step; a row asked out of order is looked up by its identity.
struct TPreparedSortKeys {
  std::vector<const void*> Rows;
  std::vector<TSortKey> Keys;
  // Moves the key read for pRow into pKey; false for a row the worker was not given.
  bool Take(const void* pRow, TSortKey& pKey);

private:
  size_t fNext = 0;
  std::unordered_map<const void*, size_t> fIndex; // made at the first row asked out of order
};

struct TListColumn {
  TShellColumnId Column;
  std::string Caption;
  int Width = 100;
  bool RightAligned = false;
};

// What a list publishes of its selection to the other presenters.
class ISelectedSizeData : public virtual IInterface {
public:
  // One entry per selected row in selection order (none where a row offers no sizes); empty
  // unless the first selected row offers them.
  virtual std::vector<Ref<IBasicSizeData>> GetSelectedSizeData() = 0;
  virtual int32_t GetSelectedCount() = 0;
};

// Which rows an iteration visits: all, those without children, those with children.
enum class TListRowKind : uint8_t { nkAll, nkLeaves, nkParents };
using TListItemCallback = std::function<void(const Ref<IMetaDataFormatter>& pItem, bool& pStop)>;

// The rows of a list, for the commands that act on all, the checked or the selected ones.
class IListPresenter : public virtual IInterface {
public:
  // From the last row to the first (the callback may delete the row it is given) until the
  // callback stops or pProgress is cancelled. With pProgress a wait cursor shows meanwhile, the
  // maximum grows by the rows of the mark state, and every row but a selected one is a step.
  virtual void IterateItems(const TListItemCallback& pCallback, TMarkState pMarkState, TListRowKind pRowKind,
                            const Ref<IKivProgressControl>& pProgress) = 0;
};

// The delay of a re-sort for a list of pTopLevelRows rows.
int32_t GetResortDelay(uint32_t pTopLevelRows);

template <class T>
class TKivBaseListPresenter : public TRaziRovorAzidodovirPresenter<T>,
                             public virtual IUICommandInvokable,
                             public virtual IExportInformationProvider,
                             public virtual ISelectedSizeData,
                             public virtual ISelectionAge,
                             public virtual IHasTitleForMarkState,
                             public virtual IFolderSelectable,
                             public virtual IListPresenter,
                             public virtual IThumbnailView,
                             public virtual IViewStateManager<Ref<IMetaDataFormatter>> {
public:
  using TItemCallback = TListItemCallback;
  using TRowCallback = std::function<void(const Ref<IMetaDataFormatter>& pItem, const std::vector<std::string>& pTexts)>;
  using TNodeKind = TListRowKind;

  TKivBaseListPresenter(Ref<IPresenterManager<T>> pPresenterManager, const TPresenterID& pPresenterID,
                        TVirtualStringTreeEx* pView, Ref<IListViewModelProvider> pViewModelProvider);
  ~TKivBaseListPresenter() override;

  void Dispose() override;
  // A new element computes its rows on a worker and shows them; none empties the list.
  void Update(const T& pElement, TUpdateLevel pLevel) override;
  void DoUpdateElement(const Ref<IHierarchicalObject>& pElement, TElementOperation pOperation) override;

  void SetColumns(const std::vector<TListColumn>& pColumns);
  // The columns of the set that the screen shows, in their order, with the set's sort column;
  // header clicks write the sort back to the set, and what the user resizes, moves or hides goes
  // back to the set's screen settings.
  void SetViewTypeColumns(const Ref<IViewTypeColumns>& pColumns);
  void StoreHeaderInColumnSet();
  const std::vector<TListColumn>& GetColumns() const noexcept { return fColumns; }
  // The header's column and direction: a new column starts largest first for numbers.
  void SortBy(const TShellColumnId& pColumn);
  static TSortDirection GetDefaultSortDirection(const TShellColumnId& pColumn);
  // A sort after the delay for the list's size; nothing when one is pending.
  void ReSort();
  bool IsResortPending() const noexcept { return fResortPending; }
  // Sorts by the header now. A column whose values are slow to compute (or every column, while
  // longer calculations are expected) has them computed on a worker first, and sorts once they
  // are in; a sort asked for meanwhile waits for them.
  void SortList();
  bool IsSortPreparing() const;
  // Lists of more rows than this read their sort keys on a worker under the progress window "List
  // is being sorted...", whose cancel leaves the rows as they were; smaller lists sort at once.
  void SetSortInPlaceLimit(uint64_t pRows) noexcept { fSortInPlaceLimit = pRows; }
  bool IsSorting() const noexcept { return static_cast<bool>(fSortWorkItem); }
  void SetExpectLongerMetaDataCalculation(bool pValue) { fExpectLongerMetaDataCalculation = pValue; }
  // Whether sorting by the column first computes its values on a worker.
  bool NeedsSortPreparation(const TShellColumnId& pColumn) const;
  // The provider set to sort like the header, for exports.
  Ref<IListViewModelProvider> GetExportViewModelProvider();
  Ref<IListViewModelProvider> GetListViewModelProvider() const { return fViewModelProvider; }

  // Applies the queued changes (main thread; queued to it from elsewhere). While rows are being
  // computed the changes wait for them.
  virtual void ProcessUpdateQueue();
  // The list's own refresh adds rows for at most this long in one go; the rest of the changes
  // follow in order in the next turn of the event loop, so that a flood of rows (a search that
  // finds many) never holds the window up. A direct ProcessUpdateQueue applies everything.
  static constexpr std::chrono::milliseconds RowBudget{12};
  // Whether rows for the current element are being computed and will replace the shown ones.
  bool IsComputingRows() const;
  // An element marked for removal or disposed: it is never given a row.
  static bool IsLeavingTree(IHierarchicalElement* pElement);
  // One node for the item under its parent's node (top level without one); nothing when shown.
  PVirtualNode AddToView(const Ref<IMetaDataFormatter>& pItem, const Ref<IMetaDataFormatter>& pParent = nullptr);

  // The rows in the mark state from the last to the first (a callback may delete the row it is
  // given); the callback may stop the walk.
  void IterateItems(const TItemCallback& pCallback, TMarkState pMarkState, TNodeKind pNodeKind = TNodeKind::nkAll) {
    IterateItems(pCallback, pMarkState, pNodeKind, nullptr);
  }
  void IterateItems(const TItemCallback& pCallback, TMarkState pMarkState, TNodeKind pNodeKind,
                    const Ref<IKivProgressControl>& pProgress) override;
  // Every visible row in the mark state in view order, with the texts of the visible columns as
  // shown: what an export of the list writes.
  void ExportRows(const TRowCallback& pCallback, TMarkState pMarkState = TMarkState::ms_All);
  // The texts of the visible columns of a row as shown.
  std::vector<std::string> GetRowTexts(PVirtualNode pNode);
  std::string GetCellText(PVirtualNode pNode, int pColumnIndex);
  bool IsNodeInMarkState(PVirtualNode pNode, TMarkState pMarkState, TNodeKind pNodeKind = TNodeKind::nkAll);
  // Checked and selected through GetStateInView, the unchecked and unselected states as their
  // negation, ms_All always; EUnknownEnumException for any other state.
  bool IsItemInMarkState(const Ref<IMetaDataFormatter>& pItem, TMarkState pMarkState);
  // vsExpanded: whether the item's row has no parent row or its parent row is expanded (true also
  // for an unmapped item or while nothing is shown); any other state from the mapper.
  bool GetStateInView(const Ref<IMetaDataFormatter>& pItem, TViewState pViewState) override;
  // A list sets no states: ENotImplemented.
  void SetStateInView(const Ref<IMetaDataFormatter>& pItem, TViewState pViewState, bool pValue) override;

  // ---- The column set kept in the options under the presenter's ID
  // The stored set; without one the default set is made and stored first. A stored set whose
  // number of columns differs from the header's is applied to the header again.
  Ref<IViewTypeColumns> GetColumnSet();
  // A list set of the default columns, assigned.
  virtual void CreateDefaultColumns();
  // The set takes over what a stored set of this presenter holds, replaces it in the options and
  // is applied to the header.
  void AssignColumns(const Ref<IViewTypeColumns>& pColumns);
  // Shows the column set the options hold for the list when it is another than the one shown
  // (saved options replace it).
  void TakeStoredColumnSet();
  virtual TMetaDataArray GetDefaultAvailableMetaData();
  // The columns a result list offers unless a presenter offers others.
  static TMetaDataArray BaseAvailableMetaData();
  virtual TMetaDataArray GetDefaultVisibleMetaData();

  // True while the list has content: fitting a column leaves its caption out; false puts it back.
  void SetHeaderPopupEnabled(bool pEnabled) {
    if (fView) fView->SetOption(hoAutoResizeInclCaption, !pEnabled);
  }

  // ---- Painting
  // Stripes of alternating colours, continued below the last row.
  void SetEnableRowColors(bool pValue);
  bool GetEnableRowColors() const noexcept { return fEnableRowColors; }
  // Top-level rows with children (groups) in bold on the group colour.
  void SetHighlightFirstLevelNodes(bool pValue);
  bool GetHighlightFirstLevelNodes() const noexcept { return fHighlightFirstLevelNodes; }

  TVirtualStringTreeEx* GetView() const noexcept { return fView; }
  TFolderDataTreeNodeMapper<IMetaDataFormatter>& Mapper() { return *fModelViewMapper; }
  // Observers of the selection and of the mark states (told tvoChanged on the main thread).
  TMarkStateObservable& MarkStateObservable() { return *fMarkStateObservable; }
  TObservable<Ref<ISelectedSizeData>>& SelectionObservable() { return *fObservers; }

  // ---- ISelectedSizeData
  std::vector<Ref<IBasicSizeData>> GetSelectedSizeData() override;
  int64_t GetSelectionAge() override { return fSelectionAge.load(); }
  // The message an empty list shows for the element; false when the element has no rows to show.
  static bool GetEmptyListMessage(const T& pElement, std::string& pMessage);
  // Sets the control's empty-list message for the current element; false when the list has
  // nothing to show.
  virtual bool UpdateEmptyListMessage();

  // The text of a cell in an export to the medium, in the medium's size format; on HTML pages
  // with links, the name and path columns become links (caption escaped, path encoded).
  std::string GetExportCellText(PVirtualNode pNode, int pColumnIndex, TMediaType pMedium);
  // Every row's states in the view, taken on the main thread for work on other threads, under the
  // progress "Collecting items for the export of: {0}"; its cancel stops the collection and
  // cancels pExportProgress.
  Ref<IMetaDataViewStateProvider> CreateViewStateSnapshot(const Ref<IKivProgressControl>& pExportProgress = nullptr);

  // ---- IExportInformationProvider: the list exports through its provider, sorted as shown.
  Ref<IViewModelProvider> GetViewModelProvider() override { return Ref<IViewModelProvider>(GetExportViewModelProvider()); }
  TRecursionLevel GetRecursionLevel(const Ref<IHierarchicalObject>& pRoot, const TExportSettings& pSettings) override;
  Ref<IViewTypeColumns> GetViewTypeColumns(TMediaType pMediaType) override;
  // ---- Titles: the presenter's caption, and the provider's title for a mark state.
  std::string GetTitle() override { return TRaziRovorAzidodovirPresenter<T>::GetTitle(); }
  std::string GetTitle(TMarkState pMarkState) override;

  // ---- IUICommandInvokable: the shared handlers' commands apply to the selection.
  void InvokeCommandOnSelected(const TShellCommand& pCommand) override;
  int32_t GetSelectedCount() override { return fView ? fView->SelectedCount() : 0; }
  // The selected rows as elements of the window's kind; kept while the selection stays.
  std::vector<T> GetSelectedObjects();
  // ---- IFolderSelectable: the selected rows that are objects of the size tree.
  THierarchicalObjects GetSelectedHierarchicalObjects() override;
  void ShowContextMenu() override {}
  // Told every command the handlers invoke.
  std::function<void(const TShellCommand&)> OnCommand;

  // ---- Filter bar: Ctrl+F and the toggle at the list's top right open it above the list; its
  // condition decides which rows the list shows. Kept for the presenter's life; closing it empties it.
  void SetSupportsFilterPanel(bool pValue);
  bool GetSupportsFilterPanel() const noexcept { return fSupportsFilterPanel; }
  void ShowFilterPanel();
  TFilterPanelManager* GetFilterPanelManager() const noexcept { return fFilterPanelManager.get(); }
  QToolButton* GetFilterPanelToggleButton() const noexcept { return fFilterPanelToggleButton.data(); }
  // Whether a row passes the filter bar (every row does without one).
  virtual bool MatchesFilter(const Ref<IMetaDataFormatter>& pItem);
  // The columns whose drop-downs offer the values of the rows.
  virtual TMetaDataArray GetFilterPanelColumns();

  // ---- Thumbnails: the toggle at the list's bottom right and Ctrl+wheel show the rows as tiles;
  // the mode of each list is kept in the options under its presenter ID.
  void SetSupportsThumbnailView(bool pValue);
  bool GetSupportsThumbnailView() const noexcept { return fSupportsThumbnailView; }
  TThumbnailMode GetThumbnailMode() const override;
  void SetThumbnailMode(TThumbnailMode pMode) override;
  // One size larger (from the list to the smallest tiles) or smaller (from the smallest to the list).
  void ChangeThumbnailModeBy(bool pUp);
  // A wheel turn with Ctrl held zooms once the turn has been handled; true when it was taken.
  bool MouseWheel(int pDelta, Qt::KeyboardModifiers pModifiers);
  TVirtualThumbnailView* GetThumbnailView() const noexcept { return fVirtualThumbnailView.data(); }
  TKivThumbnailToggleButton* GetThumbnailToggleButton() const noexcept { return fThumbnailToggleButton.data(); }
  // Rows of 35 pixels in touch mode, else of the options' line height.
  static void ApplyTouchModeSettingsToView(TVirtualStringTreeEx& pTree);
  // 500 ms after a selection change (or when the preview pane opens), the preview presenter
  // shows the first selected item.
  void UpdatePreview();

protected:
  // Shows the rows again as the filter bar lets them through: the rows of the current element are
  // computed again.
  virtual void RebuildList();
  // The rows the filter bar collects offered values from.
  virtual std::vector<Ref<IMetaDataFormatter>> GetFilterViewModel();
  virtual void ItemAdded(const Ref<IMetaDataFormatter>& pElement);
  virtual void ItemRemoved(const Ref<IMetaDataFormatter>& pElement);
  virtual void ItemFinished(const Ref<IMetaDataFormatter>& pElement);
  virtual void ItemChanged(const Ref<IMetaDataFormatter>& pElement);
  // Puts the computed rows into the control.
  virtual void FillList(const Ref<IEnumerable<Ref<IMetaDataFormatter>>>& pRows);
  int CompareNodes(PVirtualNode pNode1, PVirtualNode pNode2, int pColumn);
  Ref<IMetaDataFormatter> ItemOf(PVirtualNode pNode);
  // For lists whose rows are not the current element's children: a report into the queue
  // (applied in the next batch), the queue emptied, a pending re-sort dropped.
  void QueueUpdate(TElementOperation pOperation, const Ref<IMetaDataFormatter>& pItem);
  // What DoUpdateElement does with additions or changes of these items, in one go.
  void QueueReports(TElementOperation pOperation, const std::vector<Ref<IHierarchicalObject>>& pItems);
  void ClearUpdateQueue();
  // What is queued, taken out in one go.
  std::unique_ptr<TUpdateBatch<Ref<IMetaDataFormatter>>> TakeUpdates();
  // Drops a pending re-sort and a running preparation.
  void CancelSorting();
  // The provider's row style for a cell as the control paints it: bold, and the text colour
  // unless the row is selected or the colour is a system colour.
  void ApplyRowStyle(PVirtualNode pNode, int pColumn, QStyleOptionViewItem& pOption);

private:
  void ComputeViewModelAndAddToViewAsynch(const T& pElement);
  void AddComputedViewModels(const Ref<IWorkItem>& pWorkItem);
  void RunResort();
  bool GetSortKey(PVirtualNode pNode, int pColumn, TSortKey& pKey);
  void SortPrepared(const Ref<IWorkItem>& pWorkItem);
  // Sorts by the header: at once, or with the keys read on a worker for long lists.
  void StartSort(int pColumn);
  void SortKeysRead(const Ref<IWorkItem>& pWorkItem);
  void HeaderClick(int pColumn);
  // The header's sort column and direction, then one sort of the list.
  void SetHeaderSort(int pColumn, TSortDirection pDirection);
  void SelectionChanged();
  // Space on a selection checks every selected row, or unchecks them when the first is checked.
  bool KeyDown(int pKey, Qt::KeyboardModifiers pModifiers);
  void PaintText(PVirtualNode pNode, int pColumn, QStyleOptionViewItem& pOption);
  void BeforeCellPaint(QPainter* pPainter, PVirtualNode pNode, const QRect& pCellRect);
  void PaintStripes(QPainter* pPainter);
  std::string GetHint(PVirtualNode pNode);
  // The first column's icon: folders, file collections and files by their type.
  QIcon GetImage(PVirtualNode pNode, int pColumn);
  // A node's row number among the rows shown.
  uint32_t AbsoluteIndex(PVirtualNode pNode);
  // Measuring every row to fit a column is left to lists below 10,000 rows.
  void UpdateAutoFitPrecision();

  TVirtualStringTreeEx* fView;
  Ref<TObservable<Ref<ISelectedSizeData>>> fObservers;
  Ref<TMarkStateObservable> fMarkStateObservable;
  std::atomic<int64_t> fSelectionAge{0};
  Ref<TFolderDataTreeNodeMapper<IMetaDataFormatter>> fModelViewMapper;
  Ref<IListViewModelProvider> fViewModelProvider;
  Ref<TVTCommonEvents> fCommonEvents;
  Ref<TUpdateQueue<Ref<IMetaDataFormatter>>> fUpdateQueue;
  // What a refresh left over for the next turn, applied before what was queued since.
  std::mutex fDeferredLock;
  std::unique_ptr<TUpdateBatch<Ref<IMetaDataFormatter>>> fDeferred;
  // While the list's own refresh runs: rows are added within RowBudget.
  bool fBudgeted = false;
  void ProcessUpdateQueueBudgeted();
  Ref<TUpdateAggregator> fUpdateAggregator;
  Ref<TUpdateAggregator> fFullRefreshAggregator;
  Ref<IWorkItem> fAsynchComputeViewModelWorkItem;
  std::vector<TListColumn> fColumns;
  Ref<IViewTypeColumns> fColumnSet;
  std::unordered_map<std::string, QIcon> fIcons;
  bool fResortPending = false;
  bool fExpectLongerMetaDataCalculation = false;
  Ref<IWorkItem> fSortPreparationWorkItem;
  Ref<IWorkItem> fSortWorkItem;
  Ref<IKivProgressControl> fSortProgress;
  uint64_t fSortInPlaceLimit = 20000;
  // While a sort applies the keys read on a worker.
  TPreparedSortKeys* fPreparedKeys = nullptr;
  Ref<IWorkItem> fUpdatePreviewWorkItem;
  std::vector<T> fSelectionCache;
  bool fEnableRowColors = false;
  // Set while several rows change their check marks at once: the observers hear of it once.
  bool fCheckingSelection = false;
  // The shown element's identity while a batch of the update queue is applied.
  const void* fBatchCurrent = nullptr;
  bool fInBatch = false;
  bool fHighlightFirstLevelNodes = false;
  CancellationToken fCancellationToken;
  bool fSupportsFilterPanel = false;
  std::unique_ptr<TFilterPanelManager> fFilterPanelManager;
  QPointer<QToolButton> fFilterPanelToggleButton;
  std::unique_ptr<QObject> fFilterPanelHooks;
  // The visible columns in header order with their widths, for the filter bar.
  void SyncFilterPanelColumns();
  void PlaceFilterPanelToggleButton();
  bool fSupportsThumbnailView = false;
  QPointer<TVirtualThumbnailView> fVirtualThumbnailView;
  QPointer<TKivThumbnailToggleButton> fThumbnailToggleButton;
  std::unique_ptr<QObject> fThumbnailHooks;
  void CreateThumbnailView();
  void PlaceThumbnailToggleButton();
};

extern template class TKivBaseListPresenter<Ref<IHierarchicalElement>>;
extern template class TKivBaseListPresenter<Ref<IHierarchicalObject>>;

// The element list of the main window: the rows are the current element's children.
using TKivVedoZaredListPresenter = TKivBaseListPresenter<Ref<IHierarchicalElement>>;

} // namespace kiv
