// Group membership through the system's name service, and the two directory searches that tell
// whether a user is a direct member of the domain's Administrators group.
#include "lib/io/Kiv.Security.User.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"
#include "lib/io/Kiv.Network.h"
#include "lib/core/Kiv.PatternMatching.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"

#include <grp.h>
#include <pwd.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <mutex>

namespace kiv {

namespace {

using TClock = std::chrono::steady_clock;
constexpr auto kGroupLifetime = std::chrono::milliseconds(3600000);

struct TGroupEntry {
  std::vector<std::string> Groups;
  TClock::time_point Expires;
};

struct TGroupState {
  std::mutex lock;
  std::map<std::string, TGroupEntry> cache; // by the user name as asked
  Ref<IDirectorySearch> directory;
};

TGroupState& GroupsState() {
  static auto* state = new TGroupState;
  return *state;
}

// The names of the groups of an account known to the name service; false when it is unknown.
bool GroupsFromNameService(const std::string& pAccount, std::vector<std::string>& pGroups) {
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* user = nullptr;
  if (getpwnam_r(pAccount.c_str(), &entry, buffer.data(), buffer.size(), &user) != 0 || !user) return false;
  int count = 64;
  std::vector<gid_t> ids(static_cast<size_t>(count));
  if (getgrouplist(user->pw_name, user->pw_gid, ids.data(), &count) < 0) {
    ids.resize(static_cast<size_t>(count));
    if (getgrouplist(user->pw_name, user->pw_gid, ids.data(), &count) < 0) count = 0;
  }
  ids.resize(static_cast<size_t>(std::max(count, 0)));
  std::vector<char> groupBuffer(65536);
  for (gid_t id : ids) {
    struct group g {};
    struct group* found = nullptr;
    if (getgrgid_r(id, &g, groupBuffer.data(), groupBuffer.size(), &found) != 0 || !found) continue;
    std::string name = found->gr_name;
    // A group listed twice (nesting, or the primary group again) counts once.
    if (std::none_of(pGroups.begin(), pGroups.end(), [&](const std::string& n) { return SameText(n, name); }))
      pGroups.push_back(name);
  }
  return true;
}

bool IsThisComputer(std::string_view pName) {
  return SameText(pName, TSystem::GetComputerName(TComputerNameFormat::ComputerNameDnsHostname)) ||
         SameText(pName, TSystem::GetComputerName(TComputerNameFormat::ComputerNameNetBIOS));
}

// The value of a row line "attribute=value", trimmed.
std::string RowValue(const std::string& pLine) {
  std::string line = Trim(pLine);
  size_t eq = line.find('=');
  return eq == std::string::npos ? std::string() : line.substr(eq + 1);
}

} // namespace

std::vector<std::string> TUser::GetGroupsOf(const std::string& pUserName) {
  {
    std::lock_guard lock(GroupsState().lock);
    auto it = GroupsState().cache.find(pUserName);
    if (it != GroupsState().cache.end() && it->second.Expires > TClock::now()) return it->second.Groups;
  }
  std::vector<std::string> groups;
  size_t slash = pUserName.find('\\');
  if (slash == std::string::npos) {
    GroupsFromNameService(pUserName, groups);
  } else {
    std::string domain = pUserName.substr(0, slash), account = pUserName.substr(slash + 1);
    // Winbind names domain accounts "DOMAIN\user"; a local account is asked by its name alone.
    if (IsThisComputer(domain) || !GroupsFromNameService(pUserName, groups)) GroupsFromNameService(account, groups);
  }
  std::lock_guard lock(GroupsState().lock);
  GroupsState().cache[pUserName] = {groups, TClock::now() + kGroupLifetime};
  return groups;
}

bool TUser::IsInGroup(const std::string& pUserName, const std::string& pGroupName) {
  return IsInGroup(pUserName, std::vector<std::string>{pGroupName});
}

bool TUser::IsInGroup(const std::string& pUserName, const std::vector<std::string>& pGroupNames) {
  for (const std::string& group : GetGroupsOf(pUserName))
    for (const std::string& pattern : pGroupNames)
      if (MatchesMask(group, pattern)) return true;
  return false;
}

bool TUser::IsLoggedOnInGroup(const std::string& pGroupName) { return IsInGroup(GetLoggedOnUser(), pGroupName); }

bool TUser::IsLoggedOnInGroup(const std::vector<std::string>& pGroupNames) {
  return IsInGroup(GetLoggedOnUser(), pGroupNames);
}

void TUser::GetAllGroups(const std::string& pUserName, std::vector<std::string>& pGroups) {
  std::lock_guard lock(GroupsState().lock);
  auto it = GroupsState().cache.find(pUserName);
  if (it != GroupsState().cache.end() && it->second.Expires > TClock::now()) pGroups = it->second.Groups;
}

bool TUser::IsDomainAdmin(const std::string& pUserName) {
  std::string domain = TNetwork::GetMachineDomainName({});
  if (domain.empty()) domain = TSystem::GetComputerName(TComputerNameFormat::ComputerNameDnsHostname);
  if (domain.empty()) return false;
  Ref<IDirectorySearch> directory;
  {
    std::lock_guard lock(GroupsState().lock);
    directory = GroupsState().directory;
  }
  try {
    if (!directory) throw EADSISearchException("No directory service can be searched on this computer.");
    const std::string base = "LDAP://" + EscapeLDAPFilterValue(domain);
    auto groups = directory->Search(
        base, Format("(&(objectSID=%s)(objectclass=group))", {EscapeLDAPFilterValue("S-1-5-32-544")}), "distinguishedName");
    if (groups.empty() || groups.front().empty()) return false;
    std::string distinguishedName = RowValue(groups.front().front());
    auto members = directory->Search(
        base, Format("(&(memberOf=%s)(objectclass=user))", {EscapeLDAPFilterValue(distinguishedName)}), "sAMAccountName");
    for (const auto& row : members)
      for (const std::string& line : row)
        if (SameText(RowValue(line), pUserName)) return true;
  } catch (const EADSISearchException&) {
    return false;
  }
  return false;
}

void TUser::ClearGroupCache() {
  std::lock_guard lock(GroupsState().lock);
  GroupsState().cache.clear();
}

void SetDirectorySearch(Ref<IDirectorySearch> pSearch) {
  std::lock_guard lock(GroupsState().lock);
  GroupsState().directory = std::move(pSearch);
}

std::string EscapeLDAPFilterValue(std::string_view pValue) {
  std::string out;
  out.reserve(pValue.size());
  for (char c : pValue) {
    switch (c) {
    case '\\': out += "\\5c"; break;
    case '(': out += "\\28"; break;
    case ')': out += "\\29"; break;
    case '*': out += "\\2a"; break;
    case '/': out += "\\2f"; break;
    case '\0': out += "\\00"; break;
    default: out += c;
    }
  }
  return out;
}

bool IsSafeLDAPValue(std::string_view pValue) {
  return !pValue.empty() && pValue.find_first_of("[]()\\*|&") == std::string_view::npos;
}

} // namespace kiv
