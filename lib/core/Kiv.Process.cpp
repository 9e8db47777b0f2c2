/*
 * Starts programs, opens documents and addresses through xdg-open, and waits for, ends and lists
 * processes by means of posix_spawnp, waitpid and /proc. Both Start forms can choose their route
 * with RouteOf; a real start then goes through StartProgram, which reads redirected output to its
 * end and either waits or keeps the pid. The status of a child can be collected once only, so the
 * handle is dropped after that, and the destructor passes an uncollected child to a background
 * thread. A starter set with SetStarter replaces the spawn in the static Start and in
 * StartElevated.
 */
#include "lib/core/Kiv.Process.h"

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.ExceptionLog.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.PatternMatching.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

extern char** environ;

namespace kiv {

namespace {
// Guards the starter. Callers copy it under the lock and call it after the release, so a starter
// may itself call SetStarter without a deadlock.
std::mutex gProcessLock;
TProcess::TStarter& Starter() {
  static TProcess::TStarter s;
  return s;
}

bool IsFolder(const std::string& pPath) {
  struct stat st{};
  // stat follows symbolic links, so a link to a folder counts as a folder.
  return stat(pPath.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}
bool IsExecutableFile(const std::string& pPath) {
  struct stat st{};
  return stat(pPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && access(pPath.c_str(), X_OK) == 0;
}

// The program along PATH; a name with a "/" is taken as it is. The current folder is searched
// only when PATH names it.
std::string FindProgram(const std::string& pName) {
  if (pName.find('/') != std::string::npos) return IsExecutableFile(pName) ? pName : std::string();
  const char* path = std::getenv("PATH");
  std::string_view rest = path ? path : "";
  while (!rest.empty()) {
    size_t colon = rest.find(':');
    std::string folder(rest.substr(0, colon));
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    // By convention an empty PATH entry stands for the current folder; here it is passed over.
    if (folder.empty()) continue;
    std::string candidate = folder + "/" + pName;
    if (IsExecutableFile(candidate)) return candidate;
  }
  return {};
}

// How a start reaches its target: a program runs, an address, document or folder is opened with
// the desktop's handler, and a bare name that is none of these starts nothing (a missing opener
// must not decide what a typo does). Relative names are taken in pFolder, the new process's
// working folder, when one is given.
enum class TRoute { rtProgram, rtHandler, rtNone };

bool IsAddress(const std::string& pName) {
  return pName.find("://") != std::string::npos || pName.rfind("mailto:", 0) == 0;
}

// pName must not be empty, because front() is read; both callers check that first. The address
// test leads, since "://" contains slashes and would otherwise be handled as a path.
TRoute RouteOf(const std::string& pName, const std::string& pFolder) {
  if (IsAddress(pName)) return TRoute::rtHandler;
  std::string inFolder = pName.front() == '/' || pFolder.empty() ? pName : pFolder + "/" + pName;
  // Folders come before the PATH search: with a folder "git" in the working folder, the name "git"
  // opens that folder and does not run the program.
  if (IsFolder(inFolder)) return TRoute::rtHandler;
  if (pName.find('/') != std::string::npos) return IsExecutableFile(inFolder) ? TRoute::rtProgram : TRoute::rtHandler;
  if (!FindProgram(pName).empty()) return TRoute::rtProgram;
  return access(inFolder.c_str(), F_OK) == 0 ? TRoute::rtHandler : TRoute::rtNone;
}

uint32_t ExitCodeOf(int pStatus) {
  if (WIFEXITED(pStatus)) return static_cast<uint32_t>(WEXITSTATUS(pStatus));
  // The shell's convention for a child ended by a signal: SIGKILL (9) gives 137.
  if (WIFSIGNALED(pStatus)) return 128u + static_cast<uint32_t>(WTERMSIG(pStatus));
  return TProcess::kNoExitCode;
}

// A child nobody waits for any more is collected in the background so it leaves no zombie.
void ReapLater(pid_t pPid) {
  std::thread([pPid] {
    int status = 0;
    while (waitpid(pPid, &status, 0) < 0 && errno == EINTR) {
    }
  }).detach();
}

// Output lines: decoded as UTF-8 (a leading byte-order mark is dropped), trailing blanks and
// control characters removed from the whole.
std::vector<std::string> ToLines(std::string pText) {
  if (pText.rfind("\xEF\xBB\xBF", 0) == 0) pText.erase(0, 3);
  while (!pText.empty() && static_cast<unsigned char>(pText.back()) <= ' ') pText.pop_back();
  std::vector<std::string> lines;
  if (pText.empty()) return lines;
  size_t start = 0;
  while (true) {
    size_t nl = pText.find('\n', start);
    std::string line = pText.substr(start, nl == std::string::npos ? std::string::npos : nl - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (nl == std::string::npos) break;
    start = nl + 1;
  }
  return lines;
}

std::string ReadLinkText(const std::string& pPath) {
  char buffer[PATH_MAX];
  ssize_t n = readlink(pPath.c_str(), buffer, sizeof buffer - 1);
  // readlink writes no terminating zero, so the length must come from its result. A failure gives
  // an empty text, on which the callers fall back to the name in comm.
  return n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
}

std::string BaseName(const std::string& pPath) {
  size_t slash = pPath.rfind('/');
  return slash == std::string::npos ? pPath : pPath.substr(slash + 1);
}

// Ties the end of the masking to the scope, so it also happens when a start throws.
struct TMaskWhileWaiting {
  bool fActive;
  explicit TMaskWhileWaiting(bool pActive) : fActive(pActive) {
    if (fActive) TExceptionLogUtils::BeginMaskFreezeReports();
  }
  ~TMaskWhileWaiting() {
    if (fActive) TExceptionLogUtils::EndMaskFreezeReports();
  }
};
} // namespace

TProcess::TProcess(const std::string& pFileName, std::vector<std::string> pArguments)
    : Arguments(std::move(pArguments)) {
  SetFileName(pFileName);
  // SetFileName has just derived a folder from the path. Clearing it lets the child inherit the
  // current folder unless the caller sets one.
  WorkingDirectory.clear();
  Verb.clear();
}

TProcess::~TProcess() {
  // The child is not ended here, only collected once it exits. KeepHandle leaves the pid to the
  // caller.
  if (fHandle > 0 && !KeepHandle && fExitCode == kNoExitCode) ReapLater(fHandle);
}

void TProcess::SetFileName(const std::string& pValue) {
  if (pValue.empty()) throw EArgumentNilException("pFileName");
  std::string withDelimiter = pValue.back() == '/' ? pValue : pValue + "/";
  // A folder gets a closing slash, "/tmp" becoming "/tmp/". An empty working folder is then filled
  // from the path: "/opt/tool/run" gives "/opt/tool/".
  fFileName = IsFolder(withDelimiter) && pValue.find("://") == std::string::npos ? withDelimiter : pValue;
  if (WorkingDirectory.empty()) {
    size_t slash = pValue.rfind('/');
    if (slash != std::string::npos && pValue.find("://") == std::string::npos)
      WorkingDirectory = pValue.substr(0, slash + 1);
  }
}

bool TProcess::StartProgram(const std::vector<std::string>& pArgv) {
  std::vector<char*> argv;
  argv.reserve(pArgv.size() + 1);
  // The pointers borrow the strings of pArgv, which must outlive the spawn. posix_spawnp takes
  // char* but does not write to the texts, and it needs the null entry that follows as the end
  // mark.
  for (const auto& a : pArgv) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  int outPipe[2] = {-1, -1}, errPipe[2] = {-1, -1};
  auto closeAll = [&] {
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1]})
      if (fd >= 0) close(fd);
  };
  if ((RedirectStandardOutput && pipe2(outPipe, O_CLOEXEC) != 0) ||
      (RedirectStandardError && pipe2(errPipe, O_CLOEXEC) != 0)) {
    closeAll();
    return false;
  }

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // The child never gets input from us: a redirected standard input is at its end at once.
  if (RedirectStandardInput) posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  // O_CLOEXEC closes the pipe's own descriptors in the child at exec; the duplicates made here do
  // not inherit that flag, so 1 and 2 stay open.
  if (RedirectStandardOutput) posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  if (RedirectStandardError) posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  std::string folder = WorkingDirectory;
  // The change of folder happens in the child before the exec. This process keeps its own folder,
  // which all its threads share.
  if (!folder.empty()) posix_spawn_file_actions_addchdir_np(&actions, folder.c_str());
  TDebug::Log("Starting process: " + pArgv.front());
  pid_t pid = 0;
  int rc = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  // The parent must give up its write ends, or the reads below would never see the end of the
  // output. Setting them to -1 keeps closeAll from closing the same number twice.
  if (outPipe[1] >= 0) close(std::exchange(outPipe[1], -1));
  if (errPipe[1] >= 0) close(std::exchange(errPipe[1], -1));
  if (rc != 0) {
    TDebug::Log("Starting the process failed with: " + std::to_string(rc));
    closeAll();
    return false;
  }

