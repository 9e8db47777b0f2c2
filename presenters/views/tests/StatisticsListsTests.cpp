// The statistics lists over a real tree scanned by the engine: the extension and owner lists show
// exactly what the files on disk add up to (per key: bytes and file count), follow the current
// folder and sort both ways; the top-files list shows the scan's largest files.
#include "presenters/views/tests/ViewsTestSupport.h"

#include "expressions/Kiv.Expressions.Interfaces.h"
#include "model/Kiv.Hierarchical.Data.Options.h"
#include "presenters/views/Kiv.Presenter.Statistics.h"
#include "ui/controls/Kiv.Quota.h"
#include "presenters/views/Kiv.ViewModel.AssocSizeArray.h"

#include <QApplication>
#include <QKeyEvent>

#include <algorithm>
#include <filesystem>
#include <map>
#include <pwd.h>
#include <sys/stat.h>

using namespace kiv;
using namespace kiv::views_test;
using namespace kiv::scan_test;
using V = TViewType;

namespace {

TShellColumnId StatisticsListsCol(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// What one key adds up to. The defaulted comparison lets whole maps of sums be compared with ==,
// which is how Shows decides that a list is right.
struct TSums {
  int64_t Bytes = 0;
  int64_t Files = 0;
  bool operator==(const TSums&) const = default;
};
using TKeySums = std::map<std::string, TSums>;

// Gives the key a file is counted under: "b.TXT" becomes ".txt", and "README", which has no
// extension, becomes ".", the key the list's rows use for such files. The character is taken as
// unsigned because tolower is undefined for negative values.
std::string ExtensionOf(const std::filesystem::path& pPath) {
  std::string extension = pPath.extension().string();
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return extension.empty() ? "." : extension;
}

// What the files below a folder add up to, by extension and by owner, read from disk.
void SumsOnDisk(const std::string& pFolder, TKeySums& pExtensions, TKeySums& pOwners) {
  // The results are added to the maps passed in, so one map can collect several folders. The
  // asserts below need a function that returns void, hence the output parameters.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(pFolder)) {
    // Folders have sizes of their own on disk, which belong to no extension.
    if (!entry.is_regular_file()) continue;
    struct stat info {};
    ASSERT_EQ(stat(entry.path().c_str(), &info), 0);
    const int64_t bytes = static_cast<int64_t>(entry.file_size());
    TSums& extension = pExtensions[ExtensionOf(entry.path())];
    extension.Bytes += bytes;
    ++extension.Files;
    // getpwuid returns storage that a later call may overwrite, so the name is copied into the map
    // key right away.
    const passwd* owner = getpwuid(info.st_uid);
    // An account without an entry in the user database is counted under its number.
    TSums& user = pOwners[owner ? owner->pw_name : std::to_string(info.st_uid)];
    user.Bytes += bytes;
    ++user.Files;
  }
}

// A row's key without regard to case: an extension's row keeps the spelling the scan met first.
std::string LowerKey(const Ref<IMetaDataFormatter>& pRow) {
  std::string key = TAssocSizeArrayViewModelProvider::KeyOf(pRow);
  std::ranges::transform(key, key.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return key;
}

// The top-level rows of a statistics list by key.
TKeySums ShownSums(TVirtualStringTreeEx& pView) {
  // The map drops the display order, so this suits checks of content; FirstColumn serves the
  // checks of order.
  TKeySums shown;
  for (PVirtualNode node = pView.GetFirst(); node; node = pView.GetNextSibling(node)) {
    Ref<IMetaDataFormatter> row = pView.GetNodeRef<IMetaDataFormatter>(node);
    // Assigned rather than added: if .txt and .TXT came as two rows, the later one would replace
    // the earlier and the comparison with the disk would fail.
    shown[LowerKey(row)] = {row->GetPlainValue(StatisticsListsCol(V::vt_Size)), row->GetPlainValue(StatisticsListsCol(V::vt_Files))};
  }
  return shown;
}

// The texts of column 0 in display order, for checks of sorting. They are in lower case because a
// row may show .TXT or .txt, depending on which file the scan met first. Files without an
// extension read "(none)" here, while LowerKey gives ".".
std::vector<std::string> FirstColumn(TKivBaseListPresenter<Ref<IHierarchicalElement>>& pList) {
  std::vector<std::string> texts;
  TVirtualStringTreeEx& view = *pList.GetView();
  for (PVirtualNode node = view.GetFirst(); node; node = view.GetNextSibling(node)) {
    std::string text = pList.GetCellText(node, 0);
    std::ranges::transform(text, text.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    texts.push_back(text);
  }
  return texts;
}

// One entry per key for failure messages, as bytes and file count; the whole fixture gives
// ".txt=2400/4 ".
std::string Describe(const TKeySums& pSums) {
  std::string text;
  for (const auto& [key, sums] : pSums) text += key + "=" + std::to_string(sums.Bytes) + "/" + std::to_string(sums.Files) + " ";
  return text;
}

// The positions matter to the tests: OnHeaderClick and GetCellText take them as numbers, with Name
// at 0 and Size at 1.
const std::vector<TListColumn> StatisticsColumns{{StatisticsListsCol(V::vt_Name), "Name"},
                                                {StatisticsListsCol(V::vt_Size), "Size", 100, true},
                                                {StatisticsListsCol(V::vt_Files), "Files", 100, true},
                                                {StatisticsListsCol(V::vt_Percent), "Percent", 100, true}};

// The three statistics lists under one manager, so a single SetCurrentHierarchicalObject reaches
// each of them. The views are declared before the presenters and are therefore destroyed after
// them.
struct TStatisticsWindow {
  Ref<TRaziRovorAzidodovirPresenterManager> Manager = Make<TRaziRovorAzidodovirPresenterManager>(Ref<IPresenterView>(Make<TAllVisible>()));
  TVirtualStringTreeEx ExtensionsView, UsersView, TopFilesView;
  Ref<TVMPExtensionsListPresenter> Extensions;
  Ref<TVMPUsersListPresenter> Users;
  Ref<TVMPTopFilesListPresenter> TopFiles;

  TStatisticsWindow() {
    using TManager = Ref<IPresenterManager<Ref<IHierarchicalElement>>>;
    Extensions = Make<TVMPExtensionsListPresenter>(TManager(Manager), IdOf("ExtensionsList"), &ExtensionsView,
                                                   Make<TVastmereExtensionsViewModelProvider>("Extensions"));
    Users = Make<TVMPUsersListPresenter>(TManager(Manager), IdOf("UsersList"), &UsersView,
                                         Make<TVastmereUsersViewModelProvider>("Users"));
    TopFiles = Make<TVMPTopFilesListPresenter>(TManager(Manager), IdOf("TopFilesList"), &TopFilesView,
                                               Make<TTopFilesViewModelProvider>("Top files"));
    // The extension and owner lists share one column set because both show sums per key. The
    // top-files list shows single files and has columns of its own.
    Extensions->SetColumns(StatisticsColumns);
    Users->SetColumns(StatisticsColumns);
    TopFiles->SetColumns({{StatisticsListsCol(V::vt_Name), "Name"}, {StatisticsListsCol(V::vt_Size), "Size", 100, true}, {StatisticsListsCol(V::vt_LastChange), "Last change"},
                          {StatisticsListsCol(V::vt_DisplayPathWithoutName), "Path"}});
    Manager->RegisterPresenter(IdOf("ExtensionsList"), Ref<IPresenter<Ref<IHierarchicalElement>>>(Extensions), true);
    Manager->RegisterPresenter(IdOf("UsersList"), Ref<IPresenter<Ref<IHierarchicalElement>>>(Users), true);
    Manager->RegisterPresenter(IdOf("TopFilesList"), Ref<IPresenter<Ref<IHierarchicalElement>>>(TopFiles), true);
  }
  ~TStatisticsWindow() {
    // Disposes of the manager the lists are registered with while the views still exist, then runs
    // what is waiting for the main thread.
    Manager->Dispose();
    TMainThreadQueue::CheckSynchronize();
  }
  // Runs the main-thread queue until the rows have exactly the expected keys and sums, in whatever
  // order, or 20 seconds pass. A failure prints both sides, since a wrong sum is hard to find
  // otherwise.
  bool Shows(TVirtualStringTreeEx& pView, const TKeySums& pExpected) {
    TKeySums last;
    const bool ok = TMainThreadQueue::PumpUntil([&] { return (last = ShownSums(pView)) == pExpected; }, std::chrono::seconds(20));
    if (!ok) ADD_FAILURE() << "shown: " << Describe(last) << " expected: " << Describe(pExpected);
    return ok;
  }
};

// A small tree with known sums: .jpg 13500, .mkv 9000, .pdf 5000, .txt 2400 and 130 bytes without
// an extension. No two sums are equal, so sorting by size has one right answer.
class StatisticsLists : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterRoots();
    options = Make<TKIVVedoZaredGlobalOptions>();
    options->AssignToGlobalInstance();
    options->SetSizeUnit(TSizeUnit::suByte);
    // Without grouping each top-level row is one extension; the grouping test turns it on for
    // itself.
    options->SetGroupExtensionsByFileType(false);
    tree.Dir("docs/old");
    tree.File("docs/a.txt", 1200);
    // The upper-case spelling has to end up in the same row as the other .txt files.
    tree.File("docs/b.TXT", 800);
    tree.File("docs/report.pdf", 5000);
    tree.File("docs/old/c.txt", 300);
    // README and Makefile together make up the key ".", with 130 bytes in two files.
    tree.File("docs/old/README", 90);
    tree.Dir("media");
    tree.File("media/x.jpg", 7000);
    tree.File("media/y.jpg", 6500);
    tree.File("media/clip.mkv", 9000);
    tree.File("Makefile", 40);
    tree.File("notes.txt", 100);
  }

  Ref<TKIVVedoZaredGlobalOptions> options;
  TFixtureTree tree;
};

} // namespace

