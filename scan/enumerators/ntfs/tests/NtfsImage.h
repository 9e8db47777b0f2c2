// NTFS image files for tests: made with mkntfs on a sparse file, filled through an ntfs-3g FUSE
// mount where this machine allows one.
#pragma once

#include "Kiv.Test.TempDir.h"
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

namespace kiv::test {

inline int Run(const std::string& pCommand) { return std::system((pCommand + " >/dev/null 2>&1").c_str()); }

inline bool HaveTool(const char* pName) { return Run(std::string("command -v ") + pName) == 0; }

class TNtfsImage {
public:
  // An empty volume of pMegabytes in a fresh folder; empty Image() when mkntfs is missing.
  explicit TNtfsImage(int pMegabytes = 64, const std::string& pOptions = "") {
    if (!fTemp.Valid()) return;
    fFolder = fTemp.Path();
    std::string image = fFolder + "/volume.img";
    if (!HaveTool("mkntfs")) return;
    if (Run("truncate -s " + std::to_string(pMegabytes) + "M " + image) != 0) return;
    if (Run("mkntfs -F -f -q " + pOptions + " " + image) != 0) return;
    fImage = image;
  }
  ~TNtfsImage() {
    Unmount();
    fTemp.Remove();
  }
  TNtfsImage(const TNtfsImage&) = delete;
  TNtfsImage& operator=(const TNtfsImage&) = delete;

  const std::string& Image() const { return fImage; }
  const std::string& Folder() const { return fFolder; }
  const std::string& MountPoint() const { return fMountPoint; }

  // Mounts the image through ntfs-3g; false (with the reason) where FUSE is not available.
  bool Mount(bool pReadOnly, std::string& pWhyNot) {
    if (fImage.empty()) {
      pWhyNot = "mkntfs is not installed";
      return false;
    }
    if (access("/dev/fuse", R_OK | W_OK) != 0) {
      pWhyNot = "/dev/fuse is not available";
      return false;
    }
    if (!HaveTool("ntfs-3g")) {
      pWhyNot = "ntfs-3g is not installed";
      return false;
    }
    fMountPoint = fFolder + "/mnt";
    std::filesystem::create_directories(fMountPoint);
    if (Run("ntfs-3g " + std::string(pReadOnly ? "-o ro " : "") + fImage + " " + fMountPoint) != 0) {
      pWhyNot = "ntfs-3g could not mount the image (FUSE not permitted here)";
      fMountPoint.clear();
      return false;
    }
    return true;
  }

  void Unmount() {
    if (fMountPoint.empty()) return;
    if (Run("fusermount -u " + fMountPoint) != 0) Run("umount " + fMountPoint);
    fMountPoint.clear();
  }

  static void WriteFile(const std::string& pPath, size_t pSize, char pFill = 'x', bool pRandom = false) {
    std::ofstream out(pPath, std::ios::binary);
    std::string block(4096, pFill);
    unsigned seed = 12345;
    for (size_t done = 0; done < pSize;) {
      size_t n = std::min(block.size(), pSize - done);
      if (pRandom)
        for (size_t i = 0; i < n; ++i) block[i] = static_cast<char>((seed = seed * 1103515245u + 12345u) >> 16);
      out.write(block.data(), static_cast<std::streamsize>(n));
      done += n;
    }
  }

private:
  TTempDir fTemp{"kiv-ntfs", "/tmp"};
  std::string fFolder;
  std::string fImage;
  std::string fMountPoint;
};

} // namespace kiv::test
