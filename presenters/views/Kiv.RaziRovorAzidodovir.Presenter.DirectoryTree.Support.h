// Small readings of tree elements and options the directory tree's units share.
#pragma once

#include "Kiv.RaziRovorAzidodovir.Options.h"
#include "Kiv.RaziRovorAzidodovir.Presenter.DirectoryTree.h"

namespace kiv::directory_tree {

using H = THierarchicalObjectType;
using F = TFolderState;
using V = TViewType;

inline TMetaData VT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }
inline Ref<TKIVVedoZaredGlobalOptions> Options() { return TKIVVedoZaredGlobalOptions::Instance(); }
inline bool IsOfType(const Ref<IHierarchicalObject>& pElement, H pType) {
  return pElement && pElement->GetHierarchicalObjectType() == pType;
}
inline bool HasState(const TTreeElement& pElement, F pState) {
  return pElement && pElement->GetFolderState().Contains(pState);
}

} // namespace kiv::directory_tree
