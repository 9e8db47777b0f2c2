/*
 * Exercises the shell browser, an object that holds a current folder, optionally one object in it
 * and a multiple selection, and runs commands on them. Each test gets a home folder with a small
 * tree. Hooks record program starts and clipboard text in place of the real actions, so commands
 * can be checked by what they would have started. Navigation comes first, then walking and
 * listing, the facts and columns of an object, and at last commands, which pass through veto
 * handlers before they reach the items or a file-operation handler.
 */
#include "testsupport/Kiv.Test.Url.h"
#include "shell/namespace/tests/ItemIdListTestsHome.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "shell/namespace/KivShellBrowser.h"
#include "shell/namespace/tests/ProgramHooks.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

using namespace kiv;
namespace fs = std::filesystem;

namespace {

// A home of its own and a tree in it:
//   tree/ b.txt a.doc .hidden Sub/ ac/ "z 10.txt" "z 9.txt"
class ShellBrowserTest : public ::testing::Test {
protected:
  // Seven children, a number the walks below rely on. "z 9" and "z 10" tell numeric from plain
  // text order, "ac" and "Sub" tell whether case is ignored, and the 5 bytes of b.txt serve as a
  // size to compare.
  void SetUp() override {
    fHome.MakeFile("tree/b.txt", "hello");
    fHome.MakeFile("tree/a.doc", "");
    fHome.MakeFile("tree/.hidden");
    fHome.MakeFile("tree/z 10.txt");
    fHome.MakeFile("tree/z 9.txt");
    fHome.MakeDir("tree/Sub/inner");
    fHome.MakeDir("tree/ac");
  }
  std::string Tree(const std::string& pRelative = {}) const {
    return pRelative.empty() ? fHome.Path("tree") : fHome.Path("tree/" + pRelative);
  }
  // Next moves to the next child and makes it the current object, whose name is then read. False
  // ends the walk and also rewinds it, so the same browser can be walked again.
  std::vector<std::string> Walk(TCorvanel& pBrowser) {
    std::vector<std::string> names;
    while (pBrowser.Next()) names.push_back(pBrowser.GetShellObjectName(true));
    return names;
  }
  static std::vector<std::string> Names(const std::vector<Ref<IItemIdList>>& pItems) {
    std::vector<std::string> names;
    for (const auto& i : pItems) names.push_back(i->DisplayName(TItemIdListDisplayNameFormat::dnfInFolder));
    return names;
  }

  TShellTestHome fHome;
  // Declared after the home, so the hooks are taken back before the home is destroyed. They are in
  // place before a test body runs.
  TProgramHooks fHooks;
};

} // namespace

TEST_F(ShellBrowserTest, FolderNavigationAndObjectSelection) {
  TCorvanel b;
  EXPECT_EQ(b.Folder(), "");
  EXPECT_FALSE(b.CheckIfValid(true));
  b.SetFolder(Tree());
  // The folder is reported with a trailing slash although it was set without one.
  EXPECT_EQ(b.Folder(), Tree() + "/");
  // Kept so that the pointer can be compared below: the same folder must leave the very same list
  // object in place.
  auto folder = b.FolderIdList();
  // The same text again changes nothing, not even the list.
  b.SetFolder(Tree() + "/");
  EXPECT_EQ(b.FolderIdList().Get(), folder.Get());

  b.SetObjectName("b.txt");
  EXPECT_EQ(b.ObjectName(), "b.txt");
  EXPECT_EQ(b.FullPath(), Tree("b.txt"));
  EXPECT_EQ(b.AbsoluteItemIdList()->Path(), Tree("b.txt"));
  EXPECT_TRUE(b.CheckIfValid(false));
  // Setting the same list again clears the object and starts the walk afresh.
  b.SetFolderIdList(folder);
  EXPECT_FALSE(b.HasObject());
  EXPECT_EQ(b.AbsoluteItemIdList()->Path(), Tree());

  // An absolute path selects the object in its own folder.
  b.SetObjectName(Tree("Sub/inner"));
  EXPECT_EQ(b.Folder(), Tree("Sub") + "/");
  EXPECT_EQ(b.ObjectName(), "inner");
  // Going up turns the folder that was left into the current object. BrowseObject is the way back:
  // it enters the object and leaves none selected.
  b.SelectParent();
  EXPECT_EQ(b.Folder(), Tree() + "/");
  EXPECT_EQ(b.ObjectName(), "Sub");
  EXPECT_TRUE(b.BrowseObject());
  EXPECT_EQ(b.Folder(), Tree("Sub") + "/");
  EXPECT_FALSE(b.HasObject());

  TCorvanel copy(&b);
  EXPECT_EQ(copy.Folder(), b.Folder());
  // A path to a file is split into its folder and the object in it.
  TCorvanel fromPath(Tree("a.doc"));
  EXPECT_EQ(fromPath.Folder(), Tree() + "/");
  EXPECT_EQ(fromPath.ObjectName(), "a.doc");
  EXPECT_EQ(TCorvanel::Version(), "TCorvanel V1.0.0.0");
}

