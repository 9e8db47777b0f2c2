// What the window tests share: the Qt event loop and the main-thread queue pumped until a
// condition holds, the options every window test starts from, the names in the result list.
#pragma once

#include "testsupport/Kiv.Test.Search.h"

#include "lib/core/Kiv.MainThread.h"
#include "presenters/views/Kiv.Presenter.SearchList.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "search/window/Search.UI.Options.h"
#include "search/window/Search.Window.h"

#include <QAction>
#include <QApplication>
#include <QCoreApplication>
#include <QTimer>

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

// The duplicate search finds files of equal content, with no file kept unchecked.
inline void PrepareDuplicateSearchOptions() {
  PrepareSearchWindowOptions();
  Ref<TFileSearchOptions> options = TFileSearchOptions::Instance();
  options->SetDuplicatesSearchMode(TDuplicatesSearchMode::DuplicateFiles);
  options->SetDuplicateSearchFilesAndFolders(TFilesFolders::ffFilesOnly);
  options->SetDuplicatesCompareMetaDataArray({TPatternTargetHelper::ToMetaData(TPatternTarget::ptaFileContent)});
  options->SetEnsureOneUncheckedDuplicate(false);
}

// Acts on the search options dialog once it is shown modally.
inline void WhenShown(std::function<void(TSearchOptionsForm&)> pAct) {
  auto* timer = new QTimer;
  timer->setInterval(5);
  QObject::connect(timer, &QTimer::timeout, timer, [timer, pAct] {
    auto* dialog = dynamic_cast<TSearchOptionsForm*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    timer->stop();
    timer->deleteLater();
    pAct(*dialog);
  });
  timer->start();
}

// The window has taken its searches' end, not only the searches themselves: the end reaches it as
// a queued event, and until then the commands a run disables stay disabled.
inline bool SearchEnded(TSearchForm& pWindow) {
  QAction* start = pWindow.Action("StartSearchAction");
  return !pWindow.IsSearching() && start && start->isEnabled();
}

// The names in the basic search's list, or with pShown in the list shown.
inline std::vector<std::string> ResultNames(TSearchForm& pWindow, bool pShown = false) {
  std::vector<std::string> names;
  TVirtualStringTreeEx* view = pShown ? pWindow.ShownView() : pWindow.ResultView();
  TKivBaseSearchListPresenter* list = pShown ? pWindow.ShownList() : pWindow.ResultList();
  for (PVirtualNode node = view->GetFirst(); node; node = view->GetNextSibling(node))
    names.push_back(list->GetCellText(node, 0));
  std::ranges::sort(names);
  return names;
}

} // namespace kiv::search_test
