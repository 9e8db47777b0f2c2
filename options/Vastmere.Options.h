// The main program's options: the column set of the main views and of every output medium, the
// global scan filter, the history locations, the optional statistics, the user-interface level,
// the start-up behaviour, which tree items are shown and which changes force a rescan; the install
// step, the context-menu entries, the portable copy and the transfer of the settings.
#pragma once

#include "lib/core/Kiv.DateUtils.h"
#include "expressions/Kiv.Expressions.h"
#include "expressions/Kiv.PatternMatchingEx.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.Integration.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "lib/io/Kiv.Security.User.h"
#include "columns/Kiv.ViewTypes.Columns.h"
#include "shell/namespace/KivSelectionList.h"
#include "model/Vastmere.Interfaces.h"
#include "options/Vastmere.Options.UITypes.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kiv {

// The factory columns of the directory tree and of every medium, and the repair of text widths
// that older option files kept in pixels.
class TColumns : public TViewTypeColumns {
public:
  explicit TColumns(TMediaTypes pMediaTypes = {});

  static Ref<TColumns> Create() { return TViewTypeColumns::Create<TColumns>(); }

  // Without pForce a set that holds columns keeps them; with it the 30 factory columns return.
  void InitializeColumns(bool pForce) override;
  TColumnInfo GetColumnInfo(const Ref<IColumn>& pColumn) override;
  // Text and CSV widths above 80 characters for the size column in a file older than 7.1 were
  // pixels: every text and CSV width is divided by 8.
  bool ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) override;

  std::string ClassName() const override { return "TColumns"; }

protected:
  // Non-metric locales print the name column wider.
  virtual bool LocaleIsMetric();
};


enum class TStartupBehaviour : uint8_t { sbNothing, sbLastPaths, sbSpecifiedPaths };
enum class TVisibleChangeAfterCompare : uint8_t { cacGrowthInTree, cacGrowthColumns, cacDoNotAskAgain };
using TVisibleChangesAfterCompare = TSet<TVisibleChangeAfterCompare>;
enum class TOptionsDoNotAskAgainSelection : uint8_t { odnaaUndefined, odnaaRescan, odnaaApplyOnly };
enum class TVastmereOptionalStatistic : uint8_t { ExtensionStats, UserStats, AgeOfFilesStats };
using TVastmereOptionalStatistics = TSet<TVastmereOptionalStatistic>;
enum class TTryKeepAccessDatesMode : uint8_t { AsAdmin, Never, Always };

// What the visibility rule asks of a tree element; the tree's elements answer it through an
// adapter of the model.
struct TElementFacts {
  bool IsRoot = false;
  bool HasParent = true;
  bool IsScanning = false;
  bool IsDummyForComparison = false;
  bool RootIsCompared = false;
  bool IsFile = false;
  int64_t FilteredFileCount = 1;
  std::string Owner;
  std::string Extension; // without dot
  std::string Name;
  uint32_t ErrorCode = 0;
  // The display name of the active owner or extension filter (FilteredViewType); the element
  // adapter fills it in.
  std::string FilterDisplayName;
};

// What the statistic prompt asks of the root of the current tree node.
struct TStatisticRootFacts {
  TRootStates States;
  bool CollectsExtensions = false;
  bool CollectsOwners = false;
  bool HasFileAgeDistribution = false;
  // Scans the whole root again.
  std::function<void()> Rescan;
};

// A path this long or longer reaches no system call whole: Linux takes at most PATH_MAX (4096)
// bytes, its closing NUL among them.
constexpr int32_t kDefaultLongPathLength = 4096;

class TGlobalOptions : public TKIVVedoZaredGlobalOptions, public virtual IPortableInstallation {
public:
  // Without pCopyFrom: the program's options in "GlobalOptions.xml", read at once and saved on
  // destruction. With it: a copy for editing that is never saved.
  explicit TGlobalOptions(TGlobalOptions* pCopyFrom = nullptr);
  // Options in another file (tests, the search window's companion).
  explicit TGlobalOptions(const TGlobalOptionsConfig& pConfig);
  ~TGlobalOptions() override;

