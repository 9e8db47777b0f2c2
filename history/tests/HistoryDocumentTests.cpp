/*
 * Checks the document that stands between scans, the views and the history database. A finished
 * root reaches it as a notification, a pool item writes the scan, and observers are told; later
 * reads go through lists kept per path and filter, which are loaded from the file on demand. The
 * tests also cover how the database file is found, created or converted on first use, and which
 * failures are shown to the user and which are raised. The fixture supplies the options, the pool
 * and the scripted user that the document works with, so many tests steer it by changing Options
 * before a call.
 */
#include "history/tests/HistoryTestSupport.h"

#include "lib/core/Kiv.DateTime.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "testsupport/Kiv.Test.SharedFolder.h"
#include "scan/engine/Vastmere.Custom.Root.h"

#include <sqlite3.h>

#include <filesystem>
#include <fstream>
#include <thread>

namespace kiv::historytest {

using DB = THistoryDatabaseReaderWriter;

// This adds no set-up of its own, unlike the fixture of the database tests. A test that needs the
// file before the document has made it must call CreateHistoryDatabase itself.
class HistoryDocument : public HistoryFixture {
protected:
  // A finished scan of a root whose root element holds pSize bytes.
  Ref<TTestRoot> ScannedRoot(const std::string& pPath, int64_t pSize) {
    auto root = Make<TTestRoot>(pPath);
    auto element = Make<test::TFakeElement>(nullptr, nullptr, "root", THierarchicalObjectType::htFolder);
    element->Size = pSize;
    fElements.push_back(element);
    root->RootElement = Ref<IHierarchicalElement>(element);
    root->FreeSpace = 5000;
    return root;
  }
  std::string Rows(const std::string& pQuery) { return Sql(Database(), pQuery); }

