/*
 * Checks how TPath translates between local paths and \\server\share forms, with the machine's
 * real shares and mounts replaced by fixed tables. The fixture installs both tables before a test
 * and clears them afterwards, because TPath keeps them as static state. One test goes from local
 * paths to network form, one goes back, and the last covers mount points, server names and
 * administrative shares. Expected values that contain this machine's own name are built from the
 * host name the fixture reads, so they hold wherever the tests run.
 */
#include "lib/io/Kiv.IO.MountTable.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.SysUtils.h"

#include <gtest/gtest.h>

using namespace kiv;

namespace {

// A machine that shares /srv/data as "Data" and has //server/share mounted at /mnt/share and
// //nas/media/films at /mnt/films, besides its root file system.
class NetworkPathTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Each pair is a local folder followed by its share name.
    TPath::SetLocalShareSource([] {
      return std::vector<std::pair<std::string, std::string>>{{"/srv/data", "Data"}};
    });
    // The rows have the layout of Linux mountinfo: the mount point is the fifth field, and the
    // file system type and source follow the dash. The nfs4 row is a network mount whose source
    // has no //server/share form, so ToUNC finds nothing for it.
    TPath::SetMountSource([] {
      return TMountTable::Parse("1 0 8:1 / / rw - ext4 /dev/sda1 rw\n"
                                "2 1 0:50 / /mnt/share rw - cifs //server/share rw\n"
                                "3 1 0:51 / /mnt/films rw - smb3 //nas/media/films rw\n"
                                "4 1 0:52 / /mnt/nfs rw - nfs4 nfs:/export rw\n");
    });
    fHost = TSystem::GetComputerName(TComputerNameFormat::ComputerNameDnsHostname);
  }
  void TearDown() override {
    // The sources are set through static functions and would outlive the fixture object, leaving
    // this invented machine to later tests in the same process.
    TPath::SetLocalShareSource(nullptr);
    TPath::SetMountSource(nullptr);
  }
  std::string fHost;
};

} // namespace

// EmptyOnFailure decides what a path without a network form gives: false returns the input, true
// an empty string. Input already in network form comes back unchanged.
TEST_F(NetworkPathTest, LocalAndMountedPathsToUnc) {
  const std::string data = "\\\\" + fHost + "\\Data";
  struct Case {
    std::string Path;
    bool EmptyOnFailure;
    std::string Unc;
  } cases[] = {
      {"https://h/x", false, "https://h/x"},
      {"\\\\", false, "\\\\"},
      {"\\\\srv\\share\\a", false, "\\\\srv\\share\\a"},
      {"/srv/data/", false, data + "\\"},
      {"/srv/data", false, data},
      // Only the shared folder itself is converted.
      {"/srv/data/sub", false, "/srv/data/sub"},
      {"/srv/data/sub", true, ""},
      {"/home/u/notshared", true, ""},
      {"/home/u/notshared", false, "/home/u/notshared"},
      {"/mnt/share", false, "\\\\server\\share"},
      {"/mnt/share/a/b.txt", false, "\\\\server\\share\\a\\b.txt"},
      {"/mnt/films/2024", false, "\\\\nas\\media\\films\\2024"},
      {"/mnt/nfs/x", true, ""},
      {"X:\\data", true, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(TPath::ToUNC(c.Path, c.EmptyOnFailure), c.Unc) << c.Path;
  EXPECT_EQ(TPath::MappedDriveToUNC("/mnt/share/x"), "\\\\server\\share\\x");
  // This flag works the other way round from the one of ToUNC: true keeps the unconverted path,
  // false gives an empty string.
  EXPECT_EQ(TPath::MappedDriveToUNC("/home/x", true), "/home/x");
  EXPECT_EQ(TPath::MappedDriveToUNC("/home/x", false), "");
}

// A share named by a drive letter and $ maps to that drive if the server is this machine, so
// \\localhost\c$\x becomes c:\x. Force does the same for a foreign server. An underscore is no
// drive letter, so _$ stays as it is.
TEST_F(NetworkPathTest, UncPathsToLocal) {
  const std::string self = "\\\\" + fHost;
  struct Case {
    std::string Unc;
    bool Force;
    std::string Local;
  } cases[] = {
      {self + "\\Data\\Sub", false, "/srv/data/Sub"},
      {self + "\\Data\\", false, "/srv/data/"},
      {"\\\\server\\share\\a\\b", false, "/mnt/share/a/b"},
      {"\\\\SERVER\\Share", false, "/mnt/share"},
      {self + "\\X$\\Data", false, "X:\\Data"},
      {"\\\\localhost\\c$\\x", false, "c:\\x"},
      {"\\\\otherhost\\C$\\x", false, "\\\\otherhost\\C$\\x"},
      {"\\\\otherhost\\C$\\x", true, "C:\\x"},
      {self + "\\_$\\x", false, self + "\\_$\\x"},
      {"/already/local", false, "/already/local"},
  };
  for (const Case& c : cases) EXPECT_EQ(TPath::ToLocal(c.Unc, false, c.Force), c.Local) << c.Unc;
  EXPECT_EQ(TPath::ToLocal("\\\\otherhost\\x", true), "");
  EXPECT_EQ(TPath::NetShareToLocalPath(self + "\\Data"), "/srv/data");
  // The share name matches a local one, but the server is another machine, so /srv/data must not
  // be returned.
  EXPECT_EQ(TPath::NetShareToLocalPath("\\\\otherhost\\Data"), "");
}

TEST_F(NetworkPathTest, MountsServersAndAdministrativeShares) {
  // The mount point comes back with a trailing delimiter, whether or not the share was given with
  // one.
  EXPECT_EQ(TPath::UNCToMappedDrive("\\\\server\\share"), "/mnt/share/");
  EXPECT_EQ(TPath::UNCToMappedDrive("\\\\server\\share\\"), "/mnt/share/");
  // A path below a mounted share is not a mount of its own.
  EXPECT_EQ(TPath::UNCToMappedDrive("\\\\server\\share\\sub"), "\\\\server\\share\\sub");
  EXPECT_EQ(TPath::UNCToMappedDrive("\\\\server\\share\\sub", true), "");

  EXPECT_EQ(TPath::GetServerName("/mnt/films/x"), "nas");
  EXPECT_EQ(TPath::GetServerName("\\\\srv\\share"), "srv");
  EXPECT_EQ(TPath::GetServerName("/home/u"), fHost);

  // A drive path becomes an administrative share: X:\a gives \\host\X$\a, and the optional second
  // argument replaces the host. A path with no drive, share or mount gives an empty string.
  EXPECT_EQ(TPath::ToUNCCanonic("X:\\a"), "\\\\" + fHost + "\\X$\\a");
  EXPECT_EQ(TPath::ToUNCCanonic("X:\\a", "\\\\box"), "\\\\box\\X$\\a");
  EXPECT_EQ(TPath::ToUNCCanonic("/mnt/share/a"), "\\\\server\\share\\a");
  EXPECT_EQ(TPath::ToUNCCanonic("/home/u"), "");

  EXPECT_EQ(TPath::GetAlternativeUNCPath("/home/u"), "");
  EXPECT_EQ(TPath::GetAlternativeUNCPath("\\\\"), "");
  EXPECT_EQ(TPath::GetAlternativeUNCPath("\\\\localhost\\share\\a"), "\\\\127.0.0.1\\share\\a");
  // An address without a name keeps the address.
  EXPECT_EQ(TPath::GetAlternativeUNCPath("\\\\192.0.2.77\\s\\a"), "\\\\192.0.2.77\\s\\a");
}
