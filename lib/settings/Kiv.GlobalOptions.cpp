/*
 * Holds a program's options, reads them from an XML file and writes them back. Construct stores
 * the configuration and claims the process-wide instance if there is none; AfterConstruction then
 * sets the defaults, reads the file and fires the command line's first moment, and
 * BeforeDestruction saves. Published properties, registered objects and registered properties all
 * go through one reader-writer, made on demand and dropped when a setting it was built with
 * changes. Changes inside BeginUpdate and EndUpdate reach the change handlers as one event with
 * the highest level. Options set by name go from text to the property's type first.
 */
#include "lib/settings/Kiv.GlobalOptions.h"

#include "lib/settings/Kiv.OptionsSerializer.h"

#include "lib/core/Kiv.Application.h"
#include "lib/settings/Kiv.ApplicationHelper.h"
#include "lib/core/Kiv.CommandLine.h"
#include "lib/settings/Kiv.CommandLineParser.Switches.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Files.h"
#include "lib/core/Kiv.Format.h"
#include "lib/settings/Kiv.IO.Files.Temporary.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.Process.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/settings/Kiv.RegUtils.h"
#include "lib/settings/Kiv.Settings.Diagnostics.h"
#include "lib/settings/Kiv.Settings.Files.h"
#include "lib/core/Kiv.StringUtils.h"
#include "shell/namespace/Shell_Win32.h"
#include "lib/settings/Kiv.Streams.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "lib/settings/Kiv.XMLUtils.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <mutex>
#include <thread>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {

// hardware_concurrency may return 0 when the count is unknown; it is then taken as 1. Up to 6
// processors give 24, and 16 give 64.
int32_t ThreadCountLimit() {
  // Slow sources (network ranges) wait more than they compute, so the bound leaves room above
  // the processor count; thousands of threads only thrash.
  const auto processors = static_cast<int32_t>(std::max(1u, std::thread::hardware_concurrency()));
  return std::max(24, 4 * processors);
}

KIV_REGISTER_CLASS(TCheckForUpdateOptions, TKIVSerializableObject);
KIV_REGISTER_CLASS(TKivGlobalOptions, void);

namespace {

// Holds no reference. Comparing it with this needs no lock, but turning it into a reference does.
std::atomic<TKivGlobalOptions*> gGlobalOptionsInstance{nullptr};
// Held while the instance is set, cleared or referenced: the last reference may go on another
// thread, and until the destructor clears the pointer the object's memory stays valid.
std::mutex gGlobalOptionsInstanceLock;
// Until its construction is through the instance is handed only to the thread constructing it,
// whose reading of the file asks for it; other threads would read fields still being written.
bool gInstanceConstructed = false;
// Has a meaning only while gInstanceConstructed is false; both are written under the instance
// lock.
std::thread::id gConstructingThread;

// The section for registered objects that came without an identifier.
constexpr const char* kRegisteredObjects = "RegisteredObjects";
// Pixel measures, stored as if the screen had 96 pixels per inch and scaled on reading and
// writing.
const char* const kScaledPropertyNames[] = {"Width", "Height", "Left", "Right", "Top", "Bottom", "OpenedWidth"};

// The process-wide facts that ask the options: where the option file lies (portable copies) and
// whether the update check found a newer version.
const bool gProvidersInstalled = [] {
  // Both providers ask for the instance on each call instead of keeping it. Without one, or while
  // another thread is still constructing it, they answer with an empty path and with false.
  TSystem::SetOptionsFileProvider([] {
    Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance();
    return options ? options->GetXMLFileName() : std::string();
  });
  TProductInfo::SetOutDatedProvider([] {
    Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance();
    return options && options->SoftwareIsOutDated();
  });
  return true;
}();

// Closes a change batch also when an exception passes.
class TBatch {
public:
  explicit TBatch(TKivGlobalOptions& pOptions) : fOptions(pOptions) { fOptions.BeginUpdate(); }
  TBatch(const TBatch&) = delete;
  TBatch& operator=(const TBatch&) = delete;
  ~TBatch() {
    try {
      // Closing the outermost batch runs the change handlers here. An exception that left a
      // destructor would end the program, so it stops at the catch.
      fOptions.EndUpdate();
    } catch (...) {
      // A failing change handler must not replace the error that ends the batch.
    }
  }

private:
  TKivGlobalOptions& fOptions;
};

void ShowOptionsError(const std::string& pMessage) {
  TDialog::ShowError(pMessage, TKivDialogType::dtError, TKivDialogButtons{TKivDialogButton::dbClose},
                     TKivDialogResult::drClose);
}

bool IsScaledProperty(const std::string& pName) {
  for (const char* n : kScaledPropertyNames)
    if (pName == n) return true;
  return false;
}

// 0 stands for an object without scaling; the callers then leave its measures as they are.
int32_t PixelsPerInch(IInterface* pObject) {
  auto* scaling = dynamic_cast<IControlScaling*>(pObject);
  return scaling ? scaling->GetPixelsPerInch() : 0;
}

// Accepts a whole number only: blanks around it are cut off, and a leading plus is skipped by hand
// because from_chars does not take one. "12abc" and numbers beyond 64 bits return false. pValue
// may have changed by then ("12abc" leaves 12), so use it only after true.
bool ParseInt64(std::string_view pText, int64_t& pValue) {
  std::string text = Trim(pText);
  const char* begin = text.data();
  const char* end = text.data() + text.size();
  if (begin != end && *begin == '+') ++begin;
  if (begin == end) return false;
  auto [ptr, ec] = std::from_chars(begin, end, pValue);
  return ec == std::errc() && ptr == end;
}

// The range follows from the name of the type: a Byte takes 255 and refuses 256. A name not listed
// here gets the range of a signed 32-bit number.
bool IntegerRange(const std::string& pTypeName, int64_t& pMin, int64_t& pMax) {
  if (pTypeName == "Cardinal") {
    pMin = 0;
    pMax = std::numeric_limits<uint32_t>::max();
  } else if (pTypeName == "SmallInt") {
    pMin = std::numeric_limits<int16_t>::min();
    pMax = std::numeric_limits<int16_t>::max();
  } else if (pTypeName == "Word") {
    pMin = 0;
    pMax = std::numeric_limits<uint16_t>::max();
  } else if (pTypeName == "Byte") {
    pMin = 0;
    pMax = std::numeric_limits<uint8_t>::max();
  } else {
    pMin = std::numeric_limits<int32_t>::min();
    pMax = std::numeric_limits<int32_t>::max();
  }
  return true;
}

// The name is tried before the number. An enumeration with three names takes "0" to "2" and
// refuses "3" and "-1", so no ordinal without a name gets through.
bool TextToOrdinalOfEnum(const TRttiType* pType, const std::string& pText, int64_t& pOrdinal) {
  std::string text = Trim(pText);
  if (pType->TryOrdinalOf(text, pOrdinal)) return true;
  return ParseInt64(text, pOrdinal) && pOrdinal >= 0 && pOrdinal < static_cast<int64_t>(pType->EnumNames.size());
}

// The text as a value of the property's type; false when it is none.
bool ConvertText(const TRttiType* pType, const std::string& pText, TValue& pValue) {
  // pValue is assigned only just before true is returned, so a failed conversion leaves the
  // caller's value alone.
  switch (pType->Kind) {
  case TTypeKind::tkInteger: {
    int64_t v = 0, lo = 0, hi = 0;
    IntegerRange(pType->Name, lo, hi);
    if (!ParseInt64(pText, v) || v < lo || v > hi) return false;
    pValue = TValue(pType, v);
    return true;
  }
  case TTypeKind::tkInt64: {
    int64_t v = 0;
    if (!ParseInt64(pText, v)) return false;
    pValue = TValue(pType, v);
    return true;
  }
  case TTypeKind::tkChar: {
    // Counts bytes, so a character that takes two or more bytes in UTF-8 is refused. The text is
    // not trimmed: a single blank is a valid value.
    if (pText.size() != 1) return false;
    pValue = TValue(pType, static_cast<int64_t>(static_cast<uint8_t>(pText[0])));
    return true;
  }
  case TTypeKind::tkWChar: {
    std::u16string units = Utf8ToUtf16(pText);
    // One UTF-16 unit is needed: "é" passes, while a character beyond U+FFFF takes a surrogate
    // pair and is refused.
    if (units.size() != 1) return false;
    pValue = TValue(pType, static_cast<int64_t>(units[0]));
    return true;
  }
  case TTypeKind::tkEnumeration: {
    // Booleans share the kind of the enumerations and need their own branch first. A number other
    // than 0 counts as true, so "5" is stored as 1; words other than True and False are refused.
    if (TRTTI::PropertyIsBoolean(pType)) {
      std::string text = Trim(pText);
      int64_t number = 0;
      if (SameText(text, "True"))
        pValue = TValue(pType, int64_t{1});
      else if (SameText(text, "False"))
        pValue = TValue(pType, int64_t{0});
      else if (ParseInt64(text, number))
        pValue = TValue(pType, static_cast<int64_t>(number != 0));
      else
        return false;
      return true;
    }
    int64_t ordinal = 0;
    if (!TextToOrdinalOfEnum(pType, pText, ordinal)) return false;
    pValue = TValue(pType, ordinal);
    return true;
  }
  case TTypeKind::tkFloat: {
    double d = 0;
    TDateTime dt = 0;
    std::string text = Trim(pText);
    // Only the decimal separator is taken from the user's settings. Where it is a comma, "1,5" is
    // read as 1.5. Numbers are tried before dates, so a text that is both is taken as a number.
    TFormatSettings locale;
    locale.DecimalSeparator = GetLocaleFormatSettings().DecimalSeparator;
    if (TryOptionTextToFloat(text, d) || TryStrToFloat(text, d, locale)) {
      pValue = TValue(pType, d);
      return true;
    }
    // Date-time options take a date, a time or both in the user's format.
    if (TryStrToDateTime(text, dt)) {
      pValue = TValue(pType, dt);
      return true;
    }
    return false;
  }
  case TTypeKind::tkString:
    pValue = TValue(pType, pText);
    return true;
  case TTypeKind::tkSet: {
    std::string text = Trim(pText);
    // A set is given as its mask or as a list in brackets. With the elements A, B, C and D,
    // "[B,D]" gives 2 + 8 = 10, the same as the text "10", and "[]" gives 0. A text that begins
    // with a bracket leaves the mask at 0, on which the loop below builds.
    int64_t mask = 0;
    if (ParseInt64(text, mask)) {
      if (mask < 0) return false;
    } else {
      if (text.size() < 2 || text.front() != '[' || text.back() != ']' || !pType->ElementType) return false;
      std::vector<std::string> names;
      SplitTrimmedInto(text.substr(1, text.size() - 2), names, ",", false);
      for (const auto& name : names) {
        if (name.empty()) continue;
        int64_t ordinal = 0;
        // The mask has 64 bits; a shift by 64 or more would be undefined. Elements may be given by
        // number as well as by name.
        if (!TextToOrdinalOfEnum(pType->ElementType, name, ordinal) || ordinal >= 64) return false;
        mask |= int64_t(1) << ordinal;
      }
    }
    pValue = TValue(pType, mask);
    return true;
  }
  case TTypeKind::tkRecord: {
    TGUID guid;
    // TGUID is the only record that can be given as text.
    if (!SameText(pType->Name, "TGUID") || !TGUID::TryParse(Trim(pText), guid)) return false;
    pValue = TValue::From(guid);
    return true;
  }
  default:
    return false;
  }
}

// The reverse of the bracket form in ConvertText: with the elements A, B, C and D the mask 10
// gives "[B,D]". Without an element type the result is "[]". The bound of 64 keeps the shift
// within the mask.
std::string SetText(const TRttiType* pType, int64_t pMask) {
  std::string text = "[";
  for (size_t i = 0; pType->ElementType && i < pType->ElementType->EnumNames.size() && i < 64; ++i) {
    if (!(pMask & (int64_t(1) << i))) continue;
    if (text.size() > 1) text += ",";
    text += pType->ElementType->EnumNames[i];
  }
  return text + "]";
}

const TRttiClass* GlobalOptionsClassOf(IInterface* pObject) { return pObject ? TRttiRegistry::FindClassOf(pObject) : nullptr; }

// An object that does not implement IValidate counts as valid. pMessage is set only on failure.
bool ObjectFails(IInterface* pObject, std::string& pMessage) {
  auto* validate = dynamic_cast<IValidate*>(pObject);
  if (!validate || validate->IsValid()) return false;
  pMessage = validate->ErrorMessage();
  return true;
}

// Only objects can fail; plain values are not examined.
bool ValueFails(const TValue& pValue, std::string& pMessage) {
  if (pValue.Kind() != TTypeKind::tkClass && pValue.Kind() != TTypeKind::tkInterface) return false;
  return ObjectFails(pValue.AsInterface().Get(), pMessage);
}

} // namespace

