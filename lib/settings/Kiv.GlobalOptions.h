// The root of every option class: where an option file lies, when it is read and written, the
// machine-wide defaults from the registry while no file exists, the upgrade hook for files of
// another program version, reset, reload, import and export, objects and single properties of
// other components persisted with the options, change batches with notifications, options set by
// name, and the save at exit.
//
// An option class declares its published options in its property table (DeclareProperties) and
// registers itself with KIV_REGISTER_CLASS; the serializer writes what the table lists.
#pragma once

#include "lib/core/Kiv.DateTime.h"
#include "lib/concurrency/Kiv.Generics.Serializable.h"
#include "lib/core/Kiv.Interfaces.Options.h"
#include "lib/core/Kiv.Messages.MessageHandler.h"
#include "lib/settings/Kiv.OptionsSerializer.h"
#include "platform/registry/Kiv.Platform.Registry.h"
#include "lib/core/Kiv.RTTIUtils.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "lib/core/Kiv.Version.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace kiv {

enum class TSaveBeforeDestroy : uint8_t { sbdNever, sbdIntelligent };

// The weight of an options change, lightest first.
enum class TUpdateLevel : uint8_t { ualRepaint, ualQuick, ualFull, ualConfigChanged };

struct TGlobalOptionsConfig {
  std::string XMLFileName;
  uint32_t NumberOfBackupFiles = 0;
  TSaveBeforeDestroy SaveOptionsBeforeDestroy = TSaveBeforeDestroy::sbdIntelligent;
  bool ReadOptionsAfterCreation = false;

  static TGlobalOptionsConfig Create(std::string pXMLFileName, TSaveBeforeDestroy pSaveOptionsBeforeDestroy,
                                     uint32_t pNumberOfBackupFiles, bool pReadOptionsAfterCreation);
  // ("GlobalOptions.config", sbdIntelligent, 0, false).
  static TGlobalOptionsConfig Default();
};

// A property that no command-line switch and no set-by-name may change: it names a file the
// program deletes or a program it starts.
class TKIVNotSettableByNameAttribute : public TCustomAttribute {};
// A count that must be 1 or more: a smaller number set by name is refused.
class TKIVAtLeastOneAttribute : public TCustomAttribute {};
// A number of threads: 1 to ThreadCountLimit(); another number set by name is refused.
class TKIVThreadCountAttribute : public TKIVAtLeastOneAttribute {};
// The most threads one pool of the program may run: four per processor, 24 at least.
int32_t ThreadCountLimit();

// The state of the automatic update check.
class TCheckForUpdateOptions : public TKIVSerializableObject {
public:
  TCheckForUpdateOptions() { Reset(); }
  void Reset();
  // True exactly when all three hold their reset values.
  bool IsEmpty() const;

  double fLatestOnlineVersion = -1.0;
  TDateTime fLastAutomaticCheckForUpdate = 0;
  bool fCheckForUpdatesAutomatically = true;

  static void DeclareProperties(TRttiClassBuilder<TCheckForUpdateOptions>& c);
};

// The dialogs' view of the remembered answers of dialogs the user asked not to show again.
class TDoNotAskAgainStore : public TInterfacedObject, public virtual IDoNotAskAgainList {
public:
  explicit TDoNotAskAgainStore(Ref<TSerializableStringIntDictionary> pDictionary) : fDictionary(std::move(pDictionary)) {}
  bool TryGetValue(const std::string& pUniqueId, TModalResult& pModalResult) override {
    return fDictionary->TryGetValue(pUniqueId, pModalResult);
  }
  void AddOrSetValue(const std::string& pUniqueId, TModalResult pModalResult) override {
    fDictionary->AddOrSetValue(pUniqueId, pModalResult);
  }
  const Ref<TSerializableStringIntDictionary>& Dictionary() const noexcept { return fDictionary; }

private:
  Ref<TSerializableStringIntDictionary> fDictionary;
};

