/*
 * Runs shell work items against a small folder tree on disk and checks what they report. The
 * fixture is itself the viewer: items receive it as a plain pointer, and its callbacks append
 * results to vectors that the tests compare in order. Most items go through Run, which executes
 * them on the calling thread and then drains the main-thread queue, so results are there when it
 * returns. The folder listing is instead queued for real, so that test pumps the queue under a
 * time limit.
 */
#include "lib/core/Kiv.MainThread.h"
#include "shell/namespace/KivSelectionList.h"
#include "shell/namespace/KivShellChangeNotifier.h"
#include "shell/namespace/KivWorkItems.h"
#include "shell/namespace/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace kiv;
namespace fs = std::filesystem;

namespace {

// tree/ a (3 bytes) sub/ b (5 bytes) inner/ c (7 bytes)
class WorkItemsTest : public ::testing::Test, public IPathExistsViewer, public ICheckBoxViewer, public IVedoZaredViewer,
                      public IItemIDListViewer {
protected:
  void SetUp() override {
    // Drops work queued before this test, so that no callback from it runs in the middle of this
    // one.
    TMainThreadQueue::Clear();
    fs::create_directories(fTree.Path("tree/sub/inner"));
    fs::create_directories(fTree.Path("outside"));
    fTree.MakeFile("tree/a", "abc");
    fTree.MakeFile("tree/sub/b", "abcde");
    fTree.MakeFile("tree/sub/inner/c", "abcdefg");
    fTree.MakeFile("outside/big", std::string(100, 'x'));
  }
  // Finish steps still queued are run here, while the fixture they may call is alive.
  void TearDown() override { TMainThreadQueue::CheckSynchronize(); }

  // Runs the item as a worker would and lets its finish step run here.
  template <class T> Ref<T> Run(Ref<T> pItem) {
    RunWorkItem(Ref<IWorkItem>(pItem.Get()));
    TMainThreadQueue::CheckSynchronize();
    return pItem;
  }

  // The fixture is not reference counted: the test framework owns it, so references taken by an
  // item must not delete it.
  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }
  void PathExistsChecked(TPathExistsWorkItem& pItem) override { fExists.push_back(pItem.Exists()); }
  void SetCheckBoxState(TCheckBoxWorkItem& pItem) override { fStates.push_back(pItem.CheckState()); }
  void SetVedoZared(const std::string&, int64_t pTotal, int64_t pFree) override {
    fTotal = pTotal;
    fFree = pFree;
  }
  void ItemIdListResolved(const Ref<IItemIdListWorkItem>& pItem) override { fResolved.push_back(pItem->ItemIdList()); }

  TTempFolder fTree;
  std::vector<bool> fExists;
  std::vector<TKivSelectionState> fStates;
  std::vector<Ref<IItemIdList>> fResolved;
  // Starts at -2 so that a viewer that was never called can be told from one that was handed a
  // real size.
  int64_t fTotal = -2, fFree = -2;
};

} // namespace

TEST_F(WorkItemsTest, FolderSizeOfTreesFilesAndMissingPaths) {
  struct TCase {
    const char* Path;
    bool Recursive;
    int64_t Size;
    int32_t Files, Folders;
  };
  // The recursive run adds 3 + 5 + 7 = 15 bytes and counts the root itself, giving the folders
  // tree, sub and inner. Without recursion only the root is counted. A path to a file counts as
  // one file and no folder, and a missing path gives zeros rather than an error.
  for (const TCase& c : {TCase{"tree", true, 15, 3, 3}, TCase{"tree", false, 0, 0, 1}, TCase{"tree/sub/b", true, 5, 1, 0},
                         TCase{"gone", true, 0, 0, 0}}) {
    auto item = Run(Make<TKivFolderSizeWorkItem>(fTree.Path(c.Path), 0, nullptr, c.Recursive, false, -1));
    EXPECT_EQ(item->Size(), c.Size) << c.Path;
    EXPECT_EQ(item->FileCount(), c.Files) << c.Path;
    EXPECT_EQ(item->FolderCount(), c.Folders) << c.Path;
    EXPECT_EQ(item->Factor(), -1);
  }
}

TEST_F(WorkItemsTest, FolderSizeFollowsLinksOnlyWhenAskedAndNeverInCircles) {
  fs::create_directory_symlink(fTree.Path("outside"), fTree.Path("tree/out"));
  fs::create_directory_symlink(fTree.Path("tree"), fTree.Path("tree/sub/loop"));
  auto plain = Run(Make<TKivFolderSizeWorkItem>(fTree.Path("tree"), 0, nullptr, true, false, 1));
  EXPECT_EQ(plain->Size(), 15) << "links are neither counted nor entered";
  // Following adds the 100 bytes of outside to the 15 of the tree, and outside becomes the fourth
  // folder. Entering loop as well would count the same files again.
  auto follow = Run(Make<TKivFolderSizeWorkItem>(fTree.Path("tree"), 0, nullptr, true, true, 1));
  EXPECT_EQ(follow->Size(), 115) << "the link out is followed, the one back into the tree is not";
  EXPECT_EQ(follow->FolderCount(), 4);
}

