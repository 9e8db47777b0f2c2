/*
 * Keeps one signed-in SSH connection to a host and runs listings, file operations and shell
 * commands over it. The operations sign in through Authenticate and then work under fLock, using
 * SFTP where TrySftp gets it and mostly falling back to shell commands where it does not. They
 * call each other with fLock held, so that lock has to allow the same thread in again. While the
 * main connection is busy, ListFolder borrows further connections from a small pool guarded by
 * fListersLock. Disconnect clears what was learned about the connection, so a new one starts from
 * nothing.
 */
#include "sources/ssh/Kiv.SSH.Communicator.h"

#include "sources/ssh/Kiv.SSH.ShellCommands.h"

#include "lib/core/Kiv.CommandLine.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Files.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/io/Kiv.PathUtils.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "model/Vastmere.Interfaces.h"
#include "shell/namespace/Kiv.Shell.Columns.h"

#include <libssh/libssh.h>
#include <libssh/sftp.h>

#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace kiv {

namespace {

// Neither DSA nor RSA signed with SHA-1, for the host's key nor for the user's.
constexpr const char* cKeyAlgorithms =
    "ssh-ed25519,ecdsa-sha2-nistp521,ecdsa-sha2-nistp384,ecdsa-sha2-nistp256,rsa-sha2-512,rsa-sha2-256";
constexpr long cConnectTimeoutSeconds = 30;
// The longest silence RunCommand waits through before it looks at cancellation and its deadline
// again.
constexpr int cPollMilliseconds = 200;

std::mutex& PromptLock() {
  // Allocated and never deleted, so a thread still running while the program exits finds the lock
  // alive. The same holds for the prompt below, which is read and written only under this lock.
  static std::mutex* lock = new std::mutex();
  return *lock;
}

TUnixCommunicatorSecureBridge::THostKeyPrompt& Prompt() {
  static auto* prompt = new TUnixCommunicatorSecureBridge::THostKeyPrompt();
  return *prompt;
}

void InitializeLibrary() {
  // A static local is initialized once even when two communicators are created at the same moment
  // on different threads.
  static const bool initialized = [] { return ssh_init() == SSH_OK; }();
  (void)initialized;
}

std::string LocalUserName() {
  if (const passwd* account = ::getpwuid(::geteuid())) return account->pw_name;
  const char* user = std::getenv("USER");
  return user ? user : "";
}

// The user's ~/.ssh, where ssh keeps its known hosts and key files.
std::string UserSshFolder() {
  // HOME goes first, then the account's home folder. When neither is known the result is empty,
  // and the callers leave out the key files and the known hosts instead of looking in "/.ssh".
  const char* home = std::getenv("HOME");
  if (!home || !*home) {
    const passwd* account = ::getpwuid(::geteuid());
    home = account ? account->pw_dir : nullptr;
  }
  return home && *home ? std::string(home) + "/.ssh" : std::string();
}

std::string UserKnownHostsPath() {
  const std::string folder = UserSshFolder();
  return folder.empty() ? folder : folder + "/known_hosts";
}

std::string StorageFolder(const std::string& pStoragePath) {
  std::string folder = pStoragePath.empty() ? TPath::GetAppDataPath() : pStoragePath;
  // Callers append a bare file name, so "/var/app" must become "/var/app/" to give
  // "/var/app/known_hosts".
  if (!folder.empty() && folder.back() != '/') folder += '/';
  return folder;
}

// The one thread inside a connection's sign-in; the same thread coming back (from the host-key
// question) is refused rather than left waiting for itself.
class TSignInScope {
public:
  TSignInScope(std::mutex& pLock, std::atomic<std::thread::id>& pThread) : fLock(pLock), fThread(pThread) {
    // Tested before locking, because a thread that locks this mutex twice would wait for itself.
    // No lock is needed for the test: only this thread ever stores its own id, so a match cannot
    // come from another one.
    if (fThread.load() == std::this_thread::get_id())
      throw EInvalidOperation("The connection to the host is still being made; it cannot be used before.");
    fLock.lock();
    fThread.store(std::this_thread::get_id());
  }
  ~TSignInScope() {
    // Cleared while the lock is still held; done after unlocking, it could wipe out the id the
    // next owner has just stored.
    fThread.store(std::thread::id());
    fLock.unlock();
  }
  TSignInScope(const TSignInScope&) = delete;
  TSignInScope& operator=(const TSignInScope&) = delete;

private:
  std::mutex& fLock;
  std::atomic<std::thread::id>& fThread;
};

std::string SessionError(ssh_session pSession) {
  const char* text = pSession ? ssh_get_error(pSession) : nullptr;
  return text && *text ? text : "the connection failed";
}

std::string HostText(const TURL& pURL) {
  const uint32_t port = pURL.Port ? pURL.Port : 22;
  // The known_hosts form of a host on another port: port 2222 gives "[host]:2222", while 0 and 22
  // both give the bare name.
  return port == 22 ? pURL.Host : "[" + pURL.Host + "]:" + std::to_string(port);
}

// The host's key as ssh shows it: its type and its SHA-256 fingerprint.
THostKeyQuestion DescribeServerKey(ssh_session pSession, const TURL& pURL) {
  THostKeyQuestion question;
  question.Host = HostText(pURL);
  ssh_key key = nullptr;
  // Without a key the question keeps only its host; type and fingerprint stay empty. Each library
  // object below is freed on its own, since the fingerprint text does not own the hash and the
  // hash does not own the key.
  if (ssh_get_server_publickey(pSession, &key) != SSH_OK) return question;
  question.KeyType = ssh_key_type_to_char(ssh_key_type(key));
  unsigned char* hash = nullptr;
  size_t length = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) == 0) {
    if (char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length)) {
      question.Fingerprint = text;
      ssh_string_free_char(text);
    }
    ssh_clean_pubkey_hash(&hash);
  }
  ssh_key_free(key);
  return question;
}

enum ssh_known_hosts_e KnownIn(ssh_session pSession, const std::string& pFile) {
  // An empty path means there is no such file for this user, which counts as a host not found
  // there rather than as an error.
  if (pFile.empty()) return SSH_KNOWN_HOSTS_NOT_FOUND;
  // Points the session at one file before asking, and the session keeps that setting; two files
  // therefore need two calls one after the other.
  if (ssh_options_set(pSession, SSH_OPTIONS_KNOWNHOSTS, pFile.c_str()) != SSH_OK) return SSH_KNOWN_HOSTS_ERROR;
  return ssh_session_is_known_server(pSession);
}

