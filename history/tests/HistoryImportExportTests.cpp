/*
 * Exercises moving scan history between files: importing XML and SQLite histories into the current
 * database and exporting that database to another place. Scans are recorded through a document
 * whose work runs at once on the calling thread, and the outcome is mostly read back with the
 * sqlite3 tool, independently of the code under test. The path of the current database lives in
 * the shared options, so changing it there redirects the document's next import or recording.
 * Failures come back as a message from the import call, or as a dialog shown to the scripted user
 * when a command is used.
 */
#include "history/tests/HistoryTestSupport.h"

namespace kiv::historytest {

using DB = THistoryDatabaseReaderWriter;

class HistoryImportExport : public HistoryFixture {
protected:
  // The base SetUp must run first: it sets the options and the temporary folder that the document
  // works with. The observer is attached before a test records anything, so it misses no
  // notification.
  void SetUp() override {
    HistoryFixture::SetUp();
    Document = NewDocument();
    Observer = Make<TIndexObserver>();
    Document->Attach(Ref<IObserver<int32_t>>(Observer));
  }
  // Allocated size equals size and the file count is 1. The scan is in the database when this
  // returns, because the inline pool runs the work before handing control back.
  void Record(const std::string& pPath, TDateTime pDate, int64_t pSize) {
    Document->WriteToHistory(Ref<IHierarchicalRoot>(Make<TTestRoot>(pPath)), Sizes(pSize, pSize, 1), pDate);
  }
  // Leaves the row IDs out and sorts by date, so two databases with the same scans give the same
  // text even if their IDs differ. The LEFT JOIN keeps scans recorded without a filter, and these
  // show "-" as their pattern.
  static std::string Content(const std::string& pDatabase) {
    return Sql(pDatabase, "SELECT r.PATH, s.DATE, s.SIZE, ifnull(p.PATTERN,'-') FROM SCANS s JOIN ROOTS r ON r.ID = s.ROOT_ID "
                          "LEFT JOIN PATTERNS p ON p.ID = s.PATTERN_ID ORDER BY s.DATE");
  }

