/*
 * Watches folders and mount points and passes their changes to a notifier's handlers. One watch
 * thread for the process reads inotify and the mount table, turns the records into events and
 * calls the emitters of the registrations concerned. An emitter only queues the event for the main
 * thread, where it is checked against the current handles and filters, then reloaded and delivered
 * there or in an async procedure. Queued calls share a gate with the notifier, so they never touch
 * one that is destroyed. The list lock is taken before the watch set's lock and released before
 * waiting for the gate, because deliveries need it too.
 */
#include "shell/namespace/KivShellChangeNotifier.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.MainThread.h"
#include "shell/namespace/Kiv.Shell.MountInfo.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <thread>

namespace kiv {
namespace detail {

// ---- Delivery gate ----
// Every delivery enters the gate of its notifier; closing the gate (the notifier goes) or waiting
// for it to go idle (a handler or watch is removed) waits for deliveries on other threads, while
// a delivery on the calling thread itself (a handler that removes its own watch) does not block.
class TNotifierDeliveryGate {
public:
  // Returns false once the gate is closed; the caller must then leave the notifier alone and must
  // not call Leave.
  bool Enter() {
    std::lock_guard lock(fLock);
    if (fClosed) return false;
    ++fActive;
    // Past kMaxNesting the gate is no longer recorded, but the count still grows, so that each
    // Enter stays paired with its Leave.
    if (tInsideCount < kMaxNesting) tInside[tInsideCount] = this;
    ++tInsideCount;
    return true;
  }
  void Leave() {
    std::lock_guard lock(fLock);
    --fActive;
    // Deliveries nest on a thread, so this one is the innermost.
    if (tInsideCount > 0) --tInsideCount;
    // Wakes all waiters because each waits for its own threshold: a thread inside a delivery
    // accepts a higher fActive than one outside.
    fIdle.notify_all();
  }
  // Blocks until only the calling thread's own deliveries are left. With three active, two of them
  // nested on this thread, own is 2 and the wait ends when fActive falls to 2. The gate stays open
  // meanwhile, so callers must change the list or handler first; a delivery that enters later then
  // sees the new state.
  void WaitIdle() {
    // Needs no lock, since the array belongs to this thread. The std::min keeps the scan inside
    // the array when nesting went deeper than it can record.
    int own = static_cast<int>(std::count(tInside, tInside + std::min(tInsideCount, kMaxNesting), this));
    std::unique_lock lock(fLock);
    fIdle.wait(lock, [&] { return fActive <= own; });
  }
  void Close() {
    {
      // The flag is set before the wait, so no new delivery can enter while the old ones run out.
      // The lock ends with this block because WaitIdle takes the same non-recursive mutex.
      std::lock_guard lock(fLock);
      fClosed = true;
    }
    WaitIdle();
  }
  bool Closed() {
    std::lock_guard lock(fLock);
    return fClosed;
  }

private:
  // Plain arrays, never destroyed: the main thread still delivers queued calls while the program's
  // statics are torn down, after its thread-local objects are gone.
  static constexpr int kMaxNesting = 32;
  // The gates this thread is inside, outermost first. One gate appears twice when a handler causes
  // another delivery of the same notifier on this thread.
  static inline thread_local TNotifierDeliveryGate* tInside[kMaxNesting];
  static inline thread_local int tInsideCount = 0;
  std::mutex fLock;
  std::condition_variable fIdle;
  // Deliveries now inside, over all threads; guarded by fLock like fClosed.
  int fActive = 0;
  bool fClosed = false;
};

// Holds the gate for one delivery. Test it before using the notifier: when Enter was refused, the
// destructor must not lower a count that was never raised.
class TGateScope {
public:
  explicit TGateScope(TNotifierDeliveryGate& pGate) : fGate(pGate), fEntered(pGate.Enter()) {}
  ~TGateScope() {
    if (fEntered) fGate.Leave();
  }
  explicit operator bool() const noexcept { return fEntered; }

private:
  TNotifierDeliveryGate& fGate;
  bool fEntered;
};

// One change as the watch thread saw it, with the registrations of one notifier that asked for it.
using TEmitter = std::function<void(TNotificationEvent, const std::string&, const std::string&,
                                    const std::vector<uint64_t>&)>;

// Empty selects /proc/self/mountinfo. The watch thread opens the file it polls once, when it
// starts, while ReadMounts asks for the path on each reading; a later change therefore affects
// what is read, not what is polled.
std::string& MountInfoPath() {
  static std::string path;
  return path;
}
// 0 means that the limit comes from the system setting.
std::atomic<uint32_t> gWatchLimit{0};

// The mount points of a mountinfo file.
std::set<std::string> ReadMountPoints(const std::string& pFile) {
  std::ifstream in(pFile);
  std::stringstream text;
  text << in.rdbuf();
  std::set<std::string> result;
  for (TMountEntry& entry : ParseMountInfoLines(text.str()))
    if (!entry.MountPoint.empty()) result.insert(std::move(entry.MountPoint));
  return result;
}

// Compares whole path components. For the root /mnt/a, the path /mnt/a/b passes, but /mnt/ab does
// not, because the character after the prefix is b and not a slash. The root / is tested apart,
// since it already ends in the separator.
bool IsAtOrBelow(const std::string& pRoot, const std::string& pPath) {
  if (pRoot == pPath || pRoot == "/") return true;
  return pPath.size() > pRoot.size() && pPath.compare(0, pRoot.size(), pRoot) == 0 && pPath[pRoot.size()] == '/';
}

// The process's one inotify instance (the kernel allows few per user) with its reading thread.
class TNotifierWatchSet {
public:
  // The first call creates the instance, which reads the mount table and starts the thread, so a
  // mount made before that call is not reported as new.
  static TNotifierWatchSet& Instance() {
    // Never destroyed: its thread may still wait in poll when the process ends.
    static TNotifierWatchSet* instance = new TNotifierWatchSet();
    return *instance;
  }