TEST_F(WorkItemsTest, ViewersHearResultsUnlessTheItemWasCancelled) {
  Run(Make<TPathExistsWorkItem>(fTree.Path("tree/a"), this, 1, nullptr));
  Run(Make<TPathExistsWorkItem>(fTree.Path("gone"), this, 2, nullptr));
  // A bare server name counts as existing, though it names no file or folder in the temporary
  // tree.
  Run(Make<TPathExistsWorkItem>(std::string("\\\\server"), this, 3, nullptr));
  Run(Make<TPathExistsWorkItem>(TKivItemIdList::Parse(fTree.Path("tree")), this, 4, nullptr));
  EXPECT_EQ(fExists, (std::vector<bool>{true, false, true, true}));

  auto cancelled = Make<TPathExistsWorkItem>(fTree.Path("tree/a"), this, 5, nullptr);
  // Cancelled before it runs, so the count below must stay at the four results already collected.
  cancelled->Cancel();
  Run(cancelled);
  EXPECT_EQ(fExists.size(), 4u) << "a cancelled item never calls its viewer";

  TKivSelectionList selection;
  selection.CalculateSelectedFiles = false;
  selection.AddPathToSelection(fTree.Path("tree/sub"));
  // Only tree/sub is selected. The file b lies beneath it and is checked through its parent, while
  // tree merely contains a selected part and is therefore grayed.
  Run(Make<TCheckBoxWorkItem>(TKivItemIdList::Parse(fTree.Path("tree/sub/b")), &selection, this, 0, nullptr));
  Run(Make<TCheckBoxWorkItem>(TKivItemIdList::Parse(fTree.Path("tree")), &selection, this, 0, nullptr));
  EXPECT_EQ(fStates, (std::vector<TKivSelectionState>{TKivSelectionState::ssChecked, TKivSelectionState::ssGrayed}));

  Run(Make<TCalculateSpaceWorkItem>(fTree.Path("tree"), this, 0, nullptr));
  EXPECT_GT(fTotal, 0);
  EXPECT_GE(fFree, 0);

  Run(Make<TKivItemIdListWorkItem>(fTree.Path("tree/a"), this, 0, nullptr));
  // With this flag a missing path still reaches the viewer, but with a null list; that is why two
  // results are expected below.
  TResolveItemIdListFlags check{TResolveItemIdListFlag::CheckIfExists};
  Run(Make<TKivItemIdListWorkItem>(fTree.Path("tree/gone"), this, 0, nullptr, check));
  ASSERT_EQ(fResolved.size(), 2u);
  ASSERT_TRUE(fResolved[0]);
  EXPECT_EQ(fResolved[0]->Path(), fTree.Path("tree/a"));
  EXPECT_FALSE(fResolved[1]) << "a path that does not exist resolves to nothing";
}

TEST_F(WorkItemsTest, BackgroundListingSendsEachItemThenPopulated) {
  auto notifier = Make<TKivShellChangeNotifier>();
  std::vector<std::pair<TNotificationEvent, std::string>> events;
  notifier->SetOnChangePIDL([&](void*, TNotificationEvent e, const Ref<IItemIdList>& p, const Ref<IItemIdList>&) {
    events.emplace_back(e, p ? p->Path() : std::string());
  });
  TShellFolderEnumeratorWorkItem::CreateAndQueue(*notifier, TKivItemIdList::Parse(fTree.Path("tree")));
  ASSERT_TRUE(TMainThreadQueue::PumpUntil(
      [&] { return !events.empty() && events.back().first == TNotificationEvent::nePopulated; },
      std::chrono::seconds(10)));
  // Two direct children, a and sub, and the closing event that carries the folder's own path.
  // Nothing below sub is listed.
  ASSERT_EQ(events.size(), 3u) << "one pass over an ordinary folder";
  EXPECT_EQ(events[0].first, TNotificationEvent::neAsyncResult);
  EXPECT_EQ(events.back().second, fTree.Path("tree"));

  events.clear();
  auto item = TShellFolderEnumeratorWorkItem::CreateAndQueue(*notifier, TKivItemIdList::Parse(fTree.Path("tree")));
  // Released before the queue is pumped, so results the worker has already queued must find the
  // notifier gone.
  notifier = nullptr;
  item->WaitFor(std::chrono::seconds(10));
  // The condition never holds, so this pumps for the full 100 ms and gives late events their
  // chance to arrive.
  TMainThreadQueue::PumpUntil([] { return false; }, std::chrono::milliseconds(100));
  EXPECT_TRUE(events.empty()) << "nothing arrives once the notifier is gone";
}
