// The rows of the details list: the direct sub-folders of a folder, then its files (filled on
// demand by the size tree), or with small folders hidden what the final expand level shows.
// Comparison placeholders appear only while their root is compared and the options show changes.
#pragma once

#include "presenters/base/Kiv.ViewModel.Base.h"

#include <vector>

namespace kiv {

class TDetailsViewModelProvider : public TBaseViewModelProvider {
public:
  explicit TDetailsViewModelProvider(std::string pTitle = {}) : TBaseViewModelProvider(std::move(pTitle)) {}

  // Sub-folders first, then files. On the main thread the element's enumeration is never waited
  // for: an enumeration that is not ready yet gives no rows of that kind.
  Ref<IEnumerable<Ref<IMetaDataFormatter>>> ComputeViewModel(const Ref<IHierarchicalObject>& pElement) override;
  virtual void AddChildItems(const Ref<IHierarchicalElement>& pElement, THierarchicalObjectType pObjectType,
                             std::vector<Ref<IMetaDataFormatter>>& pList);
  // The element's child item count; pCounted is always false.
  static int64_t GetChildCount(const Ref<IHierarchicalObject>& pElement, bool& pCounted);
  Ref<IListViewModelProvider> Clone() override;
};

} // namespace kiv
