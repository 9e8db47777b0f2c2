/*
 * Checks the snapshot code from the text parsers up to real snapshots on a mounted btrfs image.
 * The parser tests read recorded tool output, while the path mapping and work item tests use
 * TListedProvider, whose list and failure text each test sets itself. The ZFS test runs on plain
 * folders that imitate a snapshot folder. The ShadowCopyBtrfs tests call the btrfs tool and are
 * skipped when no image is mounted. Provider registrations and the TZ variable belong to the whole
 * process, so a test that changes them has to put them back.
 */
#include "scan/enumerators/shadowcopy/Kiv.NTFS.ShadowCopy.WorkItem.h"
#include "testsupport/Kiv.Test.Btrfs.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <sys/stat.h>

using namespace kiv;

namespace {

// Reads from the folder in KIV_TEST_DATA or, when that is unset, from the current folder. A file
// that cannot be opened gives no lines; the expectation reports its name but lets the test go on,
// so callers that index the parsed result check its size with ASSERT first.
std::vector<std::string> Fixture(const std::string& pName) {
  const char* data = std::getenv("KIV_TEST_DATA");
  std::ifstream in(std::string(data ? data : ".") + "/" + pName);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  EXPECT_FALSE(lines.empty()) << pName;
  return lines;
}

TDateTime At(int pYear, int pMonth, int pDay, int pHour, int pMinute, int pSecond) {
  return EncodeDateTime(pYear, pMonth, pDay, pHour, pMinute, pSecond, 0);
}

// Dates of zoned texts are compared in UTC.
class TUtcZone {
public:
  TUtcZone() {
    // Copied into a string before setenv runs, because setenv may overwrite or free the text that
    // getenv points to.
    if (const char* zone = std::getenv("TZ")) fSaved = zone, fHad = true;
    setenv("TZ", "UTC", 1);
    // The C library keeps its own copy of the zone; tzset makes it read TZ again, here and after
    // the old value is back.
    tzset();
  }
  ~TUtcZone() {
    if (fHad) setenv("TZ", fSaved.c_str(), 1);
    else unsetenv("TZ");
    tzset();
  }

private:
  std::string fSaved;
  // Tells an unset TZ from one set to an empty text; the first has to be removed again, not set to
  // empty.
  bool fHad = false;
};

void WriteFile(const std::string& pPath, const std::string& pText) {
  std::ofstream out(pPath, std::ios::binary | std::ios::trunc);
  out << pText;
}

bool RunTool(std::vector<std::string> pArgv) { return test::RunProgram(std::move(pArgv)); }

// A provider with a fixed list, for the factory and the work items.
class TListedProvider : public TCustomShadowCopyProvider, public virtual IShadowCopyCreator {
public:
  TShadowCopies Snapshots;
  std::string CreateFailure;
  // Counts the listings, so a test can tell that this provider was asked and how often.
  int Listed = 0;
  TShadowCopies GetAllShadowCopies() override {
    ++Listed;
    return Snapshots;
  }
  void CreateShadowCopy(const std::string&) override {
    // An empty CreateFailure means success, and then nothing is added to Snapshots.
    if (!CreateFailure.empty()) throw ECreateShadowCopyException(CreateFailure);
  }
  std::string ClassName() const override { return "TListedProvider"; }
};

} // namespace

TEST(ShadowCopyParsers, BtrfsListKeepsPathsWithBlanksAndLeavesOutWhatItCannotRead) {
  auto list = TBtrfsSnapshotProvider::ParseSubvolumeList(Fixture("btrfs-subvolume-list.txt"));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].Path, "@home");
  EXPECT_EQ(list[0].ParentUuid, "");
  // 0 is the value Created starts with, so it stands for a row that gave no date.
  EXPECT_EQ(list[0].Created, 0);
  EXPECT_EQ(list[1].Id, 257u);
  EXPECT_EQ(list[1].Path, "@home.snapshots/with blanks in it");
  // btrfs stores in a snapshot the UUID of the subvolume it was taken from; a match of the two
  // ties a snapshot to its origin.
  EXPECT_EQ(list[1].ParentUuid, list[0].Uuid);
  EXPECT_EQ(list[1].Created, At(2026, 12, 20, 1, 25, 46));
  EXPECT_EQ(list[2].Path, "top copy");
  EXPECT_EQ(list[2].ParentUuid, "");
}

