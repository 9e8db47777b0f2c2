// The base list presenter on an offscreen control over real size-tree folders: it shows the
// children of its element, sorts them by value or natural text, keeps selection and check marks
// through a re-sort, follows additions and removals in batches, and iterates its rows in view
// order with the texts shown.
#include "../../../scan/engine/tests/NodesTestSupport.h"

#include "ListTestSupport.h"
#include "Kiv.MainThread.h"
#include "Kiv.Presenter.Lists.Base.h"
#include "Kiv.RaziRovorAzidodovir.Options.h"

#include <gtest/gtest.h>

using namespace kiv;
using namespace kiv::list_test;
using namespace kiv::nodes_test;
using V = TViewType;
using TList = TKivVedoZaredListPresenter;

namespace {


class ListPresenterTest : public ::testing::Test {
protected:
  void SetUp() override {
    fOptions = Make<TKIVVedoZaredGlobalOptions>();
    fOptions->AssignToGlobalInstance();
    fOptions->SetSizeUnit(TSizeUnit::suByte);
    Add("file10", 300);
    Add("file2", 100);
    Add("Big", 900);
    fTree = std::make_unique<TVirtualStringTreeEx>();
    fList = Make<TList>(nullptr, TPresenterID{}, fTree.get(), Make<TSubFolderProvider>("Details"));
    fList->SetColumns({{VT(V::vt_Name), "Name"}, {VT(V::vt_Size), "Size", 80, true}});
  }
  void TearDown() override {
    fList->Dispose();
    TMainThreadQueue::CheckSynchronize();
    fList = nullptr;
    fTree.reset();
  }
  Ref<TCustomFolderData> Add(const std::string& pName, int64_t pSize) {
    Ref<TCustomFolderData> folder = SubFolder(fFixture.Folder(), pName);
    folder->AddSizesOf(Ref<IHierarchicalBase>(SizedFile(pSize, pSize)));
    return folder;
  }
  bool WaitForRows(uint32_t pCount) {
    return TMainThreadQueue::PumpUntil([&] { return fTree->GetRootNodeCount() == pCount; }, std::chrono::seconds(10));
  }
  // The visible rows in view order, each as its texts joined.
  std::vector<std::string> Rows(TMarkState pMarkState = TMarkState::ms_All) {
    std::vector<std::string> rows;
    fList->IterateItems(
        [&](const Ref<IMetaDataFormatter>& pItem, bool&) {
          PVirtualNode node = nullptr;
          fList->Mapper().TryGetValue(pItem, node);
          std::string line;
          for (const std::string& text : fList->GetRowTexts(node)) line += (line.empty() ? "" : "|") + text;
          rows.push_back(line);
        },
        pMarkState);
    return rows;
  }
  PVirtualNode NodeNamed(const std::string& pName) {
    for (PVirtualNode node = fTree->GetFirst(); node; node = fTree->GetNextSibling(node))
      if (fList->GetCellText(node, 0) == pName) return node;
    return nullptr;
  }

  TRootFixture fFixture;
  Ref<TKIVVedoZaredGlobalOptions> fOptions;
  std::unique_ptr<TVirtualStringTreeEx> fTree;
  Ref<TList> fList;
};

std::string SizeText(int64_t pSize) {
  return TKIVVedoZaredGlobalOptions::Instance()->GetSizeFormat().Format(pSize);
}

} // namespace

TEST_F(ListPresenterTest, ShowsTheRowsAndSortsNumbersByValueAndNamesNaturally) {
  fList->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  ASSERT_TRUE(WaitForRows(3));
  fList->SortBy(VT(V::vt_Size)); // numbers start largest first
  EXPECT_EQ(fTree->GetSortDirection(), TSortDirection::sdDescending);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Big|" + SizeText(900), "file10|" + SizeText(300),
                                              "file2|" + SizeText(100)}));
  fList->SortBy(VT(V::vt_Name)); // texts A to Z, digit runs by value, case ignored
  EXPECT_EQ(fTree->GetSortDirection(), TSortDirection::sdAscending);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Big|" + SizeText(900), "file2|" + SizeText(100),
                                              "file10|" + SizeText(300)}));
  // The export's provider sorts like the header.
  Ref<IListViewModelProvider> provider = fList->GetExportViewModelProvider();
  EXPECT_EQ(provider->GetSortColumn(), VT(V::vt_Name));
  EXPECT_EQ(provider->GetSortDirection(), 1);
}

TEST_F(ListPresenterTest, SelectionAndCheckMarksSurviveAResort) {
  fList->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  ASSERT_TRUE(WaitForRows(3));
  fList->SortBy(VT(V::vt_Name));
  fTree->SetSelected(NodeNamed("file2"), true);
  PVirtualNode big = NodeNamed("Big");
  fTree->SetCheckType(big, TCheckType::ctCheckBox);
  fTree->SetCheckState(big, TCheckState::csCheckedNormal);
  fList->SortBy(VT(V::vt_Size));
  EXPECT_EQ(Rows(TMarkState::ms_Selected), std::vector<std::string>{"file2|" + SizeText(100)});
  EXPECT_EQ(Rows(TMarkState::ms_Checked), std::vector<std::string>{"Big|" + SizeText(900)});
  EXPECT_EQ(Rows(TMarkState::ms_UnSelected).size(), 2u);
  // A callback may stop the walk.
  int visited = 0;
  fList->IterateItems([&](const Ref<IMetaDataFormatter>&, bool& pStop) { pStop = ++visited == 2; }, TMarkState::ms_All);
  EXPECT_EQ(visited, 2);
}

TEST_F(ListPresenterTest, FollowsAdditionsAndRemovalsInBatches) {
  fList->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  ASSERT_TRUE(WaitForRows(3));
  fList->SortBy(VT(V::vt_Size));
  Ref<TCustomFolderData> huge = Add("huge", 5000);
  fFixture.Root->Notify(Ref<IHierarchicalObject>(huge), TElementOperation::tvoAdd);
  fFixture.Root->Notify(Ref<IHierarchicalObject>(huge), TElementOperation::tvoChanged);
  ASSERT_TRUE(WaitForRows(4));
  // The delayed re-sort puts the new row in its place.
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return !fList->IsResortPending(); }, std::chrono::seconds(10)));
  EXPECT_EQ(Rows().front(), "huge|" + SizeText(5000));
  PVirtualNode file2 = NodeNamed("file2");
  Ref<IMetaDataFormatter> item = fTree->GetNodeRef<IMetaDataFormatter>(file2);
  fFixture.Root->Notify(Ref<IHierarchicalObject>(Query<IHierarchicalObject>(item)), TElementOperation::tvoRemove);
  ASSERT_TRUE(WaitForRows(3));
  EXPECT_FALSE(fList->Mapper().ContainsKey(item));
  // Nothing shown: the list empties and says so.
  fList->Update(nullptr, TUpdateLevel::ualFull);
  EXPECT_EQ(fTree->GetRootNodeCount(), 0u);
  EXPECT_EQ(fTree->GetEmptyListMessage(), "No folder is selected");
}

TEST(ListResort, TheDelayGrowsWithTheList) {
  EXPECT_EQ(GetResortDelay(0), 500);
  EXPECT_EQ(GetResortDelay(50000), 500);
  EXPECT_EQ(GetResortDelay(50001), 1000);
  EXPECT_EQ(GetResortDelay(200000), 1000);
  EXPECT_EQ(GetResortDelay(200001), 2000);
}
