// Saved scans read back from their SQLite files: a real scan of a real tree, exported by the
// program, opened again as a scan and compared with the scan it was made of; the paths that reach
// its folders; damaged and foreign files; and that reading never changes the file.
#include "sources/sqlite/Kiv.Enumerators.SQLite.h"
#include "sources/sqlite/Kiv.SQLite.Root.h"

#include "history/Kiv.Hierarchical.Exporting.SQLite.h"
#include "lib/core/Kiv.ByteStreams.h"
#include "lib/core/Kiv.MainThread.h"
#include "model/Kiv.FileAge.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "scan/engine/Vastmere.FileSystem.RootOperations.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "testsupport/Kiv.Test.Manifest.h"
#include "testsupport/Kiv.Test.RealScan.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>

#include <sqlite3.h>
#include <sys/stat.h>
#include <utime.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using H = THierarchicalObjectType;
using V = TViewType;
using A = TShellAction;

TMetaData ReaderVT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// Size, allocated, files, folders and the time of the last change in whole seconds.
using TTotals = std::tuple<int64_t, int64_t, int64_t, int64_t, int64_t>;

// File times count 100 ns, so dividing by 10,000,000 gives whole seconds: 25,000,000 becomes 2.
// The saved scan stores a rounded time, and comparing full values would report differences that
// are only rounding.
int64_t ChangedSecond(IHierarchicalBase& pItem) { return pItem.GetPlainValue(ReaderVT(V::vt_LastChange)) / 10000000; }

// Size, allocated, files and folders of every folder node below pElement, by full path; the
// children are listed as the views list them, which fills a saved scan's folders on demand.
void CollectFolders(const Ref<IHierarchicalElement>& pElement, std::map<std::string, TTotals>& pOut, int pDepth = 0) {
  // The top has depth 0, so folders down to depth 64 are recorded and deeper ones are silently
  // left out. The limit ends the recursion should a node ever list itself.
  if (!pElement || pDepth > 64) return;
  auto plain = [&](V v) { return pElement->GetPlainValue(ReaderVT(v)); };
  // Plain files are the one kind the loop below skips, so "[Files]" nodes are recorded here too,
  // under the path they report. Two nodes with the same path would leave the later one's totals.
  pOut[pElement->GetFullPath()] = {plain(V::vt_Size), plain(V::vt_Allocated), plain(V::vt_Files), plain(V::vt_Folders),
                                   ChangedSecond(*pElement)};
  // GetValue waits for the listing. A missing future or a null listing counts as a folder without
  // children, and its own totals stay recorded.
  auto future = pElement->GetEnumeratorFiltered(TRecursionLevel::Unrestricted());
  auto children = future ? future->GetValue() : nullptr;
  while (children && children->MoveNext())
    if (Ref<IHierarchicalElement> child = children->GetCurrent();
        child && child->GetHierarchicalObjectType() != H::htFile)
      CollectFolders(child, pOut, pDepth + 1);
}

// Size and number of files by extension for the folder. An element without a distribution
// provider, or a provider without an array, gives an empty map, so a caller comparing two results
// must also check that they are not empty.
std::map<std::string, std::pair<int64_t, int64_t>> ExtensionsOf(const Ref<IHierarchicalElement>& pFolder) {
  std::map<std::string, std::pair<int64_t, int64_t>> result;
  auto provider = QueryObject<IDistributionProvider>(pFolder);
  Ref<ICustomAssocSizeArray> array = provider ? provider->GetExtensionSizeArray() : nullptr;
  if (!array) return result;
  for (const std::string& key : array->GetKeys(true))
    result[key] = {array->GetValue(key, ReaderVT(V::vt_Size)), array->GetValue(key, ReaderVT(V::vt_Files))};
  return result;
}

// Runs the statements on the file and gives an empty string on success, else SQLite's message.
// sqlite3_open creates a file that does not exist, which is how the foreign database comes into
// being; an empty statement text succeeds and changes nothing.
std::string Sql(const std::string& pFile, const std::string& pStatements) {
  sqlite3* db = nullptr;
  EXPECT_EQ(sqlite3_open(pFile.c_str(), &db), SQLITE_OK);
  char* error = nullptr;
  int rc = sqlite3_exec(db, pStatements.c_str(), nullptr, nullptr, &error);
  // The message belongs to SQLite and has to be copied before sqlite3_free; freeing a null pointer
  // is allowed.
  std::string message = error ? error : "";
  sqlite3_free(error);
  sqlite3_close(db);
  return rc == SQLITE_OK ? std::string() : message;
}

