// The base list presenter on an offscreen control over real size-tree folders: it shows the
// children of its element, sorts them by value or natural text, keeps selection and check marks
// through a re-sort, follows additions and removals in batches, and iterates its rows in view
// order with the texts shown.
#include "testsupport/Kiv.Test.Nodes.h"

#include "testsupport/Kiv.Test.Lists.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.Progress.h"
#include "presenters/lists/Kiv.Presenter.Lists.Base.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "columns/Kiv.ViewTypes.Columns.h"
#include "columns/Kiv.RaziRovorAzidodovir.Presenter.Columns.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "ui/controls/Kiv.UI.WinProgressDialog.h"
#include "shell/namespace/KivShellBrowser.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QStyleOptionViewItem>

#include <QMenu>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <tuple>

using namespace kiv;
using namespace kiv::list_test;
using namespace kiv::nodes_test;
using V = TViewType;
using TList = TKivVedoZaredListPresenter;

namespace {


// The tests share three folders that SetUp puts into the model before a row is shown. By size,
// largest first, they are Big (900), file10 (300), file2 (100); by name Big, file2, file10,
// because digit runs count as numbers. The two orders differ, so a wrong sort column is noticed.
class ListPresenterTest : public ::testing::Test {
protected:
  void SetUp() override {
    fOptions = Make<TKIVVedoZaredGlobalOptions>();
    fOptions->AssignToGlobalInstance();
    // Sizes are shown in plain bytes; SizeText formats through the same global options, so
    // expected and shown texts agree.
    fOptions->SetSizeUnit(TSizeUnit::suByte);
    Add("file10", 300);
    Add("file2", 100);
    Add("Big", 900);
    fTree = std::make_unique<TVirtualStringTreeEx>();
    // Made without a presenter manager and with an empty id. The presenter gets a plain pointer to
    // the tree, so the tree has to live until the presenter is gone.
    fList = Make<TList>(nullptr, TPresenterID{}, fTree.get(), Make<TSubFolderProvider>("Details"));
    fList->SetColumns({{VT(V::vt_Name), "Name"}, {VT(V::vt_Size), "Size", 80, true}});
  }
  // The order matters. The list is disposed first, then work still queued for the main thread runs
  // while list and tree exist, and the tree goes last because the list points to it.
  void TearDown() override {
    fList->Dispose();
    TMainThreadQueue::CheckSynchronize();
    fList = nullptr;
    fTree.reset();
  }
  // Changes the model alone. A row appears with the next Update, through a notification from the
  // root, or through AddToView. The size comes from one file added to the folder, which also
  // counts as a file in the Files column.
  Ref<TCustomFolderData> Add(const std::string& pName, int64_t pSize, bool pNew = false) {
    Ref<TCustomFolderData> folder =
        pNew ? NewSubFolder(fFixture.Folder(), fFixture.Root.Get(), pName) : SubFolder(fFixture.Folder(), pName);
    folder->AddSizesOf(Ref<IHierarchicalBase>(SizedFile(pSize, pSize)));
    return folder;
  }
  // Rows are computed on a worker and put into the tree on the main thread, so the queue has to be
  // pumped while waiting. The answer is false after ten seconds. It looks at the count alone, so a
  // later re-sort needs a wait of its own.
  bool WaitForRows(uint32_t pCount) {
    return TMainThreadQueue::PumpUntil([&] { return fTree->GetRootNodeCount() == pCount; }, std::chrono::seconds(10));
  }
  // The visible rows in view order, each as its texts joined, as an export writes them.
  std::vector<std::string> Rows(TMarkState pMarkState = TMarkState::ms_All) {
    std::vector<std::string> rows;
    fList->ExportRows(
        [&](const Ref<IMetaDataFormatter>&, const std::vector<std::string>& pTexts) {
          std::string line;
          // Texts are joined with a bar, as in "Big|" and the size text; no bar precedes the first
          // text.
          for (const std::string& text : pTexts) line += (line.empty() ? "" : "|") + text;
          rows.push_back(line);
        },
        pMarkState);
    return rows;
  }
  // The names of the top-level rows in their order.
  std::vector<std::string> Names() {
    std::vector<std::string> result;
    for (PVirtualNode node = fTree->GetFirst(); node; node = fTree->GetNextSibling(node)) result.push_back(fList->GetCellText(node, 0));
    return result;
  }
  // Compares the text of column 0, so the name has to be the first column. The result is null when
  // no top-level row has that name.
  PVirtualNode NodeNamed(const std::string& pName) {
    for (PVirtualNode node = fTree->GetFirst(); node; node = fTree->GetNextSibling(node))
      if (fList->GetCellText(node, 0) == pName) return node;
    return nullptr;
  }
  // The row's element told removed, as an operation that took its file tells it.
  void RemoveRow(const std::string& pName) {
    // Sends just the notification; the folder stays in the model. The row goes later, when the
    // batch of reports is worked off, so callers wait for the new row count.
    Ref<IMetaDataFormatter> item = fTree->GetNodeRef<IMetaDataFormatter>(NodeNamed(pName));
    fFixture.Root->Notify(Ref<IHierarchicalObject>(Query<IHierarchicalObject>(item)), TElementOperation::tvoRemove);
  }
  std::vector<std::string> SelectedRows() {
    std::vector<std::string> result;
    for (PVirtualNode node : fTree->GetSelectedNodes()) result.push_back(fList->GetCellText(node, 0));
    return result;
  }

  TRootFixture fFixture;
  Ref<TKIVVedoZaredGlobalOptions> fOptions;
  std::unique_ptr<TVirtualStringTreeEx> fTree;
  Ref<TList> fList;
};

// Needs the options that SetUp installs as the global instance.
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
  // The provider is asked for after the sort by name and reports ascending as the number 1, not as
  // the tree's enumeration.
  EXPECT_EQ(provider->GetSortColumn(), VT(V::vt_Name));
  EXPECT_EQ(provider->GetSortDirection(), 1);
}

// alpha and file2 both have 100 bytes, so their order depends on the tie rule alone.
TEST_F(ListPresenterTest, EqualValuesListByAscendingNameInBothDirections) {
  Add("alpha", 100);
  fList->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  ASSERT_TRUE(WaitForRows(4));
  auto names = [&] { return Names(); };
  fList->SortBy(VT(V::vt_Size));
  EXPECT_EQ(names(), (std::vector<std::string>{"Big", "file10", "alpha", "file2"}));
  fTree->SetSortDirection(TSortDirection::sdAscending);
  fTree->SortTree();
  // Not the mirror image of the first order: the sizes are turned round, yet alpha still precedes
  // file2.
  EXPECT_EQ(names(), (std::vector<std::string>{"alpha", "file2", "file10", "Big"}));
}

TEST_F(ListPresenterTest, SlowColumnsAreComputedOnAWorkerBeforeTheSort) {
  // Size and name are at hand and need no preparation, whereas owner, MD5 and free space do. The
  // last case shows that the flag alone makes even the size column a prepared one.
  struct TCase {
    TShellColumnId Column;
    bool Expect, Prepared;
  } cases[] = {{VT(V::vt_Size), false, false},     {VT(V::vt_Name), false, false},
               {VT(V::vt_Owner), false, true},     {VT(V::vt_MD5), false, true},
               {TShellColumns::Volume_FreeSpace(), false, true}, {VT(V::vt_Size), true, true}};
  for (const TCase& c : cases) {
    fList->SetExpectLongerMetaDataCalculation(c.Expect);
    EXPECT_EQ(fList->NeedsSortPreparation(c.Column), c.Prepared) << c.Column.PropertyId << " " << c.Expect;
  }
  // The flag is left on by the last case and would make the sort by name below a prepared one too.
  fList->SetExpectLongerMetaDataCalculation(false);
  fList->SetColumns({{VT(V::vt_Name), "Name"}, {VT(V::vt_Owner), "Owner"}});
  fList->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  ASSERT_TRUE(WaitForRows(3));
  fList->SortBy(VT(V::vt_Name));
  // Brings the rows into the order file10, file2, Big, so that the ascending names expected at the
  // end can only come from the sort by owner.
  fTree->SetSortDirection(TSortDirection::sdDescending);
  fTree->SortTree();
  fList->SortBy(VT(V::vt_Owner));
  // The rows keep their order until the owners are in; then they sort by them (equal owners by name).
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return !fList->IsSortPreparing(); }, std::chrono::seconds(10)));
  // Runs what the end of the preparation may still have queued, before the order is read.
  TMainThreadQueue::CheckSynchronize();
  std::vector<std::string> names;
  for (PVirtualNode node = fTree->GetFirst(); node; node = fTree->GetNextSibling(node)) names.push_back(fList->GetCellText(node, 0));
  EXPECT_EQ(names, (std::vector<std::string>{"Big", "file2", "file10"}));
}

