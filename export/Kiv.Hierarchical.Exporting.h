// The one export framework every medium goes through: an export master (IExportMaster) walks the
// presenters of an export, or a root's tree, as lists of rows and calls the virtual operations
// that the format writers override. Writers are registered by name in the dependency container
// ("IExportMaster" + the medium's default file extension).
//
// Files are written to a temporary file beside the target and renamed into place when the export
// is complete, so a failing export leaves the target as it was.
#pragma once

#include "model/Kiv.Hierarchical.Exporting.Settings.h"
#include "lib/core/Kiv.Progress.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "model/Kiv.ViewTypes.Columns.Interfaces.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

// The four flags handed with every exported row.
struct TRowPosition {
  bool IsFirst = false;
  bool IsLast = false;
  bool IsLeaf = false;
  // The row and every ancestor up to the list root are last among their siblings.
  bool AncestorsLast = false;
  bool operator==(const TRowPosition&) const = default;
};

// ---- What the walk asks of presenters -------------------------------------------------------

// The title of a presenter or list for the rows of a mark state.
class IHasTitleForMarkState : public virtual IInterface {
public:
  virtual std::string GetTitle(TMarkState pMarkState) = 0;
};

class IHasTextualRepresentation : public virtual IInterface {
public:
  virtual std::string GetTextualRepresentation(TFileFilter pFileFilter, int32_t pFlags) = 0;
};

// Marks the directory tree: it is exported as the root's tree with the tree columns.
class IDirectoryTreeBasePresenter : public virtual IInterface {};

struct TExportSettings;
class TWorkerThreadPoolRefCounted;
class TOutputFile;
class TListedFilesCheck;

// The rows of one list: which elements, in which order, and their cell texts. The list
// presenters implement it; the walk of a root's tree uses TDefaultHierarchicalViewModelProvider.
class IViewModelProvider : public virtual IInterface {
public:
  // The rows the export will write (the progress budget); pCounting false asks the walk not to
  // count skipped sub-trees.
  virtual int64_t CountRows(const Ref<IHierarchicalObject>& pRoot, const TExportSettings& pSettings,
                            bool& pCounting) = 0;
  // The list root: an IMetaDataFormatter is written as a row of its own, a bare
  // IEnumerable<Ref<IMetaDataFormatter>> is a plain list of rows.
  virtual Ref<IInterface> GetRootElements(const Ref<IHierarchicalObject>& pRoot) = 0;
  // The null column for an unsorted list.
  virtual TShellColumnId GetSortColumn() = 0;
  // +1 ascending, -1 descending.
  virtual int32_t GetSortSign() = 0;
  virtual int32_t Compare(const Ref<IMetaDataFormatter>& pLeft, const Ref<IMetaDataFormatter>& pRight,
                          const Ref<IHierarchicalObject>& pRoot) = 0;
  virtual std::string GetFormattedValue(const Ref<IMetaDataFormatter>& pElement, const TShellColumnId& pColumn,
                                        const Ref<IHierarchicalObject>& pRoot, const TSizeFormat& pSizeFormat) = 0;
};

// A presenter that is exported as a list of rows.
class IExportInformationProvider : public virtual IInterface {
public:
  virtual Ref<IViewModelProvider> GetViewModelProvider() = 0;
  virtual TRecursionLevel GetRecursionLevel(const Ref<IHierarchicalObject>& pRoot, const TExportSettings& pSettings) = 0;
  virtual Ref<IViewTypeColumns> GetViewTypeColumns(TMediaType pMediaType) = 0;
};

// The rows of a root's tree: cells are the elements' own values, sizes in the medium's format.
// Siblings are sorted by the sort column of the column set on the medium (numbers by value,
// texts ignoring case), equal ones by name; without a sort column they keep the model's order.
class TDefaultHierarchicalViewModelProvider : public TInterfacedObject, public virtual IViewModelProvider {
public:
  TDefaultHierarchicalViewModelProvider() = default;
  explicit TDefaultHierarchicalViewModelProvider(const TColumnSortSettings& pSort) : fSort(pSort) {}

