/*
 * Drives navigation entries, the area that stacks them and the card panel with synthetic Qt
 * events, then checks click counts, captions, geometry and painted pixels. An entry is tied to a
 * page or card through its FocusControl: a click makes that widget current in its tab widget or
 * card panel. The link also works backwards, since entries in a card panel's TabPanel are selected
 * to match the active card. Tests with exact pixel sizes hold a TFixedPPI from their first line,
 * so that scaled values come out as at 96 PPI.
 */
#include "ui/controls/Kiv.UI.NavigationPanel.h"
#include "ui/controls/Kiv.UI.PageControl.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTabWidget>
#include <QTest>

#include "ui/controls/tests/FixedPPI.h"
#include "testsupport/Kiv.Test.ModalDriver.h"

#include <gtest/gtest.h>

using namespace kiv;
using kiv::testing::TModalDriver;

namespace {

// Several passes, because handling one event may post another, such as a layout request after a
// show. It waits for no condition, so it suits only work that the event loop alone completes.
void Settle() {
  for (int i = 0; i < 5; ++i) QApplication::processEvents();
}

struct TCounts {
  int Clicks = 0, MouseDowns = 0;
  // The handlers keep this object's address and replace those set before, so the counter must stay
  // in place for as long as the panel can report clicks.
  void Attach(TNavigationPanel& pPanel) {
    pPanel.OnClick = [this](TNavigationPanel*) { ++Clicks; };
    pPanel.OnMouseDown = [this](TNavigationPanel*, Qt::MouseButton) { ++MouseDowns; };
  }
};

} // namespace

TEST(NavigationPanel, ADeactivatedEntryIgnoresTheUserAndLooksIt) {
  TFixedPPI ppi(96);
  TNavigationPanel panel;
  panel.SetCaption("&Details");
  panel.resize(120, 60);
  panel.show();
  TCounts counts;
  counts.Attach(panel);
  // Taken before any enter event, so this is the colour without hover.
  const QColor normal = panel.BackgroundColor();

  panel.SetActivated(false);
  EXPECT_EQ(panel.focusPolicy(), Qt::NoFocus);
  // Four routes to a click are tried: the mouse, a direct Click(), Return, and Alt+D from the "&"
  // in the caption. A deactivated entry must swallow them all, the programmatic one included.
  QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(60, 30));
  panel.Click();
  QTest::keyClick(&panel, Qt::Key_Return);
  QTest::keyClick(&panel, Qt::Key_D, Qt::AltModifier);
  // Sent by hand, so the test doesn't depend on the real pointer. The entry must remember the
  // hover while deactivated: no second enter event comes before activation is expected to change
  // the colour.
  QEnterEvent enter(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
  QApplication::sendEvent(&panel, &enter);
  EXPECT_EQ(counts.Clicks, 0);
  EXPECT_EQ(counts.MouseDowns, 0);
  EXPECT_EQ(panel.BackgroundColor(), normal);
  EXPECT_EQ(panel.CaptionLabel()->palette().color(QPalette::WindowText), ToQColor(clGrayText));

  panel.SetActivated(true);
  EXPECT_NE(panel.BackgroundColor(), normal); // hot now counts
  QTest::mouseClick(&panel, Qt::LeftButton, {}, QPoint(60, 30));
  EXPECT_EQ(counts.Clicks, 1);
  EXPECT_EQ(counts.MouseDowns, 1);
  QTest::keyClick(&panel, Qt::Key_Return);
  EXPECT_EQ(counts.Clicks, 2);
  // The accelerator's "&" is not shown; "&&" shows one "&".
  EXPECT_EQ(panel.CaptionLabel()->text(), "Details");
  EXPECT_EQ(panel.GetCaption(), "&Details");
  panel.SetCaption("Save && &close");
  EXPECT_EQ(panel.CaptionLabel()->text(), "Save & close");
  EXPECT_EQ(panel.GetCaption(), "Save && &close");
}

TEST(NavigationPanel, SpaceGivesOneClickAndTogglesTheBoxAndF2Renames) {
  TNavigationPanel panel;
  panel.SetCaption("Old");
  panel.show();
  TCounts counts;
  counts.Attach(panel);
  // The key both clicks the entry and toggles its box, and a click on the box reports a click too.
  // The toggle caused by the key must therefore not be counted again, or this would give 2.
  QTest::keyClick(&panel, Qt::Key_Space);
  EXPECT_EQ(counts.Clicks, 1);
  EXPECT_TRUE(panel.GetChecked());
  // A click on the box itself is one click action too.
  panel.Checkbox()->click();
  EXPECT_EQ(counts.Clicks, 2);

  int edited = 0;
  panel.OnEditCaption = [&](TNavigationPanel*) { ++edited; };
  QTest::keyClick(&panel, Qt::Key_F2);
  EXPECT_EQ(edited, 0); // not editable
  panel.Editable = true;
  std::string title;
  // Must exist before F2 is pressed, because the key press returns only after the rename dialog
  // has closed. The title is copied inside the callback for the same reason: the dialog can't be
  // asked afterwards.
  TModalDriver driver([&](QWidget* w) {
    title = w->windowTitle().toStdString();
    w->findChild<QLineEdit*>("Edit1")->setText("New");
    w->findChild<QPushButton*>("OkButton")->click();
  });
  QTest::keyClick(&panel, Qt::Key_F2);
  EXPECT_EQ(title, "Rename \"Old\"");
  EXPECT_EQ(panel.GetCaption(), "New");
  EXPECT_EQ(edited, 1);
}

