// Facts about single files and the plain operations on them: existence, attributes, opening,
// deleting, sizes and sizes on disk, compression, identity, link counts and named streams; links
// and reparse points; the three dates of a file.
//
// Paths are native POSIX paths of any depth (beyond PATH_MAX the calls go through directory
// descriptors). The Windows forms name nothing on this platform: the file system is never asked
// for them and they fail with error 3. Errors are the program's Win32 numbers.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.DateUtils.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/concurrency/Kiv.Interfaces.Collections.h"
#include "lib/core/Kiv.Interfaces.h"
#include "lib/core/Kiv.Shell.Services.h"

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// Access, sharing, disposition and flag words of TFile::TryCreateFile in the program's vocabulary.
namespace FileAccess {
constexpr uint32_t ReadData = 0x1, ListDirectory = 0x1, WriteData = 0x2, AppendData = 0x4, WriteAttributes = 0x100,
                   Delete = 0x10000, GenericRead = 0x80000000u, GenericWrite = 0x40000000u;
}
namespace FileShare {
constexpr uint32_t Read = 0x1, Write = 0x2, Delete = 0x4;
}
namespace FileDisposition {
constexpr uint32_t CreateNew = 1, CreateAlways = 2, OpenExisting = 3, OpenAlways = 4, TruncateExisting = 5;
}
namespace FileFlag {
constexpr uint32_t Normal = 0x80, OpenReparsePoint = 0x00200000, BackupSemantics = 0x02000000,
                   SequentialScan = 0x08000000;
}

constexpr intptr_t InvalidHandleValue = -1;

// What an open entry tells about itself.
struct TByHandleFileInformation {
  uint32_t FileAttributes = 0;
  TKivFileTime CreationTime;
  TKivFileTime LastAccessTime;
  TKivFileTime LastWriteTime;
  uint32_t VolumeSerialNumber = 0;
  uint64_t FileSize = 0;
  uint32_t NumberOfLinks = 0;
  uint64_t FileIndex = 0;
};

// One entry found by TFile::FindFirstFile; Reserved0 holds the reparse tag of a reparse point.
struct TFindData {
  uint32_t FileAttributes = 0;
  TKivFileTime CreationTime;
  TKivFileTime LastAccessTime;
  TKivFileTime LastWriteTime;
  uint64_t FileSize = 0;
  uint32_t Reserved0 = 0;
  std::string FileName;
};

// ---- Links and reparse points ----

enum class TLinkType : uint8_t { ltHardLink, ltSymbolicLink, ltShortCut, ltAuto, ltNone };

struct TLinkResolutionResult {
  std::string Destination;
  uint32_t ErrorCode = 0;
};

// Reparse tags with the layout of the Windows SDK. This platform shows symbolic links and mount
// points as the first two; volumes mounted through ntfs-3g report the tags NTFS stores.
constexpr uint32_t IO_REPARSE_TAG_MOUNT_POINT = 0xA0000003u;
constexpr uint32_t IO_REPARSE_TAG_SYMLINK = 0xA000000Cu;
constexpr uint32_t IO_REPARSE_TAG_DEDUP = 0x80000013u;

// The link-resolution error of a container-isolation reparse point (customer bit set).
constexpr uint32_t ContainerLinkError = 0x20040403u;

std::string ReparseTagToString(uint32_t pTag);
bool IsMicrosoftReparseTag(uint32_t pTag) noexcept;
bool IsCloudReparseTag(uint32_t pTag) noexcept;
bool IsContainerReparseTag(uint32_t pTag) noexcept;
// "hard link", "symbolic link", "shortcut", "auto", "none"; "unknown" for other values.
std::string LinkTypeToString(TLinkType pLinkType);
// The target named by NTFS reparse data (the buffer as the file system stores it: tag, lengths,
// then the path buffer); empty when the tag names no target.
std::string ReparseDataTarget(const uint8_t* pData, size_t pSize);

// ---- Dates ----

