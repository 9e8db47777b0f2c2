/*
 * Checks the drawing helpers by painting into small images and reading pixels back, and the text
 * helpers by comparing strings and measured widths. Paint hands a prepared painter on a white
 * image to the drawing code and returns the result; InkColumns then finds where dark pixels begin
 * and end, and Near compares colours with a tolerance. Text positions depend on the font, so they
 * are measured with TestFont or given a few pixels of slack. Header and bar expectations are sums
 * of fixed heights and margins, so a changed constant in the drawing code shows up here as a wrong
 * number.
 */
#include "testsupport/Kiv.Test.TempDir.h"
#include "ui/controls/Kiv.GraphicsUtils.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QMargins>
#include <QPainter>
#include <QPdfWriter>

#include <gtest/gtest.h>

using namespace kiv;

namespace {

// Sized in pixels, not points, so the text is equally large whatever resolution the image reports.
QFont TestFont(int pPixels = 14) {
  QFont font("DejaVu Sans");
  font.setPixelSize(pPixels);
  return font;
}

QImage WhiteImage(int pWidth, int pHeight) {
  QImage image(pWidth, pHeight, QImage::Format_RGB32);
  // A new QImage holds undefined pixels until it is filled.
  image.fill(Qt::white);
  return image;
}

// The columns holding a pixel darker than mid grey: first and last, -1 when none.
std::pair<int, int> InkColumns(const QImage& pImage, int pTop = 0, int pBottom = -1) {
  // Both rows belong to the range, and -1 stands for the last row of the image.
  if (pBottom < 0) pBottom = pImage.height() - 1;
  int first = -1, last = -1;
  for (int x = 0; x < pImage.width(); ++x)
    for (int y = pTop; y <= pBottom; ++y)
      if (qGray(pImage.pixel(x, y)) < 128) {
        // One dark pixel settles the column, so the search goes on with the next x. As x grows,
        // the latest hit is the rightmost.
        if (first < 0) first = x;
        last = x;
        break;
      }
  return {first, last};
}

::testing::AssertionResult Near(const QColor& pActual, const QColor& pExpected, int pTolerance = 3) {
  // Each of the three channels must be within the tolerance by itself; alpha is not looked at.
  if (std::abs(pActual.red() - pExpected.red()) <= pTolerance &&
      std::abs(pActual.green() - pExpected.green()) <= pTolerance &&
      std::abs(pActual.blue() - pExpected.blue()) <= pTolerance)
    return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "(" << pActual.red() << "," << pActual.green() << "," << pActual.blue()
                                       << ") is not near (" << pExpected.red() << "," << pExpected.green() << ","
                                       << pExpected.blue() << ")";
}

template <class F>
QImage Paint(int pWidth, int pHeight, F&& pDraw) {
  QImage image = WhiteImage(pWidth, pHeight);
  QPainter painter(&image);
  // Font and pen are set before the drawing code runs, so a test can still replace them.
  painter.setFont(TestFont());
  painter.setPen(Qt::black);
  pDraw(painter);
  // The painter has to let go of the image before it is returned, as a paint device must not go
  // away under an active painter.
  painter.end();
  return image;
}

const std::string LongText = "WWWWWWWWWWWWWWWWWWWWWWWWWWWW";

} // namespace

TEST(TextOutAligned, ATooLongLineEndsInAnEllipsisWithinItsWidth) {
  QImage full = Paint(600, 30, [](QPainter& p) { TextOutAligned(p, 10, 5, LongText, 1000, TAlignment::taLeftJustify); });
  // Starts at 10 and may take 80, so the ink has to end before column 90. That it also passes 60
  // shows the line was not cut much shorter than needed.
  QImage fitted = Paint(600, 30, [](QPainter& p) { TextOutAligned(p, 10, 5, LongText, 80, TAlignment::taLeftJustify); });
  // Nothing clips the text, so only the shortening keeps it inside.
  EXPECT_GT(InkColumns(full).second, 90);
  auto [first, last] = InkColumns(fitted);
  EXPECT_GE(first, 10);
  EXPECT_LT(last, 90);
  EXPECT_GT(last, 60);
  std::string elided = ElideToWidth(TestFont(), LongText, 80);
  // The ellipsis is one character but three bytes in UTF-8, hence the last three bytes.
  EXPECT_EQ(elided.substr(elided.size() - 3), "\u2026");
}

