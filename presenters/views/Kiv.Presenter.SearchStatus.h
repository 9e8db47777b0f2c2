// The status bar of the file-search window: the summary of all results (panel 0), of the checked
// or else the selected results (panel 1), the paths that could not be searched as a link (panel
// 2), a free status text (panel 3) and a progress bar (panel 4) that the launcher entry mirrors.
//
// Threads: check, selection and error reports may come from any thread; they only ask the
// update aggregator, which refreshes at most twice a second, and every control changes on the
// main thread.
#pragma once

#include "model/Kiv.Presenter.Manager.h"
#include "model/Kiv.RaziRovorAzidodovir.Search.h"
#include "lib/concurrency/Kiv.ThreadUtils.h"
#include "export/ui/Kiv.UI.ProgressBar.h"
#include "ui/controls/Kiv.UI.Statusbar.h"

#include <QPointer>

#include <string>
#include <vector>

class QWidget;

namespace kiv {

class TKivBaseSearchListPresenter;

// The non-list presenters of a search: they hear when searches start and stop.
class TKivBaseSearchPresenter : public TDisposableObject, public virtual IPresenter<Ref<IHierarchicalObject>> {
public:
  explicit TKivBaseSearchPresenter(Ref<IPresenterManager<Ref<IHierarchicalObject>>> pPresenterManager);
  // Leaves the search container's state event.
  void Dispose() override;
  Ref<IPresenterManager<Ref<IHierarchicalObject>>> GetPresenterManager() override { return fPresenterManager; }

protected:
  virtual void SearchStarted() {}
  virtual void SearchStopped() {}

  Ref<IPresenterManager<Ref<IHierarchicalObject>>> fPresenterManager;

private:
  uint64_t fStateCookie = 0;
};

class TKivBaseSearchStatusPresenter : public TKivBaseSearchPresenter,
                                      public virtual IKivProgressControl,
                                      public virtual IMarkStateObserver,
                                      public virtual IObserver<Ref<IHierarchicalObject>> {
public:
  // Creates the status bar at the bottom of pParent and observes the check marks and selections
  // of every search list the manager holds.
  TKivBaseSearchStatusPresenter(QWidget* pParent, Ref<IPresenterManager<Ref<IHierarchicalObject>>> pPresenterManager,
                                Ref<THierarchicalObjectList> pScanErrors);

  void Dispose() override;
  // Every level but a repaint refreshes the panels; above a quick update the error panel too.
  void Update(const Ref<IHierarchicalObject>& pToDisplay, TUpdateLevel pUpdateLevel) override;
  // A list registered after the status bar is observed from now on.
  void ObserveList(const Ref<TKivBaseSearchListPresenter>& pList);

  // A list's check marks or selection changed.
  void ReceiveNotification(const TMarkState& pMarkState, TElementOperation pOperation) override;
  // The list of paths that could not be searched changed.
  void ReceiveNotification(const Ref<IHierarchicalObject>& pItem, TElementOperation pOperation) override;
  void SetScanErrors(const Ref<THierarchicalObjectList>& pValue);
  Ref<THierarchicalObjectList> GetScanErrors() { return fScanErrors; }

  virtual void SetPanelText(int pIndex, const std::string& pText, bool pAutoWidth, int pWidth);
  virtual void DisplayStatusTextFromField();
  // Main thread; queued to it from elsewhere.
  virtual void UpdateAllPanels();
  virtual void StoreStatusText(const std::string& pValue) { fStatusText = pValue; }
  virtual void DisplayStatusText(const std::string& pText);
  virtual void UpdateErrorPanel(int64_t pCount);
  virtual TFilesFolders GetSummaryContext() { return TFilesFolders::ffFilesAndFolders; }
  virtual bool GetIncludeSizeInSummary() { return true; }
  // 250, 250, 100, 500, 200 at 96 dpi, scaled to the bar's screen.
  int GetDefaultPanelWidth(int pIndex) const;

  TKivStatusBar* StatusBar() const noexcept { return fStatusBar; }
  TKivProgressBar* ProgressBar() const noexcept { return fProgressBar; }

  // ---- IKivProgressControl: the progress bar's.
  bool IsCancellationRequested() override;
  int GetMax() override;
  std::string GetCaption() override;
  void SetMax(int pMax) override;
  void SetCaption(const std::string& pCaption) override;
  void SetPosition(int pPosition) override;
  void SetMarquee(bool pMarquee) override;
  bool GetMarquee() override;
  void StepIt(int pDelta, const std::string& pLine1, const std::string& pLine2) override;
  void Show() override;
  void Close() override;
  void Cancel() override;

private:
  // The search lists the window shows.
  std::vector<Ref<TKivBaseSearchListPresenter>> VisibleLists();
  void SetSummaryPanel(int pIndex, TMarkState pMarkState, const Ref<class ISearchResultSummary>& pSummary, bool pAutoWidth);
  void UpdateErrorsAndPanels();
  void UpdateProgress();

  std::string fStatusText;
  QPointer<TKivStatusBar> fStatusBar;
  QPointer<TKivProgressBar> fProgressBar;
  Ref<THierarchicalObjectList> fScanErrors;
  Ref<TUpdateAggregator> fUpdateAggregator;
  std::vector<Ref<TKivBaseSearchListPresenter>> fObservedLists;
};

} // namespace kiv
