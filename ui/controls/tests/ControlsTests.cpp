/*
 * Checks the widget helpers, the wait cursor and the balloon tips against real Qt widgets built
 * inside each test. Scaling tests install a pixels-per-inch provider for a short scope, while the
 * others set up small parent and child trees and compare geometry, focus or text after one helper
 * call. The screen cursor, the current balloon tip and the provider are state shared by the whole
 * process, so the tests that change them bring them back to their starting state before they end.
 * Cursor changes asked for on a worker thread take effect only when the main thread runs its
 * queue.
 */
#include "ui/controls/Kiv.UI.Controls.h"

#include "lib/core/Kiv.MainThread.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QTabWidget>
#include <QTextEdit>
#include <QVBoxLayout>

#include <gtest/gtest.h>

#include <thread>

using namespace kiv;

namespace {

// Sets the pixels per inch every widget reports for one test.
class TPPIScope {
public:
  explicit TPPIScope(int pPPI) {
    // The lambda holds its own copy of the number, so the provider does not depend on this
    // object's memory.
    TControlHelper::SetPPIProvider([pPPI](const QWidget*) { return pPPI; });
  }
  // Clears the provider instead of bringing back an earlier one, so two of these scopes must not
  // be nested.
  ~TPPIScope() { TControlHelper::SetPPIProvider(nullptr); }
};

} // namespace

// The factor is PPI / 96 and exact halves go to the even neighbour: at 144, 3 becomes 4.5 and then
// 4, while 5 becomes 7.5 and then 8. At 120, 22 gives 27.5 and then 28, but 2 gives 2.5 and then
// 2.
TEST(ControlHelpers, ScaleByPPIRoundsHalvesToEven) {
  struct TCase {
    int PPI, Value, Scaled;
  } cases[] = {{96, 1, 1},    {96, 13, 13},  {96, -16, -16}, {144, 1, 2},  {144, 3, 4}, {144, 5, 8},
               {144, 9, 14},  {144, 13, 20}, {120, 22, 28},  {120, 2, 2},  {192, 7, 14}};
  QWidget widget;
  for (const auto& c : cases) {
    // Lives for one pass of the loop, so each case has cleared its provider before the next one
    // sets its own.
    TPPIScope ppi(c.PPI);
    EXPECT_EQ(ScaleByPPI(&widget, c.Value), c.Scaled) << c.Value << " at " << c.PPI;
  }
}

// The inverse factor is 96 / PPI, so 30 at 144 gives 20. The PPI is passed in, which is why no
// provider is needed here.
TEST(ControlHelpers, UnscaleValueRoundsBackTo96Dpi) {
  EXPECT_EQ(TControlHelper::UnscaleValueAt(144, 30), 20);
  EXPECT_EQ(TControlHelper::UnscaleValueAt(96, 31), 31);
  EXPECT_EQ(TControlHelper::UnscaleValueAt(144, 3), 2); // 2.0
  EXPECT_EQ(TControlHelper::UnscaleValueAt(192, 5), 2); // 2.5 to even
  // Without a provider a widget reports Qt's logical dots per inch; no widget counts as 96.
  QWidget widget;
  EXPECT_EQ(TControlHelper::GetCurrentPPI(&widget), widget.logicalDpiX());
  EXPECT_EQ(TControlHelper::GetCurrentPPI(nullptr), 96);
}

TEST(ControlHelpers, GetTextReadsTheWidgetsTextOrItsTitle) {
  QLabel label("caption");
  QWidget window;
  window.setWindowTitle("title");
  EXPECT_EQ(TControlHelper::GetText(&label), "caption");
  EXPECT_EQ(TControlHelper::GetText(&window), "title");
}

TEST(ControlHelpers, SearchesWalkDepthFirstAndStopAtMatches) {
  QWidget root;
  auto* first = new QFrame(&root);
  auto* nested = new QFrame(first);
  auto* deep = new QPushButton(nested);
  auto* second = new QFrame(&root);
  // A QLabel is itself a QFrame, so its absence from the expected list also shows that the search
  // does not go below the matching second frame.
  auto* label = new QLabel(second);
  // The nested frame is a descendant of a match and is not listed.
  EXPECT_EQ(FindChildControls<QFrame>(&root), (std::vector<QFrame*>{first, second}));
  EXPECT_EQ(FindChildControl<QPushButton>(&root), deep);
  EXPECT_EQ(FindChildControl<QLineEdit>(&root), nullptr);
  EXPECT_TRUE(ContainsControl(&root, deep));
  EXPECT_TRUE(ContainsControl(&root, label));
  EXPECT_FALSE(ContainsControl(second, deep));
  EXPECT_TRUE(HasParentOfClass<QFrame>(deep));
  // The frame has only a plain QWidget above it; the control asked about does not count as its own
  // parent.
  EXPECT_FALSE(HasParentOfClass<QFrame>(first));
}

