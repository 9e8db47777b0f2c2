/*
 * Turns the text of /proc/self/mountinfo into a shared, unchanging list of visible mounts and
 * answers questions about it. Path lookups and volume lists start from the snapshot that Current
 * caches; the facts about a single mount are then worked out from its entry, from sysfs and from
 * the links under /dev/disk. Finding a mount compares text and does not touch the mount itself.
 * Space queries do touch it, so those on network mounts run on a separate pool, with one future
 * per mount point shared through a map under a mutex.
 */
#include "lib/io/Kiv.IO.MountTable.h"

#include "shell/namespace/Corvanel.h"
#include "lib/io/Kiv.IO.Native.h"
#include "shell/namespace/KivSelectionList.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "lib/core/Kiv.StringUtils.h"

#include <dirent.h>
#include <poll.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>

namespace kiv {

namespace {

// Testing for the slash keeps whole components apart: "/media/ab" is not below "/media/a", as the
// character after the prefix is 'b'. Against the folder "/" the path "/home" fails as well, since
// that character is 'h', which is why FindMount tests the root separately.
bool IsBelow(std::string_view pPath, std::string_view pFolder) {
  return pPath == pFolder ||
         (pPath.size() > pFolder.size() && pPath.substr(0, pFolder.size()) == pFolder && pPath[pFolder.size()] == '/');
}

// A file that cannot be opened gives an empty string. DriveTypeOf then settles on fixed, and
// DeviceNode falls back to the mount's source.
std::string ReadSmallFile(const std::string& pPath) {
  std::ifstream in(pPath);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The sysfs folder of the mount's block device; empty when it has none.
std::string BlockDeviceFolder(const TMountEntry& pEntry, const std::string& pSysRoot) {
  std::string link;
  // Device 8:1 gives <sys>/dev/block/8:1, a link that realpath below turns into the device's real
  // folder. DriveTypeOf needs the real folder, because there a partition lies inside the folder of
  // its disk.
  if (pEntry.Major != 0) {
    link = pSysRoot + "/dev/block/" + std::to_string(pEntry.Major) + ":" + std::to_string(pEntry.Minor);
  } else if (pEntry.Source.rfind("/dev/", 0) == 0) {
    // Anonymous device numbers (btrfs, fuseblk) still name their device as the source.
    char resolved[PATH_MAX];
    // The source may itself be a link, such as a name under /dev/mapper. The class folder lists
    // devices by kernel name, so the last part of the resolved node is used.
    if (!realpath(pEntry.Source.c_str(), resolved)) return {};
    std::string name(resolved);
    link = pSysRoot + "/class/block/" + name.substr(name.rfind('/') + 1);
  } else {
    return {};
  }
  char resolved[PATH_MAX];
  if (!realpath(link.c_str(), resolved)) return {};
  return resolved;
}

std::string LowerType(const TMountEntry& pEntry) { return LowerCaseText(pEntry.FileSystem); }

// A substring test, so that variants such as "ntfs3" count too. Callers pass the type in lower
// case.
bool IsNtfsType(std::string_view pType) { return pType.find("ntfs") != std::string_view::npos; }

// Undoes the escapes in the link names under /dev/disk: "My\x20Disk" becomes "My Disk". A
// backslash without "x" and two hex digits after it is copied as it stands.
std::string DecodeHexEscapes(std::string_view s) {
  std::string r;
  for (size_t i = 0; i < s.size(); ++i) {
    if (s[i] == '\\' && i + 3 < s.size() && s[i + 1] == 'x' && isxdigit(static_cast<unsigned char>(s[i + 2])) &&
        isxdigit(static_cast<unsigned char>(s[i + 3]))) {
      r += static_cast<char>(std::stoi(std::string(s.substr(i + 2, 2)), nullptr, 16));
      i += 3;
      continue;
    }
    r += s[i];
  }
  return r;
}

// Runs on the calling thread and blocks for as long as the file system does, so QuerySpace sends
// network mounts through the pool instead of calling this directly.
bool DirectSpaceQuery(const std::string& pPath, TVolumeSpace& pSpace, uint32_t& pError) {
  TNativePath path(pPath);
  if (!path.IsValid()) {
    pError = path.Error();
    return false;
  }
  struct statvfs vfs {};
  if (statvfs(path.Reachable().c_str(), &vfs) != 0) {
    pError = path.ErrorOf(errno);
    return false;
  }
  // The block counts are in units of f_frsize, with f_bsize as the fallback when that is zero. For
  // example, 1000 blocks with a unit of 4096 make 4096000 bytes.
  uint64_t unit = vfs.f_frsize != 0 ? vfs.f_frsize : vfs.f_bsize;
  pSpace.TotalBytes = static_cast<int64_t>(static_cast<uint64_t>(vfs.f_blocks) * unit);
  // f_bavail leaves out the blocks reserved for privileged users, which f_bfree would include.
  pSpace.FreeBytes = static_cast<int64_t>(static_cast<uint64_t>(vfs.f_bavail) * unit);
  pSpace.BlockSize = unit;
  pSpace.FileSystemId = vfs.f_fsid;
  pError = 0;
  return true;
}

// Carries the result by value, so that a query finishing after its caller gave up writes into its
// own memory and not into the caller's variables.
struct TSpaceAnswer {
  bool Ok = false;
  TVolumeSpace Space;
  uint32_t Error = 0;
};

// The in-flight query per network mount point, so that a hung mount holds one helper thread and
// not one per caller.
std::mutex gPendingLock;
// Guarded by gPendingLock. Finished futures stay in the map until the next query of the same mount
// point replaces them, so it holds at most one entry per mount point.
std::map<std::string, Ref<IFuture<TSpaceAnswer>>> gPending;

} // namespace

std::vector<TMountEntry> TMountTable::Parse(std::string_view pText) {
  std::vector<TMountEntry> all = ParseMountInfoLines(pText);

  // A later mount at the same mount point covers the earlier one, and with it every mount made
  // inside the covered one (but not the mount stacked on top of it).
  std::map<std::string, size_t> lastAt;
  // Needed because an entry names its parent by mount id, while covering is decided by mount
  // point.
  std::map<uint32_t, size_t> byId;
  for (size_t i = 0; i < all.size(); ++i) {
    lastAt[all[i].MountPoint] = i;
    byId[all[i].MountId] = i;
  }
  std::set<uint32_t> hidden;
  for (size_t i = 0; i < all.size(); ++i)
    if (lastAt[all[i].MountPoint] != i) hidden.insert(all[i].MountId);
  // Repeats until a pass hides nothing new, since hiding one mount can hide those inside it,
  // whatever their order. Say 20 is at /a, 21 at /a/b with parent 20, and 22 at /a with parent 20.
  // Mount 20 is hidden because 22 is the last one at /a; 21 follows its parent; 22 stays, as it
  // shares its parent's mount point.
  for (bool grew = !hidden.empty(); grew;) {
    grew = false;
    for (const TMountEntry& e : all) {
      if (hidden.count(e.MountId) || !hidden.count(e.ParentId)) continue;
      auto parent = byId.find(e.ParentId);
      bool stackedOnParent = parent != byId.end() && all[parent->second].MountPoint == e.MountPoint;
      // The insert stands to the left of the ||, so it runs even when grew is already true.
      if (!stackedOnParent) grew = hidden.insert(e.MountId).second || grew;
    }
  }
  std::vector<TMountEntry> visible;
  for (TMountEntry& e : all)
    if (!hidden.count(e.MountId)) visible.push_back(std::move(e));
  return visible;
}

// The lock covers the poll, the read and the swap of the pointer, because all callers share one
// descriptor and its read position. A caller keeps its own reference, so a snapshot in use
// outlives a later re-read.
std::shared_ptr<const std::vector<TMountEntry>> TMountTable::Current() {
  // Never destroyed: exit handlers (the pool's last main-thread calls) may still ask for the table.
  static auto* lock = new std::mutex;
  static auto* tablePointer = new std::shared_ptr<const std::vector<TMountEntry>>;
  std::shared_ptr<const std::vector<TMountEntry>>& table = *tablePointer;
  // Kept open for the life of the process, because the kernel reports changes relative to what
  // this open file has already seen; a newly opened one would have nothing to report.
  static int fd = open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC);
  std::lock_guard guard(*lock);
  bool changed = !table;
  if (!changed && fd >= 0) {
    // The kernel flags the open table file when mounts come or go.
    pollfd p{fd, POLLPRI, 0};
    // A zero timeout makes this a mere check. Polling uses up the report, so it has to come before
    // the read: a mount made during the read is then flagged at the next call.
    changed = poll(&p, 1, 0) > 0 && (p.revents & (POLLPRI | POLLERR));
  } else if (!changed) {
    // Without a descriptor there is no change report, so the table is read afresh on every call.
    changed = true;
  }
  if (changed) {
    std::string text;
    // The descriptor stands at the end after the previous read and must be rewound to deliver the
    // whole table again.
    if (fd >= 0 && lseek(fd, 0, SEEK_SET) == 0) {
      char buffer[65536];
      ssize_t n;
      while ((n = read(fd, buffer, sizeof buffer)) > 0) text.append(buffer, static_cast<size_t>(n));
    } else {
      text = ReadSmallFile("/proc/self/mountinfo");
    }
    table = std::make_shared<const std::vector<TMountEntry>>(Parse(text));
  }
  return table;
}

// The result points into pMounts and is valid only as long as that vector. Returns null when the
// path is not a native one or no mount holds it.
const TMountEntry* TMountTable::FindMount(const std::vector<TMountEntry>& pMounts, std::string_view pPath) {
  if (!IsNativeLookupPath(pPath)) return nullptr;
  // A relative path is made absolute first, because mount points are absolute and the comparison
  // is by text.
  std::string path = IsNativeAbsolutePath(pPath) ? std::string(pPath) : TPathUtils::MakeCanonic(pPath);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  const TMountEntry* best = nullptr;
  // The longest match wins: "/mnt/data/x" matches "/", "/mnt" and "/mnt/data", and the last is
  // taken. Of equal mount points in a list that did not come through Parse, the later one wins, as
  // it covers the earlier.
  for (const TMountEntry& e : pMounts)
    if (IsBelow(path, e.MountPoint) || e.MountPoint == "/")
      if (!best || e.MountPoint.size() >= best->MountPoint.size()) best = &e;
  return best;
}

bool TMountTable::FindMount(std::string_view pPath, TMountEntry& pEntry) {
  auto table = Current();
  const TMountEntry* e = FindMount(*table, pPath);
  // Copied out, because the snapshot may be gone once this function returns. When nothing is
  // found, pEntry is left alone.
  if (e) pEntry = *e;
  return e != nullptr;
}

bool TMountTable::IsMountPoint(std::string_view pPath) {
  if (!IsNativeAbsolutePath(pPath)) return false;
  std::string path(pPath);
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  auto table = Current();
  const TMountEntry* e = FindMount(*table, path);
  // The deepest mount holding the path has to be the path itself: "/mnt/usb/" loses its slash and
  // matches "/mnt/usb", while "/mnt/usb/dir" finds the same mount but differs from it.
  return e && e->MountPoint == path;
}

bool TMountTable::IsNetworkFileSystem(std::string_view pType) { return IsNetworkFileSystemType(pType); }

// Compares exactly and with case; DriveTypeOf passes the type in lower case, IsVolume as the entry
// has it.
bool TMountTable::IsPseudoFileSystem(std::string_view pType) {
  static constexpr std::string_view pseudo[] = {
      "proc",       "sysfs",     "devtmpfs", "devpts",    "cgroup",   "cgroup2",     "securityfs", "debugfs",
      "tracefs",    "pstore",    "bpf",      "configfs",  "fusectl",  "hugetlbfs",   "mqueue",     "autofs",
      "binfmt_misc", "rpc_pipefs", "nsfs",   "efivarfs",  "selinuxfs", "nfsd",       "rootfs",     "ramfs",
      "fuse.portal", "fuse.gvfsd-fuse", "none"};
  for (auto p : pseudo)
    if (pType == p) return true;
  return false;
}

bool TMountTable::IsVolume(const TMountEntry& pEntry) {
  if (IsPseudoFileSystem(pEntry.FileSystem)) return false;
  const std::string& mp = pEntry.MountPoint;
  if (IsBelow(mp, "/proc") || IsBelow(mp, "/sys") || IsBelow(mp, "/dev")) return false;
  // "/run/media" has 10 characters, so the length test shuts out that folder itself and lets
  // through mounts below it, such as "/run/media/user/stick".
  if (IsBelow(mp, "/run") && !(mp.size() > 10 && IsBelow(mp, "/run/media"))) return false;
  if (pEntry.FileSystem == "squashfs" && IsBelow(mp, "/snap")) return false;
  return true;
}

std::vector<TMountEntry> TMountTable::GetVolumes(const std::vector<TMountEntry>& pMounts) {
  std::vector<const TMountEntry*> kept;
  for (const TMountEntry& e : pMounts) {
    if (!IsVolume(e)) continue;
    bool replaced = false;
    bool dropped = false;
    for (const TMountEntry*& k : kept)
      if (k->Major == e.Major && k->Minor == e.Minor) {
        // Only a strictly shorter mount point takes over, so on a tie the earlier entry stays.
        // With one device at /home/data and then at /data, the second replaces the first in its
        // slot.
        if (e.MountPoint.size() < k->MountPoint.size()) {
          k = &e;
          replaced = true;
        } else {
          dropped = true;
        }
        break;
      }
    if (!replaced && !dropped) kept.push_back(&e);
  }
  std::vector<TMountEntry> volumes;
  // A replacement takes over the slot of the entry it displaced, so kept may be out of table
  // order. Walking pMounts again and comparing addresses restores it.
  for (const TMountEntry& e : pMounts)
    for (const TMountEntry* k : kept)
      if (k == &e) volumes.push_back(e);
  return volumes;
}

// The temporary snapshot lives until the end of this expression and the result holds copies, so
// nothing points into it afterwards.
std::vector<TMountEntry> TMountTable::GetVolumes() { return GetVolumes(*Current()); }

// The file-system type decides first; sysfs is read only for types that do not settle the
// question.
TDriveType TMountTable::DriveTypeOf(const TMountEntry& pEntry, const std::string& pSysRoot) {
  std::string type = LowerType(pEntry);
  if (IsPseudoFileSystem(type)) return TDriveType::dtUnknown;
  if (IsNetworkFileSystem(type)) return TDriveType::dtRemote;
  if (type == "iso9660" || type == "udf") return TDriveType::dtCdRom;
  if (type == "tmpfs") return TDriveType::dtRamDisk;
  std::string device = BlockDeviceFolder(pEntry, pSysRoot);
  // Mounts without a block device, such as overlays, end here.
  if (device.empty()) return TDriveType::dtFixed;
  struct stat st {};
  std::string disk = device;
  // A partition's folder has a file named "partition" and lies in its disk's folder, so
  // ".../sda/sda1" is cut to ".../sda". The removable flag is kept with the disk.
  if (stat((device + "/partition").c_str(), &st) == 0) disk = device.substr(0, device.rfind('/'));
  std::string diskName = disk.substr(disk.rfind('/') + 1);
  // Catches optical drives whose disc carries some other file system than the two tested above.
  if (diskName.rfind("sr", 0) == 0) return TDriveType::dtCdRom;
  if (Trim(ReadSmallFile(disk + "/removable")) == "1") return TDriveType::dtRemovable;
  return TDriveType::dtFixed;
}

std::string TMountTable::FileSystemName(const TMountEntry& pEntry) {
  std::string type = LowerType(pEntry);
  if (IsNtfsType(type)) return "NTFS";
  if (type == "vfat") return "FAT32";
  if (type == "msdos") return "FAT";
  if (type == "exfat") return "exFAT";
  if (type == "iso9660") return "CDFS";
  if (type == "udf") return "UDF";
  // Returns the type in its original spelling, not the lower-case copy used for the comparisons.
  return pEntry.FileSystem;
}

uint32_t TMountTable::FileSystemFlags(const TMountEntry& pEntry) {
  constexpr uint32_t CaseSensitive = 0x1, CasePreserved = 0x2, Unicode = 0x4, Acls = 0x8, Compression = 0x10,
                     Sparse = 0x40, ReparsePoints = 0x80, NamedStreams = 0x40000, ReadOnlyVolume = 0x80000,
                     HardLinks = 0x400000, ExtendedAttributes = 0x800000;
  constexpr uint32_t Posix = CaseSensitive | CasePreserved | Unicode | Acls | Sparse | ReparsePoints | HardLinks |
                             ExtendedAttributes;
  std::string type = LowerType(pEntry);
  uint32_t flags;
  if (IsNtfsType(type))
    flags = CaseSensitive | CasePreserved | Unicode | Acls | Compression | Sparse | ReparsePoints | NamedStreams |
            HardLinks | ExtendedAttributes;
  else if (type == "vfat" || type == "exfat")
    flags = CasePreserved | Unicode;
  else if (type == "msdos")
    flags = 0;
  else if (type == "iso9660" || type == "udf")
    flags = CasePreserved | Unicode;
  else if (type == "btrfs")
    flags = Posix | Compression;
  else if (type == "cifs" || type == "smb3")
    flags = CasePreserved | Unicode | Acls | Sparse | NamedStreams;
  else
    flags = Posix;
  // Read-only belongs to the mount and not to the type, so it is added last: a read-only vfat
  // mount gives 0x2 + 0x4 + 0x80000 = 0x80006.
  if (pEntry.IsReadOnly()) flags |= ReadOnlyVolume;
  return flags;
}

std::string TMountTable::DeviceNode(const TMountEntry& pEntry, const std::string& pSysRoot) {
  std::string device = BlockDeviceFolder(pEntry, pSysRoot);
  if (!device.empty()) {
    std::istringstream uevent(ReadSmallFile(device + "/uevent"));
    std::string line;
    // The kernel writes the name without its folder: "DEVNAME=sda1" gives "/dev/sda1". When the
    // line is missing, the mount's source serves if it is a /dev path.
    while (std::getline(uevent, line))
      if (line.rfind("DEVNAME=", 0) == 0) return "/dev/" + line.substr(8);
  }
  return pEntry.Source.rfind("/dev/", 0) == 0 ? pEntry.Source : std::string();
}

// Finds the link by device number and not by its target text, so it does not matter how the link
// or the mount's source is spelled.
std::string TMountTable::DeviceLinkName(const TMountEntry& pEntry, std::string_view pFolder,
                                        const std::string& pDevRoot) {
  dev_t wanted = makedev(pEntry.Major, pEntry.Minor);
  // Major 0 is an anonymous number that matches no device node, so the number is taken from the
  // source node, provided that is a block device.
  if (pEntry.Major == 0) {
    struct stat source {};
    if (pEntry.Source.rfind("/dev/", 0) != 0 || stat(pEntry.Source.c_str(), &source) != 0 ||
        !S_ISBLK(source.st_mode))
      return {};
    wanted = source.st_rdev;
  }
  std::string folder = pDevRoot + "/disk/" + std::string(pFolder);
  DIR* dir = opendir(folder.c_str());
  if (!dir) return {};
  std::string found;
  while (dirent* d = readdir(dir)) {
    if (d->d_name[0] == '.') continue;
    struct stat st {};
    // Flag 0 follows the link to its node. st_rdev is the device that node stands for, whereas
    // st_dev would be the file system the node lies on.
    if (fstatat(dirfd(dir), d->d_name, &st, 0) == 0 && S_ISBLK(st.st_mode) && st.st_rdev == wanted) {
      found = d->d_name;
      break;
    }
  }
  closedir(dir);
  return found;
}

std::string TMountTable::VolumeLabel(const TMountEntry& pEntry, const std::string& pDevRoot) {
  return DecodeHexEscapes(DeviceLinkName(pEntry, "by-label", pDevRoot));
}

Ref<IWorkerThreadPool> TMountTable::QueryPool() {
  // Never released: a thread stuck in a dead mount must not hold up the program's exit.
  static IWorkerThreadPool* pool = [] {
    TWorkerPoolConfig config = TWorkerPoolConfig::Create();
    config.MaxRunningThreads = 8;
    return TWorkerPool::CreateInstance(config).Detach();
  }();
  return Ref<IWorkerThreadPool>(pool);
}

// Paths on local mounts, and those no mount is found for, are queried on the calling thread;
// pTimeoutMs applies only to network mounts.
bool TMountTable::QuerySpace(std::string_view pPath, uint32_t pTimeoutMs, TVolumeSpace& pSpace, uint32_t& pError) {
  pSpace = TVolumeSpace{};
  if (!IsNativeLookupPath(pPath)) {
    pError = TPathUtils::StartsWithDriveLetter(pPath) ? 15u : TKivPathList::IsUNCPath(pPath) ? 53u : 3u;
    return false;
  }
  std::string path(pPath);
  TMountEntry mount;
  if (!FindMount(path, mount) || !IsNetworkFileSystem(mount.FileSystem)) return DirectSpaceQuery(path, pSpace, pError);

  // One deadline serves both rounds, so waiting for another caller's query uses up the same time
  // allowance as the caller's own.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(pTimeoutMs);
  auto remaining = [&] {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // Past the deadline the difference is negative, and cast to unsigned it would become a huge
    // wait: -5 would turn into 4294967291.
    return static_cast<uint32_t>(std::max<int64_t>(0, left.count()));
  };
  for (int round = 0; round < 2; ++round) {
    Ref<IFuture<TSpaceAnswer>> future;
    bool own = false;
    {
      // Lookup and insertion share one lock, so two callers cannot both start a query for the same
      // mount. The wait below happens outside it, so a hung mount does not hold up callers asking
      // about others.
      std::lock_guard guard(gPendingLock);
      auto it = gPending.find(mount.MountPoint);
      // Only a query still running is joined. A finished one is replaced, because its figures may
      // be out of date.
      if (it != gPending.end() && !IsFinalStatus(it->second->GetStatus())) {
        future = it->second;
      } else {
        // The path is captured by value, since the call may still be running after this function
        // has returned.
        future = TTimeLimitedCall<TSpaceAnswer>::Queue([path] {
          TSpaceAnswer a;
          a.Ok = DirectSpaceQuery(path, a.Space, a.Error);
          return a;
        });
        gPending[mount.MountPoint] = future;
        own = true;
      }
    }
    TSpaceAnswer answer;
    if (future->TryGetValue(remaining(), answer) != TTaskStatus::Completed) break;
    // A joined query was made for another caller's path, so its answer only shows that the mount
    // responds and its figures are not used.
    if (own) {
      pSpace = answer.Space;
      pError = answer.Error;
      return answer.Ok;
    }
    // Another caller's query of this mount came back in time: the mount answers again, so ask
    // for this path.
  }
  pError = 1460;
  return false;
}

} // namespace kiv
