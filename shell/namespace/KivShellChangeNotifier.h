// Watches folders, files and the drives folder and reports every change as an event of its own
// kind with the paths (or item-id lists) involved. Changes are read from inotify on a thread of
// the notifier and delivered on the main thread through its queue; mount points come from the
// mount table and are reported as drives that come and go.
#pragma once

#include "shell/namespace/KivItemIdList.h"
#include "shell/namespace/KivSelectionList.h"
#include "lib/core/Kiv.Sets.h"
#include "lib/concurrency/Kiv.Thread.h"
#include "lib/concurrency/Kiv.Threading.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kiv {

enum class TNotificationEvent : uint8_t {
  neAssociationChange, neAttributesChange, neFileChange, neFileCreate, neFileDelete, neFileRename, neDriveAdd,
  neDriveRemove, neShellDriveAdd, neDriveSpaceChange, neMediaInsert, neMediaRemove, neFolderCreate, neFolderDelete,
  neFolderRename, neFolderUpdate, neNetShare, neServerDisconnect, neImageListChange, neUnknown, neAsyncResult,
  nePopulated
};
using TNotificationEvents = TSet<TNotificationEvent>;

// neAssociationChange to neImageListChange.
constexpr TNotificationEvents AllShellNotificationEvents() { return TNotificationEvents::FromMask(0x7FFFF); }

struct TNotificationDetails {
  uint64_t NotificationHandle = 0; // 0 while not registered
  bool Recursive = false;
  TNotificationEvents EventFilter;
  bool IsVolatile = false;
};

using TKivShellNotifierEvent = std::function<void(void* Sender, TNotificationEvent Event, const std::string& path1,
                                                  const std::string& path2)>;
using TKivShellNotifierEventPIDL = std::function<void(void* Sender, TNotificationEvent Event,
                                                      const Ref<IItemIdList>& pidl1, const Ref<IItemIdList>& pidl2)>;

class TKivShellChangeNotifier;
namespace detail {
class TNotifierWatchSet;
class TNotifierDeliveryGate;
} // namespace detail

// The persistent watches as paths; adding or removing a path here watches or unwatches it.
class TKivShellChangeNotifierList : public TKivPathList {
public:
  explicit TKivShellChangeNotifierList(TKivShellChangeNotifier* pOwner) : fOwner(pOwner) {}
  void Assign(const std::vector<std::string>& Value);

protected:
  void DoAdd(const std::string& aPath, int32_t Index) override;
  void DoRemove(const std::string& aPath, int32_t Index) override;

private:
  friend class TKivShellChangeNotifier;
  TKivShellChangeNotifier* fOwner;
  bool fFilling = false;
};

class TKivShellChangeNotifier : public TInterfacedObject, public virtual ICancellationIndicator {
public:
  static constexpr int32_t MaxVolatileItems = 400;
  static constexpr uint64_t DuplicateWindowMs = 3000;
  static constexpr uint32_t ReloadTimeoutMs = 1000;

  explicit TKivShellChangeNotifier(bool pCheckForDuplicates = true);
  ~TKivShellChangeNotifier() override;

  // ---- Watches ----
  // An empty filter stands for EventFilter. From another thread the call is queued to the main
  // thread and the caller does not wait.
  void AddItemIdList(const Ref<IItemIdList>& pItemIdList, TNotificationEvents pEventFilter = {});
  void AddItemIdList(const Ref<IItemIdList>& pItemIdList, bool pRecursive, TNotificationEvents pEventFilter);
  void AddVolatileItemIdList(const Ref<IItemIdList>& pItemIdList, TNotificationEvents pEventFilter = {});
  void AddVolatileItemIdList(const Ref<IItemIdList>& pItemIdList, bool pRecursive, TNotificationEvents pEventFilter);
  void AddPath(const std::string& pPath);
  void RemovePath(const std::string& pPath);
  void Add(const std::vector<Ref<IItemIdList>>& pItemIdLists);
  void AddVolatile(const std::vector<Ref<IItemIdList>>& pItemIdLists);
  // Once this returns, no event that the watch caused reaches a handler.
  void RemoveItemIdList(const Ref<IItemIdList>& pItemIdList);
  void Clear();

  // The watch's details; false when the item is not watched.
  bool TryGetDetails(const Ref<IItemIdList>& pItemIdList, TNotificationDetails& pDetails);
  // False when a watch of a tree stopped adding folders at the watch limit: changes in the
  // folders left out are not reported, so the client has to rescan to learn of them.
  bool IsFullyWatched(const Ref<IItemIdList>& pItemIdList);

  // ---- Life cycle ----
  // The default drives-folder watch when nothing is watched, then Start.
  virtual void Loaded();
  void Start();
  void Stop();
  bool Started() const noexcept { return fStarted; }

