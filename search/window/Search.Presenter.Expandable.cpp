/*
 * Lets the folder rows of a result list open in place and keeps the summary's counts and sizes in
 * step with that. fExpandable is the wanted setting and fApplied the one the rows show;
 * ApplyExpandable brings them together, and InitRow sets up the check box and expansion mark of a
 * row. Opening a folder goes through NodeExpanding, which queues a work item, and its completion
 * leads to ChildrenLoaded, which adds the entries and takes the folder itself out of the summary.
 * A search's start applies a postponed setting and may add columns for the filter.
 */
#include "search/window/Search.Presenter.Expandable.h"

#include "expressions/Kiv.Expressions.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "options/Search.Options.h"
#include "options/Search.Options.Window.h"
#include "search/engine/Search.PostSearch.h"
#include "search/window/Search.UI.Options.h"
#include "search/window/Search.Window.Export.h"
#include "lib/concurrency/ThreadPool.h"

namespace kiv {

namespace {

// An item that offers no IHierarchicalObject counts as no folder, so InitRow gives it a plain
// check box.
bool ExpandableIsFolder(const Ref<IMetaDataFormatter>& pItem) {
  auto object = Query<IHierarchicalObject>(pItem);
  return object && object->GetHierarchicalObjectType() == THierarchicalObjectType::htFolder;
}

// A folder whose counts are not known may hold entries: opening it tells.
bool MayHaveEntries(const Ref<IMetaDataFormatter>& pItem) {
  const int64_t files = pItem->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Files));
  const int64_t folders = pItem->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Folders));
  // None is a marker and no amount, so it is tested before the sum: 0 files with unknown folders
  // gives true, 0 and 0 gives false.
  if (files == TPlainValue::None || folders == TPlainValue::None) return true;
  return files + folders > 0;
}

} // namespace

TExpandablePresenter::TExpandablePresenter(Ref<IPresenterManager<Ref<IHierarchicalObject>>> pPresenterManager,
                                           const TPresenterID& pPresenterID, TVirtualStringTreeEx* pView,
                                           Ref<IListViewModelProvider> pViewModelProvider)
    : TBase(std::move(pPresenterManager), pPresenterID, pView, std::move(pViewModelProvider)) {
  // Set here because SetExpandable returns early while the option is off: fExpandable starts as
  // false, so nothing else would hide the root marks.
  if (pView) pView->SetOption(toShowRoot, false);
  SetExpandable(SearchWindowGlobalOptions()->GetViewExpandable());
  // The found files as pictures: the ribbon's sizes, the toggle and Ctrl+wheel.
  SetSupportsThumbnailView(true);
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
  // Switching off with rows shown changes fExpandable alone; the difference from fApplied tells
  // SearchStarted that a change is still due.
  if (pValue || !view || view->GetRootNodeCount() == 0) ApplyExpandable();
}

void TExpandablePresenter::ApplyExpandable() {
  TVirtualStringTreeEx* view = GetView();
  if (!view) return;
  // Must be set before the loop below, since InitRow reads fApplied to decide on the expansion
  // mark.
  fApplied = fExpandable;
  if (fExpandable)
    view->OnExpanding = [this](PVirtualNode pNode) { return NodeExpanding(pNode); };
  else
    view->OnExpanding = nullptr;
  view->SetOption(toShowRoot, fExpandable);
  // Walks the top-level rows only; InitRow leaves the marks of folders that already show entries
  // as they are.
  for (PVirtualNode node = view->GetFirst(); node; node = view->GetNextSibling(node)) InitRow(node);
}

void TExpandablePresenter::SearchStarted() {
  if (!IsMainThread()) {
    // The reference keeps the presenter alive until the queued call has run.
    Ref<TExpandablePresenter> self(this);
    TMainThreadQueue::Queue([self] { self->SearchStarted(); });
    return;
  }
  TBase::SearchStarted();
  // Every search's start reaches every list: only this list's own search brings columns.
  Ref<ISearch> own = TSearchContainer::Instance()->GetSearch(GetPresenterID());
  if (own && own->GetState() == TSearchState::ssSearching && SearchWindowGlobalOptions()->GetAutoAddColumnsFromSearchFilter())
    AddColumnsFromSearchFilter();
  if (fApplied != fExpandable) ApplyExpandable();
}

TMetaDataArray TExpandablePresenter::GetDefaultAvailableMetaData() {
  TMetaDataArray columns = TBase::GetDefaultAvailableMetaData();
  for (TViewType type : {TViewType::vt_MatchReason, TViewType::vt_MD5, TViewType::vt_SHA256})
    columns.push_back(TMetaDataHelper::FromViewType(type));
  return columns;
}

