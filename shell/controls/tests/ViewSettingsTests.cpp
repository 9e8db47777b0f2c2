// Per-folder view state over a real temporary tree: the stored column list and sort record and
// their refusal of damaged or foreign bytes, the keepers in memory and in the settings file, and
// the folder list showing a folder's columns, widths, order and sort again when it comes back.
#include "lib/core/Kiv.MainThread.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "shell/controls/Kiv.Shell.List.h"
#include "shell/controls/Kiv.Shell.ViewSettings.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "shell/namespace/KivItemIdList.h"

#include <QApplication>
#include <sys/stat.h>
#include <QHeaderView>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

using namespace kiv;
namespace fs = std::filesystem;

namespace {

// Puts the low byte first whatever the machine's own byte order: 0x12345678 becomes the bytes 78
// 56 34 12. The tests use it to overwrite single 32-bit fields inside an encoded record.
std::string Le32(uint32_t pValue) {
  std::string out;
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((pValue >> (8 * i)) & 0xFF));
  return out;
}

// Starts from DefaultColumnInfo, so the fields that are not passed in hold their ordinary defaults
// rather than something this test made up.
TColumnInfo Column(const TShellColumnId& pId, int32_t pShellIndex, uint32_t pWidth) {
  TColumnInfo info = DefaultColumnInfo();
  info.fShellColumn = pId;
  info.fShellIndex = pShellIndex;
  info.fWidth = pWidth;
  return info;
}

// Keeps the order and drops the widths, so comparing two results checks which columns are there
// and in what order, and nothing else.
std::vector<TShellColumnId> IdsOf(const std::vector<TColumnInfo>& pColumns) {
  std::vector<TShellColumnId> ids;
  for (const TColumnInfo& c : pColumns) ids.push_back(c.fShellColumn);
  return ids;
}

// Gives each test its own tree and its own store. The three files hold 1, 2 and 3 bytes, so
// sorting by size has one definite result. fRoot is declared before fStore and so outlives it: the
// folder is still there when the fixture lets go of the store.
class ViewSettings : public ::testing::Test {
protected:
  void SetUp() override {
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs against a folder
    // that could not be made.
    ASSERT_TRUE(fRoot.Valid());
    fs::create_directories(fRoot.File("tree/a"));
    fs::create_directories(fRoot.File("tree/b"));
    std::ofstream(fRoot.File("tree/a/one.txt")) << "1";
    std::ofstream(fRoot.File("tree/a/two.txt")) << "22";
    std::ofstream(fRoot.File("tree/b/three.txt")) << "333";
    // The "config" folder is not created here. A test that places its own file or FIFO at
    // StoreFile() has to create the folder first; the others leave that to the store.
    fStore = std::make_shared<TKivViewStateStore>(StoreFile());
  }

  std::string StoreFile() const { return fRoot.File("config/ViewStates"); }
  Ref<IItemIdList> Folder(const char* pName) const { return TKivItemIdList::Parse(fRoot.File(pName)); }

  test::TTempDir fRoot{"kiv-viewsettings"};
  std::shared_ptr<TKivViewStateStore> fStore;
};

} // namespace

TEST(ViewStateBlobs, ColumnListRoundTripsInItsStoredSize) {
  const std::vector<TColumnInfo> columns{Column(TShellColumns::Name(), 0, 260), Column(TShellColumns::Size(), 3, 90),
                                         Column(TShellColumns::WriteTime(), 1, 140)};
  const std::string blob = TKivViewStateBlobs::EncodeColumns(columns);
  // The header takes 24 bytes and each column another 24, so three columns give 96. The damaged
  // cases further down patch at fixed offsets and depend on this layout.
  ASSERT_EQ(blob.size(), 24u + 24u * 3u);
  EXPECT_EQ(blob.substr(0, 4), Le32(0xFDDFDFFD));
  std::vector<TKivShellColumnPersistedInfo> back;
  ASSERT_TRUE(TKivViewStateBlobs::DecodeColumns(blob, back));
  ASSERT_EQ(back.size(), 3u);
  // Only the id and the width are compared; the shell index passed to Column is not checked here.
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(back[i].ShellColumn, columns[i].fShellColumn);
    EXPECT_EQ(back[i].Width, columns[i].fWidth);
  }
  TKivSortColumn sort;
  ASSERT_TRUE(TKivViewStateBlobs::DecodeSort(TKivViewStateBlobs::EncodeSort({TShellColumns::Size(), -1}), sort));
  EXPECT_EQ(sort, (TKivSortColumn{TShellColumns::Size(), -1}));
}

