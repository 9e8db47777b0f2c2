/*
 * Builds the row snapshot of a folder's details list by running one filtered enumeration per
 * object kind and appending both results to one vector. Folders are collected before files, so
 * that order exists before any sorting. The global options are read anew on each pass and decide
 * both how deep the enumeration goes and whether comparison placeholders survive. A null element,
 * or one that is no hierarchical element, gives an empty list, not a null one.
 */
#include "presenters/views/Kiv.ViewModel.Details.h"

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"

namespace kiv {

using V = TViewType;
using H = THierarchicalObjectType;

Ref<IEnumerable<Ref<IMetaDataFormatter>>> TDetailsViewModelProvider::ComputeViewModel(const Ref<IHierarchicalObject>& pElement) {
  std::vector<Ref<IMetaDataFormatter>> rows;
  if (auto element = QueryObject<IHierarchicalElement>(pElement)) {
    AddChildItems(element, H::htFolder, rows);
    AddChildItems(element, H::htFile, rows);
  }
  return Make<TDeletionSafeEnumerator<Ref<IMetaDataFormatter>>>(std::move(rows));
}

void TDetailsViewModelProvider::AddChildItems(const Ref<IHierarchicalElement>& pElement, THierarchicalObjectType pObjectType,
                                              std::vector<Ref<IMetaDataFormatter>>& pList) {
  if (!pElement) return;
  Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
  TRecursionLevel level;
  if (options && options->GetHideSmallFolders()) {
    level = options->GetFinalExpandLevel();
    // Narrows the configured level to the requested kind; otherwise both passes could deliver the
    // same objects.
    level.HierarchicalObjectTypes = THierarchicalObjectTypes{pObjectType};
  } else {
    // The limit is relative to this folder: at directory level 2 it becomes 3, which reaches the
    // direct children and nothing deeper.
    const int64_t dirLevel = pElement->GetPlainValue(TMetaDataHelper::FromViewType(V::vt_DirLevel));
    level = TRecursionLevel::Create(TMetaDataHelper::FromViewType(V::vt_DirLevel), static_cast<double>(dirLevel + 1), false,
                                    THierarchicalObjectTypes{pObjectType}, nullptr);
  }
  auto future = pElement->GetEnumeratorFiltered(level);
  if (!future) return;
  Ref<IEnumerator<Ref<IHierarchicalElement>>> children;
  if (IsMainThread()) {
    // The zero timeout keeps the main thread from blocking; leaving here keeps the rows an earlier
    // pass already added.
    if (future->TryGetValue(0, children) != TTaskStatus::Completed) return;
  } else {
    children = future->GetValue();
  }
  const bool showDummies = options && options->GetShowSizeChangesIfCompared();
  while (children && children->MoveNext()) {
    Ref<IHierarchicalElement> child = children->GetCurrent();
    if (!child || child->GetHierarchicalObjectType() != pObjectType) continue;
    Ref<IHierarchicalRoot> root = child->GetRoot();
    if (!root) continue;
    // A placeholder needs both conditions: with the option on but the root not compared, it is
    // still skipped.
    if (child->GetFolderState().Contains(TFolderState::fsIsDummyForComparison) &&
        !(root->GetState().Contains(TRootState::rsCompared) && showDummies))
      continue;
    pList.emplace_back(child);
  }
}

int64_t TDetailsViewModelProvider::GetChildCount(const Ref<IHierarchicalObject>& pElement, bool& pCounted) {
  pCounted = false;
  if (!pElement) return 0;
  return pElement->GetPlainValue(TKivColumns::ChildCount());
}

Ref<IListViewModelProvider> TDetailsViewModelProvider::Clone() {
  // The clone takes over title, sort column and direction; rows are computed per call, so none
  // need copying.
  auto clone = Make<TDetailsViewModelProvider>(GetTitle(TMarkState::ms_UnSpecified));
  clone->SetSorting(GetSortColumn(), GetSortDirection());
  return Ref<IListViewModelProvider>(clone);
}

} // namespace kiv
