/*
 * Carries the search window's result lists out to files, mail, printers and the clipboard, and
 * reads path lists back in. The constructor makes the actions; each export gathers lists, has
 * SettingsFor wrap them with a mark state and the window's options, and hands the result to an
 * exporter. File exports ask their questions first, then write in the background and report back
 * through the main thread queue. An import waits for its workers while it keeps serving that
 * queue. UpdateActions has to follow changes of rows, marks or the running search, since the
 * enabled states are computed there.
 */
#include "search/window/Search.Window.Export.h"

#include "lib/core/Kiv.Format.h"
#include "export/ui/Kiv.Hierarchical.Exporting.Clipboard.h"
#include "export/Kiv.Hierarchical.Exporting.Email.h"
#include "export/ui/Kiv.Hierarchical.Exporting.Printer.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "presenters/views/Kiv.Presenter.SearchList.h"
#include "presenters/views/Kiv.Presenter.SearchStatus.h"
#include "model/Kiv.RaziRovorAzidodovir.Search.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "ui/controls/Kiv.UI.Dialogs.Input.h"
#include "ui/frames/Kiv.UI.MailFrame.h"
#include "ui/controls/Kiv.UI.Notification.h"
#include "ui/core/Kiv.UI.Printers.h"
#include "columns/Kiv.ViewTypes.Columns.h"
#include "search/engine/Search.Import.h"
#include "options/Search.Options.h"
#include "options/Search.Options.Window.h"
#include "search/window/Search.Presenter.Duplicates.h"
#include "search/window/Search.UI.Options.h"
#include "search/window/Search.Window.CustomSearches.h"
#include "search/window/Search.Window.ResultCommands.h"
#include "search/window/Search.Window.h"

#include <QAction>
#include <QKeySequence>
#include <QPrintDialog>
#include <QPointer>

#include <filesystem>
#include <mutex>

