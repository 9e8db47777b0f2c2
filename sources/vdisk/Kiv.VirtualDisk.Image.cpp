/*
 * Turns the bytes of an image file into a readable virtual disk. TDiskImage::Open picks a reader
 * by signatures at the start and end of the file, and that reader's constructor parses and checks
 * the headers, throwing EVirtualDiskError on damage. Dynamic VHD and VHDX then share one read
 * loop, which asks the format's MapBlock where each block lies and fills unallocated blocks with
 * zeros. Tables are filled during construction and only read afterwards. A failing read returns
 * false and leaves its reason in LastError.
 */
#include "sources/vdisk/Kiv.VirtualDisk.Image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>

namespace kiv {

namespace {

using namespace imagebytes;

// Clearing the lowest set bit leaves zero when only one bit was set: 4096 & 4095 is 0, but 6 & 5
// is 4. Zero would pass that test, so it is excluded first.
constexpr bool IsPowerOfTwo(uint64_t v) { return v != 0 && (v & (v - 1)) == 0; }


// One entry per byte value for a CRC that shifts right, so the polynomial is given with its bits
// reversed.
template <uint32_t Polynomial>
struct TCrcTable {
  std::array<uint32_t, 256> Values{};
  constexpr TCrcTable() {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      // The bit that falls out on the right decides whether the polynomial is folded in.
      for (int k = 0; k < 8; ++k) c = (c & 1) ? Polynomial ^ (c >> 1) : c >> 1;
      Values[i] = c;
    }
  }
};

// The register is inverted on entry and on exit, so a CRC can be continued by passing the earlier
// result as pCrc. Empty input returns pCrc unchanged.
template <uint32_t Polynomial>
uint32_t Crc(const uint8_t* pData, size_t pLength, uint32_t pCrc) {
  static constexpr TCrcTable<Polynomial> table;
  uint32_t c = ~pCrc;
  for (size_t i = 0; i < pLength; ++i) c = table.Values[(c ^ pData[i]) & 0xFF] ^ (c >> 8);
  return ~c;
}

// For parsing while an image is opened: it throws where Read would return false. The buffer is
// allocated before the range is checked, so a length taken from the file must be bounded by the
// caller first.
std::vector<uint8_t> ReadExactly(const TImageBytes& pBytes, int64_t pOffset, size_t pLength, const char* pWhat) {
  std::vector<uint8_t> buffer(pLength);
  if (pOffset < 0 || !Within(uint64_t(pOffset), pLength, uint64_t(pBytes.Size())) ||
      !pBytes.Read(pOffset, pLength, buffer.data()))
    throw EVirtualDiskError(std::string(pWhat) + " lies beyond the end of the file");
  return buffer;
}

// ---- raw and fixed VHD: the disk is a prefix of the file ---------------------------------------

class TFlatImage : public TDiskImage {
public:
  TFlatImage(std::shared_ptr<TImageBytes> pBytes, int64_t pLength, TDiskImageFormat pFormat)
      : fBytes(std::move(pBytes)), fLength(pLength), fFormat(pFormat) {}
  TDiskImageFormat Format() const override { return fFormat; }
  int64_t Length() const override { return fLength; }
  bool Read(int64_t pOffset, size_t pLength, uint8_t* pBuffer) const override {
    // Tested against the disk length, not the file size, so a fixed VHD's footer cannot be read as
    // disk data.
    if (pOffset < 0 || !Within(uint64_t(pOffset), pLength, uint64_t(fLength))) {
      SetLastError("read beyond the end of the disk");
      return false;
    }
    if (!fBytes->Read(pOffset, pLength, pBuffer)) {
      SetLastError("the image file cannot be read");
      return false;
    }
    return true;
  }

private:
  std::shared_ptr<TImageBytes> fBytes;
  int64_t fLength;
  TDiskImageFormat fFormat;
};

// ---- block images: the disk in blocks that a table maps into the file ----------------------------

class TBlockImage : public TDiskImage {
public:
  // Splits the range at block borders and handles each piece alone. When a later piece fails, the
  // earlier ones are already in pBuffer, so its content means nothing after a false return.
  bool Read(int64_t pOffset, size_t pLength, uint8_t* pBuffer) const override {
    if (pOffset < 0 || !Within(uint64_t(pOffset), pLength, uint64_t(fLength))) {
      SetLastError("read beyond the end of the disk");
      return false;
    }
    size_t done = 0;
    while (done < pLength) {
      uint64_t position = uint64_t(pOffset) + done;
      uint64_t block = position / fBlockSize;
      uint64_t within = position % fBlockSize;
      // With 2 MiB blocks, 4096 bytes read from 1024 bytes before a border become pieces of 1024
      // and 3072 bytes.
      size_t chunk = size_t(std::min<uint64_t>(fBlockSize - within, pLength - done));
      int64_t fileOffset = 0;
      // MapBlock has already set the reason.
      if (!MapBlock(block, fileOffset)) return false;
      if (fileOffset < 0) {
        std::memset(pBuffer + done, 0, chunk);
      } else {
        if (!Within(uint64_t(fileOffset), within + chunk, uint64_t(fBytes->Size()))) {
          SetLastError("block " + std::to_string(block) + " lies beyond the end of the file");
          return false;
        }
        if (!fBytes->Read(fileOffset + int64_t(within), chunk, pBuffer + done)) {
          SetLastError("the image file cannot be read");
          return false;
        }
      }
      done += chunk;
    }
    return true;
  }
  int64_t Length() const override { return fLength; }

protected:
  // The file offset of a block's data; -1 for a block that reads as zeros; false (with the
  // reason set) for an entry that cannot be used.
  virtual bool MapBlock(uint64_t pBlock, int64_t& pFileOffset) const = 0;

