/*
 * Checks how mounts, volumes and drives are described, partly against a fixed mount table and a
 * made-up sysfs tree, partly against the running machine. TMountTable parses the table into
 * entries, finds the entry that holds a path and derives kind, name and flags from it.
 * TVolumeInformationCache hands out shared objects with such facts, one for each normalised key,
 * so its tests compare object identity as well as values. The TDrive tests cover questions about
 * single paths, and the last test covers the time limit that keeps a stuck query from blocking its
 * caller.
 */
#include "lib/io/tests/FilesTestSupport.h"
#include "lib/core/Kiv.Core.h"
#include "lib/io/Kiv.IO.Drive.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/io/Kiv.IO.MountTable.h"
#include "lib/core/Kiv.SysUtils.h"

#include <gtest/gtest.h>

#include <sys/statvfs.h>

#include <atomic>
#include <future>
#include <memory>
#include <sstream>
#include <thread>

using namespace kiv;
using kiv::testing::TTempFolder;

namespace {

// Each line gives mount id, parent id, device, root inside the device, mount point and options,
// then optional fields up to the lone hyphen, then type, source and further options. Mount 32 lies
// over 30 at the same point and thereby hides 31, a child of 30. Mount 42 shows a subfolder of
// device 8:1, which is also mounted at /. The sequence \040 stands for a space, and the last line
// must be skipped without spoiling the rest.
constexpr const char* FixtureTable =
    "1 0 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
    "20 1 0:20 / /proc rw,nosuid - proc proc rw\n"
    "30 1 0:30 / /mnt/old rw - tmpfs tmpfs rw\n"
    "31 30 0:31 / /mnt/old/inner rw - tmpfs tmpfs rw\n"
    "32 1 0:32 / /mnt/old rw - ext4 /dev/sdb1 rw\n"
    "40 1 0:40 / /mnt/My\\040Disk ro,relatime master:3 - iso9660 /dev/sr0 ro\n"
    "41 1 0:41 / /net/share rw - cifs //server/share\\040name rw,vers=3.0\n"
    "42 1 8:1 /home /mnt/bind rw - ext4 /dev/sda1 rw\n"
    "43 1 0:43 / /mnt/ab rw - fuse.sshfs user@host: rw\n"
    "44 1 0:44 / /snap/core/1 ro - squashfs /dev/loop0 ro\n"
    "45 1 0:45 / /run/user/1000 rw - tmpfs tmpfs rw\n"
    "46 1 8:33 / /run/media/me/STICK rw - vfat /dev/sdc1 rw\n"
    "broken line\n";

class DrivesTest : public ::testing::Test {
protected:
  // A fatal failure in SetUp keeps the test body from running, so no test works with an unusable
  // folder.
  void SetUp() override { ASSERT_TRUE(fTemp.Valid()); }
  TTempFolder fTemp;
};

} // namespace

TEST(DrivesMountTable, ParsesTheKernelsTable) {
  std::vector<TMountEntry> mounts = TMountTable::Parse(FixtureTable);
  std::vector<std::string> points;
  for (const TMountEntry& m : mounts) points.push_back(m.MountPoint);
  // Twelve lines are well formed; without mounts 30 and 31 ten remain, in the order of the table.
  EXPECT_EQ(points, (std::vector<std::string>{"/", "/proc", "/mnt/old", "/mnt/My Disk", "/net/share", "/mnt/bind",
                                              "/mnt/ab", "/snap/core/1", "/run/user/1000", "/run/media/me/STICK"}))
      << "the covered mount and the mount inside it are gone";
  // With the inner mount gone, the longest mount point that holds this path is /mnt/old, which now
  // means mount 32.
  const TMountEntry* old = TMountTable::FindMount(mounts, "/mnt/old/inner/file");
  ASSERT_NE(old, nullptr);
  EXPECT_EQ(old->FileSystem, "ext4");
  EXPECT_EQ(old->Source, "/dev/sdb1");
  EXPECT_EQ(TMountTable::FindMount(mounts, "/net/share/")->Source, "//server/share name");
  EXPECT_EQ(TMountTable::FindMount(mounts, "/mnt/abc")->MountPoint, "/") << "a prefix must end at a delimiter";
  EXPECT_EQ(TMountTable::FindMount(mounts, "/mnt/ab/x")->MountPoint, "/mnt/ab");
  // A native absolute path is at least held by /, which is why the other lookups are used without
  // a null check. A drive letter path is held by nothing and gives null.
  EXPECT_EQ(TMountTable::FindMount(mounts, "C:\\x"), nullptr);
  EXPECT_TRUE(TMountTable::FindMount(mounts, "/mnt/My Disk")->IsReadOnly());
  // Index 5 is /mnt/bind, counted after the two hidden mounts were dropped.
  EXPECT_EQ(mounts[5].Root, "/home");
  EXPECT_EQ(mounts[0].Major, 8u);
  EXPECT_EQ(mounts[0].Minor, 1u);
}

