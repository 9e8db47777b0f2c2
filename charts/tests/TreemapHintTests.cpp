/*
 * Asks a treemap job which element lies under a point and checks the answer field by field. For
 * each test the fixture runs one job to lay out a small tree, keeps the resulting elements, and
 * hands them to a second job that only calculates the hint. Both jobs must get the same padding,
 * because the points are chosen against the rectangles of the first layout.
 */
#include "testsupport/Kiv.Test.Treemap.h"

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::treemap_test;

namespace {

// docs (60) with a (40) and b (20), and the file top (40), in 200 x 100 with padding 3 and a
// 16-pixel caption band: docs (0, 0)-(120, 100) with its children in (3, 19)-(117, 97), a at
// (3, 19)-(79, 97), b at (79, 19)-(117, 97); top at (120, 0)-(200, 100).
class TreemapHint : public ::testing::Test {
protected:
  void SetUp() override {
    fDocs = fTree.Add(1, "docs", 60);
    fA = fTree.Add(fDocs, "a", 40);
    fTree.Add(fDocs, "b", 20);
    fTop = fTree.Add(1, "top", 40);
    Ref<TTreemapWorkItem> job = Configure(NewLayoutJob(fTree, 200, 100, Flags(true)));
    job->DoWork();
    fLaidOut = job->GetCachedElements();
    // The test points below are chosen for these rectangles, so a changed layout stops here: a
    // fatal failure in SetUp keeps the test body from running.
    ASSERT_EQ(RectOf(fLaidOut->Children[0]), (TRect{0, 0, 120, 100}));
    ASSERT_EQ(RectOf(fLaidOut->Children[0].Children[0]), (TRect{3, 19, 79, 97}));
  }

  static TTreemapFlags Flags(bool pShowLeafs) {
    TTreemapFlags f{TTreemapFlag::tmfParents, TTreemapFlag::tmfShowLeafCaptions, TTreemapFlag::tmfShowNonLeafCaptions};
    if (pShowLeafs) f.Include(TTreemapFlag::tmfShowLeafs);
    return f;
  }
  static Ref<TTreemapWorkItem> Configure(Ref<TTreemapWorkItem> job) {
    job->SetPadding(3);
    job->SetCaptionPadding(16);
    return job;
  }

  // A fresh job that is never run, as the control makes for a hint.
  THintData Hint(TPoint pPoint, bool pShowLeafs, TTreemapCheckHighlightEvent pHighlight = nullptr,
                 TPaintAlgorithm pAlgorithm = TPaintAlgorithm::paStandard) {
    // The elements come from fLaidOut, so this tree only serves to build the job and its content
    // has no bearing on the answer.
    TTestTree unused(1);
    Ref<TTreemapWorkItem> job = Configure(NewLayoutJob(unused, 200, 100, Flags(pShowLeafs)));
    job->SetPaintAlgorithm(pAlgorithm);
    job->SetOnCheckHighlight(std::move(pHighlight));
    THintData hint;
    hint.Initialize();
    // A marker that survives only if CalculateHint writes no caption.
    hint.TreemapItem.Caption = "untouched";
    job->CalculateHint(fLaidOut, TRect{0, 0, 200, 100}, pPoint, hint);
    EXPECT_NE(job->GetStatus(), TTaskStatus::Canceled);
    return hint;
  }

  TTestTree fTree{100};
  TTreemapElementID fDocs = 0, fA = 0, fTop = 0;
  std::shared_ptr<const TSortArrayElement> fLaidOut;
};

} // namespace

TEST_F(TreemapHint, APointOnAFoldersCaptionBandNamesTheFolder) {
  // y = 10 is above 19, where the children of docs begin, so no child can claim the point.
  THintData h = Hint({50, 10}, true);
  EXPECT_EQ(h.TreemapItem.Caption, "docs");
  EXPECT_EQ(h.TreemapItem.ID, fDocs);
  EXPECT_EQ(h.TreemapItem.Value, 60);
  EXPECT_EQ(h.ParentID, 1);
  EXPECT_EQ(h.Index, 0);
  EXPECT_EQ(h.HintPath, "\\docs");
  EXPECT_EQ(h.Layer, 1);
  EXPECT_EQ(h.HierarchyRects, (THierarchyRects{{0, 0, 120, 100}}));
}

TEST_F(TreemapHint, APointOnALeafNamesTheLeafOrWithoutLeafCellsItsFolder) {
  THintData leaf = Hint({40, 60}, true);
  EXPECT_EQ(leaf.TreemapItem.Caption, "a");
  EXPECT_EQ(leaf.TreemapItem.ID, fA);
  EXPECT_EQ(leaf.ParentID, fDocs);
  EXPECT_EQ(leaf.Index, 0);
  EXPECT_EQ(leaf.HintPath, "\\docs\\a");
  EXPECT_EQ(leaf.Layer, 2);
  EXPECT_EQ(leaf.HierarchyRects, (THierarchyRects{{0, 0, 120, 100}, {3, 19, 79, 97}}));

  // The same point lies in the cell of a, but with leaf cells off the answer stops at docs. Index
  // is then -1, and ParentID is the folder's own ID rather than that of its parent.
  THintData folder = Hint({40, 60}, false);
  EXPECT_EQ(folder.TreemapItem.Caption, "docs");
  EXPECT_EQ(folder.TreemapItem.ID, fDocs);
  EXPECT_EQ(folder.TreemapItem.Value, 60); // the flat algorithms name the folder's value
  EXPECT_EQ(folder.ParentID, fDocs);
  EXPECT_EQ(folder.Index, -1);
  EXPECT_EQ(folder.HintPath, "\\docs");
  EXPECT_TRUE(folder.HierarchyRects.empty());

  // The cushions name a folder without a value.
  THintData cushion = Hint({40, 60}, false, nullptr, TPaintAlgorithm::paCushion);
  EXPECT_EQ(cushion.TreemapItem.ID, fDocs);
  EXPECT_EQ(cushion.TreemapItem.Value, 0);
  EXPECT_EQ(cushion.Index, -1);
}

TEST_F(TreemapHint, APointOutsideChangesNothing) {
  for (TPoint p : {TPoint{500, 50}, TPoint{-1, -1}}) {
    THintData h = Hint(p, true);
    EXPECT_EQ(h.TreemapItem.Caption, "untouched");
    EXPECT_EQ(h.Index, -1);
    EXPECT_EQ(h.HintPath, "");
    EXPECT_EQ(h.Layer, 0);
  }
}

TEST_F(TreemapHint, AHighlightedContainerJoinsThePathWithoutEndingTheScan) {
  // x = 150 lies in top, to the right of docs, which ends at 120. docs enters the path only
  // through the callback, although it neither contains the point nor is the parent of top.
  THintData h = Hint({150, 50}, true, [this](const TSortArrayElement& e, bool& r) { r = e.Data.ID == fDocs; });
  EXPECT_EQ(h.TreemapItem.Caption, "top");
  EXPECT_EQ(h.TreemapItem.ID, fTop);
  EXPECT_EQ(h.HintPath, "\\docs\\top");
}
