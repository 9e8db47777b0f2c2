/*
 * Builds the launcher menu entries from the recently scanned paths and the custom searches. A full
 * Update queues UpdateJumpList on the main thread; its first run settles the state, and only in
 * the state Full do later updates rebuild the entries. The search entries are written at once,
 * while the scan entries are gathered by a worker and written by its closing callback. References
 * to the presenter keep it alive through both detours, and its cancellation flag stops work that
 * comes too late.
 */
#include "app/main/window/Vastmere.Presenter.JumpList.h"

#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "options/Vastmere.Options.h"

#include <QCoreApplication>

#include <algorithm>
#include <filesystem>

namespace kiv {

namespace {

// Entries a launcher menu holds comfortably; four go to the fixed entries.
constexpr int cBudget = 13;
// "Analyze Disk Space", "Find Files", "Find Duplicates" and "Open Basic Search"; FileSearchItems
// and the scan list must stay in step with this number.
constexpr int cFixedEntries = 4;
// One limit for all paths together, counted from the worker's start. It is tested between paths
// and does not interrupt a check that is already hanging.
constexpr uint64_t cReachDeadlineMs = 2000;

// Anything that does not start with a slash is listed without being checked for existence.
bool IsLocalJumpPath(const std::string& pPath) { return !pPath.empty() && pPath.front() == '/'; }

// The user's yes to the program's entries on the desktop (the first start's question, or the
// options' Context Menu page).
bool DesktopEntriesWanted() {
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  if (!options) return false;
  const TContextMenuEntries entries = options->GetContextMenuEntries();
  return entries.Contains(TContextMenuEntry::Main) || entries.Contains(TContextMenuEntry::FileSearch);
}

} // namespace

TJumpListPresenter::TJumpListPresenter() : Executable(QCoreApplication::applicationFilePath().toStdString()) {}

void TJumpListPresenter::Update(const Ref<IHierarchicalElement>& pToDisplay, TUpdateLevel pLevel) {
  TPresenter::Update(pToDisplay, pLevel);
  if (pLevel != TUpdateLevel::ualFull) return;
  // Disabled and TasksOnly are final for this presenter, as nothing sets the state back.
  if (fJumpListState != TJumpListState::Unclear && fJumpListState != TJumpListState::Full) return;
  // Holds the presenter until the queued call has run, even if its owner lets go of it meanwhile.
  Ref<ICancellationIndicator> self(this);
  TMainThreadQueue::Queue([self, this] {
    if (!self->IsCancellationRequested()) UpdateJumpList();
  });
}

void TJumpListPresenter::ShownNumbers(int pPaths, int pSearches, int& pShownPaths, int& pShownSearches) {
  // Here free is 13 - 4 = 9 and half is 5. A side with fewer than half leaves its unused places to
  // the other: 2 paths and 20 searches give 2 and min(9 - 2, 20) = 7. Neither result exceeds the
  // count passed in, which UpdateJumpList needs for its iterator ranges.
  const int free = cBudget - cFixedEntries, half = (free + 1) / 2;
  if (pPaths < half && pSearches < half) {
    pShownPaths = pPaths;
    pShownSearches = pSearches;
  } else if (pPaths >= half && pSearches >= half) {
    pShownPaths = half;
    pShownSearches = half;
  } else if (pPaths < half) {
    pShownPaths = pPaths;
    pShownSearches = std::min(free - pPaths, pSearches);
  } else {
    pShownPaths = std::min(free - pSearches, pPaths);
    pShownSearches = pSearches;
  }
}

std::vector<TKivJumpListItem> TJumpListPresenter::FileSearchItems(const std::vector<std::string>& pCustomSearches) const {
  auto item = [this](const std::string& pName, std::vector<std::string> pArguments) {
    return TKivJumpListItem{pName, Executable, std::move(pArguments), {}, 1};
  };
  std::vector<TKivJumpListItem> items = {item("Find Files", {"-SEARCH"}),
                                         item("Find Duplicates", {"-SEARCH", "-TABS", "DuplicatesSearch"}),
                                         item("Open Basic Search", {"-SEARCH", "-TABS", "Basic Search"})};
  // Stands in only while there are no saved searches. Each saved one gets its own entry, with its
  // title serving both as caption and as the tab argument.
  if (pCustomSearches.empty()) items.push_back(item("Open Advanced Search", {"-SEARCH", "-TABS", "CustomSearch"}));
  for (const std::string& title : pCustomSearches) items.push_back(item("Open " + title, {"-SEARCH", "-TABS", title}));
  return items;
}

std::vector<TKivJumpListItem> TJumpListPresenter::DefaultTasks() const {
  std::vector<TKivJumpListItem> tasks = {TKivJumpListItem{"Analyze Disk Space", Executable, {}, {}, 0}};
  // The empty list brings in the advanced search entry, so the flat task list has five entries.
  std::vector<TKivJumpListItem> search = FileSearchItems({});
  tasks.insert(tasks.end(), search.begin(), search.end());
  return tasks;
}

void TJumpListPresenter::UpdateJumpList() {
  // Checked here as well, since the method is public and can be called without going through
  // Update.
  if (IsCancellationRequested()) return;
  if (fJumpListState == TJumpListState::Unclear) {
    if (!DesktopEntriesWanted() || !TKivJumpList::IsJumpListSupported(Executable)) {
      fJumpListState = TJumpListState::Disabled;
      // An entry of the program's own from a time the user still wanted one goes with the wish.
      if (!DesktopEntriesWanted()) TKivJumpList::ClearJumpList();
      return;
    }
    if (TKivJumpList::CustomCategoriesDisabled()) {
      fJumpListState = TJumpListState::TasksOnly;
      TKivJumpList::AddItemsToTasks(DefaultTasks());
      return;
    }
    fJumpListState = TJumpListState::Full;
  }
  if (fJumpListState != TJumpListState::Full) return;

  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  fRecentPaths = options ? options->RecentlyScannedPaths() : std::vector<std::string>();
  fCustomSearches = CustomSearchTitles ? CustomSearchTitles() : std::vector<std::string>();
  ShownNumbers(static_cast<int>(fRecentPaths.size()), static_cast<int>(fCustomSearches.size()), fShownPathsNumber,
               fShownSearchesNumber);

  // The scan entries keep their place before the search entries while they are made.
  if (!TKivJumpList::DoesCategoryExist(cDiskSpaceCategory))
    TKivJumpList::CreateCategory(cDiskSpaceCategory, {TKivJumpListItem{"Analyze Disk Space", Executable, {}, {}, 0}});
  // Whether a path can be reached is asked on a worker: a hung mount holds nobody up.
  std::vector<std::string> candidates(fRecentPaths.begin(), fRecentPaths.begin() + fShownPathsNumber);
  auto entries = std::make_shared<std::vector<TKivJumpListItem>>();
  // The worker gets copies of the program path and the candidates, so it never reads members that
  // the main thread may change.
  const std::string program = Executable;
  Ref<ICancellationIndicator> self(this);
  TAsyncProcedure::CreateAndQueue(
      [entries, candidates, program] {
        // Comes first and without a condition, so the category has an entry even when no path can
        // be reached.
        entries->push_back(TKivJumpListItem{"Analyze Disk Space", program, {}, {}, 0});
        const uint64_t start = TSystem::TickCount();
        for (const std::string& candidate : candidates) {
          const std::string path = Trim(candidate);
          if (path.empty()) continue;
          try {
            if (IsLocalJumpPath(path)) {
              std::error_code error;
              // Once the time is up, exists() is no longer called and the remaining local paths
              // are left out. The overload with an error code returns false on failure instead of
              // throwing.
              if (TSystem::IsTimeElapsed(start, cReachDeadlineMs) || !std::filesystem::exists(path, error)) continue;
            }
            entries->push_back(TKivJumpListItem{"Scan " + path, program, {"-SCAN", path}, {}, 0});
          } catch (const std::exception&) {
            // A path that cannot be looked at is left out.
          }
        }
      },
      self,
      [entries, self] {
        // After a cancellation the category keeps what it had before.
        if (self->IsCancellationRequested()) return;
        TKivJumpList::UpdateCategory(cDiskSpaceCategory, *entries);
      });
  std::vector<std::string> shown(fCustomSearches.begin(), fCustomSearches.begin() + fShownSearchesNumber);
  // Does not wait for the worker; the order of the categories was already settled by
  // CreateCategory above.
  TKivJumpList::UpdateCategory(cFileSearchCategory, FileSearchItems(shown));
}

} // namespace kiv
