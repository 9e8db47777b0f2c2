// The facts of the volume that holds a path (readiness, drive type, label, serial number, file
// system and its flags, cluster size, total and free bytes), gathered lazily and kept in one
// process-wide cache, and the static drive functions.
//
// A "drive" is a mount of the kernel's table; the drive of a path is the mount that holds it.
// Queries that may hang on a dead network mount run on helper threads with bounded waits: the
// drive type at most 2000 ms, space facts at most 2000 ms, the free space asked on the main
// thread at most 50 ms.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/concurrency/Kiv.Generics.h"
#include "lib/core/Kiv.Interfaces.h"
#include "lib/concurrency/Kiv.ThreadUtils.h"

#include <cstdint>
#include <limits>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kiv {

class TVolumeInformationBase : public TInterfacedObject, public virtual IVolumeInformation {
public:
  // The not-known marker of the size results.
  static constexpr int64_t NotKnown = std::numeric_limits<int64_t>::min();
  static constexpr int64_t DefaultClusterSize = 4096;

  // Facts given as 0, '' or 4096 stay unset.
  explicit TVolumeInformationBase(int64_t pTotalSize = 0, int64_t pFreeSpace = 0, std::string pFileSystem = {},
                                  std::string pVolumeName = {}, int64_t pClusterSize = DefaultClusterSize);

  std::string GetVolumeName() override;
  uint32_t GetClusterSize() override;
  uint32_t GetVolumeSerialNumber() override;
  TDriveType GetDriveType() override;
  std::string GetFileSystem() override;
  bool GetFoldersOccupySpace() override;
  uint32_t GetFlags() override;
  // As signed 64-bit values: -1 after a failed query, NotKnown while nothing is known.
  uint64_t GetTotalSize() override;
  uint64_t GetFreeSpace() override;
  // Whether the volume is accessible.
  bool IsValid() override { return IsAccessible(); }
  virtual bool IsAccessible() { return true; }

protected:
  // Gives every volume fact that is still unset its default ('' or 0, dtUnknown, false); the
  // derived class asks the system first.
  virtual void ReadVolumeInformation();

  template <class T>
  T Known(const std::optional<T>& pField, bool& pIsSet) {
    std::lock_guard guard(fLock);
    pIsSet = pField.has_value();
    return pField.value_or(T{});
  }
  template <class T>
  void Store(std::optional<T>& pField, T pValue) {
    std::lock_guard guard(fLock);
    pField = std::move(pValue);
  }
  // The field, read first when unset.
  template <class T>
  T ReadIfUnset(const std::optional<T>& pField) {
    bool set = false;
    T value = Known(pField, set);
    if (set) return value;
    ReadVolumeInformation();
    return Known(pField, set);
  }

  std::mutex fLock;
  std::optional<std::string> fVolumeName;
  std::optional<int64_t> fClusterSize;
  std::optional<uint32_t> fVolumeSerialNumber;
  std::optional<TDriveType> fDriveType;
  std::optional<std::string> fFileSystem;
  std::optional<bool> fFoldersOccupySpace;
  std::optional<uint32_t> fFlags;
  std::optional<int64_t> fTotalSize;
  std::optional<int64_t> fFreeSpace;
};

class TVolumeInformation : public TVolumeInformationBase {
public:
  // EInvalidArgumentValue unless pDrive is rooted. Nothing is asked yet.
  explicit TVolumeInformation(std::string pDrive);
  ~TVolumeInformation() override;

  uint32_t GetClusterSize() override;
  TDriveType GetDriveType() override;
  uint64_t GetTotalSize() override;
  uint64_t GetFreeSpace() override;
  bool IsAccessible() override;

  const std::string& Drive() const noexcept { return fDrive; }

protected:
  void ReadVolumeInformation() override;

private:
  struct TSpace;
  std::string fDrive;
  Ref<TSpace> fSpace;
  Ref<TUpdateAggregator> fFreeSpaceQuery;
};

class TVolumeInformationCache {
public:
  TVolumeInformationCache() = delete;

  // Keys are paths with a trailing delimiter, compared exactly for native paths and ignoring
  // case for the Windows forms.
  static Ref<ICache<std::string, Ref<IVolumeInformation>>> GetCacheInstance();
  // Never nil; EInvalidArgumentValue for the empty path.
  static Ref<IVolumeInformation> GetDriveInformation(std::string_view pPath);
  // Forgets the drive of the path (the mount that holds a native path).
  static void RemoveDriveInformation(std::string_view pPath);
};

class TDrive {
public:
  TDrive() = delete;

  // 0 when the drive or share answers, else the error.
  static uint32_t IsReady(std::string_view pPath, bool pInteractive);
  static TDriveType GetDriveType(std::string_view pPath);
  // A drive letter and colon (with or without delimiter), or a mount point of this machine.
  static bool IsDriveRoot(std::string_view pPath, bool pExcludeRemote);
  static bool IsNTFS(std::string_view pPath);
  static bool IsReFS(std::string_view pPath);
  // Whether the NTFS volume mounted at pDriveName can be read directly from its device (with
  // pRead: its boot sector read and found to be NTFS).
  static bool IsMftAccessible(std::string_view pDriveName, bool pRead);
  // "\\?\Volume{GUID}\" of the GPT partition mounted at the path; '' otherwise.
  static std::string GetVolumeName(std::string_view pPath);
};

// A read descriptor on the device of the volume mounted at the path, or InvalidHandleValue (-1).
// pFlagsAndAttributes may ask for sequential reading (0x08000000).
intptr_t OpenVolumeHandle(std::string_view pPath, uint32_t pFlagsAndAttributes);

} // namespace kiv
