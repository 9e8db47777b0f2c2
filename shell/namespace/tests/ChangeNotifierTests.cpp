#include "testsupport/Kiv.Test.MountTable.h"
#include "shell/namespace/KivShellChangeNotifier.h"
#include "lib/core/Kiv.MainThread.h"
#include "shell/namespace/tests/TempFolder.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

using namespace kiv;
using E = TNotificationEvent;
namespace fs = std::filesystem;

namespace {

struct TChange {
  E Event;
  std::string Path1, Path2;
  bool operator==(const TChange&) const = default;
};

std::ostream& operator<<(std::ostream& os, const TChange& c) {
  return os << static_cast<int>(c.Event) << " " << c.Path1 << " -> " << c.Path2;
}

// Generous bound so a loaded CI machine does not fail; nothing is measured.
constexpr std::chrono::milliseconds kWait{10000};

class NotifyTest : public ::testing::Test {
protected:
  void SetUp() override {
    TMainThreadQueue::Clear();
    fs::create_directories(fTree.Path("sub"));
    fTree.MakeFile("a.txt");
    fNotifier = Make<TKivShellChangeNotifier>();
    fNotifier->SetOnChange([this](void*, E pEvent, const std::string& p1, const std::string& p2) {
      fChanges.push_back({pEvent, p1, p2});
    });
  }
  void TearDown() override {
    fNotifier = nullptr;
    TMainThreadQueue::CheckSynchronize();
    TKivShellChangeNotifier::SetWatchLimit(0);
  }

