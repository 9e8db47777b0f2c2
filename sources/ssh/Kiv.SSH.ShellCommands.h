// The commands the program runs on a Unix host's shell, built so that the shell sees every path
// exactly as it is: each operand in single quotes (a quote inside as '\''), "--" before the
// operands, and listings separated by NUL bytes, which no name can hold.
#pragma once

#include "sources/ssh/Kiv.SSH.Communicator.h"

#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class TUnixShellCommands {
public:
  TUnixShellCommands() = delete;

  // 'text' with every ' written as '\''.
  static std::string Quote(std::string_view pText);
  // "md5sum -- 'path'" or "sha256sum -- 'path'".
  static std::string HashCommand(bool pSha256, std::string_view pPath);
  // The digest at the start of a hash program's answer; empty when there is none.
  static std::string ParseHash(std::string_view pOutput, bool pSha256);
  // Lists one folder's entries, NUL-separated, with GNU find.
  static std::string ListCommand(std::string_view pPath);
  // Lists one folder's entries with GNU stat (pStat: its name on the host) for hosts without GNU
  // find, in the same form: the shell's own patterns find the names, stat prints them as they are.
  static std::string StatListCommand(std::string_view pStat, std::string_view pPath);
  // The entries of either listing; "." and ".." left out.
  static std::vector<TSSHDirectoryEntry> ParseListing(std::string_view pOutput);
  // "cd -- 'folder' && rm -rf -- 'name'" on one line: nothing is removed when the folder is not there.
  static std::string DeleteCommand(std::string_view pFolder, std::string_view pName);
  // Free and total space and block size of the file system holding the path.
  static std::string VolumeCommand(std::string_view pStat, std::string_view pPath);
  static bool ParseVolume(std::string_view pOutput, uint64_t& pFree, uint64_t& pTotal, uint64_t& pBlockSize);
};

} // namespace kiv
