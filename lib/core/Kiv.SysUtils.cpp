#include "lib/core/Kiv.SysUtils.h"

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.DateUtils.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"

#include <dlfcn.h>
#include <fenv.h>
#include <langinfo.h>
#include <limits.h>
#include <link.h>
#include <locale.h>
#include <malloc.h>
#include <netdb.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace kiv {

namespace {
std::string ReadLink(const char* pLink) {
  // Grow the buffer: a path longer than PATH_MAX is still read whole.
  for (size_t size = 4096;; size *= 2) {
    std::vector<char> buf(size);
    ssize_t n = readlink(pLink, buf.data(), buf.size());
    if (n < 0) return {};
    if (static_cast<size_t>(n) < buf.size()) return std::string(buf.data(), static_cast<size_t>(n));
    if (size > (1u << 20)) return {};
  }
}

std::string RealPath(const char* pPath) {
  std::unique_ptr<char, void (*)(void*)> r(realpath(pPath, nullptr), free);
  return r ? std::string(r.get()) : std::string();
}

std::mutex gLock; // guards the settable services and caches below

TSystem::TMinOSSupportHandler& MinOSHandler() {
  static TSystem::TMinOSSupportHandler h;
  return h;
}
std::string& HomeURL() {
  static std::string url; // a setting; empty until the options name the maker's site
  return url;
}
std::map<TComputerNameFormat, std::string>& ComputerNames() {
  static std::map<TComputerNameFormat, std::string> names;
  return names;
}
TSystem::TComputerNameQuery& ComputerNameQuery() {
  static TSystem::TComputerNameQuery q;
  return q;
}
std::string& DefaultFontName() {
  static std::string name;
  return name;
}
std::function<std::vector<std::string>()>& InstalledFonts() {
  static std::function<std::vector<std::string>()> f;
  return f;
}
TWindowSystemServices& WindowServices() {
  static TWindowSystemServices s;
  return s;
}
TKeyboardServices& KeyboardServices() {
  static TKeyboardServices s;
  return s;
}
std::function<std::string()>& OptionsFileProvider() {
  static std::function<std::string()> f;
  return f;
}

std::string ReadFirstLine(const std::string& pPath) {
  std::ifstream in(pPath);
  std::string line;
  std::getline(in, line);
  return Trim(line);
}

bool QuerySystemComputerName(TComputerNameFormat pFormat, std::string& pName) {
  char buf[HOST_NAME_MAX + 1] = {};
  if (gethostname(buf, sizeof buf - 1) != 0 || !buf[0]) return false;
  std::string host(buf);
  std::string shortName = host.substr(0, host.find('.'));
  auto fullyQualified = [&]() -> std::string {
    addrinfo hints{};
    hints.ai_flags = AI_CANONNAME;
    addrinfo* r = nullptr;
    std::string fqdn = host;
    if (getaddrinfo(host.c_str(), nullptr, &hints, &r) == 0 && r) {
      if (r->ai_canonname && *r->ai_canonname) fqdn = r->ai_canonname;
      freeaddrinfo(r);
    }
    return fqdn;
  };
  switch (pFormat) {
  case TComputerNameFormat::ComputerNameNetBIOS:
  case TComputerNameFormat::ComputerNamePhysicalNetBIOS: pName = UpperCaseText(shortName.substr(0, 15)); return true;
  case TComputerNameFormat::ComputerNameDnsHostname:
  case TComputerNameFormat::ComputerNamePhysicalDnsHostname: pName = shortName; return true;
  case TComputerNameFormat::ComputerNameDnsDomain:
  case TComputerNameFormat::ComputerNamePhysicalDnsDomain: {
    std::string fqdn = fullyQualified();
    size_t dot = fqdn.find('.');
    pName = dot == std::string::npos ? std::string() : fqdn.substr(dot + 1);
    return true;
  }
  case TComputerNameFormat::ComputerNameDnsFullyQualified:
  case TComputerNameFormat::ComputerNamePhysicalDnsFullyQualified: pName = fullyQualified(); return true;
  }
  return false;
}

double UnitFactor(TPageMeasureUnits pUnit) {
  switch (pUnit) {
  case TPageMeasureUnits::pmMillimeters: return 10;
  case TPageMeasureUnits::pmInches: return 254;
  case TPageMeasureUnits::pmDefault: return TSystem::CurrentLocaleIsMetric() ? 10 : 254;
  }
  throw EUnknownEnumException("Unknown page measure unit.");
}

} // namespace

