// Pictures of the main window for people, during and after the scan of a generated tree; run by
// docs/screenshot-main-window.sh (the statistics cards' chart panels by
// docs/screenshot-chart-panels.sh), skipped elsewhere.
#include "export/Kiv.Hierarchical.Exporting.Helper.h"
#include "export/ui/Kiv.Hierarchical.Exporting.PDF.h"
#include "lib/core/Kiv.MainThread.h"
#include "charts/chart/Kiv.UI.Charting.h"
#include "charts/treemap/Kiv.UI.Treemap.Chart.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "ui/ribbon/Kiv.UI.Ribbon.h"
#include "app/main/window/Vastmere.Ribbon.Markup.h"
#include "app/main/window/Vastmere.UI.Main.Ribbon.h"
#include "ui/ribbon/Kiv.UI.Ribbon.Markup.h"
#include "app/main/window/Vastmere.UI.Main.h"
#include "app/wizard/Vastmere.UI.Wizard.h"
#include "app/main/scantarget/Kiv.UI.ScanTargetPopup.h"
#include "app/wizard/Kiv.UI.Wizard.h"

#include <QAction>
#include <QApplication>
#include <QPixmap>
#include <QScreen>
#include <QScrollBar>
#include <QTabBar>
#include <QTabWidget>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QStackedWidget>
#include <QToolButton>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <string>

using namespace kiv;

namespace {

void Pump(int pMilliseconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(pMilliseconds);
  while (std::chrono::steady_clock::now() < end) {
    QApplication::processEvents(QEventLoop::AllEvents, 20);
    TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(5));
  }
}

bool Scanning(TMainForm& pForm) {
  Ref<IHierarchicalRoot> root = pForm.CurrentRoot();
  if (!root) root = pForm.Roots()->First();
  if (!root) return true;
  TRootStates s = root->GetState();
  return s.Contains(TRootState::rsInitializing) || s.Contains(TRootState::rsScanning);
}

// Skipped without a folder for the pictures and a tree to scan.
class MainWindowScreenshot : public ::testing::Test {
protected:
  void SetUp() override {
    const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
    fTree = std::getenv("KIV_SCREENSHOT_TREE");
    if (!dir || !fTree) GTEST_SKIP() << "set KIV_SCREENSHOT_DIR and KIV_SCREENSHOT_TREE";
    out = dir;
  }
  // The window scanning the tree, at the pictures' size.
  TMainForm& Open() {
    fForm = std::make_unique<TMainForm>(std::vector<std::string>{fTree});
    fForm->resize(1280, 780);
    fForm->show();
    fForm->move(0, 0);
    return *fForm;
  }
  std::string out;

private:
  const char* fTree = nullptr;
  std::unique_ptr<TMainForm> fForm;
};

} // namespace

TEST_F(MainWindowScreenshot, DuringAndAfterAScan) {
  TMainForm& form = Open();
  // During: once the tree shows folders while the scan still runs.
  bool during = false;
  for (int i = 0; i < 600 && Scanning(form); ++i) {
    Pump(100);
    auto* view = form.findChild<TVirtualStringTreeEx*>("DirectoryTree");
    if (i >= 15 && view->model()->rowCount(view->model()->index(0, 0)) > 2) {
      EXPECT_TRUE(form.grab().save(QString::fromStdString(out + "/main-window-scanning.png")));
      during = true;
      break;
    }
  }
  for (int i = 0; i < 3000 && Scanning(form); ++i) Pump(100);
  EXPECT_FALSE(Scanning(form));
  Pump(2500);
  EXPECT_TRUE(form.grab().save(QString::fromStdString(out + "/main-window.png")));
  // The ribbon's View tab, above the strip.
  if (TKivRibbon* ribbon = TMainWindowRibbon::Of(form)->Ribbon(); ribbon->VisibleTabs().size() > 1) {
    const int32_t home = ribbon->SelectedTab();
    ribbon->SelectTab(ribbon->VisibleTabs()[1]);
    Pump(300);
    EXPECT_TRUE(form.grab(QRect(0, 0, form.width(), ribbon->height() + 40))
                    .save(QString::fromStdString(out + "/main-window-ribbon-view.png")));
    ribbon->SelectTab(home);
  }
  form.findChild<QTabWidget*>("PageControl")->setCurrentIndex(1);
  Pump(3000);
  EXPECT_TRUE(form.grab().save(QString::fromStdString(out + "/main-window-treemap.png")));
  auto* pages = form.findChild<QTabWidget*>("PageControl");
  pages->setCurrentWidget(form.findChild<QWidget*>("ExtensionsSheet"));
  Pump(2000);
  EXPECT_TRUE(form.grab().save(QString::fromStdString(out + "/main-window-extensions.png")));
  if (!during) std::fprintf(stderr, "the scan ended before a picture during it could be taken\n");
  form.close();
}

