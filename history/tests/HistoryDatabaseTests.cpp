/*
 * Checks the layer that turns scans into rows of an SQLite file: schema, writing, reading,
 * deleting, import and error reports. The fixture creates an empty database before a test runs,
 * and the tests drive the static functions of THistoryDatabaseReaderWriter, which take the file
 * path with the call. Results are mostly compared as text from a separate SQL query, with columns
 * joined by | and rows by line breaks, so they show what the file holds. Row IDs are expected
 * literally, so the order of writes within a test matters.
 */
#include "history/tests/HistoryTestSupport.h"

#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.Progress.h"

#include <sys/stat.h>

namespace kiv::historytest {

using DB = THistoryDatabaseReaderWriter;

class HistoryDatabase : public HistoryFixture {
protected:
  void SetUp() override {
    HistoryFixture::SetUp();
    DB::CreateHistoryDatabase(Database());
  }
  std::string Rows(const std::string& pQuery) { return Sql(Database(), pQuery); }
  // The list is built without a document and filled straight from the file, so nothing loaded
  // earlier can affect the result. A null pExpression asks for the scans stored without a filter.
  Ref<IHistoryDataList> ReadBack(const Ref<IHierarchicalRoot>& pRoot, const Ref<IExpression>& pExpression) {
    auto list = Ref<IHistoryDataList>(Make<THistoryDataList>(pRoot, Ref<IHistoryDocument>()));
    DB::ReadRootHistoryData(Database(), pRoot, pExpression, list);
    return list;
  }
};

TEST_F(HistoryDatabase, SchemaHasTheTablesIndicesAndKeys) {
  EXPECT_EQ(Rows("SELECT name, type, \"notnull\", pk FROM pragma_table_info('SCANS')"),
            "ID|INTEGER|1|1\nROOT_ID|INTEGER|1|0\nDATE|REAL|1|0\nVERSION|TEXT|0|0\nSIZE|INTEGER|1|0\n"
            "ALLOCATED|INTEGER|1|0\nFILES|INTEGER|1|0\nFREE_SPACE|INTEGER|1|0\nPATTERN_ID|INTEGER|0|0\n"
            "EXCLUDED_OBJECTS|INTEGER|0|0");
  EXPECT_EQ(Rows("SELECT name, type, \"notnull\", pk FROM pragma_table_info('ROOTS')"), "ID|INTEGER|1|1\nPATH|TEXT|1|0");
  EXPECT_EQ(Rows("SELECT name, type, \"notnull\", pk FROM pragma_table_info('PATTERNS')"),
            "ID|INTEGER|1|1\nPATTERN|TEXT|1|0");
  EXPECT_EQ(Rows("SELECT \"table\", \"from\", \"to\" FROM pragma_foreign_key_list('SCANS') ORDER BY \"from\""),
            "PATTERNS|PATTERN_ID|ID\nROOTS|ROOT_ID|ID");
  EXPECT_EQ(Rows("SELECT name || ':' || tbl_name FROM sqlite_master WHERE name LIKE 'INDEX_%' ORDER BY name"),
            "INDEX_1:SCANS\nINDEX_2:SCANS\nINDEX_3:ROOTS\nINDEX_4:PATTERNS");
  // The column order counts: an index on ROOT_ID, PATTERN_ID also serves a search by ROOT_ID
  // alone, which the reverse order would not.
  EXPECT_EQ(Rows("SELECT group_concat(name) FROM pragma_index_info('INDEX_2')"), "ROOT_ID,PATTERN_ID");
  // WAL mode is kept in the file itself, so a later connection sees it without setting it again.
  EXPECT_EQ(Rows("PRAGMA journal_mode"), "wal");
  EXPECT_EQ(DB::GetNumberOfScans(Database()), 0);
}

TEST_F(HistoryDatabase, ScansFileUnderTheirRootAndFilter) {
  struct Case {
    const char* Name;
    std::string Patterns;
    int32_t Excluded;
    const char* PatternRows;
    const char* ScanTail; // PATTERN_ID|EXCLUDED_OBJECTS of the new row
  } cases[] = {
      {"no filter", "", 0, "", "|"},
      {"filter excluding 3", "*.tmp", 3, "1|*.tmp", "1|3"},
      {"filter, count unknown", "*.tmp", -1, "1|*.tmp", "1|"},
      {"filter excluding nothing", "*.log", 0, "1|*.tmp", "|"},
  };
  // The cases share one database and run in order, so PatternRows is the state after all cases so
  // far. That is why "*.log", which excluded nothing, still expects only the row of "*.tmp": such
  // a scan is stored as if it had no filter.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    DB::WriteRootHistoryData(Database(), "/data", Point(36526.5, 100, -1, c.Patterns), "1.2.3", c.Excluded);
    EXPECT_EQ(Rows("SELECT ID, PATTERN FROM PATTERNS"), c.PatternRows);
    EXPECT_EQ(Rows("SELECT ifnull(PATTERN_ID,'') || '|' || ifnull(EXCLUDED_OBJECTS,'') FROM SCANS ORDER BY ID DESC LIMIT 1"),
              c.ScanTail);
  }
  // Every scan of the same path reuses its root row; the noon of 2000-01-01 is stored as 36526.5.
  EXPECT_EQ(Rows("SELECT ID, PATH FROM ROOTS"), "1|/data");
  // One scan came from each of the four cases, and all of them hang on root 1.
  EXPECT_EQ(Rows("SELECT COUNT(*), MIN(DATE), MAX(DATE), MIN(VERSION) FROM SCANS WHERE ROOT_ID = 1"), "4|36526.5|36526.5|1.2.3");
  EXPECT_DOUBLE_EQ(EncodeDateTime(2000, 1, 1, 12, 0, 0, 0), 36526.5);
  EXPECT_THROW(DB::WriteRootHistoryData(Database(), "", Point(1, 1), "", 0), EInvalidArgumentValue);
}

