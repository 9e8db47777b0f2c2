/*
 * Runs the base column manager through its column types, its custom columns, its shell columns and
 * its refusals. TScriptedManager overrides the two protected hooks that supply folders and a shell
 * column provider, so a GetColumns request for the shell type draws on ids and titles a test has
 * written down. The property system stays real in those tests, and its media properties follow the
 * folder columns in the result. Further tests use TColumnManager and the real provider, where they
 * check rules over the whole list instead of fixed positions.
 */
#include "columns/tests/ColumnCatalogueTestSupport.h"

#include "columns/Kiv.ColumnManager.h"
#include "lib/core/Kiv.Exceptions.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "shell/namespace/KivItemIdList.h"

namespace kiv {
namespace {

using namespace columns_test;
using V = TViewType;

// Turns a canonical property name into its id. An unknown name is reported as a failure with that
// name, but the id is still returned and the test runs on. A fatal ASSERT cannot stand here,
// because it needs a function returning void.
TShellColumnId Prop(const char* pName) {
  TShellColumnId id = TShellColumnIdHelper::FromString(pName);
  EXPECT_TRUE(TShellColumnIdHelper::IsValid(id)) << pName;
  return id;
}

// A folder whose columns the test names; a folder path "raise" cannot list its columns.
class TScriptedShellColumns : public TInterfacedObject, public virtual IKivShellColumnProvider {
public:
  explicit TScriptedShellColumns(TMetaDataArray pColumns) : fColumns(std::move(pColumns)) {}
  TMetaDataArray GetColumns(const Ref<IItemIdList>& pFolder, bool pAll) override {
    // The flag is checked inside the provider, so a manager that asks for less than the full
    // column list fails whichever test is running.
    EXPECT_TRUE(pAll);
    // The path suffix selects the failure, so one provider class serves both the working and the
    // raising folder.
    if (pFolder->Path().ends_with("raise")) throw EInvalidOperation("listing failed");
    return fColumns;
  }
  TColumnInfo GetColumnInfo(const Ref<IItemIdList>&, const TShellColumnId& pColumn) override {
    TColumnInfo info;
    // The prefix marks the title's origin: "folder:System.Photo.FNumber" can only come from this
    // provider, never from the property system.
    info.fTitle = "folder:" + TShellColumnIdHelper::ToString(pColumn);
    return info;
  }

private:
  TMetaDataArray fColumns;
};

// Replaces only where folders and their columns come from; filtering, merging and naming remain
// those of TBaseColumnManager.
class TScriptedManager : public TBaseColumnManager {
public:
  TScriptedManager(const TMetaDataArray& pCustom, TMetaDataArray pFolderColumns, std::vector<Ref<IItemIdList>> pFolders)
      : TBaseColumnManager(pCustom), fFolderColumns(std::move(pFolderColumns)), fFolders(std::move(pFolders)) {}

protected:
  std::vector<Ref<IItemIdList>> GetShellColumnFolders() override { return fFolders; }
  Ref<IKivShellColumnProvider> CreateShellColumnProvider() override {
    // The member is passed as an lvalue and so copied, which leaves the list intact for the next
    // provider this manager creates.
    return Make<TScriptedShellColumns>(fFolderColumns);
  }

private:
  TMetaDataArray fFolderColumns;
  std::vector<Ref<IItemIdList>> fFolders;
};

TEST(BaseColumnCatalogue, TypesFollowTheCustomList) {
  TColumnTypes none = Make<TBaseColumnManager>(TMetaDataArray{})->GetColumnTypes();
  // Fatal on purpose: with a wrong count the indexing below would read past the end.
  ASSERT_EQ(none.size(), 1u);
  EXPECT_EQ(none[0].ID, SHELL_COLUMN_TYPE);
  EXPECT_EQ(none[0].Caption, "File manager columns");
  EXPECT_EQ(none[0].Hint, "");

  // One valid custom column is enough to add the second type, and it comes after the shell type.
  TColumnTypes two = Make<TBaseColumnManager>(TMetaDataArray{VT(V::vt_Size)})->GetColumnTypes();
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[0].ID, SHELL_COLUMN_TYPE);
  EXPECT_EQ(two[1].ID, PRODUCT_COLUMN_FMTID);
  EXPECT_EQ(two[1].Caption, "Miscellaneous");
  EXPECT_EQ(two[1].Hint, "");