TEST(TextOutAligned, AlignmentNegativeOriginsAndWidths) {
  QImage right = Paint(300, 30, [](QPainter& p) { TextOutAligned(p, 50, 5, "Gg", 200, TAlignment::taRightJustify); });
  // The field runs from 50 to 250, so its last column is 249.
  EXPECT_NEAR(InkColumns(right).second, 249, 3);
  EXPECT_GT(InkColumns(right).first, 200);
  QImage centred = Paint(300, 30, [](QPainter& p) { TextOutAligned(p, 0, 5, "Gg", 300, TAlignment::taCenter); });
  auto [first, last] = InkColumns(centred);
  EXPECT_NEAR((first + last) / 2.0, 150, 3);
  // A negative origin measures the width leftwards.
  QImage leftwards = Paint(300, 30, [](QPainter& p) {
    // Moves the origin so that negative positions land inside the image. From -10 leftwards the
    // field covers -110 to -10, which is 190 to 290 here, and left-aligned text starts at 190.
    p.translate(300, 0);
    TextOutAligned(p, -10, 5, "Gg", 100, TAlignment::taLeftJustify);
  });
  EXPECT_NEAR(InkColumns(leftwards).first, 190, 3);
  QImage nothing = Paint(300, 30, [](QPainter& p) { TextOutAligned(p, 10, 5, "Gg", -1, TAlignment::taLeftJustify); });
  // No ink at all: a negative width draws nothing.
  EXPECT_EQ(InkColumns(nothing).first, -1);
}

TEST(TextOutAligned, AnAmpersandIsDrawnAsItself) {
  QImage with = Paint(300, 30, [](QPainter& p) { TextOutAligned(p, 0, 5, "A&B", 300, TAlignment::taLeftJustify); });
  QImage without = Paint(300, 30, [](QPainter& p) { TextOutAligned(p, 0, 5, "AB", 300, TAlignment::taLeftJustify); });
  int ampersand = QFontMetrics(TestFont()).horizontalAdvance('&');
  // Read as a mnemonic mark, the ampersand would vanish and both texts would be equally wide. The
  // difference has to be the width of the character itself.
  EXPECT_NEAR(InkColumns(with).second - InkColumns(without).second, ampersand, 2);
}

TEST(Gradients, EndsTakeTheirColoursAndTheThirdColourMeetsInTheMiddle) {
  // clNone as the third colour means a single gradient from the first to the second.
  QImage two = Paint(100, 20, [](QPainter& p) {
    GradientFillSplit(p, TGradientDirection::gdHorizontal, QRect(0, 0, 100, 20), RGBColor(255, 0, 0),
                      RGBColor(0, 0, 255), clNone);
  });
  EXPECT_TRUE(Near(two.pixelColor(0, 10), QColor(255, 0, 0)));
  EXPECT_TRUE(Near(two.pixelColor(99, 10), QColor(0, 0, 255)));
  EXPECT_TRUE(Near(two.pixelColor(50, 10), QColor(126, 0, 129), 6));

  QImage vertical = Paint(20, 100, [](QPainter& p) {
    GradientFillSplit(p, TGradientDirection::gdVertical, QRect(0, 0, 20, 100), clBlack, clWhite, clNone);
  });
  EXPECT_TRUE(Near(vertical.pixelColor(10, 0), Qt::black));
  EXPECT_TRUE(Near(vertical.pixelColor(10, 99), Qt::white));

  // The odd width puts the middle on a half. Columns 49 and 50 are the end of the first gradient
  // and the start of the second, so both have to show the third colour.
  QImage three = Paint(101, 20, [](QPainter& p) {
    GradientFillSplit(p, TGradientDirection::gdHorizontal, QRect(0, 0, 101, 20), RGBColor(255, 0, 0),
                      RGBColor(0, 0, 255), RGBColor(0, 255, 0));
  });
  EXPECT_TRUE(Near(three.pixelColor(0, 10), QColor(255, 0, 0)));
  EXPECT_TRUE(Near(three.pixelColor(49, 10), QColor(0, 255, 0)));
  EXPECT_TRUE(Near(three.pixelColor(50, 10), QColor(0, 255, 0))); // the split lies at Round(50.5) = 50
  EXPECT_TRUE(Near(three.pixelColor(100, 10), QColor(0, 0, 255)));
}

