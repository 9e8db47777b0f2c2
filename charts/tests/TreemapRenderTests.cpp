/*
 * Paints small trees into images and compares single pixels, or counts of pixels, with expected
 * colours. Several tests use one leaf that covers the whole root, so the cell's rectangle is the
 * image's and no neighbour disturbs the reading. The light models and the smoothing are called
 * directly, without a job. Elsewhere DoWork has to run before the bitmap, the legend or the
 * laid-out elements are read.
 */
#include "testsupport/Kiv.Test.Treemap.h"

#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>

#include <map>
#include <set>

using namespace kiv;
using namespace kiv::treemap_test;

namespace {

int Grey(uint32_t rgb) { return (((rgb >> 16) & 0xFF) + ((rgb >> 8) & 0xFF) + (rgb & 0xFF)) / 3; }

// Pixels inside r that differ from the cell colour, split by whether they are lighter or darker.
struct TTextPixels {
  // lighter and darker together cover every differing pixel. nearBlack counts only pure black,
  // nearWhite counts greys above 240, and both overlap with the first two.
  int lighter = 0, darker = 0, nearBlack = 0, nearWhite = 0;
};
TTextPixels CountTextPixels(const QImage& pImage, const TRect& r, TColor pCell) {
  TTextPixels t;
  const uint32_t cell = Rgb(pCell);
  for (int y = r.Top; y < r.Bottom; ++y)
    for (int x = r.Left; x < r.Right; ++x) {
      uint32_t p = PixelAt(pImage, x, y);
      if (p == cell) continue;
      if (Grey(p) > Grey(cell)) ++t.lighter;
      else ++t.darker;
      if (p == 0) ++t.nearBlack;
      if (Grey(p) > 240) ++t.nearWhite;
    }
  return t;
}

// A root with one leaf that covers it.
Ref<TTreemapWorkItem> SingleCellJob(TTestTree& tree, int32_t w, int32_t h, TColor pCell,
                                    TTreemapFlags pFlags = {TTreemapFlag::tmfShowLeafs,
                                                            TTreemapFlag::tmfShowLeafCaptions}) {
  Ref<TTreemapWorkItem> job = NewLayoutJob(tree, w, h, pFlags);
  // The list is read by layer: black goes to the root at 0 and pCell to the leaf at 1. A black
  // root would stand out wherever the leaf failed to cover it.
  job->SetColors(TTreemapColorList({TTreemapColors::RGB(0, 0, 0), pCell}));
  return job;
}

} // namespace

TEST(TreemapRender, FlatCellFrameBevelAndFill) {
  const TColor cell = TTreemapColors::RGB(10, 20, 250);
  TTestTree tree(1);
  tree.Add(1, "", 1);
  Ref<TTreemapWorkItem> job = SingleCellJob(tree, 40, 40, cell, {TTreemapFlag::tmfShowLeafs, TTreemapFlag::tmfHighlightCellBorders});
  job->SetBorder(1);
  job->SetBevelWidth(1);
  std::vector<TRect> afterDraw;
  job->SetOnAfterDrawItem([&](void*, QPainter&, const TRect& r, const TTreemapItem& item, ITreeMapWorkItem*) {
    // The ID keeps only the leaf's call. The rectangle it reports is one pixel in from the 40 x 40
    // cell, though the frame is two pixels wide.
    if (item.ID == 2) afterDraw.push_back(r);
  });
  job->DoWork();
  const QImage& image = *job->GetClientBitmap();
  const uint32_t f1 = Rgb(TTreemapColors::GetReducedColor(cell, 0.12));
  const uint32_t f2 = Rgb(TTreemapColors::GetReducedColor(cell, 0.1));
  // Along the middle row from the left edge: two pixels of frame, one of bevel, then the cell.
  const int y = 20;
  EXPECT_EQ(PixelAt(image, 0, y), f1);
  EXPECT_EQ(PixelAt(image, 1, y), f1);
  EXPECT_EQ(PixelAt(image, 2, y), f2);
  EXPECT_EQ(PixelAt(image, 3, y), Rgb(cell));
  EXPECT_EQ(PixelAt(image, 36, y), Rgb(cell));
  EXPECT_EQ(PixelAt(image, 37, y), f2);
  EXPECT_EQ(PixelAt(image, 39, y), f1);
  // Guards the checks above: if both reductions rounded to one colour, frame and bevel could not
  // be told apart.
  EXPECT_NE(f1, f2);
  EXPECT_EQ(afterDraw, (std::vector<TRect>{{1, 1, 39, 39}}));
}

