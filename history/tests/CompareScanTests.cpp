// A folder on disk scanned through the program's own root collection, saved, changed and scanned
// again, then compared with the saved scan: the change columns of every folder, a scan compared
// with a saved scan of itself, and a saved scan loaded back as a root.
#include "testsupport/Kiv.Test.TempDir.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "history/Kiv.Hierarchical.Exporting.XML.h"
#include "model/Kiv.RaziRovorAzidodovir.CompareData.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "scan/engine/Vastmere.Custom.Folder.h"
#include "scan/engine/Vastmere.Custom.Root.h"
#include "scan/engine/Vastmere.FileSystem.Root.h"
#include "history/Vastmere.History.Document.h"
#include "history/Vastmere.XML.Compare.h"
#include "history/Vastmere.XML.Parser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/statvfs.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using V = TViewType;
using H = THierarchicalObjectType;
using R = TRootState;

TMetaData CompareScanVT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }
constexpr int64_t MiB = 1024 * 1024;

// The growth from pBefore to pNow times 1,000,000, as the percent change column computes it.
int64_t Percent(int64_t pNow, int64_t pBefore) {
  // The 1e-8 keeps the division defined when pBefore is 0. It also shows in the result for small
  // sizes: growing from 100 to 150 still rounds to 500000, but from 3 bytes to 3 + MiB it lowers
  // the figure by about 1165. An expected value worked out without it would therefore not match
  // exactly.
  return std::llround((static_cast<double>(pNow) / (static_cast<double>(pBefore) + 1e-8) - 1.0) * 1e6);
}

// Creates missing parent folders and replaces a file that already exists, so writing a.txt a
// second time with 150 bytes leaves 150, not 250. The stream is a temporary that closes at the end
// of its statement, so the bytes are written out before a following scan starts.
void CompareScanWrite(const fs::path& pPath, size_t pBytes) {
  fs::create_directories(pPath.parent_path());
  std::ofstream(pPath, std::ios::binary) << std::string(pBytes, 'x');
}

