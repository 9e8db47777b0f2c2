/*
 * Checks how it is decided whether a folder is listed directly or on a worker. File system types
 * are sorted into local, network and FUSE; network folders go to a worker at once, while for
 * others a timed trial may decide, and its answer is cached per drive. The tests count trials to
 * tell a cached answer from a fresh one. That cache is shared by the whole process, so the fixture
 * empties it before and after each test.
 */
#include "shell/namespace/Corvanel.h"
#include "shell/namespace/tests/ItemIdListTestsHome.h"
#include "testsupport/Kiv.Test.HungMount.h"
#include "lib/core/Kiv.MainThread.h"
#include "shell/namespace/KivShellBrowser.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace kiv;
using TSpeed = TFileSystemSpeed;

namespace {

class SlowFolderTest : public ::testing::Test {
protected:
  void SetUp() override { TShellControlHelper::ResetAsyncCache(); }
  void TearDown() override { TShellControlHelper::ResetAsyncCache(); }

  // Returns a trial with a fixed answer that counts its runs. The count goes up before the sleep,
  // so a trial that is given up on is counted as well. It captures the fixture, which has to live
  // as long as the trial runs.
  TShellAsyncTrialFunc CountingTrial(bool pSlow, int pSleepMs = 0) {
    return [this, pSlow, pSleepMs] {
      ++fTrials;
      if (pSleepMs) std::this_thread::sleep_for(std::chrono::milliseconds(pSleepMs));
      return pSlow;
    };
  }

  TShellTestHome fHome;
  // Atomic because a trial with a time limit can run on another thread than the test.
  std::atomic<int> fTrials{0};
};

} // namespace

TEST(FileSystemSpeedTest, KernelTypesByTable) {
  struct TCase {
    const char* Type;
    TSpeed Speed;
  };
  // Names after "fuse." that stand for a network service count as network, and other FUSE names
  // get a class of their own. "fusectl" is local although it begins with "fuse", so a plain prefix
  // check would be wrong.
  const TCase cases[] = {
      {"ext4", TSpeed::fssLocal},          {"xfs", TSpeed::fssLocal},          {"btrfs", TSpeed::fssLocal},
      {"tmpfs", TSpeed::fssLocal},         {"overlay", TSpeed::fssLocal},      {"vfat", TSpeed::fssLocal},
      {"nfs", TSpeed::fssNetwork},         {"nfs4", TSpeed::fssNetwork},       {"cifs", TSpeed::fssNetwork},
      {"smb3", TSpeed::fssNetwork},        {"9p", TSpeed::fssNetwork},         {"fuse.sshfs", TSpeed::fssNetwork},
      {"fuse.rclone", TSpeed::fssNetwork}, {"fuse.s3fs", TSpeed::fssNetwork},  {"fuseblk", TSpeed::fssFuse},
      {"fuse", TSpeed::fssFuse},           {"fuse.encfs", TSpeed::fssFuse},    {"fuse.gvfsd-fuse", TSpeed::fssFuse},
      {"fuse.mergerfs", TSpeed::fssFuse},  {"fusectl", TSpeed::fssLocal},
  };
  for (const auto& c : cases) EXPECT_EQ(FileSystemSpeedOf(c.Type), c.Speed) << c.Type;
}

TEST_F(SlowFolderTest, TrialAnswersAreCachedPerDriveUntilReset) {
  // Without a trial nothing is cached either: the next call for the same drive still runs its
  // trial.
  EXPECT_FALSE(TShellControlHelper::ShouldEnumerateAsync("/mnt/a", nullptr, nullptr)) << "no trial, no decision";

  EXPECT_FALSE(TShellControlHelper::ShouldEnumerateAsync("/mnt/a", CountingTrial(false), nullptr));
  // This trial would say slow, so the answer false can only come from the cache.
  EXPECT_FALSE(TShellControlHelper::ShouldEnumerateAsync("/mnt/a", CountingTrial(true), nullptr))
      << "a second folder of the drive takes the cached answer";
  EXPECT_EQ(fTrials, 1);
  EXPECT_TRUE(TShellControlHelper::ShouldEnumerateAsync("/mnt/b", CountingTrial(true), nullptr));
  EXPECT_EQ(fTrials, 2) << "another drive has its own answer";

  TShellControlHelper::ResetAsyncCache();
  EXPECT_TRUE(TShellControlHelper::ShouldEnumerateAsync("/mnt/a", CountingTrial(true), nullptr));
  EXPECT_EQ(fTrials, 3);

  // With no trial the given default, true, is returned but not stored, as the next call for the
  // same drive shows: it ends with its own default, false.
  EXPECT_TRUE(TShellControlHelper::GetCachedAsyncDecision("/mnt/c", nullptr, nullptr, true, nullptr));
  EXPECT_FALSE(TShellControlHelper::GetCachedAsyncDecision(
      "/mnt/c", [] () -> bool { throw ECorvanelError(std::string("broken")); }, nullptr, false, nullptr))
      << "a failing trial leaves the default";
}

