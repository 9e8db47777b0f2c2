#include "testsupport/Kiv.Test.ProductOptions.h"

#include "model/Kiv.RaziRovorAzidodovir.SizeData.Comparer.h"
#include "expressions/Kiv.Expressions.Content.h"
#include "expressions/Kiv.SearchUtils.TextFileMasks.h"
#include "model/Kiv.SizeData.h"
#include "columns/Kiv.ViewTypes.Columns.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace kiv::testing {

KIV_REGISTER_CLASS(TProductTestOptions, TKIVVedoZaredGlobalOptions);
KIV_REGISTER_CLASS(TPublishedOnlyOptions, TKIVVedoZaredGlobalOptions);

namespace {

TShellColumnId Column(TViewType pViewType) { return TKIVVedoZaredGlobalOptions::ProductColumn(pViewType); }

std::string Text(TKivGlobalOptions& pOptions, const std::string& pName) {
  return pOptions.GetProperty(pName, true).ToString();
}

// Each option of a plain type: its default, and a value that differs, as the texts of set-by-name.
struct TOptionCase {
  const char* Name;
  const char* Default;
  const char* Changed;
};

const TOptionCase cOptionCases[] = {
    {"ViewType", "vt_Allocated", "vt_Size"},
    {"FinalExpandSize", "52428800", "1000"},
    {"FilesInTree", "False", "True"},
    {"ExpandFilesItems", "False", "True"},
    {"ShowDetailsColumnsInTree", "False", "True"},
    {"ShowPrecedingValuesInNameColumn", "True", "False"},
    {"HideSmallFolders", "False", "True"},
    {"HideEmptyFolders", "False", "True"},
    {"ShowInidcatorBarsInTree", "True", "False"},
    {"IndicatorBarColor1", "13432063", "255"},
    {"IndicatorBarColor2", "52479", "255"},
    {"GroupScans", "False", "True"},
    {"ShowGridLines", "False", "True"},
    {"ShowCheckBoxesInDetails", "False", "True"},
    {"UpdateRightPane", "True", "False"},
    {"RefreshInterval", "10000", "500"},
    {"WrapOverviewPanel", "False", "True"},
    {"ShowDrivesPanel", "True", "False"},
    {"DriveListShowShellObjectNames", "False", "True"},
    {"OptionsTabIndex", "0", "3"},
    {"LastSelectedPath", "", "/srv/data"},
    {"ShowFirstRunWizard", "False", "True"},
    {"ShowScanDialogOnStartup", "True", "False"},
    {"FolderDateBasedOnFilesOnly", "False", "True"},
    {"ColorForLongPaths", "False", "True"},
    {"BoldFactor", "15", "40"},
    {"BoldFactorType", "bftPercent", "bftSize"},
    {"HighLightingMode", "hlDefault", "hlNone"},
    {"MatchNormalizedText", "False", "True"},
    {"TooltipStyle", "LongText", "ContentPreview"},
    {"DetermineIconsOnFileExt", "True", "False"},
    {"SizeUnit", "suAuto", "suGiga"},
    {"Decimals", "1", "3"},
    {"IncludeUnit", "iuSizeValues", "iuAlways"},
    {"DateTimeFormat", "dfDate", "dfDateTimeISO"},
    {"AclStringFormat", "UnixEnhanced", "BitVector"},
    {"NumberOfTopFiles", "100", "25"},
    {"GroupExtensionsByFileType", "True", "False"},
    {"FileAgeStatistics", "True", "False"},
    {"UseSizeOnStorageforCompare", "True", "False"},
    {"DefaultScreenMediaType", "cmScreen", "cmPDF"},
    {"DefaultCostPerGB", "1", "0.25"},
    {"DefaultCostUnit", "/year", "EUR/month"},
    {"Chart3D", "False", "True"},
    {"ChartTreemap3D", "False", "True"},
    {"ChartShowLegend", "False", "True"},
    {"ChartShowLabels", "True", "False"},
    {"ShowSmallChartLabels", "True", "False"},
    {"ChartShowFreeSpace", "True", "False"},
    {"ChartShowCosts", "False", "True"},
    {"ChartShowGrid", "False", "True"},
    {"ChartVerticalGrid", "True", "False"},
    {"ChartHorizontalGrid", "True", "False"},
    {"ChartShowGradient", "False", "True"},
    {"ChartSegmentGradient", "False", "True"},
    {"ChartSegmentsPerInterval", "10", "4"},
    {"ChartSegmentZoom", "0", "2"},
    {"ChartOtherSliceValue", "1", "5"},
    {"ChartOtherSliceColor", "12632256", "255"},
    {"ChartFreeSpaceColor", "12583104", "255"},
    {"ChartColorizeColor", "536870911", "255"},
    {"ChartShowLongTooltips", "False", "True"},
    {"ChartShowPointsInLineSeries", "False", "True"},
    {"ChartShowZeroInHistory", "False", "True"},
    {"ChartHistoryShowMarks", "True", "False"},
    {"ChartHistoryEqualizeSeries", "False", "True"},
    {"ChartHistoryIgnoreExcludePattern", "False", "True"},
    {"HistoryShowTypes", "[st_size,st_alloc]", "[st_average]"},
    {"HistoryShowTotalVedoZared", "False", "True"},
    {"TreeMapAdditionalOptions",
     "[tmoColorizeExtensionGroups,tmoShowExtensions,tmoColorizeExtensions,tmoColorizeSingleFiles,tmoShowLeafCaptions,"
     "tmoShowNonLeafCaptions,tmoHighlightCellBorders,tmoShowLegend]",
     "[tmoShowUsers]"},
    {"TreeMapCellPadding", "3", "0"},
    {"TreeMapBorderWidth", "1", "2"},
    {"TreeMap2DMinimumSize", "20", "8"},
    {"SizeArrayTreemapMinimumSize", "5", "9"},
    {"TreemapEnableDragDrop", "True", "False"},
    {"UIStyle", "Auto", "DarkDirectoryTree"},
    {"TouchMode", "tmAuto", "tmTouch"},
    {"UseCompactLineHeight", "True", "False"},
    {"ThemedContextMenus", "True", "False"},
    {"UseRibbonUI", "True", "False"},
    {"ColorForCompressed", "True", "False"},
    {"IncludeColumnHeaderWhenResizing", "False", "True"},
    {"OpenSavedFiles", "True", "False"},
    {"ExportTitle", "", "Quarterly report"},
    {"LastExportPath", "", "/home/user/export.xlsx"},
    {"HTMLStyleSheet", "", "body { color: red }"},
    {"LastListExportType", "ffExcelSave", "ffPdf"},
    {"LastReportType", "ffExcelSave", "ffZip"},
    {"DefaultExcelExportFileW", "", "/srv/report.xlsx"},
    {"DefaultExcelExportSheetName", "", "Sizes"},
    {"ExportGroupsExpanded", "False", "True"},
    {"ExportFontSize", "32", "12"},
    {"PDFEmbedFonts", "False", "True"},
    {"OrientationLandscape", "False", "True"},
    {"EmailTransportType", "ettMapi", "ettSmtp"},
    {"UseSimpleMailBody", "False", "True"},
    {"EmailIfResultsFound", "False", "True"},
    {"FollowReparsePoints", "False", "True"},
    {"FollowLinkIfParentIsLink", "True", "False"},
    {"FollowLinkIfAllSiblingsAreLinks", "True", "False"},
    {"KeepLastAccessDate", "False", "True"},
    {"TrackSharePointFileVersions", "False", "True"},
    {"TraverseContainerFiles", "False", "True"},
    {"PrefetchFiles", "False", "True"},
    {"UnloadFiles", "False", "True"},
    {"SSHTimeOut", "60000", "5000"},
    {"MaxThrottleWaitTime", "10", "-1"},
    {"AuthTypesToTest", "[atSTSWithoutAssertion,atHTTP,atSTSWithAssertion,atADAL]", "[atHTTP]"},
    {"EnableMultitenantRegistration", "True", "False"},
    {"SaveGoogleDriveToken", "True", "False"},
    {"CustomAzureBlobEndpoint", "", "https://blob.example.net"},
    {"UseIndexServer", "False", "True"},
    {"IndexServerName", "", "index01"},
    {"IndexServerPort", "5149", "6000"},
    {"IndexServerReachable", "True", "False"},
    {"IndexServerAllowInsecureCertificates", "False", "True"},
    {"IndexServerCertificateThumbprint", "", "3A:5F:09"},
    {"IndexServerRequestReadTimeout", "30000", "1000"},
    {"IncludeHalvornPaths", "True", "False"},
    {"ShowIFilterNotRegisteredWarning", "True", "False"},
    {"TextExtensions", "*.asc;*.latex;*.log;*.nfo;*.tex;*.txt;*.1st;*.csv;*.xml;;*.csv;*.xml;*.eml", "*.md"},
    {"SingleThreadedFileOperations", "False", "True"},
    {"EnableDragDrop", "True", "False"},
    {"AutoCheckResults", "False", "True"},
    {"SaveDuplicatesWithGroups", "True", "False"},
    {"RestrictedMode", "False", "True"},
    {"ReadOnlyMode", "False", "True"},
    {"DefaultValueAutomaticUpdates", "False", "True"},
    {"Windows11LegacyContextMenu", "False", "True"},
};

class ProductOptionsTest : public TProductOptionsTest {
protected:
  void SetUp() override {
    TProductOptionsTest::SetUp();
    ::setlocale(LC_ALL, "C");
  }
};

} // namespace

