/*
 * Drives the preview list without showing it: the tests set up columns, fill the frame with dummy
 * objects and read the cells and nodes back. Items come in either directly through
 * InitializeWithObjects or as paths through LoadPaths, which makes objects with the ItemFactory
 * callback. Sorting, grouping and hints are then checked on the resulting tree.
 */
#include "model/Kiv.Hierarchical.Data.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "ui/controls/Kiv.UI.PreviewListFrame.h"

#include <QApplication>
#include <QGroupBox>

#include <gtest/gtest.h>

using namespace kiv;

namespace {

TMetaData NameColumn() { return TMetaDataHelper::FromViewType(TViewType::vt_Name); }

Ref<IHierarchicalObject> Item(const std::string& pPath) {
  return Ref<IHierarchicalObject>(Make<THierarchicalBaseDummy>(pPath, nullptr, nullptr));
}

// Walks the root nodes in their present order, so a sort shows up as a reordered vector. Children
// of root nodes are not visited.
std::vector<std::string> Column(TPreviewListFrame& pFrame, int pColumn) {
  std::vector<std::string> result;
  for (PVirtualNode node : pFrame.PreviewList()->RootNode()->Children) result.push_back(pFrame.CellText(node, pColumn));
  return result;
}

} // namespace

TEST(PreviewListFrame, NamesSortInNaturalOrderAndSortByCaptionFindsItsColumn) {
  TPreviewListFrame frame;
  // Column 0 takes its text from the metadata of the name view type; column 1 has no metadata and
  // is filled by OnGetText.
  frame.ConfigureColumns({TPreviewColumnConfig::Create("Name", 200, NameColumn(), TVTAlignment::taLeftJustify),
                          TPreviewColumnConfig::Create("New name", 200, TVTAlignment::taLeftJustify)},
                         1);
  frame.OnGetText = [](PVirtualNode, int pColumn, std::string& pText) {
    if (pColumn == 1) pText = "renamed";
  };
  frame.InitializeWithObjects({Item("/data/a10"), Item("/data/a9"), Item("/data/A1")});
  EXPECT_EQ(frame.PreviewList()->ColumnCount(), 2);
  EXPECT_EQ(Column(frame, 0), (std::vector<std::string>{"a10", "a9", "A1"}));
  EXPECT_EQ(Column(frame, 1), (std::vector<std::string>{"renamed", "renamed", "renamed"}));

  frame.SortBy("Name", TSortDirection::sdAscending);
  // Digits compare as numbers, so 9 comes before 10; a plain character comparison would put a10
  // before a9.
  EXPECT_EQ(Column(frame, 0), (std::vector<std::string>{"A1", "a9", "a10"}));
  // An unknown caption changes neither the sort column nor the direction.
  frame.SortBy("No such column", TSortDirection::sdDescending);
  EXPECT_EQ(frame.PreviewList()->GetSortColumn(), 0);
  EXPECT_EQ(frame.PreviewList()->GetSortDirection(), TSortDirection::sdAscending);
  frame.SortBy(0, TSortDirection::sdDescending);
  EXPECT_EQ(Column(frame, 0), (std::vector<std::string>{"a10", "a9", "A1"}));

  // The dialog's comparison has the last word.
  frame.OnCompareNodes = [](PVirtualNode, PVirtualNode, int, int& pResult) { pResult = -pResult; };
  // The handler gets the result already worked out and may change it. The sort is still descending
  // on column 0, so negating each result turns a10, a9, A1 round.
  frame.PreviewList()->SortTree();
  EXPECT_EQ(Column(frame, 0), (std::vector<std::string>{"A1", "a9", "a10"}));
}

