// A tree's manifest for tests of file operations: every entry below a folder with its type, size,
// SHA-256 of the content (files), link count and link target, keyed by the path relative to the
// folder. Two manifests that compare equal mean nothing was lost, added or changed.
#pragma once

#include "Kiv.HashUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>

namespace kiv::test {

using TManifest = std::map<std::string, std::string>;

inline std::string ManifestEntry(const std::string& pPath) {
  struct stat info {};
  if (lstat(pPath.c_str(), &info) != 0) return "missing";
  std::string entry;
  if (S_ISREG(info.st_mode)) {
    entry = "file " + std::to_string(info.st_size) + " " + TSHA256::Calculate(pPath, false);
  } else if (S_ISDIR(info.st_mode)) {
    entry = "folder";
  } else if (S_ISLNK(info.st_mode)) {
    std::error_code error;
    entry = "link -> " + std::filesystem::read_symlink(pPath, error).string();
  } else {
    entry = "special " + std::to_string(info.st_mode & S_IFMT);
  }
  return entry + " links " + std::to_string(info.st_nlink);
}

// pRoot itself is not listed; a missing pRoot gives an empty manifest.
inline TManifest Manifest(const std::string& pRoot) {
  TManifest manifest;
  std::error_code error;
  for (auto it = std::filesystem::recursive_directory_iterator(pRoot, error); !error && it != std::filesystem::recursive_directory_iterator();
       it.increment(error)) {
    const std::string path = it->path().string();
    manifest[std::filesystem::relative(it->path(), pRoot).string()] = ManifestEntry(path);
  }
  return manifest;
}

// The entries of pManifest with pPrefix put in front of their paths: what a tree looks like
// below another folder.
inline TManifest Below(const TManifest& pManifest, const std::string& pPrefix) {
  TManifest moved;
  for (const auto& [path, entry] : pManifest) moved[pPrefix + "/" + path] = entry;
  return moved;
}

} // namespace kiv::test
