// Snapshots ("shadow copies"): read-only images of a volume, the providers that list and create
// them, and the factory that picks a provider for a scanned path. On this system a snapshot is a
// folder: a btrfs snapshot subvolume, a snapper snapshot, a mounted LVM snapshot volume or a
// ZFS ".zfs/snapshot" folder. Its volume is the mount point of the live file system, its origin
// the live folder it copies, its path where the copy can be read.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.Exceptions.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

struct TMountEntry;

class IShadowCopy : public virtual IInterface {
public:
  // The volume the snapshot belongs to: the mount point of the live file system.
  virtual std::string GetDriveLetter() = 0;
  // When the snapshot was made, local time.
  virtual TDateTime GetDateTime() = 0;
  // Where the snapshot's content can be read.
  virtual std::string GetPath() = 0;
  // The live folder whose copy the snapshot is (a subvolume, a mounted origin volume).
  virtual std::string GetOrigin() = 0;
};

using TShadowCopies = std::vector<Ref<IShadowCopy>>;

class TShadowCopy : public TInterfacedObject, public virtual IShadowCopy {
public:
  TShadowCopy(std::string pDriveLetter, TDateTime pDateTime, std::string pPath, std::string pOrigin = {})
      : fDriveLetter(std::move(pDriveLetter)), fDate(pDateTime), fPath(std::move(pPath)), fOrigin(std::move(pOrigin)) {}
  std::string GetDriveLetter() override { return fDriveLetter; }
  TDateTime GetDateTime() override { return fDate; }
  std::string GetPath() override { return fPath; }
  std::string GetOrigin() override { return fOrigin; }

private:
  const std::string fDriveLetter;
  const TDateTime fDate;
  const std::string fPath;
  const std::string fOrigin;
};

class IShadowCopyProvider : public virtual IInterface {
public:
  virtual TShadowCopies GetShadowCopies(const std::string& pPath) = 0;
};

class IShadowCopyCreator : public virtual IShadowCopyProvider {
public:
  // Raises ECreateShadowCopyException (or a class derived from it) when the tool refuses.
  virtual void CreateShadowCopy(const std::string& pPath) = 0;
};

KIV_DECLARE_EXCEPTION(ECreateShadowCopyException, EOSError)
KIV_DECLARE_EXCEPTION(ERemoteShadowCopyProviderException, EOSError)

// What a provider asks of the system: a tool's run (argv, never a shell) and the mount table.
// Tests put their own in place.
struct TSnapshotToolResult {
  bool Started = false;
  uint32_t ExitCode = 0;
  std::vector<std::string> Output;
  std::vector<std::string> Errors;
};
using TSnapshotToolRunner = std::function<TSnapshotToolResult(const std::vector<std::string>& pArgv)>;

class TCustomShadowCopyProvider : public TInterfacedObject, public virtual IShadowCopyProvider {
public:
  // Every snapshot the provider can see.
  virtual TShadowCopies GetAllShadowCopies() = 0;
  // The snapshots whose origin holds the path, each with the path's place inside the snapshot.
  TShadowCopies GetShadowCopies(const std::string& pPath) override;
  virtual std::string ClassName() const = 0;

  // True when the provider chosen for the path lists the snapshot path for it.
  static bool ContainsShadowCopy(const std::string& pShadowCopyPath, const std::string& pPath);

  static TSnapshotToolResult RunTool(const std::vector<std::string>& pArgv);
  static void SetToolRunner(TSnapshotToolRunner pRunner);

protected:
  // The origin a snapshot must have to hold the path; empty: any origin at or above the path.
  virtual std::string OriginOf(const std::string&) { return {}; }
};

// Which interface a request asks for.
enum class TShadowCopyInterface : uint8_t { sciProvider, sciCreator };

struct TShadowCopyProviderClass {
  std::string Name;
  bool CanCreate = false;
  // True with a provider for the path, or false with a reason (which may be empty).
  std::function<bool(const std::string& pPath, Ref<TCustomShadowCopyProvider>& pProvider, std::string& pReason)>
      TryCreateInstance;
};

class TShadowCopyProviderFactory {
public:
  // Before the first entry of a lower priority; equal priorities keep their order.
  static void RegisterClass(TShadowCopyProviderClass pClass, int32_t pPriority);
  static void UnregisterClass(const std::string& pName);
  static std::vector<std::string> RegisteredClassNames();
  // Raises EOSError with the last reason when no provider serves.
  static Ref<TCustomShadowCopyProvider> CreateShadowCopyProvider(const std::string& pPath,
                                                                 TShadowCopyInterface pInterface = TShadowCopyInterface::sciProvider);
  static bool TryGetShadowCopyProvider(const std::string& pPath, TShadowCopyInterface pInterface,
                                       Ref<TCustomShadowCopyProvider>& pProvider, std::string& pFailureReason);
};

