/*
 * Helper functions around item id lists: whether a command may run on an item, whether an item
 * passes a set of show options, which paths a collection stands for, and where a special folder
 * lies. They keep no state of their own. The show-options check borrows a temporary TCorvanel, so
 * a single item is judged by the same rules as a listing.
 */
#include "shell/namespace/Corvanel.h"
#include "shell/namespace/KivShellBrowser.h"
#include "shell/namespace/KivItemIdListCollection.h"

#include <cstdlib>

namespace kiv {

bool CanInvokeCommandOnItems(const Ref<IItemIdList>& pItem, bool pCheckItem) {
  if (!pItem) return false;
  if (pCheckItem && IsSearchMsPath(pItem->DisplayPath())) return false;
  // At depth 0 there is no first part to look at. Deeper items are also judged by their first
  // part, so whatever lies below a search folder is refused even when pCheckItem is false.
  if (pItem->Depth() < 1) return true;
  Ref<IItemIdList> top = pItem->GetStartItemIdList(1);
  return !(top && IsSearchMsPath(top->DisplayPath()));
}

bool ShowItemAccordingShowOptions(TKivShellShowOptions pShowOptions, const Ref<IItemIdList>& pItem) {
  if (!pItem || pItem->IsInvalid()) return false;
  TCorvanel browser(pItem);
  return browser.ShowObjectAccordingShowOptions(pShowOptions);
}

std::vector<std::string> ItemIdListCollectionToPaths(const Ref<IItemIdListCollection>& pItems) {
  std::vector<std::string> paths;
  if (auto* collection = dynamic_cast<TItemIdListCollection*>(pItems.Get())) {
    collection->CopyTo(paths);
  } else if (auto* selection = dynamic_cast<TKivItemSelection*>(pItems.Get())) {
    for (const Ref<IItemIdList>& item : selection->Items) paths.push_back(item->DisplayPath());
  }
  return paths;
}

std::string GetSpecialFolderPath(TKivShellFolder pFolder) {
  using F = TKivShellFolder;
  Ref<IItemIdList> list = TKivItemIdList::CreateForSpecialFolder(pFolder, true);
  std::string path = list ? list->Path() : std::string();
  if (!path.empty()) return path;
  switch (pFolder) {
  // The x86 variants repeat the lookup with the plain folder. That recursion ends after one step,
  // because the plain folders land in the default branch.
  case F::SF_PROGRAM_FILESX86: return GetSpecialFolderPath(F::SF_PROGRAM_FILES);
  case F::SF_PROGRAM_FILES_COMMONX86: return GetSpecialFolderPath(F::SF_PROGRAM_FILES_COMMON);
  case F::SF_SYSTEMX86: return GetSpecialFolderPath(F::SF_SYSTEM);
  case F::SF_APPDATA: {
    // The configuration folder of the freedesktop conventions holds what roams on Windows.
    if (const char* config = getenv("XDG_CONFIG_HOME"); config && *config == '/') return config;
    std::string profile = GetSpecialFolderPath(F::SF_PROFILE);
    if (!profile.empty()) return IncludeTrailingDelimiter(profile) + ".config";
    const char* home = getenv("HOME");
    return home && *home ? IncludeTrailingDelimiter(home) + ".config" : std::string();
  }
  default: return path;
  }
}

} // namespace kiv
