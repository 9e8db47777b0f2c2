// Text of a test's expectations about paths in any TMPDIR: lengths in UTF-16 units and in
// characters, and a path that a page may show cut short.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace kiv::test {

// The length of UTF-8 text in UTF-16 units, the units path lengths are counted in.
inline size_t Utf16Units(std::string_view pUtf8) {
  size_t units = 0;
  for (unsigned char c : pUtf8) {
    if ((c & 0xC0) == 0x80) continue; // a continuation byte
    units += c >= 0xF0 ? 2 : 1;       // four bytes: a surrogate pair
  }
  return units;
}

// The characters of UTF-8 text, as SQLite's LENGTH() counts them.
inline size_t CodePoints(std::string_view pUtf8) {
  size_t count = 0;
  for (unsigned char c : pUtf8) count += (c & 0xC0) != 0x80;
  return count;
}

// Whether pText shows pPath whole, or, where a line is too short for it, its start up to an
// ellipsis ("…") at the line's end.
inline bool ShowsPath(const std::string& pText, const std::string& pPath) {
  if (pText.find(pPath) != std::string::npos) return true;
  const std::string ellipsis = "\xE2\x80\xA6";
  for (size_t at = pText.find(ellipsis); at != std::string::npos; at = pText.find(ellipsis, at + 1)) {
    size_t line = pText.rfind('\n', at);
    line = line == std::string::npos ? 0 : line + 1;
    const size_t start = pText.find(pPath.substr(0, 8), line);
    if (start >= at) continue;
    const std::string shown = pText.substr(start, at - start);
    if (pPath.compare(0, shown.size(), shown) == 0) return true;
  }
  return false;
}

} // namespace kiv::test