// Gives each test its own folder and a known set of registered enumerators. Roots made through
// ScanAndExport and Open are kept in fRoots until TearDown, so tests may drop the returned
// reference.
class SQLiteReaderTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetMainThread();
    // The space and the accented letter end up in the path of each tree and database below, so
    // paths are tried with both wherever these tests pass them on, the shell command included.
    fTemp = test::TTempDir("kiv sqlite é");
    ASSERT_TRUE(fTemp.Valid());
    Dir = fTemp.Path();
    // The registrations are process-wide, so what was there before is remembered and put back by
    // TearDown. If nothing was registered, the file-system enumerators are added for the scan
    // itself, and TearDown leaves the list empty again for the next test to fill.
    fSaved = THierarchicalEnumeratorFactory::GetRegisteredEnumerators();
    if (fSaved.empty()) RegisterFileSystemEnumerators();
    TSQLiteEnumerator::Register();
  }
  void TearDown() override {
    // The roots are disposed before the enumerator registrations they were made with are taken
    // away.
    for (const Ref<IHierarchicalRoot>& root : fRoots) root->Dispose();
    THierarchicalEnumeratorFactory::UnregisterAll();
    for (auto& c : fSaved) THierarchicalEnumeratorFactory::RegisterEnumerator(c, false);
  }

  // The tree, its scan and the scan's export.
  Ref<TCustomRoot> ScanAndExport(const std::string& pTop, const std::string& pTarget) {
    Ref<TCustomRoot> root = realscan::ScanAndWait(pTop);
    fRoots.push_back(Query<IHierarchicalRoot>(root));
    // EXPECT rather than ASSERT, because ASSERT returns without a value and can only be used in a
    // function returning void.
    EXPECT_TRUE(ExportToSQLite(root->GetHierarchicalObject(), pTarget, {}, nullptr));
    return root;
  }

  // The export opened as the program opens a scan target.
  Ref<TCustomRoot> Open(const std::string& pPath) {
    std::string path = pPath;
    Ref<IHierarchicalEnumerator> enumerator =
        THierarchicalEnumeratorFactory::CreateForPath(path, THierarchicalEnumeratorOptions::Create({}, nullptr), true);
    // The factory picks the enumerator by path; this proves that the file was taken for a saved
    // scan and not for some other kind of target.
    EXPECT_TRUE(Query<ISQLiteEnumeratorConfiguration>(enumerator));
    auto root = Make<TSQLiteRoot>(nullptr, enumerator, pPath);
    fRoots.push_back(Query<IHierarchicalRoot>(root));
    // Waits for the scan to end, at most 60 seconds, so callers can read totals at once.
    realscan::ScanRootAndWait(Ref<TCustomRoot>(root), std::chrono::seconds(60));
    return Ref<TCustomRoot>(root);
  }

  // top/a.txt, top/docs/b.bin, top/docs/deep/c.txt, the empty top/empty, and more of the kinds
  // that statistics tell apart.
  std::string MakeTree() {
    // The path ends in a slash, so the tests append names directly: top + "docs".
    const std::string top = Dir + "/tree/";
    realscan::MakeSmallTree(top);
    fs::create_directories(top + "docs/deep/deeper");
    // The upper-case extension has to be counted together with c.txt under ".txt". The other
    // additions are a second ".bin", a name without extension and an empty file, which makes seven
    // files in the tree.
    std::ofstream(top + "docs/deep/deeper/d.TXT") << std::string(700, 'd');
    std::ofstream(top + "docs/e.bin") << std::string(12345, 'e');
    std::ofstream(top + "docs/no extension") << "x";
    std::ofstream(top + "zero.dat");
    return top;
  }

  // Declared first and therefore destroyed last: the folder outlives the references in fRoots to
  // scans whose files lie in it.
  test::TTempDir fTemp;
  std::string Dir;
  std::vector<THierarchicalEnumeratorClass> fSaved;
  std::vector<Ref<IHierarchicalRoot>> fRoots;
};

TEST_F(SQLiteReaderTest, AnExportReadBackEqualsTheScanPerFolderAndPerExtension) {
  const std::string top = MakeTree();
  const std::string file = Dir + "/scan.sqlite";
  Ref<TCustomRoot> scanned = ScanAndExport(top, file);
  std::map<std::string, TTotals> expected, read;
  CollectFolders(scanned->GetHierarchicalObject(), expected);
  // Guards the comparison below, since two walks that found nothing would be equal as well. The
  // tree alone has five folders: the top, docs, docs/deep, docs/deep/deeper and empty.
  ASSERT_GE(expected.size(), 5u);

  Ref<TCustomRoot> opened = Open(file);
  Ref<IHierarchicalElement> folder = opened->GetHierarchicalObject();
  ASSERT_TRUE(folder);
  EXPECT_EQ(opened->GetPath(), top);
  CollectFolders(folder, read);
  EXPECT_EQ(read, expected);
  EXPECT_EQ(ExtensionsOf(folder), ExtensionsOf(scanned->GetHierarchicalObject()));
  // ExtensionsOf gives an empty map when there are no statistics, so the equality above would also
  // hold if both sides had none.
  EXPECT_FALSE(ExtensionsOf(folder).empty());

  // The files are those on disk, with the sizes and dates of the scan; a folder lists its files
  // also through its "[Files]" node, which has the dates of its newest file.
  auto filesOf = [](const Ref<IHierarchicalElement>& pTop) {
    std::set<std::string> files;
    // A std::function, because a lambda held in auto cannot name itself; it is captured by
    // reference and must not outlive filesOf.
    std::function<void(const Ref<IHierarchicalElement>&)> walk = [&](const Ref<IHierarchicalElement>& pElement) {
      auto children = pElement->GetEnumeratorFiltered(TRecursionLevel::Unrestricted())->GetValue();
      while (children && children->MoveNext()) {
        Ref<IHierarchicalElement> child = children->GetCurrent();
        // Size first, then the path; the second of the last change is appended below. A file b.bin
        // becomes "5000 <path>/docs/b.bin <second>".
        const std::string values =
            std::to_string(child->GetPlainValue(ReaderVT(V::vt_Size))) + " " + child->GetFullPath();
        if (child->GetHierarchicalObjectType() == H::htFile)
          files.insert(values + " " + std::to_string(ChangedSecond(*child)));
        else if (child->GetHierarchicalObjectType() == H::htFileCollection)
          files.insert("[Files] " + values + " " + std::to_string(ChangedSecond(*child)));
        // Folders and "[Files]" nodes are both entered. A file reached by two ways gives the same
        // line twice, and the set keeps one.
        if (child->GetHierarchicalObjectType() != H::htFile) walk(child);
      }
    };
    walk(pTop);
    return files;
  };
  const std::set<std::string> files = filesOf(folder);
  EXPECT_EQ(files, filesOf(scanned->GetHierarchicalObject()));
  // Three folders hold files beside sub-folders: the top, docs and docs/deep. The folder deeper
  // has just d.TXT and no sub-folder, so its file is listed without such a node, and empty has no
  // files.
  EXPECT_EQ(std::count_if(files.begin(), files.end(), [](const std::string& f) { return f.starts_with("[Files]"); }),
            3);
  std::vector<std::string> sizes;
  // Cuts the seconds off again, as the listing from disk has size and path alone. The last space
  // is the right one to search for, because the paths contain spaces themselves, as in "no
  // extension".
  for (const std::string& f : files)
    if (!f.starts_with("[Files]")) sizes.push_back(f.substr(0, f.rfind(' ')));
  // The set was ordered with the seconds still in the text; without them the order can differ, and
  // vectors are compared position by position.
  std::sort(sizes.begin(), sizes.end());
  EXPECT_EQ(sizes, realscan::FilesOnDisk(top.substr(0, top.size() - 1)));
}