TEST_F(ListPresenterTest, TheFirstColumnShowsTheTypeIcon) {
  fList->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  ASSERT_TRUE(WaitForRows(3));
  PVirtualNode big = NodeNamed("Big");
  // The picture belongs to column 0; column 1 of the same row has none.
  EXPECT_FALSE(fTree->OnGetImage(big, 0).isNull()) << "a folder's icon";
  EXPECT_TRUE(fTree->OnGetImage(big, 1).isNull());
  EXPECT_EQ(TKivIcons::FileTypeIconName("no-such-type.zzqq"), "text-x-generic");
  // Which icon is found depends on the installed theme, so the check is made just where the theme
  // has image icons. rfind at position 0 asks whether the name begins with "image", and the
  // upper-case ending must not matter.
  if (QIcon::hasThemeIcon("image-x-generic")) {
    EXPECT_EQ(TKivIcons::FileTypeIconName("photo.PNG").rfind("image", 0), 0u);
  }
}

// A folder that could not be read shows the folder icon with the theme's unreadable emblem.
TEST_F(ListPresenterTest, AFolderThatCouldNotBeReadCarriesTheUnreadableEmblem) {
  // The desktop's theme as the program chooses it, put back afterwards.
  const QString theme = QIcon::themeName(), fallback = QIcon::fallbackThemeName();
  TKivIcons::InitializeTheme();
  // The theme names are global to the process. The destructor puts them back on each way out,
  // including the skip below and a failed assertion.
  struct TRestore {
    QString Theme, Fallback;
    ~TRestore() {
      QIcon::setThemeName(Theme);
      QIcon::setFallbackThemeName(Fallback);
    }
  } restore{theme, fallback};
  if (!QIcon::hasThemeIcon("emblem-unreadable")) GTEST_SKIP() << "the icon theme has no unreadable emblem";
  // The error code on the folder is what marks it as unreadable; its name plays no part.
  Add("Denied", 10)->SetValue(VT(V::vt_ErrorCode), TVariant(5));
  fList->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  ASSERT_TRUE(WaitForRows(4));
  auto picture = [&](const char* pName) {
    // Both pictures are brought to one size and pixel format, so that the comparison sees the
    // drawing and not a difference in format.
    return fTree->OnGetImage(NodeNamed(pName), 0).pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
  };
  const QImage denied = picture("Denied"), plain = picture("Big");
  ASSERT_FALSE(denied.isNull() || plain.isNull());
  // The upper left corner is the same folder icon in both; the lower right quarter differs, since
  // the emblem is drawn there.
  EXPECT_EQ(denied.copy(0, 0, 12, 12), plain.copy(0, 0, 12, 12));
  EXPECT_NE(denied.copy(16, 16, 16, 16), plain.copy(16, 16, 16, 16));
}

TEST_F(ListPresenterTest, SelectionAndCheckMarksSurviveAResort) {
  fList->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  ASSERT_TRUE(WaitForRows(3));
  fList->SortBy(VT(V::vt_Name));
  fTree->SetSelected(NodeNamed("file2"), true);
  PVirtualNode big = NodeNamed("Big");
  // The type comes before the state: Big is given a check box first and is the one row here that
  // has one.
  fTree->SetCheckType(big, TCheckType::ctCheckBox);
  fTree->SetCheckState(big, TCheckState::csCheckedNormal);
  fList->SortBy(VT(V::vt_Size));
  // The marks belong to the nodes. The sort moves the nodes and does not make new ones, so each
  // mark is still on its own row.
  EXPECT_EQ(Rows(TMarkState::ms_Selected), std::vector<std::string>{"file2|" + SizeText(100)});
  EXPECT_EQ(Rows(TMarkState::ms_Checked), std::vector<std::string>{"Big|" + SizeText(900)});
  // Big and file10 remain when file2 is the selected row.
  EXPECT_EQ(Rows(TMarkState::ms_UnSelected).size(), 2u);
}

TEST_F(ListPresenterTest, IterationRunsBackwardsAndSurvivesDeletingTheVisitedRow) {
  fList->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  ASSERT_TRUE(WaitForRows(3));
  fList->SortBy(VT(V::vt_Name));
  std::vector<std::string> visited;
  fList->IterateItems(
      [&](const Ref<IMetaDataFormatter>& pItem, bool&) {
        visited.push_back(pItem->GetFormattedString(VT(V::vt_Name)));
        PVirtualNode node = nullptr;
        // Deletes the very row being visited, so the walk must not need the current node to find
        // the next one.
        if (fList->Mapper().TryGetValue(pItem, node)) fTree->DeleteNode(node);
      },
      TMarkState::ms_All);
  // The view shows Big, file2, file10; the walk goes from the last row to the first, and no row is
  // skipped although each is deleted on the way.
  EXPECT_EQ(visited, (std::vector<std::string>{"file10", "file2", "Big"}));
  EXPECT_EQ(fTree->GetRootNodeCount(), 0u);
  // A callback may stop the walk.
  fList->Update(nullptr, TUpdateLevel::ualFull);
  // The rows were deleted from the tree and not from the model, so the folder still has its three
  // children and a new update brings them back.
  fList->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  ASSERT_TRUE(WaitForRows(3));
  int count = 0;
  // The count is raised before it is compared: the first row gives false and goes on, the second
  // gives true and ends the walk before the third.
  fList->IterateItems([&](const Ref<IMetaDataFormatter>&, bool& pStop) { pStop = ++count == 2; }, TMarkState::ms_All);
  EXPECT_EQ(count, 2);
}

namespace {

// Keeps the last reported count besides the number of notices, because several changes of the
// selection may arrive as one notice.
class TSelectionObserver : public TInterfacedObject, public virtual IObserver<Ref<ISelectedSizeData>> {
public:
  int Changes = 0;
  int32_t Selected = 0;
  void ReceiveNotification(const Ref<ISelectedSizeData>& pItem, TElementOperation) override {
    ++Changes;
    Selected = pItem->GetSelectedCount();
  }
};

} // namespace

TEST_F(ListPresenterTest, SelectionIsPublishedToItsObservers) {
  fList->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  ASSERT_TRUE(WaitForRows(3));
  auto observer = Make<TSelectionObserver>();
  fList->SelectionObservable().Attach(Ref<IObserver<Ref<ISelectedSizeData>>>(observer));
  // Taken before the selection changes; the age has to be greater afterwards, which lets a caller
  // notice that a selection it read is out of date.
  const int64_t age = fList->GetSelectionAge();
  fTree->SetSelected(NodeNamed("Big"), true);
  fTree->SetSelected(NodeNamed("file2"), true);
  // The notice comes through the main-thread queue, so the test waits for the final count of two
  // and does not count notices.
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return observer->Selected == 2; }, std::chrono::seconds(5)));
  EXPECT_GT(fList->GetSelectionAge(), age);
  EXPECT_GE(observer->Changes, 1);
  // The elements are found for both rows, although the list of size data below stays empty.
  EXPECT_EQ(fList->GetSelectedObjects().size(), 2u);
  // Folder nodes carry no size-data records: nothing to hand on.
  EXPECT_TRUE(fList->GetSelectedSizeData().empty());
  fList->SelectionObservable().Detach(Ref<IObserver<Ref<ISelectedSizeData>>>(observer));
}

TEST_F(ListPresenterTest, FollowsAdditionsAndRemovalsInBatches) {
  fList->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  ASSERT_TRUE(WaitForRows(3));
  fList->SortBy(VT(V::vt_Size));
  Ref<TCustomFolderData> huge = Add("huge", 5000);
  fFixture.Root->Notify(Ref<IHierarchicalObject>(huge), TElementOperation::tvoAdd);
  // The same new element is reported twice, as added and as changed, and must still give one row:
  // four in all, not five.
  fFixture.Root->Notify(Ref<IHierarchicalObject>(huge), TElementOperation::tvoChanged);
  ASSERT_TRUE(WaitForRows(4));
  // The delayed re-sort puts the new row in its place.
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return !fList->IsResortPending(); }, std::chrono::seconds(10)));
  // 5000 is the largest size and the list is sorted by size descending, so the new row belongs at
  // the top.
  EXPECT_EQ(Rows().front(), "huge|" + SizeText(5000));
  PVirtualNode file2 = NodeNamed("file2");
  Ref<IMetaDataFormatter> item = fTree->GetNodeRef<IMetaDataFormatter>(file2);
  fFixture.Root->Notify(Ref<IHierarchicalObject>(Query<IHierarchicalObject>(item)), TElementOperation::tvoRemove);
  ASSERT_TRUE(WaitForRows(3));
  // The test still holds a reference to the item, so the mapper must have dropped its entry by
  // itself and not because the item died.
  EXPECT_FALSE(fList->Mapper().ContainsKey(item));
  // Nothing shown: the list empties and says so.
  fList->Update(nullptr, TUpdateLevel::ualFull);
  EXPECT_EQ(fTree->GetRootNodeCount(), 0u);
  EXPECT_EQ(fTree->GetEmptyListMessage(), "No folder is selected");
}

TEST(ListResort, TheDelayGrowsWithTheList) {
  // Each limit still belongs to the shorter delay: 50000 rows give 500 and one more gives 1000,
  // just as 200000 give 1000 and one more gives 2000.
  EXPECT_EQ(GetResortDelay(0), 500);
  EXPECT_EQ(GetResortDelay(50000), 500);
  EXPECT_EQ(GetResortDelay(50001), 1000);
  EXPECT_EQ(GetResortDelay(200000), 1000);
  EXPECT_EQ(GetResortDelay(200001), 2000);
}

