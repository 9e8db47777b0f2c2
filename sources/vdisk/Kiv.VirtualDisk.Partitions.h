// The volumes of a virtual disk: the partitions of its MBR (primary and logical) or GPT, or the
// whole disk when it holds a file system without a partition table (a disc image, a volume
// image). Each volume is told by the file system it holds.
#pragma once

#include "sources/vdisk/Kiv.VirtualDisk.Image.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kiv {

enum class TVolumeFileSystem { Unknown, NTFS, ISO9660, UDF, Ext, FAT, ExFAT, XFS, Btrfs, Swap, LVM, LUKS, Empty };

struct TDiskVolume {
  // 1-based as Linux numbers them (logical MBR partitions from 5); 0 for a whole-disk volume.
  uint32_t Number = 0;
  int64_t Offset = 0;
  int64_t Length = 0;
  // The GPT partition name; empty for MBR.
  std::string Label;
  TVolumeFileSystem FileSystem = TVolumeFileSystem::Unknown;
  // Why the volume cannot be read (it leaves the disk, say); empty when it can.
  std::string Error;
};

// The volumes in disk order. EVirtualDiskError when a partition table is there but damaged
// beyond use (a GPT whose both headers fail their checks, say); a single entry that does not
// fit the disk is kept with its Error.
std::vector<TDiskVolume> ReadDiskVolumes(const TDiskImage& pDisk);

// The file system that starts at pOffset of the disk.
TVolumeFileSystem DetectFileSystem(const TDiskImage& pDisk, int64_t pOffset, int64_t pLength);
std::string FileSystemName(TVolumeFileSystem pFileSystem);

} // namespace kiv
