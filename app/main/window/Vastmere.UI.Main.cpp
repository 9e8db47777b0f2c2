/*
 * Builds and runs the main window of a disk-usage program: it lays out the widgets, binds a
 * presenter to each view, registers commands and turns typed, dropped or stored paths into scans.
 * Control runs from an action, key or drop to a scan; the new root waits as the pending one until
 * the directory tree has a node for it, and then becomes the current element that the views
 * display. Timers refresh the views and keep command states, caption and splitter in step with the
 * scans. The widgets, presenters and flags sit in one private struct, which the command groups
 * reach through the form's methods. Construction order matters: basic actions, layout, presenters,
 * command groups, stored layout, first scans. Dispose undoes this in a fixed order and leaves a
 * flag that later calls test.
 */
#include "app/main/window/Vastmere.UI.Main.h"

#include "lib/core/Kiv.Application.h"
#include "lib/core/Kiv.CommandLine.h"
#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.MainThread.h"
#include "charts/treemap/Kiv.Presenter.Charts.Treemap.h"
#include "presenters/views/Kiv.Presenter.Details.h"
#include "presenters/views/Kiv.Presenter.OverviewPanel.h"
#include "presenters/views/Kiv.Presenter.Options.h"
#include "shell/preview/Kiv.Presenter.Preview.h"
#include "presenters/views/Kiv.Presenter.Statistics.h"
#include "presenters/views/Kiv.Presenter.Status.h"
#include "presenters/views/Kiv.RaziRovorAzidodovir.Presenter.DirectoryTree.VirtualTree.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "shell/controls/Kiv.Shell.FolderCombo.h"
#include "lib/concurrency/Kiv.ThreadUtils.h"
#include "lib/concurrency/Kiv.Thread.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "ui/controls/Kiv.UI.Application.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.Edit.h"
#include "ui/controls/Kiv.UI.PresenterActions.h"
#include "ui/controls/Kiv.UI.Splitter.h"
#include "charts/treemap/Kiv.UI.Treemap.Chart.h"
#include "charts/treemap/Kiv.UI.Treemap.ColorOptions.h"
#include "ui/controls/Kiv.UI.Statusbar.h"
#include "ui/controls/Kiv.UI.ToggleControlAction.h"
#include "charts/Kiv.UI.Treemap.Worker.h"
#include "presenters/views/Kiv.ViewModel.AssocSizeArray.h"
#include "presenters/views/Kiv.ViewModel.Details.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "shell/namespace/KivSelectionList.h"
#include "app/commandline/Vastmere.CommandLine.Job.h"
#include "scan/engine/Vastmere.Custom.Root.h"
#include "model/Vastmere.Interfaces.h"
#include "history/Vastmere.Ncdu.Json.h"
#include "options/Vastmere.Options.h"
#include "scan/engine/Vastmere.UI.Dialogs.h"
#include "app/main/window/Vastmere.Presenter.FolderDropDown.h"
#include "app/main/window/Vastmere.Presenter.JumpList.h"
#include "app/main/window/Vastmere.UI.Main.ChartCommands.h"
#include "app/main/window/Vastmere.UI.Main.ChartPages.h"
#include "app/main/window/Vastmere.UI.Main.ClipBoardCommands.h"
#include "app/main/window/Vastmere.UI.Main.ExportCommands.h"
#include "app/main/window/Vastmere.UI.Main.ContextMenus.h"
#include "app/main/window/Vastmere.UI.Main.FileCommands.h"
#include "app/main/window/Vastmere.UI.Main.HelpCommands.h"
#include "app/main/window/Vastmere.UI.Main.OptionsCommands.h"
#include "app/main/window/Vastmere.UI.Main.ActionSearch.h"
#include "app/main/window/Vastmere.UI.Main.Ribbon.h"
#include "app/main/window/Vastmere.UI.Main.ScanCommands.h"
#include "app/main/window/Vastmere.UI.Main.ScanControlCommands.h"
#include "app/main/window/Vastmere.UI.Main.UILevel.h"
#include "app/main/window/Vastmere.UI.Main.ViewCommands.h"
#include "app/main/window/Vastmere.Startup.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QAbstractItemView>
#include <QMouseEvent>
#include <QPointer>
#include <QSplitter>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <filesystem>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace kiv {

// The parse result is dropped, so a caller gets no sign that a key is unknown; the id starts
// value-initialised, and FocusedPresenterID treats such an id as "no presenter".
TPresenterID PresenterIDOfKey(std::string_view pKey) {
  TPresenterID id{};
  TPresenterIDHelper::TryParseKey(pKey, id);
  return id;
}

namespace {

using TElement = Ref<IHierarchicalElement>;

// The table is built once, at the first call, and indexed by the enum's number. It covers the
// values from 0 to vt_CreationDate without gaps, so pType must lie in that range: the index is not
// checked. The returned reference stays valid because the vector is not changed afterwards.
const TShellColumnId& Column(TViewType pType) {
  static std::vector<TShellColumnId> columns = [] {
    std::vector<TShellColumnId> c;
    for (int i = 0; i <= static_cast<int>(TViewType::vt_CreationDate); ++i)
      c.push_back(TMetaDataHelper::FromViewType(static_cast<TViewType>(i)));
    return c;
  }();
  return columns[static_cast<size_t>(pType)];
}

// The characters the folder box's text loses at both ends.
bool IsTrimmed(char32_t pChar) {
  // Two of these code points lie beyond ASCII and take several bytes in UTF-8, which is why
  // ScanTargetsOfText converts the text to UTF-32 before it trims.
  return pChar <= 0x20 || pChar == 0x7F || pChar == 0xA0 || pChar == 0x200B;
}

// "Scan the selected root again." with F5 becomes "Scan the selected root again. (F5)"; a command
// without a key keeps its plain hint. Native text spells the keys as the platform does.
std::string WithShortcut(const std::string& pHint, const QKeySequence& pKey) {
  if (pKey.isEmpty()) return pHint;
  return pHint + " (" + pKey.toString(QKeySequence::NativeText).toStdString() + ")";
}

// StartScanning and ScanPaths both go through this, so a typed path and a dropped one reach the
// scan engine in the same form.
std::string RootPathOf(std::string pPath) { return TCommandLineJob::ScanTargetPath(std::move(pPath)); }

// Keeps the order of the drop. Remote URLs and plain files are left out without a message, and
// missing data gives an empty list, so callers need no null test of their own.
std::vector<std::string> PathsOfMime(const QMimeData* pData) {
  std::vector<std::string> paths;
  if (!pData || !pData->hasUrls()) return paths;
  for (const QUrl& url : pData->urls()) {
    if (!url.isLocalFile()) continue;
    QString file = url.toLocalFile();
    if (QFileInfo(file).isDir()) paths.push_back(file.toStdString());
  }
  return paths;
}

// The dropped scan files of ncdu and gdu, which open as saved scans.
std::vector<std::string> ScanFilesOfMime(const QMimeData* pData) {
  std::vector<std::string> files;
  if (!pData || !pData->hasUrls()) return files;
  for (const QUrl& url : pData->urls()) {
    if (!url.isLocalFile()) continue;
    const std::string file = url.toLocalFile().toStdString();
    // The isFile test keeps out a folder that merely bears such a name. As PathsOfMime accepts
    // folders alone, a dropped item lands in one of the two lists at most.
    if (IsNcduScanFileName(file) && QFileInfo(url.toLocalFile()).isFile()) files.push_back(file);
  }
  return files;
}

// The shown scan's name before the program's title; a stopped scan and the modes say so.
std::string WindowCaptionOf(const Ref<IHierarchicalRoot>& pRoot, const Ref<TGlobalOptions>& pOptions) {
  // Grows from the inside out: a stopped scan named "data" gives "data (scan stopped) - " followed
  // by the title, and then the mode. Without a root, or before the root has its top folder, the
  // title stands alone. Read-only mode hides the restricted one, since just one of them is
  // appended. UpdateActions compares the result with the last caption, so any change here also
  // triggers its refresh of the status bar.
  std::string caption = GetApplicationTitle();
  if (TElement top = pRoot ? pRoot->GetHierarchicalObject() : nullptr) {
    std::string name = top->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_Title));
    if (name.empty()) name = pRoot->GetPath();
    const TRootStates state = pRoot->GetState();
    // A terminated root that is scanning again does not count as stopped, so both states are
    // tested.
    if (state.Contains(TRootState::rsTerminated) && !state.Contains(TRootState::rsScanning))
      name += " (" + LoadResString("scan stopped") + ")";
    caption = name + " - " + caption;
  }
  if (pOptions && pOptions->GetReadOnlyMode())
    caption += "    (" + LoadResString("Read-only Mode") + ")";
  else if (pOptions && pOptions->GetRestrictedMode())
    caption += "    (" + LoadResString("Restricted Mode") + ")";
  return caption;
}

} // namespace

// The widgets are raw pointers because their Qt parents delete them. The presenters exist from
// CreatePresenters until Dispose and are null outside that span, so code that a timer, an event or
// a command can reach tests them or the Disposed flag first.
struct TMainForm::TPrivate {
  TMainForm* Form = nullptr;
  Ref<TGlobalOptions> Options;
  Ref<TRaziRovorAzidodovirPresenterManager> PresenterManager;
  Ref<IScanRoots> Roots;
  Ref<TDirectoryTreePresenterVirtualTree> DirectoryTree;
  Ref<TKivDetailsListPresenter> DetailsPresenter;
  Ref<TFolderTreemapPresenter> TreemapPresenter;
  // The treemap's colours as the options keep them.
  Ref<TTreemapColorOptions> TreemapColors;
  Ref<TVMPExtensionsListPresenter> ExtensionsPresenter;
  Ref<TVMPUsersListPresenter> UsersPresenter;
  Ref<TVMPTopFilesListPresenter> TopFilesPresenter;
  Ref<TStatusBarPresenter> StatusPresenter;
  Ref<TOverviewPanelPresenter> OverviewPresenter;
  std::unique_ptr<TMainChartPages> ChartPages;
  Ref<TShellComboPresenter> FolderComboPresenter;
  Ref<TJumpListPresenter> JumpListPresenter;
  Ref<TKivPreviewPresenter<TElement>> PreviewPresenter;
  // A root the user just asked for becomes the shown one once its top folder exists.
  Ref<IHierarchicalRoot> PendingCurrentRoot;
  CancellationToken Cancellation;
  // True for targets handed to the constructor, but not for paths taken from the startup options.
  bool ScanPathsGivenOnStartup = false;
  // Only which they are: the window holds no scan the user removes.
  std::vector<const IHierarchicalRoot*> CommandLineRoots;
  // Set in the middle of Dispose, once the layout and the startup paths are stored. Handlers that
  // may still run afterwards return early on it.
  bool Disposed = false;
  std::string Caption;
  // The tree's share of the main splitter's width.
  double LeftShare = 1.0 / 3;

