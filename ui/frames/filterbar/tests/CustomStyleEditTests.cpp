/*
 * Tests the edit field that draws parts of its text in different styles: mapping a pixel to a
 * character, selecting by repeated clicks and scrolling with the caret. Parts splits the text
 * after its first colon into a bold and a plain part, so "size:big" has the parts "size:" and
 * "big". TEditWindow shows the field in a real window, which the focus and mouse steps work on.
 */
#include "ui/frames/filterbar/tests/FilterTestSupport.h"

#include "ui/controls/Kiv.GraphicsUtils.h"
#include "ui/frames/filterbar/Kiv.UI.CustomStyleEdit.h"

#include <QApplication>
#include <QFontMetrics>
#include <QTest>

#include <gtest/gtest.h>

namespace kiv {
namespace {

TCustomStyleSettings Styled(bool pBold) {
  TCustomStyleSettings s = TCustomStyleSettings::CreateFromCanvas(nullptr);
  if (pBold) s.FontStyle.Include(TFontStyle::fsBold);
  return s;
}

// "size:" in bold, then the rest of the text as it is: like a query colouring.
TStyledParts Parts(const std::string& pText) {
  const size_t colon = pText.find(':');
  if (colon == std::string::npos) return {{pText, Styled(false)}};
  return {{pText.substr(0, colon + 1), Styled(true)}, {pText.substr(colon + 1), Styled(false)}};
}

// Window is declared before Edit because Edit is created as its child; it also deletes the field
// when it goes.
struct TEditWindow {
  QWidget Window;
  TKivCustomStyleEdit* Edit = new TKivCustomStyleEdit(&Window);
  TEditWindow() {
    Edit->setGeometry(0, 0, 200, 24);
    Edit->SetCustomStyleMapping(Parts);
    Window.resize(220, 40);
    Window.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&Window));
  }
};

TEST(CustomStyleEdit, ClicksFindTheCharacterByTheWidthsOfItsStyledPart) {
  TEditWindow w;
  w.Edit->setText("size:big");
  QFont bold = w.Edit->font();
  bold.setBold(true);
  const QFontMetricsF fm(bold);
  const double s = fm.horizontalAdvance('s'), i = fm.horizontalAdvance('i');
  // Where the position first becomes n: 2 pixels left of the middle of character n - 1.
  auto boundary = [&](int pIndex) {
    for (int x = -10; x < 200; ++x)
      if (w.Edit->CharIndexAt(x) >= pIndex) return x;
    return -1;
  };
  // Left of the text is before its first character.
  EXPECT_EQ(w.Edit->CharIndexAt(-1000), 0);
  // The 2 pixels cancel out in the difference, which leaves half an s and half an i. Each boundary
  // is rounded up to a whole pixel, hence the tolerance of about one.
  EXPECT_NEAR(boundary(2) - boundary(1), s / 2 + i / 2, 1.01);
  EXPECT_EQ(w.Edit->CharIndexAt(1000), 8);
  // A range is start and length. The text has 8 characters, so index 9 lies past its end and gives
  // an empty range.
  EXPECT_EQ(w.Edit->GetStyledPartRange(2), (std::pair<int, int>{0, 5}));
  EXPECT_EQ(w.Edit->GetStyledPartRange(6), (std::pair<int, int>{5, 3}));
  EXPECT_EQ(w.Edit->GetStyledPartRange(9), (std::pair<int, int>{0, 0}));
}

TEST(CustomStyleEdit, ADoubleClickSelectsOnePartAndAThirdClickAll) {
  TEditWindow w;
  w.Edit->setText("size:big");
  w.Edit->setFocus();
  // On the "i" of "big".
  int x = 0;
  while (x < w.Edit->width() && w.Edit->CharIndexAt(x) < 6) ++x;
  const QPoint inSecond(x, w.Edit->height() / 2);
  ASSERT_EQ(w.Edit->CharIndexAt(inSecond.x()), 6);
  QTest::mouseDClick(w.Edit, Qt::LeftButton, {}, inSecond);
  EXPECT_EQ(w.Edit->selectedText().toStdString(), "big");
  // Sent right after the double click, so it counts as the third click of the series.
  QTest::mouseClick(w.Edit, Qt::LeftButton, {}, inSecond);
  EXPECT_EQ(w.Edit->selectedText().toStdString(), "size:big");
}

TEST(CustomStyleEdit, TypingPastTheRightEdgeScrollsTheCaretBackInside) {
  TEditWindow w;
  w.Edit->setFocus();
  ASSERT_TRUE(filter_test::WaitUntil([&] { return w.Edit->hasFocus(); }, std::chrono::seconds(5)));
  EXPECT_EQ(w.Edit->ScrollOffset(), 2);
  // These 57 characters need more than the 200 pixels of the field.
  QTest::keyClicks(w.Edit, "size:abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz");
  w.Edit->repaint();
  w.Edit->repaint();
  EXPECT_LT(w.Edit->ScrollOffset(), 0);
  EXPECT_LE(w.Edit->CaretX(), w.Edit->width());
  EXPECT_GE(w.Edit->CaretX(), w.Edit->width() - 20);
  // Emptied, the hint shows and the text starts at the left again.
  w.Edit->clear();
  w.Edit->setPlaceholderText("No filter");
  w.Edit->repaint();
  EXPECT_EQ(w.Edit->ScrollOffset(), 2);
}

} // namespace
} // namespace kiv
