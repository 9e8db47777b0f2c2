// The details list shows the current folder of the presenter manager: it follows a running scan of
// a real tree, ends with exactly the folder's sub-folders and files, and follows navigation.
#include "presenters/views/tests/ViewsTestSupport.h"

#include "lib/core/Kiv.Resources.h"
#include "model/Kiv.Hierarchical.Data.Options.h"
#include "model/Kiv.RaziRovorAzidodovir.ColumnInfoProvider.h"

#include "scan/engine/Vastmere.FileSystem.RootOperations.h"
#include <QApplication>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QUrl>
#include <filesystem>

#include <sys/stat.h>
#include <cstdio>

#include <algorithm>
#include <set>

using namespace kiv;
using namespace kiv::views_test;
using namespace kiv::scan_test;
using V = TViewType;

namespace {

class DetailsList : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterRoots();
    options = Make<TKIVVedoZaredGlobalOptions>();
    options->AssignToGlobalInstance();
    options->SetSizeUnit(TSizeUnit::suByte);
    tree.Dir("alpha/deep");
    tree.File("alpha/a1.bin", 3000);
    tree.File("alpha/a2.bin", 1000);
    tree.File("alpha/deep/x.bin", 100);
    tree.Dir("beta");
    for (int i = 0; i < 12; ++i) tree.File("beta/b" + std::to_string(i) + ".bin", 200);
    tree.Dir("empty");
    tree.File("top1.txt", 500);
    tree.File("top2.txt", 700);
  }
  std::string Size(int64_t pBytes) { return options->GetSizeFormat().Format(pBytes); }

  Ref<TKIVVedoZaredGlobalOptions> options;
  TFixtureTree tree;
};

} // namespace

TEST_F(DetailsList, FollowsTheCurrentFolderDuringAndAfterAScan) {
  TWindowScan scan(tree.Path() + "/");
  TDetailsWindow window;
  window.Details->SortBy(TMetaDataHelper::FromViewType(V::vt_Name));

  const std::vector<std::string> rootRows{"alpha|" + Size(4100), "beta|" + Size(2400), "empty|" + Size(0),
                                          "top1.txt|" + Size(500), "top2.txt|" + Size(700)};
  std::set<std::string> allowed;
  for (const std::string& row : rootRows) allowed.insert(row.substr(0, row.find('|')));

  Ref<IHierarchicalRoot> root = scan.Root;
  ASSERT_TRUE(root);
  window.Manager->SetCurrentHierarchicalObject(root->GetHierarchicalObject());
  // While the scan runs the list never shows anything but the root's own entries.
  bool strange = false;
  ASSERT_TRUE(scan.PumpUntilFinished([&] {
    for (const std::string& row : window.Rows())
      if (!allowed.count(row.substr(0, row.find('|')))) strange = true;
  }));
  EXPECT_FALSE(strange);
  EXPECT_TRUE(window.Shows(rootRows));

  // Into a folder and back, as the tree or a double click would make it current.
  Ref<IHierarchicalElement> alpha = Child(root->GetHierarchicalObject(), "alpha");
  ASSERT_TRUE(alpha);
  window.Manager->SetCurrentHierarchicalObject(alpha);
  // Sorted by name, folders stay before files.
  EXPECT_TRUE(window.Shows({"deep|" + Size(100), "a1.bin|" + Size(3000), "a2.bin|" + Size(1000)}));
  EXPECT_TRUE(TGenerics::IsSameObject(window.Details->GetCurrentHierarchicalObject(), alpha));

  QKeyEvent backspace(QEvent::KeyPress, Qt::Key_Backspace, Qt::NoModifier);
  QApplication::sendEvent(&window.View, &backspace);
  EXPECT_TRUE(window.Shows(rootRows));
  // At the root Backspace changes nothing.
  QApplication::sendEvent(&window.View, &backspace);
  TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(50));
  EXPECT_TRUE(TGenerics::IsSameObject(window.Manager->GetCurrentHierarchicalObject(), root->GetHierarchicalObject()));

  // Opening one selected folder goes into it; with a file selected the command is the shell's.
  std::vector<TShellCommand> passedOn;
  window.Details->OnCommand = [&](const TShellCommand& pCommand) { passedOn.push_back(pCommand); };
  auto select = [&](const std::string& pName) {
    window.View.ClearSelection();
    for (PVirtualNode node = window.View.GetFirst(); node; node = window.View.GetNextSibling(node))
      if (window.Details->GetCellText(node, 0) == pName) window.View.SetSelected(node, true);
  };
  select("top1.txt");
  window.Details->InvokeCommandOnSelected(TShellCommand(TShellAction::saDefault));
  EXPECT_EQ(passedOn.size(), 1u);
  select("beta");
  window.Details->InvokeCommandOnSelected(TShellCommand(TShellAction::saDefault));
  std::vector<std::string> betaRows;
  for (int i = 0; i < 12; ++i) betaRows.push_back("b" + std::to_string(i) + ".bin|" + Size(200));
  EXPECT_TRUE(window.Shows(betaRows));
  EXPECT_EQ(passedOn.size(), 1u);

  window.Details->Dispose();
}

