/*
 * Builds the step-by-step tasks of the wizard and shows it beside the main or the search window.
 * ShowWizard creates one TWizardForm, gives it the host window's own scenarios first and the other
 * window's after them, and keeps it in TheWizard so that a second call brings the open wizard
 * forward. Scenarios hold steps, and a step may hold further scenarios to choose from. Texts are
 * put together while the scenarios are built, but the control a step points at is looked up by a
 * stored function on each call, because windows, tabs and the ribbon's state change meanwhile. A
 * task that belongs to the other window starts with steps that open that window or restart the
 * program on it.
 */
#include "app/wizard/Vastmere.UI.Wizard.h"

#include "lib/core/Kiv.CommandLine.h"
#include "lib/core/Kiv.Localization.h"
#include "lib/core/Kiv.Process.h"
#include "model/Kiv.RaziRovorAzidodovir.Interfaces.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.StringUtils.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/ribbon/Kiv.UI.Ribbon.h"
#include "app/wizard/Kiv.UI.Wizard.h"
#include "options/Search.Options.h"
#include "options/Vastmere.FileSearch.Starter.h"
#include "model/Vastmere.Interfaces.h"
#include "options/Vastmere.Options.h"

#include <QAction>
#include <QMenu>
#include <QApplication>
#include <QCheckBox>
#include <QPointer>
#include <QTabBar>
#include <QTabWidget>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <initializer_list>
#include <string>
#include <string_view>