  // Sizes of 300 and 700 give a share of 0.3. A splitter that has no width yet leaves the old
  // share alone, and the clamp means that a tree dragged shut is remembered as a tenth of the
  // width.
  void RememberSplitterShare() {
    QList<int> sizes = MainSplitter->sizes();
    const int total = sizes.size() == 2 ? sizes[0] + sizes[1] : 0;
    if (total > 0) LeftShare = std::clamp(static_cast<double>(sizes[0]) / total, 0.1, 0.75);
  }
  // Puts the tree back to LeftShare, rounded to whole pixels: 1000 pixels at one third give 333
  // and 667. A difference of one pixel is let pass, so that the repeated calls from TimerTick do
  // not lay out the window again for a rounding error.
  void KeepSplitterShare() {
    QList<int> sizes = MainSplitter->sizes();
    const int total = sizes.size() == 2 ? sizes[0] + sizes[1] : 0;
    if (total <= 0) return;
    const int left = static_cast<int>(total * LeftShare + 0.5);
    if (std::abs(sizes[0] - left) > 1) MainSplitter->setSizes({left, total - left});
  }

  // The memory the end of a scan used for a while (the views, the statistics, the history) goes
  // back to the system once the window has been idle for some seconds after its scans: the
  // allocator keeps what was freed otherwise, and the window would stay that much larger.
  bool TrimPending = false;
  // Has a meaning only while TrimPending is set.
  std::chrono::steady_clock::time_point LastBusy;
  // Called at each idle tick. Any busy root, shown or not, moves LastBusy forward; if the last
  // busy tick was at second 10, the first tick from second 15 on trims, once. A scan started in
  // between begins the wait anew. The steady clock keeps a change of the system time from
  // shortening or stretching the wait.
  void TrimAfterScans() {
    bool busy = false;
    if (Roots)
      for (auto it = Roots->GetEnumerator(); it && it->MoveNext();)
        if (Ref<IHierarchicalRoot> root = it->GetCurrent()) {
          const TRootStates state = root->GetState();
          busy = busy || state.Contains(TRootState::rsInitializing) || state.Contains(TRootState::rsScanning) ||
                 state.Contains(TRootState::rsComparing);
        }
    const auto now = std::chrono::steady_clock::now();
    if (busy) {
      TrimPending = true;
      LastBusy = now;
      return;
    }
    if (!TrimPending || now - LastBusy < std::chrono::seconds(5)) return;
    TrimPending = false;
#if defined(__GLIBC__)
    // The argument 0 asks glibc to keep no spare room at the top of the heap.
    malloc_trim(0);
#endif
  }

  QTimer* Timer = nullptr;
  // Every view follows a running scan in full at the interval the options set.
  QTimer* RefreshTimer = nullptr;
  QTimer* IdleTimer = nullptr;
  QWidget* FolderComboPanel = nullptr;
  TKivFolderCombo* FolderCombo = nullptr;
  // A QPointer reads null once Qt has deleted the completer; eventFilter tests it before it asks
  // for the popup, since events can still arrive while the widgets are going.
  QPointer<TFolderCompleter> FolderCompleter;
  // While the folder box's focus-out is handled.
  bool FolderBoxLosingFocus = false;
  QWidget* NavigationPanel = nullptr;
  QWidget* OverViewPanel = nullptr;
  TKivSplitter* MainSplitter = nullptr;
  TKivSplitter* LeftPanel = nullptr;
  TVirtualStringTreeEx* DirectoryTreeView = nullptr;
  QWidget* DriveListPanel = nullptr;
  TKivSplitter* MainPanel = nullptr;
  TDetailsPane* PreviewPanel = nullptr;
  // The preview pane's width at 96 dpi while it is hidden.
  int PreviewWidth = 240;
  QTabWidget* PageControl = nullptr;
  QWidget* DetailsSheet = nullptr;
  QWidget* TreemapSheet = nullptr;
  TVirtualStringTreeEx* DetailsList = nullptr;
  QWidget* ExtensionsSheet = nullptr;
  QWidget* UsersSheet = nullptr;
  QWidget* TopFilesSheet = nullptr;
  TVirtualStringTreeEx* ExtensionsList = nullptr;
  TVirtualStringTreeEx* UsersList = nullptr;
  TVirtualStringTreeEx* TopFilesList = nullptr;
  TTreemapChart* Treemap = nullptr;
  TKivStatusBar* StatusBar = nullptr;
  // Keyed by object name. Indexing with an unknown name would insert a null action, so names that
  // may be missing go through TMainForm::Action, which uses find.
  std::map<std::string, QAction*> Actions;
  // In the order of registration, which is also the order in which ActivateViewState looks for a
  // matching action.
  std::vector<QAction*> ActionOrder;
  // Run at the end of UpdateActions in the order they were added, so a later updater has the last
  // word on an action that two of them set.
  std::vector<std::function<void()>> ActionUpdaters;

  // pInstance, when given, runs its command itself.
  QAction* AddAction(const char* pName, const char* pCaption, const char* pHint, const QKeySequence& pKey,
                     std::function<void()> pExecute, QAction* pInstance = nullptr) {
    // An action made here belongs to the form, which deletes it. A given instance keeps its owner
    // and gets the same texts, shortcut and registration.
    QAction* action = pInstance ? pInstance : new QAction(Form);
    action->setText(QString::fromUtf8(pCaption));
    action->setObjectName(pName);
    action->setShortcut(pKey);
    action->setShortcutContext(Qt::WindowShortcut);
    action->setToolTip(QString::fromStdString(WithShortcut(pHint, pKey)));
    action->setStatusTip(QString::fromUtf8(pHint));
    // A given instance must not be connected: AddPresenterCommand passes an empty pExecute along
    // with it, and calling an empty std::function throws.
    if (!pInstance)
      QObject::connect(action, &QAction::triggered, Form, [pExecute] {
        // Qt does not support exceptions that leave a slot, so a failing command is logged here
        // and the window goes on.
        try {
          pExecute();
        } catch (const std::exception& e) {
          TDebug::LogException(e);
        }
      });
    // Being added to the form makes the shortcut work even when no button or menu shows the
    // action.
    Form->addAction(action);
    Actions[pName] = action;
    ActionOrder.push_back(action);
    return action;
  }

  QToolButton* Button(QAction* pAction, QWidget* pParent) {
    auto* b = new QToolButton(pParent);
    b->setDefaultAction(pAction);
    // "StartScanningAction" gives "StartScanningButton", the name under which eventFilter looks
    // for the button. Renaming the action breaks that search.
    b->setObjectName(pAction->objectName().replace("Action", "Button"));
    b->setToolButtonStyle(Qt::ToolButtonTextOnly);
    // Tab reaches the button, but a click does not move the focus to it, so the folder box keeps
    // the focus and its text while the command runs.
    b->setFocusPolicy(Qt::TabFocus);
    return b;
  }

  // Null before CreatePresenters, after Dispose and while nothing is selected; callers have to
  // expect all three.
  TElement Current() const { return PresenterManager ? PresenterManager->GetCurrentHierarchicalObject() : nullptr; }
  Ref<IHierarchicalRoot> CurrentRoot() const {
    TElement e = Current();
    return e ? e->GetRoot() : nullptr;
  }

  void BuildLayout();
  void CreatePresenters();
  void RestoreLayout();
  // At the first show, the window at its restored size: the splits as they were stored.
  void ApplyStoredSplits();
  void StoreLayout();
  // As read from the options (96 dpi); -1 when none is stored.
  int StoredLeft = -1;
  int StoredWidth = -1;
  int StoredDrives = -1;
  // Set at the first showEvent, so hiding and showing the window later does not throw away splits
  // the user has moved since.
  bool SplitsApplied = false;
};