  void AfterConstruction() noexcept override;
  static Ref<TGlobalOptions> Instance();
  static int32_t DefaultMaxThreadCount();
  static int32_t DefaultMaxThreadCount(unsigned pProcessors);
  // A count set by the user (file, switch, dialog) is kept as given; the automatic one follows the
  // processors of each run and is not written to the file.
  void SetMaximumThreads(int32_t pValue) override;
  void SetMaximumThreadsAutomatic();
  bool GetMaximumThreadsAutomatic() const noexcept { return fMaximumThreadsAutomatic; }

  // The column set of the main views.
  Ref<IViewTypeColumns> GetColumns() override { return Ref<IViewTypeColumns>(fColumns.Get()); }

  // ---- Overrides of the option framework ----
  void Assign(IInterface* pSource) override;
  void WriteOptions() override;
  void InitializeOptions() override;
  void FinalizeOptions() override;
  void UpgradeOptions(const TVersion& pOldAppVersion) override;
  bool ReadOptions(bool pReadRegisteredObjects = false) override;
  bool ImportFromXML(const std::string& pFullPath) override;
  void ResetChartColors() override;
  bool IsNoGUIMode() override;

  // ---- The scan filter ----
  Ref<IExpression> GetExpression();
  void SetExpression(const Ref<IExpression>& pValue);
  const Ref<IExpression>& GetPersistedExpression() const noexcept { return fPersistedExpression; }
  void SetPersistedExpression(const Ref<IExpression>& pValue);
  const Ref<TPatternList>& GetPatterns() const noexcept { return fPatterns; }
  bool GetArchiveBitFilesOnly() const noexcept { return fArchiveBitFilesOnly; }
  void SetArchiveBitFilesOnly(bool pValue);
  bool GetExcludeOfflineFiles() const noexcept { return fExcludeOfflineFiles; }
  void SetExcludeOfflineFiles(bool pValue);
  int32_t GetCreatedPastDaysOnly() const noexcept { return fCreatedPastDaysOnly; }
  void SetCreatedPastDaysOnly(int32_t pValue);

  // ---- Statistics and enumeration ----
  bool GetGroupExtensions() const noexcept { return fGroupExtensions; }
  void SetGroupExtensions(bool pValue) { fGroupExtensions = pValue; }
  bool GetGroupUsers() const noexcept { return fGroupUsers; }
  void SetGroupUsers(bool pValue) { fGroupUsers = pValue; }
  TDateType GetFileAgesDateType() const noexcept { return fFileAgesDateType; }
  void SetFileAgesDateType(TDateType pValue) { fFileAgesDateType = pValue; }
  TUsernameFormat GetUsernameFormat() const noexcept { return fUsernameFormat; }
  void SetUsernameFormat(TUsernameFormat pValue);
  bool GetTrackHardLinksAndADS();
  void SetTrackHardLinksAndADS(bool pValue);
  // A file with several hard links counts once per scan, at one of its names, as du counts it;
  // off, each name counts in full. Sharing among the links (TrackHardLinksAndADS) takes precedence.
  bool GetCountHardLinksOnce() const noexcept { return fCountHardLinksOnce; }
  void SetCountHardLinksOnce(bool pValue) { fCountHardLinksOnce = pValue; }
  bool GetUseLegacyEnumerator();
  void SetUseLegacyEnumerator(bool pValue);
  bool GetDisableRightsElevation();
  void SetDisableRightsElevation(bool pValue);
  TTryKeepAccessDatesMode GetTryKeepAccessDatesDuringScan() const noexcept { return fTryKeepAccessDatesDuringScan; }
  void SetTryKeepAccessDatesDuringScan(TTryKeepAccessDatesMode pValue);
  int32_t GetLongPathLength() const noexcept { return fLongPathLength; }
  void SetLongPathLength(int32_t pValue) { fLongPathLength = pValue; }
  int32_t GetMinimumPathDepth() const noexcept { return fMinimumPathDepth; }
  void SetMinimumPathDepth(int32_t pValue) { fMinimumPathDepth = pValue; }
  TVastmereOptionalStatistics& AskedForStatistics() noexcept { return fAskedForStatistics; }

