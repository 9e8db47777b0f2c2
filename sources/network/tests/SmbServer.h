// An smbd of the test's own on 127.0.0.1 and a free unprivileged port, with its configuration,
// state and shares in a temporary folder; guests may read the shares. Stopped (by its process id)
// when the object goes.
#pragma once

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace kiv::smb_test {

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

inline std::string FindSmbd() {
  for (const char* candidate : {"/usr/sbin/smbd", "/usr/local/sbin/smbd"})
    if (access(candidate, X_OK) == 0) return candidate;
  return {};
}

class TSmbServer {
public:
  // pShares: share name and the folder below the temporary folder it exposes.
  explicit TSmbServer(std::vector<std::pair<std::string, std::string>> pShares) {
    std::string smbd = FindSmbd();
    if (smbd.empty()) {
      fSkipReason = "smbd is not installed (package samba; scripts/setup-deps installs it)";
      return;
    }
    char pattern[] = "/tmp/kiv-smb-XXXXXX";
    if (!mkdtemp(pattern)) {
      fSkipReason = "no temporary folder";
      return;
    }
    fRoot = pattern;
    chmod(fRoot.c_str(), 0755);
    for (const char* dir : {"private", "lock", "state", "cache", "pid", "ncalrpc", "log"})
      std::filesystem::create_directories(fRoot + "/" + dir);
    fPort = FreeLoopbackPort();
    std::ofstream conf(fRoot + "/smb.conf");
    conf << "[global]\n  server role = standalone server\n  smb ports = " << fPort
         << "\n  interfaces = 127.0.0.1\n  bind interfaces only = yes\n  disable netbios = yes\n"
         << "  private dir = " << fRoot << "/private\n  lock directory = " << fRoot << "/lock\n"
         << "  state directory = " << fRoot << "/state\n  cache directory = " << fRoot << "/cache\n"
         << "  pid directory = " << fRoot << "/pid\n  ncalrpc dir = " << fRoot << "/ncalrpc\n"
         << "  log file = " << fRoot << "/log/log.%m\n  passdb backend = tdbsam:" << fRoot << "/private/passdb.tdb\n"
         << "  map to guest = Bad User\n  guest account = nobody\n  load printers = no\n  printing = bsd\n"
         << "  printcap name = /dev/null\n  disable spoolss = yes\n";
    for (const auto& [name, folder] : pShares) {
      std::filesystem::create_directories(fRoot + "/" + folder);
      chmod((fRoot + "/" + folder).c_str(), 0755);
      conf << "[" << name << "]\n  path = " << fRoot << "/" << folder << "\n  read only = yes\n  guest ok = yes\n";
    }
    conf.close();
    std::string config = fRoot + "/smb.conf";
    std::vector<std::string> args = {smbd, "--foreground", "--no-process-group", "-s", config, "-d", "0"};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // smbd signals its whole process group when it stops: it gets a group of its own.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    int spawned = posix_spawn(&fPid, smbd.c_str(), nullptr, &attributes, argv.data(), environ);
    posix_spawnattr_destroy(&attributes);
    if (spawned != 0) {
      fPid = 0;
      fSkipReason = "smbd could not be started";
      return;
    }
    for (int i = 0; i < 200 && !Accepts(fPort); ++i) {
      int status = 0;
      if (waitpid(fPid, &status, WNOHANG) == fPid) {
        fPid = 0;
        fSkipReason = "smbd ended at start (it needs to run as root here)";
        return;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    if (!Accepts(fPort)) fSkipReason = "smbd did not open its port";
  }
  ~TSmbServer() {
    if (fPid > 0) {
      kill(fPid, SIGTERM);
      int status = 0;
      for (int i = 0; i < 100 && waitpid(fPid, &status, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      if (waitpid(fPid, &status, WNOHANG) == 0) {
        kill(fPid, SIGKILL);
        waitpid(fPid, &status, 0);
      }
    }
    if (!fRoot.empty()) std::filesystem::remove_all(fRoot);
  }
  TSmbServer(const TSmbServer&) = delete;
  TSmbServer& operator=(const TSmbServer&) = delete;

  const std::string& SkipReason() const { return fSkipReason; }
  uint16_t Port() const { return fPort; }
  std::string At(const std::string& pRelative) const { return fRoot + "/" + pRelative; }
  void Dir(const std::string& pRelative) const {
    std::filesystem::create_directories(At(pRelative));
    chmod(At(pRelative).c_str(), 0755);
  }
  void File(const std::string& pRelative, size_t pBytes) const {
    std::ofstream(At(pRelative), std::ios::binary) << std::string(pBytes, 'k');
    chmod(At(pRelative).c_str(), 0644);
  }

private:
  std::string fRoot;
  std::string fSkipReason;
  uint16_t fPort = 0;
  pid_t fPid = 0;
};

} // namespace kiv::smb_test
