// The virtual tree control on the offscreen platform: 1,000,000 rows under 1,000 parents and
// 250,000 rows in one flat list. Measures expanding one parent of 100,000 children, a full
// expansion of the million rows, scrolling to the end and sorting 250,000 rows by a number and by
// name in natural order; reports the heap bytes per node of the tree itself (nodes and child
// lists, no view) and of the tree with the view's own rows.
#include "shell/namespace/Corvanel.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"

#include <QApplication>
#include <QScrollBar>

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <cstdlib>
#include <memory>
#include <random>
#include <string>
#include <vector>

using namespace kiv;

namespace {

struct TRow {
  uint64_t Size;
  std::string Name;
};

// The presenter's data: one row per node, found by its position when the node is initialised.
struct TRows {
  std::vector<TRow> Parents;
  std::vector<TRow> Children; // the same rows under every parent

  static TRows Make(size_t pParents, size_t pChildren) {
    TRows rows;
    std::mt19937_64 random(42);
    auto row = [&](const char* pStem) {
      uint64_t size = random() % 10'000'000'000ull;
      return TRow{size, std::string(pStem) + std::to_string(random() % 100000) + "_" + std::to_string(size % 977) + ".dat"};
    };
    for (size_t i = 0; i < pParents; ++i) rows.Parents.push_back(row("Folder "));
    for (size_t i = 0; i < pChildren; ++i) rows.Children.push_back(row("file"));
    return rows;
  }

