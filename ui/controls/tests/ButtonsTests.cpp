/*
 * Checks touch buttons, the balloon hint with its help button, and speed buttons made for actions.
 * The touch button tests send events straight to the widget and read back its state or its grabbed
 * pixels; one of them binds an action and watches changes and clicks pass between the two. Balloon
 * placement is worked out on plain rectangles without a screen, and the help button is then
 * clicked in a shown window. The first test sets the PPI provider to 96 and resets it at its end.
 */
#include "ui/controls/Kiv.UI.Buttons.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.ImageList.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QScreen>

#include <gtest/gtest.h>

using namespace kiv;

TEST(TouchImageButton, ImagePartLeavesRoomForTheCaption) {
  TControlHelper::SetPPIProvider([](const QWidget*) { return 96; });
  TTouchImageButton button;
  button.show();
  button.resize(100, 50);
  // No image height is set yet, so the part follows the button and gets 8 of its 50 pixels.
  EXPECT_EQ(button.ImagePart()->height(), 8);
  button.SetImageHeight(20);
  button.resize(100, 100);
  EXPECT_EQ(button.ImagePart()->height(), 20);
  // Without the caption the picture takes the whole height.
  button.SetImageHeight(0);
  button.SetShowCaption(false);
  EXPECT_EQ(button.ImagePart()->height(), 100 - 2 * 0);
  EXPECT_FALSE(button.CaptionLabel()->isVisibleTo(&button));
  TControlHelper::SetPPIProvider(nullptr);
}

TEST(TouchImageButton, CheckedShowsTheHotImageAndColour) {
  TKivImageCollection images;
  QImage picture(16, 16, QImage::Format_ARGB32);
  picture.fill(Qt::transparent);
  // Six pictures make both indexes used below, 2 and 5, valid.
  for (int i = 0; i < 6; ++i) images.InsertImage(picture);
  TTouchImageButton button;
  button.SetImageList(&images);
  button.SetImageIndex(2);
  button.SetCheckedColor(Qt::yellow);
  button.SetHotColor(Qt::cyan);
  EXPECT_EQ(button.GetShownImageIndex(), 2);
  button.SetChecked(true);
  // Checked, but without a hot image: the ordinary index 2 is shown instead. As soon as a hot
  // index is set, the checked button shows 5.
  EXPECT_EQ(button.GetShownImageIndex(), 2);
  EXPECT_EQ(button.BackgroundColor(), QColor(Qt::yellow));
  button.SetHotImageIndex(5);
  EXPECT_EQ(button.GetShownImageIndex(), 5);
  button.SetChecked(false);
  EXPECT_EQ(button.GetShownImageIndex(), 2);

  QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), QPointF(1, 1));
  QApplication::sendEvent(&button, &enter);
  EXPECT_TRUE(button.IsHot());
  // The button is unchecked by now, so the cyan comes from the pointer alone.
  EXPECT_EQ(button.BackgroundColor(), QColor(Qt::cyan));
  button.resize(60, 60);
  QImage grab = button.grab().toImage();
  EXPECT_EQ(grab.pixelColor(1, 1), QColor(Qt::cyan));
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&button, &leave);
  EXPECT_FALSE(button.IsHot());
}

