// A text file of paths shown as if a search had found them: one path per line becomes a hit of a
// new search with a result tab of its own, titled with the file's name; lines indented by three
// blanks under a name line form groups of duplicates, which go to the duplicate search's list.
// A file with both kinds gives one search for each. On request every path is first checked to
// exist; the others become scan errors.
#pragma once

#include "search/engine/Search.Interfaces.h"
#include "search/engine/Search.Results.h"

#include "lib/concurrency/Kiv.Threading.h"
#include "lib/concurrency/ThreadPool.h"

#include <mutex>
#include <string>
#include <vector>

namespace kiv {

class TFileSearchImportWorkItem : public TBasicWorkItem, public virtual IImportWorkItem {
public:
  TFileSearchImportWorkItem(std::string pFileName, Ref<IPresenterProvider> pPresenterProvider,
                            bool pExcludeNonExistingPaths, TWorkDoneEvent pOnWorkDone);
  ~TFileSearchImportWorkItem() override;

  // Reads the file on the calling thread (the main thread); errors of the file pass on.
  void DoWork() override;
  // The id of the first search the import made (its single paths, or its groups).
  TGUID GetPresenterID() override;
  // Every search id the import made, in the order they were made.
  TPresenterIDs GetPresenterIDs();
  std::string ClassName() const override { return "TFileSearchImportWorkItem"; }

private:
  TFileSearchImportWorkItem(Ref<IKivProgressControl> pProgressDialog, std::string pFileName,
                            Ref<IPresenterProvider> pPresenterProvider, bool pExcludeNonExistingPaths,
                            TWorkDoneEvent pOnWorkDone);

  enum class TKind : uint8_t { Single, Group };
  struct TCandidate {
    Ref<IHierarchicalObject> Object;
    TKind Kind;
  };
  struct TGroupCheck;

  void EnsureSearch(TKind pKind);
  const TGUID& IDOf(TKind pKind) const { return pKind == TKind::Single ? fSinglesID : fGroupsID; }
  void FlushGroup(std::vector<Ref<IHierarchicalObject>>& pMembers);
  void ProcessCandidatesList();
  void AddToResults(const Ref<IHierarchicalObject>& pObject, TKind pKind);
  void AddToScanErrors(const Ref<IHierarchicalObject>& pObject, TKind pKind);
  std::string GetStatusText() const;
  void AllWorkItemsDone(bool pCancelled);

  bool fExcludeNonExistingPaths;
  std::string fFileName;
  Ref<IPresenterProvider> fPresenterProvider;
  Ref<IKivProgressControl> fProgressDialog;
  TPresenterIDs fPresenterIDs;
  TGUID fSinglesID;
  TGUID fGroupsID;
  std::vector<Ref<ISearch>> fSearches;
  Ref<IWorkerThreadPool> fThreadPoolHold;
  TWorkerThreadPoolRefCounted* fThreadPool;
  std::vector<TCandidate> fCandidatesList;
  Ref<IMatchReason> fMatchReason;
};

} // namespace kiv
