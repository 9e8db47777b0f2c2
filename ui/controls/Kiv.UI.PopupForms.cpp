/*
 * Provides a form that closes itself when the focus leaves it and a form that sticks to the side
 * of a parent window. The first listens to focus, activation and application state and decides in
 * CheckAutoHide. The second watches its parent through an event filter and follows it while
 * docked. Its own moves go through MoveSelf, which marks them so that moveEvent does not take them
 * for the user's. A drag is bracketed by BeginUserMove and EndUserMove, between which the form can
 * come loose and snap on again.
 */
#include "ui/controls/Kiv.UI.PopupForms.h"

#include "ui/controls/Kiv.UI.Controls.h"

#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QMoveEvent>

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace kiv {

// ---- TKivAutoHideForm ----------------------------------------------------------------------

TKivAutoHideForm::TKivAutoHideForm(QWidget* pOwner) : TKIVForm(pOwner) {
  SetBorderStyle(TBorderStyle::bsNone);
  // A tool window: no taskbar entry, and unlike a Qt popup it does not grab the mouse.
  setWindowFlags(Qt::Tool | Qt::FramelessWindowHint);
  QObject::connect(qApp, &QApplication::focusChanged, this, [this](QWidget*, QWidget*) { CheckAutoHide(); });
  // When the whole application loses activation the form closes without the trigger and focus
  // tests of CheckAutoHide.
  QObject::connect(qApp, &QGuiApplication::applicationStateChanged, this, [this](Qt::ApplicationState pState) {
    if (pState != Qt::ApplicationActive && isVisible()) CloseOnDeactivation();
  });
}

// The base destructors can still change the focus, and the handlers must not run on a
// half-destroyed form.
TKivAutoHideForm::~TKivAutoHideForm() { QObject::disconnect(qApp, nullptr, this, nullptr); }

TKIVForm* TKivAutoHideForm::GetContainingForm() {
  // Looked up again on each call while the parent is not a TKIVForm; once found, it is kept.
  if (!fContainingForm) fContainingForm = dynamic_cast<TKIVForm*>(parentWidget());
  return fContainingForm.data();
}

// True for a listed widget and for its children within the same window; entries whose widget was
// deleted are skipped.
bool TKivAutoHideForm::Contains(const std::vector<QPointer<QWidget>>& pList, const QWidget* pWidget) {
  if (!pWidget) return false;
  return std::any_of(pList.begin(), pList.end(), [pWidget](const QPointer<QWidget>& w) {
    return w && (w.data() == pWidget || w->isAncestorOf(pWidget));
  });
}

void TKivAutoHideForm::CloseOnDeactivation() { close(); }

bool TKivAutoHideForm::HasFocus() {
  QWidget* focused = QApplication::focusWidget();
  if (focused && focused->window() == this) return true;
  if (focused == this || Contains(fFocussableControls, focused)) return true;
  // A form without a focused child still counts as focused while it is the active window.
  return !focused && QApplication::activeWindow() == this;
}

void TKivAutoHideForm::CheckAutoHide() {
  if (!isVisible()) return;
  // With the mouse over a trigger the form stays open, so that the trigger's own click can close
  // it. Closing here first would let that click open it again.
  if (Contains(fTrigger, QApplication::widgetAt(QCursor::pos()))) return;
  if (HasFocus()) return;
  close();
}

void TKivAutoHideForm::DoShow() {
  TKIVForm::DoShow();
  // Clears the result of an earlier showing, as the form can be shown repeatedly.
  setResult(0);
}

void TKivAutoHideForm::DoClose(TCloseAction& pAction) {
  // On a hidden form nothing happens and pAction keeps the caller's value.
  if (isVisible()) TKIVForm::DoClose(pAction);
}

bool TKivAutoHideForm::event(QEvent* pEvent) {
  bool result = TKIVForm::event(pEvent);
  if (pEvent->type() == QEvent::WindowDeactivate) CheckAutoHide();
  return result;
}

// ---- TDockableForm -------------------------------------------------------------------------

namespace {

constexpr int SnapDistance = 10;
constexpr int UndockDistance = 16;

// In the default rounding mode a half goes to the even neighbour: 760.5 gives 760, 761.5 gives
// 762.
int RoundHalfEven(double pValue) { return static_cast<int>(std::nearbyint(pValue)); }

} // namespace

TDockableForm::TDockableForm(QWidget* pOwner) : TKIVForm(pOwner) {}

TDockableForm::~TDockableForm() { SetParentForm(nullptr); }

// The filter must leave the old parent before the new one is stored. Null ends the watching; a new
// parent docks the form at once.
void TDockableForm::SetParentForm(QWidget* pParent) {
  if (fWatchedParent) fWatchedParent->removeEventFilter(this);
  fParentForm = pParent;
  fWatchedParent = pParent;
  if (pParent) {
    pParent->installEventFilter(this);
    Dock();
  }
}

QRect TDockableForm::ParentBounds() const { return fParentForm ? fParentForm->frameGeometry() : QRect(); }

void TDockableForm::MoveSelf(int pLeft, int pTop) {
  bool wasUpdating = fUpdating;
  fUpdating = true;
  // Stored before the move: a move event that arrives after fUpdating is off again is still
  // recognised by its position.
  fPlacedAt = QPoint(pLeft, pTop);
  move(pLeft, pTop);
  fUpdating = wasUpdating;
}

// Three quarters of the form's width must fit beside the parent. A form 400 wide needs more than
// 300: with a monitor ending at 1920 and the parent at 1600, the right side has 320 and is
// accepted.
bool TDockableForm::CanDock(TDockPosition pSide) const {
  QRect parent = ParentBounds();
  double need = 0.75 * frameGeometry().width();
  switch (pSide) {
    case TDockPosition::Left: return parent.x() > need;
    case TDockPosition::Right: {
      std::vector<QRect> areas = TFormScreens::WorkAreas();
      int monitor = TFormScreens::MonitorOf(parent);
      // The room to the right edge of the parent's monitor (its width for a monitor at 0).
      int monitorRight = monitor >= 0 ? areas[static_cast<size_t>(monitor)].x() + areas[static_cast<size_t>(monitor)].width() : 0;
      return monitorRight - (parent.x() + parent.width()) > need;
    }
    case TDockPosition::None: return true;
  }
  return true;
}

// Changes only the horizontal position and does not test for room; callers that care ask CanDock
// first.
void TDockableForm::Attach(TDockPosition pSide) {
  QRect parent = ParentBounds();
  QRect own = frameGeometry();
  if (pSide == TDockPosition::Right) MoveSelf(parent.x() + parent.width(), own.y());
  else if (pSide == TDockPosition::Left) MoveSelf(parent.x() - own.width(), own.y());
  fDockPosition = pSide;
}

void TDockableForm::Dock() {
  if (!fParentForm) return;
  bool wasUpdating = fUpdating;
  fUpdating = true;
  // A minimized or maximized parent offers no usable side, so the form is centred on the first
  // work area and its dock side stays as it was.
  if (fParentForm->isMinimized() || fParentForm->isMaximized()) {
    std::vector<QRect> areas = TFormScreens::WorkAreas();
    QRect screen = areas.empty() ? QRect() : areas.front();
    QRect own = frameGeometry();
    MoveSelf(screen.x() + RoundHalfEven(screen.width() / 2.0 - own.width() / 2.0),
             screen.y() + RoundHalfEven(screen.height() / 2.0 - own.height() / 2.0));
  } else {
    MoveSelf(frameGeometry().x(), ParentBounds().y());
    // The present side is tried first, and an undocked form starts with the right. If neither side
    // has room, only the top edge has been aligned.
    TDockPosition first = fDockPosition == TDockPosition::Left ? TDockPosition::Left : TDockPosition::Right;
    TDockPosition second = first == TDockPosition::Left ? TDockPosition::Right : TDockPosition::Left;
    if (CanDock(first)) Attach(first);
    else if (CanDock(second)) Attach(second);
  }
  fUpdating = wasUpdating;
}

void TDockableForm::DoShow() {
  TKIVForm::DoShow();
  Dock();
}

void TDockableForm::showEvent(QShowEvent* pEvent) {
  TKIVForm::showEvent(pEvent);
  Dock();
}

void TDockableForm::BeginUserMove() {
  fUserMoving = true;
  if (fDockPosition != TDockPosition::None) {
    // The form still stands within snapping distance, so without this the first small move would
    // dock it again.
    fPreventReDocking = true;
    fDockPosition = TDockPosition::None;
    fMoveStartPosition = frameGeometry().x();
  } else {
    fPreventReDocking = false;
  }
}

void TDockableForm::EndUserMove() {
  fUserMoving = false;
  fPreventReDocking = false;
  // Kept for eventFilter: with the form at 250 and the parent at 200 the offset is 50, and a
  // parent moved to 300 takes a docked form to 350.
  fTopOffset = frameGeometry().y() - ParentBounds().y();
}

void TDockableForm::moveEvent(QMoveEvent* pEvent) {
  TKIVForm::moveEvent(pEvent);
  // Leaves out moves the form made itself, by flag or by position.
  if (!fParentForm || fUpdating || fParentIsMoving || frameGeometry().topLeft() == fPlacedAt) return;
  if (fDockPosition != TDockPosition::None) {
    // A docked form moves only vertically: outside the user's drag it keeps its side.
    if (frameGeometry().x() != fPlacedAt.x() && !fUserMoving) {
      fUpdating = true;
      Attach(fDockPosition);
      fUpdating = false;
    }
    return;
  }
  QRect parent = ParentBounds();
  QRect own = frameGeometry();
  if (!fPreventReDocking) {
    // With the parent's right edge at 900, a form dragged to 893 is 7 away and jumps to 900. Only
    // the horizontal distance counts.
    if (std::abs(own.x() - (parent.x() + parent.width())) < SnapDistance) {
      fUpdating = true;
      Attach(TDockPosition::Right);
      fUpdating = false;
      return;
    }
    if (std::abs(own.x() + own.width() - parent.x()) < SnapDistance) {
      fUpdating = true;
      Attach(TDockPosition::Left);
      fUpdating = false;
      return;
    }
  }
  // Snapping is allowed again once the form is at least 16 pixels from where the drag began, which
  // is outside the snapping distance of 10.
  if (std::abs(own.x() - fMoveStartPosition) < UndockDistance) return;
  fPreventReDocking = false;
  fMoveStartPosition = parent.x() + parent.width();
}

bool TDockableForm::eventFilter(QObject* pWatched, QEvent* pEvent) {
  if (pWatched == fWatchedParent.data() && fDockPosition != TDockPosition::None) {
    if (pEvent->type() == QEvent::Move) {
      fUpdating = true;
      Attach(fDockPosition);
      // Attach keeps the form's own height on screen, so the vertical part of the parent's move is
      // added here. A resize needs only the side.
      MoveSelf(frameGeometry().x(), ParentBounds().y() + fTopOffset);
      fUpdating = false;
    } else if (pEvent->type() == QEvent::Resize) {
      fUpdating = true;
      Attach(fDockPosition);
      fUpdating = false;
    }
  }
  return TKIVForm::eventFilter(pWatched, pEvent);
}

} // namespace kiv