// Runs after the constructor has registered the folder commands, since the buttons take them from
// Actions, and before CreatePresenters, which binds presenters to the widgets made here. The
// object names are more than labels: FocusedPresenterID parses a list's name as its presenter key,
// so a renamed list is no longer recognised.
void TMainForm::TPrivate::BuildLayout() {
  auto* layout = new QVBoxLayout(Form);
  layout->setContentsMargins(4, 4, 4, 0);
  layout->setSpacing(4);

  // The strip above the views: the folder box with its commands, and the scan overview.
  NavigationPanel = new QWidget(Form);
  NavigationPanel->setObjectName("NavigationPanel");
  auto* strip = new QHBoxLayout(NavigationPanel);
  strip->setContentsMargins(0, 0, 0, 0);
  FolderComboPanel = new QWidget(NavigationPanel);
  FolderComboPanel->setObjectName("FolderComboPanel");
  auto* combo = new QHBoxLayout(FolderComboPanel);
  combo->setContentsMargins(0, 0, 0, 0);
  FolderCombo = new TKivFolderCombo(FolderComboPanel);
  FolderCombo->SetEditable(true);
  FolderCombo->setMinimumWidth(320);
  FolderCombo->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
  FolderCombo->lineEdit()->setPlaceholderText("Folder to scan (several separated by ;)");
  FolderCombo->setToolTip("Folder to scan: type a path and press Enter, or choose one (F4)");
  FolderCombo->installEventFilter(Form);
  FolderCombo->lineEdit()->installEventFilter(Form);
  // A typed path drops down the folders it may go on with.
  FolderCompleter = new TFolderCompleter(FolderCombo->lineEdit());
  FolderCompleter->MultiplePaths = true;
  FolderCompleter->popup()->installEventFilter(Form);
  QObject::connect(FolderCombo, qOverload<int>(&QComboBox::activated), Form, [this](int) {
    // The box also says "activated" when it loses the focus with the text of one of its entries
    // (another control clicked, the window closing): that is no pick and scans nothing.
    if (Disposed || FolderBoxLosingFocus) return;
    // Choosing a folder that is loaded already shows it instead of scanning it again.
    std::vector<std::string> targets = ScanTargetsOfText(FolderCombo->currentText().toStdString());
    // Just a single target can be shown from what is loaded. Several paths, or a root that has no
    // top folder yet, go on to StartScanning.
    if (targets.size() == 1 && Roots)
      if (Ref<IHierarchicalRoot> root = Roots->FindRootByPath(targets.front()))
        if (TElement top = root->GetHierarchicalObject()) {
          PresenterManager->SetCurrentHierarchicalObject(top);
          return;
        }
    Form->StartScanning();
  });
  combo->addWidget(FolderCombo, 1);
  combo->addWidget(Button(Actions["SelectDirectoryAction"], FolderComboPanel));
  combo->addWidget(Button(Actions["StartScanningAction"], FolderComboPanel));
  combo->addWidget(Button(Actions["StopScanAction"], FolderComboPanel));
  combo->addWidget(Button(Actions["UpdateAction"], FolderComboPanel));
  strip->addWidget(FolderComboPanel, 3);
  OverViewPanel = new QWidget(NavigationPanel);
  OverViewPanel->setObjectName("OverViewPanel");
  new QHBoxLayout(OverViewPanel);
  OverViewPanel->layout()->setContentsMargins(0, 0, 0, 0);
  // The image of the scanned object stands first in the strip.
  auto* overviewImage = new QLabel(OverViewPanel);
  overviewImage->setObjectName("OverviewImage");
  overviewImage->setFixedSize(20, 20);
  strip->addWidget(OverViewPanel, 2);
  layout->addWidget(NavigationPanel);

  MainSplitter = new TKivSplitter(Qt::Horizontal, Form);
  MainSplitter->setObjectName("MainSplitter");
  LeftPanel = new TKivSplitter(Qt::Vertical, MainSplitter);
  LeftPanel->setObjectName("LeftPanel");
  LeftPanel->SetAlign(TSplitterAlign::alBottom);
  DirectoryTreeView = new TVirtualStringTreeEx(LeftPanel);
  DirectoryTreeView->setObjectName("DirectoryTree");
  DirectoryTreeView->SetEmptyListMessage("Type a folder in the box above and press Enter, or drop a folder here.");
  DriveListPanel = new QWidget(LeftPanel);
  DriveListPanel->setObjectName("DriveListPanel");
  DriveListPanel->hide();
  // The cards, and right of them the preview pane, which keeps its width when the window changes.
  MainPanel = new TKivSplitter(Qt::Horizontal, MainSplitter);
  MainPanel->setObjectName("MainPanel");
  PageControl = new QTabWidget(MainPanel);
  PageControl->setObjectName("PageControl");
  PageControl->setDocumentMode(true);
  // Adds one card and returns its page. The calls below fix the order of the tabs, and StoreLayout
  // keeps the open card as an index, so a card inserted or moved in between changes which one a
  // stored index opens.
  auto sheet = [this](const char* pName, const char* pCaption) {
    auto* page = new QWidget(PageControl);
    page->setObjectName(pName);
    auto* l = new QVBoxLayout(page);
    l->setContentsMargins(0, 0, 0, 0);
    PageControl->addTab(page, pCaption);
    return page;
  };
  DetailsSheet = sheet("DetailsSheet", "&Details");
  DetailsList = new TVirtualStringTreeEx(DetailsSheet);
  DetailsList->setObjectName("DetailsList");
  DetailsSheet->layout()->addWidget(DetailsList);
  TreemapSheet = sheet("TreemapSheet", "&Treemap");
  auto* treemapPanel = new QWidget(TreemapSheet);
  treemapPanel->setObjectName("TreemapPanel");
  TreemapSheet->layout()->addWidget(treemapPanel);
  Treemap = TTreeMapChartBasePresenter::CreateChart(treemapPanel);
  Treemap->setObjectName("Treemap");
  // Filled by the chart views.
  sheet("ChartSheet", "&Charts");
  // A card with a chart panel holds the list above it in a splitter; the chart views fill the panel.
  auto listSheet = [&sheet](const char* pSheetName, const char* pCaption, const char* pListName,
                            TVirtualStringTreeEx*& pList, const char* pChartPanel = nullptr) {
    QWidget* page = sheet(pSheetName, pCaption);
    // Without a chart panel the list fills the page, as for the top files. pList is a reference to
    // the member, so the list is in place for CreatePresenters in both cases.
    if (!pChartPanel) {
      pList = new TVirtualStringTreeEx(page);
      pList->setObjectName(pListName);
      page->layout()->addWidget(pList);
      return page;
    }
    auto* split = new TKivSplitter(Qt::Vertical, page);
    // "ExtensionsSheet" gives "ExtensionsSplitter".
    split->setObjectName(QString::fromUtf8(pSheetName).replace("Sheet", "Splitter"));
    split->SetAlign(TSplitterAlign::alBottom);
    page->layout()->addWidget(split);
    // The list's own panel: what its presenter adds beside it (the filter bar, its buttons) stays
    // with it instead of becoming panes of the splitter.
    auto* listPanel = new QWidget(split);
    listPanel->setObjectName(QString::fromUtf8(pListName) + "Panel");
    auto* listLayout = new QVBoxLayout(listPanel);
    listLayout->setContentsMargins(0, 0, 0, 0);
    pList = new TVirtualStringTreeEx(listPanel);
    pList->setObjectName(pListName);
    listLayout->addWidget(pList);
    auto* panel = new QWidget(split);
    panel->setObjectName(pChartPanel);
    auto* l = new QVBoxLayout(panel);
    l->setContentsMargins(0, 0, 0, 0);
    // The list takes what the window gains or loses; the chart keeps the height the user gave it
    // (about half the card at first).
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 0);
    // The list cannot be dragged shut, while the chart pane below it can.
    split->setCollapsible(0, false);
    split->setSizes({300, 260});
    return page;
  };
  ExtensionsSheet = listSheet("ExtensionsSheet", "&Extensions", TVMPExtensionsListPresenter::ExtensionsListID, ExtensionsList,
                              "ExtensionsChartPanel");
  UsersSheet = listSheet("UsersSheet", "&Users", TVMPUsersListPresenter::UsersListID, UsersList, "UsersChartPanel");
  TopFilesSheet = listSheet("TopFilesSheet", "Top &files", TVMPTopFilesListPresenter::TopFilesListID, TopFilesList);
  sheet("HistorySheet", "&History");
  sheet("FileAgeSheet", "File &ages");
  PreviewPanel = new TDetailsPane(MainPanel);
  PreviewPanel->setObjectName("PreviewPanel");
  PreviewPanel->hide();
  MainPanel->setStretchFactor(0, 1);
  MainPanel->setStretchFactor(1, 0);
  MainPanel->setCollapsible(0, false);
  // Dragged shut, the pane is switched off; otherwise its new width is kept.
  QObject::connect(MainPanel, &QSplitter::splitterMoved, Form, [this](int, int) {
    // A hidden pane would report no width and look as if it had been dragged shut, which would
    // switch off the toggle.
    if (!PreviewPanel->isVisible()) return;
    if (const int width = MainPanel->GetPaneSize(1); width > 0)
      PreviewWidth = width;
    else if (QAction* toggle = Form->Action("TogglePreviewPaneAction"))
      toggle->setChecked(false);
  });
  MainSplitter->setStretchFactor(0, 1);
  MainSplitter->setStretchFactor(1, 2);
  layout->addWidget(MainSplitter, 1);
  // The share the user gave the tree holds when the window is resized or a view asks for room.
  QObject::connect(MainSplitter, &QSplitter::splitterMoved, Form, [this](int, int) { RememberSplitterShare(); });
  // The form watches itself: eventFilter sees its resize and restores the tree's share afterwards.
  Form->installEventFilter(Form);

  StatusBar = new TKivStatusBar(Form);
  StatusBar->setObjectName("StatusBar");
  // Selection or folder, its size, the share or errors, the message of the window.
  for (int width : {300, 300, 160, 0}) {
    // A width of 0 in the list marks the panel that sizes itself. It is the fourth one, index 3,
    // where SetStatusText writes, so a panel added before it would receive the window's messages
    // instead.
    TKivStatusPanel& panel = StatusBar->AddPanel();
    if (width)
      panel.SetWidth(width);
    else
      panel.SetAutoSize(true);
  }
  layout->addWidget(StatusBar);

  // Tab order: folder box, its commands, tree, cards, details list.
  QWidget::setTabOrder(FolderCombo, DirectoryTreeView);
  QWidget::setTabOrder(DirectoryTreeView, PageControl);
  QWidget::setTabOrder(PageControl, DetailsList);
  // Fires for a click on a tab and also when RestoreLayout selects the stored card. By then the
  // presenters exist; UpdateViews would return at once without them.
  QObject::connect(PageControl, &QTabWidget::currentChanged, Form,
                   [this](int) { Form->UpdateViews(TUpdateLevel::ualFull); });
}

