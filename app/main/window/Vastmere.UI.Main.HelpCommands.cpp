/*
 * Puts the help, about, wizard and update-check commands into a window. The program's own actions
 * go through a small target record of callbacks, so one routine serves both the main window and
 * the file-search window; updaters copy each action's state to its command. The update check
 * belongs to the main window only: it runs on a detached thread, and its answer returns through
 * the main-thread queue, guarded by a shared flag that tells whether the window still exists.
 * Manual and automatic checks share one running flag, so they never overlap in a window. The
 * search window gets a restart command with root rights instead.
 */
#include "app/main/window/Vastmere.UI.Main.HelpCommands.h"

#include "ui/controls/Kiv.Actions.Program.h"
#include "lib/core/Kiv.Application.h"
#include "lib/settings/Kiv.ApplicationHelper.h"
#include "lib/settings/Kiv.CommandLineParser.Switches.h"
#include "lib/core/Kiv.CommandLine.h"
#include "lib/core/Kiv.DateTime.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/settings/Kiv.GlobalOptions.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.MainThread.h"
#include "ui/controls/Kiv.UI.About.h"
#include "ui/controls/Kiv.UI.Form.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "lib/settings/Kiv.UpdateCheck.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Main.UILevel.h"
#include "app/main/window/Vastmere.UI.Main.h"
#include "app/wizard/Vastmere.UI.Wizard.h"

#include <QAction>
#include <QApplication>
#include <QKeySequence>
#include <QPointer>
#include <QTimer>

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include <unistd.h>

namespace kiv {

namespace {

// Read once, when the main window's help commands are made; a change made later has no effect on
// that window.
std::chrono::milliseconds gScheduleDelay{10000};
std::chrono::milliseconds gCheckDelay{10000};

constexpr uint32_t kAutomaticCheckIntervalDays = 7;

// What a check found, with the change log of a newer version, handed to the main thread.
struct TCheckOutcome {
  // The worker fills both members before it queues the answer and does not touch them afterwards,
  // so the main thread reads them without a lock.
  TUpdateCheckResult Result;
  std::string Changelog;
};

// Replaces the first "%s" only, so a text with two of them takes two nested calls, the inner one
// filling the first: "Version %s of %s" with "2.1" inside and "Name" outside gives "Version 2.1 of
// Name". A text without "%s" comes back unchanged.
std::string Filled(std::string pText, const std::string& pValue) {
  if (size_t at = pText.find("%s"); at != std::string::npos) pText.replace(at, 2, pValue);
  return pText;
}

std::string DialogCaption() {
  return ProductInfo().ProductName(TAdditionalProductInfos{TAdditionalProductInfo::piEdition, TAdditionalProductInfo::piVersion});
}

TVersion RunningVersion() { return TVersion::Parse(TProductInfo::GetFileVersion()); }

// Any failure of the change log leaves it out of the announcement.
std::string ShortChangelog() {
  // This runs on the check's own thread, where an exception that escapes would end the whole
  // program. It is logged and an empty text returned, which the dialog takes as no change log.
  try {
    std::string newest, title = GetApplicationTitle();
    // The provider is asked with the title written without spaces: "My Tool" becomes "MyTool".
    std::erase(title, ' ');
    Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance();
    return TChangelogProvider::GetRelevantShortChangelog(title, TProductInfo::GetFileVersion(),
                                                         options ? options->GetLanguage() : std::string(), newest);
  } catch (const std::exception& e) {
    TDebug::LogException(e);
    return {};
  }
}

class THelpCommands {
public:
  explicit THelpCommands(TMainForm& pForm) : fForm(&pForm) {
    fAction = pForm.AddCommand("CheckForUpdateAction", "Check for &Update...",
                               "Check if a newer version of this software is available.", QKeySequence(),
                               [this] { CheckNow(); });
    // The state follows fRunning, so the command stays disabled during a check however often the
    // window renews its actions.
    pForm.AddActionUpdater([this] {
      Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance();
      const bool shown = (!options || options->GetShowCheckForUpdate()) &&
                         TMainWindowUILevel::Shows(*fForm, "CheckForUpdateAction");
      fAction->setVisible(shown);
      fAction->setEnabled(shown && !fRunning);
    });
    // The action is the timer's context object: if it is destroyed first, the call is dropped
    // instead of reaching a deleted object. This is the one place that starts the automatic check,
    // so it gets a single chance per window.
    QTimer::singleShot(gScheduleDelay, fAction, [this] { ScheduleAutomaticCheck(); });
  }