  // ---- History ----
  std::string GetScanHistoryFile();
  void SetScanHistoryFile(const std::string& pValue);
  std::string GetScanHistoryDatabase();
  void SetScanHistoryDatabase(const std::string& pValue);
  std::string GetDefaultScanHistoryFile();
  std::string GetDefaultScanHistoryDatabase();
  void ResetScanHistoryFile() { fScanHistoryFile.clear(); }
  void ResetScanHistoryDatabase() { fScanHistoryDatabase.clear(); }
  bool GetShareHistoryFile() const noexcept { return fShareHistoryFile; }
  void SetShareHistoryFile(bool pValue) { fShareHistoryFile = pValue; }
  bool GetShareHistoryDatabase() const noexcept { return fShareHistoryDatabase; }
  void SetShareHistoryDatabase(bool pValue) { fShareHistoryDatabase = pValue; }

  // ---- Views, comparison and start-up ----
  TVisibleChangesAfterCompare GetCompareAdjustView() const noexcept { return fCompareAdjustView; }
  void SetCompareAdjustView(TVisibleChangesAfterCompare pValue);
  bool AskForVisibleChangesAfterCompare() const noexcept {
    return !fCompareAdjustView.Contains(TVisibleChangeAfterCompare::cacDoNotAskAgain);
  }
  bool GetShowSizeChangesIfCompared() override {
    return fCompareAdjustView.Contains(TVisibleChangeAfterCompare::cacGrowthInTree);
  }
  TStartupBehaviour GetStartupBehaviour() const noexcept { return fStartupBehaviour; }
  void SetStartupBehaviour(TStartupBehaviour pValue) { fStartupBehaviour = pValue; }
  TKivPathList& StartupPaths() { return *fStartupPaths; }
  TKivPathList& DriveListExcludes() { return *fDriveListExcludes; }
  std::vector<std::string>& AdditionalDrivesForDriveList() noexcept { return fAdditionalDrivesForDriveList; }
  // Most recent first, at most MRUMaximum entries.
  // A copy: scans on worker threads add their paths while the window reads the list.
  std::vector<std::string> RecentlyScannedPaths() const;
  void AddRecentlyScannedPath(const std::string& pPath);
  void ClearRecentlyScannedPaths();
  uint32_t GetMRUMaximum() const noexcept { return fMRUMaximum; }
  void SetMRUMaximum(uint32_t pValue);
  TUserSelectionState GetShowOverViewPanel() const noexcept { return fShowOverViewPanel; }
  void SetShowOverViewPanel(TUserSelectionState pValue) { fShowOverViewPanel = pValue; }
  // Only set from old files: False disables the panel. Reading raises EInvalidOperation.
  bool GetOverviewPanelVisible();
  void SetOverviewPanelVisible(bool pValue);
  bool GetShowErrors() const noexcept { return fShowErrors; }
  void SetShowErrors(bool pValue) { fShowErrors = pValue; }
  bool GetShowLongScanHint() const noexcept { return fShowLongScanHint; }
  void SetShowLongScanHint(bool pValue) { fShowLongScanHint = pValue; }
  bool GetGridLinesInDirectoryTree() const noexcept { return fGridLinesInDirectoryTree; }
  void SetGridLinesInDirectoryTree(bool pValue) { fGridLinesInDirectoryTree = pValue; }
  void SetShowDrivesPanel(bool pValue) override;
  void SetViewMode(const TShellColumnId& pValue) override;

  // ---- User-interface level ----
  bool GetExpertMode() const noexcept { return fExpertMode; }
  void SetExpertMode(bool pValue) { fExpertMode = pValue; }
  const Ref<IUIOptions>& GetInternalUILevelOptions() const noexcept { return fUILevelOptions; }
  void SetInternalUILevelOptions(const Ref<IUIOptions>& pValue) { fUILevelOptions = pValue; }
  Ref<IUIOptions> UILevelOptions();
  bool GetShowUILevelDialog() const noexcept { return fShowUILevelDialog; }
  void SetShowUILevelDialog(bool pValue) { fShowUILevelDialog = pValue; }
  bool IsSimpleMode() override;
  bool IsExpertMode() override;
  bool AllowClearHistory() override;
  bool AllowDeleteHistoryPoints() override;
  bool AllowRelocateHistory() override;
  bool AllowRenaming() override;
  bool PerformDefaultActionsOnFiles() override;
  bool AllowDragDrop() override;
  bool ShowExplorerContextMenuInCharts() override;
  // This platform has no Windows 11 context menu.
  bool Windows11ContextMenu() override { return false; }