TEST(DrivesMountTable, VolumesAndTheirKinds) {
  std::vector<TMountEntry> mounts = TMountTable::Parse(FixtureTable);
  std::vector<std::string> volumes;
  for (const TMountEntry& m : TMountTable::GetVolumes(mounts)) volumes.push_back(m.MountPoint);
  // The bind mount is left out because its device 8:1 is already listed as /.
  EXPECT_EQ(volumes, (std::vector<std::string>{"/", "/mnt/old", "/mnt/My Disk", "/net/share", "/mnt/ab",
                                               "/run/media/me/STICK"}))
      << "no pseudo file systems, no runtime or snap mounts, one entry per device";

  struct Case {
    const char* MountPoint;
    TDriveType Type;
    const char* FileSystem;
  } cases[] = {
      {"/proc", TDriveType::dtUnknown, "proc"},       {"/mnt/My Disk", TDriveType::dtCdRom, "CDFS"},
      {"/net/share", TDriveType::dtRemote, "cifs"},   {"/mnt/ab", TDriveType::dtRemote, "fuse.sshfs"},
      {"/run/user/1000", TDriveType::dtRamDisk, "tmpfs"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.MountPoint);
    const TMountEntry* m = TMountTable::FindMount(mounts, c.MountPoint);
    ASSERT_NE(m, nullptr);
    // The sysfs folder does not exist, so the kind has to follow from the table entry alone and
    // does not depend on the machine's devices.
    EXPECT_EQ(TMountTable::DriveTypeOf(*m, "/nonexistent-sys"), c.Type);
    EXPECT_EQ(TMountTable::FileSystemName(*m), c.FileSystem);
  }
  EXPECT_EQ(TMountTable::FileSystemName(*TMountTable::FindMount(mounts, "/run/media/me/STICK")), "FAT32");
  // Masking leaves the other flags open, so the check holds whatever else is set.
  EXPECT_EQ(TMountTable::FileSystemFlags(*TMountTable::FindMount(mounts, "/mnt/My Disk")) & 0x80000u, 0x80000u);
  EXPECT_EQ(TMountTable::FileSystemFlags(*TMountTable::FindMount(mounts, "/")) & 0x1u, 0x1u) << "case-sensitive";
}

TEST_F(DrivesTest, RemovableDisksAreToldBySysfs) {
  // <sys>/dev/block/<major:minor> points at the device; partitions sit inside their disk.
  std::string sys = fTemp.Path();
  std::string disk = sys + "/devices/usb/block/sdc";
  mkdir((sys + "/devices").c_str(), 0755);
  mkdir((sys + "/devices/usb").c_str(), 0755);
  mkdir((sys + "/devices/usb/block").c_str(), 0755);
  mkdir(disk.c_str(), 0755);
  mkdir((disk + "/sdc1").c_str(), 0755);
  // The partition file marks sdc1 as part of a disk. The removable file lies one level up in sdc,
  // so the lookup has to climb from 8:33 through sdc1 to its parent to read the 1.
  kiv::testing::WriteFile(disk + "/sdc1/partition", "1\n");
  // The device node is /dev/ followed by DEVNAME, here /dev/sdc1.
  kiv::testing::WriteFile(disk + "/sdc1/uevent", "MAJOR=8\nMINOR=33\nDEVNAME=sdc1\n");
  kiv::testing::WriteFile(disk + "/removable", "1\n");
  std::string fixed = sys + "/devices/ata/block/sda";
  std::filesystem::create_directories(fixed);
  kiv::testing::WriteFile(fixed + "/removable", "0\n");
  std::filesystem::create_directories(sys + "/dev/block");
  symlink((disk + "/sdc1").c_str(), (sys + "/dev/block/8:33").c_str());
  symlink(fixed.c_str(), (sys + "/dev/block/8:0").c_str());

  TMountEntry stick;
  stick.Major = 8;
  stick.Minor = 33;
  stick.FileSystem = "vfat";
  EXPECT_EQ(TMountTable::DriveTypeOf(stick, sys), TDriveType::dtRemovable);
  EXPECT_EQ(TMountTable::DeviceNode(stick, sys), "/dev/sdc1");
  TMountEntry whole = stick;
  // Major stays 8 from the copy, so the lookup follows 8:0 to sda. That is a whole disk with its
  // own removable file, which holds 0.
  whole.Minor = 0;
  whole.FileSystem = "ext4";
  EXPECT_EQ(TMountTable::DriveTypeOf(whole, sys), TDriveType::dtFixed);
}

