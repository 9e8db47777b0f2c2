// A scan tree saved as an SQLite database: the six tables of the file with their statement texts,
// the writer that turns the walk over a tree into rows, and the call that walks a tree into a file.
//
// The file is written to a temporary file beside the target in one exclusive transaction and
// takes the target's place by rename only once it is complete; a failed or cancelled export
// leaves neither a partial file nor the temporary behind, and an existing target stays as it was.
//
// Every TEXT value is valid UTF-8, a byte that is none becoming U+FFFD, so that any client reads
// it; the bytes of a name or path that is no UTF-8 are kept in the BLOB columns RAW_FILE_NAME,
// RAW_FOLDER_NAME and RAW_FULL_PATH, which are NULL where the text is the name. A "[Files]"
// row's path is its folder's path and "*.*", as the program names the node.
#pragma once

#include "history/Kiv.RaziRovorAzidodovir.DB.SQLite.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "model/Kiv.ViewTypes.Columns.Interfaces.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace kiv {

// Created (and their indices built) from the last ordinal down to the first.
enum class TExportTable : uint8_t { tbRootMetaData, tbFolders, tbFiles, tbFolderMetaData, tbFileMetaData, tbMetaData };

// The statement texts of the file. Values are never part of a text: inserts name their
// parameters (":NAME", bound in the order the names appear), readers take integers only.
namespace SQLiteExportSQL {

// Empty for a value outside the enumeration.
std::string GetTableName(TExportTable pTable);
std::string GetCreateTableSQL(TExportTable pTable);
// Empty for the tables without index.
std::string GetCreateIndicesSQL(TExportTable pTable);
std::string GetDropIndicesSQL(TExportTable pTable);

std::string GetInsertFolderSQL();
std::string GetInsertFileSQL();
// Sets "NS_RIGHT" of the row whose "FO_ID" is bound as "PARENT_ID".
std::string GetUpdateNSRightSQL();
std::string GetInsertMetaDataSQL();
std::string GetInsertFolderMetaDataSQL();
std::string GetInsertFileMetaDataSQL();
std::string GetInsertRootMetaDataSQL();

std::string GetFolderTableColumnsSQL(int64_t pId);
std::string GetFolderNestedSetSQL(int64_t pId);
std::string GetSubFoldersSQL(int64_t pParentId);
std::string GetFolderFilesSQL(int64_t pFolderId);
std::string GetFolderMetaDataSQL(int64_t pFolderId);
std::string GetFileMetaDataSQL(int64_t pFileId);
std::string GetRootMetaDataSelectSQL();
std::string GetMetaDataSelectSQL();
// Takes the path as the parameter "FULL_PATH".
std::string GetFolderByPathSQL();
// Left and right 0 count the whole file.
std::string GetExtensionStatisticsSQL(int64_t pLeft, int64_t pRight);
std::string GetOwnerStatisticsSQL(int64_t pLeft, int64_t pRight);
// The bound texts are date numbers the caller made; at least one of them is given.
std::string GetFileAgeSumSQL(int64_t pLeft, int64_t pRight, const std::string& pDateColumn,
                             const std::string& pUpperBound, const std::string& pLowerBound);
std::string GetTopFilesSQL(int64_t pLeft, int64_t pRight, const std::string& pColumn, int64_t pCount);

} // namespace SQLiteExportSQL

// The shell's property set of volume values; the free space is its property 2.
const TGUID& VolumeFormatId();

class TExportStatement;
class TOutputFile;

// Turns the calls of a pre-order walk into rows: Initialize, ExportElement for every exported
// element (parents before children), EndFolder after the children of an element were exported,
// EndExport once at the end. One thread drives an export.
class TCustomSQLiteExport {
public:
  explicit TCustomSQLiteExport(std::string pFilePath, Ref<IKivProgressControl> pProgressControl = nullptr);
  TCustomSQLiteExport(const TCustomSQLiteExport&) = delete;
  TCustomSQLiteExport& operator=(const TCustomSQLiteExport&) = delete;
  ~TCustomSQLiteExport();

  static TMediaType MediaType() noexcept { return TMediaType::cmSQLite; }
  const std::string& FilePath() const noexcept { return fFilePath; }