TEST_F(ProductOptionsTest, EveryOptionStartsAtItsDefaultAndTravelsThroughTheFile) {
  {
    auto options = Make<TProductTestOptions>();
    for (const TOptionCase& c : cOptionCases) {
      EXPECT_EQ(Text(*options, c.Name), c.Default) << c.Name;
      options->SetPropertyValue(c.Name, c.Changed);
    }
    options->WriteOptions();
  }
  auto options = Make<TProductTestOptions>(true);
  for (const TOptionCase& c : cOptionCases) EXPECT_EQ(Text(*options, c.Name), c.Changed) << c.Name;
}

TEST_F(ProductOptionsTest, ColumnAndPresenterOptionsTravelThroughTheFile) {
  const TShellColumnId files = Column(TViewType::vt_Files);
  const TGUID presenter{0x0A1B2C3D, 0x4E5F, 0x6071, {0x82, 0x93, 0xA4, 0xB5, 0xC6, 0xD7, 0xE8, 0xF9}};
  {
    auto options = Make<TProductTestOptions>();
    EXPECT_EQ(options->GetChartTypeOnChartPageID(), TKIVVedoZaredGlobalOptions::PieChartPresenterID());
    options->SetChartTypeOnChartPageID(presenter);
    EXPECT_EQ(options->GetViewMode(), Column(TViewType::vt_Allocated));
    EXPECT_EQ(options->GetSortBy(), Column(TViewType::vt_Allocated));
    EXPECT_EQ(options->GetCostViewType(), Column(TViewType::vt_Allocated));
    EXPECT_EQ(options->GetFilteredViewType(), TShellColumnId{});
    options->SetViewMode(Column(TViewType::vt_Size));
    options->SetSortBy(files);
    options->SetCostViewType(Column(TViewType::vt_Size));
    options->SetFilteredViewType(files);
    options->SetVisibleDriveListCustomColumns({files, Column(TViewType::vt_Size)});
    std::string xml = Written(*options);
    EXPECT_NE(xml.find("<fmtid>{DE632DE0-4253-4BAB-85C4-CA3BE18AA0F6}</fmtid>"), std::string::npos) << xml;
  }
  auto options = Make<TProductTestOptions>(true);
  EXPECT_EQ(options->GetChartTypeOnChartPageID(), presenter);
  EXPECT_EQ(options->GetViewMode(), Column(TViewType::vt_Size));
  EXPECT_EQ(options->GetSortBy(), files);
  EXPECT_EQ(options->GetCostViewType(), Column(TViewType::vt_Size));
  EXPECT_EQ(options->GetFilteredViewType(), files);
  EXPECT_EQ(options->GetVisibleDriveListCustomColumns(), (TMetaDataArray{files, Column(TViewType::vt_Size)}));

  // Initialising again keeps the list views' sets and their columns as they are.
  auto shown = TViewTypeListColumns::CreateInstance({files}, {files});
  shown->GetColumn(files)->GetMedia()->GetItem(TMediaType::cmScreen)->SetWidth(71);
  options->GetListPresenterColumns()->AddOrSetValue(presenter, shown);
  options->InitializeOptions();
  Ref<IViewTypeColumns> kept;
  ASSERT_TRUE(options->GetListPresenterColumns()->TryGetValue(presenter, kept));
  EXPECT_EQ(kept.Get(), static_cast<IViewTypeColumns*>(shown.Get()));
  EXPECT_EQ(shown->GetColumn(files)->GetMedia()->GetItem(TMediaType::cmScreen)->GetWidth(), 71);
}

