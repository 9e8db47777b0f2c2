// A link another user planted in a sticky folder that everyone may write, as one may in /tmp: an
// output of the program must not be written through it. Made as root (callers skip otherwise).
#pragma once

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace kiv::test {

constexpr uid_t OtherUser = 65534;

// pFolder is made (sticky, 01777) when missing; the link pFolder/pName names pTarget and belongs
// to OtherUser. Its path, or empty when it cannot be made.
inline std::string PlantOthersLink(const std::string& pFolder, const std::string& pName, const std::string& pTarget) {
  std::error_code error;
  std::filesystem::create_directories(pFolder, error);
  const std::string link = pFolder + "/" + pName;
  ::unlink(link.c_str());
  if (::chmod(pFolder.c_str(), 01777) != 0 || ::symlink(pTarget.c_str(), link.c_str()) != 0 ||
      ::lchown(link.c_str(), OtherUser, OtherUser) != 0)
    return {};
  return link;
}

} // namespace kiv::test
