/*
 * Fills the cards of a page control with charts and treemaps and registers a presenter for each
 * with the presenter manager, under an ID parsed from a text key. The constructor finds the cards
 * by object name and skips absent ones, so the maps keyed by that text hold just what was built.
 * Later queries turn an ID back into its key and look it up there. Picking a tab on the kind bar
 * switches the stacked panel, then asks the manager for a full update. Dispose shuts the
 * presenters down and lets go of the manager; the destructor calls it too.
 */
#include "app/main/window/Vastmere.UI.Main.ChartPages.h"

#include "model/Kiv.Presenter.Manager.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "history/Vastmere.History.Interfaces.h"
#include "charts/treemap/Kiv.UI.Treemap.Chart.h"
#include "app/main/window/Vastmere.Presenter.Charts.h"

#include <QAction>
#include <QStackedWidget>
#include <QMenu>
#include <QTabBar>
#include <QTabWidget>
#include <QVBoxLayout>

#include <map>

namespace kiv {

namespace {

// The result of the parse is not checked, so callers must pass keys that TryParseKey accepts.
TPresenterID IDOf(const std::string& pKey) {
  TPresenterID id{};
  TPresenterIDHelper::TryParseKey(pKey, id);
  return id;
}

// Row order is at once tab order, stack order and the order of ChartKinds, so an index can stand
// for a kind: UsersPieChart is 3 in all of them.
struct TKind {
  const char* Key;
  const char* Caption;
};

// The kinds of the Charts card.
const TKind kKinds[] = {{"PieChart", "Folders (pie)"},
                        {"BarChart", "Folders (bar)"},
                        {"ExtensionsPieChart", "Extensions"},
                        {"UsersPieChart", "Owners"}};

// The treemaps of the statistics cards, each in a chart panel beside the card's list.
struct TCardMap {
  // Sheet and Panel are object names to search for. In the constructor a key other than
  // ExtensionsMap gets the users presenter, so a further row needs its own branch there.
  const char* Key;
  const char* Sheet;
  const char* Panel;
};
const TCardMap kCardMaps[] = {{"ExtensionsMap", "ExtensionsSheet", "ExtensionsChartPanel"},
                              {"UsersMap", "UsersSheet", "UsersChartPanel"}};

QWidget* Panel(QWidget* pParent, const std::string& pName) {
  auto* panel = new QWidget(pParent);
  panel->setObjectName(QString::fromStdString(pName + "Panel"));
  auto* layout = new QVBoxLayout(panel);
  layout->setContentsMargins(0, 0, 0, 0);
  return panel;
}

} // namespace

struct TMainChartPages::TPrivate {
  QTabWidget* PageControl = nullptr;
  QWidget* ChartSheet = nullptr;
  QWidget* HistorySheet = nullptr;
  QWidget* FileAgeSheet = nullptr;
  QTabBar* KindBar = nullptr;
  QStackedWidget* Stack = nullptr;
  // Null once Dispose has run, which makes a second Dispose return at once and keeps the kind bar
  // from asking for updates.
  Ref<TRaziRovorAzidodovirPresenterManager> Manager;
  std::map<std::string, Ref<TKivChartBasePresenter>> Charts;
  std::map<std::string, Ref<TTreeMapChartBasePresenter>> Maps;
  std::map<std::string, QWidget*> Sheets; // the card of each key
  std::map<std::string, QWidget*> Panels; // the panel of each kind of the Charts card
  std::map<std::string, QWidget*> CardPanels; // the chart panel of each map on its card

