// The folders of the user a test binary runs as lie in its build folder, also when the binary is
// started by hand instead of through CTest: the options the tests save, the debug log on the
// desktop, the data files and the file manager's actions never reach the real user's folders.
// A value below the binary's folder (CTest gives some tests a configuration folder of their own
// there) is kept; any other is replaced before main.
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
  struct TVariable {
    const char* Name;
    std::string Default;
  };
  for (const TVariable& v : {TVariable{"HOME", home}, TVariable{"XDG_CONFIG_HOME", folder + "test-config"},
                             TVariable{"XDG_DATA_HOME", home + "/.local/share"},
                             TVariable{"XDG_CACHE_HOME", home + "/.cache"}}) {
    if (const char* value = std::getenv(v.Name); value && *value) {
      const std::string given = std::filesystem::weakly_canonical(value, error).string();
      if (!error && given.rfind(folder, 0) == 0) continue;
    }
    std::filesystem::create_directories(v.Default, error);
    ::setenv(v.Name, v.Default.c_str(), 1);
  }
}

// Before every other static initialiser of the binary, some of which read these folders.
__attribute__((constructor(101))) void KivTestHomeAtStart() { KivTestHomeBelowTheBinary(); }

} // namespace