  void Watch(const std::string& pPath, bool pRecursive = true) {
    fNotifier->AddItemIdList(TKivItemIdList::Parse(pPath), pRecursive, TNotificationEvents());
  }
  bool WaitForChange(const TChange& pChange) {
    return TMainThreadQueue::PumpUntil(
        [&] { return std::find(fChanges.begin(), fChanges.end(), pChange) != fChanges.end(); }, kWait);
  }
  bool Seen(E pEvent, const std::string& pPath) {
    return std::any_of(fChanges.begin(), fChanges.end(),
                       [&](const TChange& c) { return c.Event == pEvent && c.Path1 == pPath; });
  }
  static void WaitForQueued(size_t pCount) {
    auto until = std::chrono::steady_clock::now() + kWait;
    while (TMainThreadQueue::PendingCount() < pCount && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }

  TTempFolder fTree;
  TTempFolder fOutside;
  Ref<TKivShellChangeNotifier> fNotifier;
  std::vector<TChange> fChanges;
};

struct TFileCase {
  const char* Name;
  std::function<void(const TTempFolder&)> Action;
  E Event;
  const char* Path1;
  const char* Path2;
};

TEST_F(NotifyTest, FileSystemChangesArriveAsTheirEvents) {
  const TFileCase cases[] = {
      {"create file", [](const TTempFolder& t) { t.MakeFile("new.txt"); }, E::neFileCreate, "new.txt", ""},
      {"modify file", [](const TTempFolder& t) { std::ofstream(t.Path("a.txt"), std::ios::app) << "more"; },
       E::neFileChange, "a.txt", ""},
      {"delete file", [](const TTempFolder& t) { fs::remove(t.Path("a.txt")); }, E::neFileDelete, "a.txt", ""},
      {"attributes", [](const TTempFolder& t) { fs::permissions(t.Path("a.txt"), fs::perms::owner_read); },
       E::neAttributesChange, "a.txt", ""},
      {"create folder", [](const TTempFolder& t) { fs::create_directory(t.Path("dir")); }, E::neFolderCreate, "dir",
       ""},
      {"delete folder", [](const TTempFolder& t) { fs::remove(t.Path("sub")); }, E::neFolderDelete, "sub", ""},
      {"rename file", [](const TTempFolder& t) { fs::rename(t.Path("a.txt"), t.Path("b.txt")); }, E::neFileRename,
       "a.txt", "b.txt"},
      {"rename folder", [](const TTempFolder& t) { fs::rename(t.Path("sub"), t.Path("sub2")); }, E::neFolderRename,
       "sub", "sub2"},
      {"move file into subfolder", [](const TTempFolder& t) { fs::rename(t.Path("a.txt"), t.Path("sub/a.txt")); },
       E::neFileRename, "a.txt", "sub/a.txt"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TTempFolder tree;
    fs::create_directories(tree.Path("sub"));
    tree.MakeFile("a.txt");
    fChanges.clear();
    Watch(tree.Path());
    c.Action(tree);
    std::string p2 = *c.Path2 ? tree.Path(c.Path2) : "";
    EXPECT_TRUE(WaitForChange({c.Event, tree.Path(c.Path1), p2}));
    fNotifier->Clear();
  }
}

TEST_F(NotifyTest, RecursiveWatchFollowsNewFoldersAndRenamedOnes) {
  Watch(fTree.Path());
  fs::create_directory(fTree.Path("new"));
  ASSERT_TRUE(WaitForChange({E::neFolderCreate, fTree.Path("new"), ""}));
  fTree.MakeFile("new/inner.txt");
  EXPECT_TRUE(WaitForChange({E::neFileCreate, fTree.Path("new/inner.txt"), ""}));

  // After a rename the folder's changes carry its new path.
  fs::rename(fTree.Path("sub"), fTree.Path("moved"));
  ASSERT_TRUE(WaitForChange({E::neFolderRename, fTree.Path("sub"), fTree.Path("moved")}));
  fTree.MakeFile("moved/x.txt");
  EXPECT_TRUE(WaitForChange({E::neFileCreate, fTree.Path("moved/x.txt"), ""}));
}

TEST_F(NotifyTest, NonRecursiveWatchIgnoresSubfolders) {
  Watch(fTree.Path(), false);
  fTree.MakeFile("sub/deep.txt");
  fTree.MakeFile("top.txt");
  // Events come in the order they happened, so once the second is here the first would be too.
  ASSERT_TRUE(WaitForChange({E::neFileCreate, fTree.Path("top.txt"), ""}));
  EXPECT_FALSE(Seen(E::neFileCreate, fTree.Path("sub/deep.txt")));
}

TEST_F(NotifyTest, WatchOfALinkAlsoWatchesItsTarget) {
  fs::create_directory_symlink(fOutside.Path(), fTree.Path("link"));
  Watch(fTree.Path("link"), false);
  fOutside.MakeFile("far.txt");
  EXPECT_TRUE(WaitForChange({E::neFileCreate, fOutside.Path("far.txt"), ""}));
}

TEST_F(NotifyTest, MovesAcrossTheWatchedAreaBecomeDeleteAndCreate) {
  Watch(fTree.Path());
  fs::rename(fTree.Path("a.txt"), fOutside.Path("a.txt"));
  EXPECT_TRUE(WaitForChange({E::neFileDelete, fTree.Path("a.txt"), ""}));
  fOutside.MakeFile("in.txt");
  fs::rename(fOutside.Path("in.txt"), fTree.Path("in.txt"));
  EXPECT_TRUE(WaitForChange({E::neFileCreate, fTree.Path("in.txt"), ""}));

  // A folder moved out is no longer watched where it went.
  fs::rename(fTree.Path("sub"), fOutside.Path("sub"));
  ASSERT_TRUE(WaitForChange({E::neFolderDelete, fTree.Path("sub"), ""}));
  fOutside.MakeFile("sub/after.txt");
  fTree.MakeFile("marker.txt");
  ASSERT_TRUE(WaitForChange({E::neFileCreate, fTree.Path("marker.txt"), ""}));
  for (const auto& c : fChanges) EXPECT_EQ(c.Path1.find(fOutside.Path()), std::string::npos) << c;
}

TEST_F(NotifyTest, QueueOverflowReportsTheWatchedRootAsUpdated) {
  Watch(fTree.Path());
  fNotifier->InjectQueueOverflow();
  EXPECT_TRUE(WaitForChange({E::neFolderUpdate, fTree.Path(), ""}));
}

TEST_F(NotifyTest, WatchLimitLeavesTreePartlyWatchedWithoutFailing) {
  for (const char* d : {"s1", "s2", "s3", "s4"}) fs::create_directory(fTree.Path(d));
  TKivShellChangeNotifier::SetWatchLimit(2);
  auto root = TKivItemIdList::Parse(fTree.Path());
  fNotifier->AddItemIdList(root, true, TNotificationEvents());
  TNotificationDetails details;
  ASSERT_TRUE(fNotifier->TryGetDetails(root, details));
  EXPECT_NE(details.NotificationHandle, 0u);
  EXPECT_FALSE(fNotifier->IsFullyWatched(root));
  // The root's own watch came first, so its changes still arrive.
  fTree.MakeFile("top.txt");
  EXPECT_TRUE(WaitForChange({E::neFileCreate, fTree.Path("top.txt"), ""}));

  TKivShellChangeNotifier::SetWatchLimit(0);
  auto other = TKivItemIdList::Parse(fOutside.Path());
  fNotifier->AddItemIdList(other, true, TNotificationEvents());
  EXPECT_TRUE(fNotifier->IsFullyWatched(other));
}

// A drive watch asks for drive events only; they come from the mount table, so it must leave the
// user's folder watches to the trees that are watched for their files.
TEST_F(NotifyTest, ADriveEventWatchSpendsNoFolderWatches) {
  for (const char* d : {"s1", "s2", "s3"}) fs::create_directory(fTree.Path(d));
  TTempFolder files;
  std::string table = files.Path("mountinfo");
  auto write = [&](bool pWithDisk) {
    std::ofstream out(table);
    out << "36 35 98:0 / / rw shared:1 - ext4 /dev/sda1 rw\n";
    if (pWithDisk) out << "37 36 98:1 / " << test::MountTablePath(fTree.Path("s1")) << " rw shared:2 - ext4 /dev/sdb1 rw\n";
  };
  write(true);
  TKivShellChangeNotifier::SetMountInfoPath(table);
  fNotifier->CheckMountTable();
  TKivShellChangeNotifier::SetWatchLimit(1);
  fNotifier->AddItemIdList(TKivItemIdList::Parse(fTree.Path()), true, {E::neDriveRemove, E::neMediaRemove});
  auto other = TKivItemIdList::Parse(fOutside.Path());
  fNotifier->AddItemIdList(other, true, TNotificationEvents());
  EXPECT_TRUE(fNotifier->IsFullyWatched(other));

  write(false);
  fNotifier->CheckMountTable();
  EXPECT_TRUE(WaitForChange({E::neDriveRemove, fTree.Path("s1"), ""}));
  TKivShellChangeNotifier::SetMountInfoPath({});
  fNotifier->CheckMountTable();
}

TEST_F(NotifyTest, RemovedWatchDropsChangesAlreadyQueued) {
  auto root = TKivItemIdList::Parse(fTree.Path());
  fNotifier->AddItemIdList(root, true, TNotificationEvents());
  int calls = 0;
  fNotifier->SetOnChange([&](void*, E, const std::string&, const std::string&) {
    ++calls;
    fNotifier->RemoveItemIdList(root);
  });
  fTree.MakeFile("one.txt");
  fTree.MakeFile("two.txt");
  WaitForQueued(2);
  TMainThreadQueue::CheckSynchronize();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(fNotifier->Count(), 0);
}

TEST_F(NotifyTest, DestroyedNotifierDeliversNothingFurther) {
  Watch(fTree.Path());
  fTree.MakeFile("one.txt");
  WaitForQueued(1);
  fNotifier = nullptr;
  TMainThreadQueue::CheckSynchronize();
  EXPECT_TRUE(fChanges.empty());
}

TEST_F(NotifyTest, HandlerThatDestroysTheNotifierEndsTheDelivery) {
  Watch(fTree.Path());
  int pidlCalls = 0, calls = 0;
  fNotifier->SetOnChangePIDL([&](void*, E, const Ref<IItemIdList>&, const Ref<IItemIdList>&) { ++pidlCalls; });
  fNotifier->SetOnChange([&](void*, E, const std::string&, const std::string&) {
    ++calls;
    fNotifier = nullptr;
  });
  fTree.MakeFile("one.txt");
  fTree.MakeFile("two.txt");
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return calls > 0; }, kWait));
  TMainThreadQueue::CheckSynchronize();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(pidlCalls, 0);
}

