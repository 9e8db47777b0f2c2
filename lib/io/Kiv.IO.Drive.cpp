/*
 * Answers questions about the volume behind a path by asking the mount table, and remembers the
 * answers. TVolumeInformationCache hands out one shared object for each path key, and the TDrive
 * functions for drive type and file system go through it. Such an object asks the system only when
 * a getter finds its field unset, then stores the result under fLock. Total and free bytes live
 * apart in a reference-counted TSpace, because a background refresh may outlast the object.
 * Readiness, device access and volume names bypass the cache and ask afresh on each call.
 */
#include "lib/io/Kiv.IO.Drive.h"

#include "shell/namespace/Corvanel.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/io/Kiv.IO.Directory.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/io/Kiv.IO.MountTable.h"
#include "lib/io/Kiv.IO.Native.h"
#include "lib/io/Kiv.PathUtils.h"
#include "shell/namespace/Kiv.Shell.Errors.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/concurrency/Kiv.ThreadUtils.h"
#include "shell/namespace/KivSelectionList.h"

#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <thread>

namespace kiv {

namespace {

// Bounds how long GetDriveType waits for ProbeDriveType, whose statx call can hang on a dead
// network mount.
constexpr uint32_t DriveTypeTimeoutMs = 2000;
constexpr uint32_t SpaceTimeoutMs = 2000;
// The main thread gives a first free space query this long to finish before it reports NotKnown,
// so a slow volume delays it only briefly.
constexpr uint32_t MainThreadFreeSpaceWaitMs = 50;
// Block sizes above this, or below 1, are taken as nonsense by GetClusterSize and replaced by
// DefaultClusterSize.
constexpr int64_t MaxClusterSize = 32 * 1024 * 1024;

// Negative markers survive the cast bit for bit: -1 becomes 0xFFFFFFFFFFFFFFFF. Callers must cast
// back to int64_t before testing for a marker.
uint64_t AsResult(int64_t pValue) { return static_cast<uint64_t>(pValue); }

std::string WithoutTrailingDelimiter(std::string_view pPath) { return ExcludeTrailingDelimiterKeepRoot(pPath); }

// Works from the cheapest test to the dearest. UNC forms are remote by their text alone, so no
// network is touched for them, and other paths that are not native have no root here. A path that
// exists but matches no mount is dtUnknown, which differs from dtNoRootDir for one that statx
// cannot find.
TDriveType ProbeDriveType(const std::string& pDrive) {
  if (TKivPathList::IsUNCPath(pDrive) || TKivPathList::IsUncServer(pDrive)) return TDriveType::dtRemote;
  if (!IsNativeLookupPath(pDrive)) return TDriveType::dtNoRootDir;
  TNativePath path(pDrive);
  struct statx st {};
  if (!StatxOf(path, true, STATX_TYPE, st)) return TDriveType::dtNoRootDir;
  TMountEntry mount;
  if (!TMountTable::FindMount(path.Path(), mount)) return TDriveType::dtUnknown;
  return TMountTable::DriveTypeOf(mount);
}

bool VolumeAnswers(std::string_view pPath, uint32_t& pError) {
  // A bare server name has no volume whose space could be queried, so it counts as answering
  // without being asked.
  if (TKivPathList::IsUncServer(pPath)) {
    pError = 0;
    return true;
  }
  TVolumeSpace space;
  if (TMountTable::QuerySpace(pPath, SpaceTimeoutMs, space, pError)) return true;
  // Without a way to ask for a logon only a logon failure counts as reachable.
  return pError == 1326;
}

// Equality and hash have to agree: two keys that compare equal must land in the same bucket.
// Windows forms compare without regard to case, so they are hashed in lower case, while native
// paths are hashed as they stand.
class TPathKeyComparer : public TInterfacedObject, public virtual IEqualityComparer<std::string> {
public:
  bool Equals(const std::string& pLeft, const std::string& pRight) override { return PathTextEquals(pLeft, pRight); }
  size_t GetHashCode(const std::string& pValue) override {
    return std::hash<std::string>{}(IsNativeLookupPath(pValue) ? pValue : LowerCaseText(pValue));
  }
};

using TVolumeCache = ICache<std::string, Ref<IVolumeInformation>>;
// Null until the cache is first asked for. RemoveDriveInformation reads it directly, so that
// forgetting a drive does not create a cache.
std::atomic<TVolumeCache*> gVolumeCache{nullptr};

// Accepts only the 8-4-4-4-12 form of hexadecimal digits. The short partition ids of MBR disks,
// such as "1234abcd-01" with its 11 characters, fail at the length test.
bool IsVolumeGuidText(std::string_view s) {
  if (s.size() != 36) return false;
  for (size_t i = 0; i < s.size(); ++i) {
    bool dash = i == 8 || i == 13 || i == 18 || i == 23;
    // One comparison rejects both a missing dash at the four fixed places and a dash anywhere
    // else.
    if (dash != (s[i] == '-')) return false;
    if (!dash && !isxdigit(static_cast<unsigned char>(s[i]))) return false;
  }
  return true;
}

// FindMount returns the mount that holds a path, so the mount point has to be compared as well.
// With a volume at "/mnt/data", the path "/mnt/data/" passes once its delimiter is gone, but
// "/mnt/data/x" does not. pMount may have been filled even when the result is false.
bool MountedAt(std::string_view pPath, TMountEntry& pMount) {
  if (!IsNativeAbsolutePath(pPath)) return false;
  std::string path = WithoutTrailingDelimiter(pPath);
  return TMountTable::FindMount(path, pMount) && pMount.MountPoint == path;
}

} // namespace

// ---- TVolumeInformationBase --------------------------------------------------------------------

TVolumeInformationBase::TVolumeInformationBase(int64_t pTotalSize, int64_t pFreeSpace, std::string pFileSystem,
                                               std::string pVolumeName, int64_t pClusterSize) {
  if (pTotalSize != 0) fTotalSize = pTotalSize;
  if (pFreeSpace != 0) fFreeSpace = pFreeSpace;
  // A name set here is kept by the base class's ReadVolumeInformation, which fills only fields
  // that are still unset.
  if (!pFileSystem.empty()) fFileSystem = std::move(pFileSystem);
  if (!pVolumeName.empty()) fVolumeName = std::move(pVolumeName);
  if (pClusterSize != DefaultClusterSize) fClusterSize = pClusterSize;
}

// The first of these getters to find its field unset triggers a read of the whole group, so the
// others then find theirs filled. ReadIfUnset must not hold fLock during that read, because
// ReadVolumeInformation locks the same non-recursive mutex.
std::string TVolumeInformationBase::GetVolumeName() { return ReadIfUnset(fVolumeName); }

// Asks nothing: an unset size simply gives the default. The derived class overrides this with a
// real query.
uint32_t TVolumeInformationBase::GetClusterSize() {
  bool set = false;
  int64_t size = Known(fClusterSize, set);
  return static_cast<uint32_t>(set && size != NotKnown ? size : DefaultClusterSize);
}

uint32_t TVolumeInformationBase::GetVolumeSerialNumber() { return ReadIfUnset(fVolumeSerialNumber); }

TDriveType TVolumeInformationBase::GetDriveType() { return ReadIfUnset(fDriveType); }

std::string TVolumeInformationBase::GetFileSystem() { return ReadIfUnset(fFileSystem); }

bool TVolumeInformationBase::GetFoldersOccupySpace() { return ReadIfUnset(fFoldersOccupySpace); }

uint32_t TVolumeInformationBase::GetFlags() { return ReadIfUnset(fFlags); }

uint64_t TVolumeInformationBase::GetTotalSize() {
  bool set = false;
  return AsResult(Known(fTotalSize, set));
}

uint64_t TVolumeInformationBase::GetFreeSpace() {
  bool set = false;
  return AsResult(Known(fFreeSpace, set));
}

// Giving each of these fields a value, even an empty one, is what stops ReadIfUnset from reading
// again on every call. The cluster size and the byte counts are left alone, as they are not read
// through ReadIfUnset.
void TVolumeInformationBase::ReadVolumeInformation() {
  std::lock_guard guard(fLock);
  if (!fVolumeName) fVolumeName = std::string();
  if (!fVolumeSerialNumber) fVolumeSerialNumber = 0u;
  if (!fFileSystem) fFileSystem = std::string();
  if (!fFlags) fFlags = 0u;
  if (!fDriveType) fDriveType = TDriveType::dtUnknown;
  if (!fFoldersOccupySpace) fFoldersOccupySpace = false;
}

// ---- TVolumeInformation ------------------------------------------------------------------------

// Total and free bytes, shared with the background refresh so that a refresh still running when
// the object goes writes into memory that is still there.
struct TVolumeInformation::TSpace : public TInterfacedObject {
  std::string Drive;
  std::mutex Lock;
  // Empty means never asked, and -1 means asked and failed. GetTotalSize and GetFreeSpace rely on
  // that difference.
  std::optional<int64_t> Total;
  std::optional<int64_t> Free;

