#include "Kiv.UI.PageControl.h"

#include <QApplication>
#include <QEnterEvent>
#include <QCheckBox>
#include <QLabel>
#include <QPushButton>
#include <QTabBar>

#include "FixedPPI.h"

#include <gtest/gtest.h>

using namespace kiv;

TEST(PageControl, ChangeFiresOnlyForAnotherPageAndNotWhileLoading) {
  TKivPageControl pages;
  auto* first = new QWidget;
  auto* second = new QWidget;
  pages.addTab(first, "General");
  pages.addTab(second, "Filters");
  int changes = 0;
  pages.OnChange = [&](TKivPageControl*) { ++changes; };
  pages.SetActivePage(first);
  EXPECT_EQ(changes, 0);
  pages.SetActivePage(second);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(pages.GetActivePage(), second);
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
  EXPECT_GE(pages.tabBar()->tabRect(1).width(), plain);
  QIcon icon(QPixmap(16, 16));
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
  group->AdjustHeight();
  EXPECT_EQ(group->height(), 5);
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
  EXPECT_EQ(group->GetShowInfoButtonMode(), TShowButtonMode::OnMouseOver);
  ASSERT_NE(group->HelpButton(), nullptr);
  EXPECT_FALSE(group->HelpButton()->isVisible());
  bool allow = false;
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
  group->SetShowInfoButtonMode(TShowButtonMode::Always);
  EXPECT_TRUE(group->HelpButton()->isVisible());
}

TEST(GroupBox, ChildControlsEnabledRecursively) {
  QWidget host;
  auto* group = new TKivGroupBox(&host);
  auto* inner = new QWidget(group);
  auto* box = new QCheckBox(inner);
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
  grip->SetResizeComponent(&window);
  EXPECT_EQ(grip->parentWidget(), &window);
  EXPECT_EQ(grip->geometry(), QRect(200 - 19 - 4, 100 - 19 - 4, 19, 19));
  auto* placed = new TResizerGrip(&window);
  placed->move(3, 3);
  placed->SetResizeComponent(&window);
  EXPECT_EQ(placed->pos(), QPoint(3, 3));
}
