/*
 * Checks the page control, the group box and the resizer grip through their public calls,
 * synthetic enter events and grabbed images. The page control tests cover when OnChange fires and
 * how tabs are drawn on each side; the group box tests cover height, help button, focus and the
 * enabling of children. Each test builds its own widgets, and those that depend on painting or
 * focus show them first.
 */
#include "ui/controls/Kiv.UI.PageControl.h"

#include <QApplication>
#include <QEnterEvent>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabBar>

#include "ui/controls/tests/FixedPPI.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace kiv;

TEST(PageControl, ChangeFiresOnlyForAnotherPageAndNotWhileLoading) {
  TKivPageControl pages;
  auto* first = new QWidget;
  auto* second = new QWidget;
  pages.addTab(first, "General");
  pages.addTab(second, "Filters");
  int changes = 0;
  pages.OnChange = [&](TKivPageControl*) { ++changes; };
  // The first page added to a QTabWidget becomes current by itself, so this asks for the page
  // already shown.
  pages.SetActivePage(first);
  EXPECT_EQ(changes, 0);
  pages.SetActivePage(second);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(pages.GetActivePage(), second);
  // Loading silences the notice but not the switch: the page still changes to index 0.
  pages.Loading = true;
  pages.SetActivePageIndex(0);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(pages.GetActivePage(), first);
}

TEST(PageControl, HighlightedTabIsBoldAndImageZeroIsNone) {
  TKivPageControl pages;
  pages.addTab(new QWidget, "General");
  pages.addTab(new QWidget, "Filters");
  pages.resize(300, 200);
  pages.show();
  int plain = pages.tabBar()->tabRect(1).width();
  pages.SetHighlighted(1, true);
  EXPECT_TRUE(pages.IsHighlighted(1));
  EXPECT_FALSE(pages.IsHighlighted(0));
  // Not strictly greater, since a bold font may be no wider than the plain one.
  EXPECT_GE(pages.tabBar()->tabRect(1).width(), plain);
  QIcon icon(QPixmap(16, 16));
  // Index 0 means no image even though a usable icon is passed along; index 3 with the same icon
  // shows it.
  pages.SetPageImageIndex(0, 0, icon);
  EXPECT_TRUE(pages.tabIcon(0).isNull());
  pages.SetPageImageIndex(0, 3, icon);
  EXPECT_FALSE(pages.tabIcon(0).isNull());
}

TEST(GroupBox, HeightFollowsTheVisibleChildren) {
  QWidget host;
  auto* group = new TKivGroupBox(&host);
  group->PaddingBottom = 4;
  auto* a = new QLabel("a", group);
  a->setGeometry(5, 20, 50, 20);
  auto* b = new QLabel("b", group);
  b->setGeometry(5, 50, 50, 30);
  // The host is never shown, so isVisible() would be false for both labels. What counts is whether
  // a child was itself hidden. The lowest edge decides: 50 + 30 = 80 for b, 20 + 20 = 40 once b is
  // hidden, and 1 when no child is left, each plus the padding of 4.
  group->AdjustHeight();
  EXPECT_EQ(group->height(), 80 + 4);
  b->hide();
  group->AdjustHeight();
  EXPECT_EQ(group->height(), 40 + 4);
  a->hide();
  group->AdjustHeight();
  EXPECT_EQ(group->height(), 1 + 4);
  // Switched off the height stays as it is.
  group->SetAutoSize(false);
  a->show();
  // With automatic sizing on, the label shown again would give 44.
  group->AdjustHeight();
  EXPECT_EQ(group->height(), 5);
}

TEST(PageControl, TabFacesFollowTheSideOfTheTabs) {
  TKivPageControl pages;
  pages.addTab(new QWidget, "General");
  pages.addTab(new QWidget, "Filters");
  pages.resize(300, 200);
  pages.show();
  QApplication::processEvents();
  QPixmap active = pages.GetTabAsBitmap(80, 24, true), inactive = pages.GetTabAsBitmap(80, 24, false);
  EXPECT_EQ(active.size(), QSize(80, 24));
  EXPECT_NE(active.toImage(), inactive.toImage()) << "the selected face differs";
  const QColor background = pages.palette().color(QPalette::Window);
  // Grabs the bar anew on each call, so it sees the current tab position. The mask drops the alpha
  // byte, which lets the result be compared with plain RGB values.
  auto edgePixel = [&](int pTab) {
    QTabBar* bar = pages.tabBar();
    QImage image = bar->grab().toImage();
    QRect r = bar->tabRect(pTab);
    // Beside the caption, inside the face.
    return image.pixelColor(r.left() + 3, r.center().y()).rgb() & 0xFFFFFF;
  };
  struct TCase {
    QTabWidget::TabPosition Position;
    bool ActiveWhite;
    bool InactiveBare;
  };
  // False for ActiveWhite demands a face that is not white, as the two booleans are compared. A
  // bare inactive tab shows the window's background.
  for (TCase c : {TCase{QTabWidget::South, true, true}, TCase{QTabWidget::East, false, true}}) {
    pages.setTabPosition(c.Position);
    QApplication::processEvents();
    SCOPED_TRACE(static_cast<int>(c.Position));
    EXPECT_EQ(edgePixel(0) == 0xFFFFFFu, c.ActiveWhite);
    if (c.InactiveBare) {
      EXPECT_EQ(edgePixel(1), background.rgb() & 0xFFFFFF);
    }
  }
  // On the left the faces are the style's, turned: the active one is the selected face's colour.
  pages.setTabPosition(QTabWidget::West);
  QApplication::processEvents();
  QTabBar* bar = pages.tabBar();
  QRect r = bar->tabRect(0);
  EXPECT_GT(r.height(), r.width());
  QImage image = bar->grab().toImage();
  // Saves a picture only when the variable is set; the checks don't depend on it.
  if (const char* shot = std::getenv("KIV_SCREENSHOT_DIR")) pages.grab().save(QString(shot) + "/page-control-left-tabs.png");
  // The face is made lying down, with the tab's height as its length, and then turned so that its
  // right end points up. Hence 4 pixels below the top of the tab matches 4 pixels from the right
  // end of the face.
  QImage face = pages.GetTabAsBitmap(r.height() - 2, r.width(), true).toImage();
  EXPECT_EQ(image.pixelColor(r.center().x(), r.top() + 4).rgb(), face.pixelColor(face.width() - 4, face.height() / 2).rgb());
}

