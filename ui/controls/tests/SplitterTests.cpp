// The splitter's bars, the collapsible side pane with its splitter, the binder, and the check and
// radio controls that size themselves and act as groups across containers.
#include "ui/controls/Kiv.UI.CheckControls.h"
#include "ui/controls/Kiv.UI.Splitter.h"

#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QSplitterHandle>
#include <QTest>
#include <QVBoxLayout>

#include "ui/controls/tests/FixedPPI.h"
#include "ui/controls/tests/FormsTestSupport.h"

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::testing;

namespace {

QImage Bar(QSize pSize, TSplitterStyle pStyle, bool pGrip, TSplitterAlign pAlign) {
  QImage image(pSize, QImage::Format_RGB32);
  image.fill(Qt::white);
  QPainter painter(&image);
  TKivSplitter::PaintBar(painter, pSize, pStyle, pGrip, RGBColor(0, 0, 255), clNone, pAlign, nullptr);
  return image;
}

bool Blue(const QImage& pImage, int pX, int pY) { return pImage.pixelColor(pX, pY) == QColor(0, 0, 255); }

class Splitter : public TFormTest {
protected:
  // A shown form 900 pixels wide filled by a horizontal splitter.
  TKivSplitter* SplitterOnForm() {
    fForm.resize(900, 400);
    auto* layout = new QVBoxLayout(&fForm);
    auto* splitter = new TKivSplitter(Qt::Horizontal, &fForm);
    layout->addWidget(splitter);
    return splitter;
  }
  void ShowForm() {
    fForm.show();
    Settle();
  }
  QWidget fForm;
};

} // namespace

TEST_F(Splitter, BarsPaintTheirStyleAndGrip) {
  // A 5-pixel bar left of its pane draws its line at 2 (2.5 to even).
  QImage line = Bar(QSize(5, 40), TSplitterStyle::SingleLine, false, TSplitterAlign::alLeft);
  for (int x = 0; x < 5; ++x) EXPECT_EQ(Blue(line, x, 20), x == 2) << x;
  QImage across = Bar(QSize(40, 7), TSplitterStyle::SingleLine, false, TSplitterAlign::alTop);
  EXPECT_TRUE(Blue(across, 10, 4));
  EXPECT_FALSE(Blue(across, 10, 3));
  QImage filled = Bar(QSize(6, 20), TSplitterStyle::Filled, false, TSplitterAlign::alLeft);
  EXPECT_TRUE(Blue(filled, 0, 0) && Blue(filled, 5, 19));
  QImage empty = Bar(QSize(6, 20), TSplitterStyle::Empty, false, TSplitterAlign::alLeft);
  EXPECT_EQ(empty.pixelColor(3, 10), QColor(Qt::white));

  // Ten dots 4 pixels apart down the middle: a dark 2x2 square, a white one a pixel lower right.
  QImage grip = Bar(QSize(9, 100), TSplitterStyle::Empty, true, TSplitterAlign::alLeft);
  const int cx = 4, top = 50 - 16;
  int dots = 0;
  for (int y = 0; y < 100; ++y)
    if (grip.pixelColor(cx - 1, y) != QColor(Qt::white)) ++dots;
  EXPECT_EQ(dots, 20) << "ten dots of two rows";
  for (int i = 0; i < 10; ++i) {
    const int y = top + 4 * i;
    EXPECT_NE(grip.pixelColor(cx - 1, y - 1), QColor(Qt::white)) << i;
    EXPECT_EQ(grip.pixelColor(cx + 1, y + 1), QColor(Qt::white)) << i;
    EXPECT_EQ(grip.pixelColor(cx, y), QColor(Qt::white)) << "the white square covers the dark one's corner";
  }
}

TEST_F(Splitter, PaneSizesPassAt96DpiAndADragIsReported) {
  TKivSplitter* splitter = SplitterOnForm();
  splitter->addWidget(new QLabel("left"));
  splitter->addWidget(new QLabel("right"));
  ShowForm();
  int stops = 0;
  splitter->OnStopSizing = [&](TKivSplitter* pSender) {
    EXPECT_EQ(pSender, splitter);
    ++stops;
  };
  {
    // The user drags the bar to 300 pixels on a 144-dpi screen: 200 at 96 dpi is kept.
    TFixedPPI ppi(144);
    splitter->SetPaneSize(0, 200);
    EXPECT_EQ(splitter->sizes().front(), 300);
    EXPECT_EQ(splitter->GetPaneSize(0), 200);
  }
  // Back on a 96-dpi screen the stored 200 gives 200 pixels.
  splitter->SetPaneSize(0, 200);
  EXPECT_EQ(splitter->sizes().front(), 200);
  QSplitterHandle* bar = splitter->handle(1);
  QTest::mousePress(bar, Qt::LeftButton, {}, QPoint(2, 50));
  QTest::mouseMove(bar, QPoint(40, 50));
  QTest::mouseRelease(bar, Qt::LeftButton, {}, QPoint(40, 50));
  EXPECT_EQ(stops, 1);
  // A click without a drag is no sizing.
  QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(2, 50));
  EXPECT_EQ(stops, 1);
}