TEST(TreemapRender, BevelStyleCellHasARaisedEdge) {
  const TColor cell = TTreemapColors::RGB(90, 120, 200);
  TTestTree tree(1);
  tree.Add(1, "", 1);
  Ref<TTreemapWorkItem> job = SingleCellJob(tree, 40, 40, cell, {TTreemapFlag::tmfShowLeafs});
  job->SetPaintAlgorithm(TPaintAlgorithm::paBevelStyle);
  job->SetBorder(1);
  job->DoWork();
  const QImage& image = *job->GetClientBitmap();
  // The child's rectangle grows one pixel out at the left and top; R1 is one in from it.
  auto rect = RectOf(job->GetCachedElements()->Children[0]);
  // For a child of (0, 0)-(40, 40) this gives l = t = 0 and r = b = 38. Right and Bottom are
  // exclusive, so 39 is the last pixel and 38 is one in from it.
  const int l = rect.Left - 1 + 1, t = rect.Top - 1 + 1, r = rect.Right - 1 - 1, b = rect.Bottom - 1 - 1;
  // The edge is two pixels deep: 227 then white at the left, 105 then 160 at the right, counted
  // from outside. The offset of 5 keeps the probes clear of the corners, where two edges meet.
  EXPECT_EQ(PixelAt(image, l, t + 5), Rgb(TTreemapColors::RGB(227, 227, 227)));
  EXPECT_EQ(PixelAt(image, l + 1, t + 5), Rgb(TTreemapColors::White));
  EXPECT_EQ(PixelAt(image, r, t + 5), Rgb(TTreemapColors::RGB(105, 105, 105)));
  EXPECT_EQ(PixelAt(image, r - 1, t + 5), Rgb(TTreemapColors::RGB(160, 160, 160)));
  EXPECT_EQ(PixelAt(image, l + 5, b), Rgb(TTreemapColors::RGB(105, 105, 105)));
  EXPECT_EQ(PixelAt(image, l + 5, t + 5), Rgb(cell));
}

TEST(TreemapRender, CaptionsAppearOnlyWhereTheTextModeLetsThemFit) {
  // The "too low" case is exactly this high and shows nothing, so a caption needs more room than
  // the bare text height.
  const int th = QFontMetrics(TestFont()).height();
  struct TCase {
    const char* name;
    TTextMode mode;
    int w, h;
    std::string caption;
    TColor cell;
    bool drawn;
  };
  const TColor light = TTreemapColors::RGB(230, 230, 200), dark = TTreemapColors::RGB(20, 20, 120);
  const TCase cases[] = {
      {"wide", TTextMode::tmShowPossible, 200, 40, "Caption", light, true},
      {"narrow, ellipsis", TTextMode::tmShowPossible, 30, 40, "A rather long caption", light, true},
      {"narrow, cut off", TTextMode::tmCutOff, 30, 40, "A rather long caption", light, true},
      {"narrow, not shown", TTextMode::tmDontShow, 30, 40, "A rather long caption", light, false},
      {"wide enough, not shown mode", TTextMode::tmDontShow, 200, 40, "Caption", light, true},
      {"too low", TTextMode::tmShowPossible, 200, th, "Caption", light, false},
      {"ampersand stays visible", TTextMode::tmShowPossible, 200, 40, "&", light, true},
      {"dark cell", TTextMode::tmShowPossible, 200, 40, "Caption", dark, true},
  };
  for (const TCase& c : cases) {
    TTestTree tree(1);
    tree.Add(1, c.caption, 1);
    Ref<TTreemapWorkItem> job = SingleCellJob(tree, c.w, c.h, c.cell);
    job->SetTextMode(c.mode);
    job->DoWork();
    TTextPixels t = CountTextPixels(*job->GetClientBitmap(), TRect{0, 0, c.w, c.h}, c.cell);
    // The count runs over the whole image, so a cell without a caption must be one even colour
    // right to its edges.
    EXPECT_EQ(t.lighter + t.darker > 0, c.drawn) << c.name;
    if (!c.drawn) continue;
    if (c.cell == light) {
      // Black text and no shadow on a light cell.
      EXPECT_EQ(t.lighter, 0) << c.name;
    } else {
      // White text over a black shadow on a dark one.
      EXPECT_GT(t.nearWhite, 0) << c.name;
      EXPECT_GT(t.darker, 0) << c.name;
    }
  }
}

