/*
 * Records, by device and inode, which path carries a file's bytes, in shards that are locked one
 * at a time. BeginScan empties them, Counts fills them while names are met, and Settle then hands
 * the bytes to the smallest path noted and returns the moves this takes.
 */
#include "scan/enumerators/Kiv.Enumerators.HardLinks.h"

#include "lib/concurrency/Kiv.ParallelWork.h"

#include <sys/stat.h>

#include <algorithm>
#include <iterator>

namespace kiv {

namespace {

bool NamesFile(const std::string& pPath, uint64_t pDevice, uint64_t pInode) {
  struct stat st {};
  // lstat keeps a symbolic link that now stands at the path from passing for the file it leads to.
  return lstat(pPath.c_str(), &st) == 0 && st.st_dev == pDevice && st.st_ino == pInode;
}

} // namespace

void THardLinkCounts::BeginScan(bool pEnabled) {
  fEnabled.store(pEnabled);
  fSettled.store(false);
  for (TShard& shard : fShards) {
    std::lock_guard guard(shard.Lock);
    shard.Files.clear();
  }
}

bool THardLinkCounts::Counts(uint64_t pDevice, uint64_t pInode, std::string_view pPath, int64_t pSize,
                             int64_t pAllocated, int32_t pLinks, const Ref<IInterface>& pPlace) {
  const TKey key{pDevice, pInode};
  TShard& shard = ShardOf(key);
  const bool settled = fSettled.load(std::memory_order_acquire);
  std::lock_guard guard(shard.Lock);
  // An existing record is left as it is, so this one lookup both finds and creates.
  auto [found, added] = shard.Files.try_emplace(key);
  TFile& file = found->second;
  if (added) {
    file.Counted = pPath;
    file.First = pPath;
    if (!settled) file.CountedPlace = file.FirstPlace = pPlace;
    file.OnDisk = !settled;
  } else if (!settled && pPath < file.First) {
    file.First = pPath;
    file.FirstPlace = pPlace;
  } else if (settled && file.OnDisk && file.Counted != pPath && !NamesFile(file.Counted, pDevice, pInode)) {
    // The name that counted was renamed or deleted since: this one counts from now on.
    file.Counted = pPath;
    file.First = pPath;
  }
  // Names that count nothing leave the sizes alone; a repeated call for the counting path
  // refreshes them.
  if (file.Counted == pPath) {
    file.Size = pSize;
    file.Allocated = pAllocated;
    file.Links = pLinks;
  }
  return file.Counted == pPath;
}

std::vector<THardLinkCounts::TMove> THardLinkCounts::Settle() {
  std::vector<TMove> moves;
  std::mutex movesLock;
  // Names met from here on are told their part at once.
  fSettled.store(true, std::memory_order_release);
  // The scan waits for this before it ends: the parts are gone through on a few threads.
  std::atomic<size_t> next{0};
  RunOnThreads(4, [&] {
    std::vector<TMove> found;
    for (size_t i; (i = next.fetch_add(1)) < ShardCount;) {
      TShard& shard = fShards[i];
      std::lock_guard guard(shard.Lock);
      for (auto& [key, file] : shard.Files) {
        // Taken out before the comparison, so the record lets go of its folder nodes even when
        // nothing moves.
        Ref<IInterface> from = std::move(file.CountedPlace), to = std::move(file.FirstPlace);
        if (file.Counted == file.First) continue;
        // A file met as /b/x and then as /a/x yields a move from /b/x to /a/x.
        found.push_back({file.Counted, file.First, std::move(from), std::move(to), file.Size, file.Allocated});
        file.Counted = file.First;
      }
    }
    // Moves are gathered locally first, so this lock is held just once at the end of the work.
    std::lock_guard guard(movesLock);
    std::move(found.begin(), found.end(), std::back_inserter(moves));
  });
  return moves;
}

bool THardLinkCounts::Settled() const { return fSettled.load(std::memory_order_acquire); }

std::optional<THardLinkCounts::TFile> THardLinkCounts::Find(uint64_t pDevice, uint64_t pInode) const {
  const TKey key{pDevice, pInode};
  const TShard& shard = ShardOf(key);
  std::lock_guard guard(shard.Lock);
  auto found = shard.Files.find(key);
  if (found == shard.Files.end()) return std::nullopt;
  return found->second;
}

} // namespace kiv
