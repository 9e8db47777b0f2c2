/*
 * Keeps the rows of a tree view in step with a result list that other threads may change.
 * SetResultList attaches the presenter as observer and fills the view; later reports arrive in
 * DoUpdateElement, which queues them or, for a finished element, has the list filled again. Each
 * fill takes a snapshot of the list, passes it through the filter bar if that has an expression,
 * and adds the rows in one go on the main thread. The mapper links elements to their nodes and
 * keeps an element from getting two rows.
 */
#include "presenters/views/Kiv.Presenter.ResultList.h"

#include "lib/core/Kiv.MainThread.h"
#include "lib/concurrency/Kiv.ThreadUtils.h"
#include "ui/frames/filterbar/Kiv.UI.FilterPanelManager.h"

#include <algorithm>

namespace kiv {

template <class T>
TKivResultListPresenter<T>::TKivResultListPresenter(Ref<IPresenterManager<T>> pPresenterManager,
                                                    const TPresenterID& pPresenterID, TVirtualStringTreeEx* pView,
                                                    Ref<IListViewModelProvider> pViewModelProvider)
    : TKivBaseListPresenter<T>(std::move(pPresenterManager), pPresenterID, pView, std::move(pViewModelProvider)) {}

template <class T>
Ref<TResultList> TKivResultListPresenter<T>::GetResultList() {
  TReadLock lock(fResultListLock);
  return fResultList;
}

template <class T>
void TKivResultListPresenter<T>::SetResultList(const Ref<TResultList>& pResultList) {
  // Starts as the new list and holds the previous one after the swap, so the slow work below runs
  // outside the lock.
  Ref<TResultList> old = pResultList;
  {
    TWriteLock lock(fResultListLock);
    fResultList.Swap(old);
  }
  if (TGenerics::IsSameObject(old, pResultList)) return;
  // Reports of the old list must not reach the view of the new one.
  if (old)
    if (auto observable = QueryDelegated<IObservable<Ref<IHierarchicalObject>>>(old)) observable->Detach(AsObserver());
  this->ClearUpdateQueue();
  this->CancelSorting();
  // Attached before the fill, so an element can be both in the snapshot and in a report; ItemAdded
  // skips it the second time.
  if (pResultList && !this->IsCancellationRequested())
    if (auto observable = QueryDelegated<IObservable<Ref<IHierarchicalObject>>>(pResultList))
      observable->Attach(AsObserver());
  if (IsMainThread())
    FillList();
  else
    TMainThreadQueue::Synchronize([this] { FillList(); });
}

template <class T>
void TKivResultListPresenter<T>::Dispose() {
  // Comes before the base class is disposed, so the presenter is detached from the list while its
  // own parts still work.
  SetResultList(nullptr);
  TKivBaseListPresenter<T>::Dispose();
}

template <class T>
void TKivResultListPresenter<T>::Update(const T& pElement, TUpdateLevel) {
  // Only the element: the rows come from the result list.
  if (!TGenerics::IsSameObject(pElement, this->GetCurrentHierarchicalObject())) this->SetCurrentHierarchicalObject(pElement);
}

template <class T>
void TKivResultListPresenter<T>::DoUpdateElement(const Ref<IHierarchicalObject>& pElement, TElementOperation pOperation) {
  if (IsUpdating() || !pElement) return;
  // A finished element skips the queue and leads to a complete refill; other operations are queued
  // singly.
  if (pOperation == TElementOperation::tvoFinished) {
    ItemFinished(Ref<IMetaDataFormatter>(pElement));
    return;
  }
  Ref<IMetaDataFormatter> item(pElement);
  if (!item) throw EInvalidOperation("All view elements have to implement IMetaDataFormatter");
  this->QueueUpdate(pOperation, item);
}

template <class T>
void TKivResultListPresenter<T>::ClearView() {
  // ItemAdded skips elements that are still mapped, so a refill depends on this reset to take the
  // same elements again.
  this->Mapper().Reset();
}

template <class T>
void TKivResultListPresenter<T>::FillList() {
  TVirtualStringTreeEx* view = this->GetView();
  if (!view || this->IsCancellationRequested()) return;
  std::vector<Ref<IMetaDataFormatter>> rows;
  if (Ref<TResultList> list = GetResultList())
    for (const Ref<IHierarchicalObject>& element : list->ToArray())
      if (Ref<IMetaDataFormatter> item{element}) rows.push_back(std::move(item));
  TFilterPanelManager* bar = this->GetFilterPanelManager();
  if (!bar || !bar->Expression()) {
    FillRows(rows);
    return;
  }
  // Long lists are matched on a worker; a newer fill or input drops the run.
  Ref<TKivResultListPresenter<T>> self(this);
  bar->FilterRows(std::move(rows), [self](std::vector<Ref<IMetaDataFormatter>> pKept) {
    // Tested again because the view may have gone or the presenter been cancelled while the rows
    // were matched.
    if (self->GetView() && !self->IsCancellationRequested()) self->FillRows(pKept);
  });
}

template <class T>
void TKivResultListPresenter<T>::FillRows(const std::vector<Ref<IMetaDataFormatter>>& pRows) {
  TVirtualStringTreeEx* view = this->GetView();
  view->BeginUpdate();
  try {
    this->ClearUpdateQueue();
    ClearView();
    // The list may have been taken away during the filtering; ItemAdded would throw then, so the
    // view is just left empty.
    if (GetResultList())
      for (const Ref<IMetaDataFormatter>& item : pRows) ItemAdded(item);
    // Sorted once after all rows are in, still inside the update block. The catch keeps
    // BeginUpdate and EndUpdate paired when a row throws.
    this->SortList();
  } catch (...) {
    view->EndUpdate();
    throw;
  }
  view->EndUpdate();
  UpdateEmptyListMessage();
}

template <class T>
std::vector<Ref<IMetaDataFormatter>> TKivResultListPresenter<T>::GetFilterViewModel() {
  std::vector<Ref<IMetaDataFormatter>> rows;
  if (Ref<TResultList> list = GetResultList())
    for (const Ref<IHierarchicalObject>& element : list->ToArray())
      if (Ref<IMetaDataFormatter> item{element}) rows.push_back(std::move(item));
  return rows;
}

template <class T>
bool TKivResultListPresenter<T>::IsEmpty() {
  TVirtualStringTreeEx* view = this->GetView();
  return !view || view->GetRootNodeCount() == 0;
}

template <class T>
void TKivResultListPresenter<T>::ItemAdded(const Ref<IMetaDataFormatter>& pElement) {
  TVirtualStringTreeEx* view = this->GetView();
  if (!view || !pElement || this->Mapper().ContainsKey(pElement)) return;
  PVirtualNode parentNode = nullptr;
  // The child goes below its parent only if the parent already has a row; otherwise it is added at
  // the top level, and a parent added later doesn't draw it in.
  if (auto child = Query<IChild<Ref<IHierarchicalObject>>>(pElement))
    if (Ref<IHierarchicalObject> parent = child->GetParent())
      if (!this->Mapper().TryGetValue(Ref<IMetaDataFormatter>(parent), parentNode)) parentNode = nullptr;
  if (!GetResultList())
    throw EInvalidOperation("Elements should newer be added to a ResultListPresenter that has no ResultList assigned.");
  PVirtualNode node = view->AddChild(parentNode);
  // The node gets its element and its mapping before NodeAdded runs, so that call finds both in
  // place.
  view->SetNodeRef(node, pElement);
  this->Mapper().Add(pElement, node);
  NodeAdded(node);
  if (parentNode) view->SetExpanded(parentNode, true);
}

template <class T>
void TKivResultListPresenter<T>::ItemFinished(const Ref<IMetaDataFormatter>& pElement) {
  // Off the main thread it queues itself, and the second call takes this branch.
  if (IsMainThread()) {
    FillList();
    return;
  }
  Ref<TKivResultListPresenter<T>> self(this);
  TMainThreadQueue::Queue([self, pElement] { self->ItemFinished(pElement); });
}

template <class T>
bool TKivResultListPresenter<T>::UpdateEmptyListMessage() {
  TVirtualStringTreeEx* view = this->GetView();
  if (view) view->SetEmptyListMessage({});
  return !IsEmpty();
}

template <class T>
void TKivResultListPresenter<T>::AddChildrenToView(const Ref<IHierarchicalParent>& pParent) {
  if (!pParent) return;
  for (const Ref<IHierarchicalObject>& child : pParent->GetChildren()) ItemAdded(Ref<IMetaDataFormatter>(child));
}

// Returns the objects in the reverse of the order visited: items 1, 2, 3 come back as 3, 2, 1.
// Items that are not hierarchical objects are left out.
template <class T>
THierarchicalObjects TKivResultListPresenter<T>::GetAsArray(TMarkState pMarkState) {
  THierarchicalObjects result;
  this->IterateItems(
      [&](const Ref<IMetaDataFormatter>& pItem, bool&) {
        if (auto object = Query<IHierarchicalObject>(pItem)) result.push_back(object);
      },
      pMarkState);
  std::reverse(result.begin(), result.end());
  return result;
}

// The method bodies are in this source file, so an element type used elsewhere has to be
// instantiated here or it won't link.
template class TKivResultListPresenter<Ref<IHierarchicalElement>>;
template class TKivResultListPresenter<Ref<IHierarchicalObject>>;

} // namespace kiv
