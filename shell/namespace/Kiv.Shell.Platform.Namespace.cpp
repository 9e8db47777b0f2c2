/*
 * Implements the shell namespace on top of a Unix file system. An item is a list of texts: the
 * empty list is the desktop, a class id in front names a virtual root, and another first text is a
 * name in the desktop folder. Parsing turns texts into such lists, PathOf turns a list back into a
 * path, and names, attributes, properties and listings are read through that path. User folders
 * are loaded once and kept under a lock until they are reloaded, while the volumes are asked from
 * the provider each time.
 */
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"

#include "shell/namespace/Corvanel.h"
#include "shell/namespace/KivShellBrowser.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/core/Kiv.Resources.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "lib/core/Kiv.KnownFolders.h"
#include "lib/core/Kiv.StringUtils.h"
#include "shell/namespace/KivSearchOptions.h"
#include "shell/namespace/KivSelectionList.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>

namespace kiv {

namespace {

// The order counts: Compare ranks items of different kinds by these values, so moving an entry
// changes how the roots sort.
enum class TKind : uint8_t { kDesktop, kComputer, kNetwork, kTrash, kQuickAccess, kSearch, kDesktopChild };

// Function-local statics: the library registers itself from a static initialiser of another unit
// (Shell_Win32.cpp), which may run before this unit's own globals are initialised.
const std::string& ComputerId() {
  static const std::string id = "::{20D04FE0-3AEA-1069-A2D8-08002B30309D}";
  return id;
}
const std::string& NetworkId() {
  static const std::string id = "::{F02C1A0D-BE21-4350-88B0-7367FC96EF3C}";
  return id;
}
const std::string& TrashId() {
  static const std::string id = "::{645FF040-5081-101B-9F08-00AA002F954E}";
  return id;
}
const std::string& QuickAccessId() {
  static const std::string id = "::{679F85CB-0220-4080-B29B-5540CC05AAB6}";
  return id;
}
const std::string& SearchId() {
  static const std::string id = "::{9343812E-1C37-4A49-A12E-4B2D810D956B}";
  return id;
}
// A constexpr view is ready at compile time, so it needs no function-local static like the ids
// above.
constexpr std::string_view kSearchPrefix = "search-ms:";

HRESULT HResultFromErrno(int pErrno) {
  // Wraps the system code the way ShellOleCheck unwraps it: code 2 becomes 0x80070002, whose low
  // 16 bits give 2 again.
  return static_cast<HRESULT>(0x80070000u | (Win32ErrorFromErrno(pErrno) & 0xFFFFu));
}

// ---- Native paths ----

bool IsNativeAbsolute(std::string_view p) { return !p.empty() && p[0] == '/'; }

// The names of an absolute path, "." dropped and ".." taking the name before it away.
std::vector<std::string> SplitNative(std::string_view pPath) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < pPath.size()) {
    size_t j = pPath.find('/', i);
    if (j == std::string_view::npos) j = pPath.size();
    std::string_view part = pPath.substr(i, j - i);
    // Works on the text alone, so a link before ".." is dropped by name and not resolved.
    // "/a/./b//../c" gives a and c, and a ".." at the root has nothing to remove and is ignored.
    if (part == "..") {
      if (!parts.empty()) parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.emplace_back(part);
    }
    i = j + 1;
  }
  return parts;
}

std::string JoinNative(const std::vector<std::string>& pParts, size_t pFrom = 0) {
  std::string path;
  for (size_t i = pFrom; i < pParts.size(); ++i) path += "/" + pParts[i];
  // No names means the root itself. Joining what SplitNative returns gives the normal form used
  // for comparisons: "/a//b/" becomes "/a/b".
  return path.empty() ? "/" : path;
}

std::string Append(std::string pBase, const TShellIdList& pNames, size_t pFrom) {
  for (size_t i = pFrom; i < pNames.size(); ++i) {
    // A base that already ends in a slash gets no second one: the volume "/" and the name "etc"
    // give "/etc", not "//etc".
    if (pBase.empty() || pBase.back() != '/') pBase += '/';
    pBase += pNames[i];
  }
  return pBase;
}

std::string LastNative(std::string_view pPath) {
  // The root has no name after its slash, so without this case it would come out empty.
  if (pPath == "/") return "/";
  size_t p = pPath.find_last_of('/');
  return std::string(p == std::string_view::npos ? pPath : pPath.substr(p + 1));
}

