// The folder list over a real temporary tree: browsing into folders, up and through the history,
// files made, renamed and deleted by another program appearing and vanishing without a refill,
// the smart refresh's limit, the keys and the menu acting on the selection, a deleted folder
// left for the nearest existing one, a slow folder listed in the background, drops and the
// edge scrolling of a drag; the browser's detail columns, and icons and the link overlay from the
// background work items, the background menu's icons from the shared collection.
#include "ui/controls/Kiv.Clipboard.h"
#include "lib/core/Kiv.MainThread.h"
#include "shell/controls/Kiv.Shell.List.h"
#include "shell/controls/Kiv.Shell.OperationRunner.h"
#include "testsupport/Kiv.Test.DialogRecorder.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "shell/controls/Kiv.Shell.Tree.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "shell/namespace/Kiv.Shell.Thumbnails.h"
#include "shell/controls/Kiv.SystemImageList.h"
#include "testsupport/Kiv.Test.Pictures.h"
#include "shell/controls/tests/Kiv.Test.RemoteVolume.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "ui/controls/Kiv.UI.ImageList.h"
#include "ui/controls/Kiv.UI.SharedResources.h"
#include "shell/namespace/KivShellBrowser.h"

#include <QApplication>
#include <QHBoxLayout>
#include <QImage>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QScrollBar>
#include <QTest>
#include <QUrl>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

using namespace kiv;
namespace fs = std::filesystem;
using Op = TKivShellOperation;

namespace {

// The default bound for each wait here; no test passes its own. It covers file notifications as
// well as background work, whose answers come at no fixed moment.
constexpr std::chrono::milliseconds kListWait{10000};

// Waits for something that arrives through the event loop. Qt's events are processed inside the
// main thread queue's own pumping, and before the condition is asked, so a change that has just
// been delivered is seen in the same turn. Callers take the result as whether the condition came
// true in time.
bool ListPumpUntil(const std::function<bool()>& pDone, std::chrono::milliseconds pWait = kListWait) {
  return TMainThreadQueue::PumpUntil(
      [&] {
        QCoreApplication::processEvents();
        return pDone();
      },
      pWait);
}

// Keeps the order in which the list returns its rows, so a comparison with a whole vector checks
// the sorting along with the names.
std::vector<std::string> ListCaptions(TKivShellList& pList) {
  std::vector<std::string> names;
  for (TKivShellListItem* item : pList.ShellItems()) names.push_back(item->Caption);
  return names;
}

// Keeps the clipboard in memory, so the cut, copy and paste keys neither read nor overwrite that
// of the desktop the tests run on. What Write stores is what the next Read returns.
class TListClipboard : public IClipboardBackend {
public:
  TMimeContents Contents;
  TMimeContents Read() override { return Contents; }
  void Write(const TMimeContents& pContents) override { Contents = pContents; }
};

// One call of the list's OnOperation, held by value so that a test can look at it after the call
// has ended.
struct TListReport {
  TKivShellOperations Operations;
  std::vector<std::string> Files;
  std::string Destination;
};

// Gives each test a temporary root with two folders: "shown", which the list displays, and "data",
// which takes the place of the user's data home so that the Trash lies inside the root too. Hooks
// that outlive a test object, such as the clipboard backend and the launcher, are put back in
// TearDown.
class ShellList : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(fRoot.Valid());
    const char* data = std::getenv("XDG_DATA_HOME");
    // An unset variable and an empty one are both kept as an empty string, and TearDown unsets the
    // variable for either.
    fSavedDataHome = data ? data : "";
    fs::create_directories(fRoot.File("data"));
    // The variable is changed inside the callback, so the switch to the new data home is part of
    // the reload. InTrash depends on it: deleted files are looked for below this folder.
    TShellNamespace::ReloadLocations([&] { setenv("XDG_DATA_HOME", fRoot.File("data").c_str(), 1); });
    fs::create_directories(Folder());
    SetClipboardBackend(fClipboard);
  }
  // Runs also when a test stops at a failed ASSERT. The launcher must go in any case, since the
  // tests install lambdas that hold their own local variables by reference.
  void TearDown() override {
    SetClipboardBackend(nullptr);
    TCorvanel::SetLauncher(nullptr);
    TShellNamespace::ReloadLocations([&] {
      if (fSavedDataHome.empty()) unsetenv("XDG_DATA_HOME");
      else setenv("XDG_DATA_HOME", fSavedDataHome.c_str(), 1);
    });
  }
  std::string Folder() const { return fRoot.File("shown"); }
  std::string In(const std::string& pName) const { return Folder() + "/" + pName; }
  // The stream is a temporary that closes at the end of the statement, so the text is written when
  // Touch returns. An existing file is overwritten. The name may contain folders, but they must
  // exist already, because opening a stream creates none.
  void Touch(const std::string& pName, const std::string& pText = "x") { std::ofstream(In(pName)) << pText; }
  // Builds a list that is sized but not shown, and sets the report handler before the path. The
  // handler holds the fixture, so its calls end up in fReports; lists that a test constructs
  // directly are not recorded there.
  std::unique_ptr<TKivShellList> MakeList() {
    auto list = std::make_unique<TKivShellList>();
    list->resize(600, 400);
    list->OnOperation = [this](TKivBaseShellListView&, TKivShellOperations pOps, const std::vector<std::string>& pFiles,
                               const std::string& pDestination) { fReports.push_back({pOps, pFiles, pDestination}); };
    list->SetPath(Folder());
    return list;
  }
  void Select(TKivShellList& pList, const std::vector<std::string>& pNames) { pList.SetSelectedFiles(pNames); }
  // Sends the press straight to the list, with no need for focus or a visible window. sendEvent
  // returns after the event was handled, so whatever the key does at once can be checked on the
  // next line.
  void Key(TKivShellList& pList, int pKey, Qt::KeyboardModifiers pMods = Qt::NoModifier) {
    QKeyEvent press(QEvent::KeyPress, pKey, pMods);
    QApplication::sendEvent(&pList, &press);
  }
  // Follows the desktop Trash layout, in which the deleted files themselves lie in Trash/files
  // below the data home.
  bool InTrash(const std::string& pName) const { return fs::exists(fRoot.File("data") + "/Trash/files/" + pName); }

  test::TTempDir fRoot{"kiv-shelllist"};
  std::string fSavedDataHome;
  std::shared_ptr<TListClipboard> fClipboard = std::make_shared<TListClipboard>();
  // Grows in the order of the calls. Tests either clear it before a step and count, or look at the
  // last entry. As googletest makes a new fixture object for each test, nothing carries over.
  std::vector<TListReport> fReports;
};

} // namespace

