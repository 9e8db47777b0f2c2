/*
 * Pairs the command names of the ribbon with their numbers in one table and hands out a reference
 * to it. The pairs sit in a constant array inside MainRibbonMarkup(), which passes them to
 * TRibbonMarkupElementList::Create under the name "MAIN" on the first call and keeps the resulting
 * pointer for later calls. The constant at the end of the namespace makes that first call during
 * static initialization and holds no information itself: its value is always true, and it exists
 * for the side effect of the call. A new command therefore needs a new pair in the array and no
 * further registration code here.
 */
#include "app/main/window/Vastmere.Ribbon.Markup.h"

#include "ui/ribbon/Kiv.UI.Ribbon.Markup.h"

#include <utility>

namespace kiv {

// The first call does all the work and later calls just read the stored pointer. C++ guarantees
// that a local static is initialized once even when several threads arrive together, so no lock is
// needed. Create runs inside that initialization and must not call back into this function,
// because re-entering it at that point is undefined. The order of static initialization across
// source files is not fixed, so another file's static initializer may call this before the
// constant below does; the table is then built at that moment, and the constant finds it ready.
TRibbonMarkupElementList& MainRibbonMarkup() {
  // A number is not a position in the array: "ExitAction" is at index 0 with number 2, and
  // "LoadXMLAction" is at index 4 with number 7, since 6 is skipped. Inserting or moving a pair
  // leaves the other numbers alone, but a new pair needs a number that is still free and belongs
  // where the ascending order puts it. The names are plain strings that the compiler cannot check,
  // so renaming an action means changing its entry here too; RunFirstStartDialogs, for instance,
  // asks the main form for "LoadXMLAction". The array is static, so pointers into it stay valid
  // after the lambda returns.
  static TRibbonMarkupElementList* table = [] {
    // In ascending order of identifier; the identifiers that are missing are used by no command.
    // Packed by hand, many entries a line; clang-format would give each a line of its own.
    // clang-format off
    static const std::pair<const char*, int> elements[] = {
        {"ExitAction", 2}, {"SaveXMLAction", 3}, {"PrintAction", 4}, {"HeaderPrint", 5}, {"LoadXMLAction", 7},
        {"ExportEmailAction", 8}, {"DirectoryTreeSearchAction", 9}, {"ExportSaveAsAction", 10}, {"CmdExportMore", 11},
        {"HeaderExport", 12}, {"ExportSaveAsTextAction", 13}, {"ExportSaveAsCsvAction", 14}, {"ExportExcelAction", 15},
        {"ExportSaveAsHtmlAction", 16}, {"ExportSavePdfAction", 17}, {"ExportClipboardAction", 18},
        {"CopyListOfFilesAction", 19}, {"CopyPathAction", 20}, {"CustomizeExportAction", 21}, {"HeaderClipboard", 22},
        {"HeaderExportToFile", 23}, {"CmdCompareWith", 24}, {"CompareIndexFileAction", 25},
        {"CmdCompareWithXmlMore", 26}, {"CompareSnapshotAction", 27}, {"CmdCompareWithSnapshotMore", 28},
        {"CompareWithPathAction", 29}, {"HomeTab", 30}, {"GrpScan", 31}, {"GrpScanResults", 32}, {"GrpTools", 33},
        {"SelectDirectoryAction", 34}, {"StartScanningAction", 35}, {"StopScanAction", 36},
        {"RemoveFromVastmereAction", 37}, {"UpdateAction", 38}, {"UpdateAllAction", 39}, {"AutomaticUpdatesAction", 40},
        {"CmdCompare", 41}, {"FileSearchAction", 42}, {"CustomSearchAction", 43}, {"FileSearchBiggestAction", 44},
        {"OldesFilesSearchAction", 46}, {"TemporaryFilesSearchAction", 47}, {"DuplicateFilesSearchAction", 48},
        {"FileSearchLongPathsAction", 49}, {"FileSearchAllTypesAction", 50}, {"SchedulerAction", 51},
        {"SoftwareAppletAction", 52}, {"EmptyRecycleBinAction", 53}, {"ShowOptionsAction", 55}, {"ActionShowSize", 56},
        {"ActionShowAllocated", 57}, {"ActionShowPercent", 58}, {"ActionShowFileCount", 59}, {"ViewTab", 60},
        {"GrpUnit", 61}, {"UnitMixedAction", 62}, {"UnitBytesAction", 63}, {"UnitKBAction", 64}, {"UnitMBAction", 65},
        {"UnitGBAction", 66}, {"UnitTBAction", 67}, {"GrpOperations", 68}, {"GrpDirectoryTree", 69},
        {"ExpandAction", 70}, {"ExpandLevel1Action", 71}, {"ExpandLevel2Action", 72}, {"ExpandLevel3Action", 73},
        {"ExpandLevel4Action", 74}, {"ExpandLevel5Action", 75}, {"ExpandLevel6Action", 76}, {"ExpandFullAction", 77},
        {"ExpandFullCollapseAction", 78}, {"ExpandOverAction", 79}, {"HideSmallFoldersAction", 80},
        {"CmdExplorerOpen", 81}, {"CompressAction", 82}, {"DecompressAction", 83}, {"GrpSizeMode", 84},
        {"CmdDecimals", 85}, {"GrpSort", 86}, {"SortByNameAction", 87}, {"SortBySizeAction", 88}, {"GrpShowOrHide", 89},
        {"ShowDrivesPanelAction", 90}, {"OverviewToolbarVisibility", 91}, {"WindowsSytemRestoreAction", 92},
        {"CreateSnapshotAction", 93}, {"ConnectNetworkDriveAction", 94}, {"VastmereAsAdminAction", 95}, {"ScanTab", 96},
        {"GrpSelection", 97}, {"ToolsTab", 98}, {"GrpCompare", 99}, {"ImportOptionsAction", 100},
        {"ExportOptionsAction", 101}, {"ResetOptionsAction", 102}, {"GrpOptions", 103}, {"GrpVastmere", 104},
        {"CmdOptionsMore", 105}, {"CmdScanRefreshMore", 106}, {"CmdSizeModeMore", 107},
        {"EditScheduledTasksAction", 108}, {"GrpRaziRovorAzidodovir", 109}, {"GrpSystemTools", 110},
        {"Decimals0Action", 111}, {"Decimals1Action", 112}, {"Decimals2Action", 113}, {"DecimalsAction", 114},
        {"ShowStatusBarAction", 115}, {"GroupAllScansAction", 116}, {"PageSetupAction", 117}, {"PrintSetupAction", 118},
        {"PrintReportForAllAction", 119}, {"CmdRightPanePrint", 120}, {"PrintPreviewAction", 121},
        {"HeaderPrintSetup", 122}, {"SetTitleAction", 123}, {"HeaderCompare", 124}, {"ExpandSetSizeAction", 125},
        {"HelpTab", 126}, {"GrpHelp", 127}, {"HelpContentsAction", 129}, {"HelpFAQAction", 130}, {"GrpVersion", 131},
        {"WhatsNewAction", 132}, {"AboutAction", 133}, {"CheckForUpdateAction", 134}, {"OpenPdfHelpAction", 135},
        {"RecentlyScannedAction", 136}, {"ConTabGroupDriveList", 142}, {"DriveListConTab", 143},
        {"OpenDriveInExplorerAction", 144}, {"ShowDrivePropertiesAction", 145}, {"RemoveFromDriveListAction", 146},
        {"AddUncPathAction", 147}, {"AddAllSharesServerAction", 148}, {"DriveListSaveAction", 149},
        {"ListViewCopyAction", 150}, {"ImportPathsFromClipboard", 151}, {"GrpSelectedDrive", 152}, {"GrpAdd", 153},
        {"GrpImportExport", 154}, {"PrintDriveListAction", 155}, {"ExportDriveListToTxtAction", 156},
        {"ExportDriveListToCsvAction", 157}, {"ExportDriveListToExcelAction", 158}, {"ConTabGroupChart", 159},
        {"ChartConTab", 160}, {"GrpChartType", 161}, {"ShowPieChartAction", 162}, {"ShowBarChartAction", 163},
        {"ShowTreeMapAction", 164}, {"ShowUsersPieChartAction", 165}, {"ShowExtensionsPieChartAction", 166},
        {"PieShowFoldersAction", 167}, {"GrpExport", 168}, {"SendChartByMailAction", 169}, {"SaveChartAction", 170},
        {"CopyChartAction", 171}, {"CmdChartClipboardMore", 172}, {"GrpColor", 173}, {"PickColorAction", 174},
        {"GrpStyle", 175}, {"Chart3DAction", 176}, {"ChartInterpolationAction", 177},
        {"ChartHistoryShowTotalVedoZaredAction", 178}, {"ShowSecondSeriesAction", 179}, {"ShowAverageSeriesAction", 180},
        {"ChartGradientAction", 181}, {"AgeOfFilesGradientAction", 182}, {"ChartGridAction", 183},
        {"ChartVerticalGridAction", 184}, {"ChartHorizontalGridAction", 185}, {"GrpZoom", 186}, {"ZoomInAction", 187},
        {"ZoomOutAction", 188}, {"Zoom100PercentAction", 189}, {"ConTabGroupDetails", 190}, {"DetailsConTab", 191},
        {"GrpFileSystem", 192}, {"DetailsBackgroundPropertiesAction", 193}, {"DetailsListDeleteSelectedAction", 194},
        {"GrpDetailsExport", 195}, {"DetailsListEmailAction", 196}, {"GrpDetailsTools", 197},
        {"DetailsCompressAction", 198}, {"DetailsDecompressAction", 199}, {"DetailsListCommandPromptAction", 200},
        {"DetailsListCopyPathAction", 201}, {"ConTabGroupExtensions", 202}, {"ExtensionsConTab", 203},
        {"GrpExtensionsExport", 204}, {"SaveListDefaultAction", 205}, {"ExtensionsStatisticsEmailAction", 206},
        {"CmdListToClipboard", 207}, {"LimitExtensionAction", 208}, {"ShowAllExtensionsAction", 209},
        {"GrpFilterAndSearch", 210}, {"ShowFilesOfCriteriaAction", 211}, {"GrpExtensionsView", 212},
        {"ChartForExtensionsAction", 213}, {"GroupFileTypesAction", 214}, {"ChartCustomAction", 215},
        {"ConTabGroupUsers", 216}, {"UsersConTab", 217}, {"LimitUserAction", 218}, {"ShowAllUsersAction", 219},
        {"ShowFilesOfUserAction", 220}, {"GrpUsersShowOrHide", 221}, {"ChartForUsersAction", 222},
        {"ConTabGroupAgeOfFiles", 223}, {"AgeOfFilesConTab", 224}, {"AgeofFilesEmailAction", 225},
        {"ChartCopyPlainTextAction", 226}, {"GrpAofOptions", 227}, {"CustomizeFileAgeIntervalsAction", 228},
        {"ConTabGroupTop100", 229}, {"Top100ConTab", 230}, {"GrpTop100Tools", 231}, {"Top100DeleteAction", 232},
        {"TopFilesOpenContainingFolderAction", 233}, {"TopFilesListCopyPathAction", 234}, {"ConTabGroupHistory", 235},
        {"HistoryConTab", 236}, {"ChartShowZeroAction", 237}, {"ShowMarksAction", 238}, {"HistoryShowPointsAction", 239},
        {"GrpHistoryData", 240}, {"ImportHistoryDataAction", 241}, {"ExportHistoryDataAction", 242},
        {"HistoryFileLocationAction", 243}, {"HistoryPurgeOldDataAction", 244}, {"CmdHistoryManageData", 245},
        {"Top100PropertiesAction", 246}, {"Top100EmailAction", 247}, {"UserStatisticsEmailAction", 248},
        {"DummyAppMenu", 249}, {"DummySplitButton", 250}, {"HeaderOptions", 251}, {"QuickAccessToolBar", 252},
        {"ShowSizeChangesAction", 253}, {"TreemapLevelOfDetailRibbonPopupAction", 254}, {"CmdRefreshMore", 255},
        {"CmdFileSearchMore", 256}, {"CmdUnitAutoMore", 257}, {"CmdScheduleTaskMore", 258}, {"CmdPieChartMore", 259},
        {"GrpSelect", 260}, {"SelectAllAction", 261}, {"SelectNoneAction", 262}, {"InvertSelectionAction", 263},
        {"PrintCustomizeAction", 264}, {"DetailsOpenContainingFolderAction", 265}, {"SaveListTextAction", 266},
        {"SaveListCsvAction", 267}, {"SaveListHtmlAction", 268}, {"SaveListExcelAction", 269},
        {"SaveListPdfAction", 270}, {"HistoryStatisticsEmailAction", 272}, {"PortableAction", 273},
        {"ShowHelpForContextAction", 274}, {"TreemapAdditionalElementsDropdownAction", 275}, {"CmdMenuElements", 276},
        {"CmdMenuDefault", 277}, {"TreemapShowSingleFilesAction", 279}, {"TreemapShowExtensionsAction", 280},
        {"TreemapShowExtensionGroupsAction", 281}, {"TreemapRestoreSettingsAction", 282},
        {"HideSmallFoldersSizeSpinnerAction", 283}, {"HideSmallFoldersSizeComboBoxAction", 284},
        {"ExpandLargelFoldersAction", 285}, {"HideEmptyFoldersAction", 286}, {"HideSmallFoldersRibbonAction", 287},
        {"TogglePreviewPaneAction", 288}, {"GrpDetailsView", 289}, {"MoveDialogAction", 290},
        {"AddUserToDetailsAction", 291}, {"AddExtensionToDetailsAction", 292}, {"GrpRightPaneAction", 293},
        {"SelectRightPaneAction", 294}, {"ShowDetailsAction", 295}, {"ShowExtensionsListAction", 296},
        {"ShowUsersListAction", 297}, {"ShowAgeOfFilesAction", 298}, {"ShowTopFilesAction", 299},
        {"ShowHistoryAction", 300}, {"RenameSelectedItemsAction", 301}, {"ScanSelectedDriveAction", 302},
        {"AddAgeOfFilesToDetailsRibbonCollectionAction", 303}, {"FileSearchRecentlyCreatedAction", 304},
        {"ExcludeTempAction", 305}, {"ExcludePermanentlyAction", 306}, {"CustomizeExcludeFiltersAction", 307},
        {"GrpExclude", 308}, {"UpdateBranchAction", 309}, {"HistoryChartIgnoreExcludePatternAction", 310},
        {"DetailsShowCheckboxes", 311}, {"SetExportTitleAction", 312}, {"GiveFeedbackAction", 313}, {"GrpOpen", 314},
        {"GrpDriveListView", 315}, {"DriveListShowShellObjectNames", 316},
        {"SearchForFilesOfAgeRibbonCollectionAction", 317}, {"PauseResumeScanAction", 318}, {"CmdStopMore", 319},
        {"ChartShowCostsAction", 320}, {"StopOrResumeAction", 321}, {"ShowWizardAction", 322},
        {"ConTabGroupDetailsSimple", 324}, {"ConTabDetailsSimple", 325}, {"ConTabGroupHistorySimple", 326},
        {"ConTabHistorySimple", 327}, {"ConTabGroupAgeOfFilesSimple", 328}, {"ConTabAgeOfFilesSimple", 329},
        {"ConTabGroupExtensionsSimple", 330}, {"ConTabExtensionsSimple", 331}, {"ChangeOwnerAction", 332},
        {"ShowColumnSelectionDialogAction", 333}, {"ImportScanPathsFromFile", 334}, {"TopFilesMoveDialogAction", 335},
        {"MergeInVirtualRootAction", 336}, {"ScanAlwaysOnStartupAction", 337},
        {"CmdMoveTopFiles", 338}, {"CmdCopyTopFiles", 339}, {"CmdDeleteTopFiles", 340}, {"CmdCopyDetailsAction", 341},
        {"CmdDeleteDetailsAction", 342}, {"CmdMoveDetailsAction", 343}, {"CmdFileOperationsTopFilesAction", 344},
        {"CmdFileOperationsDummy", 345}, {"HeaderFileOperations", 346}, {"CmdArchiveTopFilesAction", 347},
        {"CmdPassToExecTopFilesAction", 348}, {"CmdArchiveDetailsAction", 349}, {"CmdPassToExecDetailsAction", 350},
        {"CmdFileOperationsDetailsAction", 351},
        {"DeletePermanentlyAction", 352}, {"FilesToClipboardAction", 353},
        {"CmdScanFileOperations", 354}
    };
    // clang-format on
    return TRibbonMarkupElementList::Create("MAIN", elements);
  }();
  // The pointer is dereferenced without a test, so Create has to return an object. Callers share
  // this one table through a non-const reference, which means that a change made by one of them is
  // seen by the others. Nothing here deletes it: the static is a raw pointer, so no destructor
  // runs for the table through it at program exit, and other static objects can still use the
  // reference while they are being destroyed.
  return *table;
}

// The table exists before any window asks for it.
[[maybe_unused]] static const bool gMainRibbonMarkupCreated = (MainRibbonMarkup(), true);

} // namespace kiv