TEST_F(ShellBrowserTest, ObjectNameFallsBackToTheWalkIgnoringCase) {
  TCorvanel b;
  b.SetFolder(Tree());
  // Names are case-sensitive on this file system, so no file has this exact name and the walk has
  // to find it. The object then carries the spelling on disk.
  b.SetObjectName("B.TXT");
  EXPECT_EQ(b.ObjectName(), "b.txt");
  // The walk found it, and the next one starts from the beginning.
  EXPECT_EQ(Walk(b).size(), 7u);
}

TEST_F(ShellBrowserTest, DesktopWalkKeepsVirtualRootsWithFileSystemOnly) {
  TCorvanel b;
  // This flag filters for real files and folders, but the drives and the network have to stay
  // reachable from the desktop.
  b.FileSystemOnly = true;
  b.SetSpecialFolder(TKivShellFolder::SF_DESKTOP);
  std::vector<TKivShellFolder> seen;
  while (b.Next()) seen.push_back(b.SpecialObject());
  EXPECT_NE(std::find(seen.begin(), seen.end(), TKivShellFolder::SF_DRIVES), seen.end());
  EXPECT_NE(std::find(seen.begin(), seen.end(), TKivShellFolder::SF_NETWORK), seen.end());
}

TEST_F(ShellBrowserTest, NavigationErrors) {
  TCorvanel b;
  // Without a folder there is nothing a relative name could be looked up in.
  EXPECT_THROW(b.SetObjectName("x"), ECorvanelError);
  b.SetFolder(Tree());
  try {
    b.SetObjectName("");
    FAIL();
  } catch (const ECorvanelError& e) {
    EXPECT_STREQ(e.what(), "Cannot find Object with empty name");
  }
  try {
    b.SetObjectName("missing.txt");
    FAIL();
  } catch (const ECorvanelError& e) {
    // The message quotes the name as given and the folder with its trailing slash.
    EXPECT_EQ(std::string(e.what()), "Error: Cannot find Object \"missing.txt\" in Folder \"" + Tree() + "/\"");
  }
  // A null list is an argument error, a different class from the error for an item that cannot be
  // used as a folder.
  EXPECT_THROW(b.SetAbsoluteItemIdList(nullptr), EArgumentException);
  EXPECT_THROW(b.SetFolderIdList(TKivItemIdList::Parse(Tree("nothing"))), ECorvanelError);
  // The desktop as object leaves it the folder.
  b.SetAbsoluteItemIdList(TKivItemIdList::DesktopList());
  EXPECT_EQ(b.SpecialFolder(), TKivShellFolder::SF_DESKTOP);
  EXPECT_FALSE(b.HasObject());
}

TEST_F(ShellBrowserTest, WalkFilterAndRestart) {
  TCorvanel b;
  b.SetFolder(Tree());
  auto all = Walk(b);
  EXPECT_EQ(all.size(), 7u);
  // After the end the next walk starts again from the first child.
  EXPECT_EQ(Walk(b), all);

  struct TCase {
    std::string Set, ReadBack;
  };
  // An empty filter reads back as "*", and a separator at the end disappears, so the text read
  // back need not equal the text set.
  for (const auto& c : std::vector<TCase>{{"*", "*"}, {"", "*"}, {"*.txt;*.doc", "*.txt;*.doc"}, {"*.txt;", "*.txt"}}) {
    b.SetFilter(c.Set);
    EXPECT_EQ(b.Filter(), c.ReadBack) << c.Set;
  }
  b.SetFilter("*.txt");
  auto names = Walk(b);
  // Folders pass any filter; a.doc does not.
  EXPECT_EQ(std::count(names.begin(), names.end(), "a.doc"), 0);
  EXPECT_EQ(std::count(names.begin(), names.end(), "Sub"), 1);
  EXPECT_EQ(std::count(names.begin(), names.end(), "b.txt"), 1);
}

TEST_F(ShellBrowserTest, AccessDeniedWalkRaisesCode5) {
  // Root ignores the permission bits, so the walk would succeed and the test would prove nothing.
  if (geteuid() == 0) GTEST_SKIP() << "root reads every folder";
  fHome.MakeDir("locked");
  chmod(fHome.Path("locked").c_str(), 0);
  TCorvanel b;
  // Setting the folder raises nothing. The missing right shows at the first step of the walk.
  b.SetFolder(fHome.Path("locked"));
  try {
    b.Next();
    // Not FAIL, which would return at once and skip restoring the permissions below.
    ADD_FAILURE();
  } catch (const ECorvanelError& e) {
    EXPECT_EQ(e.ErrorCode, 5u);
  }
  // Gives the rights back so that the folder can be entered and removed again.
  chmod(fHome.Path("locked").c_str(), 0700);
}

