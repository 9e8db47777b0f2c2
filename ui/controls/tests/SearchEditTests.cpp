// The search box against a clock of the test's own: when it asks for a search, what Enter and
// Escape do, and which glyphs its buttons show; and the rules of the small image controls.
#include "ui/controls/Kiv.Shell.Controls.SearchEdit.h"
#include "ui/controls/Kiv.UI.FindDialog.h"
#include "ui/controls/Kiv.UI.ImageControls.h"

#include <QAction>
#include <QApplication>
#include <QTest>

#include <gtest/gtest.h>

using namespace kiv;
using B = TKivSearchEditButtonType;

namespace {

// Stands in for time: the box starts and stops it, the test lets it expire.
class TManualTimer : public IKivSearchEditTimer {
public:
  void Start(uint32_t pMilliseconds, std::function<void()> pOnTimer) override {
    Period = pMilliseconds;
    ++Starts;
    // Each start replaces the earlier callback, so only the latest one can run.
    fOnTimer = std::move(pOnTimer);
    fActive = true;
  }
  void Stop() override { fActive = false; }
  bool Active() const override { return fActive; }
  // Leaves the timer active on purpose: stopping it is up to the box's own callback, and the check
  // for one search per pause depends on that.
  void Expire() {
    if (fActive && fOnTimer) fOnTimer();
  }
  uint32_t Period = 0;
  int Starts = 0;

private:
  bool fActive = false;
  std::function<void()> fOnTimer;
};

// Shows a box wired to the manual timer and records the queries and resets it reports. Nothing
// here waits for real time; a pause ends only when a test calls Expire.
class SearchEdit : public ::testing::Test {
protected:
  void SetUp() override {
    auto timer = std::make_unique<TManualTimer>();
    // The plain pointer is taken before the move, which leaves the unique_ptr null. The box owns
    // the timer from then on, so the pointer is good only as long as the box keeps it.
    fTimer = timer.get();
    fEdit.SetTimer(std::move(timer));
    fEdit.OnInvokeSearch = [this](TKivSearchEdit*, const std::string& pQuery) { fSearches.push_back(pQuery); };
    // The handler does the clearing itself, through the sender, so a reset also exercises a text
    // change made while the box is still handling the key or button.
    fEdit.OnReset = [this](TKivSearchEdit* pSender) {
      ++fResets;
      pSender->clear();
    };
    fEdit.show();
  }
  TKivSearchEdit fEdit;
  TManualTimer* fTimer = nullptr;
  std::vector<std::string> fSearches;
  int fResets = 0;
};

} // namespace

TEST_F(SearchEdit, TypingSearchesOnceAfterThePauseAndEmptyingSearchesAtOnce) {
  EXPECT_EQ(fEdit.QuickSearchDelay(), 250u);
  QTest::keyClicks(&fEdit, "ab");
  EXPECT_TRUE(fSearches.empty()) << "nothing before the pause";
  EXPECT_EQ(fTimer->Starts, 2) << "each keystroke starts the pause again";
  EXPECT_EQ(fTimer->Period, 250u);
  // The right button offers to clear while there is text and shows the search glyph again once the
  // box is empty.
  EXPECT_EQ(fEdit.RightButtonImageIndex(), fEdit.ImageIndexOf(B::Cancel));
  fTimer->Expire();
  EXPECT_EQ(fSearches, (std::vector<std::string>{"ab"}));
  EXPECT_FALSE(fTimer->Active());
  fTimer->Expire();
  EXPECT_EQ(fSearches.size(), 1u) << "one search per pause";

  // The first Backspace leaves "a" and starts a new pause; the second empties the box, which drops
  // that pause and searches for the empty string without waiting.
  QTest::keyClick(&fEdit, Qt::Key_Backspace);
  QTest::keyClick(&fEdit, Qt::Key_Backspace);
  EXPECT_EQ(fSearches, (std::vector<std::string>{"ab", ""})) << "the last character deleted searches at once";
  EXPECT_FALSE(fTimer->Active());
  EXPECT_EQ(fEdit.RightButtonImageIndex(), fEdit.ImageIndexOf(B::Search));
}

TEST_F(SearchEdit, WithoutQuickSearchOnlyEnterSearches) {
  fEdit.SetQuickSearch(false);
  QTest::keyClicks(&fEdit, "abc");
  EXPECT_EQ(fTimer->Starts, 0);
  QTest::keyClick(&fEdit, Qt::Key_Return);
  EXPECT_EQ(fSearches, (std::vector<std::string>{"abc"}));
  // Clearing inside the update bracket reports no search, so the single empty entry expected below
  // can only come from Enter.
  fEdit.BeginUpdating();
  fEdit.clear();
  fEdit.EndUpdating();
  QTest::keyClick(&fEdit, Qt::Key_Return);
  EXPECT_EQ(fSearches, (std::vector<std::string>{"abc", ""})) << "Enter in an empty box searches for nothing";
}

