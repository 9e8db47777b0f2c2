// The options of the file-search window: which searches run, the settings of the built-in
// searches and of the duplicate search, the custom searches, the search templates and the global
// exclude filter, compiled into one filter tree per active search; and the window's own view and
// export settings, which share the main program's settings through forwarding.
#pragma once

#include "lib/core/Kiv.DateUtils.h"
#include "lib/settings/Kiv.GlobalOptions.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/io/Kiv.PathUtils.Recent.h"
#include "expressions/Kiv.PatternMatchingEx.h"
#include "model/Kiv.Presenter.Interfaces.h"
#include "options/Kiv.Search.FileMatchOptions.h"
#include "shell/namespace/KivSelectionList.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

// The values are implicit, DuplicateFiles 0, DuplicateFolders 1 and UniqueFiles 2, in one byte. A
// new value put anywhere but at the end shifts the numbers behind it.
enum class TDuplicatesSearchMode : uint8_t { DuplicateFiles, DuplicateFolders, UniqueFiles };

// The built-in search ids.
struct TSearchIDs {
  static const TGUID& BasicSearch();
  static const TGUID& BiggestSearch();
  static const TGUID& OldestSearch();
  static const TGUID& TemporarySearch();
  static const TGUID& InternetSearch();
  static const TGUID& DuplicatesSearch();
  static const TGUID& CustomSearch();
};

// What the file-search options read of the search-window options object.
class ISearchWindowSettings {
public:
  virtual ~ISearchWindowSettings() = default;
  // Decides which size column the biggest-files search measures;
  // TFileSearchOptions::BiggestSearchSizeID picks vt_Allocated or vt_Size by it.
  virtual bool GetUseSizeOnStorage() = 0;
  virtual bool GetDoNotDownloadOfflineFiles() = 0;
  // The log file of the last used file operation.
  virtual std::string GetLogFileName() = 0;
  // The one call of this interface that changes the search window's settings; the others only
  // query them.
  virtual void SetAllowMultipleSearches(bool pValue) = 0;
};
// nullptr while no search-window options object exists.
ISearchWindowSettings* GlobalSearchWindowSettings();
// The search-window options object sets itself while it exists.
void SetGlobalSearchWindowSettings(ISearchWindowSettings* pSettings);

// Holds the settings of each built-in search in plain fields or in its own options object, and the
// ids of the searches that run in a separate list. Switching a search on or off therefore leaves
// its settings alone. GetSearchDefinitions turns this state into filter trees. The inline setters
// store what they get without a range check or a change notice.
class TFileSearchOptions : public TKivGlobalOptions {
public:
  using TIterateCustomSearchProcedure = std::function<void(const Ref<IFileMatchOptions>&, const TGUID&)>;

  // pXMLFileName: the file read at once; empty: nothing is read.
  explicit TFileSearchOptions(IInterface* pOwner = nullptr, const std::string& pXMLFileName = {});
  ~TFileSearchOptions() override;

  static Ref<TFileSearchOptions> Instance();
  static void Dispose();

  // The source comes as a plain interface, so its real type has to be found out before its
  // settings can be copied.
  void Assign(IInterface* pSource) override;
  void WriteOptions() override;
  void InitializeOptions() override;
  void FinalizeOptions() override;
  bool ReadOptions(bool pReadRegisteredObjects = false) override;
  void ResetToFactorySettings() override;

  // pOther is not const, so the comparison may also use getters that are not const, such as
  // GetGlobalExcludeExpressions or GetTempPatterns.
  bool IsRescanRequired(TFileSearchOptions& pOther);
  // Empties only the list of active ids. The settings of the searches and the exclude-filter ids
  // stay, so putting an id back brings its search back as it was configured. Until then
  // GetOldestFoldersOnly reports false, whatever its field holds.
  void DisableAllSearchTypes() { fActiveSearchIDs.clear(); }

