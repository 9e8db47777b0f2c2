#include "lib/settings/Kiv.Security.Privileges.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/io/Kiv.Security.User.h"
#include "lib/core/Kiv.SysUtils.h"

#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

namespace kiv {

namespace {

struct TPrivilegeName {
  std::string_view Name;
  int Capability;
};

constexpr TPrivilegeName PrivilegeNames[] = {
    {TPrivilege::BackupPrivilege, CAP_DAC_READ_SEARCH}, {TPrivilege::RestorePrivilege, CAP_DAC_OVERRIDE},
    {TPrivilege::TakeOwnershipPrivilege, CAP_CHOWN},    {TPrivilege::SecurityPrivilege, CAP_FOWNER},
    {TPrivilege::ShutdownPrivilege, CAP_SYS_BOOT},      {TPrivilege::DebugPrivilege, CAP_SYS_PTRACE},
};

// The lookup of the privilege's identifier: -1 for a name the system does not know.
int CapabilityOf(std::string_view pName) {
  for (const auto& entry : PrivilegeNames)
    if (entry.Name == pName) return entry.Capability;
  return -1;
}

struct TCapabilities {
  __user_cap_header_struct Header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct Data[_LINUX_CAPABILITY_U32S_3]{};

  bool Read() { return syscall(SYS_capget, &Header, Data) == 0; }
  bool Write() { return syscall(SYS_capset, &Header, Data) == 0; }
  bool Permitted(int pCapability) const { return (Data[pCapability / 32].permitted >> (pCapability % 32)) & 1u; }
  bool Effective(int pCapability) const { return (Data[pCapability / 32].effective >> (pCapability % 32)) & 1u; }
  void Raise(int pCapability) { Data[pCapability / 32].effective |= 1u << (pCapability % 32); }
};

// What the process has enabled so far, as a mask of capability bits; each thread remembers what
// it has applied of it.
std::atomic<uint64_t> gEnabled{0};
thread_local uint64_t tApplied = 0;

std::atomic<uint64_t> gNextBackupAttempt{0};
std::mutex gTickLock;
std::function<uint64_t()> gTickSource;

uint64_t CurrentTick() {
  std::lock_guard guard(gTickLock);
  return gTickSource ? gTickSource() : TSystem::TickCount();
}

// 0 and the calling thread's id both name the calling thread: the only token capset can change.
bool IsOwnToken(pid_t pToken) { return pToken == 0 || pToken == static_cast<pid_t>(syscall(SYS_gettid)); }

bool Enable(int pCapability, TCapabilities& pCaps) {
  if (!pCaps.Permitted(pCapability)) return false;
  if (!pCaps.Effective(pCapability)) {
    pCaps.Raise(pCapability);
    if (!pCaps.Write()) return false;
  }
  uint64_t bit = uint64_t(1) << pCapability;
  gEnabled.fetch_or(bit, std::memory_order_relaxed);
  tApplied |= bit;
  return true;
}

} // namespace

bool TPrivilege::GetPrivilege(std::string_view pName) {
  TCapabilities caps;
  if (!caps.Read()) return true;
  int capability = CapabilityOf(pName);
  return capability >= 0 && Enable(capability, caps);
}

bool TPrivilege::GetPrivilege(std::string_view pName, pid_t pToken) {
  int capability = CapabilityOf(pName);
  if (capability < 0 || !IsOwnToken(pToken)) return false;
  TCapabilities caps;
  return caps.Read() && Enable(capability, caps);
}

bool TPrivilege::GetFileSystemPrivilege() {
  // Every one is tried, also after a refusal.
  bool ownership = GetPrivilege(TakeOwnershipPrivilege);
  bool security = GetPrivilege(SecurityPrivilege);
  bool restore = GetPrivilege(RestorePrivilege);
  return ownership && security && restore;
}

bool TPrivilege::GetBackupPrivilege() {
  uint64_t now = CurrentTick();
  if (now < gNextBackupAttempt.load(std::memory_order_relaxed)) return false;
  gNextBackupAttempt.store(now + BackupPrivilegeRetryMs, std::memory_order_relaxed);
  return GetPrivilege(BackupPrivilege);
}

bool TPrivilege::GetDebugPrivilege() { return GetPrivilege(DebugPrivilege); }

bool TPrivilege::GetShutDownPrivilege() { return GetPrivilege(ShutdownPrivilege); }

uint32_t TPrivilege::AddLogOnAsServicePrivilege(std::string_view pUserName, std::string_view pDomain) {
  return AddRemovePrivilege(pUserName, pDomain, ServiceLogonRight, true);
}

namespace {

std::mutex gRightsLock;
std::string& RightsFile() {
  static auto* file = new std::string("/var/lib/Kiv Software/account-rights");
  return *file;
}

// "<SID> <right>" pairs of the policy file; a missing file holds none.
std::vector<std::pair<std::string, std::string>> ReadRights(const std::string& pFile) {
  std::vector<std::pair<std::string, std::string>> rights;
  std::ifstream in(pFile);
  std::string sid, right;
  while (in >> sid >> right) rights.emplace_back(sid, right);
  return rights;
}

// The SID text of the account; the lookup's error code when it cannot be found.
uint32_t AccountSid(std::string_view pUserName, std::string_view pDomain, std::string& pSid) {
  std::string account = pDomain.empty() ? std::string(pUserName) : std::string(pDomain) + "\\" + std::string(pUserName);
  PSid sid = nullptr;
  try {
    TSID2Username::LookupSidForUserName(sid, account);
  } catch (const EOSError& e) {
    return e.ErrorCode;
  }
  pSid = SidToString(sid);
  TSecurity::FreeMemForSecurityObject(sid);
  return 0;
}

} // namespace

uint32_t TPrivilege::AddRemovePrivilege(std::string_view pUserName, std::string_view pDomain, std::string_view pRight,
                                        bool pAdd) {
  constexpr uint32_t ERROR_INVALID_ACCOUNT_NAME = 1315;
  if (geteuid() != 0) return ERROR_INVALID_ACCOUNT_NAME;
  std::string sid;
  if (uint32_t error = AccountSid(pUserName, pDomain, sid)) return error;
  std::lock_guard lock(gRightsLock);
  const std::string file = RightsFile();
  auto rights = ReadRights(file);
  auto same = [&](const auto& pEntry) { return pEntry.first == sid && pEntry.second == pRight; };
  bool present = std::any_of(rights.begin(), rights.end(), same);
  if (pAdd == present) return 0;
  if (pAdd)
    rights.emplace_back(sid, std::string(pRight));
  else
    std::erase_if(rights, same);
  // Written beside and renamed, so that a failure leaves the policy as it was.
  std::error_code error;
  std::filesystem::create_directories(std::filesystem::path(file).parent_path(), error);
  const std::string temporary = file + ".tmp";
  {
    std::ofstream out(temporary, std::ios::trunc);
    for (const auto& [s, r] : rights) out << s << ' ' << r << '\n';
    out.flush();
    if (!out) return Win32ErrorFromErrno(errno ? errno : EIO);
  }
  if (std::rename(temporary.c_str(), file.c_str()) != 0) {
    uint32_t code = Win32ErrorFromErrno(errno);
    std::remove(temporary.c_str());
    return code;
  }
  return 0;
}

uint32_t TPrivilege::EnumerateAccountRights(std::string_view pUserName, std::string_view pDomain,
                                            std::vector<std::string>& pRights) {
  pRights.clear();
  std::string sid;
  if (uint32_t error = AccountSid(pUserName, pDomain, sid)) return error;
  std::lock_guard lock(gRightsLock);
  for (const auto& [s, right] : ReadRights(RightsFile()))
    if (s == sid) pRights.push_back(right);
  return 0;
}

void TPrivilege::SetAccountRightsFile(std::string pPath) {
  std::lock_guard lock(gRightsLock);
  RightsFile() = pPath.empty() ? std::string("/var/lib/Kiv Software/account-rights") : std::move(pPath);
}

void TPrivilege::ApplyToCurrentThread() noexcept {
  uint64_t missing = gEnabled.load(std::memory_order_relaxed) & ~tApplied;
  if (missing == 0) return;
  TCapabilities caps;
  if (!caps.Read()) return;
  for (int capability = 0; capability < 64; ++capability)
    if ((missing >> capability) & 1u)
      if (caps.Permitted(capability)) caps.Raise(capability);
  if (caps.Write()) tApplied |= missing;
}

uint64_t TPrivilege::GetNextBackupPrivilegeAttempt() noexcept {
  return gNextBackupAttempt.load(std::memory_order_relaxed);
}

void TPrivilege::SetNextBackupPrivilegeAttempt(uint64_t pTick) noexcept {
  gNextBackupAttempt.store(pTick, std::memory_order_relaxed);
}

void TPrivilege::SetTickSource(std::function<uint64_t()> pTickSource) {
  std::lock_guard guard(gTickLock);
  gTickSource = std::move(pTickSource);
}

} // namespace kiv
