// The window's panels the user shows and hides (status bar, overview, drive list): the closed
// ones stay closed in the next window, and a panel closed with its button comes back at its size.
#include "MainWindowTestSupport.h"

#include "Kiv.UI.ToggleControlAction.h"
#include "Vastmere.Options.h"
#include "Vastmere.UI.Main.h"

#include <QAction>
#include <QApplication>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::window_test;

TEST(MainWindowPanelToggles, ClosedPanelsStayClosedAndComeBackAtTheirSize) {
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  ASSERT_TRUE(options);
  const bool drives = options->GetShowDrivesPanel();
  options->SetShowDrivesPanel(false);
  int height = 0;
  {
    TMainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QWidget* bar = form.findChild<QWidget*>("StatusBar");
    QWidget* panel = form.findChild<QWidget*>("DriveListPanel");
    ASSERT_TRUE(bar && panel);
    EXPECT_TRUE(form.Action("ShowStatusBarAction")->isChecked());
    form.Action("ShowStatusBarAction")->trigger();
    EXPECT_FALSE(bar->isVisible());
    form.Action("ShowDrivesPanelAction")->trigger();
    ASSERT_TRUE(panel->isVisible());
    EXPECT_TRUE(options->GetShowDrivesPanel());
    auto* left = form.findChild<QSplitter*>("LeftPanel");
    left->setSizes({left->height() - 170, 170});
    QApplication::processEvents();
    height = panel->height();
    auto* close = panel->findChild<QToolButton*>("ShowDrivesPanelActionCloseButton");
    ASSERT_NE(close, nullptr);
    close->click();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(form.Action("ShowDrivesPanelAction")->isChecked());
    EXPECT_FALSE(options->GetShowDrivesPanel());
    form.close();
  }
  EXPECT_FALSE(options->ReadBool("TToggleControlAction.ShowStatusBarAction.Visible", true));
  TMainForm form;
  form.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
  QWidget* panel = form.findChild<QWidget*>("DriveListPanel");
  EXPECT_FALSE(form.findChild<QWidget*>("StatusBar")->isVisible());
  EXPECT_FALSE(form.Action("ShowStatusBarAction")->isChecked());
  EXPECT_FALSE(panel->isVisible());
  form.Action("ShowDrivesPanelAction")->trigger();
  QApplication::processEvents();
  EXPECT_TRUE(panel->isVisible());
  EXPECT_EQ(panel->height(), height);
  form.Action("ShowStatusBarAction")->trigger();
  EXPECT_TRUE(form.findChild<QWidget*>("StatusBar")->isVisible());
  form.close();
  options->SetShowDrivesPanel(drives);
}
