// Answers the modal windows a test opens: each step acts on the next modal window that shows up
// (a window it has not acted on before); a test whose windows never come gives up after about
// ten seconds, closing what is open, so it cannot hang.
#pragma once

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <deque>
#include <functional>
#include <utility>

namespace kiv::testing {

class TModalDriver {
public:
  using TStep = std::function<void(QWidget*)>;
  TModalDriver() {
    fTimer.setInterval(5);
    QObject::connect(&fTimer, &QTimer::timeout, [this] { Tick(); });
    fTimer.start();
  }
  explicit TModalDriver(TStep pStep) : TModalDriver() { Then(std::move(pStep)); }
  TModalDriver& Then(TStep pStep) {
    fSteps.push_back(std::move(pStep));
    return *this;
  }
  int Acted() const { return fActed; }
  bool Done() const { return fSteps.empty(); }

private:
  void Tick() {
    QWidget* w = QApplication::activeModalWidget();
    if (!w || !w->isVisible() || w == fLast || fSteps.empty()) {
      if (++fTicks > 2000) {
        fTimer.stop();
        if (w) w->close();
      }
      return;
    }
    fLast = w;
    TStep step = std::move(fSteps.front());
    fSteps.pop_front();
    ++fActed;
    step(w);
  }
  QTimer fTimer;
  std::deque<TStep> fSteps;
  QPointer<QWidget> fLast;
  int fActed = 0;
  int fTicks = 0;
};

template <class T>
T* Find(QWidget* pWindow, const char* pName) {
  return pWindow->findChild<T*>(QString::fromLatin1(pName));
}

} // namespace kiv::testing
