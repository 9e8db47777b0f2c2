#include "Kiv.Presenter.SearchList.h"

#include "Kiv.Format.h"
#include "Kiv.MainThread.h"
#include "Kiv.MetaData.Helper.h"
#include "Kiv.RaziRovorAzidodovir.Options.h"
#include "Kiv.RaziRovorAzidodovir.Search.h"
#include "Kiv.StringUtils.h"

#include <algorithm>

namespace kiv {

namespace {

template <class C>
C& Counter(TMarkState pMarkState, C& pAll, C& pChecked, C& pSelected, const char* pMessage) {
  switch (pMarkState) {
  case TMarkState::ms_All: return pAll;
  case TMarkState::ms_Checked: return pChecked;
  case TMarkState::ms_Selected: return pSelected;
  default: throw ENotImplemented(pMessage);
  }
}

} // namespace

int64_t TSearchResultSummary::SizeOfItems(TMarkState pMarkState) {
  return Counter(pMarkState, fSizeOfItems, fSizeOfCheckedItems, fSizeOfSelectedItems,
                 "TSearchResultSummary.SizeOfItems not implemented for this mark state.")
      .load();
}

int32_t TSearchResultSummary::NumberOfItems(TMarkState pMarkState) {
  return Counter(pMarkState, fNumberOfItems, fNumberOfCheckedItems, fNumberOfSelectedItems,
                 "TSearchResultSummary.NumberOfItems not implemented for this mark state.")
      .load();
}

void TSearchResultSummary::InterlockedIncrementNumberOfItems(TMarkState pMarkState, int32_t pDelta) {
  Counter(pMarkState, fNumberOfItems, fNumberOfCheckedItems, fNumberOfSelectedItems,
          "InterlockedIncrementNumberOfItems not implemented for this mark state.")
      .fetch_add(pDelta);
}

void TSearchResultSummary::InterlockedIncrementSizeOfItems(TMarkState pMarkState, int64_t pDelta) {
  Counter(pMarkState, fSizeOfItems, fSizeOfCheckedItems, fSizeOfSelectedItems,
          "InterlockedIncrementSizeOfItems not implemented for this mark state.")
      .fetch_add(pDelta);
}

std::string TSearchResultSummary::GetSummaryText(const TSummaryFormatOptions& pOptions) {
  const int64_t size = SizeOfItems(pOptions.MarkState);
  const int32_t count = NumberOfItems(pOptions.MarkState);
  static const char* const templates[3][3] = {
      {"{0} files found", "{0} folders found", "{0} objects found"},
      {"{0} files checked", "{0} folders checked", "{0} objects checked"},
      {"{0} files selected", "{0} folders selected", "{0} objects selected"}};
  const size_t state = pOptions.MarkState == TMarkState::ms_All ? 0 : pOptions.MarkState == TMarkState::ms_Checked ? 1 : 2;
  const size_t context = pOptions.Context == TFilesFolders::ffFilesOnly     ? 0
                         : pOptions.Context == TFilesFolders::ffFoldersOnly ? 1
                                                                            : 2;
  std::string result = pOptions.Title.empty() ? std::string() : pOptions.Title + ": ";
  result += FormatPlaceholders1(templates[state][context], Format("%.0n", {static_cast<double>(count)}));
  if (pOptions.IncludeSize) result += FormatPlaceholders1(" ({0})", pOptions.SizeFormat.Format(size));
  return result;
}

TKivBaseSearchListPresenter::TKivBaseSearchListPresenter(Ref<IPresenterManager<Ref<IHierarchicalObject>>> pPresenterManager,
                                                         const TPresenterID& pPresenterID, TVirtualStringTreeEx* pView,
                                                         Ref<IListViewModelProvider> pViewModelProvider)
    : TBase(std::move(pPresenterManager), pPresenterID, pView, std::move(pViewModelProvider)) {
  fResultSummary = CreateResultSummary();
  pView->SetOption(toCheckSupport, true);
  // The base's handlers tell the mark-state observers; the counters change first.
  auto checked = pView->OnChecked;
  pView->OnChecked = [this, checked](PVirtualNode pNode) {
    ResultListChecked(pNode);
    if (checked) checked(pNode);
  };
  auto selection = pView->OnSelectionChanged;
  pView->OnSelectionChanged = [this, selection] {
    SelectionChanged();
    if (selection) selection();
  };
  // The handler holds the presenter until Dispose takes it out of the event.
  Ref<TKivBaseSearchListPresenter> self(this);
  fStateCookie = TSearchContainer::Instance()->GetOnStateChanged().Add([self](const Ref<IInterface>&, TSearchState pState) {
    if (pState == TSearchState::ssSearching)
      self->SearchStarted();
    else if (pState != TSearchState::ssInitializing)
      self->SearchStopped();
  });
}

void TKivBaseSearchListPresenter::Dispose() {
  if (fStateCookie) TSearchContainer::Instance()->GetOnStateChanged().Remove(std::exchange(fStateCookie, 0));
  fCountedSelection.clear();
  TBase::Dispose();
}

void TKivBaseSearchListPresenter::SearchStopped() {
  if (!GetResultList() || IsCancellationRequested()) return;
  if (!IsMainThread()) {
    Ref<TKivBaseSearchListPresenter> self(this);
    TMainThreadQueue::Queue([self] { self->SearchStopped(); });
    return;
  }
  if (GetView() && GetView()->GetSortColumn() >= 0) ReSort();
}

Ref<ISearchResultSummary> TKivBaseSearchListPresenter::CreateResultSummary() {
  return Ref<ISearchResultSummary>(Make<TSearchResultSummary>(GetPresenterID()));
}

void TKivBaseSearchListPresenter::SetResultList(const Ref<TResultList>& pResultList) {
  if (TGenerics::IsSameObject(pResultList, GetResultList())) return;
  fAutoCheck = TKIVVedoZaredGlobalOptions::Instance()->GetAutoCheckResults();
  TBase::SetResultList(pResultList);
}

void TKivBaseSearchListPresenter::ClearView() {
  TBase::ClearView();
  // The counters are rebuilt while the rows are added again.
  fCountedSelection.clear();
  fResultSummary = CreateResultSummary();
}

void TKivBaseSearchListPresenter::NodeAdded(PVirtualNode pNode) {
  TVirtualStringTreeEx* view = GetView();
  view->SetCheckType(pNode, TCheckType::ctCheckBox);
  const bool topLevel = pNode->Parent == view->RootNode();
  const bool checked = topLevel ? fAutoCheck : pNode->Parent->CheckState == TCheckState::csCheckedNormal;
  if (checked) {
    pNode->CheckState = TCheckState::csCheckedNormal;
    ResultListChecked(pNode);
  }
}

void TKivBaseSearchListPresenter::ItemAdded(const Ref<IMetaDataFormatter>& pItem) {
  if (Mapper().ContainsKey(pItem)) return;
  TBase::ItemAdded(pItem);
  if (Mapper().ContainsKey(pItem)) UpdateSummary(pItem, TMarkState::ms_All, true);
}

void TKivBaseSearchListPresenter::ItemRemoved(const Ref<IMetaDataFormatter>& pItem) {
  PVirtualNode node = nullptr;
  if (!Mapper().TryGetValue(pItem, node)) return;
  UpdateSummary(pItem, TMarkState::ms_All, false);
  if (node->CheckState == TCheckState::csCheckedNormal && node->Children.empty())
    UpdateSummary(pItem, TMarkState::ms_Checked, false);
  auto selected = std::ranges::find(fCountedSelection, pItem);
  if (selected != fCountedSelection.end()) {
    UpdateSummary(pItem, TMarkState::ms_Selected, false);
    fCountedSelection.erase(selected);
  }
  TBase::ItemRemoved(pItem);
}

void TKivBaseSearchListPresenter::UpdateSummary(const Ref<IMetaDataFormatter>& pItem, TMarkState pMarkState, bool pIncrement) {
  fResultSummary->InterlockedIncrementNumberOfItems(pMarkState, pIncrement ? 1 : -1);
  // Unknown sizes (0 or below) leave the size alone.
  const int64_t size = pItem->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Size));
  if (size >= 1) fResultSummary->InterlockedIncrementSizeOfItems(pMarkState, pIncrement ? size : -size);
}