  int64_t CountRows(const Ref<IHierarchicalObject>& pRoot, const TExportSettings& pSettings, bool& pCounting) override;
  Ref<IInterface> GetRootElements(const Ref<IHierarchicalObject>& pRoot) override;
  TShellColumnId GetSortColumn() override { return fSort.NoSorting ? TShellColumnId{} : fSort.Column; }
  int32_t GetSortSign() override { return fSort.SortDirection == TSortDirection::sdDescending ? -1 : 1; }
  int32_t Compare(const Ref<IMetaDataFormatter>& pLeft, const Ref<IMetaDataFormatter>& pRight,
                  const Ref<IHierarchicalObject>& pRoot) override;
  std::string GetFormattedValue(const Ref<IMetaDataFormatter>& pElement, const TShellColumnId& pColumn,
                                const Ref<IHierarchicalObject>& pRoot, const TSizeFormat& pSizeFormat) override;

private:
  TColumnSortSettings fSort = TColumnSortSettings::CreateUnsorted();
};

// ---- Settings and the export master ---------------------------------------------------------

struct TExportSettings {
  TRecursionLevel RecursionLevel = TRecursionLevel::Full();
  // Exported in this order: directory trees, IExportInformationProvider lists and other presenters.
  std::vector<Ref<IInterface>> Presenter;
  // An IHierarchicalElement (a root's tree) or a plain IEnumerable<Ref<IMetaDataFormatter>>.
  Ref<IInterface> RootFolder;
  Ref<IKivProgressControl> Progress;
  bool UseBoldTextAndColors = false;
  std::string SheetName;
  bool WYSIWYG = false;
  // The options the export reads; none: the process-wide options.
  Ref<TKIVVedoZaredGlobalOptions> Options;

  static TExportSettings Create(const Ref<IInterface>& pRootFolder, const TRecursionLevel& pRecursionLevel,
                                std::vector<Ref<IInterface>> pPresenters = {});
  Ref<IHierarchicalObject> HierarchicalObject() const;
};

class IExportMaster : public virtual IDisposable {
public:
  virtual void PerformExport(const TExportSettings& pExportSettings) = 0;
};

// The base of every exporter: it owns the protocol of an export and walks the rows; descendants
// only react to its virtual operations.
class TBaseExport : public TInterfacedObject, public virtual IExportMaster {
public:
  TBaseExport();
  ~TBaseExport() override;

  void Dispose() override;
  void PerformExport(const TExportSettings& pExportSettings) override;

  // The export's title line: the option ExportTitle, else the product name, " Report, " and now.
  std::string GetExportTitleLine();
  static std::string GetExportHeaderLine(const Ref<IHierarchicalObject>& pRootFolder);
  static std::string GetDriveInformationString(const Ref<IHierarchicalObject>& pRootFolder, const std::string& pDivider,
                                               const TSizeFormat& pSizeFormat);
  std::string GetDriveInformationLine(const std::string& pDivider);
  std::string GetColumnCaption(const Ref<IColumn>& pColumn);
  std::string GetColumnHeaderLine(const Ref<IViewTypeColumns>& pColumns, const std::string& pSeparator);
  bool IncludeColumnHeaders();
  std::string GetFormattedValue(const Ref<IViewModelProvider>& pViewModelProvider, const Ref<IMetaDataFormatter>& pElement,
                                const TShellColumnId& pColumn, const Ref<IHierarchicalObject>& pRootElement);
  TRecursionLevel GetRecursionLevelWithFolders(bool pAddFolders) const;
  TExportSettings GetExportSettings() const { return fExportSettings; }
  // The settings of this exporter's medium, from the options of the export.
  Ref<TMediaSettings> MediaSettings();
  Ref<TKIVVedoZaredGlobalOptions> Options() const;

  virtual TMediaType MediaType() const = 0;
  virtual void GetTreeColumns(Ref<IViewTypeColumns>& pColumns);
  // Whether cells keep names that are not UTF-8 as their bytes, so that a path in the file names
  // the file on disk (CSV, path lists); the other media show them with replacement characters.
  virtual bool KeepsNameBytes() const { return MediaType() == TMediaType::cmCSV; }

  // The visible columns of a set on a medium, in their order.
  static std::vector<Ref<IColumn>> VisibleColumns(const Ref<IViewTypeColumns>& pColumns, TMediaType pMediaType);
  // The columns whose values are slow to compute and are therefore computed ahead.
  static bool NeedsPrefetch(const TShellColumnId& pMetaData);

