// The treemap job over a synthetic scan tree at 1920 x 1080: layout plus painting with the flat,
// bevelled, cushion and Phong algorithms, for 100,000 and 1,000,000 files, and how long an
// outdated job on the worker pool takes to stop.
//
// The tree has the shape of the benchmark tree generator's output (log-normal file sizes with a
// median near 8 KiB, folders up to 12 deep, a fifth of the files crowded into a few folders).
// "dense" lays every cell out (no paddings, no minimum size); "defaults" uses the control's
// starting settings, which stop at cells below the minimum size and leave small folders unopened.
#include "lib/core/Kiv.MainThread.h"
#include "charts/Kiv.UI.Treemap.Worker.h"
#include "lib/concurrency/ThreadPool.h"

#include <benchmark/benchmark.h>

#include <QFont>
#include <QGuiApplication>
#include <QImage>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <memory>
#include <random>
#include <string>
#include <thread>
#include <vector>

using namespace kiv;

namespace {

struct TNode {
  int64_t Value = 0;
  std::string Caption;
  std::vector<uint32_t> Children;
  bool Folder = false;
};

class TSyntheticTree {
public:
  TSyntheticTree(int32_t pFiles, int32_t pDirs, uint32_t pSeed) {
    std::mt19937_64 rnd(pSeed);
    std::uniform_real_distribution<double> unit(0, 1);
    static const char* words[] = {"alpha", "beta",  "gamma", "delta",   "report", "photo",  "backup",
                                  "data",  "cache", "build", "final",   "draft",  "archive", "notes"};
    static const char* exts[] = {".txt", ".log", ".jpg", ".png", ".pdf", ".cpp", ".h", ".json", ".mp3", ".zip"};
    std::vector<int32_t> depth;
    auto addNode = [&](std::string pCaption, bool pFolder) {
      fNodes.push_back(TNode{0, std::move(pCaption), {}, pFolder});
      return static_cast<uint32_t>(fNodes.size() - 1);
    };
    fNodes.reserve(static_cast<size_t>(pFiles + pDirs + 2));
    addNode("", false); // ID 0 is the "parent" of the root
    std::vector<uint32_t> dirs{addNode("root", true)};
    depth.push_back(0);
    for (int32_t i = 0; i < pDirs; ++i) {
      size_t pick = unit(rnd) < 0.7 ? static_cast<size_t>(rnd() % dirs.size()) : dirs.size() - 1;
      if (depth[pick] >= 12) pick = 0;
      uint32_t id = addNode(std::string(words[rnd() % std::size(words)]) + "_" + std::to_string(i), true);
      fNodes[dirs[pick]].Children.push_back(id);
      dirs.push_back(id);
      depth.push_back(depth[pick] + 1);
    }
    std::lognormal_distribution<double> size(9.0, 2.2);
    for (int32_t i = 0; i < pFiles; ++i) {
      size_t pick;
      if (unit(rnd) < 0.2) {
        double pareto = 1.0 / std::pow(1.0 - unit(rnd), 1.0 / 0.8);
        pick = std::min(static_cast<size_t>(pareto) - 1, dirs.size() - 1);
      } else {
        pick = static_cast<size_t>(rnd() % dirs.size());
      }
      uint32_t id = addNode(std::string(words[rnd() % std::size(words)]) + std::to_string(i) + exts[rnd() % std::size(exts)],
                            false);
      fNodes[id].Value = std::min<int64_t>(static_cast<int64_t>(size(rnd)), int64_t{64} << 20);
      fNodes[dirs[pick]].Children.push_back(id);
    }
    // Folder sizes are their subtrees' sums; children come after their parents.
    for (size_t i = fNodes.size(); i-- > 1;)
      for (uint32_t c : fNodes[i].Children) fNodes[i].Value += fNodes[c].Value;
    // Renumber breadth first, so that a folder's entries lie together as a scanner stores them.
    std::vector<TNode> ordered;
    ordered.reserve(fNodes.size());
    ordered.push_back(TNode{});
    ordered.push_back(std::move(fNodes[1]));
    for (size_t i = 1; i < ordered.size(); ++i) {
      std::vector<uint32_t> children = std::move(ordered[i].Children);
      ordered[i].Children.clear();
      for (uint32_t c : children) {
        ordered[i].Children.push_back(static_cast<uint32_t>(ordered.size()));
        ordered.push_back(std::move(fNodes[c]));
      }
    }
    fNodes = std::move(ordered);
  }

