/*
 * Creates the main window's chart commands and keeps their states in step with the options and the
 * chart shown. Add registers the commands with the form, builds the level-of-detail popup and the
 * colour menu, and finally registers an updater that calls Update. Handlers mostly write an option
 * or switch a card; Update then derives check marks, texts, visibility and enabled states from the
 * options and the visible presenters. Commands are found again by name, and some lookups are used
 * without a null test, so a name changed in Add must change in Update too.
 */
#include "app/main/window/Vastmere.UI.Main.ChartCommands.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.FileFilters.h"
#include "lib/core/Kiv.Format.h"
#include "ui/controls/Kiv.GraphicsUtils.h"
#include "lib/io/Kiv.IO.Drive.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "charts/chart/Kiv.Presenter.Charts.MSChart.h"
#include "charts/treemap/Kiv.Presenter.Charts.Treemap.h"
#include "charts/treemap/Kiv.UI.Treemap.Chart.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "history/Vastmere.History.Interfaces.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Main.ChartOptions.h"
#include "app/main/window/Vastmere.UI.Main.ChartPages.h"
#include "app/main/window/Vastmere.UI.Main.ContextMenus.h"
#include "app/main/window/Vastmere.UI.Main.FileCommands.h"
#include "app/main/window/Vastmere.UI.Main.ExportCommands.h"
#include "ui/controls/Kiv.UI.PopupForms.h"
#include "ui/ribbon/Kiv.UI.Ribbon.h"
#include "ui/ribbon/Kiv.UI.Ribbon.Helpers.h"
#include "ui/controls/Kiv.UI.ToggleControlAction.h"
#include "app/main/window/Vastmere.UI.Main.Ribbon.h"
#include "app/main/window/Vastmere.UI.Main.UILevel.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QColorDialog>
#include <QCursor>
#include <QFrame>
#include <QKeySequence>
#include <QMenu>
#include <QPointer>
#include <QSlider>
#include <QTabWidget>
#include <QVBoxLayout>
#include <QWheelEvent>
#include <QWidgetAction>

#include <filesystem>
#include <memory>
#include <tuple>

namespace kiv {

namespace {

using TElement = Ref<IHierarchicalElement>;
using O = TTreeMapAdditionalOption;

// Added to or taken from the chart's zoom, which is in percent: one step takes 100 to 110 or to
// 90.
constexpr int kZoomStep = 10;
// Colour groups, extensions and single files, labels on leaves and inner tiles, borders, legend.
constexpr uint64_t kDefaultTreemapOptions = 4590;

// The instance can be null, so the functions below test it before they read or write an option.
Ref<TGlobalOptions> Options() { return TGlobalOptions::Instance(); }

// Serves as the handler of the commands and as an application-wide event filter for the wheel. It
// keeps the slider, the treemap toggles and the output actions because Update and ShowChart need
// them again after Add has returned.
class TChartCommands : public QObject {
public:
  explicit TChartCommands(TMainForm& pForm) : QObject(&pForm), fForm(pForm) {}
  void Add();

protected:
  bool eventFilter(QObject* pWatched, QEvent* pEvent) override;

private:
  QAction* Command(const char* pName, const char* pCaption, const char* pHint, std::function<void()> pExecute,
                   const QKeySequence& pKey = {}) {
    return fForm.AddCommand(pName, pCaption, pHint, pKey, std::move(pExecute));
  }
  QAction* Checkable(const char* pName, const char* pCaption, const char* pHint, std::function<void(bool)> pExecute) {
    // Registered with an empty handler, because the real one needs the new check state. It hangs
    // on triggered and not on toggled: setChecked, which Update calls again and again, emits no
    // triggered, so refreshing a check mark never writes an option.
    QAction* action = fForm.AddCommand(pName, pCaption, pHint, {}, [] {});
    action->setCheckable(true);
    QObject::connect(action, &QAction::triggered, &fForm, [pExecute = std::move(pExecute)](bool pChecked) {
      // A standard exception ends here, so it does not travel from the slot into Qt's event loop.
      try {
        pExecute(pChecked);
      } catch (const std::exception&) {
      }
    });
    return action;
  }
  // Takes a presenter's key, such as "BarChart", and not the name of a card: several chart kinds
  // share the card "ChartSheet".
  bool Visible(const std::string& pKey) { return fForm.IsPresenterVisible(PresenterIDOfKey(pKey)); }
  QTabWidget* Pages() const { return fForm.findChild<QTabWidget*>("PageControl"); }
  bool SheetActive(const char* pSheet) const {
    QTabWidget* pages = Pages();
    return pages && pages->currentWidget() && pages->currentWidget()->objectName() == pSheet;
  }
  // A sheet that is not found leaves the current card in place.
  void ActivateSheet(const char* pSheet) {
    QTabWidget* pages = Pages();
    if (QWidget* sheet = pages ? pages->findChild<QWidget*>(pSheet) : nullptr) pages->setCurrentWidget(sheet);
  }
  void UpdateAll() {
    Ref<TGlobalOptions> options = Options();
    // A run without user interface refreshes nothing here.
    if (options && options->NOGUI()) return;
    Ref<IKivWaitCursor> cursor = TKivWaitCursor::CreateAndApply(crHourGlass);
    if (Ref<IPresenterManager<TElement>> manager = fForm.PresenterManager()) manager->Update(TUpdateLevel::ualFull);
  }
  void ContextTab(const std::string& pKey) {
    if (TMainWindowRibbon* ribbon = TMainWindowRibbon::Of(fForm)) ribbon->EnableContexTabForViewState(PresenterIDOfKey(pKey), true, true);
  }
  // The file search started from a chart searches what the chart shows.
  void SearchCriteria(const std::string& pKey) {
    if (QAction* search = fForm.Action("ShowFilesOfCriteriaAction")) search->setData(QString::fromStdString(pKey));
  }

  // The Treemap card or the Charts card with the chosen kind.
  void ShowChart(const std::string& pKey) {
    Ref<TGlobalOptions> options = Options();
    // Stored before the card changes: ShowChartAction returns to this kind later, and Update reads
    // it to tell whether the treemap is the chosen chart.
    if (options) options->SetChartTypeOnChartPageID(PresenterIDOfKey(pKey));
    if (pKey == "Treemap") {
      ActivateSheet("TreemapSheet");
      // Writes the slider's value to the option again and repaints the treemap if it is visible.
      // The slider is created in Add, so it exists before a command can bring control here.
      LevelOfDetailChanged(fLevelOfDetail->value());
    } else {
      ActivateSheet("ChartSheet");
      if (TMainChartPages* pages = fForm.ChartPages()) pages->ShowChartKind(pKey);
    }
    // The three pie kinds share one ribbon tab: "UsersPieChart" and "ExtensionsPieChart" both open
    // the tab of "PieChart", while the treemap and the bar chart have their own.
    ContextTab(pKey == "Treemap" || pKey == "BarChart" ? pKey : "PieChart");
    SearchCriteria(pKey);
    UpdateAll();
  }
  // Empty without options; the callers compare it with known keys, so an empty key simply matches
  // none of them.
  std::string ChartType() const {
    Ref<TGlobalOptions> options = Options();
    return options ? TPresenterIDHelper::ToKey(options->GetChartTypeOnChartPageID()) : std::string();
  }
  bool PieVisible() { return Visible("PieChart") || Visible("ExtensionsPieChart") || Visible("UsersPieChart"); }
  bool TreemapVisible() { return Visible("Treemap"); }