  // Holds a reference to the elements made by ScannedRoot, so they live as long as the fixture.
  std::vector<Ref<test::TFakeElement>> fElements;
};

TEST_F(HistoryDocument, FinishedScanIsRecordedAndTheViewsAreTold) {
  auto document = NewDocument();
  auto observer = Make<TIndexObserver>();
  document->Attach(Ref<IObserver<int32_t>>(observer));
  auto root = ScannedRoot("/data", 1234);
  TDateTime before = Now();
  // The checks that follow read the file without waiting, so they rely on the fixture's pool
  // having finished the item by the time this call returns.
  document->ReceiveNotification(Ref<IHierarchicalRoot>(root), TElementOperation::tvoFinished);

  EXPECT_EQ(Rows("SELECT r.PATH, s.SIZE, s.ALLOCATED, s.FREE_SPACE, quote(s.PATTERN_ID), quote(s.EXCLUDED_OBJECTS) "
                 "FROM SCANS s JOIN ROOTS r ON r.ID = s.ROOT_ID"),
            "/data|1234|1234|5000|NULL|NULL");
  EXPECT_NE(Rows("SELECT VERSION FROM SCANS"), "");
  double stored = std::stod(Rows("SELECT DATE FROM SCANS"));
  // The date makes a round trip through text, hence the margin: 1e-6 of a day is about 0.09
  // seconds.
  EXPECT_GE(stored, before - 1e-6);
  EXPECT_LE(stored, Now() + 1e-6);
  ASSERT_EQ(observer->Received.size(), 1u);
  // Recording sends a single message, and it carries -1 instead of the index of the new scan.
  EXPECT_EQ(observer->Received[0], std::make_pair(-1, TElementOperation::tvoChanged));
  EXPECT_TRUE(Pool->Items[0] && Supports<INonInterruptable>(Pool->Items[0]));

  // A second scan of the same root appears in its list after the next load.
  EXPECT_EQ(document->GetHistoryCount(Ref<IHierarchicalRoot>(root)), 1);
  document->ReceiveNotification(Ref<IHierarchicalRoot>(root), TElementOperation::tvoFinished);
  // The count of 1 before had already loaded the list. Reaching 2 therefore requires that
  // recording a scan makes a loaded list out of date.
  EXPECT_EQ(document->GetHistoryCount(Ref<IHierarchicalRoot>(root)), 2);
  EXPECT_EQ(document->GetLatestHistoryData(Ref<IHierarchicalRoot>(root))->GetSizeData()->GetSize(), 1234);
  EXPECT_TRUE(User->Shown.empty()) << User->AllTexts();
}

TEST_F(HistoryDocument, FilteredScanStoresItsFilterAndExcludedCount) {
  auto document = NewDocument();
  auto root = Make<TTestFilteredRoot>("/data", "*.tmp");
  root->Excluded = 3;
  // The date is passed in here, so it can be compared exactly;
  // FinishedScanIsRecordedAndTheViewsAreTold leaves it to the document and has to test a range.
  document->WriteToHistory(Ref<IHierarchicalRoot>(root), Sizes(10, 20, 2), 45000.5);
  EXPECT_EQ(Rows("SELECT p.PATTERN, s.EXCLUDED_OBJECTS, s.FREE_SPACE, s.DATE FROM SCANS s JOIN PATTERNS p ON p.ID = s.PATTERN_ID"),
            "*.tmp|3|0|45000.5");
  Ref<IHistoryData> latest = document->GetLatestHistoryData(Ref<IHierarchicalRoot>(root));
  ASSERT_TRUE(latest);
  EXPECT_EQ(latest->GetPatterns(), "*.tmp");
}

TEST_F(HistoryDocument, ScansThatMustNotBeRecordedAreNot) {
  auto document = NewDocument();
  struct Case {
    const char* Name;
    std::function<void(TTestRoot&)> Prepare;
  } cases[] = {
      {"disposed", [](TTestRoot& r) { r.States.Include(TRootState::rsDisposed); }},
      {"virtual root", [](TTestRoot& r) { r.States.Include(TRootState::rsVirtualRoot); }},
      {"still scanning", [](TTestRoot& r) { r.States.Include(TRootState::rsScanning); }},
      {"cancelled by the user", [](TTestRoot& r) { r.States.Include(TRootState::rsTerminated); }},
      {"being removed",
       [](TTestRoot& r) { dynamic_cast<test::TFakeElement*>(r.RootElement.Get())->States.Include(TFolderState::fsRemoving); }},
  };
  // Each case starts from a root that would be recorded and changes one state, so a refusal can
  // only come from that state.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    auto root = ScannedRoot("/skip", 1);
    c.Prepare(*root);
    document->ReceiveNotification(Ref<IHierarchicalRoot>(root), TElementOperation::tvoFinished);
  }
  // An empty pool shows that these roots are turned down before any item is queued, and not when
  // the item runs.
  EXPECT_TRUE(Pool->Items.empty());
  std::string reason;
  auto removed = ScannedRoot("/x", 1);
  dynamic_cast<test::TFakeElement*>(removed->RootElement.Get())->States.Include(TFolderState::fsRemoving);
  EXPECT_FALSE(document->CanWriteToHistory(Ref<IHierarchicalRoot>(removed), reason));
  EXPECT_EQ(reason, "Scan was removed by user");

  // A completed scan afterwards is recorded; a root cancelled before its item ran records nothing.
  document->ReceiveNotification(Ref<IHierarchicalRoot>(ScannedRoot("/skip", 1)), TElementOperation::tvoFinished);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM SCANS"), "1");
  class TCancelledRoot : public TTestRoot, public virtual ICancellationIndicator {
  public:
    TCancelledRoot() : TTestRoot("/late") {}
    bool IsCancellationRequested() override { return true; }
  };
  document->ReceiveNotification(Ref<IHierarchicalRoot>(Make<TCancelledRoot>()), TElementOperation::tvoFinished);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM SCANS"), "1");
}

