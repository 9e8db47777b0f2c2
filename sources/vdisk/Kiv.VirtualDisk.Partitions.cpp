/*
 * Finds the volumes on a virtual disk and the file system each one holds. ReadDiskVolumes first
 * looks for a file system at byte 0, then for a GPT, then for an MBR, and otherwise treats the
 * whole disk as one volume. Partitions that do not fit the disk stay in the list with their Error
 * set, so one bad entry does not hide the others. A protective MBR without a usable GPT throws
 * EVirtualDiskError.
 */
#include "sources/vdisk/Kiv.VirtualDisk.Partitions.h"

#include "lib/core/Kiv.StringUtils.h"

#include <algorithm>
#include <cstring>
#include <set>

namespace kiv {

namespace {

using namespace imagebytes;

// The buffer is allocated before the range is tested, so callers must bound pLength. A range
// outside the disk returns false without setting LastError.
bool ReadBytes(const TDiskImage& pDisk, uint64_t pOffset, size_t pLength, std::vector<uint8_t>& pBuffer) {
  pBuffer.assign(pLength, 0);
  return Within(pOffset, pLength, uint64_t(pDisk.Length())) && pDisk.Read(int64_t(pOffset), pLength, pBuffer.data());
}

// Text beyond the end of the data is simply no match, so short volumes can be probed at any
// offset.
bool HasAt(const std::vector<uint8_t>& pData, size_t pAt, const char* pText) {
  size_t n = std::strlen(pText);
  return pAt + n <= pData.size() && std::memcmp(pData.data() + pAt, pText, n) == 0;
}

// The volume's place, as a sector range of the disk; Error set when it does not fit.
TDiskVolume MakeVolume(const TDiskImage& pDisk, uint32_t pNumber, uint64_t pFirst, uint64_t pCount, uint32_t pSector) {
  TDiskVolume volume;
  volume.Number = pNumber;
  const uint64_t length = uint64_t(pDisk.Length());
  // The divisions come first so that the products cannot overflow: sector 2^55 times 512 would
  // wrap to 0 and look valid.
  if (pCount == 0 || pFirst > length / pSector || pCount > length / pSector ||
      !Within(pFirst * pSector, pCount * pSector, length)) {
    volume.Error = "partition " + std::to_string(pNumber) + " lies beyond the end of the disk";
    return volume;
  }
  volume.Offset = int64_t(pFirst * pSector);
  volume.Length = int64_t(pCount * pSector);
  return volume;
}

// Stops at the first zero unit or after pUnits; p must hold 2 * pUnits bytes.
std::string Utf16LeName(const uint8_t* p, size_t pUnits) {
  std::u16string name;
  for (size_t i = 0; i < pUnits; ++i) {
    char16_t unit = char16_t(p[2 * i] | p[2 * i + 1] << 8);
    if (unit == 0) break;
    name += unit;
  }
  return Utf16ToUtf8(name);
}

// The GPT header at pLba, when it passes its checks, with its entries.
bool ReadGpt(const TDiskImage& pDisk, uint32_t pSector, uint64_t pLba, std::vector<TDiskVolume>& pVolumes) {
  std::vector<uint8_t> header;
  if (pLba > uint64_t(pDisk.Length()) / pSector || !ReadBytes(pDisk, pLba * pSector, pSector, header)) return false;
  if (!HasAt(header, 0, "EFI PART")) return false;
  uint32_t headerSize = LE32(header.data() + 12);
  // The last field used ends at 88 + 4 = 92, and only one sector was read.
  if (headerSize < 92 || headerSize > pSector) return false;
  uint32_t stored = LE32(header.data() + 16);
  // The header's CRC is computed with its own field set to zero.
  std::memset(header.data() + 16, 0, 4);
  if (Crc32(header.data(), headerSize) != stored) return false;
  uint64_t entriesLba = LE64(header.data() + 72);
  uint32_t count = LE32(header.data() + 80);
  uint32_t entrySize = LE32(header.data() + 84);
  // Limits the table to 65536 * 4096 bytes (256 MiB). An entry needs 128 bytes because its name
  // ends at 56 + 72.
  if (count > 65536 || entrySize < 128 || entrySize > 4096 || entrySize % 8 != 0) return false;
  std::vector<uint8_t> entries;
  if (entriesLba > uint64_t(pDisk.Length()) / pSector ||
      !ReadBytes(pDisk, entriesLba * pSector, size_t(count) * entrySize, entries))
    return false;
  // pVolumes is first touched after both checksums have passed.
  if (Crc32(entries.data(), entries.size()) != LE32(header.data() + 88)) return false;
  static const uint8_t unused[16] = {};
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = entries.data() + size_t(i) * entrySize;
    // A zero type marks an unused slot. Numbers follow the slots, so used slots 1 and 3 give
    // partitions 1 and 3.
    if (std::memcmp(e, unused, 16) == 0) continue;
    uint64_t first = LE64(e + 32), last = LE64(e + 40);
    // The last sector is included: 2048 to 4095 is 2048 sectors. A reversed range becomes 0, which
    // MakeVolume reports as an error.
    TDiskVolume volume = MakeVolume(pDisk, i + 1, first, last >= first ? last - first + 1 : 0, pSector);
    volume.Label = Utf16LeName(e + 56, 36);
    pVolumes.push_back(std::move(volume));
  }
  return true;
}

bool IsExtended(uint8_t pType) { return pType == 0x05 || pType == 0x0F || pType == 0x85; }

bool ReadMbr(const TDiskImage& pDisk, uint32_t pSector, std::vector<TDiskVolume>& pVolumes) {
  std::vector<uint8_t> mbr;
  if (!ReadBytes(pDisk, 0, 512, mbr) || mbr[510] != 0x55 || mbr[511] != 0xAA) return false;
  for (int i = 0; i < 4; ++i) {
    // A file system's boot sector can end in 55 AA too; other status bytes show that this is not a
    // partition table.
    uint8_t status = mbr[446 + i * 16];
    if (status != 0 && status != 0x80) return false;
  }
  // Numbers 1 to 4 belong to the primary slots. The count runs on across several extended
  // partitions.
  uint32_t logical = 5;
  for (uint32_t i = 0; i < 4; ++i) {
    const uint8_t* e = mbr.data() + 446 + i * 16;
    uint8_t type = e[4];
    uint64_t start = LE32(e + 8), count = LE32(e + 12);
    if (type == 0 || count == 0) continue;
    if (!IsExtended(type)) {
      pVolumes.push_back(MakeVolume(pDisk, i + 1, start, count, pSector));
      continue;
    }
    // The chain of extended boot records; each names one logical partition and the next record.
    std::set<uint64_t> seen;
    uint64_t record = start;
    std::vector<uint8_t> ebr;
    // Ends a chain that loops back to an earlier record, and any chain after 256 records.
    while (seen.insert(record).second && seen.size() <= 256) {
      if (record > uint64_t(pDisk.Length()) / pSector || !ReadBytes(pDisk, record * pSector, 512, ebr) ||
          ebr[510] != 0x55 || ebr[511] != 0xAA) {
        // Logical partitions found earlier in the chain are kept.
        TDiskVolume broken;
        broken.Number = logical;
        broken.Error = "the extended partition's table is damaged";
        pVolumes.push_back(std::move(broken));
        break;
      }
      const uint8_t* first = ebr.data() + 446;
      const uint8_t* next = first + 16;
      // The partition's start counts from its own record, but the next record's from the start of
      // the extended partition. With that at 2048, a link of 10000 leads to 12048, and a start of
      // 63 there means 12111.
      if (first[4] != 0 && LE32(first + 12) != 0)
        pVolumes.push_back(MakeVolume(pDisk, logical++, record + LE32(first + 8), LE32(first + 12), pSector));
      if (next[4] == 0 || !IsExtended(next[4])) break;
      record = start + LE32(next + 8);
    }
  }
  return true;
}

} // namespace

