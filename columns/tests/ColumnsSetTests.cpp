/*
 * Exercises column sets: order and visibility per medium, adding, removing, merging and copying
 * columns, the stored form, and the list-view sets with their defaults. Tests start from a small
 * set, change it through the settings a column has for each medium, and compare ids and orders as
 * plain vectors. Visible order is cached, so after editing orders directly it must be reset before
 * it is read. The storage tests write one set under a section name and read it into another whose
 * columns may differ. Tests that replace the default screen medium or the program version put
 * these globals back.
 */
#include "columns/tests/ColumnsTestSupport.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "lib/core/Kiv.Version.h"

#include <cmath>
#include <vector>

namespace kiv {
namespace {

using namespace columns_test;
using M = TMediaType;
using V = TViewType;

// Four default columns; the size-change column is hidden whenever the set is read.
class TFourColumns : public TViewTypeColumns {
public:
  using TViewTypeColumns::TViewTypeColumns;
  // A set that already has columns is left alone unless pForce is set; a forced call clears it
  // first, so nothing is held twice.
  void InitializeColumns(bool pForce) override {
    if (GetCount() > 0 && !pForce) return;
    ClearColumns();
    // The columns end up with the orders 0 to 3 on each medium, as DefaultWidthsPerMedium checks.
    int32_t index = 0;
    for (V v : {V::vt_Name, V::vt_Size, V::vt_Files, V::vt_SizeChange})
      AddColumnWithDefaults(VT(v), index, {}, fMediaTypes, false);
    // This takes effect on reading only: a newly built set shows all four columns.
    fHiddenAtStartup = {VT(V::vt_SizeChange)};
  }
};

// An empty mask stands for all media, so such a set has settings for every medium a test asks for.
Ref<TFourColumns> FourColumns(TMediaTypes pMediaTypes = {}) {
  return TViewTypeColumns::Create<TFourColumns>(pMediaTypes);
}

TMetaDataArray Ids(std::initializer_list<V> pViewTypes) {
  TMetaDataArray ids;
  for (V v : pViewTypes) ids.push_back(VT(v));
  return ids;
}

// Takes a set or an enumerator. A null column is recorded as the default id, so a column that has
// vanished stays visible as a gap in the result.
template <class E>
TMetaDataArray Walk(const Ref<E>& pColumns) {
  TMetaDataArray ids;
  for (Ref<IColumn> column : pColumns) ids.push_back(column ? column->GetMetaData() : TShellColumnId{});
  return ids;
}

// The orders are listed by column position, not sorted: {2, 0, 1} means that the first column is
// shown last.
std::vector<int32_t> Orders(const Ref<IViewTypeColumns>& pSet, M pMedia) {
  std::vector<int32_t> orders;
  for (Ref<IColumn> column : pSet) orders.push_back(column->GetMedia()->GetItem(pMedia)->GetOrder());
  return orders;
}

// Needs at least as many orders as the set has columns, or at() throws. It writes the settings
// only; the cached visible order is not touched.
void SetOrders(const Ref<IViewTypeColumns>& pSet, M pMedia, std::vector<int32_t> pOrders) {
  size_t i = 0;
  for (Ref<IColumn> column : pSet) column->GetMedia()->GetItem(pMedia)->SetOrder(pOrders.at(i++));
}

// ---- Columns and orders ----------------------------------------------------------------------

TEST(ColumnsSet, DefaultWidthsPerMedium) {
  auto set = FourColumns();
  // The expected widths are derived from the column's own default, so changing that default does
  // not break the test.
  int32_t w = static_cast<int32_t>(GetColumnInfo(VT(V::vt_Size)).fWidth);
  // Text media divide by 8 and drop the remainder, touch multiplies by 1.6 and rounds: a default
  // of 100 would give 12 and 160.
  struct Case {
    M Media;
    int32_t Width;
  } cases[] = {{M::cmScreen, w},   {M::cmPrinter, w}, {M::cmPDF, w},
               {M::cmText, w / 8}, {M::cmCSV, w / 8}, {M::cmTouchUI, static_cast<int32_t>(std::nearbyint(w * 1.6))}};
  for (const auto& c : cases)
    EXPECT_EQ(c.Width, Settings(set, V::vt_Size, c.Media)->GetWidth()) << static_cast<int>(c.Media);
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3}), Orders(set, M::cmHTML));
  // Columns added as defaults are not marked for removal when hidden, unlike those a later
  // AddColumn brings in.
  EXPECT_FALSE(set->GetColumn(VT(V::vt_Size))->GetSanitizeWhenHidden());
}