// Flags of TFile::SetFileDates.
namespace FileDate {
constexpr uint32_t LastAccess = 1, LastChange = 2, Creation = 4;
}

struct TFileDates {
  TKivFileTime LastAccess;
  TKivFileTime LastChange;
  TKivFileTime Creation;

  static TFileDates Create(TKivFileTime pLastAccess, TKivFileTime pLastChange, TKivFileTime pCreation);
  // The field of the view-type column vt_LastAccess, vt_LastChange or vt_CreationDate; the unset
  // date for any other column.
  TKivFileTime GetDate(const TShellColumnId& pColumnId) const;
  bool HasAnyValidFileDate() const noexcept;
};

void InitFileDates(TFileDates& pDates) noexcept;

// ---- Copying and moving ----

// Bits of TMoveOptions::Flags.
namespace CopyFlag {
constexpr uint8_t KeepSecurity = 0x1, KeepDates = 0x2;
}
// Bits of TMoveOptions::MoveFlags.
namespace MoveFileFlag {
constexpr uint32_t ReplaceExisting = 0x1, CopyAllowed = 0x2;
}

// The names of one file met within one copy or move of many files: every later name becomes a
// hard link to the first name's copy, as cp -a keeps them. One per operation, shared by its
// threads.
class THardLinkMap {
public:
  THardLinkMap();
  ~THardLinkMap();
  THardLinkMap(const THardLinkMap&) = delete;
  THardLinkMap& operator=(const THardLinkMap&) = delete;

  struct TState;
  TState& State() { return *fState; }

private:
  std::unique_ptr<TState> fState;
};

// A target folder opened once for the copies of many files into it, below pTargetRoot as in
// TMoveOptions (no folder of its path below the root may be a link): a copy given it is made in
// that folder as it was opened, whatever happens to its path meanwhile. EOSError as Copy raises it.
class TTargetFolder {
public:
  TTargetFolder(std::string_view pFolder, std::string_view pTargetRoot);
  ~TTargetFolder();
  TTargetFolder(const TTargetFolder&) = delete;
  TTargetFolder& operator=(const TTargetFolder&) = delete;

  const std::string& Path() const noexcept { return fPath; }
  int Handle() const noexcept { return fHandle; }

private:
  std::string fPath;
  int fHandle = -1;
};

struct TMoveOptions {
  uint8_t Flags = 0;
  // In: the link to leave at the old place (ltNone for none); out: the kind that was made.
  TLinkType LinkType = TLinkType::ltNone;
  bool DeleteEmptyFolders = false;
  bool CreateFolders = true;
  // On a refusal take ownership of the target folder and try again. Off unless asked for: taking
  // ownership changes who may use the folder.
  bool TakeOwnership = false;
  int32_t DeletedFolderCount = 0;
  // 0 is a plain move: no replacing, another file system allowed for files.
  uint32_t MoveFlags = 0;
  // The folder the operation writes into: below it no folder of the target path may be a link
  // (a link planted in the target must not take files outside it). Empty: the target's folder is
  // taken as it resolves.
  std::string TargetRoot;
  // Shared by the files of one operation; none keeps no links between them.
  THardLinkMap* HardLinks = nullptr;

  static TMoveOptions Create(bool pKeepSecurity, bool pKeepDates, TLinkType pLinkType, bool pDeleteEmptyFolders,
                             bool pCreateFolders, bool pTakeOwnership, uint32_t pMoveFlags);
};

// ---- Text files and backups ----

class TEncoding;

// Told of each step of TFile::Backup: level, action, the two paths and the result text.
using TBackupLog = std::function<void(uint32_t pLevel, const std::string& pAction, const std::string& pSource,
                                      const std::string& pTarget, const std::string& pResult)>;

// ---- The owned handle ----

class TFileHandle : public TDisposableObject, public virtual IHandle {
public:
  TFileHandle(intptr_t pHandle, uint32_t pErrorCode) noexcept : fHandle(pHandle), fErrorCode(pErrorCode) {}