  // The derived constructor must set all three; Read divides by fBlockSize, which is 0 until then.
  std::shared_ptr<TImageBytes> fBytes;
  int64_t fLength = 0;
  uint64_t fBlockSize = 0;
};

// ---- VHD ---------------------------------------------------------------------------------------

constexpr uint32_t VhdFixed = 2, VhdDynamic = 3, VhdDifferencing = 4;

// The stored value is the inverted sum of all bytes outside the checksum field itself. Bytes
// adding up to 0x100 need a stored 0xFFFFFEFF.
bool VhdChecksumValid(const uint8_t* pBlock, size_t pLength, size_t pChecksumAt) {
  uint32_t sum = 0;
  for (size_t i = 0; i < pLength; ++i)
    if (i < pChecksumAt || i >= pChecksumAt + 4) sum += pBlock[i];
  return ~sum == BE32(pBlock + pChecksumAt);
}

// Looks at the signature alone. OpenVhd tests the checksum, so a damaged footer raises an error
// and the file is not taken for a raw image.
bool IsVhdFooter(const uint8_t* p) { return std::memcmp(p, "conectix", 8) == 0; }

// The constructor follows a chain: the footer gives the disk size and the header's place, the
// header gives the block size and the table's place. pFooter is read only during construction and
// must already have passed its checksum.
class TVhdDynamicImage : public TBlockImage {
public:
  TVhdDynamicImage(std::shared_ptr<TImageBytes> pBytes, const uint8_t* pFooter) {
    fBytes = std::move(pBytes);
    const uint64_t fileSize = uint64_t(fBytes->Size());
    uint64_t headerOffset = BE64(pFooter + 16);
    // An offset too large for int64_t is clamped to INT64_MAX, where no file has 1024 more bytes,
    // so it is reported as lying beyond the end.
    std::vector<uint8_t> header =
        ReadExactly(*fBytes, int64_t(std::min<uint64_t>(headerOffset, INT64_MAX)), 1024, "the VHD dynamic header");
    if (std::memcmp(header.data(), "cxsparse", 8) != 0)
      throw EVirtualDiskError("the VHD dynamic header is damaged (no signature)");
    if (!VhdChecksumValid(header.data(), 1024, 36))
      throw EVirtualDiskError("the VHD dynamic header is damaged (checksum)");
    uint64_t tableOffset = BE64(header.data() + 16);
    uint32_t entries = BE32(header.data() + 28);
    uint32_t blockSize = BE32(header.data() + 32);
    if (!IsPowerOfTwo(blockSize) || blockSize < 512 || blockSize > (256u << 20))
      throw EVirtualDiskError("the VHD block size " + std::to_string(blockSize) + " is not valid");
    fBlockSize = blockSize;
    uint64_t length = BE64(pFooter + 48);
    // The product cannot overflow: a 32-bit count times at most 2^28 stays below 2^60.
    if (length > uint64_t(INT64_MAX) || uint64_t(entries) * blockSize < length)
      throw EVirtualDiskError("the VHD block table does not cover the disk size");
    // Also bounds the allocation for the table by the file size.
    if (!Within(tableOffset, uint64_t(entries) * 4, fileSize))
      throw EVirtualDiskError("the VHD block table lies beyond the end of the file");
    fLength = int64_t(length);
    // Rounded up for a partial last block: 5 MiB in 2 MiB blocks uses 3 entries, and any spare
    // ones are not loaded.
    uint64_t used = (length + blockSize - 1) / blockSize;
    fTable = ReadExactly(*fBytes, int64_t(tableOffset), size_t(used * 4), "the VHD block table");
    // Each block starts with its sector bitmap, padded to whole sectors.
    fBitmapBytes = ((blockSize / 512 + 7) / 8 + 511) / 512 * 512;
  }
  TDiskImageFormat Format() const override { return TDiskImageFormat::VhdDynamic; }

protected:
  bool MapBlock(uint64_t pBlock, int64_t& pFileOffset) const override {
    if (pBlock * 4 + 4 > fTable.size()) {
      SetLastError("block " + std::to_string(pBlock) + " has no table entry");
      return false;
    }
    uint32_t sector = BE32(fTable.data() + pBlock * 4);
    // All ones marks an unallocated block, so this must be tested before the value is used as a
    // sector number.
    if (sector == 0xFFFFFFFFu) {
      pFileOffset = -1;
      return true;
    }
    // The entry points at the bitmap and the data follows it. Entry 4 with a 512-byte bitmap gives
    // 4 * 512 + 512 = 2560.
    uint64_t start = uint64_t(sector) * 512 + fBitmapBytes;
    // The whole block must fit, even when only a few of its bytes are wanted.
    if (!Within(start, fBlockSize, uint64_t(fBytes->Size()))) {
      SetLastError("block " + std::to_string(pBlock) + " lies beyond the end of the file");
      return false;
    }
    pFileOffset = int64_t(start);
    return true;
  }

private:
  std::vector<uint8_t> fTable;
  // One bit per sector: a 2 MiB block has 4096 sectors and needs 512 bytes, a 32 MiB block has
  // 65536 and needs 8192.
  uint64_t fBitmapBytes = 512;
};

// pFooter is the footer from the end of the file or its copy from the start. Its checksum is
// tested before any field is used.
std::unique_ptr<TDiskImage> OpenVhd(std::shared_ptr<TImageBytes> pBytes, const uint8_t* pFooter) {
  if (!VhdChecksumValid(pFooter, 512, 64)) throw EVirtualDiskError("the VHD footer is damaged (checksum)");
  uint32_t type = BE32(pFooter + 60);
  uint64_t length = BE64(pFooter + 48);
  if (type == VhdDifferencing)
    throw EVirtualDiskError("differencing VHD images need their parent image, which is not supported; "
                            "convert it first (qemu-img convert -O vpc)");
  if (type == VhdDynamic) return std::make_unique<TVhdDynamicImage>(std::move(pBytes), pFooter);
  if (type != VhdFixed) throw EVirtualDiskError("the VHD disk type " + std::to_string(type) + " is not known");
  // The last 512 bytes are the footer. Open comes here only with at least 512 bytes, so the
  // subtraction cannot wrap.
  if (!Within(0, length, uint64_t(pBytes->Size()) - 512))
    throw EVirtualDiskError("the VHD disk size is larger than the file");
  return std::make_unique<TFlatImage>(std::move(pBytes), int64_t(length), TDiskImageFormat::VhdFixed);
}

// ---- VHDX --------------------------------------------------------------------------------------

using TGuid = std::array<uint8_t, 16>;

// GUIDs as stored: the first three fields little-endian.
constexpr TGuid BatRegion{0x66, 0x77, 0xC2, 0x2D, 0x23, 0xF6, 0x00, 0x42,
                          0x9D, 0x64, 0x11, 0x5E, 0x9B, 0xFD, 0x4A, 0x08};
constexpr TGuid MetadataRegion{0x06, 0xA2, 0x7C, 0x8B, 0x90, 0x47, 0x9A, 0x4B,
                               0xB8, 0xFE, 0x57, 0x5F, 0x05, 0x0F, 0x88, 0x6E};
constexpr TGuid FileParameters{0x37, 0x67, 0xA1, 0xCA, 0x36, 0xFA, 0x43, 0x4D,
                               0xB3, 0xB6, 0x33, 0xF0, 0xAA, 0x44, 0xE7, 0x6B};
constexpr TGuid VirtualDiskSize{0x24, 0x42, 0xA5, 0x2F, 0x1B, 0xCD, 0x76, 0x48,
                                0xB2, 0x11, 0x5D, 0xBE, 0xD8, 0x3B, 0xF4, 0xB8};
constexpr TGuid LogicalSectorSize{0x1D, 0xBF, 0x41, 0x81, 0x6F, 0xA9, 0x09, 0x47,
                                  0xBA, 0x47, 0xF2, 0x33, 0xA8, 0xFA, 0xAB, 0x5F};

bool SameGuid(const uint8_t* p, const TGuid& pGuid) { return std::memcmp(p, pGuid.data(), 16) == 0; }

// The checksum is computed with its own field set to zero. The block is taken by value so that the
// caller's bytes keep the field.
bool VhdxChecksumValid(std::vector<uint8_t> pBlock) {
  uint32_t stored = LE32(pBlock.data() + 4);
  std::memset(pBlock.data() + 4, 0, 4);
  return Crc32C(pBlock.data(), pBlock.size()) == stored;
}

constexpr uint64_t KiB64 = 64 * 1024, MiB = 1024 * 1024;

// The order of the steps matters. ReadHeader turns away images whose log may still hold changes,
// ReadRegions finds the metadata and the block table, ReadMetadata yields the disk size, block
// size and chunk ratio, and ReadTable needs all of these to know how many entries to load.
class TVhdxImage : public TBlockImage {
public:
  explicit TVhdxImage(std::shared_ptr<TImageBytes> pBytes) {
    fBytes = std::move(pBytes);
    ReadHeader();
    ReadRegions();
    ReadMetadata();
    ReadTable();
  }
  TDiskImageFormat Format() const override { return TDiskImageFormat::Vhdx; }
  uint32_t SectorSize() const override { return fSectorSize; }

protected:
  // With a chunk ratio of 128, block 127 uses entry 127, but block 128 uses entry 129 and block
  // 256 entry 258.
  bool MapBlock(uint64_t pBlock, int64_t& pFileOffset) const override {
    // A sector bitmap entry follows every chunk of payload entries.
    uint64_t index = pBlock + pBlock / fChunkRatio;
    if (index >= fTableEntries) {
      SetLastError("block " + std::to_string(pBlock) + " has no table entry");
      return false;
    }
    // The low 3 bits hold the state, the bits from 20 up the file offset in MiB: 0x500006 is state
    // 6 at 5 MiB.
    uint64_t entry = LE64(fTable.data() + index * 8);
    uint32_t state = uint32_t(entry & 7);
    uint64_t offset = (entry >> 20) * MiB;
    switch (state) {
    case 0: // not present
    case 1: // undefined
    case 2: // zero
    case 3: // unmapped
      // Images with a parent are refused on opening, so there is no other source for these blocks.
      // An offset in the entry is ignored.
      pFileOffset = -1;
      return true;
    case 6: // fully present
      // The first MiB holds the headers and region tables, so no block can lie there.
      if (offset < 1 * MiB || !Within(offset, fBlockSize, uint64_t(fBytes->Size()))) {
        SetLastError("block " + std::to_string(pBlock) + " lies beyond the end of the file");
        return false;
      }
      pFileOffset = int64_t(offset);
      return true;
    // States 4, 5 and 7 end here. State 7 marks a partly present block, which only makes sense
    // with a parent image.
    default:
      SetLastError("block " + std::to_string(pBlock) + " has the state " + std::to_string(state) +
                   ", which is not valid here");
      return false;
    }
  }

private:
  void ReadHeader() {
    const std::vector<uint8_t> ident = ReadExactly(*fBytes, 0, 8, "the VHDX file identifier");
    std::vector<uint8_t> best;
    uint64_t bestSequence = 0;
    // Of the two copies, the valid one with the higher sequence number counts. If copy 8 fails its
    // checksum, copy 7 is used.
    for (int64_t at : {int64_t(KiB64), int64_t(2 * KiB64)}) {
      if (!Within(uint64_t(at), 4096, uint64_t(fBytes->Size()))) continue;
      std::vector<uint8_t> header = ReadExactly(*fBytes, at, 4096, "the VHDX header");
      if (std::memcmp(header.data(), "head", 4) != 0 || !VhdxChecksumValid(header)) continue;
      uint64_t sequence = LE64(header.data() + 8);
      // Without the empty test a valid header with sequence 0 would never be chosen.
      if (best.empty() || sequence > bestSequence) {
        best = std::move(header);
        bestSequence = sequence;
      }
    }
    if (best.empty()) throw EVirtualDiskError("both VHDX headers are damaged");
    if (LE16(best.data() + 66) != 1)
      throw EVirtualDiskError("the VHDX version " + std::to_string(LE16(best.data() + 66)) + " is not known");
    static const uint8_t zero[16] = {};
    // A log identifier other than zero means the log may have to be replayed first. That is not
    // done here, and reading on could return stale blocks.
    if (std::memcmp(best.data() + 48, zero, 16) != 0)
      throw EVirtualDiskError("the VHDX log holds changes that were never written into the image; let the program that "
                              "wrote it finish, or repair a copy (qemu-img check -r all)");
  }

