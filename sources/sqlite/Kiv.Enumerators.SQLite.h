// A scan saved as an SQLite database, opened again as a scan source: "sqlite:/path/scan.sqlite",
// a path inside such a file ("/path/scan.sqlite/{SQLiteID:12}") or the plain file path. The stored
// folders and files are listed as if they were scanned, with their stored values; a folder's
// statistics by file type, owner and file age and the largest files come straight from the file,
// bounded by the nested-set numbers every folder carries.
//
// The file is opened read-only and never written. The enumerators of one file share one
// immutable description of it (its metadata ids, its source's prefix and version), filled before
// it is shared, and one connection per thread.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Base.h"
#include "history/Kiv.RaziRovorAzidodovir.DB.SQLite.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <tuple>
#include <unordered_map>
#include <utility>
#include <vector>

namespace kiv {

// One folder row as the reader keeps it; an empty table name means that no folder was found.
struct THierarchicalDatabaseEntry {
  std::string TableName;
  int32_t EntryId = 0;
  int32_t ParentId = 0;
  int32_t NSLeft = 0;
  int32_t NSRight = 0;

  static THierarchicalDatabaseEntry Create(std::string pTableName, int32_t pEntryId, int32_t pParentId, int32_t pNSLeft,
                                           int32_t pNSRight) {
    return {std::move(pTableName), pEntryId, pParentId, pNSLeft, pNSRight};
  }
  bool Found() const noexcept { return !TableName.empty(); }
};

// An opened export: what every enumerator of it shares. Nothing changes after Open.
class TSQLiteExportDatabase {
public:
  // EDatabaseError (with the file named) for a file that is no scan export or cannot be read.
  static std::shared_ptr<const TSQLiteExportDatabase> Open(const std::string& pPath);
  // True when the file opens read-only and holds the export's tables with a top folder.
  static bool IsValidDatabase(const std::string& pPath);
  // A read-only connection of its own (the caller owns it).
  static TSQLiteConnectionPtr Connect(const std::string& pPath);

  const std::string& Path() const noexcept { return fPath; }
  const std::string& ProtocolPrefix() const noexcept { return fProtocolPrefix; }
  const std::string& Version() const noexcept { return fVersion; }
  const std::string& PathDelimiter() const noexcept { return fPathDelimiter; }
  const std::unordered_map<int32_t, TMetaData>& MetaDataIDs() const noexcept { return fMetaDataIDs; }
  const std::vector<std::pair<TMetaData, std::string>>& RootMetaData() const noexcept { return fRootMetaData; }
  const THierarchicalDatabaseEntry& TopFolder() const noexcept { return fTopFolder; }
  const std::string& TopFolderPath() const noexcept { return fTopFolderPath; }

  // The calling thread's connection to the file, opened on first use.
  TSQLiteConnection& Connection() const;
  // The folder by "{SQLiteID:n}" or by its stored path (with or without its trailing delimiter,
  // also relative to the top folder); not found: an empty entry. False for an id that is no number.
  bool FindFolderEntry(const std::string& pInnerPath, THierarchicalDatabaseEntry& pEntry) const;
  THierarchicalDatabaseEntry FolderEntryById(int64_t pId) const;
  bool HasFolderMetaData() const noexcept { return fHasFolderMetaData; }
  bool HasFileMetaData() const noexcept { return fHasFileMetaData; }

  // The files of a nested-set range grouped by owner or by file type, those without the key left
  // out; none when no file of the range has it. Asked once per range: the file does not change.
  struct TGroup {
    std::string Key;
    int64_t Size = 0, Allocated = 0, Files = 0;
  };
  using TGroups = std::vector<TGroup>;
  std::shared_ptr<const TGroups> Groups(bool pOwners, int64_t pLeft, int64_t pRight) const;

private:
  TSQLiteExportDatabase() = default;
  THierarchicalDatabaseEntry FolderEntryByPath(const std::string& pPath) const;

  std::string fPath;
  std::string fProtocolPrefix;
  std::string fVersion;
  std::string fPathDelimiter = "/";
  std::unordered_map<int32_t, TMetaData> fMetaDataIDs;
  std::vector<std::pair<TMetaData, std::string>> fRootMetaData;
  THierarchicalDatabaseEntry fTopFolder;
  std::string fTopFolderPath;

  bool fHasFolderMetaData = true;
  bool fHasFileMetaData = true;

  mutable std::once_flag fPathIndexBuilt;
  mutable std::unordered_multimap<size_t, int32_t> fPathIndex;
  mutable std::mutex fGroupsLock;
  mutable std::map<std::tuple<bool, int64_t, int64_t>, std::shared_ptr<const TGroups>> fGroups;
  mutable std::mutex fConnectionsLock;
  mutable std::unordered_map<std::thread::id, TSQLiteConnectionPtr> fConnections;
};

using TSQLiteExportDatabasePtr = std::shared_ptr<const TSQLiteExportDatabase>;

// What folder enumerators of an opened export take from its root enumerator.
class ISQLiteEnumeratorConfiguration : public virtual IInterface {
public:
  virtual TSQLiteExportDatabasePtr GetDatabase() = 0;
  // The prefix of the source the export was made from ("file:", "ssh:"), not "sqlite:".
  virtual std::string GetSourceProtocolPrefix() = 0;
  virtual const std::unordered_map<int32_t, TMetaData>& GetMetaDataIDs() = 0;
  // Empty for exports that carry none.
  virtual std::string GetVersion() = 0;
};

class TSQLiteEnumerator : public TBaseHierarchicalEnumerator,
                          public virtual ISQLiteEnumeratorConfiguration,
                          public virtual IDistributionProvider,
                          public virtual ITopSizeListFactory {
public:
  // The top folder of the file.
  TSQLiteEnumerator(TSQLiteExportDatabasePtr pDatabase, const THierarchicalEnumeratorOptions& pOptions);
  // One folder of an already opened file.
  TSQLiteEnumerator(TSQLiteExportDatabasePtr pDatabase, const THierarchicalDatabaseEntry& pEntry,
                    const THierarchicalEnumeratorOptions& pOptions);
  ~TSQLiteEnumerator() override;

  static std::string ProtocolPrefix() { return "sqlite:"; }
  std::string GetProtocolPrefix() override { return ProtocolPrefix(); }
  // None for paths that are no export, so that the next source is asked.
  static Ref<IHierarchicalEnumerator> CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);
  // The enumerator class (probed first), the root class and its operations; main calls it once.
  static void Register();