// Adds a line to the file of accepted keys: written beside it and renamed over it; a new file and
// its folders are the user's alone.
void AppendKnownHost(const std::string& pPath, const std::string& pLine) {
  std::string content;
  {
    std::ifstream in(pPath, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    content = text.str();
  }
  // A last line without its line feed would otherwise run together with the new entry and spoil
  // both. A file that does not exist yet reads as empty and is created by the write.
  if (!content.empty() && content.back() != '\n') content += '\n';
  content += pLine;
  if (content.back() != '\n') content += '\n';
  TKivFile::WriteAllText(pPath, content, false, 0600);
}

// The text of a string the library allocated, which it frees; empty for none.
std::string TakeString(char* pText) {
  if (!pText) return {};
  std::string text = pText;
  ssh_string_free_char(pText);
  return text;
}

// A command's one line of output without its line feed.
std::string Line(std::string pOutput) {
  // Takes off a single line feed, the one the command adds; a file name may itself end in a line
  // feed, and that one must stay.
  if (!pOutput.empty() && pOutput.back() == '\n') pOutput.pop_back();
  return pOutput;
}

// A failed shell listing or command as the system's error where its text tells one.
[[noreturn]] void RaiseShellError(const std::string& pPath, const std::string& pErrors) {
  // The texts are given the same codes as RaiseSftpErrorOf uses, 3 for a missing path and 5 for a
  // refused one, so callers need not know which way the host was asked. Other texts are passed on
  // trimmed, with code 1.
  if (pErrors.find("No such file or directory") != std::string::npos)
    throw EOSError::CreateWithPath<EKIVCommunicatorError>(3, pPath);
  if (pErrors.find("Permission denied") != std::string::npos)
    throw EOSError::CreateWithPath<EKIVCommunicatorError>(5, pPath);
  throw EKIVCommunicatorError(pPath + ": " + Trim(pErrors), 1);
}

TSSHDirectoryEntry EntryOf(sftp_attributes pAttributes) {
  TSSHDirectoryEntry entry;
  // A stat answer carries no name, so entries made from one have an empty name; only folder
  // listings fill it.
  entry.Name = pAttributes->name ? pAttributes->name : "";
  switch (pAttributes->type) {
  case SSH_FILEXFER_TYPE_REGULAR: entry.Type = TSSHDirectoryEntry::TType::File; break;
  case SSH_FILEXFER_TYPE_DIRECTORY: entry.Type = TSSHDirectoryEntry::TType::Folder; break;
  case SSH_FILEXFER_TYPE_SYMLINK: entry.Type = TSSHDirectoryEntry::TType::Link; break;
  default: entry.Type = TSSHDirectoryEntry::TType::Other; break;
  }
  entry.Size = pAttributes->size;
  entry.Permissions = pAttributes->permissions;
  // The host may send numbers only; a missing owner name is then shown as the number, such as
  // "1000".
  entry.Owner = pAttributes->owner ? pAttributes->owner : std::to_string(pAttributes->uid);
  entry.Group = pAttributes->group ? pAttributes->group : std::to_string(pAttributes->gid);
  // Older protocol versions fill only the 32-bit times and leave the 64-bit fields at zero, so
  // zero there means looking at the other field.
  entry.AccessTime = pAttributes->atime64 ? static_cast<int64_t>(pAttributes->atime64) : pAttributes->atime;
  entry.ModificationTime = pAttributes->mtime64 ? static_cast<int64_t>(pAttributes->mtime64) : pAttributes->mtime;
  return entry;
}


// A connection to the host with the program's options, not signed in; none with pError set when
// it cannot be made.
ssh_session OpenSession(const TURL& pURL, std::string& pError) {
  // The caller owns the session and must check its host key before any login goes out; this
  // function only connects. The options have to be set before ssh_connect, which uses them to
  // agree on algorithms and to find the host.
  ssh_session session = ssh_new();
  if (!session) {
    pError = "The SSH library could not start a connection.";
    return nullptr;
  }
  const unsigned int port = pURL.Port ? pURL.Port : 22;
  const long timeout = cConnectTimeoutSeconds;
  const int no = 0;
  const std::string user = pURL.Username.empty() ? LocalUserName() : pURL.Username;
  // The user's ~/.ssh/config is not read: it could bring back the algorithms left out here.
  ssh_options_set(session, SSH_OPTIONS_PROCESS_CONFIG, &no);
  ssh_options_set(session, SSH_OPTIONS_HOST, pURL.Host.c_str());
  ssh_options_set(session, SSH_OPTIONS_PORT, &port);
  ssh_options_set(session, SSH_OPTIONS_USER, user.c_str());
  ssh_options_set(session, SSH_OPTIONS_TIMEOUT, &timeout);
  ssh_options_set(session, SSH_OPTIONS_HOSTKEYS, cKeyAlgorithms);
  ssh_options_set(session, SSH_OPTIONS_PUBLICKEY_ACCEPTED_TYPES, cKeyAlgorithms);
  if (const std::string folder = UserSshFolder(); !folder.empty())
    ssh_options_set(session, SSH_OPTIONS_SSH_DIR, folder.c_str());
  if (ssh_connect(session) != SSH_OK) {
    // The error text belongs to the session, so it is copied into pError before the session is
    // freed.
    pError = "Could not connect to " + HostText(pURL) + ": " + SessionError(session);
    ssh_free(session);
    return nullptr;
  }
  return session;
}

// The agent first, then pKeyFile (the key that signed in last time), then the key files of
// ~/.ssh; only keys that need no passphrase. pKeyFile becomes the file that signed in, empty for
// the agent or none.
bool SignInWithKeys(ssh_session pSession, std::string& pKeyFile) {
  // The library can list the methods a host accepts only after a "none" request, so this comes
  // first. A host that asks for no login at all answers it with success.
  int result = ssh_userauth_none(pSession, nullptr);
  if (result == SSH_AUTH_SUCCESS) return true;
  if (result == SSH_AUTH_ERROR) return false;
  const int methods = ssh_userauth_list(pSession, nullptr);
  if ((methods & SSH_AUTH_METHOD_PUBLICKEY) == 0) return false;
  if (ssh_userauth_agent(pSession, nullptr) == SSH_AUTH_SUCCESS) {
    pKeyFile.clear();
    return true;
  }
  std::vector<std::string> files;
  if (!pKeyFile.empty()) files.push_back(pKeyFile);
  if (const std::string folder = UserSshFolder(); !folder.empty())
    for (const char* name : {"id_ed25519", "id_ecdsa", "id_rsa"}) files.push_back(folder + "/" + name);
  for (const std::string& file : files) {
    // A missing or unreadable key file is passed over quietly; most users have only some of the
    // three standard names.
    if (::access(file.c_str(), R_OK) != 0) continue;
    ssh_key key = nullptr;
    // No passphrase and no callback are given, so an encrypted key fails to load and is skipped
    // instead of stopping to ask.
    if (ssh_pki_import_privkey_file(file.c_str(), nullptr, nullptr, nullptr, &key) != SSH_OK) continue;
    result = ssh_userauth_publickey(pSession, nullptr, key);
    ssh_key_free(key);
    if (result == SSH_AUTH_SUCCESS) {
      pKeyFile = file;
      return true;
    }
    // An error means the exchange itself broke down, unlike a denial, so offering more keys on
    // this session is pointless.
    if (result == SSH_AUTH_ERROR) break;
  }
  pKeyFile.clear();
  return false;
}

// The password, or keyboard-interactive answered with it; the keys when there is none.
bool SignInWithPassword(ssh_session pSession, const std::string& pUser, const std::string& pPassword,
                        std::string& pKeyFile) {
  int result = ssh_userauth_none(pSession, nullptr);
  if (result == SSH_AUTH_SUCCESS) return true;
  if (pPassword.empty()) return SignInWithKeys(pSession, pKeyFile);
  const int methods = ssh_userauth_list(pSession, nullptr);
  if (methods & SSH_AUTH_METHOD_PASSWORD) {
    result = ssh_userauth_password(pSession, nullptr, pPassword.c_str());
    if (result == SSH_AUTH_SUCCESS) return true;
    // Only an error ends the attempt. A refused password goes on to keyboard-interactive, because
    // some hosts take the same password only that way.
    if (result == SSH_AUTH_ERROR) return false;
  }
  if ((methods & SSH_AUTH_METHOD_INTERACTIVE) == 0) return false;
  // Keyboard-interactive: hidden prompts get the password, shown ones the user name.
  result = ssh_userauth_kbdint(pSession, nullptr, nullptr);
  // A host may ask in several rounds, and one round may hold no prompt at all yet still needs the
  // closing request. Eight rounds is the limit, so a host that keeps asking cannot hold the
  // sign-in forever.
  for (int round = 0; result == SSH_AUTH_INFO && round < 8; ++round) {
    const int prompts = ssh_userauth_kbdint_getnprompts(pSession);
    for (int i = 0; i < prompts; ++i) {
      char echo = 0;
      ssh_userauth_kbdint_getprompt(pSession, static_cast<unsigned int>(i), &echo);
      ssh_userauth_kbdint_setanswer(pSession, static_cast<unsigned int>(i), echo ? pUser.c_str() : pPassword.c_str());
    }
    result = ssh_userauth_kbdint(pSession, nullptr, nullptr);
  }
  return result == SSH_AUTH_SUCCESS;
}

[[noreturn]] void RaiseSftpErrorOf(sftp_session pSftp, ssh_session pSession, const std::string& pPath) {
  const int error = pSftp ? sftp_get_error(pSftp) : SSH_FX_FAILURE;
  switch (error) {
  case SSH_FX_NO_SUCH_FILE:
  case SSH_FX_NO_SUCH_PATH: throw EOSError::CreateWithPath<EKIVCommunicatorError>(3, pPath);
  case SSH_FX_PERMISSION_DENIED: throw EOSError::CreateWithPath<EKIVCommunicatorError>(5, pPath);
  case SSH_FX_FILE_ALREADY_EXISTS: throw EOSError::CreateWithPath<EKIVCommunicatorError>(183, pPath);
  default: break;
  }
  throw EKIVCommunicatorError(pPath + ": " + SessionError(pSession), 1);
}

std::vector<TSSHDirectoryEntry> ReadFolder(sftp_session pSftp, ssh_session pSession, const std::string& pPath) {
  sftp_dir folder = sftp_opendir(pSftp, pPath.c_str());
  if (!folder) RaiseSftpErrorOf(pSftp, pSession, pPath);
  std::vector<TSSHDirectoryEntry> entries;
  while (sftp_attributes attributes = sftp_readdir(pSftp, folder)) {
    TSSHDirectoryEntry entry = EntryOf(attributes);
    // EntryOf has copied the texts, so the library's record can go at once, before any of the ways
    // out of this round.
    sftp_attributes_free(attributes);
    // Entries for the folder itself and its parent would send a walk, and the recursive
    // DeletePath, round in circles or upwards.
    if (entry.Name == "." || entry.Name == ".." || entry.Name.empty()) continue;
    entries.push_back(std::move(entry));
  }
  // sftp_readdir gives null both at the end and on a failure; only this tells them apart. It has
  // to be asked before the close, which frees the folder handle. A listing cut short raises an
  // error rather than passing as a smaller folder.
  const bool complete = sftp_dir_eof(folder) == 1;
  sftp_closedir(folder);
  if (!complete) RaiseSftpErrorOf(pSftp, pSession, pPath);
  return entries;
}

} // namespace