TEST(ColumnsSet, VisibleOrderFollowsTheOrders) {
  auto set = FourColumns(TMediaTypes{M::cmScreen, M::cmText});
  // Name gets 2, Size 0, Files 1 and SizeChange 3. With SizeChange hidden, the walk gives Size,
  // Files, Name.
  SetOrders(set, M::cmScreen, {2, 0, 1, 3});
  Settings(set, V::vt_SizeChange, M::cmScreen)->SetVisible(false);
  set->ResetVisibleOrder();
  EXPECT_EQ(3, set->GetVisibleCount(M::cmScreen));
  EXPECT_EQ(Ids({V::vt_Size, V::vt_Files, V::vt_Name}), Walk(set->GetVisibleEnumerator(M::cmScreen)));
  EXPECT_EQ(Settings(set, V::vt_Files, M::cmScreen), set->GetVisibleColumnSettings(M::cmScreen, 1));
  // Three columns are visible, so 2 is the last valid index and 3 raises.
  EXPECT_THROW(set->GetVisibleColumnSettings(M::cmScreen, 3), EArgumentOutOfRangeException);
  // Hiding a column on the screen leaves the text medium with all four.
  EXPECT_EQ(4, set->GetVisibleCount(M::cmText));

  // Equal orders: the column added first comes first.
  SetOrders(set, M::cmScreen, {0, 0, 1, 3});
  set->ResetVisibleOrder();
  EXPECT_EQ(Ids({V::vt_Name, V::vt_Size, V::vt_Files}), Walk(set->GetVisibleEnumerator(M::cmScreen)));

  // Operations that change the columns drop the cached order.
  set->AddColumn(VT(V::vt_Owner), {});
  // The three visible columns plus Owner, without a call to ResetVisibleOrder in between.
  EXPECT_EQ(4, set->GetVisibleCount(M::cmScreen));
  // A medium outside the set's mask raises instead of counting as zero.
  EXPECT_THROW(set->GetVisibleCount(M::cmExcel), EInvalidArgumentValue);
}

TEST(ColumnsSet, NormalizeOrdersRepairsCollisions) {
  // In {0, 0, 5} the tie goes to the earlier column and the gap closes, giving {0, 1, 2}. In {-1,
  // 0, 1} the negative order goes behind the others and becomes 2. An order that is already
  // complete stays as it is.
  struct Case {
    std::vector<int32_t> Before, After;
  } cases[] = {
      {{0, 0, 5}, {0, 1, 2}},
      {{2, 0, 1}, {2, 0, 1}},
      {{-1, 0, 1}, {2, 0, 1}},
  };
  for (const auto& c : cases) {
    auto set = TViewTypeColumns::Create(TMediaTypes{M::cmScreen, M::cmExcel});
    for (V v : {V::vt_Name, V::vt_Size, V::vt_Files}) set->AddColumn(VT(v), {});
    SetOrders(set, M::cmScreen, c.Before);
    set->NormalizeOrders();
    EXPECT_EQ(c.After, Orders(set, M::cmScreen));
    // The orders of the other medium were never disturbed and must not follow those of the screen.
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2}), Orders(set, M::cmExcel));
  }
}

TEST(ColumnsSet, RemoveColumnsClosesTheGapOnEveryMedium) {
  auto set = FourColumns();
  // Without Size, which has 1, the PDF orders 3, 0, 2 remain and are closed up to 2, 0, 1. The
  // screen keeps its own sequence.
  SetOrders(set, M::cmPDF, {3, 1, 0, 2});
  // Owner is not in the set; removing an absent id is ignored.
  set->RemoveColumns({VT(V::vt_Size), VT(V::vt_Owner)});
  EXPECT_EQ(Ids({V::vt_Name, V::vt_Files, V::vt_SizeChange}), set->GetColumnIndexAll());
  EXPECT_EQ(3, set->GetCount());
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2}), Orders(set, M::cmScreen));
  EXPECT_EQ((std::vector<int32_t>{2, 0, 1}), Orders(set, M::cmPDF));
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2}), Orders(set, M::cmSQLite));
}

// Gives columns of one format id their width and also judges whether a particular id still exists.
// SetValue has to come before IsValid, because the answer depends on the id held.
class TFamilyProvider : public TInterfacedObject,
                        public virtual IColumnInfoProvider,
                        public virtual IValueValidator<TShellColumnId> {
public:
  void GetColumnInfo(const TMetaData&, TColumnInfo& pColumnInfo) override { pColumnInfo.fWidth = 64; }
  std::string ErrorMessage() override { return "gone"; }
  // Only property 1 still exists.
  bool IsValid() override { return fValue.PropertyId == 1; }
  void SetValue(const TShellColumnId& pValue) override { fValue = pValue; }
  TShellColumnId GetValue() override { return fValue; }

private:
  TShellColumnId fValue;
};

