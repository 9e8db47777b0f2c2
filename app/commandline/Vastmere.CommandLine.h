// The main window's command line: the switch loop that reads every switch in order, keeps what
// a window shows (views, help, the options command), applies what changes the run (filters,
// columns, sorting, expansion, export media) to the options of this run only, collects the
// targets to scan and the exports to write after each scan, and performs the exports at once
// after a saved scan was opened. The unattended job and the main window both drive it; it
// shows nothing itself but reports through a callback.
#pragma once

#include "expressions/Kiv.Expressions.Interfaces.h"
#include "model/Kiv.Hierarchical.Exporting.Settings.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "app/commandline/Vastmere.CommandLine.Actions.h"
#include "model/Vastmere.Interfaces.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

class TGlobalOptions;

// Exit codes of an unattended run, worst wins (signals excepted, which end the run at once).
enum class TCommandLineExitCode : int {
  ceOk = 0,
  ceCommandLineError = 1,
  ceScanErrors = 2,
  ceExportFailed = 3,
  ceInternalError = 4,
  ceInterrupted = 130,
  ceTerminated = 143
};

enum class TCommandLineMessageKind : uint8_t { cmkError, cmkWarning, cmkInformation };

// What only a window acts on; the unattended run keeps it and leaves it alone.
struct TCommandLineWindowRequests {
  bool ShowHelp = false;
  bool NoOptions = false;
  bool ScanDefault = false;
  bool Restricted = false;
  std::string OptionsFile;
  std::string UserFilter;
  std::string DriveListFile;
  std::string ShowWizard;
  bool ShowScanDialog = false;
  std::string UILevel;
  // Views to include in the other exports, by presenter name ("PieChart", "TopFilesList" ...).
  std::vector<std::string> ViewsToInclude;
  // The column the views are sorted by (also applied to the export media).
  std::optional<TShellColumnId> SortBy;
  // Saved scans named by "-OPEN" or as targets, in their order, when a window opens them itself.
  std::vector<std::string> ScanFiles;
};

class TCommandLineHandler {
public:
  using TReport = std::function<void(TCommandLineMessageKind pKind, const std::string& pMessage)>;

  // pOptions: the options this run changes (never saved by an unattended run); pRoots: where
  // saved scans are opened. pReport: none writes errors and warnings to the standard error.
  TCommandLineHandler(Ref<TGlobalOptions> pOptions, Ref<IScanRoots> pRoots, TReport pReport = nullptr);

  // The switch loop over the parameters (index 0 is the program's path). False when the
  // processing of the command line ended early (an exception, a search-window switch, an
  // unreadable pattern file); the reason was reported.
  bool HandleCommandLineSwitches(const std::vector<std::string>& pParams);
  // The checks and option changes made after the loop, before any scan starts: columns of
  // "USECOLUMNS" to the requested media, the multi-scan rules of XML and SQLite. False when the
  // run must not scan.
  bool PrepareCommandlineTasks();
  // The exports that the switches after "-OPEN" asked for, on the opened scan file, in the order
  // of their kinds (comparisons first, mail last); nothing after a command-line error. EAbort
  // when the run was stopped.
  void PerformActionsAtOnce();

  // ---- State of the run
  TMediaTypes RequestedMediaTypes() const noexcept { return fRequestedMediaTypes; }
  const std::vector<std::string>& PendingPaths() const noexcept { return fPendingPaths; }
  const std::string& GroupTitle() const noexcept { return fGroupTitle; }
  bool UseColumnsGiven() const noexcept { return fUseColumnsGiven; }
  bool ScanFileOpened() const noexcept { return fScanFileOpened; }
  Ref<IHierarchicalRoot> LastOpenedRoot() const { return fLastOpenedRoot; }
  // The no-user-interface flag as the loop left it.
  bool NoUserInterface() const noexcept { return fNoUserInterface; }
  // A destructive switch was given together with its confirmation.
  bool EmptyRecycleBinConfirmed() const noexcept { return fEmptyRecycleBin && fConfirmed; }
  bool EmptyRecycleBinRequested() const noexcept { return fEmptyRecycleBin; }
  const TCommandLineWindowRequests& WindowRequests() const noexcept { return fWindow; }
  TPostProcessActions& Actions() noexcept { return fActions; }
  // A window opens the saved scans of the command line itself, once it is shown, instead of the
  // loop reading them before it goes on: they are kept in WindowRequests().ScanFiles.
  void SetWindowOpensScanFiles(bool pValue) noexcept { fWindowOpensScanFiles = pValue; }
  // Handed to every export; a run that is stopped cancels through it.
  void SetProgressControl(Ref<IKivProgressControl> pProgress) { fProgress = std::move(pProgress); }
  const Ref<IKivProgressControl>& ProgressControl() const noexcept { return fProgress; }
  // The worst outcome so far.
  TCommandLineExitCode ExitCode() const noexcept { return fExitCode; }
  void Fail(TCommandLineExitCode pCode, const std::string& pMessage);
  void Warn(const std::string& pMessage);