TEST(Gradients, AClipRectangleNarrowsThePaintingAndIsUndoneAfter) {
  QImage image = Paint(100, 20, [](QPainter& p) {
    QRect clip(20, 0, 30, 20);
    // Both ends are black, so a pixel is either painted or not. The clip leaves columns 20 to 49.
    GradientFillSplit(p, TGradientDirection::gdHorizontal, QRect(0, 0, 100, 20), clBlack, clBlack, clNone, &clip);
    p.fillRect(QRect(90, 0, 10, 20), Qt::red); // the painter's clip is back to none
  });
  EXPECT_EQ(image.pixelColor(10, 10), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(30, 10), QColor(Qt::black));
  EXPECT_EQ(image.pixelColor(60, 10), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(95, 10), QColor(Qt::red));
}

TEST(PercentBar, FrameGradientAndAContrastingBackground) {
  // A light brush gets a darker background, a dark one a lighter background.
  struct TCase {
    QColor Brush, Background, Start;
  } cases[] = {{Qt::white, QColor(224, 224, 224), QColor(0xC0, 0xC0, 0xFF)},
               {Qt::black, QColor(31, 31, 31), QColor(0x70, 0x70, 0xFF)}};
  for (const auto& c : cases) {
    // The painter's brush is an input: the background is derived from it, here by a shift of 31,
    // from 255 down to 224 for white and from 0 up to 31 for black.
    QImage bar = Paint(200, 20, [&](QPainter& p) {
      p.setBrush(c.Brush);
      DrawPercentBar(p, QRect(0, 0, 200, 20), 0.5, "");
    });
    EXPECT_EQ(bar.pixelColor(0, 10), QColor(Qt::white));            // outside the margin of 1
    EXPECT_EQ(bar.pixelColor(1, 10), QColor(0xB0, 0xB0, 0xB0));      // frame
    EXPECT_TRUE(Near(bar.pixelColor(2, 10), c.Start));               // gradient start
    EXPECT_TRUE(Near(bar.pixelColor(150, 10), c.Background, 0));     // the unfilled half
    EXPECT_TRUE(Near(bar.pixelColor(99, 10), c.Start, 90));          // still the first half of the gradient
  }
}

TEST(PercentBar, MarginsFollowTheHeightAndFullBarsReachTheEndColour) {
  // Height 45 gives a margin of 2, where height 20 gives 1. This function draws no frame, so the
  // first colour starts right at the margin.
  QImage tall = Paint(200, 45, [](QPainter& p) {
    p.setBrush(Qt::white);
    DrawPercentBarColored(p, QRect(0, 0, 200, 45), 1.0, RGBColor(255, 0, 0), RGBColor(0, 0, 255), "", clNone);
  });
  EXPECT_EQ(tall.pixelColor(1, 20), QColor(Qt::white)); // margin 2
  EXPECT_TRUE(Near(tall.pixelColor(2, 20), QColor(255, 0, 0)));
  EXPECT_TRUE(Near(tall.pixelColor(195, 20), QColor(0, 0, 255), 8));
  QImage empty = Paint(200, 20, [](QPainter& p) {
    p.setBrush(Qt::white);
    DrawPercentBarColored(p, QRect(0, 0, 200, 20), 0.0, RGBColor(255, 0, 0), RGBColor(0, 0, 255), "", clNone);
  });
  // A share of 0 leaves the background even where a fill would start.
  EXPECT_EQ(empty.pixelColor(2, 10), QColor(224, 224, 224));
  QImage flat = Paint(200, 20, [](QPainter& p) {
    p.setBrush(Qt::white);
    DrawPercentBarColored(p, QRect(0, 0, 200, 20), 0.25, RGBColor(0, 128, 0), RGBColor(0, 128, 0), "", clNone);
  });
  EXPECT_EQ(flat.pixelColor(1, 10), QColor(0, 128, 0));
  EXPECT_EQ(flat.pixelColor(49, 10), QColor(0, 128, 0)); // 1 + Round(198 * 0.25) = 50
  EXPECT_EQ(flat.pixelColor(51, 10), QColor(224, 224, 224));
}