TEST_F(ShellList, BrowsesIntoFoldersUpAndThroughTheHistory) {
  fs::create_directories(In("beta/inner"));
  fs::create_directories(In("alpha"));
  // Plain text order would put file10.txt first, since '1' sorts before '9'. Natural order
  // compares 9 with 10 as numbers, so this pair tells the two apart.
  Touch("file10.txt");
  Touch("file9.txt");
  Touch(".hidden");
  auto list = MakeList();
  int changes = 0;
  // Set after MakeList has already chosen the folder, so that first path change is not counted and
  // entering beta brings the count to exactly 1.
  list->OnPathChanged = [&](TKivShellList&) { ++changes; };
  // Folders first, names in their natural order, hidden names left out.
  EXPECT_EQ(ListCaptions(*list), (std::vector<std::string>{"alpha", "beta", "file9.txt", "file10.txt"}));

  Select(*list, {"beta"});
  Key(*list, Qt::Key_Return);
  EXPECT_EQ(list->Path(), In("beta"));
  EXPECT_EQ(ListCaptions(*list), std::vector<std::string>{"inner"});
  EXPECT_EQ(changes, 1);

  // Backspace goes up and selects the folder that was left.
  Key(*list, Qt::Key_Backspace);
  EXPECT_EQ(list->Path(), Folder());
  EXPECT_EQ(list->SelectedFiles(), std::vector<std::string>{"beta"});
  // Ctrl alone with Backspace does not go up.
  Select(*list, {"alpha"});
  Key(*list, Qt::Key_Return);
  Key(*list, Qt::Key_Backspace, Qt::ControlModifier);
  EXPECT_EQ(list->Path(), In("alpha"));

  // The visits so far are shown, beta, shown, alpha. Two steps back give shown and then beta, and
  // one forward gives shown again. This works only because going up with Backspace was entered as
  // a visit of its own; had it been a step back, beta would no longer lie behind alpha.
  Key(*list, Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(list->Path(), Folder());
  Key(*list, Qt::Key_Left, Qt::AltModifier);
  EXPECT_EQ(list->Path(), In("beta"));
  Key(*list, Qt::Key_Right, Qt::AltModifier);
  EXPECT_EQ(list->Path(), Folder());

  // With the hidden items shown and a filter, the list reads the folder again.
  list->SetShowHidden(true);
  // The filter applies to files only: alpha and beta stay although they do not match, while
  // .hidden is left out by the pattern even though hidden items are now shown. With "*" it
  // returns, after the folders and before file9.txt.
  list->SetFilter("*.txt");
  EXPECT_EQ(ListCaptions(*list), (std::vector<std::string>{"alpha", "beta", "file9.txt", "file10.txt"}));
  list->SetFilter("*");
  EXPECT_EQ(ListCaptions(*list), (std::vector<std::string>{"alpha", "beta", ".hidden", "file9.txt", "file10.txt"}));

  // A link to a folder lists as a folder and opens its target.
  fs::create_directory_symlink(In("beta"), In("link"));
  // The link is made behind the list's back, so its row comes with a notification and has to be
  // waited for.
  EXPECT_TRUE(ListPumpUntil([&] { return list->FindItemByName("link") != nullptr; }));
  EXPECT_TRUE(list->FindItemByName("link")->IsFolder());
  Select(*list, {"link"});
  Key(*list, Qt::Key_Return);
  // The path is that of the target, not shown/link, so the list and its history go on with the
  // real folder.
  EXPECT_EQ(list->Path(), In("beta"));
}

TEST_F(ShellList, ChangesMadeElsewhereAppearAndVanishWithoutARefill) {
  // A folder above the smart refresh's limit: only the notifications keep it current.
  for (int i = 0; i < 600; ++i) Touch("item" + std::to_string(i));
  auto list = MakeList();
  // Makes sure that the folder really is above the limit of 500 before the rest relies on it.
  ASSERT_EQ(list->ItemCount(), 600);
  // The baseline for the end of the test. A refill would also produce the right rows, so only this
  // counter shows that they were changed one by one.
  const uint64_t refills = list->FullRefreshCount();

  Touch("new.txt");
  EXPECT_TRUE(ListPumpUntil([&] { return list->FindItemByName("new.txt") != nullptr; }));
  Select(*list, {"new.txt"});
  // The wait asks for the new name and for the absence of the old one, because a rename treated as
  // a plain addition would leave both rows.
  fs::rename(In("new.txt"), In("renamed.txt"));
  EXPECT_TRUE(ListPumpUntil([&] { return list->FindItemByName("renamed.txt") && !list->FindItemByName("new.txt"); }));
  // The renamed row keeps its selection.
  EXPECT_EQ(list->SelectedFiles(), std::vector<std::string>{"renamed.txt"});
  fs::create_directories(In("made"));
  EXPECT_TRUE(ListPumpUntil([&] { return list->FindItemByName("made") != nullptr; }));
  EXPECT_TRUE(list->FindItemByName("made")->IsFolder());
  // The folder arrived last but belongs in front of the 600 files, so a new row has to be inserted
  // at its sorted place and not appended.
  EXPECT_EQ(ListCaptions(*list).front(), "made");
  // A link made to a folder is a folder's row, as a refresh would show it.
  fs::create_directory_symlink(In("made"), In("to-made"));
  EXPECT_TRUE(ListPumpUntil([&] { return list->FindItemByName("to-made") != nullptr; }));
  EXPECT_TRUE(list->FindItemByName("to-made")->IsFolder());
  fs::remove(In("to-made"));
  EXPECT_TRUE(ListPumpUntil([&] { return !list->FindItemByName("to-made"); }));
  fs::remove(In("renamed.txt"));
  fs::remove(In("item5"));
  EXPECT_TRUE(ListPumpUntil([&] { return !list->FindItemByName("renamed.txt") && !list->FindItemByName("item5"); }));
  // Moved in from outside and out again.
  std::ofstream(fRoot.File("outside.txt")) << "o";
  // A rename across the folder's border shows the watch only one of its two ends: here a file that
  // arrives, and on the way back one that leaves.
  fs::rename(fRoot.File("outside.txt"), In("outside.txt"));
  EXPECT_TRUE(ListPumpUntil([&] { return list->FindItemByName("outside.txt") != nullptr; }));
  fs::rename(In("outside.txt"), fRoot.File("outside.txt"));
  EXPECT_TRUE(ListPumpUntil([&] { return !list->FindItemByName("outside.txt"); }));

  // Of the 600 items item5 was removed and the folder made was added, which gives 600 again. The
  // renamed file, the link and the file from outside have all come and gone.
  EXPECT_EQ(list->ItemCount(), 600);
  EXPECT_EQ(list->FullRefreshCount(), refills);
  // The rows stay in order after the single insertions.
  std::vector<std::string> names = ListCaptions(*list);
  EXPECT_EQ(names[0], "made");
  EXPECT_EQ(names[1], "item0");
  // Natural order ends at item599; sorted as plain text the last name would be item99.
  EXPECT_EQ(names.back(), "item599");
}

// Another program may remove a file between its listing and its notice: the row still paints (with
// no details) and then leaves.
TEST_F(ShellList, ARowWhoseFileVanishedBeforeItsNoticePaintsAndThenLeaves) {
  Touch("kept.txt");
  Touch("gone.txt");
  auto list = MakeList();
  ASSERT_NE(list->FindItemByName("gone.txt"), nullptr);
  fs::remove(In("gone.txt"));
  // Nothing has pumped events since the file was removed, so its row is still in the list when
  // grab paints it. Painting must cope with a path that no longer exists.
  EXPECT_NO_THROW(list->grab());
  EXPECT_TRUE(ListPumpUntil([&] { return !list->FindItemByName("gone.txt"); }));
  EXPECT_EQ(ListCaptions(*list), std::vector<std::string>{"kept.txt"});
}

// Both ways of refreshing must end with the same rows; they differ in the count of full refreshes.
// The two cases stand on either side of the limit: 500 items are compared, 501 are filled again.
TEST_F(ShellList, TheSmartRefreshComparesUpTo500ItemsAndRefillsLargerFolders) {
  struct TCase {
    int Items;
    bool Refills;
  };
  for (const TCase& c : {TCase{500, false}, TCase{501, true}}) {
    // Each round starts from an empty folder, or the files of the 500 case would be counted in the
    // next one.
    fs::remove_all(Folder());
    fs::create_directories(Folder());
    for (int i = 0; i < c.Items; ++i) Touch("f" + std::to_string(i));
    auto list = MakeList();
    // With the automatic refresh off, the two changes below can reach the list only through the
    // SmartRefresh call.
    list->SetAutomaticRefresh(false);
    const uint64_t refills = list->FullRefreshCount();
    // One file is added and one removed, so the number of items stays at 500 or 501. The case
    // keeps its side of the limit, and comparing counts alone would not notice the change.
    Touch("extra");
    fs::remove(In("f0"));
    list->SmartRefresh();
    EXPECT_TRUE(list->FindItemByName("extra")) << c.Items;
    EXPECT_FALSE(list->FindItemByName("f0")) << c.Items;
    // Only the difference counts, because filling the list for the first time may have raised the
    // counter already.
    EXPECT_EQ(list->FullRefreshCount() - refills, c.Refills ? 1u : 0u) << c.Items;
  }
}

TEST_F(ShellList, KeysActOnTheSelection) {
  fs::create_directories(In("target"));
  Touch("one.txt");
  Touch("two.txt");
  Touch("three.txt");
  std::vector<std::vector<std::string>> launched;
  // Records the command instead of starting a program. Returning true tells the caller that the
  // launch succeeded.
  TCorvanel::SetLauncher([&](const std::vector<std::string>& pArgv, const std::string&) {
    launched.push_back(pArgv);
    return true;
  });
  auto list = MakeList();
  list->show();

  // Enter on a file opens it with its application.
  Select(*list, {"one.txt"});
  Key(*list, Qt::Key_Return);
  ASSERT_EQ(launched.size(), 1u);
  // Only the last argument is checked, the file itself; which program stands before it is not part
  // of this test.
  EXPECT_EQ(launched[0].back(), In("one.txt"));

  // F2 edits the name in place; the file is renamed when the editor closes.
  Key(*list, Qt::Key_F2);
  ASSERT_TRUE(list->IsEditing());
  // The name editor is a child widget of the list and is found by its type. The closing Return has
  // to go to it, because the list would take that key as opening the selection.
  auto* editor = list->findChild<QLineEdit*>();
  ASSERT_TRUE(editor);
  editor->setText("first.txt");
  QTest::keyClick(editor, Qt::Key_Return);
  // Waits for both sides of the rename, the file on disk and the row in the list, as the row may
  // follow later than the file.
  EXPECT_TRUE(ListPumpUntil([&] { return fs::exists(In("first.txt")) && list->FindItemByName("first.txt"); }));
  EXPECT_FALSE(fs::exists(In("one.txt")));

  // Delete moves to the Trash, Shift+Delete deletes for good, each after a question that says
  // which; No keeps the file. Both are reported.
  auto user = Make<kiv::testing::TRecordingPresentation>();
  // Questions now go to the recorder, which keeps their text and returns the set answer, so no
  // dialog waits for a user.
  TDialog::SetPresentation(user);
  struct TQuestion {
    const char* Name;
    Qt::KeyboardModifiers Modifiers;
    const char* Says;
  };
  // Both variants are first answered with No, so two.txt survives the loop and is still there for
  // the confirmed deletion below.
  for (const TQuestion& q : {TQuestion{"Delete", Qt::NoModifier, "to the Trash"},
                             TQuestion{"Shift+Delete", Qt::ShiftModifier, "permanently delete"}}) {
    SCOPED_TRACE(q.Name);
    user->Shown.clear();
    user->Answer = mrNo;
    Select(*list, {"two.txt"});
    Key(*list, Qt::Key_Delete, q.Modifiers);
    // Exactly one question per key press. The count starts from zero because Shown was cleared at
    // the top of the round.
    ASSERT_EQ(user->Shown.size(), 1u);
    EXPECT_NE(user->Shown[0].find(q.Says), std::string::npos) << user->Shown[0];
    EXPECT_NE(user->Shown[0].find("two.txt"), std::string::npos) << user->Shown[0];
    EXPECT_TRUE(fs::exists(In("two.txt")));
  }
  user->Answer = mrYes;
  Select(*list, {"two.txt"});
  Key(*list, Qt::Key_Delete);
  // Checked without pumping: with no engine registered, the deletion is finished when the key
  // press returns. Only the row may lag behind, which is why it is waited for further down.
  EXPECT_FALSE(fs::exists(In("two.txt")));
  EXPECT_TRUE(InTrash("two.txt"));
  Select(*list, {"three.txt"});
  Key(*list, Qt::Key_Delete, Qt::ShiftModifier);
  EXPECT_FALSE(fs::exists(In("three.txt")));
  EXPECT_FALSE(InTrash("three.txt"));
  // The two confirmed deletions are the last two reports. They are counted from the end and the
  // size is checked with "at least", since earlier steps such as the rename may have been reported
  // as well.
  ASSERT_GE(fReports.size(), 2u);
  EXPECT_TRUE(fReports[fReports.size() - 2].Operations.Contains(Op::sopDelete));
  EXPECT_EQ(fReports.back().Files, std::vector<std::string>{In("three.txt")});
  EXPECT_TRUE(ListPumpUntil([&] { return !list->FindItemByName("two.txt") && !list->FindItemByName("three.txt"); }));
  TDialog::SetPresentation(nullptr);

  // Cut and paste into a folder is a move, copy and paste a copy: the operation says which.
  Select(*list, {"first.txt"});
  Key(*list, Qt::Key_X, Qt::ControlModifier);
  // Cut only marks the row and leaves the file in place until the paste. Escape takes the mark
  // off, so the file has to be cut again before the move.
  EXPECT_TRUE(list->FindItemByName("first.txt")->Cut);
  Key(*list, Qt::Key_Escape);
  EXPECT_FALSE(list->FindItemByName("first.txt")->Cut);
  Key(*list, Qt::Key_X, Qt::ControlModifier);
  // From here on the selection is the target folder. The paste still moves first.txt, so the files
  // must come from the clipboard and not from what is selected.
  Select(*list, {"target"});
  Key(*list, Qt::Key_Return);
  ASSERT_EQ(list->Path(), In("target"));
  // Emptied so that the size check below proves that one paste makes exactly one report.
  fReports.clear();
  Key(*list, Qt::Key_V, Qt::ControlModifier);
  EXPECT_TRUE(fs::exists(In("target/first.txt")));
  EXPECT_FALSE(fs::exists(In("first.txt")));
  ASSERT_EQ(fReports.size(), 1u);
  EXPECT_TRUE(fReports[0].Operations.Contains(Op::sopMove));
  EXPECT_TRUE(ListPumpUntil([&] { return list->FindItemByName("first.txt") != nullptr; }));
  Select(*list, {"first.txt"});
  Key(*list, Qt::Key_C, Qt::ControlModifier);
  // Goes up to the folder that first.txt was moved out of, so the copy finds its name free there
  // and both files exist afterwards.
  Key(*list, Qt::Key_Backspace);
  fReports.clear();
  Key(*list, Qt::Key_V, Qt::ControlModifier);
  EXPECT_TRUE(fs::exists(In("first.txt")));
  EXPECT_TRUE(fs::exists(In("target/first.txt")));
  ASSERT_EQ(fReports.size(), 1u);
  EXPECT_TRUE(fReports[0].Operations.Contains(Op::sopCopy));

  // A read-only list deletes nothing.
  list->SetReadOnly(true);
  Select(*list, {"first.txt"});
  Key(*list, Qt::Key_Delete);
  // The row was selected and the same key deleted files earlier in this test, so the read-only
  // state is what keeps this one.
  EXPECT_TRUE(fs::exists(In("first.txt")));
}

TEST_F(ShellList, TheMenuActsOnTheSelection) {
  Touch("doomed.txt");
  Touch("kept.txt");
  auto list = MakeList();
  Select(*list, {"doomed.txt"});
  TKivMenu menu = list->ContextMenuEntries();
  // Starts at the number of entries, which is no valid index. If no verb matches, the check after
  // the loop fails before the value is used to pick an entry.
  size_t deleteEntry = menu.size();
  for (size_t i = 0; i < menu.size(); ++i)
    if (SameText(menu[i].Verb, "delete")) deleteEntry = i;
  ASSERT_LT(deleteEntry, menu.size());
  // The chosen entry's verb comes back as the result. Together with the empty string expected
  // below for a refused command, this is how a caller learns whether the command ran.
  EXPECT_TRUE(SameText(list->ChooseContextMenuEntry(menu, deleteEntry), "delete"));
  EXPECT_FALSE(fs::exists(In("doomed.txt")));
  EXPECT_TRUE(InTrash("doomed.txt"));
  ASSERT_FALSE(fReports.empty());
  // The menu's delete is looked for under sopRemove, while the Delete key's is under sopDelete in
  // the test of the keys. A handler that wants both has to look for both.
  EXPECT_TRUE(fReports.back().Operations.Contains(Op::sopRemove));
  EXPECT_TRUE(ListPumpUntil([&] { return !list->FindItemByName("doomed.txt"); }));

  // A before-command handler can refuse.
  list->OnBeforeCommand = [](TBeforeCommandEventArgs& pArgs) { pArgs.fCancel = true; };
  Select(*list, {"kept.txt"});
  // The entries are built again because they belong to the selection they were made for, and that
  // is now kept.txt.
  menu = list->ContextMenuEntries();
  for (size_t i = 0; i < menu.size(); ++i)
    if (SameText(menu[i].Verb, "delete")) {
      EXPECT_EQ(list->ChooseContextMenuEntry(menu, i), "");
    }
  EXPECT_TRUE(fs::exists(In("kept.txt")));
  list->OnBeforeCommand = nullptr;

  // The background menu's New folder makes one and opens its name for editing.
  list->show();
  QMenu* background = list->BackgroundMenu();
  ASSERT_TRUE(background);
  QAction* folder = nullptr;
  // The entry is found by its text, in which the ampersand marks the access key, so the comparison
  // needs it too.
  for (QAction* action : background->findChildren<QAction*>())
    if (action->text() == "&Folder") folder = action;
  ASSERT_TRUE(folder);
  folder->trigger();
  EXPECT_TRUE(fs::is_directory(In("New folder")));
  // Looked up without pumping: the row must be there when the command returns, because the name
  // editor opens on it at once and cannot wait for a notification.
  EXPECT_TRUE(list->FindItemByName("New folder"));
  EXPECT_TRUE(list->IsEditing());
}

TEST_F(ShellList, ADeletedFolderIsLeftForTheNearestOneThatExists) {
  fs::create_directories(In("x/y/z"));
  auto list = MakeList();
  list->SetPath(In("x/y/z"));
  ASSERT_EQ(list->Path(), In("x/y/z"));
  // Removes x with all that is below it. From x/y/z the list has to pass x/y and x, which are gone
  // too, and the first folder that exists is the one shown at the start.
  fs::remove_all(In("x"));
  EXPECT_TRUE(ListPumpUntil([&] { return list->Path() == Folder(); }));
}

TEST_F(ShellList, ASlowFolderIsListedInTheBackground) {
  for (const char* name : {"charlie", "alpha", "bravo"}) Touch(name);
  // Makes the folder count as one on a remote volume, which is what sends the listing to the
  // background. It is declared before the list and so outlives it.
  test::TRemoteVolume remote(Folder());
  bool populated = false;
  // Built directly and not by MakeList, which would set the path before OnPopulated could be
  // attached.
  TKivShellList list;
  list.OnPopulated = [&](TKivShellList&) { populated = true; };
  list.SetPath(Folder());
  // No events were pumped since SetPath, so the background listing has not been taken over yet.
  // The flag falls again once the list is populated.
  EXPECT_TRUE(list.EnumeratedAsync());
  EXPECT_TRUE(ListPumpUntil([&] { return populated; }));
  EXPECT_FALSE(list.EnumeratedAsync());
  // The files were made in the order charlie, alpha, bravo; the names found in the background are
  // sorted like any others.
  EXPECT_EQ(ListCaptions(list), (std::vector<std::string>{"alpha", "bravo", "charlie"}));
  // Its changes come through a worker and still reach the list without a refill, also once
  // the watch is made again after the listing ended.
  const uint64_t refills = list.FullRefreshCount();
  for (bool again : {false, true}) {
    SCOPED_TRACE(again ? "watched again" : "first watch");
    if (again) {
      list.SetAutomaticRefresh(false);
      list.SetAutomaticRefresh(true);
    }
    // A name of its own for each round, so that the row from the first watch cannot satisfy the
    // wait for the second.
    const std::string name = again ? "echo" : "delta";
    Touch(name);
    EXPECT_TRUE(ListPumpUntil([&] { return list.FindItemByName(name) != nullptr; }));
  }
  EXPECT_EQ(list.FullRefreshCount(), refills);
}

TEST_F(ShellList, DropsLandInTheFolderUnderThePointer) {
  fs::create_directories(In("box"));
  std::ofstream(fRoot.File("a.txt")) << "a";
  std::ofstream(fRoot.File("b.txt")) << "b";
  auto list = MakeList();
  TKivShellListItem* box = list->FindItemByName("box");
  ASSERT_TRUE(box);
  // The result is the effect that was carried out, which a drag source uses to learn what became
  // of its files. With no engine registered, the move is done when the call returns.
  EXPECT_EQ(list->DropFiles({fRoot.File("a.txt")}, TKivDropEffect::deMove, box), TKivDropEffect::deMove);
  EXPECT_TRUE(fs::exists(In("box/a.txt")));
  EXPECT_FALSE(fs::exists(fRoot.File("a.txt")));
  ASSERT_FALSE(fReports.empty());
  EXPECT_TRUE(fReports.back().Operations.Contains(Op::sopMove));
  EXPECT_EQ(fReports.back().Destination, In("box"));
  // On the background: the folder shown.
  EXPECT_EQ(list->DropFiles({fRoot.File("b.txt")}, TKivDropEffect::deCopy, nullptr), TKivDropEffect::deCopy);
  EXPECT_TRUE(fs::exists(In("b.txt")));
  EXPECT_TRUE(fReports.back().Operations.Contains(Op::sopCopy));
  // A read-only list takes nothing.
  list->SetReadOnly(true);
  // Refused even though the target is a folder that accepted a file before: the read-only state
  // counts for the whole list and not only for the folder it shows.
  EXPECT_EQ(list->DropFiles({fRoot.File("b.txt")}, TKivDropEffect::deCopy, box), TKivDropEffect::deNone);
}

// With the user interface's engine registered, a drop and a delete are handed to it and the
// list follows once it reports the end; nothing is done on the list's own thread.
TEST_F(ShellList, DropsAndDeletesRunAsOperationsOfTheRegisteredEngine) {
  std::ofstream(fRoot.File("a.txt")) << "a";
  Touch("old.txt");
  std::vector<TShellOperationRequest> requests;
  std::vector<std::function<void(const TKivFileOperationResult&)>> pending;
  // Stands in for the engine: it notes the request and keeps the completion callback without
  // calling it, so the test itself decides when the operation ends.
  TShellOperationRunner::Set([&](const TShellOperationRequest& pRequest, std::function<void(const TKivFileOperationResult&)> pDone) {
    requests.push_back(pRequest);
    pending.push_back(std::move(pDone));
  });
  auto user = Make<kiv::testing::TRecordingPresentation>();
  user->Answer = mrYes;
  TDialog::SetPresentation(user);
  auto list = MakeList();
  // The answer is deMove although nothing has moved yet. With an engine registered it says that
  // the operation was accepted, not that it is complete.
  EXPECT_EQ(list->DropFiles({fRoot.File("a.txt")}, TKivDropEffect::deMove, nullptr), TKivDropEffect::deMove);
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].Operation, TKivOperationType::otMove);
  EXPECT_EQ(requests[0].Sources, std::vector<std::string>{fRoot.File("a.txt")});
  EXPECT_EQ(requests[0].Destination, Folder());
  // Nothing moved by the list itself, nothing reported before the end.
  EXPECT_TRUE(fs::exists(fRoot.File("a.txt")));
  EXPECT_TRUE(fReports.empty());
  // The test moves the file in the engine's place and then reports the end. Only that callback
  // makes the list report the operation to its own handler.
  fs::rename(fRoot.File("a.txt"), In("a.txt"));
  TKivFileOperationResult moved;
  moved.Operation = TKivOperationType::otMove;
  moved.Created = {In("a.txt")};
  pending[0](moved);
  ASSERT_EQ(fReports.size(), 1u);
  EXPECT_TRUE(fReports[0].Operations.Contains(Op::sopMove));
  EXPECT_TRUE(ListPumpUntil([&] { return list->FindItemByName("a.txt") != nullptr; }));
  // Shift+Delete: asked first, then handed on as a delete for good.
  Select(*list, {"old.txt"});
  Key(*list, Qt::Key_Delete, Qt::ShiftModifier);
  // One question in all, so the drop before it asked nothing; only the deletion needs a
  // confirmation.
  ASSERT_EQ(user->Shown.size(), 1u);
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].Operation, TKivOperationType::otDelete);
  // Both kinds of deletion are candidates for otDelete, so this flag is what makes it one for
  // good. The second callback is never called and the file therefore stays on disk.
  EXPECT_FALSE(requests[1].AllowUndo);
  EXPECT_TRUE(fs::exists(In("old.txt")));
  // The runner holds this test's vectors by reference, so it has to be taken out before they go
  // out of scope.
  TShellOperationRunner::Set(nullptr);
  TDialog::SetPresentation(nullptr);
}