TEST_F(NotifyTest, DetachingTheHandlerWaitsForAnAsynchronousDelivery) {
  Watch(fTree.Path());
  fNotifier->SetNotifyAsynchronously(true);
  std::atomic<bool> entered{false}, detacherStarted{false}, detacherReturned{false};
  std::atomic<bool> returnedWhileRunning{false};
  fNotifier->SetOnChange([&](void*, E, const std::string&, const std::string&) {
    if (entered.exchange(true)) return;
    while (!detacherStarted) std::this_thread::yield();
    // A detach that does not wait returns while this handler still runs; give it the chance.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
    while (!detacherReturned && std::chrono::steady_clock::now() < until) std::this_thread::yield();
    returnedWhileRunning = detacherReturned.load();
  });
  fTree.MakeFile("one.txt");
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return entered.load(); }, kWait));
  std::thread detacher([&] {
    detacherStarted = true;
    fNotifier->SetOnChange(nullptr);
    detacherReturned = true;
  });
  detacher.join();
  EXPECT_FALSE(returnedWhileRunning);
}

TEST_F(NotifyTest, AddFromWorkerThreadIsQueuedToTheMainThread) {
  auto root = TKivItemIdList::Parse(fTree.Path());
  std::thread([&] { fNotifier->AddItemIdList(root, TNotificationEvents()); }).join();
  EXPECT_EQ(fNotifier->Count(), 0);
  TMainThreadQueue::CheckSynchronize();
  EXPECT_EQ(fNotifier->Count(), 1);

  // Queued for a notifier that is gone by the time the main thread runs it.
  std::thread([&] { fNotifier->AddItemIdList(TKivItemIdList::Parse(fOutside.Path()), TNotificationEvents()); })
      .join();
  fNotifier = nullptr;
  TMainThreadQueue::CheckSynchronize();
}

