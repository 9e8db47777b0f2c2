// A local path as URLs and trash info files write it: every byte but the unreserved ones and "/"
// as %XX, so that a TMPDIR with blanks or letters outside ASCII gives the expected text too.
#pragma once

#include <cstdio>
#include <string>

namespace kiv::test {

inline std::string PercentEncodedPath(const std::string& pPath) {
  std::string encoded;
  for (unsigned char c : pPath) {
    const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' ||
                            c == '.' || c == '_' || c == '~' || c == '/';
    if (unreserved) {
      encoded += static_cast<char>(c);
    } else {
      char escape[4];
      std::snprintf(escape, sizeof escape, "%%%02X", c);
      encoded += escape;
    }
  }
  return encoded;
}

inline std::string FileUrl(const std::string& pPath) { return "file://" + PercentEncodedPath(pPath); }

} // namespace kiv::test