  // ---- Small remembered values ----
  TOptionsDoNotAskAgainSelection GetOptionsDoNotAskAgainSelection() const noexcept { return fOptionsDoNotAskAgainSelection; }
  void SetOptionsDoNotAskAgainSelection(TOptionsDoNotAskAgainSelection pValue) { fOptionsDoNotAskAgainSelection = pValue; }
  const std::string& GetImportExportSettingsPath() const noexcept { return fImportExportSettingsPath; }
  void SetImportExportSettingsPath(const std::string& pValue) { fImportExportSettingsPath = pValue; }
  const std::string& GetDefaultPathForXMLReport() const noexcept { return fDefaultPathForXMLReport; }
  void SetDefaultPathForXMLReport(const std::string& pValue) { fDefaultPathForXMLReport = pValue; }
  const std::string& GetLoadAndRunSearchOptionsPath() const noexcept { return fLoadAndRunSearchOptionsPath; }
  void SetLoadAndRunSearchOptionsPath(const std::string& pValue) { fLoadAndRunSearchOptionsPath = pValue; }
  uint32_t GetRandomID() const noexcept { return fRandomID; }
  void SetRandomID(uint32_t pValue) { fRandomID = pValue; }
  bool GetRestartAsAdminDialogShown() const noexcept { return fRestartAsAdminDialogShown; }
  void SetRestartAsAdminDialogShown(bool pValue) { fRestartAsAdminDialogShown = pValue; }
  // Both kept by the Excel medium; only old files still hold them.
  THyperLinkExportType GetExcelHyperLinks() const { return MediaSettings(TMediaType::cmExcel)->GetUseHyperLinks(); }
  void SetExcelHyperLinks(THyperLinkExportType pValue) { MediaSettings(TMediaType::cmExcel)->SetUseHyperLinks(pValue); }
  bool GetDynamicHtmlExport() const noexcept { return fDynmaicHtmlExport; }
  void SetDynamicHtmlExport(bool pValue) { fDynmaicHtmlExport = pValue; }

  // ---- Rules ----
  // pOther: the edited options. Switching a statistic off never requires a rescan.
  bool IsRescanRequired(TGlobalOptions& pOther);
  bool IsElementVisible(const TElementFacts& pElement);
  // Offers each statistic at most once per run; true when the user switched it on.
  bool AskForStatistic(TVastmereOptionalStatistic pStatistic, const TStatisticRootFacts& pRoot);
  bool AskForStatistic(TVastmereOptionalStatistic pStatistic, const Ref<IVastmereRoot>& pRoot);
  // The same for an element of the size tree. The display name of an owner or extension filter
  // comes from the view that set it; without one those filters do not hide files here.
  bool IHierarchicalElement_IsVisible(const Ref<IHierarchicalElement>& pElement) override;

  // ---- Context-menu entries, installation and settings transfer ----
  void SetContextMenuEntries(TContextMenuEntries pValue) override;
  void ApplyContextMenuEntriesToRegistry(TContextMenuEntries pValue, bool pForce);
  // The entries a set stands for: an empty set (nothing chosen yet) the default ones with the
  // switch "INSTALL" and none otherwise, None only alone.
  static TContextMenuEntries ChosenContextMenuEntries(TContextMenuEntries pValue);
  // The five entries of the program, in the order they are written.
  static std::vector<std::pair<TContextMenuData, TContextMenuEntry>> ContextMenuVerbs();
  static void InstallCmdLineSwitch(const Ref<ICommandLineItem>& pItem);
  static void RegisterInstallSwitches(IKivCommandLineParser& pParser);
  // Takes over the settings folder of an older edition when the program has none yet.
  static void RenameOldSettings();
  // The older editions whose settings and context-menu entries are taken over or removed.
  static const std::vector<std::string>& OlderEditions();