  // Opened for reading without changing the file's last-access date where the system lets the
  // caller ask for that (the owner, or a process that may override it).
  static Ref<IHandle> Construct(std::string_view pFullPath);
  static Ref<IHandle> InvalidHandle();

  void Dispose() override;
  intptr_t GetHandle() override { return fHandle; }
  bool IsValid() override { return fHandle != InvalidHandleValue; }
  // Raises the error of the open when the handle is not valid.
  void CheckValid() override;
  uint32_t ErrorCode() const noexcept { return fErrorCode; }

private:
  intptr_t fHandle;
  uint32_t fErrorCode;
};

class TFile {
public:
  TFile() = delete;

  static constexpr int64_t UnsetSize = std::numeric_limits<int64_t>::min();
  static constexpr uint32_t UnsetAttributes = 0x80000000u;
  static constexpr uint32_t InvalidAttributes = 0xFFFFFFFFu;

  // ---- Existence, attributes, opening ----

  // An existing entry that is not a folder (links followed).
  static bool Exists(std::string_view pPath);
  // On the main thread a path on a network mount is tested on a helper thread and given up after
  // pTimeoutMs (false); elsewhere the test runs directly.
  static bool Exists(std::string_view pPath, uint32_t pTimeoutMs);

  // 0 or the error of the open. Sharing is not enforced on this platform. Without
  // BackupSemantics a folder is refused with 5; OpenReparsePoint opens a link itself; access
  // without read or write data opens the entry for queries only; WriteAttributes with read asks
  // for reads that keep the last-access date (refused with 5 to callers who may not).
  static uint32_t TryCreateFile(std::string_view pPath, uint32_t pAccess, uint32_t pShareMode, uint32_t pDisposition,
                                uint32_t pFlagsAndAttributes, intptr_t& pHandle);
  // The handle, or InvalidHandleValue with the error as the thread's last error (GetLastOSError).
  static intptr_t CreateFile(std::string_view pPath, uint32_t pAccess, uint32_t pShareMode, uint32_t pDisposition,
                             uint32_t pFlagsAndAttributes);
  static void CloseHandle(intptr_t pHandle) noexcept;
  static intptr_t OpenForInformation(std::string_view pPath);
  static intptr_t OpenForReading(std::string_view pPath, bool pWithWriteAttributes);
  // EOSError with the path when the entry cannot be read.
  static void GetFileInformation(std::string_view pPath, TByHandleFileInformation& pInformation);

  // InvalidAttributes when the entry cannot be read.
  static uint32_t GetAttributes(std::string_view pPath);
  // Only the read-only bit can be written here: the owner's write permission is taken away from
  // everybody (set) or given back to the owner alone (cleared). Asking to change any other bit
  // raises EOSError 50; nothing is written when nothing changes.
  static void AddAttributes(std::string_view pPath, uint32_t pAttributes);
  static void RemoveAttributes(std::string_view pPath, uint32_t pAttributes);
  static void ClearReadOnly(std::string_view pPath);

  // ---- Deleting ----

  // 0 or the code of Delete's EOSError.
  static uint32_t TryDelete(std::string_view pPath, bool pForce);
  // Deletes one file (or link). A missing file raises 2 even with pForce. With pForce a refusal
  // (5) of a read-only file is retried once with the read-only bit cleared, which file systems
  // with Windows semantics (cifs, ntfs-3g) need; the bit comes back when that fails too.
  // Ownership is never taken. With pDeleteEmptiedFolders the file's folder and its parents are
  // removed while they are empty (system folders and mount points never); pDeletedFolders counts them.
  static void Delete(std::string_view pPath, bool pForce = false, bool pDeleteEmptiedFolders = false,
                     int* pDeletedFolders = nullptr);
  // Nothing can be scheduled for a restart on this platform: always false.
  static bool ScheduleDeleteOnReboot(std::string_view pPath);