TEST_F(HistoryDatabase, ValuesReachTheFileVerbatim) {
  std::string path = "/home/o'brien/x'); DROP TABLE SCANS; --";
  DB::WriteRootHistoryData(Database(), path, Point(45000.25, 7, -1, "name = 'a'"), "", 5);
  EXPECT_EQ(Rows("SELECT PATH FROM ROOTS"), path);
  EXPECT_EQ(Rows("SELECT PATTERN FROM PATTERNS"), "name = 'a'");
  // The empty version passed above becomes NULL rather than an empty text. The count also shows
  // that SCANS survived the SQL inside the path.
  EXPECT_EQ(Rows("SELECT quote(VERSION), SIZE FROM SCANS"), "NULL|7");
}

TEST_F(HistoryDatabase, ReadingSelectsByRootAndFilter) {
  auto plain = Make<TTestRoot>("/data");
  auto filtered = Make<TTestFilteredRoot>("/data", "*.tmp");
  auto unknownFilter = Make<TTestFilteredRoot>("/data", "*.bak");
  DB::WriteRootHistoryData(Database(), "/data", Point(10, 1), "", 0);
  DB::WriteRootHistoryData(Database(), "/data", Point(11, 2, -1, "*.tmp"), "", 4);
  DB::WriteRootHistoryData(Database(), "/other", Point(12, 3), "", 0);

  // Two scans lie under /data, but the one stored with "*.tmp" must not show up in a read without
  // a filter.
  Ref<IHistoryDataList> unfiltered = ReadBack(Ref<IHierarchicalRoot>(plain), nullptr);
  ASSERT_EQ(unfiltered->GetCount(), 1);
  EXPECT_EQ(unfiltered->GetItem(0)->GetSizeData()->GetSize(), 1);
  // The tag matches the ID of the row in SCANS, which starts at 1, and not the position in the
  // list, which is 0 here.
  EXPECT_EQ(unfiltered->GetItem(0)->GetTagIndex(), 1);

  Ref<IHistoryDataList> withFilter = ReadBack(Ref<IHierarchicalRoot>(filtered), Ref<IExpression>(filtered));
  ASSERT_EQ(withFilter->GetCount(), 1);
  EXPECT_EQ(withFilter->GetItem(0)->GetPatterns(), "*.tmp");
  EXPECT_DOUBLE_EQ(withFilter->GetItem(0)->GetDate(), 11);

  EXPECT_EQ(ReadBack(Ref<IHierarchicalRoot>(unknownFilter), Ref<IExpression>(unknownFilter))->GetCount(), 0);
  EXPECT_EQ(ReadBack(Ref<IHierarchicalRoot>(Make<TTestRoot>("/nothing")), nullptr)->GetCount(), 0);
  // Native paths are told apart by letter case.
  EXPECT_EQ(ReadBack(Ref<IHierarchicalRoot>(Make<TTestRoot>("/DATA")), nullptr)->GetCount(), 0);

  Options->ChartHistoryIgnoreExcludePattern = true;
  // With the option set, the filter no longer takes part in the selection. "*.bak" matched nothing
  // above, and now both scans of /data come back, while /other stays out.
  EXPECT_EQ(ReadBack(Ref<IHierarchicalRoot>(unknownFilter), Ref<IExpression>(unknownFilter))->GetCount(), 2);
}

TEST_F(HistoryDatabase, WindowsFormPathsAreReadTogetherIgnoringCase) {
  DB::WriteRootHistoryData(Database(), "C:\\Data", Point(10, 1), "", 0);
  DB::WriteRootHistoryData(Database(), "c:\\data", Point(11, 2), "", 0);
  // Writing keeps the two spellings as separate roots; only reading brings them together.
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM ROOTS"), "2");
  EXPECT_EQ(ReadBack(Ref<IHierarchicalRoot>(Make<TTestRoot>("C:\\DATA")), nullptr)->GetCount(), 2);
}

