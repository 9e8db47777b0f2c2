// The objects a file search produces: a hit that decorates the matched item with the reason of
// its match, its nesting (parent and child results) and a digest; a duplicate group, a result
// without an item of its own whose columns are aggregated from its children; and the stateless
// supplier of those aggregated values.
#pragma once

#include "expressions/Kiv.Expressions.h"
#include "lib/concurrency/Kiv.Generics.h"
#include "lib/core/Kiv.HashUtils.h"
#include "model/Kiv.Hierarchical.Data.h"
#include "model/Kiv.MetaData.Cache.h"

#include <atomic>
#include <string>

namespace kiv {

class IHasMD5Hash : public virtual IInterface {
public:
  virtual TMD5Hash GetMD5Hash() = 0;
  virtual void SetMD5Hash(const TMD5Hash& pHash) = 0;
};

using TResultChildList = IConcurrentList<Ref<IHierarchicalObject>>;

class TSearchResultData : public THierarchicalObjectDecorator<IMatchReason>,
                          public virtual IHasMD5Hash,
                          public virtual IChild<Ref<IHierarchicalObject>>,
                          public virtual IHierarchicalParent,
                          public virtual IEnumerable<Ref<IHierarchicalObject>> {
  using TBase = THierarchicalObjectDecorator<IMatchReason>;

public:
  // Reason texts longer than this are cut in the tool tip.
  static constexpr size_t MaxReasonLength = 5000;

  TSearchResultData(Ref<IHierarchicalObject> pDecoratedObject, const Ref<IHierarchicalObject>& pParent,
                    Ref<IMatchReason> pMatchReason);
  ~TSearchResultData() override;
  void AfterConstruction() noexcept override;

  static Ref<TSearchResultData> Create(const Ref<IHierarchicalObject>& pDecoratedObject,
                                       const Ref<IHierarchicalObject>& pParent, const Ref<IMatchReason>& pMatchReason);

  // ---- IChild: the parent is held without a reference; it owns this result through its list.
  Ref<IHierarchicalObject> GetParent() override;
  void SetParent(const Ref<IHierarchicalObject>& pParent) override;
  // ---- IHierarchicalParent
  std::vector<Ref<IHierarchicalObject>> GetChildren() override;
  // Made on first use; every change of it calls ChildItemsChanged.
  Ref<TResultChildList> GetChildItems();
  Ref<IEnumerator<Ref<IHierarchicalObject>>> GetEnumerator() override;
  // ---- IHasMD5Hash
  TMD5Hash GetMD5Hash() override;
  void SetMD5Hash(const TMD5Hash& pHash) override;

  std::string GetFormattedString(const TShellColumnId& pViewType) override;
  Ref<IInterface> GetCapability(THierarchicalCapability pCapability) override;
  // Leaves the parent, then disposes the wrapped item.
  void Dispose() override;

  const Ref<IMatchReason>& GetMatchReason() const { return GetData(); }

protected:
  virtual void ChildItemsChanged() {}

private:
  std::atomic<IHierarchicalObject*> fParent{nullptr};
  TPublishedRef<TResultChildList> fChildItems;
  std::mutex fHashLock;
  TMD5Hash fMD5Hash;
};

class TDuplicatesGroup : public TSearchResultData, public virtual IFileGroup, public virtual IImageProvider {
public:
  explicit TDuplicatesGroup(const std::string& pName);

  THierarchicalObjectType GetHierarchicalObjectType() override { return THierarchicalObjectType::htFileCollection; }
  std::string GetFormattedString(const TShellColumnId& pViewType) override;
  int64_t GetPlainValue(const TShellColumnId& pViewType) override;
  std::string GetFullPath() override { return {}; }
  TKivFileTime GetLastAccessDate() override;
  TKivFileTime GetLastChangeDate() override;
  TKivFileTime GetCreationDate();
  int64_t GetSize() override { return GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Size)); }
  int64_t GetAllocated() override { return GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Allocated)); }
  bool IsFolder() override { return false; }
  TMetaDataArray GetSupportedMetaData() override;
  Ref<IInterface> GetCapability(THierarchicalCapability pCapability) override;
  // The first child's image when it has one, else -1.
  int GetImage(TImageKind pKind) override;

  // The sum of the children's values of the column (children without one skipped); no value
  // when none has one.
  int64_t GetChildSize(const TShellColumnId& pViewType);
  Ref<TMetaDataCache> GetMetaDataCache();

protected:
  void ChildItemsChanged() override;

private:
  TVariant CachedValue(const TShellColumnId& pViewType);
  TKivFileTime CachedDate(TViewType pViewType);

  TPublishedRef<TMetaDataCache> fMetaDataCache;
};

// The values of a group computed from its children: sums, the common date (2 s tolerance), the
// average size and the common text.
class TDuplicatesGroupMetaDataSupplier : public TInterfacedObject,
                                         public virtual ISingleThreaded,
                                         public virtual IMetaDataSupplier {
public:
  static Ref<IMetaDataSupplier> Instance();
  static const TMetaDataArray& SizeMetaData();
  static const TMetaDataArray& DateTypeMetaData();

  TVariant GetMetaData(const Ref<IMetaDataFormatter>& pObject, const TMetaData& pMetaData, bool& pCacheResult) override;
};

} // namespace kiv
