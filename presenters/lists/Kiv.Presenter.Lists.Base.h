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

#include "Kiv.Presenter.Lists.h"
#include "Kiv.RaziRovorAzidodovir.Presenter.h"
#include "Kiv.UpdateQueue.h"
#include "Kiv.ViewModel.Base.h"

#include <functional>
#include <string>
#include <vector>

namespace kiv {

class TUpdateAggregator;

// One column of a list: the value it shows and its caption.
struct TListColumn {
  TShellColumnId Column;
  std::string Caption;
  int Width = 100;
  bool RightAligned = false;
};

// The delay of a re-sort for a list of pTopLevelRows rows.
int32_t GetResortDelay(uint32_t pTopLevelRows);

template <class T>
class TKivBaseListPresenter : public TRaziRovorAzidodovirPresenter<T>,
                             public virtual IUICommandInvokable,
                             public virtual IExportInformationProvider,
                             public virtual IHasTitleForMarkState {
public:
  using TItemCallback = std::function<void(const Ref<IMetaDataFormatter>& pItem, bool& pStop)>;

  TKivBaseListPresenter(Ref<IPresenterManager<T>> pPresenterManager, const TPresenterID& pPresenterID,
                        TVirtualStringTreeEx* pView, Ref<IListViewModelProvider> pViewModelProvider);
  ~TKivBaseListPresenter() override;

  void Dispose() override;
  // A new element computes its rows on a worker and shows them; none empties the list.
  void Update(const T& pElement, TUpdateLevel pLevel) override;
  void DoUpdateElement(const Ref<IHierarchicalObject>& pElement, TElementOperation pOperation) override;

  void SetColumns(const std::vector<TListColumn>& pColumns);
  // The columns of the set that the screen shows, in their order, with the set's sort column;
  // header clicks write the sort back to the set.
  void SetViewTypeColumns(const Ref<IViewTypeColumns>& pColumns);
  const std::vector<TListColumn>& GetColumns() const noexcept { return fColumns; }
  // The header's column and direction: a new column starts largest first for numbers.
  void SortBy(const TShellColumnId& pColumn);
  static TSortDirection GetDefaultSortDirection(const TShellColumnId& pColumn);
  // A sort after the delay for the list's size; nothing when one is pending.
  void ReSort();
  bool IsResortPending() const noexcept { return fResortPending; }
  // The provider set to sort like the header, for exports.
  Ref<IListViewModelProvider> GetExportViewModelProvider();
  Ref<IListViewModelProvider> GetListViewModelProvider() const { return fViewModelProvider; }

  // Applies the queued changes (main thread; queued to it from elsewhere).
  void ProcessUpdateQueue();
  // One node for the item under its parent's node (top level without one); nothing when shown.
  PVirtualNode AddToView(const Ref<IMetaDataFormatter>& pItem, const Ref<IMetaDataFormatter>& pParent = nullptr);

  // The rows in the mark state, in view order; the callback may stop the walk.
  void IterateItems(const TItemCallback& pCallback, TMarkState pMarkState);
  // The texts of the visible columns of a row as shown.
  std::vector<std::string> GetRowTexts(PVirtualNode pNode);
  std::string GetCellText(PVirtualNode pNode, int pColumnIndex);
  bool IsNodeInMarkState(PVirtualNode pNode, TMarkState pMarkState);

  TVirtualStringTreeEx* GetView() const noexcept { return fView; }
  TFolderDataTreeNodeMapper<IMetaDataFormatter>& Mapper() { return *fModelViewMapper; }
  // Observers of the selection and of the mark states (told tvoChanged on the main thread).
  TMarkStateObservable& MarkStateObservable() { return *fMarkStateObservable; }
  // The message an empty list shows for the element; false when the element has no rows to show.
  static bool GetEmptyListMessage(const T& pElement, std::string& pMessage);
  // Sets the control's empty-list message for the current element.
  bool UpdateEmptyListMessage();

  // The text of a cell in an export to the medium, in the medium's size format; on HTML pages
  // with links, the name and path columns become links (caption escaped, path encoded).
  std::string GetExportCellText(PVirtualNode pNode, int pColumnIndex, TMediaType pMedium);
  // Every row's states in the view, taken on the main thread for work on other threads.
  Ref<IMetaDataViewStateProvider> CreateViewStateSnapshot();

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
  void ShowContextMenu() override {}
  // Told every command the handlers invoke.
  std::function<void(const TShellCommand&)> OnCommand;

protected:
  virtual void ItemAdded(const Ref<IMetaDataFormatter>& pElement);
  virtual void ItemRemoved(const Ref<IMetaDataFormatter>& pElement);
  virtual void ItemFinished(const Ref<IMetaDataFormatter>& pElement);
  virtual void ItemChanged(const Ref<IMetaDataFormatter>& pElement);
  // Puts the computed rows into the control.
  virtual void FillList(const Ref<IEnumerable<Ref<IMetaDataFormatter>>>& pRows);
  int CompareNodes(PVirtualNode pNode1, PVirtualNode pNode2, int pColumn);
  Ref<IMetaDataFormatter> ItemOf(PVirtualNode pNode);

private:
  void ComputeViewModelAndAddToViewAsynch(const T& pElement);
  void AddComputedViewModels(const Ref<IWorkItem>& pWorkItem);
  void RunResort();
  void HeaderClick(int pColumn);

  TVirtualStringTreeEx* fView;
  Ref<TMarkStateObservable> fMarkStateObservable;
  Ref<TFolderDataTreeNodeMapper<IMetaDataFormatter>> fModelViewMapper;
  Ref<IListViewModelProvider> fViewModelProvider;
  Ref<TVTCommonEvents> fCommonEvents;
  Ref<TUpdateQueue<Ref<IMetaDataFormatter>>> fUpdateQueue;
  Ref<TUpdateAggregator> fUpdateAggregator;
  Ref<TUpdateAggregator> fFullRefreshAggregator;
  Ref<IWorkItem> fAsynchComputeViewModelWorkItem;
  std::vector<TListColumn> fColumns;
  Ref<IViewTypeColumns> fColumnSet;
  bool fResortPending = false;
  CancellationToken fCancellationToken;
};

extern template class TKivBaseListPresenter<Ref<IHierarchicalElement>>;
extern template class TKivBaseListPresenter<Ref<IHierarchicalObject>>;

// The element list of the main window: the rows are the current element's children.
using TKivVedoZaredListPresenter = TKivBaseListPresenter<Ref<IHierarchicalElement>>;

} // namespace kiv
