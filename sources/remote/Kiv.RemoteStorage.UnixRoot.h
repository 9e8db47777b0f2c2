// The scan root of a remote store whose paths are "/"-separated URLs (SSH hosts, cloud stores):
// its path is the URL without credentials, and its tree compares paths as such hosts do.
#pragma once

#include "scan/engine/Vastmere.Custom.Root.h"

#include <string>

namespace kiv {

class TCustomUnixRoot : public TCustomRoot {
public:
  // A root at the store's top ("/" or no path) is a top-level root.
  TCustomUnixRoot(IScanRoots* pOwner, const Ref<IHierarchicalEnumerator>& pRootEnumerator, const std::string& pPath);

  Ref<IStringEqualityComparer> GetPathComparer() override;
};

} // namespace kiv
