// File-system roots through the root collection: Scan creates or reuses the root of a path, and
// a scanned tree follows files and folders that are created, changed, renamed, moved and deleted
// on disk; a disposed root drops what the notifier still delivers.
#include "testsupport/Kiv.Test.FileSystemSources.h"
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "testsupport/Kiv.Test.Scan.h"

#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "lib/core/Kiv.MainThread.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "scan/engine/Kiv.RaziRovorAzidodovir.TopSizeList.h"
#include "scan/engine/Vastmere.FileSystem.Root.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

using namespace kiv;
using namespace kiv::scan_test;
using R = TRootState;
namespace fs = std::filesystem;

namespace {

// Automatic updates are on by default here, so a root made by Scan starts out following the disk;
// TheTreeFollowsChangesOnDisk asserts that state before its first step.
TScanSettings FollowingSettings() {
  TScanSettings settings = AllStatistics(5);
  settings.DefaultValueAutomaticUpdates = true;
  settings.NoGUI = false;
  return settings;
}

// Both overloads put the same four numbers into the same text, so one string comparison checks
// them all and a failure stays readable. A change of wording has to be made in both, or the two
// texts can no longer be equal.
std::string Totals(IHierarchicalElement& pFolder) {
  TTotalsView t = TotalsOf(pFolder);
  return std::to_string(t.Files) + " files, " + std::to_string(t.Folders) + " folders, " + std::to_string(t.Size) +
         " bytes, " + std::to_string(t.Allocated) + " allocated";
}
std::string Totals(const TWalkTotals& pWalk) {
  return std::to_string(pWalk.Files) + " files, " + std::to_string(pWalk.Folders) + " folders, " +
         std::to_string(pWalk.Size) + " bytes, " + std::to_string(pWalk.Allocated) + " allocated";
}

// Waits (pumping the main thread) until the tree's totals are the walk's; the last texts stay
// for the failure message.
bool FollowsDisk(TCustomRoot& pRoot, const std::string& pPath, std::string& pTree, std::string& pDisk) {
  bool same = TMainThreadQueue::PumpUntil(
      [&] {
        // Tree and disk are both read again at each poll, so neither text is left over from an
        // earlier moment. The price is a full walk per poll, which is small for this fixture.
        Ref<IHierarchicalElement> folder = pRoot.GetHierarchicalObject();
        pTree = Totals(*folder);
        pDisk = Totals(Walk(pPath));
        return pTree == pDisk;
      },
      std::chrono::seconds(30));
  return same;
}

class FileSystemRootTest : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureSources();
    // The delay is set on the class, not on a root, so it outlives the test; TearDown sets it to
    // 50 again for whatever runs next.
    TCustomRoot::SetFileCreateDelay(0);
    fTree.Dir("docs/old");
    fTree.Dir("media");
    fTree.File("readme.txt", 100);
    fTree.File("docs/a.txt", 5000);
    fTree.File("docs/old/b.txt", 7000);
    fTree.File("media/movie.mkv", 90000);
    fRoots = Make<TDSMCustomRoots>();
  }
  void TearDown() override {
    // The roots go first, then the main-thread queue is run, so that work they had queued is dealt
    // with while the fixture's members still exist.
    fRoots->Dispose();
    TMainThreadQueue::CheckSynchronize();
    TCustomRoot::SetFileCreateDelay(50);
  }
  std::string Path() const { return fTree.Path() + "/"; }
  // Gives null when no root came or it is of another class, so callers assert the result before
  // using it. The checks are EXPECT because ASSERT needs a function that returns void.
  Ref<TFileSystemRoot> ScanAndWait() {
    Ref<IHierarchicalRoot> root = TDSMCustomRoots::Scan(Path(), Ref<IScanRoots>(fRoots), false);
    EXPECT_TRUE(root);
    if (!root) return nullptr;
    EXPECT_TRUE(fWaiter.WaitFor(root.Get()));
    return Ref<TFileSystemRoot>(dynamic_cast<TFileSystemRoot*>(root.Get()));
  }

  // Members are built in this order and destroyed in reverse: the settings are in force before
  // SetUp runs, and the folder tree outlives the roots that watch it.
  TFixtureTree fTree;
  TSettingsScope fSettings{FollowingSettings()};
  TScanWaiter fWaiter;
  Ref<TDSMCustomRoots> fRoots;
};

