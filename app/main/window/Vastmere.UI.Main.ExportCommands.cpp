/*
 * Puts the export, clipboard, mail, print and title commands on the main window and carries them
 * out. AddExportCommands installs the callbacks through which exports report to the user, then
 * creates one TExportCommands whose Add registers the actions and whose Update enables them from
 * the current scan, node and visible list. Most handlers pass the current node and some presenters
 * to TMainWindowOutput, which builds export settings and hands them to a printer, mail or file
 * exporter. File exports ask all their questions first and then write on a queued procedure. The
 * questions are replaceable functions shared by the process behind a mutex.
 */
#include "history/Vastmere.Ncdu.Json.h"
#include "app/main/window/Vastmere.UI.Main.ExportCommands.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "expressions/Kiv.Expressions.Interfaces.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.FileFilters.h"
#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.Resources.h"
#include "export/ui/Kiv.Hierarchical.Exporting.Clipboard.h"
#include "export/Kiv.Hierarchical.Exporting.Email.h"
#include "export/ui/Kiv.Hierarchical.Exporting.Pictures.h"
#include "export/ui/Kiv.Hierarchical.Exporting.Printer.h"
#include "lib/core/Kiv.MainThread.h"
#include "presenters/lists/Kiv.Presenter.Lists.Base.h"
#include "presenters/views/Kiv.Presenter.Statistics.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "ui/ribbon/Kiv.UI.Ribbon.Helpers.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "charts/chart/Kiv.Presenter.Charts.MSChart.h"
#include "charts/treemap/Kiv.Presenter.Charts.Treemap.h"
#include "lib/core/Kiv.Process.h"
#include "presenters/views/Kiv.RaziRovorAzidodovir.Presenter.DirectoryTree.VirtualTree.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "ui/controls/Kiv.UI.Dialogs.Input.h"
#include "ui/controls/Kiv.UI.Interfaces.h"
#include "ui/frames/Kiv.UI.MailFrame.h"
#include "ui/frames/Kiv.UI.MediaOptions.Frame.h"
#include "ui/core/Kiv.UI.Printers.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Main.FileCommands.h"
#include "ui/controls/Kiv.UI.PresenterActions.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QKeySequence>
#include <QPointer>
#include <QPageLayout>
#include <QPrintDialog>
#include <QPrinter>
#include <QTabWidget>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <mutex>
#include <vector>

