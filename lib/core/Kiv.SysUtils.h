// Facts about the machine, the operating system, the user and the running program; keyboard
// strokes, 64/32-bit splitting and the conversions of variant values with defaults.
//
// Windows-only facts (registry values, .NET, packaging, safe mode) get their neutral answers. The
// parts that need a display (windows, keyboard, fonts) ask services the user interface registers;
// without them they answer as a program without a display does.
#pragma once

#include "lib/core/Kiv.Shell.Services.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.Variant.h"
#include "lib/core/Kiv.Version.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

enum class TComputerNameFormat : uint8_t {
  ComputerNameNetBIOS,
  ComputerNameDnsHostname,
  ComputerNameDnsDomain,
  ComputerNameDnsFullyQualified,
  ComputerNamePhysicalNetBIOS,
  ComputerNamePhysicalDnsHostname,
  ComputerNamePhysicalDnsDomain,
  ComputerNamePhysicalDnsFullyQualified,
};

enum class TPageMeasureUnits : uint8_t { pmMillimeters, pmInches, pmDefault };

// What the user interface registers for window questions; a window is an opaque number, 0 none.
struct TWindowSystemServices {
  // Top-level windows in the system's order with their owning process, owner and visibility.
  struct TWindowInfo {
    uintptr_t Window = 0;
    int ProcessId = 0;
    bool HasOwner = false;
    bool Visible = false;
    bool Minimized = false;
    std::string ClassName;
    std::string Caption;
  };
  std::function<std::vector<TWindowInfo>()> EnumTopLevelWindows;
  // Shows, restores and activates the window; true when it became the foreground window.
  std::function<bool(uintptr_t)> BringToFront;
};

class TSystem {
public:
  enum class TProcessMessages : uint8_t { pmNoMessages, pmPaintMessages, pmAllMessages, pmDialogMessages, pmDefault };

  // Full path of the module that holds the running code: the executable, or the shared
  // library when the program runs inside another process.
  static std::string GetExecutingFile();
  // The folder of GetExecutingFile with a trailing delimiter.
  static std::string GetExecutingDir();
  // An installed copy lies in the "bin" folder of its prefix, with its data in share/vastmere/
  // and its modules in the library folder beside it; a copy elsewhere (the build tree, a portable
  // copy) keeps them in its own folder.
  static bool IsInstalledCopy();
  // pFolder is named as the install's program folder ("bin" unless configured otherwise).
  static bool IsInstallBinFolder(const std::string& pFolder);
  // "<prefix>/share/vastmere/" of an installed copy, whether or not it exists.
  static std::string GetInstalledDataDir();
  // The folder of the program's data (translations, help): the installed data folder, or the
  // program's own folder for any other copy. Ends with a delimiter.
  static std::string GetDataDir();
  // The folder of the installed copy's loadable modules; empty for any other copy.
  static std::string GetModuleDir();

  // The oldest kernel the program supports (file birth times need statx).
  static TVersion MinimumKernelVersion() { return TVersion::Create(4, 11, 0, 0); }
  static bool IsOSVersionSupported(const TVersion& pKernelVersion);
  // Returns on a supported system. Otherwise the message goes to the registered handler (the user
  // interface's dialog, which may open the home page), or to stderr without one, and EAbort is
  // raised so start-up ends; the caller turns it into the exit code.
  static void EnsureMinOSSupport();
  static std::string BuildMinOSSupportMessage(const std::string& pOSName);
  // The address opened from that message: the home page, then the product name in lower case with
  // blanks as "_", each with a trailing "/".
  static std::string MinOSSupportVisitURL();
  using TMinOSSupportHandler = std::function<void(const std::string& pMessage, const std::string& pVisitURL)>;
  static void SetMinOSSupportHandler(TMinOSSupportHandler pHandler);
  static std::string GetProductHomeURL();
  static void SetProductHomeURL(std::string pURL);