// A further signed-in connection with its SFTP session, on which folders are listed while the
// main connection is busy.
struct TUnixCommunicatorSecureBridge::TSftpLister {
  ssh_session Session = nullptr;
  sftp_session Sftp = nullptr;
  // The pool's generation when this connection was opened; ReturnLister keeps the connection only
  // while that is still the current one.
  uint64_t Generation = 0;
  ~TSftpLister() {
    // The SFTP session runs on a channel of the SSH session, so it has to be freed first.
    if (Sftp) sftp_free(Sftp);
    if (Session) {
      if (ssh_is_connected(Session)) ssh_disconnect(Session);
      ssh_free(Session);
    }
  }
};

// Connects to nothing yet; the first operation that calls Authenticate does. The accepted host
// keys and the saved logins live in the same folder, and pTimeWait is the time in milliseconds one
// shell command may take.
TUnixCommunicatorSecureBridge::TUnixCommunicatorSecureBridge(const TURL& pURL, const std::string& pStoragePath,
                                                             uint64_t pTimeWait)
    : TBaseUnixRemoteStorageService(pURL), fKnownHostsPath(StorageFolder(pStoragePath) + "known_hosts"),
      fTimeWait(pTimeWait), fLogins(StorageFolder(pStoragePath)) {
  InitializeLibrary();
  TDebug::Log("Unix communicator created");
}

TUnixCommunicatorSecureBridge::~TUnixCommunicatorSecureBridge() {
  // Set before waiting for the lock: a command running on another thread sees it at its next poll,
  // throws and gives the lock free.
  Cancel();
  std::lock_guard lock(fLock);
  Disconnect();
  TDebug::Log("Unix communicator destroyed");
}

// The prompt serves all communicators of the process. An empty function takes it away, and hosts
// that are not yet known are then refused instead of asked about.
void TUnixCommunicatorSecureBridge::SetHostKeyPrompt(THostKeyPrompt pPrompt) {
  std::lock_guard lock(PromptLock());
  Prompt() = std::move(pPrompt);
}

bool TUnixCommunicatorSecureBridge::IsConnected() {
  // Waits while another thread uses the main connection, so the call can take as long as the
  // exchange going on there.
  std::lock_guard lock(fLock);
  return fSession && ssh_is_connected(fSession) && fSignedIn;
}

// Takes no lock, so it works while another thread is in the middle of an exchange. The flag stays
// set: running commands end with code 995 and EnsureTransport makes no new connection.
void TUnixCommunicatorSecureBridge::Cancel() { fTerminating.store(true); }

TAuthenticationState TUnixCommunicatorSecureBridge::GetAuthenticationState() {
  // A login by key involves no password entry, so the base class is not told of it; this flag
  // answers in its place.
  if (fSignedInByKey.load()) return TAuthenticationState::Authenticated;
  return TBaseUnixRemoteStorageService::GetAuthenticationState();
}

void TUnixCommunicatorSecureBridge::ResetAuthentication() {
  {
    std::lock_guard lock(fLock);
    Disconnect();
    // Disconnect leaves the two login flags alone, so they are cleared here; the next Authenticate
    // then tries the keys again before it turns to a password.
    fKeysTried = false;
    fSignedInByKey.store(false);
  }
  TBaseUnixRemoteStorageService::ResetAuthentication();
}

void TUnixCommunicatorSecureBridge::PrefillLogin() {
  TURL url = GetBaseURL();
  // A user name given in the URL or on the command line wins over the saved one.
  if (!url.Username.empty() || !TCommandLine::FindPathAfterSwitch("USERNAME").empty()) return;
  if (std::optional<TSSHLoginInformation> login = fLogins.Find(url.Host, url.Port); login && !login->UserName.empty()) {
    url.Username = login->UserName;
    SetBaseURL(url);
    std::lock_guard lock(fLock);
    // A key file that has already signed in during this run is newer knowledge than the saved one
    // and stays.
    if (fKeyFile.empty()) fKeyFile = login->KeyFile;
  }
}

void TUnixCommunicatorSecureBridge::RememberLogin(const TURL& pURL) {
  TSSHLoginInformation login(pURL, true);
  {
    std::lock_guard lock(fLock);
    login.KeyFile = fKeyFile;
  }
  {
    std::lock_guard lock(fListersLock);
    // A second copy under the pool's own lock: OpenLister runs just when another thread keeps
    // fLock busy with a listing, and reading fKeyFile would make it wait for the very connection
    // it is meant to relieve.
    fListerKeyFile = login.KeyFile;
  }
  try {
    fLogins.Save(login);
  } catch (const EOSError& e) {
    // The scan goes on; only the next one asks again.
    TDebug::Log("The login of " + HostText(pURL) + " could not be kept: " + std::string(e.what()));
  }
}

// Makes sure there is a signed-in connection, and is cheap when there is one. A lost connection is
// cleared away first; then the keys are tried once, and only after that does the base class take
// over with a password login. Operations call it even from inside one another, where it normally
// returns at the state check.
void TUnixCommunicatorSecureBridge::Authenticate(bool pSingleAttempt) {
  bool lost = false;
  {
    // The host closed the connection (a restart, an idle time-out): the next exchange signs in
    // afresh, with the login that worked. A connection another thread is using is not lost to it.
    std::unique_lock lock(fLock, std::try_to_lock);
    if (lock.owns_lock() && fSignedIn.load() && (!fSession || !ssh_is_connected(fSession))) {
      TDebug::Log("Unix communicator: the connection was lost; signing in again");
      Disconnect();
      fKeysTried = false;
      fSignedInByKey.store(false);
      lost = true;
    }
  }
  // Called after fLock is released, as in ResetAuthentication, so the base class does its part
  // without the connection's lock.
  if (lost) TBaseUnixRemoteStorageService::ResetAuthentication();
  if (fSignedIn.load() && GetAuthenticationState() == TAuthenticationState::Authenticated) return;
  if (TBaseUnixRemoteStorageService::GetAuthenticationState() == TAuthenticationState::None) {
    TSignInScope scope(fSignInLock, fSignInThread);
    // Another thread may have finished signing in while this one waited for the scope.
    if (fSignedIn.load()) return;
    if (!fKeysTried) {
      // Set before the attempt, so keys that failed are not offered again on each later call; a
      // reset or a lost connection clears it.
      fKeysTried = true;
      PrefillLogin();
      TURL url = GetBaseURL();
      // The user name comes from the URL, then the USERNAME switch, then the saved login that
      // PrefillLogin put into the URL, and last from the local account.
      if (url.Username.empty()) url.Username = TCommandLine::FindPathAfterSwitch("USERNAME");
      if (url.Username.empty()) url.Username = LocalUserName();
      EnsureTransport(url);
      bool signedIn = false;
      {
        std::lock_guard lock(fLock);
        signedIn = TryKeys();
      }
      if (signedIn) {
        // The key did the work, so no password is kept in the base URL; OpenLister likewise goes
        // by fSignedInByKey and offers keys.
        url.Password.clear();
        SetBaseURL(url);
        fSignedIn.store(true);
        fSignedInByKey.store(true);
        RememberLogin(url);
        return;
      }
    }
  }
  // The sign-in scope has ended with its block by now. PerformAuthAttempt enters a scope of its
  // own and would be refused if this thread still held one.
  TBaseUnixRemoteStorageService::Authenticate(pSingleAttempt);
}

