// The window's panels the user shows and hides (status bar, overview, drive list, the chart panels
// of the statistics cards): the closed ones stay closed in the next window, and a panel closed with
// its button comes back at its size.
#include "app/main/window/tests/MainWindowTestSupport.h"

#include "ui/ribbon/Kiv.UI.Ribbon.Markup.h"
#include "ui/ribbon/Kiv.UI.Ribbon.h"
#include "ui/controls/Kiv.UI.ToggleControlAction.h"
#include "app/main/window/Vastmere.Ribbon.Markup.h"
#include "app/main/window/Vastmere.UI.Main.Ribbon.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAction>
#include <QApplication>
#include <QSplitter>
#include <QTabWidget>
#include <QTest>
#include <QToolButton>

#include <gtest/gtest.h>

#include <tuple>

using namespace kiv;
using namespace kiv::window_test;

// Two windows run one after the other on the same shared options object. The first hides the
// status bar, then opens, resizes and closes the drive list; the second must start with both
// hidden and give the drive list back the height measured in the first.
TEST(MainWindowPanelToggles, ClosedPanelsStayClosedAndComeBackAtTheirSize) {
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  ASSERT_TRUE(options);
  // Kept so the last line can put the setting back, because the toggles below write to the shared
  // options.
  const bool drives = options->GetShowDrivesPanel();
  // With the panel off before the window is built, the first trigger of its action opens it
  // instead of closing it.
  options->SetShowDrivesPanel(false);
  // Declared outside the block because the first window is destroyed at its end, while the height
  // is still needed for the comparison in the second.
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
    // The two sizes add up to the full height of the splitter, for example 430 and 170 out of 600.
    // The handle needs room too, so QSplitter may adjust the shares; that is why the height is
    // measured afterwards and not taken to be 170.
    left->setSizes({left->height() - 170, 170});
    QApplication::processEvents();
    height = panel->height();
    auto* close = panel->findChild<QToolButton*>("ShowDrivesPanelActionCloseButton");
    ASSERT_NE(close, nullptr);
    // The click goes through the panel's own button, so the checks after it prove that the action
    // and the option follow a close that did not start from the action.
    close->click();
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(form.Action("ShowDrivesPanelAction")->isChecked());
    EXPECT_FALSE(options->GetShowDrivesPanel());
    form.close();
  }
  // The default is true, so only a stored false passes; a missing entry would fail here.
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

// The treemaps beside the lists of the Extensions and Users cards: a panel closed with its button
// stays closed in the next window and comes back at the height the user gave it.
TEST(MainWindowPanelToggles, ChartPanelsOfTheStatisticsCardsComeBackAtTheirSize) {
  // Action also builds two other names: "ChartForUsersAction" leads to the button
  // "ChartForUsersActionCloseButton" and the option
  // "TToggleControlAction.ChartForUsersAction.Visible".
  struct TCase {
    const char* Action;
    const char* Panel;
    const char* Splitter;
    const char* Card;
  };
  for (const TCase& c : {TCase{"ChartForExtensionsAction", "ExtensionsChartPanel", "ExtensionsSplitter", "ExtensionsSheet"},
                         TCase{"ChartForUsersAction", "UsersChartPanel", "UsersSplitter", "UsersSheet"}}) {
    SCOPED_TRACE(c.Action);
    int height = 0;
    {
      TMainForm form;
      form.show();
      ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
      // A widget on a tab page that is not current is never visible in Qt, so the card must come
      // to the front before the panel's visibility means anything.
      form.findChild<QTabWidget*>("PageControl")->setCurrentWidget(form.findChild<QWidget*>(c.Card));
      QApplication::processEvents();
      QWidget* panel = form.findChild<QWidget*>(c.Panel);
      ASSERT_TRUE(panel);
      QAction* toggle = form.Action(c.Action);
      ASSERT_TRUE(toggle);
      EXPECT_EQ(toggle->text().toStdString(), "Sho&w chart");
      // The starting state depends on what the options hold, and an unconditional trigger would
      // close a chart that is already open.
      if (!toggle->isChecked()) toggle->trigger();
      ASSERT_TRUE(panel->isVisible());
      auto* split = form.findChild<QSplitter*>(c.Splitter);
      ASSERT_TRUE(split);
      // The sum of sizes() leaves out the handle, so the new sizes fill exactly the same room: 400
      // and 200 give 600, then 410 and 190. This allows the exact check for 190 below. The panel
      // has to be visible first, since a hidden one counts as 0.
      const int room = split->sizes()[0] + split->sizes()[1];
      split->setSizes({room - 190, 190});
      QApplication::processEvents();
      height = panel->height();
      EXPECT_EQ(height, 190);
      // Action is a plain character pointer, so it is wrapped in std::string to compare the text
      // and not the addresses.
      EXPECT_TRUE(form.IsPresenterVisible(PresenterIDOfKey(std::string(c.Action) == "ChartForUsersAction" ? "UsersMap"
                                                                                                         : "ExtensionsMap")));
      auto* close = panel->findChild<QToolButton*>(QString(c.Action) + "CloseButton");
      ASSERT_NE(close, nullptr);
      EXPECT_TRUE(close->isVisible());
      close->click();
      EXPECT_FALSE(panel->isVisible());
      EXPECT_FALSE(toggle->isChecked());
      form.close();
    }
    Ref<TGlobalOptions> options = TGlobalOptions::Instance();
    EXPECT_FALSE(options->ReadBool(std::string("TToggleControlAction.") + c.Action + ".Visible", true));
    TMainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    // Without this switch the check that the panel is hidden would pass merely because another
    // page is in front.
    form.findChild<QTabWidget*>("PageControl")->setCurrentWidget(form.findChild<QWidget*>(c.Card));
    QWidget* panel = form.findChild<QWidget*>(c.Panel);
    EXPECT_FALSE(panel->isVisible());
    EXPECT_FALSE(form.Action(c.Action)->isChecked());
    form.Action(c.Action)->trigger();
    QApplication::processEvents();
    EXPECT_TRUE(panel->isVisible());
    EXPECT_EQ(panel->height(), height);
    form.close();
    // Left open, it is open at its size on the card in the next window.
    TMainForm next;
    // The second window is closed but not yet destroyed here, so the open state and the height
    // must have been stored by the time close() returned, not in its destructor.
    next.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&next));
    next.findChild<QTabWidget*>("PageControl")->setCurrentWidget(next.findChild<QWidget*>(c.Card));
    QApplication::processEvents();
    QWidget* again = next.findChild<QWidget*>(c.Panel);
    EXPECT_TRUE(again->isVisible());
    EXPECT_EQ(again->height(), height);
    next.close();
  }
}