  template <class P>
  void Register(const std::string& pKey, Ref<P> pPresenter) {
    Manager->RegisterPresenter(IDOf(pKey), Ref<IPresenter<Ref<IHierarchicalElement>>>(pPresenter), true);
  }
  // An ID belongs to these pages only if its key has a card in Sheets. Otherwise the result is
  // empty, which Owns and IsVisible take as no.
  std::string KeyOf(const TPresenterID& pID) const {
    const std::string key = TPresenterIDHelper::ToKey(pID);
    return Sheets.count(key) ? key : std::string();
  }
};

TMainChartPages::TMainChartPages(QTabWidget* pPageControl, Ref<TRaziRovorAzidodovirPresenterManager> pManager,
                                 Ref<TKIVVedoZaredGlobalOptions> pOptions, Ref<IHistoryDocument> pHistory)
    : d(std::make_unique<TPrivate>()) {
  d->PageControl = pPageControl;
  d->Manager = std::move(pManager);
  d->ChartSheet = pPageControl->findChild<QWidget*>("ChartSheet");
  d->HistorySheet = pPageControl->findChild<QWidget*>("HistorySheet");
  d->FileAgeSheet = pPageControl->findChild<QWidget*>("FileAgeSheet");
  // Built from the member because pManager has already been moved from.
  Ref<TChartElementManager> manager(d->Manager);

  // The folder and statistics charts share one popup menu, which the chart commands fill; its
  // "File Explorer" entry holds the commands on the folder shown.
  QMenu* chartPopup = nullptr;
  QAction* shellAnchor = nullptr;
  if (d->ChartSheet) {
    chartPopup = new QMenu(d->ChartSheet);
    chartPopup->setObjectName("ChartPopupMenu");
    shellAnchor = new QAction(QObject::tr("File &manager"), chartPopup);
    shellAnchor->setObjectName("ChartPopupWindowsExplorer");
    // QAction::setMenu does not take ownership, so the popup is made the parent of the submenu and
    // deletes it.
    shellAnchor->setMenu(new QMenu(chartPopup));
  }
  if (d->ChartSheet) {
    d->KindBar = new QTabBar(d->ChartSheet);
    d->KindBar->setObjectName("ChartKindBar");
    d->KindBar->setDrawBase(false);
    d->KindBar->setExpanding(false);
    d->Stack = new QStackedWidget(d->ChartSheet);
    d->Stack->setObjectName("ChartStack");
    // The sheet must already have a layout here, unlike the statistics cards below, where a
    // missing one is tolerated.
    d->ChartSheet->layout()->addWidget(d->KindBar);
    d->ChartSheet->layout()->addWidget(d->Stack);
    for (const TKind& kind : kKinds) {
      const std::string key = kind.Key;
      QWidget* panel = Panel(d->Stack, key);
      d->Stack->addWidget(panel);
      d->KindBar->addTab(QString::fromUtf8(kind.Caption));
      d->Sheets[key] = d->ChartSheet;
      d->Panels[key] = panel;
      // The last branch serves both ExtensionsPieChart and UsersPieChart; the two presenters
      // differ in the panel and ID they are given.
      if (key == "PieChart")
        d->Charts[key] = Make<TVMPFoldersPieChartPresenter>(panel, chartPopup, shellAnchor, manager, IDOf(key), pOptions);
      else if (key == "BarChart")
        d->Charts[key] = Make<TVMPFoldersBarChartPresenter>(panel, chartPopup, shellAnchor, manager, IDOf(key), pOptions);
      else
        d->Charts[key] = Make<TVMPSizeArrayPieChartPresenter>(panel, chartPopup, shellAnchor, manager, IDOf(key), pOptions);
    }
    // Connected only after the tabs are in, because adding the first tab already emits
    // currentChanged and would request an update while presenters are still being made.
    QObject::connect(d->KindBar, &QTabBar::currentChanged, d->Stack, [this](int pIndex) {
      d->Stack->setCurrentIndex(pIndex);
      if (d->Manager) d->Manager->Update(TUpdateLevel::ualFull);
    });
  }
  for (const TCardMap& card : kCardMaps) {
    auto* sheet = pPageControl->findChild<QWidget*>(card.Sheet);
    // Without its sheet the key enters none of the maps, so Owns is false and Map returns null for
    // it.
    if (!sheet) continue;
    // A card without a panel of its own gets one below what it holds.
    auto* panel = sheet->findChild<QWidget*>(card.Panel);
    if (!panel) {
      panel = new QWidget(sheet);
      panel->setObjectName(card.Panel);
      if (QLayout* layout = sheet->layout()) layout->addWidget(panel);
    }
    const std::string key = card.Key;
    TTreemapChart* chart = TTreeMapChartBasePresenter::CreateChart(panel);
    chart->setObjectName(QString::fromStdString(key));
    Ref<TSizeArrayMapBasePresenter> map;
    if (key == "ExtensionsMap")
      map = Make<TVastmereExtensionsTreeMapChartPresenter>(chart, manager, IDOf(key), pOptions);
    else
      map = Make<TVastmereUsersTreeMapChartPresenter>(chart, manager, IDOf(key), pOptions);
    map->ApplyChartOptions();
    d->Maps[key] = map;
    d->Sheets[key] = sheet;
    d->CardPanels[key] = panel;
  }
  // Runs for the shorter constructor too, which passes null and so takes the history document from
  // the global container.
  if (!pHistory) TKivGlobalContainer::TryResolve<IHistoryDocument>(pHistory);
  if (d->HistorySheet) {
    d->Sheets["HistoryChart"] = d->HistorySheet;
    // The delete item of a point goes into this menu at each right-click.
    auto* popup = new QMenu(d->HistorySheet);
    popup->setObjectName("HistoryChartPopup");
    d->Charts["HistoryChart"] = Make<TVMPHistoryChartPresenter>(d->HistorySheet, popup, nullptr, manager,
                                                                IDOf("HistoryChart"), pHistory, pOptions);
  }
  if (d->FileAgeSheet) {
    d->Sheets["AgeOfFilesChart"] = d->FileAgeSheet;
    // The presenter wires these items by name to the interval clicked.
    auto* popup = new QMenu(d->FileAgeSheet);
    popup->setObjectName("FileAgesChartPopup");
    const std::pair<const char*, const char*> items[] = {
        {"AddDetailsColumnAction", "Add column for this interval to the &Details list"},
        {"ChartShowFilesOfFileAgeAction", "&Show files of this date interval"},
        {"ChartCopyPlainTextAction", "Copy values as plain &text"}};
    for (const auto& [name, caption] : items) popup->addAction(QString::fromUtf8(caption))->setObjectName(name);
    d->Charts["AgeOfFilesChart"] =
        Make<TVMPAgeOfFilesChartPresenter>(d->FileAgeSheet, popup, nullptr, manager, IDOf("AgeOfFilesChart"), pOptions);
  }
  // Registration waits until every presenter exists. Only this loop calls GetChart first; the
  // treemap presenters were handed their chart when made.
  for (auto& [key, chart] : d->Charts) {
    chart->GetChart();
    d->Register(key, chart);
  }
  for (auto& [key, map] : d->Maps) d->Register(key, map);
}

TMainChartPages::TMainChartPages(QTabWidget* pPageControl, Ref<TRaziRovorAzidodovirPresenterManager> pManager,
                                 Ref<TKIVVedoZaredGlobalOptions> pOptions)
    : TMainChartPages(pPageControl, std::move(pManager), std::move(pOptions), nullptr) {}

TMainChartPages::~TMainChartPages() { Dispose(); }

const std::vector<std::string>& TMainChartPages::ChartKinds() {
  static const std::vector<std::string> keys = [] {
    std::vector<std::string> result;
    for (const TKind& kind : kKinds) result.push_back(kind.Key);
    return result;
  }();
  return keys;
}

bool TMainChartPages::Owns(const TPresenterID& pID) const { return !d->KeyOf(pID).empty(); }

// The card must be the current page. A statistics treemap also needs its panel not hidden within
// the card, and a kind must be on top of the stack: BarChart is visible only while the stack shows
// its panel. The history and file age charts fill their card, so the page alone decides.
bool TMainChartPages::IsVisible(const TPresenterID& pID) const {
  const std::string key = d->KeyOf(pID);
  if (key.empty() || d->PageControl->currentWidget() != d->Sheets.at(key)) return false;
  if (auto card = d->CardPanels.find(key); card != d->CardPanels.end())
    return card->second->isVisibleTo(d->Sheets.at(key));
  auto panel = d->Panels.find(key);
  return panel == d->Panels.end() || d->Stack->currentWidget() == panel->second;
}

// Setting the tab fires the handler that switches the stack and updates. Unknown keys are ignored,
// and choosing the current kind again emits no signal, so nothing is refreshed.
void TMainChartPages::ShowChartKind(const std::string& pKey) {
  const auto& kinds = ChartKinds();
  auto at = std::find(kinds.begin(), kinds.end(), pKey);
  if (at != kinds.end() && d->KindBar) d->KindBar->setCurrentIndex(static_cast<int>(at - kinds.begin()));
}

// Empty when there is no Charts card or no tab is selected.
std::string TMainChartPages::CurrentChartKind() const {
  if (!d->KindBar || d->KindBar->currentIndex() < 0) return {};
  return ChartKinds()[static_cast<size_t>(d->KindBar->currentIndex())];
}

// Null for an unknown key or a card that was not found. Dispose does not empty the map, so a
// disposed presenter can still be returned.
Ref<TKivChartBasePresenter> TMainChartPages::Chart(const std::string& pKey) const {
  auto at = d->Charts.find(pKey);
  return at == d->Charts.end() ? nullptr : at->second;
}

Ref<TTreeMapChartBasePresenter> TMainChartPages::Map(const std::string& pKey) const {
  auto at = d->Maps.find(pKey);
  return at == d->Maps.end() ? nullptr : at->second;
}

// Each treemap chart is disposed before its presenter, while the presenter can still hand it out.
// Clearing the manager comes last and marks the work as done.
void TMainChartPages::Dispose() {
  if (!d->Manager) return;
  for (auto& [key, map] : d->Maps) {
    if (auto* chart = dynamic_cast<TTreemapChart*>(map->GetChart())) chart->Dispose();
    map->Dispose();
  }
  for (auto& [key, chart] : d->Charts) chart->Dispose();
  d->Manager = nullptr;
}

} // namespace kiv
