// The operations of local file-system roots: content streams of files, the existence check,
// deleting (to the desktop's trash or for good), renaming, copying, moving, compressing and taking
// ownership of what a scan shows, and opening it in its program, the file manager or a terminal. Every destructive
// step first checks that the object on disk is still the one the scan saw, and the tree follows
// each completed step.
#pragma once

#include "Kiv.IO.DiskIdentity.h"
#include "Kiv.RaziRovorAzidodovir.RootOperations.Base.h"

#include <string>
#include <vector>

namespace kiv {

class TFileSystemRootOperations : public TBaseRootOperations {
public:
  explicit TFileSystemRootOperations(Ref<IHierarchicalRoot> pRoot) : TBaseRootOperations(std::move(pRoot)) {}

  bool CheckIfValid(const Ref<IHierarchicalObject>& pObject) override;
  // A stream over a regular file's content; none for folders.
  Ref<IStream> GetStream(const Ref<IHierarchicalObject>& pObject, TStreamRetrieval pOptions) override;
  bool IsCommandSupported(const TShellCommand& pCommand, const Ref<IHierarchicalObject>& pObject) override;
  // saDelete moves to the trash, saDeleteNoUndo deletes, saRename gives the object the name in
  // Destination; saCopy copies into the folder Destination (under a free name), saCut moves there
  // (never over an existing object), saCreateNewFolder makes the folder Destination in the
  // object. saOpen and saDefault open the object in its program, saExplore its folder in the file
  // manager, saOpenCommandPrompt a terminal in its folder. The verb "compress" makes a ZIP archive
  // of it (at Destination, else beside it under a free name), "takeownership" makes the program's
  // user its owner (administrators only). EInvalidOperation when the object changed since the
  // scan, EOSError when the system refuses.
  void ExecuteCommand(const Ref<IHierarchicalObject>& pObject, const TShellCommand& pCommand) override;

  // EInvalidOperation unless the object on disk is still the one the tree shows: a file of the
  // same device and inode, size, modification and change time; a folder of the same device and
  // inode with the same number of files and bytes below it. What the node does not know (a node
  // of a saved scan has no device, inode or change time) is not compared.
  static void CheckUnchanged(const Ref<IHierarchicalObject>& pObject);
  // The device, inode and change time of a tree node as it was read; unknown for other objects.
  static TDiskIdentity DiskIdentityOf(const Ref<IHierarchicalObject>& pObject);
  std::vector<std::string> GetDataObject(const THierarchicalObjects& pObjects) override;

  static constexpr const char* CompressVerb = "compress";
  static constexpr const char* TakeOwnershipVerb = "takeownership";
};

void RegisterFileSystemRootOperations();

} // namespace kiv
