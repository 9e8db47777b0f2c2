// The scan root of local, network and WebDAV file-system paths: a scan root that follows the
// changes below its folder through a change notifier, watches its volume for removal, offers a
// restart with administrator rights for folders it could not read, and normalises the paths it
// is asked to find.
#pragma once

#include "shell/namespace/KivShellChangeNotifier.h"
#include "scan/engine/Vastmere.Custom.Root.h"

#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace kiv {

class IHasFileSystemChangeNotifier : public virtual IInterface {
public:
  // The notifier of the root's folder tree, made on first request; none for a disposed root or
  // one that shows a previous state.
  virtual Ref<TKivShellChangeNotifier> GetChangeNotifier() = 0;
};

class TCustomFileSystemRoot : public TCustomRoot, public virtual IHasFileSystemChangeNotifier {
public:
  TCustomFileSystemRoot(IScanRoots* pOwner, const Ref<IHierarchicalEnumerator>& pRootEnumerator, const std::string& pPath);
  ~TCustomFileSystemRoot() override;

  Ref<TKivShellChangeNotifier> GetChangeNotifier() override;
  // The handlers are detached (and running deliveries waited for) before the notifiers go.
  void Dispose() override;

protected:
  // rsAutomaticUpdates newly set starts the watch of the root's folder; clearing it keeps a
  // running watch; rsDisposed ends it.
  void StatesChanged(TRootStates pOld, TRootStates pNew) override;
  // A notifier whose changes reach this root for as long as it lives; pHandler runs on the
  // delivery thread with the root held.
  using TChangeHandler = void (TCustomFileSystemRoot::*)(TNotificationEvent, const std::string&, const std::string&);
  Ref<TKivShellChangeNotifier> MakeNotifier(TChangeHandler pHandler);
  static void DetachNotifier(Ref<TKivShellChangeNotifier>& pNotifier);
  // True, with a reference taken, while the root is not being destroyed.
  bool TryAddReference() noexcept;

private:
  void FolderTreeChanged(TNotificationEvent pEvent, const std::string& pPath, const std::string& pNewPath);

  std::mutex fNotifierLock;
  Ref<TKivShellChangeNotifier> fChangeNotifier; // guarded by fNotifierLock
};

class TFileSystemRoot : public TCustomFileSystemRoot {
public:
  TFileSystemRoot(IScanRoots* pOwner, const Ref<IHierarchicalEnumerator>& pRootEnumerator, const std::string& pPath);
  ~TFileSystemRoot() override;

  void Dispose() override;
  // URLs (no WebDAV redirector here) and drive texts shorter than 3 characters find nothing; a
  // native path is made canonical first.
  Ref<IHierarchicalObject> FindElementByPath(const std::string& pPath, bool pCreateMissing,
                                             THierarchicalObjectTypes pObjectTypes,
                                             const Ref<IHierarchicalElement>& pStartElement) override;
  // Empty while the scan starts; the machine that holds the path is added in brackets.
  std::string GetDefaultTitle() override;
  // Also offers, once per program run, to restart with administrator rights.
  void HandleError(const Ref<IHierarchicalObject>& pItem) override;

  // The volume the drive watch follows: the root column 100 text, else the mount point that
  // holds the root's path.
  std::string DriveWatchPath();
  bool HasDriveWatch();
  // Starts the drive watch now (the scan queues it on a worker).
  void StartDriveWatch();

  // The restart with administrator rights for the given scanned paths (tests replace it);
  // nullptr restores the program's own.
  using TRestartAsAdmin = std::function<bool(const std::vector<std::string>& pScannedPaths)>;
  static void SetRestartAsAdmin(TRestartAsAdmin pRestart);

protected:
  void InitProgressMax() override;

private:
  void DriveChanged(TNotificationEvent pEvent, const std::string& pPath, const std::string& pNewPath);

  std::mutex fDriveLock;
  Ref<TKivShellChangeNotifier> fDriveChangeNotifier; // guarded by fDriveLock
};

// TFileSystemRoot as the root class of the "file:" and "webdav:" sources.
void RegisterFileSystemRoots();

} // namespace kiv
