/*
 * Turns the attributes of a file's FILE records into one set of dates, flags, names and stream
 * sizes. ProcessFileRecord walks a record and hands each attribute to a handler, and the handlers
 * add to the same members, so a caller runs Reset before it starts on another file. The order of
 * attributes matters: standard information overwrites the flags that the name, data and reparse
 * handlers extend, and the data handler needs the directory flag set by the name handler.
 * AssignMftAttributeData merges a second collection into this one, and GetItemEntry copies out one
 * link together with the shared data.
 */
#include "scan/enumerators/ntfs/Kiv.NTFS.ItemData.h"

#include <algorithm>
#include <cstdint>

namespace kiv {

// The cloud-files and OneDrive placeholder tags (defined with the other reparse-tag rules).
bool IsCloudReparseTag(uint32_t pTag) noexcept;

namespace {

// Sizes come from the disk: a negative one is damage, and sums saturate instead of overflowing.
bool AddSize(int64_t& pTotal, int64_t pValue) {
  if (pValue < 0) return false;
  // Compares with the room left rather than with the sum, which could itself overflow.
  pTotal = pValue > INT64_MAX - pTotal ? INT64_MAX : pTotal + pValue;
  return true;
}

} // namespace

// The count and the vector go together, because HandleFileName uses the count as the index of the
// next free slot. Damaged is cleared only here, so it stays set over several ProcessFileRecord
// calls.
void TMultiMftItemData::Reset() {
  MftCommonHardlinkData.Reset();
  MftFileSizeData.Reset();
  NumberOfHardlinks = 0;
  MftEntryAttributes.Clear();
  MftUniqueHardlinkData.clear();
  Damaged = false;
}

bool TMultiMftItemData::ProcessFileRecord(const TFileRecord& pFileRecord, int64_t pMftRecordNumber, bool pSkipDOSNames) {
  MftCommonHardlinkData.MftRecordNumber = pMftRecordNumber;
  bool handled = false;
  bool complete = pFileRecord.WalkAttributes([&](const TMftAttribute& a) {
    switch (a.TypeCode()) {
    case MftAttributeType::StandardInformation:
      HandleStandardInformation(a);
      handled = true;
      break;
    case MftAttributeType::AttributeList:
      // Only the presence of the list is noted; its entries, which may point to further records,
      // are not followed here.
      MftEntryAttributes.Include(MftAttributeType::AttributeList);
      handled = true;
      break;
    case MftAttributeType::FileName:
      HandleFileName(a, pSkipDOSNames);
      handled = true;
      break;
    case MftAttributeType::Data:
      HandleData(a);
      handled = true;
      break;
    case MftAttributeType::ReparsePoint:
      HandleReparsePoint(a);
      handled = true;
      break;
    default:
      break;
    }
  });
  // What was gathered before the walk broke off is kept; only the flag tells that it may be
  // incomplete.
  if (!complete) Damaged = true;
  return handled;
}

void TMultiMftItemData::HandleStandardInformation(const TMftAttribute& a) {
  // The last field read is the four bytes at offset 32, hence 36.
  if (a.NonResident() || a.ValueLength() < 36) {
    Damaged = true;
    return;
  }
  const uint8_t* v = a.GetResidentValue();
  MftCommonHardlinkData.CreationDate = ReadLE64(v);
  MftCommonHardlinkData.LastChangeDate = ReadLE64(v + 8);
  MftCommonHardlinkData.LastAccessDate = ReadLE64(v + 24);
  uint32_t attributes = ReadLE32(v + 32);
  // All ones would set every flag at once, the directory flag included, so it counts as unknown.
  MftCommonHardlinkData.Attributes = attributes == 0xFFFFFFFFu ? MftFileAttribute::Unset : attributes;
  MftEntryAttributes.Include(MftAttributeType::StandardInformation);
}

void TMultiMftItemData::HandleFileName(const TMftAttribute& a, bool pSkipDOSNames) {
  // The fixed part is 66 bytes: the name's length in UTF-16 units is at 64, its namespace at 65,
  // and the name follows.
  if (a.NonResident() || a.ValueLength() < 66) {
    Damaged = true;
    return;
  }
  const uint8_t* v = a.GetResidentValue();
  uint8_t nameLength = v[64];
  uint8_t nameSpace = v[65];
  // Namespace 2 is a name that is only the short DOS alias of another one, so counting it would
  // add a link that does not exist.
  if (pSkipDOSNames && nameSpace == 2) return;
  // A name of 5 units needs 66 + 10 = 76 bytes.
  if (66u + 2u * nameLength > a.ValueLength()) {
    Damaged = true;
    return;
  }
  MftEntryAttributes.Include(MftAttributeType::FileName);
  if (static_cast<size_t>(NumberOfHardlinks) >= MftUniqueHardlinkData.size())
    MftUniqueHardlinkData.resize(MftUniqueHardlinkData.size() + NameGrowth);
  TMftUniqueHardlinkData* entry;
  // When DOS names are kept, a name that follows a DOS entry takes over its slot, so a short name
  // followed by its long one counts as one link.
  if (!pSkipDOSNames && NumberOfHardlinks > 0 && MftUniqueHardlinkData[NumberOfHardlinks - 1].DOSName)
    entry = &MftUniqueHardlinkData[NumberOfHardlinks - 1];
  else
    entry = &MftUniqueHardlinkData[NumberOfHardlinks++];
  entry->ParentFRN = FileReferenceToRecordNumber(static_cast<int64_t>(ReadLE64(v)));
  entry->Name = Utf16LEToUtf8(v + 66, nameLength);
  entry->DOSName = nameSpace == 2;
  if (ReadLE32(v + 56) & 0x10000000u) MftCommonHardlinkData.Attributes |= MftFileAttribute::Directory;
}

void TMultiMftItemData::HandleData(const TMftAttribute& a) {
  MftEntryAttributes.Include(MftAttributeType::Data);
  uint32_t& attributes = MftCommonHardlinkData.Attributes;
  // A directory's streams add nothing to the sizes, though the attribute type has already been
  // noted as present.
  if ((attributes & MftFileAttribute::Directory) || a.IsWin32AppStream() || a.IsSyncRootIdentityStream()) return;
  TMftFileSizeData& sizes = MftFileSizeData;
  bool named = a.NameLength() != 0;
  bool valid = true;
  // A resident stream lies inside the record and takes no clusters, so it only sets the flag.
  if (named && !a.NonResident()) {
    attributes |= MftFileAttribute::StreamsOrHardlinks;
  } else if (named && a.IsWofCompressedDataStream()) {
    attributes |= MftFileAttribute::Compressed;
    // The compressed stream holds the file's real content. If the unnamed stream has added 0 bytes
    // on disk and this one has 409600 allocated, SizeOnDisk becomes 409600; if SizeOnDisk is
    // already filled, the bytes go to the ADS total.
    if (sizes.SizeOnDisk == 0) valid = AddSize(sizes.SizeOnDisk, a.AllocatedSize());
    else valid = AddSize(sizes.ADSSizeOnDisk, a.AllocatedSize());
  } else if (named) {
    attributes |= MftFileAttribute::StreamsOrHardlinks;
    valid = AddSize(sizes.ADSSizeOnDisk, a.HasCompressedSize() ? a.CompressedSize() : a.AllocatedSize());
  } else if (a.NonResident()) {
    valid = AddSize(sizes.Size, a.DataSize());
    // AddSize stands before "&& valid" so that the size on disk is still added when the data size
    // was negative.
    if (a.HasCompressedSize()) valid = AddSize(sizes.SizeOnDisk, a.CompressedSize()) && valid;
    else if (!(attributes & MftFileAttribute::Compressed)) valid = AddSize(sizes.SizeOnDisk, a.AllocatedSize()) && valid;
  } else {
    valid = AddSize(sizes.Size, a.ValueLength());
    // Resident content occupies no clusters: 300 bytes give Size 300 and SizeOnDisk 0.
    sizes.SizeOnDisk = 0;
  }
  if (!valid) Damaged = true;
}

void TMultiMftItemData::HandleReparsePoint(const TMftAttribute& a) {
  if (a.NonResident() || a.ValueLength() < 4) return;
  if (IsCloudReparseTag(ReadLE32(a.GetResidentValue())))
    MftCommonHardlinkData.Attributes |= MftFileAttribute::RecallOnDataAccess;
}

void TMultiMftItemData::GetItemEntry(int32_t pPosition, TMftItemData& pItemData) const {
  // The vector is checked as well as the count, since both are public and can differ.
  if (pPosition < 0 || pPosition >= NumberOfHardlinks || static_cast<size_t>(pPosition) >= MftUniqueHardlinkData.size())
    return;
  pItemData.MftHardlinkData.MftCommonHardlinkData = MftCommonHardlinkData;
  pItemData.MftHardlinkData.MftUniqueHardlinkData = MftUniqueHardlinkData[pPosition];
  pItemData.MftFileSizeData = MftFileSizeData;
  pItemData.NumberOfHardlinks = NumberOfHardlinks;
  pItemData.LinkPosition = pPosition;
}

int32_t TMultiMftItemData::GetFirstNonDOSNamePosition() const {
  for (int32_t i = 0; i < NumberOfHardlinks && static_cast<size_t>(i) < MftUniqueHardlinkData.size(); ++i)
    if (!MftUniqueHardlinkData[i].DOSName) return i;
  // Also the result without any entry; GetItemEntry then rejects position 0 and leaves its output
  // alone.
  return 0;
}

void TMultiMftItemData::AssignMftAttributeData(const TMultiMftItemData& pOther, uint32_t pAttributeType) {
  switch (pAttributeType) {
  case MftAttributeType::StandardInformation:
    MftCommonHardlinkData.CreationDate = pOther.MftCommonHardlinkData.CreationDate;
    MftCommonHardlinkData.LastChangeDate = pOther.MftCommonHardlinkData.LastChangeDate;
    MftCommonHardlinkData.LastAccessDate = pOther.MftCommonHardlinkData.LastAccessDate;
    break;
  // Spare slots are cut off before the other names are appended: 2 used of 32 plus 3 from pOther
  // give 5 entries. NumberOfHardlinks is not raised here, so GetItemEntry reaches the new ones
  // only once the caller has done so.
  case MftAttributeType::FileName: {
    // Keeps the used entries in front, so that the caller's count stays the number of entries.
    MftUniqueHardlinkData.resize(static_cast<size_t>(NumberOfHardlinks));
    size_t used = std::min(static_cast<size_t>(std::max(pOther.NumberOfHardlinks, 0)), pOther.MftUniqueHardlinkData.size());
    MftUniqueHardlinkData.insert(MftUniqueHardlinkData.end(), pOther.MftUniqueHardlinkData.begin(),
                                 pOther.MftUniqueHardlinkData.begin() + static_cast<ptrdiff_t>(used));
    MftCommonHardlinkData.MftRecordNumber = pOther.MftCommonHardlinkData.MftRecordNumber;
    break;
  }
  case MftAttributeType::Data:
    // Sizes replace and are not summed, and a 0 in pOther keeps the present value: Size 500 merged
    // with Size 0 stays 500.
    if (pOther.MftFileSizeData.Size > 0) MftFileSizeData.Size = pOther.MftFileSizeData.Size;
    if (pOther.MftFileSizeData.SizeOnDisk > 0) MftFileSizeData.SizeOnDisk = pOther.MftFileSizeData.SizeOnDisk;
    if (pOther.MftFileSizeData.ADSSizeOnDisk > 0) MftFileSizeData.ADSSizeOnDisk = pOther.MftFileSizeData.ADSSizeOnDisk;
    break;
  default:
    break;
  }
  // Flags are merged for every attribute type. Unset is stripped from both sides, so two unknown
  // sets give 0, not Unset.
  uint32_t mine = MftCommonHardlinkData.Attributes == MftFileAttribute::Unset ? 0 : MftCommonHardlinkData.Attributes;
  MftCommonHardlinkData.Attributes = (mine | pOther.MftCommonHardlinkData.Attributes) & ~MftFileAttribute::Unset;
  MftEntryAttributes.Include(pAttributeType);
}

} // namespace kiv
