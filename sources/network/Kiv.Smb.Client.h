// One libsmbclient connection context shared by the enumerators of one scan. Every call takes the
// library's lock (Kiv.Smb.Context), so a scan may pull its folders on several threads.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"

#include <functional>
#include <mutex>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

struct _SMBCCTX;
struct _SMBCFILE;

namespace kiv {

// Where an SMB path points: server (with an optional port), share and the path below the share
// ("/" separated, without leading or trailing delimiter). Paths come as "\\server\share\dir" or
// "smb://server[:port]/share/dir".
struct TSmbLocation {
  std::string Server;
  uint16_t Port = 0;
  std::string Share;
  std::string Path;

  // False when the text is neither form or names no server.
  static bool TryParse(std::string_view pText, TSmbLocation& pLocation);
  // The libsmbclient URL; names are escaped so that "%" survives the library's decoding.
  std::string Url() const;
};

// One directory entry as the server reports it.
struct TSmbEntry {
  std::string Name;
  unsigned Type = 0; // the library's entry kind (share, folder, file, ...)
  uint16_t DosAttributes = 0;
  uint64_t Size = 0;
  int64_t Allocated = 0;
  int64_t ModifiedSeconds = 0, AccessedSeconds = 0, CreatedSeconds = 0;
  uint32_t ModifiedNanoseconds = 0, AccessedNanoseconds = 0, CreatedNanoseconds = 0;
  std::string Comment;
};

class TSmbSession : public TInterfacedObject {
public:
  // Credentials kept for the share (TNetwork::ConnectToNetworkResource) are used when there are
  // some; otherwise the session signs in as guest.
  explicit TSmbSession(const TSmbLocation& pLocation);
  ~TSmbSession() override;
  TSmbSession(const TSmbSession&) = delete;
  TSmbSession& operator=(const TSmbSession&) = delete;

  // The entries of a folder URL without "." and ".."; 0 or the errno value of the failure.
  int ListFolder(const std::string& pUrl, std::vector<TSmbEntry>& pEntries);
  // The shares of a server URL, or the workgroups and servers of "smb://" and a workgroup; the
  // entries carry the kind and the comment only.
  int ListServer(const std::string& pUrl, std::vector<TSmbEntry>& pEntries);

  // After a listing the server refused: signs in through the service pServiceOf gives (once per
  // session; the service asks for the login) and takes the login it connected the share with.
  // True when the listing is worth asking once more; false when there is no service or no login,
  // so that the refusal stands. The sign-in's EOSError (cancelled, no login without a window)
  // passes.
  bool SignIn(const TSmbLocation& pLocation, const std::function<Ref<IRemoteStorageService>()>& pServiceOf);

  // The port used for servers named without one (0: the library's default); tests start their
  // server on an unprivileged port.
  static void SetDefaultPort(uint16_t pPort);
  static uint16_t GetDefaultPort();

private:
  // Under the library's lock; nullptr with the errno value in pError on failure.
  ::_SMBCFILE* OpenFolder(const std::string& pUrl, int& pError);

  // Under the library's lock (or before anyone else has the session).
  void Connect();
  void Disconnect();

  _SMBCCTX* fContext = nullptr;
  int fInitError = 0;
  std::string fUser, fPassword;
  std::mutex fSignInLock;
  Ref<IRemoteStorageService> fService;
};

} // namespace kiv
