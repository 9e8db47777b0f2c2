/*
 * Adds the commands for loading, comparing and snapshotting scans, for the history and for the
 * drive list to the main window, and keeps their state current. AddScanCommands creates one
 * TScanCommands per window and deletes it when the window is destroyed; its Add method registers
 * the actions and builds the drive list. The window's action updater then calls Update, which
 * enables actions and shows or hides the change columns as the current root changes. Files are
 * read and snapshot providers asked in the background; those results are used only after a check
 * that the window still exists. A comparison that starts switches the size changes on in the
 * options first and in the lists after that. The drive list is filled from the options, so
 * handlers that add or remove entries change the options and apply them again.
 */
#include "app/main/window/Vastmere.UI.Main.ScanCommands.h"
#include "model/Kiv.ViewTypes.Columns.Interfaces.h"

#include "ui/controls/Kiv.Clipboard.h"
#include "lib/core/Kiv.Debug.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/io/Kiv.IO.MountTable.h"
#include "lib/core/Kiv.MainThread.h"
#include "scan/enumerators/shadowcopy/Kiv.NTFS.ShadowCopy.WorkItem.h"
#include "lib/core/Kiv.Resources.h"
#include "ui/controls/Kiv.UI.ToggleControlAction.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.Notification.h"
#include "presenters/views/Kiv.Presenter.Details.h"
#include "presenters/views/Kiv.RaziRovorAzidodovir.Presenter.DirectoryTree.VirtualTree.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "model/Kiv.Presenter.Interfaces.h"
#include "columns/Kiv.RaziRovorAzidodovir.Presenter.Columns.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "shell/controls/Kiv.Shell.BrowseForFolder.h"
#include "app/main/scantarget/Kiv.UI.ScanTargetBrowser.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "ui/controls/Kiv.UI.Dialogs.Input.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "shell/controls/Kiv.Shell.DriveList.h"
#include "shell/namespace/KivSelectionList.h"
#include "history/Vastmere.History.Document.h"
#include "model/Vastmere.Interfaces.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.ShadowCopy.Form.h"
#include "app/main/window/Vastmere.UI.Main.UILevel.h"
#include "app/main/window/Vastmere.UI.Main.h"
#include "history/Vastmere.XML.Compare.h"
#include "history/Vastmere.Ncdu.Json.h"
#include "history/Vastmere.XML.Parser.h"

#include <QAction>
#include <optional>
#include <QApplication>
#include <QComboBox>
#include <QDesktopServices>
#include <QInputDialog>
#include <QMenu>
#include <QPointer>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

namespace kiv {

namespace {

namespace fs = std::filesystem;
using TElement = Ref<IHierarchicalElement>;
using C = TVisibleChangeAfterCompare;

// Builds the last entry of the recent menu and is searched for in ScanRecent to recognise it, so
// both follow a change made here.
constexpr const char* kClearList = "Clear list";

// One set for the whole process, shared by all windows. An empty member means the real dialog is
// used.
TScanCommandPrompts& ScanPrompts() {
  static TScanCommandPrompts prompts;
  return prompts;
}

Ref<TGlobalOptions> ScanOptions() { return TGlobalOptions::Instance(); }

// Null when no history document is registered; callers then disable their command or do nothing.
Ref<IHistoryDocument> HistoryDocument() {
  Ref<IHistoryDocument> document;
  if (!TKivGlobalContainer::TryResolve<IHistoryDocument>(document)) return nullptr;
  return document;
}

std::string ScanQuoted(const std::string& pText) { return "\"" + TDialog::EscapeText(pText) + "\""; }

// Removes quotes at any position, not just the outer pair, so a chosen name wrapped in quotes
// becomes a plain path.
std::string WithoutQuotes(std::string pText) {
  std::erase(pText, '"');
  return pText;
}

// "/data/scan.xml" gives "/data"; a bare file name gives an empty string.
std::string FolderOf(const std::string& pFile) { return fs::path(pFile).parent_path().string(); }

// Compares text after dropping trailing slashes: "/srv/data/" equals "/srv/data", and "/" stays as
// it is. Links are not resolved, so two routes to one folder count as different. An empty left
// path is never the same as anything.
bool SameFolder(const std::string& pLeft, const std::string& pRight) {
  auto bare = [](std::string pPath) {
    while (pPath.size() > 1 && pPath.back() == '/') pPath.pop_back();
    return pPath;
  };
  return !pLeft.empty() && bare(pLeft) == bare(pRight);
}

// A local folder is a root path with its delimiter; anything else keeps its form.
std::string TargetPath(std::string pPath) {
  // With the error code, is_directory does not throw for a path that is missing or cannot be read;
  // such a path is returned without a slash. "/srv/data" becomes "/srv/data/" if it is a folder.
  std::error_code error;
  if (!pPath.empty() && pPath.front() == '/' && pPath.back() != '/' && fs::is_directory(pPath, error)) pPath += '/';
  return pPath;
}

// True means pFiles holds at least one name, so callers may use front() without a test. An
// installed prompt replaces the dialog completely.
bool OpenFiles(TMainForm& pForm, const TOpenFileRequest& pRequest, std::vector<std::string>& pFiles) {
  pFiles.clear();
  if (ScanPrompts().OpenFiles) return ScanPrompts().OpenFiles(pRequest, pFiles) && !pFiles.empty();
  TKIVCheckBoxOpenDialog dialog(&pForm);
  dialog.Title = pRequest.Title;
  dialog.SetFileFilters(pRequest.Filters);
  dialog.SetFileType(pRequest.Selected);
  dialog.DefaultFolder = pRequest.DefaultFolder;
  dialog.Options.Include(TFileDialogOption::fdoFileMustExist);
  if (pRequest.MultiSelect) dialog.Options.Include(TFileDialogOption::fdoAllowMultiSelect);
  if (!dialog.Execute()) return false;
  pFiles = dialog.Files;
  // Some answers come in the single name and not in the list; both forms are brought into pFiles.
  if (pFiles.empty() && !dialog.FileName.empty()) pFiles.push_back(dialog.FileName);
  return !pFiles.empty();
}

TOpenFileRequest OpenRequest(TFileFilters pFilters, TFileFilter pSelected, std::string pFolder, bool pMultiSelect) {
  TOpenFileRequest request;
  request.Title = "Open File";
  request.Filters = pFilters;
  request.Selected = pSelected;
  request.DefaultFolder = std::move(pFolder);
  request.MultiSelect = pMultiSelect;
  return request;
}

// The open dialog of the saved scans: XML, plain or zipped, SQLite, and the scan files of ncdu and gdu.
bool OpenScanFile(TMainForm& pForm, std::vector<std::string>& pFiles, bool pMultiSelect) {
  Ref<TGlobalOptions> options = ScanOptions();
  return OpenFiles(pForm,
                   OpenRequest({TFileFilter::ffAllFiles, TFileFilter::ffXmlZippedOpen, TFileFilter::ffSQLite,
                                TFileFilter::ffNcduScan},
                               TFileFilter::ffXmlZippedOpen, options ? options->GetDefaultPathForXMLReport() : "",
                               pMultiSelect),
                   pFiles);
}

bool IsSQLiteFile(const std::string& pFile) { return TFileFilterUtils::GetFileType(pFile) == TFileFilter::ffSQLite; }

// The tree lists a new root once its first reports arrive; until then the root is asked for again.
// A scan read from a file is shown once it is read to its end, so that it opens on its folders.
void ShowRootWhenListed(TMainForm& pForm, const Ref<IHierarchicalRoot>& pRoot, bool pWhenRead = false,
                        int pAttempts = 300) {
  if (!pRoot) return;
  QPointer<TMainForm> form(&pForm);
  TDirectoryTreePresenterVirtualTree* tree = pForm.DirectoryTreePresenter();
  TElement top = pRoot->GetHierarchicalObject();
  TRootStates state = pRoot->GetState();
  // Without pWhenRead a listed root is shown at once, even while it is scanning. With it, the root
  // must have left both the initializing and the scanning state.
  const bool read = !pWhenRead || (!state.Contains(TRootState::rsInitializing) && !state.Contains(TRootState::rsScanning));
  if (tree && top && read && tree->NodeOf(top)) {
    // The root is made current before it is expanded, and the actions are refreshed last so that
    // they see the new root.
    pForm.PresenterManager()->SetCurrentHierarchicalObject(top);
    tree->SetStateInView(top, TViewState::vsExpanded, true);
    pForm.UpdateActions();
    return;
  }
  // Gives up after 300 tries at 100 ms, about 30 seconds, or as soon as the root has been
  // disposed. The root then stays unselected and no message is shown.
  if (pAttempts <= 0 || pRoot->GetState().Contains(TRootState::rsDisposed)) return;
  // The handler holds a reference to the root, which keeps it alive while waiting. The form is the
  // timer's context and is checked again before use, since it may close in between.
  QTimer::singleShot(100, &pForm, [form, pRoot, pWhenRead, pAttempts] {
    if (form) ShowRootWhenListed(*form, pRoot, pWhenRead, pAttempts - 1);
  });
}

} // namespace

// SQLite files are handled at once on the calling thread, the others on a worker. pRead is called
// with the root after a successful load, for worker reads later and only if the window still
// exists. It does not wait until the tree has listed the root. On failure it is not called.
void LoadScanFile(TMainForm& pForm, const std::string& pFile, std::function<void(const Ref<IHierarchicalRoot>&)> pRead) {
  Ref<IScanRoots> roots = pForm.Roots();
  // A scan started before and not yet shown must not take the window back from the file.
  pForm.ForgetPendingRoot();
  if (IsSQLiteFile(pFile)) {
    // The root collection picks the source of the exported scan by the file's path.
    Ref<IHierarchicalRoot> root;
    // The error is shown here and root stays null; the calls below pass over a null root.
    try {
      root = TDSMCustomRoots::Scan(pFile, roots, true);
    } catch (const std::exception& e) {
      TDialog::ShowError(e);
    }
    ShowRootWhenListed(pForm, root);
    if (root && pRead) pRead(root);
    return;
  }
  // The worker carries this pointer along but does not look at the window; the test takes place in
  // the function queued for the main thread.
  QPointer<TMainForm> form(&pForm);
  // The reader runs on a worker and reports its own errors; the window shows what it gave.
  TDelayedProcedure::CreateAndQueue(
      [form, roots, pFile, pRead] {
        Ref<IHierarchicalRoot> root;
        // The file name picks the reader. The ncdu reader hands back its error as text, which is
        // shown through the main thread's queue because this code runs on a worker.
        if (IsNcduScanFileName(pFile)) {
          std::string error;
          root = TNcduJsonReader::ReadRoot(roots, pFile, error);
          if (!root && !error.empty())
            TMainThreadQueue::Queue([error] {
              TDialog::ShowError(TDialog::EscapeText(error), TKivDialogType::dtError,
                                 TKivDialogButtons{TKivDialogButton::dbOk}, TKivDialogResult::drOk);
            });
        } else {
          root = TVMXMLReader::ReadRootFromXMLFile(roots, pFile);
        }
        if (!root) return;
        TMainThreadQueue::Queue([form, root, pRead] {
          if (!form) return;
          // Waits for the end of the reading, unlike the SQLite branch above, which shows the root
          // as soon as it is listed.
          ShowRootWhenListed(*form, root, true);
          if (pRead) pRead(root);
        });
      },
      0, true, nullptr);
}

namespace {

// ---- The drive list -------------------------------------------------------------------------

// ---- The commands ---------------------------------------------------------------------------

class TScanCommands {
public:
  // The object keeps a reference to the form, so it must not be used after the form.
  // AddScanCommands ties the two lifetimes together.
  explicit TScanCommands(TMainForm& pForm) : fForm(pForm) {}
  // Runs from the form's destroyed signal, when the derived window is already gone, so nothing
  // here may call the form. That is why the columns are hidden with a null details presenter,
  // which limits the work to the sets held by the options.
  ~TScanCommands() {
    *fAlive = false;
    fSnapshotCreation.Cancel();
    // The options outlive the window and are saved after it: the next start's roots were not
    // compared.
    if (fShownCompared.value_or(false)) HideChangeColumnsOfTheSets(nullptr);
  }

