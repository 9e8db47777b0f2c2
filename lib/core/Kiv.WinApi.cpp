#include "lib/core/Kiv.WinApi.h"

#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"

#include <fstream>
#include <sys/stat.h>
#include <mutex>

namespace kiv {

namespace {

std::mutex gWinApiLock;

Ref<INetworkManagement>& Service() {
  static Ref<INetworkManagement> service;
  return service;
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

namespace {

bool NonEmptyFile(const std::string& pPath) {
  struct stat st {};
  return ::stat(pPath.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_size > 0;
}

} // namespace

// The one rule of domain membership. A machine is a member only with evidence of a machine
// account: an SSSD domain served by a directory provider, winbind's secrets of a domain or ADS
// member, or the host keytab that realmd, adcli and Samba joins write. A default realm in
// krb5.conf alone joins nothing: Debian's stock krb5.conf carries one; it only names the domain
// of a keytab.
uint32_t TLocalNetworkManagement::NetGetJoinInformation(std::string_view pComputerName, TNetJoinInformation& pInfo) {
  if (!pComputerName.empty() &&
      !SameText(pComputerName, TSystem::GetComputerName(TComputerNameFormat::ComputerNameDnsHostname)) &&
      !SameText(pComputerName, TSystem::GetComputerName(TComputerNameFormat::ComputerNameNetBIOS)))
    return ERROR_NOT_SUPPORTED;
  const std::string sssd = fConfigRoot + "/etc/sssd/sssd.conf";
  const std::string smb = fConfigRoot + "/etc/samba/smb.conf";
  std::string domains = ConfigValue(sssd, "sssd", "domains");
  std::string sssdDomain = Trim(domains.substr(0, domains.find(',')));
  if (!sssdDomain.empty()) {
    std::string section = "domain/" + sssdDomain;
    std::string provider = LowerCaseText(ConfigValue(sssd, section, "id_provider"));
    if (provider == "ad" || provider == "ipa" || provider == "ldap") {
      std::string name = ConfigValue(sssd, section, provider == "ad" ? "ad_domain" : "ipa_domain");
      pInfo = {name.empty() ? sssdDomain : name, TNetSetupJoinStatus::jsNetSetupDomainName};
      return NERR_Success;
    }
  }
  std::string security = LowerCaseText(ConfigValue(smb, "global", "security"));
  std::string smbRealm = ConfigValue(smb, "global", "realm");
  std::string workgroup = ConfigValue(smb, "global", "workgroup");
  if ((security == "ads" || security == "domain") && NonEmptyFile(fConfigRoot + "/var/lib/samba/private/secrets.tdb")) {
    std::string name = security == "ads" && !smbRealm.empty() ? smbRealm : workgroup;
    pInfo = {name, TNetSetupJoinStatus::jsNetSetupDomainName};
    return NERR_Success;
  }
  if (NonEmptyFile(fConfigRoot + "/etc/krb5.keytab")) {
    std::string name = ConfigValue(fConfigRoot + "/etc/krb5.conf", "libdefaults", "default_realm");
    if (name.empty()) name = !smbRealm.empty() ? smbRealm : sssdDomain;
    pInfo = {name, TNetSetupJoinStatus::jsNetSetupDomainName};
    return NERR_Success;
  }
  if (!workgroup.empty())
    pInfo = {workgroup, TNetSetupJoinStatus::jsNetSetupWorkgroupName};
  else
    pInfo = {{}, TNetSetupJoinStatus::jsNetSetupUnjoined};
  return NERR_Success;
}

Ref<INetworkManagement> GetNetworkManagement() {
  std::lock_guard lock(gWinApiLock);
  if (!Service()) Service() = Make<TLocalNetworkManagement>();
  return Service();
}

void SetNetworkManagement(Ref<INetworkManagement> pService) {
  std::lock_guard lock(gWinApiLock);
  Service() = std::move(pService);
}

} // namespace kiv
