/*
 * Tests the lister of mounted volumes and the WebDAV lister, mostly against mount tables given as
 * text, so the results do not hang on the machine. The parsed table decides which volumes a drive
 * enumerator hands out for a set of drive types, and which local folder a UNC path leads to. Two
 * fixture classes feed in their own table by overriding one protected method each. One test goes
 * through the enumerator factory instead, whose registrations are shared by the whole process and
 * have to be put back afterwards.
 */
#include "testsupport/Kiv.Test.MountTable.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "scan/enumerators/Kiv.Enumerators.NTApi.h"

#include "scan/enumerators/tests/ListerTestSupport.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using namespace kiv::testing;

// Laid out like /proc/self/mountinfo: the mount point is the fifth column, file system type and
// source follow the dash. The order of the lines is the drive order the first test expects.
constexpr const char* MountInfo =
    "1 0 0:1 / / rw - ext4 /dev/nonexistent1 rw\n"
    "2 1 0:2 / /mnt/nfs rw - nfs4 server:/export rw\n"
    "3 1 0:3 / /media/cd ro - iso9660 /dev/nonexistent2 ro\n"
    "4 1 0:4 / /mnt/ram rw - tmpfs tmpfs rw\n"
    "5 1 0:5 / /mnt/dav rw - davfs https://dav.example.org/remote.php/webdav/ rw\n"
    "6 1 0:6 / /mnt/other rw - davfs http://other:8080/ rw\n";

// The drives of a fixed mount table.
class TFixtureDrives : public TDriveEnumerator {
public:
  using TDriveEnumerator::TDriveEnumerator;

protected:
  std::vector<TMountEntry> ReadVolumes() override { return TMountTable::GetVolumes(TMountTable::Parse(MountInfo)); }
};

// Runs to the end of the listing, so a following Next starts again at the first entry.
std::vector<std::string> Names(const Ref<IHierarchicalEnumerator>& pEnumerator) {
  std::vector<std::string> names;
  while (pEnumerator->Next()) names.push_back(pEnumerator->GetObjectName());
  return names;
}

TEST(ListerDrives, VolumesOfTheAllowedTypesInTableOrder) {
  auto all = Make<TFixtureDrives>(TDriveTypes{});
  std::vector<std::string> names = Names(all);
  EXPECT_EQ(names, (std::vector<std::string>{"/", "/mnt/nfs", "/media/cd", "/mnt/ram", "/mnt/dav", "/mnt/other"}));
  // After the last one the list starts over.
  EXPECT_EQ(Names(all), names);

  // The nfs4 and both davfs mounts count as remote and iso9660 as a CD-ROM, so four of the six
  // volumes remain; "/" and the tmpfs mount drop out.
  auto some = Make<TFixtureDrives>(TDriveTypes{TDriveType::dtRemote, TDriveType::dtCdRom});
  EXPECT_EQ(Names(some), (std::vector<std::string>{"/mnt/nfs", "/media/cd", "/mnt/dav", "/mnt/other"}));
  ASSERT_TRUE(some->Next());
  // The full path of a drive ends in a slash, its object name does not.
  EXPECT_EQ(some->GetFullPath(), "/mnt/nfs/");
  EXPECT_TRUE(some->IsFolder());
  EXPECT_EQ(some->GetEnumeratedPath(), "");
}

TEST(ListerDrives, TheComputerFolderNamesTheDrivesAndEachDriveListsThroughTheFactory) {
  std::string computer = GetDrivesFolderDisplayName();
  ASSERT_FALSE(computer.empty());
  std::string path = computer;
  EXPECT_TRUE(dynamic_cast<TDriveEnumerator*>(TDriveEnumerator::CreateForPath(path, {}).Get()));
  std::string other = "/";
  EXPECT_FALSE(TDriveEnumerator::CreateForPath(other, {}));

  // The registry is static, so it is saved here and restored at the end. Use EXPECT rather than
  // ASSERT in between: a failed ASSERT returns at once and would leave later tests with the
  // changed registry.
  auto saved = THierarchicalEnumeratorFactory::GetRegisteredEnumerators();
  THierarchicalEnumeratorFactory::UnregisterAll();
  RegisterNTApiEnumerator();
  // The plain class without the fixed table, so "/" is the one volume the test counts on.
  auto drives = Make<TDriveEnumerator>(TDriveTypes{});
  bool root = false;
  while (drives->Next())
    if (drives->GetObjectName() == "/") {
      root = true;
      Ref<IHierarchicalEnumerator> child = drives->GetChildHierarchicalEnumerator();
      EXPECT_TRUE(dynamic_cast<TNTApiEnumerator*>(child.Get()));
    }
  EXPECT_TRUE(root) << "the root file system is a volume";
  THierarchicalEnumeratorFactory::UnregisterAll();
  for (auto& c : saved) THierarchicalEnumeratorFactory::RegisterEnumerator(c, false);
}