TEST_F(Splitter, SplitViewClosesToItsStripAndReopensAtTheDraggedWidth) {
  TKivSplitter* splitter = SplitterOnForm();
  auto* view = new TKivSplitView;
  view->CollapsedText = "Find";
  splitter->addWidget(view);
  splitter->addWidget(new QLabel("rest"));
  view->SetSplitter(splitter);
  ShowForm();
  int closed = 0, opened = 0;
  view->OnClosed = [&](TKivSplitView*) { ++closed; };
  view->OnOpened = [&](TKivSplitView*) { ++opened; };

  // The user drags the pane to 300 pixels.
  splitter->SetPaneSize(0, 300);
  Q_EMIT splitter->splitterMoved(300, 1);
  EXPECT_EQ(view->GetOpenedWidth(), 300);
  EXPECT_TRUE(splitter->handle(1)->isEnabled());

  // A click on the strip of the open pane closes it.
  const QRect strip = view->GetToggleRect();
  EXPECT_EQ(strip.left(), view->width() - 22 - 1);
  QTest::mouseClick(view, Qt::LeftButton, {}, strip.center());
  Settle();
  EXPECT_FALSE(view->Opened());
  EXPECT_EQ(closed, 1);
  EXPECT_FALSE(splitter->handle(1)->isEnabled());
  EXPECT_EQ(view->layout()->contentsMargins().left(), 22);
  EXPECT_EQ(view->width(), 22);
  EXPECT_EQ(view->GetToggleRect(), view->rect());
  EXPECT_FALSE(view->Content()->isVisible());
  // The collapsed caption is drawn in green.
  QImage closedLook = view->grab().toImage();
  bool green = false;
  for (int y = 0; y < closedLook.height() && !green; ++y)
    for (int x = 0; x < closedLook.width() && !green; ++x) {
      const QColor c = closedLook.pixelColor(x, y);
      green = c.green() > 120 && c.red() < 90 && c.blue() < 110;
    }
  EXPECT_TRUE(green);

  QTest::mouseClick(view, Qt::LeftButton, {}, QPoint(10, 100));
  Settle();
  EXPECT_TRUE(view->Opened());
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(view->width(), 300);
  EXPECT_TRUE(splitter->handle(1)->isEnabled());
  EXPECT_EQ(view->layout()->contentsMargins().left(), 0);

  // The strip lights up under the mouse only.
  QTest::mouseMove(view, QPoint(10, 100));
  EXPECT_FALSE(view->MouseOver());
  QTest::mouseMove(view, view->GetToggleRect().center());
  EXPECT_TRUE(view->MouseOver());
}

TEST_F(Splitter, BinderCopiesTheSourcesHeightOnEveryResize) {
  // Resizes reach a widget once it is shown.
  QWidget source, first, second, other;
  source.show();
  other.show();
  TControlBinder binder;
  binder.Add(&first);
  binder.Add(&second);
  source.resize(80, 30);
  binder.SetSource(&source);
  EXPECT_EQ(first.height(), 30);
  EXPECT_EQ(second.height(), 30);
  source.resize(80, 44);
  EXPECT_EQ(first.height(), 44);
  // A width change is a resize too: the height is applied again.
  first.setFixedHeight(10);
  source.resize(120, 44);
  EXPECT_EQ(first.height(), 44);
  // A new source lets the old one go.
  other.resize(50, 12);
  binder.SetSource(&other);
  EXPECT_EQ(second.height(), 12);
  source.resize(80, 60);
  EXPECT_EQ(second.height(), 12);
  binder.Mode = TControlBinderMode::ApplyWidth;
  other.resize(70, 12);
  EXPECT_EQ(second.width(), 70);
}