  // The query runs before the lock is taken, so a reader in Get never waits for a slow volume,
  // only for two assignments.
  void Update() {
    TVolumeSpace space;
    uint32_t error = 0;
    bool ok = TMountTable::QuerySpace(Drive, SpaceTimeoutMs, space, error);
    std::lock_guard guard(Lock);
    Total = ok ? space.TotalBytes : -1;
    Free = ok ? space.FreeBytes : -1;
  }
  // pField must be a member of this same object: it is passed by reference so that its value is
  // read only once Lock is held.
  std::optional<int64_t> Get(const std::optional<int64_t>& pField) {
    std::lock_guard guard(Lock);
    return pField;
  }
};

TVolumeInformation::TVolumeInformation(std::string pDrive) : fDrive(std::move(pDrive)) {
  // The cache passes its key straight in, so a relative path given to GetDriveInformation fails
  // here with this exception and leaves no entry behind.
  if (!TPathUtils::IsRooted(fDrive))
    throw EInvalidArgumentValue("The parameter pDrive of TVolumeInformation.Create must be an absolute path, but was: " +
                                fDrive);
  fSpace = Make<TSpace>();
  fSpace->Drive = fDrive;
  // The lambda holds its own reference to the space and not to this object. Capturing this would
  // leave a late refresh with a dangling pointer.
  Ref<TSpace> space = fSpace;
  fFreeSpaceQuery = Make<TUpdateAggregator>([space] { space->Update(); }, true, 2000, true);
}

TVolumeInformation::~TVolumeInformation() {
  if (fFreeSpaceQuery) fFreeSpaceQuery->Dispose();
}

void TVolumeInformation::ReadVolumeInformation() {
  // The defaults go in first, so that the early returns below leave the text and number fields set
  // and a volume that cannot be found is not looked up again by each getter.
  TVolumeInformationBase::ReadVolumeInformation();
  {
    std::lock_guard guard(fLock);
    // The base class has just stored dtUnknown if the type was unset. Clearing it lets
    // GetDriveType run its own probe instead of taking that default as an answer.
    fDriveType.reset();
  }
  // A single character cannot name a volume, except the root of this file system.
  if (fDrive.size() <= 1 && fDrive != "/") return;
  TMountEntry mount;
  if (!IsNativeLookupPath(fDrive) || !TMountTable::FindMount(fDrive, mount)) return;

  std::string fileSystem = TMountTable::FileSystemName(mount);
  // Decided before the name is cleared for the TLS case below, so such a share still counts its
  // folders as taking space. The substring test also covers names such as "FAT32".
  bool foldersOccupySpace = SameText(fileSystem, "CDFS") || FindText(fileSystem, "FAT") != std::string::npos;
  std::string label = TMountTable::VolumeLabel(mount);
  uint32_t serial = 0;
  TVolumeSpace space;
  uint32_t error = 0;
  // The 64-bit file system id is folded into 32 bits by XOR of its halves: 0x0000000100000003
  // gives 0x00000002. The serial stays 0 when the query fails.
  if (TMountTable::QuerySpace(fDrive, SpaceTimeoutMs, space, error))
    serial = static_cast<uint32_t>(space.FileSystemId ^ (space.FileSystemId >> 32));
  // A WebDAV share over TLS reports itself as FAT.
  if (SameText(fileSystem, "FAT") && FindText(fDrive, "@SSL") != std::string::npos) fileSystem.clear();

  // All the slow queries are finished by now, so the lock is held only while the results are
  // stored together.
  std::lock_guard guard(fLock);
  fVolumeName = label;
  fVolumeSerialNumber = serial;
  fFileSystem = fileSystem;
  fFoldersOccupySpace = foldersOccupySpace;
  fFlags = TMountTable::FileSystemFlags(mount);
}

TDriveType TVolumeInformation::GetDriveType() {
  bool set = false;
  TDriveType type = Known(fDriveType, set);
  if (set) return type;
  std::string drive = fDrive;
  type = TDriveType::dtUnknown;
  // The probe gets its own copy of the path because it may still be running after the wait has
  // ended. A time-out is stored as dtUnknown, so later calls return at once instead of waiting
  // 2000 ms each.
  if (!TTimeLimitedCall<TDriveType>::Run([drive] { return ProbeDriveType(drive); }, DriveTypeTimeoutMs, type))
    type = TDriveType::dtUnknown;
  Store(fDriveType, type);
  return type;
}

uint32_t TVolumeInformation::GetClusterSize() {
  bool set = false;
  int64_t size = Known(fClusterSize, set);
  if (!set) {
    size = DefaultClusterSize;
    TVolumeSpace space;
    uint32_t error = 0;
    if (TMountTable::QuerySpace(fDrive, SpaceTimeoutMs, space, error)) size = static_cast<int64_t>(space.BlockSize);
    // A failed query leaves the default in place, and that too is stored, so the volume is asked
    // only once. A block size of 0 would otherwise reach callers that may divide by it.
    if (size < 1 || size > MaxClusterSize) size = DefaultClusterSize;
    Store(fClusterSize, size);
  }
  return static_cast<uint32_t>(size == NotKnown ? DefaultClusterSize : size);
}

uint64_t TVolumeInformation::GetTotalSize() {
  std::optional<int64_t> total = fSpace->Get(fSpace->Total);
  // Only a total that was never asked for triggers a query here. A stored -1 is returned as it is,
  // until a free space refresh updates both numbers.
  if (!total) {
    fSpace->Update();
    total = fSpace->Get(fSpace->Total);
  }
  return AsResult(total.value_or(-1));
}

uint64_t TVolumeInformation::GetFreeSpace() {
  // Other threads can afford to block, so they query directly and get a current figure.
  if (!IsMainThread()) {
    fSpace->Update();
    return AsResult(fSpace->Get(fSpace->Free).value_or(-1));
  }
  // The main thread starts a refresh and returns the last stored figure, which may be older than
  // this call. Only when there is none yet does it sleep once and look again. NotKnown then says
  // that no answer has arrived, as opposed to -1 for a failed query.
  fFreeSpaceQuery->Execute();
  std::optional<int64_t> free = fSpace->Get(fSpace->Free);
  if (!free) {
    std::this_thread::sleep_for(std::chrono::milliseconds(MainThreadFreeSpaceWaitMs));
    free = fSpace->Get(fSpace->Free);
  }
  return AsResult(free.value_or(NotKnown));
}

// Not stored: each call queries the volume again, since a share can come and go while its cached
// object lives on.
bool TVolumeInformation::IsAccessible() {
  uint32_t error = 0;
  return VolumeAnswers(fDrive, error);
}

// ---- TVolumeInformationCache -------------------------------------------------------------------

Ref<ICache<std::string, Ref<IVolumeInformation>>> TVolumeInformationCache::GetCacheInstance() {
  TVolumeCache* current = gVolumeCache.load(std::memory_order_acquire);
  if (current) return Ref<TVolumeCache>(current);
  Ref<TVolumeCache> fresh(
      Make<TConcurrentCache<std::string, Ref<IVolumeInformation>>>(Ref<IEqualityComparer<std::string>>(Make<TPathKeyComparer>()), 0,
                                                                   TConcurrentCache<std::string, Ref<IVolumeInformation>>::NeverExpires));
  TVolumeCache* raw = fresh.Get();
  raw->_AddRef(); // the reference the global holds for the rest of the run
  // Several threads may build a cache at once, but only one pointer is published. A failed
  // exchange writes the winner's pointer into current, so the loser gives back the global's
  // reference, lets fresh drop its own, and returns the winner's cache.
  if (gVolumeCache.compare_exchange_strong(current, raw, std::memory_order_acq_rel)) return fresh;
  raw->_Release();
  return Ref<TVolumeCache>(current);
}

Ref<IVolumeInformation> TVolumeInformationCache::GetDriveInformation(std::string_view pPath) {
  if (pPath.empty())
    throw EInvalidArgumentValue("The path given to TVolumeInformationCache.GetDriveInformation() must not be empty");
  Ref<TVolumeCache> cache = GetCacheInstance();
  std::string path(pPath);
  Ref<IVolumeInformation> info;
  if (cache->TryGetValue(path, info) && info) return info;
  // Entries are added only under the form with a trailing delimiter, so "/mnt/data" and
  // "/mnt/data/" share one object. The lookup before this one spares building that key when the
  // caller already passed it.
  std::string key = IncludeTrailingDelimiter(path);
  if (cache->TryGetValue(key, info) && info) return info;
  info = Ref<IVolumeInformation>(Make<TVolumeInformation>(key));
  cache->Add(key, info, TConcurrentCache<std::string, Ref<IVolumeInformation>>::NeverExpires);
  return info;
}

void TVolumeInformationCache::RemoveDriveInformation(std::string_view pPath) {
  TVolumeCache* cache = gVolumeCache.load(std::memory_order_acquire);
  if (!cache || pPath.empty()) return;
  std::string key;
  TMountEntry mount;
  // For a native path the key is rebuilt from the mount: "/mnt/data/x" on a volume at "/mnt/data"
  // forgets the entry "/mnt/data/". Other forms take the drive part of their text.
  if (IsNativeLookupPath(pPath) && TMountTable::FindMount(pPath, mount))
    key = IncludeTrailingDelimiter(mount.MountPoint);
  else
    key = TPath::GetDrive(pPath, false);
  if (!key.empty()) cache->Remove(key);
}

// ---- TDrive ------------------------------------------------------------------------------------

uint32_t TDrive::IsReady(std::string_view pPath, bool pInteractive) {
  if (pPath.empty()) throw EInvalidArgumentValue("The parameter pPath of TDrive.IsReady() must not be empty.");
  // Shadow copies are judged by the rights of the user alone, without touching the volume.
  if (TPath::IsShadowCopy(pPath)) return TSystem::IsAdministrator() ? 0 : 5;
  // Without interaction a UNC path must really be open to the user, so the folder itself is
  // checked. The interactive case goes through VolumeAnswers, which accepts a logon failure as
  // reachable.
  if (!pInteractive && TKivPathList::IsUNCPath(pPath)) return GetFolderAccessError(pPath);
  uint32_t error = 0;
  // Return 0 here and not error, which still holds 1326 when a logon failure was accepted.
  if (VolumeAnswers(pPath, error)) return 0;
  TDebug::Log("TDrive.IsReady for " + std::string(pPath) + " returns error: " + SysErrorMessageEx(error));
  return error;
}

TDriveType TDrive::GetDriveType(std::string_view pPath) {
  return TVolumeInformationCache::GetDriveInformation(pPath)->GetDriveType();
}

bool TDrive::IsDriveRoot(std::string_view pPath, bool pExcludeRemote) {
  if (pPath.empty() || TPathUtils::IsUnicodeAPICallPath(pPath)) return false;
  bool root;
  if (IsNativeAbsolutePath(pPath)) {
    // Native paths are settled by the mount table, so any mount point counts as a root, not just
    // "/".
    root = TMountTable::IsMountPoint(pPath);
  } else {
    std::string path = TPath::ExcludeTrailingPathDelimiter(pPath);
    // The cast matters because toupper is undefined for negative char values, which bytes of UTF-8
    // text can have.
    unsigned char letter = path.empty() ? 0 : static_cast<unsigned char>(path[0]);
    root = path.size() == 2 && path[1] == ':' && std::toupper(letter) >= 'A' && std::toupper(letter) <= 'Z';
  }
  // Checked last and only for real roots, as finding the drive type may take up to 2000 ms the
  // first time.
  if (root && pExcludeRemote && GetDriveType(pPath) == TDriveType::dtRemote) return false;
  return root;
}

bool TDrive::IsNTFS(std::string_view pPath) {
  // URLs are turned away first because no volume holds them and the cache accepts only rooted
  // paths.
  if (TPathUtils::IsURL(pPath)) return false;
  return SameText(TVolumeInformationCache::GetDriveInformation(pPath)->GetFileSystem(), "NTFS");
}

bool TDrive::IsReFS(std::string_view pPath) {
  if (TPathUtils::IsURL(pPath)) return false;
  return SameText(TVolumeInformationCache::GetDriveInformation(pPath)->GetFileSystem(), "REFS");
}

bool TDrive::IsMftAccessible(std::string_view pDriveName, bool pRead) {
  if (pDriveName.empty()) throw EInvalidArgumentValue("$mft cannot be accessed. Parameter pDriveName must not be empty.");
  TMountEntry mount;
  // Uses the mount that holds the path, so pDriveName need not be the mount point itself.
  if (!TMountTable::FindMount(pDriveName, mount) || TMountTable::FileSystemName(mount) != "NTFS") return false;
  std::string device = TMountTable::DeviceNode(mount);
  if (device.empty()) return false;
  int fd = open(device.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  bool accessible = true;
  // Without pRead, being able to open the device is proof enough. With it, the first 512 bytes
  // must arrive in full and carry the NTFS signature, eight characters including four blanks, at
  // offset 3.
  if (pRead) {
    char boot[512];
    accessible = pread(fd, boot, sizeof boot, 0) == static_cast<ssize_t>(sizeof boot) &&
                 std::memcmp(boot + 3, "NTFS    ", 8) == 0;
  }
  close(fd);
  return accessible;
}

std::string TDrive::GetVolumeName(std::string_view pPath) {
  TMountEntry mount;
  if (!MountedAt(pPath, mount)) return {};
  // The partition's unique id stands in for the Windows volume GUID. An id that lacks the GUID
  // form, or none at all, gives the empty string.
  std::string id = TMountTable::DeviceLinkName(mount, "by-partuuid");
  if (!IsVolumeGuidText(id)) return {};
  return "\\\\?\\Volume{" + UpperCaseText(id) + "}\\";
}

intptr_t OpenVolumeHandle(std::string_view pPath, uint32_t pFlagsAndAttributes) {
  TMountEntry mount;
  if (!MountedAt(pPath, mount)) return InvalidHandleValue;
  std::string device = TMountTable::DeviceNode(mount);
  if (device.empty()) return InvalidHandleValue;
  // The caller owns the returned descriptor and has to close it. A process without read rights on
  // the device node gets InvalidHandleValue.
  int fd = open(device.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return InvalidHandleValue;
  // Only a hint to the kernel's read-ahead, so its result is ignored and the handle is returned
  // either way.
  if (pFlagsAndAttributes & FileFlag::SequentialScan) posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
  return fd;
}

} // namespace kiv
