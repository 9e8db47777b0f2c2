// The folders of the user a test binary runs as lie in its build folder, also when the binary is
// started by hand instead of through CTest: the options the tests save, the debug log on the
// desktop, the data files and the file manager's actions never reach the real user's folders.
// A value below the binary's folder (CTest gives some tests a configuration folder of their own
// there) or outside the user's own home (a script's temporary folder) is kept; any other is
// replaced before main. The trash's volumes are those of an empty mount table.
#include <pwd.h>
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

// Before every other static initialiser of the binary, some of which read these folders.
__attribute__((constructor(101))) void KivTestHomeAtStart() { KivTestHomeBelowTheBinary(); }

} // namespace