// The volumes listed agree with findmnt on type and source and with df on capacity.
TEST(DrivesMachine, VolumesAgreeWithFindmntAndDf) {
  std::vector<TMountEntry> volumes = TMountTable::GetVolumes();
  ASSERT_FALSE(volumes.empty());
  int compared = 0;
  for (const TMountEntry& v : volumes) {
    SCOPED_TRACE(v.MountPoint);
    std::string out;
    if (!kiv::testing::RunCommand("findmnt -n -o FSTYPE,SOURCE --mountpoint " + kiv::testing::Quoted(v.MountPoint), out))
      GTEST_SKIP() << "findmnt is not available";
    std::istringstream fields(out);
    std::string type, source;
    fields >> type >> source;
    EXPECT_EQ(type, v.FileSystem);
    // findmnt adds the subfolder of a bind mount or subvolume in brackets, so /dev/sda1[/home] is
    // cut to /dev/sda1. Without a bracket find returns npos and substr keeps the whole text.
    EXPECT_EQ(source.substr(0, source.find('[')), v.Source);

    // A server that does not answer could hold up df, so capacity is compared on local file
    // systems only.
    if (TMountTable::IsNetworkFileSystem(v.FileSystem)) continue;
    if (!kiv::testing::RunCommand("df -B1 --output=size " + kiv::testing::Quoted(v.MountPoint), out)) continue;
    std::istringstream df(out);
    std::string header;
    int64_t size = -1;
    // df prints a one-word column title before the number, and -B1 makes that number bytes.
    df >> header >> size;
    TVolumeSpace space;
    uint32_t error = 0;
    ASSERT_TRUE(TMountTable::QuerySpace(v.MountPoint, 2000, space, error)) << error;
    EXPECT_EQ(space.TotalBytes, size);
    EXPECT_GE(space.FreeBytes, 0);
    EXPECT_LE(space.FreeBytes, space.TotalBytes);
    ++compared;
  }
  // Guards against a run that passed over every volume and so compared no capacity at all.
  EXPECT_GT(compared, 0);
  EXPECT_TRUE(TMountTable::IsMountPoint("/"));
  EXPECT_TRUE(TMountTable::IsMountPoint("/proc/")) << "a mount point that is no volume";
}

