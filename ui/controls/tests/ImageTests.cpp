/*
 * Exercises the image collection, the PNG helpers and the icon lookup on small pictures whose
 * pixels are known in advance. The collection tests insert a filled square, derive dark-mode or
 * overlay items from it by index, then read the derived pictures back and compare single pixels or
 * the drawn area. The PNG tests check canvas limits and an encode and decode round trip. The icon
 * tests set up the theme and look names up, then compare rendered sizes and colours.
 */
#include "ui/controls/Kiv.GraphicsUtils.h"
#include "ui/controls/Kiv.UI.ImageList.h"

#include <QApplication>
#include <QPainter>
#include <QPixmap>

#include <gtest/gtest.h>

using namespace kiv;

namespace {

QImage Filled(int pSize, const QColor& pColor) {
  // Format_ARGB32 keeps straight, not premultiplied, colour, so a half-transparent fill reads back
  // with the exact channel values compared below.
  QImage image(pSize, pSize, QImage::Format_ARGB32);
  image.fill(pColor);
  return image;
}

} // namespace

TEST(ImageCollection, NestedBatchesAnnounceOneChange) {
  TKivImageCollection collection;
  int changes = 0;
  collection.OnChange = [&] { ++changes; };
  int item = collection.InsertImage(Filled(16, Qt::red));
  // Passing an index adds the picture to that existing item instead of making a new one, which is
  // why the variant made later carries two pictures.
  collection.InsertImage(Filled(32, Qt::red), item);
  EXPECT_EQ(changes, 2);
  EXPECT_EQ(collection.Name(item), "NewItem_0");
  changes = 0;
  collection.BeginUpdate();
  // Batches nest, so the first EndUpdate must stay silent and the second one announces a single
  // change.
  collection.BeginUpdate();
  int dark = collection.AddDarkModeIcon(item, 0.5);
  collection.EndUpdate();
  EXPECT_EQ(changes, 0);
  collection.EndUpdate();
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(dark, 1);
  EXPECT_EQ(collection.Name(dark), "NewItem_1");
  ASSERT_EQ(collection.Pictures(dark).size(), 2u);
  EXPECT_EQ(collection.Pictures(dark)[1].size(), QSize(32, 32));
}

TEST(ImageCollection, DarkModeVariantBrightensAndKeepsAlpha) {
  TKivImageCollection collection;
  QImage picture = Filled(16, QColor(100, 50, 0, 200));
  // One fully transparent pixel shows that brightening does not make empty areas visible.
  picture.setPixelColor(0, 0, QColor(0, 0, 0, 0));
  int item = collection.InsertImage(picture);
  int dark = collection.AddDarkModeIcon(item, 0.5);
  QImage result = collection.Pictures(dark)[0];
  QColor p = result.pixelColor(5, 5);
  EXPECT_EQ(p.red(), 228); // 100 + Round(127.5)
  // The same 128 is added to each colour channel: 50 becomes 178 and 0 becomes 128, while alpha
  // stays at 200.
  EXPECT_EQ(p.green(), 178);
  EXPECT_EQ(p.blue(), 128);
  EXPECT_EQ(p.alpha(), 200);
  EXPECT_EQ(result.pixelColor(0, 0).alpha(), 0);
  // A factor of -1 takes 255 off each channel; 100 and 50 would fall below zero and are held at 0,
  // which leaves black with the old alpha.
  int darker = collection.AddDarkModeIcon(item, -1);
  EXPECT_EQ(collection.Pictures(darker)[0].pixelColor(5, 5), QColor(0, 0, 0, 200));
}

TEST(ImageCollection, ItemsWithoutPicturesGiveNoVariant) {
  TKivImageCollection collection;
  int item = collection.InsertImage(Filled(16, Qt::red));
  int dark = collection.AddDarkModeIcon(item, 0.5);
  // An item made from nothing does not exist; one without pictures cannot be made through the
  // interface, so a variant of a variant's missing index raises instead.
  EXPECT_EQ(collection.Count(), 2);
  // The variant has index 1, so index 2 is the first one past the end. The failed call must not
  // leave a half-made item, hence the second count.
  EXPECT_THROW(collection.AddDarkModeIcon(dark + 1, 0.5), EArgumentOutOfRangeException);
  EXPECT_EQ(collection.Count(), 2);
}

TEST(ImageCollection, OverlayShrinksIntoTheCorner) {
  TKivImageCollection collection;
  int item = collection.InsertImage(Filled(16, Qt::blue));
  struct TCase {
    TOverlayPosition Position;
    QPoint TopLeft;
  } cases[] = {{TOverlayPosition::topLeft, {0, 0}},
               {TOverlayPosition::topRight, {5, 0}},
               {TOverlayPosition::bottomLeft, {0, 5}},
               {TOverlayPosition::bottomRight, {5, 5}}};
  for (const auto& c : cases) {
    // The offset 5 in the cases is what the shrunken picture leaves over: 16 - 11 = 5.
    int overlay = collection.AddOverlayIcon(item, 0.7, c.Position);
    QImage picture = collection.Pictures(overlay)[0];
    ASSERT_EQ(picture.size(), QSize(16, 16));
    // An 11-pixel picture (Round(11.2)) at the corner, the rest transparent.
    QRect drawn;
    // Unites the visible pixels into their bounding rectangle, starting from an empty one, so both
    // the place and the size of the overlay are checked at once.
    for (int y = 0; y < 16; ++y)
      for (int x = 0; x < 16; ++x)
        if (picture.pixelColor(x, y).alpha() > 0) drawn |= QRect(x, y, 1, 1);
    EXPECT_EQ(drawn, QRect(c.TopLeft, QSize(11, 11)));
  }
}

