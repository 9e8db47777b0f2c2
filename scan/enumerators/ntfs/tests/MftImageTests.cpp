// The MFT reader against real volumes made by mkntfs and filled through ntfs-3g, with what
// ntfs-3g reports through its mount as the oracle.
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/ntfs/Kiv.Enumerators.NTFS.h"
#include "scan/enumerators/ntfs/Kiv.NTFS.FileSystem.h"
#include "scan/enumerators/ntfs/Kiv.NTFS.Root.h"
#include "scan/enumerators/ntfs/tests/NtfsImage.h"
#include "scan/engine/Kiv.RaziRovorAzidodovir.TopSizeList.h"
#include "scan/engine/Vastmere.Custom.Root.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/xattr.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <map>
#include <set>

namespace kiv {
namespace {

using test::TNtfsImage;
namespace fs = std::filesystem;
using F = THierarchicalEnumeratorFlag;

// Also enters the expected totals below, which add the 15 other file names that Fill creates.
constexpr int FileCount = 600;

// One volume for the whole suite: filled once through a writable mount, then mounted read-only.
class MftImageTest : public ::testing::Test {
public:
  // Each early return leaves sMounted unset and the reason in sWhyNot, which SetUp turns into a
  // skip. The writable mount must be gone before the tests start, because the reader opens the
  // image file itself and needs what was written to be in it.
  static void SetUpTestSuite() {
    sImage = new TNtfsImage(64);
    if (sImage->Image().empty()) {
      sWhyNot = "mkntfs is not installed";
      return;
    }
    if (!sImage->Mount(false, sWhyNot)) return;
    Fill(sImage->MountPoint());
    sImage->Unmount();
    sMounted = sImage->Mount(true, sWhyNot);
  }
  // A derived fixture inherits both suite functions, so its suite builds a volume of its own after
  // this one is deleted.
  static void TearDownTestSuite() {
    delete sImage;
    sImage = nullptr;
  }

protected:
  void SetUp() override {
    if (!sMounted) GTEST_SKIP() << "No ntfs-3g mount to fill and compare with: " << sWhyNot;
  }

  // The tests rely on exact sizes, link counts and names from here. A file added or dropped
  // changes the totals of 615 entries and FileCount + 15, and a new top-level name changes the
  // factory test's list.
  static void Fill(const std::string& m) {
    fs::create_directories(m + "/a/b");
    fs::create_directories(m + "/c");
    fs::create_directories(m + "/z");
    // 100,000 bytes take 25 clusters of 4096, hence the 102,400 bytes on disk expected later.
    TNtfsImage::WriteFile(m + "/a/f1", 100000, 'x', true);
    // ntfs-3g stores a "user." attribute as a named stream. These 9000 bytes need 3 clusters, the
    // 12,288 bytes later expected as stream allocation.
    setxattr((m + "/a/f1").c_str(), "user.big", std::string(9000, 'y').data(), 9000, 0);
    link((m + "/a/f1").c_str(), (m + "/a/b/f1link").c_str());
    TNtfsImage::WriteFile(m + "/small", 3);
    setxattr((m + "/small").c_str(), "user.ads", std::string(100, 'q').data(), 100, 0);
    {
      std::fstream sparse(m + "/sparse", std::ios::out | std::ios::binary);
      // Seeking first leaves a hole of 5 MB before the 4096 bytes written, and the truncate below
      // adds another behind them. The file is 10 MB long but owns one cluster.
      sparse.seekp(5 << 20);
      sparse << std::string(4096, 's');
    }
    truncate((m + "/sparse").c_str(), 10 << 20);
    // Files created in a compressed folder are compressed.
    uint32_t attributes = 0;
    // The attribute is big-endian, so it is swapped to host order, given the compressed bit 0x800
    // and swapped back. This must precede the writing of z/comp, which takes the setting from its
    // folder when created.
    getxattr((m + "/z").c_str(), "system.ntfs_attrib_be", &attributes, 4);
    attributes = __builtin_bswap32(__builtin_bswap32(attributes) | 0x800);
    setxattr((m + "/z").c_str(), "system.ntfs_attrib_be", &attributes, 4, 0);
    TNtfsImage::WriteFile(m + "/z/comp", 200000, 'a');
    // Sizes run from 0 to 599 * 37 = 22,163 bytes, so the set holds an empty file, files small
    // enough to live in their record and files with clusters.
    for (int i = 0; i < FileCount; ++i) TNtfsImage::WriteFile(m + "/c/file-" + std::to_string(i), static_cast<size_t>(i) * 37);
    // Names long enough that the links of one file overflow its record into an attribute list.
    TNtfsImage::WriteFile(m + "/many", 5000);
    // Eight names of 200 UTF-16 characters are 3200 bytes, far more than a 1024-byte record holds.
    // With the original name the file has 9 links.
    for (int i = 0; i < 8; ++i) link((m + "/many").c_str(), (m + "/c/" + std::string(200, char('k' + i))).c_str());
    // One name long enough to reach past the record's first 512-byte stride.
    TNtfsImage::WriteFile(m + "/" + std::string(250, 'L'), 10);
    sync();
  }

