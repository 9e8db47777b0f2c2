// The options of the file-search window in "GlobalSearchOptions.xml": e-mail of results, size on
// storage, imported paths, multiple searches, automatic columns and the check-all and lock-all
// expressions, on top of the disk-space options the window shares with the main window.
#pragma once

#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "shell/namespace/KivSelectionList.h"
#include "options/Search.Options.h"
#include "options/Vastmere.Options.UITypes.h"

#include <memory>
#include <string>

namespace kiv {

class TGlobalOptions;

class TGlobalSearchOptions : public TKIVVedoZaredGlobalOptions, public ISearchWindowSettings {
public:
  // With an owner the object becomes the process-wide options and the search-window settings the
  // file-search options read. pFileName: tests put the file elsewhere.
  explicit TGlobalSearchOptions(IInterface* pOwner = nullptr, const std::string& pFileName = "GlobalSearchOptions.xml",
                                bool pReadAfterCreation = true);
  ~TGlobalSearchOptions() override;

  void AfterConstruction() noexcept override;
  void Assign(IInterface* pSource) override;
  void InitializeOptions() override;
  void ResetToFactorySettings() override;
  bool IsNoGUIMode() override;
  // pOther: the edited copy.
  bool IsRescanRequired(TGlobalSearchOptions& pOther);

  bool GetEmailCheckedItemsOnly() const noexcept { return fEmailCheckedItemsOnly; }
  void SetEmailCheckedItemsOnly(bool pValue) { fEmailCheckedItemsOnly = pValue; }
  bool GetEmailExportAllLists() const noexcept { return fEmailExportAllLists; }
  void SetEmailExportAllLists(bool pValue) { fEmailExportAllLists = pValue; }
  bool GetUseSizeOnStorage() override { return fUseSizeOnStorage; }
  void SetUseSizeOnStorage(bool pValue) { fUseSizeOnStorage = pValue; }
  bool GetInheritThreadOptions() const noexcept { return fInheritThreadOptions; }
  void SetInheritThreadOptions(bool pValue) { fInheritThreadOptions = pValue; }
  TKivPathList& DriveListExcludes() { return *fDriveListExcludes; }
  bool GetImportExcludeNonExistingPaths() const noexcept { return fImportExcludeNonExistingPaths; }
  void SetImportExcludeNonExistingPaths(bool pValue) { fImportExcludeNonExistingPaths = pValue; }
  bool GetLoadViewOptionsFromXML() const noexcept { return fLoadAlsoViewOptionsFromXML; }
  void SetLoadViewOptionsFromXML(bool pValue) { fLoadAlsoViewOptionsFromXML = pValue; }
  bool GetRunSearchAgain() const noexcept { return fRunSearchAgain; }
  void SetRunSearchAgain(bool pValue) { fRunSearchAgain = pValue; }
  bool GetViewExpandable() const noexcept { return fViewExpandable; }
  void SetViewExpandable(bool pValue) { fViewExpandable = pValue; }
  const Ref<IExpression>& GetPersistedCheckAllMatchingExpression() const noexcept {
    return fPersistedCheckAllMatchingExpression;
  }
  void SetPersistedCheckAllMatchingExpression(const Ref<IExpression>& pValue);
  // nullptr while none is set. The setters refuse nullptr before anything changes.
  Ref<IExpression> GetCheckAllMatchingExpression();
  void SetCheckAllMatchingExpression(const Ref<IExpression>& pValue);
  Ref<IExpression> GetLockAllMatchingExpression();
  void SetLockAllMatchingExpression(const Ref<IExpression>& pValue);
  bool GetAllowMultipleSearches() const noexcept { return fAllowMultipleSearches; }
  void SetAllowMultipleSearches(bool pValue) override { fAllowMultipleSearches = pValue; }
  bool GetCheckImportedPaths() const noexcept { return fCheckImportedPaths; }
  void SetCheckImportedPaths(bool pValue) { fCheckImportedPaths = pValue; }
  bool GetFileOperationsCurrentSearchOnly() const noexcept { return fFileOperationsCurrentSearchOnly; }
  void SetFileOperationsCurrentSearchOnly(bool pValue) { fFileOperationsCurrentSearchOnly = pValue; }
  bool GetTrackHardLinksAndADS() const noexcept { return fTrackHardLinksAndADS; }
  void SetTrackHardLinksAndADS(bool pValue) { fTrackHardLinksAndADS = pValue; }
  bool GetAutoAddColumnsFromSearchFilter() const noexcept { return fAutoAddColumnsFromSearchFilter; }
  void SetAutoAddColumnsFromSearchFilter(bool pValue) { fAutoAddColumnsFromSearchFilter = pValue; }
  bool GetDoNotDownloadOfflineFiles() override { return fDoNotDownloadOfflineFiles; }
  void SetDoNotDownloadOfflineFiles(bool pValue) { fDoNotDownloadOfflineFiles = pValue; }
  std::string GetLogFileName() override;

