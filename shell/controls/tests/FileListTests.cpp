// The file list on real trees in a temporary folder: a background search fills it (non-recursive
// and recursive, the end reported once), sizes and counts are read on demand (folders counted in
// the background, once), folders sort before files, Delete takes rows off, never files, the rows
// follow deletions and renames on disk, files created in a searched folder join, and the keys and
// the context menu run the shell's commands on the selection.
#include "lib/core/Kiv.MainThread.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "shell/namespace/Kiv.Shell.Controls.Types.h"
#include "shell/controls/Kiv.Shell.FileList.h"
#include "shell/namespace/KivShellBrowser.h"
#include "testsupport/Kiv.Test.Pictures.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "testsupport/Kiv.Test.Wait.h"
#include "ui/controls/Kiv.UI.SharedResources.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QAction>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>

using namespace kiv;
using namespace std::chrono_literals;

namespace {

class FileList : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fTree.Valid());
    std::filesystem::create_directories(fTree.File("sub/deeper"));
    Write("a.txt", 10);
    Write("b.log", 200);
    Write("c.txt", 3000);
    Write("sub/d.txt", 40000);
    Write("sub/deeper/e.txt", 5);
    Write(".hidden", 7);
  }
  void Write(const std::string& pName, size_t pBytes) {
    std::ofstream(fTree.File(pName), std::ios::binary) << std::string(pBytes, 'x');
  }
  static bool WaitFor(const std::function<bool()>& pDone, std::chrono::milliseconds pTimeout = 15s) {
    return test::WaitFor(pDone, pTimeout);
  }
  std::vector<std::string> SortedPaths(TKivFileList& pList) {
    std::vector<std::string> paths = pList.Paths();
    for (std::string& path : paths) path = path.substr(fTree.Path().size() + 1);
    std::sort(paths.begin(), paths.end());
    return paths;
  }

  test::TTempDir fTree{"kiv-filelist"};
};

// Suggested paths that are addresses of a SharePoint site or of Google Drive are drawn with the
// program's own pictures; a site is named by the last part of its path, its host without one.
TEST_F(FileList, SharePointAndGoogleDriveAddressesShowTheProgramsIconsAndCaptions) {
  TKivResources& resources = TKivResources::Instance();
  // Another test may have put its own handler in place since the resources registered theirs.
  TGlobalCustomIconHandler::SetOnGetCustomIconForPath(
      [&resources](void* pSender, const std::string& pPath, TCustomizeIconEventArgs& pArgs) {
        resources.GetCustomIconForPath(pSender, pPath, pArgs);
      });
  auto image = [](const QIcon& pIcon) { return pIcon.pixmap(16, 16).toImage(); };
  struct TCase {
    std::string Path, Caption, Icon;
  };
  const std::vector<TCase> cases = {
      {"https://contoso.sharepoint.com/sites/Team/Docs/", "Docs", "kiv-sharepoint"},
      {"https://Contoso.SharePoint.com", "Contoso.SharePoint.com", "kiv-sharepoint"},
      {"https://drive.google.com/drive/my-drive", "https://drive.google.com/drive/my-drive", "kiv-google-drive"},
      {fTree.Path() + "/sub/", fTree.Path() + "/sub/", ""},
  };
  TKivFileList list(nullptr, false);
  list.SetFileSystemOnly(false);
  TKivShellListColumn column;
  column.Id = TShellColumns::Name();
  column.Title = "Suggested search path";
  list.AddShellColumn(column);
  for (const TCase& c : cases) {
    TKivFileListItem* row = list.Add(c.Path);
    ASSERT_TRUE(row) << c.Path;
    EXPECT_EQ(list.OnGetText(row->Node, 0), c.Caption) << c.Path;
    const QIcon icon = list.OnGetImage(row->Node, 0);
    ASSERT_FALSE(icon.isNull()) << c.Path;
    if (c.Icon.empty())
      EXPECT_TRUE(row->CustomIcon.isNull()) << "a folder keeps the system's icon";
    else
      EXPECT_EQ(image(icon), image(resources.IconForCurrentTheme(c.Icon))) << c.Path;
  }
  // A refresh names the rows the same way.
  list.FullRefresh();
  EXPECT_EQ(list.OnGetText(list.ReturnItemInList(cases[0].Path)->Node, 0), "Docs");
  if (!*test::WhyNoPictures()) {
    list.resize(520, 160);
    list.show();
    test::SavePicture(list, "file-list-addresses.png");
  }
}

