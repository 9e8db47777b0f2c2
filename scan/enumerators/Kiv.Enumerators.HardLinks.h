// Which name of a file with several hard links counts the file's bytes in one scan root, so that
// the root counts each file once, as du does.
//
// While a scan runs the first name met counts, and the name whose path sorts first (byte order)
// is noted. When the scan ends (Settle) the bytes move to that name, so the same name counts from
// scan to scan whatever order the threads met them in, and compare and history see no bytes move
// between folders. Afterwards a name of a known file counts only when it is that name, and a file
// met for the first time counts at the first name met.
#pragma once

#include "lib/core/Kiv.Core.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv {

class THardLinkCounts {
public:
  struct TFile {
    int64_t Size = 0, Allocated = 0;
    int32_t Links = 0;
    // The name whose bytes count, and the first by path of the names met, with the folders the
    // scan listed them in (held until the scan ends).
    std::string Counted, First;
    Ref<IInterface> CountedPlace, FirstPlace;
    // Met by a scan of the disk (not a reader of a saved scan): its names are there to look at.
    bool OnDisk = false;
  };
  // Bytes that leave one name for another when the scan ends.
  struct TMove {
    std::string From, To;
    Ref<IInterface> FromPlace, ToPlace;
    int64_t Size = 0, Allocated = 0;
  };

  // A new scan: everything noted is forgotten. Disabled, every name counts in full and nothing is
  // noted.
  void BeginScan(bool pEnabled);
  bool Enabled() const noexcept { return fEnabled.load(std::memory_order_relaxed); }
  // Whether the name at pPath counts the file's bytes; notes the name and the file's values.
  // pPlace: the folder the scan lists the name in, if any.
  bool Counts(uint64_t pDevice, uint64_t pInode, std::string_view pPath, int64_t pSize, int64_t pAllocated,
              int32_t pLinks, const Ref<IInterface>& pPlace = nullptr);
  // The end of the scan: each file counts at its first name by path from now on; the moves that
  // takes.
  std::vector<TMove> Settle();
  bool Settled() const;
  // What was noted of a file (its bytes for a name that counts nothing).
  std::optional<TFile> Find(uint64_t pDevice, uint64_t pInode) const;

private:
  struct TKey {
    uint64_t Device, Inode;
    bool operator==(const TKey&) const = default;
  };
  struct THash {
    size_t operator()(const TKey& pKey) const noexcept {
      return static_cast<size_t>((pKey.Device * 0x9E3779B97F4A7C15ull) ^ pKey.Inode);
    }
  };
  // Scans of link-based backups meet a name with several links at nearly every entry: the
  // threads share the map in parts, not through one lock.
  struct TShard {
    mutable std::mutex Lock;
    std::unordered_map<TKey, TFile, THash> Files;
  };
  static constexpr size_t ShardCount = 16;
  TShard& ShardOf(const TKey& pKey) { return fShards[THash()(pKey) % ShardCount]; }
  const TShard& ShardOf(const TKey& pKey) const { return fShards[THash()(pKey) % ShardCount]; }

  std::array<TShard, ShardCount> fShards;
  std::atomic<bool> fSettled{false};
  std::atomic<bool> fEnabled{false};
};

} // namespace kiv