  // How many prefetch pools this exporter started (tests); 0 when prefetching was off.
  int32_t PrefetchPoolsStarted() const noexcept { return fPrefetchPoolsStarted.load(); }

protected:
  virtual void Initialize();
  virtual void ExportSummaryInformation(const Ref<IHierarchicalObject>& /*pRootFolder*/) {}
  virtual void BeginChildren(const Ref<IInterface>& /*pElement*/, TRowPosition /*pPosition*/) {}
  virtual void EndChildren(const Ref<IInterface>& /*pElement*/, TRowPosition /*pPosition*/) {}
  virtual void BeginList(const Ref<IViewTypeColumns>& /*pColumns*/, const Ref<IViewModelProvider>& /*pViewModelProvider*/) {}
  virtual void EndList(const Ref<IViewTypeColumns>& /*pColumns*/) {}
  virtual void ProcessNode(const Ref<IInterface>& pElement, TRowPosition pPosition, const Ref<IViewTypeColumns>& pColumns,
                           const Ref<IViewModelProvider>& pViewModelProvider) = 0;
  // The line of a row made ahead, on a thread of the worker pool, for exporters whose rows
  // depend on their element only (not on the row's position); false when the exporter writes
  // each row in ProcessNode.
  virtual bool RenderRow(const Ref<IMetaDataFormatter>& /*pElement*/, const Ref<IViewTypeColumns>& /*pColumns*/,
                         const Ref<IViewModelProvider>& /*pViewModelProvider*/, std::string& /*pText*/) {
    return false;
  }
  // Writes a row that RenderRow made, in the walk's order; by default as ProcessNode does.
  virtual void ProcessRenderedNode(const Ref<IInterface>& pElement, TRowPosition pPosition, std::string_view /*pText*/,
                                   const Ref<IViewTypeColumns>& pColumns, const Ref<IViewModelProvider>& pViewModelProvider) {
    ProcessNode(pElement, pPosition, pColumns, pViewModelProvider);
  }
  virtual bool IsCancelled();
  virtual std::string GetRowText(const Ref<IMetaDataFormatter>& pElement, TMediaType pMediaType,
                                 const Ref<IViewTypeColumns>& pColumns, const Ref<IViewModelProvider>& pViewModelProvider,
                                 const std::string& pSeparator);
  virtual void ExportPresenter(const Ref<IInterface>& pPresenter);
  virtual void BeginNextPresenter() {}
  // The cell text as the medium writes it, before it is quoted and joined.
  virtual std::string AdjustCellValue(std::string pValue, const TShellColumnId&) { return pValue; }

  void ExportPresenterAsList(const Ref<IInterface>& pRootFolder, const Ref<IInterface>& pPresenter);
  void ExportList(const Ref<IInterface>& pRootFolder, const Ref<IViewTypeColumns>& pColumns,
                  const TRecursionLevel& pRecursionLevel, const Ref<IViewModelProvider>& pViewModelProvider);

  TExportSettings fExportSettings;
  bool fWasInitialized = false;
  int32_t fLevel = 0;
  // The caller drives the progress control (report rendered into a string).
  bool fProgressInitialized = false;

private:
  struct TPrefetch;
  struct TWalk;

  // pFilesReadAhead: the walk reads the folders' files ahead itself; the prefetch only computes
  // their slow values as each folder's files come.
  void StartPrefetch(const Ref<IInterface>& pRootFolder, const std::vector<Ref<IColumn>>& pColumns,
                     const TRecursionLevel& pRecursionLevel, bool pFilesReadAhead);
  void StopPrefetch() noexcept;

  Ref<IViewTypeColumns> fViewTypeColumns;
  // Kept by the exporter only; the runs' work items see the pool but do not hold it.
  Ref<TWorkerThreadPoolRefCounted> fPrefetchPool;
  std::shared_ptr<std::atomic<bool>> fPrefetchDisposed;
  bool fPrefetchPoolDisposed = false;
  std::atomic<int32_t> fPrefetchPoolsStarted{0};
  bool fNoAsyncStarted = false;
  // The prefetch of the list being walked, while it runs.
  std::shared_ptr<const TPrefetch> fPrefetchRun;
  // What every row of the list being walked reads alike, taken once before the walk (rows are
  // also made on pool threads, which then read it only).
  struct TListValues {
    const IViewTypeColumns* Columns = nullptr;
    TMediaType Media = TMediaType::cmScreen;
    std::vector<Ref<IColumn>> Visible;
    std::vector<char> Quoted;
    std::string Separator;
    TSizeFormat SizeFormat;
    Ref<IHierarchicalObject> Root;
  };
  std::unique_ptr<TListValues> fListValues;
  const TListValues* ListValues(const Ref<IViewTypeColumns>& pColumns, TMediaType pMediaType) const;

protected:
  // The files of the folders a list listed again, against what the scan counted there.
  std::unique_ptr<TListedFilesCheck> fListedFiles;
};