TEST(ControlHelpers, LowestChildAndChildrenBottom) {
  QWidget empty;
  EXPECT_EQ(GetLowestChild(&empty), nullptr);
  // With no children the bottom is 1, not 0.
  EXPECT_EQ(GetChildrenBottom(&empty), 1);

  QWidget panel;
  auto* a = new QWidget(&panel);
  a->setGeometry(0, 0, 10, 30);
  auto* b = new QWidget(&panel);
  b->setGeometry(0, 10, 10, 20); // the same bottom: the earlier child keeps its place
  auto* hidden = new QWidget(&panel);
  hidden->setGeometry(0, 50, 10, 50);
  // The panel is never shown, so isVisible() would be false for all three children. hide() marks
  // this one as explicitly hidden, and its bottom of 100 must then not win over 30.
  hidden->hide();
  EXPECT_EQ(GetLowestChild(&panel), a);
  EXPECT_EQ(GetChildrenBottom(&panel), 30);
  (void)b;
}

// The edits are created as right, below, left, which is the order Qt would give the focus chain by
// itself. Sorting by top and then left gives (0,10), (100,10), (0,50).
TEST(ControlHelpers, ArrangeTabOrderFollowsTopThenLeft) {
  QWidget form;
  auto* right = new QLineEdit(&form);
  right->setGeometry(100, 10, 50, 20);
  auto* below = new QLineEdit(&form);
  below->setGeometry(0, 50, 50, 20);
  auto* left = new QLineEdit(&form);
  left->setGeometry(0, 10, 50, 20);
  ArrangeTabOrder(&form);
  EXPECT_EQ(left->nextInFocusChain(), right);
  EXPECT_EQ(right->nextInFocusChain(), below);
  // The focus chain is a ring, so after the last child it comes back to the form.
  EXPECT_EQ(below->nextInFocusChain(), &form);
}

TEST(ControlHelpers, ShowAndSelectTabSheetMakesTheNearestPageCurrent) {
  QTabWidget tabs;
  auto* one = new QWidget;
  auto* two = new QWidget;
  tabs.addTab(one, "one");
  tabs.addTab(two, "two");
  auto* edit = new QLineEdit(two);
  int changes = 0;
  // Connected after both pages are in, because adding the first page to an empty tab widget
  // already changes the current index and would be counted.
  QObject::connect(&tabs, &QTabWidget::currentChanged, [&](int) { ++changes; });
  // The edit is not a page itself; the helper has to climb from it to the page that holds it.
  ShowAndSelectTabSheet(edit);
  EXPECT_EQ(tabs.currentWidget(), two);
  EXPECT_EQ(changes, 1);
}

TEST(ControlHelpers, DragKeyStateToShiftState) {
  // 0x0D has three bits set, and exactly the shift, control and left flags are expected among the
  // four checked.
  TShiftState state = DragKeyStateToShiftState(0x0D);
  EXPECT_TRUE(state.Contains(TShiftStateFlag::ssShift));
  EXPECT_TRUE(state.Contains(TShiftStateFlag::ssCtrl));
  EXPECT_TRUE(state.Contains(TShiftStateFlag::ssLeft));
  EXPECT_FALSE(state.Contains(TShiftStateFlag::ssRight));
  TShiftState all = DragKeyStateToShiftState(0x3F);
  for (auto flag : {TShiftStateFlag::ssLeft, TShiftStateFlag::ssRight, TShiftStateFlag::ssShift, TShiftStateFlag::ssCtrl,
                    TShiftStateFlag::ssMiddle, TShiftStateFlag::ssAlt})
    EXPECT_TRUE(all.Contains(flag));
}

