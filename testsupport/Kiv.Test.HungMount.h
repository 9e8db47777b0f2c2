// A FUSE mount whose server never answers (root and /dev/fuse needed): every access to it waits
// until the test closes the connection, as on a dead network mount; what reads only the mount
// table sees its type. Gone with the object.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <utility>

namespace kiv::test {

class THungMount {
public:
  THungMount(const std::string& pPath, const char* pType) : fPath(pPath) {
    std::filesystem::create_directories(fPath);
    fFuse = open("/dev/fuse", O_RDWR | O_CLOEXEC);
    if (fFuse < 0) return;
    const std::string options = "fd=" + std::to_string(fFuse) + ",rootmode=40000,user_id=0,group_id=0";
    fMounted = mount("kivhang", fPath.c_str(), pType, MS_NOSUID | MS_NODEV, options.c_str()) == 0;
    if (!fMounted) Release();
  }
  ~THungMount() { Release(); }
  // The connection closes: what waits on the mount fails at once, and the mount goes.
  void Release() {
    if (fFuse >= 0) ::close(std::exchange(fFuse, -1));
    if (std::exchange(fMounted, false)) umount2(fPath.c_str(), MNT_DETACH);
  }
  bool Mounted() const { return fMounted; }

private:
  std::string fPath;
  int fFuse = -1;
  bool fMounted = false;
};

} // namespace kiv::test