TEST(TreemapRender, CushionIsBrightestNearTheCellCentre) {
  for (TPaintAlgorithm algorithm : {TPaintAlgorithm::paCushion, TPaintAlgorithm::paCushionPhong}) {
    const TColor cell = TTreemapColors::RGB(200, 200, 200);
    TTestTree tree(1);
    tree.Add(1, "", 1);
    Ref<TTreemapWorkItem> job = SingleCellJob(tree, 120, 80, cell, {TTreemapFlag::tmfShowLeafs});
    job->SetPaintAlgorithm(algorithm);
    Ref<TPhongProperties> phong = Make<TPhongProperties>();
    job->SetPhongShading(phong);
    job->DoWork();
    const QImage& image = *job->GetClientBitmap();
    // The strict comparison below keeps the first of equally bright pixels, the topmost and then
    // the leftmost one. The tolerances of 12 and 8 are a tenth of the width and the height.
    int best = -1, bx = 0, by = 0;
    for (int y = 0; y < 80; ++y)
      for (int x = 0; x < 120; ++x)
        if (Grey(PixelAt(image, x, y)) > best) {
          best = Grey(PixelAt(image, x, y));
          bx = x;
          by = y;
        }
    EXPECT_NEAR(bx, 60, 12) << int(algorithm);
    EXPECT_NEAR(by, 40, 8) << int(algorithm);
    const int centre = Grey(PixelAt(image, 60, 40));
    for (auto [x, y] : {std::pair{2, 2}, {117, 2}, {2, 77}, {117, 77}})
      EXPECT_LT(Grey(PixelAt(image, x, y)) + 40, centre) << int(algorithm) << " corner " << x << "," << y;
  }
}

TEST(TreemapRender, LightModels) {
  // A normal along the light keeps the colour; one facing away keeps the ambient 40 / 255.
  EXPECT_NEAR(TCushionShading::CushionFactor(0.1, -0.2), 1.0, 1e-6);
  EXPECT_DOUBLE_EQ(TCushionShading::CushionFactor(-100, 200), 40.0 / 255);
  EXPECT_LT(TCushionShading::CushionFactor(0, 0), 1.0);

  struct TCase {
    bool layerColors;
    TColor color;
    int expected[3];
    int32_t material; // percent of red in the ambient and diffuse colours
  };
  // Flat normal, light and viewer on the axis: d = 1, spec = 1.
  const TCase cases[] = {
      {true, TTreemapColors::RGB(255, 0, 0), {255, 115, 115}, 1},  // 0.35 c + 0.2 c + 0.45
      {true, TTreemapColors::RGB(100, 0, 0), {170, 115, 115}, 1},  // 0.55 * 100 + 114.75
      // The material colours in percent: the defaults (1, 0, 0) and (1, 1, 1) are almost black.
      {false, TTreemapColors::RGB(0, 255, 0), {3, 1, 1}, 1},
      {false, TTreemapColors::RGB(0, 255, 0), {255, 115, 115}, 100},
  };
  for (const TCase& c : cases) {
    Ref<TPhongProperties> p = Make<TPhongProperties>();
    p->SetPhongDifferentLayerColors(c.layerColors);
    p->SetPhongAmbientColorR(c.material);
    p->SetPhongDiffuseColorR(c.material);
    // Without layer colours, material 1 means one percent: red is 0.01 * 255 = 2.55, which becomes
    // 3, and green and blue get only the specular 0.45 * 2.55 = 1.15, which becomes 1. At 100
    // percent the specular colour has to go up as well, or green and blue could not reach 0.45 *
    // 255 = 114.75, which becomes 115.
    if (c.material == 100) {
      p->SetPhongSpecularColorR(100);
      p->SetPhongSpecularColorG(100);
      p->SetPhongSpecularColorB(100);
    }
    auto lighting = TCushionShading::TLighting::From(*p);
    int out[3];
    TCushionShading::PhongPixel(lighting, 0, 0, c.color, out);
    EXPECT_EQ(out[0], c.expected[0]);
    EXPECT_EQ(out[1], c.expected[1]);
    EXPECT_EQ(out[2], c.expected[2]);
  }
}

