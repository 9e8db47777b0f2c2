#include "Kiv.WinApi.h"

#include "Kiv.StringUtils.h"
#include "Kiv.SysUtils.h"

#include <fstream>
#include <map>
#include <mutex>

namespace kiv {

namespace {

std::mutex gLock;

Ref<INetworkManagement>& Service() {
  static Ref<INetworkManagement> service;
  return service;
}

std::map<std::string, TNetJoinInformation>& JoinCache() {
  static std::map<std::string, TNetJoinInformation> cache;
  return cache;
}

// The value of "key = value" in the section (empty: any section) of an INI-style file.
std::string ConfigValue(const std::string& pFile, std::string_view pSection, std::string_view pKey) {
  std::ifstream in(pFile);
  std::string line, section;
  while (std::getline(in, line)) {
    std::string t = Trim(line);
    if (t.empty() || t[0] == '#' || t[0] == ';') continue;
    if (t[0] == '[') {
      section = Trim(t.substr(1, t.find(']') - 1));
      continue;
    }
    size_t eq = t.find('=');
    if (eq == std::string::npos) continue;
    if (!pSection.empty() && !SameText(section, pSection)) continue;
    if (SameText(Trim(t.substr(0, eq)), pKey)) return Trim(t.substr(eq + 1));
  }
  return {};
}

} // namespace

uint32_t TLocalNetworkManagement::NetGetJoinInformation(std::string_view pComputerName, TNetJoinInformation& pInfo) {
  if (!pComputerName.empty() &&
      !SameText(pComputerName, TSystem::GetComputerName(TComputerNameFormat::ComputerNameDnsHostname)) &&
      !SameText(pComputerName, TSystem::GetComputerName(TComputerNameFormat::ComputerNameNetBIOS)))
    return ERROR_NOT_SUPPORTED;
  std::string realm = ConfigValue(fConfigRoot + "/etc/krb5.conf", "libdefaults", "default_realm");
  if (realm.empty()) {
    std::string domains = ConfigValue(fConfigRoot + "/etc/sssd/sssd.conf", "sssd", "domains");
    realm = Trim(domains.substr(0, domains.find(',')));
  }
  if (!realm.empty()) {
    pInfo = {realm, TNetSetupJoinStatus::jsNetSetupDomainName};
    return NERR_Success;
  }
  std::string workgroup = ConfigValue(fConfigRoot + "/etc/samba/smb.conf", "global", "workgroup");
  if (!workgroup.empty()) pInfo = {workgroup, TNetSetupJoinStatus::jsNetSetupWorkgroupName};
  else pInfo = {{}, TNetSetupJoinStatus::jsNetSetupUnjoined};
  return NERR_Success;
}

Ref<INetworkManagement> GetNetworkManagement() {
  std::lock_guard lock(gLock);
  if (!Service()) Service() = Make<TLocalNetworkManagement>();
  return Service();
}

void SetNetworkManagement(Ref<INetworkManagement> pService) {
  std::lock_guard lock(gLock);
  Service() = std::move(pService);
  JoinCache().clear();
}

bool GetCachedJoinInformation(std::string_view pComputerName, TNetJoinInformation& pInfo) {
  std::string key = UpperCaseText(pComputerName);
  {
    std::lock_guard lock(gLock);
    auto it = JoinCache().find(key);
    if (it != JoinCache().end()) {
      pInfo = it->second;
      return true;
    }
  }
  TNetJoinInformation info;
  if (GetNetworkManagement()->NetGetJoinInformation(pComputerName, info) != NERR_Success) return false;
  std::lock_guard lock(gLock);
  JoinCache()[key] = info;
  pInfo = info;
  return true;
}

void ClearJoinInformationCache() {
  std::lock_guard lock(gLock);
  JoinCache().clear();
}

} // namespace kiv
