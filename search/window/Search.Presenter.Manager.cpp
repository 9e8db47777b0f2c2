/*
 * Adds up the result summaries of the search lists among the given presenter IDs into one new
 * summary, which is a snapshot: later changes in a list do not reach it.
 */
#include "search/window/Search.Presenter.Manager.h"

namespace kiv {

TFileSearchPresenterManager::TFileSearchPresenterManager(Ref<IPresenterView> pView)
    : TPresenterManager<Ref<IHierarchicalObject>>(std::move(pView)) {}

Ref<ISearchResultSummary> TFileSearchPresenterManager::GetSummaryInformation(const TPresenterIDs& pSearchTypes) {
  Ref<ISearchResultSummary> total(Make<TSearchResultSummary>(TGUID{}));
  // The cast picks the presenters by class, which also lets the loop below cast again without a
  // null test.
  auto isSearchList = [](const Ref<IPresenter<Ref<IHierarchicalObject>>>& pPresenter) {
    return dynamic_cast<TKivBaseSearchListPresenter*>(pPresenter.Get()) != nullptr;
  };
  for (const auto& presenter : GetPresentersSupporting({isSearchList}, false, pSearchTypes)) {
    Ref<ISearchResultSummary> summary = dynamic_cast<TKivBaseSearchListPresenter*>(presenter.Get())->GetResultSummary();
    // A list without a summary adds nothing to the totals.
    if (!summary) continue;
    for (TMarkState state : {TMarkState::ms_Checked, TMarkState::ms_Selected, TMarkState::ms_All}) {
      total->InterlockedIncrementNumberOfItems(state, summary->NumberOfItems(state));
      total->InterlockedIncrementSizeOfItems(state, summary->SizeOfItems(state));
    }
  }
  return total;
}

} // namespace kiv
