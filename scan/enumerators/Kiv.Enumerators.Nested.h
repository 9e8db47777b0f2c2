// Decorators that wrap an enumerator and change one aspect of it while passing everything else
// through: a cache of the current entry's column values, and the totals of a whole sub-tree on
// every folder entry of a depth-first walk.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Base.h"

#include <utility>
#include <vector>

namespace kiv {

class TBaseNestedHierarchicalEnumerator : public TBaseVariantMetaDataProvider,
                                          public virtual IHierarchicalEnumerator,
                                          public virtual IEnumerable<std::string>,
                                          public virtual IImageProvider,
                                          public virtual IHierarchicalEnumeratorDecorator {
public:
  explicit TBaseNestedHierarchicalEnumerator(Ref<IHierarchicalEnumerator> pNestedEnumerator);

  bool Next() override;
  void Reset(THierarchicalEnumeratorFlags pFlags) override;
  // The nested child wrapped by CreateNested, so that the decorator follows the walk down.
  Ref<IHierarchicalEnumerator> GetChildHierarchicalEnumerator() override;
  int64_t GetSize() override;
  int64_t GetAllocated() override;
  TKivFileTime GetLastAccessDate() override;
  TKivFileTime GetLastChangeDate() override;
  TMetaDataArray GetSupportedMetaData() override;
  Ref<IEnumerator<std::string>> GetEnumerator() override;
  // A decorator of the same kind around another enumerator.
  virtual Ref<IHierarchicalEnumerator> CreateNested(Ref<IHierarchicalEnumerator> pNestedEnumerator);

  std::string GetFormattedString(const TMetaData& pViewType) override;
  int64_t GetPlainValue(const TMetaData& pViewType) override;
  std::string GetObjectName() override;
  std::string GetFullPath() override;
  TAttributes GetAttributes() override;
  bool IsCompressed() override;
  bool IsFolder() override;
  // The nested enumerator's image, -1 when it has none.
  int GetImage(TImageKind pKind) override;
  Ref<IHierarchicalEnumerator> GetNestedEnumerator() override;

protected:
  Ref<IHierarchicalEnumerator> fNestedEnumerator;
};

// Remembers the column values of the current entry; they belong to one entry, so Next and Reset
// forget them.
class TCachingEnumerator : public TBaseNestedHierarchicalEnumerator {
public:
  using TBaseNestedHierarchicalEnumerator::TBaseNestedHierarchicalEnumerator;

  bool Next() override;
  void Reset(THierarchicalEnumeratorFlags pFlags) override;
  Ref<IHierarchicalEnumerator> CreateNested(Ref<IHierarchicalEnumerator> pNestedEnumerator) override;
  std::string GetFormattedString(const TMetaData& pViewType) override;
  int64_t GetPlainValue(const TMetaData& pViewType) override;
  TVariant GetVariantMetaData(const TMetaData& pMetaData) override;

private:
  // An entry asks for a handful of columns, so a short list beats a hash map here, and emptying it
  // on every Next costs nothing.
  template <class T>
  using TCache = std::vector<std::pair<TMetaData, T>>;
  template <class T>
  static const T* Find(const TCache<T>& pCache, const TMetaData& pMetaData) {
    for (const auto& [key, value] : pCache)
      if (key == pMetaData) return &value;
    return nullptr;
  }
  void ClearCaches() noexcept;

  TCache<TVariant> fVariantCache;
  TCache<std::string> fFormattedStringsCache;
  TCache<int64_t> fPlainValuesCache;
};

// Gives every folder entry the totals of its whole sub-tree (sizes, file and folder counts, newest
// dates). The caller walks depth-first: for a folder entry it lists the child enumerator to its
// end before it calls Next on the parent again; a completed folder then reports to all ancestors.
class TSummarizingEnumerator : public TBaseNestedHierarchicalEnumerator {
public:
  TSummarizingEnumerator(Ref<IHierarchicalEnumerator> pNestedEnumerator, Ref<TSummarizingEnumerator> pParentEnumerator,
                         bool pFolderDateBasedOnFilesOnly);

  bool Next() override;
  void Reset(THierarchicalEnumeratorFlags pFlags) override;
  Ref<IHierarchicalEnumerator> CreateNested(Ref<IHierarchicalEnumerator> pNestedEnumerator) override;
  // The sub-tree totals for a folder entry, the nested values for a file.
  int64_t GetSize() override;
  int64_t GetAllocated() override;
  TKivFileTime GetLastAccessDate() override;
  TKivFileTime GetLastChangeDate() override;
  TMetaDataArray GetSupportedMetaData() override;
  std::string GetFormattedString(const TMetaData& pViewType) override;
  int64_t GetPlainValue(const TMetaData& pViewType) override;

  // A completed sub-folder's own totals, added to the current entry and passed on upwards.
  void AddChildTotals(int64_t pSize, int64_t pAllocated, int64_t pFiles, int64_t pFolders, TKivFileTime pLastAccess,
                      TKivFileTime pLastChange);

private:
  void ClearSummary() noexcept;
  void ClearChild() noexcept;
  TKivFileTime FolderDate(TKivFileTime pChildDate, TKivFileTime pOwnDate) const;

  int64_t fSummarizedPlainSize = 0;
  int64_t fSummarizedSizeOnStorage = 0;
  int64_t fSummarizedNumberOfFiles = 0;
  int64_t fSummarizedNumberOfFolders = 0;
  TKivFileTime fSummarizedLastAccessDate;
  TKivFileTime fSummarizedLastChangeDate;
  int64_t fChildPlainSize = 0;
  int64_t fChildSizeOnStorage = 0;
  int64_t fChildNumberOfFiles = 0;
  int64_t fChildNumberOfFolders = 0;
  TKivFileTime fChildLastAccessDate;
  TKivFileTime fChildLastChangeDate;
  Ref<TSummarizingEnumerator> fParentEnumerator;
  bool fFolderDateBasedOnFilesOnly;
};

} // namespace kiv