// Scans through the real collection and root classes and waits for the end of each scan.
class CompareScanTest : public ::testing::Test {
protected:
  void SetUp() override {
    fTemp = test::TTempDir("kiv-comparescan");
    fDir = fTemp.Path();
    // The closing slash lets the tests append relative names directly. The same string is the path
    // the root is created with.
    fTop = (fDir / "top").string() + "/";
    // top: a.txt 100, docs/b.bin 5000, docs/deep/c.txt 3, gone/g.txt 200, empty/
    CompareScanWrite(fTop + "a.txt", 100);
    CompareScanWrite(fTop + "docs/b.bin", 5000);
    CompareScanWrite(fTop + "docs/deep/c.txt", 3);
    CompareScanWrite(fTop + "gone/g.txt", 200);
    fs::create_directories(fTop + "empty");
    TScanSettings settings;
    settings.MaximumThreads = 2;
    settings.NoGUI = true;
    // The lambda holds its own copy of the settings, because it is called after SetUp has
    // returned. TearDown takes the provider out again so that it does not reach into another test.
    TCustomRoot::SetSettingsProvider([settings] { return settings; });
    // The list of enumerators outlives a single test, so the file system ones are added only when
    // nothing is registered yet.
    if (THierarchicalEnumeratorFactory::GetRegisteredEnumerators().empty()) RegisterFileSystemEnumerators();
    RegisterFileSystemRoots();
    // The callback ignores which root finished and only counts, so a test must run one scan at a
    // time. It captures the fixture, which is why TearDown has to unregister it.
    fWaiting = TPostScanActions::Register(
        [this](const Ref<IHierarchicalRoot>&) {
          // The end of a scan may be reported on another thread, so the counter changes under the
          // same lock that ScanAndWait reads it with.
          std::lock_guard<std::mutex> guard(fLock);
          ++fFinished;
          fChanged.notify_all();
        },
        {TPostScanInformation::ExtensionsStatistic, TPostScanInformation::UsersStatistic,
         TPostScanInformation::FileAgeStatistics, TPostScanInformation::TopFilesStatistics});
    fRoots = Make<TDSMCustomRoots>();
  }
  // The order matters: the callback goes first so that it no longer touches the fixture, then the
  // roots are disposed while their settings provider is still set, and the folder on disk is
  // removed last.
  void TearDown() override {
    TPostScanActions::Unregister(fWaiting);
    fRoots->Dispose();
    fRoots = nullptr;
    TCustomRoot::SetSettingsProvider(nullptr);
    fTemp.Remove();
  }
  test::TTempDir fTemp;
  void ScanAndWait(const Ref<IHierarchicalRoot>& pRoot) {
    int before;
    {
      // The count is taken before the scan starts, so a scan that ends before the wait begins is
      // not missed: with 0 noted and 1 reached, the condition holds at once. The lock is released
      // before Scan because the callback needs it too.
      std::lock_guard<std::mutex> guard(fLock);
      before = fFinished;
    }
    pRoot->Scan();
    std::unique_lock<std::mutex> guard(fLock);
    ASSERT_TRUE(fChanged.wait_for(guard, std::chrono::minutes(1), [&] { return fFinished > before; }));
  }
  Ref<IHierarchicalRoot> ScannedRoot() {
    Ref<IHierarchicalRoot> root = fRoots->CreateRootIfNotExists(fTop, true);
    // ASSERT macros return without a value and so compile only in void functions; helpers that
    // return something, like this one and Save, use EXPECT.
    EXPECT_TRUE(dynamic_cast<TFileSystemRoot*>(root.Get())) << "the registered root class";
    ScanAndWait(root);
    return root;
  }
  std::string Save(const Ref<IHierarchicalRoot>& pRoot, const std::string& pName) {
    TXMLExportOptions options;
    options.Columns = {CompareScanVT(V::vt_Name), CompareScanVT(V::vt_Size), CompareScanVT(V::vt_LastChange), CompareScanVT(V::vt_CreationDate)};
    // The file goes beside the "top" folder, not into it, so a saved scan never adds to the sizes
    // of the next scan.
    std::string file = (fDir / pName).string();
    EXPECT_TRUE(TCustomXMLExport::ExportToFile(pRoot->GetHierarchicalObject(), file, options));
    return file;
  }
  void Compare(const Ref<IHierarchicalRoot>& pRoot, const std::string& pFile) {
    std::string error;
    ASSERT_TRUE(TVMXMLCompareReader::CompareWithXMLFile(pFile, Ref<IScanRoots>(fRoots), pRoot, &error)) << error;
    // Once the call returns, the comparison must be complete: the compared state is set and the
    // comparing state is gone, so the change columns can be read without waiting.
    TRootStates states = pRoot->GetState();
    ASSERT_TRUE(states.Contains(R::rsCompared));
    ASSERT_FALSE(states.Contains(R::rsComparing));
  }
  // Goes down one name at a time: "docs/deep" looks up "docs" in the root folder and then "deep"
  // in the result. An empty path gives the root folder itself, and a name that is not found ends
  // the loop with a null node.
  static Ref<IHierarchicalElement> Node(const Ref<IHierarchicalRoot>& pRoot, const std::string& pRelative) {
    Ref<IHierarchicalElement> node = pRoot->GetHierarchicalObject();
    std::string rest = pRelative;
    while (node && !rest.empty()) {
      size_t end = rest.find('/');
      node = node->GetSubFolder(rest.substr(0, end), false, H::htFolder);
      rest = end == std::string::npos ? std::string() : rest.substr(end + 1);
    }
    return node;
  }
  static Ref<IHierarchicalElement> FilesNode(const Ref<IHierarchicalRoot>& pRoot) {
    return pRoot->GetHierarchicalObject()->GetSubFolder("", false, H::htFileCollection);
  }

  fs::path fDir;
  std::string fTop;
  Ref<TDSMCustomRoots> fRoots;
  std::mutex fLock;
  std::condition_variable fChanged;
  // Guarded by fLock. It only grows during a test, so waiting means waiting for a value above the
  // one noted earlier.
  int fFinished = 0;
  int32_t fWaiting = 0;
};

