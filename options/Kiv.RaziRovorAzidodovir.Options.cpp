/*
 * Holds the disk-space options: their defaults, the upgrade of values read from older files,
 * copying between instances, and setters that keep related values in step. InitializeOptions fills
 * the fields, and ReadOptions adjusts what the base class has read. One instance can be the
 * process-wide one; InstallProcessWideProviders connects the model, the comparer, the media and
 * the file-type code to functions that look that instance up on each call. Once a global instance
 * exists, another instance installs nothing. The dictionaries near the top store item counts and
 * encrypted logins.
 */
#include "options/Kiv.RaziRovorAzidodovir.Options.h"

#include "lib/settings/Kiv.ApplicationHelper.h"
#include "lib/settings/Kiv.CommandLineParser.Switches.h"
#include "lib/core/Kiv.Debug.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "model/Kiv.AssocSizeArray.h"
#include "expressions/Kiv.Expressions.Content.h"
#include "model/Kiv.Hierarchical.Data.Options.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/settings/Kiv.OptionsSerializer.h"
#include "model/Kiv.RaziRovorAzidodovir.SizeData.Comparer.h"
#include "lib/settings/Kiv.RegUtils.h"
#include "lib/core/Kiv.Resources.h"
#include "expressions/Kiv.SearchUtils.TextFileMasks.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "columns/Kiv.ViewTypes.Columns.h"

#include <clocale>
#include <cmath>
#include <mutex>