// A compared root records the scan it was compared with, at that scan's date, once.
TEST_F(HistoryDocument, ComparedRootRecordsTheEarlierScanUnlessItsDateIsKnown) {
  // Stands for a comparison: the state rsCompared marks the root, and the interface supplies the
  // date and the sizes of the earlier scan. The test changes Date between notifications to choose
  // whether that scan is already known.
  class TComparedRoot : public TTestRoot, public virtual IHistoryComparisonSource {
  public:
    TComparedRoot() : TTestRoot("/cmp") { States.Include(TRootState::rsCompared); }
    TDateTime Date = 0;
    Ref<IMetaDataFormatter> StartNode;
    TKivFileTime GetComparedScanDate() override { return TKivFileTime::FromLocalDateTime(Date); }
    Ref<IMetaDataFormatter> GetCompareStartNode() override { return StartNode; }
  };
  auto document = NewDocument();
  auto root = Make<TComparedRoot>();
  root->StartNode = Sizes(77, 80, 4);
  root->Date = 45000.5;
  // The stored scan is 1/86400 of a day, one second, later than the compared date of 45000.5. The
  // notification must still treat that date as known and add nothing, so the match cannot be an
  // exact comparison of doubles.
  document->WriteToHistory(Ref<IHierarchicalRoot>(root), Sizes(1, 1, 1), 45000.5 + 1.0 / 86400.0);
  document->ReceiveNotification(Ref<IHierarchicalRoot>(root), TElementOperation::tvoFinished);
  EXPECT_EQ(Rows("SELECT group_concat(SIZE) FROM SCANS"), "1");
  root->Date = 44990.25;
  document->ReceiveNotification(Ref<IHierarchicalRoot>(root), TElementOperation::tvoFinished);
  // No scan near 44990.25 exists, so one is added with the size 77 and the 4 files of StartNode,
  // and not with the values of the current scan.
  EXPECT_EQ(Rows("SELECT SIZE, FILES, DATE FROM SCANS WHERE ID = 2"), "77|4|44990.25");
}

TEST_F(HistoryDocument, BareDatabaseNameIsRefusedWithItsMessage) {
  auto document = NewDocument();
  Options->ScanHistoryDatabase = "history.sqlite";
  // WriteToHistory reports this failure to the user and does not raise it, so the caller sees no
  // exception.
  document->WriteToHistory(Ref<IHierarchicalRoot>(ScannedRoot("/a", 1)), Sizes(1, 1, 1));
  ASSERT_EQ(User->Shown.size(), 1u);
  EXPECT_EQ(TScriptedUser::TextOf(User->Shown[0]),
            "The scan result could not be added to the history: The path seems to be emptyhistory.sqlite");
  // Opening a bare name would have created the file in the working directory.
  EXPECT_FALSE(std::filesystem::exists("history.sqlite"));
}

TEST_F(HistoryDocument, FirstUseConvertsTheXmlHistoryBesideIt) {
  // The configured database does not exist, while the XML file set below does. That combination
  // starts the conversion.
  Options->ScanHistoryDatabase = File("elsewhere/none.sqlite");
  std::string xml = WriteFile("legacy/scanhistory.xml",
                              "<SCANS><Scan path=\"/a\"><Date>45292.5</Date><SizeData Size=\"10\" Allocated=\"12\" Files=\"1\"/>"
                              "</Scan><Scan path=\"/b\"><Date>45293</Date></Scan><Scan path=\"/a\"><Date>45294</Date></Scan></SCANS>");
  Options->ScanHistoryFile = xml;
  Options->ShareHistoryFile = true;
  auto document = NewDocument();
  std::string database = document->GetSQLiteHistoryDatabase();
  // The new database takes the folder and base name of the XML file, not the location configured
  // before. The options are then pointed at it, and the sharing flag is carried over from the XML
  // file.
  EXPECT_EQ(database, File("legacy/scanhistory.sqlite"));
  EXPECT_EQ(Options->ScanHistoryDatabase, database);
  EXPECT_TRUE(Options->ShareHistoryDatabase);
  // Only the first Scan element has a SizeData, so the other two are stored with size 0 and are
  // not dropped.
  EXPECT_EQ(Sql(database, "SELECT r.PATH, s.DATE, s.SIZE FROM SCANS s JOIN ROOTS r ON r.ID = s.ROOT_ID ORDER BY s.ID"),
            "/a|45292.5|10\n/b|45293.0|0\n/a|45294.0|0");
  EXPECT_TRUE(std::filesystem::exists(xml));
  // The next use finds the database and converts nothing again.
  document->GetSQLiteHistoryDatabase();
  EXPECT_EQ(DB::GetNumberOfScans(database), 3);
  // A new location chosen while no file is there gets a new database, not a second conversion.
  Options->ScanHistoryDatabase = File("moved/scanhistory.sqlite");
  // The XML file is still in place, so its presence alone must not start a conversion. The moved
  // database begins with 0 scans and the earlier one keeps its 3.
  EXPECT_EQ(document->GetSQLiteHistoryDatabase(), File("moved/scanhistory.sqlite"));
  EXPECT_EQ(DB::GetNumberOfScans(File("moved/scanhistory.sqlite")), 0);
  EXPECT_EQ(DB::GetNumberOfScans(database), 3);
}

