// The details list of the main window: the contents of the presenter manager's current folder,
// following a running scan (rows appear, change and vanish in the base list's batches) and
// refilled when the user navigates. Backspace shows the parent folder in every view; opening a
// single folder navigates into it. The percent column draws each row's share of its parent.
//
// Threads: Update may be called from any thread and only queues; reports arrive on scan threads
// and only pass a filter into the base's queue; the control changes on the main thread only.
#pragma once

#include "presenters/lists/Kiv.Presenter.Lists.Base.h"

#include <atomic>
#include <memory>

class QObject;

namespace kiv {

class TKivViewDropTarget;

class TKivDetailsListPresenter : public TKivVedoZaredListPresenter,
                                 public virtual ICanNavigateUp,
                                 public virtual IDropTargetProvider {
public:
  // The presenter id of the main window's details list.
  static constexpr const char* DetailsListID = "DetailsList";

  TKivDetailsListPresenter(Ref<IPresenterManager<Ref<IHierarchicalElement>>> pPresenterManager,
                           const TPresenterID& pPresenterID, TVirtualStringTreeEx* pView,
                           Ref<IListViewModelProvider> pViewModelProvider);
  ~TKivDetailsListPresenter() override;

  void Dispose() override;
  // Queued to the main thread; the last element asked for wins.
  void Update(const Ref<IHierarchicalElement>& pElement, TUpdateLevel pLevel) override;
  void DoUpdateElement(const Ref<IHierarchicalObject>& pElement, TElementOperation pOperation) override;
  // Additions as DoUpdateElement takes them one by one, with the shown folder asked once.
  void ReceiveNotifications(const std::vector<Ref<IHierarchicalObject>>& pItems, TElementOperation pOperation) override;
  // The parent of the manager's current element becomes current; nothing at a root.
  void NavigateUp() override;
  // The drop target of the list's empty space: the shown folder's, where its root takes drops;
  // none otherwise.
  Ref<IDropTarget> GetBackgroundDropTarget();
  // Files dropped onto a folder's row go into that folder; onto a file's row or the empty space,
  // into the shown folder.
  Ref<IDropTarget> GetDropTarget(const Ref<IHierarchicalObject>& pObject) override;
  // The file-age columns take the titles of the current scan's file-age intervals.
  void UpdateFileAgeCaptions();
  // The rows' check boxes and the header's follow the option that shows them.
  void ApplyCheckBoxOption();
  // Opening exactly one selected folder navigates into it; every other command goes to the base.
  void InvokeCommandOnSelected(const TShellCommand& pCommand) override;
  TRecursionLevel GetRecursionLevel(const Ref<IHierarchicalObject>& pRoot, const TExportSettings& pSettings) override;
  // Selects or deselects the row of an element, on the main thread.
  void SetSelectedInView(const Ref<IHierarchicalObject>& pElement, bool pSelected);
  // One size record per selected row, made from its element; empty without a selection.
  std::vector<Ref<IBasicSizeData>> GetSelectedSizeData() override;
  // The element the last Update asked for while it is not shown yet.
  Ref<IHierarchicalElement> GetUpcomingNode() const;

  // The columns a copy of the list may hold.
  TMetaDataArray GetDefaultAvailableMetaData() override;
  static TMetaDataArray GetAdditionallyAvailableMetaData();

  // The hint of a cell text: each " | " starts a new line.
  static std::string CellTextToHint(const std::string& pText);

protected:
  void ItemAdded(const Ref<IMetaDataFormatter>& pElement) override;
  void ItemChanged(const Ref<IMetaDataFormatter>& pElement) override;
  void FillList(const Ref<IEnumerable<Ref<IMetaDataFormatter>>>& pRows) override;

private:
  // Whether an element whose parent is pParent belongs in the list of pCurrent.
  static bool ShownBelow(const Ref<IHierarchicalElement>& pCurrent, const Ref<IHierarchicalElement>& pElement,
                         const Ref<IHierarchicalElement>& pParent);
  void DoUpdate(const Ref<IHierarchicalElement>& pElement, TUpdateLevel pLevel);
  void UpdateBusyLook();
  int PercentColumn() const;

  mutable std::mutex fUpcomingLock;
  Ref<IHierarchicalElement> fUpcomingNode;
  std::unique_ptr<QObject> fKeyFilter;
  std::unique_ptr<TKivViewDropTarget> fDropTarget;
};

} // namespace kiv
