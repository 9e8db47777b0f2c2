/*
 * Ties the settings of the file-search window to the main program's options. Construction with an
 * owner registers the object as the global instance and as the window settings; AfterConstruction
 * then extends the registry path and reads the file. The forwarding accessors fetch the main
 * options under a lock and use them, or fall back to the object's own value, and a marked change
 * is written when the global instance is destroyed. The check-all and lock-all expressions are
 * kept as the first child of a container, so an empty container means that none is set.
 */
#include "options/Search.Options.Window.h"

#include "lib/settings/Kiv.CommandLineParser.Switches.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.SysUtils.h"
#include "options/Vastmere.Options.h"

#include <mutex>

namespace kiv {

namespace {

Ref<IExpression> WindowOptionsNewContainer() { return Ref<IExpression>(Make<TContainerExpression>().Get()); }

// Gives null for a null container, for an expression of another kind and for an empty container
// alike, since dynamic_cast of a null pointer yields null.
Ref<IExpression> FirstChild(const Ref<IExpression>& pContainer) {
  auto* multi = dynamic_cast<TMultiExpression*>(pContainer.Get());
  return multi && multi->GetCount() > 0 ? multi->SubExpressions().front() : nullptr;
}

Ref<IExpression> ContainerOf(const Ref<IExpression>& pValue) {
  // The test comes before the container is made, and the setters assign the result afterwards, so
  // a throw leaves their field as it was.
  if (!pValue)
    throw EInvalidArgumentValue("pExpression", "Null", "You cannot add null values as subexpression.");
  Ref<IExpression> container = WindowOptionsNewContainer();
  // Relies on TContainerExpression being a TMultiExpression, as FirstChild does when it reads the
  // child back.
  dynamic_cast<TMultiExpression*>(container.Get())->Add(pValue);
  return container;
}

// Keeps the reference together with its mutex: SetMainOptions and GetMainOptions both take lock
// before they touch options.
struct TMainOptionsHolder {
  std::mutex lock;
  Ref<TGlobalOptions> options;
};
TMainOptionsHolder& MainOptionsHolder() {
  // Made on first use and never deleted, so the mutex still exists if an options object is
  // destroyed during program exit and its destructor calls GetMainOptions.
  static auto* holder = new TMainOptionsHolder;
  return *holder;
}

} // namespace

// Null detaches the main options, after which the accessors work on the object's own values. The
// old reference is released while the lock is held and std::mutex is not recursive, so nothing
// that runs in that release may call GetMainOptions.
void TGlobalSearchOptions::SetMainOptions(const Ref<TGlobalOptions>& pOptions) {
  std::lock_guard g(MainOptionsHolder().lock);
  MainOptionsHolder().options = pOptions;
}

// Returns a reference by value, so the caller can go on using the object after the lock is gone,
// even if SetMainOptions replaces it meanwhile. Callers fetch it once and use that local reference
// for both the test and the call.
Ref<TGlobalOptions> TGlobalSearchOptions::GetMainOptions() {
  std::lock_guard g(MainOptionsHolder().lock);
  return MainOptionsHolder().options;
}

// Just stores pReadAfterCreation: reading waits for AfterConstruction, which has to change the
// registry path first.
TGlobalSearchOptions::TGlobalSearchOptions(IInterface* pOwner, const std::string& pFileName, bool pReadAfterCreation)
    : TKIVVedoZaredGlobalOptions(
          pOwner, TGlobalOptionsConfig::Create(pFileName, TSaveBeforeDestroy::sbdNever, 0, false)),
      fReadAfterCreation(pReadAfterCreation) {
  if (pOwner) {
    AssignToGlobalInstance();
    // Registers a plain pointer that does not keep the object alive, so the destructor has to take
    // it back.
    SetGlobalSearchWindowSettings(this);
    fIsWindowSettings = true;
  }
}

TGlobalSearchOptions::~TGlobalSearchOptions() {
  // Clears the pointer only while it still names this object; if another instance has registered
  // itself since, that one stays in place.
  if (fIsWindowSettings && GlobalSearchWindowSettings() == this) SetGlobalSearchWindowSettings(nullptr);
  // The search window changed settings of the main program: they reach its file now.
  if (fGlobalOptionsModified && TKivGlobalOptions::Instance().Get() == static_cast<TKivGlobalOptions*>(this)) {
    // Reached by the global instance after a marked change. A temporary copy that is edited and
    // dropped does not write the main options.
    if (Ref<TGlobalOptions> main = GetMainOptions()) {
      try {
        main->WriteOptionsIfIntended();
      } catch (const std::exception& e) {
        // Destructors are noexcept by default, so an exception leaving this one would end the
        // program; a failed write is logged instead.
        TDebug::LogException(e);
      }
    }
  }
}

void TGlobalSearchOptions::AfterConstruction() noexcept {
  TKIVVedoZaredGlobalOptions::AfterConstruction();
  // The machine-wide defaults of the window lie in a key of their own, which must apply before
  // the file is read.
  SetRegPath(GetRegPath() + "\\FileSearch");
  if (fReadAfterCreation) {
    // The method is noexcept, so a read error must not leave it: it is logged, and the object
    // carries on with the values it holds by then.
    try {
      ReadOptions(false);
    } catch (const std::exception& e) {
      TDebug::LogException(e);
    }
  }
  // Raises the flag on a match and otherwise leaves it as it is.
  if (IsNoGUIMode()) SetNoGUIFlag(true);
}

bool TGlobalSearchOptions::IsNoGUIMode() {
  if (TKIVVedoZaredGlobalOptions::IsNoGUIMode()) return true;
  // The presence of one of these switches is enough, in addition to whatever the inherited test
  // accepts.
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
  // The flag belongs to the list object and not to its paths, so it is set again wherever a new
  // list is made, as in Assign.
  fDriveListExcludes->CheckIfExists = false;
  fImportExcludeNonExistingPaths = true;
  fLoadAlsoViewOptionsFromXML = true;
  SetSortBy(TMetaDataHelper::FromViewType(TViewType::vt_Name));
  fRunSearchAgain = false;
  fViewExpandable = false;
  // Starts with an empty container instead of null; FirstChild reads it as "no expression set".
  fPersistedCheckAllMatchingExpression = WindowOptionsNewContainer();
  fPersistedLockAllMatchingExpression = WindowOptionsNewContainer();
  fAllowMultipleSearches = false;
  fFileOperationsCurrentSearchOnly = true;
  fCheckImportedPaths = true;
  fAutoAddColumnsFromSearchFilter = true;
  // Cleared after the inherited initialization, so a mark left by an overridden setter during that
  // call does not count as a change.
  fGlobalOptionsModified = false;
  // Inherited options such as this one and the export title get their values after the inherited
  // defaults, which would otherwise overwrite them.
  SetUseSimpleMailBody(true);
  SetExportTitle(GetApplicationTitle() + " " + LoadResString("File Search"));
}

void TGlobalSearchOptions::ResetToFactorySettings() {
  // Drops the old list before the inherited reset; InitializeOptions is the place that builds a
  // new one.
  fDriveListExcludes.reset();
  TKIVVedoZaredGlobalOptions::ResetToFactorySettings();
}

void TGlobalSearchOptions::Assign(IInterface* pSource) {
  // The update is closed on both ways out, by the catch block and at the end, so the begin and end
  // calls stay balanced.
  BeginUpdate();
  try {
    // The inherited part is copied for whatever source is given; the block below adds the fields
    // of this class and skips a foreign or identical source.
    TKIVVedoZaredGlobalOptions::Assign(pSource);
    if (auto* source = dynamic_cast<TGlobalSearchOptions*>(pSource); source && source != this) {
      // Mail and its transport are the main options' objects when those exist, so the copy
      // only takes their content where they differ.
      Ref<ISmtpTransportSettings> transport = GetMailTransportSettings(), sourceTransport = source->GetMailTransportSettings();
      // With main options set, both getters return the main options' object, the pointers are
      // equal and nothing is copied. Without them, each side has its own object and the content is
      // taken over.
      if (transport && sourceTransport && transport.Get() != sourceTransport.Get()) transport->Assign(sourceTransport);
      Ref<IMail> mail = GetMail(), sourceMail = source->GetMail();
      if (mail && sourceMail && mail.Get() != sourceMail.Get()) mail->AssignFrom(sourceMail);
      SetEmailTransportType(source->GetEmailTransportType());
      if (GetMedia() && source->GetMedia() && GetMedia() != source->GetMedia()) GetMedia()->Assign(source->GetMedia());
      fRunSearchAgain = source->fRunSearchAgain;
      // Built from a plain vector, so the copy shares no list with the source and can be edited on
      // its own.
      fDriveListExcludes = std::make_unique<TKivPathList>(source->fDriveListExcludes->ToVector());
      fDriveListExcludes->CheckIfExists = false;
      // The edited copy owns its expressions.
      if (Ref<IExpression> e = source->GetLockAllMatchingExpression())
        if (auto c = Query<ICloneable<Ref<IExpression>>>(e)) SetLockAllMatchingExpression(c->Clone());
      // The getter gives null for an empty container and the setter throws on null, so a missing
      // expression has to be skipped here.
      if (Ref<IExpression> e = source->GetCheckAllMatchingExpression())
        if (auto c = Query<ICloneable<Ref<IExpression>>>(e)) SetCheckAllMatchingExpression(c->Clone());
    }
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

// True in one of four cases: this object has expandable views and pOther has not. Turning the
// option on, or leaving it unchanged, gives false.
bool TGlobalSearchOptions::IsRescanRequired(TGlobalSearchOptions& pOther) {
  return fViewExpandable && !pOther.fViewExpandable;
}

void TGlobalSearchOptions::SetPersistedCheckAllMatchingExpression(const Ref<IExpression>& pValue) {
  // Null becomes an empty container, so the field keeps the form that FirstChild expects.
  fPersistedCheckAllMatchingExpression = pValue ? pValue : WindowOptionsNewContainer();
}

Ref<IExpression> TGlobalSearchOptions::GetCheckAllMatchingExpression() {
  return FirstChild(fPersistedCheckAllMatchingExpression);
}
void TGlobalSearchOptions::SetCheckAllMatchingExpression(const Ref<IExpression>& pValue) {
  // Wraps the value in a new container and replaces the old one whole, so a second call leaves one
  // expression and not two.
  fPersistedCheckAllMatchingExpression = ContainerOf(pValue);
}
Ref<IExpression> TGlobalSearchOptions::GetLockAllMatchingExpression() {
  return FirstChild(fPersistedLockAllMatchingExpression);
}
void TGlobalSearchOptions::SetLockAllMatchingExpression(const Ref<IExpression>& pValue) {
  fPersistedLockAllMatchingExpression = ContainerOf(pValue);
}

// TFileSearchOptions::GetExpandedLogFilePath reads this name through ISearchWindowSettings and
// expands its environment variables.
std::string TGlobalSearchOptions::GetLogFileName() { return GetLastUsedFileOperationOptions().LogFileName; }

// ---- Settings of the main program options ----------------------------------------------------

using TBase = TKIVVedoZaredGlobalOptions;

// Reads from the main options, or the own value without them.
#define KIV_MAIN_GET(Type, Name)                                        \
  Type TGlobalSearchOptions::Get##Name() {                              \
    if (Ref<TGlobalOptions> main = GetMainOptions()) return main->Get##Name(); \
    return TBase::Get##Name();                                          \
  }
// Writes to the main options (or the own value) and, when pMarks, remembers the change.
#define KIV_MAIN_SET(Type, Name, pMarks)                                 \
  void TGlobalSearchOptions::Set##Name(Type pValue) {                   \
    if (Ref<TGlobalOptions> main = GetMainOptions()) {                  \
      main->Set##Name(pValue);                                          \
      if (pMarks) fGlobalOptionsModified = true;                        \
    } else {                                                            \
      TBase::Set##Name(pValue);                                         \
    }                                                                   \
  }

// Each macro line below becomes a full method. With main options, SetUIStyle calls
// main->SetUIStyle and sets the flag; without them it calls TBase::SetUIStyle and sets none. The
// TBase qualifier switches off virtual dispatch, without which the fallback would call itself
// endlessly.
KIV_MAIN_GET(TUIStyle, UIStyle)
KIV_MAIN_SET(TUIStyle, UIStyle, true)
KIV_MAIN_GET(Ref<IFileTypeGroups>, FileTypes)
KIV_MAIN_GET(Ref<IMail>, Mail)
KIV_MAIN_SET(const Ref<IMail>&, Mail, true)
KIV_MAIN_GET(Ref<ISmtpTransportSettings>, MailTransportSettings)
KIV_MAIN_SET(const Ref<ISmtpTransportSettings>&, MailTransportSettings, true)
KIV_MAIN_GET(Ref<ICdoTransportSettings>, CdoTransportSettings)
KIV_MAIN_SET(const Ref<ICdoTransportSettings>&, CdoTransportSettings, true)
KIV_MAIN_GET(TRenamingConfigurations, RenamingRules)
KIV_MAIN_SET(const TRenamingConfigurations&, RenamingRules, true)
KIV_MAIN_GET(bool, ColorForCompressed)
KIV_MAIN_SET(bool, ColorForCompressed, true)
KIV_MAIN_GET(bool, EnableDragDrop)
using TLogins = Ref<ISimpleDictionary<std::string, std::string>>;
// The alias is needed because the comma in ISimpleDictionary<std::string, std::string> would split
// the type into two macro arguments.
KIV_MAIN_GET(TLogins, UserLogins)
KIV_MAIN_GET(bool, ThemedContextMenus)
KIV_MAIN_SET(bool, ThemedContextMenus, true)
KIV_MAIN_GET(bool, FolderDateBasedOnFilesOnly)
KIV_MAIN_SET(bool, FolderDateBasedOnFilesOnly, true)
KIV_MAIN_SET(bool, ShowFirstRunWizard, true)
KIV_MAIN_GET(int32_t, LineHeight)
KIV_MAIN_SET(int32_t, LineHeight, true)
KIV_MAIN_GET(TContextMenuEntries, ContextMenuEntries)
KIV_MAIN_GET(uint64_t, HierarchicalEnumeratorOptions)
KIV_MAIN_SET(uint64_t, HierarchicalEnumeratorOptions, true)
KIV_MAIN_GET(bool, SaveGoogleDriveToken)
KIV_MAIN_SET(bool, SaveGoogleDriveToken, false)
KIV_MAIN_GET(bool, SendAnonymousUserStatistics)
KIV_MAIN_SET(bool, SendAnonymousUserStatistics, false)

#undef KIV_MAIN_GET
#undef KIV_MAIN_SET

void TGlobalSearchOptions::SetContextMenuEntries(TContextMenuEntries pValue) {
  Ref<TGlobalOptions> main = GetMainOptions();
  if (!main) return TBase::SetContextMenuEntries(pValue);
  // An edited copy only stores the entries; the registry is touched when the global instance
  // receives them.
  if (TKivGlobalOptions::Instance().Get() == static_cast<TKivGlobalOptions*>(this)) ApplyContextMenuEntriesToRegistry(pValue);
  main->SetContextMenuEntries(pValue);
  fGlobalOptionsModified = true;
}

void TGlobalSearchOptions::ApplyContextMenuEntriesToRegistry(TContextMenuEntries pValue) {
  // Does nothing without main options. The second argument makes them apply the entries even when
  // they see no change.
  if (Ref<TGlobalOptions> main = GetMainOptions()) main->ApplyContextMenuEntriesToRegistry(pValue, true);
}

TUILevel TGlobalSearchOptions::GetUILevel() {
  Ref<TGlobalOptions> main = GetMainOptions();
  Ref<IUIOptions> level = main ? main->UILevelOptions() : nullptr;
  // Normal is the answer both without main options and when these have no UI-level set.
  return level ? level->UILevelOfSet() : TUILevel::Normal;
}

void TGlobalSearchOptions::SetUILevel(TUILevel pValue) {
  Ref<TGlobalOptions> main = GetMainOptions();
  // There is no own value to fall back on, so without main options the call has no effect and
  // marks nothing.
  if (!main) return;
  main->SetInternalUILevelOptions(GetUIOptionsForLevel(pValue));
  fGlobalOptionsModified = true;
}

void TGlobalSearchOptions::AddOrSetUserLogin(const std::string& pTargetId, const std::string& pPassword) {
  Ref<TGlobalOptions> main = GetMainOptions();
  // Without main options the login stays in this object, so the early return leaves the flag
  // unset: there is nothing for the destructor to write.
  if (!main) return TBase::AddOrSetUserLogin(pTargetId, pPassword);
  main->AddOrSetUserLogin(pTargetId, pPassword);
  fGlobalOptionsModified = true;
}

void TGlobalSearchOptions::EnableSystemStyleHooks() {
  Ref<TGlobalOptions> main = GetMainOptions();
  if (!main) return TBase::EnableSystemStyleHooks();
  main->EnableSystemStyleHooks();
  // Set after the call returns, so an exception from the main options leaves no mark.
  fGlobalOptionsModified = true;
}

void TGlobalSearchOptions::EnableTaskDialogStyles() {
  Ref<TGlobalOptions> main = GetMainOptions();
  if (!main) return TBase::EnableTaskDialogStyles();
  main->EnableTaskDialogStyles();
  fGlobalOptionsModified = true;
}

bool TGlobalSearchOptions::Windows11ContextMenu() {
  Ref<TGlobalOptions> main = GetMainOptions();
  // A query, so unlike the two methods above it marks no change.
  return main ? main->Windows11ContextMenu() : TBase::Windows11ContextMenu();
}

bool TGlobalSearchOptions::IsSimpleMode() {
  Ref<TGlobalOptions> main = GetMainOptions();
  return main ? main->IsSimpleMode() : TBase::IsSimpleMode();
}

bool TGlobalSearchOptions::IsExpertMode() {
  Ref<TGlobalOptions> main = GetMainOptions();
  return main ? main->IsExpertMode() : TBase::IsExpertMode();
}

bool TGlobalSearchOptions::CreatePortableInstance(const std::string& pDestination) {
  Ref<TGlobalOptions> main = GetMainOptions();
  // Short-circuits to false without main options; otherwise the same object is passed for both
  // option parameters.
  return main && kiv::CreatePortableInstance(*main, *main, pDestination);
}

void TGlobalSearchOptions::DeclareProperties(TRttiClassBuilder<TGlobalSearchOptions>& c) {
  using T = TGlobalSearchOptions;
  c.Property("EmailCheckedItemsOnly", &T::GetEmailCheckedItemsOnly, &T::SetEmailCheckedItemsOnly).Default(false);
  c.Property("EmailExportAllLists", &T::GetEmailExportAllLists, &T::SetEmailExportAllLists).Default(false);
  c.Property("UseSizeOnStorage", [](T& o) { return o.fUseSizeOnStorage; }, &T::SetUseSizeOnStorage).Default(false);
  c.Property("InheritThreadOptions", &T::GetInheritThreadOptions, &T::SetInheritThreadOptions);
  c.Property(
      "DriveListExcludes", [](T& o) { return o.fDriveListExcludes->ToVector(); },
      [](T& o, const std::vector<std::string>& v) {
        // Emptied first, so that reading replaces the paths instead of adding to them. The list
        // object set up by InitializeOptions stays in use.
        o.fDriveListExcludes->Clear();
        o.fDriveListExcludes->AddStrings(v);
      });
  c.Property("ImportExcludeNonExistingPaths", &T::GetImportExcludeNonExistingPaths, &T::SetImportExcludeNonExistingPaths);
  c.Property("LoadViewOptionsFromXML", &T::GetLoadViewOptionsFromXML, &T::SetLoadViewOptionsFromXML);
  c.Property("ViewExpandable", &T::GetViewExpandable, &T::SetViewExpandable);
  // Goes through the setter, so a null read from the file still ends up as an empty container.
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
                     "RenamingRules", "ShowIFilterNotRegisteredWarning", "LastSelectedPath", "EstimatedItemCount", "ReadOnlyMode",
                     "RestrictedMode", "HighlightingMode", "SortBy", "ExportTitle"});
  c.Property("MaximumThreads", &T::GetMaximumThreads, &T::SetMaximumThreads);
  c.Property("EnableNotifications", &T::GetEnableNotifications, &T::SetEnableNotifications);
  c.ReadOnlyProperty("RecentlyUsedFilePaths", [](T& o) { return o.GetRecentlyUsedFilePaths(); });
  // The level belongs to the main options, so it is declared as not stored with the window's own
  // settings.
  c.Property("UILevel", &T::GetUILevel, &T::SetUILevel).Stored(false);
}

KIV_REGISTER_CLASS(TGlobalSearchOptions, TKIVVedoZaredGlobalOptions);

} // namespace kiv
