// How this computer belongs to a network: its join status and domain (the rule is the network
// management service's, Kiv.WinApi), a domain controller, and connections to network resources
// made with supplied credentials. Lookups never raise except GetJoinInformation; a join query
// that does not answer in time counts as unknown and is asked again next time.
#pragma once

#include "lib/core/Kiv.WinApi.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kiv {

constexpr uint32_t ERROR_BAD_NETPATH = 53;
constexpr uint32_t ERROR_BAD_NET_NAME = 67;
constexpr uint32_t ERROR_ALREADY_ASSIGNED = 85;
constexpr uint32_t ERROR_LOGON_FAILURE = 1326;
constexpr uint32_t ERROR_NOT_CONNECTED = 2250;
constexpr uint32_t CONNECT_TEMPORARY = 4;

class TNetwork {
public:
  TNetwork() = delete;

  // Cached per computer name as passed (empty: this computer) for the life of the process; a
  // failed or late query raises EOSError and is not kept.
  static TNetJoinInformation GetJoinInformation(const std::string& pComputername);
  // jsNetSetupUnknownStatus when the query fails (logged).
  static TNetSetupJoinStatus GetJoinStatus(const std::string& pComputername);
  // The domain; empty for a workgroup or when the query fails.
  static std::string GetMachineDomainName(const std::string& pComputername);
  static bool IsPartOfDomain(const std::string& pComputername);
  // This platform joins no Azure AD: both false unless the service says otherwise.
  static bool IsPartOfAAD();
  static bool IsWorkplaceJoined();
  static bool IsJoinedToAnyDomain();

  // The host name of a domain controller of pSystem (empty: this computer's domain) from the
  // domain's DNS service records. The first answer for the own domain is kept, also an empty one.
  static std::string GetDomainController(const std::string& pSystem);

  // Makes the SMB share pResourceName ("//server/share" or "\\server\share") reachable with the
  // credentials for this process: they are checked by opening the share, then kept for the
  // program's SMB access. There are no drive letters here, so pLocalMapping must be empty.
  // A Windows error code; failures are logged as warnings.
  static uint32_t ConnectToNetworkResource(const std::string& pResourceName, const std::string& pUserName,
                                           const std::string& pPassword, const std::string& pLocalMapping,
                                           uint32_t pAdditionalFlags);
  // Repeats until the resource reports ERROR_NOT_CONNECTED or 5000 ms passed; the last result.
  static uint32_t DisconnectNetworkResource(const std::string& pResourceName, bool pForce, uint32_t pAdditionalFlags);
  // Copies a local file into an SMB share (pUrl "smb://server[:port]/share/folder/name" or
  // "\\server\share\folder\name") with the credentials kept for the share, a guest's without: it is
  // written under a hidden name beside the target and renamed once complete, and the partial file
  // is removed on failure. 0 or an errno value (EEXIST when the target exists and pFailIfExists).
  static int CopyFileToShare(const std::string& pLocalPath, const std::string& pUrl, bool pFailIfExists);
  // Makes one folder in an SMB share (its parent exists); 0 or an errno value (EEXIST).
  static int CreateShareFolder(const std::string& pUrl);
  // Whether a file or folder of an SMB share is there, asked with the share's credentials.
  static bool ShareItemExists(const std::string& pUrl);
  // The credentials kept for the share of an SMB path; false when none.
  static bool GetConnectionCredentials(const std::string& pPath, std::string& pUserName, std::string& pPassword);

  // How long a join query may take (5000 ms); tests shorten it.
  static void SetJoinQueryTimeout(uint32_t pMilliseconds);
  // Drops the cached join information and domain controller (tests, a new service).
  static void ResetCaches();
  // How a share is opened with credentials: 0 or an errno value. Tests replace it; nullptr
  // restores libsmbclient.
  using TShareProbe = std::function<int(const std::string& pUrl, const std::string& pUser, const std::string& pPassword)>;
  static void SetShareProbe(TShareProbe pProbe);
};

// The Win32 code of an errno value of an SMB call: a missing share, a refused sign-in and an
// unreachable server get the network codes.
uint32_t NetErrorFromErrno(int pErrno);

// The network-management service of this program: join questions as the built-in service answers
// them, and the shares and facts of SMB servers read over the network with libsmbclient, as the
// program's user, or with the credentials of a share connected on that server. DFS referrals are
// followed by the client itself and are not handed out, so NetDfsGetInfo stays unsupported.
class TSmbNetworkManagement : public TLocalNetworkManagement {
public:
  // pPort 0 is the default port (below).
  explicit TSmbNetworkManagement(int pPort = 0, std::string pConfigRoot = {})
      : TLocalNetworkManagement(std::move(pConfigRoot)), fPort(pPort) {}
  // The server may be given as "name", "\\name" or "//name".
  uint32_t NetShareEnum(std::string_view pServerName, std::vector<TShareInfo2>& pShares) override;
  uint32_t NetShareEnum(std::string_view pServerName, std::vector<TShareInfo1>& pShares) override;
  // NERR_NetNameNotFound (2310) for a share the server does not list.
  uint32_t NetShareGetInfo(std::string_view pServerName, std::string_view pNetName, TShareInfo2& pInfo) override;
  // The name as the server was reached and the NT platform; the client learns no version.
  uint32_t NetServerGetInfo(std::string_view pServerName, TServerInfo& pInfo) override;
  // The port of SMB servers reached without one of their own: 0 is the standard port (tests give
  // their own server's).
  static void SetDefaultPort(uint16_t pPort);
  static uint16_t GetDefaultPort();

private:
  int Port() const { return fPort != 0 ? fPort : GetDefaultPort(); }
  int fPort;
};

} // namespace kiv
