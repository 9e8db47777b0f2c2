/*
 * Gives the shared options their defaults, checks values as they are set, and passes the printer
 * and telemetry options on to services that other modules install. These services and the factory
 * for slice colours sit in one process-wide TServices record under its own lock, so they are the
 * same for every options object, while the plain options are fields of the object.
 * InitializeOptions makes the recently used paths and FinalizeOptions drops them; the slice
 * colours are made on first use. Printer access runs through PrinterCall, and a new printer name
 * is applied by a queued task after the setter has returned.
 */
#include "lib/settings/Kiv.GlobalOptions.Common.h"

#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.Console.h"
#include "lib/core/Kiv.Exceptions.Handler.h"
#include "lib/core/Kiv.Format.h"
#include "lib/settings/Kiv.Settings.Diagnostics.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/concurrency/Kiv.Threading.h"

#include <mutex>
#include <openssl/rand.h>

namespace kiv {

KIV_REGISTER_CLASS(TKIVCommonGlobalOptions, TKivGlobalOptions);

namespace {

constexpr const char* kPrinterError = "Printer Error:";

// Telemetry's user identity while telemetry has not installed its own.
class TMemoryTelemetrySettings : public TInterfacedObject, public virtual ITelemetrySettings {
public:
  // A stored text is replaced by a new id when the state is still Unassigned, when it does not
  // parse, or when it equals the default TGUID. Whoever restores a saved id must therefore restore
  // its state as well before the id is read.
  std::string GetUserID() override {
    std::lock_guard g(fLock);
    TGUID id;
    if (fState == TUserIDState::Unassigned || !TGUID::TryParse(fUserID, id) || id == TGUID{}) {
      fUserID = NewUserID();
      fState = TUserIDState::Created;
    }
    return fUserID;
  }
  // The text is not checked here and the state stays as it is; GetUserID decides on the next read
  // whether the text can be used.
  void SetUserID(const std::string& pUserID) override {
    std::lock_guard g(fLock);
    fUserID = pUserID;
  }
  TUserIDState GetUserIDState() override {
    std::lock_guard g(fLock);
    return fState;
  }
  void SetUserIDState(TUserIDState pState) override {
    std::lock_guard g(fLock);
    fState = pState;
  }
  bool GetSendAnonymousUserStatistics() override { return fEnabled.load(); }
  void SetSendAnonymousUserStatistics(bool pValue) override { fEnabled.store(pValue); }

private:
  // Builds a random GUID of version 4 from 16 random bytes: the version nibble and the two variant
  // bits are fixed, the other 122 bits stay random.
  static std::string NewUserID() {
    TGUID id;
    unsigned char bytes[16] = {};
    // The exception passes through GetUserID before the id or the state is touched, so the next
    // call simply tries again.
    if (RAND_bytes(bytes, sizeof bytes) != 1) throw EOSError("No random numbers for the user id.");
    // Put together by shifts, so the result does not depend on the byte order of the processor: 12
    // 34 56 78 gives 0x12345678.
    id.D1 = (uint32_t(bytes[0]) << 24) | (uint32_t(bytes[1]) << 16) | (uint32_t(bytes[2]) << 8) | bytes[3];
    id.D2 = static_cast<uint16_t>((bytes[4] << 8) | bytes[5]);
    // Bytes AB CD give 0xABCD, masked to 0x0BCD and completed to 0x4BCD; the leading 4 is the
    // version.
    id.D3 = static_cast<uint16_t>(((bytes[6] << 8) | bytes[7]) & 0x0FFF) | 0x4000;
    for (int i = 0; i < 8; ++i) id.D4[i] = bytes[8 + i];
    // The top two bits become 10, the variant of RFC 4122 GUIDs: 0xFF turns into 0xBF, 0x00 into
    // 0x80.
    id.D4[0] = static_cast<uint8_t>((id.D4[0] & 0x3F) | 0x80);
    return id.ToString();
  }

