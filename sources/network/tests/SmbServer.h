// An smbd of the test's own on 127.0.0.1 and a free unprivileged port, with its configuration,
// state and shares in a temporary folder; guests may read the shares. Stopped with everything it
// started when the object goes.
#pragma once

#include "testsupport/Kiv.Test.LoopbackServer.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace kiv::smb_test {

using loopback_test::FreeLoopbackPort;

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
    if (!fFolder.Valid()) {
      fSkipReason = "no temporary folder";
      return;
    }
    fRoot = fFolder.Path();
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
    // A temporary folder the guest account may write in, whatever the test's TMPDIR allows.
    std::filesystem::create_directories(fRoot + "/tmp");
    chmod((fRoot + "/tmp").c_str(), 01777);
    loopback_test::TServerOptions options;
    options.Environment = {"TMPDIR=" + fRoot + "/tmp"};
    fServer.Start({smbd, "--foreground", "--no-process-group", "-s", fRoot + "/smb.conf", "-l", fRoot + "/log", "-d", "0"},
                  options);
    if (!fServer.WaitUntilListening(fPort)) fSkipReason = "smbd did not start";
  }
  ~TSmbServer() { fServer.Stop(); }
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
  // In /tmp, whatever TMPDIR says: the guest account must reach the shares.
  test::TTempDir fFolder{"kiv-smb", "/tmp"};
  std::string fRoot;
  std::string fSkipReason;
  uint16_t fPort = 0;
  loopback_test::TServerProcess fServer;
};

} // namespace kiv::smb_test
