// The plain local sources: the folder lister over readdir (the fallback of local paths and the
// legacy lister), its base with the decisions every local file-system source shares (the "file:"
// prefix, whether a folder link is descended into, hard links and named streams, allocated size
// with cluster rounding, access retries with the backup privilege), the list of mounted volumes,
// and WebDAV folders reached through the davfs mounts of this machine.
//
// Paths are native POSIX paths of any depth; entries are read relative to the folder's
// descriptor. Symbolic links and mount points are the reparse points of these sources. A link is
// followed only as the rules of ShouldDescend allow, and never twice to the same folder within
// one scan, so no link cycle can make a walk endless.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Base.h"
#include "lib/io/Kiv.IO.DiskIdentity.h"
#include "lib/io/Kiv.IO.MountTable.h"
#include "lib/core/Kiv.Sets.h"

#include <dirent.h>
#include <sys/stat.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

using TDriveTypes = TSet<TDriveType>;

class TBaseFileSystemEnumerator : public TBaseVisualHierarchicalEnumerator {
public:
  // EInvalidArgumentValue for an empty path. With heoUseBackupPrivilege an enumerator that is its
  // own root asks for the backup privilege (at most once per 500 ms in the process).
  TBaseFileSystemEnumerator(std::string pPath, const THierarchicalEnumeratorOptions& pOptions);
  explicit TBaseFileSystemEnumerator(std::string pPath);

  virtual bool HasCurrentEntry() = 0;
  // Whether the current folder entry is listed further: always for a plain folder; for a link or
  // mount point by the link rules.
  virtual bool ShouldDescend();
  // The folder as the file system is asked for it.
  virtual std::string GetSearchPath();
  // Counts the named streams and hard links of the current entry once; true when it has more
  // than one link or a named stream.
  virtual bool ReadStreamsAndLinks();
  virtual void SetAttributes(TAttributes pAttributes) = 0;
  // A second, independent listing of the same folder.
  virtual Ref<TBaseFileSystemEnumerator> Clone() = 0;

  // The rule the local sources share: "file:" paths become local paths; a path that is no
  // file-system path, or that names an existing file without a trailing delimiter, is declined;
  // snapshot and volume GUID paths are always taken. TEnumerator is made for accepted paths.
  template <class TEnumerator>
  static Ref<IHierarchicalEnumerator> CreateForPathAs(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions) {
    std::string path;
    if (!AcceptsPath(pPath, path)) return nullptr;
    return Make<TEnumerator>(std::move(path), pOptions);
  }
  // Whether a link from pLinkSourcePath to pLinkDestinationPath may be followed in a scan of
  // pRootPath.
  static bool FollowLink(std::string_view pLinkSourcePath, std::string_view pLinkDestinationPath,
                         std::string_view pRootPath);
  static std::string ProtocolPrefix() { return "file:"; }
  std::string GetProtocolPrefix() override { return ProtocolPrefix(); }

  std::string GetEnumeratedPath() override { return fPath; }
  // The owner's user id of the current entry; false when it cannot be read.
  bool GetEntryOwner(uint32_t& pUid);
  // The current entry's name without a copy (what GetObjectName gives), valid until the next
  // entry; null where this listing keeps no such text.
  virtual const char* CurrentEntryName() const noexcept { return nullptr; }
  // The folder node a scan lists this listing's entries into, for the count of hard links.
  void SetListingPlace(Ref<IInterface> pPlace) { fListingPlace = std::move(pPlace); }
  // Device, inode and change time of the current entry (the link itself for links).
  TDiskIdentity GetEntryDiskIdentity() const noexcept { return TDiskIdentity::FromStatx(fStat); }
  // The blocks a folder entry takes itself (its list of names), in bytes; 0 for any other entry,
  // a link to a folder included.
  int64_t GetEntryFolderAllocated() const noexcept;
  // The same for the folder at pPath (with pFollowLink, what a link there leads to); false when
  // it cannot be read.
  static bool FolderAllocatedOf(const std::string& pPath, bool pFollowLink, int64_t& pAllocated);
  std::string GetOwner() override;
  int64_t GetPlainValue(const TMetaData& pViewType) override;
  std::string GetFormattedString(const TMetaData& pViewType) override;
  TMetaDataArray GetSupportedMetaData() override;

protected:
  // The links that a scan has followed, as (device, inode) of their targets; shared by the
  // enumerators of one scan.
  struct TVisitedFolders;