TEST(PercentBar, TextAlignmentRule) {
  // An empty bar on a white brush gets a background of 224, too light to count as ink, so
  // InkColumns sees the text alone.
  auto textStart = [](const std::string& pText) {
    QImage bar = Paint(400, 30, [&](QPainter& p) {
      p.setBrush(Qt::white);
      DrawPercentBarColored(p, QRect(0, 0, 400, 30), 0, clWhite, clWhite, pText, clNone);
    });
    return InkColumns(bar).first;
  };
  EXPECT_GT(textStart("12345678"), 150);   // 8 characters: centred
  EXPECT_LT(textStart("123456789"), 10);   // 9 without "%": left
  EXPECT_GT(textStart("12345678 %"), 150); // "%": centred
}

TEST(ExportHeader, BlocksAdvanceByTheirHeightsAndGaps) {
  QPoint page(800, 1000);
  QMargins margins(40, 30, 40, 30);
  QImage image = WhiteImage(800, 1000);
  QPainter painter(&image);
  painter.setFont(TestFont());
  painter.setPen(Qt::black);
  TExportHeaderStrings title{"Report", "", "", "", "", ""};
  // The top margin 30, the title height 58 that TitleHeightOf gives for 32, and 64 at the end. The
  // empty strings add nothing.
  EXPECT_EQ(DrawExportHeader(painter, page, margins, title, 32), 30 + 58 + 64);
  painter.end();
  // The title is centred between the margins.
  auto [first, last] = InkColumns(image);
  EXPECT_NEAR((first + last) / 2.0, 400, 4);
  // Begin resets font and pen to their defaults, so the next sum does not rest on TestFont.
  painter.begin(&image);
  // Without a header line its 36 units of space are not added; two drive lines each take 36.
  TExportHeaderStrings some{"", "V 10", "now", "", "Drive\r\n\r\nFree", "Folder"};
  // Adds up to 274. The empty line between "Drive" and "Free" takes no space.
  EXPECT_EQ(DrawExportHeader(painter, page, margins, some, 32), 30 + 24 + (24 + 36 + 36) + (24 + 36) + 64);
}

TEST(ExportHeader, HeaderAsListTakesTheDriveOrElseTheFolder) {
  TExportHeaderStrings header{"T", "V", "E", "H", "", "F"};
  EXPECT_EQ(header.ToHeaderStringsList(), (std::vector<std::string>{"T", "V", "E", "H", "F"}));
  header.DriveInformation = "D";
  EXPECT_EQ(header.ToHeaderStringsList().back(), "D");
  EXPECT_EQ(TitleHeightOf(32), 58);
  EXPECT_EQ(HeaderHeightOf(10), 11);      // 11.25
  // Halves go to the even neighbour: 2.5 gives 2 and 12.5 gives 12, where rounding halves up would
  // give 3 and 13.
  EXPECT_EQ(LineSpacingOf(16), 2);        // 2.5 to even
  EXPECT_EQ(ScaleForCanvasExportX(16), 12); // 12.5 to even
}

TEST(PageCaption, CaptionSpansTheWidthUnlessAPageNumberTakesTheRight) {
  QPoint page(400, 100);
  QMargins margins(20, 10, 30, 20);
  int bottom = 0;
  // A page number of -1 means none. The caption may then run from the left margin 20 to 400 - 30 =
  // 370.
  QImage alone = Paint(400, 100, [&](QPainter& p) { bottom = DrawPageCaption(p, page, LongText, margins, -1); });
  auto [first, last] = InkColumns(alone);
  EXPECT_NEAR(first, 20, 2);
  EXPECT_GT(last, 330);
  EXPECT_LT(last, 370);
  // The text starts at 100 - 20 = 80, and the returned y lies below it by one line height.
  EXPECT_NEAR(bottom, 80 + QFontMetrics(TestFont()).height(), 1);
  QImage numbered = Paint(400, 100, [&](QPainter& p) { DrawPageCaption(p, page, "Caption", margins, 3); });
  // The short caption does not reach this far, so the ink at the right edge is the page number.
  EXPECT_NEAR(InkColumns(numbered).second, 369, 3);
}

