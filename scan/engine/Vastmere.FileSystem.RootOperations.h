// The operations of local file-system roots: content streams of files, the existence check,
// deleting (to the desktop's trash or for good), renaming, copying, moving, compressing and taking
// ownership of what a scan shows, and opening it in its program, the file manager or a terminal. Every destructive
// step first checks that the object on disk is still the one the scan saw, and the tree follows
// each completed step. Opening, deleting, renaming, making a folder and copying paths are the
// shell browser's commands on the objects' items, through its before-command chain; so are copies
// and moves into a folder.
#pragma once

#include "lib/io/Kiv.IO.DiskIdentity.h"
#include "model/Kiv.Presenter.Manager.h"
#include "model/Kiv.RaziRovorAzidodovir.RootOperations.Base.h"
#include "shell/namespace/Kiv.Shell.Controls.Types.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace kiv {

class TFileSystemRootOperations : public TBaseRootOperations, public virtual IDropTargetProvider {
public:
  explicit TFileSystemRootOperations(Ref<IHierarchicalRoot> pRoot) : TBaseRootOperations(std::move(pRoot)) {}

  bool CheckIfValid(const Ref<IHierarchicalObject>& pObject) override;
  // A stream over a regular file's content; none for folders.
  Ref<IStream> GetStream(const Ref<IHierarchicalObject>& pObject, TStreamRetrieval pOptions) override;
  // Nothing that changes the tree is offered for a root inside a read-only snapshot.
  bool IsCommandSupported(const TShellCommand& pCommand, const Ref<IHierarchicalObject>& pObject) override;
  // saDelete moves to the trash, saDeleteNoUndo deletes, saRename gives the object the name in
  // Destination; saCopy copies into the folder Destination (under a free name), saCut moves there
  // (never over an existing object), saCreateNewFolder makes the folder Destination in the
  // object. saOpen and saDefault open the object in its program, saExplore its folder in the file
  // manager, saOpenCommandPrompt a terminal in its folder. The verb "archive" makes a ZIP archive
  // of it (at Destination, else beside it under a free name); "compress" and "decompress" switch
  // the file system's compression of it (a folder: and of everything below it, unless
  // Destination is "single-object-compression"), offered only where the volume compresses (btrfs,
  // NTFS through ntfs-3g) and is writable; "takeownership" makes the program's
  // user its owner (administrators only), "setowner" gives the object itself the account named
  // in Destination as its owner. EInvalidOperation when the object changed since the scan,
  // EOSError when the system refuses.
  void ExecuteCommand(const Ref<IHierarchicalObject>& pObject, const TShellCommand& pCommand) override;
  // saCopy and saCut without a destination put the objects on the clipboard as files (as text
  // where no file clipboard is installed).
  void ExecuteCommandOnObjects(const THierarchicalObjects& pObjects, const TShellCommand& pCommand) override;

  // EInvalidOperation unless the object on disk is still the one the tree shows: a file of the
  // same device and inode, size, modification and change time; a folder of the same device and
  // inode with the same number of files and bytes below it. What the node does not know (a node
  // of a saved scan has no device, inode or change time) is not compared.
  static void CheckUnchanged(const Ref<IHierarchicalObject>& pObject);
  // The device, inode and change time of a tree node as it was read; unknown for other objects.
  static TDiskIdentity DiskIdentityOf(const Ref<IHierarchicalObject>& pObject);
  std::vector<std::string> GetDataObject(const THierarchicalObjects& pObjects) override;
  // The target of drops into a folder (for a "[Files]" node, its folder); none for a file, or
  // while the root shows a saved state.
  Ref<IDropTarget> GetDropTarget(const Ref<IHierarchicalObject>& pObject) override;
  const Ref<IHierarchicalRoot>& GetRoot() const noexcept { return fRoot; }

  static constexpr const char* ArchiveVerb = "archive";
  static constexpr const char* CompressVerb = "compress";
  static constexpr const char* DecompressVerb = "decompress";
  // The destination of "compress" and "decompress" that changes a folder alone.
  static constexpr const char* SingleObjectCompression = "single-object-compression";
  // The volume of pPath compresses files (btrfs, NTFS through ntfs-3g) and is writable.
  static bool VolumeHasCompression(const std::string& pPath);
  // What the user is told after a compress where it changes less than the word says: btrfs
  // compresses only what is written from then on; empty elsewhere.
  static std::string CompressionNote(const std::vector<std::string>& pPaths);
  // The size tree below pFolder after its compression changed: every node's compressed bit
  // (attribute 0x800) and compression state set (compress) or cleared. Nothing is read from disk.
  static void UpdateChildCompressionState(const Ref<IHierarchicalElement>& pFolder, bool pDecompress);
  // The same for pElement itself (and with pRecursive for everything below it); the folders above
  // it gain the new state beside what they held.
  static void CompressionChanged(const Ref<IHierarchicalElement>& pElement, bool pDecompress, bool pRecursive);
  static constexpr const char* TakeOwnershipVerb = "takeownership";
  static constexpr const char* SetOwnerVerb = "setowner";

