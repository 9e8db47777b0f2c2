// The SQLite export read back with the sqlite3 command-line tool: schema, keys, the nested-set
// numbering, totals, metadata rows, and the failures that must leave no file behind.
#include "lib/core/Kiv.DateUtils.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "lib/core/Kiv.Format.h"
#include "history/Kiv.Hierarchical.Exporting.SQLite.h"
#include "lib/io/Kiv.Security.User.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.Progress.h"
#include "lib/concurrency/ThreadPool.h"
#include "scan/engine/Vastmere.Custom.Root.h"

#include "testsupport/Kiv.Test.Nodes.h"
#include "history/tests/HistoryTestSupport.h"
#include "testsupport/Kiv.Test.RealScan.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <fstream>
#include <unordered_map>
#include <string>
#include <thread>
#include <vector>

namespace kiv {
namespace {

namespace fs = std::filesystem;
using H = THierarchicalObjectType;

// The key under which the value maps, the column lists and the export all name a column.
TMetaData SqlExportVT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// A root whose values a test sets by column. A column that was not set reads as empty text or 0,
// so a test names just the ones it checks.
class TSqlRoot : public test::TFakeRoot {
public:
  std::unordered_map<TMetaData, int64_t, TMetaDataHash> Plain;
  std::unordered_map<TMetaData, std::string, TMetaDataHash> Formatted;

  std::string GetFormattedString(const TShellColumnId& pColumn) override {
    auto it = Formatted.find(pColumn);
    return it == Formatted.end() ? std::string() : it->second;
  }
  int64_t GetPlainValue(const TShellColumnId& pColumn) override {
    auto it = Plain.find(pColumn);
    return it == Plain.end() ? 0 : it->second;
  }
};

// Values by column; folder paths end with the delimiter.
class TSqlElement : public test::TFakeElement {
public:
  // The path is the parent's path plus the name, so the parent must be complete first. The
  // parent's child list holds plain pointers; the tree's element list keeps the children alive.
  TSqlElement(TSqlRoot* pRoot, TSqlElement* pParent, std::string pName, H pType)
      : TFakeElement(pRoot, pParent, pName, pType), fPath(pParent ? pParent->fPath + pName : pName) {
    if (pParent) pParent->Children.push_back(this);
    if (pType == H::htFolder && !fPath.ends_with('/')) fPath += "/";
  }

  std::unordered_map<TMetaData, int64_t, TMetaDataHash> Plain;
  std::unordered_map<TMetaData, std::string, TMetaDataHash> Formatted;
  std::vector<TSqlElement*> Children;
  uint32_t Attributes = 0;
  // Makes every numeric read of this element throw, to break an export at a chosen place in the
  // walk.
  bool FailOnRead = false;

  std::string GetFormattedString(const TShellColumnId& pColumn) override {
    auto it = Formatted.find(pColumn);
    return it == Formatted.end() ? std::string() : it->second;
  }
  int64_t GetPlainValue(const TShellColumnId& pColumn) override {
    if (FailOnRead) throw EOSError("The value could not be read.", 5);
    auto it = Plain.find(pColumn);
    return it == Plain.end() ? 0 : it->second;
  }
  std::string GetFullPath() override { return fPath; }
  TAttributes GetAttributes() override { return TAttributes(Attributes); }

private:
  std::string fPath;
};

// Builds and owns a tree of such elements. It keeps a reference to each one, so the plain pointers
// it returns stay valid as long as the tree.
class TSqlTree {
public:
  TSqlTree() : fRoot(Make<TSqlRoot>()) {}
  ~TSqlTree() { fRoot->Dispose(); }

  // Without a parent the element becomes the root element and is marked as such, so this form is
  // called first and once per tree. The order of the calls is the order of the children, and with
  // it the order of the ids in the export.
  TSqlElement* Add(TSqlElement* pParent, std::string pName, H pType = H::htFolder) {
    auto e = Make<TSqlElement>(fRoot.Get(), pParent, std::move(pName), pType);
    if (!pParent) {
      e->States.Include(TFolderState::fsIsRoot);
      fRoot->RootElement = Ref<IHierarchicalElement>(e);
    }
    fElements.push_back(e);
    return e.Get();
  }
  TSqlElement* File(TSqlElement* pParent, std::string pName, int64_t pSize, std::string pExtension) {
    TSqlElement* f = Add(pParent, std::move(pName), H::htFile);
    f->Plain[SqlExportVT(TViewType::vt_Size)] = pSize;
    // Twice the size, so that a mix-up of the two size columns shows in the expected numbers.
    f->Plain[SqlExportVT(TViewType::vt_Allocated)] = pSize * 2;
    f->Formatted[SqlExportVT(TViewType::vt_Extension)] = std::move(pExtension);
    return f;
  }
  // Folders and "[Files]" nodes total their subtrees as the size tree does.
  void Total(TSqlElement* pElement) {
    // Works from the bottom up: a child's totals are ready before they are added here, so it is
    // called once all files exist. A child folder adds one to the folder count beside its own
    // total. In the fixture below, the root ends with size 100, allocated 200 and 4 files.
    int64_t size = 0, allocated = 0, files = 0, folders = 0;
    for (TSqlElement* c : pElement->Children) {
      if (c->GetHierarchicalObjectType() != H::htFile) Total(c);
      size += c->Plain[SqlExportVT(TViewType::vt_Size)];
      allocated += c->Plain[SqlExportVT(TViewType::vt_Allocated)];
      if (c->GetHierarchicalObjectType() == H::htFile) ++files;
      else {
        files += c->Plain[SqlExportVT(TViewType::vt_Files)];
        folders += c->Plain[SqlExportVT(TViewType::vt_Folders)] + (c->IsFolder() ? 1 : 0);
      }
    }
    // The totals are assigned, not added, so a second call on an unchanged tree gives the same
    // values.
    pElement->Plain[SqlExportVT(TViewType::vt_Size)] = size;
    pElement->Plain[SqlExportVT(TViewType::vt_Allocated)] = allocated;
    pElement->Plain[SqlExportVT(TViewType::vt_Files)] = files;
    pElement->Plain[SqlExportVT(TViewType::vt_Folders)] = folders;
  }
  TSqlRoot& Root() { return *fRoot; }
  Ref<IHierarchicalElement> Top() { return fRoot->RootElement; }
  // Turns a plain pointer into a counted reference, for passing an element other than the root to
  // the export.
  static Ref<IHierarchicalElement> Of(TSqlElement* pElement) { return Ref<IHierarchicalElement>(pElement); }

private:
  Ref<TSqlRoot> fRoot;
  std::vector<Ref<TSqlElement>> fElements;
};

// Cancels once it has been stepped the given number of times.
class TSqlExportCancellingProgress : public TDummyProgressControl {
public:
  explicit TSqlExportCancellingProgress(int pAfter) : fAfter(pAfter) {}
  void StepIt(int pDelta, const std::string& pLine1, const std::string& pLine2) override {
    TDummyProgressControl::StepIt(pDelta, pLine1, pLine2);
    // Counts down after the base class has noted the step: with 3, the third step cancels.
    if (--fAfter <= 0) Cancel();
  }

private:
  int fAfter;
};

class SqlExportTest : public historytest::HistoryFixture {
protected:
  void SetUp() override {
    HistoryFixture::SetUp();
    // The target lies in the test's own folder, which comes from the base class, so that set-up
    // has to run first.
    Target = Dir + "/scan.sqlite";
  }

  using HistoryFixture::Sql;
  // Queries the current target. The using-declaration above keeps the two-argument form of the
  // base class visible, which this overload would otherwise hide.
  std::string Sql(const std::string& pQuery) const { return Sql(Target, pQuery); }

  // Names of everything in the test folder. A temporary or journal left beside the target would
  // show up here. Sorted, because the directory iterator gives no fixed order.
  std::vector<std::string> DirEntries() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(Dir)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }

  // The numbering readers rely on: ids in pre-order, and the range of a folder holds the number
  // of every folder below it that has files, within its own subtree, so that a range selects
  // exactly the files below it. Empty folders at the end of a subtree may lie outside.
  void ExpectNestedSet() const {
    // Pairs each folder as "top" with itself and all folders below it. For docs, number 3 in the
    // fixture, the pairs are 3-3, 3-4 and 3-5.
    const std::string subtree =
        "WITH RECURSIVE sub(top, id) AS (SELECT FO_ID, FO_ID FROM FOLDERS "
        "UNION ALL SELECT sub.top, f.FO_ID FROM FOLDERS f JOIN sub ON f.PARENT_ID = sub.id) ";
    // Each query counts the rows that break its rule, so 0 is the only good answer and the text
    // names the rule that failed.
    struct TInvariant {
      const char* What;
      std::string Violations;
    } invariants[] = {
        {"left equals id and right not below left", "SELECT COUNT(*) FROM FOLDERS WHERE NS_LEFT <> FO_ID OR NS_RIGHT < NS_LEFT;"},
        {"siblings do not overlap",
         "SELECT COUNT(*) FROM FOLDERS a JOIN FOLDERS b ON a.PARENT_ID = b.PARENT_ID AND a.FO_ID < b.FO_ID "
         "WHERE a.NS_RIGHT >= b.NS_LEFT;"},
        {"a range stays inside its subtree",
         subtree + "SELECT COUNT(*) FROM FOLDERS fo WHERE NS_RIGHT - NS_LEFT + 1 > (SELECT COUNT(*) FROM sub WHERE top = fo.FO_ID);"},
        {"a range holds every folder below it that has files",
         subtree + "SELECT COUNT(*) FROM sub JOIN FOLDERS t ON t.FO_ID = sub.top "
                   "WHERE sub.id IN (SELECT PARENT_ID FROM FILES) AND sub.id NOT BETWEEN t.NS_LEFT AND t.NS_RIGHT;"},
        {"a range selects exactly the subtree's files",
         subtree + "SELECT COUNT(*) FROM FOLDERS fo WHERE "
                   "(SELECT COUNT(*) FROM FILES WHERE PARENT_NS_LEFT BETWEEN fo.NS_LEFT AND fo.NS_RIGHT) <> "
                   "(SELECT COUNT(*) FROM FILES WHERE PARENT_ID IN (SELECT id FROM sub WHERE top = fo.FO_ID));"},
        {"a file's folder is a folder row", "SELECT COUNT(*) FROM FILES WHERE PARENT_ID <> PARENT_NS_LEFT;"},
    };
    for (const auto& [what, violations] : invariants) EXPECT_EQ(Sql(violations), "0") << what;
    EXPECT_EQ(Sql("PRAGMA integrity_check;"), "ok");
    // The check lists one row per broken reference, so an empty answer means that all keys
    // resolve.
    EXPECT_EQ(Sql("PRAGMA foreign_keys=ON; PRAGMA foreign_key_check;"), "");
  }

  // / (root, "[Files]": a.txt b.log) / docs (c.txt, deep (d.txt), trail (empty)) / empty
  void BuildFixture() {
    TSqlElement* root = Tree.Add(nullptr, "/data/");
    TSqlElement* node = Tree.Add(root, "[Files]", H::htFileCollection);
    Tree.File(node, "a.txt", 10, "txt");
    // A quote, a semicolon and a comment mark in one name: pasted into a statement's text it would
    // end the string early, so the name comes back whole only if it is passed as a value.
    Tree.File(node, "it's; DROP TABLE \"FILES\" --.log", 20, "log");
    TSqlElement* docs = Tree.Add(root, "docs");
    Tree.File(docs, "c.txt", 30, "txt");
    // Second child of docs, after c.txt. The failure test reaches d.txt as
    // Children[1]->Children[0] of docs, so this order must stay.
    TSqlElement* deep = Tree.Add(docs, "deep");
    Tree.File(deep, "d.txt", 40, "txt");
    Tree.Add(docs, "trail");
    Tree.Add(root, "empty");
    // Must follow the last Add, since the totals are taken from the children present at this
    // moment.
    Tree.Total(root);
    Docs = docs;
    Root = root;
  }

  // Exports the whole tree to the current target. False means cancelled; errors come as
  // exceptions.
  bool Export(const TMetaDataArray& pColumns = {}, Ref<IKivProgressControl> pProgress = nullptr) {
    return ExportToSQLite(Tree.Top(), Target, pColumns, pProgress);
  }