  // The manual check: Ctrl held announces the service's version even when it is not newer.
  void CheckNow() {
    // Must come before the cursor is set: override cursors stack, and a second call would push one
    // that no answer takes off again.
    if (fRunning) return;
    // The key is read now, at the click; by the time the answer arrives it may long have been
    // released.
    const bool force = QApplication::keyboardModifiers().testFlag(Qt::ControlModifier);
    QApplication::setOverrideCursor(Qt::BusyCursor);
    Run(false, force, [this](const TCheckOutcome& pOutcome) {
      // Restored before the dialog opens, as the override cursor would otherwise lie over the
      // dialog too.
      QApplication::restoreOverrideCursor();
      ShowOutcome(pOutcome, false);
    });
  }

private:
  TMainForm* fForm;
  QAction* fAction = nullptr;
  bool fRunning = false;
  // Shared with the worker and the queued answer, so it can still be read after this object has
  // been deleted.
  std::shared_ptr<std::atomic<bool>> fAlive = std::make_shared<std::atomic<bool>>(true);

public:
  ~THelpCommands() { *fAlive = false; }

private:
  // The service is asked on a worker; the window stays responsive and hears of the answer on the
  // main thread, unless it is gone by then.
  void Run(bool pAutomatic, bool pForce, std::function<void(const TCheckOutcome&)> pDone) {
    // Callers make sure that no check is running. The flag is set here on the main thread, before
    // the thread starts, and cleared only by the queued answer.
    fRunning = true;
    fAction->setEnabled(false);
    auto outcome = std::make_shared<TCheckOutcome>();
    // Article number and version are fetched here and handed over as copies; the worker itself
    // uses no member of this object.
    const int32_t article = ProductInfo().ArticleNumber();
    const TVersion running = RunningVersion();
    std::shared_ptr<std::atomic<bool>> alive = fAlive;
    // A thread of its own, which ends with the check: the TLS library frees what it keeps per
    // thread only when the thread ends.
    std::thread([this, alive, outcome, pAutomatic, pForce, article, running, pDone] {
      outcome->Result = TCheckForUpdateThread::Check(pAutomatic, !pAutomatic, pForce, article, running);
      if (!outcome->Result.NewVersion.empty()) outcome->Changelog = ShortChangelog();
      TMainThreadQueue::Queue([this, alive, outcome, pDone] {
        // Has to be the first test: once the flag is false, "this" is a dangling pointer. The
        // object is deleted on the main thread as well, so it cannot vanish between this test and
        // the lines below.
        if (!*alive) return;
        // Cleared before the actions are renewed, because the updater enables the command from
        // this flag. The callback comes last, since it may hold the thread in a dialog.
        fRunning = false;
        fForm->UpdateActions();
        pDone(*outcome);
      });
    }).detach();
  }

