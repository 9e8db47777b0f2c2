/*
 * Keeps the program's global options and carries out what follows from a change to them, from the
 * scan filter to the menus of the file manager. Defaults are set first; stored values then come in
 * through the published properties, and values of older files are adapted afterwards. Taking over
 * another instance sets the defaults again before it copies. Decisions about visible elements and
 * optional statistics are made on plain fact records, which thin wrappers fill from the tree. The
 * list of recently scanned paths is reached under its own lock.
 */
#include "options/Vastmere.Options.h"

#include "explorer/Kiv.Explorer.SparsePackage.h"

#include "options/Vastmere.History.Backup.h"

#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.CommandLine.h"
#include "lib/settings/Kiv.CommandLineParser.Switches.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "expressions/Kiv.Expressions.MetaData.h"
#include "expressions/Kiv.Expressions.Strings.h"
#include "lib/core/Kiv.Files.h"
#include "lib/core/Kiv.Format.h"
#include "lib/concurrency/Kiv.Generics.Serializable.h"
#include "lib/io/Kiv.Network.h"
#include "model/Kiv.RaziRovorAzidodovir.HierarchicalObject.Comparer.h"
#include "lib/settings/Kiv.RegUtils.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/settings/Kiv.Settings.Files.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "lib/settings/Kiv.XMLUtils.h"
#include "lib/io/Kiv.ZipUtils.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>
#include <thread>
#include <unistd.h>

namespace kiv {

namespace {

struct TDefaultColumn {
  TShellColumnId Column;
  uint64_t HiddenMediaMask;
};

TShellColumnId MainOptionsVT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// In the default column order; each column exists on every medium and is hidden on the media of
// its mask (bit i for the medium of ordinal i).
const std::vector<TDefaultColumn>& DefaultColumns() {
  using V = TViewType;
  // The masks are read bit by bit: 38 is 32 + 4 + 2, so the name column is hidden on the media of
  // ordinals 1, 2 and 5; 1024 hides the folder count on ordinal 10 alone; 0 hides a column
  // nowhere. The position in this table becomes the column's default index, so an entry put in the
  // middle shifts the ones after it.
  static const std::vector<TDefaultColumn> columns = {
      {MainOptionsVT(V::vt_Name), 38},
      {MainOptionsVT(V::vt_DisplayPath), 793},
      {MainOptionsVT(V::vt_Size), 0},
      {MainOptionsVT(V::vt_Allocated), 0},
      {MainOptionsVT(V::vt_Files), 0},
      {MainOptionsVT(V::vt_Folders), 1024},
      {MainOptionsVT(V::vt_SizeChange), kAllMediaMask},
      {MainOptionsVT(V::vt_SizeChangePercent), kAllMediaMask},
      {MainOptionsVT(V::vt_Percent), 1088},
      {MainOptionsVT(V::vt_LastChange), 0},
      {MainOptionsVT(V::vt_LastAccess), 0},
      {MainOptionsVT(V::vt_CompressionRate), kAllMediaMask},
      {MainOptionsVT(V::vt_Owner), 1790},
      {MainOptionsVT(V::vt_Permissions), kAllMediaMask},
      {MainOptionsVT(V::vt_InheritPermissions), kAllMediaMask},
      {MainOptionsVT(V::vt_OwnPermissions), kAllMediaMask},
      {MainOptionsVT(V::vt_Attributes), 959},
      {MainOptionsVT(V::vt_FileType), kAllMediaMask},
      {MainOptionsVT(V::vt_CreationDate), 959},
      {MainOptionsVT(V::vt_DisplayPathWithoutName), kAllMediaMask},
      {MainOptionsVT(V::vt_Cost), kAllMediaMask},
      {MainOptionsVT(V::vt_Version), kAllMediaMask},
      {MainOptionsVT(V::vt_OfficeAuthor), kAllMediaMask},
      {MainOptionsVT(V::vt_MD5), kAllMediaMask},
      {MainOptionsVT(V::vt_SHA256), kAllMediaMask},
      {MainOptionsVT(V::vt_Extension), kAllMediaMask},
      {MainOptionsVT(V::vt_PathLength), kAllMediaMask},
      {MainOptionsVT(V::vt_ADS), kAllMediaMask},
      {TShellColumns::FreeSize(), kAllMediaMask},
      {MainOptionsVT(V::vt_Description), kAllMediaMask},
  };
  return columns;
}

} // namespace

TColumns::TColumns(TMediaTypes pMediaTypes) : TViewTypeColumns(pMediaTypes) {}

bool TColumns::LocaleIsMetric() { return TSystem::CurrentLocaleIsMetric(); }

void TColumns::InitializeColumns(bool pForce) {
  // A set that already holds columns is left alone unless the caller forces the defaults. With
  // pForce it is emptied first, since the loop below only adds and would otherwise add the same
  // columns a second time.
  if (GetCount() > 0) {
    if (!pForce) return;
    ClearColumns();
  }
  int32_t index = 0;
  for (const TDefaultColumn& entry : DefaultColumns()) {
    AddColumnWithDefaults(entry.Column, index, TMediaTypes::FromMask(entry.HiddenMediaMask), TMediaTypes{}, false);
    // Outside metric locales the name column gets 22 units more width for the printer, on top of
    // its default. Other media keep their width, and a column without printer settings is passed
    // over.
    if (entry.Column == MainOptionsVT(TViewType::vt_Name) && !LocaleIsMetric())
      if (Ref<IColumnSettings> printer = SettingsOf(GetColumn(entry.Column), TMediaType::cmPrinter))
        printer->SetWidth(printer->GetWidth() + 22);
  }
  fHiddenAtStartup = {MainOptionsVT(TViewType::vt_SizeChange), MainOptionsVT(TViewType::vt_SizeChangePercent)};
}

TColumnInfo TColumns::GetColumnInfo(const Ref<IColumn>& pColumn) { return TViewTypeColumns::GetColumnInfo(pColumn); }

bool TColumns::ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) {
  // An empty prefix means that the reader already stands in the right section. Otherwise the child
  // section is entered, and a section that does not exist ends the read before anything has
  // changed.
  if (!pPrefix.empty() && !pReader.MoveToChildSection(pPrefix, TCreationOption::coNever)) return false;
  bool result;
  {
    // The guard goes back to the parent section also when the inherited read throws. It acts only
    // if a section was entered above; without a prefix there is none to leave.
    detail::TReturnToParentSection leavePrefix(pReader, !pPrefix.empty());
    result = TViewTypeColumns::ReadProperties(pReader, "");
  }
  Ref<IColumn> size;
  // Only widths just read from an old file are in pixels; a refused read left the set's own.
  if (result && pReader.GetLastReadAppVersion() < 7.1 && TryGetValue(MainOptionsVT(TViewType::vt_Size), size)) {
    Ref<IColumnSettings> sizeText = SettingsOf(size, TMediaType::cmText);
    // A size column wider than 80 is taken as the sign that the text widths are pixels. All
    // columns are then divided by 8 for text and CSV, so 120 becomes 15. A file of the same age
    // whose size column is 80 or narrower keeps its widths.
    if (sizeText && sizeText->GetWidth() > 80) {
      for (Ref<IColumn> column : Ref<IViewTypeColumns>(this)) {
        for (TMediaType m : {TMediaType::cmText, TMediaType::cmCSV}) {
          // An empty media set stands for no limit; a set limited to some media skips the others.
          if (!fMediaTypes.IsEmpty() && !fMediaTypes.Contains(m)) continue;
          if (Ref<IColumnSettings> settings = SettingsOf(column, m)) settings->SetWidth(settings->GetWidth() / 8);
        }
      }
    }
  }
  return result;
}


namespace fs = std::filesystem;

namespace {

// The kinds of statistics column a filter of the views selects (the column's format id).
constexpr std::string_view cOwnerFilter = "{7BB09F64-C4ED-4C9E-AADA-060502B15DB0}";
constexpr std::string_view cExtensionFilter = "{80DF0A3B-763F-49EA-A557-9345F47F8BE5}";
constexpr std::string_view cFileTypeFilter = "{F189D14F-88A2-4325-AD33-FBA873C2795E}";

enum class TFilterKind : uint8_t { fkOther, fkOwner, fkExtension, fkFileType };

// Compared as identifiers, not as texts: the views ask for every element they show.
TFilterKind FilterKindOf(const TGUID& pFormatId) {
  static const auto parsed = [](std::string_view pText) {
    TGUID id;
    TGUID::TryParse(pText, id);
    return id;
  };
  // Function-local statics: the three texts are parsed on the first call, and later calls only
  // compare identifiers.
  static const TGUID owner = parsed(cOwnerFilter), extension = parsed(cExtensionFilter),
                     fileType = parsed(cFileTypeFilter);
  if (pFormatId == owner) return TFilterKind::fkOwner;
  if (pFormatId == extension) return TFilterKind::fkExtension;
  if (pFormatId == fileType) return TFilterKind::fkFileType;
  return TFilterKind::fkOther;
}

// The four names are matched against the entries of a settings archive, and the history names are
// also written into portable copies. With another name, archives exported earlier would no longer
// be recognised on import.
constexpr char cOptionFile[] = "GlobalOptions.xml";
constexpr char cSearchOptionFile[] = "FileSearchOptions.xml";
constexpr char cHistoryFile[] = "scanhistory.xml";
constexpr char cHistoryDatabase[] = "scanhistory.sqlite";

// The lock and the query it guards live inside functions, so each is constructed on first use and
// does not depend on the order in which static objects of different files are set up.
std::mutex& QueryLock() {
  static std::mutex lock;
  return lock;
}

std::function<bool()>& DomainMemberQuery() {
  static std::function<bool()> query;
  return query;
}

bool IsDomainMember() {
  std::function<bool()> query;
  {
    // The query is copied under the lock and called after its release. It may therefore take long,
    // or set another query itself, without blocking other threads or itself.
    std::lock_guard guard(QueryLock());
    query = DomainMemberQuery();
  }
  // Without a query that was set from outside, the network code decides.
  return query ? query() : TNetwork::IsJoinedToAnyDomain();
}

// Asks only whether the switch was given. A value behind it does not count here, which is why
// RESTRICTED reads its value in a second step.
bool IsTrue(std::string_view pSwitch) { return TKivCommandLineSwitches::FindSwitch(pSwitch); }


// A new private folder below the user's temporary folder.
std::string NewTemporaryFolder() {
  std::string base = settings_files::SystemTempFolder() + "/kiv-settings-import-";
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string folder = base + std::to_string(getpid()) + "-" + std::to_string(random());
    std::error_code error;
    // create_directory returns false for a folder that exists already, so a name in use is not
    // taken over and the next random number is tried, up to 100 times.
    if (fs::create_directory(folder, error)) {
      fs::permissions(folder, fs::perms::owner_all, error);
      // Callers append a file name directly, so the trailing delimiter belongs to the result.
      return folder + "/";
    }
  }
  throw EInOutError("No temporary folder can be made for the settings import");
}

} // namespace

