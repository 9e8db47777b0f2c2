// The folder nodes of the size tree: the folder node with the totals of its sub-tree, its
// children and statistics; the "[Files]" node that holds the totals of a folder's own files when
// the folder also has sub-folders; and the child list with its snapshot enumerators.
//
// Locks: one slim lock per node (the base's fLock). A node never holds its own lock while it
// calls its parent: totals go to the ancestors first (top-down) and then into the node; state
// flags climb after the node's section. Locks nest only from a parent to its children. Totals
// are atomics, readable without any lock.
#pragma once

#include "model/Kiv.Hierarchical.Data.h"
#include "lib/core/Kiv.StringUtils.Matching.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "scan/engine/Vastmere.Custom.SingleFile.h"
#include "model/Vastmere.Interfaces.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class TSizeArrayKeys;

// The files of a saved scan kept outside the tree, a few bytes each, until a folder's files are
// first asked for (a view, an export): they become its file nodes then, once.
class ISavedFiles : public virtual IInterface {
public:
  // The owner and mode a saved scan names for an entry; NoValue where it names none.
  struct TOwner {
    static constexpr uint32_t NoValue = std::numeric_limits<uint32_t>::max();
    uint32_t Uid = NoValue, Gid = NoValue, Mode = NoValue;
    bool operator==(const TOwner&) const = default;
  };
  // One kept file; the name lives as long as the kept files.
  struct TFile {
    std::string_view Name;
    int64_t Size = 0, Allocated = 0;
    TAttributes Attributes;
    TKivFileTime LastChange;
    TOwner Owner;
  };
  using TVisit = std::function<void(const TFile&)>;

  // pFolder's files below it, or below its "[Files]" node beside sub-folders; no totals change.
  virtual void ListFilesOf(const Ref<IFolderData>& pFolder) = 0;
  // Hands each file kept for pFolder to pVisit without making a node; with pListedToo also when
  // they are nodes already. False when there is none to hand.
  virtual bool VisitFilesOf(IFolderData* pFolder, bool pListedToo, const TVisit& pVisit) = 0;
  // The owner and mode the scan names for a folder of its own (all NoValue for none).
  virtual TOwner OwnerOfFolder(IFolderData* pFolder) = 0;
};

// A root that shares one key table among the statistics of all its nodes.
class ISizeArrayKeysProvider : public virtual IInterface {
public:
  virtual Ref<TSizeArrayKeys> GetSizeArrayKeys() = 0;
};

// The children of a folder in the order they were added, and the shortcut to its "[Files]" node.
// It has no lock of its own: the owning folder's lock guards it.
class TSubFolderList : public TInterfacedObject, public virtual ISimpleList<Ref<IFolderData>>, public virtual IDisposable {
public:
  ~TSubFolderList() override;

  // A snapshot: entries may be added or removed while it is walked.
  Ref<IEnumerator<Ref<IFolderData>>> GetEnumerator() override;
  // EArgumentOutOfRangeException for an index outside the list.
  Ref<IFolderData> GetItem(int32_t pIndex) override;
  void SetItem(int32_t pIndex, const Ref<IFolderData>& pValue) override;
  int32_t GetCount() override { return static_cast<int32_t>(fList.size()); }
  int32_t Add(const Ref<IFolderData>& pItem) override;
  // From the end; forgets the "[Files]" node when it is the one. The former index or -1.
  int32_t Remove(const Ref<IFolderData>& pItem) override;
  // Empties the list and removes every former entry from the tree, subtracting nothing.
  void Dispose() override;

  Ref<IFolderData> GetFilesNode() const { return fFilesNode; }
  void SetFilesNode(const Ref<IFolderData>& pNode) { fFilesNode = pNode; }
  // The entries, leaving the list empty.
  std::vector<Ref<IFolderData>> TakeAll();
  const std::vector<Ref<IFolderData>>& Items() const { return fList; }

private:
  Ref<IFolderData> fFilesNode;
  std::vector<Ref<IFolderData>> fList;
};

class TCustomFolderData : public TTreeNode<TContainerHierarchicalElement> {
public:
  // pIsFolder: a folder (htFolder) rather than a file; pAssignFrom: the values to start from.
  TCustomFolderData(const Ref<IFolderData>& pParentFolder, IHierarchicalRoot* pRoot, bool pIsFolder,
                    const Ref<IHierarchicalBase>& pAssignFrom);
  // A folder a scan job makes: no parent yet, and statistics summed only when asked for (see
  // "Statistics of a scanned sub-tree" below).
  struct TSummedOnDemand {};
  TCustomFolderData(TSummedOnDemand, IHierarchicalRoot* pRoot, const Ref<IHierarchicalBase>& pAssignFrom);
  // A root folder: no parent, no source.
  explicit TCustomFolderData(IHierarchicalRoot* pRoot) : TCustomFolderData(nullptr, pRoot, true, nullptr) {}
  ~TCustomFolderData() override;

