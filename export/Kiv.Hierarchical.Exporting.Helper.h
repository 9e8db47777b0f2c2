// The single entry to exports: a medium and a file name become an export master, the settings of
// an export are built for a root, exports run synchronously (with their errors reported) or on
// the global worker pool, and default report names are derived from scan paths.
#pragma once

#include "export/Kiv.Hierarchical.Exporting.h"
#include "lib/concurrency/Kiv.Threading.h"

#include <functional>
#include <string>
#include <vector>

namespace kiv {

enum class TFileExistsUserSelection : uint8_t { Abort, Append, Overwrite };

class TKivExportHelper {
public:
  TKivExportHelper() = delete;

  // How a failed export is told to the user; headless runs write it to the standard error.
  using TErrorReport = std::function<void(const std::string& pMessage)>;
  // Asked when a path list cannot be written; true retries. Headless runs do not retry.
  using TRetryQuestion = std::function<bool(const std::string& pMessage)>;
  static void SetErrorReport(TErrorReport pReport);
  // How a written report that holds less than was asked for says so; headless runs write
  // "Warning: " and the text to the standard error.
  static void SetWarningReport(TErrorReport pReport);
  static void SetRetryQuestion(TRetryQuestion pQuestion);

  // A relative name is taken from the current folder. EUnknownEnumException for the screen and
  // touch media; EResolveException for a medium whose writer is not registered.
  static Ref<IExportMaster> CreateExportMaster(TMediaType pMediaType, const std::string& pFileName,
                                               const std::string& pSheetName = {});
  // The medium's level (folders below the small-folder size hidden when the views hide them).
  static TExportSettings ConstructExportSettings(const Ref<IHierarchicalElement>& pRootFolder, TMediaType pMediaType,
                                                 const Ref<TKIVVedoZaredGlobalOptions>& pOptions = nullptr);
  // True when the file was written. A stream, file-system or database error is reported
  // ("An error occurred while exporting to file: ...") and gives false; other errors pass on.
  // The exporter is always disposed.
  static bool PerformExport(const Ref<IHierarchicalElement>& pRootFolder, const std::string& pFileName,
                            TMediaType pMediaType, const TExportSettings& pExportSettings);
  // The same export as a work item queued on the global worker pool.
  static Ref<IWorkItem> PerformExportAsync(const Ref<IHierarchicalElement>& pRootFolder, const std::string& pFileName,
                                           TMediaType pMediaType, const TExportSettings& pExportSettings);
  // A list of full paths; duplicate groups kept when the option asks and one presenter is
  // exported. A target that cannot be created is reported with a retry question.
  static bool PerformPathListExport(const std::string& pFileName, TMediaType pMediaType,
                                    const TExportSettings& pExportSettings);
  // The same on the global worker pool; pDone learns there whether the file was written.
  static void PerformPathListExportAsync(const std::string& pFileName, TMediaType pMediaType,
                                         const TExportSettings& pExportSettings,
                                         std::function<void(bool pWritten)> pDone = {});

  // "HOST_folder" for a path, "HOST" for a root, "HOST_folder_title" with a presenter's title,
  // "All_Scans_Export_" and the time for no path; characters no file name may hold are removed.
  static std::string GetFileNameFromScanPath(const std::string& pPath, const std::string& pPresenterTitle = {});

  // What to do with a report file that exists: Append (a new sheet for a workbook, never asked),
  // Overwrite or Abort. Files that cannot take a second report offer no Append. A remembered
  // answer ("Do not show again") is given without asking.
  static TFileExistsUserSelection ShowAppendOverrideDialog(const std::string& pFileName);
  // The export-might-be-incomplete question; true exports anyway. pUniqueId keeps its remembered answer.
  static bool ShowScanIsStillRunningWarning(const std::string& pUniqueId);
  // True unless the folder's scan still runs and the user chose not to export yet.
  static bool ConfirmExportIfScanRunning(const Ref<IHierarchicalElement>& pFolder);

  // The views that go last in a report, in this order: the extension and the user views.
  static const std::vector<std::string>& ExtensionAndUserViewOrder();
  // The presenters of pKeys in report order: charts, directory trees, lists, then the extension
  // and user views in their fixed order. pLookup gives a key's presenter (none leaves it out);
  // pIsChart tells the charts; a presenter that is neither chart, tree nor list is left out.
  static std::vector<Ref<IInterface>> GetPresentersSorted(
      const std::vector<std::string>& pKeys, const std::function<Ref<IInterface>(const std::string&)>& pLookup,
      const std::function<bool(const Ref<IInterface>&)>& pIsChart);

  // True when a writer for the medium is registered.
  static bool CanExport(TMediaType pMedia);
  // Opens a written file with the desktop's program for it when the options ask for it.
  static void OpenSavedFile(const std::string& pFileName, const Ref<TKIVVedoZaredGlobalOptions>& pOptions);
  // The medium that writes report files of a type; false for a type no report is written as.
  static bool MediaOfFileFilter(TFileFilter pFilter, TMediaType& pMedia);
  // The type a save dialog's answer is written as: the chosen type, unless the name carries the
  // extension of another offered type (or the chosen type is not offered); then the name's.
  static TFileFilter ChosenFileType(TFileFilter pSelected, const std::string& pFileName, TFileFilters pOffered);

  // The key a medium's writer is registered under; empty for media without one.
  static std::string MediaKey(TMediaType pMediaType);
};

} // namespace kiv
