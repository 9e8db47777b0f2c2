/*
 * Registers the pause, stop or resume, exclude and watch commands through one QObject that the
 * window owns. The constructor creates the actions and an updater; from then on Update reads the
 * current root's state and pause flag and sets the actions from them. The click handlers ask the
 * window for its current root anew, change that root or the global options, and then call
 * UpdateActions so the captions follow. No state of a scan is kept here, so switching to another
 * scan needs nothing but an update.
 */
#include "app/main/window/Vastmere.UI.Main.ScanControlCommands.h"

#include "presenters/views/Kiv.Presenter.Details.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "model/Kiv.RaziRovorAzidodovir.Root.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "ui/controls/Kiv.UI.PresenterActions.h"
#include "lib/concurrency/ThreadPool.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAction>
#include <QEvent>
#include <QIcon>
#include <QKeyEvent>
#include <QKeySequence>
#include <QWidget>

#include <vector>

namespace kiv {

namespace {

using TElement = Ref<IHierarchicalElement>;

// A comparison in progress counts as running just like a scan, and a null root counts as idle.
// Pausing is read separately, so a paused scan is still running here as long as its state holds
// one of the two flags.
bool Running(const Ref<IHierarchicalRoot>& pRoot) {
  if (!pRoot) return false;
  TRootStates state = pRoot->GetState();
  return state.Contains(TRootState::rsScanning) || state.Contains(TRootState::rsComparing);
}

// A child of the window in Qt's object tree, which deletes it; that is why the bare new at the end
// of the file keeps no pointer. The action handlers and the updater capture this object.
class TScanControlCommands : public QObject {
public:
  explicit TScanControlCommands(TMainForm& pForm) : QObject(&pForm), fForm(pForm) {
    fPause = pForm.AddCommand("PauseResumeScanAction", "Pa&use", "Pause the currently selected scan.", QKeySequence(),
                              [this] { TogglePause(); });
    fStopOrResume = pForm.AddCommand("StopOrResumeAction", "S&top", "Stop the currently selected scan.", QKeySequence(),
                                     [this] { StopOrResume(); });
    // The ribbon's and the keys' commands act on the focused view; the details list's on its rows.
    struct TExclude {
      const char* Name;
      bool Permanently;
      bool OfDetails;
      QKeySequence Key;
    };
    for (const TExclude& e : {TExclude{"ExcludeTempAction", false, false, QKeySequence("Shift+Ctrl+T")},
                              TExclude{"ExcludePermanentlyAction", true, false, QKeySequence("Shift+Ctrl+E")},
                              TExclude{"DetailsExcludeTempAction", false, true, QKeySequence()},
                              TExclude{"DetailsExcludePermanentlyAction", true, true, QKeySequence()}}) {
      auto* action = new TKivExcludeAction(&pForm, e.Permanently);
      action->setObjectName(e.Name);
      action->setShortcut(e.Key);
      // The tree variants start with the tree's ID and also get a callback that reports the
      // focused view; the details variants get no callback and stay bound to the details list.
      action->SetPresenterID(PresenterIDOfKey(e.OfDetails ? TKivDetailsListPresenter::DetailsListID : "Scantree"));
      if (!e.OfDetails)
        action->OnGetViewType = [&pForm](QObject*, TPresenterID& pID) { pID = pForm.FocusedPresenterID(); };
      pForm.AddCommand(action);
      fExcludes.push_back(action);
    }
    fWatch = pForm.AddCommand("AutomaticUpdatesAction", "&Watch for file system changes",
                              "Update the selected scan as files and folders are created, changed or deleted on disk.",
                              QKeySequence(), [this] { ToggleWatch(); });
    fWatch->setCheckable(true);
    // Registered after the actions exist, because Update uses fPause, fStopOrResume and fWatch
    // without checking them for null.
    pForm.AddActionUpdater([this] { Update(); });
    // Ctrl+minus excludes the tree's folder for good, only while the tree has the focus.
    if (auto* tree = pForm.findChild<QWidget*>("DirectoryTree")) tree->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
    if (pEvent->type() != QEvent::KeyPress && pEvent->type() != QEvent::ShortcutOverride)
      return QObject::eventFilter(pWatched, pEvent);
    auto* key = static_cast<QKeyEvent*>(pEvent);
    // The keypad flag is masked out, so Ctrl+minus on the numeric keypad counts as well, while
    // Ctrl+Shift+minus leaves another modifier standing and passes on.
    if (key->key() != Qt::Key_Minus || (key->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier)
      return QObject::eventFilter(pWatched, pEvent);
    // Qt asks with ShortcutOverride before it looks for a matching shortcut. Accepting it makes
    // the key arrive here as an ordinary KeyPress, where the work below is done.
    if (pEvent->type() == QEvent::ShortcutOverride) {
      pEvent->accept();
      return true;
    }
    QAction* permanently = fForm.Action("ExcludePermanentlyAction");
    // The enabled state may date from an earlier selection, so it is brought up to date before it
    // decides whether the exclusion runs.
    Update();
    if (permanently && permanently->isEnabled()) permanently->trigger();
    // The key is consumed even when nothing could be excluded, so the tree doesn't react to it in
    // some other way.
    return true;
  }

private:
  TMainForm& fForm;
  QAction* fPause = nullptr;
  QAction* fStopOrResume = nullptr;
  std::vector<TKivExcludeAction*> fExcludes;
  QAction* fWatch = nullptr;

  Ref<IPausable> Pausable() const { return Query<IPausable>(fForm.CurrentRoot()); }

  void TogglePause() {
    if (Ref<IPausable> p = Pausable()) p->SetPaused(!p->GetPaused());
    fForm.UpdateActions();
  }

  void StopOrResume() {
    Ref<IPausable> p = Pausable();
    // A paused scan is continued; in the other cases, including a root that can't be paused, the
    // window's own stop is used.
    if (p && p->GetPaused())
      p->SetPaused(false);
    else
      fForm.StopScan();
    fForm.UpdateActions();
  }

  // The check mark the click has just set becomes the default of new scans and, with a shown
  // scan, whether that scan follows the changes on disk.
  void ToggleWatch() {
    const bool on = fWatch->isChecked();
    if (Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance())
      options->SetDefaultValueAutomaticUpdates(on);
    if (Ref<IHierarchicalRoot> root = fForm.CurrentRoot()) {
      const TRootStates watching{TRootState::rsAutomaticUpdates};
      // One set names the states to add, the other those to remove: switching on passes
      // rsAutomaticUpdates and an empty set, switching off passes them the other way round.
      ChangeRootState(*root, on ? watching : TRootStates{}, on ? TRootStates{} : watching);
    }
    fForm.UpdateActions();
  }

  void UpdateWatch(const Ref<IHierarchicalRoot>& pRoot) {
    // Without a scan the command stays usable and shows the default for new scans, which is what
    // ToggleWatch changes then.
    if (!pRoot) {
      Ref<TKIVVedoZaredGlobalOptions> options = TKIVVedoZaredGlobalOptions::Instance();
      fWatch->setEnabled(true);
      fWatch->setChecked(options && options->GetDefaultValueAutomaticUpdates());
      return;
    }
    // A previous state or a comparison shows no folder of the disk that could change.
    const TRootStates state = pRoot->GetState();
    const bool enabled = !state.Contains(TRootState::rsPreviousState) && !state.Contains(TRootState::rsCompared);
    fWatch->setEnabled(enabled);
    // For a previous state or a comparison the mark is off, whatever the root's own flag says.
    fWatch->setChecked(enabled && state.Contains(TRootState::rsAutomaticUpdates));
  }

  static void SetResume(QAction* pAction) {
    pAction->setText("Res&ume");
    pAction->setToolTip("Resume the currently selected scan.");
    pAction->setStatusTip(pAction->toolTip());
    pAction->setIcon(QIcon::fromTheme("media-playback-start"));
  }

  void Update() {
    Ref<IHierarchicalRoot> root = fForm.CurrentRoot();
    Ref<IPausable> pausable = Query<IPausable>(root);
    const bool running = Running(root);
    const bool paused = pausable && pausable->GetPaused();

    // Pausing needs both a scan in progress and a root that offers IPausable; otherwise the
    // command is hidden, not just greyed out.
    const bool canPause = running && pausable;
    fPause->setEnabled(canPause);
    fPause->setVisible(canPause);
    if (canPause && paused) {
      SetResume(fPause);
    } else {
      fPause->setText("Pa&use");
      fPause->setToolTip("Pause the currently selected scan.");
      fPause->setStatusTip(fPause->toolTip());
      fPause->setIcon(QIcon::fromTheme("media-playback-pause"));
    }

    fStopOrResume->setEnabled(running);
    fStopOrResume->setVisible(running);
    // While paused, this command and the pause command both read "Resume" and do the same.
    // Otherwise it borrows text, tips and icon from StopScanAction, so changes made to that action
    // show up here at the next update.
    if (running && paused) {
      SetResume(fStopOrResume);
    } else if (QAction* stop = fForm.Action("StopScanAction")) {
      fStopOrResume->setText(stop->text());
      fStopOrResume->setToolTip(stop->toolTip());
      fStopOrResume->setStatusTip(stop->statusTip());
      fStopOrResume->setIcon(stop->icon());
    }

    for (TKivExcludeAction* action : fExcludes) action->UpdateTarget();
    UpdateWatch(root);
  }
};

} // namespace

void AddScanControlCommands(TMainForm& pForm) { new TScanControlCommands(pForm); }

} // namespace kiv