// An object whose geometry is stored at 96 dots per inch: the control's current resolution.
class IControlScaling : public virtual IInterface {
public:
  virtual int32_t GetPixelsPerInch() = 0;
};

// An object persisted with the options under a section of its own.
struct TRegisteredObjectValue {
  std::string Identifier;
  Ref<IInterface> ObjectRef;
  // The object's XML text at registration.
  std::string DefaultValue;

  static TRegisteredObjectValue Create(const std::string& pIdentifier, const Ref<IInterface>& pObjectRef);
  bool Equals(const std::string& pIdentifier, IInterface* pObject) const;
  void ResetToDefaultValue() const;
};

// One property of an object persisted with the options under the identifier.
struct TRegisteredPropertyValue {
  std::string Identifier;
  Ref<IInterface> ObjectRef;
  std::string PropertyName;
  // The property's value at registration.
  TValue DefaultValue;

  // EInvalidArgumentValue when the object's class has no such property.
  static TRegisteredPropertyValue Create(const std::string& pIdentifier, const Ref<IInterface>& pObjectRef,
                                         const std::string& pPropertyName);
  bool Equals(const std::string& pIdentifier, IInterface* pObject, const std::string& pPropertyName) const;
  void ResetToDefaultValue() const;
  bool Read(IOptionsReaderWriter& pReader) const;
  void Write(IOptionsReaderWriter& pWriter) const;
  bool IsDeprecated() const;

private:
  const TRttiProperty* Property() const;
};

// "*" and "?" wildcards, letter case ignored.
bool IdentifierMatchesMask(const std::string& pIdentifier, const std::string& pMask);

// Insertion-ordered lists of registrations.
template <class TEntry>
class TRegisteredList {
public:
  void Assign(const TRegisteredList& pList) { fList = pList.fList; }
  void Clear() { fList.clear(); }
  void Add(const TEntry& pValue) { fList.push_back(pValue); }
  // Every entry whose identifier matches the mask ("*", "?", case ignored) and whose object is
  // pObject (any object when it is empty).
  void Remove(const std::string& pIdentifier, IInterface* pObject) {
    std::erase_if(fList, [&](const TEntry& v) {
      return IdentifierMatchesMask(v.Identifier, pIdentifier) && (!pObject || v.ObjectRef == Ref<IInterface>(pObject));
    });
  }
  void ResetToDefaultValues() const {
    for (const auto& v : fList) v.ResetToDefaultValue();
  }
  const std::vector<TEntry>& Items() const noexcept { return fList; }
  bool IsEmpty() const noexcept { return fList.empty(); }

protected:
  std::vector<TEntry> fList;
};

class TRegisteredObjectList : public TRegisteredList<TRegisteredObjectValue> {
public:
  using TRegisteredList::Add;
  // Adds unless an equal entry exists; true when it added.
  bool Add(const std::string& pIdentifier, const Ref<IInterface>& pObject);
};

class TRegisteredPropertyList : public TRegisteredList<TRegisteredPropertyValue> {
public:
  using TRegisteredList::Add;
  // Builds the value (raising for an unknown property) and adds it unless an equal one exists.
  bool Add(const std::string& pIdentifier, const Ref<IInterface>& pObject, const std::string& pPropertyName);
};

class TKivGlobalOptions;
using TOptionsChangeHandler = std::function<void(TKivGlobalOptions* pSender, TUpdateLevel pUpdateLevel)>;

// The change notification: handlers run in the order they were added.
class TOptionsChangeEvent {
public:
  int Add(TOptionsChangeHandler pHandler);
  void Remove(int pToken);
  void Clear();
  void Invoke(TKivGlobalOptions* pSender, TUpdateLevel pUpdateLevel);
  size_t Count();

private:
  std::mutex fLock;
  int fNextToken = 1;
  std::vector<std::pair<int, TOptionsChangeHandler>> fHandlers;
};

