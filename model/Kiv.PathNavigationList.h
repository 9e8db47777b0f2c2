// The history behind the back and forward buttons of path views.
#pragma once

#include "lib/concurrency/Kiv.Interfaces.Collections.h"

#include <cstdint>
#include <functional>
#include <string>

namespace kiv {

// Shows a path; false when it cannot be shown.
using TPathNavigateTo = std::function<bool(const std::string& pPath)>;

// The list is thread-safe; the position is not: the history is used from the main thread.
class TPathNavigationList {
public:
  TPathNavigationList();

  // Records a visit, unless it was caused by a navigation step or repeats the current path.
  void Add(const std::string& pPath);
  bool CanNavigate(bool pForward) const;
  // One step; empty when no step is possible.
  std::string Navigate(bool pForward);
  // Steps over the paths the navigator rejects; true when one was shown.
  bool Navigate(const TPathNavigateTo& pNavigator, bool pForward);
  // Every entry starting with the prefix (ignoring case for the Windows forms).
  void Remove(const std::string& pPrefix);
  std::string GetNavigationHint(bool pForward) const;

  int32_t GetNavigationIndex() const noexcept { return fNavigationIndex; }
  int32_t GetCount() const { return fList->GetCount(); }
  std::string GetItem(int32_t pIndex) const { return fList->GetItem(pIndex); }

private:
  Ref<IConcurrentList<std::string>> fList;
  int32_t fNavigationIndex = -1;
  bool fSkipLoggingNextNodeChange = false;
};

} // namespace kiv