TEST(ExportHeader, DrawsIntoAPdfAsIntoAnImage) {
  test::TTempDir dir("kiv-qt");
  QString file = QString::fromStdString(dir.File("header.pdf"));
  {
    // The block matters: at its end the painter and then the writer are destroyed, which completes
    // the file before it is read below.
    QPdfWriter pdf(file);
    QPainter painter(&pdf);
    QPoint page(pdf.width(), pdf.height());
    int y = DrawExportHeader(painter, page, QMargins(100, 100, 100, 100), {"Report", "V 10", "", "Header", "", ""}, 200);
    // More than margin and title, because the header line follows.
    EXPECT_GT(y, 100 + TitleHeightOf(200));
    DrawPageCaption(painter, page, "Caption", QMargins(100, 100, 100, 100), 1);
  }
  QFile written(file);
  ASSERT_TRUE(written.open(QIODevice::ReadOnly));
  EXPECT_TRUE(written.read(5).startsWith("%PDF-"));
}

TEST(EllipsizeFileName, KeepsTheExtensionAndShortensTheHead) {
  QFont font = TestFont();
  QFontMetrics metrics(font);
  // Tail is the end that must survive. Up to five letters of extension are kept with their dot,
  // the eight of "abcdefgh" are cut to the last six characters, and a name without an extension
  // keeps its last three.
  struct TCase {
    std::string Name, Tail;
  } cases[] = {{"averyveryverylongname.abcde", ".abcde"},
               {"averyveryverylongnamewithoutextension", "ion"},
               {"averyveryverylongname.abcdefgh", "cdefgh"},
               {"averyveryverylongname.ab", ".ab"}};
  for (const auto& c : cases) {
    std::string result = EllipsizeFileName(c.Name, 120, &font);
    EXPECT_EQ(result.substr(result.size() - c.Tail.size()), c.Tail) << result;
    EXPECT_NE(result.find("..."), std::string::npos) << result;
    EXPECT_LE(metrics.horizontalAdvance(QString::fromStdString(result)), 120) << result;
    EXPECT_EQ(result.substr(0, 5), c.Name.substr(0, 5));
  }
  EXPECT_EQ(EllipsizeFileName("short.txt", 500, &font), "short.txt");
  // The head keeps two characters even when that is still too wide.
  EXPECT_EQ(EllipsizeFileName("abcdefghij.txt", 5, &font), "ab....txt");
  // The width is ample, so the name comes back unchanged, with its multi-byte characters whole and
  // without a font given.
  EXPECT_EQ(EllipsizeFileName("Straße-und-Öl-und-noch-mehr.txt", 20000, nullptr), "Straße-und-Öl-und-noch-mehr.txt");
}

TEST(HintLines, LabelsPadToThirtyColumnsOfTheHintFont) {
  std::string one = ui::FormatHintLine("Size", "12 MB");
  EXPECT_EQ(one.rfind("Size :", 0), 0u);
  EXPECT_EQ(one.substr(one.size() - 7), "12 MB\r\n");
  // The bar splits the value into lines and the spaces around the parts are trimmed. The second
  // line gets an indent in place of the label.
  std::string two = ui::FormatHintLine("Path", "first |  second ");
  size_t lineEnd = two.find("\r\n");
  ASSERT_NE(lineEnd, std::string::npos);
  std::string second = two.substr(lineEnd + 2);
  EXPECT_EQ(second.substr(second.size() - 8), "second\r\n");
  std::string indent = second.substr(0, second.size() - 8);
  EXPECT_EQ(indent, std::string(indent.size(), ' '));
  // The indent equals an empty label padded to 30 columns, so the parts stand below each other.
  EXPECT_EQ(indent, PadToHintColumns("", 30));
  EXPECT_EQ(std::count(two.begin(), two.end(), '\n'), 2);
  // An empty value leaves out the colon and the padding as well.
  EXPECT_EQ(ui::FormatHintLine("Empty", ""), "Empty\r\n");

  QFont font = TestFont();
  QFontMetrics metrics(font);
  std::string padded = PadToPixelWidth("ab", 200, font);
  // Padding is made of whole spaces, so the width can miss 200 by about half a space.
  EXPECT_NEAR(metrics.horizontalAdvance(QString::fromStdString(padded)), 200, metrics.horizontalAdvance(' ') / 2 + 1);
  // Text already wider than the target is returned as it is, not cut.
  EXPECT_EQ(PadToPixelWidth("a long text", 10, font), "a long text");
}