// The class library's property errors of set-by-name.
KIV_DECLARE_EXCEPTION(EPropertyError, Exception)
KIV_DECLARE_EXCEPTION(EPropertyNotFoundError, EPropertyError)
KIV_DECLARE_EXCEPTION(EPropertyConvertError, EPropertyError)

class TKivGlobalOptions : public TInterfacedObject,
                          public virtual IValidate,
                          public virtual IKIVSerializable,
                          public virtual IPersistentName {
public:
  explicit TKivGlobalOptions(IInterface* pOwner = nullptr);
  TKivGlobalOptions(IInterface* pOwner, const TGlobalOptionsConfig& pConfig);
  ~TKivGlobalOptions() override;

  void AfterConstruction() noexcept override;

  // The process-wide object, or empty.
  static Ref<TKivGlobalOptions> Instance();
  // "Software\Kiv Software\" followed by the application title, computed once.
  static std::string DefaultRegPath();
  // "SaveSettings" gives true; "NOGUI", "INSTALL", "UNINSTALL" or "ForgetSettings" false; an
  // application whose main form is not to be shown, or the no-user-interface mode, false.
  static bool CheckIfOptionsShouldBySaved();
  // The options of the class that are stored protected are secrets as switches too: their values
  // are masked wherever a command line is logged. Every options object does this when it is
  // made; the program does it before the first command line is logged.
  static void RegisterSecretOptionSwitches(const TRttiClass* pClass);

  // ---- The component ----
  std::string GetName() const { return fName; }
  void SetName(const std::string& pName) { fName = pName; }
  std::string GetNamePath() override { return fName; }
  IInterface* Owner() const noexcept { return fOwner; }
  virtual void Assign(IInterface* pSource);

  // ---- Location and shape of the store ----
  const std::string& GetXMLFileName() const noexcept { return fXMLFileName; }
  void SetXMLFileName(const std::string& pValue);
  bool SaveAsXML() const noexcept { return !fXMLFileName.empty(); }
  bool GetXMLIndent() const noexcept { return fXMLIndent; }
  void SetXMLIndent(bool pValue);
  int32_t GetNumberOfBackupFiles() const noexcept { return fNumberOfBackupFiles; }
  void SetNumberOfBackupFiles(int32_t pValue);
  bool GetClearCollectionsOnReading() const noexcept { return fClearCollectionsOnReading; }
  void SetClearCollectionsOnReading(bool pValue);
  bool GetRaiseFileWriteError() const noexcept { return fRaiseFileWriteError; }
  void SetRaiseFileWriteError(bool pValue);
  bool GetExclusiveUsage() const noexcept { return fExclusiveUsage; }
  void SetExclusiveUsage(bool pValue);
  HKEY GetRegRootKey() const noexcept { return fRegRootKey; }
  void SetRegRootKey(HKEY pValue);
  const std::string& GetRegPath() const noexcept { return fRegPath; }
  void SetRegPath(const std::string& pValue);
  const std::string& GetRemoteHost() const noexcept { return fRemoteHost; }
  void SetRemoteHost(const std::string& pValue);
  bool GetRemoteConnected();
  TConvertExceptionEvent GetOnConvertException() const { return fOnConvertException; }
  void SetOnConvertException(TConvertExceptionEvent pValue);
  TSaveBeforeDestroy GetSaveOptionsBeforeDestroy() const noexcept { return fSaveOptionsBeforeDestroy; }
  void SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy pValue) { fSaveOptionsBeforeDestroy = pValue; }

  // ---- Versions and state ----
  const TVersion& CurrentVersion() const noexcept { return fCurrentVersion; }
  const TVersion& LastReadVersion() const noexcept { return fLastReadVersion; }
  const TVersion& LastReadAppVersion() const noexcept { return fLastReadAppVersion; }
  // An object that takes over the options another one read takes over that file's version too.
  void SetLastReadAppVersion(const TVersion& pValue) { fLastReadAppVersion = pValue; }
  TDateTime LastReadTime() const noexcept { return fLastReadTime; }
  bool SettingsReseted() const noexcept { return fSettingsReseted; }
  bool Initialized() const noexcept { return fInitialized; }
  TVersion GetCurrentAppVersion();
  // The update check found a newer version than the running program's.
  bool SoftwareIsOutDated();
  const Ref<TCheckForUpdateOptions>& CheckForUpdateOptions() const noexcept { return fCheckForUpdateOptions; }
  const Ref<TSerializableStringIntDictionary>& DoNotAskAgainList() const noexcept { return fDoNotAskAgainList; }
  bool NOGUI() const noexcept { return fNOGUI; }
  virtual void SetNOGUI(bool pValue);
  TMessageLevel GetMessageLevel() const noexcept { return fMessageLevel; }
  void SetMessageLevel(TMessageLevel pValue) { fMessageLevel = pValue; }
  bool GetShowCheckForUpdate() const noexcept { return fShowCheckForUpdate; }
  virtual void SetShowCheckForUpdate(bool pValue);
  bool GetEnableNotifications() const noexcept { return fEnableNotifications; }
  void SetEnableNotifications(bool pValue) { fEnableNotifications = pValue; }
  const std::string& GetAutoInstallerFullPath() const noexcept { return fAutoInstallerFullPath; }
  void SetAutoInstallerFullPath(const std::string& pValue) { fAutoInstallerFullPath = pValue; }
  const std::string& GetAutoInstallerParameters() const noexcept { return fAutoInstallerParameters; }
  void SetAutoInstallerParameters(const std::string& pValue) { fAutoInstallerParameters = pValue; }
  const std::string& GetLastDownloadedInstallerFullPath() const noexcept { return fLastDownloadedInstallerFullPath; }
  void SetLastDownloadedInstallerFullPath(const std::string& pValue) { fLastDownloadedInstallerFullPath = pValue; }
  // The folder whose downloaded installers may be deleted at exit.
  static std::string InstallerDownloadFolder();

  // Published: the user-interface language.
  std::string GetLanguage() const;
  void SetLanguage(const std::string& pValue);

  // ---- Reading and writing ----
  // True when the store held options of this object and they were read.
  virtual bool ReadOptions(bool pReadRegisteredObjects = false);
  virtual void WriteOptions();
  bool WriteOptionsIfIntended();
  // WriteOptions, raising when the file cannot be written (a user who saves must learn of it),
  // whatever the program's setting for silent saves.
  void WriteOptionsOrRaise();
  bool ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix) override {
    return ReadProperties(pReader, pPrefix, true);
  }
  virtual bool ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix, bool pReadRegisteredObjects);
  void WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) override;
  virtual void Reload();
  virtual void ResetToFactorySettings();
  virtual bool ImportFromXML(const std::string& pFullPath);
  void ExportToXML(const std::string& pFullPath);

  // Direct values on the current section of the store.
  bool ReadBool(const std::string& pIdentifier, bool pDefaultValue);
  int32_t ReadInteger(const std::string& pIdentifier, int32_t pDefaultValue);
  std::string ReadString(const std::string& pIdentifier, const std::string& pDefaultValue);
  struct TPoint {
    int32_t X = 0, Y = 0;
    bool operator==(const TPoint&) const = default;
  };
  struct TRect {
    int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
    bool operator==(const TRect&) const = default;
  };
  TPoint ReadPoint(const std::string& pIdentifier, const TPoint& pDefaultValue);
  TRect ReadRect(const std::string& pIdentifier, const TRect& pDefaultValue);
  void WriteBool(const std::string& pIdentifier, bool pValue);
  void WriteInteger(const std::string& pIdentifier, int32_t pValue);
  void WriteString(const std::string& pIdentifier, const std::string& pValue);
  void WritePoint(const std::string& pIdentifier, const TPoint& pValue);
  void WriteRect(const std::string& pIdentifier, const TRect& pValue);

  // Objects in sections (see the placement rule in the .cpp).
  void WriteObject(IInterface* pObject, const std::string& pSection, const std::string& pObjectName,
                   IOptionsReaderWriter* pWriter = nullptr);
  bool ReadObject(IInterface* pObject, const std::string& pSection, const std::string& pObjectName,
                  IOptionsReaderWriter* pReader = nullptr);
  bool ReadObjectProperty(IInterface* pObject, const std::string& pPropertyName);

  // Objects to and from XML files and texts.
  static void WriteObjectToXML(IInterface* pObject, const std::string& pFullPath);
  // EFOpenError "File not found: %s" for a missing file.
  static void ReadObjectFromXML(IInterface* pObject, const std::string& pFullPath);
  static void ReadObjectPropertyFromXML(IInterface* pObject, const std::string& pPropertyName,
                                        const std::string& pFullPath);
  static std::string WriteObjectToXMLString(IInterface* pObject);
  static std::string WriteObjectPropertyToXMLString(IInterface* pObject, const std::string& pPropertyName);
  static bool ReadObjectFromXMLString(IInterface* pObject, const std::string& pXMLString);
  static bool ReadObjectPropertyFromXMLString(IInterface* pObject, const std::string& pPropertyName,
                                              const std::string& pXMLString);
  // The registered class of that name, or nullptr (logged).
  static const TRttiClass* FindPersitentClass(const std::string& pClassName);

  // ---- Registration ----
  void RegisterObject(const Ref<IInterface>& pObject, const std::string& pIdentifier);
  void UnregisterObject(const std::string& pIdentifier, bool pDeleteFromXML, IInterface* pObject = nullptr);
  IInterface* GetRegisteredObject(const std::string& pIdentifier) const;
  void RegisterProperty(const Ref<IInterface>& pObject, const std::string& pPropertyName,
                        const std::string& pIdentifier = {});
  void UnregisterProperty(const std::string& pIdentifier, bool pDeleteFromXML);
  void UnregisterProperty(IInterface* pObject, const std::string& pIdentifier, bool pDeleteFromXML);
  void DiscardRegisteredObjects();
  const TRegisteredObjectList& RegisteredObjects() const noexcept { return fRegisteredObjects; }
  const TRegisteredPropertyList& RegisteredProperties() const noexcept { return fRegisteredProperties; }

  // ---- Changes ----
  void BeginUpdate();
  void EndUpdate();
  virtual void Changed(TUpdateLevel pUpdateLevel);
  TOptionsChangeEvent& OnChange() { return fOnChange; }
  int32_t UpdateCount() const noexcept { return fUpdateCount.load(); }
  template <class T>
  void SetOptionValue(T& pField, const T& pValue, TUpdateLevel pUpdateLevel) {
    if (pField == pValue) return;
    pField = pValue;
    Changed(pUpdateLevel);
  }

  // ---- Properties by name ----
  // pPreferStrings: enumerations and sets as their names.
  TValue GetProperty(const std::string& pPropertyName, bool pPreferStrings);
  // pPath "Name", or "Object\Name" for an option of an object-valued option. The text is
  // converted by the property's type. Raises EPropertyNotFoundError, EPropertyConvertError, or
  // EPropertyError for an option that may not be set by name.
  void SetPropertyValue(const std::string& pPath, const std::string& pValue);
  bool TrySetPropertyValue(const std::string& pPath, const std::string& pValue, bool pShowErrorDialogs);
  // The error dialog of TrySetPropertyValue (type error, a Close button).
  static void ShowSettingError(const std::string& pMessage);

  // ---- Validation ----
  bool IsValid() override;
  std::string ErrorMessage() override;

  // ---- Hooks of derived classes ----
  virtual void InitializeOptions();
  virtual void FinalizeOptions();
  virtual void UpgradeOptions(const TVersion& pOldAppVersion);
  virtual void EnableSystemStyleHooks() {}
  virtual void EnableTaskDialogStyles() {}

  IOptionsReaderWriter& GetOptionsWriter();
  // The cached reader/writer, or, while no option file exists, a fresh reader of the machine
  // defaults.
  Ref<IOptionsReaderWriter> GetOptionsReader();
  void DropOptionsReaderWriter() { fOptionsReaderWriter = nullptr; }
  bool HasOptionsReaderWriter() const noexcept { return static_cast<bool>(fOptionsReaderWriter); }

  static void DeclareProperties(TRttiClassBuilder<TKivGlobalOptions>& c);