// ---- Configuration ----------------------------------------------------------------------------

TGlobalOptionsConfig TGlobalOptionsConfig::Create(std::string pXMLFileName, TSaveBeforeDestroy pSaveOptionsBeforeDestroy,
                                                  uint32_t pNumberOfBackupFiles, bool pReadOptionsAfterCreation) {
  TGlobalOptionsConfig c;
  c.XMLFileName = std::move(pXMLFileName);
  c.SaveOptionsBeforeDestroy = pSaveOptionsBeforeDestroy;
  c.NumberOfBackupFiles = pNumberOfBackupFiles;
  c.ReadOptionsAfterCreation = pReadOptionsAfterCreation;
  return c;
}

TGlobalOptionsConfig TGlobalOptionsConfig::Default() {
  // The bare file name is given its folder by SetXMLFileName. The options are not read by
  // themselves: the owner calls ReadOptions or sets the flag in a configuration of its own.
  return Create("GlobalOptions.config", TSaveBeforeDestroy::sbdIntelligent, 0, false);
}

// ---- Update-check state -----------------------------------------------------------------------

void TCheckForUpdateOptions::Reset() {
  fLatestOnlineVersion = -1.0;
  fLastAutomaticCheckForUpdate = 0;
  fCheckForUpdatesAutomatically = true;
}

// Must test for the same defaults that Reset sets: WriteOptions leaves the whole element out when
// this is true. The exact comparison works because -1.0 has an exact binary form.
bool TCheckForUpdateOptions::IsEmpty() const {
  return fLatestOnlineVersion == -1.0 && fLastAutomaticCheckForUpdate == 0 && fCheckForUpdatesAutomatically;
}

void TCheckForUpdateOptions::DeclareProperties(TRttiClassBuilder<TCheckForUpdateOptions>& c) {
  c.Property("LatestOnlineVersion", &TCheckForUpdateOptions::fLatestOnlineVersion);
  c.Property("LastAutomaticCheckForUpdate", &TCheckForUpdateOptions::fLastAutomaticCheckForUpdate);
  c.Property("CheckForUpdatesAutomatically", &TCheckForUpdateOptions::fCheckForUpdatesAutomatically);
}

// ---- Registrations ----------------------------------------------------------------------------

TRegisteredObjectValue TRegisteredObjectValue::Create(const std::string& pIdentifier, const Ref<IInterface>& pObjectRef) {
  TRegisteredObjectValue v;
  v.Identifier = pIdentifier;
  v.ObjectRef = pObjectRef;
  // The snapshot is taken at registration, before RegisterObject reads the stored values into the
  // object, so it holds what the program itself had set.
  v.DefaultValue = TKivGlobalOptions::WriteObjectToXMLString(pObjectRef.Get());
  return v;
}

bool TRegisteredObjectValue::Equals(const std::string& pIdentifier, IInterface* pObject) const {
  return SameText(Identifier, pIdentifier) && ObjectRef == Ref<IInterface>(pObject);
}

void TRegisteredObjectValue::ResetToDefaultValue() const {
  TKivGlobalOptions::ReadObjectFromXMLString(ObjectRef.Get(), DefaultValue);
}

TRegisteredPropertyValue TRegisteredPropertyValue::Create(const std::string& pIdentifier,
                                                          const Ref<IInterface>& pObjectRef,
                                                          const std::string& pPropertyName) {
  TRegisteredPropertyValue v;
  v.Identifier = pIdentifier;
  v.ObjectRef = pObjectRef;
  v.PropertyName = pPropertyName;
  // Checked before the entry exists, so a misspelt property name fails at registration and not at
  // the first save.
  const TRttiProperty* p = v.Property();
  if (!p || !p->IsReadable())
    throw EInvalidArgumentValue("Property " + pIdentifier +
                                " not found. Please make sure that the property is published or inlcuded in RTTI "
                                "information.");
  v.DefaultValue = p->GetValue(pObjectRef.Get());
  return v;
}

// Looked up by name on each call; null for an object without a registered class and for an unknown
// property, so callers check it.
const TRttiProperty* TRegisteredPropertyValue::Property() const {
  const TRttiClass* cls = GlobalOptionsClassOf(ObjectRef.Get());
  return cls ? cls->FindProperty(PropertyName) : nullptr;
}

bool TRegisteredPropertyValue::Equals(const std::string& pIdentifier, IInterface* pObject,
                                      const std::string& pPropertyName) const {
  return SameText(Identifier, pIdentifier) && SameText(PropertyName, pPropertyName) &&
         ObjectRef == Ref<IInterface>(pObject);
}

void TRegisteredPropertyValue::ResetToDefaultValue() const {
  const TRttiProperty* p = Property();
  // A property without a setter and an empty default are left as they are.
  if (p && p->IsWritable() && !DefaultValue.IsEmpty()) p->SetValue(ObjectRef.Get(), DefaultValue);
}

bool TRegisteredPropertyValue::IsDeprecated() const {
  return TRTTI::FindAttribute<TKIVDeprecatedAttribute>(Property(), true) != nullptr;
}

bool TRegisteredPropertyValue::Read(IOptionsReaderWriter& pReader) const {
  const TRttiProperty* p = Property();
  if (!p || !p->IsReadable()) return false;
  TValue value = p->GetValue(ObjectRef.Get());
  // Ends here when nothing was stored. Scaling the current value all the same would enlarge it
  // with every read.
  if (!ReadOptionValue(pReader, p->PropertyType(), p, value, ObjectRef.Get(), Identifier)) return false;
  // The stored measure belongs to 96 pixels per inch and is set once more, scaled: a width of 200
  // becomes 200 * 144 / 96 = 300 on an object with 144. At 96, or without scaling, the value stays
  // as read.
  int32_t ppi = PixelsPerInch(ObjectRef.Get());
  if (ppi > 0 && ppi != 96 && IsScaledProperty(PropertyName) && p->IsWritable() && value.TypeInfo() &&
      value.TypeInfo()->IsOrdinal()) {
    int64_t scaled = std::llround(static_cast<double>(value.AsOrdinal()) * ppi / 96.0);
    p->SetValue(ObjectRef.Get(), TValue(value.TypeInfo(), scaled));
  }
  return true;
}