  // ---- Sizes ----

  // The bytes of a file or link (as stat tells), 0 for a folder. UnsetSize on failure unless
  // pRaiseErrors (EOSError).
  static int64_t GetSize(std::string_view pPath, bool pRaiseErrors = false);
  // The bytes allocated on disk (512-byte blocks as du counts them): 0 for a folder; UnsetSize
  // when unknown (1 for an offline file).
  static int64_t GetAllocatedSize(std::string_view pPath, uint32_t pAttributes);
  static int64_t GetAllocatedSize(std::string_view pPath, bool pFallBackToSize);
  // 5 for a compressed file, 6 for one that is not; EOSError when the entry cannot be read.
  static uint32_t GetCompressionKind(std::string_view pPath);
  static bool IsEmptyFile(std::string_view pPath, bool pDefault);

  // ---- Identity and links ----

  // The inode number; a Windows drive or share root gives 0x0005000000000005 without a query.
  static uint64_t GetFileReference(std::string_view pPath);
  static uint32_t GetLinkCount(std::string_view pPath, uint32_t pDefault);
  static uint32_t GetLinkCountAndStreams(std::string_view pPath, int64_t& pStreamsSize, bool& pHasStreams);

  // ---- Named streams: the user attributes of an entry ----

  static int64_t GetAlternateStreamsSize(std::string_view pPath);
  // True when the open entry has a named stream; their sizes are added to pSizes. Their storage
  // is part of the entry's own block count, so pAllocation is left alone.
  static bool GetStreamInformation(intptr_t pHandle, int64_t pThreshold, int64_t& pSizes, int64_t& pAllocation);

  // ---- Searching and locks ----

  // The entry itself, or with a pattern ("*", "?") in the last part the first matching entry of
  // the folder ("." and ".." included, as a listing yields them). False with the thread's last
  // error set.
  static bool FindFirstFile(std::string_view pPath, TFindData& pFindData);
  static uint32_t GetFindFirstError(std::string_view pPath);
  // False for folders and other entries that are not files. True when the file cannot be opened
  // for writing, or another process holds a lock on it; for delete also when its folder does not
  // let the caller remove entries. A missing file is not locked unless asked for delete.
  static bool IsLocked(std::string_view pPath, bool pForDelete);
  static uint32_t GetOpenForReadError(std::string_view pPath);

  // ---- Extensions (ignoring case, the dot optional) ----

  static bool HasExtension(std::string_view pPath, std::string_view pExtension);
  static bool HasAnyExtension(std::string_view pPath, const std::vector<std::string>& pExtensions);
  static bool IsExcelFile(std::string_view pPath);
  static bool IsImageFile(std::string_view pPath);
  static bool IsHtmlFile(std::string_view pPath);
  static bool IsOfficeXmlFile(std::string_view pPath);

  // ---- Links and reparse points ----

  // IO_REPARSE_TAG_SYMLINK for a symbolic link, IO_REPARSE_TAG_MOUNT_POINT for a mount point,
  // the stored tag of an ntfs-3g reparse point; 0 otherwise. Dates are not touched.
  static uint32_t GetReparseTag(std::string_view pPath);
  static uint32_t GetReparseTagFromFindData(std::string_view pPath);
  // The resolved target or empty; the thread's last error explains an empty result (0 for a
  // cloud placeholder, ContainerLinkError, 4390 for an entry that is no link).
  static std::string GetLinkTarget(std::string_view pPath, bool pResolveShortcuts);
  static std::string ResolveLinkTarget(std::string_view pPath, bool pResolveShortcuts, bool pUseCache);
  // DFS is not reachable here: empty, last error 50.
  static std::string GetDfsTarget(std::string_view pPath);
  // The remembered resolutions, keyed by the path as given. Held to a bounded size: a full cache
  // starts afresh.
  static Ref<ISimpleDictionary<std::string, TLinkResolutionResult>> GetLinkResolutionCache();

