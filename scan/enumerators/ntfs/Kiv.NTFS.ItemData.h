// What the MFT reader keeps of a FILE record: the per-link data (parent, name), the data all
// links of a file share (dates, record number, attributes) and the sizes of its streams.
// TMultiMftItemData collects one record, or all records of a file that spans several, and hands
// out one TMftItemData per hard link.
#pragma once

#include "scan/enumerators/ntfs/Kiv.NTFS.MFT.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kiv {

namespace MftFileAttribute {
constexpr uint32_t Directory = 0x10;
constexpr uint32_t Sparse = 0x200;
constexpr uint32_t ReparsePoint = 0x400;
constexpr uint32_t Compressed = 0x800;
constexpr uint32_t StreamsOrHardlinks = 0x8000;
constexpr uint32_t RecallOnDataAccess = 0x00400000;
constexpr uint32_t Unset = 0x80000000u;
} // namespace MftFileAttribute

struct TMftUniqueHardlinkData {
  int64_t ParentFRN = -1;
  bool DOSName = false;
  std::string Name;

  // DOSName stays as it is.
  void Reset() {
    ParentFRN = -1;
    Name.clear();
  }
  bool operator==(const TMftUniqueHardlinkData&) const = default;
};

struct TMftCommonHardlinkData {
  uint64_t CreationDate = 0;
  uint64_t LastChangeDate = 0;
  uint64_t LastAccessDate = 0;
  int64_t MftRecordNumber = -1;
  uint32_t Attributes = MftFileAttribute::Unset;

  void Reset() { *this = TMftCommonHardlinkData(); }
  bool operator==(const TMftCommonHardlinkData&) const = default;
};

struct TMftFileSizeData {
  int64_t Size = 0;
  int64_t SizeOnDisk = 0;
  int64_t ADSSizeOnDisk = 0;

  void Reset() { *this = TMftFileSizeData(); }
  bool operator==(const TMftFileSizeData&) const = default;
};

struct TMftHardlinkData {
  TMftCommonHardlinkData MftCommonHardlinkData;
  TMftUniqueHardlinkData MftUniqueHardlinkData;

  void Reset() {
    MftCommonHardlinkData.Reset();
    MftUniqueHardlinkData.Reset();
  }
  bool IsFolder() const noexcept { return (MftCommonHardlinkData.Attributes & MftFileAttribute::Directory) != 0; }
  bool operator==(const TMftHardlinkData&) const = default;
};

struct TMftItemData {
  TMftFileSizeData MftFileSizeData;
  // -1: not counted.
  int32_t NumberOfHardlinks = 0;
  TMftHardlinkData MftHardlinkData;
  // Which of the file's names this entry is, in the order of its record; the first counts the
  // file's bytes where a scan counts a file with several names once.
  int32_t LinkPosition = 0;

  void Reset() {
    MftHardlinkData.Reset();
    MftFileSizeData.Reset();
    NumberOfHardlinks = 0;
    LinkPosition = 0;
  }
  void Assign(const TMftItemData& pMftItemData) { *this = pMftItemData; }
  bool IsFolder() const noexcept { return MftHardlinkData.IsFolder(); }
  const std::string& Name() const noexcept { return MftHardlinkData.MftUniqueHardlinkData.Name; }
  int64_t ParentFRN() const noexcept { return MftHardlinkData.MftUniqueHardlinkData.ParentFRN; }
  int64_t MftRecordNumber() const noexcept { return MftHardlinkData.MftCommonHardlinkData.MftRecordNumber; }
  uint32_t Attributes() const noexcept { return MftHardlinkData.MftCommonHardlinkData.Attributes; }
  bool operator==(const TMftItemData&) const = default;
};

using PMftItemData = TMftItemData*;

class TMultiMftItemData {
public:
  static constexpr size_t NameGrowth = 32;

  TMftCommonHardlinkData MftCommonHardlinkData;
  TMftFileSizeData MftFileSizeData;
  int32_t NumberOfHardlinks = 0;
  TMftEntryAttributes MftEntryAttributes;
  // Only the first NumberOfHardlinks entries are used.
  std::vector<TMftUniqueHardlinkData> MftUniqueHardlinkData;
  // The last parse met an attribute that left the record or a header that did not fit it.
  bool Damaged = false;

  void Reset();
  // Parses a record that has been fixed up; true when it held an attribute of a handled type.
  bool ProcessFileRecord(const TFileRecord& pFileRecord, int64_t pMftRecordNumber, bool pSkipDOSNames);
  // A position outside the used links leaves pItemData unchanged.
  void GetItemEntry(int32_t pPosition, TMftItemData& pItemData) const;
  // 0 when every used entry is a DOS name.
  int32_t GetFirstNonDOSNamePosition() const;
  // Takes over what another record of the same file says for one attribute type.
  void AssignMftAttributeData(const TMultiMftItemData& pOther, uint32_t pAttributeType);

private:
  void HandleStandardInformation(const TMftAttribute& pAttribute);
  void HandleFileName(const TMftAttribute& pAttribute, bool pSkipDOSNames);
  void HandleData(const TMftAttribute& pAttribute);
  void HandleReparsePoint(const TMftAttribute& pAttribute);
};

} // namespace kiv