TEST(TouchImageButton, ATransparentButtonLetsWhatLiesBeneathShowThrough) {
  QWidget host;
  host.resize(200, 100);
  QPalette red = host.palette();
  red.setColor(QPalette::Window, Qt::red);
  host.setPalette(red);
  host.setAutoFillBackground(true);
  auto* beneath = new QWidget(&host);
  // Covers the right half of the host, from x = 100. The second button starts at 120 and so lies
  // over this sibling, not over the bare parent.
  beneath->setGeometry(100, 0, 100, 100);
  QPalette blue = beneath->palette();
  blue.setColor(QPalette::Window, Qt::blue);
  beneath->setPalette(blue);
  beneath->setAutoFillBackground(true);
  auto* overParent = new TTouchImageButton(&host);
  overParent->setGeometry(0, 0, 60, 60);
  auto* overSibling = new TTouchImageButton(&host);
  overSibling->setGeometry(120, 0, 60, 60);
  overSibling->raise();
  overParent->SetShowCaption(false);
  overSibling->SetShowCaption(false);
  host.show();
  // Grabs the host anew on each call, so it sees the state of that moment. The mask drops the
  // alpha byte to allow a comparison with plain RRGGBB values.
  auto pixel = [&](int pX, int pY) { return host.grab().toImage().pixelColor(pX, pY).rgb() & 0xFFFFFFu; };
  const QRgb buttonColour = overParent->BackgroundColor().rgb() & 0xFFFFFFu;
  // The point lies 3 pixels inside the first button; 123 is likewise 3 pixels inside the second.
  EXPECT_EQ(pixel(3, 3), buttonColour);
  overParent->SetTransparent(true);
  overSibling->SetTransparent(true);
  EXPECT_EQ(pixel(3, 3), 0xFF0000u);
  EXPECT_EQ(pixel(123, 3), 0x0000FFu);
  // The sibling beneath repaints in another colour: the button still shows it, over it.
  blue.setColor(QPalette::Window, Qt::green);
  beneath->setPalette(blue);
  beneath->update();
  // A picture of the sibling kept from the earlier grab would still be blue here.
  EXPECT_EQ(pixel(123, 3), 0x00FF00u);
  overParent->SetTransparent(false);
  EXPECT_EQ(pixel(3, 3), buttonColour);
}

TEST(TouchImageButton, FollowsItsAction) {
  QWidget window;
  auto* button = new TTouchImageButton(&window);
  QAction action("Scan now");
  action.setCheckable(true);
  action.setToolTip("Scans the folder");
  int triggered = 0;
  QObject::connect(&action, &QAction::triggered, [&] { ++triggered; });
  int visibilityChanges = 0;
  button->OnChangeVisibility = [&](TTouchImageButton*) { ++visibilityChanges; };
  button->SetAction(&action);
  EXPECT_EQ(button->GetCaption(), "Scan now");
  EXPECT_EQ(button->toolTip(), "Scans the folder");

  action.setChecked(true);
  EXPECT_TRUE(button->GetChecked());
  action.setEnabled(false);
  // A disabled action hides the button. The window is not shown, so the button's own flag is asked
  // and not Qt's isVisible.
  EXPECT_FALSE(button->IsButtonVisible());
  action.setEnabled(true);
  EXPECT_TRUE(button->IsButtonVisible());
  // One change for hiding and one for showing again; checking the action did not count as one.
  EXPECT_EQ(visibilityChanges, 2);

  button->resize(80, 80);
  // A release without a press before it is enough for a click. The same event object is sent
  // twice, which works because sendEvent does not take ownership.
  QMouseEvent release(QEvent::MouseButtonRelease, QPointF(5, 5), QPointF(5, 5), Qt::LeftButton, Qt::NoButton,
                      Qt::NoModifier);
  QApplication::sendEvent(button, &release);
  EXPECT_EQ(triggered, 1);
  // An own click handler replaces the action's.
  int own = 0;
  button->OnClick = [&](TTouchImageButton*) { ++own; };
  QApplication::sendEvent(button, &release);
  EXPECT_EQ(own, 1);
  EXPECT_EQ(triggered, 1);
}