TEST(ColumnsSet, SanitizeDropsHiddenUserColumnsAndRejectedIds) {
  TGUID family;
  ASSERT_TRUE(TGUID::TryParse("{6A1D7F42-0C55-4E0B-9D0F-3C2A41B7E9A1}", family));
  // The provider is registered under the text of the format id, which ties it to the columns of
  // this family.
  TKivGlobalContainer::RegisterType<IColumnInfoProvider, TFamilyProvider>(family.ToString());

  auto set = FourColumns(TMediaTypes{M::cmScreen, M::cmText});
  // Hidden on both media and still expected to stay, because it is one of the default columns.
  for (M m : {M::cmScreen, M::cmText}) Settings(set, V::vt_SizeChange, m)->SetVisible(false);
  // The second argument names the media on which the new column starts hidden. Owner is hidden on
  // both and is dropped.
  set->AddColumn(VT(V::vt_Owner), TMediaTypes{M::cmScreen, M::cmText});
  set->AddColumn(TShellColumnId{family, 1}, {});
  // The provider accepts property 1 only, so this column goes although it is visible.
  set->AddColumn(TShellColumnId{family, 2}, {});
  // Hidden on text but visible on the screen, which is enough to keep it.
  set->AddColumn(VT(V::vt_Attributes), TMediaTypes{M::cmText});
  set->Sanitize();

  EXPECT_EQ((TMetaDataArray{VT(V::vt_Name), VT(V::vt_Size), VT(V::vt_Files), VT(V::vt_SizeChange),
                            TShellColumnId{family, 1}, VT(V::vt_Attributes)}),
            set->GetColumnIndexAll());
  // Two of eight columns are gone, and the orders of the rest are closed up to 0 to 5.
  EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 4, 5}), Orders(set, M::cmText));
  // The width comes from the registered provider, not from a general default.
  EXPECT_EQ(64, set->GetColumn(TShellColumnId{family, 1})->GetMedia()->GetItem(M::cmScreen)->GetWidth());
}

TEST(ColumnsSet, ShowComparisonColumnsOnlyWhereBothAreHidden) {
  auto set = FourColumns(TMediaTypes{M::cmScreen, M::cmExcel});
  set->AddColumn(VT(V::vt_SizeChangePercent), TMediaTypes{M::cmScreen, M::cmExcel});
  // Now both comparison columns are hidden on the screen, while on Excel only the percent column
  // is. So the screen gets both, and Excel, where one is already showing, stays unchanged.
  Settings(set, V::vt_SizeChange, M::cmScreen)->SetVisible(false);
  set->ShowComparisonColumns({});
  EXPECT_TRUE(Settings(set, V::vt_SizeChange, M::cmScreen)->GetVisible());
  EXPECT_TRUE(Settings(set, V::vt_SizeChangePercent, M::cmScreen)->GetVisible());
  EXPECT_FALSE(Settings(set, V::vt_SizeChangePercent, M::cmExcel)->GetVisible());
}

TEST(ColumnsSet, MergeFromKeepsOwnColumnsAndCopiesSortOnOwnMedia) {
  TColumnSortSettings sorted = TColumnSortSettings::Create(VT(V::vt_Size));
  auto source = FourColumns(TMediaTypes{M::cmScreen});
  source->AddColumn(VT(V::vt_Owner), {});
  Settings(source, V::vt_Name, M::cmScreen)->SetWidth(50);
  source->SetSortOptions(M::cmScreen, sorted);

  // The first pass uses a target for all media, the second one that names the screen.
  for (TMediaTypes mask : {TMediaTypes{}, TMediaTypes{M::cmScreen}}) {
    auto target = TViewTypeColumns::Create(mask);
    target->AddColumn(VT(V::vt_Extension), {});
    // Name is in both sets: it keeps its place behind Extension but takes over the source's width
    // of 50.
    target->AddColumn(VT(V::vt_Name), {});
    target->MergeFrom(source);
    EXPECT_EQ(Ids({V::vt_Extension, V::vt_Name, V::vt_Size, V::vt_Files, V::vt_SizeChange, V::vt_Owner}),
              target->GetColumnIndexAll());
    EXPECT_EQ(50, Settings(target, V::vt_Name, M::cmScreen)->GetWidth());
    // Sort options are copied for the media the target's mask names. The empty mask names none, so
    // that target stays unsorted.
    EXPECT_EQ(mask.IsEmpty() ? TShellColumnId{} : VT(V::vt_Size), target->GetSortOptions(M::cmScreen).Column);
    // A change to the source after the merge must not reach the target, which shows that the
    // settings are copied and not shared.
    Settings(source, V::vt_Owner, M::cmScreen)->SetWidth(3);
    EXPECT_NE(3, Settings(target, V::vt_Owner, M::cmScreen)->GetWidth());
    // Without this the next pass would merge the width 3 and its inequality check would fail.
    Settings(source, V::vt_Owner, M::cmScreen)->SetWidth(100);
  }
}

