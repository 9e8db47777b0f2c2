/*
 * Sets up one ribbon per window and keeps its modes and contextual tab in step with what the
 * window shows. Install creates the set-up object as a child of the form; its constructor
 * registers caption actions, loads the layout and hooks up three triggers: a change of card, a
 * change of the options and the window's action update. The first two end in
 * EnableContexTabForViewState, which turns a view state key into a numbered tab group and sets
 * that group's availability. The action update binds actions added later and watches the details
 * list's selection. A hidden ribbon marks a layout that failed to load, and the methods that
 * change the ribbon return early then.
 */
#include "app/main/window/Vastmere.UI.Main.Ribbon.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "ui/controls/Kiv.GraphicsUtils.h"
#include "lib/core/Kiv.StringUtils.h"
#include "ui/ribbon/Kiv.UI.Ribbon.Helpers.h"
#include "ui/ribbon/Kiv.UI.Ribbon.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.Ribbon.Markup.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAbstractItemView>
#include <QAction>
#include <QFile>
#include <QItemSelectionModel>
#include <QKeySequence>
#include <QPointer>
#include <QTabWidget>
#include <QVBoxLayout>

#include <unistd.h>

#include <utility>

namespace kiv {

namespace {

constexpr const char* cRibbonElements = "Ribbon Elements";

// The captions of tabs, groups, menu headers and the quick-access toolbar: actions that are never
// shown themselves.
const std::pair<const char*, const char*> cElementCaptions[] = {
    {"HeaderPrint", "Print"}, {"HeaderExport", "Export"}, {"HeaderClipboard", "Clipboard"},
    {"HeaderExportToFile", "File"}, {"CmdCompareWith", "Compare with"}, {"HomeTab", "Home"}, {"GrpScan", "Scan"},
    {"GrpScanResults", "Scan results"}, {"GrpTools", "Tools"}, {"ViewTab", "View"}, {"GrpUnit", "Unit"},
    {"GrpOperations", "Operations"}, {"GrpDirectoryTree", "Directory tree"}, {"GrpSizeMode", "Show"},
    {"GrpSort", "Sort"}, {"GrpShowOrHide", "Show or hide"}, {"ScanTab", "Scan"}, {"GrpSelection", "Scan targets"},
    {"ToolsTab", "Tools"}, {"GrpCompare", "Compare"}, {"GrpOptions", "Options"}, {"GrpVastmere", "Vastmere"},
    {"CmdOptionsMore", "Options"}, {"GrpRaziRovorAzidodovir", "Getting started"}, {"GrpSystemTools", "System tools"},
    {"HeaderPrintSetup", "Setup"}, {"HeaderCompare", "Show"}, {"HelpTab", "Help"}, {"GrpHelp", "Help"},
    {"GrpVersion", "Version"}, {"ConTabGroupDriveList", "Drive list"}, {"DriveListConTab", "Drives"},
    {"GrpSelectedDrive", "Selected drive"}, {"GrpAdd", "Add"}, {"GrpImportExport", "Import and export"},
    {"ConTabGroupChart", "Chart tools"}, {"ChartConTab", "Chart"}, {"GrpChartType", "Chart type"},
    {"GrpExport", "Export"}, {"GrpStyle", "Style"}, {"GrpZoom", "Zoom"}, {"ConTabGroupDetails", "Details tools"},
    {"DetailsConTab", "Details"}, {"GrpFileSystem", "File system"}, {"GrpDetailsExport", "Export"},
    {"GrpDetailsTools", "Tools"}, {"ConTabGroupExtensions", "Extension tools"}, {"ExtensionsConTab", "Extensions"},
    {"GrpExtensionsExport", "Export"}, {"GrpFilterAndSearch", "Filter and search"}, {"GrpExtensionsView", "View"},
    {"ConTabGroupUsers", "User tools"}, {"UsersConTab", "Users"}, {"GrpUsersShowOrHide", "Show or hide"},
    {"ConTabGroupAgeOfFiles", "Age of files tools"}, {"AgeOfFilesConTab", "Age of files"},
    {"GrpAofOptions", "Options"}, {"ConTabGroupTop100", "Top files tools"}, {"Top100ConTab", "Top files"},
    {"GrpTop100Tools", "Tools"}, {"ConTabGroupHistory", "History tools"}, {"HistoryConTab", "History"},
    {"GrpHistoryData", "History data"}, {"CmdHistoryManageData", "Manage data"}, {"HeaderOptions", "Options"},
    {"QuickAccessToolbar", "Quick Access Toolbar"}, {"CmdFileSearchMore", "File search"}, {"GrpSelect", "Select"},
    {"CmdMenuElements", "Elements"}, {"CmdMenuDefault", "Default"}, {"GrpDetailsView", "View"},
    {"GrpExclude", "Exclude"}, {"GrpOpen", "Open"}, {"GrpDriveListView", "View"},
    {"ConTabGroupDetailsSimple", "Details tools"}, {"ConTabDetailsSimple", "Details"},
    {"ConTabGroupHistorySimple", "History tools"}, {"ConTabHistorySimple", "History"},
    {"ConTabGroupAgeOfFilesSimple", "Age of files tools"}, {"ConTabAgeOfFilesSimple", "Age of files"},
    {"ConTabGroupExtensionsSimple", "Extension tools"}, {"ConTabExtensionsSimple", "Extensions"},
    {"HeaderFileOperations", "File operations"}};

// The view state of each card of the window.
const std::pair<const char*, const char*> cCardViewStates[] = {
    {"DetailsSheet", "DetailsList"},     {"TreemapSheet", "Treemap"},   {"ExtensionsSheet", "ExtensionsList"},
    {"UsersSheet", "UsersList"},         {"TopFilesSheet", "TopFilesList"}, {"HistorySheet", "HistoryChart"},
    {"FileAgeSheet", "AgeOfFilesChart"}};

// Mode n is bit n, so mode 4 gives 16. The shift is on a 32-bit value, which limits modes to 0
// through 31.
constexpr uint32_t Bit(int pMode) { return 1u << pMode; }

// The parse result is not passed on: callers hand in fixed keys or keys from ViewStateKey, and get
// no sign of one that does not parse.
TPresenterID KeyID(const std::string& pKey) {
  TPresenterID id{};
  TPresenterIDHelper::TryParseKey(pKey, id);
  return id;
}

} // namespace

// Modes are switched off as well as on, so calling this again with its own result is enough after
// an option changed. Bits 13 to 15 and those above 16 pass through from pCurrent. Example: from 0,
// a user who is no administrator, with exports, the administrator button and file search allowed
// and the other options off, gets modes 0, 1, 2, 4 and 12, which is 4119.
uint32_t MainRibbonModes(TUIOptions pUIOptions, bool pIsAdministrator, bool pShowCheckForUpdate, uint32_t pCurrent) {
  uint32_t modes = pCurrent;
  auto set = [&modes](int pMode, bool pOn) {
    if (pOn) modes |= Bit(pMode);
    else modes &= ~Bit(pMode);
  };
  // Modes 1 and 2 follow this flag together and mode 3 is their opposite, so the layout has one or
  // the other at any time.
  const bool exports = pUIOptions.Contains(TUIOption::AllowExports);
  // A process that already runs as administrator does not get the button. Together with fileSearch
  // this flag turns on exactly one of modes 4 to 7: 4 for both, 5 for file search alone, 6 for the
  // button alone, 7 for neither.
  const bool adminButton = !pIsAdministrator && pUIOptions.Contains(TUIOption::ShowStartAsAdminButton);
  const bool fileSearch = pUIOptions.Contains(TUIOption::ShowStartFileSearch);
  // Needs the level's option as well as the caller's flag; modes 11 and 12 are complements of each
  // other.
  const bool updateCheck = pUIOptions.Contains(TUIOption::ShowCheckForUpdateButton) && pShowCheckForUpdate;
  set(0, true);
  set(1, exports);
  set(2, exports);
  set(3, !exports);
  set(4, adminButton && fileSearch);
  set(5, !adminButton && fileSearch);
  set(6, adminButton && !fileSearch);
  set(7, !adminButton && !fileSearch);
  set(8, false);
  set(9, pUIOptions.Contains(TUIOption::ShowConnectNetworkDriveButton) ||
             pUIOptions.Contains(TUIOption::ShowSystemSettingsButton) ||
             pUIOptions.Contains(TUIOption::ShowUninstallSoftwareButton) ||
             pUIOptions.Contains(TUIOption::ShowTaskScheduler));
  set(10, pUIOptions.Contains(TUIOption::ShowTaskScheduler));
  set(11, updateCheck);
  set(12, !updateCheck);
  set(16, pUIOptions.Contains(TUIOption::ShowCompareActions));
  return modes;
}

// The numbers are ribbon group identifiers and must match the loaded layout. Four views have a
// full and a reduced group: "DetailsList" gives 324 at level Simple and 190 at a level above it.
// Levels are compared by their enum order, so a new level's place in the enum decides which group
// it gets.
int32_t MainRibbonContextGroup(const std::string& pViewStateKey, TUILevel pLevel, TUIOptions pUIOptions) {
  const bool aboveSimple = static_cast<int>(pLevel) > static_cast<int>(TUILevel::Simple);
  const std::string& k = pViewStateKey;
  // The three chart kinds share one group, so changing the kind of chart leaves the contextual tab
  // in place.
  if (k == "BarChart" || k == "PieChart" || k == "Treemap") return 159;
  if (k == "DetailsList") return aboveSimple ? 190 : 324;
  if (k == "ExtensionsList") return aboveSimple ? 202 : 330;
  if (k == "UsersList") return 216;
  if (k == "AgeOfFilesChart") return aboveSimple ? 223 : 328;
  if (k == "TopFilesList") return 229;
  // History picks its variant by the right to move the history file, not by the level as the other
  // pairs do.
  if (k == "HistoryChart") return pUIOptions.Contains(TUIOption::AllowRelocateHistory) ? 235 : 326;
  if (k == "ScansList") return 142;
  return 0;
}

// The form is asked anew for each entry, so an identifier passed twice comes back twice if it is
// shown.
TPresenterIDs GetVisiblePresenterIDs(TMainForm& pForm, const TPresenterIDs& pIDs) {
  TPresenterIDs visible;
  for (const TPresenterID& id : pIDs)
    if (pForm.IsPresenterVisible(id)) visible.push_back(id);
  return visible;
}

// Works in both directions: 190 gives 324 and 324 gives 190, while a group without a variant, such
// as 159, gives 0. The pairs repeat those in MainRibbonContextGroup, so a pair added there belongs
// here too, or both variants could be available at once when the other groups are left alone.
int32_t MainRibbonContextTwin(int32_t pGroup) {
  static const std::pair<int32_t, int32_t> twins[] = {{190, 324}, {202, 330}, {223, 328}, {235, 326}};
  for (auto [a, b] : twins) {
    if (pGroup == a) return b;
    if (pGroup == b) return a;
  }
  return 0;
}

// The state behind the ribbon object. The handlers given to the ribbon, the options and the
// selection model reach it through plain pointers, so it has to outlive them.
struct TMainWindowRibbon::TPrivate {
  TMainForm* Form = nullptr;
  // The form is the widget's parent and may delete it first; the guarded pointer then turns null,
  // which the methods test before using it.
  QPointer<TKivRibbon> Ribbon;
  Ref<TGlobalOptions> Options;
  // The registration at the options' change event; 0 means none was made, and the destructor then
  // removes nothing.
  int OptionsToken = 0;
  // How many actions the window had at the last binding. It starts at 0, so the first action
  // update binds.
  size_t BoundActionCount = 0;
  TRibbonSizeValueEdit SizeEdit;
  // The contextual-tab observer: armed, the next non-empty selection in the details list brings
  // the details tab to the front once.
  bool ObserverActive = true;
  // The selection model already being watched. It keeps repeated calls from connecting the same
  // model twice and turns null when the model is destroyed.
  QPointer<QItemSelectionModel> DetailsSelection;

