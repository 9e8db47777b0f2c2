// Small readings of tree elements and options the directory tree's units share.
#pragma once

#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "presenters/views/Kiv.RaziRovorAzidodovir.Presenter.DirectoryTree.h"
#include "shell/controls/Kiv.ElementIcons.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "shell/namespace/Kiv.Shell.Thumbnails.h"
#include "shell/controls/Kiv.SystemImageList.h"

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

// The system image list's index of a file's type or of a plain folder; -1 for the others.
inline int32_t ElementIconIndex(const TTreeElement& pElement) {
  switch (ElementIconOf(Ref<IInterface>(pElement))) {
  case TElementIcon::eiFile:
    return TKivSystemImageList::GetIndexFromPathByExt(pElement->GetFormattedString(VT(V::vt_Name)), TKivImageListSize::si_Small, false);
  case TElementIcon::eiFolder: return TKivSystemImageList::GetFolderIconNumber(false);
  default: return -1;
  }
}

// The icon theme's name for what an element is: a scan, a "[Files]" node, a file by its type, a
// folder.
inline std::string ElementIconName(const TTreeElement& pElement) {
  switch (ElementIconOf(Ref<IInterface>(pElement))) {
  case TElementIcon::eiNone: return {};
  case TElementIcon::eiScan: return "drive-harddisk";
  case TElementIcon::eiFiles: return "folder-documents";
  default: break;
  }
  const std::string name = TKivIconRegistry::IconName(ElementIconIndex(pElement));
  return name.empty() ? "folder" : name;
}

} // namespace kiv::directory_tree
