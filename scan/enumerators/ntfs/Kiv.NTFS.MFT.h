// The on-disk structures of the NTFS master file table as the reader meets them: FILE records
// with their update-sequence fix-up, the attribute headers and the walk over a record's
// attributes, mapping pairs (the runs of a non-resident attribute) and file references.
//
// Everything here reads bytes that came from a disk or an image and trusts none of them: every
// offset and length is checked against the record (and the attribute) before it is followed, so
// a damaged record ends its walk and is reported as damaged instead of being read past its end.
// The unit has no dependency outside the standard library, so the parser can be fuzzed alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace kiv {

namespace MftAttributeType {
constexpr uint32_t StandardInformation = 0x10;
constexpr uint32_t AttributeList = 0x20;
constexpr uint32_t FileName = 0x30;
constexpr uint32_t Data = 0x80;
constexpr uint32_t IndexRoot = 0x90;
constexpr uint32_t Bitmap = 0xB0;
constexpr uint32_t ReparsePoint = 0xC0;
constexpr uint32_t End = 0xFFFFFFFFu;
} // namespace MftAttributeType

constexpr int64_t RootFolderMftRecordNumber = 5;

inline uint16_t ReadLE16(const uint8_t* p) noexcept {
  uint16_t v;
  std::memcpy(&v, p, 2);
  return v;
}
inline uint32_t ReadLE32(const uint8_t* p) noexcept {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
inline uint64_t ReadLE64(const uint8_t* p) noexcept {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}

// -1 stays -1; anything else keeps its low 48 bits (the high 16 are the sequence number).
constexpr int64_t FileReferenceToRecordNumber(int64_t pFileReference) noexcept {
  return pFileReference == -1 ? -1 : static_cast<int64_t>(static_cast<uint64_t>(pFileReference) & 0xFFFFFFFFFFFFull);
}

// Which attribute types a record (or all records of a file) contained; types 0x10 to 0xF7.
struct TMftEntryAttributes {
  uint64_t Bits[4] = {0, 0, 0, 0};

  static constexpr bool InRange(uint32_t pType) noexcept { return pType >= 0x10 && pType <= 0xF7; }
  void Include(uint32_t pType) noexcept {
    if (InRange(pType)) Bits[(pType - 0x10) / 64] |= 1ull << ((pType - 0x10) % 64);
  }
  bool Contains(uint32_t pType) const noexcept {
    return InRange(pType) && ((Bits[(pType - 0x10) / 64] >> ((pType - 0x10) % 64)) & 1u) != 0;
  }
  bool Empty() const noexcept { return (Bits[0] | Bits[1] | Bits[2] | Bits[3]) == 0; }
  void Clear() noexcept { Bits[0] = Bits[1] = Bits[2] = Bits[3] = 0; }
  bool operator==(const TMftEntryAttributes&) const noexcept = default;
};

// Where the MFT (or another non-resident stream) lies: (LCN, length in clusters) in VCN order.
// A run without clusters on disk (a hole of a sparse stream) has LCN -1.
struct TDataRun {
  int64_t LCN = 0;
  int64_t Length = 0;
  bool operator==(const TDataRun&) const noexcept = default;
};

class TDataRuns {
public:
  void Add(int64_t pLCN, int64_t pDataRunLength) { fRuns.push_back({pLCN, pDataRunLength}); }
  int64_t GetTotalLength() const noexcept;
  size_t Count() const noexcept { return fRuns.size(); }
  const TDataRun& operator[](size_t pIndex) const { return fRuns[pIndex]; }
  const std::vector<TDataRun>& Runs() const noexcept { return fRuns; }
  void Clear() noexcept { fRuns.clear(); }

private:
  std::vector<TDataRun> fRuns;
};

// Decodes the mapping pairs of a non-resident attribute; false (runs kept as far as decoded) for
// pairs that are malformed or leave the buffer.
bool DecodeMappingPairs(const uint8_t* pPairs, size_t pLength, TDataRuns& pRuns);

// One attribute inside a record, its header already checked to lie inside the record.
struct TMftAttribute {
  const uint8_t* Start = nullptr;
  uint32_t Length = 0;

  uint32_t TypeCode() const noexcept { return ReadLE32(Start); }
  bool NonResident() const noexcept { return Start[8] != 0; }
  uint8_t NameLength() const noexcept { return Start[9]; }
  uint16_t NameOffset() const noexcept { return ReadLE16(Start + 10); }
  uint16_t Flags() const noexcept { return ReadLE16(Start + 12); }
  // The name as UTF-16 code units (unaligned; read with ReadLE16).
  const uint8_t* Name() const noexcept { return Start + NameOffset(); }

  // Resident only.
  uint32_t ValueLength() const noexcept { return ReadLE32(Start + 16); }
  const uint8_t* GetResidentValue() const noexcept { return Start + ReadLE16(Start + 20); }
  // Non-resident only.
  int64_t StartingVcn() const noexcept { return static_cast<int64_t>(ReadLE64(Start + 16)); }
  uint16_t MappingPairsOffset() const noexcept { return ReadLE16(Start + 32); }
  uint8_t CompressionUnit() const noexcept { return Start[34]; }
  int64_t AllocatedSize() const noexcept { return static_cast<int64_t>(ReadLE64(Start + 40)); }
  int64_t DataSize() const noexcept { return static_cast<int64_t>(ReadLE64(Start + 48)); }
  int64_t InitializedSize() const noexcept { return static_cast<int64_t>(ReadLE64(Start + 56)); }
  // Only present (header of 72 bytes) for compressed or sparse streams; 0 otherwise.
  int64_t CompressedSize() const noexcept {
    return Length >= 72 ? static_cast<int64_t>(ReadLE64(Start + 64)) : 0;
  }
  // The stream keeps a compressed size: compressed (flag 0x0001), sparse (0x8000) or with a
  // compression unit, and its header is long enough to hold the field.
  bool HasCompressedSize() const noexcept {
    return Length >= 72 && (CompressionUnit() != 0 || (Flags() & 0x8001u) != 0);
  }
  bool DecodeRuns(TDataRuns& pRuns) const;

  bool IsNamed(const char16_t* pName, size_t pLength) const noexcept;
  bool IsWofCompressedDataStream() const noexcept;
  bool IsWin32AppStream() const noexcept;
  bool IsSyncRootIdentityStream() const noexcept;
};

// A FILE record in a buffer of the volume's record size. The buffer is changed only by FixupMFT.
class TFileRecord {
public:
  TFileRecord(uint8_t* pData, size_t pRecordSize) noexcept : fData(pData), fSize(pRecordSize) {}

  uint8_t* Data() const noexcept { return fData; }
  size_t RecordSize() const noexcept { return fSize; }

  bool IsFileRecord() const noexcept { return fSize >= 4 && std::memcmp(fData, "FILE", 4) == 0; }
  uint16_t UsaOffset() const noexcept { return ReadLE16(fData + 4); }
  uint16_t UsaCount() const noexcept { return ReadLE16(fData + 6); }
  uint16_t AttributeOffset() const noexcept { return ReadLE16(fData + 20); }
  uint16_t Flags() const noexcept { return ReadLE16(fData + 22); }
  uint32_t BytesInUse() const noexcept { return ReadLE32(fData + 24); }
  int64_t BaseFileRecord() const noexcept { return static_cast<int64_t>(ReadLE64(fData + 32)); }

  // Neither free (flags 0) nor a free folder record (flags 2).
  bool Exists() const noexcept { return fSize >= 48 && Flags() != 0 && Flags() != 2; }
  bool IsExistingFileRecord() const noexcept { return IsFileRecord() && Exists(); }
  // The header's offsets and lengths lie inside the record.
  bool IsHeaderValid() const noexcept;
  // The first attribute is $STANDARD_INFORMATION (base records always begin with it).
  bool HasStandardAttribute() const noexcept;
  // Restores the last word of each 512-byte stride inside the used bytes from the update
  // sequence array; true when every replaced word held the check value.
  bool FixupMFT() noexcept;

  // Calls pHandler(const TMftAttribute&) for each attribute up to the first of a type above
  // 0xC0 (the end marker among them) or of length 0. False when the chain left the used bytes
  // or an attribute's name or value lies outside it: the walk then ends at that attribute.
  template <class F>
  bool WalkAttributes(F&& pHandler, uint32_t pMaxType = MftAttributeType::ReparsePoint) const {
    if (!IsHeaderValid()) return false;
    const size_t limit = Limit();
    size_t offset = AttributeOffset();
    while (offset + 4 <= limit) {
      uint32_t type = ReadLE32(fData + offset);
      if (type > pMaxType) return true;
      if (offset + 8 > limit) return false;
      uint32_t length = ReadLE32(fData + offset + 4);
      if (length == 0) return true;
      TMftAttribute attribute{fData + offset, length};
      if (length > limit - offset || !IsAttributeValid(attribute)) return false;
      pHandler(attribute);
      offset += length;
    }
    return false;
  }

  // The first attribute of a type (unnamed when pUnnamed); false when there is none.
  bool FindAttribute(uint32_t pType, bool pUnnamed, TMftAttribute& pAttribute) const;

private:
  size_t Limit() const noexcept { return BytesInUse() < fSize ? BytesInUse() : fSize; }
  static bool IsAttributeValid(const TMftAttribute& pAttribute) noexcept;

  uint8_t* fData;
  size_t fSize;
};

// UTF-16LE code units (unaligned bytes) as UTF-8; unpaired surrogates become U+FFFD.
std::string Utf16LEToUtf8(const uint8_t* pUnits, size_t pCount);

} // namespace kiv
