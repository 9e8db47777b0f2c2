/*
 * Keeps process-wide flags in atomics, readable from any thread, and two registered callbacks
 * behind gLock. Callbacks are copied under the lock and called after its release, so one may
 * register another without a deadlock. A delayed call goes to the registered scheduler or, without
 * one, to a helper thread that ends in TMainThreadQueue.
 */
#include "lib/core/Kiv.Application.h"

#include "lib/core/Kiv.CommandLine.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace kiv {

namespace {
// -1 until the command line has been asked.
std::atomic<int> gNoGUI{-1};
std::atomic<uint32_t> gExitCode{0};
std::atomic<int> gModalLevel{0};
std::atomic<bool> gTerminated{false};

std::mutex gLock; // guards the registered callbacks
std::function<void()>& ModalStartedCallback() {
  static std::function<void()> f;
  return f;
}
TApplicationHelper::TDelayedCallScheduler& Scheduler() {
  static TApplicationHelper::TDelayedCallScheduler f;
  return f;
}
} // namespace

bool GetNoGUIFlag() {
  int v = gNoGUI.load();
  if (v < 0) {
    int fromCommandLine = TCommandLine::FindSwitch("NOGUI") || TCommandLine::FindSwitch("EMBEDDING") ? 1 : 0;
    // Stores only over the -1 read above, so a SetNoGUIFlag that came in between wins, and the
    // reload returns its value.
    gNoGUI.compare_exchange_strong(v, fromCommandLine);
    v = gNoGUI.load();
  }
  return v == 1;
}

void SetNoGUIFlag(bool pValue) { gNoGUI.store(pValue ? 1 : 0); }

void SetExitCode(uint32_t pCode) { gExitCode.store(pCode); }
uint32_t GetExitCode() { return gExitCode.load(); }

int GetProcessExitStatus() {
  uint32_t code = GetExitCode();
  if (code == 0) return 0;
  // 256 gives 0 here and is reported as 1, while 0x4C7 gives 0xC7, that is 199.
  int low = static_cast<int>(code & 0xFF);
  return low != 0 ? low : 1;
}

void TApplicationHelper::NotifyModalStarted() {
  // Raised first, so the callback already sees the new level.
  gModalLevel.fetch_add(1);
  std::function<void()> callback;
  {
    std::lock_guard g(gLock);
    callback = ModalStartedCallback();
  }
  if (callback) callback();
}

void TApplicationHelper::NotifyModalFinished() {
  int level = gModalLevel.load();
  // A failed exchange reloads level, so the loop either lowers the current value by one or stops
  // at 0.
  while (level > 0 && !gModalLevel.compare_exchange_weak(level, level - 1)) {
  }
}

int TApplicationHelper::GetModalLevel() { return gModalLevel.load(); }

void TApplicationHelper::SetModalStartedCallback(std::function<void()> pCallback) {
  std::lock_guard g(gLock);
  ModalStartedCallback() = std::move(pCallback);
}

bool TApplicationHelper::IsTerminated() { return gTerminated.load(); }
void TApplicationHelper::SetTerminated(bool pValue) { gTerminated.store(pValue); }

void TApplicationHelper::QueueDelayed(uint32_t pDelayMs, TMainThreadProc pProc) {
  TDelayedCallScheduler scheduler;
  {
    std::lock_guard g(gLock);
    scheduler = Scheduler();
  }
  if (scheduler) {
    scheduler(pDelayMs, std::move(pProc));
    return;
  }
  // Detached, so nothing waits for it: if the process ends during the delay, the call is never
  // made.
  std::thread([pDelayMs, proc = std::move(pProc)]() mutable {
    std::this_thread::sleep_for(std::chrono::milliseconds(pDelayMs));
    TMainThreadQueue::Queue(std::move(proc));
  }).detach();
}

void TApplicationHelper::SetDelayedCallScheduler(TDelayedCallScheduler pScheduler) {
  std::lock_guard g(gLock);
  Scheduler() = std::move(pScheduler);
}

} // namespace kiv
