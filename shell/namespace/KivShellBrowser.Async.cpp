// Whether a folder is listed on the window's thread or on a worker.
#include "shell/namespace/Corvanel.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "lib/core/Kiv.Utils.Debug.h"
#include "shell/namespace/KivSelectionList.h"
#include "shell/namespace/KivShellBrowser.h"
#include "lib/concurrency/Kiv.Thread.h"

#include <map>
#include <mutex>

namespace kiv {

namespace {

constexpr uint64_t kCacheLifetimeMs = 60000;
// The longest time the caller is blocked. At 10 ms per item, 101 items need 1010 ms, so a large
// folder that slow already runs into this limit; the average decides for smaller ones.
constexpr uint32_t kTrialWaitMs = 750;
constexpr int kTrialItems = 101;
constexpr uint64_t kSlowMsPerItem = 10;

uint64_t TickCount() { return GetTickCount64(); }

// Guards gAsyncCache, which both overloads of ShouldEnumerateAsync fill under the drive key they
// pass.
std::mutex gAsyncCacheLock;
std::map<std::string, TCachedAsyncDecision> gAsyncCache;

} // namespace

// Answers from the path and the mount come first; only a slow folder on a mount not known as
// remote pays for a trial. Its default is true, so a trial that fails leaves the listing on a
// worker.
bool TShellControlHelper::ShouldEnumerateAsync(const Ref<IItemIdList>& pFolder,
                                               const Ref<ICancellationIndicator>& pCancel) {
  if (TItemIdListHelper::IsNullOrInvalid(pFolder)) return false;
  if (IsSearchMsPath(pFolder->DisplayPath())) return true;
  if (!pFolder->IsSlow()) return false;
  std::string path = pFolder->Path();
  if (TKivPathList::IsUNCPath(path) || TKivPathList::IsUncServer(path)) return true;
  TShellVolume volume;
  if (TShellNamespace::FindVolume(path, volume) && volume.Remote) return true;
  std::string mountPoint, type;
  if (!FindMountOfPath(path, mountPoint, type)) return true;
  if (FileSystemSpeedOf(type) == TFileSystemSpeed::fssNetwork) return true;
  return GetCachedAsyncDecision(mountPoint, CreateFolderTrial(pFolder), pCancel, true, pFolder);
}

bool TShellControlHelper::ShouldEnumerateAsync(const std::string& pDriveKey, const TShellAsyncTrialFunc& pTrial,
                                               const Ref<ICancellationIndicator>& pCancel) {
  if (!pTrial) return false;
  return GetCachedAsyncDecision(pDriveKey, pTrial, pCancel, false, nullptr);
}

bool TShellControlHelper::GetCachedAsyncDecision(const std::string& pDriveKey, const TShellAsyncTrialFunc& pTrial,
                                                 const Ref<ICancellationIndicator>& pCancel, bool pDefault,
                                                 const Ref<IItemIdList>& pItem) {
  // The default given without a trial is not cached.
  if (!pTrial) return pDefault;
  {
    std::lock_guard lock(gAsyncCacheLock);
    auto found = gAsyncCache.find(pDriveKey);
    if (found != gAsyncCache.end() && TickCount() - found->second.Timestamp < kCacheLifetimeMs) return found->second.IsAsync;
  }
  // Stays in force when the trial throws or ends in a status not handled below, and is then cached
  // like a measured answer.
  bool answer = pDefault;
  // The trial runs without the lock: a hung drive must not stop the answers for the others.
  Ref<IFuture<bool>> future = TFuture<bool>::CreateAndQueue(pTrial, pCancel);
  try {
    bool value = false;
    TTaskStatus status = future->TryGetValue(kTrialWaitMs, value);
    if (status == TTaskStatus::Completed) {
      answer = value;
    } else if (status == TTaskStatus::Running || status == TTaskStatus::WaitingToRun ||
               status == TTaskStatus::Created) {
      if (pItem) TItemIdListHelper::WriteDebugInfo(pItem, "ShouldEnumerateAsync timed out.");
      answer = true;
    }
  } catch (const std::exception&) {
    // A trial that failed decides nothing.
  }
  // Threads that missed the cache together each run a trial, and the last one to finish sets the
  // entry. The lifetime counts from the end of the trial.
  std::lock_guard lock(gAsyncCacheLock);
  gAsyncCache[pDriveKey] = TCachedAsyncDecision{answer, TickCount()};
  return answer;
}

// A trial still being waited for stores its answer after the reset.
void TShellControlHelper::ResetAsyncCache() {
  std::lock_guard lock(gAsyncCacheLock);
  gAsyncCache.clear();
}

TShellAsyncTrialFunc TShellControlHelper::CreateFolderTrial(const Ref<IItemIdList>& pFolder) {
  // Captured by value, so the folder stays alive if the trial outlasts the caller's wait.
  return [pFolder]() {
    TCorvanel browser;
    browser.ShowErrorMessages = false;
    int items = 0;
    // Taken before the folder is opened, so the opening time counts in the average.
    uint64_t start = TickCount();
    try {
      browser.SetFolderIdList(pFolder);
      while (items < kTrialItems && browser.Next()) ++items;
    } catch (const ECorvanelError& e) {
      TDebugLog::LogMessage("ShouldEnumerateAsync: Unable to enumerate: " + pFolder->DisplayPath() + ": " + e.Message());
    }
    // Avoids a division by zero; an empty or unreadable folder counts as fast.
    if (items == 0) return false;
    // Whole milliseconds: 3 items in 29 ms give 9 and count as fast, in 30 ms they give 10 and
    // count as slow.
    return (TickCount() - start) / static_cast<uint64_t>(items) >= kSlowMsPerItem;
  };
}

} // namespace kiv
