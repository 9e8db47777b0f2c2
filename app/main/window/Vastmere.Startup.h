// What the program decides before any window exists: which words of the command line are
// switches, whether the main window opens, and the services the window resolves.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kiv {

class TStartup {
public:
  TStartup() = delete;

  // Rewrites "/NAME" as "-NAME" when NAME exactly names a known switch or option (pIsKnown, case
  // ignored) and holds no further "/"; every other word stays as it is, so "/home" or "/tmp/x"
  // remain paths. pArguments[0] is the program and is kept.
  static std::vector<std::string> NormalizeSlashSwitches(const std::vector<std::string>& pArguments,
                                                         const std::function<bool(const std::string& pName)>& pIsKnown);
  // The names the program's parts know as switches, and the program's options.
  static bool IsKnownSwitchOrOption(const std::string& pName);

  // The main window opens when a display exists ("DISPLAY" or "WAYLAND_DISPLAY", or a Qt platform
  // other than offscreen named in "QT_QPA_PLATFORM"), no "NOGUI" or "EMBEDDING" switch is given,
  // and no switch asks for an unattended run (exports, scan files, mail); plain targets open the
  // window and scan there.
  static bool ShouldOpenMainWindow(const std::vector<std::string>& pArguments,
                                   const std::function<const char*(const char*)>& pGetEnv);

  // The root collection as the one container singleton of IScanRoots; once per process.
  static void RegisterServices();
};

} // namespace kiv
