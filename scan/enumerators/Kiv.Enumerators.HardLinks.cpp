#include "scan/enumerators/Kiv.Enumerators.HardLinks.h"

#include <algorithm>

namespace kiv {

void THardLinkCounts::BeginScan(bool pEnabled) {
  fEnabled.store(pEnabled);
  fSettled.store(false);
  for (TShard& shard : fShards) {
    std::lock_guard guard(shard.Lock);
    shard.Files.clear();
  }
}

bool THardLinkCounts::Counts(uint64_t pDevice, uint64_t pInode, std::string_view pPath, int64_t pSize,
                             int64_t pAllocated, int32_t pLinks) {
  const TKey key{pDevice, pInode};
  TShard& shard = ShardOf(key);
  const bool settled = fSettled.load(std::memory_order_acquire);
  std::lock_guard guard(shard.Lock);
  auto [found, added] = shard.Files.try_emplace(key);
  TFile& file = found->second;
  if (added || (!settled && pPath < file.Counted)) file.Counted = pPath;
  if (added || file.Counted == pPath) {
    file.Size = pSize;
    file.Allocated = pAllocated;
    file.Links = pLinks;
  }
  return settled && file.Counted == pPath;
}

std::vector<std::string> THardLinkCounts::Settle() {
  std::vector<std::string> counted;
  // Names met from here on are told their part at once; a scan thread still running sees either.
  fSettled.store(true, std::memory_order_release);
  for (TShard& shard : fShards) {
    std::lock_guard guard(shard.Lock);
    for (const auto& [key, file] : shard.Files) counted.push_back(file.Counted);
  }
  std::sort(counted.begin(), counted.end());
  return counted;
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
