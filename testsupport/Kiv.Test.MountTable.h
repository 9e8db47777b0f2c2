// A path as the kernel writes it in a mount table (mounts, mountinfo): blank, tab, line break and
// backslash in octal, so that a test's table of a folder in any TMPDIR reads back as that folder.
#pragma once

#include <cstdio>
#include <string>

namespace kiv::test {

inline std::string MountTablePath(const std::string& pPath) {
  std::string escaped;
  for (char c : pPath)
    if (c == ' ' || c == '\t' || c == '\n' || c == '\\') {
      char octal[5];
      std::snprintf(octal, sizeof octal, "\\%03o", static_cast<unsigned char>(c));
      escaped += octal;
    } else {
      escaped += c;
    }
  return escaped;
}

} // namespace kiv::test
