// What completes a search walk: the filter that keeps only the topmost candidates of each branch,
// the children of a folder result filled on demand, and the check whether an item still exists.
#pragma once

#include "search/engine/Search.Interfaces.h"
#include "search/engine/Search.WorkItems.h"

#include "lib/concurrency/Kiv.Threading.h"
#include "lib/concurrency/ThreadPool.h"

namespace kiv {

// One search's candidates: those that lie below (or are) another candidate are dropped, the rest
// go to the search's result list.
class TTopmostWorkItemPerSearch : public TBasicWorkItem {
public:
  TTopmostWorkItemPerSearch(Ref<ICancellationIndicator> pCancellationToken, Ref<THierarchicalObjectList> pCandidatesList,
                            Ref<THierarchicalObjectList> pResultList);
  void DoWork() override;
  std::string ClassName() const override { return "TTopmostWorkItemPerSearch"; }

private:
  Ref<ICancellationIndicator> fToken;
  Ref<THierarchicalObjectList> fCandidatesList;
  Ref<THierarchicalObjectList> fResultList;
};

// The topmost filter of a run: one item per search id on a private pool.
class TTopmostItemsWorkItem : public TBasicWorkItem {
public:
  explicit TTopmostItemsWorkItem(const Ref<IVMPSearch>& pSearch);
  ~TTopmostItemsWorkItem() override;
  void DoWork() override;
  std::string ClassName() const override { return "TTopmostItemsWorkItem"; }
  size_t SubWorkItemCount() const { return fSubWorkItems.size(); }

private:
  void AllSubItemsFinished(bool pTerminated);

  TWorkerThreadPoolRefCounted* fThreadPool;
  Ref<IWorkerThreadPool> fThreadPoolHold;
  IWorkItems fSubWorkItems;
  // Set as the last step of the pool's all-done call, which refers to this item.
  std::atomic<bool> fSubItemsDone{false};
};

// Lists the folder of a folder result and adds one nested result per entry, each folder with the
// size of its whole contents.
class TSearchDirectorySizeWorkItem : public TBasicWorkItem {
public:
  explicit TSearchDirectorySizeWorkItem(Ref<IHierarchicalObject> pObject);
  void DoWork() override;
  const Ref<IHierarchicalObject>& GetObject() const { return fObject; }
  std::string ClassName() const override { return "TSearchDirectorySizeWorkItem"; }

private:
  void AddChildren(const Ref<IHierarchicalEnumerator>& pEnumerator);
  bool SumSubFolder(const Ref<IHierarchicalEnumerator>& pEnumerator);
  bool WaitingPoint();

  Ref<IHierarchicalObject> fObject;
};

// Asks the item's root whether the item still exists and calls one of the handlers.
class TCheckExistenceWorkItem : public TBasicWorkItem {
public:
  TCheckExistenceWorkItem(Ref<IHierarchicalObject> pItem, Ref<ICancellationIndicator> pCancellationToken,
                          TWorkDoneEvent pOnWorkDone, TItemEvent pOnExistanceConfirmed, TItemEvent pOnItemInvalid);
  void DoWork() override;
  std::string ClassName() const override { return "TCheckExistenceWorkItem"; }

private:
  Ref<IHierarchicalObject> fItem;
  Ref<ICancellationIndicator> fToken;
  TItemEvent fOnExistanceConfirmed;
  TItemEvent fOnItemInvalid;
};

} // namespace kiv