void TRegisteredPropertyValue::Write(IOptionsReaderWriter& pWriter) const {
  const TRttiProperty* p = Property();
  if (!p || !p->IsReadable()) return;
  TValue value = p->GetValue(ObjectRef.Get());
  // Converts back to 96 pixels per inch before storing. At 120, a width of 101 gives 80.8 and is
  // stored as 81; reading gives 101.25 and so 101 again, so the size does not creep from run to
  // run.
  int32_t ppi = PixelsPerInch(ObjectRef.Get());
  if (ppi > 0 && ppi != 96 && IsScaledProperty(PropertyName) && value.TypeInfo() && value.TypeInfo()->IsOrdinal())
    value = TValue(value.TypeInfo(), static_cast<int64_t>(std::llround(static_cast<double>(value.AsOrdinal()) * 96.0 / ppi)));
  WriteOptionValue(pWriter, p, p->PropertyType(), value, ObjectRef.Get(), Identifier);
}

bool IdentifierMatchesMask(const std::string& pIdentifier, const std::string& pMask) {
  return PathMatchesMask(pIdentifier, pMask);
}

// The pair of identifier and object must be new; the same object may stand under a second
// identifier. A repeated pair keeps the default values of its first registration.
bool TRegisteredObjectList::Add(const std::string& pIdentifier, const Ref<IInterface>& pObject) {
  for (const auto& v : fList)
    if (v.Equals(pIdentifier, pObject.Get())) return false;
  fList.push_back(TRegisteredObjectValue::Create(pIdentifier, pObject));
  return true;
}



bool TRegisteredPropertyList::Add(const std::string& pIdentifier, const Ref<IInterface>& pObject,
                                  const std::string& pPropertyName) {
  // Made before the search for duplicates, so an unknown property raises its error in each case.
  TRegisteredPropertyValue value = TRegisteredPropertyValue::Create(pIdentifier, pObject, pPropertyName);
  for (const auto& v : fList)
    if (v.Equals(pIdentifier, pObject.Get(), pPropertyName)) return false;
  fList.push_back(std::move(value));
  return true;
}



// ---- Change event -----------------------------------------------------------------------------

int TOptionsChangeEvent::Add(TOptionsChangeHandler pHandler) {
  // The token identifies the handler for Remove. Numbers are not given out again after a removal,
  // so an old token cannot hit a newer handler.
  std::lock_guard g(fLock);
  int token = fNextToken++;
  fHandlers.emplace_back(token, std::move(pHandler));
  return token;
}

void TOptionsChangeEvent::Remove(int pToken) {
  std::lock_guard g(fLock);
  std::erase_if(fHandlers, [pToken](const auto& h) { return h.first == pToken; });
}

void TOptionsChangeEvent::Clear() {
  std::lock_guard g(fLock);
  fHandlers.clear();
}

// The handlers are called from a copy and without the lock, so they may add or remove handlers
// themselves. One that is removed during the round is still called in it, and an exception from
// one keeps the later ones from being called.
void TOptionsChangeEvent::Invoke(TKivGlobalOptions* pSender, TUpdateLevel pUpdateLevel) {
  std::vector<std::pair<int, TOptionsChangeHandler>> handlers;
  {
    std::lock_guard g(fLock);
    handlers = fHandlers;
  }
  for (auto& h : handlers) h.second(pSender, pUpdateLevel);
}

size_t TOptionsChangeEvent::Count() {
  std::lock_guard g(fLock);
  return fHandlers.size();
}

// ---- Construction -----------------------------------------------------------------------------

TKivGlobalOptions::TKivGlobalOptions(IInterface* pOwner) { Construct(pOwner, TGlobalOptionsConfig::Default()); }

TKivGlobalOptions::TKivGlobalOptions(IInterface* pOwner, const TGlobalOptionsConfig& pConfig) {
  Construct(pOwner, pConfig);
}

void TKivGlobalOptions::Construct(IInterface* pOwner, const TGlobalOptionsConfig& pConfig) {
  (void)gProvidersInstalled;
  fInitialized = false;
  fOwner = pOwner;
  SetXMLFileName(pConfig.XMLFileName);
  fRequiresValidation = true;
  fNumberOfBackupFiles = static_cast<int32_t>(pConfig.NumberOfBackupFiles);
  fReadOptionsAfterCreate = pConfig.ReadOptionsAfterCreation;
  fSaveOptionsBeforeDestroy = pConfig.SaveOptionsBeforeDestroy;
  // Only an options object constructed while there is no instance becomes the instance. Further
  // ones, such as the helpers that WriteObjectToXML makes, find the pointer set and leave it
  // alone.
  TKivGlobalOptions* expected = nullptr;
  std::lock_guard<std::mutex> guard(gGlobalOptionsInstanceLock);
  if (gGlobalOptionsInstance.compare_exchange_strong(expected, this)) {
    // Closes Instance to other threads until AfterConstruction is through.
    gInstanceConstructed = false;
    gConstructingThread = std::this_thread::get_id();
    TDebug::LogMessageAndException(
        "Creating TKivGlobalOptions, setting fInstance to self because it was not assigned before", nullptr);
  }
}

// Completes the object in a fixed order: fields, command line registrations, defaults, stored
// values, then the actions of the command line. As it must not throw, errors are logged here, and
// the object counts as initialized after them too.
void TKivGlobalOptions::AfterConstruction() noexcept {
  try {
    fRegRootKey = HKEY::HKEY_CURRENT_USER;
    fRegPath = DefaultRegPath();
    fName = "GlobalOptions";
    fXMLIndent = true;
    fClearCollectionsOnReading = false;
    fOptionsReaderWriter = nullptr;
    fLastReadVersion = TVersion::Invalid();
    fLastReadAppVersion = TVersion::Invalid();
    fCurrentAppVersion = TVersion::Invalid();
    fCurrentVersion = TVersion::Create(2, 0, 0, 0);
    fOnConvertException = nullptr;
    fExclusiveUsage = false;
    fRaiseFileWriteError = false;

    Ref<TKivCommandLineParser> parser = TKivCommandLineParser::GetInstance();
    parser->RegisterParametersToIgnore({"SaveSettings", "ForgetSettings"}, false);
    parser->RegisterParametersToIgnore({"Language"}, true);
    RegisterSecretOptionSwitches(GlobalOptionsClassOf(static_cast<IValidate*>(this)));

    // The defaults come before the file, so that an option missing from the file has its default
    // and the objects to be read into exist.
    if (fInitializeAfterCreate) InitializeOptions();
    if (fReadOptionsAfterCreate) ReadOptions(false);
    fInitialized = true;
    // Fired last, so that what runs at this moment finds the options already read. A result other
    // than 0 becomes the exit code of the program.
    if (int code = parser->FireMoment(TTimeMoment::tmInitialize); code != 0) SetExitCode(static_cast<uint32_t>(code));
  } catch (const ECommandLineParserCriticalException& e) {
    fInitialized = true;
    SetExitCode(static_cast<uint32_t>(e.ExitCode()));
    LogSettingsMessageError(e.Message());
  } catch (const std::exception& e) {
    fInitialized = true;
    LogEventError(Format("The options could not be set up: %s", {std::string(e.what())}));
  }
  {
    // Reached after an error as well, since the handlers above do not rethrow; otherwise other
    // threads would get no instance for the rest of the run.
    std::lock_guard<std::mutex> guard(gGlobalOptionsInstanceLock);
    if (gGlobalOptionsInstance.load() == this) gInstanceConstructed = true;
  }
  TInterfacedObject::AfterConstruction();
}

TKivGlobalOptions::~TKivGlobalOptions() {
  TDebug::LogMessageAndException("Entering TKivGlobalOptions destructor", nullptr);
  fRegisteredObjects.Clear();
  fRegisteredProperties.Clear();
  fOnChange.Clear();
  TKivGlobalOptions* self = this;
  bool wasInstance;
  {
    std::lock_guard<std::mutex> guard(gGlobalOptionsInstanceLock);
    // Clears the pointer only if it still names this object; after MakeGlobalInstance on another
    // one it stays.
    wasInstance = gGlobalOptionsInstance.compare_exchange_strong(self, nullptr);
  }
  if (wasInstance) TDebug::LogMessageAndException("Destroying TKivGlobalOptions, setting fInstance to nil", nullptr);
  // Started last, after BeforeDestruction has dealt with saving the options.
  StartAutoInstaller();
}

Ref<TKivGlobalOptions> TKivGlobalOptions::Instance() {
  std::lock_guard<std::mutex> guard(gGlobalOptionsInstanceLock);
  TKivGlobalOptions* p = gGlobalOptionsInstance.load();
  if (!p) return nullptr;
  // The constructing thread passes, since reading the file asks for the instance; any other gets
  // nothing and must cope with an empty result.
  if (!gInstanceConstructed && gConstructingThread != std::this_thread::get_id()) return nullptr;
  // Fails once the last reference is gone. Adopt takes over the count just added; an ordinary Ref
  // would add a second one and the object would not be freed.
  if (p->TryAddRef()) return Ref<TKivGlobalOptions>::Adopt(p);
  // What its own destruction runs (saving the file, the subclasses' clean-up) still sees it.
  return p->IsBeingDestroyedOnThisThread() ? Ref<TKivGlobalOptions>(p) : nullptr;
}

// Replaces the instance whatever was there before, without touching the former one. It opens the
// object to all threads at once, so call it only after construction is complete.
void TKivGlobalOptions::MakeGlobalInstance() {
  std::lock_guard<std::mutex> guard(gGlobalOptionsInstanceLock);
  gGlobalOptionsInstance.store(this);
  gInstanceConstructed = true;
}

std::string TKivGlobalOptions::DefaultRegPath() { return DefaultOptionsRegPath(); }

