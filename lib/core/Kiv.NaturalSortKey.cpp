#include "lib/core/Kiv.NaturalSortKey.h"

#include "lib/core/Kiv.StringUtils.h"

namespace kiv {

std::string NaturalSortKey(std::string_view pText) {
  std::string key;
  key.reserve(pText.size() + 8);
  size_t i = 0;
  while (i < pText.size()) {
    char c = pText[i];
    if (c >= '0' && c <= '9') {
      // A digit byte, the run's length without leading zeros, then its digits: runs compare by
      // value, and against any other character as a digit does.
      size_t end = i;
      while (end < pText.size() && pText[end] >= '0' && pText[end] <= '9') ++end;
      size_t start = i;
      while (end - start > 1 && pText[start] == '0') ++start;
      size_t length = end - start;
      key.push_back('0');
      key.push_back(static_cast<char>((length >> 16) & 0xFF));
      key.push_back(static_cast<char>((length >> 8) & 0xFF));
      key.push_back(static_cast<char>(length & 0xFF));
      key.append(pText.substr(start, length));
      i = end;
      continue;
    }
    char32_t code = LowerCaseChar(NextUtf8Char(pText, i));
    // UTF-8 keeps the order of code points.
    if (code < 0x80) {
      key.push_back(static_cast<char>(code));
    } else if (code < 0x800) {
      key.push_back(static_cast<char>(0xC0 | (code >> 6)));
      key.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else if (code < 0x10000) {
      key.push_back(static_cast<char>(0xE0 | (code >> 12)));
      key.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      key.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    } else {
      key.push_back(static_cast<char>(0xF0 | (code >> 18)));
      key.push_back(static_cast<char>(0x80 | ((code >> 12) & 0x3F)));
      key.push_back(static_cast<char>(0x80 | ((code >> 6) & 0x3F)));
      key.push_back(static_cast<char>(0x80 | (code & 0x3F)));
    }
  }
  return key;
}

} // namespace kiv
