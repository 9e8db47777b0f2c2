// Waits on the main thread until a condition holds, serving both the queue of the workers'
// answers and Qt's events and timers meanwhile.
#pragma once

#include "lib/core/Kiv.MainThread.h"

#include <QApplication>

#include <chrono>
#include <functional>

namespace kiv::test {

// False when pTimeout passed first. Each turn sleeps up to 5 ms on the queue, so that a wait of
// seconds does not spin a processor that the workers it waits for could use.
inline bool WaitFor(const std::function<bool()>& pDone,
                    std::chrono::milliseconds pTimeout = std::chrono::seconds(15)) {
  const auto end = std::chrono::steady_clock::now() + pTimeout;
  while (!pDone()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(5));
  }
  return true;
}

// Serves both for pDuration, whatever happens (a window's layout and paint settle before a picture).
inline void PumpFor(std::chrono::milliseconds pDuration) {
  WaitFor([] { return false; }, pDuration);
}

} // namespace kiv::test