TEST_F(ProductOptionsTest, ThisLevelStoresOnlyItsPublishedOptions) {
  auto options = Make<TPublishedOnlyOptions>();
  options->SetBoldFactor(40);
  options->SetSSHTimeOut(5000);
  std::string xml = Written(*options);
  for (const char* stored : {"SizeUnit", "Decimals", "DateTimeFormat", "AclStringFormat", "ShowGridLines", "ShowDrivesPanel",
                             "TreemapEnableDragDrop", "ThemedContextMenus", "UseRibbonUI", "IncludeColumnHeaderWhenResizing",
                             "ExportFontSize", "PDFEmbedFonts", "PrefetchFiles", "UnloadFiles", "SSHTimeOut", "EnableDragDrop"})
    EXPECT_NE(xml.find(std::string("<") + stored + ">"), std::string::npos) << stored;
  EXPECT_NE(xml.find("<SSHTimeOut>5000</SSHTimeOut>"), std::string::npos);
  // Published but not stored, and options that only descendants publish.
  for (const char* absent : {"LineHeight", "BoldFactor", "ViewMode", "UserLogins", "EstimatedItemCount"})
    EXPECT_EQ(xml.find(std::string("<") + absent), std::string::npos) << absent;
  EXPECT_NE(xml.find("Version=\"4\""), std::string::npos) << xml;
}

TEST_F(ProductOptionsTest, OptionsThatAreNotStoredAreRemovedFromTheFileButStillRead) {
  auto options = Make<TProductTestOptions>();
  std::string xml = Written(*options);
  for (const char* absent : {"<LineHeight>", "<CloseAfterExport>", "<CheckAllMatchingPatterns"})
    EXPECT_EQ(xml.find(absent), std::string::npos) << absent;

  size_t end = xml.find("</GlobalOptions>");
  ASSERT_NE(end, std::string::npos) << xml;
  WriteFile(OptionsFile(), xml.substr(0, end) + "<LineHeight>30</LineHeight><CloseAfterExport>False</CloseAfterExport>" +
                               "<CheckAllMatchingPatterns Type=\"TPatternList\"><Item Type=\"TWildcardPattern\"><Pattern>*.tmp</Pattern></Item>"
                               "</CheckAllMatchingPatterns>" + xml.substr(end));
  auto read = Make<TProductTestOptions>(true);
  EXPECT_EQ(read->GetLineHeight(), 30);
  EXPECT_FALSE(read->GetCloseAfterExport());
  EXPECT_EQ(read->GetCheckAllMatchingPatterns()->Count(false), 1);
}

TEST_F(ProductOptionsTest, NamesAreReadIgnoringLetterCaseAndWrittenAsDeclared) {
  {
    auto options = Make<TProductTestOptions>();
    options->SetChartShowLongTooltips(true);
    options->SetHighLightingMode(THighlight::hlNone);
    std::string xml = Written(*options);
    EXPECT_NE(xml.find("<ChartShowLongTooltips>"), std::string::npos);
    for (auto [from, to] : {std::pair{"ChartShowLongTooltips", "ChartShowLongToolTips"},
                            std::pair{"HighLightingMode", "HighlightingMode"}}) {
      for (size_t at = xml.find(from); at != std::string::npos; at = xml.find(from, at + 1))
        xml.replace(at, std::string(from).size(), to);
    }
    WriteFile(OptionsFile(), xml);
  }
  auto read = Make<TProductTestOptions>(true);
  EXPECT_TRUE(read->GetChartShowLongTooltips());
  EXPECT_EQ(read->GetHighLightingMode(), THighlight::hlNone);
}

TEST_F(ProductOptionsTest, SettersNotifyOnlyAChangeWithTheirLevel) {
  auto options = Make<TProductTestOptions>();
  std::vector<TUpdateLevel> seen;
  options->OnChange().Add([&](TKivGlobalOptions*, TUpdateLevel pLevel) { seen.push_back(pLevel); });
  using L = TUpdateLevel;
  struct TCase {
    const char* Name;
    const char* Value;
    std::vector<L> Expected;
  };
  const TCase cases[] = {
      {"HideEmptyFolders", "True", {L::ualConfigChanged}}, {"HideEmptyFolders", "True", {}},
      {"ShowGridLines", "True", {L::ualQuick}},           {"SizeUnit", "suKilo", {L::ualQuick}},
      {"Decimals", "2", {L::ualQuick}},                   {"DateTimeFormat", "dfTimeLong", {L::ualRepaint}},
      {"MatchNormalizedText", "True", {L::ualFull}},      {"TooltipStyle", "TruncatedLabels", {L::ualConfigChanged}},
      {"UIStyle", "Light", {L::ualConfigChanged}},        {"TouchMode", "tmNormal", {L::ualConfigChanged}},
      {"LineHeight", "18", {L::ualConfigChanged}},        {"ChartSegmentGradient", "True", {L::ualRepaint}},
      {"HistoryShowTypes", "[st_alloc]", {L::ualConfigChanged}},
      {"TreeMapAdditionalOptions", "[tmoShowUsers]", {L::ualConfigChanged}},
      {"ViewType", "vt_Files", {L::ualQuick}},            {"ReadOnlyMode", "True", {L::ualConfigChanged}},
      {"BoldFactor", "30", {}},                           {"ThemedContextMenus", "False", {}},
      {"ColorForCompressed", "False", {}},                {"ChartSegmentZoom", "3", {}},
      {"IncludeUnit", "iuNoUnit", {}},
  };
  for (const TCase& c : cases) {
    seen.clear();
    options->SetPropertyValue(c.Name, c.Value);
    EXPECT_EQ(seen, c.Expected) << c.Name << " = " << c.Value;
  }

  seen.clear();
  options->BeginUpdate();
  options->SetShowGridLines(false);
  options->SetGroupScans(true);
  options->SetDateTimeFormat(TDateFormat::dfDate);
  options->EndUpdate();
  EXPECT_EQ(seen, std::vector<L>{L::ualConfigChanged});
}