TEST_F(HistoryDocument, FirstUseWithoutAnyFileCreatesAnEmptyDatabase) {
  // Neither new nor new/folder exists yet, so the missing folders have to be created along with
  // the file.
  Options->ScanHistoryDatabase = File("new/folder/scanhistory.sqlite");
  auto document = NewDocument();
  EXPECT_EQ(document->GetSQLiteHistoryDatabase(), Options->ScanHistoryDatabase);
  EXPECT_TRUE(DB::CheckTableStructure(Options->ScanHistoryDatabase));
  EXPECT_EQ(DB::GetNumberOfScans(Options->ScanHistoryDatabase), 0);
}

TEST_F(HistoryDocument, AnSQLiteFileOfAnotherKindIsReportedAndLeftAlone) {
  Sql(Database(), "CREATE TABLE CUSTOMERS (NAME TEXT); INSERT INTO CUSTOMERS VALUES ('kept');");
  auto document = NewDocument();
  // Here the problem is raised, in contrast to WriteToHistory, because the caller asked for a path
  // and there is none to return.
  EXPECT_THROW(document->GetSQLiteHistoryDatabase(), EHistoryException);
  EXPECT_EQ(Rows("SELECT group_concat(name) FROM sqlite_master"), "CUSTOMERS");
  EXPECT_EQ(Rows("SELECT NAME FROM CUSTOMERS"), "kept");
}

// SQLite follows a link at the database's name itself: another user's link in a sticky folder that
// everyone may write is refused before it does, and the file it names keeps its bytes.
TEST_F(HistoryDocument, AnotherUsersLinkAtTheDatabaseInASharedFolderIsRefused) {
  if (::geteuid() != 0) GTEST_SKIP() << "links of another user are made as root";
  std::ofstream(File("secret")) << "private";
  // The link is tried with an existing target and with a missing one. Following the first could
  // change the bytes of secret; following the second would create made, so both files are checked.
  for (bool dangling : {false, true}) {
    SCOPED_TRACE(dangling);
    const std::string link = test::PlantOthersLink(File("shared"), "scanhistory.sqlite", dangling ? File("made") : File("secret"));
    ASSERT_FALSE(link.empty());
    Options->ScanHistoryDatabase = link;
    auto document = NewDocument();
    EXPECT_THROW(document->GetSQLiteHistoryDatabase(), EHistoryException);
    std::ifstream in(File("secret"));
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "private");
    EXPECT_FALSE(std::filesystem::exists(File("made")));
  }
}