protected:
  void BeforeDestruction() override;
  virtual Ref<IOptionsReaderWriter> CreateOptionsReaderWriter();
  // Called once the options are constructed; nothing in this class.
  void SetInitializeAfterCreate(bool pValue) { fInitializeAfterCreate = pValue; }
  // The version of this class's options, written to the file; set by InitializeOptions.
  void SetCurrentVersion(const TVersion& pValue) { fCurrentVersion = pValue; }
  // Makes this object the process-wide one that Instance answers.
  void MakeGlobalInstance();

  bool fNOGUI = false;

private:
  void Construct(IInterface* pOwner, const TGlobalOptionsConfig& pConfig);
  void DeleteDownloadedInstaller();
  void StartAutoInstaller();
  void SetPropertyFromText(IInterface* pObject, const TRttiProperty* pProperty, const std::string& pPath,
                           const std::string& pValue);

  std::string fName;
  Ref<IOptionsReaderWriter> fOptionsReaderWriter;
  bool fClearCollectionsOnReading = false;
  bool fReadOptionsAfterCreate = false;
  TSaveBeforeDestroy fSaveOptionsBeforeDestroy = TSaveBeforeDestroy::sbdIntelligent;
  bool fXMLIsDirty = false;
  bool fInitialized = false;
  std::atomic<int32_t> fUpdateCount{0};
  std::atomic<uint8_t> fHighestUpdateLevel{0};
  HKEY fRegRootKey = HKEY::HKEY_CURRENT_USER;
  std::string fRegPath;
  std::string fRemoteHost;
  std::string fXMLFileName;
  bool fXMLIndent = true;
  int32_t fNumberOfBackupFiles = 0;
  TRegisteredObjectList fRegisteredObjects;
  TRegisteredPropertyList fRegisteredProperties;
  bool fSettingsReseted = false;
  bool fExclusiveUsage = false;
  bool fRaiseFileWriteError = false;
  // While a file the user named is read: a damaged one is reported, never copied.
  bool fImporting = false;
  TVersion fLastReadVersion = TVersion::Invalid();
  TVersion fLastReadAppVersion = TVersion::Invalid();
  TVersion fCurrentAppVersion = TVersion::Invalid();
  TDateTime fLastReadTime = 0;
  TConvertExceptionEvent fOnConvertException;
  TOptionsChangeEvent fOnChange;
  Ref<TCheckForUpdateOptions> fCheckForUpdateOptions;
  TMessageLevel fMessageLevel = TMessageLevel::mlSilent;
  Ref<TSerializableStringIntDictionary> fDoNotAskAgainList;
  Ref<TDoNotAskAgainStore> fDoNotAskAgainStore;
  std::string fLastValidationMessage;
  bool fRequiresValidation = true;
  std::string fAutoInstallerFullPath;
  std::string fAutoInstallerParameters;
  std::string fLastDownloadedInstallerFullPath;
  bool fShowCheckForUpdate = true;
  bool fEnableNotifications = true;
  bool fInitializeAfterCreate = true;
  IInterface* fOwner = nullptr;
  TVersion fCurrentVersion = TVersion::Create(2, 0, 0, 0);
};

} // namespace kiv
