// What the user may do with the items of a scanned SSH host: rename, make a folder, delete for
// good (the host has no Trash), copy paths, and read a file's content for its preview.
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.RootOperations.Base.h"
#include "sources/remote/Kiv.RemoteStorage.UnixRoot.h"
#include "sources/ssh/Kiv.SSH.Communicator.h"

#include <chrono>
#include <mutex>

namespace kiv {

// The scan root of an SSH target: its operations reach the host through the scan's connection.
class TSSHRoot : public TCustomUnixRoot {
public:
  // The host's volume facts, dates and digests of its items come from the scan's connection.
  TSSHRoot(IScanRoots* pOwner, const Ref<IHierarchicalEnumerator>& pRootEnumerator, const std::string& pPath);
  // None before the root has its enumerator.
  Ref<TUnixCommunicatorSecureBridge> GetCommunicator();
  // The free and total space and block size of the host's file system holding the scanned
  // folder, asked of the host at most every half minute; a saved scan's own figures.
  int64_t GetPlainValue(const TShellColumnId& pColumn) override;
  // The scan's connection, signed in already, rather than a new one.
  Ref<IRemoteStorageService> GetRemoteStorageService() override;

private:
  std::mutex fVolumeLock;
  std::chrono::steady_clock::time_point fVolumeAsked{};
  int64_t fVolume[3] = {0, 0, 0};
};

class TSSHRootOperations : public TBaseRootOperations {
public:
  explicit TSSHRootOperations(Ref<IHierarchicalRoot> pRoot);

  // Files over 1 MiB only with pOptions Always; none for folders.
  static constexpr int64_t PreviewLimit = 1048576;

  void ExecuteCommand(const Ref<IHierarchicalObject>& pObject, const TShellCommand& pCommand) override;
  bool IsCommandSupported(const TShellCommand& pCommand, const Ref<IHierarchicalObject>& pObject) override;
  // The base's check, then whether the item is still on the host.
  bool CheckIfValid(const Ref<IHierarchicalObject>& pObject) override;
  Ref<IStream> GetStream(const Ref<IHierarchicalObject>& pObject, TStreamRetrieval pOptions) override;

private:
  // The connection of the root's scan; a new one for the root's target when it has none.
  Ref<TUnixCommunicatorSecureBridge> Communicator();

  Ref<TUnixCommunicatorSecureBridge> fCommunicator;
};

} // namespace kiv