void TKivBaseSearchListPresenter::ResultListChecked(PVirtualNode pNode) {
  TVirtualStringTreeEx* view = GetView();
  // Group rows are not counted.
  if (!view || pNode == view->RootNode() || !pNode->Children.empty()) return;
  Ref<IMetaDataFormatter> item = ItemOf(pNode);
  if (!item) return;
  if (pNode->CheckState == TCheckState::csCheckedNormal)
    UpdateSummary(item, TMarkState::ms_Checked, true);
  else if (pNode->CheckState == TCheckState::csUncheckedNormal)
    UpdateSummary(item, TMarkState::ms_Checked, false);
}

void TKivBaseSearchListPresenter::SelectionChanged() {
  TVirtualStringTreeEx* view = GetView();
  if (!view) return;
  std::vector<Ref<IMetaDataFormatter>> now;
  for (PVirtualNode node : view->GetSelectedNodes(false))
    if (Ref<IMetaDataFormatter> item = ItemOf(node)) now.push_back(item);
  for (const Ref<IMetaDataFormatter>& item : fCountedSelection)
    if (std::ranges::find(now, item) == now.end()) UpdateSummary(item, TMarkState::ms_Selected, false);
  for (const Ref<IMetaDataFormatter>& item : now)
    if (std::ranges::find(fCountedSelection, item) == fCountedSelection.end()) UpdateSummary(item, TMarkState::ms_Selected, true);
  fCountedSelection = std::move(now);
}

int32_t TKivBaseSearchListPresenter::GetCheckedCount() {
  return fResultSummary->NumberOfItems(TMarkState::ms_Checked);
}

void TKivBaseSearchListPresenter::SetChecked(const Ref<IMetaDataFormatter>& pItem, bool pValue) {
  PVirtualNode node = nullptr;
  if (GetView() && Mapper().TryGetValue(pItem, node)) GetView()->SetChecked(node, pValue);
}

bool TKivBaseSearchListPresenter::Checked(const Ref<IMetaDataFormatter>& pItem) {
  PVirtualNode node = nullptr;
  return GetView() && Mapper().TryGetValue(pItem, node) && node->CheckState == TCheckState::csCheckedNormal;
}

void TKivBaseSearchListPresenter::CheckAll() {
  if (TVirtualStringTreeEx* view = GetView())
    for (PVirtualNode node = view->GetFirst(); node; node = view->GetNext(node))
      if (node->CheckState != TCheckState::csCheckedNormal) view->SetChecked(node, true);
}

} // namespace kiv