  static bool AcceptsPath(std::string_view pPath, std::string& pLocalPath);

  // The folder descriptor of a path (any depth); -1 and the program's error on failure. Keeping
  // the last-access date needs the owner or CAP_FOWNER; without it the folder is opened plainly.
  static int OpenFolder(std::string_view pPath, bool pKeepLastAccessDate, bool pAllowNonFolder, uint32_t& pError);
  // statx of an entry of an open folder, the link itself for links; the attribute word follows.
  static constexpr unsigned EntryMask = STATX_TYPE | STATX_MODE | STATX_NLINK | STATX_UID | STATX_ATIME |
                                        STATX_MTIME | STATX_CTIME | STATX_INO | STATX_SIZE | STATX_BLOCKS |
                                        STATX_BTIME;
  static bool StatEntry(int pFolder, const char* pName, struct statx& pStat, uint32_t& pAttributes, int& pErrno);

  // Opens the listing of the folder with the retries of the local sources: on access denied the
  // backup privilege (unless the options ask for it already), then the stored sign-in (unless it
  // was forced). pOpen returns the descriptor or -1 with the error.
  int OpenWithRetries(const std::function<int(uint32_t& pError)>& pOpen, uint32_t& pError);
  // The sign-in the program holds for the path; 0 on success, else the error (1326 when no
  // stored sign-in serves: this platform keeps none).
  uint32_t LogOnForPath();
  bool KeepLastAccessDate() const;
  // A listing below pParent keeps its answer of the options for KeepLastAccessDate: every folder of
  // a scan opens one, and the options are read under a lock all threads share.
  void InheritAccessDateOption(const TBaseFileSystemEnumerator& pParent) noexcept {
    fAccessDateOption = pParent.fAccessDateOption;
  }

  int64_t GetClusterSize();
  uint32_t GetReparsePointTag();
  bool ParentWasSymLink();
  // The folder path of the scan root.
  const std::string& GetRootFolderPath();
  // (device, inode) of what the current entry leads to, links followed; false when unknown.
  virtual bool GetEntryIdentity(uint64_t& pDevice, uint64_t& pInode);
  // Passes the scan's link memory to a child enumerator.
  void ShareScanWith(TBaseFileSystemEnumerator& pChild);
  // The part of pWhole that the current entry, one of pLinks hard links, counts: once per entry,
  // the parts of all links of a scan adding up to pWhole.
  int64_t LinkPart(int64_t pWhole, int32_t pLinks);
  // The current entry's number of names from its record; 1 for folders and where it is unknown.
  virtual int32_t EntryLinkCount() const noexcept;
  // False for a name of a file with several links whose bytes another name counts (where the
  // root counts such a file once); pAllocated is what the name would count. Once per entry.
  bool CountsItsBytes(int64_t pAllocated);
  // A link to a folder that the link rules do not follow is listed as the link it is: an entry
  // of its own size, no folder. Called when an entry becomes current.
  void ListUnfollowedLinkAsEntry();
  // The named streams (the "user." extended attributes) of an entry, their sizes added to
  // pSizes when given; false when it has none or they cannot be read.
  static bool ReadNamedStreams(const std::string& pReachablePath, int64_t* pSizes);
  // The same for the entry pName of the open folder pFolder.
  static bool ReadNamedStreamsAt(int pFolder, const char* pName, int64_t* pSizes);
  // False when the current entry is of a kind that cannot carry named streams.
  bool MayHaveNamedStreams() const noexcept;
  // (device, inode) of an entry of a folder.
  static bool IdentityAt(int pFolder, const char* pName, int pFlags, uint64_t& pDevice, uint64_t& pInode);
  void ResetEntryCaches() noexcept;