TEST_F(ShellBrowserTest, ShowOptionsHiddenFilesAndFoldersFirst) {
  using o = TKivShellShowOption;
  TCorvanel b;
  b.SetFolder(Tree());
  // The second argument puts folders before files. Within each group case is ignored and numbers
  // compare by value, so "ac" precedes "Sub" and "z 9" precedes "z 10".
  EXPECT_EQ(Names(b.ListChildren({o::soShowFiles}, true)),
            (std::vector<std::string>{"ac", "Sub", "a.doc", "b.txt", "z 9.txt", "z 10.txt"}));
  // With folders mixed in, "ac" stands between a.doc and b.txt.
  EXPECT_EQ(Names(b.ListChildren({o::soShowFiles, o::soShowHidden}, false)),
            (std::vector<std::string>{".hidden", "a.doc", "ac", "b.txt", "Sub", "z 9.txt", "z 10.txt"}));
  // Without files only the browsable objects stay.
  EXPECT_EQ(Names(b.ListChildren({}, true)), (std::vector<std::string>{"ac", "Sub"}));
  // A hidden object can still be selected by name. The options decide whether it is shown, not
  // whether it can be reached.
  b.SetObjectName(".hidden");
  EXPECT_TRUE(b.IsHidden());
  EXPECT_FALSE(b.ShowObjectAccordingShowOptions({o::soShowFiles}));
}

TEST_F(ShellBrowserTest, ObjectFactsNamesAndIcons) {
  fs::create_symlink(Tree("b.txt"), Tree("link"));
  fHome.MakeFile("tree/pic.PNG", "x");
  // An empty file with an unknown extension is typed by its size. a.doc is empty as well, but
  // there the known extension decides.
  fHome.MakeFile("tree/empty.qqzz", "");
  TCorvanel b;
  b.SetFolder(Tree());
  struct TCase {
    std::string Name, Mime, Icon;
    bool Folder;
  };
  for (const auto& c : std::vector<TCase>{{"b.txt", "text/plain", "text-plain", false},
                                          {"pic.PNG", "image/png", "image-png", false},
                                          {"a.doc", "application/msword", "application-msword", false},
                                          {"empty.qqzz", "application/x-zerosize", "application-x-zerosize", false},
                                          {"Sub", "inode/directory", "folder", true},
                                          {"link", "inode/symlink", "inode-symlink", false}}) {
    // The link gets a type of its own and not that of the text file it points to. The icon name is
    // the type with '-' for '/', except for the folder.
    b.SetObjectName(c.Name);
    EXPECT_EQ(b.MimeType(), c.Mime) << c.Name;
    EXPECT_EQ(b.IconName(), c.Icon) << c.Name;
    EXPECT_EQ(b.IsFolder(), c.Folder) << c.Name;
  }
  // From the name alone an unknown extension gives the general binary type, because no content or
  // size is looked at.
  EXPECT_EQ(TKivMimeTypes::MimeTypeOfName("x.qqzz", false), "application/octet-stream");
  EXPECT_EQ(TKivMimeTypes::GenericIconName("text/plain"), "text-x-generic");

  b.SetObjectName("Sub");
  EXPECT_EQ(b.SelectedIconName(), "folder-open");
  EXPECT_TRUE(b.HasSubFolders());
  b.SetObjectName("ac");
  // ac is a folder but has no children at this point.
  EXPECT_FALSE(b.HasSubFolders());
  b.SetObjectName("link");
  EXPECT_TRUE(b.IsLink());
  EXPECT_EQ(b.GetOverlayIndex(), 1);
  b.SetObjectName("b.txt");
  EXPECT_EQ(b.GetFileSize(), 5);
  EXPECT_TRUE(b.CanRename());
  EXPECT_FALSE(b.IsHidden());
  EXPECT_TRUE(b.IsFileSystemFolder());

  fHome.MakeFile("tree/arch.zip");
  b.SetObjectName("arch.zip");
  // With file system objects only, an archive must not appear as a folder that can be opened out.
  b.FileSystemOnly = true;
  EXPECT_FALSE(b.HasSubFolders());

  TCorvanel none;
  // With no object, questions that need one throw, while the attribute query answers 0.
  EXPECT_THROW(none.GetShellObjectName(true), EInvalidOperation);
  EXPECT_EQ(none.GetAttributes(sfAttr::Folder), 0u);
  EXPECT_THROW(none.CanRename(), EInvalidOperation);
}