  // Creates a node of any kind under the parent (none: detached) and tells the observers of a
  // node made from a source, or adds it to pAdded for the caller to tell with others.
  static Ref<IFolderData> CreateChild(const Ref<IFolderData>& pParentFolder, IHierarchicalRoot* pRoot,
                                      THierarchicalObjectType pType, const Ref<IHierarchicalBase>& pAssignFrom,
                                      std::vector<Ref<IHierarchicalObject>>* pAdded = nullptr);
  // A detached copy of a folder's values and statistics.
  static Ref<TCustomFolderData> CreateCopy(const Ref<IFolderData>& pSource);
  virtual Ref<TCustomFolderData> Clone() { return CreateCopy(Ref<IFolderData>(this)); }

  virtual bool HasSubFolders();
  virtual bool IsExpandable();
  bool HasChildOfType(THierarchicalObjectType pType);
  // True while a scan runs in this folder or below (bounded to 250 ms of walking).
  bool IsPending();
  // Marks everything below with fsRemoving, so the scans there stop; with pWait until they have.
  void StopChildScans(bool pWait);
  // Marks the children as leaving and adds the folders among them whose scans go on to pPending.
  void StopScansOfChildren(std::vector<Ref<IFolderData>>& pPending);
  // Before a rescan: the scans below stop, the totals leave the ancestors, the node empties.
  void ClearForRescan();

  // ---- Values (the size and count columns; the rest comes from the metadata cache)
  std::string GetFormattedString(const TShellColumnId& pColumn) override;
  int64_t GetPlainValue(const TShellColumnId& pColumn) override;
  // Shares, rates and the size change as fractions and in pSizeFormat's unit; 0 while removed.
  double GetFormattedValue(const TShellColumnId& pColumn, const TSizeFormat& pSizeFormat);
  // Name, attributes, dates, the supported columns and the statistics; no sizes or counts.
  void AssignFrom(const Ref<IHierarchicalBase>& pSource) override;
  void SetValue(const TMetaData& pViewType, const TVariant& pValue) override;
  std::string GetFullPath() override { return TContainerHierarchicalElement::GetFullPath(); }
  void Dispose() override;
  Ref<IInterface> GetCapability(THierarchicalCapability pCapability) override;
  Ref<IHierarchicalElement> GetSubFolder(const std::string& pSubFolderName, bool pCreate,
                                         THierarchicalObjectType pHierarchicalObjectType) override;
  Ref<IEnumerator<Ref<IHierarchicalElement>>> GetEnumerator() override;
  // The children the level includes; a level with files has the folder's file nodes made on a
  // worker first when there are none yet, and a folder's "[Files]" node adds its files.
  Ref<IFuture<Ref<IEnumerator<Ref<IHierarchicalElement>>>>> GetEnumeratorFiltered(
      const TRecursionLevel& pIncludedObjects) override;

