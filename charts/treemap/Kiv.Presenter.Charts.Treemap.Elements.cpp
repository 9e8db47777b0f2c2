/*
 * Implements the cells that have no node in the size tree, the table that names objects by numeric
 * IDs, and the job that carries a map and a table of its own. Icon lookups by extension go through
 * two static functions that have to be set from outside; without one the lookup gives -1. An
 * object gets one ID per table and is kept alive by it, so the map can use IDs as keys.
 */
#include "charts/treemap/Kiv.Presenter.Charts.Treemap.Elements.h"

#include "model/Kiv.AssocSizeArray.h"
#include "lib/core/Kiv.StringUtils.h"

namespace kiv {

std::function<int32_t(const std::string&)> TTreeMapElement::ExtensionImageIndex;
std::function<int32_t(const std::string&)> TTreemapElementExtensionGroup::GroupImageIndex;

int32_t TTreeMapElement::GetImage(TImageKind) {
  if (Ref<IImageProvider> provider = QueryObject<IImageProvider>(fHierarchicalElement))
    return provider->GetImage(TImageKind::ikNormal);
  return ExtensionImageIndex ? ExtensionImageIndex(".") : -1;
}

TTreemapElementExtension::TTreemapElementExtension(Ref<IHierarchicalElement> pHierarchicalElement)
    : TTreeMapElement(std::move(pHierarchicalElement)) {
  fCaption = "*";
}

int32_t TTreemapElementExtension::GetImage(TImageKind) {
  // The filter string is an asterisk plus the extension: "*.txt" gives ".txt", and "*" alone gives
  // ".".
  const std::string extension = fFilterString.size() > 1 ? fFilterString.substr(1) : std::string(".");
  return ExtensionImageIndex ? ExtensionImageIndex(extension) : -1;
}

int32_t TTreemapElementExtensionGroup::GetImage(TImageKind) {
  if (fFilterString.empty() || !GroupImageIndex) return -1;
  // "*.jpg;*.png" gives "*.jpg"; without a semicolon find returns npos and the whole string is
  // taken.
  const std::string first = fFilterString.substr(0, fFilterString.find(';'));
  return first.size() > 1 ? GroupImageIndex(first.substr(1)) : -1;
}

// ---- Handles ----

TTreemapElementID TTreemapHandleTable::Handle(const Ref<IInterface>& pObject) {
  if (!pObject) return NoTreemapElement;
  std::lock_guard lock(fLock);
  auto found = fIDs.find(pObject.Get());
  if (found != fIDs.end()) return found->second;
  const TTreemapElementID id = fNext++;
  // Both maps change together under the lock. The counted reference in fObjects also protects
  // fIDs: as long as the object lives, no new object can get its address and with it an old ID.
  fIDs.emplace(pObject.Get(), id);
  fObjects.emplace(id, pObject);
  return id;
}

Ref<IInterface> TTreemapHandleTable::Resolve(TTreemapElementID pID) {
  std::lock_guard lock(fLock);
  auto found = fObjects.find(pID);
  return found == fObjects.end() ? nullptr : found->second;
}

size_t TTreemapHandleTable::Count() {
  std::lock_guard lock(fLock);
  return fObjects.size();
}

// ---- Map ----

Ref<IInterface> TTreemapAdditionalElements::Find(TTreemapElementID pParent, int32_t pIndex) const {
  auto found = fItems.find({pParent, pIndex});
  return found == fItems.end() ? nullptr : found->second;
}

void TTreemapAdditionalElements::Set(TTreemapElementID pParent, int32_t pIndex, const Ref<IInterface>& pObject) {
  fItems[{pParent, pIndex}] = pObject;
}

// ---- Work item ----

Ref<TTreemapAdditionalElements> THierarchicalTreemapWorkItem::AdditionalElements() {
  if (!fAdditionalElements) fAdditionalElements = Make<TTreemapAdditionalElements>();
  return fAdditionalElements;
}

Ref<TTreemapHandleTable> THierarchicalTreemapWorkItem::Handles() {
  if (!fHandles) fHandles = Make<TTreemapHandleTable>();
  return fHandles;
}

TLegendContent LegendOfSizeArray(const Ref<ICustomAssocSizeArray>& pSizeArray, const TShellColumnId& pSortBy,
                                 bool pKeysAsStored) {
  TLegendContent legend;
  if (!pSizeArray) return legend;
  for (const std::string& key : TCustomAssocSizeArray::GetKeysSorted(pSizeArray, pSortBy))
    legend.emplace_back(TCustomAssocSizeArray::GetColorForKey(pKeysAsStored ? key : LowerCaseText(key)), key);
  return legend;
}

void THierarchicalTreemapWorkItem::PrepareLegend() {
  // Content that is there already stays, so a second call adds nothing.
  if (!fLegendData || !GetLegendContent().empty()) return;
  // Keys are taken as stored only when extension cells are shown without single files; otherwise
  // colours are looked up by the lower-case key.
  const bool asStored = fAdditionalOptions.Contains(TTreeMapAdditionalOption::tmoShowExtensions) &&
                        !fAdditionalOptions.Contains(TTreeMapAdditionalOption::tmoShowSingleFiles);
  GetLegendContent() = LegendOfSizeArray(fLegendData, LegendSortColumn, asStored);
}

} // namespace kiv
