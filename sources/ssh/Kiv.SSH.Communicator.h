// The connection to a Unix host over SSH (libssh): the host's key is checked against the keys the
// user trusts, the sign-in tries the user's keys (agent and key files), then the password and
// keyboard-interactive with the login the sign-in settles; folders are listed and files moved
// over SFTP, and commands run on exec channels of the same connection. One connection serves
// every enumerator of a scan; exchanges take turns on it.
#pragma once

#include "lib/core/Kiv.Enumerators.ViewType.h"
#include "lib/core/Kiv.Exceptions.h"
#include "sources/remote/Kiv.RemoteStorage.Service.h"
#include "sources/ssh/Kiv.SSH.Config.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

struct ssh_session_struct;
struct sftp_session_struct;

namespace kiv {

// A failure the host reported or a command that could not be run; EOSError codes: 1 general,
// 2/3 missing, 5 access denied, 1460 time-out.
class EKIVCommunicatorError : public EOSError {
public:
  using EOSError::EOSError;
};

// The connection could not be made: refused host key, refused login (1244), cancelled (995).
class EKIVSSHConnectionError : public EKIVCommunicatorError {
public:
  using EKIVCommunicatorError::EKIVCommunicatorError;
};

// One entry of a folder as the host lists it (the link itself, not its target).
struct TSSHDirectoryEntry {
  enum class TType : uint8_t { File, Folder, Link, Other };
  std::string Name;
  TType Type = TType::Other;
  uint64_t Size = 0;
  // Bytes on disk when the host tells them (its shell does, SFTP does not); -1 otherwise.
  int64_t Allocated = -1;
  uint32_t Permissions = 0;
  std::string Owner, Group;
  int64_t AccessTime = 0, ModificationTime = 0;
};

// What the user is asked about a host key seen for the first time.
struct THostKeyQuestion {
  // "127.0.0.1" or "[127.0.0.1]:2222", as known_hosts names it.
  std::string Host;
  std::string KeyType;
  // "SHA256:..." as ssh shows it.
  std::string Fingerprint;
};

class TUnixCommunicatorSecureBridge : public TBaseUnixRemoteStorageService {
public:
  // True when the user trusts the key; called from any thread, with no lock of the connection
  // held, so that it may wait for a thread that uses the connection meanwhile. None: unknown keys
  // are refused.
  using THostKeyPrompt = std::function<bool(const THostKeyQuestion& pQuestion)>;

  // pStoragePath: the folder of the file of accepted host keys ("known_hosts", 0600) and of the
  // logins of hosts (user name and key file, never the password); empty: the program's per-user
  // folder. pTimeWait: milliseconds a command may take.
  explicit TUnixCommunicatorSecureBridge(const TURL& pURL, const std::string& pStoragePath = {},
                                         uint64_t pTimeWait = 60000);
  ~TUnixCommunicatorSecureBridge() override;

  static void SetHostKeyPrompt(THostKeyPrompt pPrompt);
  std::string GetKnownHostsPath() const { return fKnownHostsPath; }
  const TSSHLoginStore& GetLoginStore() const { return fLogins; }

  // The URL's user name, or the one that signed in to this host and port last time, or none.
  // A sign-in that asks shows it.
  void PrefillLogin();

  // A sign-in by the user's keys needs no login: it is tried before one is asked for.
  void Authenticate(bool pSingleAttempt) override;
  TAuthenticationState GetAuthenticationState() override;
  void ResetAuthentication() override;

  bool IsConnected();
  void Cancel();
  bool IsCancellationRequested() const { return fTerminating.load(); }

  // The entries of a folder, "." and ".." left out; EKIVCommunicatorError with the path when it
  // cannot be read (3 missing, 5 access denied).
  std::vector<TSSHDirectoryEntry> ListFolder(const std::string& pPath);
  // The entry a path leads to, links followed; false when there is none.
  bool StatFollowingLinks(const std::string& pPath, TSSHDirectoryEntry& pEntry);
  // The target text of a link; empty when it is none.
  std::string ReadLink(const std::string& pPath);
  // The path with every link resolved; empty when it cannot be resolved.
  std::string ResolvePath(const std::string& pPath);

  // The digest of a file (vt_MD5 or vt_SHA256) in lower-case hexadecimal, computed on the host;
  // EKIVCommunicatorError 5 when the host cannot read it, EInvalidArgument for other columns.
  std::string GetHash(TViewType pHashType, const std::string& pPath);
  // Free and total bytes and block size of the file system holding the path; false when the host
  // does not tell them.
  bool GetVolumeInformation(const std::string& pPath, uint64_t& pFree, uint64_t& pTotal, uint64_t& pBlockSize);
  // Whether folders are listed over SFTP (else through the shell).
  bool HasSftp();
  // "stat", or "gstat" where only that name is GNU stat; empty where there is none.
  std::string GetStatAlias();

