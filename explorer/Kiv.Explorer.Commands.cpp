#include "explorer/Kiv.Explorer.Commands.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "explorer/Kiv.Explorer.FileManagers.h"
#include "lib/core/Kiv.Process.h"
#include "lib/settings/Kiv.Settings.Files.h"
#include "lib/core/Kiv.StringUtils.h"

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kiv {

namespace {

constexpr const char* cPathListPrefix = "vastmere-paths-";

// A value of the entry keys: empty for a missing key or value and for a text longer than 255
// characters, as the menu's reader takes them.
std::string ReadEntryValue(const std::string& pKey, const std::string& pName) {
  try {
    TRegistry registry(KEY_READ);
    registry.SetRootKey(HKEY::HKEY_CURRENT_USER);
    if (!registry.OpenKeyReadOnly("\\" + pKey)) return {};
    TRegistryValue value;
    if (!registry.ReadValue(pName, value)) return {};
    if (value.DataType != TRegDataType::rdString && value.DataType != TRegDataType::rdExpandString) return {};
    return Utf16Length(value.Data) > 255 ? std::string() : value.Data;
  } catch (const Exception&) {
    return {};
  }
}

void RemoveAll(std::string& pText, const std::string& pPart) {
  for (size_t at = pText.find(pPart); at != std::string::npos; at = pText.find(pPart, at)) pText.erase(at, pPart.size());
}

std::string TrimControls(const std::string& pText) {
  size_t begin = 0;
  size_t end = pText.size();
  while (begin < end && static_cast<unsigned char>(pText[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(pText[end - 1]) <= ' ') --end;
  return pText.substr(begin, end - begin);
}

std::string CurrentFolder() {
  std::string folder(PATH_MAX, '\0');
  if (!::getcwd(folder.data(), folder.size())) return "/";
  folder.resize(std::char_traits<char>::length(folder.c_str()));
  return folder;
}

std::function<bool(const std::string&)>& SwitchNameTest() {
  static std::function<bool(const std::string&)> test;
  return test;
}

// A selected path as the started program must read it: absolute, so that a name beginning with
// "-" is no switch, and a top folder named like a switch ("/SCAN", "/NOGUI=x") in a form the
// program cannot take for that switch.
std::string PathArgument(const std::string& pPath, const std::string& pCurrentFolder) {
  std::string path = pPath;
  if (path.empty() || path[0] != '/') path = settings_files::IncludeTrailingDelimiter(pCurrentFolder) + path;
  const std::string name = path.substr(1, path.find_first_of("=:") == std::string::npos ? std::string::npos
                                                                                       : path.find_first_of("=:") - 1);
  if (!name.empty() && name.find('/') == std::string::npos && SwitchNameTest() && SwitchNameTest()(name))
    path.insert(0, "/.");
  return path;
}

} // namespace

std::vector<std::string> SplitCommandLineWords(const std::string& pCommandLine) {
  std::vector<std::string> parts;
  std::string current;
  bool quoted = false;
  bool any = false;
  for (char c : pCommandLine) {
    if (c == '"') {
      quoted = !quoted;
      any = true;
    } else if (!quoted && (c == ' ' || c == '\t')) {
      if (any) parts.push_back(current);
      current.clear();
      any = false;
    } else {
      current += c;
      any = true;
    }
  }
  if (any) parts.push_back(current);
  return parts;
}

void TCustomExplorerCommand::SetSwitchNameTest(std::function<bool(const std::string&)> pTest) {
  SwitchNameTest() = std::move(pTest);
}

bool SelectionFits(const std::string& pType, size_t pCount) {
  if (pType == "1") return pCount <= 1;
  if (pType == "2") return pCount > 1;
  return true;
}

// ---- Commands --------------------------------------------------------------------------------

TCustomExplorerCommand::TCustomExplorerCommand(const std::string& pClassName, const TExplorerCommandFactory& pFactory)
    : fFactory(pFactory) {
  LoadFromRegistry(pClassName);
}

void TCustomExplorerCommand::LoadFromRegistry(const std::string& pName) {
  const std::string key = fFactory.GetRegKey() + "\\";
  TDebug::Log("LoadFromSettings " + key + pName);
  if (!fCommand.empty()) return;
  fName = pName;
  fTitle = ReadEntryValue(key + pName, "");
  std::string command = ReadEntryValue(key + pName + "\\command", "");
  RemoveAll(command, " \"%1\"");
  // The program is the first word: a program path holds "/" and "-" of its own.
  command = TrimControls(command);
  size_t end = 0;
  if (!command.empty() && command[0] == '"') {
    end = command.find('"', 1);
    fCommand = command.substr(1, end == std::string::npos ? std::string::npos : end - 1);
    end = end == std::string::npos ? command.size() : end + 1;
  } else {
    end = command.find(' ');
    if (end == std::string::npos) end = command.size();
    fCommand = command.substr(0, end);
  }
  fParams = TrimControls(command.substr(end));
  fIcon = ReadEntryValue(key + pName, "Icon");
  fSelectionType = ReadEntryValue(key + pName + "\\command", "SelectionType");
}

std::string TCustomExplorerCommand::GetTitle(const std::vector<std::string>& pSelection) const {
  const size_t at = fTitle.find("%s");
  if (at == std::string::npos) return fTitle;
  std::string text;
  if (pSelection.empty()) {
    TDebug::Log("No folder was passed");
  } else {
    text = pSelection.front();
    if (Utf16Length(text) > 20) {
      std::string path = text;
      while (path.size() > 1 && path.back() == '/') path.pop_back();
      text = settings_files::ExtractFileName(path);
    }
  }
  std::string title = fTitle;
  for (size_t pos = at; pos != std::string::npos; pos = title.find("%s", pos + text.size())) title.replace(pos, 2, text);
  return title;
}

bool TCustomExplorerCommand::Arguments(const std::vector<std::string>& pSelection,
                                       std::vector<std::string>& pArguments) const {
  pArguments = SplitCommandLineWords(fParams);
  if (fParams.find("-IMPORT") != std::string::npos) {
    const std::string list = TPathListFile::Create(pSelection);
    if (list.empty()) {
      TDebug::Log("File " + TPathListFile::Folder() + "/" + cPathListPrefix + "XXXXXX could not be created");
      return false;
    }
    pArguments.push_back(list);
    return true;
  }
  const std::string folder = CurrentFolder();
  for (const std::string& path : pSelection) pArguments.push_back(PathArgument(path, folder));
  return true;
}

bool TCustomExplorerCommand::Invoke(const std::vector<std::string>& pSelection) const {
  std::vector<std::string> arguments;
  // Without its list the program would start on nothing: the path list not made stops here.
  if (!Arguments(pSelection, arguments)) return false;
  try {
    return TProcess::Start(fCommand, arguments, false, {});
  } catch (const Exception& e) {
    TDebug::Log("Invoke: " + e.Message());
    return false;
  }
}

// ---- Groups ----------------------------------------------------------------------------------

std::vector<std::unique_ptr<TCustomExplorerCommand>> TCustomExplorerCommandGroup::AllSubCommands(
    const TExplorerCommandFactory& pFactory) {
  std::vector<std::unique_ptr<TCustomExplorerCommand>> all;
  const std::string key = pFactory.GetRegKey();
  TDebug::Log("Reading from \\" + key + "\\");
  std::vector<std::string> names;
  try {
    TRegistry registry(KEY_READ);
    registry.SetRootKey(HKEY::HKEY_CURRENT_USER);
    if (registry.OpenKeyReadOnly("\\" + key)) names = registry.GetKeyNames();
  } catch (const Exception&) {
  }
  for (const std::string& name : names) {
    const std::string guid = ReadEntryValue(key + "\\" + name + "\\command", "GUID");
    if (guid != pFactory.ClassID() && !(pFactory.MainFactory() && guid.empty())) continue;
    all.push_back(std::make_unique<TCustomExplorerCommand>(name, pFactory));
  }
  return all;
}

const std::vector<std::unique_ptr<TCustomExplorerCommand>>& TCustomExplorerCommandGroup::LoadSubCommands(
    std::optional<size_t> pSelectionCount) {
  if (fSubCommands) return *fSubCommands;
  fSubCommands.emplace();
  const size_t count = pSelectionCount.value_or(1);
  for (auto& command : AllSubCommands(fFactory))
    if (SelectionFits(command->SelectionType(), count)) fSubCommands->push_back(std::move(command));
  return *fSubCommands;
}

std::string TCustomExplorerCommandGroup::GetTitle(const std::vector<std::string>& pSelection) {
  const auto& commands = LoadSubCommands(pSelection.size());
  return commands.size() == 1 ? commands.front()->GetTitle(pSelection) : fFactory.ProductName();
}

// ---- Path lists ------------------------------------------------------------------------------

std::string TPathListFile::Folder() {
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  struct stat info {};
  if (runtime && *runtime == '/' && ::stat(runtime, &info) == 0 && S_ISDIR(info.st_mode)) {
    std::string folder = runtime;
    while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
    return folder;
  }
  return settings_files::SystemTempFolder();
}

std::string TPathListFile::Create(const std::vector<std::string>& pPaths) {
  std::string name = Folder() + "/" + cPathListPrefix + "XXXXXX";
  int fd = ::mkstemp(name.data());
  if (fd < 0) return {};
  std::string data;
  const std::string folder = CurrentFolder();
  for (const std::string& path : pPaths) {
    data += PathArgument(path, folder);
    data += '\0';
  }
  size_t written = 0;
  while (written < data.size()) {
    ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    written += static_cast<size_t>(n);
  }
  const bool ok = written == data.size() && ::close(fd) == 0;
  if (!ok) {
    if (written != data.size()) ::close(fd);
    ::unlink(name.c_str());
    return {};
  }
  return name;
}

bool TPathListFile::IsHandedOver(const std::string& pFileName) {
  if (settings_files::ExtractFilePath(pFileName) != Folder() + "/") return false;
  const std::string name = settings_files::ExtractFileName(pFileName);
  const std::string prefix = cPathListPrefix;
  if (name.size() != prefix.size() + 6 || name.compare(0, prefix.size(), prefix) != 0) return false;
  struct stat info {};
  return ::lstat(pFileName.c_str(), &info) == 0 && S_ISREG(info.st_mode) && info.st_uid == ::geteuid();
}

// ---- Launcher --------------------------------------------------------------------------------

int RunContextMenuCommand(const std::vector<std::string>& pArguments) {
  if (pArguments.empty()) {
    std::fprintf(stderr, "vastmere: -CONTEXTMENUCOMMAND needs the name of a context-menu entry.\n");
    return 1;
  }
  const std::string& name = pArguments.front();
  const std::vector<std::string> selection(pArguments.begin() + 1, pArguments.end());
  for (const TExplorerCommandFactory* factory : {&TExplorerCommandFactory::Main(), &TExplorerCommandFactory::Rename()}) {
    TCustomExplorerCommandGroup group(*factory);
    for (const auto& command : group.LoadSubCommands(selection.size())) {
      if (command->Name() != name) continue;
      TDebug::Log("Invoke: " + command->GetTitle(selection));
      if (command->Invoke(selection)) return 0;
      std::fprintf(stderr, "vastmere: \"%s\" could not be started for the context-menu entry \"%s\".\n",
                   command->Command().c_str(), name.c_str());
      return 1;
    }
    for (const auto& command : TCustomExplorerCommandGroup::AllSubCommands(*factory)) {
      if (command->Name() != name) continue;
      std::fprintf(stderr, "vastmere: the context-menu entry \"%s\" is for %s.\n", name.c_str(),
                   command->SelectionType() == "1" ? "one selected item only" : "several selected items only");
      return 1;
    }
  }
  std::fprintf(stderr, "vastmere: there is no context-menu entry \"%s\"; switch it on in the options.\n", name.c_str());
  return 1;
}

} // namespace kiv