  // ---- IFolderData
  void SetParentFolder(const Ref<IFolderData>& pFolder, bool pUpdate) override;
  void AddChild(const Ref<IFolderData>& pChild) override;
  void RemoveChild(const Ref<IFolderData>& pChild) override;
  TCompressionStates SetAttributes(TAttributes pAttributes) override;
  // Joins pStates to the node's compression state (a change below it), attributes left alone.
  void AddCompression(TCompressionStates pStates) {
    fCompression.fetch_or(static_cast<uint8_t>(pStates.Mask()), std::memory_order_relaxed);
  }
  Ref<ICustomAssocSizeArray> GetExtensionSizeArray() override;
  Ref<ICustomAssocSizeArray> GetUserSizeArray() override;
  // As configured during the scan.
  Ref<IFileAgeDistribution> GetFileAgeDistribution() override;
  Ref<ISimpleList<Ref<IFolderData>>> GetSubItems() override;
  // Copied under the folder's lock.
  std::vector<Ref<IFolderData>> SubItemsSnapshot() override;
  void AddDistribution(const Ref<IDistributionProvider>& pSource) override;
  void RemoveFromTree(bool pSubtractFromParent) override;
  void AddSizesOf(const Ref<IHierarchicalBase>& pItem) override;
  void SubSizesOf(const Ref<IHierarchicalBase>& pItem, bool pNotify) override;
  Ref<IFolderData> GetFilesNode() override;
  Ref<IFolderData> CreateChild(const Ref<IHierarchicalBase>& pEntry) override;
  // pNewData: the totals of the folder's own files as they are now; the difference reaches every
  // ancestor once. A folder with sub-folders gets or passes it to its "[Files]" node.
  void SetNewSize(const Ref<IHierarchicalBase>& pNewData) override;
  void InvalidateMetaData(const TShellColumnId& pColumn, bool pRecursive) override;
  int64_t IncFolderCount() override;
  // The fill of this node's file nodes when the level wants files and there are none yet;
  // none when nothing is to be filled. pFolder's children form the future's value.
  Ref<IFuture<Ref<IEnumerator<Ref<IHierarchicalElement>>>>> CheckFillFiles(const TRecursionLevel& pIncludedObjects,
                                                                           const Ref<IFolderData>& pFolder) override;
  // A compared root: placeholders for what only the compared scan has below this folder, once;
  // pFuture, the folder's fill, is waited for on an imported root.
  void AddComparisonDummies(const Ref<IFuture<Ref<IEnumerator<Ref<IHierarchicalElement>>>>>& pFuture);
  // Bytes that now count here (or no longer do, negative): the node's and every ancestor's totals
  // change, nothing else; the statistics stay where the bytes were counted.
  void ShiftBytes(int64_t pSize, int64_t pAllocated);
  // Creates the file nodes of the folder from its source; runs on a worker.
  void FillFiles();
  // A one-level refresh asked for while the node was held by another refresh or a fill: the
  // holder runs it when it lets the node go, so that no change on disk is lost.
  void RequestRefresh() noexcept { fRefreshRequested.store(true); }
  bool TakeRefreshRequest() noexcept { return fRefreshRequested.exchange(false); }
  bool RefreshRequested() const noexcept { return fRefreshRequested.load(); }
  void Unload(bool pRemoveFromTree, bool pUnlinkFromParent) override;
  // The folder that kept the totals of this node when it was unloaded (its parent then); none
  // while the node is in the tree or after it was removed with its totals.
  Ref<IFolderData> UnloadedInto() const { return fUnloadedInto; }
  // A folder whose scan ends offers its children for unloading to an unattended export run.
  bool ChangeFolderStatesInterlocked(TFolderStates pInclude, TFolderStates pExclude) override;

  // ---- Filling during a scan or a load: what comes in counts in this node only, and a finished
  // sub-tree reaches the parent in one step, so that the work does not grow with the square of
  // the depth (as a walk over every ancestor for every folder would make it).
  // Lists the child here; a folder counts in this node's folder count only.
  void AddChildLocally(const Ref<IFolderData>& pChild);
  // A child made from a source entry and listed with AddChildLocally.
  Ref<IFolderData> CreateChildLocally(const Ref<IHierarchicalBase>& pEntry);
  // An item's totals, statistics, dates and long-path mark in this node only.
  void AddSizesLocally(const Ref<IHierarchicalBase>& pItem);
  // The later of each date, in this node only.
  void RaiseDatesLocally(TKivFileTime pLastAccess, TKivFileTime pLastChange);
  void AddFoldersLocally(int64_t pCount) { AddToFolders(pCount); }
  // A folder without sub-folders takes the files a scan job collected in pFiles (a detached
  // "[Files]" node) as AddSizesLocally would, but its statistics change places with those of
  // pFiles instead of being copied; pFiles is left empty, to collect the next folder's files.
  // False, and nothing changed, unless this node's statistics hold nothing yet and no one else
  // holds them.
  bool TakeFilesLocally(TCustomFolderData& pFiles);
  // Empty statistics, of the kinds the root collects now.
  void ResetStatistics();

  // ---- The blocks a folder takes itself (its list of names), as its entry tells them. They
  // count in the folder's Allocated, and so in its ancestors', once its listing has counted
  // them, and leave with the folder; its "[Files]" node holds only its files.
  int64_t OwnAllocated() const noexcept {
    return static_cast<int64_t>(fOwnBlocks.load(std::memory_order_relaxed)) * 512;
  }
  // What the folder's next listing counts; no total changes.
  void SetOwnAllocated(int64_t pBytes) noexcept { fOwnBlocks.store(OwnBlocksOf(pBytes), std::memory_order_relaxed); }
  // The listing counts them, in this node only (its sub-tree reaches the parent later).
  void AddOwnAllocatedLocally();
  // The blocks as read again: the difference reaches the node and every ancestor.
  void ChangeOwnAllocated(int64_t pBytes);