TEST_F(SlowFolderTest, TrialThatOutlastsTheWaitMeansAsynchronous) {
  // The trial would answer not slow, but it sleeps for 1500 ms, longer than the caller waits, and
  // running out of time counts as slow.
  EXPECT_TRUE(TShellControlHelper::ShouldEnumerateAsync("/mnt/hung", CountingTrial(false, 1500), nullptr));
  EXPECT_TRUE(TShellControlHelper::ShouldEnumerateAsync("/mnt/hung", CountingTrial(false), nullptr))
      << "the cache holds the time-out's answer";
  EXPECT_EQ(fTrials, 1);
}

TEST_F(SlowFolderTest, FoldersOfLocalAndNetworkVolumes) {
  fHome.MakeFile("Docs/a.txt");
  // A missing reference and a folder that does not exist need no worker, just like an ordinary
  // local folder.
  EXPECT_FALSE(TShellControlHelper::ShouldEnumerateAsync(nullptr, nullptr));
  EXPECT_FALSE(TShellControlHelper::ShouldEnumerateAsync(TKivItemIdList::Parse(fHome.Path("gone")), nullptr));
  EXPECT_FALSE(TShellControlHelper::ShouldEnumerateAsync(TKivItemIdList::Parse(fHome.Path("Docs")), nullptr));

  // The home as a volume that the drive layer reports as remote.
  std::string mount = fHome.Home();
  // Both volumes contain the home, and the deeper mount point has to win over "/" for the folder
  // to count as slow.
  TShellNamespace::SetVolumeProvider([mount] {
    return std::vector<TShellVolume>{{"/", {}, false}, {mount, {}, true}};
  });
  Ref<IItemIdList> share = TKivItemIdList::Parse(mount);
  EXPECT_TRUE(share->IsSlow());
  EXPECT_TRUE(TShellControlHelper::ShouldEnumerateAsync(share, nullptr));
  // The provider is process-wide and would otherwise report this home as remote in later tests.
  TShellNamespace::SetVolumeProvider(nullptr);
}

TEST_F(SlowFolderTest, FoldersBelowNetworkAndFuseMountsAreSlowByTheirMountType) {
  // A network type is listed on a worker at once; another FUSE type after a trial, which the
  // silent mount makes outlast its wait. The folders lie below the mount point and are never
  // touched here: the mount never answers.
  for (const char* type : {"fuse.sshfs", "fuse.kivhang"}) {
    SCOPED_TRACE(type);
    // Gives the second type a decision of its own, whatever the first one left in the cache.
    TShellControlHelper::ResetAsyncCache();
    const std::string mount = fHome.Path(std::string("mnt-") + type);
    test::THungMount hung(mount, type);
    // Skipping leaves the whole test, so the check of the local folder at the end does not run
    // either.
    if (!hung.Mounted()) GTEST_SKIP() << "a FUSE mount needs root and /dev/fuse";
    // Built from the text of the path, since parsing might look at the folder and then wait for a
    // mount that does not answer.
    Ref<IItemIdList> deep = TKivItemIdList::CreateSimpleIdList(mount + "/projects/2026");
    // The mount table is read again at most once a second.
    ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return deep->IsSlow(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(TShellControlHelper::ShouldEnumerateAsync(deep, nullptr));
    hung.Release();
  }
  fHome.MakeFile("Docs/a.txt");
  EXPECT_FALSE(TKivItemIdList::CreateSimpleIdList(fHome.Path("Docs"))->IsSlow()) << "a local folder";
}

TEST_F(SlowFolderTest, FolderTrialReadsTheFolder) {
  for (int i = 0; i < 5; ++i) fHome.MakeFile("Docs/f" + std::to_string(i));
  fHome.MakeDir("Empty");
  // CreateFolderTrial only returns the trial; the second pair of parentheses runs it right here.
  // Full, empty and missing folders on a local disk come out as not slow.
  EXPECT_FALSE(TShellControlHelper::CreateFolderTrial(TKivItemIdList::Parse(fHome.Path("Docs")))());
  EXPECT_FALSE(TShellControlHelper::CreateFolderTrial(TKivItemIdList::Parse(fHome.Path("Empty")))());
  EXPECT_FALSE(TShellControlHelper::CreateFolderTrial(TKivItemIdList::Parse(fHome.Path("gone")))());
}
