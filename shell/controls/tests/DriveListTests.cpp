// The drive list on this machine's mounts: statvfs's figures to the byte, a tmpfs the test mounts
// coming and going, sorting by free space, the bar's colours and cells, the timer and the
// cancelled queries.
#include "shell/namespace/Corvanel.h"
#include "lib/io/Kiv.IO.MountTable.h"
#include "lib/core/Kiv.MainThread.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "shell/controls/Kiv.Shell.DriveList.h"
#include "testsupport/Kiv.Test.HungMount.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "testsupport/Kiv.Test.Wait.h"
#include "shell/namespace/KivSelectionList.h"

#include <QApplication>
#include <QImage>
#include <QPainter>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>
#include <sys/statvfs.h>

#include <algorithm>
#include <chrono>
#include <fstream>

using namespace kiv;
using namespace std::chrono_literals;

namespace {

enum { colName, colTotal, colFree, colPercent, colUsed, colFileSystem };

// A tmpfs of the test's own below the temporary folder, gone with the object.
class TTmpfs {
public:
  TTmpfs(const std::string& pBelow, const std::string& pName, const char* pSize) : fPath(pBelow + "/" + pName) {
    std::filesystem::create_directories(fPath);
    fMounted = mount("tmpfs", fPath.c_str(), "tmpfs", 0, (std::string("size=") + pSize).c_str()) == 0;
  }
  ~TTmpfs() { Unmount(); }
  void Unmount() {
    if (std::exchange(fMounted, false)) umount2(fPath.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return fMounted; }
  const std::string& Path() const { return fPath; }

private:
  std::string fPath;
  bool fMounted = false;
};

class DriveList : public ::testing::Test {
protected:
  test::TTempDir fFolder{"kiv-drives"};

