#include "history/Vastmere.DB.SQLiteDatabase.h"

#include "expressions/Kiv.Expressions.Interfaces.h"
#include "lib/core/Kiv.Format.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/core/Kiv.Interfaces.h"
#include "lib/io/Kiv.PathUtils.h"
#include "history/Vastmere.History.Options.h"
#include "history/Vastmere.History.h"

#include <sqlite3.h>
#include <sys/stat.h>

#include <map>

namespace kiv {

namespace {

using DB = THistoryDatabaseReaderWriter;

const char* const HistoryTables[] = {"ROOTS", "SCANS", "PATTERNS"};

std::string BuildCreateSQL() {
  auto q = [](const char* pName) { return std::string("'") + pName + "'"; };
  std::string sql = "CREATE TABLE IF NOT EXISTS ROOTS (" + q("ID") + "\tINTEGER NOT NULL UNIQUE," + q("PATH") +
                    " TEXT NOT NULL UNIQUE,PRIMARY KEY(" + q("ID") + " AUTOINCREMENT));";
  sql += "CREATE TABLE IF NOT EXISTS SCANS (" + q("ID") + "\tINTEGER NOT NULL UNIQUE," + q("ROOT_ID") +
         "\tINTEGER NOT NULL,\t" + q("DATE") + "\tREAL NOT NULL,\t" + q("VERSION") + "\tTEXT NULL, " + q("SIZE") +
         "\tINTEGER NOT NULL,\t" + q("ALLOCATED") + "\tINTEGER NOT NULL,\t" + q("FILES") + "\tINTEGER NOT NULL,\t" +
         q("FREE_SPACE") + "\tINTEGER NOT NULL," + q("PATTERN_ID") + " INTEGER," + q("EXCLUDED_OBJECTS") +
         " INTEGER, PRIMARY KEY(" + q("ID") + " AUTOINCREMENT),\tFOREIGN KEY(" + q("ROOT_ID") + ") REFERENCES " +
         q("ROOTS") + "(" + q("ID") + "),FOREIGN KEY(" + q("PATTERN_ID") + ") REFERENCES " + q("PATTERNS") + "(" +
         q("ID") + "));";
  sql += "CREATE TABLE IF NOT EXISTS PATTERNS (" + q("ID") + "\tINTEGER NOT NULL UNIQUE, " + q("PATTERN") +
         "\tTEXT NOT NULL UNIQUE, PRIMARY KEY(" + q("ID") + " AUTOINCREMENT));";
  sql += DB::GetCreateIndexSQL("INDEX_1", "SCANS", q("ROOT_ID") + " ASC", false);
  sql += DB::GetCreateIndexSQL("INDEX_2", "SCANS", q("ROOT_ID") + " ASC ," + q("PATTERN_ID") + " ASC", false);
  sql += DB::GetCreateIndexSQL("INDEX_3", "ROOTS", q("PATH") + " ASC", false);
  sql += DB::GetCreateIndexSQL("INDEX_4", "PATTERNS", q("PATTERN") + " ASC", false);
  return sql;
}

bool HasHistoryTables(TSQLiteConnection& pConnection) {
  for (const char* table : HistoryTables)
    if (!DB::CheckTableExists(table, pConnection)) return false;
  return true;
}

void UseWriteAheadLog(TSQLiteConnection& pConnection) {
  DB::ExecuteQuery("PRAGMA journal_mode=WAL", pConnection);
}

TSQLValue NullIfEmpty(const std::string& pText) {
  if (pText.empty()) return std::monostate{};
  return pText;
}

void ShowProgress(const Ref<IKivProgressControl>& pProgress) {
  if (pProgress) pProgress->Show();
}

// Closes the progress display however the operation ends.
struct TProgressCloser {
  const Ref<IKivProgressControl>& Progress;
  ~TProgressCloser() {
    if (Progress) Progress->Close();
  }
};

// True when the loop should stop.
bool StepOrStop(const Ref<IKivProgressControl>& pProgress) {
  if (!pProgress) return false;
  if (pProgress->IsCancellationRequested()) return true;
  pProgress->StepIt(1, {}, {});
  return false;
}

// Keeps what a transaction wrote before a failure: the failing item's savepoint was undone, the
// rest is committed, then the failure goes on to the caller.
void CommitAfterFailure(TKIVSQLiteTransaction& pTransaction) noexcept {
  try {
    pTransaction.Commit();
  } catch (...) {
    pTransaction.Rollback();
  }
}

const std::string InsertScanSQL =
    "INSERT INTO SCANS (ROOT_ID,DATE,VERSION,SIZE,ALLOCATED,FILES,FREE_SPACE,PATTERN_ID,EXCLUDED_OBJECTS) "
    "VALUES (?1,?2,?3,?4,?5,?6,?7,?8,?9)";

void InsertScan(TSQLiteConnection& pConnection, int64_t pRootID, const Ref<IHistoryData>& pData,
                const TSQLValue& pVersion, const TSQLValue& pPatternID, const TSQLValue& pExcluded) {
  Ref<ISizeData> size = pData->GetSizeData();
  DB::ExecuteQuery(InsertScanSQL, pConnection,
                   {pRootID, pData->GetDate(), pVersion, size->GetSize(), size->GetAllocated(), size->GetFiles(),
                    pData->GetFreeSpace(), pPatternID, pExcluded});
}

} // namespace

ENotAHistoryDatabase::ENotAHistoryDatabase(std::string_view pFileName)
    : EDatabaseError(Format("The file is no scan history database and was left unchanged: %s", {pFileName})) {}

const std::string& THistoryDatabaseReaderWriter::GetCreateSQL() {
  static const std::string sql = BuildCreateSQL();
  return sql;
}

std::string THistoryDatabaseReaderWriter::ToUNCCanonic(const std::string& pPath) {
  return TPath::MakeCanonic(TPath::ToUNC(pPath));
}

bool THistoryDatabaseReaderWriter::IsSameFile(const std::string& pFileName1, const std::string& pFileName2) {
  struct stat a{}, b{};
  if (::stat(pFileName1.c_str(), &a) != 0 || ::stat(pFileName2.c_str(), &b) != 0) return false;
  return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

TSQLiteConnectionPtr THistoryDatabaseReaderWriter::ConnectForWriting(const std::string& pFileName) {
  TSQLiteConnectionPtr connection = ConnectToDatabase(pFileName, false, true, true);
  ExecuteQuery("PRAGMA synchronous=FULL", *connection);
  // Only a file that is a history is switched to the write-ahead log.
  if (HasHistoryTables(*connection)) UseWriteAheadLog(*connection);
  return connection;
}

TSQLiteConnectionPtr THistoryDatabaseReaderWriter::ConnectForReading(const std::string& pFileName) {
  return ConnectToDatabase(pFileName, false, true, true);
}

bool THistoryDatabaseReaderWriter::HoldsOnlyHistoryTables(TSQLiteConnection& pConnection) {
  TSQLiteQueryPtr query = OpenQuery("SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
                                    pConnection);
  for (; !query->Eof(); query->Next()) {
    std::string name = query->AsString(0);
    bool known = false;
    for (const char* table : HistoryTables) known = known || name == table;
    if (!known) return false;
  }
  return true;
}

void THistoryDatabaseReaderWriter::CreateHistoryDatabase(const std::string& pFileName) {
  TSQLiteConnectionPtr connection = ConnectToDatabase(pFileName, true, true, true);
  if (!HoldsOnlyHistoryTables(*connection)) throw ENotAHistoryDatabase(pFileName);
  ExecuteQuery("PRAGMA synchronous=FULL", *connection);
  TKIVSQLiteTransaction transaction(*connection);
  ExecuteQuery(GetCreateSQL(), *connection);
  transaction.Commit();
  UseWriteAheadLog(*connection);
}

bool THistoryDatabaseReaderWriter::CheckTableStructure(const std::string& pFileName) {
  if (!TFile::Exists(pFileName)) return false;
  try {
    TSQLiteConnectionPtr connection = ConnectForReading(pFileName);
    return HasHistoryTables(*connection);
  } catch (const EFDDBEngineException& e) {
    if ((e.ErrorCode & 0xFF) == SQLITE_NOTADB) return false;
    throw;
  }
}

int64_t THistoryDatabaseReaderWriter::GetRootID(TSQLiteConnection& pConnection, const std::string& pPath) {
  return InsertIfDoesNotExists(pConnection.Path(), "ROOTS", "PATH = ?1", "INSERT INTO ROOTS (PATH) VALUES (?1)",
                               &pConnection, {pPath});
}

int64_t THistoryDatabaseReaderWriter::GetPatternID(TSQLiteConnection& pConnection, const std::string& pPattern) {
  return InsertIfDoesNotExists(pConnection.Path(), "PATTERNS", "PATTERN = ?1",
                               "INSERT INTO PATTERNS (PATTERN) VALUES (?1)", &pConnection, {pPattern});
}

void THistoryDatabaseReaderWriter::WriteRootHistoryData(const std::string& pFileName, const std::string& pRoot,
                                                        const Ref<IHistoryData>& pHistoryData,
                                                        const std::string& pVersion, int32_t pExcludedObjects) {
  std::string path = pRoot.empty() ? std::string() : ToUNCCanonic(pRoot);
  if (path.empty()) throw EInvalidArgumentValue("pRoot", pRoot, "A scan cannot be recorded without its root path.");
  if (!pHistoryData) throw EArgumentNilException("pHistoryData");
  TSQLiteConnectionPtr connection = ConnectForWriting(pFileName);
  TKIVSQLiteTransaction transaction(*connection);
  int64_t rootID = GetRootID(*connection, path);
  TSQLValue patternID, excluded;
  std::string patterns = pHistoryData->GetPatterns();
  if (pExcludedObjects != 0 && !patterns.empty()) {
    patternID = GetPatternID(*connection, patterns);
    if (pExcludedObjects != -1) excluded = int64_t(pExcludedObjects);
  }
  InsertScan(*connection, rootID, pHistoryData, NullIfEmpty(pVersion), patternID, excluded);
  transaction.Commit();
}

int32_t THistoryDatabaseReaderWriter::WriteHistoryDataList(const std::string& pFileName,
                                                           const THistoryDataPairs& pList,
                                                           const Ref<IKivProgressControl>& pProgressDialog) {
  TProgressCloser closer{pProgressDialog};
  TSQLiteConnectionPtr connection = ConnectForWriting(pFileName);
  ShowProgress(pProgressDialog);
  int32_t written = 0;
  TKIVSQLiteTransaction transaction(*connection);
  try {
    for (const THistoryDataPair& pair : pList) {
      std::string path = pair.Key.empty() ? std::string() : ToUNCCanonic(pair.Key);
      if (!path.empty() && pair.Value) {
        TKIVSQLiteSavepoint savepoint(*connection, "pair");
        int64_t rootID = GetRootID(*connection, path);
        std::string patterns = pair.Value->GetPatterns();
        TSQLValue patternID;
        if (!patterns.empty()) patternID = GetPatternID(*connection, patterns);
        InsertScan(*connection, rootID, pair.Value, std::monostate{}, patternID, std::monostate{});
        savepoint.Release();
        ++written;
      }
      if (StepOrStop(pProgressDialog)) break;
    }
  } catch (...) {
    CommitAfterFailure(transaction);
    throw;
  }
  transaction.Commit();
  return written;
}

void THistoryDatabaseReaderWriter::ReadRootHistoryData(const std::string& pFileName,
                                                       const Ref<IHierarchicalRoot>& pRoot,
                                                       const Ref<IExpression>& pExpression,
                                                       const Ref<IHistoryDataList>& pHistoryList) {
  if (!pRoot) throw EArgumentNilException("pRoot");
  if (!pHistoryList) throw EArgumentNilException("pHistoryList");
  TSQLiteConnectionPtr connection = ConnectForReading(pFileName);
  std::string path = ToUNCCanonic(pRoot->GetPath());
  // Windows forms of paths compare ignoring case; native paths compare exactly.
  std::string rootCondition = TPath::GetPathDelimiter(path) == '\\' ? "PATH = ?1 COLLATE NOCASE" : "PATH = ?1";
  std::vector<int64_t> rootIDs;
  {
    TSQLiteQueryPtr query = OpenQuery(GetSimpleSelectSQL("ROOTS", "ID", rootCondition), *connection, {path});
    for (; !query->Eof(); query->Next()) rootIDs.push_back(query->AsInt64(0));
  }
  if (rootIDs.empty()) return;

  std::string patternCondition;
  std::string patternText;
  TSQLValue patternID;
  if (!GetScanHistoryOptions()->GetChartHistoryIgnoreExcludePattern()) {
    if (pExpression) {
      patternText = pExpression->ToDisplayString();
      TSQLiteQueryPtr query = OpenQuery(GetSimpleSelectSQL("PATTERNS", "ID", "PATTERN = ?1"), *connection, {patternText});
      if (query->Eof()) return;
      patternID = query->AsInt64(0);
      patternCondition = "AND PATTERN_ID = ?2";
    } else {
      patternCondition = "AND PATTERN_ID IS NULL";
    }
  }
  std::string sql = GetSimpleSelectSQL("SCANS", "ID,DATE,SIZE,ALLOCATED,FILES,FREE_SPACE",
                                       Format("ROOT_ID = ?1 %s", {patternCondition}));
  for (int64_t rootID : rootIDs) {
    TSQLiteQueryPtr query = OpenQuery(sql, *connection, {rootID, patternID});
    for (; !query->Eof(); query->Next()) {
      auto size = Make<TSizeData>(int64_t(0));
      size->SetSize(query->AsInt64(2));
      size->SetAllocated(query->AsInt64(3));
      size->SetFiles(query->AsInt64(4));
      pHistoryList->Add(Ref<IHistoryData>(Make<THistoryData>(static_cast<int32_t>(query->AsInt64(0)),
                                                             query->AsFloat(1), query->AsInt64(5), patternText,
                                                             Ref<IMetaDataFormatter>(size))));
    }
  }
}

void THistoryDatabaseReaderWriter::DeleteHistoryData(const std::string& pFileName, int64_t pID) {
  TSQLiteConnectionPtr connection = ConnectForWriting(pFileName);
  TKIVSQLiteTransaction transaction(*connection);
  int64_t rootID;
  {
    TSQLiteQueryPtr query = OpenQuery(GetSimpleSelectSQL("SCANS", "ROOT_ID", "ID = ?1"), *connection, {pID});
    if (query->Eof()) return;
    rootID = query->AsInt64(0);
  }
  ExecuteQuery(GetDeleteSQL("SCANS", "ID = ?1"), *connection, {pID});
  bool rootInUse;
  {
    TSQLiteQueryPtr query = OpenQuery(GetSimpleSelectSQL("SCANS", "ID", "ROOT_ID = ?1"), *connection, {rootID});
    rootInUse = !query->Eof();
  }
  if (!rootInUse) ExecuteQuery(GetDeleteSQL("ROOTS", "ID = ?1"), *connection, {rootID});
  transaction.Commit();
}

void THistoryDatabaseReaderWriter::ImportDataFromTo(const std::string& pFromFile, const std::string& pToFile,
                                                    const Ref<IKivProgressControl>& pProgressDialog) {
  TProgressCloser closer{pProgressDialog};
  if (IsSameFile(pFromFile, pToFile))
    throw EInvalidArgumentValue("pFromFile", pFromFile, "A history file cannot be imported into itself.");
  TSQLiteConnectionPtr source = ConnectForReading(pFromFile);
  if (!HasHistoryTables(*source)) throw ENotAHistoryDatabase(pFromFile);
  {
    TSQLiteQueryPtr query = OpenQuery(GetSimpleSelectSQL("SCANS", "COUNT(ID)", ""), *source);
    if (!query->Eof() && pProgressDialog) pProgressDialog->SetMax(static_cast<int>(query->AsInt64(0)));
  }
  TSQLiteConnectionPtr target = ConnectForWriting(pToFile);
  TKIVSQLiteTransaction transaction(*target);
  try {
    std::map<int64_t, int64_t> roots, patterns;
    {
      TSQLiteQueryPtr query = OpenQuery(GetSimpleSelectSQL("ROOTS", "ID,PATH", ""), *source);
      for (; !query->Eof(); query->Next())
        if (!query->AsString(1).empty()) roots[query->AsInt64(0)] = GetRootID(*target, query->AsString(1));
    }
    {
      TSQLiteQueryPtr query = OpenQuery(GetSimpleSelectSQL("PATTERNS", "ID,PATTERN", ""), *source);
      for (; !query->Eof(); query->Next())
        if (!query->AsString(1).empty()) patterns[query->AsInt64(0)] = GetPatternID(*target, query->AsString(1));
    }
    TSQLiteQueryPtr scans = OpenQuery(
        GetSimpleSelectSQL("SCANS", "DATE,VERSION,SIZE,ALLOCATED,FILES,FREE_SPACE,ROOT_ID,EXCLUDED_OBJECTS,PATTERN_ID", ""),
        *source);
    ShowProgress(pProgressDialog);
    for (; !scans->Eof(); scans->Next()) {
      auto root = roots.find(scans->AsInt64(6));
      if (root == roots.end())
        throw EDatabaseError(Format("The scan refers to a root that the file %s does not hold.", {pFromFile}));
      TSQLValue patternID;
      if (!scans->IsNull(8)) {
        auto pattern = patterns.find(scans->AsInt64(8));
        if (pattern == patterns.end())
          throw EDatabaseError(Format("The scan refers to a filter that the file %s does not hold.", {pFromFile}));
        patternID = pattern->second;
      }
      TSQLValue excluded;
      if (!scans->IsNull(7) && !scans->AsString(7).empty()) excluded = scans->AsInt64(7);
      TKIVSQLiteSavepoint savepoint(*target, "scan");
      ExecuteQuery(InsertScanSQL, *target,
                   {root->second, scans->AsFloat(0), NullIfEmpty(scans->AsString(1)), scans->AsInt64(2),
                    scans->AsInt64(3), scans->AsInt64(4), scans->AsInt64(5), patternID, excluded});
      savepoint.Release();
      if (pProgressDialog && pProgressDialog->IsCancellationRequested()) {
        ExecuteQuery("DELETE FROM ROOTS WHERE ID NOT IN (SELECT ROOT_ID FROM SCANS)", *target);
        ExecuteQuery("DELETE FROM PATTERNS WHERE ID NOT IN (SELECT PATTERN_ID FROM SCANS WHERE PATTERN_ID IS NOT NULL)",
                     *target);
        break;
      }
      if (pProgressDialog) pProgressDialog->StepIt(1, {}, {});
    }
  } catch (...) {
    CommitAfterFailure(transaction);
    throw;
  }
  transaction.Commit();
}

int32_t THistoryDatabaseReaderWriter::GetNumberOfScans(const std::string& pFileName) {
  TSQLiteConnectionPtr connection = ConnectForReading(pFileName);
  TSQLiteQueryPtr query = OpenQuery(GetSimpleSelectSQL("SCANS", "COUNT(ID)", ""), *connection);
  return query->Eof() ? 0 : static_cast<int32_t>(query->AsInt64(0));
}

} // namespace kiv
