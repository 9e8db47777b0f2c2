#pragma once
// A walk down a tree knows each element's full path from its parent's. While a TKnownFullPath
// lives, asking that element for its full path on this thread answers the path given, and its
// descendants build theirs from it, instead of every ancestor being asked again.

#include <cstdint>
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

// The same for an element's level (vt_DirLevel), which a folder counts up all its ancestors: the
// files of a folder ask it for theirs one by one.
class TKnownDirLevel {
public:
  TKnownDirLevel(IHierarchicalElement* pElement, int64_t pLevel);
  ~TKnownDirLevel();
  TKnownDirLevel(const TKnownDirLevel&) = delete;
  TKnownDirLevel& operator=(const TKnownDirLevel&) = delete;

  // The level given for pElement on this thread, if one was.
  static bool Find(const IHierarchicalElement* pElement, int64_t& pLevel);

private:
  size_t fIndex;
};

} // namespace kiv