  void Add();

private:
  TMainForm& fForm;
  // Null when the window has no "DriveListPanel", so its users test it first. The panel owns the
  // widget.
  TKivDriveList* fDriveList = nullptr;
  // The ticked drives, else the selected ones.
  std::vector<std::string> ChosenPaths() const;
  // The change columns a comparison put into the details list, shown while its root is shown.
  bool fChangeColumnsAdded = false;
  // The user turned the size changes off: the change columns stay away until they are turned on
  // again or a new comparison starts.
  bool fChangesTurnedOff = false;
  // Whether the root shown last was compared; unknown until the first root is shown, so that
  // change columns kept in the options from an earlier run go with a root that was not compared.
  std::optional<bool> fShownCompared;
  // Handlers of work that ends after the window check this first.
  std::shared_ptr<bool> fAlive = std::make_shared<bool>(true);
  // Whether a snapshot provider serves the current root's folder, asked in the background once
  // per folder: the snapshot commands are offered only where one does.
  std::string fSnapshotsAskedFor;
  bool fSnapshotsOffered = false;
  bool fSnapshotsCreatable = false;
  // Its token goes to each snapshot creation; the destructor cancels it so that a running creation
  // is told the window has closed.
  CancellationToken fSnapshotCreation;
  // Answers through the two flags above, not by a return value: they are false until the
  // background query has finished.
  void AskForSnapshotProviders(const std::string& pPath);

  Ref<IHierarchicalRoot> Root() const { return fForm.CurrentRoot(); }
  Ref<IScanRoots> Roots() const { return fForm.Roots(); }
  void Update();

  // Loading and comparing
  void LoadScanFile();
  void LoadFile(const std::string& pFile);
  void Compare(const std::string& pSender);
  // This and the next three return true once a comparison has been started, not when it is done.
  // False covers a cancelled dialog, a missing root interface and a failure; Compare then leaves
  // the view as it was.
  bool CompareWithSavedScan(const Ref<IHierarchicalRoot>& pRoot);
  bool CompareWithPathDialog(const Ref<IHierarchicalRoot>& pRoot);
  bool CompareWithOwnFolder(const Ref<IHierarchicalRoot>& pRoot, const std::string& pPath);
  bool CompareWithSnapshot(const Ref<IHierarchicalRoot>& pRoot);
  void ShowChangeColumns();
  TKivDetailsListPresenter* DetailsPresenter() const;
  void HideChangeColumns();
  static std::vector<Ref<IViewTypeColumns>> StatisticsColumnSets();
  static bool SetStatisticsChangeColumns(bool pVisible);
  // The extension and user lists take their column sets again.
  void ApplyStatisticsColumns();
  // Hides the change columns in the details list's column set and the options' (the comparison
  // shows them in the latter, which the list may have taken or not yet), and in the extension and
  // user lists' sets; true if one was shown.
  bool HideChangeColumnsOfTheSets(TKivDetailsListPresenter* pDetails);
  // The on-screen settings of one column in a set, or null if the set, the column or its screen
  // entry is missing.
  static Ref<IColumnSettings> ScreenSettings(const Ref<IViewTypeColumns>& pSet, const TShellColumnId& pColumn);
  void FollowCompareState(const Ref<IHierarchicalRoot>& pRoot);
  void ToggleSizeChanges();
  void CreateSnapshot();
  void SnapshotCreated(const Ref<IWorkItem>& pItem);

  // History
  void PurgeHistory();
  void ImportHistory();
  void ChangeHistoryLocation();

