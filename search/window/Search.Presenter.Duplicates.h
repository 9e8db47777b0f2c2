// The list of a duplicate search: every group is a row with a three-state check box whose files
// are its child rows. With the option EnsureOneUncheckedDuplicate every group keeps one file
// unchecked; rules check the newest, oldest, first or last file of every group, or the duplicates
// of the files inside a folder. The "Group ID" column numbers the groups.
//
// Main thread only, except the list's reports, which are queued to it.
#pragma once

#include "presenters/views/Kiv.Presenter.SearchList.h"
#include "search/engine/Search.Deduplication.h"
#include "search/engine/Search.Interfaces.h"

#include <functional>
#include <mutex>
#include <unordered_map>

namespace kiv {

// The rows of a duplicate list: the group number in "Group ID", counted from 0 in the order the
// groups were published, empty for a row of no group.
class TDuplicatesSearchViewModelProvider : public TSearchViewModelProvider {
public:
  using TListSource = std::function<Ref<IConcurrentList<Ref<IHierarchicalObject>>>()>;
  TDuplicatesSearchViewModelProvider(TListSource pGroups, std::string pTitle, Ref<ISearchResultSummary> pResultSummary);
  std::string GetCellText(const Ref<IMetaDataFormatter>& pRow, const TShellColumnId& pColumn,
                          const Ref<IHierarchicalObject>& pCurrentElement, const TSizeFormat& pSizeFormat) override;
  int32_t GetGroupID(const Ref<IMetaDataFormatter>& pRow);
  void SetGroups(TListSource pGroups) { fGroups = std::move(pGroups); }

private:
  TListSource fGroups;
  std::mutex fLock;
  // Numbered again when a group is asked for that is not numbered yet.
  const void* fNumberedList = nullptr;
  std::unordered_map<const void*, int32_t> fGroupIDs;
};

class TDuplicateSearchPresenter : public TKivBaseSearchListPresenter {
  using TBase = TKivBaseSearchListPresenter;

public:
  TDuplicateSearchPresenter(Ref<IPresenterManager<Ref<IHierarchicalObject>>> pPresenterManager, const TPresenterID& pPresenterID,
                            TVirtualStringTreeEx* pView);

  // Rule-based checking of every group's files in the mark state.
  void Check(TCheckAmount pAmount, TCheckSpecification pRule, TMarkState pMarkState);
  // In every group with a file inside the folder, the files outside it (in the mark state) get
  // the check.
  void CheckDuplicatesOfFolder(const std::string& pPath, bool pChecked, TMarkState pMarkState);
  // Compares the files of every selected group byte by byte: files that differ from the others
  // form groups of their own or, alone, leave the list; tells how many left in a dialog and
  // returns that number.
  int64_t CompareSelectedDupGroupBytewise();
  // The files of one group in the mark state; the number of files that ended in no group.
  int64_t CompareGroupBytewise(const Ref<IMetaDataFormatter>& pGroup, TMarkState pMarkState);
  // Every group keeps at least one unchecked file.
  void EnsureOneUncheckedDuplicate();
  // A group with its files, or a file (its group too when one file is left).
  void RemoveItem(const Ref<IMetaDataFormatter>& pItem);
  // The file of the group a date rule keeps: newest is the latest last change, then the name
  // that sorts first (natural order, case ignored), then the latest last access; oldest is the
  // earliest change, then the name that sorts last, then the earliest access. Full ties: the first
  // in view order.
  static size_t FindReferenceByDate(const std::vector<Ref<IMetaDataFormatter>>& pFiles, bool pNewest);

  Ref<IViewModelProvider> GetViewModelProvider() override;

  // Replaces the files of the mark state by links to one kept file per group, after the
  // file-operations dialog confirmed it (without user interface: at once, and only for duplicates
  // compared by content). False when nothing started. Replaced files leave the list; a summary
  // tells the rest.
  bool DeduplicateFiles(TMarkState pMarkState);
  bool IsDeduplicationRunning() const noexcept { return static_cast<bool>(fDeduplication); }
  // The running deduplication, for its cancellation.
  const Ref<TDeduplication>& Deduplication() const noexcept { return fDeduplication; }
  // After a deduplication's list update, before its summary.
  std::function<void(const TDeduplicationResult&)> OnDeduplicationFinished;

protected:
  void NodeAdded(PVirtualNode pNode) override;
  // Moves a file row among its group's rows to its place in path order.
  void PlaceByPath(PVirtualNode pNode);
  void ItemAdded(const Ref<IMetaDataFormatter>& pItem) override;
  void ItemRemoved(const Ref<IMetaDataFormatter>& pItem) override;
  void ItemChanged(const Ref<IMetaDataFormatter>& pItem) override;
  // Groups never count in the found, checked or selected figures.
  void UpdateSummary(const Ref<IMetaDataFormatter>& pItem, TMarkState pMarkState, bool pIncrement) override;

private:
  int64_t SplitByContent(std::vector<Ref<IMetaDataFormatter>> pFiles, bool pNewGroup);
  bool IsGroupNode(PVirtualNode pNode);
  std::vector<PVirtualNode> GroupNodes();
  void EnsureOneUncheckedInGroup(PVirtualNode pGroup);
  // The rule of EnsureOneUncheckedDuplicate when a row is about to be checked.
  void ResultListChecking(PVirtualNode pNode, TCheckState pNewState);
  // The check marks of a group's files before a change of the group row, to count what changed.
  std::unordered_map<PVirtualNode, bool> fChildStates;
  void DeduplicationFinished(const TDeduplicationResult& pResult);
  Ref<TDeduplication> fDeduplication;
  bool fEnsureOneUnchecked = false;
};

} // namespace kiv
