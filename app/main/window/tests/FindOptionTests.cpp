// The window's "Find option" box: F6 and Ctrl+Q open it over the ribbon's right end, typing
// narrows the window's commands, Enter runs the chosen one; hidden commands are not offered.
#include "app/main/window/tests/MainWindowTestSupport.h"

#include "testsupport/Kiv.Test.Pictures.h"
#include "charts/Kiv.Treemap.Types.h"
#include "ui/controls/Kiv.UI.ActionSearchBox.h"
#include "ui/ribbon/Kiv.UI.Ribbon.h"
#include "charts/treemap/Kiv.UI.Treemap.Chart.h"
#include "app/main/window/Vastmere.UI.Main.ActionSearch.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAction>
#include <QApplication>
#include <QScreen>
#include <QLineEdit>
#include <QTabWidget>
#include <QTabBar>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>

using namespace kiv;
using namespace kiv::window_test;

namespace {

TKivActionSearcherResultsForm* OpenWithKey(TMainForm& pForm, const QKeySequence& pKey) {
  auto* box = pForm.findChild<TActionSearchBox*>("ActionSearchBox");
  if (!box) return nullptr;
  QTest::keySequence(&pForm, pKey);
  return PumpUntil([&] { return box->PopupForm()->isVisible(); }, std::chrono::seconds(5)) ? box->PopupForm() : nullptr;
}

std::string CategoryOf(TMainForm& pForm, const char* pName) {
  for (auto& [action, category] : MainWindowSearchEntries(pForm))
    if (action == pForm.Action(pName)) return category;
  return "(none)";
}

} // namespace

TEST(MainWindowFindOption, CtrlQAndTreemapColoChangeTheColourScheme) {
  TMainForm form;
  form.show();
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  auto* box = form.findChild<TActionSearchBox*>("ActionSearchBox");
  ASSERT_NE(box, nullptr);
  // At the right end of the tab row, right of the tabs.
  EXPECT_EQ(box->parentWidget()->objectName(), "RibbonTopRow");
  auto* ribbon = form.findChild<TKivRibbon*>("Ribbon");
  EXPECT_GT(box->mapTo(ribbon, QPoint(0, 0)).x(), ribbon->TabBar()->geometry().right());

  // The colour schemes are offered while the treemap is shown.
  form.findChild<QTabWidget*>("PageControl")->setCurrentWidget(form.findChild<QWidget*>("TreemapSheet"));
  TKivActionSearcherResultsForm* popup = OpenWithKey(form, QKeySequence("Ctrl+Q"));
  ASSERT_NE(popup, nullptr);
  EXPECT_GT(popup->RowTexts().size(), 200u) << "every command of the window is listed at first";
  QTest::keyClicks(popup->SearchInputEdit(), "treemap colo");
  std::vector<std::string> rows = popup->RowTexts();
  const std::string gray = TTreemapColorSchemeHelper::GetCaption(TTreemapColorScheme::GrayTones);
  ASSERT_NE(std::find(rows.begin(), rows.end(), gray), rows.end()) << ::testing::PrintToString(rows);
  while (popup->SelectedItem() && popup->SelectedItem()->GetCaption() != gray)
    QTest::keyClick(popup->SearchInputEdit(), Qt::Key_Down);
  ASSERT_TRUE(popup->SelectedItem());
  QTest::keyClick(popup->SearchInputEdit(), Qt::Key_Return);
  EXPECT_FALSE(popup->isVisible());
  auto* treemap = form.findChild<TCustomTreemapChart*>("Treemap");
  ASSERT_NE(treemap, nullptr);
  EXPECT_TRUE(treemap->IsSchemeActive(TTreemapColorScheme::GrayTones));
  form.close();
}

TEST(MainWindowFindOption, RibbonCommandsComeUnderTheirTabAndHiddenOnesAreNotOffered) {
  TMainForm form;
  form.show();
  QApplication::setActiveWindow(&form);
  ASSERT_TRUE(QTest::qWaitForWindowActive(&form));
  EXPECT_EQ(CategoryOf(form, "ShowStatusBarAction"), "View > Show or hide");
  EXPECT_EQ(CategoryOf(form, "PrintSetupAction").rfind("File > ", 0), 0u) << CategoryOf(form, "PrintSetupAction");
  EXPECT_GE(MainWindowSearchEntries(form).size(), 250u);

  TKivActionSearcherResultsForm* popup = OpenWithKey(form, QKeySequence(Qt::Key_F6));
  ASSERT_NE(popup, nullptr);
  QTest::keyClicks(popup->SearchInputEdit(), "status bar");
  std::vector<std::string> rows = popup->RowTexts();
  EXPECT_NE(std::find(rows.begin(), rows.end(), "Status bar"), rows.end()) << ::testing::PrintToString(rows);
  QTest::keyClick(popup->SearchInputEdit(), Qt::Key_Escape);
  EXPECT_FALSE(popup->isVisible());

  // A command the window hides is left out (the status bar's here by hand), and so are the
  // entries of a hidden command's menu (the treemap's colour schemes while the details show).
  form.Action("ShowStatusBarAction")->setVisible(false);
  form.findChild<QTabWidget*>("PageControl")->setCurrentWidget(form.findChild<QWidget*>("DetailsSheet"));
  popup = OpenWithKey(form, QKeySequence(Qt::Key_F6));
  ASSERT_NE(popup, nullptr);
  QTest::keyClicks(popup->SearchInputEdit(), "status bar");
  rows = popup->RowTexts();
  EXPECT_EQ(std::find(rows.begin(), rows.end(), "Status bar"), rows.end()) << ::testing::PrintToString(rows);
  popup->SearchInputEdit()->setText("treemap colo");
  rows = popup->RowTexts();
  EXPECT_EQ(std::find(rows.begin(), rows.end(), TTreemapColorSchemeHelper::GetCaption(TTreemapColorScheme::GrayTones)),
            rows.end());
  form.close();
}

// The picture for people: run by docs/screenshot-actions.sh under Xvfb, skipped elsewhere. The
// popup is a window of its own, so the screen is taken.
TEST(MainWindowFindOption, Screenshot) {
  if (const char* why = test::WhyNoPictures(); *why) GTEST_SKIP() << why;
  TMainForm form;
  form.resize(1280, 720);
  form.move(0, 0);
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  form.findChild<QTabWidget*>("PageControl")->setCurrentWidget(form.findChild<QWidget*>("TreemapSheet"));
  form.activateWindow();
  test::Settle(300);
  TKivActionSearcherResultsForm* popup = OpenWithKey(form, QKeySequence("Ctrl+Q"));
  ASSERT_NE(popup, nullptr);
  QTest::keyClicks(popup->SearchInputEdit(), "treemap colo");
  test::Settle(500);
  QGuiApplication::primaryScreen()->grabWindow(0).save(QString(std::getenv("KIV_SCREENSHOT_DIR")) + "/find-option.png");
  QTest::keyClick(popup->SearchInputEdit(), Qt::Key_Escape);
  form.close();
}
