// Small readings of tree elements and options the directory tree's units share.
#pragma once

#include "Kiv.RaziRovorAzidodovir.Options.h"
#include "Kiv.RaziRovorAzidodovir.Presenter.DirectoryTree.h"
#include "Kiv.UI.ImageList.h"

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

// The icon theme's name for what an element is: a scan, a "[Files]" node, a file by its type, a
// folder.
inline std::string ElementIconName(const TTreeElement& pElement) {
  if (!pElement) return {};
  if (HasState(pElement, F::fsIsRoot) || !pElement->GetParent()) return "drive-harddisk";
  if (IsOfType(Ref<IHierarchicalObject>(pElement), H::htFileCollection)) return "folder-documents";
  if (IsOfType(Ref<IHierarchicalObject>(pElement), H::htFile))
    return TKivIcons::FileTypeIconName(pElement->GetFormattedString(VT(V::vt_Name)));
  return "folder";
}

} // namespace kiv::directory_tree
