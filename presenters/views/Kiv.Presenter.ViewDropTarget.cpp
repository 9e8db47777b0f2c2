/*
 * Connects a tree's viewport to a drag manager: an event filter hands each viewport event to
 * HandleEvent, which finds the element of the row under the cursor, passes it on with the cursor's
 * global position, and turns the manager's answer back into Qt's accepted state and drop action.
 * Returning true ends the event there; returning false lets the viewport's other handlers see it.
 * Before a drag over empty space is left to them, the manager is told that the drag has gone.
 */
#include "presenters/views/Kiv.Presenter.ViewDropTarget.h"

#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "ui/controls/KivControls.h"

#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>

namespace kiv {

class TKivViewDropTarget::TFilter : public QObject {
public:
  explicit TFilter(TKivViewDropTarget& pOwner) : fOwner(pOwner) {}
  bool eventFilter(QObject*, QEvent* pEvent) override { return fOwner.HandleEvent(pEvent); }

private:
  TKivViewDropTarget& fOwner;
};

TKivViewDropTarget::TKivViewDropTarget(TVirtualStringTreeEx* pView, Ref<IDragManager> pDragManager,
                                       IInterface* pCommandTarget, TElementAt pElementAt, bool pPassEmptySpaceOn)
    : fView(pView), fDragManager(std::move(pDragManager)), fCommandTarget(pCommandTarget),
      fElementAt(std::move(pElementAt)), fPassEmptySpaceOn(pPassEmptySpaceOn), fFilter(std::make_unique<TFilter>(*this)) {
  // Without a view or a manager the object stays inert: no filter is installed and HandleEvent
  // declines every event.
  if (!pView || !fDragManager) return;
  pView->viewport()->setAcceptDrops(true);
  pView->viewport()->installEventFilter(fFilter.get());
}

TKivViewDropTarget::~TKivViewDropTarget() {
  // The view is held by a QPointer, so a tree destroyed before this object reads as null and its
  // viewport is not touched.
  if (fView) fView->viewport()->removeEventFilter(fFilter.get());
}

Ref<IInterface> TKivViewDropTarget::DropItemAt(const QPoint& pViewportPoint) {
  PVirtualNode node = nullptr;
  // Any part of a row is that row: there is no order between rows to drop into.
  if (fView->DropModeAt(pViewportPoint, node) == TDropMode::dmNowhere || !node || !fElementAt) return nullptr;
  return fElementAt(node);
}

bool TKivViewDropTarget::HandleEvent(QEvent* pEvent) {
  if (!fView || !fDragManager) return false;
  const Ref<IInterface> view(fCommandTarget);
  switch (pEvent->type()) {
  case QEvent::DragEnter:
  case QEvent::DragMove: {
    auto* drag = static_cast<QDragMoveEvent*>(pEvent);
    if (!drag->mimeData() || !drag->mimeData()->hasUrls()) return false;
    const QPoint point = drag->position().toPoint();
    Ref<IInterface> item = DropItemAt(point);
    // A drag with a source() began in this application and is handled here even over empty space.
    if (!item && fPassEmptySpaceOn && !drag->source()) {
      fDragManager->DragLeave();
      return false;
    }
    // Goes in as the effects the drag's source permits; after DragOver the same variable names the
    // action to show.
    int32_t effect = TKivDragData::EffectsOf(drag->possibleActions());
    const QPoint screen = fView->viewport()->mapToGlobal(point);
    const bool accepted = fDragManager->DragOver(TKivDragData::DataObjectOf(drag->mimeData()), view, item,
                                                 TKivDragData::KeyStateOf(drag->modifiers(), drag->buttons()),
                                                 TDragPoint{screen.x(), screen.y()}, effect);
    if (accepted) {
      drag->setDropAction(TKivDragData::ActionOf(effect));
      drag->accept();
    } else if (pEvent->type() == QEvent::DragEnter) {
      // Taken, so that the moves over rows that do take drops still arrive.
      drag->setDropAction(Qt::IgnoreAction);
      drag->accept();
    } else {
      drag->ignore();
    }
    return true;
  }
  case QEvent::DragLeave: fDragManager->DragLeave(); return false;
  case QEvent::Drop: {
    auto* drop = static_cast<QDropEvent*>(pEvent);
    if (!drop->mimeData() || !drop->mimeData()->hasUrls()) return false;
    const QPoint point = drop->position().toPoint();
    if (fPassEmptySpaceOn && !drop->source() && !DropItemAt(point)) {
      fDragManager->DragLeave();
      return false;
    }
    const QPoint screen = fView->viewport()->mapToGlobal(point);
    // The action settled by the last move is read before the drop runs and reported back unchanged
    // if it succeeds.
    const Qt::DropAction action = drop->dropAction();
    if (fDragManager->PerformDragDrop(TKivDragData::DataObjectOf(drop->mimeData()), view, TDragPoint{screen.x(), screen.y()},
                                      TKivDragData::KeyStateOf(drop->modifiers(), drop->buttons()))) {
      drop->setDropAction(action);
      drop->accept();
    } else {
      drop->ignore();
    }
    return true;
  }
  default: return false;
  }
}

} // namespace kiv
