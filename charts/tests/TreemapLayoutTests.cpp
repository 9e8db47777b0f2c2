#include "testsupport/Kiv.Test.Treemap.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace kiv;
using namespace kiv::treemap_test;

namespace {

std::shared_ptr<const TSortArrayElement> LayOut(TTreemapWorkItem& pJob) {
  pJob.DoWork();
  return pJob.GetCachedElements();
}

std::vector<TRect> ChildRects(const TSortArrayElement& pNode) {
  std::vector<TRect> out;
  for (const TSortArrayElement& c : pNode.Children) out.push_back(RectOf(c));
  return out;
}

} // namespace

TEST(TreemapLayout, StripDirectionFollowsTheOrientationFlag) {
  // Values 50, 30, 20 in 200 x 100: hand-computed strips.
  struct TCase {
    TTreemapFlags flags;
    std::vector<TRect> expected;
  };
  const TCase cases[] = {
      // Without the flag the first strip is a column at the left.
      {{TTreemapFlag::tmfShowLeafs}, {{0, 0, 100, 100}, {100, 0, 200, 60}, {100, 60, 200, 100}}},
      // With it, a row at the top.
      {{TTreemapFlag::tmfShowLeafs, TTreemapFlag::tmfKeepOrientation},
       {{0, 0, 125, 80}, {125, 0, 200, 80}, {0, 80, 200, 100}}},
  };
  for (const TCase& c : cases) {
    TTestTree tree(100);
    tree.AddLeaves(1, {50, 30, 20});
    Ref<TTreemapWorkItem> job = NewLayoutJob(tree, 200, 100, c.flags);
    auto root = LayOut(*job);
    EXPECT_EQ(ChildRects(*root), c.expected) << c.flags.Bits();
  }
}

TEST(TreemapLayout, ANewStripTakesTwoElementsWithoutRatingTheFirstAlone) {
  // 50 fills a column of 50 x 100. Alone, the next 25 would be a 50 x 50 square; but the new
  // strip is always tried with two elements, so 25 and 25 become two 25 x 100 slivers.
  TTestTree tree(100);
  tree.AddLeaves(1, {50, 25, 25});
  Ref<TTreemapWorkItem> job = NewLayoutJob(tree, 100, 100);
  auto root = LayOut(*job);
  EXPECT_EQ(ChildRects(*root), (std::vector<TRect>{{0, 0, 50, 100}, {50, 0, 75, 100}, {75, 0, 100, 100}}));
}

TEST(TreemapLayout, ChildrenTileTheNodeAndTheLastReachesTheFarCorner) {
  const std::vector<std::vector<int64_t>> cases = {
      {50, 25, 12, 8, 5}, {1, 1, 1, 1, 1, 1, 1}, {97, 1, 1, 1}, {10, 9, 8, 7, 6, 5, 4, 3, 2, 1}};
  for (const auto& values : cases) {
    for (TTreemapFlags flags : {TTreemapFlags{TTreemapFlag::tmfShowLeafs},
                                TTreemapFlags{TTreemapFlag::tmfShowLeafs, TTreemapFlag::tmfKeepOrientation}}) {
      TTestTree tree(0);
      int64_t sum = 0;
      for (int64_t v : values) sum += v;
      tree.Node(1).Value = sum;
      tree.AddLeaves(1, values);
      Ref<TTreemapWorkItem> job = NewLayoutJob(tree, 100, 100, flags);
      auto root = LayOut(*job);
      auto rects = ChildRects(*root);
      ASSERT_EQ(rects.size(), values.size());
      int64_t area = 0;
      for (size_t i = 0; i < rects.size(); ++i) {
        EXPECT_FALSE(rects[i].IsEmpty()) << "child " << i << " of " << values.size();
        area += int64_t(rects[i].Width()) * rects[i].Height();
        for (size_t j = 0; j < i; ++j) EXPECT_FALSE(rects[i].IntersectsWith(rects[j])) << i << " overlaps " << j;
      }
      EXPECT_EQ(area, 100 * 100);
      const TSortArrayElement& last = root->Children.back();
      EXPECT_FLOAT_EQ(last.X + last.Width, 100.0f);
      EXPECT_FLOAT_EQ(last.Y + last.Height, 100.0f);
    }
  }
}

