// The files and folders of an SMB share, read through libsmbclient without mounting the share.
// Targets are "\\server\share[\folder...]" or "smb://server[:port]/share[/folder...]"; the
// enumerators of one scan share one connection.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Base.h"
#include "sources/network/Kiv.Smb.Client.h"
#include "lib/core/Kiv.WinApi.h"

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

} // namespace kiv
