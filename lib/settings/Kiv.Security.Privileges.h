// Privileges of the process under their Windows names. On this platform a privilege is a Linux
// capability: enabling it raises the capability from the permitted into the effective set, which
// works only when the process holds it (root, or a file capability of the executable).
//
//   "SeBackupPrivilege"        CAP_DAC_READ_SEARCH (read and list anything)
//   "SeRestorePrivilege"       CAP_DAC_OVERRIDE    (write anything)
//   "SeTakeOwnershipPrivilege" CAP_CHOWN
//   "SeSecurityPrivilege"      CAP_FOWNER          (permissions and ACLs of foreign files)
//   "SeShutdownPrivilege"      CAP_SYS_BOOT
//   "SeDebugPrivilege"         CAP_SYS_PTRACE
//
// The kernel keeps capability sets per thread, while a token change on Windows applies to the
// whole process. A privilege enabled once is therefore remembered process-wide, and
// ApplyToCurrentThread brings the calling thread up to date; the file-system sources call it
// before they open a folder.
#pragma once

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

class TPrivilege {
public:
  TPrivilege() = delete;

  static constexpr std::string_view BackupPrivilege = "SeBackupPrivilege";
  static constexpr std::string_view RestorePrivilege = "SeRestorePrivilege";
  static constexpr std::string_view TakeOwnershipPrivilege = "SeTakeOwnershipPrivilege";
  static constexpr std::string_view SecurityPrivilege = "SeSecurityPrivilege";
  static constexpr std::string_view ShutdownPrivilege = "SeShutdownPrivilege";
  static constexpr std::string_view DebugPrivilege = "SeDebugPrivilege";
  static constexpr std::string_view ServiceLogonRight = "SeServiceLogonRight";

  // The earliest tick (TSystem::TickCount) of the next backup-privilege attempt.
  static constexpr uint64_t BackupPrivilegeRetryMs = 500;

  // Enables the privilege for the process; also true when the capabilities of the process cannot
  // be read, so callers simply try their operation. False for an unknown name.
  static bool GetPrivilege(std::string_view pName);
  // Enables the privilege in the token of a thread (0 or the calling thread's id); true only
  // when it was enabled. Another thread's token cannot be changed here: false.
  static bool GetPrivilege(std::string_view pName, pid_t pToken);
  // Take-ownership, security and restore, always all three in this order; true when all were
  // enabled.
  static bool GetFileSystemPrivilege();
  // False without an attempt until the next-attempt tick has passed; otherwise enables the backup
  // privilege and moves the next-attempt tick 500 ms ahead.
  static bool GetBackupPrivilege();
  static bool GetDebugPrivilege();
  static bool GetShutDownPrivilege();

  // Account rights ("SeServiceLogonRight", ...) are kept in the program's machine-wide policy
  // file, one "<SID> <right>" line each, which only root may change (1315 otherwise, as when the
  // policy cannot be opened). An account that cannot be looked up gives the lookup's error code.
  static uint32_t AddLogOnAsServicePrivilege(std::string_view pUserName, std::string_view pDomain);
  static uint32_t AddRemovePrivilege(std::string_view pUserName, std::string_view pDomain, std::string_view pRight,
                                     bool pAdd);
  // The rights granted to the account, in the order granted; 0 or the lookup's error code.
  static uint32_t EnumerateAccountRights(std::string_view pUserName, std::string_view pDomain,
                                         std::vector<std::string>& pRights);
  // Where the policy lies ("/var/lib/Kiv Software/account-rights"); tests put it elsewhere.
  static void SetAccountRightsFile(std::string pPath);

  // Raises in the calling thread what was enabled for the process.
  static void ApplyToCurrentThread() noexcept;

  static uint64_t GetNextBackupPrivilegeAttempt() noexcept;
  static void SetNextBackupPrivilegeAttempt(uint64_t pTick) noexcept;
  // Replaces the tick source of the throttle (tests); empty restores TSystem::TickCount.
  static void SetTickSource(std::function<uint64_t()> pTickSource);
};

} // namespace kiv