  // 0 when nothing can be watched (no inotify).
  uint64_t Register(const std::string& pRoot, bool pDrives, bool pRecursive, TNotificationEvents pFilter,
                    std::shared_ptr<TEmitter> pEmitter) {
    // The folder walk in AddTree runs under this lock, so the watch thread cannot process events
    // for a half-built registration; they wait in the kernel's queue.
    std::lock_guard lock(fLock);
    // Drive watches are still accepted without inotify, because they need only the mount table.
    if (fFd < 0 && !pDrives) return 0;
    // Counts up from 1 and is not reused, so 0 can mean no registration and a late event cannot
    // match a newer handle by accident.
    uint64_t id = ++fNextId;
    TRegistration& reg = fRegistrations[id];
    reg.Root = pRoot;
    reg.Drives = pDrives;
    reg.Recursive = pRecursive;
    reg.Filter = pFilter;
    reg.Emitter = std::move(pEmitter);
    // A watch for drive events only is served by the mount table: watching every folder of a
    // drive for it would spend the user's inotify watches and walk the whole drive.
    if (!pDrives && !(pFilter * kFolderEvents).IsEmpty()) AddTree(id, pRoot, pRecursive);
    return id;
  }

  // Unknown handles are ignored. A folder watch may serve several registrations, so the kernel
  // watch goes only with the last of them. The IN_IGNORED record that the kernel then sends finds
  // no entry in fWatches and is skipped by Process.
  void Deregister(uint64_t pId) {
    std::lock_guard lock(fLock);
    auto it = fRegistrations.find(pId);
    if (it == fRegistrations.end()) return;
    for (int wd : it->second.Wds) {
      auto w = fWatches.find(wd);
      if (w == fWatches.end()) continue;
      w->second.Regs.erase(pId);
      if (w->second.Regs.empty()) {
        inotify_rm_watch(fFd, wd);
        fWatches.erase(w);
      }
    }
    fRegistrations.erase(it);
  }

  // False after AddTree hit the watch limit or the kernel refused a watch for lack of space. An
  // unknown handle counts as complete, so callers check for a missing handle themselves.
  bool IsComplete(uint64_t pId) {
    std::lock_guard lock(fLock);
    auto it = fRegistrations.find(pId);
    return it == fRegistrations.end() || it->second.Complete;
  }

  void InjectOverflow() {
    std::lock_guard lock(fLock);
    ReportOverflow();
  }

  // Runs the comparison on the calling thread; the emitters only queue, so handlers still run
  // later.
  void CheckMounts() {
    std::lock_guard lock(fLock);
    ReadMounts(true);
  }

  // An injected limit wins over the system's. The system value is read once per process: 8192
  // gives 8192 - 2048 = 6144 usable watches. If the file cannot be opened, 8192 stays as the
  // starting value, and the result is at least 1.
  static uint32_t Limit() {
    if (uint32_t injected = gWatchLimit.load()) return injected;
    static const uint32_t system = [] {
      uint32_t value = 8192;
      std::ifstream in("/proc/sys/fs/inotify/max_user_watches");
      in >> value;
      // A quarter stays free for the other programs of the user.
      return std::max<uint32_t>(1, value - value / 4);
    }();
    return system;
  }

private:
  struct TRegistration {
    // Empty for drive registrations, which cover no folder of their own.
    std::string Root;
    bool Drives = false;
    bool Recursive = false;
    bool Complete = true;
    TNotificationEvents Filter;
    std::shared_ptr<TEmitter> Emitter;
    // The kernel watches this registration takes part in. It mirrors TWatch::Regs, and both sides
    // must change together, or Deregister would leave a watch behind or drop one still in use.
    std::set<int> Wds;
  };
  // One kernel watch. inotify returns the same descriptor when a folder is added again, so
  // registrations on overlapping trees share it through Regs.
  struct TWatch {
    std::string Path;
    std::set<uint64_t> Regs;
  };
  // The first half of a move, kept until the second half with the same cookie arrives or it is
  // clear that none will come.
  struct TPendingMove {
    uint32_t Cookie;
    // The value of fBatch when the first half was read; it decides when the entry has waited long
    // enough.
    uint64_t Batch;
    std::string Path;
    bool IsDir;
    // A copy taken when the event was read. Registrations removed since then are skipped by Emit.
    std::set<uint64_t> Regs;
  };
  // Events gathered while the lock is held and handed out after it is released.
  struct TOutgoing {
    std::shared_ptr<TEmitter> Emitter;
    TNotificationEvent Event;
    std::string Path1, Path2;
    std::vector<uint64_t> Handles;
  };

  // What the folder watches deliver.
  static constexpr TNotificationEvents kFolderEvents{
      TNotificationEvent::neFileCreate,   TNotificationEvent::neFileDelete,      TNotificationEvent::neFileChange,
      TNotificationEvent::neFileRename,   TNotificationEvent::neAttributesChange, TNotificationEvent::neFolderCreate,
      TNotificationEvent::neFolderDelete, TNotificationEvent::neFolderRename,    TNotificationEvent::neFolderUpdate};
  // IN_DONT_FOLLOW watches a symbolic link itself and not what it points to, which is why
  // AddWatchOnMainThread registers the link's target as well. IN_EXCL_UNLINK stops events for
  // files that are deleted but still open somewhere.
  static constexpr uint32_t kMask = IN_CREATE | IN_DELETE | IN_MODIFY | IN_ATTRIB | IN_MOVED_FROM | IN_MOVED_TO |
                                    IN_DELETE_SELF | IN_DONT_FOLLOW | IN_EXCL_UNLINK;

  TNotifierWatchSet() {
    fFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (fFd < 0) TDebug::Log("TKivShellChangeNotifier: inotify is not available: " + std::string(strerror(errno)));
    fWakeFd = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    // Fills fMounts without reporting, because everything already mounted at the start is no news.
    ReadMounts(false);
    fThread = std::thread([this] { Execute(); });
    fThread.detach();
  }

  std::string MountFile() const {
    std::string path = MountInfoPath();
    return path.empty() ? "/proc/self/mountinfo" : path;
  }