// ---- Construction ----------------------------------------------------------------------------

TGlobalOptionsConfig TGlobalOptions::MainConfig() {
  return TGlobalOptionsConfig::Create(cOptionFile, TSaveBeforeDestroy::sbdIntelligent, 0, true);
}

// A copy shares the owner of its source and is configured never to save before its destruction, so
// that an edited copy can be thrown away without touching the options file. Without a source the
// main configuration applies.
TGlobalOptions::TGlobalOptions(TGlobalOptions* pCopyFrom)
    : TKIVVedoZaredGlobalOptions(pCopyFrom ? pCopyFrom->Owner() : nullptr,
                                 pCopyFrom ? TGlobalOptionsConfig::Create(cOptionFile, TSaveBeforeDestroy::sbdNever, 0, false)
                                           : MainConfig()) {
  // Only switched on here: the flag may already hold a no-user-interface start of another kind.
  if (IsNoGUIMode()) SetNoGUIFlag(true);
  if (pCopyFrom) {
    Assign(static_cast<IValidate*>(pCopyFrom));
    // Assign has already set the defaults and copied the source over them. Another initialization
    // after the construction would put the defaults back over the copied values.
    SetInitializeAfterCreate(false);
  }
}

TGlobalOptions::TGlobalOptions(const TGlobalOptionsConfig& pConfig) : TKIVVedoZaredGlobalOptions(nullptr, pConfig) {
  if (IsNoGUIMode()) SetNoGUIFlag(true);
}

TGlobalOptions::~TGlobalOptions() = default;

Ref<TGlobalOptions> TGlobalOptions::Instance() {
  Ref<TKivGlobalOptions> instance = TKivGlobalOptions::Instance();
  // The shared instance may be of another class of the family; the cast then gives null, as it
  // does when there is no instance. InstallCmdLineSwitch relies on this and returns without doing
  // anything.
  return Ref<TGlobalOptions>(dynamic_cast<TGlobalOptions*>(instance.Get()));
}

void TGlobalOptions::AfterConstruction() noexcept {
  TKIVVedoZaredGlobalOptions::AfterConstruction();
  // The package of the Windows 11 context menu has no counterpart here: the flag only records
  // that the first read wanted it.
  fPendingFirstRunPackageRegistration = false;
}

// At least 2 and at most 24 threads: 1 or 2 processors give 2, 8 give 8 and 64 give 24.
int32_t TGlobalOptions::DefaultMaxThreadCount(unsigned pProcessors) {
  if (pProcessors < 3) return 2;
  return static_cast<int32_t>(std::min(pProcessors, 24u));
}

// More threads than the process may run on only take turns on the same processors.
int32_t TGlobalOptions::DefaultMaxThreadCount() { return DefaultMaxThreadCount(UsableProcessorCount()); }

void TGlobalOptions::SetMaximumThreads(int32_t pValue) {
  // A refused value leaves the count, and whether it is automatic, as they were.
  if (pValue >= 1) fMaximumThreadsAutomatic = false;
  TKIVVedoZaredGlobalOptions::SetMaximumThreads(pValue);
}

void TGlobalOptions::SetMaximumThreadsAutomatic() {
  // The inherited setter is used because the own one treats each accepted value as a choice by
  // hand. The flag is set last and marks the count as worked out from the usable processors.
  TKIVVedoZaredGlobalOptions::SetMaximumThreads(DefaultMaxThreadCount());
  fMaximumThreadsAutomatic = true;
}

// The query is asked when the options are initialized, so one set later has an effect from the
// next initialization on. An empty function brings the network test back.
void TGlobalOptions::SetDomainMemberQuery(std::function<bool()> pQuery) {
  std::lock_guard guard(QueryLock());
  DomainMemberQuery() = std::move(pQuery);
}

// A switch that asks for an export makes the run one without user interface, in addition to the
// cases the inherited class knows. The constructors pass the result on to the program-wide flag.
bool TGlobalOptions::IsNoGUIMode() {
  return TKIVVedoZaredGlobalOptions::IsNoGUIMode() ||
         TKivCommandLineSwitches::FindSwitches({"SAVE", "EXCEL", "TEXT", "HTML", "PDF"});
}

// ---- Defaults --------------------------------------------------------------------------------

void TGlobalOptions::InitializeOptions() {
  // The inherited defaults come first, so that the values set below replace them where both
  // classes care for the same option.
  TKIVVedoZaredGlobalOptions::InitializeOptions();
  // The generator is seeded once for the whole run; each initialization then draws a new number
  // from 0 to 999999. Assign replaces it with the number of the source, so a copy keeps its
  // origin's identity.
  static std::mt19937 random{std::random_device{}()};
  fRandomID = std::uniform_int_distribution<uint32_t>(0, 999999)(random);
  // Columns, drive excludes and start-up paths are created only when absent, because Assign runs
  // this method again on an instance that already has them. Columns that exist keep their current
  // content.
  if (!fColumns) fColumns = TColumns::Create();
  SetNumberOfBackupFiles(1);

  // The filter is stored inside a container, the form GetExpression unpacks. On a domain member
  // the And starts with one condition that leaves out elements named ~snapshot; elsewhere it
  // starts without conditions.
  Ref<TContainerExpression> container = Make<TContainerExpression>();
  Ref<TExpressionAnd> filter = Make<TExpressionAnd>();
  if (IsDomainMember())
    filter->Add(Make<TStringExpression>(TStringExpressionParameters::Create(
        "~snapshot", TStringOperator::NotEquals, TShellColumns::Name(), false, false, false)));
  container->Add(Ref<IExpression>(filter.Get()));
  fPersistedExpression = Ref<IExpression>(container.Get());

  fGroupExtensions = true;
  fGroupUsers = false;
  fCountHardLinksOnce = true;
  fArchiveBitFilesOnly = false;
  fExcludeOfflineFiles = false;
  fCreatedPastDaysOnly = 0;
  fPatterns = Make<TPatternList>(true, TPatternType::ptyExclude, false);
  fMRUMaximum = 16;

  bool restricted = IsTrue("RESTRICTED");
  bool value = false;
  // The switch alone turns restricted mode on. When a boolean follows it that value decides, so
  // the switch followed by false leaves the mode off.
  if (restricted && TKivCommandLineSwitches::FindBooleanValueAfterSwitch("RESTRICTED", value)) restricted = value;
  SetRestrictedMode(restricted);

  fExpertMode = false;
  fAlwaysCreateFilesItem = false;
  fDynmaicHtmlExport = true;
  if (!fDriveListExcludes) fDriveListExcludes = std::make_unique<TKivPathList>();
  fDriveListExcludes->CheckIfExists = false;
  fStartupBehaviour = TStartupBehaviour::sbNothing;
  if (!fStartupPaths) fStartupPaths = std::make_unique<TKivPathList>();
  fShowErrors = false;

  SetMaximumThreadsAutomatic();
  // Reads back the count set just before, so the two statements must stay in this order. With more
  // than one thread the scan runs at lower priority.
  SetThreadPriority(GetMaximumThreads() > 1 ? TThreadPriority::tpLower : TThreadPriority::tpNormal);

  fShareHistoryFile = false;
  fFileAgesDateType = TDateType::dtLastChange;
  SetFilesInTree(false);
  fGridLinesInDirectoryTree = false;
  // Only an instance without a file name gets the default one. Going back to the defaults must not
  // redirect the next save to another file.
  if (GetXMLFileName().empty()) SetXMLFileName(cOptionFile);
  // An empty history path means not decided yet: the getters work out the default when the path is
  // first asked for. At this point that would be too early, since the stored options have not been
  // read.
  fScanHistoryFile.clear();
  fScanHistoryDatabase.clear();
  fImportExportSettingsPath.clear();
  fDefaultPathForXMLReport.clear();
  fCompareAdjustView = {TVisibleChangeAfterCompare::cacGrowthInTree, TVisibleChangeAfterCompare::cacGrowthColumns};
  fShowLongScanHint = true;
  fUsernameFormat = TUsernameFormat::unfUsernameOnly;
  fOptionsDoNotAskAgainSelection = TOptionsDoNotAskAgainSelection::odnaaUndefined;
  fLongPathLength = kDefaultLongPathLength;

  SetShowCSATDialogAfterIdleSeconds(10);
  SetPrefetchFiles(true);
  SetUnloadFiles(true);

  fRestartAsAdminDialogShown = false;
  fShowOverViewPanel = TUserSelectionState::UseDefault;
  fLoadAndRunSearchOptionsPath.clear();
  fTryKeepAccessDatesDuringScan = TTryKeepAccessDatesMode::AsAdmin;
  // A usage count below 5 counts as a new installation, here for the first-run wizard and further
  // down for the question about the level.
  SetShowFirstRunWizard(GetUsageCount() < 5);
  SetUseCompactLineHeight(IsUsingCompactLineHeightInExplorer());
  // Depends on the compact setting made just before: 22 when compact, otherwise 27.
  SetLineHeight(GetUseCompactLineHeight() ? 22 : 27);

  const std::string key = DefaultRegPath();
  // The user's own registry value wins; the machine-wide one is asked only when the user has none.
  std::string level = TRegUtils::GetKeyString(key, "UILevel", {}, HKEY::HKEY_CURRENT_USER);
  if (level.empty()) level = TRegUtils::GetKeyString(key, "UILevel", {}, HKEY::HKEY_LOCAL_MACHINE);
  TUILevel uiLevel = TUILevel::Normal;
  // A known name fixes the level and suppresses the question. Without a usable name the level is
  // Normal and the dialog is offered during the first uses. The else branch names Normal itself,
  // because a failed parse has overwritten uiLevel with Custom.
  if (TryStringToUILevel(level, uiLevel)) {
    fUILevelOptions = GetUIOptionsForLevel(uiLevel);
    fShowUILevelDialog = false;
  } else {
    fUILevelOptions = GetUIOptionsForLevel(TUILevel::Normal);
    fShowUILevelDialog = GetUsageCount() < 5;
  }
}

void TGlobalOptions::FinalizeOptions() {
  // The own members go before the inherited ones. The two path lists are null afterwards, which is
  // why InitializeOptions tests for them and makes new ones.
  fPatterns = nullptr;
  ClearRecentlyScannedPaths();
  fAdditionalDrivesForDriveList.clear();
  fDriveListExcludes.reset();
  fStartupPaths.reset();
  TKIVVedoZaredGlobalOptions::FinalizeOptions();
}

void TGlobalOptions::ResetChartColors() {
  TKIVVedoZaredGlobalOptions::ResetChartColors();
  // The inherited reset is followed by a change notice of its own, so that a reset counts as a
  // changed configuration.
  Changed(TUpdateLevel::ualConfigChanged);
}

// ---- Copies ----------------------------------------------------------------------------------