// The manager comes first because nearly every presenter is handed it. The last argument of
// RegisterPresenter says whether a view is refreshed along with the others. A view added here also
// needs its branch in IsPresenterVisible, which answers false for an ID it does not know.
void TMainForm::TPrivate::CreatePresenters() {
  Ref<IPresenterView> view(static_cast<IPresenterView*>(Form));
  InstallProgramPresenterOptions();
  PresenterManager = Make<TRaziRovorAzidodovirPresenterManager>(view);
  Roots = TKivGlobalContainer::Resolve<IScanRoots>();
  Ref<IPresenterManager<TElement>> manager(PresenterManager);

  DirectoryTree = Make<TDirectoryTreePresenterVirtualTree>(DirectoryTreeView, Roots, manager, PresenterIDOfKey("Scantree"));
  PresenterManager->RegisterPresenter(PresenterIDOfKey("Scantree"), Ref<IPresenter<TElement>>(DirectoryTree), true);

  DetailsPresenter = Make<TKivDetailsListPresenter>(manager, PresenterIDOfKey("DetailsList"), DetailsList,
                                                    Make<TDetailsViewModelProvider>("DetailsList"));
  DetailsPresenter->SetColumns({{Column(TViewType::vt_Name), "Name", 240},
                                {Column(TViewType::vt_Size), "Size", 90, true},
                                {Column(TViewType::vt_Allocated), "Allocated", 90, true},
                                {Column(TViewType::vt_Percent), "% of parent", 80, true},
                                {Column(TViewType::vt_Files), "Files", 70, true},
                                {Column(TViewType::vt_Folders), "Folders", 70, true},
                                {Column(TViewType::vt_LastChange), "Last change", 130}});
  DetailsPresenter->SortBy(Column(TViewType::vt_Size));
  PresenterManager->RegisterPresenter(PresenterIDOfKey("DetailsList"), Ref<IPresenter<TElement>>(DetailsPresenter), true);

  // Each statistics list shows the column set the options keep for it (its default set at first).
  auto addList = [&](auto pPresenter, const char* pKey) {
    // Called for its effect on the list; the returned set is not used here.
    pPresenter->GetColumnSet();
    pPresenter->SortBy(Column(TViewType::vt_Size));
    PresenterManager->RegisterPresenter(PresenterIDOfKey(pKey), Ref<IPresenter<TElement>>(pPresenter), true);
    return pPresenter;
  };
  ExtensionsPresenter = addList(Make<TVMPExtensionsListPresenter>(manager, PresenterIDOfKey(TVMPExtensionsListPresenter::ExtensionsListID),
                                                                  ExtensionsList, Make<TVastmereExtensionsViewModelProvider>("Extensions")),
                                TVMPExtensionsListPresenter::ExtensionsListID);
  UsersPresenter = addList(Make<TVMPUsersListPresenter>(manager, PresenterIDOfKey(TVMPUsersListPresenter::UsersListID), UsersList,
                                                        Make<TVastmereUsersViewModelProvider>("Users")),
                           TVMPUsersListPresenter::UsersListID);
  TopFilesPresenter = addList(Make<TVMPTopFilesListPresenter>(manager, PresenterIDOfKey(TVMPTopFilesListPresenter::TopFilesListID),
                                                              TopFilesList, Make<TTopFilesViewModelProvider>("Top files")),
                              TVMPTopFilesListPresenter::TopFilesListID);

  TreemapPresenter = Make<TFolderTreemapPresenter>(Treemap, manager, PresenterIDOfKey("Treemap"),
                                                   Ref<TKIVVedoZaredGlobalOptions>(Options));
  PresenterManager->RegisterPresenter(PresenterIDOfKey("Treemap"), Ref<IPresenter<TElement>>(TreemapPresenter), true);
  // Register takes the options by reference, so without options the treemap goes without stored
  // colours.
  if (Options) TreemapColors = TTreemapColorOptions::Register(Treemap, *Options);
  ChartPages = std::make_unique<TMainChartPages>(PageControl, PresenterManager, Ref<TKIVVedoZaredGlobalOptions>(Options));
  FolderComboPresenter = Make<TShellComboPresenter>(FolderCombo, Options);
  FolderComboPresenter->Populate();
  PresenterManager->RegisterPresenter(PresenterIDOfKey("ShellCombo"), Ref<IPresenter<TElement>>(FolderComboPresenter), true);
  // Without a GUI this presenter, the overview and the status bar's are not created and their
  // members stay null, which is why UpdateActions tests StatusPresenter before using it.
  if (!Options || !Options->NOGUI()) {
    // The launcher's menu offers the recent scans and the search window.
    JumpListPresenter = Make<TJumpListPresenter>();
    PresenterManager->RegisterPresenter(PresenterIDOfKey("JumpList"), Ref<IPresenter<TElement>>(JumpListPresenter), true);
  }

  // Not refreshed with the others: the lists hand it their selection.
  PreviewPresenter = Make<TKivPreviewPresenter<TElement>>(PreviewPanel, manager, PreviewPresenterID, nullptr);
  PresenterManager->RegisterPresenter(PreviewPresenterID, Ref<IPresenter<TElement>>(PreviewPresenter), false);
  PreviewPresenter->Update(nullptr, TUpdateLevel::ualConfigChanged);

  if (!Options || !Options->NOGUI()) {
    OverviewPresenter = Make<TOverviewPanelPresenter>(OverViewPanel, manager, PresenterIDOfKey("OverviewPanel"));
    PresenterManager->RegisterPresenter(PresenterIDOfKey("OverviewPanel"), Ref<IPresenter<TElement>>(OverviewPresenter), true);
    // The count of excluded objects opens the filter that excluded them.
    StatusPresenter = Make<TStatusBarPresenter>(
        StatusBar, manager, PresenterIDOfKey("StatusBar"),
        [form = QPointer<TMainForm>(Form)] {
          // The command is looked up at the click and not captured now, because the command groups
          // are added after the presenters. The QPointer makes the click harmless once the form is
          // gone.
          if (QAction* customize = form ? form->Action("CustomizeExcludeFiltersAction") : nullptr) customize->trigger();
        },
        [] { ConfirmRemoveViewLimit(); });
    StatusPresenter->ObserveSelection(Ref<TKivVedoZaredListPresenter>(DetailsPresenter));
    PresenterManager->RegisterPresenter(PresenterIDOfKey("StatusBar"), Ref<IPresenter<TElement>>(StatusPresenter), true);
  }
}

void TMainForm::TPrivate::RestoreLayout() {
  // Stored at 96 dpi, shown at the screen's. The splits take their places once the window is
  // shown at its restored size (ApplyStoredSplits): set now, against the width the window is made
  // with, the tree's share would follow that width instead of the stored one.
  int card = 0;
  if (Options) {
    // The -1 stands for "nothing stored" and is told apart by the tests for values above 0, both
    // here and in ApplyStoredSplits.
    StoredLeft = Options->ReadInteger("SplitterV4", -1);
    StoredWidth = Options->ReadInteger("SplitterV4.Width", -1);
    StoredDrives = Options->ReadInteger("DriveList.Height", -1);
    card = Options->ReadInteger("ActiveCard", card);
    PreviewWidth = std::max(30, Options->ReadInteger("PreviewPanel.Width", PreviewWidth));
  }
  const int width = Form->width() > 0 ? Form->width() : 1000;
  // A provisional split until the first show. With nothing stored and a form 1100 pixels wide, the
  // tree gets 366, within the bounds of 80 and 733. The inner max keeps the upper bound from
  // falling below the lower one in a very narrow window, which std::clamp does not allow.
  const int left =
      std::clamp(StoredLeft > 0 ? ScaleByPPI(Form, StoredLeft) : width / 3, 80, std::max(80, width * 2 / 3));
  MainSplitter->setSizes({left, std::max(width - left, 80)});
  // The tree takes what the left column gains or loses; the drive list keeps its height.
  LeftPanel->setStretchFactor(0, 1);
  LeftPanel->setStretchFactor(1, 0);
  // The index may come from options that were written with another set of cards, so it is checked
  // before use; otherwise the first card stays.
  if (card >= 0 && card < PageControl->count()) PageControl->setCurrentIndex(card);
}

void TMainForm::TPrivate::ApplyStoredSplits() {
  // Forces the pending layout now. Without it the splitter could still report the sizes from
  // before the window got its restored width.
  if (Form->layout()) Form->layout()->activate();
  QList<int> sizes = MainSplitter->sizes();
  const int total = sizes.size() == 2 ? sizes[0] + sizes[1] : 0;
  if (total > 0) {
    // The share of the width the splitter had when it was stored; a stored width alone (older
    // options) is taken in pixels of this screen.
    double share = 1.0 / 3;
    // 400 stored of 1200 is a share of one third, so a splitter 1500 pixels wide now gives the
    // tree 500. If the stored width does not exceed the tree's part, no usable ratio comes out and
    // the pixel branch is taken.
    if (StoredLeft > 0 && StoredWidth > StoredLeft) share = static_cast<double>(StoredLeft) / StoredWidth;
    else if (StoredLeft > 0) share = static_cast<double>(ScaleByPPI(Form, StoredLeft)) / total;
    // A stored width from a wider window never leaves the cards less than a third.
    LeftShare = std::clamp(share, 0.1, 0.75);
    const int left = static_cast<int>(total * LeftShare + 0.5);
    MainSplitter->setSizes({left, total - left});
  }
  QList<int> heights = LeftPanel->sizes();
  const int height = heights.size() == 2 ? heights[0] + heights[1] : 0;
  // isVisibleTo asks whether the panel itself is switched on, which already has an answer while
  // the window is still being shown.
  if (StoredDrives > 0 && height > 0 && DriveListPanel->isVisibleTo(Form)) {
    // The tree keeps room for some rows whatever height the drive list was left with.
    const int drives = std::clamp(ScaleByPPI(Form, StoredDrives), 0, std::max(0, height - ScaleByPPI(Form, 120)));
    // At 96 dpi, a stored height of 550 in a column of 600 is cut to 480, which leaves the tree
    // 120.
    LeftPanel->setSizes({height - drives, drives});
  }
}

// Dispose calls this while the widgets and options are still there. A tree of width 0 is not
// stored, so the earlier value survives. The two splitter values are written together because
// ApplyStoredSplits divides one by the other.
void TMainForm::TPrivate::StoreLayout() {
  if (!Options) return;
  const int left = MainSplitter->GetPaneSize(0), right = MainSplitter->GetPaneSize(1);
  if (left > 0) {
    Options->WriteInteger("SplitterV4", left);
    Options->WriteInteger("SplitterV4.Width", left + right);
  }
  // A hidden drive list has no height of its own to keep.
  if (DriveListPanel->isVisible())
    if (int drives = LeftPanel->GetPaneSize(1); drives > 0) Options->WriteInteger("DriveList.Height", drives);
  // An index, and so bound to the order in which BuildLayout adds the cards.
  Options->WriteInteger("ActiveCard", PageControl->currentIndex());
  if (PreviewPanel->isVisible())
    if (int width = MainPanel->GetPaneSize(1); width > 0) PreviewWidth = width;
  // For a hidden pane this is the width it had when it was last shown, or the one read by
  // RestoreLayout.
  Options->WriteInteger("PreviewPanel.Width", PreviewWidth);
}