TEST_F(ListPresenterTest, EveryColumnKindSortsByItsValue) {
  // Dates: 2022 and later, each folder its own; counts from the files added.
  const uint64_t day = 864000000000ull, base = 133000000000000000ull;
  int i = 0;
  for (const char* name : {"file10", "file2", "Big"}) {
    Ref<IHierarchicalElement> child = fFixture.Folder()->GetSubFolder(name, false, THierarchicalObjectType::htFolder);
    Ref<IFolderData> folder = Query<IFolderData>(child);
    // The dates lie 30 days after the base for file10, 1 day for file2 and 10 for Big. The order
    // by date is therefore file2, Big, file10, unlike the order by name or by size.
    folder->SetLastChangeDate(TKivFileTime(base + day * (i == 0 ? 30 : i == 1 ? 1 : 10)));
    // Adds 12 files to file10, 3 to file2 and 1 to Big. With the one from SetUp they hold 13, 4
    // and 2, and huge has just its own. The files are empty, so the order by size is not affected.
    for (int f = 0; f < (i == 2 ? 1 : i == 0 ? 12 : 3); ++f) folder->AddSizesOf(Ref<IHierarchicalBase>(SizedFile(0, 0)));
    ++i;
  }
  Add("huge", 5000); // "5,000 Bytes" sorts below "900 Bytes" as text
  fList->SetColumns({{VT(V::vt_Name), "Name"},
                     {VT(V::vt_Size), "Size"},
                     {VT(V::vt_Files), "Files"},
                     {VT(V::vt_LastChange), "Last Change"}});
  fList->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  ASSERT_TRUE(WaitForRows(4));
  // Reads the names through the export and not from the tree's nodes, so the exported order is
  // checked along with the sort.
  auto names = [&] {
    std::vector<std::string> result;
    fList->ExportRows([&](const Ref<IMetaDataFormatter>& pItem, const std::vector<std::string>&) {
      result.push_back(pItem->GetFormattedString(VT(V::vt_Name)));
    });
    return result;
  };
  struct TCase {
    V Column;
    TSortDirection First;
    std::vector<std::string> Order;
  } cases[] = {
      {V::vt_Name, TSortDirection::sdAscending, {"Big", "file2", "file10", "huge"}},
      {V::vt_Size, TSortDirection::sdDescending, {"huge", "Big", "file10", "file2"}},
      {V::vt_Files, TSortDirection::sdDescending, {"file10", "file2", "Big", "huge"}},
      // A folder without a date comes first.
      {V::vt_LastChange, TSortDirection::sdAscending, {"huge", "file2", "Big", "file10"}},
  };
  for (const TCase& c : cases) {
    fList->SortBy(VT(c.Column));
    EXPECT_EQ(fTree->GetSortDirection(), c.First) << static_cast<int>(c.Column);
    EXPECT_EQ(names(), c.Order) << static_cast<int>(c.Column);
    // A second click on the header turns the order round.
    fTree->OnHeaderClick(fTree->GetSortColumn());
    // A plain reversal is right because no two rows are equal in any of these columns; equal rows
    // would stay in ascending name order.
    std::vector<std::string> reversed(c.Order.rbegin(), c.Order.rend());
    EXPECT_EQ(names(), reversed) << static_cast<int>(c.Column);
  }
}

TEST_F(ListPresenterTest, ColumnsComeFromTheColumnSetAndTheHeaderWritesTheSortBack) {
  Ref<TViewTypeColumns> set = TViewTypeColumns::Create<TViewTypeColumns>();
  set->AddColumn(VT(V::vt_Name), {});
  set->AddColumn(VT(V::vt_Size), {});
  for (V column : {V::vt_Name, V::vt_Size})
    if (Ref<IColumnSettings> settings; set->GetColumn(VT(column))->GetMedia()->TryGetValue(TMediaType::cmScreen, settings))
      settings->SetVisible(true);
  set->ResetVisibleOrder();
  fList->SetViewTypeColumns(Ref<IViewTypeColumns>(set));
  ASSERT_EQ(fList->GetColumns().size(), 2u);
  EXPECT_EQ(fTree->ColumnCount(), 2);
  // For the screen the list hands out the very set it was given, not a copy.
  EXPECT_EQ(fList->GetViewTypeColumns(TMediaType::cmScreen).Get(), static_cast<IViewTypeColumns*>(set.Get()));
  // A medium without a choice of its own is given the columns shown, in a copy.
  Ref<IViewTypeColumns> csv = fList->GetViewTypeColumns(TMediaType::cmCSV);
  ASSERT_TRUE(csv);
  // A set of its own for CSV: changes made for an export do not reach the set shown on the screen.
  EXPECT_NE(csv.Get(), static_cast<IViewTypeColumns*>(set.Get()));
  EXPECT_EQ(csv->GetVisibleCount(TMediaType::cmCSV), 2);
  // The size column is looked up, since the list's column order follows the set's visible order.
  int sizeColumn = fList->GetColumns()[0].Column == VT(V::vt_Size) ? 0 : 1;
  // Stands for a click by the user. The first click on a size column sorts it descending, and that
  // sort has to be found in the set given to the list.
  fTree->OnHeaderClick(sizeColumn);
  TColumnSortSettings sort = set->GetSortOptions(TMediaType::cmScreen);
  EXPECT_EQ(sort.Column, VT(V::vt_Size));
  EXPECT_EQ(sort.SortDirection, TSortDirection::sdDescending);
}

// The set reaches the header through its mapper: every column in the set's index order, the
// hidden ones hidden, so the header's menu can show them; what the user does there goes back.
TEST_F(ListPresenterTest, TheHeaderShowsTheWholeSetAndTheUsersChangesGoBackIntoIt) {
  Ref<TViewTypeColumns> set = TViewTypeColumns::Create<TViewTypeColumns>();
  for (V column : {V::vt_Name, V::vt_Size, V::vt_Allocated}) set->AddColumn(VT(column), {});
  auto screen = [&](V pColumn) {
    Ref<IColumnSettings> settings;
    EXPECT_TRUE(set->GetColumn(VT(pColumn))->GetMedia()->TryGetValue(TMediaType::cmScreen, settings));
    return settings;
  };
  for (auto [column, visible, order] : {std::tuple{V::vt_Name, true, 0}, {V::vt_Size, true, 1}, {V::vt_Allocated, false, 2}}) {
    screen(column)->SetVisible(visible);
    screen(column)->SetOrder(order);
    screen(column)->SetWidth(120);
  }
  set->ResetVisibleOrder();
  // The set finds its mapper through a registration, and this test does not register one itself.
  ASSERT_TRUE(set->GetMapper()) << "the lists register the mapper the sets hand out";
  fList->SetViewTypeColumns(Ref<IViewTypeColumns>(set));
  // Three columns although two are visible: the hidden one is in the header too, or its menu could
  // not offer it.
  ASSERT_EQ(fTree->ColumnCount(), 3);
  EXPECT_FALSE(fTree->IsColumnVisible(2));
  EXPECT_EQ(fTree->Column(2).Text, set->GetColumn(VT(V::vt_Allocated))->GetCaption());

  // Shown from the header's menu, widened and moved to the front.
  std::unique_ptr<QMenu> menu(fTree->Header()->CreateColumnPopupMenu(nullptr));
  ASSERT_EQ(menu->actions().size(), 3);
  menu->actions()[2]->trigger();
  EXPECT_TRUE(screen(V::vt_Allocated)->GetVisible());
  // The control's width is scaled by its dpi while the set keeps widths for 96. At 144 dpi the
  // column is made 375 pixels wide and 250 is stored.
  const int ppi = TControlHelper::GetCurrentPPI(fTree.get());
  fTree->SetColumnWidth(1, 250 * ppi / 96);
  EXPECT_EQ(screen(V::vt_Size)->GetWidth(), 250);
  // Arguments are places as shown, not column indexes. Allocated goes from the last place to the
  // first, which pushes Name from 0 to 1.
  fTree->Header()->moveSection(2, 0);
  EXPECT_EQ(screen(V::vt_Allocated)->GetOrder(), 0);
  EXPECT_EQ(screen(V::vt_Name)->GetOrder(), 1);

  // Another list given the set shows it as the user left it.
  TVirtualStringTreeEx second;
  // A second presenter with a tree of its own shares nothing with the first but the set, so the
  // state it shows was stored there.
  auto other = Make<TList>(nullptr, TPresenterID{}, &second, Make<TSubFolderProvider>("Details"));
  other->SetViewTypeColumns(Ref<IViewTypeColumns>(set));
  ASSERT_EQ(second.ColumnCount(), 3);
  EXPECT_TRUE(second.IsColumnVisible(2));
  EXPECT_EQ(second.GetColumnPosition(2), 0);
  EXPECT_EQ(second.GetColumnWidth(1), 250 * TControlHelper::GetCurrentPPI(&second) / 96);
  // Disposed here, while the tree it works on still exists.
  other->Dispose();
}