  // ---- Search selection and custom searches ----
  const TPresenterIDs& GetActiveSearchIDs() const noexcept { return fActiveSearchIDs; }
  // Replaces the whole list. To switch on one more search, copy the current list, add the id and
  // set the result.
  void SetActiveSearchIDs(const TPresenterIDs& pValue) { fActiveSearchIDs = pValue; }
  const TPresenterIDs& GetUseExcludeFilterIDs() const noexcept { return fUseExcludeFilterIDs; }
  // Independent of the active ids: listing a search here does not make it run.
  void SetUseExcludeFilterIDs(const TPresenterIDs& pValue) { fUseExcludeFilterIDs = pValue; }
  Ref<TVMPFileMatchOptionsList> GetCustomSearchOptionsList();
  void SetCustomSearchOptionsList(const Ref<TVMPFileMatchOptionsList>& pValue);
  const Ref<TTemplatesList>& GetTemplates() const noexcept { return fTemplates; }
  const Ref<TVMPFileMatchOptions>& GetBasicSearchOptions() const noexcept { return fBasicSearchOptions; }
  // Copies the settings into the existing object instead of replacing it, so a Ref obtained
  // earlier from GetBasicSearchOptions still refers to the current settings. fBasicSearchOptions
  // must exist before this is called.
  void SetBasicSearchOptions(const Ref<IFileMatchOptions>& pValue) { fBasicSearchOptions->Assign(pValue); }
  const Ref<TRecentlyUsedStrings>& GetBasicSearchHistory() const noexcept { return fBasicSearchHistory; }
  const std::string& GetBasicSearchLastUsed() const noexcept { return fBasicSearchLastUsed; }
  void SetBasicSearchLastUsed(const std::string& pValue) { fBasicSearchLastUsed = pValue; }
  const Ref<TRecentlyUsedPaths>& GetRecentlyUsedPaths() const noexcept { return fRecentlyUsedPaths; }
  // Hands out the list owned by this object, so changes by the caller act on the stored paths
  // directly. The reference must not be kept beyond the life of the options object.
  TKivPathList& PinnedPaths();
  // The same rule as for PinnedPaths: a direct, changeable reference into a vector owned here.
  std::vector<std::string>& ScanPaths();
  bool GetFollowReparsePoints() const noexcept { return fFollowReparsePoints; }
  void SetFollowReparsePoints(bool pValue) { fFollowReparsePoints = pValue; }
  bool GetExcludeOfflineFiles() const noexcept { return fExcludeOfflineFiles; }
  void SetExcludeOfflineFiles(bool pValue) { fExcludeOfflineFiles = pValue; }

  // ---- Global exclude filter ----
  const Ref<TPatternList>& GetGlobalExcludePatterns() const noexcept { return fGlobalExcludePatterns; }
  // Returns the stored Ref as it is and builds nothing, unlike GetGlobalExcludeExpressions, which
  // makes a tree from the patterns when needed.
  const Ref<IExpression>& GetPersistedGlobalExcludeExpressions() const noexcept { return fPersistedGlobalExcludeExpressions; }
  void SetPersistedGlobalExcludeExpressions(const Ref<IExpression>& pValue);
  // Made once from the exclude patterns and kept; it describes what is excluded.
  Ref<IExpression> GetGlobalExcludeExpressions();
  void SetGlobalExcludeExpressions(const Ref<IExpression>& pValue);

  // ---- Biggest, oldest and temporary files ----
  int64_t GetBiggestMinSize() const noexcept { return fBiggestMinSize; }
  void SetBiggestMinSize(int64_t pValue) { fBiggestMinSize = pValue; }
  const TShellColumnId& GetOldestDateType() const noexcept { return fOldestDateType; }
  void SetOldestDateType(const TShellColumnId& pValue) { fOldestDateType = pValue; }
  const TTimespan& GetOldestSearchTimespan() const noexcept { return fOldestSearchTimespan; }
  void SetOldestSearchTimespan(const TTimespan& pValue) { fOldestSearchTimespan = pValue; }
  // Only while the oldest-files search is active.
  bool GetOldestFoldersOnly() const;
  // Sets the raw flag, which GetOldestFoldersOnly reports only while the oldest-files search is
  // active. After setting true with that search inactive, the getter still returns false; once the
  // search is activated, the stored true counts.
  void SetOldestFoldersOnly(bool pValue) { fOldestFoldersOnly = pValue; }
  TDateTime GetOldestDate() const noexcept { return fOldestDate; }
  void SetOldestDate(TDateTime pValue) { fOldestDate = pValue; }
  int32_t GetOldestDays() const noexcept { return fOldestDays; }
  void SetOldestDays(int32_t pValue) { fOldestDays = pValue; }
  // Reads as false whatever SetOldestUseDays was given, because no field holds this flag. Do not
  // read it back to find out how the oldest-files search is set up.
  bool GetOldestUseDays() const noexcept { return false; }
  void SetOldestUseDays(bool pValue);
  // Reads as dtNone whatever was set before; the date column in use is the one from
  // GetOldestDateType.
  TDateType GetOldestDateToCheck() const noexcept { return TDateType::dtNone; }
  void SetOldestDateToCheck(TDateType pValue);
  Ref<TPatternList> GetTempPatterns();

