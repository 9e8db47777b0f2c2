/*
 * Writes a scanned folder tree into an SQLite database and builds the SQL texts that create, fill
 * and query it. ExportToSQLite walks the tree depth first and hands the elements to
 * TCustomSQLiteExport, which binds their values to prepared statements and works on a temporary
 * file that takes the target's place at the end. Folders are numbered in the order they are
 * written, and the number is both row id and left bound of a nested set, so a range of numbers
 * finds the files of a subtree. The writer needs Initialize first, parents before children,
 * EndFolder after the children and EndExport last.
 */
#include "history/Kiv.Hierarchical.Exporting.SQLite.h"

#include "history/Kiv.Hierarchical.Exporting.ListedFiles.h"
#include "lib/concurrency/Kiv.Threading.h"

#include "model/Kiv.Hierarchical.Data.h"
#include "model/Kiv.Hierarchical.KnownPath.h"
#include "model/Kiv.MetaData.Cache.h"
#include "lib/core/Kiv.Files.h"
#include "lib/core/Kiv.DateUtils.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/settings/Kiv.Streams.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.Version.h"
#include "model/Vastmere.Interfaces.h"

#include <sqlite3.h>

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <initializer_list>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {

// ---- Tables --------------------------------------------------------------------------------

namespace {

struct TColumnDef {
  const char* Name;
  const char* Type;
};
// Number becomes part of the index name, so it must be unique within its table: number 2 of FILES
// gives INDEX_2_FILES.
struct TIndexDef {
  int Number;
  std::vector<std::string> Columns; // each with its ASC or DESC
};
// Keys holds whole table constraints as SQL text. GetCreateTableSQL puts a comma after each
// column, so a table needs at least one entry here.
struct TTableDef {
  const char* Name;
  std::vector<TColumnDef> Columns;
  std::vector<std::string> Keys;
  std::vector<TIndexDef> Indices;
};

// The values of one element kind per metadata column.
TTableDef ElementMetaDataTable(const char* pName, const char* pKey, const char* pElementTable) {
  // The primary key allows one value per element and metadata column. SQLite applies the cascades
  // only on connections where foreign key enforcement is switched on.
  return {pName,
          {{pKey, "INTEGER NOT NULL"}, {"META_DATA_ID", "INTEGER NOT NULL"}, {"VALUE", "TEXT NOT NULL"}},
          {Format("PRIMARY KEY (\"%s\", \"META_DATA_ID\")", {pKey}),
           Format("FOREIGN KEY (\"%s\") REFERENCES \"%s\" (\"%s\") ON DELETE CASCADE", {pKey, pElementTable, pKey}),
           "FOREIGN KEY (\"META_DATA_ID\") REFERENCES \"META_DATA\" (\"META_DATA_ID\") ON DELETE CASCADE"},
          {{1, {Format("\"%s\" ASC", {pKey})}}}};
}

// The position of a table in this list is its TExportTable value, so list and enumeration must
// keep the same order. The loops over the tables run from tbMetaData down to 0 and expect
// META_DATA to be the last entry.
const std::vector<TTableDef>& Tables() {
  // SQLite makes a single primary key column of type INTEGER the rowid itself. FO_ID, FI_ID and
  // META_DATA_ID therefore need no index of their own, and rows written with rising numbers are
  // appended.
  static const std::vector<TTableDef> tables = {
      {"ROOT_META_DATA",
       {{"REFERENCE_ID", "INTEGER NOT NULL"}, {"GUID", "TEXT NOT NULL"}, {"VALUE", "TEXT NOT NULL"}},
       {"PRIMARY KEY (\"REFERENCE_ID\", \"GUID\")"},
       {}},
      {"FOLDERS",
       {{"FO_ID", "INTEGER NOT NULL"},
        {"PARENT_ID", "INTEGER NULL"},
        {"NS_LEFT", "INTEGER NOT NULL"},
        {"NS_RIGHT", "INTEGER NOT NULL"},
        {"FOLDER_NAME", "TEXT NOT NULL"},
        {"CREATION_TIME", "REAL NOT NULL"},
        {"REAL_SIZE", "INTEGER NOT NULL"},
        {"ALLOCATED_SIZE", "INTEGER NOT NULL"},
        {"LASTACCESSED_TIME", "REAL NOT NULL"},
        {"LASTMODIFIED_TIME", "REAL NOT NULL"},
        {"FILE_COUNT", "INTEGER NOT NULL"},
        {"FOLDER_COUNT", "INTEGER NOT NULL"},
        {"OWNER", "TEXT NULL"},
        {"ATTRIBUTES", "INTEGER NOT NULL"},
        {"FULL_PATH", "TEXT NOT NULL"},
        {"RAW_FOLDER_NAME", "BLOB NULL"},
        {"RAW_FULL_PATH", "BLOB NULL"}},
       {"PRIMARY KEY (\"FO_ID\")"},
       {{1, {"\"PARENT_ID\" ASC"}}}},
      {"FILES",
       {{"FI_ID", "INTEGER NOT NULL"},
        {"FILE_NAME", "TEXT NOT NULL"},
        {"PARENT_ID", "INTEGER NOT NULL"},
        {"PARENT_NS_LEFT", "INTEGER NOT NULL"},
        {"CREATION_TIME", "REAL NOT NULL"},
        {"REAL_SIZE", "INTEGER NOT NULL"},
        {"ALLOCATED_SIZE", "INTEGER NOT NULL"},
        {"LASTACCESSED_TIME", "REAL NOT NULL"},
        {"LASTMODIFIED_TIME", "REAL NOT NULL"},
        {"OWNER", "TEXT NULL"},
        {"ATTRIBUTES", "INTEGER NOT NULL"},
        {"FILETYPE", "TEXT NOT NULL"},
        {"RAW_FILE_NAME", "BLOB NULL"}},
       {"PRIMARY KEY (\"FI_ID\")", "FOREIGN KEY (\"PARENT_ID\") REFERENCES \"FOLDERS\" (\"FO_ID\") ON DELETE CASCADE"},
       {{1, {"\"PARENT_ID\" ASC"}},
        {2, {"\"PARENT_NS_LEFT\" ASC"}},
        {3, {"\"PARENT_NS_LEFT\" ASC", "\"CREATION_TIME\" DESC"}},
        {4, {"\"PARENT_NS_LEFT\" ASC", "\"LASTACCESSED_TIME\" DESC"}},
        {5, {"\"PARENT_NS_LEFT\" ASC", "\"LASTMODIFIED_TIME\" DESC"}}}},
      ElementMetaDataTable("FOLDER_META_DATA", "FO_ID", "FOLDERS"),
      ElementMetaDataTable("FILE_META_DATA", "FI_ID", "FILES"),
      {"META_DATA",
       {{"META_DATA_ID", "INTEGER NOT NULL"}, {"REFERENCE_ID", "INTEGER NOT NULL"}, {"GUID", "TEXT NOT NULL"}},
       {"PRIMARY KEY (\"META_DATA_ID\")", "UNIQUE (\"REFERENCE_ID\", \"GUID\")"},
       {}},
  };
  return tables;
}

// A value beyond the table list gives nullptr, which the SQL builders below turn into an empty
// text instead of an exception.
const TTableDef* TableDef(TExportTable pTable) {
  auto index = static_cast<size_t>(pTable);
  return index < Tables().size() ? &Tables()[index] : nullptr;
}

// A quote inside the name is not doubled, so this suits only names without quotes, such as those
// in Tables().
std::string Quoted(std::string_view pName) { return "\"" + std::string(pName) + "\""; }

// "INSERT INTO T ( A, B) VALUES ( :A, :B); " with the separators of the file's statement texts.
std::string InsertSQL(const char* pTable, std::initializer_list<const char*> pColumns, const char* pValuesEnd) {
  // The parameters carry the column names, but TExportStatement binds by position: the first
  // column listed is the first value in the parameter vector. The closing bracket has to come from
  // pValuesEnd.
  std::string columns, values;
  for (const char* c : pColumns) {
    if (!columns.empty()) {
      columns += ", ";
      values += ", ";
    }
    columns += c;
    values += std::string(":") + c;
  }
  return Format("INSERT INTO %s ( %s) VALUES ( %s%s", {pTable, columns, values, pValuesEnd});
}

// The column list joined by ", ", each column name prefixed.
std::string ColumnList(std::initializer_list<const char*> pColumns, std::string_view pPrefix = {}) {
  // With the prefix "fi." the columns FI_ID and FILE_NAME become "fi.FI_ID, fi.FILE_NAME", which a
  // join needs where both tables have a column of the same name, such as PARENT_ID.
  std::string result;
  for (const char* c : pColumns) {
    if (!result.empty()) result += ", ";
    result += std::string(pPrefix) + c;
  }
  return result;
}

// The lists are macros because a braced list can be passed straight to an initializer_list
// parameter. The order is a contract: the insert variants fix the index each value has in
// ExportElement, and the select variants fix the column order of the result rows.
#define KIV_FOLDER_COLUMNS                                                                                         \
  {"FO_ID", "PARENT_ID", "NS_LEFT", "NS_RIGHT", "FOLDER_NAME", "REAL_SIZE", "ALLOCATED_SIZE", "FILE_COUNT",         \
   "FOLDER_COUNT", "CREATION_TIME", "LASTACCESSED_TIME", "LASTMODIFIED_TIME", "OWNER", "ATTRIBUTES", "FULL_PATH"}
// The bytes of a name or path that is no valid UTF-8, after the columns readers select.
#define KIV_FOLDER_INSERT_COLUMNS                                                                                      \
  {                                                                                                                    \
    "FO_ID", "PARENT_ID", "NS_LEFT", "NS_RIGHT", "FOLDER_NAME", "REAL_SIZE", "ALLOCATED_SIZE", "FILE_COUNT",           \
        "FOLDER_COUNT", "CREATION_TIME", "LASTACCESSED_TIME", "LASTMODIFIED_TIME", "OWNER", "ATTRIBUTES", "FULL_PATH", \
        "RAW_FOLDER_NAME", "RAW_FULL_PATH"                                                                             \
  }
#define KIV_FILE_COLUMNS                                                                                           \
  {"FI_ID", "FILE_NAME", "PARENT_ID", "PARENT_NS_LEFT", "CREATION_TIME", "REAL_SIZE", "ALLOCATED_SIZE",           \
   "LASTACCESSED_TIME", "LASTMODIFIED_TIME", "OWNER", "ATTRIBUTES", "FILETYPE"}
// Changing the order or number of columns here means changing the indices of the file branch in
// ExportElement too.
#define KIV_FILE_INSERT_COLUMNS                                                                                        \
  {                                                                                                                    \
    "FI_ID", "FILE_NAME", "PARENT_ID", "PARENT_NS_LEFT", "CREATION_TIME", "REAL_SIZE", "ALLOCATED_SIZE",               \
        "LASTACCESSED_TIME", "LASTMODIFIED_TIME", "OWNER", "ATTRIBUTES", "FILETYPE", "RAW_FILE_NAME"                   \
  }

// Both bounds are inclusive. For a folder with NS_LEFT 2 and NS_RIGHT 5 this matches the files of
// the folders 2 to 5, its own files among them.
std::string RangeCondition(int64_t pLeft, int64_t pRight) {
  return Format("%s >= %d AND %s <= %d", {"PARENT_NS_LEFT", pLeft, "PARENT_NS_LEFT", pRight});
}

std::string StatisticsSQL(const char* pKey, int64_t pLeft, int64_t pRight) {
  std::string sql = Format("SELECT %s, SUM(%s) AS %s, SUM(%s) AS %s, COUNT(%s) AS %s FROM %s",
                           {pKey, "REAL_SIZE", "REAL_SIZE", "ALLOCATED_SIZE", "ALLOCATED_SIZE", "FI_ID", "FILE_COUNT",
                            "FILES"});
  // Folder numbers start at 1, so the pair 0, 0 is free to mean the whole table. With pKey OWNER,
  // 2 and 5 the text ends in "WHERE PARENT_NS_LEFT >= 2 AND PARENT_NS_LEFT <= 5 GROUP BY OWNER".
  if (pLeft != 0 || pRight != 0) sql += " WHERE " + RangeCondition(pLeft, pRight);
  return sql + Format(" GROUP BY %s", {pKey});
}

} // namespace

namespace SQLiteExportSQL {

std::string GetTableName(TExportTable pTable) {
  const TTableDef* table = TableDef(pTable);
  return table ? table->Name : "";
}

std::string GetCreateTableSQL(TExportTable pTable) {
  const TTableDef* table = TableDef(pTable);
  if (!table) return {};
  std::string sql = "CREATE TABLE " + Quoted(table->Name) + " (";
  // Each column ends in a comma and the constraints follow without a trailing one, so META_DATA
  // ends in: "GUID" TEXT NOT NULL, PRIMARY KEY ("META_DATA_ID"), UNIQUE ("REFERENCE_ID", "GUID"));
  for (const TColumnDef& column : table->Columns) sql += Quoted(column.Name) + " " + column.Type + ", ";
  for (size_t i = 0; i < table->Keys.size(); ++i) sql += (i ? ", " : "") + table->Keys[i];
  return sql + ");";
}

// Returns one text with a statement per index, or an empty one for a table without indices, which
// callers have to skip. The name pattern must stay the same as in GetDropIndicesSQL.
std::string GetCreateIndicesSQL(TExportTable pTable) {
  const TTableDef* table = TableDef(pTable);
  if (!table) return {};
  std::string sql;
  for (const TIndexDef& index : table->Indices) {
    std::string columns;
    for (const std::string& c : index.Columns) columns += (columns.empty() ? "" : ", ") + c;
    sql += Format("CREATE INDEX \"INDEX_%d_%s\" ON %s (%s); ", {index.Number, table->Name, Quoted(table->Name), columns});
  }
  return sql;
}

std::string GetDropIndicesSQL(TExportTable pTable) {
  const TTableDef* table = TableDef(pTable);
  if (!table) return {};
  std::string sql;
  for (const TIndexDef& index : table->Indices) sql += Format("DROP INDEX \"INDEX_%d_%s\"; ", {index.Number, table->Name});
  return sql;
}

std::string GetInsertFolderSQL() { return InsertSQL("FOLDERS", KIV_FOLDER_INSERT_COLUMNS, " ); "); }
std::string GetInsertFileSQL() { return InsertSQL("FILES", KIV_FILE_INSERT_COLUMNS, "); "); }

// The first value is the new right bound and the second the number of the folder to change: the
// parameter named PARENT_ID is compared with FO_ID.
std::string GetUpdateNSRightSQL() {
  return Format("UPDATE %s SET %s = :%s WHERE %s = :%s", {"FOLDERS", "NS_RIGHT", "NS_RIGHT", "FO_ID", "PARENT_ID"});
}

std::string GetInsertMetaDataSQL() { return InsertSQL("META_DATA", {"META_DATA_ID", "REFERENCE_ID", "GUID"}, "); "); }
std::string GetInsertFolderMetaDataSQL() { return InsertSQL("FOLDER_META_DATA", {"FO_ID", "META_DATA_ID", "VALUE"}, "); "); }
std::string GetInsertFileMetaDataSQL() { return InsertSQL("FILE_META_DATA", {"FI_ID", "META_DATA_ID", "VALUE"}, "); "); }
std::string GetInsertRootMetaDataSQL() { return InsertSQL("ROOT_META_DATA", {"REFERENCE_ID", "GUID", "VALUE"}, "); "); }

std::string GetFolderTableColumnsSQL(int64_t pId) {
  return Format("SELECT  %s FROM %s WHERE %s = %d", {ColumnList(KIV_FOLDER_COLUMNS), "FOLDERS", "FO_ID", pId});
}

// Reads the two bounds that fit the range arguments of the statistics texts. FO_ID is the primary
// key, so at most one row comes back.
std::string GetFolderNestedSetSQL(int64_t pId) {
  return Format("SELECT  %s FROM %s WHERE %s = %d",
                {ColumnList({"FO_ID", "PARENT_ID", "NS_LEFT", "NS_RIGHT"}), "FOLDERS", "FO_ID", pId});
}

std::string GetSubFoldersSQL(int64_t pParentId) {
  return Format("SELECT  %s FROM %s WHERE %s = %d", {ColumnList(KIV_FOLDER_COLUMNS), "FOLDERS", "PARENT_ID", pParentId});
}

// The path of the folder follows the file columns as the last column. FO_ID needs no prefix in the
// condition because FILES has no column of that name.
std::string GetFolderFilesSQL(int64_t pFolderId) {
  return Format("SELECT %s, fo.%s  FROM %s fi JOIN %s fo ON fi.%s = fo.%s WHERE %s = %d",
                {ColumnList(KIV_FILE_COLUMNS, "fi."), "FULL_PATH", "FILES", "FOLDERS", "PARENT_ID", "FO_ID", "FO_ID",
                 pFolderId});
}

std::string GetFolderMetaDataSQL(int64_t pFolderId) {
  return Format("SELECT %s, %s FROM %s WHERE %s = %d", {"META_DATA_ID", "VALUE", "FOLDER_META_DATA", "FO_ID", pFolderId});
}

std::string GetFileMetaDataSQL(int64_t pFileId) {
  return Format("SELECT %s, %s FROM %s WHERE %s = %d", {"META_DATA_ID", "VALUE", "FILE_META_DATA", "FI_ID", pFileId});
}

std::string GetRootMetaDataSelectSQL() {
  return Format("SELECT %s, %s ,%s FROM %s ", {"REFERENCE_ID", "GUID", "VALUE", "ROOT_META_DATA"});
}

std::string GetMetaDataSelectSQL() {
  return Format("SELECT %s, %s, %s FROM %s", {"META_DATA_ID", "REFERENCE_ID", "GUID", "META_DATA"});
}

// The path is a parameter, not part of the text, since it may contain quotes. FULL_PATH holds the
// path as Execute stored it, with U+FFFD for invalid bytes, so a raw path with such bytes does not
// match. No index covers the column, so the lookup scans the table.
std::string GetFolderByPathSQL() {
  return Format("SELECT  %s FROM %s WHERE %s = :%s",
                {ColumnList({"FO_ID", "PARENT_ID", "NS_LEFT", "NS_RIGHT"}), "FOLDERS", "FULL_PATH", "FULL_PATH"});
}

std::string GetExtensionStatisticsSQL(int64_t pLeft, int64_t pRight) { return StatisticsSQL("FILETYPE", pLeft, pRight); }
std::string GetOwnerStatisticsSQL(int64_t pLeft, int64_t pRight) { return StatisticsSQL("OWNER", pLeft, pRight); }

// Sums the files whose date lies in a half-open interval: the lower bound belongs to it, the upper
// one does not, so neighbouring intervals count no file twice. An empty bound leaves that side
// open, and at least one of the two has to be given. Bounds and column name go into the text as
// they are and must be valid SQL.
std::string GetFileAgeSumSQL(int64_t pLeft, int64_t pRight, const std::string& pDateColumn,
                             const std::string& pUpperBound, const std::string& pLowerBound) {
  std::string sql = Format("SELECT SUM(%s) AS %s, SUM(%s) AS %s, COUNT(%s) AS %s FROM %s ",
                           {"REAL_SIZE", "REAL_SIZE", "ALLOCATED_SIZE", "ALLOCATED_SIZE", "FI_ID", "FILE_COUNT", "FILES"});
  std::string condition;
  if (pUpperBound.empty()) condition = Format("%s >= %s", {pDateColumn, pLowerBound});
  else if (!pLowerBound.empty())
    condition = Format("%s < %s AND %s >= %s", {pDateColumn, pUpperBound, pDateColumn, pLowerBound});
  else condition = Format("%s < %s", {pDateColumn, pUpperBound});
  // The range stands in brackets of its own and is joined with AND, so both the subtree and the
  // date have to match.
  if (pLeft != 0 || pRight != 0) return sql + "WHERE (" + RangeCondition(pLeft, pRight) + ") AND " + condition;
  return sql + "WHERE " + condition;
}

// The column name is put into the text unchanged. The result holds only the ids of file and
// folder, largest value first, so names and sizes take a further query.
std::string GetTopFilesSQL(int64_t pLeft, int64_t pRight, const std::string& pColumn, int64_t pCount) {
  std::string sql = Format("SELECT %s, %s FROM %s ", {"FI_ID", "PARENT_ID", "FILES"});
  if (pLeft != 0 || pRight != 0) sql += "WHERE (" + RangeCondition(pLeft, pRight) + ") ";
  return sql + Format("ORDER BY %s DESC LIMIT %d ", {pColumn, pCount});
}

} // namespace SQLiteExportSQL

const TGUID& VolumeFormatId() {
  static const TGUID id = [] {
    TGUID g;
    TGUID::TryParse("{9B174B35-40FF-11D2-A27E-00C04FC30871}", g);
    return g;
  }();
  return id;
}

// ---- Prepared statements -------------------------------------------------------------------

namespace {

// The text with every byte that is no part of valid UTF-8 as U+FFFD.
std::string ValidUtf8Text(std::string_view pText) {
  std::string result;
  result.reserve(pText.size() + 8);
  // NextUtf8Char moves the offset on, which is what ends the loop. The bytes "a", 0xFF, "b" become
  // "a", U+FFFD, "b": five bytes instead of three, since U+FFFD takes three bytes in UTF-8.
  for (size_t offset = 0; offset < pText.size();) {
    const size_t start = offset;
    bool valid = true;
    NextUtf8Char(pText, offset, &valid);
    if (valid) result.append(pText.substr(start, offset - start));
    else result += "\xEF\xBF\xBD";
  }
  return result;
}

} // namespace

// One statement prepared once and run again with new values.
class TExportStatement {
public:
  TExportStatement(TSQLiteConnection& pConnection, std::string pSQL) : fConnection(pConnection), fSQL(std::move(pSQL)) {
    // If the text cannot be prepared, SQLite leaves the statement handle null. The destructor does
    // not run after an exception from here, and there is nothing to finalize.
    int rc = sqlite3_prepare_v2(fConnection.Handle(), fSQL.c_str(), static_cast<int>(fSQL.size()), &fStatement, nullptr);
    if (rc != SQLITE_OK) TKIVSQLiteDatabase::RaiseError(fConnection, rc, fSQL);
  }
  // A copy would finalize the same statement a second time.
  TExportStatement(const TExportStatement&) = delete;
  TExportStatement& operator=(const TExportStatement&) = delete;
  ~TExportStatement() { sqlite3_finalize(fStatement); }

  // Texts are bound as valid UTF-8, so that clients that decode TEXT read every row; the
  // parameters whose bit is set in pBlobs are bound as the bytes they are.
  void Execute(const TSQLParams& pParams, uint64_t pBlobs = 0) {
    // SQLite refuses to bind to a statement that is still in the middle of a run.
    sqlite3_reset(fStatement);
    int count = sqlite3_bind_parameter_count(fStatement);
    for (int i = 0; i < count; ++i) {
      // Parameters beyond the end of the vector are bound as NULL. The object is static because
      // the reference below may refer to it until the step is done.
      static const TSQLValue null;
      // By reference: the texts are bound without a copy.
      const TSQLValue& value = static_cast<size_t>(i) < pParams.size() ? pParams[static_cast<size_t>(i)] : null;
      int rc;
      if (auto* n = std::get_if<int64_t>(&value)) rc = sqlite3_bind_int64(fStatement, i + 1, *n);
      else if (auto* d = std::get_if<double>(&value)) rc = sqlite3_bind_double(fStatement, i + 1, *d);
      else if (auto* s = std::get_if<std::string>(&value)) {
        // The check for 64 keeps the shift within the width of the mask, so parameters from index
        // 64 on can't be marked as blobs. Bit 0 stands for the first value.
        if (i < 64 && (pBlobs >> i & 1))
          rc = sqlite3_bind_blob64(fStatement, i + 1, s->data(), s->size(), SQLITE_STATIC);
        else if (IsValidUtf8(*s))
          rc = sqlite3_bind_text64(fStatement, i + 1, s->data(), s->size(), SQLITE_STATIC, SQLITE_UTF8);
        else {
          // The converted text dies at the end of this block, before the step runs, so SQLite has
          // to take a copy, unlike in the two branches above.
          const std::string text = ValidUtf8Text(*s);
          rc = sqlite3_bind_text64(fStatement, i + 1, text.data(), text.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        }
      } else rc = sqlite3_bind_null(fStatement, i + 1);
      if (rc != SQLITE_OK) TKIVSQLiteDatabase::RaiseError(fConnection, rc, fSQL);
    }
    // A single step runs an INSERT or UPDATE to its end. If a statement gives a row, the row is
    // dropped and the run still counts as a success.
    int rc = sqlite3_step(fStatement);
    // The texts are bound without a copy: nothing may keep them past this call.
    sqlite3_reset(fStatement);
    sqlite3_clear_bindings(fStatement);
    // Judged only after the reset and the clearing, so that no binding points at the caller's
    // values when the error is raised.
    if (rc != SQLITE_DONE && rc != SQLITE_ROW) TKIVSQLiteDatabase::RaiseError(fConnection, rc, fSQL);
  }

private:
  // Held by reference: the connection must outlive the statement, so FreeQueries comes before
  // CloseConnection.
  TSQLiteConnection& fConnection;
  std::string fSQL;
  sqlite3_stmt* fStatement = nullptr;
};

// ---- Writer --------------------------------------------------------------------------------

namespace {

TMetaData VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }
TMetaData RootInfo(uint32_t pPid) { return {TKivColumns::RootFormatId(), pPid}; }
TMetaData VolumeFreeSpace() { return {VolumeFormatId(), 2}; }

// Tells which columns have a field of their own in FOLDERS or FILES. AddMetaData lists them in
// META_DATA but writes no element rows for them, since the value would then be stored twice.
bool IsTableColumn(const TMetaData& pColumn) {
  TViewType v;
  if (!TMetaDataHelperEx::AsViewType(pColumn, v)) return false;
  using enum TViewType;
  switch (v) {
  case vt_Name: case vt_Size: case vt_Allocated: case vt_Files: case vt_Folders: case vt_CreationDate:
  case vt_LastAccess: case vt_LastChange: case vt_Owner: case vt_Attributes: case vt_Extension: case vt_DisplayPath:
    return true;
  default: return false;
  }
}

// For these columns WriteElementMetaData stores the plain number as text instead of the formatted
// string.
bool IsNumericColumn(const TMetaData& pColumn) {
  if (pColumn == VolumeFreeSpace()) return true;
  TViewType v;
  if (!TMetaDataHelperEx::AsViewType(pColumn, v)) return false;
  using enum TViewType;
  switch (v) {
  case vt_SizeChange: case vt_Error: case vt_Percent: case vt_CompressionRate: case vt_AverageFileSize: case vt_CDSize:
  case vt_ADS: case vt_OfficeLastSaveDate:
    return true;
  default: return false;
  }
}

// The date columns are NOT NULL, so an unknown date is written as "0". Their REAL affinity makes
// SQLite store that text as the number 0. Known dates are given in local time.
std::string DateText(int64_t pFileTime) {
  if (pFileTime == 0 || pFileTime == TPlainValue::None) return "0";
  return TDateUtils::ToSQLString(TKivFileTime(static_cast<uint64_t>(pFileTime)).ToLocalDateTime());
}

// Stricter than DateText: a creation time also has to pass the validity check of CreationDateOf.
std::string CreationDateText(int64_t pFileTime) {
  if (!CreationDateOf(pFileTime).IsValid()) return "0";
  // Compared without time zone: a creation time that is not after the start of the day count is
  // no real date.
  if (TKivFileTime(static_cast<uint64_t>(pFileTime)).ToUTCDateTime() <= 0) return "0";
  return DateText(pFileTime);
}

// The folder a scan starts at is read from no listing, so it may come without dates: those of a
// scan of the disk are the folder's on disk, as a listing gives every other folder's. The dates of
// an opened scan file are what the file holds.
void FillRootDates(IHierarchicalElement& pElement, const std::string& pPath, TSQLParams& pParams, size_t pCreation,
                   size_t pLastAccess, size_t pLastChange) {
  Ref<IHierarchicalRoot> root = pElement.GetRoot();
  if (!root || root->GetState().Contains(TRootState::rsPreviousState) ||
      pElement.GetFolderState().Contains(TFolderState::fsIsXMLImport) || pPath.empty() || pPath[0] != '/')
    return;
  // BindCommon writes "0" for a date it can't tell, and this text is the mark looked for here.
  // FillRootDates therefore has to run after BindCommon and before the insert.
  auto missing = [&](size_t pIndex) {
    const auto* text = std::get_if<std::string>(&pParams[pIndex]);
    return text && *text == "0";
  };
  // The disk is asked only if at least one date is missing, and below only the missing ones are
  // replaced, so dates from the scan win.
  if (!missing(pCreation) && !missing(pLastAccess) && !missing(pLastChange)) return;
  const TFileDates dates = TFile::TryGetFileTimes(pPath);
  auto plain = [](TKivFileTime pTime) { return static_cast<int64_t>(pTime.Date); };
  if (missing(pCreation)) pParams[pCreation] = CreationDateText(plain(dates.Creation));
  if (missing(pLastAccess)) pParams[pLastAccess] = DateText(plain(dates.LastAccess));
  if (missing(pLastChange)) pParams[pLastChange] = DateText(plain(dates.LastChange));
}

// The bytes of a name or path for its raw column where they are no valid UTF-8; NULL otherwise.
TSQLValue RawBytes(const std::string& pText) {
  if (IsValidUtf8(pText)) return {};
  return pText;
}

std::string FilesNodePath(const std::string& pFolderPath) {
  return pFolderPath.empty() || pFolderPath.back() == '/' ? pFolderPath + "*.*" : pFolderPath + "/*.*";
}

void RemoveQuietly(const std::string& pPath) noexcept {
  // Without this check an empty path would lead to removing a file named "-journal" in the current
  // folder.
  if (pPath.empty()) return;
  ::unlink(pPath.c_str());
  ::unlink((pPath + "-journal").c_str());
}

} // namespace

TCustomSQLiteExport::TCustomSQLiteExport(std::string pFilePath, Ref<IKivProgressControl> pProgressControl)
    : fFilePath(std::move(pFilePath)), fProgressControl(std::move(pProgressControl)) {}

// An export that is abandoned before EndExport, for example by an exception in the walk, loses its
// temporary file here. After a successful EndExport the temporary path is empty, so the finished
// database stays untouched.
TCustomSQLiteExport::~TCustomSQLiteExport() { Dispose(); }

void TCustomSQLiteExport::Initialize() {
  // These two checks stand outside the try block: a second call must not reach Discard, which
  // would throw away the export already running.
  if (fConnection) throw EInvalidOperation("The export has already been initialized.");
  if (fFilePath.empty()) throw EInvalidArgumentValue("pFilePath", fFilePath, "The export needs a target file.");
  fParentFolders.clear();
  fMetaDataColumns.clear();
  fElementColumns.clear();
  fMetaDataWritten = fRootInfoWritten = fSaveComparedGrowth = false;
  try {
    std::string parent = TPath::GetParentFolder(fFilePath);
    if (!parent.empty()) CreateFolderPath(parent);
    // A device or FIFO gets the finished database's bytes; any other target is replaced by it.
    fOutput = std::make_unique<TOutputFile>(fFilePath, false, 0666, true);
    fTemporaryPath = fOutput->WorkPath();
    fConnection = TKIVSQLiteDatabase::ConnectToDatabase(fTemporaryPath, false, true, true);
    // Nobody opens the temporary before it takes the target's name, and the output syncs it once
    // before that rename: syncs and an on-disk journal on the way would only cost time. A failure
    // discards the whole temporary, so the journal only has to serve a rollback in this process.
    TKIVSQLiteDatabase::ExecuteQuery("PRAGMA synchronous=OFF; PRAGMA journal_mode=MEMORY;", *fConnection);
    CreateTables();
    // Both counters are raised before use, so the first folder and the first file get number 1. A
    // folder number of 0 is left to mean "no parent".
    fCurrentNSLeftValue = 0;
    fCurrentFileId = 0;
    // One transaction spans all rows up to EndExport. With a transaction for each row, SQLite
    // would have to finish a commit per element.
    fTransaction = std::make_unique<TKIVSQLiteTransaction>(*fConnection);
    CreateQueries();
  } catch (...) {
    // Releases whatever the failed steps have set up so far, the temporary file included, before
    // the caller sees the error.
    Discard();
    throw;
  }
}

void TCustomSQLiteExport::CreateTables() {
  // SQLite does not look for the referenced table when it creates a foreign key, so FILE_META_DATA
  // may be created before FILES.
  for (int ordinal = static_cast<int>(TExportTable::tbMetaData); ordinal >= 0; --ordinal) {
    auto table = static_cast<TExportTable>(ordinal);
    std::string name = SQLiteExportSQL::GetTableName(table);
    if (TKIVSQLiteDatabase::CheckTableExists(name, *fConnection)) {
      // A table that exists already is emptied and loses its indices. They are created at the end
      // of the export, and creating one under an existing name would fail.
      TKIVSQLiteDatabase::ExecuteQuery(TKIVSQLiteDatabase::GetDeleteSQL(Quoted(name), "1=1"), *fConnection);
      std::string drop = SQLiteExportSQL::GetDropIndicesSQL(table);
      if (!drop.empty()) TKIVSQLiteDatabase::ExecuteQuery(drop, *fConnection);
    } else {
      TKIVSQLiteDatabase::ExecuteQuery(SQLiteExportSQL::GetCreateTableSQL(table), *fConnection);
    }
  }
}

void TCustomSQLiteExport::CreateQueries() {
  auto make = [this](std::string pSQL) { return std::make_unique<TExportStatement>(*fConnection, std::move(pSQL)); };
  fInsertRootMetaDataQuery = make(SQLiteExportSQL::GetInsertRootMetaDataSQL());
  fInsertFolderQuery = make(SQLiteExportSQL::GetInsertFolderSQL());
  fInsertFileQuery = make(SQLiteExportSQL::GetInsertFileSQL());
  fUpdateNSRightQuery = make(SQLiteExportSQL::GetUpdateNSRightSQL());
  fInsertMetaDataQuery = make(SQLiteExportSQL::GetInsertMetaDataSQL());
  fInsertFolderMetaDataQuery = make(SQLiteExportSQL::GetInsertFolderMetaDataSQL());
  fInsertFileMetaDataQuery = make(SQLiteExportSQL::GetInsertFileMetaDataSQL());
}

void TCustomSQLiteExport::WriteRootMetaData(IHierarchicalRoot& pRoot) {
  auto formatted = [&](const TMetaData& c) { return pRoot.GetFormattedString(c); };
  auto plain = [&](const TMetaData& c) { return std::to_string(pRoot.GetPlainValue(c)); };
  // Property id and format id form the primary key of ROOT_META_DATA, so a column may stand in
  // this list only once. Sizes are taken as plain numbers rather than formatted texts, which
  // spares readers from parsing units.
  const std::pair<TMetaData, std::string> rows[] = {
      {VT(TViewType::vt_Name), formatted(VT(TViewType::vt_Name))},
      {VT(TViewType::vt_PathDelimiter), formatted(VT(TViewType::vt_PathDelimiter))},
      {TKivColumns::CurrentTime(), DateText(pRoot.GetPlainValue(TKivColumns::CurrentTime()))},
      {VT(TViewType::vt_Allocated), plain(VT(TViewType::vt_Allocated))},
      {VolumeFreeSpace(), plain(VolumeFreeSpace())},
      {VT(TViewType::vt_Files), formatted(VT(TViewType::vt_Files))},
      {VT(TViewType::vt_ProtocolPrefix), formatted(VT(TViewType::vt_ProtocolPrefix))},
      {RootInfo(105), formatted(RootInfo(105))},
      {RootInfo(102), plain(RootInfo(102))},
      {RootInfo(106), plain(RootInfo(106))},
      {VT(TViewType::vt_Version), TVersion::GetFileInfo(TFileInfoKey::fiFileVersion, "")},
  };
  for (const auto& [column, value] : rows)
    fInsertRootMetaDataQuery->Execute({static_cast<int64_t>(column.PropertyId), column.FormatId.ToString(), value});
}

void TCustomSQLiteExport::AddMetaData(const TMetaData& pColumn) {
  // Ids follow the order of the list and start at 1, so that 0 in fGrowthMetaDataId can mean "not
  // listed". For name, percent and size change the ids are 1, 2 and 3: percent becomes an element
  // column with id 2, and 3 is kept as the growth id.
  auto id = static_cast<int64_t>(fMetaDataColumns.size() + 1);
  fInsertMetaDataQuery->Execute({id, static_cast<int64_t>(pColumn.PropertyId), pColumn.FormatId.ToString()});
  fMetaDataColumns.push_back(pColumn);
  // Growth stays out of fElementColumns because WriteElementMetaData writes it separately. With
  // both, the second insert would break the primary key of the element's metadata table.
  if (pColumn == VT(TViewType::vt_SizeChange)) fGrowthMetaDataId = id;
  else if (!IsTableColumn(pColumn)) fElementColumns.push_back({pColumn, id, IsNumericColumn(pColumn)});
}

void TCustomSQLiteExport::WriteMetaDataList(const TMetaDataArray& pColumns) {
  // A column listed twice would break the list's unique key.
  TMetaDataArray columns = TMetaDataArrayHelper::Distinct(pColumns);
  // Reset before the loop, since the test after it takes a value other than 0 to mean that the
  // growth column was in the list.
  fGrowthMetaDataId = 0;
  for (const TMetaData& column : columns) {
    AddMetaData(column);
  }
  // Growth of a compared root is written although the set does not show it; a shown growth
  // column is written once, as a visible column.
  if (fGrowthMetaDataId != 0) fSaveComparedGrowth = true;
  else if (fSaveComparedGrowth) AddMetaData(VT(TViewType::vt_SizeChange));
  fMetaDataWritten = true;
}

// Gives the number of an open folder, or 0 if the element is null or not recorded. The start
// folder gets PARENT_ID 0 this way, which matches no folder row.
int64_t TCustomSQLiteExport::ParentNumber(const Ref<IHierarchicalElement>& pElement) const {
  if (!pElement) return 0;
  auto it = fParentFolders.find(pElement.Get());
  return it == fParentFolders.end() ? 0 : it->second.Number;
}

std::string TCustomSQLiteExport::FolderPath(IHierarchicalElement& pElement, const Ref<IHierarchicalElement>& pParent) {
  // With the parent open, the path is built from the parent's kept path. Otherwise the element
  // works out its full path itself.
  auto it = pParent ? fParentFolders.find(pParent.Get()) : fParentFolders.end();
  auto* element = dynamic_cast<TBaseHierarchicalElement*>(&pElement);
  if (it == fParentFolders.end() || !element) return pElement.GetFullPath();
  return element->GetFullPathUnder(PathOf(it->second));
}

std::string TCustomSQLiteExport::PathOf(const TOpenFolder& pFolder) const {
  // Open folders on one branch share a single string, of which each keeps just a length. If
  // fOpenPath is "/data/docs/a", a folder with PathLength 10 has the path "/data/docs". The length
  // is valid as long as the folder lies on the branch that fOpenPath describes.
  return pFolder.OwnPath ? *pFolder.OwnPath : fOpenPath.substr(0, pFolder.PathLength);
}

void TCustomSQLiteExport::BindCommon(IHierarchicalElement& pElement, TSQLParams& pParams, size_t pCreation,
                                     size_t pSize, size_t pAllocated, size_t pLastAccess, size_t pLastChange,
                                     size_t pOwner, size_t pAttributes) {
  // The positions are arguments because files and folders have these columns at different places:
  // the size, for example, is at 5 in both, but the creation time is at 4 for files and at 9 for
  // folders.
  pParams[pSize] = pElement.GetPlainValue(VT(TViewType::vt_Size));
  pParams[pAllocated] = pElement.GetPlainValue(VT(TViewType::vt_Allocated));
  pParams[pCreation] = CreationDateText(pElement.GetPlainValue(VT(TViewType::vt_CreationDate)));
  pParams[pLastAccess] = DateText(pElement.GetPlainValue(VT(TViewType::vt_LastAccess)));
  pParams[pLastChange] = DateText(pElement.GetPlainValue(VT(TViewType::vt_LastChange)));
  // Written whether or not the columns show the owner: readers of the file group by it. An
  // unknown owner is NULL.
  if (std::string owner = pElement.GetFormattedString(VT(TViewType::vt_Owner)); !owner.empty())
    pParams[pOwner] = std::move(owner);
  // Cast to a signed 32-bit number first, so a value with the top bit set is stored as negative:
  // 0x80000020 becomes -2147483616.
  pParams[pAttributes] = static_cast<int64_t>(static_cast<int32_t>(pElement.GetAttributes().Value));
}

void TCustomSQLiteExport::WriteElementMetaData(IHierarchicalElement& pElement, TExportStatement& pStatement,
                                               int64_t pKey) {
  // Adds one row per extra column. pKey is the number of the element's own row, which has to be
  // inserted first because the metadata tables refer to it.
  for (const TElementColumn& c : fElementColumns) {
    std::string value = c.Numeric ? std::to_string(pElement.GetPlainValue(c.Column)) : pElement.GetFormattedString(c.Column);
    pStatement.Execute({pKey, c.MetaDataId, std::move(value)});
  }
  // Growth is written last and from one place, whether the column was shown or was added for a
  // compared root.
  if (fSaveComparedGrowth && fGrowthMetaDataId != 0)
    pStatement.Execute({pKey, fGrowthMetaDataId, std::to_string(pElement.GetPlainValue(VT(TViewType::vt_SizeChange)))});
}

void TCustomSQLiteExport::ExportElement(const Ref<IHierarchicalElement>& pElement, int32_t pLevel,
                                        const TMetaDataArray& pColumns) {
  (void)pLevel;
  if (!fTransaction) throw EInvalidOperation("The export is not initialized.");
  if (!pElement) throw EArgumentNilException("pElement");
  IHierarchicalElement& element = *pElement;

  // Runs once, for the first element. Its columns hold for the whole export: pColumns of later
  // calls is not looked at.
  if (!fMetaDataWritten) {
    Ref<IHierarchicalRoot> root = element.GetRoot();
    if (root && element.GetFolderState().Contains(TFolderState::fsIsRoot)) {
      WriteRootMetaData(*root);
      fRootInfoWritten = true;
      // Has to be set before WriteMetaDataList, which decides by it whether to add a growth column
      // that is not shown.
      fSaveComparedGrowth = root->GetState().Contains(TRootState::rsCompared);
    }
    // Written for any first element: the element rows refer to the list.
    WriteMetaDataList(pColumns);
  }

  THierarchicalObjectType type = element.GetHierarchicalObjectType();
  if (type == THierarchicalObjectType::htFile) {
    ++fCurrentFileId;
    Ref<IHierarchicalElement> parent = element.GetParent();
    // The folder that holds the file, directly or through a "[Files]" node.
    Ref<IHierarchicalElement> holder = parent && fParentFolders.contains(parent.Get()) ? parent
                                       : parent                                     ? parent->GetParent()
                                                                                    : nullptr;
    // Files below a "[Files]" node thus get the number of the folder that owns the node, not that
    // of the node's own row.
    const int64_t folder = ParentNumber(holder);
    std::string holderPath;
    std::optional<TKnownFullPath> known;
    if (auto it = holder ? fParentFolders.find(holder.Get()) : fParentFolders.end(); it != fParentFolders.end()) {
      holderPath = PathOf(it->second);
      known.emplace(holder.Get(), holderPath);
    }
    // The indices follow KIV_FILE_INSERT_COLUMNS. Slots that are not filled, such as an unknown
    // owner, are written as NULL.
    TSQLParams p(13);
    p[0] = fCurrentFileId;
    p[1] = element.GetObjectName();
    // The number of a folder is its FO_ID and its NS_LEFT alike, so the same value serves
    // PARENT_ID and PARENT_NS_LEFT. The second is what the range conditions and the indices 2 to 5
    // of FILES work on.
    p[2] = folder;
    p[3] = folder;
    p[11] = element.GetFormattedString(VT(TViewType::vt_Extension));
    p[12] = RawBytes(std::get<std::string>(p[1]));
    BindCommon(element, p, 4, 5, 6, 7, 8, 9, 10);
    // Bit 12 marks p[12], the raw name, as a blob. Without it the bytes would be bound as text and
    // the invalid ones replaced, which would defeat the column.
    fInsertFileQuery->Execute(p, uint64_t{1} << 12);
    WriteElementMetaData(element, *fInsertFileMetaDataQuery, fCurrentFileId);
  } else {
    // "[Files]" nodes come through this branch too and use up a number, so the numbers of real
    // folders can have gaps.
    ++fCurrentNSLeftValue;
    // The indices follow KIV_FOLDER_INSERT_COLUMNS.
    TSQLParams p(17);
    p[0] = fCurrentNSLeftValue;
    p[1] = ParentNumber(element.GetParent());
    p[2] = fCurrentNSLeftValue;
    // A new folder starts with a range that holds only itself. EndFolder widens it later, once
    // folders below it are done.
    p[3] = fCurrentNSLeftValue;
    p[4] = element.GetObjectName();
    p[7] = element.GetPlainValue(VT(TViewType::vt_Files));
    p[8] = element.GetPlainValue(VT(TViewType::vt_Folders));
    Ref<IHierarchicalElement> parent = element.GetParent();
    std::string path = FolderPath(element, parent);
    // A "[Files]" node has its folder's path; its row is named as the program names the node
    // (the folder's path and "*.*"), so that every row has a path of its own.
    if (type == THierarchicalObjectType::htFileCollection) {
      auto it = parent ? fParentFolders.find(parent.Get()) : fParentFolders.end();
      p[14] = FilesNodePath(it != fParentFolders.end() ? PathOf(it->second) : path);
    } else {
      p[14] = path;
    }
    // Both raw columns are taken from the values bound as name and path, so they stay NULL for the
    // usual case of valid UTF-8. For a "[Files]" node the raw path includes the "*.*".
    p[15] = RawBytes(std::get<std::string>(p[4]));
    p[16] = RawBytes(std::get<std::string>(p[14]));
    {
      // This object lives until the element's metadata is written. Its block ends before the path
      // is moved away below.
      TKnownFullPath known(&element, path);
      BindCommon(element, p, 9, 5, 6, 10, 11, 12, 13);
      if (element.GetFolderState().Contains(TFolderState::fsIsRoot)) FillRootDates(element, path, p, 9, 10, 11);
      fInsertFolderQuery->Execute(p, uint64_t{1} << 15 | uint64_t{1} << 16);
      WriteElementMetaData(element, *fInsertFolderMetaDataQuery, fCurrentNSLeftValue);
    }
    // Only real folders are recorded as open. ExportElement relies on this for files: a parent
    // that is not found is taken for a "[Files]" node, and the search goes on with its parent.
    if (type == THierarchicalObjectType::htFolder) {
      TOpenFolder folder;
      folder.Number = fCurrentNSLeftValue;
      auto it = parent ? fParentFolders.find(parent.Get()) : fParentFolders.end();
      // Decides whether the folder may share fOpenPath. Without a known parent it may only if no
      // folder is recorded yet. Otherwise the parent must share it too, and the new path must
      // begin with the parent's. "/data/docs" below "/data" passes, and the first 5 characters
      // still give "/data" afterwards.
      const bool extends = it == fParentFolders.end()
                               ? fParentFolders.empty()
                               : !it->second.OwnPath && path.size() >= it->second.PathLength &&
                                     path.compare(0, it->second.PathLength, fOpenPath, 0, it->second.PathLength) == 0;
      if (extends) {
        folder.PathLength = path.size();
        fOpenPath = std::move(path);
      } else {
        // A path that does not continue the parent's gets a string of its own, so fOpenPath stays
        // right for the folders that share it. Folders below this one then keep their own paths as
        // well.
        folder.OwnPath = std::move(path);
      }
      fParentFolders[pElement.Get()] = std::move(folder);
    }
  }
}

void TCustomSQLiteExport::EndFolder(const Ref<IHierarchicalElement>& pElement) {
  if (!fTransaction) throw EInvalidOperation("The export is not initialized.");
  // Null and elements that are no folders are passed over without an error, so the walk can call
  // this for whatever it finishes.
  if (!pElement || !pElement->IsFolder()) return;
  // The parent's range is stretched to the last number written so far, so it holds every file
  // below it; folders without exported children at the end of a subtree may stay outside.
  int64_t parent = ParentNumber(pElement->GetParent());
  // Must run after the whole subtree is written and before the next sibling, since the counter
  // then holds the last number below the parent. With root 1, A 2 and B 3 inside A, ending B sets
  // the right bound of A to 3, and ending A sets that of the root to 3.
  if (parent != 0) fUpdateNSRightQuery->Execute({fCurrentNSLeftValue, parent});
  fParentFolders.erase(pElement.Get());
}

bool TCustomSQLiteExport::Cancelled() { return fProgressControl && fProgressControl->IsCancellationRequested(); }

bool TCustomSQLiteExport::EndExport() {
  if (!fTransaction) throw EInvalidOperation("The export is not initialized.");
  // Asked before anything is made final: a cancelled export is dropped as a whole and leaves the
  // target as it was.
  if (Cancelled()) {
    Discard();
    return false;
  }
  try {
    // The statements go first because they still belong to the connection that is closed further
    // down.
    FreeQueries();
    // SQLite refuses VACUUM inside a transaction, so the rows have to be committed before the
    // compaction.
    fTransaction->Commit();
    fTransaction.reset();
    // The compaction copies the tables only; the indices made after it are built compact by
    // their sort, instead of being copied row by row. Its journal would hold the whole file.
    TKIVSQLiteDatabase::ExecuteQuery("PRAGMA journal_mode=OFF; VACUUM;", *fConnection);
    {
      // A separate transaction, so that all indices are written with one commit.
      TKIVSQLiteTransaction indices(*fConnection);
      for (int ordinal = static_cast<int>(TExportTable::tbMetaData); ordinal >= 0; --ordinal) {
        std::string sql = SQLiteExportSQL::GetCreateIndicesSQL(static_cast<TExportTable>(ordinal));
        if (!sql.empty()) TKIVSQLiteDatabase::ExecuteQuery(sql, *fConnection);
      }
      indices.Commit();
    }
    // The connection is closed before the file is handed over, so SQLite no longer has it open
    // when it takes the target's place.
    TKIVSQLiteDatabase::CloseConnection(fConnection);
    ::unlink((fTemporaryPath + "-journal").c_str());
    fOutput->Commit();
  } catch (...) {
    Discard();
    throw;
  }
  // With the temporary path cleared, the Discard in the destructor finds no file to remove.
  fOutput.reset();
  fTemporaryPath.clear();
  fParentFolders.clear();
  return true;
}

void TCustomSQLiteExport::FreeQueries() noexcept {
  fInsertRootMetaDataQuery.reset();
  fInsertFolderQuery.reset();
  fInsertFileQuery.reset();
  fUpdateNSRightQuery.reset();
  fInsertMetaDataQuery.reset();
  fInsertFolderMetaDataQuery.reset();
  fInsertFileMetaDataQuery.reset();
}

// Runs after a failure, on cancellation and from the destructor, also when the export is complete,
// so it has to cope with members that are unset or already released. The order matters:
// statements, transaction, connection, and only then the file they worked on.
void TCustomSQLiteExport::Discard() noexcept {
  FreeQueries();
  if (fTransaction) fTransaction->Rollback();
  fTransaction.reset();
  TKIVSQLiteDatabase::CloseConnection(fConnection);
  RemoveQuietly(fTemporaryPath);
  fOutput.reset();
  fTemporaryPath.clear();
  fParentFolders.clear();
}

void TCustomSQLiteExport::Dispose() noexcept { Discard(); }

// ---- Walk ----------------------------------------------------------------------------------

TMetaDataArray GetSQLiteExportColumns(const Ref<IViewTypeColumns>& pColumns) {
  TMetaDataArray result;
  // No column set, or none visible for this target, gives an empty list. The export then still
  // works and writes the table columns without extra metadata. Duplicates are left in, as
  // WriteMetaDataList drops them.
  if (!pColumns) return result;
  Ref<IEnumerable<Ref<IColumn>>> visible = pColumns->GetVisibleEnumerator(TMediaType::cmSQLite);
  if (!visible) return result;
  Ref<IEnumerator<Ref<IColumn>>> e = visible->GetEnumerator();
  while (e && e->MoveNext())
    if (Ref<IColumn> column = e->GetCurrent()) result.push_back(column->GetMetaData());
  return result;
}

bool ExportToSQLite(const Ref<IHierarchicalElement>& pStartElement, const std::string& pFilePath,
                    const TMetaDataArray& pColumns, const Ref<IKivProgressControl>& pProgressControl,
                    const std::optional<TRecursionLevel>& pLevel) {
  if (!pStartElement) throw EArgumentNilException("pStartElement");
  TMetaDataCache::TNoAsyncScope noAsync;
  const TRecursionLevel level = pLevel ? *pLevel : TRecursionLevel::Unrestricted();
  // A local object, so an exception anywhere in the walk discards the unfinished database on the
  // way out.
  TCustomSQLiteExport writer(pFilePath, pProgressControl);
  writer.Initialize();

  // One level of the walk: an element whose row is written and the enumerator that stands at its
  // next child.
  struct TFrame {
    Ref<IHierarchicalElement> Element;
    Ref<IEnumerator<Ref<IHierarchicalElement>>> Children;
    // Decides whether the folder is ended in the writer. A folder that gave no child does not
    // stretch its parent's range.
    bool ChildExported = false;
    // Where the files are listed: the files the scan counted here and those listed now.
    int64_t Counted = -1;
    int64_t Listed = 0;
  };
  // The files are listed from the disk after the scan: folders whose files changed since then are
  // named, since their rows no longer add up to the totals the scan gave them.
  TListedFilesCheck check(pStartElement, level);
  const bool withFiles = level.HierarchicalObjectTypes.Contains(THierarchicalObjectType::htFile);
  // Asks for the children of an element with a filter that depends on its kind. The filter is
  // changed in a copy of the level, so one folder does not affect the next.
  auto request = [&](const Ref<IHierarchicalElement>& pElement) -> TChildrenFuture {
    THierarchicalObjectType type = pElement->GetHierarchicalObjectType();
    if (type == THierarchicalObjectType::htFile) return nullptr;
    // The files of a folder with sub-folders are written once, below its "[Files]" node.
    TRecursionLevel childLevel = level;
    THierarchicalObjectTypes& types = childLevel.HierarchicalObjectTypes;
    // A "[Files]" node lists files or, if these are not wanted, nothing. A folder with such a node
    // leaves them out. If the level has no "[Files]" nodes, the files are listed directly below
    // their folder.
    if (type == THierarchicalObjectType::htFileCollection)
      types = types.Contains(THierarchicalObjectType::htFile) ? THierarchicalObjectTypes{THierarchicalObjectType::htFile}
                                                              : THierarchicalObjectTypes{};
    else if (types.Contains(THierarchicalObjectType::htFileCollection))
      if (Ref<IFolderData> folder = Query<IFolderData>(pElement); folder && folder->GetFilesNode())
        types.Exclude(THierarchicalObjectType::htFile);
    return pElement->GetEnumeratorFiltered(childLevel);
  };
  auto valueOf = [](const TChildrenFuture& pFuture) -> Ref<IEnumerator<Ref<IHierarchicalElement>>> {
    return pFuture ? pFuture->GetValue() : nullptr;
  };
  // The elements whose children are files: their listings are read ahead.
  auto listsFiles = [&](const Ref<IHierarchicalElement>& pElement) {
    // The read-ahead and open have to judge by this same test: open takes a prepared listing for
    // exactly the elements that pass it.
    if (!withFiles) return false;
    THierarchicalObjectType type = pElement->GetHierarchicalObjectType();
    return type == THierarchicalObjectType::htFileCollection ||
           (type == THierarchicalObjectType::htFolder && pElement->GetPlainValue(VT(TViewType::vt_Folders)) == 0);
  };
  // The callbacks refer to the lambdas and the check above. Being declared after them, the
  // read-ahead is destroyed first and can't call into something already gone.
  std::optional<TFolderFilesReadAhead> ahead;
  if (withFiles)
    ahead.emplace(
        pStartElement,
        [&](const Ref<IHierarchicalElement>& pElement) {
          // Returns the children that can have children themselves, in the order of the walk, so
          // the read-ahead can look for the folders to come.
          std::vector<Ref<IHierarchicalElement>> folders;
          auto children = valueOf(request(pElement));
          while (children && children->MoveNext())
            if (Ref<IHierarchicalElement> child = children->GetCurrent();
                child && child->GetHierarchicalObjectType() != THierarchicalObjectType::htFile)
              folders.push_back(std::move(child));
          return folders;
        },
        listsFiles,
        [&](const Ref<IHierarchicalElement>& pElement) {
          // The scan's count is read before the files are asked for, because listing them can
          // change the totals of the element. The branch in open without read-ahead keeps the same
          // order.
          const int64_t counted = check.Counted(*pElement);
          TChildrenFuture files = request(pElement);
          // The listing is also taken (filtered and copied) on the pool, not by the walk; one
          // that is complete already (the files the scan kept) needs no job.
          if (files && files->GetStatus() != TTaskStatus::Completed)
            files = TFuture<Ref<IEnumerator<Ref<IHierarchicalElement>>>>::CreateAndQueue(
                [files] { return files->GetValue(); });
          return TFolderListing{files, counted};
        });
  auto cancelled = [&] { return pProgressControl && pProgressControl->IsCancellationRequested(); };
  auto step = [&] {
    if (pProgressControl) pProgressControl->StepIt(1, {}, {});
  };
  // Gets the children of an element ready before its row is written. An element without children
  // to list has a null enumerator, which the loop treats like a finished one.
  auto open = [&](const Ref<IHierarchicalElement>& pElement) {
    TFrame frame{pElement, nullptr};
    if (ahead && listsFiles(pElement)) {
      TFolderListing listing = ahead->Take(pElement);
      frame.Counted = listing.Counted;
      frame.Children = valueOf(listing.Children);
    } else {
      frame.Counted = check.Counted(*pElement);
      frame.Children = valueOf(request(pElement));
    }
    return frame;
  };
  auto close = [&](const TFrame& pFrame) { check.Compare(*pFrame.Element, pFrame.Counted, pFrame.Listed); };

  // An explicit stack: scanned trees can be deeper than the call stack allows.
  // A folder's files are listed before its row is written, so that the row gives the totals of
  // the files that follow it.
  std::vector<TFrame> stack;
  if (!cancelled()) {
    // On a cancellation before the start nothing is pushed, the loop below is skipped, and
    // EndExport drops the empty database.
    TFrame frame = open(pStartElement);
    writer.ExportElement(pStartElement, 0, pColumns);
    step();
    stack.push_back(std::move(frame));
  }
  while (!stack.empty() && !cancelled()) {
    // This reference is valid only until the next push_back, which may move the frames in memory.
    // The branches that push go on with the next round at once.
    TFrame& top = stack.back();
    if (top.Children && top.Children->MoveNext()) {
      Ref<IHierarchicalElement> child = top.Children->GetCurrent();
      if (!child) continue;
      top.ChildExported = true;
      // The start element has level 0. Its children are met with one frame on the stack and get
      // level 1.
      const int32_t level = static_cast<int32_t>(stack.size());
      // A file has no children to walk.
      if (child->GetHierarchicalObjectType() == THierarchicalObjectType::htFile) {
        // Counts just the files written directly below this element, to be compared with the
        // scan's count when the frame is closed.
        ++top.Listed;
        writer.ExportElement(child, level, pColumns);
        step();
        continue;
      }
      TFrame frame = open(child);
      writer.ExportElement(child, level, pColumns);
      step();
      stack.push_back(std::move(frame));
      continue;
    }
    // Reached when the children are used up, so the whole subtree is written, as EndFolder
    // requires.
    if (top.ChildExported) writer.EndFolder(top.Element);
    close(top);
    stack.pop_back();
  }
  // A cancelled walk ends here too: the loop stops with frames left on the stack, and EndExport
  // discards the database and returns false.
  if (!writer.EndExport()) return false;
  // The changed folders are dealt with only once the database is in place, so a cancelled or
  // failed export does not get this far.
  check.Check(pFilePath);
  return true;
}

} // namespace kiv