// The view state of a treemap brings its card to the front with the chart panel open, and the
// map counts as shown; the "Show chart" button of the card's ribbon tab closes it again.
TEST(MainWindowPanelToggles, TheViewStateOfAMapShowsItsCardAndPanel) {
  for (const auto& [state, card, panelName] : {std::tuple{"ExtensionsMap", "ExtensionsSheet", "ExtensionsChartPanel"},
                                               std::tuple{"UsersMap", "UsersSheet", "UsersChartPanel"}}) {
    SCOPED_TRACE(state);
    TMainForm form;
    form.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&form));
    QWidget* panel = form.findChild<QWidget*>(panelName);
    ASSERT_TRUE(panel);
    auto* toggle = dynamic_cast<TToggleControlAction*>(form.Action(std::string(state) == "UsersMap" ? "ChartForUsersAction"
                                                                                                      : "ChartForExtensionsAction"));
    ASSERT_TRUE(toggle);
    // Sets a definite state, whereas trigger() would flip whatever the options had left.
    toggle->SetControlVisible(false);
    auto* pages = form.findChild<QTabWidget*>("PageControl");
    // With another card in front and the panel closed, activating the view state has to change
    // both before the map counts as shown.
    pages->setCurrentWidget(form.findChild<QWidget*>("DetailsSheet"));
    EXPECT_FALSE(form.IsPresenterVisible(PresenterIDOfKey(state)));
    form.ActivateViewState(PresenterIDOfKey(state));
    QApplication::processEvents();
    EXPECT_EQ(pages->currentWidget()->objectName().toStdString(), card);
    EXPECT_TRUE(panel->isVisible());
    EXPECT_TRUE(toggle->isChecked());
    EXPECT_TRUE(form.IsPresenterVisible(PresenterIDOfKey(state)));
    // The card's contextual ribbon tab holds the toggle: its button closes the panel.
    TKivRibbon* ribbon = TMainWindowRibbon::Of(form)->Ribbon();
    TRibbonMarkupElement command;
    // The action's object name must equal the item's name in the markup; the ID found there leads
    // to the button on the ribbon.
    ASSERT_TRUE(MainRibbonMarkup().TryGetItemByName(toggle->objectName().toStdString(), command));
    QApplication::processEvents();
    auto* button = qobject_cast<QToolButton*>(ribbon->CommandWidget(command.ID));
    ASSERT_TRUE(button);
    EXPECT_TRUE(button->isVisible());
    // Sharing the same action object is what makes a click on the ribbon button flip the toggle
    // and close the panel.
    EXPECT_EQ(button->defaultAction(), toggle);
    button->click();
    EXPECT_FALSE(panel->isVisible());
    // The test has not switched pages since the activation, so closing the panel alone must be
    // enough for the map to stop counting as shown.
    EXPECT_FALSE(form.IsPresenterVisible(PresenterIDOfKey(state)));
    form.close();
  }
}
