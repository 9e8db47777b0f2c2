#include "shell/namespace/Kiv.Shell.MountInfo.h"
#include "shell/namespace/Corvanel.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kiv;

// The reader keeps every line in order, covered mounts too: the volume table decides what a
// later mount hides, the namespace's lookups take the last of the longest mount points.
TEST(MountInfoLines, EveryWellFormedLineInOrder) {
  std::vector<TMountEntry> mounts =
      ParseMountInfoLines("1 0 8:1 / / rw,relatime shared:1 - ext4 /dev/sda1 rw\n"
                          "30 1 0:30 / /mnt/old rw - tmpfs tmpfs rw\n"
                          "31 30 0:31 / /mnt/old/inner rw - tmpfs tmpfs rw\n"
                          "32 1 0:32 / /mnt/old rw - ext4 /dev/sdb1 rw\n"
                          "broken line\n"
                          "40 1 0:40 /sub /mnt/My\\040Disk ro,relatime master:3 - iso9660 /dev/sr\\0400\n"
                          "41 1 0:41 / /no/source rw - tmpfs\n");
  struct Case {
    uint32_t Id, Parent, Major, Minor;
    const char *Root, *MountPoint, *FileSystem, *Source, *SuperOptions;
    bool ReadOnly;
  } cases[] = {
      {1, 0, 8, 1, "/", "/", "ext4", "/dev/sda1", "rw", false},
      {30, 1, 0, 30, "/", "/mnt/old", "tmpfs", "tmpfs", "rw", false},
      {31, 30, 0, 31, "/", "/mnt/old/inner", "tmpfs", "tmpfs", "rw", false},
      {32, 1, 0, 32, "/", "/mnt/old", "ext4", "/dev/sdb1", "rw", false},
      {40, 1, 0, 40, "/sub", "/mnt/My Disk", "iso9660", "/dev/sr 0", "", true},
  };
  ASSERT_EQ(mounts.size(), std::size(cases));
  for (size_t i = 0; i < mounts.size(); ++i) {
    SCOPED_TRACE(cases[i].MountPoint);
    EXPECT_EQ(mounts[i].MountId, cases[i].Id);
    EXPECT_EQ(mounts[i].ParentId, cases[i].Parent);
    EXPECT_EQ(mounts[i].Major, cases[i].Major);
    EXPECT_EQ(mounts[i].Minor, cases[i].Minor);
    EXPECT_EQ(mounts[i].Root, cases[i].Root);
    EXPECT_EQ(mounts[i].MountPoint, cases[i].MountPoint);
    EXPECT_EQ(mounts[i].FileSystem, cases[i].FileSystem);
    EXPECT_EQ(mounts[i].Source, cases[i].Source);
    EXPECT_EQ(mounts[i].SuperOptions, cases[i].SuperOptions);
    EXPECT_EQ(mounts[i].IsReadOnly(), cases[i].ReadOnly);
  }
}

// One list says which mounts reach another machine: the namespace's speed and remote tests and the
// volume table agree on every type.
TEST(MountInfoLines, NetworkFileSystemTypesAreOneList) {
  struct Case {
    const char* Type;
    bool Network;
  } cases[] = {{"cifs", true}, {"nfs4", true},       {"ncpfs", true}, {"coda", true},   {"lustre", true},
               {"9p", true},   {"fuse.sshfs", true}, {"ext4", false}, {"tmpfs", false}, {"btrfs", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Type);
    EXPECT_EQ(IsNetworkFileSystemType(c.Type), c.Network);
    EXPECT_EQ(FileSystemSpeedOf(c.Type) == TFileSystemSpeed::fssNetwork, c.Network);
  }
}
