// The main thread's queue of calls. Workers post here; the Qt event loop, command-line runs and
// tests pump it. Calls run in the order they were queued, one at a time, and the queue may be
// pumped re-entrantly from inside a call.
#pragma once

#include <chrono>
#include <functional>

namespace kiv {

using TMainThreadProc = std::function<void()>;

class TMainThreadQueue {
public:
  // Queues the call without waiting. On the main thread it is queued too, as the platform does.
  static void Queue(TMainThreadProc pProc);
  // Runs the call on the main thread and waits for it; runs it at once on the main thread.
  // The main thread must be pumping, or this waits for ever; exceptions reach the caller.
  static void Synchronize(const TMainThreadProc& pProc);
  // Runs the queued calls (main thread only); waits up to pTimeout for the first one.
  // Returns true when at least one call ran.
  static bool CheckSynchronize(std::chrono::milliseconds pTimeout = std::chrono::milliseconds(0));
  // Pumps until pDone returns true or the time runs out; true when pDone was met.
  static bool PumpUntil(const std::function<bool()>& pDone, std::chrono::milliseconds pTimeout);
  static size_t PendingCount();
  // Called after each Queue so a GUI event loop can wake and pump (set by the Qt binding).
  static void SetWakeMainThread(std::function<void()> pWake);
  // Drops pending calls (program end); returns how many were dropped.
  static size_t Clear();
};

} // namespace kiv