// The expected sums are read from the disk by SumsOnDisk, independently of the engine. The lists
// are compared for the top folder first and then for docs, where the percent column and the texts
// of the "(none)" row are checked as well.
TEST_F(StatisticsLists, ExtensionAndOwnerRowsAreTheSumsOfTheFilesOnDiskAndFollowTheCurrentFolder) {
  TStatisticsWindow window;
  EXPECT_EQ(window.ExtensionsView.objectName().toStdString(), "ExtensionsList");
  EXPECT_EQ(window.UsersView.objectName().toStdString(), "UsersList");
  EXPECT_EQ(window.TopFilesView.objectName().toStdString(), "TopFilesList");

  TWindowScan scan(tree.Path() + "/");
  ASSERT_TRUE(scan.Root);
  // Shown from the start: the lists follow the scan to its end without being told again.
  window.Manager->SetCurrentHierarchicalObject(scan.Top());
  ASSERT_TRUE(scan.PumpUntilFinished());

  TKeySums extensions, owners;
  // Read after the scan has ended and straight from the fixture, so a miscount in the engine
  // cannot repeat itself here.
  SumsOnDisk(tree.Path(), extensions, owners);
  // .txt (in either case), .pdf, .jpg, .mkv and "." for README and Makefile.
  ASSERT_EQ(extensions.size(), 5u);
  EXPECT_TRUE(window.Shows(window.ExtensionsView, extensions));
  EXPECT_TRUE(window.Shows(window.UsersView, owners));

  // Another folder of the scan: its own statistics.
  Ref<IHierarchicalElement> docs = Child(scan.Top(), "docs");
  ASSERT_TRUE(docs);
  window.Manager->SetCurrentHierarchicalObject(docs);
  TKeySums docsExtensions, docsOwners;
  SumsOnDisk(tree.At("docs"), docsExtensions, docsOwners);
  // Within docs the sums are .txt 2300 in three files, .pdf 5000 in one and "." 90 in one. Rows
  // left over from the top folder would make this fail.
  EXPECT_TRUE(window.Shows(window.ExtensionsView, docsExtensions));
  EXPECT_TRUE(window.Shows(window.UsersView, docsOwners));

  // The percent column is each key's share of the folder; the name of "." reads "(none)".
  TVirtualStringTreeEx& view = window.ExtensionsView;
  // Shares are whole numbers in millionths, so 1000000 stands for the full folder.
  int64_t percentSum = 0;
  bool none = false;
  Ref<TAssocSizeArrayViewModelProvider> provider(dynamic_cast<TAssocSizeArrayViewModelProvider*>(window.Extensions->GetListViewModelProvider().Get()));
  // The cast gives null if the list has another kind of provider, and the calls below need this
  // one.
  ASSERT_TRUE(provider);
  for (PVirtualNode node = view.GetFirst(); node; node = view.GetNextSibling(node)) {
    Ref<IMetaDataFormatter> row = view.GetNodeRef<IMetaDataFormatter>(node);
    // The folder is passed along because a share needs its total as the base.
    percentSum += provider->GetCellValue(row, StatisticsListsCol(V::vt_Percent), Ref<IHierarchicalObject>(docs));
    if (window.Extensions->GetCellText(node, 0) == "(none)") {
      none = true;
      // Files without an extension: named "(none)", typed and hinted as such.
      EXPECT_EQ(provider->GetCellText(row, StatisticsListsCol(V::vt_FileType), Ref<IHierarchicalObject>(docs), TSizeFormat::Plain()),
                "No file extension");
      EXPECT_EQ(window.Extensions->GetHintAt(node), "No file extension");
    }
  }
  EXPECT_TRUE(none);
  // A column the rows do not have (kept in a column set from a comparison) gives empty cells.
  Ref<IMetaDataFormatter> first = view.GetNodeRef<IMetaDataFormatter>(view.GetFirst());
  // No comparison has been made, so there is no size change to show: the text is empty and the
  // value is None rather than 0, which would mean unchanged.
  EXPECT_EQ(provider->GetCellText(first, StatisticsListsCol(V::vt_SizeChange), Ref<IHierarchicalObject>(docs), TSizeFormat::Plain()), "");
  EXPECT_EQ(provider->GetCellValue(first, StatisticsListsCol(V::vt_SizeChange), Ref<IHierarchicalObject>(docs)), TPlainValue::None);
  // The shares of the allocated bytes add up to the files' part of the folder (rounding per
  // row): the blocks of the folders' own lists of names are no extension's.
  int64_t filesAllocated = 0;
  // Allocated bytes come from stat, because file_size gives the length of a file and not the space
  // it takes up on disk. st_blocks counts units of 512 bytes whatever block size the file system
  // uses.
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.At("docs"))) {
    struct stat info {};
    if (entry.is_regular_file() && stat(entry.path().c_str(), &info) == 0)
      filesAllocated += static_cast<int64_t>(info.st_blocks) * 512;
  }
  const double folderAllocated = static_cast<double>(docs->GetPlainValue(StatisticsListsCol(V::vt_Allocated)));
  // The next line divides by this value.
  ASSERT_GT(folderAllocated, 0.0);
  // Each of the three rows is rounded to a whole millionth, so a tolerance of 5 covers the
  // rounding and little else.
  EXPECT_NEAR(static_cast<double>(percentSum), 1000000.0 * static_cast<double>(filesAllocated) / folderAllocated, 5.0);
}

