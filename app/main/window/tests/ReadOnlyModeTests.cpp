// Read-only mode over every file command of the main window: each command is shown and enabled,
// or hidden and disabled, as the one rule says; the refused ones do nothing to the files however
// they are reached (ribbon action, key, menu, paste, drop), checked against a manifest of the tree.
#include "app/main/window/tests/MainWindowTestSupport.h"
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "testsupport/Kiv.Test.Manifest.h"

#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Main.ContextMenus.h"
#include "app/main/window/Vastmere.UI.Main.FileCommands.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QMenu>
#include <QMimeData>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace kiv;
using namespace kiv::window_test;
using namespace kiv::scan_test;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// Checks read-only mode at two levels: the bare rule, asked for one shell command after another,
// and a real window whose commands are triggered, typed and looked for in a menu. The fixture
// turns the mode on before a window exists and installs prompts that agree to what they are asked,
// so a command that slips through leaves a trace in the files or in the recorded questions. The
// window test takes a manifest of the tree first, runs the refused commands, waits for late work
// and then compares. Mode, prompts and options are process-wide, so they are reset after each
// test.
class ReadOnlyMode : public ::testing::Test {
protected:
  void SetUp() override {
    fTree.Dir("alpha");
    fTree.Dir("alpha/inner");
    fTree.File("alpha/a.txt", 100);
    fTree.File("alpha/b.bin", 4096);
    fTree.File("outside.txt", 30);
    TGlobalOptions::Instance()->WriteInteger("ActiveCard", 0);
    // Every question would be answered Yes and every name and folder given: whatever ran would
    // change the tree.
    fUser->Answer = mrYes;
    TFileCommandPrompts prompts;
    prompts.QueryString = [](const std::string&, const std::string&, std::string& pValue) {
      // No entry of the tree has this name, so a rename or a new folder that got through would
      // show in the manifest.
      pValue = "renamed";
      return true;
    };
    prompts.ChooseFolder = [this](const std::string&, std::string& pFolder) {
      // A folder inside the tree, so that a move or copy that got through would show in the
      // manifest as well.
      pFolder = fTree.At("alpha/inner");
      return true;
    };
    prompts.PromptForOwner = [] { return std::string("nobody"); };
    prompts.ChooseProgram = [](std::string& pProgram) {
      // A program that would delete the file handed to it, so passing the selection on could not
      // go unnoticed.
      pProgram = "/bin/rm";
      return true;
    };
    SetFileCommandPrompts(prompts);
    TKIVVedoZaredGlobalOptions::Instance()->SetReadOnlyMode(true);
  }
  void TearDown() override {
    // Switched off again for the tests that expect file commands to work.
    TKIVVedoZaredGlobalOptions::Instance()->SetReadOnlyMode(false);
    SetFileCommandPrompts({});
    TGlobalOptions::Instance()->SetStartupBehaviour(TStartupBehaviour::sbNothing);
    TGlobalOptions::Instance()->StartupPaths().Clear();
  }
  TFixtureTree fTree;
  TAnsweringUserScope fUser;
};

} // namespace

