// What the window tests share: the Qt event loop and the main-thread queue pumped until a
// condition holds.
#pragma once

#include "Kiv.MainThread.h"

#include <QCoreApplication>

#include <chrono>
#include <functional>

namespace kiv::search_test {

// False when the condition does not hold within a minute.
inline bool Pump(const std::function<bool()>& pDone) {
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!pDone()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(5));
  }
  return true;
}

} // namespace kiv::search_test
