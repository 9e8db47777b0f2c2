// The volumes of this machine as the kernel's mount table shows them: which mount holds a path,
// what kind of drive it is, its label and file-system facts, and the space query that a hung
// network mount cannot turn into a hung caller.
#pragma once

#include "lib/core/Kiv.Interfaces.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "shell/namespace/Kiv.Shell.MountInfo.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

struct TVolumeSpace {
  int64_t TotalBytes = -1;
  // Free for the calling user.
  int64_t FreeBytes = -1;
  // The allocation unit; 0 when the file system does not tell.
  uint64_t BlockSize = 0;
  uint64_t FileSystemId = 0;
};

class TMountTable {
public:
  TMountTable() = delete;

  // The lines of /proc/<pid>/mountinfo (ParseMountInfoLines). An entry that a later mount at the
  // same mount point covers is left out.
  static std::vector<TMountEntry> Parse(std::string_view pText);
  // This process's table, read again whenever the kernel reports a change.
  static std::shared_ptr<const std::vector<TMountEntry>> Current();

  // The mount holding a native path: the longest mount point that is the path or one of its
  // parents, by text alone (the path is never touched, so a hung mount cannot stop the caller).
  static const TMountEntry* FindMount(const std::vector<TMountEntry>& pMounts, std::string_view pPath);
  static bool FindMount(std::string_view pPath, TMountEntry& pEntry);
  // The path (trailing delimiters ignored) is a mount point of the current table.
  static bool IsMountPoint(std::string_view pPath);

  static bool IsNetworkFileSystem(std::string_view pType);
  // Kernel interfaces and control file systems that hold no user data.
  static bool IsPseudoFileSystem(std::string_view pType);
  // A mount a user keeps data on: no pseudo file system, not below /proc, /sys, /dev or /run
  // (removable media under /run/media excepted) and no snap package image.
  static bool IsVolume(const TMountEntry& pEntry);
  // The volumes in table order, one per device: of several mounts of one device the one with
  // the shortest mount point stays.
  static std::vector<TMountEntry> GetVolumes(const std::vector<TMountEntry>& pMounts);
  static std::vector<TMountEntry> GetVolumes();

  // Network types are remote; iso9660, udf and optical devices CD-ROM; tmpfs and ramfs RAM disks;
  // a block device whose disk says so in <sys>/block/<disk>/removable removable; other block
  // devices and overlays fixed; pseudo file systems unknown.
  static TDriveType DriveTypeOf(const TMountEntry& pEntry, const std::string& pSysRoot = "/sys");
  // The name the program's vocabulary uses: "NTFS", "FAT32", "FAT", "exFAT", "CDFS", "UDF";
  // every other type as the kernel names it.
  static std::string FileSystemName(const TMountEntry& pEntry);
  // File-system flags in the program's vocabulary (case-sensitive search 0x1, preserved case
  // 0x2, Unicode names 0x4, persistent ACLs 0x8, compression 0x10, sparse files 0x40, reparse
  // points 0x80, named streams 0x40000, read-only volume 0x80000, hard links 0x400000,
  // extended attributes 0x800000).
  static uint32_t FileSystemFlags(const TMountEntry& pEntry);
  // The block device's node ("/dev/sda1"); empty for mounts without one.
  static std::string DeviceNode(const TMountEntry& pEntry, const std::string& pSysRoot = "/sys");
  // The label of the mount's block device from <dev>/disk/by-label; empty when it has none.
  static std::string VolumeLabel(const TMountEntry& pEntry, const std::string& pDevRoot = "/dev");
  // The name under <dev>/disk/<pFolder> that points at the mount's device; empty when none does.
  static std::string DeviceLinkName(const TMountEntry& pEntry, std::string_view pFolder,
                                    const std::string& pDevRoot = "/dev");

  // statvfs of a native path. On a network mount the call runs on a helper thread and is given
  // up after pTimeoutMs (error 1460; the hung call is left to finish on its own, and later
  // queries of that mount wait for it instead of starting another). False with the program's
  // error in pError.
  static bool QuerySpace(std::string_view pPath, uint32_t pTimeoutMs, TVolumeSpace& pSpace, uint32_t& pError);
  // The pool of the queries above; its threads may hang on a dead mount and are never waited for.
  static Ref<IWorkerThreadPool> QueryPool();
};

// A function run on the query pool for a caller that waits a limited time; a call that does not
// finish in time finishes unheard.
template <class T>
class TTimeLimitedCall : public TFuture<T> {
public:
  explicit TTimeLimitedCall(std::function<T()> pFunction) : TFuture<T>(nullptr), fFunction(std::move(pFunction)) {}

  void DoWork() override { this->fResult = fFunction(); }

  static Ref<IFuture<T>> Queue(std::function<T()> pFunction) {
    Ref<TTimeLimitedCall<T>> call = Make<TTimeLimitedCall<T>>(std::move(pFunction));
    TMountTable::QueryPool()->AddWorkItem(Ref<IWorkItem>(call.Get()), TPriority::Normal);
    return Ref<IFuture<T>>(call);
  }
  // False when the call did not finish within pTimeoutMs; pResult is then left alone.
  static bool Run(std::function<T()> pFunction, uint32_t pTimeoutMs, T& pResult) {
    T value{};
    if (Queue(std::move(pFunction))->TryGetValue(pTimeoutMs, value) != TTaskStatus::Completed) return false;
    pResult = std::move(value);
    return true;
  }

private:
  std::function<T()> fFunction;
};

} // namespace kiv