// ---- program file --------------------------------------------------------------------------------

std::string TSystem::GetExecutingFile() {
  std::string exe = ReadLink("/proc/self/exe");
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&TSystem::GetExecutingFile), &info) && info.dli_fname && *info.dli_fname) {
    std::string module = RealPath(info.dli_fname);
    if (!module.empty() && module != exe && module.find(".so") != std::string::npos) return module;
  }
  return exe;
}

std::string TSystem::GetExecutingDir() {
  std::string file = GetExecutingFile();
  auto p = file.rfind('/');
  return p == std::string::npos ? std::string("./") : file.substr(0, p + 1);
}

// The install rules set these to the paths relative to the program's folder, so that a prefix
// moved elsewhere still finds its parts.
#ifndef KIV_INSTALL_BIN_NAME
#define KIV_INSTALL_BIN_NAME "bin"
#endif
#ifndef KIV_INSTALL_DATA_FROM_BIN
#define KIV_INSTALL_DATA_FROM_BIN "../share/vastmere"
#endif
#ifndef KIV_INSTALL_MODULES_FROM_BIN
#define KIV_INSTALL_MODULES_FROM_BIN "../lib/vastmere"
#endif

namespace {
std::string BesideProgram(std::string_view pRelative) {
  std::string path = std::filesystem::path(TSystem::GetExecutingDir() + std::string(pRelative)).lexically_normal().string();
  if (path.empty() || path.back() != '/') path += '/';
  return path;
}
} // namespace

bool TSystem::IsInstallBinFolder(const std::string& pFolder) {
  std::string dir = pFolder;
  if (!dir.empty() && dir.back() == '/') dir.pop_back();
  return PathExtractFileName(dir) == KIV_INSTALL_BIN_NAME;
}

bool TSystem::IsInstalledCopy() { return IsInstallBinFolder(GetExecutingDir()); }

std::string TSystem::GetInstalledDataDir() { return BesideProgram(KIV_INSTALL_DATA_FROM_BIN); }

std::string TSystem::GetDataDir() { return IsInstalledCopy() ? GetInstalledDataDir() : GetExecutingDir(); }

std::string TSystem::GetModuleDir() { return IsInstalledCopy() ? BesideProgram(KIV_INSTALL_MODULES_FROM_BIN) : std::string(); }

// ---- operating system ------------------------------------------------------------------------------

bool TSystem::IsOSVersionSupported(const TVersion& pKernelVersion) {
  return pKernelVersion.CompareTo(MinimumKernelVersion(), true) >= 0;
}

TVersion TSystem::GetOSVersion() {
  utsname u{};
  if (uname(&u) != 0) return TVersion::Invalid();
  // "6.1.0-18-amd64": the numbers up to the first character that is neither digit nor dot.
  std::string release(u.release);
  size_t end = release.find_first_not_of("0123456789.");
  return TVersion::Parse(release.substr(0, end));
}

std::string TSystem::GetOSName(const std::string& pOsReleasePath) {
  std::ifstream in(pOsReleasePath);
  std::string line, name;
  while (std::getline(in, line)) {
    if (line.rfind("PRETTY_NAME=", 0) == 0) return Unquote(Trim(line.substr(12)), '"');
    if (line.rfind("NAME=", 0) == 0) name = Unquote(Trim(line.substr(5)), '"');
  }
  if (!name.empty()) return name;
  utsname u{};
  return uname(&u) == 0 ? std::string(u.sysname) + " " + u.release : std::string("Linux");
}

uint32_t TSystem::GetOSBuildNumber() {
  TVersion v = GetOSVersion();
  return v.fRevision > 0 ? static_cast<uint32_t>(v.fRevision) : 0;
}

