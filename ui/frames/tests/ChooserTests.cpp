// The date-format box offers examples of now in each format and keeps a format it does not offer;
// the gradient selector paints between its two colours and hides the gradient while disabled.
#include "ui/frames/Kiv.UI.DateFormatComboBox.h"

#include "ui/frames/tests/FramesTestSupport.h"
#include "lib/core/Kiv.DateTime.h"
#include "ui/controls/Kiv.UI.Panel.h"

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::frames_test;

namespace {

TEST(Choosers, DateFormatsShowNowAndKeepWhatIsNotOffered) {
  TDateFormatComboBox box;
  box.SetAvailableDateFormats({});
  ASSERT_EQ(box.ItemCount(), 3);
  EXPECT_EQ(box.GetTypedItem(0), TDateFormat::dfDate);
  EXPECT_EQ(box.GetTypedItem(2), TDateFormat::dfDateTimeLong);
  // The day may change while the captions are made.
  auto day = [] { return FormatDateTime(TDateUtils::GetDateFormat(TDateFormat::dfDateTimeISO), Now()).substr(0, 10); };
  const std::string before = day();
  box.SetAvailableDateFormats({TDateFormat::dfDate, TDateFormat::dfDateTimeShort, TDateFormat::dfDateTimeLong, TDateFormat::dfDateTimeISO});
  const std::string shown = box.Captions()[3].left(10).toStdString();
  EXPECT_TRUE(shown == before || shown == day()) << shown;
  box.SetCurrentDateFormat(TDateFormat::dfDateTimeShort);
  EXPECT_EQ(box.GetItemIndex(), 1);
  box.SetCurrentDateFormat(TDateFormat::dfTimeLong);
  EXPECT_EQ(box.GetItemIndex(), 1);
  EXPECT_EQ(box.GetCurrentDateFormat(), TDateFormat::dfTimeLong);
  box.show();
  QApplication::processEvents();
  box.setCurrentIndex(3);
  emit box.activated(3);
  EXPECT_EQ(box.GetCurrentDateFormat(), TDateFormat::dfDateTimeISO);
}

TEST(Choosers, GradientRunsBetweenTheTwoColours) {
  QWidget window;
  auto* selector = new TKivGradientSelector(&window);
  selector->SetColor1(0x0000FF);
  selector->SetColor2(0x00FF00);
  window.show();
  QApplication::processEvents();
  EXPECT_EQ(selector->GradientPanel()->GradientColor1, TColor(0x0000FF));
  EXPECT_EQ(selector->GradientPanel()->GradientColor2, TColor(0x00FF00));
  EXPECT_EQ(selector->GradientPanel()->GradientColor3, clNone);
  selector->setEnabled(false);
  EXPECT_FALSE(selector->GradientPanel()->isVisible());
  selector->setEnabled(true);
  EXPECT_TRUE(selector->GradientPanel()->isVisible());
  EXPECT_EQ(selector->GetColor1(), TColor(0x0000FF));
  EXPECT_FALSE(selector->IsDropdownShowing());
}

} // namespace
