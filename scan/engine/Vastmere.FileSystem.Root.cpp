/*
 * Keeps a scanned file system tree in step with the disk through two change watches, and registers
 * the root types. The base class creates the tree watch on demand; the derived class starts one
 * for the drive from a queued task, and both pass events to HandleChangeNotifierMessage. Each
 * watch is a member with its own lock; disposal moves it out under that lock and detaches it
 * before the inherited disposal runs. The derived class also normalises paths for lookups, adds
 * the machine to the title and offers a restart as administrator after an error.
 */
#include "scan/engine/Vastmere.FileSystem.Root.h"
#include "scan/engine/Vastmere.Virtual.Root.h"
#include "scan/engine/Vastmere.DataModel.Unloader.h"
#include "scan/engine/Vastmere.FileSystem.RootOperations.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Format.h"
#include "lib/io/Kiv.IO.MountTable.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/io/Kiv.PathUtils.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.Integration.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.StringUtils.h"
#include "shell/namespace/KivItemIdList.h"
#include "scan/engine/Vastmere.UI.Dialogs.h"

namespace kiv {

namespace {

using R = TRootState;
using E = TNotificationEvent;
using V = TViewType;

TMetaData VT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }
TMetaData RootColumn(uint32_t pId) { return TMetaData{TKivColumns::RootFormatId(), pId}; }

const TNotificationEvents FolderTreeEvents{E::neFileCreate,   E::neFileDelete,   E::neFileRename,  E::neFolderCreate,
                                           E::neFolderDelete, E::neFolderRename, E::neFolderUpdate};
const TNotificationEvents DriveEvents{E::neDriveRemove, E::neDriveSpaceChange, E::neMediaRemove, E::neServerDisconnect};

std::mutex gRestartLock;
TFileSystemRoot::TRestartAsAdmin gRestart;

// The function is copied under the lock and called after its release, so a restart function that
// itself calls SetRestartAsAdmin does not block on this lock. Without one set, RestartAsAdmin
// runs.
bool Restart(const std::vector<std::string>& pPaths) {
  TFileSystemRoot::TRestartAsAdmin restart;
  {
    std::lock_guard<std::mutex> lock(gRestartLock);
    restart = gRestart;
  }
  return restart ? restart(pPaths) : RestartAsAdmin(pPaths);
}

// The paths of the collection's roots, this root's when it has none.
std::vector<std::string> ScannedPaths(IScanRoots* pOwner, const std::string& pOwnPath) {
  std::vector<std::string> paths;
  if (pOwner) {
    Ref<IEnumerator<Ref<IHierarchicalRoot>>> roots = pOwner->GetEnumerator();
    while (roots && roots->MoveNext())
      if (Ref<IHierarchicalRoot> root = roots->GetCurrent(); root && !root->GetState().Contains(R::rsVirtualRoot))
        paths.push_back(root->GetPath());
  }
  // The result has at least one entry, so a restart has a path to pass even if the collection
  // holds only virtual roots.
  if (paths.empty()) paths.push_back(pOwnPath);
  return paths;
}

} // namespace

// ---- TCustomFileSystemRoot ------------------------------------------------------------------

TCustomFileSystemRoot::TCustomFileSystemRoot(IScanRoots* pOwner, const Ref<IHierarchicalEnumerator>& pRootEnumerator,
                                             const std::string& pPath)
    : TCustomRoot(pOwner, pRootEnumerator, pPath) {}

TCustomFileSystemRoot::~TCustomFileSystemRoot() = default;

// Takes a reference only while the count is positive and construction is over. A plain increment
// could raise the count from 0 during destruction, and its release would destroy the root again. A
// failed exchange reloads the word, so both conditions are checked before the next try.
bool TCustomFileSystemRoot::TryAddReference() noexcept {
  int32_t word = fRefCount.load();
  while (word > 0 && !(word & ConstructingFlag)) {
    if (fRefCount.compare_exchange_weak(word, word + 1)) return true;
  }
  return false;
}