std::string TSystem::BuildMinOSSupportMessage(const std::string& pOSName) {
  std::string product = TVersion::GetFileInfo(TFileInfoKey::fiProductName, {});
  return Format(LoadResString("This version of %s does not support %s. Please use an older version."),
                {product, pOSName}) +
         "\r\n\r\n" + Format(LoadResString("For more information, please visit %s"), {GetProductHomeURL()});
}

std::string TSystem::MinOSSupportVisitURL() {
  std::string product = LowerCaseText(TVersion::GetFileInfo(TFileInfoKey::fiProductName, {}));
  for (char& c : product)
    if (c == ' ') c = '_';
  return IncludeTrailingChar(IncludeTrailingChar(GetProductHomeURL(), '/') + product, '/');
}

void TSystem::EnsureMinOSSupport() {
  if (IsOSVersionSupported(GetOSVersion())) return;
  std::string message = BuildMinOSSupportMessage(GetOSName() + " (Linux " + GetOSVersion().ToString() + ")");
  TMinOSSupportHandler handler;
  {
    std::lock_guard lock(gLock);
    handler = MinOSHandler();
  }
  if (handler) {
    handler(message + "\r\n\r\n" + LoadResString("Would you like to visit the products' homepage now?"),
            MinOSSupportVisitURL());
  } else {
    // Without a user interface nobody could answer a dialog: say it on stderr and stop.
    std::cerr << message << std::endl;
  }
  throw EAbort("Operation aborted");
}

void TSystem::SetMinOSSupportHandler(TMinOSSupportHandler pHandler) {
  std::lock_guard lock(gLock);
  MinOSHandler() = std::move(pHandler);
}

std::string TSystem::GetProductHomeURL() {
  std::lock_guard lock(gLock);
  return HomeURL();
}

void TSystem::SetProductHomeURL(std::string pURL) {
  std::lock_guard lock(gLock);
  HomeURL() = std::move(pURL);
}

bool TSystem::Is64BitSystem() {
  utsname u{};
  return uname(&u) == 0 && std::string_view(u.machine) == "x86_64";
}

bool TSystem::IsDarkThemeEnabled() {
  const char* theme = std::getenv("GTK_THEME");
  return theme && ContainsText(theme, "dark", true);
}

std::string TSystem::GetComputerName(TComputerNameFormat pFormat) {
  TComputerNameQuery query;
  {
    std::lock_guard lock(gLock);
    auto it = ComputerNames().find(pFormat);
    if (it != ComputerNames().end()) return it->second;
    query = ComputerNameQuery();
  }
  std::string name;
  bool ok = query ? query(pFormat, name) : QuerySystemComputerName(pFormat, name);
  if (!ok) return {};
  std::lock_guard lock(gLock);
  ComputerNames()[pFormat] = name;
  return name;
}

void TSystem::SetComputerNameQuery(TComputerNameQuery pQuery) {
  std::lock_guard lock(gLock);
  ComputerNameQuery() = std::move(pQuery);
  ComputerNames().clear();
}

std::string TSystem::GetOSLanguage() {
  static const std::map<std::string, std::string, std::less<>> names = {
      {"C", "English"},       {"POSIX", "English"},   {"ar", "Arabic"},     {"cs", "Czech"},
      {"da", "Danish"},       {"de", "German"},       {"el", "Greek"},      {"en", "English"},
      {"es", "Spanish"},      {"fi", "Finnish"},      {"fr", "French"},     {"he", "Hebrew"},
      {"hu", "Hungarian"},    {"it", "Italian"},      {"ja", "Japanese"},   {"ko", "Korean"},
      {"nb", "Norwegian Bokmål"}, {"nl", "Dutch"},    {"pl", "Polish"},     {"pt", "Portuguese"},
      {"ru", "Russian"},      {"sv", "Swedish"},      {"tr", "Turkish"},    {"uk", "Ukrainian"},
      {"zh", "Chinese"},
  };
  std::string value;
  for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"})
    if (const char* v = std::getenv(var); v && *v) {
      value = v;
      break;
    }
  if (value.empty()) value = "C";
  std::string language = value.substr(0, value.find_first_of("_.@"));
  auto it = names.find(language);
  return (it != names.end() ? it->second : language).substr(0, 255);
}

