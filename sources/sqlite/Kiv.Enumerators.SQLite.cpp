/*
 * Reads a scan that was exported to an SQLite file back as an enumerator, so that a saved tree is
 * walked like a live source. A shared database object checks the file when it is opened, keeps its
 * column ids, root values and top folder, and gives each thread its own connection. An enumerator
 * belongs to one folder: until the first Next it answers for that folder itself, then for the
 * children, sub-folders before files. The getters read the current row by position, and folder
 * statistics are queried over the NS_LEFT to NS_RIGHT range.
 */
#include "sources/sqlite/Kiv.Enumerators.SQLite.h"

#include "history/Kiv.Hierarchical.Exporting.SQLite.h"
#include "lib/core/Kiv.DateUtils.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/io/Kiv.Net.URL.h"
#include "lib/io/Kiv.PathUtils.h"
#include "model/Kiv.FileAge.h"
#include "model/Kiv.RaziRovorAzidodovir.SizeArrays.h"
#include "scan/engine/Kiv.RaziRovorAzidodovir.TopSizeList.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "sources/sqlite/Kiv.SQLite.Root.h"

#include <sqlite3.h>

#include <cmath>
#include <cstdlib>
#include <sys/stat.h>

namespace kiv {

namespace {

using V = TViewType;

TMetaData VT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// The folder columns of the reader's selects: the fifteen the getters read by position, then the
// bytes of a name or path that is no UTF-8.
enum TFolderField {
  // The order must match the column list of FolderSelect, since the getters read by position:
  // foFullPath is 14 and has to stay the fifteenth column there. The first four also match
  // EntrySelect, which lets EntryOf read rows of both.
  foId,
  foParentId,
  foNSLeft,
  foNSRight,
  foName,
  foRealSize,
  foAllocatedSize,
  foFileCount,
  foFolderCount,
  foCreationTime,
  foLastAccessedTime,
  foLastModifiedTime,
  foOwner,
  foAttributes,
  foFullPath,
  foRawName,
  foRawPath
};
// The same pact with FilesSelect: fiParentFullPath is 12 and fiRawParentPath 14, the two columns
// that come from the joined folder and not from the file's own row.
enum TFileField {
  fiId,
  fiName,
  fiParentId,
  fiParentNSLeft,
  fiCreationTime,
  fiRealSize,
  fiAllocatedSize,
  fiLastAccessedTime,
  fiLastModifiedTime,
  fiOwner,
  fiAttributes,
  fiFileType,
  fiParentFullPath,
  fiRawName,
  fiRawParentPath
};

// Every text of a statement is made of column and table names and integers; the one outside
// text, a folder's path, is bound.
std::string FolderSelect(const char* pKeyColumn, int64_t pValue) {
  // The key column decides what is listed: FO_ID gives the one folder with that id, PARENT_ID the
  // folders directly below it. No order is asked for, so callers must not rely on one.
  return Format("SELECT  %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s, %s FROM %s WHERE %s = %d",
                {"FO_ID",         "PARENT_ID",     "NS_LEFT",           "NS_RIGHT",
                 "FOLDER_NAME",   "REAL_SIZE",     "ALLOCATED_SIZE",    "FILE_COUNT",
                 "FOLDER_COUNT",  "CREATION_TIME", "LASTACCESSED_TIME", "LASTMODIFIED_TIME",
                 "OWNER",         "ATTRIBUTES",    "FULL_PATH",         "RAW_FOLDER_NAME",
                 "RAW_FULL_PATH", "FOLDERS",       pKeyColumn,          pValue});
}

std::string FilesSelect(int64_t pFolderId, std::optional<int64_t> pOnlyFile) {
  // The join gives each file row the path of its folder, from which GetFullPath builds the file's
  // own.
  std::string sql =
      Format("SELECT fi.%s, fi.%s, fi.%s, fi.%s, fi.%s, fi.%s, fi.%s, fi.%s, fi.%s, fi.%s, fi.%s, fi.%s, fo.%s, "
             "fi.%s, fo.%s  FROM %s fi JOIN %s fo ON fi.%s = fo.%s WHERE fo.%s = %d",
             {"FI_ID",
              "FILE_NAME",
              "PARENT_ID",
              "PARENT_NS_LEFT",
              "CREATION_TIME",
              "REAL_SIZE",
              "ALLOCATED_SIZE",
              "LASTACCESSED_TIME",
              "LASTMODIFIED_TIME",
              "OWNER",
              "ATTRIBUTES",
              "FILETYPE",
              "FULL_PATH",
              "RAW_FILE_NAME",
              "RAW_FULL_PATH",
              "FILES",
              "FOLDERS",
              "PARENT_ID",
              "FO_ID",
              "FO_ID",
              pFolderId});
  // LocateFile narrows the select to one file this way. The folder condition stays, so a file id
  // from another folder finds no row.
  if (pOnlyFile) sql += Format(" AND fi.%s = %d", {"FI_ID", *pOnlyFile});
  return sql;
}

std::string EntrySelect() {
  // The text ends after WHERE: the caller has to append the condition.
  return Format("SELECT  %s, %s, %s, %s FROM %s WHERE ", {"FO_ID", "PARENT_ID", "NS_LEFT", "NS_RIGHT", "FOLDERS"});
}

THierarchicalDatabaseEntry EntryOf(const TSQLiteQuery& pQuery) {
  // Reads positions 0 to 3, so a select passed in must begin with the id, the parent id and the
  // two bounds.
  return THierarchicalDatabaseEntry::Create(
      "FOLDERS", static_cast<int32_t>(pQuery.AsInt64(0)), static_cast<int32_t>(pQuery.AsInt64(1)),
      static_cast<int32_t>(pQuery.AsInt64(2)), static_cast<int32_t>(pQuery.AsInt64(3)));
}

// The bytes of the raw column where the file keeps them (a name that is no UTF-8), else the text.
std::string TextOrRaw(const TSQLiteQuery& pQuery, int pText, int pRaw) {
  // The test of the field count lets a select without the raw column pass, and the text is taken
  // then.
  if (pRaw < pQuery.FieldCount() && !pQuery.IsNull(pRaw)) return pQuery.AsString(pRaw);
  return pQuery.AsString(pText);
}

bool ParseColumnId(const std::string& pGuid, int64_t pPropertyId, TMetaData& pColumn) {
  TGUID format;
  // The property number is read as 64 bits but kept as 32, so a value outside that range is
  // refused instead of cut. On failure pColumn keeps what it held.
  if (!TGUID::TryParse(pGuid, format) || pPropertyId < 0 || pPropertyId > UINT32_MAX) return false;
  pColumn = TMetaData{format, static_cast<uint32_t>(pPropertyId)};
  return true;
}

bool IsProductViewType(const TMetaData& pColumn) {
  // Only the answer counts here: the view type that was found is dropped.
  V v;
  return TMetaDataHelperEx::AsViewType(pColumn, v);
}

// A "[Files]" row stands for the node that holds a folder's files beside its sub-folders: the
// tree makes that node itself, so the row is no folder to list.
bool IsFilesNodeRow(const TSQLiteQuery& pQuery, const std::string& pDelimiter) {
  std::string path = pQuery.AsString(foFullPath);
  return path.ends_with("*.*") && !path.ends_with(pDelimiter);
}

std::optional<int64_t> ParseId(std::string_view pText) {
  while (!pText.empty() && pText.front() == ' ') pText.remove_prefix(1);
  // Text that is empty or all spaces is no id, and neither is one with a sign or a trailing
  // letter, such as "-1" or "12a".
  if (pText.empty()) return std::nullopt;
  int64_t value = 0;
  for (char c : pText) {
    if (c < '0' || c > '9') return std::nullopt;
    value = value * 10 + (c - '0');
    // Checked after each digit, so the 64-bit value cannot overflow however long the text is.
    // 2147483647 is the largest id accepted.
    if (value > INT32_MAX) return std::nullopt;
  }
  return value;
}

bool IsRegularFile(const std::string& pPath) {
  struct stat info {};
  // A link is followed to its target, while a missing path or a directory gives false.
  return ::stat(pPath.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

} // namespace

// ---- The opened file -------------------------------------------------------------------------

TSQLiteConnectionPtr TSQLiteExportDatabase::Connect(const std::string& pPath) {
  sqlite3* handle = nullptr;
  // Read-only: reading a scan back never changes the file, nor makes a journal beside it.
  int rc = sqlite3_open_v2(pPath.c_str(), &handle, SQLITE_OPEN_READONLY | SQLITE_OPEN_FULLMUTEX, nullptr);
  if (rc != SQLITE_OK) {
    // SQLite may hand out a handle even when opening fails. It holds the message, which is copied
    // before the handle is closed, and closing a null handle does nothing.
    std::string message = handle ? sqlite3_errmsg(handle) : sqlite3_errstr(rc);
    sqlite3_close_v2(handle);
    throw ESQLiteNativeException(Format("The saved scan \"%s\" cannot be opened: %s", {pPath, message}),
                                 TFDCommandExceptionKind::ekOther, rc);
  }
  // The reader waits this long for a lock held by another connection before a query fails as busy.
  sqlite3_busy_timeout(handle, TKIVSQLiteDatabase::BusyTimeout);
  sqlite3_extended_result_codes(handle, 1);
  return std::make_unique<TSQLiteConnection>(handle, pPath);
}

namespace {

// The order decides which table the message names when several are missing.
const char* const cExportTables[] = {"META_DATA", "FILE_META_DATA", "FOLDER_META_DATA",
                                     "FILES",     "FOLDERS",        "ROOT_META_DATA"};

// Empty when the file is a scan export; else what it lacks.
std::string CheckExport(TSQLiteConnection& pConnection) {
  for (const char* table : cExportTables)
    if (!TKIVSQLiteDatabase::CheckTableExists(table, pConnection))
      return Format("it is no saved scan: the table %s is missing", {table});
  // The tables alone are not enough: an export without root values or without folders has nothing
  // to start from.
  if (!TKIVSQLiteDatabase::CheckTableHasData("ROOT_META_DATA", pConnection))
    return "it is no saved scan: it holds no scan";
  if (!TKIVSQLiteDatabase::CheckTableHasData("FOLDERS", pConnection)) return "it is no saved scan: it holds no folders";
  return {};
}

} // namespace

bool TSQLiteExportDatabase::IsValidDatabase(const std::string& pPath) {
  // The connection opened for the check is closed again on return. Only engine errors count as
  // "not valid"; other exceptions reach the caller.
  try {
    TSQLiteConnectionPtr connection = Connect(pPath);
    return CheckExport(*connection).empty();
  } catch (const EFDDBEngineException&) {
    return false;
  }
}

std::shared_ptr<const TSQLiteExportDatabase> TSQLiteExportDatabase::Open(const std::string& pPath) {
  // The object is filled while this thread alone holds it and is handed out as const, so the plain
  // fields need no lock afterwards. What is filled later, the connections, the groups and the path
  // index, has its own guard.
  std::shared_ptr<TSQLiteExportDatabase> database(new TSQLiteExportDatabase());
  database->fPath = pPath;
  TSQLiteConnectionPtr connection = Connect(pPath);
  try {
    // Thrown inside the try on purpose: the handler below puts the path of the file in front of
    // the reason.
    if (std::string problem = CheckExport(*connection); !problem.empty()) throw EDatabaseError(problem);
    {
      TSQLiteQueryPtr rows = TKIVSQLiteDatabase::OpenQuery(
          Format("SELECT %s, %s, %s FROM %s", {"META_DATA_ID", "REFERENCE_ID", "GUID", "META_DATA"}), *connection);
      for (; !rows->Eof(); rows->Next()) {
        TMetaData column;
        // A row whose GUID cannot be read is left out. Values that refer to its id later get an
        // empty column in LoadMetaData.
        if (ParseColumnId(rows->AsString(2), rows->AsInt64(1), column))
          database->fMetaDataIDs[static_cast<int32_t>(rows->AsInt64(0))] = column;
      }
    }
    {
      // This select has another order than the one above: property number, GUID, then value.
      TSQLiteQueryPtr rows = TKIVSQLiteDatabase::OpenQuery(SQLiteExportSQL::GetRootMetaDataSelectSQL(), *connection);
      for (; !rows->Eof(); rows->Next()) {
        TMetaData column;
        if (!ParseColumnId(rows->AsString(1), rows->AsInt64(0), column)) continue;
        std::string value = rows->AsString(2);
        // Three values are also kept in fields of their own, as paths and dates depend on them. An
        // empty delimiter is ignored and leaves the default in place.
        if (column == VT(V::vt_ProtocolPrefix)) database->fProtocolPrefix = value;
        else if (column == VT(V::vt_Version)) database->fVersion = value;
        else if (column == VT(V::vt_PathDelimiter) && !value.empty()) database->fPathDelimiter = value;
        database->fRootMetaData.emplace_back(column, std::move(value));
      }
    }
    // An export whose columns are all table columns has no rows of values: no item needs asking.
    auto hasRows = [&](const char* pTable) {
      return !TKIVSQLiteDatabase::OpenQuery(Format("SELECT 1 FROM %s LIMIT 1", {pTable}), *connection)->Eof();
    };
    database->fHasFolderMetaData = hasRows("FOLDER_META_DATA");
    database->fHasFileMetaData = hasRows("FILE_META_DATA");
    // The top folder is the row with FO_ID 1, and an export without it is refused.
    TSQLiteQueryPtr top = TKIVSQLiteDatabase::OpenQuery(FolderSelect("FO_ID", 1), *connection);
    if (top->Eof()) throw EDatabaseError("it is no saved scan: its top folder is missing");
    database->fTopFolder = EntryOf(*top);
    // Kept with the database because paths relative to the scan are completed with it in
    // FindFolderEntry.
    database->fTopFolderPath = TextOrRaw(*top, foFullPath, foRawPath);
  } catch (const EFDDBEngineException& e) {
    // SQLite's own words for what is wrong with the file, without the statement that found it.
    throw EDatabaseError(Format("The saved scan \"%s\" cannot be read: %s", {pPath, sqlite3_errstr(e.ErrorCode)}));
  } catch (const EDatabaseError& e) {
    throw EDatabaseError(Format("The saved scan \"%s\" cannot be read: %s", {pPath, e.Message()}));
  }
  // The opening thread keeps the connection it has.
  database->fConnections.emplace(std::this_thread::get_id(), std::move(connection));
  return database;
}

TSQLiteConnection& TSQLiteExportDatabase::Connection() const {
  // Each thread gets one connection, opened at its first query and kept as long as the database
  // object, so a caller may hold the reference.
  const std::thread::id self = std::this_thread::get_id();
  {
    std::lock_guard lock(fConnectionsLock);
    if (auto it = fConnections.find(self); it != fConnections.end()) return *it->second;
  }
  // Opened outside the lock so that other threads are not held up. No second connection for this
  // id can appear meanwhile, since only the thread itself adds it.
  TSQLiteConnectionPtr connection = Connect(fPath);
  std::lock_guard lock(fConnectionsLock);
  return *fConnections.emplace(self, std::move(connection)).first->second;
}

std::shared_ptr<const TSQLiteExportDatabase::TGroups> TSQLiteExportDatabase::Groups(bool pOwners, int64_t pLeft,
                                                                                    int64_t pRight) const {
  // Results are kept per kind and range. A null result is kept as well, so a range known to lack
  // the key is not queried again.
  const auto key = std::make_tuple(pOwners, pLeft, pRight);
  {
    std::lock_guard lock(fGroupsLock);
    if (auto it = fGroups.find(key); it != fGroups.end()) return it->second;
  }
  std::string sql = pOwners ? SQLiteExportSQL::GetOwnerStatisticsSQL(pLeft, pRight)
                            : SQLiteExportSQL::GetExtensionStatisticsSQL(pLeft, pRight);
  TSQLiteQueryPtr rows = TKIVSQLiteDatabase::OpenQuery(sql, Connection());
  auto groups = std::make_shared<TGroups>();
  bool keyless = false;
  // Files of no known owner are left out of the owners' statistics rather than taking them all;
  // a range whose files all lack the key has none.
  for (; !rows->Eof(); rows->Next()) {
    // The row with a null key gathers the files without owner or extension. If it comes beside a
    // row for "alice", only "alice" is returned.
    if (rows->IsNull(0)) keyless = true;
    else groups->push_back({rows->AsString(0), rows->AsInt64(1), rows->AsInt64(2), rows->AsInt64(3)});
  }
  // Null and empty differ: null means that there were files but none had the key, empty that the
  // query gave no rows.
  if (keyless && groups->empty()) groups.reset();
  std::lock_guard lock(fGroupsLock);
  // Two threads may have run the same query at once. The first result stored wins and both callers
  // get that one.
  return fGroups.emplace(key, std::move(groups)).first->second;
}

THierarchicalDatabaseEntry TSQLiteExportDatabase::FolderEntryById(int64_t pId) const {
  TSQLiteQueryPtr row = TKIVSQLiteDatabase::OpenQuery(EntrySelect() + Format("%s = %d", {"FO_ID", pId}), Connection());
  // An unknown id gives a default entry, which callers tell apart with Found().
  return row->Eof() ? THierarchicalDatabaseEntry{} : EntryOf(*row);
}

THierarchicalDatabaseEntry TSQLiteExportDatabase::FolderEntryByPath(const std::string& pPath) const {
  // The file has no index on the paths: one pass keeps the hash of every folder's path with its id,
  // so that each folder the tree opens is one look-up by id instead of a pass over all folders.
  std::call_once(fPathIndexBuilt, [this] {
    TSQLiteQueryPtr rows = TKIVSQLiteDatabase::OpenQuery(
        Format("SELECT %s, %s, %s FROM %s", {"FO_ID", "FULL_PATH", "RAW_FULL_PATH", "FOLDERS"}), Connection());
    for (; !rows->Eof(); rows->Next())
      fPathIndex.emplace(std::hash<std::string>{}(TextOrRaw(*rows, 1, 2)), static_cast<int32_t>(rows->AsInt64(0)));
  });
  // Two paths can share a hash, so a hit proves nothing yet: the row of each candidate is read and
  // its path compared in full.
  auto [first, last] = fPathIndex.equal_range(std::hash<std::string>{}(pPath));
  for (auto it = first; it != last; ++it) {
    TSQLiteQueryPtr row = TKIVSQLiteDatabase::OpenQuery(FolderSelect("FO_ID", it->second), Connection());
    if (!row->Eof() && TextOrRaw(*row, foFullPath, foRawPath) == pPath) return EntryOf(*row);
  }
  return {};
}

bool TSQLiteExportDatabase::FindFolderEntry(const std::string& pInnerPath, THierarchicalDatabaseEntry& pEntry) const {
  // Cleared first, so a failed search leaves no earlier result. The return value only says whether
  // the text was well formed; whether a folder was found is told by pEntry.Found(), and callers
  // must test both.
  pEntry = {};
  static constexpr std::string_view cIdStart = "{SQLiteID:";
  if (pInnerPath.starts_with(cIdStart) && pInnerPath.ends_with("}")) {
    // "{SQLiteID:42}" has 13 characters, of which 10 are the start and one is the closing brace,
    // which leaves "42". With nothing between them the id is empty and the search fails.
    std::optional<int64_t> id =
        ParseId(std::string_view(pInnerPath).substr(cIdStart.size(), pInnerPath.size() - cIdStart.size() - 1));
    if (!id) return false;
    pEntry = FolderEntryById(*id);
    return true;
  }
  // Only the first character of the delimiter is used for trimming and joining.
  const char delimiter = fPathDelimiter.empty() ? '/' : fPathDelimiter[0];
  std::string bare = pInnerPath;
  while (!bare.empty() && bare.back() == delimiter) bare.pop_back();
  std::vector<std::string> candidates;
  if (!pInnerPath.empty()) {
    // Tried first, as the stored folder paths normally end with the delimiter; the form without it
    // follows.
    candidates.push_back(bare + delimiter);
    candidates.push_back(bare);
    // A path relative to the top folder.
    if (!bare.empty() && !bare.starts_with(fTopFolderPath)) {
      // With the top folder "/data/", the input "/docs" becomes "docs" and then "/data/docs/". The
      // join adds no delimiter after the top path, so that path has to bring its own.
      std::string relative = bare;
      while (!relative.empty() && relative.front() == delimiter) relative.erase(0, 1);
      candidates.push_back(fTopFolderPath + relative + delimiter);
    }
  } else {
    // An empty inner path means the top folder.
    candidates.push_back(fTopFolderPath);
  }
  // The order of the candidates is their priority: the first one found ends the search.
  for (const std::string& path : candidates) {
    pEntry = FolderEntryByPath(path);
    if (pEntry.Found()) break;
  }
  return true;
}

// ---- The enumerator --------------------------------------------------------------------------

TSQLiteEnumerator::TSQLiteEnumerator(TSQLiteExportDatabasePtr pDatabase, const THierarchicalEnumeratorOptions& pOptions)
    : TSQLiteEnumerator(pDatabase, pDatabase->TopFolder(), pOptions) {}

TSQLiteEnumerator::TSQLiteEnumerator(TSQLiteExportDatabasePtr pDatabase, const THierarchicalDatabaseEntry& pEntry,
                                     const THierarchicalEnumeratorOptions& pOptions)
    : TBaseHierarchicalEnumerator(pOptions), fDatabase(std::move(pDatabase)), fCurrentDatabaseEntry(pEntry) {
  // This query stays on its single row for the life of the enumerator, which is what lets the
  // object describe its own folder before the first Next and after a Reset. The queries for the
  // children are opened only when they are needed.
  fRootQuery =
      TKIVSQLiteDatabase::OpenQuery(FolderSelect("FO_ID", fCurrentDatabaseEntry.EntryId), fDatabase->Connection());
  // The entry may name a folder that the file does not hold. The path in the error has the
  // "{SQLiteID:n}" form that CreateForPath can read.
  if (fRootQuery->Eof())
    throw EOSError::CreateWithPath(3,
                                   Format("%s{SQLiteID:%d}", {fDatabase->Path() + "/", fCurrentDatabaseEntry.EntryId}));
  // The getters may be asked before the first Next, so the values of the folder itself are loaded
  // at once.
  LoadMetaData();
}

TSQLiteEnumerator::~TSQLiteEnumerator() = default;

// The prefix of the source the scan was made of. The prefix column in GetFormattedString gives
// this source's own prefix instead.
std::string TSQLiteEnumerator::GetSourceProtocolPrefix() { return fDatabase->ProtocolPrefix(); }
const std::unordered_map<int32_t, TMetaData>& TSQLiteEnumerator::GetMetaDataIDs() { return fDatabase->MetaDataIDs(); }
std::string TSQLiteEnumerator::GetVersion() { return fDatabase->Version(); }

std::string TSQLiteEnumerator::GetPathDelimiter() { return fDatabase->PathDelimiter(); }

std::string TSQLiteEnumerator::IncludeTrailingPathDelimiter(std::string_view pPath) {
  std::string delimiter = GetPathDelimiter();
  std::string path(pPath);
  // The delimiter is the one of the saved scan, which may come from a system with another one than
  // the platform's.
  if (!path.ends_with(delimiter)) path += delimiter;
  return path;
}

Ref<IHierarchicalEnumerator> TSQLiteEnumerator::CreateForPath(std::string& pPath,
                                                              const THierarchicalEnumeratorOptions& pOptions) {
  // There are three outcomes besides an enumerator for the folder: null when the path is not for
  // this source, a path-not-found enumerator when it is but the folder is absent, and an exception
  // when the file cannot be read. The work is done on a copy, so pPath stays as given.
  std::string path = pPath;
  const bool prefixed = TextStartsWith(path, ProtocolPrefix());
  if (prefixed) path.erase(0, ProtocolPrefix().size());
  auto configuration = QueryThroughDecorators<ISQLiteEnumeratorConfiguration>(pOptions.RootEnumerator);
  const std::string file = TPath::GetContainerBasePath(path, ".sqlite");

  if (file.empty()) {
    // A folder of the scan the root enumerator reads, by the path the tree gives it.
    if (!configuration || prefixed) return nullptr;
    // A path without a file name in it can only be understood through the database that the root
    // enumerator already has open.
    TSQLiteExportDatabasePtr database = configuration->GetDatabase();
    const std::string& top = database->TopFolderPath();
    // The top folder is compared without its closing delimiter, so that "/data" matches the stored
    // "/data/". One character is kept: an empty text would be the start of every path and claim
    // them all.
    std::string bare = top;
    while (bare.size() > 1 && bare.ends_with(database->PathDelimiter())) bare.pop_back();
    if (!path.starts_with(bare)) return nullptr;
    THierarchicalDatabaseEntry entry;
    if (!database->FindFolderEntry(path, entry) || !entry.Found()) return Make<TPathNotFoundEnumerator>(pPath, 3);
    return Make<TSQLiteEnumerator>(database, entry, pOptions);
  }

  // Null leaves the path to other sources: the name has to end in ".sqlite" and the file must
  // exist.
  if (!TextEndsWith(file, ".sqlite") || !IsRegularFile(file)) return nullptr;
  // From "/tmp/a.sqlite/{SQLiteID:7}" the part "{SQLiteID:7}" remains. Only one slash is taken
  // off, since a second one belongs to the path inside the scan: "/tmp/a.sqlite//data/docs" leaves
  // "/data/docs".
  std::string inner = path.substr(file.size());
  if (inner.starts_with("\\")) inner.erase(0, 1);
  if (inner.starts_with("/")) inner.erase(0, 1);

  TSQLiteExportDatabasePtr database;
  // Sharing the open database keeps its connections, path index and statistics in use instead of
  // building them again for each folder.
  if (configuration && configuration->GetDatabase()->Path() == file) database = configuration->GetDatabase();
  if (!database) {
    // A damaged or foreign file is named with what is wrong with it: no other source reads it.
    // Callers that probe paths take it as a path no source supports.
    try {
      database = TSQLiteExportDatabase::Open(file);
    } catch (const EDatabaseError& e) {
      // The database error goes along as the inner exception, so its details are not lost with the
      // change of type.
      ENotSupportedException error(e.Message());
      error.SetInnerException(std::current_exception());
      throw error;
    }
    // Without an inner path the top folder is taken directly. For a shared database the same case
    // goes through FindFolderEntry, which looks up the top folder's path.
    if (inner.empty()) return Make<TSQLiteEnumerator>(database, pOptions);
  }
  THierarchicalDatabaseEntry entry;
  if (!database->FindFolderEntry(inner, entry) || !entry.Found()) return Make<TPathNotFoundEnumerator>(pPath, 3);
  return Make<TSQLiteEnumerator>(database, entry, pOptions);
}

void TSQLiteEnumerator::OpenFoldersQuery() {
  fFoldersQuery =
      TKIVSQLiteDatabase::OpenQuery(FolderSelect("PARENT_ID", fCurrentDatabaseEntry.EntryId), fDatabase->Connection());
}

void TSQLiteEnumerator::OpenFilesQuery(std::optional<int64_t> pOnlyFile) {
  fFilesQuery =
      TKIVSQLiteDatabase::OpenQuery(FilesSelect(fCurrentDatabaseEntry.EntryId, pOnlyFile), fDatabase->Connection());
}

void TSQLiteEnumerator::EnsureQueriesOpen() {
  // A newly opened query stands on its first row already. The flag tells Next to look at that row
  // instead of stepping past it.
  if (!fFoldersQuery) {
    OpenFoldersQuery();
    fIsFirstItem = true;
  }
  if (!fFilesQuery) {
    OpenFilesQuery();
    fIsFirstItem = true;
  }
}

bool TSQLiteEnumerator::SkipFilesNodes() {
  const std::string& delimiter = fDatabase->PathDelimiter();
  while (!fFoldersQuery->Eof() && IsFilesNodeRow(*fFoldersQuery, delimiter)) fFoldersQuery->Next();
  // False means that no sub-folder is left and the files are next.
  return !fFoldersQuery->Eof();
}

bool TSQLiteEnumerator::Next() {
  // The order is fixed: sub-folders first, then files. A query is only advanced when its current
  // row has been delivered.
  EnsureQueriesOpen();
  if (fIsFirstItem) {
    fIsFirstItem = false;
    if (!SkipFilesNodes()) {
      // The folder has no sub-folders. The files query already stands on its first row, which must
      // not be skipped.
      fIsFileIteration = true;
      if (fFilesQuery->Eof()) return false;
    }
  } else if (fIsFileIteration) {
    fFilesQuery->Next();
    if (fFilesQuery->Eof()) return false;
  } else {
    fFoldersQuery->Next();
    if (!SkipFilesNodes()) {
      // The same change after the last sub-folder: the first file is the current row as it is, and
      // only later calls advance the files query.
      fIsFileIteration = true;
      if (fFilesQuery->Eof()) return false;
    }
  }
  // Loaded only after the position is settled, because FolderRow and FileRow decide from the flags
  // whose values are read.
  LoadMetaData();
  return true;
}

void TSQLiteEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) {
  TBaseHierarchicalEnumerator::Reset(pFlags);
  // Opened again on the next Next.
  fFoldersQuery.reset();
  // Both queries have to go together with the flags. If one were kept, the next pass would start
  // in the middle of its rows.
  fFilesQuery.reset();
  fIsFileIteration = false;
  fIsFirstItem = true;
  // The folder itself is current again, so its own values replace those of the last child.
  LoadMetaData();
}

bool TSQLiteEnumerator::LocateFile(int64_t pFileId) {
  // Opened although it is not read: a later Next would otherwise open it in EnsureQueriesOpen, set
  // fIsFirstItem and so lose the position on the file.
  if (!fFoldersQuery) OpenFoldersQuery();
  OpenFilesQuery(pFileId);
  // With these two flags FileRow answers with the single row of the query, as if Next had reached
  // that file.
  fIsFirstItem = false;
  fIsFileIteration = true;
  if (fFilesQuery->Eof()) return false;
  LoadMetaData();
  return true;
}

TSQLiteQuery* TSQLiteEnumerator::FolderRow() const {
  // Before the first Next the row is that of the enumerated folder, later that of the current
  // sub-folder, and null when a file is current. The getters use this to choose between the two
  // field lists.
  if (fIsFirstItem) return fRootQuery.get();
  return fIsFileIteration ? nullptr : fFoldersQuery.get();
}

TSQLiteQuery* TSQLiteEnumerator::FileRow() const {
  // Has a row only where FolderRow has none, so the getters can ask the two one after the other.
  return !fIsFirstItem && fIsFileIteration ? fFilesQuery.get() : nullptr;
}

void TSQLiteEnumerator::LoadMetaData() {
  // Pointers from CachedValue end here, as the stored texts are replaced.
  fMetaData.clear();
  // These columns come from the tables themselves and are present for files and folders alike.
  fAdditionalMetaData = {VT(V::vt_Size),       VT(V::vt_Allocated),    VT(V::vt_LastChange), VT(V::vt_LastAccess),
                         VT(V::vt_Attributes), VT(V::vt_CreationDate), VT(V::vt_Owner)};
  std::string sql;
  if (TSQLiteQuery* folder = FolderRow()) {
    fAdditionalMetaData.push_back(VT(V::vt_Files));
    // The top folder takes the root values of the scan instead of folder values, but only while it
    // is the enumerated folder itself.
    if (fIsFirstItem && fCurrentDatabaseEntry.EntryId == fDatabase->TopFolder().EntryId) {
      fMetaData = fDatabase->RootMetaData();
      return;
    }
    // An empty table saves a query for each item of the walk.
    if (!fDatabase->HasFolderMetaData()) return;
    sql = SQLiteExportSQL::GetFolderMetaDataSQL(folder->AsInt64(foId));
  } else if (TSQLiteQuery* file = FileRow()) {
    if (!fDatabase->HasFileMetaData()) return;
    sql = SQLiteExportSQL::GetFileMetaDataSQL(file->AsInt64(fiId));
  } else {
    return;
  }
  TSQLiteQueryPtr rows = TKIVSQLiteDatabase::OpenQuery(sql, fDatabase->Connection());
  const auto& ids = fDatabase->MetaDataIDs();
  for (; !rows->Eof(); rows->Next()) {
    auto it = ids.find(static_cast<int32_t>(rows->AsInt64(0)));
    // A value with an unknown column id is kept under an empty column instead of ending the load.
    TMetaData column = it == ids.end() ? TMetaData{} : it->second;
    fMetaData.emplace_back(column, rows->AsString(1));
    fAdditionalMetaData.push_back(column);
  }
}

const std::string* TSQLiteEnumerator::CachedValue(const TMetaData& pColumn) const {
  // The pointer is valid until the next Next, Reset or LocateFile, each of which loads the values
  // anew.
  for (const auto& [column, value] : fMetaData)
    if (column == pColumn) return &value;
  return nullptr;
}

THierarchicalDatabaseEntry TSQLiteEnumerator::GetCurrentFolderEntry() const {
  TSQLiteQuery* row = FolderRow();
  // A file has no folder entry, and a default one is returned for it.
  if (!row) return {};
  return THierarchicalDatabaseEntry::Create(
      "FOLDERS", static_cast<int32_t>(row->AsInt64(foId)), static_cast<int32_t>(row->AsInt64(foParentId)),
      static_cast<int32_t>(row->AsInt64(foNSLeft)), static_cast<int32_t>(row->AsInt64(foNSRight)));
}

// This stays the path of the enumerated folder however far Next has moved.
std::string TSQLiteEnumerator::GetEnumeratedPath() { return TextOrRaw(*fRootQuery, foFullPath, foRawPath); }

Ref<IHierarchicalEnumerator> TSQLiteEnumerator::GetChildHierarchicalEnumerator() {
  // Before the first Next the current item is the enumerated folder itself. Giving out a child
  // there would open the same folder again without end.
  if (!FolderRow() || fIsFirstItem) return nullptr;
  return Make<TSQLiteEnumerator>(fDatabase, GetCurrentFolderEntry(), GetOptions());
}

std::string TSQLiteEnumerator::GetObjectName() {
  if (TSQLiteQuery* folder = FolderRow()) {
    std::string name = TextOrRaw(*folder, foName, foRawName);
    // The enumerated folder shows its full path as its name, unless the stored name ends with a
    // slash of either kind, in which case the name is used. Sub-folders always show their plain
    // name.
    if (fIsFirstItem && !name.ends_with("\\") && !name.ends_with("/")) return TextOrRaw(*folder, foFullPath, foRawPath);
    return name;
  }
  if (TSQLiteQuery* file = FileRow()) return TextOrRaw(*file, fiName, fiRawName);
  return {};
}

std::string TSQLiteEnumerator::GetFullPath() {
  if (TSQLiteQuery* folder = FolderRow()) return TextOrRaw(*folder, foFullPath, foRawPath);
  if (TSQLiteQuery* file = FileRow()) {
    std::string parent = TextOrRaw(*file, fiParentFullPath, fiRawParentPath);
    std::string name = TextOrRaw(*file, fiName, fiRawName);
    // No delimiter is put between the two, so the stored folder path has to end with one:
    // "/data/docs/" and "a.txt" give "/data/docs/a.txt". Below a URL the name is encoded to match
    // the parent.
    return parent + (TURL::IsURL(parent) ? TURL::EncodePath(name) : name);
  }
  return {};
}

TAttributes TSQLiteEnumerator::GetAttributes() {
  if (TSQLiteQuery* folder = FolderRow()) return TAttributes::FromInteger(folder->AsInt64(foAttributes));
  if (TSQLiteQuery* file = FileRow()) return TAttributes::FromInteger(file->AsInt64(fiAttributes));
  return TAttributes::Unset();
}

// The second test matters before the first Next, when the item is the enumerated folder whatever
// the file flag says.
bool TSQLiteEnumerator::IsFolder() { return !fIsFileIteration || fIsFirstItem; }

int64_t TSQLiteEnumerator::GetSize() {
  if (TSQLiteQuery* folder = FolderRow()) return folder->AsInt64(foRealSize);
  if (TSQLiteQuery* file = FileRow()) return file->AsInt64(fiRealSize);
  return 0;
}

int64_t TSQLiteEnumerator::GetAllocated() {
  if (TSQLiteQuery* folder = FolderRow()) return folder->AsInt64(foAllocatedSize);
  if (TSQLiteQuery* file = FileRow()) return file->AsInt64(fiAllocatedSize);
  return 0;
}

namespace {

// The local date-time as a file time. Without TZ set, the C library looks at the zone file again
// on every conversion: the offset of each quarter hour is asked once per enumerator instead.
TKivFileTime LocalToFileTime(double pLocal, TSQLiteEnumerator::TLocalOffsets* pOffsets) {
  if (!pOffsets) return TKivFileTime::FromLocalDateTime(pLocal);
  TSQLiteEnumerator::TLocalOffsets& offsets = *pOffsets;
  // The date counts in days, and a day has 96 quarter hours. 45000.51 times 96 is 4320048.96, so
  // the key is 4320048 and the quarter starts at 45000.5. The offset is taken as constant within
  // that quarter.
  const auto quarter = static_cast<int64_t>(std::floor(pLocal * 96));
  auto it = offsets.find(quarter);
  if (it == offsets.end()) {
    const double start = static_cast<double>(quarter) / 96;
    const TKivFileTime local = TKivFileTime::FromLocalDateTime(start);
    // The same clock time is read once as local and once as UTC. The difference is the zone's
    // offset with its sign: two hours ahead of UTC gives minus two hours.
    const TKivFileTime utc = TKivFileTime::FromUTC(TUTCDateTime(start));
    // A zero date means that the conversion gave nothing usable. No offset is stored then, and the
    // value is converted directly.
    if (local.Date == 0 || utc.Date == 0) return TKivFileTime::FromLocalDateTime(pLocal);
    // Bounds the memory for scans with widely spread dates. Clearing only costs asking for the
    // offsets again.
    if (offsets.size() >= 65536) offsets.clear();
    it = offsets.emplace(quarter, static_cast<int64_t>(local.Date) - static_cast<int64_t>(utc.Date)).first;
  }
  const TKivFileTime utc = TKivFileTime::FromUTC(TUTCDateTime(pLocal));
  if (utc.Date == 0) return TKivFileTime::FromLocalDateTime(pLocal);
  // Calculated with sign, since the offset may be negative; a result at or below zero becomes the
  // unknown date.
  const int64_t value = static_cast<int64_t>(utc.Date) + it->second;
  return value > 0 ? TKivFileTime(static_cast<uint64_t>(value)) : TKivFileTime(0);
}

} // namespace

TKivFileTime TSQLiteEnumerator::ToFileTime(double pValue, bool pHasVersion, bool pCreationDate,
                                           TLocalOffsets* pOffsets) {
  // The export writes 0 for a date it does not know.
  if (!(pValue > 0)) return TKivFileTime(0);
  // Exports without a version hold creation dates in UTC and the other dates in local time; with a
  // version all of them are read as local.
  if (pHasVersion || !pCreationDate) return LocalToFileTime(pValue, pOffsets);
  return TKivFileTime::FromUTC(TUTCDateTime(pValue));
}

TKivFileTime TSQLiteEnumerator::DateOf(int pFolderField, int pFileField, bool pCreation) {
  // The version comes from the root values of the file and decides in ToFileTime how creation
  // dates are read.
  const bool version = !fDatabase->Version().empty();
  if (TSQLiteQuery* folder = FolderRow())
    return ToFileTime(folder->AsFloat(pFolderField), version, pCreation, &fLocalOffsets);
  if (TSQLiteQuery* file = FileRow()) return ToFileTime(file->AsFloat(pFileField), version, pCreation, &fLocalOffsets);
  return TKivFileTime(0);
}

TKivFileTime TSQLiteEnumerator::GetLastAccessDate() { return DateOf(foLastAccessedTime, fiLastAccessedTime, false); }
TKivFileTime TSQLiteEnumerator::GetLastChangeDate() { return DateOf(foLastModifiedTime, fiLastModifiedTime, false); }
TKivFileTime TSQLiteEnumerator::GetCreationDate() { return DateOf(foCreationTime, fiCreationTime, true); }

std::string TSQLiteEnumerator::GetOwner() {
  if (TSQLiteQuery* folder = FolderRow()) return folder->AsString(foOwner);
  if (TSQLiteQuery* file = FileRow()) return file->AsString(fiOwner);
  return {};
}

TMetaDataArray TSQLiteEnumerator::GetSupportedMetaData() {
  // The list starts with what LoadMetaData found, so it can differ from item to item.
  TMetaDataArray columns = fAdditionalMetaData;
  columns.push_back(VT(V::vt_Folders));
  columns.push_back(VT(V::vt_FullPath));
  columns.push_back(DatabaseIdColumn());
  return columns;
}

int64_t TSQLiteEnumerator::GetPlainValue(const TMetaData& pViewType) {
  // Reads the leading whole number of a stored text, so "12 MB" gives 12. It reports false when
  // there is no text or no number at its start, which lets the caller turn to another source
  // instead of taking 0 as the value.
  auto cachedInteger = [&](int64_t& pValue) {
    const std::string* text = CachedValue(pViewType);
    if (!text || text->empty()) return false;
    char* end = nullptr;
    long long value = std::strtoll(text->c_str(), &end, 10);
    if (end == text->c_str()) return false;
    pValue = value;
    return true;
  };
  int64_t value = 0;
  if (pViewType == TKivColumns::CurrentTime()) {
    const std::string* text = CachedValue(pViewType);
    if (!text || text->empty()) return 0;
    // The stored date may have a decimal comma: "45000,5" is turned into "45000.5" before it is
    // parsed.
    std::string number = *text;
    for (char& c : number)
      if (c == ',') c = '.';
    char* end = nullptr;
    double date = std::strtod(number.c_str(), &end);
    if (end == number.c_str()) return 0;
    return static_cast<int64_t>(ToFileTime(date, !fDatabase->Version().empty(), false).Date);
  }
  // These two are answered from the stored texts alone, with 0 when there is none; the base class
  // is not asked.
  if (pViewType.FormatId == TKivColumns::RootFormatId() && (pViewType.PropertyId == 102 || pViewType.PropertyId == 106))
    return cachedInteger(value) ? value : 0;
  if (pViewType == DatabaseIdColumn()) {
    TSQLiteQuery* folder = FolderRow();
    // Only folders give their id here, a file gives 0.
    return folder ? folder->AsInt64(foId) : 0;
  }
  if (pViewType == TKivColumns::Capabilities()) return GetCapabilities();
  V v;
  if (TMetaDataHelperEx::AsViewType(pViewType, v)) {
    // Columns that the tables hold are settled before the stored texts are tried, so a text under
    // the same column cannot replace them.
    switch (v) {
    case V::vt_Allocated:
    case V::vt_Size:
    case V::vt_LastChange:
    case V::vt_LastAccess:
    case V::vt_CreationDate:
    case V::vt_Attributes: return TBaseHierarchicalEnumerator::GetPlainValue(pViewType);
    case V::vt_Files:
      if (TSQLiteQuery* folder = FolderRow()) return folder->AsInt64(foFileCount);
      // A file counts as one file and, below, as no folder, so that sums over mixed items work
      // out.
      return 1;
    case V::vt_Folders:
      if (TSQLiteQuery* folder = FolderRow()) return folder->AsInt64(foFolderCount);
      return 0;
    default: break;
    }
  }
  // What is left comes from the stored text when it starts with a number, else from the base
  // class.
  if (cachedInteger(value)) return value;
  return TBaseHierarchicalEnumerator::GetPlainValue(pViewType);
}

std::string TSQLiteEnumerator::GetFormattedString(const TMetaData& pViewType) {
  // The empty column names the saved file itself, closed with the delimiter of the scan.
  if (pViewType == TKivColumns::EmptyColumn()) return IncludeTrailingPathDelimiter(fDatabase->Path());
  const std::string* cached = CachedValue(pViewType);
  // Without a stored text this column is empty and does not fall through to the base class.
  if (pViewType.FormatId == TKivColumns::RootFormatId() && pViewType.PropertyId == 105) return cached ? *cached : "";
  if (!IsProductViewType(pViewType))
    return cached ? *cached : TBaseHierarchicalEnumerator::GetFormattedString(pViewType);
  // The roots are made for the prefix of this source, which reads the file and lets nothing act
  // on the live source the scan was made of.
  if (pViewType == VT(V::vt_ProtocolPrefix)) return ProtocolPrefix();
  // Path and name are built from the current row, before the stored texts are looked at.
  if (pViewType == VT(V::vt_FullPath) || pViewType == VT(V::vt_PathWithoutName) || pViewType == VT(V::vt_Name))
    return TBaseHierarchicalEnumerator::GetFormattedString(pViewType);
  // The count of files is taken from the row through the base class, even where a text for it was
  // stored.
  if (cached && !(pViewType == VT(V::vt_Files))) return *cached;
  return TBaseHierarchicalEnumerator::GetFormattedString(pViewType);
}

TVariant TSQLiteEnumerator::GetVariantMetaData(const TMetaData& pMetaData) {
  // Handled before the dates, as the id is a number and needs no check for an unknown value.
  if (pMetaData == DatabaseIdColumn()) return TVariant(static_cast<long long>(GetPlainValue(pMetaData)));
  TKivFileTime date(0);
  if (pMetaData == VT(V::vt_LastChange)) date = GetLastChangeDate();
  else if (pMetaData == VT(V::vt_LastAccess)) date = GetLastAccessDate();
  else if (pMetaData == VT(V::vt_CreationDate)) date = GetCreationDate();
  else return TBaseHierarchicalEnumerator::GetVariantMetaData(pMetaData);
  // An unknown date becomes Null and not the earliest date, so it can be told from a real one.
  return date.Date == 0 ? TVariant::Null() : TVariant::FileTime(date.Date);
}

// ---- Statistics ------------------------------------------------------------------------------

std::pair<int64_t, int64_t> TSQLiteEnumerator::CurrentBounds() const {
  // The bounds are those of nested sets: the range of a folder encloses the ranges of the folders
  // below it, so one range condition covers the whole branch.
  if (fIsFirstItem) return {fCurrentDatabaseEntry.NSLeft, fCurrentDatabaseEntry.NSRight};
  if (TSQLiteQuery* folder = FolderRow()) return {folder->AsInt64(foNSLeft), folder->AsInt64(foNSRight)};
  // A file's statistics are its own; its folder's bounds stand for the rest.
  return {fCurrentDatabaseEntry.NSLeft, fCurrentDatabaseEntry.NSRight};
}

Ref<ICustomAssocSizeArray> TSQLiteEnumerator::GroupedStatistics(bool pUsers) {
  Ref<TCustomAssocSizeArray> array;
  if (pUsers) array = Make<TUserSizeArray>();
  else array = Make<TExtensionSizeArray>();
  // A file needs no query: it is a single entry with its own size and a count of one, or null when
  // it has no owner or type.
  if (TSQLiteQuery* file = FileRow()) {
    const int field = pUsers ? fiOwner : fiFileType;
    if (file->IsNull(field)) return nullptr;
    array->AddValues(file->AsString(field), file->AsInt64(fiRealSize), file->AsInt64(fiAllocatedSize), 1);
    return array;
  }
  auto [left, right] = CurrentBounds();
  std::shared_ptr<const TSQLiteExportDatabase::TGroups> groups = fDatabase->Groups(pUsers, left, right);
  // Null is passed on as "no such statistics", while an empty list of groups gives an empty array.
  if (!groups) return nullptr;
  for (const TSQLiteExportDatabase::TGroup& group : *groups)
    array->AddValues(group.Key, group.Size, group.Allocated, group.Files);
  return array;
}

Ref<ICustomAssocSizeArray> TSQLiteEnumerator::GetExtensionSizeArray() { return GroupedStatistics(false); }
Ref<ICustomAssocSizeArray> TSQLiteEnumerator::GetUserSizeArray() { return GroupedStatistics(true); }

Ref<IFileAgeDistribution> TSQLiteEnumerator::GetFileAgeDistribution(const Ref<IFileAges>& pFileAges,
                                                                    TDateType pDateType) {
  // The column name goes into the text of the query, so it is chosen from these fixed names.
  const char* column = nullptr;
  switch (pDateType) {
  case TDateType::dtLastAccess: column = "LASTACCESSED_TIME"; break;
  case TDateType::dtLastChange: column = "LASTMODIFIED_TIME"; break;
  case TDateType::dtCreation: column = "CREATION_TIME"; break;
  default: return nullptr;
  }
  if (!pFileAges || pFileAges->GetCount() == 0) return nullptr;
  Ref<TFileAgeDistribution> distribution = Make<TFileAgeDistribution>(pFileAges);
  // A single file sorts itself into the age classes, without a query.
  if (FileRow()) {
    distribution->AddFile(Ref<IHierarchicalBase>(this), pDateType);
    return distribution;
  }
  const int32_t count = pFileAges->GetCount();
  const double today = distribution->GetReferenceDate();
  std::vector<std::string> bounds;
  for (int32_t i = 0; i < count; ++i)
    bounds.push_back(TDateUtils::ToSQLString(today - static_cast<double>(pFileAges->GetItem(i))));
  auto [left, right] = CurrentBounds();
  std::vector<TFileAgeDistribution::TCounts> counts(static_cast<size_t>(count), {0, 0, 0});
  for (int32_t i = 0; i < count; ++i) {
    // Class i lies between the bound before it and its own. With ages 30, 90 and 365 the first
    // class has no upper bound and ends 30 days back, the second runs from 30 to 90 days, and the
    // last has no lower bound and takes everything older than 90. A single class keeps its lower
    // bound.
    std::string upper = i == 0 ? std::string() : bounds[static_cast<size_t>(i - 1)];
    std::string lower = i == count - 1 && count > 1 ? std::string() : bounds[static_cast<size_t>(i)];
    TSQLiteQueryPtr row = TKIVSQLiteDatabase::OpenQuery(
        SQLiteExportSQL::GetFileAgeSumSQL(left, right, column, upper, lower), fDatabase->Connection());
    // A sum over no files is Null in SQL; the class then keeps its zeros.
    if (!row->Eof() && !row->IsNull(0))
      counts[static_cast<size_t>(i)] = {row->AsInt64(0), row->AsInt64(1), row->AsInt64(2)};
  }
  distribution->MergeCounts(counts, 1);
  return distribution;
}

Ref<ITopSizeList> TSQLiteEnumerator::CreateTopSizeList(const Ref<IHierarchicalRoot>& pRoot, int32_t pMax,
                                                       bool pUseSizeOnStorage) {
  Ref<TTopSizeFileList> list = Make<TTopSizeFileList>(pRoot.Get(), pMax, pUseSizeOnStorage);
  // A limit of zero or less gives an empty list without a query.
  if (pMax <= 0) return list;
  auto [left, right] = CurrentBounds();
  TSQLiteQueryPtr rows = TKIVSQLiteDatabase::OpenQuery(
      SQLiteExportSQL::GetTopFilesSQL(left, right, pUseSizeOnStorage ? "ALLOCATED_SIZE" : "REAL_SIZE", pMax),
      fDatabase->Connection());
  for (; !rows->Eof(); rows->Next()) {
    // The query gives the file's id and its folder's id. The folder's entry is needed to build an
    // enumerator on it.
    THierarchicalDatabaseEntry folder = fDatabase->FolderEntryById(rows->AsInt64(1));
    if (!folder.Found()) continue;
    // Each entry of the list gets an enumerator of its own, because the object stands for the file
    // it is positioned on; moving a shared one would change the entries already added.
    Ref<TSQLiteEnumerator> entry = Make<TSQLiteEnumerator>(fDatabase, folder, GetOptions());
    if (entry->LocateFile(rows->AsInt64(0))) list->Add(Ref<IHierarchicalBase>(entry), true);
  }
  return list;
}

// ---- Registration ----------------------------------------------------------------------------

void TSQLiteEnumerator::Register() {
  THierarchicalEnumeratorFactory::RegisterEnumerator(
      THierarchicalEnumeratorClass::Of<TSQLiteEnumerator>("TSQLiteEnumerator"), true);
  // The root type is registered along with the enumerator, so that a saved scan can also be opened
  // as a scan root.
  RegisterSQLiteRoot();
}

} // namespace kiv