TEST_F(ShellBrowserTest, DetailColumns) {
  TCorvanel b;
  b.SetFolder(Tree());
  b.SetObjectName("b.txt");
  EXPECT_EQ(b.GetColumnText(0, false), "b.txt");
  EXPECT_EQ(b.GetColumnText(0, true), "Name");
  EXPECT_EQ(b.GetColumnText(1, true), "Size");
  // The 5 bytes are rounded up to a whole kilobyte, so a small file does not read as 0.
  EXPECT_EQ(b.GetColumnText(1, false), "1 KB");
  EXPECT_EQ(b.GetColumnText(2, false), "plain text document");
  EXPECT_FALSE(b.GetColumnText(3, false).empty());
  EXPECT_NE(b.GetLastChangeDate(), 0);
  // A negative column number gives empty text and no exception.
  EXPECT_EQ(b.GetColumnText(-1, false), "");

  EXPECT_EQ(b.GetIndexOfShColumnId(TShellColumns::Invalid()), -1);
  // This column has a number of its own, 256, away from the ordinary ones that start at 0. Number
  // and id must map to each other in both directions, or its text and title could not be found.
  EXPECT_EQ(b.GetIndexOfShColumnId(TShellColumns::KivDriveListFreePercentage()), 256);
  EXPECT_TRUE(TShellColumns::IsEqualShellColumnId(b.GetShColumnIdFromColumnNumber(256),
                                                  TShellColumns::KivDriveListFreePercentage()));
  EXPECT_EQ(b.GetColumnText(TShellColumns::KivDriveListFreePercentage(), true), "% Free space");
  EXPECT_EQ(b.GetIndexOfShColumnId(TShellColumns::WriteTime()), 3);

  int32_t width = 0;
  EXPECT_EQ(b.GetColumnInfo(0, width), 0);
  // The width comes back through the second argument, 260 for the name column.
  EXPECT_EQ(width, 20 * 8 + 100);
  EXPECT_EQ(b.GetColumnInfo(1, width), 1);
  // Columns off by default start with width 0.
  b.GetColumnInfo(4, width);
  EXPECT_EQ(width, 0);
  TKivColumnInfo info;
  b.GetColumnInfo(3, info);
  EXPECT_EQ(info.Title, "Date modified");
  EXPECT_TRUE(info.VisibleByDefault);

  TCorvanel none;
  EXPECT_THROW(none.GetColumnInfo(0, info), EInvalidOperation);
}

TEST_F(ShellBrowserTest, OpenAndTerminalStartWithArgumentVectors) {
  // Space, semicolon and "$(x)" would each mean something to a command shell. The path has to
  // arrive as one argument, unchanged and unquoted.
  fHome.MakeFile("tree/we;ird $(x).txt");
  TCorvanel b;
  b.SetFolder(Tree());
  b.SetObjectName("we;ird $(x).txt");
  EXPECT_TRUE(b.InvokeContextMenuCommand(TShellCommand()));
  ASSERT_EQ(fHooks.Launched.size(), 1u);
  EXPECT_EQ(fHooks.Launched[0], (std::vector<std::string>{"xdg-open", Tree("we;ird $(x).txt")}));
  EXPECT_TRUE(b.InvokeContextMenuCommand(TShellCommand(TShellAction::saOpenCommandPrompt)));
  ASSERT_EQ(fHooks.Launched.size(), 2u);
  // The terminal gets no argument: its place is passed as the working directory, which for a file
  // is the folder that holds it.
  EXPECT_EQ(fHooks.Launched[1], (std::vector<std::string>{"x-terminal-emulator"}));
  EXPECT_EQ(fHooks.LaunchDirs[1], Tree());

  // Explore of folders in different parents shows each of them in its own folder.
  b.MultiObjects().Items = {TKivItemIdList::Parse(Tree("Sub/inner")), TKivItemIdList::Parse(Tree("ac"))};
  EXPECT_TRUE(b.InvokeContextMenuCommand(TShellCommand(TShellAction::saExplore)));
  // Two starts came before, so the two new ones are at 2 and 3: the parent of "inner" is Sub and
  // the parent of "ac" is the tree.
  ASSERT_EQ(fHooks.Launched.size(), 4u);
  EXPECT_EQ(fHooks.Launched[2][1], Tree("Sub"));
  EXPECT_EQ(fHooks.Launched[3][1], Tree());
  // A command that ran empties the selection, so the next one falls back to the current object.
  EXPECT_FALSE(b.HasSelection());
}