TEST_F(ShellList, ADragNearTheEdgesScrollsOneLine) {
  for (int i = 0; i < 200; ++i) Touch("row" + std::to_string(i));
  auto list = MakeList();
  // Made small enough that 200 rows cannot fit. The check of the scroll bar's maximum guards this,
  // since without a range nothing below could move.
  list->resize(300, 200);
  list->show();
  QApplication::processEvents();
  QScrollBar* bar = list->verticalScrollBar();
  ASSERT_GT(bar->maximum(), 0);
  const QSize port = list->viewport()->size();
  EXPECT_FALSE(DragAutoScroll(*list, QPoint(port.width() / 2, port.height() / 2)));
  EXPECT_EQ(bar->value(), 0);
  // Five pixels from an edge lie inside the margin that scrolls. The result says that the pointer
  // is in the margin, not that something moved: at the very top it is still true while the value
  // stays 0.
  EXPECT_TRUE(DragAutoScroll(*list, QPoint(port.width() / 2, port.height() - 5)));
  const int down = bar->value();
  EXPECT_GT(down, 0);
  EXPECT_TRUE(DragAutoScroll(*list, QPoint(port.width() / 2, 5)));
  EXPECT_LT(bar->value(), down);
  // At the top already: in the margin, nothing to scroll.
  bar->setValue(0);
  EXPECT_TRUE(DragAutoScroll(*list, QPoint(port.width() / 2, 5)));
  EXPECT_EQ(bar->value(), 0);
}

