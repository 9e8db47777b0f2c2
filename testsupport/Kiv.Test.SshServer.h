// An sshd of the test's own on 127.0.0.1 and a free port, with a host key made by ssh-keygen in a
// temporary folder, for a throwaway account with a password (root only). Stopped with everything
// it started when the object goes.
#pragma once

#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.CommandLine.h"
#include "sources/remote/Kiv.RemoteStorage.LoginHelper.h"
#include "testsupport/Kiv.Test.LoopbackServer.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "testsupport/Kiv.Test.ThrowawayUser.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

namespace kiv::ssh_test {

// Names a shell would mangle unless each is passed as it is.
inline const std::vector<std::string>& OddNames() {
  static const std::vector<std::string> names = {"quote\"d",       "$x",   "with blank", "new\nline", "-lead",
                                                 "back\\123slash", "it's", ".hidden",    "star*",     "per%20cent"};
  return names;
}

// A run without a window and without switches, whose logins of this run start empty.
class TNoWindowScope {
public:
  TNoWindowScope() : fWasNoGUI(GetNoGUIFlag()) {
    SetNoGUIFlag(true);
    TCommandLine::SetArguments({"vastmere"});
    TUserLoginHelper::GetTempLogins()->Clear();
  }
  ~TNoWindowScope() {
    TCommandLine::SetArguments({});
    SetNoGUIFlag(fWasNoGUI);
  }
  TNoWindowScope(const TNoWindowScope&) = delete;
  TNoWindowScope& operator=(const TNoWindowScope&) = delete;

private:
  bool fWasNoGUI;
};

struct TSshServerOptions {
  bool Sftp = true;
  bool Password = true;
  bool KeyboardInteractive = true;
  // The account's login shell.
  std::string Shell = "/bin/sh";
  // Folders the account's commands find their programs in, before the usual ones; empty: sshd's.
  std::string PathPrefix;
  // Servers of one test binary that run at the same time need accounts of their own.
  std::string UserPrefix = "kivssh";
};

class TSshServer {
public:
  static constexpr const char* kPassword = "Ssh-test-Pw 1";

  explicit TSshServer(TSshServerOptions pOptions = {}) : fOptions(std::move(pOptions)) {
    if (::geteuid() != 0) {
      fSkip = "the sshd of the tests runs as root";
      return;
    }
    if (::access("/usr/sbin/sshd", X_OK) != 0 || ::access("/usr/bin/ssh-keygen", X_OK) != 0) {
      fSkip = "sshd or ssh-keygen is missing (scripts/setup-deps installs openssh-server)";
      return;
    }
    fUser = std::make_unique<test::TThrowawayUser>(fOptions.UserPrefix, kPassword);
    if (fUser->Name().empty()) {
      fSkip = fUser->Why();
      return;
    }
    if (Run("usermod -s " + fOptions.Shell + " " + fUser->Name()) != 0) {
      fSkip = "the login shell " + fOptions.Shell + " could not be set";
      return;
    }
    if (!fOptions.PathPrefix.empty()) {
      const std::string folder = Home() + "/.ssh";
      Run("mkdir -p '" + folder + "'");
      std::ofstream(folder + "/environment") << "PATH=" << fOptions.PathPrefix << ":/usr/local/bin:/usr/bin:/bin\n";
      Run("chown -R " + User() + " '" + folder + "'");
    }
    ::mkdir("/run/sshd", 0755);
    fPort = loopback_test::FreeLoopbackPort();
    if (!NewHostKey() || !Start()) fSkip = "sshd did not start: " + Log();
  }
  ~TSshServer() { fServer.Stop(); }
  TSshServer(const TSshServer&) = delete;
  TSshServer& operator=(const TSshServer&) = delete;

  const std::string& SkipReason() const { return fSkip; }
  uint16_t Port() const { return fPort; }
  const std::string& User() const { return fUser->Name(); }
  const std::string& Home() const { return fUser->Home(); }
  uid_t Uid() const { return fUser->Uid(); }
  gid_t Gid() const { return fUser->Gid(); }
  std::string Folder() const { return fFolder.Path(); }
  // "ssh://user[:password]@127.0.0.1:port" followed by pPath.
  std::string Url(const std::string& pPath, bool pWithPassword = true) const {
    return "ssh://" + User() + (pWithPassword ? ":Ssh-test-Pw%201" : "") + "@127.0.0.1:" + std::to_string(fPort) +
           pPath;
  }
  // The line of a known_hosts file naming this server's key.
  std::string KnownHostsLine() const {
    std::ifstream in(fFolder.Path() + "/host_key.pub");
    std::string type, key;
    in >> type >> key;
    return "[127.0.0.1]:" + std::to_string(fPort) + " " + type + " " + key + "\n";
  }
  // A key the account signs in with; its private half is written to pPrivateKey (no passphrase).
  bool AuthorizeNewKey(const std::string& pPrivateKey) {
    ::unlink(pPrivateKey.c_str());
    ::unlink((pPrivateKey + ".pub").c_str());
    if (Run("ssh-keygen -q -t ed25519 -N '' -f '" + pPrivateKey + "'") != 0) return false;
    // sshd reads it as the account.
    const std::string folder = Home() + "/.ssh";
    return Run("mkdir -p '" + folder + "' && cp '" + pPrivateKey + ".pub' '" + folder +
               "/authorized_keys' && chown -R " + User() + " '" + folder + "'") == 0;
  }
  // The host gets a new key, as after a reinstall.
  bool RegenerateHostKey() {
    fServer.Stop();
    return NewHostKey() && Start();
  }
  std::string Log() const {
    std::ifstream in(fFolder.Path() + "/sshd.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }

  static int Run(const std::string& pCommand) { return test::TThrowawayUser::Run(pCommand); }

private:
  bool NewHostKey() {
    const std::string key = fFolder.Path() + "/host_key";
    ::unlink(key.c_str());
    ::unlink((key + ".pub").c_str());
    return Run("ssh-keygen -q -t ed25519 -N '' -f '" + key + "'") == 0;
  }
  bool Start() {
    const std::string folder = fFolder.Path();
    {
      std::ofstream config(folder + "/sshd_config");
      config << "Port " << fPort << "\nListenAddress 127.0.0.1\nHostKey " << folder << "/host_key\n"
             << "PidFile " << folder << "/sshd.pid\nAuthorizedKeysFile .ssh/authorized_keys\n"
             << "PasswordAuthentication " << (fOptions.Password ? "yes" : "no") << "\n"
             << "KbdInteractiveAuthentication " << (fOptions.KeyboardInteractive ? "yes" : "no") << "\n"
             << "UsePAM " << (fOptions.KeyboardInteractive ? "yes" : "no") << "\n"
             << "PermitRootLogin no\nStrictModes no\nAllowUsers " << User() << "\nLogLevel ERROR\n"
             << "MaxStartups 100\nPrintMotd no\n";
      if (fOptions.Sftp) config << "Subsystem sftp internal-sftp\n";
      if (!fOptions.PathPrefix.empty()) config << "PermitUserEnvironment yes\n";
    }
    if (!fServer.Start({"/usr/sbin/sshd", "-D", "-e", "-f", folder + "/sshd_config"},
                       {true, {}, folder + "/sshd.log", {}}))
      return false;
    return fServer.WaitUntilListening(fPort);
  }

  TSshServerOptions fOptions;
  std::string fSkip;
  std::unique_ptr<test::TThrowawayUser> fUser;
  test::TTempDir fFolder;
  loopback_test::TServerProcess fServer;
  uint16_t fPort = 0;
};

} // namespace kiv::ssh_test
