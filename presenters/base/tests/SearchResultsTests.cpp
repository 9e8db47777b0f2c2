// A search over a scanned temporary tree: it collects what it finds into the search container's
// result list of its identifier, the result-list view model shows exactly that list, a deleted
// result leaves list and rows, and a refresh of the scan reaches the list's observers.
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "testsupport/Kiv.Test.Scan.h"

#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "lib/core/Kiv.MainThread.h"
#include "model/Kiv.RaziRovorAzidodovir.Lists.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "model/Kiv.RaziRovorAzidodovir.Search.h"
#include "presenters/base/Kiv.ViewModel.Resultlist.h"
#include "lib/concurrency/ThreadPool.h"
#include "scan/engine/Vastmere.FileSystem.Root.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <mutex>

using namespace kiv;
using namespace kiv::scan_test;
using Op = TElementOperation;
using TObject = Ref<IHierarchicalObject>;

namespace {

const TGUID SearchId{0x51A4C0DE, 0x74, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 1}};

// Finds the files with an extension below a scanned root: one work item per top-level folder,
// each found file is the scan's own node for it (file nodes are made on demand).
class TExtensionSearch : public TBaseSearch {
public:
  Ref<TSearchExpressions> GetSearchExpressions() override { return nullptr; }
  int GetProgress() override { return -1; }

  void Run(const Ref<IHierarchicalRoot>& pRoot, std::string pExtension, const TPresenterIDs& pIdentifiers) {
    Start(pIdentifiers);
    Ref<THierarchicalObjectList> results = TSearchContainer::Instance()->GetSearchCollection()->GetItem(pIdentifiers[0]);
    Ref<ICancellationToken> token = GetCancellationToken();
    // Queued together: the pool reports the search done whenever it runs out of items, and one
    // folder's item can end before the next is queued.
    IWorkItems items;
    for (const auto& top : std::filesystem::directory_iterator(pRoot->GetPath())) {
      std::string folder = top.path().string();
      items.push_back(TAsyncProcedure::CreateNoAdd(
          [=] {
            for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
              if (token->IsCancellationRequested()) return;
              if (!entry.is_regular_file() || entry.path().extension() != pExtension) continue;
              SetStatusInformation(entry.path().string());
              if (TObject found = pRoot->FindElementByPath(entry.path().string(), true, {THierarchicalObjectType::htFile}, nullptr))
                results->Add(found);
            }
          },
          nullptr, nullptr, nullptr));
    }
    GetThreadPool()->AddWorkItems(items, TPriority::Normal);
  }
};

class TRecorder : public TInterfacedObject, public virtual IObserver<TObject> {
public:
  void ReceiveNotification(const TObject& pItem, Op pOperation) override {
    std::lock_guard<std::mutex> lock(fLock);
    fSeen.emplace_back(pItem, pOperation);
  }
  int Count(Op pOperation) {
    std::lock_guard<std::mutex> lock(fLock);
    return static_cast<int>(std::ranges::count_if(fSeen, [&](const auto& e) { return e.second == pOperation; }));
  }

private:
  std::mutex fLock;
  std::vector<std::pair<TObject, Op>> fSeen;
};

std::vector<std::string> RowPaths(const Ref<IListViewModelProvider>& pProvider) {
  std::vector<std::string> paths;
  for (const Ref<IMetaDataFormatter>& row : pProvider->ComputeViewModel(nullptr))
    paths.push_back(row->GetFormattedString(scan_test::VT(TViewType::vt_FullPath)));
  std::ranges::sort(paths);
  return paths;
}

} // namespace

TEST(SearchResultsOverATree, CollectedFollowedAndShown) {
  if (THierarchicalEnumeratorFactory::GetRegisteredEnumerators().empty()) RegisterFileSystemEnumerators();
  RegisterFileSystemRoots();
  TFixtureTree tree;
  std::vector<std::string> expected;
  for (int i = 0; i < 6; ++i)
    for (int j = 0; j < 3; ++j) {
      std::string dir = "d" + std::to_string(i) + "/s" + std::to_string(j);
      tree.Dir(dir);
      tree.File(dir + "/note.txt", 10 + i);
      tree.File(dir + "/data.bin", 100);
      expected.push_back(tree.At(dir + "/note.txt"));
    }
  std::ranges::sort(expected);
  TSettingsScope scope(AllStatistics(5));
  TScanWaiter waiter;

  Ref<ISearchContainer> container = TSearchContainer::Instance();
  Ref<IHierarchicalRoot> root = TDSMCustomRoots::Scan(tree.Path(), container->GetSearchRoots(), false);
  ASSERT_TRUE(root);
  ASSERT_TRUE(waiter.WaitFor(root.Get()));

  auto search = Make<TExtensionSearch>();
  container->RegisterSearch(Ref<ISearch>(search), {SearchId});
  Ref<THierarchicalObjectList> results = container->GetSearchCollection()->GetItem(SearchId);
  auto seen = Make<TRecorder>();
  QueryDelegated<IObservable<TObject>>(results)->Attach(Ref<IObserver<TObject>>(seen));
  search->Run(root, ".txt", {SearchId});
  ASSERT_TRUE(WaitUntil([&] { return container->GetState() == TSearchState::ssFinished; }));

  // Collected under the search's identifier, and what the result-list rows show.
  EXPECT_EQ(results->GetCount(), static_cast<int32_t>(expected.size()));
  EXPECT_EQ(seen->Count(Op::tvoAdd), static_cast<int>(expected.size()));
  auto provider = Make<TResultListViewModelProvider>(results, "Search results");
  EXPECT_EQ(RowPaths(Ref<IListViewModelProvider>(provider)), expected);
  bool flag = true;
  EXPECT_EQ(provider->GetObjectCount(nullptr, TRecursionLevel::Full(), flag), static_cast<int64_t>(expected.size()));

  // A result deleted on disk leaves the list as the list presenter removes gone items.
  std::filesystem::remove(expected.front());
  std::filesystem::remove(expected.back());
  Query<IDeleteConditional>(results)->DeleteConditional(
      [](const TObject& pItem) { return !std::filesystem::exists(pItem->GetFormattedString(scan_test::VT(TViewType::vt_FullPath))); },
      nullptr);
  std::vector<std::string> left(expected.begin() + 1, expected.end() - 1);
  EXPECT_EQ(RowPaths(Ref<IListViewModelProvider>(provider)), left);
  EXPECT_EQ(seen->Count(Op::tvoRemove), 2);

  // A refresh of the scan is reported to the list's observers though the list made no change.
  Ref<IHierarchicalObject> folder = root->FindElementByPath(tree.At("d0"), false, {THierarchicalObjectType::htFolder}, nullptr);
  ASSERT_TRUE(folder);
  Query<IVastmereRoot>(root)->RefreshElement(Query<IHierarchicalElement>(folder), true);
  EXPECT_TRUE(WaitUntil([&] { return seen->Count(Op::tvoChanged) > 0; }));
  EXPECT_EQ(results->GetCount(), static_cast<int32_t>(left.size()));

  // Unregistering the identifier drops its results, reported as removed.
  container->UnregisterSearches({SearchId});
  EXPECT_EQ(seen->Count(Op::tvoRemove), 2 + static_cast<int>(left.size()));
  TSearchContainer::DisposeInstance();
  TMainThreadQueue::PumpUntil([] { return false; }, std::chrono::milliseconds(50));
}