void TKivGlobalOptions::Assign(IInterface* pSource) {
  // Nothing and the object itself are ignored; a source of another kind raises EConvertError
  // below.
  if (!pSource || pSource == static_cast<IValidate*>(this)) return;
  auto* source = dynamic_cast<TKivGlobalOptions*>(pSource);
  if (!source) throw EConvertError(Format("Cannot assign a %s to a %s.", {RttiClassNameOf(pSource), ClassName()}));
  if (source == this) return;
  // Copying sets many properties; the batch makes one change event of them.
  TBatch batch(*this);
  AssignPublishedProperties(static_cast<IValidate*>(this), pSource, true);
  // The answers are merged: those of the source win, and those that only this object has stay.
  if (source->fDoNotAskAgainList && fDoNotAskAgainList) {
    auto entries = source->fDoNotAskAgainList->GetEnumerator();
    while (entries->MoveNext()) {
      auto pair = entries->GetCurrent();
      fDoNotAskAgainList->AddOrSetValue(pair.Key, pair.Value);
    }
  }
  fRegisteredObjects.Assign(source->fRegisteredObjects);
  fRegisteredProperties.Assign(source->fRegisteredProperties);
}

// ---- Defaults and life ------------------------------------------------------------------------

void TKivGlobalOptions::InitializeOptions() {
  // An object that exists is reset and not replaced, so references to it stay good. After
  // FinalizeOptions it is made anew.
  if (!fCheckForUpdateOptions) fCheckForUpdateOptions = Make<TCheckForUpdateOptions>();
  fCheckForUpdateOptions->Reset();
  fShowCheckForUpdate = true;
  if (!fDoNotAskAgainList) fDoNotAskAgainList = Make<TSerializableStringIntDictionary>();
  fLastReadVersion = TVersion::Invalid();
  fLastReadAppVersion = TVersion::Invalid();
  fMessageLevel = TMessageLevel::mlSilent;
  SetNOGUI(TKivApplication::IsConsoleMode() || TKivCommandLineSwitches::FindSwitch("NOGUI") ||
           TSystem::IsWindowsCoreServer());
  fEnableNotifications = true;
  // The dialogs remember their "Do not show again" answers in the process-wide options.
  if (gGlobalOptionsInstance.load() == this) {
    // Wraps the list made above, so it has to come after it. Only the process-wide instance gets
    // here; a second options object must not take over the answers of the dialogs.
    fDoNotAskAgainStore = Make<TDoNotAskAgainStore>(fDoNotAskAgainList);
    TDialog::SetDoNotAskAgainList(fDoNotAskAgainStore);
  }
}

void TKivGlobalOptions::FinalizeOptions() {
  fCheckForUpdateOptions = nullptr;
  // Takes back only its own store; one that was installed later by someone else stays with the
  // dialogs.
  if (fDoNotAskAgainStore && TDialog::GetDoNotAskAgainList() == fDoNotAskAgainStore)
    TDialog::SetDoNotAskAgainList(nullptr);
  fDoNotAskAgainStore = nullptr;
  fDoNotAskAgainList = nullptr;
}

// A hook for derived classes. It gets an invalid version when the option file does not exist yet,
// and the version of the last writer when this differs from the running program.
void TKivGlobalOptions::UpgradeOptions(const TVersion&) {}

void TKivGlobalOptions::SetNOGUI(bool pValue) {
  fNOGUI = pValue;
  // Works in one direction: false clears the option but does not bring a hidden main form back.
  if (pValue) {
    TKivApplication::SetShowMainForm(false);
    TKivApplication::HideMainForm();
  }
}

void TKivGlobalOptions::SetShowCheckForUpdate(bool pValue) {
  SetOptionValue(fShowCheckForUpdate, pValue, TUpdateLevel::ualConfigChanged);
}

// Makes the names of options marked for encryption known to the command line as secret switches.
void TKivGlobalOptions::RegisterSecretOptionSwitches(const TRttiClass* pClass) {
  if (!pClass) return;
  for (const TRttiProperty* p : pClass->GetProperties())
    if (TRTTI::FindAttribute<TKIVEncryptAttribute>(p, false)) TCommandLine::RegisterSecretSwitch(p->Name());
}

bool TKivGlobalOptions::CheckIfOptionsShouldBySaved() {
  // SaveSettings is asked first and beats the others: together with NOGUI the options are saved,
  // with NOGUI alone they are not.
  if (TKivCommandLineSwitches::FindSwitch("SaveSettings")) return true;
  if (TKivCommandLineSwitches::FindSwitches({"NOGUI", "INSTALL", "UNINSTALL", "ForgetSettings"})) return false;
  if (!TKivApplication::GetShowMainForm()) return false;
  if (GetNoGUIFlag()) return false;
  return true;
}

std::string TKivGlobalOptions::InstallerDownloadFolder() {
  return settings_files::AppDataPath(false) + "Downloads/";
}

void TKivGlobalOptions::DeleteDownloadedInstaller() {
  // An installer that is due to start when the options go away must still exist then.
  if (fLastDownloadedInstallerFullPath.empty() || !fAutoInstallerFullPath.empty()) return;
  // Only a plain file that the update check downloaded into the program's own folder is
  // deleted; a path from an edited option file never makes the program delete anything else.
  std::string folder = InstallerDownloadFolder();
  std::string path = fLastDownloadedInstallerFullPath;
  std::string parent = settings_files::ExtractFilePath(path);
  // realpath resolves links and ".." and returns null for a folder that does not exist, which
  // counts as outside. The parent must be the download folder itself, so a file in one of its
  // subfolders is left alone. The results come from malloc and are freed here.
  char* realParent = ::realpath(parent.c_str(), nullptr);
  char* realFolder = ::realpath(folder.c_str(), nullptr);
  bool inside = realParent && realFolder && std::string(realParent) == std::string(realFolder);
  std::free(realParent);
  std::free(realFolder);
  struct stat st {};
  // lstat looks at the entry itself and not at the target of a link, so a symbolic link is not
  // taken for a plain file.
  if (!inside || ::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
    LogSettingsDebug("The installer \"" + path + "\" lies outside the download folder and is not deleted.");
    return;
  }
  // The path is forgotten only after the file is gone; if deleting fails it stays set and can be
  // stored for a later try.
  if (::unlink(path.c_str()) == 0) fLastDownloadedInstallerFullPath.clear();
}

void TKivGlobalOptions::StartAutoInstaller() {
  if (fAutoInstallerFullPath.empty()) return;
  std::vector<std::string> parameters;
  // The arguments are handed over one by one and not through a shell, so quotes that enclose a
  // whole token are removed: "/dir a" in quotes arrives as /dir a. A single quote character alone
  // stays.
  for (auto& token : TKivCommandLineSwitches::Tokenize(fAutoInstallerParameters, true))
    parameters.push_back(token.size() >= 2 && token.front() == '"' && token.back() == '"'
                             ? token.substr(1, token.size() - 2)
                             : token);
  try {
    TProcess::Start(fAutoInstallerFullPath, parameters);
  } catch (const std::exception& e) {
    LogEventError(Format("The installer \"%s\" could not be started: %s", {fAutoInstallerFullPath, std::string(e.what())}));
  }
}

void TKivGlobalOptions::BeforeDestruction() {
  try {
    // Comes before the save, so that a path cleared after deletion is stored as empty.
    if (gGlobalOptionsInstance.load() == this) DeleteDownloadedInstaller();
    if (fInitialized) {
      // The intelligent mode writes all options if CheckIfOptionsShouldBySaved agrees. In the
      // other modes only values already handed to the writer, marked by fXMLIsDirty, are brought
      // to the file; WriteObjectToXML depends on this.
      if (fSaveOptionsBeforeDestroy == TSaveBeforeDestroy::sbdIntelligent)
        WriteOptionsIfIntended();
      else if (fXMLIsDirty)
        GetOptionsWriter().EnsureWriteSettings(true);
    }
  } catch (const std::exception& e) {
    LogEventError(Format("The settings could not be saved to \"%s\": %s", {fXMLFileName, std::string(e.what())}));
  }
  // Follows the save, which still needs the objects released here.
  FinalizeOptions();
}

// ---- Store ------------------------------------------------------------------------------------

namespace {

// Machine-wide defaults for the program's own option files (in the user's folder or beside a
// portable copy): an option file of the same name below $XDG_CONFIG_DIRS, read only, or else the
// machine keys of the registry. A file named on the command line or exported elsewhere has none.
Ref<IOptionsReaderWriter> MachineDefaultsReader(const std::string& pName, const std::string& pXMLFileName) {
  const std::string folder = settings_files::ExtractFilePath(pXMLFileName);
  // The folders are compared as text, so a path to the same place spelt differently does not get
  // the option file with machine-wide defaults and falls through to the registry reader.
  if (!folder.empty() && (folder == settings_files::AppDataPath(false) || folder == TSystem::GetExecutingDir())) {
    const std::string machine = settings_files::MachineOptionsFile(settings_files::ExtractFileName(pXMLFileName));
    if (!machine.empty()) return Make<TXMLOptionsReaderWriter>(machine, pName, false, false, 0, true, false);
  }
  return Make<TSimpleRegistryOptionsReader>(pName, HKEY::HKEY_LOCAL_MACHINE, TKivGlobalOptions::DefaultRegPath());
}

} // namespace

void TKivGlobalOptions::SetXMLFileName(const std::string& pValue) {
  if (SameText(pValue, fXMLFileName)) return;
  if (pValue.empty() || !settings_files::ExtractFilePath(pValue).empty()) {
    fXMLFileName = pValue;
  } else {
    // For a bare name a file beside the program wins, which makes a copy portable; otherwise the
    // file lies in the user's folder. A name with a folder, and an empty one, are taken as given.
    std::string besideProgram = TSystem::GetExecutingDir() + pValue;
    fXMLFileName = FileExists(besideProgram) ? besideProgram : settings_files::AppDataPath(false) + pValue;
  }
  // The reader-writer belongs to the former file. The next access makes one for the new file.
  fOptionsReaderWriter = nullptr;
}