TEST(ColumnsSet, CopyHasTheColumnsButNeitherDefaultsNorSorting) {
  auto source = FourColumns(TMediaTypes{M::cmScreen, M::cmXML});
  source->AddColumn(VT(V::vt_Owner), {});
  source->SetSortOptions(M::cmXML, TColumnSortSettings::Create(VT(V::vt_Name)));
  auto copy = TViewTypeColumns::CreateCopy(source);
  // The copy is of the base class even though the source is a TFourColumns.
  EXPECT_EQ("TViewTypeColumns", copy->ClassName());
  EXPECT_EQ(source->GetMediaTypes(), copy->GetMediaTypes());
  EXPECT_EQ(source->GetColumnIndexAll(), copy->GetColumnIndexAll());
  EXPECT_EQ(source->GetHiddenAtStartup(), copy->GetHiddenAtStartup());
  EXPECT_FALSE(copy->GetSortOptions(M::cmXML).IsSorted());
  EXPECT_TRUE(copy->GetColumn(VT(V::vt_Owner))->GetSanitizeWhenHidden());
  // The copy has its own settings; writing to them leaves the source alone.
  Settings(copy, V::vt_Name, M::cmXML)->SetWidth(1);
  EXPECT_NE(1, Settings(source, V::vt_Name, M::cmXML)->GetWidth());

  // Assigning a set to itself must not clear the columns before they are copied.
  copy->Assign(copy);
  EXPECT_EQ(5, copy->GetCount());
}

TEST(ColumnsSet, LookupsAndSnapshots) {
  auto set = FourColumns();
  // Caught by hand instead of with EXPECT_THROW, because the message is compared too; FAIL is
  // reached only if nothing was raised.
  try {
    set->GetColumn(VT(V::vt_Owner));
    FAIL();
  } catch (const EInvalidArgumentValue& e) {
    EXPECT_EQ("The parameter pViewType was invalid: \"" + TMetaDataHelperEx::GetDisplayName(VT(V::vt_Owner)) + "\"",
              e.Message());
  }
  Ref<IColumn> none;
  EXPECT_FALSE(set->TryGetValue(VT(V::vt_Owner), none));

  // The walk keeps the ids from when it was started and fetches each column on arrival. Size,
  // removed meanwhile, therefore comes back as null, and Walk records it as the default id.
  Ref<IEnumerator<Ref<IColumn>>> walk = set->GetEnumerator();
  set->RemoveColumns({VT(V::vt_Size)});
  EXPECT_EQ((TMetaDataArray{VT(V::vt_Name), TShellColumnId{}, VT(V::vt_Files), VT(V::vt_SizeChange)}), Walk(walk));

  // A held id is not added twice.
  set->AddColumn(VT(V::vt_Name), {});
  EXPECT_EQ(3, set->GetCount());
  EXPECT_EQ(3u, set->GetColumnIndexAll().size());
}

TEST(ColumnsSet, AddMediaTypeGivesDefaultSettings) {
  auto set = FourColumns(TMediaTypes{M::cmScreen});
  set->AddMediaType(M::cmExcel);
  EXPECT_EQ((TMediaTypes{M::cmScreen, M::cmExcel}), set->GetMediaTypes());
  EXPECT_EQ(100, Settings(set, V::vt_Size, M::cmExcel)->GetWidth());
  EXPECT_EQ(4, set->GetVisibleCount(M::cmScreen));

  // An empty mask already covers all media. Putting Excel into it would narrow the set to that one
  // medium, so it has to stay empty.
  auto all = FourColumns();
  all->AddMediaType(M::cmExcel);
  EXPECT_TRUE(all->GetMediaTypes().IsEmpty());
}

// ---- Stored form -----------------------------------------------------------------------------

