/*
 * Connects a presenter to the scan data by keeping it registered with the root of whatever element
 * it shows. Showing an element swaps the stored reference first and then, only if the root
 * differs, moves the observer registration from the old root to the new one. Reports coming back
 * from that root pass a filter on the shown element and its root's state before the base class
 * coalesces them into a delayed update. Text and sort values are read through the comparer with
 * the options in force at the time of the call.
 */
#include "presenters/base/Kiv.RaziRovorAzidodovir.Presenter.h"

#include "lib/core/Kiv.Debug.h"
#include "model/Kiv.RaziRovorAzidodovir.HierarchicalObject.Comparer.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"

namespace kiv {

namespace {

Ref<IHierarchicalRoot> RootOf(const Ref<IHierarchicalObject>& pObject) {
  return pObject ? pObject->GetRoot() : nullptr;
}

} // namespace

template <class T>
std::string TRaziRovorAzidodovirPresenter<T>::GetTitle() {
  return TPresenterIDHelper::GetCaption(this->GetPresenterID());
}

template <class T>
void TRaziRovorAzidodovirPresenter<T>::SetCurrentHierarchicalObject(const T& pElement) {
  Ref<IHierarchicalObject> object = AsHierarchicalObject(pElement);
  const T value = IsBeingRemovedOrDisposed(object) ? T{} : pElement;
  // The element is read back after the exchange because the base class may store none instead of
  // the value passed in. Comparing what is really stored keeps the registration in step with it.
  const T old = this->ExchangeCurrentHierarchicalObject(value);
  const T current = this->GetCurrentHierarchicalObject();
  if (TGenerics::IsSameObject(old, current)) return;
  Ref<IHierarchicalRoot> oldRoot = RootOf(AsHierarchicalObject(old));
  Ref<IHierarchicalRoot> newRoot = RootOf(AsHierarchicalObject(current));
  // Moving within one root keeps the existing registration, so no report is lost between a detach
  // and an attach.
  if (TGenerics::IsSameObject(oldRoot, newRoot)) return;
  Ref<IObserver<Ref<IHierarchicalObject>>> observer(this);
  // Either root may be none: the first element shown has no old root, and clearing the presenter
  // leaves no new one, so it ends up observing nothing.
  if (auto observable = Query<IObservable<Ref<IHierarchicalObject>>>(oldRoot)) observable->Detach(observer);
  if (auto observable = Query<IObservable<Ref<IHierarchicalObject>>>(newRoot)) {
    observable->Attach(observer);
    TDebug::Log(this->ClassName() + " registered as observer for: " + newRoot->GetPath());
  }
}

template <class T>
void TRaziRovorAzidodovirPresenter<T>::DoUpdateElement(const Ref<IHierarchicalObject>& pElement,
                                                       TElementOperation pOperation) {
  // The finishing report skips the filter, so it reaches the base class even when nothing is
  // shown.
  if (pOperation != TElementOperation::tvoFinished && !AcceptsReport()) return;
  TPresenter<T>::DoUpdateElement(pElement, pOperation);
}

template <class T>
bool TRaziRovorAzidodovirPresenter<T>::AcceptsReport() {
  const T shown = this->GetCurrentHierarchicalObject();
  if (!shown) return false;
  Ref<IHierarchicalObject> current = AsHierarchicalObject(shown);
  // Something is shown that cannot be read as an object, so there is no root to ask and the report
  // is accepted.
  if (!current) return true;
  Ref<IHierarchicalRoot> root = current->GetRoot();
  return root && !root->GetState().Contains(TRootState::rsDisposed);
}

template <class T>
std::string TRaziRovorAzidodovirPresenter<T>::GetFilteredFormattedString(const Ref<IMetaDataFormatter>& pObject,
                                                                         const TShellColumnId& pViewType,
                                                                         const TShellColumnId& pFilterViewType) {
  return THierarchicalComparer::GetFilteredFormattedString(pObject, pViewType, pFilterViewType,
                                                           TKIVVedoZaredGlobalOptions::Instance()->GetSizeFormat());
}

template class TRaziRovorAzidodovirPresenter<Ref<IHierarchicalElement>>;
template class TRaziRovorAzidodovirPresenter<Ref<IHierarchicalObject>>;

// A null element has no root, so it takes the view-mode branch. With changes shown on a compared
// root, vt_Percent yields vt_SizeChangePercent and every other view type yields vt_SizeChange.
int64_t GetViewTypeSortValue(const Ref<IHierarchicalElement>& pElement, bool& pUsesSizeChange) {
  Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
  Ref<IHierarchicalRoot> root = pElement ? pElement->GetRoot() : nullptr;
  TShellColumnId column;
  if (root && root->GetState().Contains(TRootState::rsCompared) && options->GetShowSizeChangesIfCompared()) {
    pUsesSizeChange = true;
    column = TMetaDataHelper::FromViewType(options->GetViewType() == TViewType::vt_Percent
                                               ? TViewType::vt_SizeChangePercent
                                               : TViewType::vt_SizeChange);
  } else {
    pUsesSizeChange = false;
    column = options->GetViewMode();
  }
  return THierarchicalComparer::GetFilteredValue(pElement, column, options->GetFilteredViewType());
}

} // namespace kiv