  // Adds a watch for pPath and, when recursive, every folder below it, up to the watch limit.
  void AddTree(uint64_t pId, const std::string& pPath, bool pRecursive) {
    TRegistration& reg = fRegistrations[pId];
    std::vector<std::string> pending{pPath};
    while (!pending.empty()) {
      std::string path = std::move(pending.back());
      pending.pop_back();
      // The limit counts the watches of all registrations in the process. Once it is reached, the
      // folders still pending are dropped and only Complete tells of it; what was added so far
      // goes on working.
      if (fWatches.size() >= Limit()) {
        if (reg.Complete)
          TDebug::Log("TKivShellChangeNotifier: watch limit reached, not fully watched: " + reg.Root);
        reg.Complete = false;
        return;
      }
      int wd = inotify_add_watch(fFd, path.c_str(), kMask);
      // A folder that has vanished or may not be read is passed over and the walk goes on. Only
      // ENOSPC, the user's watch quota, makes the registration incomplete.
      if (wd < 0) {
        if (errno == ENOSPC) reg.Complete = false;
        continue;
      }
      TWatch& watch = fWatches[wd];
      // The path stays as first recorded when another registration shares the watch.
      if (watch.Path.empty()) watch.Path = path;
      watch.Regs.insert(pId);
      reg.Wds.insert(wd);
      if (!pRecursive) continue;
      DIR* dir = opendir(path.c_str());
      // A single file can be watched too; opendir fails for it, and there is nothing below it to
      // add.
      if (!dir) continue;
      while (dirent* entry = readdir(dir)) {
        std::string name = entry->d_name;
        if (name == "." || name == "..") continue;
        bool isDir = entry->d_type == DT_DIR;
        std::string child = path == "/" ? "/" + name : path + "/" + name;
        // Some file systems do not fill in the type. lstat is used so that a link to a folder does
        // not count as a folder; following it could lead into a loop or out of the tree.
        if (entry->d_type == DT_UNKNOWN) {
          struct stat st{};
          isDir = lstat(child.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
        }
        if (isDir) pending.push_back(std::move(child));
      }
      closedir(dir);
    }
  }

  // Drops only the bookkeeping of a watch. On IN_IGNORED the kernel has already removed its side,
  // so inotify_rm_watch has to be called by whoever ends a live watch, as RemoveTree does.
  void RemoveWatch(int pWd) {
    auto w = fWatches.find(pWd);
    if (w == fWatches.end()) return;
    for (uint64_t id : w->second.Regs) {
      auto r = fRegistrations.find(id);
      if (r != fRegistrations.end()) r->second.Wds.erase(pWd);
    }
    fWatches.erase(w);
  }

  // Drops the watches of a folder tree that left the watched area.
  void RemoveTree(const std::string& pPath) {
    // Collected first, because RemoveWatch erases from the map that this loop walks.
    std::vector<int> gone;
    for (auto& [wd, watch] : fWatches)
      if (IsAtOrBelow(pPath, watch.Path)) gone.push_back(wd);
    for (int wd : gone) {
      inotify_rm_watch(fFd, wd);
      RemoveWatch(wd);
    }
  }

  // A kernel watch follows the folder itself and not its name, so after a rename only the stored
  // paths need changing. When /a/x becomes /a/y, the watch on /a/x/c gets /a/y plus /c, that is
  // /a/y/c.
  void RenameTree(const std::string& pFrom, const std::string& pTo) {
    for (auto& [wd, watch] : fWatches)
      if (IsAtOrBelow(pFrom, watch.Path)) watch.Path = pTo + watch.Path.substr(pFrom.size());
  }

  // Needs fLock. Registrations that are gone or whose own filter lacks the event are left out, and
  // nothing is sent if none remain. pPath2 is filled only for renames.
  void Emit(TNotificationEvent pEvent, const std::string& pPath1, const std::string& pPath2,
            const std::set<uint64_t>& pRegs) {
    std::map<TEmitter*, TOutgoing> byOwner;
    for (uint64_t id : pRegs) {
      auto r = fRegistrations.find(id);
      if (r == fRegistrations.end() || !r->second.Filter.Contains(pEvent)) continue;
      TOutgoing& out = byOwner[r->second.Emitter.get()];
      out.Emitter = r->second.Emitter;
      out.Handles.push_back(id);
    }
    for (auto& [owner, out] : byOwner) {
      out.Event = pEvent;
      out.Path1 = pPath1;
      out.Path2 = pPath2;
      // Emitters only queue, so calling them under the lock cannot wait on anything.
      (*out.Emitter)(out.Event, out.Path1, out.Path2, out.Handles);
    }
  }

  // After a queue overflow it is unknown which events were lost, so each folder registration is
  // told that its whole root changed. Drive registrations need no such notice, as the mount table
  // is always read in full.
  void ReportOverflow() {
    for (auto& [id, reg] : fRegistrations)
      if (!reg.Drives) Emit(TNotificationEvent::neFolderUpdate, reg.Root, {}, {id});
  }

  // Compares the new table with the last one. With /, /mnt/a before and /, /mnt/b now, it reports
  // /mnt/b as added first and then /mnt/a as removed. The new table replaces the old one only
  // after both comparisons.
  void ReadMounts(bool pReport) {
    std::set<std::string> now = ReadMountPoints(MountFile());
    if (pReport) {
      for (const auto& m : now)
        if (!fMounts.count(m)) EmitDrive(TNotificationEvent::neDriveAdd, m);
      for (const auto& m : fMounts)
        if (!now.count(m)) EmitDrive(TNotificationEvent::neDriveRemove, m);
    }
    fMounts = std::move(now);
  }

  // A drive is news for the drives folder and for watches of the tree it appears in.
  void EmitDrive(TNotificationEvent pEvent, const std::string& pMountPoint) {
    std::set<uint64_t> regs;
    for (auto& [id, reg] : fRegistrations)
      if (reg.Drives || (!reg.Root.empty() && (reg.Recursive ? IsAtOrBelow(reg.Root, pMountPoint)
                                                             : reg.Root == pMountPoint)))
        regs.insert(id);
    Emit(pEvent, pMountPoint, {}, regs);
  }

  // Moves out of the watched area: their other half did not come with the batch that followed.
  void FlushPendingMoves(uint64_t pBeforeBatch) {
    std::vector<TPendingMove> keep;
    for (auto& move : fPendingMoves) {
      if (move.Batch >= pBeforeBatch) {
        keep.push_back(std::move(move));
        continue;
      }
      // The watches of a folder that left would otherwise go on reporting changes under its old
      // path.
      if (move.IsDir) RemoveTree(move.Path);
      Emit(move.IsDir ? TNotificationEvent::neFolderDelete : TNotificationEvent::neFileDelete, move.Path, {},
           move.Regs);
    }
    fPendingMoves = std::move(keep);
  }

  void Process(const char* pBuffer, ssize_t pLength) {
    for (const char* p = pBuffer; p < pBuffer + pLength;) {
      const auto* ev = reinterpret_cast<const inotify_event*>(p);
      // Records vary in length: the fixed part is followed by len bytes of name, which is 0 when
      // the event concerns the watched item itself.
      p += sizeof(inotify_event) + ev->len;
      // Must come before the lookup, since an overflow record belongs to no watch.
      if (ev->mask & IN_Q_OVERFLOW) {
        ReportOverflow();
        continue;
      }
      auto w = fWatches.find(ev->wd);
      // Events already queued for a watch that was removed meanwhile end here.
      if (w == fWatches.end()) continue;
      if (ev->mask & IN_IGNORED) {
        RemoveWatch(ev->wd);
        continue;
      }
      // Path and registrations are copied, so the branches below can change fWatches without
      // disturbing what they still read.
      const std::string dir = w->second.Path;
      const std::set<uint64_t> regs = w->second.Regs;
      // Built as a C string, because len also counts the zero bytes that pad the name.
      std::string name = ev->len ? std::string(ev->name) : std::string();
      std::string full = name.empty() ? dir : (dir == "/" ? "/" + name : dir + "/" + name);
      bool isDir = (ev->mask & IN_ISDIR) != 0;
      using E = TNotificationEvent;
      // New folders are watched before the event goes out, so a handler that reacts to it finds
      // the tree already covered.
      if (ev->mask & IN_CREATE) {
        if (isDir)
          for (uint64_t id : regs)
            if (fRegistrations[id].Recursive) AddTree(id, full, true);
        Emit(isDir ? E::neFolderCreate : E::neFileCreate, full, {}, regs);
      } else if (ev->mask & IN_DELETE) {
        Emit(isDir ? E::neFolderDelete : E::neFileDelete, full, {}, regs);
      } else if (ev->mask & IN_DELETE_SELF) {
        // A watched root itself went; deletions below a root come from the parent's watch.
        std::set<uint64_t> roots;
        for (uint64_t id : regs)
          if (fRegistrations[id].Root == dir) roots.insert(id);
        if (!roots.empty()) Emit(isDir ? E::neFolderDelete : E::neFileDelete, dir, {}, roots);
      } else if (ev->mask & IN_MODIFY) {
        Emit(E::neFileChange, full, {}, regs);
      } else if (ev->mask & IN_ATTRIB) {
        Emit(E::neAttributesChange, full, {}, regs);
      } else if (ev->mask & IN_MOVED_FROM) {
        // Nothing is reported yet: this may be half of a rename or a move out of the watched area.
        fPendingMoves.push_back({ev->cookie, fBatch, full, isDir, regs});
      } else if (ev->mask & IN_MOVED_TO) {
        auto from = std::find_if(fPendingMoves.begin(), fPendingMoves.end(),
                                 [&](const TPendingMove& m) { return m.Cookie == ev->cookie; });
        if (from != fPendingMoves.end()) {
          // Both the folder left and the folder entered hear of the rename; the set keeps a
          // registration that covers both from being listed twice.
          std::set<uint64_t> all = from->Regs;
          all.insert(regs.begin(), regs.end());
          std::string oldPath = from->Path;
          fPendingMoves.erase(from);
          if (isDir) RenameTree(oldPath, full);
          Emit(isDir ? E::neFolderRename : E::neFileRename, oldPath, full, all);
        } else {
          // Without a matching first half the item came from outside the watched area, so it is
          // handled like a new one, including the walk through its subfolders.
          if (isDir)
            for (uint64_t id : regs)
              if (fRegistrations[id].Recursive) AddTree(id, full, true);
          Emit(isDir ? E::neFolderCreate : E::neFileCreate, full, {}, regs);
        }
      }
    }
  }

  void Execute() {
    SetCurrentThreadName("ShellNotifier");
    // Only signals that the mount table changed; its contents are read through a new stream each
    // time. If it cannot be opened, poll gets just the first two descriptors.
    int mountFd = open(MountFile().c_str(), O_RDONLY | O_CLOEXEC);
    // Aligned because Process reads inotify_event structures directly out of it.
    alignas(inotify_event) char buffer[64 * 1024];
    for (;;) {
      // poll ignores negative descriptors, so without inotify this thread still serves the mount
      // table.
      pollfd fds[3] = {{fFd, POLLIN, 0}, {fWakeFd, POLLIN, 0}, {mountFd, POLLPRI, 0}};
      bool movesPending;
      {
        std::lock_guard lock(fLock);
        movesPending = !fPendingMoves.empty();
      }
      // The other half of a move arrives at once when it exists; a short wait tells a move out
      // of the watched area from a rename.
      int ready = poll(fds, mountFd >= 0 ? 3 : 2, movesPending ? 20 : -1);
      // After an interruption by a signal revents is still zero, so the pass does nothing and
      // waits again. Any other failure ends the thread.
      if (ready < 0 && errno != EINTR) return;
      // Taken only after poll, so that registrations can be added and removed while the thread
      // sleeps.
      std::lock_guard lock(fLock);
      if (fds[0].revents & POLLIN) {
        // One batch is all that can be read in this pass. The descriptor is non-blocking, so the
        // read loop ends when the queue is empty instead of sleeping with the lock held.
        ++fBatch;
        ssize_t n;
        while ((n = read(fFd, buffer, sizeof(buffer))) > 0) Process(buffer, n);
        FlushPendingMoves(fBatch);
      } else if (movesPending && ready == 0) {
        FlushPendingMoves(fBatch + 1);
      }
      if (fds[1].revents & POLLIN) {
        uint64_t value;
        [[maybe_unused]] ssize_t n = read(fWakeFd, &value, sizeof(value));
      }
      if (mountFd >= 0 && (fds[2].revents & (POLLPRI | POLLERR))) ReadMounts(true);
    }
  }

  std::mutex fLock;
  int fFd = -1;
  int fWakeFd = -1;
  std::thread fThread;
  uint64_t fNextId = 0;
  std::map<uint64_t, TRegistration> fRegistrations;
  std::map<int, TWatch> fWatches;
  std::vector<TPendingMove> fPendingMoves;
  uint64_t fBatch = 0;
  std::set<std::string> fMounts;
};

} // namespace detail

using detail::TGateScope;
using detail::TNotifierWatchSet;

// ---- The directory list ----

void TKivShellChangeNotifierList::Assign(const std::vector<std::string>& Value) {
  Clear();
  for (const auto& path : Value) fOwner->AddPath(path);
}

void TKivShellChangeNotifierList::DoAdd(const std::string& aPath, int32_t Index) {
  TKivPathList::DoAdd(aPath, Index);
  // While Directories() fills the list from existing watches, fFilling keeps the paths from being
  // registered a second time.
  if (!fFilling) fOwner->AddPath(aPath);
}

void TKivShellChangeNotifierList::DoRemove(const std::string& aPath, int32_t Index) {
  TKivPathList::DoRemove(aPath, Index);
  // Removing a watch waits for the gate. Directories() clears the list with the list lock held, so
  // without fFilling it would drop the watches it is about to list and could block against a
  // delivery on another thread.
  if (!fFilling) fOwner->RemovePath(aPath);
}

// ---- Creation and destruction ----

TKivShellChangeNotifier::TKivShellChangeNotifier(bool pCheckForDuplicates)
    : fCancellationToken(TCancellationToken::Construct()), fCheckForDuplicates(pCheckForDuplicates),
      fDirectories(std::make_unique<TKivShellChangeNotifierList>(this)),
      fDuplicationLock(std::make_unique<std::mutex>()), fGate(std::make_shared<detail::TNotifierDeliveryGate>()) {}

TKivShellChangeNotifier::~TKivShellChangeNotifier() {
  // Deliveries in progress on other threads end first; queued ones find the gate closed.
  fGate->Close();
  fCancellationToken->Cancel();
  // The handles are given back here, which also releases the emitters. Queued calls still hold the
  // gate and a plain pointer to this object, but the closed gate turns them away before they use
  // it.
  std::lock_guard lock(fListLock);
  for (auto& entry : fNotificationHandles)
    if (entry.Details.NotificationHandle) DeregisterNotification(entry.Details.NotificationHandle);
  fNotificationHandles.clear();
}

// ---- Registration ----

uint64_t TKivShellChangeNotifier::RegisterNotification(const Ref<IItemIdList>& pItemIdList, bool pRecursive,
                                                       TNotificationEvents pEventFilter) {
  if (!pItemIdList || pItemIdList->IsInvalid()) return 0;
  bool drives = pItemIdList->IsSpecialFolder(TKivShellFolder::SF_DRIVES) ||
                pItemIdList->IsSpecialFolder(TKivShellFolder::SF_DESKTOP);
  std::string root = drives ? std::string() : pItemIdList->Path();
  if (!drives && root.empty()) return 0;
  auto gate = fGate;
  TKivShellChangeNotifier* self = this;
  // Runs on the watch thread with the watch set's lock held, so it must not take the list lock,
  // which other threads hold while they call Register. It only copies the data and queues; self is
  // used once the gate was entered on the main thread.
  auto emitter = std::make_shared<detail::TEmitter>(
      [gate, self](TNotificationEvent pEvent, const std::string& p1, const std::string& p2,
                   const std::vector<uint64_t>& pHandles) {
        TMainThreadQueue::Queue([gate, self, pEvent, p1, p2, pHandles] {
          TGateScope scope(*gate);
          if (!scope) return;
          try {
            self->MessageHandler(pEvent, p1, p2, pHandles);
          } catch (...) {
            HandleApplicationException(std::current_exception());
          }
        });
      });
  return TNotifierWatchSet::Instance().Register(root, drives, pRecursive, pEventFilter, std::move(emitter));
}

// The destructor calls this too, so an exception is logged here and goes no further.
void TKivShellChangeNotifier::DeregisterNotification(uint64_t pHandle) {
  try {
    TNotifierWatchSet::Instance().Deregister(pHandle);
  } catch (const std::exception&) {
    TDebug::Log("SHChangeNotifyDeregister caused an exception.");
  }
}

// Call with the list lock held. The result points into the vector and is invalid after any
// insertion or erasure.
TKivShellChangeNotifier::TEntry* TKivShellChangeNotifier::FindEntry(const Ref<IItemIdList>& pItemIdList) {
  for (auto& entry : fNotificationHandles)
    if (entry.Item.Get() == pItemIdList.Get() || entry.Item->Equals(pItemIdList, TItemIdListComparison::ilcDisplay))
      return &entry;
  return nullptr;
}

void TKivShellChangeNotifier::RemoveFromVolatileList(const Ref<IItemIdList>& pItemIdList) {
  std::erase_if(fVolatileList, [&](const Ref<IItemIdList>& v) {
    return v.Get() == pItemIdList.Get() || v->Equals(pItemIdList, TItemIdListComparison::ilcDisplay);
  });
}

// Replaces an entry for the same item, so the list holds an item once and the newest settings win.
// While the notifier is disabled the entry is stored with handle 0 and Start registers it later.
void TKivShellChangeNotifier::RegisterItemIdList(const Ref<IItemIdList>& pItemIdList, bool pRecursive,
                                                 TNotificationEvents pEventFilter, bool pVolatile) {
  TNotificationDetails details{0, pRecursive, pEventFilter, pVolatile};
  std::lock_guard lock(fListLock);
  if (TEntry* old = FindEntry(pItemIdList)) {
    if (old->Details.NotificationHandle) DeregisterNotification(old->Details.NotificationHandle);
    // The pointer difference is the index: an entry two places after the start gives 2.
    fNotificationHandles.erase(fNotificationHandles.begin() + (old - fNotificationHandles.data()));
  }
  if (fEnabled) details.NotificationHandle = RegisterNotification(pItemIdList, pRecursive, pEventFilter);
  fNotificationHandles.push_back({pItemIdList, details});
  RemoveFromVolatileList(pItemIdList);
  if (!pVolatile) return;
  fVolatileList.push_back(pItemIdList);
  // Evicts the oldest volatile items first. With a maximum of 3, the fourth one pushes out the
  // first; with 0, the new item goes again at once. An entry that is no longer volatile keeps its
  // watch.
  while (static_cast<int32_t>(fVolatileList.size()) > fMaxVolatileItems) {
    Ref<IItemIdList> oldest = fVolatileList.front();
    fVolatileList.erase(fVolatileList.begin());
    TEntry* entry = FindEntry(oldest);
    if (entry && entry->Details.IsVolatile) {
      if (entry->Details.NotificationHandle) DeregisterNotification(entry->Details.NotificationHandle);
      fNotificationHandles.erase(fNotificationHandles.begin() + (entry - fNotificationHandles.data()));
    }
  }
}

void TKivShellChangeNotifier::AddWatch(const Ref<IItemIdList>& pItemIdList, bool pRecursive,
                                       TNotificationEvents pEventFilter, bool pVolatile, const char* pCaller) {
  if (!pItemIdList)
    throw EArgumentException(std::string("TKivShellChangeNotifier.") + pCaller +
                             "(): Parameter pItemIdList must not be nil.");
  if (pItemIdList->IsInvalid()) return;
  // An empty filter stands for the notifier's own, resolved now, so a change of that filter before
  // a queued call runs does not affect this watch.
  if (pEventFilter.IsEmpty()) pEventFilter = fEventFilter;
  if (!IsMainThread()) {
    auto gate = fGate;
    TKivShellChangeNotifier* self = this;
    // Holds its own reference, because the caller's variable may be gone when the queue runs.
    Ref<IItemIdList> item = pItemIdList;
    TMainThreadQueue::Queue([gate, self, item, pRecursive, pEventFilter, pVolatile] {
      TGateScope scope(*gate);
      if (!scope || self->IsCancellationRequested()) return;
      self->AddWatchOnMainThread(item, pRecursive, pEventFilter, pVolatile);
    });
    return;
  }
  AddWatchOnMainThread(pItemIdList, pRecursive, pEventFilter, pVolatile);
}

void TKivShellChangeNotifier::AddWatchOnMainThread(const Ref<IItemIdList>& pItemIdList, bool pRecursive,
                                                   TNotificationEvents pEventFilter, bool pVolatile) {
  // An item that already has a live watch is not registered again, and the recursion and filter
  // given now are not applied. Adding a volatile item as permanent makes it permanent; adding it
  // as volatile again moves it to the young end of the eviction order.
  if (fCheckForDuplicates) {
    std::lock_guard lock(fListLock);
    if (IsCancellationRequested()) return;
    TEntry* entry = FindEntry(pItemIdList);
    if (entry && entry->Details.NotificationHandle) {
      if (entry->Details.IsVolatile && !pVolatile) {
        entry->Details.IsVolatile = false;
        RemoveFromVolatileList(pItemIdList);
        ClearDirectoryCache();
      } else if (entry->Details.IsVolatile && pVolatile) {
        Ref<IItemIdList> item = entry->Item;
        RemoveFromVolatileList(item);
        fVolatileList.push_back(item);
      }
      return;
    }
  }
  RegisterItemIdList(pItemIdList, pRecursive, pEventFilter, pVolatile);
  Ref<IItemIdList> target;
  try {
    // A link and its target are separate entries, because the watch on a link does not cover what
    // it points to.
    target = pItemIdList->LinkTarget();
  } catch (const Exception&) {
    // An item whose target cannot be read is watched alone.
  }
  if (target && target.Get() != pItemIdList.Get()) RegisterItemIdList(target, pRecursive, pEventFilter, pVolatile);
  {
    std::lock_guard lock(fListLock);
    // The default drives watch serves only while nothing else was added: with it and one added
    // item the size is 2, and it goes. The removal locks the list again on this thread, so the
    // list lock has to be recursive.
    if (fNotificationHandles.size() == 2 && fDefaultItemIdList) RemoveDefaultItemIdList();
  }
  ClearDirectoryCache();
}

void TKivShellChangeNotifier::AddItemIdList(const Ref<IItemIdList>& pItemIdList, TNotificationEvents pEventFilter) {
  AddWatch(pItemIdList, fRecursive, pEventFilter, false, "AddItemIdList");
}
void TKivShellChangeNotifier::AddItemIdList(const Ref<IItemIdList>& pItemIdList, bool pRecursive,
                                            TNotificationEvents pEventFilter) {
  AddWatch(pItemIdList, pRecursive, pEventFilter, false, "AddItemIdList");
}
void TKivShellChangeNotifier::AddVolatileItemIdList(const Ref<IItemIdList>& pItemIdList,
                                                    TNotificationEvents pEventFilter) {
  AddWatch(pItemIdList, fRecursive, pEventFilter, true, "AddVolatileItemIdList");
}
void TKivShellChangeNotifier::AddVolatileItemIdList(const Ref<IItemIdList>& pItemIdList, bool pRecursive,
                                                    TNotificationEvents pEventFilter) {
  AddWatch(pItemIdList, pRecursive, pEventFilter, true, "AddVolatileItemIdList");
}

void TKivShellChangeNotifier::AddPath(const std::string& pPath) {
  AddItemIdList(TKivItemIdList::Parse(pPath), fRecursive, fEventFilter);
}

void TKivShellChangeNotifier::RemovePath(const std::string& pPath) {
  RemoveItemIdList(TKivItemIdList::Parse(pPath));
}

void TKivShellChangeNotifier::Add(const std::vector<Ref<IItemIdList>>& pItemIdLists) {
  for (const auto& item : pItemIdLists) AddItemIdList(item, TNotificationEvents());
}

void TKivShellChangeNotifier::AddVolatile(const std::vector<Ref<IItemIdList>>& pItemIdLists) {
  for (const auto& item : pItemIdLists) AddVolatileItemIdList(item, TNotificationEvents());
}

// Does not wait for running deliveries, because callers may hold the list lock. The public removal
// methods wait after releasing it.
bool TKivShellChangeNotifier::InternalRemoveItemIdList(const Ref<IItemIdList>& pItemIdList) {
  std::lock_guard lock(fListLock);
  TEntry* entry = FindEntry(pItemIdList);
  if (!entry) return false;
  // Keeps the item alive: Clear passes a reference to the entry's own Item, which the erase below
  // makes invalid.
  Ref<IItemIdList> item = entry->Item;
  if (entry->Details.NotificationHandle) DeregisterNotification(entry->Details.NotificationHandle);
  fNotificationHandles.erase(fNotificationHandles.begin() + (entry - fNotificationHandles.data()));
  RemoveFromVolatileList(item);
  return true;
}

void TKivShellChangeNotifier::RemoveItemIdList(const Ref<IItemIdList>& pItemIdList) {
  if (!pItemIdList) return;
  InternalRemoveItemIdList(pItemIdList);
  ClearDirectoryCache();
  fGate->WaitIdle();
}

void TKivShellChangeNotifier::RemoveDefaultItemIdList() {
  // Emptied before the removal, so the default watch can be taken out only once.
  Ref<IItemIdList> item = std::exchange(fDefaultItemIdList, nullptr);
  if (item) InternalRemoveItemIdList(item);
}

void TKivShellChangeNotifier::Clear() {
  ClearDirectoryCache();
  {
    std::lock_guard lock(fListLock);
    fVolatileList.clear();
    while (!fNotificationHandles.empty()) InternalRemoveItemIdList(fNotificationHandles.front().Item);
  }
  // Outside the block above, because a delivery on another thread may need the list lock in order
  // to finish.
  fGate->WaitIdle();
}

bool TKivShellChangeNotifier::TryGetDetails(const Ref<IItemIdList>& pItemIdList, TNotificationDetails& pDetails) {
  std::lock_guard lock(fListLock);
  TEntry* entry = pItemIdList ? FindEntry(pItemIdList) : nullptr;
  if (entry) pDetails = entry->Details;
  return entry != nullptr;
}

// False for an item that is not in the list or has no live handle, such as while the notifier is
// stopped.
bool TKivShellChangeNotifier::IsFullyWatched(const Ref<IItemIdList>& pItemIdList) {
  TNotificationDetails details;
  if (!TryGetDetails(pItemIdList, details) || !details.NotificationHandle) return false;
  return TNotifierWatchSet::Instance().IsComplete(details.NotificationHandle);
}

// ---- Life cycle and properties ----

void TKivShellChangeNotifier::Loaded() {
  bool empty;
  {
    std::lock_guard lock(fListLock);
    empty = fNotificationHandles.empty();
  }
  if (empty && fRecursive) {
    fDefaultItemIdList = TKivItemIdList::CreateForSpecialFolder(TKivShellFolder::SF_DRIVES);
    AddItemIdList(fDefaultItemIdList, TNotificationEvents());
  }
  Start();
}

// Can be called repeatedly: only entries without a handle are registered, with the settings stored
// in the entry.
void TKivShellChangeNotifier::Start() {
  if (!fEnabled) return;
  std::lock_guard lock(fListLock);
  for (auto& entry : fNotificationHandles)
    if (!entry.Details.NotificationHandle)
      entry.Details.NotificationHandle =
          RegisterNotification(entry.Item, entry.Details.Recursive, entry.Details.EventFilter);
  fStarted = true;
}

// Entries stay in the list with their settings and lose only the handle, so Start can bring them
// back. After it returns, no delivery runs on another thread.
void TKivShellChangeNotifier::Stop() {
  if (!fStarted) return;
  {
    std::lock_guard lock(fListLock);
    fStarted = false;
    for (auto& entry : fNotificationHandles)
      if (entry.Details.NotificationHandle) {
        DeregisterNotification(entry.Details.NotificationHandle);
        entry.Details.NotificationHandle = 0;
      }
  }
  fGate->WaitIdle();
}

bool TKivShellChangeNotifier::GetEnabled() { return fEnabled; }

void TKivShellChangeNotifier::SetEnabled(bool pValue) {
  if (pValue == fEnabled && Count() > 0) return;
  fEnabled = pValue;
  if (pValue)
    Start();
  else
    Stop();
}

void TKivShellChangeNotifier::SetRecursive(bool pValue) {
  if (pValue == fRecursive) return;
  fRecursive = pValue;
  if (fStarted) {
    Stop();
    Start();
  }
}

void TKivShellChangeNotifier::SetEventFilter(TNotificationEvents pValue) {
  if (pValue == fEventFilter) return;
  bool wasStarted = fStarted;
  Stop();
  fEventFilter = pValue;
  if (wasStarted) Start();
}

// Handlers are swapped under their lock; a new one takes effect once deliveries running on other
// threads are over, so the old handler is never called after the swap returns.
template <class T>
void TKivShellChangeNotifier::SwapHandler(T& pField, T pValue) {
  {
    std::lock_guard lock(fHandlerLock);
    pField = std::move(pValue);
  }
  fGate->WaitIdle();
}

// Returns a copy, so the handler is called without the lock held and may replace itself.
template <class T>
T TKivShellChangeNotifier::ReadHandler(const T& pField) {
  std::lock_guard lock(fHandlerLock);
  return pField;
}

void TKivShellChangeNotifier::SetOnChange(TKivShellNotifierEvent pValue) { SwapHandler(fOnChange, std::move(pValue)); }
TKivShellNotifierEvent TKivShellChangeNotifier::GetOnChange() { return ReadHandler(fOnChange); }
void TKivShellChangeNotifier::SetOnChangePIDL(TKivShellNotifierEventPIDL pValue) {
  SwapHandler(fOnChangePIDL, std::move(pValue));
}
TKivShellNotifierEventPIDL TKivShellChangeNotifier::GetOnChangePIDL() { return ReadHandler(fOnChangePIDL); }

// Rebuilds the list from the entries only when it is out of date. Volatile watches are left out,
// since they can disappear by eviction.
TKivPathList& TKivShellChangeNotifier::Directories() {
  if (!fDirectoriesValid) {
    std::lock_guard lock(fListLock);
    fDirectories->fFilling = true;
    fDirectories->Clear();
    fDirectories->BeginUpdate();
    for (auto& entry : fNotificationHandles)
      if (!entry.Details.IsVolatile) fDirectories->Add(entry.Item->DisplayPath());
    fDirectories->EndUpdate();
    fDirectories->fFilling = false;
    fDirectoriesValid = true;
  }
  return *fDirectories;
}

int32_t TKivShellChangeNotifier::Count() {
  std::lock_guard lock(fListLock);
  return static_cast<int32_t>(fNotificationHandles.size());
}

bool TKivShellChangeNotifier::IsCancellationRequested() { return fCancellationToken->IsCancellationRequested(); }

Ref<ICancellationIndicator> TKivShellChangeNotifier::GetCancellationIndicator() {
  return Ref<ICancellationIndicator>(fCancellationToken);
}

void TKivShellChangeNotifier::SetTickSource(TTickSource pTicks) { fTicks = std::move(pTicks); }
// Affects only folders added from now on; watches beyond a lowered limit stay. 0 brings back the
// system limit.
void TKivShellChangeNotifier::SetWatchLimit(uint32_t pLimit) { detail::gWatchLimit.store(pLimit); }
uint32_t TKivShellChangeNotifier::WatchLimit() { return TNotifierWatchSet::Limit(); }
void TKivShellChangeNotifier::SetMountInfoPath(const std::string& pPath) { detail::MountInfoPath() = pPath; }
void TKivShellChangeNotifier::CheckMountTable() { TNotifierWatchSet::Instance().CheckMounts(); }
void TKivShellChangeNotifier::InjectQueueOverflow() { TNotifierWatchSet::Instance().InjectOverflow(); }

// ---- Receiving and delivering ----

bool TKivShellChangeNotifier::AnyRegistered(const std::vector<uint64_t>& pHandles) {
  std::lock_guard lock(fListLock);
  for (auto& entry : fNotificationHandles)
    if (entry.Details.NotificationHandle &&
        std::find(pHandles.begin(), pHandles.end(), entry.Details.NotificationHandle) != pHandles.end())
      return true;
  return false;
}

// Runs on the main thread inside the gate. The watch thread has already applied the filter of each
// registration; the notifier's own filter is applied here in addition.
void TKivShellChangeNotifier::MessageHandler(TNotificationEvent pEvent, const std::string& pPath1,
                                             const std::string& pPath2, const std::vector<uint64_t>& pHandles) {
  // A change that a removed watch caused stays unheard.
  if (!GetEnabled() || !AnyRegistered(pHandles)) return;
  if (!fEventFilter.Contains(pEvent)) return;
  Ref<IItemIdList> item1 = TKivItemIdList::CreateSimpleIdList(pPath1);
  Ref<IItemIdList> item2 = pPath2.empty() ? nullptr : TKivItemIdList::CreateSimpleIdList(pPath2);
  if (fNotifyAsynchronously) {
    // This delivery leaves the gate before the async procedure runs, so the procedure needs its
    // own hold on the gate and has to enter it again.
    auto gate = fGate;
    TKivShellChangeNotifier* self = this;
    TAsyncProcedure::CreateAndQueue(
        [gate, self, pEvent, item1, item2] {
          TGateScope scope(*gate);
          if (scope) self->Notify(pEvent, item1, item2);
        },
        GetCancellationIndicator());
    return;
  }
  Notify(pEvent, item1, item2);
}

// Drops a repeated delete, drive or media event for the same item inside the time window. Other
// events pass and clear the remembered item, so a delete, a change and a second delete are all
// delivered.
bool TKivShellChangeNotifier::PassesDuplicateFilter(TNotificationEvent pEvent, const Ref<IItemIdList>& pItem) {
  using E = TNotificationEvent;
  std::mutex* lockPtr = fDuplicationLock.get();
  if (!lockPtr) return true;
  std::lock_guard lock(*lockPtr);
  if (pEvent != E::neFileDelete && pEvent != E::neDriveAdd && pEvent != E::neDriveRemove &&
      pEvent != E::neMediaInsert) {
    fLastDriveRemoveItemIdList = nullptr;
    return true;
  }
  uint64_t now = fTicks ? fTicks() : GetTickCount64();
  uint64_t elapsed = now - PrevTicks;
  // Elapsed time equal to the window already counts as outside it. A dropped event leaves
  // PrevTicks alone, so the window runs from the last one that passed and a steady stream of
  // repeats is not silenced for good.
  if (elapsed < DuplicateWindowMs) {
    if (fLastDriveRemoveItemIdList && fLastDriveRemoveItemIdList->Equals(pItem, TItemIdListComparison::ilcDisplay)) {
      TDebug::Log("Duplicate change event filtered for: " + pItem->Path());
      return false;
    }
    TDebug::Log("Duplicate change event NOT filtered for: " + pItem->Path());
  } else {
    TDebug::Log("Duplicate change event NOT filtered , Tick Count time span: " + std::to_string(elapsed));
    fLastDriveRemoveItemIdList = nullptr;
  }
  PrevTicks = now;
  fLastDriveRemoveItemIdList = pItem;
  return true;
}

void TKivShellChangeNotifier::Notify(TNotificationEvent pEvent, Ref<IItemIdList> pItem1, Ref<IItemIdList> pItem2) {
  using E = TNotificationEvent;
  if (!pItem1) return;
  // A reload only refreshes what the item knows; an item that is gone still reports its change.
  if (IsMainThread() && !fReloadOnMainThread) {
    bool finished = false;
    TItemIdListHelper::TryReload(pItem1, ReloadTimeoutMs, finished, GetCancellationIndicator());
    if (!finished) return;
    if (pItem2 && pItem2->IsResolved()) {
      TItemIdListHelper::TryReload(pItem2, ReloadTimeoutMs, finished, GetCancellationIndicator());
      if (!finished) return;
    }
  } else {
    pItem1->Reload();
    if (pItem2 && pItem2->IsResolved()) pItem2->Reload();
  }
  // Must follow the reload, which refreshes what the item knows. The filter is asked again because
  // MessageHandler checked it for neFileChange and not for neFolderUpdate.
  if (pEvent == E::neFileChange && pItem1->IsFolder()) {
    pEvent = E::neFolderUpdate;
    if (!fEventFilter.Contains(pEvent)) return;
  }
  if (!PassesDuplicateFilter(pEvent, pItem1)) return;

  // A local share of the gate, so it can still be asked after a handler destroyed this object.
  auto gate = fGate;
  if (GetOnChange() && pEvent != E::neAssociationChange) {
    std::string path1;
    if (pEvent != E::neImageListChange) {
      path1 = pItem1->Path();
      TDebug::Log("TKivShellChangeNotifier: " + path1 + "  (" + std::to_string(static_cast<int>(pEvent)) + ")");
    }
    // An event without a path is passed on only for neDriveSpaceChange; for others a handler that
    // works with paths could not tell what changed.
    if (!path1.empty() || pEvent == E::neDriveSpaceChange) DoChange(pEvent, path1, pItem2 ? pItem2->Path() : "");
  }
  // The first handler may have destroyed the notifier.
  if (gate->Closed()) return;
  DoChangePIDL(pEvent, pItem1, pItem2);
}

void TKivShellChangeNotifier::DoChange(TNotificationEvent pEvent, const std::string& path1, const std::string& path2) {
  // Fetches the handler again and calls that copy, since it may have been replaced or cleared
  // after Notify tested it.
  if (TKivShellNotifierEvent handler = GetOnChange()) handler(this, pEvent, path1, path2);
}

void TKivShellChangeNotifier::DoChangePIDL(TNotificationEvent pEvent, const Ref<IItemIdList>& pidl1,
                                           const Ref<IItemIdList>& pidl2) {
  TKivShellNotifierEventPIDL handler = GetOnChangePIDL();
  // The second item is null except for renames, so handlers must expect that.
  if (handler && pidl1 && !pidl1->IsInvalid()) handler(this, pEvent, pidl1, pidl2);
}

} // namespace kiv
