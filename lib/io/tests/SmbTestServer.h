// A real SMB server (Samba's smbd) on loopback for a test: a configuration of its own in a
// temporary folder, a free port, the shares the test names. Needs smbd and root.
#pragma once

#include "lib/io/Kiv.Network.h"
#include "testsupport/Kiv.Test.LoopbackServer.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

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
    fRoot = fFolder.Path();
    std::filesystem::permissions(fRoot, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                            std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                            std::filesystem::perms::others_exec);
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
    // The helpers smbd starts on demand end with it (see TServerProcess). Its temporary folder is
    // one the guest account may write in, whatever the test's TMPDIR allows.
    std::filesystem::create_directories(fRoot / "tmp");
    std::filesystem::permissions(fRoot / "tmp", std::filesystem::perms::all | std::filesystem::perms::sticky_bit);
    loopback_test::TServerOptions options;
    options.Environment = {"TMPDIR=" + (fRoot / "tmp").string()};
    fServer.Start({"smbd", "--foreground", "--no-process-group", "-s", config}, options);
    // smbd starts its helpers before it listens: on a busy machine that took longer than 5 s.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline && fServer.Running() && !Listening())
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  ~TSmbServer() { fServer.Stop(); }
  TSmbServer(const TSmbServer&) = delete;
  TSmbServer& operator=(const TSmbServer&) = delete;

  int Port() const { return fPort; }

  // smbd hands the share list to an RPC helper it starts on the first call; on a loaded machine
  // that call can find the pipe closed while the helper comes up. Ready once a listing answers.
  bool SharesAnswer() {
    auto service = Make<TSmbNetworkManagement>(fPort);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    std::vector<TShareInfo1> shares;
    while (fServer.Running() && service->NetShareEnum("127.0.0.1", shares) != NERR_Success) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return fServer.Running();
  }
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
  // In /tmp, whatever TMPDIR says: the guest account must reach it.
  test::TTempDir fFolder{"kiv-smbd", "/tmp"};
  std::filesystem::path fRoot;
  int fPort = 0;
  loopback_test::TServerProcess fServer;
};

} // namespace kiv::smbtest