  static TNtfsImage* sImage;
  static std::string sWhyNot;
  // Set only by the final read-only mount, so a volume that was filled but not mounted again also
  // skips the tests.
  static bool sMounted;
};

TNtfsImage* MftImageTest::sImage = nullptr;
std::string MftImageTest::sWhyNot;
bool MftImageTest::sMounted = false;

// For a folder just the hard link part of Item is filled, so its size fields say nothing.
struct TMftEntry {
  TMftItemData Item;
  bool Folder = false;
};

// Every entry below the root folder, by its path relative to the volume.
void CollectMft(THierarchicalMftRoot& pRoot, int64_t pFolder, const std::string& pPrefix, std::map<std::string, TMftEntry>& pOut) {
  // Record 5, the root folder, is its own parent. The recursion ends only because the sub-folder
  // listing leaves that entry out.
  for (const TMftHardlinkData& folder : pRoot.GetSubFolderItems(pFolder)) {
    TMftEntry entry;
    entry.Item.MftHardlinkData = folder;
    entry.Folder = true;
    std::string path = pPrefix + folder.MftUniqueHardlinkData.Name;
    pOut[path] = entry;
    CollectMft(pRoot, folder.MftCommonHardlinkData.MftRecordNumber, path + "/", pOut);
  }
  // Keyed by path and not by record number, so a file with several links gives one entry for each
  // name.
  for (const TMftItemData& file : pRoot.GetFolderFiles(pFolder)) pOut[pPrefix + file.Name()] = TMftEntry{file, false};
}

// Converts to the tick count the MFT stores, so times can be compared exactly and not just to the
// second.
uint64_t FileTime(const struct timespec& t) {
  return TKivFileTime::FromUnixTime(t.tv_sec, static_cast<uint32_t>(t.tv_nsec)).Date;
}

TEST_F(MftImageTest, VolumeGeometryAndSingleRecordsComeFromTheImage) {
  TMftVolumeInformation volume(sImage->Image());
  EXPECT_EQ(volume.GetBytesPerFileRecordSegment(), 1024u);
  EXPECT_EQ(volume.GetBytesPerCluster(), 4096u);
  EXPECT_EQ(volume.GetBytesPerSector(), 512u);
  EXPECT_GT(volume.GetMftDataRuns().Count(), 0u);
  // Run lengths count clusters while the valid data length is in bytes, hence the factor 4096. The
  // runs may cover more than the valid data, never less.
  EXPECT_GE(volume.GetMftDataRuns().GetTotalLength() * 4096, volume.GetMftValidDataLength());
  int64_t lastInUse = volume.GetLastMftRecordNumberInUse();
  EXPECT_GE(lastInUse, FileCount + 16);
  EXPECT_LT(lastInUse, volume.GetLastMftRecordNumber());

  TMftItemData root;
  // Record 5 is the root folder of an NTFS volume; it is named "." and names itself as parent.
  volume.GetMftItemData(5, root);
  EXPECT_EQ(root.Name(), ".");
  EXPECT_EQ(root.ParentFRN(), 5);
  EXPECT_TRUE(root.IsFolder());
  // A record beyond the MFT gives nothing (and not the data of a lower record).
  TMftItemData none;
  // A preset name shows that the call left the output alone, which a default item could not tell
  // apart from an emptied one.
  none.MftHardlinkData.MftUniqueHardlinkData.Name = "untouched";
  volume.GetMftItemData(volume.GetLastMftRecordNumber() + 10, none);
  EXPECT_EQ(none.Name(), "untouched");
}

TEST_F(MftImageTest, FillMatchesWhatTheMountReports) {
  // With false the fill runs on this thread, so it has ended when Scan returns and no wait is
  // needed.
  auto root = Make<THierarchicalMftRoot>(sImage->Image(), false);
  root->Scan();
  ASSERT_TRUE(root->HasState(MftRootState::ScanFinished)) << root->GetFillError();
  EXPECT_EQ(root->GetDamagedRecordCount(), 0);
  std::map<std::string, TMftEntry> mft;
  CollectMft(*root, 5, "", mft);

  std::set<std::string> mounted;
  const std::string m = sImage->MountPoint();
  for (auto it = fs::recursive_directory_iterator(m); it != fs::recursive_directory_iterator(); ++it) {
    // Cuts the mount point and the slash after it, which leaves the same relative form that
    // CollectMft builds, such as "a/b/f1link".
    std::string path = it->path().string().substr(m.size() + 1);
    mounted.insert(path);
    // Must come before the lookup below, because operator[] would insert a missing path and spoil
    // the size comparison at the end.
    ASSERT_TRUE(mft.count(path)) << path;
    const TMftEntry& entry = mft[path];
    struct stat st {};
    ASSERT_EQ(lstat(it->path().c_str(), &st), 0);
    EXPECT_EQ(entry.Folder, S_ISDIR(st.st_mode)) << path;
    EXPECT_EQ(entry.Item.MftHardlinkData.MftCommonHardlinkData.LastChangeDate, FileTime(st.st_mtim)) << path;
    EXPECT_EQ(entry.Item.MftHardlinkData.MftCommonHardlinkData.LastAccessDate, FileTime(st.st_atim)) << path;
    uint64_t created = 0;
    // The attribute holds the raw 8-byte creation time, so it needs no conversion. Where it can't
    // be read the check is left out.
    if (lgetxattr(it->path().c_str(), "system.ntfs_crtime", &created, 8) == 8) {
      EXPECT_EQ(entry.Item.MftHardlinkData.MftCommonHardlinkData.CreationDate, created) << path;
    }
    // Sizes, links and streams are compared for regular files only, since a folder entry carries
    // no size data.
    if (!S_ISREG(st.st_mode)) continue;
    EXPECT_EQ(entry.Item.MftFileSizeData.Size, st.st_size) << path;
    EXPECT_EQ(entry.Item.NumberOfHardlinks, static_cast<int32_t>(st.st_nlink)) << path;
    // Data inside the record takes no cluster; ntfs-3g still counts a block for it.
    if (entry.Item.MftFileSizeData.SizeOnDisk > 0 || st.st_size > 1024) {
      // st_blocks counts units of 512 bytes whatever the cluster size is.
      EXPECT_EQ(entry.Item.MftFileSizeData.SizeOnDisk, st.st_blocks * 512) << path;
    }
    char names[1024];
    ssize_t length = listxattr(it->path().c_str(), names, sizeof names);
    bool streams = false;
    // listxattr fills the buffer with names that each end in a zero byte, so the step is the
    // name's length plus one. A failure returns -1 and the loop doesn't run.
    for (ssize_t i = 0; i < length; i += static_cast<ssize_t>(strlen(names + i)) + 1)
      streams = streams || strncmp(names + i, "user.", 5) == 0;
    // Despite its name the flag must follow streams alone: "many" has 9 links but no stream, so it
    // is expected to be clear there.
    EXPECT_EQ((entry.Item.Attributes() & MftFileAttribute::StreamsOrHardlinks) != 0, streams) << path;
  }
  // No metafile, no "." and nothing the mount does not show.
  EXPECT_EQ(mft.size(), mounted.size());

  EXPECT_EQ(mft["a/f1"].Item.MftFileSizeData.ADSSizeOnDisk, 12288);
  EXPECT_EQ(mft["a/f1"].Item.MftRecordNumber(), mft["a/b/f1link"].Item.MftRecordNumber());
  EXPECT_EQ(mft["many"].Item.NumberOfHardlinks, 9);
  // Only the cluster that was written counts; the holes around it take no space.
  EXPECT_EQ(mft["sparse"].Item.MftFileSizeData.SizeOnDisk, 4096);
  EXPECT_LT(mft["z/comp"].Item.MftFileSizeData.SizeOnDisk, 200000);
  EXPECT_EQ(root->GetFullPathOfRecord(mft["a/b"].Item.MftRecordNumber(), "x"), sImage->Image() + "/a/b/x");
}

TEST_F(MftImageTest, AScanWhileAFillRunsStartsNoSecondFill) {
  auto root = Make<THierarchicalMftRoot>(sImage->Image(), false);
  // Sets the bit by hand to look like a running fill. Scan must then return without filing
  // anything, and once the bit is cleared the same root must still be able to fill.
  root->ChangeState(TRootStates::FromMask(MftRootState::Scanning), {});
  root->Scan();
  EXPECT_EQ(root->GetTotalObjectsFound(), 0);
  EXPECT_FALSE(root->HasState(MftRootState::ScanFinished));
  root->ChangeState({}, TRootStates::FromMask(MftRootState::Scanning));
  root->Scan();
  EXPECT_TRUE(root->HasState(MftRootState::ScanFinished));
  // Every link is filed: 615 file entries, 5 folders with the root, and the three files mkntfs
  // puts below $Extend ($ObjId, $Quota, $Reparse), which no listing reaches.
  EXPECT_EQ(root->GetTotalObjectsFound(), 615 + 5 + 3);
}

struct TTotals {
  int64_t Files = 0, Folders = 0, Size = 0, Allocated = 0;
  bool operator==(const TTotals&) const = default;
};

// Adds every level into the same totals by recursion. A folder without a child enumerator is still
// counted but not entered. pKinds gets one word per entered folder, telling whether the MFT or
// another lister serves it.
void Walk(IHierarchicalEnumerator& pEnumerator, TTotals& pTotals, std::vector<std::string>* pKinds = nullptr) {
  while (pEnumerator.Next()) {
    if (pEnumerator.IsFolder()) {
      ++pTotals.Folders;
      if (Ref<IHierarchicalEnumerator> child = pEnumerator.GetChildHierarchicalEnumerator()) {
        if (pKinds) pKinds->push_back(dynamic_cast<THierarchicalMftEnumerator*>(child.Get()) ? "mft" : "native");
        Walk(*child, pTotals, pKinds);
      }
    } else {
      ++pTotals.Files;
      pTotals.Size += pEnumerator.GetSize();
      pTotals.Allocated += pEnumerator.GetAllocated();
    }
  }
}

TEST_F(MftImageTest, FactoryListsAnImageFromItsMftFoldersFirst) {
  // The registrations are shared by the whole process, so the test starts from none and clears its
  // own at the end.
  THierarchicalEnumeratorFactory::UnregisterAll();
  RegisterNTApiEnumerator();
  RegisterMixedFileSystemEnumerator();
  auto options = THierarchicalEnumeratorOptions::Create({F::heoUseBackupPrivilege}, nullptr);
  Ref<IHierarchicalEnumerator> enumerator = THierarchicalEnumeratorFactory::CreateForPath(sImage->Image(), options, false);
  ASSERT_TRUE(dynamic_cast<THierarchicalMftEnumerator*>(enumerator.Get()));
  std::vector<std::string> names;
  std::vector<bool> folders;
  while (enumerator->Next()) {
    names.push_back(enumerator->GetObjectName());
    folders.push_back(enumerator->IsFolder());
  }
  // Only the top level is listed: a, c and z count, while a/b does not.
  EXPECT_EQ(std::count(folders.begin(), folders.end(), true), 3);
  // True when no folder follows a file, whatever the order within each group.
  EXPECT_TRUE(std::is_partitioned(folders.begin(), folders.end(), [](bool f) { return f; }));
  EXPECT_EQ(std::set<std::string>(names.begin(), names.end()),
            (std::set<std::string>{"a", "c", "z", "small", "sparse", "many", std::string(250, 'L')}));

  // Without the backup privilege the MFT is not used, and an image is no folder to list.
  EXPECT_THROW(THierarchicalEnumeratorFactory::CreateForPath(sImage->Image(), THierarchicalEnumeratorOptions::Empty(), false),
               Exception);
  THierarchicalEnumeratorFactory::UnregisterAll();
}

TEST_F(MftImageTest, HardLinksShareTheirAllocationWhenTracked) {
  auto tracked = THierarchicalEnumeratorOptions::Create({F::heoUseBackupPrivilege, F::heoTrackHardLinksAndADS}, nullptr);
  auto plain = THierarchicalEnumeratorOptions::Create({F::heoUseBackupPrivilege}, nullptr);
  // Tracked, the file's 102,400 bytes and its stream's 12,288 are split over two links, 57,344 for
  // each name. Untracked, each name reports the full 102,400 and the stream is ignored.
  for (auto [options, expected] : {std::pair{tracked, (102400 + 12288) / 2}, std::pair{plain, 102400}}) {
    THierarchicalMftEnumerator root(sImage->Image(), options);
    Ref<IHierarchicalEnumerator> a;
    // The child must be asked for while the enumerator stands on "a"; it stays usable after the
    // loop has moved on.
    while (root.Next())
      if (root.GetObjectName() == "a") a = root.GetChildHierarchicalEnumerator();
    ASSERT_TRUE(a);
    bool found = false;
    while (a->Next())
      if (a->GetObjectName() == "f1") {
        found = true;
        EXPECT_EQ(a->GetAllocated(), expected);
        EXPECT_EQ(a->GetSize(), 100000);
      }
    EXPECT_TRUE(found);
  }
}

TEST_F(MftImageTest, MixedEnumeratorListsTheMountAndHandsOutMftChildrenOnceFilled) {
  THierarchicalEnumeratorFactory::UnregisterAll();
  RegisterNTApiEnumerator();
  RegisterMixedFileSystemEnumerator();
  auto options = THierarchicalEnumeratorOptions::Create({F::heoUseBackupPrivilege}, nullptr);
  // The path is the mounted folder and not the image, so the factory hands out the mixed
  // enumerator here.
  Ref<IHierarchicalEnumerator> mixed = THierarchicalEnumeratorFactory::CreateForPath(sImage->MountPoint(), options, false);
  auto* mixedRoot = dynamic_cast<TMixedFileSystemEnumerator*>(mixed.Get());
  ASSERT_TRUE(mixedRoot);
  TTotals viaMft;
  std::vector<std::string> kinds;
  Walk(*mixed, viaMft, &kinds);
  EXPECT_TRUE(mixedRoot->GetRoot()->HasState(MftRootState::ScanFinished)) << mixedRoot->GetRoot()->GetFillError();
  // The first sub-folder starts the fill; folders reached after it completed list from the MFT.
  EXPECT_GT(std::count(kinds.begin(), kinds.end(), "mft"), 0);

  // The oracle is the plain file system lister with empty options, which doesn't touch the MFT.
  std::string path = sImage->MountPoint();
  Ref<IHierarchicalEnumerator> native = TNTApiEnumerator::CreateForPath(path, THierarchicalEnumeratorOptions::Empty());
  ASSERT_TRUE(native);
  TTotals viaNative;
  Walk(*native, viaNative);
  EXPECT_EQ(viaMft.Files, viaNative.Files);
  EXPECT_EQ(viaMft.Folders, viaNative.Folders);
  EXPECT_EQ(viaMft.Size, viaNative.Size);

  // Once the fill completed, the listing of a fresh root level goes through the MFT below it.
  mixed->Reset(KeepCurrentFlags);
  kinds.clear();
  TTotals again;
  Walk(*mixed, again, &kinds);
  mixed->Reset(KeepCurrentFlags);
  // Allocation is left out: which folders the MFT lists depends on when the fill ends, and the
  // native lister only guesses which small files live inside their records.
  EXPECT_EQ(again.Files, viaMft.Files);
  EXPECT_EQ(again.Folders, viaMft.Folders);
  EXPECT_EQ(again.Size, viaMft.Size);
  THierarchicalEnumeratorFactory::UnregisterAll();
}

// What two scans of the same content must agree on. Largest stays empty when the top list has no
// entry.
struct TScanTotals {
  int64_t Files = 0, Folders = 0, Size = 0;
  std::string Largest;
  bool operator==(const TScanTotals&) const = default;
};

// A whole scan through the scan root and its engine (tree, statistics, top list).
TScanTotals ScanThroughEngine(const Ref<TBaseHierarchicalEnumerator>& pEnumerator, const std::string& pPath) {
  // The root makes its enumerators through the factory, as the program does.
  THierarchicalEnumeratorFactory::UnregisterAll();
  RegisterNTApiEnumerator();
  RegisterMixedFileSystemEnumerator();
  TScanSettings settings;
  settings.MaximumThreads = 4;
  settings.GroupExtensions = true;
  settings.FileAgeStatistics = true;
  settings.NumberOfTopFiles = 1;
  // Takes the caller's flags, so the scan uses the MFT only if the given enumerator was allowed
  // to.
  settings.EnumeratorFlags = pEnumerator->GetFlags();
  // The provider is static and outlives this call, so it holds its own copy of the settings; it is
  // taken away again before returning.
  TCustomRoot::SetSettingsProvider([settings] { return settings; });
  std::mutex lock;
  std::condition_variable changed;
  bool finished = false;
  // Registered before the scan starts, or a quick scan could end unnoticed. The action refers to
  // the three locals above, so it has to be unregistered before they go out of scope.
  int32_t action = TPostScanActions::Register([&](const Ref<IHierarchicalRoot>&) {
    std::lock_guard<std::mutex> guard(lock);
    finished = true;
    changed.notify_all();
  });
  Ref<TCustomRoot> root = Make<TCustomRoot>(nullptr, pEnumerator, pPath);
  root->Scan();
  {
    std::unique_lock<std::mutex> guard(lock);
    // The predicate covers a scan that finished before the wait began. After a minute the test
    // fails but goes on.
    EXPECT_TRUE(changed.wait_for(guard, std::chrono::minutes(1), [&] { return finished; }));
  }
  TPostScanActions::Unregister(action);
  TScanTotals totals;
  Ref<IHierarchicalElement> folder = root->GetHierarchicalObject();
  EXPECT_EQ(folder->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_Error)), "");
  EXPECT_TRUE(root->ErrorObjects().empty());
  auto value = [&](TViewType pType) { return folder->GetPlainValue(TMetaDataHelper::FromViewType(pType)); };
  totals.Files = value(TViewType::vt_Files);
  totals.Folders = value(TViewType::vt_Folders);
  totals.Size = value(TViewType::vt_Size);
  if (auto* top = dynamic_cast<TTopSizeFileList*>(root->GetTopSizeList().Get()))
    if (top->GetCount() > 0) totals.Largest = top->GetItem(0)->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_Name));
  // Comes after the totals and the largest name are read, since they are taken from the root's
  // tree and top list.
  root->Dispose();
  TCustomRoot::SetSettingsProvider(nullptr);
  THierarchicalEnumeratorFactory::UnregisterAll();
  return totals;
}