void TGlobalOptions::Assign(IInterface* pSource) {
  // Collects the many single changes below into one update. Each way out has to call EndUpdate,
  // the exception path included, or the instance would stay in its updating state.
  BeginUpdate();
  try {
    // The program's own entries stand for the menus it has written: starting again from none,
    // each taking over of an edited copy would write them all anew.
    const TContextMenuEntries written = GetContextMenuEntries();
    InitializeOptions();
    StoreContextMenuEntries(written);
    TKIVVedoZaredGlobalOptions::Assign(pSource);
    // A source of another class contributes only what the inherited Assign understands. The fields
    // below exist in this class alone and are copied only from a different instance of it.
    if (auto* source = dynamic_cast<TGlobalOptions*>(pSource); source && source != this) {
      if (source->SaveAsXML()) SetXMLFileName(source->GetXMLFileName());
      // Edited copies own their trees, sets and lists: a change in the options dialog must not
      // reach the running scan filter before it is applied.
      SetExpression(source->GetExpression());
      // The expression is shared for a moment and then replaced by its clone. One that cannot be
      // cloned stays shared with the source.
      if (auto* cloneable = dynamic_cast<ICloneable<Ref<IExpression>>*>(GetExpression().Get()))
        SetExpression(cloneable->Clone());
      fPatterns = Make<TPatternList>(Ref<IPatterns>(source->fPatterns.Get()), false);
      fUILevelOptions = source->fUILevelOptions ? Ref<IUIOptions>(Make<TUIOptionSet>(source->fUILevelOptions->ToSet()))
                                                : nullptr;
      fAdditionalDrivesForDriveList = source->fAdditionalDrivesForDriveList;
      fDriveListExcludes = std::make_unique<TKivPathList>(source->fDriveListExcludes->ToVector());
      fStartupPaths = std::make_unique<TKivPathList>(source->fStartupPaths->ToVector());
      SetChartColor(source->GetChartColor());
      SetFilteredViewType(source->GetFilteredViewType());
      {
        // The source's list is fetched under the source's lock, which is released again before the
        // own lock is taken. Two instances copied into each other at the same time therefore
        // cannot wait for each other.
        std::vector<std::string> recent = source->RecentlyScannedPaths();
        std::lock_guard lock(fRecentlyScannedLock);
        fRecentlyScanned = std::move(recent);
        fMRUMaximum = source->fMRUMaximum;
      }
      fRestartAsAdminDialogShown = source->fRestartAsAdminDialogShown;
      // InitializeOptions has marked the thread count as automatic above, so the source's flag has
      // to go over with its count. Otherwise a number chosen by hand could pass for an automatic
      // one.
      fMaximumThreadsAutomatic = source->fMaximumThreadsAutomatic;
      fGroupExtensions = source->fGroupExtensions;
      fGroupUsers = source->fGroupUsers;
      fCountHardLinksOnce = source->fCountHardLinksOnce;
      // The filter switches are copied as plain fields. Their setters would add their condition to
      // the scan filter, and the expression cloned above already holds it.
      fArchiveBitFilesOnly = source->fArchiveBitFilesOnly;
      fExcludeOfflineFiles = source->fExcludeOfflineFiles;
      fCreatedPastDaysOnly = source->fCreatedPastDaysOnly;
      fFileAgesDateType = source->fFileAgesDateType;
      fUsernameFormat = source->fUsernameFormat;
      fTryKeepAccessDatesDuringScan = source->fTryKeepAccessDatesDuringScan;
      fLongPathLength = source->fLongPathLength;
      fMinimumPathDepth = source->fMinimumPathDepth;
      fScanHistoryFile = source->fScanHistoryFile;
      fScanHistoryDatabase = source->fScanHistoryDatabase;
      fShareHistoryFile = source->fShareHistoryFile;
      fShareHistoryDatabase = source->fShareHistoryDatabase;
      fCompareAdjustView = source->fCompareAdjustView;
      fStartupBehaviour = source->fStartupBehaviour;
      fShowOverViewPanel = source->fShowOverViewPanel;
      fShowErrors = source->fShowErrors;
      fShowLongScanHint = source->fShowLongScanHint;
      fGridLinesInDirectoryTree = source->fGridLinesInDirectoryTree;
      fExpertMode = source->fExpertMode;
      fShowUILevelDialog = source->fShowUILevelDialog;
      fOptionsDoNotAskAgainSelection = source->fOptionsDoNotAskAgainSelection;
      fImportExportSettingsPath = source->fImportExportSettingsPath;
      fDefaultPathForXMLReport = source->fDefaultPathForXMLReport;
      fLoadAndRunSearchOptionsPath = source->fLoadAndRunSearchOptionsPath;
      fRandomID = source->fRandomID;
      fDynmaicHtmlExport = source->fDynmaicHtmlExport;
    }
    Changed(TUpdateLevel::ualConfigChanged);
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// ---- Reading and writing ---------------------------------------------------------------------

bool TGlobalOptions::ReadOptions(bool pReadRegisteredObjects) {
  bool result = TKIVVedoZaredGlobalOptions::ReadOptions(pReadRegisteredObjects);
  // The version tells which program wrote the file just read. An invalid or zero version means
  // there is nothing to adapt, and the values stay as they are.
  const TVersion written = LastReadAppVersion();
  if (written.IsValid() && written.AsFloat() > 0) {
    // The steps build on each other: a file of version 8.0 passes through both, one of 8.5 only
    // through the second. In the first, the old pattern list becomes the scan filter; a list that
    // yields no expression leaves the filter alone.
    if (written.AsFloat() < 8.3 && fPatterns) {
      if (Ref<IExpression> old = Query<IExpression>(fPatterns->ToExpression())) SetExpression(old);
    }
    // Older chart and link settings are replaced by fixed values, whatever the file said. Once the
    // options are saved by a newer version this no longer happens, and the user's later choices
    // stay.
    if (written.AsFloat() < 9.2) {
      SetChart3D(false);
      SetChartShowGradient(false);
      SetChartShowGrid(false);
      SetShowSmallChartLabels(true);
      ResetChartColors();
      SetFollowLinkIfAllSiblingsAreLinks(true);
      SetFollowLinkIfParentIsLink(true);
    }
  }
  if (IsTrue("INSTALL")) {
    TViewType viewType = GetViewType();
    // An installation run moves away from these two view types to the allocated size. It also
    // makes the text and CSV media present the scan tree.
    if (viewType == TViewType::vt_Wasted || viewType == TViewType::vt_CDSize) SetViewType(TViewType::vt_Allocated);
    for (TMediaType m : {TMediaType::cmText, TMediaType::cmCSV})
      MediaSettings(m)->SetPresenterIDs({TMediaSettings::ScantreePresenterID()});
  }
  return result;
}

void TGlobalOptions::WriteOptions() {
  TKIVVedoZaredGlobalOptions::WriteOptions();
  // The getter also supplies the default path, so a database at its usual place is backed up
  // without having been configured.
  const std::string database = GetScanHistoryDatabase();
  std::error_code error;
  // Without a database there is nothing to copy, and a backup made earlier stays where it is.
  if (database.empty() || !fs::is_regular_file(database, error)) return;
  // Only the extension changes: scanhistory.sqlite gives scanhistory.bak in the same folder.
  const std::string backup = fs::path(database).replace_extension("bak").string();
  try {
    // The options are already written when the copy starts. A database that is damaged or locked
    // is therefore only logged and does not turn a completed save into an error.
    CopyHistoryDatabase(database, backup);
  } catch (const Exception& e) {
    TDebug::LogException(e);
  }
}

void TGlobalOptions::UpgradeOptions(const TVersion& pOldAppVersion) {
  TKIVVedoZaredGlobalOptions::UpgradeOptions(pOldAppVersion);
  // An upgrade repeats the installation step so that old menu entries are cleared and the current
  // ones written. Calls started for a search, or to set the menu entries, leave it out. The null
  // item does no harm because the step does not use its argument.
  if (!TKivCommandLineSwitches::FindSwitches({"SEARCH", "SEARCH:Start", "ContextMenuEntries"}))
    InstallCmdLineSwitch(nullptr);
}

bool TGlobalOptions::ImportFromXML(const std::string& pFullPath) {
  bool result = TKIVVedoZaredGlobalOptions::ImportFromXML(pFullPath);
  // Set after the import, since the file may bring a path of its own that would replace it. The
  // folder is remembered even when the import returns false.
  fImportExportSettingsPath = settings_files::ExtractFilePath(pFullPath);
  return result;
}

// ---- The scan filter -------------------------------------------------------------------------

Ref<IExpression> TGlobalOptions::GetExpression() {
  // The filter is the first expression inside the container. Without one the caller gets a new And
  // that is not connected to the options, so a change to the result counts only once SetExpression
  // has stored it, as AddFilterCondition does.
  if (auto* container = dynamic_cast<TMultiExpression*>(fPersistedExpression.Get()))
    if (!container->SubExpressions().empty()) return container->SubExpressions().front();
  return Ref<IExpression>(Make<TExpressionAnd>().Get());
}

void TGlobalOptions::SetExpression(const Ref<IExpression>& pValue) {
  // The value is wrapped in a new container each time, and null gives an empty one, which means no
  // filter. The old container is replaced and not altered, so code that still holds it keeps the
  // old filter.
  Ref<TContainerExpression> container = Make<TContainerExpression>();
  if (pValue) container->Add(pValue);
  fPersistedExpression = Ref<IExpression>(container.Get());
}

void TGlobalOptions::SetPersistedExpression(const Ref<IExpression>& pValue) {
  // Takes the container as a whole, whereas SetExpression wraps a bare filter. Null is ignored, so
  // a file without a usable expression leaves the current filter in place.
  if (pValue) fPersistedExpression = pValue;
}

void TGlobalOptions::AddFilterCondition(const Ref<IExpression>& pCondition) {
  SetExpression(GetExpression()->AndWith(pCondition));
}

// Old files switched these filters on; switching them off again leaves the filter alone.
void TGlobalOptions::SetArchiveBitFilesOnly(bool pValue) {
  // The comparison keeps a repeated true from adding the same condition again; the two setters
  // that follow do the same.
  if (pValue == fArchiveBitFilesOnly) return;
  fArchiveBitFilesOnly = pValue;
  if (pValue) AddFilterCondition(Make<TAttributeExpression>(TAttributes(0x20u), false));
}

void TGlobalOptions::SetExcludeOfflineFiles(bool pValue) {
  if (pValue == fExcludeOfflineFiles) return;
  fExcludeOfflineFiles = pValue;
  if (pValue) AddFilterCondition(Make<TAttributeExpression>(TAttributes(0x1000u), true));
}

// N days back from today, today included.
void TGlobalOptions::SetCreatedPastDaysOnly(int32_t pValue) {
  if (pValue == fCreatedPastDaysOnly) return;
  fCreatedPastDaysOnly = pValue;
  // Zero and negative values only set the field. A positive value adds a condition on the creation
  // time to the filter as it stands.
  if (pValue > 0)
    AddFilterCondition(Make<TTimespanExpression>(TTimespan::Create(0, pValue, TDateValue::dvDays, false),
                                                 TShellColumns::CreateTime(), false));
}

// ---- Statistics and enumeration --------------------------------------------------------------

void TGlobalOptions::SetUsernameFormat(TUsernameFormat pValue) {
  fUsernameFormat = pValue;
  // The format is also handed on as the default for user names, so the setter reaches beyond this
  // instance.
  SetDefaultUsernameFormat(pValue);
}

namespace {

// The ordinal of the flag is its bit position: ordinal 3 gives the value 8. The number is widened
// to 64 bits before the shift, so ordinals above 31 work as well.
uint64_t FlagBit(THierarchicalEnumeratorFlag pFlag) { return uint64_t(1) << static_cast<unsigned>(pFlag); }

bool HasFlag(TGlobalOptions& pOptions, THierarchicalEnumeratorFlag pFlag) {
  return (pOptions.GetHierarchicalEnumeratorOptions() & FlagBit(pFlag)) != 0;
}

void SetFlag(TGlobalOptions& pOptions, THierarchicalEnumeratorFlag pFlag, bool pValue) {
  // Reads the whole set, changes one bit and writes it back, so the other enumerator flags stay as
  // they are.
  const uint64_t flags = pOptions.GetHierarchicalEnumeratorOptions();
  pOptions.SetHierarchicalEnumeratorOptions(pValue ? flags | FlagBit(pFlag) : flags & ~FlagBit(pFlag));
}

} // namespace

bool TGlobalOptions::GetTrackHardLinksAndADS() { return HasFlag(*this, THierarchicalEnumeratorFlag::heoTrackHardLinksAndADS); }

void TGlobalOptions::SetTrackHardLinksAndADS(bool pValue) {
  SetFlag(*this, THierarchicalEnumeratorFlag::heoTrackHardLinksAndADS, pValue);
}

bool TGlobalOptions::GetUseLegacyEnumerator() { return HasFlag(*this, THierarchicalEnumeratorFlag::heoLegacy); }

void TGlobalOptions::SetUseLegacyEnumerator(bool pValue) { SetFlag(*this, THierarchicalEnumeratorFlag::heoLegacy, pValue); }

bool TGlobalOptions::GetDisableRightsElevation() {
  // The option is the negation of the stored flag: elevation counts as disabled while the backup
  // privilege is not requested. The setter negates in the same way, and both must change together.
  return !HasFlag(*this, THierarchicalEnumeratorFlag::heoUseBackupPrivilege);
}

void TGlobalOptions::SetDisableRightsElevation(bool pValue) {
  SetFlag(*this, THierarchicalEnumeratorFlag::heoUseBackupPrivilege, !pValue);
}

void TGlobalOptions::SetTryKeepAccessDatesDuringScan(TTryKeepAccessDatesMode pValue) {
  fTryKeepAccessDatesDuringScan = pValue;
  // AsAdmin keeps the access dates only if the user is an administrator at the time of this call.
  // The field keeps the choice itself, and the enumerator gets the outcome, so a file can carry
  // AsAdmin to a machine where the answer differs.
  bool keep = pValue == TTryKeepAccessDatesMode::Always ||
              (pValue == TTryKeepAccessDatesMode::AsAdmin && TElevation::IsUserAnAdmin());
  SetKeepLastAccessDate(keep);
}

// ---- History ---------------------------------------------------------------------------------

std::string TGlobalOptions::DefaultHistoryPath(const std::string& pName, bool pShared) {
  const std::string programFolder = settings_files::ExtractFilePath(TFileManagerActions::ProgramFile());
  std::error_code error;
  // Options stored beside the program mark an installation that keeps its data together, so the
  // history goes there as well, even before a history file exists.
  bool optionsBesideProgram = SameText(settings_files::ExtractFilePath(GetXMLFileName()), programFolder);
  // A history already lying in the program folder wins over the shared and the personal folder,
  // whatever pShared says. Only when neither test holds does pShared choose between the
  // system-wide folder and the user's own.
  if (fs::exists(programFolder + pName, error) || optionsBesideProgram) return programFolder + pName;
  std::string folder = pShared ? "/var/lib/Kiv Software/" + GetApplicationTitle() + "/"
                               : settings_files::IncludeTrailingDelimiter(settings_files::AppDataPath(false));
  return folder + pName;
}

std::string TGlobalOptions::GetDefaultScanHistoryFile() { return DefaultHistoryPath(cHistoryFile, fShareHistoryFile); }

std::string TGlobalOptions::GetDefaultScanHistoryDatabase() {
  return DefaultHistoryPath(cHistoryDatabase, fShareHistoryDatabase);
}

std::string TGlobalOptions::GetScanHistoryFile() {
  // The default is worked out on the first read and kept. A file that appears beside the program
  // later does not move the history while the program runs.
  if (fScanHistoryFile.empty()) fScanHistoryFile = GetDefaultScanHistoryFile();
  return fScanHistoryFile;
}

void TGlobalOptions::SetScanHistoryFile(const std::string& pValue) {
  SetOptionValue(fScanHistoryFile, pValue, TUpdateLevel::ualConfigChanged);
}

std::string TGlobalOptions::GetScanHistoryDatabase() {
  if (fScanHistoryDatabase.empty()) fScanHistoryDatabase = GetDefaultScanHistoryDatabase();
  return fScanHistoryDatabase;
}

void TGlobalOptions::SetScanHistoryDatabase(const std::string& pValue) {
  SetOptionValue(fScanHistoryDatabase, pValue, TUpdateLevel::ualConfigChanged);
}

bool TGlobalOptions::HistoryFileStored() {
  // A path equal to the present default is not worth storing. Left out of the file, it is worked
  // out again where the options are next read, in another folder or for another user.
  return fScanHistoryFile.empty() || !SameText(fScanHistoryFile, GetDefaultScanHistoryFile());
}

bool TGlobalOptions::HistoryDatabaseStored() {
  return fScanHistoryDatabase.empty() || !SameText(fScanHistoryDatabase, GetDefaultScanHistoryDatabase());
}

// ---- Views, comparison and start-up ----------------------------------------------------------

void TGlobalOptions::SetCompareAdjustView(TVisibleChangesAfterCompare pValue) {
  SetOptionValue(fCompareAdjustView, pValue, TUpdateLevel::ualConfigChanged);
}

std::vector<std::string> TGlobalOptions::RecentlyScannedPaths() const {
  // Returns a copy made under the lock, so the caller can walk through it while a scan adds paths.
  std::lock_guard lock(fRecentlyScannedLock);
  return fRecentlyScanned;
}

void TGlobalOptions::ClearRecentlyScannedPaths() {
  std::lock_guard lock(fRecentlyScannedLock);
  fRecentlyScanned.clear();
}

void TGlobalOptions::AddRecentlyScannedPath(const std::string& pPath) {
  std::lock_guard lock(fRecentlyScannedLock);
  // An earlier entry of the same path is removed first, so the path moves to the front and does
  // not appear twice: a, b, c becomes c, a, b when c is scanned again.
  std::erase(fRecentlyScanned, pPath);
  fRecentlyScanned.insert(fRecentlyScanned.begin(), pPath);
  // The oldest paths stand at the end and are the ones cut off. With a maximum of 3, adding d to
  // a, b, c leaves d, a, b; with 0 the list stays empty.
  if (fRecentlyScanned.size() > fMRUMaximum) fRecentlyScanned.resize(fMRUMaximum);
}

void TGlobalOptions::SetMRUMaximum(uint32_t pValue) {
  std::lock_guard lock(fRecentlyScannedLock);
  fMRUMaximum = pValue;
  // A lower maximum shortens the list at once. A higher one only makes room, as paths cut earlier
  // are gone.
  if (fRecentlyScanned.size() > fMRUMaximum) fRecentlyScanned.resize(fMRUMaximum);
}

bool TGlobalOptions::GetOverviewPanelVisible() {
  // The property exists only to take in old files, so a read is an error of the caller. Code that
  // walks over the properties has to leave this one out when it reads values.
  throw EInvalidOperation(
      "Property OverviewPanelVisible is deprecated and should not be read, but only being set when reading old "
      "GlobalOptions");
}

void TGlobalOptions::SetOverviewPanelVisible(bool pValue) {
  // Only an old false is carried over, as the user's choice to hide the panel. An old true changes
  // nothing, so UseDefault stays and the level decides.
  if (!pValue) fShowOverViewPanel = TUserSelectionState::Disabled;
}

void TGlobalOptions::SetShowDrivesPanel(bool pValue) {
  // An unchanged value ends here, so that no change notice goes out for it.
  if (pValue == GetShowDrivesPanel()) return;
  TKIVVedoZaredGlobalOptions::SetShowDrivesPanel(pValue);
  Changed(TUpdateLevel::ualConfigChanged);
}

void TGlobalOptions::SetViewMode(const TShellColumnId& pValue) {
  // With the name itself as view mode there is no separate value to put before the name, so that
  // display is switched off first.
  if (pValue == TShellColumns::Name()) SetShowPrecedingValuesInNameColumn(false);
  TKIVVedoZaredGlobalOptions::SetViewMode(pValue);
}

// ---- User-interface level --------------------------------------------------------------------

Ref<IUIOptions> TGlobalOptions::UILevelOptions() {
  // Restricted mode replaces the stored set without altering it; once the mode ends the user's set
  // is back. The returned set is shared by the whole program, so it is for reading only.
  if (GetRestrictedMode()) return RestrictedUIOptions();
  // Without a stored set each call makes a new Normal set. Changes made to that result are not
  // kept.
  return fUILevelOptions ? fUILevelOptions : GetUIOptionsForLevel(TUILevel::Normal);
}

bool TGlobalOptions::IsSimpleMode() {
  // The level is derived from the current options and not from a stored name. A set that matches
  // no level is Custom and counts neither as simple nor as expert.
  TUILevel level = UILevelOptions()->UILevelOfSet();
  return level == TUILevel::Restricted || level == TUILevel::Simple;
}

bool TGlobalOptions::IsExpertMode() { return UILevelOptions()->UILevelOfSet() == TUILevel::Expert; }

bool TGlobalOptions::AllowClearHistory() {
  // Here and in the methods that follow, the level and the inherited rule must both agree. A level
  // can take a command away, but it cannot allow what the inherited rule forbids.
  return UILevelOptions()->Contains(TUIOption::AllowClearHistory) && TKIVVedoZaredGlobalOptions::AllowClearHistory();
}

bool TGlobalOptions::AllowDeleteHistoryPoints() {
  return UILevelOptions()->Contains(TUIOption::AllowDeleteHistoryPoints) &&
         TKIVVedoZaredGlobalOptions::AllowDeleteHistoryPoints();
}

bool TGlobalOptions::AllowRelocateHistory() {
  return UILevelOptions()->Contains(TUIOption::AllowRelocateHistory) && TKIVVedoZaredGlobalOptions::AllowRelocateHistory();
}

bool TGlobalOptions::AllowRenaming() {
  return UILevelOptions()->Contains(TUIOption::AllowRenaming) && TKIVVedoZaredGlobalOptions::AllowRenaming();
}

bool TGlobalOptions::PerformDefaultActionsOnFiles() {
  return UILevelOptions()->Contains(TUIOption::PerformDefaultActionsOnFiles) &&
         TKIVVedoZaredGlobalOptions::PerformDefaultActionsOnFiles();
}

bool TGlobalOptions::AllowDragDrop() {
  return TKIVVedoZaredGlobalOptions::AllowDragDrop() && UILevelOptions()->Contains(TUIOption::AllowDragDrop);
}

bool TGlobalOptions::ShowExplorerContextMenuInCharts() {
  return TKIVVedoZaredGlobalOptions::ShowExplorerContextMenuInCharts() &&
         UILevelOptions()->Contains(TUIOption::ShowExplorerContextMenuInCharts);
}

// ---- Rules -----------------------------------------------------------------------------------

bool TGlobalOptions::IsRescanRequired(TGlobalOptions& pOther) {
  // The bounds are copied into lists so that two distribution objects are compared by content;
  // absent ages count the same as ages without bounds.
  auto bounds = [](const Ref<IFileAges>& pAges) {
    std::vector<int64_t> result;
    if (pAges)
      for (int64_t bound : Ref<IEnumerable<int64_t>>(pAges.Get())) result.push_back(bound);
    return result;
  };
  // This instance holds the options of the existing scan, pOther the wanted ones, so the two
  // cannot be swapped. Statistics count in one direction only: extensions switched on need data
  // that was not collected, while switching them off merely hides data at hand. The other options
  // change the collected values themselves, so a difference either way asks for a rescan.
  return GetFollowReparsePoints() != pOther.GetFollowReparsePoints() ||
         GetTrackHardLinksAndADS() != pOther.GetTrackHardLinksAndADS() ||
         fCountHardLinksOnce != pOther.fCountHardLinksOnce || (!fGroupExtensions && pOther.fGroupExtensions) ||
         (!fGroupUsers && pOther.fGroupUsers) || (!GetFileAgeStatistics() && pOther.GetFileAgeStatistics()) ||
         bounds(GetFileAges()) != bounds(pOther.GetFileAges()) || fFileAgesDateType != pOther.fFileAgesDateType ||
         fUsernameFormat != pOther.fUsernameFormat || GetNumberOfTopFiles() != pOther.GetNumberOfTopFiles() ||
         GetUseSizeOnStorageforCompare() != pOther.GetUseSizeOnStorageforCompare() ||
         !GetExpression()->Equals(pOther.GetExpression()) ||
         GetFolderDateBasedOnFilesOnly() != pOther.GetFolderDateBasedOnFilesOnly() ||
         fLongPathLength != pOther.fLongPathLength;
}

bool TGlobalOptions::IsElementVisible(const TElementFacts& pElement) {
  // The order of the tests matters. A root is shown before the rule for empty folders is asked, so
  // an empty scan still has its top element; an element with neither root state nor parent belongs
  // to no tree and is hidden.
  if (pElement.IsRoot) return true;
  if (!pElement.HasParent) return false;
  // While an element is being scanned its count may still be 0, so it stays visible until the scan
  // has finished with it.
  if (GetHideEmptyFolders() && pElement.FilteredFileCount == 0 && !pElement.IsScanning) return false;
  if (pElement.IsDummyForComparison) return pElement.RootIsCompared && GetShowSizeChangesIfCompared();
  if (pElement.IsFile) {
    const TShellColumnId filter = GetFilteredViewType();
    const std::string& display = pElement.FilterDisplayName;
    const TFilterKind kind = FilterKindOf(filter.FormatId);
    if (kind == TFilterKind::fkFileType) {
      // For a file type the property id leads to the caption of a group. If the caption is empty
      // or the group no longer exists, the filter hides nothing.
      const std::string caption = GetCustomColumnsMapper()->GetKey(static_cast<int32_t>(filter.PropertyId));
      Ref<IFileTypeGroups> groups = GetFileTypes();
      if (Ref<IFileTypeGroup> group = groups && !caption.empty() ? groups->FindByCaption(caption) : nullptr) {
        const TPatterns& patterns = group->GetPatterns();
        // Hides a file only when the group is a real restriction and no pattern of it matches the
        // name.
        if (!patterns.MatchesAll() && patterns.GetMatchingPattern(pElement.Name).empty()) return false;
      }
    } else if (display.empty()) {
      // Without the filter's name an owner or extension filter cannot decide.
    } else if (kind == TFilterKind::fkOwner) {
      // The entry for no owner shows exactly the files whose owner is empty. For another entry the
      // owner has to match the displayed name.
      if (display == LoadResString("(none)") ? !pElement.Owner.empty() : !SameText(pElement.Owner, display))
        return false;
    } else if (kind == TFilterKind::fkExtension) {
      // This text stands for files without an extension, so a file that has one is hidden.
      if (display == "*.") {
        if (!pElement.Extension.empty()) return false;
      } else {
        // Turns the displayed pattern into a bare extension: *.txt loses its star, then its dot,
        // and txt is compared. A text made only of stars finds no other character; the minimum
        // then cuts at the end and gives an empty text, where the raw position would make substr
        // throw.
        std::string wanted = display.substr(std::min(display.find_first_not_of('*'), display.size()));
        if (!wanted.empty() && wanted[0] == '.') wanted.erase(0, 1);
        if (!SameText(wanted, pElement.Extension)) return false;
      }
    }
  }
  // From here on only the error code can hide an element. Outside restricted mode the option that
  // shows inaccessible folders makes the code irrelevant.
  if (!GetRestrictedMode() && UILevelOptions()->Contains(TUIOption::ShowUnaccessableFolders)) return true;
  // Only the listed codes hide the element. Another code, 0 included, leaves it visible, so an
  // unfamiliar error does not make a folder vanish.
  switch (pElement.ErrorCode) {
    case 5:
    case 53:
    case 64:
    case 65:
    case 1326:
    case 1920:
      return false;
    default:
      return true;
  }
}

bool TGlobalOptions::IHierarchicalElement_IsVisible(const Ref<IHierarchicalElement>& pElement) {
  if (!pElement) return false;
  TElementFacts facts;
  // The state is read once into a local, so the facts taken from it belong to the same moment even
  // if a scan goes on meanwhile.
  const TFolderStates states = pElement->GetFolderState();
  facts.IsRoot = states.Contains(TFolderState::fsIsRoot);
  facts.HasParent = static_cast<bool>(pElement->GetParent());
  facts.IsScanning = states.Contains(TFolderState::fsScanning);
  facts.IsDummyForComparison = states.Contains(TFolderState::fsIsDummyForComparison);
  if (Ref<IHierarchicalRoot> root = pElement->GetRoot()) facts.RootIsCompared = root->GetState().Contains(TRootState::rsCompared);
  facts.IsFile = pElement->GetHierarchicalObjectType() == THierarchicalObjectType::htFile;
  // The count is looked up only under the conditions in which IsElementVisible reads it. With the
  // rule for empty folders off it keeps its initial value, which is then not looked at.
  if (GetHideEmptyFolders() && !facts.IsRoot)
    facts.FilteredFileCount = THierarchicalComparer::GetFilteredValue(Ref<IHierarchicalBase>(pElement.Get()),
                                                                      ProductColumn(TViewType::vt_Files),
                                                                      GetFilteredViewType());
  // An element that offers no formatter keeps the initial facts, so its error code and its texts
  // stay unset.
  if (auto* formatter = CachedCast<IMetaDataFormatter>(pElement.Get())) {
    facts.ErrorCode = static_cast<uint32_t>(formatter->GetPlainValue(ProductColumn(TViewType::vt_ErrorCode)));
    // Only the value the active filter tests is asked for: this runs for every shown element.
    if (facts.IsFile) {
      const TFilterKind kind = FilterKindOf(GetFilteredViewType().FormatId);
      if (kind == TFilterKind::fkFileType) {
        facts.Name = formatter->GetFormattedString(ProductColumn(TViewType::vt_Name));
      } else if (kind == TFilterKind::fkOwner) {
        facts.Owner = formatter->GetFormattedString(ProductColumn(TViewType::vt_Owner));
        facts.FilterDisplayName = FilterDisplayName();
      } else if (kind == TFilterKind::fkExtension) {
        facts.Extension = formatter->GetFormattedString(ProductColumn(TViewType::vt_Extension));
        // The dot is dropped because IsElementVisible compares extensions without it.
        if (!facts.Extension.empty() && facts.Extension[0] == '.') facts.Extension.erase(0, 1);
        facts.FilterDisplayName = FilterDisplayName();
      }
    }
  }
  return IsElementVisible(facts);
}

// The owner or extension the filter of the statistics columns selects; the mapper numbers those
// columns by their key text.
std::string TGlobalOptions::FilterDisplayName() {
  const TShellColumnId filter = GetFilteredViewType();
  const TFilterKind kind = FilterKindOf(filter.FormatId);
  if (kind != TFilterKind::fkOwner && kind != TFilterKind::fkExtension) return {};
  std::string name = TMetaDataHelperEx::GetDisplayName(filter);
  // A display name equal to the text form of the identifier tells the user nothing and is treated
  // like an empty one. The key kept by the mapper takes its place.
  if (name.empty() || name == TShellColumnIdHelper::ToString(filter))
    name = GetCustomColumnsMapper()->GetKey(static_cast<int32_t>(filter.PropertyId));
  return name;
}

bool TGlobalOptions::AskForStatistic(TVastmereOptionalStatistic pStatistic, const Ref<IVastmereRoot>& pRoot) {
  if (!pRoot) return false;
  TStatisticRootFacts facts;
  facts.States = pRoot->GetState();
  facts.CollectsExtensions = pRoot->DoExtensionsStatistics();
  facts.CollectsOwners = pRoot->DoUsersStatistics();
  facts.HasFileAgeDistribution = static_cast<bool>(pRoot->GetFileAges());
  // The function holds its own reference to the root, so the tree is still there when the user
  // answers the dialog and the rescan starts.
  facts.Rescan = [pRoot] { pRoot->RefreshElement(nullptr, true); };
  return AskForStatistic(pStatistic, facts);
}

bool TGlobalOptions::AskForStatistic(TVastmereOptionalStatistic pStatistic, const TStatisticRootFacts& pRoot) {
  using enum TVastmereOptionalStatistic;
  // Asks at most once per statistic for the life of this instance. It stays silent without a user
  // interface and while a modal dialog is open. A root that is both a previous state and imported
  // is left out; one of the two states alone does not prevent the question.
  if (NoGUIMode() || TApplicationHelper::GetModalLevel() != 0 || fAskedForStatistics.Contains(pStatistic) ||
      (pRoot.States.Contains(TRootState::rsPreviousState) && pRoot.States.Contains(TRootState::rsImported)))
    return false;
  // Marked before the test whether anything is lacking. A statistic found present now is therefore
  // not asked about later either, even if another root lacks it.
  fAskedForStatistics.Include(pStatistic);
  bool missing = false;
  std::string name;
  switch (pStatistic) {
    case ExtensionStats:
      missing = !pRoot.CollectsExtensions;
      name = LoadResString("file extension");
      break;
    case UserStats:
      // A root that cannot supply owners at all is not counted as lacking them, since switching
      // the statistic on would not help there.
      missing = !pRoot.CollectsOwners && !pRoot.States.Contains(TRootState::rsNoOwnerInformation);
      name = LoadResString("file owner");
      break;
    case AgeOfFilesStats:
      missing = !pRoot.HasFileAgeDistribution;
      name = LoadResString("file age");
      break;
  }
  if (!missing) return false;

  const std::string title = GetApplicationTitle();
  const std::string activate = Format(LoadResString("Activate %s statistics"), {name});
  TTaskDialogProperties dialog = TTaskDialogProperties::Create(Format("%s?", {activate}));
  dialog.DialogCaption = LoadResString("Question");
  dialog.IconType = TKivDialogIcon::diQuestion;
  dialog.MessageText = Format(LoadResString("%s does not provide statistics on %s at the moment."), {title, name});
  // The buttons answer 100 for later scans only, 101 for a rescan at once and 102 for no. The
  // preselected 100 does not start a scan.
  dialog.DefaultButton = 100;
  dialog.CustomButtons()->Add(
      activate + " " + LoadResString("(for future scans only)"),
      LoadResString("Please note that this will slightly slow down the scanning process for future scans."), 100);
  dialog.CustomButtons()->Add(activate + " " + LoadResString("and trigger a rescan now"),
                              Format(LoadResString("Activate the %s statistics and run the current scan again now."), {name}),
                              101);
  dialog.CustomButtons()->Add(Format(LoadResString("Do not activate %s statistics"), {name}),
                              Format(LoadResString("%s will not show the statistics. No rescan will be performed."), {title}),
                              102);
  const TModalResult answer = TDialog::ShowTaskDialog(dialog);
  // Not only 102 but also a dialog closed in another way counts as no and leaves the options
  // alone.
  if (answer != 100 && answer != 101) return false;
  switch (pStatistic) {
    case ExtensionStats:
      SetGroupExtensions(true);
      break;
    case UserStats:
      SetGroupUsers(true);
      break;
    case AgeOfFilesStats:
      SetFileAgeStatistics(true);
      break;
  }
  // The rescan comes after the option is switched on, as it would otherwise run without the
  // statistic just asked for. The result is true for both yes answers, whether a scan was started
  // or not.
  if (answer == 101 && pRoot.Rescan) pRoot.Rescan();
  return true;
}

// ---- Context-menu entries --------------------------------------------------------------------

std::vector<std::pair<TContextMenuData, TContextMenuEntry>> TGlobalOptions::ContextMenuVerbs() {
  const std::string title = GetApplicationTitle();
  // Each verb starts with the class identifier of the main command. The rename verb replaces it
  // and is further limited by selection type and to the Windows 11 menu.
  auto verb = [](std::string pName, std::string pCaption, std::string pParams) {
    TContextMenuData data;
    data.CommandName = std::move(pName);
    data.Caption = std::move(pCaption);
    data.CommandGUID = cMainCommandClassID;
    data.CommandLineParams = std::move(pParams);
    return data;
  };
  TContextMenuData rename = verb("Vastmere_Rename", LoadResString("Rename files"), "-RENAMER -IMPORT \"%1\"");
  rename.CommandGUID = cRenameCommandClassID;
  rename.SelectionType = "2";
  rename.Windows11Only = true;
  using enum TContextMenuEntry;
  // The second member of a pair names the entry that switches the verb on. Main governs the scan
  // verb alone, while FileSearch governs the other four, so these appear and disappear together.
  return {
      {verb("Vastmere", Format(LoadResString("Scan with %s"), {title}), "-SCAN \"%1\""), Main},
      {verb("Vastmere_fs", LoadResString("Custom file search"), "-SEARCH -TABS CustomSearch -SCAN \"%1\""), FileSearch},
      {verb("Vastmere_Basic", LoadResString("Basic file search"), "-SEARCH -TABS \"Basic Search\" -SCAN \"%1\""),
       FileSearch},
      {verb("Vastmere_Duplicate", LoadResString("Search for duplicate files"),
            "-SEARCH:Start -TABS \"Duplicate Search\" -SCAN \"%1\""),
       FileSearch},
      {rename, FileSearch},
  };
}

void TGlobalOptions::SetContextMenuEntries(TContextMenuEntries pValue) {
  // Only the program's global instance writes menus. Another instance, such as a copy edited in
  // the options dialog, just stores the choice, so cancelling the dialog leaves the file manager
  // as it was.
  if (Ref<TKivGlobalOptions> global = TKivGlobalOptions::Instance(); global.Get() == static_cast<TKivGlobalOptions*>(this))
    ApplyContextMenuEntriesToRegistry(pValue, false);
  else
    StoreContextMenuEntries(pValue);
}

// Brings a choice into the form that is stored and compared. None beside real entries is dropped,
// so None with Main becomes Main. None by itself stays and means that the user wants no entries,
// which is different from the empty set.
TContextMenuEntries TGlobalOptions::ChosenContextMenuEntries(TContextMenuEntries pValue) {
  using enum TContextMenuEntry;
  // An empty set is a choice not made yet: the program's own install step takes it for both;
  // anywhere else it writes nothing until the user says yes.
  if (pValue.IsEmpty()) {
    if (IsTrue("INSTALL")) pValue = {Main, FileSearch};
  } else if (pValue != TContextMenuEntries{None}) pValue.Exclude(None);
  return pValue;
}

void TGlobalOptions::ApplyContextMenuEntriesToRegistry(TContextMenuEntries pValue, bool pForce) {
  using enum TContextMenuEntry;
  // A portable copy, or a run that is to forget its settings, leaves no traces in the file
  // manager; the stored entries are not changed either.
  if (TSystem::IsPortable() || IsTrue("ForgetSettings")) return;
  // The choice is normalised before the comparison below, or a set holding None beside Main would
  // look different from the stored Main and be written again.
  pValue = ChosenContextMenuEntries(pValue);
  if (!Initialized() && !NoGUIMode() && !NOGUI() && !TKivCommandLineSwitches::FindSwitches({"REGISTERPACKAGE", "UNREGISTERPACKAGE"}))
    fPendingFirstRunPackageRegistration = true;
  // An unchanged choice writes nothing. Force and an installation run write it nevertheless, since
  // the menus themselves may be gone while the options still name them.
  if (!pForce && GetContextMenuEntries() == pValue && !IsTrue("INSTALL")) return;

  StoreContextMenuEntries(pValue);
  // The empty set is stored, but the menus stay untouched because nobody has decided yet.
  if (pValue.IsEmpty()) return;
  try {
    std::vector<std::pair<bool, TContextMenuData>> entries;
    // Verbs that were not chosen are passed on too, with false. For None alone the flags are false
    // throughout, so a refusal also reaches the menu code.
    for (const auto& [data, entry] : ContextMenuVerbs()) entries.emplace_back(pValue.Contains(entry), data);
    TFileManagerActions::RegisterExplorerMenuItems(entries, 0);
  } catch (const Exception& e) {
    TDebug::LogException(e);
    // After a failure the options must not claim entries that do not exist. With None stored, the
    // same choice made again differs from the stored one and is tried anew.
    StoreContextMenuEntries({None});
    TDialog::ShowError(LoadResString("An error occurred while trying to write to the file manager's settings. The context "
                                     "menu entries could not be created.") +
                           "\n\n" +
                           LoadResString("Please check for access rights, or other limitations which may prevent the "
                                         "application from accessing the file manager's settings."),
                       TKivDialogType::dtError, {TKivDialogButton::dbClose}, TKivDialogResult::drClose);
  }
}

// ---- Installation ----------------------------------------------------------------------------

const std::vector<std::string>& TGlobalOptions::OlderEditions() {
  // The order matters to RenameOldSettings: the first two editions are candidates for renaming,
  // the third gives only its options file.
  static const std::vector<std::string> editions = {"Vastmere Free", "Vastmere Professional", "Vastmere Classic"};
  return editions;
}

void TGlobalOptions::RenameOldSettings() {
  const std::string own = settings_files::AppDataPath(false);
  // For a path with a trailing delimiter the first parent_path merely drops that delimiter:
  // /x/Vastmere/ gives /x/Vastmere, and only the second gives /x. The own folder below therefore
  // takes one step and its parent two.
  const fs::path parent = fs::path(own).parent_path().parent_path();
  std::error_code error;
  const fs::path ownPath = fs::path(own).parent_path();
  // Stops as soon as the own folder exists, so present settings are not replaced and at most one
  // old folder is taken over. If a rename fails, the own folder still does not exist and the next
  // edition is tried.
  for (size_t i = 0; i < 2 && !fs::exists(ownPath, error); ++i) {
    const fs::path older = parent / OlderEditions()[i];
    if (fs::is_directory(older, error)) fs::rename(older, ownPath, error);
  }
  if (fs::exists(ownPath, error)) return;
  // Reached when neither rename gave a folder. From the third edition just the options file is
  // copied and its folder stays where it is.
  const fs::path oldOptions = parent / OlderEditions()[2] / cOptionFile;
  if (!fs::is_regular_file(oldOptions, error)) return;
  try {
    settings_files::CreatePrivateFolder(ownPath.string());
    fs::copy_file(oldOptions, ownPath / cOptionFile, error);
    // The error code is turned into an exception so that a failed copy ends in the same handler as
    // a failed folder; both are logged and the program starts with its defaults.
    if (error) throw EOSError::FromErrno(error.value(), oldOptions.string());
  } catch (const EOSError& e) {
    TDebug::LogException(e);
  }
}

void TGlobalOptions::InstallCmdLineSwitch(const Ref<ICommandLineItem>&) {
  Ref<TGlobalOptions> options = Instance();
  if (!options) return;
  // Read before the cleanup, so that the entries written back at the end are the ones the user had
  // chosen.
  const TContextMenuEntries remembered = options->GetContextMenuEntries();
  // Cleanup and writing have handlers of their own: old entries that cannot be removed do not keep
  // the current ones from being written.
  try {
    std::error_code error;
    const std::string applications = settings_files::IncludeTrailingDelimiter(settings_files::UserDataHome()) + "applications/";
    const std::string desktop = settings_files::IncludeTrailingDelimiter(settings_files::HomeFolder()) + "Desktop/";
    const std::vector<std::string> verbKeys = {"Software\\Classes\\Drive\\shell\\", "Software\\Classes\\Directory\\shell\\",
                                               "Software\\Classes\\Directory\\Background\\shell\\"};
    for (const std::string& edition : OlderEditions()) {
      // The error code is shared by the removals and not looked at, since on most machines these
      // files do not exist.
      fs::remove_all(applications + edition, error);
      fs::remove(applications + edition + ".desktop", error);
      fs::remove(desktop + edition + ".desktop", error);
      TFileManagerActions::SetLegacyExplorerContextMenuEntries(false, verbKeys, {}, edition, 0, edition);
    }
    // Verbs that were registered under their own key names and not under the name of an edition
    // need separate calls.
    TFileManagerActions::SetLegacyExplorerContextMenuEntries(
        false, {"Software\\Classes\\Directory\\shell\\", "Software\\Classes\\Drive\\shell\\"}, {}, "vastmere_fs", 0,
        "vastmere_fs");
    TFileManagerActions::SetLegacyExplorerContextMenuEntries(false, {"Software\\Classes\\Folder\\shell\\"}, {},
                                                             "vastmere5", 0, "vastmere5");
  } catch (const EOSError& e) {
    TDebug::LogException(e);
  }
  try {
    // On the global instance the setter goes on to the menus. During an installation they are
    // written even when the choice is unchanged.
    options->SetContextMenuEntries(remembered);
  } catch (const Exception& e) {
    TDebug::LogException(e);
  }
}

void TGlobalOptions::RegisterInstallSwitches(IKivCommandLineParser& pParser) {
  // The handler is static and finds the options through Instance, so it can be registered without
  // an instance at hand.
  pParser.RegisterCmdLineSwitch("INSTALL", &TGlobalOptions::InstallCmdLineSwitch, {TTimeMoment::tmCreate},
                                TValueExpected::veNo, true, nullptr, false);
  RegisterRemoveContextMenuSwitch(pParser);
  RegisterSparsePackageSwitches(pParser);
  RegisterRegistryBackedSwitches(pParser);
}

// ---- Portable copies -------------------------------------------------------------------------

void TGlobalOptions::GetPortableInstallationFiles(std::vector<std::string>& pFiles) {
  AddPortableProgramFiles(pFiles);
  AddExistingProgramFiles(pFiles, {"ChartAssembly.dll", "Microsoft.Identity.Client.dll", "Microsoft.Identity.Client.Broker.dll",
                                   "Microsoft.Identity.Client.NativeInterop.dll", "Microsoft.IdentityModel.Abstractions.dll",
                                   "VastmereContextMenu.dll", "Kiv.Logging.dll", "Redemption64.dll", "SQLite3.dll",
                                   "libbz2.dll", "Kiv.Net.Mail.Interop.dll", "VastmereContextMenu.msix", "Vastmere44.png",
                                   "Vastmere.pdf", "WebView2Loader.dll"});
}

void TGlobalOptions::GetPortableOptionFiles(std::vector<std::string>& pFiles) {
  // The options file is added by the inherited helper, as its name can differ from the default.
  // The names below are added without a look whether the files exist.
  AddPortableOptionFile(*this, pFiles);
  for (const char* name : {"FileSearchOptions.xml", "GlobalSearchOptions.xml", "RibbonOptions.xml",
                           "Search.RibbonOptions.xml"})
    pFiles.push_back(name);
}

void TGlobalOptions::FinishPortableInstallation(const std::string& pDestination) {
  FinishPortableProgramCopy(pDestination);
  // The copy has to be finished before its options file can be edited. The two history paths in it
  // may point into this installation; replaced by bare file names, they no longer tie the copy to
  // a folder of this machine.
  const std::string options = settings_files::IncludeTrailingDelimiter(pDestination) + cOptionFile;
  TXMLUtils::ReplaceTagContent(options, "GlobalOptions.ScanHistoryFile", cHistoryFile);
  TXMLUtils::ReplaceTagContent(options, "GlobalOptions.ScanHistoryDatabase", cHistoryDatabase);
}

// ---- Settings transfer -----------------------------------------------------------------------

std::string TGlobalOptions::SettingsFolder() {
  // A file name without a folder, as it stands after the defaults are set, gives an empty folder
  // here. The personal data folder is used then.
  std::string folder = settings_files::ExtractFilePath(GetXMLFileName());
  return folder.empty() ? settings_files::IncludeTrailingDelimiter(settings_files::AppDataPath(false)) : folder;
}

void TGlobalOptions::ExportToZip(const std::string& pDestination) {
  // Saves first, so that the archive holds the current values and not those of the last save.
  WriteOptions();
  const std::string folder = SettingsFolder();
  std::vector<TZipMemoryEntry> entries;
  // Closes the files however the method ends. It refers to the list itself, so descriptors added
  // after this point are included; being declared after the list, it is destroyed before it.
  struct TClose {
    std::vector<TZipMemoryEntry>& Entries;
    ~TClose() {
      for (const TZipMemoryEntry& entry : Entries) ::close(entry.SourceFd);
    }
  } close{entries};
  for (const std::string& name : {std::string(cHistoryFile), std::string(cHistoryDatabase), std::string(cSearchOptionFile),
                                 settings_files::ExtractFileName(GetXMLFileName())}) {
    std::error_code error;
    // A file that does not exist is left out and is no error; one that exists but cannot be opened
    // ends the export.
    if (!fs::is_regular_file(folder + name, error)) continue;
    const int fd = ::open((folder + name).c_str(), O_RDONLY | O_CLOEXEC);
    // The reason is taken from errno, so no other system call may come between the open and this
    // line.
    if (fd < 0) throw EInOutError("The settings archive cannot be written to " + pDestination + ": " + std::strerror(errno));
    // The entry carries an open descriptor and no content. It has to stay open until the archive
    // is written, which is why the closing is left to the end of the method.
    entries.push_back(TZipMemoryEntry{name, {}, fd});
  }
  // The archive is written as every output is: aside and renamed, through a link only as the
  // rules of shared folders allow.
  try {
    WriteZipEntries(pDestination, entries);
  } catch (const EOSError& e) {
    throw EInOutError("The settings archive cannot be written to " + pDestination + ": " + e.Message());
  }
}

bool TGlobalOptions::ImportFromZip(const std::string& pArchive, const THistoryImport& pImportHistory,
                                   bool pImportHistoryFile, bool pImportSearchOptions) {
  TKivZipFile archive(pArchive);
  std::shared_ptr<const TZipDirectory> directory;
  try {
    // A read error at this point becomes one message about the archive, before a folder has been
    // made or an option changed.
    directory = archive.GetDirectory();
  } catch (const EOSError&) {
    throw EInOutError("The settings archive cannot be opened: " + pArchive);
  }
  // The first entry, in archive order, whose name or link could lead outside the folder.
  int64_t unsafe = -1;
  std::string unsafeName;
  // Keeps the entry with the lowest index. The two loops below go through separate lists, so a
  // refused entry at 5 followed by a link at 2 must still report the one at 2.
  auto refuse = [&](int64_t pIndex, const std::string& pName) {
    if (unsafe < 0 || pIndex < unsafe) {
      unsafe = pIndex;
      unsafeName = pName;
    }
  };
  for (const auto& refused : directory->RefusedEntries) refuse(refused.Index, refused.Name);
  for (const TZipDirectoryEntry& entry : directory->Entries)
    if (entry.Link) refuse(entry.Index, entry.Path);
  // A single entry of this kind rejects the whole archive, and nothing has been extracted by then.
  if (unsafe >= 0)
    throw EInOutError(Format(LoadResString("The settings archive %s holds an entry that leads outside its folder: %s"),
                             {pArchive, unsafeName}));
  // Declared outside the try block so that the handler can tell whether the folder was made; an
  // empty name means there is nothing to remove.
  std::string folder;
  std::vector<std::string> names;
  try {
    folder = NewTemporaryFolder();
    // The files at the archive's top, the first of each name.
    for (uint32_t child : directory->Entries[0].Children) {
      const TZipDirectoryEntry& entry = directory->Entries[child];
      const std::string name(entry.Name());
      // Folders are skipped with what lies in them. For a name that occurs twice the first entry
      // counts, since extracting the second would overwrite its file.
      if (entry.Folder || std::find(names.begin(), names.end(), name) != names.end()) continue;
      try {
        archive.ExtractEntry(entry.Path, folder + name);
      } catch (const EOSError& e) {
        throw EInOutError("The archive entry cannot be extracted to " + folder + name + ": " + e.Message());
      }
      // Recorded only after a complete extraction, so the import below does not meet a partial
      // file.
      names.push_back(name);
    }
  } catch (...) {
    std::error_code ignored;
    if (!folder.empty()) fs::remove_all(folder, ignored);
    throw;
  }

  bool result = false;
  for (const std::string& name : names) {
    const std::string file = folder + name;
    if (SameText(name, cHistoryFile)) {
      // The XML history needs both the caller's consent and a function that imports it; lacking
      // one of them, the file is passed over without a message.
      if (!pImportHistoryFile || !pImportHistory) continue;
      // An empty text from the function means success. A text is shown to the user, and the
      // remaining files are still imported.
      std::string error = pImportHistory(file);
      if (error.empty())
        result = true;
      else
        TDialog::ShowError(LoadResString("History file could not be imported.") + "\n\n" + error, TKivDialogType::dtError,
                           {TKivDialogButton::dbClose}, TKivDialogResult::drClose);
    } else if (SameText(name, cOptionFile)) {
      // The import stands before the or, so it runs even when an earlier file has already made the
      // result true. A failed import does not take that success back.
      result = ImportFromXML(file) || result;
    } else if (SameText(name, cSearchOptionFile) && pImportSearchOptions) {
      try {
        // Replaces the search options in the settings folder in use. If the copy fails, the result
        // becomes false and the files that follow in the archive are not looked at.
        TKivFile::CopyFile(file, SettingsFolder() + cSearchOptionFile);
      } catch (const EOSError& e) {
        TDebug::LogException(e);
        result = false;
        break;
      }
    }
  }
  std::error_code ignored;
  // Removed whether or not the import succeeded; an error in doing so does not change the result.
  fs::remove_all(folder, ignored);
  return result;
}

// ---- Persistence -----------------------------------------------------------------------------

void TGlobalOptions::DeclareProperties(TRttiClassBuilder<TGlobalOptions>& c) {
  using T = TGlobalOptions;
  // Builds reader and writer for a path list, which is stored as a plain list of texts. The writer
  // clears the list first, so reading a file replaces the entries and does not add to them.
  auto paths = [](TKivPathList& (T::*pList)()) {
    return std::pair{[pList](T& o) { return (o.*pList)().ToVector(); },
                     [pList](T& o, const std::vector<std::string>& v) {
                       (o.*pList)().Clear();
                       (o.*pList)().AddStrings(v);
                     }};
  };
  // Declared without a setter: a read cannot swap the column set for another object, and
  // references to it stay valid.
  c.ReadOnlyProperty("Columns", [](T& o) { return o.fColumns; });
  c.ReadOnlyProperty("Patterns", [](T& o) { return o.fPatterns; }).With<TKIVDeprecatedAttribute>();
  c.Property("PersistedExpression", &T::GetPersistedExpression, &T::SetPersistedExpression);
  c.Property("GroupExtensions", &T::GetGroupExtensions, &T::SetGroupExtensions);
  c.Property("GroupUsers", &T::GetGroupUsers, &T::SetGroupUsers);
  c.Property("ArchiveBitFilesOnly", &T::GetArchiveBitFilesOnly, &T::SetArchiveBitFilesOnly)
      .With<TKIVDeprecatedAttribute>();
  c.Property("ExcludeOfflineFiles", &T::GetExcludeOfflineFiles, &T::SetExcludeOfflineFiles)
      .With<TKIVDeprecatedAttribute>();
  c.Property("CreatedPastDaysOnly", &T::GetCreatedPastDaysOnly, &T::SetCreatedPastDaysOnly)
      .With<TKIVDeprecatedAttribute>();
  c.Property("FileAgesDateType", &T::GetFileAgesDateType, &T::SetFileAgesDateType);
  c.Property("UsernameFormat", &T::GetUsernameFormat, &T::SetUsernameFormat);
  c.Property("TrackHardLinksAndADS", &T::GetTrackHardLinksAndADS, &T::SetTrackHardLinksAndADS);
  c.Property("CountHardLinksOnce", &T::GetCountHardLinksOnce, &T::SetCountHardLinksOnce);
  c.Property("UseLegacyEnumerator", &T::GetUseLegacyEnumerator, &T::SetUseLegacyEnumerator);
  c.Property("DisableRightsElevation", &T::GetDisableRightsElevation, &T::SetDisableRightsElevation);
  c.Property("TryKeepAccessDatesDuringScan", &T::GetTryKeepAccessDatesDuringScan, &T::SetTryKeepAccessDatesDuringScan);
  c.Property("LongPathLength", &T::GetLongPathLength, &T::SetLongPathLength);
  c.Property("MinimumPathDepth", &T::GetMinimumPathDepth, &T::SetMinimumPathDepth);
  // The getter fills in the default path, so the predicate has to decide whether the path goes
  // into the file.
  c.Property("ScanHistoryFile", &T::GetScanHistoryFile, &T::SetScanHistoryFile)
      .Stored(&T::HistoryFileStored)
      .With<TKIVPathAttribute>();
  c.Property("ScanHistoryDatabase", &T::GetScanHistoryDatabase, &T::SetScanHistoryDatabase)
      .Stored(&T::HistoryDatabaseStored)
      .With<TKIVPathAttribute>();
  c.Property("ShareHistoryFile", &T::GetShareHistoryFile, &T::SetShareHistoryFile);
  c.Property("ShareHistoryDatabase", &T::GetShareHistoryDatabase, &T::SetShareHistoryDatabase);
  c.Property("CompareAdjustView", &T::GetCompareAdjustView, &T::SetCompareAdjustView);
  c.Property("StartupBehaviour", &T::GetStartupBehaviour, &T::SetStartupBehaviour);
  auto [startupGet, startupSet] = paths(&T::StartupPaths);
  c.Property("StartupPaths", startupGet, startupSet);
  c.Property(
      "RecentlyScannedPaths", [](T& o) { return o.RecentlyScannedPaths(); },
      [](T& o, const std::vector<std::string>& v) {
        // Scans may add paths from other threads, so the setter takes the same lock as the methods
        // and cuts the list to the maximum in the same way.
        std::lock_guard lock(o.fRecentlyScannedLock);
        o.fRecentlyScanned = v;
        if (o.fRecentlyScanned.size() > o.fMRUMaximum) o.fRecentlyScanned.resize(o.fMRUMaximum);
      });
  c.Property("MRUMaximum", &T::GetMRUMaximum, &T::SetMRUMaximum);
  c.Property(
      "AdditionalDrivesForDriveList", [](T& o) { return o.fAdditionalDrivesForDriveList; },
      [](T& o, const std::vector<std::string>& v) { o.fAdditionalDrivesForDriveList = v; });
  auto [excludesGet, excludesSet] = paths(&T::DriveListExcludes);
  c.Property("DriveListExcludes", excludesGet, excludesSet);
  c.Property("ShowOverViewPanel", &T::GetShowOverViewPanel, &T::SetShowOverViewPanel);
  c.Property("OverviewPanelVisible", &T::GetOverviewPanelVisible, &T::SetOverviewPanelVisible)
      .With<TKIVDeprecatedAttribute>();
  c.Property("ShowErrors", &T::GetShowErrors, &T::SetShowErrors);
  c.Property("ShowLongScanHint", &T::GetShowLongScanHint, &T::SetShowLongScanHint);
  c.Property("GridLinesInDirectoryTree", &T::GetGridLinesInDirectoryTree, &T::SetGridLinesInDirectoryTree);
  c.Property("ExpertMode", &T::GetExpertMode, &T::SetExpertMode);
  c.Property("InternalUILevelOptions", &T::GetInternalUILevelOptions, &T::SetInternalUILevelOptions);
  c.Property("ShowUILevelDialog", &T::GetShowUILevelDialog, &T::SetShowUILevelDialog);
  c.Property("OptionsDoNotAskAgainSelection", &T::GetOptionsDoNotAskAgainSelection, &T::SetOptionsDoNotAskAgainSelection);
  c.Property("ImportExportSettingsPath", &T::GetImportExportSettingsPath, &T::SetImportExportSettingsPath);
  c.Property("DefaultPathForXMLReport", &T::GetDefaultPathForXMLReport, &T::SetDefaultPathForXMLReport);
  c.Property("LoadAndRunSearchOptionsPath", &T::GetLoadAndRunSearchOptionsPath, &T::SetLoadAndRunSearchOptionsPath);
  c.Property("RandomID", &T::GetRandomID, &T::SetRandomID);

  // A stored count comes in through this class's setter, which marks it as chosen by hand.
  c.Property("MaximumThreads", &T::GetMaximumThreads, &T::SetMaximumThreads)
      .Stored(&T::MaximumThreadsStored)
      .With<TKIVThreadCountAttribute>();
  c.Property("AlwaysStartAsAdministrator", &T::GetAlwaysStartAsAdministrator, &T::SetAlwaysStartAsAdministrator);
  c.Property("AskForRestartAsAdministrator", &T::GetAskForRestartAsAdministrator, &T::SetAskForRestartAsAdministrator);
  c.ReadOnlyProperty("RecentlyUsedFilePaths", [](T& o) { return o.GetRecentlyUsedFilePaths(); });
  c.Property("ChartColor", &T::GetChartColor, &T::SetChartColor);
  c.Property("UniChartColor", &T::GetUniChartColor, &T::SetUniChartColor);
  c.ReadOnlyProperty("CustomSliceColors", [](T& o) { return o.GetCustomSliceColors(); });
  c.Property("EnableNotifications", &T::GetEnableNotifications, &T::SetEnableNotifications);
  c.Property("NextCSATDisplay", &T::GetNextCSATDisplay, &T::SetNextCSATDisplay);
  // The unsigned count is published as a signed number. A negative value from a file becomes 0; a
  // plain cast would turn -1 into 18446744073709551615 and end the first-run behaviour at once.
  c.Property(
      "UsageCount", [](T& o) { return static_cast<int64_t>(o.GetUsageCount()); },
      [](T& o, int64_t pValue) { o.SetUsageCount(pValue < 0 ? 0 : static_cast<uint64_t>(pValue)); });

  // These options are published by name alone. The names have to stay as they are spelled here,
  // misspellings included, so that stored files keep their meaning.
  PublishOptions(
      c, {// scan and enumeration
          "FollowReparsePoints", "FollowLinkIfParentIsLink", "FollowLinkIfAllSiblingsAreLinks",
          "TrackSharePointFileVersions", "FolderDateBasedOnFilesOnly", "FilesInTree", "ExpandFilesItems",
          "NumberOfTopFiles", "UseSizeOnStorageforCompare", "FileAgeStatistics", "FileAges", "FileTypes",
          "GroupExtensionsByFileType", "RestrictedMode", "ReadOnlyMode", "MaxThrottleWaitTime", "RefreshInterval",
          "UpdateRightPane", "FinalExpandSize", "SingleThreadedFileOperations", "LastUsedFileOperationOptions",
          "RenamingRules", "UserLogins", "SaveGoogleDriveToken", "CustomAzureBlobEndpoint", "DirectoryServerUri",
          "DirectoryBaseDN", "DirectoryTransport", "DirectoryCAFile", "DirectoryBindUser", "UseIndexServer",
          "IndexServerName", "IndexServerPort", "IndexServerRequestReadTimeout", "IndexServerCertificateThumbprint",
          // views and columns
          "ViewType", "ViewMode", "SortBy", "Columns", "ListPresenterColumns", "CustomColumnsMapper",
          "ShowCheckBoxesInDetails", "ShowPrecedingValuesInNameColumn", "HideEmptyFolders", "ColorForLongPaths",
          "ColorForCompressed", "BoldFactor", "BoldFactorType", "ShowInidcatorBarsInTree", "IndicatorBarColor1",
          "IndicatorBarColor2", "TooltipStyle", "WrapOverviewPanel", "UIStyle", "LineHeight", "UseCompactLineHeight",
          "DetermineIconsOnFileExt", "EnableDragDrop", "ShowFirstRunWizard", "ShowScanDialogOnStartup",
          "VisibleDriveListCustomColumns", "DriveListShowShellObjectNames", "CostViewType", "DefaultCostPerGB",
          "DefaultCostUnit", "Windows11LegacyContextMenu", "ContextMenuEntries",
          // charts and treemap
          "Chart3D", "ChartTreemap3D", "ChartShowLegend", "ChartShowLabels", "ShowSmallChartLabels", "ChartShowGrid",
          "ChartVerticalGrid", "ChartHorizontalGrid", "ChartShowGradient", "ChartSegmentGradient",
          "ChartSegmentsPerInterval", "ChartShowPointsInLineSeries", "ChartShowZeroInHistory", "ChartHistoryShowMarks",
          "ChartHistoryIgnoreExcludePattern", "ChartOtherSliceValue", "ChartOtherSliceColor", "ChartShowCosts",
          "ChartShowFreeSpace", "ChartFreeSpaceColor", "ChartShowLongToolTips", "ChartTypeOnChartPageID",
          "HistoryShowTypes", "TreeMap2DMinimumSize", "TreeMapAdditionalOptions", "TreeMapCellPadding",
          "TreeMapBorderWidth", "GroupScans",
          // export, print and mail
          "Media", "HTMLStyleSheet", "OpenSavedFiles", "AppendtoFiles", "CloseAfterExport", "ExportGroupsExpanded",
          "LastListExportType", "LastReportType", "DefaultExcelExportFileW", "PrintMarginLeft", "PrintMarginRight",
          "PrintMarginTop", "PrintMarginBottom", "OrientationLandscape", "EmailTransportType", "Mail",
          "MailTransportSettings", "CdoTransportSettings", "UseSimpleMailBody"});
  // After the media, so that an old file's value is the one that stays.
  for (const char* name : {"HTMLHyperLinks", "ExcelHyperLinks"})
    c.Property(name, &T::GetExcelHyperLinks, &T::SetExcelHyperLinks)
        .Default(THyperLinkExportType::hetClickableAndColorized)
        .With<TKIVDeprecatedAttribute>();
}

KIV_REGISTER_CLASS(TGlobalOptions, TKIVVedoZaredGlobalOptions);

} // namespace kiv
