// The temporary folder of a test: a fresh folder in $TMPDIR, removed with everything in it when
// the object goes (also when an assertion ends the test early), whatever permissions the test
// left on what it made.
#pragma once

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kiv::test {

// Whether every folder from / down to pPath lets other users pass: a test whose unprivileged
// child must reach its tree makes it in /tmp when the temporary folder is private (0700, as CI
// gives each run).
inline bool OthersMayPass(const std::filesystem::path& pPath) {
  for (std::filesystem::path p = pPath;; p = p.parent_path()) {
    struct stat info {};
    if (stat(p.c_str(), &info) != 0 || (info.st_mode & S_IXOTH) == 0) return false;
    if (p == p.parent_path()) return true;
  }
}

// For a child that is about to run this program as another user: the sanitizers' suppression
// files named in their options are copied into pFolder (which that user reaches) and the options
// name the copies, since a sanitizer that cannot read its suppressions ends the program at start.
inline void ShareSanitizerSuppressions(const std::string& pFolder) {
  for (const char* variable : {"ASAN_OPTIONS", "LSAN_OPTIONS", "TSAN_OPTIONS", "UBSAN_OPTIONS"}) {
    const char* value = std::getenv(variable);
    if (!value) continue;
    std::string options = value;
    const std::string key = "suppressions=";
    size_t at = options.rfind(key, 0) == 0 ? 0 : options.find(":" + key);
    if (at == std::string::npos) continue;
    size_t start = at + (at == 0 ? 0 : 1) + key.size(), end = options.find(':', start);
    std::string source = options.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string copy = pFolder + "/" + variable + ".supp";
    std::error_code error;
    std::filesystem::copy_file(source, copy, std::filesystem::copy_options::overwrite_existing, error);
    if (error) continue;
    chmod(copy.c_str(), 0644);
    options.replace(start, source.size(), copy);
    setenv(variable, options.c_str(), 1);
  }
}

// For a child that is about to run as another user: a folder of that user's own in pFolder (which
// that user reaches), with a runtime folder in it, both made here while still root. The child
// calls UseFoldersOf before it runs its code: its TMPDIR and Qt's runtime folder are then the
// test's, removed with pFolder, and Qt, which refuses a runtime folder of another user, makes no
// "runtime-<user>" in the system's temporary folder.
inline std::string FoldersForUser(const std::string& pFolder, uid_t pUid, gid_t pGid) {
  const std::string own = pFolder + "/user-" + std::to_string(pUid);
  for (const std::string& folder : {own, own + "/runtime"})
    if (mkdir(folder.c_str(), 0700) != 0 || chown(folder.c_str(), pUid, pGid) != 0) return {};
  return own;
}
inline void UseFoldersOf(const std::string& pOwn) {
  if (pOwn.empty()) return;
  setenv("TMPDIR", pOwn.c_str(), 1);
  setenv("XDG_RUNTIME_DIR", (pOwn + "/runtime").c_str(), 1);
}

class TTempDir {
public:
  // pPrefix names the folder ("<prefix>-XXXXXX"); pBelow is the folder to make it in, by default
  // the system's temporary folder as it is now.
  explicit TTempDir(std::string_view pPrefix = "kiv-test", const std::string& pBelow = {}) {
    std::string below = pBelow.empty() ? std::filesystem::temp_directory_path().string() : pBelow;
    while (below.size() > 1 && below.back() == '/') below.pop_back();
    std::string pattern = below + "/" + std::string(pPrefix) + "-XXXXXX";
    if (char* p = mkdtemp(pattern.data())) fPath = p;
  }
  ~TTempDir() { Remove(); }
  TTempDir(const TTempDir&) = delete;
  TTempDir& operator=(const TTempDir&) = delete;
  TTempDir(TTempDir&& pOther) noexcept : fPath(std::exchange(pOther.fPath, {})) {}
  TTempDir& operator=(TTempDir&& pOther) noexcept {
    if (this != &pOther) {
      Remove();
      fPath = std::exchange(pOther.fPath, {});
    }
    return *this;
  }

  // Empty when no folder could be made.
  const std::string& Path() const { return fPath; }
  bool Valid() const { return !fPath.empty(); }
  std::string File(std::string_view pName) const { return fPath + "/" + std::string(pName); }
  std::string Write(std::string_view pName, std::string_view pContent) const {
    std::string path = File(pName);
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::ofstream(path, std::ios::binary).write(pContent.data(), static_cast<std::streamsize>(pContent.size()));
    return path;
  }

  // Removes the folder now; the object then holds none.
  void Remove() {
    if (fPath.empty()) return;
    RemoveTree(fPath);
    fPath.clear();
  }

  // Removes pPath and everything below it: by descriptor, so that trees deeper than PATH_MAX go
  // too; folders a test made unreadable or unwritable are given back to their owner first, and
  // symbolic links are removed, never followed.
  static void RemoveTree(const std::string& pPath) { RemoveAt(AT_FDCWD, pPath.c_str()); }

private:
  static void RemoveAt(int pDir, const char* pName) {
    int fd = openat(pDir, pName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == EACCES && fchmodat(pDir, pName, 0700, 0) == 0)
      fd = openat(pDir, pName, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
      unlinkat(pDir, pName, 0);
      return;
    }
    fchmod(fd, 0700);
    std::vector<std::string> names;
    if (int copy = dup(fd); copy >= 0) {
      if (DIR* dir = fdopendir(copy)) {
        while (dirent* e = readdir(dir))
          if (std::strcmp(e->d_name, ".") != 0 && std::strcmp(e->d_name, "..") != 0) names.push_back(e->d_name);
        closedir(dir);
      } else {
        close(copy);
      }
    }
    for (const std::string& name : names) RemoveAt(fd, name.c_str());
    close(fd);
    unlinkat(pDir, pName, AT_REMOVEDIR);
  }

  std::string fPath;
};

} // namespace kiv::test
