/*
 * Holds the settings of the file searches and turns them into the definitions a scan runs.
 * InitializeOptions sets the defaults, ReadOptions then adapts values written by older program
 * versions, and Assign copies another object and replaces four older built-in searches by custom
 * ones. GetSearchDefinitions builds an expression tree for each active search id, combining the
 * search's own tree with conditions on item kind, offline files and the global exclude filter.
 * That filter is derived from the exclude patterns when first needed and then kept in a container.
 * The process-wide instance is guarded by a mutex, while the window settings are a plain pointer
 * set from elsewhere.
 */
#include "options/Search.Options.h"

#include "lib/core/Kiv.Debug.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "expressions/Kiv.Expressions.MetaData.h"
#include "expressions/Kiv.Expressions.Strings.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"

#include <algorithm>
#include <mutex>

namespace kiv {

namespace {

TGUID Guid(const char* pText) { return TPresenterIDHelper::StrToGUID(pText); }

TShellColumnId SearchOptionsVT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }
TShellColumnId FileContentID() { return TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileContent); }


// The pointer owns nothing and has no lock: whoever sets it must clear it before the object dies.
// Null means that there is no search window, and the readers below handle that case.
ISearchWindowSettings*& WindowSettings() {
  static ISearchWindowSettings* settings = nullptr;
  return settings;
}

// Guards InstanceRef. As function-local statics, both are built on first use, so code running
// during static initialization can already call Instance.
std::mutex& InstanceLock() {
  static std::mutex lock;
  return lock;
}
Ref<TFileSearchOptions>& InstanceRef() {
  static Ref<TFileSearchOptions> instance;
  return instance;
}

Ref<IExpression> AsExpression(const Ref<IFilterExpression>& pExpression) { return Query<IExpression>(pExpression); }

// Clones where the expression supports it. Otherwise the same object is returned, and the caller
// then shares it with the source.
Ref<IExpression> SearchOptionsCloneOrShare(const Ref<IExpression>& pExpression) {
  if (auto cloneable = Query<ICloneable<Ref<IExpression>>>(pExpression)) return cloneable->Clone();
  return pExpression;
}

// Null for an expression that can have no children, so callers test the result unless they have
// just made the node themselves.
TMultiExpression* SearchOptionsAsMulti(const Ref<IExpression>& pExpression) { return dynamic_cast<TMultiExpression*>(pExpression.Get()); }

Ref<IExpression> NewAnd() { return Ref<IExpression>(Make<TExpressionAnd>().Get()); }
Ref<IExpression> NewOr() { return Ref<IExpression>(Make<TExpressionOr>().Get()); }
Ref<IExpression> SearchOptionsNewContainer() { return Ref<IExpression>(Make<TContainerExpression>().Get()); }

// A lone expression that is not a TMultiExpression has nothing to flatten and is left alone.
void SearchOptionsFlatten(const Ref<IExpression>& pExpression) {
  if (TMultiExpression* multi = SearchOptionsAsMulti(pExpression)) multi->Flatten(true);
}

// Appends to what the list holds, so callers that want a fresh set have to clear it first.
void AddWildcards(TPatternList& pList, const std::vector<std::string>& pPatterns, TPatternType pType) {
  for (const std::string& text : pPatterns) pList.Add(Ref<IPattern>(Make<TWildcardPattern>(text, pType).Get()));
}

} // namespace

ISearchWindowSettings* GlobalSearchWindowSettings() { return WindowSettings(); }
void SetGlobalSearchWindowSettings(ISearchWindowSettings* pSettings) { WindowSettings() = pSettings; }

// The GUID text is parsed on the first call. These ids end up in the stored ActiveSearchIDs and
// UseExcludeFilterIDs, so changing a text would disconnect settings already saved.
const TGUID& TSearchIDs::BasicSearch() {
  static const TGUID id = Guid("{DD20B240-34EB-4383-BE9C-308469214818}");
  return id;
}
// One of the four ids that ConvertLegacySearches exchanges for a custom search when options are
// copied.
const TGUID& TSearchIDs::BiggestSearch() {
  static const TGUID id = Guid("{AF44DBBF-E8B4-428B-B950-A2B1AEBC5E2F}");
  return id;
}
const TGUID& TSearchIDs::OldestSearch() {
  static const TGUID id = Guid("{FDD41C9C-BB9C-4FE6-9167-12901663C2F8}");
  return id;
}
const TGUID& TSearchIDs::TemporarySearch() {
  static const TGUID id = Guid("{BDB863F7-A2EF-48A5-9322-2921B1C94468}");
  return id;
}
const TGUID& TSearchIDs::InternetSearch() {
  static const TGUID id = Guid("{195B998E-C5E8-4975-8B40-FA92B59B5918}");
  return id;
}
const TGUID& TSearchIDs::DuplicatesSearch() {
  static const TGUID id = Guid("{0CF322A0-B424-423D-BFB6-F3A61CFAB4E0}");
  return id;
}
// GetSearchDefinitions does not test for this id: custom searches run under the key of their own
// list entry.
const TGUID& TSearchIDs::CustomSearch() {
  static const TGUID id = Guid("{E65978EA-DA70-4A3E-AE99-30B358532CA5}");
  return id;
}

// ---- Creation and lifecycle -------------------------------------------------------------------

TFileSearchOptions::TFileSearchOptions(IInterface* pOwner, const std::string& pXMLFileName)
    : TKivGlobalOptions(pOwner, TGlobalOptionsConfig::Create(pXMLFileName, TSaveBeforeDestroy::sbdNever, 0,
                                                             !pXMLFileName.empty())) {}

TFileSearchOptions::~TFileSearchOptions() = default;