  // Targets
  void FillRecentMenu(QMenu* pMenu);
  void ScanRecent(const std::string& pLabel);
  void ScanSelectedDrives();
  void AddUncPath();
  void AddToDriveList(const std::string& pPath);
  void AddAllSharesOfServer();
  void RemoveFromDriveList();
  // The drive list shown and enabled exactly while the options say so.
  void ApplyDrivesPanelVisibility();
  void OpenDrivesInFileManager();
  void ToggleDriveNames();
  void ImportPathsFromClipboard();
  void ImportScanPathsFromFile();
};

// Actions come first, because the drive list below takes several of them by name for its own menu.
// The first updates of the list's state come after that, and the updater is added last.
void TScanCommands::Add() {
  TMainForm& f = fForm;
  f.AddCommand("LoadXMLAction", "&Load scan from index file", "Load a saved Vastmere scan from an SQLite or XML index file.",
               QKeySequence("Ctrl+O"), [this] { LoadScanFile(); });
  // The three comparison commands pass their own action name to Compare, which chooses the kind of
  // comparison by it. A renamed action needs the same change there.
  f.AddCommand("CompareIndexFileAction", "&Compare with saved scan",
               "Load a saved scan from an index file and compare it with the current scan.", QKeySequence(),
               [this] { Compare("CompareIndexFileAction"); });
  f.AddCommand("CompareSnapshotAction", "C&ompare with snapshot",
               "Select a snapshot of a scanned drive to compare it with the current scan.", QKeySequence(),
               [this] { Compare("CompareSnapshotAction"); });
  f.AddCommand("CompareWithPathAction", "Co&mpare with path",
               "Select a path or drive to compare it with the currently selected scan.", QKeySequence(),
               [this] { Compare("CompareWithPathAction"); });
  // The click handler does not read the check mark; Update sets it from what is shown.
  f.AddCommand("ShowSizeChangesAction", "S&how size changes",
               "Show size changes instead of current values in the Directory Tree. This view option can be toggled if "
               "the current scan was compared with an XML report or snapshot.",
               QKeySequence(), [this] { ToggleSizeChanges(); })
      ->setCheckable(true);
  f.AddCommand("CreateSnapshotAction", "&Create snapshot",
               "Create a new snapshot for this system. Snapshots can be used at a later time to analyze size development "
               "by comparing the data of the snapshot with that of a recent scan.",
               QKeySequence(), [this] { CreateSnapshot(); });
  f.AddCommand("HistoryPurgeOldDataAction", "&Purge data...",
               "Remove all history values for this scan that are older than a certain date.", QKeySequence(),
               [this] { PurgeHistory(); });
  f.AddCommand("ImportHistoryDataAction", "&Import from file", "Import history data from a file.", QKeySequence(),
               [this] { ImportHistory(); });
  f.AddCommand("ExportHistoryDataAction", "&Export to file", "Export history data to a file.", QKeySequence(),
               [] { THistoryDocument::ExportHistoryFile(false); });
  f.AddCommand("HistoryFileLocationAction", "&Change storage location...",
               "Select a new location for the data file used to store the Vastmere \"History\" information.",
               QKeySequence(), [this] { ChangeHistoryLocation(); });

  QAction* recent = f.AddCommand("RecentlyScannedAction", "Recently scanned",
                                 "List of paths and drives that were recently scanned. Clicking a path will start the "
                                 "scan of this path.",
                                 QKeySequence(), [] {});
  auto* menu = new QMenu(&f);
  menu->setObjectName("RecentlyScannedMenu");
  QObject::connect(menu, &QMenu::aboutToShow, &f, [this, menu] { FillRecentMenu(menu); });
  recent->setMenu(menu);
  // Filled once now and again whenever it is about to open, so it follows the options without
  // being told of changes.
  FillRecentMenu(menu);

  f.AddCommand("ScanSelectedDriveAction", "Scan selected drive", "Scan the drives selected in the drive list.",
               QKeySequence(), [this] { ScanSelectedDrives(); });
  f.AddCommand("AddUncPathAction", "Add mount point or &network path...",
               "Enables you to select or enter a path or drive and add it to the drive list.", QKeySequence(),
               [this] { AddUncPath(); });
  f.AddCommand("AddAllSharesServerAction", "Add all &shares of a server...",
               "Add all shares of a server to this list as SMB paths.", QKeySequence(),
               [this] { AddAllSharesOfServer(); });
  f.AddCommand("RemoveFromDriveListAction", "&Remove from list permanently",
               "Remove the selected path or drive permanently from the list.", QKeySequence(),
               [this] { RemoveFromDriveList(); });
  f.AddCommand("OpenDriveInExplorerAction", "&Open in file manager",
               "Open the currently selected mount point(s) in the file manager.", QKeySequence(),
               [this] { OpenDrivesInFileManager(); });
  f.AddCommand("DriveListShowShellObjectNames", "Show drive &names",
               "Show the names associated with drives in the drive list. Deactivate this option to show the drive "
               "letter only.",
               QKeySequence(), [this] { ToggleDriveNames(); })
      ->setCheckable(true);
  QAction* paste = f.AddCommand("ImportPathsFromClipboard", "&Import from clipboard",
                                "Import all paths currently contained in the clipboard into the drive list.",
                                QKeySequence("Ctrl+V"), [this] { ImportPathsFromClipboard(); });
  // Ctrl+V pastes as usual everywhere but in the drive list.
  paste->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  f.AddCommand("ImportScanPathsFromFile", "&Import scan paths from file",
               "Import scan paths from a text (.txt) or CSV (.csv) file", QKeySequence(), [this] { ImportScanPathsFromFile(); });

  // A window without this panel still gets the commands; those that need the list stay disabled or
  // return at once.
  if (QWidget* panel = f.findChild<QWidget*>("DriveListPanel")) {
    if (!panel->layout()) new QVBoxLayout(panel);
    panel->layout()->setContentsMargins(0, 0, 0, 0);
    fDriveList = new TKivDriveList(panel);
    fDriveList->setToolTip("Drive List. Right Click for more actions ...");
    fDriveList->SetCheckMode(TKivCheckMode::Simple);
    panel->layout()->addWidget(fDriveList);
    ApplyDriveListOptions(*fDriveList);
    fDriveList->OnDeleteKey = [this] { RemoveFromDriveList(); };
    // A double click scans the drive under the mouse.
    fDriveList->OnDoubleClick = [this](PVirtualNode pHit, bool pOnCheckBox) {
      // Returns true only after starting a scan. A click that hits no item or lands on a check box
      // returns false, so ticking twice quickly does not scan.
      TKivCheckableListItem* item = fDriveList->ItemOf(pHit);
      if (!item || pOnCheckBox) return false;
      fForm.ScanPaths({item->Path});
      // Focus moves to the tree only if it can be used at this moment.
      if (QWidget* tree = fForm.findChild<QWidget*>("DirectoryTree"); tree && tree->isEnabled() && tree->isVisible())
        tree->setFocus();
      return true;
    };
    for (const char* name : {"ScanSelectedDriveAction", "OpenDriveInExplorerAction", "RemoveFromDriveListAction",
                             "AddUncPathAction", "AddAllSharesServerAction", "ImportPathsFromClipboard",
                             "DriveListShowShellObjectNames"})
      fDriveList->addAction(f.Action(name));
    // Selected and ticked drives both decide what ChosenPaths returns, so a change of either has
    // to refresh the commands.
    QObject::connect(fDriveList->selectionModel(), &QItemSelectionModel::selectionChanged, &f, [this] { Update(); });
    fDriveList->OnCheckStateChanged = [this](TKivBaseShellListView&, TKivCheckableListItem&, TKivSelectionState) {
      Update();
    };
  }
  if (QWidget* panel = f.findChild<QWidget*>("DriveListPanel")) {
    Ref<TGlobalOptions> options = ScanOptions();
    auto* toggle = TToggleControlAction::Attach(panel, "ShowDrivesPanelAction", "&Drive list",
                                                "Show or hide the list of drives below the directory tree.", &f,
                                                options && options->GetShowDrivesPanel(), true);
    // The option decides; the toggle writes it and the list reads the drives when it comes back.
    toggle->OnAfterToggle = [this](TToggleControlAction& pSender) {
      // The options are fetched at the time of the click, not captured when the toggle was made.
      Ref<TGlobalOptions> o = ScanOptions();
      if (!o) return;
      o->SetShowDrivesPanel(pSender.isChecked());
      ApplyDrivesPanelVisibility();
    };
    // Registered by hand since the toggle was not made by AddCommand; Update and
    // ApplyDrivesPanelVisibility look it up by name.
    f.AddCommand(toggle);
  }
  // Must follow the toggle's registration, because it also sets the toggle's check mark.
  ApplyDrivesPanelVisibility();
  // The shortcut reaches the drive list only.
  if (fDriveList) {
    // The shortcut's context is the widget that holds the action. Left on the form as well, Ctrl+V
    // would be caught in its other children.
    f.removeAction(paste);
    fDriveList->addAction(paste);
  }

  f.AddActionUpdater([this] { Update(); });
}

// Runs at the window's action updates and at changes in the drive list, so the costly parts guard
// themselves: FollowCompareState acts on a changed state and AskForSnapshotProviders on a changed
// path.
void TScanCommands::Update() {
  Ref<IHierarchicalRoot> root = Root();
  TRootStates state = root ? root->GetState() : TRootStates{};
  FollowCompareState(root);
  // Names the window does not have are passed over.
  auto set = [this](const char* pName, bool pEnabled) {
    if (QAction* a = fForm.Action(pName)) a->setEnabled(pEnabled);
  };
  const bool hasRoot = root.Get() != nullptr;
  set("CompareIndexFileAction", hasRoot);
  set("CompareWithPathAction", hasRoot);
  set("CompareSnapshotAction", hasRoot && state.Contains(TRootState::rsLive));
  set("ShowSizeChangesAction", hasRoot);
  // The mark shows whether changes are displayed now, which also undoes the flip Qt makes when a
  // checkable action is clicked.
  if (QAction* a = fForm.Action("ShowSizeChangesAction")) a->setChecked(ShowSizeChanges(fForm));
  AskForSnapshotProviders(hasRoot ? root->GetPath() : std::string());
  // Hidden, not just disabled, until a provider is known for the root's folder. ToggleSizeChanges
  // relies on this visibility to decide whether to offer snapshots.
  if (QAction* a = fForm.Action("CompareSnapshotAction")) a->setVisible(hasRoot && fSnapshotsOffered);
  if (QAction* a = fForm.Action("CreateSnapshotAction")) a->setVisible(hasRoot && fSnapshotsCreatable);
  const bool history = HistoryDocument().Get() != nullptr;
  set("HistoryPurgeOldDataAction", hasRoot && history);
  set("ImportHistoryDataAction", history);
  set("ExportHistoryDataAction", history);
  set("HistoryFileLocationAction", history);
  // Removing and opening work on selected rows alone, while scanning also accepts ticked ones and
  // therefore asks ChosenPaths.
  const bool selected = fDriveList && !fDriveList->SelectedItems().empty();
  set("ScanSelectedDriveAction", fDriveList && !ChosenPaths().empty());
  for (const char* name : {"RemoveFromDriveListAction", "OpenDriveInExplorerAction"}) set(name, selected);
  if (QAction* a = fForm.Action("DriveListShowShellObjectNames")) {
    Ref<TGlobalOptions> options = ScanOptions();
    a->setChecked(options && options->GetDriveListShowShellObjectNames());
  }
  set("ImportPathsFromClipboard", fDriveList && fDriveList->hasFocus());
  if (QAction* a = fForm.Action("ShowDrivesPanelAction")) {
    Ref<TGlobalOptions> options = ScanOptions();
    a->setChecked(options && options->GetShowDrivesPanel());
  }
  Ref<TGlobalOptions> options = ScanOptions();
  set("RecentlyScannedAction", options && !options->RecentlyScannedPaths().empty());
}

// ---- Loading and comparing ------------------------------------------------------------------

void TScanCommands::LoadScanFile() {
  std::vector<std::string> files;
  if (!OpenScanFile(fForm, files, true)) return;
  // The folder of the first file is remembered as the start of the next dialog; with several files
  // chosen the others have no say.
  if (Ref<TGlobalOptions> options = ScanOptions()) options->SetDefaultPathForXMLReport(FolderOf(WithoutQuotes(files.front())));
  // Files are loaded independently, so one that cannot be read does not keep the next from
  // loading.
  for (const std::string& file : files) LoadFile(WithoutQuotes(file));
}

void TScanCommands::LoadFile(const std::string& pFile) { kiv::LoadScanFile(fForm, pFile); }

// Starts the comparison named by pSender and, if one began, switches the views to show size
// changes. Needs a current node as well as a root, since the lists are refreshed for that node.
void TScanCommands::Compare(const std::string& pSender) {
  Ref<IHierarchicalRoot> root = Root();
  if (!fForm.CurrentNode() || !root) return;
  TRootStates state = root->GetState();
  // An ongoing comparison blocks a new one just as a scan does, although the message speaks of a
  // scan.
  const bool busy = state.Contains(TRootState::rsInitializing) || state.Contains(TRootState::rsScanning) ||
                    state.Contains(TRootState::rsComparing);
  // A saved scan file can be compared while the scan runs; the others need a finished one.
  if (busy && pSender != "CompareIndexFileAction") {
    TDialog::Show("Not allowed while scanning or exporting",
                  "This operation is not allowed during an active scan.\r\n" + ScanQuoted(root->GetPath()) +
                      " currently scanning.",
                  TKivDialogType::dtError, TKivDialogButtons{TKivDialogButton::dbOk}, TKivDialogResult::drOk);
    return;
  }
  bool started = false;
  if (pSender == "CompareIndexFileAction") started = CompareWithSavedScan(root);
  else if (pSender == "CompareSnapshotAction") started = CompareWithSnapshot(root);
  else if (pSender == "CompareWithPathAction") started = CompareWithPathDialog(root);
  if (!started) return;
  TVMXMLCompareReader::ShowSizeChangesAfterCompare();
  // Cleared before ShowChangeColumns, which returns at once while it is set. The options were
  // switched on in the line before, and ShowChangeColumns reads them.
  fChangesTurnedOff = false;
  ShowChangeColumns();
  fForm.UpdateActions();
}

bool TScanCommands::CompareWithSavedScan(const Ref<IHierarchicalRoot>& pRoot) {
  std::vector<std::string> files;
  if (!OpenScanFile(fForm, files, false)) return false;
  std::string file = WithoutQuotes(files.front());
  if (Ref<TGlobalOptions> options = ScanOptions()) options->SetDefaultPathForXMLReport(FolderOf(file));
  // An SQLite export is compared through the root itself, as if it were a path, with the present
  // time as its date. Other files go to the XML comparison.
  if (IsSQLiteFile(file)) {
    Ref<IVastmereRoot> root = Query<IVastmereRoot>(pRoot);
    if (!root) return false;
    root->CompareWithPath(file, static_cast<uint32_t>(TScanCompareType::sctPath), Now());
    return true;
  }
  return TVMXMLCompareReader::CompareWithXMLFile(file, Roots(), pRoot);
}

// The target comes from an installed prompt, else from the registered scan target browser, else
// from a plain folder dialog. The chosen path then takes the same route in all three cases.
bool TScanCommands::CompareWithPathDialog(const Ref<IHierarchicalRoot>& pRoot) {
  std::string path;
  if (ScanPrompts().ChoosePath) {
    if (!ScanPrompts().ChoosePath("Select a scan target for comparison", path)) return false;
  } else if (Ref<IScanTargetBrowser> targets; TKivGlobalContainer::TryResolve<IScanTargetBrowser>(targets) && targets) {
    TScanTargetBrowserProperties properties;
    properties.DialogTitle = "Scan comparison";
    properties.HeaderTitle = "Select a scan target for comparison";
    properties.InitialURL = pRoot->GetPath();
    // One drive or folder: the suggested paths are no single target.
    properties.VisibleProtocols = {"file"};
    const TURL chosen = targets->Browse(TURL::Empty(), properties);
    if (chosen.IsEmpty()) return false;
    path = TScanTargetPopupBrowser::ScanPathOf(chosen);
  } else {
    TKivBrowseForFolder browser(&fForm);
    browser.WindowTitle = "Scan comparison";
    browser.Title = "Select a scan target for comparison";
    browser.SetPath(pRoot->GetPath());
    if (!browser.Execute()) return false;
    path = browser.Path();
  }
  // Folders get their trailing slash before anything else looks at the path, so the comparison
  // receives the same form a scan would.
  path = TargetPath(path);
  Ref<IVastmereRoot> root = Query<IVastmereRoot>(pRoot);
  if (path.empty() || !root) return false;
  // This test has to come before CompareWithPath, which is not meant for the root's own folder.
  if (SameFolder(path, pRoot->GetPath())) return CompareWithOwnFolder(pRoot, path);
  root->CompareWithPath(path, static_cast<uint32_t>(TScanCompareType::sctPath), Now());
  return true;
}

// The shown scan's own folder is the folder as it is now: a new scan of it is compared with the
// shown one, so that the growth reads from then to now, as a saved scan's comparison does. The
// collection's root of the path is the shown scan itself and has nothing to compare.
bool TScanCommands::CompareWithOwnFolder(const Ref<IHierarchicalRoot>& pRoot, const std::string& pPath) {
  Ref<IScanRoots> roots = Roots();
  if (!roots) return false;
  Ref<IHierarchicalRoot> now;
  try {
    // An unsupported path is reported here; other exceptions go on to the caller.
    now = TDSMCustomRoots::CreateRoot(pPath, roots.Get());
  } catch (const ENotSupportedException& e) {
    TDialog::ShowError(e);
    return false;
  }
  Ref<IVastmereRoot> scan = Query<IVastmereRoot>(now);
  if (!scan) return false;
  // The new root joins the collection before its scan starts, and the comparison is asked for
  // after that. It is called on the new root with the shown one as the older side, so a folder
  // that grew from 10 to 12 GB reads as growth.
  roots->Add(now);
  now->Scan();
  // A saved scan is compared as its file would be: its files cannot be read from the disk.
  const TScanCompareType type = pRoot->GetState().Contains(TRootState::rsPreviousState) ? TScanCompareType::sctXML
                                                                                        : TScanCompareType::sctPath;
  scan->CompareWithRoot(pRoot, static_cast<uint32_t>(type), Now());
  // Makes the new scan current as soon as the tree lists it, so the comparison is seen on the new
  // root and not on the old one.
  ShowRootWhenListed(fForm, now);
  return true;
}

void TScanCommands::AskForSnapshotProviders(const std::string& pPath) {
  // One question per change of folder. The path is stored before the query starts, so updates that
  // arrive while it runs do not start another.
  if (pPath == fSnapshotsAskedFor) return;
  fSnapshotsAskedFor = pPath;
  // Cleared at once, so the answer for the previous folder is not offered for this one while the
  // query runs.
  fSnapshotsOffered = fSnapshotsCreatable = false;
  if (pPath.empty()) return;
  struct TAnswer {
    bool Offered = false;
    bool Creatable = false;
  };
  // Shared by the worker part, which fills it, and the closing part, which reads it; it lives
  // until both are done.
  auto answer = std::make_shared<TAnswer>();
  std::shared_ptr<bool> alive = fAlive;
  TAsyncProcedure::CreateAndQueue(
      [pPath, answer] {
        Ref<TCustomShadowCopyProvider> provider;
        std::string reason;
        answer->Offered =
            TShadowCopyProviderFactory::TryGetShadowCopyProvider(pPath, TShadowCopyInterface::sciProvider, provider, reason);
        // The ability to create snapshots is asked for only if snapshots can be listed at all, so
        // Creatable implies Offered.
        answer->Creatable = answer->Offered && TShadowCopyProviderFactory::TryGetShadowCopyProvider(
                                                   pPath, TShadowCopyInterface::sciCreator, provider, reason);
      },
      nullptr,
      [this, alive, pPath, answer] {
        // Drops an answer that comes after the window closed or after another root was selected.
        // The first test has to come first, because the second reads this object.
        if (!*alive || pPath != fSnapshotsAskedFor) return;
        fSnapshotsOffered = answer->Offered;
        fSnapshotsCreatable = answer->Creatable;
        // This leads back to Update and AskForSnapshotProviders, which stops there as the path is
        // unchanged.
        fForm.UpdateActions();
      });
}

// Asks for the provider again, since the background query kept only yes or no and the form needs
// the provider itself.
bool TScanCommands::CompareWithSnapshot(const Ref<IHierarchicalRoot>& pRoot) {
  const std::string path = pRoot->GetPath();
  Ref<TCustomShadowCopyProvider> provider;
  std::string reason;
  QApplication::setOverrideCursor(Qt::WaitCursor);
  const bool found = TShadowCopyProviderFactory::TryGetShadowCopyProvider(path, TShadowCopyInterface::sciProvider,
                                                                          provider, reason);
  QApplication::restoreOverrideCursor();
  if (!found) {
    TDialog::ShowError("Cannot query snapshots for " + ScanQuoted(path) + ".\r\n\r\n" + TDialog::EscapeText(reason),
                       TKivDialogType::dtError, TKivDialogButtons{TKivDialogButton::dbClose}, TKivDialogResult::drClose);
    return false;
  }
  Ref<IShadowCopy> snapshot;
  {
    // The block ends the form's life before the comparison starts; only the chosen snapshot is
    // carried out of it.
    TShadowCopyForm form(&fForm, provider);
    form.RootPath = path;
    if (form.ShowModal() != mrOk) return false;
    snapshot = form.SelectedSnapshot();
  }
  Ref<IVastmereRoot> root = Query<IVastmereRoot>(pRoot);
  // An accepted form may still hold no selection, so the snapshot is tested too. The comparison
  // gets the snapshot's own date, not the present time.
  if (!snapshot || !root) return false;
  // The snapshot is read as it is: its root is a read-only copy of the folder.
  root->CompareWithPath(TargetPath(snapshot->GetPath()), static_cast<uint32_t>(TScanCompareType::sctSnapshot),
                        snapshot->GetDateTime());
  return true;
}

// Null if there is no presenter manager, no details presenter or one of another type, so callers
// must test it.
TKivDetailsListPresenter* TScanCommands::DetailsPresenter() const {
  Ref<IPresenterManager<TElement>> manager = fForm.PresenterManager();
  return manager ? dynamic_cast<TKivDetailsListPresenter*>(manager->GetPresenter(PresenterIDOfKey("DetailsList")).Get())
                 : nullptr;
}

// The details list shows the change columns once the options ask for size changes in columns:
// those its column set holds are shown there, the others are added to the list for the while.
void TScanCommands::ShowChangeColumns() {
  Ref<TGlobalOptions> options = ScanOptions();
  // Three things keep the columns away: the user turned them off, there are no options, or the
  // options do not ask for growth columns.
  if (fChangesTurnedOff || !options || !options->GetCompareAdjustView().Contains(C::cacGrowthColumns)) return;
  // The comparison may have shown them in the sets the lists hold already.
  SetStatisticsChangeColumns(true);
  // The lists take their sets again even if the line before changed nothing, because the flags may
  // have been set in the options earlier.
  ApplyStatisticsColumns();
  TKivDetailsListPresenter* details = DetailsPresenter();
  if (!details) return;
  Ref<IViewTypeColumns> set = details->GetViewTypeColumns(TMediaType::cmScreen);
  std::vector<TListColumn> columns = details->GetColumns();
  // Two separate ways to show a column: shownInSet when the list's column set knows it and its
  // flag is turned on, changed when it has to be inserted into the list's own columns.
  bool changed = false, shownInSet = false;
  for (auto [type, caption] : {std::pair{TViewType::vt_SizeChange, "Size change"},
                               std::pair{TViewType::vt_SizeChangePercent, "Size change %"}}) {
    TShellColumnId column = TMetaDataHelper::FromViewType(type);
    if (Ref<IColumnSettings> screen = ScreenSettings(set, column)) {
      // The comparison may have marked it visible in the set before the list showed it.
      bool shown = false;
      for (size_t i = 0; i < columns.size(); ++i)
        if (columns[i].Column == column) shown = details->GetView()->IsColumnVisible(static_cast<int>(i));
      // Decided by what the view displays and not by the set's flag, which can already be on while
      // the list has not caught up.
      if (!shown) {
        screen->SetVisible(true);
        shownInSet = true;
      }
      continue;
    }
    // Already inserted by an earlier call, so a repeated comparison does not add it twice.
    if (std::any_of(columns.begin(), columns.end(), [&](const TListColumn& c) { return c.Column == column; })) continue;
    // After the size columns, where the eye compares them.
    auto at = std::find_if(columns.begin(), columns.end(), [](const TListColumn& c) {
      return c.Column == TMetaDataHelper::FromViewType(TViewType::vt_Percent);
    });
    // Goes before the percent column, or at the end if there is none. Name, Size, Percent becomes
    // Name, Size, Size change, Percent and then Name, Size, Size change, Size change %, Percent,
    // because the second search finds the percent column again.
    columns.insert(at, TListColumn{column, caption, 90, true});
    changed = true;
  }
  // Stays true once set until HideChangeColumns removes the inserted columns, even if this call
  // added none.
  fChangeColumnsAdded = fChangeColumnsAdded || changed;
  if (shownInSet) {
    set->ResetVisibleOrder();
    details->SetViewTypeColumns(set);
  } else if (changed) {
    details->SetColumns(columns);
  } else {
    // Nothing differs from what is shown, so the full update below is spared.
    return;
  }
  details->Update(fForm.CurrentNode(), TUpdateLevel::ualFull);
}

Ref<IColumnSettings> TScanCommands::ScreenSettings(const Ref<IViewTypeColumns>& pSet, const TShellColumnId& pColumn) {
  Ref<IColumn> held;
  Ref<IColumnSettings> screen;
  // Goes from the set to the column, to its media and to the screen entry, and stops at the first
  // gap. Callers treat null as a column the set does not offer.
  if (!pSet || !pSet->TryGetValue(pColumn, held) || !held->GetMedia() || !held->GetMedia()->TryGetValue(TMediaType::cmScreen, screen))
    return nullptr;
  return screen;
}

bool TScanCommands::HideChangeColumnsOfTheSets(TKivDetailsListPresenter* pDetails) {
  Ref<IViewTypeColumns> sets[2];
  if (pDetails) sets[0] = pDetails->GetViewTypeColumns(TMediaType::cmScreen);
  // The options' set is usually worth visiting only when it is a different object; the same set
  // would otherwise be handled twice. With a null pDetails this is the only one of the two.
  if (Ref<TGlobalOptions> options = ScanOptions(); options && options->GetColumns() != sets[0]) sets[1] = options->GetColumns();
  bool hidden = false;
  for (const Ref<IViewTypeColumns>& set : sets) {
    if (!set) continue;
    bool changed = false;
    for (TViewType type : {TViewType::vt_SizeChange, TViewType::vt_SizeChangePercent})
      if (Ref<IColumnSettings> screen = ScreenSettings(set, TMetaDataHelper::FromViewType(type)); screen && screen->GetVisible()) {
        screen->SetVisible(false);
        changed = true;
      }
    // The order of visible columns is rebuilt after the flags change, and only for a set in which
    // something did.
    if (changed) set->ResetVisibleOrder();
    hidden = hidden || changed;
  }
  // The call stands on the left so that it runs even when hidden is already true; swapping the
  // operands would leave the statistics lists untouched in that case.
  return SetStatisticsChangeColumns(false) || hidden;
}

// Returns up to two sets, leaving out a list whose key or set is missing. It needs no window,
// which lets the destructor use it through HideChangeColumnsOfTheSets.
std::vector<Ref<IViewTypeColumns>> TScanCommands::StatisticsColumnSets() {
  std::vector<Ref<IViewTypeColumns>> sets;
  Ref<TGlobalOptions> options = ScanOptions();
  const Ref<TPresenterColumnsDictionary> lists = options ? options->GetListPresenterColumns() : nullptr;
  if (!lists) return sets;
  for (const char* key : {"ExtensionsList", "UsersList"}) {
    TPresenterID id;
    Ref<IViewTypeColumns> columns;
    if (TPresenterIDHelper::TryParseKey(key, id) && lists->TryGetValue(id, columns) && columns) sets.push_back(columns);
  }
  return sets;
}

// The extension and user lists share their column sets among all roots: their change columns
// are shown only while a compared root is.
bool TScanCommands::SetStatisticsChangeColumns(bool pVisible) {
  // True only if a flag really changed, so callers can skip a refresh. A second call with the same
  // value returns false.
  bool changed = false;
  for (const Ref<IViewTypeColumns>& set : StatisticsColumnSets()) {
    bool setChanged = false;
    for (TViewType type : {TViewType::vt_SizeChange, TViewType::vt_SizeChangePercent})
      if (Ref<IColumnSettings> screen = ScreenSettings(set, TMetaDataHelper::FromViewType(type));
          screen && screen->GetVisible() != pVisible) {
        screen->SetVisible(pVisible);
        setChanged = true;
      }
    if (setChanged) set->ResetVisibleOrder();
    changed = changed || setChanged;
  }
  return changed;
}

void TScanCommands::ApplyStatisticsColumns() {
  Ref<IPresenterManager<TElement>> manager = fForm.PresenterManager();
  if (!manager) return;
  for (const char* key : {"ExtensionsList", "UsersList"})
    if (auto* list = dynamic_cast<TKivVedoZaredListPresenter*>(manager->GetPresenter(PresenterIDOfKey(key)).Get()))
      if (Ref<IViewTypeColumns> set = list->GetViewTypeColumns(TMediaType::cmScreen)) {
        // The flags were changed inside a set the list already holds. Handing the same set back
        // and updating fully brings the displayed columns in line.
        list->SetViewTypeColumns(set);
        list->Update(fForm.CurrentNode(), TUpdateLevel::ualFull);
      }
}

// Undoes both ways ShowChangeColumns uses: flags in the column sets first, then columns inserted
// into the list.
void TScanCommands::HideChangeColumns() {
  TKivDetailsListPresenter* details = DetailsPresenter();
  if (!details) return;
  if (HideChangeColumnsOfTheSets(details)) {
    ApplyStatisticsColumns();
    details->SetViewTypeColumns(details->GetViewTypeColumns(TMediaType::cmScreen));
    // With no inserted columns the work ends here with one update. Otherwise the update is left to
    // the end, after the inserted ones have been taken out.
    if (!fChangeColumnsAdded) {
      details->Update(fForm.CurrentNode(), TUpdateLevel::ualFull);
      return;
    }
  }
  if (!fChangeColumnsAdded) return;
  // Reset before the removal, so the next call has nothing left to take out.
  fChangeColumnsAdded = false;
  std::vector<TListColumn> columns = details->GetColumns();
  const auto isChange = [](const TListColumn& c) {
    return c.Column == TMetaDataHelper::FromViewType(TViewType::vt_SizeChange) ||
           c.Column == TMetaDataHelper::FromViewType(TViewType::vt_SizeChangePercent);
  };
  columns.erase(std::remove_if(columns.begin(), columns.end(), isChange), columns.end());
  details->SetColumns(columns);
  details->Update(fForm.CurrentNode(), TUpdateLevel::ualFull);
}

// A scan that was not compared has no changes to show: the columns a comparison added go while
// such a scan is shown, and come back with the compared one.
void TScanCommands::FollowCompareState(const Ref<IHierarchicalRoot>& pRoot) {
  // No root counts as not compared, so closing the last scan hides the columns too.
  const bool compared = pRoot && pRoot->GetState().Contains(TRootState::rsCompared);
  // An empty optional differs from both true and false, so the first call gets past this line
  // whatever the root is. Later, going from one compared root to another does nothing, while
  // compared to not compared hides the columns.
  if (compared == fShownCompared) return;
  fShownCompared = compared;
  if (!compared)
    HideChangeColumns();
  else if (pRoot)
    ShowChangeColumns();
}

// For a compared scan this flips the display. For one that was not compared it offers to start a
// comparison instead.
void TScanCommands::ToggleSizeChanges() {
  Ref<IHierarchicalRoot> root = Root();
  Ref<TGlobalOptions> options = ScanOptions();
  if (!root || !options) return;
  if (root->GetState().Contains(TRootState::rsCompared)) {
    TVisibleChangesAfterCompare view = options->GetCompareAdjustView();
    // Turned off, the changes go from the lists as well as from the tree.
    fChangesTurnedOff = options->GetShowSizeChangesIfCompared();
    // The flag took the display state from before the click: true means the changes are visible
    // now and are being turned off. It also keeps ShowChangeColumns quiet until they are turned on
    // or a new comparison starts.
    if (fChangesTurnedOff) view.Exclude(C::cacGrowthInTree);
    else view.Include(C::cacGrowthInTree);
    options->SetCompareAdjustView(view);
    if (fChangesTurnedOff) HideChangeColumns();
    else ShowChangeColumns();
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // The tree has to be redrawn too, which the column methods above do not do; they refresh the
    // lists alone.
    fForm.PresenterManager()->Update(TUpdateLevel::ualFull);
    QApplication::restoreOverrideCursor();
    fForm.UpdateActions();
    return;
  }
  TTaskDialogProperties dialog = TTaskDialogProperties::Create("Compare scan data now?");
  dialog.DialogCaption = "Question";
  dialog.MessageText = "Please select the data the currently selected scan shall be compared with.";
  dialog.IconType = TKivDialogIcon::diQuestion;
  // The buttons are numbered from this base: 0 for a saved file, 1 for a snapshot, 2 for cancel.
  // The numbers stay the same when the snapshot button is left out, so the tests below hold in
  // both cases.
  dialog.DefaultButton = mrCustomButtonBase;
  Ref<IKivDialogCustomButtons> buttons = dialog.CustomButtons();
  buttons->Add("Compare with XML", "Select a former saved XML report to compare the current scan with.",
               mrCustomButtonBase);
  // The snapshot choice is offered only where its command is.
  if (QAction* snapshot = fForm.Action("CompareSnapshotAction"); snapshot && snapshot->isVisible())
    buttons->Add("C&ompare with snapshot", "Select a snapshot to compare the current scan with.", mrCustomButtonBase + 1);
  buttons->Add("Cancel", "Don't compare now.", mrCustomButtonBase + 2);
  TModalResult answer = TDialog::ShowTaskDialog(dialog);
  // Cancel and a closed dialog match neither number and leave everything as it is. Compare makes
  // its own checks for a running scan.
  if (answer == mrCustomButtonBase) Compare("CompareIndexFileAction");
  else if (answer == mrCustomButtonBase + 1) Compare("CompareSnapshotAction");
}

void TScanCommands::CreateSnapshot() {
  Ref<IHierarchicalRoot> root = Root();
  if (!root) {
    TDialog::Show("To create a snapshot, please first select a scan in the directory tree.",
                  TKivDialogType::dtInformation, TKivDialogButtons{TKivDialogButton::dbOk}, TKivDialogResult::drOk);
    return;
  }
  const std::string path = root->GetPath();
  auto error = [](const std::string& pText) {
    TDialog::ShowError(pText, TKivDialogType::dtError, TKivDialogButtons{TKivDialogButton::dbClose},
                       TKivDialogResult::drClose);
  };
  TMountEntry mount;
  // Needs an absolute path that lies on a known mount; mount is filled by this call and read just
  // below.
  const bool local = !path.empty() && path.front() == '/' && TMountTable::FindMount(path, mount);
  // Besides network paths this refuses a local folder whose mount is a network file system, since
  // its snapshots would belong to another machine.
  if (TKivPathList::IsUNCPath(path) || TKivPathList::IsUncServer(path) ||
      (local && TMountTable::IsNetworkFileSystem(mount.FileSystem))) {
    error("Creation of snapshots for remote paths is not supported.");
    return;
  }
  Ref<TCustomShadowCopyProvider> provider;
  std::string reason;
  // If the path is not local the provider is not asked and reason stays empty; the message below
  // then uses its own text.
  if (!local || !TShadowCopyProviderFactory::TryGetShadowCopyProvider(path, TShadowCopyInterface::sciCreator, provider,
                                                                      reason)) {
    error("Cannot create snapshot for " + TDialog::EscapeText(path) + ".\r\n\r\n" +
          TDialog::EscapeText(local ? reason : "Snapshots are only supported on file system paths."));
    return;
  }
  // The tool runs with the user's own rights; what it refuses is shown, never asked again as root.
  std::shared_ptr<bool> alive = fAlive;
  // Returns at once and the work goes on in the background. The handler tests alive before
  // touching this object, because the window can close before the snapshot is done.
  Ref<IWorkItem> creation = TShadowCopyWorkItem::CreateAndQueue<TCreateShadowCopyWorkItem>(
      path, [this, alive](const Ref<IWorkItem>& pItem) {
        if (*alive) SnapshotCreated(pItem);
      },
      provider, fSnapshotCreation.Token());
  const std::string title = GetApplicationTitle();
  TAsyncProcedure::CreateAndQueue([creation, title] {
    // The notice that work is under way is skipped if the creation has already ended, so a quick
    // one shows its result alone.
    if (IsFinalStatus(creation->GetStatus())) return;
    TMainThreadQueue::Queue([title] {
      TKIVNotification::Notify(title,
                               title + " is currently creating a snapshot of the file system. You will be informed "
                                       "when the operation has been finished.",
                               false, false);
    });
  });
}

void TScanCommands::SnapshotCreated(const Ref<IWorkItem>& pItem) {
  auto* item = dynamic_cast<IShadowCopyWorkItem*>(pItem.Get());
  if (!item) return;
  // Success is told by a notification, a failure by a dialog that must be closed, with the tool's
  // message escaped for display.
  if (item->GetSuccess()) {
    const std::string title = GetApplicationTitle();
    TKIVNotification::Notify(title, title + " has successfully created a snapshot of the file system.", true, false);
    return;
  }
  TDialog::Show("Failed to create snapshot.", TDialog::EscapeText(item->GetErrorMessage()), TKivDialogType::dtError,
                TKivDialogButtons{TKivDialogButton::dbClose}, TKivDialogResult::drClose);
}

// ---- History ----------------------------------------------------------------------------------

void TScanCommands::PurgeHistory() {
  Ref<IHierarchicalRoot> root = Root();
  Ref<IHistoryDocument> history = HistoryDocument();
  if (!root || !history) return;
  // The default is today. The chosen value is cut to a whole number of days before purging:
  // 45000.75 becomes 45000, the start of that day.
  TDateTime date = Today();
  const std::string caption = "Purge History Values";
  const std::string prompt = "Please choose the date for purging history values. All values of \"" +
                             root->GetPath() + "\"" +
                             " before the chosen date will be removed permanently from the history graph.";
  // An installed prompt stands in for the date picker; both change date in place and return false
  // on cancel.
  bool confirmed = ScanPrompts().ChooseDate
                       ? ScanPrompts().ChooseDate(caption, prompt, date)
                       : TInputQuery::DatePicker(caption, prompt, date, 0, 0, TDateKind::dtkDate, false);
  if (!confirmed) return;
  // Values of the chosen day itself stay.
  history->PurgeHistory(static_cast<double>(static_cast<int64_t>(date)), root);
  // A full update of all presenters, because the history is not tied to one view.
  fForm.PresenterManager()->Update(TUpdateLevel::ualFull);
}

void TScanCommands::ImportHistory() {
  if (Ref<IHistoryDocument> history = HistoryDocument()) THistoryDocument::ImportHistoryFile(history);
}

void TScanCommands::ChangeHistoryLocation() {
  // The flag tells this call apart from the plain export command, which passes false.
  THistoryDocument::ExportHistoryFile(true);
  // Follows whether or not the user went through with the change, since no result is looked at;
  // the document is then asked for its data again.
  if (Ref<IHistoryDocument> history = HistoryDocument()) history->Invalidate(nullptr);
  fForm.PresenterManager()->Update(TUpdateLevel::ualFull);
}

// ---- Targets ----------------------------------------------------------------------------------

void TScanCommands::FillRecentMenu(QMenu* pMenu) {
  // Clearing a menu deletes the actions it owns, and their connections go with them, so refilling
  // does not pile up handlers.
  pMenu->clear();
  Ref<TGlobalOptions> options = ScanOptions();
  if (!options || options->RecentlyScannedPaths().empty()) return;
  // A copy, because the clear entry added next must not end up in the stored paths.
  std::vector<std::string> labels = options->RecentlyScannedPaths();
  labels.push_back(std::string("*** ") + kClearList + " ***");
  for (const std::string& label : labels) {
    QAction* entry = pMenu->addAction(QString::fromStdString(label));
    // The label is captured by value; the vector it comes from is gone when the entry is clicked.
    QObject::connect(entry, &QAction::triggered, &fForm, [this, label] { ScanRecent(label); });
  }
}

void TScanCommands::ScanRecent(const std::string& pLabel) {
  Ref<TGlobalOptions> options = ScanOptions();
  // The menu's last entry arrives here like a path and is known by its text, "*** Clear list ***".
  if (pLabel.find(kClearList) != std::string::npos) {
    if (options) options->ClearRecentlyScannedPaths();
    fForm.UpdateActions();
    return;
  }
  fForm.ScanPaths({pLabel});
}

std::vector<std::string> TScanCommands::ChosenPaths() const {
  // Ticks win over the selection: with "/a" ticked and "/b" selected only "/a" is returned. The
  // selection counts when nothing is ticked.
  std::vector<std::string> paths = fDriveList ? fDriveList->CheckedDrives() : std::vector<std::string>();
  if (paths.empty() && fDriveList)
    for (TKivCheckableListItem* item : fDriveList->SelectedItems()) paths.push_back(item->Path);
  return paths;
}

void TScanCommands::ScanSelectedDrives() {
  if (!fDriveList) return;
  std::vector<std::string> paths = ChosenPaths();
  if (paths.empty()) return;
  fForm.ScanPaths(paths);
  if (QWidget* tree = fForm.findChild<QWidget*>("DirectoryTree"); tree && tree->isEnabled() && tree->isVisible())
    tree->setFocus();
}

// The prompt yields one path, the dialog possibly several; both end in AddToDriveList, which
// ignores an empty one.
void TScanCommands::AddUncPath() {
  std::string path;
  if (ScanPrompts().ChoosePath) {
    if (!ScanPrompts().ChoosePath("Please choose a mount point or enter a network path at the bottom.", path)) return;
  } else {
    // Several folders at once; a path can be typed into the edit box, shares included.
    TKivBrowseForFolder browser(&fForm);
    browser.WindowTitle = "Add to drive list";
    browser.Title = "Please choose a mount point or enter a network path at the bottom.";
    browser.SetOptions({TKivBrowseFlag::bfNewDialogStyle, TKivBrowseFlag::bfEditBox, TKivBrowseFlag::bfReturnInvalidPath,
                        TKivBrowseFlag::bfAllowMultiSelect});
    if (!browser.Execute()) return;
    for (const std::string& chosen : browser.Paths()) AddToDriveList(chosen);
    return;
  }
  AddToDriveList(path);
}

void TScanCommands::AddToDriveList(const std::string& pPath) {
  if (pPath.empty()) return;
  Ref<TGlobalOptions> options = ScanOptions();
  if (options) {
    // A reference into the options, so the entry is stored by adding it here. A path already
    // present is not added twice.
    std::vector<std::string>& added = options->AdditionalDrivesForDriveList();
    if (std::find(added.begin(), added.end(), pPath) == added.end()) added.push_back(pPath);
    // A drive that was removed earlier is on the exclude list and would stay hidden without this
    // line.
    options->DriveListExcludes().Remove(pPath);
  }
  if (fDriveList) ApplyDriveListOptions(*fDriveList);
}

void TScanCommands::AddAllSharesOfServer() {
  // Doubles as an example in the edit box: if it comes back unchanged, it counts as no input.
  std::string server = "\\\\Server";
  const std::string caption = "Add all shares of a Server", prompt = "Please enter a valid server name:";
  bool confirmed = ScanPrompts().QueryString ? ScanPrompts().QueryString(caption, prompt, server)
                                         : TInputQuery::QueryString(caption, prompt, server);
  if (!confirmed || server.empty() || server == "\\\\Server") return;
  // A bare name is completed, so "nas" becomes "\\nas"; the result must then still pass the server
  // test.
  if (!server.starts_with("\\\\")) server = "\\\\" + server;
  if (!TKivPathList::IsUncServer(server)) {
    TDialog::ShowError(ScanQuoted(server) + " is not a valid server path.", TKivDialogType::dtError,
                       TKivDialogButtons{TKivDialogButton::dbClose}, TKivDialogResult::drClose);
    return;
  }
  try {
    Ref<IHierarchicalEnumerator> shares =
        THierarchicalEnumeratorFactory::CreateForPath(server, THierarchicalEnumeratorOptions::Empty(), false);
    Ref<TGlobalOptions> options = ScanOptions();
    while (shares->Next()) {
      std::string share = shares->GetFullPath();
      std::error_code error;
      // A share given as a local path is left out if it does not exist. Other forms cannot be
      // tested on the disk and are taken as they are.
      if (share.empty() || (share.front() == '/' && !fs::exists(share, error))) continue;
      if (options) options->AdditionalDrivesForDriveList().push_back(share);
    }
    if (fDriveList) ApplyDriveListOptions(*fDriveList);
  } catch (const EOSError& e) {
    TDialog::ShowError(e);
  } catch (const ENotSupportedException& e) {
    TDialog::ShowError(e);
  }
}

void TScanCommands::RemoveFromDriveList() {
  if (!fDriveList) return;
  Ref<TGlobalOptions> options = ScanOptions();
  std::vector<std::string> paths;
  // The paths are copied out first, because Remove below takes away the items they come from.
  for (TKivCheckableListItem* item : fDriveList->SelectedItems()) paths.push_back(item->Path);
  for (const std::string& path : paths) {
    if (options) {
      // A drive stays away when removed; a share or folder the user added is just forgotten.
      if (!path.starts_with("\\")) options->DriveListExcludes().Add(path);
      // Done for drives too: a path the user added is stored in the options and would otherwise
      // come back with the next refill.
      std::erase(options->AdditionalDrivesForDriveList(), path);
    }
    fDriveList->Remove(path);
  }
  // Applied once after the loop, so the list matches the options again however many rows were
  // removed.
  ApplyDriveListOptions(*fDriveList);
  fForm.UpdateActions();
}

void TScanCommands::ApplyDrivesPanelVisibility() {
  Ref<TGlobalOptions> options = ScanOptions();
  // The user's choice, and-ed with the user level's drive list.
  const bool shown = options && options->GetShowDrivesPanel() &&
                     TMainWindowUILevel::CurrentOptions().Contains(TUIOption::ShowDriveList);
  if (QWidget* panel = fForm.findChild<QWidget*>("DriveListPanel")) panel->setVisible(shown);
  if (fDriveList) {
    // A hidden list is disabled as well, which is the state the options ask for and keeps it out
    // of use.
    fDriveList->setEnabled(shown);
    // Shown again, it reads the mounts and their space at once.
    if (shown) {
      ApplyDriveListOptions(*fDriveList);
      fDriveList->SmartRefresh();
    }
  }
  if (QAction* a = fForm.Action("ShowDrivesPanelAction")) a->setChecked(shown);
}

void TScanCommands::OpenDrivesInFileManager() {
  if (!fDriveList) return;
  // Network paths that start with a backslash have no local URL and are passed over.
  for (TKivCheckableListItem* item : fDriveList->SelectedItems())
    if (const std::string& path = item->Path; !path.empty() && path.front() == '/') QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(path)));
}

