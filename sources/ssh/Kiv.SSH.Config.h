// The login of an SSH host as the program keeps it between runs: host, port, user name and the
// key file that signed in. The password is never part of what is kept; it lives only in the
// sealed store of the login helper, when the user chose to keep it there.
#pragma once

#include "lib/io/Kiv.Net.URL.h"

#include <cstdint>
#include <optional>
#include <string>

namespace kiv {

class TSSHLoginInformation {
public:
  TSSHLoginInformation() = default;
  TSSHLoginInformation(const TURL& pURL, bool pIgnorePassword) { Assign(pURL, pIgnorePassword); }

  void Assign(const TURL& pURL, bool pIgnorePassword);
  void Assign(const TSSHLoginInformation& pValue, bool pIgnorePassword);
  // No server, port 22, no user name and no password.
  bool IsEmpty() const;
  // Host and user name without regard to case, port and password exactly.
  bool Equals(const TURL& pURL) const;

  // One line of the store; the password is left out.
  std::string ToLine() const;
  // None for a line that is no login.
  static std::optional<TSSHLoginInformation> FromLine(const std::string& pLine);

  std::string ServerName;
  uint32_t Port = 22;
  std::string UserName;
  // The private key that signed in last; empty when the agent or a password did.
  std::string KeyFile;
  // Held for a sign-in only; never written.
  std::string Password;
};

// The logins of SSH hosts, one per host and port, in the file "ssh_logins" of a folder (0600,
// written beside it and renamed in).
class TSSHLoginStore {
public:
  explicit TSSHLoginStore(std::string pFolder);

  std::optional<TSSHLoginInformation> Find(const std::string& pHost, uint32_t pPort) const;
  // Replaces the login of the same host and port; the password is not written.
  void Save(const TSSHLoginInformation& pLogin) const;
  const std::string& GetPath() const { return fPath; }

private:
  std::string fPath;
};

} // namespace kiv