TEST(PreviewListFrame, LoadedPathsAreListedOnceWhateverTheirTrailingDelimiter) {
  TPreviewListFrame frame;
  frame.LoadPaths({"/data/x"}); // no roots and no factory: nothing
  EXPECT_TRUE(frame.HierarchicalObjects().empty());

  int made = 0;
  frame.ItemFactory = [&](const std::string& pPath) {
    ++made;
    return Item(pPath);
  };
  // Four entries give two items: the empty path is skipped, and "/data/folder/" and "/data/folder"
  // share one key without the delimiter.
  frame.LoadPaths({"/data/folder/", "", "/data/folder", "/data/file"});
  EXPECT_EQ(made, 2);
  EXPECT_EQ(frame.PreviewList()->GetRootNodeCount(), 2u);
  EXPECT_EQ(frame.HierarchicalObjects().count("/data/folder"), 1u);
  EXPECT_EQ(frame.HierarchicalObjects().count("/data/file"), 1u);
  // Paths from earlier calls count as duplicates too, so the factory is not asked again.
  frame.LoadPaths({"/data/file/"});
  EXPECT_EQ(made, 2);

  frame.ClearItems();
  EXPECT_EQ(frame.PreviewList()->GetRootNodeCount(), 0u);
  EXPECT_TRUE(frame.HierarchicalObjects().empty());
}

namespace {
class TGroup : public TInterfacedObject, public virtual IFileGroup {
public:
  std::vector<Ref<IHierarchicalObject>> Items;
  std::vector<Ref<IHierarchicalObject>> GetChildren() override { return Items; }
};
} // namespace

TEST(PreviewListFrame, TheGroupedViewListsItemsOnlyUnderTheirGroups) {
  TPreviewListFrame frame;
  frame.ConfigureColumns({TPreviewColumnConfig::Create("Name", 200, NameColumn(), TVTAlignment::taLeftJustify)}, 0);
  auto group = Make<TGroup>();
  Ref<IHierarchicalObject> one = Item("/d/one"), two = Item("/d/two");
  group->Items = {one, two};
  // Both items are passed in the flat list and also as the group's children. The group becomes the
  // one root node and the items appear just below it, while HierarchicalObjects still holds both.
  frame.InitializeWithObjects({one, two}, {Ref<IInterface>(group)});
  TVirtualStringTreeEx* list = frame.PreviewList();
  ASSERT_EQ(list->GetRootNodeCount(), 1u);
  PVirtualNode groupNode = list->GetFirst();
  EXPECT_TRUE(list->GetExpanded(groupNode));
  // A group node stands for no item, hence the null and the empty cell text.
  EXPECT_EQ(frame.ItemOf(groupNode), nullptr);
  EXPECT_EQ(frame.CellText(groupNode, 0), "");
  ASSERT_EQ(groupNode->Children.size(), 2u);
  EXPECT_EQ(frame.CellText(groupNode->Children[1], 0), "two");
  EXPECT_EQ(frame.HierarchicalObjects().size(), 2u);
  EXPECT_TRUE(frame.GetGroupedView());
}

TEST(PreviewListFrame, CellHintsFollowTheHintMode) {
  TPreviewListFrame frame;
  frame.ConfigureColumns({TPreviewColumnConfig::Create("Name", 200, NameColumn(), TVTAlignment::taLeftJustify)}, 0);
  frame.InitializeWithObjects({Item("/d/name")});
  // The index stays usable across the mode changes because no node is added or removed meanwhile.
  QModelIndex cell = frame.PreviewList()->IndexOf(frame.PreviewList()->GetFirst());
  EXPECT_EQ(frame.PreviewList()->model()->data(cell, Qt::ToolTipRole).toString(), "name");
  frame.SetHintMode(THintMode::hmTooltip);
  // An invalid QVariant means the model offers no tooltip at all, unlike an empty text.
  EXPECT_FALSE(frame.PreviewList()->model()->data(cell, Qt::ToolTipRole).isValid());
  frame.SetHintMode(THintMode::hmHint);
  EXPECT_EQ(frame.PreviewList()->model()->data(cell, Qt::ToolTipRole).toString(), "name");
  EXPECT_EQ(frame.GetPreviewCaption(), "&Preview");
}