TEST(ControlHelpers, SetCheckedWithoutClickFiresNoSignal) {
  QCheckBox box;
  int clicks = 0;
  // Listens to toggled and not to clicked, since setChecked() emits toggled and would raise the
  // count if the helper let it through.
  QObject::connect(&box, &QCheckBox::toggled, [&](bool) { ++clicks; });
  SetCheckedWithoutClick(&box, true);
  EXPECT_TRUE(box.isChecked());
  EXPECT_EQ(clicks, 0);
  box.setChecked(false);
  EXPECT_EQ(clicks, 1); // signals work again afterwards
}

TEST(ControlHelpers, RichTextMarkupIsShownAsPlainText) {
  // The space that ends a control word belongs to it and is dropped. After \b0 there are two
  // spaces, so the second one survives as the gap between the words.
  EXPECT_EQ(StripRichTextMarkup(R"({\rtf1 \b Привет\b0  мир})"), "Привет мир");
  QTextEdit edit;
  SetRichEditText(&edit, R"({\rtf1 plain})");
  EXPECT_EQ(edit.toPlainText(), "plain");
}

TEST(ControlHelpers, CenterControlVerticallyWithoutLayout) {
  QWidget parent;
  // The odd height forces a half: integer division of 51 - 20 by 2 would give 15 and not the
  // expected 16.
  parent.resize(100, 51);
  auto* child = new QWidget(&parent);
  child->setGeometry(5, 0, 10, 20);
  CenterControlVertically(child);
  EXPECT_EQ(child->y(), 16); // 25.5 - 10 = 15.5 rounds to 16
  EXPECT_EQ(child->x(), 5);
}

TEST(ControlHelpers, GrowParentHeightsUpToTheWindow) {
  QWidget window;
  window.resize(100, 100);
  auto* middle = new QWidget(&window);
  middle->resize(80, 60);
  auto* panel = new QWidget(middle);
  panel->resize(50, 20);
  // The control passed in keeps its height of 20; the growth goes to its ancestors, 60 + 15 = 75
  // and 100 + 15 = 115, and ends with the window.
  GrowParentHeights(panel, 15);
  EXPECT_EQ(panel->height(), 20);
  EXPECT_EQ(middle->height(), 75);
  EXPECT_EQ(window.height(), 115);
}

TEST(ControlHelpers, ContainsScreenPointExcludesRightAndBottomEdges) {
  QWidget window;
  window.setGeometry(40, 30, 100, 80);
  auto* child = new QWidget(&window);
  child->setGeometry(10, 10, 20, 20);
  EXPECT_FALSE(ContainsScreenPoint(child, child->mapToGlobal(QPoint(0, 0)))); // no native window yet
  window.show();
  // Read again after show(), because showing a window may move it on the screen.
  QPoint origin = child->mapToGlobal(QPoint(0, 0));
  EXPECT_TRUE(ContainsScreenPoint(child, origin));
  EXPECT_TRUE(ContainsScreenPoint(child, origin + QPoint(19, 19)));
  EXPECT_FALSE(ContainsScreenPoint(child, origin + QPoint(20, 5)));
  EXPECT_FALSE(ContainsScreenPoint(child, origin + QPoint(5, 20)));
}

TEST(WaitCursor, HourGlassFromAWorkerShowsAppStartAndRestoresOnRelease) {
  // The checks below compare with the default cursor, so the test stops at once if another cursor
  // is already set.
  ASSERT_EQ(GetScreenCursor(), crDefault);
  Ref<IKivWaitCursor> cursor;
  // An hourglass requested off the main thread turns into crAppStart, while the next test shows
  // that the same request on the main thread stays crHourGlass.
  std::thread worker([&] { cursor = TKivWaitCursor::CreateAndApply(crHourGlass); });
  // Joining first makes the worker's write to the shared reference visible here and ends any race
  // on it.
  worker.join();
  EXPECT_EQ(GetScreenCursor(), crDefault); // queued to the main thread
  TMainThreadQueue::CheckSynchronize();
  EXPECT_EQ(GetScreenCursor(), crAppStart);
  // Drops the last reference on a worker; the queue has to run once more before the cursor is
  // checked.
  std::thread releaser([&] { cursor = nullptr; });
  releaser.join();
  TMainThreadQueue::CheckSynchronize();
  EXPECT_EQ(GetScreenCursor(), crDefault);
}