// Feeds the same damaged bytes both to the decoder, which has to refuse them, and through the
// store to ReadColumnInfo, which has to fall back to the default columns instead of failing or
// showing half a list.
TEST_F(ViewSettings, DamagedOrForeignColumnListsAreRefusedAndTheDefaultsShown) {
  const std::string good =
      TKivViewStateBlobs::EncodeColumns({Column(TShellColumns::Size(), 3, 90), Column(TShellColumns::Name(), 0, 200)});
  // Replaces exactly as many bytes as it is given, so the length stays that of the good blob and
  // each patched case is wrong in one field only.
  auto patched = [&](size_t pAt, const std::string& pBytes) {
    std::string blob = good;
    blob.replace(pAt, pBytes.size(), pBytes);
    return blob;
  };
  // The good blob has 24 + 2 * 24 = 72 bytes. A count of 3 claims 96, and cutting 5 bytes leaves
  // the second entry with 19 of its 24. The huge count guards the size check itself: 24 + 24 *
  // 0xFFFFFFFF wraps to 0 in 32-bit arithmetic, so a check done in that width would let it
  // through.
  const struct {
    const char* Case;
    std::string Blob;
  } cases[] = {
      {"empty", ""},
      {"shorter than its header", good.substr(0, 23)},
      {"foreign signature", patched(0, Le32(0x12345678))},
      {"other version", patched(4, std::string("\x11\x00", 2))},
      {"other entry size", patched(20, Le32(28))},
      {"count beyond its bytes", patched(16, Le32(3))},
      {"huge count", patched(16, Le32(0xFFFFFFFF))},
      {"cut inside an entry", good.substr(0, good.size() - 5)},
  };
  Ref<IKivViewSettings> settings = CreateViewSettings(TKivPersistViewSettings::Persistent, nullptr, fStore);
  ASSERT_TRUE(settings->Open(Folder("tree/a"), ""));
  // Read before anything has been stored for this folder, so this is the list that every refused
  // blob must lead back to.
  const std::vector<TShellColumnId> defaults = IdsOf(settings->ReadColumnInfo());
  ASSERT_FALSE(defaults.empty());
  EXPECT_EQ(defaults.front(), TShellColumns::Name());
  // The bag's name is taken from the settings object, so the test can write to the very place
  // ReadColumnInfo reads from. The cast is to a reference, so a settings object of another class
  // would throw here rather than yield null.
  const std::string bag = dynamic_cast<TKivCustomViewStatePropertyBag&>(*settings).OpenBag();
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    std::vector<TKivShellColumnPersistedInfo> entries;
    EXPECT_FALSE(TKivViewStateBlobs::DecodeColumns(c.Blob, entries));
    // Goes straight to the store, past the settings object. The folder is not opened again, so
    // ReadColumnInfo has to look at the store on each call for the following checks to mean
    // anything.
    fStore->Write(bag, "ColInfo", TKivBagValue::FromStream(c.Blob));
    EXPECT_EQ(IdsOf(settings->ReadColumnInfo()), defaults);
  }
  // The good one is taken, the name brought to the front.
  fStore->Write(bag, "ColInfo", TKivBagValue::FromStream(good));
  // The blob lists size first and name second. The widths must travel with their columns when the
  // name moves: 200 stays with the name and 90 with the size.
  const std::vector<TColumnInfo> stored = settings->ReadColumnInfo();
  ASSERT_EQ(IdsOf(stored), (std::vector<TShellColumnId>{TShellColumns::Name(), TShellColumns::Size()}));
  EXPECT_EQ(stored[0].fWidth, 200u);
  EXPECT_EQ(stored[1].fWidth, 90u);
}