  // A child folder's own descriptor, opened below its parent's while that is open, until the
  // child's listing takes it over: a folder reached by its whole path costs a lookup of every
  // level above it, which makes a deep tree quadratic. Short paths count against a bound on the
  // descriptors held at one time (the children waiting in a scan's queue hold theirs, and a wide
  // tree must not use up the process's descriptors); beyond it, or when the open fails, the
  // folder is opened by its path as before.
  class TFolderBelowParent {
  public:
    TFolderBelowParent() = default;
    TFolderBelowParent(const TFolderBelowParent&) = delete;
    TFolderBelowParent& operator=(const TFolderBelowParent&) = delete;
    ~TFolderBelowParent() { Release(); }
    // pName of the open folder pParent, whose path is pPathLength long. pFollowLink: the entry is
    // a link that the rules let the scan follow; a plain folder's link put in its place since it
    // was read is left to the open by path.
    void Open(int pParent, const char* pName, size_t pPathLength, bool pKeepLastAccessDate, bool pFollowLink) noexcept;
    // The descriptor, the caller's from now on; -1 when none is held.
    int Take() noexcept;
    void Release() noexcept;

  private:
    int fFd = -1;
    bool fBounded = false;
  };
  TFolderBelowParent fBelowParent;

  std::optional<bool> fIsLocalDrive;
  std::string fPath;
  std::string fFullPath;
  int64_t fClusterSize = 0;
  int64_t fADSSize = TPlainValue::None;
  int32_t fNumberOfHardLinks = -1;
  int64_t fLinkPart = -1;
  int8_t fCountsItsBytes = -1;
  std::optional<bool> fDescend;
  bool fLinksAsListed = false;
  Ref<IInterface> fListingPlace;
  std::optional<bool> fParentWasSymLink;
  std::optional<bool> fAllSiblingsAreLinks;
  uint32_t fReparsePointTag = 0xFFFFFFFFu;
  // What the file system tells about the current entry.
  struct statx fStat {};

private:
  bool DecideLink();
  bool LinkPermission();
  bool AllSiblingsAreLinks();
  bool MarkVisited();

  std::shared_ptr<TVisitedFolders> fVisited;
  std::optional<std::string> fRootFolderPath;
  // The options' answer for KeepLastAccessDate: -1 until read.
  mutable int8_t fAccessDateOption = -1;
};

// The folder lister over readdir.
class TCustomFileSystemEnumerator : public TBaseFileSystemEnumerator {
public:
  TCustomFileSystemEnumerator(std::string pPath, const THierarchicalEnumeratorOptions& pOptions);
  ~TCustomFileSystemEnumerator() override;

  // Positioned on one file or folder: EOSError 2 with the path when it does not exist.
  static Ref<TCustomFileSystemEnumerator> CreateForObject(const std::string& pPathToObject,
                                                          const THierarchicalEnumeratorOptions& pOptions);
  static Ref<IHierarchicalEnumerator> CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions) {
    return CreateForPathAs<TCustomFileSystemEnumerator>(pPath, pOptions);
  }

  bool Next() override;
  void Reset(THierarchicalEnumeratorFlags pFlags) override;
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override;
  // EInvalidOperation without an open listing.
  std::string GetObjectName() override;
  std::string GetFullPath() override;
  TAttributes GetAttributes() override;
  bool IsFolder() override;
  int64_t GetSize() override;
  int64_t GetAllocated() override;
  // What the entry takes on disk, whichever name counts it.
  int64_t EntryAllocated();
  TKivFileTime GetLastAccessDate() override;
  TKivFileTime GetLastChangeDate() override;
  TKivFileTime GetCreationDate() override;
  Ref<IHierarchicalEnumerator> CreateFolderEnumerator() override;
  bool HasCurrentEntry() override;
  bool ReadStreamsAndLinks() override;
  void SetAttributes(TAttributes pAttributes) override;
  Ref<TBaseFileSystemEnumerator> Clone() override;
  // The listing's descriptor, -1 when none is open.
  virtual int GetFindHandle();

