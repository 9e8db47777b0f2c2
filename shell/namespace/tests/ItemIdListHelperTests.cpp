/*
 * Exercises the time-limited queries on item id lists, and the plain path checks beside them,
 * against a throwaway home folder. A timed call takes a limit and mostly reports through its last
 * argument whether the answer came in time; if it did not, the caller gets a fixed default. To
 * bring that about on demand, a list subclass blocks inside the queried methods until the test
 * releases it. The other cases use real files, an archive name and unreachable paths.
 */
#include "shell/namespace/tests/ItemIdListTestsHome.h"
#include "shell/namespace/KivItemIdList.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>

using namespace kiv;

namespace {

// Generous enough that a query that can answer always does; the tests never wait for it to pass.
constexpr uint32_t kAnswers = 30000;

// A list whose answers wait until the test lets them go, like a shell call on a dead server.
class THangingList : public TKivItemIdList {
public:
  explicit THangingList(TShellIdListPtr pIds) : TKivItemIdList(std::move(pIds)) {}
  // Lets current and later waiters through for good, as nothing sets the flag back to false.
  void Release() {
    std::lock_guard lock(fLock);
    fReleased = true;
    fChanged.notify_all();
  }
  bool Reload() override {
    Wait();
    return TKivItemIdList::Reload();
  }
  TKivShellFolder SpecialFolder() override {
    Wait();
    return TKivItemIdList::SpecialFolder();
  }

private:
  // The predicate makes a late caller return at once when the release has already happened, and
  // sends a thread that wakes without a release back to waiting.
  void Wait() {
    std::unique_lock lock(fLock);
    fChanged.wait(lock, [this] { return fReleased; });
  }
  std::mutex fLock;
  std::condition_variable fChanged;
  bool fReleased = false;
};

class ItemIdListHelperTest : public ::testing::Test {
protected:
  Ref<IItemIdList> Parse(const std::string& pRelative) { return TKivItemIdList::Parse(fHome.Path(pRelative)); }
  TShellTestHome fHome;
};

} // namespace

TEST_F(ItemIdListHelperTest, QueriesThatAnswerInTime) {
  fHome.MakeDir("Docs/folder/sub");
  fHome.MakeFile("Docs/file");
  bool finished = false;
  EXPECT_TRUE(TItemIdListHelper::TryHasSubFolders(Parse("Docs/folder"), kAnswers, true, finished));
  EXPECT_TRUE(finished);
  EXPECT_FALSE(TItemIdListHelper::TryHasSubFolders(Parse("Docs/folder/sub"), kAnswers, false, finished));
  EXPECT_TRUE(finished);
  EXPECT_TRUE(TItemIdListHelper::TryReload(Parse("Docs/file"), kAnswers, finished));
  EXPECT_TRUE(finished);
  // Docs counts as the documents folder because the fixture's user-dirs.dirs names it so.
  EXPECT_EQ(TItemIdListHelper::TryGetSpecialFolder(Parse("Docs"), kAnswers, finished), TKivShellFolder::SF_PERSONAL);
  EXPECT_TRUE(finished);
  EXPECT_FALSE(TItemIdListHelper::TryIsInvalid(Parse("Docs/file"), kAnswers));
}

TEST_F(ItemIdListHelperTest, ArchivesAnswerWithoutAQuery) {
  fHome.MakeFile("Docs/archive.zip");
  Ref<IItemIdList> archive = Parse("Docs/archive.zip");
  bool finished = false;
  // A limit of 0 leaves no time for a query, yet finished comes back true. The flag before it
  // decides the result: true reports no subfolders for an archive, false reports some.
  EXPECT_FALSE(TItemIdListHelper::TryHasSubFolders(archive, 0, true, finished));
  EXPECT_TRUE(finished);
  EXPECT_TRUE(TItemIdListHelper::TryHasSubFolders(archive, 0, false, finished));
  EXPECT_TRUE(finished);
  EXPECT_TRUE(TItemIdListHelper::HasSubFolders(archive, false));
}