TEST_F(ProductOptionsTest, TheValueColumnTakesOnlyValueColumnsAndCarriesThePercentBase) {
  auto options = Make<TProductTestOptions>();
  std::vector<TUpdateLevel> seen;
  options->OnChange().Add([&](TKivGlobalOptions*, TUpdateLevel pLevel) { seen.push_back(pLevel); });

  for (TViewType rejected : {TViewType::vt_CDSize, TViewType::vt_Name, TViewType::vt_Allocated}) {
    options->SetViewMode(Column(rejected));
    EXPECT_EQ(options->GetViewMode(), Column(TViewType::vt_Allocated)) << EnumName(rejected);
  }
  EXPECT_TRUE(seen.empty());

  // The expand level follows between the size columns only.
  options->SetViewMode(Column(TViewType::vt_Size));
  EXPECT_EQ(options->GetDefaultViewTypeForPercent(), Column(TViewType::vt_Size));
  EXPECT_EQ(options->GetFinalExpandLevel().MetaData, Column(TViewType::vt_Size));
  EXPECT_EQ(seen, std::vector<TUpdateLevel>{TUpdateLevel::ualQuick});

  options->SetViewMode(Column(TViewType::vt_Files));
  EXPECT_EQ(options->GetDefaultViewTypeForPercent(), Column(TViewType::vt_Files));
  EXPECT_EQ(options->GetFinalExpandLevel().MetaData, Column(TViewType::vt_Size));
  options->SetViewMode(Column(TViewType::vt_Percent));
  EXPECT_EQ(options->GetDefaultViewTypeForPercent(), Column(TViewType::vt_Size));
  options->SetViewMode(Column(TViewType::vt_Allocated));
  options->SetViewMode(Column(TViewType::vt_Percent));
  EXPECT_EQ(options->GetDefaultViewTypeForPercent(), Column(TViewType::vt_Allocated));
  EXPECT_EQ(options->GetViewType(), TViewType::vt_Percent);

  TRecursionLevel level = options->GetFinalExpandLevel();
  level.MetaData = Column(TViewType::vt_Files);
  options->SetFinalExpandLevel(level);
  options->SetViewMode(Column(TViewType::vt_Size));
  EXPECT_EQ(options->GetFinalExpandLevel().MetaData, Column(TViewType::vt_Files));
}

// A treemap job reads the percent base and the palette on a worker while the user switches the
// value column and the options dialog sets the colours.
TEST_F(ProductOptionsTest, WorkersReadWholeValuesWhileTheWindowChangesThem) {
  auto options = Make<TProductTestOptions>();
  const TShellColumnId size = Column(TViewType::vt_Size), allocated = Column(TViewType::vt_Allocated);
  const std::vector<TColor> one = {1}, three = {2, 3, 4};
  options->SetChartColor(one);
  std::atomic<bool> done{false};
  std::atomic<int> reads{0};
  std::thread worker([&] {
    while (!done) {
      const TShellColumnId base = options->GetDefaultViewTypeForPercent();
      EXPECT_TRUE(base == size || base == allocated);
      const std::vector<TColor> palette = options->GetChartColor();
      EXPECT_TRUE(palette == one || palette == three) << palette.size();
      ++reads;
    }
  });
  for (int i = 0; i < 2000 || reads < 100; ++i) {
    options->SetViewMode(i % 2 ? allocated : size);
    options->SetChartColor(i % 2 ? one : three);
  }
  done = true;
  worker.join();
}

TEST_F(ProductOptionsTest, TheExpandSizeAlwaysNotifiesAndFollowsThePercentBase) {
  auto options = Make<TProductTestOptions>();
  std::vector<TUpdateLevel> seen;
  options->OnChange().Add([&](TKivGlobalOptions*, TUpdateLevel pLevel) { seen.push_back(pLevel); });
  options->SetFinalExpandSize(1000);
  options->SetFinalExpandSize(1000);
  EXPECT_EQ(options->GetFinalExpandSize(), 1000);
  EXPECT_EQ(seen, (std::vector<TUpdateLevel>{TUpdateLevel::ualConfigChanged, TUpdateLevel::ualConfigChanged}));
  EXPECT_EQ(options->GetFinalExpandLevel().MetaData, Column(TViewType::vt_Allocated));

  options->SetViewMode(Column(TViewType::vt_Files));
  options->SetViewMode(Column(TViewType::vt_Percent));
  options->SetFinalExpandSize(2000);
  EXPECT_EQ(options->GetFinalExpandLevel().MetaData, Column(TViewType::vt_Size));
}

TEST_F(ProductOptionsTest, TheDetailsListIsNoChartPageAndTheBaseReadsFixedAnswers) {
  auto options = Make<TProductTestOptions>();
  options->SetChartTypeOnChartPageID(TKIVVedoZaredGlobalOptions::DetailsListPresenterID());
  EXPECT_EQ(options->GetChartTypeOnChartPageID(), TKIVVedoZaredGlobalOptions::PieChartPresenterID());

  options->SetShowDetailsPlain(true);
  EXPECT_FALSE(options->GetShowDetailsPlain());
  EXPECT_FALSE(options->GetShowSizeChangesIfCompared());
  EXPECT_FALSE(options->IsSimpleMode());
  EXPECT_FALSE(options->IsExpertMode());
}

TEST_F(ProductOptionsTest, ChartColoursAreResetToTheBuiltInPalette) {
  auto options = Make<TProductTestOptions>();
  options->SetChartColor({1, 2});
  options->SetUniChartColor(7);
  options->SetChartOtherSliceColor(5);
  options->ResetChartColors();
  ASSERT_EQ(options->GetChartColor().size(), 24u);
  EXPECT_EQ(options->GetChartColor().front(), RGBColor(34, 124, 157));
  EXPECT_EQ(options->GetChartColor().back(), RGBColor(80, 127, 255));
  EXPECT_EQ(options->GetUniChartColor(), RGBColor(144, 185, 240));
  EXPECT_EQ(options->GetChartOtherSliceColor(), RGBColor(192, 192, 192));
}

TEST_F(ProductOptionsTest, ALegendOfAnOldFileTurnsOnTheTreemapLegend) {
  struct TCase {
    const char* Version;
    bool Legend;
  };
  for (TCase c : {TCase{"2", true}, TCase{"4", false}}) {
    {
      auto options = Make<TProductTestOptions>();
      options->SetChartShowLegend(true);
      options->SetTreeMapAdditionalOptions({TTreeMapAdditionalOption::tmoShowUsers});
      std::string xml = Written(*options);
      size_t at = xml.find("Version=\"4\"");
      ASSERT_NE(at, std::string::npos) << xml;
      xml.replace(at, 11, std::string("Version=\"") + c.Version + "\"");
      WriteFile(OptionsFile(), xml);
    }
    auto read = Make<TProductTestOptions>(true);
    EXPECT_EQ(read->GetTreeMapAdditionalOptions().Contains(TTreeMapAdditionalOption::tmoShowLegend), c.Legend)
        << "version " << c.Version;
    EXPECT_TRUE(read->GetTreeMapAdditionalOptions().Contains(TTreeMapAdditionalOption::tmoShowUsers));
  }
}

