// What the main window's tests share: the roots of a window, whether a root is done, and the
// event loop pumped until something holds.
#pragma once

#include "Kiv.MainThread.h"
#include "Vastmere.UI.Main.h"

#include <QApplication>

#include <chrono>
#include <functional>
#include <vector>

namespace kiv::window_test {

inline std::vector<Ref<IHierarchicalRoot>> RootsOf(TMainForm& pForm) {
  std::vector<Ref<IHierarchicalRoot>> roots;
  for (auto e = pForm.Roots()->GetEnumerator(); e && e->MoveNext();) roots.push_back(e->GetCurrent());
  return roots;
}

inline bool Idle(const Ref<IHierarchicalRoot>& pRoot) {
  TRootStates s = pRoot->GetState();
  return !s.Contains(TRootState::rsInitializing) && !s.Contains(TRootState::rsScanning);
}

inline bool PumpUntil(const std::function<bool()>& pDone,
                      std::chrono::milliseconds pTimeout = std::chrono::seconds(60)) {
  auto end = std::chrono::steady_clock::now() + pTimeout;
  while (!pDone()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    TMainThreadQueue::CheckSynchronize();
  }
  return true;
}

} // namespace kiv::window_test
