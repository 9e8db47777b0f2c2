// The root of a saved scan read from an SQLite file, and what it lets the user do: the paths are
// those of the scanned machine at the time of the scan, so an operation may only touch a file that
// is still there with the stored size and time of last change; everything else is refused.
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

  // Copying paths; nothing on a saved scan changes files.
  bool IsCommandSupported(const TShellCommand& pCommand, const Ref<IHierarchicalObject>& pObject) override;
  // EInvalidOperation with the reason for every command but copying paths.
  void ExecuteCommand(const Ref<IHierarchicalObject>& pObject, const TShellCommand& pCommand) override;
  // The base's check, then whether the file on disk still has the stored size and time.
  bool CheckIfValid(const Ref<IHierarchicalObject>& pObject) override;
  // The content of a file that still matches the scan (for the preview); none otherwise.
  Ref<IStream> GetStream(const Ref<IHierarchicalObject>& pObject, TStreamRetrieval pOptions) override;

  // Empty when the local file at the object's path has the size and the time of last change the
  // saved scan stores for it; else why not.
  static std::string MismatchOf(const Ref<IHierarchicalObject>& pObject);
};

// The root class and its operations under "sqlite:".
void RegisterSQLiteRoot();

} // namespace kiv