TEST_F(CompareScanTest, ChangedFoldersAndEveryAncestorShowTheExactDifferences) {
  Ref<IHierarchicalRoot> root = ScannedRoot();
  // 100 + 5000 + 3 + 200 bytes; the expected changes below build on this sum.
  ASSERT_EQ(root->GetHierarchicalObject()->GetPlainValue(CompareScanVT(V::vt_Size)), 5303);
  std::string saved = Save(root, "before.xml");

  CompareScanWrite(fTop + "docs/deep/new.bin", MiB); // a file added
  fs::remove_all(fTop + "gone");         // a folder removed
  CompareScanWrite(fTop + "a.txt", 150);            // a file grown
  ScanAndWait(root);
  Compare(root, saved);

  // Changes add up towards the root: the new file counts in docs/deep, docs and the top folder,
  // which also gains 50 from a.txt and loses 200 with gone, giving 1048426 in all. The removed
  // folder goes from 200 to 0, a change of -100 percent, or -1000000 in millionths.
  struct {
    const char* Node;
    int64_t Change;
    int64_t Percent; // times 1,000,000; -101 when the node has no counterpart
  } cases[] = {
      {"", MiB + 50 - 200, Percent(5303 + MiB - 150, 5303)},
      {"docs", MiB, Percent(5003 + MiB, 5003)},
      {"docs/deep", MiB, Percent(3 + MiB, 3)},
      {"empty", 0, 0},
      {"gone", -200, -1000000}, // a placeholder for the removed folder
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Node);
    Ref<IHierarchicalElement> node = Node(root, c.Node);
    ASSERT_TRUE(node);
    EXPECT_EQ(node->GetPlainValue(CompareScanVT(V::vt_SizeChange)), c.Change);
    EXPECT_EQ(node->GetPlainValue(CompareScanVT(V::vt_SizeChangePercent)), c.Percent);
  }
  Ref<IHierarchicalElement> gone = Node(root, "gone");
  EXPECT_TRUE(gone->GetFolderState().Contains(TFolderState::fsIsDummyForComparison));
  EXPECT_EQ(gone->GetPlainValue(CompareScanVT(V::vt_Folders)), 0);
  // The decimals follow the size format that the options hold.
  EXPECT_THAT(gone->GetFormattedString(CompareScanVT(V::vt_SizeChangePercent)), ::testing::MatchesRegex("-100(\\.0+)? %"));
  // The files of the top folder alone: only a.txt grew.
  Ref<IHierarchicalElement> files = FilesNode(root);
  ASSERT_TRUE(files);
  EXPECT_EQ(files->GetPlainValue(CompareScanVT(V::vt_SizeChange)), 50);
  // Saved scans keep no single files to compare with: a file shows no change.
  auto* folder = dynamic_cast<TCustomFolderData*>(root->GetHierarchicalObject().Get());
  ASSERT_TRUE(folder);
  // The value comes back as an unrounded number of kilobytes: 1048426 / 1024 = 1023.853515625.
  EXPECT_DOUBLE_EQ(folder->GetFormattedValue(CompareScanVT(V::vt_SizeChange), TSizeFormat::Create(TSizeUnit::suKilo, 0, TIncludeUnit::iuNoUnit)),
                   (MiB + 50 - 200) / 1024.0);

  // A saved scan of the tree as it is now: no change anywhere.
  std::string now = Save(root, "now.xml");
  // The root is still compared with the first file here, so this also covers replacing one
  // comparison by another.
  Compare(root, now);
  // The placeholder of the earlier comparison stays in the tree; the saved scan holds no such
  // folder, so it shows no change either.
  for (const char* name : {"", "docs", "docs/deep", "empty", "gone"}) {
    Ref<IHierarchicalElement> node = Node(root, name);
    ASSERT_TRUE(node) << name;
    EXPECT_EQ(node->GetPlainValue(CompareScanVT(V::vt_SizeChange)), 0) << name;
    EXPECT_EQ(node->GetPlainValue(CompareScanVT(V::vt_SizeChangePercent)), 0) << name;
  }
  EXPECT_EQ(FilesNode(root)->GetPlainValue(CompareScanVT(V::vt_SizeChange)), 0);
  std::ifstream nowFile(now, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(nowFile)), std::istreambuf_iterator<char>());
  // The whole text is searched, including the stored paths, so no other file or folder of the test
  // may have "gone" in its name.
  EXPECT_EQ(text.find("gone"), std::string::npos) << "a saved scan holds no placeholder";

  // Ending the comparison drops the compared scan.
  TCompareData data = Query<ICompareDataProvider>(root)->GetCompareData();
  // Held in a variable of its own so that the compared root can still be asked for its state after
  // the comparison has ended.
  Ref<IHierarchicalRoot> source = data.CompareRoot;
  ASSERT_TRUE(source);
  // Removing this one state is what ends the comparison; the other states are passed back
  // unchanged.
  root->SetState(root->GetState() - TRootStates{R::rsCompared});
  EXPECT_TRUE(source->GetState().Contains(R::rsDisposed));
  EXPECT_FALSE(Query<ICompareDataProvider>(root)->GetComparedElement(root->GetHierarchicalObject()));
  EXPECT_EQ(root->GetHierarchicalObject()->GetPlainValue(CompareScanVT(V::vt_SizeChange)), 0);
}