TEST_F(ListPresenterTest, ExportTextsUseTheMediumAndEscapeLinks) {
  // Each of these characters has a meaning in HTML, and they are all allowed in a file name.
  Add("a<b>&\"c", 2048);
  // Whether names become links is chosen for each medium; this touches HTML alone.
  fOptions->GetMedia()->GetItem(TMediaType::cmHTML)->SetUseHyperLinks(THyperLinkExportType::hetClickable);
  fList->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  ASSERT_TRUE(WaitForRows(4));
  PVirtualNode node = NodeNamed("a<b>&\"c");
  ASSERT_TRUE(node);
  const std::string link = fList->GetExportCellText(node, 0, TMediaType::cmHTML);
  EXPECT_NE(link.find("<a href=\"file://"), std::string::npos) << link;
  EXPECT_NE(link.find("a&lt;b&gt;&amp;"), std::string::npos) << link;
  // A raw tag from the name would be read as markup, so it must appear nowhere, neither in the
  // address nor in the text.
  EXPECT_EQ(link.find("<b>"), std::string::npos) << link;
  // Sizes are no links; each medium formats them in its own size format.
  auto csv = fOptions->GetMedia()->GetItem(TMediaType::cmCSV)->GetSizeFormat();
  EXPECT_EQ(fList->GetExportCellText(node, 1, TMediaType::cmCSV), csv.Format(2048));
  // For the screen the export text is the cell's own text, so both paths must agree.
  EXPECT_EQ(fList->GetExportCellText(node, 1, TMediaType::cmScreen), fList->GetCellText(node, 1));
}

TEST_F(ListPresenterTest, MarkedRowsReachExportsAsASnapshotOfTheView) {
  fList->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  ASSERT_TRUE(WaitForRows(3));
  fTree->SetSelected(NodeNamed("Big"), true);
  TExportSettings settings = TExportSettings::Create(nullptr, TRecursionLevel::Full());
  // A mark state other than all makes the export ask which rows are marked, and so the level gets
  // a queryable presenter. An export of all rows carries none.
  settings.RecursionLevel.MarkState = TMarkState::ms_Selected;
  TRecursionLevel level = fList->GetRecursionLevel(nullptr, settings);
  ASSERT_TRUE(level.QueryablePresenter);
  Ref<IMetaDataFormatter> big = fTree->GetNodeRef<IMetaDataFormatter>(NodeNamed("Big"));
  Ref<IMetaDataFormatter> small = fTree->GetNodeRef<IMetaDataFormatter>(NodeNamed("file2"));
  // Later changes of the view do not reach the snapshot.
  fTree->ClearSelection();
  // The selection was cleared a moment ago and Big still counts as selected, because the answer
  // comes from the state recorded by GetRecursionLevel. file2 was visible but not selected at that
  // time, and so it is reported.
  EXPECT_TRUE(level.QueryablePresenter->GetStateInView(big, TViewState::vsSelected));
  EXPECT_FALSE(level.QueryablePresenter->GetStateInView(small, TViewState::vsSelected));
  EXPECT_TRUE(level.QueryablePresenter->GetStateInView(small, TViewState::vsVisible));
  EXPECT_EQ(fList->GetTitle(TMarkState::ms_All), "Details");
}

TEST_F(ListPresenterTest, ExportsTakeEveryRowWithTheColumnsShown) {
  fList->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  ASSERT_TRUE(WaitForRows(3));
  // The tree's level of a report (one level of folders) does not limit the list's rows.
  TExportSettings settings = TExportSettings::Create(
      nullptr, TRecursionLevel::Create(TMetaDataHelper::FromViewType(TViewType::vt_DirLevel), 1, false,
                                       {THierarchicalObjectType::htFolder}, nullptr));
  TRecursionLevel level = fList->GetRecursionLevel(nullptr, settings);
  // The level passed in allowed one level and folders alone. The list replaces both limits, since
  // its rows are already the choice of what to export.
  EXPECT_EQ(level.Value, TRecursionLevel::Unbounded);
  EXPECT_TRUE(level.HierarchicalObjectTypes.Contains(THierarchicalObjectType::htFile));
  EXPECT_FALSE(level.QueryablePresenter);
  // A medium without a column choice of its own shows the list's columns in the list's order.
  Ref<IViewTypeColumns> shown = fList->GetColumnSet();
  Ref<IViewTypeColumns> csv = fList->GetViewTypeColumns(TMediaType::cmCSV);
  ASSERT_TRUE(shown && csv);
  // With no visible column the loop below would compare nothing and the test would pass without
  // having checked anything.
  ASSERT_GT(shown->GetVisibleCount(TMediaType::cmScreen), 0);
  ASSERT_EQ(csv->GetVisibleCount(TMediaType::cmCSV), shown->GetVisibleCount(TMediaType::cmScreen));
  for (int32_t i = 0; i < shown->GetVisibleCount(TMediaType::cmScreen); ++i)
    EXPECT_EQ(csv->GetVisibleColumnSettings(TMediaType::cmCSV, i)->GetOrder(),
              shown->GetVisibleColumnSettings(TMediaType::cmScreen, i)->GetOrder());
}

TEST_F(ListPresenterTest, EmptyListMessages) {
  std::string message;
  // The result tells whether there is something to show; the message gives the reason when there
  // is not and is empty otherwise.
  EXPECT_FALSE(TList::GetEmptyListMessage(nullptr, message));
  EXPECT_EQ(message, "No folder is selected");
  Ref<TCustomFolderData> empty = SubFolder(fFixture.Folder(), "empty");
  EXPECT_FALSE(TList::GetEmptyListMessage(Ref<IHierarchicalElement>(empty), message));
  EXPECT_EQ(message, "This folder is empty");
  EXPECT_TRUE(TList::GetEmptyListMessage(Ref<IHierarchicalElement>(fFixture.Folder()), message));
  EXPECT_EQ(message, "");
  // The folder has three children, yet a running scan takes precedence over them and the waiting
  // message is given.
  fFixture.Root->IncludeStates({TRootState::rsScanning});
  EXPECT_FALSE(TList::GetEmptyListMessage(Ref<IHierarchicalElement>(fFixture.Folder()), message));
  EXPECT_EQ(message, "This folder is currently being scanned. Please wait.");
  // The scan has to end before the next case, or its message would hide that of the folder being
  // removed.
  fFixture.Root->ExcludeStates({TRootState::rsScanning});
  // A folder on its way out is treated like no folder at all, although it still exists and is
  // empty.
  empty->ChangeFolderStatesInterlocked({TFolderState::fsRemoving}, {});
  EXPECT_FALSE(TList::GetEmptyListMessage(Ref<IHierarchicalElement>(empty), message));
  EXPECT_EQ(message, "No folder is selected");
}

TEST_F(ListPresenterTest, ItemsAnswerMarkStatesThroughTheirRows) {
  fList->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  ASSERT_TRUE(WaitForRows(3));
  // The two rows carry different marks: Big is checked and not selected, file2 is selected and has
  // no check box.
  PVirtualNode big = NodeNamed("Big"), small = NodeNamed("file2");
  fTree->SetCheckType(big, TCheckType::ctCheckBox);
  fTree->SetCheckState(big, TCheckState::csCheckedNormal);
  fTree->SetSelected(small, true);
  Ref<IMetaDataFormatter> bigItem = fTree->GetNodeRef<IMetaDataFormatter>(big);
  Ref<IMetaDataFormatter> smallItem = fTree->GetNodeRef<IMetaDataFormatter>(small);
  using M = TMarkState;
  // file2 has no check box and still counts as unchecked: that state means not checked, not an
  // empty box.
  struct TCase {
    M State;
    bool Big, Small;
  } cases[] = {{M::ms_All, true, true},       {M::ms_Checked, true, false},   {M::ms_UnChecked, false, true},
               {M::ms_Selected, false, true}, {M::ms_UnSelected, true, false}};
  for (const TCase& c : cases) {
    EXPECT_EQ(fList->IsItemInMarkState(bigItem, c.State), c.Big) << static_cast<int>(c.State);
    EXPECT_EQ(fList->IsItemInMarkState(smallItem, c.State), c.Small) << static_cast<int>(c.State);
  }
  // A state that says nothing about marks is an error and not a quiet false; the message ends with
  // the number of the state.
  try {
    fList->IsItemInMarkState(bigItem, M::ms_UnSpecified);
    ADD_FAILURE() << "an unknown mark state has no answer";
  } catch (const EUnknownEnumException& e) {
    EXPECT_STREQ(e.what(), "Unknown TMarkState, status cannot be derermined (5).");
  }
  // Top-level rows count as expanded; a list sets no states.
  EXPECT_TRUE(fList->GetStateInView(bigItem, TViewState::vsExpanded));
  // A list can be asked for states but not told them, even for one it reports, such as selected.
  EXPECT_THROW(fList->SetStateInView(bigItem, TViewState::vsSelected, true), ENotImplemented);
}