Ref<TKivShellChangeNotifier> TCustomFileSystemRoot::MakeNotifier(TChangeHandler pHandler) {
  Ref<TKivShellChangeNotifier> notifier = Make<TKivShellChangeNotifier>(true);
  notifier->SetNotifyAsynchronously(true);
  notifier->SetRecursive(true);
  // The handler never outlives the root: Dispose detaches it and waits for running deliveries
  // before the root goes. A delivery that meets a root being destroyed drops the event.
  notifier->SetOnChange([this, pHandler](void*, TNotificationEvent pEvent, const std::string& pPath1,
                                         const std::string& pPath2) {
    // The handler captures a bare pointer, since a reference would make root and notifier keep
    // each other alive. TryAddReference proves the root is still living, self takes a second
    // reference, and _Release gives back the first, so self alone holds the root until the handler
    // returns.
    if (!TryAddReference()) return;
    Ref<TCustomFileSystemRoot> self(this);
    _Release();
    (self.Get()->*pHandler)(pEvent, pPath1, pPath2);
  });
  return notifier;
}

// The handler goes first, so an event that arrives while the paths are being cleared no longer
// reaches the root.
void TCustomFileSystemRoot::DetachNotifier(Ref<TKivShellChangeNotifier>& pNotifier) {
  if (!pNotifier) return;
  pNotifier->SetOnChange(nullptr);
  pNotifier->Clear();
  pNotifier = nullptr;
}

// Creates the notifier at the first request and returns the same one afterwards. Callers must
// expect null for a root in rsDisposed or rsPreviousState. The notifier is not enabled here;
// StatesChanged does that.
Ref<TKivShellChangeNotifier> TCustomFileSystemRoot::GetChangeNotifier() {
  std::lock_guard<std::mutex> lock(fNotifierLock);
  if (fChangeNotifier) return fChangeNotifier;
  TRootStates states = GetState();
  if (states.Contains(R::rsDisposed) || states.Contains(R::rsPreviousState)) return nullptr;
  fChangeNotifier = MakeNotifier(&TCustomFileSystemRoot::FolderTreeChanged);
  TNotificationEvents filter = FolderTreeEvents;
  if (states.Contains(R::rsAutomaticUpdates)) filter = filter + TNotificationEvents{E::neFileChange};
  fChangeNotifier->SetEventFilter(filter);
  return fChangeNotifier;
}

void TCustomFileSystemRoot::StatesChanged(TRootStates pOld, TRootStates pNew) {
  TCustomRoot::StatesChanged(pOld, pNew);
  if (pNew.Contains(R::rsDisposed)) {
    Ref<TKivShellChangeNotifier> notifier;
    {
      // Moved out under the lock but detached outside it: detaching waits for running deliveries,
      // and FolderTreeChanged needs this same lock, so holding it could deadlock.
      std::lock_guard<std::mutex> lock(fNotifierLock);
      notifier = std::move(fChangeNotifier);
    }
    DetachNotifier(notifier);
    return;
  }
  if (pNew.Contains(R::rsAutomaticUpdates) && !pOld.Contains(R::rsAutomaticUpdates) &&
      !pOld.Contains(R::rsPreviousState)) {
    Ref<TKivShellChangeNotifier> notifier = GetChangeNotifier();
    if (!notifier) return;
    notifier->SetEnabled(true);
    // An existing notifier may have been created without neFileChange, so the event is added to
    // whatever filter it has.
    notifier->SetEventFilter(notifier->GetEventFilter() + TNotificationEvents{E::neFileChange});
    if (Ref<IItemIdList> item = TKivItemIdList::Parse(GetPath()); item && !item->IsInvalid())
      notifier->AddItemIdList(item, TNotificationEvents());
  }
  // Clearing rsAutomaticUpdates leaves a running watch in place.
}