void TUnixCommunicatorSecureBridge::PerformAuthAttempt(const TURL& pURL) {
  TSignInScope scope(fSignInLock, fSignInThread);
  TURL url = pURL;
  if (url.Username.empty()) url.Username = LocalUserName();
  {
    std::lock_guard lock(fLock);
    // A server takes one user name per connection.
    if (fSession) {
      const char* user = nullptr;
      if (ssh_options_get(fSession, SSH_OPTIONS_USER, const_cast<char**>(&user)) == SSH_OK) {
        // A connection on which keys were tried as "deploy" cannot go on as "root"; it is dropped
        // and EnsureTransport opens another. With the same name the connection is used again, and
        // its host key need not be confirmed a second time.
        const bool same = user && url.Username == user;
        ssh_string_free_char(const_cast<char*>(user));
        if (!same) Disconnect();
      }
    }
  }
  EnsureTransport(url);
  {
    std::lock_guard lock(fLock);
    if (TryPassword(url.Username, url.Password)) {
      fSignedIn.store(true);
    } else {
      // A refused login leaves no half-used session behind; the next attempt begins on a fresh
      // connection.
      Disconnect();
      throw EKIVSSHConnectionError("The host " + HostText(url) + " refused the login of " + url.Username + ".",
                                   cErrorNotAuthenticated);
    }
  }
  RememberLogin(url);
}

// Returns only with a connected session whose host key was accepted, and throws otherwise, so no
// login is sent to an unconfirmed host. The lock is given up in the middle for the question to the
// user, which is why the second half tests the state again.
void TUnixCommunicatorSecureBridge::EnsureTransport(const TURL& pURL) {
  THostKeyQuestion question;
  {
    std::lock_guard lock(fLock);
    if (fTerminating.load())
      throw EOSError::CreateWithMessage<EKIVSSHConnectionError>("The connection was cancelled.", 995);
    if (fSession && ssh_is_connected(fSession) && fHostKeyChecked) return;
    Disconnect();
    std::string error;
    fSession = OpenSession(pURL, error);
    if (!fSession) throw EKIVSSHConnectionError(error, 1);
    try {
      fHostKeyChecked = CheckHostKey(pURL, question);
    } catch (...) {
      // A changed key or a missing prompt throws out of the check; the session must not survive
      // it, or a later call would find it open.
      Disconnect();
      throw;
    }
    if (fHostKeyChecked) return;
  }
  THostKeyPrompt prompt;
  {
    std::lock_guard lock(PromptLock());
    // A copy, so the lock is free while the user thinks and SetHostKeyPrompt on another thread
    // does not have to wait.
    prompt = Prompt();
  }
  const std::string described = question.KeyType + " key " + question.Fingerprint;
  // Asked with no lock of the connection held: the one who answers may use it meanwhile (and is
  // told it is not signed in yet).
  const bool trusted = prompt && prompt(question);
  std::lock_guard lock(fLock);
  if (!trusted) {
    Disconnect();
    throw EKIVSSHConnectionError(
        "The " + described + " of " + question.Host + " was not trusted; no connection was made.", 1);
  }
  // The answer can take minutes. Meanwhile the work may have been cancelled, or the host may have
  // closed the connection, so both are tested before the key is stored.
  if (fTerminating.load()) {
    Disconnect();
    throw EOSError::CreateWithMessage<EKIVSSHConnectionError>("The connection was cancelled.", 995);
  }
  if (!fSession || !ssh_is_connected(fSession)) {
    Disconnect();
    throw EKIVSSHConnectionError("The connection to " + question.Host + " was closed while its key was being checked.",
                                 1);
  }
  char* line = nullptr;
  if (ssh_session_export_known_hosts_entry(fSession, &line) != SSH_OK || !line) {
    const std::string message = "The key of " + question.Host + " could not be kept: " + SessionError(fSession);
    Disconnect();
    throw EKIVSSHConnectionError(message, 1);
  }
  std::string entry = line;
  ssh_string_free_char(line);
  // The key is written before the check counts as passed: if the write throws, fHostKeyChecked
  // stays false and the next call connects and asks again.
  AppendKnownHost(fKnownHostsPath, entry);
  fHostKeyChecked = true;
}

// Three outcomes: true for a known key, false when the user has to be asked, and an exception when
// the key contradicts a stored one or nobody can be asked. Call it with fLock held and fSession
// connected.
bool TUnixCommunicatorSecureBridge::CheckHostKey(const TURL& pURL, THostKeyQuestion& pQuestion) {
  // The user's own known_hosts (with the system's) first, then the keys accepted here.
  const enum ssh_known_hosts_e user = KnownIn(fSession, UserKnownHostsPath());
  const enum ssh_known_hosts_e own = KnownIn(fSession, fKnownHostsPath);
  pQuestion = DescribeServerKey(fSession, pURL);
  const std::string described = pQuestion.KeyType + " key " + pQuestion.Fingerprint;
  // Runs over both files before either may say yes, so a key that one file accepts is still
  // refused when the other holds a different one for the host.
  for (enum ssh_known_hosts_e state : {user, own}) {
    if (state == SSH_KNOWN_HOSTS_CHANGED || state == SSH_KNOWN_HOSTS_OTHER)
      throw EKIVSSHConnectionError("The host key of " + pQuestion.Host + " has changed (it now offers the " +
                                       described +
                                       "). The connection was refused: someone may be intercepting it, or the host "
                                       "got a new key. Check with the host's administrator, then remove the old key "
                                       "from " +
                                       fKnownHostsPath + " or ~/.ssh/known_hosts.",
                                   1);
  }
  if (user == SSH_KNOWN_HOSTS_OK || own == SSH_KNOWN_HOSTS_OK) return true;
  bool canAsk = false;
  {
    std::lock_guard lock(PromptLock());
    canAsk = static_cast<bool>(Prompt());
  }
  if (!canAsk)
    throw EKIVSSHConnectionError("The host " + pQuestion.Host + " is not known (it offers the " + described +
                                     "), and a run without a window does not ask whether to trust it. Connect once "
                                     "with ssh in a terminal to check and keep its key, or scan it from the window.",
                                 1);
  return false;
}

// Needs fLock held, like TryPassword below: both use fSession directly and may change fKeyFile to
// the key that worked.
bool TUnixCommunicatorSecureBridge::TryKeys() { return SignInWithKeys(fSession, fKeyFile); }

bool TUnixCommunicatorSecureBridge::TryPassword(const std::string& pUser, const std::string& pPassword) {
  return SignInWithPassword(fSession, pUser, pPassword, fKeyFile);
}

// Needs fLock held. The pool goes first, then SFTP, then the session it runs on. The SFTP state,
// the stat command and the find answer are forgotten too, because the next connection may reach a
// host that is set up differently. Calling it with nothing open does no harm.
void TUnixCommunicatorSecureBridge::Disconnect() {
  DropListers();
  if (fSftp) {
    sftp_free(fSftp);
    fSftp = nullptr;
  }
  if (fSession) {
    if (ssh_is_connected(fSession)) ssh_disconnect(fSession);
    ssh_free(fSession);
    fSession = nullptr;
  }
  fSignedIn.store(false);
  fHostKeyChecked = false;
  fSftpState = 0;
  fStatAlias.reset();
  fGnuFind.reset();
}

sftp_session_struct* TUnixCommunicatorSecureBridge::Sftp() {
  sftp_session sftp = TrySftp();
  if (!sftp) throw EKIVCommunicatorError("The host offers no SFTP.", 1);
  return sftp;
}

sftp_session_struct* TUnixCommunicatorSecureBridge::TrySftp() {
  if (!fSession || !fSignedIn.load()) throw EKIVSSHConnectionError("The connection to the host was closed.", 1);
  // fSftpState is 0 while untried, 1 when open and -1 after a refusal. In the last case fSftp is
  // null and is returned at once, so a host without SFTP is not asked again for each file.
  if (fSftp || fSftpState < 0) return fSftp;
  sftp_session sftp = sftp_new(fSession);
  if (sftp && sftp_init(sftp) == SSH_OK) {
    fSftp = sftp;
    fSftpState = 1;
    return fSftp;
  }
  TDebug::Log("The host offers no SFTP: " + SessionError(fSession));
  if (sftp) sftp_free(sftp);
  fSftpState = -1;
  return nullptr;
}

bool TUnixCommunicatorSecureBridge::HasSftp() {
  Authenticate(false);
  std::lock_guard lock(fLock);
  return TrySftp() != nullptr;
}

void TUnixCommunicatorSecureBridge::RaiseSftpError(const std::string& pPath) {
  RaiseSftpErrorOf(fSftp, fSession, pPath);
}