void TScanCommands::ToggleDriveNames() {
  Ref<TGlobalOptions> options = ScanOptions();
  if (!options) return;
  // The option is the source, not the action's check mark; UpdateActions sets the mark from it
  // afterwards.
  options->SetDriveListShowShellObjectNames(!options->GetDriveListShowShellObjectNames());
  if (fDriveList) fDriveList->SetShowShellObjectNames(options->GetDriveListShowShellObjectNames());
  fForm.UpdateActions();
}

void TScanCommands::ImportPathsFromClipboard() {
  if (!fDriveList) return;
  TClipboard* clipboard = GetClipboardSafe(true);
  if (!clipboard) return;
  const std::vector<std::string> candidates = GetPathsFromClipboard(*clipboard);
  // Nothing that looks like a path was found. Paths that exist but are unsuitable are sorted out
  // further down and lead to a smaller count.
  if (candidates.empty()) {
    TDialog::ShowError("Clipboard does not contain any valid paths.", TKivDialogType::dtError,
                       TKivDialogButtons{TKivDialogButton::dbClose}, TKivDialogResult::drClose);
    return;
  }
  Ref<TGlobalOptions> options = ScanOptions();
  int added = 0;
  // Folders only; files and what does not exist are passed over.
  for (const std::string& path : candidates) {
    std::error_code error;
    // Paths already in the list are skipped and not counted. The error code keeps an unreadable
    // path from raising an exception.
    if (fDriveList->DriveItem(path) || !fs::is_directory(path, error)) continue;
    if (options) {
      options->DriveListExcludes().Remove(path);
      std::vector<std::string>& paths = options->AdditionalDrivesForDriveList();
      if (std::find(paths.begin(), paths.end(), path) == paths.end()) paths.push_back(path);
    }
    ++added;
  }
  ApplyDriveListOptions(*fDriveList);
  // The number counts new folders, not pasted lines: five paths of which two are files and one is
  // already listed report 2. It can be 0.
  TDialog::Show("A total number of " + std::to_string(added) + " path(s) has been imported from clipboard.",
                TKivDialogType::dtInformation, TKivDialogButtons{TKivDialogButton::dbOk}, TKivDialogResult::drOk);
}