  // Only invalid ids: nothing custom is left to offer.
  EXPECT_EQ(Make<TBaseColumnManager>(TMetaDataArray{TShellColumnId{}})->GetColumnTypes().size(), 1u);
}

TEST(BaseColumnCatalogue, CustomColumnsAreDistinctValidAndNamedByCategory) {
  // Eight ids go in and six come out: the invalid one and the second vt_Size are dropped, and the
  // rest keep the order of their first appearance.
  auto manager = Make<TBaseColumnManager>(TMetaDataArray{VT(V::vt_Size), TShellColumnId{}, VT(V::vt_LastChange),
                                                         VT(V::vt_Size), VT(V::vt_MD5), VT(V::vt_Permissions),
                                                         VT(V::vt_Error), TKivColumns::ChildCount()});
  TColumnInfoArray columns = manager->GetColumns({PRODUCT_COLUMN_FMTID, "Miscellaneous", ""});
  struct TCase {
    TShellColumnId Id;
    const char* CanonicalName;
  };
  // The expected names are built from "DOZ.", a category and a column name, with spaces in the
  // category kept, as in "DOZ.Date and Time.LastChange".
  const TCase expected[] = {
      {VT(V::vt_Size), "DOZ.Common.Size"},   {VT(V::vt_LastChange), "DOZ.Date and Time.LastChange"},
      {VT(V::vt_MD5), "DOZ.Checksum.MD5"},   {VT(V::vt_Permissions), "DOZ.Permissions.Permissions"},
      {VT(V::vt_Error), "DOZ.Others.Error"}, {TKivColumns::ChildCount(), "DOZ.Common.Kiv.ChildCount"}};
  ASSERT_EQ(columns.size(), std::size(expected));
  for (size_t i = 0; i < columns.size(); ++i) {
    EXPECT_EQ(columns[i].ColumnID, expected[i].Id) << i;
    EXPECT_EQ(columns[i].CanonicalName, expected[i].CanonicalName);
    EXPECT_EQ(columns[i].Caption, TMetaDataHelperEx::GetDisplayName(expected[i].Id));
    EXPECT_FALSE(columns[i].Visible) << "the base knows no view";
  }
  // The loop compares captions with the helper's own answer; this literal pins one real text, so
  // an error shared by both sides would still show.
  EXPECT_EQ(columns[0].Caption, "Size");
}

TEST(BaseColumnCatalogue, ShellColumnsAreFilteredAndRepeatsDropped) {
  TTempFolder temp;
  const TShellColumnId fNumber = Prop("System.Photo.FNumber");
  const TShellColumnId summary = Prop("System.Search.AutoSummary");
  const TShellColumnId camera = Prop("System.PropGroup.Camera");
  const TShellColumnId company = Prop("System.Company");
  // The folder reports twins of view types, a search and a group property, a custom column,
  // repeats, and a media property the property system also offers.
  TMetaDataArray reported{TShellColumns::Size(),
                          TShellColumns::Owner(),
                          summary,
                          fNumber,
                          TShellColumns::FreeSize(),
                          camera,
                          TShellColumns::Title(),
                          company,
                          TShellColumns::FreeSize(),
                          TShellColumns::NetworkLocation()};
  // The same folder stands first and last, so repeats have to be dropped across folders as well as
  // within one reported list.
  std::vector<Ref<IItemIdList>> folders{TKivItemIdList::Parse(temp.Path()),
                                        TKivItemIdList::Parse(temp.Path() + "/missing"),
                                        TKivItemIdList::Parse(temp.Path())};
  ASSERT_FALSE(folders[0]->IsInvalid());
  ASSERT_TRUE(folders[1]->IsInvalid());
  // Title is made a custom column here, which is why it must be absent from the shell columns
  // although the folder reports it.
  auto manager = Make<TScriptedManager>(TMetaDataArray{TShellColumns::Title()}, reported, folders);
  TColumnInfoArray shell = manager->GetColumns({SHELL_COLUMN_TYPE, "File manager columns", ""});

  // Only a lower bound, since the property system appends its own entries. Of the ten reported ids
  // four remain: FNumber, the first FreeSize, Company and NetworkLocation.
  ASSERT_GE(shell.size(), 4u);
  // Folder order first, each id once, with the folder's titles.
  EXPECT_EQ(shell[0].ColumnID, fNumber);
  EXPECT_EQ(shell[0].Caption, "folder:System.Photo.FNumber");
  EXPECT_EQ(shell[0].CanonicalName, "System.Photo.FNumber");
  EXPECT_EQ(shell[1].ColumnID, TShellColumns::FreeSize());
  EXPECT_EQ(shell[2].ColumnID, company);
  EXPECT_EQ(shell[3].ColumnID, TShellColumns::NetworkLocation());
  EXPECT_EQ(shell[3].CanonicalName, "") << "a folder column keeps an id without canonical name";
  for (const TShellColumnId& gone :
       {TShellColumns::Size(), summary, camera, TShellColumns::Title(), TShellColumns::Owner()})
    EXPECT_EQ(Find(shell, gone), nullptr) << TShellColumnIdHelper::ToString(gone);
  // Compares every pair, including the appended media properties. FNumber is the critical id,
  // because both the folder and the property system offer it.
  for (size_t i = 0; i < shell.size(); ++i)
    for (size_t j = i + 1; j < shell.size(); ++j) EXPECT_FALSE(shell[i].ColumnID == shell[j].ColumnID) << i << " " << j;

  // The media properties of the property system follow, captioned by it; other properties it
  // knows are not offered unless a folder reports them.
  const TCanonicalColumnInfo* genre = Find(shell, Prop("System.Music.Genre"));
  ASSERT_NE(genre, nullptr);
  EXPECT_EQ(genre->Caption, "Genre");
  EXPECT_EQ(genre->CanonicalName, "System.Music.Genre");
  EXPECT_NE(Find(shell, Prop("System.Document.PageCount")), nullptr) << "a name that only begins with the prefix";
  EXPECT_EQ(Find(shell, Prop("System.Keywords")), nullptr);
  EXPECT_EQ(Find(shell, TShellColumns::WriteTime()), nullptr) << "the twin of the last-change column";

  // A folder that cannot list its columns offers none and is no error.
  auto failing = Make<TScriptedManager>(TMetaDataArray{}, reported,
                                        std::vector<Ref<IItemIdList>>{TKivItemIdList::Parse(temp.Path() + "/raise")});
  // The caption is left empty here, so the request is recognised by its ID alone.
  TColumnInfoArray fromProperties = failing->GetColumns({SHELL_COLUMN_TYPE, "", ""});
  // Company reached the earlier list only through the folder, so it disappears when the listing
  // raises. FNumber stays, because the property system supplies it independently.
  EXPECT_EQ(Find(fromProperties, company), nullptr);
  EXPECT_NE(Find(fromProperties, fNumber), nullptr);
}

TEST(BaseColumnCatalogue, RealFolderOffersTheCataloguesFileColumns) {
  TTempFolder temp;
  auto manager = Make<TColumnManager>(nullptr, TMetaDataArray{}, nullptr, TMediaType::cmScreen);
  TColumnInfoArray shell = manager->GetColumns({SHELL_COLUMN_TYPE, "", ""});
  const TCanonicalColumnInfo* free = Find(shell, TShellColumns::FreeSize());
  ASSERT_NE(free, nullptr);
  EXPECT_EQ(free->Caption, "Free space");
  EXPECT_EQ(free->CanonicalName, "System.FreeSpace");
  // These two rules must hold for each entry, whatever the real folder reports: no id that maps to
  // a view type, and no group property. The view type written to v is not used.
  for (const TCanonicalColumnInfo& info : shell) {
    TViewType v;
    EXPECT_FALSE(TMetaDataHelperEx::TryGetViewType(info.ColumnID, v)) << info.CanonicalName;
    EXPECT_FALSE(info.CanonicalName.starts_with("System.PropGroup.")) << info.CanonicalName;
  }
}

TEST(BaseColumnCatalogue, PropertySystemDescriptions) {
  struct TCase {
    TShellColumnId Id;
    const char* Title;
    TAlignment Alignment;
  };
  // FreeSize is the only right-aligned case. The custom id 9 shows the fallback: an empty title
  // and left alignment, with the requested id still returned in fShellColumn.
  for (const TCase& c : {TCase{TShellColumns::FreeSize(), "Free space", TAlignment::taRightJustify},
                         TCase{TShellColumns::Title(), "Title", TAlignment::taLeftJustify},
                         TCase{TShellColumns::WriteTime(), "Date modified", TAlignment::taLeftJustify},
                         TCase{TShellColumnGroups::Music(), "Music", TAlignment::taLeftJustify},
                         TCase{TShellColumns::CreateCustomId(9), "", TAlignment::taLeftJustify}}) {
    TColumnInfo info = TKivShellColumnProvider::GetColumnInfoFromPropertySystem(c.Id);
    EXPECT_EQ(info.fTitle, c.Title);
    EXPECT_EQ(info.fAlignment, c.Alignment) << c.Title;
    EXPECT_EQ(info.fShellColumn, c.Id);
  }
  TTempFolder temp;
  EXPECT_FALSE(Make<TKivShellColumnProvider>()->GetColumns(TKivItemIdList::Parse(temp.Path()), true).empty());
  // With the real provider a folder that does not exist gives an empty list, not an exception.
  EXPECT_TRUE(Make<TKivShellColumnProvider>()->GetColumns(TKivItemIdList::Parse(temp.Path() + "/none"), true).empty());
}

TEST(BaseColumnCatalogue, ChoicesAndUnknownTypesRaise) {
  auto manager = Make<TBaseColumnManager>(TMetaDataArray{VT(V::vt_Size)});
  TCanonicalColumnInfo size{VT(V::vt_Size), true, "Size", "DOZ.Common.Size"};
  // A try block instead of EXPECT_THROW, because the message text is checked too. ADD_FAILURE is
  // reached only when the call returns normally.
  try {
    manager->ApplyChange(size, true);
    ADD_FAILURE() << "no exception";
  } catch (const ENotImplemented& e) {
    EXPECT_STREQ(e.what(), "Base class cannot apply changes, as it doesn't know the columns.");
  }
  EXPECT_THROW(manager->ApplyChanges({size}), ENotImplemented);
  // An empty list of changes never gets as far as the refusal: it returns false, while a single
  // entry already raises.
  EXPECT_FALSE(manager->ApplyChanges({}));
  try {
    manager->GetColumns({USERS_COLUMN_TYPE, "Statistics for users", ""});
    ADD_FAILURE() << "no exception";
  } catch (const EInvalidOperation& e) {
    // The message names the type by the caption given in the request, not by its ID.
    EXPECT_STREQ(e.what(), "Unknown column type requested: Statistics for users");
  }
}

} // namespace
} // namespace kiv
