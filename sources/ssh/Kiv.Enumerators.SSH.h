// A Unix host as a scan source under "ssh:": "ssh://user@host[:port]/folder". One enumerator lists
// one folder over SFTP; the enumerators of a scan share their root's connection. Symbolic links
// are entries of their own unless links are followed; a followed link whose target is a folder
// the walk is already inside is not entered again.
#pragma once

#include "lib/io/Kiv.Net.URL.h"
#include "scan/enumerators/Kiv.Enumerators.Base.h"
#include "sources/ssh/Kiv.SSH.Communicator.h"

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

// High latency: every folder waits for the host's answer, so the scan lists several at once
// (over further connections to the host).
class TFileSystemEnumeratorUnix : public TBaseHierarchicalEnumeratorUnix, public virtual IHighLatency {
public:
  // The resolved paths of the folders a walk entered links from, and of the current folder.
  using TLinkChain = std::shared_ptr<const std::vector<std::string>>;

  TFileSystemEnumeratorUnix(const TURL& pUrl, const THierarchicalEnumeratorOptions& pOptions,
                            Ref<TUnixCommunicatorSecureBridge> pCommunicator);

  // URLs whose protocol is "ssh" in any letter case; none for other paths.
  static Ref<IHierarchicalEnumerator> CreateForPath(std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);
  static std::string ProtocolPrefix() { return "ssh:"; }
  std::string GetProtocolPrefix() override { return ProtocolPrefix(); }
  // The enumerator class, the scan root and the remote-storage service of "ssh:"; main calls it once.
  static void Register();

  // The folder's URL without credentials.
  std::string GetEnumeratedPath() override;
  // The folder is read on the first Next; a folder that cannot be read raises its
  // EKIVCommunicatorError with the path.
  bool Next() override;
  void Reset(THierarchicalEnumeratorFlags pFlags) override;
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override;
  std::string GetObjectName() override;
  // The folder's URL and the item's name, encoded as a URL path.
  std::string GetFullPath() override;
  TAttributes GetAttributes() override;
  bool IsFolder() override;
  int64_t GetSize() override;
  int64_t GetAllocated() override;
  TKivFileTime GetLastAccessDate() override;
  TKivFileTime GetLastChangeDate() override;
  TKivFileTime GetCreationDate() override;
  std::string GetOwner() override;
  std::string GetFormattedString(const TMetaData& pViewType) override;
  TMetaDataArray GetSupportedMetaData() override;
  Ref<IRemoteStorageService> GetRemoteStorageService() override;

  Ref<TUnixCommunicatorSecureBridge> GetCommunicator() const { return fCommunicator; }

private:
  const TSSHDirectoryEntry* Current() const;
  std::string RemotePathOf(const std::string& pName) const;
  // The resolved path of this folder, asked of the host once.
  const std::string& ResolvedFolder();
  // Whether the current item is a link the walk enters.
  bool FollowsCurrentLink();

  TURL fUrl;
  Ref<TUnixCommunicatorSecureBridge> fCommunicator;
  bool fParentWasSymLink = false;
  TLinkChain fChain;
  std::optional<std::string> fResolvedFolder;
  bool fListed = false;
  std::vector<TSSHDirectoryEntry> fEntries;
  size_t fIndex = 0; // 1-based; 0 before the first entry
  // For the current link: the resolved target when the walk enters it.
  std::optional<std::string> fFollowedTarget;
  std::string fLinkTarget;
};

} // namespace kiv