// The clicks are made one after the other on the same list, so each case starts from the sort
// order the case before it left. The order of the cases is part of the test.
TEST_F(StatisticsLists, ExtensionRowsSortBothWaysByEveryKindOfColumn) {
  TStatisticsWindow window;
  TWindowScan scan(tree.Path() + "/");
  ASSERT_TRUE(scan.PumpUntilFinished());
  window.Manager->SetCurrentHierarchicalObject(scan.Top());
  TKeySums extensions, owners;
  SumsOnDisk(tree.Path(), extensions, owners);
  ASSERT_TRUE(window.Shows(window.ExtensionsView, extensions));

  // Created at full size because transform writes through begin() and does not make the vector
  // grow.
  std::vector<std::pair<std::string, int64_t>> bySize(extensions.size());
  // The key "." is replaced by "(none)", the text FirstColumn will read from the list.
  std::ranges::transform(extensions, bySize.begin(), [](const auto& e) { return std::pair{e.first == "." ? "(none)" : e.first, e.second.Bytes}; });
  std::ranges::sort(bySize, [](const auto& a, const auto& b) { return a.second > b.second; });
  std::vector<std::string> largestFirst;
  for (const auto& [key, bytes] : bySize) largestFirst.push_back(key);

  struct TCase {
    int Column;
    std::vector<std::string> Expected;
  };
  // "(none)" leads by its text as well as by its key: "(" sorts before ".", and "." sorts before
  // ".jpg".
  std::vector<std::string> byName{"(none)", ".jpg", ".mkv", ".pdf", ".txt"};
  std::vector<std::string> smallestFirst(largestFirst.rbegin(), largestFirst.rend());
  std::vector<std::string> byNameDown(byName.rbegin(), byName.rend());
  // A header click starts numbers largest first and names A to Z; a second click turns it.
  for (const TCase& test : {TCase{0, byName}, TCase{0, byNameDown}, TCase{1, largestFirst}, TCase{1, smallestFirst}}) {
    // The order is read straight after the click without running the queue, so sorting has to be
    // finished when OnHeaderClick returns.
    window.ExtensionsView.OnHeaderClick(test.Column);
    EXPECT_EQ(FirstColumn(*window.Extensions), test.Expected) << "column " << test.Column;
  }
}