  // Asked in the order added, after the check that the objects are unchanged, before the shell
  // browser runs a command on a scan's objects; a handler that sets fCancel stops the command,
  // which then fails with EOSError 1223 and leaves the objects as they are. Called on the thread
  // that runs the command (mostly a worker). The answer removes the handler again.
  static uint32_t AddBeforeCommandHandler(TBeforeCommandFunc pHandler);
  // Runs pTransfer as the shell browser's copy (pMove: cut) of the objects' items into pFolder:
  // only once each object is still what the scan saw and no before-command handler stopped it,
  // else EInvalidOperation or EOSError 1223, and nothing is copied or moved. A "[Files]" node
  // stands for its files.
  static void TransferInto(const THierarchicalObjects& pObjects, const std::string& pFolder, bool pMove,
                           const std::function<void()>& pTransfer);
  static void RemoveBeforeCommandHandler(uint32_t pHandle);

private:
  // The root's folder lies in a read-only snapshot (a snapshot folder or a read-only btrfs
  // subvolume); asked once, -1 until then.
  bool InReadOnlySnapshot();
  std::atomic<int8_t> fReadOnlySnapshot{-1};
};

// Local files and folders dropped onto a folder are copied, moved or linked there as a file
// manager does: Ctrl copies, Shift moves, Ctrl+Shift links; without a key they move within one
// file system and are copied to another. A folder never goes into itself or below itself, and
// moving onto the folder an object lies in already does nothing. The copies and moves are those
// of the root operations (the checks before a move included); names taken in the folder give a
// free name, nothing is overwritten. A drop that failed for any object reports every such object
// and answers false. Main thread.
class TFileSystemDropTarget : public TInterfacedObject, public virtual IDropTarget {
public:
  TFileSystemDropTarget(Ref<TFileSystemRootOperations> pOperations, std::string pFolder);

  // Refused unless the drag carries local file URLs only.
  bool DragEnter(const Ref<IDataObject>& pData, int32_t pKeyState, TDragPoint pPoint, int32_t& pEffect) override;
  bool DragOver(int32_t pKeyState, TDragPoint pPoint, int32_t& pEffect) override;
  void DragLeave() override {
    fSources.clear();
    fFacts = {};
  }
  bool Drop(const Ref<IDataObject>& pData, int32_t pKeyState, TDragPoint pPoint, int32_t& pEffect) override;

  const std::string& Folder() const noexcept { return fFolder; }
  // The objects the last drop failed on, each with its message.
  const std::vector<EObjectOperationErrors::TFailure>& LastFailures() const noexcept { return fFailures; }

  // The local paths of the URL list; false when it is empty or holds anything but local files.
  static bool LocalPathsOf(const Ref<IDataObject>& pData, std::vector<std::string>& pPaths);
  // The effect (one of copy, move, link) a drop of pSources into pFolder takes with the key state,
  // among the allowed effects; 0 when there is none.
  static int32_t EffectFor(const std::vector<std::string>& pSources, const std::string& pFolder, int32_t pKeyState,
                           int32_t pAllowed);

private:
  // What the drag's objects allow, whatever the keys.
  struct TFacts {
    bool Possible = false;
    bool SameFileSystem = false;
    bool AllThereAlready = false;
  };
  static TFacts FactsOf(const std::vector<std::string>& pSources, const std::string& pFolder);
  static int32_t EffectOf(const TFacts& pFacts, int32_t pKeyState, int32_t pAllowed);
  void DropOne(const std::string& pSource, int32_t pEffect);

  Ref<TFileSystemRootOperations> fOperations;
  std::string fFolder;
  std::vector<std::string> fSources;
  TFacts fFacts;
  std::vector<EObjectOperationErrors::TFailure> fFailures;
};

void RegisterFileSystemRootOperations();

} // namespace kiv