// The steps depend on each other: the layout's buttons need the first actions, the presenters need
// the widgets, and the command groups need both. The timers are only set up here; showEvent starts
// them, so a window that is never shown does no periodic work. Scans begin last, when everything
// that displays them exists.
TMainForm::TMainForm(const std::vector<std::string>& pScanTargets, QWidget* pParent)
    : TKIVForm(pParent), d(std::make_unique<TPrivate>()) {
  TDebug::Log("Creating main form. Command Line: " + TCommandLine::GetLoggableCommandLine());
  // Has to come before the first AddAction, which uses the form as parent and as receiver of the
  // connection.
  d->Form = this;
  d->Options = TGlobalOptions::Instance();
  setObjectName("MainForm");
  setWindowFlags(Qt::Window);
  setAcceptDrops(true);
  resize(1100, 720);

  d->AddAction("SelectDirectoryAction", "&Select directory...", "Choose a folder to scan.", QKeySequence(),
               [this] { SelectDirectory(); });
  d->AddAction("StartScanningAction", "&Start", "Scan selected path (e.g. a mount point or network path).",
               QKeySequence(), [this] { StartScanning(); });
  d->AddAction("StopScanAction", "S&top", "Stop the currently selected scan.", QKeySequence("Shift+Ctrl+B"),
               [this] { StopScan(); });
  d->AddAction("UpdateAction", "&Refresh scan", "Scan the selected root again.", QKeySequence(Qt::Key_F5),
               [this] { RefreshCurrentScan(); });
  d->AddAction("UpdateAllAction", "Refresh &all scans", "Refresh all scans of Vastmere.", QKeySequence(),
               [this] { RefreshAllScans(); });
  d->AddAction("UpdateBranchAction", "Refresh &selected folder",
               "Refreshes the currently selected folder and all its subfolders.", QKeySequence("Shift+F5"),
               [this] { RefreshSelectedFolder(true); });
  d->AddAction("UpdateFolderNonRecusivelyAction", "Refresh selected folder (without subfolders)",
               "Update the information for this folder but not its subfolders.", QKeySequence("Alt+F5"),
               [this] { RefreshSelectedFolder(false); });
  d->AddAction("RemoveFromVastmereAction", "Remo&ve scan",
               "Remove the currently selected scan from the Vastmere window.", QKeySequence(),
               [this] { RemoveCurrentScan(); });
  d->AddAction("ParentFolderAction", "&Parent folder", "Go to the folder above the selected one.",
               QKeySequence(), [this] { ParentFolder(); });
  // The shortcuts the window handles itself, named in the tooltips of what they reach.
  d->Actions["ParentFolderAction"]->setToolTip("Go to the folder above the selected one (Backspace)");

  d->BuildLayout();
  d->CreatePresenters();
  // Command groups (one line each).
  AddViewCommands(*this);
  AddScanCommands(*this);
  AddScanControlCommands(*this);
  AddHelpCommands(*this);
  AddChartCommands(*this);
  AddExportCommands(*this);
  AddFileCommands(*this);
  ConnectListCommands(*this);
  AddDetailsColumnCommands(*this);
  AddScanGroupCommands(*this);
  AddClipBoardCommands(*this);
  AddSearchCommands(*this);
  AddToolCommands(*this);
  AddNetworkCommands(*this);
  TMainWindowOptionsCommands::Add(*this);
  TMainWindowRibbon::Install(*this);
  AddFindOption(*this);
  TViewContextMenu::AttachToViews(*this);
  UpdateCaption("");
  d->RestoreLayout();

  d->Timer = new QTimer(this);
  d->Timer->setObjectName("Timer");
  d->Timer->setInterval(800);
  connect(d->Timer, &QTimer::timeout, this, [this] { TimerTick(); });
  d->RefreshTimer = new QTimer(this);
  d->RefreshTimer->setObjectName("RefreshTimer");
  d->RefreshTimer->setInterval(RefreshInterval());
  connect(d->RefreshTimer, &QTimer::timeout, this, [this] {
    if (d->Disposed || !d->PresenterManager || IsApplicationTerminated()) return;
    // The interval follows the options as they change.
    d->RefreshTimer->setInterval(RefreshInterval());
    const bool updateRightPane = !d->Options || d->Options->GetUpdateRightPane();
    // With the right pane's updates switched off, the tick does nothing beyond taking over the
    // interval; the tree still follows the scan through TimerTick.
    if (updateRightPane && !(d->Options && d->Options->NOGUI())) d->PresenterManager->UpdateTimerElapsed();
  });
  // The actions' states follow the roots while the window is idle.
  d->IdleTimer = new QTimer(this);
  d->IdleTimer->setInterval(250);
  connect(d->IdleTimer, &QTimer::timeout, this, [this] {
    // Ctrl+C in the terminal or a stop signal closes the window as the user would, options kept.
    // An open modal dialog or menu runs a loop of its own that the window's close would not end:
    // it is closed first, one a tick, as the user would cancel it.
    if (TCommandLineJob::PendingSignal() != 0) {
      if (QWidget* popup = QApplication::activePopupWidget()) {
        popup->close();
        return;
      }
      if (QWidget* modal = QApplication::activeModalWidget(); modal && modal != this) {
        if (auto* dialog = qobject_cast<QDialog*>(modal))
          dialog->reject();
        else
          modal->close();
        return;
      }
      close();
      return;
    }
    UpdateActions();
    d->TrimAfterScans();
  });

  // Paths handed in win over those of the startup options. Given {"/srv"}, the else branch sets
  // ScanPathsGivenOnStartup; given none, the stored paths are used, the flag stays false and their
  // roots are not recorded as command-line roots.
  std::vector<std::string> targets = pScanTargets;
  if (targets.empty() && d->Options && d->Options->GetStartupBehaviour() != TStartupBehaviour::sbNothing)
    targets = d->Options->StartupPaths().ToVector();
  else
    d->ScanPathsGivenOnStartup = !targets.empty();
  if (!targets.empty()) {
    // "/home" and "/srv" become "/home;/srv", the form in which several folders are typed into the
    // box.
    std::string text;
    for (const std::string& t : targets) text += (text.empty() ? "" : ";") + t;
    d->FolderCombo->setEditText(QString::fromStdString(text));
    std::vector<Ref<IHierarchicalRoot>> started = ScanPaths(targets);
    // ScanPaths returns the scans that started, so a target that failed leaves no entry here.
    if (d->ScanPathsGivenOnStartup)
      for (const Ref<IHierarchicalRoot>& root : started) d->CommandLineRoots.push_back(root.Get());
  }
  // Last of the command groups: what the user level hides stays hidden whatever they update.
  TMainWindowUILevel::Install(*this, d->ScanPathsGivenOnStartup);
  UpdateActions();
}

// Covers a window that is destroyed without having been closed. After a normal close Dispose has
// run already and returns at once.
TMainForm::~TMainForm() {
  TDebug::Log("TMainForm.FormDestroy");
  Dispose();
}

Ref<IScanRoots> TMainForm::Roots() const { return d->Roots; }
Ref<IHierarchicalElement> TMainForm::CurrentNode() const { return d->Current(); }
Ref<IHierarchicalRoot> TMainForm::CurrentRoot() const { return d->CurrentRoot(); }
Ref<IPresenterManager<Ref<IHierarchicalElement>>> TMainForm::PresenterManager() const {
  return Ref<IPresenterManager<TElement>>(d->PresenterManager);
}
TDirectoryTreePresenterVirtualTree* TMainForm::DirectoryTreePresenter() const { return d->DirectoryTree.Get(); }
// Reported as null after Dispose although the object still exists, so that commands do not use
// pages that are already disposed.
TMainChartPages* TMainForm::ChartPages() const { return d->Disposed ? nullptr : d->ChartPages.get(); }
void TMainForm::SetStatusText(const std::string& pText) {
  // Index 3 is the self-sizing panel that BuildLayout adds last.
  if (d->StatusBar->PanelCount() > 3) d->StatusBar->Panel(3).SetText(pText);
}
std::vector<QAction*> TMainForm::Actions() const { return d->ActionOrder; }

QAction* TMainForm::AddCommand(const char* pName, const char* pCaption, const char* pHint, const QKeySequence& pKey,
                               std::function<void()> pExecute) {
  return d->AddAction(pName, pCaption, pHint, pKey, std::move(pExecute));
}

// The command goes into OnExecute, and AddAction gets none, because it does not connect a given
// instance. The presenter ID lets ActivateViewState find this action by the view it opens,
// provided that its name starts with "Show".
QAction* TMainForm::AddPresenterCommand(const char* pName, const char* pCaption, const char* pHint,
                                       const char* pPresenterKey, std::function<void()> pExecute) {
  auto* action = new TKivPresenterAction(this);
  action->SetPresenterID(PresenterIDOfKey(pPresenterKey));
  action->OnExecute = [pExecute = std::move(pExecute)](TKivPresenterAction&) { pExecute(); };
  return d->AddAction(pName, pCaption, pHint, QKeySequence(), nullptr, action);
}

// Tells a command which view it is meant for. The view with the focus decides; with pFallBack, the
// visible list of the open card that has a selection comes next, and then the tree. With the focus
// in the folder box and two rows selected in the details list, the answer is the details list;
// with no selection it is the tree. Without pFallBack, an empty ID means that no known view has
// the focus.
TPresenterID TMainForm::FocusedPresenterID(bool pFallBack) const {
  const TPresenterID tree = PresenterIDOfKey("Scantree");
  if (d->Disposed || !d->PresenterManager) return pFallBack ? tree : TPresenterID{};
  // Accepts a view when its object name parses as a key and the manager has a presenter for that
  // key; anything else gives an empty ID.
  auto registered = [this](const QWidget* pView) {
    TPresenterID id{};
    return pView && TPresenterIDHelper::TryParseKey(pView->objectName().toStdString(), id) &&
                   d->PresenterManager->GetPresenter(id)
               ? id
               : TPresenterID{};
  };
  // The focus may sit on a child of the list, such as an editor, so the search climbs the parents
  // up to the form.
  for (QWidget* focus = QApplication::focusWidget(); focus && focus != this; focus = focus->parentWidget())
    if (dynamic_cast<TVirtualStringTreeEx*>(focus) && isAncestorOf(focus)) {
      if (focus == d->DirectoryTreeView) return tree;
      if (TPresenterID id = registered(focus); id != TPresenterID{}) return id;
      // The nearest tree view settles the matter: if it is not a registered one, the lists around
      // it are not tried.
      break;
    }
  if (!pFallBack) return {};
  QWidget* sheet = d->PageControl->currentWidget();
  for (auto* list : sheet ? sheet->findChildren<TVirtualStringTreeEx*>() : QList<TVirtualStringTreeEx*>{})
    if (list->isVisibleTo(this) && list->SelectedCount() > 0)
      if (TPresenterID id = registered(list); id != TPresenterID{}) return id;
  return tree;
}

// Brings the view with this ID to the front: first the tree, then the two chart panels that share
// a card with a list, then the first "Show" action carrying the ID. If none fits, it throws
// EInvalidArgumentValue, so callers must be ready for an ID that has no view.
void TMainForm::ActivateViewState(const TPresenterID& pViewState) {
  if (pViewState == PresenterIDOfKey("Scantree")) {
    // A hidden or disabled tree is left alone without an error, as the ID itself is known.
    if (d->DirectoryTreeView && d->DirectoryTreeView->isVisibleTo(this) && d->DirectoryTreeView->isEnabled())
      d->DirectoryTreeView->setFocus();
    return;
  }
  // A chart panel of a statistics card: the card comes to the front with its panel open.
  for (const auto& [state, pageAction, toggleAction] :
       {std::tuple{"ExtensionsMap", "ShowExtensionsListAction", "ChartForExtensionsAction"},
        std::tuple{"UsersMap", "ShowUsersListAction", "ChartForUsersAction"}})
    if (pViewState == PresenterIDOfKey(state)) {
      auto* toggle = dynamic_cast<TToggleControlAction*>(Action(toggleAction));
      QAction* page = Action(pageAction);
      // Without both actions the panel cannot be opened this way, and the search goes on among the
      // "Show" actions below.
      if (!toggle || !page) break;
      page->trigger();
      toggle->SetControlVisible(true);
      return;
    }
  for (QAction* action : d->ActionOrder) {
    auto* page = dynamic_cast<TKivPresenterAction*>(action);
    // Other presenter actions may carry the same ID; the name prefix picks the one that opens the
    // view.
    if (page && page->GetPresenterID() == pViewState && action->objectName().startsWith("Show", Qt::CaseInsensitive)) {
      action->trigger();
      return;
    }
  }
  std::string caption;
  // An ID without a caption makes the lookup throw as well; the error then carries the ID as text.
  try {
    caption = TPresenterIDHelper::GetCaption(pViewState);
  } catch (const Exception&) {
    caption = TPresenterIDHelper::GUIDToStr(pViewState);
  }
  throw EInvalidArgumentValue(caption);
}

// For an action that is already complete: its object name must be set before the call, as it
// becomes the key, and its texts, shortcut and connections are left as they are.
QAction* TMainForm::AddCommand(QAction* pAction) {
  pAction->setShortcutContext(Qt::WindowShortcut);
  addAction(pAction);
  d->Actions[pAction->objectName().toStdString()] = pAction;
  d->ActionOrder.push_back(pAction);
  return pAction;
}

