// What the window tests share: the Qt event loop and the main-thread queue pumped until a
// condition holds, the options every window test starts from, the names in the result list.
#pragma once

#include "SearchTestSupport.h"

#include "Kiv.MainThread.h"
#include "Kiv.Presenter.SearchList.h"
#include "Kiv.UI.VirtualTree.h"
#include "Search.Window.h"

#include <QCoreApplication>

#include <algorithm>
#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace kiv::search_test {

// False when the condition does not hold within the limit (a minute unless given).
inline bool Pump(const std::function<bool()>& pDone,
                 std::chrono::steady_clock::duration pLimit = std::chrono::seconds(60)) {
  const auto end = std::chrono::steady_clock::now() + pLimit;
  while (!pDone()) {
    if (std::chrono::steady_clock::now() > end) return false;
    QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(5));
  }
  return true;
}

// The file sources registered; no results checked on arrival, archives not entered, no exclude
// filter and no links followed.
inline void PrepareSearchWindowOptions() {
  EnsureSources();
  WindowOptions().SetAutoCheckResults(false);
  WindowOptions().SetTraverseContainerFiles(false);
  Ref<TFileSearchOptions> options = TFileSearchOptions::Instance();
  options->SetUseExcludeFilterIDs({});
  options->SetFollowReparsePoints(false);
}

// The names of the basic search's result rows, sorted.
inline std::vector<std::string> ResultNames(TSearchForm& pWindow) {
  std::vector<std::string> names;
  TVirtualStringTreeEx* view = pWindow.ResultView();
  for (PVirtualNode node = view->GetFirst(); node; node = view->GetNextSibling(node))
    names.push_back(pWindow.ResultList()->GetCellText(node, 0));
  std::ranges::sort(names);
  return names;
}

} // namespace kiv::search_test
