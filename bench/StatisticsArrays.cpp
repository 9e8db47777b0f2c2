// The per-file statistics of a scan: adds to the keyed size arrays and the file-age distribution
// from one and from eight threads (into one shared array, the worst case, and into one array per
// thread, as the scan jobs add), merges of a child array into its parent, and the memory an
// array entry costs (the statistics are the largest memory term of a scan: every ancestor folder
// holds the keys of its subtree).
#include "model/Kiv.FileAge.h"
#include "model/Kiv.RaziRovorAzidodovir.SizeArrays.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

using namespace kiv;

namespace {

std::vector<std::string> Keys(size_t pCount) {
  std::vector<std::string> keys;
  for (size_t i = 0; i < pCount; ++i) keys.push_back(".E" + std::to_string(i));
  return keys;
}

// Every thread adds to the same key of one array: the worst contention, one folder's files.
void BM_ArrayAddOneKey(benchmark::State& state) {
  static Ref<TExtensionSizeArray> array = Make<TExtensionSizeArray>();
  for (auto _ : state) array->AddValues(".DAT", 4000, 4096, 1);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArrayAddOneKey)->Threads(1)->Threads(8)->UseRealTime();

// Threads walk 64 extensions of one array, as a mixed folder gives them.
void BM_ArrayAddManyKeys(benchmark::State& state) {
  static Ref<TExtensionSizeArray> array = Make<TExtensionSizeArray>();
  static const std::vector<std::string> keys = Keys(64);
  size_t i = static_cast<size_t>(state.thread_index()) * 7;
  for (auto _ : state) array->AddValues(keys[i++ % keys.size()], 4000, 4096, 1);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArrayAddManyKeys)->Threads(1)->Threads(8)->UseRealTime();

// Owners by user id, the account name looked up once.
void BM_OwnerAdd(benchmark::State& state) {
  static Ref<TUserSizeArray> array = Make<TUserSizeArray>();
  for (auto _ : state) array->AddOwner(0, 4000, 4096, 1);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OwnerAdd)->Threads(1)->Threads(8)->UseRealTime();

// As a scan adds: each thread (each scan job) into an array of its own, all arrays keying into the
// one table of their root. Throughput should grow with the threads.
void BM_OwnerAddPerThread(benchmark::State& state) {
  static Ref<TSizeArrayKeys> keys = Make<TSizeArrayKeys>();
  auto array = Make<TUserSizeArray>(keys);
  for (auto _ : state) array->AddOwner(0, 4000, 4096, 1);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_OwnerAddPerThread)->Threads(1)->Threads(8)->UseRealTime();

void BM_ArrayAddManyKeysPerThread(benchmark::State& state) {
  static Ref<TSizeArrayKeys> keys = Make<TSizeArrayKeys>();
  static const std::vector<std::string> names = Keys(64);
  auto array = Make<TExtensionSizeArray>(keys);
  size_t i = static_cast<size_t>(state.thread_index()) * 7;
  for (auto _ : state) array->AddValues(names[i++ % names.size()], 4000, 4096, 1);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ArrayAddManyKeysPerThread)->Threads(1)->Threads(8)->UseRealTime();

void BM_FileAgeAdd(benchmark::State& state) {
  static Ref<TFileAgeDistribution> distribution = Make<TFileAgeDistribution>(TFileAges::ConstructDefault());
  static const std::vector<TKivFileTime> dates = [] {
    std::vector<TKivFileTime> d;
    TKivFileTime now = TKivFileTime::Now();
    for (uint64_t days : {0, 3, 20, 100, 300, 500, 5000}) d.emplace_back(now.Date - days * 864000000000ull);
    return d;
  }();
  size_t i = static_cast<size_t>(state.thread_index());
  for (auto _ : state) distribution->AddFileTime(dates[i++ % dates.size()], 4000, 4096, 1);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FileAgeAdd)->Threads(1)->Threads(8)->UseRealTime();

// Each thread its own distribution on the root's one list of bounds, as the scan jobs add.
void BM_FileAgeAddPerThread(benchmark::State& state) {
  static Ref<TFileAges> ages = TFileAges::ConstructDefault();
  auto distribution = Make<TFileAgeDistribution>(Ref<IFileAges>(ages));
  std::vector<TKivFileTime> dates;
  TKivFileTime now = TKivFileTime::Now();
  for (uint64_t days : {0, 3, 20, 100, 300, 500, 5000}) dates.emplace_back(now.Date - days * 864000000000ull);
  size_t i = static_cast<size_t>(state.thread_index());
  for (auto _ : state) distribution->AddFileTime(dates[i++ % dates.size()], 4000, 4096, 1);
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FileAgeAddPerThread)->Threads(1)->Threads(8)->UseRealTime();

// A child's statistics carried into its parent, as each finished folder does at every ancestor.
void BM_ArrayMerge(benchmark::State& state) {
  auto keys = Make<TSizeArrayKeys>();
  auto child = Make<TExtensionSizeArray>(keys);
  for (const std::string& key : Keys(static_cast<size_t>(state.range(0)))) child->AddValues(key, 1, 1, 1);
  auto parent = Make<TExtensionSizeArray>(keys);
  for (auto _ : state) parent->AddArray(child);
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_ArrayMerge)->Arg(4)->Arg(64)->Arg(1024);

// Bytes of one array per entry: its entry store (entries, index, the store object that holds the
// first two entries), and with the array object itself. The key texts live once per root in the
// key table and are not counted.
void BM_BytesPerEntry(benchmark::State& state) {
  auto count = static_cast<size_t>(state.range(0));
  auto keys = Make<TSizeArrayKeys>();
  std::vector<std::string> names = Keys(count);
  for (const std::string& key : names) keys->Intern(key);
  size_t bytes = 0;
  for (auto _ : state) {
    auto array = Make<TExtensionSizeArray>(keys);
    for (const std::string& key : names) array->AddValues(key, 1, 1, 1);
    bytes = array->AllocatedBytes();
    benchmark::DoNotOptimize(bytes);
  }
  state.counters["entry_bytes"] = static_cast<double>(bytes) / static_cast<double>(count);
  state.counters["with_array_bytes"] =
      static_cast<double>(bytes + sizeof(TExtensionSizeArray)) / static_cast<double>(count);
}
BENCHMARK(BM_BytesPerEntry)->Arg(1)->Arg(4)->Arg(16)->Arg(100)->Arg(1000)->Arg(10000);

} // namespace

BENCHMARK_MAIN();
