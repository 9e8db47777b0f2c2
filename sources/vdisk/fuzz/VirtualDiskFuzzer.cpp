// libFuzzer target of the disk image parsers: any bytes, taken as an image file, must be opened
// (or refused with EVirtualDiskError) and their partition tables and volumes read without a
// read outside the bytes.
#include "sources/vdisk/Kiv.VirtualDisk.Image.h"
#include "sources/vdisk/Kiv.VirtualDisk.Partitions.h"

#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* pData, size_t pSize) {
  auto bytes = std::make_shared<kiv::TImageMemoryBytes>(std::vector<uint8_t>(pData, pData + pSize));
  try {
    std::unique_ptr<kiv::TDiskImage> disk = kiv::TDiskImage::Open(bytes);
    std::vector<uint8_t> buffer(4096);
    // Every block of a small disk, and the start and end of a large one.
    for (int64_t at = 0; at < disk->Length() && at < (int64_t(64) << 20); at += int64_t(1) << 20)
      (void)disk->Read(at, buffer.size(), buffer.data());
    if (disk->Length() >= 4096) (void)disk->Read(disk->Length() - 4096, 4096, buffer.data());
    for (const kiv::TDiskVolume& volume : kiv::ReadDiskVolumes(*disk))
      if (volume.Error.empty() && volume.Length >= 512)
        (void)disk->Read(volume.Offset + volume.Length - 512, 512, buffer.data());
  } catch (const kiv::EVirtualDiskError&) {
  }
  return 0;
}
