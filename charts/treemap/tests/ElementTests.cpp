/*
 * Checks the treemap's statistics cells, the table that turns cells into integer IDs, and the
 * legend hook of a work item, with no chart and no scan. The cells ask static hooks for their
 * icons, so the first test installs hooks of its own and takes them out again at the end. The
 * table test follows one cell from object to ID and back. The legend test runs complete jobs by a
 * direct call and reads the legend they leave behind.
 */
#include "charts/treemap/Kiv.Presenter.Charts.Treemap.Elements.h"
#include "model/Kiv.RaziRovorAzidodovir.SizeArrays.h"

#include <gtest/gtest.h>

using namespace kiv;

TEST(TreemapElements, IconsByKindOfCell) {
  std::string asked;
  TTreeMapElement::ExtensionImageIndex = [&](const std::string& pExtension) {
    asked = pExtension;
    return 7;
  };
  TTreemapElementExtensionGroup::GroupImageIndex = [](const std::string&) { return 3; };
  auto extension = Make<TTreemapElementExtension>(nullptr);
  EXPECT_EQ(extension->GetCaption(), "*");
  extension->SetFilterString("*.");
  EXPECT_EQ(extension->GetImage(TImageKind::ikSelected), 7);
  EXPECT_EQ(asked, ".");
  auto group = Make<TTreemapElementExtensionGroup>(nullptr);
  // Without a filter a group shows no icon; the hook, which would answer 3, does not count yet.
  EXPECT_EQ(group->GetImage(TImageKind::ikNormal), -1);
  group->SetFilterString("*.jpg;*.png");
  EXPECT_EQ(group->GetImage(TImageKind::ikNormal), 3);
  EXPECT_EQ(Make<TTreemapElementFreeSpace>(nullptr)->GetImage(TImageKind::ikNormal), -1);
  EXPECT_EQ(Make<TTreemapElementUser>(nullptr)->GetImage(TImageKind::ikNormal), -1);
  EXPECT_EQ(Make<TTreeMapElement>(nullptr)->GetImage(TImageKind::ikNormal), 7);
  // Both hooks are static and the first refers to the local string asked, so they must be taken
  // out before the test ends.
  TTreeMapElement::ExtensionImageIndex = nullptr;
  TTreemapElementExtensionGroup::GroupImageIndex = nullptr;
}

TEST(TreemapElements, HandlesHoldTheirObjectsAndNameOnlyWhatTheyIssued) {
  auto table = Make<TTreemapHandleTable>();
  Ref<IInterface> cell = Make<TTreemapElementUser>(nullptr);
  const TTreemapElementID id = table->Handle(cell);
  EXPECT_GE(id, 16);
  EXPECT_EQ(table->Handle(cell), id);
  EXPECT_EQ(table->Handle(nullptr), NoTreemapElement);
  IInterface* raw = cell.Get();
  cell = nullptr; // the table keeps it alive
  EXPECT_EQ(table->Resolve(id).Get(), raw);
  // The last value is the object's own address: an ID must be looked up in the table, not turned
  // back into a pointer.
  for (TTreemapElementID unknown : {TTreemapElementID{-2}, TTreemapElementID{0}, id + 1,
                                    static_cast<TTreemapElementID>(reinterpret_cast<intptr_t>(raw))})
    EXPECT_EQ(table->Resolve(unknown), nullptr) << unknown;
}

TEST(TreemapElements, TheLegendHookFillsAnEmptyLegendOnly) {
  auto array = Make<TExtensionSizeArray>();
  // The legend must list .jpg (900) before .txt (500), the reverse of the order in which they are
  // added here.
  array->AddValues(".txt", 500, 512, 2);
  array->AddValues(".jpg", 900, 1024, 1);
  auto newJob = [&](TLegendContent pContent) {
    auto job = Make<THierarchicalTreemapWorkItem>();
    job->LegendSortColumn = TMetaDataHelper::FromViewType(TViewType::vt_Size);
    job->SetLegendData(Ref<ICustomAssocSizeArray>(array));
    job->SetLegendContent(pContent);
    job->SetLegendRect(TRect{0, 0, 200, 20});
    job->SetClientRect(TRect{0, 0, 200, 100});
    job->SetZoomRect(TRect{0, 0, 200, 100});
    job->SetFlags(TTreemapFlags{TTreemapFlag::tmfLegend});
    job->SetColors(TTreemapColorList(TTreemapColorSchemeHelper::GetColors(TTreemapColorScheme::Default)));
    job->SetOnGetChildData([](void*, TTreemapElementID, int32_t, TTreemapElementID, ITreeMapWorkItem*, TTreemapItem& d) {
      d.ID = 16;
      d.Value = 1;
    });
    job->SetOnGetChildCount([](void*, TTreemapElementID, ITreeMapWorkItem*, int32_t& n) { n = 0; });
    EXPECT_EQ(job->AdditionalElements().Get(), job->AdditionalElements().Get());
    job->DoWork();
    return job->GetLegendContent();
  };
  const TLegendContent kept = newJob({{1, "kept"}});
  ASSERT_EQ(kept.size(), 1u);
  EXPECT_EQ(kept[0].second, "kept");
  const TLegendContent filled = newJob({});
  ASSERT_EQ(filled.size(), 2u);
  EXPECT_EQ(filled[0].second, ".jpg");
  EXPECT_EQ(filled[1].second, ".txt");
}