TEST_F(SearchEdit, EscapeAndTheClearButtonResetOnlyWhenThereIsTextAndTheResetSearchesNothing) {
  // With an empty box neither Escape nor the button may call OnReset.
  QTest::keyClick(&fEdit, Qt::Key_Escape);
  fEdit.RightButton()->trigger();
  EXPECT_EQ(fResets, 0);
  QTest::keyClicks(&fEdit, "x");
  QTest::keyClick(&fEdit, Qt::Key_Escape);
  EXPECT_EQ(fResets, 1);
  EXPECT_TRUE(fEdit.text().isEmpty());
  EXPECT_TRUE(fSearches.empty()) << "the reset's clearing is no search";
  // Typing "x" had started a pause. The reset must end it too, or a search would still follow when
  // it ran out.
  EXPECT_FALSE(fTimer->Active());
  QTest::keyClicks(&fEdit, "y");
  fEdit.RightButton()->trigger();
  EXPECT_EQ(fResets, 2);
  EXPECT_TRUE(fSearches.empty());
}

TEST(SearchEditGlyphs, AnOwnerCanDropAButtonsImageOrDrawAnotherCharacter) {
  TKivSearchEdit plain, custom;
  // The handler is asked per button: Empty drops the image, which shows as index -1, and FontGlyph
  // swaps the character drawn. Buttons it leaves alone keep their defaults.
  custom.OnGetButtonIcon = [](TKivSearchEdit*, B pButton, TKivSearchEditIconEventArgs& pArgs) {
    if (pButton == B::LeftButton) pArgs.Empty = true;
    if (pButton == B::Search) pArgs.FontGlyph = u'X';
  };
  TKivSearchEdit x;
  x.GetButtonSymbolFunction = [] { return u'X'; };
  // All three boxes get the same size because the glyph images are sized from the box's height,
  // here 28 giving 26. Images of different sizes would never compare equal, which would spoil the
  // comparisons below.
  for (TKivSearchEdit* e : {&plain, &custom, &x}) {
    e->resize(200, 28);
    e->show();
  }
  EXPECT_GE(plain.LeftButtonImageIndex(), 0);
  EXPECT_EQ(custom.LeftButtonImageIndex(), -1);
  const QImage plainGlass = plain.Images().Image(plain.ImageIndexOf(B::Search)).toImage();
  const QImage customGlass = custom.Images().Image(custom.ImageIndexOf(B::Search)).toImage();
  const QImage viaFunction = x.Images().Image(x.ImageIndexOf(B::Search)).toImage();
  EXPECT_NE(plainGlass, customGlass) << "another character is drawn";
  EXPECT_EQ(customGlass, viaFunction) << "the same character either way";
  // The default glyph is drawn: some pixels are not transparent.
  bool drawn = false;
  for (int y = 0; y < plainGlass.height(); ++y)
    for (int x2 = 0; x2 < plainGlass.width(); ++x2) drawn = drawn || qAlpha(plainGlass.pixel(x2, y)) > 0;
  EXPECT_TRUE(drawn);
  EXPECT_EQ(plain.Images().ImageSize(), QSize(26, 26)) << "the buttons follow the box's height";
}

TEST(ImageFromImageList, TheImageShownFollowsHotPressedAndDisabledStates) {
  TKivPixmapList images;
  // The pixmaps are never painted or compared; the test looks only at which index is current.
  for (int i = 0; i < 4; ++i) images.Add(QPixmap(16, 16));
  TKivImageFromImageList image;
  image.SetImageList(&images);
  image.SetImageIndex(0);
  image.SetHotImageIndex(1);
  image.SetPressedImageIndex(2);
  image.resize(16, 16);
  image.show();
  EXPECT_EQ(image.CurrentImageIndex(), 0);
  // The enter and leave events are sent straight to the control, so the result does not depend on
  // where the real pointer is.
  QEnterEvent enter(QPointF(4, 4), QPointF(4, 4), QPointF(4, 4));
  QApplication::sendEvent(&image, &enter);
  EXPECT_EQ(image.CurrentImageIndex(), 1);
  QTest::mousePress(&image, Qt::RightButton, {}, QPoint(4, 4));
  EXPECT_EQ(image.CurrentImageIndex(), 1) << "a right press shows the hot image";
  QTest::mousePress(&image, Qt::LeftButton, {}, QPoint(4, 4));
  EXPECT_EQ(image.CurrentImageIndex(), 2);
  // The left button has not been released yet, so this separates "pressed" from "pressed with the
  // mouse over it".
  QEvent leave(QEvent::Leave);
  QApplication::sendEvent(&image, &leave);
  EXPECT_EQ(image.CurrentImageIndex(), 0) << "pressed shows only while the mouse is over it";
  image.setEnabled(false);
  // As long as no disabled image is set, a disabled control falls back to the normal one.
  EXPECT_EQ(image.CurrentImageIndex(), 0);
  image.SetDisabledImageIndex(3);
  EXPECT_EQ(image.CurrentImageIndex(), 3);
}