std::vector<TSSHDirectoryEntry> TUnixCommunicatorSecureBridge::ListFolder(const std::string& pPath) {
  Authenticate(false);
  const std::string path = pPath.empty() ? "/" : pPath;
  // Only tries the lock, so a busy main connection sends this thread to the pool instead of into a
  // queue. A thread that already holds the lock, as in DeletePath, gets it again and stays on the
  // main connection.
  std::unique_lock lock(fLock, std::try_to_lock);
  // The workers of a scan list folders side by side: the main connection serves one, further
  // connections the others.
  if (!lock.owns_lock()) {
    if (TSftpLister* lister = TakeLister()) {
      try {
        std::vector<TSSHDirectoryEntry> entries = ReadFolder(lister->Sftp, lister->Session, path);
        ReturnLister(lister);
        return entries;
      } catch (const EKIVCommunicatorError&) {
        // A further connection the host closed costs the folder nothing: the main one lists it.
        const bool lost = !ssh_is_connected(lister->Session);
        ReturnLister(lister);
        if (!lost) throw;
      } catch (...) {
        ReturnLister(lister);
        throw;
      }
    }
    // Reached when the pool had nothing to give or its connection broke; now the thread waits for
    // its turn on the main one.
    lock.lock();
  }
  sftp_session sftp = TrySftp();
  if (!sftp) {
    std::string output, errors;
    if (RunCommand(ShellListCommand(path), output, &errors) != 0) RaiseShellError(path, errors);
    return TUnixShellCommands::ParseListing(output);
  }
  return ReadFolder(sftp, fSession, path);
}

std::string TUnixCommunicatorSecureBridge::ShellListCommand(const std::string& pPath) {
  // Asked once per connection; Disconnect clears the answer. Call it with fLock held, since
  // fGnuFind has no other guard.
  if (!fGnuFind) {
    std::string output;
    try {
      RunCommand("find --version", output);
    } catch (const EKIVCommunicatorError&) {
      output.clear();
    }
    // The find of BSD and macOS does not name itself so, and a command that could not run leaves
    // the output empty; both lead on to GNU stat.
    fGnuFind = output.find("GNU findutils") != std::string::npos;
  }
  if (*fGnuFind) return TUnixShellCommands::ListCommand(pPath);
  if (const std::string alias = GetStatAlias(); !alias.empty())
    return TUnixShellCommands::StatListCommand(alias, pPath);
  throw EKIVCommunicatorError("The host " + HostText(GetBaseURL()) +
                                  " offers neither SFTP nor GNU find (findutils) nor GNU stat (coreutils), so its "
                                  "folders cannot be listed with their names as they are. Turn on its SFTP server, "
                                  "or install findutils or coreutils there.",
                              1);
}

// Hands out an idle connection or opens one; the caller must give it back through ReturnLister.
// Null means the folder has to be listed on the main connection.
TUnixCommunicatorSecureBridge::TSftpLister* TUnixCommunicatorSecureBridge::TakeLister() {
  uint64_t generation = 0;
  {
    std::lock_guard lock(fListersLock);
    if (!fIdleListers.empty()) {
      TSftpLister* lister = fIdleListers.back();
      fIdleListers.pop_back();
      return lister;
    }
    if (!fListersAllowed || fListerCount >= cMaxListers) return nullptr;
    // The place is taken before the slow opening, which runs without the lock. Otherwise several
    // workers could all see room for one more and together exceed cMaxListers.
    ++fListerCount;
    generation = fListerGeneration;
  }
  std::unique_ptr<TSftpLister> lister = OpenLister();
  std::lock_guard lock(fListersLock);
  // If DropListers ran during the opening, the new connection belongs to a login that is over and
  // is not handed out. It was declared before the lock, so on this return it is closed after the
  // lock is free.
  if (!lister || generation != fListerGeneration) {
    // A host that refuses one more connection is listed on the main one alone.
    if (!lister) fListersAllowed = false;
    --fListerCount;
    return nullptr;
  }
  lister->Generation = generation;
  return lister.release();
}

std::unique_ptr<TUnixCommunicatorSecureBridge::TSftpLister> TUnixCommunicatorSecureBridge::OpenLister() {
  // Works without fLock, which the listing on the main connection holds meanwhile. Each early
  // return below closes what was opened so far through the unique_ptr.
  if (fTerminating.load() || !fSignedIn.load()) return nullptr;
  const TURL url = GetBaseURL();
  std::string keyFile;
  {
    std::lock_guard lock(fListersLock);
    keyFile = fListerKeyFile;
  }
  auto lister = std::make_unique<TSftpLister>();
  std::string error;
  lister->Session = OpenSession(url, error);
  if (!lister->Session) return nullptr;
  // Only a key the main connection trusted already; nobody is asked again.
  if (KnownIn(lister->Session, UserKnownHostsPath()) != SSH_KNOWN_HOSTS_OK &&
      KnownIn(lister->Session, fKnownHostsPath) != SSH_KNOWN_HOSTS_OK)
    return nullptr;
  // Signs in the same way the main connection did. keyFile is a local copy, so whatever the
  // sign-in writes into it does not touch the shared value.
  const bool signedIn = fSignedInByKey.load()
                            ? SignInWithKeys(lister->Session, keyFile)
                            : SignInWithPassword(lister->Session, url.Username, url.Password, keyFile);
  if (!signedIn) return nullptr;
  lister->Sftp = sftp_new(lister->Session);
  if (!lister->Sftp || sftp_init(lister->Sftp) != SSH_OK) return nullptr;
  return lister;
}

// Takes ownership, so the caller must not touch pLister afterwards. A connection that is outdated,
// closed or cancelled is deleted, and its place in the count becomes free.
void TUnixCommunicatorSecureBridge::ReturnLister(TSftpLister* pLister) {
  std::unique_ptr<TSftpLister> owned(pLister);
  std::lock_guard lock(fListersLock);
  if (pLister->Generation == fListerGeneration && ssh_is_connected(pLister->Session) && !fTerminating.load()) {
    fIdleListers.push_back(owned.release());
    return;
  }
  --fListerCount;
}

void TUnixCommunicatorSecureBridge::DropListers() {
  std::vector<TSftpLister*> idle;
  {
    std::lock_guard lock(fListersLock);
    // Connections out on loan cannot be closed from here; the new generation makes ReturnLister
    // delete them later. With three open and two idle, the count falls from 3 to 1 now and to 0
    // when the last one comes back.
    ++fListerGeneration;
    idle.swap(fIdleListers);
    fListerCount -= static_cast<int>(idle.size());
    fListersAllowed = true;
  }
  // Deleted outside the lock, since closing a connection talks to the network and would hold up
  // workers returning theirs.
  for (TSftpLister* lister : idle) delete lister;
}

// False when nothing is there, which includes a link whose target is missing. Over the shell only
// the type is filled in; size, times and permissions keep their defaults, so callers may rely on
// Type alone.
bool TUnixCommunicatorSecureBridge::StatFollowingLinks(const std::string& pPath, TSSHDirectoryEntry& pEntry) {
  Authenticate(false);
  std::lock_guard lock(fLock);
  if (!TrySftp()) {
    std::string output;
    const std::string path = TUnixShellCommands::Quote(pPath);
    // Both tests follow links, as sftp_stat does. A missing target prints nothing, and the empty
    // output is what tells it from a file.
    RunCommand("if [ -d " + path + " ]; then echo d; elif [ -e " + path + " ]; then echo f; fi", output);
    if (output.empty()) return false;
    pEntry = TSSHDirectoryEntry();
    pEntry.Type = output[0] == 'd' ? TSSHDirectoryEntry::TType::Folder : TSSHDirectoryEntry::TType::File;
    return true;
  }
  sftp_attributes attributes = sftp_stat(Sftp(), pPath.c_str());
  if (!attributes) return false;
  pEntry = EntryOf(attributes);
  sftp_attributes_free(attributes);
  return true;
}

std::string TUnixCommunicatorSecureBridge::ReadLink(const std::string& pPath) {
  Authenticate(false);
  std::lock_guard lock(fLock);
  if (!TrySftp()) {
    std::string output;
    // The "--" ends the options, so a path that begins with a dash is taken as a path. A path that
    // is no link gives empty text, here as over SFTP.
    RunCommand("readlink -- " + TUnixShellCommands::Quote(pPath), output);
    return Line(output);
  }
  return TakeString(sftp_readlink(Sftp(), pPath.c_str()));
}

