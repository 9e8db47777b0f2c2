// The folders of the user a test binary runs as lie in its build folder, also when the binary is
// started by hand instead of through CTest: the options the tests save, the debug log on the
// desktop, the data files and the file manager's actions never reach the real user's folders.
// A value below the binary's folder (CTest gives some tests a configuration folder of their own
// there) or outside the user's own home (a script's temporary folder) is kept; any other is
// replaced before main. The trash's volumes are those of an empty mount table.
// The binary's temporaries go to a folder of its own in $TMPDIR, removed at exit when nothing but
// the program's private temporary folder and Qt's runtime folder is left in it: what a test
// leaves behind stays there under the binary's name, and no run leaves the private folder
// "kiv-<uid>" or a "runtime-<user>" in $TMPDIR.
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

namespace {

void KivTestHomeBelowTheBinary() {
  std::error_code error;
  const std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", error);
  if (error) return;
  const std::string folder = exe.parent_path().string() + "/";
  const std::string home = folder + "test-home";
  std::string userHome;
  if (const passwd* entry = ::getpwuid(::getuid()); entry && entry->pw_dir && *entry->pw_dir)
    userHome = std::filesystem::weakly_canonical(entry->pw_dir, error).string();
  if (error || userHome.empty()) userHome = "/";
  const auto insideUserHome = [&](const std::string& pPath) {
    return userHome == "/" || pPath == userHome || pPath.rfind(userHome + "/", 0) == 0;
  };
  struct TVariable {
    const char* Name;
    std::string Default;
  };
  for (const TVariable& v : {TVariable{"HOME", home}, TVariable{"XDG_CONFIG_HOME", folder + "test-config"},
                             TVariable{"XDG_DATA_HOME", home + "/.local/share"},
                             TVariable{"XDG_CACHE_HOME", home + "/.cache"}}) {
    if (const char* value = std::getenv(v.Name); value && *value) {
      const std::string given = std::filesystem::weakly_canonical(value, error).string();
      if (!error && (given.rfind(folder, 0) == 0 || !insideUserHome(given))) continue;
    }
    std::filesystem::create_directories(v.Default, error);
    ::setenv(v.Name, v.Default.c_str(), 1);
  }
  // The trash's volumes: none unless a test names its own, so that no test (nor a program a test
  // runs) empties the trash of a real volume, nor of another test's volume meanwhile.
  if (const char* value = std::getenv("KIV_TRASH_MOUNTS"); !value || !*value) ::setenv("KIV_TRASH_MOUNTS", "/dev/null", 1);
}

struct TOwnTemporaries {
  pid_t Maker = 0;
  std::string Folder, Runtime;
};
TOwnTemporaries& OwnTemporaries() {
  static TOwnTemporaries* own = new TOwnTemporaries; // read after the statics are destroyed
  return *own;
}

bool OwnPrivateFolder(const std::string& pPath) {
  struct stat info {};
  return ::lstat(pPath.c_str(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & 077) == 0;
}

void KivTestTemporariesOfTheBinary() {
  const char* value = std::getenv("TMPDIR");
  const char* made = std::getenv("KIV_TEST_TMPDIR");
  TOwnTemporaries& own = OwnTemporaries();
  // A child that runs this binary again with the same TMPDIR shares its parent's folder, which the
  // parent removes; a crashing child would leave a folder of its own in it.
  const bool inherited = value && made && std::string(value) == made;
  if (!inherited) {
    std::string base = value && *value == '/' ? value : "/tmp";
    while (base.size() > 1 && base.back() == '/') base.pop_back();
    std::error_code error;
    const std::string name = std::filesystem::read_symlink("/proc/self/exe", error).filename().string();
    std::string pattern = base + "/" + (name.empty() ? std::string("kiv-test") : name) + "-XXXXXX";
    // A TMPDIR this user may not write (another user's, as a child started as that user may get)
    // is kept as it is.
    if (!::mkdtemp(pattern.data())) return;
    own.Maker = ::getpid();
    own.Folder = pattern;
    ::setenv("TMPDIR", own.Folder.c_str(), 1);
    ::setenv("KIV_TEST_TMPDIR", own.Folder.c_str(), 1);
  }
  // Qt's runtime folder must be the user's own; without one (a binary started by hand, or a child
  // started as another user) Qt makes "runtime-<user>" in TMPDIR and leaves it there.
  const char* runtime = std::getenv("XDG_RUNTIME_DIR");
  if (!own.Folder.empty() && (!runtime || !*runtime || !OwnPrivateFolder(runtime))) {
    own.Runtime = own.Folder + "/runtime";
    if (::mkdir(own.Runtime.c_str(), 0700) == 0) ::setenv("XDG_RUNTIME_DIR", own.Runtime.c_str(), 1);
    else own.Runtime.clear();
  }
}

// Before every other static initialiser of the binary, some of which read these folders.
__attribute__((constructor(101))) void KivTestHomeAtStart() {
  KivTestHomeBelowTheBinary();
  KivTestTemporariesOfTheBinary();
}

// After the static destructors (options are saved as the program's statics go), in the process
// that made the folder, not in a forked child that ends through exit().
__attribute__((destructor(101))) void KivTestTemporariesAtExit() {
  const TOwnTemporaries& own = OwnTemporaries();
  if (own.Folder.empty() || own.Maker != ::getpid()) return;
  std::error_code error;
  if (!own.Runtime.empty()) std::filesystem::remove_all(own.Runtime, error);
  ::rmdir((own.Folder + "/kiv-" + std::to_string(::geteuid())).c_str());
  ::rmdir(own.Folder.c_str());
}

} // namespace