  // Both pipes are read together, so a child that fills one while we read the other never stalls.
  std::string out, err;
  std::vector<pollfd> fds;
  if (outPipe[0] >= 0) fds.push_back({outPipe[0], POLLIN, 0});
  if (errPipe[0] >= 0) fds.push_back({errPipe[0], POLLIN, 0});
  char buffer[4096];
  // Runs until the write ends are closed, also by processes that inherited them from the child. A
  // redirected start therefore blocks for that long even when Wait is off.
  while (!fds.empty()) {
    if (poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (size_t i = 0; i < fds.size();) {
      if (fds[i].revents == 0) {
        ++i;
        continue;
      }
      // A closed pipe is reported in revents as well. Reading goes on until it returns 0, so
      // output still in the pipe is not lost.
      ssize_t n = read(fds[i].fd, buffer, sizeof buffer);
      if (n > 0) {
        (fds[i].fd == outPipe[0] ? out : err).append(buffer, static_cast<size_t>(n));
        ++i;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        // The index stays, because the next descriptor moves into this slot.
        fds.erase(fds.begin() + static_cast<std::ptrdiff_t>(i));
      }
    }
  }
  closeAll();
  if (RedirectStandardOutput) StandardOutput = ToLines(std::move(out));
  if (RedirectStandardError) StandardError = ToLines(std::move(err));

  if (Wait) {
    // Waiting comes after the reading: a child stuck on a full pipe would never exit. The pid is
    // collected here and not stored in fHandle, as it means nothing afterwards.
    uint32_t code = kNoExitCode;
    WaitForTermination(pid, kInfinite, 5000, &code);
    fExitCode = code;
    TDebug::Log("Process exit code is: " + std::to_string(code));
  } else {
    fHandle = pid;
    fProcessID = static_cast<uint32_t>(pid);
  }
  return true;
}

// Returns false when the name leads nowhere or the spawn fails, and throws EFileNotFoundException
// for a missing path or program.
bool TProcess::Start() {
  TMaskWhileWaiting mask(Wait && IsMainThread());
  std::string name = fFileName;
  // No shell is involved that would take off the quotes around a path.
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') name = name.substr(1, name.size() - 2);
  std::vector<std::string> argv;
  TRoute route = UseShellExecute && !name.empty() ? RouteOf(name, WorkingDirectory) : TRoute::rtProgram;
  if (route == TRoute::rtNone) {
    TDebug::Log("Nothing to start: " + name + " is no program, document, folder or address.");
    return false;
  }
  if (route == TRoute::rtHandler) {
    std::string inFolder = name.front() == '/' || WorkingDirectory.empty() ? name : WorkingDirectory + "/" + name;
    // A missing path is reported here, since the opener's process would start all the same and the
    // caller would learn nothing.
    if (!IsAddress(name) && name.find('/') != std::string::npos && access(inFolder.c_str(), F_OK) != 0)
      throw EFileNotFoundException(SysErrorMessage(2) + " " + LoadResString("Path") + ": " + name);
    argv = {"xdg-open", name};
  } else {
    std::string program = FindProgram(name);
    if (program.empty()) throw EFileNotFoundException(SysErrorMessage(2) + " " + LoadResString("Path") + ": " + name);
    argv.push_back(program);
    argv.insert(argv.end(), Arguments.begin(), Arguments.end());
  }
  return StartProgram(argv);
}

TWaitResult TProcess::StartAndWaitFor(uint32_t pTimeout) {
  if (!Start()) return TWaitResult::wrError;
  // No handle is left when Wait is on, as Start has already waited; the exit code then tells
  // whether an end was seen.
  if (fHandle <= 0) return fExitCode == kNoExitCode ? TWaitResult::wrError : TWaitResult::wrSignaled;
  uint32_t code = kNoExitCode;
  TWaitResult r = WaitForTermination(fHandle, pTimeout, 5000, &code);
  // After a timeout the handle stays, so the caller can wait again or call Terminate.
  if (r == TWaitResult::wrSignaled) {
    fExitCode = code;
    fHandle = -1;
  }
  return r;
}

uint32_t TProcess::Terminate() {
  if (fHandle <= 0) return 6; // invalid handle
  // SIGKILL cannot be caught or ignored. The wait that follows collects the child, after which its
  // pid may be given to another process and must be forgotten.
  if (kill(fHandle, SIGKILL) != 0) return Win32ErrorFromErrno(errno);
  uint32_t code = kNoExitCode;
  TWaitResult r = WaitForTermination(fHandle, kInfinite, 5000, &code);
  fExitCode = code;
  fHandle = -1;
  return r == TWaitResult::wrSignaled ? 0 : 1;
}

// Asks without blocking. The first call after the end collects the status and stores it, later
// ones return the stored value; a running child gives kStillActive.
uint32_t TProcess::GetExitCode() {
  if (fExitCode != kNoExitCode || Wait) return fExitCode;
  if (fHandle > 0) {
    int status = 0;
    pid_t r = waitpid(fHandle, &status, WNOHANG);
    if (r == 0) return kStillActive;
    if (r == fHandle) {
      fExitCode = ExitCodeOf(status);
      fHandle = -1;
      return fExitCode;
    }
  }
  throw EInvalidOperation("TProcess Can only provide ExitCode with \"Wait=True\".");
}

TWaitResult TProcess::WaitForTermination(pid_t pHandle, uint32_t pTimeout, uint32_t pInterval, uint32_t* pExitCode) {
  if (pHandle <= 0) return TWaitResult::wrError;
  uint64_t start = TSystem::TickCount();
  // pInterval only caps the pause between polls. With 5000, a timeout of 20 polls each 10 ms and a
  // timeout of 3 each 3 ms.
  uint32_t interval = std::min(pInterval, pTimeout);
  // Short polls within one interval keep the reaction to an exit quick.
  const uint32_t slice = std::max<uint32_t>(1, std::min<uint32_t>(interval, 10));
  while (true) {
    int status = 0;
    pid_t r = waitpid(pHandle, &status, WNOHANG);
    if (r == pHandle) {
      if (pExitCode) *pExitCode = ExitCodeOf(status);
      return TWaitResult::wrSignaled;
    }
    if (r < 0 && errno == EINTR) continue;
    // For a process that is not our child, signal 0 merely asks whether the pid exists. Its exit
    // status cannot be read, so pExitCode stays untouched.
    if (r < 0) {
      if (errno != ECHILD) return TWaitResult::wrError;
      // Not our child: it has ended once it is gone.
      if (kill(pHandle, 0) != 0 && errno == ESRCH) return TWaitResult::wrSignaled;
    }
    // Tested after the status, so a timeout of 0 is a single probe that returns without sleeping.
    if (pTimeout != kInfinite && TSystem::TickCount() - start >= pTimeout) return TWaitResult::wrTimeout;
    std::this_thread::sleep_for(std::chrono::milliseconds(slice));
  }
}

bool TProcess::Start(const std::string& pFileName, const std::vector<std::string>& pParameters, bool pWait,
                     const std::string& pWorkingFolder) {
  if (pFileName.empty()) return false;
  // Without parameters a program runs and a file or address is opened with its handler, as the
  // desktop would; with parameters pFileName is the program.
  std::vector<std::string> argv;
  if (pParameters.empty()) {
    switch (RouteOf(pFileName, pWorkingFolder)) {
    case TRoute::rtNone:
      TDebug::Log("Nothing to start: " + pFileName + " is no program, document, folder or address.");
      return false;
    case TRoute::rtProgram: argv = {pFileName}; break;
    case TRoute::rtHandler: argv = {"xdg-open", pFileName}; break;
    }
  } else {
    argv.push_back(pFileName);
    argv.insert(argv.end(), pParameters.begin(), pParameters.end());
  }
  TStarter starter;
  {
    std::lock_guard g(gProcessLock);
    starter = Starter();
  }
  // The starter receives the routed command, with xdg-open in front where a handler is needed, and
  // its answer is returned as it is.
  if (starter) return starter(argv, pWait, pWorkingFolder);
  TMaskWhileWaiting mask(pWait);
  TProcess p(pFileName, pParameters);
  p.Wait = pWait;
  p.WorkingDirectory = pWorkingFolder;
  // Calls StartProgram directly because argv is already routed. A program that cannot be found
  // thus gives false here, where the member Start() throws.
  if (!p.StartProgram(argv)) return false;
  // Without pWait, true means started; with it, true means ended with exit code 0.
  return !pWait || p.fExitCode == 0;
}

uint32_t TProcess::StartAndReturnExitCode(const std::string& pFileName, const std::vector<std::string>& pParameters,
                                          bool pWait, const std::string& pWorkingFolder) {
  TMaskWhileWaiting mask(pWait);
  try {
    TProcess p(pFileName, pParameters);
    p.Wait = pWait;
    p.WorkingDirectory = pWorkingFolder;
    if (!p.Start()) return kNoExitCode;
    // Without pWait the child is asked right after its start, so the usual answer is kStillActive.
    return p.GetExitCode();
  } catch (const EFileNotFoundException& e) {
    TDebug::LogException(e);
    return kNoExitCode;
  }
}

std::string TProcess::StartAndReturnOutput(const std::string& pFilePath, const std::vector<std::string>& pArguments,
                                           bool pReturnErrors) {
  TProcess p(pFilePath, pArguments);
  p.WindowStyle = TProcessWindowStyle::pwsHidden;
  p.Wait = true;
  // The path is run as a program and never handed to the desktop's opener.
  p.UseShellExecute = false;
  (pReturnErrors ? p.RedirectStandardError : p.RedirectStandardOutput) = true;
  TDebug::Log("Executing " + pFilePath + "tool now...");
  try {
    // A failed start is logged and leaves the lines empty, so the caller gets an empty text. The
    // stream that is not redirected goes where this program's own output goes.
    p.Start();
  } catch (const std::exception& e) {
    TDebug::LogException(e);
  }
  if (p.fExitCode != 0) TDebug::Log("Exit code: " + std::to_string(p.fExitCode));
  const auto& lines = pReturnErrors ? p.StandardError : p.StandardOutput;
  std::string text;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i) text += "\n";
    text += lines[i];
  }
  return text;
}

