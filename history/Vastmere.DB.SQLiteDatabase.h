// The scan history database: three tables (ROOTS, SCANS, PATTERNS) in one SQLite file. Every
// operation opens its own connection and writes inside one transaction; the file runs in WAL
// mode with synchronous writing, so a process that dies during a write leaves the last
// committed state.
#pragma once

#include "history/Kiv.RaziRovorAzidodovir.DB.SQLite.h"
#include "history/Vastmere.History.Interfaces.h"

#include <cstdint>
#include <string>

namespace kiv {

class IExpression;
class IKivProgressControl;

// An SQLite file that holds tables of its own: the history leaves it as it is.
class ENotAHistoryDatabase : public EDatabaseError {
public:
  explicit ENotAHistoryDatabase(std::string_view pFileName);
};

class THistoryDatabaseReaderWriter : public TKIVSQLiteDatabase {
public:
  THistoryDatabaseReaderWriter() = delete;

  // The batch that creates the tables and indices (each only when missing).
  static const std::string& GetCreateSQL();

  // Creates the file (and its folders) or completes an older history file; a file with tables
  // that are not the history's raises ENotAHistoryDatabase and is not changed.
  static void CreateHistoryDatabase(const std::string& pFileName);
  // ROOTS, SCANS and PATTERNS exist. False for a missing file and for a file that is no database.
  static bool CheckTableStructure(const std::string& pFileName);
  // Every table of the file is one of the history's (a new empty file holds none).
  static bool HoldsOnlyHistoryTables(TSQLiteConnection& pConnection);

  // Appends one scan under the root path. pExcludedObjects 0 files the scan without its filter;
  // -1 keeps the filter but not the count. An empty root path raises EInvalidArgumentValue.
  static void WriteRootHistoryData(const std::string& pFileName, const std::string& pRoot,
                                   const Ref<IHistoryData>& pHistoryData, const std::string& pVersion,
                                   int32_t pExcludedObjects);
  // Appends every pair; stops after the current pair when the progress reports cancellation.
  // Pairs without a root path are skipped. The pairs written before a failure stay. Returns the
  // number of scans written.
  static int32_t WriteHistoryDataList(const std::string& pFileName, const THistoryDataPairs& pList,
                                      const Ref<IKivProgressControl>& pProgressDialog);
  // Adds the root's recorded scans to the list (unsorted). With an expression only the scans
  // recorded under its display text, without one only the scans without filter; with the option
  // that ignores the filter, all.
  static void ReadRootHistoryData(const std::string& pFileName, const Ref<IHierarchicalRoot>& pRoot,
                                  const Ref<IExpression>& pExpression, const Ref<IHistoryDataList>& pHistoryList);
  // Deletes the scan; the root row goes with its last scan, pattern rows stay.
  static void DeleteHistoryData(const std::string& pFileName, int64_t pID);
  // Appends every scan of one history file to another (which must hold the tables). A file is
  // never imported into itself.
  static void ImportDataFromTo(const std::string& pFromFile, const std::string& pToFile,
                               const Ref<IKivProgressControl>& pProgressDialog);
  static int32_t GetNumberOfScans(const std::string& pFileName);

  // The form in which root paths are stored and looked up.
  static std::string ToUNCCanonic(const std::string& pPath);
  // Both names lead to the same file (false when either does not exist).
  static bool IsSameFile(const std::string& pFileName1, const std::string& pFileName2);

private:
  static TSQLiteConnectionPtr ConnectForWriting(const std::string& pFileName);
  static TSQLiteConnectionPtr ConnectForReading(const std::string& pFileName);
  static int64_t GetRootID(TSQLiteConnection& pConnection, const std::string& pPath);
  static int64_t GetPatternID(TSQLiteConnection& pConnection, const std::string& pPattern);
};

} // namespace kiv
