/*
 * Finds the version resource inside a Windows PE file by reading the file's bytes, without any
 * Windows API, and answers queries on it. ReadFromFile opens the file, lets TImage walk from the
 * headers through the resource directory to the raw version block, and hands that block to Load.
 * Load parses it into a tree of nodes whose offsets point into fBlock, and the Query methods walk
 * that tree. Data of an unexpected shape is reported as false, while read errors from the
 * operating system raise EOSError.
 */
#include "lib/core/Kiv.VersionResource.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/core/Kiv.StringUtils.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace kiv {

namespace {

constexpr uint32_t RtVersion = 16;
// The block size comes from the file, so this caps the allocation at 1 MiB.
constexpr size_t MaxVersionBlock = 1 << 20;
// Bounds the recursion of ParseNode; the root has depth 0.
constexpr int MaxDepth = 8;

// Closes the descriptor on every way out, including exceptions thrown by ReadAt. A copy would
// close it twice, so users borrow the number through Get().
class TFd {
public:
  explicit TFd(int fd) : fFd(fd) {}
  ~TFd() {
    if (fFd >= 0) close(fFd);
  }
  int Get() const { return fFd; }

private:
  int fFd;
};

// Assembles little-endian values byte by byte, which works at unaligned addresses and on any host
// byte order.
uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) {
  return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Reads exactly pSize bytes at pOffset; false when the file is shorter.
bool ReadAt(int fd, uint64_t pOffset, void* pBuffer, size_t pSize, std::string_view pPath) {
  // pread may deliver fewer bytes than asked, so the loop continues from what has arrived. A size
  // of 0 succeeds without reading.
  size_t got = 0;
  while (got < pSize) {
    ssize_t n = pread(fd, static_cast<uint8_t*>(pBuffer) + got, pSize - got, static_cast<off_t>(pOffset + got));
    if (n < 0) {
      if (errno == EINTR) continue;
      throw EOSError::FromErrno(errno, pPath);
    }
    if (n == 0) return false;
    got += static_cast<size_t>(n);
  }
  return true;
}

struct TSection {
  uint32_t VirtualAddress, VirtualSize, RawSize, RawOffset;
};

// Borrows the descriptor and the path text, so both must outlive it. Open must succeed before the
// other methods are used, because it fills the section list and the resource range they rely on.
class TImage {
public:
  TImage(int fd, std::string_view path) : fFd(fd), fPath(path) {}

  bool Open() {
    uint8_t dos[64];
    if (!ReadAt(fFd, 0, dos, sizeof dos, fPath) || dos[0] != 'M' || dos[1] != 'Z') return false;
    // Offset 0x3C of the DOS header holds the position of the PE header. The 24 bytes read there
    // are the 4-byte signature and the 20-byte file header.
    uint32_t peOffset = U32(dos + 0x3C);
    uint8_t pe[24];
    if (peOffset > (1u << 24) || !ReadAt(fFd, peOffset, pe, sizeof pe, fPath)) return false;
    if (std::memcmp(pe, "PE\0\0", 4) != 0) return false;
    uint16_t sectionCount = U16(pe + 6);
    uint16_t optionalSize = U16(pe + 20);
    if (optionalSize < 2 || sectionCount > 96) return false;
    std::vector<uint8_t> opt(optionalSize);
    if (!ReadAt(fFd, peOffset + 24, opt.data(), opt.size(), fPath)) return false;
    uint16_t magic = U16(opt.data());
    // The directory count sits further back in the 64-bit format (0x20B) than in the 32-bit one
    // (0x10B), because some earlier fields are wider. Other magic values are refused.
    size_t countAt = magic == 0x20B ? 108 : magic == 0x10B ? 92 : 0;
    if (countAt == 0 || optionalSize < countAt + 4) return false;
    uint32_t dirCount = U32(opt.data() + countAt);
    // The resource directory is the third entry of 8 bytes, so two are skipped after the count:
    // offset 128 for 64-bit images and 112 for 32-bit ones.
    size_t resourceDir = countAt + 4 + 2 * 8;
    if (dirCount < 3 || optionalSize < resourceDir + 8) return false;
    fResourceRva = U32(opt.data() + resourceDir);
    fResourceSize = U32(opt.data() + resourceDir + 4);
    if (fResourceRva == 0 || fResourceSize == 0) return false;
    std::vector<uint8_t> table(size_t(sectionCount) * 40);
    if (!ReadAt(fFd, peOffset + 24 + optionalSize, table.data(), table.size(), fPath)) return false;
    for (uint16_t i = 0; i < sectionCount; ++i) {
      const uint8_t* s = table.data() + size_t(i) * 40;
      // The section header stores the virtual size at 8 before the virtual address at 12, the
      // reverse of the order in TSection.
      fSections.push_back({U32(s + 12), U32(s + 8), U32(s + 16), U32(s + 20)});
    }
    return true;
  }

  // Reads bytes at a virtual address, within one section's raw data.
  bool ReadRva(uint32_t pRva, void* pBuffer, size_t pSize) const {
    for (const auto& s : fSections) {
      // Either size can be the larger: raw data is padded to the file alignment, while the virtual
      // size may include memory with no bytes in the file.
      uint64_t span = std::max(s.VirtualSize, s.RawSize);
      if (pRva < s.VirtualAddress || pRva - s.VirtualAddress >= span) continue;
      uint64_t delta = pRva - s.VirtualAddress;
      // Ranges beyond the raw data have no bytes in the file. With an address of 0x3000, a raw
      // size of 0x200 and a raw offset of 0x1400, address 0x3010 is read from file offset 0x1410.
      if (delta + pSize > s.RawSize) return false;
      return ReadAt(fFd, uint64_t(s.RawOffset) + delta, pBuffer, pSize, fPath);
    }
    return false;
  }

  // The entry of a resource directory (offset relative to the resource section) with pId, or the
  // first entry when pId is 0; its target offset goes to pTarget.
  bool FindEntry(uint32_t pDirOffset, uint32_t pId, uint32_t& pTarget) const {
    if (pDirOffset >= fResourceSize) return false;
    uint8_t dir[16];
    if (!ReadRva(fResourceRva + pDirOffset, dir, sizeof dir)) return false;
    // Named entries come first in the table, followed by those with numeric ids. The limit of 4096
    // keeps the table at 32 KiB or less.
    uint32_t named = U16(dir + 12), ids = U16(dir + 14);
    uint32_t count = named + ids;
    if (count == 0 || count > 4096) return false;
    std::vector<uint8_t> entries(size_t(count) * 8);
    if (!ReadRva(fResourceRva + pDirOffset + 16, entries.data(), entries.size())) return false;
    for (uint32_t i = 0; i < count; ++i) {
      uint32_t name = U32(entries.data() + i * 8);
      uint32_t target = U32(entries.data() + i * 8 + 4);
      // A set high bit means the field is the offset of a name string, which must not be mistaken
      // for an id.
      bool isId = (name & 0x80000000u) == 0;
      if (pId == 0 || (isId && name == pId)) {
        pTarget = target;
        return true;
      }
    }
    return false;
  }

  // Descends three levels: type, name, language. The high bit of a target marks a subdirectory, so
  // it must be set on the first two levels and clear on the last. The first name and the first
  // language are taken.
  bool ReadVersionBlock(std::vector<uint8_t>& pBlock) const {
    uint32_t typeDir, nameDir, dataEntry;
    if (!FindEntry(0, RtVersion, typeDir) || !(typeDir & 0x80000000u)) return false;
    if (!FindEntry(typeDir & 0x7FFFFFFFu, 0, nameDir) || !(nameDir & 0x80000000u)) return false;
    if (!FindEntry(nameDir & 0x7FFFFFFFu, 0, dataEntry) || (dataEntry & 0x80000000u)) return false;
    uint8_t entry[16];
    if (dataEntry >= fResourceSize || !ReadRva(fResourceRva + dataEntry, entry, sizeof entry)) return false;
    // The data entry holds an image address, not an offset within the resource section, so
    // fResourceRva is not added to it.
    uint32_t rva = U32(entry), size = U32(entry + 4);
    if (size == 0 || size > MaxVersionBlock) return false;
    pBlock.resize(size);
    return ReadRva(rva, pBlock.data(), size);
  }

private:
  int fFd;
  std::string_view fPath;
  uint32_t fResourceRva = 0, fResourceSize = 0;
  std::vector<TSection> fSections;
};

// Rounds up to a multiple of 4: 5 gives 8, and 8 stays 8.
size_t Align4(size_t v) { return (v + 3) & ~size_t(3); }

// Stops at the first zero unit or at the end of the bytes; an odd last byte is ignored.
std::string Utf16LeToUtf8(const uint8_t* p, size_t pBytes) {
  std::u16string s;
  for (size_t i = 0; i + 1 < pBytes; i += 2) {
    char16_t c = static_cast<char16_t>(U16(p + i));
    if (c == 0) break;
    s.push_back(c);
  }
  return Utf16ToUtf8(s);
}

} // namespace

