// Refiltering a list by the filter bar over a scanned tree (make the 1,000,000-file tree with
// testsupport/tools/make-tree DIR --files 1000000 --dirs 50000 --sparse): every row the details
// list shows for any folder of the scan is one row, and each benchmark matches all of them
// against one filter input as a refilter does on its worker: the size class "Very Large (>1 GB)"
// and the name pattern "*.log". bench/refilter-vs-find prints them beside find.
//   bench_Refilter DIR [benchmark flags]
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "expressions/Kiv.Expressions.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "presenters/base/Kiv.Presenter.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "ui/frames/filterbar/Kiv.UI.FilterPanelManager.h"
#include "presenters/views/Kiv.ViewModel.Details.h"
#include "scan/engine/Vastmere.Custom.Root.h"
#include "scan/engine/Vastmere.FileSystem.Root.h"

#include <benchmark/benchmark.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

using namespace kiv;
using V = TViewType;

namespace {

std::vector<Ref<IMetaDataFormatter>>* gRows = nullptr;

// The rows of every folder's details list (files and their collections), the folders' own rows included.
void CollectRows(TDetailsViewModelProvider& pProvider, const Ref<IHierarchicalObject>& pFolder, std::vector<Ref<IMetaDataFormatter>>& pRows) {
  Ref<IEnumerable<Ref<IMetaDataFormatter>>> rows = pProvider.ComputeViewModel(pFolder);
  if (!rows) return;
  for (const Ref<IMetaDataFormatter>& row : rows->GetEnumerator()) {
    pRows.push_back(row);
    auto object = Query<IHierarchicalObject>(row);
    if (object && object->GetHierarchicalObjectType() != THierarchicalObjectType::htFile) CollectRows(pProvider, object, pRows);
  }
}

void Refilter(benchmark::State& pState, const char* pColumn, const char* pInput) {
  const TShellColumnId column = TMetaDataHelper::FromViewType(std::string_view(pColumn) == "size" ? V::vt_Size : V::vt_Name);
  Ref<IExpression> condition = TFilterPanelManager::CreateFilterExpression(column, pInput, -1, -1);
  size_t kept = 0;
  for (auto _ : pState) {
    kept = 0;
    for (const Ref<IMetaDataFormatter>& row : *gRows)
      if (TFilterPanelManager::PassesWithMembers(*condition, *row)) ++kept;
    benchmark::DoNotOptimize(kept);
  }
  pState.counters["rows"] = static_cast<double>(gRows->size());
  pState.counters["kept"] = static_cast<double>(kept);
}

} // namespace

BENCHMARK_CAPTURE(Refilter, SizeClass, "size", "Very Large (>1 GB)")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK_CAPTURE(Refilter, NamePattern, "name", "*.log")->Unit(benchmark::kMillisecond)->UseRealTime();

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: bench_Refilter DIR [benchmark flags]\n");
    return 2;
  }
  std::string path = argv[1];
  if (path.back() != '/') path += '/';
  RegisterFileSystemEnumerators();
  RegisterFileSystemRoots();
  auto options = Make<TKIVVedoZaredGlobalOptions>();
  options->AssignToGlobalInstance();
  // Every file is a row, also the small ones.
  options->SetHideSmallFolders(false);
  TScanSettings settings;
  // As the window scans: file rows are kept.
  settings.NoGUI = false;
  TCustomRoot::SetSettingsProvider([settings] { return settings; });
  std::mutex lock;
  std::condition_variable changed;
  bool finished = false;
  int32_t action = TPostScanActions::Register([&](const Ref<IHierarchicalRoot>&) {
    std::lock_guard<std::mutex> guard(lock);
    finished = true;
    changed.notify_all();
  });
  Ref<TDSMCustomRoots> roots = Make<TDSMCustomRoots>();
  Ref<IHierarchicalRoot> root = TDSMCustomRoots::Scan(path, Ref<IScanRoots>(roots), false);
  if (!root) return 1;
  {
    std::unique_lock<std::mutex> guard(lock);
    changed.wait(guard, [&] { return finished; });
  }
  TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(100));
  std::vector<Ref<IMetaDataFormatter>> rows;
  auto provider = Make<TDetailsViewModelProvider>("Details");
  // Off the main thread the provider waits for file rows that are read on demand, as the list's worker does.
  std::thread collect([&] { CollectRows(*provider, AsHierarchicalObject(root->GetHierarchicalObject()), rows); });
  collect.join();
  gRows = &rows;
  std::printf("rows: %zu (files in the scan: %lld)\n", rows.size(),
              static_cast<long long>(root->GetHierarchicalObject()->GetPlainValue(TMetaDataHelper::FromViewType(V::vt_Files))));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  rows.clear();
  roots->Dispose();
  TPostScanActions::Unregister(action);
  return 0;
}