TEST_F(SQLiteReaderTest, TheStatisticsOfASubTreeComeFromTheFile) {
  const std::string top = MakeTree();
  const std::string file = Dir + "/scan.sqlite";
  ScanAndExport(top, file);
  // The database is opened without a root or a scan here, so the numbers below come from queries
  // on the file and not from totals that a scan has added up.
  TSQLiteExportDatabasePtr database = TSQLiteExportDatabase::Open(file);
  THierarchicalDatabaseEntry docs;
  // The path is given without its final slash; another test looks up a folder with it, and both
  // forms must find the entry.
  ASSERT_TRUE(database->FindFolderEntry(top + "docs", docs));
  ASSERT_TRUE(docs.Found());
  auto enumerator = Make<TSQLiteEnumerator>(database, docs, THierarchicalEnumeratorOptions::Create({}, nullptr));

  // b.bin 5000, e.bin 12345, c.txt 3, d.TXT 700, "no extension" 1.
  Ref<ICustomAssocSizeArray> extensions = enumerator->GetExtensionSizeArray();
  ASSERT_TRUE(extensions);
  // 5000 + 12345 from b.bin and e.bin.
  EXPECT_EQ(extensions->GetValue(".bin", ReaderVT(V::vt_Size)), 17345);
  EXPECT_EQ(extensions->GetValue(".bin", ReaderVT(V::vt_Files)), 2);
  // 3 + 700 from c.txt and d.TXT, which shows that the case of an extension does not matter. The
  // a.txt beside docs has 100 bytes and would make it 803 if files outside the sub-tree were
  // counted.
  EXPECT_EQ(extensions->GetValue(".txt", ReaderVT(V::vt_Size)), 703);
  Ref<ICustomAssocSizeArray> owners = enumerator->GetUserSizeArray();
  ASSERT_TRUE(owners);
  int64_t ownedFiles = 0;
  for (const std::string& key : owners->GetKeys(true)) ownedFiles += owners->GetValue(key, ReaderVT(V::vt_Files));
  // The owners' names depend on the machine, so the files are added up over the keys; the five
  // files under docs all have an owner.
  EXPECT_EQ(ownedFiles, 5);

  // Every file was changed today: the newest interval holds them all.
  auto ages = TFileAges::ConstructDefault();
  Ref<IFileAgeDistribution> distribution =
      enumerator->GetFileAgeDistribution(Ref<IFileAges>(ages), TDateType::dtLastChange);
  ASSERT_TRUE(distribution);
  int64_t files = 0, size = 0;
  // Adding up over the intervals checks that no file is lost or counted twice, without depending
  // on the interval a file falls into.
  for (const Ref<IBasicSizeData>& bucket : distribution->ToArray()) {
    files += bucket->GetFiles();
    size += bucket->GetSize();
  }
  EXPECT_EQ(files, 5);
  // 5000 + 12345 + 3 + 700 + 1.
  EXPECT_EQ(size, 18049);
  // Without a kind of date there is nothing to sort by age, and the result is null rather than an
  // empty distribution.
  EXPECT_FALSE(enumerator->GetFileAgeDistribution(Ref<IFileAges>(ages), TDateType::dtNone));

  // The largest files below the folder, largest first, each with its own path.
  Ref<TCustomRoot> opened = Open(file);
  // Asks for two entries out of five files, so the limit is tested along with the order: e.bin
  // with 12345 bytes, then b.bin with 5000.
  Ref<ITopSizeList> top2 = enumerator->CreateTopSizeList(Query<IHierarchicalRoot>(opened), 2, false);
  auto list = Query<IEnumerable<Ref<IHierarchicalObject>>>(top2);
  ASSERT_TRUE(list);
  std::vector<std::string> largest;
  auto e = list->GetEnumerator();
  while (e->MoveNext()) largest.push_back(e->GetCurrent()->GetFullPath());
  EXPECT_EQ(largest, (std::vector<std::string>{top + "docs/e.bin", top + "docs/b.bin"}));
}

// Files whose owner the scan did not know count in no owner's row; without any known owner there
// are no owner statistics, while those by type stay.
TEST_F(SQLiteReaderTest, FilesWithoutOwnerAreLeftOutOfTheOwnersStatistics) {
  const std::string top = MakeTree();
  const std::string file = Dir + "/scan.sqlite";
  ScanAndExport(top, file);
  // The unchanged copy must count all seven files. Taking the owner from a.txt and zero.dat leaves
  // five, and taking it from every row leaves no array at all.
  struct TCase {
    const char* Change;
    int64_t OwnedFiles; // -1: no owner statistics
  } cases[] = {{"", 7},
               {"UPDATE FILES SET OWNER = NULL WHERE FILE_NAME IN ('a.txt', 'zero.dat');", 5},
               {"UPDATE FILES SET OWNER = NULL;", -1}};
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Change);
    const std::string copy = Dir + "/owners.sqlite";
    // Each turn starts from the untouched export again. Without overwrite_existing the second turn
    // would fail, because the copy of the first is still there.
    fs::copy_file(file, copy, fs::copy_options::overwrite_existing);
    ASSERT_EQ(Sql(copy, c.Change), "");
    TSQLiteExportDatabasePtr database = TSQLiteExportDatabase::Open(copy);
    // Made without a folder entry, so the statistics cover the whole saved scan and not a
    // sub-tree.
    auto enumerator = Make<TSQLiteEnumerator>(database, THierarchicalEnumeratorOptions::Create({}, nullptr));
    Ref<ICustomAssocSizeArray> owners = enumerator->GetUserSizeArray();
    // No known owner has to give a null array; an empty array would fail here.
    EXPECT_EQ(static_cast<bool>(owners), c.OwnedFiles >= 0);
    int64_t owned = 0;
    if (owners) {
      for (const std::string& key : owners->GetKeys(true)) owned += owners->GetValue(key, ReaderVT(V::vt_Files));
      EXPECT_EQ(owned, c.OwnedFiles);
    }
    Ref<ICustomAssocSizeArray> types = enumerator->GetExtensionSizeArray();
    ASSERT_TRUE(types);
    EXPECT_EQ(types->GetValue(".bin", ReaderVT(V::vt_Files)), 2);
  }
}

