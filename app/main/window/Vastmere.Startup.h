// What the program decides before any window exists: which words of the command line are
// switches, whether the main window opens, and the services the window resolves.
#pragma once

#include <functional>
#include <string>
#include <vector>

namespace kiv {

class TMainForm;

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

  // The command line gives the start its job (an export, a scan file, mail, a task, a file
  // manager's entry, the renamer, an install step, a run without window): such a start asks no
  // first-start question; the next plain start does.
  static bool StartHasItsJob(const std::vector<std::string>& pArguments);

  // ---- After the main window is shown at a program start
  // The user-interface question, the desktop question, the first-run wizard, or the scan-target
  // dialog when nothing is scanned yet; each only where its option or switch asks for it, and
  // none of them when the start has its job.
  static void RunFirstStartDialogs(TMainForm& pForm);
  // Once, while the user has not chosen the context-menu entries, for an installed copy that may
  // write them: whether the program adds its file-manager entries and keeps its recent scans in
  // the launcher. A yes writes them; a no is remembered. False when it was not asked.
  static bool AskForDesktopEntries(const std::string& pProgram);
  // The user-interface question, while the option ShowUILevelDialog is set (cleared at once): the
  // level chosen, and whether the first-run wizard shows. False when it was not asked.
  static bool AskForUILevel();
  // The switch "ShowScanDialog" (bare: yes) else the option ShowScanDialogOnStartup; the dialog
  // comes only with the UI option ShowBrowseDialogOnStartUp, no roots, no first-run wizard and no
  // "SHOWWIZARD".
  static bool ShouldOfferScanDialog(bool pHasRoots);
  // The scan-target dialog on pInitialPath; the chosen target is scanned in the window.
  static void ShowScanTargetDialog(TMainForm& pForm, const std::string& pInitialPath);
};

} // namespace kiv
