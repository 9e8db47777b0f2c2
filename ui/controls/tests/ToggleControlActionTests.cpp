#include "ui/controls/tests/FormsTestSupport.h"

#include "lib/settings/Kiv.GlobalOptions.h"
#include "ui/controls/Kiv.UI.ToggleControlAction.h"

#include <QScrollBar>
#include <QSplitter>
#include <QToolButton>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <memory>

using namespace kiv;
using namespace kiv::testing;

namespace {

class ToggleControlActionTest : public TFormTest {
protected:
  void SetUp() override {
    TFormTest::SetUp();
    OpenOptions();
  }
  void TearDown() override {
    fOptions = nullptr;
    TFormTest::TearDown();
  }
  // As a start of the program: the options file read anew.
  void OpenOptions() {
    fOptions = nullptr;
    fOptions = Make<TKivGlobalOptions>(nullptr, TGlobalOptionsConfig::Create(fRoot + "/config/Options.xml",
                                                                             TSaveBeforeDestroy::sbdNever, 0, false));
    fOptions->ReadOptions();
  }

  // A window with a tree-like pane and a chart pane side by side.
  struct TWindow {
    QWidget Form;
    QSplitter* Splitter;
    QWidget* List;
    QWidget* Chart;
    TWindow() {
      auto* layout = new QVBoxLayout(&Form);
      Splitter = new QSplitter(Qt::Horizontal, &Form);
      layout->addWidget(Splitter);
      List = new QWidget(Splitter);
      Chart = new QWidget(Splitter);
      Chart->setObjectName("ChartPanel");
      Form.resize(800, 400);
    }
  };

  Ref<TKivGlobalOptions> fOptions;
};

} // namespace

TEST_F(ToggleControlActionTest, ClosedPanelStaysClosedAndComesBackWithItsSizeAfterARestart) {
  {
    TWindow w;
    w.Form.show();
    Settle();
    auto* action = TToggleControlAction::Attach(w.Chart, "ChartForExtensionsAction", "Chart", "Show or hide the chart.",
                                                &w.Form, true, true);
    EXPECT_TRUE(action->isChecked());
    w.Splitter->setSizes({500, 280});
    Settle();
    const int width = w.Chart->width();
    int toggles = 0;
    action->OnAfterToggle = [&](TToggleControlAction&) { ++toggles; };
    // The close button in the panel's top-right corner hides it, its handle with it.
    ASSERT_NE(action->CloseButton(), nullptr);
    EXPECT_GT(action->CloseButton()->x(), w.Chart->width() / 2);
    action->CloseButton()->click();
    EXPECT_TRUE(w.Chart->isHidden());
    EXPECT_FALSE(action->isChecked());
    EXPECT_EQ(toggles, 1);
    EXPECT_EQ(fOptions->ReadBool("TToggleControlAction.ChartForExtensionsAction.Visible", true), false);
    // Hidden, the window is resized; shown again, the pane has its old width.
    w.Form.resize(1000, 400);
    Settle();
    action->trigger();
    Settle();
    EXPECT_FALSE(w.Chart->isHidden());
    EXPECT_EQ(toggles, 2);
    EXPECT_EQ(w.Chart->width(), width);
    // Checking what is so already changes nothing.
    action->setChecked(true);
    EXPECT_EQ(toggles, 2);
    action->setChecked(false);
    EXPECT_EQ(toggles, 3);
    w.Form.close();
    fOptions->WriteOptions();
  }
  OpenOptions();
  TWindow w;
  w.Form.show();
  Settle();
  auto* action = TToggleControlAction::Attach(w.Chart, "ChartForExtensionsAction", "Chart", "", &w.Form);
  EXPECT_TRUE(w.Chart->isHidden()) << "closed at the end of the last run";
  EXPECT_FALSE(action->isChecked());
  const int stored = fOptions->ReadInteger("TToggleControlAction.ChartForExtensionsAction.Width", 0);
  EXPECT_GT(stored, 200);
  action->trigger();
  Settle();
  EXPECT_EQ(w.Chart->width(), stored);
}

// As a window sets up its panels: attached before the window is on screen. A pane never shown
// keeps no size; a stored one is the pane's size once its splitter is on screen.
TEST_F(ToggleControlActionTest, APaneAttachedBeforeItsWindowShowsGetsItsStoredSize) {
  {
    TWindow w;
    auto* action = TToggleControlAction::Attach(w.Chart, "ChartForUsersAction", "Chart", "", &w.Form, true, true);
    action->StoreProperties();
    EXPECT_EQ(fOptions->ReadInteger("TToggleControlAction.ChartForUsersAction.Width", -1), -1);
    fOptions->WriteInteger("TToggleControlAction.ChartForUsersAction.Width", 240);
    fOptions->WriteOptions();
  }
  OpenOptions();
  TWindow w;
  TToggleControlAction::Attach(w.Chart, "ChartForUsersAction", "Chart", "", &w.Form, true, true);
  w.Form.show();
  Settle();
  EXPECT_FALSE(w.Chart->isHidden());
  EXPECT_EQ(w.Chart->width(), 240);
}

TEST_F(ToggleControlActionTest, BoundsAreKeptAt96DpiAndAFreePanelGetsItsGeometryBack) {
  QWidget form;
  form.resize(600, 400);
  auto* panel = new QWidget(&form);
  panel->setGeometry(40, 30, 200, 100);
  form.show();
  Settle();
  SetPPI(192);
  auto* action = TToggleControlAction::Attach(panel, "PanelAction", "Panel", "", &form);
  EXPECT_EQ(action->ControlWidth(), 100);
  EXPECT_EQ(action->ControlLeft(), 20);
  action->trigger();
  panel->setGeometry(0, 0, 10, 10);
  SetPPI(96);
  action->trigger();
  EXPECT_EQ(panel->geometry(), QRect(20, 15, 100, 50)) << "the 96-dpi bounds at the new dpi";
  // Shown by other code, the check mark follows.
  panel->hide();
  EXPECT_FALSE(action->isChecked());
  panel->show();
  EXPECT_TRUE(action->isChecked());
}

TEST_F(ToggleControlActionTest, CloseButtonStaysLeftOfAVerticalScrollBar) {
  QWidget form;
  form.resize(400, 300);
  auto* panel = new QWidget(&form);
  panel->setGeometry(0, 0, 300, 200);
  auto* bar = new QScrollBar(Qt::Vertical, panel);
  bar->setGeometry(300 - 16, 0, 16, 200);
  form.show();
  Settle();
  auto* action = TToggleControlAction::Attach(panel, "ScrolledAction", "Panel", "", &form, true, true);
  QToolButton* close = action->CloseButton();
  ASSERT_NE(close, nullptr);
  EXPECT_LE(close->geometry().right(), bar->x() - 1);
  EXPECT_GT(close->x(), 200);
}