TEST_F(FileList, ABackgroundSearchFillsTheListAndEndsOnce) {
  struct TCase {
    bool Recursive;
    std::string Filter;
    std::vector<std::string> Expected;
  };
  const std::vector<TCase> cases = {
      {false, "*", {"a.txt", "b.log", "c.txt", "sub/"}},
      {true, "*.txt", {"a.txt", "c.txt", "sub/d.txt", "sub/deeper/e.txt"}},
      {true, "*", {"a.txt", "b.log", "c.txt", "sub/", "sub/d.txt", "sub/deeper/", "sub/deeper/e.txt"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Filter + (c.Recursive ? " recursive" : ""));
    TKivFileList list;
    list.SetSortColumn(TKivFileList::colName);
    list.SearchOptions().SetRecursiveSearch(c.Recursive);
    list.SearchOptions().SetFilter(c.Filter);
    int ends = 0;
    list.OnEndSearch = [&] { ++ends; };
    list.Search(fTree.Path());
    ASSERT_TRUE(WaitFor([&] { return ends > 0; }));
    // Nothing more arrives after the end.
    WaitFor([] { return false; }, 200ms);
    EXPECT_EQ(ends, 1);
    EXPECT_EQ(SortedPaths(list), c.Expected);
    // Folders are marked as such and listed before the files.
    std::vector<TKivFileListItem*> rows = list.FileItems();
    auto firstFile = std::find_if(rows.begin(), rows.end(), [](TKivFileListItem* r) { return !r->IsFolder; });
    EXPECT_TRUE(std::all_of(firstFile, rows.end(), [](TKivFileListItem* r) { return !r->IsFolder; }));
  }
}

TEST_F(FileList, SizesAndCountsAreReadOnDemandFoldersInTheBackground) {
  TKivFileList list;
  list.Add(fTree.File("c.txt"));
  list.Add(fTree.File("sub") + "/");
  TKivFileListItem* file = list.ReturnItemInList(fTree.File("c.txt"));
  TKivFileListItem* folder = list.ReturnItemInList(fTree.File("sub"));
  ASSERT_TRUE(file && folder);
  EXPECT_EQ(file->FileSize, -1);
  EXPECT_EQ(list.FileSize(*file), 3000);
  EXPECT_EQ(list.FileCount(*file), 1);

  int changes = 0;
  list.OnItemChanged = [&](TKivCustomFileList&, TKivFileListItem& pItem) {
    if (&pItem == folder) ++changes;
  };
  EXPECT_EQ(list.FileSize(*folder), 0);
  // A second read starts no second count.
  EXPECT_EQ(list.TotalFileSize(), 3000);
  ASSERT_TRUE(WaitFor([&] { return changes > 0; }));
  WaitFor([] { return false; }, 200ms);
  EXPECT_EQ(changes, 1);
  EXPECT_EQ(list.FileSize(*folder), 40005);
  EXPECT_EQ(list.FileCount(*folder), 2);
  EXPECT_EQ(list.TotalFileSize(), 43005);
  EXPECT_EQ(list.TotalFileCount(), 3);

  // A count cancelled by ResetSize never arrives; the next read counts again.
  list.ResetSize(*folder);
  EXPECT_EQ(list.FileSize(*folder), 0);
  list.ResetSize(*folder);
  changes = 0;
  WaitFor([] { return false; }, 300ms);
  EXPECT_EQ(changes, 0);
  EXPECT_EQ(folder->FileSize, -1);
}

TEST_F(FileList, RowsAreReferencesDeleteTakesThemOffAndDuplicatesFollowTheSwitch) {
  TKivCustomFileList custom;
  ASSERT_TRUE(custom.Add(fTree.File("a.txt")));
  EXPECT_FALSE(custom.Add(fTree.File("a.txt")));
  custom.SetCheckIfExists(true);
  EXPECT_FALSE(custom.Add(fTree.File("missing.txt")));

  TKivFileList list;
  ASSERT_TRUE(list.GetAllowDuplicates());
  list.Add(fTree.File("a.txt"));
  list.Add(fTree.File("a.txt"));
  EXPECT_EQ(list.ItemCount(), 2);
  list.SelectAll();
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
  QApplication::sendEvent(&list, &del);
  EXPECT_EQ(list.ItemCount(), 0);
  EXPECT_TRUE(std::filesystem::exists(fTree.File("a.txt")));

  // Ctrl+V adds the copied files as rows (folders as folders); a handler may refuse them.
  auto* copied = new QMimeData;
  copied->setUrls({QUrl::fromLocalFile(QString::fromStdString(fTree.File("b.log"))),
                   QUrl::fromLocalFile(QString::fromStdString(fTree.File("sub")))});
  QApplication::clipboard()->setMimeData(copied);
  bool allow = false;
  list.OnBeforePaste = [&](const std::vector<std::string>& pFiles) { return allow && pFiles.size() == 2; };
  QKeyEvent paste(QEvent::KeyPress, Qt::Key_V, Qt::ControlModifier);
  QApplication::sendEvent(&list, &paste);
  EXPECT_EQ(list.ItemCount(), 0);
  allow = true;
  QApplication::sendEvent(&list, &paste);
  ASSERT_EQ(list.ItemCount(), 2);
  EXPECT_TRUE(list.ReturnItemInList(fTree.File("sub"))->IsFolder);
  list.Clear();

  // Files dropped with Shift (a move) become rows; the drop reports no move, so the source keeps
  // its files.
  auto* dragged = new QMimeData;
  dragged->setUrls({QUrl::fromLocalFile(QString::fromStdString(fTree.File("c.txt")))});
  list.resize(300, 200);
  list.show();
  // Qt hands a drop only to the widget that took the drag's entry.
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, dragged, Qt::LeftButton,
                        Qt::ShiftModifier);
  QApplication::sendEvent(list.viewport(), &enter);
  ASSERT_TRUE(enter.isAccepted());
  EXPECT_EQ(enter.dropAction(), Qt::LinkAction);
  QDropEvent drop(QPointF(5, 5), Qt::CopyAction | Qt::MoveAction | Qt::LinkAction, dragged, Qt::LeftButton,
                  Qt::ShiftModifier);
  QApplication::sendEvent(list.viewport(), &drop);
  EXPECT_TRUE(drop.isAccepted());
  EXPECT_NE(drop.dropAction(), Qt::MoveAction);
  EXPECT_TRUE(list.ReturnItemInList(fTree.File("c.txt")));
  delete dragged;
  list.Clear();

  // A row's info tip names its type, size and date; a volume root and another machine's path get
  // none.
  TKivFileListItem* tipped = list.Add(fTree.File("c.txt"));
  const std::string tip = list.InfoTip(*tipped);
  EXPECT_NE(tip.find("Size: "), std::string::npos) << tip;
  EXPECT_NE(tip.find("Date modified: "), std::string::npos) << tip;
  EXPECT_EQ(list.OnGetHint(tipped->Node, 0), tip);
  EXPECT_EQ(list.InfoTip(*list.Add("/")), "");
  list.SetFileSystemOnly(false);
  EXPECT_EQ(list.InfoTip(*list.Add("smb://server/share/")), "");
  list.SetFileSystemOnly(true);
  list.Clear();

  // Captions: file names with the default columns; full paths when asked.
  list.Add(fTree.File("sub") + "/");
  EXPECT_EQ(list.FileItems().front()->Caption, "sub");
  list.SetCaptionFormat(TFileListCaption::Path);
  EXPECT_EQ(list.FileItems().front()->Caption, fTree.File("sub") + "/");
}