  // Raises EOSError (or EInOutError) when the archive cannot be written; the destination is then
  // left as it was.
  void ExportToZip(const std::string& pDestination);
  // pImportHistory: called with the extracted "scanhistory.xml"; answers an error text, empty on
  // success. Entries in folders are skipped; "..", absolute names or links refuse the whole
  // archive with EInOutError before anything changes.
  using THistoryImport = std::function<std::string(const std::string& pFile)>;
  bool ImportFromZip(const std::string& pArchive, const THistoryImport& pImportHistory, bool pImportHistoryFile,
                     bool pImportSearchOptions);

  void GetPortableInstallationFiles(std::vector<std::string>& pFiles) override;
  void GetPortableOptionFiles(std::vector<std::string>& pFiles) override;
  void FinishPortableInstallation(const std::string& pDestination) override;

  // Whether the computer is joined to a domain; decides the default filter. Tests replace it.
  static void SetDomainMemberQuery(std::function<bool()> pQuery);

  static void DeclareProperties(TRttiClassBuilder<TGlobalOptions>& c);
  std::string ClassName() const { return "TGlobalOptions"; }

protected:
  static TGlobalOptionsConfig MainConfig();

private:
  bool HistoryFileStored();
  bool HistoryDatabaseStored();
  bool MaximumThreadsStored() { return !fMaximumThreadsAutomatic; }
  std::string DefaultHistoryPath(const std::string& pName, bool pShared);
  void AddFilterCondition(const Ref<IExpression>& pCondition);
  std::string SettingsFolder();
  std::string FilterDisplayName();

  TUsernameFormat fUsernameFormat = TUsernameFormat::unfUsernameOnly;
  Ref<TPatternList> fPatterns;
  Ref<IExpression> fPersistedExpression;
  bool fGroupUsers = false;
  bool fGroupExtensions = true;
  bool fCountHardLinksOnce = true;
  bool fArchiveBitFilesOnly = false;
  bool fExcludeOfflineFiles = false;
  int32_t fCreatedPastDaysOnly = 0;
  mutable std::mutex fRecentlyScannedLock;
  std::vector<std::string> fRecentlyScanned;
  uint32_t fMRUMaximum = 16;
  bool fAlwaysCreateFilesItem = false;
  std::vector<std::string> fAdditionalDrivesForDriveList;
  std::unique_ptr<TKivPathList> fDriveListExcludes;
  TStartupBehaviour fStartupBehaviour = TStartupBehaviour::sbNothing;
  std::unique_ptr<TKivPathList> fStartupPaths;
  bool fShowErrors = false;
  std::string fScanHistoryFile;
  std::string fScanHistoryDatabase;
  bool fShareHistoryFile = false;
  bool fShareHistoryDatabase = false;
  bool fExpertMode = false;
  TDateType fFileAgesDateType = TDateType::dtLastChange;
  std::string fImportExportSettingsPath;
  std::string fDefaultPathForXMLReport;
  int32_t fMinimumPathDepth = 0;
  TVisibleChangesAfterCompare fCompareAdjustView;
  TOptionsDoNotAskAgainSelection fOptionsDoNotAskAgainSelection = TOptionsDoNotAskAgainSelection::odnaaUndefined;
  bool fRestartAsAdminDialogShown = false;
  bool fMaximumThreadsAutomatic = true;
  TVastmereOptionalStatistics fAskedForStatistics;
  std::string fLoadAndRunSearchOptionsPath;
  uint32_t fRandomID = 0;
  int32_t fLongPathLength = kDefaultLongPathLength;
  TTryKeepAccessDatesMode fTryKeepAccessDatesDuringScan = TTryKeepAccessDatesMode::AsAdmin;
  Ref<IUIOptions> fUILevelOptions;
  bool fShowUILevelDialog = false;
  TUserSelectionState fShowOverViewPanel = TUserSelectionState::UseDefault;
  bool fPendingFirstRunPackageRegistration = false;
  bool fShowLongScanHint = true;
  bool fDynmaicHtmlExport = true;
  bool fGridLinesInDirectoryTree = false;
  Ref<TColumns> fColumns;
};

} // namespace kiv