// A folder's files are made when it is first shown; each one tells its addition afterwards, when
// the rows computed with it are in already. The list ends with one row per file, each with the
// values of its entry on disk, and without the busy look.
TEST_F(DetailsList, AFolderShownTheFirstTimeHasOneRowPerFileWithTheValuesOnDisk) {
  const int count = 300;
  tree.Dir("many");
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "many/f%03d.bin", i);
    tree.File(name, static_cast<size_t>(1 + i * 37));
  }
  TWindowScan scan(tree.Path() + "/");
  ASSERT_TRUE(scan.Root);
  ASSERT_TRUE(scan.PumpUntilFinished());
  TDetailsWindow window;
  window.Details->SetColumns({{TMetaDataHelper::FromViewType(V::vt_Name), "Name"},
                              {TMetaDataHelper::FromViewType(V::vt_Size), "Size"},
                              {TMetaDataHelper::FromViewType(V::vt_Allocated), "Allocated"}});
  window.Details->SortBy(TMetaDataHelper::FromViewType(V::vt_Name));
  Ref<IHierarchicalElement> many = Child(scan.Root->GetHierarchicalObject(), "many");
  ASSERT_TRUE(many);
  window.Manager->SetCurrentHierarchicalObject(many);

  std::vector<std::string> expected;
  for (int i = 0; i < count; ++i) {
    char name[32];
    std::snprintf(name, sizeof name, "f%03d.bin", i);
    expected.push_back(std::string(name) + "|" + Size(1 + i * 37));
  }
  ASSERT_TRUE(window.Shows(expected));
  // The additions told by the fill reach the list after its rows.
  TMainThreadQueue::PumpUntil([] { return false; }, std::chrono::milliseconds(700));
  EXPECT_EQ(window.Rows(), expected);
  for (PVirtualNode node = window.View.GetFirst(); node; node = window.View.GetNextSibling(node)) {
    std::vector<std::string> texts = window.Details->GetRowTexts(node);
    struct stat st {};
    ASSERT_EQ(::stat((tree.Path() + "/many/" + texts.at(0)).c_str(), &st), 0) << texts.at(0);
    EXPECT_EQ(texts.at(2), Size(static_cast<int64_t>(st.st_blocks) * 512)) << texts.at(0);
  }
  EXPECT_FALSE(many->GetFolderState().Contains(TFolderState::fsUpdatePending));
  EXPECT_TRUE(window.View.toolTip().isEmpty());
  EXPECT_FALSE(window.View.viewport()->testAttribute(Qt::WA_SetCursor));
  window.Details->Dispose();
}