TEST_F(ProductOptionsTest, TheReadOnlySwitchSetsReadOnlyModeUnlessItIsFollowedByFalse) {
  struct TCase {
    std::vector<std::string> Arguments;
    bool ReadOnly;
  };
  const TCase cases[] = {{{}, false},
                         {{"-READONLY"}, true},
                         {{"-readonly", "true"}, true},
                         {{"-READONLY", "1"}, true},
                         {{"-READONLY", "0"}, false},
                         {{"-READONLY", "false"}, false},
                         {{"-READONLY", "/srv/data"}, true}};
  for (const TCase& c : cases) {
    SetCommandLine(c.Arguments);
    auto options = Make<TProductTestOptions>();
    std::string args = c.Arguments.empty() ? "(none)" : c.Arguments[0] + (c.Arguments.size() > 1 ? " " + c.Arguments[1] : "");
    EXPECT_EQ(options->GetReadOnlyMode(), c.ReadOnly) << args;
    EXPECT_EQ(options->AllowRenaming(), !c.ReadOnly) << args;
    EXPECT_EQ(options->AllowClearHistory(), !c.ReadOnly) << args;
    EXPECT_EQ(options->AllowDeleteHistoryPoints(), !c.ReadOnly) << args;
    EXPECT_EQ(options->AllowRelocateHistory(), !c.ReadOnly) << args;
  }
}

TEST_F(ProductOptionsTest, RestrictedModeWithdrawsTheChangingCapabilities) {
  auto options = Make<TProductTestOptions>();
  EXPECT_TRUE(options->PerformDefaultActionsOnFiles());
  options->SetRestrictedMode(true);
  EXPECT_FALSE(options->PerformDefaultActionsOnFiles());
  EXPECT_FALSE(options->ShowExplorerContextMenuInCharts());
  EXPECT_FALSE(options->AllowRenaming());
  EXPECT_TRUE(options->AllowDragDrop());
  options->SetEnableDragDrop(false);
  EXPECT_FALSE(options->AllowDragDrop());
}

TEST_F(ProductOptionsTest, OnlyAnEditedCopyKeepsTheContextMenuEntriesItIsGiven) {
  using enum TContextMenuEntry;
  auto global = Make<TProductTestOptions>();
  auto copy = Make<TProductTestOptions>();
  global->SetContextMenuEntries({Main});
  copy->SetContextMenuEntries({Main, FileSearch});
  EXPECT_EQ(global->GetContextMenuEntries(), TContextMenuEntries{});
  EXPECT_EQ(copy->GetContextMenuEntries(), (TContextMenuEntries{Main, FileSearch}));
  {
    auto edited = Make<TProductTestOptions>();
    edited->SetContextMenuEntries({FileSearch});
    Written(*edited);
  }
  auto read = Make<TProductTestOptions>(true);
  EXPECT_EQ(read->GetContextMenuEntries(), TContextMenuEntries{FileSearch});
}

TEST_F(ProductOptionsTest, TheInstanceIsTheGlobalDiskSpaceOptions) {
  try {
    TKIVVedoZaredGlobalOptions::Instance();
    ADD_FAILURE() << "no exception";
  } catch (const EInvalidOperation& e) {
    EXPECT_EQ(e.Message(), "TGlobalOptions.Instance must be assigned when calling this method, but it is not assigned.");
  }
  {
    auto common = Make<TTestGlobalOptions>(false);
    EXPECT_THROW(TKIVVedoZaredGlobalOptions::Instance(), EInvalidCast);
  }
  auto first = Make<TProductTestOptions>();
  auto second = Make<TProductTestOptions>();
  EXPECT_EQ(TKIVVedoZaredGlobalOptions::Instance().Get(), first.Get());
  second->AssignToGlobalInstance();
  EXPECT_EQ(TKIVVedoZaredGlobalOptions::Instance().Get(), second.Get());
}

TEST_F(ProductOptionsTest, TheModelReadsTheSizeFormatAndPercentBaseOfTheGlobalOptions) {
  auto options = Make<TProductTestOptions>();
  options->SetViewMode(Column(TViewType::vt_Files));
  EXPECT_EQ(TSizeDataComparer::GetPercentBase(), Column(TViewType::vt_Files));
  options->SetSizeUnit(TSizeUnit::suKilo);
  options->SetDecimals(3);
  EXPECT_EQ(GetSizeDataFormat(), TSizeFormat::Create(TSizeUnit::suKilo, 3, TIncludeUnit::iuSizeValues));
  // The unit and its display reach the column texts on their own too, not only with the decimals.
  options->SetSizeUnit(TSizeUnit::suMega);
  EXPECT_EQ(GetSizeDataFormat().SizeUnit, TSizeUnit::suMega);
  options->SetIncludeUnit(TIncludeUnit::iuNoUnit);
  EXPECT_EQ(GetSizeDataFormat().IncludeUnit, TIncludeUnit::iuNoUnit);
  options->SetSizeUnit(TSizeUnit::suKilo);
  options->SetIncludeUnit(TIncludeUnit::iuSizeValues);
  options->SetDefaultScreenMediaType(TMediaType::cmPDF);
  EXPECT_EQ(TViewTypeColumns::Create()->DefaultMediaType(), TMediaType::cmPDF);

  options->SetTextExtensions("*.md;*.txt");
  EXPECT_EQ(GetTextFileMasks(), "*.md;*.txt");

  // A working copy changes nothing of the process.
  auto copy = Make<TProductTestOptions>();
  copy->SetTextExtensions("*.log");
  EXPECT_EQ(GetTextFileMasks(), "*.md;*.txt");
  SetTextFileMasks(std::string(DefaultTextFileMasks));
  copy->SetDecimals(0);
  copy->SetViewMode(Column(TViewType::vt_Size));
  EXPECT_EQ(GetSizeDataFormat().Decimals, 3);
  EXPECT_EQ(TSizeDataComparer::GetPercentBase(), Column(TViewType::vt_Files));
}

TEST_F(ProductOptionsTest, DarkModeFollowsTheStyleOrTheDesktop) {
  auto options = Make<TProductTestOptions>();
  EXPECT_FALSE(options->IsDarkMode());
  EXPECT_EQ(options->GetGroupBackgroundColor(), RGBColor(171, 194, 209));
  EXPECT_EQ(options->GetColorFullCompressed(), RGBColor(32, 32, 255));

  SetSystemAppearanceQuery([] { return TSystemAppearance{true, false}; });
  EXPECT_TRUE(options->IsDarkMode());
  options->SetUIStyle(TUIStyle::Light);
  EXPECT_FALSE(options->IsDarkMode());
  options->SetUIStyle(TUIStyle::DarkDirectoryTree);
  EXPECT_TRUE(options->IsDarkMode());
  EXPECT_EQ(options->GetGroupBackgroundColor(), RGBColor(76, 93, 105));
  EXPECT_EQ(options->GetColorFullCompressed(), RGBColor(153, 221, 255));
  EXPECT_EQ(options->GetColorPartialCompressed(), RGBColor(153, 187, 255));
}