// Empty when the host cannot resolve the path; the callers decide what that means, since nothing
// is thrown for it.
std::string TUnixCommunicatorSecureBridge::ResolvePath(const std::string& pPath) {
  Authenticate(false);
  std::lock_guard lock(fLock);
  if (!TrySftp()) {
    std::string output;
    RunCommand("readlink -f -- " + TUnixShellCommands::Quote(pPath), output);
    return Line(output);
  }
  return TakeString(sftp_canonicalize_path(Sftp(), pPath.c_str()));
}

std::string TUnixCommunicatorSecureBridge::GetHash(TViewType pHashType, const std::string& pPath) {
  if (pHashType != TViewType::vt_MD5 && pHashType != TViewType::vt_SHA256)
    throw EInvalidArgument("pHashType: only MD5 and SHA-256 digests are computed on the host.");
  const bool sha256 = pHashType == TViewType::vt_SHA256;
  std::string output, errors;
  if (RunCommand(TUnixShellCommands::HashCommand(sha256, pPath), output, &errors) != 0) {
    // "md5sum: name: Permission denied": the tool's own words after the name.
    std::string reason = Trim(errors);
    // Keeps what follows the last ": ", so "md5sum: a.txt: Permission denied" becomes "Permission
    // denied".
    if (const size_t colon = reason.rfind(": "); colon != std::string::npos) reason = reason.substr(colon + 2);
    // Code 5 tells GetMetaData that this one file cannot be read, and it shows an empty digest; a
    // missing tool gets code 1, which goes through to the caller.
    throw EKIVCommunicatorError(pPath + ": " + reason, errors.find("command not found") != std::string::npos ? 1 : 5);
  }
  return TUnixShellCommands::ParseHash(output, sha256);
}

TMetaData TUnixCommunicatorSecureBridge::BlockSizeColumn() { return TMetaData{TKivColumns::RootFormatId(), 1}; }

bool TUnixCommunicatorSecureBridge::GetDates(const std::string& pPath, int64_t& pAccess, int64_t& pModification,
                                             int64_t& pCreation) {
  Authenticate(false);
  pAccess = pModification = pCreation = 0;
  // GNU stat tells the birth time as well ("0" where the file system keeps none).
  if (const std::string alias = GetStatAlias(); !alias.empty()) {
    std::string output;
    if (RunCommand(alias + " -c '%X %Y %W' -- " + TUnixShellCommands::Quote(pPath), output) != 0) return false;
    std::istringstream fields(output);
    std::string birth;
    if (!(fields >> pAccess >> pModification >> birth)) return false;
    const auto [end, error] = std::from_chars(birth.data(), birth.data() + birth.size(), pCreation);
    // The birth time may come as "-" instead of a number. It was read as text for that reason: a
    // line such as "1700000000 1700000100 -" still gives the first two dates, and the creation
    // date becomes 0, meaning unknown.
    if (error != std::errc() || end != birth.data() + birth.size()) pCreation = 0;
    return true;
  }
  std::lock_guard lock(fLock);
  sftp_session sftp = TrySftp();
  if (!sftp) return false;
  // Looks at a link itself rather than its target, as stat without -L does above. SFTP gives no
  // creation date here, so pCreation stays 0.
  sftp_attributes attributes = sftp_lstat(sftp, pPath.c_str());
  if (!attributes) return false;
  const TSSHDirectoryEntry entry = EntryOf(attributes);
  sftp_attributes_free(attributes);
  pAccess = entry.AccessTime;
  pModification = entry.ModificationTime;
  return true;
}

// Answers digests, dates and volume figures from the host and leaves other columns to the base
// class. Clearing pCacheResult marks an answer as passing, so the same question can be put again
// later.
TVariant TUnixCommunicatorSecureBridge::GetMetaData(const Ref<IMetaDataFormatter>& pObject, const TMetaData& pMetaData,
                                                    bool& pCacheResult) {
  TViewType column = TViewType::vt_Name;
  const bool isColumn = pObject && TMetaDataHelperEx::AsViewType(pMetaData, column);
  const bool hash = isColumn && (column == TViewType::vt_MD5 || column == TViewType::vt_SHA256);
  const bool date = isColumn && (column == TViewType::vt_LastChange || column == TViewType::vt_LastAccess ||
                                 column == TViewType::vt_CreationDate);
  const bool volume = pObject && (pMetaData == TShellColumns::Volume_FreeSpace() ||
                                  pMetaData == TShellColumns::Volume_TotalSpace() || pMetaData == BlockSizeColumn());
  if (!hash && !date && !volume) return TBaseUnixRemoteStorageService::GetMetaData(pObject, pMetaData, pCacheResult);
  // A saved scan, or one whose connection closed: nothing is asked of the host, nor kept.
  if ((date || volume) && !IsConnected()) {
    pCacheResult = false;
    return TVariant::Null();
  }
  // A scanned folder (the scan's top one has no attributes of its own) or an item marked as one.
  const bool folder = Supports<IFolderData>(pObject) ||
                      (pObject->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Attributes)) & 0x10) != 0;
  const std::string path = PathOf(pObject->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_FullPath)));
  if (volume) {
    uint64_t free = 0, total = 0, block = 0;
    if (folder && GetVolumeInformation(path, free, total, block)) {
      const TVariant values[] = {TVariant(static_cast<int64_t>(free)), TVariant(static_cast<int64_t>(total)),
                                 TVariant(static_cast<int64_t>(block))};
      const TMetaData columns[] = {TShellColumns::Volume_FreeSpace(), TShellColumns::Volume_TotalSpace(),
                                   BlockSizeColumn()};
      // One question for the three values.
      Ref<IMetaDataCache> cache = Query<IMetaDataCache>(pObject);
      TVariant asked;
      for (size_t i = 0; i < 3; ++i) {
        // The value asked for is returned for the caller to keep; the other two go straight into
        // the object's cache, so their columns need no command of their own.
        if (columns[i] == pMetaData) asked = values[i];
        else if (cache) cache->SetValue(columns[i], values[i]);
      }
      return asked;
    }
    return TBaseUnixRemoteStorageService::GetMetaData(pObject, pMetaData, pCacheResult);
  }
  if (hash) {
    // A folder has no digest of its own, so the host is not asked.
    if (folder) return TBaseUnixRemoteStorageService::GetMetaData(pObject, pMetaData, pCacheResult);
    try {
      return TVariant(GetHash(column, path));
    } catch (const EOSError& e) {
      if (e.ErrorCode == 5) return TVariant(std::string());
      throw;
    }
  }
  int64_t access = 0, modification = 0, creation = 0;
  try {
    if (!GetDates(path, access, modification, creation)) return TVariant::Null();
  } catch (const EOSError& e) {
    TDebug::Log("The dates of " + path + " could not be read: " + std::string(e.what()));
    pCacheResult = false;
    return TVariant::Null();
  }
  const int64_t seconds = column == TViewType::vt_LastAccess   ? access
                          : column == TViewType::vt_LastChange ? modification
                                                               : creation;
  // Zero stands for a date the host does not know and must not appear as the first day of 1970.
  if (seconds <= 0) return TVariant::Null();
  return TVariant::FileTime(TKivFileTime::FromUnixTime(seconds, 0).Date);
}

std::string TUnixCommunicatorSecureBridge::GetStatAlias() {
  Authenticate(false);
  std::lock_guard lock(fLock);
  // An empty string is an answer too, "no GNU stat here", and is kept until Disconnect, so a host
  // without it is not probed for each item.
  if (fStatAlias) return *fStatAlias;
  std::string alias;
  // On systems with their own stat, such as macOS, the GNU one is usually installed as gstat. The
  // name in the version text decides, because the two take different options.
  for (const char* candidate : {"stat", "gstat"}) {
    std::string output;
    try {
      RunCommand(std::string(candidate) + " --version", output);
    } catch (const EKIVCommunicatorError&) {
      continue;
    }
    if (output.find("coreutils") != std::string::npos) {
      alias = candidate;
      break;
    }
  }
  fStatAlias = alias;
  return alias;
}

