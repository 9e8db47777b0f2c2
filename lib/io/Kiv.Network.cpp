/*
 * Answers questions about domain membership, remembers credentials for SMB shares, and copies
 * files, makes folders and lists shares through libsmbclient. One process-wide TNetworkState holds
 * the join cache, the domain controller and the connections; ConnectToNetworkResource fills the
 * connections, and later share operations look their credentials up there. Work on an SMB context
 * runs under SmbClientLock, and State().lock may be taken inside it, so code holding State().lock
 * must not go on to take SmbClientLock. State().lock is held for short reads and writes of the
 * state, not across network calls.
 */
#include "lib/io/Kiv.Network.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Messages.MessageManager.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "lib/io/Kiv.Smb.Context.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/concurrency/Kiv.Threading.h"

#include <arpa/nameser.h>
#include "lib/io/Kiv.Smb.Api.h"
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <unistd.h>
#include <resolv.h>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <thread>

#if defined(__SANITIZE_ADDRESS__)
// The SMB client library keeps the name of its log file (from smb.conf) in talloc memory and drops
// the old copy each time a context is made: a leak of the library's own, not of the program.
extern "C" const char* __lsan_default_suppressions() { return "leak:libtalloc.so\n"; }
#endif

namespace kiv {

namespace {

struct TConnection {
  std::string UserName, Password;
};

// The lock guards every other member. Take copies out under it and release it before calling
// anything slow.
struct TNetworkState {
  std::mutex lock;
  std::map<std::string, TNetJoinInformation> joins; // by the computer name as passed
  std::optional<std::string> domainController;
  std::map<std::string, TConnection> connections; // by "server/share", lower case
  TNetwork::TShareProbe probe;
};

TNetworkState& State() {
  // Allocated once and not deleted, so that threads still running while the process exits do not
  // meet a destroyed mutex or map.
  static auto* state = new TNetworkState;
  return *state;
}

// In milliseconds. Atomic because GetJoinInformation reads it without holding the state lock.
std::atomic<uint32_t> gJoinTimeout{5000};

void LogError(const std::exception& pError) {
  TMessageManager::Write(pError.what(), TMessageLevel::mlError);
}

// "server/share" of "//server/share/...", "\\server\share\..." or "smb://server/share/...";
// empty when the text names no share.
std::string ShareKey(const std::string& pPath) {
  // Example: "\\NAS\Data\x" becomes "//NAS/Data/x", the slashes after server and share are at 5
  // and 10, and the eight characters from 2 on give "nas/data". Lower case makes differently typed
  // paths find the same connection.
  std::string text = pPath;
  for (char& c : text)
    if (c == '\\') c = '/';
  if (text.rfind("smb://", 0) == 0 || text.rfind("SMB://", 0) == 0) text = "//" + text.substr(6);
  if (text.rfind("//", 0) != 0) return {};
  size_t server = text.find('/', 2);
  // Rejects a text with a server but no further slash, and one with an empty server name.
  if (server == std::string::npos || server == 2) return {};
  size_t share = text.find('/', server + 1);
  std::string key = text.substr(2, share == std::string::npos ? std::string::npos : share - 2);
  // server - 1 is the length of the server name plus its slash, so a key no longer than that has
  // an empty share name, as in "//NAS/".
  if (key.size() <= server - 1) return {};
  return LowerCaseText(key);
}

// Credentials for one libsmbclient context, read by its authentication callback.
struct TSmbCredentials {
  std::string User, Password;
};

// pLength counts the terminator, so a buffer of 4 takes "abc" of "abcdef".
void CopyText(char* pTarget, int pLength, const std::string& pText) {
  if (pLength <= 0) return;
  std::strncpy(pTarget, pText.c_str(), static_cast<size_t>(pLength - 1));
  // strncpy writes no terminator when the text fills the space, so it is set here in every case.
  pTarget[pLength - 1] = '\0';
}

// libsmbclient calls this when it needs a login. The workgroup buffer is left as the library
// filled it.
void Authenticate(SMBCCTX* pContext, const char*, const char*, char*, int, char* pUser, int pUserLength, char* pPassword,
                  int pPasswordLength) {
  auto* credentials = static_cast<TSmbCredentials*>(Smb().smbc_getOptionUserData(pContext));
  if (!credentials) return;
  CopyText(pUser, pUserLength, credentials->User);
  CopyText(pPassword, pPasswordLength, credentials->Password);
}

// A libsmbclient context that answers every authentication with the credentials; nullptr, with
// errno set, when it cannot be made. pPort 0 is the standard port.
SMBCCTX* NewSmbContext(TSmbCredentials& pCredentials, int pPort = 0) {
  return NewSmbClientContext([&](SMBCCTX* pContext) {
    // The context keeps a pointer, not a copy, so the credentials must outlive it. Callers declare
    // them before the context and free the context before they go out of scope.
    Smb().smbc_setOptionUserData(pContext, &pCredentials);
    Smb().smbc_setFunctionAuthDataWithContext(pContext, Authenticate);
    // Turns off the library's automatic fallback to an anonymous login, so refused credentials
    // show up as an error.
    Smb().smbc_setOptionNoAutoAnonymousLogin(pContext, 1);
    Smb().smbc_setTimeout(pContext, 5000);
    if (pPort > 0) Smb().smbc_setPort(pContext, static_cast<uint16_t>(pPort));
  });
}

// An SMB URL as libsmbclient takes it: "\\server\share\x" and "//server/share/x" become
// "smb://server/share/x".
std::string SmbUrl(const std::string& pPath) {
  std::string text = pPath;
  for (char& c : text)
    if (c == '\\') c = '/';
  if (text.rfind("//", 0) == 0) return "smb:" + text;
  return text;
}

// A context with the credentials kept for the share of pUrl, or a guest's.
SMBCCTX* NewShareContext(const std::string& pUrl, TSmbCredentials& pCredentials) {
  // The result is not needed: without a stored connection the credentials stay empty, and the
  // empty user name then permits the anonymous login below.
  TNetwork::GetConnectionCredentials(pUrl, pCredentials.User, pCredentials.Password);
  return NewSmbClientContext([&](SMBCCTX* pContext) {
    Smb().smbc_setOptionUserData(pContext, &pCredentials);
    Smb().smbc_setFunctionAuthDataWithContext(pContext, Authenticate);
    Smb().smbc_setOptionNoAutoAnonymousLogin(pContext, pCredentials.User.empty() ? 0 : 1);
    Smb().smbc_setTimeout(pContext, 10000);
  });
}

// Opens the share's top folder with the credentials; 0 or the errno value.
int ProbeShare(const std::string& pUrl, const std::string& pUser, const std::string& pPassword) {
  TSmbCredentials credentials{pUser, pPassword};
  // Held until the context is freed, so a slow server makes other SMB work wait here.
  std::lock_guard lock(SmbClientLock());
  SMBCCTX* context = NewSmbContext(credentials);
  if (!context) return errno;
  int result = 0;
  SMBCFILE* folder = Smb().smbc_getFunctionOpendir(context)(context, pUrl.c_str());
  if (folder)
    Smb().smbc_getFunctionClosedir(context)(context, folder);
  else
    result = errno ? errno : EIO;
  FreeSmbClientContext(context);
  return result;
}


// The SRV target of the domain's domain controllers with the lowest priority; empty when none.
std::string LookupDomainController(const std::string& pDomain) {
  std::string name = "_ldap._tcp.dc._msdcs." + pDomain;
  // A resolver state of its own, so that lookups on several threads do not share one. It must be
  // closed with res_nclose once res_ninit has succeeded.
  struct __res_state state {};
  if (res_ninit(&state) != 0) return {};
  unsigned char answer[4096];
  int length = res_nquery(&state, name.c_str(), ns_c_in, ns_t_srv, answer, sizeof answer);
  std::string best;
  if (length > 0) {
    ns_msg message;
    if (ns_initparse(answer, length, &message) == 0) {
      int bestPriority = INT_MAX;
      for (int i = 0; i < ns_msg_count(message, ns_s_an); ++i) {
        ns_rr record;
        // SRV data starts with priority, weight and port, two bytes each, so a record with a
        // target name has at least 7 bytes. Answers of other types, such as aliases, are skipped.
        if (ns_parserr(&message, ns_s_an, i, &record) != 0 || ns_rr_type(record) != ns_t_srv || ns_rr_rdlen(record) < 7)
          continue;
        const unsigned char* data = ns_rr_rdata(record);
        // Network byte order, high byte first: the bytes 1 and 2 give 258.
        int priority = (data[0] << 8) | data[1];
        char target[NS_MAXDNAME];
        // Target names may be compressed, pointing back into the message, so the whole message is
        // passed for expansion.
        if (dn_expand(ns_msg_base(message), ns_msg_end(message), data + 6, target, sizeof target) < 0) continue;
        // Strictly less, so the first of several records with equal priority wins. The weight is
        // not considered.
        if (priority < bestPriority) {
          bestPriority = priority;
          best = target;
        }
      }
    }
  }
  res_nclose(&state);
  return best;
}

} // namespace

// Gives errno values their meaning for a network path: a missing file is a bad share name, a
// refused access a failed logon, an unreachable host a bad network path. Other values take the
// general mapping.
uint32_t NetErrorFromErrno(int pErrno) {
  switch (pErrno) {
  case ENOENT:
  case ENODEV: return ERROR_BAD_NET_NAME;
  case EACCES:
  case EPERM: return ERROR_LOGON_FAILURE;
  case ECONNREFUSED:
  case EHOSTUNREACH:
  case ENETUNREACH:
  case ETIMEDOUT:
  case ENXIO: return ERROR_BAD_NETPATH;
  default: return Win32ErrorFromErrno(pErrno);
  }
}

// Serves a cached answer when there is one, else asks the service on a queued task and waits up to
// the join timeout. Failures throw EOSError and are not cached, so the next call asks again.
TNetJoinInformation TNetwork::GetJoinInformation(const std::string& pComputername) {
  {
    // Released before the service is asked. Two threads may then ask for the same name at once,
    // and the later answer overwrites the earlier one.
    std::lock_guard lock(State().lock);
    auto it = State().joins.find(pComputername);
    if (it != State().joins.end()) return it->second;
  }
  Ref<INetworkManagement> service = GetNetworkManagement();
  // The answer lives in a shared block, so that a late answer finds it after the caller left.
  struct TAnswer {
    TNetJoinInformation Info;
  };
  auto answer = std::make_shared<TAnswer>();
  // The task owns copies of the service reference, the answer block and the name, because it may
  // outlive this call after a timeout.
  Ref<IFuture<int64_t>> query = TFuture<int64_t>::CreateAndQueue([service, answer, pComputername]() -> int64_t {
    return service->NetGetJoinInformation(pComputername, answer->Info);
  });
  // Service codes are not negative, so -1 can mark an answer that did not arrive.
  int64_t status = -1;
  if (query->TryGetValue(gJoinTimeout.load(), status) != TTaskStatus::Completed) status = -1;
  if (status != 0) {
    uint32_t code = status < 0 ? 1460u /* ERROR_TIMEOUT */ : static_cast<uint32_t>(status);
    throw EOSError::CreateWithMessageCodeAndPath(
        status < 0 ? "The join information of \"" + pComputername + "\" did not arrive in time." : "", code, {});
  }
  std::lock_guard lock(State().lock);
  State().joins[pComputername] = answer->Info;
  return answer->Info;
}

// Turns a failed query into the unknown status and a log entry, so callers need not catch
// EOSError.
TNetSetupJoinStatus TNetwork::GetJoinStatus(const std::string& pComputername) {
  try {
    return GetJoinInformation(pComputername).JoinStatus;
  } catch (const EOSError& e) {
    LogError(e);
    return TNetSetupJoinStatus::jsNetSetupUnknownStatus;
  }
}

std::string TNetwork::GetMachineDomainName(const std::string& pComputername) {
  try {
    TNetJoinInformation info = GetJoinInformation(pComputername);
    // A workgroup name arrives in the same field, so the status decides whether it counts as a
    // domain.
    return info.JoinStatus == TNetSetupJoinStatus::jsNetSetupDomainName ? info.DomainOrWorkgroupName : std::string();
  } catch (const EOSError& e) {
    LogError(e);
    return {};
  }
}

// An unknown status counts as not joined, so false can also mean that the query failed.
bool TNetwork::IsPartOfDomain(const std::string& pComputername) {
  bool result = GetJoinStatus(pComputername) == TNetSetupJoinStatus::jsNetSetupDomainName;
  TMessageManager::Write(std::string("Part of Domain: ") + (result ? "True" : "False"), TMessageLevel::mlDebug);
  return result;
}

bool TNetwork::IsPartOfAAD() {
  TNetSetupJoinStatus status = GetJoinStatus({});
  TNetJoinInformation aad;
  // The service is asked for the cloud join information when the general status has not already
  // settled the question.
  bool result = status == TNetSetupJoinStatus::jsNetSetupAzureAdJoined ||
                status == TNetSetupJoinStatus::jsNetSetupJoinedByAzureAdJoin ||
                (GetNetworkManagement()->NetGetAadJoinInformation(aad) == NERR_Success &&
                 aad.JoinStatus == TNetSetupJoinStatus::jsNetSetupAzureAdJoined);
  TMessageManager::Write(std::string("Part of Azure Domain: ") + (result ? "True" : "False"), TMessageLevel::mlDebug);
  return result;
}

// Asks the service directly, without the cache or the timeout of GetJoinInformation.
bool TNetwork::IsWorkplaceJoined() {
  TNetJoinInformation aad;
  return GetNetworkManagement()->NetGetAadJoinInformation(aad) == NERR_Success &&
         aad.JoinStatus == TNetSetupJoinStatus::jsNetSetupJoinedByAzureAdJoin;
}

bool TNetwork::IsJoinedToAnyDomain() { return IsPartOfDomain({}) || IsPartOfAAD(); }

// pSystem is the domain to look up; empty means the domain of this computer, whose answer is
// cached.
std::string TNetwork::GetDomainController(const std::string& pSystem) {
  if (pSystem.empty()) {
    std::lock_guard lock(State().lock);
    if (State().domainController) return *State().domainController;
  }
  std::string domain = pSystem.empty() ? GetMachineDomainName({}) : pSystem;
  // A computer outside any domain does no DNS lookup.
  std::string controller = domain.empty() ? std::string() : LookupDomainController(domain);
  if (pSystem.empty()) {
    std::lock_guard lock(State().lock);
    // An empty answer is stored too, so a failed lookup is repeated only after ResetCaches.
    State().domainController = controller;
  }
  return controller;
}

// Tests the credentials against the share and, on success, keeps them for later operations.
// Nothing is mounted, and a local mapping is refused with ERROR_NOT_SUPPORTED.
uint32_t TNetwork::ConnectToNetworkResource(const std::string& pResourceName, const std::string& pUserName,
                                            const std::string& pPassword, const std::string& pLocalMapping,
                                            uint32_t) {
  std::string key = ShareKey(pResourceName);
  uint32_t result = 0;
  if (key.empty())
    result = ERROR_BAD_NET_NAME;
  else if (!pLocalMapping.empty())
    result = ERROR_NOT_SUPPORTED;
  if (result == 0) {
    TShareProbe probe;
    {
      std::lock_guard lock(State().lock);
      // Copied so that the probe runs without the state lock; the real one may wait on the network
      // for seconds.
      probe = State().probe;
    }
    int error = probe ? probe("smb://" + key, pUserName, pPassword) : ProbeShare("smb://" + key, pUserName, pPassword);
    if (error != 0) result = NetErrorFromErrno(error);
  }
  if (result != 0) {
    TMessageManager::Write(Format("TSecurity.ConnectToNetworkResource(\"%s\", user: \"%s\"); Error message: %s",
                                  {pResourceName, pUserName, SysErrorMessageEx(result)}),
                           TMessageLevel::mlWarning);
    return result;
  }
  std::lock_guard lock(State().lock);
  // Reached after a successful probe, so a failed attempt leaves earlier credentials for the share
  // in place.
  State().connections[key] = {pUserName, pPassword};
  return 0;
}

uint32_t TNetwork::DisconnectNetworkResource(const std::string& pResourceName, bool, uint32_t) {
  std::string key = ShareKey(pResourceName);
  auto start = std::chrono::steady_clock::now();
  uint32_t result = ERROR_NOT_CONNECTED;
  for (;;) {
    {
      std::lock_guard lock(State().lock);
      result = State().connections.erase(key) > 0 ? 0 : ERROR_NOT_CONNECTED;
    }
    if (result == ERROR_NOT_CONNECTED || std::chrono::steady_clock::now() - start > std::chrono::milliseconds(5000)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
  return result;
}

// Returns 0 or an errno value. The data goes to a part file beside the target, which is renamed
// once it is complete, so a broken copy does not appear under the final name.
int TNetwork::CopyFileToShare(const std::string& pLocalPath, const std::string& pUrl, bool pFailIfExists) {
  const std::string url = SmbUrl(pUrl);
  const size_t slash = url.find_last_of('/');
  // The last test rejects a URL ending in a slash, which has no file name.
  if (url.rfind("smb://", 0) != 0 || slash == std::string::npos || slash + 1 == url.size()) return EINVAL;
  const int local = ::open(pLocalPath.c_str(), O_RDONLY | O_CLOEXEC);
  if (local < 0) return errno;
  // Beside the target, so that the rename stays inside the share; a name no user file has.
  const std::string partial = url.substr(0, slash + 1) + "." + url.substr(slash + 1) + ".vastmere-part";
  TSmbCredentials credentials;
  // Held for the whole copy, so other SMB operations wait until a large file is through.
  std::lock_guard lock(SmbClientLock());
  SMBCCTX* context = NewShareContext(url, credentials);
  if (!context) {
    // Saved before close, which may change errno.
    const int error = errno ? errno : EIO;
    ::close(local);
    return error;
  }
  int error = 0;
  struct stat existing {};
  // Checked before any data is sent, to avoid a long copy that would be refused at the end.
  if (pFailIfExists && Smb().smbc_getFunctionStat(context)(context, url.c_str(), &existing) == 0) error = EEXIST;
  SMBCFILE* file = nullptr;
  if (error == 0) {
    // O_TRUNC starts over on a part file left by an earlier copy.
    file = Smb().smbc_getFunctionOpen(context)(context, partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (!file) error = errno ? errno : EIO;
  }
  char buffer[64 * 1024];
  while (error == 0) {
    const ssize_t read = ::read(local, buffer, sizeof buffer);
    // A read interrupted by a signal is tried again.
    if (read < 0 && errno == EINTR) continue;
    if (read < 0) error = errno;
    if (read <= 0) break;
    // A write may take less than it was given: if 40000 of 65536 bytes go out, the next turn sends
    // the other 25536.
    for (ssize_t done = 0; done < read && error == 0;) {
      const ssize_t written =
          Smb().smbc_getFunctionWrite(context)(context, file, buffer + done, static_cast<size_t>(read - done));
      // Zero bytes written counts as a failure too; otherwise the loop would not advance.
      if (written <= 0) error = errno ? errno : EIO;
      else done += written;
    }
  }
  // The file is closed even after an error, and the first error is kept. A failed close counts,
  // because a server may report lost data only then.
  if (file && Smb().smbc_getFunctionClose(context)(context, file) != 0 && error == 0) error = errno ? errno : EIO;
  if (file && error == 0 && Smb().smbc_getFunctionRename(context)(context, partial.c_str(), context, url.c_str()) != 0)
    error = errno ? errno : EIO;
  // Removes the part file after any failure once it was opened. The result is ignored so that the
  // original error is what the caller gets.
  if (file && error != 0) Smb().smbc_getFunctionUnlink(context)(context, partial.c_str());
  FreeSmbClientContext(context);
  ::close(local);
  return error;
}

// Creates one level; the parent folder must be there already. Returns 0 or an errno value.
int TNetwork::CreateShareFolder(const std::string& pUrl) {
  const std::string url = SmbUrl(pUrl);
  if (url.rfind("smb://", 0) != 0) return EINVAL;
  TSmbCredentials credentials;
  std::lock_guard lock(SmbClientLock());
  SMBCCTX* context = NewShareContext(url, credentials);
  if (!context) return errno ? errno : EIO;
  int error = 0;
  if (Smb().smbc_getFunctionMkdir(context)(context, url.c_str(), 0755) != 0) error = errno ? errno : EIO;
  FreeSmbClientContext(context);
  return error;
}

// False also covers a bad URL, a refused login or an unreachable server, so it does not prove that
// the item is absent.
bool TNetwork::ShareItemExists(const std::string& pUrl) {
  const std::string url = SmbUrl(pUrl);
  if (url.rfind("smb://", 0) != 0) return false;
  TSmbCredentials credentials;
  std::lock_guard lock(SmbClientLock());
  SMBCCTX* context = NewShareContext(url, credentials);
  if (!context) return false;
  struct stat status {};
  const bool exists = Smb().smbc_getFunctionStat(context)(context, url.c_str(), &status) == 0;
  FreeSmbClientContext(context);
  return exists;
}

// A path at any depth finds the connection of its share. When it returns false both outputs are
// untouched, which NewShareContext relies on for its guest case.
bool TNetwork::GetConnectionCredentials(const std::string& pPath, std::string& pUserName, std::string& pPassword) {
  std::string key = ShareKey(pPath);
  std::lock_guard lock(State().lock);
  auto it = State().connections.find(key);
  if (key.empty() || it == State().connections.end()) return false;
  pUserName = it->second.UserName;
  pPassword = it->second.Password;
  return true;
}

void TNetwork::SetJoinQueryTimeout(uint32_t pMilliseconds) { gJoinTimeout.store(pMilliseconds); }

// Stored connections and the share probe are kept; just the join answers and the domain controller
// are asked for anew.
void TNetwork::ResetCaches() {
  std::lock_guard lock(State().lock);
  State().joins.clear();
  State().domainController.reset();
}

// An empty function brings back the real probe, ProbeShare.
void TNetwork::SetShareProbe(TShareProbe pProbe) {
  std::lock_guard lock(State().lock);
  State().probe = std::move(pProbe);
}

// ---- Shares and servers ----------------------------------------------------------------------

namespace {

constexpr uint32_t NERR_NetNameNotFound = 2310;
constexpr uint32_t STYPE_DISKTREE = 0, STYPE_PRINTQ = 1, STYPE_DEVICE = 2, STYPE_IPC = 3;
// A flag combined with the type below it: "C$" on a disk gives 0x80000000, "IPC$" gives
// 0x80000003.
constexpr uint32_t STYPE_SPECIAL = 0x80000000;
constexpr uint32_t PLATFORM_ID_NT = 500;
constexpr uint32_t SV_TYPE_WORKSTATION = 0x1, SV_TYPE_SERVER = 0x2;

// Strips the leading slashes, so "\\SRV" and "SRV" name the same server.
std::string ServerOf(std::string_view pServerName) {
  std::string server(pServerName);
  while (!server.empty() && (server.front() == '\\' || server.front() == '/')) server.erase(0, 1);
  return server;
}

// The credentials of a share connected on the server, else none (the program's user, or guest).
TSmbCredentials ServerCredentials(const std::string& pServer) {
  // The slash ends the name, so that "nas" does not pick up a connection to "nas2/data". With
  // several shares on the server, the first in key order is used.
  const std::string prefix = LowerCaseText(pServer) + "/";
  std::lock_guard lock(State().lock);
  for (const auto& [key, connection] : State().connections)
    if (key.rfind(prefix, 0) == 0) return {connection.UserName, connection.Password};
  return {};
}

// Lists the shares by opening the server's root URL as a folder. On failure pShares stays empty
// and the result is a Win32 code.
uint32_t ListShares(const std::string& pServer, int pPort, std::vector<TShareInfo2>& pShares) {
  pShares.clear();
  // A slash in the name would make the URL point at a share or folder instead of the server.
  if (pServer.empty() || pServer.find_first_of("/\\") != std::string::npos) return ERROR_BAD_NETPATH;
  // Looked up before the SMB lock is taken; the state lock is already released again when this
  // returns.
  TSmbCredentials credentials = ServerCredentials(pServer);
  std::lock_guard lock(SmbClientLock());
  SMBCCTX* context = NewSmbContext(credentials, pPort);
  if (!context) return NetErrorFromErrno(errno);
  const std::string url = "smb://" + pServer + "/";
  SMBCFILE* folder = Smb().smbc_getFunctionOpendir(context)(context, url.c_str());
  if (!folder) {
    // Worked out before the context is freed, since that may change errno.
    uint32_t result = NetErrorFromErrno(errno ? errno : EIO);
    FreeSmbClientContext(context);
    return result;
  }
  while (struct smbc_dirent* entry = Smb().smbc_getFunctionReaddir(context)(context, folder)) {
    uint32_t type = 0;
    switch (entry->smbc_type) {
    case SMBC_FILE_SHARE: type = STYPE_DISKTREE; break;
    case SMBC_PRINTER_SHARE: type = STYPE_PRINTQ; break;
    case SMBC_COMMS_SHARE: type = STYPE_DEVICE; break;
    case SMBC_IPC_SHARE: type = STYPE_IPC; break;
    // Continues the while loop, so entries that are not shares are left out.
    default: continue;
    }
    TShareInfo2 share;
    share.shi2_netname = entry->name;
    // Administrative shares ("C$", "IPC$") are the special ones.
    if (!share.shi2_netname.empty() && share.shi2_netname.back() == '$') type |= STYPE_SPECIAL;
    share.shi2_type = type;
    share.shi2_remark = entry->comment ? entry->comment : "";
    // The local path and the use counts are the server's administrators' to know.
    share.shi2_max_uses = UINT32_MAX;
    pShares.push_back(std::move(share));
  }
  Smb().smbc_getFunctionClosedir(context)(context, folder);
  FreeSmbClientContext(context);
  return NERR_Success;
}

} // namespace

namespace {
std::atomic<uint16_t> gSmbDefaultPort{0};
} // namespace

void TSmbNetworkManagement::SetDefaultPort(uint16_t pPort) { gSmbDefaultPort.store(pPort); }
uint16_t TSmbNetworkManagement::GetDefaultPort() { return gSmbDefaultPort.load(); }

uint32_t TSmbNetworkManagement::NetShareEnum(std::string_view pServerName, std::vector<TShareInfo2>& pShares) {
  return ListShares(ServerOf(pServerName), Port(), pShares);
}

// Reduces the full entries to name, type and remark. After a failure the list is empty.
uint32_t TSmbNetworkManagement::NetShareEnum(std::string_view pServerName, std::vector<TShareInfo1>& pShares) {
  pShares.clear();
  std::vector<TShareInfo2> shares;
  uint32_t result = ListShares(ServerOf(pServerName), Port(), shares);
  for (const TShareInfo2& s : shares) pShares.push_back({s.shi2_netname, s.shi2_type, s.shi2_remark});
  return result;
}

// Lists all shares of the server and searches them by name without regard to letter case. pInfo is
// written only when the share is found.
uint32_t TSmbNetworkManagement::NetShareGetInfo(std::string_view pServerName, std::string_view pNetName,
                                                TShareInfo2& pInfo) {
  std::vector<TShareInfo2> shares;
  if (uint32_t result = ListShares(ServerOf(pServerName), Port(), shares); result != NERR_Success) return result;
  for (const TShareInfo2& share : shares)
    if (SameText(share.shi2_netname, pNetName)) {
      pInfo = share;
      return NERR_Success;
    }
  return NERR_NetNameNotFound;
}

// A successful share listing is taken as proof that the server answers. The name is the caller's
// without slashes, and platform and type are fixed values, not asked of the server.
uint32_t TSmbNetworkManagement::NetServerGetInfo(std::string_view pServerName, TServerInfo& pInfo) {
  const std::string server = ServerOf(pServerName);
  std::vector<TShareInfo2> shares;
  if (uint32_t result = ListShares(server, Port(), shares); result != NERR_Success) return result;
  pInfo = {};
  pInfo.Name = server;
  pInfo.PlatformId = PLATFORM_ID_NT;
  pInfo.Type = SV_TYPE_WORKSTATION | SV_TYPE_SERVER;
  return NERR_Success;
}

} // namespace kiv
