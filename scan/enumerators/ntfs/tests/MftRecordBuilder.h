// Builds FILE records byte by byte, the way an NTFS volume stores them, so that tests can make
// the exact record (and the exact damage) a case needs.
#pragma once

#include "scan/enumerators/ntfs/Kiv.NTFS.MFT.h"

#include <cstdint>
#include <cstring>
#include <stdexcept>
#include <string>
#include <vector>

namespace kiv::test {

// Lays out one FILE record in a zeroed buffer of fixed size: the constructor writes the header,
// chained calls append attributes at fOffset, and Finish closes the record and returns a copy of
// its bytes. The helpers for single attribute types build just the value and pass it to Resident,
// while NonResident writes its own longer header and mapping pairs. Both take their space through
// Reserve, which moves fOffset on. Attributes stay in call order; nothing sorts them. Finish must
// come last and run once, because it swaps the stride ends for the check value.
class TRecordBuilder {
public:
  static constexpr uint16_t UsaOffset = 48;
  // A 1024-byte record needs three update sequence words, at 48 to 53, and attributes start at the
  // next multiple of 8. The gap has room for four words.
  static constexpr uint16_t FirstAttribute = 56;

  explicit TRecordBuilder(size_t pRecordSize = 1024, uint16_t pFlags = 1) : fData(pRecordSize, 0) {
    std::memcpy(fData.data(), "FILE", 4);
    Put16(4, UsaOffset);
    // One word for the check value and one for each 512-byte stride: 1024 / 512 + 1 = 3.
    Put16(6, static_cast<uint16_t>(pRecordSize / 512 + 1));
    Put16(20, FirstAttribute);
    Put16(22, pFlags);
    Put32(28, static_cast<uint32_t>(pRecordSize));
    fOffset = FirstAttribute;
  }

  TRecordBuilder& Base(int64_t pBaseReference) {
    Put64(32, static_cast<uint64_t>(pBaseReference));
    return *this;
  }

  // pChange goes to both offset 8 and offset 16, so a test cannot tell from the result which of
  // the two was read.
  TRecordBuilder& StandardInformation(uint64_t pCreation, uint64_t pChange, uint64_t pAccess, uint32_t pAttributes) {
    std::vector<uint8_t> v(72, 0);
    Set64(v, 0, pCreation);
    Set64(v, 8, pChange);
    Set64(v, 16, pChange);
    Set64(v, 24, pAccess);
    Set32(v, 32, pAttributes);
    return Resident(0x10, u"", v);
  }

  TRecordBuilder& FileName(int64_t pParentReference, const std::u16string& pName, uint8_t pNamespace, uint32_t pFlags = 0) {
    std::vector<uint8_t> v(66 + 2 * pName.size(), 0);
    Set64(v, 0, static_cast<uint64_t>(pParentReference));
    Set32(v, 56, pFlags);
    v[64] = static_cast<uint8_t>(pName.size());
    v[65] = pNamespace;
    for (size_t i = 0; i < pName.size(); ++i) {
      v[66 + 2 * i] = static_cast<uint8_t>(pName[i]);
      v[67 + 2 * i] = static_cast<uint8_t>(pName[i] >> 8);
    }
    return Resident(0x30, u"", v);
  }

  TRecordBuilder& ResidentData(const std::u16string& pStream, size_t pLength) {
    return Resident(0x80, pStream, std::vector<uint8_t>(pLength, 0x5A));
  }

  TRecordBuilder& Reparse(uint32_t pTag) {
    std::vector<uint8_t> v(8, 0);
    Set32(v, 0, pTag);
    return Resident(0xC0, u"", v);
  }

  TRecordBuilder& AttributeList() { return Resident(0x20, u"", std::vector<uint8_t>(32, 0)); }

  // A non-resident attribute with one run of pClusters at pLcn (no run when pClusters is 0).
  TRecordBuilder& NonResident(uint32_t pType, const std::u16string& pStream, int64_t pAllocated, int64_t pData,
                              uint8_t pCompressionUnit = 0, int64_t pCompressed = -1, uint16_t pFlags = 0,
                              int64_t pLcn = 100, int64_t pClusters = 1, int64_t pInitialized = -1) {
    // The compressed size is an extra field at 64, present only when given, and it pushes the name
    // and the pairs 8 bytes further.
    bool longHeader = pCompressed >= 0;
    size_t header = longHeader ? 72 : 64;
    size_t nameOffset = header;
    size_t pairsOffset = Align8(nameOffset + 2 * pStream.size());
    std::vector<uint8_t> pairs;
    if (pClusters > 0) {
      // 0x32 announces two length bytes and three offset bytes, low byte first. The offset is
      // signed, so pLcn can go up to 0x7FFFFF. The defaults give 32 01 00 64 00 00.
      pairs = {0x32, static_cast<uint8_t>(pClusters), static_cast<uint8_t>(pClusters >> 8), static_cast<uint8_t>(pLcn),
               static_cast<uint8_t>(pLcn >> 8), static_cast<uint8_t>(pLcn >> 16)};
    }
    pairs.push_back(0);
    size_t length = Align8(pairsOffset + pairs.size());
    uint8_t* a = Reserve(length);
    Set32(a, 0, pType);
    Set32(a, 4, static_cast<uint32_t>(length));
    a[8] = 1;
    a[9] = static_cast<uint8_t>(pStream.size());
    Set16(a, 10, static_cast<uint16_t>(nameOffset));
    Set16(a, 12, pFlags);
    Set64(a, 16, 0);
    Set64(a, 24, pClusters > 0 ? static_cast<uint64_t>(pClusters - 1) : 0);
    Set16(a, 32, static_cast<uint16_t>(pairsOffset));
    a[34] = pCompressionUnit;
    // The sizes are written as given and not derived from the run, so a test can claim 1 MiB over
    // one cluster, or a negative size.
    Set64(a, 40, static_cast<uint64_t>(pAllocated));
    Set64(a, 48, static_cast<uint64_t>(pData));
    Set64(a, 56, static_cast<uint64_t>(pInitialized < 0 ? pData : pInitialized));
    if (longHeader) Set64(a, 64, static_cast<uint64_t>(pCompressed));
    PutName(a + nameOffset, pStream);
    std::memcpy(a + pairsOffset, pairs.data(), pairs.size());
    return *this;
  }