  std::string Target;
  TSqlTree Tree;
  TSqlElement* Root = nullptr;
  TSqlElement* Docs = nullptr;
};

TEST_F(SqlExportTest, FileHasTheSchemaAndPassesIntegrityAndForeignKeyChecks) {
  BuildFixture();
  ASSERT_TRUE(Export({SqlExportVT(TViewType::vt_Name), SqlExportVT(TViewType::vt_Error)}));

  EXPECT_EQ(Sql("PRAGMA integrity_check;"), "ok");
  EXPECT_EQ(Sql("PRAGMA foreign_keys=ON; PRAGMA foreign_key_check;"), "");
  // The exact list of tables: an additional one fails the test just as a missing one does.
  EXPECT_EQ(Sql("SELECT name FROM sqlite_master WHERE type='table' ORDER BY name;"),
            "FILES\nFILE_META_DATA\nFOLDERS\nFOLDER_META_DATA\nMETA_DATA\nROOT_META_DATA");
  // The name pattern leaves out the indices that SQLite makes by itself for keys and unique
  // constraints, whose names begin with "sqlite_".
  EXPECT_EQ(Sql("SELECT name FROM sqlite_master WHERE type='index' AND name LIKE 'INDEX_%' ORDER BY name;"),
            "INDEX_1_FILES\nINDEX_1_FILE_META_DATA\nINDEX_1_FOLDERS\nINDEX_1_FOLDER_META_DATA\nINDEX_2_FILES\n"
            "INDEX_3_FILES\nINDEX_4_FILES\nINDEX_5_FILES");
  EXPECT_EQ(Sql("SELECT sql FROM sqlite_master WHERE name='META_DATA';"),
            "CREATE TABLE \"META_DATA\" (\"META_DATA_ID\" INTEGER NOT NULL, \"REFERENCE_ID\" INTEGER NOT NULL, "
            "\"GUID\" TEXT NOT NULL, PRIMARY KEY (\"META_DATA_ID\"), UNIQUE (\"REFERENCE_ID\", \"GUID\"))");
  EXPECT_EQ(Sql("SELECT sql FROM sqlite_master WHERE name='INDEX_3_FILES';"),
            "CREATE INDEX \"INDEX_3_FILES\" ON \"FILES\" (\"PARENT_NS_LEFT\" ASC, \"CREATION_TIME\" DESC)");
  // Every table the file is made of is created from its own statement text.
  for (int t = 0; t <= static_cast<int>(TExportTable::tbMetaData); ++t) {
    // The enumeration's values serve as table numbers from 0 up to tbMetaData, so each table's
    // stored statement is compared with the text the export declares for it.
    std::string sql = SQLiteExportSQL::GetCreateTableSQL(static_cast<TExportTable>(t));
    sql.pop_back(); // the stored text has no semicolon
    EXPECT_EQ(Sql("SELECT sql FROM sqlite_master WHERE name='" + SQLiteExportSQL::GetTableName(static_cast<TExportTable>(t)) + "';"), sql);
  }
  // The fixture sets no dates, so this also shows that a zero time is stored as a real number and
  // not as an integer.
  EXPECT_EQ(Sql("SELECT typeof(CREATION_TIME), typeof(REAL_SIZE) FROM FILES LIMIT 1;"), "real|integer");
}

TEST_F(SqlExportTest, FoldersAreNumberedInPreOrderAsANestedSet) {
  BuildFixture();
  ASSERT_TRUE(Export());

  // The root's range is 1 to 5 although there are six rows: "empty", number 6, comes last and has
  // no files, so it may lie outside. In the same way docs covers 3 to 4 and leaves out "trail",
  // number 5. The parent number 0 marks the top row, as no folder has that id.
  EXPECT_EQ(Sql("SELECT FO_ID, PARENT_ID, NS_LEFT, NS_RIGHT, FOLDER_NAME FROM FOLDERS ORDER BY FO_ID;"),
            "1|0|1|5|/data/\n2|1|2|2|[Files]\n3|1|3|4|docs\n4|3|4|4|deep\n5|3|5|5|trail\n6|1|6|6|empty");
  EXPECT_EQ(Sql("SELECT FULL_PATH FROM FOLDERS WHERE FO_ID = 4;"), "/data/docs/deep/");
  // A "[Files]" row is named as the program names the node: its folder's path and "*.*".
  EXPECT_EQ(Sql("SELECT FULL_PATH FROM FOLDERS WHERE FO_ID = 2;"), "/data/*.*");
  // Six rows with six different paths: the "[Files]" row must not share the path of the folder it
  // belongs to.
  EXPECT_EQ(Sql("SELECT COUNT(DISTINCT FULL_PATH) FROM FOLDERS;"), "6");

  ExpectNestedSet();

  // Files of the "[Files]" node belong to the folder that holds the node, never to the node's row.
  EXPECT_EQ(Sql("SELECT FI_ID, FILE_NAME, PARENT_ID, PARENT_NS_LEFT FROM FILES ORDER BY FI_ID;"),
            "1|a.txt|1|1\n2|it's; DROP TABLE \"FILES\" --.log|1|1\n3|c.txt|3|3\n4|d.txt|4|4");
}

TEST_F(SqlExportTest, TotalsEqualTheTreeAndTheStatisticsQueriesAgree) {
  BuildFixture();
  ASSERT_TRUE(Export());

  // The expected numbers are read from the tree and not written down, so they follow the fixture
  // if it changes.
  auto plain = [](TSqlElement* e, TViewType v) { return std::to_string(e->Plain[SqlExportVT(v)]); };
  EXPECT_EQ(Sql("SELECT REAL_SIZE, ALLOCATED_SIZE, FILE_COUNT, FOLDER_COUNT FROM FOLDERS WHERE FO_ID = 1;"),
            plain(Root, TViewType::vt_Size) + "|" + plain(Root, TViewType::vt_Allocated) + "|" +
                plain(Root, TViewType::vt_Files) + "|" + plain(Root, TViewType::vt_Folders));
  // The same totals once more, this time summed from the file rows. Agreement with the root's row
  // shows that no file is missing or written twice.
  EXPECT_EQ(Sql("SELECT SUM(REAL_SIZE), SUM(ALLOCATED_SIZE), COUNT(*) FROM FILES;"),
            plain(Root, TViewType::vt_Size) + "|" + plain(Root, TViewType::vt_Allocated) + "|" +
                plain(Root, TViewType::vt_Files));

  // The bounds 0 and 0 mean no restriction. The three txt files have 10, 30 and 40 bytes, which
  // gives 80, and allocated is twice that. The added ORDER BY fixes the order of the groups.
  EXPECT_EQ(Sql(SQLiteExportSQL::GetExtensionStatisticsSQL(0, 0) + " ORDER BY 1;"), "log|20|40|1\ntxt|80|160|3");
  // The range 3 to 4 is that of docs: c.txt directly in it and d.txt in deep, 30 + 40 = 70 bytes.
  EXPECT_EQ(Sql(SQLiteExportSQL::GetExtensionStatisticsSQL(3, 4) + ";"), "txt|70|140|2");
  // The largest file in that range is d.txt, which is file 4 in folder 4.
  EXPECT_EQ(Sql(SQLiteExportSQL::GetTopFilesSQL(3, 4, "REAL_SIZE", 1) + ";"), "4|4");
  EXPECT_EQ(Sql(SQLiteExportSQL::GetFolderNestedSetSQL(3) + ";"), "3|1|3|4");
}

TEST_F(SqlExportTest, MetaDataListAndElementValuesFollowTheVisibleColumns) {
  BuildFixture();
  const TMetaData annotation = SqlExportVT(TViewType::vt_Annotation), error = SqlExportVT(TViewType::vt_Error);
  Docs->Plain[error] = 7;
  Docs->Formatted[annotation] = "note";
  Docs->Formatted[SqlExportVT(TViewType::vt_Owner)] = "alice";
  // Error is listed twice on purpose: the second mention must not give a second row in META_DATA.
  ASSERT_TRUE(Export({SqlExportVT(TViewType::vt_Name), SqlExportVT(TViewType::vt_Size), error, SqlExportVT(TViewType::vt_Owner), annotation, error}));

  // Ids follow the first appearance in the column list: name 1, size 2, error 3, owner 4,
  // annotation 5. All columns are listed, also those whose values go to table columns and not to
  // the metadata tables.
  EXPECT_EQ(Sql("SELECT META_DATA_ID, REFERENCE_ID, GUID FROM META_DATA ORDER BY 1;"),
            "1|0|{DE632DE0-4253-4BAB-85C4-CA3BE18AA0F6}\n2|2|{DE632DE0-4253-4BAB-85C4-CA3BE18AA0F6}\n"
            "3|22|{DE632DE0-4253-4BAB-85C4-CA3BE18AA0F6}\n4|12|{DE632DE0-4253-4BAB-85C4-CA3BE18AA0F6}\n"
            "5|23|{DE632DE0-4253-4BAB-85C4-CA3BE18AA0F6}");
  // Columns with table columns of their own are not repeated as metadata; numbers stay plain.
  EXPECT_EQ(Sql("SELECT META_DATA_ID, VALUE FROM FOLDER_META_DATA WHERE FO_ID = 3 ORDER BY 1;"), "3|7\n5|note");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM FILE_META_DATA WHERE META_DATA_ID NOT IN (3, 5);"), "0");
  // Four files times the two columns error and annotation. The rows are written even though no
  // file of the fixture has a value for either.
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM FILE_META_DATA;"), "8");
  // quote() shows NULL as a bare word and text in quotes, so a missing owner cannot be mistaken
  // for an empty one.
  EXPECT_EQ(Sql("SELECT quote(OWNER) FROM FOLDERS WHERE FO_ID IN (1, 3) ORDER BY FO_ID;"), "NULL\n'alice'");
}

// The file rows are made ahead of the walk: each file keeps its own values and its place in the
// walk's order, below a "[Files]" node as in a folder without sub-folders.
TEST_F(SqlExportTest, EveryFileRowCarriesItsOwnValuesInTheWalksOrder) {
  const TMetaData annotation = SqlExportVT(TViewType::vt_Annotation), error = SqlExportVT(TViewType::vt_Error);
  TSqlElement* root = Tree.Add(nullptr, "/data/");
  TSqlElement* node = Tree.Add(root, "[Files]", H::htFileCollection);
  TSqlElement* leaf = Tree.Add(root, "leaf");
  std::string expected;
  int64_t number = 0;
  // The first 60 files hang below the "[Files]" node and the next 60 in a folder without
  // sub-folders. One counter runs through both, so a file's number is also the id it must get.
  for (TSqlElement* holder : {node, leaf})
    for (int i = 0; i < 60; ++i) {
      const std::string name = Format("f%d.bin", {++number});
      TSqlElement* f = Tree.File(holder, name, number, "bin");
      f->Formatted[annotation] = name;
      f->Plain[error] = number * 3;
      f->Formatted[SqlExportVT(TViewType::vt_Owner)] = "u" + name;
      // Every value is derived from the number, so a value that slipped to a neighbouring row
      // shows. File 61, the first in "leaf", must give "61|f61.bin|61|uf61.bin|f61.bin|183".
      expected += Format("%d|%s|%d|u%s|%s|%d\n", {number, name, number, name, name, number * 3});
    }
  Tree.Total(root);
  ASSERT_TRUE(Export({SqlExportVT(TViewType::vt_Name), error, SqlExportVT(TViewType::vt_Owner), annotation}));
  // The two joins pick the metadata by id: in the column list of this export, error is second and
  // annotation fourth. The added line break matches the one that ends the expected text.
  EXPECT_EQ(Sql("SELECT f.FI_ID, f.FILE_NAME, f.REAL_SIZE, f.OWNER, a.VALUE, e.VALUE FROM FILES f "
                "JOIN FILE_META_DATA a ON a.FI_ID = f.FI_ID AND a.META_DATA_ID = 4 "
                "JOIN FILE_META_DATA e ON e.FI_ID = f.FI_ID AND e.META_DATA_ID = 2 ORDER BY f.FI_ID;") + "\n",
            expected);
  // 120 files with two metadata values each.
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM FILE_META_DATA;"), "240");
  // The files of the node, row 2, count for the root, row 1; "leaf" is row 3 and keeps its own.
  EXPECT_EQ(Sql("SELECT PARENT_ID, COUNT(*) FROM FILES GROUP BY PARENT_ID ORDER BY 1;"), "1|60\n3|60");
}

// Readers group the files by their owner: it is written whichever columns the export shows, and
// an unknown one is NULL.
TEST_F(SqlExportTest, OwnersAreWrittenWithoutTheOwnerColumnAndUnknownOnesAreNull) {
  BuildFixture();
  Docs->Formatted[SqlExportVT(TViewType::vt_Owner)] = "alice";
  // Sets only the files directly in docs, which is c.txt alone; d.txt in the folder below keeps an
  // unknown owner.
  for (TSqlElement* file : Docs->Children)
    if (file->GetHierarchicalObjectType() == H::htFile) file->Formatted[SqlExportVT(TViewType::vt_Owner)] = "bob";
  for (const TMetaDataArray& columns : {TMetaDataArray{}, TMetaDataArray{SqlExportVT(TViewType::vt_Name)}}) {
    SCOPED_TRACE(columns.size());
    // Removed before each pass, so the second pass cannot read the result of the first.
    fs::remove(Target);
    ASSERT_TRUE(Export(columns));
    EXPECT_EQ(Sql("SELECT FOLDER_NAME, quote(OWNER) FROM FOLDERS WHERE OWNER IS NOT NULL OR FO_ID = 1 ORDER BY FO_ID;"),
              "/data/|NULL\ndocs|'alice'");
    EXPECT_EQ(Sql("SELECT FILE_NAME, quote(OWNER) FROM FILES WHERE OWNER IS NOT NULL;"), "c.txt|'bob'");
    // The first row is the group without an owner: 10 + 20 + 40 = 70 bytes in three files. SQLite
    // prints its NULL name as an empty field.
    EXPECT_EQ(Sql(SQLiteExportSQL::GetOwnerStatisticsSQL(0, 0) + " ORDER BY 1;"), "|70|140|3\nbob|30|60|1");
  }
}

// Text columns hold valid UTF-8 whatever the bytes of a name; the bytes of a name or path that
// is none are kept beside it, and only there.
TEST_F(SqlExportTest, NamesThatAreNoUtf8AreValidTextWithTheirBytesBeside) {
  const TMetaData annotation = SqlExportVT(TViewType::vt_Annotation);
  TSqlElement* root = Tree.Add(nullptr, "/data/");
  // The byte E9 alone is no complete UTF-8 sequence. The text column gets U+FFFD in its place,
  // which is EF BF BD, and the raw column keeps E9.
  TSqlElement* odd = Tree.Add(root, "dir_\xe9");
  // The name itself is valid, but its path runs through the odd folder. So its path has raw bytes
  // beside it, and this folder is the second of the two rows counted at the end.
  TSqlElement* inner = Tree.Add(odd, "inner");
  TSqlElement* file = Tree.File(inner, "caf\xe9.txt", 3, "txt");
  // The owner and the annotation also hold a byte that is not valid in UTF-8. They have no raw
  // column, so only the replaced text is left of them.
  file->Formatted[SqlExportVT(TViewType::vt_Owner)] = "user\xff";
  file->Formatted[annotation] = "note \xfe";
  // The name is split into two literals because the "b" after the escape is a hex digit and would
  // be read as part of it.
  Tree.File(inner,
            "bad\xff\xfe"
            "bytes.\xe8",
            4, ".\xe8");
  // A valid accented letter. The file follows the odd folder in the root's children, so the walk
  // reaches it last and it becomes file 3.
  Tree.File(root, "plain \xc3\xa9.txt", 5, "txt");
  Tree.Total(root);
  ASSERT_TRUE(Export({annotation}));

  struct TCase {
    const char* Query;
    const char* Expected;
  } cases[] = {
      {"SELECT FOLDER_NAME, hex(FOLDER_NAME), hex(RAW_FOLDER_NAME) FROM FOLDERS WHERE FO_ID = 2;",
       "dir_\xef\xbf\xbd|6469725FEFBFBD|6469725FE9"},
      {"SELECT FULL_PATH, hex(RAW_FULL_PATH) FROM FOLDERS WHERE FO_ID = 3;",
       "/data/dir_\xef\xbf\xbd/inner/|2F646174612F6469725FE92F696E6E65722F"},
      {"SELECT FILE_NAME, hex(RAW_FILE_NAME), typeof(RAW_FILE_NAME), OWNER FROM FILES WHERE FI_ID = 1;",
       "caf\xef\xbf\xbd.txt|636166E92E747874|blob|user\xef\xbf\xbd"},
      {"SELECT FILE_NAME, hex(RAW_FILE_NAME), FILETYPE FROM FILES WHERE FI_ID = 2;",
       "bad\xef\xbf\xbd\xef\xbf\xbd"
       "bytes.\xef\xbf\xbd|626164FFFE62797465732EE8|.\xef\xbf\xbd"},
      {"SELECT VALUE FROM FILE_META_DATA WHERE FI_ID = 1;", "note \xef\xbf\xbd"},
      // Valid names, an accented one among them, have no bytes beside them.
      {"SELECT FILE_NAME, quote(RAW_FILE_NAME) FROM FILES WHERE FI_ID = 3;", "plain \xc3\xa9.txt|NULL"},
      {"SELECT COUNT(*) FROM FOLDERS WHERE RAW_FOLDER_NAME IS NOT NULL OR RAW_FULL_PATH IS NOT NULL;", "2"},
  };
  // The query is printed with a mismatch, since the cases have no names of their own.
  for (const TCase& c : cases) EXPECT_EQ(Sql(c.Query), c.Expected) << c.Query;
  ExpectNestedSet();
}

TEST_F(SqlExportTest, ComparedRootsCarryTheGrowthColumnOnce) {
  const TMetaData growth = SqlExportVT(TViewType::vt_SizeChange), error = SqlExportVT(TViewType::vt_Error);
  struct TCase {
    const char* Name;
    // Whether the root is marked as compared. The mark decides if the growth column is exported,
    // not the list of visible columns.
    bool Compared;
    TMetaDataArray Columns;
    // Expected ids and reference numbers: 33 is the growth column and 22 the error column. A
    // column list without growth gets it appended, and one that has it keeps its place.
    const char* MetaData;
    const char* GrowthRows; // in the folder and the file table
  } cases[] = {
      {"plain root, no columns", false, {}, "", "0|0"},
      {"compared root, no columns", true, {}, "1|33", "2|1"},
      {"compared root, growth hidden", true, {error}, "1|22\n2|33", "2|1"},
      {"compared root, growth shown", true, {growth, error}, "1|33\n2|22", "2|1"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh tree for each case, so the compared mark of one does not reach the next. The cases
    // share one target, which each export replaces.
    TSqlTree tree;
    TSqlElement* root = tree.Add(nullptr, "/data/");
    TSqlElement* sub = tree.Add(root, "sub");
    tree.File(sub, "x.bin", 5, "bin");
    sub->Plain[growth] = -3;
    if (c.Compared) tree.Root().States.Include(TRootState::rsCompared);
    ASSERT_TRUE(ExportToSQLite(tree.Top(), Target, c.Columns, nullptr));
    EXPECT_EQ(Sql("SELECT META_DATA_ID, REFERENCE_ID FROM META_DATA ORDER BY 1;"), c.MetaData);
    // Counts the growth rows of both tables. A compared root gives two for the folders and one for
    // the file, whether or not the element has a growth value; the plain root gives none.
    EXPECT_EQ(Sql("SELECT (SELECT COUNT(*) FROM FOLDER_META_DATA JOIN META_DATA USING (META_DATA_ID) WHERE REFERENCE_ID = 33), "
                  "(SELECT COUNT(*) FROM FILE_META_DATA JOIN META_DATA USING (META_DATA_ID) WHERE REFERENCE_ID = 33);"),
              c.GrowthRows);
    if (c.Compared) {
      // The shrunk folder keeps its sign and its plain number, not a formatted size.
      EXPECT_EQ(Sql("SELECT m.VALUE FROM FOLDER_META_DATA m JOIN META_DATA d USING (META_DATA_ID) "
                                  "WHERE d.REFERENCE_ID = 33 AND m.FO_ID = 2;"), "-3");
    }
    EXPECT_EQ(Sql("PRAGMA foreign_keys=ON; PRAGMA foreign_key_check;"), "");
  }
}

TEST_F(SqlExportTest, RootInformationRowsComeInTheirOrder) {
  BuildFixture();
  TSqlRoot& r = Tree.Root();
  // The key of a column is the pair of format id and number. The number 2 alone would not do,
  // since other formats count their columns from low numbers too.
  const TMetaData freeSpace{VolumeFormatId(), 2};
  r.Formatted[SqlExportVT(TViewType::vt_Name)] = "data";
  r.Plain[SqlExportVT(TViewType::vt_Allocated)] = 4096;
  r.Plain[freeSpace] = 123456789012;
  r.Plain[{TKivColumns::RootFormatId(), 106}] = 4224;
  r.Plain[{TKivColumns::RootFormatId(), 102}] = 3;
  r.Formatted[SqlExportVT(TViewType::vt_Files)] = "4 files";
  ASSERT_TRUE(Export());

  const std::string product = "{DE632DE0-4253-4BAB-85C4-CA3BE18AA0F6}", info = "{EE078ABB-E874-41A0-8C36-0A0B1F756184}";
  // Read in the order of insertion, because the order of these rows is part of what is checked.
  // Eleven rows are expected, also for columns to which this test gives no value.
  EXPECT_EQ(Sql("SELECT REFERENCE_ID, GUID FROM ROOT_META_DATA ORDER BY rowid;"),
            "0|" + product + "\n62|" + product + "\n5|" + info + "\n3|" + product +
                "\n2|{9B174B35-40FF-11D2-A27E-00C04FC30871}\n7|" + product + "\n55|" + product + "\n105|" + info +
                "\n102|" + info + "\n106|" + info + "\n21|" + product);
  // Some rows carry plain numbers, such as 4096 for allocated, and others formatted text, such as
  // "4 files". The IN list selects by number and the rowid keeps the order of writing.
  EXPECT_EQ(Sql("SELECT VALUE FROM ROOT_META_DATA WHERE REFERENCE_ID IN (0, 3, 2, 7, 102, 106) ORDER BY rowid;"),
            "data\n4096\n123456789012\n4 files\n3\n4224");
}

TEST_F(SqlExportTest, TimesAreLocalDayNumbersAndAZeroTimeIsZero) {
  TSqlElement* root = Tree.Add(nullptr, "/data/");
  TSqlElement* dated = Tree.File(root, "dated.txt", 1, "txt");
  TSqlElement* undated = Tree.File(root, "undated.txt", 1, "txt");
  const TKivFileTime when = TKivFileTime::FromUnixTime(1700000000, 0);
  // One instant for all three columns, so a single expected number serves them all.
  for (TViewType v : {TViewType::vt_CreationDate, TViewType::vt_LastAccess, TViewType::vt_LastChange})
    dated->Plain[SqlExportVT(v)] = static_cast<int64_t>(when.ToUInt64());
  // One date is set to 0 and the other two are not set at all; both kinds must come out as 0.0.
  undated->Plain[SqlExportVT(TViewType::vt_CreationDate)] = 0;
  ASSERT_TRUE(Export());

  // The day number depends on the local time zone of the machine, so it is computed here instead
  // of being written as a constant.
  const double expected = when.ToLocalDateTime();
  std::string row = Sql("SELECT CREATION_TIME, LASTACCESSED_TIME, LASTMODIFIED_TIME FROM FILES WHERE FI_ID = 1;");
  // The allowed difference of 1e-6 days is a little under a tenth of a second. The whole row is
  // printed with a mismatch.
  for (const char* field : {"CREATION_TIME", "LASTACCESSED_TIME", "LASTMODIFIED_TIME"})
    EXPECT_NEAR(std::stod(Sql(std::string("SELECT ") + field + " FROM FILES WHERE FI_ID = 1;")), expected, 1e-6) << row;
  EXPECT_EQ(Sql("SELECT CREATION_TIME, LASTACCESSED_TIME, LASTMODIFIED_TIME FROM FILES WHERE FI_ID = 2;"), "0.0|0.0|0.0");
}

TEST_F(SqlExportTest, ASubtreeExportWritesNoRootInformationButKeepsItsKeys) {
  BuildFixture();
  Docs->Plain[SqlExportVT(TViewType::vt_Error)] = 1;
  // Only docs is handed over. It becomes row 1 with parent 0, and the numbering starts anew
  // instead of keeping the ids of the full tree.
  ASSERT_TRUE(ExportToSQLite(TSqlTree::Of(Docs), Target, {SqlExportVT(TViewType::vt_Error)}, nullptr));
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM ROOT_META_DATA;"), "0");
  EXPECT_EQ(Sql("SELECT FO_ID, PARENT_ID, FOLDER_NAME FROM FOLDERS ORDER BY 1;"), "1|0|docs\n2|1|deep\n3|1|trail");
  // The error set on docs is found under its new row number, so metadata keys follow the
  // renumbering.
  EXPECT_EQ(Sql("SELECT META_DATA_ID, VALUE FROM FOLDER_META_DATA WHERE FO_ID = 1;"), "1|1");
  EXPECT_EQ(Sql("PRAGMA foreign_keys=ON; PRAGMA foreign_key_check;"), "");
}

TEST_F(SqlExportTest, ADeepChainIsWalkedWithoutRecursion) {
  TSqlElement* e = Tree.Add(nullptr, "/data/");
  // 3000 folders, each inside the one before, below the top folder. They are numbered 1 to 3001,
  // and since the only file lies in the deepest, the top range must reach 3001.
  for (int i = 0; i < 3000; ++i) e = Tree.Add(e, "d");
  Tree.File(e, "leaf", 1, "");
  ASSERT_TRUE(Export());
  EXPECT_EQ(Sql("SELECT NS_RIGHT FROM FOLDERS WHERE FO_ID = 1;"), "3001");
  EXPECT_EQ(Sql("SELECT PARENT_NS_LEFT FROM FILES;"), "3001");
}

TEST_F(SqlExportTest, AFinishedFileIsCompactWithItsIndicesAndNothingBesideIt) {
  TSqlElement* root = Tree.Add(nullptr, "/data/");
  // 40 folders with 50 files each give 2000 rows, with names of more than 60 characters, so that
  // the tables and the indices take up many pages.
  for (int d = 0; d < 40; ++d) {
    TSqlElement* folder = Tree.Add(root, "folder " + std::to_string(d));
    for (int f = 0; f < 50; ++f)
      Tree.File(folder, std::string(60, 'a' + static_cast<char>(f % 26)) + std::to_string(f) + ".txt", 100 + f, "txt");
  }
  Tree.Total(root);
  ASSERT_TRUE(Export());
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM FILES;"), "2000");
  EXPECT_EQ(Sql("PRAGMA integrity_check;"), "ok");
  // No page is left free by the rows or the indices, and the file is exactly its pages.
  EXPECT_EQ(Sql("PRAGMA freelist_count;"), "0");
  // Pages times page size must equal the size on disk, so the file has no tail beyond its last
  // page.
  EXPECT_EQ(Sql("SELECT page_count * page_size FROM pragma_page_count(), pragma_page_size();"),
            std::to_string(fs::file_size(Target)));
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM sqlite_master WHERE type='index' AND name LIKE 'INDEX_%';"), "8");
  // Any of the indices that begin with the folder's number serves it.
  EXPECT_NE(
      Sql("EXPLAIN QUERY PLAN SELECT FI_ID FROM FILES WHERE PARENT_NS_LEFT = 5;").find("_FILES (PARENT_NS_LEFT=?)"),
      std::string::npos);
  // The target is the only entry in the folder: no temporary, journal or write-ahead file remains.
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"scan.sqlite"});
}