Ref<TFileSearchOptions> TFileSearchOptions::Instance() {
  std::lock_guard guard(InstanceLock());
  // Created by the first caller while the lock is held, so nothing that runs during this
  // construction may call Instance, which would wait for the same mutex.
  if (!InstanceRef()) InstanceRef() = Make<TFileSearchOptions>();
  return InstanceRef();
}

// Drops the shared reference only. Callers still holding one keep the old object, and the next
// Instance call makes a new one.
void TFileSearchOptions::Dispose() {
  std::lock_guard guard(InstanceLock());
  InstanceRef() = nullptr;
}

const std::vector<std::string>& TFileSearchOptions::TempPatternTexts() {
  static const std::vector<std::string> patterns = {"*\\AppData\\Local\\Temp\\*",
                                                    "*\\Windows\\Temp\\*",
                                                    "CrashDumps\\*.dmp",
                                                    "LiveKernelReports\\*.dmp",
                                                    "*\\ManifestCache\\*_blobs.bin",
                                                    "*\\Microsoft\\Windows\\WER\\*",
                                                    "*\\AppData\\Local\\Microsoft\\Windows\\Explorer\\thumbcache*.db",
                                                    "*\\AppData\\Local\\Microsoft\\*.log"};
  return patterns;
}

void TFileSearchOptions::InitializeOptions() {
  TKivGlobalOptions::InitializeOptions();
  // A new list on each initialization, in contrast to the temp patterns below, which are cleared
  // and refilled.
  fGlobalExcludePatterns = Make<TPatternList>(true, TPatternType::ptyExclude, false);
  // An empty container is the signal for GetGlobalExcludeExpressions to build the filter from the
  // exclude patterns.
  fPersistedGlobalExcludeExpressions = SearchOptionsNewContainer();
  // Null stands for "no paths"; ScanPaths() makes the vector when it is next asked for.
  fScanPaths.reset();
  fActiveSearchIDs = {TSearchIDs::BasicSearch()};
  fOldestFoldersOnly = false;
  fOldestDateType = SearchOptionsVT(TViewType::vt_LastChange);
  // 10485760 is 10 * 1024 * 1024, the same threshold as fDuplicatesMinSize below.
  fBiggestMinSize = 10485760;
  fOldestSearchTimespan = TTimespan::Create(0, 365, TDateValue::dvDays, false);
  fDuplicatesMinSize = 10485760;
  fDuplicatesUnchangedDaysSince = 0;
  fDuplicatesIgnoreHardLinks = true;
  fDuplicatesCompareMetaDataArray = {FileContentID()};
  // Left null on purpose of later creation: GetDuplicatesPatterns makes the list on demand.
  fDuplicatesPatterns = nullptr;
  // 20971520 is 20 * 1024 * 1024, twice the minimum size above.
  fDuplicatesSmallCheckSumSize = 20971520;
  fFollowReparsePoints = false;
  fCustomSearchOptionsList = Make<TVMPFileMatchOptionsList>();
  fBasicSearchOptions = Make<TVMPFileMatchOptions>(false);
  fDuplicateSearchOptions = Make<TVMPFileMatchOptions>(false);
  fBasicSearchHistory = Make<TRecentlyUsedStrings>(32);
  fRecentlyUsedPaths = Make<TRecentlyUsedPaths>(25);
  fBasicSearchLastUsed.clear();
  fUseExcludeFilterIDs.clear();
  fDeduplicateUseSymLinksForOtherDrives = true;
  // Finding the application data folder can fail with EOSError. The log then gets a bare file
  // name, which is relative to the current directory, and initialization goes on.
  try {
    fDeduplicateLogFile = TPath::GetAppDataPath() + "DeduplicationLog.txt";
  } catch (const EOSError&) {
    fDeduplicateLogFile = "DeduplicationLog.txt";
  }
  fDeduplicateLogOperations = true;
  fDeduplicateReferenceDrive.clear();
  fExcludeOfflineFiles = true;
  fPinnedPaths.reset();
  // On: no check command leaves a group without a copy unless the user asks for it.
  fEnsureOneUncheckedDuplicate = true;
  fDuplicatesSearchMode = TDuplicatesSearchMode::DuplicateFiles;
  fDuplicatesSearchChecksumMethod = SearchOptionsVT(TViewType::vt_MD5);
  Ref<TPatternList> temp = GetTempPatterns();
  // The list survives a repeated initialization, so without clearing it the eight default patterns
  // would become sixteen after a second run.
  temp->Clear();
  AddWildcards(*temp, TempPatternTexts(), TPatternType::ptyInclude);
  if (fGlobalExcludePatterns->Count(false) == 0)
    AddWildcards(*fGlobalExcludePatterns, {"%SystemRoot%\\", "*\\$Recycle.Bin*"}, TPatternType::ptyExclude);
  fTemplates = Make<TTemplatesList>();
  // Runs last, when the new template list and the other defaults are in place.
  CreateDefaultTemplates();
}

void TFileSearchOptions::FinalizeOptions() {
  TKivGlobalOptions::FinalizeOptions();
  fScanPaths.reset();
  fPinnedPaths.reset();
  // Stays null until InitializeOptions makes a new list, whereas ScanPaths() and PinnedPaths()
  // recreate theirs on access.
  fTemplates = nullptr;
}

void TFileSearchOptions::ResetToFactorySettings() {
  TKivGlobalOptions::ResetToFactorySettings();
  // Done after the inherited reset and by clearing, so the list object itself stays and references
  // to it remain valid.
  GetCustomSearchOptionsList()->Clear();
}

void TFileSearchOptions::WriteOptions() { TKivGlobalOptions::WriteOptions(); }