  // ---- Statistics of a scanned sub-tree. A folder a scan job made keeps only the statistics of
  // what it took in itself (the files of a folder without sub-folders); those of its sub-tree are
  // these and the sub-tree statistics of each child that reached it, summed when they are first
  // asked for (shown, exported, stored) or changed from outside the scan. From then on the
  // folder holds its sub-tree's statistics and keeps them current like any other folder. Most
  // folders are never asked, and so the ancestors do not all keep a copy of every key below.
  bool StatisticsSummedOnDemand() const noexcept { return fStatisticsFlags.load(std::memory_order_acquire) & SumOnDemand; }
  // Sums them now, if they are not held yet.
  void SumStatistics();
  // Sums those of this node and of every node below it that has not summed its own yet,
  // deepest first, so that each folder adds its children's sums once: a reader about to ask
  // every folder of a deep branch would otherwise walk the branch below each of them again.
  void SumBranchStatistics();
  // A node that sums on demand and whose statistics only it holds keeps them packed in one block
  // until they are summed: the "[Files]" node a scan attached, whose files are all counted.
  void PackStatistics();

protected:
  // The statistics of a node: present when the root collects them, else none.
  struct TStatistics {
    Ref<ICustomAssocSizeArray> Extensions;
    Ref<ICustomAssocSizeArray> Users;
    Ref<IFileAgeDistribution> Ages;
  };
  void SetFolderCount(int64_t pValue) { StoreFolders(pValue); }
  // Values, states and statistics of another node (CreateCopy).
  void CopyValuesFrom(const Ref<IFolderData>& pSource);
  // Moves the file nodes listed under the parent below this "[Files]" node, keeping all totals.
  void TakeOverFileNodes();

private:
  static uint32_t OwnBlocksOf(int64_t pBytes) noexcept {
    return static_cast<uint32_t>(std::clamp<int64_t>(pBytes / 512, 0, std::numeric_limits<uint32_t>::max()));
  }
  // The folder count of this node and every ancestor, by pDelta.
  void ChangeFolderCount(int64_t pDelta);
  // The part of RemoveFromTree before the children go: false when the node is gone already.
  bool BeginRemoval(bool pSubtractFromParent, Ref<IFolderData>& pParent, std::vector<Ref<IFolderData>>& pChildren);
  // The removal of the branch below a node whose BeginRemoval has run, depth first on this thread.
  static void RemoveBranch(Ref<TCustomFolderData> pNode, Ref<IFolderData> pParent, std::vector<Ref<IFolderData>> pChildren);
  // A disposed root's large tree, its branches taken apart on several threads; false when the
  // tree is too small to gain from it (nothing is done then).
  bool RemoveDisposedTreeInParallel();
  // Puts the child on the list unless this branch is being removed. A folder that the folder
  // counts take in is counted in this node under the list's lock (the ancestors are left to the
  // caller), so exactly one listing finds no sub-folder before it: the files below then are the
  // folder's own.
  struct TListing {
    bool Counted = false;
    bool FirstWithFiles = false;
  };
  TListing ListChild(const Ref<IFolderData>& pChild);
  // Lists the file nodes a fill made from imported data: below the "[Files]" node when the
  // folder has sub-folders, else below the folder itself; no ancestor's totals change.
  void ListImportedFiles(const std::vector<Ref<IFolderData>>& pFiles);
  // After a listing counted a folder here: the ancestors count it too.
  void ChildFolderCounted(bool pFirstWithFiles);
  // The "[Files]" node a folder with files gets with its first sub-folder outside a scan.
  void CheckCreateFilesNode();
  Ref<IStringEqualityComparer> RootComparer();
  Ref<IFolderData> FindChild(const std::vector<Ref<IFolderData>>& pChildren, const std::string& pName,
                             THierarchicalObjectType pType, IStringEqualityComparer& pComparer);
  // What an item adds to a node and each of its ancestors, read from the item once.
  struct TItemSizes;
  void AddSizesOf(const Ref<IHierarchicalBase>& pItem, const TItemSizes& pSizes, bool pAncestors = true);
  // The node and every ancestor take pNew's totals and statistics in place of pOld's.
  void ReplaceSizes(const Ref<IHierarchicalBase>& pOld, const TItemSizes& pOldSizes, const Ref<IHierarchicalBase>& pNew,
                    const TItemSizes& pNewSizes);
  // pSign 1 adds the item's statistics to the node's, -1 takes them out.
  void ChangeStatistics(const Ref<IHierarchicalBase>& pItem, const TItemSizes& pSizes, int pSign);
  TStatistics* EnsureStatistics();
  // The part of an addition that is not statistics: totals, compression and the long-path mark
  // (the dates are the caller's).
  void AddTotals(int64_t pSize, int64_t pAllocated, int64_t pFiles, int64_t pFolders, int64_t pCompression, bool pLongPaths);
  static TStatistics StatisticsFor(IHierarchicalRoot* pRoot);
  // A statistics column: the no-value marker without the statistics.
  int64_t StatisticsValue(const TShellColumnId& pColumn);
  // The entries directly below: sub-folders and the files of the "[Files]" node.
  int64_t DirectItems();
  Ref<ICustomAssocSizeArray> ImportedArray(bool pUsers);