TEST(ShadowCopyParsers, LvsGivesEveryVolumeWithItsOriginAndDate) {
  // Dates with a zone offset come back as local time, so the expected values hold only while the
  // local zone is fixed.
  TUtcZone utc;
  auto volumes = TLvmSnapshotProvider::ParseLvs(Fixture("lvs.txt"));
  // The warning, the blank line and the line without a date are left out.
  ASSERT_EQ(volumes.size(), 4u);
  EXPECT_EQ(volumes[1].Path, "/dev/vg0/home-snap");
  EXPECT_EQ(volumes[1].Origin, "home");
  EXPECT_EQ(volumes[1].Group, "vg0");
  EXPECT_EQ(volumes[1].Created, At(2026, 12, 19, 21, 30, 5));
  EXPECT_EQ(volumes[0].Origin, "");
  EXPECT_EQ(volumes[3].Name, "data snap");
  EXPECT_EQ(volumes[3].Created, At(2026, 12, 20, 1, 0, 0));
}

TEST(ShadowCopyParsers, SnapperConfigurationsInBothTableStyles) {
  using P = std::vector<std::pair<std::string, std::string>>;
  // The two recorded tables are drawn differently but must give the same kind of pairs, with no
  // heading or border row among them.
  EXPECT_EQ(TSnapperSnapshotProvider::ParseListConfigs(Fixture("snapper-list-configs.txt")),
            (P{{"home", "/home"}, {"root", "/"}}));
  EXPECT_EQ(TSnapperSnapshotProvider::ParseListConfigs(Fixture("snapper-list-configs-boxes.txt")),
            (P{{"data", "/srv/data"}}));
}

TEST(ShadowCopyParsers, Dates) {
  TUtcZone utc;
  // An offset is taken off to reach UTC: 22:30:05 +0100 is 21:30:05, and 22:30:05 -05:30 is
  // 04:00:05 on the next day. Text around the date is passed over, as with "otime" and the XML
  // tags. Month 13 gives 0 and does not roll over into the next year.
  struct {
    const char* Text;
    bool Utc;
    TDateTime Expected;
  } cases[] = {
      {"2026-12-20 01:25:46", false, At(2026, 12, 20, 1, 25, 46)},
      {"otime 2026-12-20T01:25:46Z", false, At(2026, 12, 20, 1, 25, 46)},
      {"2026-12-19 22:30:05 +0100", false, At(2026, 12, 19, 21, 30, 5)},
      {"2026-12-19 22:30:05 -05:30", false, At(2026, 12, 20, 4, 0, 5)},
      {"<date>2026-12-01 10:00:00</date>", true, At(2026, 12, 1, 10, 0, 0)},
      {"2026-13-01 00:00:00", false, 0},
      {"no date at all", false, 0},
      {"", false, 0},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseSnapshotDate(c.Text, c.Utc), c.Expected) << c.Text;
  EXPECT_EQ(TSnapperSnapshotProvider::ParseInfoDate("<snapshot><date>2026-12-01 10:00:00</date></snapshot>"),
            At(2026, 12, 1, 10, 0, 0));
}