bool TVersionResource::ReadFromFile(std::string_view pPath, TVersionResource& pResource) {
  TFd fd(OpenFileForReading(pPath));
  struct stat st {};
  if (fstat(fd.Get(), &st) != 0) throw EOSError::FromErrno(errno, pPath);
  // Directories, pipes and devices are answered with false before any read is tried.
  if (!S_ISREG(st.st_mode)) return false;
  TImage image(fd.Get(), pPath);
  std::vector<uint8_t> block;
  if (!image.Open() || !image.ReadVersionBlock(block)) return false;
  return pResource.Load(std::move(block));
}

// A node is three 16-bit fields (length, value length, type), a zero-terminated UTF-16 key, the
// value and then the children, aligned to 4 bytes from the start of the block. For the root, the
// 15-character key ends at 36, its terminator at 38, so the value starts at 40; with 52 value
// bytes the first child is at 92.
bool TVersionResource::ParseNode(size_t pOffset, size_t pEnd, int pDepth, TNode& pNode) const {
  if (pDepth > MaxDepth || pOffset + 6 > pEnd) return false;
  const uint8_t* b = fBlock.data();
  size_t length = U16(b + pOffset);
  size_t valueLength = U16(b + pOffset + 2);
  pNode.IsText = U16(b + pOffset + 4) == 1;
  if (length < 6) return false;
  // A node cannot reach past its parent, whatever length it declares.
  size_t end = std::min(pEnd, pOffset + length);
  size_t keyStart = pOffset + 6, k = keyStart;
  while (k + 1 < end && U16(b + k) != 0) k += 2;
  if (k + 1 >= end) return false; // no terminator within the block
  pNode.Key = Utf16LeToUtf8(b + keyStart, k - keyStart);
  size_t value = Align4(k + 2);
  // Text values declare their length in 16-bit units, binary ones in bytes.
  size_t valueBytes = pNode.IsText ? valueLength * 2 : valueLength;
  if (value > end) value = end;
  pNode.ValueOffset = value;
  pNode.ValueSize = std::min(valueBytes, end - value);
  // Uses the declared value size, not the clipped one, so a value that claims to run past the node
  // leaves no room for children.
  size_t child = Align4(value + valueBytes);
  while (child + 6 <= end) {
    size_t childLength = U16(b + child);
    // A length below the 6-byte header ends the list, which also ensures that the loop advances.
    if (childLength < 6) break;
    TNode node;
    // A broken child stops the list but keeps the siblings already read, and the node itself still
    // counts as parsed.
    if (!ParseNode(child, end, pDepth + 1, node)) break;
    pNode.Children.push_back(std::move(node));
    child = Align4(child + childLength);
  }
  return true;
}