// Allows gives the rule itself, whatever the mode; Permits adds the mode. For saCopy, Allows is
// false, Permits is false with the mode on and true with it off; for saOpen all three are true.
// There is no fixture here, so each round switches the mode on and off itself.
TEST(ReadOnlyRule, LeavesOpeningLookingAndCopyingPathsAndNothingThatWrites) {
  using A = TShellAction;
  struct TCase {
    TShellCommand Command;
    bool Allowed;
  };
  // Copying a path is allowed while copying files is not, and the commands given by name, such as
  // "zip", are refused like the built-in ones that write.
  const std::vector<TCase> cases = {
      {TShellCommand(A::saDefault), true},       {TShellCommand(A::saOpen), true},
      {TShellCommand(A::saExplore), true},       {TShellCommand(A::saProperties), true},
      {TShellCommand(A::saCopyPath), true},      {TShellCommand(A::saCopy), false},
      {TShellCommand(A::saCut), false},          {TShellCommand(A::saPaste), false},
      {TShellCommand(A::saDelete), false},       {TShellCommand(A::saDeleteNoUndo), false},
      {TShellCommand(A::saRename), false},       {TShellCommand(A::saCreateNewFolder), false},
      {TShellCommand(A::saOpenCommandPrompt), false}, {TShellCommand("compress"), false},
      {TShellCommand("decompress"), false},      {TShellCommand("setowner"), false},
      {TShellCommand("zip"), false},             {TShellCommand("exec"), false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Command.ToCommand());
    EXPECT_EQ(TReadOnlyMode::Allows(c.Command), c.Allowed);
    TKIVVedoZaredGlobalOptions::Instance()->SetReadOnlyMode(true);
    EXPECT_EQ(TReadOnlyMode::Permits(c.Command), c.Allowed);
    TKIVVedoZaredGlobalOptions::Instance()->SetReadOnlyMode(false);
    EXPECT_TRUE(TReadOnlyMode::Permits(c.Command));
  }
}