// A folder descriptor and a name that reach a path, one folder at a time when the path is too
// long for a single system call.
class TPathAt {
public:
  explicit TPathAt(const std::string& pPath) {
    // PATH_MAX counts the terminating zero, so only a shorter text fits one call. Such a path goes
    // whole into the name, and the folder descriptor stays at AT_FDCWD.
    if (pPath.size() < PATH_MAX) {
      fName = pPath;
      return;
    }
    std::vector<std::string> parts = SplitNative(pPath);
    if (parts.empty()) {
      fName = "/";
      return;
    }
    // O_PATH descriptors serve only as starting points for the next step, so folders on the way
    // need not be readable, only passable.
    fFd = open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
    // Stops before the last name, which becomes fName. When a step fails, fFd turns -1 and ends
    // the loop; the previous descriptor is closed in each turn, so at most two are open at once.
    for (size_t i = 0; fFd >= 0 && i + 1 < parts.size(); ++i) {
      int next = openat(fFd, parts[i].c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
      close(fFd);
      fFd = next;
    }
    fDir = fFd;
    fName = parts.back();
  }
  // The destructor closes the descriptor, so a copy would close it a second time.
  TPathAt(const TPathAt&) = delete;
  TPathAt& operator=(const TPathAt&) = delete;
  ~TPathAt() {
    if (fFd >= 0) close(fFd);
  }
  // -1 when a folder on the way could not be opened (errno tells why).
  int Dir() const noexcept { return fDir; }
  const char* Name() const noexcept { return fName.c_str(); }

private:
  int fFd = -1;
  // AT_FDCWD is itself negative, though not -1, which is why callers test Dir() for exactly -1 and
  // not for any negative value.
  int fDir = AT_FDCWD;
  std::string fName;
};

bool StatEntry(const std::string& pPath, struct stat& pStat, bool pFollow) {
  TPathAt at(pPath);
  if (at.Dir() == -1) return false;
  return fstatat(at.Dir(), at.Name(), &pStat, pFollow ? 0 : AT_SYMLINK_NOFOLLOW) == 0;
}

bool EntryExists(const std::string& pPath) {
  struct stat st {};
  // Links are not followed, so a link whose target is gone still counts as an entry that can be
  // shown, parsed and removed.
  return StatEntry(pPath, st, false);
}

bool IsDirectory(const std::string& pPath) {
  struct stat st {};
  // Follows links, unlike EntryExists: a link to a folder counts as a folder.
  return StatEntry(pPath, st, true) && S_ISDIR(st.st_mode);
}

// Visits the entries of a folder until pVisit answers false; false when it cannot be read.
template <class F> bool ForEachEntry(const std::string& pPath, F&& pVisit) {
  TPathAt at(pPath);
  if (at.Dir() == -1) return false;
  // Opens the folder anew for reading, because a descriptor opened with O_PATH can't be listed.
  int fd = openat(at.Dir(), at.Name(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  // On success the stream owns fd and closedir closes it; only when this call fails must fd be
  // closed by hand.
  DIR* dir = fdopendir(fd);
  if (!dir) {
    close(fd);
    return false;
  }
  while (dirent* e = readdir(dir)) {
    std::string_view name = e->d_name;
    if (name == "." || name == "..") continue;
    // The visitor gets the open folder's descriptor, so it can examine an entry by its bare name,
    // however long the full path is.
    if (!pVisit(dirfd(dir), *e)) break;
  }
  closedir(dir);
  return true;
}

std::vector<std::string> SortedEntries(const std::string& pPath) {
  std::vector<std::string> names;
  // The result of the visit is not used: a folder that can't be read gives an empty list, the same
  // as an empty folder.
  ForEachEntry(pPath, [&](int, const dirent& e) {
    names.emplace_back(e.d_name);
    return true;
  });
  // readdir promises no order; sorting by bytes makes repeated listings of an unchanged folder
  // agree.
  std::sort(names.begin(), names.end());
  return names;
}

bool ContainsFolder(const std::string& pPath) {
  bool found = false;
  ForEachEntry(pPath, [&](int pDir, const dirent& e) {
    // The entry type spares a system call for plain files and folders. Only links, and entries
    // whose type the file system doesn't report, are examined, and following the link makes a link
    // to a folder count.
    if (e.d_type == DT_DIR)
      found = true;
    else if (e.d_type == DT_UNKNOWN || e.d_type == DT_LNK) {
      struct stat st {};
      found = fstatat(pDir, e.d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
    }
    // Answering false ends the visit at the first folder found, so a large folder is rarely read
    // to its end.
    return !found;
  });
  return found;
}

// "file:///p" and "file://localhost/p"; empty for other texts.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string PercentDecode(std::string_view pText) {
  std::string text;
  for (size_t i = 0; i < pText.size(); ++i) {
    // Both digits must be present and valid, otherwise the "%" is copied as it is: "%41" gives 4 *
    // 16 + 1 = 65, an "A", while "100%" and "%zz" stay unchanged.
    if (pText[i] == '%' && i + 2 < pText.size() && HexDigit(pText[i + 1]) >= 0 && HexDigit(pText[i + 2]) >= 0) {
      text += static_cast<char>(HexDigit(pText[i + 1]) * 16 + HexDigit(pText[i + 2]));
      i += 2;
    } else {
      text += pText[i];
    }
  }
  return text;
}

// Every byte but letters, digits and "-._~/" as %XX, so that "&" and "=" inside a value stay
// inside it.
std::string PercentEncode(std::string_view pText) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string text;
  for (char c : pText) {
    // isalnum isn't defined for negative values, which bytes above 0x7F may have as plain char.
    // The two halves of the byte pick the digits: "&" is 0x26 and becomes "%26".
    const auto u = static_cast<unsigned char>(c);
    if (std::isalnum(u) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/') {
      text += c;
    } else {
      text += '%';
      text += kHex[u >> 4];
      text += kHex[u & 0xF];
    }
  }
  return text;
}

std::string PathFromFileUrl(std::string_view pUrl) {
  if (!TextStartsWith(pUrl, "file://")) return {};
  std::string_view rest = pUrl.substr(7);
  // "localhost/" has ten characters and nine are removed, so the slash that starts the path stays.
  if (TextStartsWith(rest, "localhost/")) rest.remove_prefix(9);
  // Another host name leaves a text that doesn't start with a slash, so a URL to a different
  // machine is refused here.
  if (rest.empty() || rest[0] != '/') return {};
  return PercentDecode(rest);
}

// ---- Environment and user directories ----

std::string EnvText(const char* pName) {
  const char* v = std::getenv(pName);
  // An unset variable and an empty one are the same to the callers, which then use their fallback.
  return v && *v ? std::string(v) : std::string();
}

std::string HomeFolder() {
  std::string home = EnvText("HOME");
  if (!home.empty()) return home;
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  // getpwuid_r also returns 0 when the user has no entry, and only found tells the two apart.
  // pw_dir points into buf, so it must be copied into the returned string before the function
  // ends.
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) return found->pw_dir;
  return {};
}

std::string XdgBase(const char* pVariable, const std::string& pHome, const char* pDefault) {
  std::string v = EnvText(pVariable);
  // Only an absolute value counts; a relative one is ignored in favour of the default below the
  // home folder. Without a home folder the answer is empty, not a path at the root.
  if (!v.empty() && v[0] == '/') return ExcludeTrailingDelimiterKeepRoot(v);
  return pHome.empty() ? std::string() : pHome + pDefault;
}

// The entries of user-dirs.dirs: XDG_NAME_DIR="$HOME/Name".
std::map<std::string, std::string> ReadUserDirs(const std::string& pConfigHome, const std::string& pHome) {
  std::map<std::string, std::string> dirs;
  if (pConfigHome.empty()) return dirs;
  // A missing file needs no check of its own: the read loop then never runs and the map stays
  // empty.
  std::ifstream in(pConfigHome + "/user-dirs.dirs");
  std::string line;
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    size_t eq = t.find('=');
    if (t.empty() || t[0] == '#' || eq == std::string::npos) continue;
    std::string value = Trim(t.substr(eq + 1));
    if (value.size() >= 2 && value.front() == '"' && value.back() == '"') value = value.substr(1, value.size() - 2);
    // "$HOME" is five characters long, so "$HOME/Music" with the home "/home/u" becomes
    // "/home/u/Music". No other variable is expanded.
    if (value.rfind("$HOME", 0) == 0) value = pHome + value.substr(5);
    // Values that are still not absolute are dropped, and a later line for the same key replaces
    // an earlier one.
    if (!value.empty() && value[0] == '/') dirs[t.substr(0, eq)] = ExcludeTrailingDelimiterKeepRoot(value);
  }
  return dirs;
}

// An empty field means that the folder is unknown or switched off; users of these fields must test
// for that before adding names.
struct TLocations {
  std::string Home, Config, Data, Cache;
  std::string Desktop, Documents, Download, Music, Pictures, Videos, Templates;
};

// Guards gLocations and also the environment reads of LoadLocations, which run while it is held.
std::mutex gLocationsLock;
std::optional<TLocations> gLocations;

TLocations LoadLocations() {
  TLocations l;
  // Must come first: the base folders, the "$HOME" expansion and the test for switched-off folders
  // all use it.
  l.Home = ExcludeTrailingDelimiterKeepRoot(HomeFolder());
  l.Config = XdgBase("XDG_CONFIG_HOME", l.Home, "/.config");
  l.Data = XdgBase("XDG_DATA_HOME", l.Home, "/.local/share");
  l.Cache = XdgBase("XDG_CACHE_HOME", l.Home, "/.cache");
  std::map<std::string, std::string> dirs = ReadUserDirs(l.Config, l.Home);
  // A user directory set to the home folder is switched off.
  auto userDir = [&](const char* pKey, const char* pDefault) -> std::string {
    std::string variable = std::string("XDG_") + pKey + "_DIR";
    std::string value = EnvText(variable.c_str());
    if (value.rfind("$HOME", 0) == 0) value = l.Home + value.substr(5);
    // The environment goes first, then user-dirs.dirs, then the default name below the home
    // folder. A value in the environment that isn't absolute is treated as if it were not set.
    if (value.empty() || value[0] != '/') {
      auto it = dirs.find(variable);
      value = it != dirs.end() ? it->second : (l.Home.empty() ? std::string() : l.Home + "/" + pDefault);
    }
    value = ExcludeTrailingDelimiterKeepRoot(value);
    return value == l.Home ? std::string() : value;
  };
  // Desktop and documents come from the core library's own lookup, with the same rule that the
  // home folder means switched off.
  auto core = [&](TSpecialFolder pFolder) {
    std::string value = ExcludeTrailingDelimiterKeepRoot(GetSpecialFolderPath(pFolder));
    return value == l.Home ? std::string() : value;
  };
  l.Desktop = core(TSpecialFolder::sfDesktop);
  l.Documents = core(TSpecialFolder::sfDocuments);
  l.Download = userDir("DOWNLOAD", "Downloads");
  l.Music = userDir("MUSIC", "Music");
  l.Pictures = userDir("PICTURES", "Pictures");
  l.Videos = userDir("VIDEOS", "Videos");
  l.Templates = userDir("TEMPLATES", "Templates");
  return l;
}