  // ---- Duplicates and deduplication ----
  const Ref<TVMPFileMatchOptions>& GetDuplicateSearchOptions() const noexcept { return fDuplicateSearchOptions; }
  // Copies into the existing object, as SetBasicSearchOptions does, so Refs already handed out
  // stay current.
  void SetDuplicateSearchOptions(const Ref<IFileMatchOptions>& pValue) { fDuplicateSearchOptions->Assign(pValue); }
  Ref<IExpression> GetPersistedDuplicatesExpressionTree() const { return fDuplicateSearchOptions->GetPersistedExpressionTree(); }
  // The tree is kept inside fDuplicateSearchOptions, not in this class, so a later
  // SetDuplicateSearchOptions works on the same object and can change it.
  void SetPersistedDuplicatesExpressionTree(const Ref<IExpression>& pValue) {
    fDuplicateSearchOptions->SetPersistedExpressionTree(pValue);
  }
  TDuplicatesSearchMode GetDuplicatesSearchMode() const noexcept { return fDuplicatesSearchMode; }
  void SetDuplicatesSearchMode(TDuplicatesSearchMode pValue) { fDuplicatesSearchMode = pValue; }
  // No field of its own backs this value; it is worked out from other state, so look there when it
  // seems to change by itself.
  TFilesFolders GetDuplicateSearchFilesAndFolders() const noexcept;
  void SetDuplicateSearchFilesAndFolders(TFilesFolders pValue);
  int64_t GetDuplicatesMinSize() const noexcept { return fDuplicatesMinSize; }
  void SetDuplicatesMinSize(int64_t pValue) { fDuplicatesMinSize = pValue; }
  int64_t GetDuplicatesUnchangedDaysSince() const noexcept { return fDuplicatesUnchangedDaysSince; }
  void SetDuplicatesUnchangedDaysSince(int64_t pValue) { fDuplicatesUnchangedDaysSince = pValue; }
  bool GetDuplicatesIgnoreHardLinks() const noexcept { return fDuplicatesIgnoreHardLinks; }
  void SetDuplicatesIgnoreHardLinks(bool pValue) { fDuplicatesIgnoreHardLinks = pValue; }
  const TMetaDataArray& GetDuplicatesCompareMetaDataArray() const noexcept { return fDuplicatesCompareMetaDataArray; }
  // Checksum ids move into the checksum method; the array then compares by content.
  void SetDuplicatesCompareMetaDataArray(const TMetaDataArray& pValue);
  const TShellColumnId& GetDuplicatesSearchChecksumMethod() const noexcept { return fDuplicatesSearchChecksumMethod; }
  // SetDuplicatesCompareMetaDataArray writes the same field when its array holds a checksum id, so
  // the later of the two calls decides the method.
  void SetDuplicatesSearchChecksumMethod(const TShellColumnId& pValue) { fDuplicatesSearchChecksumMethod = pValue; }
  int64_t GetDuplicatesSmallCheckSumSize() const noexcept { return fDuplicatesSmallCheckSumSize; }
  void SetDuplicatesSmallCheckSumSize(int64_t pValue) { fDuplicatesSmallCheckSumSize = pValue; }
  Ref<TPatternList> GetDuplicatesPatterns();
  // Keeps the given Ref itself and copies no entries, unlike SetDuplicateSearchOptions. A list
  // that the caller goes on changing changes here too.
  void SetDuplicatesPatterns(const Ref<TPatternList>& pValue) { fDuplicatesPatterns = pValue; }
  bool GetEnsureOneUncheckedDuplicate() const noexcept { return fEnsureOneUncheckedDuplicate; }
  void SetEnsureOneUncheckedDuplicate(bool pValue) { fEnsureOneUncheckedDuplicate = pValue; }
  bool GetDeduplicateLogOperations() const noexcept { return fDeduplicateLogOperations; }
  void SetDeduplicateLogOperations(bool pValue) { fDeduplicateLogOperations = pValue; }
  const std::string& GetDeduplicateLogFile() const noexcept { return fDeduplicateLogFile; }
  // Setting a file does not turn logging on; that is the separate flag of
  // SetDeduplicateLogOperations.
  void SetDeduplicateLogFile(const std::string& pValue) { fDeduplicateLogFile = pValue; }
  bool GetDeduplicateUseSymLinksForOtherDrives() const noexcept { return fDeduplicateUseSymLinksForOtherDrives; }
  // Hard links cannot cross volumes, so this flag matters for duplicates on another drive than the
  // file they are linked to.
  void SetDeduplicateUseSymLinksForOtherDrives(bool pValue) { fDeduplicateUseSymLinksForOtherDrives = pValue; }
  TLinkType GetDeduplicateUsedLinkType() const noexcept { return fDeduplicateUsedLinkType; }
  void SetDeduplicateUsedLinkType(TLinkType pValue) { fDeduplicateUsedLinkType = pValue; }
  const std::string& GetDeduplicateReferenceDrive() const noexcept { return fDeduplicateReferenceDrive; }
  void SetDeduplicateReferenceDrive(const std::string& pValue) { fDeduplicateReferenceDrive = pValue; }

