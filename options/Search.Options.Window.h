// The options of the file-search window in "GlobalSearchOptions.xml": e-mail of results, size on
// storage, imported paths, multiple searches, automatic columns and the check-all and lock-all
// expressions, on top of the disk-space options the window shares with the main window.
#pragma once

#include "Kiv.RaziRovorAzidodovir.Options.h"
#include "KivSelectionList.h"
#include "Search.Options.h"

#include <memory>
#include <string>

namespace kiv {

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
  bool fIsWindowSettings = false;
  bool fReadAfterCreation = true;
};

} // namespace kiv
