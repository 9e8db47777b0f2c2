// The files and folders of an SMB share, read through libsmbclient without mounting the share.
// Targets are "\\server\share[\folder...]" or "smb://server[:port]/share[/folder...]"; the
// enumerators of one scan share one connection.
#pragma once

#include "Kiv.Enumerators.Base.h"
#include "Kiv.Smb.Client.h"
#include "Kiv.WinApi.h"

#include <string>
#include <vector>

namespace kiv {

class TSmbEnumerator : public TBaseHierarchicalEnumerator {
public:
  TSmbEnumerator(Ref<TSmbSession> pSession, TSmbLocation pLocation, std::string pEnumeratedPath,
                 const THierarchicalEnumeratorOptions& pOptions);

  // A share or a folder of one; a bare server and the network root are other sources' paths.
  static Ref<IHierarchicalEnumerator> CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);
  static std::string ProtocolPrefix() { return "smb:"; }
  std::string GetProtocolPrefix() override { return ProtocolPrefix(); }

  std::string GetEnumeratedPath() override { return fEnumeratedPath; }
  // The folder is read on the first Next; a folder that cannot be read raises EOSError with the
  // path and the network's error code.
  bool Next() override;
  void Reset(THierarchicalEnumeratorFlags pFlags) override;
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override;
  std::string GetObjectName() override;
  TAttributes GetAttributes() override;
  int64_t GetSize() override;
  int64_t GetAllocated() override;
  TKivFileTime GetLastAccessDate() override;
  TKivFileTime GetLastChangeDate() override;
  TKivFileTime GetCreationDate() override;

private:
  const TSmbEntry* Current() const;

  Ref<TSmbSession> fSession;
  TSmbLocation fLocation;
  std::string fEnumeratedPath;
  bool fListed = false;
  std::vector<TSmbEntry> fEntries;
  size_t fIndex = 0; // 1-based; 0 before the first entry
};

// The network-management service with the share listing of SMB servers; every other call goes to
// the service it wraps. Level 2 (with the server-local folders) needs the server's management
// interface, which the client library does not offer: it answers ERROR_ACCESS_DENIED, as a server
// does for users without administrative rights, and callers fall back to level 1.
class TSmbNetworkManagement : public TInterfacedObject, public virtual INetworkManagement {
public:
  explicit TSmbNetworkManagement(Ref<INetworkManagement> pInner) : fInner(std::move(pInner)) {}
  uint32_t NetShareEnum(std::string_view pServerName, std::vector<TShareInfo2>& pShares) override;
  uint32_t NetShareEnum(std::string_view pServerName, std::vector<TShareInfo1>& pShares) override;
  uint32_t NetShareGetInfo(std::string_view pServerName, std::string_view pNetName, TShareInfo2& pInfo) override {
    return fInner->NetShareGetInfo(pServerName, pNetName, pInfo);
  }
  uint32_t NetServerGetInfo(std::string_view pServerName, TServerInfo& pInfo) override {
    return fInner->NetServerGetInfo(pServerName, pInfo);
  }
  uint32_t NetDfsGetInfo(std::string_view pDfsPath, std::vector<std::string>& pTargets) override {
    return fInner->NetDfsGetInfo(pDfsPath, pTargets);
  }
  uint32_t NetGetJoinInformation(std::string_view pComputerName, TNetJoinInformation& pInfo) override {
    return fInner->NetGetJoinInformation(pComputerName, pInfo);
  }
  uint32_t NetGetAadJoinInformation(TNetJoinInformation& pInfo) override { return fInner->NetGetAadJoinInformation(pInfo); }

private:
  Ref<INetworkManagement> fInner;
};

} // namespace kiv
