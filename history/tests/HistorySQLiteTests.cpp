/*
 * Checks the thin layer over SQLite that the history builds on: composing statement texts, opening
 * files, running batches with bound values, reading rows, and undoing changes that were not kept.
 * The builders are plain text functions and need no fixture; the other tests work on real files in
 * the temporary folder. Errors are expected as exceptions of different types, depending on whether
 * opening, a statement or an argument is at fault. Where it matters what was really stored, a
 * separate sqlite3 process reads the file.
 */
#include "history/tests/HistoryTestSupport.h"

#include <sqlite3.h>

namespace kiv::historytest {

using SqliteDB = TKIVSQLiteDatabase;

TEST(HistorySQLiteBuilders, StatementTexts) {
  struct Case {
    // An empty string becomes null rather than '', a quote inside text is doubled, an empty
    // condition drops the whole WHERE clause, and the last argument of the index builder puts a
    // DROP in front so that the index is rebuilt.
    std::string Got, Expected;
  } cases[] = {
      {SqliteDB::GetSQLString(""), "null"},
      {SqliteDB::GetSQLString("O'Brien"), "'O''Brien'"},
      {SqliteDB::GetSQLString("plain"), "'plain'"},
      {SqliteDB::GetSimpleSelectSQL("T", "A,B", ""), "SELECT A,B FROM T"},
      {SqliteDB::GetSimpleSelectSQL("T", "A", "A = 1"), "SELECT A FROM T WHERE A = 1"},
      {SqliteDB::GetCreateIndexSQL("I", "T", "A ASC", false), "CREATE INDEX IF NOT EXISTS I ON T (A ASC); "},
      {SqliteDB::GetCreateIndexSQL("I", "T", "A ASC", true),
       "DROP INDEX IF EXISTS I; CREATE INDEX IF NOT EXISTS I ON T (A ASC); "},
      {SqliteDB::GetInsertSQL("T", "A,B", "1,2"), "INSERT INTO T (A,B) VALUES (1,2)"},
      {SqliteDB::GetDeleteSQL("T", "A = 1"), "DELETE FROM T WHERE A = 1"},
      {SqliteDB::QuoteIdentifier("a\"b"), "\"a\"\"b\""},
  };
  for (const auto& c : cases) EXPECT_EQ(c.Got, c.Expected);
}

class HistorySQLite : public HistoryFixture {
protected:
  // The true lets the call create the file, so each test starts with an empty database in its own
  // folder.
  TSQLiteConnectionPtr Open(const std::string& pName = "t.db") { return SqliteDB::ConnectToDatabase(File(pName), true); }
};

TEST_F(HistorySQLite, ConnectCreatesMissingFoldersAndRefusesMissingFilesOtherwise) {
  std::string nested = File("a/b/c/t.db");
  TSQLiteConnectionPtr connection = SqliteDB::ConnectToDatabase(nested, true);
  EXPECT_TRUE(std::filesystem::exists(nested));
  // Without permission to create, a missing file is an error, and the attempt must not leave the
  // folder behind either.
  EXPECT_THROW(SqliteDB::ConnectToDatabase(File("missing/none.db"), false), ESQLiteNativeException);
  EXPECT_FALSE(std::filesystem::exists(File("missing")));
}

TEST_F(HistorySQLite, AFileThatIsNoDatabaseFailsWhenOpened) {
  // Long enough to hold a full database header, so the failure comes from its content and not from
  // a short file.
  WriteFile("text.db", std::string(4096, 'x'));
  try {
    SqliteDB::ConnectToDatabase(File("text.db"), false);
    FAIL() << "opened a text file";
  } catch (const ESQLiteNativeException& e) {
    // SQLite may report an extended result code; its low byte is the primary code.
    EXPECT_EQ(e.ErrorCode & 0xFF, SQLITE_NOTADB);
  }
}

TEST_F(HistorySQLite, FailingStatementNamesTheQuotedStatement) {
  TSQLiteConnectionPtr connection = Open();
  try {
    // The doubled quote in the statement shows how the message treats quotes that are already
    // escaped.
    SqliteDB::ExecuteQuery("SELECT 'it''s' FROM NOWHERE", *connection);
    FAIL();
  } catch (const EFDDBEngineException& e) {
    EXPECT_EQ(e.Kind, TFDCommandExceptionKind::ekObjNotExists);
    std::string message = e.Message();
    // The statement is quoted once more as an SQL literal, with a newline added at its end. Every
    // quote doubles, so 'it''s' turns into ''it''''s''.
    std::string suffix = " on sql: 'SELECT ''it''''s'' FROM NOWHERE\n'";
    // Must stop the test if the message is too short: the subtraction below is unsigned and would
    // wrap round, making substr throw.
    ASSERT_GE(message.size(), suffix.size());
    EXPECT_EQ(message.substr(message.size() - suffix.size()), suffix) << message;
    EXPECT_EQ(message.rfind("no such table: NOWHERE", 0), 0u) << message;
  }
}

TEST_F(HistorySQLite, BatchesRunInOrderWithBoundValues) {
  TSQLiteConnectionPtr connection = Open();
  // The values belong to the INSERT; the CREATE before it has no parameters and must not use them
  // up. The first value looks like SQL to show that bound text is stored as data and not run.
  SqliteDB::ExecuteQuery("CREATE TABLE T (ID INTEGER PRIMARY KEY AUTOINCREMENT, NAME TEXT NOT NULL UNIQUE, V REAL);"
                   "INSERT INTO T (NAME, V) VALUES (?1, ?2);",
                   *connection, {std::string("x'); DROP TABLE T; --"), 2.5});
  TSQLiteQueryPtr query = SqliteDB::OpenQuery("SELECT NAME, V, NULL FROM T", *connection);
  ASSERT_FALSE(query->Eof());
  EXPECT_EQ(query->AsString(0), "x'); DROP TABLE T; --");
  EXPECT_DOUBLE_EQ(query->AsFloat(1), 2.5);
  // The third column is a literal NULL, which must be distinguishable from an empty text.
  EXPECT_TRUE(query->IsNull(2));
  query->Next();
  EXPECT_TRUE(query->Eof());
  // The statement expects one value and gets none; this is refused instead of storing NULL.
  EXPECT_THROW(SqliteDB::ExecuteQuery("INSERT INTO T (NAME) VALUES (?1)", *connection, {}), EInvalidArgumentValue);
}

TEST_F(HistorySQLite, TableChecksAreExactAndCountRows) {
  TSQLiteConnectionPtr connection = Open();
  SqliteDB::ExecuteQuery("CREATE TABLE Items (A INTEGER)", *connection);
  EXPECT_TRUE(SqliteDB::CheckTableExists("Items", *connection));
  // SQLite itself ignores case in table names, but this check does not.
  EXPECT_FALSE(SqliteDB::CheckTableExists("ITEMS", *connection));
  EXPECT_FALSE(SqliteDB::CheckTableHasData("Items", *connection));
  SqliteDB::ExecuteQuery("INSERT INTO Items VALUES (1)", *connection);
  EXPECT_TRUE(SqliteDB::CheckTableHasData("Items", *connection));
}

TEST_F(HistorySQLite, InsertOrGetKeepsOneRowPerKeyAndRefusesEmptyKeys) {
  TSQLiteConnectionPtr connection = Open();
  SqliteDB::ExecuteQuery("CREATE TABLE R ('ID' INTEGER NOT NULL UNIQUE, 'PATH' TEXT NOT NULL UNIQUE, PRIMARY KEY('ID' AUTOINCREMENT))",
                   *connection);
  auto insert = [&](const std::string& pValue) {
    // The condition and the INSERT share one list of values, so ?1 is the path in both. The call
    // returns the ID of the row, whether it was found or just added.
    return SqliteDB::InsertIfDoesNotExists(File("t.db"), "R", "PATH = ?1", "insert INTO R (PATH) VALUES (?1)",
                                     connection.get(), {pValue});
  };
  int64_t first = insert("/a");
  EXPECT_EQ(insert("/b"), first + 1);
  // The existing row is found, so its first ID comes back and the table stays at two rows.
  EXPECT_EQ(insert("/a"), first);
  EXPECT_EQ(Sql(File("t.db"), "SELECT COUNT(*) FROM R"), "2");
  EXPECT_THROW(insert(""), EInvalidArgumentValue);
  // A null value is refused like an empty text, because neither can identify a row.
  EXPECT_THROW(SqliteDB::InsertIfDoesNotExists(File("t.db"), "R", "PATH = ?1", "INSERT INTO R (PATH) VALUES (?1)",
                                         connection.get(), {std::monostate{}}),
               EInvalidArgumentValue);
  // Without a connection the call opens its own.
  EXPECT_EQ(SqliteDB::InsertIfDoesNotExists(File("t.db"), "R", "PATH = ?1", "INSERT INTO R (PATH) VALUES (?1)", nullptr,
                                      {std::string("/b")}),
            first + 1);
}

TEST_F(HistorySQLite, TransactionsAndSavepointsUndoUnlessKept) {
  TSQLiteConnectionPtr connection = Open();
  SqliteDB::ExecuteQuery("CREATE TABLE T (A INTEGER)", *connection);
  {
    // Left without Commit, so the end of the block rolls the insert back.
    TKIVSQLiteTransaction transaction(*connection);
    SqliteDB::ExecuteQuery("INSERT INTO T VALUES (1)", *connection);
  }
  // The tool runs in its own process and sees committed rows only.
  EXPECT_EQ(Sql(File("t.db"), "SELECT COUNT(*) FROM T"), "0");
  {
    TKIVSQLiteTransaction transaction(*connection);
    SqliteDB::ExecuteQuery("INSERT INTO T VALUES (1)", *connection);
    {
      // Undoes just the insert of 2 when its block ends; the enclosing transaction goes on and
      // keeps 1.
      TKIVSQLiteSavepoint undone(*connection, "s");
      SqliteDB::ExecuteQuery("INSERT INTO T VALUES (2)", *connection);
    }
    // The name can be used again because the first savepoint has already ended.
    TKIVSQLiteSavepoint kept(*connection, "s");
    SqliteDB::ExecuteQuery("INSERT INTO T VALUES (3)", *connection);
    // Has to come before the commit: without Release the insert of 3 would be undone like that of
    // 2.
    kept.Release();
    transaction.Commit();
  }
  EXPECT_EQ(Sql(File("t.db"), "SELECT group_concat(A) FROM T"), "1,3");
}

} // namespace kiv::historytest
