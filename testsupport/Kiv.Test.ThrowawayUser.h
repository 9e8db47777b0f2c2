// An account made for one test (root only) with a home folder and a password, removed with its
// home and its crontab when the object goes, also when an assertion ends the test early.
#pragma once

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>

namespace kiv::test {

class TThrowawayUser {
public:
  // Empty Name() when not root or when the account could not be made; Why() says which.
  TThrowawayUser(const std::string& pPrefix, const std::string& pPassword) {
    if (::geteuid() != 0) {
      fWhy = "making a throwaway user needs root";
      return;
    }
    const std::string name = pPrefix + std::to_string(::getpid() % 100000);
    if (Run("useradd -m -s /bin/sh " + name) != 0 || Run("echo '" + name + ":" + pPassword + "' | chpasswd") != 0) {
      Run("userdel -r " + name);
      fWhy = "useradd or chpasswd failed";
      return;
    }
    fName = name;
    if (const passwd* account = ::getpwnam(name.c_str())) {
      fHome = account->pw_dir;
      fUid = account->pw_uid;
      fGid = account->pw_gid;
    }
  }
  ~TThrowawayUser() {
    if (fName.empty()) return;
    Run("crontab -r -u " + fName);
    Run("userdel -r -f " + fName);
  }
  TThrowawayUser(const TThrowawayUser&) = delete;
  TThrowawayUser& operator=(const TThrowawayUser&) = delete;

  const std::string& Name() const { return fName; }
  const std::string& Home() const { return fHome; }
  const std::string& Why() const { return fWhy; }
  uid_t Uid() const { return fUid; }
  gid_t Gid() const { return fGid; }

  static int Run(const std::string& pCommand) { return std::system((pCommand + " >/dev/null 2>&1").c_str()); }

private:
  std::string fName, fHome, fWhy;
  uid_t fUid = 0;
  gid_t fGid = 0;
};

} // namespace kiv::test
