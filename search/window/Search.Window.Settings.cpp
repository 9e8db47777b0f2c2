/*
 * Moves the search settings between the form, the shared TFileSearchOptions instance and XML
 * files, and offers this as menu commands. A file is read into a separate options object, its
 * active search ids are checked, and then it is assigned to the instance and, on request, applied
 * to the form. Writing goes the other way, from the form into a fresh object and then to the file.
 * A ZIP archive is unpacked first and then takes the same reading path. SaveSettingsFile does
 * nothing until OpenSettingsFile has run, so defaults of a form that was never filled do not
 * replace the stored settings.
 */
#include "search/window/Search.Window.Settings.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Application.h"
#include "lib/settings/Kiv.GlobalOptions.Common.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/settings/Kiv.Settings.Files.h"
#include "lib/settings/Kiv.IO.Files.Temporary.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/controls/Kiv.UI.Dialogs.Input.h"
#include "ui/controls/Kiv.UI.RaziRovorAzidodovir.h"
#include "lib/io/Kiv.ZipUtils.h"
#include "options/Search.Options.Window.h"
#include "options/Search.Options.h"
#include "search/window/Search.UI.Options.h"
#include "search/window/Search.Window.CustomSearches.h"
#include "search/window/Search.Window.h"
#include "options/Vastmere.Options.h"
#include "options/Vastmere.ToolForms.h"
#include "lib/settings/Kiv.ServiceLocator.h"

#include "ui/frames/search/Kiv.UI.CustomStyleDropdown.h"
#include "ui/frames/search/Kiv.UI.PathSelectionPanel.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QToolButton>

#include <algorithm>
#include <fstream>