namespace kiv {

namespace {

using TElement = Ref<IHierarchicalElement>;

// Held only while the set of questions is stored or copied, not while a question is asked, so a
// dialog can stay open without blocking other threads that need the set.
std::mutex gQuestionsLock;
// A function left empty here is filled with a default dialog in Questions(), so a caller can
// replace a single question. PageSetup gets no default there and is passed on as it stands.
TMainWindowOutputQuestions gQuestions;

TShellColumnId ExportVTColumn(TViewType pType) { return TMetaDataHelper::FromViewType(pType); }

// The formats a report file can take, in the order the save dialog offers them.
struct TFormat {
  // One medium can occur in several rows, one for each of its file filters.
  TMediaType Media;
  TFileFilter Filter;
};
// The export filters of the media, rows by their export order.
const std::vector<TFormat>& Formats() {
  // Built once, on the first call, and kept for the life of the process; the initialisation of a
  // local static is thread-safe. Changes to the media table after that first call do not show up
  // here.
  static const std::vector<TFormat> formats = [] {
    std::vector<const TOutputMedium*> rows;
    // A negative ExportOrder keeps a medium out of the save dialogs. The addresses of the rows are
    // kept until the list is built, so OutputMedia() has to hand out rows that outlast this loop.
    for (const TOutputMedium& row : OutputMedia())
      if (row.ExportOrder >= 0) rows.push_back(&row);
    // Media with the orders 2, -1 and 0 end up as 0, 2. std::sort is not stable, so two media with
    // the same order have no fixed sequence between them.
    std::sort(rows.begin(), rows.end(),
              [](const TOutputMedium* a, const TOutputMedium* b) { return a->ExportOrder < b->ExportOrder; });
    std::vector<TFormat> list;
    // The filters of one medium stay together and in their own order; undefined entries are
    // dropped and so do not reach the dialog.
    for (const TOutputMedium* row : rows)
      for (TFileFilter filter : row->ExportFilters)
        if (filter != TFileFilter::ffUndefined) list.push_back({row->Medium, filter});
    return list;
  }();
  return formats;
}

// Two separate base classes make a chart, so both are tried. A null presenter fails both casts and
// counts as no chart.
bool IsChart(const Ref<IInterface>& pPresenter) {
  return dynamic_cast<TChartBasePresenter*>(pPresenter.Get()) || dynamic_cast<TTreeMapChartBasePresenter*>(pPresenter.Get());
}

// A presenter that can give export information counts as a list unless it is a directory tree, so
// VisibleLists does not return the tree beside the cards' lists.
bool IsList(const Ref<IInterface>& pPresenter) {
  return Query<IExportInformationProvider>(pPresenter) && !Query<IDirectoryTreeBasePresenter>(pPresenter);
}

// Collects the presenters that pKind accepts, in the order of the ids. An empty pIDs means every
// id the manager knows, not none; ids without a presenter are skipped, and without a manager the
// result is empty.
std::vector<Ref<IInterface>> Presenters(TMainForm& pForm, const std::function<bool(const Ref<IInterface>&)>& pKind,
                                        bool pVisibleOnly, const TPresenterIDs& pIDs) {
  std::vector<Ref<IInterface>> result;
  Ref<IPresenterManager<TElement>> manager = pForm.PresenterManager();
  if (!manager) return result;
  for (const TPresenterID& id : pIDs.empty() ? manager->GetPresenterIDs() : pIDs) {
    Ref<IPresenter<TElement>> presenter = manager->GetPresenter(id);
    if (!presenter || !pKind(Ref<IInterface>(presenter.Get()))) continue;
    if (pVisibleOnly && !pForm.IsPresenterVisible(id)) continue;
    result.push_back(Ref<IInterface>(presenter.Get()));
  }
  return result;
}

// The cast fixes the base through which the tree becomes an IInterface. A window without a tree
// gives an empty reference, since casting a null pointer keeps it null.
Ref<IInterface> TreePresenter(TMainForm& pForm) {
  return Ref<IInterface>(static_cast<IDirectoryTreeBasePresenter*>(pForm.DirectoryTreePresenter()));
}

// Code that reads an option from the result tests it for null first and falls back to a default.
Ref<TGlobalOptions> ExportOptions() { return TGlobalOptions::Instance(); }

std::vector<Ref<IInterface>> Presenters(TMainForm& pForm, const std::function<bool(const Ref<IInterface>&)>& pKind,
                                        bool pVisibleOnly, const TPresenterIDs& pIDs);

// The presenters of the ids in report order: charts, the tree, lists, the extension and user views.
std::vector<Ref<IInterface>> SortedPresenters(TMainForm& pForm, const TPresenterIDs& pIDs) {
  Ref<IPresenterManager<TElement>> manager = pForm.PresenterManager();
  if (!manager) return {};
  // The sorter works on string keys, so the ids are turned into keys here and back again in the
  // callback. ToKey and PresenterIDOfKey must therefore stay each other's inverse, or a view
  // chosen in the options is not found.
  std::vector<std::string> keys;
  for (const TPresenterID& id : pIDs) keys.push_back(TPresenterIDHelper::ToKey(id));
  return TKivExportHelper::GetPresentersSorted(
      keys,
      [&](const std::string& pKey) {
        // A key without a presenter hands the sorter an empty reference.
        Ref<IPresenter<TElement>> presenter = manager->GetPresenter(PresenterIDOfKey(pKey));
        return Ref<IInterface>(presenter.Get());
      },
      IsChart);
}

// The presenters the medium's reports hold (the options choose them), the tree when none is there.
std::vector<Ref<IInterface>> MediumPresenters(TMainForm& pForm, TMediaType pMedia) {
  Ref<TGlobalOptions> options = ExportOptions();
  std::vector<Ref<IInterface>> presenters;
  if (options)
    if (const TPresenterIDs ids = options->GetMedia()->GetItem(pMedia)->GetPresenterIDs(); !ids.empty())
      presenters = SortedPresenters(pForm, ids);
  // Reached in three cases: there are no options, the medium names no presenters, or it names some
  // but none of them could be found. The result is empty only when the window has no tree either.
  if (presenters.empty() && pForm.DirectoryTreePresenter())
    presenters.push_back(Ref<IInterface>(static_cast<IDirectoryTreeBasePresenter*>(pForm.DirectoryTreePresenter())));
  return presenters;
}

// The directory tree's states (expanded, selected) as an export's level asks for its rows.
class TTreeViewState : public TInterfacedObject, public virtual IMetaDataViewStateProvider {
public:
  explicit TTreeViewState(Ref<IViewStateProvider<TElement>> pTree) : fTree(std::move(pTree)) {}
  // A row that is no hierarchical element answers false for every state, so it counts neither as
  // expanded nor as selected.
  bool GetStateInView(const Ref<IMetaDataFormatter>& pItem, TViewState pViewState) override {
    TElement element = QueryObject<IHierarchicalElement>(pItem);
    return element && fTree->GetStateInView(element, pViewState);
  }

private:
  // Never null: UseTreeViewState creates this object only after it has found a tree.
  // GetStateInView calls it without a test.
  Ref<IViewStateProvider<TElement>> fTree;
};

// Branches export as the tree shows them, expanded or collapsed.
void UseTreeViewState(TMainForm& pForm, TRecursionLevel& pLevel) {
  // A level that already brings its own source of states keeps it, so calling this on settings
  // that are already complete changes nothing.
  if (pLevel.QueryablePresenter) return;
  // Without a tree the level is left with no source of states.
  if (TDirectoryTreePresenterVirtualTree* tree = pForm.DirectoryTreePresenter())
    pLevel.QueryablePresenter = Make<TTreeViewState>(Ref<IViewStateProvider<TElement>>(tree));
}

// Without options nothing is restricted.
bool Restricted() {
  Ref<TGlobalOptions> options = ExportOptions();
  return options && options->GetRestrictedMode();
}

// Null when no provider is registered. ShowOptionsPage then falls back to the separate dialogs for
// mail and media.
Ref<IOptionsUI> ExportOptionsUI() {
  Ref<IOptionsUIProvider> provider;
  if (!TKivGlobalContainer::TryResolve<IOptionsUIProvider>(provider) || !provider) return nullptr;
  return provider->GetOptionsUI();
}

// The action's tag names an options page while a dialog that leads to the options is open.
class TTagScope {
public:
  // A null action turns the scope into one that does nothing, so Print and ExportToFile can open
  // it without checking whether they were given a customise action.
  TTagScope(QAction* pAction, int pTag) : fAction(pAction) {
    if (fAction) fAction->setData(pTag);
  }
  // Sets the tag to 0, not to the value it had before, so two scopes on the same action must not
  // be nested: the inner one would clear the page of the outer. CustomizeExport reads 0 as "no
  // page named".
  ~TTagScope() {
    if (fAction) fAction->setData(0);
  }
  // A copy would clear the tag as soon as the first of the two scopes ended, while the dialog may
  // still need it.
  TTagScope(const TTagScope&) = delete;
  TTagScope& operator=(const TTagScope&) = delete;

private:
  // Borrowed, not owned; it has to outlive the scope.
  QAction* fAction;
};

// Pages travel as plain integers in the action's data. CustomizeExport treats values of 0 and
// below as no page, so a page used as a tag must have a number above 0.
constexpr int kPrintingPage = static_cast<int>(TOptDlgMenuPage::odmpPrinter);
constexpr int kEmailPage = static_cast<int>(TOptDlgMenuPage::odmpEmail);

// The directory tree as the only presenter, showing what is expanded as the tree does.
TExportSettings TreeSettings(TMainForm& pForm, const TElement& pElement, TRecursionLevel pLevel) {
  // pLevel is a copy, so adding the tree's states leaves the caller's level untouched.
  UseTreeViewState(pForm, pLevel);
  return TExportSettings::Create(Ref<IInterface>(pElement.Get()), pLevel, {TreePresenter(pForm)});
}

// Every level below the element, with folders, files and file collections. The file lists on the
// clipboard and the path list start from this and narrow the rows with a filter or a presenter.
TRecursionLevel AllLevels() {
  return TRecursionLevel::Create(ExportVTColumn(TViewType::vt_DirLevel), TRecursionLevel::Unbounded, false,
                                 {THierarchicalObjectType::htFolder, THierarchicalObjectType::htFile,
                                  THierarchicalObjectType::htFileCollection},
                                 nullptr);
}

// Depth 0 instead of Unbounded, and single files are not among the wanted types. Mail uses it to
// keep the report of a large folder short.
TRecursionLevel FirstLevel() {
  return TRecursionLevel::Create(ExportVTColumn(TViewType::vt_DirLevel), 0, false,
                                 {THierarchicalObjectType::htFolder, THierarchicalObjectType::htFileCollection}, nullptr);
}

// Folders, file collections and rows that are no hierarchical object fail. It serves as the row
// filter of the file lists, which walk through all kinds of rows.
bool IsFile(const Ref<IMetaDataFormatter>& pRow) {
  Ref<IHierarchicalObject> object = Query<IHierarchicalObject>(pRow);
  return object && object->GetHierarchicalObjectType() == THierarchicalObjectType::htFile;
}

// The handlers registered by Add capture this object's address, so it has to live as long as the
// form can trigger its actions. AddExportCommands ties its deletion to the end of the form for
// that reason.
class TExportCommands {
public:
  explicit TExportCommands(TMainForm& pForm) : fForm(pForm) {}
  void Add();

private:
  // The list of the card shown: the details, extensions, users or top-files list.
  Ref<IInterface> CurrentList() const {
    // The card is found through the object names of the tab widget and its current page, so
    // renaming one of these widgets makes the result null and disables the list commands.
    auto* pages = fForm.findChild<QTabWidget*>("PageControl");
    QWidget* page = pages ? pages->currentWidget() : nullptr;
    if (!page) return nullptr;
    // Pairs the object name of a page with the key of its presenter: with "UsersSheet" in front,
    // the presenter with the key "UsersList" is returned. A page missing from this table has no
    // list.
    static const std::pair<const char*, const char*> lists[] = {{"DetailsSheet", "DetailsList"},
                                                                {"ExtensionsSheet", "ExtensionsList"},
                                                                {"UsersSheet", "UsersList"},
                                                                {"TopFilesSheet", "TopFilesList"}};
    Ref<IPresenterManager<TElement>> manager = fForm.PresenterManager();
    for (const auto& [sheet, key] : lists)
      if (page->objectName() == sheet && manager)
        if (Ref<IPresenter<TElement>> presenter = manager->GetPresenter(PresenterIDOfKey(key)))
          return Ref<IInterface>(presenter.Get());
    return nullptr;
  }
  std::string CurrentListCaption() const {
    auto* pages = fForm.findChild<QTabWidget*>("PageControl");
    if (!pages || pages->currentIndex() < 0) return {};
    // Takes out the mark of the access key: a tab text "E&xtensions" gives "Extensions", which
    // Update turns into the action text "Export Extensions".
    return pages->tabText(pages->currentIndex()).remove('&').toStdString();
  }
  bool CurrentListHasRows() const {
    Ref<IInterface> list = CurrentList();
    // The chained lookups need no null checks of their own: CurrentList() returns a list only
    // after it has found the same page control and a current page in it. The first tree control
    // below that page is taken as the list's view.
    auto* view = list ? fForm.findChild<QTabWidget*>("PageControl")->currentWidget()->findChild<TVirtualStringTreeEx*>() : nullptr;
    return view && view->GetRootNodeCount() > 0;
  }