TEST_F(ShellBrowserTest, VetoChainAndCopyPath) {
  TCorvanel b;
  b.SetFolder(Tree());
  b.SetObjectName("b.txt");
  std::vector<std::string> told;
  // This handler only records the verb and leaves its bool untouched, so the refusal comes from
  // the menu handler below.
  b.OnBeforeShellCommand = [&](TCorvanel&, const std::string& c, const Ref<IItemIdListCollection>&, bool&) {
    told.push_back(c);
  };
  b.OnContextMenuSelect = [](const std::string&, bool& pExecute) { pExecute = false; };
  EXPECT_FALSE(b.InvokeContextMenuCommand(TShellCommand(TShellAction::saOpen)));
  EXPECT_TRUE(fHooks.Launched.empty());
  // The handler is still told of the refused command.
  EXPECT_EQ(told, std::vector<std::string>{"OPEN"});

  b.OnContextMenuSelect = nullptr;
  // Cancels deletion alone, so one handler shows both outcomes: the copy passes and the delete is
  // stopped.
  b.OnBeforeCommand = [](TCorvanel&, TBeforeCommandEventArgs& a) { a.fCancel = a.fCommand == TShellAction::saDelete; };
  for (const char* name : {"b.txt", "a.doc", "Sub"}) b.MultiObjects().Items.push_back(TKivItemIdList::Parse(Tree(name)));
  EXPECT_TRUE(b.InvokeContextMenuCommand(TShellCommand(TShellAction::saCopyPath)));
  // One path per line in the order of selection, without a line break at the end.
  EXPECT_EQ(fHooks.Clipboard, Tree("b.txt") + "\n" + Tree("a.doc") + "\n" + Tree("Sub"));
  EXPECT_FALSE(b.HasSelection());
  // The copy has emptied the selection, so this command is aimed at the current object b.txt,
  // which must survive the veto.
  EXPECT_FALSE(b.InvokeContextMenuCommand(TShellCommand(TShellAction::saDelete)));
  EXPECT_TRUE(fs::exists(Tree("b.txt")));
}

TEST_F(ShellBrowserTest, DeleteMovesToTheTrashWithInfo) {
  TCorvanel b;
  b.SetFolder(Tree());
  fHome.MakeFile("tree/b.txt.keep");
  // The file is made and deleted twice, so the trash has to keep two items of one name. The number
  // goes before the extension: b.2.txt.
  for (int round = 0; round < 2; ++round) {
    fHome.MakeFile("tree/b.txt", "hello");
    b.SetObjectName("b.txt");
    EXPECT_TRUE(b.InvokeContextMenuCommand(TShellCommand(TShellAction::saDelete)));
    EXPECT_FALSE(fs::exists(Tree("b.txt")));
  }
  std::string trash = fHome.Path(".local/share/Trash");
  EXPECT_TRUE(fs::exists(trash + "/files/b.txt"));
  // The second item of the same name gets a name of its own.
  EXPECT_TRUE(fs::exists(trash + "/files/b.2.txt"));
  std::ifstream in(trash + "/info/b.txt.trashinfo");
  std::stringstream text;
  text << in.rdbuf();
  // Tests just the beginning of the text, since the deletion time after it changes from run to
  // run. The original path is stored percent-encoded.
  EXPECT_EQ(text.str().rfind("[Trash Info]\nPath=" + test::PercentEncodedPath(Tree("b.txt")) + "\nDeletionDate=", 0), 0u) << text.str();

  // Read-only browsers refuse delete from the menu.
  b.ReadOnly = true;
  b.SetObjectName("a.doc");
  auto menu = b.BuildContextMenu({});
  auto del = std::find_if(menu.begin(), menu.end(), [](const TKivMenuEntry& e) { return e.Verb == "DELETE"; });
  ASSERT_NE(del, menu.end());
  // The entry is still in the menu, but choosing it answers an empty verb and leaves the file
  // alone.
  EXPECT_EQ(b.ChooseContextMenuEntry(menu, static_cast<size_t>(del - menu.begin())), "");
  EXPECT_TRUE(fs::exists(Tree("a.doc")));
}

TEST_F(ShellBrowserTest, RenameAndNewFolder) {
  TCorvanel b;
  b.SetFolder(Tree());
  b.SetObjectName("b.txt");
  // RenameObject takes the name by reference and writes the final name back into it, so a literal
  // cannot be passed. The browser's current object follows the rename.
  std::string name = "c.txt";
  EXPECT_EQ(b.RenameObject(name), S_OK);
  EXPECT_EQ(name, "c.txt");
  EXPECT_TRUE(fs::exists(Tree("c.txt")));
  EXPECT_EQ(b.ObjectName(), "c.txt");
  // Names that would move the item elsewhere, or replace another, are refused.
  for (std::string bad : {"../escape.txt", "", "..", "a.doc"}) {
    // A refused name shows as a failure code, not as an exception.
    std::string n = bad;
    EXPECT_FALSE(Succeeded(b.RenameObject(n))) << bad;
  }
  EXPECT_TRUE(fs::exists(Tree("c.txt")));
  EXPECT_TRUE(fs::exists(Tree("a.doc")));
  // A name that differs only in case is another file here: it is never replaced, while the
  // object's own name takes a new case.
  fHome.MakeFile("tree/C.TXT", "another");
  std::string taken = "C.TXT";
  EXPECT_FALSE(Succeeded(b.RenameObject(taken)));
  // 7 bytes are the length of "another". The renamed file has 5, so a replacement would show here.
  EXPECT_EQ(fs::file_size(Tree("C.TXT")), 7u);
  EXPECT_TRUE(fs::exists(Tree("c.txt")));
  b.SetObjectName("a.doc");
  std::string upper = "A.DOC";
  EXPECT_EQ(b.RenameObject(upper), S_OK);
  EXPECT_EQ(upper, "A.DOC");
  EXPECT_TRUE(fs::exists(Tree("A.DOC")));
  EXPECT_FALSE(fs::exists(Tree("a.doc")));

  b.SetFolder(Tree("ac"));
  // ac is empty, so the first folder gets the plain name and the second is numbered.
  ASSERT_TRUE(b.CreateNewFolder());
  EXPECT_EQ(b.ObjectName(), "New folder");
  b.InvokeCommand(TShellCommand(TShellAction::saCreateNewFolder));
  EXPECT_TRUE(fs::is_directory(Tree("ac/New folder (1)")));
  // A name given that is taken is numbered as well; one that would leave the folder is refused.
  b.SetFolder(Tree());
  ASSERT_TRUE(b.CreateNewFolder("Sub"));
  EXPECT_EQ(b.ObjectName(), "Sub (1)");
  // Unlike RenameObject, which returns a code, this call throws for a name that would lead out of
  // the folder.
  EXPECT_THROW(b.CreateNewFolder("../out"), ECorvanelError);
  EXPECT_FALSE(fs::exists(fHome.Path("out")));
}