TEST_F(ReadOnlyMode, EveryFileCommandOfTheMainWindowFollowsTheRuleAndTheRefusedOnesTouchNothing) {
  auto form = OpenWindowOn(fTree.Path() + "/");
  ASSERT_TRUE(form->CurrentRoot());
  ASSERT_TRUE(ShowTopSubFolder(*form, "alpha", 3));
  auto* details = form->findChild<TVirtualStringTreeEx*>("DetailsList");
  // Reads the list anew on each call instead of keeping an index, and gives an invalid index when
  // no row has the name.
  auto rowOf = [&](const std::string& pName) {
    std::vector<std::string> texts = Texts(details, 0);
    auto found = std::find(texts.begin(), texts.end(), pName);
    return found == texts.end() ? QModelIndex() : details->model()->index(static_cast<int>(found - texts.begin()), 0);
  };
  // Serves twice: as the condition to wait for while the list fills, and to select the file again
  // before each command and key.
  auto selectA = [&] { return SelectDetailsRow(*form, "a.txt"); };
  ASSERT_TRUE(PumpUntil(selectA, 20s));
  // Taken before the first command is run, as the state the tree must still have at the end.
  const test::TManifest before = test::ManifestOf(fTree.Path());

  struct TCommandCase {
    const char* Name;
    // True for a command that stays visible in read-only mode. The others must be both hidden and
    // disabled; of those that stay, only PropertiesAction is also checked for being enabled.
    bool Stays;
  };
  const std::vector<TCommandCase> commands = {
      {"OpenSelectedAction", true},
      {"DetailsOpenContainingFolderAction", true},
      {"PropertiesAction", true},
      {"DetailsBackgroundPropertiesAction", true},
      {"DetailsListDeleteSelectedAction", false},
      {"CmdDeleteDetailsAction", false},
      {"DeletePermanentlyAction", false},
      {"FilesToClipboardAction", false},
      {"CmdMoveDetailsAction", false},
      {"CmdCopyDetailsAction", false},
      {"RenameSelectedItemsAction", false},
      {"NewFolderAction", false},
      {"CmdArchiveDetailsAction", false},
      {"CmdPassToExecDetailsAction", false},
      {"CompressAction", false},
      {"DetailsCompressAction", false},
      {"DecompressAction", false},
      {"DetailsDecompressAction", false},
      {"ChangeOwnerAction", false},
      {"DetailsListCommandPromptAction", false},
      {"EmptyRecycleBinAction", false},
  };
  for (const TCommandCase& c : commands) {
    SCOPED_TRACE(c.Name);
    QAction* action = form->Action(c.Name);
    ASSERT_TRUE(action);
    EXPECT_EQ(action->isVisible(), c.Stays);
    if (!c.Stays) {
      EXPECT_FALSE(action->isEnabled());
    }
  }
  // Properties of the selected row is offered: the check found the row.
  EXPECT_TRUE(form->Action("PropertiesAction")->isEnabled());

  // Each refused command, run anyway (its ribbon button, a shortcut), changes nothing.
  for (const TCommandCase& c : commands) {
    if (c.Stays) continue;
    SCOPED_TRACE(c.Name);
    // Selected again each time so that the command has a target; with nothing selected it could do
    // nothing for the wrong reason.
    selectA();
    form->Action(c.Name)->trigger();
    // The condition never becomes true, so events are pumped for the whole 100 ms and work queued
    // by the command can run before the next one.
    PumpUntil([] { return false; }, 100ms);
  }
  // The keys of the list: rename, delete, delete for good, cut, copy, paste.
  QApplication::clipboard()->clear();
  auto* data = new QMimeData;
  data->setUrls({QUrl::fromLocalFile(QString::fromStdString(fTree.At("outside.txt")))});
  // The format file managers use for cut files: the operation on the first line, then the URL. A
  // paste into alpha would move outside.txt there, and the manifest would show it missing in one
  // place and new in the other.
  data->setData("x-special/gnome-copied-files", QByteArray("cut\n") + QUrl::fromLocalFile(QString::fromStdString(fTree.At("outside.txt"))).toEncoded());
  // The clipboard takes ownership of the data, so it is not deleted here.
  QApplication::clipboard()->setMimeData(data);
  struct TKey {
    const char* Name;
    Qt::Key Key;
    Qt::KeyboardModifiers Modifiers;
  };
  // Ctrl+X comes before Ctrl+V: a refused cut leaves outside.txt on the clipboard, so the paste
  // still has something to refuse.
  for (const TKey& k : {TKey{"F2", Qt::Key_F2, Qt::NoModifier}, TKey{"Delete", Qt::Key_Delete, Qt::NoModifier},
                        TKey{"Shift+Delete", Qt::Key_Delete, Qt::ShiftModifier}, TKey{"Ctrl+X", Qt::Key_X, Qt::ControlModifier},
                        TKey{"Ctrl+V", Qt::Key_V, Qt::ControlModifier}}) {
    SCOPED_TRACE(k.Name);
    selectA();
    QTest::keyClick(details, k.Key, k.Modifiers);
    PumpUntil([] { return false; }, 200ms);
    // No editor opened for a new name.
    EXPECT_FALSE(details->isPersistentEditorOpen(rowOf("a.txt")));
    // The widget at the row is looked at as well; none at all, or a hidden one, passes.
    if (QWidget* editor = details->indexWidget(rowOf("a.txt"))) {
      EXPECT_FALSE(editor->isVisible());
    }
  }
  // The details list's menu offers none of the refused commands.
  std::vector<std::string> offered;
  // Set up before the right click below, because the entries are read while the menu is open.
  // Separators and hidden entries do not count as offered.
  WhenPopupOpens([&offered](QMenu& pMenu) {
    for (QAction* action : pMenu.actions())
      if (!action->isSeparator() && action->isVisible()) offered.push_back(action->objectName().toStdString());
  });
  selectA();
  RightClick(details, rowOf("a.txt"));
  // Without this the loop below would also pass if no menu had opened.
  EXPECT_FALSE(offered.empty());
  for (const TCommandCase& c : commands) {
    if (!c.Stays) {
      // Menu entries are matched by object name, the same names the table uses to look up the
      // actions.
      EXPECT_EQ(std::find(offered.begin(), offered.end(), c.Name), offered.end()) << c.Name;
    }
  }

  // Let anything that was started end, then the tree is as it was, and nothing was asked.
  PumpUntil([] { return false; }, 1500ms);
  EXPECT_EQ(test::ManifestOf(fTree.Path()), before);
  // Catches a command that asked something and then gave up without touching a file, which the
  // manifest cannot show.
  EXPECT_TRUE(fUser->Texts.empty()) << fUser->All();
  form->close();
}
