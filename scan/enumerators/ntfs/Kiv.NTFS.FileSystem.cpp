/*
 * Reads the master file table of an NTFS volume straight from a device, an image file or a
 * registered reader. A path is first resolved to its source, then the boot sector gives the
 * geometry, record 0 gives the extents of the table, and single records are read through those
 * extents. Each step runs on first demand and its result is kept under a recursive lock, because
 * the getters call one another. Every volume read ends in ReadVolume, which hides whether a reader
 * or a file descriptor supplies the bytes. A process-wide cache hands out one shared volume object
 * per path string.
 */
#include "scan/enumerators/ntfs/Kiv.NTFS.FileSystem.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/io/Kiv.IO.MountTable.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <memory>

namespace kiv {

namespace {

// A power of two shares no bit with its predecessor: 4096 & 4095 is 0, while 4097 & 4096 is 4096.
// Zero is excluded by hand, as it would pass that test.
constexpr bool IsPowerOfTwo(uint64_t v) noexcept { return v != 0 && (v & (v - 1)) == 0; }

// Gives paths one spelling, so "/mnt/v/" and "/mnt/v" meet under the same registry key. A lone "/"
// stays as it is.
std::string WithoutTrailingSlash(std::string_view pPath) {
  std::string path(pPath);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

bool IsImageOrDevice(const std::string& pPath) {
  struct stat st {};
  return stat(pPath.c_str(), &st) == 0 && (S_ISREG(st.st_mode) || S_ISBLK(st.st_mode));
}

// NTFS puts its name, padded to eight characters, at byte 3 of the boot sector. A source that
// cannot be opened or is shorter than 512 bytes counts as not NTFS.
bool HasNtfsBootSector(const std::string& pDevice) {
  int fd = open(pDevice.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  uint8_t boot[512];
  bool ntfs = pread(fd, boot, sizeof boot, 0) == static_cast<ssize_t>(sizeof boot) && std::memcmp(boot + 3, "NTFS    ", 8) == 0;
  close(fd);
  return ntfs;
}

// A block device reports no usable st_size, so the kernel is asked instead. Zero means the length
// is unknown, and LoadVolumeData then does not limit the volume by it.
int64_t DeviceLength(int pFd) {
  struct stat st {};
  if (fstat(pFd, &st) != 0) return 0;
  if (S_ISBLK(st.st_mode)) {
    uint64_t bytes = 0;
    if (ioctl(pFd, BLKGETSIZE64, &bytes) == 0) return static_cast<int64_t>(bytes);
    return 0;
  }
  return st.st_size;
}

} // namespace

namespace {

struct TReaderRegistry {
  std::mutex Lock;
  std::map<std::string, Ref<IMftVolumeReader>, std::less<>> Items;
};

// Built on the first call, so a reader can be registered from the initializer of another static
// object.
TReaderRegistry& Readers() {
  static TReaderRegistry registry;
  return registry;
}

bool HasNtfsBootSector(IMftVolumeReader& pReader) {
  uint8_t boot[512];
  return pReader.ReadAt(0, sizeof boot, boot) && std::memcmp(boot + 3, "NTFS    ", 8) == 0;
}

} // namespace

// A second reader for the same path replaces the first. A volume object that has already looked up
// its reader keeps the one it found.
void RegisterMftVolumeReader(const std::string& pPath, Ref<IMftVolumeReader> pReader) {
  TReaderRegistry& registry = Readers();
  std::lock_guard lock(registry.Lock);
  registry.Items[WithoutTrailingSlash(pPath)] = std::move(pReader);
}

void UnregisterMftVolumeReader(const std::string& pPath, const Ref<IMftVolumeReader>& pReader) {
  TReaderRegistry& registry = Readers();
  std::lock_guard lock(registry.Lock);
  auto found = registry.Items.find(WithoutTrailingSlash(pPath));
  // The identity check keeps the owner of a replaced reader from removing its successor under the
  // same path.
  if (found != registry.Items.end() && found->second.Get() == pReader.Get()) registry.Items.erase(found);
}

// The returned reference keeps the reader alive even if it is unregistered while in use.
Ref<IMftVolumeReader> FindMftVolumeReader(std::string_view pPath) {
  TReaderRegistry& registry = Readers();
  std::lock_guard lock(registry.Lock);
  auto found = registry.Items.find(WithoutTrailingSlash(pPath));
  return found != registry.Items.end() ? found->second : Ref<IMftVolumeReader>();
}

// Returns the device or image to read for a path, or an empty string when there is none. A
// registered reader wins over an image or device, and that over the mount table.
std::string ResolveMftVolumeSource(std::string_view pPath, bool pCheckBoot) {
  if (pPath.empty()) return {};
  std::string path = WithoutTrailingSlash(pPath);
  std::string source;
  if (Ref<IMftVolumeReader> reader = FindMftVolumeReader(path)) {
    if (pCheckBoot && !HasNtfsBootSector(*reader)) return {};
    // The path itself is returned as the source, because GetReader uses it as the key to find the
    // same reader again.
    return path;
  }
  if (IsImageOrDevice(path)) {
    source = path;
  } else {
    TMountEntry mount;
    // Only the mount point itself qualifies: with a volume mounted at "/mnt/v", the path
    // "/mnt/v/docs" gives an empty result.
    if (!TMountTable::FindMount(path, mount) || WithoutTrailingSlash(mount.MountPoint) != path) return {};
    bool ntfsType = TMountTable::FileSystemName(mount) == "NTFS";
    // ntfs-3g mounts show up as plain FUSE mounts whose source is the device or image.
    bool fuseType = mount.FileSystem == "fuse" || mount.FileSystem == "fuseblk";
    if (!ntfsType && !fuseType) return {};
    source = ntfsType ? TMountTable::DeviceNode(mount) : std::string();
    // Needed for FUSE mounts and for NTFS mounts without a device node. The source text of a mount
    // can be an arbitrary label, so it is used only if it names an existing file or block device.
    if (source.empty() && IsImageOrDevice(mount.Source)) source = mount.Source;
    if (source.empty()) return {};
    // Any file system can be mounted through FUSE, so the type proves nothing and the boot sector
    // must decide, even if the caller asked for no check.
    if (fuseType && !ntfsType) pCheckBoot = true;
  }
  if (pCheckBoot && !HasNtfsBootSector(source)) return {};
  return source;
}

TMftVolumeInformation::TMftVolumeInformation(std::string pDrive) : fDrive(std::move(pDrive)) {
  if (fDrive.empty())
    throw EInvalidArgumentValue("The parameter pDrive of TMftVolumeInformation.Create must not be empty.");
}

TMftVolumeInformation::~TMftVolumeInformation() {
  if (fDriveHandleSequential >= 0) close(fDriveHandleSequential);
}

// The result is kept, an empty one included, so this object does not notice a volume that is
// mounted later.
const std::string& TMftVolumeInformation::GetDevicePath() {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  if (!fDevicePath) fDevicePath = ResolveMftVolumeSource(fDrive, false);
  return *fDevicePath;
}

const Ref<IMftVolumeReader>& TMftVolumeInformation::GetReader() {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  // The outer optional tells "not looked up yet" from "looked up, no reader", so the registry is
  // searched only once.
  if (!fReader) fReader = FindMftVolumeReader(GetDevicePath());
  return *fReader;
}

// Also returns -1 when a reader serves the volume, so callers have to test GetReader before they
// take -1 for a failed open.
int TMftVolumeInformation::GetDriveHandleSequential() {
  const std::string& device = GetDevicePath();
  std::lock_guard<std::recursive_mutex> lock(fLock);
  if (GetReader()) return -1;
  // A failed open is tried again on the next request.
  if (fDriveHandleSequential < 0 && !device.empty()) {
    fDriveHandleSequential = open(device.c_str(), O_RDONLY | O_CLOEXEC);
    // Merely a read-ahead hint for the kernel; reading works the same if it is refused.
    if (fDriveHandleSequential >= 0) posix_fadvise(fDriveHandleSequential, 0, 0, POSIX_FADV_SEQUENTIAL);
  }
  return fDriveHandleSequential;
}

// Reads all of pLength or returns false, in which case part of the buffer may already be
// overwritten.
bool TMftVolumeInformation::ReadVolume(int64_t pOffset, size_t pLength, uint8_t* pBuffer) {
  if (pOffset < 0) return false;
  // Compares with the space left instead of adding offset and length, which could overflow. With a
  // size of 1000 and an offset of 900, a length of 200 exceeds the remaining 100 and fails. While
  // the size is still 0, as during the boot sector read, no limit applies.
  if (fVolumeSize > 0 && (pOffset > fVolumeSize || static_cast<int64_t>(pLength) > fVolumeSize - pOffset)) return false;
  if (const Ref<IMftVolumeReader>& reader = GetReader()) return reader->ReadAt(pOffset, pLength, pBuffer);
  int fd = GetDriveHandleSequential();
  if (fd < 0) return false;
  size_t done = 0;
  // pread may deliver less than asked, so the loop goes on from where it stopped. End of file
  // counts as failure. As pread does not move a file position, calls can share the descriptor.
  while (done < pLength) {
    ssize_t n = pread(fd, pBuffer + done, pLength - done, pOffset + static_cast<int64_t>(done));
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<size_t>(n);
  }
  return true;
}

// The caller holds fLock. It runs once, and a failure is remembered in fVolumeError rather than
// thrown, so the size getters still return usable values.
void TMftVolumeInformation::LoadVolumeData() {
  if (fVolumeLoaded) return;
  fVolumeLoaded = true;
  // The defaults stand for a volume whose data cannot be read; CheckVolume reports why.
  fMftValidDataLength = 0;
  fBytesPerFileRecordSegment = 1024;
  fBytesPerCluster = 4096;
  fBytesPerSector = 512;
  const Ref<IMftVolumeReader>& reader = GetReader();
  int fd = reader ? -1 : GetDriveHandleSequential();
  if (!reader && fd < 0) {
    fVolumeError = "open";
    return;
  }
  int64_t deviceLength = reader ? reader->GetLength() : DeviceLength(fd);
  uint8_t boot[512];
  if (!ReadVolume(0, sizeof boot, boot) || std::memcmp(boot + 3, "NTFS    ", 8) != 0) {
    fVolumeError = "boot";
    return;
  }
  uint32_t sector = ReadLE16(boot + 0x0B);
  uint32_t sectorsPerCluster = boot[0x0D];
  // Values above 0x80 are a negative power of two stored in one byte: 0xF4 is 244, 256 - 244 = 12,
  // so 4096 sectors, or 2 MiB with 512-byte sectors. Shifts of 32 or more give 0, which the
  // geometry check rejects.
  if (sectorsPerCluster > 0x80) sectorsPerCluster = 256 - sectorsPerCluster < 32 ? 1u << (256 - sectorsPerCluster) : 0;
  uint64_t cluster = static_cast<uint64_t>(sector) * sectorsPerCluster;
  int8_t perRecord = static_cast<int8_t>(boot[0x40]);
  // A negative value is a power of two in bytes: 0xF6 is -10, so 1024 bytes. A positive one counts
  // clusters: 1 with 4096-byte clusters gives 4096.
  uint64_t record = perRecord < 0 ? (-perRecord < 32 ? 1ull << -perRecord : 0) : cluster * static_cast<uint64_t>(perRecord);
  uint64_t totalSectors = ReadLE64(boot + 0x28);
  uint64_t mftLcn = ReadLE64(boot + 0x30);
  // These values later serve as divisors, factors and buffer sizes, so zero and absurd ones have
  // to be turned away before any field is set.
  if (!IsPowerOfTwo(sector) || sector < 256 || sector > 4096 || !IsPowerOfTwo(cluster) || cluster > (2u << 20) ||
      !IsPowerOfTwo(record) || record < 256 || record > 65536 || totalSectors > (static_cast<uint64_t>(INT64_MAX) / sector)) {
    fVolumeError = "geometry";
    return;
  }
  // The sector count in the boot sector leaves out the backup boot sector at the end, hence the
  // extra one: 2047 sectors of 512 bytes give 2048 * 512 = 1048576 bytes.
  int64_t volumeSize = static_cast<int64_t>((totalSectors + 1) * sector);
  // An image that was cut short is limited to the bytes it has.
  if (deviceLength > 0 && volumeSize > deviceLength) volumeSize = deviceLength;
  if (mftLcn > static_cast<uint64_t>(volumeSize) / cluster) {
    fVolumeError = "geometry";
    return;
  }
  // Assigned only after all geometry checks, so a rejected boot sector leaves the defaults in
  // place.
  fBytesPerSector = sector;
  fBytesPerCluster = static_cast<uint32_t>(cluster);
  fBytesPerFileRecordSegment = static_cast<uint32_t>(record);
  // From here on ReadVolume enforces the volume's bounds.
  fVolumeSize = volumeSize;
  fMftStartLcn = static_cast<int64_t>(mftLcn);

  std::vector<uint8_t> buffer(record);
  TFileRecord mft(buffer.data(), record);
  TMftAttribute data;
  // Record 0 describes the MFT itself. The product cannot overflow, since the start cluster was
  // checked against the volume size above.
  if (!ReadVolume(fMftStartLcn * static_cast<int64_t>(cluster), record, buffer.data()) || !mft.IsHeaderValid() ||
      !mft.FixupMFT() || !mft.FindAttribute(MftAttributeType::Data, true, data) || !data.NonResident()) {
    fVolumeError = "mft";
    return;
  }
  // Bytes beyond the initialized size hold no records, so the smaller value counts, and a negative
  // one becomes 0.
  fMftValidDataLength = std::max<int64_t>(0, std::min(data.InitializedSize(), data.DataSize()));
}

void TMftVolumeInformation::CheckVolume() {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  const std::string& device = GetDevicePath();
  if (device.empty()) throw EOSError::CreateWithPath(ErrorFileCorrupt, fDrive);
  // A missing descriptor means the open was tried again within this call, so errno belongs to that
  // attempt.
  if (!GetReader() && GetDriveHandleSequential() < 0) throw EOSError::FromErrno(errno, device);
  // Called for its side effect: it loads the volume data, which sets fVolumeError on failure.
  GetBytesPerCluster();
  if (!fVolumeError.empty()) throw EOSError::CreateWithPath(ErrorFileCorrupt, device);
}

int64_t TMftVolumeInformation::GetMftValidDataLength() {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  if (!fVolumeLoaded) LoadVolumeData();
  return fMftValidDataLength;
}

uint32_t TMftVolumeInformation::GetBytesPerFileRecordSegment() {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  if (!fVolumeLoaded) LoadVolumeData();
  return fBytesPerFileRecordSegment;
}

uint32_t TMftVolumeInformation::GetBytesPerCluster() {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  if (!fVolumeLoaded) LoadVolumeData();
  return fBytesPerCluster;
}

uint32_t TMftVolumeInformation::GetBytesPerSector() {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  if (!fVolumeLoaded) LoadVolumeData();
  return fBytesPerSector;
}

int64_t TMftVolumeInformation::GetVolumeSize() {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  if (!fVolumeLoaded) LoadVolumeData();
  return fVolumeSize;
}

// Counts the whole record slots, which is one past the highest record number: 262144 valid bytes
// with 1024-byte records give 256, for records 0 to 255.
int64_t TMftVolumeInformation::GetLastMftRecordNumber() {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  if (!fVolumeLoaded) LoadVolumeData();
  return fMftValidDataLength / fBytesPerFileRecordSegment;
}

// Maps a range of a stream to the clusters of its runs. With 4096-byte clusters and runs of 2 and
// 3 clusters, offset 6000 and length 4000 take 2192 bytes from the first run and 1808 from the
// second. The volume data must be loaded beforehand, as the cluster size is read from the field
// directly.
bool TMftVolumeInformation::ReadStream(const TDataRuns& pRuns, int64_t pOffset, size_t pLength, uint8_t* pBuffer) {
  const int64_t cluster = fBytesPerCluster;
  int64_t runStart = 0;
  size_t done = 0;
  for (const TDataRun& run : pRuns.Runs()) {
    if (done == pLength) break;
    // Keeps both the run's size in bytes and the running sum below from overflowing on a damaged
    // run list.
    if (run.Length > (INT64_MAX / cluster) - runStart / cluster) return false;
    int64_t runBytes = run.Length * cluster;
    int64_t position = pOffset + static_cast<int64_t>(done);
    if (position < runStart + runBytes) {
      int64_t within = position - runStart;
      size_t chunk = static_cast<size_t>(std::min<int64_t>(runBytes - within, static_cast<int64_t>(pLength - done)));
      // A negative LCN marks a sparse run, which has no clusters on disk and reads as zeros.
      if (run.LCN < 0) {
        std::memset(pBuffer + done, 0, chunk);
      } else {
        if (run.LCN > fVolumeSize / cluster) return false;
        if (!ReadVolume(run.LCN * cluster + within, chunk, pBuffer + done)) return false;
      }
      done += chunk;
    }
    runStart += runBytes;
  }
  // False if the runs end before the requested range does.
  return done == pLength;
}

// The caller holds fLock. Errors are left in fMftError for GetMftDataRuns to throw.
void TMftVolumeInformation::LoadMft() {
  if (fMftLoaded) return;
  fMftLoaded = true;
  if (!fVolumeLoaded) LoadVolumeData();
  if (!fVolumeError.empty()) {
    fMftError = fVolumeError;
    return;
  }
  const size_t record = fBytesPerFileRecordSegment;
  std::vector<uint8_t> buffer(record);
  TFileRecord mft(buffer.data(), record);
  // FixupMFT restores the sector-end bytes that NTFS replaces in a stored record; the attributes
  // must not be parsed before that.
  if (!ReadVolume(fMftStartLcn * fBytesPerCluster, record, buffer.data()) || !mft.FixupMFT()) {
    fMftError = "mft";
    return;
  }
  // The extents of $DATA by starting VCN; the base record's come first, then those that the
  // attribute list places in other records.
  std::map<int64_t, TDataRuns> extents;
  TMftAttribute list;
  bool hasList = mft.FindAttribute(MftAttributeType::AttributeList, false, list);
  bool ok = mft.WalkAttributes(
      [&](const TMftAttribute& a) {
        if (a.TypeCode() == MftAttributeType::Data && a.NameLength() == 0 && a.NonResident()) {
          TDataRuns runs;
          if (a.DecodeRuns(runs)) extents[a.StartingVcn()] = std::move(runs);
        } else if (a.TypeCode() == MftAttributeType::Bitmap && a.NameLength() == 0) {
          // A small bitmap sits inside the record and is copied, a larger one is kept as runs and
          // read when needed. fMftBitmapLength is set in both cases.
          if (a.NonResident()) {
            fMftBitmapRuns.Clear();
            a.DecodeRuns(fMftBitmapRuns);
            fMftBitmapLength = std::max<int64_t>(0, a.InitializedSize());
          } else {
            fMftResidentBitmap.assign(a.GetResidentValue(), a.GetResidentValue() + a.ValueLength());
            fMftBitmapLength = a.ValueLength();
          }
        }
      },
      0xFFFFFFFEu);
  // The extent at VCN 0 must come from record 0, because the extension records can only be found
  // through it.
  if (!ok || extents.empty() || extents.begin()->first != 0) {
    fMftError = "mft";
    return;
  }
  // Provisional: it lets ReadStream reach the extension records and is replaced by the full list
  // further down.
  fMftDataRuns = extents.begin()->second;
  if (hasList) {
    // The list itself may lie outside the record on a volume with a very fragmented MFT.
    std::vector<uint8_t> listBytes;
    if (!list.NonResident()) {
      listBytes.assign(list.GetResidentValue(), list.GetResidentValue() + list.ValueLength());
    } else {
      TDataRuns listRuns;
      int64_t size = list.DataSize();
      // The limit of 16 MiB keeps a damaged size field from causing a huge allocation.
      if (!list.DecodeRuns(listRuns) || size <= 0 || size > (16 << 20)) {
        fMftError = "list";
        return;
      }
      listBytes.resize(static_cast<size_t>(size));
      if (!ReadStream(listRuns, 0, listBytes.size(), listBytes.data())) {
        fMftError = "list";
        return;
      }
    }
    const uint8_t* entry = listBytes.data();
    const uint8_t* end = entry + listBytes.size();
    std::vector<uint8_t> other(record);
    // An entry takes at least 26 bytes, so the fields read below lie within the buffer.
    while (end - entry >= 26) {
      uint16_t length = ReadLE16(entry + 4);
      // A shorter length cannot be right, and a length of 0 would keep the loop on the same entry
      // forever.
      if (length < 26 || length > end - entry) break;
      int64_t segment = FileReferenceToRecordNumber(static_cast<int64_t>(ReadLE64(entry + 16)));
      // Only the unnamed data stream is the table itself. Segment 0 is the base record, whose
      // extents are already in the map.
      if (ReadLE32(entry) == MftAttributeType::Data && entry[6] == 0 && segment != 0) {
        // The extension record lies in the part of the MFT already known.
        TFileRecord extension(other.data(), record);
        // An extension record that cannot be read is skipped here; the gap it leaves shows up in
        // the check of the total length at the end.
        if (ReadStream(fMftDataRuns, segment * static_cast<int64_t>(record), record, other.data()) &&
            extension.IsExistingFileRecord() && extension.FixupMFT()) {
          extension.WalkAttributes([&](const TMftAttribute& a) {
            TDataRuns runs;
            if (a.TypeCode() == MftAttributeType::Data && a.NameLength() == 0 && a.NonResident() && a.DecodeRuns(runs))
              extents[a.StartingVcn()] = std::move(runs);
          });
        }
      }
      entry += length;
    }
    fMftDataRuns.Clear();
    int64_t nextVcn = 0;
    for (const auto& [vcn, runs] : extents) {
      // Extents are joined only while they follow each other without a gap. If the first covers
      // 100 clusters and the next starts at VCN 250, the join stops at 100, since later runs would
      // otherwise land at wrong offsets.
      if (vcn != nextVcn) break;
      for (const TDataRun& run : runs.Runs()) fMftDataRuns.Add(run.LCN, run.Length);
      nextVcn += runs.GetTotalLength();
    }
  }
  // The table cannot be sparse or reach beyond the volume. The length is compared with the
  // clusters left after LCN, which avoids an overflowing sum.
  for (const TDataRun& run : fMftDataRuns.Runs())
    if (run.LCN < 0 || run.Length <= 0 || run.LCN > fVolumeSize / fBytesPerCluster ||
        run.Length > fVolumeSize / fBytesPerCluster - run.LCN) {
      fMftError = "runs";
      fMftDataRuns.Clear();
      return;
    }
  // Runs that cover less than the valid length mean extents that could not be found: reading only
  // the part found would report a partial volume as complete.
  if (fMftValidDataLength > fMftDataRuns.GetTotalLength() * fBytesPerCluster) {
    fMftError = "runs";
    fMftDataRuns.Clear();
  }
}

// Throws EOSError if the table cannot be located. A later call runs LoadMft again, but an error in
// the volume data persists, as that is loaded only once.
const TDataRuns& TMftVolumeInformation::GetMftDataRuns() {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  LoadMft();
  if (!fMftError.empty()) {
    // Reported each time, not kept as an empty MFT.
    fMftLoaded = false;
    fMftError.clear();
    throw EOSError::CreateWithPath(ErrorFileCorrupt, fDevicePath ? *fDevicePath : fDrive);
  }
  // The reference stays valid after the lock is released: once loading has succeeded, the runs do
  // not change again.
  return fMftDataRuns;
}

// Fetching the runs first also loads the cluster size that ReadStream depends on. May throw
// EOSError, which ReadFileRecord turns into false.
bool TMftVolumeInformation::ReadMftBytes(int64_t pOffset, size_t pLength, uint8_t* pBuffer) {
  const TDataRuns& runs = GetMftDataRuns();
  return ReadStream(runs, pOffset, pLength, pBuffer);
}

// Finds the highest set bit in the MFT's bitmap, or -1 if there is none or it cannot be read. Only
// a found number is kept, so after -1 the next call tries again.
int64_t TMftVolumeInformation::GetLastMftRecordNumberInUse() {
  std::lock_guard<std::recursive_mutex> lock(fLock);
  if (fLastMftRecordNumberInUse) return *fLastMftRecordNumberInUse;
  try {
    GetMftDataRuns();
  } catch (const EOSError&) {
    return -1;
  }
  int64_t slots = fMftValidDataLength / fBytesPerFileRecordSegment;
  // One bit per record, rounded up to whole bytes: 1000 slots need (1000 + 7) / 8 = 125 bytes. The
  // bitmap may be longer than the table, and the surplus is not read.
  int64_t bytes = std::min<int64_t>(fMftBitmapLength, (slots + 7) / 8);
  std::vector<uint8_t> bitmap;
  if (!fMftResidentBitmap.empty()) {
    bitmap.assign(fMftResidentBitmap.begin(), fMftResidentBitmap.begin() + std::min<int64_t>(bytes, fMftResidentBitmap.size()));
  } else if (bytes > 0) {
    bitmap.resize(static_cast<size_t>(bytes));
    if (!ReadStream(fMftBitmapRuns, 0, bitmap.size(), bitmap.data())) return -1;
  }
  // Searches backwards, so the first set bit found is the highest. If byte 2 is the last nonzero
  // one and holds 0x05, its top bit is 2 and the record is 2 * 8 + 2 = 18.
  for (int64_t i = static_cast<int64_t>(bitmap.size()) - 1; i >= 0; --i) {
    if (bitmap[i] == 0) continue;
    for (int bit = 7; bit >= 0; --bit)
      if ((bitmap[i] >> bit) & 1u) {
        // The last byte can have bits beyond the table: with 12 slots, a set bit 14 is cut to
        // record 11.
        int64_t last = std::min<int64_t>(i * 8 + bit, slots - 1);
        fLastMftRecordNumberInUse = last;
        return last;
      }
  }
  return -1;
}

// pBuffer must hold GetBytesPerFileRecordSegment() bytes. Its content is meaningful only if the
// result is true.
bool TMftVolumeInformation::ReadFileRecord(int64_t pMftRecordNumber, uint8_t* pBuffer) {
  const uint32_t record = GetBytesPerFileRecordSegment();
  // If the volume data could not be loaded the count is 0, so each record number is refused here.
  if (pMftRecordNumber < 0 || pMftRecordNumber >= GetLastMftRecordNumber()) return false;
  try {
    if (!ReadMftBytes(pMftRecordNumber * record, record, pBuffer)) return false;
  } catch (const EOSError&) {
    return false;
  }
  TFileRecord fileRecord(pBuffer, record);
  // The fixup comes last because it changes the buffer, which should happen only to something that
  // looks like a file record.
  return fileRecord.IsExistingFileRecord() && fileRecord.IsHeaderValid() && fileRecord.FixupMFT();
}

// Leaves pItemData untouched if the record cannot be read or has no file name, so the caller
// should pass it in a known state.
void TMftVolumeInformation::GetMftItemData(int64_t pMftRecordNumber, TMftItemData& pItemData) {
  std::vector<uint8_t> buffer(GetBytesPerFileRecordSegment());
  if (!ReadFileRecord(pMftRecordNumber, buffer.data())) return;
  TFileRecord record(buffer.data(), buffer.size());
  // An extension record belongs to another file, so its data goes under the number of the base
  // record it refers to.
  int64_t number = record.BaseFileRecord() != 0 ? FileReferenceToRecordNumber(record.BaseFileRecord()) : pMftRecordNumber;
  TMultiMftItemData item;
  item.Reset();
  item.ProcessFileRecord(record, number, false);
  if (item.MftEntryAttributes.Contains(MftAttributeType::FileName))
    item.GetItemEntry(item.GetFirstNonDOSNamePosition(), pItemData);
}

namespace {

struct TVolumeCache {
  std::mutex Lock;
  std::map<std::string, Ref<IMftVolumeInformation>> Items;
};

TVolumeCache& VolumeCache() {
  static TVolumeCache cache;
  return cache;
}

void CheckDriveArgument(const std::string& pDrive) {
  if (pDrive.empty())
    throw EInvalidArgumentValue("pPath", pDrive,
                                "The path given to TMftVolumeInformationCache.GetDriveInformation() must not be empty");
}

} // namespace

// The key is the string as given, so "/mnt/v" and "/mnt/v/" get separate objects. Creating one
// under the lock is quick, because the constructor only stores the path and reads nothing from the
// volume.
Ref<IMftVolumeInformation> TMftVolumeInformationCache::GetMftVolumeInformation(const std::string& pDrive) {
  CheckDriveArgument(pDrive);
  TVolumeCache& cache = VolumeCache();
  std::lock_guard lock(cache.Lock);
  Ref<IMftVolumeInformation>& item = cache.Items[pDrive];
  if (!item) item = Make<TMftVolumeInformation>(pDrive);
  return item;
}

// Drops only the cache's reference: present holders keep their object, and the next request
// creates a new one that reads the volume afresh.
void TMftVolumeInformationCache::RemoveMftVolumeInformation(const std::string& pDrive) {
  TVolumeCache& cache = VolumeCache();
  std::lock_guard lock(cache.Lock);
  cache.Items.erase(pDrive);
}

} // namespace kiv
