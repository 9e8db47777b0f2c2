// The shell-style mask matcher of the pattern lists against fnmatch(3) on typical scan names.
//   bench_WildcardMasks
#include "lib/core/Kiv.PatternMatching.h"

#include <benchmark/benchmark.h>

#include <fnmatch.h>

#include <string>
#include <vector>

namespace {

// Three benchmarks match the same 1000 paths, built before timing starts, and report their rate
// per name, not per mask.
std::vector<std::string> Names() {
  std::vector<std::string> names;
  // Indexes divisible by 3 give 334 cache paths, which end in .bin and so fit only the cache mask;
  // the other 666 fit none.
  for (int i = 0; i < 1000; ++i)
    names.push_back("/home/user/projects/item" + std::to_string(i) + (i % 3 ? "/file.txt" : "/cache/data.bin"));
  return names;
}

void CompiledList(benchmark::State& state) {
  auto names = Names();
  // Built outside the timed loop, so parsing the masks is not measured.
  kiv::TCompiledMaskList masks("*.tmp;*.bak;*/cache/*;*.o");
  for (auto _ : state)
    for (const auto& n : names) benchmark::DoNotOptimize(masks.Matches(n));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}

void PatternList(benchmark::State& state) {
  auto names = Names();
  kiv::TPatterns patterns;
  patterns.AssignFromString("*.tmp;*.bak;cache;*.o");
  for (auto _ : state)
    for (const auto& n : names) benchmark::DoNotOptimize(patterns.Matches(n));
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}

void Fnmatch(benchmark::State& state) {
  auto names = Names();
  const char* masks[] = {"*.tmp", "*.bak", "*/cache/*", "*.o"};
  for (auto _ : state)
    for (const auto& n : names) {
      bool hit = false;
      for (const char* m : masks) hit = hit || fnmatch(m, n.c_str(), FNM_CASEFOLD) == 0;
      benchmark::DoNotOptimize(hit);
    }
  state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * names.size()));
}

} // namespace

BENCHMARK(CompiledList);
BENCHMARK(PatternList);
BENCHMARK(Fnmatch);
BENCHMARK_MAIN();
