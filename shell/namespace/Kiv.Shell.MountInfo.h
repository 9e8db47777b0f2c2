// The lines of the kernel's mount table (/proc/<pid>/mountinfo) as records: the one reader of
// that format, for the shell namespace's own mount lookups and for the volume table of the IO
// library (Kiv.IO.MountTable.h), which builds on it.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct TMountEntry {
  uint32_t MountId = 0;
  uint32_t ParentId = 0;
  uint32_t Major = 0;
  uint32_t Minor = 0;
  // The folder of the mounted file system that appears at the mount point ("/" for a whole one).
  std::string Root;
  std::string MountPoint;
  std::string MountOptions;
  // The kernel's type name: "ext4", "nfs4", "fuse.sshfs".
  std::string FileSystem;
  std::string Source;
  std::string SuperOptions;

  bool IsReadOnly() const;
};

// Every well-formed line in table order, also mounts that later ones cover; escaped characters
// ("\040") are decoded.
std::vector<TMountEntry> ParseMountInfoLines(std::string_view pText);

// Whether a mount of the file-system type reaches another machine ("cifs", "nfs4", "fuse.sshfs", ...).
bool IsNetworkFileSystemType(std::string_view pType);

} // namespace kiv