  // ---- Properties ----
  int32_t GetMaxVolatileItems() const noexcept { return fMaxVolatileItems; }
  void SetMaxVolatileItems(int32_t pValue) { fMaxVolatileItems = pValue; }
  virtual bool GetEnabled();
  virtual void SetEnabled(bool pValue);
  bool GetRecursive() const noexcept { return fRecursive; }
  void SetRecursive(bool pValue);
  TNotificationEvents GetEventFilter() const noexcept { return fEventFilter; }
  void SetEventFilter(TNotificationEvents pValue);
  bool GetNotifyAsynchronously() const noexcept { return fNotifyAsynchronously; }
  void SetNotifyAsynchronously(bool pValue) { fNotifyAsynchronously = pValue; }
  // Off: a change delivered on the main thread has its items reloaded on a worker it waits for,
  // at most ReloadTimeoutMs, so a hanging mount cannot stall the window. On: they are reloaded on
  // the main thread at once, for a client that watches only folders on local disks, where a
  // reload takes microseconds and the hand-over to a worker was most of the delivery's time.
  bool GetReloadOnMainThread() const noexcept { return fReloadOnMainThread; }
  void SetReloadOnMainThread(bool pValue) { fReloadOnMainThread = pValue; }
  // Setting a handler waits for deliveries running on other threads, so a client that detaches
  // its handler before it goes is never called afterwards.
  void SetOnChange(TKivShellNotifierEvent pValue);
  TKivShellNotifierEvent GetOnChange();
  void SetOnChangePIDL(TKivShellNotifierEventPIDL pValue);
  TKivShellNotifierEventPIDL GetOnChangePIDL();
  TKivPathList& Directories();
  int32_t Count();

  // ---- ICancellationIndicator: cancelled when the notifier goes ----
  bool IsCancellationRequested() override;
  Ref<ICancellationIndicator> GetCancellationIndicator();

  // ---- Seams ----
  // The tick source of the duplicate filter; nullptr restores the system's.
  void SetTickSource(TTickSource pTicks);
  // Caps the inotify watches of all notifiers of the process; 0 restores the limit taken from
  // /proc/sys/fs/inotify/max_user_watches less a margin for other programs.
  static void SetWatchLimit(uint32_t pLimit);
  static uint32_t WatchLimit();
  // The mount table that is followed for drives (tests); empty restores /proc/self/mountinfo.
  static void SetMountInfoPath(const std::string& pPath);
  // Reads the mount table now and reports the drives that came or went since the last read.
  void CheckMountTable();
  // As if the kernel's queue of events had overflowed: every watched tree is reported changed.
  void InjectQueueOverflow();

protected:
  virtual void Notify(TNotificationEvent pEvent, Ref<IItemIdList> pItem1, Ref<IItemIdList> pItem2);
  virtual void DoChange(TNotificationEvent pEvent, const std::string& path1, const std::string& path2);
  virtual void DoChangePIDL(TNotificationEvent pEvent, const Ref<IItemIdList>& pidl1, const Ref<IItemIdList>& pidl2);

private:
  friend class detail::TNotifierWatchSet;
  friend class TKivShellChangeNotifierList;

  struct TEntry {
    Ref<IItemIdList> Item;
    TNotificationDetails Details;
  };

  void AddWatch(const Ref<IItemIdList>& pItemIdList, bool pRecursive, TNotificationEvents pEventFilter,
                bool pVolatile, const char* pCaller);
  void AddWatchOnMainThread(const Ref<IItemIdList>& pItemIdList, bool pRecursive, TNotificationEvents pEventFilter,
                            bool pVolatile);
  void RegisterItemIdList(const Ref<IItemIdList>& pItemIdList, bool pRecursive, TNotificationEvents pEventFilter,
                          bool pVolatile);
  uint64_t RegisterNotification(const Ref<IItemIdList>& pItemIdList, bool pRecursive, TNotificationEvents pEventFilter);
  void DeregisterNotification(uint64_t pHandle);
  bool InternalRemoveItemIdList(const Ref<IItemIdList>& pItemIdList);
  void RemoveDefaultItemIdList();
  void RemoveFromVolatileList(const Ref<IItemIdList>& pItemIdList);
  TEntry* FindEntry(const Ref<IItemIdList>& pItemIdList);
  void ClearDirectoryCache() { fDirectoriesValid = false; }
  template <class T> void SwapHandler(T& pField, T pValue);
  template <class T> T ReadHandler(const T& pField);

  // From the watch thread: one change, for the registrations that saw it.
  void MessageHandler(TNotificationEvent pEvent, const std::string& pPath1, const std::string& pPath2,
                      const std::vector<uint64_t>& pHandles);
  bool AnyRegistered(const std::vector<uint64_t>& pHandles);
  bool PassesDuplicateFilter(TNotificationEvent pEvent, const Ref<IItemIdList>& pItem);

  Ref<ICancellationToken> fCancellationToken;
  bool fRecursive = true;
  TNotificationEvents fEventFilter = AllShellNotificationEvents();
  uint64_t PrevTicks = 0;
  TKivShellNotifierEvent fOnChange;
  TKivShellNotifierEventPIDL fOnChangePIDL;
  Ref<IItemIdList> fDefaultItemIdList;
  Ref<IItemIdList> fLastDriveRemoveItemIdList;
  bool fNotifyAsynchronously = false;
  bool fReloadOnMainThread = false;
  std::vector<TEntry> fNotificationHandles;
  bool fStarted = false;
  bool fEnabled = true;
  bool fCheckForDuplicates = true;
  std::unique_ptr<TKivShellChangeNotifierList> fDirectories;
  bool fDirectoriesValid = false;
  std::vector<Ref<IItemIdList>> fVolatileList;
  int32_t fMaxVolatileItems = MaxVolatileItems;
  std::unique_ptr<std::mutex> fDuplicationLock;
  std::recursive_mutex fListLock;
  std::mutex fHandlerLock;
  TTickSource fTicks;

  std::shared_ptr<detail::TNotifierDeliveryGate> fGate;
  std::shared_ptr<detail::TNotifierWatchSet> fWatchSet;
};

} // namespace kiv
