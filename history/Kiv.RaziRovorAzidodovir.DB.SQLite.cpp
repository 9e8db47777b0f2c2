/*
 * Opens SQLite files, runs statement texts with bound values and turns SQLite's result codes into
 * typed exceptions. A text may hold several statements: they are prepared, bound and stepped one
 * after the other, and the last one stays open as the result set when the caller wants rows.
 * Connections, queries, transactions and savepoints are owning objects whose destructors close,
 * finalize or undo, so an exception at any step still cleans up. A query, transaction or savepoint
 * keeps a reference to its connection, which therefore has to outlive its use. Error details are
 * read from the connection's last call, so they must be collected before anything else runs on it.
 */
#include "history/Kiv.RaziRovorAzidodovir.DB.SQLite.h"

#include "lib/core/Kiv.Format.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.StringUtils.h"

#include <sqlite3.h>

#include <cctype>

namespace kiv {

namespace {

// The low byte of an extended code is its primary code, so the switch covers every variant of an
// error. A unique violation, 2067 (0x813), gives 0x13 = 19, which is SQLITE_CONSTRAINT; the full
// code then tells the kind of constraint.
TFDCommandExceptionKind KindOf(int pExtendedCode, std::string_view pMessage) {
  switch (pExtendedCode & 0xFF) {
  case SQLITE_BUSY:
  case SQLITE_LOCKED: return TFDCommandExceptionKind::ekRecordLocked;
  case SQLITE_INTERRUPT: return TFDCommandExceptionKind::ekCmdAborted;
  case SQLITE_CONSTRAINT:
    if (pExtendedCode == SQLITE_CONSTRAINT_FOREIGNKEY) return TFDCommandExceptionKind::ekFKViolated;
    if (pExtendedCode == SQLITE_CONSTRAINT_UNIQUE || pExtendedCode == SQLITE_CONSTRAINT_PRIMARYKEY)
      return TFDCommandExceptionKind::ekUKViolated;
    return TFDCommandExceptionKind::ekOther;
  case SQLITE_ERROR:
    // SQLite has no code of its own for a missing table, only the general SQLITE_ERROR, so the
    // start of the message decides. The message must therefore be passed without any text put
    // before it.
    if (pMessage.starts_with("no such table")) return TFDCommandExceptionKind::ekObjNotExists;
    return TFDCommandExceptionKind::ekOther;
  default: return TFDCommandExceptionKind::ekOther;
  }
}

// Each statement takes its values from the front of pParams. With two values, a statement using
// only ?1 gets the first and ignores the second, while one using ?3 is refused before it runs.
// Indexes in pParams start at 0, SQLite's placeholders at 1.
void Bind(TSQLiteConnection& pConnection, sqlite3_stmt* pStatement, const TSQLParams& pParams,
          std::string_view pSQL) {
  int count = sqlite3_bind_parameter_count(pStatement);
  if (count > static_cast<int>(pParams.size()))
    throw EInvalidArgumentValue(Format("The statement needs %d values, but %d were given%s",
                                       {count, static_cast<int64_t>(pParams.size()), TKIVSQLiteDatabase::SQLSuffix(pSQL)}));
  for (int i = 0; i < count; ++i) {
    const TSQLValue& value = pParams[static_cast<size_t>(i)];
    int rc = SQLITE_OK;
    if (std::holds_alternative<std::monostate>(value)) rc = sqlite3_bind_null(pStatement, i + 1);
    else if (auto* n = std::get_if<int64_t>(&value)) rc = sqlite3_bind_int64(pStatement, i + 1, *n);
    else if (auto* d = std::get_if<double>(&value)) rc = sqlite3_bind_double(pStatement, i + 1, *d);
    else {
      const std::string& s = std::get<std::string>(value);
      // SQLITE_TRANSIENT makes SQLite copy the text. An open query is stepped long after the
      // caller's parameter list, often a temporary, is gone. Passing the size keeps the text
      // independent of a terminating zero.
      rc = sqlite3_bind_text64(pStatement, i + 1, s.data(), s.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
    }
    if (rc != SQLITE_OK) TKIVSQLiteDatabase::RaiseError(pConnection, rc, pSQL);
  }
}

// Prepares the next statement of the text; false when only blanks and comments are left.
bool PrepareNext(TSQLiteConnection& pConnection, const std::string& pSQL, size_t& pOffset, sqlite3_stmt*& pStatement) {
  pStatement = nullptr;
  while (pOffset < pSQL.size()) {
    const char* start = pSQL.c_str() + pOffset;
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(pConnection.Handle(), start, static_cast<int>(pSQL.size() - pOffset), &pStatement, &tail);
    if (rc != SQLITE_OK) TKIVSQLiteDatabase::RaiseError(pConnection, rc, pSQL);
    // The tail points behind the statement just compiled, so the next call goes on from there. A
    // piece of only blanks or comments compiles without error to a null statement, and the loop
    // moves past it.
    pOffset = tail ? static_cast<size_t>(tail - pSQL.c_str()) : pSQL.size();
    if (pStatement) return true;
  }
  return false;
}

} // namespace

// ---- Connection and query ------------------------------------------------------------------

TSQLiteConnection::~TSQLiteConnection() {
  // The v2 form tolerates statements that are still open: SQLite then delays the real close until
  // the last of them is finalized.
  if (fHandle) sqlite3_close_v2(fHandle);
}

TSQLiteQuery::TSQLiteQuery(TSQLiteConnection& pConnection, std::string pSQL)
    : fConnection(pConnection), fSQL(std::move(pSQL)) {}

TSQLiteQuery::~TSQLiteQuery() {
  if (fStatement) sqlite3_finalize(fStatement);
}

// A statement is stepped once before the next is prepared, so in "CREATE TABLE ...; INSERT ..."
// the table already exists when the INSERT is compiled. A text without any statement leaves
// fStatement null and fEof true, which reads as an empty result.
void TSQLiteQuery::Open(const TSQLParams& pParams, bool pOnlyExecute) {
  size_t offset = 0;
  sqlite3_stmt* statement = nullptr;
  while (PrepareNext(fConnection, fSQL, offset, statement)) {
    if (fStatement) {
      // The previous statement was not the last: run it to its end.
      while (!fEof) Step();
      sqlite3_finalize(fStatement);
    }
    fStatement = statement;
    fEof = false;
    Bind(fConnection, fStatement, pParams, fSQL);
    Step();
  }
  if (pOnlyExecute)
    while (!fEof) Step();
}

void TSQLiteQuery::Step() {
  int rc = sqlite3_step(fStatement);
  if (rc == SQLITE_ROW) return;
  // Set before raising, so that a failed statement also counts as ended and Next does not step it
  // again.
  fEof = true;
  if (rc != SQLITE_DONE) TKIVSQLiteDatabase::RaiseError(fConnection, rc, fSQL);
}

void TSQLiteQuery::Next() {
  // Without this check, stepping a finished statement would make SQLite restart it from its first
  // row.
  if (!fEof) Step();
}

int TSQLiteQuery::FieldCount() const { return fStatement ? sqlite3_column_count(fStatement) : 0; }

// Fields count from 0. Before the first row, after the last one and for a statement without result
// columns no field is valid, so the readers raise instead of returning SQLite's default values.
void TSQLiteQuery::CheckField(int pField) const {
  if (fEof || pField < 0 || pField >= FieldCount())
    throw EDatabaseError(Format("Field %d is not available%s", {pField, TKIVSQLiteDatabase::SQLSuffix(fSQL)}));
}

// Ask this before reading the same field through a converting reader: SQLite leaves the column
// type undefined after a conversion. It is also the way to tell NULL from 0, since the numeric
// readers return 0 for NULL.
bool TSQLiteQuery::IsNull(int pField) const {
  CheckField(pField);
  return sqlite3_column_type(fStatement, pField) == SQLITE_NULL;
}

int64_t TSQLiteQuery::AsInt64(int pField) const {
  CheckField(pField);
  return sqlite3_column_int64(fStatement, pField);
}

double TSQLiteQuery::AsFloat(int pField) const {
  CheckField(pField);
  return sqlite3_column_double(fStatement, pField);
}

std::string TSQLiteQuery::AsString(int pField) const {
  CheckField(pField);
  const unsigned char* text = sqlite3_column_text(fStatement, pField);
  if (!text) return {};
  // The byte count is asked after the text was fetched, so it is the length of the UTF-8 form,
  // including any embedded zero characters.
  return std::string(reinterpret_cast<const char*>(text), static_cast<size_t>(sqlite3_column_bytes(fStatement, pField)));
}

// ---- Database ------------------------------------------------------------------------------

std::string TKIVSQLiteDatabase::SQLSuffix(std::string_view pSQL) {
  std::string quoted = " on sql: '";
  size_t start = 0;
  while (start < pSQL.size()) {
    size_t end = pSQL.find('\n', start);
    std::string_view line = pSQL.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    for (char c : line) {
      quoted += c;
      if (c == '\'') quoted += '\'';
    }
    quoted += '\n';
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  quoted += '\'';
  return quoted;
}

void TKIVSQLiteDatabase::RaiseError(TSQLiteConnection& pConnection, int pResultCode, std::string_view pSQL) {
  // The connection's own code and message are more exact than pResultCode, which only serves when
  // there is no handle. The kind is determined before the statement is appended to the message.
  int extended = pConnection.Handle() ? sqlite3_extended_errcode(pConnection.Handle()) : pResultCode;
  std::string message = pConnection.Handle() ? sqlite3_errmsg(pConnection.Handle()) : sqlite3_errstr(pResultCode);
  TFDCommandExceptionKind kind = KindOf(extended, message);
  if (!pSQL.empty()) message += SQLSuffix(pSQL);
  throw ESQLiteNativeException(std::move(message), kind, extended);
}

TSQLiteConnectionPtr TKIVSQLiteDatabase::ConnectToDatabase(const std::string& pPath, bool pCreateIfNotExists,
                                                           bool pWaitWhenLocked, bool pUseDedicatedDLL) {
  (void)pUseDedicatedDLL;
  if (pPath.empty()) throw EInvalidArgumentValue("pPath", pPath, "The database path must not be empty.");
  // SQLITE_OPEN_NOMUTEX leaves out SQLite's locking per connection, so one connection must not be
  // used by two threads at the same time.
  int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_NOMUTEX;
  if (pCreateIfNotExists) {
    std::string parent = TPath::GetParentFolder(pPath);
    if (!parent.empty()) CreateFolderPath(parent);
    flags |= SQLITE_OPEN_CREATE;
  }
  sqlite3* handle = nullptr;
  int rc = sqlite3_open_v2(pPath.c_str(), &handle, flags, nullptr);
  // Takes ownership before the result is checked, because SQLite usually hands out a handle even
  // when opening fails, and that one must be closed too.
  auto connection = std::make_unique<TSQLiteConnection>(handle, pPath);
  if (rc != SQLITE_OK) {
    std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
    int extended = handle ? sqlite3_extended_errcode(handle) : rc;
    throw ESQLiteNativeException(message + ": " + pPath, KindOf(extended, message), extended);
  }
  sqlite3_extended_result_codes(handle, 1);
  // Has to precede the first statements below, so that they already wait up to 10000 ms for a
  // lock. Without the timeout a locked file fails at once with ekRecordLocked.
  if (pWaitWhenLocked) sqlite3_busy_timeout(handle, BusyTimeout);
  // Reading the schema here makes a file that is no database fail now, not at its first use.
  ExecuteQuery("PRAGMA locking_mode=NORMAL; PRAGMA foreign_keys=ON; PRAGMA cache_size=10000; "
               "PRAGMA synchronous=OFF; SELECT COUNT(*) FROM sqlite_master;",
               *connection);
  return connection;
}

void TKIVSQLiteDatabase::CloseConnection(TSQLiteConnectionPtr& pConnection) noexcept { pConnection.reset(); }

void TKIVSQLiteDatabase::ExecuteQuery(const std::string& pSQL, TSQLiteConnection& pConnection,
                                      const TSQLParams& pParams) {
  TSQLiteQuery query(pConnection, pSQL);
  query.Open(pParams, true);
}

// The result is already on its first row: read while Eof is false, then call Next.
TSQLiteQueryPtr TKIVSQLiteDatabase::OpenQuery(const std::string& pSQL, TSQLiteConnection& pConnection,
                                              const TSQLParams& pParams) {
  auto query = std::make_unique<TSQLiteQuery>(pConnection, pSQL);
  query->Open(pParams, false);
  return query;
}

void TKIVSQLiteDatabase::CloseQuery(TSQLiteQueryPtr& pQuery) noexcept { pQuery.reset(); }

namespace {
// The text between two quote characters, each inner one doubled.
std::string Enclose(std::string_view pText, char pQuote) {
  std::string result(1, pQuote);
  for (char c : pText) {
    result += c;
    if (c == pQuote) result += pQuote;
  }
  result += pQuote;
  return result;
}
} // namespace

std::string TKIVSQLiteDatabase::GetSQLString(std::string_view pString) {
  if (pString.empty()) return "null";
  return Enclose(pString, '\'');
}

std::string TKIVSQLiteDatabase::QuoteIdentifier(std::string_view pName) { return Enclose(pName, '"'); }

std::string TKIVSQLiteDatabase::GetInsertSQL(std::string_view pTable, std::string_view pColumns,
                                             std::string_view pValues) {
  return Format("INSERT INTO %s (%s) VALUES (%s)", {pTable, pColumns, pValues});
}

// pCondition must not be empty, as WHERE is always written; the select builder below leaves it out
// instead.
std::string TKIVSQLiteDatabase::GetDeleteSQL(std::string_view pTable, std::string_view pCondition) {
  return Format("DELETE FROM %s WHERE %s", {pTable, pCondition});
}

std::string TKIVSQLiteDatabase::GetSimpleSelectSQL(std::string_view pTable, std::string_view pFields,
                                                   std::string_view pCondition) {
  std::string sql = Format("SELECT %s FROM %s", {pFields, pTable});
  if (!pCondition.empty()) sql += Format(" WHERE %s", {pCondition});
  return sql;
}

// Recreating yields two statements in one text, which ExecuteQuery runs in order. Otherwise an
// existing index of that name stays as it is, even if its columns differ.
std::string TKIVSQLiteDatabase::GetCreateIndexSQL(std::string_view pName, std::string_view pTable,
                                                  std::string_view pColumns, bool pRecreateIfExists) {
  std::string sql;
  if (pRecreateIfExists) sql = Format("DROP INDEX IF EXISTS %s; ", {pName});
  sql += Format("CREATE INDEX IF NOT EXISTS %s ON %s (%s); ", {pName, pTable, pColumns});
  return sql;
}

// Only real tables count; a view or an index of that name gives false.
bool TKIVSQLiteDatabase::CheckTableExists(const std::string& pTableName, TSQLiteConnection& pConnection) {
  TSQLiteQueryPtr query =
      OpenQuery(GetSimpleSelectSQL("sqlite_master", "1", "type = 'table' AND name = ?1"), pConnection, {pTableName});
  return !query->Eof();
}

// A missing table raises with ekObjNotExists instead of giving false.
bool TKIVSQLiteDatabase::CheckTableHasData(const std::string& pTableName, TSQLiteConnection& pConnection) {
  TSQLiteQueryPtr query = OpenQuery(GetSimpleSelectSQL(QuoteIdentifier(pTableName), "COUNT(*)", ""), pConnection);
  return !query->Eof() && query->AsInt64(0) > 0;
}

int64_t TKIVSQLiteDatabase::InsertIfDoesNotExists(const std::string& pPath, const std::string& pTable,
                                                  const std::string& pSQLCondition, const std::string& pInsertSQL,
                                                  TSQLiteConnection* pConnection, const TSQLParams& pParams) {
  // An empty key would be skipped by INSERT OR IGNORE (NOT NULL) and never found again.
  for (const TSQLValue& value : pParams) {
    const auto* text = std::get_if<std::string>(&value);
    if (std::holds_alternative<std::monostate>(value) || (text && text->empty()))
      throw EInvalidArgumentValue("pParams", "", Format("An empty value cannot be stored as a key in table %s.", {pTable}));
  }
  size_t keyword = 0;
  while (keyword < pInsertSQL.size() && std::isspace(static_cast<unsigned char>(pInsertSQL[keyword]))) ++keyword;
  std::string insert = pInsertSQL;
  // "INSERT INTO T ..." becomes "INSERT OR IGNORE INTO T ...", so an existing key is no error. The
  // text must not bring its own OR clause. The keyword matches in any case, and leading blanks are
  // kept.
  if (pInsertSQL.size() >= keyword + 6 && SameText(std::string_view(pInsertSQL).substr(keyword, 6), "INSERT"))
    insert = pInsertSQL.substr(0, keyword) + "INSERT OR IGNORE" + pInsertSQL.substr(keyword + 6);
  std::string select = Format("SELECT ID FROM %s WHERE %s", {pTable, pSQLCondition});

  TSQLiteConnectionPtr own;
  if (!pConnection) {
    own = ConnectToDatabase(pPath, false, true, true);
    pConnection = own.get();
  }
  // Insert and select are separate statements, so another connection may delete the row between
  // them; the second round stores it again. An ID of 0 counts as not found.
  for (int attempt = 0; attempt < 2; ++attempt) {
    ExecuteQuery(insert, *pConnection, pParams);
    TSQLiteQueryPtr query = OpenQuery(select, *pConnection, pParams);
    if (!query->Eof()) {
      int64_t id = query->AsInt64(0);
      if (id != 0) return id;
    }
  }
  throw EDatabaseError(Format("No row could be stored or found in table %s%s", {pTable, SQLSuffix(select)}));
}

// ---- Transactions --------------------------------------------------------------------------

TKIVSQLiteTransaction::TKIVSQLiteTransaction(TSQLiteConnection& pConnection) : fConnection(pConnection) {
  // EXCLUSIVE takes the lock here rather than at the first write, so a conflict shows before any
  // work is done. If it raises, no object exists and nothing is rolled back.
  TKIVSQLiteDatabase::ExecuteQuery("BEGIN EXCLUSIVE", fConnection);
  fActive = true;
}

TKIVSQLiteTransaction::~TKIVSQLiteTransaction() { Rollback(); }

void TKIVSQLiteTransaction::Commit() {
  if (!fActive) return;
  TKIVSQLiteDatabase::ExecuteQuery("COMMIT", fConnection);
  // Cleared only after COMMIT succeeded; when it raises, the destructor still rolls back.
  fActive = false;
}

void TKIVSQLiteTransaction::Rollback() noexcept {
  if (!fActive) return;
  fActive = false;
  // A failed statement may already have ended the transaction; then there is nothing to undo.
  if (!sqlite3_get_autocommit(fConnection.Handle())) sqlite3_exec(fConnection.Handle(), "ROLLBACK", nullptr, nullptr, nullptr);
}

TKIVSQLiteSavepoint::TKIVSQLiteSavepoint(TSQLiteConnection& pConnection, std::string pName)
    : fConnection(pConnection), fName(TKIVSQLiteDatabase::QuoteIdentifier(pName)) {
  TKIVSQLiteDatabase::ExecuteQuery("SAVEPOINT " + fName, fConnection);
  fActive = true;
}

TKIVSQLiteSavepoint::~TKIVSQLiteSavepoint() {
  // Autocommit being on means the surrounding transaction has already ended, and the savepoint
  // with it.
  if (!fActive || sqlite3_get_autocommit(fConnection.Handle())) return;
  // ROLLBACK TO undoes the changes but keeps the savepoint open, so RELEASE must follow to remove
  // it.
  std::string undo = "ROLLBACK TO " + fName + "; RELEASE " + fName;
  sqlite3_exec(fConnection.Handle(), undo.c_str(), nullptr, nullptr, nullptr);
}

void TKIVSQLiteSavepoint::Release() {
  if (!fActive) return;
  TKIVSQLiteDatabase::ExecuteQuery("RELEASE " + fName, fConnection);
  fActive = false;
}

} // namespace kiv