TEST_F(HistoryDatabase, DeletingTheLastScanOfARootDeletesTheRootButKeepsPatterns) {
  DB::WriteRootHistoryData(Database(), "/a", Point(10, 1, -1, "*.tmp"), "", 2);
  DB::WriteRootHistoryData(Database(), "/a", Point(11, 1), "", 0);
  // Scans 1 and 2 both belong to /a. Deleting the first must leave the root, because scan 2 still
  // refers to it; deleting the second removes it. ID 99 does not exist and is passed over without
  // an error.
  DB::DeleteHistoryData(Database(), 1);
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM ROOTS"), "1");
  DB::DeleteHistoryData(Database(), 2);
  DB::DeleteHistoryData(Database(), 99);
  EXPECT_EQ(Rows("SELECT (SELECT COUNT(*) FROM ROOTS) || (SELECT COUNT(*) FROM SCANS) || (SELECT COUNT(*) FROM PATTERNS)"),
            "001");
}

TEST_F(HistoryDatabase, ListsAreWrittenWithoutVersionOrCountAndStopWhenCancelled) {
  THistoryDataPairs pairs = {{"/a", Point(10, 1, 7, "*.tmp")}, {"", Point(11, 2)}, {"/b", Point(12, 3)}, {"/a", Point(13, 4)}};
  // The pair with an empty path is skipped instead of raising as WriteRootHistoryData does, so 3
  // of the 4 pairs are written.
  EXPECT_EQ(DB::WriteHistoryDataList(Database(), pairs, nullptr), 3);
  // The first row has a pattern but a NULL count, since a list carries no number of excluded
  // objects. The last pair reuses root 1.
  EXPECT_EQ(Rows("SELECT ROOT_ID, quote(VERSION), quote(EXCLUDED_OBJECTS), ifnull(PATTERN_ID,'-') FROM SCANS ORDER BY ID"),
            "1|NULL|NULL|1\n2|NULL|NULL|-\n1|NULL|NULL|-");

  class TCancelAfterTwo : public TDummyProgressControl {
  public:
    bool IsCancellationRequested() override { return GetPosition() >= 2; }
  };
  auto progress = Make<TCancelAfterTwo>();
  // Cancelling keeps what was written up to then: the call returns 2, and the file holds 3 + 2 = 5
  // scans.
  EXPECT_EQ(DB::WriteHistoryDataList(Database(), pairs, Ref<IKivProgressControl>(progress)), 2);
  EXPECT_EQ(DB::GetNumberOfScans(Database()), 5);
}

TEST_F(HistoryDatabase, ImportCopiesScansRootsAndPatterns) {
  std::string other = File("other.sqlite");
  DB::CreateHistoryDatabase(other);
  // The roots are written in an order that makes the IDs of the files disagree: /a is root 2 here
  // but root 1 in the target. Copying ROOT_ID unchanged would file the scans under the wrong path,
  // which the joined query below would show.
  DB::WriteRootHistoryData(other, "/b", Point(20, 5, -1, "*.tmp"), "", 3);
  DB::WriteRootHistoryData(other, "/a", Point(21, 6), "", 0);
  DB::WriteRootHistoryData(Database(), "/a", Point(10, 1), "9.0", 0);

  DB::ImportDataFromTo(other, Database(), nullptr);
  EXPECT_EQ(Rows("SELECT r.PATH, s.DATE, s.SIZE, quote(s.VERSION), quote(s.EXCLUDED_OBJECTS), ifnull(p.PATTERN,'-') "
                 "FROM SCANS s JOIN ROOTS r ON r.ID = s.ROOT_ID LEFT JOIN PATTERNS p ON p.ID = s.PATTERN_ID ORDER BY s.ID"),
            "/a|10.0|1|'9.0'|NULL|-\n/b|20.0|5|NULL|3|*.tmp\n/a|21.0|6|NULL|NULL|-");
  EXPECT_EQ(Rows("SELECT COUNT(*) FROM ROOTS"), "2");
  EXPECT_EQ(Rows("PRAGMA foreign_key_check"), "");

  // Scans are appended, so a second import doubles them; importing a file into itself is refused.
  DB::ImportDataFromTo(other, Database(), nullptr);
  // The target had 1 scan of its own, and each of the two imports adds 2, which makes 5.
  EXPECT_EQ(DB::GetNumberOfScans(Database()), 5);
  EXPECT_THROW(DB::ImportDataFromTo(Database(), Database(), nullptr), EInvalidArgumentValue);
  EXPECT_EQ(DB::GetNumberOfScans(Database()), 5);
}