  // The first zoomable chart shown.
  Ref<IZoomable> ZoomableChart() {
    for (const Ref<IInterface>& chart : TMainWindowOutput::VisibleCharts(fForm))
      if (Ref<IZoomable> zoomable = Query<IZoomable>(chart)) return zoomable;
    return nullptr;
  }
  // With pAbsolute, pDelta is the new zoom itself: Zoom(100, true) sets 100 percent, while
  // Zoom(-10, false) takes 100 to 90. Without a zoomable chart nothing happens.
  void Zoom(int pDelta, bool pAbsolute) {
    Ref<IZoomable> chart = ZoomableChart();
    if (!chart) return;
    chart->SetZoom(pAbsolute ? pDelta : chart->GetZoom() + pDelta);
    // The zoom commands depend on the zoom just set, so their enabled states are refreshed at
    // once.
    fForm.UpdateActions();
  }

  TTreeMapAdditionalOptions TreemapOptions() const {
    Ref<TGlobalOptions> options = Options();
    return options ? options->GetTreeMapAdditionalOptions() : TTreeMapAdditionalOptions{};
  }
  void SetTreemapOptions(TTreeMapAdditionalOptions pValue) {
    if (Ref<TGlobalOptions> options = Options()) options->SetTreeMapAdditionalOptions(pValue);
  }

  // Whether the current node is a scan's top folder on a whole drive.
  bool IsWholeDriveRoot() {
    TElement node = fForm.CurrentNode();
    Ref<IHierarchicalRoot> root = fForm.CurrentRoot();
    // The node itself must be the top of the scan: a sub-folder shown from a whole-drive scan
    // gives false, and so does the top of a scan whose path is an ordinary folder.
    if (!node || !root || !node->GetFolderState().Contains(TFolderState::fsIsRoot)) return false;
    std::string path = root->GetPath();
    return TDrive::IsDriveRoot(path, false);
  }

  void LevelOfDetailChanged(int pValue) {
    Ref<TGlobalOptions> options = Options();
    if (!options) return;
    // The value is kept even while the treemap is hidden; only the repaint depends on its being
    // visible.
    options->SetTreeMap2DMinimumSize(pValue);
    if (TreemapVisible())
      if (Ref<IPresenterManager<TElement>> manager = fForm.PresenterManager())
        manager->UpdatePresenter(PresenterIDOfKey("Treemap"), fForm.CurrentNode(), TUpdateLevel::ualRepaint);
  }

  TCustomTreemapChart* MainTreemap() const { return fForm.findChild<TCustomTreemapChart*>("Treemap"); }
  // Null when the chart pages or the chart are missing, or when the chart is of another type,
  // since dynamic_cast passes a null on. Callers must test the result.
  TAgeOfFilesBaseChartPresenter* AgeChart() const {
    TMainChartPages* pages = fForm.ChartPages();
    Ref<TKivChartBasePresenter> chart = pages ? pages->Chart("AgeOfFilesChart") : nullptr;
    return dynamic_cast<TAgeOfFilesBaseChartPresenter*>(chart.Get());
  }
  // Does nothing until the age chart has a search expression, so it can be called from the command
  // and from the chart's own callback alike.
  void SearchFilesOfAge() {
    TAgeOfFilesBaseChartPresenter* age = AgeChart();
    if (age && age->HasSearchExpression())
      StartFileSearchForExpression(fForm.CurrentNode(), age->GetSearchExpression(), PresenterIDOfKey("AgeOfFilesChart"));
  }
  // The menu's states follow the chart shown; its "File Explorer" entry holds the commands on
  // the folder shown.
  void ChartPopupMenuPopup(QMenu* pPopup, QAction* pShell) {
    // The search command comes with the search commands, after this menu was made.
    if (QAction* criteria = fForm.Action("ShowFilesOfCriteriaAction"); criteria && !pPopup->actions().contains(criteria))
      pPopup->addAction(criteria);
    // Brings the commands' states up to date while the menu is about to show, before the user sees
    // them.
    fForm.UpdateActions();
    if (!pShell) return;
    // The entries depend on the folder shown, so the sub-menu is built anew at each opening. The
    // old one is fetched before setMenu replaces it, and deleteLater puts its end off until
    // control is back in the event loop. Without that step the menus would pile up under pPopup.
    QMenu* old = pShell->menu();
    pShell->setMenu(TViewContextMenu::Build(fForm, TViewContextMenu::ObjectEntries(), pPopup));
    if (old) old->deleteLater();
  }

  void SaveChart();
  void Update();

