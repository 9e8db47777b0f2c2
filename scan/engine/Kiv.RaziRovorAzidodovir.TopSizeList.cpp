/*
 * Keeps the offered items with the largest keys, at most fMax of them and largest first, where the
 * key is the size or the allocated size. An offer passes a threshold that is read without the
 * lock, then either updates the entry of the same path or is inserted, which may push out the last
 * entry. Noted paths and a hash index beside the list speed up the search by path and have to
 * follow its changes, all under fLock. Observers are told after that lock is released, because
 * they may read the list. A refresh on a worker drops entries whose files are gone, and Dispose
 * waits for a running one.
 */
#include "scan/engine/Kiv.RaziRovorAzidodovir.TopSizeList.h"
#include "model/Kiv.RaziRovorAzidodovir.RootOperations.Base.h"

#include "lib/core/Kiv.Exceptions.h"
#include "model/Kiv.Generics.DisposeToken.h"
#include "model/Kiv.Hierarchical.Data.h"
#include "lib/io/Kiv.PathUtils.h"
#include "model/Kiv.RaziRovorAzidodovir.Future.CheckIfExists.h"
#include "model/Kiv.RaziRovorAzidodovir.HierarchicalObject.Comparer.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "lib/core/Kiv.StringUtils.h"

#include <algorithm>
#include <cerrno>
#include <sys/stat.h>
#include <limits>

