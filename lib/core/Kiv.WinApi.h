// The network-management service the share enumerator, the drive and path services and the
// domain-membership checks call: shares, server facts, DFS targets and join status. The service is
// replaceable (SetNetworkManagement); the built-in one answers join questions for this machine from
// its SSSD, Samba and Kerberos configuration (the one rule of domain membership) and reports every
// other call as not supported.
#pragma once

#include "lib/core/Kiv.Core.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kiv {

// Result codes: 0 success; Win32 codes otherwise.
constexpr uint32_t NERR_Success = 0;
constexpr uint32_t ERROR_NOT_SUPPORTED = 50;

struct TShareInfo1 {
  std::string shi1_netname;
  uint32_t shi1_type = 0;
  std::string shi1_remark;
};

struct TShareInfo2 {
  std::string shi2_netname;
  uint32_t shi2_type = 0;
  std::string shi2_remark;
  uint32_t shi2_permissions = 0;
  uint32_t shi2_max_uses = 0;
  uint32_t shi2_current_uses = 0;
  std::string shi2_path;
  std::string shi2_passwd;
};

enum class TNetSetupJoinStatus : uint8_t {
  jsNetSetupUnknownStatus,
  jsNetSetupUnjoined,
  jsNetSetupWorkgroupName,
  jsNetSetupDomainName,
  jsNetSetupAzureAdJoined,
  jsNetSetupJoinedByAzureAdJoin,
};

struct TNetJoinInformation {
  std::string DomainOrWorkgroupName;
  TNetSetupJoinStatus JoinStatus = TNetSetupJoinStatus::jsNetSetupUnknownStatus;
};

struct TServerInfo {
  std::string Name;
  std::string Comment;
  uint32_t PlatformId = 0, VersionMajor = 0, VersionMinor = 0, Type = 0;
};

class INetworkManagement : public virtual IInterface {
public:
  virtual uint32_t NetShareEnum(std::string_view pServerName, std::vector<TShareInfo2>& pShares) = 0;
  virtual uint32_t NetShareEnum(std::string_view pServerName, std::vector<TShareInfo1>& pShares) = 0;
  virtual uint32_t NetShareGetInfo(std::string_view pServerName, std::string_view pNetName, TShareInfo2& pInfo) = 0;
  virtual uint32_t NetServerGetInfo(std::string_view pServerName, TServerInfo& pInfo) = 0;
  virtual uint32_t NetDfsGetInfo(std::string_view pDfsPath, std::vector<std::string>& pTargets) = 0;
  // An empty name or this computer's name asks about this computer.
  virtual uint32_t NetGetJoinInformation(std::string_view pComputerName, TNetJoinInformation& pInfo) = 0;
  virtual uint32_t NetGetAadJoinInformation(TNetJoinInformation& pInfo) = 0;
};

// The built-in service. pConfigRoot prefixes the configuration files read (tests).
class TLocalNetworkManagement : public TInterfacedObject, public virtual INetworkManagement {
public:
  explicit TLocalNetworkManagement(std::string pConfigRoot = {}) : fConfigRoot(std::move(pConfigRoot)) {}
  uint32_t NetShareEnum(std::string_view, std::vector<TShareInfo2>&) override { return ERROR_NOT_SUPPORTED; }
  uint32_t NetShareEnum(std::string_view, std::vector<TShareInfo1>&) override { return ERROR_NOT_SUPPORTED; }
  uint32_t NetShareGetInfo(std::string_view, std::string_view, TShareInfo2&) override { return ERROR_NOT_SUPPORTED; }
  uint32_t NetServerGetInfo(std::string_view, TServerInfo&) override { return ERROR_NOT_SUPPORTED; }
  uint32_t NetDfsGetInfo(std::string_view, std::vector<std::string>&) override { return ERROR_NOT_SUPPORTED; }
  uint32_t NetGetJoinInformation(std::string_view pComputerName, TNetJoinInformation& pInfo) override;
  uint32_t NetGetAadJoinInformation(TNetJoinInformation&) override { return ERROR_NOT_SUPPORTED; }

private:
  std::string fConfigRoot;
};

Ref<INetworkManagement> GetNetworkManagement();
void SetNetworkManagement(Ref<INetworkManagement> pService);

} // namespace kiv