namespace kiv {

namespace {

std::string SettingsT(const char* pText) { return TLocalization::Translate(pText); }

// The key under which ShowDoNotAskAgainDialog keeps the answer to the question asked before
// loading.
const char* kLoadWhileSearchingID = "{2F9C43FD-A84A-4D8D-87AA-2604C4143098}";

void ShowOptionsFileError(const std::string& pPath) {
  TDialog::ShowError(Format(SettingsT("The specified options file could not be loaded.\r\nPlease make sure that the file exists "
                              "and try again.\r\n\r\nFile path: \"%s\""),
                            {TDialog::EscapeText(pPath)}),
                     TKivDialogType::dtError, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
}

// A ZIP archive by its first bytes, whatever its name.
bool IsZipFile(const std::string& pPath) {
  // A file that cannot be opened or has fewer than four bytes fails the read and counts as no
  // archive. The bytes compared are the signature of a ZIP entry header, so an archive without
  // entries is not recognised either.
  std::ifstream in(pPath, std::ios::binary);
  char magic[4] = {};
  return in.read(magic, 4) && magic[0] == 'P' && magic[1] == 'K' && magic[2] == 3 && magic[3] == 4;
}

// The search ids the window knows: the two built-in searches and the options' custom searches.
void ValidateActiveSearchIDs(TFileSearchOptions& pOptions) {
  // The custom ids are looked up in the same options object, so its custom searches must have been
  // read before. Without such a list just the two built-in ids pass. The order of the ids that
  // stay is kept.
  TPresenterIDs kept;
  Ref<TVMPFileMatchOptionsList> custom = pOptions.GetCustomSearchOptionsList();
  for (const TPresenterID& id : pOptions.GetActiveSearchIDs()) {
    if (id == TSearchIDs::BasicSearch() || id == TSearchIDs::DuplicatesSearch() || (custom && custom->ContainsKey(id)))
      kept.push_back(id);
    else
      TDebug::Log("Unkonwn search ID was skipped");
  }
  pOptions.SetActiveSearchIDs(kept);
}

// The one running search is stopped and its results go, when the user agrees.
bool ConfirmStopWhileSearching(TSearchForm& pForm, const char* pDoNotAskAgainID) {
  // A false result tells the caller to give up its command. With no search running there is no
  // question and nothing is cleared.
  if (!pForm.IsSearching()) return true;
  TTaskDialogProperties question = TTaskDialogProperties::Warning(
      SettingsT("File search still running"),
      SettingsT("The file search is still running. If you continue, the search will be stopped and the results will be dismissed."));
  question.CustomButtons()->Add(TKivDialogButton::dbOk);
  question.CustomButtons()->Add(TKivDialogButton::dbCancel);
  if (TDialog::ShowDoNotAskAgainDialog(question, pDoNotAskAgainID, {mrCancel}) != mrOk) return false;
  pForm.ClearResults();
  return true;
}

} // namespace

// Runs inside the form's constructor, before the form has made its own actions; that is why the
// reset command joins the menu later through AddFormCommands. Without pBar the menu is built but
// gets no button.
TSearchSettingsCommands::TSearchSettingsCommands(TSearchForm& pForm, QHBoxLayout* pBar) : QObject(&pForm), fForm(pForm) {
  setObjectName("SearchSettingsCommands");
  fMenu = new QMenu(QString::fromStdString(SettingsT("Search se&ttings")), &pForm);
  fMenu->setObjectName("CmdSearchSettings");
  fMenu->addAction(Add("SaveSearchOptionsAction", "&Save search settings...", "Saves the current search settings to a file",
                       &TSearchSettingsCommands::SaveSearchSettings));
  fMenu->addAction(Add("LoadSearchOptionsAction", "&Load search settings...",
                       "Loads search settings from an XML file or a ZIP archive", &TSearchSettingsCommands::LoadSearchSettings));
  fMenu->addAction(Add("ManageTemplatesAction", "Manage Templates", "Renames, orders and deletes the search templates",
                       &TSearchSettingsCommands::ManageTemplates));
  fMenu->addSeparator();
  // The task editor is part of the program only when its form is registered.
  if (TKivGlobalContainer::IsRegistered<ISchedulerForm>()) {
    fMenu->addAction(Add("ScheduleCurrentSearchOptionsAction", "&Schedule current search",
                         "Runs the current search at the times you choose", &TSearchSettingsCommands::Schedule));
    fMenu->addAction(Add("EditScheduledTasksAction", "&Manage scheduled tasks", "Shows the scheduled tasks",
                         &TSearchSettingsCommands::EditScheduledTasks));
    fMenu->addSeparator();
  }
  if (pBar) {
    auto* button = new QToolButton(&pForm);
    button->setObjectName("SearchSettingsButton");
    button->setText(fMenu->title());
    button->setMenu(fMenu);
    button->setPopupMode(QToolButton::InstantPopup);
    button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    pBar->addWidget(button);
  }
}

// Makes an action owned by this object and connects it to the given method. The caller puts it
// into the menu, where Action finds it by name.
QAction* TSearchSettingsCommands::Add(const char* pName, const char* pCaption, const char* pHint,
                                      void (TSearchSettingsCommands::*pRun)()) {
  auto* action = new QAction(QString::fromStdString(SettingsT(pCaption)), this);
  action->setObjectName(pName);
  action->setToolTip(QString::fromStdString(SettingsT(pHint)));
  action->setStatusTip(action->toolTip());
  connect(action, &QAction::triggered, this, [this, pRun] {
    // Exceptions must not travel through Qt's signal delivery, so a failing command ends here with
    // a message. SaveSearchSettings relies on this when the file cannot be written.
    try {
      (this->*pRun)();
    } catch (const std::exception& e) {
      TDialog::ShowError(e);
    }
  });
  return action;
}

// Looks through the menu and not through the children of this object, so that the reset action,
// which belongs to the form, is found as well.
QAction* TSearchSettingsCommands::Action(const std::string& pName) const {
  for (QAction* action : fMenu->actions())
    if (action->objectName().toStdString() == pName) return action;
  return nullptr;
}

void TSearchSettingsCommands::AddFormCommands() {
  if (QAction* reset = fForm.Action("ResetSearchOptionsAction")) fMenu->addAction(reset);
}

// Reads into a separate object first, so that a file that cannot be read leaves the shared
// instance as it was. With pCheckFileExists a missing file is reported at once; the other failures
// are logged or just returned, and telling the user is up to the caller.
bool TSearchSettingsCommands::ReadSearchOptionsFromXML(const std::string& pFullPath, bool pCheckFileExists,
                                                       bool pLoadViewOptions, bool pApplyToForm) {
  if (pCheckFileExists && !FileExists(pFullPath)) {
    ShowOptionsFileError(pFullPath);
    return false;
  }
  Ref<TFileSearchOptions> read = Make<TFileSearchOptions>();
  read->SetXMLFileName(pFullPath);
  try {
    if (!read->ReadOptions(pLoadViewOptions)) return false;
  } catch (const std::exception& e) {
    TDebug::LogException(e);
    return false;
  }
  // Must come before Assign, or unknown ids would reach the instance and the form.
  ValidateActiveSearchIDs(*read);
  Ref<TFileSearchOptions> options = TFileSearchOptions::Instance();
  options->SetLastReadAppVersion(read->LastReadAppVersion());
  // The instance now names the file just read. LoadSearchSettingsFrom puts the former name back
  // afterwards.
  options->SetXMLFileName(pFullPath);
  if (pLoadViewOptions) {
    Ref<TGlobalSearchOptions> window = SearchWindowGlobalOptions();
    // From here each way out has to call EndUpdate, which is why both handlers do it before they
    // leave.
    window->BeginUpdate();
    try {
      read->ReadObject(window.Get(), "GlobalOptions", "GlobalOptions");
      window->Changed(TUpdateLevel::ualConfigChanged);
    } catch (const std::exception& e) {
      // A value that does not convert (a GUID that is none): the file is refused as unreadable.
      window->EndUpdate();
      TDebug::LogException(e);
      return false;
    } catch (...) {
      window->EndUpdate();
      throw;
    }
    window->EndUpdate();
  }
  // Comes after the view options, so a file whose view options are refused does not replace the
  // search settings of the instance.
  options->Assign(read.Get());
  // OpenSettingsFile passes false, since it may read two files and fills the form once at the end.
  if (pApplyToForm) fForm.ApplySearchOptionsToForm(*options);
  return true;
}

// With pOnlyIfIntended this is the automatic saving, which gives way when saving is suppressed.
// Without it the user asked for the file, so it is written in either case, but the window's view
// options go in only when saving is not suppressed.
void TSearchSettingsCommands::WriteSearchOptionsToXML(const std::string& pFullPath, bool pOnlyIfIntended) {
  const bool save = TKivGlobalOptions::CheckIfOptionsShouldBySaved();
  if (pOnlyIfIntended && !save) return;
  Ref<TFileSearchOptions> written = Make<TFileSearchOptions>();
  // This also brings the shared instance up to date with the form, not just the object to be
  // written.
  fForm.ApplyFormToSearchOptions(*written);
  written->SetXMLFileName(pFullPath);
  if (save) written->WriteObject(SearchWindowGlobalOptions().Get(), "GlobalOptions", "GlobalOptions");
  // A user who saves must learn when the file could not be written.
  if (pOnlyIfIntended)
    written->WriteOptions();
  else
    written->WriteOptionsOrRaise();
}

// Writes the shared instance back, so the settings must have been read before the call; the
// version and the file name come from that reading.
bool TSearchSettingsCommands::UpgradeSettingsFile() {
  if (!GetNoGUIFlag()) return false;
  Ref<TFileSearchOptions> options = TFileSearchOptions::Instance();
  const TVersion read = options->LastReadAppVersion();
  const std::string file = options->GetXMLFileName();
  // The file must come from exactly the major version before: with the program at 8, a file of 7
  // is upgraded, while files of 6 or 8 are left alone.
  if (!read.IsValid() || read.AsFloat() <= 0 || options->GetCurrentAppVersion().fMajor != read.fMajor + 1 || !FileExists(file))
    return false;
  // The copy is made before WriteOptions replaces the file.
  const std::string backup = TFile::Backup(file, 1);
  options->WriteOptions();
  TDialog::Show(FormatPlaceholders2(SettingsT("Your settings file \"{0}\" was created with an older version of Vastmere. It was updated "
                                      "to the curent version automatically. A backup has been created under \"{1}\""),
                                    TDialog::EscapeText(file), TDialog::EscapeText(backup)),
                TKivDialogType::dtInformation, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
  return true;
}

std::string TSearchSettingsCommands::ExtractOptionsFromZip(const std::string& pZipPath) {
  // Of the temporary file's path just the folder is used; the archive's entry is extracted there
  // under its own name.
  const std::string folder = settings_files::ExtractFilePath(TTemporaryFiles::Get(TFileFilter::ffXml, "options", true));
  return ExtractFileFromZip(pZipPath, folder, OptionsFileName(), true);
}

// Chooses by the extension, unlike LoadSearchSettingsFrom, which looks at the first bytes. View
// options are loaded too.
bool TSearchSettingsCommands::ReadOptionsFileFromFile(const std::string& pFilePath) {
  if (!FileExists(pFilePath)) {
    ShowOptionsFileError(pFilePath);
    return false;
  }
  std::string file;
  const std::string extension = settings_files::ExtractFileExt(pFilePath);
  if (SameText(extension, ".zip")) {
    try {
      file = ExtractOptionsFromZip(pFilePath);
    } catch (const EOSError& e) {
      // Code 2 means that the archive has no entry of the expected name, which gets a message of
      // its own; other errors are shown as they come.
      if (e.ErrorCode == 2)
        TDialog::ShowError(Format(SettingsT("File not found: %s"), {OptionsFileName()}), TKivDialogType::dtError,
                           {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
      else
        TDialog::ShowError(e);
      return false;
    }
  } else if (SameText(extension, ".xml")) {
    file = pFilePath;
  }
  // Still empty when the extension was neither of the two.
  if (file.empty()) return false;
  const bool read = ReadSearchOptionsFromXML(file, true, true, true);
  if (!read) ShowOptionsFileError(file);
  return read;
}

// The order decides which settings win: the window's own file comes first, then the load-and-run
// file on top of it, and the form is filled from the result.
void TSearchSettingsCommands::OpenSettingsFile() {
  Ref<TFileSearchOptions> options = TFileSearchOptions::Instance();
  options->SetXMLFileName(OptionsFileName());
  // The file may be missing, as on a first start, so no message is asked for and the result is not
  // needed.
  ReadSearchOptionsFromXML(options->GetXMLFileName(), false, true, false);
  Ref<TGlobalOptions> product = TGlobalSearchOptions::GetMainOptions();
  if (!product) product = TGlobalOptions::Instance();
  if (product && !product->GetLoadAndRunSearchOptionsPath().empty())
    ReadSearchOptionsFromXML(product->GetLoadAndRunSearchOptionsPath(), true, true, false);
  fForm.ApplySearchOptionsToForm(*options);
  // Set last, so that SaveSettingsFile stays idle until the form shows the settings that were
  // read.
  fKeepsSettingsFile = true;
}

// Called at each start of a search and on closing. A failure is logged and does not hold up either
// of them.
void TSearchSettingsCommands::SaveSettingsFile() {
  if (!fKeepsSettingsFile || GetNoGUIFlag()) return;
  // The window's own file (found by the location rule), even after the user loaded another one.
  try {
    WriteSearchOptionsToXML(OptionsFileName(), true);
  } catch (const std::exception& e) {
    TDebug::LogException(e);
  }
}

void TSearchSettingsCommands::SaveSearchSettings() {
  TKivSaveDialogProperties properties = TKivSaveDialogProperties::Create(
      SettingsT("Save Vastmere Search Options"), {TFileFilter::ffAllFiles, TFileFilter::ffXml}, TFileFilter::ffXml);
  if (!TKIVCheckBoxSaveDialog::ShowCheckBoxDialog(&fForm, properties, nullptr)) return;
  SaveSearchSettingsTo(properties.FileName);
}

// A write error leaves as an exception before the file joins the recently used ones, so a file
// that was not written is not listed.
bool TSearchSettingsCommands::SaveSearchSettingsTo(const std::string& pFileName) {
  if (pFileName.empty()) return false;
  WriteSearchOptionsToXML(pFileName, false);
  fForm.CustomSearches()->AddRecentlyUsedFile(pFileName);
  return true;
}

// The running search is dealt with before the file dialog opens; a user who refuses sees no
// dialog.
void TSearchSettingsCommands::LoadSearchSettings() {
  if (!ConfirmStopWhileSearching(fForm, kLoadWhileSearchingID)) return;
  Ref<TGlobalSearchOptions> window = SearchWindowGlobalOptions();
  TKIVCheckBoxOpenDialog dialog(&fForm);
  dialog.Title = SettingsT("Load Vastmere Search Options");
  dialog.SetFileFilters({TFileFilter::ffAllFiles, TFileFilter::ffXml, TFileFilter::ffZip});
  dialog.SetFileType(TFileFilter::ffXml);
  dialog.AddCheckBox(SettingsT("Also load view options"), window->GetLoadViewOptionsFromXML());
  if (!dialog.Execute()) return;
  window->SetLoadViewOptionsFromXML(dialog.GetCheckBoxCheckState(0));
  LoadSearchSettingsFrom(dialog.FileName, dialog.GetCheckBoxCheckState(0));
}

bool TSearchSettingsCommands::LoadSearchSettingsFrom(const std::string& pFileName, bool pLoadViewOptions) {
  Ref<TFileSearchOptions> options = TFileSearchOptions::Instance();
  // Kept because reading changes the file name of the instance.
  const std::string own = options->GetXMLFileName();
  if (!FileExists(pFileName)) {
    TDSMDialog::ShowErrorMessage(SysErrorMessage(2), pFileName, {TKivDialogButton::dbOk});
    return false;
  }
  std::string file = pFileName;
  if (IsZipFile(pFileName)) {
    try {
      file = ExtractOptionsFromZip(pFileName);
    } catch (const EOSError&) {
      TDialog::ShowError(Format(SettingsT("Import search options from file \"%s\" failed. No matching file named \"%s\" found in "
                                  "the given zip archive."),
                                {TDialog::EscapeText(pFileName), OptionsFileName()}),
                         TKivDialogType::dtError, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
      return false;
    }
  }
  const bool read = ReadSearchOptionsFromXML(file, true, pLoadViewOptions, true);
  if (read)
    TDialog::Show(SettingsT("Options have been successfully imported from file."), TKivDialogType::dtInformation,
                  {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
  else
    TDialog::ShowError(Format(SettingsT("Import options from file \"%s\" failed."), {TDialog::EscapeText(pFileName)}) + "\r\n" +
                           Format(SettingsT("The given file contains no %s options."), {SettingsT("Vastmere")}),
                       TKivDialogType::dtError, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
  // Later automatic saving goes to the window's own file, not to the loaded one.
  options->SetXMLFileName(own);
  fForm.CustomSearches()->AddRecentlyUsedFile(pFileName);
  return read;
}

// Writes the current settings, checks that the file is there, and hands it to the task editor
// together with the checked paths. It returns false without a message when no task editor is
// registered.
bool TSearchSettingsCommands::ScheduleCurrentSearch() {
  Ref<ISchedulerForm> scheduler;
  if (!TKivGlobalContainer::TryResolve<ISchedulerForm>(scheduler)) return false;
  std::string file;
  try {
    const std::string folder = settings_files::AppDataPath(true) + "File Search/";
    settings_files::CreatePrivateFolder(folder);
    // A new name each time keeps the files of tasks scheduled earlier unchanged.
    file = settings_files::GetUniqueFileName(folder + "ScheduledFileSearchOptions.xml");
    WriteSearchOptionsToXML(file, false);
  } catch (const std::exception& e) {
    // Just logged here; the check below sees that the file is missing and tells the user.
    TDebug::LogException(e);
  }
  if (file.empty() || !FileExists(file)) {
    TDialog::ShowError(FormatPlaceholders1(SettingsT("Current search settings could not be written to: \"{0}\""), TDialog::EscapeText(file)),
                       TKivDialogType::dtError, {TKivDialogButton::dbOk}, TKivDialogResult::drOk);
    return false;
  }
  fScheduledSettingsFile = file;
  std::string paths;
  // Joins the paths with blanks and quotes those that do not already start with a quote, since a
  // path may contain blanks itself. C:\A and D:\B C become "C:\A" "D:\B C"; the blank after the
  // last one is removed below.
  for (const std::string& path : fForm.GetSearchPaths()) {
    paths += path.starts_with("\"") ? path : "\"" + path + "\"";
    paths += " ";
  }
  if (!paths.empty()) paths.pop_back();
  scheduler->ShowScheduler(nullptr, 1, TScheduleDialogOptions::Create(TScheduleDialogMode::VastmereFileSearch, paths, file, {}, {}), {});
  return true;
}

void TSearchSettingsCommands::ManageTemplates() { fForm.ShowOptions("TemplatesTabSheet"); }

void TSearchSettingsCommands::EditScheduledTasks() {
  Ref<ISchedulerForm> scheduler;
  if (TKivGlobalContainer::TryResolve<ISchedulerForm>(scheduler))
    scheduler->ShowScheduler(nullptr, 6, TScheduleDialogOptions::Create(TScheduleDialogMode::VastmereFileSearch, {}, {}, {}, {}), {});
}

} // namespace kiv