TEST(ImageFromImageList, StretchingScalesOnlyOutsideTheSmallDifferencesAndCentres) {
  struct TCase {
    QSize Client;
    bool Stretch, Centre;
    QRect Expected;
  };
  // The image is 16 by 16 and the scale is the smaller of the two ratios. For a 32 by 20 client
  // these are 2 and 1.25, so it is drawn 20 by 20 at x = (32 - 20) / 2 = 6. Unstretched in 40 by
  // 40 it sits at (40 - 16) / 2 = 12. Turning Centre off moves it only to the top; it stays
  // centred across.
  const std::vector<TCase> cases = {
      {{17, 17}, true, true, {0, 0, 16, 16}},   // 1.0625: drawn as it is
      {{20, 20}, true, true, {0, 0, 20, 20}},   // 1.25: scaled
      {{32, 20}, true, true, {6, 0, 20, 20}},   // the smaller factor, centred across
      {{15, 15}, true, true, {0, 0, 15, 15}},   // 0.9375: scaled down
      {{40, 40}, false, true, {12, 12, 16, 16}}, // no stretching: centred
      {{40, 40}, false, false, {12, 0, 16, 16}}, // at the top
  };
  for (size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(TCustomKivImageFromImageList::ImageRect(cases[i].Client, QSize(16, 16), cases[i].Stretch, cases[i].Centre),
              cases[i].Expected)
        << "case " << i;
}

TEST(ImageFromChar, AGlyphIsCentredUnlessPlacedAndTakesItsOwnColoursWithoutStyledFont) {
  QWidget styled;
  TKivImageFromChar own(nullptr), withStyle(&styled);
  own.ColorNormal = QColor(200, 10, 10);
  EXPECT_EQ(own.Colors(TKivImageFromCharState::bsNormal).first, QColor(200, 10, 10));
  withStyle.StyleElements = {TKivStyleElement::seClient};
  withStyle.ColorHot = QColor(1, 2, 3);
  EXPECT_EQ(withStyle.Colors(TKivImageFromCharState::bsHot).first, QColor(1, 2, 3)) << "no font element: own colours";
  // With the font element styled, the colour comes from the parent's palette.
  withStyle.StyleElements = {TKivStyleElement::seFont};
  EXPECT_EQ(withStyle.Colors(TKivImageFromCharState::bsNormal).first, styled.palette().color(QPalette::ButtonText));

  // Gives the bounding box of the clearly visible pixels. The alpha threshold of 128 leaves out
  // the faint edge of smoothed glyphs; an image without ink gives an empty rectangle.
  auto inked = [](const QImage& pImage) {
    QRect box;
    for (int y = 0; y < pImage.height(); ++y)
      for (int x = 0; x < pImage.width(); ++x)
        if (qAlpha(pImage.pixel(x, y)) > 128) box |= QRect(x, y, 1, 1);
    return box;
  };
  // A painted background would count as ink and stretch the box over the whole bitmap, so the
  // brush is turned off before measuring.
  own.BrushStyle = Qt::NoBrush;
  own.Font().setPixelSize(20);
  own.SetSize(40, 40);
  own.Paint(U'\u25A0', TKivImageFromCharState::bsNormal);
  const QRect centred = inked(own.Bitmap());
  ASSERT_FALSE(centred.isEmpty());
  // Two pixels of tolerance around the middle of the 40 pixel bitmap, since the glyph's exact
  // place depends on the font in use.
  EXPECT_LE(std::abs(centred.center().x() - 20), 2);
  EXPECT_LE(std::abs(centred.center().y() - 20), 2);
  own.Paint(U'\u25A0', TKivImageFromCharState::bsNormal, 0, 1);
  EXPECT_LT(inked(own.Bitmap()).left(), centred.left()) << "placed at the left instead";
}

TEST(FindDialogSearchBox, EnterFindsTheNextMatchAndEscapeEmptiesTheBox) {
  TFindDialog dialog;
  int finds = 0;
  dialog.OnFind = [&] { ++finds; };
  dialog.Execute();
  auto* box = dialog.findChild<TKivSearchEdit*>("FindText");
  ASSERT_TRUE(box);
  // Execute has already returned with the dialog still open, so the keys can be sent directly and
  // no modal driver is needed.
  QTest::keyClicks(box, "album");
  EXPECT_EQ(finds, 0) << "typing alone finds nothing";
  QTest::keyClick(box, Qt::Key_Return);
  EXPECT_EQ(finds, 1);
  EXPECT_EQ(dialog.FindText(), "album");
  QTest::keyClick(box, Qt::Key_Escape);
  EXPECT_EQ(dialog.FindText(), "");
  // Unlike the bare search box, which reports an empty query on Enter, the dialog does not call
  // OnFind without text.
  QTest::keyClick(box, Qt::Key_Return);
  EXPECT_EQ(finds, 1) << "nothing to find";
  dialog.hide();
}