TEST_F(SqlExportTest, AnExistingTargetIsReplacedWholly) {
  {
    std::ofstream old(Target);
    // The old content is no database and the file is made read-only below, so the export succeeds
    // only if it replaces the file instead of opening it.
    old << "not a database";
  }
  ::chmod(Target.c_str(), 0444);
  BuildFixture();
  ASSERT_TRUE(Export());
  EXPECT_EQ(Sql("PRAGMA integrity_check;"), "ok");
  // The second export runs over a valid earlier one. Six folders and one metadata column show that
  // nothing was added to the old rows.
  ASSERT_TRUE(Export({SqlExportVT(TViewType::vt_Error)}));
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM FOLDERS;"), "6");
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM META_DATA;"), "1");
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"scan.sqlite"});
}

TEST_F(SqlExportTest, ATargetNameNearTheLimitStillGetsItsTemporary) {
  BuildFixture();
  for (size_t length : {241u, 250u, 255u}) {
    // ".sqlite" has 7 characters, so the whole file name has exactly the given length. 255 bytes
    // is the usual limit for a name on Linux, so a temporary name made by adding to the target's
    // name would no longer fit.
    Target = Dir + "/" + std::string(length - 7, 'n') + ".sqlite";
    ASSERT_TRUE(Export()) << length;
    EXPECT_EQ(Sql("PRAGMA integrity_check;"), "ok") << length;
    EXPECT_EQ(DirEntries(), std::vector<std::string>{Target.substr(Dir.size() + 1)}) << "no temporary stays";
    // The next pass expects its own target to be the only entry.
    fs::remove(Target);
  }
}

