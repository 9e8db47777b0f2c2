// The program's thin layer over SQLite: how every SQLite file is opened, how statements run and
// report their errors, and small builders for statement texts.
//
// Values never go into statement texts: statements carry "?n" placeholders and the values are
// bound (TSQLParams). The text builders (GetSQLString and friends) remain for identifiers and
// for readers of statement texts; they are not used to splice outside data into SQL.
#pragma once

#include "lib/core/Kiv.Exceptions.h"

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

namespace kiv {

// The kinds of a database-engine error that callers tell apart.
enum class TFDCommandExceptionKind : uint8_t { ekOther, ekRecordLocked, ekUKViolated, ekFKViolated, ekObjNotExists, ekCmdAborted };

KIV_DECLARE_EXCEPTION(EDatabaseError, Exception)

class EFDDBEngineException : public EDatabaseError {
public:
  EFDDBEngineException(std::string pMessage, TFDCommandExceptionKind pKind, int pErrorCode)
      : EDatabaseError(std::move(pMessage)), Kind(pKind), ErrorCode(pErrorCode) {}
  TFDCommandExceptionKind Kind;
  // SQLite's extended result code.
  int ErrorCode;
};

// An error SQLite itself reported while a statement ran.
KIV_DECLARE_EXCEPTION(ESQLiteNativeException, EFDDBEngineException)

// A bound value: NULL, an integer, a floating-point number or a text.
using TSQLValue = std::variant<std::monostate, int64_t, double, std::string>;
using TSQLParams = std::vector<TSQLValue>;

class TSQLiteConnection {
public:
  TSQLiteConnection(sqlite3* pHandle, std::string pPath) noexcept : fHandle(pHandle), fPath(std::move(pPath)) {}
  TSQLiteConnection(const TSQLiteConnection&) = delete;
  TSQLiteConnection& operator=(const TSQLiteConnection&) = delete;
  ~TSQLiteConnection();

  sqlite3* Handle() const noexcept { return fHandle; }
  const std::string& Path() const noexcept { return fPath; }

private:
  sqlite3* fHandle;
  std::string fPath;
};
using TSQLiteConnectionPtr = std::unique_ptr<TSQLiteConnection>;

// An open result set, positioned on its current row.
class TSQLiteQuery {
public:
  TSQLiteQuery(TSQLiteConnection& pConnection, std::string pSQL);
  TSQLiteQuery(const TSQLiteQuery&) = delete;
  TSQLiteQuery& operator=(const TSQLiteQuery&) = delete;
  ~TSQLiteQuery();

  const std::string& SQL() const noexcept { return fSQL; }
  bool Eof() const noexcept { return fEof; }
  void Next();
  int FieldCount() const;
  bool IsNull(int pField) const;
  int64_t AsInt64(int pField) const;
  double AsFloat(int pField) const;
  // NULL gives the empty text.
  std::string AsString(int pField) const;

private:
  friend class TKIVSQLiteDatabase;
  // Runs every statement of the text but the last to its end; the last is stepped to its first row.
  void Open(const TSQLParams& pParams, bool pOnlyExecute);
  void Step();
  void CheckField(int pField) const;

  TSQLiteConnection& fConnection;
  std::string fSQL;
  sqlite3_stmt* fStatement = nullptr;
  bool fEof = true;
};
using TSQLiteQueryPtr = std::unique_ptr<TSQLiteQuery>;

class TKIVSQLiteDatabase {
public:
  TKIVSQLiteDatabase() = delete;

  static constexpr int BusyTimeout = 10000;

  // Opens the file with normal locking, foreign keys on and the busy timeout. With
  // pCreateIfNotExists the file and its missing folders are created; without it a missing file
  // raises. The system's SQLite library is always used (pUseDedicatedDLL has no effect here).
  static TSQLiteConnectionPtr ConnectToDatabase(const std::string& pPath, bool pCreateIfNotExists,
                                                bool pWaitWhenLocked = true, bool pUseDedicatedDLL = true);
  static void CloseConnection(TSQLiteConnectionPtr& pConnection) noexcept;

  // Runs every statement of the text in order; each gets the values its placeholders ask for.
  static void ExecuteQuery(const std::string& pSQL, TSQLiteConnection& pConnection, const TSQLParams& pParams = {});
  static TSQLiteQueryPtr OpenQuery(const std::string& pSQL, TSQLiteConnection& pConnection,
                                   const TSQLParams& pParams = {});
  static void CloseQuery(TSQLiteQueryPtr& pQuery) noexcept;

  // "null" for the empty text, else a quoted SQL string literal.
  static std::string GetSQLString(std::string_view pString);
  // An identifier in double quotes, inner double quotes doubled.
  static std::string QuoteIdentifier(std::string_view pName);
  static std::string GetInsertSQL(std::string_view pTable, std::string_view pColumns, std::string_view pValues);
  static std::string GetDeleteSQL(std::string_view pTable, std::string_view pCondition);
  static std::string GetSimpleSelectSQL(std::string_view pTable, std::string_view pFields, std::string_view pCondition);
  static std::string GetCreateIndexSQL(std::string_view pName, std::string_view pTable, std::string_view pColumns,
                                       bool pRecreateIfExists);

  // The name is compared exactly.
  static bool CheckTableExists(const std::string& pTableName, TSQLiteConnection& pConnection);
  static bool CheckTableHasData(const std::string& pTableName, TSQLiteConnection& pConnection);

  // Inserts the row unless an equal one exists and returns its "ID". pInsertSQL and
  // pSQLCondition name the same unique value through the same placeholders, bound from
  // pParams; an empty or NULL value is refused (EInvalidArgumentValue), and a row that still
  // has no ID after a second attempt raises EDatabaseError. Without a connection one is opened
  // on pPath for the call.
  static int64_t InsertIfDoesNotExists(const std::string& pPath, const std::string& pTable,
                                       const std::string& pSQLCondition, const std::string& pInsertSQL,
                                       TSQLiteConnection* pConnection, const TSQLParams& pParams);

  // The error of the connection's last call as the engine exception, with " on sql: " and the
  // quoted statement appended when one is given.
  [[noreturn]] static void RaiseError(TSQLiteConnection& pConnection, int pResultCode, std::string_view pSQL);
  // The text appended to a failing statement's message.
  static std::string SQLSuffix(std::string_view pSQL);
};

// An exclusive transaction that rolls back unless committed.
class TKIVSQLiteTransaction {
public:
  explicit TKIVSQLiteTransaction(TSQLiteConnection& pConnection);
  TKIVSQLiteTransaction(const TKIVSQLiteTransaction&) = delete;
  TKIVSQLiteTransaction& operator=(const TKIVSQLiteTransaction&) = delete;
  ~TKIVSQLiteTransaction();

  void Commit();
  void Rollback() noexcept;
  bool Active() const noexcept { return fActive; }

private:
  TSQLiteConnection& fConnection;
  bool fActive = false;
};

// A savepoint inside a transaction: Release keeps its changes, destruction without Release
// undoes them.
class TKIVSQLiteSavepoint {
public:
  TKIVSQLiteSavepoint(TSQLiteConnection& pConnection, std::string pName);
  TKIVSQLiteSavepoint(const TKIVSQLiteSavepoint&) = delete;
  TKIVSQLiteSavepoint& operator=(const TKIVSQLiteSavepoint&) = delete;
  ~TKIVSQLiteSavepoint();

  void Release();

private:
  TSQLiteConnection& fConnection;
  std::string fName;
  bool fActive = false;
};

} // namespace kiv
