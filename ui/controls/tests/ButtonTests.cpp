/*
 * Checks how a captioned button works out its own width, how a themed button changes state on
 * mouse events, and which picture a product icon shows. Send delivers events straight to the
 * widget, so no real pointer is needed. The width test sets a PPI provider that answers 96 and
 * resets it at its end, because its pixel sums are meant for that scale.
 */
#include "ui/controls/Kiv.UI.ButtonEx.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "ui/controls/Kiv.UI.ThemeButton.h"

#include <QApplication>
#include <QMouseEvent>
#include <QPixmap>

#include <gtest/gtest.h>

using namespace kiv;

namespace {

// Picks the event class that Qt uses for the type, since a handler casts to it. The point (2, 2)
// lies inside the 20 by 20 buttons of the tests.
void Send(QWidget* pWidget, QEvent::Type pType) {
  QPointF at(2, 2);
  if (pType == QEvent::Enter) {
    QEnterEvent event(at, at, pWidget->mapToGlobal(at));
    QApplication::sendEvent(pWidget, &event);
  } else if (pType == QEvent::Leave) {
    QEvent event(QEvent::Leave);
    QApplication::sendEvent(pWidget, &event);
  } else {
    // The buttons argument holds what is down after the event, hence none for a release.
    QMouseEvent event(pType, at, pWidget->mapToGlobal(at), Qt::LeftButton,
                      pType == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(pWidget, &event);
  }
}

} // namespace

TEST(ButtonEx, WidthFollowsCaptionImageAndMargins) {
  TControlHelper::SetPPIProvider([](const QWidget*) { return 96; });
  TButtonEx button;
  button.SetCaption("Caption");
  int caption = button.fontMetrics().horizontalAdvance("Caption") + 8;
  EXPECT_EQ(button.width(), caption);
  EXPECT_EQ(button.sizeHint().width(), caption);

  button.setIconSize(QSize(16, 16));
  button.SetImageMargins(QMargins(2, 0, 3, 0));
  button.SetImage(TKivIcons::ProgramIcon());
  // The margin on the image's side counts twice: 2 * 2 + 3 = 7 for a left image, and 2 * 3 + 2 = 8
  // once it moves to the right.
  EXPECT_EQ(button.width(), caption + (2 * 2 + 3) + 16 + 10);
  button.SetImageAlignment(TImageAlignment::iaRight);
  EXPECT_EQ(button.width(), caption + (2 * 3 + 2) + 16 + 10);
  // An image above the caption does not widen the button.
  button.SetImageAlignment(TImageAlignment::iaTop);
  EXPECT_EQ(button.width(), caption);
  button.SetImageAlignment(TImageAlignment::iaLeft);
  button.SetCaption("");
  // Without a caption the extra 10 between image and text is gone: 8 + 7 + 16 = 31.
  EXPECT_EQ(button.width(), 8 + 7 + 16);

  button.SetMinWidth(200);
  // The minimum applies to the text part, not to the whole button: 200 replaces the 8, and margins
  // and image still come on top, 223 in all.
  EXPECT_EQ(button.width(), 200 + 7 + 16);

  // Switched off, the width stays as the caller sets it.
  button.SetAutoSize(false);
  button.resize(50, 20);
  button.SetCaption("A much longer caption than before");
  EXPECT_EQ(button.width(), 50);
  TControlHelper::SetPPIProvider(nullptr);
}

TEST(ButtonEx, TextAlignmentOutsideTheEnumerationIsRefused) {
  TButtonEx button;
  button.SetTextAlign(TAlignment::taLeftJustify);
  EXPECT_EQ(button.GetTextAlign(), TAlignment::taLeftJustify);
  try {
    button.SetTextAlign(static_cast<TAlignment>(7));
    // Reached only when the setter did not throw; FAIL then leaves the test.
    FAIL();
  } catch (const EUnknownEnumException& e) {
    EXPECT_NE(e.Message().find("Unexpected flag found for enum type TAlignment"), std::string::npos) << e.Message();
  }
  // The refused value must not have been stored before the throw.
  EXPECT_EQ(button.GetTextAlign(), TAlignment::taLeftJustify);
}

TEST(ThemeButton, ToggleButtonCyclesAndClicksOnEveryPress) {
  TThemeButton button;
  button.resize(20, 20);
  button.SetIsToggleButton(true);
  int clicks = 0;
  button.OnClick = [&] { ++clicks; };
  // The steps share one button, so each row starts from the state the row before left. A press
  // goes from normal to pressed or from pressed to hot, and a release changes nothing. Leave
  // clears hot but not pressed, so a toggle that is down stays down when the pointer goes away.
  struct TStep {
    QEvent::Type Event;
    TThemeButtonState State;
    int Clicks;
  } steps[] = {{QEvent::MouseButtonPress, TThemeButtonState::bsPressed, 1},
               {QEvent::MouseButtonRelease, TThemeButtonState::bsPressed, 1},
               {QEvent::Leave, TThemeButtonState::bsPressed, 1},
               {QEvent::MouseButtonPress, TThemeButtonState::bsHot, 2},
               {QEvent::MouseButtonRelease, TThemeButtonState::bsHot, 2},
               {QEvent::Leave, TThemeButtonState::bsNormal, 2},
               {QEvent::Enter, TThemeButtonState::bsHot, 2}};
  for (const auto& step : steps) {
    Send(&button, step.Event);
    EXPECT_EQ(button.GetState(), step.State) << step.Event;
    EXPECT_EQ(clicks, step.Clicks) << step.Event;
  }
}

TEST(ThemeButton, OrdinaryButtonClicksOnRelease) {
  TThemeButton button;
  button.resize(20, 20);
  int clicks = 0;
  button.OnClick = [&] { ++clicks; };
  Send(&button, QEvent::Enter);
  EXPECT_EQ(button.GetState(), TThemeButtonState::bsHot);
  Send(&button, QEvent::MouseButtonPress);
  EXPECT_EQ(button.GetState(), TThemeButtonState::bsPressed);
  EXPECT_EQ(clicks, 0);
  Send(&button, QEvent::MouseButtonRelease);
  // Back to hot, not normal, because the pointer has not left the button yet.
  EXPECT_EQ(button.GetState(), TThemeButtonState::bsHot);
  EXPECT_EQ(clicks, 1);
  Send(&button, QEvent::Leave);
  EXPECT_EQ(button.GetState(), TThemeButtonState::bsNormal);
  // The three looks differ on screen.
  QImage looks[3];
  for (int i = 0; i < 3; ++i) {
    // Casts 0 to 2 to the enumeration, so the loop depends on the states having these values.
    button.SetState(static_cast<TThemeButtonState>(i));
    looks[i] = button.grab().toImage();
  }
  EXPECT_NE(looks[0], looks[2]);
  EXPECT_NE(looks[1], looks[2]);
}

TEST(ProductIcon, ShowsTheProgramIconAtItsOwnSize) {
  TProductIcon icon;
  icon.resize(32, 32);
  icon.show();
  QPixmap shown = icon.pixmap();
  ASSERT_FALSE(shown.isNull());
  EXPECT_EQ(shown.deviceIndependentSize(), QSizeF(32, 32));
  // Drawn at 32 pixels, not a small picture stretched: it equals the icon rendered at 32.
  EXPECT_EQ(shown.toImage(), TKivIcons::ProgramIcon().pixmap(QSize(32, 32)).toImage());
  icon.SetResourceName("no-such-icon");
  EXPECT_FALSE(icon.pixmap().isNull()); // the picture stays
}