  // ---- Compiled searches ----
  // Built anew on every call; the trees are copies, so the stored searches stay as they are.
  std::vector<TSearchDefinition> GetSearchDefinitions();
  // The callback gets the options and the id by reference. A callback that needs them after it
  // returns must take its own copies.
  void IterateActiveCustomSearchOptions(const TIterateCustomSearchProcedure& pProcedure);
  Ref<IExpression> GetBasicSearchExpressionTree() { return fBasicSearchOptions->GetExpressionTree(); }
  Ref<IExpression> GetDuplicatesExpressionTree() { return fDuplicateSearchOptions->GetExpressionTree(); }
  // Uses no options object, so the caller passes both the size column, as BiggestSearchSizeID
  // returns it, and the limit, as GetBiggestMinSize returns it.
  static Ref<IExpression> GetBiggestSearchExpressionTree(const TShellColumnId& pSizeID, int64_t pMinSize);
  // Also independent of the stored settings: timespan and date column are parameters, matching
  // GetOldestSearchTimespan and GetOldestDateType.
  static Ref<IExpression> GetOldestSearchExpressionTree(const TTimespan& pTimespan, const TShellColumnId& pDateID);
  static Ref<IExpression> GetTempSearchExpressionTree(const Ref<IPatterns>& pPatterns);
  static Ref<IExpression> GetInternetSearchExpressionTree();
  // vt_Allocated when the search window measures size on storage, else vt_Size.
  static TShellColumnId BiggestSearchSizeID();
  static std::string GetExpandedLogFilePath();
  // The 8 patterns of the temporary-files search.
  static const std::vector<std::string>& TempPatternTexts();