TEST_F(MftImageTest, ScanOfTheImageThroughItsMftEqualsTheScanOfItsMount) {
  auto options = THierarchicalEnumeratorOptions::Create({F::heoUseBackupPrivilege}, nullptr);
  TScanTotals viaMft = ScanThroughEngine(Make<THierarchicalMftEnumerator>(sImage->Image(), options), sImage->Image() + "/");
  std::string mount = sImage->MountPoint() + "/";
  TScanTotals viaMount = ScanThroughEngine(Make<TNTApiEnumerator>(mount, THierarchicalEnumeratorOptions::Empty()), mount);
  EXPECT_EQ(viaMft, viaMount);
  // The top list goes by file length: "sparse" leads with 10 MB although it has only 4096 bytes on
  // disk, less than f1.
  EXPECT_EQ(viaMft.Largest, "sparse");
  // f1 and its link, small, sparse, comp, many and its 8 links, the long name.
  EXPECT_EQ(viaMft.Files, FileCount + 15);
}

// Damage written into a copy of the volume: the reader reports it on the record and goes on.
class MftDamagedImageTest : public MftImageTest {};

TEST_F(MftDamagedImageTest, DamagedRecordsAreSkippedAndCounted) {
  // A scan of the intact volume gives the record numbers to damage and the entries to compare
  // with.
  auto root = Make<THierarchicalMftRoot>(sImage->Image(), false);
  root->Scan();
  std::map<std::string, TMftEntry> entries;
  CollectMft(*root, 5, "", entries);
  int64_t victim = entries["small"].Item.MftRecordNumber();
  int64_t torn = entries[std::string(250, 'L')].Item.MftRecordNumber();

  std::string copy = sImage->Folder() + "/damaged.img";
  // The damage goes into a copy because the suite's other tests read the original image.
  ASSERT_EQ(test::Run("cp --sparse=always " + sImage->Image() + " " + copy), 0);
  TMftVolumeInformation volume(sImage->Image());
  const TDataRuns& runs = volume.GetMftDataRuns();
  // recordOffset looks only at the first run, so the record must lie wholly inside it.
  ASSERT_GT(runs[0].Length * 4096, (torn + 1) * 1024);
  // Clusters have 4096 bytes and records 1024. With a run starting at cluster 4, record 64 would
  // lie at 16,384 + 65,536 = 81,920.
  auto recordOffset = [&](int64_t pRecord) { return runs[0].LCN * 4096 + pRecord * 1024; };
  {
    std::fstream image(copy, std::ios::in | std::ios::out | std::ios::binary);
    // The first attribute's length runs far past the record.
    image.seekp(recordOffset(victim) + 56 + 4);
    uint32_t length = 0x7FFFFFF0;
    image.write(reinterpret_cast<const char*>(&length), 4);
    // A stride end that no longer holds the check value: a torn write.
    image.seekp(recordOffset(torn) + 510);
    image.write("\xEE\xEE", 2);
  }
  auto damaged = Make<THierarchicalMftRoot>(copy, false);
  damaged->Scan();
  ASSERT_TRUE(damaged->HasState(MftRootState::ScanFinished)) << damaged->GetFillError();
  EXPECT_EQ(damaged->GetDamagedRecordCount(), 2);
  std::map<std::string, TMftEntry> left;
  CollectMft(*damaged, 5, "", left);
  // Both damaged files have a single name, so exactly two entries go missing. A file with more
  // links would take more with it.
  EXPECT_EQ(left.size(), entries.size() - 2);
  EXPECT_FALSE(left.count("small"));
  EXPECT_FALSE(left.count(std::string(250, 'L')));
  EXPECT_TRUE(left.count("a/f1"));
}