TVolumeFileSystem DetectFileSystem(const TDiskImage& pDisk, int64_t pOffset, int64_t pLength) {
  using F = TVolumeFileSystem;
  std::vector<uint8_t> head;
  // 0x10100 bytes reach past the Btrfs signature, the farthest one tested.
  size_t want = size_t(std::min<int64_t>(pLength, 0x10100));
  if (want < 512 || !ReadBytes(pDisk, uint64_t(pOffset), want, head)) return F::Unknown;
  if (HasAt(head, 3, "NTFS    ")) return F::NTFS;
  if (HasAt(head, 3, "EXFAT   ")) return F::ExFAT;
  if (HasAt(head, 0, "XFSB")) return F::XFS;
  if (HasAt(head, 0, "LUKS\xBA\xBE")) return F::LUKS;
  if (HasAt(head, 0x8001, "CD001")) return F::ISO9660;
  // "NSR0" covers both NSR02 and NSR03. ISO 9660 is tested earlier, so a disc with both is
  // reported as that.
  if (HasAt(head, 0x8001, "BEA01") || HasAt(head, 0x8801, "NSR0") || HasAt(head, 0x9001, "NSR0")) return F::UDF;
  // The superblock starts at 1024 and its magic 0xEF53 lies 56 bytes in, low byte first.
  if (head.size() > 1081 && head[1080] == 0x53 && head[1081] == 0xEF) return F::Ext;
  if (HasAt(head, 0x10040, "_BHRfS_M")) return F::Btrfs;
  // The signature fills the last 10 bytes of a 4096-byte page.
  if (HasAt(head, 4086, "SWAPSPACE2") || HasAt(head, 4086, "SWAP-SPACE")) return F::Swap;
  if (HasAt(head, 512, "LABELONE") || HasAt(head, 1024, "LABELONE")) return F::LVM;
  if (head[510] == 0x55 && head[511] == 0xAA && (HasAt(head, 0x36, "FAT") || HasAt(head, 0x52, "FAT32"))) return F::FAT;
  // Only the first 4096 bytes are looked at, and only after the signatures, many of which follow a
  // start of zeros.
  if (std::all_of(head.begin(), head.begin() + std::min<size_t>(head.size(), 4096), [](uint8_t b) { return b == 0; }))
    return F::Empty;
  return F::Unknown;
}

