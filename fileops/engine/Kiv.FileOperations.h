// The file-operation engine: one operation (move or copy of a selection) runs in the background.
// TFileOperation::Execute groups the selection by root and queues one driver on the program's
// worker pool; the driver drops nested and duplicate sources, asks its questions through the
// program's dialog service, expands folders and runs one item per folder on the operation's own
// pool, then removes the folders a move emptied and reports the affected, skipped and failed
// objects. The progress display (with its cancel) is the program's progress service.
//
// Paths are POSIX paths: the kept folder levels of CombinePath count the parts below "/" (level 1
// of "/a/b/c.txt" keeps "a/b/c.txt"), and every target lies below its destination.
#pragma once

#include "fileops/engine/Kiv.FileOperations.UndoScript.h"
#include "lib/concurrency/Kiv.Interfaces.Collections.h"
#include "lib/core/Kiv.Interfaces.h"
#include "fileops/engine/types/Kiv.RaziRovorAzidodovir.FileOperationOptions.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "lib/core/Kiv.UI.Dialogs.h"

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kiv {

class TWorkerThreadPool;
class IRootOperations;
class TBaseRootOperations;
class TFileOperationsZip;

using TFileOperationObjectList = Ref<IConcurrentList<Ref<IHierarchicalObject>>>;

// The targets one operation wrote or is about to write. Another of its sources never takes one of
// them for an existing file: two sources of the same name never overwrite each other's result.
class TOperationTargets {
public:
  // True when no item of the operation holds pPath: it is this caller's now.
  bool Claim(const std::string& pPath);
  bool Claimed(const std::string& pPath) const;
  // A target that was not written after all.
  void Release(const std::string& pPath);

private:
  mutable std::mutex fLock;
  std::unordered_set<std::string> fPaths;
};

// Shared by every item of one operation.
struct TFileOperationLogging {
  Ref<IKivProgressControl> Progress;
  // The operation's log; none when no log is written.
  Ref<IFileOperationLogFile> Logfile;
  TFileOperationObjectList AffectedElements;
  TFileOperationObjectList SkippedElements;
  TFileOperationObjectList Errors;
  // Set while the user holds the operation; items wait between two files.
  std::shared_ptr<std::atomic<bool>> Paused;
  // None outside an operation (an item run by itself).
  std::shared_ptr<TOperationTargets> Targets;

  void Clear();
};

// Every work item holds its own copy; the copies share the logging record's interfaces.
class THardLinkMap;

struct TOperationWorkItemSettings {
  THierarchicalObjects Sources;
  TFileOperationOptions FileOperationOptions;
  TFileOperationLogging Logging;
  // The undo script; none when no script is written.
  Ref<IUndoStreamWriter> UndoStreamWriter;
  // Shared by the items of one copy or move.
  std::shared_ptr<THardLinkMap> HardLinks;
  // A move of a folder (the source) within one file system that nothing below it keeps from going
  // whole: the folders below it, parents first, each moved by itself should the rename be refused.
  THierarchicalObjects WholeFolderBelow;
  bool WholeFolder = false;

  Ref<IHierarchicalObject> GetSource() const { return Sources.empty() ? nullptr : Sources.front(); }
  void SetSource(Ref<IHierarchicalObject> pObject) { Sources = {std::move(pObject)}; }
  void Clear();
};

// Told once the operation has ended (on a thread of the operation's pool, or on the main thread
// when the driver gave up before anything ran).
using TOnOperationFinishedEvent =
    std::function<void(const TFileOperationOptions& pOptions, const THierarchicalObjects& pAffected,
                       const THierarchicalObjects& pSkipped, const THierarchicalObjects& pErrors, bool pCancelled)>;

using TRootDictionary = std::vector<std::pair<Ref<IHierarchicalRoot>, THierarchicalObjects>>;

class TFileOperationWorkItem;

// The questions of the driver that need a window's wording: registered by the user interface;
// without one the operation goes ahead.
struct TFileOperationConfirmations {
  // Before a move: true to go on with objects that lie in system folders.
  std::function<bool(const THierarchicalObjects& pObjects, TFileOperationType pOperation)> WarnForSystemFolders;
  // Before objects are deleted for good: true to go on.
  std::function<bool(const THierarchicalObjects& pObjects)> ConfirmDeleteNoUndo;
  // The objects the Trash did not take (or that lie where there is none): true to delete them for
  // good. Without an answer, and whenever no question may be shown, they stay where they are.
  std::function<bool(const THierarchicalObjects& pObjects)> ConfirmDeleteWithoutTrash;

  static void Set(TFileOperationConfirmations pConfirmations);
  static TFileOperationConfirmations Get();
};

class TFileOperation {
public:
  TFileOperation() = delete;

  // Main thread. Works on a copy of pOptions and returns at once with the queued driver (none when
  // nothing runs: no operation, nothing selected, a destination no folder).
  // pConfirmed: the caller has asked the user already, the operation's own questions are not asked again.
  static Ref<TFileOperationWorkItem> Execute(const THierarchicalObjects& pObjects,
                                             const TFileOperationOptions& pOptions,
                                             TOnOperationFinishedEvent pOnOperationFinished, bool pConfirmed = false);
  // The paths to paste (local paths or file URLs, one a line) as an operation into pTarget:
  // files that were cut are moved, anything else is copied; text that came from another program
  // (pFromFileManager false) is always copied. Items cut from pTarget itself are left alone.
  static Ref<TFileOperationWorkItem> Paste(const Ref<IHierarchicalObject>& pTarget,
                                           const std::vector<std::string>& pPaths, bool pCut, bool pFromFileManager,
                                           TOnOperationFinishedEvent pOnOperationFinished);

  // ---- Target paths ----

  // The trailing parts of pPath from the kept level on, joined with pDelimiter. Level -1 keeps the
  // name alone; level n keeps the parts from the n-th below "/" (0 and 1 keep all). EOSError 161
  // when the path holds a "." or ".." part.
  static std::string GetPathTail(const std::string& pPath, int32_t pLevel, char pDelimiter = '/');
  // pDestination + pDelimiter + tail; inside a ".zip" destination the tail alone ("/" delimited).
  // EOSError 161 when the result would not lie below the destination.
  static std::string CombinePath(const std::string& pSourcePath, const std::string& pDestination, int32_t pLevel,
                                 char pDelimiter = '/');
  static std::string CombinePath(const Ref<IHierarchicalObject>& pSource, const TOperationWorkItemSettings& pSettings);
  // The level that keeps the object's own name and what lies below it: the number of its path's
  // parts (pLevel itself unless it is -1).
  static int32_t GetPreservedDirLevel(const Ref<IHierarchicalObject>& pObject, int32_t pLevel);
  // The level at which a path's tail starts with its last part: for a URL, whose host stands at
  // level 0, one less than the number of its parts.
  static int32_t PathLevel(const std::string& pPath);

  // ---- Objects for paths ----

  static Ref<IHierarchicalObject> CreatePathObject(const std::string& pPath, const Ref<IHierarchicalRoot>& pRoot,
                                                   bool pIsFolder);
  static Ref<IHierarchicalObject> CreateParentFolderObject(const std::string& pPath,
                                                           const Ref<IHierarchicalRoot>& pRoot);
  // The full path without a trailing delimiter.
  static std::string PathOf(const Ref<IHierarchicalObject>& pObject);
  // One archive beside the objects under a free name: the item's name for one item, its
  // folder's for several ("/a/b.zip" for "/a/b", "/a/a.zip" for two items in "/a").
  static std::string ArchivePathBeside(const THierarchicalObjects& pObjects);
  // The directory level that keeps each object's path below the folder all of them share
  // ("a/x.txt" and "b/y.txt" for "/t/a/x.txt" and "/t/b/y.txt"); -1 (the name alone) for none.
  static int32_t LevelBelowCommonFolder(const THierarchicalObjects& pObjects);
  static bool IsFolderObject(const Ref<IHierarchicalObject>& pObject);
  // Roots whose paths are file-system paths ("file:", "webdav:", "vdisk:", or no root at all);
  // every other root is reached through its operations and its storage service.
  static bool IsFileBased(const Ref<IHierarchicalRoot>& pRoot);
  // The direct entries of a folder that are no folders (links count as files); the folder itself
  // when it holds nothing at all. A vanished folder gives nothing; one that cannot be read raises
  // EOSError.
  static THierarchicalObjects GetFiles(const Ref<IHierarchicalObject>& pFolder);
  // All folders below a folder (not the folder itself), parents before their children; links to
  // folders are not followed. Each folder steps the progress; a cancel ends the walk.
  static THierarchicalObjects GetAllFolders(const Ref<IHierarchicalObject>& pFolder,
                                            const Ref<IKivProgressControl>& pProgress);

  // ---- Results ----

  static void LogSuccess(const TOperationWorkItemSettings& pSettings, const Ref<IHierarchicalObject>& pObject,
                         const std::string& pDestination, const std::string& pInformation, bool pSkipped);
  static void HandleError(const TOperationWorkItemSettings& pSettings, const Ref<IHierarchicalObject>& pObject,
                          const std::string& pDestination, const std::string& pMessage);
  static void HandleError(const std::string& pOperationText, const Ref<IHierarchicalObject>& pObject,
                          const std::string& pDestination, const TFileOperationObjectList& pErrors,
                          const std::string& pMessage, const Ref<IFileOperationLogFile>& pLog = nullptr);
  // One line of the log, when there is one.
  static void WriteLogEntry(const Ref<IFileOperationLogFile>& pLog, const std::string& pOperation,
                            const std::string& pSource, const std::string& pDestination, const std::string& pInformation);
  // " message": the error's message with the system's text (strerror) in place of the code's.
  static std::string FormatOSError(const EOSError& pError);
  // The system's text (strerror) of a code of the program's error vocabulary; the vocabulary's
  // own text for a code the system has none for.
  static std::string ErrorText(uint32_t pCode);
  // The product option that runs a program on one selected object after the other instead of on
  // several at once; false without the product's options (a tool, a test), where setting it does
  // nothing.
  static bool ExecInTurn();
  static void SetExecInTurn(bool pValue);
  static std::string GetAffectedElementsSize(const TFileOperationObjectList& pElements);

  // ---- Duplicates replaced by links ----

  // The drive of a path: the mount point of the file system that holds a native path (the
  // volume a hard link cannot leave), the drive or share of another form.
  static std::string DriveOf(const std::string& pPath);

  // The member of a duplicate group the others are linked to (Compare of
  // TLinkDestinationComparer first); none for a group without members or that is no parent.
  static Ref<IHierarchicalObject> GetLinkDestination(const Ref<IFileGroup>& pDuplicatesGroup,
                                                     const std::set<IHierarchicalObject*>& pAffectedFiles,
                                                     const std::string& pReferenceDrive);
  // Replaces the file pSource by a link of that kind to pDestination: just before, both are
  // regular files of equal size and equal bytes, not one file already, and unchanged while they
  // are compared, and both are checked again (size, last write, change time, inode) before the
  // link is made and once it is made; the link is made under a free temporary name beside pSource
  // and renamed over it, so that pSource is never missing. 13 when either file changed. Hard links only within one file system (17 otherwise);
  // a shortcut is a symbolic link. 0, or the error code; 1223 when the progress was cancelled.
  static uint32_t ReplaceFileByHardLink(const std::string& pSource, const std::string& pDestination,
                                        TLinkType pUsedLinkType, const Ref<IKivProgressControl>& pProgressDialog,
                                        const Ref<IFileOperationLogFile>& pLogFile);

  // Parents before their children; a path below or equal to an earlier one is dropped.
  static void RemoveSubPathsAndDuplicates(THierarchicalObjects& pObjects, const Ref<IKivProgressControl>& pProgress);
  // The objects grouped by root, roots in the order first met.
  static TRootDictionary SplitByRoot(const THierarchicalObjects& pObjects);
};

// The order in which the members of a duplicate group are preferred as the kept file: on the
// reference drive and not to be replaced, on it and to be replaced, then (neither on it) not to
// be replaced before replaced, then the later last change first, the name deciding a tie.
class TLinkDestinationComparer : public TInterfacedObject, public virtual IComparer<Ref<IHierarchicalObject>> {
public:
  TLinkDestinationComparer(std::set<IHierarchicalObject*> pAffectedFiles, std::string pReferenceDrive)
      : fAffectedFiles(std::move(pAffectedFiles)), fReferenceDrive(std::move(pReferenceDrive)) {}

  int Compare(const Ref<IHierarchicalObject>& pLeft, const Ref<IHierarchicalObject>& pRight) override;
  // The path whose drive counts: the effective path when links are followed.
  static std::string DrivePathOf(const Ref<IHierarchicalObject>& pObject);

private:
  std::set<IHierarchicalObject*> fAffectedFiles;
  std::string fReferenceDrive;
};

// One source of one operation (a file, or one folder whose files it handles).
class TInvokeOperationWorkItem : public TBasicWorkItem, public virtual INonInterruptable {
public:
  explicit TInvokeOperationWorkItem(TOperationWorkItemSettings pSettings,
                                    std::shared_ptr<TFileOperationsZip> pContainer = nullptr)
      : fSettings(std::move(pSettings)), fContainer(std::move(pContainer)) {}

  void DoWork() override;

  // True when items of such an operation must run one after the other: the level derives from
  // each source and a name taken by one item may be what another item checks.
  static bool LockIsNeeded(const TFileOperationOptions& pOptions);

  // A local source goes as the shell browser's copy or cut into the destination, through its
  // before-command chain; its files are then copied here, one by one.
  void InvokeMoveCopyOperation(const Ref<IHierarchicalObject>& pSource);
  void MoveCopyItems(const Ref<IHierarchicalObject>& pSource);
  // For good, or into the Trash where the source's root has one; a source gone since the scan
  // is passed over.
  void InvokeDeleteOperation(const Ref<IHierarchicalObject>& pSource);
  // The source's files (an empty folder itself) into the operation's archive.
  void InvokeZipOperation(const Ref<IHierarchicalObject>& pSource);
  // The program of the destination runs with the source's path as its one argument, no shell
  // between; a PowerShell script (".ps1") runs through pwsh, and any output it writes is its
  // failure. A program that cannot start, or ends with another exit code than 0, fails.
  void InvokeExecOperation(const Ref<IHierarchicalObject>& pSource);
  // The file system's own compression switched on (CompressOperation) or off for the source and,
  // for a folder, each file and folder below it by itself, the folders after what they hold.
  void InvokeCompressOperation(const Ref<IHierarchicalObject>& pSource);
  // Everything below a folder on its own volume, the folder itself last, as objects of their paths;
  // links are not followed and not taken (their flags are their targets').
  THierarchicalObjects CollectCompressionObjects(const Ref<IHierarchicalObject>& pFolder);
  THierarchicalObjects CollectObjects(const Ref<IHierarchicalObject>& pSource);
  // True to go on (pTarget may have changed); false leaves the source alone.
  // Holds pTarget (or the free name it becomes) among the operation's targets when it goes on.
  bool HandleExistingFiles(const Ref<IHierarchicalObject>& pSource, std::string& pTarget, bool& pReplace);
  // A target another source of the operation went to: by the rule, a free name (held), a skip
  // or a refusal; it is never replaced, backed up or counted as kept. pServiceOperations: those
  // of a destination that is no file system.
  bool HandleOwnTarget(const Ref<IHierarchicalObject>& pSource, std::string& pTarget,
                       const Ref<IRootOperations>& pServiceOperations);
  // 0, or 50 to end the source's loop.
  uint32_t CopyOrMoveFile(const Ref<IHierarchicalObject>& pItem, std::string pTarget, bool pMove);
  void CreateDestinationFolder(const std::string& pTarget, const Ref<IHierarchicalObject>& pSource);
  // An upload into a service-based destination (pUpload), or a copy out of a service-based
  // source; false when the service can take nothing more.
  bool TransferThroughService(const Ref<IHierarchicalObject>& pItem, std::string pTarget, bool pMove, bool pUpload);

  const TOperationWorkItemSettings& Settings() const noexcept { return fSettings; }

protected:
  void WaitWhilePaused();
  bool Cancelled() const;
  // The operations of an object's root; the file system's own for objects of no root.
  static Ref<TBaseRootOperations> OperationsOf(const Ref<IHierarchicalRoot>& pRoot);

  TOperationWorkItemSettings fSettings;
  std::shared_ptr<TFileOperationsZip> fContainer;

private:
  // A move of a folder that goes whole: renamed in one step, else (the rename refused) moved file
  // by file.
  void MoveWholeFolder(const Ref<IHierarchicalObject>& pSource);
  // The folder the last file of this item went into, checked and opened once for the files after it.
  std::string fPreparedFolder;
  std::unique_ptr<TTargetFolder> fTargetFolder;
};

// All sources of one root at once: into that root's Trash (what the Trash refuses is deleted for
// good only when the user agrees to that afterwards), or onto the clipboard.
class TInvokeMultiOperationWorkItem : public TInvokeOperationWorkItem {
public:
  TInvokeMultiOperationWorkItem(TOperationWorkItemSettings pSettings, Ref<IHierarchicalRoot> pRoot)
      : TInvokeOperationWorkItem(std::move(pSettings)), fRoot(std::move(pRoot)) {}

  void DoWork() override;
  void InvokeRecycleOperation();
  // A copy without a destination: the sources onto the clipboard as files, on the main thread
  // where the root is the file system.
  void InvokeCopyToClipboardOperation();

private:
  Ref<IHierarchicalRoot> fRoot;
};

// Removes folders that hold no files, bottom up: a folder is removed only by an rmdir, which the
// system refuses for a folder that holds anything. With pIsEmptyFolderOption the parents of the
// sources are examined and every removal is logged; otherwise the folders a move emptied.
class TDeleteEmptyFoldersWorkItem : public TBasicWorkItem, public virtual INonInterruptable {
public:
  TDeleteEmptyFoldersWorkItem(THierarchicalObjects pFolders, TFileOperationLogging pLogging,
                              bool pIsEmptyFolderOption);
  void DoWork() override;

private:
  THierarchicalObjects fFolders;
  TFileOperationLogging fLogging;
  bool fIsEmptyFolderOption;
};

// The driver of one operation; runs on the program's worker pool.
class TFileOperationWorkItem : public TBasicWorkItem, public virtual INonInterruptable, public virtual IPausable {
public:
  TFileOperationWorkItem(TRootDictionary pRootDictionary, const TFileOperationOptions& pOptions,
                         TOnOperationFinishedEvent pOnOperationFinished);
  ~TFileOperationWorkItem() override;

  void DoWork() override;

  // Holds the operation: no further item starts and running items wait between two files.
  bool GetPaused() override;
  void SetPaused(bool pValue) override;
  // The progress display of the running operation (none before it started).
  Ref<IKivProgressControl> Progress() const { return fSettings.Logging.Progress; }
  // Stops the operation from any thread, as the progress display's Cancel does: between two
  // files, with its logs finished; also when it has not shown its progress yet.
  void Cancel();

  // Main thread, before the operation is queued: the questions the operation asks as a whole
  // (system folders for a move, deleting for good, what has no Trash); false when the user said no.
  static bool Confirmed(const TRootDictionary& pDictionary, TFileOperationType pType);

  // The question asked when a source and its target are the same, or a folder would go below
  // itself: Yes skips the source, Yes to all skips it and every later one silently, Cancel ends.
  static TKivDialogResult CheckSourceAndDestination(const Ref<IHierarchicalObject>& pObject,
                                                    const TFileOperationOptions& pOptions, bool pIgnoreAll);

private:
  void InvokeCancelFinishEvent();
  // The summary and the last line of the log, the undo script's footer; both files closed.
  void CloseLogs(bool pCancelled);
  void AllWorkItemsDone();
  void NextStep();
  void Finish();
  void CollectFoldersToDelete(const THierarchicalObjects& pFolders);

  TRootDictionary fRootDictionary;
  TOperationWorkItemSettings fSettings;
  TOnOperationFinishedEvent fOnOperationFinished;
  TWorkerThreadPool* fPool = nullptr;
  // The archive of a zip operation until it is saved.
  std::shared_ptr<TFileOperationsZip> fContainer;
  std::atomic<bool> fIsOperationFinished{false};
  std::atomic<bool> fFinishing{false};
  std::atomic<bool> fCancelRequested{false};
  // The progress display, set once before fProgressShown.
  Ref<IKivProgressControl> fCancelTarget;
  std::atomic<bool> fProgressShown{false};
};

} // namespace kiv
