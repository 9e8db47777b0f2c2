// The root of a saved scan read from an SQLite file, and what it lets the user do: the paths are
// those of the scanned machine at the time of the scan, so an operation may only touch a file that
// is still there, of the same kind, with the stored size and time of last change; on such a file
// the local file system's operations act, on anything else they are refused with the reason.
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.RootOperations.Base.h"
#include "sources/remote/Kiv.RemoteStorage.UnixRoot.h"

#include <string>

namespace kiv {

class TSQLiteRoot : public TCustomUnixRoot {
public:
  using TCustomUnixRoot::TCustomUnixRoot;
  // The scanned folder's name: the date of the scan is shown beside it, as for every saved scan.
  std::string GetDefaultTitle() override;
};

class TSQLiteRootOperations : public TBaseRootOperations {
public:
  explicit TSQLiteRootOperations(Ref<IHierarchicalRoot> pRoot);

  // The files a saved scan names are acted on where they still match it, whatever the root's state.
  bool IsRootLive() override { return true; }
  // What the local file system offers for the object.
  bool IsCommandSupported(const TShellCommand& pCommand, const Ref<IHierarchicalObject>& pObject) override;
  // The local file system's command on the object, once the file on disk was found to still be
  // the one the scan saw; else EInvalidOperation naming the file and what changed, and nothing is
  // touched. Copying paths needs no such check.
  void ExecuteCommand(const Ref<IHierarchicalObject>& pObject, const TShellCommand& pCommand) override;
  // Files and folders put on the clipboard are checked the same way first.
  void ExecuteCommandOnObjects(const THierarchicalObjects& pObjects, const TShellCommand& pCommand) override;
  // The base's check, then whether something is at the object's path on this system.
  bool CheckIfValid(const Ref<IHierarchicalObject>& pObject) override;
  // The content of a file that still matches the scan (for the preview); none otherwise.
  Ref<IStream> GetStream(const Ref<IHierarchicalObject>& pObject, TStreamRetrieval pOptions) override;

  // Empty when the local file at the object's path has the size and the time of last change the
  // saved scan stores for it; else why not.
  static std::string MismatchOf(const Ref<IHierarchicalObject>& pObject);

private:
  // The object as the local file system's operations are to see it: a file with the time of last
  // change just read from disk (the stored one is rounded), so that their own check right before
  // the file is touched compares exactly; a folder as it is. EInvalidOperation on a mismatch.
  Ref<IHierarchicalObject> Checked(const Ref<IHierarchicalObject>& pObject, const TShellCommand& pCommand);
  static std::string Mismatch(const Ref<IHierarchicalObject>& pObject, TKivFileTime* pSeen);
  // A copy or move to the target's path as a copy or move into its folder.
  static TShellCommand IntoFolder(const Ref<IHierarchicalObject>& pObject, const TShellCommand& pCommand);
  // The node shows what the command did: renamed, or gone from the tree with its totals.
  static void Followed(const Ref<IHierarchicalObject>& pObject, const std::string& pPath,
                       const TShellCommand& pCommand);

  Ref<TBaseRootOperations> fLocal;
};

// The root class and its operations under "sqlite:".
void RegisterSQLiteRoot();

} // namespace kiv