// The chart cards after the scan: each kind of the Charts card, the history and the file ages.
TEST_F(MainWindowScreenshot, ChartCardsAfterAScan) {
  TMainForm& form = Open();
  for (int i = 0; i < 3000 && Scanning(form); ++i) Pump(100);
  ASSERT_FALSE(Scanning(form));
  Pump(1500);
  auto* pages = form.findChild<QTabWidget*>("PageControl");
  pages->setCurrentWidget(form.findChild<QWidget*>("ChartSheet"));
  auto* kinds = form.findChild<QTabBar*>("ChartKindBar");
  ASSERT_TRUE(kinds);
  const char* files[] = {"folders-pie", "folders-bar", "extensions-pie", "owners-pie"};
  ASSERT_EQ(kinds->count(), 4);
  for (int i = 0; i < kinds->count(); ++i) {
    kinds->setCurrentIndex(i);
    Pump(2500);
    EXPECT_TRUE(form.grab().save(QString::fromStdString(out + "/main-window-charts-" + files[i] + ".png")));
  }
  // The treemaps in the chart panels of the statistics cards.
  for (const auto& [card, file] : {std::pair{"ExtensionsSheet", "charts-extensions-map"}, std::pair{"UsersSheet", "charts-owners-map"},
                                   std::pair{"HistorySheet", "history"}, std::pair{"FileAgeSheet", "file-ages"}}) {
    pages->setCurrentWidget(form.findChild<QWidget*>(card));
    Pump(2000);
    EXPECT_TRUE(form.grab().save(QString::fromStdString(out + "/main-window-" + file + ".png")));
  }
  form.close();
}

// The Extensions and Users cards at the screen's size (1280x720), each list above its treemap.
TEST_F(MainWindowScreenshot, StatisticsCardsWithTheirChartPanels) {
  TMainForm& form = Open();
  form.resize(1280, 720);
  for (int i = 0; i < 3000 && Scanning(form); ++i) Pump(100);
  ASSERT_FALSE(Scanning(form));
  for (const auto& [state, file] : {std::pair{"ExtensionsMap", "extensions-chart-panel"}, std::pair{"UsersMap", "users-chart-panel"}}) {
    form.ActivateViewState(PresenterIDOfKey(state));
    Pump(2500);
    EXPECT_TRUE(form.IsPresenterVisible(PresenterIDOfKey(state)));
    EXPECT_TRUE(form.grab().save(QString::fromStdString(out + "/main-window-" + file + ".png")));
  }
  form.close();
}

// The folder pie after the user picked a colour and clicked a slice with it, and the treemap in
// the grey scheme chosen from its menu.
TEST_F(MainWindowScreenshot, RecolouredSliceAndTreemapScheme) {
  TMainForm& form = Open();
  for (int i = 0; i < 3000 && Scanning(form); ++i) Pump(100);
  ASSERT_FALSE(Scanning(form));
  form.Action("ShowPieChartAction")->trigger();
  Pump(2500);
  auto* pie = form.findChild<TKivBaseChart*>("PieChart");
  ASSERT_TRUE(pie);
  QPoint at;
  ASSERT_TRUE(pie->SegmentCenter(0, at));
  // What the colour picker leaves behind: the next click on a slice takes the colour.
  TGlobalOptions::Instance()->SetChartColorizeColor(0x3CB4FF);
  QMouseEvent press(QEvent::MouseButtonPress, at, pie->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, {});
  QApplication::sendEvent(pie, &press);
  QMouseEvent release(QEvent::MouseButtonRelease, at, pie->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, {});
  QApplication::sendEvent(pie, &release);
  Pump(2500);
  EXPECT_EQ(TGlobalOptions::Instance()->GetChartColor().front(), 0x3CB4FF);
  EXPECT_TRUE(form.grab().save(QString::fromStdString(out + "/main-window-chart-recoloured-slice.png")));
  form.Action("ShowTreeMapAction")->trigger();
  Pump(1500);
  auto* schemes = form.findChild<QMenu*>("TreemapColorSchemeMenu");
  ASSERT_TRUE(schemes);
  for (QAction* item : schemes->actions())
    if (item->data().toInt() == static_cast<int>(TTreemapColorScheme::GrayTones)) item->trigger();
  Pump(3000);
  EXPECT_TRUE(form.grab().save(QString::fromStdString(out + "/main-window-treemap-gray-tones.png")));
  form.close();
}

