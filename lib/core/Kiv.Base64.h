// Base64 (RFC 4648, with padding, no line breaks) over OpenSSL.
#pragma once

#include <string>
#include <string_view>

namespace kiv {

std::string Base64Encode(std::string_view pBytes);
// False for text that is no padded Base64 (a length that is no multiple of 4, or a foreign
// character); pBytes is then left as it was.
bool Base64Decode(std::string_view pText, std::string& pBytes);

} // namespace kiv