TEST_F(ListPresenterTest, TheColumnSetIsKeptInTheOptionsUnderThePresenterID) {
  TPresenterID id;
  ASSERT_TRUE(TPresenterIDHelper::TryParseKey("TopFilesList", id));
  TVirtualStringTreeEx view;
  auto list = Make<TList>(nullptr, id, &view, Make<TSubFolderProvider>("Details"));
  Ref<TPresenterColumnsDictionary> stored = fOptions->GetListPresenterColumns();
  // Making the list stores nothing. The set is created and put into the options when GetColumnSet
  // is first called.
  ASSERT_FALSE(stored->ContainsKey(id));
  Ref<IViewTypeColumns> set = list->GetColumnSet();
  ASSERT_TRUE(set);
  Ref<IViewTypeColumns> kept;
  ASSERT_TRUE(stored->TryGetValue(id, kept));
  // The options hold the same object, so later changes to the list's columns are in the options
  // without a separate save.
  EXPECT_EQ(kept.Get(), set.Get());
  // The header holds the whole set in its index order; what the screen shows is visible.
  EXPECT_EQ(view.ColumnCount(), set->GetCount());
  // The header has a column for each member of the set, hidden ones included, so the visible ones
  // are counted by themselves.
  int visible = 0;
  for (int i = 0; i < view.ColumnCount(); ++i) visible += view.IsColumnVisible(i) ? 1 : 0;
  EXPECT_EQ(visible, set->GetVisibleCount(TMediaType::cmScreen));
  EXPECT_GT(visible, 0);
  // Another list of the same kind finds the set, header and all; a new set takes over its settings.
  TVirtualStringTreeEx second;
  auto again = Make<TList>(nullptr, id, &second, Make<TSubFolderProvider>("Details"));
  // The second list has the same id and so finds the stored set and does not make another.
  EXPECT_EQ(again->GetColumnSet().Get(), set.Get());
  EXPECT_EQ(second.ColumnCount(), view.ColumnCount());
  Ref<IColumnSettings> settings;
  ASSERT_TRUE(set->GetColumn(VT(V::vt_Size))->GetMedia()->TryGetValue(TMediaType::cmScreen, settings));
  // An unusual width, recognised below as the user's setting and not a default.
  settings->SetWidth(321);
  // Replaces the stored set by a new object but carries the settings over, so the 321 is found
  // again in the new set.
  again->CreateDefaultColumns();
  Ref<IViewTypeColumns> replaced = again->GetColumnSet();
  EXPECT_NE(replaced.Get(), set.Get());
  // Fetched anew: settings still pointed to the column of the old set, where finding 321 would
  // prove nothing.
  ASSERT_TRUE(replaced->GetColumn(VT(V::vt_Size))->GetMedia()->TryGetValue(TMediaType::cmScreen, settings));
  EXPECT_EQ(settings->GetWidth(), 321);
  list->Dispose();
  again->Dispose();
}

TEST_F(ListPresenterTest, RowsAreStripedDownToTheBottomAndHintsNameThePath) {
  // Taller than three rows, so there is empty space under them in which the stripes have to go on.
  fTree->resize(400, 300);
  fTree->show();
  fList->SetEnableRowColors(true);
  fList->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  ASSERT_TRUE(WaitForRows(3));
  QApplication::processEvents();
  QImage image = fTree->viewport()->grab().toImage();
  if (const char* shot = std::getenv("KIV_SCREENSHOT_DIR")) fTree->grab().save(QString(shot) + "/list-row-stripes.png");
  const QColor base = fTree->palette().color(QPalette::Base);
  const int rowHeight = fTree->visualRect(fTree->IndexOf(fTree->GetFirst())).height();
  ASSERT_GT(rowHeight, 0);
  const int x = fTree->viewport()->width() - 3; // right of the last column
  // Samples the middle of each band down to the lower edge. Bands 0 to 2 are rows, the rest are
  // painted where no row is. The row number alone decides the colour.
  for (int row = 0; row * rowHeight + rowHeight / 2 < image.height(); ++row) {
    SCOPED_TRACE(row);
    // The mask drops the alpha byte, so that just red, green and blue are compared.
    EXPECT_EQ(image.pixelColor(x, row * rowHeight + rowHeight / 2).rgb() & 0xFFFFFFu,
              GetAlternatingRowQColor(static_cast<uint32_t>(row), base).rgb() & 0xFFFFFFu);
  }
  // Below the rows the bands take the whole width.
  EXPECT_EQ(image.pixelColor(3, 4 * rowHeight + rowHeight / 2).rgb() & 0xFFFFFFu,
            GetAlternatingRowQColor(4, base).rgb() & 0xFFFFFFu);
  // The stripes are seen on the default palette: the odd rows differ from the base by a few
  // steps of grey, not by one.
  const QColor odd = image.pixelColor(x, rowHeight + rowHeight / 2);
  // The differences of the three channels are added up, so a grey that is 8 steps away in each
  // reaches the 24.
  EXPECT_GE(std::abs(odd.red() - base.red()) + std::abs(odd.green() - base.green()) + std::abs(odd.blue() - base.blue()), 24)
      << odd.name().toStdString() << " on " << base.name().toStdString();
  PVirtualNode big = NodeNamed("Big");
  // The hint is the full path of the element, not the short name that the cell shows.
  EXPECT_EQ(fTree->OnGetHint(big, 0), Query<IHierarchicalObject>(fTree->GetNodeRef<IInterface>(big))->GetFullPath());
  EXPECT_FALSE(fTree->OnGetHint(big, 0).empty());
}

TEST_F(ListPresenterTest, RowsWithADisabledCheckBoxAreDimmed) {
  fTree->show();
  fList->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  ASSERT_TRUE(WaitForRows(3));
  PVirtualNode big = NodeNamed("Big");
  // Calls the tree's paint hook with a fresh option and returns the text colour it leaves there,
  // so no pixels need to be compared. Each call starts again from the tree's palette, and a dimmed
  // colour is not dimmed twice.
  auto textColour = [&] {
    QStyleOptionViewItem option;
    option.palette = fTree->palette();
    fTree->OnPaintText(big, 0, option);
    return option.palette.color(QPalette::Text);
  };
  const QColor normal = textColour();
  fTree->SetCheckType(big, TCheckType::ctCheckBox);
  // Written straight into the node. The hook looks at the state while painting, so the next call
  // already sees it.
  big->CheckState = TCheckState::csUncheckedDisabled;
  const QColor dimmed = textColour();
  EXPECT_EQ(dimmed, GetDimmedTextColor(normal));
  EXPECT_NE(dimmed, normal);
}

namespace {

// Hands out silent progress controls and keeps what each was asked to show.
class TProgressRecorder {
public:
  struct TShown {
    TProgressDialogOptions Options;
    TProgressDialogStrings Strings;
    Ref<TDummyProgressControl> Control;
  };
  TProgressRecorder() {
    // The creator is global and captures this object, so the destructor has to take it out again
    // before the recorder is gone.
    SetProgressControlCreator([this](TProgressDialogOptions pOptions, const TProgressDialogStrings& pStrings, TProgressParentControl) {
      // The control handed out is the one kept in Shown, which lets a test cancel a running
      // operation through its entry.
      Shown.push_back({pOptions, pStrings, Make<TDummyProgressControl>()});
      return Ref<IKivProgressControl>(Shown.back().Control);
    });
  }
  ~TProgressRecorder() { SetProgressControlCreator(nullptr); }
  std::vector<TShown> Shown;
};

} // namespace

TEST_F(ListPresenterTest, ALongSortReadsItsKeysOnAWorkerAndItsCancelKeepsTheOrder) {
  TProgressRecorder progress;
  fList->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  ASSERT_TRUE(WaitForRows(3));
  auto names = [&] { return Names(); };
  fList->SortBy(VT(V::vt_Name));
  EXPECT_TRUE(progress.Shown.empty()) << "a short list sorts at once";
  const std::vector<std::string> byName{"Big", "file2", "file10"};
  ASSERT_EQ(names(), byName);

  // With a limit of 0 even three rows are too many to be sorted at once, so their keys are read on
  // a worker behind a progress control.
  fList->SetSortInPlaceLimit(0);
  fList->SortBy(VT(V::vt_Size));
  // The control exists as soon as SortBy returns, while the sort itself ends later on the main
  // thread.
  ASSERT_EQ(progress.Shown.size(), 1u);
  EXPECT_EQ(progress.Shown[0].Strings.UpperLine, "List is being sorted...");
  EXPECT_EQ(progress.Shown[0].Options.Mask(), 4129u) << "modal, endless, no status lines";
  EXPECT_TRUE(fList->IsSorting());
  // Cancelled before the keys are used: the rows stay as they were.
  progress.Shown[0].Control->Cancel();
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return !fList->IsSorting(); }, std::chrono::seconds(10)));
  EXPECT_EQ(names(), byName);

  // A finished sort is exact, rows added while the keys were read included.
  fList->SortBy(VT(V::vt_Size));
  ASSERT_EQ(progress.Shown.size(), 2u);
  // Nothing pumps the queue between the start of the sort and these two calls, so the sort is
  // still open. The worker started without these rows, and they must end up in their places all
  // the same.
  fList->AddToView(Ref<IMetaDataFormatter>(Add("huge", 5000)));
  fList->AddToView(Ref<IMetaDataFormatter>(Add("tiny", 1)));
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return !fList->IsSorting(); }, std::chrono::seconds(10)));
  EXPECT_EQ(names(), (std::vector<std::string>{"huge", "Big", "file10", "file2", "tiny"}));
  // A sort asked for while one reads its keys is answered by it; another order replaces it.
  fTree->OnHeaderClick(fTree->GetSortColumn());
  // The list was sorted by size descending. Three clicks ask for ascending, descending and
  // ascending again, each replacing the sort under way. With the two controls from before, that
  // makes five.
  fTree->OnHeaderClick(fTree->GetSortColumn());
  fTree->OnHeaderClick(fTree->GetSortColumn());
  EXPECT_EQ(progress.Shown.size(), 5u);
  // Asks for the same order that is already being prepared, so no sixth control appears.
  fList->SortList();
  EXPECT_EQ(progress.Shown.size(), 5u);
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return !fList->IsSorting(); }, std::chrono::seconds(10)));
  EXPECT_EQ(fTree->GetSortDirection(), TSortDirection::sdAscending);
  EXPECT_EQ(names(), (std::vector<std::string>{"tiny", "file2", "file10", "Big", "huge"}));
}

