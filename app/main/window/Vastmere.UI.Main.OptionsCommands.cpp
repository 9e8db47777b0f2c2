/*
 * Installs the window's option and panel commands and carries them out. Add runs once per window
 * and registers the commands plus an updater that brings their check marks, visibility and enabled
 * state in line with the window. Import, export and reset work on the shared TGlobalOptions
 * instance and return quietly when there is none. Changes made in the options dialog reach the
 * window through ApplyOptionsToWindow, while a successful import only tells the presenter manager
 * that the configuration changed. File choices go through ChooseFile, where a chooser installed
 * with SetFileChooser replaces the dialogs.
 */
#include "app/main/window/Vastmere.UI.Main.OptionsCommands.h"

#include "ui/controls/Kiv.Actions.Program.h"
#include "lib/core/Kiv.CommandLine.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.Integration.h"
#include "ui/controls/Kiv.RaziRovorAzidodovir.UITypes.h"
#include "lib/settings/Kiv.RegUtils.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "shell/preview/Kiv.Shell.DetailsPane.h"
#include "ui/controls/Kiv.UI.Dialogs.Input.h"
#include "ui/controls/Kiv.UI.Interfaces.h"
#include "ui/controls/Kiv.UI.ToggleControlAction.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "history/Vastmere.History.Interfaces.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Main.UILevel.h"
#include "app/main/window/Vastmere.UI.Main.h"
#include "app/main/window/Vastmere.UI.Options.h"

#include <QAction>
#include <QKeySequence>
#include <QTabWidget>

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <mutex>