// The ribbon with the output commands once the writers are registered: the Home tab's scan
// results and the chart tools of the bar chart.
TEST_F(MainWindowScreenshot, OutputCommandsOnTheRibbon) {
  RegisterExportMasters();
  RegisterPrintExportMasters();
  TMainForm& form = Open();
  for (int i = 0; i < 3000 && Scanning(form); ++i) Pump(100);
  ASSERT_FALSE(Scanning(form));
  Pump(1500);
  TKivRibbon* ribbon = TMainWindowRibbon::Of(form)->Ribbon();
  const int strip = ribbon->height() + 40;
  EXPECT_TRUE(form.grab(QRect(0, 0, form.width(), strip)).save(QString::fromStdString(out + "/main-window-ribbon-home-export.png")));
  // The Scan tab's file commands, the Files menu among them.
  TRibbonMarkupElement scanTab;
  ASSERT_TRUE(MainRibbonMarkup().TryGetItemByName("ScanTab", scanTab));
  ribbon->SelectTab(scanTab.ID);
  form.UpdateActions();
  Pump(800);
  EXPECT_TRUE(form.grab(QRect(0, 0, form.width(), strip)).save(QString::fromStdString(out + "/main-window-ribbon-scan.png")));
  ribbon->SelectTab(ribbon->VisibleTabs().front());
  form.Action("ShowBarChartAction")->trigger();
  Pump(2500);
  EXPECT_TRUE(form.grab(QRect(0, 0, form.width(), form.height() / 2))
                  .save(QString::fromStdString(out + "/main-window-ribbon-chart-tools.png")));
  form.close();
}

// The whole screen as the user sees it, window manager frames included: the window where it opens,
// the scan-target dialog and the wizard over it, and each chart card. KIV_SCREENSHOT_PREFIX names
// the pictures (docs/screenshot-screens.sh runs this once per screen size).
TEST_F(MainWindowScreenshot, OnTheWholeScreen) {
  const char* prefix = std::getenv("KIV_SCREENSHOT_PREFIX");
  if (!prefix) GTEST_SKIP() << "set KIV_SCREENSHOT_PREFIX";
  const std::string name = out + "/" + prefix;
  auto shoot = [&](const std::string& pWhat) {
    Pump(600);
    EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(name + "-" + pWhat + ".png")));
  };
  // Where the window opens by itself, at its own size.
  TMainForm form(std::vector<std::string>{std::getenv("KIV_SCREENSHOT_TREE")});
  form.show();
  for (int i = 0; i < 3000 && Scanning(form); ++i) Pump(100);
  ASSERT_FALSE(Scanning(form));
  Pump(2000);
  shoot("window");
  // The details list scrolled to its date columns, the bold rows' dates among them.
  if (auto* details = form.findChild<TVirtualStringTreeEx*>("DetailsList")) {
    details->horizontalScrollBar()->setValue(details->horizontalScrollBar()->maximum());
    shoot("details-dates");
    details->horizontalScrollBar()->setValue(0);
  }
  // The Scan tab with its grouping and start-up commands, then back to Home.
  if (TMainWindowRibbon* ribbon = TMainWindowRibbon::Of(form)) {
    const std::vector<int32_t> tabs = ribbon->Ribbon()->VisibleTabs();
    TRibbonMarkupElement scanTab;
    if (MainRibbonMarkup().TryGetItemByName("ScanTab", scanTab)) {
      ribbon->Ribbon()->SelectTab(scanTab.ID);
      form.UpdateActions();
      shoot("scan-tab");
    }
    if (!tabs.empty()) ribbon->Ribbon()->SelectTab(tabs.front());
  }
  {
    TScanTargetPopup popup(&form);
    popup.TitleLabel()->setText("Select a scan target");
    popup.show();
    Pump(1000);
    shoot("scan-target");
    popup.close();
  }
  {
    TWizardHelper helper(&form);
    helper.ShowWizard("");
    TWizardForm* wizard = TWizardHelper::WizardForm();
    ASSERT_TRUE(wizard);
    shoot("wizard");
    // The scenario of the top files on the step that chooses a folder.
    helper.ShowWizard("Show the top 100 largest files");
    QStackedWidget* cards = wizard->CardPanel();
    for (QToolButton* b : cards->currentWidget()->findChildren<QToolButton*>("ScenarioButton"))
      if (b->toolTip() == "A single directory on my hard drive") b->click();
    Pump(300);
    if (auto* show = cards->currentWidget()->findChild<QPushButton*>("ShowMeWhereButton")) show->click();
    shoot("wizard-step");
    wizard->close();
  }
  auto* pages = form.findChild<QTabWidget*>("PageControl");
  pages->setCurrentWidget(form.findChild<QWidget*>("ChartSheet"));
  auto* kinds = form.findChild<QTabBar*>("ChartKindBar");
  ASSERT_TRUE(kinds);
  const char* files[] = {"folders-pie", "folders-bar", "extensions-pie", "owners-pie"};
  for (int i = 0; i < kinds->count() && i < 4; ++i) {
    kinds->setCurrentIndex(i);
    Pump(2000);
    shoot(std::string("chart-") + files[i]);
  }
  for (const auto& [card, file] : {std::pair{"ExtensionsSheet", "extensions-map"}, std::pair{"UsersSheet", "owners-map"},
                                   std::pair{"HistorySheet", "history"}, std::pair{"FileAgeSheet", "file-ages"}}) {
    pages->setCurrentWidget(form.findChild<QWidget*>(card));
    Pump(1500);
    shoot(std::string("chart-") + file);
  }
  pages->setCurrentIndex(0);
  form.close();
}
