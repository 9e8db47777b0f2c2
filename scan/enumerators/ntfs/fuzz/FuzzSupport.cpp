// The two helpers of the program's core that the record parser calls, for the fuzzer binary,
// which is built from the parser's sources alone.
#include <cstdint>
#include <string>
#include <string_view>

namespace kiv {

std::string Utf16ToUtf8(std::u16string_view pText) {
  std::string out;
  for (size_t i = 0; i < pText.size(); ++i) {
    char32_t u = pText[i];
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < pText.size() && pText[i + 1] >= 0xDC00 && pText[i + 1] <= 0xDFFF)
      u = 0x10000 + ((u - 0xD800) << 10) + (pText[++i] - 0xDC00);
    else if (u >= 0xD800 && u <= 0xDFFF)
      u = 0xFFFD;
    if (u < 0x80) {
      out += static_cast<char>(u);
    } else if (u < 0x800) {
      out += static_cast<char>(0xC0 | (u >> 6));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else if (u < 0x10000) {
      out += static_cast<char>(0xE0 | (u >> 12));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (u >> 18));
      out += static_cast<char>(0x80 | ((u >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (u & 0x3F));
    }
  }
  return out;
}

bool IsCloudReparseTag(uint32_t pTag) noexcept { return (pTag & 0xFFFF0FFFu) == 0x9000001Au || pTag == 0x80000021u; }

} // namespace kiv