// With grouping on, the top-level rows are file type groups and the extensions are their children.
// The test adds up the children itself and compares them with their group, with the disk and with
// the scan's top folder.
TEST_F(StatisticsLists, GroupedExtensionsAddUpToTheirMembers) {
  // Set before the lists are built and filled, so the first rows are already grouped.
  options->SetGroupExtensionsByFileType(true);
  TStatisticsWindow window;
  TWindowScan scan(tree.Path() + "/");
  ASSERT_TRUE(scan.PumpUntilFinished());
  window.Manager->SetCurrentHierarchicalObject(scan.Top());
  TKeySums extensions, owners;
  SumsOnDisk(tree.Path(), extensions, owners);
  TVirtualStringTreeEx& view = window.ExtensionsView;
  // How many groups there are depends on the file types, so the test waits for the first rows and
  // not for a number.
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return view.GetRootNodeCount() > 0; }, std::chrono::seconds(20)));

  // Every extension sits in a group whose sums are its members'; together they are the files.
  TKeySums members;
  int64_t groupBytes = 0;
  for (PVirtualNode group = view.GetFirst(); group; group = view.GetNextSibling(group)) {
    // Stops at once if a row is no group, since the loop below reads its children.
    ASSERT_TRUE(TKivSizeArrayBaseListPresenter::NodeIsFileTypeGroup(view, group));
    Ref<IMetaDataFormatter> row = view.GetNodeRef<IMetaDataFormatter>(group);
    int64_t sum = 0;
    for (PVirtualNode member : group->Children) {
      Ref<IMetaDataFormatter> entry = view.GetNodeRef<IMetaDataFormatter>(member);
      members[LowerKey(entry)] = TSums{entry->GetPlainValue(StatisticsListsCol(V::vt_Size)), entry->GetPlainValue(StatisticsListsCol(V::vt_Files))};
      sum += entry->GetPlainValue(StatisticsListsCol(V::vt_Size));
    }
    EXPECT_EQ(row->GetPlainValue(StatisticsListsCol(V::vt_Size)), sum) << row->GetFormattedString(StatisticsListsCol(V::vt_Name));
    groupBytes += sum;
  }
  // Equality of the maps means that no extension is missing from the groups and none has been
  // invented.
  EXPECT_EQ(members, extensions) << Describe(members);
  // Adds the groups up against the scan's own total, a figure that does not come from this list.
  EXPECT_EQ(groupBytes, scan.Top()->GetPlainValue(StatisticsListsCol(V::vt_Size)));

  // Expanded groups stay expanded over a rebuild.
  PVirtualNode first = view.GetFirst();
  // The key has to be read now: the rebuild replaces the nodes, and only the key still tells which
  // group this was.
  const std::string firstKey = window.Extensions->KeyOfNode(first);
  view.SetExpanded(first, true);
  // A changed configuration makes the list build its rows anew even though the folder stays the
  // same.
  window.Extensions->Update(scan.Top(), TUpdateLevel::ualConfigChanged);
  ASSERT_TRUE(TMainThreadQueue::PumpUntil(
      [&] { return view.GetFirst() && view.GetFirst() != first; }, std::chrono::seconds(20)));
  // Looks the group up by key among the new nodes. The old pointer served above as an address to
  // compare with and is not followed again.
  PVirtualNode again = nullptr;
  for (PVirtualNode node = view.GetFirst(); node; node = view.GetNextSibling(node))
    if (window.Extensions->KeyOfNode(node) == firstKey) again = node;
  ASSERT_TRUE(again);
  EXPECT_TRUE(view.GetExpanded(again));
}