void TKivGlobalOptions::SetXMLIndent(bool pValue) {
  if (fXMLIndent == pValue) return;
  fXMLIndent = pValue;
  fOptionsReaderWriter = nullptr;
}

void TKivGlobalOptions::SetNumberOfBackupFiles(int32_t pValue) {
  fNumberOfBackupFiles = pValue;
  // Can be changed on a reader-writer in use. Values such as the indentation are given to it only
  // when it is made, so their setters drop it instead.
  if (fOptionsReaderWriter) fOptionsReaderWriter->SetNumberOfBackups(pValue);
}

void TKivGlobalOptions::SetClearCollectionsOnReading(bool pValue) {
  fClearCollectionsOnReading = pValue;
  if (fOptionsReaderWriter) fOptionsReaderWriter->SetClearCollectionsOnReading(pValue);
}

void TKivGlobalOptions::SetRaiseFileWriteError(bool pValue) {
  if (fRaiseFileWriteError == pValue) return;
  fRaiseFileWriteError = pValue;
  fOptionsReaderWriter = nullptr;
}

void TKivGlobalOptions::SetExclusiveUsage(bool pValue) {
  if (fExclusiveUsage == pValue) return;
  fExclusiveUsage = pValue;
  fOptionsReaderWriter = nullptr;
}

void TKivGlobalOptions::SetRegRootKey(HKEY pValue) {
  if (fRegRootKey == pValue) return;
  fRegRootKey = pValue;
  fOptionsReaderWriter = nullptr;
}

void TKivGlobalOptions::SetRegPath(const std::string& pValue) {
  if (SameText(fRegPath, pValue)) return;
  fRegPath = pValue;
  fOptionsReaderWriter = nullptr;
}

void TKivGlobalOptions::SetRemoteHost(const std::string& pValue) {
  if (SameText(fRemoteHost, pValue)) return;
  fRemoteHost = pValue;
  fOptionsReaderWriter = nullptr;
}

bool TKivGlobalOptions::GetRemoteConnected() { return GetOptionsReader()->GetRemoteConnected(); }

void TKivGlobalOptions::SetOnConvertException(TConvertExceptionEvent pValue) {
  fOnConvertException = std::move(pValue);
  fOptionsReaderWriter = nullptr;
}

// UpgradeOptions runs while fOptionsReaderWriter is still empty. An override that asks for the
// writer during this call would arrive here again, so it should set properties and leave the store
// alone.
Ref<IOptionsReaderWriter> TKivGlobalOptions::CreateOptionsReaderWriter() {
  // The first start of this option file: the upgrade step may take over older settings.
  if (!FileExists(fXMLFileName)) UpgradeOptions(TVersion::Invalid());
  Ref<TXMLOptionsReaderWriter> rw = Make<TXMLOptionsReaderWriter>(
      fXMLFileName, fName, fExclusiveUsage, fRaiseFileWriteError, fNumberOfBackupFiles, fXMLIndent, !fImporting);
  if (fOnConvertException) rw->SetOnConvertException(fOnConvertException);
  rw->SetClearCollectionsOnReading(fClearCollectionsOnReading);
  fOptionsReaderWriter = rw;
  return fOptionsReaderWriter;
}

// Makes the reader-writer when there is none, so the reference returned is valid. It lasts until a
// setter such as SetXMLFileName drops the object; do not keep it across such calls.
IOptionsReaderWriter& TKivGlobalOptions::GetOptionsWriter() {
  if (!fOptionsReaderWriter) CreateOptionsReaderWriter();
  return *fOptionsReaderWriter;
}

// A reader-writer in use comes first, then the option file if it exists, and last the machine-wide
// defaults. That last reader is not kept, so writing never goes to it and a file that appears
// later is found on the next call.
Ref<IOptionsReaderWriter> TKivGlobalOptions::GetOptionsReader() {
  if (fOptionsReaderWriter) return fOptionsReaderWriter;
  if (SaveAsXML() && FileExists(fXMLFileName)) {
    GetOptionsWriter();
    return fOptionsReaderWriter;
  }
  return MachineDefaultsReader(fName, fXMLFileName);
}

// ---- Versions ---------------------------------------------------------------------------------

TVersion TKivGlobalOptions::GetCurrentAppVersion() {
  // Determined once and kept, as the version of the running program does not change.
  if (!fCurrentAppVersion.IsValid()) fCurrentAppVersion = TVersion::GetFileVersion({});
  return fCurrentAppVersion;
}

bool TKivGlobalOptions::SoftwareIsOutDated() {
  if (!fCheckForUpdateOptions) return false;
  // Only a strictly newer version counts. Without a valid online version, or after
  // FinalizeOptions, the answer is false.
  TVersion online = TVersion::FromFloat(fCheckForUpdateOptions->fLatestOnlineVersion);
  return online.IsValid() && online.CompareTo(GetCurrentAppVersion(), true) > 0;
}

// ---- Language ---------------------------------------------------------------------------------

std::string TKivGlobalOptions::GetLanguage() const { return TLocalization::GetCurrentLanguage(); }

void TKivGlobalOptions::SetLanguage(const std::string& pValue) {
  // On the first read the language of the switch "Language" wins over the stored one.
  if (fLastReadTime == 0 && !TKivCommandLineSwitches::FindPathAfterSwitch("Language").empty()) return;
  // An empty text, as from a file without a language, does not switch the language off.
  if (pValue.empty() || pValue == TLocalization::GetCurrentLanguage()) return;
  TLocalization::SetCurrentLanguage(pValue);
}

// ---- Reading and writing ----------------------------------------------------------------------

bool TKivGlobalOptions::ReadOptions(bool pReadRegisteredObjects) {
  Ref<IOptionsReaderWriter> reader = GetOptionsReader();
  // The options are either the element the reader already stands on or a child of it. With
  // neither, nothing is changed and the result is false.
  bool holdsOptions = SameText(reader->ReadCurrentName(), fName) ||
                      reader->MoveToChildSection(fName, TCreationOption::coNever);
  if (!holdsOptions) return false;
  bool result = false;
  {
    // Closed at the end of this block, so the change handlers run once and see the options
    // completely read.
    TBatch batch(*this);
    try {
      double number = 0;
      // A file without a version counts as written in the current format.
      fLastReadVersion = reader->ReadFloat("Version", number, true) ? TVersion::FromFloat(number) : fCurrentVersion;
      if (reader->ReadFloat("AppVersion", number, true)) {
        fLastReadAppVersion = TVersion::FromFloat(number);
        // Called for each difference, so an override may also meet the version of a newer program.
        // It runs before the properties are read: a value it sets is replaced by a stored one.
        if (!fLastReadAppVersion.Equal(GetCurrentAppVersion(), true)) UpgradeOptions(fLastReadAppVersion);
      }
      if (fCheckForUpdateOptions)
        ReadObjectFromOptions(fCheckForUpdateOptions.Get(), *reader, "CheckForUpdateOptions");
      result = ReadProperties(*reader, {}, pReadRegisteredObjects);
      // Set only after the properties, because SetLanguage takes 0 as the sign of the first read.
      fLastReadTime = Now();
    } catch (...) {
      reader->MoveToParentSection();
      throw;
    }
  }
  reader->MoveToParentSection();
  return result;
}

bool TKivGlobalOptions::ReadProperties(IOptionsReaderWriter& pReader, const std::string& pPrefix,
                                       bool pReadRegisteredObjects) {
  TBatch batch(*this);
  // Only the published properties decide the result; registered objects and properties are read
  // without counting.
  bool result = ReadPublishedProperties(static_cast<IValidate*>(this), pReader, pPrefix);
  if (pReadRegisteredObjects) {
    // Runs over copies of the lists, as reading an object can call code that registers or removes
    // entries.
    for (const auto& v : std::vector<TRegisteredObjectValue>(fRegisteredObjects.Items()))
      ReadObject(v.ObjectRef.Get(), v.Identifier.empty() ? kRegisteredObjects : v.Identifier, {}, &pReader);
    for (const auto& v : std::vector<TRegisteredPropertyValue>(fRegisteredProperties.Items())) v.Read(pReader);
  }
  // From now on the registered values are written again. ResetToFactorySettings must therefore set
  // its flag after calling this method.
  fSettingsReseted = false;
  return result;
}

void TKivGlobalOptions::WriteOptions() {
  IOptionsReaderWriter& writer = GetOptionsWriter();
  // Earlier calls may have left the writer in some other section.
  writer.MoveToFirstLevelSection();
  writer.WriteFloat("Version", fCurrentVersion.AsFloat(), true);
  writer.WriteFloat("AppVersion", TVersion::GetFileVersionFloat({}), true);
  if (fCheckForUpdateOptions && !fCheckForUpdateOptions->IsEmpty())
    WriteObjectToOptions(fCheckForUpdateOptions.Get(), writer, "CheckForUpdateOptions");
  WriteProperties(writer, {});
  // Until here the values are only in the reader-writer; this brings them to the file.
  writer.EnsureWriteSettings(true);
  // Cleared only after the write, so an exception from it leaves the mark set.
  fXMLIsDirty = false;
}

