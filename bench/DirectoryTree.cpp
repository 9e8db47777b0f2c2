// The directory tree on the offscreen platform over a scanned tree (make the 1,000,000-file tree
// with testsupport/tools/make-tree DIR --files 1000000 --dirs 50000 --sparse): prints the peak
// memory of the scan and the heap the tree adds once it shows the scan with its root expanded,
// then times expanding the tree to level 3 and collapsing it again.
//   QT_QPA_PLATFORM=offscreen bench_DirectoryTree DIR [benchmark flags]
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "lib/core/Kiv.MainThread.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "presenters/views/Kiv.RaziRovorAzidodovir.Presenter.DirectoryTree.VirtualTree.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "scan/engine/Vastmere.Custom.Root.h"
#include "scan/engine/Vastmere.FileSystem.Root.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <malloc.h>
#include <sys/resource.h>

#include <condition_variable>
#include <cstdio>
#include <mutex>

using namespace kiv;
using V = TViewType;
using H = THierarchicalObjectType;

namespace {

// What main builds and the benchmark works on. The presenter is given a plain pointer to the view,
// so it has to go first; the member order ensures this too, as members are destroyed from the last
// to the first.
struct TWorld {
  Ref<TDSMCustomRoots> Roots;
  Ref<IHierarchicalRoot> Root;
  std::unique_ptr<TVirtualStringTreeEx> View;
  Ref<TDirectoryTreePresenterVirtualTree> Presenter;
};
// Points at the TWorld on main's stack, because a benchmark function receives nothing but its
// state. It is set before the benchmarks run.
TWorld* gWorld = nullptr;

// Turns a depth below the scanned folder into a limit on vt_DirLevel by adding the root's own
// level: with a root at level 2, Level(3) gives 5 and Level(0) gives 2.
TRecursionLevel Level(double pDepth) {
  const double rootLevel =
      static_cast<double>(gWorld->Root->GetHierarchicalObject()->GetPlainValue(TMetaDataHelper::FromViewType(V::vt_DirLevel)));
  return TRecursionLevel::Create(TMetaDataHelper::FromViewType(V::vt_DirLevel), rootLevel + pDepth, false,
                                 {H::htFolder, H::htFileCollection}, nullptr);
}

void BM_ExpandToLevel3AndCollapse(benchmark::State& pState) {
  auto element = gWorld->Root->GetHierarchicalObject();
  uint64_t nodes = 0;
  for (auto _ : pState) {
    gWorld->Presenter->ExpandToLevel(element, Level(3));
    // Counted between the two calls, so the counter shows the expanded tree and not the collapsed
    // one.
    nodes = gWorld->View->TotalCount();
    gWorld->Presenter->ExpandToLevel(element, Level(0));
  }
  pState.counters["nodes"] = static_cast<double>(nodes);
}
BENCHMARK(BM_ExpandToLevel3AndCollapse)->Unit(benchmark::kMillisecond)->Iterations(5);

// Large blocks are mapped on their own and appear only in hblkhd, so both figures are needed.
size_t HeapInUse() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

} // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: bench_DirectoryTree DIR [benchmark flags]\n");
    return 2;
  }
  // Copied before QApplication and the benchmark library get to edit argv.
  std::string path = argv[1];
  if (path.back() != '/') path += '/';
  QApplication app(argc, argv);
  RegisterFileSystemEnumerators();
  RegisterFileSystemRoots();
  auto options = Make<TKIVVedoZaredGlobalOptions>();
  options->AssignToGlobalInstance();
  options->SetViewMode(TMetaDataHelper::FromViewType(V::vt_Size));
  options->SetSortBy(TMetaDataHelper::FromViewType(V::vt_Size));
  TScanSettings settings;
  settings.NoGUI = false;
  TCustomRoot::SetSettingsProvider([settings] { return settings; });
  std::mutex lock;
  std::condition_variable changed;
  bool finished = false;
  // Registered before the scan starts, since a quick scan could otherwise end unnoticed and leave
  // the wait below hanging. The lambda refers to locals of main, so it is unregistered before they
  // go.
  int32_t action = TPostScanActions::Register([&](const Ref<IHierarchicalRoot>&) {
    std::lock_guard<std::mutex> guard(lock);
    finished = true;
    changed.notify_all();
  });

  TWorld world;
  gWorld = &world;
  world.Roots = Make<TDSMCustomRoots>();
  world.Root = TDSMCustomRoots::Scan(path, Ref<IScanRoots>(world.Roots), false);
  if (!world.Root) return 1;
  {
    std::unique_lock<std::mutex> guard(lock);
    // The predicate covers a scan that finished before this wait began, as well as spurious
    // wakeups.
    changed.wait(guard, [&] { return finished; });
  }
  TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(100));
  struct rusage usage {};
  // ru_maxrss is a high-water mark for the whole process, so it is read before the view exists to
  // keep the view's memory out of it.
  getrusage(RUSAGE_SELF, &usage);
  auto element = world.Root->GetHierarchicalObject();
  // Whatever is allocated from here to the second reading counts as the tree's share, including
  // the widget, the presenter and the first event rounds.
  const size_t before = HeapInUse();
  world.View = std::make_unique<TVirtualStringTreeEx>();
  world.View->resize(800, 600);
  world.Presenter = Make<TDirectoryTreePresenterVirtualTree>(world.View.get(), Ref<IScanRoots>(world.Roots), nullptr,
                                                             TMediaSettings::ScantreePresenterID());
  world.View->show();
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
  const size_t after = HeapInUse();
  std::printf("files: %lld folders: %lld\n", static_cast<long long>(element->GetPlainValue(TMetaDataHelper::FromViewType(V::vt_Files))),
              static_cast<long long>(element->GetPlainValue(TMetaDataHelper::FromViewType(V::vt_Folders))));
  // Both sides of the percentage are in KiB: 52,428,800 added bytes are 51,200 KiB, which against
  // a peak of 1,024,000 KiB prints 5.00 %.
  std::printf("scan peak RSS: %ld KiB\ntree view adds: %zu KiB heap (%.2f %% of the scan's peak), %llu nodes\n",
              usage.ru_maxrss, (after - before) / 1024, 100.0 * static_cast<double>(after - before) / 1024 / usage.ru_maxrss,
              static_cast<unsigned long long>(world.View->TotalCount()));
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The presenter is disposed and released while its view still exists, and the roots it was given
  // are disposed only after both.
  world.Presenter->Dispose();
  world.Presenter = nullptr;
  world.View.reset();
  world.Roots->Dispose();
  TPostScanActions::Unregister(action);
  return 0;
}
