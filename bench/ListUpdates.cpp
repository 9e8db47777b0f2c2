// The list presenter's update pipeline on the offscreen platform, over real size-tree folders:
// the main-thread time of one batch of 100,000 additions (the rows a scan adds to the shown
// folder between two runs of the update aggregator), without and with the view on screen, of the
// re-sort of those rows by size in place and with the keys read on a worker, and of filling the
// list with 100,000 computed rows (a full update; the sort that follows runs on a worker).
#include "testsupport/Kiv.Test.Nodes.h"

#include "testsupport/Kiv.Test.Lists.h"
#include "lib/core/Kiv.MainThread.h"
#include "presenters/lists/Kiv.Presenter.Lists.Base.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"

#include <QApplication>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <memory>

using namespace kiv;
using namespace kiv::list_test;
using namespace kiv::nodes_test;
using V = TViewType;

namespace {

constexpr int kRows = 100000;


struct TWorld {
  std::unique_ptr<QApplication> App;
  Ref<TKIVVedoZaredGlobalOptions> Options;
  std::unique_ptr<TRootFixture> Fixture;
  std::vector<Ref<IHierarchicalObject>> Children;

  TWorld() {
    static int argc = 1;
    static char name[] = "bench_ListUpdates";
    static char* argv[] = {name, nullptr};
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    SetMainThread();
    App = std::make_unique<QApplication>(argc, argv);
    Options = Make<TKIVVedoZaredGlobalOptions>();
    Options->AssignToGlobalInstance();
    Fixture = std::make_unique<TRootFixture>();
    // Appended as a scan job does, without the by-name lookup of GetSubFolder.
    Ref<IFolderData> parent(Fixture->Folder());
    for (int i = 0; i < kRows; ++i) {
      auto item = SizedFile((i * 7919) % 1000003, 4096, "folder" + std::to_string(i));
      Children.emplace_back(TCustomFolderData::CreateChild(parent, Fixture->Root.Get(), THierarchicalObjectType::htFolder,
                                                           Ref<IHierarchicalBase>(item)));
    }
  }
  // Made on first use and ended by main: ending the application among the program's static
  // objects crashed in Qt's own clean-up, after the objects it uses were gone.
  static std::unique_ptr<TWorld>& Instance() {
    static std::unique_ptr<TWorld> world;
    return world;
  }
  static TWorld& Get() {
    if (!Instance()) Instance() = std::make_unique<TWorld>();
    return *Instance();
  }
};

// Tells when the computed rows are in, and lets the bench fill the list directly.
class TBenchListPresenter : public TKivVedoZaredListPresenter {
public:
  using TKivVedoZaredListPresenter::TKivVedoZaredListPresenter;
  bool Filled = false;

  void FillList(const Ref<IEnumerable<Ref<IMetaDataFormatter>>>& pRows) override {
    TKivVedoZaredListPresenter::FillList(pRows);
    Filled = true;
  }
};

struct TList {
  TVirtualStringTreeEx View;
  Ref<TSubFolderProvider> Provider = Make<TSubFolderProvider>("Details");
  Ref<TBenchListPresenter> Presenter;