TEST_F(ProductOptionsTest, ACopyTakesTheValuesAndTheKeyedStoresOfItsSource) {
  auto source = Make<TProductTestOptions>();
  source->SetBoldFactor(33);
  source->GetEstimatedItemCount()->AddOrSetValue("/srv", TItemCount{4, 2});
  source->GetThumbnailModes()->AddOrSetValue(TKIVVedoZaredGlobalOptions::PieChartPresenterID(), 3);
  source->GetFileTypes()->Delete(0);
  source->GetFileAges()->Assign({3, 30});

  auto copy = Make<TProductTestOptions>();
  copy->GetEstimatedItemCount()->AddOrSetValue("/old", TItemCount{1, 1});
  copy->Assign(static_cast<IValidate*>(source.Get()));
  EXPECT_EQ(copy->GetBoldFactor(), 33);
  TItemCount count;
  EXPECT_TRUE(copy->GetEstimatedItemCount()->TryGetValue("/srv", count));
  EXPECT_EQ(count.Files, 4);
  EXPECT_FALSE(copy->GetEstimatedItemCount()->ContainsKey("/old"));
  int32_t mode = 0;
  EXPECT_TRUE(copy->GetThumbnailModes()->TryGetValue(TKIVVedoZaredGlobalOptions::PieChartPresenterID(), mode));
  EXPECT_EQ(mode, 3);
  EXPECT_EQ(copy->GetFileTypes()->Count(), source->GetFileTypes()->Count());
  EXPECT_NE(copy->GetFileTypes().Get(), source->GetFileTypes().Get());
  EXPECT_NE(copy->GetFileAges().Get(), source->GetFileAges().Get());
  EXPECT_TRUE(copy->GetFileAges()->EqualsTo(Ref<IEnumerable<int64_t>>(source->GetFileAges().Get())));
}

TEST_F(ProductOptionsTest, AResetMakesEverySubObjectAnewWithItsDefaults) {
  auto options = Make<TProductTestOptions>();
  Ref<IFileTypeGroups> groups = options->GetFileTypes();
  options->SetBoldFactor(50);
  options->SetViewMode(Column(TViewType::vt_Files));
  options->AddOrSetUserLogin("sftp://a", "pw");
  options->GetEstimatedItemCount()->AddOrSetValue("/srv", TItemCount{1, 1});
  options->GetFileAges()->Assign({5});
  std::vector<TUpdateLevel> seen;
  options->OnChange().Add([&](TKivGlobalOptions*, TUpdateLevel pLevel) { seen.push_back(pLevel); });

  options->ResetToFactorySettings();
  EXPECT_EQ(seen, std::vector<TUpdateLevel>{TUpdateLevel::ualConfigChanged});
  EXPECT_EQ(options->GetBoldFactor(), 15);
  EXPECT_EQ(options->GetViewMode(), Column(TViewType::vt_Allocated));
  EXPECT_EQ(options->GetDefaultViewTypeForPercent(), Column(TViewType::vt_Allocated));
  EXPECT_EQ(options->GetUserLogins()->GetCount(), 0);
  EXPECT_EQ(options->GetEstimatedItemCount()->GetCount(), 0);
  EXPECT_EQ(options->GetFileAges()->GetCount(), 7);
  EXPECT_NE(options->GetFileTypes().Get(), groups.Get());
}

TEST_F(ProductOptionsTest, GroupsAndFileAgesTravelThroughTheFile) {
  {
    auto options = Make<TProductTestOptions>();
    options->GetSuggestedPaths()->AddOrSetValue("/srv/data", true);
    options->GetSuggestedPaths()->AddOrSetValue("/mnt/old", false);
    options->GetThumbnailModes()->AddOrSetValue(TKIVVedoZaredGlobalOptions::PieChartPresenterID(), 2);
    EXPECT_EQ(options->GetFileTypes()->Count(), Make<TStandardFileTypes>()->Count());
    EXPECT_EQ(options->GetFileAges()->GetCount(), 7);
    options->GetFileAges()->Assign({2, 20, 200});
    options->GetFileTypes()->Delete(1);
    options->WriteOptions();
  }
  auto options = Make<TProductTestOptions>(true);
  EXPECT_EQ(options->GetFileAges()->GetAsString(), "2;20;200");
  EXPECT_EQ(options->GetSuggestedPaths()->GetCheckedPaths(), std::vector<std::string>{"/srv/data"});
  EXPECT_EQ(options->GetSuggestedPaths()->GetUncheckedPaths(), std::vector<std::string>{"/mnt/old"});
  int32_t mode = 0;
  EXPECT_TRUE(options->GetThumbnailModes()->TryGetValue(TKIVVedoZaredGlobalOptions::PieChartPresenterID(), mode));
  EXPECT_EQ(mode, 2);
  EXPECT_EQ(options->GetFileTypes()->Count(), Make<TStandardFileTypes>()->Count() - 1);
}

TEST_F(ProductOptionsTest, TheContentIncludeExpressionOffersTheTextAndOfficeGroups) {
  auto options = Make<TProductTestOptions>();
  Ref<TExpressionOr> either = Query<TExpressionOr>(options->GetContentIncludeExpression());
  ASSERT_TRUE(either);
  std::vector<std::string> groups;
  for (const auto& sub : either->SubExpressions()) {
    if (auto group = Query<TFileTypeGroupExpression>(sub)) {
      EXPECT_EQ(group->GetOperator(), TStringOperator::Equals);
      groups.push_back(group->GetValue());
    }
  }
  EXPECT_EQ(groups, (std::vector<std::string>{"Text", "Office"}));
}