// The direction sits at offset 24 in four bytes, so the record cut to 27 bytes lacks the last byte
// of it. Two more cases put 0 and 2 in the first field, and the last one gives 2 as the direction,
// where only 1 and -1 are used.
TEST(ViewStateBlobs, DamagedSortRecordsAreRefused) {
  const std::string good = TKivViewStateBlobs::EncodeSort({TShellColumns::Size(), 1});
  std::string badDirection = good;
  badDirection.replace(24, 4, Le32(2));
  const std::string cases[] = {"", good.substr(0, 27), Le32(0) + good.substr(4), Le32(2) + good.substr(4),
                               badDirection};
  for (const std::string& blob : cases) {
    TKivSortColumn sort;
    EXPECT_FALSE(TKivViewStateBlobs::DecodeSort(blob, sort)) << blob.size();
  }
}

// Only the name column moves; the rest keep their order among themselves. A list without a name
// column stays as it is, none is added, and an empty list stays empty.
TEST(ViewStateBlobs, NameColumnComesFirst) {
  const TShellColumnId a = TShellColumns::Size(), b = TShellColumns::WriteTime(), n = TShellColumns::Name();
  const struct {
    std::vector<TColumnInfo> In;
    std::vector<TShellColumnId> Out;
  } cases[] = {
      {{Column(a, 3, 1), Column(b, 1, 1), Column(n, 0, 1)}, {n, a, b}},
      {{Column(a, 3, 1), Column(b, 1, 1)}, {a, b}},
      {{Column(n, 0, 1), Column(a, 3, 1)}, {n, a}},
      {{}, {}},
  };
  for (const auto& c : cases) {
    std::vector<TColumnInfo> columns = c.In;
    TKivBaseViewSettings::NameColumnFirst(columns);
    EXPECT_EQ(IdsOf(columns), c.Out);
  }
}

// A direction is a sign, 1 or -1, so 0 is an error and not a way to say "unsorted". The refusal
// leaves the object usable: the valid value set right after it is taken.
TEST_F(ViewSettings, OnlyTheTwoSortDirectionsAreAccepted) {
  Ref<IKivViewSettings> settings = CreateViewSettings(TKivPersistViewSettings::None, nullptr);
  ASSERT_TRUE(settings->Open(Folder("tree/a"), ""));
  EXPECT_EQ(settings->GetSortColumnId(), TShellColumns::Name());
  EXPECT_THROW(settings->SetSortDirection(0), EArgumentException);
  settings->SetSortDirection(-1);
  EXPECT_EQ(settings->GetSortDirection(), -1);
}

TEST_F(ViewSettings, EachFolderKeepsItsOwnStateInTheSettingsFile) {
  {
    // One settings object serves both folders in turn. Nothing is saved by an explicit call, so
    // the setters, the move to the next folder and the end of this block have to bring the state
    // into the file on their own.
    Ref<IKivViewSettings> settings = CreateViewSettings(TKivPersistViewSettings::Persistent, nullptr, fStore);
    ASSERT_TRUE(settings->Open(Folder("tree/a"), ""));
    settings->WriteColumnInfo({Column(TShellColumns::Name(), 0, 321), Column(TShellColumns::Size(), 3, 77)});
    settings->SetSortColumn({TShellColumns::Size(), -1});
    settings->SetViewMode(4);
    ASSERT_TRUE(settings->Open(Folder("tree/b"), ""));
    // Folder b was never changed, so it must show the defaults and not what the same object held
    // for folder a a moment ago.
    EXPECT_EQ(settings->GetSortColumn(), (TKivSortColumn{TShellColumns::Name(), 1}));
    EXPECT_NE(IdsOf(settings->ReadColumnInfo()),
              (std::vector<TShellColumnId>{TShellColumns::Name(), TShellColumns::Size()}));
  }
  // Written whole beside nothing: no temporary is left next to the file.
  std::vector<std::string> files;
  for (const auto& entry : fs::directory_iterator(fRoot.File("config"))) files.push_back(entry.path().filename());
  EXPECT_EQ(files, std::vector<std::string>{"ViewStates"});

  // Another store over the same file (a later run) finds folder a as it was left.
  auto store = std::make_shared<TKivViewStateStore>(StoreFile());
  // The new store shares no memory with fStore, so whatever it returns for folder a can only have
  // come from the file.
  Ref<IKivViewSettings> again = CreateViewSettings(TKivPersistViewSettings::Persistent, nullptr, store);
  ASSERT_TRUE(again->Open(Folder("tree/a"), ""));
  const std::vector<TColumnInfo> columns = again->ReadColumnInfo();
  ASSERT_EQ(IdsOf(columns), (std::vector<TShellColumnId>{TShellColumns::Name(), TShellColumns::Size()}));
  EXPECT_EQ(columns[0].fWidth, 321u);
  EXPECT_EQ(again->GetSortColumnId(), TShellColumns::Size());
  EXPECT_EQ(again->GetSortDirection(), -1);
  EXPECT_EQ(again->GetViewMode(), 4);
  // Looks at the raw value behind GetViewMode: mode 4 lies in the bag as 5, one higher. Code that
  // reads or writes "Mode" directly must allow for that shift.
  TKivBagValue mode;
  ASSERT_TRUE(store->Read(dynamic_cast<TKivCustomViewStatePropertyBag&>(*again).OpenBag(), "Mode", mode));
  int32_t stored = 0;
  ASSERT_TRUE(mode.AsInteger(stored));
  EXPECT_EQ(stored, 5);
}

