/*
 * Implements TCorvanel, a shell namespace browser that holds one folder, one current object in it
 * and an optional multiple selection. Next walks the folder and makes each accepted child the
 * current object, which the fact, name, icon and column methods then read. Commands first pass the
 * veto events, then go to the selection, else the object, else the folder. Around it stand the
 * MIME lookup, the move to the trash and the program start, with launcher and clipboard hooks
 * shared by the whole process under one mutex.
 */
#include "shell/namespace/KivShellBrowser.h"

#include "shell/namespace/KivShellProcess.h"

#include "shell/namespace/KivItemIdListCollection.h"

#include "shell/namespace/Corvanel.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.Utils.Debug.h"
#include "shell/namespace/Shell_Win32.h"

#include <dirent.h>
#include <fcntl.h>
#include <fnmatch.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

extern char** environ;

namespace kiv {

namespace {

using dnf = TItemIdListDisplayNameFormat;

// ---- MIME globs -------------------------------------------------------------------------------

struct TGlob {
  int Weight;
  std::string Type;
  std::string Pattern;
  bool CaseSensitive;
};

// Plain suffix globs sit in a map and are found by key. The remaining patterns need an fnmatch
// each, so they are kept in a list that is scanned in full for every name.
struct TMimeData {
  std::map<std::string, std::pair<int, std::string>> Suffixes; // "*.ext" globs, lower case
  std::vector<TGlob> Others;
  std::map<std::string, std::string> GenericIcons;
};

// The user's data folder comes first, then the system ones in their listed order. Unset and empty
// variables are treated alike and give the defaults; empty parts of the list are skipped.
std::vector<std::string> MimeDirs() {
  std::vector<std::string> dirs;
  const char* home = getenv("XDG_DATA_HOME");
  const char* user = getenv("HOME");
  if (home && *home)
    dirs.push_back(home);
  else if (user && *user)
    dirs.push_back(std::string(user) + "/.local/share");
  const char* sys = getenv("XDG_DATA_DIRS");
  std::string list = sys && *sys ? sys : "/usr/local/share:/usr/share";
  std::stringstream in(list);
  for (std::string d; std::getline(in, d, ':');)
    if (!d.empty()) dirs.push_back(d);
  return dirs;
}

// The database is read once, on first use, and shared from then on. Initialisation of a local
// static is thread safe, and nothing changes the data afterwards, so readers need no lock. Changes
// to the files show only after a restart of the process.
const TMimeData& Mime() {
  static const TMimeData data = [] {
    TMimeData d;
    // Earlier (user) folders win: read them last so their entries replace the others.
    auto dirs = MimeDirs();
    for (auto it = dirs.rbegin(); it != dirs.rend(); ++it) {
      std::ifstream globs(*it + "/mime/globs2");
      for (std::string line; std::getline(globs, line);) {
        if (line.empty() || line[0] == '#') continue;
        std::vector<std::string> f;
        std::stringstream ls(line);
        for (std::string p; std::getline(ls, p, ':');) f.push_back(p);
        // A line needs at least weight, type and pattern, separated by colons; a fourth field may
        // hold flags, of which only "cs" is looked at here.
        if (f.size() < 3) continue;
        int weight = std::atoi(f[0].c_str());
        bool cs = f.size() > 3 && f[3].find("cs") != std::string::npos;
        const std::string& pat = f[2];
        bool simple = pat.size() > 2 && pat[0] == '*' && pat[1] == '.' &&
                      pat.find_first_of("*?[", 1) == std::string::npos;
        // A pattern counts as simple when nothing after its leading star is a wildcard: "*.TAR.GZ"
        // is stored under ".tar.gz". Case-sensitive patterns can't go into the lower-case map and
        // join the list instead.
        if (simple && !cs) {
          std::string key = LowerCaseText(pat.substr(1));
          auto found = d.Suffixes.find(key);
          if (found == d.Suffixes.end() || found->second.first < weight) d.Suffixes[key] = {weight, f[1]};
        } else {
          d.Others.push_back({weight, f[1], pat, cs});
        }
      }
      std::ifstream icons(*it + "/mime/generic-icons");
      for (std::string line; std::getline(icons, line);) {
        size_t colon = line.find(':');
        // Each line reads type, colon, icon name. Assignment overwrites, so the folder read last,
        // the user's own, decides.
        if (colon != std::string::npos) d.GenericIcons[line.substr(0, colon)] = line.substr(colon + 1);
      }
    }
    return d;
  }();
  return data;
}

// ---- Trash (the desktop's shared trash folder and its .trashinfo files) ------------------------

std::string UrlEncodePath(std::string_view pPath) {
  static const char* hex = "0123456789ABCDEF";
  std::string out;
  // The loop variable must be unsigned: isalnum is undefined for negative values, and the shift
  // below has to give an index from 0 to 15. Bytes are encoded one by one, so a space becomes
  // "%20" and a two-byte UTF-8 character becomes two escapes. Slashes stay as they are.
  for (unsigned char c : pPath) {
    if (isalnum(c) || c == '/' || c == '-' || c == '_' || c == '.' || c == '~') {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// Turns errno values into the Win32 error codes that the exceptions and HRESULTs of this class
// carry. Whatever isn't listed becomes 31, so the result is never 0, not even for errno 0.
uint32_t Win32CodeOfErrno(int pErrno) {
  switch (pErrno) {
  case ENOENT: return 2;
  case EACCES:
  case EPERM: return 5;
  case EEXIST: return 183;
  case EXDEV: return 17;
  case ENOTDIR: return 267;
  case EINVAL: return 123;
  case ENOTEMPTY: return 145;
  default: return 31;
  }
}

HRESULT HResultOfErrno(int pErrno) {
  return static_cast<HRESULT>(0x80070000u | Win32CodeOfErrno(pErrno));
}

// A trash folder that only its user may use: a folder, not a link, owned by the user.
bool IsOwnTrashFolder(const std::string& pPath) {
  struct stat st {};
  return lstat(pPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == geteuid();
}

// The top folder of the file system that holds pPath: the last folder above it on its device.
std::string TopFolderOf(const std::string& pPath, dev_t pDevice) {
  // Climbs one folder at a time while the parent is still on the same device. With a volume
  // mounted at /mnt/usb, the path /mnt/usb/docs climbs to /mnt/usb and stops there, because /mnt
  // is on another device. A parent that can't be read ends the climb too.
  std::string top = pPath;
  while (true) {
    size_t slash = top.find_last_of('/');
    if (slash == std::string::npos || top == "/") return top;
    std::string parent = slash == 0 ? "/" : top.substr(0, slash);
    struct stat st {};
    if (stat(parent.c_str(), &st) != 0 || st.st_dev != pDevice) return top;
    top = parent;
  }
}

// Where an item goes to the trash: the user's own trash when it lies on the item's file system;
// otherwise the trash of the item's file system, "$topdir/.Trash/$uid" when the administrator
// made a shared ".Trash" (a sticky folder, not a link), else "$topdir/.Trash-$uid". The info file
// of such a trash names the item relative to its top folder.
bool TrashFor(const std::string& pPath, std::string& pTrash, std::string& pInfoPath) {
  std::string files = TShellNamespace::TrashFilesFolder();
  if (files.empty()) {
    errno = ENOENT;
    return false;
  }
  // The trash folder is the parent of its "files" folder. Its own parents are created with default
  // rights, the trash itself for the user alone. Failures are ignored here, since the stat below
  // shows whether the folder is there.
  std::string home = files.substr(0, files.find_last_of('/'));
  std::error_code ignored;
  std::filesystem::create_directories(home.substr(0, home.find_last_of('/')), ignored);
  mkdir(home.c_str(), 0700);
  struct stat item {}, homeStat {};
  // The item is examined with lstat, so a symbolic link counts by where the link itself lies, not
  // by its target. The trash is examined with stat, because a linked trash folder receives its
  // files on the target's device.
  if (lstat(pPath.c_str(), &item) != 0) return false;
  if (stat(home.c_str(), &homeStat) == 0 && homeStat.st_dev == item.st_dev) {
    pTrash = home;
    pInfoPath = pPath;
    return true;
  }
  size_t slash = pPath.find_last_of('/');
  std::string parent = slash == 0 ? "/" : pPath.substr(0, slash);
  std::string top = TopFolderOf(parent, item.st_dev);
  std::string uid = std::to_string(geteuid());
  // For the root the base is empty, which avoids a double slash in the names below and keeps the
  // cut at the end of this function right.
  std::string base = top == "/" ? std::string() : top;
  std::string shared = base + "/.Trash";
  struct stat sharedStat {};
  if (lstat(shared.c_str(), &sharedStat) == 0 && S_ISDIR(sharedStat.st_mode) && (sharedStat.st_mode & S_ISVTX)) {
    std::string own = shared + "/" + uid;
    mkdir(own.c_str(), 0700);
    // The result of mkdir is not needed: the folder may exist already. What counts is whether it
    // now is a real folder owned by the user.
    if (IsOwnTrashFolder(own)) pTrash = own;
  }
  // This test relies on the caller passing pTrash in empty. It is reached with an empty pTrash
  // when there is no usable shared folder or the user's part of it was refused.
  if (pTrash.empty()) {
    std::string own = base + "/.Trash-" + uid;
    mkdir(own.c_str(), 0700);
    if (!IsOwnTrashFolder(own)) {
      // Reported as a move across devices, which Win32CodeOfErrno turns into 17.
      errno = EXDEV;
      return false;
    }
    pTrash = own;
  }
  // Drops the top folder and the slash after it: with base "/mnt/usb" the path
  // "/mnt/usb/docs/a.txt" becomes "docs/a.txt". With an empty base just the leading slash goes.
  pInfoPath = pPath.substr(base.size() + 1);
  return true;
}

constexpr std::string_view kTrashInfoSuffix = ".trashinfo";

// True when pFolder/pName still is the file open as pFd.
bool StillNamed(int pFolder, const std::string& pName, int pFd) {
  // Device and inode together identify a file. The name is not followed when it is a link, so a
  // link put in the file's place doesn't pass for it.
  struct stat named {}, open {};
  return fstatat(pFolder, pName.c_str(), &named, AT_SYMLINK_NOFOLLOW) == 0 && fstat(pFd, &open) == 0 &&
         named.st_dev == open.st_dev && named.st_ino == open.st_ino;
}

// An info file whose item is not in the trash is what a trashing stopped between its two steps
// (a kill) left behind. A trashing of this program holds an flock on its info file until the
// item is in place: an orphan whose lock can be taken belongs to none under way and goes. Should
// another program move the item in meanwhile, its info file is put back. Once a process for
// each trash folder: the folder may hold many thousands of entries.
void ClearInfoWithoutItem(const std::string& pTrash) {
  static std::mutex lock;
  static std::set<std::string> cleared;
  {
    std::lock_guard guard(lock);
    // The folder is marked before the sweep starts. Other threads thus skip it at once and don't
    // wait, and a sweep that fails halfway is not repeated in this process.
    if (!cleared.insert(pTrash).second) return;
  }
  const int files = open((pTrash + "/files").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  const int info = open((pTrash + "/info").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  // closedir closes the descriptor it was given, while info is still needed for openat and
  // unlinkat. The stream therefore gets a duplicate.
  DIR* dir = info >= 0 ? fdopendir(dup(info)) : nullptr;
  // Any error other than ENOENT counts as "the item is there". An info file is removed just when
  // its item is known to be missing, not when the look failed.
  auto itemThere = [&](const std::string& pItem) {
    struct stat st {};
    return fstatat(files, pItem.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 || errno != ENOENT;
  };
  while (dir && files >= 0) {
    const dirent* entry = readdir(dir);
    if (!entry) break;
    const std::string name = entry->d_name;
    // A file named just ".trashinfo" has no item name in front and is left alone.
    if (name.size() <= kTrashInfoSuffix.size() || !name.ends_with(kTrashInfoSuffix)) continue;
    const std::string item = name.substr(0, name.size() - kTrashInfoSuffix.size());
    if (itemThere(item)) continue;
    // O_NONBLOCK keeps the open from hanging on a named pipe, and O_NOFOLLOW refuses links. The
    // check for a regular file comes after the open, on the descriptor.
    const int fd = openat(info, name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) continue;
    struct stat st {};
    std::string text(4096, '\0');
    ssize_t length = -1;
    // The order matters. The lock shows that no trashing is under way; only then are the name and
    // the item looked at again, as a trashing may have finished between the first look and the
    // lock. The size limit bounds what is read into memory. If one test fails, length stays -1 and
    // the file is kept.
    if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode) && st.st_size < 65536 && flock(fd, LOCK_EX | LOCK_NB) == 0 &&
        StillNamed(info, name, fd) && !itemThere(item)) {
      text.resize(static_cast<size_t>(st.st_size));
      length = pread(fd, text.data(), text.size(), 0);
    }
    if (length >= 0 && unlinkat(info, name.c_str(), 0) == 0 && itemThere(item)) {
      // O_EXCL keeps this from overwriting an info file that someone has made under the same name
      // since the removal.
      const int back = openat(info, name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (back >= 0) {
        if (write(back, text.data(), static_cast<size_t>(length)) != length) TDebugLog::LogMessage("Trash: info file not put back: " + name);
        close(back);
      }
    }
    // Closing the descriptor also gives up the lock, so it must stay open until the removal and
    // the possible putting back are done.
    close(fd);
  }
  if (dir) closedir(dir);
  if (files >= 0) close(files);
  if (info >= 0) close(info);
}

// Moves the item into the trash of its file system with its info file; false and errno on failure.
bool MoveToTrash(const std::string& pPath) {
  std::string trash, infoPathText;
  if (!TrashFor(pPath, trash, infoPathText)) return false;
  std::string files = trash + "/files";
  std::string info = trash + "/info";
  mkdir(files.c_str(), 0700);
  mkdir(info.c_str(), 0700);
  ClearInfoWithoutItem(trash);
  // The name in the trash is what follows the last slash, so the path has to come without a
  // trailing one.
  std::string base = pPath.substr(pPath.find_last_of('/') + 1);
  std::string stem = base, ext;
  size_t dot = base.find_last_of('.');
  // A leading dot doesn't begin an extension: ".profile" is all stem, while "report.txt" splits
  // into "report" and ".txt". The split lets a number go in front of the extension.
  if (dot != std::string::npos && dot > 0) {
    stem = base.substr(0, dot);
    ext = base.substr(dot);
  }
  // The info file is the item's name with ".trashinfo": a name near the file system's limit is
  // shortened in the trash (the info file keeps the whole path, which a restore goes back to).
  const long limit = pathconf(info.c_str(), _PC_NAME_MAX);
  // The suffix ".trashinfo" takes 10 bytes, so a limit of 255 leaves 245 for the item's name. 255
  // is also assumed when the file system names no limit.
  const size_t longest = (limit > 0 ? static_cast<size_t>(limit) : 255) - std::string_view(".trashinfo").size();
  // An extension that takes more than half the room is treated as part of the stem, so that it can
  // be shortened as well.
  if (ext.size() > longest / 2) {
    stem = base;
    ext.clear();
  }
  // Shortens the stem, not the suffix. With 245 bytes of room and the suffix ".2.txt" the stem may
  // keep 239 bytes. The step back below skips UTF-8 continuation bytes, whose top two bits are 10.
  auto fitted = [&](const std::string& pSuffix) {
    const size_t room = longest - std::min(longest, pSuffix.size());
    if (stem.size() <= room) return stem + pSuffix;
    size_t cut = room;
    // Cut before a character, not inside one.
    while (cut > 0 && (static_cast<unsigned char>(stem[cut]) & 0xC0) == 0x80) --cut;
    return stem.substr(0, cut) + pSuffix;
  };
  char date[32];
  time_t now = time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  strftime(date, sizeof date, "%Y-%m-%dT%H:%M:%S", &local);
  // Tries "report.txt", then "report.2.txt", "report.3.txt" and so on. After 9999 taken names it
  // gives up with EEXIST.
  for (int n = 1; n < 10000; ++n) {
    std::string name = n == 1 && base.size() <= longest ? base : fitted((n == 1 ? std::string() : "." + std::to_string(n)) + ext);
    std::string infoPath = info + "/" + name + ".trashinfo";
    // The info file, made exclusively, reserves the name; its lock tells that the item is on
    // its way (one taken from it before the lock was there is gone: the next name is tried).
    int fd = open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return false;
    }
    // A file system without locks holds none; no sweep takes an info file there either.
    (void)flock(fd, LOCK_EX);
    // A sweep may have removed the new info file between its creation and the lock. Then the name
    // is gone or belongs to another file, and the inode comparison tells so. Both cases go on to
    // the next name; other errors end the attempt.
    struct stat named {}, made {};
    if (lstat(infoPath.c_str(), &named) != 0 || fstat(fd, &made) != 0 || named.st_dev != made.st_dev ||
        named.st_ino != made.st_ino) {
      const int saved = errno;
      close(fd);
      if (saved == ENOENT || named.st_ino != 0) continue;
      errno = saved;
      return false;
    }
    std::string text = "[Trash Info]\nPath=" + UrlEncodePath(infoPathText) + "\nDeletionDate=" + date + "\n";
    bool written = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    struct stat st {};
    // An item can lie in the trash without an info file. rename would replace a file of that name
    // silently, so the reserved name is given back and the next one is tried.
    if (written && lstat((files + "/" + name).c_str(), &st) == 0) {
      unlink(infoPath.c_str());
      close(fd);
      continue;
    }
    // The info file is complete before the item moves, so an item that reaches the trash this way
    // already has its record. A failed move takes the info file away again.
    if (!written || rename(pPath.c_str(), (files + "/" + name).c_str()) != 0) {
      // errno is kept aside because unlink and close may overwrite it, and the caller reads it. A
      // short write need not set errno, hence EIO.
      int saved = written ? errno : EIO;
      unlink(infoPath.c_str());
      close(fd);
      errno = saved;
      return false;
    }
    // The lock ends here, when the item is in place. Given up earlier, it would let a sweep take
    // the info file for an orphan.
    close(fd);
    return true;
  }
  errno = EEXIST;
  return false;
}

// ---- Program start -------------------------------------------------------------------------------

bool SpawnDetached(const std::vector<std::string>& pArgv, const std::string& pWorkingDir) {
  if (pArgv.empty()) return false;
  std::vector<char*> argv;
  // posix_spawn wants pointers to non-const text but does not write through them. They point into
  // pArgv, which outlives the call, and the list has to end with a null pointer.
  for (const auto& a : pArgv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The folder is changed in the child alone; the working folder of this process stays as it is.
  if (!pWorkingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, pWorkingDir.c_str());
  pid_t pid = 0;
  // The p variant searches PATH when the program name has no slash. The child inherits this
  // process's environment. Errors come back as the return value, not in errno.
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) return false;
  // Reaped in the background so that no zombie stays.
  std::thread([pid] { waitpid(pid, nullptr, 0); }).detach();
  return true;
}

// Guards the three hooks below, which belong to the process and not to a browser. It is not
// recursive: the clipboard writers are called while it is held, so a writer must not set a hook or
// write to the clipboard through this class.
std::mutex gHooksLock;
TCorvanel::TLauncher gLauncher;
TCorvanel::TClipboardWriter gClipboard;
TCorvanel::TFileClipboardWriter gFileClipboard;

// The launcher is copied under the lock and called after its release. A slow launcher therefore
// blocks nobody, and it may itself start programs or replace the hook. Without a launcher the
// program is spawned directly.
bool Launch(const std::vector<std::string>& pArgv, const std::string& pWorkingDir) {
  TCorvanel::TLauncher launcher;
  {
    std::lock_guard lock(gHooksLock);
    launcher = gLauncher;
  }
  return launcher ? launcher(pArgv, pWorkingDir) : SpawnDetached(pArgv, pWorkingDir);
}

bool IsVerb(std::string_view pVerb, TShellAction pAction) { return SameText(pVerb, TShellActionHelper::ToVerb(pAction)); }

// "/home/u/" gives "u", a name without a slash comes back as it is, and the root stays "/" so that
// it doesn't end up empty.
std::string LastName(const std::string& pPath) {
  std::string p = ExcludeTrailingDelimiterKeepRoot(pPath);
  size_t slash = p.find_last_of('/');
  return slash == std::string::npos || p == "/" ? p : p.substr(slash + 1);
}

// "/home" gives "/" and "/home/u" gives "/home". A text without a slash has no parent and gives an
// empty one.
std::string ParentOf(const std::string& pPath) {
  size_t slash = pPath.find_last_of('/');
  if (slash == std::string::npos) return {};
  return slash == 0 ? "/" : pPath.substr(0, slash);
}

// A new name must be a single path part. A slash would lead into another folder, "." and ".." name
// existing ones, and a NUL would cut the name short in the system calls.
bool ValidNewName(std::string_view pName) {
  return !pName.empty() && pName != "." && pName != ".." && pName.find('/') == std::string_view::npos &&
         pName.find('\0') == std::string_view::npos;
}

} // namespace

bool TShellNamespace::MoveToTrash(const std::string& pPath) { return ::kiv::MoveToTrash(pPath); }

namespace shelldetail {
// The shelldetail functions make helpers of the unnamed namespace callable from elsewhere, as
// those have no external linkage. The hooks themselves stay private to this unit.
bool ShellLaunch(const std::vector<std::string>& pArgv, const std::string& pWorkingDir) {
  return ::kiv::Launch(pArgv, pWorkingDir);
}
// Returns false when no writer is installed, just as when the writer itself fails. The lock is
// held during the call.
bool ShellWriteClipboard(const std::string& pText) {
  std::lock_guard lock(gHooksLock);
  return gClipboard && gClipboard(pText);
}
bool ShellWriteFileClipboard(const std::vector<std::string>& pPaths, bool pCut) {
  std::lock_guard lock(gHooksLock);
  return gFileClipboard && gFileClipboard(pPaths, pCut);
}
bool IsValidItemName(std::string_view pName) { return ValidNewName(pName); }
uint32_t ShellErrorOfErrno(int pErrno) { return Win32CodeOfErrno(pErrno); }
} // namespace shelldetail

// ---- TKivMimeTypes --------------------------------------------------------------------------------

std::string TKivMimeTypes::MimeTypeOfName(std::string_view pFileName, bool pIsFolder) {
  if (pIsFolder) return "inode/directory";
  const TMimeData& d = Mime();
  std::string name(pFileName);
  int bestWeight = -1;
  std::string best;
  size_t bestLength = 0;
  // The highest weight wins, and between equal weights the longer pattern does. The whole list
  // must be scanned because its order says nothing about weight.
  for (const auto& g : d.Others) {
    int flags = g.CaseSensitive ? 0 : FNM_CASEFOLD;
    if (fnmatch(g.Pattern.c_str(), name.c_str(), flags) == 0 &&
        (g.Weight > bestWeight || (g.Weight == bestWeight && g.Pattern.size() > bestLength))) {
      bestWeight = g.Weight;
      best = g.Type;
      bestLength = g.Pattern.size();
    }
  }
  // The longest suffix wins ("a.tar.gz" is a compressed tar archive).
  std::string lower = LowerCaseText(name);
  // Starts at the first dot and moves right, so longer suffixes are tried before shorter ones: for
  // "a.tar.gz" first ".tar.gz", then ".gz".
  for (size_t dot = lower.find('.'); dot != std::string::npos; dot = lower.find('.', dot + 1)) {
    auto found = d.Suffixes.find(lower.substr(dot));
    if (found != d.Suffixes.end()) {
      // On equal weight the suffix beats the pattern found above. If the longest known suffix
      // weighs less, the search stops and the pattern stays, without a look at shorter suffixes.
      if (found->second.first >= bestWeight || best.empty()) return found->second.second;
      break;
    }
  }
  return best.empty() ? "application/octet-stream" : best;
}

// The suffixes are in lower case, start with their dot and come sorted, as they are the keys of
// the map. Types known by other patterns only don't appear.
std::vector<std::string> TKivMimeTypes::KnownSuffixes() {
  std::vector<std::string> suffixes;
  for (const auto& entry : Mime().Suffixes) suffixes.push_back(entry.first);
  return suffixes;
}

// Icon names can't hold a slash, so "text/plain" becomes "text-plain".
std::string TKivMimeTypes::IconName(std::string_view pMimeType) {
  if (pMimeType == "inode/directory") return "folder";
  std::string icon(pMimeType);
  std::replace(icon.begin(), icon.end(), '/', '-');
  return icon;
}

// Used when a theme has no icon for the exact type. Without an entry in the database the name
// comes from the media part: "image/png" gives "image-x-generic".
std::string TKivMimeTypes::GenericIconName(std::string_view pMimeType) {
  if (pMimeType == "inode/directory") return "folder";
  auto found = Mime().GenericIcons.find(std::string(pMimeType));
  if (found != Mime().GenericIcons.end()) return found->second;
  std::string media(pMimeType.substr(0, pMimeType.find('/')));
  return media + "-x-generic";
}

std::string TKivMimeTypes::Description(std::string_view pMimeType) {
  // The type becomes part of a file name further down, so one with ".." in it is refused. The
  // fallback type gets no description either.
  if (pMimeType.empty() || pMimeType == "application/octet-stream" || pMimeType.find("..") != std::string_view::npos)
    return {};
  // Guards the cache but is not held while files are read. Two threads may thus read the same type
  // at once; emplace keeps the first result and both get an answer. Empty results are cached too,
  // which spares a fruitless search the next time.
  static std::mutex lock;
  static std::map<std::string, std::string, std::less<>> known;
  {
    std::lock_guard guard(lock);
    if (auto found = known.find(pMimeType); found != known.end()) return found->second;
  }
  std::string description;
  // The type's own file of the database holds its English comment first, the translations after.
  for (const std::string& dir : MimeDirs()) {
    std::ifstream in(dir + "/mime/" + std::string(pMimeType) + ".xml");
    if (!in) continue;
    const std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // A plain text search does instead of an XML parser, since just the first comment element
    // without attributes is wanted. The 9 below is the length of the opening tag. A file without
    // such an element passes the search on to the next folder.
    const size_t open = text.find("<comment>");
    const size_t close = open == std::string::npos ? open : text.find("</comment>", open);
    if (close == std::string::npos) continue;
    description = text.substr(open + 9, close - open - 9);
    // The ampersand comes last on purpose. Replaced first, "&amp;lt;" would turn into "&lt;" and
    // then wrongly into "<".
    for (const auto& [entity, character] : {std::pair<std::string_view, std::string_view>{"&lt;", "<"},
                                            {"&gt;", ">"},
                                            {"&quot;", "\""},
                                            {"&apos;", "'"},
                                            {"&amp;", "&"}})
      for (size_t at; (at = description.find(entity)) != std::string::npos;)
        description.replace(at, entity.size(), character);
    description = Trim(description);
    break;
  }
  std::lock_guard guard(lock);
  known.emplace(std::string(pMimeType), description);
  return description;
}

// ---- TKivItemSelection ------------------------------------------------------------------------------

void TKivItemSelection::InvokeCommand(const TShellCommand& pCommand) {
  auto items = Make<TItemIdListCollection>();
  items->Assign(Items);
  items->InvokeCommand(pCommand);
}

// ---- TCorvanel: state and navigation -----------------------------------------------------------------

TCorvanel::TCorvanel() = default;

// Takes over settings, filter, folder and event handlers, but not the current object, a walk under
// way or the selection. A null source gives a browser with defaults. AcceptSearchFolderPaths has
// to be copied before the folder, because SetFolderIdList consults it.
TCorvanel::TCorvanel(const TCorvanel* pCopyFrom) {
  if (!pCopyFrom) return;
  ShowErrorMessages = pCopyFrom->ShowErrorMessages;
  FileSystemOnly = pCopyFrom->FileSystemOnly;
  ReadOnly = pCopyFrom->ReadOnly;
  AsyncContextMenuOperations = pCopyFrom->AsyncContextMenuOperations;
  ShowContextMenuOnTop = pCopyFrom->ShowContextMenuOnTop;
  ForNavigation = pCopyFrom->ForNavigation;
  AcceptSearchFolderPaths = pCopyFrom->AcceptSearchFolderPaths;
  SetFilter(pCopyFrom->Filter());
  SetFolderIdList(pCopyFrom->fFolderIdList);
  OnRename = pCopyFrom->OnRename;
  OnContextMenuSelect = pCopyFrom->OnContextMenuSelect;
  OnBeforeCommand = pCopyFrom->OnBeforeCommand;
  OnBeforeShellCommand = pCopyFrom->OnBeforeShellCommand;
  OnFileOperation = pCopyFrom->OnFileOperation;
}

TCorvanel::TCorvanel(std::string_view pObjectPath) { SetAbsoluteItemIdList(TKivItemIdList::Parse(pObjectPath)); }

TCorvanel::TCorvanel(const Ref<IItemIdList>& pAbsoluteItemIdList) { SetAbsoluteItemIdList(pAbsoluteItemIdList); }

std::string TCorvanel::Version() { return "TCorvanel V1.0.0.0"; }

// Holds for all browsers of the process. Setting an empty function brings back the direct start by
// SpawnDetached.
void TCorvanel::SetLauncher(TLauncher pLauncher) {
  std::lock_guard lock(gHooksLock);
  gLauncher = std::move(pLauncher);
}

void TCorvanel::SetClipboardWriter(TClipboardWriter pWriter) {
  std::lock_guard lock(gHooksLock);
  gClipboard = std::move(pWriter);
}

void TCorvanel::SetFileClipboardWriter(TFileClipboardWriter pWriter) {
  std::lock_guard lock(gHooksLock);
  gFileClipboard = std::move(pWriter);
}

// fAbsoluteIdList and fHasSubFolders are caches that belong to fItemIdList. Whoever changes the
// object must come through here first, or the caches would describe the previous one.
void TCorvanel::ClearObject() {
  fItemIdList = nullptr;
  fAbsoluteIdList = nullptr;
  fHasSubFolders = THasSubFolders::hsfUnknown;
}

// Ends a walk without touching the current object. The next call of Next then reads the folder
// afresh.
void TCorvanel::DropWalk() {
  fWalking = false;
  fWalkIds.clear();
  fWalkPos = 0;
}

void TCorvanel::SetFolderIdList(const Ref<IItemIdList>& pValue) { SetFolderIdList(pValue, false); }

// pHoldsAnItem says that the list was obtained as the parent of an item and so needs no test for
// being a folder. The checks throw before any member changes, so a refused folder leaves the
// browser as it was. A null list empties the browser.
void TCorvanel::SetFolderIdList(const Ref<IItemIdList>& pValue, bool pHoldsAnItem) {
  if (!pValue) {
    fFolderIdList = nullptr;
    DropWalk();
    if (fMultiObjects) fMultiObjects->Items.clear();
    ClearObject();
    return;
  }
  Ref<IInterface> debug(pValue);
  if (pValue->IsInvalid()) throw ECorvanelError(3u, debug);
  if (!AcceptSearchFolderPaths && IsSearchMsPath(pValue->DisplayPath()) && pValue->Depth() > 1)
    throw ECorvanelError(3u, debug);
  DropWalk();
  // Compares the pointers, not the contents. Setting the same list object again keeps the
  // selection, yet still ends the walk and drops the current object.
  if (fFolderIdList.Get() != pValue.Get()) {
    fFolderIdList = pValue;
    if (fMultiObjects) fMultiObjects->Items.clear();
    if (!pHoldsAnItem && !pValue->IsFolder()) TDebugLog::LogMessage("Couldn't retrieve IShellFolder", pValue.Get());
  }
  ClearObject();
}

std::string TCorvanel::Folder() {
  if (!fFolderIdList) return {};
  std::string path = fFolderIdList->Path();
  return path.empty() ? path : IncludeTrailingDelimiter(path);
}

// Setting the present folder again, with or without the trailing delimiter, does nothing, so the
// current object and the walk survive. An empty path gets past both tests, because Folder is empty
// for folders without a path as well.
void TCorvanel::SetFolder(std::string_view pPath) {
  if (!pPath.empty() && PathTextEquals(pPath, Folder())) return;
  if (!pPath.empty() && SameText(IncludeTrailingDelimiter(pPath), Folder())) return;
  SetFolderIdList(Make<TKivItemIdList>(pPath, Ref<IItemIdList>(), ShowErrorMessages ? 1 : 0));
}

// The list is relative to the current folder. The absolute one is put together on the next
// request.
void TCorvanel::SetItemIdList(const Ref<IItemIdList>& pRelative) {
  ClearObject();
  fItemIdList = pRelative;
}

bool TCorvanel::HasObject() { return fItemIdList && !fItemIdList->IsInvalid(); }

// Built on first use and kept until ClearObject. Without a current object it yields the folder
// itself, and null without a folder, so a caller that means the object must ask HasObject first.
Ref<IItemIdList> TCorvanel::AbsoluteItemIdList() {
  if (!fAbsoluteIdList) fAbsoluteIdList = fFolderIdList && HasObject() ? fFolderIdList->Concat(fItemIdList) : fFolderIdList;
  return fAbsoluteIdList;
}

void TCorvanel::SetAbsoluteItemIdList(const Ref<IItemIdList>& pNewValue) {
  // A copy: the argument may be this browser's own folder, which the steps below replace.
  Ref<IItemIdList> pValue = pNewValue;
  if (!pValue)
    throw EArgumentException("\"nil\" is not a valid value that can be assigned to TCorvanel.AbsoluteItemIdList");
  if (pValue->IsInvalid()) throw ECorvanelError(3u, "\n" + pValue->Path());
  // The desktop is the root and has no parent to serve as the folder. It becomes the folder
  // itself, without a current object.
  if (pValue->Depth() == 0) {
    SetSpecialFolder(TKivShellFolder::SF_DESKTOP);
    return;
  }
  Ref<IItemIdList> parent;
  // If the parent can't be found, the browser keeps its former folder and object, and the caller
  // gets no exception.
  try {
    parent = pValue->GetParent();
  } catch (const ECorvanelError&) {
    return;
  }
  // When the parent is already the current folder, it is not set again. That keeps the selection
  // and the position of a walk.
  if (!fFolderIdList || !fFolderIdList->Equals(parent, TItemIdListComparison::ilcExact)) SetFolderIdList(parent, true);
  ClearObject();
  fItemIdList = pValue->GetLastPart();
  fAbsoluteIdList = pValue;
}

// The folder's list is shared, so the child is made from a copy of it with one more id. The result
// is absolute; callers cut off its last part for the relative one.
Ref<IItemIdList> TCorvanel::MakeChild(const std::string& pId) {
  auto ids = fFolderIdList->WindowsPointer();
  if (!ids) return nullptr;
  auto child = std::make_shared<TShellIdList>(*ids);
  child->push_back(pId);
  return Make<TKivItemIdList>(TShellIdListPtr(child));
}

// Prefers the last part of the physical path, falls back to the display name for objects without a
// path, and returns a root directory whole.
std::string TCorvanel::ObjectName() {
  if (!fFolderIdList || !HasObject()) return {};
  std::string path = AbsoluteItemIdList()->DisplayName(dnf::dnfPhysicalPath);
  if (path.empty()) return AbsoluteItemIdList()->DisplayName(dnf::dnfInFolder);
  return IsRootDirectory(path) ? path : LastName(path);
}

// Tries three ways in turn: a name with a slash or backslash is parsed as a path, a plain name is
// looked up as a child of the folder, and finally the display names met by Next are compared. The
// last way sees just what the filter and FileSystemOnly let through.
void TCorvanel::SetObjectName(std::string_view pName) {
  if (pName.empty()) {
    ClearObject();
    throw ECorvanelError("Cannot find Object with empty name");
  }
  if (pName.find('/') != std::string_view::npos || pName.find('\\') != std::string_view::npos) {
    SetAbsoluteItemIdList(TKivItemIdList::Parse(pName));
    return;
  }
  if (!fFolderIdList) throw ECorvanelError("No active folder was set.");
  auto ids = fFolderIdList->WindowsPointer();
  if (ids) {
    auto child = TShellNamespace::ParseChild(*ids, pName);
    if (child) {
      ClearObject();
      auto abs = Make<TKivItemIdList>(child);
      fItemIdList = abs->GetLastPart();
      fAbsoluteIdList = abs;
      return;
    }
  }
  while (Next()) {
    if (SameText(GetShellObjectName(true), pName)) {
      // Stops the walk but keeps the object that Next has just set.
      DropWalk();
      return;
    }
  }
  throw ECorvanelError("Error: Cannot find Object \"" + std::string(pName) + "\" in Folder \"" + Folder() + "\"");
}

TKivShellFolder TCorvanel::SpecialFolder() {
  return fFolderIdList ? fFolderIdList->SpecialFolder() : TKivShellFolder::SF_INVALID;
}

// Setting the special folder that is already current just drops the object, without reading the
// folder again.
void TCorvanel::SetSpecialFolder(TKivShellFolder pValue) {
  if (fFolderIdList && pValue == SpecialFolder()) {
    ClearObject();
    return;
  }
  SetFolderIdList(TKivItemIdList::CreateForSpecialFolder(pValue, true));
}

TKivShellFolder TCorvanel::SpecialObject() {
  auto abs = AbsoluteItemIdList();
  return abs ? abs->SpecialFolder() : TKivShellFolder::SF_INVALID;
}

void TCorvanel::SetSpecialObject(TKivShellFolder pValue) {
  SetAbsoluteItemIdList(TKivItemIdList::CreateForSpecialFolder(pValue, true));
}

// The selection is created on first use. Code that merely looks at it tests fMultiObjects for null
// instead of calling this.
TKivItemSelection& TCorvanel::MultiObjects() {
  if (!fMultiObjects) fMultiObjects = Make<TKivItemSelection>();
  return *fMultiObjects;
}

// Goes up one level: the present folder becomes the current object and its parent the folder. From
// /home/u the browser moves to /home with "u" as object. Without a folder nothing changes, and the
// result is true in either case.
bool TCorvanel::SelectParent() {
  if (fFolderIdList) SetAbsoluteItemIdList(fFolderIdList);
  return true;
}

// The counterpart of SelectParent: the current object becomes the folder, and no object is current
// afterwards.
bool TCorvanel::BrowseObject() {
  if (!IsFolder()) return false;
  SetFolderIdList(AbsoluteItemIdList());
  return fFolderIdList->IsFolder();
}

// With pFolderOnly a usable folder is enough. Otherwise there must be something to act on: a
// current object, the desktop itself, which counts without one, or a selection.
bool TCorvanel::CheckIfValid(bool pFolderOnly) {
  bool folder = fFolderIdList && !fFolderIdList->IsInvalid();
  if (pFolderOnly) return folder;
  if (folder) {
    if (HasObject()) return true;
    return fFolderIdList->Depth() == 0 || HasSelection();
  }
  return HasSelection();
}

// ---- Enumeration ---------------------------------------------------------------------------------------

bool TCorvanel::Next() {
  if (!fWalking) {
    if (!fFolderIdList || !fFolderIdList->IsFolder()) return false;
    auto ids = fFolderIdList->WindowsPointer();
    if (!ids) return false;
    std::string path = fFolderIdList->Path();
    // The desktop's own children are the virtual roots, whatever its folder holds.
    if (!path.empty() && fFolderIdList->Depth() > 0) {
      // The folder is opened merely to learn whether it can be read. This way a refused access
      // surfaces as an exception and doesn't look like an empty folder.
      DIR* dir = opendir(path.c_str());
      if (!dir) {
        uint32_t code = Win32CodeOfErrno(errno);
        // Codes outside the range end the walk quietly. A folder that has vanished gives 2 and
        // returns false, while a refused access gives 5 and throws.
        if (code >= 3 && code <= 12175) throw ECorvanelError(code, fFolderIdList->DisplayPath());
        return false;
      }
      closedir(dir);
    }
    fWalkIds = TShellNamespace::EnumerateChildIds(*ids);
    fWalkPos = 0;
    fWalking = true;
  }
  while (fWalkPos < fWalkIds.size()) {
    const std::string& id = fWalkIds[fWalkPos++];
    auto abs = MakeChild(id);
    if (!abs) continue;
    // The child is made the current object before it is tested, because FilterMatch and IsFolder
    // look at the current object. A rejected child is replaced in the next round.
    ClearObject();
    fItemIdList = abs->GetLastPart();
    fAbsoluteIdList = abs;
    if (FileSystemOnly && !abs->HasAttributes(sfAttr::FileSystem | sfAttr::FileSysAncestor)) {
      // These virtual folders stay visible although they fail the file system test.
      bool keep = TextStartsWith(abs->Name(), "RECYCLE") || abs->IsSpecialFolder(TKivShellFolder::SF_DRIVES) ||
                  abs->IsSpecialFolder(TKivShellFolder::SF_NETWORK) ||
                  abs->IsSpecialFolder(TKivShellFolder::SF_BITBUCKET);
      if (!keep) continue;
    }
    if (!FilterMatch()) continue;
    return true;
  }
  // At the end the walk is dropped, so another call starts over with a fresh listing, and no
  // object stays current.
  DropWalk();
  ClearObject();
  return false;
}

std::string TCorvanel::Filter() const {
  if (fFilter.empty()) return "*";
  std::string out;
  for (size_t i = 0; i < fFilter.size(); ++i) out += (i ? ";" : "") + fFilter[i];
  return out;
}

// "*.txt;*.md" gives two masks. Both an empty text and "*" leave the list empty, which means no
// filtering and reads back as "*".
void TCorvanel::SetFilter(std::string_view pText) {
  fFilter.clear();
  if (pText.empty() || pText == "*") return;
  std::string text(pText);
  // The added semicolon closes the last mask, so the loop needs no special case for it.
  if (text.back() != ';') text += ';';
  size_t start = 0;
  for (size_t semi = text.find(';'); semi != std::string::npos; semi = text.find(';', start)) {
    fFilter.push_back(text.substr(start, semi - start));
    start = semi + 1;
  }
}

// Folders pass whatever the masks say, so that one can still navigate through them. For other
// objects one matching mask is enough.
bool TCorvanel::FilterMatch() {
  if (fFilter.empty() || IsFolder() || SpecialFolder() == TKivShellFolder::SF_LINKS) return true;
  std::string name = LastName(AbsoluteItemIdList()->DisplayName(dnf::dnfPreferPhysical));
  for (const auto& mask : fFilter)
    if (PathMatchesMask(name, mask)) return true;
  return false;
}

// Works on the current object and turns it down at the first option it fails. Needs an object;
// without one the answer is false.
bool TCorvanel::ShowObjectAccordingShowOptions(TKivShellShowOptions pShowOptions) {
  using o = TKivShellShowOption;
  if (!HasObject()) return false;
  auto abs = AbsoluteItemIdList();
  bool browsable = abs->HasAttributes(sfAttr::Browsable | sfAttr::Folder) &&
                   !(FileSystemOnly && abs->HasAttributes(sfAttr::Stream) && !abs->HasAttributes(sfAttr::Folder));
  if (!pShowOptions.Contains(o::soShowFiles) && !browsable && SpecialFolder() != TKivShellFolder::SF_LINKS) return false;
  // The virtual roots lie directly below the desktop, so deeper items are not tested for being a
  // special folder.
  TKivShellFolder s = abs->Depth() < 2 ? abs->SpecialFolder() : TKivShellFolder::SF_INVALID;
  bool hidden = IsHidden();
  if (hidden && !pShowOptions.Contains(o::soShowHidden)) return false;
  if ((s == TKivShellFolder::SF_NETHOOD || s == TKivShellFolder::SF_NETWORK) && !pShowOptions.Contains(o::soShowNethood))
    return false;
  if (!pShowOptions.Contains(o::soShowRecycleBin)) {
    if (s == TKivShellFolder::SF_BITBUCKET) return false;
    if (hidden && TextStartsWith(abs->Name(), "RECYCL")) return false;
  }
  bool folder = abs->HasAttributes(sfAttr::Folder), stream = abs->HasAttributes(sfAttr::Stream);
  // An item that is both folder and stream, such as a zip archive, can be browsed like a folder
  // although it is a file.
  if (pShowOptions.Contains(o::soHideZips) && !pShowOptions.Contains(o::soFileSystemOnly) && folder && stream)
    return false;
  if (pShowOptions.Contains(o::soFileSystemOnly)) {
    if (!abs->HasAttributes(sfAttr::FileSystem | sfAttr::FileSysAncestor)) return false;
    if (stream && !folder) return false;
    if (!pShowOptions.Contains(o::soShowFiles) && !folder) return false;
  }
  return true;
}

// Walks the folder from the start and sorts what passes both the filter and the options. Name and
// folder flag are taken during the walk, because they can be asked of the current object only.
// Afterwards the walk is over and no object is current.
std::vector<Ref<IItemIdList>> TCorvanel::ListChildren(TKivShellShowOptions pShowOptions, bool pFoldersFirst) {
  struct TEntry {
    Ref<IItemIdList> Item;
    std::string Name;
    bool Folder;
  };
  std::vector<TEntry> entries;
  DropWalk();
  while (Next())
    if (ShowObjectAccordingShowOptions(pShowOptions))
      entries.push_back({AbsoluteItemIdList(), GetShellObjectName(true), IsFolder()});
  // Where both entries are of the same kind, or folders get no preference, the names decide.
  // Entries with equal names keep the order of the walk.
  std::stable_sort(entries.begin(), entries.end(), [&](const TEntry& a, const TEntry& b) {
    if (pFoldersFirst && a.Folder != b.Folder) return a.Folder;
    return CompareStrLogical(a.Name, b.Name) < 0;
  });
  std::vector<Ref<IItemIdList>> out;
  for (auto& e : entries) out.push_back(e.Item);
  return out;
}

// ---- Object facts, names and icons -----------------------------------------------------------------------

std::string TCorvanel::GetShellObjectName(bool pInFolderName) {
  if (!HasObject())
    throw EInvalidOperation("TCorvanel cannot return the current object's name if there is no current object.");
  std::string name = AbsoluteItemIdList()->DisplayName(pInFolderName ? dnf::dnfInFolder : dnf::dnfNormal);
  return name.empty() ? ObjectName() : name;
}

// The result is cut to the mask, so a caller may test it against 0 even if more bits were
// delivered. Without an object it is 0, which makes questions such as IsLink come out false.
uint32_t TCorvanel::GetAttributes(uint32_t pMask) {
  if (!CheckIfValid(false) || !HasObject()) return 0;
  auto ids = AbsoluteItemIdList()->WindowsPointer();
  return ids ? TShellNamespace::GetAttributes(*ids, pMask) & pMask : 0;
}

// With FileSystemOnly a zip archive is not a folder: it has the stream attribute besides the
// folder one. A purely virtual folder is refused as well.
bool TCorvanel::IsFolder() {
  if (!HasObject()) return false;
  if (FileSystemOnly) {
    uint32_t a = GetAttributes(sfAttr::Folder | sfAttr::FileSysAncestor | sfAttr::FileSystem | sfAttr::Stream);
    return (a & sfAttr::Folder) && (a & (sfAttr::FileSysAncestor | sfAttr::FileSystem)) && !(a & sfAttr::Stream);
  }
  return GetAttributes(sfAttr::Folder) != 0;
}

bool TCorvanel::IsFileSystemFolder() {
  if (!fFolderIdList || fFolderIdList->Depth() == 0) return false;
  return !Folder().empty() && !fFolderIdList->HasAttributes(sfAttr::Stream);
}

// The answer is kept until the object changes. Without an object the question is allowed for the
// desktop only, where it is yes; elsewhere it throws.
bool TCorvanel::HasSubFolders() {
  if (!HasObject()) {
    if (!fFolderIdList || fFolderIdList->Depth() != 0) throw EInvalidOperation("No valid folder is currently assigned");
    fHasSubFolders = THasSubFolders::hsfYes;
  }
  if (fHasSubFolders == THasSubFolders::hsfUnknown) {
    // Archives are decided by their name, without opening them.
    if (HasFileExtension(ObjectName(), ".zip")) {
      fHasSubFolders = FileSystemOnly ? THasSubFolders::hsfNo : THasSubFolders::hsfYes;
    } else {
      uint32_t a = GetAttributes(sfAttr::HasSubFolder | sfAttr::FileSystem | sfAttr::FileSysAncestor);
      bool yes = (a & sfAttr::HasSubFolder) && (!FileSystemOnly || (a & (sfAttr::FileSystem | sfAttr::FileSysAncestor)));
      fHasSubFolders = yes ? THasSubFolders::hsfYes : THasSubFolders::hsfNo;
    }
  }
  return fHasSubFolders == THasSubFolders::hsfYes;
}

// Follows the Unix custom that a leading dot hides a name. If the item has no name, the last part
// of its path is used.
bool TCorvanel::IsHidden() {
  if (!HasObject()) return false;
  std::string name = AbsoluteItemIdList()->Name();
  if (name.empty()) name = LastName(AbsoluteItemIdList()->Path());
  return !name.empty() && name[0] == '.';
}

bool TCorvanel::IsLink() { return GetAttributes(sfAttr::Link) != 0; }

bool TCorvanel::IsDrive() {
  std::string path = FullPath();
  return !path.empty() && IsRootDirectory(path);
}

bool TCorvanel::CanRename() {
  if (HasObject()) return GetAttributes(sfAttr::CanRename) != 0;
  if (!HasSelection())
    throw EInvalidOperation("No valid shell objects is currently assigned in this instance of TCorvanel");
  // Of a selection only the first item is asked.
  return fMultiObjects->Items.front()->HasAttributes(sfAttr::CanRename);
}

bool TCorvanel::CanDelete() {
  // The trash takes what the user may unlink: a writable parent folder.
  std::string path = HasObject() ? FullPath() : std::string();
  if (path.empty() || IsRootDirectory(path)) return false;
  std::string parent = ParentOf(path);
  return !parent.empty() && access(parent.c_str(), W_OK) == 0;
}

std::string TCorvanel::ItemPath() { return HasObject() ? FullPath() : std::string(); }

// A file that exists is described by its kind first and by its name only if it is a regular file;
// the contents are not read. Objects without a path, or with one that can't be examined, are
// judged by their display name.
std::string TCorvanel::MimeType() {
  if (!HasObject()) return {};
  std::string path = FullPath();
  struct stat st {};
  // lstat reports a link as a link and not as what it points to.
  if (!path.empty() && lstat(path.c_str(), &st) == 0) {
    if (S_ISLNK(st.st_mode)) return "inode/symlink";
    if (S_ISDIR(st.st_mode)) return "inode/directory";
    if (S_ISCHR(st.st_mode)) return "inode/chardevice";
    if (S_ISBLK(st.st_mode)) return "inode/blockdevice";
    if (S_ISFIFO(st.st_mode)) return "inode/fifo";
    if (S_ISSOCK(st.st_mode)) return "inode/socket";
    std::string type = TKivMimeTypes::MimeTypeOfName(LastName(path), false);
    // An empty file keeps the type its name suggests; the special type is for names that say
    // nothing.
    if (st.st_size == 0 && type == "application/octet-stream") return "application/x-zerosize";
    return type;
  }
  return TKivMimeTypes::MimeTypeOfName(GetShellObjectName(true), IsFolder());
}

// Special folders and drives are tested before the MIME type, which would give them all the plain
// folder icon.
std::string TCorvanel::IconName() {
  if (!HasObject()) return {};
  switch (SpecialObject()) {
  case TKivShellFolder::SF_DESKTOP: return "user-desktop";
  case TKivShellFolder::SF_DRIVES: return "computer";
  case TKivShellFolder::SF_NETWORK: return "network-workgroup";
  case TKivShellFolder::SF_BITBUCKET: return "user-trash";
  case TKivShellFolder::SF_PROFILE: return "user-home";
  default: break;
  }
  if (IsDrive()) return "drive-harddisk";
  return TKivMimeTypes::IconName(MimeType());
}

std::string TCorvanel::SelectedIconName() {
  std::string icon = IconName();
  return icon == "folder" ? "folder-open" : icon;
}

int32_t TCorvanel::GetOverlayIndex() {
  if (!HasObject()) return -1;
  return IsLink() ? 1 : -1;
}

int64_t TCorvanel::GetFileSize() { return GetFileSizeFromPath(Folder() + ObjectName()); }

// ---- Detail columns ----------------------------------------------------------------------------------------

const std::vector<TKivShellColumn>& TCorvanel::FileSystemColumns() {
  static const std::vector<TKivShellColumn> columns = {
      {TShellColumns::Name(), "Name", 20, 0, true},
      {TShellColumns::Size(), "Size", 10, 1, true},
      {TShellColumns::StorageType(), "Type", 16, 0, true},
      {TShellColumns::WriteTime(), "Date modified", 16, 0, true},
      {TShellColumns::CreateTime(), "Date created", 16, 0, false},
      {TShellColumns::AccessTime(), "Date accessed", 16, 0, false},
      {TShellColumns::Attributes(), "Attributes", 6, 0, false},
      {TShellColumns::ElementType(), "Element type", 10, 0, false},
  };
  return columns;
}

namespace {
// The number of a column that is not in the table. Methods that know it must test for it before
// they compare an index with the table's size.
constexpr int32_t kFreePercentageColumn = 256;
constexpr uint32_t SHCOLSTATE_ONBYDEFAULT = 0x10, SHCOLSTATE_HIDDEN = 0x100;
} // namespace

// Headers need just a valid folder, values a current object as well. Column 0 shows the in-folder
// display name instead of a property. Unknown numbers give an empty text.
std::string TCorvanel::GetColumnText(int32_t pColumnIndex, bool pHeader) {
  if (pColumnIndex == 0 && !pHeader) return HasObject() ? GetShellObjectName(true) : std::string();
  if (pColumnIndex < 0 || !CheckIfValid(true)) return {};
  if (pColumnIndex == kFreePercentageColumn)
    return GetColumnText(TShellColumns::KivDriveListFreePercentage(), pHeader);
  const auto& columns = FileSystemColumns();
  if (pColumnIndex >= static_cast<int32_t>(columns.size())) return {};
  if (pHeader) return LoadResString(columns[pColumnIndex].Title);
  if (!HasObject()) return {};
  return GetColumnText(columns[pColumnIndex].Id, false);
}

std::string TCorvanel::GetColumnText(const TShellColumnId& pColumnId, bool pHeader) {
  TVariant scratch;
  return GetColumnText(pColumnId, pHeader, scratch);
}

// Returns the value as text and hands out the raw variant too, for instance for sorting. For a
// header the variant is left untouched.
std::string TCorvanel::GetColumnText(const TShellColumnId& pColumnId, bool pHeader, TVariant& pColumnVariant) {
  if (pHeader) {
    if (TShellColumns::IsEqualShellColumnId(pColumnId, TShellColumns::KivDriveListFreePercentage()))
      return "% " + GetColumnText(TShellColumns::FreeSize(), true);
    // Free space and its percentage are not in the table, so their titles are made here.
    if (TShellColumns::IsEqualShellColumnId(pColumnId, TShellColumns::FreeSize())) return LoadResString("Free space");
    // The index overload takes table titles directly and comes back here only for the percentage
    // column. That one is dealt with above, so the two can't call each other endlessly.
    int32_t index = GetIndexOfShColumnId(pColumnId);
    return index < 0 || index == kFreePercentageColumn ? std::string() : GetColumnText(index, true);
  }
  pColumnVariant = GetColumnValue(pColumnId);
  return TShellControlHelper::VariantToString(pColumnVariant, pColumnId);
}

TVariant TCorvanel::GetColumnValue(const TShellColumnId& pColumnId) {
  if (!HasObject()) return {};
  auto ids = AbsoluteItemIdList()->WindowsPointer();
  if (!ids) return {};
  // A property that can't be read becomes Null, so one bad item leaves an empty cell and doesn't
  // break off the filling of a list.
  try {
    return TShellNamespace::GetProperty(*ids, pColumnId);
  } catch (const std::exception&) {
    return TVariant::Null();
  }
}

// Returns 0 when there is no object or no date.
TDateTime TCorvanel::GetLastChangeDate() {
  TVariant value = GetColumnValue(TShellColumns::WriteTime());
  if (!TShellControlHelper::VarNotNull(value)) return 0;
  return TShellPropertyValue::FromVariant(value).ToDateTime();
}

TShellColumnId TCorvanel::GetShColumnIdFromColumnNumber(int32_t pColumnNumber) {
  if (!CheckIfValid(true)) return TShellColumns::Invalid();
  if (pColumnNumber == kFreePercentageColumn) return TShellColumns::KivDriveListFreePercentage();
  const auto& columns = FileSystemColumns();
  if (pColumnNumber < 0 || pColumnNumber >= static_cast<int32_t>(columns.size())) return TShellColumns::Invalid();
  return columns[pColumnNumber].Id;
}

// The reverse of GetShColumnIdFromColumnNumber; -1 stands for an id that is invalid or not among
// the columns.
int32_t TCorvanel::GetIndexOfShColumnId(const TShellColumnId& pColumnId) {
  if (!TShellColumnIdHelper::IsValid(pColumnId)) return -1;
  if (TShellColumns::IsEqualShellColumnId(pColumnId, TShellColumns::KivDriveListFreePercentage()))
    return kFreePercentageColumn;
  const auto& columns = FileSystemColumns();
  for (size_t i = 0; i < columns.size(); ++i)
    if (TShellColumns::IsEqualShellColumnId(columns[i].Id, pColumnId)) return static_cast<int32_t>(i);
  return -1;
}

uint32_t TCorvanel::GetDefaultColumnState(int32_t pColumn) {
  const auto& columns = FileSystemColumns();
  if (!CheckIfValid(true) || pColumn < 0 || pColumn >= static_cast<int32_t>(columns.size())) return 0;
  return columns[pColumn].OnByDefault ? SHCOLSTATE_ONBYDEFAULT : SHCOLSTATE_HIDDEN;
}

// Returns the alignment and sets the width: 120 without a valid folder, 0 for an unknown column
// and for one that is hidden by default.
int32_t TCorvanel::GetColumnInfo(int32_t pColumn, int32_t& pWidth) {
  pWidth = 120;
  if (!CheckIfValid(true)) return 0;
  const auto& columns = FileSystemColumns();
  if (pColumn < 0 || pColumn >= static_cast<int32_t>(columns.size())) {
    pWidth = 0;
    return 0;
  }
  const auto& c = columns[pColumn];
  // Eight for each character and 100 extra for the first column: 20 characters make 260 there,
  // while 16 characters make 128 in another column.
  pWidth = c.Characters * 8 + (pColumn == 0 ? 100 : 0);
  uint32_t state = GetDefaultColumnState(pColumn);
  if (state && (!(state & SHCOLSTATE_ONBYDEFAULT) || (state & SHCOLSTATE_HIDDEN))) pWidth = 0;
  return c.Alignment;
}

// Unlike the other overload this one throws without a valid folder, and it keeps the width of
// hidden columns; VisibleByDefault tells them apart. For an unknown index the info stays at its
// defaults.
void TCorvanel::GetColumnInfo(int32_t pColumnIndex, TKivColumnInfo& pColumnInfo) {
  pColumnInfo = TKivColumnInfo{};
  if (!CheckIfValid(true)) throw EInvalidOperation("GetColumnInfo() can only be called if a valid folder was set.");
  const auto& columns = FileSystemColumns();
  if (pColumnIndex < 0 || pColumnIndex >= static_cast<int32_t>(columns.size())) return;
  const auto& c = columns[pColumnIndex];
  pColumnInfo.Alignment = c.Alignment;
  pColumnInfo.Width = c.Characters * 8 + (pColumnIndex == 0 ? 100 : 0);
  pColumnInfo.Title = LoadResString(c.Title);
  uint32_t state = GetDefaultColumnState(pColumnIndex);
  pColumnInfo.VisibleByDefault = (state & SHCOLSTATE_ONBYDEFAULT) && !(state & SHCOLSTATE_HIDDEN);
}

// ---- Commands --------------------------------------------------------------------------------------------------

bool TCorvanel::BeforeInvokeCommand(TBeforeCommandEventArgs& pEventArgs) {
  if (OnBeforeShellCommand) {
    bool allow = true;
    OnBeforeShellCommand(*this, pEventArgs.fCommand.ToCommand(), pEventArgs.fItems, allow);
    pEventArgs.fCancel = !allow;
  }
  if (OnBeforeCommand) OnBeforeCommand(*this, pEventArgs);
  return !pEventArgs.fCancel;
}

bool TCorvanel::DoBeforeShellCommand(const std::string& pVerb, const TBeforeCommandFunc& pBeforeCommand,
                                     TCommandSource pSource) {
  return DoBeforeShellCommand(TShellCommand(pVerb), pBeforeCommand, pSource);
}

// Asks everyone who may stop a command: OnContextMenuSelect first, then either the given callback
// or, without one, the browser's own events. Both answers have to allow it, and the second is
// asked even if the first refused.
bool TCorvanel::DoBeforeShellCommand(const TShellCommand& pCommand, const TBeforeCommandFunc& pBeforeCommand,
                                     TCommandSource pSource) {
  // A command outside the known actions is passed on by its own verb text.
  const std::string verb = pCommand.fCommand == TShellAction::saUnknown ? pCommand.fVerb : pCommand.ToCommand();
  bool execute = true;
  if (OnContextMenuSelect) OnContextMenuSelect(verb, execute);
  TBeforeCommandFunc veto = pBeforeCommand ? pBeforeCommand
                                           : TBeforeCommandFunc([this](TBeforeCommandEventArgs& a) {
                                               if (!BeforeInvokeCommand(a)) a.fCancel = true;
                                             });
  // A selection takes precedence over the current object. With neither, the handlers get the
  // folder, as AbsoluteItemIdList returns it then.
  bool allowed = HasSelection()
                     ? TShellControlHelper::DoBeforeShellCommand(veto, pCommand,
                                                                 Ref<IItemIdListCollection>(fMultiObjects), pSource)
                     : TShellControlHelper::DoBeforeShellCommand(veto, pCommand, AbsoluteItemIdList(), pSource);
  return execute && allowed;
}

// Runs a command after the veto events. Exceptions from the command reach the caller, unlike in
// RunOnTargets, which logs them.
void TCorvanel::InvokeCommand(const TShellCommand& pCommand) {
  if (!DoBeforeShellCommand(pCommand, nullptr, TCommandSource::Call)) return;
  if (pCommand.fCommand == TShellAction::saCreateNewFolder) {
    CreateNewFolder(pCommand.Destination);
    return;
  }
  // The destructor empties the selection on each way out from here on, exceptions included. A
  // vetoed command and a new folder return earlier and leave the selection alone.
  struct TClear {
    TCorvanel* fSelf;
    ~TClear() {
      if (fSelf->fMultiObjects) fSelf->fMultiObjects->Items.clear();
    }
  } clear{this};
  const bool intoFolder = (pCommand.fCommand == TShellAction::saCopy || pCommand.fCommand == TShellAction::saCut) &&
                          !pCommand.Destination.empty();
  // Copying or moving into a folder is left wholly to the handler when there is one. The command
  // is then not run here, even if there was nothing to hand over.
  if (intoFolder && OnFileOperation) {
    auto items = Make<TItemIdListCollection>();
    if (HasSelection()) items->Assign(fMultiObjects->Items);
    else if (Ref<IItemIdList> target = HasObject() ? AbsoluteItemIdList() : fFolderIdList) items->Add(target);
    if (items->Count() > 0) OnFileOperation(*this, pCommand, Ref<IItemIdListCollection>(items.Get()));
    return;
  }
  if (HasSelection()) return fMultiObjects->InvokeCommand(pCommand);
  if (Ref<IItemIdList> target = HasObject() ? AbsoluteItemIdList() : fFolderIdList) target->InvokeCommand(pCommand);
}

// Runs a verb on the selection, else on the object, else on the folder. It asks no veto events, so
// callers do that first. The result tells success.
bool TCorvanel::RunOnTargets(const std::string& pVerb) {
  // Copying paths is done here because it goes to the clipboard hook. Several paths are joined
  // with line breaks, without one at the end.
  if (SameText(pVerb, "copypath")) {
    std::string text;
    if (!HasSelection()) {
      Ref<IItemIdList> item = HasObject() ? AbsoluteItemIdList() : fFolderIdList;
      if (!item) return false;
      text = item->DisplayPath();
    }
    for (const std::string& path : ItemIdListCollectionToPaths(fMultiObjects))
      text += (text.empty() ? "" : "\n") + path;
    std::lock_guard lock(gHooksLock);
    return gClipboard && gClipboard(text);
  }
  // The word "default" is what InvokeContextMenuCommand makes of a default command without a verb,
  // so it has to be turned back into the action.
  const TShellCommand command =
      SameText(pVerb, "default") ? TShellCommand(TShellAction::saDefault) : TShellCommand(std::string_view(pVerb));
  try {
    if (!HasSelection()) {
      Ref<IItemIdList> target = HasObject() ? AbsoluteItemIdList() : fFolderIdList;
      if (!target || target->IsInvalid()) return false;
      target->InvokeCommand(command);
    } else if (command == TShellAction::saOpenCommandPrompt) {
      // One terminal, in the first selected object's folder.
      fMultiObjects->Items.front()->InvokeCommand(command);
    } else {
      fMultiObjects->InvokeCommand(command);
    }
  } catch (const std::exception& e) {
    TDebugLog::LogMessage("TCorvanel: \"" + pVerb + "\" failed: " + e.what());
    return false;
  }
  return true;
}

// Carries out a menu command without a menu. The verb text decides the way: rename is left to
// OnRename, a new folder is made here, and the rest goes to RunOnTargets.
bool TCorvanel::InvokeContextMenuCommand(const TShellCommand& pCommand) {
  std::string verb = pCommand.fCommand == TShellAction::saDefault && pCommand.fVerb.empty()
                         ? std::string("default")
                         : (pCommand.fCommand == TShellAction::saUnknown ? pCommand.fVerb : pCommand.ToCommand());
  // CanDelete judges the current object only, so the early refusal applies when there is no
  // selection.
  if (SameText(verb, "DELETE") && !HasSelection() && !CanDelete()) return false;
  if (!DoBeforeShellCommand(verb, nullptr, TCommandSource::Call)) return false;
  bool ok;
  if (SameText(verb, "rename")) {
    if (OnRename) OnRename(*this);
    ok = true;
  } else if (IsVerb(verb, TShellAction::saCreateNewFolder)) {
    try {
      ok = static_cast<bool>(CreateNewFolder());
    } catch (const EOSError& e) {
      TDebugLog::LogMessage(std::string("TCorvanel: no new folder: ") + e.what());
      ok = false;
    }
  } else {
    ok = RunOnTargets(verb);
  }
  // Reached only by commands that were allowed; a refused one leaves the selection for another
  // try.
  if (fMultiObjects) fMultiObjects->Items.clear();
  return ok;
}

// Uses a browser of its own, so the folder, object and selection of this one stay as they are. The
// two veto events are taken over, so each start can still be stopped.
bool TCorvanel::InvokeDefaultContextMenuCommand(const std::vector<std::string>& pPaths) {
  TCorvanel browser(nullptr);
  browser.OnBeforeCommand = OnBeforeCommand;
  browser.OnBeforeShellCommand = OnBeforeShellCommand;
  browser.SetFolderIdList(fFolderIdList);
  for (const auto& path : pPaths) {
    browser.SetObjectName(path);
    browser.InvokeCommand(TShellCommand(TShellAction::saDefault));
  }
  return true;
}

// Renames the current object and keeps it current under its new name. pNewName goes in as the
// wanted name and comes out as the display name. Virtual items and root directories are refused
// before anything is tried.
HRESULT TCorvanel::RenameObject(std::string& pNewName) {
  if (!HasObject()) return E_INVALIDARG;
  std::string oldPath = FullPath();
  if (oldPath.empty() || IsRootDirectory(oldPath)) return E_FAIL;
  try {
    // The item renames itself: the name is one path part, and never goes over another entry
    // (one whose name differs only in case included).
    AbsoluteItemIdList()->Rename(pNewName, 0, false);
  } catch (const EOSError& e) {
    // Without a code, the folder takes no renames.
    const uint32_t code = e.ErrorCode == 0 ? Win32CodeOfErrno(EACCES) : e.ErrorCode;
    // A code with the top bit set already is an HRESULT and passes unchanged. A plain error code
    // is wrapped: 5 becomes 0x80070005 and 183 becomes 0x800700B7.
    const HRESULT hr = static_cast<HRESULT>((code & 0x80000000u) ? code : 0x80070000u | (code & 0xFFFF));
    TDebugLog::LogHResult("Renaming failed. Error code: ", hr);
    return hr;
  }
  // The renamed item is its folder's list and the new name, as the rename made it: parsing the
  // new path would only read the entry again.
  TShellIdListPtr folder = AbsoluteItemIdList()->GetParent()->WindowsPointer();
  // Without an id list of the folder the new path has to be parsed. The root already ends in a
  // slash and must not get a second one.
  if (!folder) {
    std::string parent = ParentOf(oldPath);
    SetAbsoluteItemIdList(TKivItemIdList::Parse((parent == "/" ? parent : parent + "/") + pNewName));
  } else {
    auto renamed = std::make_shared<TShellIdList>(*folder);
    renamed->push_back(pNewName);
    SetAbsoluteItemIdList(Make<TKivItemIdList>(TShellIdListPtr(std::move(renamed))));
  }
  pNewName = HasObject() ? GetShellObjectName(true) : pNewName;
  return S_OK;
}

// Makes the new folder the current object, so that it can be renamed at once. A folder without a
// path gives null; a failed creation throws. An empty name is replaced by the standard one.
Ref<IItemIdList> TCorvanel::CreateNewFolder(std::string pName) {
  if (!fFolderIdList || Folder().empty()) return nullptr;
  Ref<IItemIdList> made = fFolderIdList->CreateNewFolder(pName.empty() ? LoadResString("New folder") : pName);
  SetAbsoluteItemIdList(TKivItemIdList::Parse(made->Path()));
  return AbsoluteItemIdList();
}

Ref<IItemIdList> TCorvanel::AddLinkTo(const std::string& pDestinationFolder, const std::string& pLinkName) {
  return HasObject() ? TShellLinkHelper::AddLinkTo(AbsoluteItemIdList(), pDestinationFolder, pLinkName) : nullptr;
}

// ---- Context menus ---------------------------------------------------------------------------------------------

void TCorvanel::RemoveSuperfluousSeparators(TKivMenu& pMenu) {
  TKivMenu out;
  for (auto& e : pMenu) {
    if (e.IsSeparator && (out.empty() || out.back().IsSeparator)) continue;
    out.push_back(std::move(e));
  }
  if (!out.empty() && out.back().IsSeparator) out.pop_back();
  pMenu = std::move(out);
}

// Puts the shell's entries into a copy of the application's menu, either at the top, behind the
// anchor entry or at the end. Needs an object or a selection and throws otherwise.
TKivMenu TCorvanel::BuildContextMenu(const TKivMenu& pApplicationMenu, int32_t pAnchor) {
  TKivMenu shell;
  auto add = [&](TShellAction a) {
    shell.push_back({TShellActionHelper::ToCaption(a, true), TShellActionHelper::ToVerb(a), true, false, nullptr});
  };
  if (!HasObject() && !HasSelection()) throw ECorvanelError("No valid shell objects is currently assigned");
  shell.push_back(TKivMenuEntry::Separator());
  add(TShellAction::saOpen);
  add(TShellAction::saOpenCommandPrompt);
  shell.push_back(TKivMenuEntry::Separator());
  add(TShellAction::saCopyPath);
  // Renaming needs a handler, which does the actual editing, and a single item.
  if (OnRename && (HasSelection() ? fMultiObjects->Items.size() == 1 : true)) add(TShellAction::saRename);
  add(TShellAction::saDelete);
  shell.push_back(TKivMenuEntry::Separator());
  TKivMenu menu = pApplicationMenu;
  // ShowContextMenuOnTop beats the anchor. An anchor of 2 inserts at position 3, behind that
  // entry; one outside the menu means the end.
  size_t at = ShowContextMenuOnTop ? 0
              : (pAnchor >= 0 && pAnchor < static_cast<int32_t>(menu.size())) ? static_cast<size_t>(pAnchor) + 1
                                                                              : menu.size();
  menu.insert(menu.begin() + static_cast<ptrdiff_t>(at), shell.begin(), shell.end());
  RemoveSuperfluousSeparators(menu);
  return menu;
}

// The menu for the empty area of a folder, so it needs no object.
TKivMenu TCorvanel::BuildBackgroundMenu(const TKivMenu& pApplicationMenu) {
  TKivMenu shell = {TKivMenuEntry::Separator(),
                    {LoadResString("Refresh"), "refresh", true, false, nullptr},
                    {TShellActionHelper::ToCaption(TShellAction::saCreateNewFolder, true),
                     TShellActionHelper::ToVerb(TShellAction::saCreateNewFolder), true, false, nullptr},
                    {TShellActionHelper::ToCaption(TShellAction::saOpenCommandPrompt, true),
                     TShellActionHelper::ToVerb(TShellAction::saOpenCommandPrompt), true, false, nullptr},
                    TKivMenuEntry::Separator()};
  TKivMenu menu = pApplicationMenu;
  menu.insert(ShowContextMenuOnTop ? menu.begin() : menu.end(), shell.begin(), shell.end());
  RemoveSuperfluousSeparators(menu);
  return menu;
}

// Carries out the chosen entry and returns its verb. An empty text means that no shell command was
// run: a bad index, a separator, an entry of the application, a read-only browser or a veto.
std::string TCorvanel::ChooseContextMenuEntry(const TKivMenu& pMenu, size_t pIndex) {
  // A choice ends the life of the selection, whatever comes of it. The destructor sees to that on
  // all return paths and on exceptions.
  struct TClear {
    TCorvanel* fSelf;
    ~TClear() {
      if (fSelf->fMultiObjects) fSelf->fMultiObjects->Items.clear();
    }
  } clear{this};
  if (pIndex >= pMenu.size() || pMenu[pIndex].IsSeparator) return {};
  const TKivMenuEntry& entry = pMenu[pIndex];
  if (!entry.IsShellEntry) {
    if (entry.OnClick) entry.OnClick();
    return {};
  }
  const std::string& verb = entry.Verb;
  if (ReadOnly && (SameText(verb, "delete") || SameText(verb, "cut") || SameText(verb, "paste"))) return {};
  // Refreshing is the caller's task. The verb is returned so that it knows, and no veto event is
  // asked.
  if (SameText(verb, "refresh")) return verb;
  if (!DoBeforeShellCommand(verb, nullptr, TCommandSource::ContextMenu)) return {};
  if (SameText(verb, "rename") && OnRename) {
    OnRename(*this);
  } else if (IsVerb(verb, TShellAction::saCreateNewFolder)) {
    CreateNewFolder();
  } else {
    RunOnTargets(verb);
  }
  // The verb comes back even if RunOnTargets reported a failure, which is found in the log.
  return verb;
}

// ---- TShellControlHelper ----------------------------------------------------------------------------------------

std::string TShellControlHelper::GetDisplayName(const Ref<IItemIdList>& pItem, TKivFileNameFormat pFormat,
                                                bool pShellNames) {
  if (!pShellNames) {
    if (!pItem) return {};
    std::string name = pItem->Name();
    return name.empty() ? pItem->DisplayName(dnf::dnfInFolder) : name;
  }
  if (!pItem || pItem->IsInvalid()) throw EArgumentException("pItemIdList is nil or invalid");
  if (pFormat == TKivFileNameFormat::Auto) return pItem->DisplayName(dnf::dnfInFolder);
  // Real folders keep their full name, since a dot in it doesn't begin an extension. An item that
  // is file and folder at once goes on and is treated as a file.
  if (pItem->IsFolder() && !TItemIdListHelper::IsFileAndFolder(pItem)) return pItem->DisplayName(dnf::dnfInFolder);
  std::string name = pItem->DisplayName(dnf::dnfRelativeForAddressBar);
  if (pFormat == TKivFileNameFormat::ExcludeExtensions) {
    size_t dot = name.find_last_of('.');
    // Just the last extension goes: "a.tar.gz" becomes "a.tar". A name that begins with its only
    // dot stays whole.
    if (dot != std::string::npos && dot > 0) name.resize(dot);
  }
  return name;
}

namespace {
// The result includes the dot. A dot in a folder part doesn't count, so "conf.d/file" has no
// extension, and neither has ".profile".
std::string ExtensionOf(std::string_view pName) {
  size_t dot = pName.find_last_of('.');
  size_t slash = pName.find_last_of('/');
  if (dot == std::string_view::npos || dot == 0 || (slash != std::string_view::npos && dot < slash)) return {};
  return std::string(pName.substr(dot));
}
} // namespace

std::string TShellControlHelper::PrepareForRename(std::string_view pOldName, std::string_view pNewName,
                                                  bool pControlShowsExtensions) {
  std::string result(pNewName);
  std::string oldExt = ExtensionOf(pOldName);
  // The user of a control that hides extensions doesn't see that one is missing. Renaming "a.txt"
  // to "b" gives "b.txt", while "b.md" is taken as a deliberate change.
  if (!pControlShowsExtensions && !oldExt.empty() && ExtensionOf(result).empty()) result += oldExt;
  // A link must keep its extension to remain one, even where extensions are shown: "x.lnk" renamed
  // to "y.txt" becomes "y.txt.lnk".
  if (SameText(oldExt, ".lnk") && !SameText(ExtensionOf(result), ".lnk")) result += oldExt;
  return result;
}

// No callback means consent. Otherwise the callback gets the arguments by reference and refuses by
// setting fCancel.
bool TShellControlHelper::DoBeforeShellCommand(const TBeforeCommandFunc& pCallback, const TShellCommand& pCommand,
                                               const Ref<IItemIdListCollection>& pItems, TCommandSource pSource) {
  if (!pCallback) return true;
  auto args = TBeforeCommandEventArgs::Create(pCommand, pItems, pSource);
  pCallback(args);
  return !args.fCancel;
}

// Wraps the single item so that handlers deal with collections only. A null item gives an empty
// collection.
bool TShellControlHelper::DoBeforeShellCommand(const TBeforeCommandFunc& pCallback, const TShellCommand& pCommand,
                                               const Ref<IItemIdList>& pItem, TCommandSource pSource) {
  auto items = Make<TKivItemSelection>();
  if (pItem) items->Items.push_back(pItem);
  return DoBeforeShellCommand(pCallback, pCommand, Ref<IItemIdListCollection>(items), pSource);
}

std::string TShellControlHelper::AttributesToString(uint32_t pAttributes) {
  // All bits set is the value Windows uses for attributes that could not be read, so no letters
  // are shown for it.
  if (pAttributes == 0xFFFFFFFFu) return {};
  static const std::pair<uint32_t, char> letters[] = {{0x1, 'R'},   {0x2, 'H'},    {0x4, 'S'},
                                                      {0x10, 'D'},  {0x20, 'A'},   {0x800, 'C'},
                                                      {0x400, 'L'}, {0x1000, 'O'}, {0x2000, 'I'}};
  std::string out;
  // The order of the table fixes the order of the letters, whatever the bit values: 0x21 gives
  // "RA".
  for (const auto& [bit, letter] : letters)
    if (pAttributes & bit) out += letter;
  return out;
}

// Attributes and sizes are recognised by their column, dates by the type of the value. Anything
// else takes the variant's own text, and a missing value gives an empty one.
std::string TShellControlHelper::VariantToString(const TVariant& pValue, const TShellColumnId& pColumn) {
  if (!VarNotNull(pValue)) return {};
  if (TShellColumns::IsEqualShellColumnId(pColumn, TShellColumns::Attributes()) && pValue.IsOrdinal())
    return AttributesToString(static_cast<uint32_t>(pValue.AsInt64()));
  if (TShellColumns::IsEqualShellColumnId(pColumn, TShellColumns::Size()) && pValue.IsNumeric())
    return FormatByteSize(pValue.AsInt64(), true);
  if (pValue.VarType() == TVarType::varFileTime) {
    uint64_t ft = pValue.FileTimeValue();
    if (ft == 0) return {};
    // A file time counts steps of 100 nanoseconds from 1601, so dividing by ten million gives
    // seconds, and 11644473600 seconds lie between 1601 and 1970. The value 116444736000000000
    // thus becomes 0, the start of 1970 in UTC, which is then shown in local time.
    time_t unix = static_cast<time_t>(ft / 10000000ULL) - 11644473600LL;
    struct tm local {};
    localtime_r(&unix, &local);
    char text[32];
    strftime(text, sizeof text, "%Y-%m-%d %H:%M", &local);
    return text;
  }
  return pValue.AsString();
}

} // namespace kiv
