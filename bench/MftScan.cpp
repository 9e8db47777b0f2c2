// A whole scan (tree, statistics, top list) of one NTFS volume two ways: through its master file
// table read from the image, and through its ntfs-3g mount with the native lister, as bench_scan
// walks it. bench/mft-scan makes a volume of 200,000 files and runs this beside bench_scan.
//
// Environment: KIV_MFT_BENCH_IMAGE (the image or device), KIV_MFT_BENCH_MOUNT (its mount point).
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.NTApi.h"
#include "scan/enumerators/ntfs/Kiv.Enumerators.NTFS.h"
#include "scan/engine/Vastmere.Custom.Root.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdlib>
#include <mutex>

using namespace kiv;

namespace {

struct TTotals {
  int64_t Files = 0, Folders = 0, Size = 0;
};

// Runs one scan to its end and returns the totals of its top folder. The scan reports its end
// through a post-scan action, so this thread sleeps on a condition variable until that action sets
// the flag.
TTotals Scan(const std::string& pPath, THierarchicalEnumeratorFlags pFlags) {
  TScanSettings settings;
  settings.EnumeratorFlags = pFlags;
  // The provider stays installed after this function returns, so it holds its own copy of the
  // settings; a reference would dangle.
  TCustomRoot::SetSettingsProvider([settings] { return settings; });
  std::mutex lock;
  std::condition_variable changed;
  bool finished = false;
  // Registered before the scan starts, so even a very short scan finds the action in place. The
  // action ignores which root finished, so only one scan may run at a time.
  int32_t action = TPostScanActions::Register([&](const Ref<IHierarchicalRoot>&) {
    std::lock_guard<std::mutex> guard(lock);
    finished = true;
    changed.notify_all();
  });
  std::string path = pPath;
  Ref<IHierarchicalEnumerator> enumerator =
      THierarchicalEnumeratorFactory::CreateForPath(path, THierarchicalEnumeratorOptions::Create(pFlags, nullptr), true);
  Ref<TCustomRoot> root = Make<TCustomRoot>(nullptr, enumerator, pPath);
  root->Scan();
  {
    std::unique_lock<std::mutex> guard(lock);
    // The flag is tested under the lock before sleeping, so a scan that ended earlier does not
    // block here and a spurious wakeup does not end the wait.
    changed.wait(guard, [&] { return finished; });
  }
  // The action refers to the lock, condition and flag on this stack frame, so it must be gone
  // before the function returns.
  TPostScanActions::Unregister(action);
  Ref<IHierarchicalElement> folder = root->GetHierarchicalObject();
  auto value = [&](TViewType pType) { return folder->GetPlainValue(TMetaDataHelper::FromViewType(pType)); };
  // Copied into plain integers while the root is still alive, as it is disposed next.
  TTotals totals{value(TViewType::vt_Files), value(TViewType::vt_Folders), value(TViewType::vt_Size)};
  root->Dispose();
  return totals;
}

void Report(benchmark::State& pState, const TTotals& pTotals) {
  pState.counters["files"] = static_cast<double>(pTotals.Files);
  pState.counters["folders"] = static_cast<double>(pTotals.Folders);
  // Decimal megabytes: 5,000,000 bytes show as 5.
  pState.counters["MB"] = static_cast<double>(pTotals.Size) / 1e6;
  pState.counters["files/s"] = benchmark::Counter(static_cast<double>(pTotals.Files), benchmark::Counter::kIsRate);
}

void BM_MftScanOfImage(benchmark::State& pState) {
  const char* image = std::getenv("KIV_MFT_BENCH_IMAGE");
  TTotals totals;
  for (auto _ : pState) totals = Scan(std::string(image) + "/", {THierarchicalEnumeratorFlag::heoUseBackupPrivilege, THierarchicalEnumeratorFlag::heoTrackHardLinksAndADS});
  Report(pState, totals);
}

// The MFT read into the dictionaries alone, without the scan engine.
void BM_MftFillOfImage(benchmark::State& pState) {
  const char* image = std::getenv("KIV_MFT_BENCH_IMAGE");
  int64_t files = 0;
  for (auto _ : pState) {
    // A new root for each iteration, so none reuses the dictionaries filled by the one before.
    auto root = Make<THierarchicalMftRoot>(image, false);
    root->Scan();
    files = static_cast<int64_t>(root->GetFileDictionary()->GetFileCount());
  }
  pState.counters["files"] = static_cast<double>(files);
  pState.counters["files/s"] = benchmark::Counter(static_cast<double>(files), benchmark::Counter::kIsRate);
}

void BM_ScanOfNtfs3gMount(benchmark::State& pState) {
  const char* mount = std::getenv("KIV_MFT_BENCH_MOUNT");
  TTotals totals;
  // Hard links and streams are tracked as in the image scan; only heoUseBackupPrivilege is left
  // out.
  for (auto _ : pState) totals = Scan(std::string(mount) + "/", {THierarchicalEnumeratorFlag::heoTrackHardLinksAndADS});
  Report(pState, totals);
}

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  // The benchmarks build strings from both variables without a null check, so neither may be
  // unset, even when a filter picks just one benchmark.
  if (!std::getenv("KIV_MFT_BENCH_IMAGE") || !std::getenv("KIV_MFT_BENCH_MOUNT")) {
    std::fprintf(stderr, "bench_MftScan: set KIV_MFT_BENCH_IMAGE and KIV_MFT_BENCH_MOUNT (bench/mft-scan does)\n");
    return 2;
  }
  RegisterNTApiEnumerator();
  RegisterMixedFileSystemEnumerator();
  // Wall time is what counts, since Scan sleeps while it waits and CPU time of this thread would
  // leave that out.
  benchmark::RegisterBenchmark("MftScanOfImage", BM_MftScanOfImage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
  benchmark::RegisterBenchmark("MftFillOfImage", BM_MftFillOfImage)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
  benchmark::RegisterBenchmark("ScanOfNtfs3gMount", BM_ScanOfNtfs3gMount)->Unit(benchmark::kMillisecond)->Iterations(3)->UseRealTime();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
