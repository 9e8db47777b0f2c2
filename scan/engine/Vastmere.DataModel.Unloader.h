// Frees the parts of a size tree that an unattended export no longer needs: the children of a
// folder go, the folder's own totals stay, so everything above it still shows correct sizes.
#pragma once

#include "model/Vastmere.Interfaces.h"

#include <vector>

namespace kiv {

class TDataModelUnloader : public TInterfacedObject, public virtual IDataModelUnloader {
public:
  // What the options and post-scan actions allow, computed once on first use.
  struct TDecision {
    // The export may free the children of the folders it wrote: all exporting actions write one
    // medium, so one pass reads each folder once.
    bool UnloadAllowed = false;
    // At least one action writes another medium than the screen.
    bool ExportActionsPresent = false;
    // The union of those actions' levels.
    TRecursionLevel ExportRecursionLevel;
  };
  static TDecision Decision();
  // The same, without a copy or a lock once computed; valid until the process ends.
  static const TDecision& CurrentDecision();
  static bool ExportActionsPresent();
  // The next Decision computes the values afresh (options or actions of a new run).
  static void ResetDecision();

  // Frees the children of an exported folder when unloading is allowed.
  void UnloadChildren(const Ref<IHierarchicalElement>& pElement, bool pRemoveFromTree) override;

  // A folder whose scan has finished: outside every export action's level nobody will ask for its
  // children, so they are freed (only in an unattended run with export actions).
  static void OfferFinishedFolder(IFolderData& pFolder);
};

void RegisterDataModelUnloader();

} // namespace kiv
