/*
 * Checks the fixed sample tree first by calling its handlers directly, then by binding the same
 * handlers to a treemap job and letting it lay out the tree. The second test depends on the order
 * of its calls: the shared instance must exist before the handlers are bound, and the job must
 * have finished before the instance is freed.
 */
#include "charts/Kiv.UI.Treemap.SampleData.h"
#include "testsupport/Kiv.Test.Treemap.h"

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::treemap_test;

TEST(TreemapSampleData, ServesTheFixedTree) {
  TInitSampleData sample;
  ASSERT_EQ(sample.Count(), 47);
  TTreemapItem root;
  root.Initialize();
  root.Color = 123;
  sample.GetSampleData(nullptr, 0, -1, -1, nullptr, root);
  EXPECT_EQ(root.ID, 0);
  EXPECT_EQ(root.Value, 800);
  EXPECT_EQ(root.Caption, "directory");
  EXPECT_TRUE(root.HasChildren);
  EXPECT_EQ(root.Color, 123); // what the job preset stays
  int32_t count = -1;
  sample.GetSampleChildCount(nullptr, 0, nullptr, count);
  EXPECT_EQ(count, 10);

  TTreemapItem item;
  // Index 1 asks for the second child of parent 22.
  sample.GetSampleData(nullptr, 22, 1, -2, nullptr, item);
  EXPECT_EQ(item.ID, 32);
  EXPECT_EQ(item.Caption, ".xml");
  EXPECT_EQ(item.Value, 10);
  EXPECT_FALSE(item.HasChildren);

  int32_t image = 0;
  sample.GetSampleImageIndex(nullptr, root, nullptr, image);
  EXPECT_EQ(image, 73);
  TTreemapItem exe;
  exe.Caption = ".exe";
  // The image still holds 73 from the call before, so -1 shows that the handler writes its answer
  // for this caption too.
  sample.GetSampleImageIndex(nullptr, exe, nullptr, image);
  EXPECT_EQ(image, -1);

  // Every container is the sum of its children.
  for (int32_t p = 0; p < sample.Count(); ++p) {
    const TSampleData& n = sample.Node(p);
    if (!n.HasChildren()) continue;
    int64_t sum = 0;
    // The children of a node lie side by side, from ChildStartIndex on.
    for (int32_t i = 0; i < n.Childs(); ++i) sum += sample.Node(n.ChildStartIndex() + i).Size();
    EXPECT_EQ(sum, n.Size()) << p;
  }
}

TEST(TreemapSampleData, AJobPaintsTheSampleTree) {
  TInitSampleData& sample = TInitSampleData::EnsureInstance();
  EXPECT_EQ(&sample, TInitSampleData::Instance());
  Ref<TTreemapWorkItem> job = Make<TTreemapWorkItem>();
  using namespace std::placeholders;
  job->SetOnGetChildData(std::bind(&TInitSampleData::GetSampleData, &sample, _1, _2, _3, _4, _5, _6));
  job->SetOnGetChildCount(std::bind(&TInitSampleData::GetSampleChildCount, &sample, _1, _2, _3, _4));
  job->SetOnGetImageIndex(std::bind(&TInitSampleData::GetSampleImageIndex, &sample, _1, _2, _3, _4));
  job->SetZoomRect(TRect{0, 0, 400, 300});
  job->SetClientRect(TRect{0, 0, 400, 300});
  job->SetFont(TestFont());
  job->SetColors(TTreemapColorList(TTreemapColorSchemeHelper::GetColors(TTreemapColorScheme::Default)));
  job->DoWork();
  EXPECT_NE(job->GetStatus(), TTaskStatus::Canceled);
  auto root = job->GetCachedElements();
  EXPECT_EQ(root->Children.size(), 10u);
  // directory (position 1) > directory (5) > ..., and the deepest chain is root, 1, 12, 22, 34.
  EXPECT_EQ(root->Children[0].Data.ID, 1);
  EXPECT_EQ(job->GetDeepestLayer(), 5);
  // The job's handlers keep a plain pointer to the sample, so the job must not run again after
  // this.
  TInitSampleData::FreeInstance();
  EXPECT_EQ(TInitSampleData::Instance(), nullptr);
}