  Ref<THistoryDocument> Document;
  Ref<TIndexObserver> Observer;
};

TEST_F(HistoryImportExport, XmlHistoryAddsItsScansAndTellsTheViews) {
  Record("/srv/data", 40000, 1);
  auto root = Make<TTestRoot>("/srv/data");
  // This root is another object than the one used for recording, so the lookup cannot rest on
  // object identity. Asking before the import also makes the later count of 3 prove that an answer
  // already given is brought up to date.
  EXPECT_EQ(Document->GetHistoryCount(Ref<IHierarchicalRoot>(root)), 1);
  // Starts non-empty to show that a successful import clears the message.
  std::string message = "old";
  ASSERT_TRUE(Document->ImportFile(DataFile("scanhistory.xml"), message)) << message;
  EXPECT_EQ(message, "");
  // The scan without a root path cannot be filed and is left out.
  EXPECT_EQ(Sql(Database(), "SELECT r.PATH || ':' || COUNT(*) FROM SCANS s JOIN ROOTS r ON r.ID = s.ROOT_ID GROUP BY r.PATH "
                            "ORDER BY r.PATH"),
            "/home/user:2\n/srv/data:3");
  // Imported scans leave both columns null, while the recorded one fills at least one of them: of
  // the 1 + 4 rows, 4 match.
  EXPECT_EQ(Sql(Database(), "SELECT COUNT(*) FROM SCANS WHERE VERSION IS NULL AND EXCLUDED_OBJECTS IS NULL"), "4");
  // The one scan with active patterns is filed under its filter's display text.
  std::string pattern = Sql(Database(), "SELECT p.PATTERN FROM SCANS s JOIN PATTERNS p ON p.ID = s.PATTERN_ID");
  EXPECT_NE(pattern.find("*.doc"), std::string::npos) << pattern;
  EXPECT_NE(pattern.find("*.tmp"), std::string::npos) << pattern;
  // The tool separates rows by a newline, so its absence means that a single scan carries a
  // pattern.
  EXPECT_EQ(pattern.find('\n'), std::string::npos) << pattern;
  EXPECT_EQ(Document->GetHistoryCount(Ref<IHierarchicalRoot>(root)), 3);
  ASSERT_FALSE(Observer->Received.empty());
  // Just the last notification is pinned; an import may send others before it.
  EXPECT_EQ(Observer->Received.back(), std::make_pair(-1, TElementOperation::tvoChanged));
}

TEST_F(HistoryImportExport, FilesThatAreNoHistoryAreRefusedWithAReason) {
  Record("/a", 40000, 1);
  WriteFile("other.xml", "<HISTORY/>");
  WriteFile("notes.txt", "hello");
  // The tool creates the file, which gives a valid SQLite database without the history tables.
  Sql(File("shop.sqlite"), "CREATE TABLE CUSTOMERS (NAME TEXT);");
  struct Case {
    std::string File;
    // A part of the expected message, so the wording around it may change.
    std::string Reason;
  } cases[] = {
      {File("other.xml"), "The XML document does not contain history data."},
      {File("notes.txt"), "Only SQLite (.sqlite) and XML (.xml) history files can be imported."},
      {File("shop.sqlite"), "no scan history database"},
      {Database(), "current history database"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    std::string message;
    EXPECT_FALSE(Document->ImportFile(c.File, message));
    EXPECT_NE(message.find(c.Reason), std::string::npos) << message;
  }
  // The scan recorded at the start is still the only one: a refused import leaves no partial rows.
  EXPECT_EQ(DB::GetNumberOfScans(Database()), 1);
  // Recording the scan sent nothing to the observer either, so any entry here would come from a
  // refused import.
  EXPECT_TRUE(Observer->Received.empty());
  // The foreign database must not gain history tables while it is being examined.
  EXPECT_EQ(Sql(File("shop.sqlite"), "SELECT group_concat(name) FROM sqlite_master"), "CUSTOMERS");
}

TEST_F(HistoryImportExport, ExtensionsCountWhateverTheirCase) {
  std::string upper = File("OLD.XML");
  std::filesystem::copy_file(DataFile("scanhistory.xml"), upper);
  std::string message;
  EXPECT_TRUE(Document->ImportFile(upper, message)) << message;
  // Nothing was recorded before, so the import has to create the database itself; the 4 are the
  // scans in the data file that have a root path.
  EXPECT_EQ(DB::GetNumberOfScans(Database()), 4);
}

TEST_F(HistoryImportExport, ExportedCopyImportsIntoAnotherHistory) {
  Record("/a", 40000, 1);
  Record("/b", 40001, 2);
  // Same path as the first scan but with a filter, so the copy must carry the pattern along and
  // not just the root and its sizes.
  auto filtered = Make<TTestFilteredRoot>("/a", "*.tmp");
  filtered->Excluded = 2;
  Document->WriteToHistory(Ref<IHierarchicalRoot>(filtered), Sizes(3, 3, 1), 40002);
  std::string exported = File("out/export.sqlite");
  // Taken now because Database() reads the options on each call and will name second.sqlite
  // further down.
  std::string active = Database();
  // The folder "out" does not exist yet, so the export has to create it. With false as second
  // argument the history stays where it is, which the check of the options confirms.
  ASSERT_TRUE(THistoryDocument::ExportHistoryDatabase(exported, false, Ref<IHistoryDocument>(Document)));
  EXPECT_EQ(Options->ScanHistoryDatabase, active);
  EXPECT_EQ(Content(exported), Content(active));
  EXPECT_EQ(Sql(exported, "PRAGMA integrity_check"), "ok");

  // From here on the same document imports into a file that does not exist yet, so its content can
  // come from the exported copy alone.
  Options->ScanHistoryDatabase = File("second.sqlite");
  std::string message;
  ASSERT_TRUE(Document->ImportFile(exported, message)) << message;
  EXPECT_EQ(Content(File("second.sqlite")), Content(active));
  EXPECT_EQ(Content(File("second.sqlite")), "/a|40000.0|1|-\n/b|40001.0|2|-\n/a|40002.0|3|*.tmp");
}

TEST_F(HistoryImportExport, AnExistingTargetIsReplacedOnlyWhenTheUserAgrees) {
  Record("/a", 40000, 1);
  // Not a database at all, so any change to the target shows up in its text.
  std::string target = WriteFile("target.sqlite", "precious");
  User->Answer = mrNo;
  EXPECT_FALSE(THistoryDocument::ExportHistoryDatabase(target, true, Ref<IHistoryDocument>(Document)));
  std::ifstream in(target);
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), "precious");
  EXPECT_NE(Options->ScanHistoryDatabase, target);
  // One question was asked, and it names the file that would be lost.
  ASSERT_EQ(User->Shown.size(), 1u);
  EXPECT_NE(TScriptedUser::TextOf(User->Shown[0]).find("target.sqlite"), std::string::npos);