TEST_F(ShellBrowserTest, ContextMenuPlacementAndDispatch) {
  TCorvanel b;
  b.SetFolder(Tree());
  b.SetObjectName("b.txt");
  int clicked = 0;
  // The separator divides the application's own entries: those before it go above the shell's
  // entries and those after it go below.
  TKivMenu app = {{"First", "", false, false, [&] { ++clicked; }}, TKivMenuEntry::Separator(),
                  {"Last", "", false, false, nullptr}};
  auto menu = b.BuildContextMenu(app, 0);
  EXPECT_EQ(menu[0].Caption, "First");
  EXPECT_TRUE(menu[1].IsSeparator);
  EXPECT_TRUE(menu[2].IsShellEntry);
  EXPECT_EQ(menu.back().Caption, "Last");
  // Joining the parts must not leave two separators in a row.
  for (size_t i = 1; i < menu.size(); ++i) EXPECT_FALSE(menu[i].IsSeparator && menu[i - 1].IsSeparator);

  b.ShowContextMenuOnTop = true;
  menu = b.BuildContextMenu(app);
  EXPECT_TRUE(menu[0].IsShellEntry);
  // Fills the selection so that the check further down can see it emptied by an application entry
  // too.
  b.MultiObjects().Items.push_back(b.AbsoluteItemIdList());
  // An application entry runs its own callback and gives an empty verb, so the caller can tell it
  // from a shell command. No program is started for it.
  EXPECT_EQ(b.ChooseContextMenuEntry(menu, static_cast<size_t>(std::find_if(menu.begin(), menu.end(),
                                                                            [](auto& e) { return e.Caption == "First"; }) -
                                                               menu.begin())),
            "");
  EXPECT_EQ(clicked, 1);
  EXPECT_TRUE(fHooks.Launched.empty());
  EXPECT_FALSE(b.HasSelection());
  // The shell's entries are on top in this menu, so index 0 is the open command.
  EXPECT_EQ(b.ChooseContextMenuEntry(menu, 0), "OPEN");
  EXPECT_EQ(fHooks.Launched.size(), 1u);

  auto background = b.BuildBackgroundMenu({});
  auto refresh = std::find_if(background.begin(), background.end(), [](auto& e) { return e.Verb == "refresh"; });
  ASSERT_NE(refresh, background.end());
  // The verb is returned, which lets the caller recognise the refresh request.
  EXPECT_EQ(b.ChooseContextMenuEntry(background, static_cast<size_t>(refresh - background.begin())), "refresh");
}

TEST(ShellControlHelperTests, TextRules) {
  // The value with all bits set marks invalid attributes on Windows, so it must not be read as a
  // list of flags. Otherwise each known bit adds its letter in a fixed order.
  EXPECT_EQ(TShellControlHelper::AttributesToString(0xFFFFFFFFu), "");
  EXPECT_EQ(TShellControlHelper::AttributesToString(0x1 | 0x2 | 0x10 | 0x20 | 0x2000), "RHDAI");
  struct TCase {
    std::string Old, New;
    bool Shows;
    std::string Expected;
  };
  // A hidden extension is added back unless the new name brings one, and a visible one is taken as
  // typed. The extension of a link is kept even when extensions are shown, in its old spelling and
  // not doubled if it was typed.
  for (const auto& c : std::vector<TCase>{{"a.txt", "b", false, "b.txt"},
                                          {"a.txt", "b", true, "b"},
                                          {"a.txt", "b.doc", false, "b.doc"},
                                          {"x.LNK", "y.txt", true, "y.txt.LNK"},
                                          {"x.lnk", "y.lnk", true, "y.lnk"}})
    EXPECT_EQ(TShellControlHelper::PrepareForRename(c.Old, c.New, c.Shows), c.Expected) << c.Old << " " << c.New;
  bool called = false;
  // Without a handler the command is allowed. With one, its cancel flag becomes the false result.
  EXPECT_TRUE(TShellControlHelper::DoBeforeShellCommand(nullptr, TShellCommand("open"), Ref<IItemIdList>(),
                                                        TCommandSource::Call));
  EXPECT_FALSE(TShellControlHelper::DoBeforeShellCommand(
      [&](TBeforeCommandEventArgs& a) {
        called = a.fCommandSource == TCommandSource::Keyboard;
        a.fCancel = true;
      },
      TShellCommand("open"), Ref<IItemIdList>(), TCommandSource::Keyboard));
  EXPECT_TRUE(called);
  EXPECT_THROW(TShellControlHelper::GetDisplayName(nullptr, TShellControlHelper::TKivFileNameFormat::Auto, true),
               EArgumentException);
}

