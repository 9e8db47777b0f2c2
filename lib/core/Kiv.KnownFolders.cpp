/*
 * Finds the user's desktop, documents or templates folder from the environment, then from
 * user-dirs.dirs, then as a fixed name under the home folder. The first source with a usable value
 * wins. Nothing is cached, so each call looks again, and no step checks that the folder exists.
 */
#include "lib/core/Kiv.KnownFolders.h"

#include "lib/core/Kiv.StringUtils.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>

namespace kiv {

namespace {

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return home;
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  // pw_dir points into buf, so it has to be copied into the returned string before the function
  // ends.
  if (getpwuid_r(getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) return found->pw_dir;
  return {};
}

// A value of user-dirs.dirs: "$HOME/Desktop" or an absolute path, in double quotes.
std::string ExpandUserDirValue(std::string pValue, const std::string& pHome) {
  pValue = Trim(pValue);
  if (pValue.size() >= 2 && pValue.front() == '"' && pValue.back() == '"') pValue = pValue.substr(1, pValue.size() - 2);
  // With pHome "/home/u", "$HOME/Desktop" loses its first 5 characters and becomes
  // "/home/u/Desktop".
  if (pValue.rfind("$HOME", 0) == 0) return pHome + pValue.substr(5);
  if (pValue.rfind("${HOME}", 0) == 0) return pHome + pValue.substr(7);
  return pValue;
}

} // namespace

std::string GetSpecialFolderPath(TSpecialFolder pFolder) {
  struct TNames {
    const char* Key;
    const char* Fallback;
  };
  // Indexed by the value of TSpecialFolder, so the rows must keep the order of its enumerators.
  static constexpr TNames names[] = {
      {"XDG_DESKTOP_DIR", "/Desktop"}, {"XDG_DOCUMENTS_DIR", "/Documents"}, {"XDG_TEMPLATES_DIR", "/Templates"}};
  const char* key = names[static_cast<size_t>(pFolder)].Key;
  const char* fallback = names[static_cast<size_t>(pFolder)].Fallback;
  std::string home = HomeFolder();
  if (const char* env = std::getenv(key); env && *env) return ExpandUserDirValue(env, home);
  const char* config = std::getenv("XDG_CONFIG_HOME");
  std::string configDir = (config && *config) ? std::string(config) : (home.empty() ? "" : home + "/.config");
  if (!configDir.empty()) {
    std::ifstream in(configDir + "/user-dirs.dirs");
    std::string line, prefix = std::string(key) + "=";
    while (std::getline(in, line)) {
      std::string t = Trim(line);
      if (t.rfind(prefix, 0) != 0) continue;
      std::string value = ExpandUserDirValue(t.substr(prefix.size()), home);
      // An empty or relative entry is passed over, and a later line with the same key can still
      // supply the folder.
      if (!value.empty() && value[0] == '/') return value;
    }
  }
  return home.empty() ? std::string() : home + fallback;
}

} // namespace kiv
