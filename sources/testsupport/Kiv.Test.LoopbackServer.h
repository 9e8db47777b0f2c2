// Helpers of the tests that start a server of their own on loopback: a free port, a readiness
// probe, and a server process in a process group of its own (servers such as smbd signal their
// whole group when they stop), ended by its process id.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <thread>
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

// 0 when the program cannot be started.
inline pid_t Spawn(std::vector<std::string> pArgs) {
  std::vector<char*> argv;
  for (std::string& a : pArgs) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, 0);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, &attributes, argv.data(), environ) != 0) pid = 0;
  posix_spawnattr_destroy(&attributes);
  return pid;
}

// Waits up to 10 s until the server listens; false (and pPid 0) when it ended or never listened.
inline bool WaitUntilListening(pid_t& pPid, uint16_t pPort) {
  for (int i = 0; i < 200 && pPid > 0 && !Accepts(pPort); ++i) {
    int status = 0;
    if (waitpid(pPid, &status, WNOHANG) == pPid) pPid = 0;
    else std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return pPid > 0 && Accepts(pPort);
}

// SIGTERM, then SIGKILL after 5 s.
inline void Stop(pid_t pPid) {
  if (pPid <= 0) return;
  kill(pPid, SIGTERM);
  int status = 0;
  for (int i = 0; i < 100 && waitpid(pPid, &status, WNOHANG) == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  if (waitpid(pPid, &status, WNOHANG) == 0) {
    kill(pPid, SIGKILL);
    waitpid(pPid, &status, 0);
  }
}

} // namespace kiv::loopback_test