TLocations Locations() {
  std::lock_guard lock(gLocationsLock);
  // Loads on the first call and again after a reload. The caller gets a copy, so a reload on
  // another thread can't change the paths it is working with.
  if (!gLocations) gLocations = LoadLocations();
  return *gLocations;
}

std::string DesktopFolder() {
  TLocations l = Locations();
  // With the desktop folder switched off, the home folder takes its place, so desktop items still
  // have a folder to live in.
  return l.Desktop.empty() ? l.Home : l.Desktop;
}

// ---- Volumes ----

std::mutex gVolumeLock;
TShellVolumeProvider gVolumeProvider;

std::vector<TShellVolume> CurrentVolumes() {
  TShellVolumeProvider provider;
  {
    std::lock_guard lock(gVolumeLock);
    // The provider is copied under the lock and called outside it, so a slow provider blocks
    // nobody, and one that sets a new provider doesn't deadlock.
    provider = gVolumeProvider;
  }
  std::vector<TShellVolume> volumes;
  if (provider) volumes = provider();
  bool root = false;
  for (auto& v : volumes) {
    // Mount points are brought into normal form, so "/media/usb/" from a provider equals the
    // "/media/usb" that FindVolume looks for.
    v.MountPoint = JoinNative(SplitNative(v.MountPoint));
    root = root || v.MountPoint == "/";
  }
  // Every absolute path needs a volume that holds it, so the root is put in front when the
  // provider doesn't list it, or when there is no provider.
  if (!root) volumes.insert(volumes.begin(), TShellVolume{"/", {}, false});
  return volumes;
}

// The list of a native path: This PC, the volume that holds it, the names below that volume.
TShellIdList Decompose(const std::vector<std::string>& pParts) {
  size_t best = 0;
  std::string mount = "/";
  for (const TShellVolume& v : CurrentVolumes()) {
    std::vector<std::string> mountParts = SplitNative(v.MountPoint);
    // The deepest mount wins. With "/media/usb" mounted, "/media/usb/a" becomes the computer id,
    // "/media/usb" and "a". The size test also keeps std::equal below from reading past the end of
    // pParts.
    if (mountParts.size() <= best || mountParts.size() > pParts.size()) continue;
    // Compares whole names, not text, so "/media/usb2" isn't taken for something inside
    // "/media/usb".
    if (!std::equal(mountParts.begin(), mountParts.end(), pParts.begin())) continue;
    best = mountParts.size();
    mount = v.MountPoint;
  }
  TShellIdList ids{ComputerId(), mount};
  ids.insert(ids.end(), pParts.begin() + static_cast<std::ptrdiff_t>(best), pParts.end());
  return ids;
}

// ---- Items ----

TKind KindOf(const TShellIdList& pIds) {
  if (pIds.empty()) return TKind::kDesktop;
  const std::string& first = pIds.front();
  if (first == ComputerId()) return TKind::kComputer;
  if (first == NetworkId()) return TKind::kNetwork;
  if (first == TrashId()) return TKind::kTrash;
  if (first == QuickAccessId()) return TKind::kQuickAccess;
  if (first == SearchId()) return TKind::kSearch;
  // A first element that is none of the ids is taken as a file name in the desktop folder, so no
  // check for an invalid list happens here.
  return TKind::kDesktopChild;
}

// The root a "::{GUID}" text names, compared as GUIDs; empty when it names none of them.
std::string RootOfClassId(std::string_view pText) {
  if (pText.size() < 3 || pText.substr(0, 2) != "::") return {};
  TGUID g;
  if (!TGUID::TryParse(pText.substr(2), g)) return {};
  // Parsing and writing the GUID again evens out the spelling of the input. The comparison below
  // is plain text, so ToString has to write the form the ids above use.
  std::string canonical = "::" + g.ToString();
  for (const std::string* root : {&ComputerId(), &NetworkId(), &TrashId(), &QuickAccessId(), &SearchId()})
    if (*root == canonical) return *root;
  return {};
}

std::string PathOf(const TShellIdList& pIds) {
  // An empty result means that the item has no path, as for a root other than the desktop. The
  // computer id, "/media/usb" and "a" give "/media/usb/a".
  switch (KindOf(pIds)) {
  case TKind::kDesktop: return DesktopFolder();
  case TKind::kComputer: return pIds.size() < 2 ? std::string() : Append(pIds[1], pIds, 2);
  case TKind::kNetwork: {
    if (pIds.size() < 2) return {};
    // Network items are joined with backslashes and not with Append, since their path is a UNC
    // name and not a place in the local file system.
    std::string path = pIds[1];
    for (size_t i = 2; i < pIds.size(); ++i) path += "\\" + pIds[i];
    return path;
  }
  case TKind::kTrash: return pIds.size() < 2 ? std::string() : Append(TShellNamespace::TrashFilesFolder(), pIds, 1);
  case TKind::kQuickAccess: return pIds.size() < 2 ? std::string() : Append(pIds[1], pIds, 2);
  // A hit of a search: its path, then names below it.
  case TKind::kSearch: return pIds.size() < 3 ? std::string() : Append(pIds[2], pIds, 3);
  // Starts at index 0, because such a list has no root id in front: its first text is already a
  // name.
  case TKind::kDesktopChild: return Append(DesktopFolder(), pIds, 0);
  }
  return {};
}

// Items of the file system, which exist only when their path does.
bool IsFileSystemItem(const TShellIdList& pIds) {
  switch (KindOf(pIds)) {
  case TKind::kComputer:
  case TKind::kTrash:
  case TKind::kQuickAccess: return pIds.size() >= 2;
  case TKind::kSearch: return pIds.size() >= 3;
  case TKind::kDesktopChild: return true;
  // The desktop lands here too although it has a path, so callers that want it included test for
  // it themselves, as Compare does. Network items are never looked up on disk.
  default: return false;
  }
}

// A mounted volume keeps the name its mount point has.
bool IsVolume(const TShellIdList& pIds) { return KindOf(pIds) == TKind::kComputer && pIds.size() == 2; }

std::string RootDisplayName(TKind pKind) {
  switch (pKind) {
  case TKind::kDesktop: return LoadResString("Desktop");
  case TKind::kComputer: return LoadResString("Computer");
  case TKind::kNetwork: return LoadResString("Network");
  case TKind::kTrash: return LoadResString("Trash");
  case TKind::kQuickAccess: return LoadResString("Bookmarks");
  case TKind::kSearch: return LoadResString("Search Results");
  default: return {};
  }
}

// The relative names of a text below a folder; nothing for a text that would leave the folder.
std::optional<std::vector<std::string>> RelativeNames(std::string_view pName) {
  std::vector<std::string> names;
  size_t i = 0;
  while (i <= pName.size()) {
    size_t j = pName.find('/', i);
    if (j == std::string_view::npos) j = pName.size();
    std::string_view part = pName.substr(i, j - i);
    // Refused even where the path would stay inside, as in "a/../b", which keeps the rule free of
    // any look at the disk.
    if (part == "..") return std::nullopt;
    if (!part.empty() && part != ".") names.emplace_back(part);
    i = j + 1;
  }
  // Texts such as "." or "//" name nothing below the folder and are refused, so a child is never
  // the folder itself.
  if (names.empty()) return std::nullopt;
  return names;
}

TShellIdListPtr Existing(TShellIdList pIds) {
  // Virtual items pass without a look at the disk. The test doesn't follow links, so a broken link
  // can still be parsed.
  if (IsFileSystemItem(pIds) && !EntryExists(PathOf(pIds))) return nullptr;
  return std::make_shared<const TShellIdList>(std::move(pIds));
}

