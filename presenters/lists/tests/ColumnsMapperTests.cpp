// A column set on a list header and back: header columns in the set's index order with the set's
// captions, positions, widths at the control's dpi, visibility and sorting; the user's changes
// taken back per medium; report media derived from the screen.
#include "presenters/lists/Kiv.Presenter.Lists.ColumnsMapper.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "ui/controls/Kiv.UI.Controls.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "columns/Kiv.ViewTypes.Columns.h"

#include <QHeaderView>

#include <gtest/gtest.h>

using namespace kiv;
using V = TViewType;

namespace {

TShellColumnId C(V pType) { return TMetaDataHelper::FromViewType(pType); }

// The order here is the set's index order and so the header's column index: Name 0, Size 1,
// Allocated 2, Files 3, Folders 4. The tests use these numbers directly.
const std::vector<V> cFive{V::vt_Name, V::vt_Size, V::vt_Allocated, V::vt_Files, V::vt_Folders};

class ColumnsMapper : public ::testing::Test {
protected:
  void SetUp() override {
    fOptions = Make<TKIVVedoZaredGlobalOptions>();
    fOptions->AssignToGlobalInstance();
    fSet = TViewTypeColumns::Create<TViewTypeColumns>();
    for (V type : cFive) fSet->AddColumn(C(type), {});
    // Shown in reverse order, all but the folders, 100 px wide.
    int order = static_cast<int>(cFive.size());
    for (V type : cFive) {
      Ref<IColumnSettings> s = Screen(type);
      s->SetVisible(type != V::vt_Folders);
      // Counted down before use, from 5: Name gets order 4, Size 3, Allocated 2, Files 1 and the
      // hidden Folders 0.
      s->SetOrder(--order);
      s->SetWidth(100);
    }
    fSet->ResetVisibleOrder();
  }
  // The provider is static and outlives the test, so the 144 dpi of one test would otherwise scale
  // the widths of the next.
  void TearDown() override { TControlHelper::SetPPIProvider(nullptr); }
  // A column set keeps separate settings for each medium; a medium that is missing fails the test
  // here instead of at the caller.
  Ref<IColumnSettings> Settings(V pType, TMediaType pMedia) {
    Ref<IColumnSettings> settings;
    EXPECT_TRUE(fSet->GetColumn(C(pType))->GetMedia()->TryGetValue(pMedia, settings));
    return settings;
  }
  Ref<IColumnSettings> Screen(V pType) { return Settings(pType, TMediaType::cmScreen); }
  // As every list gets it: from the set.
  Ref<IUIListViewTypeColumnsMapper> Mapper() {
    TListViewTypeColumnsMapper::Register();
    Ref<IUIListViewTypeColumnsMapper> mapper = fSet->GetMapper();
    EXPECT_TRUE(mapper);
    return mapper;
  }
  // Fills the header with columns foreign to the set, 50 pixels wide, so that anything left over
  // from them shows up in the captions, widths or count.
  void Columns(int pCount) {
    fTree.ClearColumns();
    for (int i = 0; i < pCount; ++i) fTree.AddColumn("old " + std::to_string(i), 50);
  }