TEST(BalloonHint, PlacedBesideTheControlAndKeptOnTheWorkArea) {
  const QRect work(0, 0, 1000, 800);
  const QRect control(100, 100, 20, 20);
  const QRect parent(50, 50, 400, 300);
  const QSize size(200, 60);
  struct TCase {
    THintPosition Position;
    QRect Control;
    QSize Size;
    QRect Expected;
  };
  // Sides are worked out from x plus width, not from QRect::right(): Below gives 100 + 20 + 3 =
  // 123. In the overflow row 920 + 3 + 200 would pass 1000, so the balloon goes left of the parent
  // to 50 - 200 - 3 = -153 and is then pushed to 0. At the bottom 803 + 60 passes 800, which moves
  // it up to 740.
  const TCase cases[] = {
      {THintPosition::Above, control, size, QRect(100, 100 - 60 - 3, 200, 60)},
      {THintPosition::Below, control, size, QRect(100, 123, 200, 60)},
      {THintPosition::Left, control, size, QRect(0, 100, 200, 60)}, // 100-200-3 moves to the left edge
      {THintPosition::Right, control, size, QRect(123, 100, 200, 60)},
      // Past the right edge: left of the parent, minus width and margin.
      {THintPosition::Right, QRect(900, 100, 20, 20), size, QRect(50 - 200 - 3, 100, 200, 60).translated(153, 0)},
      // Past the bottom: moved up.
      {THintPosition::Below, QRect(100, 780, 20, 20), size, QRect(100, 740, 200, 60)},
      // Taller than the work area: cut.
      {THintPosition::Right, control, QSize(200, 900), QRect(123, 0, 200, 800)},
  };
  for (const TCase& c : cases)
    EXPECT_EQ(TKivBalloonHint::PlaceBeside(c.Control, parent, c.Size, c.Position, 3, work), c.Expected)
        << static_cast<int>(c.Position) << " " << c.Control.x() << "," << c.Control.y();
}

TEST(BalloonHelpButton, ClickShowsThenHidesTheBalloon) {
  QWidget window;
  window.resize(200, 100);
  auto* button = new TKivBalloonHelpButton(&window);
  window.show();
  button->BalloonHelpText = "Only files larger than this size are listed in the overview of the scan.";
  // Counted in characters: the shown text is broken with "\r\n" into lines of at most 20.
  button->BalloonHelpMaxWidth = 20;
  int before = 0;
  button->BeforeOnClick = [&](TKivBalloonHelpButton*) { ++before; };
  button->click();
  EXPECT_EQ(before, 1);
  // The lines below read the shown balloon, so the test stops if it is not there.
  ASSERT_TRUE(button->Balloon()->isVisible());
  EXPECT_EQ(button->Balloon()->GetHideAfter(), 30000);
  for (const QString& line : button->Balloon()->ShownText().split("\r\n")) EXPECT_LE(line.size(), 20) << line.toStdString();
  EXPECT_EQ(button->Balloon()->GetPosition(), THintPosition::Right);
  // Right of the button, not over it.
  EXPECT_GT(button->Balloon()->x(), button->mapToGlobal(QPoint(0, 0)).x() + button->width() / 2);
  button->click();
  EXPECT_FALSE(button->Balloon()->isVisible());
  EXPECT_EQ(button->toolTip(), "Click here for more information.");
}

TEST(SpeedButton, ButtonsForActionsLineUpLeftToRight) {
  QWidget bar;
  bar.resize(300, 30);
  QAction first("a"), second("b"), third("c");
  second.setEnabled(false);
  auto* a = TKivSpeedButton::CreateForAction(&first, &bar);
  auto* b = TKivSpeedButton::CreateForAction(&second, &bar);
  auto* c = TKivSpeedButton::CreateForAction(&third, &bar);
  EXPECT_EQ(a->x(), 0);
  // QRect::right() is the last column inside the button, so the next one starts 1 further. The bar
  // has no layout; the buttons get their places as they are created.
  EXPECT_EQ(b->x(), a->geometry().right() + 1);
  EXPECT_EQ(c->x(), b->geometry().right() + 1);
  // Unlike a touch button, a speed button of a disabled action keeps its place and is just
  // disabled.
  EXPECT_FALSE(b->isEnabled());
  EXPECT_TRUE(a->autoRaise());
  // Rounded faces paint without the platform's frame.
  c->SetStyle(TPanelStyle::Rounded);
  EXPECT_FALSE(c->grab().isNull());
}