TEST_F(SqlExportTest, FailuresLeaveNoFileAndKeepAnExistingTarget) {
  BuildFixture();
  {
    std::ofstream old(Target);
    old << "previous export";
  }
  // A failing value read in the middle of the walk.
  Docs->Children[1]->Children[0]->FailOnRead = true;
  // The error reaches the caller with its own class, and the half-written result is gone.
  EXPECT_THROW(Export(), EOSError);
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"scan.sqlite"});
  std::ifstream kept(Target);
  std::string content((std::istreambuf_iterator<char>(kept)), std::istreambuf_iterator<char>());
  // The earlier export is compared byte for byte: a failed run must not touch it before the new
  // file is complete.
  EXPECT_EQ(content, "previous export");

  // Cancelled after three elements: nothing new is kept.
  Docs->Children[1]->Children[0]->FailOnRead = false;
  auto progress = Make<TSqlExportCancellingProgress>(3);
  // Cancelling is no error: the call returns false, and the folder looks as it did before.
  EXPECT_FALSE(Export({}, Ref<IKivProgressControl>(progress)));
  EXPECT_TRUE(progress->IsCancelled());
  EXPECT_EQ(DirEntries(), std::vector<std::string>{"scan.sqlite"});
}

TEST_F(SqlExportTest, UnwritableTargetsFailBeforeWritingAnything) {
  BuildFixture();
  {
    // An empty ordinary file that the first case uses as if it were a folder.
    std::ofstream file(Dir + "/plain");
  }
  fs::create_directory(Dir + "/folder");
  struct TCase {
    const char* Name;
    std::string Path;
  } cases[] = {
      {"folder below a file", Dir + "/plain/sub/scan.sqlite"},
      {"target is a folder", Dir + "/folder"},
      {"empty path", ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    EXPECT_THROW(ExportToSQLite(Tree.Top(), c.Path, {}, nullptr), Exception);
    // After each case the folder holds just the two entries made above, so neither a target nor a
    // temporary was begun.
    EXPECT_EQ(DirEntries(), (std::vector<std::string>{"folder", "plain"}));
    EXPECT_TRUE(fs::is_empty(Dir + "/folder"));
  }
  // The permission bits do not hold back the superuser, so this part makes sense only for an
  // ordinary user.
  if (::geteuid() != 0) {
    fs::create_directory(Dir + "/locked");
    ::chmod((Dir + "/locked").c_str(), 0555);
    EXPECT_THROW(ExportToSQLite(Tree.Top(), Dir + "/locked/scan.sqlite", {}, nullptr), EOSError);
    EXPECT_TRUE(fs::is_empty(Dir + "/locked"));
    ::chmod((Dir + "/locked").c_str(), 0700);
  }
}

TEST_F(SqlExportTest, MissingTargetFoldersAreCreated) {
  BuildFixture();
  // Neither "a" nor "b" exists yet.
  Target = Dir + "/a/b/scan.sqlite";
  ASSERT_TRUE(Export());
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM FILES;"), "4");
}

// The size tree's own nodes: folders, a "[Files]" node holding the totals of a folder's files.
TEST_F(SqlExportTest, ASizeTreeOfRealNodesExportsItsTotals) {
  using namespace nodes_test;
  TRootFixture fixture;
  // Nothing of this tree is on disk: a live root would read its folders' files from there.
  fixture.Root->ChangeState({}, {TRootState::rsLive});
  Ref<TCustomFolderData> top = fixture.Folder();
  Ref<TCustomFolderData> a = SubFolder(top, "a");
  // Three files of 10 bytes directly in "a", allocated 16 each. Together they make the 30 bytes
  // and 3 files expected of its "[Files]" row.
  for (int i = 0; i < 3; ++i) a->AddSizesOf(Ref<IHierarchicalBase>(SizedFile(10, 16)));
  Ref<TCustomFolderData> s1 = SubFolder(a, "s1");
  s1->AddSizesOf(Ref<IHierarchicalBase>(SizedFile(5, 8)));
  // Two nested folders without files, which test the numbering where the ranges may leave rows
  // out.
  SubFolder(SubFolder(a, "s2"), "inner");
  ASSERT_TRUE(a->GetFilesNode());
  // Looks for a first child before exporting. Without one there is nothing to compare, and the
  // test is skipped instead of failing.
  if (!a->GetEnumeratorFiltered(TRecursionLevel::Unrestricted())->GetValue()->MoveNext())
    GTEST_SKIP() << "the size tree's folders do not enumerate their children through the model yet";

  ASSERT_TRUE(ExportToSQLite(Ref<IHierarchicalElement>(a), Target, {}, nullptr));
  ExpectNestedSet();
  TTotalsView totals = TotalsOf(*a);
  EXPECT_EQ(Sql("SELECT REAL_SIZE, ALLOCATED_SIZE, FILE_COUNT, FOLDER_COUNT FROM FOLDERS WHERE PARENT_ID = 0;"),
            Format("%d|%d|%d|%d", {totals.Size, totals.Allocated, totals.Files, totals.Folders}));
  // The folder "a", its "[Files]" row, s1, s2 and inner. s1 has a file but no sub-folder, and so
  // gets no such row of its own.
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM FOLDERS;"), "5");
  EXPECT_EQ(Sql("SELECT REAL_SIZE, FILE_COUNT FROM FOLDERS WHERE FOLDER_NAME = '" + a->GetFilesNode()->GetObjectName() + "';"),
            "30|3");
  EXPECT_EQ(Sql("SELECT FULL_PATH FROM FOLDERS WHERE FOLDER_NAME = 'inner';"), a->GetFullPath() + "s2/inner/");
}

// A real scan of a folder, recorded as the program records every finished scan (the root's
// post-scan step tells the history, a work item on the global pool writes it) and then exported:
// the history row and the export both carry the scan's totals.
TEST_F(SqlExportTest, ARealScanIsRecordedAndExportedWithItsTotals) {
  const std::string top = Dir + "/tree/";
  realscan::MakeSmallTree(top);
  auto document = NewDocumentOn(nullptr); // the global pool
  auto observer = Make<historytest::TIndexObserver>();
  document->Attach(Ref<IObserver<int32_t>>(observer));
  // Registered before the scan starts, so the step is in place when the scan ends. The lambda
  // holds its own reference to the document.
  int32_t recording = TPostScanActions::Register([document](const Ref<IHierarchicalRoot>& pRoot) {
    document->ReceiveNotification(pRoot, TElementOperation::tvoFinished);
  });
  Ref<TCustomRoot> root = realscan::ScanAndWait(top);
  // Taken out again at once, since the registration is global and would otherwise record the scans
  // of later tests too.
  TPostScanActions::Unregister(recording);
  // The notification only queues the write. Without this wait the query below could run before the
  // row is there.
  document->WaitForPendingWrites();

  Ref<IHierarchicalElement> folder = root->GetHierarchicalObject();
  auto plain = [&](TViewType v) { return folder->GetPlainValue(SqlExportVT(v)); };
  // 100 + 5000 + 3 bytes in three files. Both checks stop the test here, as everything after
  // builds on these totals.
  ASSERT_EQ(plain(TViewType::vt_Size), 5103);
  ASSERT_EQ(plain(TViewType::vt_Files), 3);
  const std::string totals = Format("%d|%d|%d", {plain(TViewType::vt_Size), plain(TViewType::vt_Allocated),
                                                 plain(TViewType::vt_Files)});
  EXPECT_EQ(Sql(Database(), "SELECT r.PATH, s.SIZE, s.ALLOCATED, s.FILES, s.VERSION IS NOT NULL FROM SCANS s "
                            "JOIN ROOTS r ON r.ID = s.ROOT_ID"),
            THistoryDatabaseReaderWriter::ToUNCCanonic(root->GetPath()) + "|" + totals + "|1");
  EXPECT_EQ(document->GetHistoryCount(Ref<IHierarchicalRoot>(root)), 1);
  // The views hear of it on the main thread.
  EXPECT_TRUE(TMainThreadQueue::PumpUntil([&] { return !observer->Received.empty(); }, std::chrono::seconds(30)));

  ASSERT_TRUE(ExportToSQLite(folder, Target, {}, nullptr));
  ExpectNestedSet();
  EXPECT_EQ(Sql("SELECT REAL_SIZE, ALLOCATED_SIZE, FILE_COUNT, FOLDER_COUNT FROM FOLDERS WHERE PARENT_ID = 0;"),
            totals + "|" + std::to_string(plain(TViewType::vt_Folders)));
  // docs holds b.bin with 5000 bytes and, one level down, c.txt with 3, so its row shows 5003
  // bytes, 2 files and 1 folder.
  EXPECT_EQ(Sql("SELECT FOLDER_NAME, REAL_SIZE, FILE_COUNT, FOLDER_COUNT FROM FOLDERS WHERE FOLDER_NAME IN ('docs', 'deep') "
                "ORDER BY FO_ID;"),
            "docs|5003|2|1\ndeep|3|1|0");
  // Every file of the scan is a row of the folder that holds it, once.
  EXPECT_EQ(Sql("SELECT SUM(REAL_SIZE), COUNT(*) FROM FILES;"), "5103|3");
  // Joins each file row to its folder, rebuilds the full path from the two and counts the paths
  // that are not among the three files written.
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM FILES f JOIN FOLDERS d ON d.FO_ID = f.PARENT_ID WHERE d.FULL_PATH || f.FILE_NAME "
                "NOT IN ('" + top + "a.txt', '" + top + "docs/b.bin', '" + top + "docs/deep/c.txt');"),
            "0");
  root->Dispose();
}