  // Without options the ribbon behaves as at the Normal level; with options but no level set, no
  // option counts as allowed.
  TUIOptions UIOptions() const {
    if (!Options) return UIOptionsOfLevel(TUILevel::Normal);
    Ref<IUIOptions> set = Options->UILevelOptions();
    return set ? set->ToSet() : TUIOptions{};
  }
  TUILevel UILevel() const {
    if (!Options) return TUILevel::Normal;
    Ref<IUIOptions> set = Options->UILevelOptions();
    return set ? set->UILevelOfSet() : TUILevel::Normal;
  }
  void WatchDetailsSelection();
};

// Called at each action update, because the details list or its selection model may not exist yet
// when the ribbon is built, and the model can be replaced later.
void TMainWindowRibbon::TPrivate::WatchDetailsSelection() {
  auto* list = Form->findChild<QAbstractItemView*>("DetailsList");
  if (!list || !list->selectionModel() || list->selectionModel() == DetailsSelection) return;
  DetailsSelection = list->selectionModel();
  QObject::connect(DetailsSelection, &QItemSelectionModel::selectionChanged, Form, [this] {
    if (!ObserverActive || !DetailsSelection || !DetailsSelection->hasSelection()) return;
    if (!Form->IsPresenterVisible(KeyID("DetailsList"))) return;
    // Disarmed before the tab is activated. EnableContexTabForViewState arms it again for keys
    // other than "DetailsList" and "ScansList", so further selections leave the tab the user
    // picked alone until another view has been shown.
    ObserverActive = false;
    if (TMainWindowRibbon* self = TMainWindowRibbon::Of(*Form))
      self->EnableContexTabForViewState(KeyID("DetailsList"), true, true);
  });
}

// The order matters: the caption actions exist before the ribbon looks for names, the create and
// destroy handlers are set before the layout is loaded, and the modes are applied after it.
TMainWindowRibbon::TMainWindowRibbon(TMainForm& pForm) : QObject(&pForm), d(std::make_unique<TPrivate>()) {
  setObjectName("MainWindowRibbon");
  d->Form = &pForm;
  d->Options = TGlobalOptions::Instance();
  for (const auto& [name, caption] : cElementCaptions) {
    QAction* a = pForm.AddCommand(name, caption, "", QKeySequence(), [] {});
    a->setVisible(false);
    a->setProperty("kivCategory", cRibbonElements);
  }

  MainRibbonMarkup();
  d->Ribbon = new TKivRibbon(&pForm);
  d->Ribbon->SetResourceName("MAIN");
  TMainForm* form = &pForm;
  // Passed as a function, not as a list, so a later binding sees the actions the window has at
  // that time.
  d->Ribbon->SetActionList([form] { return form->Actions(); });
  d->Ribbon->SetOnCommandCreate([this, form](TKivRibbonCommand& pCommand) {
    // Commands 283 and 284 are the spin box and the combo box of one size editor, so they are
    // handed to SizeEdit. Commands 338 to 340 get their window action assigned here by its name.
    switch (pCommand.ID) {
      case 283: d->SizeEdit.SetSpinEdit(&pCommand); break;
      case 284: d->SizeEdit.SetComboBox(&pCommand); break;
      case 338: pCommand.Action = form->Action("CmdMoveTopFilesAction"); break;
      case 339: pCommand.Action = form->Action("CmdCopyTopFilesAction"); break;
      case 340: pCommand.Action = form->Action("CmdDeleteTopFilesAction"); break;
      default: break;
    }
  });
  // The size editor holds pointers to its two commands; clearing them here keeps it from using a
  // command that is gone.
  d->Ribbon->SetOnCommandDestroy([this](TKivRibbonCommand& pCommand) {
    if (pCommand.ID == 283) d->SizeEdit.SetSpinEdit(nullptr);
    if (pCommand.ID == 284) d->SizeEdit.SetComboBox(nullptr);
  });
  QFile layout(":/vastmere/MainRibbon.xml");
  std::string error;
  // If the resource does not open, LoadLayout is not run and the logged error text stays empty.
  if (!layout.open(QIODevice::ReadOnly) || !d->Ribbon->LoadLayout(layout.readAll(), &error)) {
    // Without its layout the window still works through its strip, menus and keys.
    TDebug::Log("TMainWindowRibbon: the ribbon layout cannot be loaded: " + error);
    // Hiding is also the mark of failure: the buttons of the strip below stay visible, and
    // ApplyRibbonModes and EnableContexTabForViewState leave the ribbon alone.
    d->Ribbon->hide();
  }
  d->SizeEdit.SetHint("Folders of this size and larger are expanded.");
  // Set before the input handler is installed, so the starting value is not written back as if the
  // user had typed it.
  if (d->Options) d->SizeEdit.SetValueTo(d->Options->GetFinalExpandSize());
  d->SizeEdit.SetOnUserInput([this] {
    if (d->Options) d->Options->SetFinalExpandSize(d->SizeEdit.Value());
  });
  if (d->Options && !d->Options->GetXMLFileName().empty()) {
    std::string file = d->Options->GetXMLFileName();
    // Keeps the folder part with its slash. For "/cfg/app/opt.xml" the last slash is at 8, the
    // first 9 characters are "/cfg/app/", and the result is "/cfg/app/RibbonOptions.xml". A name
    // without a slash gives the bare file name, relative to the working directory.
    const size_t slash = file.rfind('/');
    d->Ribbon->SetSettingsFileName((slash == std::string::npos ? std::string() : file.substr(0, slash + 1)) +
                                   "RibbonOptions.xml");
    // The stored state is read before saving is switched on, so the defaults cannot overwrite it
    // first.
    d->Ribbon->LoadSettings();
    d->Ribbon->SetAutoPreserveState(true);
  }
  if (auto* layoutOfForm = qobject_cast<QVBoxLayout*>(pForm.layout())) layoutOfForm->insertWidget(0, d->Ribbon);
  // The strip under the ribbon keeps the folder box and its start button; the other commands are
  // on the ribbon.
  if (!d->Ribbon->isHidden())
    for (const char* name : {"SelectDirectoryButton", "StopScanButton", "UpdateButton"})
      if (QWidget* button = pForm.findChild<QWidget*>(name)) button->hide();
  ApplyRibbonModes();
  if (d->Options)
    d->OptionsToken = d->Options->OnChange().Add([this](TKivGlobalOptions*, TUpdateLevel pLevel) {
      // Queued so that the ribbon changes after the options have finished telling their listeners.
      // With this object as the context, a call still waiting when it is destroyed is dropped.
      if (pLevel == TUpdateLevel::ualConfigChanged)
        QMetaObject::invokeMethod(this, [this] { ApplyRibbonModes(); }, Qt::QueuedConnection);
    });
  if (auto* pages = pForm.findChild<QTabWidget*>("PageControl"))
    connect(pages, &QTabWidget::currentChanged, this, [this](int) { CardChanged(); });
  // Commands added by later command groups are bound when the window next updates its actions.
  QPointer<TMainWindowRibbon> self(this);
  // The form keeps this handler for good, so it holds a guarded pointer and does nothing once the
  // ribbon object is gone.
  pForm.AddActionUpdater([self] {
    if (!self) return;
    TPrivate* d = self->d.get();
    d->WatchDetailsSelection();
    const size_t count = d->Form->Actions().size();
    if (count == d->BoundActionCount) return;
    // Stored before binding, so an action update set off by Rebind finds the counts equal and does
    // not bind again.
    d->BoundActionCount = count;
    d->Ribbon->Rebind();
  });
}

TMainWindowRibbon::~TMainWindowRibbon() {
  if (d->Options && d->OptionsToken) d->Options->OnChange().Remove(d->OptionsToken);
  // The ribbon's command handlers reach into this object.
  delete d->Ribbon.data();
}

// Calling it again returns the existing set-up. A new object belongs to the form through its
// QObject parent, so the caller must not delete it.
TMainWindowRibbon& TMainWindowRibbon::Install(TMainForm& pForm) {
  if (TMainWindowRibbon* existing = Of(pForm)) return *existing;
  return *new TMainWindowRibbon(pForm);
}

// Finds the object by the name the constructor gives it, among the form's direct children;
// renaming it there would make Install build a second ribbon.
TMainWindowRibbon* TMainWindowRibbon::Of(TMainForm& pForm) {
  return pForm.findChild<TMainWindowRibbon*>("MainWindowRibbon", Qt::FindDirectChildrenOnly);
}

TKivRibbon* TMainWindowRibbon::Ribbon() const { return d->Ribbon; }

void TMainWindowRibbon::ApplyRibbonModes() {
  if (!d->Ribbon || d->Ribbon->isHidden()) return;
  // The update check counts as wanted when there are no options.
  const bool showCheck = !d->Options || d->Options->GetShowCheckForUpdate();
  d->Ribbon->SetApplicationModes(MainRibbonModes(d->UIOptions(), geteuid() == 0, showCheck, d->Ribbon->ApplicationModes()));
  // The level decides between a view's full and reduced contextual tab.
  const std::string key = ViewStateKey();
  // A card without a view state falls back to a key that has no group, which clears the contextual
  // tabs. The last argument is false because a changed option should not pull the user to another
  // tab.
  EnableContexTabForViewState(KeyID(key.empty() ? "Scantree" : key), true, false);
}

void TMainWindowRibbon::EnableContexTabForViewState(const TPresenterID& pViewState, bool pDisableOtherContextualRibbons,
                                                    bool pActivate) {
  const std::string key = TPresenterIDHelper::ToKey(pViewState);
  const int32_t group = MainRibbonContextGroup(key, d->UILevel(), d->UIOptions());
  // Done before the ribbon is tested, so the observer is armed even while the ribbon is hidden.
  if (key != "DetailsList" && key != "ScansList") d->ObserverActive = true;
  if (!d->Ribbon || d->Ribbon->isHidden()) return;
  if (pDisableOtherContextualRibbons)
    for (int32_t other : d->Ribbon->ContextualTabGroups())
      if (other != group) d->Ribbon->SetContextAvailability(other, TContextAvailability::caNotAvailable);
  // Needed when the other groups are left alone: if the level rises above Simple while details are
  // shown, 324 goes before 190 comes.
  if (int32_t twin = MainRibbonContextTwin(group))
    d->Ribbon->SetContextAvailability(twin, TContextAvailability::caNotAvailable);
  // Group 0 means the view has no contextual tab. The groups switched off above stay off and
  // nothing is selected.
  if (!group) return;
  d->Ribbon->SetContextAvailability(group, d->Form->isVisible() && pActivate ? TContextAvailability::caActive
                                                                           : TContextAvailability::caAvailable);
}

// The key comes from the current page's object name. The chart page is the exception, because one
// page shows several kinds of chart.
std::string TMainWindowRibbon::ViewStateKey() const {
  auto* pages = d->Form->findChild<QTabWidget*>("PageControl");
  QWidget* card = pages ? pages->currentWidget() : nullptr;
  if (!card) return {};
  const std::string name = card->objectName().toStdString();
  if (name == "ChartSheet") {
    std::string chart = d->Options ? TPresenterIDHelper::ToKey(d->Options->GetChartTypeOnChartPageID()) : "";
    // Anything but a bar chart or treemap counts as a pie chart, also when there are no options to
    // ask.
    return chart == "BarChart" || chart == "Treemap" ? chart : "PieChart";
  }
  for (const auto& [sheet, state] : cCardViewStates)
    if (name == sheet) return state;
  return {};
}

void TMainWindowRibbon::CardChanged() {
  // A colour picked for a chart holds only until the card changes.
  if (d->Options) d->Options->SetChartColorizeColor(clNone);
  const std::string key = ViewStateKey();
  // Unlike ApplyRibbonModes this one activates the tab, since the user has just switched to the
  // card.
  EnableContexTabForViewState(KeyID(key.empty() ? "Scantree" : key), true, true);
}

bool TMainWindowRibbon::ContextualTabObserverArmed() const { return d->ObserverActive; }

} // namespace kiv