TEST(TreemapLayout, LayoutStopsWhereAClosedStripEndsBelowTheMinimumSize) {
  // 10 x 10: 96 fills a column; 2 and 1 share a row strip 7.5 high whose last cell is less than a
  // pixel wide, so closing that strip stops the layout before the last child.
  TTestTree tree(100);
  tree.AddLeaves(1, {96, 2, 1, 1});
  Ref<TTreemapWorkItem> job = NewLayoutJob(tree, 10, 10);
  job->SetMinimumSize(10);
  auto root = LayOut(*job);
  const auto& c = root->Children;
  ASSERT_EQ(c.size(), 4u);
  EXPECT_GT(c[1].Width, 0);
  EXPECT_GT(c[2].Width, 0);
  EXPECT_EQ(c[3].Width, 0);
  EXPECT_EQ(c[3].Height, 0);
  // The last strip is not placed, so the cell before the stop keeps its own height instead of
  // being stretched to the bottom corner.
  EXPECT_FLOAT_EQ(c[2].Height, 7.5f);
  EXPECT_LT(c[2].Y + c[2].Height, 10.0f);
}

TEST(TreemapLayout, SizeTests) {
  struct TCase {
    int32_t ppi;
    int64_t minimumSize, minimumEdge;
    TRect rect;
    bool expected;
  };
  const TCase cases[] = {
      {96, 10, 0, {0, 0, 2, 2}, false},   {96, 10, 0, {0, 0, 4, 4}, true},
      {96, 10, 0, {0, 0, 1, 40}, false},  // a thin cell needs more area: sqrt(1/40) * 40 < 10
      {96, 10, 0, {0, 0, 2, 20}, true},   // sqrt(0.1) * 40 = 12.6
      {96, 1, 0, {0, 0, 0, 50}, false},   {96, 0, 0, {0, 0, 0, 50}, true},
      {192, 1, 5, {0, 0, 9, 100}, false}, // the edge of 5 is 10 pixels at 192 PPI
      {192, 1, 5, {0, 0, 10, 100}, true}, {192, 1, 5, {0, 0, 100, 9}, false},
      {192, 10, 0, {0, 0, 4, 4}, false},  // 4 pixels at 192 PPI are 2 at 96
  };
  for (const TCase& c : cases) {
    TTestTree tree(1);
    Ref<TTreemapWorkItem> job = NewLayoutJob(tree, 10, 10);
    auto image = std::make_unique<QImage>(10, 10, QImage::Format_RGB32);
    image->setDotsPerMeterY(RoundInt(c.ppi / 0.0254));
    image->setDotsPerMeterX(RoundInt(c.ppi / 0.0254));
    job->SetClientBitmap(std::move(image));
    job->SetMinimumSize(c.minimumSize);
    job->SetMinimumEdgeSize(c.minimumEdge);
    EXPECT_EQ(job->GetCanvasPPI(), c.ppi);
    EXPECT_EQ(job->IsLargeEnough(c.rect), c.expected)
        << c.ppi << " PPI, " << c.rect.Width() << " x " << c.rect.Height() << ", minimum " << c.minimumSize;
  }
  // A shrink past the middle collapses to the middle.
  EXPECT_EQ(TTreemapWorkItem::ShrinkRect(TRect{0, 0, 10, 4}, 3), (TRect{3, 2, 7, 2}));
  EXPECT_EQ(TTreemapWorkItem::ShrinkRect(TRect{0, 0, 10, 10}, 3), (TRect{3, 3, 7, 7}));
}