TEST_F(NotifyTest, NilItemIsRefused) {
  try {
    fNotifier->AddVolatileItemIdList(nullptr);
    FAIL();
  } catch (const EArgumentException& e) {
    EXPECT_STREQ(e.what(),
                 "TKivShellChangeNotifier.AddVolatileItemIdList(): Parameter pItemIdList must not be nil.");
  }
  EXPECT_THROW(fNotifier->AddItemIdList(nullptr), EArgumentException);
}

TEST_F(NotifyTest, VolatileWatchesAgeOutOldestFirst) {
  std::vector<Ref<IItemIdList>> items;
  for (int i = 0; i < 4; ++i) {
    fs::create_directory(fTree.Path("v" + std::to_string(i)));
    items.push_back(TKivItemIdList::Parse(fTree.Path("v" + std::to_string(i))));
  }
  fNotifier->SetMaxVolatileItems(3);
  fNotifier->AddItemIdList(items[0], TNotificationEvents()); // persistent, never aged out
  TNotificationDetails before;
  fNotifier->AddVolatileItemIdList(items[1]);
  ASSERT_TRUE(fNotifier->TryGetDetails(items[1], before));
  fNotifier->AddVolatileItemIdList(items[2]);
  fNotifier->AddVolatileItemIdList(items[1]); // moves to the newest place
  fNotifier->AddVolatileItemIdList(items[3]);
  fNotifier->AddVolatileItemIdList(items[0]); // already persistent: stays so
  auto extra = TKivItemIdList::Parse(fOutside.Path());
  fNotifier->AddVolatileItemIdList(extra); // fourth volatile: the oldest (items[2]) goes
  TNotificationDetails d;
  EXPECT_FALSE(fNotifier->TryGetDetails(items[2], d));
  ASSERT_TRUE(fNotifier->TryGetDetails(items[1], d));
  EXPECT_EQ(d.NotificationHandle, before.NotificationHandle);
  ASSERT_TRUE(fNotifier->TryGetDetails(items[0], d));
  EXPECT_FALSE(d.IsVolatile);
  EXPECT_EQ(fNotifier->Count(), 4);

  // Asked for persistently, a volatile watch keeps its registration.
  fNotifier->AddItemIdList(items[3], TNotificationEvents());
  TNotificationDetails after;
  ASSERT_TRUE(fNotifier->TryGetDetails(items[3], after));
  EXPECT_FALSE(after.IsVolatile);
  EXPECT_EQ(fNotifier->Directories().Count(), 2);
}