TEST_F(DrivesTest, OneCacheEntryPerDriveKey) {
  Ref<IVolumeInformation> root = TVolumeInformationCache::GetDriveInformation("/");
  EXPECT_EQ(root, TVolumeInformationCache::GetDriveInformation("/"));
  EXPECT_EQ(TVolumeInformationCache::GetDriveInformation("C:"), TVolumeInformationCache::GetDriveInformation("c:\\"));
  EXPECT_EQ(TVolumeInformationCache::GetDriveInformation("C:\\"), TVolumeInformationCache::GetDriveInformation("C:"));

  Ref<IVolumeInformation> folder = TVolumeInformationCache::GetDriveInformation(fTemp.Path());
  EXPECT_EQ(folder, TVolumeInformationCache::GetDriveInformation(fTemp.Path() + "/"));
  // A folder gets an object of its own even when it lies on the same mount as /; only the facts
  // inside come from the mount.
  EXPECT_FALSE(folder == root);
  TMountEntry mount;
  ASSERT_TRUE(TMountTable::FindMount(fTemp.Path(), mount));
  EXPECT_EQ(folder->GetFileSystem(), TMountTable::FileSystemName(mount)) << "the facts of the mount that holds it";
  EXPECT_NE(TVolumeInformationCache::GetDriveInformation(fTemp.Path() + "/A"),
            TVolumeInformationCache::GetDriveInformation(fTemp.Path() + "/a"))
      << "native paths keep their case";

  EXPECT_THROW(TVolumeInformationCache::GetDriveInformation(""), EInvalidArgumentValue);
  EXPECT_THROW(TVolumeInformationCache::GetDriveInformation("relative/folder"), EInvalidArgumentValue);

  // The folder is a prefix of this path, yet its entry has to survive: the same object must come
  // back, not an equal new one.
  TVolumeInformationCache::RemoveDriveInformation(fTemp.Path() + "/sub/file");
  Ref<IVolumeInformation> again = TVolumeInformationCache::GetDriveInformation(fTemp.Path());
  EXPECT_EQ(again, folder) << "only the mount's own entry is dropped";
}

TEST_F(DrivesTest, FactsOfTheVolumeHoldingAPath) {
  struct statvfs vfs {};
  ASSERT_EQ(statvfs(fTemp.Path().c_str(), &vfs), 0);
  Ref<IVolumeInformation> info = TVolumeInformationCache::GetDriveInformation(fTemp.Path());
  EXPECT_EQ(info->GetClusterSize(), vfs.f_frsize);
  // statvfs counts blocks in units of f_frsize. The cast comes before the multiplication so that
  // the product is 64 bits wide even where the block count is narrower.
  EXPECT_EQ(info->GetTotalSize(), static_cast<uint64_t>(vfs.f_blocks) * vfs.f_frsize);
  int64_t free = static_cast<int64_t>(info->GetFreeSpace());
  EXPECT_GE(free, 0);
  EXPECT_LE(free, static_cast<int64_t>(info->GetTotalSize()));
  EXPECT_TRUE(info->IsValid());
  TDriveType type = info->GetDriveType();
  // The temporary folder may lie on a disk, a tmpfs or a stick, so all three kinds are accepted.
  EXPECT_TRUE(type == TDriveType::dtFixed || type == TDriveType::dtRamDisk || type == TDriveType::dtRemovable)
      << static_cast<int>(type);

  // No mount holds a drive letter, yet the cache returns an object with defaults instead of
  // raising. Callers tell it apart by IsValid() or by its drive type.
  Ref<IVolumeInformation> windows = TVolumeInformationCache::GetDriveInformation("Q:\\");
  EXPECT_EQ(windows->GetFileSystem(), "");
  EXPECT_EQ(windows->GetVolumeSerialNumber(), 0u);
  EXPECT_FALSE(windows->GetFoldersOccupySpace());
  EXPECT_EQ(windows->GetClusterSize(), 4096u);
  // The size is unsigned, so an unknown one appears as a huge number; it reads as -1 only once
  // converted to a signed type.
  EXPECT_EQ(static_cast<int64_t>(windows->GetTotalSize()), -1);
  EXPECT_EQ(windows->GetDriveType(), TDriveType::dtNoRootDir);
  EXPECT_FALSE(windows->IsValid());
  EXPECT_EQ(TVolumeInformationCache::GetDriveInformation("\\\\server\\share")->GetDriveType(), TDriveType::dtRemote);
  // A mount does hold this path, but the folder itself is missing, and that decides the drive
  // type.
  EXPECT_EQ(TVolumeInformationCache::GetDriveInformation(fTemp / "gone")->GetDriveType(), TDriveType::dtNoRootDir);
}

TEST_F(DrivesTest, FreeSpaceOnTheMainThreadComesFromTheBackground) {
  ASSERT_TRUE(IsMainThread()) << "the tests run on the program's main thread";
  Ref<IVolumeInformation> info = TVolumeInformationCache::GetDriveInformation(fTemp.Path());
  int64_t free = static_cast<int64_t>(info->GetFreeSpace());
  // The first answer may come before the refresh; a later one has the value.
  for (int i = 0; i < 200 && free == TVolumeInformationBase::NotKnown; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(25));
    free = static_cast<int64_t>(info->GetFreeSpace());
  }
  EXPECT_GE(free, 0);
}

