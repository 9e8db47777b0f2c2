#include "Search.Presenter.Expandable.h"

#include "Kiv.MainThread.h"
#include "Kiv.MetaData.Helper.h"
#include "Kiv.UI.VirtualTree.h"
#include "Search.Options.h"
#include "Search.Options.Window.h"
#include "Search.PostSearch.h"
#include "Search.UI.Options.h"
#include "ThreadPool.h"

namespace kiv {

namespace {

bool IsFolder(const Ref<IMetaDataFormatter>& pItem) {
  auto object = Query<IHierarchicalObject>(pItem);
  return object && object->GetHierarchicalObjectType() == THierarchicalObjectType::htFolder;
}

// A folder whose counts are not known may hold entries: opening it tells.
bool MayHaveEntries(const Ref<IMetaDataFormatter>& pItem) {
  const int64_t files = pItem->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Files));
  const int64_t folders = pItem->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Folders));
  if (files == TPlainValue::None || folders == TPlainValue::None) return true;
  return files + folders > 0;
}

} // namespace

TExpandablePresenter::TExpandablePresenter(Ref<IPresenterManager<Ref<IHierarchicalObject>>> pPresenterManager,
                                           const TPresenterID& pPresenterID, TVirtualStringTreeEx* pView,
                                           Ref<IListViewModelProvider> pViewModelProvider)
    : TBase(std::move(pPresenterManager), pPresenterID, pView, std::move(pViewModelProvider)) {
  if (pView) pView->SetOption(toShowRoot, false);
  SetExpandable(SearchWindowGlobalOptions()->GetViewExpandable());
}

void TExpandablePresenter::Update(const Ref<IHierarchicalObject>& pElement, TUpdateLevel pLevel) {
  TBase::Update(pElement, pLevel);
  if (pLevel != TUpdateLevel::ualConfigChanged) return;
  SetExpandable(SearchWindowGlobalOptions()->GetViewExpandable());
}

void TExpandablePresenter::SetExpandable(bool pValue) {
  if (pValue == fExpandable) return;
  fExpandable = pValue;
  TVirtualStringTreeEx* view = GetView();
  if (pValue || !view || view->GetRootNodeCount() == 0) ApplyExpandable();
}

void TExpandablePresenter::ApplyExpandable() {
  TVirtualStringTreeEx* view = GetView();
  if (!view) return;
  fApplied = fExpandable;
  if (fExpandable)
    view->OnExpanding = [this](PVirtualNode pNode) { return NodeExpanding(pNode); };
  else
    view->OnExpanding = nullptr;
  view->SetOption(toShowRoot, fExpandable);
  for (PVirtualNode node = view->GetFirst(); node; node = view->GetNextSibling(node)) InitRow(node);
}

void TExpandablePresenter::SearchStarted() {
  if (!IsMainThread()) {
    Ref<TExpandablePresenter> self(this);
    TMainThreadQueue::Queue([self] { self->SearchStarted(); });
    return;
  }
  TBase::SearchStarted();
  if (fApplied != fExpandable) ApplyExpandable();
}

void TExpandablePresenter::NodeAdded(PVirtualNode pNode) {
  TBase::NodeAdded(pNode);
  InitRow(pNode);
}

void TExpandablePresenter::InitRow(PVirtualNode pNode) {
  TVirtualStringTreeEx* view = GetView();
  Ref<IMetaDataFormatter> item = ItemOf(pNode);
  if (!view || !item) return;
  const bool folder = IsFolder(item);
  view->SetCheckType(pNode, folder ? TCheckType::ctTriStateCheckBox : TCheckType::ctCheckBox);
  // Rows that show their entries already keep them.
  if (!folder || !pNode->Children.empty()) return;
  view->SetHasChildren(pNode, fApplied && MayHaveEntries(item));
}

bool TExpandablePresenter::NodeExpanding(PVirtualNode pNode) {
  TVirtualStringTreeEx* view = GetView();
  Ref<IMetaDataFormatter> item = ItemOf(pNode);
  if (!view || !item || !pNode->Children.empty() || !view->HasChildren(pNode)) return true;
  auto object = Query<IHierarchicalObject>(item);
  if (!object || object->GetHierarchicalObjectType() == THierarchicalObjectType::htFile) return true;
  // While the entries are read the row has no mark, so a second opening starts nothing.
  view->SetHasChildren(pNode, false);
  // Entries read before (the rows were built again since) are shown again, not read twice.
  if (auto parent = Query<IHierarchicalParent>(object); parent && !parent->GetChildren().empty()) {
    ChildrenLoaded(object);
    return true;
  }
  Ref<TSearchDirectorySizeWorkItem> work = Make<TSearchDirectorySizeWorkItem>(object);
  Ref<TExpandablePresenter> self(this);
  work->SetOnWorkDone([self, object](const Ref<IWorkItem>&) {
    --self->fPendingFolders;
    if (!self->IsCancellationRequested()) self->ChildrenLoaded(object);
  });
  ++fPendingFolders;
  TWorkerThreadPool::Instance()->AddWorkItem(Ref<IWorkItem>(work.Get()), TPriority::Normal);
  return true;
}

void TExpandablePresenter::ChildrenLoaded(const Ref<IHierarchicalObject>& pFolder) {
  TVirtualStringTreeEx* view = GetView();
  auto parent = Query<IHierarchicalParent>(pFolder);
  Ref<IMetaDataFormatter> item(pFolder);
  PVirtualNode node = nullptr;
  // The list was replaced or emptied meanwhile: nothing to show the entries under.
  if (!view || !parent || !item || !Mapper().TryGetValue(item, node) || !GetResultList()) return;
  const bool checked = node->CheckState == TCheckState::csCheckedNormal;
  view->BeginUpdate();
  {
    TRunAtScopeEnd end{[view] { view->EndUpdate(); }};
    AddChildrenToView(parent);
  }
  if (node->Children.empty()) return;
  // The folder is counted through its entries now, in number and in size.
  Ref<ISearchResultSummary> summary = GetResultSummary();
  const int64_t size = item->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Size));
  for (TMarkState state : {TMarkState::ms_All, TMarkState::ms_Checked}) {
    if (state == TMarkState::ms_Checked && !checked) continue;
    summary->InterlockedIncrementNumberOfItems(state, -1);
    if (size >= 1) summary->InterlockedIncrementSizeOfItems(state, -size);
  }
  view->SetHasChildren(node, true);
  view->SetExpanded(node, true);
  MarkStateObservable().Notify(TMarkState::ms_All, TElementOperation::tvoChanged);
}

} // namespace kiv