TEST(WaitCursor, ACursorSetMeanwhileStays) {
  {
    Ref<IKivWaitCursor> cursor = TKivWaitCursor::CreateAndApply(crHourGlass);
    EXPECT_EQ(GetScreenCursor(), crHourGlass);
    // Replaces the hourglass while its owner is alive. The owner must notice on release that the
    // cursor is no longer its own and leave the hand in place.
    SetScreenCursor(crHandPoint);
  }
  EXPECT_EQ(GetScreenCursor(), crHandPoint);
  // Nothing else takes the hand away, and the nested case below must start from the default.
  SetScreenCursor(crDefault);
  {
    Ref<IKivWaitCursor> outer = TKivWaitCursor::CreateAndApply(crHourGlass);
    Ref<IKivWaitCursor> inner = TKivWaitCursor::CreateAndApply(crHandPoint);
    // The inner one is released first and restores what it found, the hourglass; the outer one
    // then restores the default.
    inner = nullptr;
    EXPECT_EQ(GetScreenCursor(), crHourGlass);
  }
  EXPECT_EQ(GetScreenCursor(), crDefault);
}

TEST(BalloonTip, ASecondShowForTheSameControlKeepsTheFirstTip) {
  QWidget window;
  auto* edit = new QLineEdit(&window);
  window.show();
  window.activateWindow();
  // A tip is shown only for a control in the active window, so the test makes the window active
  // and asserts it before going on.
  QApplication::setActiveWindow(&window);
  ASSERT_TRUE(window.isActiveWindow());
  ShowBalloonTip(edit, "First", "text", TBalloonTipIcon::Warning, 180);
  QWidget* tip = GetBalloonTip();
  ASSERT_NE(tip, nullptr);
  ShowBalloonTip(edit, "Second", "other", TBalloonTipIcon::None, 180);
  // The same widget pointer and the title "First" below show that the second call neither replaced
  // nor rewrote the tip.
  EXPECT_EQ(GetBalloonTip(), tip);
  auto* text = tip->findChild<QLabel*>("kivBalloonTipText");
  ASSERT_NE(text, nullptr);
  EXPECT_TRUE(text->text().contains("First"));
  HideBalloonTip(edit);
  EXPECT_EQ(GetBalloonTip(), nullptr);
}

TEST(BalloonTip, NothingShowsForAnInactiveWindow) {
  QWidget window;
  auto* edit = new QLineEdit(&window);
  // The window was never shown and so cannot be active.
  ShowBalloonTip(edit, "Title", "text", TBalloonTipIcon::None, 180);
  EXPECT_EQ(GetBalloonTip(), nullptr);
}

TEST(ControlHelpers, SelectNextControlStaysInsideTheContainer) {
  QWidget window;
  auto* outside = new QLineEdit(&window);
  auto* panel = new QWidget(&window);
  auto* first = new QLineEdit(panel);
  auto* clickOnly = new QPushButton(panel);
  clickOnly->setFocusPolicy(Qt::ClickFocus);
  auto* last = new QLineEdit(panel);
  window.show();
  // Keyboard focus exists only in the active window; without this focusWidget() would not report
  // the edits.
  QApplication::setActiveWindow(&window);
  EXPECT_TRUE(SelectNextControl(panel, first, true, true));
  EXPECT_EQ(QApplication::focusWidget(), last); // the click-only button is no tab stop
  EXPECT_TRUE(SelectNextControl(panel, last, true, false));
  EXPECT_EQ(QApplication::focusWidget(), first); // wraps within the panel, never to the outside edit
  EXPECT_TRUE(SelectNextControl(panel, first, false, false));
  EXPECT_EQ(QApplication::focusWidget(), last);
  // A container without any control to select reports false. The new widget belongs to the window,
  // which deletes it.
  EXPECT_FALSE(SelectNextControl(new QWidget(&window), nullptr, true, true));
  (void)outside;
}

TEST(ControlHelpers, ExtendParentScrollRangeGrowsTheNearestScrollArea) {
  QScrollArea area;
  auto* content = new QWidget;
  content->resize(100, 200);
  area.setWidget(content);
  auto* child = new QWidget(content);
  ExtendParentScrollRange(child, 10, 30);
  // The two amounts are added to the content's width and height: 100 + 10 and 200 + 30.
  EXPECT_EQ(content->size(), QSize(110, 230));
  area.setWidgetResizable(true);
  // Measured after the switch, since a resizable area may size its content itself. From then on
  // the area owns that size and the helper must leave it alone.
  QSize sized = content->size();
  ExtendParentScrollRange(child, 10, 30);
  EXPECT_EQ(content->size(), sized);
}