  // ---- Templates ----
  static Ref<IFileMatchOptions> CreateTemplateLargeFiles();
  // Like the other template factories this is static and hands its result to the caller, who
  // decides what becomes of it.
  static Ref<IFileMatchOptions> CreateTemplateRecentlyCreated();
  static Ref<IFileMatchOptions> CreateTemplateModifiedLongTimeAgo();
  static Ref<IFileMatchOptions> CreateTemplateLargeFilesModifiedLongTimeAgo();
  static Ref<IFileMatchOptions> CreateTemplateFiletypes();
  static Ref<IFileMatchOptions> CreateTemplateTempSearch();
  static Ref<IFileMatchOptions> CreateTemplateExcludeSystemFiles();
  static Ref<IFileMatchOptions> CreateTemplateLongPaths();
  static Ref<IFileMatchOptions> CreateTemplateEmptyFolders();
  static Ref<IFileMatchOptions> CreateTemplateFileContent();
  static Ref<IFileMatchOptions> CreateTemplateSharePointNames();
  static Ref<IFileMatchOptions> CreateTemplateAcceptPermissions();
  static Ref<IFileMatchOptions> CreateTemplateDenyPermissions();
  static Ref<IFileMatchOptions> CreateTemplateOwnPermissions();
  // Unlike the factories above, this needs an options object, whose template list is fTemplates.
  void CreateDefaultTemplates();
  // Templates are identified by name alone here and in DeleteTemplate, so two templates with one
  // name could not be told apart.
  bool TemplateExists(const std::string& pName);
  void DeleteTemplate(const std::string& pName);

  static void DeclareProperties(TRttiClassBuilder<TFileSearchOptions>& c);
  // The name is a literal, so renaming the class does not change it.
  std::string ClassName() const override { return "TFileSearchOptions"; }

private:
  void ConvertLegacySearches(TFileSearchOptions& pSource);

  TPresenterIDs fActiveSearchIDs;
  TPresenterIDs fUseExcludeFilterIDs;
  Ref<TVMPFileMatchOptionsList> fCustomSearchOptionsList;
  Ref<TTemplatesList> fTemplates;
  Ref<TVMPFileMatchOptions> fBasicSearchOptions;
  Ref<TRecentlyUsedStrings> fBasicSearchHistory;
  std::string fBasicSearchLastUsed;
  Ref<TRecentlyUsedPaths> fRecentlyUsedPaths;
  // Sole ownership through unique_ptr here and in fScanPaths makes the class impossible to copy
  // with its implicit copy operations; settings are carried over with Assign.
  std::unique_ptr<TKivPathList> fPinnedPaths;
  std::unique_ptr<std::vector<std::string>> fScanPaths;
  // Off at the start. Following links and junctions can lead to the same folder more than once, or
  // round in a circle.
  bool fFollowReparsePoints = false;
  bool fExcludeOfflineFiles = true;
  // The source for GetGlobalExcludeExpressions, which builds its tree once and keeps it. Patterns
  // changed after that do not show in the tree already made.
  Ref<TPatternList> fGlobalExcludePatterns;
  Ref<IExpression> fPersistedGlobalExcludeExpressions;
  int64_t fBiggestMinSize = 0;
  TShellColumnId fOldestDateType;
  TTimespan fOldestSearchTimespan;
  // The raw flag; read it through GetOldestFoldersOnly where the active searches must count.
  bool fOldestFoldersOnly = false;
  TDateTime fOldestDate = 0;
  int32_t fOldestDays = 0;
  Ref<TPatternList> fTempPatterns;
  // Several inline methods above call through this pointer without a null check, so it must be set
  // before they are used and never be cleared.
  Ref<TVMPFileMatchOptions> fDuplicateSearchOptions;
  TDuplicatesSearchMode fDuplicatesSearchMode = TDuplicatesSearchMode::DuplicateFiles;
  int64_t fDuplicatesMinSize = 0;
  int64_t fDuplicatesUnchangedDaysSince = 0;
  bool fDuplicatesIgnoreHardLinks = false;
  // Holds no checksum ids once set through SetDuplicatesCompareMetaDataArray; the chosen checksum
  // is in fDuplicatesSearchChecksumMethod, so read the two together.
  TMetaDataArray fDuplicatesCompareMetaDataArray;
  TShellColumnId fDuplicatesSearchChecksumMethod;
  int64_t fDuplicatesSmallCheckSumSize = 0;
  Ref<TPatternList> fDuplicatesPatterns;
  bool fEnsureOneUncheckedDuplicate = true;
  bool fDeduplicateLogOperations = false;
  std::string fDeduplicateLogFile;
  bool fDeduplicateUseSymLinksForOtherDrives = false;
  TLinkType fDeduplicateUsedLinkType = TLinkType::ltHardLink;
  std::string fDeduplicateReferenceDrive;
};

} // namespace kiv