  // The file name of a file switch at pIndex, advanced past it when one was read; empty when the
  // parameter is a switch, an existing folder, ends with "/" or is missing. pShowError reports
  // that (unless "EMAIL" is on the command line).
  std::string CheckFileName(size_t& pIndex, bool pShowError);
  // A depth ("3"), a size ("1GB") or, for anything else, a full expansion.
  TRecursionLevel ParseExpandLevel(const std::string& pText);
  // Reads an options file (or a settings archive) into the options of the run; false (and a
  // command-line error) when that fails.
  bool LoadOptionsFile(const std::string& pFile);
  // Loads a saved scan into the roots; none (and an exit code) when it cannot be read.
  Ref<IHierarchicalRoot> LoadFromXMLFile(const std::string& pFilePath);

  // The switches the loop knows, for the help text and the parser's list of switches to leave
  // alone; names without dashes.
  static const std::vector<std::string>& KnownSwitches();
  // The switch that confirms a destructive switch in a run without user interface.
  static constexpr const char* ConfirmSwitch = "YES";

private:
  bool Has(const std::string& pSwitch) const;
  std::string PathAfter(const std::string& pSwitch) const;
  bool NextValue(size_t& pIndex, std::string& pValue, const std::string& pSwitch);
  void RequestMedium(TMediaType pMediaType) { fRequestedMediaTypes.Include(pMediaType); }
  void HandleFileExport(size_t& pIndex, const std::string& pSwitch, std::optional<TMediaType> pMediaType);
  void HandleViewExport(size_t& pIndex, const std::string& pPresenterName);
  void HandleEmail(size_t& pIndex);
  void HandleTarget(size_t& pIndex);
  void HandleSortBy(const std::string& pColumn);
  bool UseColumns(const std::string& pColumns);
  void AddFilter(const std::string& pPatterns, bool pExclude);
  // The filters of the switches read so far joined to the run's filter in one step: joined one
  // by one, each switch would cost as much as all before it.
  void ApplyPendingFilters();
  bool ImportPatterns(const std::string& pFile);
  void SetRecursionLevelSmallSize();
  void PerformAtOnce(const TPostProcessAction& pAction);
  Ref<IHierarchicalElement> ExportElement() const;

  Ref<TGlobalOptions> fOptions;
  Ref<IScanRoots> fRoots;
  std::vector<Ref<IExpression>> fPendingFilters;
  TReport fReport;
  std::vector<std::string> fParams;
  TPostProcessActions fActions;
  TMediaTypes fRequestedMediaTypes;
  std::string fGroupTitle;
  std::vector<std::string> fPendingPaths;
  bool fUseColumnsGiven = false;
  bool fScanFileOpened = false;
  bool fNoUserInterface = false;
  bool fWindowOpensScanFiles = false;
  bool fEmptyRecycleBin = false;
  bool fConfirmed = false;
  bool fAttachAllFiles = false;
  std::string fMailAddress;
  std::string fMailSubject;
  std::string fSheetName;
  Ref<IHierarchicalRoot> fLastOpenedRoot;
  // The actions to carry out on the opened scan file once the command line has been read.
  std::vector<size_t> fAtOnce;
  Ref<IKivProgressControl> fProgress;
  TCommandLineWindowRequests fWindow;
  TCommandLineExitCode fExitCode = TCommandLineExitCode::ceOk;
};

} // namespace kiv
