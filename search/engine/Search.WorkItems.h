// The walk of a search: one work item lists a folder of a search path and everything below it,
// matches every entry against the definitions of all active searches together and hands each hit
// to the result list or the candidates list of its search. A sub-folder is walked on the same
// thread or left to a new work item on another worker, as the traversal options decide.
#pragma once

#include "search/engine/Search.Interfaces.h"
#include "search/engine/Search.Settings.h"

#include "model/Kiv.Hierarchical.Data.h"
#include "options/Kiv.Search.FileMatchOptions.h"
#include "lib/concurrency/Kiv.Threading.h"

#include <bitset>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

enum class TSpawnThreads : uint8_t { Never, IfNoMatch, Always };

using TItemEvent = std::function<void(const Ref<IHierarchicalObject>&)>;

struct TSearchWorkItemParameters {
  std::string Path;
  Ref<IVMPSearch> Search;
  THierarchicalEnumeratorFlags EnumeratorOptions;
  std::vector<TSearchDefinition> SearchDefinitions;
  Ref<ICancellationIndicator> CancellationToken;
  // Read once when the top-level item is made, so that no entry asks the options again.
  TSearchGlobalSettings Settings;

  static TSearchWorkItemParameters Create(std::string pPath, Ref<IVMPSearch> pSearch,
                                          THierarchicalEnumeratorFlags pEnumeratorOptions,
                                          std::vector<TSearchDefinition> pSearchDefinitions,
                                          Ref<ICancellationIndicator> pCancellationToken);
};

// Per search, whether it may still match and whether it still needs the walk below the current
// entry; and how many threads the walk may use.
struct TTraversalOptions {
  // More definitions than this are refused.
  static constexpr size_t MaxSearches = 256;

  std::shared_ptr<const TPresenterIDs> AllSearchIDs;
  std::bitset<MaxSearches> SearchesToStopTraversing;
  std::bitset<MaxSearches> SearchesToStopMatching;
  TSpawnThreads SpawnThreads = TSpawnThreads::Always;
  bool FoldersIncluded = false;
  bool TraverseFoldersBeforeMatching = false;
  bool Initialized = false;

  static TTraversalOptions Create(const std::vector<TSearchDefinition>& pSearchDefinitions);
  // EInvalidOperation "Cannot assign from uninitialized TTraversalOptions".
  void Assign(const TTraversalOptions& pSource);
  void MakeSingleThreaded();
  void ResetOptimizationSettings();
  // An id that belongs to no definition is ignored.
  void StopTraversing(const TGUID& pPresenterID);
  void StopMatching(const TGUID& pPresenterID);
  void StopTraversingAt(size_t pIndex) { SearchesToStopTraversing.set(pIndex); }
  void StopMatchingAt(size_t pIndex) { SearchesToStopMatching.set(pIndex); }
  // Every search has asked to stop.
  bool CanStopTraversing() const;
  bool CanStopMatching(const TGUID& pPresenterID) const;
  bool CanStopMatchingAt(size_t pIndex) const { return SearchesToStopMatching.test(pIndex); }

private:
  void ApplyOptimizationSettings(bool pNeedsFolderValues);
  size_t IndexOf(const TGUID& pPresenterID) const;
};

struct TMatch {
  TSearchDefinition SearchDefinition;
  Ref<IMatchResult> MatchResult;
  bool UseCandidatesList = false;

  static TMatch Create(const TSearchDefinition& pSearchDefinition, const Ref<IMatchResult>& pMatchResult,
                       const TTraversalOptions& pCurrentTraversalOptions);
};

class TSearchWorkItem : public TBasicWorkItem, public virtual ISearchWorkItem {
public:
  explicit TSearchWorkItem(const TSearchWorkItemParameters& pSearchWorkItemParameters);
  // A sub-folder: the parent's parameters, work-done event and traversal options; pRoot none for
  // the parent's root.
  static Ref<TSearchWorkItem> CreateForSubFolder(TSearchWorkItem& pParent, Ref<IHierarchicalEnumerator> pEnumerator,
                                                 Ref<IHierarchicalRoot> pRoot);
  ~TSearchWorkItem() override;

  void DoWork() override;
  std::string GetPath() override { return fInitialParameters->Path; }
  TItemCount GetNumberOfProcessedItems() override { return fNumberOfProcessedItems; }
  std::string ClassName() const override { return "TSearchWorkItem"; }
  // Shares the parameters of a parent item.
  TSearchWorkItem(std::shared_ptr<const TSearchWorkItemParameters> pParameters, Ref<ICancellationIndicator> pToken);

protected:
  void Terminate() override;

private:

  bool WaitingPoint();
  bool PrepareTraversal();
  void Traverse(const Ref<IHierarchicalEnumerator>& pEnumerator, const TTraversalOptions& pOptions);
  void Descend(const Ref<IHierarchicalEnumerator>& pEntry, TTraversalOptions& pOptions, bool pMatched);
  void ProcessMatch(const Ref<IHierarchicalEnumerator>& pEntry, const TMatch& pMatch);
  Ref<IHierarchicalObject> CreateResultObject(const Ref<IHierarchicalEnumerator>& pEntry);
  bool CanTraverse(IHierarchicalEnumerator& pEntry);
  Ref<IHierarchicalRoot> GetSearchRoot(const std::string& pPath);
  const std::vector<TSearchDefinition>& GetSearchDefinitions() const { return fInitialParameters->SearchDefinitions; }
  void AddScanError(const std::string& pPath, const std::string& pMessage, uint32_t pErrorCode);
  bool UseCachingEnumerator();
  // The walk's top enumerator: summing up folders for the searches that match them, caching
  // values that are costly to read more than once.
  Ref<IHierarchicalEnumerator> Decorated(const Ref<IHierarchicalEnumerator>& pEnumerator);
  // The index server's answer for the item's path, when the options name a server that has one.
  Ref<IHierarchicalEnumerator> AskIndexServer();
  void ShowPathError(const std::string& pMessage);

  std::shared_ptr<const TSearchWorkItemParameters> fInitialParameters;
  Ref<IHierarchicalRoot> fSearchRoot;
  Ref<IHierarchicalEnumerator> fEnumerator;
  bool fIndexed = false;
  TTraversalOptions fTraversalMode;
  TItemCount fNumberOfProcessedItems;
  IWorkItems fSubWorkItems;
};

// A free-standing object with the values and the full path of an enumerator's current entry.
Ref<THierarchicalObject> CreateObjectFromEntry(const Ref<IHierarchicalEnumerator>& pEntry, IHierarchicalRoot* pRoot);

// Whether the entry of an enumerator is a ZIP archive the walk may descend into.
bool IsZipFileName(const std::string& pName);

} // namespace kiv