  static void CreateHardLink(std::string_view pLinkPath, std::string_view pExistingFile);
  static void CreateSymbolicLink(std::string_view pLinkPath, std::string_view pTarget, bool pIsFolder);
  // A shortcut is a symbolic link here (a copy of the target for ".pif"); arguments cannot be
  // kept in a link and raise EOSError 50, the show command, description and icon are not kept.
  static void CreateShortcut(std::string_view pShortcutPath, std::string_view pTarget, std::string_view pArguments = {},
                             int pShowCommand = 1, std::string_view pDescription = {},
                             std::string_view pIconFile = {});
  static void CreateLink(std::string_view pLinkPath, std::string_view pTarget, TLinkType& pLinkType,
                         bool pCopyDates);
  static std::string GetShortcutFileName(std::string_view pPath);
  // Links carry no run-as flag on this platform: nothing is changed.
  static void SetShortcutRunAsAdministrator(std::string_view pShortcutPath);

  // ---- Dates ----

  // Last access (atime), last change (mtime) and creation (birth time, or the NTFS creation time
  // of an ntfs-3g volume; unset when the file system keeps none) of the entry itself.
  static TFileDates GetFileTimes(std::string_view pPath);
  static TFileDates TryGetFileTimes(std::string_view pPath);
  static TKivFileTime GetDate(std::string_view pPath, const TShellColumnId& pColumnId);
  // Writes the valid fields (links followed). The creation date is written where the file system
  // keeps it writable (ntfs-3g) and left to the file system elsewhere. A sharing violation (32)
  // is retried pRetryCount times after a random sleep of 500 to 1499 ms.
  static void ApplyFileDates(std::string_view pPath, const TFileDates& pDates, bool pCreateIfMissing,
                             int pRetryCount);
  static bool TryApplyFileDates(std::string_view pPath, const TFileDates& pDates, int pRetryCount);
  static void SetFileDates(std::string_view pPath, TKivFileTime pFileTime, uint32_t pDateFlags,
                           bool pCreateIfMissing);
  static void Touch(std::string_view pPath, bool pLastAccessOnly);
  static TKivFileTime GetExecutableDate();

  // ---- Copying, moving, owners and compression ----

  // Copies one file. The copy is written beside the target and takes its name only when it is
  // complete, with the source's mode, modification time, access list and extended attributes
  // where the target's file system keeps them. A missing target folder is created (from the
  // source's folder as a template); an existing folder as target receives the file under its
  // name. pKeepSecurity also sets the source's owner and makes a failing access list an error
  // (EFileSecurityApplyError); pKeepDates keeps all three dates and puts the target folder's
  // dates back. The copy is not flushed to the disk by itself (syncfs the target's file system
  // to make a batch durable). EArgumentException for empty paths, EOSError (80 when the target
  // exists and pFailIfExists) otherwise.
  // A FIFO or a device node is made anew (a device only where the process may make one), a
  // socket is refused; neither is opened. pTargetRoot and pHardLinks as in TMoveOptions; pFolder,
  // when it is the target's folder, is taken as that folder instead of opening it anew.
  static void Copy(std::string_view pSource, std::string_view pTarget, bool pFailIfExists, bool pKeepSecurity,
                   bool pKeepDates, std::string_view pTargetRoot = {}, THardLinkMap* pHardLinks = nullptr,
                   const TTargetFolder* pFolder = nullptr);
  // Copies a symbolic link as the link it is; a replaced target is swapped in one step. Below
  // pTargetRoot as in TMoveOptions. EOSError (183 when the target exists and not pReplace).
  static void CopyLink(std::string_view pSource, std::string_view pTarget, bool pReplace,
                       std::string_view pTargetRoot = {});
  // Raises EOSError 1921 when pFolder, or a folder of its path below pTargetRoot, is a link: a
  // copy or move into that root makes nothing there.
  static void CheckTargetFolder(std::string_view pFolder, std::string_view pTargetRoot);
  // A copy through the reading right of a privileged process; 5 at once when the process has no
  // such right or asked for it less than 500 ms ago. 0 or the error.
  static uint32_t BackupCopy(std::string_view pSource, std::string_view pTarget, bool pFailIfExists);
  // Moves one file. Between file systems the file is copied with everything Copy keeps, the copy
  // is compared with the source and only then is the source removed; any failure removes the copy
  // and leaves the source as it was. A replaced target is swapped out, not removed, until the
  // source is gone: when the source cannot go (or changed meanwhile) the old target comes back.
  // Sharing violations are retried four times. EOSError with the source path.
  static void Move(std::string_view pSource, std::string_view pTarget, TMoveOptions& pOptions);
  static void Move(std::string_view pSource, std::string_view pTarget);

