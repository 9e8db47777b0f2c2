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
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdint>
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
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    if (pOptions.OwnGroup) {
      posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
      posix_spawnattr_setpgroup(&attributes, 0);
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (!pOptions.StandardOutput.empty())
      posix_spawn_file_actions_addopen(&actions, 1, pOptions.StandardOutput.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (!pOptions.StandardError.empty())
      posix_spawn_file_actions_addopen(&actions, 2, pOptions.StandardError.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    pid_t pid = 0;
    if (posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), env.data()) != 0) pid = 0;
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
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
