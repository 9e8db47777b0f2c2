#include "sources/ssh/Kiv.SSH.Config.h"

#include "lib/core/Kiv.Files.h"
#include "lib/core/Kiv.StringUtils.h"

#include <charconv>
#include <fstream>
#include <sstream>
#include <vector>

namespace kiv {

namespace {

constexpr uint32_t cDefaultPort = 22;

// Tabs and line breaks cannot stand in a field of a line.
bool Storable(const std::string& pText) { return pText.find_first_of("\t\r\n") == std::string::npos; }

std::vector<std::string> Fields(const std::string& pLine) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (size_t tab; (tab = pLine.find('\t', start)) != std::string::npos; start = tab + 1)
    fields.push_back(pLine.substr(start, tab - start));
  fields.push_back(pLine.substr(start));
  return fields;
}

} // namespace

void TSSHLoginInformation::Assign(const TURL& pURL, bool pIgnorePassword) {
  ServerName = pURL.Host;
  Port = pURL.Port ? pURL.Port : cDefaultPort;
  UserName = pURL.Username;
  Password = pIgnorePassword ? std::string() : pURL.Password;
}

void TSSHLoginInformation::Assign(const TSSHLoginInformation& pValue, bool pIgnorePassword) {
  ServerName = pValue.ServerName;
  Port = pValue.Port;
  UserName = pValue.UserName;
  KeyFile = pValue.KeyFile;
  Password = pIgnorePassword ? std::string() : pValue.Password;
}

bool TSSHLoginInformation::IsEmpty() const {
  return ServerName.empty() && Port == cDefaultPort && UserName.empty() && Password.empty();
}

bool TSSHLoginInformation::Equals(const TURL& pURL) const {
  return SameText(ServerName, pURL.Host) && Port == (pURL.Port ? pURL.Port : cDefaultPort) &&
         SameText(UserName, pURL.Username) && Password == pURL.Password;
}

std::string TSSHLoginInformation::ToLine() const {
  return ServerName + "\t" + std::to_string(Port) + "\t" + UserName + "\t" + KeyFile;
}

std::optional<TSSHLoginInformation> TSSHLoginInformation::FromLine(const std::string& pLine) {
  const std::vector<std::string> fields = Fields(pLine);
  if (fields.size() < 3 || fields[0].empty()) return std::nullopt;
  TSSHLoginInformation login;
  login.ServerName = fields[0];
  const std::string& port = fields[1];
  const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), login.Port);
  if (error != std::errc() || end != port.data() + port.size() || login.Port == 0 || login.Port > 65535)
    return std::nullopt;
  login.UserName = fields[2];
  if (fields.size() > 3) login.KeyFile = fields[3];
  return login;
}

TSSHLoginStore::TSSHLoginStore(std::string pFolder) {
  if (!pFolder.empty() && pFolder.back() != '/') pFolder += '/';
  fPath = pFolder + "ssh_logins";
}

std::optional<TSSHLoginInformation> TSSHLoginStore::Find(const std::string& pHost, uint32_t pPort) const {
  std::ifstream in(fPath, std::ios::binary);
  const uint32_t port = pPort ? pPort : cDefaultPort;
  for (std::string line; std::getline(in, line);) {
    std::optional<TSSHLoginInformation> login = TSSHLoginInformation::FromLine(line);
    if (login && SameText(login->ServerName, pHost) && login->Port == port) return login;
  }
  return std::nullopt;
}

void TSSHLoginStore::Save(const TSSHLoginInformation& pLogin) const {
  if (pLogin.ServerName.empty() || !Storable(pLogin.ServerName) || !Storable(pLogin.UserName) ||
      !Storable(pLogin.KeyFile))
    return;
  std::string content;
  {
    std::ifstream in(fPath, std::ios::binary);
    for (std::string line; std::getline(in, line);) {
      std::optional<TSSHLoginInformation> login = TSSHLoginInformation::FromLine(line);
      if (!login || (SameText(login->ServerName, pLogin.ServerName) && login->Port == pLogin.Port)) continue;
      content += login->ToLine() + "\n";
    }
  }
  content += pLogin.ToLine() + "\n";
  TKivFile::WriteAllText(fPath, content, false, 0600);
}

} // namespace kiv