void TKivGlobalOptions::WriteOptionsOrRaise() {
  // Switches the flag on the reader-writer itself. SetRaiseFileWriteError of the options would
  // drop the reader-writer together with what it holds.
  auto* xml = dynamic_cast<TXMLOptionsReaderWriter*>(&GetOptionsWriter());
  if (!xml) {
    WriteOptions();
    return;
  }
  // Keeps the object alive until the flag is restored, even if the options drop their own
  // reference while writing.
  Ref<IOptionsReaderWriter> keep(xml);
  xml->SetRaiseFileWriteError(true);
  try {
    WriteOptions();
  } catch (...) {
    xml->SetRaiseFileWriteError(fRaiseFileWriteError);
    throw;
  }
  xml->SetRaiseFileWriteError(fRaiseFileWriteError);
}

bool TKivGlobalOptions::WriteOptionsIfIntended() {
  if (!CheckIfOptionsShouldBySaved()) return false;
  WriteOptions();
  return true;
}

void TKivGlobalOptions::WriteProperties(IOptionsReaderWriter& pWriter, const std::string& pPrefix) {
  WritePublishedProperties(static_cast<IValidate*>(this), pWriter, pPrefix);
  // After a factory reset the elements of registered entries have been deleted; writing them now
  // would bring them back. The next ReadProperties ends this state.
  if (fSettingsReseted) return;
  for (const auto& v : std::vector<TRegisteredObjectValue>(fRegisteredObjects.Items()))
    WriteObject(v.ObjectRef.Get(), v.Identifier.empty() ? kRegisteredObjects : v.Identifier, {}, &pWriter);
  for (const auto& v : std::vector<TRegisteredPropertyValue>(fRegisteredProperties.Items())) {
    // Reading does not ask for this mark: an old value is still taken over at registration, and
    // its element goes with the next save.
    if (v.IsDeprecated())
      pWriter.DeleteOption(v.Identifier);
    else
      v.Write(pWriter);
  }
}

void TKivGlobalOptions::Reload() {
  // Dropped first, so that ReadOptions opens the file again and does not answer from what the old
  // reader-writer holds. The defaults are set in between, so options no longer in the file do not
  // keep their old values.
  fOptionsReaderWriter = nullptr;
  FinalizeOptions();
  InitializeOptions();
  ReadOptions(false);
}

void TKivGlobalOptions::ResetToFactorySettings() {
  {
    // The order counts: registered entries return to their defaults and lose their elements, then
    // the published options are set up anew, and last the machine-wide defaults are laid over
    // them. The batch holds the event back until all of it is done.
    TBatch batch(*this);
    bool anyRegistered = !fRegisteredObjects.IsEmpty() || !fRegisteredProperties.IsEmpty();
    for (const auto& v : std::vector<TRegisteredObjectValue>(fRegisteredObjects.Items())) {
      v.ResetToDefaultValue();
      // Asked for in each round, because resetting a value may call code that drops the
      // reader-writer.
      IOptionsReaderWriter& writer = GetOptionsWriter();
      writer.MoveToFirstLevelSection();
      writer.DeleteOption(v.Identifier.empty() ? kRegisteredObjects : v.Identifier);
    }
    for (const auto& v : std::vector<TRegisteredPropertyValue>(fRegisteredProperties.Items())) {
      v.ResetToDefaultValue();
      IOptionsReaderWriter& writer = GetOptionsWriter();
      writer.MoveToFirstLevelSection();
      writer.DeleteOption(v.Identifier);
    }
    // Without registered entries no element was deleted, so there is nothing to write.
    if (anyRegistered) GetOptionsWriter().EnsureWriteSettings(true);
    FinalizeOptions();
    InitializeOptions();
    Ref<IOptionsReaderWriter> machine = MachineDefaultsReader(fName, fXMLFileName);
    ReadProperties(*machine, {}, false);
    // Comes after ReadProperties, which clears this flag.
    fSettingsReseted = true;
    // Inside the batch this only raises the level; the handlers run when the block ends.
    Changed(TUpdateLevel::ualConfigChanged);
  }
  if (SaveAsXML()) fOptionsReaderWriter = nullptr;
}

bool TKivGlobalOptions::ImportFromXML(const std::string& pFullPath) {
  if (!FileExists(pFullPath)) {
    ShowOptionsError(Format("File not found: %s", {pFullPath}));
    return false;
  }
  // Already a full path, so setting it again later takes it unchanged.
  std::string previous = fXMLFileName;
  bool result = false;
  // Must be set before ReadOptions makes the reader-writer, which is given this flag only at that
  // point.
  fImporting = true;
  try {
    SetXMLFileName(pFullPath);
    // Includes registered objects and properties. The imported values are now in the options but
    // not yet in their own file; that takes a later save.
    result = ReadOptions(true);
  } catch (...) {
    fImporting = false;
    // The file name goes back on errors too; otherwise the next save would overwrite the imported
    // file.
    SetXMLFileName(previous);
    throw;
  }
  fImporting = false;
  SetXMLFileName(previous);
  return result;
}

void TKivGlobalOptions::ExportToXML(const std::string& pFullPath) {
  if (pFullPath.empty()) {
    WriteOptions();
    return;
  }
  // Only the target of this one write changes. Going back drops the reader-writer of the exported
  // file, so later writes go to the usual one.
  std::string previous = fXMLFileName;
  try {
    SetXMLFileName(pFullPath);
    WriteOptions();
  } catch (...) {
    SetXMLFileName(previous);
    throw;
  }
  SetXMLFileName(previous);
}

// ---- Direct values ----------------------------------------------------------------------------

bool TKivGlobalOptions::ReadBool(const std::string& pIdentifier, bool pDefaultValue) {
  // A separate variable takes the stored value, and the default is returned only when the reader
  // finds nothing.
  bool value = false;
  return GetOptionsReader()->ReadBool(pIdentifier, value) ? value : pDefaultValue;
}

int32_t TKivGlobalOptions::ReadInteger(const std::string& pIdentifier, int32_t pDefaultValue) {
  int32_t value = 0;
  return GetOptionsReader()->ReadInteger(pIdentifier, value) ? value : pDefaultValue;
}

std::string TKivGlobalOptions::ReadString(const std::string& pIdentifier, const std::string& pDefaultValue) {
  std::string value;
  return GetOptionsReader()->ReadString(pIdentifier, value) ? value : pDefaultValue;
}

TKivGlobalOptions::TPoint TKivGlobalOptions::ReadPoint(const std::string& pIdentifier, const TPoint& pDefaultValue) {
  Ref<IOptionsReaderWriter> reader = GetOptionsReader();
  TOptionsSection section(*reader);
  if (!section.Enter(pIdentifier, TCreationOption::coNever)) return pDefaultValue;
  // Each coordinate counts by itself: with the default (1, 2) and only X stored as 5 the result is
  // (5, 2). Looking for the element does not create it.
  TPoint p = pDefaultValue;
  int32_t v = 0;
  if (reader->ReadInteger("X", v)) p.X = v;
  if (reader->ReadInteger("Y", v)) p.Y = v;
  return p;
}

TKivGlobalOptions::TRect TKivGlobalOptions::ReadRect(const std::string& pIdentifier, const TRect& pDefaultValue) {
  Ref<IOptionsReaderWriter> reader = GetOptionsReader();
  TOptionsSection section(*reader);
  if (!section.Enter(pIdentifier, TCreationOption::coNever)) return pDefaultValue;
  TRect r = pDefaultValue;
  int32_t v = 0;
  if (reader->ReadInteger("Left", v)) r.Left = v;
  if (reader->ReadInteger("Top", v)) r.Top = v;
  if (reader->ReadInteger("Right", v)) r.Right = v;
  if (reader->ReadInteger("Bottom", v)) r.Bottom = v;
  return r;
}

void TKivGlobalOptions::WriteBool(const std::string& pIdentifier, bool pValue) {
  GetOptionsWriter().WriteBool(pIdentifier, pValue);
  // The value is so far only in the reader-writer. The mark makes BeforeDestruction bring it to
  // the file in the modes that do not save all options.
  fXMLIsDirty = true;
}

void TKivGlobalOptions::WriteInteger(const std::string& pIdentifier, int32_t pValue) {
  GetOptionsWriter().WriteInteger(pIdentifier, pValue);
  fXMLIsDirty = true;
}

void TKivGlobalOptions::WriteString(const std::string& pIdentifier, const std::string& pValue) {
  GetOptionsWriter().WriteString(pIdentifier, pValue);
  fXMLIsDirty = true;
}

void TKivGlobalOptions::WritePoint(const std::string& pIdentifier, const TPoint& pValue) {
  IOptionsReaderWriter& writer = GetOptionsWriter();
  TOptionsSection section(writer);
  if (!section.Enter(pIdentifier, TCreationOption::coIfNotExists)) return;
  writer.WriteInteger("X", pValue.X);
  writer.WriteInteger("Y", pValue.Y);
  fXMLIsDirty = true;
}

void TKivGlobalOptions::WriteRect(const std::string& pIdentifier, const TRect& pValue) {
  IOptionsReaderWriter& writer = GetOptionsWriter();
  TOptionsSection section(writer);
  if (!section.Enter(pIdentifier, TCreationOption::coIfNotExists)) return;
  writer.WriteInteger("Left", pValue.Left);
  writer.WriteInteger("Top", pValue.Top);
  writer.WriteInteger("Right", pValue.Right);
  writer.WriteInteger("Bottom", pValue.Bottom);
  fXMLIsDirty = true;
}

// ---- Objects ----------------------------------------------------------------------------------

