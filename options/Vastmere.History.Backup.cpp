/*
 * Checks and copies SQLite history databases. Both public functions open the file through the same
 * helper and run the same quick check on it: one turns the answer into an empty text for an intact
 * file, the other goes on to copy only when the answer is ok. The copy closes its target
 * connection in a block of its own before the output file is committed.
 */
#include "options/Vastmere.History.Backup.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Files.h"

#include <sqlite3.h>

namespace kiv {

namespace {

struct TDatabase {
  sqlite3* Handle = nullptr;
  ~TDatabase() { sqlite3_close_v2(Handle); }
};

// The low byte of an extended result code is its primary code: 267, a kind of corruption, masks to
// 11, which is SQLITE_CORRUPT.
bool IsDamage(int pCode) {
  int primary = pCode & 0xFF;
  return primary == SQLITE_CORRUPT || primary == SQLITE_NOTADB;
}

[[noreturn]] void Raise(sqlite3* pHandle, int pCode, const std::string& pPath) {
  // SQLite gives no handle when it cannot allocate one; then only the code yields a text.
  std::string message = pHandle ? sqlite3_errmsg(pHandle) : sqlite3_errstr(pCode);
  throw EInOutError(message + ": " + pPath);
}

void Open(TDatabase& pDatabase, const std::string& pPath, int pFlags) {
  int rc = sqlite3_open_v2(pPath.c_str(), &pDatabase.Handle, pFlags, nullptr);
  if (rc != SQLITE_OK) Raise(pDatabase.Handle, rc, pPath);
  sqlite3_extended_result_codes(pDatabase.Handle, 1);
  sqlite3_busy_timeout(pDatabase.Handle, 10000);
}

// "ok", or the first problem quick_check finds; damage that stops the check is its message.
std::string QuickCheck(sqlite3* pHandle, const std::string& pPath) {
  sqlite3_stmt* statement = nullptr;
  int rc = sqlite3_prepare_v2(pHandle, "PRAGMA quick_check(1)", -1, &statement, nullptr);
  std::string result;
  if (rc == SQLITE_OK) {
    rc = sqlite3_step(statement);
    if (rc == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(statement, 0);
      result = text ? reinterpret_cast<const char*>(text) : "";
      // The row is the answer, so SQLITE_ROW becomes success for the test below.
      rc = SQLITE_OK;
    }
  }
  sqlite3_finalize(statement);
  if (rc == SQLITE_OK || rc == SQLITE_DONE) return result;
  if (IsDamage(sqlite3_extended_errcode(pHandle))) return sqlite3_errmsg(pHandle);
  Raise(pHandle, rc, pPath);
}

} // namespace

std::string CheckHistoryDatabase(const std::string& pPath) {
  TDatabase database;
  Open(database, pPath, SQLITE_OPEN_READWRITE);
  std::string result = QuickCheck(database.Handle, pPath);
  return result == "ok" ? std::string() : result;
}

void CopyHistoryDatabase(const std::string& pSource, const std::string& pTarget) {
  TDatabase source;
  Open(source, pSource, SQLITE_OPEN_READWRITE);
  // Pages of a damaged file would replace a good copy.
  if (std::string problem = QuickCheck(source.Handle, pSource); problem != "ok")
    throw EInOutError("The database is damaged (" + problem + ") and is not copied: " + pSource);
  TOutputFile output(pTarget, false, 0600, true);
  {
    TDatabase target;
    Open(target, output.WorkPath(), SQLITE_OPEN_READWRITE);
    sqlite3_backup* backup = sqlite3_backup_init(target.Handle, "main", source.Handle, "main");
    // A failed init leaves its error on the target connection, not on the source.
    if (!backup) Raise(target.Handle, sqlite3_errcode(target.Handle), pTarget);
    // Minus one copies the remaining pages in one step, so a result other than SQLITE_DONE is a
    // failure.
    int rc = sqlite3_backup_step(backup, -1);
    sqlite3_backup_finish(backup);
    if (rc != SQLITE_DONE) Raise(target.Handle, rc, pTarget);
    // One file that needs no log beside it to be whole.
    sqlite3_exec(target.Handle, "PRAGMA journal_mode=DELETE", nullptr, nullptr, nullptr);
  }
  output.Commit();
}

} // namespace kiv
