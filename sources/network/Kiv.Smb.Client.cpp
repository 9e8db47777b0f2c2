/*
 * Turns target texts into server, share and path, and lists folders and browse levels through a
 * libsmbclient context. A session copies the stored login into a block that its context points to,
 * and Authenticate hands this login to the library on request. SignIn can fetch a new login and
 * rebuild the context, which is why listing and rebuilding take the same SmbClientLock. Failures
 * are reported as errno values, and the callers translate them.
 */
#include "sources/network/Kiv.Smb.Client.h"

#include "lib/io/Kiv.Network.h"
#include "lib/io/Kiv.Smb.Context.h"
#include "lib/core/Kiv.StringUtils.h"

#include "lib/io/Kiv.Smb.Api.h"
#include <sys/stat.h>

#include <atomic>
#include <cerrno>
#include <cstring>

namespace kiv {

namespace {

// Made in Connect and owned by the session's context through its user data; Disconnect frees it.
struct TAuthData {
  std::string User, Password;
};

void CopyText(char* pTarget, int pLength, const std::string& pText) {
  if (pLength <= 0) return;
  // strncpy writes no terminator when the text fills the space, so the last byte is set by hand.
  // With a length of 4, "guest" becomes "gue" and the terminator.
  std::strncpy(pTarget, pText.c_str(), static_cast<size_t>(pLength - 1));
  pTarget[pLength - 1] = '\0';
}

// Called by libsmbclient when it needs a login. The workgroup buffer is left as it came, and
// without user data both name and password are empty.
void Authenticate(SMBCCTX* pContext, const char*, const char*, char*, int, char* pUser, int pUserLength,
                  char* pPassword, int pPasswordLength) {
  auto* data = static_cast<TAuthData*>(Smb().smbc_getOptionUserData(pContext));
  CopyText(pUser, pUserLength, data ? data->User : std::string());
  CopyText(pPassword, pPasswordLength, data ? data->Password : std::string());
}

// "." and "..", and names that would change the meaning of a path built from them, are left out.
bool IsEntryName(const char* pName) {
  if (!pName) return false;
  std::string_view name(pName);
  return !name.empty() && name != "." && name != ".." && name.find_first_of("/\\") == std::string_view::npos;
}

// libsmbclient decodes percent sequences in its URLs, so a folder called "50%25" would otherwise
// be looked up as "50%". The "/" is not escaped, because a whole path passes through here.
std::string Escape(std::string_view pText) {
  std::string out;
  for (char c : pText) {
    if (c == '%') out += "%25";
    else out += c;
  }
  return out;
}

} // namespace

bool TSmbLocation::TryParse(std::string_view pText, TSmbLocation& pLocation) {
  pLocation = {};
  std::string rest;
  char delimiter;
  if (TextStartsWith(pText, "smb://")) {
    rest = std::string(pText.substr(6));
    delimiter = '/';
  } else if (pText.size() > 2 && pText[0] == '\\' && pText[1] == '\\') {
    rest = std::string(pText.substr(2));
    delimiter = '\\';
  } else {
    return false;
  }
  std::vector<std::string> parts;
  size_t start = 0;
  while (start <= rest.size()) {
    size_t end = rest.find(delimiter, start);
    if (end == std::string::npos) end = rest.size();
    // Empty parts are dropped, so doubled and trailing delimiters make no difference.
    if (end > start) parts.push_back(rest.substr(start, end - start));
    start = end + 1;
  }
  if (parts.empty()) return false;
  std::string server = parts[0];
  size_t colon = server.rfind(':');
  // An IPv6 address in brackets contains colons of its own, so a name with "]" is not split at its
  // last colon.
  if (colon != std::string::npos && server.find(']') == std::string::npos) {
    std::string port = server.substr(colon + 1);
    // Five digits at most keep stoul far from overflow; "70000" passes here and fails the range
    // check below. 0 is refused because it means "no port named" in a location.
    if (port.empty() || port.size() > 5 || port.find_first_not_of("0123456789") != std::string::npos) return false;
    unsigned long value = std::stoul(port);
    if (value == 0 || value > 65535) return false;
    pLocation.Port = static_cast<uint16_t>(value);
    server.resize(colon);
  }
  // These characters would shift the borders of the URL that Url builds: "/" ends the server, and
  // "@" and ";" belong to the login part in front of it.
  if (server.empty() || server == "*" || server.find_first_of("/\\@;") != std::string::npos) return false;
  pLocation.Server = server;
  if (parts.size() > 1) pLocation.Share = parts[1];
  for (size_t i = 2; i < parts.size(); ++i) {
    if (parts[i] == "." || parts[i] == "..") return false;
    if (!pLocation.Path.empty()) pLocation.Path += '/';
    pLocation.Path += parts[i];
  }
  return true;
}

std::string TSmbLocation::Url() const {
  std::string url = "smb://" + Server;
  // A port named in the target wins over the default; if both are 0, the URL has none and the
  // library chooses.
  uint16_t port = Port ? Port : TSmbSession::GetDefaultPort();
  if (port) url += ":" + std::to_string(port);
  url += '/';
  if (!Share.empty()) url += Escape(Share) + '/';
  if (!Path.empty()) url += Escape(Path) + '/';
  return url;
}

namespace {

// The share's key in the connections the network layer keeps (with the port when one is named).
std::string ConnectionOf(const TSmbLocation& pLocation) {
  if (pLocation.Port == 0) return "\\\\" + pLocation.Server + "\\" + pLocation.Share;
  return "smb://" + pLocation.Server + ":" + std::to_string(pLocation.Port) + "/" + pLocation.Share;
}

} // namespace

// The login has to be looked up before Connect, which copies it into the context's data. A
// location without a share, as used for browsing, has no key to look up.
TSmbSession::TSmbSession(const TSmbLocation& pLocation) {
  if (!pLocation.Share.empty()) TNetwork::GetConnectionCredentials(ConnectionOf(pLocation), fUser, fPassword);
  Connect();
}

// Does not throw on failure: fContext stays null, and OpenFolder reports fInitError on every later
// listing.
void TSmbSession::Connect() {
  auto* data = new TAuthData{fUser, fPassword};
  fInitError = 0;
  fContext = NewSmbClientContext([&](SMBCCTX* pContext) {
    Smb().smbc_setOptionUserData(pContext, data);
    Smb().smbc_setFunctionAuthDataWithContext(pContext, Authenticate);
    // Without stored credentials the guest sign-in is the one to try.
    Smb().smbc_setOptionNoAutoAnonymousLogin(pContext, fUser.empty() ? 0 : 1);
    Smb().smbc_setOptionUseKerberos(pContext, 0);
    Smb().smbc_setOptionFallbackAfterKerberos(pContext, 1);
    Smb().smbc_setTimeout(pContext, 10000);
  });
  if (!fContext) {
    // EIO stands in when errno is 0, since an error of 0 would read as success to the callers of a
    // listing.
    fInitError = errno ? errno : EIO;
    delete data;
  }
}

void TSmbSession::Disconnect() {
  if (!fContext) return;
  // The block is fetched while the context still exists and deleted only after the context is
  // gone, because the context keeps a pointer to it.
  auto* data = static_cast<TAuthData*>(Smb().smbc_getOptionUserData(fContext));
  FreeSmbClientContext(fContext);
  fContext = nullptr;
  delete data;
}

TSmbSession::~TSmbSession() { Disconnect(); }

// True means that listing again is worthwhile, not that the server has accepted the login. The
// lock on the service is released before Authenticate runs, and the client lock is taken only
// afterwards, so other listings can go on during the sign-in.
bool TSmbSession::SignIn(const TSmbLocation& pLocation, const std::function<Ref<IRemoteStorageService>()>& pServiceOf) {
  if (pLocation.Share.empty()) return false;
  Ref<IRemoteStorageService> service;
  {
    // One service per session: its one sign-in serves every folder of the scan.
    std::lock_guard lock(fSignInLock);
    if (!fService && pServiceOf) fService = pServiceOf();
    service = fService;
  }
  if (!service) return false;
  service->Authenticate(false);
  std::string user, password;
  // The outcome of the sign-in is read back from the network layer, under the same key that the
  // constructor uses.
  if (!TNetwork::GetConnectionCredentials(ConnectionOf(pLocation), user, password)) return false;
  std::lock_guard lock(SmbClientLock());
  // Another folder of the scan may have taken the login already: listing again is then enough.
  if (user == fUser && password == fPassword) return true;
  fUser = std::move(user);
  fPassword = std::move(password);
  // Authenticate reads the block that Connect filled, so new values in fUser and fPassword take
  // effect only with a new context.
  Disconnect();
  Connect();
  return true;
}

// The caller holds SmbClientLock, since SignIn may replace fContext. A null result always comes
// with an error other than 0.
SMBCFILE* TSmbSession::OpenFolder(const std::string& pUrl, int& pError) {
  pError = fContext ? 0 : fInitError;
  if (!fContext) return nullptr;
  errno = 0;
  SMBCFILE* folder = Smb().smbc_getFunctionOpendir(fContext)(fContext, pUrl.c_str());
  if (!folder) pError = errno ? errno : EIO;
  return folder;
}

int TSmbSession::ListFolder(const std::string& pUrl, std::vector<TSmbEntry>& pEntries) {
  pEntries.clear();
  std::lock_guard lock(SmbClientLock());
  int error = 0;
  SMBCFILE* folder = OpenFolder(pUrl, error);
  if (!folder) return error;
  while (true) {
    struct stat st {};
    // A null from the library means either the end or a failure, and only errno tells them apart,
    // so it is cleared before each read.
    errno = 0;
    const libsmb_file_info* info = Smb().smbc_getFunctionReaddirPlus2(fContext)(fContext, folder, &st);
    if (!info) break;
    if (!IsEntryName(info->name)) continue;
    TSmbEntry entry;
    entry.Name = info->name;
    entry.Type = S_ISDIR(st.st_mode) ? SMBC_DIR : SMBC_FILE;
    entry.DosAttributes = info->attrs;
    entry.Size = info->size;
    // st_blocks counts units of 512 bytes: 8 blocks are 4096 bytes. Without a block count the file
    // size is used instead.
    entry.Allocated = st.st_blocks > 0 ? static_cast<int64_t>(st.st_blocks) * 512 : static_cast<int64_t>(info->size);
    entry.ModifiedSeconds = info->mtime_ts.tv_sec;
    entry.ModifiedNanoseconds = static_cast<uint32_t>(info->mtime_ts.tv_nsec);
    entry.AccessedSeconds = info->atime_ts.tv_sec;
    entry.AccessedNanoseconds = static_cast<uint32_t>(info->atime_ts.tv_nsec);
    entry.CreatedSeconds = info->btime_ts.tv_sec;
    entry.CreatedNanoseconds = static_cast<uint32_t>(info->btime_ts.tv_nsec);
    pEntries.push_back(std::move(entry));
  }
  // The end of the listing leaves errno alone or at ENOENT; anything else broke the listing.
  int readError = errno == ENOENT ? 0 : errno;
  Smb().smbc_getFunctionClosedir(fContext)(fContext, folder);
  return readError;
}

// Used for the network and its workgroups, where an entry has a type, a name and perhaps a comment
// but no file data; sizes and times keep their defaults.
int TSmbSession::ListServer(const std::string& pUrl, std::vector<TSmbEntry>& pEntries) {
  pEntries.clear();
  std::lock_guard lock(SmbClientLock());
  int error = 0;
  SMBCFILE* folder = OpenFolder(pUrl, error);
  if (!folder) return error;
  while (const smbc_dirent* dirent = Smb().smbc_getFunctionReaddir(fContext)(fContext, folder)) {
    if (!IsEntryName(dirent->name)) continue;
    TSmbEntry entry;
    entry.Name = dirent->name;
    entry.Type = dirent->smbc_type;
    if (dirent->comment) entry.Comment = dirent->comment;
    pEntries.push_back(std::move(entry));
  }
  Smb().smbc_getFunctionClosedir(fContext)(fContext, folder);
  return 0;
}

// One default for the share scans and the share listings of the network-management service.
void TSmbSession::SetDefaultPort(uint16_t pPort) { TSmbNetworkManagement::SetDefaultPort(pPort); }
uint16_t TSmbSession::GetDefaultPort() { return TSmbNetworkManagement::GetDefaultPort(); }

} // namespace kiv
