// A search-results folder: the hits of a name search below a folder, as a folder of the shell
// namespace that the linked tree and lists show like any other.
#pragma once

#include "shell/namespace/Kiv.Shell.Controls.Types.h"
#include "shell/namespace/Kiv.Shell.Types.h"

#include <string>

namespace kiv {

class TKivSearchFolder {
public:
  TKivSearchFolder() = delete;

  // The folder of the hits of pQuery (a name pattern, "*" added at both ends) below pScope; the
  // query is kept as a value, never read as more than a pattern. Invalid for an empty query or
  // a scope that is not a folder of the file system.
  static Ref<IItemIdList> Create(const TKivSearchEventArgs& pArgs);
  static bool IsSearchFolder(const Ref<IItemIdList>& pItem);
  // The query and the folder searched of a search-results folder; false for other items.
  static bool GetSearch(const Ref<IItemIdList>& pItem, TKivSearchEventArgs& pArgs);
};

} // namespace kiv