  explicit TList(bool pFilled) {
    Provider->Empty = !pFilled;
    Presenter = Make<TBenchListPresenter>(nullptr, TPresenterID{}, &View, Ref<IListViewModelProvider>(Provider));
    Presenter->SetColumns({{TMetaDataHelper::FromViewType(V::vt_Name), "Name"},
                           {TMetaDataHelper::FromViewType(V::vt_Size), "Size"}});
    Presenter->SortBy(TMetaDataHelper::FromViewType(V::vt_Size));
  }
  ~TList() {
    Presenter->Dispose();
    TMainThreadQueue::CheckSynchronize();
  }
  void Show() {
    Presenter->Update(TWorld::Get().Fixture->Folder(), TUpdateLevel::ualFull);
    TMainThreadQueue::PumpUntil([&] { return Presenter->Filled; }, std::chrono::seconds(60));
  }
};

// On screen, the view also lays out and paints the rows it now has. The counters split the time
// into the presenter's batch (the control's rows included) and the view's layout and paint.
void RunBatchOf100000Additions(benchmark::State& state, bool pShown) {
  using TClock = std::chrono::steady_clock;
  TWorld& world = TWorld::Get();
  TClock::duration batch{}, view{};
  for (auto _ : state) {
    state.PauseTiming();
    auto list = std::make_unique<TList>(false);
    if (pShown) {
      list->View.resize(800, 600);
      list->View.show();
    }
    list->Show();
    QApplication::processEvents();
    for (const auto& child : world.Children) list->Presenter->ReceiveNotification(child, TElementOperation::tvoAdd);
    state.ResumeTiming();
    const auto start = TClock::now();
    list->Presenter->ProcessUpdateQueue();
    const auto batched = TClock::now();
    if (pShown) QApplication::processEvents();
    const auto shown = TClock::now();
    state.PauseTiming();
    batch += batched - start;
    view += shown - batched;
    if (list->View.GetRootNodeCount() != kRows) state.SkipWithError("the batch did not add every row");
    list.reset();
    state.ResumeTiming();
  }
  state.counters["rows"] = kRows;
  auto ms = [](TClock::duration pTime) { return std::chrono::duration<double, std::milli>(pTime).count(); };
  state.counters["batch_ms"] = benchmark::Counter(ms(batch), benchmark::Counter::kAvgIterations);
  if (pShown) state.counters["view_ms"] = benchmark::Counter(ms(view), benchmark::Counter::kAvgIterations);
}

void BM_BatchOf100000Additions(benchmark::State& state) { RunBatchOf100000Additions(state, false); }
BENCHMARK(BM_BatchOf100000Additions)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_BatchOf100000AdditionsShown(benchmark::State& state) { RunBatchOf100000Additions(state, true); }
BENCHMARK(BM_BatchOf100000AdditionsShown)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_ResortOf100000RowsBySize(benchmark::State& state) {
  TWorld::Get(); // the application before the first control
  TList list(true);
  list.Show();
  bool descending = false;
  for (auto _ : state) {
    list.View.SetSortDirection(descending ? TSortDirection::sdDescending : TSortDirection::sdAscending);
    list.View.SortTree();
    descending = !descending;
  }
}
BENCHMARK(BM_ResortOf100000RowsBySize)->Unit(benchmark::kMillisecond)->Iterations(5);

// The same re-sort as the list runs it: the keys are read on a worker while the main thread
// waits in its event loop. CPU is the main thread's share, Time the whole sort.
void BM_ResortOf100000RowsOnAWorker(benchmark::State& state) {
  TWorld::Get();
  TList list(true);
  list.Show();
  TMainThreadQueue::PumpUntil([&] { return !list.Presenter->IsSorting(); }, std::chrono::seconds(60));
  for (auto _ : state) {
    list.View.OnHeaderClick(list.View.GetSortColumn()); // the other direction
    TMainThreadQueue::PumpUntil([&] { return !list.Presenter->IsSorting(); }, std::chrono::seconds(60));
  }
}
BENCHMARK(BM_ResortOf100000RowsOnAWorker)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FillWith100000ComputedRows(benchmark::State& state) {
  TWorld::Get();
  for (auto _ : state) {
    state.PauseTiming();
    auto list = std::make_unique<TList>(true);
    auto rows = list->Provider->ComputeViewModel(Ref<IHierarchicalObject>(TWorld::Get().Fixture->Folder()));
    list->Presenter->SetCurrentHierarchicalObject(TWorld::Get().Fixture->Folder());
    state.ResumeTiming();
    list->Presenter->FillList(rows);
    state.PauseTiming();
    list.reset();
    state.ResumeTiming();
  }
}
BENCHMARK(BM_FillWith100000ComputedRows)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  TWorld::Instance().reset();
  return 0;
}