namespace kiv {

namespace {

// Guards gQuestions. Readers copy the whole set under the lock and call the functions after
// releasing it, so an open dialog does not hold up SetQuestions.
std::mutex gQuestionsLock;
TSearchExportQuestions gQuestions;

// The remembered answer of the question before an export while a search runs.
const char* const kStillRunningId = "{EF228E79-F8C1-43C3-B847-2D16C8F737CD}";

std::string ExportTr(const char* pText) { return TLocalization::Translate(pText); }

// Takes a copy of the set questions and fills each empty one handled here with its standard
// dialog. PageSetup gets no default here, which is why TSearchResultExport::PageSetup reads
// gQuestions itself. The defaults capture pOwner as a plain pointer, so the returned set must not
// be used after that widget is gone.
TSearchExportQuestions Questions(QWidget* pOwner) {
  TSearchExportQuestions q;
  {
    std::lock_guard lock(gQuestionsLock);
    q = gQuestions;
  }
  if (!q.ChooseFile)
    q.ChooseFile = [pOwner](TKivSaveDialogProperties& pProperties, const std::vector<std::string>& pChoices, int& pChoice) {
      return TKIVCheckBoxSaveDialog::ShowCheckBoxDialog(pOwner, pProperties, nullptr, [](const std::string&) { return true; },
                                                        pChoices, pChoice);
    };
  if (!q.FileExists) q.FileExists = &TKivExportHelper::ShowAppendOverrideDialog;
  if (!q.SearchStillRunning) q.SearchStillRunning = [] { return TKivExportHelper::ShowScanIsStillRunningWarning(kStillRunningId); };
  if (!q.ChooseImportFile)
    q.ChooseImportFile = [pOwner](TKivSaveDialogProperties& pProperties) {
      return TKIVCheckBoxOpenDialog::ShowCheckBoxDialog(pOwner, pProperties, nullptr);
    };
  if (!q.ShowMailSettings)
    q.ShowMailSettings = [pOwner] { ShowMailSettingsDialog(SearchWindowGlobalOptions().Get(), pOwner); };
  return q;
}

// Contains ffAllFiles, so a check against this set alone does not prove that a concrete type was
// chosen; ExportWithDialog handles that case separately.
TFileFilters PathListTypes() { return {TFileFilter::ffAllFiles, TFileFilter::ffText, TFileFilter::ffCsv}; }

TFileFilters ReportTypes() {
  return {TFileFilter::ffAllFiles, TFileFilter::ffText, TFileFilter::ffHtml,
          TFileFilter::ffCsv,      TFileFilter::ffPdf,  TFileFilter::ffExcelSave};
}

// The caption without its hot-key marker ("&&" stays one "&").
std::string WithoutHotKey(const std::string& pCaption) {
  std::string out;
  for (size_t i = 0; i < pCaption.size(); ++i) {
    // Skips the marker and lets the next character be copied unseen: "&Import" gives "Import", and
    // in "A && B" the second "&" is kept, giving "A & B". A single "&" at the very end has nothing
    // to mark and stays.
    if (pCaption[i] == '&' && i + 1 < pCaption.size()) ++i;
    out += pCaption[i];
  }
  return out;
}

// What the import gives the window: the basic list takes single paths, the duplicate list groups.
class TImportListProvider : public TInterfacedObject, public virtual IPresenterProvider {
public:
  // Keeps a reference to the window, so the provider must not outlive it.
  explicit TImportListProvider(TSearchForm& pForm) : fForm(pForm) {}
  // Any id other than that of the duplicates search gets a result list of its own from the custom
  // searches, made there when it does not exist yet. A missing list gives null.
  Ref<IInterface> ProvidePresenter(const TGUID& pPresenterID, const std::string& pTitle) override {
    TKivBaseSearchListPresenter* list = pPresenterID == TSearchIDs::DuplicatesSearch()
                                            ? static_cast<TKivBaseSearchListPresenter*>(fForm.DuplicatesList())
                                            : fForm.CustomSearches()->ProvideResultList(pPresenterID, pTitle);
    return list ? Ref<IInterface>(static_cast<IExportInformationProvider*>(list)) : nullptr;
  }

private:
  TSearchForm& fForm;
};

} // namespace

// Makes sure a list has a screen column set before it is exported. An existing set is left alone,
// so calling this again changes nothing; otherwise the columns the list shows now are added in
// their order and each is made visible.
void GiveSearchListColumnSet(TKivBaseSearchListPresenter& pList) {
  if (pList.GetViewTypeColumns(TMediaType::cmScreen)) return;
  Ref<TViewTypeColumns> set = TViewTypeColumns::Create<TViewTypeColumns>();
  for (const TListColumn& column : pList.GetColumns()) {
    set->AddColumn(column.Column, {});
    if (Ref<IColumnSettings> settings; set->GetColumn(column.Column)->GetMedia()->TryGetValue(TMediaType::cmScreen, settings))
      settings->SetVisible(true);
  }
  // Has to come after the loop, when all columns are added and marked visible.
  set->ResetVisibleOrder();
  pList.SetViewTypeColumns(Ref<IViewTypeColumns>(set));
}

// Replaces the whole set, not single entries: a question left empty here goes back to its standard
// dialog the next time it is needed.
void TSearchResultExport::SetQuestions(TSearchExportQuestions pQuestions) {
  std::lock_guard lock(gQuestionsLock);
  gQuestions = std::move(pQuestions);
}

// Ends with UpdateActions, so the window must already be able to name its lists when this object
// is made.
TSearchResultExport::TSearchResultExport(TSearchForm& pForm, QObject* pParent) : QObject(pParent), fForm(pForm) {
  setObjectName("SearchResultExport");
  // Actions added with pHasResults true are collected in fHasResultsActions, which UpdateActions
  // switches together. The others are either handled there one by one or stay enabled.
  auto add = [this](const char* pName, const char* pCaption, const char* pHint, std::function<void()> pRun, bool pHasResults) {
    QAction* action = NewSearchWindowAction(this, pName, pCaption, pHint, std::move(pRun));
    if (pHasResults) fHasResultsActions.push_back(action);
    return action;
  };
  using F = TFileFilter;
  add("SaveResultsAction", "&Export...", "Export all files and folders that are checked in the result lists to a file.",
      [this] { ExportWithDialog(F::ffUndefined, false); }, true);
  add("ExportSaveAsExcelAction", "&Excel file", "Export the result list to a Microsoft Excel file (.XLSX).",
      [this] { ExportWithDialog(F::ffExcelSave, false); }, true);
  add("ExportSaveAsCsvAction", "&CSV file", "Export the result list to a CSV file (comma separated values).",
      [this] { ExportWithDialog(F::ffCsv, false); }, true);
  add("ExportSaveAsHtmlAction", "&HTML file", "Export the result list to an HTML file.",
      [this] { ExportWithDialog(F::ffHtml, false); }, true);
  add("ExportSaveAsPDFAction", "&PDF file", "Export the result list to a PDF file", [this] { ExportWithDialog(F::ffPdf, false); },
      true);
  add("ExportSaveAsTextAction", "Plain &text", "Export the result list to a plain text file (.TXT).",
      [this] { ExportWithDialog(F::ffText, false); }, true);
  add("ExportPathsAction", "&Export path list...", "Export a list of file paths into a text file",
      [this] { ExportWithDialog(F::ffText, true); }, true);
  add("ExportEmailAction", "Send by E&mail", "Send result list via email.", [this] { EmailResults(); }, true);
  QAction* print = add("VirtualStringTreePrintAction", "&Print list", "Print the contents of this list.",
                       [this] { PrintResultList(true); }, false);
  print->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_P));
  print->setShortcutContext(Qt::WindowShortcut);
  // A Qt shortcut works only once its action belongs to a widget; without this line Ctrl+P would
  // depend on the action being placed in some menu or toolbar.
  fForm.addAction(print);
  add("QuickPrintAction", "Quick print", "Print the result list on the last used printer.", [this] { PrintResultList(false); },
      true);
  add("PageSetupAction", "Pa&ge setup...", "Change page layout settings.", [this] { PageSetup(); }, false);
  // The print dialog chooses the printer and its settings that the prints use.
  add("PrintSetupAction", "P&rint setup...", "Change printer settings.",
      [] { TPrinterUtils::PrintDialog().exec(); }, false);
  // The lambda reads fImportAction when it runs, not when it is made, so using the member before
  // its assignment is fine. The dialog title thus follows the action's current, translated
  // caption.
  fImportAction = add("ImportPathsAction", "&Import path list...", "Import results from a list of file paths",
                      [this] { ImportPaths(WithoutHotKey(fImportAction->text().toStdString())); }, false);
  add("CopySelectedItemsAction", "Full &report", "", [this] { CopyReport(TMarkState::ms_Selected); }, false);
  // The choice between checked and selected is made at the moment of the click, with the same
  // AnyChecked test that UpdateActions uses for the caption.
  add("CopyCheckedItemsAction", "&Copy checked items to Clipboard", "Export result information of all checked items to the Clipboard.",
      [this] { CopyReport(AnyChecked() ? TMarkState::ms_Checked : TMarkState::ms_Selected); }, false);
  // Must stay behind the creation of the import action, because UpdateActions uses fImportAction
  // without a null check.
  UpdateActions();
}

