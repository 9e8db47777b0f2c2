/*
 * Serves the rows of one shared list as a view model, whichever element is asked about. A list of
 * found objects is first wrapped in an adapter that turns its items into rows, so both
 * constructors end with the same kind of row source. Computing the view model hands that source to
 * an enumerator, while counting asks it for its count or walks it.
 */
#include "presenters/base/Kiv.ViewModel.Resultlist.h"

#include "lib/concurrency/Kiv.Generics.h"

namespace kiv {

namespace {

class TObjectRows : public TInterfacedObject, public virtual IEnumerable<Ref<IMetaDataFormatter>> {
public:
  explicit TObjectRows(Ref<IConcurrentList<Ref<IHierarchicalObject>>> pList) : fList(std::move(pList)) {}
  // A null list gives an enumerator without rows. Otherwise ToArray copies the items first, so the
  // loop does not walk the shared list itself.
  Ref<IEnumerator<Ref<IMetaDataFormatter>>> GetEnumerator() override {
    std::vector<Ref<IMetaDataFormatter>> rows;
    if (fList)
      for (const Ref<IHierarchicalObject>& item : fList->ToArray()) rows.emplace_back(item);
    return Make<TDeletionSafeEnumerator<Ref<IMetaDataFormatter>>>(std::move(rows));
  }

private:
  Ref<IConcurrentList<Ref<IHierarchicalObject>>> fList;
};

} // namespace

Ref<IEnumerable<Ref<IMetaDataFormatter>>> TResultListViewModelProvider::RowsOf(
    Ref<IConcurrentList<Ref<IHierarchicalObject>>> pResultList) {
  return Make<TObjectRows>(std::move(pResultList));
}

// RowsOf returns a wrapper even for a null list, so fResultList can be null only through the other
// constructor.
TResultListViewModelProvider::TResultListViewModelProvider(
    const Ref<IConcurrentList<Ref<IHierarchicalObject>>>& pResultList, std::string pTitle)
    : TResultListViewModelProvider(RowsOf(pResultList), std::move(pTitle)) {}

TResultListViewModelProvider::TResultListViewModelProvider(Ref<IEnumerable<Ref<IMetaDataFormatter>>> pResultList,
                                                           std::string pTitle)
    : TBaseViewModelProvider(std::move(pTitle)), fResultList(std::move(pResultList)) {}

Ref<IEnumerable<Ref<IMetaDataFormatter>>> TResultListViewModelProvider::ComputeViewModel(const Ref<IHierarchicalObject>&) {
  return Make<TDeletionSafeEnumerator<Ref<IMetaDataFormatter>>>(fResultList);
}

int64_t TResultListViewModelProvider::GetObjectCount(const Ref<IInterface>&, const TRecursionLevel&, bool& pFlag) {
  pFlag = false;
  if (!fResultList) return 0;
  // The wrapper from RowsOf is no ISimpleList, so found objects are counted by the loop below,
  // which copies the whole list for one count.
  if (auto list = Query<ISimpleList<Ref<IMetaDataFormatter>>>(fResultList)) return list->GetCount();
  int64_t count = 0;
  for (const Ref<IMetaDataFormatter>& row : fResultList->GetEnumerator()) {
    (void)row;
    ++count;
  }
  return count;
}

Ref<IListViewModelProvider> TResultListViewModelProvider::Clone() {
  return Make<TResultListViewModelProvider>(fResultList, GetTitle(TMarkState::ms_UnSpecified));
}

} // namespace kiv
