// Helpers of the tests that start a server of their own on loopback: a free port, a readiness
// probe, and the server process with everything it starts. Servers start helpers that leave their
// process group or session (Samba's RPC helpers do), so a server is known by a mark in the
// environment that all its descendants inherit, and the test process adopts the orphans among
// them instead of init; stopping the server ends every process that bears its mark.
#pragma once

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace kiv::loopback_test {

inline uint16_t FreeLoopbackPort() {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(s, reinterpret_cast<sockaddr*>(&address), &length);
  close(s);
  return ntohs(address.sin_port);
}

inline bool Accepts(uint16_t pPort) {
  int s = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(pPort);
  bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(s);
  return ok;
}

struct TServerOptions {
  // A process group of its own (servers such as smbd signal their whole group when they stop).
  bool OwnGroup = true;
  // Files for the standard streams; empty leaves the test's own.
  std::string StandardOutput, StandardError;
  // "NAME=value" entries that replace the test's own.
  std::vector<std::string> Environment;
};

// A server (or a tool it needs) started by a test; Stop, and the destructor, end it and all of
// its descendants.
class TServerProcess {
public:
  using TOptions = TServerOptions;

  TServerProcess() = default;
  explicit TServerProcess(std::vector<std::string> pArgs, TOptions pOptions = {}) { Start(std::move(pArgs), std::move(pOptions)); }
  ~TServerProcess() { Stop(); }
  TServerProcess(const TServerProcess&) = delete;
  TServerProcess& operator=(const TServerProcess&) = delete;

  // pArgs[0] is found along PATH when it has no "/". False when it cannot be started.
  bool Start(std::vector<std::string> pArgs, TOptions pOptions = {}) {
    Stop();
    AdoptOrphans();
    static std::atomic<int> sCount{0};
    fMark = "KIV_TEST_SERVER=" + std::to_string(getpid()) + "." + std::to_string(++sCount);
    std::vector<char*> argv;
    for (std::string& a : pArgs) argv.push_back(a.data());
    argv.push_back(nullptr);
    std::vector<char*> env;
    auto replaced = [&](const char* pEntry) {
      const char* equals = std::strchr(pEntry, '=');
      const size_t length = equals ? static_cast<size_t>(equals - pEntry) + 1 : std::strlen(pEntry);
      if (std::strncmp(pEntry, "KIV_TEST_SERVER=", 16) == 0) return true;
      for (const std::string& entry : pOptions.Environment)
        if (entry.compare(0, length, pEntry, length) == 0) return true;
      return false;
    };
    for (char** e = environ; *e; ++e)
      if (!replaced(*e)) env.push_back(*e);
    for (std::string& entry : pOptions.Environment) env.push_back(entry.data());
    env.push_back(fMark.data());
    env.push_back(nullptr);
    // fork and exec rather than posix_spawn: only the child itself can ask to be ended with the
    // test process, which a test ended by a signal cannot stop any more. The signal comes when the
    // thread that started the server ends, so servers are started on the test's main thread.
    const std::string program = FindProgram(argv[0]);
    const int outFlags = O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC;
    const char* output = pOptions.StandardOutput.empty() ? nullptr : pOptions.StandardOutput.c_str();
    const char* error = pOptions.StandardError.empty() ? nullptr : pOptions.StandardError.c_str();
    const bool ownGroup = pOptions.OwnGroup;
    const pid_t parent = getpid();
    // Carries errno when the exec fails; closes unread once the exec succeeds.
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return false;
    pid_t pid = fork();
    if (pid == 0) {
      // Only async-signal-safe calls between fork and exec: the test process has threads.
      if (ownGroup) setpgid(0, 0);
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      int failure = 0;
      if (getppid() != parent) failure = ESRCH;
      for (auto [fd, path] : {std::pair{1, output}, std::pair{2, error}}) {
        if (failure || !path) continue;
        const int opened = ::open(path, outFlags, 0600);
        if (opened < 0 || dup2(opened, fd) < 0) failure = errno;
        if (opened >= 0) ::close(opened);
      }
      if (!failure) {
        execve(program.c_str(), argv.data(), env.data());
        failure = errno;
      }
      [[maybe_unused]] ssize_t written = ::write(report[1], &failure, sizeof failure);
      _exit(127);
    }
    ::close(report[1]);
    if (pid > 0) {
      int failure = 0;
      ssize_t got;
      while ((got = ::read(report[0], &failure, sizeof failure)) < 0 && errno == EINTR) {
      }
      if (got > 0) {
        while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
        }
        pid = 0;
      }
    } else {
      pid = 0;
    }
    ::close(report[0]);
    fPid = pid;
    fOwnGroup = pOptions.OwnGroup;
    fStatus = -1;
    return fPid > 0;
  }

  pid_t Pid() const { return fPid; }
  // False once the server has ended (it is then collected).
  bool Running() {
    if (fPid <= 0 || fStatus >= 0) return false;
    int status = 0;
    if (waitpid(fPid, &status, WNOHANG) == fPid) fStatus = status;
    return fStatus < 0;
  }
  // Waits for the end of a tool; its wait status, or -1 when it did not start.
  int WaitForExit() {
    if (fPid <= 0) return -1;
    if (fStatus < 0) {
      int status = 0;
      while (waitpid(fPid, &status, 0) < 0 && errno == EINTR) {
      }
      fStatus = status;
    }
    return fStatus;
  }
  // True when the tool ran and exited with 0.
  bool Succeeded() {
    int status = WaitForExit();
    return status >= 0 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }
  // Waits up to 10 s until the server listens; false when it ended or never listened.
  bool WaitUntilListening(uint16_t pPort) {
    for (int i = 0; i < 200 && Running() && !Accepts(pPort); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
    return Running() && Accepts(pPort);
  }

  // SIGTERM to the server (and its group), SIGKILL after 5 s, then every process that bears its
  // mark, wherever it has gone, until none is left.
  void Stop() {
    if (fMark.empty()) return;
    if (Running()) {
      kill(fOwnGroup ? -fPid : fPid, SIGTERM);
      for (int i = 0; i < 100 && Running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (Running()) {
        kill(fOwnGroup ? -fPid : fPid, SIGKILL);
        WaitForExit();
      }
    }
    std::set<pid_t> seen;
    for (int round = 0; round < 250; ++round) {
      std::set<pid_t> family = Family();
      for (pid_t pid : family) {
        seen.insert(pid);
        kill(pid, round == 0 ? SIGTERM : SIGKILL);
      }
      // Those the test process adopted are its to collect.
      for (pid_t pid : seen) waitpid(pid, nullptr, WNOHANG);
      if (family.empty()) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    fMark.clear();
    fPid = 0;
  }

private:
  // pProgram along PATH when it has no "/", as posix_spawnp and execvp find it; resolved before
  // fork, where the child may not allocate.
  static std::string FindProgram(const std::string& pProgram) {
    if (pProgram.find('/') != std::string::npos) return pProgram;
    const char* path = std::getenv("PATH");
    std::string folders = path ? path : "/usr/local/bin:/usr/bin:/bin";
    for (size_t start = 0; start <= folders.size();) {
      size_t end = folders.find(':', start);
      if (end == std::string::npos) end = folders.size();
      const std::string folder = end > start ? folders.substr(start, end - start) : ".";
      const std::string candidate = folder + "/" + pProgram;
      if (::access(candidate.c_str(), X_OK) == 0) return candidate;
      start = end + 1;
    }
    return pProgram;
  }

  // The test process becomes the parent of every orphan below it, so that no helper a server
  // leaves behind goes to init, out of the test's reach.
  static void AdoptOrphans() {
    static const bool sDone = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    (void)sDone;
  }

  // A process may end while its files are read: what could be read, without the stream's throw
  // on a failed read (ESRCH).
  static std::string ReadProcFile(const std::filesystem::path& pPath) {
    std::string text;
    const int fd = ::open(pPath.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return text;
    char buffer[4096];
    for (ssize_t got; (got = ::read(fd, buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<size_t>(got));
    ::close(fd);
    return text;
  }

  // The live processes that bear the mark, and the descendants of the server.
  std::set<pid_t> Family() const {
    std::set<pid_t> family;
    std::map<pid_t, pid_t> parents;
    std::error_code ec;
    for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
      const std::string name = it->path().filename().string();
      if (name.empty() || name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = static_cast<pid_t>(std::stol(name));
      if (pid == getpid()) continue;
      const std::string line = ReadProcFile(it->path() / "stat");
      const size_t close = line.rfind(')');
      if (close == std::string::npos || close + 4 >= line.size()) continue;
      const char state = line[close + 2];
      const pid_t parent = static_cast<pid_t>(std::atol(line.c_str() + close + 4));
      // A zombie is ended already; its parent, or the test process, collects it.
      if (state == 'Z' || state == 'X') continue;
      parents[pid] = parent;
      const std::string entries = ReadProcFile(it->path() / "environ");
      for (size_t start = 0; start < entries.size();) {
        size_t end = entries.find('\0', start);
        if (end == std::string::npos) end = entries.size();
        if (entries.compare(start, end - start, fMark) == 0) {
          family.insert(pid);
          break;
        }
        start = end + 1;
      }
    }
    // A descendant that cleared its environment is still found through its parents.
    for (bool grew = true; grew;) {
      grew = false;
      for (const auto& [pid, parent] : parents)
        if (!family.count(pid) && (family.count(parent) || (parent == fPid && fStatus < 0))) grew = family.insert(pid).second || grew;
    }
    return family;
  }

  std::string fMark;
  pid_t fPid = 0;
  bool fOwnGroup = true;
  int fStatus = -1;
};

} // namespace kiv::loopback_test