TEST(ShadowCopyFactory, ClassesGoByPriorityAndACreatorRequestSkipsWhatCannotCreate) {
  int asked = 0;
  // Priority 15 places the class after snapper and before btrfs, as the list of names below shows.
  // CanCreate is false, so a creator request must pass it by without calling the function. The
  // function holds a reference to the local counter, so the class must be unregistered before the
  // test returns.
  TShadowCopyProviderFactory::RegisterClass(
      {"TListedProvider", false,
       [&](const std::string&, Ref<TCustomShadowCopyProvider>& pProvider, std::string&) {
         ++asked;
         pProvider = Make<TListedProvider>();
         return true;
       }},
      15);
  EXPECT_EQ(TShadowCopyProviderFactory::RegisteredClassNames(),
            (std::vector<std::string>{"TSnapperSnapshotProvider", "TListedProvider", "TBtrfsSnapshotProvider",
                                      "TLvmSnapshotProvider", "TZfsSnapshotProvider"}));
  test::TTempDir folder("kiv-snapshots");
  Ref<TCustomShadowCopyProvider> provider;
  std::string reason;
  // Snapper stands earlier in the list, so this also shows that a class which declines the folder
  // hands the request on to the next one.
  EXPECT_TRUE(TShadowCopyProviderFactory::TryGetShadowCopyProvider(folder.Path(), TShadowCopyInterface::sciProvider,
                                                                   provider, reason));
  EXPECT_EQ(provider->ClassName(), "TListedProvider");
  // Set back so that the later check counts calls made by the creator request alone.
  asked = 0;
  // A folder of no snapshot-capable volume: the last provider's reason is the answer.
  const bool created = TShadowCopyProviderFactory::TryGetShadowCopyProvider("/proc/self", TShadowCopyInterface::sciCreator,
                                                                            provider, reason);
  // The result is kept in a variable and the class removed first, so the shared registry is
  // restored before the checks.
  TShadowCopyProviderFactory::UnregisterClass("TListedProvider");
  EXPECT_FALSE(created);
  EXPECT_EQ(asked, 0);
  // The reason is the one from btrfs, although LVM and ZFS stand behind it: those two do not
  // implement IShadowCopyCreator and so have no say in a creator request.
  EXPECT_EQ(reason, "The folder is not on a btrfs volume.");
  // Tried after the test class is gone, since that class accepts whatever path it is given. The
  // reason is now the general one and names no single file system.
  EXPECT_FALSE(TShadowCopyProviderFactory::TryGetShadowCopyProvider("relative/path", TShadowCopyInterface::sciProvider,
                                                                    provider, reason));
  EXPECT_EQ(reason, "Snapshots are only supported on btrfs, snapper, LVM and ZFS volumes.");
}

// The path's part below the origin is appended to the snapshot's path: "/srv/data/projects/" less
// "/srv/data" leaves "projects", which gives "/srv/.snap/one/projects". "/srv/database" is not a
// folder above the path and drops out. For the origin "/" the whole path is appended.
// TListedProvider does not override OriginOf, so origins at different heights may match together.
TEST(ShadowCopyProvider, APathIsFoundInsideTheSnapshotsOfTheOriginAboveIt) {
  auto provider = Make<TListedProvider>();
  provider->Snapshots = {Ref<IShadowCopy>(Make<TShadowCopy>("/srv", At(2026, 1, 2, 3, 4, 5), "/srv/.snap/one", "/srv/data")),
                         Ref<IShadowCopy>(Make<TShadowCopy>("/srv", At(2026, 1, 3, 3, 4, 5), "/srv/.snap/two", "/srv/database")),
                         Ref<IShadowCopy>(Make<TShadowCopy>("/", At(2026, 1, 4, 3, 4, 5), "/.snap/root", "/"))};
  TShadowCopies found = provider->GetShadowCopies("/srv/data/projects/");
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->GetPath(), "/srv/.snap/one/projects");
  EXPECT_EQ(found[0]->GetOrigin(), "/srv/data");
  EXPECT_EQ(found[0]->GetDriveLetter(), "/srv");
  EXPECT_EQ(found[0]->GetDateTime(), At(2026, 1, 2, 3, 4, 5));
  EXPECT_EQ(found[1]->GetPath(), "/.snap/root/srv/data/projects");
  // A path equal to the origin leaves nothing to append, so the snapshot's own path comes back
  // without a trailing slash.
  EXPECT_EQ(provider->GetShadowCopies("/srv/data")[0]->GetPath(), "/srv/.snap/one");
}

TEST(ShadowCopyWorkItems, AQueryWithAProviderListsWhatItSees) {
  auto provider = Make<TListedProvider>();
  provider->Snapshots = {Ref<IShadowCopy>(Make<TShadowCopy>("/", At(2026, 1, 2, 3, 4, 5), "/.snap/a", "/"))};
  auto query = Make<TQueryShadowCopyWorkItem>("/home", nullptr, provider);
  RunWorkItem(Ref<IWorkItem>(query.Get()));
  EXPECT_TRUE(query->GetSuccess());
  // One listing shows that the item used the provider it was given and did not list twice.
  EXPECT_EQ(provider->Listed, 1);
  ASSERT_EQ(query->GetResultList().size(), 1u);
  EXPECT_EQ(query->GetResultList()[0]->GetPath(), "/.snap/a/home");
}