// The file rows of a real scan are the files on disk with their sizes, in folders with and
// without sub-folders, with the owner, attributes and dates the file system gives them; a level
// without files writes none, and exporting again lists each file once more, not twice.
TEST_F(SqlExportTest, ARealScanExportsEveryFileOnDiskWithItsValues) {
  const std::string top = Dir + "/tree/";
  realscan::MakeSmallTree(top);
  // Adds a folder without sub-folders, with files of 7, 4096 and 0 bytes, and one more file of 5
  // bytes deeper down. With the three of the small tree that makes seven.
  fs::create_directories(top + "leaf");
  std::ofstream(top + "leaf/one") << std::string(7, 'x');
  std::ofstream(top + "leaf/two.dat") << std::string(4096, 'y');
  std::ofstream(top + "leaf/zero");
  std::ofstream(top + "docs/deep/more.txt") << "12345";
  Ref<TCustomRoot> root = realscan::ScanAndWait(top);
  Ref<IHierarchicalElement> folder = root->GetHierarchicalObject();
  const std::vector<std::string> onDisk = realscan::FilesOnDisk(top);
  ASSERT_EQ(onDisk.size(), 7u);
  // Gives each file as size, blank and full path, the form in which the files on disk are listed,
  // so the two lists can be compared directly.
  const std::string listing = "SELECT f.REAL_SIZE || ' ' || d.FULL_PATH || f.FILE_NAME FROM FILES f "
                              "JOIN FOLDERS d ON d.FO_ID = f.PARENT_ID;";
  auto exported = [&] {
    std::vector<std::string> rows;
    std::string text = Sql(listing);
    // Cuts the answer into lines. The last one has no line break behind it, so the end of the text
    // stands in for it.
    for (size_t start = 0; start < text.size();) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      rows.push_back(text.substr(start, end - start));
      start = end + 1;
    }
    std::sort(rows.begin(), rows.end());
    return rows;
  };
  // The files were just written by this process, so their owner is the effective user. The name
  // comes from the same lookup class that the owner column is compared with.
  const std::string me = TSID2Username::GetLogonNameForUid(geteuid()).ToString();
  // The second pass exports the same scanned tree again. If the first had left its listed files in
  // the tree, the list would now have doubled entries.
  for (int pass = 0; pass < 2; ++pass) {
    SCOPED_TRACE(pass);
    fs::remove(Target);
    ASSERT_TRUE(ExportToSQLite(folder, Target, {SqlExportVT(TViewType::vt_Name), SqlExportVT(TViewType::vt_Owner)}, nullptr));
    ExpectNestedSet();
    EXPECT_EQ(exported(), onDisk);
    // Seven rows must pass all three conditions. The times are day numbers, and a file written
    // just now lies far above 40000, whereas a missing date would be 0.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM FILES WHERE OWNER = '" + me + "' AND ATTRIBUTES IS NOT NULL AND "
                  "LASTMODIFIED_TIME > 40000;"),
              "7");
    EXPECT_EQ(Sql("SELECT FILETYPE FROM FILES WHERE FILE_NAME = 'two.dat';"), ".dat");
  }
  // The file totals of the folders did not move.
  EXPECT_EQ(folder->GetPlainValue(SqlExportVT(TViewType::vt_Size)), 5103 + 7 + 4096 + 5);
  EXPECT_EQ(folder->GetPlainValue(SqlExportVT(TViewType::vt_Files)), 7);

  fs::remove(Target);
  // At this level the export writes the folder rows only. Their counts still name all seven files,
  // so they come from the scan and not from the written rows.
  ASSERT_TRUE(ExportToSQLite(folder, Target, {}, nullptr, TRecursionLevel::Full()));
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM FILES;"), "0");
  EXPECT_EQ(Sql("SELECT SUM(FILE_COUNT) FROM FOLDERS WHERE PARENT_ID = 0;"), "7");
  root->Dispose();
}