  void ReadRegions() {
    std::vector<uint8_t> table;
    // These copies carry no sequence number, so the first valid one is used.
    for (int64_t at : {int64_t(3 * KiB64), int64_t(4 * KiB64)}) {
      if (!Within(uint64_t(at), KiB64, uint64_t(fBytes->Size()))) continue;
      std::vector<uint8_t> candidate = ReadExactly(*fBytes, at, KiB64, "the VHDX region table");
      if (std::memcmp(candidate.data(), "regi", 4) == 0 && VhdxChecksumValid(candidate)) {
        table = std::move(candidate);
        break;
      }
    }
    if (table.empty()) throw EVirtualDiskError("both VHDX region tables are damaged");
    uint32_t count = LE32(table.data() + 8);
    // Keeps the loop inside the 64 KiB table: 16 + 2047 * 32 = 65520.
    if (count > 2047) throw EVirtualDiskError("the VHDX region table is damaged (too many entries)");
    for (uint32_t i = 0; i < count; ++i) {
      const uint8_t* e = table.data() + 16 + i * 32;
      uint64_t offset = LE64(e + 16);
      uint32_t length = LE32(e + 24);
      bool required = LE32(e + 28) & 1;
      if (SameGuid(e, BatRegion) || SameGuid(e, MetadataRegion)) {
        if (offset < MiB || offset % MiB != 0 || length % MiB != 0 || !Within(offset, length, uint64_t(fBytes->Size())))
          throw EVirtualDiskError("a VHDX region lies beyond the end of the file");
        (SameGuid(e, BatRegion) ? fBatRegion : fMetadataRegion) = {offset, length};
      } else if (required) {
        // Unknown regions are skipped unless the image marks them as required.
        throw EVirtualDiskError("the VHDX image needs a region that is not known");
      }
    }
    // A length of 0 means the region was not listed, or was listed as empty.
    if (fBatRegion.second == 0 || fMetadataRegion.second == 0)
      throw EVirtualDiskError("the VHDX image lacks its block table or metadata");
  }

