/*
 * Ties commands of the main window to the dialogs for file operations, bulk renaming and
 * scheduling, which are looked up in the global container whenever they are needed. One table maps
 * each command name to its list, the operations offered and the usage event; both the click on a
 * command and the updater work from it. AddToolCommands registers the commands and then an updater
 * that sets what is visible and enabled from the dialogs present, the permitted level and the
 * current selection. A dialog that cannot be resolved leaves its commands without effect or hidden
 * instead of raising an error.
 */
#include "lib/core/Kiv.Debug.h"
#include "presenters/lists/Kiv.Presenter.Lists.Base.h"
#include "presenters/views/Kiv.Presenter.Statistics.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/settings/Kiv.Telemetry.h"
#include "ui/controls/Kiv.UI.Interfaces.h"
#include "options/Vastmere.Options.h"
#include "options/Vastmere.ToolForms.h"
#include "app/main/window/Vastmere.UI.Main.FileCommands.h"
#include "shell/namespace/Kiv.Shell.Types.h"
#include "app/main/window/Vastmere.UI.Main.UILevel.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAction>
#include <QKeySequence>
#include <QPointer>

namespace kiv {

namespace {

using TElement = Ref<IHierarchicalElement>;
using F = TFileOperationType;

// Resolves anew on each call and keeps nothing, so a dialog registered later is found too. Null
// means that none is registered, and callers have to test for it.
template <class T>
Ref<T> Form() {
  Ref<T> form;
  if (!TKivGlobalContainer::TryResolve<T>(form)) return nullptr;
  return form;
}

// What each command of the two lists offers in the dialog.
struct TFileOperationSender {
  // The object names of the commands for the details list and for the top files list. Both share
  // the rest of the row, so they differ only in the list they read.
  const char* Details;
  const char* TopFiles;
  const char* UsageEvent;
  TFileOperationTypeSet Available;
  // When false, the dialog opens with the operation type used last, and Operation is not read.
  bool Preset;
  F Operation;
};

// Every operation but none and deduplication.
constexpr TFileOperationTypeSet kAllOperations = TFileOperationTypeSet::FromMask(767);

// A command name may occur just once in the two name columns, because SenderOf takes the first
// match. A new command for the dialog needs a row here, or ShowFileOperationsDialog refuses it.
const TFileOperationSender kSenders[] = {
    {"CmdMoveDetailsAction", "CmdMoveTopFilesAction", "FileOperations_Main_Start_Move", {F::MoveOperation}, true, F::MoveOperation},
    {"CmdCopyDetailsAction", "CmdCopyTopFilesAction", "FileOperations_Main_Start_Copy", {F::CopyOperation}, true, F::CopyOperation},
    {"CmdDeleteDetailsAction", "CmdDeleteTopFilesAction", "FileOperations_Main_Start_Delete", {F::DeleteOperation}, true,
     F::DeleteOperation},
    {"CmdArchiveDetailsAction", "CmdArchiveTopFilesAction", "FileOperations_Main_Start_Zip", {F::ZipOperation}, true, F::ZipOperation},
    {"CmdPassToExecDetailsAction", "CmdPassToExecTopFilesAction", "FileOperations_Main_Start_Execute", {F::ExecOperation}, true,
     F::ExecOperation},
    {"MoveDialogAction", "TopFilesMoveDialogAction", "FileOperations_Main_Start_NoOperation", kAllOperations, false, F::NoOperation},
    {"CmdFileOperationsDetailsAction", "CmdFileOperationsTopFilesAction", "FileOperations_Main_Start_NoOperation", kAllOperations,
     false, F::NoOperation},
};

// pTopFiles is written only on a match, so the caller has to give it a value beforehand.
const TFileOperationSender* SenderOf(const std::string& pName, bool& pTopFiles) {
  for (const TFileOperationSender& s : kSenders) {
    if (pName == s.Details) {
      pTopFiles = false;
      return &s;
    }
    if (pName == s.TopFiles) {
      pTopFiles = true;
      return &s;
    }
  }
  return nullptr;
}

// The command line of a task that scans what the window shows: the paths of the scans (quoted
// where they hold blanks) one after the other.
std::string ScannedPaths(const Ref<IScanRoots>& pRoots) {
  // Null roots give an empty command line; the command that manages existing tasks relies on this.
  // Blanks left at the end by the separator are trimmed: "/a /b " becomes "/a /b".
  std::string paths = pRoots ? TDSMCustomRoots::GetScannedPaths(pRoots.Get(), " ") : std::string();
  while (!paths.empty() && paths.back() == ' ') paths.pop_back();
  return paths;
}

} // namespace

bool HasFileOperationsDialog() { return Form<IFileOperationsDialog>().Get() != nullptr; }

// False means that the dialog or the sender is unknown, so the caller can tell that nothing was
// handled. An empty selection returns true: the command was recognised but there is nothing to act
// on.
bool ShowFileOperationsDialog(TMainForm& pForm, const std::string& pSender) {
  Ref<IFileOperationsDialog> dialog = Form<IFileOperationsDialog>();
  bool topFiles = false;
  const TFileOperationSender* sender = SenderOf(pSender, topFiles);
  if (!dialog || !sender) return false;
  // A context menu (of the tree, a chart or a list) hands over the objects it was opened on.
  THierarchicalObjects objects = FileCommandMenuTargets(pForm);
  if (objects.empty())
    objects = SelectedObjectsOfList(pForm, topFiles ? TVMPTopFilesListPresenter::TopFilesListID : "DetailsList");
  if (objects.empty()) return true;
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  // Starts from the options used last, or from defaults when no global options exist; the lines
  // below override single fields.
  TFileOperationOptions operation = options ? options->GetLastUsedFileOperationOptions() : TFileOperationOptions{};
  const TUILevel level = options && options->UILevelOptions() ? options->UILevelOptions()->UILevelOfSet() : TUILevel::Normal;
  operation.ExtendedProtocols = level != TUILevel::Restricted && level != TUILevel::Simple;
  TFileOperationDialogOptions dialogOptions;
  dialogOptions.MarkState = TMarkState::ms_Selected;
  dialogOptions.AvailableOperations = sender->Available;
  // A command for one operation overrides the remembered type, while the general commands keep it.
  if (sender->Preset) operation.OperationType = sender->Operation;
  // The callback may arrive after the window is gone, hence the guarded pointer instead of the
  // reference.
  QPointer<TMainForm> form(&pForm);
  // What the operation changed may change what the selection allows: the commands ask again.
  dialogOptions.FileOperationFinished = [form](const std::vector<EObjectOperationErrors::TFailure>&) {
    if (form) ForgetFileCommandChecks(*form);
  };
  if (!topFiles) TTelemetry::AddEvent(sender->UsageEvent, 1);
  // On a result of 2 the remembered options stay as they were. Otherwise they are stored for the
  // next call, together with the type and the protocol setting filled in above.
  if (dialog->ShowFileOperationDialog(objects, operation, dialogOptions) != 2 && options)
    options->SetLastUsedFileOperationOptions(operation);
  return true;
}

bool HasBulkRenameDialog() { return Form<IBulkRenameDialog>().Get() != nullptr; }

// As with file operations, false reports only a missing dialog; with no rows selected nothing
// opens and the result is still true.
bool ShowBulkRenameDialog(TMainForm& pForm) {
  Ref<IBulkRenameDialog> dialog = Form<IBulkRenameDialog>();
  if (!dialog) return false;
  THierarchicalObjects objects = SelectedObjectsOfList(pForm, "DetailsList");
  if (!objects.empty()) dialog->ShowRenameDialog(objects, pForm.Roots());
  return true;
}

void OpenScheduler(TMainForm&, int32_t pTabPage, const Ref<IScanRoots>& pRoots) {
  Ref<ISchedulerForm> scheduler = Form<ISchedulerForm>();
  if (!scheduler) return;
  // The task reads the options file: it must hold what the window uses now.
  if (Ref<TGlobalOptions> options = TGlobalOptions::Instance()) options->WriteOptionsIfIntended();
  TScheduleDialogOptions dialogOptions =
      TScheduleDialogOptions::Create(TScheduleDialogMode::VastmereMain, ScannedPaths(pRoots), {}, {}, {});
  Ref<IEmailPage> emailPage;
  Ref<IOptionsUIProvider> provider;
  // The e-mail page is optional: without a provider, or when it offers no such page, the scheduler
  // gets null and opens all the same.
  if (TKivGlobalContainer::TryResolve<IOptionsUIProvider>(provider)) emailPage = Query<IEmailPage>(provider);
  scheduler->ShowScheduler(emailPage, pTabPage, dialogOptions, {});
}

void AddToolCommands(TMainForm& pForm) {
  // The handlers copy this plain pointer, so the commands and the updater must not run once the
  // window is destroyed.
  TMainForm* form = &pForm;
  // The roots are read when the command is triggered, not when it is registered, so the task
  // covers the scans open at that moment.
  QAction* schedule = pForm.AddCommand("SchedulerAction", "&Schedule this scan",
                                       "Create a scheduled task for the currently active scan.", QKeySequence(),
                                       [form] { OpenScheduler(*form, 1, form->Roots()); });
  QAction* manage = pForm.AddCommand("EditScheduledTasksAction", "&Manage scheduled scans",
                                     "Show all scheduled Vastmere tasks. Tasks can be customized here.", QKeySequence(),
                                     [form] { OpenScheduler(*form, 6, nullptr); });
  std::vector<QAction*> dialogOnly;
  auto addDialogCommand = [&](const char* pName, const char* pCaption) {
    // A command registered elsewhere is returned as it is and kept out of dialogOnly, so the
    // updater does not change its visibility. Only commands made here are hidden when the dialog
    // is unavailable.
    if (QAction* existing = pForm.Action(pName)) return existing;
    // The handler gets its own copy of the name, which is the key into the table when the command
    // runs.
    std::string name = pName;
    QAction* action = pForm.AddCommand(pName, pCaption, "Open file operations dialog", QKeySequence(), [form, name] {
      // Checked again at the click, as the permission may have changed since the updater last ran.
      if (TMainWindowUILevel::PermitsFileCommand(TShellCommand(TShellAction::saCut)))
        ShowFileOperationsDialog(*form, name);
    });
    dialogOnly.push_back(action);
    return action;
  };
  addDialogCommand("MoveDialogAction", "Mo&ve / Copy");
  addDialogCommand("CmdPassToExecDetailsAction", "&Pass to executable");
  addDialogCommand("CmdFileOperationsDetailsAction", "&File operations");
  addDialogCommand("TopFilesMoveDialogAction", "Mo&ve / Copy");
  addDialogCommand("CmdPassToExecTopFilesAction", "&Pass to executable");
  addDialogCommand("CmdFileOperationsTopFilesAction", "&File operations");
  // dialogOnly is copied into the updater, so this has to come after the last addDialogCommand; a
  // command added later would never be hidden.
  pForm.AddActionUpdater([form, schedule, manage, dialogOnly] {
    const bool scheduler = Form<ISchedulerForm>().Get() != nullptr;
    schedule->setVisible(scheduler && TMainWindowUILevel::Shows(*form, "SchedulerAction"));
    manage->setVisible(scheduler && TMainWindowUILevel::Shows(*form, "EditScheduledTasksAction"));
    // The dialog changes files: read-only mode and the Restricted level leave it out.
    const bool dialog = HasFileOperationsDialog() &&
                        TMainWindowUILevel::PermitsFileCommand(TShellCommand(TShellAction::saCut));
    // Objects handed over by a context menu enable the commands of both lists, even when neither
    // list has a selected row.
    const bool menu = !FileCommandMenuTargets(*form).empty();
    const bool details = menu || !SelectedObjectsOfList(*form, "DetailsList").empty();
    const bool topFiles = menu || !SelectedObjectsOfList(*form, TVMPTopFilesListPresenter::TopFilesListID).empty();
    for (QAction* action : dialogOnly) action->setVisible(dialog);
    // With the dialog the list commands act on the list's selected rows only.
    if (dialog)
      for (const TFileOperationSender& sender : kSenders) {
        // Commands the window does not have are skipped. Without the dialog this loop does not run
        // and the enabled state set elsewhere stays.
        if (QAction* action = form->Action(sender.Details)) action->setEnabled(details);
        if (QAction* action = form->Action(sender.TopFiles)) action->setEnabled(topFiles);
      }
    // Touched only when the bulk rename dialog exists; otherwise the action keeps the state it was
    // given elsewhere.
    if (QAction* rename = form->Action("RenameSelectedItemsAction"); rename && HasBulkRenameDialog()) rename->setEnabled(details);
  });
}

} // namespace kiv