TEST_F(ShellList, FollowsTheTreeThroughTheShellLinkAndLeadsIt) {
  fs::create_directories(In("alpha/deep"));
  Touch("alpha/a.txt");
  TKivShellLink link;
  TKivShellTree tree;
  tree.SetRootedAtFileSystemFolder(Folder());
  tree.CreateRoots();
  TKivShellList list;
  tree.SetShellLink(&link);
  list.SetShellLink(&link);
  // Both sides begin at the same folder, so the path change checked next can only come from
  // selecting alpha in the tree.
  list.SetPath(Folder());
  tree.SetSelectedFolder(In("alpha"));
  EXPECT_EQ(list.Path(), In("alpha"));
  EXPECT_EQ(ListCaptions(list), (std::vector<std::string>{"deep", "a.txt"}));
  Select(list, {"deep"});
  // The other direction: the list is moved by its own key and the tree's selection has to follow,
  // down into deep and up again.
  Key(list, Qt::Key_Return);
  EXPECT_EQ(list.Path(), In("alpha/deep"));
  EXPECT_EQ(tree.SelectedFolder(), In("alpha/deep"));
  Key(list, Qt::Key_Backspace);
  EXPECT_EQ(tree.SelectedFolder(), In("alpha"));
  list.SetShellLink(nullptr);
  tree.SetShellLink(nullptr);
}