TEST_F(HistoryDocument, RootsShareListsByPathAndFilter) {
  auto document = NewDocument();
  Ref<IRootHistoryDictionary> dictionary = document->GetRootHistoryDictionary();
  // TryGetValue creates a list when it finds none, yet still returns false, so the call is not a
  // plain query. The raw pointer is only compared to see whether two roots share a list; it is not
  // dereferenced.
  auto lookup = [&](const Ref<IHierarchicalRoot>& pRoot) {
    Ref<IHistoryDataList> list;
    bool found = dictionary->TryGetValue(pRoot, list);
    return std::make_pair(found, list.Get());
  };
  auto first = lookup(Ref<IHierarchicalRoot>(Make<TTestFilteredRoot>("C:\\Data", "*.tmp")));
  EXPECT_FALSE(first.first); // created, reported as not found
  // Letter case and a trailing backslash do not make a different key for a path in Windows form.
  auto same = lookup(Ref<IHierarchicalRoot>(Make<TTestFilteredRoot>("c:\\data\\", "*.tmp")));
  EXPECT_TRUE(same.first);
  EXPECT_EQ(same.second, first.second);
  auto otherFilter = lookup(Ref<IHierarchicalRoot>(Make<TTestFilteredRoot>("C:\\Data", "*.bak")));
  EXPECT_FALSE(otherFilter.first);
  auto noFilter = lookup(Ref<IHierarchicalRoot>(Make<TTestRoot>("C:\\Data")));
  EXPECT_FALSE(noFilter.first);
  // A null root asks for the number of lists and not of scans. The lookups made three: one each
  // for "*.tmp", "*.bak" and no filter.
  EXPECT_EQ(document->GetHistoryCount(nullptr), 3);

  Options->ChartHistoryIgnoreExcludePattern = true;
  EXPECT_TRUE(lookup(Ref<IHierarchicalRoot>(Make<TTestRoot>("C:\\DATA"))).first);

  // Removing a root forgets its list; a disposed root counts -1.
  document->ReceiveNotification(Ref<IHierarchicalRoot>(Make<TTestRoot>("C:\\Data")), TElementOperation::tvoRemove);
  EXPECT_LT(document->GetHistoryCount(nullptr), 3);
  auto disposed = Make<TTestRoot>("/d");
  disposed->States.Include(TRootState::rsDisposed);
  EXPECT_EQ(document->GetHistoryCount(Ref<IHierarchicalRoot>(disposed)), -1);
  // The other queries have quiet answers for a disposed root too: a null item and false.
  EXPECT_EQ(document->GetHistoryData(0, Ref<IHierarchicalRoot>(disposed)), nullptr);
  EXPECT_FALSE(document->ContainsDate(Ref<IHierarchicalRoot>(disposed), 1));
}

TEST_F(HistoryDocument, PurgeDeletesEarlierDaysAlsoBeforeTheListWasShown) {
  auto document = NewDocument();
  auto root = Make<TTestRoot>("/p");
  TDateTime today = Today();
  // Two dates fall before today and one after its start: today - 0.5 is noon yesterday and today +
  // 0.25 is 6:00 today. Purging up to today must keep only the last, so the limit is the start of
  // the day and not the current time.
  for (TDateTime date : {today - 2, today - 0.5, today + 0.25})
    document->WriteToHistory(Ref<IHierarchicalRoot>(root), Sizes(1, 1, 1), date);
  // No count or item was requested before this call. Purging only what a loaded list contains
  // would miss the rows in the file.
  document->PurgeHistory(today, Ref<IHierarchicalRoot>(root));
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM SCANS"), "1");
  EXPECT_EQ(document->GetHistoryCount(Ref<IHierarchicalRoot>(root)), 1);
  EXPECT_DOUBLE_EQ(document->GetHistoryData(0, Ref<IHierarchicalRoot>(root))->GetDate(), today + 0.25);
}