bool TProcess::GetProcessList(TNameAndPIDList& pResult, bool pFullPaths) {
  pResult.clear();
  DIR* dir = opendir("/proc");
  if (!dir) return false;
  while (dirent* e = readdir(dir)) {
    char* end = nullptr;
    unsigned long pid = std::strtoul(e->d_name, &end, 10);
    // Only numeric names in /proc are processes: for "self" the parse stops at the "s" and the
    // entry is skipped.
    if (!end || *end != '\0' || e->d_name[0] == '\0') continue;
    std::string base = std::string("/proc/") + e->d_name;
    std::string name = ReadLinkText(base + "/exe");
    // The kernel appends these 10 characters when the program file was removed or replaced while
    // running; without the cut such a process would not be found by name.
    if (name.size() > 10 && name.compare(name.size() - 10, 10, " (deleted)") == 0) name.resize(name.size() - 10);
    if (!name.empty() && !pFullPaths) name = BaseName(name);
    if (name.empty()) {
      // Processes of other users and kernel threads: the kernel's own short name.
      std::ifstream comm(base + "/comm");
      std::getline(comm, name);
    }
    // A process that ends during the walk yields no name and is left out.
    if (!name.empty()) pResult.emplace_back(name, static_cast<uint32_t>(pid));
  }
  closedir(dir);
  return true;
}

