// The provider of lists whose rows are a whole result list (search results, duplicates, other
// result lists) rather than the children of a current element.
#pragma once

#include "presenters/base/Kiv.ViewModel.Base.h"

namespace kiv {

class TResultListViewModelProvider : public TBaseViewModelProvider {
public:
  // The provider shares the list with its presenter and never changes it.
  TResultListViewModelProvider(Ref<IEnumerable<Ref<IMetaDataFormatter>>> pResultList, std::string pTitle);
  // Over a list of found objects (a search's result list): the rows are its items as they stand.
  TResultListViewModelProvider(const Ref<IConcurrentList<Ref<IHierarchicalObject>>>& pResultList, std::string pTitle);

  // The items of a list of found objects as rows, read afresh on every enumeration.
  static Ref<IEnumerable<Ref<IMetaDataFormatter>>> RowsOf(Ref<IConcurrentList<Ref<IHierarchicalObject>>> pResultList);

  // A snapshot of the result list, whatever the element: rows added later do not show in it.
  Ref<IEnumerable<Ref<IMetaDataFormatter>>> ComputeViewModel(const Ref<IHierarchicalObject>& pElement) override;
  // The number of rows of the list; the flag is cleared.
  int64_t GetObjectCount(const Ref<IInterface>& pElement, const TRecursionLevel& pLevel, bool& pFlag) override;
  // A result-list provider over the same list with this title; sort settings are not copied.
  Ref<IListViewModelProvider> Clone() override;

  const Ref<IEnumerable<Ref<IMetaDataFormatter>>>& GetResultList() const noexcept { return fResultList; }

private:
  Ref<IEnumerable<Ref<IMetaDataFormatter>>> fResultList;
};

} // namespace kiv
