// Supplied users: their passwords are checked through PAM (never by reading password files), and
// since a thread cannot take another user's identity on this platform, work as such a user runs
// in a process started as that user by root, and shares are reached with the user's credentials.
#include "lib/io/Kiv.Security.User.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"
#include "lib/io/Kiv.IO.MountTable.h"
#include "lib/core/Kiv.Messages.MessageManager.h"
#include "lib/io/Kiv.Network.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <security/pam_appl.h>
#include <sys/types.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace kiv {

namespace {

constexpr uint32_t ERROR_PRIVILEGE_NOT_HELD = 1314;
constexpr uint32_t ERROR_ACCOUNT_EXPIRED = 1793;
constexpr uint32_t ERROR_PASSWORD_MUST_CHANGE = 1907;
constexpr uint32_t ERROR_INVALID_HANDLE = 6;
constexpr uint32_t ERROR_ACCESS_DENIED = 5;

// Token stays -1 until GetUserToken has had the password accepted once. After that the stored
// token is handed out without asking PAM again.
struct TSuppliedUser {
  std::string Password;
  int64_t Token = -1;
};

// A checked account: what a token stands for.
struct TAccount {
  std::string Name;
  uid_t Uid = 0;
  gid_t Gid = 0;
  std::string Home;
};

// One lock guards every member. It is not recursive, so code that holds it must not call a method
// that takes it, such as GetUserToken. The users are kept in a vector because LogOn tries them in
// the order they were supplied.
struct TLogonState {
  std::mutex lock;
  std::vector<std::pair<std::string, TSuppliedUser>> users; // in the order supplied
  std::map<int64_t, TAccount> tokens;
  // Counts up from 1, so no token equals the -1 that means none. ReleaseSuppliedUsers does not set
  // it back, so a token from before the release cannot come to stand for another account later.
  int64_t nextToken = 1;
  std::set<std::thread::id> loggedOnThreads;
  std::vector<std::string> pathsToDisconnect;
  std::string service = "vastmere";
};

// Allocated on first use and never deleted, so a thread that still runs while the program exits
// finds a live mutex.
TLogonState& LogonState() {
  static auto* state = new TLogonState;
  return *state;
}

void Wipe(std::string& pSecret) {
  // explicit_bzero is not optimised away as a plain memset before the clear could be. clear()
  // alone would leave the characters in the buffer.
  if (!pSecret.empty()) explicit_bzero(pSecret.data(), pSecret.size());
  pSecret.clear();
}

// The caller must hold the lock. The pointer leads into the vector, so it is valid only until a
// user is added or the list is cleared, and must not be used once the lock is released. Names are
// compared exactly, upper and lower case included.
TSuppliedUser* FindUser(const std::string& pUserName) {
  for (auto& [name, user] : LogonState().users)
    if (name == pUserName) return &user;
  return nullptr;
}

// Borrows the strings of CheckPassword's caller, which outlive the PAM session because pam_end
// runs before CheckPassword returns.
struct TConversationData {
  const std::string* User;
  const std::string* Password;
};

// PAM calls this back for each set of prompts: a hidden prompt gets the password, a visible one
// the user name, and messages get an empty answer. PAM releases the array and the strings with
// free(), so they must come from calloc and strdup, not from new.
int Converse(int pCount, const struct pam_message** pMessages, struct pam_response** pResponses, void* pData) {
  auto* data = static_cast<TConversationData*>(pData);
  auto* responses = static_cast<pam_response*>(std::calloc(static_cast<size_t>(pCount), sizeof(pam_response)));
  if (!responses) return PAM_BUF_ERR;
  for (int i = 0; i < pCount; ++i) {
    switch (pMessages[i]->msg_style) {
    case PAM_PROMPT_ECHO_OFF: responses[i].resp = strdup(data->Password->c_str()); break;
    case PAM_PROMPT_ECHO_ON: responses[i].resp = strdup(data->User->c_str()); break;
    default: break;
    }
  }
  *pResponses = responses;
  return PAM_SUCCESS;
}

// 0 when PAM accepts the password and the account may log on now.
uint32_t CheckPassword(const std::string& pUser, const std::string& pPassword) {
  // Copied so that the lock is not held while PAM works, which can take seconds when a module
  // delays after a wrong password.
  std::string service;
  {
    std::lock_guard lock(LogonState().lock);
    service = LogonState().service;
  }
  TConversationData data{&pUser, &pPassword};
  struct pam_conv conversation {Converse, &data};
  pam_handle_t* handle = nullptr;
  int status = pam_start(service.c_str(), pUser.c_str(), &conversation, &handle);
  // Each step runs only when the one before it succeeded, so an expired account or password is
  // reported only to someone who gave the right password. PAM_DISALLOW_NULL_AUTHTOK refuses
  // accounts that have an empty password.
  if (status == PAM_SUCCESS) status = pam_authenticate(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  if (status == PAM_SUCCESS) status = pam_acct_mgmt(handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
  // The handle must be ended after a failed log-on too. The last status is passed on because the
  // modules' cleanup functions receive it.
  if (handle) pam_end(handle, status);
  switch (status) {
  case PAM_SUCCESS: return 0;
  case PAM_ACCT_EXPIRED: return ERROR_ACCOUNT_EXPIRED;
  case PAM_NEW_AUTHTOK_REQD: return ERROR_PASSWORD_MUST_CHANGE;
  // A wrong password, an unknown user and a failing module all end here, so the caller cannot tell
  // them apart.
  default: return ERROR_LOGON_FAILURE;
  }
}

// The name PAM knows the account by: a domain that names this computer is dropped; another
// domain stays in winbind's "DOMAIN\user" form.
std::string PamUserName(const std::string& pUserName) {
  // On a computer named HOST, "HOST\ann" and ".\ann" both become "ann", while "CORP\ann" stays as
  // it is. The computer is compared under its NetBIOS and its DNS host name, since the two can
  // differ.
  size_t slash = pUserName.find('\\');
  if (slash == std::string::npos) return pUserName;
  std::vector<std::string> parts = ParseDelimitedText(pUserName, U'\\', U'"');
  std::string domain = parts.empty() ? std::string() : parts[0];
  std::string user = parts.size() > 1 ? parts[1] : std::string();
  if (domain.empty() || domain == "." || SameText(domain, TSystem::GetComputerName(TComputerNameFormat::ComputerNameNetBIOS)) ||
      SameText(domain, TSystem::GetComputerName(TComputerNameFormat::ComputerNameDnsHostname)))
    return user;
  return domain + "\\" + user;
}

bool LookupAccount(const std::string& pName, TAccount& pAccount) {
  std::vector<char> buffer(16384);
  struct passwd entry {};
  struct passwd* found = nullptr;
  if (getpwnam_r(pName.c_str(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found) return false;
  // The strings of the entry point into the local buffer, so they are copied into pAccount before
  // it goes. An account without a home folder gets "/".
  pAccount = {found->pw_name, found->pw_uid, found->pw_gid, found->pw_dir ? found->pw_dir : "/"};
  return true;
}

bool IsSmbPath(const std::string& pPath) {
  // rfind with position 0 can match only at the start, so this is a prefix test that does not
  // search the rest of the path.
  return pPath.rfind("//", 0) == 0 || pPath.rfind("\\\\", 0) == 0 || pPath.rfind("smb://", 0) == 0;
}

} // namespace

// Only stores the pair; the password is first checked when a token is asked for. A name that was
// supplied before keeps its first password and its token, and the result is 0 in that case too.
uint32_t TUser::SupplyUser(const std::string& pUserName, const std::string& pPassword) {
  std::lock_guard lock(LogonState().lock);
  if (!FindUser(pUserName)) LogonState().users.emplace_back(pUserName, TSuppliedUser{pPassword, -1});
  return 0;
}

uint32_t TUser::SupplyUser(const std::string& pUserName, const std::string& pPassword, int64_t& pUserToken) {
  // The first call has released the lock when it returns, which GetUserToken needs because it
  // takes the lock itself.
  SupplyUser(pUserName, pPassword);
  return GetUserToken(pUserName, pUserToken);
}

// Works in three steps: copy the password under the lock, check it with PAM without the lock, then
// take the lock again to store the token. pUserToken is -1 on every failure.
uint32_t TUser::GetUserToken(const std::string& pUserName, int64_t& pUserToken) {
  pUserToken = -1;
  std::string password;
  {
    std::lock_guard lock(LogonState().lock);
    TSuppliedUser* user = FindUser(pUserName);
    if (!user) return ERROR_LOGON_FAILURE;
    if (user->Token != -1) {
      pUserToken = user->Token;
      return 0;
    }
    password = user->Password;
  }
  std::string pamName = PamUserName(pUserName);
  uint32_t result = CheckPassword(pamName, password);
  // Wiped before the result is looked at, so that none of the returns below leaves the copy in
  // memory.
  Wipe(password);
  if (result != 0) return result;
  TAccount account;
  if (!LookupAccount(pamName, account)) return ERROR_LOGON_FAILURE;
  std::lock_guard lock(LogonState().lock);
  // Searched again because the list may have grown or been released while PAM ran, which would
  // leave the first pointer dangling.
  TSuppliedUser* user = FindUser(pUserName);
  if (!user) return ERROR_LOGON_FAILURE;
  // Two threads can pass the check for the same user at the same time. The first one here creates
  // the token and the second takes it over, so a user has one token.
  if (user->Token == -1) {
    user->Token = LogonState().nextToken++;
    LogonState().tokens[user->Token] = account;
  }
  pUserToken = user->Token;
  return 0;
}

// Returns an error for every token: 6 for an unknown one, 1314 for a valid one. The overload with
// a path relies on this and goes on to try the share.
uint32_t TUser::LogOn(int64_t pUserToken, bool) {
  {
    std::lock_guard lock(LogonState().lock);
    if (LogonState().tokens.find(pUserToken) == LogonState().tokens.end()) return ERROR_INVALID_HANDLE;
  }
  TDebug::Log("TUser.LogOn: a thread cannot act as another user on this system; a process of that user does");
  return ERROR_PRIVILEGE_NOT_HELD;
}

namespace {

// Where supplied credentials can take the program for a path, and what to tell the user when they
// cannot open the path itself.
struct TCredentialTarget {
  std::string Share;   // the SMB path that the credentials are tried on; empty when none
  bool Mounted = false; // the path is read through a kernel mount, which keeps its own login
  std::string Advice;  // why the path itself stays closed; empty for an SMB path
  std::string Key;     // the advice is given once per key: a share, a mount, or this computer
};

TCredentialTarget CredentialTargetOf(const std::string& pPath) {
  TCredentialTarget target;
  // Advice and Key stay empty here, so a failed log-on to an SMB path gives no advice. With an
  // empty path Share is empty too, and LogOn then tries no connection.
  if (pPath.empty() || IsSmbPath(pPath)) {
    target.Share = pPath;
    return target;
  }
  TMountEntry mount;
  const bool mounted = TMountTable::FindMount(pPath, mount);
  // Asked before the file system is looked at, so a path that maps to an SMB share gets that share
  // as its target and not the general advice for network mounts.
  std::string unc = TPath::ToUNC(pPath, true);
  if (!unc.empty() && IsSmbPath(unc)) {
    target.Share = target.Key = unc;
    target.Mounted = true;
    target.Advice = Format("\"%s\" lies on the mounted share \"%s\": the mount's own login decides what can be read "
                           "there. The supplied credentials open the share itself; scan \"%s\" to read it with them.",
                           {pPath, unc, unc});
  } else if (mounted && mount.FileSystem == "fuse.sshfs") {
    target.Advice = Format("\"%s\" lies on the SSH mount \"%s\": the mount's own login decides what can be read there. "
                           "Scan it as an SSH source to log on with other credentials.",
                           {pPath, mount.Source});
    target.Key = mount.MountPoint;
  } else if (mounted && TMountTable::IsNetworkFileSystem(mount.FileSystem)) {
    target.Advice = Format("\"%s\" lies on the network mount \"%s\" (%s): the mount's own login decides what can be "
                           "read there; supplied credentials cannot change it.",
                           {pPath, mount.Source, mount.FileSystem});
    target.Key = mount.MountPoint;
  } else {
    target.Advice = Format("\"%s\" cannot be read as a supplied user: a folder of this computer is read with the "
                           "rights of the program's user. Start the program as that user, or as root.",
                           {pPath});
    // The same key for all local folders: the first closed folder brings the advice and the later
    // ones stay silent.
    target.Key = "this computer";
  }
  return target;
}

// Once per mount or folder kind, so that a scan of many closed folders does not repeat it.
void TellOnce(const std::string& pKey, const std::string& pAdvice) {
  // Both live as long as the program. ReleaseSuppliedUsers does not reset them, so a later scan
  // does not repeat the advice either.
  static std::mutex lock;
  static std::set<std::string> told;
  {
    std::lock_guard guard(lock);
    if (!told.insert(pKey).second) return;
  }
  // Written after the guard is released, so that whatever handles the message does not run under
  // this lock.
  TMessageManager::Write(pAdvice, TMessageLevel::mlWarning);
}

} // namespace

// Tries the supplied users in order and stops at the first that opens the path. The overload with
// a token never returns 0, so a new log-on succeeds only through a share connection. For a local
// folder, a user with the right password yields 1314, and the result of the last user is returned
// after the advice.
uint32_t TUser::LogOn(bool pRequestBackupPrivilege, const std::string& pPath) {
  uint32_t result = ERROR_LOGON_FAILURE;
  std::vector<std::string> names;
  {
    std::lock_guard lock(LogonState().lock);
    // A thread that is already logged on gets 0 at once, whatever the path, until LogOff or
    // ReleaseSuppliedUsers forgets it.
    if (LogonState().loggedOnThreads.count(std::this_thread::get_id())) return 0;
    // The names are copied because GetUserToken below takes the lock itself, and the list may
    // change meanwhile.
    for (const auto& [name, user] : LogonState().users) names.push_back(name);
  }
  if (names.empty()) return result;
  const TCredentialTarget target = CredentialTargetOf(pPath);
  for (const std::string& name : names) {
    int64_t token = -1;
    result = GetUserToken(name, token);
    if (token != -1) result = LogOn(token, pRequestBackupPrivilege);
    if (result != 0 && !target.Share.empty()) {
      std::string password;
      {
        std::lock_guard lock(LogonState().lock);
        // The password stays empty when the user was released in the meantime, and then no
        // connection is tried.
        if (TSuppliedUser* user = FindUser(name)) password = user->Password;
      }
      if (!password.empty() &&
          TNetwork::ConnectToNetworkResource(target.Share, name, password, {}, CONNECT_TEMPORARY) == 0) {
        std::lock_guard lock(LogonState().lock);
        // Remembered so that ReleaseSuppliedUsers can end the connection. LogOff leaves it open.
        LogonState().pathsToDisconnect.push_back(target.Share);
        // A mount keeps reading with its own login: the path itself is no more open than before.
        result = target.Mounted ? ERROR_ACCESS_DENIED : 0;
      }
      Wipe(password);
      // The share accepted this user, so trying the others would not open the mount either. The
      // thread is not marked as logged on, and the advice below names the share to scan instead.
      if (target.Mounted && result == ERROR_ACCESS_DENIED) break;
    }
    if (result == 0) {
      std::lock_guard lock(LogonState().lock);
      LogonState().loggedOnThreads.insert(std::this_thread::get_id());
      break;
    }
  }
  if (result != 0 && !target.Advice.empty()) TellOnce(target.Key, target.Advice);
  return result;
}

// Forgets the calling thread only; tokens, passwords and connections stay until
// ReleaseSuppliedUsers.
uint32_t TUser::LogOff() {
  std::lock_guard lock(LogonState().lock);
  LogonState().loggedOnThreads.erase(std::this_thread::get_id());
  return 0;
}

bool TUser::HasBatchLogonRight(const std::string& pUserName, const std::string& pPassword) {
  // Checks only the part after the first backslash, so "HOST\ann" is checked as "ann". An empty
  // name is refused without asking PAM, and the supplied users are not touched.
  std::string name = pUserName.substr(pUserName.find('\\') == std::string::npos ? 0 : pUserName.find('\\') + 1);
  return !name.empty() && CheckPassword(name, pPassword) == 0;
}

namespace {

// Starts pArguments as pAccount: its groups, its home folder as working folder, pEnvironment (the
// program's own when empty); stdin from pInput's pipe, else from /dev/null with pNoInput.
uint32_t StartProcessAs(const TAccount& pAccount, const std::vector<std::string>& pArguments,
                        const std::vector<std::string>& pEnvironment, bool pNoInput, int& pPid, int* pInput, int* pOutput) {
  pPid = -1;
  if (pArguments.empty()) return 87; // ERROR_INVALID_PARAMETER
  // setgroups, setgid and setuid in the child need root, so this is settled before pipes and a
  // process exist.
  if (geteuid() != 0) {
    TMessageManager::Write("A process can be started as another user only by root.", TMessageLevel::mlWarning);
    return ERROR_PRIVILEGE_NOT_HELD;
  }
  int input[2] = {-1, -1}, output[2] = {-1, -1};
  // Close-on-exec keeps the pipe ends from leaking into the new program; with a copy of the write
  // end of its own stdin it would never see the end of its input. dup2 clears the flag on the
  // copy, so stdin and stdout stay open.
  if ((pInput && pipe2(input, O_CLOEXEC) != 0) || (pOutput && pipe2(output, O_CLOEXEC) != 0))
    return Win32ErrorFromErrno(errno);
  // -1 means that stdin comes from the pipe or is inherited from the program.
  const int nothing = pInput || !pNoInput ? -1 : open("/dev/null", O_RDONLY | O_CLOEXEC);
  // argv and envp only point into the caller's strings and are built before the fork, because the
  // child must not allocate memory.
  std::vector<char*> argv;
  for (const std::string& a : pArguments) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<char*> envp;
  for (const std::string& e : pEnvironment) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  char** environment = pEnvironment.empty() ? environ : envp.data();
  // The groups are read before the fork: the child of a threaded program calls no name service.
  int count = 64;
  std::vector<gid_t> groups(static_cast<size_t>(count));
  // When the array is too small, getgrouplist fails and puts the needed number into count: with 70
  // groups count becomes 70 and the second call fits. If that fails too, the process starts
  // without supplementary groups.
  if (getgrouplist(pAccount.Name.c_str(), pAccount.Gid, groups.data(), &count) < 0) {
    groups.resize(static_cast<size_t>(count));
    if (getgrouplist(pAccount.Name.c_str(), pAccount.Gid, groups.data(), &count) < 0) count = 0;
  }
  groups.resize(static_cast<size_t>(std::max(count, 0)));
  pid_t pid = fork();
  if (pid < 0) {
    const uint32_t error = Win32ErrorFromErrno(errno);
    if (nothing >= 0) close(nothing);
    return error;
  }
  if (pid == 0) {
    // Only async-signal-safe calls until exec.
    if (pInput) dup2(input[0], STDIN_FILENO);
    else if (nothing >= 0) dup2(nothing, STDIN_FILENO);
    if (pOutput) dup2(output[1], STDOUT_FILENO);
    // The user changes last, because setgroups and setgid still need root. When one of them fails
    // the child exits before exec, so the program never runs with root's rights.
    if (setgroups(groups.size(), groups.data()) != 0 || setgid(pAccount.Gid) != 0 || setuid(pAccount.Uid) != 0) _exit(126);
    // Done after setuid, so that the home folder is entered with the account's own rights. "/"
    // serves when that is not possible.
    if (chdir(pAccount.Home.c_str()) != 0 && chdir("/") != 0) _exit(126);
    // Returns only on failure. The parent has no part in this: it returns 0 with the process id,
    // and learns of 126 or 127 only by waiting for the process.
    execvpe(argv[0], argv.data(), environment);
    _exit(127);
  }
  if (nothing >= 0) close(nothing);
  if (pInput) {
    // The parent gives up the child's ends. If it kept the write end of the output pipe, a reader
    // of *pOutput would never see the end. The ends handed out belong to the caller, who must
    // close them.
    close(input[0]);
    *pInput = input[1];
  }
  if (pOutput) {
    close(output[1]);
    *pOutput = output[0];
  }
  pPid = pid;
  return 0;
}

} // namespace

uint32_t TUser::StartProcessAsUser(int64_t pUserToken, const std::vector<std::string>& pArguments, int& pPid, int* pInput,
                                   int* pOutput) {
  pPid = -1;
  TAccount account;
  {
    std::lock_guard lock(LogonState().lock);
    auto it = LogonState().tokens.find(pUserToken);
    if (it == LogonState().tokens.end()) return ERROR_INVALID_HANDLE;
    // Copied, so that the fork happens without the lock and a release of the users meanwhile does
    // no harm.
    account = it->second;
  }
  return StartProcessAs(account, pArguments, {}, false, pPid, pInput, pOutput);
}

// Asks for no password and no token: the account only has to exist, and StartProcessAs insists on
// root.
uint32_t TUser::StartProcessAsAccount(const std::string& pAccountName, const std::vector<std::string>& pArguments, int& pPid) {
  pPid = -1;
  TAccount account;
  if (!LookupAccount(pAccountName, account)) return 1332; // ERROR_NONE_MAPPED
  // The account's own home and names, as a log-on gives them; the rest of the environment stays.
  std::vector<std::string> environment = {"HOME=" + account.Home, "USER=" + account.Name, "LOGNAME=" + account.Name};
  // Leaves out the three names set above, which would otherwise occur twice, and the entries that
  // lead to the program's own user, such as XDG_RUNTIME_DIR.
  for (char** e = environ; e && *e; ++e) {
    const std::string entry = *e;
    if (entry.rfind("HOME=", 0) != 0 && entry.rfind("USER=", 0) != 0 && entry.rfind("LOGNAME=", 0) != 0 &&
        entry.rfind("XDG_", 0) != 0 && entry.rfind("MAIL=", 0) != 0)
      environment.push_back(entry);
  }
  return StartProcessAs(account, pArguments, environment, true, pPid, nullptr, nullptr);
}

// Empties the state under the lock but disconnects after it, since network calls can take long. A
// LogOn that runs meanwhile finds its user gone and fails.
void TUser::ReleaseSuppliedUsers() {
  std::vector<std::string> paths;
  {
    std::lock_guard lock(LogonState().lock);
    for (auto& [name, user] : LogonState().users) Wipe(user.Password);
    LogonState().users.clear();
    LogonState().tokens.clear();
    LogonState().loggedOnThreads.clear();
    paths.swap(LogonState().pathsToDisconnect);
  }
  for (const std::string& path : paths) TNetwork::DisconnectNetworkResource(path, true, 0);
}

// Applies to later checks; users who have a token are not checked again. The name selects the PAM
// rules, usually the file of that name in /etc/pam.d.
void TUser::SetPamService(const std::string& pService) {
  std::lock_guard lock(LogonState().lock);
  LogonState().service = pService.empty() ? std::string("vastmere") : pService;
}

} // namespace kiv