// ---- The providers of this system ------------------------------------------------------------

// btrfs: the snapshot subvolumes "btrfs subvolume list" names, reached through the mounts of the
// same file system; creates read-only snapshots with "btrfs subvolume snapshot -r".
class TBtrfsSnapshotProvider : public TCustomShadowCopyProvider, public virtual IShadowCopyCreator {
public:
  explicit TBtrfsSnapshotProvider(std::string pPath) : fPath(std::move(pPath)) {}
  TShadowCopies GetAllShadowCopies() override;
  void CreateShadowCopy(const std::string& pPath) override;
  std::string ClassName() const override { return "TBtrfsSnapshotProvider"; }

  struct TSubvolume {
    uint64_t Id = 0;
    std::string Path; // below the file system's top level, without a leading "/"
    std::string Uuid;
    std::string ParentUuid;
    TDateTime Created = 0;
  };
  // The lines of "btrfs subvolume list [-s] -u -q <mount>"; lines it cannot read are left out.
  static std::vector<TSubvolume> ParseSubvolumeList(const std::vector<std::string>& pLines);
  // Where a folder below the top level is seen through the mounts of the same file system;
  // empty when no mount shows it.
  static std::string VisiblePath(const std::vector<TMountEntry>& pMounts, const TMountEntry& pVolume,
                                 const std::string& pTopLevelPath);
  // The root of the subvolume that holds the path (the topmost folder on its device).
  static std::string SubvolumeRootOf(const std::string& pPath);
  // Where a new snapshot of the origin goes: beside it, or in ".snapshots" of a volume's top.
  static std::string NewSnapshotPath(const std::string& pOrigin, const std::string& pMountPoint, TDateTime pNow);

protected:
  std::string OriginOf(const std::string& pPath) override { return SubvolumeRootOf(pPath); }

private:
  std::string fPath;
};

// snapper: the snapshots of the configuration whose subvolume holds the path, read from their
// "info.xml" in the subvolume's ".snapshots" folder; created with "snapper create".
class TSnapperSnapshotProvider : public TCustomShadowCopyProvider, public virtual IShadowCopyCreator {
public:
  TSnapperSnapshotProvider(std::string pConfig, std::string pSubvolume)
      : fConfig(std::move(pConfig)), fSubvolume(std::move(pSubvolume)) {}
  TShadowCopies GetAllShadowCopies() override;
  void CreateShadowCopy(const std::string& pPath) override;
  std::string ClassName() const override { return "TSnapperSnapshotProvider"; }

  // The table of "snapper list-configs": configuration name and subvolume per row.
  static std::vector<std::pair<std::string, std::string>> ParseListConfigs(const std::vector<std::string>& pLines);
  // The date of a snapshot's "info.xml" (stored in UTC), as local time; 0 when it has none.
  static TDateTime ParseInfoDate(const std::string& pXml);

private:
  std::string fConfig;
  std::string fSubvolume;
};

// LVM: snapshot volumes of "lvs" whose device and whose origin's device are mounted; the snapshot
// is read through its own mount.
class TLvmSnapshotProvider : public TCustomShadowCopyProvider {
public:
  TShadowCopies GetAllShadowCopies() override;
  std::string ClassName() const override { return "TLvmSnapshotProvider"; }

  struct TLogicalVolume {
    std::string Path;   // "/dev/vg/name"
    std::string Name;
    std::string Group;
    std::string Origin; // the origin's name; empty for a volume that is no snapshot
    TDateTime Created = 0;
  };
  // The lines of "lvs --noheadings --separator | -o lv_path,lv_name,vg_name,origin,lv_time".
  static std::vector<TLogicalVolume> ParseLvs(const std::vector<std::string>& pLines);
};

// ZFS: the folders of "<mount point>/.zfs/snapshot", dated by their change time.
class TZfsSnapshotProvider : public TCustomShadowCopyProvider {
public:
  explicit TZfsSnapshotProvider(std::string pMountPoint) : fMountPoint(std::move(pMountPoint)) {}
  TShadowCopies GetAllShadowCopies() override;
  std::string ClassName() const override { return "TZfsSnapshotProvider"; }
  static TShadowCopies SnapshotFoldersOf(const std::string& pMountPoint);

private:
  std::string fMountPoint;
};

// "YYYY-MM-DD HH:MM:SS" with an optional zone offset ("+0100"); local unless a zone or pUtc says
// otherwise. 0 when the text holds no such date.
TDateTime ParseSnapshotDate(const std::string& pText, bool pUtc = false);

} // namespace kiv