  void ReadMetadata() {
    std::vector<uint8_t> region =
        ReadExactly(*fBytes, int64_t(fMetadataRegion.first), fMetadataRegion.second, "the VHDX metadata");
    if (region.size() < 32 || std::memcmp(region.data(), "metadata", 8) != 0)
      throw EVirtualDiskError("the VHDX metadata is damaged");
    uint16_t count = LE16(region.data() + 10);
    if (count > 2047 || 32 + size_t(count) * 32 > region.size())
      throw EVirtualDiskError("the VHDX metadata is damaged (too many entries)");
    bool haveParameters = false, haveSize = false;
    for (uint16_t i = 0; i < count; ++i) {
      const uint8_t* e = region.data() + 32 + i * 32;
      uint32_t offset = LE32(e + 16), length = LE32(e + 20);
      // Bit 2 marks a required item and bit 0 a user item. An unknown item stops the opening only
      // when bit 2 is set and bit 0 is clear.
      bool required = LE32(e + 24) & 4;
      // Called only for items that are used, so bad offsets in other entries do no harm. Offsets
      // count from the start of the region, whose first 64 KiB belong to the entry table (32 +
      // 2047 * 32 = 65536).
      auto value = [&](uint32_t pNeed) -> const uint8_t* {
        if (length < pNeed || offset < 64 * 1024 || !Within(offset, length, region.size()))
          throw EVirtualDiskError("a VHDX metadata item lies outside its region");
        return region.data() + offset;
      };
      if (SameGuid(e, FileParameters)) {
        const uint8_t* v = value(8);
        fBlockSize = LE32(v);
        // Bit 1 says the disk has a parent. Its absent blocks would have to come from there, and
        // zeros would be wrong data.
        if (LE32(v + 4) & 2)
          throw EVirtualDiskError("differencing VHDX images need their parent image, which is not supported; "
                                  "convert it first (qemu-img convert -O vhdx)");
        haveParameters = true;
      } else if (SameGuid(e, VirtualDiskSize)) {
        uint64_t size = LE64(value(8));
        // ReadTable computes blocks - 1 and relies on a size above zero. The upper limit is 64
        // TiB.
        if (size == 0 || size > (64ull << 40)) throw EVirtualDiskError("the VHDX disk size is not valid");
        fLength = int64_t(size);
        haveSize = true;
      } else if (SameGuid(e, LogicalSectorSize)) {
        fSectorSize = LE32(value(4));
        if (fSectorSize != 512 && fSectorSize != 4096) throw EVirtualDiskError("the VHDX sector size is not valid");
      } else if (required && !(LE32(e + 24) & 1)) {
        // Known system items that only describe the disk (physical sector size, page 83 data,
        // the parent locator of differencing disks) are not needed to read it.
        static const TGuid physical{0xC7, 0x48, 0xA3, 0xCD, 0x5D, 0x44, 0x71, 0x44,
                                    0x9C, 0xC9, 0xE9, 0x88, 0x52, 0x51, 0xC5, 0x56};
        static const TGuid page83{0xAB, 0x12, 0xCA, 0xBE, 0xE6, 0xB2, 0x23, 0x45,
                                  0x93, 0xEF, 0xC3, 0x09, 0xE0, 0x00, 0xC7, 0x46};
        if (!SameGuid(e, physical) && !SameGuid(e, page83))
          throw EVirtualDiskError("the VHDX image needs metadata that is not known");
      }
    }
    if (!haveParameters || !haveSize) throw EVirtualDiskError("the VHDX metadata lacks the block size or disk size");
    if (!IsPowerOfTwo(fBlockSize) || fBlockSize < MiB || fBlockSize > 256 * MiB)
      throw EVirtualDiskError("the VHDX block size " + std::to_string(fBlockSize) + " is not valid");
    // Done after the loop because the items may come in any order. For 32 MiB blocks the ratio is
    // 128 with 512-byte sectors and 1024 with 4096-byte ones. The limits above keep it at 16 or
    // more, so MapBlock never divides by zero.
    fChunkRatio = (uint64_t(1) << 23) * fSectorSize / fBlockSize;
  }

