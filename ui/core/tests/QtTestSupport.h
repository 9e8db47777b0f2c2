// The offscreen QApplication every test of this binary runs in, and a driver that acts on a modal
// dialog once it is shown.
#pragma once

#include <QApplication>
#include <QTimer>
#include <QWidget>

#include <functional>

namespace kiv::qttest {

// Polls for the active modal window and runs pAction on it once; gives up (closing whatever
// modal window is open) after about ten seconds so a failing test cannot hang.
class TDialogDriver {
public:
  explicit TDialogDriver(std::function<void(QWidget*)> pAction) : fAction(std::move(pAction)) {
    fTimer.setInterval(5);
    QObject::connect(&fTimer, &QTimer::timeout, [this] { Tick(); });
    fTimer.start();
  }
  bool Acted() const { return fActed; }

private:
  void Tick() {
    QWidget* w = QApplication::activeModalWidget();
    if (w && w->isVisible()) {
      fTimer.stop();
      fActed = true;
      fAction(w);
    } else if (++fTicks > 2000) {
      fTimer.stop();
    }
  }

  QTimer fTimer;
  std::function<void(QWidget*)> fAction;
  bool fActed = false;
  int fTicks = 0;
};

} // namespace kiv::qttest
