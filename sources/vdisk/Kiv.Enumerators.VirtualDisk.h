// The "vdisk:" source: a disk image file (raw, VHD, VHDX or ISO) scanned like a drive without
// attaching, mounting or elevating anything. The image is read in the process from a read-only
// descriptor; each volume on it is a folder of the scan ("Partition 1", ..., or "Volume" for a
// file system that fills the whole image). NTFS volumes are listed through the MFT reader, ISO
// 9660 volumes through libarchive; any other file system is named in the error of its folder,
// with the read-only mount that makes it scannable.
//
// Paths: "vdisk:/path/disk.img" for any image; a path ending in ".vhd", ".vhdx" or ".iso"
// (in any case) is taken without the prefix. The entries inside are "/path/disk.vhdx/Partition 1/...".
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Base.h"
#include "sources/vdisk/Kiv.VirtualDisk.Partitions.h"

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

namespace kiv {

class IMftVolumeReader;

class TVirtualDiskEnumerator : public TBaseHierarchicalEnumerator {
public:
  TVirtualDiskEnumerator(std::string pPath, const THierarchicalEnumeratorOptions& pOptions);
  ~TVirtualDiskEnumerator() override;

  static Ref<IHierarchicalEnumerator> CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);
  static std::string ProtocolPrefix() { return "vdisk:"; }
  std::string GetProtocolPrefix() override { return ProtocolPrefix(); }
  // Whether a path without the prefix names an image by its extension.
  static bool HasImageExtension(std::string_view pPath);

  std::string GetEnumeratedPath() override { return fPath; }
  std::string GetPathDelimiter() override { return "/"; }
  // EOSError when the image cannot be opened or its header or partition table is damaged.
  bool Next() override;
  void Reset(THierarchicalEnumeratorFlags pFlags) override;
  // The listing of the current volume; one whose Next raises the volume's error when it cannot
  // be read, so that the other volumes are still scanned.
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override;
  std::string GetObjectName() override;
  std::string GetFullPath() override;
  TAttributes GetAttributes() override;
  bool IsFolder() override;
  int64_t GetSize() override { return 0; }
  int64_t GetAllocated() override { return 0; }
  TKivFileTime GetLastAccessDate() override;
  TKivFileTime GetLastChangeDate() override;
  TKivFileTime GetCreationDate() override;
  std::string GetFormattedString(const TMetaData& pViewType) override;

  // The volumes found by the last Next after a Reset (empty before).
  const std::vector<TDiskVolume>& Volumes() const { return fVolumes; }

private:
  // The listing of a folder inside the image, names separated by "/" below the image.
  Ref<IHierarchicalEnumerator> OpenFolder(const std::string& pInside);
  void Open();
  const TDiskVolume* Current() const;
  std::string VolumeName(const TDiskVolume& pVolume) const;
  std::string UnsupportedMessage(const TDiskVolume& pVolume) const;

  std::string fPath;
  std::shared_ptr<TDiskImage> fDisk;
  std::vector<TDiskVolume> fVolumes;
  struct stat fImageStat {};
  bool fOpened = false;
  size_t fPosition = 0;
  bool fStarted = false;
  // The partitions handed to the MFT reader, registered under their paths while this listing lives.
  std::vector<std::pair<std::string, Ref<IMftVolumeReader>>> fRegistered;
};

// Registers the source with the enumerator factory (high priority) and its scan root.
void RegisterVirtualDiskEnumerator();

} // namespace kiv