  void ReadTable() {
    uint64_t blocks = (uint64_t(fLength) + fBlockSize - 1) / fBlockSize;
    // Counts only the bitmap entries that lie before the last block: at a ratio of 128, 128 blocks
    // need 128 entries and 129 blocks need 130.
    fTableEntries = blocks + (blocks - 1) / fChunkRatio;
    if (fTableEntries * 8 > fBatRegion.second)
      throw EVirtualDiskError("the VHDX block table is shorter than the disk needs");
    fTable = ReadExactly(*fBytes, int64_t(fBatRegion.first), size_t(fTableEntries * 8), "the VHDX block table");
  }

  // File offset and length in bytes.
  std::pair<uint64_t, uint32_t> fBatRegion{0, 0}, fMetadataRegion{0, 0};
  uint32_t fSectorSize = 512;
  uint64_t fChunkRatio = 1;
  uint64_t fTableEntries = 0;
  std::vector<uint8_t> fTable;
};

} // namespace

// Both polynomials are in bit-reversed form. The usual check text "123456789" gives 0xCBF43926
// here and 0xE3069283 with Crc32C.
uint32_t Crc32(const uint8_t* pData, size_t pLength, uint32_t pCrc) { return Crc<0xEDB88320u>(pData, pLength, pCrc); }
uint32_t Crc32C(const uint8_t* pData, size_t pLength, uint32_t pCrc) { return Crc<0x82F63B78u>(pData, pLength, pCrc); }