// Follows two ways from a selected row to other parts of the program: Enter stores the row's key
// as the filter in the global options, and the selection is turned into a search expression that
// is then tried on files of the scan.
TEST_F(StatisticsLists, EnterFiltersAllViewsAndTheSelectedKeysBecomeASearch) {
  TStatisticsWindow window;
  TWindowScan scan(tree.Path() + "/");
  ASSERT_TRUE(scan.PumpUntilFinished());
  window.Manager->SetCurrentHierarchicalObject(scan.Top());
  TVirtualStringTreeEx& view = window.ExtensionsView;
  // Five rows are the five extensions of the fixture, so the list is complete before a row is
  // looked up.
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return view.GetRootNodeCount() == 5; }, std::chrono::seconds(20)));
  PVirtualNode jpg = nullptr;
  for (PVirtualNode node = view.GetFirst(); node; node = view.GetNextSibling(node))
    if (window.Extensions->KeyOfNode(node) == ".jpg") jpg = node;
  ASSERT_TRUE(jpg);
  view.SetSelected(jpg, true);
  QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
  // sendEvent delivers the key before it returns, so the filter can be read on the next line.
  QApplication::sendEvent(&view, &enter);
  const TShellColumnId filter = options->GetFilteredViewType();
  // The column's format identifier tells that the filter is by extension, and GetFilteredKey gives
  // the extension itself.
  EXPECT_EQ(filter.FormatId, TStatisticsColumns::ExtensionFormatId());
  EXPECT_EQ(window.Extensions->GetFilteredKey(), ".jpg");
  // An extension filter marks no row of the owners list.
  EXPECT_EQ(window.Users->GetFilteredKey(), "");
  EXPECT_EQ(window.Extensions->GetFilterCaption(false), "&Filter by this extension");

  // The search for files of the selected extensions: ".jpg" and the files without one.
  PVirtualNode none = nullptr;
  for (PVirtualNode node = view.GetFirst(); node; node = view.GetNextSibling(node))
    if (window.Extensions->KeyOfNode(node) == ".") none = node;
  ASSERT_TRUE(none);
  // .jpg is still selected, so this makes it two keys.
  view.SetSelected(none, true);
  Ref<IExpression> search = Query<ISearchExpressionExtractable>(window.Extensions)->CreateSearchExpression();
  ASSERT_TRUE(search);
  // Finds a file of the scan by its path on disk and tries the expression on it. A path that is
  // not found gives a null result and counts as no match.
  auto matches = [&](const std::string& pRelative) {
    Ref<IHierarchicalObject> file = scan.Root->FindElementByPath(tree.At(pRelative), true, {THierarchicalObjectType::htFile}, nullptr);
    Ref<IMatchResult> result = file ? search->Matches(*Ref<IMetaDataFormatter>(file)) : nullptr;
    return result && result->Value() == TMatchResultValue::Match;
  };
  EXPECT_TRUE(matches("media/x.jpg"));
  // Makefile has no extension and can match only through the selected "." row.
  EXPECT_TRUE(matches("Makefile"));
  EXPECT_FALSE(matches("media/clip.mkv"));
  EXPECT_FALSE(matches("notes.txt"));
}

// This list belongs to the scan and not to the current folder. The test therefore checks the
// entries once against the disk, sorts them, and then moves to another folder, where the same list
// object has to stay in place.
TEST_F(StatisticsLists, TopFilesShowTheScansLargestFilesWhateverFolderIsCurrent) {
  TStatisticsWindow window;
  TWindowScan scan(tree.Path() + "/");
  ASSERT_TRUE(scan.Root);
  window.Manager->SetCurrentHierarchicalObject(scan.Top());
  ASSERT_TRUE(scan.PumpUntilFinished());

  // The five largest files on disk (the scan keeps five), largest first.
  std::vector<std::pair<int64_t, std::string>> files;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(tree.Path()))
    if (entry.is_regular_file()) files.emplace_back(static_cast<int64_t>(entry.file_size()), entry.path().filename().string());
  // Pairs are compared by size first, which gives clip.mkv, x.jpg, y.jpg, report.pdf and a.txt,
  // with 9000 down to 1200 bytes.
  std::ranges::sort(files, std::greater<>());
  std::vector<std::string> largest;
  // The fixture has nine files, so reading five entries stays within the vector.
  for (size_t i = 0; i < 5; ++i) largest.push_back(files[i].second);

  window.TopFiles->SortBy(StatisticsListsCol(V::vt_Size));
  // Reads the names as they stand, without changing case, since each row is one file and not a
  // key.
  auto shown = [&] {
    std::vector<std::string> names;
    for (PVirtualNode node = window.TopFilesView.GetFirst(); node; node = window.TopFilesView.GetNextSibling(node))
      names.push_back(window.TopFiles->GetCellText(node, 0));
    return names;
  };
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return shown() == largest; }, std::chrono::seconds(20)))
      << "shown: " << shown().size();

  // Each entry shows the folder it is in.
  EXPECT_EQ(window.TopFiles->GetCellText(window.TopFilesView.GetFirst(), 3), tree.At("media/"));

  // Sorting by name and back; an unsupported column sorts by size, largest first.
  window.TopFiles->SortBy(StatisticsListsCol(V::vt_Name));
  std::vector<std::string> byName = largest;
  // Plain byte order is good enough here because the five names are in lower case.
  std::ranges::sort(byName);
  EXPECT_EQ(shown(), byName);
  window.TopFiles->SortBy(StatisticsListsCol(V::vt_LastChange));
  // Last change is column 2, yet the list reports column 1, the size, as the one it sorts by.
  EXPECT_EQ(window.TopFilesView.GetSortColumn(), 1);
  EXPECT_EQ(shown(), largest);

  // Another folder of the same scan keeps the list.
  Ref<TResultList> list = window.TopFiles->GetResultList();
  ASSERT_TRUE(list);
  window.Manager->SetCurrentHierarchicalObject(Child(scan.Top(), "media"));
  // The rows are expected to stay as they are, so there is no condition to wait for and the queue
  // is simply run for a moment.
  TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(50));
  // Compared by identity: the list is kept, not rebuilt with equal entries.
  EXPECT_TRUE(TGenerics::IsSameObject(window.TopFiles->GetResultList(), list));
  EXPECT_EQ(shown(), largest);
  window.Manager->SetCurrentHierarchicalObject(nullptr);
  TMainThreadQueue::CheckSynchronize(std::chrono::milliseconds(50));
  // Without a current element there is no scan to show files of, so the list does empty itself.
  EXPECT_TRUE(window.TopFiles->IsEmpty());
}

