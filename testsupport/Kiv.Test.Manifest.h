// Manifests of real trees for file-operation tests (every entry by lstat alone: type, size,
// SHA-256 of regular files, link count, a link's text, a node's numbers; FIFOs and devices are
// never opened), and mounts a test makes and always takes down again.
#pragma once

#include "lib/core/Kiv.HashUtils.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace kiv::test {

// Relative path -> "file <size> <sha256> links <n>", "link <text> links <n>", "fifo links <n>",
// "socket …", "char <major>:<minor> …", "block …", "folder".
using TManifest = std::map<std::string, std::string>;

inline std::string ManifestLine(const std::string& pPath) {
  struct stat st {};
  if (lstat(pPath.c_str(), &st) != 0) return "missing";
  std::string line;
  if (S_ISDIR(st.st_mode)) return "folder";
  if (S_ISREG(st.st_mode))
    line = "file " + std::to_string(st.st_size) + " " + TSHA256::Calculate(pPath, false);
  else if (S_ISLNK(st.st_mode))
    line = "link " + std::filesystem::read_symlink(pPath).string();
  else if (S_ISFIFO(st.st_mode))
    line = "fifo";
  else if (S_ISSOCK(st.st_mode))
    line = "socket";
  else
    line = std::string(S_ISCHR(st.st_mode) ? "char " : "block ") + std::to_string(major(st.st_rdev)) + ":" +
           std::to_string(minor(st.st_rdev));
  return line + " links " + std::to_string(st.st_nlink);
}

inline void CollectManifest(const std::string& pRoot, const std::string& pRelative, TManifest& pManifest) {
  const std::string folder = pRelative.empty() ? pRoot : pRoot + "/" + pRelative;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) {
    const std::string name = entry.path().filename();
    const std::string relative = pRelative.empty() ? name : pRelative + "/" + name;
    const std::string line = ManifestLine(pRoot + "/" + relative);
    pManifest[relative] = line;
    if (line == "folder") CollectManifest(pRoot, relative, pManifest);
  }
}

// pRoot itself is not listed; a missing pRoot gives an empty manifest.
inline TManifest ManifestOf(const std::string& pRoot) {
  TManifest manifest;
  struct stat st {};
  if (lstat(pRoot.c_str(), &st) == 0) CollectManifest(pRoot, {}, manifest);
  return manifest;
}

// The entries of pManifest with pPrefix put in front of their paths: what a tree looks like
// below another folder.
inline TManifest Below(const TManifest& pManifest, const std::string& pPrefix) {
  TManifest moved;
  for (const auto& [path, line] : pManifest) moved[pPrefix + "/" + path] = line;
  return moved;
}

// The lines alone, sorted: what a tree holds whatever the names.
inline std::multiset<std::string> ContentsOf(const TManifest& pManifest) {
  std::multiset<std::string> contents;
  for (const auto& [path, line] : pManifest) contents.insert(line);
  return contents;
}

inline bool MakeSocket(const std::string& pPath) {
  // A socket's address holds 107 bytes: a longer path (a long TMPDIR) is reached through the
  // descriptor of its folder.
  const std::filesystem::path path(pPath);
  const int folder = open(path.parent_path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (folder < 0) return false;
  const std::string address_path = "/proc/self/fd/" + std::to_string(folder) + "/" + path.filename().string();
  int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address {};
  address.sun_family = AF_UNIX;
  bool made = false;
  if (fd >= 0 && address_path.size() < sizeof address.sun_path) {
    std::strcpy(address.sun_path, address_path.c_str());
    made = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  if (fd >= 0) close(fd);
  close(folder);
  return made;
}

// Mounts made by one test (root only), taken down in reverse order when it goes.
class TMounts {
public:
  TMounts() = default;
  TMounts(const TMounts&) = delete;
  TMounts& operator=(const TMounts&) = delete;
  ~TMounts() {
    for (auto it = fMounts.rbegin(); it != fMounts.rend(); ++it) umount2(it->c_str(), MNT_DETACH);
  }
  bool Tmpfs(const std::string& pAt, const std::string& pSize) {
    std::filesystem::create_directories(pAt);
    if (mount("tmpfs", pAt.c_str(), "tmpfs", 0, ("size=" + pSize).c_str()) != 0) return false;
    fMounts.push_back(pAt);
    return true;
  }
  // pFolder seen read-only at pAt: nothing can be made or removed there.
  bool BindReadOnly(const std::string& pFolder, const std::string& pAt) {
    std::filesystem::create_directories(pAt);
    if (mount(pFolder.c_str(), pAt.c_str(), nullptr, MS_BIND, nullptr) != 0) return false;
    fMounts.push_back(pAt);
    return mount(nullptr, pAt.c_str(), nullptr, MS_REMOUNT | MS_BIND | MS_RDONLY, nullptr) == 0;
  }

private:
  std::vector<std::string> fMounts;
};

} // namespace kiv::test
