/*
 * Checks which columns start descending, when a record counts as sorted, and how loading treats
 * complete, incomplete and unreadable stores. The loading tests write a record with WriteTo,
 * damage the store where needed, and read it into a record that starts unsorted, so a field that
 * was wrongly kept or overwritten shows up.
 */
#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "model/Kiv.ViewTypes.Columns.Interfaces.h"
#include "lib/settings/Kiv.XMLUtils.h"

#include <gtest/gtest.h>

namespace kiv {
namespace {

using V = TViewType;

TShellColumnId SortSettingsVT(V v) { return TMetaDataHelper::FromViewType(v); }

Ref<TXMLOptionsReaderWriter> Store() {
  auto rw = Make<TXMLOptionsReaderWriter>("", "Root", false, false, 0, false);
  // Enters a child section, created on demand, so the sort keys are not written at the root.
  EXPECT_TRUE(rw->MoveToChildSection("Columns", TCreationOption::coIfNotExists));
  return rw;
}

TEST(ColumnSortSettings, DefaultDirectionByColumn) {
  for (V v : {V::vt_Size, V::vt_Percent, V::vt_Files, V::vt_SizeChangeLastMonth, V::vt_Cost})
    EXPECT_TRUE(TColumnSortSettings::IsDescendingByDefault(SortSettingsVT(v))) << static_cast<int>(v);
  // vt_FilesChange is the close case: vt_Files starts descending, but its change column is not in
  // the list.
  for (V v : {V::vt_Name, V::vt_LastChange, V::vt_Extension, V::vt_FilesChange})
    EXPECT_FALSE(TColumnSortSettings::IsDescendingByDefault(SortSettingsVT(v))) << static_cast<int>(v);
  // Another family's column, and a property id beyond the view types whose low byte is vt_Size.
  EXPECT_FALSE(TColumnSortSettings::IsDescendingByDefault(TKivColumns::ChildCount()));
  EXPECT_FALSE(TColumnSortSettings::IsDescendingByDefault(TShellColumnId{SortSettingsVT(V::vt_Size).FormatId, 0x102}));

  EXPECT_EQ(TSortDirection::sdDescending, TColumnSortSettings::Create(SortSettingsVT(V::vt_Size)).SortDirection);
  EXPECT_EQ(TSortDirection::sdAscending, TColumnSortSettings::Create(SortSettingsVT(V::vt_Name)).SortDirection);
  EXPECT_TRUE(TColumnSortSettings::Create(SortSettingsVT(V::vt_Name)).IsSorted());
  EXPECT_FALSE(TColumnSortSettings::CreateDefault().IsSorted());
  EXPECT_FALSE(TColumnSortSettings::CreateUnsorted().IsSorted());
}

TEST(ColumnSortSettings, RoundTripAndIncompleteStores) {
  auto rw = Store();
  TColumnSortSettings written = TColumnSortSettings::Create(SortSettingsVT(V::vt_Allocated));
  written.WriteTo(*rw);
  // Starts with no column and NoSorting set, so a read that changed nothing would fail the
  // expectations below.
  TColumnSortSettings read = TColumnSortSettings::CreateUnsorted();
  ASSERT_TRUE(read.ReadFrom(*rw));
  EXPECT_EQ(written.Column, read.Column);
  EXPECT_EQ(TSortDirection::sdDescending, read.SortDirection);
  EXPECT_FALSE(read.NoSorting);
  // Pins the stored form: WriteTo casts the enum and ReadFrom compares with 1, so renumbering the
  // directions would break saved settings.
  int32_t stored = -1;
  ASSERT_TRUE(rw->ReadInteger("SortDirection", stored));
  EXPECT_EQ(1, stored);

  // Each pass removes one key from a full store. SortNoSorting is read last, so its pass shows
  // that the three values read before it are dropped too.
  for (const char* missing : {"SortDirection", "SortColumnGUID", "SortColumnID", "SortNoSorting"}) {
    auto partial = Store();
    written.WriteTo(*partial);
    partial->DeleteOption(missing);
    TColumnSortSettings untouched = TColumnSortSettings::CreateUnsorted();
    EXPECT_FALSE(untouched.ReadFrom(*partial)) << missing;
    EXPECT_TRUE(untouched.NoSorting) << missing;
    EXPECT_EQ(TShellColumnId{}, untouched.Column) << missing;
  }
  // All four keys are present here, so the refusal comes from parsing the GUID text and not from a
  // missing option.
  auto bad = Store();
  written.WriteTo(*bad);
  bad->WriteString("SortColumnGUID", "not a guid");
  TColumnSortSettings untouched = TColumnSortSettings::CreateUnsorted();
  EXPECT_FALSE(untouched.ReadFrom(*bad));
  EXPECT_TRUE(untouched.NoSorting);
}

} // namespace
} // namespace kiv