  // The statistics of the node's sub-tree go into pTarget: for a node that sums on demand, its
  // own and those of every child that reached it, else the ones it holds.
  void AddSubtreeStatisticsTo(const TStatistics& pTarget);
  // Packed statistics (in the .cpp); read under fLock, made and dropped under the write lock.
  struct TPackedStatistics;
  // pStatistics packed; none when they are not all of the program's own kinds.
  static TPackedStatistics* Pack(const TStatistics& pStatistics);
  static void AddPacked(const TStatistics& pTarget, TPackedStatistics& pPacked);
  static void FreePacked(TPackedStatistics* pPacked) noexcept;
  static void AddStatistics(const TStatistics& pTarget, const TStatistics& pSource);
  // The parent sums its statistics before this node's sub-tree leaves it or changes.
  void ParentSumsStatistics();

  // fStatisticsFlags: the node sums its statistics on demand; its sub-tree statistics reached the
  // parent that lists it (they count in the parent's sum).
  static constexpr uint8_t SumOnDemand = 1;
  static constexpr uint8_t ReachedParent = 2;

  Ref<TSubFolderList> fSubItems;           // guarded by fLock; created with the first child
  TStatistics fStatistics;                  // guarded by fLock; empty when the root collects none
  std::atomic<bool> fRefreshRequested{false};
  std::atomic<uint8_t> fStatisticsFlags{0}; // changed under fLock of the node (SumOnDemand) or its parent
  // The own blocks in units of 512 bytes, as the file systems count them: in the space before
  // fPacked, so that the node grows by nothing.
  std::atomic<uint32_t> fOwnBlocks{0};
  TPackedStatistics* fPacked = nullptr;     // owned; only while the node sums on demand
  Ref<IFolderData> fUnloadedInto;           // set once, when the node leaves the tree by Unload
};

class TFolderData : public TCustomFolderData {
public:
  using TCustomFolderData::TCustomFolderData;
};

// The files that lie directly in a folder that also has sub-folders.
class TFileGroupData : public TCustomFolderData {
public:
  // With a source, its values (without its folder count) are the node's.
  TFileGroupData(const Ref<IFolderData>& pParentFolder, IHierarchicalRoot* pRoot, const Ref<IHierarchicalBase>& pAssignFrom);

  THierarchicalObjectType GetHierarchicalObjectType() override { return THierarchicalObjectType::htFileCollection; }
  std::string GetFormattedString(const TShellColumnId& pColumn) override;
  friend class TCustomFolderData;
};

// The filling of a node's file nodes on the global pool; its value is the folder's filtered
// children as they stand when it is read.
class TFillChildrenFuture : public TFuture<Ref<IEnumerator<Ref<IHierarchicalElement>>>> {
public:
  using TElements = Ref<IEnumerator<Ref<IHierarchicalElement>>>;

  TFillChildrenFuture(const Ref<IFolderData>& pSender, const Ref<IFolderData>& pFolder,
                      const TRecursionLevel& pIncludedObjects, TProc pProc);
  static Ref<IFuture<TElements>> CreateAndQueue(const Ref<IFolderData>& pSender, const Ref<IFolderData>& pFolder,
                                                const TRecursionLevel& pIncludedObjects, TProc pProc);
  // The children the level includes (with files: those of its "[Files]" node too), a snapshot.
  static TElements GetFilteredResult(const Ref<IFolderData>& pFolder, const TRecursionLevel& pIncludedObjects);

  void DoWork() override;

protected:
  TElements GetResult() override { return GetFilteredResult(fFolder, fIncludedObjects); }

private:
  Ref<IFolderData> fSender;
  Ref<IFolderData> fFolder;
  Ref<IHierarchicalRoot> fRoot;
  TRecursionLevel fIncludedObjects;
  TProc fProc;
};

} // namespace kiv