protected:
  // The path the file system is asked for pPath (WebDAV folders live below their mounts).
  virtual std::string GetFileSystemPath(const std::string& pPath);
  // A child of the same kind for a folder entry.
  virtual Ref<TCustomFileSystemEnumerator> CreateChild(std::string pPath);
  bool GetEntryIdentity(uint64_t& pDevice, uint64_t& pInode) override;

private:
  bool OpenListing();
  void CloseListing() noexcept;
  bool ReadObject();

  DIR* fFindHandle = nullptr;
  bool fSingleObjectOnly = false;
  bool fObjectDone = false;
  std::string fObjectPath;
  std::string fName;
  uint32_t fAttributes = 0;
  bool fHasStreams = false;
};

class TFileSystemEnumerator : public TCustomFileSystemEnumerator {
public:
  using TCustomFileSystemEnumerator::TCustomFileSystemEnumerator;
  static Ref<IHierarchicalEnumerator> CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions) {
    return CreateForPathAs<TFileSystemEnumerator>(pPath, pOptions);
  }
};

// A WebDAV folder in its UNC form ("\\host@SSL\folder\"), listed through the davfs mount of the
// server that holds it.
class TWebDavEnumerator : public TCustomFileSystemEnumerator {
public:
  using TCustomFileSystemEnumerator::TCustomFileSystemEnumerator;

  // An http(s) URL that belongs to no web service of its own becomes its UNC form, for the caller
  // too; other texts are taken when they look like WebDAV folders.
  static Ref<IHierarchicalEnumerator> CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);
  static std::string ProtocolPrefix() { return "webdav:"; }
  std::string GetProtocolPrefix() override { return ProtocolPrefix(); }
  int32_t GetCapabilities() override;

  // The local path of a WebDAV folder in its UNC form below the davfs mounts of the table; empty
  // when no mount serves it.
  static std::string ToMountedPath(std::string_view pUncPath, const std::vector<TMountEntry>& pMounts);

protected:
  std::string GetFileSystemPath(const std::string& pPath) override;
  Ref<TCustomFileSystemEnumerator> CreateChild(std::string pPath) override;
};

// The mounted volumes of this machine, listed as the computer folder shows them.
class TDriveEnumerator : public TBaseVisualHierarchicalEnumerator {
public:
  // Empty: every drive type.
  explicit TDriveEnumerator(TDriveTypes pDriveType, const THierarchicalEnumeratorOptions& pOptions = {});

  // Takes only the display name of the computer folder.
  static Ref<IHierarchicalEnumerator> CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);
  static std::string ProtocolPrefix() { return "file:"; }
  std::string GetProtocolPrefix() override { return ProtocolPrefix(); }

  bool Next() override;
  void Reset(THierarchicalEnumeratorFlags pFlags) override;
  // The drive root through the factory, wildcards handled.
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override;
  // The mount point.
  std::string GetObjectName() override;
  std::string GetFullPath() override;
  std::string GetEnumeratedPath() override { return {}; }
  TAttributes GetAttributes() override;
  std::string GetFormattedString(const TMetaData& pViewType) override;

protected:
  // The volumes in table order; replaceable for tests.
  virtual std::vector<TMountEntry> ReadVolumes();

private:
  TDriveTypes fAllowedDriveTypes;
  std::vector<TMountEntry> fVolumes;
  // 0 before the first volume, else its index + 1.
  size_t fDrive = 0;
};

// The display name of the computer folder, which names the list of drives.
std::string GetDrivesFolderDisplayName();

// Registers the file-system (low), drive (low) and WebDAV (high) enumerators with the factory.
void RegisterFileSystemEnumerators();

} // namespace kiv
