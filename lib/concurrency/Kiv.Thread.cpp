#include "lib/concurrency/Kiv.Thread.h"

#include "lib/core/Kiv.CommandLine.h"
#include "lib/core/Kiv.Messages.MessageManager.h"

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.TypeNames.h"

#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <typeinfo>
#include <vector>
#include <thread>
#include <string>
#include <mutex>

namespace kiv {

namespace {

// A signal stack with an inaccessible page below it: a handler that runs over it stops there
// instead of writing into other memory.
class TAlternateSignalStack {
public:
  TAlternateSignalStack() noexcept {
    stack_t current{};
    if (sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    const size_t size = std::max<size_t>(64 * 1024, SIGSTKSZ);
    void* memory = mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_STACK, -1, 0);
    if (memory == MAP_FAILED) return;
    mprotect(memory, page, PROT_NONE);
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(memory) + page;
    stack.ss_size = size;
    if (sigaltstack(&stack, nullptr) != 0) {
      munmap(memory, size + page);
      return;
    }
    fMemory = memory;
    fLength = size + page;
  }
  ~TAlternateSignalStack() {
    // The main thread's stays: crash reports are still written while the process ends.
    if (!fMemory || getpid() == static_cast<pid_t>(syscall(SYS_gettid))) return;
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    if (sigaltstack(&off, nullptr) == 0) munmap(fMemory, fLength);
  }
  TAlternateSignalStack(const TAlternateSignalStack&) = delete;
  TAlternateSignalStack& operator=(const TAlternateSignalStack&) = delete;

private:
  void* fMemory = nullptr;
  size_t fLength = 0;
};

} // namespace

void EnsureAlternateSignalStack() noexcept { thread_local TAlternateSignalStack stack; }

namespace {
thread_local TThread* tCurrentThread = nullptr;
// Kernel ids of the threads started here; a thread cannot take itself off after its last step.
// Never destroyed: a thread of a pool may still start while the process runs its exit handlers.
std::mutex& gStartedLock = *new std::mutex;
std::vector<pid_t>& gStarted = *new std::vector<pid_t>;

// A thread's folder under /proc/self/task goes only when the thread has fully ended.
bool ThreadStillThere(pid_t pTid) { return access(("/proc/self/task/" + std::to_string(pTid)).c_str(), F_OK) == 0; }
std::atomic<bool> gApplicationTerminated{false};

// Values of the kernel's I/O priority interface (linux/ioprio.h).
constexpr int kIoprioWhoProcess = 1;
constexpr int kIoprioClassShift = 13;
constexpr int kIoprioClassBestEffort = 2;
constexpr int kIoprioClassIdle = 3;

int NiceValue(TThreadPriority p) noexcept {
  switch (p) {
  case TThreadPriority::tpIdle: return 19;
  case TThreadPriority::tpLowest: return 10;
  case TThreadPriority::tpLower: return 5;
  case TThreadPriority::tpNormal: return 0;
  case TThreadPriority::tpHigher: return -5;
  case TThreadPriority::tpHighest: return -10;
  case TThreadPriority::tpTimeCritical: return -20;
  }
  return 0;
}

void ApplyPriority(pid_t pTid, TThreadPriority pPriority) noexcept {
  // Raising needs privileges; an unprivileged process keeps what it has.
  if (pTid != 0) (void)setpriority(PRIO_PROCESS, static_cast<id_t>(pTid), NiceValue(pPriority));
}

} // namespace

uint64_t GetTickCount64() noexcept {
  timespec ts{};
  clock_gettime(CLOCK_BOOTTIME, &ts);
  return static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
}

uint32_t GetTickCount() noexcept { return static_cast<uint32_t>(GetTickCount64()); }

void DebugOutput(const std::string& pText) { TMessageManager::Write(pText, TMessageLevel::mlDebug, "Threading"); }

bool HasCommandLineSwitch(std::string_view pName) { return TCommandLine::FindSwitch(pName); }

bool IsApplicationTerminated() noexcept { return gApplicationTerminated.load(); }
void SetApplicationTerminated(bool pValue) noexcept { gApplicationTerminated.store(pValue); }

bool SetCurrentThreadBackgroundMode(bool pBackground) noexcept {
  sched_param param{};
  bool ok = pthread_setschedparam(pthread_self(), pBackground ? SCHED_IDLE : SCHED_OTHER, &param) == 0;
  int ioprio = (pBackground ? kIoprioClassIdle : kIoprioClassBestEffort) << kIoprioClassShift | (pBackground ? 0 : 4);
  ok = syscall(SYS_ioprio_set, kIoprioWhoProcess, 0, ioprio) == 0 && ok;
  return ok;
}

TThread::TThread(bool pCreateSuspended) {
  if (!pCreateSuspended) Start();
}

TThread::~TThread() {
  if (fHandle.joinable()) {
    Terminate();
    fHandle.join();
  }
}

void TThread::Start() {
  std::lock_guard g(fStartLock);
  if (fStarted.load()) return;
  std::thread t(&TThread::Run, this); // may raise std::system_error; nothing changed then
  fStarted.store(true);
  if (fFreeOnTerminate.load()) t.detach();
  else fHandle = std::move(t);
  // The thread waits for this, so it cannot end and free itself before the handle is settled.
  fLaunched.store(true);
  fLaunched.notify_all();
}

void TThread::Terminate() {
  fTerminated.store(true);
  TerminatedSet();
}

bool TThread::WaitFor(std::chrono::milliseconds pTimeout) {
  {
    std::unique_lock g(fEndLock);
    if (pTimeout == std::chrono::milliseconds::max()) fEnded.wait(g, [&] { return fFinished.load(); });
    else if (!fEnded.wait_for(g, pTimeout, [&] { return fFinished.load(); })) return false;
  }
  if (fHandle.joinable()) fHandle.join();
  return true;
}

void TThread::TerminateAndWait() {
  Terminate();
  if (!fStarted.load()) return;
  WaitFor();
}

void TThread::SetFreeOnTerminate(bool pValue) {
  {
    std::lock_guard g(fStartLock);
    if (!fStarted.load()) {
      fFreeOnTerminate.store(pValue);
      return;
    }
  }
  if (pValue) Abandon();
}

void TThread::Abandon() {
  {
    std::lock_guard g(fStartLock);
    if (fFreeOnTerminate.load()) return; // frees itself anyway
    if (fStarted.load()) {
      if (fHandle.joinable()) fHandle.detach();
    } else {
      fEndState.store(1); // never ran: nothing else holds the object
    }
  }
  if (fEndState.exchange(2) == 1) delete this;
}

void TThread::SetPriority(TThreadPriority pPriority) noexcept {
  fPriority.store(pPriority);
  ApplyPriority(fThreadID.load(), pPriority);
}

std::exception_ptr TThread::FatalException() const {
  std::lock_guard g(fFatalLock);
  return fFatalException;
}

std::string TThread::ClassName() const { return DemangledTypeName(typeid(*this)); }

TThread* TThread::CurrentThread() noexcept { return tCurrentThread; }

void TThread::DoTerminate() {
  if (OnTerminate) TMainThreadQueue::Synchronize([this] { OnTerminate(this); });
}

bool TThread::WaitUntilThreadsLeft(std::chrono::milliseconds pTimeout) {
  const pid_t self = static_cast<pid_t>(syscall(SYS_gettid));
  const auto deadline = std::chrono::steady_clock::now() + pTimeout;
  for (;;) {
    {
      std::lock_guard g(gStartedLock);
      std::erase_if(gStarted, [self](pid_t tid) { return tid == self || !ThreadStillThere(tid); });
      if (gStarted.empty()) return true;
    }
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // A thread may end with a call that waits for the main thread.
    if (IsMainThread()) TMainThreadQueue::CheckSynchronize();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
}

void TThread::Run() {
  EnsureAlternateSignalStack();
  fLaunched.wait(false);
  tCurrentThread = this;
  fThreadID.store(static_cast<pid_t>(syscall(SYS_gettid)));
  {
    std::lock_guard g(gStartedLock);
    // Threads that have left are dropped now and then, so a long run does not collect them.
    if (gStarted.size() >= 256) std::erase_if(gStarted, [](pid_t tid) { return !ThreadStillThere(tid); });
    gStarted.push_back(fThreadID.load());
  }
  if (fPriority.load() != TThreadPriority::tpNormal) ApplyPriority(fThreadID.load(), fPriority.load());
  std::exception_ptr fatal;
  if (!Terminated()) {
    try {
      Execute();
    } catch (...) {
      fatal = std::current_exception();
    }
  }
  try {
    DoTerminate();
  } catch (...) {
    if (!fatal) fatal = std::current_exception();
  }
  bool freeSelf = fFreeOnTerminate.load();
  if (fatal) {
    {
      std::lock_guard g(fFatalLock);
      fFatalException = fatal;
    }
    // Nobody is left to look at it on a thread that frees itself.
    if (freeSelf) HandleApplicationException(fatal);
  }
  tCurrentThread = nullptr;
  {
    std::lock_guard g(fEndLock);
    fFinished.store(true);
    fEnded.notify_all();
  }
  if (freeSelf || fEndState.exchange(1) == 2) delete this;
}

} // namespace kiv
