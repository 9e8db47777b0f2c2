// Fixture trees for the listers: a temporary folder removed with everything in it (trees deeper
// than PATH_MAX included), builders for files, sparse files, links and named streams, a whole
// walk through an enumerator, and GNU find as the oracle the listings are compared with.
#pragma once

#include "testsupport/Kiv.Test.TempDir.h"
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"

#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace kiv::testing {

class TListerTempFolder {
public:
  const std::string& Path() const { return fFolder.Path(); }
  std::string operator/(const std::string& pName) const { return fFolder.File(pName); }

private:
  test::TTempDir fFolder{"kiv-listers"};
};

inline void MakeFolder(const std::string& pPath) { ASSERT_EQ(mkdir(pPath.c_str(), 0755), 0) << pPath; }

inline void MakeFile(const std::string& pPath, size_t pSize) {
  int fd = open(pPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << pPath;
  std::string data(pSize, 'x');
  ASSERT_EQ(write(fd, data.data(), data.size()), static_cast<ssize_t>(data.size()));
  close(fd);
}

// pSize bytes of which only pWritten at the end are written.
inline void MakeSparseFile(const std::string& pPath, off_t pSize, size_t pWritten) {
  int fd = open(pPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0) << pPath;
  ASSERT_EQ(ftruncate(fd, pSize), 0);
  std::string data(pWritten, 'y');
  ASSERT_EQ(pwrite(fd, data.data(), data.size(), pSize - static_cast<off_t>(pWritten)),
            static_cast<ssize_t>(data.size()));
  close(fd);
}

inline void MakeLink(const std::string& pTarget, const std::string& pLink) {
  ASSERT_EQ(symlink(pTarget.c_str(), pLink.c_str()), 0) << pLink;
}

inline void MakeHardLink(const std::string& pExisting, const std::string& pLink) {
  ASSERT_EQ(link(pExisting.c_str(), pLink.c_str()), 0) << pLink;
}

// False where the file system keeps no user attributes.
inline bool AddStream(const std::string& pPath, const std::string& pName, const std::string& pValue) {
  return setxattr(pPath.c_str(), ("user." + pName).c_str(), pValue.data(), pValue.size(), 0) == 0;
}

struct TListedEntry {
  // 'd' folder, 'f' file, 'l' link (find's %y letters).
  char Type = '?';
  int64_t Size = 0;
  int64_t Allocated = 0;
  int64_t Links = 0;

  bool operator==(const TListedEntry&) const = default;
};

inline std::ostream& operator<<(std::ostream& pStream, const TListedEntry& pEntry) {
  return pStream << pEntry.Type << " size " << pEntry.Size << " allocated " << pEntry.Allocated << " links "
                 << pEntry.Links;
}

using TListing = std::map<std::string, TListedEntry>;

// Every entry below pRoot as GNU find sees it (links not followed), keyed by the relative path.
// Folders and links to folders count no bytes, as the listers report them; with pTracking the
// allocation of a file is shared among its hard links, else every entry has one link.
inline TListing FindListing(const std::string& pRoot, bool pTracking) {
  TListing listing;
  int pipeFds[2];
  if (pipe(pipeFds) != 0) return listing;
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, pipeFds[1], 1);
  posix_spawn_file_actions_addclose(&actions, pipeFds[0]);
  std::vector<std::string> args = {"find", pRoot, "-mindepth", "1", "-printf", "%P\\0%y\\0%Y\\0%s\\0%b\\0%n\\0"};
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  bool started = posix_spawnp(&pid, "find", &actions, nullptr, argv.data(), environ) == 0;
  posix_spawn_file_actions_destroy(&actions);
  close(pipeFds[1]);
  std::string output;
  char buffer[65536];
  for (ssize_t n; (n = read(pipeFds[0], buffer, sizeof buffer)) > 0;) output.append(buffer, static_cast<size_t>(n));
  close(pipeFds[0]);
  if (started) waitpid(pid, nullptr, 0);
  std::vector<std::string> fields;
  for (size_t start = 0; start < output.size();) {
    size_t end = output.find('\0', start);
    if (end == std::string::npos) break;
    fields.push_back(output.substr(start, end - start));
    start = end + 1;
  }
  constexpr size_t Count = 6;
  for (size_t i = 0; i + Count - 1 < fields.size(); i += Count) {
    TListedEntry entry;
    entry.Type = fields[i + 1].empty() ? '?' : fields[i + 1][0];
    // A link to a folder is listed as the link, as find lists it.
    bool folder = entry.Type == 'd';
    int64_t links = std::stoll(fields[i + 5]);
    entry.Links = !pTracking || entry.Type == 'd' ? 1 : links;
    if (!folder) {
      entry.Size = std::stoll(fields[i + 3]);
      entry.Allocated = std::stoll(fields[i + 4]) * 512 / entry.Links;
    }
    listing[fields[i]] = entry;
  }
  return listing;
}

// A depth-first walk through every child enumerator the source hands out; pVisit sees each
// entry with its path relative to the scan root.
inline void WalkEnumerator(const Ref<IHierarchicalEnumerator>& pEnumerator, const std::string& pRootPath,
                           const std::function<void(IHierarchicalEnumerator&, const std::string&)>& pVisit) {
  while (pEnumerator->Next()) {
    std::string full = pEnumerator->GetFullPath();
    std::string relative = full.substr(std::min(full.size(), pRootPath.size() + 1));
    if (!relative.empty() && relative.back() == '/') relative.pop_back();
    pVisit(*pEnumerator, relative);
    if (pEnumerator->IsFolder())
      if (Ref<IHierarchicalEnumerator> child = pEnumerator->GetChildHierarchicalEnumerator())
        WalkEnumerator(child, pRootPath, pVisit);
  }
}

// The walk in find's terms: folders 'd', links 'l' (reparse points that are no folders of their
// own), everything else 'f'.
inline TListing EnumeratorListing(const Ref<IHierarchicalEnumerator>& pEnumerator, const std::string& pRootPath) {
  TListing listing;
  WalkEnumerator(pEnumerator, pRootPath, [&](IHierarchicalEnumerator& e, const std::string& pRelative) {
    TAttributes attributes = e.GetAttributes();
    TListedEntry entry;
    bool link = attributes.Contains(TAttributes::ReparsePoint);
    entry.Type = link ? 'l' : e.IsFolder() ? 'd' : 'f';
    entry.Size = e.IsFolder() ? 0 : e.GetSize();
    entry.Allocated = e.IsFolder() ? 0 : e.GetAllocated();
    entry.Links = e.GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Hardlinks));
    listing[pRelative] = entry;
  });
  return listing;
}

} // namespace kiv::testing
