/*
 * Counts the rows of a search's result list as they are added, removed, checked and selected, and
 * offers the totals to captions and exports. Rows enter through ItemAdded and NodeAdded, check
 * marks and selection arrive by the view's events, and these paths meet in UpdateSummary, which
 * changes the current summary. ClearView swaps in a fresh summary, so the totals belong to one
 * filling of the view. State changes of the search container are moved to the main thread before
 * they touch the view or the filter bar.
 */
#include "presenters/views/Kiv.Presenter.SearchList.h"
#include "presenters/lists/Kiv.UI.VirtualTreeThumbnailView.h"

#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.Localization.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "model/Kiv.RaziRovorAzidodovir.Search.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/frames/filterbar/Kiv.UI.FilterPanelManager.h"

#include <QPainter>
#include <QStyleOptionViewItem>

#include <algorithm>

namespace kiv {

namespace {

// Returns a reference to the chosen counter, so that one mapping serves both load and fetch_add,
// for counts as well as sizes. The default branch throws before anything is changed.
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

// A negative pDelta takes rows away again; UpdateSummary passes 1 or -1.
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

// Size and count are two separate loads, so while rows are still being added the text can pair a
// count with a size that is one step older. With the title "Docs", ms_Checked, ffFilesOnly and a
// count of 3 the text is "Docs: 3 files checked".
std::string TSearchResultSummary::GetSummaryText(const TSummaryFormatOptions& pOptions) {
  const int64_t size = SizeOfItems(pOptions.MarkState);
  const int32_t count = NumberOfItems(pOptions.MarkState);
  static const char* const templates[3][3] = {
      {"{0} files found", "{0} folders found", "{0} objects found"},
      {"{0} files checked", "{0} folders checked", "{0} objects checked"},
      {"{0} files selected", "{0} folders selected", "{0} objects selected"}};
  // Any mark state but the three counted ones has already thrown in SizeOfItems above, so the last
  // choice can only be ms_Selected.
  const size_t state = pOptions.MarkState == TMarkState::ms_All ? 0 : pOptions.MarkState == TMarkState::ms_Checked ? 1 : 2;
  const size_t context = pOptions.Context == TFilesFolders::ffFilesOnly     ? 0
                         : pOptions.Context == TFilesFolders::ffFoldersOnly ? 1
                                                                            : 2;
  std::string result = pOptions.Title.empty() ? std::string() : pOptions.Title + ": ";
  result += FormatPlaceholders1(templates[state][context], Format("%.0n", {static_cast<double>(count)}));
  if (pOptions.IncludeSize) result += FormatPlaceholders1(" ({0})", pOptions.SizeFormat.Format(size));
  return result;
}

// ---- TSearchViewModelProvider

TSearchViewModelProvider::TSearchViewModelProvider(const Ref<IConcurrentList<Ref<IHierarchicalObject>>>& pResultList,
                                                   std::string pTitle, Ref<ISearchResultSummary> pResultSummary)
    : TResultListViewModelProvider(pResultList, std::move(pTitle)), fResultSummary(std::move(pResultSummary)) {}

// Mark states without a counter fall back to ms_All, because NumberOfItems would throw for them.
// Without a summary the count is 0.
int64_t TSearchViewModelProvider::GetObjectCount(const Ref<IInterface>&, const TRecursionLevel& pLevel, bool& pFlag) {
  pFlag = false;
  if (!fResultSummary) return 0;
  const TMarkState state = pLevel.MarkState == TMarkState::ms_Checked || pLevel.MarkState == TMarkState::ms_Selected
                               ? pLevel.MarkState
                               : TMarkState::ms_All;
  return fResultSummary->NumberOfItems(state);
}

// Calling all rows equal leaves them without a preferred order while no sort column is set.
// GetSortKey has to give the same answer.
int32_t TSearchViewModelProvider::Compare(const Ref<IMetaDataFormatter>& pRow1, const Ref<IMetaDataFormatter>& pRow2) {
  if (GetSortColumn() == TShellColumns::Invalid()) return 0;
  return TResultListViewModelProvider::Compare(pRow1, pRow2);
}

// The counterpart of Compare: without a sort column every row gets the same default key, so keys
// and comparisons agree. A null row yields no key.
bool TSearchViewModelProvider::GetSortKey(const Ref<IMetaDataFormatter>& pRow, TRowSortKey& pKey) {
  if (GetSortColumn() == TShellColumns::Invalid()) {
    pKey = TRowSortKey{};
    return static_cast<bool>(pRow);
  }
  return TResultListViewModelProvider::GetSortKey(pRow, pKey);
}

void TSearchViewModelProvider::GetCellStyle(const Ref<IMetaDataFormatter>& pRow, const TShellColumnId& pColumn,
                                            const Ref<IHierarchicalObject>& pCurrentElement, TCustomStyleSettings& pStyle) {
  // The base styles the cell first; the bold flag is then set or cleared explicitly, so whatever
  // the base chose for it does not survive.
  TResultListViewModelProvider::GetCellStyle(pRow, pColumn, pCurrentElement, pStyle);
  if (Query<IFileGroup>(pRow))
    pStyle.FontStyle.Include(TFontStyle::fsBold);
  else
    pStyle.FontStyle.Exclude(TFontStyle::fsBold);
}

// The base class is named explicitly: an unqualified GetTitle would reach the override below,
// which calls GetSubTitle again and would never return.
std::string TSearchViewModelProvider::GetSubTitle(TMarkState) { return TResultListViewModelProvider::GetTitle(TMarkState::ms_UnSpecified); }

// Builds the title in steps: the plain caption, then the summary text with that caption in front
// when a mark state is given, then the number of failed objects, and the search paths on a second
// line. If the search can no longer be found, the text ends with the sentence saying so.
std::string TSearchViewModelProvider::GetTitle(TMarkState pMarkState) {
  std::string title = GetSubTitle(TMarkState::ms_UnSpecified);
  if (pMarkState != TMarkState::ms_UnSpecified && fResultSummary)
    title = fResultSummary->GetSummaryText(TSummaryFormatOptions::Create(
        pMarkState, TFilesFolders::ffFilesAndFolders, true, TKIVVedoZaredGlobalOptions::Instance()->GetSizeFormat(), title));
  // The summary carries the presenter's id, and that id is the key under which the container finds
  // the search.
  Ref<ISearch> search = fResultSummary ? TSearchContainer::Instance()->GetSearch(fResultSummary->GetSearchID()) : nullptr;
  if (!search)
    return title + " " +
           TLocalization::Translate("The search could not be processed. Please ensure that the search has been completed "
                                    "before starting the export.");
  Ref<THierarchicalObjectList> errors = search->GetScanErrors();
  if (errors && errors->GetCount() > 0)
    title += ", " + FormatPlaceholders1(TLocalization::Translate("{0} objects could not be processed"),
                                        std::to_string(errors->GetCount()));
  return title + "\n" + TLocalization::Translate("Search path(s):") + " " +
         JoinQuoted(search->GetSearchPaths(), ", ", "\"");
}

// ---- TKivBaseSearchListPresenter

Ref<IViewModelProvider> TKivBaseSearchListPresenter::GetViewModelProvider() {
  // The provider holds on to the summary of this moment. After a later ClearView the presenter
  // counts in a new one, and this provider still reads the former.
  auto provider = Make<TSearchViewModelProvider>(GetResultList(), GetTitle(), fResultSummary);
  if (Ref<IListViewModelProvider> sorted = GetExportViewModelProvider())
    provider->SetSorting(sorted->GetSortColumn(), sorted->GetSortDirection());
  return Ref<IViewModelProvider>(provider);
}

TKivBaseSearchListPresenter::TKivBaseSearchListPresenter(Ref<IPresenterManager<Ref<IHierarchicalObject>>> pPresenterManager,
                                                         const TPresenterID& pPresenterID, TVirtualStringTreeEx* pView,
                                                         Ref<IListViewModelProvider> pViewModelProvider)
    : TBase(std::move(pPresenterManager), pPresenterID, pView, std::move(pViewModelProvider)) {
  // Created before the event handlers are attached, because they count into it without testing for
  // null. A derived class's CreateResultSummary is not reached from this constructor, only from
  // later calls such as the one in ClearView.
  fResultSummary = CreateResultSummary();
  pView->OnDrawText = [this](QPainter* pPainter, PVirtualNode pNode, int pColumn, const QRect& pTextRect,
                             const QStyleOptionViewItem& pOption) { return DrawText(pPainter, pNode, pColumn, pTextRect, pOption); };
  pView->SetOption(toCheckSupport, true);
  // This also switches on the memory of check marks: UpdateSummary fills fCheckstateCache only
  // when the filter panel is supported.
  SetSupportsFilterPanel(true);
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
  fStateCookie = SubscribeToSearchState([self] { self->SearchStarted(); }, [self] { self->SearchStopped(); });
}

// ssInitializing calls neither function, and each state other than ssSearching counts as stopped.
// The sender is not handed on, so the functions learn that a state changed but not of which
// search.
uint64_t SubscribeToSearchState(std::function<void()> pStarted, std::function<void()> pStopped) {
  return TSearchContainer::Instance()->GetOnStateChanged().Add(
      [pStarted = std::move(pStarted), pStopped = std::move(pStopped)](const Ref<IInterface>&, TSearchState pState) {
        if (pState == TSearchState::ssSearching)
          pStarted();
        else if (pState != TSearchState::ssInitializing)
          pStopped();
      });
}

void TKivBaseSearchListPresenter::Dispose() {
  // The cookie is exchanged for 0 before the removal, so a second Dispose does not remove the
  // handler again.
  if (fStateCookie) TSearchContainer::Instance()->GetOnStateChanged().Remove(std::exchange(fStateCookie, 0));
  fCountedSelection.clear();
  // The drawing handler captured a bare pointer to the presenter, so it must not stay in the view
  // once the presenter is gone.
  if (TVirtualStringTreeEx* view = GetView()) view->OnDrawText = nullptr;
  fHighlightProvider = nullptr;
  TBase::Dispose();
}

// Called on another thread, it queues a call of itself and returns; the reference in the lambda
// keeps the presenter alive until the main thread gets there.
void TKivBaseSearchListPresenter::SearchStarted() {
  if (!IsMainThread()) {
    Ref<TKivBaseSearchListPresenter> self(this);
    TMainThreadQueue::Queue([self] { self->SearchStarted(); });
    return;
  }
  if (TFilterPanelManager* bar = GetFilterPanelManager()) bar->ClearUserInput();
}

void TKivBaseSearchListPresenter::InvokeCommandOnSelected(const TShellCommand& pCommand) {
  if (GetSelectedCount() == 0 || !TReadOnlyMode::Permits(pCommand)) return;
  const bool copies = pCommand.fCommand == TShellAction::saCopy || pCommand.fCommand == TShellAction::saCut;
  // The limit is inclusive: 10000 selected rows are still copied, 10001 are refused. Other
  // commands are not limited.
  if (copies && GetSelectedCount() > MaxCopiedRows) {
    TDialog::Show(FormatPlaceholders1(TLocalization::Translate("More than {0} objects are selected. Please select fewer objects "
                                                               "to copy or cut them."),
                                      Format("%.0n", {static_cast<double>(MaxCopiedRows)})),
                  TKivDialogType::dtInformation, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
    return;
  }
  TBase::InvokeCommandOnSelected(pCommand);
}

// The tests come before the thread check and the queued call runs the whole method again, so they
// are repeated on the main thread. A presenter cancelled in between therefore does not sort.
void TKivBaseSearchListPresenter::SearchStopped() {
  if (!GetResultList() || IsCancellationRequested()) return;
  if (!IsMainThread()) {
    Ref<TKivBaseSearchListPresenter> self(this);
    TMainThreadQueue::Queue([self] { self->SearchStopped(); });
    return;
  }
  // A negative sort column means that no column is sorted, and the rows keep the order in which
  // they came.
  if (GetView() && GetView()->GetSortColumn() >= 0) ReSort();
}

void TKivBaseSearchListPresenter::SetHighlighting(THighlight pValue) {
  if (pValue == fHighlighting) return;
  fHighlighting = pValue;
  // The provider is dropped only when highlighting is off; otherwise DrawText creates it when the
  // next cell with an expression is painted. The tiles are a view of their own and have to be told
  // separately.
  if (pValue == THighlight::hlNone) fHighlightProvider = nullptr;
  if (TVirtualStringTreeEx* view = GetView()) view->viewport()->update();
  if (TVirtualThumbnailView* tiles = GetThumbnailView()) tiles->SetHighlighting(pValue);
}

Ref<IExpression> TKivBaseSearchListPresenter::GetSearchExpression() {
  // The presenter's id is used twice: to find the search, and then to pick this list's expression
  // from those the search holds.
  Ref<ISearch> search = TSearchContainer::Instance()->GetSearch(GetPresenterID());
  Ref<TSearchExpressions> expressions = search ? search->GetSearchExpressions() : nullptr;
  Ref<IExpression> expression;
  if (!expressions || !expressions->TryGetValue(GetPresenterID(), expression)) return nullptr;
  return expression;
}

// Runs for each painted cell, so the provider is created once and then only given the current
// expression, which can differ after a new search. Without highlighting, expression or row it
// returns false before anything has been painted.
bool TKivBaseSearchListPresenter::DrawText(QPainter* pPainter, PVirtualNode pNode, int pColumn, const QRect& pTextRect,
                                           const QStyleOptionViewItem& pOption) {
  // The negative test has to come first: cast to size_t, a column of -1 would become a huge
  // number.
  if (pColumn < 0 || static_cast<size_t>(pColumn) >= GetColumns().size()) return false;
  if (fHighlighting == THighlight::hlNone) {
    fHighlightProvider = nullptr;
    return false;
  }
  Ref<IExpression> expression = GetSearchExpression();
  Ref<IMetaDataFormatter> item = ItemOf(pNode);
  if (!expression || !item) return false;
  if (!fHighlightProvider)
    fHighlightProvider = Ref<IHighlightProvider>(Make<THighlightingProvider>(expression));
  else
    fHighlightProvider->SetExpression(expression);
  // The order matters: the font is set before the painter is used, the marks are painted next, and
  // the text goes on top so that they do not cover it.
  pPainter->setFont(pOption.font);
  fHighlightProvider->DrawHighlighted(item, GetColumns()[static_cast<size_t>(pColumn)].Column, *pPainter, pTextRect);
  const bool selected = pOption.state.testFlag(QStyle::State_Selected);
  pPainter->setPen(pOption.palette.color(selected ? QPalette::HighlightedText : QPalette::Text));
  pPainter->drawText(pTextRect, static_cast<int>(pOption.displayAlignment),
                     pOption.fontMetrics.elidedText(pOption.text, pOption.textElideMode, pTextRect.width()));
  return true;
}

Ref<ISearchResultSummary> TKivBaseSearchListPresenter::CreateResultSummary() {
  return Ref<ISearchResultSummary>(Make<TSearchResultSummary>(GetPresenterID()));
}

void TKivBaseSearchListPresenter::SetResultList(const Ref<TResultList>& pResultList) {
  // Leaving early for the same list keeps the check marks remembered so far.
  if (TGenerics::IsSameObject(pResultList, GetResultList())) return;
  // Both the start state and the emptied cache must be in place before the base takes the list,
  // because its rebuild adds rows and NodeAdded reads them. Marks of the former list would
  // otherwise be looked up for the new rows.
  fAutoCheck = TKIVVedoZaredGlobalOptions::Instance()->GetAutoCheckResults();
  fCheckstateCache.clear();
  TBase::SetResultList(pResultList);
}

void TKivBaseSearchListPresenter::ClearView() {
  // Whatever is still counted while the base clears goes to the old summary, which is then
  // replaced. fCheckstateCache is left alone on purpose: NodeAdded restores the marks from it when
  // the rows return.
  TBase::ClearView();
  // The counters are rebuilt while the rows are added again.
  fCountedSelection.clear();
  fResultSummary = CreateResultSummary();
  SummaryChanged();
}

// Decides the first check mark of a new row: a top-level row follows fAutoCheck, a child follows
// its parent, and a remembered mark overrules both. With fAutoCheck on, a row the user unchecked
// before the filter bar hid it has a cached false and comes back unchecked.
void TKivBaseSearchListPresenter::NodeAdded(PVirtualNode pNode) {
  TVirtualStringTreeEx* view = GetView();
  view->SetCheckType(pNode, TCheckType::ctCheckBox);
  const bool topLevel = pNode->Parent == view->RootNode();
  bool checked = topLevel ? fAutoCheck : pNode->Parent->CheckState == TCheckState::csCheckedNormal;
  if (Ref<IMetaDataFormatter> item = ItemOf(pNode)) {
    auto cached = fCheckstateCache.find(item.Get());
    if (cached != fCheckstateCache.end()) checked = cached->second.second;
  }
  if (checked) {
    // The state is written straight to the node instead of through the view's SetChecked, so the
    // row has to be counted here by hand.
    pNode->CheckState = TCheckState::csCheckedNormal;
    ResultListChecked(pNode);
  }
}

void TKivBaseSearchListPresenter::ItemAdded(const Ref<IMetaDataFormatter>& pItem) {
  // A row that is already shown must not be counted twice. The second test, after the base call,
  // leaves out an item for which the base made no row.
  if (Mapper().ContainsKey(pItem)) return;
  TBase::ItemAdded(pItem);
  if (Mapper().ContainsKey(pItem)) UpdateSummary(pItem, TMarkState::ms_All, true);
}

// Takes the row out of each counter it stands in, and does so before the base call, while the node
// and its check state can still be read. An item without a row changes nothing, so a repeated
// report of a removal does no harm.
void TKivBaseSearchListPresenter::ItemRemoved(const Ref<IMetaDataFormatter>& pItem) {
  PVirtualNode node = nullptr;
  if (!Mapper().TryGetValue(pItem, node)) return;
  UpdateSummary(pItem, TMarkState::ms_All, false);
  // Rows with children are left out here because ResultListChecked does not count them either.
  if (node->CheckState == TCheckState::csCheckedNormal && node->Children.empty())
    UpdateSummary(pItem, TMarkState::ms_Checked, false);
  // The counted set decides, not the view's present selection. As the entry is erased, a later
  // SelectionChanged cannot subtract the row a second time.
  if (fCountedSelection.erase(SelectionKey(pItem)) > 0) UpdateSummary(pItem, TMarkState::ms_Selected, false);
  // This must follow the ms_Checked update above, which writes a new cache entry for the row.
  fCheckstateCache.erase(pItem.Get());
  TBase::ItemRemoved(pItem);
}

void TKivBaseSearchListPresenter::SummaryChanged() {
  // The first change queues one notification and later ones return here until it has run: 500 rows
  // added in one burst lead to a single call of the observers.
  if (fSummaryChangeQueued.exchange(true)) return;
  Ref<TKivBaseSearchListPresenter> self(this);
  TMainThreadQueue::Queue([self] {
    // The flag is cleared before the observers are told, so that a change made during the
    // notification queues a new one instead of being lost.
    self->fSummaryChangeQueued = false;
    if (!self->IsCancellationRequested()) self->MarkStateObservable().Notify(TMarkState::ms_All, TElementOperation::tvoChanged);
  });
}

// The one place where rows enter or leave the counters. A row of 2048 bytes changes the count by 1
// and the size by 2048, both negative when it leaves; a row of unknown size changes only the
// count.
void TKivBaseSearchListPresenter::UpdateSummary(const Ref<IMetaDataFormatter>& pItem, TMarkState pMarkState, bool pIncrement) {
  if (pMarkState == TMarkState::ms_All) SummaryChanged();
  // The entry holds a reference beside the raw pointer used as key, so the row lives as long as
  // the entry and its address cannot be taken over by another row.
  if (pMarkState == TMarkState::ms_Checked && GetSupportsFilterPanel()) fCheckstateCache[pItem.Get()] = {pItem, pIncrement};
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
  // Only the two normal states are counted. A change to a disabled state matches neither branch,
  // so a caller that locks a row has to uncheck it first.
  if (pNode->CheckState == TCheckState::csCheckedNormal)
    UpdateSummary(item, TMarkState::ms_Checked, true);
  else if (pNode->CheckState == TCheckState::csUncheckedNormal)
    UpdateSummary(item, TMarkState::ms_Checked, false);
}

// Compares the new selection with the one counted last. From rows A and B to B and C, A is
// subtracted, C is added and B is left untouched.
void TKivBaseSearchListPresenter::SelectionChanged() {
  TVirtualStringTreeEx* view = GetView();
  if (!view) return;
  TCountedSelection now;
  for (PVirtualNode node : view->GetSelectedNodes(false))
    if (Ref<IMetaDataFormatter> item = ItemOf(node)) now.emplace(SelectionKey(item), item);
  for (const auto& [identity, item] : fCountedSelection)
    if (!now.contains(identity)) UpdateSummary(item, TMarkState::ms_Selected, false);
  for (const auto& [identity, item] : now)
    if (!fCountedSelection.contains(identity)) UpdateSummary(item, TMarkState::ms_Selected, true);
  // The set keeps references, so a row that has left the view in the meantime can still be asked
  // for its size when it is subtracted.
  fCountedSelection = std::move(now);
}

int32_t TKivBaseSearchListPresenter::GetCheckedCount() {
  return fResultSummary->NumberOfItems(TMarkState::ms_Checked);
}

// An item without a row is ignored. The change goes through the view, unlike in NodeAdded, which
// writes the node's state itself.
void TKivBaseSearchListPresenter::SetChecked(const Ref<IMetaDataFormatter>& pItem, bool pValue) {
  PVirtualNode node = nullptr;
  if (GetView() && Mapper().TryGetValue(pItem, node)) GetView()->SetChecked(node, pValue);
}

// A checked but disabled box is a state of its own and is reported as not checked, as is an item
// without a row.
bool TKivBaseSearchListPresenter::Checked(const Ref<IMetaDataFormatter>& pItem) {
  PVirtualNode node = nullptr;
  return GetView() && Mapper().TryGetValue(pItem, node) && node->CheckState == TCheckState::csCheckedNormal;
}

namespace {

// A missing result, or any value other than Match, counts as no match, so a row on which the
// expression is undecided stays as it is.
bool MatchesRow(const Ref<IExpression>& pExpression, const Ref<IMetaDataFormatter>& pItem) {
  Ref<IMatchResult> match = pExpression->Matches(*pItem);
  return match && match->Value() == TMatchResultValue::Match;
}

} // namespace

int32_t TKivBaseSearchListPresenter::LockAllMatching(const Ref<IExpression>& pExpression, TMarkState pMarkState, bool pLock) {
  TVirtualStringTreeEx* view = GetView();
  // Nothing is locked while an update bracket of the view is already open; the result is then 0.
  if (!view || !pExpression || !GetResultList() || view->UpdateCount() > 0) return 0;
  int32_t changed = 0;
  view->BeginUpdate();
  TRunAtScopeEnd end{[&] { view->EndUpdate(); }};
  IterateItems(
      [&](const Ref<IMetaDataFormatter>& pItem, bool&) {
        PVirtualNode node = nullptr;
        if (!Mapper().TryGetValue(pItem, node) || !MatchesRow(pExpression, pItem)) return;
        const TCheckState before = node->CheckState;
        // Unchecking comes first so that a checked row passes through the normal unchecked state,
        // where ResultListChecked takes it out of the counter; the disabled state is not counted
        // there.
        SetChecked(pItem, false);
        view->SetCheckState(node, pLock ? TCheckState::csUncheckedDisabled : TCheckState::csUncheckedNormal);
        // Compared with the state before both steps: a checked row counts as changed even when it
        // is only unlocked, a row that already had the final state does not.
        if (node->CheckState != before) ++changed;
      },
      pMarkState, TNodeKind::nkLeaves);
  return changed;
}

int32_t TKivBaseSearchListPresenter::CheckAllMatching(const Ref<IExpression>& pExpression, TMarkState pMarkState, bool pUncheck) {
  TVirtualStringTreeEx* view = GetView();
  if (!view || !pExpression) return 0;
  const int32_t before = fResultSummary ? fResultSummary->NumberOfItems(TMarkState::ms_Checked) : 0;
  view->BeginUpdate();
  {
    TRunAtScopeEnd end{[&] {
      view->EndUpdate();
      MarkStateObservable().Notify(TMarkState::ms_All, TElementOperation::tvoChanged);
    }};
    IterateItems(
        [&](const Ref<IMetaDataFormatter>& pItem, bool&) {
          PVirtualNode node = nullptr;
          // Passes over rows that are already as wanted: when checking, the checked ones; when
          // unchecking, the unchecked ones. The expression is then evaluated only for rows that
          // could change.
          if (!Mapper().TryGetValue(pItem, node) || view->Checked(node) != pUncheck) return;
          if (node->CheckState == TCheckState::csUncheckedDisabled || node->CheckState == TCheckState::csCheckedDisabled) return;
          if (MatchesRow(pExpression, pItem)) SetChecked(pItem, !pUncheck);
        },
        pMarkState, TNodeKind::nkLeaves);
  }
  // Read after the inner block, whose end has closed the update bracket and told the observers.
  // The result is the distance without a sign: 5 checked rows before and 2 after give 3.
  const int32_t after = fResultSummary ? fResultSummary->NumberOfItems(TMarkState::ms_Checked) : 0;
  return after > before ? after - before : before - after;
}

int32_t TKivBaseSearchListPresenter::RemoveMatchingItems(const Ref<IExpression>& pExpression, TMarkState pMarkState) {
  TVirtualStringTreeEx* view = GetView();
  if (!view || !pExpression) return 0;
  // The rows are collected first and removed afterwards, so the iteration does not walk over rows
  // that are disappearing. The references also keep the objects behind the raw pointers in gone
  // alive.
  std::vector<Ref<IMetaDataFormatter>> matching;
  IterateItems(
      [&](const Ref<IMetaDataFormatter>& pItem, bool&) {
        if (!Query<IFileGroup>(pItem) && MatchesRow(pExpression, pItem)) matching.push_back(pItem);
      },
      pMarkState, TNodeKind::nkLeaves);
  if (matching.empty()) return 0;
  Ref<TResultList> list = GetResultList();
  view->BeginUpdate();
  {
    TRunAtScopeEnd end{[&] {
      view->EndUpdate();
      MarkStateObservable().Notify(TMarkState::ms_All, TElementOperation::tvoChanged);
    }};
    std::unordered_set<const IHierarchicalObject*> gone;
    for (const Ref<IMetaDataFormatter>& item : matching) {
      ItemRemoved(item);
      if (Ref<IHierarchicalObject> object = Query<IHierarchicalObject>(item)) gone.insert(object.Get());
    }
    // One pass from the end (a running search only appends); the list's own reports of the
    // removals find no rows any more.
    if (list) {
      const std::vector<Ref<IHierarchicalObject>> objects = list->ToArray();
      // Going backwards keeps the lower indexes valid: to remove 1 and 3 of five objects, 3 is
      // deleted first and 1 still names the same object. Forwards, the object at 3 would have
      // moved to 2.
      for (size_t i = objects.size(); i-- > 0;)
        if (gone.count(objects[i].Get())) list->Delete(static_cast<int32_t>(i));
    }
  }
  return static_cast<int32_t>(matching.size());
}

void TKivBaseSearchListPresenter::CheckAll() {
  if (TVirtualStringTreeEx* view = GetView())
    for (PVirtualNode node = view->GetFirst(); node; node = view->GetNext(node))
      if (node->CheckState != TCheckState::csCheckedNormal) view->SetChecked(node, true);
}

} // namespace kiv
