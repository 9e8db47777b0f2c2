#include "Search.Options.Window.h"

#include "Kiv.CommandLineParser.Switches.h"
#include "Kiv.Debug.h"
#include "Kiv.Exceptions.h"
#include "Kiv.MetaData.Helper.h"
#include "Kiv.Resources.h"
#include "Kiv.SysUtils.h"

namespace kiv {

namespace {

Ref<IExpression> NewContainer() { return Ref<IExpression>(Make<TContainerExpression>().Get()); }

Ref<IExpression> FirstChild(const Ref<IExpression>& pContainer) {
  auto* multi = dynamic_cast<TMultiExpression*>(pContainer.Get());
  return multi && multi->GetCount() > 0 ? multi->SubExpressions().front() : nullptr;
}

Ref<IExpression> ContainerOf(const Ref<IExpression>& pValue) {
  if (!pValue)
    throw EInvalidArgumentValue("pExpression", "Null", "You cannot add null values as subexpression.");
  Ref<IExpression> container = NewContainer();
  dynamic_cast<TMultiExpression*>(container.Get())->Add(pValue);
  return container;
}

} // namespace

TGlobalSearchOptions::TGlobalSearchOptions(IInterface* pOwner, const std::string& pFileName, bool pReadAfterCreation)
    : TKIVVedoZaredGlobalOptions(
          pOwner, TGlobalOptionsConfig::Create(pFileName, TSaveBeforeDestroy::sbdNever, 0, false)),
      fReadAfterCreation(pReadAfterCreation) {
  if (pOwner) {
    AssignToGlobalInstance();
    SetGlobalSearchWindowSettings(this);
    fIsWindowSettings = true;
  }
}

TGlobalSearchOptions::~TGlobalSearchOptions() {
  if (fIsWindowSettings && GlobalSearchWindowSettings() == this) SetGlobalSearchWindowSettings(nullptr);
}

void TGlobalSearchOptions::AfterConstruction() noexcept {
  TKIVVedoZaredGlobalOptions::AfterConstruction();
  // The machine-wide defaults of the window lie in a key of their own, which must apply before
  // the file is read.
  SetRegPath(GetRegPath() + "\\FileSearch");
  if (fReadAfterCreation) {
    try {
      ReadOptions(false);
    } catch (const std::exception& e) {
      TDebug::LogException(e);
    }
  }
  if (IsNoGUIMode()) SetNoGUIFlag(true);
}

bool TGlobalSearchOptions::IsNoGUIMode() {
  if (TKIVVedoZaredGlobalOptions::IsNoGUIMode()) return true;
  for (const char* name :
       {"SAVE", "EXCEL", "TEXT", "HTML", "PDF", "EMAIL", "DELETE", "COPY", "RECYCLE", "ZIP", "EXECUTE", "MOVETO"})
    if (TKivCommandLineSwitches::FindSwitch(name)) return true;
  return false;
}

void TGlobalSearchOptions::InitializeOptions() {
  TKIVVedoZaredGlobalOptions::InitializeOptions();
  fEmailCheckedItemsOnly = false;
  fEmailExportAllLists = false;
  fUseSizeOnStorage = false;
  fDriveListExcludes = std::make_unique<TKivPathList>();
  fDriveListExcludes->CheckIfExists = false;
  fImportExcludeNonExistingPaths = true;
  fLoadAlsoViewOptionsFromXML = true;
  SetSortBy(TMetaDataHelper::FromViewType(TViewType::vt_Name));
  fRunSearchAgain = false;
  fViewExpandable = false;
  fPersistedCheckAllMatchingExpression = NewContainer();
  fPersistedLockAllMatchingExpression = NewContainer();
  fAllowMultipleSearches = false;
  fFileOperationsCurrentSearchOnly = true;
  fCheckImportedPaths = true;
  fAutoAddColumnsFromSearchFilter = true;
  SetUseSimpleMailBody(true);
  SetExportTitle(GetApplicationTitle() + " " + LoadResString("File Search"));
}

void TGlobalSearchOptions::ResetToFactorySettings() {
  fDriveListExcludes.reset();
  TKIVVedoZaredGlobalOptions::ResetToFactorySettings();
}

void TGlobalSearchOptions::Assign(IInterface* pSource) {
  BeginUpdate();
  try {
    TKIVVedoZaredGlobalOptions::Assign(pSource);
    if (auto* source = dynamic_cast<TGlobalSearchOptions*>(pSource); source && source != this) {
      fRunSearchAgain = source->fRunSearchAgain;
      fDriveListExcludes = std::make_unique<TKivPathList>(source->fDriveListExcludes->ToVector());
      fDriveListExcludes->CheckIfExists = false;
      // The edited copy owns its expressions.
      if (Ref<IExpression> e = source->GetLockAllMatchingExpression())
        if (auto c = Query<ICloneable<Ref<IExpression>>>(e)) SetLockAllMatchingExpression(c->Clone());
      if (Ref<IExpression> e = source->GetCheckAllMatchingExpression())
        if (auto c = Query<ICloneable<Ref<IExpression>>>(e)) SetCheckAllMatchingExpression(c->Clone());
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

bool TGlobalSearchOptions::IsRescanRequired(TGlobalSearchOptions& pOther) {
  return fViewExpandable && !pOther.fViewExpandable;
}

void TGlobalSearchOptions::SetPersistedCheckAllMatchingExpression(const Ref<IExpression>& pValue) {
  fPersistedCheckAllMatchingExpression = pValue ? pValue : NewContainer();
}

Ref<IExpression> TGlobalSearchOptions::GetCheckAllMatchingExpression() {
  return FirstChild(fPersistedCheckAllMatchingExpression);
}
void TGlobalSearchOptions::SetCheckAllMatchingExpression(const Ref<IExpression>& pValue) {
  fPersistedCheckAllMatchingExpression = ContainerOf(pValue);
}
Ref<IExpression> TGlobalSearchOptions::GetLockAllMatchingExpression() {
  return FirstChild(fPersistedLockAllMatchingExpression);
}
void TGlobalSearchOptions::SetLockAllMatchingExpression(const Ref<IExpression>& pValue) {
  fPersistedLockAllMatchingExpression = ContainerOf(pValue);
}

std::string TGlobalSearchOptions::GetLogFileName() { return GetLastUsedFileOperationOptions().LogFileName; }

void TGlobalSearchOptions::DeclareProperties(TRttiClassBuilder<TGlobalSearchOptions>& c) {
  using T = TGlobalSearchOptions;
  c.Property("EmailCheckedItemsOnly", &T::GetEmailCheckedItemsOnly, &T::SetEmailCheckedItemsOnly).Default(false);
  c.Property("EmailExportAllLists", &T::GetEmailExportAllLists, &T::SetEmailExportAllLists).Default(false);
  c.Property("UseSizeOnStorage", [](T& o) { return o.fUseSizeOnStorage; }, &T::SetUseSizeOnStorage).Default(false);
  c.Property("InheritThreadOptions", &T::GetInheritThreadOptions, &T::SetInheritThreadOptions);
  c.Property(
      "DriveListExcludes", [](T& o) { return o.fDriveListExcludes->ToVector(); },
      [](T& o, const std::vector<std::string>& v) {
        o.fDriveListExcludes->Clear();
        o.fDriveListExcludes->AddStrings(v);
      });
  c.Property("ImportExcludeNonExistingPaths", &T::GetImportExcludeNonExistingPaths, &T::SetImportExcludeNonExistingPaths);
  c.Property("LoadViewOptionsFromXML", &T::GetLoadViewOptionsFromXML, &T::SetLoadViewOptionsFromXML);
  c.Property("ViewExpandable", &T::GetViewExpandable, &T::SetViewExpandable);
  c.Property("PersistedCheckAllMatchingExpression", &T::GetPersistedCheckAllMatchingExpression,
             &T::SetPersistedCheckAllMatchingExpression);
  c.Property("AllowMultipleSearches", &T::GetAllowMultipleSearches, &T::SetAllowMultipleSearches).Default(true);
  c.Property("CheckImportedPaths", &T::GetCheckImportedPaths, &T::SetCheckImportedPaths);
  c.Property("FileOperationsCurrentSearchOnly", &T::GetFileOperationsCurrentSearchOnly,
             &T::SetFileOperationsCurrentSearchOnly)
      .Default(true);
  c.Property("TrackHardLinksAndADS", &T::GetTrackHardLinksAndADS, &T::SetTrackHardLinksAndADS);
  c.Property("AutoAddColumnsFromSearchFilter", &T::GetAutoAddColumnsFromSearchFilter,
             &T::SetAutoAddColumnsFromSearchFilter)
      .Default(true);
  c.Property("DoNotDownloadOfflineFiles", [](T& o) { return o.fDoNotDownloadOfflineFiles; },
             &T::SetDoNotDownloadOfflineFiles);
  PublishOptions(c, {"TextExtensions", "LastReportType", "LastExportPath", "ToolTipStyle", "DetermineIconsOnFileExt",
                     "ListPresenterColumns", "Media", "LastUsedFileOperationOptions", "AutoCheckResults",
                     "CheckAllMatchingPatterns", "OrientationLandscape", "SaveDuplicatesWithGroups",
                     "TraverseContainerFiles", "UseSimpleMailBody", "SingleThreadedFileOperations",
                     "ShowIFilterNotRegisteredWarning", "LastSelectedPath", "EstimatedItemCount", "ReadOnlyMode",
                     "RestrictedMode", "HighlightingMode", "SortBy", "ExportTitle"});
  c.Property("MaximumThreads", &T::GetMaximumThreads, &T::SetMaximumThreads);
  c.Property("EnableNotifications", &T::GetEnableNotifications, &T::SetEnableNotifications);
}

KIV_REGISTER_CLASS(TGlobalSearchOptions, TKIVVedoZaredGlobalOptions);

} // namespace kiv
