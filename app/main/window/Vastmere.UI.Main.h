// The main window: the folder box and scan commands at the top, the directory tree on the left,
// the cards of the views (details list, treemap, charts and statistics) on the right, the status
// bar below. It owns the presenter manager and the presenters, resolves the one root collection,
// refreshes the views every 800 ms while the shown root scans, takes dropped folders and keeps its
// layout in the options when it closes.
#pragma once

#include "model/Kiv.Presenter.Manager.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "ui/controls/Kiv.UI.Form.h"
#include "model/Vastmere.Interfaces.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class QAction;
class QKeySequence;

namespace kiv {

// The presenter of a key of the presenter table; the empty id for a key it does not have.
TPresenterID PresenterIDOfKey(std::string_view pKey);

class TDetailsPane;
class TDirectoryTreePresenterVirtualTree;
class TMainChartPages;

class TMainForm : public TKIVForm, public virtual IPresenterView, public IPresenterManagerOwner {
public:
  // The creation: presenters, layout restored from the options, command-line targets scanned.
  // pScanTargets are the paths of the command line (none: the start-up paths of the options).
  explicit TMainForm(const std::vector<std::string>& pScanTargets = {}, QWidget* pParent = nullptr);
  ~TMainForm() override;

  int32_t _AddRef() noexcept override { return -1; }
  int32_t _Release() noexcept override { return -1; }

  Ref<IScanRoots> Roots() const;
  Ref<IHierarchicalElement> CurrentNode() const;
  Ref<IHierarchicalRoot> CurrentRoot() const;
  Ref<IPresenterManager<Ref<IHierarchicalElement>>> PresenterManager() const override;
  // The presenter whose view has the focus (the tree, a list); else, with pFallBack, the list of
  // the card shown when rows of it are selected, else the directory tree; else the empty id.
  TPresenterID FocusedPresenterID(bool pFallBack = true) const;
  TDirectoryTreePresenterVirtualTree* DirectoryTreePresenter() const;
  // The Charts, History and File ages cards; null once disposed.
  TMainChartPages* ChartPages() const;
  // The text of the status bar's message panel.
  void SetStatusText(const std::string& pText);
  // The action of that name (StartScanningAction, StopScanAction, ...), or null.
  QAction* Action(const std::string& pName) const;
  // Every command of the window, in the order they were added.
  std::vector<QAction*> Actions() const;

  // ---- Command groups
  // Command groups live in files of their own (Vastmere.UI.Main.*Commands.cpp): each adds its
  // actions here and keeps their states through an updater that UpdateActions runs after its own.
  // The command runs on the main thread; an exception it throws is logged, not passed on.
  QAction* AddCommand(const char* pName, const char* pCaption, const char* pHint, const QKeySequence& pKey,
                      std::function<void()> pExecute);
  // An action made elsewhere (a panel's toggle) becomes a command of the window under its object name.
  QAction* AddCommand(QAction* pAction);
  // A command that shows the view of a presenter (a card, a chart): the one a view state runs.
  QAction* AddPresenterCommand(const char* pName, const char* pCaption, const char* pHint, const char* pPresenterKey,
                               std::function<void()> pExecute);
  void AddActionUpdater(std::function<void()> pUpdate);

  // ---- Scan commands
  // The folder box's text without blanks and control characters at both ends and without one
  // pair of enclosing quotes, split at ";" into distinct paths in sorted order.
  static std::vector<std::string> ScanTargetsOfText(const std::string& pText);
  // Scans the folder box's targets; a path that gives no root leaves the box's history.
  void StartScanning();
  // Scans each path in the given order (dropped folders, the command line); the roots started.
  std::vector<Ref<IHierarchicalRoot>> ScanPaths(const std::vector<std::string>& pPaths);
  // Those of the roots started for the paths the window was created with that it still has; none
  // for the options' start-up paths.
  std::vector<Ref<IHierarchicalRoot>> CommandLineRoots() const;
  void StopScan();
  void RefreshCurrentScan();
  void RefreshAllScans();
  void RefreshSelectedFolder(bool pRecursive);
  void RemoveCurrentScan();
  void SelectDirectory();
  void ParentFolder();
  // Makes the root the user asked for last the shown one once its top folder exists.
  void ShowPendingRoot();
  // A later request (a saved scan being opened) supersedes the root asked for before.
  void ForgetPendingRoot();

  // ---- Views
  // Every presenter updated with the level, then the statistics a shown view needs offered;
  // nothing without a window.
  void UpdateViews(TUpdateLevel pLevel);
  // For the shown element: each statistic whose view is shown and which its scan does not collect
  // is offered once (the options ask the user); the views update when one is switched on. Asked
  // again 300 ms later while the element has no file count and its scan is starting or running.
  void AskForStatistics();

  // ---- Timer and idle
  // The 800 ms tick: while the current root scans the views follow it; the long-scan advice.
  void TimerTick();
  // Milliseconds between the full updates of the views during a scan.
  int RefreshInterval() const;
  // Enabled, checked and caption states of the actions from the current root.
  void UpdateActions();
  // Shows the preview pane right of the cards at its kept width, or hides it.
  void ShowPreviewPane(bool pShow);
  TDetailsPane* PreviewPane() const;

  // ---- IPresenterView
  bool IsPresenterVisible(const TPresenterID& pID) override;
  // The directory tree takes the focus for "Scantree"; any other view state runs the first
  // presenter-bound command named "Show..." of that presenter. EInvalidArgumentValue, with the
  // presenter's caption, when there is none.
  void ActivateViewState(const TPresenterID& pViewState) override;

  // Stops the timer, stores the layout and the start-up paths, and lets go of the roots and the
  // presenters; a second call does only what is left.
  void Dispose();

protected:
  void showEvent(QShowEvent* pEvent) override;
  void keyPressEvent(QKeyEvent* pEvent) override;
  void dragEnterEvent(QDragEnterEvent* pEvent) override;
  void dropEvent(QDropEvent* pEvent) override;
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;
  void DoClose(TCloseAction& pAction) override;

private:
  struct TPrivate;
  std::unique_ptr<TPrivate> d;
};

} // namespace kiv
