/*
 * Tests the panel that drops down a popup form: where the popup opens, how DropDown toggles it,
 * and how text and read-only state affect the caption. The position comes from a static function
 * and is checked without windows, while the toggle test needs a shown form and lets events settle
 * after each step.
 */
#include "ui/controls/Kiv.UI.Panel.h"
#include "ui/controls/Kiv.UI.PopupForms.h"
#include "ui/controls/Kiv.UI.ThemeButton.h"

#include <QLineEdit>

#include "ui/controls/tests/FormsTestSupport.h"

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::testing;

namespace {

// Makes the protected caption hook countable, so the test can tell a real change from a repeated
// text.
class TCountingPanel : public TKivPopupPanel<TKivAutoHideForm> {
public:
  using TKivPopupPanel::TKivPopupPanel;
  int Changes = 0;

protected:
  void CaptionChange() override { ++Changes; }
};

class PopupPanel : public TFormTest {};

} // namespace

TEST_F(PopupPanel, OpensBelowOrAboveByTheRoomLeft) {
  const QRect area(0, 0, 1920, 1080);
  const QSize popup(200, 300);
  EXPECT_EQ(TKivPopupPanelBase::PopupPosition(QRect(100, 100, 150, 24), popup, area), QPoint(100, 124));
  // Only 1080 - 924 = 156 rows are left below, too few for 300, so the popup ends at the panel's
  // top: 900 - 300 = 600.
  EXPECT_EQ(TKivPopupPanelBase::PopupPosition(QRect(100, 900, 150, 24), popup, area), QPoint(100, 924 - 324));
  // In the lower half with room enough below, it still opens below.
  EXPECT_EQ(TKivPopupPanelBase::PopupPosition(QRect(100, 600, 150, 24), popup, area), QPoint(100, 624));
  // A second monitor counts from its own top.
  EXPECT_EQ(TKivPopupPanelBase::PopupPosition(QRect(100, 1200, 150, 24), popup, QRect(0, 1080, 1920, 1080)),
            QPoint(100, 1224));
}

TEST_F(PopupPanel, ButtonAndPanelToggleThePopup) {
  TKIVForm form;
  form.resize(400, 200);
  TCountingPanel panel(&form);
  panel.setGeometry(10, 10, 200, 24);
  TKivAutoHideForm popup(&form);
  popup.resize(120, 80);
  panel.SetPopupForm(&popup);
  int shown = 0, hidden = 0;
  panel.OnPopupShow = [&](TKivPopupPanelBase*) { ++shown; };
  panel.OnPopupHide = [&](TKivPopupPanelBase*) { ++hidden; };
  form.show();
  Settle();
  panel.DropDown();
  Settle();
  EXPECT_TRUE(popup.isVisible());
  // The popup was 120 wide and takes the panel's 200 while ApplyWidthToPopup is on.
  EXPECT_EQ(popup.width(), 200);
  EXPECT_EQ(panel.ComboButton()->GetState(), TThemeButtonState::bsPressed);
  EXPECT_TRUE(panel.Focused());
  // The same call closes an open popup, which also releases the button.
  panel.DropDown();
  Settle();
  EXPECT_FALSE(popup.isVisible());
  EXPECT_EQ(panel.ComboButton()->GetState(), TThemeButtonState::bsNormal);
  EXPECT_EQ(shown, 1);
  EXPECT_EQ(hidden, 1);
  panel.ApplyWidthToPopup = false;
  popup.resize(120, 80);
  panel.DropDown();
  Settle();
  EXPECT_EQ(popup.width(), 120);
  popup.hide();
}

TEST_F(PopupPanel, TextAndReadOnly) {
  TCountingPanel panel;
  panel.resize(200, 24);
  // Asks isHidden() and not isVisible(), as the panel itself is never shown.
  EXPECT_TRUE(panel.CaptionPanel()->isHidden());
  panel.SetText("Filter");
  EXPECT_EQ(panel.Changes, 1);
  panel.SetText("Filter");
  EXPECT_EQ(panel.Changes, 1);
  EXPECT_FALSE(panel.CaptionPanel()->isHidden());
  EXPECT_EQ(panel.toolTip(), "Filter");
  EXPECT_TRUE(panel.GetReadOnly());
  TCountingPanel empty;
  empty.SetReadOnly(false);
  // An editable panel shows its caption area even without text.
  EXPECT_FALSE(empty.CaptionPanel()->isHidden());
  EXPECT_FALSE(empty.GetReadOnly());
  empty.SetAutoHeight(true);
  EXPECT_EQ(empty.height(), empty.fontMetrics().height() + 8);
}