  TRecordBuilder& Resident(uint32_t pType, const std::u16string& pStream, const std::vector<uint8_t>& pValue) {
    size_t nameOffset = 24;
    size_t valueOffset = Align8(nameOffset + 2 * pStream.size());
    // For StandardInformation the value starts at 24 and the length is 24 + 72 = 96, which puts
    // the next attribute at 56 + 96 = 152.
    size_t length = Align8(valueOffset + pValue.size());
    uint8_t* a = Reserve(length);
    Set32(a, 0, pType);
    Set32(a, 4, static_cast<uint32_t>(length));
    a[8] = 0;
    a[9] = static_cast<uint8_t>(pStream.size());
    Set16(a, 10, static_cast<uint16_t>(nameOffset));
    Set32(a, 16, static_cast<uint32_t>(pValue.size()));
    Set16(a, 20, static_cast<uint16_t>(valueOffset));
    PutName(a + nameOffset, pStream);
    if (!pValue.empty()) std::memcpy(a + valueOffset, pValue.data(), pValue.size());
    return *this;
  }

  // The end marker, the used bytes and the update sequence (check value 0x0102 at each stride end).
  std::vector<uint8_t> Finish(bool pFullyUsed = false) {
    Put32(static_cast<size_t>(fOffset), 0xFFFFFFFFu);
    fOffset += 8;
    Put32(24, pFullyUsed ? static_cast<uint32_t>(fData.size()) : static_cast<uint32_t>(fOffset));
    uint16_t count = static_cast<uint16_t>(fData.size() / 512 + 1);
    Put16(UsaOffset, 0x0102);
    for (uint16_t i = 1; i < count; ++i) {
      size_t p = i * 512u - 2;
      // The real bytes must be saved before the check value covers them. In a 1024-byte record,
      // 510 goes to 50 and 1022 goes to 52.
      std::memcpy(fData.data() + UsaOffset + 2 * i, fData.data() + p, 2);
      Put16(p, 0x0102);
    }
    return fData;
  }

  size_t Offset() const noexcept { return fOffset; }

private:
  static size_t Align8(size_t v) { return (v + 7) & ~size_t(7); }
  uint8_t* Reserve(size_t pLength) {
    // The 8 spare bytes keep room for the end marker that Finish writes. The check comes before
    // fOffset moves, so a throw leaves the builder as it was.
    if (fOffset + pLength + 8 > fData.size()) throw std::length_error("record full");
    uint8_t* p = fData.data() + fOffset;
    fOffset += pLength;
    return p;
  }
  static void PutName(uint8_t* p, const std::u16string& s) {
    for (size_t i = 0; i < s.size(); ++i) {
      p[2 * i] = static_cast<uint8_t>(s[i]);
      p[2 * i + 1] = static_cast<uint8_t>(s[i] >> 8);
    }
  }
  // Copies in host byte order, so the records are little-endian only on a little-endian machine.
  // memcpy also allows unaligned offsets.
  static void Set16(uint8_t* p, size_t o, uint16_t v) { std::memcpy(p + o, &v, 2); }
  static void Set32(uint8_t* p, size_t o, uint32_t v) { std::memcpy(p + o, &v, 4); }
  static void Set64(uint8_t* p, size_t o, uint64_t v) { std::memcpy(p + o, &v, 8); }
  static void Set32(std::vector<uint8_t>& v, size_t o, uint32_t x) { Set32(v.data(), o, x); }
  static void Set64(std::vector<uint8_t>& v, size_t o, uint64_t x) { Set64(v.data(), o, x); }
  void Put16(size_t o, uint16_t v) { Set16(fData.data(), o, v); }
  void Put32(size_t o, uint32_t v) { Set32(fData.data(), o, v); }
  void Put64(size_t o, uint64_t v) { Set64(fData.data(), o, v); }

  std::vector<uint8_t> fData;
  size_t fOffset;
};

} // namespace kiv::test