TEST_F(FileSystemRootTest, ScanCreatesTheRootOfAPathAndReusesIt) {
  Ref<TFileSystemRoot> root = ScanAndWait();
  ASSERT_TRUE(root);
  EXPECT_EQ(fRoots->Count(), 1);
  TWalkTotals disk = Walk(fTree.Path());
  EXPECT_EQ(Totals(*root->GetHierarchicalObject()), Totals(disk));
  // The same folder without its trailing delimiter is the open root, scanned again.
  TScanWaiter again;
  // ScanAndWait passed the path with a trailing slash, this call passes it without. Both have to
  // lead to one root object, hence the pointer comparison and the count that stays 1.
  Ref<IHierarchicalRoot> second = TDSMCustomRoots::Scan(fTree.Path(), Ref<IScanRoots>(fRoots), false);
  EXPECT_EQ(second.Get(), static_cast<IHierarchicalRoot*>(root.Get()));
  ASSERT_TRUE(again.WaitFor(second.Get()));
  EXPECT_EQ(fRoots->Count(), 1);
  EXPECT_EQ(Totals(*root->GetHierarchicalObject()), Totals(disk));
  // A path no source takes gives no root and leaves none behind.
  EXPECT_FALSE(TDSMCustomRoots::Scan("nosuchsource:/x", Ref<IScanRoots>(fRoots), false));
  EXPECT_EQ(fRoots->Count(), 1);
}

TEST_F(FileSystemRootTest, TheTreeFollowsChangesOnDisk) {
  Ref<TFileSystemRoot> root = ScanAndWait();
  ASSERT_TRUE(root);
  // Without the flag and a notifier no step below could reach the tree, and each of the nine would
  // wait out its 30 seconds.
  ASSERT_TRUE(root->GetState().Contains(R::rsAutomaticUpdates));
  ASSERT_TRUE(root->GetChangeNotifier());
  std::string tree, disk;
  struct TStep {
    const char* What;
    std::function<void()> Act;
  };
  // The order matters, as later steps use what earlier ones left: new.bin is created in docs,
  // moved to media and deleted with it, and docs/old has lost b.txt before it is renamed. At the
  // end five files remain, 100 + 8000 + 777 + 40000 + 50000 = 98877 bytes.
  const TStep steps[] = {
      {"a file created in a sub-folder", [&] { fTree.File("docs/new.bin", 12345); }},
      {"a file created in the root folder", [&] { fTree.File("top.bin", 777); }},
      {"a file that grows", [&] { std::ofstream(fTree.At("docs/a.txt"), std::ios::app) << std::string(3000, 'x'); }},
      {"a file renamed", [&] { fs::rename(fTree.At("readme.txt"), fTree.At("readme.md")); }},
      {"a file moved to another folder", [&] { fs::rename(fTree.At("docs/new.bin"), fTree.At("media/new.bin")); }},
      {"a file deleted", [&] { fs::remove(fTree.At("docs/old/b.txt")); }},
      {"a folder created with files",
       [&] {
         fTree.Dir("fresh/inner");
         fTree.File("fresh/one", 40000);
         fTree.File("fresh/inner/two", 50000);
       }},
      {"a folder renamed", [&] { fs::rename(fTree.At("docs/old"), fTree.At("docs/older")); }},
      {"a folder deleted", [&] { fs::remove_all(fTree.At("media")); }},
  };
  for (const TStep& step : steps) {
    step.Act();
    // The tree has to catch up before the next change is made, so a failure belongs to the step it
    // names. The two texts are filled by the call before the message is put together.
    EXPECT_TRUE(FollowsDisk(*root, fTree.Path(), tree, disk)) << step.What << ": tree " << tree << ", disk " << disk;
  }
  // The top list learnt the new files and forgot those that went.
  auto* list = dynamic_cast<TTopSizeFileList*>(root->GetTopSizeList().Get());
  ASSERT_NE(list, nullptr);
  auto names = [&] {
    std::string text;
    for (int32_t i = 0; i < list->GetCount(); ++i) text += list->GetItem(i)->GetFullPath() + " ";
    return text;
  };
  // The list gets a wait of its own, since matching totals do not show that it is up to date. With
  // movie.mkv (90000) deleted, "two" (50000) is the largest file left, ahead of "one" (40000).
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return list->GetCount() > 0 && list->GetItem(0)->GetObjectName() == "two"; },
                                          std::chrono::seconds(30)))
      << names();
  for (int32_t i = 0; i < list->GetCount(); ++i)
    EXPECT_NE(list->GetItem(i)->GetObjectName(), "movie.mkv") << "a deleted file stays in the top list";
}

