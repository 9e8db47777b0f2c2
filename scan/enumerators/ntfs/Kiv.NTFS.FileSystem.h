// What the MFT reader knows of an NTFS volume: the geometry from its boot sector, where the MFT
// lies (the runs of $MFT's unnamed $DATA, followed through its attribute list when the MFT is
// fragmented into several records), the highest record in use (from $MFT's $BITMAP) and single
// records read on demand. The volume is a block device or an image file, read with pread on a
// descriptor opened O_RDONLY; a mount point of an NTFS volume is read through its device (or
// the image an ntfs-3g mount serves) when the user may read it.
//
// Every value read from the disk is checked against the volume: a record size, cluster size or
// run that does not fit raises EOSError (1392) with the device path instead of reading past
// the volume.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "scan/enumerators/ntfs/Kiv.NTFS.ItemData.h"
#include "scan/enumerators/ntfs/Kiv.NTFS.MFT.h"

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

namespace kiv {

// The error of an unreadable or damaged volume structure.
constexpr uint32_t ErrorFileCorrupt = 1392;

// The device or image behind a volume path: the path itself when it names an image file or a
// block device (a trailing "/" allowed), else the source of the NTFS volume mounted there;
// empty when there is none. pCheckBoot also requires an NTFS boot sector that can be read.
std::string ResolveMftVolumeSource(std::string_view pPath, bool pCheckBoot);

// A volume that is no device of its own but a byte range read in the process (a partition of a
// disk image file). Reads may come from several threads at once.
class IMftVolumeReader : public virtual IInterface {
public:
  virtual int64_t GetLength() = 0;
  // False when the bytes cannot be read, also where the container behind them is damaged.
  virtual bool ReadAt(int64_t pOffset, size_t pLength, uint8_t* pBuffer) = 0;
};

// While a reader is registered under a path (without trailing "/"), that path is a volume source
// of its own and the MFT reader reads it through the reader instead of opening a device.
void RegisterMftVolumeReader(const std::string& pPath, Ref<IMftVolumeReader> pReader);
// Removes the registration only while it is still pReader's.
void UnregisterMftVolumeReader(const std::string& pPath, const Ref<IMftVolumeReader>& pReader);
Ref<IMftVolumeReader> FindMftVolumeReader(std::string_view pPath);

class IMftVolumeInformation : public virtual IInterface {
public:
  virtual int64_t GetMftValidDataLength() = 0;
  virtual uint32_t GetBytesPerFileRecordSegment() = 0;
  virtual uint32_t GetBytesPerCluster() = 0;
  virtual uint32_t GetBytesPerSector() = 0;
  // Record slots of the MFT (valid data length ÷ record size).
  virtual int64_t GetLastMftRecordNumber() = 0;
  // The highest record in use; -1 when it cannot be determined.
  virtual int64_t GetLastMftRecordNumberInUse() = 0;
  // EOSError when the MFT's runs cannot be read.
  virtual const TDataRuns& GetMftDataRuns() = 0;
  // The record's first non-DOS name entry, DOS names kept; pItemData untouched when the record is
  // not in use, damaged or without a $FILE_NAME.
  virtual void GetMftItemData(int64_t pMftRecordNumber, TMftItemData& pItemData) = 0;
};

class TMftVolumeInformation : public TInterfacedObject, public virtual IMftVolumeInformation {
public:
  // EInvalidArgumentValue for an empty path; nothing is opened yet.
  explicit TMftVolumeInformation(std::string pDrive);
  ~TMftVolumeInformation() override;

  int64_t GetMftValidDataLength() override;
  uint32_t GetBytesPerFileRecordSegment() override;
  uint32_t GetBytesPerCluster() override;
  uint32_t GetBytesPerSector() override;
  int64_t GetLastMftRecordNumber() override;
  int64_t GetLastMftRecordNumberInUse() override;
  const TDataRuns& GetMftDataRuns() override;
  void GetMftItemData(int64_t pMftRecordNumber, TMftItemData& pItemData) override;

  const std::string& GetDrive() const noexcept { return fDrive; }
  // The device or image read; empty when the path has none.
  const std::string& GetDevicePath();
  // Bytes of the volume (the boot sector's count, cut to the device's length).
  int64_t GetVolumeSize();
  // Raises EOSError when the volume cannot be opened or is no NTFS volume that fits its device.
  void CheckVolume();
  // A read-only descriptor of the device for sequential reading; -1 when it cannot be opened or
  // the volume is read through a registered reader.
  int GetDriveHandleSequential();
  // Reads one record into pBuffer (record size bytes) and fixes it up; false when it cannot be
  // read, is no FILE record in use or fails its checks.
  bool ReadFileRecord(int64_t pMftRecordNumber, uint8_t* pBuffer);
  // Reads bytes of the MFT (as a stream) through its runs; false where a run leaves the volume
  // or the device cannot be read.
  bool ReadMftBytes(int64_t pOffset, size_t pLength, uint8_t* pBuffer);

private:
  void LoadVolumeData();
  void LoadMft();
  bool ReadVolume(int64_t pOffset, size_t pLength, uint8_t* pBuffer);
  bool ReadStream(const TDataRuns& pRuns, int64_t pOffset, size_t pLength, uint8_t* pBuffer);
  const Ref<IMftVolumeReader>& GetReader();

  std::recursive_mutex fLock;
  std::optional<Ref<IMftVolumeReader>> fReader;
  std::string fDrive;
  std::optional<std::string> fDevicePath;
  int fDriveHandleSequential = -1;
  bool fVolumeLoaded = false;
  std::string fVolumeError;
  int64_t fMftValidDataLength = 0;
  uint32_t fBytesPerFileRecordSegment = 1024;
  uint32_t fBytesPerCluster = 4096;
  uint32_t fBytesPerSector = 512;
  int64_t fVolumeSize = 0;
  int64_t fMftStartLcn = 0;
  std::optional<int64_t> fLastMftRecordNumberInUse;
  bool fMftLoaded = false;
  std::string fMftError;
  TDataRuns fMftDataRuns;
  TDataRuns fMftBitmapRuns;
  std::vector<uint8_t> fMftResidentBitmap;
  int64_t fMftBitmapLength = 0;
};

// One TMftVolumeInformation per volume path for the whole process.
class TMftVolumeInformationCache {
public:
  TMftVolumeInformationCache() = delete;
  // EInvalidArgumentValue for an empty path.
  static Ref<IMftVolumeInformation> GetMftVolumeInformation(const std::string& pDrive);
  static void RemoveMftVolumeInformation(const std::string& pDrive);
};

} // namespace kiv
