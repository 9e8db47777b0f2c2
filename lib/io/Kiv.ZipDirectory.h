// The central directory of a ZIP file, read in one pass into a tree: every stored entry, the
// folders its names only imply, and the children of each folder, so that a walk of the whole
// archive never searches the names per folder. The reader checks what it reads: a directory
// that lies outside the file, records that run past it, a count that does not match, or an entry
// whose data would lie outside the file make the whole archive an error.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace kiv {

struct TZipDirectoryEntry {
  // The name inside the archive with "/" delimiters; a folder's ends with "/"; empty for the top.
  std::string Path;
  // Where the last part of Path starts.
  uint32_t NameStart = 0;
  // The entry's index in the archive; -1 for a folder the names only imply.
  int64_t Index = -1;
  bool Folder = false;
  // Stored from a symbolic link (Unix host, link mode).
  bool Link = false;
  bool Encrypted = false;
  uint8_t HostSystem = 0;
  uint16_t Method = 0;
  uint32_t ExternalAttributes = 0;
  uint64_t Size = 0;
  uint64_t Compressed = 0;
  // Seconds since 1970; for an implied folder that of the newest entry below it; -1 without.
  int64_t ModificationTime = -1;
  std::string Comment;
  uint32_t Parent = 0;
  std::vector<uint32_t> Children;

  // The last part of the name, without "/".
  std::string_view Name() const;
  // The Unix mode when the archive was written on a Unix host, else 0.
  uint32_t UnixMode() const;
};

class TZipDirectory {
public:
  std::string ZipPath;
  // Entry 0 is the archive's top folder.
  std::vector<TZipDirectoryEntry> Entries;
  // Entries whose names could reach outside a folder they were extracted to (".." parts,
  // absolute names, drive names), in archive order: not in the tree.
  struct TRefused {
    int64_t Index;
    std::string Name;
  };
  std::vector<TRefused> RefusedEntries;
  // Stored entries, implied folders left out.
  uint64_t StoredCount = 0;

  // The folder of that path inside the archive ("a/b/", "a/b"; empty: the top), the letter case
  // ignored; -1 when there is none.
  int64_t FindFolder(std::string_view pPath) const;
  // The entry or folder of exactly that path ("a/b/c.txt", "a/b/"); -1 when there is none.
  int64_t Find(std::string_view pPath) const;

private:
  void BuildLookups() const;
  mutable std::once_flag fLookupsBuilt;
  mutable std::unordered_map<std::string, uint32_t> fFoldersByLowerPath;
  mutable std::unordered_map<std::string_view, uint32_t> fByPath;
};

// EOSError 2 (and the system's text) when the file cannot be read, 13 with what is damaged when
// it holds no sound ZIP directory.
std::shared_ptr<const TZipDirectory> ReadZipDirectory(const std::string& pZipPath);

} // namespace kiv