std::vector<TKivBaseSearchListPresenter*> TSearchResultExport::Lists() const { return fForm.AllLists(); }

TKivBaseSearchListPresenter* TSearchResultExport::ShownList() const { return fForm.ShownList(); }

// A null list and a list without a summary both count as having no rows, so callers can pass
// ShownList() unchecked.
bool TSearchResultExport::HasRows(TKivBaseSearchListPresenter* pList, TMarkState pMarkState) {
  Ref<ISearchResultSummary> summary = pList ? pList->GetResultSummary() : nullptr;
  return summary && summary->NumberOfItems(pMarkState) > 0;
}

// Bundles the lists in the given order for one export. Each list gets its column set first, and
// pMarkState limits the rows through the recursion level: ms_Checked exports the checked ones,
// ms_All everything.
TExportSettings TSearchResultExport::SettingsFor(const std::vector<TKivBaseSearchListPresenter*>& pLists,
                                                 TMarkState pMarkState) const {
  std::vector<Ref<IInterface>> presenters;
  for (TKivBaseSearchListPresenter* list : pLists) {
    GiveSearchListColumnSet(*list);
    presenters.push_back(Ref<IInterface>(static_cast<IExportInformationProvider*>(list)));
  }
  TRecursionLevel level = TRecursionLevel::Full();
  level.MarkState = pMarkState;
  TExportSettings settings = TExportSettings::Create(nullptr, level, std::move(presenters));
  settings.Options = Ref<TKIVVedoZaredGlobalOptions>(SearchWindowGlobalOptions().Get());
  return settings;
}