TEST(ColumnsSetStore, RoundTripAndShape) {
  auto set = FourColumns(TMediaTypes{M::cmScreen, M::cmText});
  Settings(set, V::vt_Files, M::cmText)->SetWidth(17);
  Settings(set, V::vt_Name, M::cmScreen)->SetVisible(false);
  set->SetSortOptions(M::cmText, TColumnSortSettings::Create(VT(V::vt_Files)));
  auto store = NewStore();
  set->WriteProperties(*store, "Set");
  // The stored type is the base class name, and the section starts directly with the first column.
  EXPECT_EQ(0u, StoredXML(*store).find("<Set Type=\"TViewTypeColumns\"><Item><Alignment>"));

  // coNever makes the move fail instead of creating a missing section, so the test cannot pass on
  // a section it made itself.
  ASSERT_TRUE(store->MoveToChildSection("Set\\SortOptions", TCreationOption::coNever));
  std::vector<std::string> names;
  if (store->MoveToFirstChild()) {
    do names.push_back(store->ReadCurrentName());
    while (store->MoveToNextSibling());
    store->MoveToParentSection();
  }
  // The path led two levels down, so two steps up are needed before the reads below find "Set"
  // again.
  store->MoveToParentSection();
  store->MoveToParentSection();
  // Sort options are written for each of these media, although the set itself has only the screen
  // and text.
  EXPECT_EQ((std::vector<std::string>{"cmScreen", "cmExcel", "cmText", "cmPrinter", "cmHTML", "cmCSV", "cmXML",
                                      "cmMail", "cmTouchUI", "cmPDF", "cmSQLite"}),
            names);

  auto read = FourColumns(TMediaTypes{M::cmScreen, M::cmText});
  ASSERT_TRUE(read->ReadProperties(*store, "Set"));
  EXPECT_EQ(set->GetColumnIndexAll(), read->GetColumnIndexAll());
  EXPECT_EQ(17, Settings(read, V::vt_Files, M::cmText)->GetWidth());
  EXPECT_FALSE(Settings(read, V::vt_Name, M::cmScreen)->GetVisible());
  EXPECT_EQ(VT(V::vt_Files), read->GetSortOptions(M::cmText).Column);
  EXPECT_FALSE(read->GetSortOptions(M::cmScreen).IsSorted());
  EXPECT_FALSE(read->ReadProperties(*store, "Missing"));
}

TEST(ColumnsSetStore, FewerStoredItemsOrderTheRestAfterThem) {
  auto stored = TViewTypeColumns::Create(TMediaTypes{M::cmScreen, M::cmText});
  stored->AddColumn(VT(V::vt_Name), {});
  stored->AddColumn(VT(V::vt_Size), {});
  Settings(stored, V::vt_Size, M::cmScreen)->SetWidth(41);
  auto store = NewStore();
  stored->WriteProperties(*store, "Set");

  auto set = FourColumns(TMediaTypes{M::cmScreen, M::cmText});
  // Files and SizeChange get the order 0, colliding with Name. Only Name and Size are stored, so
  // the read has to place the other two behind them as 2 and 3.
  for (M m : {M::cmScreen, M::cmText}) SetOrders(set, m, {0, 1, 0, 0});
  ASSERT_TRUE(set->ReadProperties(*store, "Set"));
  EXPECT_EQ(41, Settings(set, V::vt_Size, M::cmScreen)->GetWidth());
  for (M m : {M::cmScreen, M::cmText}) EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3}), Orders(set, m));
}

TEST(ColumnsSetStore, UnknownIdsAtKnownPositionsAreDroppedExtraItemsAdded) {
  auto stored = TViewTypeColumns::Create(TMediaTypes{M::cmScreen});
  for (V v : {V::vt_Size, V::vt_Files, V::vt_Name, V::vt_Owner}) stored->AddColumn(VT(v), {});
  for (V v : {V::vt_Size, V::vt_Files, V::vt_Name, V::vt_Owner})
    Settings(stored, v, M::cmScreen)->SetWidth(10 + static_cast<int>(v));
  auto store = NewStore();
  stored->WriteProperties(*store, "Set");

  // The set has two positions. The stored items there are Size, which it knows, and Files, which
  // it does not and which is dropped. Name and Owner come after them as extra items: Name is
  // already held and only takes its settings, Owner is added.
  auto set = TViewTypeColumns::Create(TMediaTypes{M::cmScreen});
  set->AddColumn(VT(V::vt_Name), {});
  set->AddColumn(VT(V::vt_Size), {});
  ASSERT_TRUE(set->ReadProperties(*store, "Set"));
  EXPECT_EQ(Ids({V::vt_Name, V::vt_Size, V::vt_Owner}), set->GetColumnIndexAll());
  for (V v : {V::vt_Size, V::vt_Name, V::vt_Owner})
    EXPECT_EQ(10 + static_cast<int>(v), Settings(set, v, M::cmScreen)->GetWidth()) << static_cast<int>(v);
  // A column added from an extra item counts as a user column, so Sanitize may drop it once it is
  // hidden.
  EXPECT_TRUE(set->GetColumn(VT(V::vt_Owner))->GetSanitizeWhenHidden());
}

