#include "shell/namespace/Shell_Win32.h"

#include "lib/core/Kiv.DesktopEntry.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.PatternMatching.h"
#include "lib/core/Kiv.Resources.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "shell/namespace/Kiv.Shell.Platform.PropertySystem.h"
#include "lib/core/Kiv.StringUtils.h"
#include "shell/namespace/Kiv.Shell.Thumbnails.h"
#include "shell/namespace/KivShellBrowser.h"
#include "shell/namespace/KivShellProcess.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <mutex>
#include <thread>

extern char** environ;

namespace kiv {

void InitializeShellWin32() {
  static std::once_flag once;
  std::call_once(once, [] {
    SetComputerFolderParsingName(TShellNamespace::ComputerParsingName());
    TShellPropertyServices services;
    services.GetDisplayType = [](const TShellColumnId& c) { return TShellColumnIdHelper::GetDisplayType(c); };
    services.FormatForDisplay = [](const TVariant& v, const TShellColumnId& c) {
      return FormatVariantForProperty(v, c);
    };
    SetShellPropertyServices(std::move(services));
  });
}

namespace {
// The library registers itself as soon as it is linked in and loaded.
const bool gStarted = (InitializeShellWin32(), true);
} // namespace

TShellIdListPtr PathToItemIdList(const Ref<IItemIdList>& pFolder, std::string_view pPath, intptr_t) {
  if (pPath.empty()) return TShellNamespace::GetSpecialFolderLocation(TKivShellFolder::SF_DRIVES);
  std::string path(pPath);
  if (path.size() == 2 && path[1] == ':') path += '\\';
  if (!pFolder) {
    TShellIdListPtr ids = TShellNamespace::ParseChild(TShellIdList(), path);
    return ids ? ids : VolumeGuidPathToItemIdList(path);
  }
  // Below a folder the answer is relative to it.
  TShellIdListPtr folder = pFolder->WindowsPointer();
  TShellIdListPtr ids = folder ? TShellNamespace::ParseChild(*folder, path) : nullptr;
  if (!ids || ids->size() < folder->size() || !std::equal(folder->begin(), folder->end(), ids->begin())) return nullptr;
  return std::make_shared<const TShellIdList>(ids->begin() + static_cast<std::ptrdiff_t>(folder->size()), ids->end());
}

TGUID GetVolumeGuidFromPath(std::string_view pPath) {
  constexpr std::string_view prefix = "\\\\?\\volume{";
  TGUID guid;
  if (!TextStartsWith(pPath, prefix)) return guid;
  std::string_view text = pPath.substr(prefix.size() - 1, 38);
  if (!TGUID::TryParse(text, guid) || text.size() != 38) guid = TGUID{};
  return guid;
}

TShellIdListPtr VolumeGuidPathToItemIdList(std::string_view pPath) {
  TGUID guid = GetVolumeGuidFromPath(pPath);
  if (guid == TGUID{}) return nullptr;
  for (const TShellVolume& v : TShellNamespace::GetVolumes()) {
    if (!(v.VolumeGuid == guid)) continue;
    TShellIdListPtr volume = TShellNamespace::ParseDisplayName(v.MountPoint);
    if (!volume) return nullptr;
    // The rest follows "}" and one delimiter.
    size_t restAt = std::string_view("\\\\?\\volume{").size() + 37 + 1;
    std::string rest(restAt < pPath.size() ? pPath.substr(restAt) : std::string_view());
    if (rest.empty()) return volume;
    std::replace(rest.begin(), rest.end(), '\\', '/');
    return TShellNamespace::ParseChild(*volume, rest);
  }
  return nullptr;
}

bool PathMatchesMask(std::string_view pFileName, std::string_view pMask) {
  if (FindText(pMask, "*.*") != std::string_view::npos)
    return MatchesWildcardSpec(pFileName, ExtendWildcardMask(pMask));
  return MatchesWildcardSpec(pFileName, pMask);
}

std::string GetTempDirectory() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp && *tmp == '/' ? tmp : "/tmp";
  if (dir.back() != '/') dir += '/';
  return dir;
}

TShellColumnId GetFormattingColumnId(const TShellColumnId& pColumnId) {
  if (TShellColumns::IsEqualShellColumnId(pColumnId, TShellColumns::StorageProviderUIStatus()))
    return TShellColumns::StorageProviderState();
  return pColumnId;
}

std::string FormatPropVariant(const TShellPropertyValue& pValue, const TShellColumnId& pColumnId) {
  const TPropertyDescription* description = TPropertySystem::GetPropertyDescription(GetFormattingColumnId(pColumnId));
  if (!description) return {};
  bool alwaysKB = TShellColumns::IsEqualShellColumnId(pColumnId, TShellColumns::Size());
  std::string text = TPropertySystem::FormatForDisplay(pValue.FPropertyVariant, *description, alwaysKB);
  return text.empty() ? pValue.ToString() : text;
}

std::string FormatVariantForProperty(const TVariant& pValue, const TShellColumnId& pColumnId) {
  return FormatPropVariant(TShellPropertyValue::FromVariant(pValue), pColumnId);
}