bool TFileSearchOptions::ReadOptions(bool pReadRegisteredObjects) {
  // The inherited read comes first, because the conversions below work on the values it has
  // loaded.
  bool result = TKivGlobalOptions::ReadOptions(pReadRegisteredObjects);
  const TVersion written = LastReadAppVersion();
  // Settings without a valid version, or with version 0, are left as they are: there is no telling
  // which conversion they would need.
  if (written.IsValid() && written.AsFloat() > 0) {
    // From major version 9 each search has its own path list, filled here from the common one.
    // Settings of major version 8 read by version 9 are converted; the same settings read by
    // version 8 are not.
    if (written.fMajor <= 8 && GetCurrentAppVersion().fMajor >= 9) {
      std::vector<std::string> paths;
      // Lines that start with "-" are not carried over: from "C:\" and "-D:\" only "C:\" reaches
      // the searches.
      for (const std::string& line : ScanPaths())
        if (!line.starts_with("-")) paths.push_back(line);
      auto copyInto = [&](const Ref<IFileMatchOptions>& pSearch) {
        Ref<TSearchPathList> list = pSearch->GetSearchPaths();
        // Replaces the paths of the search, so old entries do not mix with the copied ones.
        list->Clear();
        for (const std::string& path : paths) list->Add(path);
      };
      copyInto(Ref<IFileMatchOptions>(fBasicSearchOptions.Get()));
      copyInto(Ref<IFileMatchOptions>(fDuplicateSearchOptions.Get()));
      // The custom searches get the same paths as the basic and the duplicate search.
      for (const auto& [key, entry] : GetCustomSearchOptionsList()->Entries()) copyInto(entry);
    }
    // Independent of the step above: version 9.5 changes just this switch, version 8 goes through
    // both steps and 9.7 through neither.
    if (written.AsFloat() < 9.7) fDuplicatesIgnoreHardLinks = true;
  }
  // The conversions do not affect the result, which is that of the inherited read.
  return result;
}

// ---- Copying ----------------------------------------------------------------------------------