TEST_F(ListPresenterTest, ALongListReadsItsSortKeysOnSeveralThreadsAndSortsAsInPlace) {
  TProgressRecorder progress;
  // Long enough for the keys to be read on several threads; the sizes repeat, so that most rows
  // tie on the size and list by name.
  const int extra = 4500;
  // Sizes run from 1000 to 1006, each shared by more than 600 rows, and all lie above the three of
  // SetUp. pNew is set because none of these folders exists yet.
  for (int i = 0; i < extra; ++i) Add("n" + std::to_string(i), 1000 + i % 7, true);
  fList->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  ASSERT_TRUE(WaitForRows(static_cast<uint32_t>(extra) + 3));
  fList->SetSortInPlaceLimit(0);
  fList->SortBy(VT(V::vt_Size));
  ASSERT_EQ(progress.Shown.size(), 1u) << "the keys are read on workers";
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return !fList->IsSorting(); }, std::chrono::seconds(30)));
  const std::vector<std::string> onWorkers = Names();

  // Far above the number of rows, so the same sort now runs at once on the main thread and gives
  // the order to compare with.
  fList->SetSortInPlaceLimit(1u << 30);
  // Takes the rows out of the order by size first; otherwise the sort in place would find them
  // already sorted and prove little.
  fList->SortBy(VT(V::vt_Name));
  fList->SortBy(VT(V::vt_Size));
  EXPECT_EQ(progress.Shown.size(), 1u) << "sorted in place";
  const std::vector<std::string> inPlace = Names();
  ASSERT_EQ(onWorkers.size(), inPlace.size());
  // Compared as one truth value, so that a failure does not print two lists of 4503 names.
  EXPECT_TRUE(onWorkers == inPlace);
  // The largest size is 1006, given where the number leaves 6 when divided by 7: n6, n13, n20 and
  // so on. By natural name n6 comes first. At the other end stands file2 with its 100 bytes.
  EXPECT_EQ(onWorkers.front(), "n6") << "largest first, equal sizes by name";
  EXPECT_EQ(onWorkers.back(), "file2");
}

TEST_F(ListPresenterTest, ARemovedSelectedRowHandsItsSelectionOn) {
  fList->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  ASSERT_TRUE(WaitForRows(3));
  fList->SortBy(VT(V::vt_Name)); // Big, file2, file10
  fTree->SetSelected(NodeNamed("file2"), true);
  RemoveRow("file2");
  ASSERT_TRUE(WaitForRows(2));
  EXPECT_EQ(SelectedRows(), std::vector<std::string>{"file10"}) << "the next row";
  RemoveRow("file10");
  ASSERT_TRUE(WaitForRows(1));
  EXPECT_EQ(SelectedRows(), std::vector<std::string>{"Big"}) << "the previous row at the end";
  // The focus goes along with the selection, so the keyboard goes on from the row that is now
  // selected.
  EXPECT_EQ(fTree->GetFocusedNode(), NodeNamed("Big"));
}

// After an operation on several rows nothing the user did not choose becomes selected: rows that
// stay (a skipped file) keep the selection alone, and only the last one to go hands it on.
TEST_F(ListPresenterTest, RemovedSelectedRowsSelectNothingElseWhileAChosenRowStays) {
  fList->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  ASSERT_TRUE(WaitForRows(3));
  fList->SortBy(VT(V::vt_Name)); // Big, file2, file10
  fTree->SetSelected(NodeNamed("Big"), true);
  fTree->SetSelected(NodeNamed("file10"), true);
  RemoveRow("Big");
  ASSERT_TRUE(WaitForRows(2));
  // file2 lies next to the removed row but was not chosen. Since file10 is still selected, nothing
  // is handed on.
  EXPECT_EQ(SelectedRows(), std::vector<std::string>{"file10"}) << "the row the operation left, alone";
  RemoveRow("file10");
  ASSERT_TRUE(WaitForRows(1));
  EXPECT_EQ(SelectedRows(), std::vector<std::string>{"file2"}) << "the last to go hands on to the row beside it";
}

TEST_F(ListPresenterTest, SelectedObjectsAreKeptWhileTheSelectionStays) {
  fList->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  ASSERT_TRUE(WaitForRows(3));
  fTree->SetSelected(NodeNamed("Big"), true);
  fTree->SetSelected(NodeNamed("file2"), true);
  std::vector<Ref<IHierarchicalElement>> first = fList->GetSelectedObjects();
  ASSERT_EQ(first.size(), 2u);
  // Nothing changed between the two calls, so the same elements come back in the same order.
  EXPECT_EQ(fList->GetSelectedObjects(), first);
  // Each change of the selection has to make the kept result invalid, whether a row is added, as
  // here, or taken away, as below.
  fTree->SetSelected(NodeNamed("file10"), true);
  EXPECT_EQ(fList->GetSelectedObjects().size(), 3u);
  fTree->SetSelected(NodeNamed("Big"), false);
  fTree->SetSelected(NodeNamed("file2"), false);
  std::vector<Ref<IHierarchicalElement>> one = fList->GetSelectedObjects();
  ASSERT_EQ(one.size(), 1u);
  EXPECT_EQ(one.front()->GetFormattedString(VT(V::vt_Name)), "file10");
}

namespace {

// Stands for the preview pane: notes every element it is told to show.
class TRecordingPresenter : public TPresenter<Ref<IHierarchicalElement>> {
public:
  using TPresenter::TPresenter;
  struct TShown {
    Ref<IHierarchicalElement> Element;
    TUpdateLevel Level;
    bool OnMainThread;
    std::chrono::steady_clock::time_point At;
  };
  std::vector<TShown> Shown;
  // Does nothing but record: the element, the level, the time, and whether the call came on the
  // main thread.
  void Update(const Ref<IHierarchicalElement>& pElement, TUpdateLevel pLevel) override {
    Shown.push_back({pElement, pLevel, IsMainThread(), std::chrono::steady_clock::now()});
  }
};

// The smallest file group there can be: its children are whatever the test puts in.
class TFiles : public TInterfacedObject, public virtual IFileGroup {
public:
  std::vector<Ref<IHierarchicalObject>> Files;
  std::vector<Ref<IHierarchicalObject>> GetChildren() override { return Files; }
};

} // namespace

