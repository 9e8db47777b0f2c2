// Lists whose rows are an explicit result list rather than the children of the current folder:
// the hits of a search, the largest files of a scan. The presenter fills its view from the list
// it is handed, follows the list while it grows (its reports pass through the base list's
// batches) and rebuilds the view when the list is replaced or reports that it is finished.
//
// Threads: SetResultList may be called on any thread and waits for the main thread to rebuild;
// the list's reports arrive on the producer's threads and only enter the queue.
#pragma once

#include "presenters/lists/Kiv.Presenter.Lists.Base.h"

#include <atomic>

namespace kiv {

using TResultList = IConcurrentList<Ref<IHierarchicalObject>>;

class IResultListPresenter : public virtual IInterface {
public:
  virtual void SetResultList(const Ref<TResultList>& pResultList) = 0;
  virtual Ref<TResultList> GetResultList() = 0;
};

template <class T>
class TKivResultListPresenter : public TKivBaseListPresenter<T>, public virtual IResultListPresenter, public virtual IUpdatable {
public:
  TKivResultListPresenter(Ref<IPresenterManager<T>> pPresenterManager, const TPresenterID& pPresenterID,
                          TVirtualStringTreeEx* pView, Ref<IListViewModelProvider> pViewModelProvider);

  // Setting the list shown again changes nothing; none empties the view.
  void SetResultList(const Ref<TResultList>& pResultList) override;
  Ref<TResultList> GetResultList() override;
  void Dispose() override;
  // The manager's element does not decide the rows: only the element is kept.
  void Update(const T& pElement, TUpdateLevel pLevel) override;
  // Reports of the list; dropped while an update bracket of the presenter is open.
  void DoUpdateElement(const Ref<IHierarchicalObject>& pElement, TElementOperation pOperation) override;
  // Rebuilds the whole view from the list in its order (main thread).
  void FillList();
  bool IsEmpty();
  // Every child of the parent, in order, as a row.
  void AddChildrenToView(const Ref<IHierarchicalParent>& pParent);
  // The rows in the mark state, top to bottom.
  THierarchicalObjects GetAsArray(TMarkState pMarkState);

  // ---- IUpdatable
  void BeginUpdate() override { fUpdateCount.fetch_add(1); }
  void EndUpdate() override { fUpdateCount.fetch_sub(1); }
  bool IsUpdating() override { return fUpdateCount.load() > 0; }

protected:
  // The filter bar lets the rows of the result list through again.
  void RebuildList() override { FillList(); }
  std::vector<Ref<IMetaDataFormatter>> GetFilterViewModel() override;
  virtual void ClearView();
  virtual void NodeAdded(PVirtualNode) {}
  void ItemAdded(const Ref<IMetaDataFormatter>& pElement) override;
  void ItemFinished(const Ref<IMetaDataFormatter>& pElement) override;
  void FillList(const Ref<IEnumerable<Ref<IMetaDataFormatter>>>&) override { FillList(); }
  bool UpdateEmptyListMessage() override;

private:
  void FillRows(const std::vector<Ref<IMetaDataFormatter>>& pRows);
  Ref<IObserver<Ref<IHierarchicalObject>>> AsObserver() { return Ref<IObserver<Ref<IHierarchicalObject>>>(this); }

  TSlimReaderWriterLock fResultListLock;
  Ref<TResultList> fResultList;
  std::atomic<int32_t> fUpdateCount{0};
};

extern template class TKivResultListPresenter<Ref<IHierarchicalElement>>;
extern template class TKivResultListPresenter<Ref<IHierarchicalObject>>;

} // namespace kiv
