// The result list of one search: every row has a check box, and a running summary counts the
// found, checked and selected objects with their sizes.
//
// Threads: the summary's counters change with atomic additions and may be read from any thread.
#pragma once

#include "Kiv.Presenter.ResultList.h"

#include <atomic>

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

class TKivBaseSearchListPresenter : public TKivResultListPresenter<Ref<IHierarchicalObject>> {
  using TBase = TKivResultListPresenter<Ref<IHierarchicalObject>>;

public:
  TKivBaseSearchListPresenter(Ref<IPresenterManager<Ref<IHierarchicalObject>>> pPresenterManager,
                              const TPresenterID& pPresenterID, TVirtualStringTreeEx* pView,
                              Ref<IListViewModelProvider> pViewModelProvider);

  // Leaves the search container's state event.
  void Dispose() override;
  // A new list starts a new summary and reads whether new rows start checked.
  void SetResultList(const Ref<TResultList>& pResultList) override;
  Ref<ISearchResultSummary> GetResultSummary() const { return fResultSummary; }
  int32_t GetCheckedCount();
  void SetChecked(const Ref<IMetaDataFormatter>& pItem, bool pValue);
  bool Checked(const Ref<IMetaDataFormatter>& pItem);
  void CheckAll();

protected:
  // A search started: nothing to do without a filter bar.
  virtual void SearchStarted() {}
  // A search ended: the rows are sorted again (main thread).
  virtual void SearchStopped();
  virtual Ref<ISearchResultSummary> CreateResultSummary();
  void ClearView() override;
  void NodeAdded(PVirtualNode pNode) override;
  void ItemAdded(const Ref<IMetaDataFormatter>& pItem) override;
  void ItemRemoved(const Ref<IMetaDataFormatter>& pItem) override;
  void UpdateSummary(const Ref<IMetaDataFormatter>& pItem, TMarkState pMarkState, bool pIncrement);

private:
  void ResultListChecked(PVirtualNode pNode);
  void SelectionChanged();

  Ref<ISearchResultSummary> fResultSummary;
  bool fAutoCheck = false;
  uint64_t fStateCookie = 0;
  // The rows counted as selected, to count the difference when the selection changes.
  std::vector<Ref<IMetaDataFormatter>> fCountedSelection;
};

} // namespace kiv