bool TProcess::GetNameAndPIDList(TNameAndPIDList& pResult, const std::string& pProcessNameFilter) {
  bool ok = GetProcessList(pResult, false);
  // Apart from "*" the filter is a whole name compared ignoring case, not a mask; RunningCount is
  // the one that takes wildcards.
  if (pProcessNameFilter != "*")
    std::erase_if(pResult, [&](const auto& item) { return !SameText(item.first, pProcessNameFilter); });
  return ok;
}

uint32_t TProcess::GetPID(const std::string& pProcessName) {
  TNameAndPIDList list;
  // A name with a slash is compared with full paths, others with the file name alone. The first
  // match in the order of /proc wins, and 0xFFFFFFFF stands for none.
  GetProcessList(list, pProcessName.find('/') != std::string::npos);
  for (const auto& [name, pid] : list)
    if (SameText(name, pProcessName)) return pid;
  return 0xFFFFFFFF;
}

std::string TProcess::GetFileName(uint32_t pProcessID) {
  std::string exe = ReadLinkText("/proc/" + std::to_string(pProcessID) + "/exe");
  if (!exe.empty()) return BaseName(exe);
  std::ifstream comm("/proc/" + std::to_string(pProcessID) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

int TProcess::RunningCount(const std::string& pProcessName) {
  TNameAndPIDList list;
  GetProcessList(list, false);
  int count = 0;
  for (const auto& item : list)
    if (MatchesWildcardSpec(item.first, pProcessName)) ++count;
  return count;
}

bool TProcess::IsRunning(const std::string& pProcessName) {
  uint32_t pid = GetPID(pProcessName);
  return pid != 0xFFFFFFFF && IsRunningByProcessID(pid);
}

bool TProcess::IsRunningByProcessID(uint32_t pProcessID) {
  // Converted to pid_t, larger values would turn negative, and kill gives 0 and negative numbers a
  // meaning of their own: whole groups of processes.
  if (pProcessID == 0 || pProcessID > static_cast<uint32_t>(INT_MAX)) return false;
  if (kill(static_cast<pid_t>(pProcessID), 0) != 0 && errno == ESRCH) return false;
  // An exited child that nobody collected yet is no longer running.
  std::ifstream stat("/proc/" + std::to_string(pProcessID) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // The line has the form "42 (a b) Z ...". The name may itself contain parentheses, so the last
  // ")" is sought; the state letter stands two places after it.
  size_t paren = text.rfind(')');
  return !(paren != std::string::npos && paren + 2 < text.size() && text[paren + 2] == 'Z');
}

uint32_t TProcess::TerminateByID(uint32_t pProcessID) {
  // Essential before a SIGKILL: 0 would reach this program's own process group, and 0xFFFFFFFF
  // becomes -1, which addresses every process the user may signal.
  if (pProcessID == 0 || pProcessID > static_cast<uint32_t>(INT_MAX)) return 87;
  pid_t pid = static_cast<pid_t>(pProcessID);
  if (kill(pid, SIGKILL) != 0) return Win32ErrorFromErrno(errno);
  // Works for processes that are not our children as well, since WaitForTermination then polls
  // until the pid is gone.
  return WaitForTermination(pid, kInfinite, 5000) == TWaitResult::wrSignaled ? 0 : 1;
}

uint32_t TProcess::Terminate(const std::string& pProcessName) {
  uint32_t pid = GetPID(pProcessName);
  if (pid == 0xFFFFFFFF) return 87;
  return TerminateByID(pid);
}

namespace {

std::string ProcessName(pid_t pPid) {
  std::ifstream comm("/proc/" + std::to_string(pPid) + "/comm");
  std::string name;
  std::getline(comm, name);
  return name;
}

} // namespace

TElevatedStart TProcess::StartElevated(const std::string& pProgram, const std::vector<std::string>& pParameters,
                                       const std::string& pWorkingFolder, const std::function<void()>& pWhileWaiting,
                                       uint32_t pTimeout) {
  static const std::string kTool = "pkexec";
  std::vector<std::string> parameters{pProgram};
  parameters.insert(parameters.end(), pParameters.begin(), pParameters.end());
  TStarter starter;
  {
    std::lock_guard g(gProcessLock);
    starter = Starter();
  }
  if (starter) {
    std::vector<std::string> argv{kTool};
    argv.insert(argv.end(), parameters.begin(), parameters.end());
    return starter(argv, false, pWorkingFolder) ? TElevatedStart::esStarted : TElevatedStart::esFailed;
  }
  // Checked up front, because Start() would throw for a missing tool where this method reports
  // esFailed.
  if (FindProgram(kTool).empty()) return TElevatedStart::esFailed;
  TProcess process(kTool, parameters);
  process.UseShellExecute = false;
  process.WorkingDirectory = pWorkingFolder;
  // The tool's process bears its name until it hands over to the program (its exec keeps the
  // process and changes the name). Right after the spawn the new process may still show this
  // program's name for a moment, so a change counts only once the tool's name was seen, or when
  // the tool never showed it within 2 s.
  if (!process.Start() || process.Handle() <= 0) return TElevatedStart::esFailed;
  const pid_t pid = process.Handle();
  const uint64_t start = TSystem::TickCount();
  bool toolSeen = false;
  while (true) {
    uint32_t code = kNoExitCode;
    // A timeout of 0 only probes. Once the child is collected, the handle is cleared so that the
    // destructor does not wait for a pid that may belong to another process by then.
    if (WaitForTermination(pid, 0, 0, &code) == TWaitResult::wrSignaled) {
      process.fHandle = -1;
      process.fExitCode = code;
      TDebug::Log("The start with root rights ended with " + std::to_string(code));
      // pkexec's own codes: the question was dismissed, or the authorisation failed.
      if (code == 126) return TElevatedStart::esRefused;
      if (code == 127) return TElevatedStart::esNotAuthorized;
      // A program that has already finished with 0 counts as started.
      return code == 0 ? TElevatedStart::esStarted : TElevatedStart::esFailed;
    }
    const std::string name = ProcessName(pid);
    const uint64_t elapsed = TSystem::TickCount() - start;
    if (name == kTool)
      toolSeen = true;
    else if (!name.empty() && (toolSeen || elapsed >= 2000))
      return TElevatedStart::esStarted;
    // The tool is not ended here; its question can remain open after esNoAnswer.
    if (elapsed >= pTimeout) return TElevatedStart::esNoAnswer;
    // Until the tool's name shows up the loop polls each millisecond, so that a short appearance
    // is not missed. After that it slows to 20 ms and lets pWhileWaiting run between the polls.
    if (!toolSeen) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      continue;
    }
    if (pWhileWaiting) pWhileWaiting();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

// An empty function brings back real starts. The member Start() does not consult the starter.
void TProcess::SetStarter(TStarter pStarter) {
  std::lock_guard g(gProcessLock);
  Starter() = std::move(pStarter);
}

bool TExecute::StartSelf(const std::vector<std::string>& pParameters) {
  TProcess p(TSystem::GetExecutingFile(), pParameters);
  // Runs the executable itself; the file is not routed through RouteOf.
  p.UseShellExecute = false;
  return p.Start();
}

} // namespace kiv
