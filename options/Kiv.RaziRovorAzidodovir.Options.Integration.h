// What the disk-space options keep outside the option file: the settings stored under the
// program's settings key, the start with administrator rights, the program's entries in the
// file managers' context menus and the portable copy of the program.
#pragma once

#include "lib/settings/Kiv.CommandLineParser.h"
#include "explorer/Kiv.Explorer.ContextMenu.h"
#include "platform/registry/Kiv.Platform.Registry.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace kiv {

// Read: the switch of the same name first, then the per-user settings key, then the machine-wide
// one. Written machine-wide when that key is writable (a per-user value that would win is then
// removed), else per user.
class TRegistryBackedSettings {
public:
  static std::string GetAADApplicationID();
  static void SetAADApplicationID(const std::string& pValue);
  // A redirect given on the command line counts only when it is a loopback address, so that a
  // crafted shortcut cannot send sign-in codes elsewhere; the stored values count as they are.
  static std::string GetAADRedirectURI();
  static void SetAADRedirectURI(const std::string& pValue);
  static bool GetDisableSharePointSiteCollections();
  static void SetDisableSharePointSiteCollections(bool pValue);
  static bool GetIsStoreApp();
  static void SetIsStoreApp(bool pValue);

  static bool IsLoopbackRedirect(const std::string& pURI);

private:
  static std::string ReadString(const std::string& pName);
  static void WriteString(const std::string& pName, const std::string& pValue);
  static bool ReadBool(const std::string& pName);
  static void WriteBool(const std::string& pName, bool pValue);
};

// The context-menu entries are entry keys in the settings from which the file managers' menu
// files are made (TFileManagerMenus). Earlier versions wrote one action file per classic key
// ("file-manager/actions" below the user's data folder): below "...\Background\shell\" it acted
// on the folder shown, otherwise on the selected folders; those are removed.
class TFileManagerActions {
public:
  // "Software\Classes\Folder\shell\" and "Software\Classes\Directory\Background\shell\".
  static std::vector<std::string> DefaultKeys();
  static std::string ActionsFolder();
  // The file of a verb below a classic key.
  static std::string ActionFile(const std::string& pKey, const std::string& pVerbName);

  // Whether the entry's key is in the settings (pKey is that of the earlier action files).
  static bool MenuItemRegistered(const TContextMenuData& pEntry, const std::string& pKey);
  // Removes the entry with its files and those of earlier versions below pKeys (empty: the
  // default keys); when active writes the entry and remakes the file managers' menus. Bit 0 of
  // pFlags: single selection only, for an entry without a selection type.
  static void RegisterExplorerMenuItem(bool pActive, const TContextMenuData& pEntry, uint8_t pFlags,
                                       const std::vector<std::string>& pKeys = {});
  // The same for several entries (each with whether it is active); the menus are made once.
  static void RegisterExplorerMenuItems(const std::vector<std::pair<bool, TContextMenuData>>& pEntries, uint8_t pFlags,
                                        const std::vector<std::string>& pKeys = {});
  // An empty pCommandLine: the program on the selected folder. pCommandLine uses the command-line
  // form of the program: the program file in double quotes, then the parameters, "%1" for the
  // folder; "/NAME" switches become "-NAME" and "%1" (or "%W") the file manager's folder field.
  static void SetLegacyExplorerContextMenuEntries(bool pActive, const std::vector<std::string>& pKeys,
                                                  const std::string& pCommandLine, const std::string& pCaption,
                                                  uint8_t pFlags, const std::string& pCommandName);
  // The Exec line of an action: every argument quoted as the desktop-entry format wants it.
  static std::string ExecLine(const std::string& pCommandLine, bool pBackground);
  // The program file the entries start; the running program unless set (tests).
  static std::string ProgramFile();
  static void SetProgramFile(std::string pPath);
};

// Start with administrator rights: a new start through pkexec with an argv array.
class TElevation {
public:
  // Effective user id 0.
  static bool IsUserAnAdmin();
  // Starts the program again through pkexec with pParameters and the program folder as working
  // folder; true when started. Without a desktop session (no display, or the no-user-interface
  // mode) nothing is started, since the password prompt would block a job.
  static bool RunElevated(const std::vector<std::string>& pParameters);
  // The program's command line without the program path.
  static std::vector<std::string> CurrentParameters();
  // Replaces the admin test (tests); nullptr restores it.
  static void SetAdminTest(std::function<bool()> pTest);
};

// True when this process must end: an elevated copy was started, or the user chose to close.
bool CheckStartAsAdmin(TKIVVedoZaredGlobalOptions& pOptions);
// Starts the program elevated with the current switches (without "SCAN" and without passwords,
// which would show in the process list) and the scanned paths, and ends this process; false, and
// this process goes on, when the start failed.
bool RestartAsAdmin(const std::vector<std::string>& pScannedPaths);

// The file lists of a portable copy and the step after the copying; the window options add to
// them.
class IPortableInstallation : public virtual IInterface {
public:
  virtual void GetPortableInstallationFiles(std::vector<std::string>& pFiles) = 0;
  virtual void GetPortableOptionFiles(std::vector<std::string>& pFiles) = 0;
  virtual void FinishPortableInstallation(const std::string& pDestination) = 0;
};

// The program file and the helper files of the program folder that exist.
void AddPortableProgramFiles(std::vector<std::string>& pFiles);
// The full paths of those of pNames that exist in the program folder.
void AddExistingProgramFiles(std::vector<std::string>& pFiles, std::initializer_list<const char*> pNames);
// The file name of the option file of pOptions.
void AddPortableOptionFile(TKivGlobalOptions& pOptions, std::vector<std::string>& pFiles);
// Deletes the program file's name with the extension "DE" in the copy, ignoring failure.
void FinishPortableProgramCopy(const std::string& pDestination);
// Copies the program and its option files into pDestination; an option file that neither the
// destination nor the settings folder holds is created empty there. False at the first copy
// error; what was copied stays.
bool CreatePortableInstance(TKivGlobalOptions& pOptions, IPortableInstallation& pInstallation,
                            const std::string& pDestination);

// The switch "REMOVECONTEXTMENU": the global instance wants no context-menu entries.
void RegisterRemoveContextMenuSwitch(IKivCommandLineParser& pParser);
// The switches of the registry-backed settings, with their values, are read where the settings
// are read; they are no option switches that would be stored.
void RegisterRegistryBackedSwitches(IKivCommandLineParser& pParser);

} // namespace kiv