bool TSystem::CurrentLocaleIsMetric() {
  locale_t loc = newlocale(LC_MEASUREMENT_MASK, "", static_cast<locale_t>(0));
  if (!loc) return true;
  // 1 is metric, 2 the US customary units.
  const char* m = nl_langinfo_l(_NL_MEASUREMENT_MEASUREMENT, loc);
  bool metric = !m || m[0] != 2;
  freelocale(loc);
  return metric;
}

std::string TSystem::GetDefaultFontName() {
  std::lock_guard lock(gLock);
  return DefaultFontName().empty() ? std::string("Segoe UI") : DefaultFontName();
}

void TSystem::SetDefaultFontName(std::string pName) {
  std::lock_guard lock(gLock);
  DefaultFontName() = std::move(pName);
}

void TSystem::SetInstalledFontsProvider(std::function<std::vector<std::string>()> pProvider) {
  std::lock_guard lock(gLock);
  InstalledFonts() = std::move(pProvider);
}

std::string TSystem::GetFallbackFontName(std::string_view pLanguageId) {
  std::string font = GetDefaultFontName();
  if (font != "Segoe UI") return font;
  static const std::vector<std::pair<std::string_view, std::vector<std::string_view>>> rows = {
      {"ja", {"MS Gothic", "Yu Gothic", "Meiryo"}},
      {"zh-Hans",
       {"MS Hei", "MSHei", "Microsoft JhengHei", "Microsoft YaHei", "SimSun-ExtB", "SimSun", "NSimSun", "MS Song"}},
      {"zh-Hant", {"Microsoft JhengHei", "Microsoft YaHei", "PMingLiU", "MingLiU", "MingLiU_HKSCS", "MingLiU-ExtB"}},
      {"ko", {"Dotum", "GulimChe", "Malgun Gothic", "Batang"}},
  };
  std::function<std::vector<std::string>()> provider;
  {
    std::lock_guard lock(gLock);
    provider = InstalledFonts();
  }
  std::vector<std::string> installed = provider ? provider() : std::vector<std::string>();
  for (const auto& [key, fonts] : rows) {
    if (!TextStartsWith(pLanguageId, key)) continue;
    for (auto f : fonts)
      for (const auto& i : installed)
        if (SameText(i, f)) return std::string(f);
    break;
  }
  return "Arial Unicode MS";
}

std::string TSystem::GetLoadedDllPath(std::string_view pLibraryName) {
  struct TSearch {
    std::string_view Name;
    std::string Path;
  } search{pLibraryName, {}};
  if (pLibraryName.empty()) return {};
  dl_iterate_phdr(
      [](dl_phdr_info* info, size_t, void* data) -> int {
        auto* s = static_cast<TSearch*>(data);
        if (!info->dlpi_name || !*info->dlpi_name) return 0;
        std::string_view path(info->dlpi_name);
        std::string_view base = path.substr(path.rfind('/') + 1);
        if (base == s->Name || (base.size() > s->Name.size() && base.substr(0, s->Name.size()) == s->Name &&
                                base[s->Name.size()] == '.')) {
          s->Path = std::string(path);
          return 1;
        }
        return 0;
      },
      &search);
  return search.Path;
}

std::string TSystem::ExpandEnvironmentStrings(std::string_view pText) { return ExpandEnvironmentStringsEx(pText); }

bool TSystem::SetEnvironmentVariable(std::string_view pName, std::string_view pValue) {
  if (pName.empty() || pName.find('=') != std::string_view::npos) return false;
  return setenv(std::string(pName).c_str(), std::string(pValue).c_str(), 1) == 0;
}

// ---- memory ----------------------------------------------------------------------------------------

uint64_t TSystem::GetFreeAvailableMemory() {
  std::ifstream in("/proc/meminfo");
  std::string key;
  uint64_t value = 0;
  std::string unit;
  while (in >> key >> value >> unit)
    if (key == "MemAvailable:") return value * 1024;
  return 0;
}

int64_t TSystem::GetWorkingSetSize() {
  std::ifstream in("/proc/self/statm");
  int64_t size = 0, resident = 0;
  if (!(in >> size >> resident)) return std::numeric_limits<int64_t>::min();
  return resident * sysconf(_SC_PAGESIZE);
}

