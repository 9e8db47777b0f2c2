/*
 * Packs a name search into a two-part shell item id list, the fixed search-results name followed
 * by an id that holds the query, the folder and the recursion flag, and unpacks such a list again.
 * The item carries its own search, so no table of searches is kept here.
 */
#include "shell/namespace/KivSearchFolder.h"

#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "shell/namespace/KivItemIdList.h"

namespace kiv {

Ref<IItemIdList> TKivSearchFolder::Create(const TKivSearchEventArgs& pArgs) {
  TShellIdListPtr scope = TShellNamespace::SimpleIdListFromPath(pArgs.fFolderPath);
  if (pArgs.fQuery.empty() || !scope || !TShellNamespace::Exists(*scope) ||
      !TShellNamespace::GetAttributes(*scope, sfAttr::Folder))
    return TKivItemIdList::InvalidList();
  auto ids = std::make_shared<const TShellIdList>(TShellIdList{
      TShellNamespace::SearchResultsParsingName(),
      TShellNamespace::SearchFolderId(pArgs.fQuery, pArgs.fFolderPath, pArgs.fSearchRecursive)});
  return Ref<IItemIdList>(Make<TKivItemIdList>(ids));
}

bool TKivSearchFolder::GetSearch(const Ref<IItemIdList>& pItem, TKivSearchEventArgs& pArgs) {
  if (!pItem || pItem->IsInvalid() || pItem->Depth() != 2) return false;
  TShellIdListPtr ids = pItem->WindowsPointer();
  // The search-results name in first place marks the list as a search folder; parsing the second
  // id then decides.
  if (!ids || ids->size() != 2 || ids->front() != TShellNamespace::SearchResultsParsingName()) return false;
  return TShellNamespace::ParseSearchFolderId((*ids)[1], pArgs.fQuery, pArgs.fFolderPath, pArgs.fSearchRecursive);
}

bool TKivSearchFolder::IsSearchFolder(const Ref<IItemIdList>& pItem) {
  TKivSearchEventArgs args;
  return GetSearch(pItem, args);
}

} // namespace kiv
