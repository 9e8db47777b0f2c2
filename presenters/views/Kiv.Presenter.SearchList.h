// The result list of one search: every row has a check box, and a running summary counts the
// found, checked and selected objects with their sizes.
//
// Threads: the summary's counters change with atomic additions and may be read from any thread.
#pragma once

#include "presenters/views/Kiv.Presenter.ResultList.h"
#include "export/ui/Kiv.UI.Highlighting.h"
#include "presenters/base/Kiv.ViewModel.Resultlist.h"

#include <atomic>
#include <functional>
#include <unordered_map>

namespace kiv {

class ISearchResultSummary : public virtual IInterface {
public:
  virtual int64_t SizeOfItems(TMarkState pMarkState) = 0;
  virtual int32_t NumberOfItems(TMarkState pMarkState) = 0;
  virtual void InterlockedIncrementNumberOfItems(TMarkState pMarkState, int32_t pDelta) = 0;
  virtual void InterlockedIncrementSizeOfItems(TMarkState pMarkState, int64_t pDelta) = 0;
  virtual std::string GetSummaryText(const TSummaryFormatOptions& pOptions) = 0;
  virtual TGUID GetSearchID() = 0;
};

// Counters of ms_All, ms_Checked and ms_Selected; any other mark state raises ENotImplemented.
class TSearchResultSummary : public TInterfacedObject, public virtual ISearchResultSummary {
public:
  explicit TSearchResultSummary(const TGUID& pPresenterID) : fSearchID(pPresenterID) {}

  int64_t SizeOfItems(TMarkState pMarkState) override;
  int32_t NumberOfItems(TMarkState pMarkState) override;
  void InterlockedIncrementNumberOfItems(TMarkState pMarkState, int32_t pDelta) override;
  void InterlockedIncrementSizeOfItems(TMarkState pMarkState, int64_t pDelta) override;
  // "{0} files found" and its kin with the count, optionally the size in brackets, after the
  // title and ": " when there is a title.
  std::string GetSummaryText(const TSummaryFormatOptions& pOptions) override;
  TGUID GetSearchID() override { return fSearchID; }

private:
  std::atomic<int32_t> fNumberOfItems{0};
  std::atomic<int64_t> fSizeOfItems{0};
  std::atomic<int32_t> fNumberOfSelectedItems{0};
  std::atomic<int64_t> fSizeOfSelectedItems{0};
  std::atomic<int32_t> fNumberOfCheckedItems{0};
  std::atomic<int64_t> fSizeOfCheckedItems{0};
  TGUID fSearchID;
};

// Runs its action when the scope ends, also on an exception: the end of a view's update bracket.
template <class F>
struct TRunAtScopeEnd {
  F Action;
  ~TRunAtScopeEnd() { Action(); }
};
template <class F>
TRunAtScopeEnd(F) -> TRunAtScopeEnd<F>;

// The provider of a file search's rows: the export title tells the summary, the search paths and
// the objects that could not be processed; duplicate groups are bold; without a sort column all
// rows are equal; the rows to export are the summary's count for the mark state.
class TSearchViewModelProvider : public TResultListViewModelProvider {
public:
  using TResultListViewModelProvider::Compare;
  TSearchViewModelProvider(const Ref<IConcurrentList<Ref<IHierarchicalObject>>>& pResultList, std::string pTitle,
                           Ref<ISearchResultSummary> pResultSummary);

  int64_t GetObjectCount(const Ref<IInterface>& pElement, const TRecursionLevel& pLevel, bool& pFlag) override;
  int32_t Compare(const Ref<IMetaDataFormatter>& pRow1, const Ref<IMetaDataFormatter>& pRow2) override;
  bool GetSortKey(const Ref<IMetaDataFormatter>& pRow, TRowSortKey& pKey) override;
  void GetCellStyle(const Ref<IMetaDataFormatter>& pRow, const TShellColumnId& pColumn,
                    const Ref<IHierarchicalObject>& pCurrentElement, TCustomStyleSettings& pStyle) override;
  std::string GetTitle(TMarkState pMarkState) override;
  std::string GetSubTitle(TMarkState pMarkState) override;

private:
  Ref<ISearchResultSummary> fResultSummary;
};

// A handler of the search container's state event: pStarted when a search starts, pStopped when
// one stops, is discarded or finishes (on the thread that tells). The cookie removes it.
uint64_t SubscribeToSearchState(std::function<void()> pStarted, std::function<void()> pStopped);

class TKivBaseSearchListPresenter : public TKivResultListPresenter<Ref<IHierarchicalObject>>, public virtual IHighLightable {
  using TBase = TKivResultListPresenter<Ref<IHierarchicalObject>>;

public:
  // ---- IHighLightable: with hlDefault (the start) the parts of each cell that the search's
  // expression matched are marked.
  void SetHighlighting(THighlight pValue) override;
  THighlight GetHighlighting() override { return fHighlighting; }
  // The expression of this list's search, none without a search or expression.
  Ref<IExpression> GetSearchExpression();