  static bool Settled(TKivDriveList& pList) { return !pList.IsPopulating(); }
  static bool WaitFor(const std::function<bool()>& pDone, std::chrono::milliseconds pTimeout = 15s) {
    return test::WaitFor(pDone, pTimeout);
  }
  static std::vector<std::string> Paths(TKivDriveList& pList) {
    std::vector<std::string> paths;
    for (TKivDriveListItem* item : pList.DriveItems()) paths.push_back(item->Path);
    return paths;
  }
};

TEST_F(DriveList, TheMountsOfThisMachineWithStatvfsFigures) {
  TTmpfs tmpfs(fFolder.Path(), "space", "8m");
  if (!tmpfs.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  std::ofstream(tmpfs.Path() + "/one MiB", std::ios::binary) << std::string(1 << 20, 'x');

  TKivDriveList list;
  list.FillDriveList();
  std::vector<std::string> volumes;
  for (const TMountEntry& volume : TMountTable::GetVolumes()) volumes.push_back(volume.MountPoint);
  auto paths = Paths(list);
  std::sort(paths.begin(), paths.end());
  std::sort(volumes.begin(), volumes.end());
  // Other tests mount and unmount meanwhile: the list holds what the table held then.
  ASSERT_NE(std::find(paths.begin(), paths.end(), "/"), paths.end());
  ASSERT_NE(std::find(paths.begin(), paths.end(), tmpfs.Path()), paths.end());
  ASSERT_TRUE(WaitFor([&] { return Settled(list); }));

  auto mounted = [](const std::string& pPath) {
    for (const TMountEntry& volume : TMountTable::GetVolumes())
      if (volume.MountPoint == pPath) return true;
    return false;
  };
  for (TKivDriveListItem* item : list.DriveItems()) {
    struct statvfs vfs {};
    if (statvfs(item->Path.c_str(), &vfs) != 0) continue;
    // A volume another test mounted and took away again meanwhile is no longer the one listed.
    if (std::find(volumes.begin(), volumes.end(), item->Path) == volumes.end() || !mounted(item->Path)) continue;
    const uint64_t unit = vfs.f_frsize ? vfs.f_frsize : vfs.f_bsize;
    // As df -B1: the size to the byte; the free space too where nothing writes.
    EXPECT_EQ(item->TotalSpace, static_cast<int64_t>(vfs.f_blocks * unit)) << item->Path;
    if (item->Path == tmpfs.Path()) {
      EXPECT_EQ(item->FreeSpace, static_cast<int64_t>(vfs.f_bavail * unit));
      EXPECT_EQ(item->UsedSpace(), item->TotalSpace - item->FreeSpace);
      EXPECT_EQ(item->TotalSpace, 8 << 20);
      EXPECT_EQ(item->FileSystem, "tmpfs");
      EXPECT_EQ(item->DriveType, TDriveType::dtRamDisk);
      EXPECT_EQ(list.CellTextOf(*item, colTotal), FormatByteSize(8 << 20, false));
      EXPECT_EQ(list.CellTextOf(*item, colPercent), std::to_string(std::lround(item->PercentFree())) + " %");
      EXPECT_EQ(list.CellTextOf(*item, colFileSystem), "tmpfs");
      const std::string hint = list.OnGetHint(item->Node, colTotal);
      EXPECT_NE(hint.find("Total: 8,388,608 bytes"), std::string::npos) << hint;
    }
  }
}

TEST_F(DriveList, AMountedTmpfsComesAndGoes) {
  TKivDriveList list;
  list.FillDriveList();
  TTmpfs tmpfs(fFolder.Path(), "usb", "4m");
  if (!tmpfs.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  const std::string path = tmpfs.Path();
  // The next round comes a second after the change, then at the usual interval again: on a busy
  // machine the volume's figures may come only after that second.
  bool soon = false;
  ASSERT_TRUE(WaitFor([&] {
    soon = soon || list.TimerInterval() == 1000;
    return list.DriveItem(path) && list.DriveItem(path)->TotalSpace == (4 << 20);
  }));
  EXPECT_TRUE(soon) << "the next round soon after a change";
  tmpfs.Unmount();
  ASSERT_TRUE(WaitFor([&] { return !list.DriveItem(path); }));

  // A removed drive stays away; a path the user added is listed, and greyed while it cannot be read.
  list.ExcludeList().Add("/");
  EXPECT_FALSE(list.DriveItem("/"));
  list.FillDriveList();
  EXPECT_FALSE(list.DriveItem("/"));
  list.SetAdditionalPaths({fFolder.Path(), "\\\\server\\share"});
  ASSERT_TRUE(list.DriveItem(fFolder.Path()));
  ASSERT_TRUE(WaitFor([&] { return Settled(list); }));
  EXPECT_GT(list.DriveItem(fFolder.Path())->TotalSpace, 0);
  TKivDriveListItem* share = list.DriveItem("\\\\server\\share");
  ASSERT_TRUE(share);
  EXPECT_FALSE(share->IsAvailable());
  EXPECT_TRUE(share->Greyed);
  EXPECT_EQ(list.CellTextOf(*share, colTotal), "");
  EXPECT_NE(list.OnGetHint(share->Node, 0).find("This drive/path is currently not available."), std::string::npos);
  EXPECT_EQ(Paths(list).back(), "\\\\server\\share") << "shares after the folders";
}

TEST_F(DriveList, SortedByFreeSpace) {
  TTmpfs small(fFolder.Path(), "small", "2m"), big(fFolder.Path(), "big", "6m");
  if (!small.Mounted() || !big.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root";
  TKivDriveList list;
  list.FillDriveList();
  ASSERT_TRUE(WaitFor([&] { return Settled(list) && list.DriveItem(big.Path()); }));
  list.SetSortColumn(colFree);
  auto frees = [&] {
    std::vector<int64_t> values;
    for (TKivDriveListItem* item : list.DriveItems()) values.push_back(item->FreeSpace);
    return values;
  };
  auto ascending = frees();
  EXPECT_TRUE(std::is_sorted(ascending.begin(), ascending.end()));
  EXPECT_TRUE(list.Header()->ShowsSortGlyph(colFree, true));
  auto position = [&](const std::string& pPath) {
    auto paths = Paths(list);
    return std::find(paths.begin(), paths.end(), pPath) - paths.begin();
  };
  EXPECT_LT(position(small.Path()), position(big.Path()));
  list.SetReverseSortOrder(true);
  auto descending = frees();
  EXPECT_TRUE(std::is_sorted(descending.rbegin(), descending.rend()));
  EXPECT_GT(position(small.Path()), position(big.Path()));

  // Ticked drives are the checked ones, sorted as text.
  list.SetCheckMode(TKivCheckMode::Simple);
  list.SetItemChecked(*list.DriveItem(small.Path()), true);
  list.SetItemChecked(*list.DriveItem(big.Path()), true);
  EXPECT_EQ(list.CheckedDrives(), (std::vector<std::string>{big.Path(), small.Path()}));
}

TEST_F(DriveList, AHungMountSaysNotRespondingAndHoldsNothingElse) {
  // A FUSE type counts as a network mount, whose query gives up by itself; a plain "fuse" mount
  // is local, and the list gives its query up.
  for (const char* type : {"fuse.kivhang", "fuse"}) {
    TKivDriveList list;
    list.SetQueryTimeout(300);
    const std::string path = fFolder.Path() + "/hung-" + type;
    test::THungMount hung(path, type);
    if (!hung.Mounted()) GTEST_SKIP() << "a FUSE mount needs root and /dev/fuse";
    list.FillDriveList();
    TKivDriveListItem* row = list.DriveItem(path);
    ASSERT_TRUE(row) << type;
    // The other rows answer; the hung one is given up.
    ASSERT_TRUE(WaitFor([&] { return row->NotResponding; }, 5s)) << type;
    EXPECT_TRUE(WaitFor([&] { return !list.IsPopulating(); }, 10s)) << type;
    EXPECT_EQ(list.CellTextOf(*row, colTotal), "not responding");
    EXPECT_TRUE(row->Greyed);
    ASSERT_TRUE(list.DriveItem("/"));
    EXPECT_GT(list.DriveItem("/")->TotalSpace, 0);
    // The next round ends while the mount still hangs: it is asked no more than once at a time.
    list.SmartRefresh();
    EXPECT_TRUE(WaitFor([&] { return !list.IsPopulating(); }, 10s)) << type;
    EXPECT_TRUE(row->NotResponding) << type;
    // The late answer still counts: the mount is unavailable now, no longer silent.
    hung.Release();
    ASSERT_TRUE(WaitFor([&] { return !list.DriveItem(path) || !list.DriveItem(path)->NotResponding; })) << type;
  }
}

// Rows whose figures the test sets, sorted by the list's own order.
class TFixedDrives : public TKivDriveList {
public:
  TKivDriveListItem& Row(const std::string& pPath, int64_t pTotal, int64_t pFree) {
    TKivDriveListItem* row = Add(pPath);
    Stop();
    row->TotalSpace = pTotal;
    row->FreeSpace = pFree;
    return *row;
  }
  int Compare(TKivDriveListItem& pFirst, TKivDriveListItem& pSecond, int pColumn) {
    return CompareItems(pFirst, pSecond, pColumn);
  }
};

TEST_F(DriveList, BarColoursCellsAndOrder) {
  TFixedDrives list;
  list.SetDefaultUpdateInterval(0);
  struct TCase {
    int64_t Free; // of 1000
    TDriveType Type;
    QColor Expected;
  } cases[] = {{16, TDriveType::dtFixed, list.ErrorColor},
               {50, TDriveType::dtFixed, list.WarnColor},
               {80, TDriveType::dtFixed, list.StatusBarColor},
               {5, TDriveType::dtCdRom, list.StatusBarColor}};
  for (const TCase& c : cases) {
    TKivDriveListItem& row = list.Row("/c" + std::to_string(c.Free), 1000, c.Free);
    row.DriveType = c.Type;
    EXPECT_EQ(list.BarColor(row), c.Expected) << c.Free;
  }
  // 33.4 % and 33.2 % are both 33 %: the captions decide.
  TKivDriveListItem& b = list.Row("/b", 1000, 334);
  TKivDriveListItem& a = list.Row("/a", 1000, 332);
  EXPECT_EQ(list.CellTextOf(a, colPercent), "33 %");
  EXPECT_GT(list.Compare(b, a, colPercent), 0);
  EXPECT_LT(list.Compare(a, b, colFree), 0);
  TKivDriveListItem& share = list.Row("\\\\server\\share", 0, 0);
  EXPECT_GT(list.Compare(share, a, colName), 0) << "shares after the paths";
  EXPECT_EQ(list.CellTextOf(share, colFree), "");
  EXPECT_EQ(list.CellTextOf(share, colUsed), "");

  // The bar: the free share filled from the left in the bar colour, the text over it.
  QImage image(200, 20, QImage::Format_RGB32);
  image.fill(Qt::white);
  {
    QPainter painter(&image);
    TKivDriveList::DrawUsageBar(painter, QRect(0, 0, 200, 20), 25.0, QColor(Qt::green), "", QApplication::palette());
  }
  EXPECT_EQ(image.pixelColor(20, 10), QColor(Qt::green));
  EXPECT_EQ(image.pixelColor(48, 10), QColor(Qt::green));
  EXPECT_NE(image.pixelColor(52, 10), QColor(Qt::green));
  EXPECT_NE(image.pixelColor(150, 10), QColor(Qt::green));

  // Only Name, total, free and the bar show at first; used space and the file system are in the menu.
  EXPECT_TRUE(list.IsColumnVisible(TShellColumns::KivDriveListFreePercentage()));
  EXPECT_FALSE(list.IsColumnVisible(TCustomDriveListColumns::UsedSize()));
  EXPECT_FALSE(list.IsColumnVisible(TShellColumns::FileSystem()));
}

TEST_F(DriveList, TheTimerAndCancelledQueries) {
  TKivDriveList list;
  EXPECT_EQ(list.TimerInterval(), 10000);
  // Stopped queries never land; a reset row starts over. (Both within a second of the list's
  // start: a mount meanwhile brings its next round 1 s later.)
  TKivDriveListItem* root = list.Add("/");
  ASSERT_TRUE(root);
  list.Stop();
  WaitFor([] { return false; }, 300ms);
  EXPECT_EQ(root->TotalSpace, -1);
  list.CalculateItemSpace(*root);
  list.ResetSize(*root);
  WaitFor([] { return false; }, 300ms);
  EXPECT_EQ(root->TotalSpace, -1);
  list.CalculateItemSpace(*root);
  ASSERT_TRUE(WaitFor([&] { return root->TotalSpace > 0; }));

  list.SpaceChangedSoon();
  EXPECT_EQ(list.TimerInterval(), 1000);
  ASSERT_TRUE(WaitFor([&] { return list.TimerInterval() == 10000; })) << "the round after that: the default again";
  list.SetDefaultUpdateInterval(0);
  EXPECT_EQ(list.TimerInterval(), 0);
}

} // namespace