namespace kiv {

namespace {

// The one wizard of this process. QPointer turns null by itself when the form is deleted, so a
// null here means that no wizard exists and a new one may be made. It is returned by reference
// because ShowWizard assigns to it.
QPointer<TWizardForm>& TheWizard() {
  static QPointer<TWizardForm> wizard;
  return wizard;
}

// Ends the current line and leaves one empty line before the next paragraph.
const char* const kBlankLine = "\r\n\r\n";

// Last paragraph of the three "Start scan" steps, whichever location the user chose.
const std::string kTextA =
    "Once the scan has started, wait until it completes and continue with the next step. You can see the current "
    "progress in the status bar.";
// Declared ahead because TextB needs it before RibbonPath is known. The default arguments stand
// here and must not be repeated at the definition below.
std::string Quoted(QWidget* pForm, const char* pName, const std::string& pFallback, const char* pCaption = nullptr,
                   const char* pTab = nullptr);

// Opens the texts of the directory and the cloud scan. The ribbon path is read when the scenarios
// are built, so the sentence keeps that wording for as long as the wizard lives.
std::string TextB(QWidget* pForm) {
  return "Click " + Quoted(pForm, "SelectDirectoryAction", "Home > Scan > Select directory") +
         " to open the scan dialog.";
}
// Follows TextC and a blank line in the export steps.
const std::string kTextD = "Select a destination for your report and click \"Save\" to export your scan results.";

// A step's text from its parts, appended one by one: GCC 12 at -O2 takes a chain of operator+ on
// these literals for an out-of-bounds copy and stops the build.
std::string Joined(std::initializer_list<std::string_view> pParts) {
  // The parts are only views, some of them on temporary strings such as the result of TextB. Those
  // live until the caller's full expression ends, so the text has to be copied here and no view
  // may be kept.
  std::string text;
  for (std::string_view part : pParts) text += part;
  return text;
}

// pMenu is put in as it stands. Callers that want the menu path in quotes pass it through Quoted
// first.
std::string TextC(const std::string& pMenu) {
  return FormatPlaceholders1("Click {0} and select one of the available export formats.", pMenu);
}

// Asks only the actions added to pForm itself, not those of its child widgets. Callers need a way
// to go on when the result is null.
QAction* ActionOf(QWidget* pForm, const char* pName) {
  for (QAction* action : pForm->actions())
    if (action->objectName() == pName) return action;
  return nullptr;
}

// The window's ribbon. The ribbon class has no meta-object of its own, so findChild<TKivRibbon*>
// would take any widget for it: the widgets are asked one by one.
TKivRibbon* RibbonOf(QWidget* pForm) {
  // A null window is a normal case: the finders pass one while the search window is closed or
  // after the host has gone.
  if (!pForm) return nullptr;
  // Widgets with the object name "Ribbon" are tried first. Only if none of them is a ribbon are
  // all the descendants asked.
  for (QWidget* w : pForm->findChildren<QWidget*>(QStringLiteral("Ribbon")))
    if (auto* ribbon = dynamic_cast<TKivRibbon*>(w)) return ribbon;
  for (QWidget* w : pForm->findChildren<QWidget*>())
    if (auto* ribbon = dynamic_cast<TKivRibbon*>(w)) return ribbon;
  return nullptr;
}

// Whether the command pID is pRoot or lies below it in the layout.
bool Holds(const TKivRibbon& pRibbon, int32_t pRoot, int32_t pID, int pDepth = 0) {
  if (pRoot == pID) return true;
  const TKivRibbonCommand* command = pRibbon.Command(pRoot);
  // The depth limit ends the walk should the layout contain itself somewhere. An unknown command
  // counts as one without children.
  if (!command || pDepth > 16) return false;
  for (int32_t child : command->Children)
    if (Holds(pRibbon, child, pID, pDepth + 1)) return true;
  return false;
}

// The command that lists pID among its own; 0 for none.
int32_t HolderOf(const TKivRibbon& pRibbon, int32_t pID) {
  // Takes the first holder in the order of CommandIDs, should several commands list pID.
  for (int32_t id : pRibbon.CommandIDs())
    if (const TKivRibbonCommand* command = pRibbon.Command(id))
      if (std::find(command->Children.begin(), command->Children.end(), pID) != command->Children.end()) return id;
  // ShownRibbonControl relies on this 0 to end its climb from holder to holder.
  return 0;
}

// The ribbon's control of a command, its tab brought to the front. An entry of a drop-down's or
// split button's menu has no control of its own: the button that opens the menu stands for it.
// Null while the ribbon is minimised or leaves the command out (its mode or level).
QWidget* ShownRibbonControl(TKivRibbon* pRibbon, const std::string& pName) {
  if (!pRibbon || !pRibbon->isVisible() || pRibbon->Minimized()) return nullptr;
  const TKivRibbonCommand* command = pRibbon->CommandByName(pName);
  // Null lets the caller fall back on another control, as CardTab does with the tab bar.
  if (!command || !pRibbon->IsCommandShown(command->ID)) return nullptr;
  // The tab has to be in front before the widgets are searched, since the loop below accepts only
  // visible ones. Looking for a control can therefore change the ribbon's selected tab.
  for (int32_t tab : pRibbon->VisibleTabs())
    if (Holds(*pRibbon, tab, command->ID)) {
      if (pRibbon->SelectedTab() != tab) pRibbon->SelectTab(tab);
      break;
    }
  // Climbs from the command to its holders until one has a visible widget. A menu entry without a
  // widget leads to its menu group, then to the button that opens the menu, and that button is
  // returned. The guard allows eight rounds, which also ends a climb through a layout that loops.
  for (int32_t id = command->ID, guard = 0; id != 0 && guard < 8; id = HolderOf(*pRibbon, id), ++guard) {
    const TKivRibbonCommand* each = pRibbon->Command(id);
    // Groups and tabs are containers and no buttons to click, so the climb ends there with null
    // rather than pointing at a whole group.
    if (!each || each->Kind == TRibbonControlKind::rcGroup || each->Kind == TRibbonControlKind::rcTab) break;
    // A menu can bear the command's name too. It is passed over even while open, so that the
    // button is found instead. A widget of zero width offers nothing to point at.
    for (QWidget* w : pRibbon->findChildren<QWidget*>(QString::fromStdString(each->Name)))
      if (!qobject_cast<QMenu*>(w) && w->isVisible() && w->width() > 0) return w;
  }
  return nullptr;
}

// The action's current text goes before the label of the layout, so a caption changed at run time
// shows up in the path. Mnemonic marks and closing dots are dropped: "&Select directory..."
// becomes "Select directory".
QString RibbonCaption(const TKivRibbon& pRibbon, int32_t pID) {
  const TKivRibbonCommand* command = pRibbon.Command(pID);
  if (!command) return {};
  QString caption = command->Action ? command->Action->text() : QString::fromStdString(command->Label);
  caption.remove(QLatin1Char('&'));
  if (caption.endsWith(QLatin1String("..."))) caption.chop(3);
  return caption.trimmed();
}

// The captions from pFrom down to the command pID, menu groups left out; false where pID is not below.
bool PathBelow(const TKivRibbon& pRibbon, int32_t pFrom, int32_t pID, QStringList& pParts, int pDepth = 0) {
  const TKivRibbonCommand* command = pRibbon.Command(pFrom);
  if (!command || pDepth > 16) return false;
  const QString caption = command->Kind == TRibbonControlKind::rcMenuGroup ? QString() : RibbonCaption(pRibbon, pFrom);
  // The caption is added before the comparison, so the command's own caption ends the list when it
  // is found.
  if (!caption.isEmpty()) pParts.append(caption);
  if (pFrom == pID) return true;
  for (int32_t child : command->Children)
    if (PathBelow(pRibbon, child, pID, pParts, pDepth + 1)) return true;
  // Takes back the caption of a branch that led nowhere. After a false result pParts is as it was
  // before the call, and after a true one it holds only the way to pID.
  if (!caption.isEmpty()) pParts.removeLast();
  return false;
}

// The command pName as the user finds it: its tab (pTab, else the first that holds it), its group,
// the button whose menu holds it and its own caption ("Home > Scan > Select directory"); pCaption
// stands for a caption that follows the list shown. Empty where the ribbon has no such command.
std::string RibbonPath(QWidget* pForm, const char* pName, const char* pCaption = nullptr, const char* pTab = nullptr) {
  TKivRibbon* ribbon = RibbonOf(pForm);
  const TKivRibbonCommand* command = ribbon ? ribbon->CommandByName(pName) : nullptr;
  if (!command) return {};
  // Goes through all commands of the layout and not just the visible tabs, so a text can also name
  // a tab that is not on display at the moment.
  for (int32_t id : ribbon->CommandIDs()) {
    const TKivRibbonCommand* tab = ribbon->Command(id);
    // pTab is compared with the tab's name in the layout, such as "UsersConTab", and not with its
    // caption.
    if (!tab || tab->Kind != TRibbonControlKind::rcTab || (pTab && tab->Name != pTab)) continue;
    QStringList parts;
    if (!PathBelow(*ribbon, id, command->ID, parts)) continue;
    // Only the last part is replaced. With pCaption "Export Users", a path of "Users", "Show or
    // hide" and the command's present caption reads "Users > Show or hide > Export Users".
    if (pCaption && !parts.isEmpty()) parts.last() = QString::fromUtf8(pCaption);
    return parts.join(QStringLiteral(" > ")).toStdString();
  }
  return {};
}

// A quoted ribbon path for a step's text, or pFallback without a ribbon.
std::string Quoted(QWidget* pForm, const char* pName, const std::string& pFallback, const char* pCaption,
                   const char* pTab) {
  // The quotes are added in both cases, so pFallback has to come without them.
  const std::string path = RibbonPath(pForm, pName, pCaption, pTab);
  return "\"" + (path.empty() ? pFallback : path) + "\"";
}

// The ribbon's control of a command while the ribbon shows it.
TFindControlFunction RibbonCommand(QWidget* pForm, const char* pCommand) {
  // The function outlives this call and possibly the window. The QPointer notices when the window
  // is deleted, and the name is copied because pCommand may point into a string that is gone by
  // then, as with InSearchRibbon.
  QPointer<QWidget> form(pForm);
  std::string name = pCommand;
  return [form, name]() -> QWidget* { return ShownRibbonControl(RibbonOf(form), name); };
}

// The first control one of the functions finds.
TFindControlFunction FirstOf(std::vector<TFindControlFunction> pFinds) {
  // The order of pFinds is the order of preference, and each call starts again at the first. A
  // ribbon command can thus win on one call and a plain button on the next, once the ribbon is
  // minimised.
  return [pFinds]() -> QWidget* {
    for (const TFindControlFunction& find : pFinds)
      if (QWidget* control = find()) return control;
    return nullptr;
  };
}

// A card's tab: the ribbon's command for it, else the window's tab bar.
TFindControlFunction CardTab(QWidget* pForm, const char* pCommand) {
  TFindControlFunction ribbon = RibbonCommand(pForm, pCommand);
  QPointer<QWidget> form(pForm);
  return [ribbon, form]() -> QWidget* {
    if (QWidget* control = ribbon()) return control;
    auto* pages = form ? form->findChild<QTabWidget*>("PageControl") : nullptr;
    // This is the whole bar and not the single tab, so the step's text has to name the tab.
    return pages ? pages->tabBar() : nullptr;
  };
}

// Finds a control by its object name and does not ask whether it is visible, unlike
// InSearchWindow. The drive list step therefore has a handler of its own that shows the panel.
TFindControlFunction Named(QWidget* pForm, const char* pName) {
  QPointer<QWidget> form(pForm);
  std::string name = pName;
  return [form, name]() -> QWidget* { return form ? form->findChild<QWidget*>(QString::fromStdString(name)) : nullptr; };
}


// The search window while it is open: it opens beside the main window, in this process.
QWidget* SearchWindow() {
  // A hidden search window counts as closed. The finders that build on this give null until the
  // window really shows.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("SearchForm") && w->isVisible()) return w;
  return nullptr;
}

// Copied into strings because the function runs after the array behind the initializer list has
// gone.
TFindControlFunction InSearchWindow(std::initializer_list<const char*> pNames) {
  std::vector<std::string> names(pNames.begin(), pNames.end());
  return [names]() -> QWidget* {
    QWidget* window = SearchWindow();
    // The names are tried in the order given, and one whose control is missing or hidden gives way
    // to the next.
    for (const std::string& name : names)
      if (QWidget* control = window ? window->findChild<QWidget*>(QString::fromStdString(name)) : nullptr;
          control && control->isVisible())
        return control;
    return nullptr;
  };
}

// A command of the search window's ribbon, found when the step shows (the window opens later).
TFindControlFunction InSearchRibbon(const char* pCommand) {
  // RibbonCommand is called anew each time. Called once here it would hold on to the window of
  // this moment, which is null while the search window has not opened.
  std::string name = pCommand;
  return [name]() -> QWidget* { return RibbonCommand(SearchWindow(), name.c_str())(); };
}

// The search types' entries at the window's left, else its tab bar where that shows.
QWidget* SearchTypeChooser() {
  if (QWidget* entry = InSearchWindow({"DuplicatesSearchNavigationPanel"})()) return entry;
  QWidget* window = SearchWindow();
  auto* tabs = window ? window->findChild<QTabWidget*>("SearchTabs") : nullptr;
  // A tab widget can exist with its bar hidden, and then there is nothing to point at.
  return tabs && tabs->tabBar()->isVisible() ? tabs->tabBar() : nullptr;
}

// The search window's Stop button is enabled exactly while its search runs.
bool IsSearchRunning(std::string& pText) {
  QWidget* window = SearchWindow();
  QWidget* stop = window ? window->findChild<QWidget*>("StopButton") : nullptr;
  // The text is set whatever the result. Without a search window or without the button, the search
  // counts as not running.
  pText = "Search is running. Please wait...";
  return stop && stop->isEnabled();
}

// The placeholder takes the menu entry's caption, "Delete" or "Move", filled in by the operation
// helper of SearchScenarios.
const std::string kTextE = "Click the highlighted \"File operations\" button and choose \"{0}\" to open the file operations dialog.";
const std::string kTextF =
    "You can select from a variety of different options, including a setting to create a log file of the operation.";

// One scanning root is enough to count as running. If no roots are registered or none is scanning,
// the result is false and pText stays untouched.
bool IsScanRunning(std::string& pText) {
  Ref<IScanRoots> roots;
  if (TKivGlobalContainer::TryResolve<IScanRoots>(roots) && roots)
    for (auto e = roots->GetEnumerator(); e && e->MoveNext();)
      if (Ref<IHierarchicalRoot> root = e->GetCurrent(); root && root->GetState().Contains(TRootState::rsScanning)) {
        pText = "A scan is currently running. Please wait...";
        return true;
      }
  return false;
}

Ref<IWizardElement> Step(const std::string& pTitle, const std::string& pDescription, TFindControlFunction pFind = {},
                         TWizardStepEvent pExecute = {}, TCheckProgressFunction pProgress = {}) {
  // The two calls order their arguments differently: with a finder, pExecute comes before pFind,
  // and without one, a nullptr takes the third place and pExecute follows. Exchanging them would
  // pick the wrong constructor or fail to compile.
  if (!pFind) return Make<TWizardStep>(pTitle, pDescription, nullptr, std::move(pExecute), std::move(pProgress));
  return Make<TWizardStep>(pTitle, pDescription, std::move(pExecute), std::move(pFind), std::move(pProgress));
}

// Used at two levels: for the tasks of the wizard's list and for the choices below a step such as
// "Select scan target".
Ref<IWizardElement> Scenario(const std::string& pTitle, const char* pImage, std::vector<Ref<IWizardElement>> pSteps) {
  Ref<IWizardElement> scenario = Make<TWizardScenario>(pTitle, "", pImage);
  // The order of pSteps becomes the order of the sub-elements, so steps that need an earlier one
  // must stand behind it.
  for (const Ref<IWizardElement>& step : pSteps) scenario->AddSubElement(step);
  return scenario;
}

// Belongs to the step before the restart, because SwitchToMainWindow closes the host window.
const char* const kTextG = "NOTE: If you click \"Next\", the current application window will be closed.";

// How long a switch to the main window leaves the new process to appear before this one ends.
constexpr int kSwitchDelayMs = 2000;

// The main window of this process, while it exists.
QWidget* MainWindowOfProcess() {
  // Visibility is not asked for, so a hidden main window is found as well, unlike in SearchWindow.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->objectName() == QLatin1String("MainForm")) return w;
  return nullptr;
}

// Stays true because this progress has no end of its own: either the window closes with the
// wizard's task going on in the new process, or the failed start steps back to the card before.
bool IsRestarting(std::string& pText) {
  pText = "Restarting. Please wait...";
  return true;
}

// Starts the program on the main window, which opens the wizard on the active scenario, and closes
// this one's window shortly after. A start that fails leaves the window open, says why and goes
// back to the card before.
TWizardStepEvent SwitchToMainWindow(QWidget* pHost) {
  QPointer<QWidget> host(pHost);
  return [host](const Ref<IWizardStep>&) {
    QPointer<TWizardForm> wizard = TheWizard();
    const Ref<IWizardElement> scenario = wizard ? wizard->GetActiveScenario() : nullptr;
    // The title is what the new process needs to find the same scenario. Without a wizard or an
    // active scenario it is empty, and no scenario is then selected there.
    const std::string title = scenario ? scenario->GetTitle() : std::string();
    std::string error;
    bool started = false;
    try {
      // CheckShowWizard of the new process reads the title that follows -SHOWWIZARD. A start can
      // fail in two ways, by an exception or by returning false, and only the first gives a reason
      // to show.
      started = TProcess::Start(TSystem::GetExecutingFile(), {"-NOSPLASH", "-SHOWWIZARD", title});
    } catch (const std::exception& e) {
      error = e.what();
    }
    if (started) {
      // With the host as its context the timer does nothing if the window has been deleted before
      // the delay is over.
      QTimer::singleShot(kSwitchDelayMs, host, [host] {
        if (host) host->close();
      });
      return;
    }
    // The zero delay lets this handler return before the wizard is told to go back, since the
    // handler itself runs as part of the step being left. The error is captured by value because
    // the local string is gone by then.
    QTimer::singleShot(0, wizard, [wizard, error] {
      const std::string text = "The main window of Vastmere could not be started";
      TTaskDialogProperties dialog = TTaskDialogProperties::Error("Vastmere", error.empty() ? text + "." : text + ": " + error);
      TDialog::ShowTaskDialog(dialog);
      // Checked again because the user may have closed the wizard while the message was up.
      if (wizard) wizard->PreviousButtonClick();
    });
  };
}

// The title is shown to the user and is also the key by which a scenario is found again after a
// restart. Taking it from one table keeps both processes in agreement.
struct TMainTask {
  const char* Title;
  const char* Image;
};
// MainScenarios picks the entries by position. A new order here would put titles above the steps
// of another task unless the indices there change too.
const TMainTask kMainTasks[] = {{"Analyze the disk space and export a report", "folder"},
                                {"Show the top 100 largest files", "view-sort-descending"},
                                {"Show statistics about file types", "x-office-spreadsheet"},
                                {"Show statistics about file owners", "system-users"}};

// The expression builder of the search shown (an advanced search's), else the Options button.
QWidget* FilterEditor() {
  QWidget* window = SearchWindow();
  auto* tabs = window ? window->findChild<QTabWidget*>("SearchTabs") : nullptr;
  // Only the page in front is searched, so an expression builder on another tab is not taken by
  // mistake.
  QWidget* page = tabs ? tabs->currentWidget() : nullptr;
  if (QWidget* builder = page ? page->findChild<QWidget*>("CustomSearchExpressionBuilder") : nullptr; builder && builder->isVisible())
    return builder;
  return InSearchWindow({"OptionsButton"})();
}

} // namespace

// The host may be null. IsSearchHost then answers false, and the helper offers the main window's
// tasks first.
TWizardHelper::TWizardHelper(QWidget* pHost) : fHost(pHost) {}

// The object name decides which scenarios are the host's own. It has to be the same name that
// SearchWindow looks for.
bool TWizardHelper::IsSearchHost() const { return fHost && fHost->objectName() == QLatin1String("SearchForm"); }

TWizardForm* TWizardHelper::WizardForm() { return TheWizard(); }

void TWizardHelper::ShowWizardFor(QWidget* pWindow) {
  // A search window opened from the main window lives in the same process, and the wizard then
  // still belongs to the main window. The helper is a temporary, so the functions stored in the
  // steps hold their own copies and must not capture this.
  QWidget* main = MainWindowOfProcess();
  TWizardHelper(main ? main : pWindow).ShowWizard({});
}

std::vector<Ref<IWizardElement>> TWizardHelper::MainScenarios() {
  // From the search window each main task shrinks to two cards: a notice, then the restart. The
  // titles equal those in the main window, so the new process can open the same task with its full
  // steps.
  if (IsSearchHost()) {
    std::vector<Ref<IWizardElement>> scenarios;
    for (const TMainTask& task : kMainTasks)
      scenarios.push_back(Scenario(task.Title, task.Image,
                                   {Step("Switch to main module",
                                         Joined({"This action is part of the Vastmere main module. Click \"Next\" to restart in "
                                                 "\"main module\" mode.",
                                                 kBlankLine, kTextG})),
                                    Step("Continue in Main mode", "", {}, SwitchToMainWindow(fHost), IsRestarting)}));
    return scenarios;
  }
  QWidget* form = fHost;
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  // Makes the step that asks for a location, with one scenario for each kind of location. pExecute
  // goes to this step itself and not to the scenarios below it; the file owners task uses it to
  // turn on the grouping by users.
  auto selectScanTarget = [form, options](TWizardStepEvent pExecute) {
    Ref<IWizardElement> step = Step("Select scan target", "What kind of location would you like to scan?", {}, std::move(pExecute));
    TWizardStepEvent showDrives = [form](const Ref<IWizardStep>&) {
      auto* panel = form ? form->findChild<QWidget*>("DriveListPanel") : nullptr;
      // Without the panel there is nothing to open, and one already visible is left as it is.
      if (!panel || panel->isVisible()) return;
      // Triggering the action also runs what the program has connected to it, which show() alone
      // would not. Without such an action the panel is shown directly.
      if (QAction* action = ActionOf(form, "ShowDrivesPanelAction"))
        action->trigger();
      else
        panel->show();
    };
    step->AddSubElement(Scenario("A drive on my computer", "drive-harddisk",
                                 {Step("Start scan",
                                       Joined({"Choose one of the available drives from the list and double click the one that you "
                                               "want to scan.",
                                               kBlankLine, kTextA}),
                                       Named(form, "DriveList"), showDrives, IsScanRunning)}));
    step->AddSubElement(
        Scenario("A single directory on my hard drive", "folder",
                 {Step("Start scan",
                       Joined({TextB(form),
                               " Enter the path of the folder that you want to scan under \"Directory\", or "
                               "browse to select it. After that, click \"Confirm selection\" to start the scan.",
                               kBlankLine, kTextA}),
                       RibbonCommand(form, "SelectDirectoryAction"), {}, IsScanRunning)}));
    // Without options the level counts as Normal, so the remote locations are offered. The level
    // is read while the wizard is built; a change made later takes effect with the next wizard.
    const TUILevel level = options ? options->UILevelOptions()->UILevelOfSet() : TUILevel::Normal;
    if (level != TUILevel::Restricted && level != TUILevel::Simple)
      step->AddSubElement(
          Scenario("Files that are located on a cloud storage, or UNIX system", "folder-remote",
                   {Step("Start scan",
                         Joined({TextB(form),
                                 " Choose the kind of server or store on the left (SSH, mail store, Amazon "
                                 "S3, Azure Blob Storage, SharePoint, Google Drive, as the program offers "
                                 "them), fill in its fields and click \"Scan Now\". A network share or "
                                 "remote system mounted on this computer (NFS, SMB, sshfs) is listed under "
                                 "\"Drives\".",
                                 kBlankLine, kTextA}),
                         RibbonCommand(form, "SelectDirectoryAction"), {}, IsScanRunning)}));
    return step;
  };
  // The same save command serves several lists, so the text needs both the tab and a fixed
  // caption. For "Extensions" the caption becomes "Export Extensions" on the tab
  // "ExtensionsConTab", and pFallback is used where the ribbon does not have it.
  auto exportList = [form](const char* pList, const char* pTab, const char* pFallback) {
    const std::string caption = std::string("Export ") + pList;
    return Step("Export results",
                TextC(Quoted(form, "SaveListDefaultAction", pFallback, caption.c_str(), pTab)) + kBlankLine + kTextD,
                RibbonCommand(form, "SaveListDefaultAction"));
  };
  return {
      Scenario(kMainTasks[0].Title, kMainTasks[0].Image,
               {selectScanTarget({}),
                Step("Export results",
                     TextC(Quoted(form, "ExportSaveAsAction", "Home > Scan results > Export")) + kBlankLine + kTextD +
                         " If you want to customize your report, you can click \"Customize Export\", before saving.",
                     RibbonCommand(form, "ExportSaveAsAction"))}),
      Scenario(
          kMainTasks[1].Title, kMainTasks[1].Image,
          {selectScanTarget({}),
           Step(
               "Show Top 100 files",
               "Click the \"Top files\" tab on the right side. Vastmere will show a list of the largest files that were "
               "identified during the scan.",
               CardTab(form, "ShowTopFilesAction")),
           Step(
               "Delete files",
               "If you want to free up disk space, you can check the result list and look for files that are no longer "
               "needed. Select them and click \"Delete\" to delete the selected files.",
               RibbonCommand(form, "CmdDeleteTopFilesAction"))}),
      Scenario(
          kMainTasks[2].Title, kMainTasks[2].Image,
          {selectScanTarget({}),
           Step(
               "Show extension statistics",
               "Click the \"Extensions\" tab on the right side. Vastmere will show a list of file extensions, grouped by "
               "the type of data they represent. The list will show the amount of disk space that is used up by each of "
               "the file groups.",
               CardTab(form, "ShowExtensionsListAction")),
           exportList("Extensions", "ExtensionsConTab", "Extensions > Export > Export Extensions")}),
      Scenario(
          kMainTasks[3].Title, kMainTasks[3].Image,
          {selectScanTarget([](const Ref<IWizardStep>&) {
             // Scans from now on count the owners' files.
             if (Ref<TGlobalOptions> o = TGlobalOptions::Instance()) o->SetGroupUsers(true);
           }),
           Step("Show user statistics",
                "Click the \"Users\" tab on the right side. Vastmere will show a list of the different users, and the "
                "amount of disk space that is used up by the files that they own.",
                CardTab(form, "ShowUsersListAction")),
           exportList("Users", "UsersConTab", "Users > Show or hide > Export Users")}),
  };
}

std::vector<Ref<IWizardElement>> TWizardHelper::SearchScenarios() {
  QWidget* form = fHost;
  // Decides how a task begins. In the search window the steps start right away; from the main
  // window two steps come first that open the search window.
  const bool own = IsSearchHost();
  // Describes what differs between the search tasks. The loop below turns one entry into one
  // scenario.
  struct TTask {
    const char* Title;
    const char* Image;
    // Selects the kind of search to start, the extra step for the search type and the set of
    // result buttons to point at.
    bool Duplicates;
    // A function rather than a finished object, so the options are created when they are needed.
    // Null means that the search starts without a template. The address also serves to recognise
    // the temporary files task further down.
    Ref<IFileMatchOptions> (*Template)();
    bool Rename;
  };
  // The handler keeps a copy of the task, since the table is local and gone by the time the step
  // is carried out.
  auto open = [](const TTask& pTask) {
    return [task = pTask](const Ref<IWizardStep>&) {
      Ref<IFileSearchStarter> starter;
      if (!TKivGlobalContainer::TryResolve<IFileSearchStarter>(starter) || !starter) return;
      // Without a template a null definition is handed on; this applies to the duplicates and the
      // renaming task.
      Ref<IFileMatchOptions> definition = task.Template ? task.Template() : nullptr;
      starter->StartFileSearch(nullptr, definition,
                               task.Duplicates ? TSearchIDs::DuplicatesSearch() : TSearchIDs::BasicSearch(), false);
      // The wizard stays above no window of its own accord: it comes up once over the search
      // window that opens for its next steps.
      QPointer<TWizardForm> wizard = TheWizard();
      if (!wizard) return;
      // The wizard owns the timer and is the context of the connection, so closing the wizard also
      // ends the waiting.
      auto* wait = new QTimer(wizard);
      wait->setInterval(100);
      QObject::connect(wait, &QTimer::timeout, wizard, [wizard, wait, tries = 0]() mutable {
        // Looks every 100 ms and gives up at the 50th look, after about 5 seconds. The wizard is
        // raised in that case as well.
        if (!SearchWindow() && ++tries < 50) return;
        // The timer is deleted later and not at once because this code runs inside its own signal.
        wait->deleteLater();
        if (wizard) wizard->raise();
      });
      wait->start();
    };
  };
  // The duplicates list and the ordinary result list have separate buttons, so pDuplicates chooses
  // the button as well as the extra hint.
  auto markFiles = [](bool pDuplicates) {
    std::string text = Joined({"Checkmark all files from the result list that you want to process.", kBlankLine,
                               "You can either browse the list manually, or use one of the functions in the highlighted "
                               "menu, to automatically select a specific group of files, according to one of the "
                               "available criteria."});
    if (pDuplicates)
      text += Joined({kBlankLine, "If, for instance, you want to process all but the newest file for each of your duplicate "
                                  "groups, you can select \"Check > All but newest\" from the highlighted menu."});
    return Step("Mark files", text, InSearchWindow({pDuplicates ? "DuplicatesCheckButton" : "ResultsCheckButton"}));
  };
  auto operation = [](const char* pTitle, const char* pCaption, bool pDuplicates) {
    return Step(pTitle, FormatPlaceholders1(kTextE, pCaption) + kBlankLine + kTextF,
                InSearchWindow({pDuplicates ? "DuplicatesFileOperationsButton" : "ResultsFileOperationsButton"}));
  };
  // A step with three scenarios to choose from. Deleting and moving both need files checkmarked
  // first, hence markFiles before the operation; exporting goes without it.
  auto processResults = [&](bool pDuplicates) {
    Ref<IWizardElement> step = Step("Process search results", "After the search has finished, you can now process the results "
                                                              "of you search.\r\nWhat would you like to do?");
    step->AddSubElement(Scenario("Export results", "document-save",
                                 {Step("Export results", TextC("Home > Export > Export") + kBlankLine + kTextD,
                                       InSearchRibbon("SaveResultsAction"))}));
    step->AddSubElement(Scenario("Delete files from the result list", "edit-delete",
                                 {markFiles(pDuplicates), operation("Delete files", "Delete", pDuplicates)}));
    step->AddSubElement(Scenario("Move files to another location", "go-jump",
                                 {markFiles(pDuplicates), operation("Move files", "Move", pDuplicates)}));
    return step;
  };
  auto location = [] {
    return Step("Select search location",
                Joined({"One of the first steps is to select a location that you want to search. You can search whole "
                        "drives, or specific folders. Click the panel at the top of the window, to open a list of the "
                        "available drives.",
                        kBlankLine,
                        "Check any location that you want to search and uncheck the ones that you don't want to search. "
                        "By clicking the \"+\" button, you can also browse for other locations that you want to search."}),
                InSearchWindow({"PathSelectionPanel"}));
  };
  auto filters = [](bool pDuplicates) {
    std::string text = "Change the values of the current filter configuration, add new filters, or remove existing ones.";
    if (pDuplicates)
      text += Joined({kBlankLine, "Only files that match these filters will be considered a candidate for the duplicate "
                                  "search. You can speed up a duplicates search significantly, by limiting the amount of "
                                  "files that Vastmere has to compare with each other."});
    // FilterEditor is handed over as a function and asked when the step needs it, because the
    // search in front may be another one by then.
    return Step("Customize filters", text, FilterEditor);
  };
  auto start = [] {
    // The ribbon's command is preferred, and the plain button serves where the ribbon does not
    // show it. IsSearchRunning lets the wizard tell the user to wait for the result.
    return Step("Start search", "Press the \"Start\" button to start your search and wait until it has finished.",
                FirstOf({InSearchRibbon("StartSearchAction"), InSearchWindow({"StartButton"})}), {}, IsSearchRunning);
  };
  // The order here is the order in the wizard's list. The titles are compared with the one given
  // to ShowWizard, so no two scenarios should share a title.
  const TTask tasks[] = {
      {"Find duplicate files or folders", "edit-copy", true, nullptr, false},
      {"Find very old files", "document-open-recent", false, &TFileSearchOptions::CreateTemplateModifiedLongTimeAgo, false},
      {"Find very large files", "drive-harddisk", false, &TFileSearchOptions::CreateTemplateLargeFiles, false},
      {"Find and delete temporary files", "user-trash", false, &TFileSearchOptions::CreateTemplateTempSearch, false},
      {"Rename many files", "edit-find-replace", false, nullptr, true},
  };
  std::vector<Ref<IWizardElement>> scenarios;
  for (const TTask& task : tasks) {
    std::vector<Ref<IWizardElement>> steps;
    // These two must come first: the finders of the following steps look inside the search window,
    // and it is the second step's handler that opens it.
    if (!own) {
      steps.push_back(Step(
          "Switch to file search",
          "This action is part of the Vastmere file search module. You can click the highlighted button "
          "under " +
              Quoted(form, "FileSearchAction", "Home > Tools > File search > Open Vastmere File Search") +
              " to start the Vastmere file search. Click \"Next\" to open the file search, prepared for this task.",
          RibbonCommand(form, "FileSearchAction")));
      steps.push_back(
          Step("Continue in File Search mode",
               "The file search window opens beside this one, prepared for this task. The next steps point at "
               "its controls.",
               {}, open(task)));
    }
    steps.push_back(location());
    if (task.Duplicates) {
      steps.push_back(Step("Select duplicates search",
                           Joined({"Select the duplicates search from the list of available search types. Click the "
                                   "highlighted tab to activate the duplicates search.",
                                   kBlankLine,
                                   "After that, you can customize the search filters, select a different comparison method, "
                                   "or change the mode between duplicate files or folders."}),
                           SearchTypeChooser));
    }
    // Opened from the main window, the search comes with the task's template; in the search
    // window the user picks it.
    if (task.Template && own)
      steps.push_back(Step("Select template",
                           FormatPlaceholders1("Click the highlighted button and choose \"{0}\" from the list of available "
                                               "templates.",
                                               task.Template()->GetTitle()),
                           InSearchWindow({"AddCustomSearchButton"})));
    // Renaming works on a basic search with a name filter typed into the search bar, so these two
    // steps take the place of the filter step.
    if (task.Rename) {
      steps.push_back(Step("Select basic search",
                           "The \"Basic Search\" is the easiest way to find specific files. Click the highlighted button to "
                           "switch to the basic search.",
                           InSearchWindow({"BasicSearchNavigationPanel"})));
      steps.push_back(Step("Enter search filter",
                           Joined({"In this step, you can specify what files you want to search for.", kBlankLine,
                                   "In the basic search, you can search for files by their name, or path. Type your search "
                                   "filter into the search bar, or enter \"*\", to list all files in the currently selected "
                                   "search location."}),
                           InSearchWindow({"BasicSearchEdit"})));
    } else if (task.Template != &TFileSearchOptions::CreateTemplateTempSearch) {
      // Reached by the tasks for duplicates, old files and large files. The temporary files task
      // has no filter step and goes straight on to the start.
      steps.push_back(filters(task.Duplicates));
    }
    steps.push_back(start());
    // Renaming and deleting temporary files have a fixed goal and end with their own two steps.
    // The remaining tasks leave the choice to the user through processResults.
    if (task.Rename) {
      steps.push_back(markFiles(false));
      steps.push_back(Step("Open renamer dialog",
                           Joined({"In this step, we want to open the bulk renaming dialog and perform the renaming operation.",
                                   kBlankLine,
                                   "Click the highlighted button to open the renamer dialog and add all files that were "
                                   "previously checkmarked. You can also drag and drop files into the dialog."}),
                           FirstOf({InSearchRibbon("RenameItemsAction"), InSearchWindow({"ResultsFileOperationsButton"})})));
    } else if (task.Template == &TFileSearchOptions::CreateTemplateTempSearch) {
      steps.push_back(markFiles(false));
      steps.push_back(operation("Delete files", "Delete", false));
    } else {
      steps.push_back(processResults(task.Duplicates));
    }
    scenarios.push_back(Scenario(task.Title, task.Image, steps));
  }
  return scenarios;
}

void TWizardHelper::CheckShowWizard() {
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  // The switch shows the wizard even where the option is off. It is how a process started by
  // SwitchToMainWindow goes on with the chosen task.
  if ((options && options->GetShowFirstRunWizard()) || TCommandLine::FindSwitch("SHOWWIZARD"))
    ShowWizard(TCommandLine::FindPathAfterSwitch("SHOWWIZARD"));
}

void TWizardHelper::ShowWizard(const std::string& pScenarioTitle) {
  // An open wizard keeps its scenario and step; pScenarioTitle is not looked at in this case.
  if (TWizardForm* open = TheWizard()) {
    open->show();
    open->raise();
    open->activateWindow();
    return;
  }
  auto* wizard = new TWizardForm(fHost);
  // Closing deletes the form, which empties TheWizard and lets the next call build a new one with
  // fresh texts.
  wizard->setAttribute(Qt::WA_DeleteOnClose);
  // The search window's process never writes the program's options; the wizard docks beside its
  // window anyway, so it keeps no place of its own there.
  if (IsSearchHost()) wizard->SetPreserveFormSettings(false);
  // Set before the scenarios are handed over, because step handlers reach the wizard through
  // TheWizard.
  TheWizard() = wizard;
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  // The box is set before its signal is connected, so that showing the stored value does not write
  // it back to the options.
  wizard->ShowAtStartCheckbox()->setChecked(options && options->GetShowFirstRunWizard());
  QObject::connect(wizard->ShowAtStartCheckbox(), &QCheckBox::toggled, wizard, [](bool pChecked) {
    if (Ref<TGlobalOptions> o = TGlobalOptions::Instance()) o->SetShowFirstRunWizard(pChecked);
  });
  std::vector<Ref<IWizardElement>> scenarios = IsSearchHost() ? SearchScenarios() : MainScenarios();
  // Taken before the other window's scenarios are added, as it marks where the separator goes. In
  // the main window it is 4, with 5 search tasks following; in the search window it is the other
  // way round.
  const int own = static_cast<int>(scenarios.size());
  for (Ref<IWizardElement>& scenario : IsSearchHost() ? MainScenarios() : SearchScenarios()) scenarios.push_back(std::move(scenario));
  wizard->SetScenarios(scenarios);
  // A line parts the window's own tasks from those of the other window.
  wizard->AddScenarioSeparator(own);
  // An empty or unknown title selects nothing, and the wizard opens without a chosen task.
  for (const Ref<IWizardElement>& scenario : scenarios)
    if (!pScenarioTitle.empty() && SameText(scenario->GetTitle(), pScenarioTitle)) wizard->SetActiveScenario(scenario);
  // A window shown a moment ago (at the program's start) has no place on the screen until the
  // window manager gives it one: the wizard that stands beside it waits for that.
  QWidget* window = fHost ? fHost->window() : nullptr;
  // The native window may not exist yet, or may go away during the wait; the QPointer covers both.
  QPointer<QWindow> handle = window ? window->windowHandle() : nullptr;
  if (window && window->isVisible() && handle && !handle->isExposed()) {
    auto* wait = new QTimer(wizard);
    wait->setInterval(50);
    QObject::connect(wait, &QTimer::timeout, wizard, [wizard, wait, handle] {
      // Keeps waiting, without a limit, while the window exists and is not exposed. If the handle
      // has been deleted the wizard is shown anyway.
      if (handle && !handle->isExposed()) return;
      wait->deleteLater();
      wizard->show();
      wizard->raise();
    });
    wait->start();
    // Leaves the showing to the timer. Falling through would show the wizard before its neighbour
    // has a place.
    return;
  }
  wizard->show();
  wizard->raise();
}

} // namespace kiv
