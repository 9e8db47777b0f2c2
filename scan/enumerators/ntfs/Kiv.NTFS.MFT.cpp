/*
 * Decodes the raw bytes of a FILE record: checks its header, restores the sector ends, finds
 * attributes and turns mapping pairs into cluster runs. FixupMFT has to run before attributes are
 * read, because until then the last two bytes of each 512-byte block hold a check value instead of
 * data. The bounds tested by IsHeaderValid and IsAttributeValid are what later reads of offsets
 * and lengths rely on.
 */
#include "scan/enumerators/ntfs/Kiv.NTFS.MFT.h"

namespace kiv {
// The program's UTF-16 conversion (unpaired surrogates become U+FFFD).
std::string Utf16ToUtf8(std::u16string_view pText);
} // namespace kiv

namespace kiv {

// Holes count too, so this is the span of the stream in clusters, not the space it occupies.
int64_t TDataRuns::GetTotalLength() const noexcept {
  int64_t total = 0;
  for (const TDataRun& run : fRuns) total += run.Length;
  return total;
}

// Each run starts with a header byte: the low half gives the size of the length field, the high
// half that of the offset field. Bytes 21 18 34 56 mean 0x18 clusters at LCN 0x5634; a following
// 11 08 F0 means 8 clusters 16 before that, at 0x5624. Runs decoded before a failure stay in
// pRuns.
bool DecodeMappingPairs(const uint8_t* pPairs, size_t pLength, TDataRuns& pRuns) {
  size_t position = 0;
  int64_t lcn = 0;
  while (position < pLength) {
    uint8_t header = pPairs[position++];
    if (header == 0) return true;
    unsigned lengthSize = header & 0x0F;
    unsigned offsetSize = header >> 4;
    if (lengthSize == 0 || lengthSize > 8 || offsetSize > 8 || lengthSize + offsetSize > pLength - position) return false;
    uint64_t length = 0;
    for (unsigned i = 0; i < lengthSize; ++i) length |= static_cast<uint64_t>(pPairs[position + i]) << (8 * i);
    position += lengthSize;
    if (length == 0 || length > static_cast<uint64_t>(INT64_MAX)) return false;
    // No offset field marks a hole, stored as LCN -1. The running LCN stays, so the next delta
    // counts from the last real run.
    if (offsetSize == 0) {
      pRuns.Add(-1, static_cast<int64_t>(length));
      continue;
    }
    uint64_t delta = 0;
    for (unsigned i = 0; i < offsetSize; ++i) delta |= static_cast<uint64_t>(pPairs[position + i]) << (8 * i);
    // Deltas are signed, so the top bit is extended: F0 becomes -16. Eight bytes need no
    // extension, and a shift by 64 would be undefined.
    if (offsetSize < 8 && (delta >> (8 * offsetSize - 1)) & 1u) delta |= ~0ull << (8 * offsetSize);
    position += offsetSize;
    // Wrapping arithmetic: a hostile delta must not be undefined behaviour; the result is
    // checked against the volume by whoever reads the run.
    lcn = static_cast<int64_t>(static_cast<uint64_t>(lcn) + delta);
    if (lcn < 0) return false;
    pRuns.Add(lcn, static_cast<int64_t>(length));
  }
  // The pairs must end with a zero header; running out of bytes means they were cut off.
  return false;
}

bool TMftAttribute::DecodeRuns(TDataRuns& pRuns) const {
  if (!NonResident()) return false;
  uint16_t offset = MappingPairsOffset();
  // The fixed header of a non-resident attribute takes 64 bytes, so pairs cannot begin earlier.
  if (offset < 64 || offset > Length) return false;
  return DecodeMappingPairs(Start + offset, Length - offset, pRuns);
}

// Compares the first pLength units only, case-sensitively; a longer name with the same beginning
// matches too.
bool TMftAttribute::IsNamed(const char16_t* pName, size_t pLength) const noexcept {
  if (NameLength() < pLength) return false;
  const uint8_t* name = Name();
  for (size_t i = 0; i < pLength; ++i)
    if (ReadLE16(name + 2 * i) != static_cast<uint16_t>(pName[i])) return false;
  return true;
}

bool TMftAttribute::IsWofCompressedDataStream() const noexcept { return IsNamed(u"WofCompressedData", 17); }
bool TMftAttribute::IsWin32AppStream() const noexcept { return IsNamed(u"Win32App_1", 10); }
bool TMftAttribute::IsSyncRootIdentityStream() const noexcept {
  return IsNamed(u"{3D0CE612-FDEE-43f7-8ACA-957BEC0CCBA0}.SyncRootIdentity", 56);
}

bool TFileRecord::IsHeaderValid() const noexcept {
  if (fSize < 48 || !IsFileRecord()) return false;
  size_t usaEnd = static_cast<size_t>(UsaOffset()) + 2u * UsaCount();
  if (UsaCount() == 0 || usaEnd > fSize) return false;
  if (BytesInUse() > fSize) return false;
  // Leaves room for the type and length of a first attribute within the bytes in use.
  return static_cast<size_t>(AttributeOffset()) + 8 <= BytesInUse() && AttributeOffset() >= 24;
}

bool TFileRecord::HasStandardAttribute() const noexcept {
  if (!IsHeaderValid()) return false;
  return ReadLE32(fData + AttributeOffset()) == MftAttributeType::StandardInformation;
}

// The array holds the check value, then one saved pair per 512-byte block: a 1024-byte record has
// count 3 and restores offsets 510 and 1022. Restoring goes on after a mismatch. A second run
// would compare restored data with the check value and normally fail.
bool TFileRecord::FixupMFT() noexcept {
  if (fSize < 8) return false;
  size_t usaOffset = UsaOffset();
  size_t count = UsaCount();
  if (count == 0 || usaOffset + 2 * count > fSize) return false;
  const size_t inUse = BytesInUse();
  uint16_t check = ReadLE16(fData + usaOffset);
  bool matched = true;
  for (size_t i = 1; i < count; ++i) {
    size_t p = i * 512 - 2;
    if (p >= inUse || p + 2 > fSize) break;
    if (ReadLE16(fData + p) != check) matched = false;
    std::memcpy(fData + p, fData + usaOffset + 2 * i, 2);
  }
  return matched;
}

bool TFileRecord::IsAttributeValid(const TMftAttribute& a) noexcept {
  if (a.Length < 16) return false;
  if (a.NameLength() != 0 && static_cast<size_t>(a.NameOffset()) + 2u * a.NameLength() > a.Length) return false;
  if (a.NonResident()) return a.Length >= 64;
  if (a.Length < 24) return false;
  // The value, at the offset stored at byte 20, must end within the attribute.
  return static_cast<size_t>(ReadLE16(a.Start + 20)) + a.ValueLength() <= a.Length;
}

bool TFileRecord::FindAttribute(uint32_t pType, bool pUnnamed, TMftAttribute& pAttribute) const {
  bool found = false;
  WalkAttributes(
      [&](const TMftAttribute& a) {
        // The walk goes on after a match, so the found test is what keeps the first one. Without a
        // match pAttribute is untouched.
        if (!found && a.TypeCode() == pType && (!pUnnamed || a.NameLength() == 0)) {
          pAttribute = a;
          found = true;
        }
      },
      0xFFFFFFFEu);
  return found;
}

// pCount is in UTF-16 units, so the caller must have 2 * pCount bytes readable.
std::string Utf16LEToUtf8(const uint8_t* pUnits, size_t pCount) {
  std::u16string units(pCount, u'\0');
  for (size_t i = 0; i < pCount; ++i) units[i] = static_cast<char16_t>(ReadLE16(pUnits + 2 * i));
  return Utf16ToUtf8(units);
}

} // namespace kiv