  // The first case that applies wins: a newer version, then an error, then "up to date", which
  // only a manual check reports. A result with none of these shows nothing, not even the check
  // box.
  void ShowOutcome(const TCheckOutcome& pOutcome, bool pAutomatic) {
    const TUpdateCheckResult& r = pOutcome.Result;
    TTaskDialogProperties dialog;
    if (!r.NewVersion.empty()) {
      dialog = TTaskDialogProperties::Information(
          LoadResString("A newer version is available"),
          Filled(Filled(LoadResString("Version %s of %s is available."), r.NewVersion), GetApplicationTitle()) + "\r\n" +
              Filled(LoadResString("You are using version %s."), TProductInfo::GetFileVersion()));
      // The change log is escaped because the same message text carries link notation, as the line
      // for the product's page shows; brackets in the log could otherwise be taken for a link.
      if (!pOutcome.Changelog.empty())
        dialog.MessageText += "\r\n\r\n" + LoadResString("What is new:") + "\r\n" + TDialog::EscapeText(pOutcome.Changelog);
      if (std::string page = ProductInfo().ProductPage(); !page.empty())
        dialog.MessageText += "\r\n\r\n[" + LoadResString("Open the product's page to download it") + "](" + page + ")";
    } else if (!r.ErrorText.empty()) {
      dialog = TTaskDialogProperties::Error(TCheckForUpdateThread::CheckErrorTitle(), r.ErrorText);
    } else if (!pAutomatic && r.Outcome == TUpdateCheckOutcome::ucUpToDate) {
      dialog = TTaskDialogProperties::Information(
          LoadResString("Your version is up to date"),
          LoadResString("There are no updates available.") + "\r\n" +
              Filled(LoadResString("You are already using the latest version of %s."), GetApplicationTitle()));
    } else {
      return;
    }
    dialog.DialogCaption = DialogCaption();
    dialog.DefaultButton = mrOk;
    Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance();
    // Without options there is nowhere to keep the choice, so the dialog appears without the check
    // box.
    if (options) {
      dialog.CheckBoxMessage = LoadResString("&Check for updates regularly");
      dialog.CheckState = options->CheckForUpdateOptions()->fCheckForUpdatesAutomatically;
    }
    TDialog::ShowTaskDialog(dialog);
    // Written back however the dialog was closed; an untouched box stores the value it was given
    // above.
    if (options) options->CheckForUpdateOptions()->fCheckForUpdatesAutomatically = dialog.CheckState;
  }

