// The directory tree of the main window without its control: one top-level node per open root,
// the folders below, "[Files]" collections and files where the screen medium includes them.
//
// TDirectoryTreeBasePresenter holds what every directory tree offers: the value text before a
// node's name and where it ends, the search in the size tree and expand-to-level.
// TDirectoryTreePresenter observes the root collection and the roots, decides what is shown and
// when it is re-sorted, keeps the current element and the history of visited paths. The view
// operations are left to the presenter on a control (TDirectoryTreePresenterVirtualTree).
//
// Threads: reports of roots and elements arrive on any thread; they are queued and applied on the
// main thread in the order they came, one drain for a burst, so a scan of a million folders does
// not post a million calls. Every view operation runs on the main thread.
#pragma once

#include "export/Kiv.Hierarchical.Exporting.h"
#include "model/Kiv.PathNavigationList.h"
#include "presenters/base/Kiv.RaziRovorAzidodovir.Presenter.h"
#include "presenters/base/Kiv.RaziRovorAzidodovir.ViewStateProvider.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "ui/controls/KivControls.h"
#include "presenters/views/Kiv.Presenter.Details.Preview.h"
#include "model/Vastmere.Interfaces.h"

#include <QPoint>

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class QFont;
class QStyleOptionViewItem;

namespace kiv {

class IKivWaitCursor;
class TFindDialog;

using TTreeElement = Ref<IHierarchicalElement>;

// The find dialog's options.
enum class TFindOption : uint8_t { frMatchCase, frWholeWord, frHideUpDown };
using TFindOptions = TSet<TFindOption>;

// Whether a candidate name holds the search text: anywhere, or with pWholeWord as a word of its
// own (the whole name, or bounded by blanks and the name's ends).
bool MatchesSearchText(const std::string& pCandidate, const std::string& pText, bool pIgnoreCase, bool pWholeWord);

// The model's row style of an element (colour of growth or shrinking, bold) on a cell's text.
void ApplyRowStyle(const TTreeElement& pElement, QStyleOptionViewItem& pOption);

class TDirectoryTreeBasePresenter : public TRaziRovorAzidodovirPresenter<TTreeElement>,
                                    public virtual IViewStateManager<TTreeElement>,
                                    public virtual IDirectoryTreeBasePresenter,
                                    public virtual IFolderSelectable,
                                    public virtual ISupportsProgress,
                                    public virtual IPathNavigator {
public:
  TDirectoryTreeBasePresenter(Ref<IPresenterManager<TTreeElement>> pPresenterManager, const TPresenterID& pPresenterID);
  void AfterConstruction() noexcept override;
  // Closes the preview window, then disposes the presenter.
  void Dispose() override;

  // The value before the node's name, in the view mode's format ("+" before a growth).
  std::string FormatElementValue(const TTreeElement& pElement);
  // Pixels from the left of a node's text to the right end of its value: one width for all
  // children of a parent, taken from the parent's value. EInvalidArgumentValue without a font.
  virtual int GetSplitPosition(const TTreeElement& pElement, const QFont* pCanvas);
  // The tree's order of siblings: by name when the options sort by name, else largest value of
  // the view mode first, ties by name in natural order.
  static bool SortsByName();
  static TSortKey GetTreeSortKey(const TTreeElement& pElement, bool pByName);
  int CompareElements(const TTreeElement& pLeft, const TTreeElement& pRight);
  void SortForTree(std::vector<TTreeElement>& pElements);
  int GetSpaceWidth() const noexcept { return fSpaceWidth; }

  // Shows the element of the path; false when no root knows it.
  virtual bool TryNavigateToPath(const std::string& pPath) = 0;
  void NavigateToPath(const std::string& pPath) override { TryNavigateToPath(pPath); }
  virtual void UpdateFolderParent(const TTreeElement& pElement) = 0;
  virtual int32_t GetSelectionCount() = 0;
  virtual THierarchicalObjects GetSelectedElements() = 0;
  THierarchicalObjects GetSelectedHierarchicalObjects() override { return GetSelectedElements(); }

  // Finds the next element after pStart (depth first, in the tree's order) whose name, or display
  // path when the text is a path, holds the text, and selects it. When nothing is found the user
  // is asked whether to start again at the root element. True when an element was shown.
  virtual bool SearchDirectoryTree(const TTreeElement& pStart, const std::string& pText, TFindOptions pOptions);
  // Expands the nodes below pElement that the level includes and collapses the others; only
  // nodes that exist are touched and nothing waits for children.
  virtual void ExpandToLevel(const TTreeElement& pElement, const TRecursionLevel& pLevel);
  // The folders and "[Files]" collections below an element that are ready now, without waiting;
  // a presenter on a control answers with the children that have nodes.
  virtual std::vector<TTreeElement> GetChildrenReadyNow(const TTreeElement& pElement);
  // An element of an expand-to-level walk and, for a presenter on a control, its node (none:
  // looked up).
  struct TExpandItem {
    TTreeElement Element;
    void* Node = nullptr;
    // The element's directory level when the walk knows it from its parent's, else -1.
    int64_t DirLevel = -1;
  };
  // One step of expand-to-level on a folder: false where the view has not initialised it; else
  // gives it the expanded state pExpand and fills pChildren with its children ready now. A
  // presenter on a control hands each child's node on, so the walk looks no node up, and leaves
  // pChildren empty where no child can change: the folder stays collapsed and has no child nodes.
  virtual bool ExpandStep(const TExpandItem& pItem, bool pExpand, std::vector<TExpandItem>& pChildren);
  // The same for an element whose children are not walked (a "[Files]" node, a folder without
  // folders): only its expanded state.
  virtual void ExpandLeaf(const TExpandItem& pItem, bool pExpand) {
    SetStateInView(pItem.Element, TViewState::vsExpanded, pExpand);
  }
  // Raises the progress maximum by the element's folders.
  void InitializeProgress(const Ref<IKivProgressControl>& pProgress, const TTreeElement& pElement) override;

  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;

  // Shows the content preview of a folder with its top-left corner at a screen point (not in the
  // touch layout, not for a file), or closes it when no folder is given. Queued to the main
  // thread.
  void ShowFolderPreview(const TTreeElement& pFolder, QPoint pPoint);
  // The preview window while one exists.
  Ref<IFolderContentPreviewForm> GetFolderPreview() const { return fPopupWindow; }

  // "Loading..." while a search waits for a folder that is still being read, else empty.
  std::string GetSearchStatus() const { return fSearchStatus; }

  // The longest wait for one folder's children during a search before it gives up with
  // "Loading" and tries again; tests shorten it.
  static void SetSearchChildrenWait(uint32_t pMilliseconds);

protected:
  virtual void UpdateSearchStatus(const std::string& pText);

  // The width of one blank of the tree's font (3 pixels until a top-level node is measured).
  int fSpaceWidth = 3;
  std::string fLongestUnitString;
  Ref<IFolderContentPreviewForm> fPopupWindow;
  std::string fSearchStatus;

private:
  struct TSearchRun;
  friend struct TSearchRun;
};

// One run of expand-to-level: the update bracket of the presenter spans the run, so the tree is
// repainted once at the end; Dispose closes it.
class TExpandToLevel : public TDisposableObject {
public:
  TExpandToLevel(Ref<TDirectoryTreeBasePresenter> pPresenter, const TRecursionLevel& pLevel);
  ~TExpandToLevel() override;
  void Execute(const TTreeElement& pStart);
  void Dispose() override;

private:
  void ExpandElement(const TDirectoryTreeBasePresenter::TExpandItem& pItem);
  // The level's test for an element of the walk; a level of kinds and a directory depth alone is
  // answered without the capability queries of the general test.
  bool Includes(const TTreeElement& pElement, int64_t pDirLevel) const;

