// The keys and mouse buttons that move a shell control through its folders: Alt+Left and the
// back button one step back, Alt+Right and the forward button one step forward, Alt+Up up.
#pragma once

#include <QKeyEvent>
#include <QMouseEvent>

namespace kiv {

template <class TControl>
bool HandleNavigationKey(TControl& pControl, QKeyEvent& pEvent) {
  if ((pEvent.modifiers() & ~Qt::KeypadModifier) != Qt::AltModifier) return false;
  switch (pEvent.key()) {
  case Qt::Key_Left: pControl.MoveInHistory(-1); break;
  case Qt::Key_Right: pControl.MoveInHistory(1); break;
  case Qt::Key_Up: pControl.GoUp(); break;
  default: return false;
  }
  pEvent.accept();
  return true;
}

template <class TControl>
bool HandleNavigationButton(TControl& pControl, QMouseEvent& pEvent) {
  if (pEvent.button() != Qt::BackButton && pEvent.button() != Qt::ForwardButton) return false;
  pControl.MoveInHistory(pEvent.button() == Qt::BackButton ? -1 : 1);
  pEvent.accept();
  return true;
}

} // namespace kiv
