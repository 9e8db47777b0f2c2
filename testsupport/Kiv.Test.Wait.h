// Waits on the main thread until a condition holds, serving both the queue of the workers'
// answers and Qt's events and timers meanwhile.
#pragma once

#include "Kiv.MainThread.h"

#include <QApplication>

#include <chrono>
#include <functional>

namespace kiv::test {

// False when pTimeout passed first.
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

} // namespace kiv::test