// A file deleted or renamed on disk takes its row along; of two rows of one file one goes per
// deletion.
TEST_F(FileList, RowsFollowDeletionsAndRenamesOnDisk) {
  TKivFileList list;
  list.Add(fTree.File("a.txt"));
  list.Add(fTree.File("a.txt"));
  list.Add(fTree.File("b.log"));
  list.Add(fTree.File("sub/d.txt"));
  std::vector<std::string> removed, renamed;
  list.OnDeleteItem = [&](TKivCustomFileList&, TKivFileListItem& pItem) { removed.push_back(pItem.Path); };
  list.OnOperation = [&](TKivBaseShellListView&, TKivShellOperations pOperations,
                         const std::vector<std::string>& pFiles, const std::string& pDestination) {
    if (pOperations.Contains(TKivShellOperation::sopRename)) renamed = {pFiles.front(), pDestination};
  };
  ASSERT_TRUE(list.ChangeNotifier().GetEnabled());

  std::filesystem::remove(fTree.File("a.txt"));
  std::filesystem::rename(fTree.File("sub/d.txt"), fTree.File("sub/d2.txt"));
  ASSERT_TRUE(WaitFor([&] { return list.ItemCount() == 3 && !renamed.empty(); }));
  EXPECT_EQ(removed, std::vector<std::string>{fTree.File("a.txt")});
  EXPECT_TRUE(list.ReturnItemInList(fTree.File("a.txt")));
  TKivFileListItem* moved = list.ReturnItemInList(fTree.File("sub/d2.txt"));
  ASSERT_TRUE(moved);
  EXPECT_EQ(moved->Caption, "d2.txt");
  EXPECT_EQ(list.FileSize(*moved), 40000);
  EXPECT_EQ(renamed, (std::vector<std::string>{fTree.File("sub/d.txt"), fTree.File("sub/d2.txt")}));

  // Without automatic refresh the rows stay as they are.
  list.SetAutomaticRefresh(false);
  std::filesystem::remove(fTree.File("b.log"));
  WaitFor([] { return false; }, 300ms);
  EXPECT_TRUE(list.ReturnItemInList(fTree.File("b.log")));
}