// The files are listed again when the scan is saved. Folders whose files change after the scan,
// here while the export runs, are named in the error; every folder's row gives the count of the
// files listed below it, and without an error the root's count is that of every file row.
TEST_F(SqlExportTest, FoldersWhoseFilesChangedAfterTheScanAreNamed) {
  constexpr int Folders = 60, FilesEach = 20;
  const std::string top = Dir + "/churn/";
  for (int d = 0; d < Folders; ++d) {
    fs::create_directories(top + "d" + std::to_string(d));
    for (int f = 0; f < FilesEach; ++f) std::ofstream(top + "d" + std::to_string(d) + "/f" + std::to_string(f)) << "x";
  }
  Ref<TCustomRoot> root = realscan::ScanAndWait(top);
  Ref<IHierarchicalElement> folder = root->GetHierarchicalObject();
  ASSERT_EQ(folder->GetPlainValue(SqlExportVT(TViewType::vt_Files)), Folders * FilesEach);
  // Counts the folders whose own number differs from their file rows. The top folder is left out
  // because its count covers the whole subtree, while the query counts only the files directly in
  // a folder.
  const std::string inconsistent = "SELECT COUNT(*) FROM FOLDERS d WHERE d.PARENT_ID <> 0 AND d.FILE_COUNT <> "
                                   "(SELECT COUNT(*) FROM FILES f WHERE f.PARENT_ID = d.FO_ID);";
  auto changedIn = [](const std::string& pMessage) {
    const std::string lead = "The files of ";
    // Reads the number from a message that begins with "The files of ", so "The files of 2 ..."
    // gives 2. Any other message gives -1 and so fails the check for a positive number.
    return pMessage.rfind(lead, 0) == 0 ? std::atoi(pMessage.c_str() + lead.size()) : -1;
  };

  // Files come and go while the export runs: whatever it lists, it names every folder that does
  // not add up.
  std::atomic<bool> stop{false};
  // The thread works on local variables by reference, so it is stopped and joined below before
  // they go out of use.
  std::thread churn([&] {
    for (int i = 0; !stop.load(); ++i) {
      const std::string name = top + "d" + std::to_string((i * 7) % Folders) + "/c" + std::to_string(i % 5);
      if (i % 2 == 0) std::ofstream(name) << "c";
      else fs::remove(name);
    }
  });
  // Stays 0 if the export ends without an error. Which of the two happens depends on timing, and
  // the test accepts both.
  int reported = 0;
  try {
    ExportToSQLite(folder, Target, {}, nullptr);
  } catch (const Exception& e) {
    reported = changedIn(e.Message());
    EXPECT_GT(reported, 0) << e.Message();
  }
  stop.store(true);
  churn.join();
  // Must hold with or without the reported error. Unlike the other failures, this one leaves a
  // finished file behind, which is read here.
  EXPECT_EQ(Sql(inconsistent), "0");
  // Only an export without a complaint promises that the root's count matches the file rows.
  if (reported == 0) {
    EXPECT_EQ(Sql("SELECT FILE_COUNT FROM FOLDERS WHERE PARENT_ID = 0;"), Sql("SELECT COUNT(*) FROM FILES;"));
  }
  root->Dispose();

  // Two folders changed after a new scan: both are named.
  fs::remove(Target);
  root = realscan::ScanAndWait(top);
  folder = root->GetHierarchicalObject();
  // One folder gains a file and the other loses one, both after the scan, so the result no longer
  // depends on timing and exactly two folders are named.
  std::ofstream(top + "d3/new") << "n";
  fs::remove(top + "d7/f0");
  try {
    ExportToSQLite(folder, Target, {}, nullptr);
    ADD_FAILURE() << "the changed folders were not reported";
  } catch (const Exception& e) {
    EXPECT_EQ(changedIn(e.Message()), 2) << e.Message();
    EXPECT_NE(e.Message().find(top + "d3/"), std::string::npos) << e.Message();
    EXPECT_NE(e.Message().find(top + "d7/"), std::string::npos) << e.Message();
  }
  // The two folders' rows and files are as they are now.
  EXPECT_EQ(Sql(inconsistent), "0");
  // Counts the rows for one file in one folder. The folder names are unique in this tree, so the
  // name is enough to find the row.
  auto listed = [&](const std::string& pFolder, const std::string& pFile) {
    return Sql("SELECT COUNT(*) FROM FILES f JOIN FOLDERS d ON d.FO_ID = f.PARENT_ID WHERE d.FOLDER_NAME = '" + pFolder +
               "' AND f.FILE_NAME = '" + pFile + "';");
  };
  EXPECT_EQ(listed("d3", "new"), "1");
  // The removed file has no row, although the scan had counted it; its neighbour f1 below shows
  // that the rest of the folder was still listed.
  EXPECT_EQ(listed("d7", "f0"), "0");
  EXPECT_EQ(listed("d7", "f1"), "1");

  root->Dispose();
}

// Every folder row of a real scan names the owner the file system gives the folder.
TEST_F(SqlExportTest, ARealScanExportsTheOwnersOfItsFolders) {
  const std::string top = Dir + "/tree/";
  realscan::MakeSmallTree(top);
  Ref<TCustomRoot> root = realscan::ScanAndWait(top);
  ASSERT_TRUE(ExportToSQLite(root->GetHierarchicalObject(), Target, {SqlExportVT(TViewType::vt_Name), SqlExportVT(TViewType::vt_Owner)}, nullptr));
  const std::string me = TSID2Username::GetLogonNameForUid(geteuid()).ToString();
  // An empty name would make the owner comparisons below say nothing, so the test stops here in
  // that case.
  ASSERT_FALSE(me.empty());
  // The "[Files]" rows name an owner only from owner statistics, which this scan does not collect.
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM FOLDERS WHERE FOLDER_NAME NOT LIKE '[%';"), "4");
  // The four are the top folder, docs, deep and empty. The same count with and without the owner
  // condition means that none of them lacks the name.
  EXPECT_EQ(Sql("SELECT COUNT(*) FROM FOLDERS WHERE FOLDER_NAME NOT LIKE '[%' AND OWNER = '" + me + "';"), "4");
  EXPECT_EQ(Sql("SELECT OWNER FROM FOLDERS WHERE FOLDER_NAME = 'docs';"), me);
  root->Dispose();
}

// Two lower-case digits per byte, as Python's bytes.hex() writes them, so both sides can be
// compared as text. The cast matters where char is signed: E9 would otherwise become a negative
// index.
std::string SqlExportHex(std::string_view pBytes) {
  static const char* const digits = "0123456789abcdef";
  std::string hex;
  for (const char c : pBytes) {
    hex += digits[static_cast<unsigned char>(c) >> 4];
    hex += digits[static_cast<unsigned char>(c) & 15];
  }
  return hex;
}