TEST_F(CompareScanTest, ASavedScanLoadsBackWithItsRootValues) {
  Ref<IHierarchicalRoot> root = ScannedRoot();
  struct statvfs volume {};
  ASSERT_EQ(statvfs(fTop.c_str(), &volume), 0);
  const int64_t unit = static_cast<int64_t>(volume.f_frsize);
  // statvfs counts f_blocks in units of f_frsize, so 1000 blocks of 4096 bytes make 4096000 bytes.
  const int64_t total = static_cast<int64_t>(volume.f_blocks) * unit;
  EXPECT_EQ(root->GetPlainValue(TShellColumns::Volume_TotalSpace()), total);
  EXPECT_EQ(root->GetPlainValue(TMetaData{TKivColumns::RootFormatId(), 1}), unit);
  // Free space moves with other writers; a live root reads it fresh.
  int64_t free = root->GetPlainValue(TShellColumns::Volume_FreeSpace());
  // f_bavail counts the blocks open to ordinary users, without those reserved for the superuser.
  // The tolerance of 64 MiB absorbs what other processes write between the two readings.
  EXPECT_NEAR(static_cast<double>(free), static_cast<double>(static_cast<int64_t>(volume.f_bavail) * unit), 64.0 * MiB);
  EXPECT_GT(free, 0);
  // The history records the same figure.
  THistoryScanRecord record = THistoryDocument::CreateScanRecord(root, Ref<IMetaDataFormatter>(root->GetHierarchicalObject()), Now());
  EXPECT_NEAR(static_cast<double>(record.Data->GetFreeSpace()), static_cast<double>(free), 64.0 * MiB);
  EXPECT_GT(record.Data->GetFreeSpace(), 0);

  const int64_t stamp = root->GetPlainValue(TMetaData{TKivColumns::RootFormatId(), 5});
  ASSERT_GT(stamp, 0);
  // Set before saving, so that the title has to travel through the file to appear on the loaded
  // root.
  Query<IViewTypeSetter>(root)->SetValue(CompareScanVT(V::vt_Title), TVariant(std::string("Before the clean-up")));
  EXPECT_EQ(root->GetFormattedString(CompareScanVT(V::vt_Title)), "Before the clean-up");
  std::string file = Save(root, "saved.xml");
  const int64_t savedTotal = root->GetPlainValue(TShellColumns::Volume_TotalSpace());

  std::string error;
  // The error pointer keeps a failure out of a dialog and puts its reason into the assertion
  // below.
  Ref<IHierarchicalRoot> loaded = TVMXMLReader::ReadRootFromXMLFile(Ref<IScanRoots>(fRoots), file, &error, nullptr);
  ASSERT_TRUE(loaded) << error;
  // The live root of the same folder is still in the collection, so loading must create a second
  // root and not hand back the existing one.
  ASSERT_NE(loaded.Get(), root.Get());
  EXPECT_TRUE(dynamic_cast<TFileSystemRoot*>(loaded.Get())) << "the registered root class";
  TRootStates states = loaded->GetState();
  EXPECT_TRUE(states.Contains(R::rsPreviousState));
  EXPECT_FALSE(states.Contains(R::rsScanning));
  EXPECT_FALSE(states.Contains(R::rsCompared));
  // The date is kept to the second the file stores.
  const int64_t loadedStamp = loaded->GetPlainValue(TMetaData{TKivColumns::RootFormatId(), 5});
  // The live stamp can hold a fraction of a second that the file drops, so the two need not be
  // equal.
  EXPECT_LE(std::llabs(loadedStamp - stamp), 10000000);
  EXPECT_EQ(loaded->GetFormattedString(CompareScanVT(V::vt_Title)), "Before the clean-up");
  EXPECT_EQ(loaded->GetPlainValue(TShellColumns::Volume_TotalSpace()), savedTotal);
  EXPECT_NEAR(static_cast<double>(loaded->GetPlainValue(TShellColumns::Volume_FreeSpace())), static_cast<double>(free),
              64.0 * MiB);
  EXPECT_EQ(loaded->GetPlainValue(TMetaData{TKivColumns::RootFormatId(), 1}), unit);
  auto* vastmere = dynamic_cast<IVastmereRoot*>(loaded.Get());
  ASSERT_TRUE(vastmere);
  EXPECT_TRUE(vastmere->DoExtensionsStatistics());
  // Owners are not available for every scan; the users statistic may be off only when the root
  // says that it has no owner information.
  EXPECT_TRUE(vastmere->DoUsersStatistics() || loaded->GetState().Contains(R::rsNoOwnerInformation));
  EXPECT_EQ(loaded->GetHierarchicalObject()->GetPlainValue(CompareScanVT(V::vt_Size)), 5303);
  EXPECT_EQ(loaded->GetPlainValue(TMetaData{TKivColumns::RootFormatId(), 102}), 0) << "excluded objects";
}

} // namespace
} // namespace kiv