  std::mutex fLock;
  std::string fUserID;
  TUserIDState fState = TUserIDState::Unassigned;
  // Usage statistics go out only after the user opted in.
  std::atomic<bool> fEnabled{false};
};

// The lock covers all three members. The getters hand out a counted reference, so a service that
// is replaced lives on for callers still using it.
struct TServices {
  std::mutex lock;
  Ref<ITelemetrySettings> telemetry;
  Ref<IPrinterSettings> printer;
  TKIVCommonGlobalOptions::TSliceColorsFactory sliceColors;
};
TServices& Services() {
  // Allocated once and not deleted, so that code running while static objects are destroyed can
  // still take the lock.
  static auto* services = new TServices;
  return *services;
}

// Runs pProc under the default exception handling of printer calls.
void PrinterCall(const std::function<void()>& pProc) {
  TExceptionHandler::HandleDefaultExceptions(pProc, kPrinterError, TMessageLevel::mlDebug);
}

} // namespace

// The base constructor only keeps the flag; its AfterConstruction reads the file, once
// InitializeOptions has set the defaults.
TKIVCommonGlobalOptions::TKIVCommonGlobalOptions(IInterface* pOwner)
    : TKivGlobalOptions(pOwner, [] {
        TGlobalOptionsConfig config = TGlobalOptionsConfig::Default();
        config.ReadOptionsAfterCreation = true;
        return config;
      }()) {}

TKIVCommonGlobalOptions::TKIVCommonGlobalOptions(IInterface* pOwner, const TGlobalOptionsConfig& pConfig)
    : TKivGlobalOptions(pOwner, pConfig) {}

Ref<TKIVCommonGlobalOptions> TKIVCommonGlobalOptions::Instance() {
  return Query<TKIVCommonGlobalOptions>(TKivGlobalOptions::Instance());
}

bool TKIVCommonGlobalOptions::NoGUIMode() { return GetNoGUIFlag(); }

// The leading :: picks the function of the namespace; without it the member would call itself.
void TKIVCommonGlobalOptions::SetNoGUIFlag(bool pValue) { ::kiv::SetNoGUIFlag(pValue); }

void TKIVCommonGlobalOptions::SetNoGUIMode(bool pValue) { ::kiv::SetNoGUIFlag(pValue); }

// The base InitializeOptions calls this too, so a console start or the NOGUI switch already sets
// the process-wide mode while the defaults are being set.
void TKIVCommonGlobalOptions::SetNOGUI(bool pValue) {
  TKivGlobalOptions::SetNOGUI(pValue);
  // Switching the option off leaves the process-wide mode as it is.
  if (pValue) SetNoGUIMode(true);
}

std::vector<TColor> TKIVCommonGlobalOptions::GetChartColor() const {
  std::lock_guard lock(fChartColorsLock);
  return fChartColors;
}

void TKIVCommonGlobalOptions::SetChartColor(const std::vector<TColor>& pValue) {
  // Copied before the lock is taken, so that readers wait for a move and not for the allocation.
  std::vector<TColor> colours = pValue;
  std::lock_guard lock(fChartColorsLock);
  fChartColors = std::move(colours);
}

// Runs again on Reload and ResetToFactorySettings, so a plain field needs its default here as well
// as in the class: the initializer there counts only once.
void TKIVCommonGlobalOptions::InitializeOptions() {
  TKivGlobalOptions::InitializeOptions();
  fAlwaysStartAsAdministrator = false;
  fAskForRestartAsAdministrator = true;
  fDoNotDownloadOfflineFiles = true;
  fNextCSATDisplay = 0;
  fShowCSATDialogAfterIdleSeconds = 10;
  fHierarchicalEnumeratorOptions = DefaultHierarchicalEnumeratorOptions;
  fMaximumThreads = 8;
  fThreadPriority = TThreadPriority::tpNormal;
  fApplicationPath = TSystem::GetExecutingDir();
  SetChartColor({});
  fUniChartColor = 0;
  // Made only when missing. FinalizeOptions releases it, so a Reload starts with a new list.
  if (!fRecentlyUsedFilePaths) fRecentlyUsedFilePaths = Make<TRecentlyUsedPaths>(10);
  fUsageCount = 0;
}

void TKIVCommonGlobalOptions::FinalizeOptions() {
  fRecentlyUsedFilePaths = nullptr;
  TKivGlobalOptions::FinalizeOptions();
}

// The base part raises EConvertError for a source that is no options object. Plain
// TKivGlobalOptions pass it but end at the cast below, as they have neither paths nor colours.
void TKIVCommonGlobalOptions::Assign(IInterface* pSource) {
  TKivGlobalOptions::Assign(pSource);
  auto* source = dynamic_cast<TKIVCommonGlobalOptions*>(pSource);
  if (!source || source == this) return;
  // Copies, so that an edited copy of the options changes nothing in the source.
  auto* paths = dynamic_cast<TRecentlyUsedStrings*>(source->fRecentlyUsedFilePaths.Get());
  if (paths && fRecentlyUsedFilePaths) {
    if (auto* own = dynamic_cast<TRecentlyUsedStrings*>(fRecentlyUsedFilePaths.Get())) own->Assign(*paths);
  }
  Ref<TSliceColorDictionary> sourceColors;
  {
    // Only the reference is fetched under the source's lock. GetCustomSliceColors takes this
    // object's own lock later, so the two are not held together and two objects assigned to each
    // other cannot block each other.
    std::lock_guard<std::mutex> lock(source->fListsLock);
    sourceColors = source->fCustomSliceColors;
  }
  // A source whose colours were not made yet leaves the colours here unchanged; otherwise the
  // entries below replace all of them.
  if (!sourceColors) return;
  Ref<TSliceColorDictionary> colors = GetCustomSliceColors();
  colors->Clear();
  for (auto entries = sourceColors->GetEnumerator(); entries->MoveNext();) {
    auto pair = entries->GetCurrent();
    colors->AddOrSetValue(pair.Key, pair.Value);
  }
}

Ref<IRecentlyUsedStrings> TKIVCommonGlobalOptions::GetRecentlyUsedFilePaths() { return fRecentlyUsedFilePaths; }

Ref<TSliceColorDictionary> TKIVCommonGlobalOptions::GetCustomSliceColors() {
  std::lock_guard<std::mutex> lock(fListsLock);
  if (!fCustomSliceColors) {
    TSliceColorsFactory factory;
    {
      // The factory is copied and called after this lock is released, so it may itself use the
      // service setters and getters. The list lock is still held, so it must not ask the same
      // object for its slice colours.
      std::lock_guard g(Services().lock);
      factory = Services().sliceColors;
    }
    // A missing factory and one that returns nothing both lead to the plain dictionary, so callers
    // get a dictionary in each case.
    fCustomSliceColors = factory ? factory() : nullptr;
    if (!fCustomSliceColors) fCustomSliceColors = Make<TSerializableStringIntDictionary>();
  }
  return fCustomSliceColors;
}

// Affects only dictionaries still to be made; an options object that has one keeps it.
void TKIVCommonGlobalOptions::SetSliceColorsFactory(TSliceColorsFactory pFactory) {
  std::lock_guard g(Services().lock);
  Services().sliceColors = std::move(pFactory);
}

void TKIVCommonGlobalOptions::SetAlwaysStartAsAdministrator(bool pValue) { fAlwaysStartAsAdministrator = pValue; }
bool TKIVCommonGlobalOptions::GetAlwaysStartAsAdministrator() { return fAlwaysStartAsAdministrator; }
// A scan needs one thread at least: a smaller number (an edited file) keeps the value before it,
// a larger one than the limit becomes the limit; either is reported.
void TKIVCommonGlobalOptions::SetMaximumThreads(int32_t pValue) {
  // With 4 processors the limit is max(24, 16) = 24: 24 is stored as given, 100 becomes 24, and 0
  // leaves the default of 8.
  const int32_t limit = ThreadCountLimit();
  if (pValue >= 1 && pValue <= limit) {
    fMaximumThreads = pValue;
    return;
  }
  const int32_t used = pValue < 1 ? fMaximumThreads : limit;
  const std::string message =
      Format("The value \"%d\" is out of range for \"MaximumThreads\" (1 to %d); %d is used.", {pValue, limit, used});
  // An edited option file is read before any window: the terminal is where a run can say it.
  TConsole::WriteError(message);
  ReportSettingsEvent(TSettingsReportKind::srkUserError, message);
  fMaximumThreads = used;
}
int32_t TKIVCommonGlobalOptions::GetMaximumThreads() { return fMaximumThreads; }

void TKIVCommonGlobalOptions::SetThreadPriority(TThreadPriority pValue) {
  if (static_cast<uint8_t>(pValue) > static_cast<uint8_t>(TThreadPriority::tpTimeCritical)) return;
  fThreadPriority = pValue;
}

TThreadPriority TKIVCommonGlobalOptions::GetThreadPriority() { return fThreadPriority; }
uint64_t TKIVCommonGlobalOptions::GetHierarchicalEnumeratorOptions() { return fHierarchicalEnumeratorOptions; }
void TKIVCommonGlobalOptions::SetHierarchicalEnumeratorOptions(uint64_t pValue) { fHierarchicalEnumeratorOptions = pValue; }

// ---- Printer ----------------------------------------------------------------------------------

std::string TKIVCommonGlobalOptions::GetPrinterName() {
  // Assigned only as the last step of the call below, so a failure on the way leaves it empty.
  std::string name;
  PrinterCall([&] {
    Ref<IPrinterSettings> printer = GetPrinterSettings();
    if (!printer) throw EPrinter("There is no default printer currently selected.");
    std::vector<std::string> printers = printer->GetPrinters();
    int32_t index = printer->GetPrinterIndex();
    // Besides -1 for no selection this covers a list that became shorter than the index: index 2
    // with two printers is refused.
    if (index < 0 || static_cast<size_t>(index) >= printers.size())
      throw EPrinter("There is no default printer currently selected.");
    name = printers[static_cast<size_t>(index)];
  });
  return name;
}

TPrinterOrientation TKIVCommonGlobalOptions::GetPrinterOrientation() {
  TPrinterOrientation orientation = TPrinterOrientation::poPortrait;
  PrinterCall([&] {
    Ref<IPrinterSettings> printer = GetPrinterSettings();
    if (!printer) throw EPrinter("There is no default printer currently selected.");
    orientation = printer->GetOrientation();
  });
  return orientation;
}

void TKIVCommonGlobalOptions::SetPrinterName(const std::string& pName) {
  if (pName.empty()) return;
  // The task runs after the caller has returned, so it takes a copy of the name and does not refer
  // to the options object. The printer settings are looked up when it runs; a name that matches no
  // printer exactly changes nothing.
  TAsyncProcedure::CreateAndQueue([pName] {
    PrinterCall([&] {
      Ref<IPrinterSettings> printer = GetPrinterSettings();
      if (!printer) return;
      std::vector<std::string> printers = printer->GetPrinters();
      for (size_t i = 0; i < printers.size(); ++i)
        if (printers[i] == pName) {
          printer->SetPrinterIndex(static_cast<int32_t>(i));
          return;
        }
    });
  });
}

void TKIVCommonGlobalOptions::SetPrinterOrientation(TPrinterOrientation pValue) {
  // Off the main thread the orientation is set before the call returns; on the main thread it is
  // set some time later.
  auto apply = [pValue] {
    PrinterCall([&] {
      if (Ref<IPrinterSettings> printer = GetPrinterSettings()) printer->SetOrientation(pValue);
    });
  };
  // The main thread never waits for a printer driver.
  if (IsMainThread())
    TAsyncProcedure::CreateAndQueue(apply);
  else
    apply();
}

// ---- Telemetry pass-through -------------------------------------------------------------------

bool TKIVCommonGlobalOptions::GetSendAnonymousUserStatistics() {
  return GetTelemetrySettings()->GetSendAnonymousUserStatistics();
}
void TKIVCommonGlobalOptions::SetSendAnonymousUserStatistics(bool pValue) {
  GetTelemetrySettings()->SetSendAnonymousUserStatistics(pValue);
}
std::string TKIVCommonGlobalOptions::GetUserGUID() { return GetTelemetrySettings()->GetUserID(); }
void TKIVCommonGlobalOptions::SetUserGUID(const std::string& pValue) { GetTelemetrySettings()->SetUserID(pValue); }
TUserIDState TKIVCommonGlobalOptions::GetUserState() { return GetTelemetrySettings()->GetUserIDState(); }
void TKIVCommonGlobalOptions::SetUserState(TUserIDState pValue) { GetTelemetrySettings()->SetUserIDState(pValue); }

void TKIVCommonGlobalOptions::SetTelemetrySettings(Ref<ITelemetrySettings> pSettings) {
  std::lock_guard g(Services().lock);
  Services().telemetry = std::move(pSettings);
}

// Returns an object in each case, which is why the pass-through methods use the result unchecked.
// After a reset to nullptr the next call makes new memory settings, with a new user id and
// statistics off.
Ref<ITelemetrySettings> TKIVCommonGlobalOptions::GetTelemetrySettings() {
  std::lock_guard g(Services().lock);
  if (!Services().telemetry) Services().telemetry = Make<TMemoryTelemetrySettings>();
  return Services().telemetry;
}

void TKIVCommonGlobalOptions::SetPrinterSettings(Ref<IPrinterSettings> pSettings) {
  std::lock_guard g(Services().lock);
  Services().printer = std::move(pSettings);
}

// Empty as long as no printing is installed; there is no built-in replacement, so each caller
// checks the result.
Ref<IPrinterSettings> TKIVCommonGlobalOptions::GetPrinterSettings() {
  std::lock_guard g(Services().lock);
  return Services().printer;
}

// ---- Property table ---------------------------------------------------------------------------

void TKIVCommonGlobalOptions::DeclareProperties(TRttiClassBuilder<TKIVCommonGlobalOptions>& c) {
  using T = TKIVCommonGlobalOptions;
  // Read-only means that the object cannot be replaced; its own properties can still be changed
  // through it.
  c.ReadOnlyProperty("DoNotAskAgainList", [](T& o) { return o.DoNotAskAgainList(); });
  c.Property("MessageLevel", &T::GetMessageLevel, &T::SetMessageLevel);
  c.Property("ThreadPriority", &T::GetThreadPriority, &T::SetThreadPriority);
  c.ReadOnlyProperty("CheckForUpdateOptions", [](T& o) { return o.CheckForUpdateOptions(); });
  c.Property("ShowCheckForUpdate", &T::GetShowCheckForUpdate, &T::SetShowCheckForUpdate);
  c.Property("UserGUID", &T::GetUserGUID, &T::SetUserGUID);
  c.Property("UserState", &T::GetUserState, &T::SetUserState);
  c.Property("SendAnonymousUserStatistics", &T::GetSendAnonymousUserStatistics, &T::SetSendAnonymousUserStatistics);
}

} // namespace kiv