// The innermost active stop check of this thread, or null. It points into a TShellListingStop
// object, which puts the previous pointer back when it ends.
thread_local const std::function<bool()>* tListingStop = nullptr;

// The entries below pFolder (ending with "/") that the options match, as paths; links to folders
// are not entered, so the walk stays inside the tree.
void WalkSearch(const TKivSearchOptions& pOptions, const std::string& pFolder, std::vector<std::string>& pHits) {
  // Subfolders are collected first and entered only after closedir, so one folder handle is open
  // at a time, however deep the tree is.
  std::vector<std::string> folders;
  // A folder that can't be opened adds no hits and doesn't end the search.
  if (DIR* dir = opendir(pFolder.c_str())) {
    while (dirent* entry = readdir(dir)) {
      // Asked for each entry, so that a search in a huge folder also ends soon. The hits found so
      // far are kept.
      if (TShellListingStop::Requested()) break;
      const char* name = entry->d_name;
      if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
      TKivFindData data;
      if (!FindDataOf(pFolder, name, data)) continue;
      if (pOptions.Matches(data, pFolder)) pHits.push_back(pFolder + name);
      if ((data.FileAttributes & faAttr::Directory) && !(data.FileAttributes & faAttr::ReparsePoint))
        folders.push_back(pFolder + name + "/");
    }
    closedir(dir);
  }
  if (!pOptions.RecursiveSearch()) return;
  for (const std::string& folder : folders) {
    if (TShellListingStop::Requested()) return;
    WalkSearch(pOptions, folder, pHits);
  }
}

std::vector<std::string> SearchHits(std::string_view pSearchFolderId) {
  std::string query, scope;
  bool recursive = true;
  // A text that doesn't parse gives an empty listing, not an error.
  if (!TShellNamespace::ParseSearchFolderId(pSearchFolderId, query, scope, recursive)) return {};
  TKivSearchOptions options;
  // The typed text is a name pattern, matched anywhere in a name.
  options.SetFilter(query);
  options.SetRecursiveSearch(recursive);
  std::vector<std::string> hits;
  // WalkSearch glues names straight onto the folder, so the scope needs a closing slash, but "/"
  // must not become "//".
  WalkSearch(options, scope == "/" ? scope : scope + "/", hits);
  // Hits are whole paths and serve directly as the child ids of the search-results folder, where
  // PathOf takes them as they are.
  std::sort(hits.begin(), hits.end());
  return hits;
}

std::vector<std::string> QuickAccessEntries() {
  TLocations l = Locations();
  std::vector<std::string> paths;
  auto add = [&](const std::string& p) {
    if (p.empty() || !IsDirectory(p)) return;
    // The first mention keeps its place, so a bookmark for a folder already listed, such as the
    // music folder, isn't shown twice.
    if (std::find(paths.begin(), paths.end(), p) == paths.end()) paths.push_back(p);
  };
  for (const std::string* p : {&l.Desktop, &l.Documents, &l.Download, &l.Music, &l.Pictures, &l.Videos}) add(*p);
  std::ifstream in(l.Config + "/gtk-3.0/bookmarks");
  std::string line;
  while (std::getline(in, line)) {
    std::string url = line.substr(0, line.find(' '));
    std::string path = PathFromFileUrl(url);
    // Bookmarks with another scheme gave an empty path above and are skipped.
    if (!path.empty()) add(JoinNative(SplitNative(path)));
  }
  return paths;
}

// ---- Known folders ----

constexpr std::string_view kKnownFolderIds[] = {
    "{0AC0837C-BBF8-452A-850D-79D08E667CA7}",
    "{B7534046-3ECB-4C18-BE4E-64CD4CB7D6AC}",
    "{82A74AEB-AEB4-465C-A014-D097EE346D63}",
    "{B4BFCC3A-DB2C-424C-B029-7FE99A87C641}",
    "{B4BFCC3A-DB2C-424C-B029-7FE99A87C641}",
    "{0AC0837C-BBF8-452A-850D-79D08E667CA7}",
    "{FD228CB7-AE11-4AE3-864C-16F3910AB8FE}",
    "{C5ABBF53-E17F-4121-8900-86626FC2C973}",
    "{D20BEEC4-5CA8-4905-AE3B-BF251EA09B53}",
    "{FDD39AD0-238F-46AF-ADB4-6C85480369C7}",
    "{76FC4E2D-D6AD-4519-A663-37BD56068185}",
    "{A77F5D77-2E2B-44C3-A6A2-ABA601054A51}",
    "{AE50C081-EBD2-438A-8655-8A092E34987A}",
    "{8983036C-27C0-404B-8F08-102D10DCFD74}",
    "{625B53C3-AB48-4EC1-BA1F-A1EF4146FC19}",
    "{B97D20BB-F46A-4C97-BA10-5E3608430854}",
    "{A63293E8-664E-48DB-A079-DF759E0509F7}",
    "{1777F761-68AD-4D8A-87BD-30B759FA33DD}",
    "{A4115719-D62E-491D-AA7C-E74B8BE3B067}",
    "{82A5EA35-D9CD-47C5-9629-E15D2F714E6E}",
    "{C4AA340D-F20F-4863-AFEF-F87EF2E6BA25}",
    "{3EB685DB-65F9-4CF6-A03A-E3EF65729F3D}",
    "{9274BD8D-CFD1-41C3-B35E-B13F55A758F4}",
    "{1777F761-68AD-4D8A-87BD-30B759FA33DD}",
    "{352481E8-33BE-4251-BA85-6007CAEDCF9D}",
    "{2B0F765D-C0E9-4171-908E-08A611B84FF6}",
    "{D9DC8A3B-B784-432E-A781-5A1130A75963}",
    "{0139D44E-6AFE-49F2-8690-3DAFCAE6FFB8}",
    "{B97D20BB-F46A-4C97-BA10-5E3608430854}",
    "{62AB5D82-FDC1-4DC3-A9DD-070D1D495D97}",
    "{ED4824AF-DCE4-45A8-81E2-FC7965083634}",
    "{4D9F7874-4E0C-4904-967B-40B0D20C3E4B}",
    "{F1B32785-6FBA-4FCF-9D55-7B8E7F157091}",
    "{33E28130-4E1E-4676-835A-98395C3BC3BB}",
    "{905E63B6-C1BF-494E-B29C-65B732D3D21A}",
    "{1AC14E77-02E7-4E5D-B744-2EB1AE5198B7}",
    "{F7F1ED05-9F6D-47A2-AAAE-29D317C6F066}",
    "{F38BF404-1D43-42F2-9305-67DE0B28FC23}",
    "{7C5A40EF-A0FB-4BFC-874A-C0F2E0B9FA8E}",
    "{DE974D24-D9C6-4D3E-BF91-F4455120B917}",
    "{D65231B0-B2F1-4857-A4CE-A8E7C6EA7D27}",
    "{4BD8D571-6D19-48D3-BE97-422220080E43}",
    "{18989B1D-99B5-455B-841C-AB7C74E4DDFC}",
    "{1B3EA5DC-B587-4786-B4EF-BD1DC332AEAE}",
    "{7B0DB17D-9CD2-4A93-9733-46CC89022E7C}",
    "{A990AE9F-A03B-4E80-94BC-9912D7504104}",
    "{2112AB0A-C86A-4FFE-A368-0DE96E47012E}",
    "{491E922F-5643-4AF4-A7EB-4E7A138D8174}",
    "{48DAF80B-E6CF-4F4E-B800-0E69D84EE384}",
    "{F3CE0F7C-4901-4ACC-8648-D5D44B04EF8F}",
    "{52528A6B-B9E3-4ADD-B60D-588C2DBA842D}",
    "{BFB9D5E0-C6A9-404C-B2B2-AE6DB6AF4968}",
    "",
    "{374DE290-123F-4565-9164-39C4925E467B}",
    "{A52BBA46-E9E1-435F-B3D9-28DAA648C0F6}",
    "{52A4F021-7B75-48A9-9F6B-4B87A210BC8F}",
    "{0AC0837C-BBF8-452A-850D-79D08E667CA7}",
    "",
};
// The table is indexed by the enum value, so a new folder needs its id at the same position. This
// catches a different length, but not two entries in the wrong order.
static_assert(std::size(kKnownFolderIds) == static_cast<size_t>(KivShellFolderCount));