// Stored dates are local date-times (the creation date of an export without version is UTC); no
// date is stored as 0 or below.
TEST(SQLiteReaderDates, StoredNumbersAreTheFileTimesOfTheirLocalTime) {
  // One zone without an offset, one with whole hours and one with a half-hour offset, the latter
  // two with summer time. They are written as POSIX rules, so the test does not need the machine's
  // time zone files.
  for (const char* zone : {"UTC0", "CET-1CEST,M3.5.0,M10.5.0/3", "NST3:30NDT,M3.2.0,M11.1.0"}) {
    SCOPED_TRACE(zone);
    const char* saved = std::getenv("TZ");
    // Copied at once, because setenv may invalidate the text getenv points to. Afterwards saved is
    // only tested for null.
    const std::string restore = saved ? saved : "";
    ::setenv("TZ", zone, 1);
    ::tzset();
    // New for each zone and shared by the days of that zone: offsets found for one zone would be
    // wrong in the next.
    TSQLiteEnumerator::TLocalOffsets offsets;
    // Around the changes of summer time in Europe and Newfoundland, and ordinary days.
    for (double day : {46386.68092174, 46475.0, 46475.0625, 46475.09375, 46475.125, 46686.0416666, 46686.0833333,
                       46686.1041666, 46474.999999, 45000.5, 40000.123456789, 30000.99}) {
      SCOPED_TRACE(day);
      // The reader's own conversion has to agree with the library's to the last 100 ns, also when
      // earlier days have already used the same offsets.
      EXPECT_EQ(TSQLiteEnumerator::ToFileTime(day, true, false, &offsets).Date,
                TKivFileTime::FromLocalDateTime(day).Date);
      EXPECT_EQ(TSQLiteEnumerator::ToFileTime(day, false, true).Date, TKivFileTime::FromUTC(TUTCDateTime(day)).Date);
    }
    // The last argument is left out here, as it is optional.
    for (double none : {0.0, -1.0}) EXPECT_EQ(TSQLiteEnumerator::ToFileTime(none, true, false).Date, 0u);
    // A variable that was not set is removed again instead of being set to an empty text, since an
    // empty TZ is not the same as none. The checks in the loop are EXPECTs, so a failed one still
    // gets here.
    if (saved) ::setenv("TZ", restore.c_str(), 1);
    else ::unsetenv("TZ");
    ::tzset();
  }
}

TEST_F(SQLiteReaderTest, PathsReachTheFoldersOfTheFile) {
  const std::string top = MakeTree();
  const std::string file = Dir + "/scan.sqlite";
  ScanAndExport(top, file);
  // The "sqlite:" prefix in front of the file's path must lead to the same enumerator as the bare
  // path does in Open.
  Ref<IHierarchicalEnumerator> root = THierarchicalEnumeratorFactory::CreateForPath(
      "sqlite:" + file, THierarchicalEnumeratorOptions::Create({}, nullptr), true);
  ASSERT_TRUE(Query<ISQLiteEnumeratorConfiguration>(root));
  EXPECT_EQ(root->GetFormattedString(ReaderVT(V::vt_PathWithoutName)), top);
  // Carries the opened scan along, so that the paths below are looked up in it. The tree is still
  // on disk, and its paths could otherwise be taken for local folders.
  const auto options = THierarchicalEnumeratorOptions::Create({}, root);
  TSQLiteExportDatabasePtr database = Query<ISQLiteEnumeratorConfiguration>(root)->GetDatabase();
  THierarchicalDatabaseEntry deep;
  ASSERT_TRUE(database->FindFolderEntry(top + "docs/deep/", deep));
  ASSERT_TRUE(deep.Found());

  // The id is accepted with or without a space after the colon, a path with or without its final
  // slash, and a folder also as a path below the database file. An id that is no number or has no
  // row is an unknown path.
  struct TCase {
    std::string Path;
    std::string Listed; // empty: the path is not found (error 3)
  } cases[] = {
      {file + "/{SQLiteID:" + std::to_string(deep.EntryId) + "}", top + "docs/deep/"},
      {file + "/{SQLiteID: " + std::to_string(deep.EntryId) + "}", top + "docs/deep/"},
      {file + "/{SQLiteID:x}", ""},
      {file + "/{SQLiteID:99999}", ""},
      {top + "docs/deep", top + "docs/deep/"},
      {top + "docs/deep/", top + "docs/deep/"},
      {file + "/docs/deep", top + "docs/deep/"},
      {top + "nowhere/", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path);
    Ref<IHierarchicalEnumerator> e = THierarchicalEnumeratorFactory::CreateForPath(c.Path, options, true);
    // Also expected for the paths that are not found: creating the enumerator succeeds, and the
    // error comes with the first Next.
    ASSERT_TRUE(e);
    if (c.Listed.empty()) {
      try {
        e->Next();
        ADD_FAILURE() << "no error";
      } catch (const EOSError& error) {
        EXPECT_EQ(error.ErrorCode, 3u);
      }
      continue;
    }
    EXPECT_EQ(e->GetFormattedString(ReaderVT(V::vt_PathWithoutName)), c.Listed);
    // The id proves that the saved scan answered: a listing from disk could show the same path.
    // The cases that are found all lead to docs/deep, hence the one id.
    EXPECT_EQ(e->GetPlainValue(TSQLiteEnumerator::DatabaseIdColumn()), deep.EntryId);
  }
}

