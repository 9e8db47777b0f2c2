#include "Vastmere.UI.Main.ScanControlCommands.h"

#include "Kiv.Presenter.Details.h"
#include "Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "Kiv.Exceptions.h"
#include "ThreadPool.h"
#include "Vastmere.UI.Main.h"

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

bool Running(const Ref<IHierarchicalRoot>& pRoot) {
  if (!pRoot) return false;
  TRootStates state = pRoot->GetState();
  return state.Contains(TRootState::rsScanning) || state.Contains(TRootState::rsComparing);
}

// Whether the selection can leave its scan: every object known, not the top folder of its root,
// of no root that is still starting, and no file collection (which hides the command).
struct TExcludeState {
  bool Enabled = false;
  bool Visible = true;
};

TExcludeState ExcludeStateOf(const std::vector<TElement>& pSelection) {
  TExcludeState result;
  if (pSelection.empty()) return result;
  for (const TElement& e : pSelection) {
    if (!e) return result;
    if (Ref<IHierarchicalRoot> root = e->GetRoot()) {
      if (root->GetState().Contains(TRootState::rsInitializing)) return result;
      if (root->GetHierarchicalObject().Get() == e.Get()) return result;
    }
    if (e->GetHierarchicalObjectType() == THierarchicalObjectType::htFileCollection) {
      result.Visible = false;
      return result;
    }
  }
  result.Enabled = true;
  return result;
}

void Exclude(const std::vector<TElement>& pSelection, bool pPermanently) {
  for (const TElement& e : pSelection) {
    Ref<IHierarchicalRoot> root = e ? e->GetRoot() : nullptr;
    if (!root) continue;
    Ref<IExcludable<IHierarchicalObject>> excludable = Query<IExcludable<IHierarchicalObject>>(root);
    if (!excludable) throw EInvalidCast("The scan of \"" + root->GetPath() + "\" cannot exclude folders.");
    excludable->Exclude(Ref<IHierarchicalObject>(e), pPermanently);
  }
}

const char* ExcludeCaption(bool pPermanently) {
  return pPermanently ? "Permanently exclude selected item(s)" : "Temporarily exclude selected item(s)";
}
const char* ExcludeHint(bool pPermanently) {
  return pPermanently ? "Exclude the selected folder from the current and all future scans."
                      : "Remove the selected folder(s) but do not delete them from the file system.";
}

class TScanControlCommands : public QObject {
public:
  explicit TScanControlCommands(TMainForm& pForm) : QObject(&pForm), fForm(pForm) {
    fPause = pForm.AddCommand("PauseResumeScanAction", "Pa&use", "Pause the currently selected scan.", QKeySequence(),
                              [this] { TogglePause(); });
    fStopOrResume = pForm.AddCommand("StopOrResumeAction", "S&top", "Stop the currently selected scan.", QKeySequence(),
                                     [this] { StopOrResume(); });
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
      QAction* action = pForm.AddCommand(e.Name, ExcludeCaption(e.Permanently), ExcludeHint(e.Permanently), e.Key,
                                         [this, e] { Exclude(Selection(e.OfDetails), e.Permanently); });
      fExcludes.push_back({action, e.OfDetails});
    }
    pForm.AddActionUpdater([this] { Update(); });
    // Ctrl+minus excludes the tree's folder for good, only while the tree has the focus.
    if (auto* tree = pForm.findChild<QWidget*>("DirectoryTree")) tree->installEventFilter(this);
  }

protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override {
    if (pEvent->type() != QEvent::KeyPress && pEvent->type() != QEvent::ShortcutOverride)
      return QObject::eventFilter(pWatched, pEvent);
    auto* key = static_cast<QKeyEvent*>(pEvent);
    if (key->key() != Qt::Key_Minus || (key->modifiers() & ~Qt::KeypadModifier) != Qt::ControlModifier)
      return QObject::eventFilter(pWatched, pEvent);
    if (pEvent->type() == QEvent::ShortcutOverride) {
      pEvent->accept();
      return true;
    }
    QAction* permanently = fForm.Action("ExcludePermanentlyAction");
    Update();
    if (permanently && permanently->isEnabled()) permanently->trigger();
    return true;
  }

private:
  TMainForm& fForm;
  QAction* fPause = nullptr;
  QAction* fStopOrResume = nullptr;
  struct TExcludeAction {
    QAction* Action;
    bool OfDetails;
  };
  std::vector<TExcludeAction> fExcludes;

  Ref<IPausable> Pausable() const { return Query<IPausable>(fForm.CurrentRoot()); }

  void TogglePause() {
    if (Ref<IPausable> p = Pausable()) p->SetPaused(!p->GetPaused());
    fForm.UpdateActions();
  }

  void StopOrResume() {
    Ref<IPausable> p = Pausable();
    if (p && p->GetPaused())
      p->SetPaused(false);
    else
      fForm.StopScan();
    fForm.UpdateActions();
  }

  std::vector<TElement> Selection(bool pOfDetails) const {
    if (!pOfDetails) {
      TElement current = fForm.CurrentNode();
      return current ? std::vector<TElement>{current} : std::vector<TElement>{};
    }
    TPresenterID id{};
    TPresenterIDHelper::TryParseKey(TKivDetailsListPresenter::DetailsListID, id);
    Ref<IPresenterManager<TElement>> manager = fForm.PresenterManager();
    if (!manager) return {};
    auto* details = dynamic_cast<TKivDetailsListPresenter*>(manager->GetPresenter(id).Get());
    return details ? details->GetSelectedObjects() : std::vector<TElement>{};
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
    if (running && paused) {
      SetResume(fStopOrResume);
    } else if (QAction* stop = fForm.Action("StopScanAction")) {
      fStopOrResume->setText(stop->text());
      fStopOrResume->setToolTip(stop->toolTip());
      fStopOrResume->setStatusTip(stop->statusTip());
      fStopOrResume->setIcon(stop->icon());
    }

    for (const TExcludeAction& e : fExcludes) {
      TExcludeState state = ExcludeStateOf(Selection(e.OfDetails));
      e.Action->setEnabled(state.Enabled);
      e.Action->setVisible(state.Visible);
    }
  }
};

} // namespace

void AddScanControlCommands(TMainForm& pForm) { new TScanControlCommands(pForm); }

} // namespace kiv