TEST_F(HistoryDatabase, CancelledImportLeavesNoUnusedRootsOrPatterns) {
  std::string other = File("other.sqlite");
  DB::CreateHistoryDatabase(other);
  DB::WriteRootHistoryData(other, "/a", Point(20, 5), "", 0);
  DB::WriteRootHistoryData(other, "/b", Point(21, 6, -1, "*.tmp"), "", 2);
  class TCancelled : public TDummyProgressControl {
  public:
    bool IsCancellationRequested() override { return true; }
  };
  auto progress = Make<TCancelled>();
  // Although cancellation is reported from the start, the first scan is still copied with its
  // root. The root /b and the pattern "*.tmp" belong only to the second scan, so they must not
  // appear.
  DB::ImportDataFromTo(other, Database(), Ref<IKivProgressControl>(progress));
  EXPECT_EQ(Rows("SELECT (SELECT group_concat(PATH) FROM ROOTS) || '|' || (SELECT COUNT(*) FROM SCANS) || '|' || "
                 "(SELECT COUNT(*) FROM PATTERNS)"),
            "/a|1|0");
}

TEST_F(HistoryDatabase, OlderFilesAreCompletedAndForeignFilesLeftAlone) {
  std::string older = File("older.sqlite");
  // This file has both main tables but neither PATTERNS nor any of the named indices. It fails the
  // structure check until CreateHistoryDatabase adds them, and the row in ROOTS shows that
  // existing data is kept.
  Sql(older, "CREATE TABLE ROOTS ('ID' INTEGER NOT NULL UNIQUE, 'PATH' TEXT NOT NULL UNIQUE, PRIMARY KEY('ID' AUTOINCREMENT));"
             "CREATE TABLE SCANS ('ID' INTEGER NOT NULL UNIQUE, 'ROOT_ID' INTEGER NOT NULL, 'DATE' REAL NOT NULL, "
             "'VERSION' TEXT NULL, 'SIZE' INTEGER NOT NULL, 'ALLOCATED' INTEGER NOT NULL, 'FILES' INTEGER NOT NULL, "
             "'FREE_SPACE' INTEGER NOT NULL, 'PATTERN_ID' INTEGER, 'EXCLUDED_OBJECTS' INTEGER, PRIMARY KEY('ID' AUTOINCREMENT));"
             "INSERT INTO ROOTS (PATH) VALUES ('/kept');");
  EXPECT_FALSE(DB::CheckTableStructure(older));
  DB::CreateHistoryDatabase(older);
  EXPECT_TRUE(DB::CheckTableStructure(older));
  EXPECT_EQ(Sql(older, "SELECT group_concat(name) FROM (SELECT name FROM sqlite_master WHERE name IN "
                       "('PATTERNS','INDEX_4','INDEX_1') ORDER BY name)"),
            "INDEX_1,INDEX_4,PATTERNS");
  EXPECT_EQ(Sql(older, "SELECT PATH FROM ROOTS"), "/kept");

  std::string foreign = File("foreign.sqlite");
  Sql(foreign, "CREATE TABLE CUSTOMERS (NAME TEXT); INSERT INTO CUSTOMERS VALUES ('x');");
  std::string before = Sql(foreign, ".schema");
  EXPECT_THROW(DB::CreateHistoryDatabase(foreign), ENotAHistoryDatabase);
  EXPECT_EQ(Sql(foreign, ".schema"), before);
  // CreateHistoryDatabase would leave a history file in WAL mode. Finding "delete" here shows that
  // the refusal comes before the journal mode is touched.
  EXPECT_EQ(Sql(foreign, "PRAGMA journal_mode"), "delete");

  WriteFile("text.sqlite", "not a database at all, just some text that is long enough to be read as a header");
  EXPECT_FALSE(DB::CheckTableStructure(File("text.sqlite")));
  EXPECT_FALSE(DB::CheckTableStructure(File("missing.sqlite")));
}

TEST_F(HistoryDatabase, ReadOnlyFileReportsTheEngineError) {
  if (::geteuid() == 0) GTEST_SKIP() << "root ignores file permissions";
  ::chmod(Database().c_str(), 0444);
  try {
    DB::WriteRootHistoryData(Database(), "/a", Point(1, 1), "", 0);
    FAIL() << "wrote into a read-only file";
  } catch (const EFDDBEngineException& e) {
    // The kind is only ekOther, so the message text is what identifies a read-only file.
    // THistoryDocument::HandleDatabaseError is tested with the same word.
    EXPECT_EQ(e.Kind, TFDCommandExceptionKind::ekOther);
    EXPECT_NE(e.Message().find("readonly"), std::string::npos) << e.Message();
  }
}

} // namespace kiv::historytest
