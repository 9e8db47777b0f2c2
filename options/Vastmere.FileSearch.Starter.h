// How the main window hands a search over to the file-search window: the window registers the
// starter in the dependency container once it exists; until then the search commands stay hidden.
#pragma once

#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "options/Kiv.Search.FileMatchOptions.h"

namespace kiv {

class IFileSearchStarter : public virtual IInterface {
public:
  // Opens the search window on pElement (none: no folder chosen) with the definition (none: the
  // window's own) under the search type; with pRunSearch it starts searching at once.
  virtual void StartFileSearch(const Ref<IHierarchicalElement>& pElement, const Ref<IFileMatchOptions>& pDefinition,
                               const TGUID& pSearchType, bool pRunSearch) = 0;
};

} // namespace kiv
