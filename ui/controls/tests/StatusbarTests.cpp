// The status bar's panels: texts, widths, links, progress and hints.
#include "ui/controls/Kiv.UI.Statusbar.h"

#include <QIcon>

#include <gtest/gtest.h>

using namespace kiv;

namespace {

// A bar of known width, 26 pixels high, with empty panels. It is not shown: the tests rely on the
// layout following the set size alone.
struct TBar {
  TKivStatusBar Bar;
  explicit TBar(int pWidth, int pPanels) {
    Bar.resize(pWidth, 26);
    for (int i = 0; i < pPanels; ++i) Bar.AddPanel();
  }
};

} // namespace

TEST(StatusBar, TheFirstPanelsTextGetsOneLeadingBlank) {
  TBar b(400, 2);
  struct TCase {
    int Panel;
    std::string Text, Shown;
  };
  // The blank is added only to a first panel's text that is not empty and does not begin with one
  // already. The cases share one bar, so the empty text also has to clear what the case before it
  // left.
  for (const TCase& c : std::vector<TCase>{{0, "Free", " Free"}, {0, " Free", " Free"}, {0, "", ""}, {1, "Files", "Files"}}) {
    b.Bar.Panel(c.Panel).ChangeText(c.Text);
    EXPECT_EQ(b.Bar.Panel(c.Panel).GetText(), c.Shown) << c.Panel << " '" << c.Text << "'";
  }
}

TEST(StatusBar, WidthsOfFixedAutoSizedAndAutoWidthPanels) {
  TBar b(500, 4);
  b.Bar.Panel(0).SetWidth(100);
  b.Bar.Panel(1).SetWidth(100);
  b.Bar.Panel(2).SetAutoSize(true);
  b.Bar.Panel(3).SetAutoSize(true);
  b.Bar.UpdatePanels();
  // The two fixed panels take 200 of the 500 pixels, and the auto-sized ones share the remaining
  // 300 equally.
  EXPECT_EQ(b.Bar.Panel(2).GetWidth(), 150);
  EXPECT_EQ(b.Bar.Panel(3).GetWidth(), 150);
  EXPECT_EQ(b.Bar.PanelRect(2), QRect(200, 0, 150, 26));
  // Fixed panels wider than the bar leave nothing to share.
  b.Bar.Panel(0).SetWidth(600);
  // The fixed panels now need 700 pixels, and the share stops at 0 instead of going negative. No
  // UpdatePanels call is needed after a width change.
  EXPECT_EQ(b.Bar.Panel(2).GetWidth(), 0);

  // An auto-width panel takes its width from its text, here capped at 60. The mode excludes
  // auto-sizing, which panel 2 below shows by losing a setting it had.
  b.Bar.Panel(1).SetAutoWidth(true);
  EXPECT_FALSE(b.Bar.Panel(1).GetAutoSize());
  b.Bar.Panel(1).SetMaxWidth(60);
  b.Bar.Panel(1).ChangeText("A text far wider than sixty pixels in any font");
  EXPECT_EQ(b.Bar.Panel(1).GetWidth(), 60);
  // Width has no effect on an auto-width panel.
  b.Bar.Panel(1).SetWidth(10);
  EXPECT_EQ(b.Bar.Panel(1).GetWidth(), 60);
  b.Bar.Panel(2).SetAutoWidth(true);
  EXPECT_FALSE(b.Bar.Panel(2).GetAutoSize());
  // Held between the bounds.
  b.Bar.Panel(0).SetMinWidth(30);
  b.Bar.Panel(0).SetWidth(5);
  EXPECT_EQ(b.Bar.Panel(0).GetWidth(), 30);
}

TEST(StatusBar, OnlyTheFirst128PanelsAreLaidOut) {
  TBar b(7000, 129);
  EXPECT_FALSE(b.Bar.PanelRect(127).isEmpty());
  EXPECT_TRUE(b.Bar.PanelRect(128).isEmpty());
  // The last pixel of the bar belongs to panel 127, so the panel past the limit takes no space
  // from it.
  EXPECT_EQ(b.Bar.PanelAt(QPoint(6999, 10)), 127);
}

TEST(StatusBar, LinksProgressAndHints) {
  TBar b(400, 3);
  TKivStatusPanel& panel = b.Bar.Panel(1);
  panel.ChangeText("  3 Errors ");
  int clicks = 0;
  // Setting the handler also trims the text the panel already has. The handler adds the panel's
  // index, so a total of 1 means one call with panel 1.
  panel.SetClickHandler([&](TKivStatusPanel& pPanel) { clicks += pPanel.Index(); }, 41, true);
  EXPECT_EQ(panel.GetText(), "3 Errors");
  EXPECT_TRUE(panel.IsLink());
  EXPECT_EQ(panel.GetFontColor(), TKivStatusPanel::LinkColor);
  EXPECT_EQ(panel.GetCursor(), Qt::PointingHandCursor);
  EXPECT_TRUE(panel.IsOwnerDrawn());
  panel.Click();
  EXPECT_EQ(clicks, 1);
  // Reset also ends owner drawing, so when it returns below, the progress alone is the cause.
  panel.Reset();
  EXPECT_FALSE(panel.IsLink());
  EXPECT_TRUE(panel.GetParentFont());
  EXPECT_EQ(panel.GetCursor(), Qt::ArrowCursor);
  EXPECT_FALSE(panel.HasClickHandler());
  EXPECT_EQ(panel.GetImageIndex(), -1);
  EXPECT_FALSE(panel.IsOwnerDrawn());

  panel.SetProgress(0.5);
  EXPECT_TRUE(panel.IsOwnerDrawn());
  // Half the panel is filled in the progress colour, the rest keeps the bar's background.
  b.Bar.Panel(0).SetWidth(100);
  // Half of 200 pixels is filled, so the sample at 40 lies inside the fill and the one at 150
  // beyond it.
  panel.SetWidth(200);
  QImage image = b.Bar.grab().toImage();
  const QRect r = b.Bar.PanelRect(1);
  EXPECT_EQ(image.pixelColor(r.left() + 40, r.center().y()), QColor(67, 164, 237));
  EXPECT_NE(image.pixelColor(r.left() + 150, r.center().y()), QColor(67, 164, 237));
  // A negative progress takes the bar away.
  panel.SetProgress(-1);
  EXPECT_FALSE(panel.IsOwnerDrawn());

  b.Bar.SetBarHint("the bar");
  panel.SetHint("the panel");
  EXPECT_EQ(b.Bar.HintAt(QPoint(r.left() + 5, 5)), "the panel");
  // Panel 0 has no hint of its own, so the bar's hint answers there.
  EXPECT_EQ(b.Bar.HintAt(QPoint(5, 5)), "the bar");
}

TEST(StatusBar, AnEmbeddedControlSitsInItsPanelAndInOneOnly) {
  TBar b(400, 3);
  b.Bar.Panel(0).SetWidth(100);
  b.Bar.Panel(1).SetWidth(100);
  auto* control = new QWidget;
  // The control is created without a parent and becomes a child of the bar, which then deletes it.
  b.Bar.Panel(1).SetControl(control);
  EXPECT_EQ(control->parentWidget(), &b.Bar);
  EXPECT_TRUE(b.Bar.PanelRect(1).contains(control->geometry()));
  // Handing the control to another panel takes it from the first, so two panels never place the
  // same widget.
  b.Bar.Panel(2).SetControl(control);
  EXPECT_EQ(b.Bar.Panel(1).GetControl(), nullptr);
  EXPECT_TRUE(b.Bar.PanelRect(2).contains(control->geometry()));
}