bool TUnixCommunicatorSecureBridge::GetVolumeInformation(const std::string& pPath, uint64_t& pFree, uint64_t& pTotal,
                                                         uint64_t& pBlockSize) {
  Authenticate(false);
  std::lock_guard lock(fLock);
  const std::string path = pPath.empty() ? "/" : pPath;
  if (sftp_session sftp = TrySftp(); sftp && sftp_extension_supported(sftp, "statvfs@openssh.com", "2")) {
    if (sftp_statvfs_t facts = sftp_statvfs(sftp, path.c_str())) {
      // Block counts are in units of f_frsize; f_bsize serves only when that is zero. 1000000
      // blocks of 4096 bytes give 4096000000 bytes. The free figure uses f_bfree, which includes
      // blocks kept back for root.
      pBlockSize = facts->f_frsize ? facts->f_frsize : facts->f_bsize;
      pTotal = facts->f_blocks * pBlockSize;
      pFree = facts->f_bfree * pBlockSize;
      sftp_statvfs_free(facts);
      return true;
    }
  }
  // Reached when the host has no SFTP, lacks the extension or fails the request, so one failed way
  // still leaves the other.
  const std::string alias = GetStatAlias();
  if (alias.empty()) return false;
  std::string output;
  try {
    if (RunCommand(TUnixShellCommands::VolumeCommand(alias, path), output) != 0) return false;
  } catch (const EOSError& e) {
    TDebug::Log("Error: Could not obtain volume information: " + std::string(e.what()));
    return false;
  }
  if (TUnixShellCommands::ParseVolume(output, pFree, pTotal, pBlockSize)) return true;
  TDebug::Log("Error: Could not obtain volume information - " + output);
  return false;
}

// Runs one command on a channel of its own and returns its exit status. pOutput and pErrors are
// emptied first, so callers may reuse them. A failing command is no exception: that is for a
// broken connection, a cancellation or a time-out, and callers must test the result.
int TUnixCommunicatorSecureBridge::RunCommand(const std::string& pCommand, std::string& pOutput, std::string* pErrors) {
  Authenticate(false);
  std::lock_guard lock(fLock);
  if (!fSession || !fSignedIn.load()) throw EKIVSSHConnectionError("The connection to the host was closed.", 1);
  pOutput.clear();
  if (pErrors) pErrors->clear();
  ssh_channel channel = ssh_channel_new(fSession);
  if (!channel) throw EKIVCommunicatorError("No channel could be opened: " + SessionError(fSession), 1);
  // Closes the channel on every way out, including the exceptions thrown from the loop.
  struct TChannelCloser {
    ssh_channel Channel;
    ~TChannelCloser() {
      ssh_channel_close(Channel);
      ssh_channel_free(Channel);
    }
  } closer{channel};
  if (ssh_channel_open_session(channel) != SSH_OK || ssh_channel_request_exec(channel, pCommand.c_str()) != SSH_OK)
    throw EKIVCommunicatorError("The command could not be started: " + SessionError(fSession), 1);
  // Counted from the start of the command, not from its last output, so a command that keeps
  // sending is ended too once fTimeWait is over.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(fTimeWait);
  char buffer[65536];
  std::string errors;
  for (;;) {
    if (fTerminating.load())
      throw EOSError::CreateWithMessage<EKIVCommunicatorError>("The command was cancelled.", 995);
    const int ready = ssh_channel_poll_timeout(channel, cPollMilliseconds, 0);
    if (ready == SSH_ERROR) throw EKIVCommunicatorError("Reading from SSH failed: " + SessionError(fSession), 1);
    if (ready > 0) {
      const int read = ssh_channel_read(channel, buffer, sizeof buffer, 0);
      if (read == SSH_ERROR) throw EKIVCommunicatorError("Reading from SSH failed: " + SessionError(fSession), 1);
      pOutput.append(buffer, static_cast<size_t>(read > 0 ? read : 0));
    }
    // The error stream is emptied in each round even when nobody wants it: left unread, it would
    // fill the channel's window and the command on the host could stall.
    for (int read; (read = ssh_channel_read_nonblocking(channel, buffer, sizeof buffer, 1)) > 0;)
      errors.append(buffer, static_cast<size_t>(read));
    if (ready == SSH_EOF || (ready == 0 && ssh_channel_is_eof(channel))) break;
    if (std::chrono::steady_clock::now() > deadline)
      throw EKIVCommunicatorError("Timeout while reading from SSH", 1460);
  }
  // Picks up error text that arrived together with the end of the output; the messages callers
  // turn into exceptions often come last.
  for (int read; (read = ssh_channel_read_nonblocking(channel, buffer, sizeof buffer, 1)) > 0;)
    errors.append(buffer, static_cast<size_t>(read));
  if (pErrors) *pErrors = std::move(errors);
  // The library gives -1 when the host sent no status, so the callers' test against 0 counts that
  // as a failure.
  return ssh_channel_get_exit_status(channel);
}

std::string TUnixCommunicatorSecureBridge::PathOf(const std::string& pUrlOrPath) {
  TURL url;
  std::string path = TURL::IsURL(pUrlOrPath) && TURL::TryParse(pUrlOrPath, url) ? url.Path : pUrlOrPath;
  // A folder's path ends in "/".
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  return path.empty() ? "/" : path;
}

// Asks about the name itself, so a link with a missing target counts as existing; the shell needs
// the -L test for that, since -e follows links. An EOSError while asking gives false.
bool TUnixCommunicatorSecureBridge::FileExists(const std::string& pPath) {
  try {
    Authenticate(false);
    std::lock_guard lock(fLock);
    if (sftp_session sftp = TrySftp()) {
      sftp_attributes attributes = sftp_lstat(sftp, pPath.c_str());
      if (attributes) sftp_attributes_free(attributes);
      return attributes != nullptr;
    }
    std::string output;
    const std::string path = TUnixShellCommands::Quote(pPath);
    RunCommand("if [ -e " + path + " ] || [ -L " + path + " ]; then echo exists; fi", output);
    return output == "exists\n";
  } catch (const EOSError&) {
    return false;
  }
}

void TUnixCommunicatorSecureBridge::Rename(const std::string& pPath, const std::string& pNewName) {
  // The new name must stay within the item's folder, so separators and the two special names are
  // refused; otherwise a rename could move the item elsewhere.
  if (pNewName.empty() || pNewName == "." || pNewName == ".." || pNewName.find('/') != std::string::npos ||
      pNewName.find('\0') != std::string::npos)
    throw EOSError::CreateWithMessage("\"" + pNewName + "\" is no valid name.", 123);
  const size_t slash = pPath.find_last_of('/');
  if (slash == std::string::npos || slash + 1 == pPath.size()) throw EOSError::CreateWithPath(123, pPath);
  // "/srv/a.txt" with the new name "b.txt" gives "/srv/b.txt". An unchanged name ends on the next
  // line without a question to the host.
  const std::string target = pPath.substr(0, slash + 1) + pNewName;
  if (target == pPath) return;
  Authenticate(false);
  std::lock_guard lock(fLock);
  if (FileExists(target)) throw EOSError::CreateWithPath<EKIVCommunicatorError>(183, target);
  if (sftp_session sftp = TrySftp()) {
    if (sftp_rename(sftp, pPath.c_str(), target.c_str()) != SSH_OK) RaiseSftpError(pPath);
    return;
  }
  std::string output, errors;
  // mv -n may report success without moving anything when the target exists, so the old path is
  // looked up afterwards. -T keeps mv from putting the item inside a target that is a folder.
  if (RunCommand("mv -n -T -- " + TUnixShellCommands::Quote(pPath) + " " + TUnixShellCommands::Quote(target), output,
                 &errors) != 0 ||
      FileExists(pPath))
    RaiseShellError(pPath, errors.empty() ? "the item was not renamed" : errors);
}

void TUnixCommunicatorSecureBridge::DeletePath(const std::string& pPath) {
  const size_t slash = pPath.find_last_of('/');
  // Refuses paths made of slashes alone, without any slash, or ending in one: each lacks a parent
  // or a name, and the deletion needs both.
  if (pPath.find_first_not_of('/') == std::string::npos || slash == std::string::npos || slash + 1 == pPath.size())
    throw EOSError::CreateWithMessage("The host's top folder is not deleted: " + pPath, 5);
  Authenticate(false);
  std::lock_guard lock(fLock);
  if (sftp_session sftp = TrySftp()) {
    // The type is that of the item itself, so a link to a folder is unlinked like a file and the
    // contents of its target stay untouched.
    sftp_attributes attributes = sftp_lstat(sftp, pPath.c_str());
    if (!attributes) RaiseSftpError(pPath);
    const bool folder = attributes->type == SSH_FILEXFER_TYPE_DIRECTORY;
    sftp_attributes_free(attributes);
    if (!folder) {
      if (sftp_unlink(sftp, pPath.c_str()) != SSH_OK) RaiseSftpError(pPath);
      return;
    }
    // sftp_rmdir takes only empty folders, so the contents go first. The list is complete before
    // the first deletion, and the recursion runs on the main connection because this thread
    // already holds fLock.
    for (const TSSHDirectoryEntry& entry : ListFolder(pPath)) DeletePath(pPath + "/" + entry.Name);
    if (sftp_rmdir(sftp, pPath.c_str()) != SSH_OK) RaiseSftpError(pPath);
    return;
  }
  // Tested first so that a missing item is reported with code 3, as over SFTP, and not taken for a
  // successful deletion by the check below.
  if (!FileExists(pPath)) throw EOSError::CreateWithPath<EKIVCommunicatorError>(3, pPath);
  std::string output, errors;
  // "/srv/old" is handed over as the folder "/srv/" and the name "old". Success is judged by the
  // item being gone as well as by the exit status.
  if (RunCommand(TUnixShellCommands::DeleteCommand(pPath.substr(0, slash + 1), pPath.substr(slash + 1)), output,
                 &errors) != 0 ||
      FileExists(pPath))
    RaiseShellError(pPath, errors.empty() ? "the item is still there" : errors);
}