TEST_F(ShellList, Screenshot) {
  // The helper returns a text in each case. An empty one means that pictures can be made, and any
  // other is the reason given for skipping.
  if (const char* why = test::WhyNoPictures(); *why) GTEST_SKIP() << why;
  TKivIcons::InitializeTheme();
  for (const char* folder : {"Projects/Budget 2027", "Projects/Photos", "Projects/Reports", "Music", "Videos"})
    fs::create_directories(In(folder));
  const std::pair<const char*, size_t> files[] = {{"Projects/plan.odt", 48213},      {"Projects/notes.txt", 1834},
                                                  {"Projects/cover.png", 312040},    {"Projects/data.csv", 96532},
                                                  {"Projects/archive.zip", 8417920}, {"Projects/readme.md", 2210},
                                                  {"Projects/.hidden", 12}};
  // Files of real lengths, so that the sizes in the picture differ. The Projects folder exists by
  // now through its subfolders, which Touch relies on.
  for (const auto& [name, size] : files) Touch(name, std::string(size, 'x'));
  fs::create_symlink(In("Projects/plan.odt"), In("Projects/plan (link).odt"));
  QWidget window;
  window.resize(1280, 720);
  auto* layout = new QHBoxLayout(&window);
  TKivShellLink link;
  auto* tree = new TKivShellTree(&window);
  tree->SetRootedAtFileSystemFolder(Folder());
  tree->CreateRoots();
  auto* list = new TKivShellList(&window);
  tree->SetShellLink(&link);
  list->SetShellLink(&link);
  layout->addWidget(tree, 1);
  layout->addWidget(list, 3);
  list->SetPath(In("Projects"));
  window.show();
  // One file made after the list is shown: its row comes by the change notification.
  Touch("Projects/todo.txt", std::string(640, 'x'));
  ASSERT_TRUE(ListPumpUntil([&] { return list->FindItemByName("todo.txt") != nullptr; }));
  Select(*list, {"data.csv"});
  // The cut mark stays on data.csv when the selection moves on, so the picture shows a cut row and
  // selected rows at the same time.
  Key(*list, Qt::Key_X, Qt::ControlModifier);
  Select(*list, {"plan.odt", "notes.txt"});
  list->setFocus();
  // The link's emblem comes from the work items the painting asked for.
  ASSERT_TRUE(ListPumpUntil([&] {
    // The row is looked up anew at each turn, so that no pointer to it is kept while events are
    // pumped and rows may change.
    TKivShellListItem* link = list->FindItemByName("plan (link).odt");
    return link && link->Overlay == TKivIconOverlay::ovLink;
  }));
  test::SavePicture(window, "shell-folder-list.png");
  // The link is declared after the window and is therefore destroyed before it, while the tree and
  // the list live until the window deletes them. They have to let go of the link here.
  list->SetShellLink(nullptr);
  tree->SetShellLink(nullptr);
}

