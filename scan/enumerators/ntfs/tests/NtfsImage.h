// NTFS image files for tests: made with mkntfs on a sparse file, filled through an ntfs-3g FUSE
// mount where this machine allows one.
#pragma once

#include "testsupport/Kiv.Test.TempDir.h"
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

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
    // The driver runs in the foreground as this process's child, so that the unmount can wait for it
    // to end: a detached driver could outlive the test (a loaded CI run met one still running minutes
    // later).
    // Made before the fork: the child of a threaded process must not allocate.
    const char* options = pReadOnly ? "ro,no_detach" : "no_detach";
    fDriver = fork();
    if (fDriver == 0) {
      int null = open("/dev/null", O_WRONLY);
      dup2(null, STDOUT_FILENO);
      dup2(null, STDERR_FILENO);
      execlp("ntfs-3g", "ntfs-3g", "-o", options, fImage.c_str(), fMountPoint.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    if (fDriver > 0 && WaitForMount()) return true;
    pWhyNot = "ntfs-3g could not mount the image (FUSE not permitted here)";
    Unmount();
    return false;
  }

  void Unmount() {
    if (fMountPoint.empty()) return;
    if (Mounted() && Run("fusermount -u " + fMountPoint) != 0 && Run("umount " + fMountPoint) != 0)
      Run("fusermount -u -z " + fMountPoint);
    fMountPoint.clear();
    if (fDriver <= 0) return;
    bool ended = WaitForDriver(std::chrono::seconds(20));
    if (!ended) {
      kill(fDriver, SIGKILL);
      waitpid(fDriver, nullptr, 0);
    }
    fDriver = -1;
    EXPECT_TRUE(ended) << "ntfs-3g did not end within 20 s of its unmount";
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
  // A mount point's device differs from its parent folder's once a file system is mounted on it.
  bool Mounted() const {
    struct stat point{}, parent{};
    return stat(fMountPoint.c_str(), &point) == 0 && stat(fFolder.c_str(), &parent) == 0 && point.st_dev != parent.st_dev;
  }

  bool WaitForMount() {
    for (auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30); std::chrono::steady_clock::now() < until;) {
      if (Mounted()) return true;
      if (waitpid(fDriver, nullptr, WNOHANG) == fDriver) {
        fDriver = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  bool WaitForDriver(std::chrono::seconds pFor) {
    for (auto until = std::chrono::steady_clock::now() + pFor; std::chrono::steady_clock::now() < until;) {
      if (waitpid(fDriver, nullptr, WNOHANG) == fDriver) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }

  TTempDir fTemp{"kiv-ntfs", "/tmp"};
  std::string fFolder;
  std::string fImage;
  std::string fMountPoint;
  pid_t fDriver = -1;
};

} // namespace kiv::test