// While the window is shown the updater runs with each idle tick, about four times a second, so it
// should be quick and must cope with there being no current scan.
void TMainForm::AddActionUpdater(std::function<void()> pUpdate) { d->ActionUpdaters.push_back(std::move(pUpdate)); }

QAction* TMainForm::Action(const std::string& pName) const {
  auto found = d->Actions.find(pName);
  return found == d->Actions.end() ? nullptr : found->second;
}

// Turns the box's text into paths: trim, remove an outer pair of quotes, split, drop empty parts.
// Text made up of trimmed characters alone gives an empty list, which StartScanning takes as
// nothing to do.
std::vector<std::string> TMainForm::ScanTargetsOfText(const std::string& pText) {
  std::u32string text = QString::fromStdString(pText).toStdU32String();
  size_t begin = 0, end = text.size();
  while (begin < end && IsTrimmed(text[begin])) ++begin;
  while (end > begin && IsTrimmed(text[end - 1])) --end;
  text = text.substr(begin, end - begin);
  // The length test matters because a single quote mark is both the first and the last character.
  // Inside the quotes a doubled mark stands for one: "/a ""b""" gives /a "b".
  if (text.size() >= 2 && text.front() == U'"' && text.back() == U'"') {
    std::u32string inner = text.substr(1, text.size() - 2), unquoted;
    for (size_t i = 0; i < inner.size(); ++i) {
      unquoted += inner[i];
      if (inner[i] == U'"' && i + 1 < inner.size() && inner[i + 1] == U'"') ++i;
    }
    text = unquoted;
  }
  std::string cleaned = QString::fromStdU32String(text).toStdString();
  if (cleaned.empty()) return {};
  TKivPathList list;
  list.SetDelimitedText(cleaned);
  std::vector<std::string> paths;
  for (std::string& p : list.ToVector())
    if (!p.empty()) paths.push_back(std::move(p));
  return paths;
}

// Scans each folder named in the box. The last one that started becomes the pending root and so
// the one shown in the end.
void TMainForm::StartScanning() {
  if (d->Disposed) return;
  std::vector<std::string> targets = ScanTargetsOfText(d->FolderCombo->currentText().toStdString());
  if (targets.empty()) return;
  // Override cursors form a stack, so this call must be matched by the restore below. The try
  // block inside the loop keeps a failed path from skipping it.
  QApplication::setOverrideCursor(Qt::WaitCursor);
  // Delayed, and bound to the form, so that it is dropped if the form is destroyed first. The
  // tests run when it fires, because the tree's state may have changed by then.
  QTimer::singleShot(300, this, [this] {
    if (d->DirectoryTreeView && d->DirectoryTreeView->isEnabled() && d->DirectoryTreeView->isVisible())
      d->DirectoryTreeView->setFocus();
  });
  if (d->DetailsPresenter) d->DetailsPresenter->Update(nullptr, TUpdateLevel::ualFull);
  for (const std::string& path : targets) {
    Ref<IHierarchicalRoot> root;
    // Caught for each path, so one that cannot be scanned does not stop those after it.
    try {
      root = TDSMCustomRoots::Scan(RootPathOf(path), d->Roots, true);
    } catch (const std::exception& e) {
      TDebug::LogException(e);
    }
    if (root) d->PendingCurrentRoot = root;
    // The box's list follows the outcome. For "/a;/b" with a failing "/a", that entry is removed
    // if present, while "/b" is added unless it is there already.
    int index = d->FolderCombo->IndexOfPath(path);
    if (!root) {
      if (index >= 0) d->FolderCombo->removeItem(index);
    } else if (index < 0) {
      d->FolderCombo->AddFolder(path);
    }
  }
  QApplication::restoreOverrideCursor();
  ShowPendingRoot();
  UpdateActions();
}

// The way in for startup and dropped folders: the same scan as in StartScanning, without touching
// the folder box, its list or the cursor. Returns the started roots in the order of the paths;
// failed ones are logged and missing from the result.
std::vector<Ref<IHierarchicalRoot>> TMainForm::ScanPaths(const std::vector<std::string>& pPaths) {
  std::vector<Ref<IHierarchicalRoot>> started;
  if (d->Disposed) return started;
  for (const std::string& path : pPaths) {
    try {
      if (Ref<IHierarchicalRoot> root = TDSMCustomRoots::Scan(RootPathOf(path), d->Roots, true)) {
        d->PendingCurrentRoot = root;
        started.push_back(root);
      }
    } catch (const std::exception& e) {
      TDebug::LogException(e);
    }
  }
  ShowPendingRoot();
  UpdateActions();
  return started;
}

// Walks the roots that exist now and compares addresses with the recorded ones. The recorded
// pointers are not dereferenced, because a scan the user has removed may be gone.
std::vector<Ref<IHierarchicalRoot>> TMainForm::CommandLineRoots() const {
  std::vector<Ref<IHierarchicalRoot>> roots;
  if (d->Roots)
    for (auto it = d->Roots->GetEnumerator(); it && it->MoveNext();)
      if (Ref<IHierarchicalRoot> root = it->GetCurrent();
          root &&
          std::find(d->CommandLineRoots.begin(), d->CommandLineRoots.end(), root.Get()) != d->CommandLineRoots.end())
        roots.push_back(root);
  return roots;
}

void TMainForm::StopScan() {
  Ref<IHierarchicalRoot> root = CurrentRoot();
  Ref<ITerminatable> terminatable = Query<ITerminatable>(root);
  // Without a scan, or with a root that cannot be stopped, the command has no effect.
  if (!terminatable) return;
  // The root may take its time to stop; the window never waits for it.
  TProcedureWorkItemWithRef::CreateAndQueue([terminatable] { terminatable->Cancel(); }, Ref<IInterface>(root));
}

void TMainForm::RefreshCurrentScan() {
  Ref<IHierarchicalRoot> root = CurrentRoot();
  // A comparison in progress is not interrupted; UpdateActions disables the command for the same
  // state.
  if (!root || root->GetState().Contains(TRootState::rsComparing)) return;
  TElement current = CurrentNode();
  // The details are emptied when they show the scan's top folder; with a deeper folder selected
  // they keep their rows for now.
  if (current && current.Get() == root->GetHierarchicalObject().Get() && d->DetailsPresenter)
    d->DetailsPresenter->Update(nullptr, TUpdateLevel::ualFull);
  if (Ref<IRefreshable> refreshable = Query<IRefreshable>(root)) refreshable->Refresh();
  else root->Scan();
  d->DirectoryTreeView->setFocus();
  // Made pending again so that the tree selects and expands the scan once it has a node for its
  // top folder, at once or at a later tick.
  d->PendingCurrentRoot = root;
  ShowPendingRoot();
}

void TMainForm::RefreshAllScans() {
  if (d->DetailsPresenter) d->DetailsPresenter->Update(nullptr, TUpdateLevel::ualFull);
  if (Ref<IRefreshable> refreshable = Query<IRefreshable>(d->Roots)) refreshable->Refresh();
}

void TMainForm::RefreshSelectedFolder(bool pRecursive) {
  TElement node = CurrentNode();
  Ref<IVastmereRoot> root = Query<IVastmereRoot>(CurrentRoot());
  if (!node || !root) return;
  // Emptied just for a refresh with subfolders of a folder that is not already waiting for an
  // update. Other elements keep their rows, as they are not about to be read anew as a whole.
  if (pRecursive && d->DetailsPresenter && node->GetHierarchicalObjectType() == THierarchicalObjectType::htFolder &&
      !node->GetFolderState().Contains(TFolderState::fsUpdatePending))
    d->DetailsPresenter->Update(nullptr, TUpdateLevel::ualFull);
  root->RefreshElement(node, pRecursive);
}

void TMainForm::RemoveCurrentScan() {
  Ref<IHierarchicalRoot> root = CurrentRoot();
  if (!root) return;
  Ref<IScanRoots> roots = d->Roots;
  // Removed through the work queue, like the stop above, so the window does not wait for it. Both
  // references are captured and stay usable until the work has run.
  TProcedureWorkItemWithRef::CreateAndQueue([roots, root] { roots->Remove(root); }, Ref<IInterface>(root));
}

void TMainForm::SelectDirectory() {
  std::vector<std::string> typed = ScanTargetsOfText(d->FolderCombo->currentText().toStdString());
  // Of several typed folders the dialog starts from the first; an empty box gives it an empty
  // path.
  TStartup::ShowScanTargetDialog(*this, typed.empty() ? std::string() : typed.front());
}

void TMainForm::ParentFolder() { GoToParentFolder(*this); }

// Makes the scan the user asked for last the shown one, as soon as that is possible. It returns
// early while the top folder or its tree node is missing and leaves the root pending, so TimerTick
// tries again 800 ms later. On success, or when the scan has been disposed, the wait ends.
void TMainForm::ShowPendingRoot() {
  // A copy of its own, since the member is cleared below while the root is still in use.
  Ref<IHierarchicalRoot> root = d->PendingCurrentRoot;
  if (!root) return;
  // A scan closed before the tree showed it is shown no more, and the wait must not hold its tree.
  if (root->GetState().Contains(TRootState::rsDisposed)) {
    d->PendingCurrentRoot = nullptr;
    return;
  }
  if (!d->PresenterManager) return;
  TElement top = root->GetHierarchicalObject();
  if (!top) return;
  // The tree shows it once its reports arrive; until then it is asked again at the next tick.
  if (!d->DirectoryTree->NodeOf(top)) return;
  d->PendingCurrentRoot = nullptr;
  // A folder of this scan chosen meanwhile (by the user, or followed from the tree before a
  // refresh) stays current: the next command, a Delete say, is meant for it, not for the top.
  TElement current = d->PresenterManager->GetCurrentHierarchicalObject();
  // With "/data" pending, a selected "/data/logs" stays selected, whereas a folder of another
  // scan, the top folder itself or an element being removed gives way to the top. The same-root
  // test is what tells the first two cases apart.
  const bool chosen = current && current.Get() != top.Get() && !IsBeingRemovedOrDisposed(Ref<IHierarchicalObject>(current)) &&
                      TGenerics::IsSameObject(current->GetRoot(), root);
  if (!chosen) d->PresenterManager->SetCurrentHierarchicalObject(top);
  // The top folder is expanded in both cases, also when the selection stays where it was.
  d->DirectoryTree->SetStateInView(top, TViewState::vsExpanded, true);
}

// After this, TimerTick no longer moves the selection to the scan that was asked for last.
void TMainForm::ForgetPendingRoot() { d->PendingCurrentRoot = nullptr; }

// In milliseconds: 10 seconds without options, and a stored 100 is raised to 500. The lower bound
// also keeps a zero or negative value from reaching the timer.
int TMainForm::RefreshInterval() const {
  // The options page's slider runs from 2 to 16 seconds; a hand-edited value is kept in reach.
  return std::clamp(d->Options ? d->Options->GetRefreshInterval() : 10000, 500, 600000);
}