TEST_F(ShellList, TheBackgroundPictureStandsWhereItsStyleSays) {
  QImage picture(12, 12, QImage::Format_RGB32);
  picture.fill(Qt::red);
  // The three flags say at which of the probed points the picture's red is expected: near the top
  // left corner, near the bottom right one, and past the middle. The empty image in the last case
  // must paint nothing even when tiled.
  struct TCase {
    TKivBackgroundImageStyle Style;
    QImage Image;
    bool TopLeft, BottomRight, Inside;
  };
  const TCase cases[] = {{TKivBackgroundImageStyle::bisLeftTop, picture, true, false, false},
                         {TKivBackgroundImageStyle::bisRightBottom, picture, false, true, false},
                         {TKivBackgroundImageStyle::bisTiled, picture, true, true, true},
                         {TKivBackgroundImageStyle::bisTiled, QImage(), false, false, false}};
  for (const TCase& c : cases) {
    TKivShellList list;
    // Without a path and without a fill on startup there are no rows that could cover the probed
    // points.
    list.SetShowOptions({TKivShellShowOption::soNoFillOnStartup});
    list.resize(240, 200);
    list.show();
    list.SetBackgroundImageStyle(c.Style);
    list.SetBackgroundImage(c.Image);
    QApplication::processEvents();
    const QImage shot = list.viewport()->grab().toImage();
    auto red = [&](int pX, int pY) { return shot.pixelColor(pX, pY) == QColor(Qt::red); };
    const int w = shot.width(), h = shot.height();
    EXPECT_EQ(red(3, 3), c.TopLeft) << static_cast<int>(c.Style);
    EXPECT_EQ(red(w - 3, h - 3), c.BottomRight) << static_cast<int>(c.Style);
    // The point is two pixels past the next multiple of 12 beyond the middle. For a width of 240
    // that is 120 + 12 + 2 = 134, for a height of 200 it is 100 + 8 + 2 = 110, each two pixels
    // into a tile. A single picture of 12 pixels in a corner does not reach that far.
    EXPECT_EQ(red(w / 2 + (12 - (w / 2) % 12) + 2, h / 2 + (12 - (h / 2) % 12) + 2), c.Inside)
        << static_cast<int>(c.Style);
  }
}

TEST_F(ShellList, StartsOnThisPCAndOpensAVolumeFromThere) {
  TKivShellList list;
  // No path was set, so this fill shows where a new list begins.
  list.FullRefresh();
  EXPECT_EQ(list.SpecialFolder(), TKivShellFolder::SF_DRIVES);
  // This PC is no folder on disk: its path may be empty or some other text, but must not look like
  // an absolute file path.
  EXPECT_TRUE(list.Path().empty() || list.Path().front() != '/');
  std::vector<TKivShellListItem*> items = list.ShellItems();
  auto root = std::find_if(items.begin(), items.end(), [](TKivShellListItem* pItem) { return pItem->Path == "/"; });
  ASSERT_NE(root, items.end()) << "the root volume is listed";
  list.SetSelectedFiles({"/"});
  Key(list, Qt::Key_Return);
  EXPECT_EQ(list.Path(), "/");
  EXPECT_EQ(list.SpecialFolder(), TKivShellFolder::SF_FILESYSTEMFOLDER);
  // Either name is enough, as not each system needs to have both; the point is that the real
  // content of the root is listed.
  EXPECT_TRUE(list.FindItemByName("tmp") || list.FindItemByName("usr"));
  // Up from the root volume leads back to This PC.
  Key(list, Qt::Key_Backspace);
  EXPECT_EQ(list.SpecialFolder(), TKivShellFolder::SF_DRIVES);
}