TEST(NavigationPanel, AClickShowsItsPageOrCard) {
  QWidget window;
  auto* layout = new QHBoxLayout(&window);
  auto* plain = new QTabWidget;
  auto* own = new TKivPageControl;
  auto* cards = new TKivCardPanel;
  for (QTabWidget* tabs : {plain, static_cast<QTabWidget*>(own)}) {
    tabs->addTab(new QWidget, "One");
    tabs->addTab(new QWidget, "Two");
    layout->addWidget(tabs);
  }
  TKivCard* first = cards->CreateNewCard("First");
  TKivCard* second = cards->CreateNewCard("Second");
  layout->addWidget(cards);
  int changes = 0;
  own->OnChange = [&](TKivPageControl*) { ++changes; };
  window.show();

  // Declared after the window, so it is destroyed first and leaves the window's child list. The
  // other way round the window would delete an object that lives on the stack.
  TNavigationPanel entry(&window);
  entry.FocusControl = plain->widget(1);
  entry.Click();
  EXPECT_EQ(plain->currentIndex(), 1);
  entry.FocusControl = own->widget(1);
  entry.Click();
  EXPECT_EQ(own->currentIndex(), 1);
  EXPECT_EQ(changes, 1);
  // The first card created is active without being asked for, and clicks aimed at the two tab
  // widgets leave it so.
  EXPECT_EQ(cards->GetActiveCard(), first);
  entry.FocusControl = second;
  entry.Click();
  EXPECT_EQ(cards->GetActiveCard(), second);
  EXPECT_EQ(second->CardIndex(), 1);
}

TEST(NavigationPanel, AutomaticWidthBadgeAndSelection) {
  TFixedPPI ppi(96);
  TNavigationPanel panel;
  panel.SetAutoWidth(true);
  panel.SetShowCheckbox(false);
  panel.SetImageIndex(-1);
  panel.SetCaption("A");
  // A short caption still counts S(20), then S(6).
  EXPECT_EQ(panel.width(), 20 + 6);
  panel.SetShowCheckbox(true);
  EXPECT_EQ(panel.width(), 20 + 6 + panel.Checkbox()->width());

  EXPECT_TRUE(panel.BadgeRect().isNull());
  panel.SetAutoWidth(false);
  panel.resize(200, 60);
  panel.SetHighlightText("12");
  const QRect badge = panel.BadgeRect();
  const QSize text = panel.fontMetrics().size(Qt::TextSingleLine, "12");
  // The badge ends 3 pixels before the right edge whatever the text: with a text 14 wide it starts
  // at 200 - 14 - 18 = 168, is 29 wide and so stops at 197.
  EXPECT_EQ(badge, QRect(200 - text.width() - 18, 3, text.width() + 15, text.height() + 3));
  panel.Color = clWhite;
  QImage image = panel.grab().toImage();
  // Close to the left edge and halfway down, to hit the badge's fill and not its digits.
  const QColor inside = image.pixelColor(badge.left() + 3, badge.center().y());
  EXPECT_LT(inside.red(), 200); // the grey badge on a white tile

  // A selected button gives up its right margin and gets it back.
  panel.setContentsMargins(0, 0, 9, 0);
  panel.SetSelected(true);
  EXPECT_EQ(panel.contentsMargins().right(), 0);
  panel.SetSelected(false);
  EXPECT_EQ(panel.contentsMargins().right(), 9);
  panel.SetInProgress(true);
  ASSERT_NE(panel.ProgressBar(), nullptr);
  // QRect::bottom() is the last row inside the rectangle, so in a panel 60 high the bar ends on
  // row 58 and leaves row 59 free.
  EXPECT_EQ(panel.ProgressBar()->geometry().bottom(), panel.height() - 2);
  panel.SetInProgress(false);
  EXPECT_EQ(panel.ProgressBar(), nullptr);
}