void TSearchResultExport::SetStatusText(const std::string& pText) {
  if (TKivBaseSearchStatusPresenter* status = fForm.StatusPresenter()) {
    status->StoreStatusText(pText);
    status->UpdateAllPanels();
  }
}

// Asks everything before any work starts; each early return leaves without writing. ffUndefined as
// pPreselected means "the type used last", and pPathsOnly writes bare paths instead of a report.
void TSearchResultExport::ExportWithDialog(TFileFilter pPreselected, bool pPathsOnly) {
  TSearchExportQuestions questions = Questions(&fForm);
  // The question is asked only while a search runs; a no ends the export.
  if (fForm.IsSearching() && !questions.SearchStillRunning()) return;
  Ref<TGlobalSearchOptions> options = SearchWindowGlobalOptions();
  // Types whose writer is missing are not offered.
  TFileFilters offered;
  // "All files" passes without a medium of its own. A path list needs just a known medium, while a
  // report also needs a registered writer, so a report type that CanExport refuses is missing from
  // the dialog.
  for (TFileFilter filter : {TFileFilter::ffAllFiles, TFileFilter::ffText, TFileFilter::ffHtml, TFileFilter::ffCsv,
                             TFileFilter::ffPdf, TFileFilter::ffExcelSave})
    if (TMediaType media; (pPathsOnly ? PathListTypes() : ReportTypes()).Contains(filter) &&
                          (filter == TFileFilter::ffAllFiles ||
                           (TKivExportHelper::MediaOfFileFilter(filter, media) && (pPathsOnly || TKivExportHelper::CanExport(media)))))
      offered.Include(filter);
  // A remembered type may no longer be offered. If PDF was used last but cannot be written now,
  // the dialog starts with "all files".
  TFileFilter selected = pPreselected;
  if (selected == TFileFilter::ffUndefined)
    selected = offered.Contains(options->GetLastReportType()) ? options->GetLastReportType() : TFileFilter::ffAllFiles;
  TKivSaveDialogProperties properties = TKivSaveDialogProperties::Create(ExportTr("Save Search Results"), offered, selected);
  properties.DefaultExtension = "txt";
  properties.FileName = options->GetExportTitle();
  properties.DefaultFolder = options->GetLastExportPath();
  properties.CheckBoxCaption1 = ExportTr("O&pen file after saving");
  properties.CheckState1 = options->GetOpenSavedFiles();
  const std::vector<TKivBaseSearchListPresenter*> lists = Lists();
  auto any = [&](TMarkState pState) {
    return std::any_of(lists.begin(), lists.end(), [&](TKivBaseSearchListPresenter* pList) { return HasRows(pList, pState); });
  };
  // Checked rows win over selected ones, looking across all lists: with 3 rows checked in one list
  // and 5 selected in another, the box offers the checked ones. With neither, its caption stays
  // empty and the box is ignored further down.
  TMarkState onlyState = TMarkState::ms_All;
  if (any(TMarkState::ms_Checked)) {
    onlyState = TMarkState::ms_Checked;
    properties.CheckBoxCaption2 = ExportTr("Save only checked items");
  } else if (any(TMarkState::ms_Selected)) {
    onlyState = TMarkState::ms_Selected;
    properties.CheckBoxCaption2 = ExportTr("Save only selected items");
  }
  std::vector<std::string> choices;
  // The question which lists to save makes sense only when at least two have rows. Otherwise
  // choices stays empty and the shown list is taken.
  if (std::count_if(lists.begin(), lists.end(), [](TKivBaseSearchListPresenter* pList) { return HasRows(pList, TMarkState::ms_All); }) > 1)
    choices = {ExportTr("Save the current result list only"), ExportTr("Save all result lists")};
  int choice = 0;
  if (!questions.ChooseFile(properties, choices, choice) || properties.FileName.empty()) return;
  TFileFilter filter = TKivExportHelper::ChosenFileType(properties.FileFilterSelected, properties.FileName, offered);
  // A path list without a type of its own is plain text.
  if (pPathsOnly && !PathListTypes().Contains(filter)) filter = TFileFilter::ffText;
  // ffAllFiles is a member of PathListTypes, so the check above lets it through; here it becomes
  // plain text too.
  if (pPathsOnly && filter == TFileFilter::ffAllFiles) filter = TFileFilter::ffText;
  TMediaType media;
  // Also fills media, which the rest of the method needs. A refused type returns before the
  // options are changed, so it is not remembered as the last one.
  if (!offered.Contains(filter) || !TKivExportHelper::MediaOfFileFilter(filter, media)) {
    TDialog::ShowError(Format(ExportTr("The file \"%s\" has no type that can be exported here."), {properties.FileName}),
                       TKivDialogType::dtError, {TKivDialogButton::dbClose}, TKivDialogResult::drClose);
    return;
  }
  // Stored before the question about an existing file, so type, folder and the open-after-saving
  // choice are kept even when the user aborts there.
  options->SetOpenSavedFiles(properties.CheckState1);
  options->SetLastReportType(filter);
  options->SetLastExportPath(std::filesystem::path(properties.FileName).parent_path().string());
  // The overload with an error code reports a failed check without throwing. The answer is needed
  // before the export starts, because appending is a setting of the medium and not an argument of
  // the export.
  if (std::error_code error; std::filesystem::exists(properties.FileName, error)) {
    const TFileExistsUserSelection answer = questions.FileExists(properties.FileName);
    if (answer == TFileExistsUserSelection::Abort) return;
    options->MediaSettings(media)->SetAppendtoFiles(answer == TFileExistsUserSelection::Append);
  }
  // The box counts only when it had a caption. With 3 checked rows and the box ticked this gives
  // ms_Checked, unticked ms_All.
  const TMarkState markState = properties.CheckState2 && !properties.CheckBoxCaption2.empty() ? onlyState : TMarkState::ms_All;
  std::vector<TKivBaseSearchListPresenter*> chosen;
  if (choice == 1 && !choices.empty()) {
    // Lists without a matching row are left out: with 4, 0 and 2 checked rows and only checked
    // ones wanted, the first and third are exported. The single shown list below is taken without
    // this test.
    for (TKivBaseSearchListPresenter* list : lists)
      if (HasRows(list, markState)) chosen.push_back(list);
  } else if (TKivBaseSearchListPresenter* shown = ShownList()) {
    chosen.push_back(shown);
  }
  if (chosen.empty()) return;
  TExportSettings settings = SettingsFor(chosen, markState);
  const std::string file = properties.FileName;
  SetStatusText(ExportTr("Exporting search results. This may take a while if the columns for owner or permissions are active."));
  // The window can be closed while the export still runs. The guarded pointer is then null and the
  // status text is skipped, while the file and the options, captured by value, still let the
  // finished file be opened.
  QPointer<TSearchResultExport> self(this);
  auto finished = [self, file, options](bool pWritten) {
    if (!pWritten) return;
    if (self) self->SetStatusText(Format(ExportTr("Finished exporting search results to file \"%s\"."), {file}));
    TKivExportHelper::OpenSavedFile(file, Ref<TKIVVedoZaredGlobalOptions>(options.Get()));
  };
  if (pPathsOnly) {
    // The callback does nothing but queue, so the status text and the opening of the file happen
    // on the main thread whichever thread calls it.
    TKivExportHelper::PerformPathListExportAsync(file, media, settings, [finished](bool pWritten) {
      TMainThreadQueue::Queue([finished, pWritten] { finished(pWritten); });
    });
    return;
  }
  // The report is written on a worker. File name, medium and settings are captured by value
  // because this method has returned long before the work ends.
  TAsyncProcedure::CreateAndQueue(
      [file, media, settings, finished] {
        const bool written = TKivExportHelper::PerformExport(nullptr, file, media, settings);
        TMainThreadQueue::Queue([finished, written] { finished(written); });
      },
      nullptr);
}