  // 0 or the error; the SID is released by the caller (FreeMemForSecurityObject). The descriptor
  // is never filled on this platform.
  static uint32_t GetOwnerSid(std::string_view pPath, void*& pSID, void*& pSecurityDescriptor);
  static std::string GetOwnerSidString(std::string_view pPath);
  // EOSError with the path when the owner cannot be read.
  static std::string GetOwnerName(std::string_view pPath);
  // Empty for network roots and UNC servers; "Error: <message>" when the owner cannot be read.
  static std::string GetOwner(std::string_view pPath);
  // The owner is read back afterwards: EOSError 1307 when the file system kept another.
  static void SetOwner(std::string_view pPath, std::string_view pAccountName);
  static void SetOwnerSid(std::string_view pPath, const void* pSID);
  // The calling user becomes owner and gets full access.
  static void TakeOwnership(std::string_view pPath);
  static bool TryTakeOwnership(std::string_view pPath);
  // EOSError 50 where the file system has no compression.
  static void SetCompression(std::string_view pPath, bool pDecompress);
  // The same for a file whose attributes the caller tracks: read-only is lifted meanwhile, and
  // the compressed bit of pAttributes follows.
  static void SetCompressionOfFile(std::string_view pPath, bool pDecompress, uint32_t& pAttributes);

  // ---- Whole files ----

  // EOSError for a missing or unreadable file.
  static std::vector<uint8_t> ReadAllBytes(std::string_view pPath);
  // The text of the file (enclosing double quotes removed from the path) decoded by its
  // byte-order mark; without one it is UTF-8 when it reads as UTF-8, else the Western code page.
  // Trailing line breaks are removed. With pSkipFirst lines dropped from the start and, for
  // pLastLine 0 or more, every line from that index on, the lines are joined with CR LF.
  // pKeepLastAccess puts the last-access date back afterwards.
  static std::string ReadAllText(std::string_view pPath, bool pKeepLastAccess = false, int pLastLine = -1,
                                 int pSkipFirst = 0);
  // UTF-8 without a byte-order mark.
  static void WriteAllText(std::string_view pPath, std::string_view pText, bool pAppend);
  // Appending empty text does nothing. A missing folder is created. Appending without an encoding
  // takes the encoding of the file's byte-order mark; a new file gets the encoding's mark. Without
  // any encoding the text is written as UTF-8, so no character is lost. A file that is replaced
  // is written beside its place and renamed once complete.
  static void WriteAllText(std::string_view pPath, std::string_view pText, bool pAppend, const TEncoding* pEncoding);
  // A numbered copy "<stem>.bak0<ext>" of the file, the older ones shifted up to pBackupCount - 1
  // (the oldest dropped). EOSError 2 when the file is missing. The path of the new copy.
  static std::string Backup(std::string_view pPath, int pBackupCount, const TBackupLog& pLog = nullptr);
};

// The record number of a file reference (its low 48 bits); -1 stays -1.
uint64_t FileReferenceToRecordNumber(uint64_t pFileReference) noexcept;
uint64_t GetFileRecordNumber(std::string_view pPath);

} // namespace kiv