TEST(NavigationArea, OrderScrollBarAndResizeStrip) {
  TFixedPPI ppi(96);
  TNavigationArea area;
  area.resize(120, 100);
  std::vector<TNavigationPanel*> entries;
  for (int i = 0; i < 3; ++i) {
    entries.push_back(new TNavigationPanel);
    entries.back()->setFixedHeight(30);
    area.AddControl(entries.back());
  }
  EXPECT_EQ(area.ControlCount(), 3);
  // An index past the end is clamped to the last place. The order 0, 1, 2 becomes 1, 2, 0, so
  // entry 1 is now in front.
  area.SetControlIndex(entries[0], 99);
  EXPECT_EQ(area.GetControlIndex(entries[0]), 2);
  EXPECT_EQ(area.Control(0), entries[1]);
  area.SetSpacing(5);
  EXPECT_EQ(area.GetSpacing(), 5);

  area.show();
  Settle();
  // Three entries just fit: 3 * 30 + 2 * 5 = 100, the height of the area. Four more make 7 * 30 +
  // 6 * 5 = 240, which brings the scroll bar and exactly one realignment.
  EXPECT_EQ(area.RealignCount(), 0);
  for (int i = 0; i < 4; ++i) {
    auto* more = new TNavigationPanel;
    more->setFixedHeight(30);
    area.AddControl(more);
  }
  Settle();
  ASSERT_TRUE(area.verticalScrollBar()->isVisible());
  EXPECT_EQ(area.RealignCount(), 1);
  // The scroll bar stands on the left; the entries do not run under the strip.
  EXPECT_LT(area.verticalScrollBar()->geometry().left(), area.width() / 2);
  EXPECT_EQ(area.ResizeStripRect(), QRect(112, 0, 8, 100));
  EXPECT_LE(area.viewport()->geometry().right(), 111);

  // x = 115 lies within the strip's columns 112 to 119.
  QWidget* strip = area.childAt(115, 50);
  ASSERT_NE(strip, nullptr);
  EXPECT_EQ(strip->cursor().shape(), Qt::SizeHorCursor);
  QTest::mousePress(strip, Qt::LeftButton, {}, QPoint(3, 50));
  // Built by hand so that it carries the held left button, as a real drag does. The pointer goes
  // from 3 to 43, so the width grows by 40, from 120 to 160.
  QMouseEvent move(QEvent::MouseMove, QPointF(43, 50), strip->mapToGlobal(QPointF(43, 50)), Qt::LeftButton,
                   Qt::LeftButton, {});
  QApplication::sendEvent(strip, &move);
  QTest::mouseRelease(strip, Qt::LeftButton, {}, QPoint(43, 50));
  EXPECT_EQ(area.width(), 160);
}

TEST(CardPanel, TabsFollowTheCardsAndJoinTheFrame) {
  TFixedPPI ppi(96);
  QWidget window;
  window.resize(300, 200);
  auto* strip = new QWidget(&window);
  strip->setGeometry(10, 0, 280, 30);
  auto* panel = new TKivCardPanel(&window);
  panel->setGeometry(10, 30, 280, 160);
  panel->Color = clWhite;
  panel->TabPanel = strip;
  TKivCard* one = panel->CreateNewCard("One");
  TKivCard* two = panel->CreateNewCard("Two");
  auto* tabOne = new TNavigationPanel(strip);
  tabOne->setGeometry(0, 0, 80, 30);
  tabOne->FocusControl = one;
  auto* tabTwo = new TNavigationPanel(strip);
  tabTwo->setGeometry(100, 0, 80, 30);
  tabTwo->FocusControl = two;
  std::vector<std::pair<TKivCard*, TKivCard*>> changes;
  panel->OnCardChange = [&](TKivCardPanel*, TKivCard* pPrevious, TKivCard* pNext) { changes.emplace_back(pPrevious, pNext); };
  window.show();
  Settle();

  tabTwo->Click();
  ASSERT_EQ(changes.size(), 1u);
  // Card one is reported as the previous card although nobody clicked its tab, because it was
  // active from its creation.
  EXPECT_EQ(changes[0], std::make_pair(one, two));
  EXPECT_TRUE(tabTwo->GetSelected());
  EXPECT_FALSE(tabOne->GetSelected());
  // Strip and panel both start at x = 10 in the window, so the tab's own x of 100 is also its x in
  // the panel.
  EXPECT_EQ(panel->SelectedTabSpan(), QRect(100, 0, 80, 1));

  // The top line of the frame is erased under the selected tab only (the card covers the inside).
  one->hide();
  two->hide();
  QImage image = panel->grab().toImage();
  // Column 140 is under the selected tab, which covers 100 to 179. Column 60 is under the
  // unselected one, where the frame line must remain.
  EXPECT_EQ(image.pixelColor(140, 0).rgb(), QColor(Qt::white).rgb());
  EXPECT_NE(image.pixelColor(60, 0).rgb(), QColor(Qt::white).rgb());

  // Card two is the last, so the next one wraps round to the first.
  panel->NextCard();
  EXPECT_EQ(panel->GetActiveCard(), one);
  EXPECT_TRUE(tabOne->GetSelected());
  // Deleting the active card activates the one that is left, and this is reported through
  // OnCardChange as well.
  panel->DeleteCard(one);
  EXPECT_EQ(panel->CardCount(), 1);
  EXPECT_EQ(panel->GetActiveCard(), two);
  EXPECT_EQ(changes.back().second, two);
}