void TCustomFileSystemRoot::FolderTreeChanged(TNotificationEvent pEvent, const std::string& pEventPath,
                                              const std::string& pEventNewPath) {
  if (IsCancellationRequested() || GetState().Contains(R::rsDisposed)) return;
  if (pEventPath.empty()) return;
  // The tree and the top list hold canonical paths; a watch of "/x/" names its entries "/x//e".
  auto canonic = [](const std::string& p) { return !p.empty() && p.front() == '/' ? TPath::MakeCanonic(p) : p; };
  const std::string pPath = canonic(pEventPath), pNewPath = canonic(pEventNewPath);
  if (pEvent == E::neFileCreate && TPath::ExtractFileName(pPath) == pPath) return;
  Ref<TKivShellChangeNotifier> notifier;
  {
    std::lock_guard<std::mutex> lock(fNotifierLock);
    notifier = fChangeNotifier;
  }
  if (!notifier) return;
  if ((pEvent == E::neFolderUpdate && !GetState().Contains(R::rsDisposed)) ||
      (pEvent == E::neFileCreate && GetState().Contains(R::rsAutomaticUpdates))) {
    // A folder update names the folder itself, a created file its parent: for /data/a.txt the
    // folder watched is /data.
    std::string folder = pEvent == E::neFolderUpdate ? pPath : TPath::GetParentFolder(pPath);
    if (Ref<IItemIdList> item = TKivItemIdList::Parse(folder); item && !item->IsInvalid())
      notifier->AddVolatileItemIdList(item, TNotificationEvents());
  }
  HandleChangeNotifierMessage(pEvent, pPath, pNewPath);
}

void TCustomFileSystemRoot::Dispose() {
  Ref<TKivShellChangeNotifier> notifier;
  {
    std::lock_guard<std::mutex> lock(fNotifierLock);
    // The move leaves the member empty, so detaching does nothing if StatesChanged or an earlier
    // call has already taken the notifier.
    notifier = std::move(fChangeNotifier);
  }
  DetachNotifier(notifier);
  TCustomRoot::Dispose();
}

// ---- TFileSystemRoot ------------------------------------------------------------------------

TFileSystemRoot::TFileSystemRoot(IScanRoots* pOwner, const Ref<IHierarchicalEnumerator>& pRootEnumerator,
                                 const std::string& pPath)
    : TCustomFileSystemRoot(pOwner, pRootEnumerator, pPath) {}

TFileSystemRoot::~TFileSystemRoot() = default;

void TFileSystemRoot::SetRestartAsAdmin(TRestartAsAdmin pRestart) {
  std::lock_guard<std::mutex> lock(gRestartLock);
  gRestart = std::move(pRestart);
}

void TFileSystemRoot::Dispose() {
  Ref<TKivShellChangeNotifier> drive;
  {
    std::lock_guard<std::mutex> lock(fDriveLock);
    drive = std::move(fDriveChangeNotifier);
  }
  DetachNotifier(drive);
  TCustomFileSystemRoot::Dispose();
}

Ref<IHierarchicalObject> TFileSystemRoot::FindElementByPath(const std::string& pPath, bool pCreateMissing,
                                                            THierarchicalObjectTypes pObjectTypes,
                                                            const Ref<IHierarchicalElement>& pStartElement) {
  if (pPath.empty() || TextStartsWith(pPath, "http")) return nullptr;
  std::string path = pPath;
  if (path.front() == '/') {
    path = TPath::MakeCanonic(path);
  } else if (path.size() >= 2 && path[1] == ':') {
    // A bare drive ("X:") is no element; the Windows forms keep their own rules.
    if (path.size() < 3) return nullptr;
    path = TPath::MakeCanonic(path);
  }
  return TCustomFileSystemRoot::FindElementByPath(path, pCreateMissing, pObjectTypes, pStartElement);
}

std::string TFileSystemRoot::GetDefaultTitle() {
  if (GetState().Contains(R::rsInitializing)) return {};
  std::string title = TCustomFileSystemRoot::GetDefaultTitle();
  if (GetState().Contains(R::rsDisposed)) return title;
  std::string machine = GetFormattedString(RootColumn(53));
  // The resource text is trimmed because the format supplies the spaces: title "data" and machine
  // "srv" give "data on [srv]" in English.
  if (!machine.empty()) title = Format("%s %s [%s]", {title, Trim(LoadResString(" on ")), machine});
  return title;
}