TEST(ColumnsSetStore, DriveFreeSpaceOfTheRootSetMigrates) {
  const TGUID root = TKivColumns::RootFormatId();
  // Only property 2 of the root format id is turned into the volume's free space. Another property
  // of that format, the new id itself and a neighbour of the new id all pass through unchanged.
  struct Case {
    TShellColumnId Stored, Read;
  } cases[] = {
      {{root, 2}, TShellColumns::Volume_FreeSpace()},
      {{root, 5}, {root, 5}},
      {TShellColumns::Volume_FreeSpace(), TShellColumns::Volume_FreeSpace()},
      {{TShellColumns::Volume_FreeSpace().FormatId, 3}, {TShellColumns::Volume_FreeSpace().FormatId, 3}},
  };
  for (const auto& c : cases) {
    auto stored = TViewTypeColumns::Create(TMediaTypes{M::cmScreen});
    stored->AddColumn(c.Stored, {});
    // The width shows that the settings travel with a column whose id is changed.
    stored->GetColumn(c.Stored)->GetMedia()->GetItem(M::cmScreen)->SetWidth(33);
    auto store = NewStore();
    stored->WriteProperties(*store, "Set");

    // Once at a known position, once as an extra item.
    auto known = TViewTypeColumns::Create(TMediaTypes{M::cmScreen});
    // The set holds the new id, so the stored id has to be translated before it is compared with
    // the held ones.
    known->AddColumn(c.Read, {});
    ASSERT_TRUE(known->ReadProperties(*store, "Set"));
    auto extra = TViewTypeColumns::Create(TMediaTypes{M::cmScreen});
    ASSERT_TRUE(extra->ReadProperties(*store, "Set"));
    for (const auto& set : {known, extra}) {
      ASSERT_EQ((TMetaDataArray{c.Read}), set->GetColumnIndexAll()) << c.Stored.PropertyId;
      Ref<IColumn> column = set->GetColumn(c.Read);
      EXPECT_EQ(c.Read, column->GetMetaData());
      EXPECT_EQ(33, column->GetMedia()->GetItem(M::cmScreen)->GetWidth());
    }
  }
}

TEST(ColumnsSetStore, HiddenAtStartupOnTheDefaultMedium) {
  auto stored = FourColumns(TMediaTypes{M::cmScreen, M::cmText});
  auto store = NewStore();
  stored->WriteProperties(*store, "Set");

  auto set = FourColumns(TMediaTypes{M::cmScreen, M::cmText});
  ASSERT_TRUE(set->ReadProperties(*store, "Set"));
  // SizeChange was stored as visible on both media; reading hides it on the default screen medium
  // alone.
  EXPECT_FALSE(Settings(set, V::vt_SizeChange, M::cmScreen)->GetVisible());
  EXPECT_TRUE(Settings(set, V::vt_SizeChange, M::cmText)->GetVisible());

  SetDefaultScreenMediaTypeProvider([] { return M::cmText; });
  auto extra = FourColumns(TMediaTypes{M::cmScreen, M::cmText});
  // With the column removed, the stored one arrives as an extra item, and the hiding must apply on
  // that route too, now on text.
  extra->RemoveColumns({VT(V::vt_SizeChange)});
  // The result is kept and checked after the provider is reset, because a failing ASSERT would
  // leave the test with the provider still replaced.
  bool read = extra->ReadProperties(*store, "Set");
  SetDefaultScreenMediaTypeProvider(nullptr);
  ASSERT_TRUE(read);
  ASSERT_EQ(4, extra->GetCount());
  EXPECT_TRUE(Settings(extra, V::vt_SizeChange, M::cmScreen)->GetVisible());
  EXPECT_FALSE(Settings(extra, V::vt_SizeChange, M::cmText)->GetVisible());
}

TEST(ColumnsSetStore, EmptySetReadsBackEmpty) {
  auto empty = TViewTypeColumns::Create();
  empty->SetSortOptions(M::cmCSV, TColumnSortSettings::Create(VT(V::vt_Size)));
  auto store = NewStore();
  empty->WriteProperties(*store, "Set");
  auto read = TViewTypeColumns::Create();
  // False means that no columns were read; the sort options have been taken over nevertheless.
  EXPECT_FALSE(read->ReadProperties(*store, "Set"));
  EXPECT_EQ(0, read->GetCount());
  EXPECT_EQ(VT(V::vt_Size), read->GetSortOptions(M::cmCSV).Column);

  // The sort options are no column: a set with columns keeps them as they are.
  auto four = FourColumns(TMediaTypes{M::cmScreen, M::cmCSV});
  SetOrders(four, M::cmCSV, {3, 2, 1, 0});
  EXPECT_FALSE(four->ReadProperties(*store, "Set"));
  EXPECT_EQ(Ids({V::vt_Name, V::vt_Size, V::vt_Files, V::vt_SizeChange}), four->GetColumnIndexAll());
  EXPECT_EQ((std::vector<int32_t>{3, 2, 1, 0}), Orders(four, M::cmCSV));
  EXPECT_EQ(VT(V::vt_Size), four->GetSortOptions(M::cmCSV).Column);
}