std::string SpecialPath(TKivShellFolder pFolder) {
  using SF = TKivShellFolder;
  TLocations l = Locations();
  // Leaves an unknown base empty; otherwise a missing data folder would turn into the path
  // "/fonts".
  auto below = [](const std::string& pBase, const char* pName) { return pBase.empty() ? pBase : pBase + pName; };
  switch (pFolder) {
  case SF::SF_DESKTOPDIRECTORY: return l.Desktop;
  case SF::SF_PERSONAL: return l.Documents;
  case SF::SF_MYPICTURES: return l.Pictures;
  case SF::SF_MY_MUSIC: return l.Music;
  case SF::SF_MY_VIDEOS: return l.Videos;
  case SF::SF_DOWNLOADS: return l.Download;
  case SF::SF_TEMPLATES: return l.Templates;
  case SF::SF_PROFILE: return l.Home;
  case SF::SF_APPDATA: return l.Config;
  case SF::SF_LOCAL_APPDATA: return l.Data;
  case SF::SF_INTERNET_CACHE: return l.Cache;
  case SF::SF_FONTS: return below(l.Data, "/fonts");
  case SF::SF_STARTUP: return below(l.Config, "/autostart");
  case SF::SF_COMMON_APPDATA: return "/var/lib";
  case SF::SF_PROGRAM_FILES:
  case SF::SF_PROGRAM_FILESX86: return "/opt";
  case SF::SF_PROGRAM_FILES_COMMON:
  case SF::SF_PROGRAM_FILES_COMMONX86: return "/usr/share";
  // Virtual folders and those without a counterpart here have no path. GetSpecialFolderLocation
  // deals with the virtual ones before it asks this function.
  default: return {};
  }
}

// ---- The shell item ----

class TShellItem : public TInterfacedObject, public virtual IShellItem {
public:
  // The list must not be null, since the methods dereference it untested; CreateItem sees to that.
  explicit TShellItem(TShellIdListPtr pIds) : fIds(std::move(pIds)) {}

  TShellIdListPtr GetIdList() override { return fIds; }
  std::string GetDisplayName(TShellNameForm pForm) override { return TShellNamespace::GetDisplayName(*fIds, pForm); }
  uint32_t GetAttributes(uint32_t pMask) override { return TShellNamespace::GetAttributes(*fIds, pMask); }
  int Compare(const Ref<IShellItem>& pOther, TShellCompareHint pHint) override {
    TShellIdListPtr other = pOther ? pOther->GetIdList() : nullptr;
    // A missing item, or one without a list, sorts before this one.
    return other ? TShellNamespace::Compare(*fIds, *other, pHint) : 1;
  }
  // The item keeps nothing but its id list and reads all else on request, so there is nothing to
  // refresh, only to check that it still exists.
  HRESULT Update() override { return TShellNamespace::Exists(*fIds) ? S_OK : HResultFromErrno(ENOENT); }
  TVariant GetProperty(const TShellColumnId& pKey) override { return TShellNamespace::GetProperty(*fIds, pKey); }
  HRESULT SetProperty(const TShellColumnId& pKey, const TVariant& pValue) override {
    return TShellNamespace::SetProperty(*fIds, pKey, pValue);
  }

private:
  TShellIdListPtr fIds;
};

int Sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

int CompareIds(const TShellIdList& a, const TShellIdList& b, bool pExact) {
  // The first differing pair decides. When one list is the beginning of the other, the shorter
  // sorts first, so a folder comes before what it contains.
  for (size_t i = 0; i < a.size() && i < b.size(); ++i) {
    int c = pExact ? a[i].compare(b[i]) : ComparePathText(a[i], b[i]);
    if (c) return Sign(c);
  }
  return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

TVariant FileTimeOf(const struct statx_timestamp& t) {
  return TVariant::FileTime(UnixTimeToFileTime(t.tv_sec, t.tv_nsec));
}

} // namespace

std::string TShellNamespace::PathFromFileUri(std::string_view pUri) { return PathFromFileUrl(pUri); }

TShellListingStop::TShellListingStop(std::function<bool()> pStopped)
    : fPrevious(tListingStop), fStopped(std::move(pStopped)) {
  // The thread keeps the address of this object's member, so the object must stay where it is, and
  // nested ones must end in reverse order on the thread that made them.
  tListingStop = &fStopped;
}

TShellListingStop::~TShellListingStop() { tListingStop = fPrevious; }

// Without an active check, or with an empty function in it, a listing runs to its end. Only the
// innermost check is asked, not the ones it covers.
bool TShellListingStop::Requested() { return tListingStop && *tListingStop && (*tListingStop)(); }

// ---- TShellNamespace ---------------------------------------------------------------------------

const std::string& TShellNamespace::ComputerParsingName() { return ComputerId(); }
const std::string& TShellNamespace::NetworkParsingName() { return NetworkId(); }
const std::string& TShellNamespace::RecycleBinParsingName() { return TrashId(); }
const std::string& TShellNamespace::QuickAccessParsingName() { return QuickAccessId(); }
const std::string& TShellNamespace::SearchResultsParsingName() { return SearchId(); }

std::string TShellNamespace::SearchFolderId(std::string_view pQuery, std::string_view pScope, bool pRecursive) {
  // The query "a&b" in "/home/u" without subfolders gives
  // "search-ms:query=a%26b&location=/home/u&subfolders=0". The last part is left out for a
  // recursive search, which is what the parser assumes by default.
  return std::string(kSearchPrefix) + "query=" + PercentEncode(pQuery) + "&location=" + PercentEncode(pScope) +
         (pRecursive ? "" : "&subfolders=0");
}

bool TShellNamespace::ParseSearchFolderId(std::string_view pId, std::string& pQuery, std::string& pScope,
                                          bool& pRecursive) {
  if (!TextStartsWith(pId, kSearchPrefix)) return false;
  std::string_view rest = pId.substr(kSearchPrefix.size());
  std::string query, scope;
  bool recursive = true;
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    std::string_view pair = rest.substr(0, amp);
    // Moves on before the pair is checked; without a further "&" the rest becomes empty and this
    // turn is the last.
    rest = amp == std::string_view::npos ? std::string_view() : rest.substr(amp + 1);
    const size_t eq = pair.find('=');
    // A part without "=" makes the whole text invalid, while an unknown key with a value is passed
    // over. Splitting comes before decoding, so an encoded "&" stays part of its value.
    if (eq == std::string_view::npos) return false;
    std::string_view key = pair.substr(0, eq);
    std::string value = PercentDecode(pair.substr(eq + 1));
    if (key == "query")
      query = std::move(value);
    else if (key == "location")
      scope = std::move(value);
    else if (key == "subfolders")
      recursive = value != "0";
  }
  // A query and an absolute scope are required. The results are written only after this test, so a
  // caller's variables are unchanged on failure.
  if (query.empty() || !IsNativeAbsolute(scope)) return false;
  pQuery = std::move(query);
  pScope = JoinNative(SplitNative(scope));
  pRecursive = recursive;
  return true;
}