TEST_F(NotifyTest, DefaultDrivesWatchGivesWayToTheFirstRealOne) {
  fNotifier->Loaded();
  EXPECT_EQ(fNotifier->Count(), 1);
  EXPECT_TRUE(fNotifier->Started());
  Watch(fTree.Path());
  EXPECT_EQ(fNotifier->Count(), 1);
  EXPECT_EQ(fNotifier->Directories().ToVector(), std::vector<std::string>{fTree.Path()});
}

TEST_F(NotifyTest, DirectoryListWatchesWhatIsAddedToIt) {
  fNotifier->Directories().Add(fTree.Path());
  EXPECT_EQ(fNotifier->Count(), 1);
  fTree.MakeFile("x.txt");
  EXPECT_TRUE(WaitForChange({E::neFileCreate, fTree.Path("x.txt"), ""}));
  fNotifier->Directories().Remove(fTree.Path());
  EXPECT_EQ(fNotifier->Count(), 0);
}

TEST_F(NotifyTest, RepeatedDeleteWithinThreeSecondsIsDeliveredOnce) {
  uint64_t now = 100000;
  fNotifier->SetTickSource([&] { return now; });
  fNotifier->SetEventFilter({E::neFileDelete});
  Watch(fTree.Path());
  auto deleteOnce = [&] {
    fs::remove(fTree.Path("a.txt"));
    WaitForQueued(1);
    TMainThreadQueue::CheckSynchronize();
    fTree.MakeFile("a.txt");
  };
  deleteOnce();
  now += 2999;
  deleteOnce();
  EXPECT_EQ(fChanges.size(), 1u);
  now += 3000;
  deleteOnce();
  EXPECT_EQ(fChanges.size(), 2u);
}

TEST_F(NotifyTest, StoppedNotifierReportsNothingUntilStartedAgain) {
  auto root = TKivItemIdList::Parse(fTree.Path());
  fNotifier->AddItemIdList(root, TNotificationEvents());
  fNotifier->Start();
  fNotifier->SetEnabled(false);
  TNotificationDetails d;
  ASSERT_TRUE(fNotifier->TryGetDetails(root, d));
  EXPECT_EQ(d.NotificationHandle, 0u);
  fNotifier->SetEnabled(true);
  ASSERT_TRUE(fNotifier->TryGetDetails(root, d));
  EXPECT_NE(d.NotificationHandle, 0u);
  fTree.MakeFile("x.txt");
  EXPECT_TRUE(WaitForChange({E::neFileCreate, fTree.Path("x.txt"), ""}));
}

TEST_F(NotifyTest, MountTableChangesAreDrivesComingAndGoing) {
  auto line = [](const std::string& pMount) {
    return "36 35 98:0 / " + pMount + " rw,noatime shared:1 - ext4 /dev/sda1 rw\n";
  };
  TTempFolder files;
  std::string table = files.Path("mountinfo");
  std::ofstream(table) << line("/") << line("/media/old");
  TKivShellChangeNotifier::SetMountInfoPath(table);
  fNotifier->AddItemIdList(TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DRIVES),
                           TNotificationEvents());
  fNotifier->CheckMountTable();
  TMainThreadQueue::CheckSynchronize();
  fChanges.clear();

  std::ofstream(table) << line("/") << line("/media/my\\040disk");
  fNotifier->CheckMountTable();
  TMainThreadQueue::PumpUntil([&] { return fChanges.size() >= 2; }, kWait);
  EXPECT_TRUE(Seen(E::neDriveAdd, "/media/my disk"));
  EXPECT_TRUE(Seen(E::neDriveRemove, "/media/old"));
  EXPECT_EQ(fChanges.size(), 2u);

  TKivShellChangeNotifier::SetMountInfoPath({});
  fNotifier->CheckMountTable();
}

} // namespace