namespace kiv {

namespace {

// Guards the query below, which may be replaced while another thread asks for the appearance.
std::mutex& AppearanceLock() {
  static std::mutex lock;
  return lock;
}

std::function<TSystemAppearance()>& AppearanceQuery() {
  static std::function<TSystemAppearance()> query;
  return query;
}

// The user's currency symbol, "/" and the word for a year: "€/year".
std::string DefaultCostUnitText() {
  std::string currency;
  // Without a symbol in the active C locale, as in the plain "C" locale, the text starts with the
  // slash: "/year".
  if (const std::lconv* conv = std::localeconv(); conv && conv->currency_symbol) currency = conv->currency_symbol;
  return currency + "/" + LoadResString("year");
}

const std::vector<TColor>& DefaultChartColors() {
  static const std::vector<TColor> colors = {
      RGBColor(34, 124, 157),  RGBColor(23, 195, 178),  RGBColor(255, 203, 119), RGBColor(254, 249, 239),
      RGBColor(254, 109, 115), RGBColor(198, 235, 190), RGBColor(169, 219, 184), RGBColor(124, 165, 184),
      RGBColor(56, 54, 154),   RGBColor(2, 8, 135),     RGBColor(240, 130, 66),  RGBColor(224, 0, 49),
      RGBColor(59, 31, 111),   RGBColor(224, 165, 44),  RGBColor(214, 80, 92),   RGBColor(23, 160, 212),
      RGBColor(130, 198, 130), RGBColor(128, 128, 192), RGBColor(205, 133, 63),  RGBColor(186, 109, 165),
      RGBColor(178, 183, 69),  RGBColor(122, 184, 232), RGBColor(128, 128, 32),  RGBColor(80, 127, 255)};
  return colors;
}

// The process-wide options when they are disk-space options; empty otherwise, never raising, so
// that the providers of other layers may ask at any time.
Ref<TKIVVedoZaredGlobalOptions> CurrentDiskSpaceOptions() {
  Ref<TKivGlobalOptions> global = TKivGlobalOptions::Instance();
  return Ref<TKIVVedoZaredGlobalOptions>(dynamic_cast<TKIVVedoZaredGlobalOptions*>(global.Get()));
}

// Stands for an empty password in the stored form. WriteValue encrypts this tab instead of an
// empty string, and ReadValue turns it back into an empty password after decrypting.
constexpr char cPasswordOfEmptyLogin[] = "\t";

} // namespace

void SetSystemAppearanceQuery(std::function<TSystemAppearance()> pQuery) {
  std::lock_guard guard(AppearanceLock());
  AppearanceQuery() = std::move(pQuery);
}

// Copies the query under the lock and calls it after releasing the lock. A query that itself sets
// a new query would otherwise deadlock on the non-recursive mutex. With no query set, a
// default-constructed appearance is returned.
TSystemAppearance GetSystemAppearance() {
  std::function<TSystemAppearance()> query;
  {
    std::lock_guard guard(AppearanceLock());
    query = AppearanceQuery();
  }
  return query ? query() : TSystemAppearance{};
}

// ---- Estimated item counts -------------------------------------------------------------------

bool TEstimatedItemCountDictionary::ReadKey(const std::string&, std::string& pKey, IOptionsReaderWriter& pReader) {
  // The name passed in is ignored, and keys are stored as "Path"; WriteKey has to use the same
  // name or stored entries are no longer found.
  return pReader.ReadString("Path", pKey);
}

bool TEstimatedItemCountDictionary::ReadValue(const std::string&, const std::string&, TItemCount& pValue,
                                              IOptionsReaderWriter& pReader) {
  int64_t files = 0;
  int64_t folders = 0;
  // A missing "Files" is tolerated and counts as 0, while a missing "Folders" rejects the entry.
  // The output is assigned after both reads, so a rejected entry leaves it unchanged.
  pReader.ReadInt64("Files", files);
  if (!pReader.ReadInt64("Folders", folders)) return false;
  pValue.Files = files;
  pValue.Folders = folders;
  return true;
}

void TEstimatedItemCountDictionary::WriteKey(const std::string&, const std::string& pKey, IOptionsReaderWriter& pWriter) {
  pWriter.WriteString("Path", pKey);
}

void TEstimatedItemCountDictionary::WriteValue(const std::string&, const TItemCount& pValue,
                                               IOptionsReaderWriter& pWriter) {
  pWriter.WriteInt64("Files", pValue.Files);
  pWriter.WriteInt64("Folders", pValue.Folders);
}

// ---- User logins -----------------------------------------------------------------------------

ICryptProvider& TKIVVedoZaredGlobalOptions::TUserLoginDictionary::CryptProvider() {
  // Fetched at the first login that is read or written and then kept, so a dictionary without
  // stored logins does not ask for a provider. The member is set without a lock.
  if (!fCryptProvider) fCryptProvider = GetOptionsCryptProvider();
  return *fCryptProvider;
}

bool TKIVVedoZaredGlobalOptions::TUserLoginDictionary::ReadKey(const std::string& pName, std::string& pKey,
                                                               IOptionsReaderWriter& pReader) {
  return pReader.ReadString(pName, pKey);
}

bool TKIVVedoZaredGlobalOptions::TUserLoginDictionary::ReadValue(const std::string& pName, const std::string& pKey,
                                                                 std::string& pValue, IOptionsReaderWriter& pReader) {
  std::string stored;
  if (!pReader.ReadString(pName, stored)) return false;
  try {
    pValue = CryptProvider().Decrypt(stored);
  } catch (const EOSError& e) {
    TDebug::LogMessageAndException(Format("The password of \"%s\" cannot be read; the login is skipped.", {pKey}), &e);
    return false;
  }
  if (pValue == cPasswordOfEmptyLogin) pValue.clear();
  return true;
}

void TKIVVedoZaredGlobalOptions::TUserLoginDictionary::WriteKey(const std::string& pName, const std::string& pKey,
                                                                IOptionsReaderWriter& pWriter) {
  pWriter.WriteString(pName, pKey);
}

void TKIVVedoZaredGlobalOptions::TUserLoginDictionary::WriteValue(const std::string& pName, const std::string& pValue,
                                                                  IOptionsReaderWriter& pWriter) {
  // The password is held in plain form in the dictionary and encrypted here, on its way to the
  // writer. ReadValue reverses both steps in the opposite order: decrypt first, then replace the
  // marker.
  pWriter.WriteString(pName, CryptProvider().Encrypt(pValue.empty() ? std::string(cPasswordOfEmptyLogin) : pValue));
}

// ---- Construction and the global instance ----------------------------------------------------

bool TReadOnlyMode::Active() {
  // Instance() raises when no disk-space options are assigned, so this needs the global instance
  // in place; it does not answer false for a missing one.
  Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
  return options && options->GetReadOnlyMode();
}

// A list of what is permitted: the named commands open, show or copy a path, and everything else
// is refused. A new command is therefore blocked in read-only mode until it is added here.
bool TReadOnlyMode::Allows(const TShellCommand& pCommand) {
  switch (pCommand.fCommand) {
  case TShellAction::saDefault:
  case TShellAction::saOpen:
  case TShellAction::saOpenWith:
  case TShellAction::saExplore:
  case TShellAction::saProperties:
  case TShellAction::saCopyPath:
  case TShellAction::saGoUp: return true;
  default: return false;
  }
}

TKIVVedoZaredGlobalOptions::TKIVVedoZaredGlobalOptions(IInterface* pOwner) : TKIVCommonGlobalOptions(pOwner) {}

TKIVVedoZaredGlobalOptions::TKIVVedoZaredGlobalOptions(IInterface* pOwner, const TGlobalOptionsConfig& pConfig)
    : TKIVCommonGlobalOptions(pOwner, pConfig) {}

TKIVVedoZaredGlobalOptions::~TKIVVedoZaredGlobalOptions() = default;

// Unlike CurrentDiskSpaceOptions, this raises when there is no global instance or when it is of
// another class, so the result is never empty. Code that may run before the options exist should
// use the other function.
Ref<TKIVVedoZaredGlobalOptions> TKIVVedoZaredGlobalOptions::Instance() {
  Ref<TKivGlobalOptions> instance = TKivGlobalOptions::Instance();
  if (!instance)
    throw EInvalidOperation("TGlobalOptions.Instance must be assigned when calling this method, but it is not assigned.");
  auto* options = dynamic_cast<TKIVVedoZaredGlobalOptions*>(instance.Get());
  if (!options) throw EInvalidCast("Invalid class typecast");
  return Ref<TKIVVedoZaredGlobalOptions>(options);
}

void TKIVVedoZaredGlobalOptions::AssignToGlobalInstance() {
  TDebug::LogMessageAndException("Assigning to global instance, setting fInstance to self", nullptr);
  // Has to come before the providers are installed: while another instance is global,
  // InstallProcessWideProviders returns without doing anything.
  MakeGlobalInstance();
  InstallProcessWideProviders();
}

TShellColumnId TKIVVedoZaredGlobalOptions::ProductColumn(TViewType pViewType) {
  return TMetaDataHelper::FromViewType(pViewType);
}

// ---- Defaults --------------------------------------------------------------------------------

void TKIVVedoZaredGlobalOptions::InitializeOptions() {
  // The base class sets its defaults first, so that the values below win where both set the same
  // option.
  TKIVCommonGlobalOptions::InitializeOptions();
  SetOptionsVersion(CurrentOptionsVersion);

  const TShellColumnId allocated = ProductColumn(TViewType::vt_Allocated);
  fUpdateRightPane = true;
  fSuggestedPaths = Make<TCheckablePathsDictionary>();
  fRefreshInterval = 10000;
  fExportFontSize = 32;
  fShowDrivesPanel = true;
  fDateTimeFormat = TDateFormat::dfDate;
  fViewMode = allocated;
  SetPercentBase(allocated);
  fFilteredViewType = TShellColumns::Invalid();
  // 52428800 is 50 * 1024 * 1024. The level starts on the allocated size, like the view mode and
  // the percent base, and SetViewMode later moves all three together between size and allocated.
  fFinalExpandLevel = TRecursionLevel::Create(allocated, 52428800.0, false,
                                              {THierarchicalObjectType::htFolder, THierarchicalObjectType::htFileCollection},
                                              nullptr);
  fFinalExpandLevel.FilterSmallerThanMetaData = allocated;
  fSortBy = fViewMode;

  // View, tree and lists.
  fExpandFilesItems = false;
  fShowDetailsColumnsInTree = false;
  fShowPrecedingValuesInNameColumn = true;
  fHideSmallFolders = false;
  fHideEmptyFolders = false;
  fShowInidcatorBarsInTree = true;
  fIndicatorBarColor1 = RGBColor(255, 244, 204);
  fIndicatorBarColor2 = RGBColor(255, 204, 0);
  fGroupScans = false;
  fShowGridLines = false;
  fShowCheckBoxesInDetails = false;
  fShowDetailsPlain = false;
  fWrapOverviewPanel = false;
  fDriveListShowShellObjectNames = false;
  fVisibleDriveListCustomColumns.clear();
  fOptionsTabIndex = 0;
  fLastSelectedPath.clear();
  fShowFirstRunWizard = false;
  fShowScanDialogOnStartup = true;
  fFolderDateBasedOnFilesOnly = false;
  fColorForLongPaths = false;
  fBoldFactor = 15;
  fBoldFactorType = TBoldFactorType::bftPercent;
  fHighLightingMode = THighlight::hlDefault;
  fMatchNormalizedText = false;
  fTooltipStyle = TTooltipStlye::LongText;
  fDetermineIconsOnFileExt = true;
  // Columns, statistics and costs.
  fNumberOfTopFiles = 100;
  fGroupExtensionsByFileType = true;
  fFileAgeStatistics = true;
  fUseSizeOnStorageforCompare = true;
  fDefaultScreenMediaType = TMediaType::cmScreen;
  fCostViewType = allocated;
  fDefaultCostPerGB = 1.0;
  // Charts and treemap.
  fChartTypeOnChartPageID = PieChartPresenterID();
  fChart3D = false;
  fChartTreemap3D = false;
  fChartShowLegend = false;
  fChartShowLabels = true;
  fShowSmallChartLabels = true;
  fChartShowFreeSpace = true;
  fChartShowCosts = false;
  fChartShowGrid = false;
  fChartVerticalGrid = true;
  fChartHorizontalGrid = true;
  fChartShowGradient = false;
  fChartSegmentGradient = false;
  fChartSegmentsPerInterval = 10;
  fChartSegmentZoom = 0;
  fChartOtherSliceValue = 1;
  fChartColorizeColor = clColorNone;
  fChartShowLongTooltips = false;
  fChartShowPointsInLineSeries = false;
  fChartShowZeroInHistory = false;
  fChartHistoryShowMarks = true;
  fChartHistoryEqualizeSeries = false;
  fChartHistoryIgnoreExcludePattern = false;
  fHistoryShowTypes = {THistoryShowType::st_size, THistoryShowType::st_alloc};
  fHistoryShowTotalVedoZared = false;
  using enum TTreeMapAdditionalOption;
  fTreeMapAdditionalOptions = {tmoColorizeExtensionGroups, tmoShowExtensions,     tmoColorizeExtensions,
                               tmoColorizeSingleFiles,     tmoShowLeafCaptions,   tmoShowNonLeafCaptions,
                               tmoHighlightCellBorders,    tmoShowLegend};
  fTreeMapCellPadding = 3;
  fTreeMapBorderWidth = 1;
  fTreeMap2DMinimumSize = 20;
  fSizeArrayTreemapMinimumSize = 5;
  fTreemapEnableDragDrop = true;
  // Appearance.
  fUIStyle = TUIStyle::Auto;
  fTouchMode = TTouchMode::tmAuto;
  fThemedContextMenus = true;
  fUseRibbonUI = true;
  fIncludeColumnHeaderWhenResizing = false;
  // Exports, printing and e-mail.
  fOpenSavedFiles = true;
  fCloseAfterExport = true;
  fExportTitle.clear();
  fLastExportPath.clear();
  fHTMLStyleSheet.clear();
  fLastListExportType = TFileFilter::ffExcelSave;
  fLastReportType = TFileFilter::ffExcelSave;
  fDefaultExcelExportFileW.clear();
  fDefaultExcelExportSheetName.clear();
  fExportGroupsExpanded = false;
  fPDFEmbedFonts = false;
  fOrientationLandscape = false;
  fEmailTransportType = TEmailTransportType::ettMapi;
  fUseSimpleMailBody = false;
  fEmailIfResultsFound = false;
  // Scan, enumerators, cloud and index server.
  fTraverseContainerFiles = false;
  fPrefetchFiles = false;
  fUnloadFiles = false;
  fCustomAzureBlobEndpoint.clear();
  fDirectoryServerUri.clear();
  fDirectoryBaseDN.clear();
  fDirectoryTransport = 0;
  fDirectoryCAFile.clear();
  fDirectoryBindUser.clear();
  fUseIndexServer = false;
  fIndexServerName.clear();
  fIndexServerAllowInsecureCertificates = false;
  fIndexServerCertificateThumbprint.clear();
  fShowIFilterNotRegisteredWarning = true;
  // Goes through the setter rather than the field because the setter also hands the masks to the
  // process, provided that no other instance is global.
  SetTextExtensions("*.asc;*.latex;*.log;*.nfo;*.tex;*.txt;*.1st;*.csv;*.xml;;*.csv;*.xml;*.eml");
  // File operations, duplicates and program modes.
  fSingleThreadedFileOperations = false;
  fEnableDragDrop = true;
  fCheckAllMatchingPatterns = Make<TPatternList>(false, TPatternType::ptyInclude, false);
  fAutoCheckResults = false;
  fSaveDuplicatesWithGroups = true;
  fRestrictedMode = false;
  fDefaultValueAutomaticUpdates = false;
  fWindows11LegacyContextMenu = false;

  // Sub-objects a descendant may have made before this step are kept.
  if (!fFileTypes) fFileTypes = Make<TStandardFileTypes>();
  if (!fUserLogins) fUserLogins = Make<TUserLoginDictionary>();
  if (!fThumbnailModes) fThumbnailModes = Make<TSerializableGUIDIntegerDictionary>();
  if (!fFileAges) fFileAges = TFileAges::ConstructDefault();
  if (!fMedia) fMedia = CreateDefaultMediaOptions();
  if (!fCustomColumnsMapper) fCustomColumnsMapper = Make<TColumnsMapper>();
  if (!fMail) {
    Ref<TCdoMessage> mail = Make<TCdoMessage>();
    mail->SetFormat(TMailFormat::mfHtml);
    fMail = mail;
  }
  // These two are made anew on each call, unlike the sub-objects above, so a repeated
  // initialisation drops earlier transport settings.
  fCdoTransportSettings = Make<TCdoTransportSettings>();
  fMailTransportSettings = Make<TSmtpTransportSettings>();
  fLastUsedFileOperationOptions = {};
  fRenamingRules.clear();
  // Existing column sets are reset in place instead of being replaced, so references held
  // elsewhere stay valid. Entries without columns are skipped.
  if (fListPresenterColumns) {
    for (const auto& pair : Ref<IEnumerable<TPair<TGUID, Ref<IViewTypeColumns>>>>(fListPresenterColumns.Get()))
      if (pair.Value) pair.Value->InitializeColumns(false);
  } else {
    fListPresenterColumns = Make<TPresenterColumnsDictionary>(ClearListPresenterColumnsBeforeReading());
  }

  fColorForCompressed = true;
  // Blue shades that stand out on a dark high-contrast background; otherwise darker ones are used.
  // The choice is made once here and does not follow a later change of the system appearance.
  if (GetSystemAppearance().HighContrastWithDarkBackground) {
    fColorFullCompressed = RGBColor(153, 221, 255);
    fColorPartialCompressed = RGBColor(153, 187, 255);
  } else {
    fColorFullCompressed = RGBColor(32, 32, 255);
    fColorPartialCompressed = RGBColor(0, 0, 160);
  }

  // The switch alone turns the mode on. If a boolean value follows it, that value decides, so
  // READONLY with false leaves the mode off; a value that cannot be read as a boolean leaves it
  // on.
  bool readOnly = TKivCommandLineSwitches::FindSwitch("READONLY");
  bool value = false;
  if (readOnly && TKivCommandLineSwitches::FindBooleanValueAfterSwitch("READONLY", value)) readOnly = value;
  fReadOnlyMode = readOnly;

  ResetChartColors();
  fMaxThrottleWaitTime = TKivApplication::IsConsoleMode() ? -1 : 10;

  fContentSearchExcludedGroups = {LoadResString("Audio"),          LoadResString("Videos"), LoadResString("Images"),
                                  LoadResString("Virtualization"), LoadResString("System"), LoadResString("Database")};
  fContentSearchIncludedGroups = {LoadResString("Text"), LoadResString("Office")};
  using enum TAuthType;
  fAuthTypesToTest = {atSTSWithoutAssertion, atHTTP, atSTSWithAssertion, atADAL};
  fDefaultCostUnit = DefaultCostUnitText();
  fSSHTimeOut = 60000;
  fEstimatedItemCount = Make<TEstimatedItemCountDictionary>();
  fContextMenuEntries = {};
  fIndexServerPort = 5149;
  fIndexServerRequestReadTimeout = 30000;
  fIndexServerReachable = true;
  fEnableMultitenantRegistration = true;
  fSaveGoogleDriveToken = true;
  fUseCompactLineHeight = true;
  fLineHeight = 22;
  fIncludeHalvornPaths = true;

  // Comes last, when the size format and the sub-objects have their values. While no global
  // instance exists, this object installs the providers as well.
  InstallProcessWideProviders();
}

void TKIVVedoZaredGlobalOptions::FinalizeOptions() {
  // After this the sub-objects are empty, and members that use them without a check, such as
  // AddOrSetUserLogin, must not be called. InitializeOptions makes the empty ones again.
  TKIVCommonGlobalOptions::FinalizeOptions();
  fListPresenterColumns = nullptr;
  fThumbnailModes = nullptr;
  fFileTypes = nullptr;
  fFileAges = nullptr;
  fUserLogins = nullptr;
  fMedia = nullptr;
  fCdoTransportSettings = nullptr;
  fMailTransportSettings = nullptr;
  fMail = nullptr;
  fCustomColumnsMapper = nullptr;
}

void TKIVVedoZaredGlobalOptions::SetOptionsVersion(int32_t pVersion) {
  // Just the first part of the version carries the number; ReadOptions compares it with plain
  // numbers such as 2 and 3.
  SetCurrentVersion(TVersion::Create(pVersion, 0, 0, 0));
}

// The size format, the percent base and the file-type groups of the model and the conditions
// come from the process-wide options; a working copy of the options installs nothing.
namespace {

// The model's view of the options, read live from the process-wide instance, so a changed option
// reaches the tree without reinstalling anything.
class TDiskSpaceHierarchicalDataOptions : public THierarchicalDataOptions {
public:
  // Each getter looks up the global options at the moment of the call and falls back to the base
  // class when there are none. The local reference keeps the options alive until the value has
  // been read.
  TShellColumnId GetFilteredViewType() override {
    auto o = CurrentDiskSpaceOptions();
    return o ? o->GetFilteredViewType() : THierarchicalDataOptions::GetFilteredViewType();
  }
  TShellColumnId GetDefaultViewTypeForPercent() override {
    auto o = CurrentDiskSpaceOptions();
    return o ? o->GetDefaultViewTypeForPercent() : THierarchicalDataOptions::GetDefaultViewTypeForPercent();
  }
  TShellColumnId GetSortBy() override {
    auto o = CurrentDiskSpaceOptions();
    return o ? o->GetSortBy() : THierarchicalDataOptions::GetSortBy();
  }
  bool GetShowSizeChangesIfCompared() override {
    auto o = CurrentDiskSpaceOptions();
    return o ? o->GetShowSizeChangesIfCompared() : THierarchicalDataOptions::GetShowSizeChangesIfCompared();
  }
  bool GetDetermineIconsOnFileExt() override {
    auto o = CurrentDiskSpaceOptions();
    return o ? o->GetDetermineIconsOnFileExt() : THierarchicalDataOptions::GetDetermineIconsOnFileExt();
  }
  TShellColumnId GetCostViewType() override {
    auto o = CurrentDiskSpaceOptions();
    return o ? o->GetCostViewType() : THierarchicalDataOptions::GetCostViewType();
  }
  double GetDefaultCostPerGB() override {
    auto o = CurrentDiskSpaceOptions();
    return o ? o->GetDefaultCostPerGB() : THierarchicalDataOptions::GetDefaultCostPerGB();
  }
  Ref<IFileAges> GetFileAges() override {
    auto o = CurrentDiskSpaceOptions();
    return o ? o->GetFileAges() : THierarchicalDataOptions::GetFileAges();
  }
  bool TryGetCustomColumnName(uint32_t pPropertyId, std::string& pName) override {
    auto o = CurrentDiskSpaceOptions();
    // Without a mapper the base class answers. With one, an unknown id has an empty key and gives
    // false, leaving pName unchanged.
    if (!o || !o->GetCustomColumnsMapper()) return THierarchicalDataOptions::TryGetCustomColumnName(pPropertyId, pName);
    std::string key = o->GetCustomColumnsMapper()->GetKey(static_cast<int32_t>(pPropertyId));
    if (key.empty()) return false;
    pName = std::move(key);
    return true;
  }
  bool TryGetColumnTitle(TViewType pViewType, std::string& pTitle) override {
    auto o = CurrentDiskSpaceOptions();
    Ref<IViewTypeColumns> columns = o ? o->GetColumns() : nullptr;
    if (!columns) return THierarchicalDataOptions::TryGetColumnTitle(pViewType, pTitle);
    Ref<IColumn> column;
    // A known column set without this column answers false rather than asking the base class. A
    // column with an empty caption also gives false, but pTitle has then already been overwritten.
    if (!columns->TryGetValue(TKIVVedoZaredGlobalOptions::ProductColumn(pViewType), column) || !column) return false;
    pTitle = column->GetCaption();
    return !pTitle.empty();
  }
};

Ref<IFileTypeGroups> CurrentFileTypeGroups() {
  // Serves callers that ask before the options exist or after FinalizeOptions has released their
  // groups. It is built once, at the first call, and shared afterwards.
  static const Ref<IFileTypeGroups> builtIn = Make<TStandardFileTypes>();
  Ref<TKIVVedoZaredGlobalOptions> options = CurrentDiskSpaceOptions();
  Ref<IFileTypeGroups> groups = options ? options->GetFileTypes() : nullptr;
  return groups ? groups : builtIn;
}

TShellColumnId CurrentPercentBase() {
  Ref<TKIVVedoZaredGlobalOptions> options = CurrentDiskSpaceOptions();
  // The fallback without options is the size column, whereas initialised options start with the
  // allocated one.
  return options ? options->GetDefaultViewTypeForPercent() : TKIVVedoZaredGlobalOptions::ProductColumn(TViewType::vt_Size);
}

} // namespace

void TKIVVedoZaredGlobalOptions::InstallProcessWideProviders() {
  Ref<TKivGlobalOptions> global = TKivGlobalOptions::Instance();
  // With no global instance yet, the object being set up installs the providers; with another one
  // global, it is a working copy and leaves the process alone. Both pointers are compared as the
  // same base type, so differing base offsets cannot disturb the test.
  if (global && global.Get() != static_cast<TKivGlobalOptions*>(this)) return;
  SetHierarchicalDataOptions(Make<TDiskSpaceHierarchicalDataOptions>());
  TAssocSizeArraySettings::SetDefaultViewTypeForPercentProvider(CurrentPercentBase);
  TAssocSizeArraySettings::SetFileTypeGroupsProvider(CurrentFileTypeGroups);
  // The size format is passed by value here, not through a function that asks again. A later
  // change therefore has to be published, which SetSizeUnit and SetDecimals do.
  SetSizeDataFormat(fSizeFormat);
  // The screen medium shares the size options of the options that are global at the time asked.
  TMediaGlobalSizeOptions media;
  // These functions capture nothing, so they cannot outlive an option object they refer to.
  // Without options the getter returns a fixed format and the setters do nothing.
  media.GetSizeFormat = [] {
    auto o = CurrentDiskSpaceOptions();
    return o ? o->GetSizeFormat() : TSizeFormat::Create(TSizeUnit::suAuto, 1, TIncludeUnit::iuSizeValues);
  };
  media.SetSizeUnit = [](TSizeUnit pUnit) {
    if (auto o = CurrentDiskSpaceOptions()) o->SetSizeUnit(pUnit);
  };
  media.SetIncludeUnits = [](bool pValue) {
    // The medium knows just on and off: true becomes units for size values, false becomes no unit.
    if (auto o = CurrentDiskSpaceOptions()) o->SetIncludeUnit(pValue ? TIncludeUnit::iuSizeValues : TIncludeUnit::iuNoUnit);
  };
  SetMediaGlobalSizeOptions(std::move(media));
  TSizeDataComparer::SetPercentBaseProvider(CurrentPercentBase);
  TDSMFileTypeGroupsProvider::SetCurrentFileTypeGroupsSource(CurrentFileTypeGroups);
  SetDefaultScreenMediaTypeProvider([] {
    auto o = CurrentDiskSpaceOptions();
    return o ? o->GetDefaultScreenMediaType() : TMediaType::cmScreen;
  });
  SetCustomColumnsMapperProvider([] {
    auto o = CurrentDiskSpaceOptions();
    return o ? o->GetCustomColumnsMapper() : Ref<TColumnsMapper>();
  });
  // An existing registration is kept, since this method runs repeatedly, for example with each
  // SetDecimals.
  if (!TKivGlobalContainer::IsRegistered<IFileTypeGroupsProvider>()) RegisterFileTypeGroupsProvider();
}

void TKIVVedoZaredGlobalOptions::ResetChartColors() {
  SetUniChartColor(RGBColor(144, 185, 240));
  fChartOtherSliceColor = RGBColor(192, 192, 192);
  fChartFreeSpaceColor = RGBColor(192, 0, 192);
  // The colour list is copied from a shared constant, so changing the option's colours does not
  // alter the defaults that a later reset returns to.
  SetChartColor(DefaultChartColors());
}

// ---- Reading, reset and copies ---------------------------------------------------------------

bool TKIVVedoZaredGlobalOptions::ReadOptions(bool pReadRegisteredObjects) {
  // The base class reads first because the steps below test and correct the values it has read.
  // Its result is returned unchanged by them.
  bool result = TKIVCommonGlobalOptions::ReadOptions(pReadRegisteredObjects);
  // Options that were not read from a file are no old file's options: nothing is carried over.
  const bool fromFile = LastReadVersion().IsValid();
  double fileVersion = LastReadVersion().AsFloat();
  // In files up to version 2 the chart legend stood for the treemap legend too. A version 2 file
  // with the chart legend on gets tmoShowLegend added; a version 3 file keeps its own choice.
  if (fromFile && fileVersion <= 2 && CurrentOptionsVersion >= 3 && fChartShowLegend) {
    TTreeMapAdditionalOptions options = fTreeMapAdditionalOptions;
    options.Include(TTreeMapAdditionalOption::tmoShowLegend);
    SetTreeMapAdditionalOptions(options);
  }
  // PDF files are written whole.
  MediaSettings(TMediaType::cmPDF)->SetAppendtoFiles(false);
  // Files before version 4 kept the mail server only in the CDO form.
  if (fromFile && fileVersion <= 3 && CurrentOptionsVersion >= 4 && fMailTransportSettings && fCdoTransportSettings)
    fMailTransportSettings->Assign(fCdoTransportSettings);
  return result;
}

void TKIVVedoZaredGlobalOptions::ResetToFactorySettings() {
  TKIVCommonGlobalOptions::ResetToFactorySettings();
  // Columns are a separate object, so they are reset on their own; an empty reference is skipped.
  if (Ref<IViewTypeColumns> columns = GetColumns()) columns->InitializeColumns(true);
}

void TKIVVedoZaredGlobalOptions::Assign(IInterface* pSource) {
  TKIVCommonGlobalOptions::Assign(pSource);
  auto* source = dynamic_cast<TKIVVedoZaredGlobalOptions*>(pSource);
  // A source of another class has just its base part copied, and assigning an object to itself
  // stops here, before any list is cleared.
  if (!source || source == this) return;
  // Groups the changes below into one update. The catch block closes it too and raises the
  // exception again, since an unmatched BeginUpdate would leave the object in its updating state.
  // What was copied before the exception stays copied.
  BeginUpdate();
  try {
    Ref<IViewTypeColumns> columns = GetColumns();
    Ref<IViewTypeColumns> sourceColumns = source->GetColumns();
    if (columns && sourceColumns) columns->Assign(sourceColumns);
    // Both sides are tested for each sub-object, because FinalizeOptions empties them; if one is
    // missing, the target keeps what it has.
    if (fThumbnailModes && source->fThumbnailModes) {
      fThumbnailModes->Clear();
      for (const auto& pair : Ref<IEnumerable<TPair<TGUID, int32_t>>>(source->fThumbnailModes.Get()))
        fThumbnailModes->AddOrSetValue(pair.Key, pair.Value);
    }
    if (fListPresenterColumns && source->fListPresenterColumns) {
      fListPresenterColumns->Clear();
      for (const auto& pair : Ref<IEnumerable<TPair<TGUID, Ref<IViewTypeColumns>>>>(source->fListPresenterColumns.Get()))
        fListPresenterColumns->AddOrSetValue(pair.Key, pair.Value);
    }
    // Views read the groups from other threads: the list is rebuilt only when it changes.
    if (fFileTypes && source->fFileTypes && !TFileTypeGroups::SameContent(fFileTypes, source->fFileTypes))
      fFileTypes->Assign(source->fFileTypes);
    if (fFileAges && source->fFileAges) {
      std::vector<int64_t> bounds;
      for (int64_t bound : Ref<IEnumerable<int64_t>>(source->fFileAges.Get())) bounds.push_back(bound);
      // An empty source does not replace the existing bounds, so the file ages keep at least what
      // they had.
      if (!bounds.empty()) fFileAges->Assign(bounds);
    }
    if (fMedia && source->fMedia) fMedia->Assign(source->fMedia);
    if (fCustomColumnsMapper && source->fCustomColumnsMapper) fCustomColumnsMapper->Assign(*source->fCustomColumnsMapper);
    // When both options share one settings object there is nothing to copy, and the object is not
    // assigned to itself.
    if (fMailTransportSettings && source->fMailTransportSettings && fMailTransportSettings != source->fMailTransportSettings)
      fMailTransportSettings->Assign(source->fMailTransportSettings);
    if (fEstimatedItemCount && source->fEstimatedItemCount)
      fEstimatedItemCount->Assign(Ref<IEnumerable<TPair<std::string, TItemCount>>>(source->fEstimatedItemCount.Get()));
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// ---- Setters with rules ----------------------------------------------------------------------

void TKIVVedoZaredGlobalOptions::SetViewType(TViewType pValue) { SetViewMode(TViewTypeHelper::ToMetaData(pValue)); }

void TKIVVedoZaredGlobalOptions::SetViewMode(const TShellColumnId& pValue) {
  const TShellColumnId size = ProductColumn(TViewType::vt_Size);
  const TShellColumnId allocated = ProductColumn(TViewType::vt_Allocated);
  const TShellColumnId files = ProductColumn(TViewType::vt_Files);
  const TShellColumnId percent = ProductColumn(TViewType::vt_Percent);
  const TShellColumnId cdSize = ProductColumn(TViewType::vt_CDSize);
  // Other columns are ignored without an error, and so is the current one, which saves a needless
  // change notice.
  bool accepted = pValue == allocated || pValue == size || pValue == files || pValue == percent;
  if (!accepted || pValue == fViewMode) return;
  fViewMode = pValue;
  // Keeps the percent base and the expand level in step with the view. Going from allocated to
  // size moves both to size. Going on to files makes files the percent base but leaves the level
  // on size, because a file count is no measure for it.
  if (pValue == allocated || pValue == size || pValue == files || pValue == cdSize) {
    SetPercentBase(pValue);
    bool levelIsSize = fFinalExpandLevel.MetaData == size || fFinalExpandLevel.MetaData == allocated;
    if (levelIsSize && (pValue == size || pValue == allocated)) fFinalExpandLevel.MetaData = pValue;
  } else if (const TShellColumnId base = GetDefaultViewTypeForPercent(); base != allocated && base != size) {
    // Switching to percent keeps a base of size or allocated. Any other base, such as files left
    // by the previous view, is replaced by size.
    SetPercentBase(size);
  }
  Changed(TUpdateLevel::ualQuick);
}

TShellColumnId TKIVVedoZaredGlobalOptions::GetDefaultViewTypeForPercent() const {
  // The lock protects the column id as a whole, and it is returned by value, so a reader on
  // another thread cannot see a half-written one. All access to the field should go through this
  // pair of methods.
  std::lock_guard lock(fPercentBaseLock);
  return fDefaultViewTypeForPercent;
}

void TKIVVedoZaredGlobalOptions::SetPercentBase(const TShellColumnId& pValue) {
  std::lock_guard lock(fPercentBaseLock);
  fDefaultViewTypeForPercent = pValue;
}

void TKIVVedoZaredGlobalOptions::SetFinalExpandLevel(const TRecursionLevel& pValue) {
  // An equal level raises no change notice, so callers such as SetFilesInTree may set it without
  // checking first.
  if (fFinalExpandLevel.Equals(pValue)) return;
  fFinalExpandLevel = pValue;
  Changed(TUpdateLevel::ualConfigChanged);
}

int64_t TKIVVedoZaredGlobalOptions::GetFinalExpandSize() const {
  // The level holds a double; rounding instead of truncating returns the whole number that was
  // set, even if the stored value lies slightly below it.
  return static_cast<int64_t>(std::llround(fFinalExpandLevel.Value));
}

void TKIVVedoZaredGlobalOptions::SetFinalExpandSize(int64_t pValue) {
  fFinalExpandLevel.Value = static_cast<double>(pValue);
  // The threshold is a size, so it is tied to a size column: size if percentages are based on it,
  // else allocated. A percent base of files therefore gives allocated.
  fFinalExpandLevel.MetaData = GetDefaultViewTypeForPercent() == ProductColumn(TViewType::vt_Size)
                                   ? ProductColumn(TViewType::vt_Size)
                                   : ProductColumn(TViewType::vt_Allocated);
  Changed(TUpdateLevel::ualConfigChanged);
}

void TKIVVedoZaredGlobalOptions::SetSizeUnit(TSizeUnit pValue) {
  // The field changes first and is published after that, since the process-wide format is a copy
  // of it.
  SetOptionValue(fSizeFormat.SizeUnit, pValue, TUpdateLevel::ualQuick);
  PublishSizeFormat();
}

void TKIVVedoZaredGlobalOptions::PublishSizeFormat() {
  Ref<TKivGlobalOptions> global = TKivGlobalOptions::Instance();
  if (global && global.Get() != static_cast<TKivGlobalOptions*>(this)) return;
  SetSizeDataFormat(fSizeFormat);
}

void TKIVVedoZaredGlobalOptions::SetDecimals(int32_t pValue) {
  SetOptionValue(fSizeFormat.Decimals, pValue, TUpdateLevel::ualQuick);
  // Installing the providers again also passes on the size format with the new number of decimals.
  InstallProcessWideProviders();
}

void TKIVVedoZaredGlobalOptions::SetTextExtensions(const std::string& pValue) {
  fTextExtensions = pValue;
  // A working copy of the options changes nothing of the process.
  Ref<TKivGlobalOptions> global = TKivGlobalOptions::Instance();
  if (!global || global.Get() == static_cast<TKivGlobalOptions*>(this)) SetTextFileMasks(pValue);
}

void TKIVVedoZaredGlobalOptions::SetContextMenuEntries(TContextMenuEntries pValue) {
  if (TKivGlobalOptions::Instance().Get() != static_cast<TKivGlobalOptions*>(this)) StoreContextMenuEntries(pValue);
}

void TKIVVedoZaredGlobalOptions::SetCdoTransportSettings(const Ref<ICdoTransportSettings>& pValue) {
  fCdoTransportSettings = pValue;
  // The mail settings receive the values too, as ReadOptions does for old files. An empty
  // reference replaces the CDO settings but leaves the mail settings alone.
  if (fMailTransportSettings && pValue) fMailTransportSettings->Assign(pValue);
}

void TKIVVedoZaredGlobalOptions::SetAppendtoFiles(bool pValue) {
  using enum TMediaType;
  // One value for several media at once. ReadOptions switches the PDF medium off again after
  // reading, whatever was set here.
  for (TMediaType m : {cmText, cmCSV, cmHTML, cmPDF, cmExcel}) MediaSettings(m)->SetAppendtoFiles(pValue);
}

namespace {

// Old files kept the printer margins in tenths.
void SetPrinterMargin(TKIVVedoZaredGlobalOptions& pOptions, int32_t TMediaSettings::TRect::*pSide, int32_t pValue) {
  Ref<TMediaSettings> printer = pOptions.MediaSettings(TMediaType::cmPrinter);
  TMediaSettings::TRect margins = printer->GetPrintMargins();
  // Changes one side of a copy and writes all four back, so the other sides are kept. The division
  // drops the remainder: 125 becomes 12, and 9 becomes 0.
  margins.*pSide = pValue / 10;
  printer->SetPrintMargins(margins);
}

} // namespace

void TKIVVedoZaredGlobalOptions::SetPrintMarginLeft(int32_t pValue) {
  SetPrinterMargin(*this, &TMediaSettings::TRect::Left, pValue);
}
void TKIVVedoZaredGlobalOptions::SetPrintMarginTop(int32_t pValue) {
  SetPrinterMargin(*this, &TMediaSettings::TRect::Top, pValue);
}
void TKIVVedoZaredGlobalOptions::SetPrintMarginRight(int32_t pValue) {
  SetPrinterMargin(*this, &TMediaSettings::TRect::Right, pValue);
}
void TKIVVedoZaredGlobalOptions::SetPrintMarginBottom(int32_t pValue) {
  SetPrinterMargin(*this, &TMediaSettings::TRect::Bottom, pValue);
}

bool TKIVVedoZaredGlobalOptions::GetFilesInTree() const {
  // There is no field for this option: it is derived from the object types of the screen medium,
  // so a change made there directly shows up here too.
  return MediaSettings(TMediaType::cmScreen)->IncludedObjectTypes().Contains(THierarchicalObjectType::htFile);
}

void TKIVVedoZaredGlobalOptions::SetFilesInTree(bool pValue) {
  using enum THierarchicalObjectType;
  Ref<TMediaSettings> screen = MediaSettings(TMediaType::cmScreen);
  screen->SetIncludedObjectTypes(pValue ? THierarchicalObjectTypes{htFolder, htFile, htFileCollection}
                                        : THierarchicalObjectTypes{htFolder, htFileCollection});
  // The expand level has its own set of object types, which has to match the screen's. It is
  // changed on a copy and set through SetFinalExpandLevel, so a notice is raised just when
  // something differs.
  TRecursionLevel level = fFinalExpandLevel;
  level.HierarchicalObjectTypes = screen->IncludedObjectTypes();
  SetFinalExpandLevel(level);
}

void TKIVVedoZaredGlobalOptions::SetChartTypeOnChartPageID(const TGUID& pValue) {
  // The details list is a presenter but no chart, so the chart page gets the pie chart instead.
  fChartTypeOnChartPageID = pValue == DetailsListPresenterID() ? PieChartPresenterID() : pValue;
}

bool TKIVVedoZaredGlobalOptions::HasEnumeratorFlag(THierarchicalEnumeratorFlag pFlag) {
  // The flag's enum value is the position of its bit: value 3 tests 1 << 3, that is 8. The 64-bit
  // one matters for positions from 32 on, and values must stay below 64.
  return (GetHierarchicalEnumeratorOptions() & (uint64_t(1) << static_cast<unsigned>(pFlag))) != 0;
}

void TKIVVedoZaredGlobalOptions::SetEnumeratorFlag(THierarchicalEnumeratorFlag pFlag, bool pValue) {
  uint64_t bit = uint64_t(1) << static_cast<unsigned>(pFlag);
  uint64_t flags = GetHierarchicalEnumeratorOptions();
  // Changes one bit and keeps the others. With flags 5 (binary 101), setting flag 1 gives 7, and
  // clearing flag 0 gives 4.
  SetHierarchicalEnumeratorOptions(pValue ? flags | bit : flags & ~bit);
}

// ---- Capabilities ----------------------------------------------------------------------------

bool TKIVVedoZaredGlobalOptions::IsDarkMode() {
  switch (GetUIStyle()) {
    case TUIStyle::Dark:
    case TUIStyle::DarkDirectoryTree:
      return true;
    case TUIStyle::Light:
      return false;
    case TUIStyle::Auto:
      // Asks on every call, so a switch of the system theme is picked up without setting the
      // option again.
      return GetSystemAppearance().DarkAppTheme;
  }
  // Covers a value outside the named styles, for instance one converted from a stored number.
  return false;
}

std::vector<std::string> TKIVVedoZaredGlobalOptions::GetSupportedProtocols() {
  if (IsSimpleMode()) return {"file", "sharepoint:", "outlook:"};
  return THierarchicalEnumeratorFactory::GetKnownEnumeratorsProtocols();
}

bool TKIVVedoZaredGlobalOptions::IsUsingCompactLineHeightInExplorer() {
  // A missing value reads as 0 and so counts as not compact; numbers other than 1 do as well.
  return TRegUtils::GetKeyValue("Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Advanced\\UseCompactMode", 0) == 1;
}

void TKIVVedoZaredGlobalOptions::AddOrSetUserLogin(const std::string& pTargetId, const std::string& pPassword) {
  // A login already stored for the target is replaced. The dictionary must exist, so this works
  // between InitializeOptions and FinalizeOptions.
  fUserLogins->AddOrSetValue(pTargetId, pPassword);
}

Ref<IExpression> TKIVVedoZaredGlobalOptions::GetContentIncludeExpression() {
  // The groups are joined one after another by "or", and the result is taken over each time
  // because OrWith returns the combined expression. With no included groups, the bare starting
  // expression is returned.
  Ref<IExpression> result = Make<TExpressionAnd>();
  for (const std::string& group : fContentSearchIncludedGroups)
    result = result->OrWith(Make<TFileTypeGroupExpression>(group, TStringOperator::Equals, false));
  return result;
}

bool TKIVVedoZaredGlobalOptions::IsNoGUIMode() { return TKivCommandLineSwitches::FindSwitch("NOGUI"); }

// ---- Persistence -----------------------------------------------------------------------------

void TKIVVedoZaredGlobalOptions::DeclareProperties(TRttiClassBuilder<TKIVVedoZaredGlobalOptions>& c) {
  // The options are named by text, so a misspelt or renamed one is not caught at compile time.
  PublishOptions(c, {"SizeUnit", "Decimals", "DateTimeFormat", "AclStringFormat", "ShowGridLines", "ShowDrivesPanel",
                     "TreemapEnableDragDrop", "LineHeight", "ThemedContextMenus", "UseRibbonUI",
                     "IncludeColumnHeaderWhenResizing", "ExportFontSize", "PDFEmbedFonts", "PrefetchFiles", "UnloadFiles",
                     "SSHTimeOut", "EnableDragDrop"});
}

KIV_REGISTER_CLASS(TKIVVedoZaredGlobalOptions, TKIVCommonGlobalOptions);
KIV_REGISTER_CLASS(TEstimatedItemCountDictionary, void);
// The class is nested, so it is registered under its dotted name. The reference exists to run the
// registration during static initialisation.
static const TRttiClass& kivUserLoginDictionaryClass = RegisterRttiClass<TKIVVedoZaredGlobalOptions::TUserLoginDictionary>(
    TRttiClassOptions().Named("TKIVVedoZaredGlobalOptions.TUserLoginDictionary"));

} // namespace kiv