  Ref<TDirectoryTreeBasePresenter> fPresenter;
  TRecursionLevel fExpandLevel;
  Ref<IKivProgressControl> fProgress;
  Ref<IKivWaitCursor> fCursor;
  TTreeElement fStartElement;
  bool fBracketOpen = false;
  bool fKindsAndDepthOnly = false;
  bool fExpandFilesItems = false;
  // Children of the folders being walked, one list per depth, reused.
  std::vector<std::vector<TDirectoryTreeBasePresenter::TExpandItem>> fChildren;
  size_t fDepth = 0;
};

class TDirectoryTreePresenter : public TDirectoryTreeBasePresenter,
                                public virtual IDirectoryTreePresenter,
                                public virtual IUpdatable,
                                public virtual IRootObserver,
                                public virtual ICanNavigateUp {
public:
  TDirectoryTreePresenter(Ref<IScanRoots> pRoots, Ref<IPresenterManager<TTreeElement>> pPresenterManager,
                          const TPresenterID& pPresenterID);
  ~TDirectoryTreePresenter() override;
  void AfterConstruction() noexcept override;
  void Dispose() override;

  // ---- Reports of the roots and their elements (any thread)
  // A root added to or removed from the collection, or a root's own change.
  void ReceiveNotification(const Ref<IHierarchicalRoot>& pRoot, TElementOperation pOperation) override;
  using TDirectoryTreeBasePresenter::ReceiveNotification;
  void DoUpdateElement(const Ref<IHierarchicalObject>& pElement, TElementOperation pOperation) override;
  // As DoUpdateElement for each item the presenter reacts on, with the options read and the
  // queue locked once.
  void ReceiveNotifications(const std::vector<Ref<IHierarchicalObject>>& pItems, TElementOperation pOperation) override;
  // Applies the queued reports now (main thread); the queue also drains itself.
  void ProcessPendingReports();

  void SetCurrentHierarchicalObject(const TTreeElement& pElement) override;
  // Shows and selects the element, then updates the status at the level.
  void Update(const TTreeElement& pElement, TUpdateLevel pLevel) override;
  void UpdateStatus(TUpdateLevel pLevel) override;
  bool TryNavigateToPath(const std::string& pPath) override;
  void NavigateUp() override;
  // The back and forward history of the paths shown, made on first use.
  TPathNavigationList& GetNavigatedPaths();
  // One step back or forward; false when there is none.
  bool NavigateHistory(bool pForward);

  void BeginUpdate() override;
  void EndUpdate() override;
  bool IsUpdating() override { return fBeginUpdateCount.load() > 0; }

  // Opens the find dialog (made on first use; main thread); its "Find Next" searches from the
  // current element with the dialog's text and options.
  void ShowSearchDialog();
  TFindDialog* SearchDialog() const { return fSearchDirectoryTreeDialog.get(); }

  // ---- What the tree shows
  bool HasChildrenToShow(const TTreeElement& pElement);
  // The children a node about to expand gets, in the tree's order: waits at most pWait ms; empty
  // and pReady false when they are not ready by then.
  std::vector<TTreeElement> ChildrenForExpanding(const TTreeElement& pElement, uint32_t pWait, bool& pReady);
  bool ShouldResort(const TTreeElement& pParent);
  // The percentage of the scan that is least far: the smallest known progress of the roots, 0
  // when none knows its progress.
  int GetScanProgress();
  void SortRoots();
  void UpdateVisibility();
  // Runs pProcedure for pStart (every root element without one) and its descendants in the
  // model's order; the state decides which sub-trees are skipped.
  void ForEachElementInView(const std::function<void(const TTreeElement&)>& pProcedure, const TTreeElement& pStart,
                            TViewState pViewState);
  Ref<IScanRoots> GetRoots() const { return fRoots; }
  // Folders dropped on the tree from another program are scanned, in the order of the drop
  // (an existing scan of a path is reused).
  void ScanDroppedPaths(const std::vector<std::string>& pPaths);
  // The drop target of the tree's empty space (made on first use by the presenter on a control).
  virtual Ref<TKivDropFiles> GetBackgroundDropTarget() { return nullptr; }

  // ---- View operations (main thread)
  virtual void AddToView(const TTreeElement& pElement) = 0;
  virtual bool AddChildrenToView(const std::vector<TTreeElement>& pChildren, const TTreeElement& pParent) = 0;
  // Clears the current element when it is the removed one or lies below it.
  virtual bool RemoveFromView(const TTreeElement& pElement);
  void FollowReplacedCurrent(const TTreeElement& pFallback);
  void LeaveRemovedRoot(const Ref<IHierarchicalRoot>& pRoot);
  virtual void ScrollElementIntoView(const TTreeElement& pElement) = 0;
  virtual void EditSelectedName() = 0;
  virtual int32_t GetChildCountInView(const TTreeElement& pElement) = 0;
  virtual void SortDirectoryTree(const TTreeElement& pElement, bool pRecursive) = 0;

protected:
  // The main-thread half of DoUpdateElement.
  virtual void ApplyReport(const TTreeElement& pElement, TElementOperation pOperation);
  void ApplyRootReport(const Ref<IHierarchicalRoot>& pRoot, TElementOperation pOperation);
  // The root elements of the collection in its order.
  std::vector<TTreeElement> RootElements();
  bool IsVirtualRoot(const Ref<IHierarchicalRoot>& pRoot);
  void ExpandSmallScanningRoot(const TTreeElement& pRootElement, bool pFinished = false);

private:
  struct TReport {
    Ref<IHierarchicalObject> Element;
    Ref<IHierarchicalRoot> Root;
    TElementOperation Operation;
  };
  void Enqueue(TReport pReport);
  void Enqueue(std::vector<TReport> pReports, bool pUrgent);
  // Adds to the queue under its lock and has the main thread drain it: at once, or while a scan
  // runs at most once per DrainInterval, unless pUrgent (a scan's end, a root come or gone).
  template <class TAdd>
  void AddReports(TAdd&& pAdd, bool pUrgent);
  static bool IsUrgent(const TReport& pReport);
  // How long the next drain waits: 0 unless a scan runs and the last drain is recent.
  int32_t DrainDelay();
  // A scan reports every folder it makes: drained one by one, the tree would take the main
  // thread (and so a processor) from the scan.
  static constexpr int32_t DrainInterval = 250;

  Ref<IScanRoots> fRoots;
  std::atomic<int32_t> fBeginUpdateCount{0};
  std::atomic<int64_t> fLastResortTickCount{0};
  std::mutex fLastSortedLock;
  // Compared by address only: a reference would keep a removed scan's branch alive.
  const IHierarchicalElement* fLastSortedElement = nullptr;
  std::unique_ptr<TPathNavigationList> fNavigatedPaths;
  std::unique_ptr<TFindDialog> fSearchDirectoryTreeDialog;
  std::mutex fReportsLock;
  std::vector<TReport> fReports; // guarded by fReportsLock
  bool fDrainQueued = false;     // guarded by fReportsLock
  bool fDrainDeferred = false;   // guarded by fReportsLock: the queued drain waits for its time
  bool fUrgentQueued = false;    // guarded by fReportsLock
  uint64_t fDrainGeneration = 0; // guarded by fReportsLock: counts the drains
  std::atomic<int64_t> fLastDrainTickCount{0};
};

} // namespace kiv