  void Attach(TVirtualStringTreeEx& pTree) {
    pTree.OnInitNode = [this, &pTree](PVirtualNode pParent, PVirtualNode pNode, uint8_t& pStates) {
      if (pParent) {
        pTree.SetNodeData(pNode, &Children[pNode->Index]);
      } else {
        pTree.SetNodeData(pNode, &Parents[pNode->Index]);
        if (!Children.empty()) pStates |= ivsHasChildren;
      }
    };
    pTree.OnInitChildren = [this](PVirtualNode) { return static_cast<uint32_t>(Children.size()); };
    pTree.OnGetText = [&pTree](PVirtualNode pNode, int pColumn) {
      TRow* row = pTree.GetNodeData<TRow>(pNode);
      return pColumn == 1 ? std::to_string(row->Size) : row->Name;
    };
    pTree.OnCompareNodes = [&pTree](PVirtualNode a, PVirtualNode b, int pColumn) {
      auto* x = static_cast<TRow*>(a->Data);
      auto* y = static_cast<TRow*>(b->Data);
      if (pColumn == 1) return x->Size < y->Size ? -1 : x->Size > y->Size ? 1 : 0;
      return CompareStrLogical(x->Name, y->Name);
    };
    // Keys make each sort visit every row once instead of once per comparison.
    pTree.OnGetSortKey = [](PVirtualNode pNode, int pColumn, TSortKey& pKey) {
      auto* row = static_cast<TRow*>(pNode->Data);
      if (pColumn == 1)
        pKey.Number = static_cast<int64_t>(row->Size);
      else
        pKey.Text = NaturalSortKey(row->Name);
      return true;
    };
    pTree.AddColumn("Name", 300);
    pTree.AddColumn("Size", 100, TVTAlignment::taRightJustify);
  }
};

size_t HeapInUse() { return mallinfo2().uordblks + mallinfo2().hblkhd; }

std::unique_ptr<TVirtualStringTreeEx> NewTree(TRows& pRows, uint32_t pRootCount, bool pShow) {
  auto tree = std::make_unique<TVirtualStringTreeEx>();
  tree->SetOption(hoVisible, true);
  tree->resize(800, 600);
  pRows.Attach(*tree);
  tree->SetRootNodeCount(pRootCount);
  if (pShow) {
    tree->show();
    QApplication::processEvents();
  }
  return tree;
}

void BM_ExpandParentOf100000(benchmark::State& pState) {
  TRows rows = TRows::Make(1000, 100'000);
  for (auto _ : pState) {
    pState.PauseTiming();
    auto tree = NewTree(rows, 1000, true);
    PVirtualNode parent = tree->RootNode()->Children[500];
    pState.ResumeTiming();
    tree->SetExpanded(parent, true);
    tree->viewport()->repaint();
    pState.PauseTiming();
    benchmark::DoNotOptimize(tree->TotalCount());
    tree.reset();
    pState.ResumeTiming();
  }
}
BENCHMARK(BM_ExpandParentOf100000)->Unit(benchmark::kMillisecond)->Iterations(5);

void BM_FullExpandMillionRows(benchmark::State& pState) {
  TRows rows = TRows::Make(1000, 1000);
  size_t treeBytes = 0, withView = 0;
  uint64_t nodes = 0;
  for (auto _ : pState) {
    pState.PauseTiming();
    auto tree = NewTree(rows, 1000, false);
    // The tree's own memory: the children exist, the view has not laid them out.
    size_t before = HeapInUse();
    for (PVirtualNode parent : tree->RootNode()->Children) tree->SetChildCount(parent, 1000);
    treeBytes = HeapInUse() - before;
    tree->Clear();
    tree->SetRootNodeCount(1000);
    tree->show();
    QApplication::processEvents();
    before = HeapInUse();
    pState.ResumeTiming();
    tree->FullExpand();
    tree->viewport()->repaint();
    pState.PauseTiming();
    withView = HeapInUse() - before;
    nodes = tree->TotalCount();
    tree.reset();
    pState.ResumeTiming();
  }
  pState.counters["nodes"] = static_cast<double>(nodes);
  pState.counters["tree_bytes_per_node"] = static_cast<double>(treeBytes) / 1'000'000.0;
  pState.counters["with_view_bytes_per_row"] = static_cast<double>(withView) / static_cast<double>(nodes - 1000);
  pState.counters["sizeof_node"] = sizeof(TVirtualNode);
}
BENCHMARK(BM_FullExpandMillionRows)->Unit(benchmark::kMillisecond)->Iterations(2);

void BM_ScrollToEnd(benchmark::State& pState) {
  TRows rows = TRows::Make(250'000, 0);
  auto tree = NewTree(rows, 250'000, true);
  for (auto _ : pState) {
    tree->scrollToTop();
    tree->viewport()->repaint();
    tree->scrollToBottom();
    tree->viewport()->repaint();
  }
  pState.counters["at_end"] = tree->verticalScrollBar()->value() == tree->verticalScrollBar()->maximum();
}
BENCHMARK(BM_ScrollToEnd)->Unit(benchmark::kMillisecond);

// Each iteration flips the direction, so every run is a full sort of shuffled-enough rows.
void SortFlat(benchmark::State& pState, int pColumn) {
  TRows rows = TRows::Make(250'000, 0);
  auto tree = NewTree(rows, 250'000, true);
  for (PVirtualNode node : tree->RootNode()->Children) tree->EnsureInitialized(node);
  int sorts = 0;
  tree->OnStartOperation = [&](TVTOperationKind pKind) { sorts += pKind == TVTOperationKind::okSortTree ? 1 : 0; };
  bool descending = false;
  for (auto _ : pState) {
    pState.PauseTiming();
    // Start from the rows' own order each time.
    tree->SetSortColumn(-1);
    tree->Clear();
    tree->SetRootNodeCount(250'000);
    for (PVirtualNode node : tree->RootNode()->Children) tree->EnsureInitialized(node);
    QApplication::processEvents();
    pState.ResumeTiming();
    tree->SetSortDirection(descending ? TSortDirection::sdDescending : TSortDirection::sdAscending);
    tree->SetSortColumn(pColumn);
    tree->viewport()->repaint();
    descending = !descending;
  }
  pState.counters["sorts"] = sorts;
}
void BM_Sort250000ByNumber(benchmark::State& pState) { SortFlat(pState, 1); }
void BM_Sort250000ByName(benchmark::State& pState) { SortFlat(pState, 0); }
BENCHMARK(BM_Sort250000ByNumber)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_Sort250000ByName)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

int main(int argc, char** argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication application(argc, argv);
  QApplication::setStyle("Fusion");
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
