// One run of the file search: every search path is walked once on the run's own pool, and every
// entry is matched against the definitions of all active searches together; hits go to the result
// lists of the search container or, for the searches a post-pass completes, to the run's
// candidates lists. When the walk is over the post-passes run (the duplicate search, the filter of
// topmost items); when they are over the run is finished.
#pragma once

#include "search/engine/Search.Interfaces.h"
#include "search/engine/Search.WorkItems.h"

#include "model/Kiv.RaziRovorAzidodovir.Search.h"
#include "options/Kiv.Search.FileMatchOptions.h"

#include <functional>
#include <mutex>
#include <vector>

namespace kiv {

class TSearch : public TBaseSearch, public virtual IVMPSearch {
public:
  // Makes the duplicate search's post-pass over the duplicates candidates of a run.
  using TDuplicatesSearchFactory = std::function<Ref<IWorkItem>(
      const Ref<ISearch>& pSearch, const Ref<TFileSearchOptions>& pOptions, const Ref<THierarchicalObjectList>& pCandidates)>;

  TSearch();
  ~TSearch() override;

  // On the main thread. Empty ids keep the active searches of the options.
  void Start(const TPresenterIDs& pSearchIDs) override;
  // Priority and most running threads of a pool: the main program's when the search options
  // inherit them, else the search options' own.
  static void SetThreadPoolLimitations(TWorkerThreadPool* pWorkerThreadPool);
  bool SearchIsRunning() { return GetState() == TSearchState::ssSearching; }

  // ---- IVMPSearch
  Ref<TSearchResultLists> CandidatesLists() override;
  Ref<TFileSearchOptions> GetSearchOptions() override;
  // ---- ISearch
  Ref<TSearchExpressions> GetSearchExpressions() override;
  // ---- IProgressive: percent of the run, -1 while unknown.
  int GetProgress() override;

  // The duplicate finder registers its post-pass here.
  static void SetDuplicatesSearchFactory(TDuplicatesSearchFactory pFactory);
  // The presenter id of the results list, under which the global exclude filter is kept.
  static const TGUID& ResultsListID();

protected:
  void ThreadsDone(bool pWasTerminated) override;

private:
  void RenewSearchOptions();
  THierarchicalEnumeratorFlags GetEnumeratorOptions(const std::vector<TSearchDefinition>& pDefinitions);
  void OnSearchWorkItemDone(const Ref<IWorkItem>& pWorkItem);
  bool NeedsDuplicatesSearch();
  bool NeedsTopmostFilter();
  bool PostSearchWorkItemsFinished();
  bool StartDuplicatesSearchWorkItem();
  void StartTopMostItemsWorkItem();
  void PostSearchWorkItemDone(const Ref<IWorkItem>& pWorkItem);
  int GetScanProgress();
  int GetDuplicatesSearchProgress();
  void DropCandidates();
  void Finish(bool pWasTerminated);

  std::mutex fCandidatesLock;
  Ref<TSearchCollection> fCandidatesLists;
  std::mutex fOptionsLock;
  Ref<TFileSearchOptions> fSearchOptions;
  std::vector<TSearchDefinition> fSearchDefinitions;
  Ref<IWorkItem> fDuplicatesSearchWorkItem;
  Ref<IWorkItem> fTopmostItemsWorkItem;
  std::mutex fCountsLock;
};

// Registers TSearch as the process's ISearch.
void RegisterFileSearch();

} // namespace kiv