  void Attach(TTreemapWorkItem& pJob, std::atomic<int64_t>* pFetches) const {
    pJob.SetOnGetChildData([this, pFetches](void*, TTreemapElementID parent, int32_t index, TTreemapElementID,
                                            ITreeMapWorkItem*, TTreemapItem& data) {
      uint32_t id = index == -1 ? 1u : fNodes[static_cast<size_t>(parent)].Children[static_cast<size_t>(index)];
      const TNode& n = fNodes[id];
      data.Value = n.Value;
      data.Caption = n.Caption;
      data.HasChildren = n.Folder && !n.Children.empty();
      data.ID = id;
      if (pFetches) pFetches->fetch_add(1, std::memory_order_relaxed);
    });
    pJob.SetOnGetChildCount([this](void*, TTreemapElementID parent, ITreeMapWorkItem*, int32_t& count) {
      count = static_cast<int32_t>(fNodes[static_cast<size_t>(parent)].Children.size());
    });
  }

private:
  std::vector<TNode> fNodes;
};

const TSyntheticTree& Tree(int64_t pFiles) {
  static std::map<int64_t, std::unique_ptr<TSyntheticTree>> trees;
  auto& t = trees[pFiles];
  if (!t) t = std::make_unique<TSyntheticTree>(static_cast<int32_t>(pFiles), static_cast<int32_t>(pFiles / 10), 7);
  return *t;
}

Ref<TPhongProperties> Phong() {
  static Ref<TPhongProperties> p = Make<TPhongProperties>();
  return p;
}

Ref<TTreemapWorkItem> NewJob(const TSyntheticTree& pTree, TPaintAlgorithm pAlgorithm, bool pDense,
                             std::atomic<int64_t>* pFetches) {
  Ref<TTreemapWorkItem> job = Make<TTreemapWorkItem>();
  pTree.Attach(*job, pFetches);
  job->SetZoomRect(TRect{0, 0, 1920, 1080});
  job->SetClientRect(TRect{0, 0, 1920, 1080});
  QFont font("DejaVu Sans");
  font.setPointSize(9);
  job->SetFont(font);
  job->SetPaintAlgorithm(pAlgorithm);
  job->SetPhongShading(Phong());
  job->SetColors(TTreemapColorList(IsCushionAlgorithm(pAlgorithm)
                                       ? TTreemapColorSchemeHelper::GetCushionColors(TTreemapColorScheme::Default)
                                       : TTreemapColorSchemeHelper::GetColors(TTreemapColorScheme::Default)));
  if (pDense) {
    TTreemapFlags flags = DefaultTreemapFlags;
    flags.Exclude(TTreemapFlag::tmfParents);
    job->SetFlags(flags);
    job->SetPadding(0);
    job->SetLayerDependentPadding(0);
    job->SetMinimumSize(0);
  }
  return job;
}

void CountCells(const TSortArrayElement& e, int64_t& pLaidOut, int64_t& pLeaves) {
  for (const TSortArrayElement& c : e.Children) {
    if (c.Width > 0 && c.Height > 0) ++pLaidOut;
    if (!c.Data.HasChildren) ++pLeaves;
    CountCells(c, pLaidOut, pLeaves);
  }
}

// Arguments: files, algorithm, dense.
void BM_LayoutAndPaint(benchmark::State& state) {
  const TSyntheticTree& tree = Tree(state.range(0));
  const auto algorithm = static_cast<TPaintAlgorithm>(state.range(1));
  const bool dense = state.range(2) != 0;
  std::atomic<int64_t> fetches{0};
  int64_t laidOut = 0, leaves = 0;
  for (auto _ : state) {
    fetches = 0;
    Ref<TTreemapWorkItem> job = NewJob(tree, algorithm, dense, &fetches);
    job->DoWork();
    benchmark::DoNotOptimize(job->GetClientBitmap()->constBits());
    state.PauseTiming();
    laidOut = leaves = 0;
    CountCells(*job->GetCachedElements(), laidOut, leaves);
    job = nullptr; // freeing the element tree is not part of the picture
    state.ResumeTiming();
  }
  state.counters["fetched"] = static_cast<double>(fetches.load());
  state.counters["cells_with_area"] = static_cast<double>(laidOut);
  state.counters["files_fetched"] = static_cast<double>(leaves);
}

// How long an outdated job on the worker pool takes to stop once the control's time moves on.
// Argument: milliseconds the job runs before it is made outdated.
void BM_CancelOutdatedJob(benchmark::State& state) {
  const TSyntheticTree& tree = Tree(1000000);
  double worst = 0;
  for (auto _ : state) {
    std::atomic<int64_t> current{1};
    Ref<TTreemapWorkItem> job = NewJob(tree, TPaintAlgorithm::paCushion, true, nullptr);
    job->SetLogicalTime(1);
    job->SetOnGetCurrentLogicalTime([&current](void*, int64_t& l, int64_t& c) { l = c = current.load(); });
    TWorkerPool::GlobalInstance()->AddWorkItem(Ref<IWorkItem>(job.Get()), TPriority::Normal);
    std::this_thread::sleep_for(std::chrono::milliseconds(state.range(0)));
    const TTaskStatus before = job->GetStatus();
    auto start = std::chrono::steady_clock::now();
    current = 2;
    job->WaitFor();
    auto stop = std::chrono::steady_clock::now();
    if (before != TTaskStatus::Running) state.SkipWithError("the job was not running when it was made outdated");
    if (job->GetStatus() != TTaskStatus::Canceled) state.SkipWithError("the job was not cancelled");
    const double seconds = std::chrono::duration<double>(stop - start).count();
    worst = std::max(worst, seconds);
    state.SetIterationTime(seconds);
    TMainThreadQueue::CheckSynchronize();
  }
  state.counters["worst_ms"] = worst * 1000;
}

} // namespace

BENCHMARK(BM_LayoutAndPaint)
    ->ArgNames({"files", "algorithm", "dense"})
    ->ArgsProduct({{100000, 1000000},
                   {int(TPaintAlgorithm::paStandard), int(TPaintAlgorithm::paBevelStyle),
                    int(TPaintAlgorithm::paCushion), int(TPaintAlgorithm::paCushionPhong)},
                   {0, 1}})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_CancelOutdatedJob)->Arg(20)->Arg(50)->Arg(100)->Arg(200)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  SetMainThread();
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