  // Exports the first visible list for the current node. pDefault narrows the save dialog to the
  // medium the filter belongs to; a filter without a medium leaves the set empty, and ExportToFile
  // then offers every report format. With pPathsOnly only the text format is left.
  void ExportCurrentList(TFileFilter pDefault, bool pPathsOnly = false) {
    std::vector<Ref<IInterface>> lists = TMainWindowOutput::VisibleLists(fForm);
    if (lists.empty()) return;
    QAction* customize = nullptr;
    Ref<IPresenterManager<TElement>> manager = fForm.PresenterManager();
    // The customise action is passed on only for the details list. Both sides are compared as
    // IInterface pointers, the form in which VisibleLists holds its presenters, because pointers
    // to different bases of one object need not be equal.
    if (manager && lists.front().Get() == Ref<IInterface>(manager->GetPresenter(PresenterIDOfKey("DetailsList")).Get()).Get())
      customize = fForm.Action("CustomizeExportAction");
    TMediaTypes media;
    TMediaType medium;
    if (TKivExportHelper::MediaOfFileFilter(pDefault, medium)) media.Include(medium);
    TMainWindowOutput::ExportToFile(fForm, fForm.CurrentNode(), {lists.front()}, media, customize, pPathsOnly);
  }

  // Sends every visible list, while ExportCurrentList takes only the first.
  void EmailCurrentList() {
    TElement node = fForm.CurrentNode();
    if (node) TMainWindowOutput::Mail(fForm, node, TMainWindowOutput::VisibleLists(fForm));
  }

  // Prints the current node with the presenters that the printer options choose, or with the tree
  // when they choose none. Without a node nothing happens.
  void PrintReport(TPrintProperties pProperties) {
    TElement node = fForm.CurrentNode();
    if (!node) return;
    QAction* customize = fForm.Action("CustomizeExportAction");
    TMainWindowOutput::Print(fForm, node, MediumPresenters(fForm, TMediaType::cmPrinter), pProperties, customize);
  }

  // Prints exactly the presenters given, whatever the options say. An empty list ends here, so no
  // print dialog opens when no suitable view is visible.
  void PrintPresenters(std::vector<Ref<IInterface>> pPresenters, TPrintProperties pProperties) {
    TElement node = fForm.CurrentNode();
    if (!node || pPresenters.empty()) return;
    TMainWindowOutput::Print(fForm, node, std::move(pPresenters), pProperties, nullptr);
  }

  // The report of the element as text on the clipboard, expanded as the tree shows it.
  void CopyBranch(const TElement& pElement) {
    if (!pElement) return;
    Ref<TGlobalOptions> options = ExportOptions();
    // The depth is the one set for the text medium; without options the branch is copied in full.
    // TreeSettings then adds the expanded state of the tree unless the level has a source of its
    // own.
    TRecursionLevel level = options ? options->GetMedia()->GetItem(TMediaType::cmText)->GetRecursionLevel() : TRecursionLevel::Full();
    TClipboardTextExport::Execute(TreeSettings(fForm, pElement, level));
  }
  // Gives an empty reference when there is no manager or no presenter with this key. The callers
  // query or cast the result and test the outcome.
  Ref<IInterface> ListPresenter(const char* pKey) const {
    Ref<IPresenterManager<TElement>> manager = fForm.PresenterManager();
    Ref<IPresenter<TElement>> presenter = manager ? manager->GetPresenter(PresenterIDOfKey(pKey)) : nullptr;
    return Ref<IInterface>(presenter.Get());
  }
  // The files below the element that pass, every level, as a list on the clipboard.
  void CopyFilesOf(const TElement& pElement, std::function<bool(const Ref<IMetaDataFormatter>&)> pPass) {
    // The wrapper hands pPass only rows that exist and are files, so a predicate may dereference
    // its row without a test. The predicate is moved into the filter and must own what it uses
    // instead of pointing at locals of the caller.
    TClipboardTextExport::Execute(TExportSettings::Create(Ref<IInterface>(pElement.Get()), AllLevels(), {}),
                                  [pPass = std::move(pPass)](const Ref<IMetaDataFormatter>& pRow) {
                                    return pRow && IsFile(pRow) && pPass(pRow);
                                  });
  }
  // Counts each root of the enumerator, a virtual one included, while PrintReportForAll skips
  // virtual roots.
  int RootCount() const {
    int count = 0;
    if (Ref<IScanRoots> roots = fForm.Roots())
      for (Ref<IEnumerator<Ref<IHierarchicalRoot>>> e = roots->GetEnumerator(); e && e->MoveNext();) ++count;
    return count;
  }
  bool ChartWithContent() const { return TMainWindowOutput::ChartWithContent(fForm); }

  // The full paths of the selected rows of the focused tree or list, one a line.
  void CopyPaths(TKivPresenterAction& pAction) {
    // The action knows its target, the presenter with the focus. If that one cannot give selected
    // folders or files, nothing is copied and the clipboard keeps its content.
    Ref<IFolderSelectable> view = pAction.SupportsPresenterInterface<IFolderSelectable>();
    if (!view) return;
    std::string text;
    // Each path gets a line break, and the loop after this one removes the last: "C:\a" and "C:\b"
    // become two lines with no empty third. The cast to unsigned char there matters for UTF-8: a
    // byte above 127 could otherwise compare as negative and be cut off the last path.
    for (const Ref<IHierarchicalObject>& object : view->GetSelectedHierarchicalObjects())
      if (object) text += object->GetFormattedString(ExportVTColumn(TViewType::vt_FullPath)) + "\r\n";
    while (!text.empty() && static_cast<unsigned char>(text.back()) <= ' ') text.pop_back();
    // The clipboard may be unavailable, in which case nothing is copied.
    if (TClipboard* clipboard = GetClipboardSafe(true)) CopyToClipboardWithRetry(*clipboard, text, nullptr);
  }

  void PrintReportForAll();
  void CustomizeExport(QAction* pAction);
  void Update();