// The damaged file has a first line of text followed by garbage. Opening a folder must neither
// throw nor pick up anything from it, and the first change must then write a file that parses
// again.
TEST_F(ViewSettings, DamagedSettingsFileReadsAsEmptyAndIsReplaced) {
  fs::create_directories(fRoot.File("config"));
  std::ofstream(StoreFile(), std::ios::binary) << "KIVVIEWSTATES1\n\xff\xff\xff\x7f garbage";
  Ref<IKivViewSettings> settings = CreateViewSettings(TKivPersistViewSettings::Persistent, nullptr, fStore);
  ASSERT_TRUE(settings->Open(Folder("tree/a"), ""));
  EXPECT_EQ(settings->GetSortColumn(), (TKivSortColumn{TShellColumns::Name(), 1}));
  // The file is read back while the settings object is still alive, so this one change has to
  // reach the disk at once and not only when the object goes away.
  settings->SetSortColumn({TShellColumns::Size(), 1});
  TKivViewStateStore::TBags bags;
  std::ifstream in(StoreFile(), std::ios::binary);
  // The extra parentheses around the first iterator keep the compiler from reading this line as
  // the declaration of a function.
  const std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_TRUE(TKivViewStateStore::Parse(bytes, bags));
  EXPECT_FALSE(bags.empty());
}

// Opening a FIFO for reading normally waits until a writer turns up, so a store that opened its
// path without looking at the type first could hang this test. Both kinds of entry must be
// reported as an error and still be there afterwards.
TEST_F(ViewSettings, SettingsFileThatIsNoRegularFileIsNeverWrittenOver) {
  fs::create_directories(fRoot.File("config"));
  const struct {
    const char* Case;
    std::function<void(const std::string&)> Make;
    fs::file_type Type;
  } cases[] = {
      {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0600), 0); }, fs::file_type::fifo},
      {"a folder", [](const std::string& p) { fs::create_directories(p + "/inside"); }, fs::file_type::directory},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Case);
    // Clears what the previous case left behind; remove_all also takes the folder with its child,
    // and does nothing when there is no such path yet.
    fs::remove_all(StoreFile());
    c.Make(StoreFile());
    auto store = std::make_shared<TKivViewStateStore>(StoreFile());
    Ref<IKivViewSettings> settings = CreateViewSettings(TKivPersistViewSettings::Persistent, nullptr, store);
    EXPECT_THROW(settings->Open(Folder("tree/a"), ""), EOSError);
    // symlink_status looks at the entry itself without following a link, so a replacement of any
    // kind would show up as another type.
    EXPECT_EQ(fs::symlink_status(StoreFile()).type(), c.Type);
    // The list shows the folder with its default columns all the same.
    TKivViewStateStore::SetDefault(store);
    {
      // The list lives in its own block so that it is destroyed while the default store is still
      // set. The type check after the block therefore also covers whatever the list does on its
      // way out.
      TKivShellList list;
      list.SetPersistViewSettings(TKivPersistViewSettings::Persistent);
      list.SetPath(fRoot.File("tree/a"));
      EXPECT_EQ(list.ShellItems().size(), 2u);
      // Changes a setting that cannot be stored. The call must not throw, and the entry at the
      // store's path must stay what it was.
      list.SetColumnVisibility(TShellColumns::Size(), false);
    }
    TKivViewStateStore::SetDefault(nullptr);
    EXPECT_EQ(fs::symlink_status(StoreFile()).type(), c.Type);
  }
}