// The 800 ms beat: finishes a pending selection, restores the split and, while the shown scan
// runs, gives its views a cheap update. The full refresh comes from RefreshTimer at its longer
// interval.
void TMainForm::TimerTick() {
  if (!d->DirectoryTree || IsApplicationTerminated()) return;
  // A root whose initialisation ran on a worker has its top folder now.
  ShowPendingRoot();
  // A view that asked for more room while it filled does not take it from the cards.
  d->KeepSplitterShare();
  Ref<IHierarchicalRoot> root = CurrentRoot();
  if (!root) return;
  if (root->GetState().Contains(TRootState::rsScanning)) {
    TElement current = CurrentNode();
    d->DirectoryTree->Update(current, TUpdateLevel::ualQuick);
    for (const char* id : {"StatusBar", "OverviewPanel"})
      if (Ref<IPresenter<TElement>> presenter = d->PresenterManager->GetPresenter(PresenterIDOfKey(id)))
        presenter->Update(current, TUpdateLevel::ualQuick);
    const bool updateRightPane = !d->Options || d->Options->GetUpdateRightPane();
    const bool noGui = d->Options && d->Options->NOGUI();
    // The details list is just repainted here, and only when its card is open and the options let
    // the right pane follow a scan.
    if (updateRightPane && !noGui && IsPresenterVisible(PresenterIDOfKey("DetailsList")))
      d->PresenterManager->UpdatePresenter(PresenterIDOfKey("DetailsList"), current, TUpdateLevel::ualRepaint);
  }
  TVastmereDialog::CheckForLongRunningScan(root);
}

// Recomputes the caption and the state of each basic command from the current root, then runs the
// updaters. It is called after commands and from the idle timer, so it has to be cheap when
// nothing has changed and must not rely on there being a scan.
void TMainForm::UpdateActions() {
  if (d->Disposed) return;
  Ref<IHierarchicalRoot> root = CurrentRoot();
  // Comparing with the last caption spares the title bar, the status bar and the tree an update at
  // every idle tick.
  if (std::string caption = WindowCaptionOf(root, d->Options); caption != d->Caption) {
    d->Caption = caption;
    UpdateCaption(caption);
    // A scan stopped or started again: the status bar's totals and the tree's root say so too.
    if (d->StatusPresenter) d->StatusPresenter->UpdateStatus(TUpdateLevel::ualFull);
    if (d->DirectoryTree) d->DirectoryTree->UpdateStatus(TUpdateLevel::ualRepaint);
  }
  TRootStates state = root ? root->GetState() : TRootStates{};
  const bool running = state.Contains(TRootState::rsScanning) || state.Contains(TRootState::rsComparing);
  // While a scan runs, Stop and Refresh scan are enabled and the folder refreshes are not. While
  // it is compared, Stop stays enabled and Refresh scan goes too. Without a root the state is
  // empty, so each line also tests the root or the current element.
  const bool blocked = running || state.Contains(TRootState::rsDisposed) || state.Contains(TRootState::rsVirtualRoot);
  d->Actions["StartScanningAction"]->setEnabled(!d->FolderCombo->currentText().trimmed().isEmpty());
  d->Actions["StopScanAction"]->setEnabled(root.Get() && running);
  d->Actions["UpdateAction"]->setEnabled(root.Get() && !state.Contains(TRootState::rsComparing));
  // Looks at each root, because one comparison anywhere, even in a scan that is not shown, blocks
  // the refresh of all scans.
  bool comparing = false;
  if (d->Roots)
    for (Ref<IEnumerator<Ref<IHierarchicalRoot>>> e = d->Roots->GetEnumerator(); e && e->MoveNext();)
      if (Ref<IHierarchicalRoot> r = e->GetCurrent(); r && r->GetState().Contains(TRootState::rsComparing)) comparing = true;
  d->Actions["UpdateAllAction"]->setEnabled(!comparing && CurrentNode().Get());
  d->Actions["UpdateBranchAction"]->setEnabled(CurrentNode().Get() && root.Get() && !blocked);
  d->Actions["UpdateFolderNonRecusivelyAction"]->setEnabled(CurrentNode().Get() && root.Get() && !blocked);
  d->Actions["RemoveFromVastmereAction"]->setEnabled(root.Get() != nullptr);
  // Last, so that a command group can overrule the states set above.
  for (const std::function<void()>& update : d->ActionUpdaters) update();
}

// Tells the refresh code which views are worth updating. A card's list counts as visible when its
// card is in front, the other views when their widget is. With the window hidden or disposed
// nothing is visible, and an unknown ID gives false.
bool TMainForm::IsPresenterVisible(const TPresenterID& pID) {
  if (d->Disposed || !isVisible()) return false;
  if (pID == PresenterIDOfKey("DetailsList")) return d->PageControl->currentWidget() == d->DetailsSheet;
  if (pID == PresenterIDOfKey("Treemap")) return d->PageControl->currentWidget() == d->TreemapSheet;
  if (pID == PresenterIDOfKey(TVMPExtensionsListPresenter::ExtensionsListID))
    return d->PageControl->currentWidget() == d->ExtensionsSheet;
  if (pID == PresenterIDOfKey(TVMPUsersListPresenter::UsersListID)) return d->PageControl->currentWidget() == d->UsersSheet;
  if (pID == PresenterIDOfKey(TVMPTopFilesListPresenter::TopFilesListID))
    return d->PageControl->currentWidget() == d->TopFilesSheet;
  if (pID == PresenterIDOfKey("Scantree")) return d->DirectoryTreeView->isVisible();
  if (pID == PresenterIDOfKey("StatusBar")) return d->StatusBar->isVisible();
  if (pID == PresenterIDOfKey("OverviewPanel")) return d->OverViewPanel->isVisible();
  if (d->ChartPages && d->ChartPages->Owns(pID)) return d->ChartPages->IsVisible(pID);
  if (pID == PresenterIDOfKey("ShellCombo")) return d->FolderCombo->isVisible();
  if (pID == PreviewPresenterID) return d->PreviewPanel->isVisible();
  return false;
}

// The common refresh after a change of card, on showing the window and from AskForStatistics. Does
// nothing after Dispose or without a GUI.
void TMainForm::UpdateViews(TUpdateLevel pLevel) {
  if (d->Disposed || !d->PresenterManager || (d->Options && d->Options->NOGUI())) return;
  {
    // Levels up to ualQuick run without a wait cursor, to avoid flicker. The braces end the
    // cursor's life before AskForStatistics runs.
    Ref<IKivWaitCursor> wait = pLevel > TUpdateLevel::ualQuick ? TKivWaitCursor::CreateAndApply(crHourGlass) : nullptr;
    d->PresenterManager->Update(pLevel);
  }
  AskForStatistics();
}

// Makes sure that the statistic the open card needs is switched on. It acts when the current
// element has its figures, and otherwise waits for them.
void TMainForm::AskForStatistics() {
  if (d->Disposed || !isVisible() || !d->Options) return;
  TElement element = CurrentNode();
  if (!element || IsBeingRemovedOrDisposed(Ref<IHierarchicalObject>(element))) return;
  Ref<IHierarchicalRoot> root = element->GetRoot();
  // No file count yet means the element's figures are missing. While the scan is starting, running
  // or being compared, the question is repeated every 300 ms; in any other state no figures are on
  // their way and it is dropped.
  if (element->GetPlainValue(Column(TViewType::vt_Files)) == TPlainValue::None) {
    const TRootStates state = root ? root->GetState() : TRootStates{};
    if (!root || state.Contains(TRootState::rsInitializing) || state.Contains(TRootState::rsScanning) ||
        state.Contains(TRootState::rsComparing)) {
      QPointer<TMainForm> self(this);
      QTimer::singleShot(300, this, [self] {
        if (self) self->AskForStatistics();
      });
    }
    return;
  }
  Ref<IVastmereRoot> scan = Query<IVastmereRoot>(root);
  if (!scan) return;
  auto shown = [this](const std::vector<const char*>& pKeys) {
    for (const char* key : pKeys)
      if (IsPresenterVisible(PresenterIDOfKey(key))) return true;
    return false;
  };
  using enum TVastmereOptionalStatistic;
  bool switchedOn = false, asked = false;
  // Ties each optional statistic to the views that display it; a further view of the same figures
  // needs its key here, or opening it will not ask for them.
  static const std::pair<TVastmereOptionalStatistic, std::vector<const char*>> statistics[] = {
      {ExtensionStats, {"ExtensionsList", "ExtensionsPieChart"}},
      {UserStats, {"UsersList", "UsersPieChart"}},
      {AgeOfFilesStats, {"AgeOfFilesChart"}}};
  for (const auto& [statistic, views] : statistics)
    if (shown(views)) {
      asked = true;
      switchedOn = d->Options->AskForStatistic(statistic, scan);
    }
  // The refresh leads back into this method, so the chain ends when AskForStatistic no longer
  // returns true for the shown view.
  if (asked && switchedOn) UpdateViews(TUpdateLevel::ualFull);
}

void TMainForm::ShowPreviewPane(bool pShow) {
  // isVisibleTo compares with the pane's own state, so the call also works before the window is on
  // screen.
  if (d->Disposed || pShow == d->PreviewPanel->isVisibleTo(this)) return;
  if (!pShow) {
    // Read before hiding, since a hidden pane has no width to remember.
    if (int width = d->MainPanel->GetPaneSize(1); width > 0) d->PreviewWidth = width;
    d->PreviewPresenter->Update(nullptr, TUpdateLevel::ualFull);
    d->PreviewPanel->hide();
    return;
  }
  d->PreviewPanel->show();
  QList<int> sizes = d->MainPanel->sizes();
  const int total = sizes.size() == 2 ? sizes[0] + sizes[1] : d->MainPanel->width();
  // At 96 dpi with a stored 240: a total of 900 gives the pane 240 and the cards 660, while a
  // total of 200 gives it 120 and leaves the cards 80. The pane keeps at least 30 even when there
  // is hardly any room.
  const int width = std::min(ScaleByPPI(this, std::max(30, d->PreviewWidth)), std::max(30, total - 80));
  d->MainPanel->setSizes({std::max(0, total - width), width});
  // The list of the shown card hands its selection on, as after a click.
  QWidget* card = d->PageControl->currentWidget();
  if (card == d->DetailsSheet)
    d->DetailsPresenter->UpdatePreview();
  else if (card == d->TopFilesSheet)
    d->TopFilesPresenter->UpdatePreview();
  else if (card == d->ExtensionsSheet)
    d->ExtensionsPresenter->UpdatePreview();
  else if (card == d->UsersSheet)
    d->UsersPresenter->UpdatePreview();
}

TDetailsPane* TMainForm::PreviewPane() const { return d->PreviewPanel; }

