#include "columns/tests/ColumnCatalogueTestSupport.h"

#include "lib/core/Kiv.Exceptions.h"
#include "expressions/Kiv.FileTypeGroups.h"
#include "lib/core/Kiv.ProductInfo.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "options/Vastmere.Options.h"

namespace kiv {
namespace {

using namespace columns_test;
using M = TMediaType;
using V = TViewType;

constexpr uint32_t cNoNumber = UnnumberedStatisticsPid;

TShellColumnId Stat(const TGUID& pFamily, uint32_t pPid) { return TShellColumnId{pFamily, pPid}; }

// A list-view set of the screen: name and size visible, files hidden.
Ref<TViewTypeListColumns> ScreenSet() {
  return TViewTypeListColumns::CreateInstance({VT(V::vt_Name), VT(V::vt_Size), VT(V::vt_Files)},
                                              {VT(V::vt_Name), VT(V::vt_Size)});
}

Ref<TColumnManager> Manager(Ref<IViewTypeColumns> pSet, Ref<IHierarchicalRoot> pRoot = nullptr,
                            std::vector<TGUID> pTypes = {}, M pMedia = M::cmScreen) {
  return Make<TColumnManager>(pRoot, TMetaDataArray{}, pSet, pMedia, std::move(pTypes));
}

TColumnType TypeOf(const Ref<TColumnManager>& pManager, const TGUID& pId) {
  TColumnTypes types = pManager->GetColumnTypes();
  const TColumnType* type = FindType(types, pId);
  return type ? *type : TColumnType{pId, "missing", ""};
}

bool VisibleOn(const Ref<IViewTypeColumns>& pSet, const TShellColumnId& pId, M pMedia) {
  Ref<IColumn> column;
  Ref<IColumnSettings> settings;
  return pSet->TryGetValue(pId, column) && column->GetMedia()->TryGetValue(pMedia, settings) && settings->GetVisible();
}

class ProductColumnCatalogue : public ColumnCatalogueTest {};

TEST_F(ProductColumnCatalogue, TypesWithoutStatisticsAndWithThem) {
  auto quiet = Manager(ScreenSet());
  EXPECT_EQ(TypeIds(quiet->GetColumnTypes()),
            (std::vector<TGUID>{SHELL_COLUMN_TYPE, PRODUCT_COLUMN_FMTID, FILE_TYPE_GROUPS_COLUMN_TYPE}))
      << "the view's own columns are custom columns; file groups need no root";

  // The first root has no statistics; the second has all three.
  OpenRoots().push_back(Make<TStatisticsRoot>("/empty"));
  Ref<TStatisticsRoot> root = Make<TStatisticsRoot>();
  root->WithExtensions({{".mp3", 10}}).WithUsers({{"alice", 5}}).WithFileAges({1, 30});
  OpenRoots().push_back(root);
  TColumnTypes types = Manager(ScreenSet())->GetColumnTypes();
  struct TCase {
    TGUID Id;
    std::string Caption, Hint;
  };
  const TCase expected[] = {
      {SHELL_COLUMN_TYPE, "File manager columns", ""},
      {PRODUCT_COLUMN_FMTID, TProductInfo::ProductName() + " columns", ""},
      {FILE_TYPE_GROUPS_COLUMN_TYPE, "Statistics for file groups", "Space occupied by file group \"{0}\""},
      {EXTENSIONS_COLUMN_TYPE, "Statistics for file extensions", "Space occupied by \"{0}\" files"},
      {USERS_COLUMN_TYPE, "Statistics for users", "Space occupied by elements owned by {0}"},
      {FILE_AGES_COLUMN_TYPE, "Statistics for file ages",
       "Space occupied by elements created, changed or accessed since {0}"}};
  ASSERT_EQ(types.size(), std::size(expected));
  for (size_t i = 0; i < types.size(); ++i) {
    EXPECT_EQ(types[i].ID, expected[i].Id) << i;
    EXPECT_EQ(types[i].Caption, expected[i].Caption) << i;
    EXPECT_EQ(types[i].Hint, expected[i].Hint) << i;
  }

  // A manager restricted to two kinds offers no statistics although the roots have them.
  EXPECT_EQ(TypeIds(Manager(ScreenSet(), nullptr, {SHELL_COLUMN_TYPE, PRODUCT_COLUMN_FMTID})->GetColumnTypes()),
            (std::vector<TGUID>{SHELL_COLUMN_TYPE, PRODUCT_COLUMN_FMTID}));
  // A manager given one root offers only what that root has.
  EXPECT_EQ(TypeIds(Manager(ScreenSet(), OpenRoots()[0])->GetColumnTypes()),
            (std::vector<TGUID>{SHELL_COLUMN_TYPE, PRODUCT_COLUMN_FMTID, FILE_TYPE_GROUPS_COLUMN_TYPE}));
}

TEST_F(ProductColumnCatalogue, ViewColumnsOfTheSetAreAlwaysOffered) {
  // The caller's list lacks the view's own columns; the set's columns join it, hidden ones too.
  auto manager =
      Make<TColumnManager>(nullptr, TMetaDataArray{VT(V::vt_Owner)}, ScreenSet(), M::cmScreen, std::vector<TGUID>{});
  TColumnInfoArray custom = manager->GetColumns(TypeOf(manager, PRODUCT_COLUMN_FMTID));
  ASSERT_EQ(custom.size(), 4u);
  EXPECT_EQ(custom[0].ColumnID, VT(V::vt_Owner));
  EXPECT_FALSE(custom[0].Visible);
  EXPECT_EQ(custom[1].ColumnID, VT(V::vt_Name));
  EXPECT_TRUE(custom[1].Visible);
  EXPECT_EQ(custom[3].ColumnID, VT(V::vt_Files));
  EXPECT_FALSE(custom[3].Visible) << "hidden on the screen";
}

TEST_F(ProductColumnCatalogue, OwnerColumnsComeFromRootsAndFromTheView) {
  Mapper->GetId("bob");                         // 0
  const int32_t carol = Mapper->GetId("carol"); // 1, shown by the view but in no open root
  Ref<IViewTypeColumns> set = ScreenSet();
  set->AddColumn(Stat(USERS_COLUMN_TYPE, 0), TMediaTypes{M::cmPrinter});
  set->AddColumn(Stat(USERS_COLUMN_TYPE, carol), TMediaTypes{M::cmPrinter});
  // Shown elsewhere only: not a reason to offer the kind.
  set->AddColumn(Stat(USERS_COLUMN_TYPE, 7), TMediaTypes{M::cmScreen});

  // No open root holds owners: the kind is still offered for the view's columns.
  auto manager = Manager(set);
  ASSERT_NE(FindType(manager->GetColumnTypes(), USERS_COLUMN_TYPE), nullptr);
  TColumnInfoArray viewOnly = manager->GetColumns(TypeOf(manager, USERS_COLUMN_TYPE));
  ASSERT_EQ(viewOnly.size(), 2u);
  EXPECT_EQ(viewOnly[1].ColumnID, Stat(USERS_COLUMN_TYPE, carol));
  EXPECT_TRUE(viewOnly[1].Visible);
  EXPECT_EQ(viewOnly[1].Caption, "carol") << "captioned by the owner family's provider";
  EXPECT_EQ(viewOnly[1].CanonicalName, "Users.carol");

  Ref<TStatisticsRoot> root = Make<TStatisticsRoot>();
  root->WithUsers({{"alice", 3}, {"BOB", 4}, {"nobody", 0}});
  OpenRoots().push_back(root);
  // Another root with the same owner written otherwise: one column, as the mapper numbers it.
  Ref<TStatisticsRoot> second = Make<TStatisticsRoot>("/more");
  second->WithUsers({{"Alice", 1}});
  OpenRoots().push_back(second);
  TColumnInfoArray users = Manager(set)->GetColumns(TypeOf(manager, USERS_COLUMN_TYPE));
  ASSERT_EQ(users.size(), 3u);
  EXPECT_EQ(users[0].ColumnID, Stat(USERS_COLUMN_TYPE, cNoNumber)) << "alice has no number yet";
  EXPECT_FALSE(users[0].Visible);
  EXPECT_EQ(users[0].Caption, "alice");
  EXPECT_EQ(users[0].CanonicalName, "Users.alice");
  EXPECT_EQ(users[1].ColumnID, Stat(USERS_COLUMN_TYPE, 0)) << "numbers ignore letter case";
  EXPECT_TRUE(users[1].Visible);
  EXPECT_EQ(users[1].Caption, "BOB");
  EXPECT_EQ(users[2].ColumnID, Stat(USERS_COLUMN_TYPE, carol)) << "kept although no root has the key";
  EXPECT_EQ(Mapper->GetCount(), 2) << "listing numbers nothing";

  // Without a view the kind needs a root, and nothing counts as visible.
  OpenRoots().clear();
  auto listing = Make<TColumnManager>(nullptr, TMetaDataArray{}, nullptr, M::cmScreen, std::vector<TGUID>{});
  EXPECT_EQ(FindType(listing->GetColumnTypes(), USERS_COLUMN_TYPE), nullptr);
  EXPECT_TRUE(listing->GetColumns(TypeOf(manager, USERS_COLUMN_TYPE)).empty());
}

TEST_F(ProductColumnCatalogue, ExtensionColumnsAppearAndDisappearWithTheirKeys) {
  Ref<TStatisticsRoot> root = Make<TStatisticsRoot>();
  root->WithExtensions({{".mp3", 10}, {".zip", 4}, {".bak", 0}});
  OpenRoots().push_back(root);
  Ref<IViewTypeColumns> set = ScreenSet();
  auto manager = Manager(set);
  const TColumnType type = TypeOf(manager, EXTENSIONS_COLUMN_TYPE);
  ASSERT_EQ(type.Caption, "Statistics for file extensions");

  // A second root shares a key in another letter case.
  Ref<TStatisticsRoot> second = Make<TStatisticsRoot>("/more");
  second->WithExtensions({{".MP3", 1}});
  OpenRoots().push_back(second);
  TColumnInfoArray offered = manager->GetColumns(type);
  ASSERT_EQ(offered.size(), 2u) << "keys without size are not offered, shared keys once";
  EXPECT_EQ(offered[0].Caption, "*.mp3");
  EXPECT_EQ(offered[0].CanonicalName, "Extensions.Audio..mp3");
  EXPECT_EQ(offered[0].ColumnID, Stat(EXTENSIONS_COLUMN_TYPE, cNoNumber));
  EXPECT_EQ(offered[1].CanonicalName, "Extensions.Container..zip");

  // Ticking numbers the key without its star and adds the column, shown on this medium only.
  const int32_t before = set->GetCount();
  EXPECT_TRUE(manager->ApplyChange(offered[0], true));
  EXPECT_EQ(Mapper->GetKey(0), ".mp3");
  const TShellColumnId mp3 = Stat(EXTENSIONS_COLUMN_TYPE, 0);
  ASSERT_EQ(set->GetCount(), before + 1);
  EXPECT_EQ(set->GetColumnIndexAll().back(), mp3);
  for (M m : MediaTypesOf({})) EXPECT_EQ(VisibleOn(set, mp3, m), m == M::cmScreen) << static_cast<int>(m);
  TColumnInfoArray afterTick = Manager(set)->GetColumns(type);
  ASSERT_EQ(afterTick.size(), 2u);
  EXPECT_EQ(afterTick[0].ColumnID, mp3);
  EXPECT_TRUE(afterTick[0].Visible);

  // The roots go: the shown column stays, captioned by the extension family's provider.
  OpenRoots().clear();
  TColumnInfoArray viewOnly = Manager(set)->GetColumns(type);
  ASSERT_EQ(viewOnly.size(), 1u);
  EXPECT_EQ(viewOnly[0].ColumnID, mp3);
  EXPECT_EQ(viewOnly[0].Caption, "*.mp3");
  EXPECT_EQ(viewOnly[0].CanonicalName, "Extensions.Audio.mp3") << "its group found by the key it stands for";
  EXPECT_NE(FindType(Manager(set)->GetColumnTypes(), EXTENSIONS_COLUMN_TYPE), nullptr);

  // Unticking hides it; the kind disappears once no root has the statistic and the view shows none.
  EXPECT_TRUE(Manager(set)->ApplyChange(viewOnly[0], false));
  EXPECT_FALSE(VisibleOn(set, mp3, M::cmScreen));
  EXPECT_EQ(FindType(Manager(set)->GetColumnTypes(), EXTENSIONS_COLUMN_TYPE), nullptr);
  EXPECT_TRUE(Manager(set)->GetColumns(type).empty());
}

TEST_F(ProductColumnCatalogue, FileAgeColumnsAreTheBoundsOfEachRoot) {
  Ref<TStatisticsRoot> root = Make<TStatisticsRoot>();
  root->WithFileAges({7, 30, 2147483647});
  OpenRoots().push_back(root);
  Ref<IViewTypeColumns> set = ScreenSet();
  set->AddColumn(Stat(FILE_AGES_COLUMN_TYPE, 30), TMediaTypes{});
  auto manager = Manager(set);
  const TColumnType type = TypeOf(manager, FILE_AGES_COLUMN_TYPE);
  TColumnInfoArray ages = manager->GetColumns(type);
  ASSERT_EQ(ages.size(), 3u);
  const uint32_t bounds[] = {7, 30, 2147483647};
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(ages[i].ColumnID, Stat(FILE_AGES_COLUMN_TYPE, bounds[i]));
    EXPECT_EQ(ages[i].Caption, root->Ages->GetCaption(i));
    EXPECT_FALSE(ages[i].Caption.empty());
    EXPECT_EQ(ages[i].CanonicalName, "FileAges." + ages[i].Caption);
    EXPECT_EQ(ages[i].Visible, bounds[i] == 30);
  }
  // A bound is its own number: ticking adds it without numbering a key.
  EXPECT_TRUE(manager->ApplyChange(ages[0], true));
  EXPECT_TRUE(VisibleOn(set, Stat(FILE_AGES_COLUMN_TYPE, 7), M::cmScreen));
  EXPECT_EQ(Mapper->GetCount(), 0);
}

TEST_F(ProductColumnCatalogue, FileGroupColumnsFollowTheOptionsGroups) {
  Mapper->GetId("x");
  const int32_t images = Mapper->GetId("images");
  Ref<IFileTypeGroups> groups = Make<TDSMFileTypeGroupsProvider>()->CurrentFileTypeGroups();
  auto manager = Manager(ScreenSet());
  TColumnInfoArray columns = manager->GetColumns(TypeOf(manager, FILE_TYPE_GROUPS_COLUMN_TYPE));
  ASSERT_EQ(static_cast<int>(columns.size()), groups->Count());
  for (int i = 0; i < groups->Count(); ++i) {
    std::string name = groups->GetItem(i)->GetCaption();
    EXPECT_EQ(columns[i].Caption, name);
    EXPECT_EQ(columns[i].CanonicalName, "FileTypeGroups." + name);
    EXPECT_EQ(columns[i].ColumnID.PropertyId, name == "Images" ? static_cast<uint32_t>(images) : cNoNumber) << name;
  }
}

TEST_F(ProductColumnCatalogue, ApplyingChoicesToTheView) {
  Ref<IViewTypeColumns> set = ScreenSet();
  auto manager = Manager(set);
  const int32_t count = set->GetCount();
  TCanonicalColumnInfo files{VT(V::vt_Files), true, "Files", ""};
  TCanonicalColumnInfo size{VT(V::vt_Size), false, "Size", ""};
  TCanonicalColumnInfo owner{VT(V::vt_Owner), false, "Owner", ""};

  EXPECT_TRUE(manager->ApplyChange(files, true));
  EXPECT_TRUE(VisibleOn(set, VT(V::vt_Files), M::cmScreen));
  EXPECT_FALSE(manager->ApplyChange(files, true)) << "already shown";
  EXPECT_FALSE(manager->ApplyChange(owner, false)) << "a column the view lacks is left alone";
  EXPECT_EQ(set->GetCount(), count);

  // The shell's size column switches the product's own.
  EXPECT_TRUE(manager->ApplyChange({TShellColumns::Size(), false, "Size", "System.Size"}, false));
  EXPECT_FALSE(VisibleOn(set, VT(V::vt_Size), M::cmScreen));
  Ref<IColumn> none;
  EXPECT_FALSE(set->TryGetValue(TShellColumns::Size(), none));

  // A list whose first change is in effect still applies the rest.
  files.Visible = true;
  size.Visible = true;
  owner.Visible = true;
  EXPECT_TRUE(manager->ApplyChanges({files, size, owner}));
  EXPECT_TRUE(VisibleOn(set, VT(V::vt_Size), M::cmScreen));
  EXPECT_TRUE(VisibleOn(set, VT(V::vt_Owner), M::cmScreen));
  EXPECT_FALSE(manager->ApplyChanges({files, size, owner}));

  // A set of every medium is read and changed on the manager's medium.
  Ref<IViewTypeColumns> all = TColumns::Create();
  auto printer = Make<TColumnManager>(nullptr, TMetaDataArray{}, all, M::cmPrinter, std::vector<TGUID>{});
  TCanonicalColumnInfo owned{Stat(USERS_COLUMN_TYPE, cNoNumber), true, "alice", "Users.alice"};
  EXPECT_TRUE(printer->ApplyChange(owned, true));
  const TShellColumnId alice = Stat(USERS_COLUMN_TYPE, static_cast<uint32_t>(Mapper->GetId("alice")));
  for (M m : MediaTypesOf({})) EXPECT_EQ(VisibleOn(all, alice, m), m == M::cmPrinter) << static_cast<int>(m);
  EXPECT_FALSE(printer->ApplyChange(owned, false)) << "an unnumbered id names no column of the view";

  // A key numbered since it was listed, whose column the view holds hidden, is shown, not added.
  const TShellColumnId iso = Stat(EXTENSIONS_COLUMN_TYPE, static_cast<uint32_t>(Mapper->GetId(".iso")));
  set->AddColumn(iso, TMediaTypes{M::cmScreen});
  const int32_t withIso = set->GetCount();
  EXPECT_TRUE(manager->ApplyChange({Stat(EXTENSIONS_COLUMN_TYPE, cNoNumber), false, "*.ISO", ""}, true));
  EXPECT_EQ(set->GetCount(), withIso);
  EXPECT_TRUE(VisibleOn(set, iso, M::cmScreen));

  auto listing = Make<TColumnManager>(nullptr, TMetaDataArray{}, nullptr, M::cmScreen, std::vector<TGUID>{});
  try {
    listing->ApplyChange(files, true);
    ADD_FAILURE() << "no exception";
  } catch (const EInvalidOperation& e) {
    EXPECT_STREQ(e.what(), "ViewTypeColumns are required to apply changes.");
  }
  EXPECT_THROW(manager->GetColumns({GuidOf("{00000000-0000-0000-0000-000000000001}"), "Odd", ""}), EInvalidOperation);
}

TEST_F(ProductColumnCatalogue, UnnumberedKeyWithoutTheOptionsNumberingAddsNothing) {
  SetCustomColumnsMapperProvider(nullptr);
  Ref<IViewTypeColumns> set = ScreenSet();
  const int32_t count = set->GetCount();
  EXPECT_FALSE(Manager(set)->ApplyChange({Stat(EXTENSIONS_COLUMN_TYPE, cNoNumber), true, "*.mp3", ""}, true));
  EXPECT_EQ(set->GetCount(), count);
  EXPECT_EQ(TColumnManager::GetStatisticsId(".mp3"), -1);
}

TEST_F(ProductColumnCatalogue, StatisticsIdsIgnoreCaseAndNumberNothing) {
  Mapper->GetId("Images");
  Mapper->GetId(".txt");
  EXPECT_EQ(TColumnManager::GetStatisticsId("IMAGES"), 0);
  EXPECT_EQ(TColumnManager::GetStatisticsId(".TXT"), 1);
  EXPECT_EQ(TColumnManager::GetStatisticsId("audio"), -1);
  EXPECT_EQ(Mapper->GetCount(), 2);
  EXPECT_EQ(Mapper->GetId("AUDIO"), 2) << "a new key takes the next number";
  EXPECT_EQ(Mapper->GetKey(2), "AUDIO");
}

TEST_F(ProductColumnCatalogue, ShellIdsAreAllButTheProgramsFamilies) {
  struct TCase {
    TShellColumnId Id;
    bool Shell;
  };
  for (const TCase& c :
       {TCase{TShellColumns::Size(), true}, TCase{TShellColumns::CreateCustomId(3), true},
        TCase{TKivColumns::CurrentTime(), true}, TCase{VT(V::vt_Size), false}, TCase{TKivColumns::ChildCount(), false},
        TCase{Stat(FILE_AGES_COLUMN_TYPE, 1), false}, TCase{Stat(FILE_TYPE_GROUPS_COLUMN_TYPE, 1), false},
        TCase{Stat(EXTENSIONS_COLUMN_TYPE, 1), false}, TCase{Stat(USERS_COLUMN_TYPE, 1), false}})
    EXPECT_EQ(IsShellColumnId(c.Id), c.Shell) << c.Id.FormatId.ToString() << "/" << c.Id.PropertyId;
}

// Every column of every default set can be found in the catalogue of a manager over that set.
TEST_F(ProductColumnCatalogue, EveryColumnOfTheDefaultSetsResolves) {
  Ref<IViewTypeColumns> statistics = ScreenSet();
  statistics->AddColumn(Stat(EXTENSIONS_COLUMN_TYPE, static_cast<uint32_t>(Mapper->GetId(".mp3"))), {});
  statistics->AddColumn(Stat(USERS_COLUMN_TYPE, static_cast<uint32_t>(Mapper->GetId("alice"))), {});
  statistics->AddColumn(Stat(FILE_TYPE_GROUPS_COLUMN_TYPE, static_cast<uint32_t>(Mapper->GetId("Audio"))), {});
  statistics->AddColumn(Stat(FILE_AGES_COLUMN_TYPE, 30), {});
  std::vector<std::pair<std::string, Ref<IViewTypeColumns>>> sets{
      {"TColumns", TColumns::Create()},
      {"TViewTypeListColumns", TViewTypeListColumns::CreateFromColumns(TViewTypeListColumns::GetDefaultColumns())},
      {"statistics", statistics}};
  for (const auto& [name, set] : sets) {
    for (M media : {M::cmScreen, M::cmPrinter}) {
      auto manager = Manager(set, nullptr, {}, media);
      TColumnInfoArray all;
      for (const TColumnType& type : manager->GetColumnTypes()) {
        TColumnInfoArray columns = manager->GetColumns(type);
        all.insert(all.end(), columns.begin(), columns.end());
      }
      for (Ref<IColumn> column : Ref<IEnumerable<Ref<IColumn>>>(set)) {
        TShellColumnId id = column->GetMetaData();
        // Statistics columns are found while the medium shows them.
        bool shown = VisibleOn(set, id, media);
        if (!TMetaDataHelper::IsViewType(id) && !IsShellColumnId(id) && !shown) continue;
        const TCanonicalColumnInfo* entry = Find(all, id);
        ASSERT_NE(entry, nullptr) << name << ": " << column->GetCaption();
        EXPECT_FALSE(entry->Caption.empty()) << name << ": " << column->GetCaption();
        EXPECT_EQ(entry->Visible, shown) << name << ": " << column->GetCaption();
      }
    }
  }
}

} // namespace
} // namespace kiv