void TUnixCommunicatorSecureBridge::MakeFolder(const std::string& pPath) {
  Authenticate(false);
  std::lock_guard lock(fLock);
  if (FileExists(pPath)) throw EOSError::CreateWithPath<EKIVCommunicatorError>(183, pPath);
  if (sftp_session sftp = TrySftp()) {
    // The parents it lacks first, from the top down.
    for (size_t at = pPath.find('/', 1); at != std::string::npos; at = pPath.find('/', at + 1)) {
      const std::string parent = pPath.substr(0, at);
      if (!FileExists(parent) && sftp_mkdir(sftp, parent.c_str(), 0777) != SSH_OK) RaiseSftpError(parent);
    }
    if (sftp_mkdir(sftp, pPath.c_str(), 0777) != SSH_OK) RaiseSftpError(pPath);
    return;
  }
  std::string output, errors;
  if (RunCommand("mkdir -p -- " + TUnixShellCommands::Quote(pPath), output, &errors) != 0)
    RaiseShellError(pPath, errors);
}

std::vector<uint8_t> TUnixCommunicatorSecureBridge::ReadFile(const std::string& pPath) {
  Authenticate(false);
  std::lock_guard lock(fLock);
  std::vector<uint8_t> content;
  if (sftp_session sftp = TrySftp()) {
    sftp_file file = sftp_open(sftp, pPath.c_str(), O_RDONLY, 0);
    if (!file) RaiseSftpError(pPath);
    uint8_t buffer[65536];
    for (;;) {
      // One read may bring less than the buffer holds, so only a result of 0 ends the file. The
      // whole content is gathered in memory.
      const ssize_t read = sftp_read(file, buffer, sizeof buffer);
      if (read < 0) {
        sftp_close(file);
        RaiseSftpError(pPath);
      }
      if (read == 0) break;
      content.insert(content.end(), buffer, buffer + read);
    }
    sftp_close(file);
    return content;
  }
  std::string output, errors;
  if (RunCommand("cat -- " + TUnixShellCommands::Quote(pPath), output, &errors) != 0) RaiseShellError(pPath, errors);
  return std::vector<uint8_t>(output.begin(), output.end());
}

void TUnixCommunicatorSecureBridge::Delete(const Ref<IHierarchicalObject>& pObject, bool pNoUndo) {
  if (!pObject) return;
  // The host has no Trash: only a deletion for good is done.
  if (!pNoUndo) throw EOSError::CreateWithMessage("An SSH host has no Trash; delete the item for good instead.", 50);
  DeletePath(PathOf(pObject->GetFullPath()));
}

void TUnixCommunicatorSecureBridge::Upload(const std::string& pLocalPath, const Ref<IHierarchicalObject>& pTargetFolder,
                                           uint32_t) {
  if (!pTargetFolder || pTargetFolder->GetHierarchicalObjectType() != THierarchicalObjectType::htFolder)
    throw EInvalidArgument("Destination \"" + (pTargetFolder ? pTargetFolder->GetFullPath() : std::string()) +
                           "\" is no directory.");
  std::string content;
  {
    std::ifstream in(pLocalPath, std::ios::binary);
    if (!in) throw EOSError::FromErrno<EKIVCommunicatorError>(errno, pLocalPath);
    std::ostringstream text;
    text << in.rdbuf();
    content = text.str();
  }
  const std::string folder = PathOf(pTargetFolder->GetFullPath());
  // Without a slash find_last_of gives npos, and adding 1 wraps it to 0, so the whole path is the
  // name.
  const std::string name = pLocalPath.substr(pLocalPath.find_last_of('/') + 1);
  const std::string target = (folder == "/" ? folder : folder + "/") + name;
  // "report.txt" is sent as ".report.txt.partial" in the same folder, so a broken transfer never
  // shows under the real name and the final step is a rename within one folder.
  const std::string partial = (folder == "/" ? folder : folder + "/") + "." + name + ".partial";
  Authenticate(false);
  std::lock_guard lock(fLock);
  // Uploads have no shell way; Sftp throws here when the host offers none, before anything is
  // created.
  sftp_session sftp = Sftp();
  if (!FileExists(folder)) MakeFolder(folder);
  // Nothing on the host is replaced.
  if (FileExists(target)) throw EOSError::CreateWithPath<EKIVCommunicatorError>(80, target);
  // O_EXCL makes the open fail when the partial name is already taken, so the data of another
  // transfer is not mixed with this one.
  sftp_file file = sftp_open(sftp, partial.c_str(), O_WRONLY | O_CREAT | O_EXCL, 0644);
  if (!file) RaiseSftpError(partial);
  for (size_t at = 0; at < content.size();) {
    // Sends at most 65536 bytes at a time and moves on by what was really taken: 150000 bytes need
    // at least three writes, of 65536, 65536 and 18928.
    const ssize_t written = sftp_write(file, content.data() + at, std::min<size_t>(content.size() - at, 65536));
    if (written <= 0) {
      sftp_close(file);
      sftp_unlink(sftp, partial.c_str());
      RaiseSftpError(target);
    }
    at += static_cast<size_t>(written);
  }
  // The close can report a write that failed late, so the rename follows only a close that
  // succeeded; in both failures the partial file is removed.
  if (sftp_close(file) != SSH_OK || sftp_rename(sftp, partial.c_str(), target.c_str()) != SSH_OK) {
    sftp_unlink(sftp, partial.c_str());
    RaiseSftpError(target);
  }
}

void TUnixCommunicatorSecureBridge::Download(const Ref<IHierarchicalObject>& pObject, const std::string& pLocalPath) {
  if (!pObject) return;
  // The content is read completely before the local file is touched, so a transfer that breaks off
  // leaves the local file as it was.
  const std::vector<uint8_t> content = ReadFile(PathOf(pObject->GetFullPath()));
  TKivFile::WriteAllText(pLocalPath, std::string_view(reinterpret_cast<const char*>(content.data()), content.size()),
                         false, 0666);
}

// Both paths are on the host, whose own cp does the work, so the data does not pass through this
// machine. Either path may be given as a URL.
void TUnixCommunicatorSecureBridge::Copy(const std::string& pSourcePath, const std::string& pDestinationPath) {
  const std::string source = PathOf(pSourcePath);
  const std::string target = PathOf(pDestinationPath);
  // More than a guard for existing data: given a folder that exists, cp -R would copy the source
  // into it under another path.
  if (FileExists(target)) throw EOSError::CreateWithPath<EKIVCommunicatorError>(80, target);
  // For a target such as "/a" the parent is empty, meaning the top folder, which needs no making.
  if (const std::string parent = target.substr(0, target.find_last_of('/')); !parent.empty() && !FileExists(parent))
    MakeFolder(parent);
  std::string output, errors;
  if (RunCommand("cp -R -- " + TUnixShellCommands::Quote(source) + " " + TUnixShellCommands::Quote(target), output,
                 &errors) != 0)
    RaiseShellError(source, errors);
}

void TUnixCommunicatorSecureBridge::CreateFolder(const std::string& pParentPath, const std::string& pName,
                                                 const std::string&) {
  if (pName.empty() || pName == "." || pName == ".." || pName.find('/') != std::string::npos)
    throw EOSError::CreateWithMessage("\"" + pName + "\" is no valid name.", 123);
  std::string parent = PathOf(pParentPath);
  // The top folder already ends in a slash, so "/" and "new" give "/new" while "/srv" and "new"
  // give "/srv/new". MakeFolder then refuses a name that exists and adds missing parents.
  if (parent.empty() || parent.back() != '/') parent += '/';
  MakeFolder(parent + pName);
}

} // namespace kiv