  // Whether there is an item at the path (a link counts itself).
  bool FileExists(const std::string& pPath);
  // Gives an item another name in its folder; never over another item (EOSError 183).
  void Rename(const std::string& pPath, const std::string& pNewName);
  // Removes an item for good, a folder with everything in it; a link goes itself, not its target.
  void DeletePath(const std::string& pPath);
  // Makes a folder and the parents it lacks; EOSError 183 when the folder is there already.
  void MakeFolder(const std::string& pPath);
  // The whole content of a file.
  std::vector<uint8_t> ReadFile(const std::string& pPath);
  // The path of an "ssh:" URL text, decoded; the text itself when it is no URL.
  static std::string PathOf(const std::string& pUrlOrPath);

  // Runs one command line through the user's shell on a channel of its own; its standard output
  // (and standard error) and exit status. EKIVCommunicatorError 1460 after the time-out.
  int RunCommand(const std::string& pCommand, std::string& pOutput, std::string* pErrors = nullptr);

  // Seconds since 1970 of an item's last access, last change and birth (0 where the host keeps
  // none); false when the item cannot be asked about.
  bool GetDates(const std::string& pPath, int64_t& pAccess, int64_t& pModification, int64_t& pCreation);
  // The root's column of the block size of a folder's file system.
  static TMetaData BlockSizeColumn();

  // The MD5 and SHA-256 columns of a file, computed on the host (empty when the host cannot read
  // it); a folder's free and total space and block size (the three are asked once); an item's
  // dates as the host tells them now; nothing of these while not connected. The path columns as
  // the Unix service base gives them.
  TVariant GetMetaData(const Ref<IMetaDataFormatter>& pObject, const TMetaData& pMetaData, bool& pCacheResult) override;

  // ---- IRemoteStorageService
  void Delete(const Ref<IHierarchicalObject>& pObject, bool pNoUndo) override;
  void Upload(const std::string& pLocalPath, const Ref<IHierarchicalObject>& pTargetFolder, uint32_t pOptions) override;
  void Download(const Ref<IHierarchicalObject>& pObject, const std::string& pLocalPath) override;
  void Copy(const std::string& pSourcePath, const std::string& pDestinationPath) override;
  void CreateFolder(const std::string& pParentPath, const std::string& pName,
                    const std::string& pTemplatePath) override;

protected:
  void PerformAuthAttempt(const TURL& pURL) override;

private:
  // Connects and checks the host key unless connected; the caller is inside the sign-in and holds
  // no lock of the connection (the user may be asked whether to trust the key).
  void EnsureTransport(const TURL& pURL);
  // True when the key is known; false when the user is to be asked about it (pQuestion); raises
  // for a changed key and when nobody can be asked. The caller holds fLock.
  bool CheckHostKey(const TURL& pURL, THostKeyQuestion& pQuestion);
  // True when one of the ways signs in; the caller holds fLock.
  bool TryKeys();
  // The user name and key file that signed in, for the next scan of the host.
  void RememberLogin(const TURL& pURL);
  bool TryPassword(const std::string& pUser, const std::string& pPassword);
  void Disconnect();
  // The SFTP session once signed in; EKIVCommunicatorError when the host has none.
  sftp_session_struct* Sftp();
  // The SFTP session, or none where the host has no SFTP; the caller holds fLock.
  sftp_session_struct* TrySftp();
  [[noreturn]] void RaiseSftpError(const std::string& pPath);
  // The shell's listing of a folder on a host without SFTP: GNU find's, else GNU stat's; raises
  // naming what the host lacks when it has neither. The caller holds fLock.
  std::string ShellListCommand(const std::string& pPath);

  struct TSftpLister;
  // A further connection that lists folders while the main one is busy; none when there are
  // enough or the host refuses one.
  TSftpLister* TakeLister();
  std::unique_ptr<TSftpLister> OpenLister();
  void ReturnLister(TSftpLister* pLister);
  // Closes the idle ones; those in use close when they come back.
  void DropListers();
  static constexpr int cMaxListers = 3;

  std::string fKnownHostsPath;
  uint64_t fTimeWait;
  std::recursive_mutex fLock;
  // One sign-in at a time; taken before fLock, never while holding it.
  std::mutex fSignInLock;
  std::atomic<std::thread::id> fSignInThread{};
  bool fHostKeyChecked = false;
  TSSHLoginStore fLogins;
  // The key file that signed in; empty for the agent.
  std::string fKeyFile;
  ssh_session_struct* fSession = nullptr;
  sftp_session_struct* fSftp = nullptr;
  std::atomic<bool> fSignedIn{false};
  std::atomic<bool> fSignedInByKey{false};
  std::atomic<bool> fTerminating{false};
  bool fKeysTried = false;
  // Asked once a connection: 0 not yet, 1 yes, -1 no.
  int fSftpState = 0;
  std::optional<std::string> fStatAlias;
  // Whether the host's find is GNU find; asked once a connection.
  std::optional<bool> fGnuFind;
  std::mutex fListersLock;
  std::vector<TSftpLister*> fIdleListers;
  int fListerCount = 0;
  uint64_t fListerGeneration = 0;
  bool fListersAllowed = true;
  std::string fListerKeyFile;
};

} // namespace kiv
