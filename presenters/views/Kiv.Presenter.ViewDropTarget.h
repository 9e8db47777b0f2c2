// Drops onto the rows of a view: the platform's drag events over a tree or list control go to the
// window's drag manager with the element of the row under the cursor, which finds the drop target
// of that folder (and, without one, the view's own). Main thread only.
#pragma once

#include "model/Kiv.Presenter.Manager.h"

#include <QPointer>

#include <functional>
#include <memory>

class QEvent;
class QObject;

namespace kiv {

class TVirtualStringTreeEx;
struct TVirtualNode;

class TKivViewDropTarget {
public:
  // The element a row stands for as the drop item (none: the empty space of the view).
  using TElementAt = std::function<Ref<IInterface>(TVirtualNode* pNode)>;
  // pPassEmptySpaceOn: drags of other programs over no row are left to the control's other drop
  // handlers (the directory tree scans what is dropped there).
  TKivViewDropTarget(TVirtualStringTreeEx* pView, Ref<IDragManager> pDragManager, IInterface* pCommandTarget,
                     TElementAt pElementAt, bool pPassEmptySpaceOn);
  ~TKivViewDropTarget();

  // A drag event of the control's viewport; true when it was taken.
  bool HandleEvent(QEvent* pEvent);

private:
  class TFilter;
  Ref<IInterface> DropItemAt(const QPoint& pViewportPoint);

  QPointer<TVirtualStringTreeEx> fView;
  Ref<IDragManager> fDragManager;
  IInterface* fCommandTarget;
  TElementAt fElementAt;
  bool fPassEmptySpaceOn;
  std::unique_ptr<QObject> fFilter;
};

} // namespace kiv