  // Changing the storage location onto it: copy, then the history uses the new file.
  User->Answer = mrYes;
  EXPECT_TRUE(THistoryDocument::ExportHistoryDatabase(target, true, Ref<IHistoryDocument>(Document)));
  EXPECT_EQ(Options->ScanHistoryDatabase, target);
  EXPECT_EQ(Content(target), "/a|40000.0|1|-");
  // Recorded after the switch: the second scan has to land in the new file, next to the copied
  // one.
  Record("/a", 40001, 2);
  EXPECT_EQ(DB::GetNumberOfScans(target), 2);
  std::vector<std::string> leftovers;
  // The prefix ends in a dot, so target.sqlite itself does not count, but a file such as
  // target.sqlite.x left beside it would.
  for (const auto& e : std::filesystem::directory_iterator(Dir))
    if (e.path().filename().string().rfind("target.sqlite.", 0) == 0) leftovers.push_back(e.path().string());
  EXPECT_TRUE(leftovers.empty());
}

TEST_F(HistoryImportExport, WithoutADatabaseOnlyTheLocationChanges) {
  // No scan was recorded, so there is no database to copy. The call still succeeds and sets the
  // new path, without creating a file there.
  std::string target = File("moved/history.sqlite");
  EXPECT_TRUE(THistoryDocument::ExportHistoryDatabase(target, true, Ref<IHistoryDocument>(Document)));
  EXPECT_EQ(Options->ScanHistoryDatabase, target);
  EXPECT_FALSE(std::filesystem::exists(target));
}

TEST_F(HistoryImportExport, CommandsAskForTheFileAndReportFailures) {
  Record("/a", 40000, 1);
  WriteFile("other.xml", "<HISTORY/>");
  std::vector<TKivSaveDialogProperties> asked;
  std::string answer = File("other.xml");
  // The chooser captures the local variables by reference: assigning to answer later changes the
  // next reply, but the chooser must not be called once the test body has ended.
  THistoryDocument::SetFileChooser([&](const TKivSaveDialogProperties& p, bool, std::string& pFile) {
    asked.push_back(p);
    pFile = answer;
    return true;
  });
  THistoryDocument::ImportHistoryFile(Ref<IHistoryDocument>(Document));
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(asked[0].Title, "Select an SQLite or XML file to import history data from");
  EXPECT_EQ(asked[0].FileFilterSelected, TFileFilter::ffSQLite);
  ASSERT_EQ(User->Shown.size(), 1u);
  EXPECT_EQ(TScriptedUser::TextOf(User->Shown[0]),
            "History file could not be imported.\r\n\r\nThe XML document does not contain history data.");

  answer = File("copy.sqlite");
  THistoryDocument::ExportHistoryFile(false);
  EXPECT_EQ(asked.back().Title, "Select a location to export history data file to");
  EXPECT_EQ(Content(answer), "/a|40000.0|1|-");

  // Without a chooser no file is picked, so the export must not move the history to the last
  // answer.
  THistoryDocument::SetFileChooser(nullptr);
  THistoryDocument::ExportHistoryFile(true);
  EXPECT_NE(Options->ScanHistoryDatabase, answer);
}

} // namespace kiv::historytest