void TExpandablePresenter::AddColumnsFromSearchFilter() {
  // An empty result, such as a filter that tests no column, leaves the columns untouched.
  const TMetaDataArray used = TExpressionHelper::GetUsedMetaData(fFilterSource ? fFilterSource() : GetSearchExpression());
  if (used.empty() || !GetView()) return;
  // The columns shown keep their captions and widths; the added ones come after them, wide
  // enough for their captions.
  std::vector<TListColumn> columns = GetColumns();
  // Remembered before the next call can give the list a column set, so that the exit without
  // additions knows whether to put the shown columns back.
  const bool hadSet = static_cast<bool>(GetViewTypeColumns(TMediaType::cmScreen));
  GiveSearchListColumnSet(*this);
  Ref<IViewTypeColumns> set = GetViewTypeColumns(TMediaType::cmScreen);
  if (!set) return;
  const TMetaDataArray offered = GetDefaultAvailableMetaData();
  // Ends one past the highest order among the visible columns: with orders 0, 1 and 4 the first
  // added column gets 5, the next 6.
  int32_t order = 0;
  for (const Ref<IColumn>& shown : set->GetVisibleEnumerator(TMediaType::cmScreen)->GetEnumerator())
    if (Ref<IColumnSettings> settings; shown->GetMedia()->TryGetValue(TMediaType::cmScreen, settings))
      order = std::max(order, settings->GetOrder() + 1);
  bool added = false;
  for (const TShellColumnId& column : used) {
    Ref<IColumn> entry;
    const bool known = set->TryGetValue(column, entry);
    if (!known) {
      // A column that is neither in the set nor offered by this list is skipped, even though the
      // filter tests it.
      if (std::ranges::find(offered, column) == offered.end()) continue;
      set->AddColumn(column, {});
      entry = set->GetColumn(column);
    }
    Ref<IColumnSettings> settings;
    if (!entry->GetMedia()->TryGetValue(TMediaType::cmScreen, settings) || (known && settings->GetVisible())) continue;
    // After the columns shown, in the order the filter names them.
    settings->SetOrder(order++);
    settings->SetVisible(true);
    added = true;
  }
  if (!added) {
    if (!hadSet) SetColumns(columns);
    return;
  }
  set->ResetVisibleOrder();
  SetViewTypeColumns(set);
  // The saved columns stay first and unchanged; only columns missing from them are appended. A
  // width of 60 is raised to 90, one of 120 stays.
  for (const TListColumn& column : GetColumns())
    if (std::ranges::none_of(columns, [&](const TListColumn& pShown) { return pShown.Column == column.Column; })) {
      columns.push_back(column);
      columns.back().Width = std::max(column.Width, 90);
    }
  SetColumns(columns);
}

void TExpandablePresenter::DoUpdateElement(const Ref<IHierarchicalObject>& pElement, TElementOperation pOperation) {
  if (pOperation != TElementOperation::tvoFinished || !pElement) {
    TBase::DoUpdateElement(pElement, pOperation);
    return;
  }
  if (IsUpdating()) return;
  QueueUpdate(pOperation, Ref<IMetaDataFormatter>(pElement));
}

void TExpandablePresenter::ItemFinished(const Ref<IMetaDataFormatter>& pElement) {
  PVirtualNode node = nullptr;
  Ref<ISearchResultSummary> summary = GetResultSummary();
  // An element without a row was not counted; it counts with its size when its row comes.
  if (!pElement || !summary || !Mapper().TryGetValue(pElement, node)) return;
  const int64_t size = pElement->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Size));
  // Leaves out empty files as well as sizes that are not known as a positive number.
  if (size < 1) return;
  summary->InterlockedIncrementSizeOfItems(TMarkState::ms_All, size);
  // Only the size is added, not the number of items. A checked row of 500 bytes adds 500 to both
  // totals, an unchecked or partly checked one to ms_All alone.
  if (node->CheckState == TCheckState::csCheckedNormal) summary->InterlockedIncrementSizeOfItems(TMarkState::ms_Checked, size);
  MarkStateObservable().Notify(TMarkState::ms_All, TElementOperation::tvoChanged);
}

void TExpandablePresenter::NodeAdded(PVirtualNode pNode) {
  TBase::NodeAdded(pNode);
  InitRow(pNode);
}

void TExpandablePresenter::InitRow(PVirtualNode pNode) {
  TVirtualStringTreeEx* view = GetView();
  Ref<IMetaDataFormatter> item = ItemOf(pNode);
  if (!view || !item) return;
  const bool folder = ExpandableIsFolder(item);
  view->SetCheckType(pNode, folder ? TCheckType::ctTriStateCheckBox : TCheckType::ctCheckBox);
  // Rows that show their entries already keep them.
  if (!folder || !pNode->Children.empty()) return;
  // Without a mark NodeExpanding does nothing for the row, so this also decides which folders can
  // be read.
  view->SetHasChildren(pNode, fApplied && MayHaveEntries(item));
}

// Returns true on every path, so opening is never refused; entries that must be read first arrive
// later through ChildrenLoaded, which expands the row itself.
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
    // Counted down before the cancellation test, so a discarded result does not stay pending.
    --self->fPendingFolders;
    if (!self->IsCancellationRequested()) self->ChildrenLoaded(object);
  });
  // Raised before the work is handed over, so its completion cannot count down first.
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
  // Read before the child rows come, because a three-state box can change with its children, while
  // the summary counted the folder by its earlier state.
  const bool checked = node->CheckState == TCheckState::csCheckedNormal;
  view->BeginUpdate();
  {
    TRunAtScopeEnd end{[view] { view->EndUpdate(); }};
    AddChildrenToView(parent);
  }
  // A folder without entries stays counted as itself and keeps no expansion mark.
  if (node->Children.empty()) return;
  // The folder is counted through its entries now, in number and in size.
  Ref<ISearchResultSummary> summary = GetResultSummary();
  const int64_t size = item->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Size));
  // A checked folder of 4096 bytes takes 1 item and 4096 bytes off both totals; an unchecked one
  // changes ms_All only.
  for (TMarkState state : {TMarkState::ms_All, TMarkState::ms_Checked}) {
    if (state == TMarkState::ms_Checked && !checked) continue;
    summary->InterlockedIncrementNumberOfItems(state, -1);
    if (size >= 1) summary->InterlockedIncrementSizeOfItems(state, -size);
  }
  // NodeExpanding took the mark away while reading; it has to be back before the row is expanded.
  view->SetHasChildren(node, true);
  view->SetExpanded(node, true);
  MarkStateObservable().Notify(TMarkState::ms_All, TElementOperation::tvoChanged);
}

} // namespace kiv
