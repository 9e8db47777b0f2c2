// Version resources of PE files (programs and libraries built for Windows), read by our own
// parser: the VS_VERSIONINFO block of the file's RT_VERSION resource and the queries made of it.
// All input is treated as untrusted: every offset and length is checked against its bounds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct TFixedFileInfo {
  uint32_t Signature = 0, StrucVersion = 0, FileVersionMS = 0, FileVersionLS = 0, ProductVersionMS = 0,
           ProductVersionLS = 0, FileFlagsMask = 0, FileFlags = 0, FileOS = 0, FileType = 0, FileSubtype = 0,
           FileDateMS = 0, FileDateLS = 0;
};

class TVersionResource {
public:
  // Reads the version block of the file. False when the file is not a PE image or has no version
  // resource; EOSError when the file cannot be opened or read.
  static bool ReadFromFile(std::string_view pPath, TVersionResource& pResource);
  // Parses a raw version block; false when it is not one.
  bool Load(std::vector<uint8_t> pBlock);

  // Value of a sub-block path ("\", "\VarFileInfo\Translation", "\StringFileInfo\040904B0\X");
  // keys compare ignoring case. False when the path does not exist.
  bool QueryValue(std::string_view pSubBlock, std::vector<uint8_t>& pValue, bool& pIsText) const;
  bool QueryString(std::string_view pSubBlock, std::string& pValue) const;
  // The first entry of the translation table: language (low word) and code page (high word).
  bool QueryTranslation(uint16_t& pLanguage, uint16_t& pCodePage) const;
  bool QueryFixedFileInfo(TFixedFileInfo& pInfo) const;

private:
  struct TNode {
    std::string Key;
    size_t ValueOffset = 0, ValueSize = 0;
    bool IsText = false;
    std::vector<TNode> Children;
  };
  bool ParseNode(size_t pOffset, size_t pEnd, int pDepth, TNode& pNode) const;

  std::vector<uint8_t> fBlock;
  TNode fRoot;
};

} // namespace kiv