TEST(ReplaceSimilarColors, NearColoursSnapToTheColour) {
  QImage image = WhiteImage(3, 1);
  image.setPixelColor(0, 0, QColor(18, 18, 18));
  image.setPixelColor(1, 0, QColor(19, 0, 0));
  image.setPixelColor(2, 0, QColor(5, 5, 5));
  // The rectangle covers columns 0 and 1. A channel of 18 is below the tolerance of 19 and the
  // pixel turns black; a single channel of 19 is enough to keep the other.
  ReplaceSimilarColors(image, QRect(0, 0, 2, 1), clBlack, 19);
  EXPECT_EQ(image.pixelColor(0, 0), QColor(0, 0, 0));
  EXPECT_EQ(image.pixelColor(1, 0), QColor(19, 0, 0)); // 19 is not less than the tolerance
  EXPECT_EQ(image.pixelColor(2, 0), QColor(5, 5, 5));  // outside the rectangle
}

TEST(ListItemBackground, SelectedItemsArePaintedOnlyInsideTheRectangle) {
  QImage image = Paint(60, 40, [](QPainter& p) {
    // Covers columns 10 to 49 and rows 10 to 29; the two white checks lie outside, the third in
    // its middle.
    DrawListItemBackground(p, QRect(10, 10, 40, 20), TListItemState::Selected, 0);
  });
  EXPECT_EQ(image.pixelColor(5, 5), QColor(Qt::white));
  EXPECT_EQ(image.pixelColor(55, 35), QColor(Qt::white));
  EXPECT_NE(image.pixelColor(30, 20), QColor(Qt::white));
  QImage normal = Paint(60, 40, [](QPainter& p) {
    DrawListItemBackground(p, QRect(10, 10, 40, 20), TListItemState::Normal, 15);
  });
  // An item in the normal state leaves the middle of the rectangle as it was.
  EXPECT_EQ(normal.pixelColor(30, 20), QColor(Qt::white));
}

TEST(ResourceBitmap, DrawsTheProgramsOwnPictureScaled) {
  QImage image = Paint(64, 64, [](QPainter& p) {
    p.setBrush(Qt::white);
    EXPECT_TRUE(DrawResourceBitmap(p, "vastmere", QRect(0, 0, 64, 64)));
    // An unknown name is reported by the return value, not by an exception.
    EXPECT_FALSE(DrawResourceBitmap(p, "no-such-picture", QRect(0, 0, 1, 1)));
  });
  EXPECT_NE(image.pixelColor(32, 32), QColor(Qt::white));
}

TEST(StyledText, TakesThePalettesTextColourUnlessAFontColourIsGiven) {
  QWidget bar;
  QPalette palette = bar.palette();
  palette.setColor(QPalette::WindowText, QColor(0, 0, 255));
  bar.setPalette(palette);
  bar.setFont(TestFont(20));
  // The most saturated ink: the middle of a stroke, free of antialiasing.
  auto inkColour = [](const QImage& pImage) {
    QColor darkest(Qt::white);
    for (int y = 0; y < pImage.height(); ++y)
      for (int x = 0; x < pImage.width(); ++x)
        if (qGray(pImage.pixel(x, y)) < qGray(darkest.rgb())) darkest = pImage.pixelColor(x, y);
    return darkest;
  };
  QImage styled = Paint(100, 30, [&](QPainter& p) { DrawStyledText(p, &bar, "H", QRect(0, 0, 100, 30), TAlignment::taLeftJustify); });
  EXPECT_TRUE(Near(inkColour(styled), QColor(0, 0, 255), 40));
  QColor red(200, 0, 0);
  QImage given = Paint(100, 30, [&](QPainter& p) {
    QFont font = TestFont(20);
    // The passed colour wins over the blue of the widget's palette, which still applies when none
    // is given.
    DrawStyledText(p, &bar, "H", QRect(0, 0, 100, 30), TAlignment::taLeftJustify, &font, &red);
  });
  EXPECT_TRUE(Near(inkColour(given), red, 40));
  QImage image(1, 1, QImage::Format_RGB32);
  QPainter painter(&image);
  // The widget supplies the palette, so a null one is refused with an exception.
  EXPECT_THROW(DrawStyledText(painter, nullptr, "x", QRect(), TAlignment::taCenter), EInvalidOperation);
}