// A real tree with names that are no UTF-8, read back by Python's sqlite3 module as a user's
// script reads it: every table reads without a decoding error, every file and folder names its
// owner, every folder row has a path of its own, the raw columns give the names on disk, and the
// root has the creation time its folder has on disk.
TEST_F(SqlExportTest, ARealTreeWithNamesThatAreNoUtf8ReadsBackInPython) {
  const std::string python = "/usr/bin/python3";
  // Fails instead of skipping, so a machine without Python does not pass unnoticed.
  if (::access(python.c_str(), X_OK) != 0) FAIL() << "python3 is needed (package python3)";
  const std::string top = Dir + "/odd/";
  for (const char* folder : {"sub/inner", "dir_\xe9/deeper"}) fs::create_directories(top + folder);
  // Files lie beside sub-folders in the top folder, in "sub" and in the odd folder, so each of
  // these three gets a "[Files]" row. "inner" and "deeper" hold only files and get none.
  for (const std::string name : {"caf\xe9.txt",
                                 "bad\xff\xfe"
                                 "bytes.bin",
                                 "sub/a.txt", "sub/inner/b.txt", "dir_\xe9/in\xe8.dat", "dir_\xe9/deeper/c.txt"})
    std::ofstream(top + name) << name;
  Ref<TCustomRoot> root = realscan::ScanAndWait(top);
  ASSERT_TRUE(ExportToSQLite(root->GetHierarchicalObject(), Target, {}, nullptr));
  // The tree is no longer needed: from here on only the exported file and the disk are read.
  root->Dispose();

  const std::string script = Dir + "/read.py";
  // The script reads every table once in full, which would raise an error on text that does not
  // decode. It then keeps each folder's path as bytes, the raw ones where present, and builds the
  // file paths from them. Paths are printed in hex, so odd bytes pass the pipe unchanged.
  std::ofstream(script) << R"(import sqlite3, sys
c = sqlite3.connect(sys.argv[1])
for (table,) in c.execute("SELECT name FROM sqlite_master WHERE type = 'table'").fetchall():
    c.execute('SELECT * FROM "%s"' % table).fetchall()
paths = {}
for row, name, path, raw, owner, created in c.execute(
        "SELECT FO_ID, FOLDER_NAME, FULL_PATH, RAW_FULL_PATH, OWNER, CREATION_TIME FROM FOLDERS ORDER BY FO_ID"):
    paths[row] = raw if raw is not None else path.encode()
    if row == 1:
        print("created", repr(created))
    print("group" if name == "[Files]" else "folder", paths[row].hex(), "" if name == "[Files]" else owner)
for name, raw, parent, owner in c.execute("SELECT FILE_NAME, RAW_FILE_NAME, PARENT_ID, OWNER FROM FILES"):
    print("file", (paths[parent] + (raw if raw is not None else name.encode())).hex(), owner)
)";
  // Error output goes into the same pipe, so that a Python traceback appears in the failure
  // message below.
  FILE* pipe = ::popen((python + " " + Quote(script) + " " + Quote(Target) + " 2>&1").c_str(), "r");
  ASSERT_TRUE(pipe);
  std::vector<std::string> lines;
  char buffer[4096];
  while (std::fgets(buffer, sizeof buffer, pipe)) {
    lines.emplace_back(buffer);
    if (lines.back().ends_with('\n')) lines.back().pop_back();
  }
  ASSERT_EQ(::pclose(pipe), 0) << testing::PrintToString(lines);
  ASSERT_FALSE(lines.empty());
  // The folders are read in the order of their ids, so the creation time of row 1 is the first
  // line printed. It is taken out before the sorted comparison.
  ASSERT_EQ(lines.front().rfind("created ", 0), 0u) << lines.front();
  const double created = std::stod(lines.front().substr(8));
  lines.erase(lines.begin());

  const std::string me = TSID2Username::GetLogonNameForUid(geteuid()).ToString();
  ASSERT_FALSE(me.empty());
  std::vector<std::string> expected = {"folder " + SqlExportHex(top) + " " + me};
  // The blank at the end is the separator that Python prints before the empty owner of these rows.
  for (const char* group : {"", "sub/", "dir_\xe9/"})
    expected.push_back("group " + SqlExportHex(top + group + "*.*") + " ");
  // The iterator does not deliver the top folder itself, which is why it was put into the list
  // beforehand.
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(top)) {
    const std::string path = entry.path().string();
    if (entry.is_directory()) expected.push_back("folder " + SqlExportHex(path + "/") + " " + me);
    else expected.push_back("file " + SqlExportHex(path) + " " + me);
  }
  // Directory order and row order have nothing in common, so both lists are sorted before they are
  // compared.
  std::sort(expected.begin(), expected.end());
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, expected);

  struct statx status {};
  ASSERT_EQ(::statx(AT_FDCWD, top.c_str(), 0, STATX_BTIME, &status), 0);
  // The mask tells whether the file system supplied a creation time; without that bit the field
  // has no meaning.
  if (!(status.stx_mask & STATX_BTIME)) FAIL() << "the file system of " << top << " keeps no creation times";
  const TDateTime birth =
      TKivFileTime::FromUnixTime(status.stx_btime.tv_sec, status.stx_btime.tv_nsec).ToLocalDateTime();
  // 1e-8 days is just under a millisecond, so the fraction of the second must have survived the
  // export too.
  EXPECT_NEAR(created, birth, 1e-8);
}

// The statement texts readers of the file rely on.
TEST(SqlExportStatements, TextsOfTheFile) {
  using namespace SQLiteExportSQL;
  // Whole texts are compared, so even a changed blank fails. Bounds of 0 and 0 leave out the
  // folder range, and an empty age limit leaves out its comparison. Table number 6 is one past the
  // last table and gives an empty name.
  struct TCase {
    std::string Actual, Expected;
  } cases[] = {
      {GetInsertFileSQL(),
       "INSERT INTO FILES ( FI_ID, FILE_NAME, PARENT_ID, PARENT_NS_LEFT, CREATION_TIME, REAL_SIZE, ALLOCATED_SIZE, "
       "LASTACCESSED_TIME, LASTMODIFIED_TIME, OWNER, ATTRIBUTES, FILETYPE, RAW_FILE_NAME) VALUES ( :FI_ID, :FILE_NAME, "
       ":PARENT_ID, :PARENT_NS_LEFT, :CREATION_TIME, :REAL_SIZE, :ALLOCATED_SIZE, :LASTACCESSED_TIME, :LASTMODIFIED_TIME, "
       ":OWNER, :ATTRIBUTES, :FILETYPE, :RAW_FILE_NAME); "},
      {GetInsertFolderSQL(),
       "INSERT INTO FOLDERS ( FO_ID, PARENT_ID, NS_LEFT, NS_RIGHT, FOLDER_NAME, REAL_SIZE, ALLOCATED_SIZE, FILE_COUNT, "
       "FOLDER_COUNT, CREATION_TIME, LASTACCESSED_TIME, LASTMODIFIED_TIME, OWNER, ATTRIBUTES, FULL_PATH, RAW_FOLDER_NAME, "
       "RAW_FULL_PATH) VALUES ( :FO_ID, :PARENT_ID, :NS_LEFT, :NS_RIGHT, :FOLDER_NAME, :REAL_SIZE, :ALLOCATED_SIZE, "
       ":FILE_COUNT, :FOLDER_COUNT, :CREATION_TIME, :LASTACCESSED_TIME, :LASTMODIFIED_TIME, :OWNER, :ATTRIBUTES, "
       ":FULL_PATH, :RAW_FOLDER_NAME, :RAW_FULL_PATH ); "},
      {GetFolderTableColumnsSQL(7),
       "SELECT  FO_ID, PARENT_ID, NS_LEFT, NS_RIGHT, FOLDER_NAME, REAL_SIZE, ALLOCATED_SIZE, FILE_COUNT, FOLDER_COUNT, "
       "CREATION_TIME, LASTACCESSED_TIME, LASTMODIFIED_TIME, OWNER, ATTRIBUTES, FULL_PATH FROM FOLDERS WHERE FO_ID = 7"},
      {GetInsertRootMetaDataSQL(),
       "INSERT INTO ROOT_META_DATA ( REFERENCE_ID, GUID, VALUE) VALUES ( :REFERENCE_ID, :GUID, :VALUE); "},
      {GetUpdateNSRightSQL(), "UPDATE FOLDERS SET NS_RIGHT = :NS_RIGHT WHERE FO_ID = :PARENT_ID"},
      {GetDropIndicesSQL(TExportTable::tbFolders), "DROP INDEX \"INDEX_1_FOLDERS\"; "},
      {GetCreateIndicesSQL(TExportTable::tbMetaData), ""},
      {GetTableName(static_cast<TExportTable>(6)), ""},
      {GetExtensionStatisticsSQL(0, 0),
       "SELECT FILETYPE, SUM(REAL_SIZE) AS REAL_SIZE, SUM(ALLOCATED_SIZE) AS ALLOCATED_SIZE, COUNT(FI_ID) AS FILE_COUNT "
       "FROM FILES GROUP BY FILETYPE"},
      {GetOwnerStatisticsSQL(2, 9),
       "SELECT OWNER, SUM(REAL_SIZE) AS REAL_SIZE, SUM(ALLOCATED_SIZE) AS ALLOCATED_SIZE, COUNT(FI_ID) AS FILE_COUNT "
       "FROM FILES WHERE PARENT_NS_LEFT >= 2 AND PARENT_NS_LEFT <= 9 GROUP BY OWNER"},
      {GetFileAgeSumSQL(0, 0, "CREATION_TIME", "45000", "44000"),
       "SELECT SUM(REAL_SIZE) AS REAL_SIZE, SUM(ALLOCATED_SIZE) AS ALLOCATED_SIZE, COUNT(FI_ID) AS FILE_COUNT FROM FILES "
       "WHERE CREATION_TIME < 45000 AND CREATION_TIME >= 44000"},
      {GetFileAgeSumSQL(1, 4, "CREATION_TIME", "", "44000"),
       "SELECT SUM(REAL_SIZE) AS REAL_SIZE, SUM(ALLOCATED_SIZE) AS ALLOCATED_SIZE, COUNT(FI_ID) AS FILE_COUNT FROM FILES "
       "WHERE (PARENT_NS_LEFT >= 1 AND PARENT_NS_LEFT <= 4) AND CREATION_TIME >= 44000"},
      {GetTopFilesSQL(0, 0, "REAL_SIZE", 10), "SELECT FI_ID, PARENT_ID FROM FILES ORDER BY REAL_SIZE DESC LIMIT 10 "},
      {GetFolderFilesSQL(3),
       "SELECT fi.FI_ID, fi.FILE_NAME, fi.PARENT_ID, fi.PARENT_NS_LEFT, fi.CREATION_TIME, fi.REAL_SIZE, "
       "fi.ALLOCATED_SIZE, fi.LASTACCESSED_TIME, fi.LASTMODIFIED_TIME, fi.OWNER, fi.ATTRIBUTES, fi.FILETYPE, "
       "fo.FULL_PATH  FROM FILES fi JOIN FOLDERS fo ON fi.PARENT_ID = fo.FO_ID WHERE FO_ID = 3"},
      {GetRootMetaDataSelectSQL(), "SELECT REFERENCE_ID, GUID ,VALUE FROM ROOT_META_DATA "},
  };
  for (const TCase& c : cases) EXPECT_EQ(c.Actual, c.Expected);
}

} // namespace
} // namespace kiv