TEST_F(ShellList, ADoubleClickOnAFolderOpensIt) {
  fs::create_directories(In("alpha"));
  auto list = MakeList();
  list->show();
  TKivShellListItem* alpha = list->FindItemByName("alpha");
  ASSERT_TRUE(alpha);
  // The row needs a place on the screen for this, hence the show above. The point is the middle of
  // its first cell, in the coordinates of the viewport that receives the clicks.
  const QPoint at = list->visualRect(list->IndexOf(alpha->Node, 0)).center();
  QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
  EXPECT_EQ(list->Path(), In("alpha"));
  // The back button returns.
  QTest::mouseClick(list->viewport(), Qt::BackButton, Qt::NoModifier, QPoint(5, 5));
  EXPECT_EQ(list->Path(), Folder());
}

TEST_F(ShellList, ShowsTheBrowsersDetailColumns) {
  Touch("report.txt", std::string(3000, 'x'));
  auto list = MakeList();
  TCorvanel browser;
  // A second browser on the same folder supplies the expected values, so the test holds no column
  // names of its own and follows the browser if its columns change.
  browser.SetFolderIdList(TKivItemIdList::Parse(Folder()));
  // Column numbers run from 0 without gaps, and the first number without a valid id ends the
  // count.
  int columns = 0;
  while (TShellColumnIdHelper::IsValid(browser.GetShColumnIdFromColumnNumber(columns))) ++columns;
  ASSERT_GT(columns, 3);
  ASSERT_EQ(list->ShellColumnCount(), columns);
  for (int i = 0; i < columns; ++i) {
    SCOPED_TRACE(i);
    TKivColumnInfo info;
    browser.GetColumnInfo(i, info);
    const TKivShellListColumn& column = list->ShellColumn(i);
    EXPECT_EQ(column.Id, browser.GetShColumnIdFromColumnNumber(i));
    EXPECT_EQ(column.Title, browser.GetColumnText(i, true));
    EXPECT_EQ(column.VisibleByDefault, info.VisibleByDefault);
    // The browser gives the alignment as a number, in which 1 has to arrive as right-justified in
    // the list. Comparing two truth values covers the other alignments as well.
    EXPECT_EQ(column.Alignment == TVTAlignment::taRightJustify, info.Alignment == 1);
    // The way back from id to number must lead to the same column, or a lookup by id would read
    // another column's text.
    EXPECT_EQ(browser.GetIndexOfShColumnId(column.Id), i);
  }
  // The cells are the browser's texts of the file.
  TKivShellListItem* report = list->FindItemByName("report.txt");
  ASSERT_TRUE(report);
  TCorvanel file(In("report.txt"));
  for (const TShellColumnId& id : {TShellColumns::Size(), TShellColumns::WriteTime()}) {
    const int column = list->ColumnOf(id);
    ASSERT_GT(column, 0);
    EXPECT_EQ(list->OnGetText(report->Node, column), file.GetColumnText(id, false));
    // Two empty texts would be equal too, so the comparison above proves something only if there
    // is a text.
    EXPECT_FALSE(list->OnGetText(report->Node, column).empty());
  }
}

TEST_F(ShellList, IconsAndTheLinkOverlayComeFromTheWorkItems) {
  TKivIcons::InitializeTheme();
  Touch("plain.txt");
  fs::create_symlink(In("plain.txt"), In("shortcut.txt"));
  auto list = MakeList();
  TKivShellListItem* plain = list->FindItemByName("plain.txt");
  TKivShellListItem* shortcut = list->FindItemByName("shortcut.txt");
  ASSERT_TRUE(plain && shortcut);
  // The name says text, the item says link.
  const int32_t byName = TKivSystemImageList::GetIndexFromPathByExt(In("shortcut.txt"), TKivImageListSize::si_Small, false);
  const int32_t byItem = TKivSystemImageList::DrawableIndex(
      TKivIconRegistry::GetIndexFromItemIdList(TKivItemIdList::Parse(In("shortcut.txt")), false));
  ASSERT_GE(byItem, 0);
  // If both icons were the same, the wait below could not tell the answer from the icon shown at
  // first.
  ASSERT_NE(byName, byItem) << "the test needs a link whose icon is not its name's";
  // Painting asks for the icons; the answers come on the main thread.
  for (TKivShellListItem* item : {plain, shortcut}) list->OnGetImage(item->Node, 0);
  EXPECT_EQ(shortcut->ImageIndex, byName) << "the name's icon until the answer comes";
  EXPECT_TRUE(ListPumpUntil([&] {
    TKivShellListItem* item = list->FindItemByName("shortcut.txt");
    return item->Overlay == TKivIconOverlay::ovLink && item->ImageIndex == byItem;
  }));
  EXPECT_EQ(list->FindItemByName("plain.txt")->Overlay, TKivIconOverlay::ovNone);
  // A row whose file changed asks again.
  fs::remove(In("shortcut.txt"));
  Touch("shortcut.txt");
  list->FullRefresh();
  ASSERT_TRUE(ListPumpUntil([&] { return list->FindItemByName("shortcut.txt") != nullptr; }));
  list->OnGetImage(list->FindItemByName("shortcut.txt")->Node, 0);
  EXPECT_TRUE(ListPumpUntil([&] {
    TKivShellListItem* item = list->FindItemByName("shortcut.txt");
    // No overlay and the name's icon are also what a row shows before its answer arrives.
    // IconRequested makes sure that this row did ask.
    return item && item->IconRequested && item->Overlay == TKivIconOverlay::ovNone && item->ImageIndex == byName;
  }));
}

TEST_F(ShellList, TheBackgroundMenuDrawsTheSharedIconsInTheStylesShade) {
  TKivIcons::InitializeTheme();
  TKivResources& resources = TKivResources::Instance();
  const int details = resources.IndexOf("view-list-details");
  if (details < 0) GTEST_SKIP() << "no picture named view-list-details";
  // The menu is made when it opens, in the style of that moment.
  auto shown = [&] {
    auto list = MakeList();
    QMenu* menu = list->BackgroundMenu();
    QAction* entry = menu ? menu->findChild<QAction*>("DetailsViewEntry") : nullptr;
    // Both sides are brought to the same pixel format, so that the comparison is about the pixels.
    // A missing entry gives a null image, which does not equal the expected picture.
    return entry ? entry->icon().pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32) : QImage();
  };
  auto picture = [&](int pIndex) {
    return resources.ImageCollection().Icon(pIndex).pixmap(16, 16).toImage().convertToFormat(QImage::Format_ARGB32);
  };
  const QPalette saved = QApplication::palette();
  for (bool dark : {false, true}) {
    SCOPED_TRACE(dark ? "dark" : "light");
    QPalette palette = saved;
    // Only the window colour changes, from nearly white to nearly black; the rest of the palette
    // stays as saved. This alone has to be enough for the menu to choose the other picture.
    palette.setColor(QPalette::Window, dark ? QColor(40, 40, 40) : QColor(240, 240, 240));
    QApplication::setPalette(palette);
    const QImage expected = picture(dark ? resources.GetDarkModeIndex(details) : details);
    EXPECT_EQ(shown(), expected);
  }
  QApplication::setPalette(saved);
  // Guards the loop above: if both variants were the same picture, it would pass without the menu
  // choosing between them.
  EXPECT_NE(picture(details), picture(resources.GetDarkModeIndex(details))) << "the dark variant is brighter";
}

