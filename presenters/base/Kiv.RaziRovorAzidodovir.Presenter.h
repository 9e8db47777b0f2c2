// The presenter over the scan data: it observes exactly the root of the element it shows, moves
// that registration when the element changes root, never shows an element that is being removed
// or belongs to a disposed root, and drops reports once its root is going away. Reports of a
// running scan pass, so views follow the scan.
#pragma once

#include "presenters/base/Kiv.Presenter.h"

#include <string>

namespace kiv {

template <class T>
class TRaziRovorAzidodovirPresenter : public TPresenter<T>, public virtual IHasTitle {
public:
  using TPresenter<T>::TPresenter;

  // The caption of the presenter id.
  std::string GetTitle() override;
  std::string GetSubtitle() override { return {}; }

  void SetCurrentHierarchicalObject(const T& pElement) override;
  void DoUpdateElement(const Ref<IHierarchicalObject>& pElement, TElementOperation pOperation) override;
  // Whether a report other than tvoFinished is for a presenter that shows something of a root
  // that is not going away.
  bool AcceptsReport();

  // The object's text in the view-type column, restricted to the filter view, in the options'
  // size format.
  static std::string GetFilteredFormattedString(const Ref<IMetaDataFormatter>& pObject, const TShellColumnId& pViewType,
                                                const TShellColumnId& pFilterViewType);
};

extern template class TRaziRovorAzidodovirPresenter<Ref<IHierarchicalElement>>;
extern template class TRaziRovorAzidodovirPresenter<Ref<IHierarchicalObject>>;

// The value the directory tree sorts an element by: the size change (or its percentage) of a
// compared root when the options show changes, else the column of the view mode; filtered by the
// options' filter view. pUsesSizeChange tells which.
int64_t GetViewTypeSortValue(const Ref<IHierarchicalElement>& pElement, bool& pUsesSizeChange);

} // namespace kiv
