/*
 * Checks how the panels frame, colour and inset themselves, mostly by grabbing them into an image
 * and comparing single pixels with palette colours. The plain panel draws its own frame and
 * adjusts its font when shown; the roundable one reserves room for border and shadow and picks its
 * border colour by state. A last test covers looking up a widget by its place in a layout.
 */
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.Panel.h"

#include <QHBoxLayout>
#include <QLabel>

#include "ui/controls/tests/FixedPPI.h"

#include <gtest/gtest.h>

using namespace kiv;

TEST(KivPanel, OwnFrameOnlyWithAWidthAndNoBorderStyle) {
  TKivPanel panel;
  panel.resize(40, 30);
  QPalette p = panel.palette();
  p.setColor(QPalette::Window, Qt::white);
  panel.setPalette(p);
  EXPECT_TRUE(panel.FrameRect().isNull());
  panel.SetBorderWidth(2);
  // A frame 2 wide is inset by 1. It must cover column 1 and be over by column 3, which the pixels
  // below confirm.
  EXPECT_EQ(panel.FrameRect().topLeft(), QPoint(1, 1));
  QImage grab = panel.grab().toImage();
  EXPECT_NE(grab.pixelColor(1, 10), QColor(Qt::white));
  EXPECT_EQ(grab.pixelColor(20, 15).rgb(), QColor(Qt::white).rgb());
  EXPECT_EQ(grab.pixelColor(3, 10).rgb(), QColor(Qt::white).rgb());
  // The border style wins over the width: it is still 2, yet the panel's own frame disappears.
  panel.SetBorderStyle(TPanelBorderStyle::bsSingle);
  EXPECT_TRUE(panel.FrameRect().isNull());
  EXPECT_EQ(panel.grab().toImage().pixelColor(1, 10).rgb(), QColor(Qt::white).rgb());
}

TEST(KivPanel, DarkFontOnADarkPanelTurnsWhite) {
  struct TCase {
    QColor Back, Text, Expected;
  };
  const TCase cases[] = {{QColor(20, 20, 20), QColor(40, 40, 40), Qt::white},
                         {QColor(20, 20, 20), QColor(250, 250, 0), QColor(250, 250, 0)},
                         {QColor(240, 240, 240), QColor(0, 0, 0), QColor(0, 0, 0)}};
  for (const TCase& c : cases) {
    TKivPanel panel;
    QPalette p = panel.palette();
    p.setColor(QPalette::Window, c.Back);
    p.setColor(QPalette::WindowText, c.Text);
    panel.setPalette(p);
    // The colour is adjusted on showing, so the palette is read afterwards. Only dark text on a
    // dark back is replaced; yellow on dark and black on light stay as set.
    panel.show();
    EXPECT_EQ(panel.palette().color(QPalette::WindowText), c.Expected);
  }
  TKivPanel header;
  header.TextAsHeader = true;
  double size = header.font().pointSizeF();
  header.show();
  EXPECT_TRUE(header.font().bold());
  // A size of 9 points would give 10.8 and so 11.
  EXPECT_EQ(header.font().pointSizeF(), std::round(size * 1.2));
}

TEST(RoundablePanel, ClientAreaBorderAndShadow) {
  TFixedPPI ppi(96);
  TKivRoundablePanel panel;
  panel.resize(60, 40);
  EXPECT_EQ(panel.ClientArea(), QRect(1, 1, 58, 38));
  panel.SetShowShadow(true);
  // The shadow takes 4 rows at the bottom: 40 - 1 - 1 - 4 = 34, and the lower margin grows from 1
  // to 5.
  EXPECT_EQ(panel.ClientArea(), QRect(1, 1, 58, 34));
  EXPECT_EQ(panel.contentsMargins(), QMargins(1, 1, 1, 5));
  // No border style: neither border nor shadow, the insets stay.
  panel.SetBorderStyle(TPanelBorderStyle::bsNone);
  EXPECT_EQ(panel.ClientArea(), QRect(1, 1, 58, 34));
  QImage plain = panel.grab().toImage();
  EXPECT_EQ(plain.pixelColor(30, 0).rgb(), panel.palette().color(QPalette::Window).rgb());

  panel.SetBorderStyle(TPanelBorderStyle::bsSingle);
  panel.SetStyle(TPanelStyle::Normal);
  QImage framed = panel.grab().toImage();
  EXPECT_EQ(framed.pixelColor(30, 0).rgb(), panel.EffectiveBorderColor().rgb());
  // The shadow's first row starts in the border colour, 3 pixels in.
  EXPECT_EQ(framed.pixelColor(3, 36).rgb(), panel.EffectiveBorderColor().rgb());
  // The shadow covers rows 36 to 39 and has faded to the window colour by the last.
  EXPECT_EQ(framed.pixelColor(30, 39).rgb(), panel.palette().color(QPalette::Window).rgb());
}

TEST(RoundablePanel, BorderColourFollowsEnabledAndFocusedState) {
  TKivRoundablePanel panel;
  QColor normal = panel.PaintedBorderColor();
  panel.SetFocused(true);
  EXPECT_EQ(panel.PaintedBorderColor(), normal) << "focus changes nothing without DrawFocusedState";
  panel.DrawFocusedState = true;
  EXPECT_EQ(panel.PaintedBorderColor(), QApplication::palette().color(QPalette::Highlight));
  panel.SetFocused(false);
  panel.setEnabled(false);
  EXPECT_NE(panel.PaintedBorderColor(), normal);
}

TEST(FlowPanel, ControlByLayoutPosition) {
  QWidget host;
  auto* layout = new QHBoxLayout(&host);
  auto* a = new QLabel("a");
  auto* b = new QLabel("b");
  layout->addWidget(a);
  layout->addWidget(b);
  EXPECT_EQ(GetFlowPanelControl(layout, 1), b);
  // Two widgets, so 2 is just past the end; positions out of range give null.
  EXPECT_EQ(GetFlowPanelControl(layout, 2), nullptr);
  EXPECT_EQ(GetFlowPanelControl(layout, -1), nullptr);
}