TEST_F(SQLiteReaderTest, FoldersComeBeforeFilesAndTheFilesRowsAreNoFolders) {
  const std::string top = MakeTree();
  const std::string file = Dir + "/scan.sqlite";
  ScanAndExport(top, file);
  TSQLiteExportDatabasePtr database = TSQLiteExportDatabase::Open(file);
  struct TCase {
    std::string Folder;
    // Names in alphabetical order within each kind. A "[Files]" row of the database passed on as a
    // folder would appear as an extra "d" entry and fail the comparison.
    std::vector<std::string> Items; // "d name" for a folder, "f name" for a file, in order
  } cases[] = {
      {top, {"d docs", "d empty", "f a.txt", "f zero.dat"}},
      {top + "docs/", {"d deep", "f b.bin", "f e.bin", "f no extension"}},
      {top + "empty/", {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Folder);
    THierarchicalDatabaseEntry entry;
    ASSERT_TRUE(database->FindFolderEntry(c.Folder, entry));
    ASSERT_TRUE(entry.Found());
    auto e = Make<TSQLiteEnumerator>(database, entry, THierarchicalEnumeratorOptions::Create({}, nullptr));
    std::vector<std::string> folders, files;
    bool filesStarted = false, order = true;
    while (e->Next()) {
      if (e->IsFolder()) {
        // Turns false at the first folder that follows a file and stays false.
        order = order && !filesStarted;
        folders.push_back("d " + e->GetObjectName());
        EXPECT_TRUE(e->GetChildHierarchicalEnumerator());
      } else {
        filesStarted = true;
        files.push_back("f " + e->GetObjectName());
        // The folders of the cases end in a slash, so the name can be appended directly.
        EXPECT_EQ(e->GetFullPath(), c.Folder + e->GetObjectName());
        // A file has no folder id, and 0 stands for that.
        EXPECT_EQ(e->GetPlainValue(TSQLiteEnumerator::DatabaseIdColumn()), 0);
      }
    }
    EXPECT_TRUE(order);
    // Just the order between folders and files is fixed; within a kind the rows may come in any
    // order and are sorted before they are compared.
    std::sort(folders.begin(), folders.end());
    std::sort(files.begin(), files.end());
    folders.insert(folders.end(), files.begin(), files.end());
    EXPECT_EQ(folders, c.Items);
  }
}

TEST_F(SQLiteReaderTest, DamagedAndForeignFilesGiveClearErrors) {
  const std::string top = MakeTree();
  const std::string good = Dir + "/scan.sqlite";
  ScanAndExport(top, good);
  const auto size = fs::file_size(good);
  auto copy = [&](const std::string& pName) {
    fs::copy_file(good, Dir + "/" + pName);
    return Dir + "/" + pName;
  };
  const std::string truncated = copy("truncated.sqlite");
  // The beginning of the file survives, so it still looks like a database, but two thirds of its
  // content are missing.
  fs::resize_file(truncated, size / 3);
  const std::string zeroed = copy("zeroed.sqlite");
  {
    // Opened for reading as well as writing, because writing alone would empty the file; only its
    // beginning is to be replaced.
    std::fstream f(zeroed, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(0);
    // An SQLite file starts with a header of 100 bytes, so this wipes exactly the header and
    // leaves the tables in place.
    f << std::string(100, '\0');
  }
  const std::string foreign = Dir + "/foreign.sqlite";
  // A sound SQLite file that has a table of the expected name with other columns, so the name of a
  // table is not enough to accept it.
  ASSERT_EQ(Sql(foreign, "CREATE TABLE FOLDERS (X INTEGER); INSERT INTO FOLDERS VALUES (1);"), "");
  const std::string noRows = copy("norows.sqlite");
  // Keeps the tables and removes their rows: the structure is right, but there is no scanned
  // folder to start from.
  ASSERT_EQ(
      Sql(noRows, "DELETE FROM FOLDER_META_DATA; DELETE FROM FILE_META_DATA; DELETE FROM FILES; DELETE FROM FOLDERS;"),
      "");
  const std::string text = Dir + "/text.sqlite";
  std::ofstream(text) << "no database at all";

  for (const std::string& file : {truncated, zeroed, foreign, noRows, text}) {
    SCOPED_TRACE(file);
    // The check answers false without throwing, while Open below has to throw and name the file.
    EXPECT_FALSE(TSQLiteExportDatabase::IsValidDatabase(file));
    try {
      TSQLiteExportDatabase::Open(file);
      ADD_FAILURE() << "opened";
    } catch (const EDatabaseError& e) {
      EXPECT_NE(e.Message().find("The saved scan \"" + file + "\""), std::string::npos) << e.Message();
    }
    // The program says which file it could not read, rather than that it knows no such path.
    try {
      THierarchicalEnumeratorFactory::CreateForPath(file, THierarchicalEnumeratorOptions::Create({}, nullptr), true);
      ADD_FAILURE() << "accepted";
    } catch (const ENotSupportedException& e) {
      EXPECT_NE(e.Message().find(file), std::string::npos) << e.Message();
    }
  }
  // The same check accepts the export the damaged files were copied from, so the refusals above
  // are due to the damage.
  EXPECT_TRUE(TSQLiteExportDatabase::IsValidDatabase(good));
}

TEST_F(SQLiteReaderTest, ReadingNeverChangesTheFile) {
  const std::string top = MakeTree();
  const std::string file = Dir + "/scan.sqlite";
  ScanAndExport(top, file);
  // With the file read-only, a reader that needs write access fails for an ordinary user. The
  // superuser is not held back by the mode, so size and time are compared as well.
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  struct stat before {};
  ASSERT_EQ(::stat(file.c_str(), &before), 0);
  std::map<std::string, TTotals> read;
  CollectFolders(Open(file)->GetHierarchicalObject(), read);
  // Makes sure that the folders were really read; an untouched file proves nothing if the scan
  // stayed empty.
  EXPECT_GE(read.size(), 5u);
  struct stat after {};
  ASSERT_EQ(::stat(file.c_str(), &after), 0);
  EXPECT_EQ(after.st_size, before.st_size);
  EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
  EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);
  // SQLite puts these files beside a database it writes to, so a leftover one would show that more
  // than reading took place.
  EXPECT_FALSE(fs::exists(file + "-journal"));
  EXPECT_FALSE(fs::exists(file + "-wal"));
}

TEST_F(SQLiteReaderTest, OperationsTouchOnlyFilesThatStillMatchTheScan) {
  const std::string top = MakeTree();
  const std::string file = Dir + "/scan.sqlite";
  // Written before the scan and not touched afterwards: the one file that must pass the checks at
  // the end.
  std::ofstream(top + "kept.txt") << "as it was";
  ScanAndExport(top, file);
  Ref<TCustomRoot> opened = Open(file);
  Ref<IHierarchicalElement> folder = opened->GetHierarchicalObject();
  std::map<std::string, Ref<IHierarchicalObject>> files;
  auto children = folder->GetEnumeratorFiltered(TRecursionLevel::Unrestricted())->GetValue();
  while (children && children->MoveNext()) {
    Ref<IHierarchicalElement> child = children->GetCurrent();
    // The top has sub-folders, so its files are found below its "[Files]" node and not directly
    // among its children.
    if (child->GetHierarchicalObjectType() == H::htFileCollection) {
      auto inner = child->GetEnumeratorFiltered(TRecursionLevel::Unrestricted())->GetValue();
      while (inner && inner->MoveNext()) files[inner->GetCurrent()->GetObjectName()] = inner->GetCurrent();
    }
  }
  // Checked before the map is indexed, because operator[] would add a null entry for a missing
  // name.
  ASSERT_TRUE(files.contains("a.txt") && files.contains("zero.dat"));
  // Five bytes more turn the 100 of a.txt into the 105 named in the message below. The size is
  // compared before the time, so the size is the reason given.
  std::ofstream(top + "a.txt", std::ios::app) << "grown";
  fs::remove(top + "zero.dat");

  TSQLiteRootOperations operations{Ref<IHierarchicalRoot>(Query<IHierarchicalRoot>(opened))};
  EXPECT_EQ(TSQLiteRootOperations::MismatchOf(files["a.txt"]),
            top + "a.txt has another size now: 105 bytes, 100 when scanned");
  EXPECT_NE(TSQLiteRootOperations::MismatchOf(files["zero.dat"]).find("No such file"), std::string::npos);
  // It is there; the operations refuse it below.
  EXPECT_TRUE(operations.CheckIfValid(files["a.txt"]));
  // CheckIfValid asks whether something is at the path, so the grown a.txt passed above and the
  // removed zero.dat does not.
  EXPECT_FALSE(operations.CheckIfValid(files["zero.dat"]));
  try {
    // The delete that bypasses the trash: if the check let it through, the file would be gone for
    // good. Checked throws before the local operations are called.
    operations.ExecuteCommand(files["a.txt"], TShellCommand::Create(TShellAction::saDeleteNoUndo, ""));
    ADD_FAILURE() << "deleted";
  } catch (const EInvalidOperation& e) {
    EXPECT_NE(e.Message().find("has another size now"), std::string::npos) << e.Message();
  }
  EXPECT_TRUE(fs::exists(top + "a.txt"));
  // A file as the scan saw it is read for the preview; a changed one is not.
  EXPECT_FALSE(operations.GetStream(files["a.txt"], TStreamRetrieval::Always));
  ASSERT_TRUE(files.contains("a.txt") && files["a.txt"]);
  Ref<IHierarchicalObject> unchanged;
  ASSERT_TRUE(files.contains("kept.txt"));
  unchanged = files["kept.txt"];
  EXPECT_TRUE(TSQLiteRootOperations::MismatchOf(unchanged).empty()) << TSQLiteRootOperations::MismatchOf(unchanged);
  EXPECT_TRUE(operations.CheckIfValid(unchanged));
  Ref<IStream> content = operations.GetStream(unchanged, TStreamRetrieval::Always);
  ASSERT_TRUE(content);
  // GetStream may hand back a stream that has yet to be opened; opening it shows that the content
  // can be reached.
  EXPECT_TRUE(content->OpenStream());
}

// The files and folders of the scanned folder of an opened export, by name.
std::map<std::string, Ref<IHierarchicalObject>> ItemsOf(const Ref<IHierarchicalElement>& pFolder) {
  std::map<std::string, Ref<IHierarchicalObject>> items;
  auto children = pFolder->GetEnumeratorFiltered(TRecursionLevel::Unrestricted())->GetValue();
  while (children && children->MoveNext()) {
    Ref<IHierarchicalElement> child = children->GetCurrent();
    // A folder is entered under its name, while a "[Files]" node is replaced by the files below
    // it. Names are unique within a folder on disk, so files and folders can share the map.
    if (child->GetHierarchicalObjectType() != H::htFileCollection) {
      items[child->GetObjectName()] = Ref<IHierarchicalObject>(child);
      continue;
    }
    auto inner = child->GetEnumeratorFiltered(TRecursionLevel::Unrestricted())->GetValue();
    while (inner && inner->MoveNext()) items[inner->GetCurrent()->GetObjectName()] = inner->GetCurrent();
  }
  return items;
}

TEST_F(SQLiteReaderTest, TheLocalOperationsActOnFilesThatMatchAndRefuseTheOthersLeavingThemAsTheyAre) {
  RegisterFileSystemRootOperations();
  const char* saved = getenv("XDG_DATA_HOME");
  const std::string savedData = saved ? saved : "";
  // The trash of the desktop lies below XDG_DATA_HOME, so the deleted file ends up in the test's
  // folder and not in the user's trash.
  fs::create_directories(Dir + "/share");
  setenv("XDG_DATA_HOME", (Dir + "/share").c_str(), 1);
  // The namespace has to read its locations again after the variable has changed, here and when it
  // is restored.
  TShellNamespace::ReloadLocations();
  // Restores the variable in a destructor, because a failed ASSERT leaves the test early and would
  // otherwise pass the changed environment on to later tests.
  struct TRestore {
    std::string Data;
    bool Had;
    ~TRestore() {
      if (Had) setenv("XDG_DATA_HOME", Data.c_str(), 1);
      else unsetenv("XDG_DATA_HOME");
      TShellNamespace::ReloadLocations();
    }
  } restore{savedData, saved != nullptr};

  const std::string top = MakeTree();
  for (const char* name : {"trashed.txt", "renamed.txt", "grown.txt", "touched.txt", "gone.txt"})
    std::ofstream(top + name) << "content of " << name;
  fs::create_directories(top + "swapped");
  std::ofstream(top + "swapped/inner.txt") << "inner";
  const std::string file = Dir + "/scan.sqlite";
  ScanAndExport(top, file);
  Ref<TCustomRoot> opened = Open(file);
  std::map<std::string, Ref<IHierarchicalObject>> items = ItemsOf(opened->GetHierarchicalObject());
  for (const char* name :
       {"trashed.txt", "renamed.txt", "grown.txt", "touched.txt", "gone.txt", "swapped", "docs", "zero.dat"})
    ASSERT_TRUE(items.contains(name) && items[name]) << name;

  // "content of grown.txt" has 20 bytes, and these 9 make the 29 of the expected message.
  std::ofstream(top + "grown.txt", std::ios::app) << " and more";
  struct stat before {};
  ASSERT_EQ(stat((top + "touched.txt").c_str(), &before), 0);
  // One hour later with the size unchanged, so the time alone can give the file away. The
  // operations tolerate 20,000,000 units of 100 ns, which is 2 seconds.
  const struct utimbuf later { before.st_atime, before.st_mtime + 3600 };
  ASSERT_EQ(utime((top + "touched.txt").c_str(), &later), 0);
  fs::remove(top + "gone.txt");
  // The folder gives way to a file of the same name. The kind is compared before size and time, so
  // that is the reason reported.
  fs::remove_all(top + "swapped");
  std::ofstream(top + "swapped") << "a file now";
  const std::string out = Dir + "/out";
  fs::create_directories(out);
  // Taken after the changes and before the first operation: it is what the refused commands must
  // leave behind and what the expected result is built from.
  const test::TManifest changed = test::ManifestOf(top);
  const std::string trash = TShellNamespace::TrashFilesFolder();

  auto operations = Query<TBaseRootOperations>(RootOperationsOf(Query<IHierarchicalRoot>(opened).Get()));
  // The operations come from the root, as the program gets them; were they the plain local ones,
  // the refusals below would not be tested at all.
  ASSERT_TRUE(dynamic_cast<TSQLiteRootOperations*>(operations.Get()));
  // The window offers what the local file system offers.
  for (A action : {A::saDelete, A::saDeleteNoUndo, A::saRename, A::saOpen, A::saExplore})
    EXPECT_TRUE(operations->IsCommandEnabled(TShellCommand(action), items["trashed.txt"])) << static_cast<int>(action);

  const std::vector<std::pair<std::string, std::string>> refused = {
      {"grown.txt", "has another size now: 29 bytes, 20 when scanned"},
      {"touched.txt", "its time of last change is another"},
      {"gone.txt", "No such file or directory"},
      {"swapped", "is no longer of the same kind: a file now, a folder when scanned"}};
  // Each command is tried on each of the four items, twenty calls in all, and each must throw
  // before anything is touched.
  const std::vector<TShellCommand> commands = {
      TShellCommand(A::saDelete), TShellCommand(A::saDeleteNoUndo), TShellCommand::Create(A::saRename, "other name"),
      TShellCommand::Create(A::saCopy, out), TShellCommand::Create(A::saCut, out)};
  for (const auto& [name, reason] : refused) {
    for (const TShellCommand& command : commands) {
      try {
        operations->ExecuteCommand(items[name], command);
        ADD_FAILURE() << command.ToString(false) << " ran on " << name;
      } catch (const EInvalidOperation& e) {
        // The message has to name the full path as well as the reason, since a command may run
        // over many items.
        EXPECT_NE(e.Message().find(top + name), std::string::npos) << e.Message();
        EXPECT_NE(e.Message().find(reason), std::string::npos) << e.Message();
      }
    }
    // The file-operations engine takes what is gone for gone; the rest it hands to the operations.
    EXPECT_EQ(operations->CheckIfValid(items[name]), name != "gone.txt") << name;
  }
  // The tree, the target folder and the trash are compared only after all the refused commands, so
  // a trace left by any of them shows up here.
  EXPECT_EQ(test::ManifestOf(top), changed);
  EXPECT_TRUE(test::ManifestOf(out).empty());
  EXPECT_TRUE(test::ManifestOf(trash).empty());

  // What still matches is acted on as on a scanned folder.
  operations->ExecuteCommand(items["trashed.txt"], TShellCommand(A::saDelete));
  operations->ExecuteCommand(items["renamed.txt"], TShellCommand::Create(A::saRename, "new name.txt"));
  operations->ExecuteCommand(items["docs"], TShellCommand::Create(A::saCopy, out));
  // As the file-operations engine asks for it: the target's path.
  operations->ExecuteCommand(items["zero.dat"], TShellCommand::Create(A::saCopy, out + "/zero.dat"));
  test::TManifest expected = changed;
  expected.erase("trashed.txt");
  // A rename moves the entry and keeps its content, so the line is copied to the new name before
  // the old one is erased. The two copies leave their sources in place.
  expected["new name.txt"] = expected["renamed.txt"];
  expected.erase("renamed.txt");
  EXPECT_EQ(test::ManifestOf(top), expected);
  // The opened scan shows it too.
  std::map<std::string, Ref<IHierarchicalObject>> shown = ItemsOf(opened->GetHierarchicalObject());
  // After a delete, Followed finds nothing at the old path and takes the node out of the tree;
  // after a rename it sets the new name on the node.
  EXPECT_FALSE(shown.contains("trashed.txt"));
  EXPECT_FALSE(shown.contains("renamed.txt"));
  EXPECT_TRUE(shown.contains("new name.txt"));
  // Changes made outside the program are not followed: the grown, removed and swapped items stay
  // as they were scanned.
  EXPECT_TRUE(shown.contains("grown.txt") && shown.contains("gone.txt") && shown.contains("swapped"));
  // Exactly one entry: the plain delete went to the trash with its content intact, and none of the
  // refused ones did.
  EXPECT_EQ(test::ManifestOf(trash), (test::TManifest{{"trashed.txt", changed.at("trashed.txt")}}));
  // The copied folder must arrive with its whole content. The prefix is tested with its slash, so
  // that a neighbour such as "docs2" would not be counted in.
  test::TManifest docs;
  for (const auto& [path, line] : changed)
    if (path == "docs" || path.starts_with("docs/")) docs[path] = line;
  // The command named out/zero.dat as its target. No folder is there and the last part is the
  // object's own name, so IntoFolder passed on "out", and the file lies directly in it.
  docs["zero.dat"] = changed.at("zero.dat");
  EXPECT_EQ(test::ManifestOf(out), docs);
}

} // namespace
} // namespace kiv