// An object is stored in the element of its name (pObjectName, else its own name) inside the
// section pSection; an object whose own name is the section itself is stored directly in it.
void TKivGlobalOptions::WriteObject(IInterface* pObject, const std::string& pSection, const std::string& pObjectName,
                                    IOptionsReaderWriter* pWriter) {
  if (!pObject) return;
  std::string name = pObjectName.empty() ? GetPersistentName(pObject) : pObjectName;
  // For an object named "MainForm" in the section "MainForm" the section is dropped, so the
  // element is MainForm and not a MainForm inside another. An object name given by the caller
  // switches this off.
  std::string section = pObjectName.empty() && SameText(pSection, name) ? std::string() : pSection;
  IOptionsReaderWriter& writer = pWriter ? *pWriter : GetOptionsWriter();
  // An object that bears the name of the options themselves is written right into their element,
  // without one of its own.
  bool toFirstLevel = section.empty() && SameText(name, fName);
  {
    TOptionsSection guard(writer);
    if (toFirstLevel)
      writer.MoveToFirstLevelSection();
    else if (!guard.Enter(section, TCreationOption::coIfNotExists))
      return;
    WriteObjectToOptions(pObject, writer, toFirstLevel ? std::string() : name);
  }
  if (toFirstLevel) writer.MoveToFirstLevelSection();
  fXMLIsDirty = true;
}

bool TKivGlobalOptions::ReadObject(IInterface* pObject, const std::string& pSection, const std::string& pObjectName,
                                   IOptionsReaderWriter* pReader) {
  if (!pObject) return false;
  std::string name = pObjectName.empty() ? GetPersistentName(pObject) : pObjectName;
  std::string section = pObjectName.empty() && SameText(pSection, name) ? std::string() : pSection;
  // Without a reader of the caller's the writer's store is used and not GetOptionsReader, so the
  // machine-wide defaults play no part. If there is no store yet, it is made here.
  IOptionsReaderWriter& reader = pReader ? *pReader : GetOptionsWriter();
  TOptionsSection guard(reader);
  if (!guard.Enter(section, TCreationOption::coNever)) return false;
  return ReadObjectFromOptions(pObject, reader, name);
}

bool TKivGlobalOptions::ReadObjectProperty(IInterface* pObject, const std::string& pPropertyName) {
  IOptionsReaderWriter& reader = GetOptionsWriter();
  // A text that holds just the property's element keeps the value in that element itself.
  if (SameText(reader.ReadCurrentName(), pPropertyName)) {
    // Such a text comes from WriteObjectPropertyToXMLString when it is given a property name.
    const TRttiClass* cls = GlobalOptionsClassOf(pObject);
    const TRttiProperty* p = cls ? cls->FindProperty(pPropertyName) : nullptr;
    if (!p) return false;
    TValue value;
    return ReadOptionValue(reader, p->PropertyType(), p, value, pObject, {});
  }
  return ReadNamedProperty(pObject, reader, pPropertyName);
}

void TKivGlobalOptions::WriteObjectToXML(IInterface* pObject, const std::string& pFullPath) {
  // A helper object holds just this one file. The file is written when the helper goes away:
  // WriteObject marks it as dirty and BeforeDestruction brings it to disk, so a failure there is
  // logged and not raised. sbdNever keeps the helper's own options out of it.
  Ref<TKivGlobalOptions> file = Make<TKivGlobalOptions>(
      nullptr, TGlobalOptionsConfig::Create(pFullPath, TSaveBeforeDestroy::sbdNever, 0, false));
  file->WriteObject(pObject, {}, {}, nullptr);
}

void TKivGlobalOptions::ReadObjectPropertyFromXML(IInterface* pObject, const std::string& pPropertyName,
                                                  const std::string& pFullPath) {
  // Asked explicitly, because the helper would treat a missing file as a new and empty store.
  if (!FileExists(pFullPath)) throw EFOpenError(Format("File not found: %s", {pFullPath}));
  Ref<TKivGlobalOptions> file = Make<TKivGlobalOptions>(
      nullptr, TGlobalOptionsConfig::Create(pFullPath, TSaveBeforeDestroy::sbdNever, 0, false));
  if (!pPropertyName.empty())
    file->ReadObjectProperty(pObject, pPropertyName);
  else
    file->ReadObject(pObject, {}, {}, nullptr);
}

void TKivGlobalOptions::ReadObjectFromXML(IInterface* pObject, const std::string& pFullPath) {
  ReadObjectPropertyFromXML(pObject, {}, pFullPath);
}

std::string TKivGlobalOptions::WriteObjectPropertyToXMLString(IInterface* pObject, const std::string& pPropertyName) {
  if (!pObject) return {};
  std::string name = GetPersistentName(pObject);
  // Works without a file name; the text is taken from the reader-writer at the end. A missing
  // object gives an empty text.
  Ref<TXMLOptionsReaderWriter> rw = Make<TXMLOptionsReaderWriter>(std::string(), name, true, true, 0, true);
  rw->MoveToFirstLevelSection();
  WriteObjectToOptions(pObject, *rw, name);
  // Back to the top, as writing the object may have left the writer in its element.
  rw->MoveToFirstLevelSection();
  return rw->GetXMLString(false, pPropertyName);
}

std::string TKivGlobalOptions::WriteObjectToXMLString(IInterface* pObject) {
  return WriteObjectPropertyToXMLString(pObject, {});
}

bool TKivGlobalOptions::ReadObjectPropertyFromXMLString(IInterface* pObject, const std::string& pPropertyName,
                                                        const std::string& pXMLString) {
  // The text takes the way through a temporary file, so that texts and files are read by the same
  // code. File errors become false and a log entry; other exceptions go to the caller.
  std::string file;
  bool result = false;
  try {
    file = TTemporaryFiles::Get("ObjectFromXML");
    settings_files::WriteFileAtomically(file, pXMLString);
    ReadObjectPropertyFromXML(pObject, pPropertyName, file);
    // Says that the text could be read, not that it held the wanted property.
    result = true;
  } catch (const EOSError& e) {
    TDebug::Log(e.Message());
  } catch (const EFileStreamError& e) {
    TDebug::Log(e.Message());
  }
  // Empty when no temporary file could be had.
  if (!file.empty()) ::unlink(file.c_str());
  return result;
}

bool TKivGlobalOptions::ReadObjectFromXMLString(IInterface* pObject, const std::string& pXMLString) {
  return ReadObjectPropertyFromXMLString(pObject, {}, pXMLString);
}

const TRttiClass* TKivGlobalOptions::FindPersitentClass(const std::string& pClassName) {
  const TRttiClass* cls = TRttiRegistry::FindClassByName(pClassName);
  if (!cls) TDebug::Log("TKivGlobalOptions.FindPersitentClass: Class " + pClassName + " not found");
  return cls;
}

// ---- Registration -----------------------------------------------------------------------------

void TKivGlobalOptions::RegisterObject(const Ref<IInterface>& pObject, const std::string& pIdentifier) {
  if (!pObject) return;
  // Added before the read below, because adding takes the snapshot of the default values. An
  // object registered twice is not added again but is read again.
  fRegisteredObjects.Add(pIdentifier, pObject);
  ReadObject(pObject.Get(), pIdentifier.empty() ? kRegisteredObjects : pIdentifier, {}, nullptr);
}

void TKivGlobalOptions::UnregisterObject(const std::string& pIdentifier, bool pDeleteFromXML, IInterface* pObject) {
  fRegisteredObjects.Remove(pIdentifier, pObject);
  if (!pDeleteFromXML) return;
  IOptionsReaderWriter& writer = GetOptionsWriter();
  // The element is looked for from the top level. Deleting it changes only the store; the file
  // follows if saving is intended in this run.
  writer.MoveToFirstLevelSection();
  writer.DeleteOption(pIdentifier.empty() ? kRegisteredObjects : pIdentifier);
  WriteOptionsIfIntended();
}

// The pointer carries no reference of its own. It is good as long as the registration or a
// reference of the caller's keeps the object alive.
IInterface* TKivGlobalOptions::GetRegisteredObject(const std::string& pIdentifier) const {
  for (const auto& v : fRegisteredObjects.Items())
    if (v.Identifier == pIdentifier) return v.ObjectRef.Get();
  return nullptr;
}

void TKivGlobalOptions::RegisterProperty(const Ref<IInterface>& pObject, const std::string& pPropertyName,
                                         const std::string& pIdentifier) {
  if (!pObject) return;
  // Without an identifier the name is formed from the object and the property, such as
  // "MainForm.Width".
  std::string identifier = pIdentifier.empty() ? GetPersistentName(pObject.Get()) + "." + pPropertyName : pIdentifier;
  fRegisteredProperties.Add(identifier, pObject, pPropertyName);
  // Searches for the entry and does not take the last one, as Add may have found it already
  // present. Reading goes through GetOptionsReader, so machine-wide defaults count while there is
  // no option file.
  for (const auto& v : fRegisteredProperties.Items())
    if (v.Equals(identifier, pObject.Get(), pPropertyName)) {
      v.Read(*GetOptionsReader());
      break;
    }
}

void TKivGlobalOptions::UnregisterProperty(const std::string& pIdentifier, bool pDeleteFromXML) {
  UnregisterProperty(nullptr, pIdentifier, pDeleteFromXML);
}

void TKivGlobalOptions::UnregisterProperty(IInterface* pObject, const std::string& pIdentifier, bool pDeleteFromXML) {
  fRegisteredProperties.Remove(pIdentifier, pObject);
  if (!pDeleteFromXML) return;
  IOptionsReaderWriter& writer = GetOptionsWriter();
  writer.MoveToFirstLevelSection();
  writer.DeleteOption(pIdentifier);
  WriteOptionsIfIntended();
}

void TKivGlobalOptions::DiscardRegisteredObjects() {
  // Only the registrations go; the objects keep their values and the file keeps its elements.
  fRegisteredObjects.Clear();
  fRegisteredProperties.Clear();
}

