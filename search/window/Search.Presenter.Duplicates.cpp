/*
 * Shows the duplicate search's results as a two-level tree, groups at the top and their files
 * below, and carries out what can be done with them: checking by rule, comparing byte by byte and
 * replacing files by links. Items reach the tree through ItemAdded and ItemChanged and leave it
 * through RemoveItem and ItemRemoved, which also dissolve a group left with a single file. Checks
 * made in the view pass through its OnChecking and OnChecked handlers, which keep the summary
 * right and, with the option, one file per group unchecked. DeduplicateFiles gathers the files,
 * runs one TDeduplication at a time and hands its result to DeduplicationFinished, which removes
 * the replaced files and shows the summary.
 */
#include "search/window/Search.Presenter.Duplicates.h"

#include "shell/namespace/Corvanel.h"
#include "lib/core/Kiv.ByteStreams.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/io/Kiv.PathUtils.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "search/engine/Search.Duplicates.h"
#include "options/Search.Options.h"
#include "search/engine/Search.Results.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.Application.h"
#include "fileops/engine/Kiv.FileOperations.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "search/window/Kiv.UI.FileOperationSummary.h"
#include "options/Vastmere.ToolForms.h"

#include <QPointer>

namespace kiv {

namespace {

TShellColumnId DuplicatesListCol(TViewType pType) { return TMetaDataHelper::FromViewType(pType); }

// Pressed counts as checked because the box is in that state while the mouse button is held down
// on it. A mixed group is not checked.
bool IsChecked(PVirtualNode pNode) {
  return pNode->CheckState == TCheckState::csCheckedNormal || pNode->CheckState == TCheckState::csCheckedPressed;
}

// Reduces a 64-bit difference to -1, 0 or 1, since narrowing it to int could change its sign.
int Sign(int64_t pValue) { return pValue < 0 ? -1 : pValue > 0 ? 1 : 0; }

// Date first, then the name in natural order with the result negated, then the last access.
int CompareByDate(const Ref<IMetaDataFormatter>& pLeft, const Ref<IMetaDataFormatter>& pRight, TViewType pDate) {
  // The dates are compared as unsigned values and not subtracted, so that no difference can
  // overflow.
  const auto left = static_cast<uint64_t>(pLeft->GetPlainValue(DuplicatesListCol(pDate)));
  const auto right = static_cast<uint64_t>(pRight->GetPlainValue(DuplicatesListCol(pDate)));
  if (left != right) return left < right ? -1 : 1;
  // The negation makes the name that sorts first count as the newer file: with equal dates, "a2"
  // against "a10" gives 1.
  return -Sign(CompareStrLogical(pLeft->GetFormattedString(DuplicatesListCol(TViewType::vt_Name)), pRight->GetFormattedString(DuplicatesListCol(TViewType::vt_Name))));
}

// Read anew on each call, so a changed option applies to the next check.
bool EnsureOneOption() { return TFileSearchOptions::Instance()->GetEnsureOneUncheckedDuplicate(); }

// "/a/b/" becomes "/a/b", while the root "/" stays as it is.
std::string WithoutTrailingDelimiter(const std::string& pPath) {
  return pPath.size() > 1 && pPath.back() == '/' ? pPath.substr(0, pPath.size() - 1) : pPath;
}

} // namespace

// ---- TDuplicatesSearchViewModelProvider -------------------------------------------------------

TDuplicatesSearchViewModelProvider::TDuplicatesSearchViewModelProvider(TListSource pGroups, std::string pTitle,
                                                                       Ref<ISearchResultSummary> pResultSummary)
    : TSearchViewModelProvider(pGroups ? pGroups() : nullptr, std::move(pTitle), std::move(pResultSummary)),
      fGroups(std::move(pGroups)) {}

// A group's number is its position in the result list, counted from 0. A row whose parent is not a
// file group has none and gives -1; so does a group that is not in the list.
int32_t TDuplicatesSearchViewModelProvider::GetGroupID(const Ref<IMetaDataFormatter>& pRow) {
  Ref<IHierarchicalObject> group;
  if (auto child = Query<IChild<Ref<IHierarchicalObject>>>(pRow)) group = child->GetParent();
  if (!group || !Query<IFileGroup>(group)) return -1;
  Ref<IConcurrentList<Ref<IHierarchicalObject>>> list = fGroups ? fGroups() : nullptr;
  if (!list) return -1;
  // Guards fGroupIDs and fNumberedList, which have to change together.
  std::lock_guard<std::mutex> lock(fLock);
  // Numbers made for another list object are not used, even when the group is found among them.
  auto found = fNumberedList == list.Get() ? fGroupIDs.find(group.Get()) : fGroupIDs.end();
  if (found != fGroupIDs.end()) return found->second;
  // A miss renumbers the whole list, so the walk is made once and not for each cell. With A and B
  // numbered 0 and 1, asking for a newly added C numbers all three again. Until the next miss a
  // group keeps its number, even when one before it has been removed.
  fGroupIDs.clear();
  fNumberedList = list.Get();
  int32_t number = 0;
  for (const Ref<IHierarchicalObject>& item : list->ToArray()) fGroupIDs[item.Get()] = number++;
  found = fGroupIDs.find(group.Get());
  return found == fGroupIDs.end() ? -1 : found->second;
}

std::string TDuplicatesSearchViewModelProvider::GetCellText(const Ref<IMetaDataFormatter>& pRow, const TShellColumnId& pColumn,
                                                            const Ref<IHierarchicalObject>& pCurrentElement,
                                                            const TSizeFormat& pSizeFormat) {
  if (pColumn == DuplicatesListCol(TViewType::vt_GroupID)) {
    const int32_t id = GetGroupID(pRow);
    // A row without a group shows an empty cell and not "-1".
    return id < 0 ? std::string() : std::to_string(id);
  }
  return TSearchViewModelProvider::GetCellText(pRow, pColumn, pCurrentElement, pSizeFormat);
}

// ---- TDuplicateSearchPresenter ----------------------------------------------------------------

TDuplicateSearchPresenter::TDuplicateSearchPresenter(Ref<IPresenterManager<Ref<IHierarchicalObject>>> pPresenterManager,
                                                     const TPresenterID& pPresenterID, TVirtualStringTreeEx* pView)
    : TBase(std::move(pPresenterManager), pPresenterID, pView,
            Make<TDuplicatesSearchViewModelProvider>(nullptr, TPresenterIDHelper::GetCaption(pPresenterID), nullptr)) {
  // The shown rows number the groups of the list the presenter holds at the time.
  if (auto* provider = dynamic_cast<TDuplicatesSearchViewModelProvider*>(GetListViewModelProvider().Get())) provider->SetGroups([this] { return GetResultList(); });
  SetHighlightFirstLevelNodes(true);
  // Lets a group's box follow its files and passes a check of the group down to them; the handlers
  // below count on both.
  pView->SetOption(toAutoTristateTracking, true);
  pView->SetOption(toShowRoot, true);
  // The handler set before is kept and asked first. When it refuses, nothing is noted and the
  // check does not take place.
  auto checking = pView->OnChecking;
  pView->OnChecking = [this, checking](PVirtualNode pNode, TCheckState& pState) {
    if (checking && !checking(pNode, pState)) return false;
    // The files' states are noted before the group's new state spreads to them; OnChecked needs
    // them to tell which files really changed.
    fChildStates.clear();
    if (IsGroupNode(pNode))
      for (PVirtualNode child : pNode->Children) fChildStates[child] = IsChecked(child);
    ResultListChecking(pNode, pState);
    return true;
  };
  auto checked = pView->OnChecked;
  pView->OnChecked = [this, checked](PVirtualNode pNode) {
    // The group's files changed with it, without events of their own: they are counted here.
    if (IsGroupNode(pNode))
      for (PVirtualNode child : pNode->Children) {
        // Only files whose state differs from the noted one are counted. Checking a group of three
        // in which one file was checked adds two to the summary, not three.
        auto before = fChildStates.find(child);
        if (before == fChildStates.end() || before->second == IsChecked(child)) continue;
        if (Ref<IMetaDataFormatter> item = ItemOf(child)) UpdateSummary(item, TMarkState::ms_Checked, IsChecked(child));
      }
    // The map holds node pointers, which must not outlive this one check.
    fChildStates.clear();
    if (checked) checked(pNode);
  };
}

// Makes a provider of its own for the list held now. The list is captured by value, so the
// provider keeps that list even when the presenter later gets another, unlike the one set up in
// the constructor, which asks for the current list each time.
Ref<IViewModelProvider> TDuplicateSearchPresenter::GetViewModelProvider() {
  Ref<TResultList> list = GetResultList();
  auto provider = Make<TDuplicatesSearchViewModelProvider>([list] { return list; }, GetTitle(), GetResultSummary());
  if (Ref<IListViewModelProvider> sorted = GetExportViewModelProvider())
    provider->SetSorting(sorted->GetSortColumn(), sorted->GetSortDirection());
  return Ref<IViewModelProvider>(provider);
}

// The order of the tests matters: null and the root are ruled out before the parent is read. A
// group is a row directly below the root whose item is an IFileGroup.
bool TDuplicateSearchPresenter::IsGroupNode(PVirtualNode pNode) {
  TVirtualStringTreeEx* view = GetView();
  return view && pNode && pNode != view->RootNode() && pNode->Parent == view->RootNode() && Query<IFileGroup>(ItemOf(pNode));
}

// Returns a copy in the order of the view, so a caller can go on walking it while the tree's own
// child lists change.
std::vector<PVirtualNode> TDuplicateSearchPresenter::GroupNodes() {
  std::vector<PVirtualNode> groups;
  if (TVirtualStringTreeEx* view = GetView())
    for (PVirtualNode node : view->RootNode()->Children)
      if (IsGroupNode(node)) groups.push_back(node);
  return groups;
}

void TDuplicateSearchPresenter::NodeAdded(PVirtualNode pNode) {
  TVirtualStringTreeEx* view = GetView();
  if (!IsGroupNode(pNode)) {
    TBase::NodeAdded(pNode);
    // The hashing threads deliver a group's files in any order; unsorted, the list shows them by
    // path, so that "first" and "last" (and the file kept unchecked) are the same for the same
    // tree.
    if (view && view->GetSortColumn() < 0 && IsGroupNode(pNode->Parent)) PlaceByPath(pNode);
    return;
  }
  // A group gets three states since its files can be partly checked. It does not pass through
  // TBase::NodeAdded.
  view->SetCheckType(pNode, TCheckType::ctTriStateCheckBox);
}

// Expects the siblings to be in path order already and puts the one new row in its place. With
// /d/1 and /d/3 there, /d/2 stops at /d/3 and is moved before it.
void TDuplicateSearchPresenter::PlaceByPath(PVirtualNode pNode) {
  auto pathOf = [this](PVirtualNode pFile) {
    Ref<IHierarchicalObject> object = Query<IHierarchicalObject>(ItemOf(pFile));
    return object ? object->GetFullPath() : std::string();
  };
  const std::string path = pathOf(pNode);
  for (PVirtualNode sibling : pNode->Parent->Children) {
    if (sibling == pNode) continue;
    const std::string other = pathOf(sibling);
    const int order = CompareStrLogical(path, other);
    // Paths that are equal in natural order are decided by their bytes, so the order does not
    // depend on which file came first.
    if (order < 0 || (order == 0 && path < other)) {
      // No move is made when the row already stands directly before that sibling. The return has
      // to follow at once, because moving changes the list this loop walks.
      if (pNode->Index + 1 != sibling->Index) GetView()->MoveTo(pNode, sibling, false);
      return;
    }
  }
  // No sibling sorts after the path, so the row belongs at the end.
  if (pNode != pNode->Parent->Children.back()) GetView()->MoveTo(pNode, pNode->Parent->Children.back(), true);
}

void TDuplicateSearchPresenter::ItemAdded(const Ref<IMetaDataFormatter>& pItem) {
  if (!pItem) return;
  if (!Query<IFileGroup>(pItem)) {
    TBase::ItemAdded(pItem);
    return;
  }
  TBase::ItemAdded(pItem);
  PVirtualNode groupNode = nullptr;
  // The files are shown below the group's row, so without that row they are not added.
  if (!Mapper().TryGetValue(pItem, groupNode)) return;
  if (auto parent = Query<IHierarchicalParent>(pItem))
    for (const Ref<IHierarchicalObject>& file : parent->GetChildren()) TBase::ItemAdded(Ref<IMetaDataFormatter>(file));
  GetView()->SetExpanded(groupNode, true);
  // New groups start with their files checked when results are checked at once; one stays
  // unchecked with the option.
  if (TKIVVedoZaredGlobalOptions::Instance()->GetAutoCheckResults() && groupNode->Children.size() > 1) {
    // Reached only with two files or more. The check spreads to the files first, then one is taken
    // back: a group of three ends with two checked.
    GetView()->SetCheckState(groupNode, TCheckState::csCheckedNormal);
    if (EnsureOneOption()) EnsureOneUncheckedInGroup(groupNode);
  }
}

void TDuplicateSearchPresenter::ItemChanged(const Ref<IMetaDataFormatter>& pItem) {
  if (!IsMainThread()) {
    // The reference keeps the presenter alive until the queued call has run on the main thread.
    Ref<TDuplicateSearchPresenter> self(this);
    TMainThreadQueue::Queue([self, pItem] { self->ItemChanged(pItem); });
    return;
  }
  if (!pItem || !GetView()) return;
  // A file that joined a shown group becomes one of its rows.
  Ref<IHierarchicalObject> group;
  if (auto child = Query<IChild<Ref<IHierarchicalObject>>>(pItem)) group = child->GetParent();
  PVirtualNode node = nullptr;
  if (!Mapper().TryGetValue(pItem, node) && group && Mapper().ContainsKey(Ref<IMetaDataFormatter>(group)))
    TBase::ItemAdded(pItem);
  if (group) {
    // The group's cached values may date from before the file's change; they are dropped so that
    // the repainted row reads them again.
    if (Ref<IMetaDataCache> cache = QueryObject<IMetaDataCache>(group)) cache->Clear();
    PVirtualNode groupNode = nullptr;
    if (Mapper().TryGetValue(Ref<IMetaDataFormatter>(group), groupNode)) GetView()->InvalidateNode(groupNode);
  }
  TBase::ItemChanged(pItem);
}

// Only files are counted; otherwise a checked group of three would count as four.
void TDuplicateSearchPresenter::UpdateSummary(const Ref<IMetaDataFormatter>& pItem, TMarkState pMarkState, bool pIncrement) {
  if (!Query<IFileGroup>(pItem)) TBase::UpdateSummary(pItem, pMarkState, pIncrement);
}

// Removes one row. For a file, the group is then looked at too; for a group item, the local group
// stays null and nothing further happens.
void TDuplicateSearchPresenter::ItemRemoved(const Ref<IMetaDataFormatter>& pItem) {
  PVirtualNode node = nullptr;
  if (!Mapper().TryGetValue(pItem, node)) return;
  Ref<IHierarchicalObject> group;
  if (!Query<IFileGroup>(pItem))
    if (auto child = Query<IChild<Ref<IHierarchicalObject>>>(pItem)) group = child->GetParent();
  // Read before the base class removes the row, since the node must not be used after that.
  PVirtualNode groupNode = node->Parent;
  TBase::ItemRemoved(pItem);
  // The file leaves its group; a group never stays with a single file.
  if (group)
    if (auto child = Query<IChild<Ref<IHierarchicalObject>>>(pItem)) child->SetParent(nullptr);
  // Of two files one is left, which is a duplicate of nothing, so the group goes with it.
  // RemoveItem takes the rest out through the base class and therefore does not come back here.
  if (group && groupNode && groupNode != GetView()->RootNode() && groupNode->Children.size() == 1)
    RemoveItem(Ref<IMetaDataFormatter>(group));
}

void TDuplicateSearchPresenter::RemoveItem(const Ref<IMetaDataFormatter>& pItem) {
  PVirtualNode node = nullptr;
  if (!Mapper().TryGetValue(pItem, node)) return;
  if (!IsGroupNode(node)) {
    ItemRemoved(pItem);
    return;
  }
  // The first child is taken each time because the list shrinks with each removal.
  // TBase::ItemRemoved is called on purpose: this class's own version would remove the group
  // itself as soon as one file was left, in the middle of the loop.
  while (!node->Children.empty()) {
    Ref<IMetaDataFormatter> file = ItemOf(node->Children.front());
    // Without an item the row cannot be removed, and the loop would not end.
    if (!file) break;
    TBase::ItemRemoved(file);
  }
  TBase::ItemRemoved(pItem);
}

namespace {

// Opening the file is the test. It lets SplitByContent tell an unreadable file from one with
// different content.
bool CanRead(const std::string& pPath) {
  try {
    TFileReadStream stream(pPath);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

std::string FilePath(const Ref<IMetaDataFormatter>& pFile) {
  Ref<IHierarchicalObject> object = Query<IHierarchicalObject>(pFile);
  return object ? object->GetFullPath() : std::string();
}

} // namespace

// Compares each file with the first one: equal files stay together, the others are collected and
// split again among themselves. Returns how many files ended without a partner. For A1 B1 A2 B2 C
// with pNewGroup false, A1 and A2 stay in their group, B1 and B2 move into a new one, and C is
// removed, which gives 1. pNewGroup tells whether files equal to the first need a new group or
// keep the one they are in.
int64_t TDuplicateSearchPresenter::SplitByContent(std::vector<Ref<IMetaDataFormatter>> pFiles, bool pNewGroup) {
  if (pFiles.empty()) return 0;
  const Ref<IMetaDataFormatter> first = pFiles.front();
  if (pFiles.size() == 1) {
    RemoveItem(first);
    return 1;
  }
  // Nothing can be compared with an unreadable first file, so it is removed and counted, and the
  // next file takes its place.
  if (!CanRead(FilePath(first))) {
    RemoveItem(first);
    pFiles.erase(pFiles.begin());
    return 1 + SplitByContent(std::move(pFiles), true);
  }
  std::vector<Ref<IMetaDataFormatter>> rest;
  Ref<IHierarchicalObject> newGroup;
  bool grouped = false;
  for (size_t i = 1; i < pFiles.size(); ++i) {
    const Ref<IMetaDataFormatter>& file = pFiles[i];
    // A file that cannot be read stays where it is.
    if (!CanRead(FilePath(file))) continue;
    if (!TDuplicateContent::SameContent(FilePath(first), FilePath(file))) {
      rest.push_back(file);
      RemoveItem(file);
      continue;
    }
    grouped = true;
    if (!pNewGroup) continue;
    // The group is made at the first match, so a file without a partner never gets a group of its
    // own. The first file loses its old row and gets its new parent before the group enters the
    // result list; the other files follow one at a time.
    if (!newGroup) {
      RemoveItem(first);
      newGroup = Ref<IHierarchicalObject>(Make<TDuplicatesGroup>(Query<IHierarchicalObject>(first)->GetObjectName()).Get());
      if (auto child = Query<IChild<Ref<IHierarchicalObject>>>(first)) child->SetParent(newGroup);
      if (Ref<TResultList> list = GetResultList()) list->Add(newGroup);
    }
    if (auto child = Query<IChild<Ref<IHierarchicalObject>>>(file)) child->SetParent(newGroup);
    DoUpdateElement(Query<IHierarchicalObject>(file), TElementOperation::tvoAdd);
  }
  int64_t alone = 0;
  if (!grouped) {
    RemoveItem(first);
    alone = 1;
  }
  // The rest lacks at least the first file, so each round is shorter than the one before and the
  // recursion ends.
  if (!rest.empty()) alone += SplitByContent(std::move(rest), true);
  return alone;
}

// Throws EInvalidArgumentValue for a group that has no row in the view. Only files in the given
// mark state are compared; with fewer than two of them nothing is done and the result is 0.
int64_t TDuplicateSearchPresenter::CompareGroupBytewise(const Ref<IMetaDataFormatter>& pGroup, TMarkState pMarkState) {
  PVirtualNode node = nullptr;
  if (!Mapper().TryGetValue(pGroup, node))
    throw EInvalidArgumentValue("Could not determine node in view for given file group.");
  // Collected before the comparison, which removes rows from the very list walked here.
  std::vector<Ref<IMetaDataFormatter>> files;
  for (PVirtualNode file : node->Children)
    if (IsNodeInMarkState(file, pMarkState))
      if (Ref<IMetaDataFormatter> item = ItemOf(file)) files.push_back(item);
  const int64_t removed = files.size() > 1 ? SplitByContent(std::move(files), false) : 0;
  // Removing the unchecked files of a group can leave only checked ones, so the rule is applied
  // again.
  if (EnsureOneOption()) EnsureOneUncheckedDuplicate();
  return removed;
}

int64_t TDuplicateSearchPresenter::CompareSelectedDupGroupBytewise() {
  TVirtualStringTreeEx* view = GetView();
  if (!view || view->SelectedCount() == 0) return 0;
  // The items are kept and not the nodes, because comparing one group adds and removes rows.
  std::vector<Ref<IMetaDataFormatter>> groups;
  for (PVirtualNode group : GroupNodes())
    if (view->IsSelected(group))
      if (Ref<IMetaDataFormatter> item = ItemOf(group)) groups.push_back(item);
  int64_t removed = 0;
  view->BeginUpdate();
  {
    // Ends the update even when a comparison throws, and before the message below is shown.
    TRunAtScopeEnd end{[&] { view->EndUpdate(); }};
    for (const Ref<IMetaDataFormatter>& group : groups) removed += CompareGroupBytewise(group, TMarkState::ms_All);
  }
  TDialog::Show(Format(TLocalization::Translate("%.0n files have been removed."), {static_cast<double>(removed)}),
                TKivDialogType::dtInformation, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
  return removed;
}

// Does nothing when a file is unchecked already; otherwise the first file of the group in the view
// loses its check.
void TDuplicateSearchPresenter::EnsureOneUncheckedInGroup(PVirtualNode pGroup) {
  if (!pGroup || pGroup->Children.empty()) return;
  for (PVirtualNode child : pGroup->Children)
    if (!IsChecked(child)) return;
  PVirtualNode first = pGroup->Children.front();
  // The states are written directly, without the view's check events. The group's mixed state, the
  // summary and the repainting therefore have to be seen to here.
  first->CheckState = TCheckState::csUncheckedNormal;
  pGroup->CheckState = TCheckState::csMixedNormal;
  if (Ref<IMetaDataFormatter> item = ItemOf(first)) UpdateSummary(item, TMarkState::ms_Checked, false);
  GetView()->InvalidateNode(first);
  GetView()->InvalidateNode(pGroup);
}

void TDuplicateSearchPresenter::EnsureOneUncheckedDuplicate() {
  for (PVirtualNode group : GroupNodes())
    if (group->Children.size() > 1) EnsureOneUncheckedInGroup(group);
  // Observers are told once for all groups together.
  MarkStateObservable().Notify(TMarkState::ms_Checked, TElementOperation::tvoChanged);
}

// Called before the new state is set, so pNode still has its old one. Only a change to checked can
// break the rule of one unchecked file.
void TDuplicateSearchPresenter::ResultListChecking(PVirtualNode pNode, TCheckState pNewState) {
  if (!EnsureOneOption() || pNewState != TCheckState::csCheckedNormal) return;
  if (IsGroupNode(pNode)) {
    // After the check has spread to the files.
    QPointer<TVirtualStringTreeEx> view(GetView());
    Ref<TDuplicateSearchPresenter> self(this);
    // The node may be gone when this runs. It is only compared with the present group nodes and
    // used once it is found among them; the view is held by a QPointer for the same reason.
    TMainThreadQueue::Queue([self, view, pNode] {
      if (view && !self->IsCancellationRequested())
        for (PVirtualNode group : self->GroupNodes())
          if (group == pNode) self->EnsureOneUncheckedInGroup(pNode);
    });
    return;
  }
  PVirtualNode group = pNode->Parent;
  if (!IsGroupNode(group)) return;
  // Looks for the file to uncheck in exchange: the one after pNode, or the first when pNode is the
  // last. With A and C checked, checking B unchecks C; with A and B checked, checking C unchecks
  // A. If another file is unchecked already, nothing has to give way.
  PVirtualNode candidate = group->Children.front();
  for (PVirtualNode sibling : group->Children) {
    if (sibling == pNode) {
      if (sibling != group->Children.back()) candidate = nullptr;
      continue;
    }
    if (!IsChecked(sibling)) return;
    if (!candidate) candidate = sibling;
  }
  // This raises the check events again, but for unchecking, which returns at the top of this
  // method.
  if (candidate) GetView()->SetChecked(candidate, false);
}

// Returns an index into pFiles. With the dates 10, 30 and 20, the newest is 1 and the oldest 0. On
// a complete tie the earlier file stays the reference, since only a strict difference replaces it.
size_t TDuplicateSearchPresenter::FindReferenceByDate(const std::vector<Ref<IMetaDataFormatter>>& pFiles, bool pNewest) {
  size_t reference = 0;
  for (size_t i = 1; i < pFiles.size(); ++i) {
    int result = CompareByDate(pFiles[i], pFiles[reference], TViewType::vt_LastChange);
    // The last access decides only when both the date and the name are equal.
    if (result == 0) result = Sign(pFiles[i]->GetPlainValue(DuplicatesListCol(TViewType::vt_LastAccess)) -
                                   pFiles[reference]->GetPlainValue(DuplicatesListCol(TViewType::vt_LastAccess)));
    if ((pNewest && result > 0) || (!pNewest && result < 0)) reference = i;
  }
  return reference;
}

// Picks one reference file per group by pRule and sets the checks around it as pAmount says. Files
// outside pMarkState are neither changed nor considered as the reference.
void TDuplicateSearchPresenter::Check(TCheckAmount pAmount, TCheckSpecification pRule, TMarkState pMarkState) {
  TVirtualStringTreeEx* view = GetView();
  if (!view) return;
  view->BeginUpdate();
  // Observers are told once, after the view has been released, and not for each file.
  TRunAtScopeEnd end{[&] {
    view->EndUpdate();
    MarkStateObservable().Notify(TMarkState::ms_Checked, TElementOperation::tvoChanged);
  }};
  std::vector<PVirtualNode> groups = GroupNodes();
  // Only checking starts from cleared files; for uncheck the present checks are what is to be
  // kept.
  if (pAmount != TCheckAmount::uncheck)
    for (PVirtualNode group : groups)
      for (PVirtualNode file : group->Children)
        if (IsNodeInMarkState(file, pMarkState)) view->SetChecked(file, false);
  for (auto group = groups.rbegin(); group != groups.rend(); ++group) {
    std::vector<PVirtualNode> files;
    std::vector<Ref<IMetaDataFormatter>> items;
    for (PVirtualNode file : (*group)->Children)
      if (IsNodeInMarkState(file, pMarkState))
        if (Ref<IMetaDataFormatter> item = ItemOf(file)) {
          files.push_back(file);
          items.push_back(item);
        }
    if (files.empty()) continue;
    // An index into the files collected above, not into all files of the group: "first" is the
    // first one in the mark state.
    size_t reference = 0;
    switch (pRule) {
    case TCheckSpecification::newest: reference = FindReferenceByDate(items, true); break;
    case TCheckSpecification::oldest: reference = FindReferenceByDate(items, false); break;
    case TCheckSpecification::first: reference = 0; break;
    case TCheckSpecification::last: reference = files.size() - 1; break;
    }
    // With three files and reference 1, "only" checks file 1 alone, "allBut" checks 0 and 2, and
    // "uncheck" clears 1 and leaves the others as they are.
    for (size_t i = 0; i < files.size(); ++i) {
      const bool isReference = i == reference;
      if (isReference)
        view->SetChecked(files[i], pAmount == TCheckAmount::only);
      else if (pAmount == TCheckAmount::allBut)
        view->SetChecked(files[i], true);
      else if (pAmount == TCheckAmount::only)
        view->SetChecked(files[i], false);
    }
  }
}

// Changes the files outside the folder that have a duplicate inside it. For the folder /a, the
// group /a/x and /b/x gets /b/x changed, while the group /b/y and /c/y is left alone.
void TDuplicateSearchPresenter::CheckDuplicatesOfFolder(const std::string& pPath, bool pChecked, TMarkState pMarkState) {
  TVirtualStringTreeEx* view = GetView();
  Ref<TResultList> list = GetResultList();
  if (!view || !list) return;
  const std::string folder = WithoutTrailingDelimiter(pPath);
  // Both paths lose their trailing delimiter, so "/a" and "/a/" name the same folder.
  auto inside = [&](const Ref<IHierarchicalObject>& pFile) {
    return TPath::IsSubPathOf(folder, WithoutTrailingDelimiter(pFile->GetFullPath()));
  };
  view->BeginUpdate();
  TRunAtScopeEnd end{[&] {
    view->EndUpdate();
    MarkStateObservable().Notify(TMarkState::ms_Checked, TElementOperation::tvoChanged);
  }};
  for (const Ref<IHierarchicalObject>& group : list->ToArray()) {
    auto parent = Query<IHierarchicalParent>(group);
    if (!parent) continue;
    std::vector<Ref<IHierarchicalObject>> files = parent->GetChildren();
    if (std::none_of(files.begin(), files.end(), inside)) continue;
    for (const Ref<IHierarchicalObject>& file : files) {
      PVirtualNode node = nullptr;
      // Files in the folder keep their state, and files without a row have no box to change.
      if (inside(file) || !Mapper().TryGetValue(Ref<IMetaDataFormatter>(file), node)) continue;
      if (pMarkState == TMarkState::ms_All || IsNodeInMarkState(node, pMarkState)) view->SetChecked(node, pChecked);
    }
  }
}

// Returns true once the replacement has started or, without a GUI, has run; false when there is
// nothing to do, it was refused or the user cancelled.
bool TDuplicateSearchPresenter::DeduplicateFiles(TMarkState pMarkState) {
  TVirtualStringTreeEx* view = GetView();
  if (!view) return false;
  // A set fDeduplication means that a run is under way; DeduplicationFinished clears it.
  if (fDeduplication) {
    TDialog::ShowError(TLocalization::Translate("Deduplication running"),
                       TLocalization::Translate("A deduplication is already running. Please wait for the process to finish before a new one is started."),
                       TKivDialogType::dtError, {TKivDialogButton::dbClose}, TKivDialogResult::drClose, {});
    return false;
  }
  const bool noGUI = GetNoGUIFlag();
  Ref<TFileSearchOptions> searchOptions = TFileSearchOptions::Instance();
  const bool byContent = TDeduplication::ComparedByContent(searchOptions->GetDuplicatesCompareMetaDataArray());
  // A group row counts as checked while it is mixed.
  const TMarkState groupState = pMarkState == TMarkState::ms_Checked ? TMarkState::ms_All : pMarkState;
  std::vector<TDeduplicationGroup> groups;
  THierarchicalObjects groupItems, files;
  for (PVirtualNode group : GroupNodes()) {
    // Files can be selected without their group's row, so for ms_Selected the group is not tested
    // and its files alone decide.
    if (pMarkState != TMarkState::ms_Selected && !IsNodeInMarkState(group, groupState)) continue;
    TDeduplicationGroup entry;
    entry.Group = Query<IHierarchicalObject>(ItemOf(group));
    for (PVirtualNode file : group->Children)
      if (IsNodeInMarkState(file, pMarkState))
        if (Ref<IHierarchicalObject> item = Query<IHierarchicalObject>(ItemOf(file))) entry.FilesToReplace.push_back(item);
    // A group without a file to replace is left out of the dialog as well as of the run.
    if (!entry.Group || entry.FilesToReplace.empty()) continue;
    groupItems.push_back(entry.Group);
    files.insert(files.end(), entry.FilesToReplace.begin(), entry.FilesToReplace.end());
    // Moved last, as the lines before still copy from the entry.
    groups.push_back(std::move(entry));
  }
  if (groups.empty()) return false;
  TDeduplicationSettings settings;
  settings.FollowReparsePoints = searchOptions->GetFollowReparsePoints();
  std::string logFileName;
  bool logAsked = false;
  if (noGUI) {
    // Names or dates alone do not make two files equal: nobody is there to be warned.
    if (!byContent) {
      TDebug::Log("TDuplicateSearchPresenter.DeduplicateFiles: refused, the duplicates were not compared by content");
      return false;
    }
    // Nobody can be asked, so the settings come from the last used file operation and from the
    // search options.
    const TFileOperationOptions& last = TKIVVedoZaredGlobalOptions::Instance()->GetLastUsedFileOperationOptions();
    settings.UseSymLinksForOtherDrives = last.UseSymLinksForOtherDrives;
    settings.AllowDifferentOwnership = last.DeduplicationAllowDifferentOwnership;
    settings.ReferenceDrive = searchOptions->GetDeduplicateReferenceDrive();
    settings.LinkType = searchOptions->GetDeduplicateUsedLinkType();
    logAsked = searchOptions->GetDeduplicateLogOperations() && !searchOptions->GetDeduplicateLogFile().empty();
    if (logAsked) logFileName = searchOptions->GetDeduplicateLogFile();
  } else {
    Ref<IFileOperationsDialog> dialog;
    if (!TKivGlobalContainer::TryResolve<IFileOperationsDialog>(dialog) || !dialog) return false;
    // A copy of the last used options serves as the preset. The dialog writes the user's choice
    // into it, which is read back below.
    TFileOperationOptions options = TKIVVedoZaredGlobalOptions::Instance()->GetLastUsedFileOperationOptions();
    options.OperationType = TFileOperationType::Deduplicate;
    TFileOperationDialogOptions dialogOptions;
    dialogOptions.MarkState = TMarkState::ms_Checked;
    dialogOptions.Groups = groupItems;
    dialogOptions.AvailableOperations = {TFileOperationType::Deduplicate};
    dialogOptions.HeaderTitle = TPresenterIDHelper::GetCaption(GetPresenterID());
    dialogOptions.ShowDeduplicationWarning = !byContent;
    // Any result but 1 ends here, before a file has been touched.
    if (dialog->ShowFileOperationDialog(files, options, dialogOptions) != 1) return false;
    settings.UseSymLinksForOtherDrives = options.UseSymLinksForOtherDrives;
    settings.ReferenceDrive = options.DeduplicationRefDrive;
    settings.LinkType = options.DeduplicationLinkType;
    settings.AllowDifferentOwnership = options.DeduplicationAllowDifferentOwnership;
    logAsked = options.CreateLogFile && !options.LogFileName.empty();
    if (logAsked) logFileName = options.LogFileName;
  }
  Ref<IFileOperationLogFile> log;
  try {
    log = TDeduplication::OpenLog(logFileName);
  } catch (const Exception& e) {
    // A failure to open the log is told only when a log was asked for. Without a GUI the run goes
    // on without one; otherwise any answer but Yes ends it before a file is replaced.
    if (logAsked) {
      if (noGUI) {
        TDialog::ShowError(TLocalization::Translate("Error while creating log file"),
                           std::string(e.what()) + "\r\n\r\n" + TLocalization::Translate("The process will continue without a log file"),
                           TKivDialogType::dtError, {TKivDialogButton::dbClose}, TKivDialogResult::drClose, {});
      } else if (TDialog::Show(TLocalization::Translate("Error while creating log file"),
                               std::string(e.what()) + "\r\n\r\n" + TLocalization::Translate("Do you want to proceed without a log file?"),
                               TKivDialogType::dtError, {TKivDialogButton::dbYes, TKivDialogButton::dbNo},
                               TKivDialogResult::drNo) != TKivDialogResult::drYes) {
        return false;
      }
    }
    // The run must not be given the name of a log that could not be opened.
    logFileName.clear();
  }
  // Set before the run starts, so that a second call finds it. The groups are moved into it and
  // must not be used after this line.
  fDeduplication = Make<TDeduplication>(std::move(groups), settings, log, logFileName);
  if (noGUI) {
    // Without a GUI the work is done within this call, and its result is handled before the method
    // returns.
    DeduplicationFinished(fDeduplication->Run());
    return true;
  }
  // The callback holds this reference, which keeps the presenter alive until the run has finished.
  Ref<TDuplicateSearchPresenter> self(this);
  fDeduplication->Start([self](const TDeduplicationResult& pResult) { self->DeduplicationFinished(pResult); });
  return true;
}

void TDuplicateSearchPresenter::DeduplicationFinished(const TDeduplicationResult& pResult) {
  // Cleared first, so that OnDeduplicationFinished can already start another run.
  fDeduplication = nullptr;
  if (TVirtualStringTreeEx* view = GetView()) {
    view->BeginUpdate();
    TRunAtScopeEnd end{[&] {
      view->EndUpdate();
      MarkStateObservable().Notify(TMarkState::ms_All, TElementOperation::tvoChanged);
    }};
    // Replaced files are no longer results. RemoveItem also takes away a group that is left with
    // one file.
    for (const Ref<IHierarchicalObject>& file : pResult.Processed) RemoveItem(Ref<IMetaDataFormatter>(file));
  }
  if (OnDeduplicationFinished) OnDeduplicationFinished(pResult);
  std::string message =
      FormatPlaceholders1(TLocalization::Translate("{0} files have been replaced successfully."), std::to_string(pResult.Processed.size())) +
      "\n" +
      FormatPlaceholders1(TLocalization::Translate("Total size of items that were processed: {0}"), TSizeFormat::Default().Format(pResult.ProcessedSize));
  TSummaryDialog::TPathErrors errors;
  for (size_t i = 0; i < pResult.Failed.size(); ++i) {
    // There may be fewer codes than failed files; a missing one counts as 0.
    const uint32_t code = i < pResult.FailedCodes.size() ? pResult.FailedCodes[i] : 0;
    // kUnsupportedDrive is a code of TDeduplicationWorkItem and not a system error, so it has a
    // text of its own.
    errors.emplace_back(pResult.Failed[i]->GetFullPath(),
                        code == TDeduplicationWorkItem::kUnsupportedDrive
                            ? TLocalization::Translate("This file is located on a drive, which does not support the operation \"Replace by hardlinks\".")
                            : SysErrorMessage(code));
  }
  TSummaryDialog::ShowSummary(pResult.Processed, errors, TLocalization::Translate("Deduplication summary"), message,
                              pResult.LogFileName);
}

} // namespace kiv