  // Once a week at most, while the window is shown and the user wants it; the time of the check is
  // kept before it runs, so a failing check counts as done.
  void ScheduleAutomaticCheck() {
    Ref<TKivGlobalOptions> options = TKivGlobalOptions::Instance();
    // A window that is hidden at this moment, or whose command is hidden or disabled, gets no
    // automatic check for the rest of its life, as nothing calls this again.
    if (!options || fRunning || !fForm->isVisible() || !fAction->isVisible() || !fAction->isEnabled()) return;
    if (ProductInfo().ArticleNumber() <= 0) return;
    Ref<TCheckForUpdateOptions> state = options->CheckForUpdateOptions();
    if (!TCheckForUpdateThread::AutomaticCheckDue(true, !state->fCheckForUpdatesAutomatically,
                                                  state->fLastAutomaticCheckForUpdate, kAutomaticCheckIntervalDays,
                                                  Now(), GetNoGUIFlag(), TCommandLine::FindSwitch("RESTRICTED")))
      return;
    state->fLastAutomaticCheckForUpdate = Now();
    QTimer::singleShot(gCheckDelay, fAction, [this] {
      // A manual check may have begun during the delay. The automatic one is then dropped, though
      // its time is already stored, so the 7 days count from now all the same.
      if (fRunning || IsApplicationTerminated()) return;
      // Only a newer version is worth a word after a check nobody asked for.
      Run(true, false, [this](const TCheckOutcome& pOutcome) {
        if (!pOutcome.Result.NewVersion.empty()) ShowOutcome(pOutcome, true);
      });
    });
  }
};

// Where the program's commands go: the window's commands by name, and what renews their states.
struct TCommandTarget {
  // Also becomes the parent of the program's actions, so they are deleted with the window.
  QWidget* Window = nullptr;
  std::function<QAction*(const char* pName, const char* pCaption, const char* pHint, std::function<void()> pRun)> Add;
  std::function<void(std::function<void()> pUpdate)> AddUpdater;
};

TCommandTarget MainWindowTarget(TMainForm& pForm) {
  TMainForm* form = &pForm;
  return {form,
          [form](const char* pName, const char* pCaption, const char* pHint, std::function<void()> pRun) {
            return form->AddCommand(pName, pCaption, pHint, QKeySequence(), std::move(pRun));
          },
          [form](std::function<void()> pUpdate) { form->AddActionUpdater(std::move(pUpdate)); }};
}

// The search window binds its ribbon to its actions by name and renews its commands' states with
// its timer "ActionUpdateTimer".
TCommandTarget SearchWindowTarget(QWidget& pForm) {
  QWidget* form = &pForm;
  return {form,
          [form](const char* pName, const char* pCaption, const char* pHint, std::function<void()> pRun) {
            auto* action = new QAction(QString::fromStdString(TLocalization::Translate(pCaption)), form);
            action->setObjectName(pName);
            action->setToolTip(QString::fromStdString(TLocalization::Translate(pHint)));
            action->setStatusTip(action->toolTip());
            // Qt does not support exceptions that leave a slot, so a failing command ends in an
            // error dialog here.
            QObject::connect(action, &QAction::triggered, form, [run = std::move(pRun)] {
              try {
                run();
              } catch (const std::exception& e) {
                TDialog::ShowError(e);
              }
            });
            form->addAction(action);
            return action;
          },
          [form](std::function<void()> pUpdate) {
            // Run once at once, so the states are right before the timer's first tick; in a window
            // without that timer they stay as this call left them.
            pUpdate();
            if (auto* timer = form->findChild<QTimer*>("ActionUpdateTimer")) QObject::connect(timer, &QTimer::timeout, form, pUpdate);
          }};
}

// A program action placed in the window under its ribbon name: its caption, hint and enabling
// are the action's; a help that cannot be opened says so instead of doing nothing.
QAction* AddProgramCommand(const TCommandTarget& pTarget, const char* pName, TKivCustomAction* pAction,
                           const char* pFailure = nullptr) {
  // Takes ownership: callers pass an action made with new and no parent. pFailure is kept as a
  // bare pointer for later runs, so it must be a string literal or live as long as the window.
  // Caption and hint are copied into the command now; later changes to the action's text do not
  // reach it.
  pAction->setParent(pTarget.Window);
  const std::string caption = pAction->text().toStdString(), hint = pAction->toolTip().toStdString();
  QPointer<TKivCustomAction> action(pAction);
  QAction* command = pTarget.Add(pName, caption.c_str(), hint.c_str(), [action, pFailure] {
    if (!action) return;
    bool opened = false;
    try {
      opened = action->Execute();
    } catch (const std::exception& e) {
      TDebug::LogException(e);
    }
    // An exception counts as not opened, like a false result. Commands added without a failure
    // text stay silent in both cases.
    if (opened || !pFailure) return;
    TTaskDialogProperties dialog = TTaskDialogProperties::Information(
        LoadResString("The help could not be opened"), Filled(LoadResString(pFailure), GetApplicationTitle()));
    dialog.DialogCaption = DialogCaption();
    TDialog::ShowTaskDialog(dialog);
  });
  pTarget.AddUpdater([action, command] {
    if (!action) return;
    // The action works out its state first; the two lines below then copy it to the command the
    // user sees.
    action->UpdateTarget();
    command->setEnabled(action->isEnabled());
    command->setVisible(action->isVisible());
  });
  return command;
}

void AddProgramCommands(const TCommandTarget& pTarget) {
  constexpr const char* kNoHelp =
      "No help is installed for %s and no online manual is set. The manual page opens with \"man vastmere\" in a terminal.";
  auto* contents = new TShowHelpAction;
  // The manual's contents page, whatever has the focus.
  TKIVForm::SetHelpKeyword(contents, "index");
  AddProgramCommand(pTarget, "HelpContentsAction", contents, kNoHelp);
  auto* context = new TShowHelpAction;
  // Text and hint have to be set before the action is added, because they are read during that
  // call.
  context->setText(QString::fromStdString(LoadResString("Help for the current &view")));
  context->setToolTip(QString::fromStdString(LoadResString("Open the help on the part of the window that has the focus (F1).")));
  QAction* f1 = AddProgramCommand(pTarget, "ShowHelpForContextAction", context, kNoHelp);
  // The shortcut goes on the command in the window, not on the program action behind it, so the
  // key takes the same path as a click, failure message included.
  f1->setShortcut(QKeySequence::HelpContents);
  f1->setShortcutContext(Qt::WindowShortcut);
  AddProgramCommand(pTarget, "OpenPdfHelpAction", new TShowPDFHelpAction, kNoHelp);
  AddProgramCommand(pTarget, "HelpFAQAction", new TShowKnowledgeBaseAction);
  AddProgramCommand(pTarget, "WhatsNewAction", new TShowChangesAction);
  AddProgramCommand(pTarget, "GiveFeedbackAction", new TGiveFeedbackAction);
  auto* about = new TAboutAction;
  // Added directly, without the routine above, so the parent is set here and no updater follows
  // the action's state.
  about->setParent(pTarget.Window);
  pTarget.Add("AboutAction", "&About...", "Show the version, the licences and the addresses of this software.",
              [about] { about->Execute(); });
  QPointer<QWidget> window(pTarget.Window);
  pTarget.Add("ShowWizardAction", "Show &wizard", "Show the wizard that guides through the first steps.", [window] {
    if (window) TWizardHelper::ShowWizardFor(window);
  });
}

} // namespace

void AddHelpCommands(TMainForm& pForm) {
  AddProgramCommands(MainWindowTarget(pForm));
  auto* commands = new THelpCommands(pForm);
  // The object is no QObject and needs this connection to be freed. The signal comes from the
  // QObject destructor, when the main form's own part is already gone, so the destructor of
  // THelpCommands must not use the form; it only clears the shared flag.
  QObject::connect(&pForm, &QObject::destroyed, [commands] { delete commands; });
}

void AddSearchWindowHelpCommands(QWidget& pSearchForm, std::function<std::vector<std::string>()> pSearchPaths) {
  const TCommandTarget target = SearchWindowTarget(pSearchForm);
  AddProgramCommands(target);
  // Where the search window is the program's only window: the same start of the search window,
  // on its paths, with root rights; a refusal or failure keeps this one and says why.
  QPointer<QWidget> window(&pSearchForm);
  QAction* asRoot = target.Add("RunAsAdminAction", "Run as &root", "Start the file search again with root rights.",
                               [window, paths = std::move(pSearchPaths)] {
                                 // The paths of the first start are left out, since those the
                                 // window holds now are appended below. With "-X" left over and
                                 // the path "/data" the new start gets "-SEARCH", "-X", "/data".
                                 std::vector<std::string> parameters = TKivCommandLineSwitches::GetFilteredCommandLineWithoutPaths(
                                     "-SCAN;-PASSWORD;-ENCRYPTEDPASSWORD;-SHOWWIZARD;");
                                 if (!TKivCommandLineSwitches::FindSwitch("SEARCH", parameters)) parameters.insert(parameters.begin(), "-SEARCH");
                                 if (paths)
                                   for (const std::string& path : paths()) parameters.push_back(path);
                                 // This window closes only after the restart has succeeded, so a
                                 // refusal loses nothing.
                                 if (TKivApplication::Restart(true, parameters)) {
                                   if (window) window->close();
                                 } else {
                                   TRunAsAdminAction::ReportRestartFailure();
                                 }
                               });
  target.AddUpdater([window, asRoot] {
    Ref<TGlobalOptions> options = TGlobalOptions::Instance();
    const QWidgetList windows = QApplication::topLevelWidgets();
    // A main form counts even while it is hidden, as the list holds every top-level widget. A
    // search window not yet shown is taken to be alone, which is the case when the updater first
    // runs before the window appears.
    const bool alone = !window || !window->isVisible() ||
        std::none_of(windows.begin(), windows.end(),
                     [](QWidget* pWidget) { return pWidget->objectName() == QLatin1String("MainForm"); });
    // Hidden for a process that already has root rights and in restricted mode; missing options
    // count as unrestricted.
    asRoot->setVisible(alone && geteuid() != 0 && !(options && options->GetRestrictedMode()));
  });
}

void SetAutomaticUpdateCheckDelays(std::chrono::milliseconds pSchedule, std::chrono::milliseconds pCheck) {
  // Has to be set before the main window's help commands are added. The second delay is read
  // later, when the scheduled call runs, and can be changed until then.
  gScheduleDelay = pSchedule;
  gCheckDelay = pCheck;
}

} // namespace kiv