TEST_F(ShellList, TheMenusShellEntriesRunTheBrowsersCommandsAndKeysAndMenusTellTheirSource) {
  Touch("a.txt");
  Touch("b.txt");
  fs::create_directories(In("sub"));
  std::vector<std::vector<std::string>> launched;
  std::vector<std::string> dirs;
  TCorvanel::SetLauncher([&](const std::vector<std::string>& pArgv, const std::string& pDir) {
    launched.push_back(pArgv);
    dirs.push_back(pDir);
    return true;
  });
  std::string clipboard;
  TCorvanel::SetClipboardWriter([&](const std::string& pText) {
    clipboard = pText;
    return true;
  });
  auto list = MakeList();
  list->show();
  std::vector<TCommandSource> sources;
  bool refuse = false;
  // Notes the source first and then applies the flag, so refused commands are recorded too. The
  // flag is held by reference and can be switched between steps.
  list->OnBeforeCommand = [&](TBeforeCommandEventArgs& pArgs) {
    sources.push_back(pArgs.fCommandSource);
    pArgs.fCancel = refuse;
  };
  // Builds the menu for the current selection and runs the shell entry with the action's verb. An
  // empty result normally means that the command was refused; a missing entry returns the same,
  // and the added failure is what sets it apart.
  auto choose = [&](TShellAction pAction) {
    TKivMenu menu = list->ContextMenuEntries();
    for (size_t i = 0; i < menu.size(); ++i)
      if (menu[i].IsShellEntry && SameText(menu[i].Verb, TShellActionHelper::ToVerb(pAction)))
        return list->ChooseContextMenuEntry(menu, i);
    ADD_FAILURE() << "no entry for " << TShellActionHelper::ToVerb(pAction);
    return std::string();
  };

  // Each entry acts on both selected rows, through the browser, and tells the menu as its source.
  struct TCase {
    TShellAction Action;
    std::vector<std::vector<std::string>> Launched;
    std::vector<std::string> Dirs;
    std::string Clipboard;
  };
  const std::vector<TCase> cases = {
      {TShellAction::saOpen, {{"xdg-open", In("a.txt")}, {"xdg-open", In("b.txt")}}, {"", ""}, ""},
      // One terminal, in the folder of the first.
      {TShellAction::saOpenCommandPrompt, {{"x-terminal-emulator"}}, {Folder()}, ""},
      {TShellAction::saCopyPath, {}, {}, In("a.txt") + "\n" + In("b.txt")},
  };
  for (const TCase& c : cases) {
    // All four records are emptied for each case, so output left by the one before cannot be taken
    // for this one's, above all where nothing is expected.
    launched.clear();
    dirs.clear();
    clipboard.clear();
    sources.clear();
    Select(*list, {"a.txt", "b.txt"});
    EXPECT_TRUE(SameText(choose(c.Action), TShellActionHelper::ToVerb(c.Action)));
    // Opening starts one program for each file and gives no folder, while the prompt starts a
    // single one for both rows. Copying the paths launches nothing and joins them with a line
    // break, with none at the end.
    EXPECT_EQ(launched, c.Launched) << TShellActionHelper::ToVerb(c.Action);
    EXPECT_EQ(dirs, c.Dirs);
    EXPECT_EQ(clipboard, c.Clipboard);
    ASSERT_FALSE(sources.empty());
    EXPECT_EQ(sources.back(), TCommandSource::ContextMenu);
  }

  // Refused from the menu or by a key, nothing happens; the handler is told where it came from.
  refuse = true;
  Select(*list, {"a.txt", "b.txt"});
  EXPECT_EQ(choose(TShellAction::saDelete), "");
  // Drops what the refused menu command recorded, so that exactly the two key presses remain to be
  // compared.
  sources.clear();
  Select(*list, {"a.txt"});
  Key(*list, Qt::Key_Delete);
  Key(*list, Qt::Key_F2);
  EXPECT_FALSE(list->IsEditing());
  EXPECT_EQ(sources, (std::vector<TCommandSource>{TCommandSource::Keyboard, TCommandSource::Keyboard}));
  EXPECT_TRUE(fs::exists(In("a.txt")));
  refuse = false;

  // Allowed, the menu's Delete moves both to the Trash through their collection.
  Select(*list, {"a.txt", "b.txt"});
  EXPECT_TRUE(SameText(choose(TShellAction::saDelete), "delete"));
  EXPECT_TRUE(InTrash("a.txt"));
  EXPECT_TRUE(InTrash("b.txt"));
  EXPECT_TRUE(ListPumpUntil([&] { return !list->FindItemByName("a.txt") && !list->FindItemByName("b.txt"); }));

  // New > Shortcut in the background menu makes a desktop entry for the target given, its row selected.
  list->OnQueryShortcutTarget = [&](TKivShellList&, std::string& pTarget) {
    pTarget = In("sub");
    return true;
  };
  QMenu* background = list->BackgroundMenu();
  ASSERT_TRUE(background);
  QAction* shortcut = background->findChild<QAction*>("NewShortcutEntry");
  ASSERT_TRUE(shortcut);
  shortcut->trigger();
  // The new file takes its name from the last part of the target: sub becomes sub.desktop.
  ASSERT_TRUE(fs::exists(In("sub.desktop")));
  std::ifstream in(In("sub.desktop"));
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The link's target as a URL: a blank or a letter outside ASCII in the path is escaped.
  const std::string url = QUrl::fromLocalFile(QString::fromStdString(In("sub"))).toEncoded().toStdString();
  // The line break after the address is part of the search, so a longer address that merely begins
  // with the right one would not match.
  EXPECT_NE(text.find("Type=Link\nURL=" + url + "\n"), std::string::npos) << text;
  // Again without pumping: the command itself has to bring the row into the list, since it also
  // selects it.
  TKivShellListItem* made = list->FindItemByName("sub.desktop");
  ASSERT_TRUE(made);
  EXPECT_EQ(list->Selected(), made);
  TCorvanel::SetClipboardWriter(nullptr);
}

TEST_F(ShellList, AFileDroppedAsALinkGetsALinkBesideTheFolderContent) {
  Touch("a.txt");
  fs::create_directories(In("into"));
  auto list = MakeList();
  EXPECT_EQ(list->DropFiles({In("a.txt")}, TKivDropEffect::deLink, list->FindItemByName("into")), TKivDropEffect::deLink);
  EXPECT_TRUE(fs::is_symlink(In("into/a.txt")));
  // The link stores the full path of the dropped file, so it does not depend on the folder the
  // link lies in.
  EXPECT_EQ(fs::read_symlink(In("into/a.txt")), In("a.txt"));
  // A name taken there is never replaced: nothing is made.
  EXPECT_EQ(list->DropFiles({In("a.txt")}, TKivDropEffect::deLink, list->FindItemByName("into")), TKivDropEffect::deNone);
  // Neither the link made nor the one refused may take the source away, as a move would.
  EXPECT_TRUE(fs::exists(In("a.txt")));
}