TEST_F(ListPresenterTest, TheSelectionReachesThePreviewHalfASecondAfterItSettles) {
  auto manager = Make<TPresenterManager<Ref<IHierarchicalElement>>>(nullptr);
  // Registered under the preview's id, by which the list reaches it through the manager. The
  // fixture's own list has no manager, so this test makes another.
  auto preview = Make<TRecordingPresenter>(nullptr, PreviewPresenterID);
  manager->RegisterPresenter(PreviewPresenterID, Ref<IPresenter<Ref<IHierarchicalElement>>>(preview), false);
  TVirtualStringTreeEx view;
  auto list = Make<TList>(Ref<IPresenterManager<Ref<IHierarchicalElement>>>(manager), TPresenterID{}, &view,
                          Make<TSubFolderProvider>("Details"));
  list->SetColumns({{VT(V::vt_Name), "Name"}});
  list->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return view.GetRootNodeCount() == 3; }, std::chrono::seconds(10)));
  auto node = [&](const std::string& pName) {
    for (PVirtualNode n = view.GetFirst(); n; n = view.GetNextSibling(n))
      if (list->GetCellText(n, 0) == pName) return n;
    return PVirtualNode{};
  };
  // Waits for at least this many updates. That no further ones follow is checked separately, by
  // pumping for a fixed time.
  auto shown = [&](size_t pCount) {
    return TMainThreadQueue::PumpUntil([&] { return preview->Shown.size() >= pCount; }, std::chrono::seconds(5));
  };
  auto name = [](const Ref<IHierarchicalElement>& pElement) { return pElement ? pElement->GetFormattedString(VT(V::vt_Name)) : "(none)"; };

  // Changes in quick succession end in one update, for the last selection, on the main thread.
  const auto start = std::chrono::steady_clock::now();
  view.SetSelected(node("Big"), true);
  view.ClearSelection();
  view.SetSelected(node("file2"), true);
  ASSERT_TRUE(shown(1));
  // The bound lies a little under half a second, to leave room for the timer's inexactness.
  EXPECT_GE(preview->Shown[0].At - start, std::chrono::milliseconds(450));
  EXPECT_EQ(name(preview->Shown[0].Element), "file2");
  EXPECT_EQ(preview->Shown[0].Level, TUpdateLevel::ualFull);
  EXPECT_TRUE(preview->Shown[0].OnMainThread);
  // The condition is never true, so this pumps for the full 700 ms. That is longer than the delay,
  // and updates for Big or for the cleared selection would have arrived by then.
  TMainThreadQueue::PumpUntil([] { return false; }, std::chrono::milliseconds(700));
  EXPECT_EQ(preview->Shown.size(), 1u);

  // Nothing selected clears the preview; a row being removed is shown as none.
  view.ClearSelection();
  ASSERT_TRUE(shown(2));
  EXPECT_EQ(name(preview->Shown[1].Element), "(none)");
  PVirtualNode big = node("Big");
  view.SetSelected(big, true);
  // The folder is marked after it was selected but before the delay is over. The preview gets
  // none, so the state is looked at when the update is sent and not when the row is selected.
  Query<IHierarchicalElement>(view.GetNodeRef<IInterface>(big))->ChangeFolderStatesInterlocked({TFolderState::fsRemoving}, {});
  ASSERT_TRUE(shown(3));
  EXPECT_EQ(name(preview->Shown[2].Element), "(none)");

  // A group of files previews its first file; a row that is no object previews nothing.
  auto group = Make<TFiles>();
  group->Files = {Ref<IHierarchicalObject>(Query<IHierarchicalObject>(view.GetNodeRef<IInterface>(node("file10"))))};
  PVirtualNode groupRow = view.AddChild(nullptr);
  // The row is put into the tree by hand and refers to a group, which is not an element itself;
  // the preview has to go by the group's children.
  view.SetNodeRef(groupRow, Ref<IInterface>(group));
  view.ClearSelection();
  view.SetSelected(groupRow, true);
  ASSERT_TRUE(shown(4));
  EXPECT_EQ(name(preview->Shown[3].Element), "file10");
  class TNoObject : public TInterfacedObject {};
  PVirtualNode other = view.AddChild(nullptr);
  view.SetNodeRef(other, Ref<IInterface>(Make<TNoObject>()));
  view.ClearSelection();
  view.SetSelected(other, true); // drops the update of the empty selection and asks for none
  TMainThreadQueue::PumpUntil([] { return false; }, std::chrono::milliseconds(1000));
  // The count is still four: neither the cleared selection nor the row without an object has led
  // to an update.
  EXPECT_EQ(preview->Shown.size(), 4u);

  // Disposing the list drops a pending update.
  view.ClearSelection();
  // Disposed within the delay, while the update for the cleared selection is still pending; the
  // pumping after it would let that update through if it were still alive.
  list->Dispose();
  TMainThreadQueue::PumpUntil([] { return false; }, std::chrono::milliseconds(1000));
  EXPECT_EQ(preview->Shown.size(), 4u);
  manager->Dispose();
}

namespace {

class TMarkStateRecorder : public TInterfacedObject, public virtual IObserver<TMarkState> {
public:
  // Notices are kept with their operation, because other mark states are reported here as well and
  // the test counts one kind.
  std::vector<std::pair<TMarkState, TElementOperation>> Heard;
  void ReceiveNotification(const TMarkState& pState, TElementOperation pOperation) override { Heard.emplace_back(pState, pOperation); }
};

} // namespace

TEST_F(ListPresenterTest, SpaceChecksOrUnchecksTheWholeSelectionAfterItsFirstRow) {
  fTree->SetOption(toCheckSupport, true);
  fList->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  ASSERT_TRUE(WaitForRows(3));
  PVirtualNode big = NodeNamed("Big"), file2 = NodeNamed("file2"), file10 = NodeNamed("file10");
  for (PVirtualNode node : {big, file2, file10}) fTree->SetCheckType(node, TCheckType::ctCheckBox);
  // A disabled box is locked: the space key must leave it as it is, whatever the rest of the
  // selection does.
  fTree->SetCheckState(file10, TCheckState::csUncheckedDisabled);
  fTree->SetCheckState(file2, TCheckState::csCheckedNormal);
  auto recorder = Make<TMarkStateRecorder>();
  fList->MarkStateObservable().Attach(Ref<IObserver<TMarkState>>(recorder));
  auto checked = [&] { return std::vector<bool>{fTree->Checked(big), fTree->Checked(file2), fTree->Checked(file10)}; };
  // Counts the notices about checked rows alone; selecting the rows may add others to the same
  // list.
  auto checkedNotices = [&] {
    return std::count(recorder->Heard.begin(), recorder->Heard.end(),
                      std::make_pair(TMarkState::ms_Checked, TElementOperation::tvoChanged));
  };
  // The cases build on each other, since check marks stay from one to the next. At first just
  // file2 is checked. The first case checks Big too, the second unchecks both, and the third
  // checks Big again.
  struct TCase {
    std::vector<PVirtualNode> Selection;
    std::vector<bool> Checked;
  } cases[] = {
      {{big, file2, file10}, {true, true, false}},  // the first is unchecked: all are checked, the locked row stays
      {{file2, big}, {false, false, false}},        // the first is checked: all are unchecked
      {{file10, big}, {true, false, false}},         // a locked first row counts as unchecked
  };
  for (const TCase& c : cases) {
    fTree->ClearSelection();
    for (PVirtualNode node : c.Selection) fTree->SetSelected(node, true);
    // Taken after the selection is made, so that the difference covers the key press alone.
    const auto before = checkedNotices();
    QTest::keyClick(fTree.get(), Qt::Key_Space);
    EXPECT_EQ(checked(), c.Checked);
    EXPECT_EQ(checkedNotices() - before, 1) << "one notice for the whole selection";
  }
  EXPECT_EQ(fTree->GetCheckState(file10), TCheckState::csUncheckedDisabled);
  fList->MarkStateObservable().Detach(Ref<IObserver<TMarkState>>(recorder));
}

TEST_F(ListPresenterTest, CancellingTheCollectionOfRowStatesCancelsTheExport) {
  // The user cancels once the first row is collected.
  class TCancelledAfterOneRow : public TDummyProgressControl {
  public:
    // The position is the number of rows done, so the request appears after the first of the three
    // rows.
    bool IsCancellationRequested() override { return GetPosition() >= 1; }
  };
  std::vector<std::string> captions;
  SetProgressControlCreator([&](TProgressDialogOptions pOptions, const TProgressDialogStrings& pStrings, TProgressParentControl) {
    captions.push_back(pStrings.Caption);
    EXPECT_EQ(pOptions.Mask(), 11u) << "modal, time estimate, no minimize button";
    return Ref<IKivProgressControl>(Make<TCancelledAfterOneRow>());
  });
  // Declared after the captions that the creator refers to, so it is destroyed before them and the
  // creator is gone by then. It also covers an early return from a failed assertion.
  struct TRestore {
    ~TRestore() { SetProgressControlCreator(nullptr); }
  } restore;
  fList->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  ASSERT_TRUE(WaitForRows(3));
  TExportSettings settings = TExportSettings::Create(nullptr, TRecursionLevel::Full());
  // A choice by check marks makes the list collect the states of its rows first, and that
  // collection has a progress window of its own.
  settings.RecursionLevel.MarkState = TMarkState::ms_Checked;
  auto exportProgress = Make<TDummyProgressControl>();
  settings.Progress = Ref<IKivProgressControl>(exportProgress);
  fList->GetRecursionLevel(nullptr, settings);
  EXPECT_EQ(captions, std::vector<std::string>{"Collecting items for the export of: Details"});
  // Two controls are involved: the cancel was made in the collection's window, and it has to be
  // passed on to the export's own progress, or the export would go on with half the states.
  EXPECT_TRUE(exportProgress->IsCancelled());
}

namespace {

// Takes its time over every key, so that the sort's progress window has time to appear.
class TSlowKeyProvider : public TSubFolderProvider {
public:
  using TSubFolderProvider::TSubFolderProvider;
  // At 60 ms for each key, 40 rows take about 2.4 seconds when read one after another, which
  // leaves time to find the window and press its button.
  bool GetSortKey(const Ref<IMetaDataFormatter>& pRow, TRowSortKey& pKey) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    return TSubFolderProvider::GetSortKey(pRow, pKey);
  }
  // The copy has to be slow as well: a plain provider would deliver its keys at once to whoever
  // reads them through the copy.
  Ref<IListViewModelProvider> Clone() override { return Make<TSlowKeyProvider>("Details"); }
};

} // namespace