  // ---- Settings of the main program options --------------------------------------------------
  // The search window shares mail, context-menu, style, UI-level and similar settings with the
  // main window: they live in the main program options, which the start-up creates beside this
  // object. Without them these accessors use the object's own values. A marked change (every
  // setter below but the Google Drive token's and the statistics switch's) makes the global
  // search-window options write the main options when they go away.
  static void SetMainOptions(const Ref<TGlobalOptions>& pOptions);
  static Ref<TGlobalOptions> GetMainOptions();
  bool GetGlobalOptionsModified() const noexcept { return fGlobalOptionsModified; }

  TUIStyle GetUIStyle() override;
  void SetUIStyle(TUIStyle pValue) override;
  Ref<IFileTypeGroups> GetFileTypes() override;
  Ref<IMail> GetMail() override;
  void SetMail(const Ref<IMail>& pValue) override;
  Ref<ISmtpTransportSettings> GetMailTransportSettings() override;
  void SetMailTransportSettings(const Ref<ISmtpTransportSettings>& pValue) override;
  Ref<ICdoTransportSettings> GetCdoTransportSettings() override;
  void SetCdoTransportSettings(const Ref<ICdoTransportSettings>& pValue) override;
  TRenamingConfigurations GetRenamingRules() override;
  void SetRenamingRules(const TRenamingConfigurations& pValue) override;
  bool GetColorForCompressed() override;
  void SetColorForCompressed(bool pValue) override;
  bool GetEnableDragDrop() override;
  Ref<ISimpleDictionary<std::string, std::string>> GetUserLogins() override;
  bool GetThemedContextMenus() override;
  void SetThemedContextMenus(bool pValue) override;
  bool GetFolderDateBasedOnFilesOnly() override;
  void SetFolderDateBasedOnFilesOnly(bool pValue) override;
  // The getter reads the own value.
  void SetShowFirstRunWizard(bool pValue) override;
  int32_t GetLineHeight() override;
  void SetLineHeight(int32_t pValue) override;
  TContextMenuEntries GetContextMenuEntries() override;
  // As the global instance, the entries reach the desktop first.
  void SetContextMenuEntries(TContextMenuEntries pValue) override;
  uint64_t GetHierarchicalEnumeratorOptions() override;
  void SetHierarchicalEnumeratorOptions(uint64_t pValue) override;
  bool GetSaveGoogleDriveToken() override;
  void SetSaveGoogleDriveToken(bool pValue) override;
  bool GetSendAnonymousUserStatistics() override;
  void SetSendAnonymousUserStatistics(bool pValue) override;
  // The level of the main options' UI-level set; setting one gives them that level's set.
  TUILevel GetUILevel();
  void SetUILevel(TUILevel pValue);
  void AddOrSetUserLogin(const std::string& pTargetId, const std::string& pPassword) override;
  void EnableSystemStyleHooks() override;
  void EnableTaskDialogStyles() override;
  bool Windows11ContextMenu() override;
  bool IsSimpleMode() override;
  bool IsExpertMode() override;
  // The main options' entries, forced.
  void ApplyContextMenuEntriesToRegistry(TContextMenuEntries pValue);
  // A portable copy of the program with the main options; false without them or on failure.
  bool CreatePortableInstance(const std::string& pDestination);

  static void DeclareProperties(TRttiClassBuilder<TGlobalSearchOptions>& c);
  std::string ClassName() const override { return "TGlobalSearchOptions"; }

private:
  bool fEmailCheckedItemsOnly = false;
  bool fEmailExportAllLists = false;
  bool fUseSizeOnStorage = false;
  bool fInheritThreadOptions = false;
  std::unique_ptr<TKivPathList> fDriveListExcludes;
  bool fImportExcludeNonExistingPaths = true;
  bool fLoadAlsoViewOptionsFromXML = true;
  bool fRunSearchAgain = false;
  bool fViewExpandable = false;
  Ref<IExpression> fPersistedCheckAllMatchingExpression;
  Ref<IExpression> fPersistedLockAllMatchingExpression;
  bool fAllowMultipleSearches = false;
  bool fCheckImportedPaths = true;
  bool fFileOperationsCurrentSearchOnly = true;
  bool fTrackHardLinksAndADS = false;
  bool fAutoAddColumnsFromSearchFilter = true;
  bool fDoNotDownloadOfflineFiles = false;
  bool fGlobalOptionsModified = false;
  bool fIsWindowSettings = false;
  bool fReadAfterCreation = true;
};

} // namespace kiv