  TMainForm& fForm;
  TKivAutoHideForm* fLevelOfDetailPopup = nullptr;
  // Ties the popup to its ribbon button; the command behind it is compared and set again each time
  // the popup opens.
  std::unique_ptr<TKivRibbonPopupTrigger> fLevelOfDetailTrigger;
  // Belongs to the popup. Its value mirrors the option for the treemap's smallest tile, and
  // LevelOfDetailChanged carries changes over.
  QSlider* fLevelOfDetail = nullptr;
  // Each toggle with its tag, the ordinal of the TTreeMapAdditionalOption it switches.
  std::vector<std::pair<QAction*, int>> fTreemapToggles;
  // Commands that need a chart with content; Update enables or disables them together.
  std::vector<QAction*> fOutputActions;
};

// Saves the first of the visible charts. Without a chart or a current folder it returns before any
// question is asked.
void TChartCommands::SaveChart() {
  std::vector<Ref<IInterface>> charts = TMainWindowOutput::VisibleCharts(fForm);
  TElement node = fForm.CurrentNode();
  if (charts.empty() || !node) return;
  Ref<TGlobalOptions> options = Options();
  TKivSaveDialogProperties properties = TKivSaveDialogProperties::GraphicExport(
      GetApplicationTitle() + " " + LoadResString("Chart"), options && options->GetOpenSavedFiles());
  TMainWindowOutputQuestions questions = TMainWindowOutput::Questions();
  if (!questions.ChooseFile(properties) || properties.FileName.empty()) return;
  // The check box is kept before the question about an existing file, so the choice stays even
  // when the user then declines to replace it.
  if (options) options->SetOpenSavedFiles(properties.CheckState1);
  // With an error code, exists returns false on failure where it would otherwise throw; the export
  // then goes ahead without the overwrite question.
  std::error_code error;
  // A picture cannot be appended to: only replacing goes on.
  if (std::filesystem::exists(properties.FileName, error) &&
      questions.FileExists(properties.FileName) != TFileExistsUserSelection::Overwrite)
    return;
  bool written = false;
  const Ref<IInterface>& chart = charts.front();
  // The two chart families export differently: a treemap is written at the size its control has on
  // screen, other charts through export options. A chart of neither type leaves written false, and
  // no file is opened.
  if (auto* map = dynamic_cast<TTreeMapChartBasePresenter*>(chart.Get())) {
    QWidget* control = map->GetChart();
    written = control && map->ExportToFile(properties.FileName, control->width(), control->height(), node);
  } else if (auto* plain = dynamic_cast<TChartBasePresenter*>(chart.Get())) {
    written = plain->ExportToFile(TChartExportOptions::Create(node, properties.FileName));
  }
  if (written) TMainWindowOutput::OpenSavedFile(properties.FileName);
}

// Installed on the application, so it sees the events of all its objects and must narrow them down
// itself. It returns true, which stops the event, only for a wheel turn it has used to zoom;
// everything else goes on to the base class.
bool TChartCommands::eventFilter(QObject* pWatched, QEvent* pEvent) {
  // Ctrl and the wheel zoom the chart; without Ctrl the wheel is the chart's.
  if (pEvent->type() == QEvent::Wheel) {
    auto* wheel = static_cast<QWheelEvent*>(pEvent);
    if (wheel->modifiers() & Qt::ControlModifier) {
      // Null for objects that are not widgets. The later test asks whether the widget lies inside
      // the current card, so Ctrl and the wheel over the folder tree or another window do not zoom
      // the chart.
      auto* widget = qobject_cast<QWidget*>(pWatched);
      QTabWidget* pages = Pages();
      if (widget && pages && pages->currentWidget() && pages->currentWidget()->isAncestorOf(widget) &&
          (SheetActive("ChartSheet") || SheetActive("TreemapSheet") || SheetActive("HistorySheet") ||
           SheetActive("FileAgeSheet")) &&
          wheel->angleDelta().y() != 0) {
        // Only the direction counts, not the distance: one event with a delta of 240 changes the
        // zoom by 10, the same as one with 120.
        Zoom(wheel->angleDelta().y() > 0 ? kZoomStep : -kZoomStep, false);
        return true;
      }
    }
  }
  return QObject::eventFilter(pWatched, pEvent);
}

// Meant to run once per object. The order matters in places: commands must be registered before
// they are fetched by name for the hover hints and the popup menu, and the slider gets its value
// before its signal is connected.
void TChartCommands::Add() {
  // ---- Cards and chart kinds
  Command("ShowChartAction", "&Chart", "Show the charts of the selected folder.", [this] {
    // Goes back to the kind last chosen. A stored key outside the list, or none at all, opens the
    // pie chart.
    const std::string type = ChartType();
    static const std::vector<std::string> kinds = {"Treemap", "BarChart", "PieChart", "UsersPieChart", "ExtensionsPieChart"};
    ShowChart(std::find(kinds.begin(), kinds.end(), type) != kinds.end() ? type : "PieChart");
  });
  // An action group is exclusive by default, so checking one of bar, treemap and pie unchecks the
  // other two.
  auto* types = new QActionGroup(&fForm);
  QAction* bar = fForm.AddPresenterCommand("ShowBarChartAction", "&Bar Chart", "Show the sub-folders as a bar chart.", "BarChart", [this] { ShowChart("BarChart"); });
  QAction* treemap = fForm.AddPresenterCommand("ShowTreeMapAction", "&Treemap Chart", "Show the folder as a treemap.", "Treemap", [this] { ShowChart("Treemap"); });
  QAction* pie = fForm.AddPresenterCommand("ShowPieChartAction", "&Pie Chart", "Show a pie chart.", "PieChart", [this] {
    // Keeps the last pie view: with "UsersPieChart" stored, the command reopens it; with
    // "BarChart" stored, it shows the sub-folders' pie.
    const std::string type = ChartType();
    ShowChart(type == "ExtensionsPieChart" || type == "UsersPieChart" ? type : "PieChart");
  });
  for (QAction* a : {bar, treemap, pie}) {
    a->setCheckable(true);
    types->addAction(a);
  }
  // A second exclusive group for the three pie views, so a view can be checked together with the
  // pie command of the first group.
  auto* pies = new QActionGroup(&fForm);
  struct TPie {
    const char* Name;
    const char* Caption;
    const char* Key;
  };
  std::vector<std::pair<QAction*, std::string>> pieActions;
  for (const TPie& p : {TPie{"PieShowFoldersAction", "Show &subfolder statistics", "PieChart"},
                        TPie{"ShowExtensionsPieChartAction", "Show &extension statistics", "ExtensionsPieChart"},
                        TPie{"ShowUsersPieChartAction", "Show &user statistics", "UsersPieChart"}}) {
    std::string key = p.Key;
    // "PieShowFoldersAction" does not begin with "Show" and becomes a plain command, because
    // ShowPieChartAction is already the presenter command of "PieChart". The other two views are
    // registered as presenter commands for their own keys. The lambda holds its own copy of the
    // key, which the loop variable would not outlive.
    auto show = [this, key] { ShowChart(key); };
    // The pie chart's own switches show a view each.
    QAction* a = std::string(p.Name).rfind("Show", 0) == 0
                     ? fForm.AddPresenterCommand(p.Name, p.Caption, "Show this pie chart.", p.Key, show)
                     : Command(p.Name, p.Caption, "Show this pie chart.", show);
    a->setCheckable(true);
    pies->addAction(a);
    pieActions.emplace_back(a, key);
  }
  fForm.AddPresenterCommand("ShowHistoryAction", "&History", "Show the history of the scan.", "HistoryChart", [this] {
    ActivateSheet("HistorySheet");
    SearchCriteria("HistoryChart");
    ContextTab("HistoryChart");
  });
  Command("ShowAgeOfFilesAction", "Age of &Files", "Show the ages of the files.", [this] {
    ActivateSheet("FileAgeSheet");
    SearchCriteria("AgeOfFilesChart");
    ContextTab("AgeOfFilesChart");
  });

  // ---- Chart options
  auto option = [](auto pSet) {
    // Turns a setter of TGlobalOptions into a handler that stores the new check state. The options
    // are fetched at each click and not captured, so the handler keeps no instance alive.
    return [pSet](bool pChecked) {
      if (Ref<TGlobalOptions> options = Options()) (options.Get()->*pSet)(pChecked);
    };
  };
  Checkable("Chart3DAction", "Show chart in 3&D", "Draw the chart in three dimensions.", [this](bool pChecked) {
    Ref<TGlobalOptions> options = Options();
    if (!options) return;
    // The treemap has a 3D option of its own. Update reads the pair by the same test; if the two
    // differed, the check mark would show one option while the click changed the other.
    if (TreemapVisible()) options->SetChartTreemap3D(pChecked);
    else options->SetChart3D(pChecked);
  });
  Checkable("ChartLegendOrLabelAction", "Show lege&nd", "Show the legend of the chart.", [this](bool pChecked) {
    Ref<TGlobalOptions> options = Options();
    if (!options) return;
    // One command stands for two options: labels on the bar chart, the legend elsewhere. Update
    // changes its text and check mark by the same rule.
    if (Visible("BarChart")) options->SetChartShowLabels(pChecked);
    else options->SetChartShowLegend(pChecked);
  });
  Checkable("ChartGridAction", "Show &grid", "Draw the grid of the chart.", [](bool pChecked) {
    Ref<TGlobalOptions> options = Options();
    if (!options) return;
    chart_options::SetGrid(*options, pChecked);
  });
  Checkable("ChartHorizontalGridAction", "Show &horizontal grid", "Draw the horizontal lines of the grid.",
            option(&TGlobalOptions::SetChartHorizontalGrid));
  Checkable("ChartVerticalGridAction", "Show &vertical grid", "Draw the vertical lines of the grid.",
            option(&TGlobalOptions::SetChartVerticalGrid));
  Checkable("ChartGradientAction", "Color gradient as &background", "Draw a colour gradient behind the chart.",
            option(&TGlobalOptions::SetChartShowGradient));
  Checkable("AgeOfFilesGradientAction", "Co&lorize bars", "Colour the bars of the age chart.",
            option(&TGlobalOptions::SetChartSegmentGradient));
  Checkable("ChartShowFreeSpaceAction", "Show &free space", "Show the free space of the drive.",
            option(&TGlobalOptions::SetChartShowFreeSpace));
  Checkable("ChartShowCostsAction", "Show cos&ts", "Show the storage costs.", option(&TGlobalOptions::SetChartShowCosts));
  // Written without a change notice: the tooltips read it when they show.
  Checkable("ChartShowLongToolTip", "Show long tooltips", "Show long tooltips on the chart.", [](bool pChecked) {
    if (Ref<TGlobalOptions> options = Options()) options->SetChartShowLongTooltips(pChecked);
  });
  Checkable("GroupFileTypesAction", "Group file t&ypes", "Group the extensions by file type.",
            option(&TGlobalOptions::SetGroupExtensionsByFileType));
  // The treemaps beside the lists of the Extensions and Users cards: each panel has its close
  // button and keeps whether it is open and its size.
  for (const auto& [name, panelName, hint] :
       {std::tuple{"ChartForExtensionsAction", "ExtensionsChartPanel", "Show or hide the treemap of the file extensions."},
        std::tuple{"ChartForUsersAction", "UsersChartPanel", "Show or hide the treemap of the owners."}})
    if (auto* panel = fForm.findChild<QWidget*>(panelName)) {
      auto* toggle = TToggleControlAction::Attach(panel, name, "Sho&w chart", hint, &fForm, true, true);
      // A panel that comes back shows the folder shown now.
      toggle->OnAfterToggle = [this](TToggleControlAction& pSender) {
        // A panel just closed has nothing to refresh.
        if (!pSender.isVisible()) return;
        Ref<TGlobalOptions> options = Options();
        if (options && options->NOGUI()) return;
        if (Ref<IPresenterManager<TElement>> manager = fForm.PresenterManager()) manager->Update(TUpdateLevel::ualQuick);
      };
      fForm.AddCommand(toggle);
    }
  Command("SetOtherSliceValueAction", "Set value for \"Other\" slice...", "Merge small slices into one.", [] {
    Ref<TGlobalOptions> options = Options();
    if (!options) return;
    // Held in 64 bits for the question and narrowed only after the range test: 0 to 99 is stored,
    // while 100 or a cancelled question leaves the option alone.
    int64_t value = options->GetChartOtherSliceValue();
    if (TMainWindowOutput::Questions().QueryInteger(
            "Other Slice Value",
            Format("Please enter a threshold value in percent for items to be merged in the \"Other\" slice in case there "
                   "are %d or more elements.",
                   {12}),
            value, 0, 99) &&
        value >= 0 && value <= 99)
      options->SetChartOtherSliceValue(static_cast<int32_t>(value));
  });
  Command("ChartCustomAction", "Chart", "The option of the chart shown.", [this] {
    // Passes the click on to the command that fits the chart shown. The cases must stay in step
    // with those in Update, which give this button its text and check mark; otherwise it would say
    // "Show grid" and switch something else.
    const char* target = Visible("PieChart") || Visible("UsersPieChart") || TreemapVisible() ? "ChartShowFreeSpaceAction"
                         : Visible("ExtensionsPieChart")                                    ? "GroupFileTypesAction"
                                                                                             : "ChartGridAction";
    // trigger flips the target's own check mark and hands the new state to its handler, so this
    // command's own check state is never read.
    if (QAction* action = fForm.Action(target)) action->trigger();
  })->setCheckable(true);

  // ---- History chart
  auto flip = [](auto pGet, auto pSet) {
    // Unlike the helper above, this ignores the check state and inverts the stored option, so the
    // option decides even if the check mark lags behind.
    return [pGet, pSet](bool) {
      if (Ref<TGlobalOptions> options = Options()) (options.Get()->*pSet)(!(options.Get()->*pGet)());
    };
  };
  Checkable("ChartInterpolationAction", "E&qualize Chart", "Space the points of the history evenly.",
            flip(&TGlobalOptions::GetChartHistoryEqualizeSeries, &TGlobalOptions::SetChartHistoryEqualizeSeries));
  Checkable("HistoryShowPointsAction", "Show &data points", "Mark the points of the history.",
            flip(&TGlobalOptions::GetChartShowPointsInLineSeries, &TGlobalOptions::SetChartShowPointsInLineSeries));
  Checkable("ChartShowZeroAction", "Show ze&ro point", "Start the value axis at zero.",
            flip(&TGlobalOptions::GetChartShowZeroInHistory, &TGlobalOptions::SetChartShowZeroInHistory));
  Checkable("ChartHistoryShowTotalVedoZaredAction", "Show total dis&k space", "Show the size of the drive.",
            option(&TGlobalOptions::SetHistoryShowTotalVedoZared));
  Checkable("ShowSecondSeriesAction", "Show second series", "Show a second value in the history.", [](bool pChecked) {
    Ref<TGlobalOptions> options = Options();
    if (!options) return;
    THistoryShowTypes types = options->GetHistoryShowTypes();
    // The second series is the measure the view does not show: a view by size adds the allocated
    // space, any other view adds the size. Update uses the same choice for the check mark and the
    // text.
    const THistoryShowType type =
        options->GetViewType() == TViewType::vt_Size ? THistoryShowType::st_alloc : THistoryShowType::st_size;
    if (pChecked) types.Include(type);
    else types.Exclude(type);
    options->SetHistoryShowTypes(types);
  });
  Checkable("ShowAverageSeriesAction", "Show &average series", "Show the average in the history.", [](bool pChecked) {
    Ref<TGlobalOptions> options = Options();
    if (!options) return;
    THistoryShowTypes types = options->GetHistoryShowTypes();
    if (pChecked) types.Include(THistoryShowType::st_average);
    else types.Exclude(THistoryShowType::st_average);
    options->SetHistoryShowTypes(types);
  });
  Checkable("HistoryChartIgnoreExcludePatternAction", "Ignore scan &filter", "Show the history of scans with other filters too.",
            [this](bool) {
              Ref<TGlobalOptions> options = Options();
              if (!options) return;
              // Invalidates the history of each root first and redraws the chart after that, so
              // the redraw comes when the data gathered under the former setting has been given
              // up. A hidden history chart is not updated here.
              options->SetChartHistoryIgnoreExcludePattern(!options->GetChartHistoryIgnoreExcludePattern());
              Ref<IHistoryDocument> history;
              if (TKivGlobalContainer::TryResolve<IHistoryDocument>(history) && history)
                for (Ref<IEnumerator<Ref<IHierarchicalRoot>>> e = fForm.Roots()->GetEnumerator(); e && e->MoveNext();)
                  history->Invalidate(e->GetCurrent());
              if (Visible("HistoryChart"))
                fForm.PresenterManager()->UpdatePresenter(PresenterIDOfKey("HistoryChart"), fForm.CurrentNode(), TUpdateLevel::ualFull);
            });

  // ---- Treemap
  Checkable("TreemapShowHierarchyAction", "Show hierarchy", "Draw the folders around their contents.", [this](bool) {
    Ref<TGlobalOptions> options = Options();
    if (!options) return;
    // Works on a copy of the option set: the change counts only once SetTreemapOptions writes the
    // copy back. Hierarchy is inverted from what the options say, not from the check mark.
    TTreeMapAdditionalOptions set = TreemapOptions();
    chart_options::SetHierarchy(*options, set, !chart_options::ShowsHierarchy(*options));
    SetTreemapOptions(set);
  });
  Checkable("TreemapShowLabels", "Show l&abels", "Write the names on the tiles.", [this](bool) {
    Ref<TGlobalOptions> options = Options();
    if (!options) return;
    TTreeMapAdditionalOptions set = TreemapOptions();
    chart_options::SetLabels(*options, set, !set.Contains(O::tmoShowLeafCaptions));
    SetTreemapOptions(set);
  });
  Checkable("TreemapColorizeByType", "C&olorize by type", "Colour the tiles by file type.", [this](bool) {
    TTreeMapAdditionalOptions set = TreemapOptions();
    chart_options::SetColorizedByType(set, !chart_options::ColorizedByType(set));
    SetTreemapOptions(set);
  });
  // Tag is the ordinal of a TTreeMapAdditionalOption: the toggle with tag 2 includes or excludes
  // the option with the value 2.
  struct TToggle {
    const char* Name;
    const char* Caption;
    int Tag;
  };
  for (const TToggle& t : {TToggle{"TreemapShowExtensionGroupsAction", "Show file &type groups", 0},
                           TToggle{"TreemapShowExtensionsAction", "Show e&xtensions", 2},
                           TToggle{"TreemapShowSingleFilesAction", "Show single &files", 4}}) {
    const int tag = t.Tag;
    QAction* action = Checkable(t.Name, t.Caption, "", [this, tag](bool) {
      // Tags above 15 are left alone, the same limit Update applies before it reads the set. The
      // three tags used here, 0, 2 and 4, lie below it.
      if (tag > 15) return;
      TTreeMapAdditionalOptions set = TreemapOptions();
      const O bit = static_cast<O>(tag);
      if (set.Contains(bit)) set.Exclude(bit);
      else set.Include(bit);
      SetTreemapOptions(set);
    });
    fTreemapToggles.emplace_back(action, tag);
  }
  // Has no work of its own when clicked; Update enables it while the treemap is the chosen or
  // visible chart.
  Command("TreemapAdditionalElementsDropdownAction", "Included Elements", "Choose what the treemap shows.", [] {});
  Command("TreemapRestoreSettingsAction", "&Restore default settings", "Restore the treemap's default settings.", [] {
    Ref<TGlobalOptions> options = Options();
    if (!options) return;
    // Resets the option set, the padding, the border and the 3D switch. The level of detail is not
    // among them and keeps the slider's value.
    options->SetTreeMapAdditionalOptions(TTreeMapAdditionalOptions::FromMask(kDefaultTreemapOptions));
    options->SetTreeMapCellPadding(3);
    options->SetTreeMapBorderWidth(1);
    options->SetChartTreemap3D(false);
  });
  // The level of detail: the smallest tile drawn, on a slider that opens under the command.
  fLevelOfDetailPopup = new TKivAutoHideForm(&fForm);
  fLevelOfDetailPopup->setObjectName("LevelOfDetailPopup");
  fLevelOfDetailTrigger = std::make_unique<TKivRibbonPopupTrigger>(fLevelOfDetailPopup);
  fLevelOfDetail = new QSlider(Qt::Horizontal, fLevelOfDetailPopup);
  fLevelOfDetail->setObjectName("LevelOfDetailTrackBar");
  // QSlider clamps values to this range: a stored 80 shows as 60, and the option keeps its 80
  // until the slider's value is next applied.
  fLevelOfDetail->setRange(0, 60);
  fLevelOfDetail->setPageStep(5);
  fLevelOfDetail->setTickInterval(5);
  fLevelOfDetail->setTickPosition(QSlider::TicksBelow);
  fLevelOfDetail->setMinimumWidth(160);
  {
    Ref<TGlobalOptions> options = Options();
    // Set before valueChanged is connected, so loading the stored value neither writes the option
    // back nor asks for a repaint.
    fLevelOfDetail->setValue(options ? options->GetTreeMap2DMinimumSize() : 5);
  }
  // A frameless window: the panel draws its edge.
  auto* popupLayout = new QVBoxLayout(fLevelOfDetailPopup);
  popupLayout->setContentsMargins(0, 0, 0, 0);
  auto* panel = new QFrame(fLevelOfDetailPopup);
  panel->setFrameShape(QFrame::StyledPanel);
  panel->setAutoFillBackground(true);
  popupLayout->addWidget(panel);
  auto* panelLayout = new QVBoxLayout(panel);
  panelLayout->setContentsMargins(8, 8, 8, 8);
  panelLayout->addWidget(fLevelOfDetail);
  fLevelOfDetailPopup->adjustSize();
  QObject::connect(fLevelOfDetail, &QSlider::valueChanged, &fForm, [this](int pValue) { LevelOfDetailChanged(pValue); });
  Command("TreemapLevelOfDetailRibbonPopupAction", "&Level of detail", "Choose the smallest tile the treemap draws.",
          [this] {
            // Under the ribbon's button while the ribbon shows it, else at the mouse.
            TMainWindowRibbon* ribbon = TMainWindowRibbon::Of(fForm);
            // Both pointers may be null, without a ribbon or while the ribbon does not know the
            // command; the trigger then gets null.
            TKivRibbon* bar = ribbon ? ribbon->Ribbon() : nullptr;
            TKivRibbonCommand* command = bar ? bar->CommandByName("TreemapLevelOfDetailRibbonPopupAction") : nullptr;
            // Assigned again only when the ribbon's command differs from the one held, for
            // instance after the ribbon has come or gone since the last opening.
            if (command != fLevelOfDetailTrigger->RibbonCommand()) fLevelOfDetailTrigger->SetRibbonCommand(bar, command);
            fLevelOfDetailTrigger->ShowPopup();
          });

  // ---- Colours, zoom and output
  Command("PickColorAction", "Colo&r", "Colour a bar or pie slice.", [this] {
    Ref<TGlobalOptions> options = Options();
    if (!options) return;
    TColor color = options->GetChartColorizeColor();
    // Without a stored colour the dialog needs some valid colour to start from.
    if (color == clNone) color = 0x0000FF;
    // A chooser supplied with the questions takes precedence; Qt's dialog is the fallback when
    // none is set.
    std::function<bool(TColor&)> choose = TMainWindowOutput::Questions().ChooseColor;
    if (!choose)
      choose = [](TColor& pColor) {
        QColor chosen = QColorDialog::getColor(ToQColor(pColor));
        // Qt returns an invalid colour when the dialog is cancelled; the stored colour then stays
        // as it is.
        if (!chosen.isValid()) return false;
        pColor = FromQColor(chosen);
        return true;
      };
    if (!choose(color)) return;
    // The choice colours nothing yet. It is kept in the option for the click on a bar or slice
    // that the status text asks for.
    options->SetChartColorizeColor(color);
    fForm.SetStatusText("Click on a bar or pie slice to assign the selected color");
  });
  Command("ResetChartColorsAction", "&Reset chart colors", "Give the charts their default colours again.", [this] {
    Ref<TGlobalOptions> options = Options();
    // Brackets the resets of the individual charts into one update of the options. EndUpdate must
    // follow on both paths: an exception would otherwise leave the update open, which is why it is
    // caught, the update closed and the exception passed on.
    if (options) options->BeginUpdate();
    try {
      Ref<IPresenterManager<TElement>> manager = fForm.PresenterManager();
      for (const TPresenterID& id : manager ? manager->GetPresenterIDs() : TPresenterIDs{}) {
        // Presenters that offer no IChartPresenter, such as lists, give a null here and are passed
        // over.
        Ref<IPresenter<TElement>> presenter = manager->GetPresenter(id);
        if (Ref<IChartPresenter> chart = Query<IChartPresenter>(presenter)) chart->ResetColors();
      }
    } catch (...) {
      if (options) options->EndUpdate();
      throw;
    }
    if (options) options->EndUpdate();
  });
  Command("ZoomInAction", "Zoom &in", "Enlarge the chart.", [this] { Zoom(kZoomStep, false); }, QKeySequence("Ctrl+="));
  Command("ZoomOutAction", "Zoom &out", "Shrink the chart.", [this] { Zoom(-kZoomStep, false); }, QKeySequence("Ctrl+-"));
  Command("Zoom100PercentAction", "Zoom &100%", "Show the chart at its normal size.", [this] { Zoom(100, true); });
  for (const char* name : {"ZoomInAction", "ZoomOutAction"})
    QObject::connect(fForm.Action(name), &QAction::hovered, &fForm, [this, name] {
      // The hint is put together at each hover because the zoom changes: the status tip followed
      // by, say, ": 110%". Without a zoomable chart it is the plain tip.
      QAction* action = fForm.Action(name);
      std::string hint = action->statusTip().toStdString();
      if (Ref<IZoomable> chart = ZoomableChart()) hint += ": " + std::to_string(chart->GetZoom()) + "%";
      fForm.SetStatusText(hint);
    });

  fOutputActions.push_back(Command("SaveChartAction", "E&xport chart...", "Save the chart as a picture.", [this] { SaveChart(); }));
  fOutputActions.push_back(Command("CopyChartAction", "Copy Chart to &Clipboard", "Copy the chart's picture to the clipboard.", [this] {
    for (const Ref<IInterface>& chart : TMainWindowOutput::VisibleCharts(fForm)) {
      if (auto* plain = dynamic_cast<TKivChartBasePresenter*>(chart.Get())) plain->CopyToClipboard(TCopyToClipBoardMode::ctmAuto);
      else if (auto* map = dynamic_cast<TTreeMapChartBasePresenter*>(chart.Get())) map->CopyToClipboard(TCopyToClipBoardMode::ctmAuto);
    }
  }));
  // Shared by the three mail commands. Folder and charts are looked up at the click, so the mail
  // carries what is visible then; without a current folder nothing is sent.
  auto mailChart = [this] {
    if (TElement node = fForm.CurrentNode()) TMainWindowOutput::Mail(fForm, node, TMainWindowOutput::VisibleCharts(fForm));
  };
  // Asked once while the commands are made. Update later changes only whether the mail commands
  // are enabled, not whether they show.
  const bool mail = TMainWindowOutput::CanExport(TMediaType::cmMail);
  for (const char* name : {"SendChartByMailAction", "AgeofFilesEmailAction"}) {
    QAction* action = Command(name, name[0] == 'S' ? "&Email" : "E&mail ", "Send the chart by e-mail.", mailChart);
    action->setVisible(mail);
    fOutputActions.push_back(action);
  }
  Command("HistoryStatisticsEmailAction", "&Email", "Send the history chart by e-mail.", mailChart)->setVisible(mail);
  Command("PrintChartAction", "&Print chart", "Print the chart.", [this] {
    Ref<IKivWaitCursor> cursor = TKivWaitCursor::CreateAndApply(crHourGlass);
    std::vector<Ref<IInterface>> charts = TMainWindowOutput::VisibleCharts(fForm);
    QAction* self = fForm.Action("PrintChartAction");
    TPrintProperties properties;
    // The action's data works as a switch: unset data reads as 0 and brings the print dialog, any
    // other number prints without it.
    if (self->data().toInt() == 0) properties.Include(TPrintProperty::ppShowPrintDialog);
    if (!charts.empty()) TMainWindowOutput::Print(fForm, fForm.CurrentNode(), charts, properties, nullptr);
  })->setVisible(TMainWindowOutput::CanExport(TMediaType::cmPrinter));

  // ---- Colour schemes of the treemap, the chart popup menu, files of an age interval
  QAction* schemes = Command("TreemapChartColorSchemeMenuAnchor", "Set chart color theme",
                             "Choose the colours of the treemap.", [] {});
  auto* schemeMenu = new QMenu(&fForm);
  schemeMenu->setObjectName("TreemapColorSchemeMenu");
  for (TTreemapColorScheme scheme : {TTreemapColorScheme::Default, TTreemapColorScheme::DefaultV5, TTreemapColorScheme::DefaultV6,
                                     TTreemapColorScheme::HighContrast, TTreemapColorScheme::GrayTones, TTreemapColorScheme::TouchUI}) {
    const std::string caption = TTreemapColorSchemeHelper::GetCaption(scheme);
    QAction* item = schemeMenu->addAction(QString::fromStdString(caption));
    item->setStatusTip(QString::fromStdString("Treemap colours: " + caption + "."));
    item->setCheckable(true);
    // The scheme travels as an integer in the item's data; the handler for aboutToShow casts it
    // back to find the item to check.
    item->setData(static_cast<int>(scheme));
    QObject::connect(item, &QAction::triggered, &fForm, [this, scheme] {
      TCustomTreemapChart* treemap = MainTreemap();
      if (!treemap) return;
      treemap->SetColorScheme(scheme);
      // Kept at once: a run that ends without writing its options keeps the scheme too.
      if (Ref<TGlobalOptions> options = TGlobalOptions::Instance()) options->WriteOptionsIfIntended();
    });
  }
  // Check marks are worked out when the menu opens, so they also follow a scheme set elsewhere.
  // Without a treemap no item is checked.
  QObject::connect(schemeMenu, &QMenu::aboutToShow, &fForm, [this, schemeMenu] {
    TCustomTreemapChart* treemap = MainTreemap();
    for (QAction* item : schemeMenu->actions())
      item->setChecked(treemap && treemap->IsSchemeActive(static_cast<TTreemapColorScheme>(item->data().toInt())));
  });
  schemes->setMenu(schemeMenu);
  if (auto* popup = fForm.findChild<QMenu*>("ChartPopupMenu")) {
    for (const char* name : {"ChartShowFreeSpaceAction", "ChartShowLongToolTip", "SetOtherSliceValueAction",
                             "TreemapChartColorSchemeMenuAnchor", "ResetChartColorsAction"})
      popup->addAction(fForm.Action(name));
    // The File Explorer entry goes behind this separator: adding an action that the menu already
    // holds moves it to the end.
    popup->addSeparator();
    QAction* shell = popup->findChild<QAction*>("ChartPopupWindowsExplorer");
    if (shell) popup->addAction(shell);
    QObject::connect(popup, &QMenu::aboutToShow, &fForm, [this, popup, shell] { ChartPopupMenuPopup(popup, shell); });
  }
  Command("ShowFilesOfFileAgeAction", "S&earch for files of this date interval",
          "Start the Vastmere File Search for the files of the selected date interval.", [this] { SearchFilesOfAge(); });
  // The double click selects the interval it searches; the command's state may not know it yet.
  if (TAgeOfFilesBaseChartPresenter* age = AgeChart()) {
    // The chart keeps this callback and may outlive this object; the QPointer becomes null then,
    // and the call does nothing.
    QPointer<TChartCommands> self(this);
    age->OnShowFilesOfFileAge = [self](int) {
      if (self) self->SearchFilesOfAge();
    };
  }

  // The wheel reaches the charts' widgets first; the filter sees it on its way.
  qApp->installEventFilter(this);

  // The lists are captured by value because Add has long returned when the updater runs. Setting
  // check marks here emits no triggered, so no chart is switched by it.
  fForm.AddActionUpdater([this, types, bar, treemap, pie, pieActions] {
    (void)types;
    bar->setChecked(Visible("BarChart"));
    treemap->setChecked(TreemapVisible());
    pie->setChecked(PieVisible());
    for (const auto& [action, key] : pieActions) action->setChecked(Visible(key));
    Update();
  });
}

// Brings the commands in line with the options and the chart shown. It runs as part of the form's
// action updates, so it should stay cheap and must not trigger commands itself.
void TChartCommands::Update() {
  Ref<TGlobalOptions> options = Options();
  if (!options) return;
  // The ribbon lays its groups out anew only when a command appears or goes.
  std::vector<bool> wasVisible;
  // Taken before the changes below and compared by position afterwards, so no command may be added
  // or removed while Update runs.
  for (QAction* action : fForm.Actions()) wasVisible.push_back(action->isVisible());
  // A guard object: its destructor runs when Update ends, on each way out after this point, and
  // compares the visibility of then and now. One difference is enough for a new layout, so it
  // stops at the first.
  struct TRelayout {
    TMainForm& Form;
    const std::vector<bool>& Before;
    ~TRelayout() {
      std::vector<QAction*> actions = Form.Actions();
      for (size_t i = 0; i < actions.size() && i < Before.size(); ++i)
        if (actions[i]->isVisible() != Before[i]) {
          if (TMainWindowRibbon* ribbon = TMainWindowRibbon::Of(Form)) ribbon->Ribbon()->UpdateControls();
          return;
        }
    }
  } relayout{fForm, wasVisible};
  // The three helpers skip a name that is not registered, so a command may be absent without harm
  // to the rest.
  auto set = [this](const char* pName, bool pChecked) {
    if (QAction* a = fForm.Action(pName)) a->setChecked(pChecked);
  };
  auto enable = [this](const char* pName, bool pEnabled) {
    if (QAction* a = fForm.Action(pName)) a->setEnabled(pEnabled);
  };
  auto show = [this](const char* pName, bool pVisible) {
    if (QAction* a = fForm.Action(pName)) a->setVisible(pVisible);
  };
  Ref<IHierarchicalRoot> root = fForm.CurrentRoot();
  TElement node = fForm.CurrentNode();
  const bool treemap = TreemapVisible();
  const bool barChart = Visible("BarChart");
  const TViewType viewType = options->GetViewType();

  enable("ShowExtensionsPieChartAction", root.Get() != nullptr);
  enable("ShowUsersPieChartAction", root.Get() != nullptr);
  // The level of detail and the colour schemes apply to the flat treemap; in 3D the first is
  // disabled and the second hidden.
  const bool treemap2D = treemap && !options->GetChartTreemap3D();
  show("TreemapLevelOfDetailRibbonPopupAction", true);
  enable("TreemapLevelOfDetailRibbonPopupAction", treemap2D);

  set("Chart3DAction", treemap ? options->GetChartTreemap3D() : options->GetChart3D());
  // Used without a null test, like ChartCustomAction, GroupFileTypesAction and
  // ShowSecondSeriesAction further down: Add must have registered these four.
  QAction* legend = fForm.Action("ChartLegendOrLabelAction");
  legend->setText(barChart ? "Show &labels" : "Show &legend");
  legend->setChecked(barChart ? options->GetChartShowLabels() : options->GetChartShowLegend());
  // The grid switch shows for these charts alone, while the switches for the horizontal and
  // vertical lines stay visible and are merely disabled.
  const bool gridCharts = barChart || Visible("AgeOfFilesChart") || Visible("HistoryChart");
  set("ChartGridAction", options->GetChartShowGrid());
  show("ChartGridAction", gridCharts);
  set("ChartHorizontalGridAction", options->GetChartHorizontalGrid());
  set("ChartVerticalGridAction", options->GetChartVerticalGrid());
  enable("ChartHorizontalGridAction", gridCharts);
  enable("ChartVerticalGridAction", gridCharts);
  enable("ChartGradientAction", !treemap);
  set("ChartGradientAction", options->GetChartShowGradient());
  set("AgeOfFilesGradientAction", options->GetChartSegmentGradient());

  const bool sizeLike = viewType == TViewType::vt_Size || viewType == TViewType::vt_Allocated || viewType == TViewType::vt_Percent;
  const bool isRoot = node && node->GetFolderState().Contains(TFolderState::fsIsRoot);
  // Visibility and enabling follow different rules. At the top of a scan of an ordinary folder,
  // viewed by size in the pie chart, the command shows but is disabled; for a whole drive it is
  // enabled too, unless size changes of a comparison are shown. In a sub-folder it is hidden.
  const bool freeSpaceVisible = isRoot && sizeLike && (Visible("PieChart") || treemap);
  const bool freeSpaceEnabled = !options->GetShowSizeChangesIfCompared() && IsWholeDriveRoot();
  show("ChartShowFreeSpaceAction", freeSpaceVisible);
  enable("ChartShowFreeSpaceAction", freeSpaceEnabled);
  set("ChartShowFreeSpaceAction", options->GetChartShowFreeSpace());
  set("ChartShowCostsAction", options->GetChartShowCosts());
  enable("ChartShowLongToolTip", !Visible("ExtensionsPieChart") && !Visible("UsersPieChart"));
  set("ChartShowLongToolTip", options->GetChartShowLongTooltips());
  show("SetOtherSliceValueAction", PieVisible());
  set("GroupFileTypesAction", options->GetGroupExtensionsByFileType());
  show("GroupFileTypesAction", Visible("ExtensionsPieChart") || Visible("ExtensionsList"));

  // The ribbon's one button for the option of the chart shown.
  QAction* custom = fForm.Action("ChartCustomAction");
  // Mirrors the cases of the ChartCustomAction handler: free space, then grouping of file types,
  // then the grid. The grid case hides the button when the chart shown has no grid.
  if (Visible("PieChart") || Visible("UsersPieChart") || treemap) {
    custom->setText("Show &free space");
    custom->setVisible(freeSpaceVisible);
    custom->setEnabled(freeSpaceEnabled);
    custom->setChecked(options->GetChartShowFreeSpace());
  } else if (Visible("ExtensionsPieChart")) {
    custom->setText(fForm.Action("GroupFileTypesAction")->text());
    custom->setVisible(true);
    custom->setEnabled(true);
    custom->setChecked(options->GetGroupExtensionsByFileType());
  } else {
    custom->setText("Show &grid");
    custom->setVisible(gridCharts);
    custom->setEnabled(true);
    custom->setChecked(options->GetChartShowGrid());
  }

  set("ChartInterpolationAction", options->GetChartHistoryEqualizeSeries());
  set("HistoryShowPointsAction", options->GetChartShowPointsInLineSeries());
  set("ChartShowZeroAction", options->GetChartShowZeroInHistory());
  // The drive's size makes sense only at the top of a whole-drive scan, and not in a view that
  // counts files.
  const bool totalDisk = root && IsWholeDriveRoot() && viewType != TViewType::vt_Files;
  enable("ChartHistoryShowTotalVedoZaredAction", totalDisk);
  show("ChartHistoryShowTotalVedoZaredAction", totalDisk);
  set("ChartHistoryShowTotalVedoZaredAction", options->GetHistoryShowTotalVedoZared());
  QAction* second = fForm.Action("ShowSecondSeriesAction");
  // A view that counts files offers no second series; the text below still falls to the "Size"
  // case for it.
  second->setEnabled(viewType != TViewType::vt_Files);
  const THistoryShowTypes historyTypes = options->GetHistoryShowTypes();
  if (viewType == TViewType::vt_Size) {
    second->setChecked(historyTypes.Contains(THistoryShowType::st_alloc));
    second->setText("S&how \"Allocated\" series");
  } else {
    second->setChecked(historyTypes.Contains(THistoryShowType::st_size));
    second->setText("S&how \"Size\" series");
  }
  set("ShowAverageSeriesAction", historyTypes.Contains(THistoryShowType::st_average));
  set("HistoryChartIgnoreExcludePatternAction", options->GetChartHistoryIgnoreExcludePattern());

  // True as well while another card is in front, as long as the treemap is the kind last chosen,
  // so its settings can be changed beforehand.
  const bool treemapChosen = ChartType() == "Treemap" || treemap;
  set("TreemapShowHierarchyAction", chart_options::ShowsHierarchy(*options));
  enable("TreemapShowHierarchyAction", treemapChosen);
  TTreeMapAdditionalOptions tm = TreemapOptions();
  // The window never keeps the treemap off the global filters.
  if (tm.Contains(O::tmoIgnoreGlobalFilters)) {
    // This writes an option from within an update, but it settles: the flag is gone at the next
    // run, so nothing is written again.
    tm.Exclude(O::tmoIgnoreGlobalFilters);
    SetTreemapOptions(tm);
  }
  set("TreemapShowLabels", tm.Contains(O::tmoShowLeafCaptions));
  set("TreemapColorizeByType", chart_options::ColorizedByType(tm));
  enable("TreemapAdditionalElementsDropdownAction", treemapChosen);
  const bool filteredByUser =
      TShellColumnIdHelper::IsValid(options->GetFilteredViewType()) &&
      options->GetFilteredViewType() == TMetaDataHelper::FromViewType(TViewType::vt_Owner);
  Ref<IVastmereRoot> vastmereRoot = Query<IVastmereRoot>(root);
  // Counts as available when there is no root or when the root is not an IVastmereRoot; only a
  // root that says it keeps no extension statistics turns the toggles off.
  const bool extensionStatistics = !root || !vastmereRoot || vastmereRoot->DoExtensionsStatistics();
  for (const auto& [action, tag] : fTreemapToggles) {
    action->setChecked(tag <= 15 && tm.Contains(static_cast<O>(tag)));
    // Only the toggles for file type groups and extensions depend on the statistics. The one for
    // single files, tag 4, gets its check mark and leaves the loop here, so it is never disabled.
    if (tag != 0 && tag != 2) continue;
    const bool enabled = extensionStatistics && !filteredByUser;
    action->setEnabled(enabled);
    // A disabled toggle names its reason in the hint. If both reasons apply, the user filter is
    // the one shown.
    std::string hint = tag == 2 ? "Show tiles for individual extensions." : "Show tiles for individual file groups.";
    if (!enabled)
      hint += std::string(" (") +
              (filteredByUser ? "Option is not available while the view is being filtered by a user."
                              : "Option requires the file extension statistics to be activated.") +
              ")";
    action->setStatusTip(QString::fromStdString(hint));
    action->setToolTip(QString::fromStdString(hint));
  }

  show("TreemapChartColorSchemeMenuAnchor", treemap2D);
  // Both must agree: the file search is available, and the user-interface level shows this
  // command.
  const bool search = FileSearchAvailable() && TMainWindowUILevel::Shows(fForm, "ShowFilesOfFileAgeAction");
  TAgeOfFilesBaseChartPresenter* age = AgeChart();
  show("ShowFilesOfFileAgeAction", search);
  enable("ShowFilesOfFileAgeAction", age && age->HasSearchExpression());
  // The entry in the chart's own menu is a separate action, found by name, and follows the same
  // visibility.
  if (auto* item = fForm.findChild<QAction*>("ChartShowFilesOfFileAgeAction")) item->setVisible(search);

  enable("PickColorAction", SheetActive("ChartSheet"));
  Ref<IZoomable> zoomable = ZoomableChart();
  // At the upper limit enlarging is disabled and at the lower limit shrinking is. Without a
  // zoomable chart, all three zoom commands are off.
  enable("ZoomInAction", zoomable && zoomable->GetZoom() < zoomable->GetMaxZoom());
  enable("ZoomOutAction", zoomable && zoomable->GetZoom() > zoomable->GetMinZoom());
  enable("Zoom100PercentAction", zoomable && zoomable->GetZoom() != 100);
  const bool content = TMainWindowOutput::ChartWithContent(fForm);
  for (QAction* action : fOutputActions) action->setEnabled(content);
  enable("HistoryStatisticsEmailAction", root.Get() != nullptr);
  // Printing needs a scan and either a chart with content or the visible list of top files; the
  // mail command for the history needs just the scan.
  enable("PrintChartAction", root && (content || Visible("TopFilesList")));
}

} // namespace

void AddChartCommands(TMainForm& pForm) {
  // Parented to the window: the commands live as long as its actions.
  (new TChartCommands(pForm))->Add();
}

} // namespace kiv