void TScanCommands::ImportScanPathsFromFile() {
  Ref<TGlobalOptions> options = ScanOptions();
  std::vector<std::string> files;
  if (!OpenFiles(fForm,
                 OpenRequest({TFileFilter::ffAllFiles, TFileFilter::ffText, TFileFilter::ffCsv}, TFileFilter::ffText,
                             options ? options->GetLastSelectedPath() : "", true),
                 files))
    return;
  Ref<IPresenterManager<TElement>> manager = fForm.PresenterManager();
  // The details list is cleared by updating it with no node before the new scans begin.
  if (Ref<IPresenter<TElement>> details = manager ? manager->GetPresenter(PresenterIDOfKey("DetailsList")) : nullptr)
    details->Update(nullptr, TUpdateLevel::ualFull);
  try {
    // Each file is read and scanned on its own, so a path listed in two files is scanned per file.
    for (const std::string& name : files) {
      std::string file = WithoutQuotes(name);
      std::ifstream in(file, std::ios::binary);
      // The first file that cannot be opened ends the import. Scans started from earlier files
      // keep running, and later files are not read.
      if (!in) throw EFileNotFoundException("The file \"" + file + "\" could not be opened.");
      std::stringstream text;
      text << in.rdbuf();
      // Several roots can be waiting to be shown at once; each becomes current when the tree lists
      // it, so the last one listed stays selected.
      for (const std::string& path : ScanPathsOfText(text.str()))
        if (Ref<IHierarchicalRoot> root = TDSMCustomRoots::Scan(TargetPath(path), Roots(), false))
          ShowRootWhenListed(fForm, root);
    }
  } catch (const std::exception& e) {
    TDialog::Show("Error loading file: ", e.what(), TKivDialogType::dtError, TKivDialogButtons{TKivDialogButton::dbOk},
                  TKivDialogResult::drOk);
  }
}

} // namespace