TEST_F(FileSystemRootTest, ADisposedRootDropsWhatIsStillDelivered) {
  Ref<TFileSystemRoot> root = ScanAndWait();
  ASSERT_TRUE(root);
  // The test's own reference keeps the notifier alive after the root has let go of it, so its
  // handler can still be looked at.
  Ref<TKivShellChangeNotifier> notifier = root->GetChangeNotifier();
  ASSERT_TRUE(notifier);
  // Changes that are on their way while the root goes.
  for (int i = 0; i < 20; ++i) fTree.File("docs/burst" + std::to_string(i), 10);
  fRoots->Remove(Ref<IHierarchicalRoot>(root));
  root->Dispose();
  EXPECT_FALSE(root->GetChangeNotifier());
  EXPECT_FALSE(notifier->GetOnChange());
  for (int i = 0; i < 20; ++i) fTree.File("docs/late" + std::to_string(i), 10);
  // Leaves time for late notices to arrive, then runs the main-thread queue, so that anything
  // queued for the disposed root is carried out inside this test.
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  TMainThreadQueue::CheckSynchronize();
  EXPECT_TRUE(root->GetState().Contains(R::rsDisposed));
}

TEST_F(FileSystemRootTest, PathsAreNormalisedBeforeTheyAreLookedUp) {
  Ref<TFileSystemRoot> root = ScanAndWait();
  ASSERT_TRUE(root);
  using H = THierarchicalObjectType;
  struct TCase {
    std::string Path;
    bool Found;
  };
  // The first three spell the same folder with a plain path, with dot segments and with doubled
  // and trailing slashes. The others have to give null: two forms that are no path of this tree,
  // and a well-formed path with no folder behind it.
  const TCase cases[] = {
      {fTree.Path() + "/docs/old", true},
      {fTree.Path() + "/docs/./old/../old", true},
      {fTree.Path() + "//docs//old/", true},
      {"C:", false},
      {"http://server/share/docs", false},
      {fTree.Path() + "/docs/nothere", false},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(static_cast<bool>(root->FindElementByPath(c.Path, false, {H::htFolder}, nullptr)), c.Found) << c.Path;
}

TEST_F(FileSystemRootTest, ARootThatShowsAPreviousStateGetsNoWatch) {
  EnsureSources();
  std::string path = Path();
  Ref<IHierarchicalEnumerator> enumerator = THierarchicalEnumeratorFactory::CreateForPath(
      path, THierarchicalEnumeratorOptions::Create({}, nullptr), true);
  Ref<TFileSystemRoot> root = Make<TFileSystemRoot>(nullptr, enumerator, Path());
  // rsPreviousState goes in first, so it already holds when rsAutomaticUpdates is added; in the
  // other order the root would for a moment look like one to be watched.
  root->SetState(root->GetState() + TRootStates{R::rsPreviousState});
  root->SetState(root->GetState() + TRootStates{R::rsAutomaticUpdates});
  EXPECT_FALSE(root->GetChangeNotifier());
  root->StartDriveWatch();
  EXPECT_FALSE(root->HasDriveWatch());
  // This root was never put into fRoots, so TearDown does not reach it and the test disposes it
  // itself.
  root->Dispose();
}

TEST_F(FileSystemRootTest, ClearingAutomaticUpdatesKeepsTheWatchAndTheDriveWatchStartsOnce) {
  Ref<TFileSystemRoot> root = ScanAndWait();
  ASSERT_TRUE(root);
  // The drive watch need not be there yet when the scan ends, so it is waited for rather than
  // asserted at once.
  ASSERT_TRUE(WaitUntil([&] { return root->HasDriveWatch(); }));
  Ref<TKivShellChangeNotifier> notifier = root->GetChangeNotifier();
  root->SetState(root->GetState() - TRootStates{R::rsAutomaticUpdates});
  // The same object with a count above zero: clearing the flag neither replaced the notifier nor
  // emptied it.
  EXPECT_EQ(root->GetChangeNotifier(), notifier);
  EXPECT_GT(notifier->Count(), 0);
  root->StartDriveWatch();
  EXPECT_TRUE(root->HasDriveWatch());
}

} // namespace
