// An smbd of the test's own on 127.0.0.1 and a free unprivileged port, with its configuration,
// state and shares in a temporary folder; guests may read the shares. Stopped with everything it
// started when the object goes.
#pragma once

#include "testsupport/Kiv.Test.LoopbackServer.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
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

// Shares that only one account may read: the Unix account that runs the test, signing in with
// the password given here.
struct TSmbAccount {
  std::string Password;
  std::vector<std::pair<std::string, std::string>> Shares;
  // Filled by the server: the account's name.
  std::string User;
  // The account may write into its shares.
  bool Writable = false;
};

class TSmbServer {
public:
  // pShares: share name and the folder below the temporary folder it exposes.
  explicit TSmbServer(std::vector<std::pair<std::string, std::string>> pShares,
                      std::optional<TSmbAccount> pAccount = {})
      : fAccount(std::move(pAccount)) {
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
    if (fAccount) {
      const passwd* account = getpwuid(geteuid());
      fAccount->User = account ? account->pw_name : "";
      for (const auto& [name, folder] : fAccount->Shares) {
        std::filesystem::create_directories(fRoot + "/" + folder);
        chmod((fRoot + "/" + folder).c_str(), 0755);
        conf << "[" << name << "]\n  path = " << fRoot << "/" << folder
             << "\n  read only = " << (fAccount->Writable ? "no" : "yes") << "\n  guest ok = no\n"
             << "  valid users = " << fAccount->User << "\n";
      }
    }
    conf.close();
    if (fAccount && !AddAccount(*fAccount)) {
      fSkipReason = "pdbedit could not add the test's account (package samba)";
      return;
    }
    // A temporary folder the guest account may write in, whatever the test's TMPDIR allows.
    std::filesystem::create_directories(fRoot + "/tmp");
    chmod((fRoot + "/tmp").c_str(), 01777);
    loopback_test::TServerOptions options;
    options.Environment = {"TMPDIR=" + fRoot + "/tmp"};
    fServer.Start(
        {smbd, "--foreground", "--no-process-group", "-s", fRoot + "/smb.conf", "-l", fRoot + "/log", "-d", "0"},
        options);
    if (!fServer.WaitUntilListening(fPort)) fSkipReason = "smbd did not start";
  }
  ~TSmbServer() { fServer.Stop(); }
  TSmbServer(const TSmbServer&) = delete;
  TSmbServer& operator=(const TSmbServer&) = delete;

  const std::string& SkipReason() const { return fSkipReason; }
  // The account of the shares that want one; none unless given.
  const TSmbAccount& Account() const { return *fAccount; }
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
  // pdbedit reads the new password twice from its standard input.
  bool AddAccount(const TSmbAccount& pAccount) const {
    if (pAccount.User.empty()) return false;
    int input[2];
    if (pipe(input) != 0) return false;
    const pid_t pid = fork();
    if (pid == 0) {
      dup2(input[0], 0);
      close(input[0]);
      close(input[1]);
      // The account's details are of no interest to the test's output.
      const int quiet = open("/dev/null", O_WRONLY);
      if (quiet >= 0) dup2(quiet, 1);
      std::vector<std::string> args = {"pdbedit", "-s", fRoot + "/smb.conf", "-a", "-t", "-u", pAccount.User};
      std::vector<char*> argv;
      for (std::string& a : args) argv.push_back(a.data());
      argv.push_back(nullptr);
      execvp(argv[0], argv.data());
      _exit(127);
    }
    close(input[0]);
    const std::string answer = pAccount.Password + "\n" + pAccount.Password + "\n";
    const bool written = write(input[1], answer.data(), answer.size()) == static_cast<ssize_t>(answer.size());
    close(input[1]);
    int status = 0;
    return written && pid > 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  // In /tmp, whatever TMPDIR says: the guest account must reach the shares.
  test::TTempDir fFolder{"kiv-smb", "/tmp"};
  std::string fRoot;
  std::string fSkipReason;
  std::optional<TSmbAccount> fAccount;
  uint16_t fPort = 0;
  loopback_test::TServerProcess fServer;
};

} // namespace kiv::smb_test