// Block and tree are replaced together, because the offsets in the nodes refer to the current
// fBlock. The root key check rejects blocks that parse but are not version information.
bool TVersionResource::Load(std::vector<uint8_t> pBlock) {
  fBlock = std::move(pBlock);
  fRoot = TNode();
  return ParseNode(0, fBlock.size(), 0, fRoot) && SameText(fRoot.Key, "VS_VERSION_INFO");
}

bool TVersionResource::QueryValue(std::string_view pSubBlock, std::vector<uint8_t>& pValue, bool& pIsText) const {
  const TNode* node = &fRoot;
  if (fBlock.empty()) return false;
  size_t start = 0;
  while (start < pSubBlock.size()) {
    size_t p = pSubBlock.find('\\', start);
    if (p == std::string_view::npos) p = pSubBlock.size();
    std::string_view key = pSubBlock.substr(start, p - start);
    start = p + 1;
    // Empty pieces are skipped, so a leading backslash has no effect and "\\" alone selects the
    // root.
    if (key.empty()) continue;
    const TNode* next = nullptr;
    for (const auto& c : node->Children)
      if (SameText(c.Key, key)) {
        next = &c;
        break;
      }
    if (!next) return false;
    node = next;
  }
  pValue.assign(fBlock.begin() + static_cast<ptrdiff_t>(node->ValueOffset),
                fBlock.begin() + static_cast<ptrdiff_t>(node->ValueOffset + node->ValueSize));
  pIsText = node->IsText;
  return true;
}

bool TVersionResource::QueryString(std::string_view pSubBlock, std::string& pValue) const {
  std::vector<uint8_t> value;
  bool isText = false;
  // On failure pValue keeps its old content; ReadFileVersionInfo relies on this to leave missing
  // texts empty.
  if (!QueryValue(pSubBlock, value, isText)) return false;
  // Some tools count the value in bytes rather than characters: read up to the terminator.
  pValue = Utf16LeToUtf8(value.data(), value.size());
  return true;
}

// Takes the first language and code page pair; further pairs in the value are ignored.
bool TVersionResource::QueryTranslation(uint16_t& pLanguage, uint16_t& pCodePage) const {
  std::vector<uint8_t> value;
  bool isText = false;
  if (!QueryValue("\\VarFileInfo\\Translation", value, isText) || value.size() < 4) return false;
  pLanguage = U16(value.data());
  pCodePage = U16(value.data() + 2);
  return true;
}

bool TVersionResource::QueryFixedFileInfo(TFixedFileInfo& pInfo) const {
  std::vector<uint8_t> value;
  bool isText = false;
  // The root's value must hold 13 fields of 4 bytes, 52 in all; extra bytes are ignored.
  if (!QueryValue("\\", value, isText) || value.size() < 52) return false;
  uint32_t f[13];
  for (int i = 0; i < 13; ++i) f[i] = U32(value.data() + i * 4);
  // The signature confirms that the root's value really is the fixed block before its numbers are
  // used.
  if (f[0] != 0xFEEF04BDu) return false;
  // Filled by position, so the members of TFixedFileInfo must stay in the order of the block.
  pInfo = TFixedFileInfo{f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], f[9], f[10], f[11], f[12]};
  return true;
}

} // namespace kiv
