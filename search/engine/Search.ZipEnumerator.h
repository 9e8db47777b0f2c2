// The entries of a ZIP archive as a folder tree for the search walk: folders named only by the
// paths of their entries are listed too. Entries that could reach outside the archive when
// opened (".." parts, absolute names, drive names, symbolic links) are refused: they are not
// listed, and the archive reports them.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Base.h"

#include <memory>
#include <string>
#include <vector>

namespace kiv {

class TSearchZipEnumerator : public TBaseHierarchicalEnumerator {
public:
  struct TEntry {
    std::string Name;
    bool Folder = false;
    int64_t Size = 0;
    int64_t Compressed = 0;
    TKivFileTime Modified;
    std::vector<size_t> Children;
  };
  struct TArchive {
    std::string Path;
    // Entry 0 is the archive's top folder.
    std::vector<TEntry> Entries;
    std::vector<std::string> RefusedEntries;
  };

  // Reads the archive's directory; EOSError when it cannot be opened.
  static Ref<TSearchZipEnumerator> Open(const std::string& pZipPath, const THierarchicalEnumeratorOptions& pOptions);
  TSearchZipEnumerator(std::shared_ptr<const TArchive> pArchive, size_t pFolder,
                       const THierarchicalEnumeratorOptions& pOptions);

  const std::vector<std::string>& RefusedEntries() const { return fArchive->RefusedEntries; }

  std::string GetEnumeratedPath() override;
  bool Next() override;
  void Reset(THierarchicalEnumeratorFlags pFlags) override;
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override;
  std::string GetObjectName() override;
  std::string GetFullPath() override;
  TAttributes GetAttributes() override;
  bool IsFolder() override;
  int64_t GetSize() override;
  int64_t GetAllocated() override;
  TKivFileTime GetLastAccessDate() override;
  TKivFileTime GetLastChangeDate() override;
  std::string GetPathDelimiter() override { return "/"; }
  std::string GetProtocolPrefix() override { return {}; }
  std::string GetFormattedString(const TMetaData& pViewType) override;

private:
  const TEntry* Current() const;
  // The folder's path inside the archive, with "/" at the end (empty at the top).
  std::string FolderPath() const;

  std::shared_ptr<const TArchive> fArchive;
  size_t fFolder;
  std::vector<size_t> fParents;
  size_t fPosition = 0;
  bool fStarted = false;
};

} // namespace kiv