TEST_F(ShellBrowserTest, ItemHelpersAnswerForAnItemAndACollection) {
  using O = TKivShellShowOption;
  struct TCase {
    std::string Name;
    TKivShellShowOptions Options;
    bool Shown;
  };
  // Files need the option for files and hidden ones need theirs as well, while a folder is shown
  // without either.
  for (const TCase& c : std::vector<TCase>{{"b.txt", {O::soShowFiles}, true},
                                           {"b.txt", {}, false},
                                           {"Sub", {}, true},
                                           {".hidden", {O::soShowFiles}, false},
                                           {".hidden", {O::soShowFiles, O::soShowHidden}, true}})
    EXPECT_EQ(ShowItemAccordingShowOptions(c.Options, TKivItemIdList::Parse(Tree(c.Name))), c.Shown) << c.Name;
  // A null item is not shown, and a null collection below gives no paths. Neither raises an error.
  EXPECT_FALSE(ShowItemAccordingShowOptions({O::soShowFiles}, nullptr));

  EXPECT_TRUE(ItemIdListCollectionToPaths(nullptr).empty());
  TCorvanel b;
  for (const char* name : {"b.txt", "Sub"}) b.MultiObjects().Items.push_back(TKivItemIdList::Parse(Tree(name)));
  // The reference wraps the browser's own collection, so the paths come in the order in which they
  // were added.
  EXPECT_EQ(ItemIdListCollectionToPaths(Ref<IItemIdListCollection>(&b.MultiObjects())),
            (std::vector<std::string>{Tree("b.txt"), Tree("Sub")}));
}

TEST_F(ShellBrowserTest, CommandsGoThroughTheItemsAndTheirCollection) {
  TCorvanel b;
  b.SetFolder(Tree());
  std::vector<TCommandSource> sources;
  b.OnBeforeCommand = [&](TCorvanel&, TBeforeCommandEventArgs& a) { sources.push_back(a.fCommandSource); };
  // Two selected files trashed through their collection, the selection empty afterwards.
  for (const char* name : {"b.txt", "a.doc"}) b.MultiObjects().Items.push_back(TKivItemIdList::Parse(Tree(name)));
  EXPECT_TRUE(b.InvokeContextMenuCommand(TShellCommand(TShellAction::saDelete)));
  EXPECT_FALSE(fs::exists(Tree("b.txt")));
  EXPECT_TRUE(fs::exists(fHome.Path(".local/share/Trash/files/a.doc")));
  EXPECT_FALSE(b.HasSelection());
  // A terminal for several objects opens once, in the first one's folder.
  for (const char* name : {"Sub/inner", "ac"}) b.MultiObjects().Items.push_back(TKivItemIdList::Parse(Tree(name)));
  EXPECT_TRUE(b.InvokeContextMenuCommand(TShellCommand(TShellAction::saOpenCommandPrompt)));
  ASSERT_EQ(fHooks.LaunchDirs.size(), 1u);
  // The first object is itself a folder, so the terminal starts in it and not in its parent, as it
  // would for a file.
  EXPECT_EQ(fHooks.LaunchDirs[0], Tree("Sub/inner"));
  // What the item refuses answers false instead of escaping.
  b.SetObjectName("z 9.txt");
  // Removed after it was selected, since selecting a missing name would throw before the command
  // is reached.
  fs::remove(Tree("z 9.txt"));
  EXPECT_FALSE(b.InvokeContextMenuCommand(TShellCommand(TShellAction::saDelete)));
  // The menu's entry tells its source.
  b.SetObjectName("z 10.txt");
  auto menu = b.BuildContextMenu({});
  auto open = std::find_if(menu.begin(), menu.end(), [](const TKivMenuEntry& e) { return e.Verb == "OPEN"; });
  ASSERT_NE(open, menu.end());
  EXPECT_EQ(b.ChooseContextMenuEntry(menu, static_cast<size_t>(open - menu.begin())), "OPEN");
  EXPECT_EQ(fHooks.Launched.back(), (std::vector<std::string>{"xdg-open", Tree("z 10.txt")}));
  // Reading the last element of an empty vector is undefined, so the test stops here if no command
  // was recorded.
  ASSERT_FALSE(sources.empty());
  EXPECT_EQ(sources.back(), TCommandSource::ContextMenu);
}