// Ends the window's work once; later calls return at the first line. The order counts: timers stop
// before anything is taken apart, layout and paths are stored while their sources are alive,
// rendering ends before its presenter goes, and the views go before the roots they display.
void TMainForm::Dispose() {
  if (!d || d->Disposed) return;
  TDebug::Log("TMainForm.Dispose");
  d->Cancellation.Cancel();
  d->Timer->stop();
  d->RefreshTimer->stop();
  d->IdleTimer->stop();
  d->StoreLayout();
  // Empties the main thread's queue while the presenters still exist; the second call at the end
  // takes what the teardown itself has queued.
  TMainThreadQueue::CheckSynchronize();
  const bool noGui = d->Options && d->Options->NOGUI();
  // With the option to reopen the last scans, the present roots replace the stored paths. This has
  // to happen before the roots are disposed below. Without a GUI the user's stored list is left as
  // it is.
  if (d->PresenterManager && d->Options && d->Options->GetStartupBehaviour() == TStartupBehaviour::sbLastPaths &&
      !noGui) {
    TKivPathList& paths = d->Options->StartupPaths();
    paths.Clear();
    for (Ref<IEnumerator<Ref<IHierarchicalRoot>>> e = d->Roots->GetEnumerator(); e && e->MoveNext();)
      if (Ref<IHierarchicalRoot> r = e->GetCurrent()) paths.Add(r->GetPath());
  }
  d->Disposed = true;
  // Rendering jobs ask the presenter for cells until they end; they end soon once the chart is gone.
  d->Treemap->Dispose();
  if (d->ChartPages) d->ChartPages->Dispose();
  // Pumps the queue instead of blocking, as a rendering job may need the main thread to finish.
  // After ten seconds the teardown goes on regardless, so a stuck job cannot hold the window open
  // at this point.
  TMainThreadQueue::PumpUntil(
      [] {
        return !TWorkerPool::GlobalInstance()->ContainsWorkItem(
            [](IWorkItem* pItem) { return dynamic_cast<TTreemapWorkItem*>(pItem) != nullptr; });
      },
      std::chrono::seconds(10));
  if (d->TreemapPresenter) d->TreemapPresenter->Dispose();
  if (d->PreviewPresenter) d->PreviewPresenter->Dispose();
  if (d->PresenterManager) d->PresenterManager->Dispose();
  if (Ref<IDisposable> roots = Query<IDisposable>(d->Roots)) roots->Dispose();
  // Clearing the members lets go of the presenters and makes the null tests elsewhere take effect
  // for calls that arrive late.
  d->DetailsPresenter = nullptr;
  d->TreemapPresenter = nullptr;
  d->PreviewPresenter = nullptr;
  d->ExtensionsPresenter = nullptr;
  d->UsersPresenter = nullptr;
  d->TopFilesPresenter = nullptr;
  d->PresenterManager = nullptr;
  d->DirectoryTree = nullptr;
  d->StatusPresenter = nullptr;
  d->OverviewPresenter = nullptr;
  d->PendingCurrentRoot = nullptr;
  d->CommandLineRoots.clear();
  d->FolderComboPresenter = nullptr;
  d->JumpListPresenter = nullptr;
  TMainThreadQueue::CheckSynchronize();
}

void TMainForm::showEvent(QShowEvent* pEvent) {
  TKIVForm::showEvent(pEvent);
  if (d->Disposed) return;
  // Starting the timers here, and not in the constructor, keeps them from running before the first
  // show. Starting a running timer again just restarts its interval.
  if (!d->Options || !d->Options->NOGUI()) {
    d->Timer->start();
    d->RefreshTimer->start();
    d->IdleTimer->start();
  }
  if (!d->SplitsApplied) {
    d->SplitsApplied = true;
    d->ApplyStoredSplits();
  }
  // The left panel never takes the whole window.
  QList<int> sizes = d->MainSplitter->sizes();
  // In a window 900 pixels wide, a tree of 890 exceeds the limit of 880 and is set to 300, with
  // 600 for the cards.
  if (sizes.size() == 2 && sizes[0] > width() - 20) d->MainSplitter->setSizes({width() / 3, width() - width() / 3});
  d->KeepSplitterShare();
  // Once the window manager has framed the window, its frame is known: the whole window, title
  // bar included, is kept on the screen.
  QPointer<TMainForm> self(this);
  QTimer::singleShot(300, this, [self] {
    if (self && self->isVisible() && !self->isMaximized() && !self->isFullScreen()) self->FitIntoWorkArea();
  });
  UpdateViews(TUpdateLevel::ualFull);
  // With nothing scanned yet the user can type a folder at once.
  if (!CurrentNode()) d->FolderCombo->setFocus();
}

// Gets the keys that the focused control has not used itself.
void TMainForm::keyPressEvent(QKeyEvent* pEvent) {
  // Some platforms add the keypad modifier to ordinary keys; without the mask the comparisons
  // below would fail for them.
  const Qt::KeyboardModifiers mods = pEvent->modifiers() & ~Qt::KeypadModifier;
  QWidget* focus = QApplication::focusWidget();
  const bool inTreeOrList = focus == d->DirectoryTreeView || focus == d->DetailsList;
  // In a name being edited, Backspace has to delete a character and must not leave the folder. The
  // cast holds because inTreeOrList is true for the tree and the details list alone.
  if (pEvent->key() == Qt::Key_Backspace && inTreeOrList && !static_cast<TVirtualStringTreeEx*>(focus)->IsEditing()) {
    ParentFolder();
    pEvent->accept();
    return;
  }
  // Plain F4 only; with Alt or another modifier the key goes on to the base class.
  if (pEvent->key() == Qt::Key_F4 && mods == Qt::NoModifier) {
    if (d->FolderCombo->isEnabled()) d->FolderCombo->setFocus();
    pEvent->accept();
    return;
  }
  // Ctrl+F7 switches between light and dark, provided that the program was started with one of the
  // two debug switches.
  if (pEvent->key() == Qt::Key_F7 && mods == Qt::ControlModifier &&
      (TCommandLine::FindSwitch("DEBUGLOG") || TCommandLine::FindSwitch("DEBUGMODE"))) {
    if (d->Options)
      d->Options->SetUIStyle(d->Options->GetUIStyle() == TUIStyle::Dark ? TUIStyle::Light : TUIStyle::Dark);
    TKivQtApplication::ApplyPalette(d->Options && d->Options->GetUIStyle() == TUIStyle::Dark);
    pEvent->accept();
    return;
  }
  // Escape belongs to the views and the folder box; it never closes the main window.
  if (pEvent->key() == Qt::Key_Escape) {
    pEvent->accept();
    return;
  }
  TKIVForm::keyPressEvent(pEvent);
}

bool TMainForm::eventFilter(QObject* pWatched, QEvent* pEvent) {
  // Tests d as well, since events can reach the filter at the edges of the form's life.
  if (pWatched == this && pEvent->type() == QEvent::Resize && d && !d->Disposed) {
    // After the layout has given the splitter its new width.
    QPointer<TMainForm> self(this);
    // A zero timer fires after the events already waiting, and the form may be disposed by then,
    // so both are tested again.
    QTimer::singleShot(0, this, [self] {
      if (self && !self->d->Disposed) self->d->KeepSplitterShare();
    });
  }
  // Enter with the suggestions open and none of them highlighted scans what was typed: the list
  // closes with the same press. A highlighted suggestion is taken into the box first.
  // A click on Start while the suggestions are open scans too: the open list would take the click
  // only to close.
  if (d->FolderCompleter && pWatched == d->FolderCompleter->popup() && pEvent->type() == QEvent::MouseButtonPress) {
    const QPoint at = static_cast<QMouseEvent*>(pEvent)->globalPosition().toPoint();
    QAbstractItemView* list = d->FolderCompleter->popup();
    auto* start = d->FolderComboPanel->findChild<QToolButton*>("StartScanningButton");
    // The press must lie outside the list and on an enabled Start button; both tests map the
    // global position into the widget's own coordinates, because the event belongs to the popup.
    // Any other press takes its usual course.
    if (start && start->isVisible() && start->isEnabled() && !list->rect().contains(list->mapFromGlobal(at)) &&
        start->rect().contains(start->mapFromGlobal(at))) {
      list->hide();
      StartScanning();
      return true;
    }
  }
  if (d->FolderCompleter && pWatched == d->FolderCompleter->popup() && pEvent->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(pEvent);
    QAbstractItemView* list = d->FolderCompleter->popup();
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && list->isVisible() &&
        !list->currentIndex().isValid()) {
      list->hide();
      StartScanning();
      return true;
    }
  }
  // Marks the time in which the box may report "activated" without a pick. The flag is tested
  // first, so a second focus-out in that time does not queue another reset.
  if (pWatched == d->FolderCombo->lineEdit() && pEvent->type() == QEvent::FocusOut && !d->FolderBoxLosingFocus) {
    d->FolderBoxLosingFocus = true;
    // Cleared in the next turn of the event loop, after what the focus-out itself sets off has
    // run.
    QTimer::singleShot(0, this, [this] { d->FolderBoxLosingFocus = false; });
  }
  if ((pWatched == d->FolderCombo || pWatched == d->FolderCombo->lineEdit()) && pEvent->type() == QEvent::KeyPress) {
    auto* key = static_cast<QKeyEvent*>(pEvent);
    // With the drop-down open, Enter belongs to its list, and the pick arrives through
    // "activated". Otherwise the key is swallowed here, so the box does not report "activated" for
    // the same press and start a second scan.
    if ((key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter) && !d->FolderCombo->view()->isVisible()) {
      StartScanning();
      return true;
    }
  }
  return TKIVForm::eventFilter(pWatched, pEvent);
}

void TMainForm::dragEnterEvent(QDragEnterEvent* pEvent) {
  // Folders dragged out of the window's own views are not scanned again.
  if (pEvent->source()) return;
  // One usable item is enough to accept the drag; dropEvent leaves out the rest.
  if (!PathsOfMime(pEvent->mimeData()).empty() || !ScanFilesOfMime(pEvent->mimeData()).empty())
    pEvent->acceptProposedAction();
}

// The lists are built anew from the dropped data. Qt delivers a drop just for a drag that was
// accepted, so the source need not be tested again. Saved scans are opened before the folders are
// scanned.
void TMainForm::dropEvent(QDropEvent* pEvent) {
  std::vector<std::string> paths = PathsOfMime(pEvent->mimeData());
  const std::vector<std::string> files = ScanFilesOfMime(pEvent->mimeData());
  if (paths.empty() && files.empty()) return;
  pEvent->acceptProposedAction();
  for (const std::string& file : files) LoadScanFile(*this, file);
  if (paths.empty()) return;
  // Dropped folders are scanned in the order of the drop.
  ScanPaths(paths);
}

void TMainForm::DoClose(TCloseAction& pAction) {
  TKIVForm::DoClose(pAction);
  // Here the widgets still exist, so the sizes can be stored; the destructor's own call then finds
  // the window disposed.
  Dispose();
}

} // namespace kiv