TEST_F(ItemIdListHelperTest, VanishedItemIsInvalidThoughTheQueryCompletes) {
  fHome.MakeFile("Docs/file");
  Ref<IItemIdList> file = Parse("Docs/file");
  // Resolves the list while the file still exists, so the later verdict has to come from the
  // item's disappearance and not from a path that never resolved.
  ASSERT_FALSE(file->IsInvalid());
  std::filesystem::remove(fHome.Path("Docs/file"));
  EXPECT_TRUE(TItemIdListHelper::TryIsInvalid(file, kAnswers));
}

TEST_F(ItemIdListHelperTest, QueriesThatHangGiveTheirDefaults) {
  // The id is that of the computer folder, which is why the released list answers SF_DRIVES at the
  // end. The plain pointer is kept to reach Release(), which the interface reference does not
  // offer.
  auto list =
      Make<THangingList>(std::make_shared<const TShellIdList>(TShellIdList{TShellNamespace::ComputerParsingName()}));
  Ref<IItemIdList> hanging(list);
  // Starts as true so that the check below proves the call itself wrote false.
  bool finished = true;
  EXPECT_FALSE(TItemIdListHelper::TryReload(hanging, 0, finished));
  EXPECT_FALSE(finished);
  finished = true;
  EXPECT_EQ(TItemIdListHelper::TryGetSpecialFolder(hanging, 10, finished), TKivShellFolder::SF_UNKNOWN);
  EXPECT_FALSE(finished);
  // Without an answer the item counts as invalid, so callers treat a hanging item like a missing
  // one.
  EXPECT_TRUE(TItemIdListHelper::TryIsInvalid(hanging, 10));
  // The abandoned queries finish on their own once the item answers.
  list->Release();
  EXPECT_EQ(TItemIdListHelper::TryGetSpecialFolder(hanging, kAnswers, finished), TKivShellFolder::SF_DRIVES);
  EXPECT_TRUE(finished);
}

TEST_F(ItemIdListHelperTest, PathKindsAndReachability) {
  Ref<IItemIdList> home = TKivItemIdList::Parse(fHome.Home());
  EXPECT_FALSE(TItemIdListHelper::IsUNCPath(home));
  EXPECT_FALSE(TItemIdListHelper::IsNetworkPath(home));
  // A local path is reachable even with a limit of 0, so the answer cannot depend on waiting for a
  // query.
  EXPECT_TRUE(TItemIdListHelper::IsNetworkPathReachable(home, 0));

  Ref<IItemIdList> unc = TKivItemIdList::Parse("\\\\server\\share");
  EXPECT_TRUE(TItemIdListHelper::IsUNCPath(unc));
  EXPECT_TRUE(TItemIdListHelper::IsNetworkPath(unc));
  EXPECT_FALSE(TItemIdListHelper::IsNetworkPathReachable(unc, kAnswers)) << "no server answers here";
  EXPECT_FALSE(TItemIdListHelper::IsNetworkPathReachable(TKivItemIdList::Parse("X:\\data"), kAnswers));

  EXPECT_TRUE(TItemIdListHelper::IsNullOrInvalid(nullptr));
  EXPECT_TRUE(TItemIdListHelper::IsNullOrInvalid(unc));
  // Nothing was created at this path: a simple list is built without the item having to exist.
  EXPECT_TRUE(TItemIdListHelper::IsSimple(TKivItemIdList::CreateSimpleIdList(fHome.Path("not/yet"))));
  EXPECT_FALSE(TItemIdListHelper::IsSimple(home));
  EXPECT_TRUE(
      TItemIdListHelper::HasSubFolders(TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DRIVES), true));
  EXPECT_TRUE(TItemIdListHelper::GetSynchronizedCloudPaths().empty());
}