// Asks nothing about lists or rows: the options decide between all lists that have rows and the
// shown one, and whether just checked rows are sent. Without a list no mail is made.
void TSearchResultExport::EmailResults() {
  Ref<TGlobalSearchOptions> options = SearchWindowGlobalOptions();
  std::vector<TKivBaseSearchListPresenter*> lists;
  if (options->GetEmailExportAllLists()) {
    for (TKivBaseSearchListPresenter* list : Lists())
      if (HasRows(list, TMarkState::ms_All)) lists.push_back(list);
  } else if (TKivBaseSearchListPresenter* shown = ShownList()) {
    lists.push_back(shown);
  }
  if (lists.empty()) return;
  const TMarkState markState = options->GetEmailCheckedItemsOnly() ? TMarkState::ms_Checked : TMarkState::ms_All;
  TEmailExport::MailReport(SettingsFor(lists, markState), Ref<TKIVVedoZaredGlobalOptions>(options.Get()),
                           Questions(&fForm).ShowMailSettings);
}

void TSearchResultExport::PrintResultList(bool pWithDialog) {
  TKivBaseSearchListPresenter* shown = ShownList();
  if (!shown) return;
  TPrintProperties properties;
  if (pWithDialog) properties.Include(TPrintProperty::ppShowPrintDialog);
  // Unlike the file exports, the print runs directly in this call, so the master can be disposed
  // of before returning.
  Ref<IExportMaster> master(Make<TPrinterExport>(properties).Get());
  try {
    master->PerformExport(SettingsFor({shown}, TMarkState::ms_All));
  } catch (const EAbort&) {
    // The print dialog was cancelled.
  } catch (...) {
    // Other errors go on to the caller and would skip the Dispose below; a cancelled dialog falls
    // through to it.
    master->Dispose();
    throw;
  }
  master->Dispose();
}