TShellIdListPtr TShellNamespace::ParseDisplayName(std::string_view pName) {
  // Removes only "shell:", six of the eight characters matched, so that "shell:::{...}" continues
  // as "::{...}" below.
  if (TextStartsWith(pName, "shell:::")) pName.remove_prefix(6);
  if (pName.substr(0, 3) == "::{") {
    size_t close = pName.find('}');
    std::string root = RootOfClassId(pName.substr(0, close == std::string_view::npos ? pName.size() : close + 1));
    if (root.empty()) return nullptr;
    std::string_view rest = pName.substr(close + 1);
    if (!rest.empty()) {
      // After the closing brace only a separator may follow, in either style; "::{...}name" is
      // refused.
      if (rest[0] != '\\' && rest[0] != '/') return nullptr;
      rest.remove_prefix(1);
    }
    TShellIdList ids{root};
    return rest.empty() ? Existing(std::move(ids)) : ParseChild(ids, rest);
  }
  std::string fromUrl = PathFromFileUrl(pName);
  // The decoded path starts with a slash, so the second call takes the branch for absolute paths
  // and the recursion ends there.
  if (!fromUrl.empty()) return ParseDisplayName(fromUrl);
  if (TextStartsWith(pName, kSearchPrefix)) return ParseChild({SearchId()}, pName);
  if (!IsNativeAbsolute(pName)) return nullptr;
  // An absolute path is placed under the computer root even when it lies in the desktop folder, so
  // it gives a different list from the desktop child of that name. Compare matches the two by path
  // unless the canonical hint is used.
  return Existing(Decompose(SplitNative(pName)));
}

TShellIdListPtr TShellNamespace::ParseChild(const TShellIdList& pFolder, std::string_view pName) {
  if (pName.empty()) return nullptr;
  TKind kind = KindOf(pFolder);
  bool root = pFolder.size() == 1;
  // The desktop and the computer root also accept complete texts, which go back to
  // ParseDisplayName. The two can't call each other endlessly: the way back here always uses a
  // class root with a shorter rest, or the search root.
  if (kind == TKind::kDesktop || (kind == TKind::kComputer && root)) {
    if (pName.substr(0, 3) == "::{" || TextStartsWith(pName, "shell:") || TextStartsWith(pName, "file:") ||
        TextStartsWith(pName, kSearchPrefix) || IsNativeAbsolute(pName))
      return ParseDisplayName(pName);
  }
  if (kind == TKind::kQuickAccess && root) {
    // Children of this root are identified by their whole path, so a bare name says too little.
    // Any existing path is accepted, whether or not it is among the listed entries.
    if (!IsNativeAbsolute(pName)) return nullptr;
    return Existing({QuickAccessId(), JoinNative(SplitNative(pName))});
  }
  if (kind == TKind::kSearch && pFolder.size() <= 2) {
    std::string query, scope;
    bool recursive = true;
    // Directly below the search root only a complete search text is a child, and it is stored as
    // typed, so it can be parsed again later.
    if (root) return ParseSearchFolderId(pName, query, scope, recursive) ? Existing({SearchId(), std::string(pName)}) : nullptr;
    if (!IsNativeAbsolute(pName)) return nullptr;
    // Inside a search-results folder a hit is named by its whole path. It has to exist, but isn't
    // checked against the query.
    return Existing({SearchId(), pFolder[1], JoinNative(SplitNative(pName))});
  }
  // Network names can't be looked up here, and a relative name under the computer root names no
  // volume.
  if (kind == TKind::kNetwork || (kind == TKind::kComputer && root)) return nullptr;
  auto names = RelativeNames(pName);
  if (!names) return nullptr;
  TShellIdList ids = pFolder;
  // "a/b" adds two elements, and the existence test then looks at the complete path once.
  ids.insert(ids.end(), names->begin(), names->end());
  return Existing(std::move(ids));
}

TShellIdListPtr TShellNamespace::SimpleIdListFromPath(std::string_view pPath) {
  // Skips the existence test that ParseDisplayName makes, so a path that is gone, or not yet
  // created, gets a list too.
  if (IsNativeAbsolute(pPath)) return std::make_shared<const TShellIdList>(Decompose(SplitNative(pPath)));
  std::string root = RootOfClassId(pPath);
  if (!root.empty()) return std::make_shared<const TShellIdList>(TShellIdList{root});
  return nullptr;
}

std::string TShellNamespace::GetPath(const TShellIdList& pIds) { return PathOf(pIds); }

std::string TShellNamespace::GetDisplayName(const TShellIdList& pIds, TShellNameForm pForm) {
  using N = TShellNameForm;
  TKind kind = KindOf(pIds);
  // A single element is a root unless it is a desktop child, whose only element is a file name.
  bool virtualItem = kind == TKind::kDesktop || (pIds.size() == 1 && kind != TKind::kDesktopChild);
  if (kind == TKind::kSearch && pIds.size() == 2) {
    // A search-results folder: shown as its query, parsed back from its "search-ms:" text.
    std::string query, scope;
    bool recursive = true;
    switch (pForm) {
    case N::snParentRelativeParsing:
    case N::snDesktopAbsoluteParsing:
    case N::snDesktopAbsoluteEditing: return pIds[1];
    case N::snFileSysPath: return {};
    default: return ParseSearchFolderId(pIds[1], query, scope, recursive) ? query : pIds[1];
    }
  }
  if (virtualItem) {
    switch (pForm) {
    case N::snParentRelativeParsing:
    // The desktop has no id of its own in its empty list, so its real folder path stands for it;
    // the other roots answer the id that ParseDisplayName accepts.
    case N::snDesktopAbsoluteParsing: return kind == TKind::kDesktop ? DesktopFolder() : pIds.front();
    case N::snFileSysPath: return kind == TKind::kDesktop ? DesktopFolder() : std::string();
    default: return RootDisplayName(kind);
    }
  }
  std::string path = PathOf(pIds);
  if (kind == TKind::kNetwork) {
    if (pForm == N::snFileSysPath) return {};
    if (pForm == N::snDesktopAbsoluteParsing || pForm == N::snDesktopAbsoluteEditing) return path;
    if (pForm == N::snParentRelativeParsing || pIds.size() > 2) return pIds.back();
    // Only a server gets here, with exactly two elements. Its text starts with two backslashes,
    // which are cut for display: "\\srv" shows as "srv". A text shorter than two characters would
    // make substr throw.
    return pIds.back().substr(2);
  }
  switch (pForm) {
  // For volumes, pinned folders and search hits this is a whole path, which is the form their
  // parent's ParseChild expects.
  case N::snParentRelativeParsing: return pIds.back();
  case N::snDesktopAbsoluteParsing:
  case N::snDesktopAbsoluteEditing:
  case N::snFileSysPath: return path;
  // The last element may be a whole path, so the name is cut out of it: the volume "/media/usb"
  // shows as "usb", and "/" stays "/".
  default: return LastNative(pIds.back());
  }
}

uint32_t TShellNamespace::GetAttributes(const TShellIdList& pIds, uint32_t pMask) {
  using namespace sfAttr;
  uint32_t attributes = 0;
  switch (KindOf(pIds)) {
  case TKind::kDesktop: attributes = Folder | HasSubFolder | FileSysAncestor | FileSystem; break;
  case TKind::kNetwork: attributes = pIds.size() == 1 ? Folder : 0; break;
  default:
    // Roots and search-results folders get a fixed answer without touching the disk; HasSubFolder
    // is assumed, not looked up.
    if (!IsFileSystemItem(pIds)) {
      attributes = Folder | HasSubFolder | FileSysAncestor;
      break;
    }
    std::string path = PathOf(pIds);
    struct stat st {};
    // An item that has vanished has no attributes, not even those its kind would suggest.
    if (!StatEntry(path, st, false)) return 0;
    if (S_ISLNK(st.st_mode)) {
      attributes |= Link;
      struct stat target {};
      // A link takes the nature of its target on top of the link bit. When the target can't be
      // reached, the link's own data stays, and it is treated as a file.
      if (StatEntry(path, target, true)) st = target;
    }
    attributes |= FileSystem;
    if (S_ISDIR(st.st_mode)) {
      attributes |= Folder | FileSysAncestor | Storage;
      // Reading a folder is costly, so it happens only when the caller asked for the bit.
      if ((pMask & HasSubFolder) && ContainsFolder(path)) attributes |= HasSubFolder;
    } else {
      attributes |= Stream;
      // An archive is a file that can be browsed like a folder.
      if (HasFileExtension(path, ".zip")) attributes |= Folder;
    }
    if ((pMask & CanRename) && !IsVolume(pIds)) {
      // Renaming changes the parent folder, so write access to the parent decides, not access to
      // the item itself.
      std::string parent = PathExtractDir(path);
      if (access(parent.empty() ? "/" : parent.c_str(), W_OK) == 0) attributes |= CanRename;
    }
  }
  return attributes & pMask;
}

