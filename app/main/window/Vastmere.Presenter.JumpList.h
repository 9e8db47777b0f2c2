// Decides what the launcher's menu of the program offers (written as desktop-entry actions by
// TKivJumpList): "Analyze Disk Space" and a "Scan <path>" entry per recently scanned path that can
// be reached, then the entries that open the search window, one per saved custom search. Rebuilt
// after each change of the shown scan.
#pragma once

#include "ui/controls/Kiv.JumpList.h"
#include "presenters/base/Kiv.Presenter.h"

#include <functional>
#include <string>
#include <vector>

namespace kiv {

enum class TJumpListState : uint8_t { Unclear, Disabled, TasksOnly, Full };

class TJumpListPresenter : public TPresenter<Ref<IHierarchicalElement>> {
public:
  static constexpr const char* cDiskSpaceCategory = "Disk Space Analyzer";
  static constexpr const char* cFileSearchCategory = "File Search";

  TJumpListPresenter();
  Ref<IPresenterManager<Ref<IHierarchicalElement>>> GetPresenterManager() override { return nullptr; }
  void Update(const Ref<IHierarchicalElement>& pToDisplay, TUpdateLevel pLevel) override;

  TJumpListState State() const noexcept { return fJumpListState; }
  // Runs the update now (on the main thread); the scan entries follow from the background.
  void UpdateJumpList();

  // How many paths and searches are shown of pPaths and pSearches within the entry budget.
  static void ShownNumbers(int pPaths, int pSearches, int& pShownPaths, int& pShownSearches);
  // The program the entries start; tests give another.
  std::string Executable;
  // The titles of the saved custom searches, newest first; none when not given (the search
  // window's process owns them).
  std::function<std::vector<std::string>()> CustomSearchTitles;

private:
  std::vector<TKivJumpListItem> FileSearchItems(const std::vector<std::string>& pCustomSearches) const;
  std::vector<TKivJumpListItem> DefaultTasks() const;

  std::vector<std::string> fRecentPaths;
  std::vector<std::string> fCustomSearches;
  int fShownPathsNumber = 0;
  int fShownSearchesNumber = 0;
  TJumpListState fJumpListState = TJumpListState::Unclear;
};

} // namespace kiv