TEST_F(ViewSettings, PlainFoldersShareOneSlotPerKindAndZipFoldersSortApart) {
  // The file is empty, so its content cannot be what makes it count as a zip folder.
  std::ofstream(fRoot.File("tree/pack.zip")) << "";
  Ref<IKivViewSettings> memory = CreateViewSettings(TKivPersistViewSettings::Temporary, nullptr);
  ASSERT_TRUE(memory->Open(Folder("tree/a"), ""));
  const std::vector<TColumnInfo> chosen{Column(TShellColumns::Name(), 0, 150), Column(TShellColumns::Size(), 3, 60)};
  memory->WriteColumnInfo(chosen);
  memory->SetSortColumn({TShellColumns::Size(), -1});
  ASSERT_TRUE(memory->Open(Folder("tree/b"), ""));
  // Nothing was written for folder b; it shows the choice made in folder a because both are plain
  // folders and use the same slot.
  EXPECT_EQ(IdsOf(memory->ReadColumnInfo()), IdsOf(chosen));
  EXPECT_EQ(memory->GetSortColumn(), (TKivSortColumn{TShellColumns::Size(), -1}));
  ASSERT_TRUE(memory->Open(Folder("tree/pack.zip"), ""));
  EXPECT_EQ(memory->GetSortColumn(), (TKivSortColumn{TShellColumns::Name(), 1}));
  memory->SetSortColumn({TShellColumns::WriteTime(), 1});
  // Goes back to a plain folder to show that the sort set for the zip folder did not spill over
  // into the plain folders' slot.
  ASSERT_TRUE(memory->Open(Folder("tree/a"), ""));
  EXPECT_EQ(memory->GetSortColumn(), (TKivSortColumn{TShellColumns::Size(), -1}));

  // Kept per kind of folder in the file: two plain folders share one bag.
  Ref<IKivViewSettings> kinds = CreateViewSettings(TKivPersistViewSettings::PersistentSpecialFolder, nullptr, fStore);
  ASSERT_TRUE(kinds->Open(Folder("tree/a"), ""));
  kinds->SetSortColumn({TShellColumns::WriteTime(), -1});
  ASSERT_TRUE(kinds->Open(Folder("tree/b"), ""));
  EXPECT_EQ(kinds->GetSortColumn(), (TKivSortColumn{TShellColumns::WriteTime(), -1}));
  // Same store and same folder, but kept per folder: the sort saved a few lines up for the kind of
  // folder must not be used for folder b itself.
  Ref<IKivViewSettings> each = CreateViewSettings(TKivPersistViewSettings::Persistent, nullptr, fStore);
  ASSERT_TRUE(each->Open(Folder("tree/b"), ""));
  EXPECT_EQ(each->GetSortColumn(), (TKivSortColumn{TShellColumns::Name(), 1}));
}