bool ShellExecuteHidden(const std::string& pFile, const std::vector<std::string>& pArguments, bool pWait) {
  if (pFile.empty()) return false;
  std::vector<std::string> args;
  args.reserve(pArguments.size() + 1);
  args.push_back(pFile);
  args.insert(args.end(), pArguments.begin(), pArguments.end());
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);

  // No window and no console: the program reads nothing and writes nowhere.
  posix_spawn_file_actions_t actions;
  if (posix_spawn_file_actions_init(&actions) != 0) return false;
  for (int fd : {0, 1, 2})
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, pFile.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  auto reap = [pid] {
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {}
  };
  // A program that is not waited for is still reaped, so it leaves no zombie behind.
  if (pWait)
    reap();
  else
    std::thread(reap).detach();
  return true;
}

std::string TShellCaptions::NewFolder() { return LoadResString("New Folder"); }
std::string TShellCaptions::Refresh() { return LoadResString("Refresh"); }

} // namespace kiv

// ---- New shortcuts ----------------------------------------------------------------------------

namespace kiv {

namespace {

// "scheme://..." with a scheme of letters, digits, "+", "-" and ".".
bool IsShortcutAddress(const std::string& pTarget) {
  const size_t colon = pTarget.find("://");
  if (colon == std::string::npos || colon == 0 || !std::isalpha(static_cast<unsigned char>(pTarget[0]))) return false;
  return std::all_of(pTarget.begin(), pTarget.begin() + static_cast<ptrdiff_t>(colon), [](char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
  });
}

std::string ShortcutNameOf(const std::string& pTarget) {
  if (IsShortcutAddress(pTarget)) {
    std::string rest = pTarget.substr(pTarget.find("://") + 3);
    rest = rest.substr(0, rest.find_first_of("/?#"));
    return rest.empty() ? pTarget.substr(0, pTarget.find("://")) : rest;
  }
  std::string path = pTarget;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const std::string name = path.substr(path.find_last_of('/') + 1);
  return name.empty() ? std::string("Root") : name;
}

} // namespace

std::string CreateNewShortcut(const std::string& pFolder, const std::string& pTarget, const std::string& pName) {
  if (pFolder.empty()) throw EArgumentException("pShortcutPath is empty");
  if (pTarget.empty()) throw EArgumentException("The shortcut has no target.");
  std::string text = "[Desktop Entry]\n";
  bool program = false;
  if (IsShortcutAddress(pTarget)) {
    text += "Type=Link\nURL=" + DesktopEntryString(pTarget) + "\n";
  } else {
    if (pTarget.front() != '/') throw EArgumentException("The shortcut's target must be an absolute path: " + pTarget);
    struct stat st {};
    if (stat(pTarget.c_str(), &st) != 0) throw EOSError::FromErrno(errno, pTarget);
    program = S_ISREG(st.st_mode) && access(pTarget.c_str(), X_OK) == 0;
    if (program)
      // The program's path is the one word of the command line; no shell reads it.
      text += "Type=Application\nExec=" + DesktopEntryString(QuoteDesktopExecArgument(pTarget)) + "\n";
    else
      text += "Type=Link\nURL=" + DesktopEntryString(TKivThumbnailExtractor::FileUri(pTarget)) + "\n";
    const std::string icon =
        S_ISDIR(st.st_mode) ? std::string("folder") : TKivMimeTypes::IconName(TKivMimeTypes::MimeTypeOfName(pTarget, false));
    text += "Icon=" + DesktopEntryString(icon) + "\n";
  }
  const std::string name = pName.empty() ? ShortcutNameOf(pTarget) : pName;
  text += "Name=" + DesktopEntryString(name) + "\n";
  if (!shelldetail::IsValidItemName(name + ".desktop"))
    throw EOSError(Format("\"%s\" is no valid name for a shortcut.", {name}), 123);

  const std::string folder = pFolder.back() == '/' ? pFolder : pFolder + "/";
  std::string temporary = folder + ".newShortcut.XXXXXX";
  const int fd = mkstemp(temporary.data());
  if (fd < 0) throw EOSError::FromErrno(errno, pFolder);
  int writeError = fchmod(fd, program ? 0755 : 0644) == 0 ? 0 : errno;
  for (size_t done = 0; writeError == 0 && done < text.size();) {
    const ssize_t n = write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) writeError = n < 0 ? errno : EIO;
    else done += static_cast<size_t>(n);
  }
  if (close(fd) != 0 && writeError == 0) writeError = errno;
  if (writeError != 0) {
    unlink(temporary.c_str());
    throw EOSError::FromErrno(writeError, temporary);
  }
  for (int n = 0; n < 1000; ++n) {
    const std::string path = folder + (n == 0 ? name : name + " (" + std::to_string(n) + ")") + ".desktop";
    const int error = shelldetail::RenameNoReplace(temporary, path);
    if (error == 0) return path;
    if (error != EEXIST) {
      unlink(temporary.c_str());
      throw EOSError::FromErrno(error, path);
    }
  }
  unlink(temporary.c_str());
  throw EOSError::FromErrno(EEXIST, folder + name + ".desktop");
}

} // namespace kiv
