// Real directory trees for the scan tests and what an independent walk (find and stat) says of
// them.
#pragma once

#include "testsupport/Kiv.Test.SystemTempDir.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <utility>

namespace kiv::scan_test {

// ---- Fixture trees ------------------------------------------------------------------------

class TFixtureTree {
public:
  const std::string& Path() const { return fTemp.Path(); }
  std::string At(const std::string& pRelative) const { return fTemp.File(pRelative); }
  void Dir(const std::string& pRelative) const { std::filesystem::create_directories(At(pRelative)); }
  void File(const std::string& pRelative, size_t pBytes) const {
    std::ofstream(At(pRelative), std::ios::binary) << std::string(pBytes, 'k');
  }
  // pApparent bytes of which only the last 4 KiB are written.
  void Sparse(const std::string& pRelative, off_t pApparent) const {
    int fd = open(At(pRelative).c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    std::string block(4096, 's');
    ASSERT_EQ(pwrite(fd, block.data(), block.size(), pApparent - 4096), 4096);
    close(fd);
  }
  void HardLink(const std::string& pFrom, const std::string& pTo) const {
    ASSERT_EQ(link(At(pFrom).c_str(), At(pTo).c_str()), 0);
  }
  void SymLink(const std::string& pTarget, const std::string& pLink) const {
    ASSERT_EQ(symlink(pTarget.c_str(), At(pLink).c_str()), 0);
  }

private:
  test::TTempDir fTemp;
};

// What find, stat and du say of a tree: every entry counted, sizes of every name, the space of
// each inode once (the hard-link rule: a file's space is shared by its links), the folders' own
// blocks included, the walked folder's too.
struct TWalkTotals {
  int64_t Files = 0, Folders = 0, Size = 0, Allocated = 0;
};
inline TWalkTotals* gWalk = nullptr;
inline std::set<std::pair<dev_t, ino_t>>* gSeen = nullptr;
inline std::string gWalkRoot;

inline int VisitEntry(const char* pPath, const struct stat* pStat, int pType, struct FTW*) {
  if (pType == FTW_D || pType == FTW_DNR) {
    if (gWalkRoot != pPath) ++gWalk->Folders;
    gWalk->Allocated += static_cast<int64_t>(pStat->st_blocks) * 512;
    return 0;
  }
  ++gWalk->Files;
  gWalk->Size += pStat->st_size;
  if (gSeen->insert({pStat->st_dev, pStat->st_ino}).second) gWalk->Allocated += static_cast<int64_t>(pStat->st_blocks) * 512;
  return 0;
}

inline TWalkTotals Walk(const std::string& pPath) {
  TWalkTotals totals;
  std::set<std::pair<dev_t, ino_t>> seen;
  gWalk = &totals;
  gSeen = &seen;
  gWalkRoot = pPath;
  nftw(pPath.c_str(), VisitEntry, 16, FTW_PHYS);
  return totals;
}

} // namespace kiv::scan_test
