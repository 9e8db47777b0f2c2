#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"
#include "shell/namespace/Shell_Win32.h"

#include <cstring>

namespace kiv {

namespace {

constexpr size_t kDropFilesHeader = 20;
constexpr size_t kNameOffset = 72;
constexpr size_t kNameChars = 260;

uint32_t ReadUInt32(const std::vector<uint8_t>& pBlock, size_t pAt) {
  uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | pBlock[pAt + static_cast<size_t>(i)];
  return v;
}

void WriteUInt32(std::vector<uint8_t>& pBlock, size_t pAt, uint32_t pValue) {
  for (int i = 0; i < 4; ++i) pBlock[pAt + static_cast<size_t>(i)] = static_cast<uint8_t>(pValue >> (8 * i));
}

// UTF-16 little-endian code units from pAt, up to a zero or pMaxChars.
std::string ReadWide(const std::vector<uint8_t>& pBlock, size_t pAt, size_t pMaxChars, size_t* pEnd = nullptr) {
  std::u16string text;
  size_t i = pAt;
  for (; i + 1 < pBlock.size() && text.size() < pMaxChars; i += 2) {
    char16_t c = static_cast<char16_t>(pBlock[i] | (pBlock[i + 1] << 8));
    if (c == 0) break;
    text += c;
  }
  if (pEnd) *pEnd = i + 2;
  return Utf16ToUtf8(text);
}

// The code points of Windows-1252 from 0x80 to 0x9F; the rest is Latin-1.
constexpr char16_t kCp1252High[32] = {0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x8D,   0x017D, 0x8F,
                                      0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};

} // namespace

std::vector<uint8_t> CreateDropFilesBlock(const std::vector<std::string>& pFiles) {
  std::vector<uint8_t> block(kDropFilesHeader, 0);
  WriteUInt32(block, 0, static_cast<uint32_t>(kDropFilesHeader));
  WriteUInt32(block, 16, 1);
  for (const auto& f : pFiles) {
    for (char16_t c : Utf8ToUtf16(f)) {
      block.push_back(static_cast<uint8_t>(c));
      block.push_back(static_cast<uint8_t>(c >> 8));
    }
    block.insert(block.end(), {0, 0});
  }
  block.insert(block.end(), {0, 0});
  return block;
}

std::vector<std::string> GetFilesFromHDrop(const std::vector<uint8_t>& pBlock) {
  std::vector<std::string> files;
  if (pBlock.size() < kDropFilesHeader) return files;
  size_t at = ReadUInt32(pBlock, 0);
  bool wide = ReadUInt32(pBlock, 16) != 0;
  while (at < pBlock.size()) {
    std::string name;
    if (wide) {
      size_t end = at;
      name = ReadWide(pBlock, at, SIZE_MAX, &end);
      at = end;
    } else {
      size_t end = at;
      while (end < pBlock.size() && pBlock[end] != 0) ++end;
      name.assign(pBlock.begin() + static_cast<std::ptrdiff_t>(at), pBlock.begin() + static_cast<std::ptrdiff_t>(end));
      at = end + 1;
    }
    if (name.empty()) break;
    files.push_back(std::move(name));
  }
  return files;
}

std::vector<std::string> FileGroupDescriptorNamesA(const std::vector<uint8_t>& pBlock) {
  std::vector<std::string> names;
  if (pBlock.size() < 4) return names;
  constexpr size_t size = 332;
  uint32_t count = ReadUInt32(pBlock, 0);
  for (uint32_t i = 0; i < count && 4 + (i + 1) * size <= pBlock.size(); ++i) {
    std::u16string name;
    for (size_t k = 0; k < kNameChars; ++k) {
      uint8_t b = pBlock[4 + i * size + kNameOffset + k];
      if (b == 0) break;
      name += b >= 0x80 && b < 0xA0 ? kCp1252High[b - 0x80] : static_cast<char16_t>(b);
    }
    names.push_back(Utf16ToUtf8(name));
  }
  return names;
}

std::vector<std::string> FileGroupDescriptorNamesW(const std::vector<uint8_t>& pBlock) {
  std::vector<std::string> names;
  if (pBlock.size() < 4) return names;
  constexpr size_t size = 592;
  uint32_t count = ReadUInt32(pBlock, 0);
  for (uint32_t i = 0; i < count && 4 + (i + 1) * size <= pBlock.size(); ++i)
    names.push_back(ReadWide(pBlock, 4 + i * size + kNameOffset, kNameChars));
  return names;
}

std::vector<std::string> LoadResourceStringParts(const std::string& pResource) {
  std::string text = LoadResString(pResource);
  std::vector<std::string> parts;
  if (text.empty()) return parts;
  size_t start = 0;
  for (size_t bar = text.find('|'); bar != std::string::npos; bar = text.find('|', start)) {
    parts.push_back(text.substr(start, bar - start));
    start = bar + 1;
  }
  parts.push_back(text.substr(start));
  return parts;
}

std::string LoadResourceStringPart(const std::string& pResource, size_t pIndex, const std::string& pDefault) {
  std::vector<std::string> parts = LoadResourceStringParts(pResource);
  return pIndex < parts.size() ? parts[pIndex] : pDefault;
}

} // namespace kiv
