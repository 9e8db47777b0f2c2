// Which object on disk an entry was: its device and inode, and its change time (which moves with
// every write, rename, owner or mode change, and which no program can set back). Kept in 16 bytes
// for the size tree's nodes.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>

#include <cstdint>

namespace kiv {

struct TDiskIdentity {
  // 0: not known (a node of another source or of a saved scan).
  uint64_t Inode = 0;
  // The kernel's device number, major << 20 | minor, as it keeps it.
  uint32_t Device = 0;
  // The low 32 bits of the change time in nanoseconds: two times less than four seconds apart
  // always differ, others but for a chance of 1 in 2^32 (1 in 2^23 where the file system keeps
  // whole seconds). 0: not known.
  uint32_t ChangeTime = 0;

  bool Known() const noexcept { return Inode != 0; }
  bool SameObject(const TDiskIdentity& pOther) const noexcept {
    return Inode == pOther.Inode && Device == pOther.Device;
  }
  // Unknown change times never differ.
  bool SameChangeTime(const TDiskIdentity& pOther) const noexcept {
    return ChangeTime == 0 || pOther.ChangeTime == 0 || ChangeTime == pOther.ChangeTime;
  }
  bool operator==(const TDiskIdentity&) const noexcept = default;

  // What the fields of pStat that it holds tell.
  static TDiskIdentity FromStatx(const struct statx& pStat) noexcept {
    TDiskIdentity identity;
    if (!(pStat.stx_mask & STATX_INO)) return identity;
    identity.Inode = pStat.stx_ino;
    identity.Device = (pStat.stx_dev_major << 20) | (pStat.stx_dev_minor & 0xFFFFFu);
    if (pStat.stx_mask & STATX_CTIME) {
      uint64_t nanoseconds = static_cast<uint64_t>(pStat.stx_ctime.tv_sec) * 1000000000u + pStat.stx_ctime.tv_nsec;
      identity.ChangeTime = static_cast<uint32_t>(nanoseconds);
      if (identity.ChangeTime == 0) identity.ChangeTime = 1;
    }
    return identity;
  }
  // The statx mask that FromStatx needs.
  static constexpr unsigned StatxMask = STATX_INO | STATX_CTIME;
  // Of the entry at an absolute path (a link itself); unknown when it cannot be read.
  static TDiskIdentity OfPath(const char* pPath) noexcept {
    struct statx status {};
    if (statx(AT_FDCWD, pPath, AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, StatxMask, &status) != 0) return {};
    return FromStatx(status);
  }
};

static_assert(sizeof(TDiskIdentity) == 16);

} // namespace kiv