bool TShellNamespace::RenamesByPath(const TShellIdList& pIds) { return IsFileSystemItem(pIds) && !IsVolume(pIds); }

bool TShellNamespace::Exists(const TShellIdList& pIds) {
  // Items below the network root can't be checked, so only the root itself counts as existing.
  if (KindOf(pIds) == TKind::kNetwork) return pIds.size() == 1;
  return !IsFileSystemItem(pIds) || EntryExists(PathOf(pIds));
}

std::vector<std::string> TShellNamespace::EnumerateChildIds(const TShellIdList& pFolder) {
  switch (KindOf(pFolder)) {
  case TKind::kDesktop: {
    // The three roots come before the files. The bookmarks and search roots aren't listed here,
    // although they can be parsed by id.
    std::vector<std::string> ids{ComputerId(), NetworkId(), TrashId()};
    for (std::string& name : SortedEntries(DesktopFolder())) ids.push_back(std::move(name));
    return ids;
  }
  case TKind::kNetwork: return {};
  case TKind::kComputer:
    if (pFolder.size() == 1) {
      // The volumes as the mount table has them: a hung network mount is never touched here.
      std::vector<std::string> ids;
      // Uses the mount points as ids, the same texts that Decompose puts in second place, so
      // listed and parsed volumes give equal lists.
      for (const TShellVolume& v : CurrentVolumes()) ids.push_back(v.MountPoint);
      return ids;
    }
    break;
  case TKind::kTrash:
    if (pFolder.size() == 1) return SortedEntries(TrashFilesFolder());
    break;
  case TKind::kQuickAccess:
    if (pFolder.size() == 1) return QuickAccessEntries();
    break;
  case TKind::kSearch:
    // No search is kept: the root lists none, a search-results folder searches anew.
    if (pFolder.size() == 1) return {};
    if (pFolder.size() == 2) return SearchHits(pFolder[1]);
    break;
  default: break;
  }
  // Ordinary folders of every kind arrive here through the breaks above. A folder that can't be
  // read looks empty.
  return SortedEntries(PathOf(pFolder));
}

int TShellNamespace::Compare(const TShellIdList& pFirst, const TShellIdList& pSecond, TShellCompareHint pHint) {
  bool exact = pHint == TShellCompareHint::schCanonical;
  TKind a = KindOf(pFirst), b = KindOf(pSecond);
  // The desktop is added by hand because IsFileSystemItem leaves it out, though it has a path that
  // can be compared.
  bool fsA = a == TKind::kDesktop || IsFileSystemItem(pFirst), fsB = b == TKind::kDesktop || IsFileSystemItem(pSecond);
  // Items of the file system are the same item when their paths are; for the canonical identity
  // only within the same root, since a pinned folder and the folder itself are two items.
  if (fsA && fsB && (!exact || a == b)) {
    // The computer id with "/", "home" and "u", and the bookmarks id with "/home/u", both give
    // "/home/u". They compare equal except under the canonical hint, which sends them to the
    // comparison of kinds below.
    std::string pa = PathOf(pFirst), pb = PathOf(pSecond);
    return Sign(exact ? pa.compare(pb) : ComparePathText(pa, pb));
  }
  if (a != b) return a < b ? -1 : 1;
  return CompareIds(pFirst, pSecond, exact);
}

Ref<IShellItem> TShellNamespace::CreateItem(TShellIdListPtr pIds) {
  // Parsing answers null for a text it can't resolve, and that result may be passed in directly:
  // null gives null.
  if (!pIds) return nullptr;
  return Ref<IShellItem>(Make<TShellItem>(std::move(pIds)));
}