  // The column of a folder's id in the file.
  static TMetaData DatabaseIdColumn() { return {TKivColumns::ProductFormatId(), 207}; }
  // 1 a saved scan, 2 every folder row carries its totals, 16 folders are reached by their id.
  static constexpr int32_t Capabilities = 19;

  // ---- ISQLiteEnumeratorConfiguration
  TSQLiteExportDatabasePtr GetDatabase() override { return fDatabase; }
  std::string GetSourceProtocolPrefix() override;
  const std::unordered_map<int32_t, TMetaData>& GetMetaDataIDs() override;
  std::string GetVersion() override;

  // ---- the enumerator
  std::string GetPathDelimiter() override;
  std::string IncludeTrailingPathDelimiter(std::string_view pPath) override;
  std::string GetEnumeratedPath() override;
  int32_t GetCapabilities() override { return Capabilities; }
  // Sub-folders first, then the files of the folder.
  bool Next() override;
  void Reset(THierarchicalEnumeratorFlags pFlags) override;
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override;
  std::string GetObjectName() override;
  std::string GetFullPath() override;
  TAttributes GetAttributes() override;
  bool IsFolder() override;
  int64_t GetSize() override;
  int64_t GetAllocated() override;
  TKivFileTime GetLastAccessDate() override;
  TKivFileTime GetLastChangeDate() override;
  TKivFileTime GetCreationDate() override;
  std::string GetOwner() override;
  TMetaDataArray GetSupportedMetaData() override;
  std::string GetFormattedString(const TMetaData& pViewType) override;
  int64_t GetPlainValue(const TMetaData& pViewType) override;
  // Dates as file times, which every node takes as they are; the database id as a number.
  TVariant GetVariantMetaData(const TMetaData& pMetaData) override;

  // ---- IDistributionProvider: the statistics of the current item
  Ref<IFileAgeDistribution> GetFileAgeDistribution(const Ref<IFileAges>& pFileAges, TDateType pDateType) override;
  Ref<ICustomAssocSizeArray> GetExtensionSizeArray() override;
  Ref<ICustomAssocSizeArray> GetUserSizeArray() override;

  // ---- ITopSizeListFactory: the largest files below the listed folder
  Ref<ITopSizeList> CreateTopSizeList(const Ref<IHierarchicalRoot>& pRoot, int32_t pMax,
                                      bool pUseSizeOnStorage) override;

  // Positions the enumerator on the file with the id among its folder's files.
  bool LocateFile(int64_t pFileId);

  // The offsets from UTC of the quarter hours of local time met so far.
  using TLocalOffsets = std::unordered_map<int64_t, int64_t>;
  // A stored date-time number as a file time: none for no date; a local time, but the creation
  // date of an export without version is UTC. With pOffsets the zone is asked once per quarter hour.
  static TKivFileTime ToFileTime(double pValue, bool pHasVersion, bool pCreationDate,
                                 TLocalOffsets* pOffsets = nullptr);

private:
  struct TRow;
  void EnsureQueriesOpen();
  void OpenFoldersQuery();
  void OpenFilesQuery(std::optional<int64_t> pOnlyFile = std::nullopt);
  void LoadMetaData();
  bool SkipFilesNodes();
  // The folder row of the current item (the listed folder while fIsFirstItem), or the file row.
  TSQLiteQuery* FolderRow() const;
  TSQLiteQuery* FileRow() const;
  std::pair<int64_t, int64_t> CurrentBounds() const;
  Ref<ICustomAssocSizeArray> GroupedStatistics(bool pUsers);
  THierarchicalDatabaseEntry GetCurrentFolderEntry() const;
  TKivFileTime DateOf(int pFolderField, int pFileField, bool pCreation);
  const std::string* CachedValue(const TMetaData& pColumn) const;

  TSQLiteExportDatabasePtr fDatabase;
  THierarchicalDatabaseEntry fCurrentDatabaseEntry;
  TSQLiteQueryPtr fRootQuery;
  TSQLiteQueryPtr fFoldersQuery;
  TSQLiteQueryPtr fFilesQuery;
  bool fIsFirstItem = true;
  bool fIsFileIteration = false;
  // The additional metadata of the current item as the file stores it.
  std::vector<std::pair<TMetaData, std::string>> fMetaData;
  TMetaDataArray fAdditionalMetaData;
  TLocalOffsets fLocalOffsets;
};

} // namespace kiv