  // The kernel's version (uname) and the distribution's name (PRETTY_NAME of os-release).
  static TVersion GetOSVersion();
  static std::string GetOSName(const std::string& pOsReleasePath = "/etc/os-release");
  // The kernel's third number.
  static uint32_t GetOSBuildNumber();
  static bool IsWindowsServer() { return false; }
  static bool IsWindowsCoreServer() { return false; }
  static bool Is64BitSystem();
  // True when the desktop's GTK theme is a dark one.
  static bool IsDarkThemeEnabled();
  static bool InSaveMode() { return false; }

  // Cached per format; a failed query is asked again next time.
  static std::string GetComputerName(TComputerNameFormat pFormat);
  // Replaces how names are asked of the system (tests); nullptr restores it. Empties the cache.
  using TComputerNameQuery = std::function<bool(TComputerNameFormat, std::string&)>;
  static void SetComputerNameQuery(TComputerNameQuery pQuery);

  // English name of the system's language (LANG, LC_MESSAGES, LC_ALL).
  static std::string GetOSLanguage();
  static bool CurrentLocaleIsMetric();
  // The user interface's message font; "Segoe UI" until the interface sets it.
  static std::string GetDefaultFontName();
  static void SetDefaultFontName(std::string pName);
  static std::string GetFallbackFontName(std::string_view pLanguageId);
  // The installed font families, from the user interface; none by default.
  static void SetInstalledFontsProvider(std::function<std::vector<std::string>()> pProvider);

  // Full path of a loaded shared library by file name ("libssl.so.3" or "libssl.so"); empty when
  // it is not loaded.
  static std::string GetLoadedDllPath(std::string_view pLibraryName);
  static std::string SystemRootDrive() { return "/"; }
  static std::string ExpandEnvironmentStrings(std::string_view pText);
  static bool SetEnvironmentVariable(std::string_view pName, std::string_view pValue);

  static uint64_t GetFreeAvailableMemory();
  // Resident set in bytes; the smallest 64-bit integer when it cannot be read.
  static int64_t GetWorkingSetSize();
  static uint32_t GetMemoryAllocationGranularity();

  // Effective user id 0.
  static bool IsAdministrator();
  // Built-in group ids: 544 administrators (IsAdministrator), 545 users (every user).
  static bool IsUserInGroup(uint32_t pGroupId);
  static bool IsAccessDeniedError(uint32_t pErrorCode);
  // The message of the calling thread's last error (errno); empty when there is none.
  static std::string GetLastErrorMessage();
  static bool IsValidHandle(intptr_t pHandle) { return pHandle != 0 && pHandle != -1; }

  // Milliseconds since the system started (a monotonic clock that counts suspend).
  static uint64_t TickCount();
  static bool IsTimeElapsed(uint64_t pStartTickCount, uint64_t pSpan);
  // Waits, pumping the main thread's queue unless pmNoMessages (on the main thread only).
  static void Delay(uint32_t pMilliseconds, TProcessMessages pMode = TProcessMessages::pmDefault);

  static void SetWindowSystemServices(TWindowSystemServices pServices);
  static uintptr_t GetWindowFromProcessID(int pProcessId);
  static std::string GetWindowCaptionFromHandle(uintptr_t pWindow);
  // EInvalidArgumentValue when both are empty or no window is found.
  static bool SetForegroundApplication(std::string_view pClassName, std::string_view pWindowTitle);
  static bool SetForegroundApplication(int pProcessId);

  // No uninstaller beside the program (and, once the options exist, their file beside it).
  static bool IsPortable();
  // Where the options file lies; set by the settings once they exist.
  static void SetOptionsFileProvider(std::function<std::string()> pProvider);
  static std::string GetPackageFamilyName() { return {}; }
  static bool CheckIfProgramIsInstalled(std::string_view) { return false; }
  static std::string GetLatestDotNetVersionFromRegistry() { return ".NET 4.x not found!"; }
  static uint32_t GetLatestDotNetVersionNumberFromRegistry() { return 0; }
  static bool EnsureMinDotNetVersion() { return GetLatestDotNetVersionNumberFromRegistry() > 528039; }
  static TVersion GetPowerShellVersion() { return TVersion::Parse(""); }

  // From the firmware's DMI facts: a product name holding "virtual" (ignoring case), or a board
  // or BIOS vendor of a virtualisation product.
  static bool IsVirtualMachine(const std::string& pDmiRoot = "/sys/class/dmi/id");