// An empty list can have two reasons, and the message has to tell them apart: the scan did not
// gather the statistics, or the folder has no files. The scan is started by hand here because it
// needs settings that differ from the usual test scan.
TEST_F(StatisticsLists, EmptyListsSayWhy) {
  tree.Dir("nothing");
  TScanSettings settings = AllStatistics(5);
  settings.NoGUI = false;
  // Leaves out the owner statistics while the extensions are still gathered, so the two lists end
  // up with different messages.
  settings.GroupUsers = false;
  TSettingsScope scope(settings);
  // Stands ready before the scan starts and is asked for this root's end below.
  TScanWaiter waiter;
  Ref<TDSMCustomRoots> roots = Make<TDSMCustomRoots>();
  Ref<IHierarchicalRoot> root = TDSMCustomRoots::Scan(tree.Path() + "/", Ref<IScanRoots>(roots), false);
  ASSERT_TRUE(root);
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return waiter.Finished(root.Get()); }, std::chrono::seconds(60)));
  {
    TStatisticsWindow window;
    window.Manager->SetCurrentHierarchicalObject(root->GetHierarchicalObject());
    auto message = [](TVirtualStringTreeEx& pView, const std::string& pExpected) {
      return TMainThreadQueue::PumpUntil([&] { return pView.GetEmptyListMessage() == pExpected; }, std::chrono::seconds(20));
    };
    // Owners were not gathered by this scan although the options would gather them now.
    EXPECT_TRUE(message(window.UsersView, "A rescan must be performed to gather this information."))
        << window.UsersView.GetEmptyListMessage();
    // The message stands in place of rows, not next to some.
    EXPECT_EQ(window.UsersView.GetRootNodeCount(), 0u);
    // Extensions were gathered for this scan, so their list has rows and no message.
    EXPECT_TRUE(message(window.ExtensionsView, ""));
    // A folder without files: empty, not short of statistics.
    window.Manager->SetCurrentHierarchicalObject(Child(root->GetHierarchicalObject(), "nothing"));
    EXPECT_TRUE(message(window.ExtensionsView, "This folder is empty")) << window.ExtensionsView.GetEmptyListMessage();
    // The same list had rows a moment ago; they have to be gone when the message appears.
    EXPECT_EQ(window.ExtensionsView.GetRootNodeCount(), 0u);
  }
  roots->Dispose();
  TMainThreadQueue::CheckSynchronize();
}

namespace {

// Options that show the growth of a compared scan, as the window does after a comparison.
class TGrowthOptions : public TKIVVedoZaredGlobalOptions {
public:
  // Fixed to true, so the growth columns do not depend on a stored setting.
  bool GetShowSizeChangesIfCompared() override { return true; }
};

} // namespace

