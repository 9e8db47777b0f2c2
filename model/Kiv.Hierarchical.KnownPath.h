#pragma once
// A walk down a tree knows each element's full path from its parent's. While a TKnownFullPath
// lives, asking that element for its full path on this thread answers the path given, and its
// descendants build theirs from it, instead of every ancestor being asked again.

#include <string>

namespace kiv {

class IHierarchicalElement;

class TKnownFullPath {
public:
  // pPath must outlive this object; an element that does not build its path from its parent's is
  // not affected.
  TKnownFullPath(IHierarchicalElement* pElement, const std::string& pPath);
  ~TKnownFullPath();
  TKnownFullPath(const TKnownFullPath&) = delete;
  TKnownFullPath& operator=(const TKnownFullPath&) = delete;

private:
  size_t fIndex;
};

} // namespace kiv
