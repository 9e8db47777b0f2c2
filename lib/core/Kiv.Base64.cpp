/*
 * Wraps OpenSSL's block functions, sizing each buffer in advance and trimming it to the real
 * length afterwards.
 */
#include "lib/core/Kiv.Base64.h"

#include <openssl/evp.h>

namespace kiv {

std::string Base64Encode(std::string_view pBytes) {
  // The extra byte takes the NUL that EVP_EncodeBlock appends: 4 input bytes need 8 characters, so
  // 9 are allocated and 8 kept.
  std::string out(4 * ((pBytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(pBytes.data()), static_cast<int>(pBytes.size()));
  out.resize(static_cast<size_t>(n));
  return out;
}

bool Base64Decode(std::string_view pText, std::string& pBytes) {
  // The empty check also lets the code below index the last two characters.
  if (pText.empty() || pText.size() % 4 != 0) return false;
  std::string out(pText.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(pText.data()), static_cast<int>(pText.size()));
  if (n < 0) return false;
  // The block decoder counts the bytes the padding stands for.
  size_t padding = (pText.back() == '=') + (pText[pText.size() - 2] == '=');
  // "YWJjZA==" gives n = 6; less 2 for the padding, the 4 bytes of "abcd" remain.
  out.resize(static_cast<size_t>(n) - padding);
  pBytes = std::move(out);
  return true;
}

} // namespace kiv