  // Not owned. The form outlasts the use of this object, which is deleted when the form is
  // destroyed.
  TMainForm& fForm;
  // Filled by Add, read by Update; enabled while a scan is current and the options do not restrict
  // exporting.
  std::vector<QAction*> fReportActions;
  // Enabled while the card in front has a list with at least one row.
  std::vector<QAction*> fListActions;
  // The print commands that need nothing but a selected node.
  std::vector<QAction*> fNodeActions;
  // Null until Add has run. Update uses it without a test, so the updater may be registered only
  // after this is set.
  QAction* fSaveIndex = nullptr;
};

} // namespace

// ---- TMainWindowOutput ----------------------------------------------------------------------

void TMainWindowOutput::SetQuestions(TMainWindowOutputQuestions pQuestions) {
  // Replaces the whole set and does not merge it with the earlier one. Passing an empty set brings
  // back all the default dialogs.
  std::lock_guard lock(gQuestionsLock);
  gQuestions = std::move(pQuestions);
}

// Returns a copy in which gaps are filled with the default dialogs. The stored set keeps its gaps,
// and a caller can go on using its copy after another thread has set new questions.
TMainWindowOutputQuestions TMainWindowOutput::Questions() {
  TMainWindowOutputQuestions q;
  {
    std::lock_guard lock(gQuestionsLock);
    q = gQuestions;
  }
  // The callback given to the dialog returns true for whatever string it receives; ExportToFile
  // checks the type and an existing file itself once the dialog has closed.
  if (!q.ChooseFile)
    q.ChooseFile = [](TKivSaveDialogProperties& pProperties) {
      return TKIVCheckBoxSaveDialog::ShowCheckBoxDialog(nullptr, pProperties, nullptr,
                                                        [](const std::string&) { return true; });
    };
  if (!q.FileExists) q.FileExists = &TKivExportHelper::ShowAppendOverrideDialog;
  if (!q.ScanStillRunning) q.ScanStillRunning = &TKivExportHelper::ConfirmExportIfScanRunning;
  if (!q.QueryString) q.QueryString = &TInputQuery::QueryString;
  // The question takes five arguments and the dialog function six; the wrapper fixes the last one
  // to 1.
  if (!q.QueryInteger)
    q.QueryInteger = [](const std::string& pCaption, const std::string& pPrompt, int64_t& pValue, int64_t pMin, int64_t pMax) {
      return TInputQuery::QueryInteger(pCaption, pPrompt, pValue, pMin, pMax, 1);
    };
  if (!q.PrintDialog) q.PrintDialog = [] { return TPrinterUtils::PrintDialog().exec() == QDialog::Accepted; };
  // Prefers the page in the options window and falls back to a dialog of its own for the same
  // settings.
  if (!q.ShowOptionsPage)
    q.ShowOptionsPage = [](int pPage) {
      if (Ref<IOptionsUI> ui = ExportOptionsUI(); ui && ui->HasPage(static_cast<TOptDlgMenuPage>(pPage))) {
        ui->Show(static_cast<TOptDlgMenuPage>(pPage));
        return;
      }
      // Mail is tested first because it has its own dialog; other pages are looked up by their
      // medium. A number that belongs to neither opens nothing.
      TMediaType media;
      if (static_cast<TOptDlgMenuPage>(pPage) == TOptDlgMenuPage::odmpEmail)
        ShowMailSettingsDialog(ExportOptions().Get(), QApplication::activeWindow());
      else if (MediaOfOptionsPage(static_cast<TOptDlgMenuPage>(pPage), media))
        ShowMediaOptionsDialog(media, ExportOptions().Get(), QApplication::activeWindow());
    };
  return q;
}

bool TMainWindowOutput::CanExport(TMediaType pMedia) { return TKivExportHelper::CanExport(pMedia); }

// Tells Update whether the right pane has something to print. A visible history chart is enough by
// itself; otherwise the current node must have a value other than 0 in the chosen view mode, since
// a folder with the value 0 leaves nothing to draw.
bool TMainWindowOutput::ChartWithContent(TMainForm& pForm) {
  TElement node = pForm.CurrentNode();
  Ref<TGlobalOptions> options = ExportOptions();
  if (!node) return false;
  if (pForm.IsPresenterVisible(PresenterIDOfKey("HistoryChart"))) return true;
  return options && node->GetPlainValue(options->GetViewMode()) != 0;
}

std::vector<Ref<IInterface>> TMainWindowOutput::VisibleCharts(TMainForm& pForm) { return Presenters(pForm, IsChart, true, {}); }

// The order is that of the presenter manager's ids. Commands that work on one list take the first
// entry, so this order decides which list they get.
std::vector<Ref<IInterface>> TMainWindowOutput::VisibleLists(TMainForm& pForm) { return Presenters(pForm, IsList, true, {}); }

// Prints on the calling thread and returns when the export or the preview call has ended.
// pProperties chooses between preview and printer; pCustomize may be null.
void TMainWindowOutput::Print(TMainForm& pForm, const TElement& pElement, std::vector<Ref<IInterface>> pPresenters,
                              TPrintProperties pProperties, QAction* pCustomize) {
  if (!pElement) return;
  InstallReportIcons();
  // Stays set until the function returns, so the customise command leads to the printing page when
  // it is triggered while the preview is open.
  TTagScope tag(pCustomize, kPrintingPage);
  TExportSettings settings = TKivExportHelper::ConstructExportSettings(pElement, TMediaType::cmPrinter);
  UseTreeViewState(pForm, settings.RecursionLevel);
  // Replaces whatever presenters the constructed settings held; the caller's choice counts.
  settings.Presenter = std::move(pPresenters);
  Ref<IExportMaster> master;
  if (pProperties.Contains(TPrintProperty::ppShowPreview))
    master = Ref<IExportMaster>(Make<TPrintPreviewExport>(pProperties, pCustomize).Get());
  else
    master = Ref<IExportMaster>(Make<TPrinterExport>(pProperties).Get());
  // EAbort is caught ahead of the general handler, so a cancelled dialog ends without an error
  // message and still reaches the Dispose call below.
  try {
    master->PerformExport(settings);
  } catch (const EAbort&) {
    // The print dialog was cancelled.
  } catch (const std::exception& e) {
    // The exporter is released before the message opens, so it holds nothing while the user reads
    // it. The return that follows keeps Dispose from being called twice.
    master->Dispose();
    TDialog::ShowError(e);
    return;
  }
  master->Dispose();
}

// Does nothing without an element or when mail is not available. The report covers the first level
// of the element with the presenters given.
void TMainWindowOutput::Mail(TMainForm& pForm, const TElement& pElement, std::vector<Ref<IInterface>> pPresenters) {
  if (!pElement || !CanExport(TMediaType::cmMail)) return;
  InstallReportIcons();
  TExportSettings settings = TExportSettings::Create(Ref<IInterface>(pElement.Get()), FirstLevel(), std::move(pPresenters));
  QAction* customize = pForm.Action("CustomizeExportAction");
  // Stays empty when the window has no customise action; it is then passed on empty.
  std::function<void()> openSettings;
  if (customize)
    openSettings = [customize] {
      // The tag must be set before trigger(), which runs CustomizeExport before it returns: the
      // handler reads the page from the action's data. The scope clears it right afterwards, so a
      // later click on the command is not sent to the mail page.
      TTagScope tag(customize, kEmailPage);
      customize->trigger();
    };
  TEmailExport::MailReport(settings, nullptr, openSettings);
}

// ExportToFile calls this at the end of its queued procedures, so it can run away from the main
// thread.
void TMainWindowOutput::OpenSavedFile(const std::string& pFileName) {
  TKivExportHelper::OpenSavedFile(pFileName, Ref<TKIVVedoZaredGlobalOptions>(ExportOptions().Get()));
}

// Asks the user everything on the calling thread, then queues the writing. An empty pMedia stands
// for every report medium but not for those that hold a whole scan; empty pPresenters leave the
// choice to the medium's options. pPathsOnly writes a plain list of paths instead of a report.
void TMainWindowOutput::ExportToFile(TMainForm& pForm, const TElement& pElement, std::vector<Ref<IInterface>> pPresenters,
                                     TMediaTypes pMedia, QAction* pCustomize, bool pPathsOnly) {
  if (!pElement) return;
  InstallReportIcons();
  // Copied once, so one export asks all its questions through the same set even if another is
  // installed meanwhile.
  TMainWindowOutputQuestions questions = Questions();
  // Comes before the save dialog, so a user who wants to wait for the scan is not asked for a file
  // name first.
  if (!questions.ScanStillRunning(pElement)) return;
  Ref<TGlobalOptions> options = ExportOptions();
  TFileFilters offered;
  TFileFilter first = TFileFilter::ffUndefined;
  for (const TFormat& f : Formats()) {
    // With {cmCSV} only the filters of CSV pass. With an empty set a medium is skipped when it
    // holds a whole scan, so index files are offered only to callers that name their medium.
    if (pMedia.IsEmpty() ? HoldsWholeScan(f.Media) : !pMedia.Contains(f.Media)) continue;
    // A path list is a text file of full paths, one a line.
    if (pPathsOnly && f.Filter != TFileFilter::ffText) continue;
    if (!CanExport(f.Media)) continue;
    offered.Include(f.Filter);
    // The formats come in export order, so this keeps the earliest one offered as the fallback
    // selection.
    if (first == TFileFilter::ffUndefined) first = f.Filter;
  }
  // Happens when none of the wanted media can be exported; the command then ends without a dialog.
  if (offered.IsEmpty()) return;
  TFileFilter selected = first;
  // The type used last wins only if this command offers it: after a PDF export the general command
  // starts with PDF, while the CSV command stays with CSV.
  if (options && offered.Contains(options->GetLastReportType())) selected = options->GetLastReportType();
  TKivSaveDialogProperties properties = TKivSaveDialogProperties::Create(
      GetApplicationTitle() + " " + LoadResString(pPathsOnly ? "Path list" : "Export"), offered, selected);
  Ref<IHierarchicalObject> object = Query<IHierarchicalObject>(pElement);
  // The suggested name comes from the full path of the element; an element that is no hierarchical
  // object starts from an empty path.
  properties.FileName = TKivExportHelper::GetFileNameFromScanPath(object ? object->GetFormattedString(ExportVTColumn(TViewType::vt_FullPath)) : std::string());
  properties.CheckBoxCaption1 = LoadResString("O&pen file after saving");
  properties.CheckState1 = options && options->GetOpenSavedFiles();
  properties.ShowFileTypeExtensions = true;
  bool chosen = false;
  {
    // The dialog's customise button opens the page of the type chosen in it.
    TTagScope tag(pCustomize, 0);
    chosen = questions.ChooseFile(properties);
  }
  if (!chosen || properties.FileName.empty()) return;
  // Takes both the filter selected and the name typed into account, so the result may differ from
  // the selected filter and is checked against the offered types below.
  const TFileFilter filter = TKivExportHelper::ChosenFileType(properties.FileFilterSelected, properties.FileName, offered);
  TMediaType media;
  // MediaOfFileFilter also fills in media, which has a value only when this test lets the code go
  // on. The tests stand in this order so that a type not offered is refused before its medium is
  // looked up.
  if (!offered.Contains(filter) || !TKivExportHelper::MediaOfFileFilter(filter, media)) {
    TDialog::ShowError(Format("The file \"%s\" has no type that can be exported here.", {properties.FileName}),
                       TKivDialogType::dtError, {TKivDialogButton::dbClose}, TKivDialogResult::drClose);
    return;
  }
  // Stored only after the type was accepted, so a refused file name changes no settings. They stay
  // stored even if the user backs out at the question about an existing file.
  if (options) {
    options->SetOpenSavedFiles(properties.CheckState1);
    options->SetLastReportType(filter);
  }
  // The overload with an error code does not throw. A path that cannot be examined counts as not
  // existing, and a real problem shows up when the file is written.
  if (std::error_code error; std::filesystem::exists(properties.FileName, error)) {
    const TFileExistsUserSelection answer = questions.FileExists(properties.FileName);
    if (answer == TFileExistsUserSelection::Abort) return;
    // A scan file is always whole: it is replaced or kept, and the user is told which.
    if (filter == NcduScanFormat().SaveFilter && answer != TFileExistsUserSelection::Overwrite) {
      TDialog::ShowError(Format("The file \"%s\" was left as it was: a scan file of ncdu holds one whole scan and "
                                "takes no second one. Choose \"Replace\" or another file name to save the scan.",
                                {properties.FileName}),
                         TKivDialogType::dtWarning, {TKivDialogButton::dbClose}, TKivDialogResult::drClose);
      return;
    }
    // Written for both answers, so replacing a file also clears an append setting left by an
    // earlier export. A new file leaves the setting as it was.
    if (options) options->MediaSettings(media)->SetAppendtoFiles(answer == TFileExistsUserSelection::Append);
  }
  if (filter == NcduScanFormat().SaveFilter) {
    // The scan file of ncdu and gdu holds the whole tree, whatever the tree view shows.
    const std::string file = properties.FileName;
    // The element is captured by reference count and the name by value, so both outlast this
    // function. Nothing of the form is captured, and the window may close while the file is
    // written.
    TAsyncProcedure::CreateAndQueue(
        [pElement, file] {
          // The failure is caught here and its message sent to the main thread, because dialogs
          // may not be shown from a worker. The text is escaped since it holds a file name and an
          // error text that could be read as markup.
          try {
            TNcduJsonWriter::WriteToFile(pElement, file);
          } catch (const std::exception& e) {
            const std::string message = "An error occurred while exporting to file: " + file + "\r\n" + e.what();
            TMainThreadQueue::Queue([message] {
              TDialog::ShowError(TDialog::EscapeText(message), TKivDialogType::dtError, {TKivDialogButton::dbClose},
                                 TKivDialogResult::drClose);
            });
            // Skips the opening of a file that was not written completely.
            return;
          }
          OpenSavedFile(file);
        },
        nullptr);
    return;
  }
  if (pPathsOnly) {
    // Every row of the list, whatever the tree shows expanded.
    TExportSettings settings = TExportSettings::Create(Ref<IInterface>(pElement.Get()), AllLevels(), std::move(pPresenters));
    const std::string file = properties.FileName;
    // The file is opened only when the export reports that it was written; a failed one ends here
    // without a further step.
    TKivExportHelper::PerformPathListExportAsync(file, TMediaType::cmText, settings, [file](bool pWritten) {
      if (pWritten) OpenSavedFile(file);
    });
    return;
  }
  TExportSettings settings = TKivExportHelper::ConstructExportSettings(pElement, media);
  // Done before the settings are captured below: the tree is looked up here on the calling thread,
  // and the worker uses only the reference stored in the level.
  UseTreeViewState(pForm, settings.RecursionLevel);
  // A report names its presenters in the medium's settings; a scan file has none.
  if (pPresenters.empty() && !HoldsWholeScan(media)) pPresenters = MediumPresenters(pForm, media);
  settings.Presenter = std::move(pPresenters);
  const std::string file = properties.FileName;
  // The worker gets its own copy of the settings, so later changes by the caller do not reach a
  // running export. A result of false leaves the file unopened.
  TAsyncProcedure::CreateAndQueue(
      [pElement, file, media, settings] {
        if (TKivExportHelper::PerformExport(pElement, file, media, settings)) OpenSavedFile(file);
      },
      nullptr);
}

namespace {

// The page setup until the options dialog offers its own.
class TPrinterPageSetup : public TInterfacedObject, public virtual IPrintSetupPage {
public:
  void ShowPrintSetupPage() override {
    Ref<TGlobalOptions> options = ExportOptions();
    // A null settings pointer is passed on when there are no options, and the PageSetup question
    // may be empty.
    ShowPrinterPageSetup(options ? options->MediaSettings(TMediaType::cmPrinter) : nullptr, TMainWindowOutput::Questions().PageSetup);
  }
};

} // namespace

void TMainWindowOutput::PageSetup() {
  Ref<IOptionsUIProvider> provider;
  Ref<IPrintSetupPage> page;
  // The registered options provider is used when it offers a print setup page as well; otherwise
  // the simple page setup above takes its place.
  if (TKivGlobalContainer::TryResolve<IOptionsUIProvider>(provider)) page = Query<IPrintSetupPage>(provider);
  if (!page) page = Ref<IPrintSetupPage>(Make<TPrinterPageSetup>().Get());
  page->ShowPrintSetupPage();
}

// ---- The commands -----------------------------------------------------------------------------

namespace {

// Finds the options page in two steps: a page named by the action's tag wins, otherwise the type
// of the last report decides. If the last export was CSV and no dialog has set a tag, the CSV page
// opens.
void TExportCommands::CustomizeExport(QAction* pAction) {
  // An action that was never tagged holds an invalid value, which toInt() turns into 0, so it
  // takes the same path as a cleared tag.
  int page = pAction->data().toInt();
  if (page <= 0) {
    Ref<TGlobalOptions> options = ExportOptions();
    // Without options the text page opens.
    const TFileFilter type = options ? options->GetLastReportType() : TFileFilter::ffText;
    switch (type) {
    case TFileFilter::ffPdf: page = static_cast<int>(TOptDlgMenuPage::odmpPdf); break;
    case TFileFilter::ffExcelSave: page = static_cast<int>(TOptDlgMenuPage::odmpExcel); break;
    case TFileFilter::ffHtml: page = static_cast<int>(TOptDlgMenuPage::odmpHtml); break;
    case TFileFilter::ffCsv: page = static_cast<int>(TOptDlgMenuPage::odmpCsv); break;
    case TFileFilter::ffSQLite: page = static_cast<int>(TOptDlgMenuPage::odmpSQlite); break;
    case TFileFilter::ffXml:
    case TFileFilter::ffxmlZippedSave: page = static_cast<int>(TOptDlgMenuPage::odmpXml); break;
    // Types without a case of their own share the text page.
    default: page = static_cast<int>(TOptDlgMenuPage::odmpText); break;
    }
  }
  TMainWindowOutput::Questions().ShowOptionsPage(page);
}

// Asks for the printer once and then prints the scans one after another on the calling thread.
// Each Print call gets empty properties, so no further print dialog or preview is asked for.
void TExportCommands::PrintReportForAll() {
  if (!TMainWindowOutput::Questions().PrintDialog()) return;
  fForm.SetStatusText("Printing ...");
  // Kept in a local so that the reference lives until the function returns.
  Ref<IKivWaitCursor> cursor = TKivWaitCursor::CreateAndApply(crHourGlass);
  Ref<TGlobalOptions> options = ExportOptions();
  TPresenterIDs ids;
  if (options) ids = options->GetMedia()->GetItem(TMediaType::cmPrinter)->GetPresenterIDs();
  // When the printer options name no presenters, all of the manager's presenters are printed. This
  // differs from MediumPresenters, which falls back to the tree; here the tree comes in only if
  // the sorted list is still empty.
  if (ids.empty() && fForm.PresenterManager()) ids = fForm.PresenterManager()->GetPresenterIDs();
  std::vector<Ref<IInterface>> presenters = SortedPresenters(fForm, ids);
  if (presenters.empty()) presenters.push_back(TreePresenter(fForm));
  // Every scan is its own report of one print run; the group of all scans is none.
  for (Ref<IEnumerator<Ref<IHierarchicalRoot>>> e = fForm.Roots()->GetEnumerator(); e && e->MoveNext();) {
    Ref<IHierarchicalRoot> root = e->GetCurrent();
    if (!root || root->GetState().Contains(TRootState::rsVirtualRoot)) continue;
    // Print takes its presenters by value, so each scan gets a fresh copy. Moving the list into
    // the call would leave the second scan with nothing to print.
    if (TElement top = root->GetHierarchicalObject()) TMainWindowOutput::Print(fForm, top, presenters, {}, nullptr);
  }
  fForm.SetStatusText("");
}

// Registers the actions in an order that matters at both ends: the customise action comes first
// because the code below looks it up by name, and the updater comes last because Update needs the
// actions to exist.
void TExportCommands::Add() {
  QAction* customize = fForm.Action("CustomizeExportAction");
  // The window may already have this action. It then keeps its own handler, and only its
  // visibility and text are changed.
  if (!customize) {
    // Registered with an empty handler because the real one needs the pointer that AddCommand
    // returns; it is connected right after.
    customize = fForm.AddCommand("CustomizeExportAction", "Custo&mize Export",
                                 "Choose what the reports hold and how they look.", {}, [] {});
    QObject::connect(customize, &QAction::triggered, &fForm, [this, customize] { CustomizeExport(customize); });
  }
  customize->setVisible(true);
  customize->setText(QString::fromUtf8("\u2699 Custo&mize Export"));

  // ---- Reports of the selected branch
  struct TReport {
    const char* Name;
    const char* Caption;
    const char* Key;
    // Empty for the general command, which offers every report format; one medium for the others.
    TMediaTypes Media;
  };
  const TReport reports[] = {
      {"ExportSaveAsAction", "&Export", "", {}},
      {"ExportSaveAsTextAction", "Plain &text", "Ctrl+Shift+T", {TMediaType::cmText}},
      {"ExportSaveAsCsvAction", "&CSV file", "", {TMediaType::cmCSV}},
      {"ExportSaveAsHtmlAction", "&HTML file", "Ctrl+H", {TMediaType::cmHTML}},
      {"ExportExcelAction", "&Excel file", "Ctrl+E", {TMediaType::cmExcel}},
      {"ExportSavePdfAction", "&PDF File", "", {TMediaType::cmPDF}},
  };
  for (const TReport& r : reports) {
    // A copy for the handler to capture: the table is local to Add and gone by the time the action
    // is triggered.
    TMediaTypes media = r.Media;
    QAction* action = fForm.AddCommand(r.Name, r.Caption, "Export a report of the selected folder to a file.",
                                       QKeySequence(r.Key), [this, media] {
                                         // The empty presenter list makes ExportToFile take the
                                         // presenters from the options of the medium that the user
                                         // ends up choosing.
                                         TMainWindowOutput::ExportToFile(fForm, fForm.CurrentNode(), {}, media,
                                                                         fForm.Action("CustomizeExportAction"));
                                       });
    // One available medium is enough. The Excel command disappears when Excel cannot be exported,
    // while the general one stays as long as any report format works.
    bool available = false;
    for (const TFormat& f : Formats())
      if (!HoldsWholeScan(f.Media) && (media.IsEmpty() || media.Contains(f.Media)))
        available = available || TMainWindowOutput::CanExport(f.Media);
    action->setVisible(available);
    fReportActions.push_back(action);
  }
  fSaveIndex = fForm.AddCommand("SaveXMLAction", "&Save scan to index file",
                                "Save the scan to an index file (XML, zipped XML or SQLite).", QKeySequence("Ctrl+S"), [this] {
                                  // Starts from the top of the scan, not from the selected folder,
                                  // so the index file covers the whole scan.
                                  Ref<IHierarchicalRoot> root = fForm.CurrentRoot();
                                  if (root)
                                    TMainWindowOutput::ExportToFile(fForm, root->GetHierarchicalObject(), {},
                                                                    {TMediaType::cmXML, TMediaType::cmSQLite},
                                                                    fForm.Action("CustomizeExportAction"));
                                });
  fSaveIndex->setVisible(TMainWindowOutput::CanExport(TMediaType::cmXML) || TMainWindowOutput::CanExport(TMediaType::cmSQLite));

  // ---- Lists of the cards
  fListActions.push_back(fForm.AddCommand("SaveListDefaultAction", "&Export",
                                          "Export the list (only its selected rows when several are selected).", {},
                                          [this] { ExportCurrentList(TFileFilter::ffUndefined); }));
  struct TListExport {
    const char* Name;
    const char* Caption;
    TFileFilter Filter;
  };
  for (const TListExport& l : {TListExport{"SaveListTextAction", "Plain text", TFileFilter::ffText},
                               TListExport{"SaveListCsvAction", "CSV file", TFileFilter::ffCsv},
                               TListExport{"SaveListHtmlAction", "&HTML file", TFileFilter::ffHtml},
                               TListExport{"SaveListExcelAction", "Excel file", TFileFilter::ffExcelSave},
                               TListExport{"SaveListPdfAction", "&PDF File", TFileFilter::ffPdf}}) {
    // Captured by value, since the table entry is a temporary that ends with the loop.
    TFileFilter filter = l.Filter;
    QAction* action = fForm.AddCommand(l.Name, l.Caption, "Export the list to a file.", {},
                                       [this, filter] { ExportCurrentList(filter); });
    TMediaType media;
    // The lookup has to come first because it fills in media for CanExport. A filter without a
    // medium hides the command.
    action->setVisible(TKivExportHelper::MediaOfFileFilter(filter, media) && TMainWindowOutput::CanExport(media));
    fListActions.push_back(action);
  }
  // The flag asks for paths only: the dialog offers just the text type and the rows come from all
  // levels.
  fListActions.push_back(fForm.AddCommand("SaveListPathListAction", "Save list as &path list (*.txt)",
                                          "Save the full paths of the list's rows to a text file, one a line.", {},
                                          [this] { ExportCurrentList(TFileFilter::ffText, true); }));

  // ---- Clipboard
  fForm.AddCommand("ExportClipboardAction", "Copy to clipboar&d", "Copy the report of the scan to the clipboard.",
                   QKeySequence("Ctrl+Shift+C"), [this] {
                     // Uses the top of the current scan, while the branch command below uses the
                     // selected node.
                     Ref<IHierarchicalRoot> root = fForm.CurrentRoot();
                     if (!root) return;
                     CopyBranch(root->GetHierarchicalObject());
                   });
  fForm.AddCommand("CopyBranchDataAction", "Copy &branch data to clipboard",
                   "Copy the report of the selected folder to the clipboard.", {},
                   [this] { CopyBranch(fForm.CurrentNode()); });
  fForm.AddCommand("CopyListOfFilesAction", "Copy &list of files",
                   "Copy the list of all files below the selected folder to the clipboard.", {}, [this] {
                     TElement node = fForm.CurrentNode();
                     Ref<IHierarchicalObject> object = Query<IHierarchicalObject>(node);
                     if (!node || !fForm.CurrentRoot()) return;
                     const std::string path = object ? object->GetFormattedString(ExportVTColumn(TViewType::vt_FullPath)) : std::string();
                     fForm.SetStatusText(Format("Copying file list for \"%s\" to the clipboard. This may take a while ...", {path}));
                     // The status clears once the list is on the clipboard.
                     auto done = std::make_shared<QMetaObject::Connection>();
                     // The form is also the context of the connection, so Qt drops the connection
                     // when the form goes and the handler cannot run with a dead pointer.
                     TMainForm* form = &fForm;
                     *done = QObject::connect(QApplication::clipboard(), &QClipboard::dataChanged, &fForm, [form, done] {
                       form->SetStatusText("");
                       QObject::disconnect(*done);
                     });
                     // Must come after the connection is made, or the clipboard change would be
                     // missed and the status text would stay.
                     TClipboardTextExport::Execute(TreeSettings(fForm, node, AllLevels()), IsFile);
                   });
  fForm.AddCommand("ExtensionsCopyFileListAction", "&Copy list of files of this extension",
                   "Copy the list of the files of the selected extensions below the selected folder to the clipboard.", {},
                   [this] {
                     TElement node = fForm.CurrentNode();
                     auto extractable = Query<ISearchExpressionExtractable>(ListPresenter(TVMPExtensionsListPresenter::ExtensionsListID));
                     if (!node || !fForm.CurrentRoot() || !extractable || !extractable->HasSelection()) return;
                     Ref<IExpression> expression = extractable->CreateSearchExpression();
                     if (!expression) return;
                     // The filter holds its own reference to the expression, which keeps it alive
                     // for the whole export. A row passes only on a definite match; an empty
                     // result counts as none.
                     CopyFilesOf(node, [expression](const Ref<IMetaDataFormatter>& pRow) {
                       Ref<IMatchResult> match = expression->Matches(*pRow);
                       return match && match->Value() == TMatchResultValue::Match;
                     });
                   });
  fForm.AddCommand("UsersCopyListOfFilesAction", "Copy list of &files of this user",
                   "Copy the list of the files of the selected user below the selected folder to the clipboard.", {},
                   [this] {
                     TElement node = fForm.CurrentNode();
                     auto* users = dynamic_cast<TKivBaseListPresenter<TElement>*>(ListPresenter(TVMPUsersListPresenter::UsersListID).Get());
                     TVirtualStringTreeEx* view = users ? users->GetView() : nullptr;
                     if (!node || !fForm.CurrentRoot() || !view || view->SelectedCount() == 0) return;
                     // Taking front() is allowed because an empty selection has returned just
                     // above. Only the first selected user counts, and Update enables the command
                     // for exactly one.
                     Ref<IMetaDataFormatter> row = view->GetNodeRef<IMetaDataFormatter>(view->GetSelectedNodes(false).front());
                     const std::string user = row ? row->GetFormattedString(ExportVTColumn(TViewType::vt_Name)) : std::string();
                     const TShellColumnId owner = ExportVTColumn(TViewType::vt_Owner);
                     CopyFilesOf(node, [user, owner](const Ref<IMetaDataFormatter>& pRow) {
                       // An empty user name lets every file pass; otherwise the owner column must
                       // equal the name in the list.
                       return user.empty() || SameText(pRow->GetFormattedString(owner), user);
                     });
                   });
  // Ctrl+Shift+C stays with the report copy: one key sequence on two actions of a window reaches neither.
  fForm.AddCommand("CmdListToClipboard", "Copy to &Clipboard", "Copy the list to the clipboard.", {},
                   [this] {
                     std::vector<Ref<IInterface>> lists = TMainWindowOutput::VisibleLists(fForm);
                     TElement node = fForm.CurrentNode();
                     if (lists.empty() || !node) return;
                     // Takes depth and layout from the text medium's settings, then replaces the
                     // presenters with the first visible list.
                     TExportSettings settings = TKivExportHelper::ConstructExportSettings(node, TMediaType::cmText);
                     UseTreeViewState(fForm, settings.RecursionLevel);
                     settings.Presenter = {lists.front()};
                     TClipboardTextExport::Execute(settings);
                   });

  // Acts on the view that has the focus; anything else has no rows to copy.
  auto* copyPath = new TKivPresenterAction(&fForm);
  copyPath->setObjectName("CopyPathAction");
  copyPath->setText("Copy &path to clipboard");
  copyPath->setToolTip("Copy the full paths of the selected items to the clipboard.");
  copyPath->setStatusTip(copyPath->toolTip());
  // Names the presenter with the focus as the target. The check in OnUpdate and the copy in
  // OnExecute both ask that target for IFolderSelectable, so the action is enabled only where
  // copying can work.
  copyPath->OnGetViewType = [this](QObject*, TPresenterID& pID) { pID = fForm.FocusedPresenterID(false); };
  copyPath->OnExecute = [this](TKivPresenterAction& pSender) { CopyPaths(pSender); };
  copyPath->OnUpdate = [](TKivPresenterAction& pSender) {
    pSender.setEnabled(pSender.SupportsPresenterInterface<IFolderSelectable>().Get() != nullptr);
  };
  fForm.AddCommand(copyPath);

  // ---- Mail
  const bool mail = TMainWindowOutput::CanExport(TMediaType::cmMail);
  QAction* email = fForm.AddCommand("ExportEmailAction", "Send b&y email", "Send a report of the selected folder by e-mail.", {},
                                    [this] {
                                      TElement node = fForm.CurrentNode();
                                      if (node)
                                        TMainWindowOutput::Mail(fForm, node,
                                                                Presenters(fForm, [](const Ref<IInterface>&) { return true; }, true, {}));
                                    });
  email->setVisible(mail);
  // Four names for one behaviour: what is sent depends on the lists visible at the time, not on
  // which of these actions was triggered.
  for (const char* name : {"DetailsListEmailAction", "ExtensionsStatisticsEmailAction", "UserStatisticsEmailAction", "Top100EmailAction"}) {
    QAction* action = fForm.AddCommand(name, "E&mail", "Send the list by e-mail.", {}, [this] { EmailCurrentList(); });
    action->setVisible(mail);
    fListActions.push_back(action);
  }

  // ---- Titles
  fForm.AddCommand("SetTitleAction", "Set t&itle", "Give the selected scan a title of its own.", {}, [this] {
    Ref<IHierarchicalRoot> root = fForm.CurrentRoot();
    Ref<IHierarchicalObject> top = root ? Query<IHierarchicalObject>(root->GetHierarchicalObject()) : nullptr;
    Ref<IRenamable> renamable = Query<IRenamable>(root);
    if (!top || !renamable) return;
    // Serves as both the suggestion in the dialog and the place where the answer is written. A
    // cancelled dialog returns before the rename.
    std::string title = top->GetFormattedString(ExportVTColumn(TViewType::vt_Title));
    if (!TMainWindowOutput::Questions().QueryString("Enter Title", "Please enter a new title for this scan:", title)) return;
    renamable->Rename(title);
    // The views are updated in full so that they show the new title.
    if (Ref<IPresenterManager<TElement>> manager = fForm.PresenterManager()) manager->Update(TUpdateLevel::ualFull);
  });
  fForm.AddCommand("SetExportTitleAction", "Set export &title", "Set the title printed above the reports.", {}, [] {
    Ref<TGlobalOptions> options = ExportOptions();
    if (!options) return;
    std::string title = options->GetExportTitle();
    if (TMainWindowOutput::Questions().QueryString("Enter Title", "Please enter a title to include with the header of an export:",
                                                   title))
      options->SetExportTitle(title);
  });

  // ---- Printing
  const bool printer = TMainWindowOutput::CanExport(TMediaType::cmPrinter);
  struct TPrint {
    const char* Name;
    const char* Caption;
    const char* Key;
    TPrintProperties Properties;
  };
  // The three differ only in their properties: the menu command shows the print dialog, the
  // toolbar one prints without asking, and the third opens the preview.
  for (const TPrint& p : {TPrint{"PrintAction", "&Print report", "Ctrl+P", {TPrintProperty::ppShowPrintDialog}},
                          TPrint{"PrintActionToolbar", "&Print report", "", {}},
                          TPrint{"PrintPreviewAction", "&Print with preview", "", {TPrintProperty::ppShowPreview}}}) {
    // Copied for the handler, because the entries of this list end with the loop.
    TPrintProperties properties = p.Properties;
    QAction* action = fForm.AddCommand(p.Name, p.Caption, "Print a report of the selected folder.", QKeySequence(p.Key),
                                       [this, properties] { PrintReport(properties); });
    action->setVisible(printer);
    fNodeActions.push_back(action);
  }
  fForm.AddCommand("PrintReportForAllAction", "Print report for &all", "Print a report of every scan.", {},
                   [this] { PrintReportForAll(); })
      ->setVisible(printer);
  fForm.AddCommand("CmdRightPanePrint", "&Print right pane", "Print the list or chart shown.", {}, [this] {
        // Lists come first and charts after them; with neither visible, PrintPresenters does
        // nothing.
        std::vector<Ref<IInterface>> presenters = TMainWindowOutput::VisibleLists(fForm);
        for (auto& chart : TMainWindowOutput::VisibleCharts(fForm)) presenters.push_back(chart);
        PrintPresenters(presenters, {TPrintProperty::ppShowPrintDialog});
      })->setVisible(printer);
  fForm.AddCommand("PrintCurrentListAction", "&Print list", "Print the list shown.", {}, [this] {
        PrintPresenters(TMainWindowOutput::VisibleLists(fForm), {TPrintProperty::ppShowPrintDialog});
      })->setVisible(printer);
  fForm.AddCommand("PrintCustomizeAction", "Customize report", "Choose what printed reports hold.", {}, [] {
        TMainWindowOutput::Questions().ShowOptionsPage(kPrintingPage);
      })->setVisible(printer);
  fForm.AddCommand("PageSetupAction", "Pa&ge setup", "Choose the paper, its orientation and the margins of printed reports.",
                   {}, [] { TMainWindowOutput::PageSetup(); })
      ->setVisible(printer);
  fForm.AddCommand("PrintSetupAction", "P&rint setup", "Choose the printer and its settings.", {}, [this] {
        ExecuteFilePrintSetup(&fForm);
      })->setVisible(printer);

  AddDriveListCommands(fForm);
  // The last step, since Update fetches actions by name and uses the results without a null check.
  fForm.AddActionUpdater([this] { Update(); });
}

// Sets the state of the commands from the current scan, node, focus and card. Every name looked up
// here must have been registered by Add: a renamed action would give a null pointer that is used
// at once.
void TExportCommands::Update() {
  Ref<IHierarchicalRoot> root = fForm.CurrentRoot();
  TElement node = fForm.CurrentNode();
  const bool restricted = Restricted();
  const bool reports = !restricted && root;
  for (QAction* action : fReportActions) action->setEnabled(reports);
  // The group of all scans cannot be saved as one index file. The test of reports stands first
  // because it also makes sure that root is not null.
  fSaveIndex->setEnabled(reports && !root->GetState().Contains(TRootState::rsVirtualRoot));
  fForm.Action("ExportClipboardAction")->setEnabled(reports);
  fForm.Action("CopyBranchDataAction")->setEnabled(node.Get() != nullptr);
  // The static cast holds only because Add registers a TKivPresenterAction under this name. The
  // call lets the action find the focused presenter again and set its own state.
  static_cast<TKivPresenterAction*>(fForm.Action("CopyPathAction"))->UpdateTarget();
  fForm.Action("CopyListOfFilesAction")
      ->setEnabled(!restricted && node && root);
  fForm.Action("ExportEmailAction")->setEnabled(!restricted && node);
  auto extractable = Query<ISearchExpressionExtractable>(ListPresenter(TVMPExtensionsListPresenter::ExtensionsListID));
  fForm.Action("ExtensionsCopyFileListAction")->setEnabled(extractable && extractable->HasSelection());
  auto* users = dynamic_cast<TKivBaseListPresenter<TElement>*>(ListPresenter(TVMPUsersListPresenter::UsersListID).Get());
  // Exactly one user must be selected, because the command reads only the first selected row.
  fForm.Action("UsersCopyListOfFilesAction")->setEnabled(users && users->GetView() && users->GetView()->SelectedCount() == 1);
  fForm.Action("CustomizeExportAction")->setEnabled(!restricted);
  fForm.Action("SetTitleAction")->setEnabled(node.Get() != nullptr);
  for (QAction* action : fNodeActions) action->setEnabled(node.Get() != nullptr);
  // With a single scan the ordinary print command does the same job.
  fForm.Action("PrintReportForAllAction")->setEnabled(RootCount() > 1);
  // A list card with rows: its export and mail commands.
  const bool list = CurrentList() && CurrentListHasRows();
  for (QAction* action : fListActions) action->setEnabled(list);
  // Runs only while a list card is in front; on other cards the text keeps the last caption, and
  // the action is disabled there anyway.
  if (CurrentList())
    fForm.Action("SaveListDefaultAction")->setText(QString::fromStdString(Format("Export %s", {CurrentListCaption()})));
  // True when the right pane has content apart from the lists of the cards: a chart with something
  // to draw or the visible list of top files. The two commands below also accept a card list that
  // has rows.
  const bool rightPane = root && (ChartWithContent() || fForm.IsPresenterVisible(PresenterIDOfKey("TopFilesList")));
  fForm.Action("CmdListToClipboard")->setEnabled(rightPane || (root && list));
  fForm.Action("CmdRightPanePrint")->setEnabled(rightPane || (root && list));
}
} // namespace

// Called with the window that is to get the commands. The three callbacks belong to the export
// helper and not to the window, so a further call replaces them with equal ones; they capture
// nothing of the form.
void AddExportCommands(TMainForm& pForm) {
  // Exports run on workers; their failures and retry questions reach the user on the main thread.
  TKivExportHelper::SetErrorReport([](const std::string& pMessage) {
    TMainThreadQueue::Queue([pMessage] {
      TDialog::ShowError(TDialog::EscapeText(pMessage), TKivDialogType::dtError, {TKivDialogButton::dbClose},
                         TKivDialogResult::drClose);
    });
  });
  TKivExportHelper::SetWarningReport([](const std::string& pMessage) {
    TMainThreadQueue::Queue([pMessage] {
      TDialog::Show(TDialog::EscapeText(pMessage), TKivDialogType::dtWarning, {TKivDialogButton::dbOk},
                    TKivDialogResult::drOk);
    });
  });
  // From an export's worker too: the question is shown by the main thread's own loop while the
  // worker waits, never inside a call the worker waits for.
  TKivExportHelper::SetRetryQuestion([](const std::string& pMessage) {
    // True only when the user chose to retry; closing the message gives false.
    return TDialog::ShowError(TDialog::EscapeText(pMessage), TKivDialogType::dtError,
                              {TKivDialogButton::dbRetry, TKivDialogButton::dbClose},
                              TKivDialogResult::drRetry) == TKivDialogResult::drRetry;
  });
  auto* commands = new TExportCommands(pForm);
  // The object is no QObject and has no parent, so its deletion hangs on the signal the form sends
  // while it is being destroyed. The form's own part is gone by then, so the destructor of
  // TExportCommands must not use fForm.
  QObject::connect(&pForm, &QObject::destroyed, [commands] { delete commands; });
  commands->Add();
}

} // namespace kiv
