// The program's thread class over POSIX threads: suspended creation, cooperative termination,
// priorities and the background mode, plus the tick count and the engine's diagnostic output.
#pragma once

#include <sys/types.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>

namespace kiv {

enum class TThreadPriority : uint8_t { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// Milliseconds since boot, suspend included; never goes backwards.
uint64_t GetTickCount64() noexcept;
// The same cut to 32 bits (wraps after 49.7 days).
uint32_t GetTickCount() noexcept;
using TTickSource = std::function<uint64_t()>;

// What the thread engine would tell a debugger. Goes to stderr until the message manager takes it.
void DebugOutput(const std::string& pText);

// Whether the process was started with the switch, written -NAME or --NAME, case ignored.
bool HasCommandLineSwitch(std::string_view pName);

// Set by the application when it begins to shut down; the main thread's "terminated" state.
bool IsApplicationTerminated() noexcept;
void SetApplicationTerminated(bool pValue) noexcept;

// Gives the calling thread a stack of its own for signal handlers, once per thread and freed when
// it ends, so that a thread that overflows its stack still gets its crash report written. The
// program's thread classes call it when a thread starts; a thread that has one keeps it.
void EnsureAlternateSignalStack() noexcept;

// Switches the calling thread into or out of background processing: idle scheduling and idle
// disk priority. False when the system refused.
bool SetCurrentThreadBackgroundMode(bool pBackground) noexcept;

class TThread {
public:
  explicit TThread(bool pCreateSuspended = true);
  TThread(const TThread&) = delete;
  TThread& operator=(const TThread&) = delete;
  // A thread that was started and does not free itself is waited for; derived classes whose
  // Execute uses their own members call TerminateAndWait in their destructor.
  virtual ~TThread();

  // Starts a suspended thread; does nothing when it was started already.
  virtual void Start();
  // Asks the thread to end; its Execute polls Terminated.
  void Terminate();
  bool Terminated() const noexcept { return fTerminated.load(); }
  bool Suspended() const noexcept { return !fStarted.load(); }
  bool Finished() const noexcept { return fFinished.load(); }
  // Waits for the end of a thread that does not free itself; false on time-out.
  bool WaitFor(std::chrono::milliseconds pTimeout = std::chrono::milliseconds::max());
  void TerminateAndWait();

  // Set before Start: the object deletes itself once the thread has ended.
  bool FreeOnTerminate() const noexcept { return fFreeOnTerminate.load(); }
  void SetFreeOnTerminate(bool pValue);
  // Gives up a thread that does not end: the object now deletes itself whenever it ends.
  void Abandon();

  TThreadPriority GetPriority() const noexcept { return fPriority.load(); }
  void SetPriority(TThreadPriority pPriority) noexcept;
  // Kernel thread id, 0 before the thread runs.
  pid_t ThreadID() const noexcept { return fThreadID.load(); }
  std::exception_ptr FatalException() const;
  virtual std::string ClassName() const;

  // Runs on the main thread (synchronised) when the thread ends.
  std::function<void(TThread*)> OnTerminate;

  // The object of the calling thread; nil on threads this class did not start.
  static TThread* CurrentThread() noexcept;
  // Waits, at most pTimeout, until every thread these objects ran has left the system, its
  // thread-specific data freed too. Used before the UI library is torn down: a worker that has
  // touched it frees its per-thread data there on the way out, and must not find it gone.
  static bool WaitUntilThreadsLeft(std::chrono::milliseconds pTimeout);

protected:
  virtual void Execute() = 0;
  // The termination step, run on the thread after Execute.
  virtual void DoTerminate();
  // Runs on the terminating caller's thread each time Terminate is called.
  virtual void TerminatedSet() {}

private:
  void Run();

  std::atomic<bool> fTerminated{false};
  std::atomic<bool> fStarted{false};
  std::atomic<bool> fLaunched{false};
  std::atomic<bool> fFinished{false};
  std::atomic<bool> fFreeOnTerminate{false};
  // 0 running, 1 the thread is done with the object, 2 the object belongs to the thread.
  std::atomic<int> fEndState{0};
  std::atomic<TThreadPriority> fPriority{TThreadPriority::tpNormal};
  std::atomic<pid_t> fThreadID{0};
  std::thread fHandle;
  std::mutex fStartLock;
  std::mutex fEndLock;
  std::condition_variable fEnded;
  mutable std::mutex fFatalLock;
  std::exception_ptr fFatalException;
};

} // namespace kiv
