// A search's result list whose folder rows open in place: opening a found folder lists its
// entries on a worker (each folder with the size of its whole contents) and shows them as the
// folder's child rows. The search-window option "Make folders expandable" switches it on; folder
// rows have a three-state check box. With the option "Automatically add columns from search
// filter" a search's start shows the columns its filter tests. An element the result list reports
// finished (added before its size was known) adds its size to the summary.
//
// Main thread only; the folder's entries are read on the program-wide worker pool.
#pragma once

#include "presenters/views/Kiv.Presenter.SearchList.h"

namespace kiv {

class TExpandablePresenter : public TKivBaseSearchListPresenter {
  using TBase = TKivBaseSearchListPresenter;

public:
  TExpandablePresenter(Ref<IPresenterManager<Ref<IHierarchicalObject>>> pPresenterManager, const TPresenterID& pPresenterID,
                       TVirtualStringTreeEx* pView, Ref<IListViewModelProvider> pViewModelProvider);

  // A changed configuration reads the option "Make folders expandable".
  void Update(const Ref<IHierarchicalObject>& pElement, TUpdateLevel pLevel) override;
  // Applied at once when switched on or while the list is empty; switched off with rows shown it
  // takes effect at the next search start.
  void SetExpandable(bool pValue);
  bool GetExpandable() const noexcept { return fExpandable; }
  // Whether the rows are shown expandable now.
  bool IsExpandableApplied() const noexcept { return fApplied; }
  // The folder work items started and not yet delivered.
  int32_t PendingFolders() const noexcept { return fPendingFolders; }

  // Finished elements reach the summary in the update batch, after the rows added with them.
  void DoUpdateElement(const Ref<IHierarchicalObject>& pElement, TElementOperation pOperation) override;
  // The result list's columns with the match reason and both digests.
  TMetaDataArray GetDefaultAvailableMetaData() override;
  // The columns the search's filter tests and the list offers become visible.
  void AddColumnsFromSearchFilter();
  // Where the list's search definition comes from: a search's start asks it before the run holds
  // its expressions. Without one the running search's expression serves.
  void SetFilterSource(std::function<Ref<IExpression>()> pSource) { fFilterSource = std::move(pSource); }

protected:
  void SearchStarted() override;
  void NodeAdded(PVirtualNode pNode) override;
  void ItemFinished(const Ref<IMetaDataFormatter>& pElement) override;

private:
  void ApplyExpandable();
  void InitRow(PVirtualNode pNode);
  bool NodeExpanding(PVirtualNode pNode);
  void ChildrenLoaded(const Ref<IHierarchicalObject>& pFolder);

  std::function<Ref<IExpression>()> fFilterSource;
  bool fExpandable = false;
  bool fApplied = false;
  int32_t fPendingFolders = 0;
};

} // namespace kiv
