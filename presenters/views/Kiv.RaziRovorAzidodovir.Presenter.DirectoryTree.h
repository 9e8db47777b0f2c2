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

#include "Kiv.Hierarchical.Exporting.h"
#include "Kiv.PathNavigationList.h"
#include "Kiv.RaziRovorAzidodovir.Presenter.h"
#include "Kiv.RaziRovorAzidodovir.ViewStateProvider.h"
#include "Kiv.UI.VirtualTree.h"
#include "Vastmere.Interfaces.h"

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
                                    public virtual IPathNavigator {
public:
  TDirectoryTreeBasePresenter(Ref<IPresenterManager<TTreeElement>> pPresenterManager, const TPresenterID& pPresenterID);
  void AfterConstruction() noexcept override;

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
  // One step of expand-to-level on a folder: false where the view has not initialised it; else
  // gives it the expanded state pExpand and fills pChildren with its children ready now. A
  // presenter on a control looks the node up once and leaves pChildren empty where no child can
  // change: the folder stays collapsed and has no child nodes.
  virtual bool ExpandStep(const TTreeElement& pElement, bool pExpand, std::vector<TTreeElement>& pChildren);
  // Raises the progress maximum by the element's folders.
  void InitializeProgress(const Ref<IKivProgressControl>& pProgress, const TTreeElement& pElement);

  virtual void BeginUpdate() = 0;
  virtual void EndUpdate() = 0;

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
  void ExpandElement(const TTreeElement& pElement);

  Ref<TDirectoryTreeBasePresenter> fPresenter;
  TRecursionLevel fExpandLevel;
  Ref<IKivProgressControl> fProgress;
  Ref<IKivWaitCursor> fCursor;
  TTreeElement fStartElement;
  bool fBracketOpen = false;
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
  void SortRoots();
  void UpdateVisibility();
  // Runs pProcedure for pStart (every root element without one) and its descendants in the
  // model's order; the state decides which sub-trees are skipped.
  void ForEachElementInView(const std::function<void(const TTreeElement&)>& pProcedure, const TTreeElement& pStart,
                            TViewState pViewState);
  Ref<IScanRoots> GetRoots() const { return fRoots; }

  // ---- View operations (main thread)
  virtual void AddToView(const TTreeElement& pElement) = 0;
  virtual bool AddChildrenToView(const std::vector<TTreeElement>& pChildren, const TTreeElement& pParent) = 0;
  // Clears the current element when it is the removed one or lies below it.
  virtual bool RemoveFromView(const TTreeElement& pElement);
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

  Ref<IScanRoots> fRoots;
  std::atomic<int32_t> fBeginUpdateCount{0};
  std::atomic<int64_t> fLastResortTickCount{0};
  std::mutex fLastSortedLock;
  TTreeElement fLastSortedElement;
  std::unique_ptr<TPathNavigationList> fNavigatedPaths;
  std::unique_ptr<TFindDialog> fSearchDirectoryTreeDialog;
  std::mutex fReportsLock;
  std::vector<TReport> fReports; // guarded by fReportsLock
  bool fDrainQueued = false;     // guarded by fReportsLock
};

} // namespace kiv