std::string FileSystemName(TVolumeFileSystem pFileSystem) {
  using F = TVolumeFileSystem;
  switch (pFileSystem) {
  case F::NTFS: return "NTFS";
  case F::ISO9660: return "ISO 9660";
  case F::UDF: return "UDF";
  case F::Ext: return "ext2/ext3/ext4";
  case F::FAT: return "FAT";
  case F::ExFAT: return "exFAT";
  case F::XFS: return "XFS";
  case F::Btrfs: return "Btrfs";
  case F::Swap: return "swap";
  case F::LVM: return "LVM physical volume";
  case F::LUKS: return "LUKS encrypted";
  case F::Empty: return "empty";
  case F::Unknown: break;
  }
  return "unknown";
}

std::vector<TDiskVolume> ReadDiskVolumes(const TDiskImage& pDisk) {
  std::vector<TDiskVolume> volumes;
  const int64_t length = pDisk.Length();
  // This comes before the partition tables because a FAT boot sector also ends in 55 AA.
  TVolumeFileSystem whole = DetectFileSystem(pDisk, 0, length);
  bool wholeDisk = whole != TVolumeFileSystem::Unknown && whole != TVolumeFileSystem::Empty;
  if (!wholeDisk) {
    bool gpt = false;
    // A GPT made for 4096-byte sectors also shows up in a raw image of such a disk.
    for (uint32_t sector : {pDisk.SectorSize(), pDisk.SectorSize() == 512 ? 4096u : 512u}) {
      if (ReadGpt(pDisk, sector, 1, volumes)) {
        gpt = true;
        break;
      }
      volumes.clear();
    }
    if (!gpt) {
      std::vector<uint8_t> mbr;
      bool protective = ReadBytes(pDisk, 0, 512, mbr) && mbr[510] == 0x55 && mbr[511] == 0xAA && mbr[446 + 4] == 0xEE;
      if (protective) {
        // The primary header failed its checks: the backup in the disk's last sector.
        uint32_t sector = pDisk.SectorSize();
        // With fewer than two sectors the last one would be the MBR itself.
        if (length / sector < 2 || !ReadGpt(pDisk, sector, uint64_t(length / sector) - 1, volumes))
          throw EVirtualDiskError("the GPT partition table is damaged (both headers fail their checks)");
      } else if (!ReadMbr(pDisk, pDisk.SectorSize(), volumes)) {
        volumes.clear();
        wholeDisk = true;
      }
    }
  }
  if (wholeDisk) {
    TDiskVolume volume;
    volume.Length = length;
    volumes.push_back(std::move(volume));
  }
  std::vector<uint8_t> start;
  for (TDiskVolume& volume : volumes) {
    if (!volume.Error.empty()) continue;
    // DetectFileSystem would report a failed read as Unknown, so the start is read here first to
    // keep the reason.
    if (!ReadBytes(pDisk, uint64_t(volume.Offset), size_t(std::min<int64_t>(volume.Length, 512)), start)) {
      std::string name = volume.Number ? "partition " + std::to_string(volume.Number) : std::string("the volume");
      volume.Error = "the start of " + name + " cannot be read: " + pDisk.LastError();
      continue;
    }
    volume.FileSystem = DetectFileSystem(pDisk, volume.Offset, volume.Length);
  }
  return volumes;
}

} // namespace kiv