namespace kiv {
namespace {

// The program beside this test in the build tree; empty when it was not built.
std::string BuiltProgram() {
  std::error_code error;
  const fs::path self = fs::read_symlink("/proc/self/exe", error);
  // Goes up three folders from the test's own file: /b/x/y/test leads to /b/app/main/vastmere.
  const fs::path program = self.parent_path().parent_path().parent_path() / "app/main/vastmere";
  // The error is asked first: without a readable link the path would be relative and could match
  // something below the working directory.
  return !error && fs::is_regular_file(program) ? program.string() : std::string();
}

// For the shell, which takes everything between single quotes literally, spaces included. The text
// itself must not contain a single quote.
std::string Quoted(const std::string& pText) { return "'" + pText + "'"; }

// The rows of a CSV report below its header (the title line names the time of the report).
std::vector<std::string> ReportRows(const std::string& pFile) {
  std::ifstream in(pFile);
  std::vector<std::string> rows;
  std::string line;
  bool table = false;
  while (std::getline(in, line)) {
    // The flag is set before the line is stored, so the header becomes the first entry and a
    // change in the columns is noticed too. A file that is missing or has no such line gives an
    // empty result.
    if (line.starts_with("Path,")) table = true;
    if (table) rows.push_back(line);
  }
  return rows;
}

TEST_F(SQLiteReaderTest, TheProgramReportsASavedScanAsTheScanItWasMadeOf) {
  const std::string program = BuiltProgram();
  // The program is a separate target of the build, so its absence skips the test instead of
  // failing it.
  if (program.empty()) GTEST_SKIP() << "the program is not built beside this test (scripts/build --release vastmere)";
  const std::string top = MakeTree();
  const std::string saved = Dir + "/saved.sqlite";
  auto run = [&](const std::string& pArguments) {
    // The offscreen platform lets Qt start without a display. The output is discarded, as only the
    // exit status and the written report matter here.
    const std::string command =
        "QT_QPA_PLATFORM=offscreen " + Quoted(program) + " -NOGUI " + pArguments + " >/dev/null 2>&1";
    return std::system(command.c_str());
  };
  // One run writes both the saved scan and the report, so the two describe the same scan.
  ASSERT_EQ(run(Quoted(top) + " -SQLITE " + Quoted(saved) + " -CSV " + Quoted(Dir + "/scan.csv")), 0);
  const std::vector<std::string> scanned = ReportRows(Dir + "/scan.csv");
  // Two reports that were never written would compare as equal; this rules it out.
  ASSERT_GE(scanned.size(), 5u);
  for (const std::string& form : {Quoted(saved), "-OPEN " + Quoted(saved), Quoted("sqlite:" + saved)}) {
    SCOPED_TRACE(form);
    // Otherwise a run that writes nothing would pass with the report of the turn before.
    fs::remove(Dir + "/back.csv");
    EXPECT_EQ(run(form + " -CSV " + Quoted(Dir + "/back.csv")), 0);
    EXPECT_EQ(ReportRows(Dir + "/back.csv"), scanned);
  }
  // A damaged file is named with the reason.
  std::ofstream(Dir + "/broken.sqlite") << "no database";
  // Here the error output is joined to the standard output, because popen reads just the latter
  // and the message is what is tested.
  const std::string command = "QT_QPA_PLATFORM=offscreen " + Quoted(program) + " -NOGUI " +
                              Quoted(Dir + "/broken.sqlite") + " -CSV " + Quoted(Dir + "/broken.csv") + " 2>&1";
  FILE* output = ::popen(command.c_str(), "r");
  ASSERT_TRUE(output);
  std::string text;
  char buffer[512];
  while (size_t n = std::fread(buffer, 1, sizeof buffer, output)) text.append(buffer, n);
  // Called after the output was read to its end; its result is the program's exit status, which
  // must report the failure.
  EXPECT_NE(::pclose(output), 0);
  EXPECT_NE(text.find("broken.sqlite\" cannot be read: file is not a database"), std::string::npos) << text;
  // The user is to see the reason and not the SQL statement that failed.
  EXPECT_EQ(text.find("SELECT"), std::string::npos) << text;
}

} // namespace
} // namespace kiv
