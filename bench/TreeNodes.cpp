// Memory of the size tree: builds 10 x 100 x 100 folders (101,010 nodes) as a scan does and
// reports the heap bytes per folder node, without statistics and with statistics by extension
// (one key in every folder). Heap bytes are counted by the replaced global operator new/delete,
// with the allocator's usable size of each block.
#include "testsupport/Kiv.Test.Nodes.h"
#include "model/Kiv.RaziRovorAzidodovir.SizeArrays.h"

#include <benchmark/benchmark.h>

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {

// Measures folder nodes by the change in one running total of live heap bytes. CountedAlloc and
// CountedFree keep that total for the operators below, and BM_FolderNodeBytes reads it before and
// after building three levels of folders through AddFolder. The second reading comes while the
// fixture and its root are still held, and the difference is divided by the number of folders
// added.
std::atomic<int64_t> gLiveBytes{0};

void* CountedAlloc(size_t pSize) {
  // malloc(0) may return null, which would pass for a failed allocation, so an empty request takes
  // one byte.
  void* p = std::malloc(pSize ? pSize : 1);
  if (!p) throw std::bad_alloc();
  gLiveBytes.fetch_add(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  return p;
}
void CountedFree(void* p) noexcept {
  if (!p) return;
  // The size must be asked for before the block is freed. It is the same measure CountedAlloc
  // added, so a block's two entries cancel out.
  gLiveBytes.fetch_sub(static_cast<int64_t>(malloc_usable_size(p)), std::memory_order_relaxed);
  std::free(p);
}

} // namespace

void* operator new(size_t pSize) { return CountedAlloc(pSize); }
void* operator new[](size_t pSize) { return CountedAlloc(pSize); }
void operator delete(void* p) noexcept { CountedFree(p); }
void operator delete[](void* p) noexcept { CountedFree(p); }
// The size passed in is ignored: it is the requested one, while the total was raised by the usable
// one.
void operator delete(void* p, size_t) noexcept { CountedFree(p); }
void operator delete[](void* p, size_t) noexcept { CountedFree(p); }

namespace kiv::nodes_test {
namespace {

using H = THierarchicalObjectType;

Ref<IFolderData> AddFolder(const Ref<IFolderData>& pParent, IHierarchicalRoot* pRoot, int pIndex) {
  Ref<IFolderData> folder = TCustomFolderData::CreateChild(pParent, pRoot, H::htFolder, nullptr);
  // The cast is to a reference, so a folder of another class would throw std::bad_cast rather than
  // yield null.
  dynamic_cast<TBaseHierarchicalObject&>(*folder).SetName("folder " + std::to_string(pIndex));
  return folder;
}

void BM_FolderNodeBytes(benchmark::State& pState) {
  const bool statistics = pState.range(0) != 0;
  for (auto _ : pState) {
    TRootFixture fixture("/data", statistics);
    fixture.Root->IncludeStates({TRootState::rsScanning});
    Ref<IFolderData> root(fixture.Folder());
    // One file node serves all the leaves and is made before the first reading, so its own memory
    // stays out of the result.
    Ref<TFileData> file = SizedFile(100, 4096, "a.txt");
    int64_t before = gLiveBytes.load();
    int64_t folders = 0;
    for (int i = 0; i < 10; ++i) {
      Ref<IFolderData> top = AddFolder(root, fixture.Root.Get(), i);
      for (int j = 0; j < 100; ++j) {
        Ref<IFolderData> middle = AddFolder(top, fixture.Root.Get(), j);
        for (int k = 0; k < 100; ++k) {
          Ref<IFolderData> leaf = AddFolder(middle, fixture.Root.Get(), k);
          if (statistics) leaf->GetExtensionSizeArray()->Add(".txt", Ref<IMetaDataFormatter>(file));
          leaf->AddSizesOf(Ref<IHierarchicalBase>(file));
          if (statistics) leaf->AddSizesOf(Ref<IHierarchicalBase>(file)); // the folder's own key as well
        }
        // The 100 leaves and their middle folder; with one more for each top folder this gives 10
        // x (100 x 101 + 1) = 101,010. The root, made before the first reading, is not counted.
        folders += 101;
      }
      folders += 1;
    }
    int64_t bytes = gLiveBytes.load() - before;
    pState.counters["folders"] = static_cast<double>(folders);
    pState.counters["bytes_per_folder"] = static_cast<double>(bytes) / static_cast<double>(folders);
    // The plain object sizes stand beside the measured figure, to show how much of it lies outside
    // the node itself.
    pState.counters["sizeof_folder_node"] = static_cast<double>(sizeof(TFolderData));
    pState.counters["sizeof_file_node"] = static_cast<double>(sizeof(TFileData));
    pState.counters["sizeof_child_list"] = static_cast<double>(sizeof(TSubFolderList));
    pState.counters["sizeof_extension_array"] = static_cast<double>(sizeof(TExtensionSizeArray));
    benchmark::DoNotOptimize(root->GetSize());
  }
}
// One iteration is enough: the counters are assigned, not summed, so a further pass would only
// overwrite them.
BENCHMARK(BM_FolderNodeBytes)->ArgName("statistics")->Arg(0)->Arg(1)->Iterations(1)->Unit(benchmark::kMillisecond);

} // namespace
} // namespace kiv::nodes_test

BENCHMARK_MAIN();
