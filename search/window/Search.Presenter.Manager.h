// The search window's presenter manager: besides holding the presenters it adds up the result
// summaries of several search types' lists, for the window's totals across types.
//
// Main thread only (the summaries' counters are read atomically).
#pragma once

#include "model/Kiv.Presenter.Manager.h"
#include "presenters/views/Kiv.Presenter.SearchList.h"

namespace kiv {

class TFileSearchPresenterManager : public TPresenterManager<Ref<IHierarchicalObject>> {
public:
  explicit TFileSearchPresenterManager(Ref<IPresenterView> pView);

  // A new summary over the search lists registered under the IDs (every one with none), shown or
  // not: their found, checked and selected counts and sizes added up. Other presenters (the status
  // bar, the preview) count nothing.
  Ref<ISearchResultSummary> GetSummaryInformation(const TPresenterIDs& pSearchTypes);
};

} // namespace kiv