// Replaces the whole set, so members left empty in pPrompts bring back the real dialogs.
void SetScanCommandPrompts(TScanCommandPrompts pPrompts) { ScanPrompts() = std::move(pPrompts); }

void AddScanCommands(TMainForm& pForm) {
  // Lives as long as the window: the actions' handlers point into it.
  auto* commands = new TScanCommands(pForm);
  // Connected before Add, so the object is freed with the window even if registering the commands
  // fails part way.
  QObject::connect(&pForm, &QObject::destroyed, [commands] { delete commands; });
  commands->Add();
}

// True only for a compared root while the options ask for size changes. It sets the check mark of
// the size changes command.
bool ShowSizeChanges(TMainForm& pForm) {
  Ref<IHierarchicalRoot> root = pForm.CurrentRoot();
  Ref<TGlobalOptions> options = ScanOptions();
  return root && options && root->GetState().Contains(TRootState::rsCompared) && options->GetShowSizeChangesIfCompared();
}

// Expects one path per line. "/data \r\n\n/srv" gives "/data" and "/srv" to the path list: the
// carriage return and trailing blanks go, and the empty line is skipped. Blanks at the start of a
// line are kept.
std::vector<std::string> ScanPathsOfText(const std::string& pText) {
  TKivPathList list;
  std::string text = pText;
  // A UTF-8 byte order mark takes three bytes at the start of the text. Left in, it would become
  // part of the first path.
  if (text.starts_with("\xEF\xBB\xBF")) text.erase(0, 3);
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    while (!line.empty() && (line.back() == '\r' || line.back() == ' ' || line.back() == '\t')) line.pop_back();
    if (!line.empty()) list.Add(line);
  }
  return list.ToVector();
}

} // namespace kiv