TEST(TreemapRender, AContainerWhoseChildrenHaveNoSizeShowsTheDottedBackground) {
  const TColor folderColor = TTreemapColors::RGB(200, 220, 240);
  TTestTree tree(100);
  TTreemapElementID folder = tree.Add(1, "", 100, folderColor);
  tree.Add(folder, "", 0);
  Ref<TTreemapWorkItem> job = NewLayoutJob(tree, 60, 60, {TTreemapFlag::tmfShowLeafs, TTreemapFlag::tmfParents});
  job->SetPadding(3);
  job->DoWork();
  const QImage& image = *job->GetClientBitmap();
  // The padding frame keeps the folder's colour; inside it, one black dot per 3 x 3 tile.
  for (int x = 0; x < 60; ++x) ASSERT_EQ(PixelAt(image, x, 1), Rgb(folderColor)) << x;
  int dots = 0, plain = 0;
  for (int y = 3; y < 57; ++y)
    for (int x = 3; x < 57; ++x) {
      uint32_t p = PixelAt(image, x, y);
      if (p == 0) ++dots;
      else if (p == Rgb(folderColor)) ++plain;
    }
  // The area inside the padding is 54 x 54, from 3 to 57, which holds 18 x 18 tiles: 324 dots and
  // 2592 plain pixels. Together they make up all 2916, so no third colour can occur.
  EXPECT_EQ(dots, 18 * 18);
  EXPECT_EQ(plain, 54 * 54 - 18 * 18);
}

TEST(TreemapRender, ScrollOffsetShowsTheRightPartOfThePicture) {
  TTestTree tree(100);
  tree.Add(1, "", 50, TTreemapColors::RGB(255, 0, 0));
  tree.Add(1, "", 50, TTreemapColors::RGB(0, 0, 255));
  Ref<TTreemapWorkItem> job = NewLayoutJob(tree, 200, 100);
  job->SetClientRect(TRect{0, 0, 100, 100});
  // The layout stays 200 wide and the image shows its columns 100 to 199, so the probe at x = 50
  // reads column 150, in the blue half.
  job->SetScrollOffset(TPoint{100, 0});
  job->DoWork();
  const QImage& image = *job->GetClientBitmap();
  ASSERT_EQ(image.width(), 100);
  // Equal values: the captions decide, both empty, so the first asked (red) lies at the left.
  EXPECT_EQ(PixelAt(image, 50, 50), Rgb(TTreemapColors::RGB(0, 0, 255)));
  EXPECT_EQ(job->GetCachedElements()->Children.size(), 2u);
}

TEST(TreemapRender, LegendShowsOneSwatchPerLayerPainted) {
  // Four layers deep (root at 0), room for ten swatches: four entries.
  TTestTree tree(100);
  TTreemapElementID a = tree.Add(1, "a", 100);
  TTreemapElementID b = tree.Add(a, "b", 100);
  tree.Add(b, "c", 100);
  const auto colors = TTreemapColorSchemeHelper::GetColors(TTreemapColorScheme::Default);
  QImage probe(1, 1, QImage::Format_RGB32);
  // Text width depends on the device's resolution, so it is measured on a probe image: 3780 dots
  // per metre times 0.0254 is 96 PPI. The result is the width of one entry, and the legend
  // rectangle below is made to hold ten.
  probe.setDotsPerMeterX(3780);
  probe.setDotsPerMeterY(3780);
  const int cw = 5 + 2 + 4 + QFontMetrics(TestFont(), &probe).horizontalAdvance(" Level XX") + 1;
  struct TCase {
    int height;
    TLegendContent content;
    size_t expected;
  };
  const TCase cases[] = {
      {60, {}, 4},
      {60, {{TTreemapColors::RGB(1, 2, 3), "one"}, {TTreemapColors::RGB(4, 5, 6), "two"}}, 2},
      {9, {}, 0}, // lower than twice the margin: only the framed background
  };
  for (const TCase& c : cases) {
    Ref<TTreemapWorkItem> job = NewLayoutJob(tree, 100, 100, {TTreemapFlag::tmfShowLeafs, TTreemapFlag::tmfLegend});
    job->SetBorder(1);
    job->SetBevelWidth(1);
    job->SetLegendRect(TRect{0, 0, 10 * cw + 5 + 3, c.height});
    job->SetLegendContent(c.content);
    job->DoWork();
    EXPECT_EQ(job->GetDeepestLayer(), 3);
    const QImage& legend = *job->GetLegendBitmap();
    std::set<uint32_t> seen;
    // A row ten pixels above the bottom cuts through the swatches. At height 9 it is -1, and the
    // loop then reads nothing.
    const int y = c.height - 10;
    for (int x = 0; x < legend.width() && y > 0; ++x) seen.insert(PixelAt(legend, x, y));
    size_t swatches = 0;
    if (c.content.empty()) {
      for (size_t i = 0; i < colors.size(); ++i)
        if (seen.count(Rgb(colors[i]))) {
          // Indexes 0 to 3 belong to the root, a, b and c; a later colour would mean a swatch for
          // a layer that was not painted.
          EXPECT_LT(i, c.expected);
          ++swatches;
        }
    } else {
      for (const auto& [color, text] : c.content) swatches += seen.count(Rgb(color));
    }
    EXPECT_EQ(swatches, c.expected) << c.height;
    if (c.height < 10) {
      EXPECT_EQ(PixelAt(legend, 0, 0), 0u);
      for (int yy = 1; yy < c.height - 1; ++yy)
        for (int x = 1; x < legend.width() - 1; ++x) ASSERT_EQ(PixelAt(legend, x, yy), 0xFFFFFFu);
    }
  }
}