namespace kiv {

namespace {

TMetaData VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

constexpr uint32_t cRefreshInterval = 500;

// Windows volumes keep system files, System Volume Information and the recycle bin out of the
// list.
bool IsSystemItem(IHierarchicalBase& pItem) {
  // Unset attributes say nothing about the item, so then the folder path alone decides.
  TAttributes attributes = pItem.GetAttributes();
  if (!attributes.IsUnset() && attributes.Contains(TAttributes::System)) return true;
  const std::string folder = pItem.GetFormattedString(VT(TViewType::vt_PathWithoutName));
  return FindText(folder, "\\SYSTEM VOLUME INFORMATION") != std::string::npos ||
         FindText(folder, "\\$RECYCLE") != std::string::npos;
}

// Equal for POSIX paths that SamePath holds the same (one trailing delimiter ignored).
size_t PosixPathHash(std::string_view pPath) {
  // "/a/b/" and "/a/b" must get the same hash, or the index search would miss an entry that
  // SamePath accepts.
  if (!pPath.empty() && TPathUtils::IsPathDelimiter(pPath, pPath.size() - 1)) pPath.remove_suffix(1);
  return std::hash<std::string_view>{}(pPath);
}

// The smallest key that beats pKey: 101 for 100. The largest possible value stays as it is, since
// adding one would overflow.
int64_t ThresholdAbove(int64_t pKey) { return pKey == std::numeric_limits<int64_t>::max() ? pKey : pKey + 1; }

} // namespace

// The refresh runs on a worker; this link lets the list wait for a running refresh before it goes.
class TTopSizeFileList::TRefreshLink : public TInterfacedObject {
public:
  explicit TRefreshLink(TTopSizeFileList* pOwner) : fOwner(pOwner) {}
  void Run() {
    // The read lock is held for the whole refresh, so the write lock in Detach is granted only
    // after it has ended. A later Run finds no owner and does nothing.
    TReadLock lock(fLock);
    if (fOwner) fOwner->DoRefresh();
  }
  void Detach() {
    TWriteLock lock(fLock);
    fOwner = nullptr;
  }

private:
  TSlimReaderWriterLock fLock;
  TTopSizeFileList* fOwner;
};

TTopSizeFileList::TTopSizeFileList(IHierarchicalRoot* pRoot, int32_t pMax, bool pUseSizeOnStorage)
    : TBase(TBase::Key(), nullptr, 0), fMax(pMax), fRoot(pRoot), fUseSizeOnStorage(pUseSizeOnStorage) {
  std::string delimiter = pRoot ? pRoot->GetFormattedString(VT(TViewType::vt_PathDelimiter)) : std::string();
  // A root that names no delimiter gets the one its path suggests; without a root the Windows form
  // is assumed.
  if (delimiter.empty()) delimiter = std::string(1, pRoot ? TPath::GetPathDelimiter(pRoot->GetPath()) : '\\');
  fDelimiter = delimiter.front();
  fExcludeSystemFolders = delimiter == "\\";
  // fRoot is a plain pointer; the token tells when the root has been disposed although the pointer
  // is still set.
  if (pRoot) fRootDisposeToken = DisposeTokenOf(pRoot);
  fRefreshLink = Make<TRefreshLink>(this);
  // The callback holds the link and not the list, so a call that comes late meets a detached link
  // instead of a destroyed list.
  Ref<TRefreshLink> link = fRefreshLink;
  fRefreshAggregator = Make<TUpdateAggregator>([link] { link->Run(); }, true, cRefreshInterval, true);
}

TTopSizeFileList::~TTopSizeFileList() = default;

// The setting is atomic because Add computes keys without holding fLock.
int64_t TTopSizeFileList::KeyOf(IHierarchicalBase& pItem) const {
  return fUseSizeOnStorage.load(std::memory_order_relaxed) ? pItem.GetAllocated() : pItem.GetSize();
}

int32_t TTopSizeFileList::GetMax() {
  TReadLock lock(fLock);
  return fMax;
}

// Needs the write lock and a list in its final order. With fMax 3 and keys 50, 40, 30 the
// threshold becomes 31; while there is room it is 1, so that items with key 0 are turned away
// early.
void TTopSizeFileList::UpdateThresholdLocked() {
  const bool full = fMax > 0 && fList.size() >= static_cast<size_t>(fMax);
  fMinSizeNeeded.store(full ? ThresholdAbove(KeyOf(*fList.back())) : 1, std::memory_order_relaxed);
  fCopyPaths.resize(fList.size());
  for (size_t i = 0; i < fList.size(); ++i) {
    IHierarchicalObject* entry = fList[i].Get();
    // A note stands as long as the same entry is at the same index. An insertion at index 2 leaves
    // notes 0 and 1 alone and makes those behind it anew.
    if (fCopyPaths[i].first == entry) continue;
    auto* copy = dynamic_cast<THierarchicalObject*>(entry);
    std::string path = copy ? copy->GetFullPath() : std::string();
    const bool windowsForm = TPathUtils::IsWindowsForm(path);
    const size_t hash = windowsForm ? 0 : PosixPathHash(path);
    // Entries that are not THierarchicalObject copies get a null mark. It matches no entry, so
    // their current path is asked in each search.
    fCopyPaths[i] = {copy ? entry : nullptr, std::move(path), windowsForm, hash};
  }
  IndexPathsLocked();
}

// Rebuilds the whole index, since one insertion or removal shifts the positions behind it. Entries
// without a usable hash, those in Windows form or without a valid note, go to fUnhashed and are
// compared one by one.
void TTopSizeFileList::IndexPathsLocked() {
  fByHash.clear();
  fUnhashed.clear();
  fIndexStale = false;
  for (size_t i = 0; i < fList.size(); ++i) {
    const bool noted = i < fCopyPaths.size() && fCopyPaths[i].first == fList[i].Get();
    if (noted && !fCopyPaths[i].WindowsForm)
      fByHash.emplace_back(fCopyPaths[i].Hash, static_cast<uint32_t>(i));
    else
      fUnhashed.push_back(static_cast<uint32_t>(i));
  }
  // Sorted by hash and then position, as the equal_range in FindEntryLocked requires.
  std::sort(fByHash.begin(), fByHash.end());
}

// Before the change, so that no search after it trusts the index.
void TTopSizeFileList::MarkIndexStale() {
  // The mark stays until IndexPathsLocked runs again; meanwhile FindEntryLocked goes through all
  // entries.
  TWriteLock lock(fLock);
  fIndexStale = true;
}

// This and the following overrides cover the inherited ways to change the list, which do not renew
// the index themselves. A new one needs the same mark before its base call.
void TTopSizeFileList::SetItem(int32_t pIndex, const Ref<IHierarchicalObject>& pValue) {
  MarkIndexStale();
  TBase::SetItem(pIndex, pValue);
}
int32_t TTopSizeFileList::Add(const Ref<IHierarchicalObject>& pItem) {
  MarkIndexStale();
  return TBase::Add(pItem);
}
int32_t TTopSizeFileList::Remove(const Ref<IHierarchicalObject>& pItem) {
  MarkIndexStale();
  return TBase::Remove(pItem);
}
void TTopSizeFileList::Insert(int32_t pIndex, const Ref<IHierarchicalObject>& pItem) {
  MarkIndexStale();
  TBase::Insert(pIndex, pItem);
}
void TTopSizeFileList::InsertRange(int32_t pIndex, const std::vector<Ref<IHierarchicalObject>>& pItems) {
  MarkIndexStale();
  TBase::InsertRange(pIndex, pItems);
}
void TTopSizeFileList::Delete(int32_t pIndex) {
  MarkIndexStale();
  TBase::Delete(pIndex);
}
void TTopSizeFileList::DeleteRange(int32_t pIndex, int32_t pCount) {
  MarkIndexStale();
  TBase::DeleteRange(pIndex, pCount);
}
void TTopSizeFileList::Reverse() {
  MarkIndexStale();
  TBase::Reverse();
}
void TTopSizeFileList::Sort(const Ref<IComparer<Ref<IHierarchicalObject>>>& pComparer) {
  MarkIndexStale();
  TBase::Sort(pComparer);
}

// Moves the entries out so that the caller can report and release them after the lock. The
// threshold drops to 1, or the empty list would go on turning away small offers.
std::vector<Ref<IHierarchicalObject>> TTopSizeFileList::TakeAllLocked() {
  std::vector<Ref<IHierarchicalObject>> taken;
  taken.swap(fList);
  fCopyPaths.clear();
  IndexPathsLocked();
  SyncCount();
  fMinSizeNeeded.store(1, std::memory_order_relaxed);
  return taken;
}

// Must be called without fLock, since observers may read the list.
void TTopSizeFileList::ReportRemoved(const std::vector<Ref<IHierarchicalObject>>& pEntries) {
  for (const Ref<IHierarchicalObject>& entry : pEntries) NotifyObservers(entry, TCollectionChangedAction::caRemoved);
}

void TTopSizeFileList::Dispose() {
  // A refresh that is running finishes first; none starts afterwards.
  fRefreshLink->Detach();
  fRefreshAggregator->Dispose();
  std::vector<Ref<IHierarchicalObject>> removed;
  {
    TWriteLock lock(fLock);
    removed = TakeAllLocked();
    // Without a root RootIsLiveLocked is false, so offers that still arrive are dropped.
    fRoot = nullptr;
  }
  ReportRemoved(removed);
}

void TTopSizeFileList::Clear() {
  std::vector<Ref<IHierarchicalObject>> removed;
  {
    TWriteLock lock(fLock);
    removed = TakeAllLocked();
  }
  ReportRemoved(removed);
}

// The entries were ranked by the old key and cut at the old maximum, so they are removed and the
// items have to be offered again.
void TTopSizeFileList::Reset(int32_t pMax, bool pUseSizeOnStorage) {
  std::vector<Ref<IHierarchicalObject>> removed;
  {
    TWriteLock lock(fLock);
    removed = TakeAllLocked();
    fMax = pMax;
    fUseSizeOnStorage.store(pUseSizeOnStorage, std::memory_order_relaxed);
  }
  ReportRemoved(removed);
}

void TTopSizeFileList::AddRange(const Ref<IEnumerable<Ref<IHierarchicalObject>>>& pSource) {
  if (!pSource) throw EArgumentNilException("pSource");
  for (const Ref<IHierarchicalObject>& item : TDeletionSafeEnumerator<Ref<IHierarchicalObject>>::CreateEnumerable(
           pSource->GetEnumerator()))
    Add(item, true);
}

void TTopSizeFileList::Add(const Ref<IHierarchicalObject>& pItem, bool pTopCheckForDuplicates) {
  Add(Ref<IHierarchicalBase>(pItem), pTopCheckForDuplicates);
}

// With the duplicate check the path is searched before the threshold is applied; without it a
// small offer costs only one comparison and its path is not asked.
void TTopSizeFileList::Add(const Ref<IHierarchicalBase>& pItem, bool pTopCheckForDuplicates) {
  if (!pItem) return;
  const int64_t key = KeyOf(*pItem);
  // An entry that shrank below the threshold must still be found and updated.
  if (!pTopCheckForDuplicates && key < fMinSizeNeeded.load(std::memory_order_relaxed)) return;
  if (fExcludeSystemFolders && IsSystemItem(*pItem)) return;
  if (pTopCheckForDuplicates) {
    const std::string fullPath = pItem->GetFullPath();
    if (Ref<IHierarchicalObject> existing = FindEntry(fullPath)) {
      UpdateEntry(existing, pItem);
      return;
    }
    if (key < fMinSizeNeeded.load(std::memory_order_relaxed)) return;
    // The path is handed on because asking the item for it again would be repeated work.
    InsertOffer(pItem, key, &fullPath);
  } else {
    InsertOffer(pItem, key, nullptr);
  }
}

// Notes can only rule an entry out, first by hash and then by noted path. A match is confirmed
// with the path the entry reports now.
bool TTopSizeFileList::EntryMatchesLocked(size_t pIndex, const std::string& pFullPath, bool pWindowsForm, size_t pHash) {
  const bool noted = pIndex < fCopyPaths.size() && fCopyPaths[pIndex].first == fList[pIndex].Get();
  if (noted && !pWindowsForm && !fCopyPaths[pIndex].WindowsForm && fCopyPaths[pIndex].Hash != pHash) return false;
  if (noted && !SamePath(fCopyPaths[pIndex].second, fCopyPaths[pIndex].WindowsForm, pFullPath, pWindowsForm))
    return false;
  return SamePath(fList[pIndex]->GetFullPath(), pFullPath);
}

Ref<IHierarchicalObject> TTopSizeFileList::FindEntryLocked(const std::string& pFullPath) {
  const bool windowsForm = TPathUtils::IsWindowsForm(pFullPath);
  const size_t hash = windowsForm ? 0 : PosixPathHash(pFullPath);
  // Paths in Windows form have no hash to look up, and a stale index may point to wrong positions.
  // Both cases search every entry from the last to the first.
  if (windowsForm || fIndexStale) {
    for (size_t i = fList.size(); i-- > 0;)
      if (EntryMatchesLocked(i, pFullPath, windowsForm, hash)) return fList[i];
    return nullptr;
  }
  // The last entry of the path, as the search over all of them would find it.
  size_t found = fList.size();
  auto consider = [&](size_t pIndex) {
    if ((found == fList.size() || pIndex > found) && EntryMatchesLocked(pIndex, pFullPath, windowsForm, hash))
      found = pIndex;
  };
  // The comparison looks at the hash alone, so the 0 in the probe has no effect and the range
  // covers every position with that hash.
  auto same = std::equal_range(fByHash.begin(), fByHash.end(), std::pair<size_t, uint32_t>(hash, 0),
                               [](const auto& a, const auto& b) { return a.first < b.first; });
  for (auto it = same.first; it != same.second; ++it) consider(it->second);
  for (uint32_t i : fUnhashed) consider(i);
  return found < fList.size() ? fList[found] : nullptr;
}

Ref<IHierarchicalObject> TTopSizeFileList::FindEntry(const std::string& pFullPath) {
  TReadLock lock(fLock);
  return FindEntryLocked(pFullPath);
}

// Takes the item's values into the entry and restores the order. The entry may leave the list
// between the two steps, so it is looked up again by pointer under the lock.
void TTopSizeFileList::UpdateEntry(const Ref<IHierarchicalObject>& pEntry, const Ref<IHierarchicalBase>& pItem) {
  // Outside the lock: copying values may tell the root's observers, and they may read the list.
  if (pEntry != pItem) {
    pEntry->AssignFrom(pItem);
    // Copying values forgets a copy's full path; the item tells it again.
    if (auto* copy = dynamic_cast<THierarchicalObject*>(pEntry.Get()))
      if (std::string fullPath = pItem->GetFullPath(); !fullPath.empty()) copy->SetFullPath(fullPath);
  }
  {
    TWriteLock lock(fLock);
    if (!RootIsLiveLocked()) return;
    auto it = std::find(fList.begin(), fList.end(), pEntry);
    if (it == fList.end()) return; // removed meanwhile
    const size_t i = static_cast<size_t>(it - fList.begin());
    // Its path was set again above: noted again below.
    if (i < fCopyPaths.size()) fCopyPaths[i] = {};
    const int64_t newKey = KeyOf(*pEntry);
    // The neighbours suffice, as the other entries were in order before. With keys 50, 40, 30 and
    // the middle one grown to 60, 50 < 60 triggers the sort and gives 60, 50, 30.
    const bool outOfOrder =
        (i > 0 && KeyOf(*fList[i - 1]) < newKey) || (i + 1 < fList.size() && KeyOf(*fList[i + 1]) > newKey);
    if (outOfOrder)
      std::stable_sort(fList.begin(), fList.end(), [this](const Ref<IHierarchicalObject>& a, const Ref<IHierarchicalObject>& b) {
        return KeyOf(*a) > KeyOf(*b);
      });
    // Needed even when the order held: in a full list a last entry that shrank from 30 to 10
    // lowers the threshold from 31 to 11.
    UpdateThresholdLocked();
  }
  NotifyObservers(pEntry, TCollectionChangedAction::caChanged);
}

// The caller holds fLock, for reading or writing, because Dispose clears fRoot under it.
bool TTopSizeFileList::RootIsLiveLocked() const {
  return fRoot && !(fRootDisposeToken && fRootDisposeToken->IsDisposed());
}

void TTopSizeFileList::InsertOffer(const Ref<IHierarchicalBase>& pItem, int64_t pKey, const std::string* pFullPath) {
  Ref<IHierarchicalObject> added, evicted; // reported and released after the lock
  // An enumerator item is stored as a copy that keeps the item's full path (a root without a
  // metadata supplier could not tell it later, and removals and the duplicate check go by it).
  // It is made before the lock: setting its values may tell the root's observers.
  Ref<IHierarchicalObject> copy;
  const std::string fullPath = pFullPath ? *pFullPath : pItem->GetFullPath();
  // An item that already is an IHierarchicalObject is stored itself, without a copy.
  if (!Query<IHierarchicalObject>(pItem)) {
    IHierarchicalRoot* root;
    {
      TReadLock lock(fLock);
      if (!RootIsLiveLocked()) return;
      root = fRoot;
    }
    Ref<THierarchicalObject> made = Make<THierarchicalObject>(pItem, root);
    if (!fullPath.empty()) made->SetFullPath(fullPath);
    copy = made;
  }
  // Also without the duplicate check a path the list holds takes the offer's values instead of a
  // second entry: a branch listed again before the scan has finished offers its files again, and
  // a concurrent offer of the path may have come first.
  Ref<IHierarchicalObject> existing;
  // Runs under the write lock and only records what happened in existing, added and evicted; the
  // reports follow after the lock.
  auto insert = [&] {
    if (!fullPath.empty() && (existing = FindEntryLocked(fullPath))) return;
    // Largest first; an offer equal to an entry goes before it.
    size_t position = 0;
    if (!fList.empty()) {
      // Binary search in descending keys. For 45 in 50, 40, 30: mid 1 holds 40, so hi becomes 1;
      // mid 0 holds 50, so lo becomes 1; 45 is not below 40, so it goes to position 1. For 20 the
      // search ends at index 2 and, 20 being below 30, gives position 3.
      size_t lo = 0, hi = fList.size() - 1;
      bool found = false;
      while (lo < hi) {
        const size_t mid = (lo + hi) / 2;
        const int64_t midKey = KeyOf(*fList[mid]);
        if (pKey < midKey) {
          lo = mid + 1;
        } else if (pKey == midKey) {
          position = mid;
          found = true;
          break;
        } else {
          hi = mid;
        }
      }
      if (!found) position = pKey < KeyOf(*fList[hi]) ? hi + 1 : hi;
    }
    // A position at fMax means that the offer ranks behind a full list. The threshold was read
    // without the lock and may have risen since, so this test decides.
    if (fMax <= 0 || position >= static_cast<size_t>(fMax)) return;
    // Compares with the entry at that position only. It also serves offers without a full path,
    // which the search above skips.
    if (position < fList.size() && THierarchicalComparer::Equals(Ref<IHierarchicalBase>(fList[position]), pItem))
      return;
    added = copy ? copy : Query<IHierarchicalObject>(pItem);
    if (!added) added = Make<THierarchicalObject>(pItem, fRoot);
    // The last entry goes before the insertion, so the list does not grow beyond fMax. The
    // position stays valid: with fMax 3 it is at most 2, the end of the shortened list.
    if (fList.size() >= static_cast<size_t>(fMax)) {
      evicted = std::move(fList.back());
      fList.pop_back();
    }
    fList.insert(fList.begin() + static_cast<std::ptrdiff_t>(position), added);
    SyncCount();
    UpdateThresholdLocked();
  };
  {
    TWriteLock lock(fLock);
    if (!RootIsLiveLocked()) return;
    insert();
  }
  if (existing) {
    // UpdateEntry takes the write lock itself, so it can only be called after the block above has
    // released it.
    UpdateEntry(existing, pItem);
    return;
  }
  if (!added) return;
  NotifyObservers(added, TCollectionChangedAction::caAdded);
  // The addition is reported first, so an observer that counts along can be one above fMax for a
  // moment.
  if (evicted) NotifyObservers(evicted, TCollectionChangedAction::caRemoved);
}

// The path itself counts as below. For "/a/b" the entries "/a/b" and "/a/b/c" match but "/a/bc"
// does not, because the character after the prefix must be the delimiter.
bool TTopSizeFileList::PathIsBelow(const std::string& pEntryPath, const std::string& pPath) const {
  // Native paths compare exactly, the Windows form ignoring case.
  const bool exact = fDelimiter == '/';
  auto same = [exact](std::string_view a, std::string_view b) { return exact ? a == b : SameText(a, b); };
  auto startsWith = [exact](std::string_view text, std::string_view prefix) {
    return exact ? text.starts_with(prefix) : TextStartsWith(text, prefix);
  };
  // A path that ends in the delimiter, such as "/", brings that boundary along, so comparing the
  // start is enough.
  if (!pPath.empty() && pPath.back() == fDelimiter) return startsWith(pEntryPath, pPath);
  if (same(pEntryPath, pPath)) return true;
  return pEntryPath.size() > pPath.size() && pEntryPath[pPath.size()] == fDelimiter &&
         same(std::string_view(pEntryPath).substr(0, pPath.size()), pPath);
}

void TTopSizeFileList::RemovePath(const std::string& pPath) {
  // An empty path would match every entry that starts with the delimiter and remove them all.
  if (pPath.empty()) throw EInvalidArgumentValue("pPath", "", "Must not be empty.");
  std::vector<Ref<IHierarchicalObject>> removed;
  {
    TWriteLock lock(fLock);
    // Backwards, so that an erase does not shift the positions still to be visited.
    for (size_t i = fList.size(); i-- > 0;) {
      if (!PathIsBelow(fList[i]->GetFullPath(), pPath)) continue;
      removed.push_back(std::move(fList[i]));
      fList.erase(fList.begin() + static_cast<std::ptrdiff_t>(i));
    }
    if (removed.empty()) return;
    SyncCount();
    UpdateThresholdLocked();
  }
  ReportRemoved(removed);
}

// Finds entries by pointer and not by path, so an entry that took the place of a checked one in
// the meantime stays.
void TTopSizeFileList::RemoveEntries(const std::vector<Ref<IHierarchicalObject>>& pEntries) {
  std::vector<Ref<IHierarchicalObject>> removed;
  {
    TWriteLock lock(fLock);
    for (const Ref<IHierarchicalObject>& entry : pEntries) {
      auto it = std::find(fList.begin(), fList.end(), entry);
      if (it == fList.end()) continue; // gone meanwhile
      removed.push_back(std::move(*it));
      fList.erase(it);
    }
    if (removed.empty()) return;
    SyncCount();
    UpdateThresholdLocked();
  }
  ReportRemoved(removed);
}

void TTopSizeFileList::Refresh() { fRefreshAggregator->Execute(); }

// Null when the root is gone as well as when it has no operations; CheckIfValid then falls back to
// the file system.
Ref<IRootOperations> TTopSizeFileList::RootOperations() {
  TReadLock lock(fLock);
  return RootIsLiveLocked() ? RootOperationsOf(fRoot) : nullptr;
}

bool TTopSizeFileList::LocalLiveRoot() {
  TReadLock lock(fLock);
  if (!RootIsLiveLocked()) return false;
  const std::string path = fRoot->GetPath();
  return fRoot->GetState().Contains(TRootState::rsLive) && !path.empty() && path[0] == '/';
}

bool TTopSizeFileList::CanCheckValidity() { return RootOperations() || LocalLiveRoot(); }

bool TTopSizeFileList::CheckIfValid(const Ref<IHierarchicalObject>& pEntry) {
  if (!pEntry) return false;
  if (Ref<IRootOperations> operations = RootOperations()) return operations->CheckIfValid(pEntry);
  // A file of a local root that its operations do not cover: gone when the path is.
  struct stat status {};
  const std::string path = pEntry->GetFullPath();
  // Only "no such file" counts as gone. A denied access, another error or an empty path keeps the
  // entry, and since lstat does not follow links, a link whose target is missing still exists.
  return path.empty() || lstat(path.c_str(), &status) == 0 || errno != ENOENT;
}

void TTopSizeFileList::DoRefresh() {
  {
    TReadLock lock(fLock);
    if (!fRoot) return;
  }
  if (!CanCheckValidity()) return;
  // The check may touch the disk: it runs on a snapshot, so that offers are not held up.
  std::vector<Ref<IHierarchicalObject>> entries = ToArray();
  // Collected first and removed in one step at the end, so the write lock is not taken while files
  // are checked.
  std::vector<Ref<IHierarchicalObject>> invalid;
  if (RootOperations()) {
    // A share or a cloud store can take long per file: the entries are asked at once, each on
    // the global pool. An answer that does not come in time keeps its entry.
    std::vector<Ref<IFuture<bool>>> checks;
    checks.reserve(entries.size());
    for (const Ref<IHierarchicalObject>& entry : entries) checks.push_back(TCheckIfExists::CreateAndQueue(entry, nullptr));
    // One deadline for all answers, so the waits do not add up per entry. If 300 ms are left, the
    // next answer may take up to 300 ms.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(cCheckTimeoutMs);
    for (size_t i = checks.size(); i-- > 0;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      bool exists = true;
      try {
        // A negative rest would turn into a huge unsigned wait, so it is cut to 0 once the
        // deadline has passed.
        if (checks[i]->TryGetValue(static_cast<uint32_t>(std::max<int64_t>(left.count(), 0)), exists) !=
            TTaskStatus::Completed)
          exists = true;
      } catch (const std::exception&) {
        // A failed check does not prove that the file is gone, so the entry stays.
        exists = true;
      }
      if (!exists) invalid.push_back(entries[i]);
    }
  } else {
    for (size_t i = entries.size(); i-- > 0;)
      if (!CheckIfValid(entries[i])) invalid.push_back(entries[i]);
  }
  if (!invalid.empty()) RemoveEntries(invalid);
}

} // namespace kiv