void TFileSystemRoot::HandleError(const Ref<IHierarchicalObject>& pItem) {
  TCustomFileSystemRoot::HandleError(pItem);
  if (!pItem) return;
  Ref<IScanDialogOptions> options = TVastmereDialog::GetOptions();
  if (!options || !options->GetAskForRestartAsAdministrator() || options->GetRestartAsAdminDialogShown()) return;
  // Everything the dialog needs is read now, because the queued call runs later and holds neither
  // the item nor the root.
  std::string path = pItem->GetFormattedString(VT(V::vt_DisplayPath));
  int64_t code = pItem->GetPlainValue(VT(V::vt_ErrorCode));
  std::vector<std::string> paths = ScannedPaths(GetOwner(), GetPath());
  TMainThreadQueue::Queue([options, path, code, paths] {
    // Several errors can queue a call before the first dialog appears, so the flag is tested again
    // when the call runs.
    if (options->GetRestartAsAdminDialogShown()) return;
    int32_t error = code == TPlainValue::None ? 0 : static_cast<int32_t>(code);
    if (TVastmereDialog::ShowErrorMessage(error, path) == TKivDialogResult::drRetry) Restart(paths);
  });
}

// Prefers the path from the root's column and falls back to the mount point found for the scanned
// path; an empty result makes StartDriveWatch set up nothing.
std::string TFileSystemRoot::DriveWatchPath() {
  std::string path = GetFormattedString(RootColumn(100));
  if (!path.empty()) return path;
  TMountEntry mount;
  if (TMountTable::FindMount(GetPath(), mount)) return mount.MountPoint;
  return {};
}

bool TFileSystemRoot::HasDriveWatch() {
  std::lock_guard<std::mutex> lock(fDriveLock);
  return static_cast<bool>(fDriveChangeNotifier);
}

void TFileSystemRoot::StartDriveWatch() {
  TRootStates states = GetState();
  if (states.Contains(R::rsDisposed) || states.Contains(R::rsPreviousState) || HasDriveWatch()) return;
  std::string path = DriveWatchPath();
  if (path.empty()) return;
  // The cast to the base class's handler type is valid because the handler is called on this
  // object, which is a TFileSystemRoot.
  Ref<TKivShellChangeNotifier> notifier = MakeNotifier(static_cast<TChangeHandler>(&TFileSystemRoot::DriveChanged));
  notifier->SetEventFilter(DriveEvents);
  // Set up before it is published: a Dispose on another thread clears a published notifier.
  notifier->Clear();
  notifier->AddPath(path);
  std::lock_guard<std::mutex> lock(fDriveLock);
  // Two callers may have passed the first test together, or the root may have been disposed
  // meanwhile; the later caller then discards its own notifier.
  if (fDriveChangeNotifier || GetState().Contains(R::rsDisposed)) {
    DetachNotifier(notifier);
    return;
  }
  fDriveChangeNotifier = notifier;
  // Enabled while the lock is still held, so Dispose cannot take and detach the notifier between
  // publishing and enabling.
  notifier->SetEnabled(true);
}

void TFileSystemRoot::DriveChanged(TNotificationEvent pEvent, const std::string& pPath, const std::string&) {
  if (IsCancellationRequested()) return;
  HandleChangeNotifierMessage(pEvent, pPath, {});
}

void TFileSystemRoot::InitProgressMax() {
  TCustomFileSystemRoot::InitProgressMax();
  // The task's own reference keeps the root alive until it has run; the root also serves as the
  // task's cancellation indicator.
  Ref<TFileSystemRoot> self(this);
  TAsyncProcedure::CreateAndQueue([self] { self->StartDriveWatch(); }, Ref<ICancellationIndicator>(this));
}

void RegisterFileSystemRoots() {
  // Both prefixes lead to the same class, so WebDAV roots share the watches and lookup rules of
  // local ones.
  for (std::string_view prefix : {"file:", "webdav:"})
    TKivGlobalContainer::RegisterType<IHierarchicalRoot, TFileSystemRoot, IScanRoots*, Ref<IHierarchicalEnumerator>,
                                      std::string>(prefix);
  RegisterFileSystemRootOperations();
  RegisterDataModelUnloader();
  RegisterVirtualRoot();
}

} // namespace kiv
