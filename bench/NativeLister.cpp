// Entries per second of the native batch lister against a bare walk (getdents64 + statx relative
// to the folder's descriptor, nothing else), both on one thread over the same tree, warm cache.
//   make-tree --files 200000 --dirs 20000 /tmp/kiv-tree
//   KIV_BENCH_TREE=/tmp/kiv-tree bench_NativeLister
#include "scan/enumerators/Kiv.Enumerators.NTApi.h"

#include <benchmark/benchmark.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

namespace {

std::string TreePath() {
  const char* path = getenv("KIV_BENCH_TREE");
  return path ? path : "";
}

struct TTotals {
  int64_t Entries = 0;
  int64_t Bytes = 0;
  int64_t Allocated = 0;
};

// The rate, and the totals to compare with limit-scan and du.
void Report(benchmark::State& pState, const TTotals& pTotals) {
  pState.SetItemsProcessed(pState.iterations() * pTotals.Entries);
  pState.counters["entries"] = static_cast<double>(pTotals.Entries);
  pState.counters["bytes"] = static_cast<double>(pTotals.Bytes);
  pState.counters["allocated"] = static_cast<double>(pTotals.Allocated);
}

bool HasTree(benchmark::State& pState, const std::string& pRoot) {
  if (pRoot.empty()) pState.SkipWithError("set KIV_BENCH_TREE to a tree made by make-tree");
  return !pRoot.empty();
}

// What a scan asks of every entry: name, attributes, size, size on disk, date, then the walk down.
void Walk(const kiv::Ref<kiv::IHierarchicalEnumerator>& pEnumerator, TTotals& pTotals) {
  while (pEnumerator->Next()) {
    ++pTotals.Entries;
    benchmark::DoNotOptimize(pEnumerator->GetObjectName());
    benchmark::DoNotOptimize(pEnumerator->GetAttributes());
    benchmark::DoNotOptimize(pEnumerator->GetLastChangeDate());
    if (pEnumerator->IsFolder()) {
      if (auto child = pEnumerator->GetChildHierarchicalEnumerator()) Walk(child, pTotals);
    } else {
      pTotals.Bytes += pEnumerator->GetSize();
      pTotals.Allocated += pEnumerator->GetAllocated();
    }
  }
}

void NativeLister(benchmark::State& state) {
  std::string root = TreePath();
  if (!HasTree(state, root)) return;
  TTotals totals;
  for (auto _ : state) {
    totals = {};
    Walk(kiv::Make<kiv::TNTApiEnumerator>(root, kiv::THierarchicalEnumeratorOptions::Empty()), totals);
  }
  Report(state, totals);
}

struct TDirent {
  uint64_t d_ino;
  int64_t d_off;
  unsigned short d_reclen;
  unsigned char d_type;
  char d_name[];
};

// One batch buffer per level of the walk, allocated once.
void BareWalk(int pFolder, std::vector<std::vector<char>>& pBuffers, size_t pLevel, TTotals& pTotals) {
  if (pBuffers.size() <= pLevel) pBuffers.resize(pLevel + 1);
  if (pBuffers[pLevel].empty()) pBuffers[pLevel].resize(65536);
  for (;;) {
    long n = syscall(SYS_getdents64, pFolder, pBuffers[pLevel].data(), pBuffers[pLevel].size());
    if (n <= 0) break;
    for (long offset = 0; offset < n;) {
      auto* e = reinterpret_cast<TDirent*>(pBuffers[pLevel].data() + offset);
      offset += e->d_reclen;
      if (e->d_name[0] == '.' && (!e->d_name[1] || (e->d_name[1] == '.' && !e->d_name[2]))) continue;
      struct statx st;
      if (statx(pFolder, e->d_name, AT_SYMLINK_NOFOLLOW, STATX_TYPE | STATX_SIZE | STATX_BLOCKS, &st) != 0) continue;
      ++pTotals.Entries;
      if (S_ISDIR(st.stx_mode)) {
        int child = openat(pFolder, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        if (child >= 0) {
          BareWalk(child, pBuffers, pLevel + 1, pTotals);
          close(child);
        }
      } else {
        pTotals.Bytes += static_cast<int64_t>(st.stx_size);
        pTotals.Allocated += static_cast<int64_t>(st.stx_blocks) * 512;
      }
    }
  }
}

void BareGetdentsStatx(benchmark::State& state) {
  std::string root = TreePath();
  if (!HasTree(state, root)) return;
  TTotals totals;
  for (auto _ : state) {
    totals = {};
    int fd = open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    std::vector<std::vector<char>> buffers;
    BareWalk(fd, buffers, 0, totals);
    close(fd);
  }
  Report(state, totals);
}

} // namespace

BENCHMARK(NativeLister)->Unit(benchmark::kMillisecond);
BENCHMARK(BareGetdentsStatx)->Unit(benchmark::kMillisecond);
BENCHMARK_MAIN();