// Scans the fixture, compares it with a second tree that plays the earlier state, and checks
// value, text, colour and sort order of the growth for each extension. The expected growth is
// worked out from both trees on disk.
TEST_F(StatisticsLists, AComparisonShowsEachKeysGrowthAndSortsItByValue) {
  auto growth = Make<TGrowthOptions>();
  // Takes the place of the options from SetUp, so unit and grouping have to be set again on this
  // instance. The last line of the test puts the fixture's options back.
  growth->AssignToGlobalInstance();
  growth->SetSizeUnit(TSizeUnit::suByte);
  growth->SetGroupExtensionsByFileType(false);
  // Byte counts, so that the growth can be read from the files themselves.
  TAssocSizeArraySettings::SetDefaultViewTypeForPercentProvider([] { return StatisticsListsCol(V::vt_Size); });
  // Takes the replaced default back on every way out of the test, including an ASSERT that returns
  // early.
  struct TResetPercent {
    ~TResetPercent() { TAssocSizeArraySettings::SetDefaultViewTypeForPercentProvider(nullptr); }
  } resetPercent;
  // The earlier state: .txt smaller, .log only then, .jpg the same, no .pdf, .mkv nor files without extension.
  TFixtureTree before;
  before.Dir("docs/old");
  // Before: .txt has 1000 + 300 + 100 = 1400 bytes. Now it has 2400, a growth of 1000.
  before.File("docs/a.txt", 1000);
  before.File("docs/old/c.txt", 300);
  before.File("docs/trace.log", 4096);
  before.Dir("media");
  before.File("media/x.jpg", 7000);
  before.File("media/y.jpg", 6500);
  before.File("notes.txt", 100);

  TStatisticsWindow window;
  // Replaces the usual columns: size change is column 2 and its percentage column 3, the numbers
  // the header clicks below use.
  window.Extensions->SetColumns({{StatisticsListsCol(V::vt_Name), "Name"},
                                 {StatisticsListsCol(V::vt_Size), "Size", 100, true},
                                 {StatisticsListsCol(V::vt_SizeChange), "Size change", 100, true},
                                 {StatisticsListsCol(V::vt_SizeChangePercent), "Change %", 100, true}});
  TWindowScan scan(tree.Path() + "/");
  ASSERT_TRUE(scan.PumpUntilFinished());
  Ref<IVastmereRoot> root = Query<IVastmereRoot>(scan.Root);
  ASSERT_TRUE(root);
  root->CompareWithPath(before.Path() + "/", static_cast<uint32_t>(TScanCompareType::sctPath), 0);
  // The comparison runs in the background. The compared state alone is not enough: scanning and
  // comparing must both be over before the figures are read.
  ASSERT_TRUE(TMainThreadQueue::PumpUntil(
      [&] {
        const TRootStates s = scan.Root->GetState();
        return s.Contains(TRootState::rsCompared) && !s.Contains(TRootState::rsScanning) &&
               !s.Contains(TRootState::rsComparing);
      },
      std::chrono::seconds(60)));

  TKeySums now, then, owners;
  SumsOnDisk(tree.Path(), now, owners);
  SumsOnDisk(before.Path(), then, owners);
  // Now minus before. A key that one side lacks starts at 0 in the map, so .pdf gives +5000 and
  // .log gives -4096.
  std::map<std::string, int64_t> expected;
  for (const auto& [key, sums] : now) expected[key] += sums.Bytes;
  for (const auto& [key, sums] : then) expected[key] -= sums.Bytes;
  // These two make sure the trees really contain a key that vanished and one that did not change,
  // the cases the later checks are about.
  ASSERT_EQ(expected.at(".log"), -4096);
  ASSERT_EQ(expected.at(".jpg"), 0);

  // The folder is made current after the comparison, so the lists are filled from the compared
  // scan from the beginning.
  window.Manager->SetCurrentHierarchicalObject(scan.Top());
  Ref<TAssocSizeArrayViewModelProvider> provider(
      dynamic_cast<TAssocSizeArrayViewModelProvider*>(window.Extensions->GetListViewModelProvider().Get()));
  ASSERT_TRUE(provider);
  TVirtualStringTreeEx& view = window.ExtensionsView;
  // The growth per key as a number. The size change is a plain difference and needs no folder as a
  // base, hence the null argument.
  auto shownChanges = [&] {
    std::map<std::string, int64_t> shown;
    for (PVirtualNode node = view.GetFirst(); node; node = view.GetNextSibling(node))
      shown[LowerKey(view.GetNodeRef<IMetaDataFormatter>(node))] =
          provider->GetCellValue(view.GetNodeRef<IMetaDataFormatter>(node), StatisticsListsCol(V::vt_SizeChange), nullptr);
    return shown;
  };
  // A key that is gone since (.log) is listed too: the keys come from the growth.
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return shownChanges() == expected; }, std::chrono::seconds(20)))
      << "rows: " << shownChanges().size() << " expected: " << expected.size();

  const Ref<IHierarchicalObject> top(scan.Top());
  const TSizeFormat bytes = TSizeFormat::Plain();
  for (PVirtualNode node = view.GetFirst(); node; node = view.GetNextSibling(node)) {
    Ref<IMetaDataFormatter> row = view.GetNodeRef<IMetaDataFormatter>(node);
    const std::string key = LowerKey(row);
    const int64_t change = expected.at(key);
    // .log is listed but no longer on disk, so its present size counts as 0.
    const int64_t current = now.count(key) ? now.at(key).Bytes : 0;
    const std::string text = provider->GetCellText(row, StatisticsListsCol(V::vt_SizeChange), top, bytes);
    const std::string percent = provider->GetCellText(row, StatisticsListsCol(V::vt_SizeChangePercent), top, bytes);
    TCustomStyleSettings style;
    provider->GetCellStyle(row, StatisticsListsCol(V::vt_SizeChange), top, style);
    if (change > 0) {
      EXPECT_EQ(text.front(), '+') << key << " " << text;
      EXPECT_EQ(style.FontColor, 0x0052BB) << key;
    } else if (change < 0) {
      EXPECT_EQ(text.front(), '-') << key << " " << text;
      EXPECT_EQ(style.FontColor, 0x009900) << key;
    }
    // The change against what there was before, in millionths; all of it new has no base.
    const int64_t fraction = provider->GetCellValue(row, StatisticsListsCol(V::vt_SizeChangePercent), top);
    // If the change equals the present size, there was nothing before: 0 bytes, as for .pdf, .mkv
    // and ".". A percentage of 0 does not exist, so the value is Infinite.
    if (change == current && change != 0) {
      EXPECT_EQ(fraction, TPlainValue::Infinite) << key;
      EXPECT_EQ(percent, "+\u221E") << key;
    } else if (change == 0) {
      EXPECT_EQ(fraction, 0) << key;
    } else {
      // The size before is the present size minus the change. For .txt that is 1000 / (2400 -
      // 1000), or about 714286 millionths; for .log it is -4096 / (0 + 4096), or -1000000.
      EXPECT_NEAR(static_cast<double>(fraction), 1e6 * static_cast<double>(change) / static_cast<double>(current - change), 1.0)
          << key;
    }
  }
  // .txt grew by 1000 bytes on 1400: +71.43 per cent in two decimals.
  for (PVirtualNode node = view.GetFirst(); node; node = view.GetNextSibling(node))
    if (LowerKey(view.GetNodeRef<IMetaDataFormatter>(node)) == ".txt") {
      TSizeFormat twoDecimals = TSizeFormat::Plain();
      // Looking for "71" in the text leaves the decimal separator and the sign open.
      twoDecimals.Decimals = 2;
      EXPECT_EQ(provider->GetCellText(view.GetNodeRef<IMetaDataFormatter>(node), StatisticsListsCol(V::vt_SizeChange), top, bytes).front(), '+');
      EXPECT_NE(provider->GetCellText(view.GetNodeRef<IMetaDataFormatter>(node), StatisticsListsCol(V::vt_SizeChangePercent), top, twoDecimals)
                    .find("71"),
                std::string::npos);
    }

  // Sorted by the numbers, not their texts: by growth largest first, then turned; by percent
  // change the removed .log (-100 %) comes before the unchanged .jpg and the grown .txt.
  std::vector<std::pair<int64_t, std::string>> byChange;
  for (const auto& [key, change] : expected) byChange.emplace_back(change, key == "." ? "(none)" : key);
  // Largest growth first: .mkv, .pdf, .txt, "(none)", .jpg and .log. The name decides between
  // equal growths, so the expected list has one fixed order.
  std::ranges::sort(byChange, [](const auto& a, const auto& b) { return a.first != b.first ? a.first > b.first : a.second < b.second; });
  std::vector<std::string> largestFirst;
  for (const auto& entry : byChange) largestFirst.push_back(entry.second);
  window.ExtensionsView.OnHeaderClick(2);
  std::vector<std::string> shown = FirstColumn(*window.Extensions);
  // The loop below looks at neighbouring rows, so a missing row would go unnoticed there; the
  // number of rows is checked first.
  ASSERT_EQ(shown.size(), largestFirst.size());
  // Keys with the same growth may stand either way round; the growth itself must fall.
  for (size_t i = 0; i + 1 < shown.size(); ++i)
    EXPECT_GE(expected.at(shown[i] == "(none)" ? "." : shown[i]), expected.at(shown[i + 1] == "(none)" ? "." : shown[i + 1]))
        << i;
  window.ExtensionsView.OnHeaderClick(3);
  // The second click turns the order to smallest first, which puts -100 % before 0 % and 0 %
  // before +71 %.
  window.ExtensionsView.OnHeaderClick(3);
  shown = FirstColumn(*window.Extensions);
  // The position of a key in the shown order. A key that is not shown gets the position after the
  // last row.
  auto at = [&](const std::string& pKey) { return std::ranges::find(shown, pKey) - shown.begin(); };
  EXPECT_LT(at(".log"), at(".jpg"));
  EXPECT_LT(at(".jpg"), at(".txt"));
  options->AssignToGlobalInstance();
}