// ---- Changes ----------------------------------------------------------------------------------

void TKivGlobalOptions::BeginUpdate() { fUpdateCount.fetch_add(1); }

void TKivGlobalOptions::EndUpdate() {
  // fetch_sub returns the count before the subtraction, so 1 means that the outermost batch has
  // just closed. An inner one changes nothing but the count.
  if (fUpdateCount.fetch_sub(1) != 1) return;
  // Takes the collected level and sets it back for the next batch in one step. A batch without any
  // change still ends in an event, with ualRepaint.
  auto level = static_cast<TUpdateLevel>(fHighestUpdateLevel.exchange(static_cast<uint8_t>(TUpdateLevel::ualRepaint)));
  Changed(level);
}

void TKivGlobalOptions::Changed(TUpdateLevel pUpdateLevel) {
  // Outside a batch the handlers run at once, on the calling thread.
  if (fUpdateCount.load() <= 0) {
    fOnChange.Invoke(this, pUpdateLevel);
    return;
  }
  auto wanted = static_cast<uint8_t>(pUpdateLevel);
  uint8_t current = fHighestUpdateLevel.load();
  // Raises the level but does not lower it. A failed exchange loads the current value anew, and
  // the loop ends once another thread has stored the same or a higher level.
  while (current < wanted && !fHighestUpdateLevel.compare_exchange_weak(current, wanted)) {
  }
}

// ---- Properties by name -----------------------------------------------------------------------

TValue TKivGlobalOptions::GetProperty(const std::string& pPropertyName, bool pPreferStrings) {
  const TRttiClass* cls = GlobalOptionsClassOf(static_cast<IValidate*>(this));
  const TRttiProperty* p = cls ? cls->FindProperty(pPropertyName) : nullptr;
  // An unknown or unreadable property gives an empty value, not an error.
  if (!p || !p->IsReadable()) return {};
  TValue value = p->GetValue(static_cast<IValidate*>(this));
  // On request enumerations come as their name and sets as a list in brackets. Booleans keep their
  // own type although they are enumerations too.
  if (!pPreferStrings || value.IsEmpty()) return value;
  const TRttiType* type = p->PropertyType();
  if (type->Kind == TTypeKind::tkEnumeration && !TRTTI::PropertyIsBoolean(type))
    return TValue::From(type->OrdinalName(value.AsOrdinal()));
  if (type->Kind == TTypeKind::tkSet) return TValue::From(SetText(type, value.AsOrdinal()));
  return value;
}

void TKivGlobalOptions::SetPropertyFromText(IInterface* pObject, const TRttiProperty* pProperty,
                                            const std::string& pPath, const std::string& pValue) {
  // The checks run from the property to its value: it must be writable, open to setting by name,
  // convertible and in range. The setter is called last, so a refused text changes nothing.
  if (!pProperty || !pProperty->IsWritable())
    throw EPropertyNotFoundError(Format("The given property \"%s\" does not exist", {pPath}));
  if (TRTTI::FindAttribute<TKIVNotSettableByNameAttribute>(pProperty, false))
    throw EPropertyError(Format("The option \"%s\" cannot be set from the command line.", {pPath}));
  // The value of a secret option never appears in a message.
  bool secret = TRTTI::FindAttribute<TKIVEncryptAttribute>(pProperty, false) != nullptr;
  std::string shown = secret ? std::string(TCommandLine::SecretMask) : pValue;
  TValue value;
  if (!ConvertText(pProperty->PropertyType(), pValue, value))
    throw EPropertyConvertError(Format("Unable to convert \"%s\" to a valid value of for \"%s\".", {shown, pPath}));
  TTypeKind kind = pProperty->PropertyType()->Kind;
  const bool integer = kind == TTypeKind::tkInteger || kind == TTypeKind::tkInt64;
  // The range checks apply only to properties that carry the matching attribute.
  if (integer && value.AsOrdinal() < 1 && TRTTI::FindAttribute<TKIVAtLeastOneAttribute>(pProperty, false))
    throw EPropertyConvertError(Format("The value \"%s\" is out of range for \"%s\".", {shown, pPath}));
  // With a limit of 24 the text "25" is an error here, whereas SetMaximumThreads would reduce it
  // to 24: a value given by name is refused and not corrected.
  if (integer && value.AsOrdinal() > ThreadCountLimit() &&
      TRTTI::FindAttribute<TKIVThreadCountAttribute>(pProperty, false))
    throw EPropertyConvertError(Format("The value \"%s\" is out of range for \"%s\" (1 to %d).",
                                       {shown, pPath, ThreadCountLimit()}));
  pProperty->SetValue(pObject, value);
}

void TKivGlobalOptions::SetPropertyValue(const std::string& pPath, const std::string& pValue) {
  IInterface* self = static_cast<IValidate*>(this);
  const TRttiClass* cls = GlobalOptionsClassOf(self);
  // A backslash leads to a property of an object the options hold, such as
  // "CheckForUpdateOptions\CheckForUpdatesAutomatically". Only the first one divides; the rest is
  // taken as a single name, so deeper paths are not found.
  size_t slash = pPath.find('\\');
  if (slash == std::string::npos) {
    SetPropertyFromText(self, cls ? cls->FindProperty(pPath) : nullptr, pPath, pValue);
    return;
  }
  const TRttiProperty* holder = cls ? cls->FindProperty(pPath.substr(0, slash)) : nullptr;
  TTypeKind kind = holder ? holder->PropertyType()->Kind : TTypeKind::tkUnknown;
  if (!holder || !holder->IsReadable() || (kind != TTypeKind::tkClass && kind != TTypeKind::tkInterface))
    throw EPropertyNotFoundError(Format("The given property \"%s\" does not exist", {pPath}));
  // The mark on the holding property closes everything below it as well.
  if (TRTTI::FindAttribute<TKIVNotSettableByNameAttribute>(holder, false))
    throw EPropertyError(Format("The option \"%s\" cannot be set from the command line.", {pPath}));
  // If the holder is empty no class is found, and the call below raises the same error as for an
  // unknown property.
  Ref<IInterface> object = holder->GetValue(self).AsInterface();
  const TRttiClass* objectClass = GlobalOptionsClassOf(object.Get());
  SetPropertyFromText(object.Get(), objectClass ? objectClass->FindProperty(pPath.substr(slash + 1)) : nullptr, pPath,
                      pValue);
}

void TKivGlobalOptions::ShowSettingError(const std::string& pMessage) { ShowOptionsError(pMessage); }

bool TKivGlobalOptions::TrySetPropertyValue(const std::string& pPath, const std::string& pValue,
                                            bool pShowErrorDialogs) {
  // Only errors of the EPropertyError family become false; an exception of another kind, for
  // instance from a setter, passes on.
  try {
    SetPropertyValue(pPath, pValue);
    return true;
  } catch (const EPropertyError& e) {
    if (pShowErrorDialogs) ShowOptionsError(e.Message());
    return false;
  }
}

// ---- Validation -------------------------------------------------------------------------------

bool TKivGlobalOptions::IsValid() {
  // Cleared first, so that ErrorMessage uses the result of this run and does not check again.
  fRequiresValidation = false;
  IInterface* self = static_cast<IValidate*>(this);
  std::string message;
  bool failed = false;
  // Stops at the first failure, whose message is the one kept: published properties come first,
  // then registered objects, then registered properties.
  if (const TRttiClass* cls = GlobalOptionsClassOf(self)) {
    for (const TRttiProperty* p : cls->GetProperties()) {
      // Deprecated options are passed over, so an old value no longer in use cannot make the
      // options invalid.
      if (!p->IsReadable() || TRTTI::FindAttribute<TKIVDeprecatedAttribute>(p, true)) continue;
      if (ValueFails(p->GetValue(self), message)) {
        failed = true;
        break;
      }
    }
  }
  for (size_t i = 0; !failed && i < fRegisteredObjects.Items().size(); ++i)
    failed = ObjectFails(fRegisteredObjects.Items()[i].ObjectRef.Get(), message);
  for (size_t i = 0; !failed && i < fRegisteredProperties.Items().size(); ++i) {
    const auto& v = fRegisteredProperties.Items()[i];
    const TRttiClass* cls = GlobalOptionsClassOf(v.ObjectRef.Get());
    const TRttiProperty* p = cls ? cls->FindProperty(v.PropertyName) : nullptr;
    failed = p && p->IsReadable() && ValueFails(p->GetValue(v.ObjectRef.Get()), message);
  }
  // A successful check also removes the message of an earlier failure.
  fLastValidationMessage = failed ? message : std::string();
  return !failed;
}

std::string TKivGlobalOptions::ErrorMessage() {
  // Runs the check only if none has been made yet; after that the stored message is returned,
  // which is empty for valid options.
  if (fRequiresValidation) IsValid();
  return fLastValidationMessage;
}

// ---- Property table ---------------------------------------------------------------------------

void TKivGlobalOptions::DeclareProperties(TRttiClassBuilder<TKivGlobalOptions>& c) {
  c.Property("Language", &TKivGlobalOptions::GetLanguage, &TKivGlobalOptions::SetLanguage);
  // The attribute makes SetPropertyFromText refuse this option, so a command line cannot choose
  // the file that DeleteDownloadedInstaller goes for. Reading it from the option file remains
  // possible.
  c.Property("LastDownloadedInstallerFullPath", &TKivGlobalOptions::GetLastDownloadedInstallerFullPath,
             &TKivGlobalOptions::SetLastDownloadedInstallerFullPath)
      .With<TKIVNotSettableByNameAttribute>();
}

} // namespace kiv