TEST(GroupBox, HelpButtonModesAndVeto) {
  TFixedPPI ppi(96);
  QWidget host;
  host.resize(300, 200);
  auto* group = new TKivGroupBox(&host);
  group->setTitle("Exclusions");
  group->setGeometry(0, 0, 300, 100);
  host.show();
  group->SetShowHelpButton(true);
  // The default mode creates the button at once but keeps it hidden until the mouse enters.
  EXPECT_EQ(group->GetShowInfoButtonMode(), TShowButtonMode::OnMouseOver);
  ASSERT_NE(group->HelpButton(), nullptr);
  EXPECT_FALSE(group->HelpButton()->isVisible());
  bool allow = false;
  // Captures the flag by reference, and the question is asked on every enter event: the second one
  // shows the button without a leave event in between.
  group->OnCanShowHelpButton = [&](TKivGroupBox*) { return allow; };
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(group, &enter);
  EXPECT_FALSE(group->HelpButton()->isVisible());
  allow = true;
  QApplication::sendEvent(group, &enter);
  EXPECT_TRUE(group->HelpButton()->isVisible());
  EXPECT_EQ(group->HelpButton()->x(), group->HeaderSize().width() + 6);
  int clicks = 0;
  group->OnInfoButtonClick = [&](TKivGroupBox*) { ++clicks; };
  group->HelpButton()->click();
  EXPECT_EQ(clicks, 1);
  group->SetShowHelpButton(false);
  EXPECT_EQ(group->HelpButton(), nullptr);
  // The mode alone brings the button back, although it was removed just before and no mouse event
  // follows.
  group->SetShowInfoButtonMode(TShowButtonMode::Always);
  EXPECT_TRUE(group->HelpButton()->isVisible());
}

TEST(GroupBox, TakingTheFocusHandsItToTheTopChildOrBackFromInside) {
  QWidget host;
  host.resize(300, 200);
  auto* before = new QLineEdit(&host);
  before->setGeometry(0, 0, 100, 20);
  auto* group = new TKivGroupBox(&host);
  group->setGeometry(0, 30, 300, 120);
  group->setFocusPolicy(Qt::TabFocus);
  // Created first but placed lower, so position and not creation order has to decide. The hidden
  // edit sits highest of all and must be passed over.
  auto* lower = new QCheckBox("lower", group);
  lower->move(10, 60);
  auto* upper = new QLineEdit(group);
  upper->move(10, 20);
  auto* hidden = new QLineEdit(group);
  hidden->move(10, 5);
  hidden->hide();
  host.show();
  // Keyboard focus takes effect only in the active window; without this hasFocus() could stay
  // false.
  QApplication::setActiveWindow(&host);
  before->setFocus();
  QApplication::processEvents();
  ASSERT_TRUE(before->hasFocus());
  group->SetFocus();
  EXPECT_TRUE(upper->hasFocus()) << "the topmost child that is shown";
  group->SetFocus();
  EXPECT_TRUE(before->hasFocus()) << "from inside the focus goes back before the group box";
  // Without a tab stop the group box keeps the focus itself.
  group->setFocusPolicy(Qt::ClickFocus);
  group->SetFocus();
  EXPECT_TRUE(group->hasFocus());
  // No handler: the help of the form is asked for, and no help file is no crash.
  group->SetShowInfoButtonMode(TShowButtonMode::Always);
  group->HelpButton()->click();
}

TEST(GroupBox, ChildControlsEnabledRecursively) {
  QWidget host;
  auto* group = new TKivGroupBox(&host);
  auto* inner = new QWidget(group);
  auto* box = new QCheckBox(inner);
  // The box is a grandchild, so the call has to reach below the direct children while the group
  // box itself stays enabled.
  group->SetChildControlsEnabled(false);
  EXPECT_TRUE(group->isEnabled());
  EXPECT_FALSE(box->isEnabled());
  group->SetChildControlsEnabled(true);
  EXPECT_TRUE(box->isEnabled());
}

TEST(ResizerGrip, PlacedInTheCornerOnlyWithoutAParent) {
  QWidget window;
  window.resize(200, 100);
  TResizerGrip* grip = new TResizerGrip;
  // A grip without a parent is adopted by the window, which then owns it, and is put 4 pixels from
  // the corner: 200 - 19 - 4 = 177 and 100 - 19 - 4 = 77. One that already has a parent keeps its
  // place.
  grip->SetResizeComponent(&window);
  EXPECT_EQ(grip->parentWidget(), &window);
  EXPECT_EQ(grip->geometry(), QRect(200 - 19 - 4, 100 - 19 - 4, 19, 19));
  auto* placed = new TResizerGrip(&window);
  placed->move(3, 3);
  placed->SetResizeComponent(&window);
  EXPECT_EQ(placed->pos(), QPoint(3, 3));
}