  TKivBaseSearchListPresenter(Ref<IPresenterManager<Ref<IHierarchicalObject>>> pPresenterManager,
                              const TPresenterID& pPresenterID, TVirtualStringTreeEx* pView,
                              Ref<IListViewModelProvider> pViewModelProvider);

  // The caption of a list whose search is none of the built-in ones (a custom search names its
  // own); the built-in ones' captions come from their ids.
  void SetTitleSource(std::function<std::string()> pTitle) { fTitleSource = std::move(pTitle); }
  using TBase::GetTitle;
  std::string GetTitle() override { return fTitleSource ? fTitleSource() : TBase::GetTitle(); }

  // Leaves the search container's state event.
  void Dispose() override;
  // A new list starts a new summary and reads whether new rows start checked.
  void SetResultList(const Ref<TResultList>& pResultList) override;
  Ref<ISearchResultSummary> GetResultSummary() const { return fResultSummary; }
  // A new search provider over the result list with the presenter's caption and current summary,
  // sorted like the header.
  Ref<IViewModelProvider> GetViewModelProvider() override;
  int32_t GetCheckedCount();
  void SetChecked(const Ref<IMetaDataFormatter>& pItem, bool pValue);
  bool Checked(const Ref<IMetaDataFormatter>& pItem);
  void CheckAll();
  // Unchecks the leaf rows in the mark state that the expression matches and, with pLock, disables
  // their check boxes (without, makes them ordinary unchecked rows again); the number of rows whose
  // check state changed.
  int32_t LockAllMatching(const Ref<IExpression>& pExpression, TMarkState pMarkState, bool pLock);
  // Checks (with pUncheck, unchecks) the leaf rows in the mark state that the expression matches,
  // passing over locked rows; the number of checked rows gained or lost.
  int32_t CheckAllMatching(const Ref<IExpression>& pExpression, TMarkState pMarkState, bool pUncheck);
  // Takes the leaf rows in the mark state that the expression matches out of the view and out of
  // the result list (so that the filter bar does not bring them back); a duplicate group left
  // with one file goes with it. The number of rows taken out.
  int32_t RemoveMatchingItems(const Ref<IExpression>& pExpression, TMarkState pMarkState);
  // Nothing in read-only mode; copy and cut of more than MaxCopiedRows rows are refused with a
  // message.
  void InvokeCommandOnSelected(const TShellCommand& pCommand) override;
  static constexpr int32_t MaxCopiedRows = 10000;

protected:
  // A search started: the filter bar's input is cleared.
  virtual void SearchStarted();
  // A search ended: the rows are sorted again (main thread).
  virtual void SearchStopped();
  virtual Ref<ISearchResultSummary> CreateResultSummary();
  void ClearView() override;
  void NodeAdded(PVirtualNode pNode) override;
  void ItemAdded(const Ref<IMetaDataFormatter>& pItem) override;
  void ItemRemoved(const Ref<IMetaDataFormatter>& pItem) override;
  virtual void UpdateSummary(const Ref<IMetaDataFormatter>& pItem, TMarkState pMarkState, bool pIncrement);

private:
  std::function<std::string()> fTitleSource;
  void ResultListChecked(PVirtualNode pNode);
  // Draws the cell's text with its matches marked; false leaves the cell to the control.
  bool DrawText(QPainter* pPainter, PVirtualNode pNode, int pColumn, const QRect& pTextRect, const QStyleOptionViewItem& pOption);
  void SelectionChanged();
  // Tells the mark-state observers once per burst of rows added or removed that the found
  // counters changed.
  void SummaryChanged();

  Ref<ISearchResultSummary> fResultSummary;
  THighlight fHighlighting = THighlight::hlDefault;
  Ref<IHighlightProvider> fHighlightProvider;
  bool fAutoCheck = false;
  std::atomic<bool> fSummaryChangeQueued{false};
  uint64_t fStateCookie = 0;
  // The rows counted as selected, to count the difference when the selection changes.
  // The selected rows counted in the summary, by object as Ref's equality compares: Select All of a
  // search's results and their deletion look up every row.
  using TCountedSelection = std::unordered_map<const void*, Ref<IMetaDataFormatter>>;
  static const void* SelectionKey(const Ref<IMetaDataFormatter>& pItem) { return dynamic_cast<const void*>(pItem.Get()); }
  TCountedSelection fCountedSelection;
  // The last check mark of every row of the list, so that rows the filter bar hides and shows
  // again keep it; emptied with a new result list.
  std::unordered_map<IMetaDataFormatter*, std::pair<Ref<IMetaDataFormatter>, bool>> fCheckstateCache;
};

} // namespace kiv