TEST(TreemapLayout, AZeroValueNodeLaysItsChildrenOutInEqualAreas) {
  TTestTree tree(0);
  tree.Add(1, "a", 70);
  tree.Add(1, "b", 20);
  TTreemapElementID folder = tree.Add(1, "folder", 10);
  tree.Add(folder, "x", 9);
  tree.Add(folder, "y", 1);
  Ref<TTreemapWorkItem> job = NewLayoutJob(tree, 90, 90);
  auto root = LayOut(*job);
  ASSERT_EQ(root->Children.size(), 3u);
  for (const TSortArrayElement& c : root->Children) EXPECT_NEAR(c.Width * c.Height, 2700.0f, 1.0f) << c.Data.Caption;
  const TSortArrayElement* f = FindElement(*root, "folder");
  ASSERT_NE(f, nullptr);
  // The folder was laid out further with its value back at 0, so its children split equally too.
  EXPECT_EQ(f->Data.Value, 0);
  ASSERT_EQ(f->Children.size(), 2u);
  EXPECT_NEAR(f->Children[0].Width * f->Children[0].Height, f->Children[1].Width * f->Children[1].Height, 1.0f);
  EXPECT_EQ(FindElement(*root, "a")->Data.Value, 1);
  EXPECT_EQ(FindElement(*root, "b")->Data.Value, 1);
}

TEST(TreemapLayout, ChildrenAreSortedByValueThenCaptionAndKeepTheirIndex) {
  TTestTree tree(60);
  tree.Add(1, "gamma", 10);
  tree.Add(1, "Beta", 10);
  tree.Add(1, "big", 30);
  tree.Add(1, "alpha", 10);
  Ref<TTreemapWorkItem> job = NewLayoutJob(tree, 100, 100);
  auto root = LayOut(*job);
  std::vector<std::string> order;
  std::vector<int32_t> indexes;
  for (const TSortArrayElement& c : root->Children) {
    order.push_back(c.Data.Caption);
    indexes.push_back(c.TreemapItemIndex);
  }
  EXPECT_EQ(order, (std::vector<std::string>{"big", "alpha", "Beta", "gamma"}));
  EXPECT_EQ(indexes, (std::vector<int32_t>{2, 3, 1, 0}));
  // Each fetch names the sibling fetched before it: -1 for the root, -2 for a first child.
  EXPECT_EQ(tree.Previous, (std::vector<TTreemapElementID>{-1, -2, 2, 3, 4}));
}

TEST(TreemapLayout, ContainersKeepAPaddingFrameAndACaptionBand) {
  // Padding 3 and the root's extra 6 at 96 PPI; the images' band is at least the text height.
  TTestTree tree(100);
  TTreemapElementID folder = tree.Add(1, "folder", 100);
  tree.Add(folder, "file", 100);
  Ref<TTreemapWorkItem> job = NewLayoutJob(tree, 200, 200, {TTreemapFlag::tmfShowLeafs, TTreemapFlag::tmfParents});
  job->SetPadding(3);
  job->SetLayerDependentPadding(6);
  auto root = LayOut(*job);
  // Without tmfShowRoot the root is shrunk by its layer padding only.
  EXPECT_EQ(RectOf(root->Children[0]), (TRect{6, 6, 194, 194}));
  // Without images no caption band is reserved: the folder's child sits inside the padding.
  EXPECT_EQ(RectOf(root->Children[0].Children[0]), (TRect{9, 9, 191, 191}));

  Ref<TTreemapImageList> images = Make<TTreemapImageList>(16, 16);
  TTestTree tree2(100);
  TTreemapElementID folder2 = tree2.Add(1, "folder", 100);
  tree2.Add(folder2, "file", 100);
  Ref<TTreemapWorkItem> job2 =
      NewLayoutJob(tree2, 200, 200,
                   {TTreemapFlag::tmfShowLeafs, TTreemapFlag::tmfParents, TTreemapFlag::tmfShowNonLeafCaptions,
                    TTreemapFlag::tmfShowRoot});
  job2->SetPadding(3);
  job2->SetLayerDependentPadding(6);
  job2->SetCaptionPadding(2);
  job2->SetImages(images);
  auto root2 = LayOut(*job2);
  // The root reserves its header with padding 3 + 6, a band of max(16 + 2, text height) and 2.
  const int32_t band = std::max(18, QFontMetrics(TestFont(), job2->GetClientBitmap()).height());
  EXPECT_EQ(RectOf(root2->Children[0]), (TRect{9, 9 + band + 2, 191, 191}));
  EXPECT_EQ(RectOf(root2->Children[0].Children[0]), (TRect{12, 12 + 2 * (band + 2), 188, 188}));
}
