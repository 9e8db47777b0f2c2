// The folders and files a saved scan keeps (an opened scan file of another machine, say) as a
// folder tree for the search walk: the walk matches what the tree holds, not what the disk of
// this machine holds under the same paths. A search path names such a tree by the "dsmxml:" form
// the root collection gives a loaded scan.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Base.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"

#include <memory>
#include <string>
#include <vector>

namespace kiv {

class TSearchTreeEnumerator : public TBaseHierarchicalEnumerator {
public:
  // Whether a search path names a saved scan's tree.
  static bool IsSavedScanPath(const std::string& pSearchPath);
  // The search path of a folder of a saved scan; its plain path for a folder of a live scan.
  static std::string SearchPathOf(const Ref<IHierarchicalElement>& pFolder);
  // The folder of an open saved scan that the search path names, or none.
  static Ref<IHierarchicalElement> FolderOfPath(const std::string& pSearchPath);

  explicit TSearchTreeEnumerator(Ref<IHierarchicalElement> pFolder, const THierarchicalEnumeratorOptions& pOptions = {});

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
  struct TEntry {
    // The node of a folder, or of a file the tree holds as a node; none for a kept file.
    Ref<IHierarchicalElement> Node;
    std::string Name;
    bool Folder = false;
    int64_t Size = 0, Allocated = 0;
    TAttributes Attributes;
    TKivFileTime LastAccess, LastChange;
    std::string Owner;
  };
  // The folder's entries, read once at the first Next.
  void Fill();
  const TEntry* Current() const;

  Ref<IHierarchicalElement> fFolder;
  std::string fPath;
  std::vector<TEntry> fEntries;
  size_t fPosition = 0;
  bool fStarted = false, fFilled = false;
};

} // namespace kiv