TEST(ColumnsSetStore, FailedReadLeavesTheSetAsItWas) {
  auto stored = FourColumns(TMediaTypes{M::cmScreen});
  stored->AddColumn(VT(V::vt_Owner), {});
  // Widths of 5 would show up in the target if a failed read had applied even part of what it
  // read.
  for (V v : {V::vt_Name, V::vt_Size, V::vt_Owner}) Settings(stored, v, M::cmScreen)->SetWidth(5);
  stored->SetSortOptions(M::cmScreen, TColumnSortSettings::Create(VT(V::vt_Size)));
  // Sorting is stored for XML although the set has only the screen, which puts a GUID behind the
  // last column.
  stored->SetSortOptions(M::cmXML, TColumnSortSettings::Create(VT(V::vt_Files)));
  auto writer = NewStore();
  stored->WriteProperties(*writer, "Set");
  const std::string written = StoredXML(*writer);

  // Where the text that is no GUID stands: a column id, or a sort column after all columns.
  size_t thirdItem = written.find("<Item>", written.find("<Item>", written.find("<Item>") + 1) + 1);
  // With one medium a column takes two <Item> tags, its own and that of its media entry, so the
  // third opens the second column, Size. By then Name has been read, and in the other case all
  // columns have.
  size_t cases[] = {written.find("{DE632DE0", thirdItem),
                    written.find("{DE632DE0", written.find("<cmXML>"))};
  for (size_t at : cases) {
    std::string xml = written;
    // 38 characters are a GUID with its hyphens and braces.
    xml.replace(at, 38, "no GUID");
    auto store = StoreFromXML("<Root>" + xml + "</Root>");

    auto set = FourColumns(TMediaTypes{M::cmScreen});
    // The column object is held to check identity afterwards: the set must still have the same
    // object, not an equal replacement.
    Ref<IColumn> name = set->GetColumn(VT(V::vt_Name));
    int32_t width = name->GetMedia()->GetItem(M::cmScreen)->GetWidth();
    EXPECT_THROW(set->ReadProperties(*store, "Set"), EConvertError) << at;
    // The reading position is restored although the read raised.
    EXPECT_EQ("Root", store->ReadCurrentName());
    EXPECT_EQ(Ids({V::vt_Name, V::vt_Size, V::vt_Files, V::vt_SizeChange}), set->GetColumnIndexAll());
    EXPECT_EQ(name, set->GetColumn(VT(V::vt_Name)));
    EXPECT_EQ(width, name->GetMedia()->GetItem(M::cmScreen)->GetWidth());
    EXPECT_FALSE(set->GetSortOptions(M::cmScreen).IsSorted());
  }
}

// Runs tests under a chosen program version. That version is global and cached, so each change,
// including the restoring one, also clears the cache; otherwise the earlier version could still be
// reported.
class ColumnsSetVersion : public ::testing::Test {
protected:
  void SetUp() override { fSaved = TVersion::GetProgramVersionInfo(); }
  void TearDown() override {
    TVersion::SetProgramVersionInfo(fSaved);
    TVersion::ClearProductVersionCache();
  }
  void SetRunningVersion(const std::string& pVersion) {
    TVersion::TFileVersionInfo info = fSaved;
    info.FileVersion = pVersion;
    TVersion::SetProgramVersionInfo(info);
    TVersion::ClearProductVersionCache();
  }

private:
  TVersion::TFileVersionInfo fSaved;
};

TEST_F(ColumnsSetVersion, SetsOfMuchOlderProgramsAreNotRead) {
  SetRunningVersion("11.2.0.0");
  // Makes sure the replaced version is in force, since the cases below mean nothing without it.
  ASSERT_EQ(11, TVersion::GetFileVersion({}).fMajor);
  auto stored = FourColumns(TMediaTypes{M::cmScreen});
  Settings(stored, V::vt_Size, M::cmScreen)->SetWidth(7);
  auto writer = NewStore();
  stored->WriteProperties(*writer, "Set");
  const std::string xml = "<Root>" + StoredXML(*writer) + "</Root>";

  // With 11 running, version 10 is still read and 9.9 is not, so one major version back is the
  // limit. A stored version of 0 and a newer one are read as well.
  struct Case {
    double StoredVersion;
    bool Read;
  } cases[] = {{10.9, true}, {10.0, true}, {9.9, false}, {0, true}, {12.0, true}};
  for (const auto& c : cases) {
    auto store = StoreFromXML(xml, c.StoredVersion);
    auto set = FourColumns(TMediaTypes{M::cmScreen});
    EXPECT_EQ(c.Read, set->ReadProperties(*store, "Set")) << c.StoredVersion;
    // The width 7 marks a set that was read; a refused one leaves the default width.
    EXPECT_EQ(c.Read ? 7 : static_cast<int32_t>(GetColumnInfo(VT(V::vt_Size)).fWidth),
              Settings(set, V::vt_Size, M::cmScreen)->GetWidth());
  }
}

