// The entries of a ZIP archive as a folder tree for the search walk: folders named only by the
// paths of their entries are listed too. Entries that could reach outside the archive when
// opened (".." parts, absolute names, drive names, symbolic links) are refused: they are not
// listed, and the archive reports them.
#pragma once

#include "lib/io/Kiv.ZipDirectory.h"
#include "scan/enumerators/Kiv.Enumerators.Base.h"

#include <memory>
#include <string>
#include <vector>

namespace kiv {

class TSearchZipEnumerator : public TBaseHierarchicalEnumerator {
public:
  // Reads the archive's directory; EOSError when it cannot be read or is damaged.
  static Ref<TSearchZipEnumerator> Open(const std::string& pZipPath, const THierarchicalEnumeratorOptions& pOptions);
  TSearchZipEnumerator(std::shared_ptr<const TZipDirectory> pArchive, size_t pFolder,
                       std::shared_ptr<const std::vector<std::string>> pRefused,
                       const THierarchicalEnumeratorOptions& pOptions);

  // In archive order.
  const std::vector<std::string>& RefusedEntries() const { return *fRefused; }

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
  const TZipDirectoryEntry* Current() const;

  std::shared_ptr<const TZipDirectory> fArchive;
  size_t fFolder;
  std::shared_ptr<const std::vector<std::string>> fRefused;
  size_t fPosition = 0;
  bool fStarted = false;
};

} // namespace kiv