  // Creates the temporary database beside the target (and the target's folder when missing),
  // its tables and statements, and starts the transaction. Raises EOSError when the folder
  // cannot be written.
  void Initialize();
  // The columns are the visible columns of the SQLite medium in their order; the list of the
  // first call is the one the file carries.
  void ExportElement(const Ref<IHierarchicalElement>& pElement, int32_t pLevel, const TMetaDataArray& pColumns);
  void EndFolder(const Ref<IHierarchicalElement>& pElement);
  // Builds the indices, commits, compacts and puts the file in place: true. After a cancellation
  // through the progress control nothing is kept: false.
  bool EndExport();
  // Undoes an unfinished export: rollback, connection closed, temporary removed.
  void Dispose() noexcept;

private:
  struct TElementColumn {
    TMetaData Column;
    int64_t MetaDataId = 0;
    bool Numeric = false;
  };

  void CreateTables();
  void CreateQueries();
  void WriteRootMetaData(IHierarchicalRoot& pRoot);
  void WriteMetaDataList(const TMetaDataArray& pColumns);
  void AddMetaData(const TMetaData& pColumn);
  void BindCommon(IHierarchicalElement& pElement, TSQLParams& pParams, size_t pCreation, size_t pSize,
                  size_t pAllocated, size_t pLastAccess, size_t pLastChange, size_t pOwner, size_t pAttributes);
  void WriteElementMetaData(IHierarchicalElement& pElement, TExportStatement& pStatement, int64_t pKey);
  int64_t ParentNumber(const Ref<IHierarchicalElement>& pElement) const;
  std::string FolderPath(IHierarchicalElement& pElement, const Ref<IHierarchicalElement>& pParent);
  bool Cancelled();
  void FreeQueries() noexcept;
  void Discard() noexcept;

  std::string fFilePath;
  std::unique_ptr<TOutputFile> fOutput;
  std::string fTemporaryPath;
  Ref<IKivProgressControl> fProgressControl;

  TSQLiteConnectionPtr fConnection;
  std::unique_ptr<TKIVSQLiteTransaction> fTransaction;
  std::unique_ptr<TExportStatement> fInsertRootMetaDataQuery;
  std::unique_ptr<TExportStatement> fInsertFolderQuery;
  std::unique_ptr<TExportStatement> fInsertFileQuery;
  std::unique_ptr<TExportStatement> fUpdateNSRightQuery;
  std::unique_ptr<TExportStatement> fInsertMetaDataQuery;
  std::unique_ptr<TExportStatement> fInsertFolderMetaDataQuery;
  std::unique_ptr<TExportStatement> fInsertFileMetaDataQuery;

  int64_t fCurrentNSLeftValue = 0;
  int64_t fCurrentFileId = 0;
  // An open folder's path is the first PathLength characters of fOpenPath, where every open
  // folder's path is a prefix of its children's; otherwise it is kept in OwnPath.
  struct TOpenFolder {
    int64_t Number = 0;
    size_t PathLength = 0;
    std::optional<std::string> OwnPath;
  };
  std::string PathOf(const TOpenFolder& pFolder) const;
  std::unordered_map<IHierarchicalElement*, TOpenFolder> fParentFolders;
  std::string fOpenPath;
  std::vector<TMetaData> fMetaDataColumns;
  std::vector<TElementColumn> fElementColumns;
  bool fMetaDataWritten = false;
  bool fRootInfoWritten = false;
  bool fSaveComparedGrowth = false;
  int64_t fGrowthMetaDataId = 0;
};

// The visible columns of the set on the SQLite medium, in their visible order.
TMetaDataArray GetSQLiteExportColumns(const Ref<IViewTypeColumns>& pColumns);

// Writes the tree under pStartElement (itself included) into pFilePath, walking the children
// that pass pLevel (by default everything). The progress control advances by one per element
// and is asked for cancellation before each; true when the file was written, false when the
// export was cancelled (no file left). Errors raise and leave no file either.
bool ExportToSQLite(const Ref<IHierarchicalElement>& pStartElement, const std::string& pFilePath,
                    const TMetaDataArray& pColumns, const Ref<IKivProgressControl>& pProgressControl,
                    const std::optional<TRecursionLevel>& pLevel = std::nullopt);

} // namespace kiv