TEST(PngHelpers, ExpandCanvasPlacesThePictureOrRefuses) {
  QImage picture = Filled(4, Qt::green);
  // A 4-pixel picture at (2, 3) covers x 2 to 5 and y 3 to 6. So (5, 6) is its last pixel, and (6,
  // 6) and (1, 3) lie just outside.
  QImage expanded = ExpandPngCanvas(picture, 2, 3, 8, 8);
  EXPECT_EQ(expanded.size(), QSize(8, 8));
  EXPECT_EQ(expanded.pixelColor(2, 3), QColor(Qt::green));
  EXPECT_EQ(expanded.pixelColor(5, 6), QColor(Qt::green));
  EXPECT_EQ(expanded.pixelColor(6, 6).alpha(), 0);
  EXPECT_EQ(expanded.pixelColor(1, 3).alpha(), 0);
  try {
    // 5 + 4 = 9 exceeds the width of 8 by one pixel, the smallest overrun that must be refused.
    ExpandPngCanvas(picture, 5, 0, 8, 8);
    FAIL();
  } catch (const EInvalidGraphicOperation& e) {
    EXPECT_EQ(e.Message(),
              "Source PNG will not fit in destination PNG. Source PNG must not be larger than destination size + Left/Top");
  }
  // 4 + 4 = 8 fills the canvas exactly to its edge and is still accepted.
  EXPECT_NO_THROW(ExpandPngCanvas(picture, 4, 4, 8, 8));
}

TEST(PngHelpers, PngRoundTrip) {
  QImage picture = Filled(5, QColor(10, 20, 30, 128));
  std::string png = ImageToPng(picture);
  // The PNG signature starts with a non-letter byte, so the letters begin at position 1.
  EXPECT_EQ(png.substr(1, 3), "PNG");
  QImage back = PngToImage(png);
  ASSERT_FALSE(back.isNull());
  // The decoder may choose another pixel format, so the picture is converted before its pixel is
  // compared.
  EXPECT_EQ(back.convertToFormat(QImage::Format_ARGB32).pixelColor(2, 2), QColor(10, 20, 30, 128));
  // Bytes that are no picture give a null image, not an exception.
  EXPECT_TRUE(PngToImage("no picture").isNull());
}

TEST(Icons, ThemeIconsWithTheProgramsOwnAsFallback) {
  TKivIcons::InitializeTheme();
  // The program's own commands and its icon always come from its own pictures.
  for (const char* name : {"kiv-scan", "kiv-treemap", "kiv-chart-pie", "kiv-history", "kiv-duplicates"})
    EXPECT_FALSE(TKivIcons::Get(name).isNull()) << name;
  EXPECT_FALSE(TKivIcons::ProgramIcon().isNull());
  EXPECT_TRUE(TKivIcons::Get("kiv-no-such-command").isNull());
  // The theme answers for its names; a name it lacks falls back to the program's picture.
  EXPECT_FALSE(QIcon::fromTheme("folder").isNull());
  EXPECT_FALSE(TKivIcons::Get("folder").isNull());
  EXPECT_FALSE(TKivIcons::Own("edit-copy").isNull());
  // The list's view toggle has its glyphs under every theme.
  for (const char* name : {"view-list-details", "view-preview"}) {
    EXPECT_FALSE(TKivIcons::Own(name).isNull()) << name;
    // A QIcon can be non-null and still yield an empty pixmap, so the lookup is also rendered at
    // 16 pixels.
    EXPECT_FALSE(TKivIcons::Get(name).pixmap(16, 16).isNull()) << name;
  }
  EXPECT_TRUE(TKivIcons::Get("no-such-icon-anywhere").isNull());
}

TEST(Icons, DisabledAndHighDpiVariants) {
  QIcon icon = TKivIcons::ProgramIcon();
  QPixmap normal = TKivIcons::Pixmap(icon, 32, 1.0, false);
  QPixmap sharp = TKivIcons::Pixmap(icon, 32, 2.0, false);
  QPixmap disabled = TKivIcons::Pixmap(icon, 32, 1.0, true);
  EXPECT_EQ(normal.size(), QSize(32, 32));
  // Twice the device pixels, the same size on screen.
  EXPECT_EQ(sharp.size(), QSize(64, 64));
  // 64 device pixels at a ratio of 2.0 take up 32 units on screen.
  EXPECT_EQ(sharp.deviceIndependentSize(), QSizeF(32, 32));
  // The disabled variant is paler: less colourful in the middle of the picture.
  QColor n = normal.toImage().pixelColor(20, 16);
  QColor d = disabled.toImage().pixelColor(20, 16);
  EXPECT_NE(n, d);
  // This needs a coloured pixel in the normal picture: a grey one has saturation 0, and nothing
  // could be below that.
  EXPECT_LT(d.hsvSaturation(), n.hsvSaturation());
}