TEST(ShadowCopyWorkItems, AFailedCreationAndACancelledItemReportNoSuccess) {
  auto provider = Make<TListedProvider>();
  provider->CreateFailure = "Volume is in use.";
  auto create = Make<TCreateShadowCopyWorkItem>("/home", nullptr, provider);
  // The provider's exception must not leave RunWorkItem; the item keeps its text as the error
  // message.
  RunWorkItem(Ref<IWorkItem>(create.Get()));
  EXPECT_FALSE(create->GetSuccess());
  EXPECT_EQ(create->GetErrorMessage(), "Volume is in use.");

  provider->CreateFailure.clear();
  auto cancelled = Make<TCreateShadowCopyWorkItem>("/home", nullptr, provider);
  RunWorkItem(Ref<IWorkItem>(cancelled.Get()));
  // Checked before the cancel, so that the later false can come only from the changed status.
  EXPECT_TRUE(cancelled->GetSuccess());
  cancelled->SetStatus(TTaskStatus::Canceled);
  EXPECT_FALSE(cancelled->GetSuccess());
}

TEST(ShadowCopyZfs, TheFoldersOfTheSnapshotFolderOldestFirst) {
  test::TTempDir volume("kiv-zfs");
  ASSERT_TRUE(RunTool({"mkdir", "-p", volume.File(".zfs/snapshot/late"), volume.File(".zfs/snapshot/early")}));
  // A plain file in the snapshot folder is no snapshot and must not be listed.
  WriteFile(volume.File(".zfs/snapshot/stray-file"), "x");
  // The pair is access time and modification time. The fixed moment lies in 2023, while "late"
  // keeps the time of its creation, so "early" has the older date.
  struct timespec times[2] = {{1700000000, 0}, {1700000000, 0}};
  utimensat(AT_FDCWD, volume.File(".zfs/snapshot/early").c_str(), times, 0);
  TShadowCopies found = TZfsSnapshotProvider::SnapshotFoldersOf(volume.Path());
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(found[0]->GetPath(), volume.File(".zfs/snapshot/early"));
  EXPECT_EQ(found[1]->GetPath(), volume.File(".zfs/snapshot/late"));
  EXPECT_EQ(found[0]->GetOrigin(), volume.Path());
  EXPECT_LT(found[0]->GetDateTime(), found[1]->GetDateTime());
}

class ShadowCopyBtrfs : public ::testing::Test {
protected:
  void SetUp() override {
    // Has to come first: GTEST_SKIP leaves SetUp and the test body is not run, so no btrfs command
    // is tried without a volume.
    if (!fImage.Mounted()) GTEST_SKIP() << "btrfs snapshots are not tested: " << fImage.WhyNot();
    ASSERT_TRUE(RunTool({"btrfs", "-q", "subvolume", "create", fImage.At("data")}));
    ASSERT_TRUE(RunTool({"mkdir", "-p", fImage.At("data/sub")}));
    WriteFile(fImage.At("data/sub/kept.txt"), "kept");
    WriteFile(fImage.At("data/sub/grows.txt"), "small");
    // fBefore and fAfter enclose the snapshot command, so the listed date can be checked against a
    // range.
    fBefore = Now();
    ASSERT_TRUE(RunTool({"btrfs", "-q", "subvolume", "snapshot", "-r", fImage.At("data"), fImage.At("data@before")}));
    fAfter = Now();
    // Written after the snapshot: the live folder now differs from the copy, and new.txt tells the
    // two apart.
    WriteFile(fImage.At("data/sub/grows.txt"), std::string(5000, 'g'));
    WriteFile(fImage.At("data/sub/new.txt"), "new");
  }
  test::TBtrfsImage fImage;
  TDateTime fBefore = 0, fAfter = 0;
};