// Additions told in one batch: a row for each new file of the shown folder, none for a file the
// list shows already or for one told twice, none for a file of another folder.
TEST_F(DetailsList, AdditionsToldInOneBatchGiveEachNewFileOneRow) {
  TWindowScan scan(tree.Path() + "/");
  ASSERT_TRUE(scan.Root);
  ASSERT_TRUE(scan.PumpUntilFinished());
  TDetailsWindow window;
  window.Details->SortBy(TMetaDataHelper::FromViewType(V::vt_Name));
  Ref<IHierarchicalElement> beta = Child(scan.Root->GetHierarchicalObject(), "beta");
  Ref<IHierarchicalElement> alpha = Child(scan.Root->GetHierarchicalObject(), "alpha");
  ASSERT_TRUE(beta && alpha);
  window.Manager->SetCurrentHierarchicalObject(beta);
  std::vector<std::string> rows;
  for (int i = 0; i < 12; ++i) rows.push_back("b" + std::to_string(i) + ".bin|" + Size(200));
  ASSERT_TRUE(window.Shows(rows));

  // Two new nodes below beta, copies of a shown file, and a file of alpha.
  Ref<IFolderData> folder = Query<IFolderData>(beta);
  Ref<IHierarchicalElement> shown;
  for (PVirtualNode node = window.View.GetFirst(); node && !shown; node = window.View.GetNextSibling(node))
    shown = window.View.GetNodeRef<IHierarchicalElement>(node);
  ASSERT_TRUE(folder && shown);
  std::vector<Ref<IHierarchicalObject>> batch;
  for (int i = 0; i < 2; ++i) {
    Ref<TCustomFileData> copy = TCustomFileData::CreateCopy(Query<IFolderData>(shown));
    copy->SetParentFolder(folder, false);
    folder->AddChild(Ref<IFolderData>(copy));
    batch.emplace_back(copy);
    batch.emplace_back(copy);
  }
  auto alphaFiles = alpha->GetEnumeratorFiltered(TRecursionLevel::AllFiles())->GetValue();
  ASSERT_TRUE(alphaFiles->MoveNext());
  batch.emplace_back(alphaFiles->GetCurrent());
  batch.emplace_back(shown);
  auto* root = dynamic_cast<TBaseRoot*>(scan.Root.Get());
  ASSERT_TRUE(root);
  root->NotifyBatch(batch, TElementOperation::tvoAdd);
  TMainThreadQueue::PumpUntil([] { return false; }, std::chrono::milliseconds(700));

  std::vector<std::string> expected = rows;
  for (int i = 0; i < 2; ++i) expected.push_back(shown->GetObjectName() + "|" + Size(200));
  std::vector<std::string> now = window.Rows();
  std::sort(expected.begin(), expected.end());
  std::sort(now.begin(), now.end());
  EXPECT_EQ(now, expected);
  window.Details->Dispose();
}

TEST_F(DetailsList, ListsSubFoldersBeforeFilesAndNothingElse) {
  TWindowScan scan(tree.Path() + "/");
  Ref<IHierarchicalRoot> root = scan.Root;
  ASSERT_TRUE(root);
  ASSERT_TRUE(scan.PumpUntilFinished());
  auto provider = Make<TDetailsViewModelProvider>("Details");
  std::vector<std::pair<THierarchicalObjectType, std::string>> rows;
  // Off the main thread the provider waits for the folder's files.
  std::thread worker([&] {
    for (const Ref<IMetaDataFormatter>& row :
         provider->ComputeViewModel(Ref<IHierarchicalObject>(root->GetHierarchicalObject()))->GetEnumerator()) {
      auto object = Query<IHierarchicalObject>(row);
      rows.emplace_back(object->GetHierarchicalObjectType(), object->GetFormattedString(TMetaDataHelper::FromViewType(V::vt_Name)));
    }
  });
  worker.join();
  ASSERT_EQ(rows.size(), 5u);
  std::set<std::string> folders, files;
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].first, i < 3 ? THierarchicalObjectType::htFolder : THierarchicalObjectType::htFile) << rows[i].second;
    (i < 3 ? folders : files).insert(rows[i].second);
  }
  EXPECT_EQ(folders, (std::set<std::string>{"alpha", "beta", "empty"}));
  EXPECT_EQ(files, (std::set<std::string>{"top1.txt", "top2.txt"}));
}

TEST_F(DetailsList, FileAgeColumnsAreTitledByTheScansIntervalsAfterARefill) {
  TWindowScan scan(tree.Path() + "/");
  TDetailsWindow window;
  const TMetaData age{TStatisticsColumns::FileAgesFormatId(), 30};
  window.Details->SetColumns({{TMetaDataHelper::FromViewType(V::vt_Name), "Name"},
                              {TMetaDataHelper::FromViewType(V::vt_Size), "Size"},
                              {age, "age"}});
  ASSERT_TRUE(scan.PumpUntilFinished());
  auto vastmere = Query<IVastmereRoot>(scan.Root);
  ASSERT_TRUE(vastmere && vastmere->GetFileAges());
  TColumnInfo expected;
  TFileAgesColumInfoProvider::GetColumnInfoForFileAges(age, vastmere->GetFileAges(), expected);
  ASSERT_FALSE(expected.fTitle.empty());
  window.Manager->SetCurrentHierarchicalObject(scan.Top());
  EXPECT_TRUE(TMainThreadQueue::PumpUntil([&] { return window.View.Column(2).Text == expected.fTitle; }, std::chrono::seconds(10)));
  EXPECT_EQ(window.View.Column(2).Hint, expected.fTitle);
  EXPECT_EQ(window.View.Column(1).Text, "Size");
  // The list's background takes drops into the folder it shows.
  Ref<IDropTarget> background = window.Details->GetBackgroundDropTarget();
  auto* files = dynamic_cast<TFileSystemDropTarget*>(background.Get());
  ASSERT_TRUE(files);
  EXPECT_EQ(files->Folder(), tree.Path());
  window.Details->Dispose();
}