  static double LoMetricToUnit(double pValue, TPageMeasureUnits pUnit);
  static double UnitToLoMetric(double pValue, TPageMeasureUnits pUnit);
};

enum class TShiftStateFlag : uint8_t {
  ssShift, ssAlt, ssCtrl, ssLeft, ssRight, ssMiddle, ssDouble, ssTouch, ssPen, ssCommand, ssHorizontal
};
using TShiftState = TFlagSet<TShiftStateFlag>;

// What the user interface registers to inject key events and read key states.
struct TKeyboardServices {
  std::function<void(uint16_t pVirtualKey, bool pKeyDown, bool pExtended)> SendKeyEvent;
  std::function<bool(uint16_t pVirtualKey)> IsKeyDown;
};

class TKeyboard {
public:
  static constexpr uint16_t VK_SHIFT = 16, VK_CONTROL = 17, VK_MENU = 18;
  static void SetKeyboardServices(TKeyboardServices pServices);
  // Modifiers down (Ctrl, Shift, Alt), the key down and up, modifiers up in reverse order.
  static void SendKeyStroke(uint16_t pKey, TShiftState pShift, bool pSpecialKey);
  static bool ShiftKeyDown();
  static bool IsKeyPressed(TShiftState pShift);
  static uint32_t ShiftState2KeyState(TShiftState pShift);
};

class TConvert {
public:
  static int64_t DoubleDWORDToInt64(uint32_t pLow, uint32_t pHigh) {
    return static_cast<int64_t>((static_cast<uint64_t>(pHigh) << 32) | pLow);
  }
  static uint64_t DoubleDWORDToUInt64(uint32_t pLow, uint32_t pHigh) {
    return (static_cast<uint64_t>(pHigh) << 32) | pLow;
  }
  static void Int64ToDoubleDWord(int64_t pValue, uint32_t& pLow, uint32_t& pHigh) {
    UInt64ToDoubleDWord(static_cast<uint64_t>(pValue), pLow, pHigh);
  }
  static void UInt64ToDoubleDWord(uint64_t pValue, uint32_t& pLow, uint32_t& pHigh) {
    pLow = static_cast<uint32_t>(pValue);
    pHigh = static_cast<uint32_t>(pValue >> 32);
  }
};

bool VarIsNullOrEmpty(const TVariant& pValue);
bool VarIsDate(const TVariant& pValue);
// Null or Empty give the default, as do type-cast and overflow errors of the conversion.
int32_t VarToIntDef(const TVariant& pValue, int32_t pDefault);
int64_t VarToInt64Def(const TVariant& pValue, int64_t pDefault);
uint64_t VarToUInt64Def(const TVariant& pValue, uint64_t pDefault);
double VarToFloatDef(const TVariant& pValue, double pDefault);
double VarToDoubleDef(const TVariant& pValue, double pDefault);
// Numbers as they are, dates (local time) as their UTC file time, texts read as integers.
uint64_t VarToFileTimeDef(const TVariant& pValue, uint64_t pDefault);
// Elements joined; empty texts are skipped, the separator goes before every element but the first.
std::string VarArrayToStr(const TVariant& pValue, std::string_view pSeparator);
std::string VarToStrJoined(const TVariant& pValue);
std::string FormatVariantForColumn(const TVariant& pValue, const TMetaData& pColumnId);
// Masks every floating-point exception for the calling thread; returns the previously masked set
// (FE_* bits).
int MaskFloatingPointExceptions();

// Bounds the number of the C library's heaps (arenas) before the program's threads start. Each
// scan runs on threads of its own, and with a heap per thread every new tree was spread over
// heaps the last one had left half used, so the memory grew with every rescan.
void BoundHeapArenas();
// Gives the pages of memory freed since back to the system, after a large tree went.
void ReturnFreedHeapPages();
// The processors this process may run on (its affinity mask, as taskset or a cgroup's cpuset
// set it), at least 1; all the machine's where the mask cannot be read.
unsigned UsableProcessorCount() noexcept;

} // namespace kiv
