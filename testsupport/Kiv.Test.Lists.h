// A view-model provider over real size-tree folders for the list tests and benches: the rows of
// a folder are its sub-folders (none while Empty is set).
#pragma once

#include "presenters/base/Kiv.ViewModel.Base.h"
#include "model/Vastmere.Interfaces.h"

#include <vector>

namespace kiv::list_test {

class TSubFolderProvider : public TBaseViewModelProvider {
public:
  using TBaseViewModelProvider::TBaseViewModelProvider;
  bool Empty = false;
  Ref<IEnumerable<Ref<IMetaDataFormatter>>> ComputeViewModel(const Ref<IHierarchicalObject>& pElement) override {
    std::vector<Ref<IMetaDataFormatter>> rows;
    if (auto folder = Query<IFolderData>(pElement); folder && !Empty)
      if (auto items = folder->GetSubItems())
        for (const Ref<IFolderData>& child : items->GetEnumerator()) rows.emplace_back(child);
    return Make<TDeletionSafeEnumerator<Ref<IMetaDataFormatter>>>(std::move(rows));
  }
  Ref<IListViewModelProvider> Clone() override { return Make<TSubFolderProvider>(GetTitle(TMarkState::ms_UnSpecified)); }
};

} // namespace kiv::list_test
