/*
 * Keeps a few settings in the registry, writes the program's file-manager menu entries, starts the
 * program again as root and builds portable copies. String settings are read from the per-user key
 * first and then from the machine-wide one, while a write picks one of the two by whether the
 * machine-wide key can be written. Menu registration clears an entry before writing it again and
 * refreshes the menus once at the end. Menu entries, the elevated start and the portable copy take
 * the program path from ProgramFile(), so an override set there reaches them all.
 */
#include "options/Kiv.RaziRovorAzidodovir.Options.Integration.h"

#include "lib/settings/Kiv.ApplicationHelper.h"
#include "lib/core/Kiv.CommandLine.h"
#include "lib/settings/Kiv.CommandLineParser.Switches.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "explorer/Kiv.Explorer.Commands.h"
#include "explorer/Kiv.Explorer.FileManagers.h"
#include "lib/core/Kiv.Files.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.Process.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.Progress.h"
#include "lib/settings/Kiv.RegUtils.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/settings/Kiv.Settings.Files.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/core/Kiv.UI.Dialogs.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <unistd.h>

namespace kiv {

namespace fs = std::filesystem;

namespace {

std::string SettingsKey() { return TKivGlobalOptions::DefaultRegPath(); }

// Asked again on every write, so the target follows the rights the process has at that moment.
// WriteString and WriteBool both branch on it.
bool MachineKeyWritable() { return TRegUtils::HasAccess(SettingsKey(), KEY_WRITE, HKEY::HKEY_LOCAL_MACHINE); }

std::string LowerAscii(std::string pText) {
  // The cast to unsigned char is needed because std::tolower is undefined for negative values,
  // which bytes above 127 can be where char is signed.
  for (char& c : pText) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return pText;
}

// Ignores the case of both sides; an empty pPart is found in every text.
bool ContainsText(const std::string& pText, const std::string& pPart) {
  return LowerAscii(pText).find(LowerAscii(pPart)) != std::string::npos;
}

// The lock and the two values below are function-local statics, so each is built at its first use
// and does not depend on the order of static initialisation.
std::mutex& ProgramFileLock() {
  static std::mutex lock;
  return lock;
}

std::string& ProgramFileOverride() {
  static std::string path;
  return path;
}

std::function<bool()>& AdminTest() {
  static std::function<bool()> test;
  return test;
}

// Accepts a slash followed by letters, digits, colons or underscores. "/SCAN" passes, while
// "/home/user" fails at its second slash and is left as a path; a lone "/" is too short.
bool IsSwitchToken(const std::string& pToken) {
  if (pToken.size() < 2 || pToken[0] != '/') return false;
  for (size_t i = 1; i < pToken.size(); ++i)
    if (!std::isalnum(static_cast<unsigned char>(pToken[i])) && pToken[i] != ':' && pToken[i] != '_') return false;
  return true;
}

std::string ReplaceFolderFields(std::string pText) {
  // All selected items, each its own argument.
  if (pText == "%*") return "%F";
  // The search goes on two characters past each hit, the length of the "%f" just written, so
  // replaced text is not scanned again.
  for (const char* field : {"%1", "%W", "%w"}) {
    for (size_t at = pText.find(field); at != std::string::npos; at = pText.find(field, at + 2))
      pText.replace(at, 2, "%f");
  }
  return pText;
}

// "folder", "directory", "drive" or "background": the part of the key before "\shell\".
std::string PlaceOfKey(const std::string& pKey) {
  if (ContainsText(pKey, "\\Background")) return "background";
  std::string key = pKey;
  while (!key.empty() && key.back() == '\\') key.pop_back();
  // Takes the key segment in front of the last "\shell". "Software\Classes\Folder\shell\" loses
  // its trailing backslash, is cut to "Software\Classes\Folder", and yields "folder". A key
  // without "\shell" yields its own last segment.
  size_t shell = LowerAscii(key).rfind("\\shell");
  std::string head = shell == std::string::npos ? key : key.substr(0, shell);
  size_t slash = head.rfind('\\');
  std::string place = LowerAscii(slash == std::string::npos ? head : head.substr(slash + 1));
  std::string clean;
  for (char c : place)
    if (std::isalnum(static_cast<unsigned char>(c))) clean += c;
  // The place becomes part of a file name, so just letters and digits are kept, and a key that
  // leaves nothing falls back to "folder".
  return clean.empty() ? "folder" : clean;
}

// Replaces every byte other than a letter, digit, "_" or "-" so that a verb cannot add path
// separators or dots: "Scan now" becomes "Scan_now". Different verbs can therefore share one file
// name.
std::string VerbFileName(const std::string& pVerbName) {
  std::string clean;
  for (char c : pVerbName)
    clean += std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '-' ? c : '_';
  return clean;
}

// Callers append a file name directly to this result, so they rely on it ending with a path
// delimiter.
std::string ProgramFolder() { return settings_files::ExtractFilePath(TFileManagerActions::ProgramFile()); }

void CopyFileInto(const std::string& pSource, const std::string& pDestinationFolder) {
  TKivFile::CopyFile(pSource, (fs::path(pDestinationFolder) / fs::path(pSource).filename()).string());
}

} // namespace

// ---- Settings under the settings key ---------------------------------------------------------

std::string TRegistryBackedSettings::ReadString(const std::string& pName) {
  // An empty per-user value counts as absent, so an empty string stored there does not hide the
  // machine-wide one.
  std::string value = TRegUtils::GetKeyString(SettingsKey(), pName, {}, HKEY::HKEY_CURRENT_USER);
  if (value.empty()) value = TRegUtils::GetKeyString(SettingsKey(), pName, {}, HKEY::HKEY_LOCAL_MACHINE);
  return value;
}

void TRegistryBackedSettings::WriteString(const std::string& pName, const std::string& pValue) {
  if (MachineKeyWritable()) {
    TRegUtils::SetKeyString(SettingsKey(), pName, pValue, HKEY::HKEY_LOCAL_MACHINE);
    // A per-user value is read before the machine-wide one, so leaving it in place would hide the
    // value just written.
    if (!TRegUtils::GetKeyString(SettingsKey(), pName, {}, HKEY::HKEY_CURRENT_USER).empty())
      TRegUtils::DeleteKey(SettingsKey() + "\\" + pName, HKEY::HKEY_CURRENT_USER);
  } else {
    TRegUtils::SetKeyString(SettingsKey(), pName, pValue, HKEY::HKEY_CURRENT_USER);
  }
}

bool TRegistryBackedSettings::ReadBool(const std::string& pName) {
  bool value = false;
  // Only a switch with the value true decides here. A switch set to false falls through to the
  // stored values, where a true in either key is enough.
  if (TKivCommandLineSwitches::FindBooleanValueAfterSwitch(pName, value) && value) return true;
  const std::string path = SettingsKey() + "\\" + pName;
  return TRegUtils::GetKeyBool(path, HKEY::HKEY_CURRENT_USER) || TRegUtils::GetKeyBool(path, HKEY::HKEY_LOCAL_MACHINE);
}

void TRegistryBackedSettings::WriteBool(const std::string& pName, bool pValue) {
  const std::string path = SettingsKey() + "\\" + pName;
  if (MachineKeyWritable()) {
    TRegUtils::SetKeyBool(path, pValue, HKEY::HKEY_LOCAL_MACHINE);
    if (TRegUtils::GetKeyBool(path, HKEY::HKEY_CURRENT_USER)) TRegUtils::DeleteKey(path, HKEY::HKEY_CURRENT_USER);
  } else {
    TRegUtils::SetKeyBool(path, pValue, HKEY::HKEY_CURRENT_USER);
  }
}

std::string TRegistryBackedSettings::GetAADApplicationID() {
  std::string value = TKivCommandLineSwitches::FindPathAfterSwitch("AADApplicationID");
  return value.empty() ? ReadString("AADApplicationID") : value;
}

void TRegistryBackedSettings::SetAADApplicationID(const std::string& pValue) { WriteString("AADApplicationID", pValue); }

std::string TRegistryBackedSettings::GetAADRedirectURI() {
  std::string value = TKivCommandLineSwitches::FindPathAfterSwitch("AADRedirectURI");
  if (!value.empty() && !IsLoopbackRedirect(value)) {
    TDebug::Log("AADRedirectURI of the command line ignored: only loopback addresses are taken from there");
    value.clear();
  }
  return value.empty() ? ReadString("AADRedirectURI") : value;
}

void TRegistryBackedSettings::SetAADRedirectURI(const std::string& pValue) { WriteString("AADRedirectURI", pValue); }

bool TRegistryBackedSettings::GetDisableSharePointSiteCollections() { return ReadBool("DisableSharePointSiteCollections"); }

void TRegistryBackedSettings::SetDisableSharePointSiteCollections(bool pValue) {
  WriteBool("DisableSharePointSiteCollections", pValue);
}

bool TRegistryBackedSettings::GetIsStoreApp() { return ReadBool("IsStoreApp"); }

void TRegistryBackedSettings::SetIsStoreApp(bool pValue) { WriteBool("IsStoreApp", pValue); }

void RegisterRegistryBackedSwitches(IKivCommandLineParser& pParser) {
  pParser.RegisterParametersToIgnore({"AADApplicationID", "AADRedirectURI", "DisableSharePointSiteCollections", "IsStoreApp"},
                                     true);
}

bool TRegistryBackedSettings::IsLoopbackRedirect(const std::string& pURI) {
  std::string uri = LowerAscii(pURI);
  const std::string scheme = "http://";
  if (uri.compare(0, scheme.size(), scheme) != 0) return false;
  std::string rest = uri.substr(scheme.size());
  for (const std::string_view host : {"localhost", "127.0.0.1", "[::1]"}) {
    if (rest.compare(0, host.size(), host) != 0) continue;
    std::string tail = rest.substr(host.size());
    if (tail.empty() || tail[0] == '/') return true;
    if (tail[0] != ':') continue;
    size_t i = 1;
    while (i < tail.size() && std::isdigit(static_cast<unsigned char>(tail[i]))) ++i;
    // At least one digit must follow the colon, and then the end or a slash: ":8400" stops at i =
    // 5, the end, and passes, while ":" alone leaves i at 1 and fails. Anything else after the
    // digits, such as "@", is refused too.
    return i > 1 && (i == tail.size() || tail[i] == '/');
  }
  return false;
}

// These members just forward, so the values live in the registry and on the command line, not in
// the option object. Two option objects therefore see the same values.
std::string TKIVVedoZaredGlobalOptions::GetAADApplicationID() { return TRegistryBackedSettings::GetAADApplicationID(); }
void TKIVVedoZaredGlobalOptions::SetAADApplicationID(const std::string& pValue) {
  TRegistryBackedSettings::SetAADApplicationID(pValue);
}
std::string TKIVVedoZaredGlobalOptions::GetAADRedirectURI() { return TRegistryBackedSettings::GetAADRedirectURI(); }
void TKIVVedoZaredGlobalOptions::SetAADRedirectURI(const std::string& pValue) {
  TRegistryBackedSettings::SetAADRedirectURI(pValue);
}
bool TKIVVedoZaredGlobalOptions::GetDisableSharePointSiteCollections() {
  return TRegistryBackedSettings::GetDisableSharePointSiteCollections();
}
void TKIVVedoZaredGlobalOptions::SetDisableSharePointSiteCollections(bool pValue) {
  TRegistryBackedSettings::SetDisableSharePointSiteCollections(pValue);
}
bool TKIVVedoZaredGlobalOptions::GetIsStoreApp() { return TRegistryBackedSettings::GetIsStoreApp(); }
void TKIVVedoZaredGlobalOptions::SetIsStoreApp(bool pValue) { TRegistryBackedSettings::SetIsStoreApp(pValue); }

// ---- File-manager actions --------------------------------------------------------------------

std::vector<std::string> TFileManagerActions::DefaultKeys() {
  return {"Software\\Classes\\Folder\\shell\\", "Software\\Classes\\Directory\\Background\\shell\\"};
}

std::string TFileManagerActions::ActionsFolder() { return TFileManagerMenus::ActionsFolder(); }

// The verb and the key's place together form the name, so one verb has a separate file per key:
// "Scan now" below the Folder key gives "Scan_now.folder.desktop", below the Background key
// "Scan_now.background.desktop".
std::string TFileManagerActions::ActionFile(const std::string& pKey, const std::string& pVerbName) {
  return ActionsFolder() + VerbFileName(pVerbName) + "." + PlaceOfKey(pKey) + ".desktop";
}

std::string TFileManagerActions::ProgramFile() {
  // The lock covers the test and the copy of the override, and the result is returned by value, so
  // no caller keeps a reference to the shared string.
  std::lock_guard guard(ProgramFileLock());
  return ProgramFileOverride().empty() ? TSystem::GetExecutingFile() : ProgramFileOverride();
}

void TFileManagerActions::SetProgramFile(std::string pPath) {
  std::lock_guard guard(ProgramFileLock());
  ProgramFileOverride() = std::move(pPath);
}

bool TFileManagerActions::MenuItemRegistered(const TContextMenuData& pEntry, const std::string& pKey) {
  (void)pKey;
  return TExplorerCommandFactory::HasContextMenuEntry(TExplorerCommandFactory::Main().ProductName(), pEntry);
}

void TFileManagerActions::RegisterExplorerMenuItem(bool pActive, const TContextMenuData& pEntry, uint8_t pFlags,
                                                   const std::vector<std::string>& pKeys) {
  RegisterExplorerMenuItems({{pActive, pEntry}}, pFlags, pKeys);
}

// Each entry is first unregistered, its action files of the classic keys are deleted, and it is
// then written again if active. An exception on the way leaves the remaining entries unprocessed
// and skips the refresh at the end.
void TFileManagerActions::RegisterExplorerMenuItems(const std::vector<std::pair<bool, TContextMenuData>>& pEntries,
                                                    uint8_t pFlags, const std::vector<std::string>& pKeys) {
  // The options write under the product name the launcher reads.
  const std::string product = TExplorerCommandFactory::Main().ProductName();
  const std::string program = ProgramFile();
  for (const auto& [active, source] : pEntries) {
    TContextMenuData entry = source;
    // The name identifies the entry in the steps below, so it is settled first: the given name,
    // else the caption without its markup, else the product name.
    if (entry.CommandName.empty())
      entry.CommandName = StripCaption(entry.Caption.empty() ? "&" + ProductInfo().ProductName({}) : entry.Caption);
    // A selection type set by the caller wins over the flag.
    if (entry.SelectionType.empty() && (pFlags & 1) != 0) entry.SelectionType = "1";
    TExplorerCommandFactory::RegisterContextMenuEntry(false, product, program, entry);
    // An active entry's files are made again below, and stay untouched where they do not change.
    if (!active) TFileManagerMenus::RemoveEntryFiles(entry.CommandName);
    SetLegacyExplorerContextMenuEntries(false, pKeys.empty() ? DefaultKeys() : pKeys, {}, entry.Caption, 0,
                                        entry.CommandName);
    if (active) TExplorerCommandFactory::RegisterContextMenuEntry(true, product, program, entry);
  }
  // Done once after the loop, so that the menus are made from the final state of all entries.
  TFileManagerMenus::Refresh(program);
}

std::string TFileManagerActions::ExecLine(const std::string& pCommandLine, bool pBackground) {
  (void)pBackground; // the folder shown and a selected folder are both the field %f
  std::string line;
  bool first = true;
  // The first word is the program and is passed on unchanged, even if it looks like a switch. For
  // the words prog, /SCAN and %1 the line gets prog, -SCAN and %f, with each word but the field
  // going through DesktopExecArgument.
  for (const std::string& token : SplitCommandLineWords(pCommandLine)) {
    std::string argument = first ? token : IsSwitchToken(token) ? "-" + token.substr(1) : ReplaceFolderFields(token);
    if (!line.empty()) line += ' ';
    // A field code must stand unquoted in an Exec line for the file manager to fill it in, so a
    // lone %f or %F bypasses the quoting.
    if (!first && (argument == "%f" || argument == "%F"))
      line += argument;
    else
      line += DesktopExecArgument(argument);
    first = false;
  }
  return line;
}

void TFileManagerActions::SetLegacyExplorerContextMenuEntries(bool pActive, const std::vector<std::string>& pKeys,
                                                              const std::string& pCommandLine,
                                                              const std::string& pCaption, uint8_t pFlags,
                                                              const std::string& pCommandName) {
  // The caption is needed even for a removal, since the verb, and with it the file name, is
  // derived from it when no command name is given.
  const std::string caption = pCaption.empty() ? "&" + ProductInfo().ProductName({}) : pCaption;
  const std::string verb = pCommandName.empty() ? StripCaption(caption) : pCommandName;
  for (const std::string& key : pKeys) {
    const std::string file = ActionFile(key, verb);
    if (!pActive) {
      std::error_code error;
      // Removing a file that does not exist sets no error, so repeated removals pass; a real
      // failure such as a denied access raises and leaves the later keys untouched.
      fs::remove(file, error);
      if (error) throw EOSError::FromErrno(error.value(), file);
      continue;
    }
    const bool background = ContainsText(key, "\\Background");
    const std::string command =
        pCommandLine.empty() ? "\"" + ProgramFile() + "\" \"%1\"" : pCommandLine;
    std::string text = "[Desktop Entry]\nType=Action\n";
    text += "Name=" + StripCaption(caption) + "\n";
    text += "Icon=" + ProgramFile() + "\n";
    text += "Profiles=default;\n\n[X-Action-Profile default]\n";
    text += "MimeTypes=inode/directory;\n";
    // A background action belongs to the folder being shown (location), the others to the selected
    // items (context).
    text += background ? "TargetContext=false\nTargetLocation=true\n" : "TargetContext=true\n";
    // The key is "SelectionCount" and its value "=1", hence the two equal signs. A background
    // action has no selection, so the flag is ignored there.
    if ((pFlags & 1) != 0 && !background) text += "SelectionCount==1\n";
    text += "Exec=" + ExecLine(command, background) + "\n";
    settings_files::CreatePrivateFolder(ActionsFolder());
    settings_files::WriteFileAtomically(file, text, 0644);
  }
}

// ---- Elevation -------------------------------------------------------------------------------

bool TElevation::IsUserAnAdmin() { return AdminTest() ? AdminTest()() : geteuid() == 0; }

// The test replaces the user id check as long as it is set, so both outcomes can be tried without
// changing the user.
void TElevation::SetAdminTest(std::function<bool()> pTest) { AdminTest() = std::move(pTest); }

std::vector<std::string> TElevation::CurrentParameters() {
  std::vector<std::string> arguments = TCommandLine::GetArguments();
  // The first argument is the program path, which RunElevated passes separately; kept here, the
  // new process would receive it twice.
  if (!arguments.empty()) arguments.erase(arguments.begin());
  return arguments;
}

bool TElevation::RunElevated(const std::vector<std::string>& pParameters) {
  const bool desktop = std::getenv("DISPLAY") || std::getenv("WAYLAND_DISPLAY");
  if (!desktop || TKIVCommonGlobalOptions::NoGUIMode()) {
    TDebug::Log("No elevated start without a desktop session");
    return false;
  }
  // Started only once the privileged instance runs; a refusal lets this one go on.
  return TProcess::StartElevated(TFileManagerActions::ProgramFile(), pParameters, ProgramFolder(),
                                 [] { TKivApplication::ProcessDialogMessages(); }) == TElevatedStart::esStarted;
}

bool CheckStartAsAdmin(TKIVVedoZaredGlobalOptions& pOptions) {
  // The elevated copy has the same option switched on, but it passes the admin test and returns
  // here. Without that test it would try to start yet another copy.
  if (!pOptions.GetAlwaysStartAsAdministrator() || TElevation::IsUserAnAdmin()) return false;
  if (TElevation::RunElevated(TElevation::CurrentParameters())) return true;

  const std::string title = GetApplicationTitle();
  TTaskDialogProperties dialog = TTaskDialogProperties::Create(
      Format(LoadResString("The current user has insufficient rights to start %s as root."), {title}));
  dialog.DialogCaption = title;
  dialog.IconType = TKivDialogIcon::diWarning;
  dialog.MessageText =
      LoadResString("The option to always start as root is enabled, but the automatic elevation failed.");
  dialog.CustomButtons()->Add(
      LoadResString("Start without root rights for now."),
      LoadResString("Continue with the current execution, but try to start as root again on the next start."),
      100);
  dialog.CustomButtons()->Add(
      LoadResString("Never try to start as root automatically."),
      LoadResString("Disable the option to always start as root and continue with the current execution."),
      101);
  dialog.CustomButtons()->Add(LoadResString("Close"),
                              LoadResString("Close the application without changing any setting."), 102);
  dialog.DefaultButton = 102;
  // Button 101 stores the choice and goes on, 102 ends the process. Button 100 and every other
  // result go on without changing the option, so the next start tries again.
  switch (TDialog::ShowTaskDialog(dialog)) {
    case 101:
      pOptions.SetAlwaysStartAsAdministrator(false);
      return false;
    case 102:
      return true;
    default:
      return false;
  }
}

bool RestartAsAdmin(const std::vector<std::string>& pScannedPaths) {
  std::vector<std::string> parameters =
      TKivCommandLineSwitches::GetFilteredCommandLineWithoutPaths("-SCAN;-PASSWORD;-ENCRYPTEDPASSWORD;");
  // The paths of the old command line are left out above and the scanned ones are appended after
  // the switches in their place.
  parameters.insert(parameters.end(), pScannedPaths.begin(), pScannedPaths.end());
  return TKivApplication::Restart(true, parameters);
}

// ---- Portable copies -------------------------------------------------------------------------

void AddExistingProgramFiles(std::vector<std::string>& pFiles, std::initializer_list<const char*> pNames) {
  const std::string folder = ProgramFolder();
  for (const char* name : pNames) {
    std::error_code error;
    // The overload with an error code makes a file that cannot be examined count as missing
    // instead of raising.
    if (fs::is_regular_file(folder + name, error)) pFiles.push_back(folder + name);
  }
}

void AddPortableProgramFiles(std::vector<std::string>& pFiles) {
  // Added without a check for existence, unlike the helper files, so a missing program file makes
  // the copy fail rather than go unnoticed.
  pFiles.push_back(TFileManagerActions::ProgramFile());
  AddExistingProgramFiles(pFiles, {"Kiv.Interop.dll", "Kiv.Logging.dll", "Microsoft.Bcl.AsyncInterfaces.dll",
                                   "Microsoft.Bcl.HashCode.dll", "System.Buffers.dll", "System.Memory.dll",
                                   "System.Numerics.Vectors.dll", "System.Runtime.CompilerServices.Unsafe.dll",
                                   "System.Text.Encodings.Web.dll", "System.Text.Json.dll",
                                   "System.Threading.Tasks.Extensions.dll", "WindowsFirewallHelper.dll"});
}

void AddPortableOptionFile(TKivGlobalOptions& pOptions, std::vector<std::string>& pFiles) {
  // Just the name, without a folder: CreatePortableInstance joins it to both the destination and
  // the settings folder.
  pFiles.push_back(settings_files::ExtractFileName(pOptions.GetXMLFileName()));
}

void FinishPortableProgramCopy(const std::string& pDestination) {
  std::string program = settings_files::ExtractFileName(TFileManagerActions::ProgramFile());
  // For a program file "prog.exe" or "prog" the name is "prog.DE"; replace_extension adds the dot
  // itself.
  std::string name = fs::path(program).replace_extension("DE").filename().string();
  std::error_code error;
  fs::remove(fs::path(pDestination) / name, error);
}

bool CreatePortableInstance(TKivGlobalOptions& pOptions, IPortableInstallation& pInstallation,
                            const std::string& pDestination) {
  std::vector<std::string> programFiles;
  std::vector<std::string> optionFiles;
  pInstallation.GetPortableInstallationFiles(programFiles);
  pInstallation.GetPortableOptionFiles(optionFiles);

  const std::string caption = LoadResString("Creating portable installation");
  Ref<IKivProgressControl> progress = NewProgressControlWithStrings(
      TProgressDialogOptions::FromMask(0x80B),
      TProgressDialogStrings::Create(caption, caption, LoadResString("Copying files"), LoadResString("Files"), {}));
  // Closes the progress window on every way out, including the early returns and exceptions. It is
  // declared after progress and so destroyed before it, while the referenced control still exists.
  struct TCloseProgress {
    IKivProgressControl& Control;
    ~TCloseProgress() { Control.Close(); }
  } closeProgress{*progress};
  // The two extra steps are the one right after Show and the one after the finishing call.
  progress->SetMax(static_cast<int>(programFiles.size() + optionFiles.size() + 2));
  progress->Show();
  progress->StepIt(1, {}, {});

  std::string sourceFolder = settings_files::ExtractFilePath(pOptions.GetXMLFileName());
  if (sourceFolder.empty()) sourceFolder = settings_files::IncludeTrailingDelimiter(settings_files::AppDataPath(false));
  const fs::path destination(pDestination);
  for (const std::string& name : optionFiles) {
    std::error_code error;
    // An option file already at the destination is kept as it is. One found in the settings folder
    // joins the list of files to copy, so this loop has to run before the copying loop.
    if (!fs::exists(destination / name, error)) {
      if (fs::is_regular_file(sourceFolder + name, error))
        programFiles.push_back(sourceFolder + name);
      else
        try {
          TOutputFile::Replace((destination / name).string(), {});
        } catch (const EOSError& e) {
          TDebug::LogException(e);
          return false;
        }
    }
    progress->StepIt(1, {}, {});
  }
  for (const std::string& file : programFiles) {
    try {
      CopyFileInto(file, pDestination);
    } catch (const EOSError& e) {
      TDebug::LogException(e);
      return false;
    }
    progress->StepIt(1, {}, {});
  }
  // Reached only when every copy succeeded; a failed copy returns before it.
  pInstallation.FinishPortableInstallation(pDestination);
  progress->StepIt(1, {}, {});
  return true;
}

// ---- Switches --------------------------------------------------------------------------------

void RegisterRemoveContextMenuSwitch(IKivCommandLineParser& pParser) {
  pParser.RegisterCmdLineSwitch(
      "REMOVECONTEXTMENU",
      [](const Ref<ICommandLineItem>&) {
        if (Ref<TKivGlobalOptions> global = TKivGlobalOptions::Instance())
          if (auto* options = dynamic_cast<TKIVVedoZaredGlobalOptions*>(global.Get()))
            options->SetContextMenuEntries({TContextMenuEntry::None});
      },
      {TTimeMoment::tmCreate}, TValueExpected::veNo, true, nullptr, false);
}

} // namespace kiv