// The options are written only when the page setup reports a change to keep; its question is
// passed on even when it is empty.
void TSearchResultExport::PageSetup() {
  Ref<TGlobalSearchOptions> options = SearchWindowGlobalOptions();
  TSearchExportQuestions questions;
  {
    std::lock_guard lock(gQuestionsLock);
    questions = gQuestions;
  }
  // Printing from this window reads the printer medium of the window's options.
  if (ShowPrinterPageSetup(options->MediaSettings(TMediaType::cmPrinter), questions.PageSetup)) options->WriteOptionsIfIntended();
}

void TSearchResultExport::ImportPaths(const std::string& pTitle) {
  Ref<TGlobalSearchOptions> options = SearchWindowGlobalOptions();
  TKivSaveDialogProperties properties = TKivSaveDialogProperties::Create(pTitle, PathListTypes(), TFileFilter::ffText);
  properties.CheckBoxCaption1 = ExportTr("Exclude non existing paths");
  properties.CheckState1 = options->GetImportExcludeNonExistingPaths();
  properties.CheckBoxCaption2 = ExportTr("Checkmark imported files");
  properties.CheckState2 = options->GetCheckImportedPaths();
  // Cancelling returns before the two choices are stored, so the options stay as they were.
  if (!Questions(&fForm).ChooseImportFile(properties) || properties.FileName.empty()) return;
  options->SetImportExcludeNonExistingPaths(properties.CheckState1);
  // Must be stored before ReadPaths, which reads this option again at its end to decide between
  // checking and unchecking the imported rows.
  options->SetCheckImportedPaths(properties.CheckState2);
  try {
    ReadPaths(properties.FileName, properties.CheckState1);
  } catch (const std::exception& e) {
    TDialog::ShowError(e);
  }
}

