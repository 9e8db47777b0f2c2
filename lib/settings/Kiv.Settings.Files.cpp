#include "lib/settings/Kiv.Settings.Files.h"

#include "lib/core/Kiv.Files.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.Shell.Services.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace kiv::settings_files {

namespace {

[[noreturn]] void RaiseErrno(int pErrno, const std::string& pPath) { throw EOSError::FromErrno(pErrno, pPath); }

class TFd {
public:
  explicit TFd(int pFd) noexcept : fFd(pFd) {}
  TFd(const TFd&) = delete;
  TFd& operator=(const TFd&) = delete;
  ~TFd() {
    if (fFd >= 0) ::close(fFd);
  }
  int Get() const noexcept { return fFd; }
  int Release() noexcept { return std::exchange(fFd, -1); }

private:
  int fFd;
};

std::string EnvOr(const char* pName, const std::string& pFallback) {
  const char* v = std::getenv(pName);
  return (v && *v == '/') ? std::string(v) : pFallback;
}

std::string WithoutTrailingDelimiter(std::string s) {
  while (s.size() > 1 && s.back() == '/') s.pop_back();
  return s;
}

bool IsFolder(const std::string& pPath) {
  struct stat st {};
  return !pPath.empty() && ::stat(pPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

} // namespace

void CreatePrivateFolder(const std::string& pFolder) {
  std::string folder = WithoutTrailingDelimiter(pFolder);
  if (folder.empty() || IsFolder(folder)) return;
  size_t slash = folder.rfind('/');
  if (slash != std::string::npos && slash > 0) CreatePrivateFolder(folder.substr(0, slash));
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) RaiseErrno(errno, folder);
  if (!IsFolder(folder)) RaiseErrno(ENOTDIR, folder);
}

std::string ExtractFilePath(std::string_view pPath) {
  size_t slash = pPath.rfind('/');
  return slash == std::string_view::npos ? std::string() : std::string(pPath.substr(0, slash + 1));
}

std::string ExtractFileName(std::string_view pPath) {
  size_t slash = pPath.rfind('/');
  return std::string(slash == std::string_view::npos ? pPath : pPath.substr(slash + 1));
}

std::string ExtractFileExt(std::string_view pPath) {
  std::string name = ExtractFileName(pPath);
  size_t dot = name.rfind('.');
  return (dot == std::string::npos || dot == 0) ? std::string() : name.substr(dot);
}

std::string IncludeTrailingDelimiter(std::string_view pPath) {
  std::string s(pPath);
  if (s.empty() || s.back() != '/') s += '/';
  return s;
}

void WriteFileAtomically(const std::string& pPath, std::string_view pData, uint32_t pNewFileMode) {
  TOutputFile out(pPath, false, static_cast<mode_t>(pNewFileMode));
  out.Write(pData);
  out.Commit();
}

std::string ReadWholeFile(const std::string& pPath, size_t pMaxBytes) {
  TFd fd(::open(pPath.c_str(), O_RDONLY | O_CLOEXEC));
  if (fd.Get() < 0) RaiseErrno(errno, pPath);
  return ReadWholeDescriptor(fd.Get(), pPath, pMaxBytes);
}

std::string ReadWholeDescriptor(int pFd, const std::string& pPath, size_t pMaxBytes) {
  struct stat st {};
  if (::fstat(pFd, &st) != 0) RaiseErrno(errno, pPath);
  if (S_ISDIR(st.st_mode)) RaiseErrno(EISDIR, pPath);
  auto tooLarge = [&] {
    throw EInOutError("The file is larger than " + std::to_string(pMaxBytes) + " bytes: " + pPath);
  };
  if (static_cast<uint64_t>(st.st_size) > pMaxBytes) tooLarge();
  std::string data;
  data.resize(static_cast<size_t>(st.st_size));
  size_t used = 0;
  for (;;) {
    if (used == data.size()) {
      if (data.size() >= pMaxBytes + 1) tooLarge();
      data.resize(std::min(pMaxBytes + 1, data.size() + 65536));
    }
    ssize_t n = ::pread(pFd, data.data() + used, data.size() - used, static_cast<off_t>(used));
    if (n < 0) {
      if (errno == EINTR) continue;
      RaiseErrno(errno, pPath);
    }
    if (n == 0) break;
    used += static_cast<size_t>(n);
  }
  if (used > pMaxBytes) tooLarge();
  data.resize(used);
  return data;
}

int64_t FileChangeTime(const std::string& pPath) {
  struct stat st {};
  if (::stat(pPath.c_str(), &st) != 0) return 0;
  return static_cast<int64_t>(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec;
}

std::string GetUniqueFileName(const std::string& pPath) {
  struct stat st {};
  if (::lstat(pPath.c_str(), &st) != 0) return pPath;
  std::string ext = ExtractFileExt(pPath);
  std::string stem = pPath.substr(0, pPath.size() - ext.size());
  for (int i = 1;; ++i) {
    std::string candidate = stem + " (" + std::to_string(i) + ")" + ext;
    if (::lstat(candidate.c_str(), &st) != 0) return candidate;
  }
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  if (home && *home) return WithoutTrailingDelimiter(home);
  if (passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return "/";
}

std::string UserConfigHome() { return WithoutTrailingDelimiter(EnvOr("XDG_CONFIG_HOME", HomeFolder() + "/.config")); }
std::string UserDataHome() { return WithoutTrailingDelimiter(EnvOr("XDG_DATA_HOME", HomeFolder() + "/.local/share")); }
std::string SystemTempFolder() { return TKivFile::SystemTempFolder(); }

std::string AppDataPath(bool pCreate) {
  std::string path = UserConfigHome() + "/Kiv Software/";
  std::string title = GetApplicationTitle();
  if (!title.empty()) path += title + "/";
  if (pCreate) CreatePrivateFolder(path);
  return path;
}

std::string MachineOptionsFile(const std::string& pFileName) {
  if (pFileName.empty()) return {};
  const char* value = std::getenv("XDG_CONFIG_DIRS");
  std::string_view dirs = value && *value ? std::string_view(value) : std::string_view("/etc/xdg");
  std::string title = GetApplicationTitle();
  while (!dirs.empty()) {
    size_t colon = dirs.find(':');
    std::string_view dir = dirs.substr(0, colon);
    dirs = colon == std::string_view::npos ? std::string_view() : dirs.substr(colon + 1);
    // Relative entries are invalid by the base-directory rules and are ignored.
    if (dir.empty() || dir.front() != '/') continue;
    std::string candidate = WithoutTrailingDelimiter(std::string(dir)) + "/Kiv Software/";
    if (!title.empty()) candidate += title + "/";
    candidate += pFileName;
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode)) return candidate;
  }
  return {};
}

namespace {
std::vector<std::pair<std::string, std::string>> SpecialFolders() {
  std::vector<std::pair<std::string, std::string>> folders = {{HomeFolder(), "%SF_PROFILE%"},
                                                              {WithoutTrailingDelimiter(GetDocumentsFolder()), "%SF_PERSONAL%"},
                                                              {UserConfigHome(), "%SF_APPDATA%"},
                                                              {UserDataHome(), "%SF_LOCAL_APPDATA%"}};
  std::stable_sort(folders.begin(), folders.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  return folders;
}
} // namespace

std::string NormalizeSpecialFolder(const std::string& pPath) {
  if (pPath.empty()) return pPath;
  for (const auto& [folder, placeholder] : SpecialFolders()) {
    if (folder.size() < 2 || pPath.compare(0, folder.size(), folder) != 0) continue;
    if (pPath.size() == folder.size() || pPath[folder.size()] == '/') return placeholder + pPath.substr(folder.size());
  }
  return pPath;
}

std::string ExpandSpecialFolder(const std::string& pPath) {
  std::string result = pPath;
  for (const auto& [folder, placeholder] : SpecialFolders()) {
    size_t pos = 0;
    while ((pos = result.find(placeholder, pos)) != std::string::npos) {
      result.replace(pos, placeholder.size(), folder);
      pos += folder.size();
    }
  }
  return result;
}

} // namespace kiv::settings_files
