/*
 * Keeps visited paths in one list with a position in it, as a browser does: a new visit cuts off
 * the entries ahead of the position and is appended. A navigation step moves the position and sets
 * a flag, which the Add call caused by the resulting view change consumes instead of recording the
 * path again.
 */
#include "model/Kiv.PathNavigationList.h"

#include "lib/core/Kiv.Format.h"
#include "lib/concurrency/Kiv.Generics.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "lib/core/Kiv.StringUtils.h"

#include <algorithm>

namespace kiv {

namespace {

// The delimiter found in the stored path, not in the prefix, decides whether case is ignored.
bool StartsWithPath(const std::string& pPath, const std::string& pPrefix) {
  if (TPath::GetPathDelimiter(pPath) == '\\') return TextStartsWith(pPath, pPrefix);
  return pPath.starts_with(pPrefix);
}

} // namespace

TPathNavigationList::TPathNavigationList() : fList(TConcurrentList<std::string>::CreateList()) {}

void TPathNavigationList::Add(const std::string& pPath) {
  if (fSkipLoggingNextNodeChange) {
    // The flag is spent by the next call whatever its path, even an empty one, so one step
    // suppresses exactly one record.
    fSkipLoggingNextNodeChange = false;
    return;
  }
  if (pPath.empty()) return;
  int32_t count = fList->GetCount();
  if (fNavigationIndex >= 0 && fNavigationIndex < count && SamePath(fList->GetItem(fNavigationIndex), pPath)) return;
  // Drops the forward entries. With A, B, C and position 0, adding D deletes two entries from
  // index 1, which leaves A, D and position 1.
  if (fNavigationIndex + 1 < count) fList->DeleteRange(fNavigationIndex + 1, count - fNavigationIndex - 1);
  fList->Add(pPath);
  fNavigationIndex = fList->GetCount() - 1;
}

bool TPathNavigationList::CanNavigate(bool pForward) const {
  if (pForward) return fNavigationIndex + 1 < fList->GetCount();
  return fNavigationIndex > 0;
}

std::string TPathNavigationList::Navigate(bool pForward) {
  if (!CanNavigate(pForward)) return {};
  fNavigationIndex += pForward ? 1 : -1;
  fSkipLoggingNextNodeChange = true;
  return fList->GetItem(fNavigationIndex);
}

// On success the flag stays set for the Add that follows. When every path is rejected, the
// position rests on the last one tried.
bool TPathNavigationList::Navigate(const TPathNavigateTo& pNavigator, bool pForward) {
  while (CanNavigate(pForward)) {
    std::string path = Navigate(pForward);
    if (pNavigator && pNavigator(path)) return true;
  }
  // Nothing was shown, so no view change will come to consume the flag.
  fSkipLoggingNextNodeChange = false;
  return false;
}

void TPathNavigationList::Remove(const std::string& pPrefix) {
  // Runs backwards so that a deletion doesn't shift the entries still to be checked.
  for (int32_t i = fList->GetCount() - 1; i >= 0; --i) {
    if (!StartsWithPath(fList->GetItem(i), pPrefix)) continue;
    fList->Delete(i);
    // Keeps the position on its entry: with A, B, C at position 2, removing B moves it to 1, still
    // C. Removing the current entry moves it to the one before.
    if (i <= fNavigationIndex) --fNavigationIndex;
  }
  fNavigationIndex = std::min(fNavigationIndex, fList->GetCount() - 1);
}

std::string TPathNavigationList::GetNavigationHint(bool pForward) const {
  if (!CanNavigate(pForward)) return TLocalization::Translate("Navigation in this direction is not possible");
  std::string target = fList->GetItem(fNavigationIndex + (pForward ? 1 : -1));
  std::string shown;
  std::string name = TPath::ExtractFileName(TPath::ExcludeTrailingPathDelimiter(target));
  // Paths below 32 UTF-16 units are shown whole, longer ones by their last part; a path without a
  // last part is shown whole at any length.
  if (Utf16Length(target) < 32 || name.empty()) shown = target;
  else if (TPath::ExtractFileName(target) == "*.*") shown = TLocalization::Translate("[Files]");
  else shown = name;
  return Format(TLocalization::Translate(pForward ? "Forward to \"%s\"" : "Back to \"%s\""), {shown});
}

} // namespace kiv