namespace {

TFileOperationOptions ChangedFileOperation() {
  TFileOperationOptions o;
  o.Create("/srv/archive", TFileOperationType::CopyOperation,
           {TFileOperationFlag::PreservePermissions, TFileOperationFlag::PreserveTimestamps},
           TFileCollisionBehavior::ReplaceOlderExisting, -1);
  o.ExtendedProtocols = true;
  o.CreateLogFile = true;
  o.LogFileName = "%MYDOCUMENTS%/ops-%DATE%.txt";
  o.CreateUndoScript = true;
  o.UndoScriptName = "/tmp/undo.sh";
  o.UseSymLinksForOtherDrives = true;
  o.DeduplicationLinkType = TLinkType::ltSymbolicLink;
  o.DeduplicationRefDrive = "/mnt/data";
  o.DeduplicationAllowDifferentOwnership = true;
  o.OriginalDestination = "sftp://host/incoming";
  return o;
}

TRenamingConfigurations ChangedRenamingRules() {
  return {TRenamingConfiguration::CreateReplaceRuleConfiguration("IMG_", "Holiday ", TRenamingScope::FileNameOnly, true, true),
          TRenamingConfiguration::CreateSequenceRuleConfiguration(9, 1, 3, false, TRenamingScope::FileNameAndExtension, false),
          TRenamingConfiguration::CreateUpperLowercaseRuleConfiguration(TCaseMode::ToLower, TRenamingScope::ExtensionOnly, true)};
}

// Each option holding an object or a record: how it starts, a change, and the check of the
// changed value after the file was read back.
struct TObjectOptionCase {
  const char* Name;
  std::function<void(TKIVVedoZaredGlobalOptions&)> ExpectDefault;
  std::function<void(TKIVVedoZaredGlobalOptions&)> Change;
  std::function<void(TKIVVedoZaredGlobalOptions&)> ExpectChanged;
};

const std::vector<TObjectOptionCase>& ObjectOptionCases() {
  using O = TKIVVedoZaredGlobalOptions;
  static const std::vector<TObjectOptionCase> cases = {
      {"Mail",
       [](O& o) {
         ASSERT_TRUE(Query<TCdoMessage>(o.GetMail()));
         EXPECT_EQ(o.GetMail()->GetFormat(), TMailFormat::mfHtml);
         EXPECT_EQ(o.GetMail()->GetSubject(), TMail::DefaultSubject());
         EXPECT_EQ(o.GetMail()->GetMailFrom(), "");
         EXPECT_EQ(o.GetMail()->GetMailTo(), "");
       },
       [](O& o) {
         o.GetMail()->SetMailFrom("reports@example.com");
         o.GetMail()->SetMailTo("a@example.com;b@example.org");
         o.GetMail()->SetSubject("Weekly sizes");
         o.GetMail()->SetFormat(TMailFormat::mfText);
         o.GetMail()->SetBody("not stored");
       },
       [](O& o) {
         EXPECT_EQ(o.GetMail()->GetMailFrom(), "reports@example.com");
         EXPECT_EQ(o.GetMail()->GetMailTo(), "a@example.com;b@example.org");
         EXPECT_EQ(o.GetMail()->GetSubject(), "Weekly sizes");
         EXPECT_EQ(o.GetMail()->GetFormat(), TMailFormat::mfText);
         EXPECT_EQ(o.GetMail()->GetBody(), "");
       }},
      {"MailTransportSettings",
       [](O& o) {
         Ref<ISmtpTransportSettings> s = o.GetMailTransportSettings();
         ASSERT_TRUE(s);
         EXPECT_FALSE(Query<ICdoTransportSettings>(s));
         EXPECT_EQ(s->GetServerAddress(), "");
         EXPECT_EQ(s->GetServerPort(), 25);
         EXPECT_FALSE(s->GetUseSSL());
         EXPECT_FALSE(s->GetIsAuthenticationRequired());
         EXPECT_EQ(s->GetUsername(), "");
         EXPECT_EQ(s->GetPassword(), "");
       },
       [](O& o) {
         Ref<ISmtpTransportSettings> s = o.GetMailTransportSettings();
         s->SetServerAddress("smtp.example.com");
         s->SetServerPort(587);
         s->SetUseSSL(true);
         s->SetIsAuthenticationRequired(true);
         s->SetUsername("mailer");
         s->SetPassword("s3cret-Pa55");
       },
       [](O& o) {
         Ref<ISmtpTransportSettings> s = o.GetMailTransportSettings();
         EXPECT_EQ(s->GetServerAddress(), "smtp.example.com");
         EXPECT_EQ(s->GetServerPort(), 587);
         EXPECT_TRUE(s->GetUseSSL());
         EXPECT_TRUE(s->GetIsAuthenticationRequired());
         EXPECT_EQ(s->GetUsername(), "mailer");
         EXPECT_EQ(s->GetPassword(), "s3cret-Pa55");
       }},
      {"CdoTransportSettings",
       [](O& o) {
         Ref<ICdoTransportSettings> s = o.GetCdoTransportSettings();
         ASSERT_TRUE(s);
         EXPECT_EQ(s->GetSenderPort(), 2);
         EXPECT_EQ(s->GetConnectionTimeout(), 60);
         EXPECT_EQ(s->GetAuthenticationType(), TCdoAuthenticationType::cdoAnonymous);
       },
       // Only ever read: a change is not written.
       [](O& o) { o.GetCdoTransportSettings()->SetConnectionTimeout(5); },
       [](O& o) { EXPECT_EQ(o.GetCdoTransportSettings()->GetConnectionTimeout(), 60); }},
      {"LastUsedFileOperationOptions",
       [](O& o) { EXPECT_EQ(o.GetLastUsedFileOperationOptions(), TFileOperationOptions{}); },
       [](O& o) { o.SetLastUsedFileOperationOptions(ChangedFileOperation()); },
       [](O& o) { EXPECT_EQ(o.GetLastUsedFileOperationOptions(), ChangedFileOperation()); }},
      {"RenamingRules", [](O& o) { EXPECT_TRUE(o.GetRenamingRules().empty()); },
       [](O& o) { o.SetRenamingRules(ChangedRenamingRules()); },
       [](O& o) { EXPECT_EQ(o.GetRenamingRules(), ChangedRenamingRules()); }},
  };
  return cases;
}

} // namespace