// A reader set by the test stands in for the system's quotas. It returns fixed numbers and writes
// down each request, so the test can check the cell texts as well as how often and for which path
// the quota was asked.
TEST_F(StatisticsLists, TheOwnersQuotaColumnsShowEachOwnersQuotaOnTheScannedVolume) {
  std::vector<std::string> asked;
  TQuota::SetReader([&](const std::string& pUser, const std::string& pPath, TUserQuotaValues& pValues) {
    asked.push_back(pUser + "@" + pPath);
    // The first value appears in the usage column and the third in the limit column; 1000 of 4000
    // gives the 25%.
    pValues = {1000, -1, 4000};
    return TQuotaReadResult::qrOk;
  });
  // The reader holds a reference to asked, so it has to be removed before asked goes. The guard is
  // declared after asked and therefore runs first, also when an ASSERT ends the test early.
  struct TResetReader {
    ~TResetReader() { TQuota::SetReader(nullptr); }
  } resetReader;
  TStatisticsWindow window;
  TWindowScan scan(tree.Path() + "/");
  ASSERT_TRUE(scan.PumpUntilFinished());
  window.Manager->SetCurrentHierarchicalObject(scan.Top());
  TKeySums extensions, owners;
  SumsOnDisk(tree.Path(), extensions, owners);
  // Waits for the complete rows, since the next steps take the first node of the view without
  // checking it.
  ASSERT_TRUE(window.Shows(window.UsersView, owners));
  Ref<TAssocSizeArrayViewModelProvider> provider(
      dynamic_cast<TAssocSizeArrayViewModelProvider*>(window.Users->GetListViewModelProvider().Get()));
  ASSERT_TRUE(provider);
  Ref<IMetaDataFormatter> row = window.UsersView.GetNodeRef<IMetaDataFormatter>(window.UsersView.GetFirst());
  const TSizeFormat bytes = TSizeFormat::Plain();
  const Ref<IHierarchicalObject> top(scan.Top());
  EXPECT_EQ(provider->GetCellText(row, StatisticsListsCol(V::vt_UserQuotaUsage), top, bytes), "1000  (25%)");
  EXPECT_EQ(provider->GetCellText(row, StatisticsListsCol(V::vt_UserQuotaLimit), top, bytes), "4000");
  // Asked once for the owner of the rows, on the scanned folder's volume.
  ASSERT_EQ(asked.size(), 1u);
  // The files of the fixture were created by the user who runs the test, so the first owner in the
  // map is the owner of the first row.
  EXPECT_EQ(asked.front(), owners.begin()->first + "@" + scan.Top()->GetFullPath());
}