TEST_F(ListPresenterTest, TheSortWindowShowsItsLineAndItsCancelStopsTheSort) {
  // Installs the real progress window as the creator, where the other tests use silent controls.
  // It is global and therefore taken out again at the end.
  TWinProgressDialog::Register();
  struct TRestore {
    ~TRestore() { SetProgressControlCreator(nullptr); }
  } restore;
  // With the three rows of SetUp this makes the 40 waited for below.
  for (int i = 0; i < 37; ++i) Add("more" + std::to_string(i), 10 + i);
  TVirtualStringTreeEx view;
  view.resize(500, 300);
  view.show();
  auto list = Make<TList>(nullptr, TPresenterID{}, &view, Make<TSlowKeyProvider>("Details"));
  list->SetColumns({{VT(V::vt_Name), "Name"}, {VT(V::vt_Size), "Size", 80, true}});
  list->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return view.GetRootNodeCount() == 40; }, std::chrono::seconds(10)));
  auto names = [&] {
    std::vector<std::string> result;
    for (PVirtualNode node = view.GetFirst(); node; node = view.GetNextSibling(node)) result.push_back(list->GetCellText(node, 0));
    return result;
  };
  const std::vector<std::string> before = names();
  list->SetSortInPlaceLimit(0);
  list->SortBy(VT(V::vt_Size));
  // The window is not handed to the test, so it is looked for among the visible top-level windows
  // by its object name. The result is null as long as it has not appeared.
  auto window = [] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->objectName() == TWinProgressDialog::WindowName && widget->isVisible()) return widget;
    return static_cast<QWidget*>(nullptr);
  };
  // The window does not have to be there when SortBy returns, so the queue is pumped until it is
  // found.
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return window() != nullptr; }, std::chrono::seconds(10)));
  QWidget* shown = window();
  if (const char* shot = std::getenv("KIV_SCREENSHOT_DIR")) shown->grab().save(QString(shot) + "/list-being-sorted.png");
  auto* line = shown->findChild<QLabel*>(TWinProgressDialog::Line1Name);
  ASSERT_TRUE(line);
  EXPECT_EQ(line->text().toStdString(), "List is being sorted...");
  auto* cancel = shown->findChild<QPushButton*>(TWinProgressDialog::CancelName);
  ASSERT_TRUE(cancel);
  // Goes through the real button, so the path from the window to the running sort is tested too.
  cancel->click();
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return !list->IsSorting(); }, std::chrono::seconds(10)));
  EXPECT_TRUE(TMainThreadQueue::PumpUntil([&] { return window() == nullptr; }, std::chrono::seconds(5)));
  // A cancelled sort must not leave the rows half sorted: they stand just as before SortBy.
  EXPECT_EQ(names(), before);
  list->Dispose();
  // The window goes for good before the next test takes the focus.
  QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST_F(ListPresenterTest, ARowRemovedFromAnotherThreadGoesOnTheMainThread) {
  // Makes the protected ItemRemoved callable from the test without changing what it does.
  class TOpenList : public TList {
  public:
    using TList::TList;
    using TList::ItemRemoved;
  };
  TVirtualStringTreeEx view;
  auto list = Make<TOpenList>(nullptr, TPresenterID{}, &view, Make<TSubFolderProvider>("Details"));
  list->SetColumns({{VT(V::vt_Name), "Name"}});
  list->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return view.GetRootNodeCount() == 3; }, std::chrono::seconds(10)));
  Ref<IMetaDataFormatter> first = view.GetNodeRef<IMetaDataFormatter>(view.GetFirst());
  std::thread worker([&] { list->ItemRemoved(first); });
  // Joined before the count is read, so the call has returned. The main thread has not pumped its
  // queue since, so the row must still be there: the removal was passed on and not done in the
  // worker.
  worker.join();
  EXPECT_EQ(view.GetRootNodeCount(), 3u) << "not touched from the worker";
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return view.GetRootNodeCount() == 2; }, std::chrono::seconds(5)));
  EXPECT_FALSE(list->Mapper().ContainsKey(first));
  list->Dispose();
}

namespace {

// Reads the rows, then holds them until released: what the worker read is older than what the
// model reports meanwhile.
class THeldRowsProvider : public TSubFolderProvider {
public:
  using TSubFolderProvider::TSubFolderProvider;
  // Hold is set by the test before an update, Read by the worker once it has its rows, and Release
  // by the test to let it go on. They are atomic because two threads share them.
  std::atomic<bool> Hold{false}, Read{false}, Release{false};
  Ref<IEnumerable<Ref<IMetaDataFormatter>>> ComputeViewModel(const Ref<IHierarchicalObject>& pElement) override {
    // The rows are read first and held afterwards. Waiting before the read would deliver
    // up-to-date rows and miss the case being tested.
    Ref<IEnumerable<Ref<IMetaDataFormatter>>> rows = TSubFolderProvider::ComputeViewModel(pElement);
    // Off during the first update, which therefore fills the list without a stop.
    if (Hold) {
      Read = true;
      while (!Release) std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return rows;
  }
};

} // namespace

TEST_F(ListPresenterTest, RowsReadBeforeARemovalOrAnAdditionShowTheModelAfterIt) {
  auto provider = Make<THeldRowsProvider>("Details");
  // A failed assertion must not leave the worker waiting.
  struct TLetGo {
    THeldRowsProvider& Provider;
    ~TLetGo() { Provider.Release = true; }
  } letGo{*provider};
  TVirtualStringTreeEx view;
  auto list = Make<TList>(nullptr, TPresenterID{}, &view, Ref<IListViewModelProvider>(provider));
  list->SetColumns({{VT(V::vt_Name), "Name"}});
  // Sorted by the test itself: which rows are there matters here, not the order in which the view
  // has them.
  auto names = [&] {
    std::vector<std::string> result;
    for (PVirtualNode node = view.GetFirst(); node; node = view.GetNextSibling(node)) result.push_back(list->GetCellText(node, 0));
    std::sort(result.begin(), result.end());
    return result;
  };
  list->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return view.GetRootNodeCount() == 3; }, std::chrono::seconds(10)));

  provider->Hold = true;
  list->Update(Ref<IHierarchicalElement>(fFixture.Folder()), TUpdateLevel::ualFull);
  // From here on the worker's rows are fixed: they contain file2 and not late. The changes below
  // are certain to come after that read.
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return provider->Read.load(); }, std::chrono::seconds(10)));
  // While the rows are held: one row's folder leaves the tree, another folder comes, and the
  // batch of their reports is due.
  PVirtualNode node = nullptr;
  for (PVirtualNode n = view.GetFirst(); n; n = view.GetNextSibling(n))
    if (list->GetCellText(n, 0) == "file2") node = n;
  ASSERT_TRUE(node);
  Ref<IFolderData> removed = Query<IFolderData>(view.GetNodeRef<IMetaDataFormatter>(node));
  ASSERT_TRUE(removed);
  removed->RemoveFromTree(true);
  Ref<TCustomFolderData> late = Add("late", 50);
  fFixture.Root->Notify(Ref<IHierarchicalObject>(late), TElementOperation::tvoAdd);
  // Keeps the main thread working for 800 ms while the worker is held, so that the reports of both
  // changes are worked off before the old rows arrive.
  TMainThreadQueue::PumpUntil([] { return false; }, std::chrono::milliseconds(800));
  provider->Release = true;

  // The held rows alone would bring file2 back and lack late. The list must show the model's
  // present state instead.
  const std::vector<std::string> expected = {"Big", "file10", "late"};
  EXPECT_TRUE(TMainThreadQueue::PumpUntil([&] { return !list->IsComputingRows() && names() == expected; },
                                          std::chrono::seconds(10)))
      << ::testing::PrintToString(names());
  // And so they stay once every report is in.
  TMainThreadQueue::PumpUntil([] { return false; }, std::chrono::milliseconds(800));
  // Checked once more after another wait, since a late report could still add a row twice or bring
  // back the removed one.
  EXPECT_EQ(names(), expected);
  EXPECT_FALSE(list->Mapper().ContainsKey(Ref<IMetaDataFormatter>(removed)));
  list->Dispose();
}

// The icon of a file is that of its type as the shell's image list finds it: the type's own icon
// when the theme has it, else the type's generic one.
TEST(FileTypeIcons, AFilesIconIsThatOfItsType) {
  struct TCase {
    const char* Name;
    const char* Type;
  };
  for (const TCase& c : {TCase{"photo.png", "image/png"}, TCase{"Photo.PNG", "image/png"},
                         TCase{"report.pdf", "application/pdf"}, TCase{"notes.txt", "text/plain"}}) {
    SCOPED_TRACE(c.Name);
    // The type is checked first: with a wrong type the icon names below would be compared for
    // something else. The ending counts whatever its case, as Photo.PNG shows.
    ASSERT_EQ(TKivMimeTypes::MimeTypeOfName(c.Name, false), c.Type);
    const std::string icon = TKivIcons::FileTypeIconName(c.Name);
    // The expected icon depends on the installed theme, so the test goes through the same steps
    // itself: the type's own icon, then the generic one of its kind, then the plain text icon.
    const std::string own = TKivMimeTypes::IconName(c.Type), generic = TKivMimeTypes::GenericIconName(c.Type);
    if (QIcon::hasThemeIcon(QString::fromStdString(own)))
      EXPECT_EQ(icon, own);
    else if (QIcon::hasThemeIcon(QString::fromStdString(generic)))
      EXPECT_EQ(icon, generic);
    else
      EXPECT_EQ(icon, "text-x-generic");
  }
  // With the second argument true the name does not matter: the type is that of a folder.
  EXPECT_EQ(TKivMimeTypes::IconName(TKivMimeTypes::MimeTypeOfName("any", true)), "folder");
}
