// The list of a root's largest files: the N largest offers, largest first, by size or by size on
// storage. Scan threads offer every file; an offer below the entry threshold is turned away with
// one atomic read, before any lock. Observers hear of every entry that enters, changes or leaves,
// always after the list's lock is released.
#pragma once

#include "lib/concurrency/Kiv.Generics.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "lib/concurrency/Kiv.ThreadUtils.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace kiv {

class TTopSizeFileList : public TObservableConcurrentList<Ref<IHierarchicalObject>>,
                         public virtual ITopSizeList,
                         public virtual IRefreshable {
  using TBase = TObservableConcurrentList<Ref<IHierarchicalObject>>;

public:
  // The root is held without a reference: it owns the list and disposes it before it goes.
  TTopSizeFileList(IHierarchicalRoot* pRoot, int32_t pMax, bool pUseSizeOnStorage);
  ~TTopSizeFileList() override;

  // ---- ITopSizeList
  // Empties the list, forgets the root and stops the refresh; later offers are ignored.
  void Dispose() override;
  // Drops the entry of the path and every entry below it. A path matches only up to a delimiter:
  // "/data" takes "/data/x" with it but leaves "/data2/x". EInvalidArgumentValue for an empty path.
  void RemovePath(const std::string& pPath) override;
  // With pTopCheckForDuplicates an entry of the same path takes the item's values, also when it
  // shrinks below the threshold; such offers take the lock.
  void Add(const Ref<IHierarchicalObject>& pItem, bool pTopCheckForDuplicates) override;
  // Clears the list and takes a new capacity and key kind.
  void Reset(int32_t pMax, bool pUseSizeOnStorage) override;
  // An enumerator item is stored as a copy; tree nodes and other objects are kept themselves.
  void Add(const Ref<IHierarchicalBase>& pItem, bool pTopCheckForDuplicates);
  using TBase::Add;

  // ---- IRefreshable: drops the entries whose files are gone, on a worker; requests within
  // 500 ms end in one run.
  void Refresh() override;

  // ---- the concurrent list
  void Clear() override;
  // Offers every element with the duplicate check.
  void AddRange(const Ref<IEnumerable<Ref<IHierarchicalObject>>>& pSource) override;
  // The plain list operations, which bypass the order and the duplicate check.
  void SetItem(int32_t pIndex, const Ref<IHierarchicalObject>& pValue) override;
  int32_t Add(const Ref<IHierarchicalObject>& pItem) override;
  int32_t Remove(const Ref<IHierarchicalObject>& pItem) override;
  void Insert(int32_t pIndex, const Ref<IHierarchicalObject>& pItem) override;
  void InsertRange(int32_t pIndex, const std::vector<Ref<IHierarchicalObject>>& pItems) override;
  void Delete(int32_t pIndex) override;
  void DeleteRange(int32_t pIndex, int32_t pCount) override;
  void Reverse() override;
  void Sort(const Ref<IComparer<Ref<IHierarchicalObject>>>& pComparer) override;

  int64_t GetMinSizeNeeded() const { return fMinSizeNeeded.load(std::memory_order_relaxed); }
  int32_t GetMax();
  bool GetUseSizeOnStorage() const { return fUseSizeOnStorage.load(std::memory_order_relaxed); }

protected:
  // The refresh itself. The validity of each entry is asked outside the lock: through the root's
  // operations, all entries at once on the global pool, else one after the other.
  void DoRefresh();
  // How long a refresh waits for the answers of the root's operations.
  static constexpr int cCheckTimeoutMs = 30000;
  // Whether the root can tell that an entry's file is gone (its root operations, or a live root
  // of local paths); without that a refresh changes nothing.
  virtual bool CanCheckValidity();
  // False once the entry's file no longer exists.
  virtual bool CheckIfValid(const Ref<IHierarchicalObject>& pEntry);

private:
  class TRefreshLink;

  int64_t KeyOf(IHierarchicalBase& pItem) const;
  Ref<IRootOperations> RootOperations();
  bool LocalLiveRoot();
  bool RootIsLiveLocked() const;
  // The last entry of the path (SamePath), or none.
  Ref<IHierarchicalObject> FindEntryLocked(const std::string& pFullPath);
  Ref<IHierarchicalObject> FindEntry(const std::string& pFullPath);
  // Takes the item's values, restores the order and reports the change.
  void UpdateEntry(const Ref<IHierarchicalObject>& pEntry, const Ref<IHierarchicalBase>& pItem);
  // A new entry at its place, unless it falls off the end; an entry of the same path takes the
  // offer's values instead. pFullPath: the item's path, when the caller has it already.
  void InsertOffer(const Ref<IHierarchicalBase>& pItem, int64_t pKey, const std::string* pFullPath);
  // Under the write lock: full list → key of the last entry + 1, else 1; and the paths of the
  // entries noted again.
  void UpdateThresholdLocked();
  // Under the write lock: every entry out of the list, handed to the caller to report.
  std::vector<Ref<IHierarchicalObject>> TakeAllLocked();
  // Removes those entries still present under one lock and reports each.
  void RemoveEntries(const std::vector<Ref<IHierarchicalObject>>& pEntries);
  void ReportRemoved(const std::vector<Ref<IHierarchicalObject>>& pEntries);
  bool PathIsBelow(const std::string& pEntryPath, const std::string& pPath) const;

  int32_t fMax;
  std::atomic<int64_t> fMinSizeNeeded{1};
  bool fExcludeSystemFolders;
  char fDelimiter;
  IHierarchicalRoot* fRoot; // guarded by fLock
  Ref<IDisposeToken> fRootDisposeToken;
  std::atomic<bool> fUseSizeOnStorage;
  Ref<TUpdateAggregator> fRefreshAggregator;
  Ref<TRefreshLink> fRefreshLink;
  // Per entry, at its index, the full path of a copy the list keeps (a copy's path stays as set),
  // so that the duplicate check of every file offered does not ask each entry for it; a tree
  // node's path follows renames and is asked each time. Guarded by fLock.
  struct TNotedPath {
    const IHierarchicalObject* first = nullptr;
    std::string second;
    bool WindowsForm = false;
    // Of a POSIX path as SamePath compares it: most offers differ from most entries here.
    size_t Hash = 0;
  };
  std::vector<TNotedPath> fCopyPaths;
  // Beside fCopyPaths, so that an offer is not compared with every entry: the indexes of the noted
  // POSIX copies sorted by hash and the indexes of the other entries. The list's own Insert, Sort
  // and the like move entries without them: until the next change made here the search compares
  // every entry. Guarded by fLock.
  std::vector<std::pair<size_t, uint32_t>> fByHash;
  std::vector<uint32_t> fUnhashed;
  bool fIndexStale = false;
  void MarkIndexStale();
  void IndexPathsLocked();
  bool EntryMatchesLocked(size_t pIndex, const std::string& pFullPath, bool pWindowsForm, size_t pHash);
};

} // namespace kiv
