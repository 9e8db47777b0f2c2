// Scan targets above the level of a share: the computers of the network ("\\" or "\\*"), the
// shares of one server ("\\server") and every address of an IPv4 range whose last octet holds a
// wildcard ("\\10.0.0.*"). Every entry is a folder; a computer's child lists its shares, and a
// share's child is whatever the factory picks for its UNC path (the SMB share source).
//
// Computers are found by browsing the SMB network (workgroups, then their servers) through
// libsmbclient, which is what the network's browse lists offer on this platform; shares are read
// through the network-management service (NetShareEnum), which RegisterNetworkEnumerators backs
// with libsmbclient.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Base.h"
#include "sources/network/Kiv.Smb.Client.h"

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace kiv {

struct TShareInfo1;
struct TShareInfo2;

class TBaseNetworkComputerEnumerator : public TBaseHierarchicalEnumerator {
public:
  using TBaseHierarchicalEnumerator::TBaseHierarchicalEnumerator;
  TAttributes GetAttributes() override;
  // "\\" and the computer's name.
  std::string GetFullPath() override;
  // The shares of the computer.
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override;
  TMetaDataArray GetSupportedMetaData() override;
  std::string GetProtocolPrefix() override { return ProtocolPrefix(); }
  static std::string ProtocolPrefix() { return "file:"; }
};

// The shares of one server; the inter-process share is left out, administrative shares ("C$")
// come as hidden folders.
class TShareEnumerator : public TBaseVisualHierarchicalEnumerator {
public:
  // EArgumentNilException for an empty name; "server" is kept as "\\server".
  explicit TShareEnumerator(const std::string& pServerName, const THierarchicalEnumeratorOptions& pOptions = {});
  ~TShareEnumerator() override;

  static Ref<IHierarchicalEnumerator> CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);
  std::string GetProtocolPrefix() override { return ProtocolPrefix(); }
  static std::string ProtocolPrefix() { return "file:"; }

  bool Next() override;
  void Reset(THierarchicalEnumeratorFlags pFlags) override;
  std::string GetObjectName() override;
  std::string GetEnumeratedPath() override;
  TAttributes GetAttributes() override;
  std::string GetFormattedString(const TMetaData& pViewType) override;
  // The folder on the server that the share exposes; empty when only the share names could be read.
  std::string GetLocalPath();
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override;

private:
  void QueryShares();
  bool IsIPCShare();

  std::unique_ptr<std::vector<TShareInfo1>> fShareInfo1;
  std::unique_ptr<std::vector<TShareInfo2>> fShareInfo2;
  std::string fServerName;
  uint32_t fEntriesRead = 0;
  int32_t fIterator = -1;
};

// The computers of the network. The browse walk starts at the network and descends into every
// workgroup (or only into the given domain) and yields its servers.
class TNetworkComputerEnumerator : public TBaseNetworkComputerEnumerator {
public:
  class TNetworkResourceEnumerator;

  explicit TNetworkComputerEnumerator(const std::string& pDomain, const THierarchicalEnumeratorOptions& pOptions = {});

  static Ref<IHierarchicalEnumerator> CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);

  bool Next() override;
  void Reset(THierarchicalEnumeratorFlags pFlags) override;
  std::string GetObjectName() override;
  std::string GetFullPath() override;
  TAttributes GetAttributes() override;
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override;
  std::string GetEnumeratedPath() override;

private:
  std::string fDomain;
  Ref<IHierarchicalEnumerator> fChildEnumerator;
  std::shared_ptr<std::set<std::string>> fSeenServers;
};

// One level of the browse walk: the network ("smb://"), or one workgroup.
class TNetworkComputerEnumerator::TNetworkResourceEnumerator : public TBaseNetworkComputerEnumerator {
public:
  // pParent is the workgroup to list; empty for the network itself.
  TNetworkResourceEnumerator(const std::string& pParent, const std::string& pDomain,
                             const THierarchicalEnumeratorOptions& pOptions = {});
  static Ref<IHierarchicalEnumerator> CreateForPath(std::string&, const THierarchicalEnumeratorOptions&) { return nullptr; }

  bool Next() override;
  void Reset(THierarchicalEnumeratorFlags pFlags) override;
  std::string GetObjectName() override;
  std::string GetEnumeratedPath() override;
  TAttributes GetAttributes() override;
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override;

private:
  bool Initialize();

  std::string fDomain;
  std::string fParent;
  bool fInitialized = false;
  std::vector<TSmbEntry> fEntries;
  size_t fCurrent = 0;
  bool fMoveToNext = false;
  Ref<IHierarchicalEnumerator> fChildEnumerator;
};

// The host addresses 2 to 254 of an IPv4 range whose last octet matches a wildcard pattern.
class TIpV4ClassCNetEnumerator : public TBaseNetworkComputerEnumerator, public virtual IHighLatency {
public:
  TIpV4ClassCNetEnumerator(const std::string& pNetwork, const THierarchicalEnumeratorOptions& pOptions = {});
  static Ref<IHierarchicalEnumerator> CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);

  bool Next() override;
  void Reset(THierarchicalEnumeratorFlags pFlags) override;
  std::string GetObjectName() override;
  std::string GetEnumeratedPath() override;

private:
  int32_t fCounter = 1;
  std::string fNetworkPrefix;
  std::string fLastPart;
};

// Registers the network and SMB sources with the factory (in the order their probes need) and
// backs the network-management service's share listing with libsmbclient.
void RegisterNetworkEnumerators();

} // namespace kiv