TEST_F(ViewSettings, FolderListShowsAFolderAsItWasLeft) {
  // The list takes no store as an argument, so the test's store is handed over through the static
  // default.
  TKivViewStateStore::SetDefault(fStore);
  // Resets the default in a destructor because a failing ASSERT returns from the test early. It is
  // declared before the lists and so destroyed after them, which keeps the store in place while
  // they are torn down.
  struct TRestore {
    ~TRestore() { TKivViewStateStore::SetDefault(nullptr); }
  } restore;
  const std::string a = fRoot.File("tree/a"), b = fRoot.File("tree/b");
  const TShellColumnId type = TShellColumns::StorageType(), size = TShellColumns::Size();
  std::vector<TShellColumnId> defaults;
  {
    TKivShellList list;
    list.resize(800, 400);
    list.SetPersistViewSettings(TKivPersistViewSettings::Persistent);
    list.SetPath(a);
    // Taken from folder a before any change, and later compared with what folder b shows.
    defaults = list.GetVisibleColumns();
    ASSERT_TRUE(list.IsColumnVisible(type));
    ASSERT_TRUE(list.IsColumnVisible(size));
    list.SetColumnVisibility(type, false);
    list.SetColumnWidth(0, 333);
    // ColumnOf is asked again for each call instead of keeping its result, so the test does not
    // rely on an index staying the same while columns are hidden or moved.
    list.SetColumnPosition(list.ColumnOf(size), 1);
    list.SetSortColumn(list.ColumnOf(size));
    list.SetReverseSortOrder(true);
    list.SetThumbnails(true);
    // Changing the folder is the step under test: what was set for a must be put away and b must
    // come up with defaults. Going back to a then has to restore all of it.
    list.SetPath(b);
    EXPECT_FALSE(list.GetThumbnails());
    EXPECT_EQ(list.GetVisibleColumns(), defaults);
    EXPECT_EQ(list.SortColumn(), 0);
    EXPECT_FALSE(list.ReverseSortOrder());
    list.SetPath(a);
    EXPECT_FALSE(list.IsColumnVisible(type));
    EXPECT_EQ(list.GetColumnWidth(0), 333);
    EXPECT_EQ(list.GetColumnPosition(list.ColumnOf(size)), 1);
    EXPECT_EQ(list.SortColumn(), list.ColumnOf(size));
    EXPECT_TRUE(list.ReverseSortOrder());
    EXPECT_TRUE(list.GetThumbnails());
    list.SetThumbnails(false);
    ASSERT_EQ(list.ShellItems().size(), 2u);
    // Sorted by size in reverse, the 2-byte file comes before the 1-byte one. By name or by rising
    // size "one.txt" would be first, so the restored sort has really been applied to the items and
    // not just to the header.
    EXPECT_EQ(list.ShellItems()[0]->Caption, "two.txt");
  }
  // A new list (a later run) shows the folder the same way.
  TKivShellList later;
  // The first list is gone by now, so the state must come from the store. Both lists share fStore;
  // reading the file through a fresh store is tested in
  // EachFolderKeepsItsOwnStateInTheSettingsFile.
  later.SetPersistViewSettings(TKivPersistViewSettings::Persistent);
  later.SetPath(a);
  EXPECT_FALSE(later.IsColumnVisible(type));
  EXPECT_EQ(later.GetColumnWidth(0), 333);
  EXPECT_EQ(later.SortColumn(), later.ColumnOf(size));
  EXPECT_TRUE(later.ReverseSortOrder());
  later.SetPath(b);
  EXPECT_EQ(later.GetVisibleColumns(), defaults);
}

// Temporary is the mode a new list starts in. Columns and sort chosen while no folder is shown
// must survive the first SetPath, which could otherwise replace them with the defaults.
TEST_F(ViewSettings, FolderListInMemoryKeepsWhatWasSetBeforeItsFirstFolder) {
  const TShellColumnId created = TShellColumns::CreateTime();
  TKivShellList list;
  ASSERT_EQ(list.GetPersistViewSettings(), TKivPersistViewSettings::Temporary);
  // Makes sure the column is hidden by default; if it were shown anyway, the later checks would
  // pass without proving anything.
  ASSERT_FALSE(list.IsColumnVisible(created));
  list.SetColumnVisibility(created, true);
  list.SetSortColumn(list.ColumnOf(created));
  list.SetPath(fRoot.File("tree/a"));
  EXPECT_TRUE(list.IsColumnVisible(created));
  EXPECT_EQ(list.SortColumn(), list.ColumnOf(created));
  // Another plain folder shares the kind's columns.
  list.SetColumnVisibility(TShellColumns::Size(), false);
  list.SetPath(fRoot.File("tree/b"));
  EXPECT_TRUE(list.IsColumnVisible(created));
  EXPECT_FALSE(list.IsColumnVisible(TShellColumns::Size()));
}
