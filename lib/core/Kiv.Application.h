// Application-wide state that code without a window needs to ask about: whether a user interface
// may be shown at all, the process's exit code, the modal level of the application's windows and
// the delayed main-thread calls that wait for a modal window to close.
#pragma once

#include "lib/core/Kiv.MainThread.h"

#include <cstdint>
#include <functional>

namespace kiv {

// The process-wide no-user-interface flag: preset on first use from the switches "NOGUI" or
// "EMBEDDING"; once it is true no window or dialog may be shown. The common options set it when
// their NOGUI option is turned on.
bool GetNoGUIFlag();
void SetNoGUIFlag(bool pValue);

// The exit code the program ends with (the Win32 numbers of the program's error vocabulary).
void SetExitCode(uint32_t pCode);
uint32_t GetExitCode();
// What main() returns: the exit code when it fits the 8 bits a process status keeps, its low 8
// bits otherwise, and 1 for a failure whose low 8 bits are 0, so that a failure never reaches the
// caller of the program as success.
int GetProcessExitStatus();

class TApplicationHelper {
public:
  // Raises the modal level by one and calls the registered modal-start callback.
  static void NotifyModalStarted();
  // Lowers the modal level again; never below 0.
  static void NotifyModalFinished();
  static int GetModalLevel();
  static void SetModalStartedCallback(std::function<void()> pCallback);

  // Set once the application is ending.
  static bool IsTerminated();
  static void SetTerminated(bool pValue);

  // Runs pProc on the main thread pDelayMs later. The user interface and the thread engine
  // register their own timers; without one a helper thread waits and queues the call.
  static void QueueDelayed(uint32_t pDelayMs, TMainThreadProc pProc);
  using TDelayedCallScheduler = std::function<void(uint32_t pDelayMs, TMainThreadProc pProc)>;
  static void SetDelayedCallScheduler(TDelayedCallScheduler pScheduler);
};

} // namespace kiv