TEST(DetailsListHints, EachSeparatorStartsALine) {
  struct TCase {
    std::string Text, Hint;
  };
  for (const TCase& c : std::vector<TCase>{{"plain text", "plain text"},
                                           {"one | two | three", "one\ntwo\nthree"},
                                           {" a |  b | c ", "a\nb\nc"},
                                           {"", ""}})
    EXPECT_EQ(TKivDetailsListPresenter::CellTextToHint(c.Text), c.Hint) << c.Text;
}

namespace {

// The bytes of the files below a folder, as the disk has them now.
int64_t BytesOnDisk(const std::string& pFolder) {
  int64_t bytes = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(pFolder))
    if (entry.is_regular_file() && !entry.is_symlink()) bytes += static_cast<int64_t>(entry.file_size());
  return bytes;
}

} // namespace

TEST_F(DetailsList, FilesDroppedOnAFoldersRowGoIntoItAndOnTheEmptySpaceIntoTheShownFolder) {
  TWindowScan scan(tree.Path() + "/");
  TDetailsWindow window;
  window.View.resize(400, 400);
  window.Details->SortBy(TMetaDataHelper::FromViewType(V::vt_Name));
  ASSERT_TRUE(scan.PumpUntilFinished());
  window.Manager->SetCurrentHierarchicalObject(scan.Top());
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return window.Rows().size() == 5; }, std::chrono::seconds(10)));
  auto rowPoint = [&](const std::string& pName) {
    for (PVirtualNode node = window.View.GetFirst(); node; node = window.View.GetNextSibling(node))
      if (window.Details->GetCellText(node, 0) == pName) return window.View.visualRect(window.View.IndexOf(node)).center();
    return QPoint(-1, -1);
  };
  const QPoint empty(5, window.View.viewport()->height() - 3);
  PVirtualNode none = nullptr;
  ASSERT_EQ(window.View.DropModeAt(empty, none), TDropMode::dmNowhere);
  Ref<IHierarchicalElement> top = scan.Top(), alpha = Child(top, "alpha");
  ASSERT_TRUE(alpha);
  auto totalsExact = [&] {
    return TMainThreadQueue::PumpUntil(
        [&] { return top->GetSize() == BytesOnDisk(tree.Path()) && alpha->GetSize() == BytesOnDisk(tree.At("alpha")); },
        std::chrono::seconds(10));
  };

  // Onto a folder's row, without a key: moved there (one file system).
  EXPECT_TRUE(DropAt(window.View, {tree.At("top1.txt")}, rowPoint("alpha"), Qt::NoModifier));
  EXPECT_FALSE(std::filesystem::exists(tree.At("top1.txt")));
  EXPECT_EQ(std::filesystem::file_size(tree.At("alpha/top1.txt")), 500u);
  EXPECT_TRUE(totalsExact());
  EXPECT_EQ(alpha->GetSize(), 4600);
  // Onto the empty space with Ctrl: copied into the shown folder.
  EXPECT_TRUE(DropAt(window.View, {tree.At("alpha/a2.bin")}, empty, Qt::ControlModifier));
  EXPECT_TRUE(std::filesystem::exists(tree.At("alpha/a2.bin")));
  EXPECT_EQ(std::filesystem::file_size(tree.At("a2.bin")), 1000u);
  EXPECT_TRUE(totalsExact());
  // Onto a file's row: into the shown folder too, where the file lies already: nothing to do.
  EXPECT_FALSE(DropAt(window.View, {tree.At("top2.txt")}, rowPoint("top2.txt"), Qt::NoModifier));
  // A folder onto its own row goes nowhere.
  EXPECT_FALSE(DropAt(window.View, {tree.At("beta")}, rowPoint("beta"), Qt::NoModifier));
  EXPECT_TRUE(std::filesystem::exists(tree.At("top2.txt")));
  EXPECT_TRUE(std::filesystem::is_directory(tree.At("beta")));
  // The list follows what the drops did.
  EXPECT_TRUE(window.Shows({"alpha|" + Size(4600), "beta|" + Size(2400), "empty|" + Size(0), "a2.bin|" + Size(1000),
                            "top2.txt|" + Size(700)}));
  window.Details->Dispose();
}