TEST_F(Splitter, CheckAndRadioButtonsFitTheirCaption) {
  TFixedPPI ppi(144);
  TKivCheckBox box;
  box.SetCaption("Include hidden folders");
  const int text = QFontMetrics(box.font()).horizontalAdvance("Include hidden folders");
  EXPECT_EQ(box.width(), text + 42);
  box.SetAutoSize(false);
  box.SetCaption("A much longer caption than before");
  EXPECT_EQ(box.width(), text + 42) << "only stored while off";
  box.SetAutoSize(true);
  EXPECT_EQ(box.width(), QFontMetrics(box.font()).horizontalAdvance("A much longer caption than before") + 42);
  int toggles = 0;
  QObject::connect(&box, &QCheckBox::toggled, [&](bool) { ++toggles; });
  box.SetCheckedWithoutClick(true);
  EXPECT_TRUE(box.isChecked());
  EXPECT_EQ(toggles, 0);
  TKivRadioButton radio("Pick me");
  EXPECT_EQ(radio.width(), QFontMetrics(radio.font()).horizontalAdvance("Pick me") + 42);
}

TEST_F(Splitter, GroupedRadioButtonsInDifferentPanelsActAsOneSet) {
  TKIVForm form;
  form.resize(300, 300);
  TRadioButtonGroup group;
  std::vector<TKivRadioButton*> buttons;
  std::vector<std::string> clicks;
  for (int i = 0; i < 4; ++i) {
    auto* panel = new QWidget(&form);
    panel->setGeometry(10, 10 + 60 * i, 200, 50);
    auto* button = new TKivRadioButton(QString("Option %1").arg(i), panel);
    button->move(5, 5);
    button->OnClick = [&clicks, i](TKivRadioButton*) { clicks.push_back("own " + std::to_string(i)); };
    buttons.push_back(button);
  }
  form.show();
  Settle();
  // Added out of order, kept in screen order.
  for (int i : {2, 0, 3, 1}) buttons[static_cast<size_t>(i)]->SetRadioGroup(&group);
  ASSERT_EQ(group.Count(), 4);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(group.GetItem(i), buttons[static_cast<size_t>(i)]);

  buttons[0]->click();
  buttons[2]->setChecked(true);
  buttons[1]->click();
  EXPECT_FALSE(buttons[0]->isChecked());
  EXPECT_TRUE(buttons[1]->isChecked());
  EXPECT_FALSE(buttons[2]->isChecked());
  EXPECT_EQ(clicks, (std::vector<std::string>{"own 0", "own 1"}));

  // Arrows walk the visible buttons and wrap; a hidden one is skipped.
  buttons[2]->hide();
  form.activateWindow();
  buttons[1]->setFocus();
  Settle();
  QTest::keyClick(buttons[1], Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), buttons[3]);
  QTest::keyClick(buttons[3], Qt::Key_Down);
  EXPECT_EQ(QApplication::focusWidget(), buttons[0]);
  QTest::keyClick(buttons[0], Qt::Key_Left);
  EXPECT_EQ(QApplication::focusWidget(), buttons[3]);

  // Out of the group a button has only its own handler and the usual exclusivity.
  buttons[3]->SetRadioGroup(nullptr);
  EXPECT_EQ(group.Count(), 3);
  clicks.clear();
  buttons[3]->click();
  EXPECT_EQ(clicks, std::vector<std::string>{"own 3"});
  EXPECT_TRUE(buttons[1]->isChecked()) << "another container";
}

TEST_F(Splitter, CheckGroupRowsFollowThePixelsPerInch) {
  TFixedPPI ppi(120);
  TKivCheckGroup list;
  list.SetItems({"//Sizes", "Small", "Large"});
  EXPECT_EQ(list.ScaledItemHeight(), 30);
  EXPECT_EQ(list.item(1)->sizeHint().height(), 30);
  list.SetItemHeight(20);
  EXPECT_EQ(list.item(1)->sizeHint().height(), 25);
  EXPECT_TRUE(list.IsGroup(0));
  EXPECT_EQ(list.item(0)->text(), "Sizes");
  EXPECT_FALSE(list.item(0)->flags() & Qt::ItemIsUserCheckable);
  EXPECT_EQ(list.Items(), (QStringList{"//Sizes", "Small", "Large"}));
  int changes = 0;
  list.OnChange = [&](TKivCheckGroup*) { ++changes; };
  list.resize(200, 200);
  list.show();
  Settle();
  // A click on the text toggles like one on the box.
  QRect row = list.visualItemRect(list.item(2));
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(row.right() - 10, row.center().y()));
  EXPECT_TRUE(list.GetChecked(2));
  EXPECT_EQ(changes, 1);
  QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, QPoint(row.right() - 10, row.center().y()));
  EXPECT_FALSE(list.GetChecked(2));
}
