// The View group's Charts page: what every chart shows, the bar chart's grid and labels, the pie
// chart's legend and how the treemap draws, labels and colours its tiles.
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Main.ChartOptions.h"
#include "app/main/window/Vastmere.UI.Options.h"
#include "ui/controls/Kiv.UI.Options.Layout.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QRadioButton>
#include <QVBoxLayout>

namespace kiv {

namespace {

// Carries the chart settings between the options and a page of check boxes and radio buttons.
// BuildChartsPage makes the widgets, keeps their pointers in a TChartsPage and hands that object
// to the dialog; Read fills the widgets from the options it is given, and Store writes their
// states back. Most settings pass through a getter and a setter of their own, while the treemap's
// flags travel as a set that Store changes in a local copy and writes last.
class TChartsPage : public TOptionsPage {
public:
  // These plain pointers stay null until BuildChartsPage sets them, and Read and Store use them
  // unchecked, so a new box must be created there before either runs.
  QCheckBox* LongTooltips = nullptr;
  QCheckBox* Background = nullptr;
  QCheckBox* FreeSpace = nullptr;
  QCheckBox* Grid = nullptr;
  QCheckBox* BarLabels = nullptr;
  QCheckBox* PieLegend = nullptr;
  QCheckBox* Hierarchy = nullptr;
  QCheckBox* TreemapLabels = nullptr;
  QCheckBox* TreemapLegend = nullptr;
  QRadioButton* ByType = nullptr;
  QRadioButton* ByLevel = nullptr;

  // Of the two colour choices Read checks just the one that applies; Qt unchecks the other, since
  // both are radio buttons under one parent.
  void Read(TGlobalOptions& pOptions) override {
    using enum TTreeMapAdditionalOption;
    LongTooltips->setChecked(pOptions.GetChartShowLongTooltips());
    Background->setChecked(pOptions.GetChartShowGradient());
    FreeSpace->setChecked(pOptions.GetChartShowFreeSpace());
    Grid->setChecked(pOptions.GetChartShowGrid());
    BarLabels->setChecked(pOptions.GetChartShowLabels());
    PieLegend->setChecked(pOptions.GetChartShowLegend());
    const TTreeMapAdditionalOptions treemap = pOptions.GetTreeMapAdditionalOptions();
    Hierarchy->setChecked(chart_options::ShowsHierarchy(pOptions));
    TreemapLabels->setChecked(treemap.Contains(tmoShowLeafCaptions));
    TreemapLegend->setChecked(treemap.Contains(tmoShowLegend));
    (chart_options::ColorizedByType(treemap) ? ByType : ByLevel)->setChecked(true);
  }
  void Store(TGlobalOptions& pOptions) override {
    pOptions.SetChartShowLongTooltips(LongTooltips->isChecked());
    pOptions.SetChartShowGradient(Background->isChecked());
    pOptions.SetChartShowFreeSpace(FreeSpace->isChecked());
    chart_options::SetGrid(pOptions, Grid->isChecked());
    pOptions.SetChartShowLabels(BarLabels->isChecked());
    pOptions.SetChartShowLegend(PieLegend->isChecked());
    // Labels go before the hierarchy: folder names follow the labels only when both are on.
    TTreeMapAdditionalOptions treemap = pOptions.GetTreeMapAdditionalOptions();
    // The set starts from the stored flags rather than empty, so flags without a box on this page
    // are carried along. ByType alone decides the colouring: unchecked, it means by level.
    chart_options::SetColorizedByType(treemap, ByType->isChecked());
    chart_options::SetLabels(pOptions, treemap, TreemapLabels->isChecked());
    chart_options::SetHierarchy(pOptions, treemap, Hierarchy->isChecked());
    if (TreemapLegend->isChecked()) treemap.Include(TTreeMapAdditionalOption::tmoShowLegend);
    else treemap.Exclude(TTreeMapAdditionalOption::tmoShowLegend);
    // Changes made to the local set reach the options only here, so this call stays after the last
    // edit of the set.
    pOptions.SetTreeMapAdditionalOptions(treemap);
  }
};

} // namespace

void TOptionDlg::BuildChartsPage() {
  using namespace options_layout;
  QWidget* body = AddPage("ChartsTabSheet", "Charts", gView);
  auto page = std::make_unique<TChartsPage>();
  QGroupBox* general = AddGroup(body, "ChartsGeneralGroupBox", "General options");
  page->LongTooltips = Add(general, new QCheckBox("Show long tooltips"), "ChartsLongTooltipsCheckBox");
  page->Background = Add(general, new QCheckBox("Show background"), "ChartsShowBackgroundCheckBox");
  page->FreeSpace = Add(general, new QCheckBox("Show free space"), "ChartsFreeSpaceCheckBox");

  QGroupBox* bar = AddGroup(body, "BarChartGroupBox", "Bar chart");
  page->Grid = Add(bar, new QCheckBox("Show grid"), "BarChartShowGridCheckBox");
  page->BarLabels = Add(bar, new QCheckBox("Show labels"), "BarChartShowLabelsCheckbox");

  QGroupBox* pie = AddGroup(body, "PieChartGroupBox", "Pie chart");
  page->PieLegend = Add(pie, new QCheckBox("Show legend"), "ChartsShowLegendCheckBox");

  QGroupBox* treemap = AddGroup(body, "TreemapChartGroupBox", "Treemap chart");
  page->Hierarchy = Add(treemap, new QCheckBox("Show full hierarchy"), "TreemapShowHierarchyCheckBox");
  page->TreemapLabels = Add(treemap, new QCheckBox("Show labels"), "TreemapShowLabelsCheckBox");
  page->TreemapLegend = Add(treemap, new QCheckBox("Show legend"), "TreeMapShowLegendCheckBox");
  Add(treemap, new QLabel("Colorize items on the treemap chart"), "ColorizeLabel");
  // The two choices belong to the label above them.
  auto* choices = new QWidget(treemap);
  auto* choicesLayout = new QVBoxLayout(choices);
  choicesLayout->setContentsMargins(20, 0, 0, 0);
  // Both buttons have choices as their parent, which is what makes them exclude each other; a
  // third choice would need the same parent.
  page->ByType = new QRadioButton("by their file type", choices);
  page->ByType->setObjectName("TreemapColorizeByTypeRadioButton");
  page->ByLevel = new QRadioButton("by their level in the directory tree", choices);
  page->ByLevel->setObjectName("TreemapColorizeByLevelRadioButton");
  choicesLayout->addWidget(page->ByType);
  choicesLayout->addWidget(page->ByLevel);
  treemap->layout()->addWidget(choices);
  // One button is checked from the start, so the pair shows a definite choice even before the
  // first Read.
  page->ByType->setChecked(true);
  EndPage(body);
  // The move leaves page empty, so anything that uses it has to come before this line.
  AddOptionsPage(TOptDlgMenuPage::odmpCharts, std::move(page));
}

} // namespace kiv