namespace kiv {

namespace {

// Guards gChooser, which is shared by all windows; hold it only to copy or replace the function.
std::mutex gChooserLock;
TMainWindowOptionsCommands::TFileChooser gChooser;

// The chooser is copied under the lock and called after its release. A call under the lock would
// deadlock if the chooser itself called SetFileChooser, and would hold the mutex for as long as
// the choice takes.
bool ChooseFile(TMainForm& pForm, TKivSaveDialogProperties& pProperties, bool pSave) {
  TMainWindowOptionsCommands::TFileChooser chooser;
  {
    std::lock_guard<std::mutex> lock(gChooserLock);
    chooser = gChooser;
  }
  if (chooser) return chooser(pProperties, pSave);
  return pSave ? TKIVCheckBoxSaveDialog::ShowCheckBoxDialog(&pForm, pProperties, nullptr)
               : TKIVCheckBoxOpenDialog::ShowCheckBoxDialog(&pForm, pProperties, nullptr);
}

// A ZIP archive begins with a local file header or, when empty, with the end record.
bool IsZipArchive(const std::string& pFile) {
  std::ifstream in(pFile, std::ios::binary);
  char magic[4] = {};
  // A file shorter than four bytes or one that cannot be opened fails here and counts as no
  // archive, so ImportOptions passes it to the XML import.
  if (!in.read(magic, 4)) return false;
  return magic[0] == 'P' && magic[1] == 'K' && ((magic[2] == 3 && magic[3] == 4) || (magic[2] == 5 && magic[3] == 6));
}

// Resolves the provider anew on each call, so a command uses the one registered when it is chosen,
// not when it was added. The result may be null, and callers test it before Show.
Ref<IOptionsUI> OptionsMenuOptionsUI() {
  Ref<IOptionsUIProvider> provider;
  if (!TKivGlobalContainer::TryResolve<IOptionsUIProvider>(provider) || !provider) return nullptr;
  return provider->GetOptionsUI();
}

// Whether an options dialog is offered, and whether it has the filter page. The program's own
// dialog always has it; another provider's is made once to ask, which builds every page.
bool OptionsOffered(bool& pFilterPage) {
  // Set first, so that the caller reads false on the early return as well.
  pFilterPage = false;
  Ref<IOptionsUIProvider> provider;
  if (!TKivGlobalContainer::TryResolve<IOptionsUIProvider>(provider) || !provider) return false;
  if (dynamic_cast<TOptionsDialogProvider*>(provider.Get())) {
    pFilterPage = true;
    return true;
  }
  Ref<IOptionsUI> probe = provider->GetOptionsUI();
  pFilterPage = probe && probe->HasPage(TOptDlgMenuPage::odmpFilter);
  return probe.Get() != nullptr;
}

bool NoOptions() { return TCommandLine::FindSwitch("NoOptions"); }

void ImportFailed(const std::string& pFile) {
  TDialog::ShowError(Format("Import options from file \"%s\" failed.", {TDialog::EscapeText(pFile)}) + "\n" +
                         Format("The given file contains no %s options.", {TProductInfo::ProductName()}),
                     TKivDialogType::dtError, {TKivDialogButton::dbClose}, TKivDialogResult::drClose);
}

} // namespace

// An empty function brings the dialogs back, since ChooseFile tests the copy before calling it.
void TMainWindowOptionsCommands::SetFileChooser(TFileChooser pChooser) {
  std::lock_guard<std::mutex> lock(gChooserLock);
  gChooser = std::move(pChooser);
}

// Picks the reader by the file's first bytes, not by its extension, so a renamed archive still
// imports as ZIP. The two check boxes count for a ZIP file only; the XML branch ignores them.
void TMainWindowOptionsCommands::ImportOptions(TMainForm& pForm) {
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  if (!options) return;
  TKivSaveDialogProperties properties = TKivSaveDialogProperties::Create(
      "Select options file to import", TFileFilters{TFileFilter::ffAllFiles, TFileFilter::ffXml, TFileFilter::ffZip},
      TFileFilter::ffZip);
  properties.DefaultFolder = options->GetImportExportSettingsPath();
  properties.CheckBoxCaption1 = "Import scan history";
  properties.CheckState1 = true;
  properties.CheckBoxCaption2 = "Import File Search Options";
  properties.CheckState2 = true;
  if (!ChooseFile(pForm, properties, false) || properties.FileName.empty()) return;
  const std::string file = properties.FileName;
  // With an error code the check does not throw; a missing file or a folder gives false and ends
  // with the message below.
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) {
    TDialog::ShowError(2, TDialog::EscapeText(file));
    return;
  }
  bool imported = false;
  try {
    if (IsZipArchive(file)) {
      Ref<IHistoryDocument> history;
      TKivGlobalContainer::TryResolve<IHistoryDocument>(history);
      // Stays an empty function when no history document is registered, and ImportFromZip receives
      // it like that.
      TGlobalOptions::THistoryImport importHistory;
      if (history)
        importHistory = [history](const std::string& pHistoryFile) {
          std::string message;
          // The callback reports by text, and empty means success. A failure without a message
          // therefore returns "failed", or it would look like a success.
          return history->ImportFile(pHistoryFile, message) ? std::string() : (message.empty() ? "failed" : message);
        };
      imported = options->ImportFromZip(file, importHistory, properties.CheckState1, properties.CheckState2);
    } else {
      imported = options->ImportFromXML(file);
    }
  } catch (const std::exception& e) {
    // An unreadable or unsafe archive is a failed import, not a crash of the command.
    TDebug::LogException(e);
    imported = false;
  }
  // Both a false result and a caught exception end here, before the folder is remembered and the
  // views are told to update.
  if (!imported) {
    ImportFailed(file);
    return;
  }
  // Remembers the folder for the next import or export dialog, which share this setting:
  // "/data/backup/options.zip" stores "/data/backup".
  options->SetImportExportSettingsPath(std::filesystem::path(file).parent_path().string());
  TDialog::Show("Options have been successfully imported from file.", TKivDialogType::dtInformation,
                {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
  // The views follow the imported view type, unit and sort column.
  if (auto manager = pForm.PresenterManager()) manager->Update(TUpdateLevel::ualConfigChanged);
}

void TMainWindowOptionsCommands::ExportOptions(TMainForm& pForm) {
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  if (!options) return;
  TKivSaveDialogProperties properties = TKivSaveDialogProperties::Create(
      "Export Vastmere options to ...", TFileFilters{TFileFilter::ffAllFiles, TFileFilter::ffZip}, TFileFilter::ffZip);
  properties.DefaultFolder = options->GetImportExportSettingsPath();
  if (!ChooseFile(pForm, properties, true) || properties.FileName.empty()) return;
  try {
    options->ExportToZip(properties.FileName);
    // Reached only when ExportToZip did not throw, so a failed export leaves the remembered folder
    // as it was.
    options->SetImportExportSettingsPath(std::filesystem::path(properties.FileName).parent_path().string());
  } catch (const std::exception& e) {
    TDialog::ShowError(e);
  }
}

// Works in two phases: up to the answer a second options object is used and the live options stay
// untouched; after it the live options are reset, the stored ones removed and the new state
// written.
void TMainWindowOptionsCommands::ResetOptions(TMainForm& pForm) {
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  if (!options) return;
  // What the factory settings would be, to ask whether the scans need refreshing.
  auto factory = Make<TGlobalOptions>(options.Get());
  factory->ResetToFactorySettings();
  // The root is tested first, so without a current scan the comparison is skipped and no refresh
  // is offered.
  const bool offerRescan = pForm.CurrentRoot() && options->IsRescanRequired(*factory);
  TTaskDialogProperties dialog = TTaskDialogProperties::Question("Reset the user settings?",
                                                                 "Do you really want to reset the user settings to factory default?");
  dialog.DialogCaption = "Question";
  dialog.CustomButtons()->Clear();
  // Button results are numbered in the order the buttons are added. With the refresh offered, it
  // gets mrCustomButtonBase, reset gets base + 1 and cancel base + 2; without it, reset gets the
  // base itself and cancel base + 1. Compare the answer with these variables, not with fixed
  // numbers.
  TModalResult next = mrCustomButtonBase;
  const TModalResult rescan = offerRescan ? next++ : mrNone;
  if (offerRescan)
    dialog.CustomButtons()->Add("&Reset to default and refresh all scans ",
                                "Reset options and refresh all scans to reflect the changed settings.", rescan);
  const TModalResult reset = next++;
  dialog.CustomButtons()->Add("Reset to default ", "Reset options to factory default.", reset);
  const TModalResult cancel = next++;
  dialog.CustomButtons()->Add("Cancel", "Do not reset options.", cancel);
  // Cancel is the default, so confirming the dialog without choosing a button does not reset
  // anything.
  dialog.DefaultButton = cancel;
  const TModalResult answer = TDialog::ShowTaskDialog(dialog);
  factory = nullptr;
  if (answer != reset && answer != rescan) return;
  try {
    if (QAction* colours = pForm.Action("ResetChartColorsAction")) colours->trigger();
    options->ResetToFactorySettings();
    const std::string file = options->GetXMLFileName();
    std::error_code ignored;
    // The error code keeps a missing or locked file from throwing, so the reset goes on. An empty
    // name means there is no file to remove.
    if (!file.empty()) std::filesystem::remove(file, ignored);
    // A failure to delete the registry branch is logged and does not abort the reset, because the
    // options in memory are already at factory state and are written below.
    try {
      TRegUtils::DeleteHive(DefaultOptionsRegPath(), HKEY::HKEY_CURRENT_USER);
    } catch (const std::exception& e) {
      TDebug::LogException(e);
    }
  } catch (...) {
    options->WriteOptions();
    throw;
  }
  // Must follow the removal of the file and the registry branch; written earlier, the new values
  // could be deleted with the old ones.
  options->WriteOptions();
  // Comes last so that the scans run with the reset options.
  if (answer == rescan) pForm.RefreshAllScans();
}

// Pushes the current options into a window that already exists. Each part is looked up by name and
// skipped when absent or of another type, so a window without one of the panels is fine. The names
// must match those used in Add.
void TMainWindowOptionsCommands::ApplyOptionsToWindow(TMainForm& pForm) {
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  if (!options) return;
  TUIStyleManager::Apply(options->GetUIStyle());
  // Uses the same key and default as Add, so both agree on the state of a bar that has no stored
  // value.
  if (auto* statusBar = dynamic_cast<TToggleControlAction*>(pForm.Action("ShowStatusBarAction")))
    statusBar->RestoreProperties(options->ReadBool("StatusBar.Visible", true));
  if (auto* overview = dynamic_cast<TToggleControlAction*>(pForm.Action("OverviewToolbarVisibility")))
    overview->SetControlVisible(TMainWindowUILevel::OverviewPanelShown(options.Get()));
  // The lists take the row height with the options; the tree takes it here.
  if (auto* tree = pForm.findChild<TVirtualStringTreeEx*>("DirectoryTree")) tree->SetDefaultNodeHeight(options->GetLineHeight());
  // The views, charts and the caption (read-only mode) follow the saved options.
  if (auto manager = pForm.PresenterManager()) manager->Update(TUpdateLevel::ualConfigChanged);
  // The user level chosen in the dialog.
  if (TMainWindowUILevel* level = TMainWindowUILevel::Of(pForm)) level->Apply(TMainWindowUILevel::CurrentOptions());
  // Comes after the steps above, so that the actions are updated from the new options, panels and
  // user level.
  pForm.UpdateActions();
}

// Registers the commands and then the updater. The panels and their options are read while this
// runs, so the widgets found by name must already exist; a toggle for a missing panel is left out.
void TMainWindowOptionsCommands::Add(TMainForm& pForm) {
  TMainForm* form = &pForm;
  // The options dialog is offered once the program has one.
  bool filterPage = false;
  if (OptionsOffered(filterPage)) {
    form->AddCommand("ShowOptionsAction", "&Options...", "Change the options of Vastmere.", QKeySequence(), [form] {
      // The provider may have gone since the command was added, hence the null test. The window is
      // touched only if Show returns true.
      if (Ref<IOptionsUI> ui = OptionsMenuOptionsUI(); ui && ui->Show()) ApplyOptionsToWindow(*form);
    });
    if (filterPage)
      form->AddCommand("CustomizeExcludeFiltersAction", "Customize e&xclude filters...",
                       "Choose which files and folders the scans leave out.", QKeySequence(), [form] {
                         if (Ref<IOptionsUI> ui = OptionsMenuOptionsUI(); ui && ui->Show(TOptDlgMenuPage::odmpFilter))
                           ApplyOptionsToWindow(*form);
                       });
    form->AddCommand("CustomizeFileAgeIntervalsAction", "Customize &intervals...",
                     "Choose the intervals of the age-of-files statistics.", QKeySequence(), [form] {
                       if (Ref<IOptionsUI> ui = OptionsMenuOptionsUI(); ui && ui->Show(TOptDlgMenuPage::odmpAgeOfFiles))
                         ApplyOptionsToWindow(*form);
                     });
  }
  // These three commands stand outside the block above because they need no options dialog and
  // work on TGlobalOptions directly.
  form->AddCommand("ImportOptionsAction", "&Import options...", "Import options from an XML or ZIP file.",
                   QKeySequence(), [form] { ImportOptions(*form); });
  form->AddCommand("ExportOptionsAction", "&Export options...", "Export the options to a ZIP file.", QKeySequence(),
                   [form] { ExportOptions(*form); });
  form->AddCommand("ResetOptionsAction", "&Reset options...", "Reset the options to factory default.",
                   QKeySequence(), [form] { ResetOptions(*form); });

  // The panels the user shows and hides; their visibility and size are kept (the older key of
  // the status bar is read while the new one is missing).
  {
    Ref<TGlobalOptions> options = TGlobalOptions::Instance();
    // Without options the bar starts visible.
    if (QWidget* bar = form->findChild<QWidget*>("StatusBar"))
      form->AddCommand(TToggleControlAction::Attach(bar, "ShowStatusBarAction", "Status &bar", "Show or hide the status bar.",
                                                    form, !options || options->ReadBool("StatusBar.Visible", true)));
    if (QWidget* panel = form->findChild<QWidget*>("OverViewPanel")) {
      const bool shown = TMainWindowUILevel::OverviewPanelShown(options.Get());
      auto* overview = TToggleControlAction::Attach(panel, "OverviewToolbarVisibility", "Scan &overview",
                                                    "Show or hide the overview of the shown scan.", form, shown);
      // The option of the options dialog decides; the toggle writes it.
      overview->SetControlVisible(shown);
      // Attached after the start state is set, so that setting it up cannot write the option back.
      // The options are fetched at each toggle instead of being captured, and without them nothing
      // is stored.
      overview->OnAfterToggle = [](TToggleControlAction& pSender) {
        if (Ref<TGlobalOptions> o = TGlobalOptions::Instance())
          o->SetShowOverViewPanel(pSender.isChecked() ? TUserSelectionState::Enabled : TUserSelectionState::Disabled);
      };
      form->AddCommand(overview);
    }
  }

  // The presenter command is checkable, but its mark does not follow the click: the updater below
  // derives it from the page in front, so switching pages by tab moves it too.
  form->AddPresenterCommand("ShowDetailsAction", "&Details", "Show the details list.", "DetailsList", [form] {
    auto* pages = form->findChild<QTabWidget*>("PageControl");
    QWidget* sheet = form->findChild<QWidget*>("DetailsSheet");
    if (!pages || !sheet) return;
    pages->setCurrentWidget(sheet);
    if (QWidget* list = form->findChild<QWidget*>("DetailsList")) list->setFocus();
  })->setCheckable(true);

  // The preview pane right of the cards (its width is kept by the window).
  QAction* preview = form->AddCommand("TogglePreviewPaneAction", "&Preview pane",
                                      "Show or hide the preview and the properties of the selected file.",
                                      QKeySequence(), [] {});
  preview->setCheckable(true);
  // Passing form as context ends the connection when the window is destroyed, so the raw pointer
  // in the lambda is not used after that.
  QObject::connect(preview, &QAction::toggled, form, [form](bool pChecked) { form->ShowPreviewPane(pChecked); });

  QAction* asAdmin = form->AddCommand("VastmereAsAdminAction", "Run as &root",
                                      "Restart Vastmere with root rights.", QKeySequence(), [form] {
                                        // Collects the paths of the open roots so that the
                                        // restarted program can be given them. A missing
                                        // enumerator or an entry without a hierarchical root is
                                        // skipped, and with no roots the list is simply empty.
                                        std::vector<std::string> paths;
                                        if (Ref<IScanRoots> roots = form->Roots())
                                          for (auto e = roots->GetEnumerator(); e && e->MoveNext();)
                                            if (Ref<IHierarchicalRoot> r = e->GetCurrent()) paths.push_back(r->GetPath());
                                        // The window closes only when the restart succeeded;
                                        // otherwise it stays open with its scans and the failure
                                        // is reported.
                                        if (RestartAsAdmin(paths))
                                          form->close();
                                        else
                                          TRunAsAdminAction::ReportRestartFailure();
                                      });
  form->AddCommand("ExitAction", "E&xit", "Close Vastmere.", QKeySequence(), [form] { form->close(); });

  form->AddActionUpdater([form, asAdmin, preview] {
    if (QWidget* pane = form->PreviewPane()) {
      // Signals are blocked while the mark is copied from the pane, because toggled would call
      // ShowPreviewPane and turn a mere update into a command. The former blocking state is put
      // back, not just switched off.
      const bool blocked = preview->blockSignals(true);
      // isVisibleTo asks whether the pane would show if the window did, so a hidden window does
      // not clear the mark.
      preview->setChecked(pane->isVisibleTo(form));
      preview->blockSignals(blocked);
    }
    const bool noOptions = NoOptions();
    // Looked up by name at each update, since ShowOptionsAction exists only when a dialog was
    // offered in Add.
    for (const char* name : {"ShowOptionsAction", "ExportOptionsAction", "ImportOptionsAction", "ResetOptionsAction"})
      if (QAction* a = form->Action(name)) a->setEnabled(!noOptions);
    if (QAction* show = form->Action("ShowOptionsAction")) show->setVisible(!noOptions);
    if (QAction* details = form->Action("ShowDetailsAction")) {
      auto* pages = form->findChild<QTabWidget*>("PageControl");
      details->setChecked(pages && pages->currentWidget() && pages->currentWidget()->objectName() == "DetailsSheet");
    }
    Ref<TGlobalOptions> options = TGlobalOptions::Instance();
    // Offered only while the process lacks root rights and the options do not set restricted mode.
    // With effective user id 0 the command is hidden; with 1000 and no options object it is shown.
    asAdmin->setVisible(geteuid() != 0 && !(options && options->GetRestrictedMode()));
  });
}

} // namespace kiv