TEST(DrivesBase, GivenFactsAndDefaults) {
  // The arguments are total size, free space, file system, volume name and cluster size. A free
  // space of 0 is a known value here, so the object still counts as valid.
  auto given = Make<TVolumeInformationBase>(1000, 0, "NTFS", "", 8192);
  EXPECT_EQ(given->GetTotalSize(), 1000u);
  EXPECT_EQ(given->GetFreeSpace(), 0u);
  EXPECT_EQ(given->GetFileSystem(), "NTFS");
  EXPECT_EQ(given->GetVolumeName(), "");
  EXPECT_EQ(given->GetClusterSize(), 8192u);
  EXPECT_EQ(given->GetDriveType(), TDriveType::dtUnknown);
  EXPECT_TRUE(given->IsValid());
  EXPECT_EQ(Make<TVolumeInformationBase>()->GetClusterSize(), 4096u);
}

TEST_F(DrivesTest, DriveFunctions) {
  struct Case {
    std::string Path;
    bool Root;
  } cases[] = {{"C:", true},          {"c:\\", true},      {"C:/", true},         {"CC:", false},
               {"\\\\?\\C:\\", false}, {"/", true},         {"/proc", true},       {fTemp.Path(), false},
               {"", false},           {"C:\\x", false}};
  for (const Case& c : cases) EXPECT_EQ(TDrive::IsDriveRoot(c.Path, false), c.Root) << c.Path;
  EXPECT_FALSE(TDrive::IsNTFS("https://server/share"));
  EXPECT_FALSE(TDrive::IsReFS("/"));
  EXPECT_EQ(TDrive::IsReady(fTemp.Path(), true), 0u);
  EXPECT_EQ(TDrive::IsReady(fTemp / "missing/deeper", false), 3u);
  // This folder does not exist, yet the answer is not the 3 of the line before. The snapshot part
  // of the path decides, and the result depends on whether the caller is an administrator.
  EXPECT_EQ(TDrive::IsReady(fTemp.Path() + "/.zfs/snapshot/daily", false), TSystem::IsAdministrator() ? 0u : 5u);
  EXPECT_THROW(TDrive::IsReady("", false), EInvalidArgumentValue);
  EXPECT_THROW(TDrive::IsMftAccessible("", false), EInvalidArgumentValue);
  EXPECT_FALSE(TDrive::IsMftAccessible(fTemp.Path(), true));
  EXPECT_EQ(TDrive::GetVolumeName(fTemp.Path()), "") << "no mount point";
  EXPECT_EQ(OpenVolumeHandle(fTemp.Path(), 0), InvalidHandleValue);
}

// A query that hangs (a dead network mount) is given up after its time and finishes unheard.
TEST(DrivesQueries, AHungQueryIsAbandonedNotAwaited) {
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  // Held by a shared pointer that the query copies, so the flag outlives this function if the
  // abandoned query ends later than the test.
  auto finished = std::make_shared<std::atomic<bool>>(false);
  int value = 7;
  // The query waits for a promise that is fulfilled only further down, so it cannot finish within
  // the limit of 20. Run has to return false and leave value at 7.
  EXPECT_FALSE(TTimeLimitedCall<int>::Run(
      [released, finished] {
        released.wait();
        finished->store(true);
        return 42;
      },
      20, value));
  EXPECT_EQ(value, 7) << "no value from a query that did not finish";
  EXPECT_FALSE(finished->load());
  release->set_value();
  // Gives the released query up to 2000 waits of 1 ms to set the flag, since nothing here can join
  // its thread.
  for (int i = 0; i < 2000 && !finished->load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  EXPECT_TRUE(finished->load()) << "the abandoned query still ran to its end";

  // The opposite case: a query that ends in time makes Run return true and store its result in
  // value.
  EXPECT_TRUE(TTimeLimitedCall<int>::Run([] { return 42; }, 2000, value));
  EXPECT_EQ(value, 42);
}