// After a search, a file created in the searched folder joins the list when it matches the
// search's options; before any search, creations add nothing.
TEST_F(FileList, AFileCreatedInTheSearchedFolderJoinsWhenItMatches) {
  TKivFileList list;
  list.SearchOptions().SetRecursiveSearch(false);
  list.SearchOptions().SetFilter("*.txt");
  int ends = 0;
  list.OnEndSearch = [&] { ++ends; };
  list.Search(fTree.Path());
  ASSERT_TRUE(WaitFor([&] { return ends > 0; }));
  EXPECT_EQ(SortedPaths(list), (std::vector<std::string>{"a.txt", "c.txt"}));
  Write("new.txt", 12);
  ASSERT_TRUE(WaitFor([&] { return list.ReturnItemInList(fTree.File("new.txt")) != nullptr; }));
  EXPECT_EQ(list.FileSize(*list.ReturnItemInList(fTree.File("new.txt"))), 12);

  // Changes reach a list in their order: once the deletion arrived, so had the creation.
  TKivFileList idle;
  idle.Add(fTree.File("a.txt"));
  idle.Add(fTree.File("c.txt"));
  Write("other.txt", 3);
  std::filesystem::remove(fTree.File("c.txt"));
  ASSERT_TRUE(WaitFor([&] { return idle.ReturnItemInList(fTree.File("c.txt")) == nullptr; }));
  EXPECT_EQ(idle.Paths(), std::vector<std::string>{fTree.File("a.txt")});
}