uint32_t TSystem::GetMemoryAllocationGranularity() { return static_cast<uint32_t>(sysconf(_SC_PAGESIZE)); }

// ---- user ------------------------------------------------------------------------------------------

bool TSystem::IsAdministrator() { return geteuid() == 0; }

bool TSystem::IsUserInGroup(uint32_t pGroupId) {
  switch (pGroupId) {
  case 544: return IsAdministrator();
  case 545: return true;
  default: return false;
  }
}

bool TSystem::IsAccessDeniedError(uint32_t pErrorCode) {
  switch (pErrorCode) {
  case 5:
  case 53:
  case 64:
  case 65:
  case 1326:
  case 1920: return true;
  default: return false;
  }
}

std::string TSystem::GetLastErrorMessage() {
  int e = errno;
  if (e == 0) return {};
  return SysErrorMessageEx(Win32ErrorFromErrno(e));
}

// ---- time ------------------------------------------------------------------------------------------

uint64_t TSystem::TickCount() {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000 + static_cast<uint64_t>(ts.tv_nsec) / 1000000;
}

bool TSystem::IsTimeElapsed(uint64_t pStartTickCount, uint64_t pSpan) { return TickCount() - pStartTickCount >= pSpan; }

void TSystem::Delay(uint32_t pMilliseconds, TProcessMessages pMode) {
  uint64_t end = TickCount() + pMilliseconds;
  bool pump = pMode != TProcessMessages::pmNoMessages && IsMainThread();
  while (TickCount() < end) {
    if (pump) TMainThreadQueue::CheckSynchronize();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  if (pump) TMainThreadQueue::CheckSynchronize();
}

// ---- windows ---------------------------------------------------------------------------------------

void TSystem::SetWindowSystemServices(TWindowSystemServices pServices) {
  std::lock_guard lock(gLock);
  WindowServices() = std::move(pServices);
}

namespace {
std::vector<TWindowSystemServices::TWindowInfo> TopLevelWindows() {
  std::function<std::vector<TWindowSystemServices::TWindowInfo>()> f;
  {
    std::lock_guard lock(gLock);
    f = WindowServices().EnumTopLevelWindows;
  }
  return f ? f() : std::vector<TWindowSystemServices::TWindowInfo>();
}

bool BringWindowToFront(uintptr_t pWindow) {
  if (pWindow == 0) throw EInvalidArgumentValue("Invalid window handle.");
  std::function<bool(uintptr_t)> f;
  {
    std::lock_guard lock(gLock);
    f = WindowServices().BringToFront;
  }
  return f && f(pWindow);
}
} // namespace

uintptr_t TSystem::GetWindowFromProcessID(int pProcessId) {
  for (const auto& w : TopLevelWindows()) {
    if (w.HasOwner || !(w.Visible || w.Minimized)) continue;
    if (w.ProcessId == pProcessId) return w.Window;
  }
  return 0;
}

std::string TSystem::GetWindowCaptionFromHandle(uintptr_t pWindow) {
  for (const auto& w : TopLevelWindows())
    if (w.Window == pWindow) return w.Caption.substr(0, 32768);
  return {};
}

bool TSystem::SetForegroundApplication(std::string_view pClassName, std::string_view pWindowTitle) {
  if (pClassName.empty() && pWindowTitle.empty())
    throw EInvalidArgumentValue("At least one argument (class name, window title) has to be defined.");
  uintptr_t window = 0;
  for (const auto& w : TopLevelWindows()) {
    if ((pClassName.empty() || w.ClassName == pClassName) && (pWindowTitle.empty() || w.Caption == pWindowTitle)) {
      window = w.Window;
      break;
    }
  }
  return BringWindowToFront(window);
}

bool TSystem::SetForegroundApplication(int pProcessId) {
  if (pProcessId <= 0) return false;
  return BringWindowToFront(GetWindowFromProcessID(pProcessId));
}

// ---- installation ----------------------------------------------------------------------------------

void TSystem::SetOptionsFileProvider(std::function<std::string()> pProvider) {
  std::lock_guard lock(gLock);
  OptionsFileProvider() = std::move(pProvider);
}

bool TSystem::IsPortable() {
  // Decided once the options can tell where their file lies: an answer asked for before (the
  // crash reports' set-up at start) must not stay "portable" for an installed copy.
  static std::mutex decidedLock;
  static std::optional<bool> decided;
  std::lock_guard guard(decidedLock);
  if (decided) return *decided;
  if (FileExists(GetExecutingDir() + "unins000.dat")) return *(decided = false);
  std::function<std::string()> provider;
  {
    std::lock_guard lock(gLock);
    provider = OptionsFileProvider();
  }
  if (!provider) return true;
  const std::string options = provider();
  if (options.empty()) return true;
  return *(decided = InSameFolder(options, GetExecutingFile()) && FileExists(options));
}

bool TSystem::IsVirtualMachine(const std::string& pDmiRoot) {
  static constexpr std::string_view vendors[] = {"Oracle Corporation", "VirtualBox", "VMware Virtual Platform",
                                                 "SeaBIOS", "innotek GmbH"};
  if (ContainsText(ReadFirstLine(pDmiRoot + "/product_name"), "virtual", true)) return true;
  for (const char* file : {"/board_vendor", "/sys_vendor", "/bios_vendor"}) {
    std::string value = ReadFirstLine(pDmiRoot + file);
    for (auto v : vendors)
      if (SameText(value, v)) return true;
  }
  return false;
}

double TSystem::LoMetricToUnit(double pValue, TPageMeasureUnits pUnit) { return pValue / UnitFactor(pUnit); }
double TSystem::UnitToLoMetric(double pValue, TPageMeasureUnits pUnit) { return pValue * UnitFactor(pUnit); }

// ---- keyboard --------------------------------------------------------------------------------------

namespace {
constexpr std::pair<TShiftStateFlag, uint16_t> Modifiers[] = {{TShiftStateFlag::ssCtrl, TKeyboard::VK_CONTROL},
                                                              {TShiftStateFlag::ssShift, TKeyboard::VK_SHIFT},
                                                              {TShiftStateFlag::ssAlt, TKeyboard::VK_MENU}};
TKeyboardServices CurrentKeyboard() {
  std::lock_guard lock(gLock);
  return KeyboardServices();
}
} // namespace

void TKeyboard::SetKeyboardServices(TKeyboardServices pServices) {
  std::lock_guard lock(gLock);
  KeyboardServices() = std::move(pServices);
}

void TKeyboard::SendKeyStroke(uint16_t pKey, TShiftState pShift, bool pSpecialKey) {
  TKeyboardServices k = CurrentKeyboard();
  if (!k.SendKeyEvent) return;
  for (auto [flag, vk] : Modifiers)
    if (pShift.Contains(flag)) k.SendKeyEvent(vk, true, false);
  k.SendKeyEvent(pKey, true, pSpecialKey);
  k.SendKeyEvent(pKey, false, pSpecialKey);
  for (int i = 2; i >= 0; --i)
    if (pShift.Contains(Modifiers[i].first)) k.SendKeyEvent(Modifiers[i].second, false, false);
}

bool TKeyboard::ShiftKeyDown() {
  TKeyboardServices k = CurrentKeyboard();
  return k.IsKeyDown && k.IsKeyDown(VK_SHIFT);
}

bool TKeyboard::IsKeyPressed(TShiftState pShift) {
  TKeyboardServices k = CurrentKeyboard();
  for (auto [flag, vk] : Modifiers)
    if (pShift.Contains(flag) && !(k.IsKeyDown && k.IsKeyDown(vk))) return false;
  return true;
}

uint32_t TKeyboard::ShiftState2KeyState(TShiftState pShift) {
  uint32_t r = 0;
  if (pShift.Contains(TShiftStateFlag::ssLeft)) r |= 1;
  if (pShift.Contains(TShiftStateFlag::ssRight)) r |= 2;
  if (pShift.Contains(TShiftStateFlag::ssShift)) r |= 4;
  if (pShift.Contains(TShiftStateFlag::ssCtrl)) r |= 8;
  if (pShift.Contains(TShiftStateFlag::ssMiddle)) r |= 16;
  if (pShift.Contains(TShiftStateFlag::ssAlt)) r |= 32;
  return r;
}

// ---- variants --------------------------------------------------------------------------------------

bool VarIsNullOrEmpty(const TVariant& pValue) { return pValue.IsNull() || pValue.IsEmpty(); }
bool VarIsDate(const TVariant& pValue) { return pValue.VarType() == TVarType::varDate; }

namespace {
template <class T, class F>
T ConvertOrDefault(const TVariant& pValue, T pDefault, F pConvert) {
  if (VarIsNullOrEmpty(pValue)) return pDefault;
  try {
    return pConvert();
  } catch (const EVariantTypeCastError&) {
    return pDefault;
  } catch (const EVariantOverflowError&) {
    return pDefault;
  }
}
} // namespace

int32_t VarToIntDef(const TVariant& pValue, int32_t pDefault) {
  return ConvertOrDefault(pValue, pDefault, [&] { return pValue.AsInt32(); });
}
int64_t VarToInt64Def(const TVariant& pValue, int64_t pDefault) {
  return ConvertOrDefault(pValue, pDefault, [&] { return pValue.AsInt64(); });
}
uint64_t VarToUInt64Def(const TVariant& pValue, uint64_t pDefault) {
  return ConvertOrDefault(pValue, pDefault, [&] { return pValue.AsUInt64(); });
}
double VarToFloatDef(const TVariant& pValue, double pDefault) {
  return ConvertOrDefault(pValue, pDefault, [&] { return pValue.AsDouble(); });
}
double VarToDoubleDef(const TVariant& pValue, double pDefault) { return VarToFloatDef(pValue, pDefault); }

uint64_t VarToFileTimeDef(const TVariant& pValue, uint64_t pDefault) {
  if (VarIsNullOrEmpty(pValue)) return pDefault;
  if (VarIsDate(pValue)) return TKivFileTime::FromLocalDateTime(pValue.DateValue()).ToUInt64();
  if (pValue.IsNumeric()) return ConvertOrDefault(pValue, pDefault, [&] { return pValue.AsUInt64(); });
  return ConvertOrDefault(pValue, pDefault, [&] { return static_cast<uint64_t>(TVariant(pValue.AsString()).AsInt64()); });
}

std::string VarArrayToStr(const TVariant& pValue, std::string_view pSeparator) {
  std::string r;
  const auto& items = pValue.Items();
  for (size_t i = 0; i < items.size(); ++i) {
    const TVariant& item = items[i];
    if (item.VarType() == TVarType::varString && item.AsString().empty()) continue;
    if (i != 0) r += pSeparator;
    r += item.IsArray() ? VarArrayToStr(item, pSeparator) : item.AsString();
  }
  return r;
}

std::string VarToStrJoined(const TVariant& pValue) {
  if (VarIsNullOrEmpty(pValue)) return {};
  if (pValue.IsArray()) return VarArrayToStr(pValue, ", ");
  return pValue.AsString();
}

std::string FormatVariantForColumn(const TVariant& pValue, const TMetaData& pColumnId) {
  if (pColumnId.GetDisplayType() != 3 && !TMetaDataHelper::IsViewType(pColumnId)) {
    std::string text = FormatPropertyForDisplay(pValue, pColumnId);
    if (!text.empty()) return text;
  }
  return VarToStrJoined(pValue);
}

int MaskFloatingPointExceptions() {
  int enabled = fegetexcept();
  fedisableexcept(FE_ALL_EXCEPT);
  return FE_ALL_EXCEPT & ~enabled;
}

void BoundHeapArenas() {
  // A few heaps keep each new tree in the holes the last one left; one heap alone would keep the
  // memory flat but make the scan threads wait on each other.
  const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
  mallopt(M_ARENA_MAX, static_cast<int>(std::clamp(processors / 4, 4u, 8u)));
}

void ReturnFreedHeapPages() { malloc_trim(0); }

unsigned UsableProcessorCount() noexcept {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (sched_getaffinity(0, sizeof set, &set) == 0)
    if (const int count = CPU_COUNT(&set); count > 0) return static_cast<unsigned>(count);
  return std::max(1u, std::thread::hardware_concurrency());
}

} // namespace kiv