  Ref<TKIVVedoZaredGlobalOptions> fOptions;
  Ref<TViewTypeColumns> fSet;
  TVirtualStringTreeEx fTree;
};

TEST_F(ColumnsMapper, TheHeaderTakesTheSetWhateverItHeldBefore) {
  // More columns than the set has, fewer, and none: the header must end with exactly five each
  // time.
  for (int before : {8, 3, 0}) {
    Columns(before);
    Mapper()->ApplyToHeader(&fTree, true);
    ASSERT_EQ(fTree.ColumnCount(), 5) << before;
    for (int i = 0; i < 5; ++i) {
      const V type = cFive[static_cast<size_t>(i)];
      EXPECT_EQ(fTree.Column(i).Text, fSet->GetColumn(C(type))->GetCaption());
      EXPECT_EQ(fTree.IsColumnVisible(i), type != V::vt_Folders) << i;
      // Position is the order given in SetUp, not the index: column 0 (Name) stands at 4 and
      // column 4 (Folders) at 0.
      EXPECT_EQ(fTree.GetColumnPosition(i), 4 - i) << i;
      // The name column is never narrower than 120 pixels.
      EXPECT_EQ(fTree.GetColumnWidth(i), type == V::vt_Name ? 120 : 100) << i;
    }
  }
}

TEST_F(ColumnsMapper, SortingOfTheSetOrOfTheHeaderBefore) {
  struct TCase {
    const char* What;
    TColumnSortSettings Sort;
    int Before;
    int Expected;
  };
  TColumnSortSettings byFiles = TColumnSortSettings::Create(C(V::vt_Files));
  byFiles.SortDirection = TSortDirection::sdAscending;
  // Files is index 3 of the set. A default sort keeps the header's own column: 2 stays 2, but 7 of
  // the former eight columns is beyond the five new ones and becomes the last, 4.
  for (const TCase& c : {TCase{"no sorting", TColumnSortSettings::CreateUnsorted(), 2, -1},
                         TCase{"a sort column", byFiles, 1, 3},
                         TCase{"default: the header's", TColumnSortSettings::CreateDefault(), 2, 2},
                         TCase{"default: clamped to the new count", TColumnSortSettings::CreateDefault(), 7, 4}}) {
    Columns(8);
    // Opposite to the direction in byFiles, so an ascending header afterwards can have got it from
    // the set alone.
    fTree.SetSortDirection(TSortDirection::sdDescending);
    fTree.SetSortColumn(c.Before);
    fSet->SetSortOptions(TMediaType::cmScreen, c.Sort);
    Mapper()->ApplyToHeader(&fTree, false);
    EXPECT_EQ(fTree.GetSortColumn(), c.Expected) << c.What;
    if (c.Sort.IsSorted()) {
      EXPECT_EQ(fTree.GetSortDirection(), TSortDirection::sdAscending) << c.What;
    }
  }
}

TEST_F(ColumnsMapper, WidthsFollowTheControlsDotsPerInch) {
  // 144 dpi is one and a half times 96. The set keeps widths for 96 dpi: its 100 is 150 on the
  // control, and on the way back 150 becomes 100 and 30 becomes 20.
  TControlHelper::SetPPIProvider([](const QWidget*) { return 144; });
  Mapper()->ApplyToHeader(&fTree, true);
  EXPECT_EQ(fTree.GetColumnWidth(1), 150);
  fTree.SetColumnWidth(2, 150);
  fTree.SetColumnWidth(1, 30);
  Mapper()->ExtractFromHeader(&fTree);
  EXPECT_EQ(Screen(V::vt_Allocated)->GetWidth(), 100);
  EXPECT_EQ(Screen(V::vt_Size)->GetWidth(), 20);
}

TEST_F(ColumnsMapper, TheUsersChangesGoBackToTheMediumAskedFor) {
  Mapper()->ApplyToHeader(&fTree, true);
  fTree.SetColumnVisible(3, false);
  fTree.SetColumnVisible(4, true);
  // Folders moves from wherever it stood to the front, which is order 0 when it is read back.
  fTree.SetColumnPosition(4, 0);
  fTree.SetColumnWidth(1, 70);
  fTree.SetSortDirection(TSortDirection::sdAscending);
  fTree.SetSortColumn(1);
  // Read before the extraction, to show afterwards that the header's sort by Size did not reach
  // the printer's settings.
  const TColumnSortSettings printerSort = fSet->GetSortOptions(TMediaType::cmPrinter);

  Mapper()->ExtractColumnSettings(&fTree, TMediaType::cmPrinter);
  EXPECT_FALSE(Settings(V::vt_Files, TMediaType::cmPrinter)->GetVisible());
  EXPECT_TRUE(Settings(V::vt_Folders, TMediaType::cmPrinter)->GetVisible());
  EXPECT_EQ(Settings(V::vt_Folders, TMediaType::cmPrinter)->GetOrder(), 0);
  EXPECT_EQ(Settings(V::vt_Size, TMediaType::cmPrinter)->GetWidth(), 70);
  EXPECT_EQ(fSet->GetSortOptions(TMediaType::cmPrinter).Column, printerSort.Column) << "only the screen takes the sort";
  EXPECT_TRUE(Screen(V::vt_Files)->GetVisible()) << "the screen is left alone";

  Mapper()->ExtractFromHeader(&fTree);
  EXPECT_FALSE(Screen(V::vt_Files)->GetVisible());
  // Name, Size, Allocated and Folders: Files was hidden and Folders shown, so the count is still
  // four.
  EXPECT_EQ(fSet->GetVisibleCount(TMediaType::cmScreen), 4);
  TColumnSortSettings sort = fSet->GetSortOptions(TMediaType::cmScreen);
  EXPECT_EQ(sort.Column, C(V::vt_Size));
  EXPECT_EQ(sort.SortDirection, TSortDirection::sdAscending);
  EXPECT_FALSE(sort.NoSorting);
  // No sort column in the header is stored as NoSorting, not as the column sorted by before.
  fTree.SetSortColumn(-1);
  Mapper()->ExtractFromHeader(&fTree);
  EXPECT_TRUE(fSet->GetSortOptions(TMediaType::cmScreen).NoSorting);

  // A set applied again shows what was taken back.
  TVirtualStringTreeEx other;
  // A fresh tree has none of the user's changes itself, so what it shows here was stored in the
  // set.
  Mapper()->ApplyToHeader(&other, true);
  EXPECT_FALSE(other.IsColumnVisible(3));
  EXPECT_EQ(other.GetColumnPosition(4), fTree.GetColumnPosition(4));
  EXPECT_EQ(other.GetColumnWidth(1), 70);
}

TEST_F(ColumnsMapper, AHeaderWithFewerColumnsIsARangeError) {
  Mapper()->ApplyToHeader(&fTree, true);
  fTree.SetColumnWidth(0, 200);
  fTree.SetColumnWidth(1, 90);
  // Leaves two header columns against five in the set; index 2 is the first without a counterpart.
  Columns(0);
  fTree.AddColumn("a", 200);
  fTree.AddColumn("b", 90);
  try {
    Mapper()->ExtractColumnSettings(&fTree, TMediaType::cmScreen);
    FAIL() << "no error";
  } catch (const ERangeError& e) {
    EXPECT_EQ(std::string(e.what()),
              "TViewTypeColumns.ExtractColumnSettings(): lColumnIndex ( 2) is larger than pListColumns.Count: 2");
  }
  // The extraction is not undone on the error: indexes 0 and 1 had been written when index 2
  // threw.
  EXPECT_EQ(Screen(V::vt_Name)->GetWidth(), 200) << "the columns before the failing one are taken";
  EXPECT_EQ(Screen(V::vt_Size)->GetWidth(), 90);
}

TEST_F(ColumnsMapper, ReportMediaStartFromTheScreen) {
  Screen(V::vt_Size)->SetWidth(100);
  Screen(V::vt_Allocated)->SetWidth(200);
  struct TCase {
    TMediaType Medium;
    int Size;
    int Allocated;
  };
  // Text and CSV convert the screen's pixels to smaller widths, 100 to 16 and 200 to 31, whereas
  // the printer keeps them. Visibility and order are copied unchanged to all three.
  for (const TCase& c : {TCase{TMediaType::cmText, 16, 31}, TCase{TMediaType::cmCSV, 16, 31},
                         TCase{TMediaType::cmPrinter, 100, 200}}) {
    Mapper()->CopySettingsFromDefaultMedia(c.Medium);
    EXPECT_EQ(Settings(V::vt_Size, c.Medium)->GetWidth(), c.Size);
    EXPECT_EQ(Settings(V::vt_Allocated, c.Medium)->GetWidth(), c.Allocated);
    EXPECT_FALSE(Settings(V::vt_Folders, c.Medium)->GetVisible());
    EXPECT_EQ(Settings(V::vt_Name, c.Medium)->GetOrder(), 4);
  }
}

TEST_F(ColumnsMapper, PositionsOfColumns) {
  Ref<IUIListViewTypeColumnsMapper> mapper = Mapper();
  // With true the answer is the place among the visible columns, with false the index in the set.
  // By order the visible ones are Files 0, Allocated 1, Size 2, Name 3; the hidden Folders has no
  // such place but keeps index 4.
  EXPECT_EQ(mapper->IndexOfColumn(C(V::vt_Folders), true), -1);
  EXPECT_EQ(mapper->IndexOfColumn(C(V::vt_Folders), false), 4);
  EXPECT_EQ(mapper->IndexOfColumn(C(V::vt_Name), true), 3) << "shown last";
  EXPECT_EQ(mapper->IndexOfColumn(C(V::vt_LastChange), false), -1);
  // A negative index gives the first column, whereas one past the end throws.
  EXPECT_EQ(mapper->GetColumnIdByIndex(-1), C(V::vt_Name));
  EXPECT_EQ(mapper->GetColumnIdByIndex(3), C(V::vt_Files));
  EXPECT_THROW(mapper->GetColumnIdByIndex(5), EArgumentOutOfRangeException);
}

} // namespace
