/*
 * Checks the default set of shell columns: their order, the media they are visible on, their
 * widths, and how a set survives being reloaded or stored. Tests build a fresh set, edit it
 * through the Settings helper, and then either load the defaults again or send the set through an
 * in-memory XML store into another fresh set. StoredSet prepares such a store with a chosen
 * program version, because that version decides whether widths are converted, kept or not read at
 * all.
 */
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/core/Kiv.Version.h"
#include "lib/settings/Kiv.XMLUtils.h"
#include "options/Vastmere.Options.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace kiv {
namespace {

using M = TMediaType;
using V = TViewType;

TShellColumnId VT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

class TNonMetricColumns : public TColumns {
protected:
  // Forces the non-metric branch whatever the locale of the machine that runs the test.
  bool LocaleIsMetric() override { return false; }
};

// Hands out the settings object the set itself uses, so SetWidth or SetVisible on the result
// changes the set. The column has to exist in the set, as the result of GetColumn is used
// directly.
Ref<IColumnSettings> Settings(const Ref<IViewTypeColumns>& pSet, const TShellColumnId& pColumn, M pMedia) {
  return pSet->GetColumn(pColumn)->GetMedia()->GetItem(pMedia);
}

TEST(ColumnsDefaultSet, FactoryColumnsAndHiddenMedia) {
  // A sample of the factory rows: position, column and the media it is hidden on.
  struct Row {
    // Zero-based, and also the value expected from GetOrder on every medium.
    size_t Position;
    TShellColumnId Column;
    std::vector<M> Hidden;
  } rows[] = {
      {0, VT(V::vt_Name), {M::cmExcel, M::cmText, M::cmCSV}},
      {1, VT(V::vt_DisplayPath), {M::cmScreen, M::cmPrinter, M::cmHTML, M::cmTouchUI, M::cmPDF}},
      {2, VT(V::vt_Size), {}},
      {5, VT(V::vt_Folders), {M::cmSQLite}},
      {8, VT(V::vt_Percent), {M::cmXML, M::cmSQLite}},
      {12,
       VT(V::vt_Owner),
       {M::cmExcel, M::cmText, M::cmPrinter, M::cmHTML, M::cmCSV, M::cmXML, M::cmMail, M::cmPDF, M::cmSQLite}},
      {16,
       VT(V::vt_Attributes),
       {M::cmScreen, M::cmExcel, M::cmText, M::cmPrinter, M::cmHTML, M::cmCSV, M::cmMail, M::cmTouchUI, M::cmPDF}},
      {28, TShellColumns::FreeSize(), {}},
      {29, VT(V::vt_Description), {}},
  };
  auto set = TColumns::Create();
  EXPECT_TRUE(set->GetMediaTypes().IsEmpty());
  TMetaDataArray index = set->GetColumnIndexAll();
  ASSERT_EQ(30u, index.size());
  for (const Row& row : rows) {
    EXPECT_EQ(row.Column, index[row.Position]) << row.Position;
    Ref<IColumn> column = set->GetColumn(row.Column);
    EXPECT_FALSE(column->GetSanitizeWhenHidden()) << row.Position;
    // Position 19 is row 20 when counting from one. For positions 28 and 29 an empty Hidden list
    // therefore does not mean visible, while for position 2 it means visible on all media.
    bool everywhere = row.Position >= 19; // rows 20 to 30 are hidden on every medium
    for (int m = 0; m < MediaTypeCount; ++m) {
      Ref<IColumnSettings> s = column->GetMedia()->GetItem(static_cast<M>(m));
      bool hidden =
          everywhere || std::find(row.Hidden.begin(), row.Hidden.end(), static_cast<M>(m)) != row.Hidden.end();
      EXPECT_EQ(!hidden, s->GetVisible()) << "row " << row.Position << " medium " << m;
      EXPECT_EQ(static_cast<int32_t>(row.Position), s->GetOrder());
    }
  }
  for (V v : {V::vt_SizeChange, V::vt_SizeChangePercent, V::vt_MD5})
    EXPECT_FALSE(set->GetColumn(VT(v))->GetMedia()->IsVisibleInAnyMedia()) << static_cast<int>(v);
  EXPECT_EQ((TMetaDataArray{VT(V::vt_SizeChange), VT(V::vt_SizeChangePercent)}), set->GetHiddenAtStartup());
  EXPECT_EQ("TColumns", set->ClassName());
}

TEST(ColumnsDefaultSet, NonMetricLocalesPrintTheNameWider) {
  auto metric = TViewTypeColumns::Create<TColumns>();
  auto nonMetric = TViewTypeColumns::Create<TNonMetricColumns>();
  for (int m = 0; m < MediaTypeCount; ++m) {
    // The 22 extra units are expected on the printer medium alone, and only on a metric machine.
    // On a non-metric one both classes take the same branch, so the widths must be equal.
    int32_t extra = static_cast<M>(m) == M::cmPrinter && TSystem::CurrentLocaleIsMetric() ? 22 : 0;
    EXPECT_EQ(Settings(metric, VT(V::vt_Name), static_cast<M>(m))->GetWidth() + extra,
              Settings(nonMetric, VT(V::vt_Name), static_cast<M>(m))->GetWidth())
        << m;
  }
}

TEST(ColumnsDefaultSet, LoadingDefaultsAgainKeepsOrRestores) {
  auto set = TColumns::Create();
  // Two kinds of edit, a removed column and a changed width, so that each reload can be checked
  // for both.
  set->RemoveColumns({VT(V::vt_Cost)});
  Settings(set, VT(V::vt_Size), M::cmScreen)->SetWidth(3);
  // With false the edits stay: 30 columns less the removed one leave 29, and the width is still 3.
  set->InitializeColumns(false);
  EXPECT_EQ(29, set->GetCount());
  EXPECT_EQ(3, Settings(set, VT(V::vt_Size), M::cmScreen)->GetWidth());
  // With true the removed column returns to its old place and the width is reset.
  set->InitializeColumns(true);
  EXPECT_EQ(TColumns::Create()->GetColumnIndexAll(), set->GetColumnIndexAll());
  EXPECT_NE(3, Settings(set, VT(V::vt_Size), M::cmScreen)->GetWidth());
}

// A stored set whose size column is pText wide on the text medium, as a program of pVersion wrote it.
Ref<TXMLOptionsReaderWriter> StoredSet(int32_t pTextWidth, double pVersion) {
  auto stored = TColumns::Create();
  Settings(stored, VT(V::vt_Size), M::cmText)->SetWidth(pTextWidth);
  // The owner column is wide on two media: on CSV it is converted together with the text widths,
  // on the screen it has to stay at 250.
  Settings(stored, VT(V::vt_Owner), M::cmCSV)->SetWidth(250);
  Settings(stored, VT(V::vt_Owner), M::cmScreen)->SetWidth(250);
  auto writer = Make<TXMLOptionsReaderWriter>("", "Root", false, false, 0, false);
  stored->WriteProperties(*writer, "Columns");
  auto store = Make<TXMLOptionsReaderWriter>("", "Root", false, false, 0, false);
  // The written text starts directly with the Columns section, so a Root element is put around it
  // before the second store takes it over.
  store->Assign("<Root>" + writer->GetXMLString(false, "") + "</Root>");
  store->WriteFloat("AppVersion", pVersion, true);
  double version = 0;
  store->ReadFloat("AppVersion", version, true);
  return store;
}

TEST(ColumnsDefaultSet, OldTextWidthsInPixelsAreConverted) {
  // Version 0 is a file that stores none; sets from two or more major versions back are not read at
  // all (the set keeps its defaults), so the repair only meets such files.
  const int64_t running = TVersion::GetFileVersion({}).fMajor;
  // A text width of 96 for the size column in a file without a version triggers the conversion: 96
  // becomes 12 and 250 becomes 31, which is a division by 8 with the fraction dropped. A width of
  // 80 does not trigger it, and neither does a file of the running or the previous major version.
  struct Case {
    int32_t TextWidth;
    double Version;
    int32_t SizeText, OwnerCSV;
  } cases[] = {{96, 0, 12, 31},
               {80, 0, 80, 250},
               {96, double(running - 1), 96, 250},
               {96, double(running), 96, 250}};
  for (const auto& c : cases) {
    auto store = StoredSet(c.TextWidth, c.Version);
    auto set = TColumns::Create();
    ASSERT_TRUE(set->ReadProperties(*store, "Columns")) << c.Version;
    EXPECT_EQ(c.SizeText, Settings(set, VT(V::vt_Size), M::cmText)->GetWidth()) << c.TextWidth << " " << c.Version;
    EXPECT_EQ(c.OwnerCSV, Settings(set, VT(V::vt_Owner), M::cmCSV)->GetWidth()) << c.TextWidth << " " << c.Version;
    EXPECT_EQ(250, Settings(set, VT(V::vt_Owner), M::cmScreen)->GetWidth());
    // Reading must leave the store on the element it started from, so that the caller can go on
    // with other sections.
    EXPECT_EQ("Root", store->ReadCurrentName());
  }
  // Version 7 is two major versions back only when the running one is 9 or higher.
  if (running >= 9) {
    auto store = StoredSet(96, 7.0);
    auto set = TColumns::Create();
    EXPECT_FALSE(set->ReadProperties(*store, "Columns"));
    // 12 would show that the stored 96 had been read and converted after all.
    EXPECT_NE(12, Settings(set, VT(V::vt_Size), M::cmText)->GetWidth());
    // A refused read leaves the set's own widths alone, however wide.
    auto wide = TColumns::Create();
    Settings(wide, VT(V::vt_Size), M::cmText)->SetWidth(96);
    EXPECT_FALSE(wide->ReadProperties(*StoredSet(96, 7.0), "Columns"));
    EXPECT_EQ(96, Settings(wide, VT(V::vt_Size), M::cmText)->GetWidth());
  }
}

TEST(ColumnsDefaultSet, StoredSetComesBackWithStartupHiding) {
  auto stored = TColumns::Create();
  // Both columns are switched on before saving, but only the size change is listed by
  // GetHiddenAtStartup. Reading has to hide that one again and leave the extension visible.
  Settings(stored, VT(V::vt_SizeChange), M::cmScreen)->SetVisible(true);
  Settings(stored, VT(V::vt_Extension), M::cmScreen)->SetVisible(true);
  auto store = Make<TXMLOptionsReaderWriter>("", "Root", false, false, 0, false);
  stored->WriteProperties(*store, "Columns");
  EXPECT_EQ(0u, store->GetXMLString(false, "").find("<Columns Type=\"TColumns\">"));

  auto set = TColumns::Create();
  ASSERT_TRUE(set->ReadProperties(*store, "Columns"));
  EXPECT_FALSE(Settings(set, VT(V::vt_SizeChange), M::cmScreen)->GetVisible());
  EXPECT_TRUE(Settings(set, VT(V::vt_Extension), M::cmScreen)->GetVisible());
  // A section that is absent gives false, not an exception.
  EXPECT_FALSE(set->ReadProperties(*store, "Missing"));
}

} // namespace
} // namespace kiv
