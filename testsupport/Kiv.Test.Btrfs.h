// A small btrfs volume in a file, mounted by the test (root and mkfs.btrfs needed), for what only
// a file system with its own compression shows; unmounted and gone with the object.
#pragma once

#include "testsupport/Kiv.Test.Run.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <fcntl.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

namespace kiv::test {

class TBtrfsImage {
public:
  TBtrfsImage() : fFolder("kiv-btrfs") {
    if (geteuid() != 0) {
      fWhyNot = "mounting a btrfs image needs root";
      return;
    }
    const std::string image = fFolder.File("volume.img");
    mkdir(fFolder.File("mnt").c_str(), 0755);
    if (SizeFile(image, 64 << 20) && RunProgram({"mkfs.btrfs", "-q", "-M", image}) &&
        RunProgram({"mount", "-o", "loop", image, fFolder.File("mnt")}))
      fMounted = true;
    else
      fWhyNot = "mkfs.btrfs or the loop mount of a btrfs image is not available here";
  }
  ~TBtrfsImage() {
    if (fMounted) umount2(fFolder.File("mnt").c_str(), MNT_DETACH);
  }
  TBtrfsImage(const TBtrfsImage&) = delete;
  TBtrfsImage& operator=(const TBtrfsImage&) = delete;

  bool Mounted() const { return fMounted; }
  const std::string& WhyNot() const { return fWhyNot; }
  std::string At(const std::string& pRelative) const { return fFolder.File("mnt/" + pRelative); }

private:
  static bool SizeFile(const std::string& pPath, off_t pSize) {
    int fd = open(pPath.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0600);
    bool sized = fd >= 0 && ftruncate(fd, pSize) == 0;
    if (fd >= 0) close(fd);
    return sized;
  }
  TTempDir fFolder;
  bool fMounted = false;
  std::string fWhyNot;
};

} // namespace kiv::test