// Runs the whole import and returns when it has ended, with the number of rows in the first list
// filled. While a search runs it returns 0 and touches nothing.
int32_t TSearchResultExport::ReadPaths(const std::string& pFileName, bool pExcludeNonExistingPaths) {
  if (fForm.IsSearching()) return 0;
  int32_t count = 0;
  bool done = false;
  auto provider = Make<TImportListProvider>(fForm);
  Ref<TFileSearchImportWorkItem> item;
  // Captures locals by reference, which holds only because ReadPaths waits for the end before it
  // returns. item is still null here and is assigned below, before DoWork can lead to this call.
  auto finished = [this, &item, &count, &done](const Ref<IWorkItem>&) {
    done = true;
    const TPresenterIDs ids = item->GetPresenterIDs();
    if (ids.empty()) return;
    for (const TGUID& id : ids) {
      // The import leaves its results in the shared search collection under the same id as the
      // presenter, which is how each list finds its own.
      Ref<THierarchicalObjectList> results = TSearchContainer::Instance()->GetSearchCollection()->GetItem(id);
      fForm.PresenterOf(id)->SetResultList(nullptr);
      fForm.PresenterOf(id)->SetResultList(results);
    }
    // Every list gets its results, but just the first is counted, shown and marked: an import that
    // fills two lists with 10 and 4 rows returns 10.
    const TGUID first = item->GetPresenterID();
    TKivBaseSearchListPresenter* list = fForm.PresenterOf(first);
    // Pending updates are worked off first, so that the summary read next takes them in.
    list->ProcessUpdateQueue();
    Ref<ISearchResultSummary> summary = list->GetResultSummary();
    count = summary ? summary->NumberOfItems(TMarkState::ms_All) : 0;
    if (count > 0) {
      fForm.ActivateViewState(first);
      // ProvideResultList hands out its search type disabled; it is enabled here once rows have
      // arrived. An import without rows leaves it as it is.
      fForm.SetSearchTypeEnabled(first, true);
      if (QAction* all = fForm.Action(SearchWindowGlobalOptions()->GetCheckImportedPaths() ? "VirtualStringTreeCheckAllAction"
                                                                                          : "VirtualStringTreeUncheckAllAction"))
        all->trigger();
    }
  };
  item = Make<TFileSearchImportWorkItem>(pFileName, Ref<IPresenterProvider>(provider.Get()), pExcludeNonExistingPaths, finished);
  item->DoWork();
  // The check of the paths runs on workers; the end is reported through the main thread. A file
  // without a path ends at once (and has said so).
  while (!done && !item->GetPresenterIDs().empty()) TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(10));
  // Replaced by each import, and empty when the file held no path.
  fImportedIDs = item->GetPresenterIDs();
  TKIVNotification::Notify(ExportTr("Vastmere") + " " + ExportTr("File Search"),
                           FormatPlaceholders1(ExportTr("{0} file(s) have been imported"), std::to_string(count)), true, false);
  fForm.UpdateActions();
  return count;
}

// Looks at all lists, not just the shown one.
bool TSearchResultExport::AnyChecked() const {
  const std::vector<TKivBaseSearchListPresenter*> lists = Lists();
  return std::any_of(lists.begin(), lists.end(), [](TKivBaseSearchListPresenter* pList) { return HasRows(pList, TMarkState::ms_Checked); });
}

void TSearchResultExport::CopyReport(TMarkState pMarkState) {
  TKivBaseSearchListPresenter* shown = ShownList();
  if (!shown) return;
  TClipboardTextExport::Execute(SettingsFor({shown}, pMarkState));
}

// Computes each state anew from the lists, so it can be called at any time after construction.
// Import is off during a search, matching the early return in ReadPaths.
void TSearchResultExport::UpdateActions() {
  const std::vector<TKivBaseSearchListPresenter*> lists = Lists();
  const bool results =
      std::any_of(lists.begin(), lists.end(), [](TKivBaseSearchListPresenter* pList) { return HasRows(pList, TMarkState::ms_All); });
  for (QAction* action : fHasResultsActions) action->setEnabled(results);
  fImportAction->setEnabled(!fForm.IsSearching());
  const bool selected = HasRows(ShownList(), TMarkState::ms_Selected);
  // Found by the object name given in the constructor. If the two names differ, the lookup gives
  // null and the state is silently left alone.
  if (QAction* report = findChild<QAction*>("CopySelectedItemsAction")) report->setEnabled(selected);
  if (QAction* report = findChild<QAction*>("CopyCheckedItemsAction")) {
    const bool checked = AnyChecked();
    // Either kind of mark is enough; caption and hints then name the kind that will be copied,
    // with checked rows going first.
    report->setEnabled(checked || selected);
    report->setText(QString::fromStdString(ExportTr(checked ? "&Copy checked items to Clipboard" : "&Copy selected items to Clipboard")));
    const QString hint = QString::fromStdString(ExportTr(checked ? "Export result information of all checked items to the Clipboard."
                                                           : "Export result information of all selected items to the Clipboard."));
    report->setToolTip(hint);
    report->setStatusTip(hint);
  }
}

} // namespace kiv