TEST_F(ProductOptionsTest, MailAndFileOperationOptionsStartAtTheirDefaultsAndTravelThroughTheFile) {
  std::string xml;
  {
    auto options = Make<TProductTestOptions>();
    for (const auto& c : ObjectOptionCases()) {
      SCOPED_TRACE(c.Name);
      c.ExpectDefault(*options);
      c.Change(*options);
    }
    xml = Written(*options);
  }
  auto options = Make<TProductTestOptions>(true);
  for (const auto& c : ObjectOptionCases()) {
    SCOPED_TRACE(c.Name);
    c.ExpectChanged(*options);
  }
  EXPECT_EQ(xml.find("s3cret-Pa55"), std::string::npos) << xml;
  EXPECT_NE(xml.find("<Password>$1$DP$"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("<CdoTransportSettings"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("not stored"), std::string::npos) << xml;
  EXPECT_EQ(xml.find("<FoldersToDelete"), std::string::npos) << xml;
}

TEST_F(ProductOptionsTest, TheDefaultSubjectIsNotStoredAndReadsBackAsTheDefault) {
  {
    auto options = Make<TProductTestOptions>();
    options->GetMail()->SetMailTo("a@example.com");
    std::string xml = Written(*options);
    EXPECT_EQ(xml.find("<Subject>"), std::string::npos) << xml;
    EXPECT_NE(xml.find("<Format>0</Format>"), std::string::npos) << xml;
  }
  auto options = Make<TProductTestOptions>(true);
  EXPECT_EQ(options->GetMail()->GetMailTo(), "a@example.com");
  EXPECT_EQ(options->GetMail()->GetSubject(), TMail::DefaultSubject());
}

TEST_F(ProductOptionsTest, APasswordInTheLastDestinationIsStoredEnciphered) {
  struct TCase {
    const char* Destination;
    const char* Clear; // what must not appear in the file
  };
  for (TCase c : {TCase{"https://alice:p%40ss+w%2Frd@dav.example.com/share", "p%40ss+w%2Frd"},
                  TCase{"sftp://bob:hunter2@host:2222/incoming", "hunter2"},
                  TCase{"/srv/plain/folder", nullptr}, TCase{"ftp://carol@host/dir", nullptr}}) {
    {
      auto options = Make<TProductTestOptions>();
      TFileOperationOptions last;
      last.Destination = c.Destination;
      options->SetLastUsedFileOperationOptions(last);
      std::string xml = Written(*options);
      if (c.Clear)
        EXPECT_EQ(xml.find(c.Clear), std::string::npos) << xml;
      else
        EXPECT_NE(xml.find(c.Destination), std::string::npos) << xml;
    }
    auto options = Make<TProductTestOptions>(true);
    EXPECT_EQ(options->GetLastUsedFileOperationOptions().Destination, c.Destination);
  }
  // An older file's clear password is taken; one that does not open is left out.
  struct TStoredCase {
    const char* Stored;
    const char* Read;
  };
  for (TStoredCase c : {TStoredCase{"sftp://bob:clear@host/x", "sftp://bob:clear@host/x"},
                        TStoredCase{"sftp://bob:$1$DP$AAAA%3D@host/x", "sftp://bob@host/x"}}) {
    {
      auto options = Make<TProductTestOptions>();
      TFileOperationOptions last;
      last.Destination = "/placeholder";
      options->SetLastUsedFileOperationOptions(last);
      std::string xml = Written(*options);
      size_t at = xml.find("/placeholder");
      ASSERT_NE(at, std::string::npos) << xml;
      WriteFile(OptionsFile(), xml.replace(at, 12, c.Stored));
    }
    auto options = Make<TProductTestOptions>(true);
    EXPECT_EQ(options->GetLastUsedFileOperationOptions().Destination, c.Read);
  }
}

TEST_F(ProductOptionsTest, FilesBeforeVersionFourTakeTheMailServerFromTheCdoSettings) {
  for (const char* version : {"3", "4"}) {
    {
      auto options = Make<TProductTestOptions>();
      std::string xml = Written(*options);
      size_t at = xml.find("Version=\"4\"");
      ASSERT_NE(at, std::string::npos) << xml;
      xml.replace(at, 11, std::string("Version=\"") + version + "\"");
      size_t end = xml.find("</GlobalOptions>");
      ASSERT_NE(end, std::string::npos) << xml;
      xml.insert(end, "<CdoTransportSettings Type=\"TCdoTransportSettings\"><ServerAddress>old.example.com</ServerAddress>"
                      "<ServerPort>465</ServerPort><UseSSL>True</UseSSL><Username>legacy</Username>"
                      "<AuthenticationType>1</AuthenticationType><ConnectionTimeout>30</ConnectionTimeout>"
                      "<SenderPort>70000</SenderPort>"
                      "</CdoTransportSettings>");
      WriteFile(OptionsFile(), xml);
    }
    auto read = Make<TProductTestOptions>(true);
    SCOPED_TRACE(version);
    EXPECT_EQ(read->GetCdoTransportSettings()->GetServerAddress(), "old.example.com");
    EXPECT_EQ(read->GetCdoTransportSettings()->GetConnectionTimeout(), 30);
    EXPECT_EQ(read->GetCdoTransportSettings()->GetSenderPort(), 2);
    Ref<ISmtpTransportSettings> smtp = read->GetMailTransportSettings();
    bool migrated = std::string(version) == "3";
    EXPECT_EQ(smtp->GetServerAddress(), migrated ? "old.example.com" : "");
    EXPECT_EQ(smtp->GetServerPort(), migrated ? 465 : 25);
    EXPECT_EQ(smtp->GetUseSSL(), migrated);
    EXPECT_EQ(smtp->GetUsername(), migrated ? "legacy" : "");
    EXPECT_EQ(smtp->GetIsAuthenticationRequired(), migrated);
  }
}

TEST_F(ProductOptionsTest, MailSettingsAreCopiedIntoTheObjectsOfTheCopy) {
  auto source = Make<TProductTestOptions>();
  source->GetMailTransportSettings()->SetServerAddress("smtp.example.com");
  source->GetMailTransportSettings()->SetPassword("pw");
  source->GetMail()->SetMailFrom("me@example.com");
  source->SetRenamingRules(ChangedRenamingRules());
  source->SetLastUsedFileOperationOptions(ChangedFileOperation());

  auto copy = Make<TProductTestOptions>();
  Ref<ISmtpTransportSettings> own = copy->GetMailTransportSettings();
  Ref<IMail> ownMail = copy->GetMail();
  copy->Assign(static_cast<IValidate*>(source.Get()));
  EXPECT_EQ(copy->GetMailTransportSettings().Get(), own.Get());
  EXPECT_EQ(own->GetServerAddress(), "smtp.example.com");
  EXPECT_EQ(own->GetPassword(), "pw");
  EXPECT_EQ(copy->GetMail().Get(), ownMail.Get());
  EXPECT_EQ(ownMail->GetMailFrom(), "me@example.com");
  EXPECT_EQ(copy->GetRenamingRules(), ChangedRenamingRules());
  EXPECT_EQ(copy->GetLastUsedFileOperationOptions(), ChangedFileOperation());

  // Setting the older form also sets the transport settings.
  Ref<TCdoTransportSettings> cdo = Make<TCdoTransportSettings>();
  cdo->SetServerAddress("cdo.example.com");
  cdo->SetAuthenticationType(TCdoAuthenticationType::cdoBasic);
  copy->SetCdoTransportSettings(cdo);
  EXPECT_EQ(own->GetServerAddress(), "cdo.example.com");
  EXPECT_TRUE(own->GetIsAuthenticationRequired());
}

} // namespace kiv::testing