// ---- List-view sets --------------------------------------------------------------------------

TEST(ColumnsListSet, VisibleColumnsOfCreateFromColumns) {
  // The touch medium is made the default while the sets are created, yet they are expected to have
  // the screen as their only medium.
  SetDefaultScreenMediaTypeProvider([] { return M::cmTouchUI; });
  auto three = TViewTypeListColumns::CreateFromColumns(Ids({V::vt_Extension, V::vt_Files, V::vt_Owner}));
  auto four = TViewTypeListColumns::CreateFromColumns(Ids({V::vt_Name, V::vt_Extension, V::vt_Size, V::vt_Files}));
  SetDefaultScreenMediaTypeProvider(nullptr);
  EXPECT_EQ((TMediaTypes{M::cmScreen}), three->GetMediaTypes());
  EXPECT_EQ(3, three->GetVisibleCount(M::cmScreen));
  // Of these four only Name and Size start visible, while the three columns above are all shown.
  // The other two are hidden, not left out.
  EXPECT_EQ(Ids({V::vt_Name, V::vt_Size}), Walk(four->GetVisibleEnumerator(M::cmScreen)));
  EXPECT_EQ(4, four->GetCount());
  EXPECT_EQ(1, four->GetColumn(VT(V::vt_Extension))->GetMedia()->GetCount());
  EXPECT_EQ("TViewTypeListColumns", four->ClassName());
}

TEST(ColumnsListSet, DefaultColumnsPerPresenter) {
  auto presenter = [](const char* pKey) {
    TPresenterID id;
    EXPECT_TRUE(TPresenterIDHelper::TryParseKey(pKey, id)) << pKey;
    return id;
  };
  const TShellColumnId allocated = VT(V::vt_Allocated), matchReason = VT(V::vt_MatchReason);
  // Without a presenter there are nine columns. The first two presenters add the allocated column,
  // the third the match reason, which makes ten each.
  struct Case {
    TPresenterID Presenter;
    size_t Count;
    bool Allocated, MatchReason;
  } cases[] = {
      {presenter("TopFilesList"), 10, true, false},
      {presenter("BiggestSearch"), 10, true, false},
      {presenter("TemporarySearch"), 10, false, true},
      {TPresenterID{}, 9, false, false},
  };
  for (const auto& c : cases) {
    TMetaDataArray columns = TViewTypeListColumns::GetDefaultColumnsForPresenter(c.Presenter);
    EXPECT_EQ(c.Count, columns.size());
    EXPECT_EQ(c.Allocated, TMetaDataHelperEx::IsIn(allocated, columns));
    EXPECT_EQ(c.MatchReason, TMetaDataHelperEx::IsIn(matchReason, columns));
    EXPECT_EQ(VT(V::vt_Name), columns.front());
  }
  EXPECT_EQ(11u, TViewTypeListColumns::GetDefaultColumns().size());
}

TEST(ColumnsListSet, RepeatedAndInvalidIdsDropAndForceRestores) {
  // The repeated Name and the default id drop out and the first occurrences keep their order. The
  // second list names the visible columns, so Name is held but hidden.
  auto set = TViewTypeListColumns::CreateInstance({VT(V::vt_Name), VT(V::vt_Name), TShellColumnId{}, VT(V::vt_Size)},
                                                  {VT(V::vt_Size), VT(V::vt_Size)});
  EXPECT_EQ(Ids({V::vt_Name, V::vt_Size}), set->GetColumnIndexAll());
  EXPECT_EQ(Ids({V::vt_Size}), Walk(set->GetVisibleEnumerator(M::cmScreen)));

  // The width 1 marks the current settings: the unforced call keeps it, and the forced one
  // rebuilds the same ids with default widths.
  Settings(set, V::vt_Size, M::cmScreen)->SetWidth(1);
  set->InitializeColumns(false);
  EXPECT_EQ(1, Settings(set, V::vt_Size, M::cmScreen)->GetWidth());
  set->InitializeColumns(true);
  EXPECT_EQ(Ids({V::vt_Name, V::vt_Size}), set->GetColumnIndexAll());
  EXPECT_EQ(static_cast<int32_t>(GetColumnInfo(VT(V::vt_Size)).fWidth),
            Settings(set, V::vt_Size, M::cmScreen)->GetWidth());
}

} // namespace
} // namespace kiv