// ---- Files ----------------------------------------------------------------------------------

// An exporter that writes one target file.
class TFileExport : public TBaseExport {
public:
  explicit TFileExport(std::string pFilename);

  const std::string& FilePath() const noexcept { return fFilePath; }
  // What the user should know about the written file (empty when nothing): the report holds
  // less than was asked for, as the scan it came of does.
  const std::string& Warning() const noexcept { return fWarning; }
  // Beside the report: its path without extension, "_", the name with blanks as "_", ".png";
  // the first unused variant when that file exists.
  std::string GetSideImageFileName(const std::string& pName) const;

protected:
  // The append flag follows the medium's AppendtoFiles setting; read at the start of the export.
  bool AppendToFile();
  // Once the file is in place: EInvalidOperation naming the folders whose files, listed again
  // for the report, differed from what the scan counted there; else the warning when the scan
  // came of a file saved without its files.
  void RaiseChangedFolders();

  std::string fFilePath;
  std::string fWarning;
};

// The output of a file export: a temporary file in the target's folder (a copy of the target
// when appending) that takes the target's name once the export completed.
class TReportFileWriter {
public:
  TReportFileWriter(std::string pTarget, bool pAppend);
  ~TReportFileWriter();
  TReportFileWriter(const TReportFileWriter&) = delete;
  TReportFileWriter& operator=(const TReportFileWriter&) = delete;

  void Write(std::string_view pText);
  void WriteLine(std::string_view pText = {}) {
    Write(pText);
    Write("\n");
  }
  // Bytes in the file, the appended-to content included.
  int64_t Position() const noexcept { return fPosition; }
  // Takes pTail off the end of the file, so that writing continues in its place; false, with
  // nothing changed, when the file does not end with it.
  bool RemoveTail(std::string_view pTail);
  // Puts the file in place; raises EOSError (and removes the temporary) when that fails.
  void Commit();
  // Removes the temporary; the target stays as it was.
  void Discard() noexcept;

private:
  void Flush();

  std::string fTarget;
  std::unique_ptr<TOutputFile> fFile;
  std::string fBuffer;
  int64_t fPosition = 0;
};

// The base of the text, CSV and path-list writers: UTF-8 without byte-order mark, LF lines.
class TFileStreamExport : public TFileExport {
public:
  using TFilterPredicate = std::function<bool(const Ref<IMetaDataFormatter>&)>;
  using TFactory = std::function<Ref<TFileStreamExport>(const std::string& pFileName)>;

  explicit TFileStreamExport(std::string pFilename) : TFileExport(std::move(pFilename)) {}
  ~TFileStreamExport() override;

  void Dispose() override;
  void PerformExport(const TExportSettings& pExportSettings) override;

  void SetFilterPredicate(TFilterPredicate pPredicate) { fFilterPredicate = std::move(pPredicate); }

  // The report of an exporter rendered into a string (its file text and a final line end); the
  // rows the predicate rejects are left out.
  static std::string GetReportAsString(const TFactory& pFactory, const TExportSettings& pExportSettings,
                                       TFilterPredicate pFilterProc = nullptr);

protected:
  void Initialize() override;
  void BeginNextPresenter() override;

  // The export failed and its file is discarded: nothing more is written.
  bool ExportFailed() const noexcept { return fFailed; }

  std::unique_ptr<TReportFileWriter> fStream;
  TFilterPredicate fFilterPredicate;

private:
  bool fFailed = false;
};

// ---- Registration ---------------------------------------------------------------------------

// Registers the exporters of this folder under their keys ("txt", "csv", "xml", "xml.zip",
// "sqlite", "html", "htm", "xlsx", "xls", "xlsm"); idempotent.
void RegisterExportMasters();
// The registered exporter of a key with the file path; EResolveException when there is none.
Ref<IExportMaster> ResolveExportMaster(const std::string& pKey, const std::string& pFilePath);

// The view types whose CSV cells are always quoted.
bool IsQuotedCSVColumn(const TShellColumnId& pColumn);
// The view types that are paths, shortened in the middle on fixed-width media.
bool IsPathColumn(const TShellColumnId& pColumn);
// The view types that are shares and rates (percent of parent, compression, growth).
bool IsPercentageColumn(const TShellColumnId& pColumn);

} // namespace kiv