// The keys and the menu run the commands on the selection: Enter opens the row's file, F2 opens
// the editor, a delete takes rows off without touching files unless ExecuteDelete is on, and a
// handler may cancel any command, paste included.
TEST_F(FileList, CommandsRunOnTheSelectionAndDeleteOnlyTakesRowsOff) {
  std::vector<std::string> started;
  TCorvanel::SetLauncher([&](const std::vector<std::string>& pArgv, const std::string&) {
    started.insert(started.end(), pArgv.begin(), pArgv.end());
    return true;
  });
  struct TResetLauncher {
    ~TResetLauncher() { TCorvanel::SetLauncher(nullptr); }
  } reset;
  TKivFileList list;
  list.resize(600, 300);
  list.show();
  list.Add(fTree.File("a.txt"));
  list.Add(fTree.File("b.log"));
  auto select = [&](const std::string& pName) {
    list.ClearSelection();
    TKivFileListItem* item = list.ReturnItemInList(fTree.File(pName));
    list.SetFocusedNode(item->Node);
    list.SetSelected(item->Node, true);
  };

  select("a.txt");
  QTest::keyClick(&list, Qt::Key_Return);
  EXPECT_TRUE(std::find(started.begin(), started.end(), fTree.File("a.txt")) != started.end());
  QTest::keyClick(&list, Qt::Key_F2);
  EXPECT_TRUE(list.IsEditing());
  QTest::keyClick(list.focusWidget() ? list.focusWidget() : &list, Qt::Key_Escape);

  // The menu holds the list's own entries and the shell's.
  auto* own = new QAction("Own entry", &list);
  int ownClicks = 0;
  QObject::connect(own, &QAction::triggered, [&] { ++ownClicks; });
  list.addAction(own);
  select("b.log");
  TKivMenu menu = list.ContextMenuEntries();
  auto index = [&](const std::string& pCaption) {
    for (size_t i = 0; i < menu.size(); ++i)
      if (QString::fromStdString(menu[i].Caption).remove('&') == QString::fromStdString(pCaption)) return i;
    return menu.size();
  };
  ASSERT_LT(index("Own entry"), menu.size());
  ASSERT_LT(index("Open"), menu.size());
  ASSERT_LT(index("Delete"), menu.size());
  list.ChooseContextMenuEntry(menu, index("Own entry"));
  EXPECT_EQ(ownClicks, 1);
  // Cut puts the file on the clipboard and dims its row.
  EXPECT_EQ(list.ChooseContextMenuEntry(menu, index("Cut")), "cut");
  EXPECT_TRUE(list.ReturnItemInList(fTree.File("b.log"))->Greyed);
  EXPECT_EQ(TKivBaseShellListView::LocalFilesOf(QApplication::clipboard()->mimeData()),
            std::vector<std::string>{fTree.File("b.log")});
  std::vector<std::string> reported;
  list.OnOperation = [&](TKivBaseShellListView&, TKivShellOperations pOperations,
                         const std::vector<std::string>& pFiles, const std::string&) {
    if (pOperations.Contains(TKivShellOperation::sopDelete) && pOperations.Contains(TKivShellOperation::sopRemove))
      reported = pFiles;
  };
  menu = list.ContextMenuEntries();
  EXPECT_EQ(list.ChooseContextMenuEntry(menu, index("Delete")), "DELETE");
  EXPECT_FALSE(list.ReturnItemInList(fTree.File("b.log")));
  EXPECT_TRUE(std::filesystem::exists(fTree.File("b.log")));
  EXPECT_EQ(reported, std::vector<std::string>{fTree.File("b.log")});

  // With ExecuteDelete the shell deletes; a file that already went still loses its row.
  list.SetExecuteDelete(true);
  list.Add(fTree.File("gone.txt"));
  select("gone.txt");
  list.InvokeCommandOnSelected(TShellCommand(TShellAction::saDelete));
  EXPECT_FALSE(list.ReturnItemInList(fTree.File("gone.txt")));

  // A handler that cancels stops every command: nothing opens, nothing is pasted.
  list.OnBeforeCommand = [](TKivCustomFileList&, TBeforeCommandEventArgs& pArgs) { pArgs.fCancel = true; };
  started.clear();
  select("a.txt");
  EXPECT_FALSE(list.InvokeCommandOnSelected(TShellCommand(TShellAction::saDefault)));
  EXPECT_TRUE(started.empty());
  auto* copied = new QMimeData;
  copied->setUrls({QUrl::fromLocalFile(QString::fromStdString(fTree.File("c.txt")))});
  QApplication::clipboard()->setMimeData(copied);
  EXPECT_FALSE(list.PasteFilesFromClipboard());
  EXPECT_FALSE(list.ReturnItemInList(fTree.File("c.txt")));
  list.OnBeforeCommand = nullptr;
  EXPECT_TRUE(list.PasteFilesFromClipboard());
  EXPECT_TRUE(list.ReturnItemInList(fTree.File("c.txt")));
}

// Add refuses an empty path and, while only the file system is taken, an address; AddStrings
// ticks the paths without a leading "-", and Paths writes the unticked ones with it, sorted.
TEST_F(FileList, AddRefusesWhatItCannotListAndPathsCarryTheMarks) {
  TKivFileList list;
  struct TCase {
    std::string Path;
    bool FileSystemOnly;
    const char* Error; // null: added
  };
  const std::vector<TCase> cases = {
      {"", false, "pPath must be assigned"},
      {"https://contoso.sharepoint.com/sites/Team", true, "Virtual elements cannot be added if FileSystemOnly is true"},
      {"https://contoso.sharepoint.com/sites/Team", false, nullptr},
      {fTree.File("a.txt"), true, nullptr},
  };
  for (const TCase& c : cases) {
    list.SetFileSystemOnly(c.FileSystemOnly);
    try {
      EXPECT_TRUE(list.Add(c.Path)) << c.Path;
      EXPECT_FALSE(c.Error) << c.Path;
    } catch (const EArgumentException& e) {
      ASSERT_TRUE(c.Error) << c.Path;
      EXPECT_STREQ(e.what(), c.Error);
    }
  }
  list.Clear();
  list.SetFileSystemOnly(true);
  list.SetCheckMode(TKivCheckMode::Simple);
  list.PrefixCheckStates = true;
  list.AddStrings({"-" + fTree.File("c.txt"), "", fTree.File("b.log")}, true);
  ASSERT_EQ(list.ItemCount(), 2);
  EXPECT_EQ(list.CheckedPaths(), std::vector<std::string>{fTree.File("b.log")});
  EXPECT_EQ(list.Paths(), (std::vector<std::string>{"-" + fTree.File("c.txt"), fTree.File("b.log")}));
  EXPECT_TRUE(list.IsItemInList(fTree.File("c.txt")));
  list.CheckAll();
  EXPECT_EQ(list.CheckedPaths().size(), 2u);
}

} // namespace