void TFileSearchOptions::Assign(IInterface* pSource) {
  auto* source = dynamic_cast<TFileSearchOptions*>(pSource);
  // A null source, one of another class and the object itself are ignored without an error.
  if (!source || source == this) return;
  BeginUpdate();
  try {
    TKivGlobalOptions::Assign(pSource);
    // The ids must be copied before ConvertLegacySearches runs, since that method exchanges ids in
    // this object's lists.
    fActiveSearchIDs = source->fActiveSearchIDs;
    fUseExcludeFilterIDs = source->fUseExcludeFilterIDs;
    fBasicSearchLastUsed = source->fBasicSearchLastUsed;
    fFollowReparsePoints = source->fFollowReparsePoints;
    fExcludeOfflineFiles = source->fExcludeOfflineFiles;
    fBiggestMinSize = source->fBiggestMinSize;
    fOldestDateType = source->fOldestDateType;
    fOldestSearchTimespan = source->fOldestSearchTimespan;
    fOldestFoldersOnly = source->fOldestFoldersOnly;
    fOldestDate = source->fOldestDate;
    fOldestDays = source->fOldestDays;
    fDuplicatesSearchMode = source->fDuplicatesSearchMode;
    fDuplicatesUnchangedDaysSince = source->fDuplicatesUnchangedDaysSince;
    fDuplicatesIgnoreHardLinks = source->fDuplicatesIgnoreHardLinks;
    fDuplicatesCompareMetaDataArray = source->fDuplicatesCompareMetaDataArray;
    fDuplicatesSearchChecksumMethod = source->fDuplicatesSearchChecksumMethod;
    fDuplicatesSmallCheckSumSize = source->fDuplicatesSmallCheckSumSize;
    fEnsureOneUncheckedDuplicate = source->fEnsureOneUncheckedDuplicate;
    fDeduplicateLogOperations = source->fDeduplicateLogOperations;
    fDeduplicateLogFile = source->fDeduplicateLogFile;
    fDeduplicateUseSymLinksForOtherDrives = source->fDeduplicateUseSymLinksForOtherDrives;
    // From the next lines on, lists and objects are copied by content, so later edits on one side
    // do not show on the other.
    fDeduplicateUsedLinkType = source->fDeduplicateUsedLinkType;
    fDeduplicateReferenceDrive = source->fDeduplicateReferenceDrive;
    if (source->fScanPaths) ScanPaths() = *source->fScanPaths;
    if (source->fPinnedPaths) fPinnedPaths = std::make_unique<TKivPathList>(source->fPinnedPaths->ToVector());

    fGlobalExcludePatterns->Assign(Ref<IPatterns>(source->fGlobalExcludePatterns.Get()), false);
    // Both sides go through the getter, which creates a list that does not exist yet.
    GetDuplicatesPatterns()->Assign(Ref<IPatterns>(source->GetDuplicatesPatterns().Get()), false);
    GetTempPatterns()->Assign(Ref<IPatterns>(source->GetTempPatterns().Get()), false);
    // Assigned into the existing object instead of replacing it, so references handed out earlier
    // see the new values.
    fBasicSearchOptions->Assign(Ref<IFileMatchOptions>(source->fBasicSearchOptions.Get()));
    fDuplicateSearchOptions->Assign(Ref<IFileMatchOptions>(source->fDuplicateSearchOptions.Get()));
    fBasicSearchHistory = Make<TRecentlyUsedStrings>(*source->fBasicSearchHistory);
    fRecentlyUsedPaths = Make<TRecentlyUsedPaths>(*source->fRecentlyUsedPaths);
    // Has to come before ConvertLegacySearches, which adds entries to this list: assigning
    // afterwards would overwrite them.
    GetCustomSearchOptionsList()->Assign(*source->GetCustomSearchOptionsList());
    fDuplicatesMinSize = source->fDuplicatesMinSize;
    ConvertLegacySearches(*source);
    // A copy of the tree, so that an edited copy does not change the filter of a running search.
    SetGlobalExcludeExpressions(SearchOptionsCloneOrShare(source->GetGlobalExcludeExpressions()));
    // Each template is copied into a new object, so editing a template here leaves the source's
    // template alone.
    fTemplates = Make<TTemplatesList>();
    for (const Ref<IFileMatchOptions>& t : source->fTemplates->Items())
      fTemplates->Add(Ref<IFileMatchOptions>(Make<TVMPFileMatchOptions>(t).Get()));
    // The conversion swaps ids one for one, so the count is still that of the source. Two active
    // searches make the window allow multiple searches; a single one leaves its setting alone.
    if (ISearchWindowSettings* window = GlobalSearchWindowSettings(); window && fActiveSearchIDs.size() > 1)
      window->SetAllowMultipleSearches(true);
  } catch (...) {
    // Ends the update before passing the error on. Fields copied up to that point keep their new
    // values.
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// For each older search that is active in the source, creates a custom search with an equivalent
// tree under a new id and puts that id in place of the old one. Called by Assign after ids and
// custom searches are copied.
void TFileSearchOptions::ConvertLegacySearches(TFileSearchOptions& pSource) {
  using H = TPresenterIDsHelper;
  const TGUID legacy[] = {TSearchIDs::BiggestSearch(), TSearchIDs::OldestSearch(), TSearchIDs::TemporarySearch(),
                          TSearchIDs::InternetSearch()};
  for (const TGUID& id : legacy) {
    // Asks the source's list, because the loop changes the list of this object.
    if (!H::Contains(pSource.fActiveSearchIDs, id)) continue;
    Ref<TVMPFileMatchOptions> search = Make<TVMPFileMatchOptions>(false);
    search->SetTitle(TPresenterIDHelper::GetCaption(id));
    // The starting value for all four; the branches for the oldest and the temporary search change
    // it.
    search->SetFilesAndFolders(TFilesFolders::ffFilesOnly);
    // A fresh key for each conversion, so a converted search cannot replace a custom search
    // already in the list.
    const TGUID newID = TPresenterIDHelper::NewGUID();
    // The tree is set further down through search, which depends on the list keeping this very
    // object.
    GetCustomSearchOptionsList()->Add(newID, Ref<IFileMatchOptions>(search.Get()));
    // The new search keeps the exclude filter if the old one used it.
    if (H::Contains(pSource.fUseExcludeFilterIDs, id)) {
      H::Remove(fUseExcludeFilterIDs, id);
      H::Add(fUseExcludeFilterIDs, newID);
    }
    H::Remove(fActiveSearchIDs, id);
    H::Add(fActiveSearchIDs, newID);
    if (id == TSearchIDs::BiggestSearch()) {
      // The size column is chosen now, from the current window settings, and becomes a fixed part
      // of the tree.
      search->SetExpressionTree(GetBiggestSearchExpressionTree(BiggestSearchSizeID(), pSource.fBiggestMinSize));
    } else if (id == TSearchIDs::OldestSearch()) {
      search->SetExpressionTree(GetOldestSearchExpressionTree(pSource.fOldestSearchTimespan, pSource.fOldestDateType));
      // The source must be asked here: GetOldestFoldersOnly also requires the old id to be active,
      // and that id has just been removed from this object's list.
      if (pSource.GetOldestFoldersOnly()) {
        search->SetFilesAndFolders(TFilesFolders::ffFoldersOnly);
        search->SetTopmostMatchesOnly(true);
      }
    } else if (id == TSearchIDs::TemporarySearch()) {
      // Only active patterns enter the tree, so a pattern switched off in the source is not part
      // of the converted search.
      search->SetExpressionTree(GetTempSearchExpressionTree(Ref<IPatterns>(pSource.GetTempPatterns().Get())));
      search->SetFilesAndFolders(TFilesFolders::ffFilesAndFolders);
      search->SetTopmostMatchesOnly(true);
    } else {
      search->SetExpressionTree(GetInternetSearchExpressionTree());
    }
  }
  // Also clears old ids whose search was not active and which the loop therefore skipped.
  for (const TGUID& id : legacy) H::Remove(fUseExcludeFilterIDs, id);
}

bool TFileSearchOptions::IsRescanRequired(TFileSearchOptions& pOther) {
  using H = TPresenterIDsHelper;
  // The getter builds the filter when none is stored, so two objects whose filter comes from equal
  // patterns can be compared like edited ones.
  if (!GetGlobalExcludeExpressions()->Equals(pOther.GetGlobalExcludeExpressions())) return true;
  if (fFollowReparsePoints != pOther.fFollowReparsePoints) return true;
  // Containment both ways compares the ids as sets: {A, B} and {B, A} need no rescan, {A} and {A,
  // B} do.
  return !H::ContainsAll(fUseExcludeFilterIDs, pOther.fUseExcludeFilterIDs) ||
         !H::ContainsAll(pOther.fUseExcludeFilterIDs, fUseExcludeFilterIDs);
}

// ---- Properties -------------------------------------------------------------------------------

Ref<TVMPFileMatchOptionsList> TFileSearchOptions::GetCustomSearchOptionsList() {
  if (!fCustomSearchOptionsList) fCustomSearchOptionsList = Make<TVMPFileMatchOptionsList>();
  return fCustomSearchOptionsList;
}

void TFileSearchOptions::SetCustomSearchOptionsList(const Ref<TVMPFileMatchOptionsList>& pValue) {
  // Copies the content into the existing list, or empties it for null; the given list itself is
  // not adopted.
  if (pValue) GetCustomSearchOptionsList()->Assign(*pValue);
  else GetCustomSearchOptionsList()->Clear();
}

TKivPathList& TFileSearchOptions::PinnedPaths() {
  // Created on first access. InitializeOptions and FinalizeOptions delete the list, so a returned
  // reference must not be kept across them.
  if (!fPinnedPaths) fPinnedPaths = std::make_unique<TKivPathList>();
  return *fPinnedPaths;
}

std::vector<std::string>& TFileSearchOptions::ScanPaths() {
  // Same rule as for PinnedPaths: the reference is valid until the next initialization or
  // finalization.
  if (!fScanPaths) fScanPaths = std::make_unique<std::vector<std::string>>();
  return *fScanPaths;
}

Ref<TPatternList> TFileSearchOptions::GetTempPatterns() {
  if (!fTempPatterns) fTempPatterns = Make<TPatternList>(false, TPatternType::ptyInclude, false);
  return fTempPatterns;
}

Ref<TPatternList> TFileSearchOptions::GetDuplicatesPatterns() {
  if (!fDuplicatesPatterns) fDuplicatesPatterns = Make<TPatternList>(true, TPatternType::ptyInclude, false);
  return fDuplicatesPatterns;
}

bool TFileSearchOptions::GetOldestFoldersOnly() const {
  // The flag counts only while the oldest-files search is active. DeclareProperties stores the
  // plain field, so the choice is not lost while that search is off.
  return fOldestFoldersOnly && TPresenterIDsHelper::Contains(fActiveSearchIDs, TSearchIDs::OldestSearch());
}

// Turns the older pair of settings into a time span. It uses fOldestDays or fOldestDate as they
// are now, so the matching one has to be set before this call. With 30 days the span runs from 0
// to 30 days; with a date it runs from that date to the end of the year 9999.
void TFileSearchOptions::SetOldestUseDays(bool pValue) {
  if (pValue)
    fOldestSearchTimespan = TTimespan::Create(0, fOldestDays, TDateValue::dvDays, true);
  else
    fOldestSearchTimespan = TTimespan::Create(fOldestDate, EncodeDateTime(9999, 12, 31, 23, 59, 59, 999));
}

void TFileSearchOptions::SetOldestDateToCheck(TDateType pValue) {
  switch (pValue) {
  case TDateType::dtLastAccess: fOldestDateType = SearchOptionsVT(TViewType::vt_LastAccess); break;
  case TDateType::dtLastChange: fOldestDateType = SearchOptionsVT(TViewType::vt_LastChange); break;
  case TDateType::dtCreation: fOldestDateType = SearchOptionsVT(TViewType::vt_CreationDate); break;
  case TDateType::dtLastSave: fOldestDateType = SearchOptionsVT(TViewType::vt_OfficeLastSaveDate); break;
  // No column belongs to this value, so the current one is kept.
  case TDateType::dtNone: break;
  }
}

TFilesFolders TFileSearchOptions::GetDuplicateSearchFilesAndFolders() const noexcept {
  // Every mode other than DuplicateFolders searches files.
  return fDuplicatesSearchMode == TDuplicatesSearchMode::DuplicateFolders ? TFilesFolders::ffFoldersOnly
                                                                          : TFilesFolders::ffFilesOnly;
}

void TFileSearchOptions::SetDuplicateSearchFilesAndFolders(TFilesFolders pValue) {
  // Knows two outcomes, so ffFilesAndFolders is stored as DuplicateFiles and reads back as
  // ffFilesOnly.
  fDuplicatesSearchMode = pValue == TFilesFolders::ffFoldersOnly ? TDuplicatesSearchMode::DuplicateFolders
                                                                 : TDuplicatesSearchMode::DuplicateFiles;
}

// Keeps checksum columns out of the comparison list: a checksum is a way of comparing content, so
// it is stored as the method. {SHA256} sets the method to SHA256 and the list to {file content}; a
// list without MD5 and SHA256 is stored as given.
void TFileSearchOptions::SetDuplicatesCompareMetaDataArray(const TMetaDataArray& pValue) {
  fDuplicatesCompareMetaDataArray = pValue;
  const TShellColumnId md5 = SearchOptionsVT(TViewType::vt_MD5), sha = SearchOptionsVT(TViewType::vt_SHA256);
  auto has = [&](const TShellColumnId& id) { return std::find(pValue.begin(), pValue.end(), id) != pValue.end(); };
  if (!has(md5) && !has(sha)) return;
  // The method changes only when the checksum is the sole column. With further columns it stays,
  // and the list still becomes file content alone.
  if (pValue.size() == 1 && pValue[0] == md5)
    fDuplicatesSearchChecksumMethod = md5;
  else if (pValue.size() == 1 && pValue[0] == sha)
    fDuplicatesSearchChecksumMethod = sha;
  fDuplicatesCompareMetaDataArray = {FileContentID()};
}

std::string TFileSearchOptions::GetExpandedLogFilePath() {
  ISearchWindowSettings* settings = GlobalSearchWindowSettings();
  // Empty without a search window. Variables are expanded on each call, so the stored name keeps
  // them.
  return settings ? TSystem::ExpandEnvironmentStrings(settings->GetLogFileName()) : std::string();
}

// ---- Global exclude filter and compiled searches ----------------------------------------------

void TFileSearchOptions::SetPersistedGlobalExcludeExpressions(const Ref<IExpression>& pValue) {
  // Null and an empty container mean the same: the next GetGlobalExcludeExpressions call derives
  // the filter from the patterns.
  fPersistedGlobalExcludeExpressions = pValue ? pValue : SearchOptionsNewContainer();
}

Ref<IExpression> TFileSearchOptions::GetGlobalExcludeExpressions() {
  TMultiExpression* container = SearchOptionsAsMulti(fPersistedGlobalExcludeExpressions);
  // A stored expression that is no container is taken as the filter itself.
  if (!container) return fPersistedGlobalExcludeExpressions;
  // Runs once for each empty container. The tree is then kept in it, so later changes to the
  // exclude patterns have no effect until the container is replaced by an empty one.
  if (container->GetCount() == 0) {
    Ref<IExpression> tree = NewOr();
    // The user's exclude patterns keep their type: each is converted as an include pattern and
    // then given its own type back.
    for (const Ref<IPattern>& pattern : fGlobalExcludePatterns->GetEnumerator()) {
      // The type is put back right after the conversion and before the null test, so a pattern
      // that yields no expression gets its own type back too.
      const TPatternType type = pattern->GetPatternType();
      pattern->SetPatternType(TPatternType::ptyInclude);
      Ref<IExpression> e = AsExpression(pattern->ToExpression());
      pattern->SetPatternType(type);
      if (e) tree = tree->OrWith(e);
    }
    SearchOptionsFlatten(tree);
    // Added even when there are no patterns: the empty OR makes the count 1, which stops the tree
    // from being built again.
    container->Add(tree);
  }
  return container->GetCount() > 0 ? container->SubExpressions().front() : nullptr;
}

void TFileSearchOptions::SetGlobalExcludeExpressions(const Ref<IExpression>& pValue) {
  // The field is replaced once the new container is filled. Null leaves it empty, which brings
  // back the filter derived from the patterns.
  Ref<IExpression> container = SearchOptionsNewContainer();
  if (pValue) SearchOptionsAsMulti(container)->Add(pValue);
  fPersistedGlobalExcludeExpressions = container;
}

TShellColumnId TFileSearchOptions::BiggestSearchSizeID() {
  ISearchWindowSettings* settings = GlobalSearchWindowSettings();
  // Without a search window the plain size is used.
  return SearchOptionsVT(settings && settings->GetUseSizeOnStorage() ? TViewType::vt_Allocated : TViewType::vt_Size);
}

Ref<IExpression> TFileSearchOptions::GetBiggestSearchExpressionTree(const TShellColumnId& pSizeID, int64_t pMinSize) {
  Ref<IExpression> tree = NewAnd();
  // LargerOrEqual includes the limit: with the default of 10485760, an item of exactly that size
  // matches.
  SearchOptionsAsMulti(tree)->Add(Make<TSizeExpression>(pSizeID, TOperator::LargerOrEqual, pMinSize, false));
  SearchOptionsFlatten(tree);
  return tree;
}

Ref<IExpression> TFileSearchOptions::GetOldestSearchExpressionTree(const TTimespan& pTimespan,
                                                                   const TShellColumnId& pDateID) {
  Ref<IExpression> tree = NewAnd();
  SearchOptionsAsMulti(tree)->Add(Make<TTimespanExpression>(pTimespan, pDateID, true));
  SearchOptionsFlatten(tree);
  return tree;
}

// Joins the active patterns with OR, so one match is enough. A null list gives an OR without
// children.
Ref<IExpression> TFileSearchOptions::GetTempSearchExpressionTree(const Ref<IPatterns>& pPatterns) {
  Ref<IExpression> tree = NewOr();
  if (pPatterns)
    for (const Ref<IPattern>& pattern : pPatterns->GetEnumerator())
      if (pattern->GetActive())
        if (Ref<IExpression> e = AsExpression(pattern->ToExpression())) tree = tree->OrWith(e);
  SearchOptionsFlatten(tree);
  return tree;
}

Ref<IExpression> TFileSearchOptions::GetInternetSearchExpressionTree() {
  // Makes a wildcard test on the display path; the three results are joined with OR, one for each
  // browser cache location.
  auto path = [](const char* pValue) {
    return Ref<IExpression>(Make<TStringExpression>(TStringExpressionParameters::Create(
                                pValue, TStringOperator::Matches, SearchOptionsVT(TViewType::vt_DisplayPath), false, false, false))
                                .Get());
  };
  Ref<IExpression> tree = path("*\\Google\\Chrome\\User Data\\*Cache*\\*")
                              ->OrWith(path("*\\Mozilla\\Firefox\\Profiles\\*Cache*\\*"))
                              ->OrWith(path("*\\Packages\\Microsoft.MicrosoftEdge_*\\*Cache*\\*"));
  SearchOptionsFlatten(tree);
  return tree;
}

// Follows the order of the custom list and not that of fActiveSearchIDs. The callback must not add
// or remove entries, because the loop runs over the list itself.
void TFileSearchOptions::IterateActiveCustomSearchOptions(const TIterateCustomSearchProcedure& pProcedure) {
  for (const auto& [key, entry] : GetCustomSearchOptionsList()->Entries())
    if (TPresenterIDsHelper::Contains(fActiveSearchIDs, key)) pProcedure(entry, key);
}

std::vector<TSearchDefinition> TFileSearchOptions::GetSearchDefinitions() {
  using H = TPresenterIDsHelper;
  ISearchWindowSettings* window = GlobalSearchWindowSettings();
  // Without a search window, offline files are not held back.
  const bool skipOffline = window && window->GetDoNotDownloadOfflineFiles();
  // Negating turns the filter into a condition for items to keep: OR(a, b) becomes NOT OR(a, b),
  // which passes an item when neither a nor b matches. The node is built once and shared by the
  // searches that use it.
  Ref<IExpression> exclude =
      Ref<IExpression>(Make<TGlobalExcludeExpression>(TExpressionHelper::CreateNegated(GetGlobalExcludeExpressions())).Get());
  std::vector<TSearchDefinition> result;
  auto isActive = [&](const TGUID& pID) { return H::Contains(fActiveSearchIDs, pID); };
  // The stored trees are copied before they are combined and flattened.
  auto searchTree = [&](const Ref<IFileMatchOptions>& pSearch, TFilesFolders pFilesAndFolders, const TGUID& pID) {
    // Starts from a new AND, so a search without a tree of its own still gets a valid tree.
    Ref<IExpression> tree = NewAnd();
    if (Ref<IExpression> own = pSearch->GetExpressionTree()) tree = tree->AndWith(SearchOptionsCloneOrShare(own));
    // Added for each search passing through here, so the kind of item is checked even if the
    // user's tree does not mention it.
    tree = tree->AndWith(Make<TFilesAndFoldersExpression>(pFilesAndFolders));
    if (skipOffline && TExpressionHelper::IsFileContentSearchActive(tree))
      tree = tree->AndWith(Make<TSkipOfflineFilesExpression>());
    // Applied per search: an id missing from fUseExcludeFilterIDs sees items the global filter
    // would drop.
    if (H::Contains(fUseExcludeFilterIDs, pID)) tree = tree->AndWith(exclude);
    SearchOptionsFlatten(tree);
    return tree;
  };

  // Custom searches come first in the result, followed by the built-in ones in the fixed order of
  // the tests below.
  IterateActiveCustomSearchOptions([&](const Ref<IFileMatchOptions>& pSearch, const TGUID& pID) {
    Ref<IExpression> tree = searchTree(pSearch, pSearch->GetFilesAndFolders(), pID);
    TDebug::Log("Expression for advanced search \"" + pSearch->GetTitle() + "\": \n" + tree->ToXMLString());
    result.push_back(TSearchDefinition::Create(pID, tree, pSearch->GetTopmostMatchesOnly()));
  });
  // This search and the next three use their trees directly, without the item-kind, offline and
  // exclude conditions that searchTree adds. After Assign they exist as custom searches and do go
  // through it.
  if (isActive(TSearchIDs::OldestSearch()))
    result.push_back(TSearchDefinition::Create(TSearchIDs::OldestSearch(),
                                               GetOldestSearchExpressionTree(fOldestSearchTimespan, fOldestDateType),
                                               GetOldestFoldersOnly()));
  if (isActive(TSearchIDs::BiggestSearch()))
    result.push_back(TSearchDefinition::Create(
        TSearchIDs::BiggestSearch(), GetBiggestSearchExpressionTree(BiggestSearchSizeID(), fBiggestMinSize), false));
  if (isActive(TSearchIDs::TemporarySearch()))
    result.push_back(TSearchDefinition::Create(TSearchIDs::TemporarySearch(),
                                               GetTempSearchExpressionTree(Ref<IPatterns>(GetTempPatterns().Get())), true));
  if (isActive(TSearchIDs::InternetSearch()))
    result.push_back(TSearchDefinition::Create(TSearchIDs::InternetSearch(), GetInternetSearchExpressionTree(), false));
  // Uses the same steps as a custom search, with the topmost-matches option fixed to false.
  if (isActive(TSearchIDs::BasicSearch()))
    result.push_back(TSearchDefinition::Create(
        TSearchIDs::BasicSearch(),
        searchTree(Ref<IFileMatchOptions>(fBasicSearchOptions.Get()), fBasicSearchOptions->GetFilesAndFolders(),
                   TSearchIDs::BasicSearch()),
        false));
  if (isActive(TSearchIDs::DuplicatesSearch())) {
    Ref<IExpression> tree = NewAnd();
    // Cloned for the same reason as in searchTree: combining and flattening must not alter the
    // stored tree.
    if (Ref<IExpression> own = fDuplicateSearchOptions->GetExpressionTree()) tree = tree->AndWith(SearchOptionsCloneOrShare(own));
    // The kind follows the duplicates mode, not the setting in fDuplicateSearchOptions.
    tree = tree->AndWith(Make<TFilesAndFoldersExpression>(GetDuplicateSearchFilesAndFolders()));
    // Ignoring hard links keeps one name per file: the finder collapses them, so a linked file
    // still groups with its copies.
    if (H::Contains(fUseExcludeFilterIDs, TSearchIDs::DuplicatesSearch())) tree = tree->AndWith(exclude);
    SearchOptionsFlatten(tree);
    result.push_back(TSearchDefinition::Create(TSearchIDs::DuplicatesSearch(), tree, false));
  }
  // Empty when no id is active.
  return result;
}

// ---- Stored form ------------------------------------------------------------------------------

void TFileSearchOptions::DeclareProperties(TRttiClassBuilder<TFileSearchOptions>& c) {
  using T = TFileSearchOptions;
  // Wraps a getter and a setter for a column id into a pair that converts to and from the stored
  // form.
  auto column = [](const TShellColumnId& (T::*pGet)() const noexcept, void (T::*pSet)(const TShellColumnId&)) {
    // The member pointers are captured by value, since the lambdas outlive this call.
    return std::pair{[pGet](T& o) { return TStoredColumnId::From((o.*pGet)()); },
                     [pSet](T& o, const TStoredColumnId& v) { (o.*pSet)(v.ToColumnId()); }};
  };
  c.Property("ActiveSearchIDs", &T::GetActiveSearchIDs, &T::SetActiveSearchIDs);
  c.Property("UseExcludeFilterIDs", &T::GetUseExcludeFilterIDs, &T::SetUseExcludeFilterIDs);
  // Has no setter, so the property cannot swap the list for another object; the same holds for the
  // other read-only entries.
  c.ReadOnlyProperty("CustomSearchOptionsList", [](T& o) { return o.GetCustomSearchOptionsList(); });
  c.ReadOnlyProperty("Templates", [](T& o) { return o.fTemplates; });
  c.ReadOnlyProperty("BasicSearchOptions", [](T& o) { return o.fBasicSearchOptions; });
  c.ReadOnlyProperty("BasicSearchHistory", [](T& o) { return o.fBasicSearchHistory; });
  c.Property("BasicSearchLastUsed", &T::GetBasicSearchLastUsed, &T::SetBasicSearchLastUsed);
  c.ReadOnlyProperty("RecentlyUsedPaths", [](T& o) { return o.fRecentlyUsedPaths; });
  c.Property(
      "PinnedPaths", [](T& o) { return o.PinnedPaths().ToVector(); },
      [](T& o, const std::vector<std::string>& v) {
        // Cleared first, so reading replaces the pinned paths instead of appending to them.
        o.PinnedPaths().Clear();
        o.PinnedPaths().AddStrings(v);
      });
  c.Property(
      "ScanPaths", [](T& o) { return o.ScanPaths(); }, [](T& o, const std::vector<std::string>& v) { o.ScanPaths() = v; });
  c.Property("FollowReparsePoints", &T::GetFollowReparsePoints, &T::SetFollowReparsePoints);
  c.Property("ExcludeOfflineFiles", &T::GetExcludeOfflineFiles, &T::SetExcludeOfflineFiles);
  c.ReadOnlyProperty("GlobalExcludePatterns", [](T& o) { return o.fGlobalExcludePatterns; });
  // Reading goes through the setter, which turns null into an empty container.
  c.Property("PersistedGlobalExcludeExpressions", &T::GetPersistedGlobalExcludeExpressions,
             &T::SetPersistedGlobalExcludeExpressions);
  c.Property("BiggestMinSize", &T::GetBiggestMinSize, &T::SetBiggestMinSize);
  auto [oldestGet, oldestSet] = column(&T::GetOldestDateType, &T::SetOldestDateType);
  c.Property("OldestDateType", oldestGet, oldestSet);
  c.Property(
      "OldestSearchTimespan",
      [](T& o) { return TStoredTimespan::From(o.fOldestSearchTimespan); },
      [](T& o, const TStoredTimespan& v) { o.fOldestSearchTimespan = v.ToTimespan(); });
  // Reads the field and not GetOldestFoldersOnly, which would report false while the oldest-files
  // search is inactive.
  c.Property("OldestFoldersOnly", [](T& o) { return o.fOldestFoldersOnly; }, &T::SetOldestFoldersOnly);
  c.Property("OldestDate", &T::GetOldestDate, &T::SetOldestDate);
  c.Property("OldestDays", &T::GetOldestDays, &T::SetOldestDays);
  // Setting it rebuilds the time span from the days or the date, which is why it is listed after
  // both.
  c.Property("OldestUseDays", &T::GetOldestUseDays, &T::SetOldestUseDays).With<TKIVDeprecatedAttribute>();
  c.Property("OldestDateToCheck", &T::GetOldestDateToCheck, &T::SetOldestDateToCheck).With<TKIVDeprecatedAttribute>();
  c.ReadOnlyProperty("TempPatterns", [](T& o) { return o.GetTempPatterns(); });
  c.ReadOnlyProperty("DuplicateSearchOptions", [](T& o) { return o.fDuplicateSearchOptions; });
  c.Property("DuplicatesSearchMode", &T::GetDuplicatesSearchMode, &T::SetDuplicatesSearchMode);
  c.Property("DuplicatesMinSize", &T::GetDuplicatesMinSize, &T::SetDuplicatesMinSize);
  c.Property("DuplicatesUnchangedDaysSince", &T::GetDuplicatesUnchangedDaysSince, &T::SetDuplicatesUnchangedDaysSince);
  c.Property("DuplicatesIgnoreHardLinks", &T::GetDuplicatesIgnoreHardLinks, &T::SetDuplicatesIgnoreHardLinks);
  c.Property(
      "DuplicatesCompareMetaDataArray",
      [](T& o) {
        std::vector<TStoredColumnId> ids;
        for (const auto& id : o.fDuplicatesCompareMetaDataArray) ids.push_back(TStoredColumnId::From(id));
        return ids;
      },
      [](T& o, const std::vector<TStoredColumnId>& v) {
        TMetaDataArray ids;
        for (const auto& id : v) ids.push_back(id.ToColumnId());
        // Uses the setter, so a stored list that names a checksum is reduced to file content here
        // as well.
        o.SetDuplicatesCompareMetaDataArray(ids);
      });
  auto [checksumGet, checksumSet] = column(&T::GetDuplicatesSearchChecksumMethod, &T::SetDuplicatesSearchChecksumMethod);
  // Listed after the comparison list, whose setter can change the method too.
  c.Property("DuplicatesSearchChecksumMethod", checksumGet, checksumSet);
  c.Property("DuplicatesSmallCheckSumSize", &T::GetDuplicatesSmallCheckSumSize, &T::SetDuplicatesSmallCheckSumSize);
  c.ReadOnlyProperty("DuplicatesPatterns", [](T& o) { return o.GetDuplicatesPatterns(); });
  c.Property("EnsureOneUncheckedDuplicate", &T::GetEnsureOneUncheckedDuplicate, &T::SetEnsureOneUncheckedDuplicate);
  c.Property("DeduplicateLogOperations", &T::GetDeduplicateLogOperations, &T::SetDeduplicateLogOperations);
  c.Property("DeduplicateLogFile", &T::GetDeduplicateLogFile, &T::SetDeduplicateLogFile);
  c.Property("DeduplicateUseSymLinksForOtherDrives", &T::GetDeduplicateUseSymLinksForOtherDrives,
             &T::SetDeduplicateUseSymLinksForOtherDrives);
  c.Property("DeduplicateUsedLinkType", &T::GetDeduplicateUsedLinkType, &T::SetDeduplicateUsedLinkType);
  c.Property("DeduplicateReferenceDrive", &T::GetDeduplicateReferenceDrive, &T::SetDeduplicateReferenceDrive);
}

KIV_REGISTER_CLASS(TFileSearchOptions, TKivGlobalOptions);

} // namespace kiv