TEST(ListerWebDav, FoldersAreFoundBelowTheirMounts) {
  std::vector<TMountEntry> mounts = TMountTable::Parse(MountInfo);
  // In the first case the host with @SSL stands for https, remote.php\webdav matches the path of
  // the mounted address, and the rest, Docs\x, is appended to /mnt/dav. Host case and a DavWWWRoot
  // part make no difference. The result is empty if the scheme or port differs, if the path stops
  // above the mounted one, or if the input is no UNC path.
  struct TCase {
    std::string Unc, Local;
  } cases[] = {
      {"\\\\dav.example.org@SSL\\remote.php\\webdav\\Docs\\x", "/mnt/dav/Docs/x"},
      {"\\\\DAV.example.org@SSL\\remote.php\\webdav", "/mnt/dav"},
      {"\\\\dav.example.org@SSL\\DavWWWRoot\\remote.php\\webdav\\", "/mnt/dav"},
      {"\\\\dav.example.org\\remote.php\\webdav", ""},
      {"\\\\dav.example.org@SSL\\remote.php", ""},
      {"\\\\other@8080\\DavWWWRoot\\a", "/mnt/other/a"},
      {"\\\\other@8080\\a\\b", "/mnt/other/a/b"},
      {"\\\\other\\a", ""},
      {"/mnt/dav", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(TWebDavEnumerator::ToMountedPath(c.Unc, mounts), c.Local) << c.Unc;
}

TEST(ListerWebDav, WebUrlsBecomeTheirUncFormUnlessAServiceOwnsThem) {
  std::string path = "https://dav.example.org/remote.php/webdav/";
  Ref<IHierarchicalEnumerator> e = TWebDavEnumerator::CreateForPath(path, {});
  ASSERT_TRUE(e);
  // CreateForPath has rewritten its argument in place: https became @SSL behind the host, and
  // slashes became backslashes.
  EXPECT_EQ(path, "\\\\dav.example.org@SSL\\remote.php\\webdav\\");
  EXPECT_EQ(dynamic_cast<TBaseHierarchicalEnumerator&>(*e).GetCapabilities() & 4, 4);
  EXPECT_EQ(dynamic_cast<TBaseHierarchicalEnumerator&>(*e).GetProtocolPrefix(), "webdav:");

  for (std::string service : {"https://contoso.sharepoint.com/sites/a", "https://acct.blob.core.windows.net/c"}) {
    // Works on a copy, because a refused address must come back unchanged.
    std::string given = service;
    EXPECT_FALSE(TWebDavEnumerator::CreateForPath(given, {})) << service;
    EXPECT_EQ(given, service);
  }
  std::string local = "/home";
  EXPECT_FALSE(TWebDavEnumerator::CreateForPath(local, {}));
}

// A WebDAV folder whose server is mounted at a temporary folder.
class TMountedWebDav : public TWebDavEnumerator {
public:
  TMountedWebDav(std::string pPath, std::string pMount)
      : TWebDavEnumerator(std::move(pPath), {}), fMount(std::move(pMount)) {}

protected:
  std::string GetFileSystemPath(const std::string& pPath) override {
    return TWebDavEnumerator::ToMountedPath(
        pPath, TMountTable::Parse("1 0 0:1 / " + test::MountTablePath(fMount) + " rw - davfs https://h/dav/ rw\n"));
  }

private:
  std::string fMount;
};

TEST(ListerWebDav, AMountedFolderListsUnderItsUncNames) {
  TListerTempFolder temp;
  MakeFile(temp / "report.txt", 12);
  MakeFolder(temp / "sub");
  auto e = Make<TMountedWebDav>("\\\\h@SSL\\dav", temp.Path());
  // A map, since a folder on disk lists its entries in no fixed order.
  std::map<std::string, std::string> paths;
  while (e->Next()) paths[e->GetObjectName()] = e->GetFullPath();
  EXPECT_EQ(paths, (std::map<std::string, std::string>{{"report.txt", "\\\\h@SSL\\dav\\report.txt"},
                                                       {"sub", "\\\\h@SSL\\dav\\sub\\"}}));

  // No mount serves this server: it cannot be reached.
  try {
    Make<TWebDavEnumerator>("\\\\unknown.invalid@SSL\\dav", THierarchicalEnumeratorOptions{})->Next();
    // Reached if nothing was thrown; without it a listing that succeeds would pass unnoticed.
    FAIL();
  } catch (const EOSError& e) {
    EXPECT_EQ(e.ErrorCode, 53u);
  }
}

} // namespace
} // namespace kiv