TEST_F(ShadowCopyBtrfs, TheSnapshotIsListedWithItsDateAndACreatedOneIsReadOnly) {
  Ref<TCustomShadowCopyProvider> provider = TShadowCopyProviderFactory::CreateShadowCopyProvider(fImage.At("data/sub/"));
  EXPECT_EQ(provider->ClassName(), "TBtrfsSnapshotProvider");
  TShadowCopies found = provider->GetShadowCopies(fImage.At("data/sub/"));
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->GetPath(), fImage.At("data@before/sub"));
  EXPECT_EQ(found[0]->GetOrigin(), fImage.At("data"));
  // At("") ends with a slash, which is cut off because the provider gives the mount point without
  // one.
  EXPECT_EQ(found[0]->GetDriveLetter(), fImage.At("").substr(0, fImage.At("").size() - 1));
  // otime has whole seconds.
  EXPECT_GE(found[0]->GetDateTime(), fBefore - 1.0 / 86400);
  // No allowance is needed at this end: cutting off the fraction can only move the date back. At
  // the lower end it can: 10:00:05.7 is stored as 10:00:05, which is before an fBefore of
  // 10:00:05.3, hence the one second, 1/86400 of a day.
  EXPECT_LE(found[0]->GetDateTime(), fAfter);
  struct stat status {};
  EXPECT_EQ(stat((found[0]->GetPath() + "/new.txt").c_str(), &status), -1);
  // The top of the volume is another subvolume: a snapshot of "data" does not hold it.
  EXPECT_TRUE(provider->GetShadowCopies(fImage.At("")).empty());
  EXPECT_TRUE(TCustomShadowCopyProvider::ContainsShadowCopy(fImage.At("data@before/sub"), fImage.At("data/sub")));

  Ref<TCustomShadowCopyProvider> creator =
      TShadowCopyProviderFactory::CreateShadowCopyProvider(fImage.At("data"), TShadowCopyInterface::sciCreator);
  // Asked for a subfolder, but btrfs can only snapshot a whole subvolume, so the copy is one of
  // "data" and "sub" is found inside it.
  auto created = Make<TCreateShadowCopyWorkItem>(fImage.At("data/sub"), nullptr, creator);
  RunWorkItem(Ref<IWorkItem>(created.Get()));
  ASSERT_TRUE(created->GetSuccess()) << created->GetErrorMessage();
  // The same provider object is asked again and must see the new snapshot, so its list may not be
  // kept from the first call.
  found = provider->GetShadowCopies(fImage.At("data/sub"));
  ASSERT_EQ(found.size(), 2u);
  EXPECT_EQ(stat((found[1]->GetPath() + "/new.txt").c_str(), &status), 0) << found[1]->GetPath();
  // The open must fail because the file system is read-only, not for lack of rights; errno is
  // therefore checked at once, before another call can change it.
  EXPECT_EQ(open((found[1]->GetPath() + "/more.txt").c_str(), O_WRONLY | O_CREAT, 0600), -1);
  EXPECT_EQ(errno, EROFS);
}

TEST_F(ShadowCopyBtrfs, SnapperSnapshotsOfTheSubvolumeAreReadFromTheirInfoFiles) {
  TUtcZone utc;
  ASSERT_TRUE(RunTool({"mkdir", "-p", fImage.At("data/.snapshots/1")}));
  // Follows snapper's layout: a numbered folder holds the subvolume "snapshot" and, beside it,
  // info.xml.
  ASSERT_TRUE(RunTool({"btrfs", "-q", "subvolume", "snapshot", "-r", fImage.At("data"), fImage.At("data/.snapshots/1/snapshot")}));
  WriteFile(fImage.At("data/.snapshots/1/info.xml"),
            "<?xml version=\"1.0\"?>\n<snapshot>\n  <type>single</type>\n  <num>1</num>\n"
            "  <date>2026-12-01 10:00:00</date>\n</snapshot>\n");
  Ref<TCustomShadowCopyProvider> provider = TShadowCopyProviderFactory::CreateShadowCopyProvider(fImage.At("data/sub"));
  // The volume is btrfs as well, but snapper has the higher priority. The test sets up no snapper
  // configuration, so the folder layout has to be enough for the choice.
  EXPECT_EQ(provider->ClassName(), "TSnapperSnapshotProvider");
  TShadowCopies found = provider->GetShadowCopies(fImage.At("data/sub"));
  // "data@before" from SetUp is also a snapshot of "data", but it lies outside ".snapshots" and is
  // not snapper's.
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0]->GetPath(), fImage.At("data/.snapshots/1/snapshot/sub"));
  // The date is the one written in info.xml; the subvolume's own creation time would be the time
  // of the test run.
  EXPECT_EQ(found[0]->GetDateTime(), At(2026, 12, 1, 10, 0, 0));
}