TVariant TShellNamespace::GetProperty(const TShellIdList& pIds, const TShellColumnId& pKey) {
  const auto is = [&](const TShellColumnId& k) { return TShellColumns::IsEqualShellColumnId(pKey, k); };
  if (is(TShellColumns::Name())) return GetDisplayName(pIds, TShellNameForm::snParentRelative);
  if (is(TShellColumns::Path())) return GetDisplayName(pIds, TShellNameForm::snDesktopAbsoluteParsing);
  // Name and path above work for every item; the columns below need something on disk, and a
  // virtual item answers an empty value.
  if (!IsFileSystemItem(pIds)) return {};
  std::string path = PathOf(pIds);
  if (is(TShellColumns::FreeSize()) || is(TShellColumns::FullCapacity())) {
    // Capacity belongs to volumes only, so a plain folder shows none, even though the system call
    // would answer for its file system.
    if (!(KindOf(pIds) == TKind::kComputer && pIds.size() == 2)) return {};
    struct statvfs sv {};
    if (statvfs(path.c_str(), &sv) != 0) return {};
    // The counts are in units of f_frsize; f_bsize steps in when that is 0. With 1000 free blocks
    // of 4096 bytes the free size is 4,096,000. f_bavail leaves out the blocks reserved for
    // privileged users.
    uint64_t unit = sv.f_frsize ? sv.f_frsize : sv.f_bsize;
    return TVariant(static_cast<uint64_t>((is(TShellColumns::FreeSize()) ? sv.f_bavail : sv.f_blocks) * unit));
  }
  TPathAt at(path);
  struct statx sx {};
  // Describes a link itself and not its target, unlike GetAttributes, so the size and times shown
  // for a link are its own.
  if (at.Dir() == -1 || statx(at.Dir(), at.Name(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) != 0)
    return {};
  bool folder = S_ISDIR(sx.stx_mode);
  std::string name = LastNative(pIds.back());
  // A folder called "conf.d" has no extension; the dot is just part of its name.
  std::string ext = folder ? std::string() : PathExtractFileExt(name);
  if (is(TShellColumns::Size())) return folder ? TVariant() : TVariant(static_cast<uint64_t>(sx.stx_size));
  if (is(TShellColumns::WriteTime()) || is(TShellColumns::ItemDate())) return FileTimeOf(sx.stx_mtime);
  if (is(TShellColumns::AccessTime())) return FileTimeOf(sx.stx_atime);
  // Not every file system records a creation time. The returned mask tells whether it was filled
  // in, and without it the value would read as the start of 1970.
  if (is(TShellColumns::CreateTime())) return (sx.stx_mask & STATX_BTIME) ? FileTimeOf(sx.stx_btime) : TVariant();
  if (is(TShellColumns::Attributes())) {
    uint32_t attributes = 0;
    return GetFileAttributesOf(path, attributes) ? TVariant(attributes) : TVariant();
  }
  if (is(TShellColumns::ElementType())) return folder ? std::string("Directory") : ext;
  if (is(TShellColumns::StorageType())) {
    if (folder) return LoadResString("File folder");
    if (std::string described = TKivMimeTypes::Description(TKivMimeTypes::MimeTypeOfName(name, false));
        !described.empty())
      return described;
    // Used when the MIME type has no description: "a.xyz" gives "XYZ" and the word for file. A
    // name without an extension, or with only a dot at its end, gets the word alone.
    return ext.size() > 1 ? UpperCaseText(ext.substr(1)) + " " + LoadResString("File") : LoadResString("File");
  }
  if (is(TShellColumns::FileExtension())) return ext;
  if (is(TShellColumnIdHelper::FromString("System.FileName"))) return name;
  if (is(TShellColumns::ParentFolder())) return PathExtractDir(path);
  if (is(TShellColumnIdHelper::FromString("System.ItemPathDisplay"))) return path;
  return {};
}

HRESULT TShellNamespace::SetProperty(const TShellIdList& pIds, const TShellColumnId& pKey, const TVariant& pValue) {
  bool write = TShellColumns::IsEqualShellColumnId(pKey, TShellColumns::WriteTime());
  bool access = TShellColumns::IsEqualShellColumnId(pKey, TShellColumns::AccessTime());
  // Only the write and access times can be set, and only for items that have a file behind them.
  if (!IsFileSystemItem(pIds) || !(write || access)) return E_NOTIMPL;
  uint64_t fileTime = 0;
  if (pValue.VarType() == TVarType::varFileTime)
    fileTime = pValue.FileTimeValue();
  else if (pValue.VarType() == TVarType::varDate)
    fileTime = TKivFileTime::FromUTC(TUTCDateTime(pValue.DateValue())).Date;
  // A value of another type leaves 0 here, so 0 stands for no usable time and is refused.
  if (fileTime == 0) return E_INVALIDARG;
  int64_t seconds = 0, nanoseconds = 0;
  FileTimeToUnixTime(fileTime, seconds, nanoseconds);
  struct timespec times[2];
  // Both entries start as "leave unchanged", so setting one time doesn't disturb the other.
  // utimensat takes the access time at index 0 and the write time at index 1.
  times[0].tv_nsec = times[1].tv_nsec = UTIME_OMIT;
  struct timespec& target = write ? times[1] : times[0];
  target.tv_sec = seconds;
  target.tv_nsec = nanoseconds;
  TPathAt at(PathOf(pIds));
  // The times of a link are set on the link itself, which matches what GetProperty reads back.
  if (at.Dir() == -1 || utimensat(at.Dir(), at.Name(), times, AT_SYMLINK_NOFOLLOW) != 0) return HResultFromErrno(errno);
  return S_OK;
}

void TShellNamespace::SetVolumeProvider(TShellVolumeProvider pProvider) {
  // Pairs with the copy in CurrentVolumes: a call already running keeps the provider it copied,
  // the next one uses the new one.
  std::lock_guard lock(gVolumeLock);
  gVolumeProvider = std::move(pProvider);
}

std::vector<TShellVolume> TShellNamespace::GetVolumes() { return CurrentVolumes(); }

bool TShellNamespace::FindVolume(std::string_view pPath, TShellVolume& pVolume) {
  if (!IsNativeAbsolute(pPath)) return false;
  // Only the mount point itself matches, in any spelling such as "/media/usb/"; a path inside the
  // volume answers false and leaves pVolume unchanged.
  std::string path = JoinNative(SplitNative(pPath));
  for (const TShellVolume& v : CurrentVolumes())
    if (v.MountPoint == path) {
      pVolume = v;
      return true;
    }
  return false;
}

TGUID TShellNamespace::KnownFolderIdOf(TKivShellFolder pFolder) {
  auto i = static_cast<size_t>(pFolder);
  TGUID g;
  // A negative value becomes a huge index and fails the bound test like any other value outside
  // the table, and the GUID keeps its default state.
  if (i < std::size(kKnownFolderIds) && !kKnownFolderIds[i].empty()) TGUID::TryParse(kKnownFolderIds[i], g);
  return g;
}

TShellIdListPtr TShellNamespace::GetSpecialFolderLocation(TKivShellFolder pFolder) {
  using SF = TKivShellFolder;
  switch (pFolder) {
  case SF::SF_DESKTOP: return std::make_shared<const TShellIdList>();
  case SF::SF_FILESYSTEMFOLDER:
  case SF::SF_DRIVES:
  case SF::SF_UNKNOWN: return std::make_shared<const TShellIdList>(TShellIdList{ComputerId()});
  case SF::SF_NETWORK: return std::make_shared<const TShellIdList>(TShellIdList{NetworkId()});
  case SF::SF_BITBUCKET: return std::make_shared<const TShellIdList>(TShellIdList{TrashId()});
  case SF::SF_QUICKACCESS: return std::make_shared<const TShellIdList>(TShellIdList{QuickAccessId()});
  default: {
    std::string path = SpecialPath(pFolder);
    // Goes through the parser, so a configured folder that doesn't exist on disk gives null and
    // not a list to a missing place.
    return path.empty() ? nullptr : ParseDisplayName(path);
  }
  }
}

bool TShellNamespace::FindKnownFolder(const TShellIdList& pIds, TGUID& pKnownFolderId) {
  using SF = TKivShellFolder;
  TKivShellFolder root = SF::SF_INVALID;
  switch (KindOf(pIds)) {
  case TKind::kDesktop: root = SF::SF_DESKTOP; break;
  case TKind::kComputer: root = pIds.size() == 1 ? SF::SF_DRIVES : root; break;
  case TKind::kNetwork: root = pIds.size() == 1 ? SF::SF_NETWORK : root; break;
  case TKind::kTrash: root = pIds.size() == 1 ? SF::SF_BITBUCKET : root; break;
  default: break;
  }
  // A virtual root is recognised by its place in the namespace. Longer lists leave root at
  // SF_INVALID and are looked up by path instead.
  if (root != SF::SF_INVALID) {
    pKnownFolderId = KnownFolderIdOf(root);
    return true;
  }
  if (!IsFileSystemItem(pIds)) return false;
  return FindKnownFolderFromPath(PathOf(pIds), pKnownFolderId);
}

bool TShellNamespace::FindKnownFolderFromPath(std::string_view pPath, TGUID& pKnownFolderId) {
  if (pPath.empty()) return false;
  // The first match wins, so where two values share one path, as the two program-files values do
  // with "/opt", the one with the lower number is reported.
  for (int i = static_cast<int>(TKivShellFolder::SF_BITBUCKET); i < KivShellFolderCount; ++i) {
    auto folder = static_cast<TKivShellFolder>(i);
    std::string location = SpecialPath(folder);
    if (!location.empty() && SamePath(location, pPath)) {
      pKnownFolderId = KnownFolderIdOf(folder);
      return true;
    }
  }
  return false;
}

std::string TShellNamespace::SpecialFolderPath(TKivShellFolder pFolder) {
  // SF_DESKTOP falls back to the home folder when the desktop is switched off, whereas
  // SF_DESKTOPDIRECTORY is then empty.
  return pFolder == TKivShellFolder::SF_DESKTOP ? DesktopFolder() : SpecialPath(pFolder);
}

void TShellNamespace::ReloadLocations() { ReloadLocations(nullptr); }

void TShellNamespace::ReloadLocations(const std::function<void()>& pChangeEnvironment) {
  std::lock_guard lock(gLocationsLock);
  // Runs under the lock that LoadLocations needs, so no thread loads locations while the
  // environment changes. The callback must not ask for a location itself: the mutex isn't
  // recursive, and the call would deadlock.
  if (pChangeEnvironment) pChangeEnvironment();
  // Only drops the stored paths; the next request for a location reads them anew.
  gLocations.reset();
}

std::string TShellNamespace::TrashFilesFolder() {
  std::string data = Locations().Data;
  // Follows the freedesktop.org trash layout, which keeps the deleted files in "files" below the
  // Trash folder.
  return data.empty() ? std::string() : data + "/Trash/files";
}

} // namespace kiv
