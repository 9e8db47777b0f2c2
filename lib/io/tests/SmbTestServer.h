// A real SMB server (Samba's smbd) on loopback for a test: a configuration of its own in a
// temporary folder, a free port, the shares the test names. Needs smbd and root.
#pragma once

#include "../../../sources/testsupport/Kiv.Test.LoopbackServer.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace kiv::smbtest {

struct TShare {
  std::string Name, Comment;
};

class TSmbServer {
public:
  // Empty when the server can run here, else why not.
  static std::string Unavailable() {
    if (geteuid() != 0) return "smbd needs root";
    for (const char* p : {"/usr/sbin/smbd", "/usr/bin/smbd"})
      if (access(p, X_OK) == 0) return {};
    return "smbd is not installed (package samba)";
  }

  explicit TSmbServer(const std::vector<TShare>& pShares) {
    fRoot = std::filesystem::temp_directory_path() / ("kiv-smbd-" + std::to_string(getpid()));
    std::filesystem::remove_all(fRoot);
    for (const char* d : {"private", "lock", "state", "cache", "pid", "log"}) std::filesystem::create_directories(fRoot / d);
    fPort = loopback_test::FreeLoopbackPort();
    std::ofstream conf(fRoot / "smb.conf");
    conf << "[global]\n  workgroup = KIVTEST\n  netbios name = KIVTESTSRV\n  server role = standalone server\n"
         << "  smb ports = " << fPort << "\n  interfaces = lo\n  bind interfaces only = yes\n"
         << "  map to guest = Bad User\n  load printers = no\n  disable spoolss = yes\n";
    for (const char* d : {"private", "lock", "state", "cache", "pid"})
      conf << "  " << (std::string(d) == "private" ? std::string("private dir") : std::string(d) + " directory") << " = " << (fRoot / d).string()
           << "\n";
    conf << "  log file = " << (fRoot / "log" / "smbd.log").string() << "\n";
    for (const TShare& share : pShares) {
      std::filesystem::create_directories(fRoot / "shares" / share.Name);
      conf << "[" << share.Name << "]\n  path = " << (fRoot / "shares" / share.Name).string() << "\n  comment = "
           << share.Comment << "\n  guest ok = yes\n  read only = yes\n";
    }
    conf.close();
    const std::string config = (fRoot / "smb.conf").string();
    std::vector<std::string> args = {"smbd", "--foreground", "--no-process-group", "-s", config};
    std::vector<char*> argv;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    // A process group of its own, so that the helpers smbd starts on demand end with it.
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    posix_spawnattr_setpgroup(&attributes, 0);
    if (posix_spawnp(&fPid, "smbd", nullptr, &attributes, argv.data(), environ) != 0) fPid = -1;
    posix_spawnattr_destroy(&attributes);
    for (int i = 0; i < 100 && fPid > 0 && !Listening(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~TSmbServer() {
    if (fPid > 0) {
      kill(-fPid, SIGTERM);
      for (int i = 0; i < 100 && waitpid(fPid, nullptr, WNOHANG) == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
      kill(-fPid, SIGKILL);
      waitpid(fPid, nullptr, WNOHANG);
      KillHelpers();
    }
    std::error_code ignored;
    std::filesystem::remove_all(fRoot, ignored);
  }
  TSmbServer(const TSmbServer&) = delete;
  TSmbServer& operator=(const TSmbServer&) = delete;

  int Port() const { return fPort; }
  bool Listening() const {
    int s = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(fPort));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bool ok = connect(s, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(s);
    return ok;
  }

private:
  // The RPC helpers smbd starts leave its process group; they are known by the configuration.
  void KillHelpers() const {
    const std::string config = (fRoot / "smb.conf").string();
    for (int signal : {SIGTERM, SIGKILL}) {
      for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string name = entry.path().filename().string();
        if (name.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream in(entry.path() / "cmdline", std::ios::binary);
        std::string line((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (line.find(config) != std::string::npos) kill(std::stoi(name), signal);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
  }

  std::filesystem::path fRoot;
  int fPort = 0;
  pid_t fPid = -1;
};

} // namespace kiv::smbtest