TImageFileBytes::TImageFileBytes(const std::string& pPath) {
  fFd = open(pPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (fFd < 0) throw EVirtualDiskError(std::strerror(errno));
  struct stat st {};
  if (fstat(fFd, &st) != 0 || !S_ISREG(st.st_mode)) {
    // The destructor does not run when a constructor throws, so the descriptor is closed here.
    close(fFd);
    fFd = -1;
    throw EVirtualDiskError("not a regular file");
  }
  // Taken once: bytes added to the file later stay out of reach.
  fSize = st.st_size;
}

TImageFileBytes::~TImageFileBytes() {
  if (fFd >= 0) close(fFd);
}

bool TImageFileBytes::Read(int64_t pOffset, size_t pLength, uint8_t* pBuffer) const {
  if (pOffset < 0 || !Within(uint64_t(pOffset), pLength, uint64_t(fSize))) return false;
  size_t done = 0;
  while (done < pLength) {
    // pread takes its own offset and leaves the file position alone, so concurrent reads do not
    // disturb each other.
    ssize_t n = pread(fFd, pBuffer + done, pLength - done, pOffset + int64_t(done));
    if (n < 0 && errno == EINTR) continue;
    // 0 means the file has become shorter than fSize; without this test the loop would never end.
    if (n <= 0) return false;
    done += size_t(n);
  }
  return true;
}

bool TImageMemoryBytes::Read(int64_t pOffset, size_t pLength, uint8_t* pBuffer) const {
  if (pOffset < 0 || !Within(uint64_t(pOffset), pLength, fBytes.size())) return false;
  // memcpy must not be given a null pointer even for zero bytes, and an empty vector may have one.
  if (pLength > 0) std::memcpy(pBuffer, fBytes.data() + pOffset, pLength);
  return true;
}

// Returns a copy made under the lock. The text belongs to the image, not to the calling thread,
// and a later successful read does not clear it.
std::string TDiskImage::LastError() const {
  std::lock_guard lock(fErrorLock);
  return fLastError;
}

void TDiskImage::SetLastError(std::string pError) const {
  std::lock_guard lock(fErrorLock);
  fLastError = std::move(pError);
}

std::string TDiskImage::FormatName(TDiskImageFormat pFormat) {
  switch (pFormat) {
  case TDiskImageFormat::Raw: return "raw image";
  case TDiskImageFormat::VhdFixed: return "fixed VHD";
  case TDiskImageFormat::VhdDynamic: return "dynamic VHD";
  case TDiskImageFormat::Vhdx: return "VHDX";
  }
  // Reached only by a value outside the enumeration.
  return {};
}

// Tries the VHDX signature at the start, then the VHD footer at the end, then its copy at the
// start. Whatever matches none of these is a raw image, even a file of 100 bytes or an empty one.
std::unique_ptr<TDiskImage> TDiskImage::Open(std::shared_ptr<TImageBytes> pBytes) {
  const int64_t size = pBytes->Size();
  uint8_t head[512] = {};
  bool haveHead = size >= 512 && pBytes->Read(0, 512, head);
  // A file of 8 to 511 bytes is tested too, so a cut-off VHDX is reported as damaged and not
  // opened as raw.
  if (size >= 8 && (haveHead || pBytes->Read(0, 8, head)) && std::memcmp(head, "vhdxfile", 8) == 0)
    return std::make_unique<TVhdxImage>(std::move(pBytes));
  if (size >= 512) {
    uint8_t footer[512];
    if (!pBytes->Read(size - 512, 512, footer)) throw EVirtualDiskError("the image file cannot be read");
    // Once the signature is found here, a bad checksum throws; the copy at the start is not tried.
    if (IsVhdFooter(footer)) return OpenVhd(std::move(pBytes), footer);
    // A dynamic VHD whose footer at the end was lost still has its copy at the start.
    if (haveHead && IsVhdFooter(head) && BE32(head + 60) != VhdFixed) return OpenVhd(std::move(pBytes), head);
  }
  return std::make_unique<TFlatImage>(std::move(pBytes), size, TDiskImageFormat::Raw);
}

} // namespace kiv