TEST_F(MftDamagedImageTest, AVolumeThatCannotBeReadIsAnErrorNotAnEmptyVolume) {
  // Each case overwrites one boot sector field, given by its byte offset.
  struct Case {
    const char* What;
    int64_t Offset;
    // A value with zero bytes in it needs its length stated, as the last case does with 8, or the
    // string would end at the first zero.
    std::string Bytes;
  } cases[] = {{"no NTFS boot sector", 3, "NOTNTFS "},
               {"record size out of range", 0x40, std::string(1, char(0x7F))},
               {"MFT beyond the volume", 0x30, std::string("\xFF\xFF\xFF\xFF\xFF\xFF\x00\x00", 8)}};
  for (const Case& c : cases) {
    // Every case copies over the same file, so it starts from an intact volume and the damage
    // doesn't add up.
    std::string copy = sImage->Folder() + "/broken.img";
    ASSERT_EQ(test::Run("cp --sparse=always " + sImage->Image() + " " + copy), 0);
    {
      std::fstream image(copy, std::ios::in | std::ios::out | std::ios::binary);
      image.seekp(c.Offset);
      image.write(c.Bytes.data(), static_cast<std::streamsize>(c.Bytes.size()));
    }
    auto root = Make<THierarchicalMftRoot>(copy, false);
    root->Scan();
    EXPECT_FALSE(root->HasState(MftRootState::ScanFinished)) << c.What;
    // The root keeps the failure as text and doesn't throw, while the enumerator below raises it
    // from its constructor.
    EXPECT_FALSE(root->GetFillError().empty()) << c.What;
    EXPECT_THROW(THierarchicalMftEnumerator(copy, THierarchicalEnumeratorOptions::Empty()), EOSError) << c.What;
    // The next case uses the same path, so volume information cached for this one must go first.
    TMftVolumeInformationCache::RemoveMftVolumeInformation(copy + "/");
  }
}

} // namespace
} // namespace kiv