TEST_F(HistoryDocument, DeletingAPointDeletesItsOwnScan) {
  auto document = NewDocument();
  auto root = Make<TTestRoot>("/d");
  // Sizes 1 to 3 equal the order of writing, so the list of sizes below tells which scans are
  // left.
  for (int i = 1; i <= 3; ++i) document->WriteToHistory(Ref<IHierarchicalRoot>(root), Sizes(i, i, 1), 40000 + i);
  Ref<IHistoryData> middle = document->GetHistoryData(1, Ref<IHierarchicalRoot>(root));
  // Another scan arrives after the view read its points: the point still names its own scan.
  document->WriteToHistory(Ref<IHierarchicalRoot>(root), Sizes(9, 9, 1), 30000);
  // The new scan is dated 30000, before the others. In date order, position 1 would now hold the
  // scan of size 1, so deleting by position would remove the wrong row; the expected loss is size
  // 2.
  document->DeleteHistoryPoint(middle, Ref<IHierarchicalRoot>(root));
  EXPECT_EQ(Rows("SELECT group_concat(SIZE) FROM (SELECT SIZE FROM SCANS ORDER BY ID)"), "1,3,9");
  EXPECT_EQ(document->GetHistoryCount(Ref<IHierarchicalRoot>(root)), 3);
  document->DeleteHistoryPoint(Point(1, 1), Ref<IHierarchicalRoot>(root)); // no scan of its own
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM SCANS"), "3");
}

TEST_F(HistoryDocument, AccessAndSpaceErrorsShowTheirNoticeOnceTheUserSuppressesIt) {
  struct Case {
    const char* Message;
    const char* Id;
  } cases[] = {
      {"attempt to write a readonly database", "UserHasNoWriteAccessForHistoryFileID"},
      {"unable to open database file", "UserHasNoWriteAccessForHistoryFileID"},
      {"database or disk is full", "MissingVedoZaredForHistoryFileID"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Message);
    User->Shown.clear();
    // The first two cases share an Id. Without a fresh list, the box ticked in the first case
    // would suppress the notice in the second, and the count of 2 would fail.
    TDialog::SetDoNotAskAgainList(nullptr);
    EFDDBEngineException error(c.Message, TFDCommandExceptionKind::ekOther, 0);
    User->TickCheckBox = false;
    EXPECT_TRUE(THistoryDocument::HandleDatabaseError(error));
    EXPECT_TRUE(THistoryDocument::HandleDatabaseError(error));
    ASSERT_EQ(User->Shown.size(), 2u);
    EXPECT_NE(TScriptedUser::TextOf(User->Shown[0]).find("You can change the location under \"History\""),
              std::string::npos);
    User->TickCheckBox = true;
    // The notice is shown a third time, now with the box ticked, and the call after it stays
    // silent, so the total stops at 3. The result is true even when nothing is shown: the error
    // still counts as handled.
    EXPECT_TRUE(THistoryDocument::HandleDatabaseError(error));
    EXPECT_TRUE(THistoryDocument::HandleDatabaseError(error));
    EXPECT_EQ(User->Shown.size(), 3u);
    TModalResult remembered;
    EXPECT_TRUE(TDialog::GetDoNotAskAgainList()->TryGetValue(c.Id, remembered));
  }
  // A lock is not a matter of access or space, so it is left to the caller. The next check shows
  // that the word "readonly" is not enough either when the exception is a plain EDatabaseError.
  EXPECT_FALSE(THistoryDocument::HandleDatabaseError(
      EFDDBEngineException("database is locked", TFDCommandExceptionKind::ekRecordLocked, SQLITE_BUSY)));
  EXPECT_FALSE(THistoryDocument::HandleDatabaseError(EDatabaseError("readonly")));
}

TEST_F(HistoryDocument, UnwritableLocationShowsTheAccessNoticeInsteadOfRaising) {
  // A folder where the database should be makes every open fail with "unable to open".
  std::filesystem::create_directories(Database());
  Options->ScanHistoryDatabase = Database();
  auto document = NewDocument();
  EXPECT_NO_THROW(document->WriteToHistory(Ref<IHierarchicalRoot>(Make<TTestRoot>("/a")), Sizes(1, 1, 1), 1));
  ASSERT_FALSE(User->Shown.empty());
  EXPECT_NE(User->AllTexts().find("missing access rights"), std::string::npos) << User->AllTexts();
}