// Copy and cut into a folder: the items themselves copy or move under their own names and never
// over a name taken; with a file-operation handler that handler does it instead, and neither runs
// when the before-command chain stops the command, whose destination the handlers are told.
TEST_F(ShellBrowserTest, CopyAndCutIntoAFolderGoThroughTheChainToTheItemsOrTheHandler) {
  const std::string into = Tree("ac");
  TCorvanel b;
  // Each entry is the verb and the destination, so the tests see that the handler is told where
  // the items would go.
  std::vector<std::string> told;
  bool veto = false;
  b.OnBeforeCommand = [&](TCorvanel&, TBeforeCommandEventArgs& a) {
    told.push_back(a.fCommand.ToCommand() + " " + a.fCommand.Destination);
    a.fCancel = veto;
  };
  // Adds to the selection without emptying it first, so each use depends on what the previous
  // command left.
  auto select = [&](std::vector<std::string> pNames) {
    for (const std::string& name : pNames) b.MultiObjects().Items.push_back(TKivItemIdList::Parse(Tree(name)));
  };
  veto = true;
  select({"b.txt", "Sub"});
  b.InvokeCommand(TShellCommand::Create(TShellAction::saCopy, into));
  EXPECT_EQ(told, std::vector<std::string>{"COPY " + into});
  EXPECT_FALSE(fs::exists(Tree("ac/b.txt")));
  // A refused command leaves the selection as it was.
  EXPECT_TRUE(b.HasSelection());

  veto = false;
  // No new selection is made: the one kept by the refused command is used again.
  b.InvokeCommand(TShellCommand::Create(TShellAction::saCopy, into));
  EXPECT_EQ(fs::file_size(Tree("ac/b.txt")), 5u);
  EXPECT_TRUE(fs::is_directory(Tree("ac/Sub/inner")));
  EXPECT_TRUE(fs::exists(Tree("b.txt")));
  // A name taken is no copy's and no move's: the other copy stays as it was.
  fs::resize_file(Tree("ac/b.txt"), 2);
  for (TShellAction action : {TShellAction::saCopy, TShellAction::saCut}) {
    select({"b.txt"});
    EXPECT_THROW(b.InvokeCommand(TShellCommand::Create(action, into)), ECorvanelError);
    // The copy was cut to 2 bytes beforehand. The source has 5, so an overwrite would change the
    // size.
    EXPECT_EQ(fs::file_size(Tree("ac/b.txt")), 2u);
    EXPECT_TRUE(fs::exists(Tree("b.txt")));
  }
  // Nor does a folder go into itself.
  select({"ac"});
  // The target lies inside the folder to be moved, in the Sub that the copy above created. The
  // move is refused and both stay.
  EXPECT_THROW(b.InvokeCommand(TShellCommand::Create(TShellAction::saCut, Tree("ac/Sub"))), ECorvanelError);
  EXPECT_TRUE(fs::is_directory(Tree("ac/Sub")));
  b.SetFolder(Tree());
  // Works on the current object, so a cut does not need a multiple selection.
  b.SetObjectName("a.doc");
  b.InvokeCommand(TShellCommand::Create(TShellAction::saCut, into));
  EXPECT_FALSE(fs::exists(Tree("a.doc")));
  EXPECT_TRUE(fs::exists(Tree("ac/a.doc")));

  // The handler copies instead of the items, once, with all of them.
  std::vector<std::string> handed;
  // This handler records the request and touches no file, so the sources still in place afterwards
  // show that the built-in move did not run as well.
  b.OnFileOperation = [&](TCorvanel&, const TShellCommand& pCommand, const Ref<IItemIdListCollection>& pItems) {
    handed.push_back(pCommand.ToCommand() + " " + pCommand.Destination);
    for (const std::string& path : ItemIdListCollectionToPaths(pItems)) handed.push_back(path);
  };
  select({"z 9.txt", "z 10.txt"});
  b.InvokeCommand(TShellCommand::Create(TShellAction::saCut, into));
  EXPECT_EQ(handed, (std::vector<std::string>{"CUT " + into, Tree("z 9.txt"), Tree("z 10.txt")}));
  EXPECT_TRUE(fs::exists(Tree("z 9.txt")));
  EXPECT_FALSE(fs::exists(Tree("ac/z 9.txt")));
  handed.clear();
  // The veto is asked before the handler, so a cancelled command must leave the record empty.
  veto = true;
  select({"z 9.txt"});
  b.InvokeCommand(TShellCommand::Create(TShellAction::saCopy, into));
  EXPECT_TRUE(handed.empty());
  EXPECT_FALSE(fs::exists(Tree("ac/z 9.txt")));
}