TEST(TreemapRender, FilesOfAFolderBecomeOneRestCellWithoutLeafCells) {
  TTestTree tree(100);
  tree.AddLeaves(1, {60, 30, 10});
  Ref<TTreemapWorkItem> job = NewLayoutJob(tree, 200, 100, {TTreemapFlag::tmfShowLeafCaptions});
  // The second colour would mark a leaf cell of its own; it is darker than the root's, so the
  // counts below would find it.
  job->SetColors(TTreemapColorList({TTreemapColors::RGB(240, 240, 240), TTreemapColors::RGB(200, 200, 200)}));
  job->SetCaptionRest("Files");
  job->DoWork();
  const QImage& image = *job->GetClientBitmap();
  const auto& children = job->GetCachedElements()->Children;
  ASSERT_EQ(children.size(), 3u);
  // The root's colour shows everywhere except the rest caption in the first file's cell.
  TTextPixels first = CountTextPixels(image, RectOf(children[0]), TTreemapColors::RGB(240, 240, 240));
  EXPECT_GT(first.darker, 0);
  for (size_t i = 1; i < children.size(); ++i) {
    TTextPixels other = CountTextPixels(image, RectOf(children[i]), TTreemapColors::RGB(240, 240, 240));
    EXPECT_EQ(other.darker + other.lighter, 0) << i;
  }
}

TEST(TreemapRender, SmoothingAveragesInPlaceFromTheTopLeft) {
  // The plain reading of the rule: nine reads per channel, in place, row by row.
  auto reference = [](std::vector<uint32_t>& px, int stride, const TRect& c) {
    // Two columns at each side and one row at the top and bottom are left as they are. Pixels
    // above and to the left are already smoothed when they are read, so the loops must run in this
    // order.
    for (int row = 1; row <= c.Height() - 2; ++row)
      for (int col = 2; col <= c.Width() - 3; ++col) {
        const int x = c.Left + col, y = c.Top + row;
        uint32_t sums[3] = {0, 0, 0};
        for (int dy = -1; dy <= 1; ++dy)
          for (int dx = -1; dx <= 1; ++dx) {
            uint32_t p = px[size_t((y + dy) * stride + x + dx)];
            sums[0] += (p >> 16) & 0xFF;
            sums[1] += (p >> 8) & 0xFF;
            sums[2] += p & 0xFF;
          }
        px[size_t(y * stride + x)] = 0xFF000000u | (sums[0] / 9) << 16 | (sums[1] / 9) << 8 | sums[2] / 9;
      }
  };
  const int stride = 23, height = 17;
  // A fixed seed makes the noise the same in each run; the shift leaves 24 varying bits for the
  // colour below the full alpha.
  uint32_t seed = 12345;
  std::vector<uint32_t> pixels(size_t(stride * height));
  for (uint32_t& p : pixels) {
    seed = seed * 1103515245u + 12345u;
    p = 0xFF000000u | (seed >> 8);
  }
  // The last two are the limits: 4 x 3 has no column that is two away from both sides and must
  // stay unchanged, and 5 x 3 has exactly one inner pixel, at (3, 2).
  for (TRect region : {TRect{0, 0, 23, 17}, TRect{3, 2, 20, 15}, TRect{5, 5, 9, 8}, TRect{1, 1, 6, 4}}) {
    std::vector<uint32_t> expected = pixels, actual = pixels;
    reference(expected, stride, region);
    TCushionShading::Smooth(reinterpret_cast<unsigned char*>(actual.data()), stride * 4, region);
    // The whole buffer is compared, so a write outside the region shows too.
    EXPECT_EQ(actual, expected) << region.Left << "," << region.Top << " " << region.Width() << "x" << region.Height();
  }
}