TEST_F(HistoryDocument, ConcurrentLoadsDoNotDuplicatePoints) {
  auto document = NewDocument();
  auto root = Make<TTestRoot>("/c");
  THistoryDataPairs pairs;
  for (int i = 0; i < 50; ++i) pairs.push_back({"/c", Point(40000 + i, i)});
  DB::CreateHistoryDatabase(Database());
  DB::WriteHistoryDataList(Database(), pairs, nullptr);
  // Each round invalidates first, so that the four threads meet a list that has to be loaded
  // again. Otherwise later rounds would only read a finished list.
  for (int round = 0; round < 3; ++round) {
    document->Invalidate(nullptr);
    document->Invalidate(Ref<IHierarchicalRoot>(root));
    std::vector<std::thread> readers;
    // The vector has its full size before the threads start, and each thread writes only its own
    // element, so no lock is needed. The counts are read after all threads have joined.
    std::vector<int32_t> counts(4);
    for (int t = 0; t < 4; ++t)
      readers.emplace_back([&, t] { counts[static_cast<size_t>(t)] = document->GetHistoryCount(Ref<IHierarchicalRoot>(root)); });
    for (auto& r : readers) r.join();
    // Two loads that both filled the same list would give 100 instead of 50.
    for (int32_t c : counts) EXPECT_EQ(c, 50);
  }
}

TEST_F(HistoryDocument, RegisteredAsTheContainersSingleton) {
  RegisterHistoryDocument();
  Ref<IHistoryDocument> a, b;
  ASSERT_TRUE(TKivGlobalContainer::TryResolve<IHistoryDocument>(a));
  ASSERT_TRUE(TKivGlobalContainer::TryResolve<IHistoryDocument>(b));
  EXPECT_EQ(a.Get(), b.Get());
  EXPECT_TRUE(Supports<IRootObserver>(a));
  // The container is global and outlives this test, so the document is disposed and then released
  // from it; otherwise a later test in the same process could resolve this one.
  if (auto d = Query<IDisposable>(a)) d->Dispose();
  TKivGlobalContainer::ReleaseSingletonObject(Ref<IInterface>(a.Get()));
}

TEST_F(HistoryDocument, TheLastRecordedScanGivesTheFileCountOfTheNextScansProgress) {
  RegisterHistoryDocument();
  Ref<IHistoryDocument> registered;
  ASSERT_TRUE(TKivGlobalContainer::TryResolve<IHistoryDocument>(registered));
  auto* document = dynamic_cast<THistoryDocument*>(registered.Get());
  ASSERT_NE(document, nullptr);
  auto root = ScannedRoot("/progress", 10);
  int64_t files = -1;
  EXPECT_FALSE(LastScanFilesFromHistory(Ref<IHierarchicalRoot>(root), files)) << "nothing recorded yet";
  document->WriteToHistory(Ref<IHierarchicalRoot>(root), Sizes(10, 20, 3), 45000.0);
  document->WriteToHistory(Ref<IHierarchicalRoot>(root), Sizes(10, 20, 7), 45001.0);
  // The failed lookup above ran while no scan was stored. Invalidating drops any empty list it
  // left behind, so the next lookup sees the file.
  document->Invalidate(Ref<IHierarchicalRoot>(root));
  EXPECT_TRUE(LastScanFilesFromHistory(Ref<IHierarchicalRoot>(root), files));
  // The scans hold 3 files on day 45000 and 7 on day 45001, and the later date decides.
  EXPECT_EQ(files, 7);
  EXPECT_FALSE(LastScanFilesFromHistory(Ref<IHierarchicalRoot>(ScannedRoot("/other", 1)), files));
  EXPECT_FALSE(LastScanFilesFromHistory(nullptr, files));
  // The lookup is static in TCustomRoot, so it is cleared before the document goes away and no
  // later scan can reach a disposed one.
  TCustomRoot::SetLastScanFilesLookup(nullptr);
  if (auto d = Query<IDisposable>(registered)) d->Dispose();
  TKivGlobalContainer::ReleaseSingletonObject(Ref<IInterface>(registered.Get()));
}

} // namespace kiv::historytest
