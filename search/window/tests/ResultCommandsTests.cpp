// The result list's commands over a real folder, as a user reaches them from the context menu and
// the command bar: check and uncheck by selection, folder and type with the menu's scope, locks
// that survive every check command, removal for this run and for later searches, sorting by check
// state, names and files on the clipboard, and the Trash with the lists following.
#include "testsupport/Kiv.Test.Search.h"
#include "search/window/tests/SearchWindowTestSupport.h"

#include "ui/controls/Kiv.Clipboard.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "expressions/Kiv.Expressions.Strings.h"
#include "fileops/engine/Kiv.FileOperations.h"
#include "presenters/views/Kiv.Presenter.SearchList.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "shell/namespace/Kiv.Shell.Trash.h"
#include "testsupport/Kiv.Test.DialogRecorder.h"
#include "testsupport/Kiv.Test.Manifest.h"
#include "scan/engine/Vastmere.FileSystem.RootOperations.h"
#include "options/Vastmere.Options.h"
#include "options/Vastmere.ToolForms.h"
#include "model/Kiv.RaziRovorAzidodovir.Search.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "options/Search.Options.h"
#include "options/Search.Options.Window.h"
#include "testsupport/Kiv.Test.Pictures.h"
#include "fileops/dialogs/Kiv.UI.FileOperations.Dialog.h"
#include "ui/controls/Kiv.UI.CheckControls.h"
#include "fileops/dialogs/Kiv.UI.FileOperations.Frame.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "presenters/lists/Kiv.UI.VirtualTreeThumbnailView.h"
#include "search/window/Search.Window.ResultCommands.h"
#include "search/window/Search.Window.h"

#include <QApplication>
#include <QAction>
#include <QClipboard>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QToolButton>
#include <QUrl>
#include <QtTest/QTest>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>

#include <pwd.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace kiv;
using namespace kiv::search_test;

namespace {

// The user's data folder (and so the home Trash) moved into a temporary folder while it lives.
class TDataHomeScope {
public:
  explicit TDataHomeScope(const std::string& pFolder) {
    if (const char* saved = getenv("XDG_DATA_HOME")) fSaved = saved;
    fHadOne = getenv("XDG_DATA_HOME") != nullptr;
    setenv("XDG_DATA_HOME", pFolder.c_str(), 1);
    TShellNamespace::ReloadLocations();
  }
  ~TDataHomeScope() {
    if (fHadOne)
      setenv("XDG_DATA_HOME", fSaved.c_str(), 1);
    else
      unsetenv("XDG_DATA_HOME");
    TShellNamespace::ReloadLocations();
  }
  TDataHomeScope(const TDataHomeScope&) = delete;
  TDataHomeScope& operator=(const TDataHomeScope&) = delete;

private:
  std::string fSaved;
  bool fHadOne = false;
};

class ResultCommands : public ::testing::Test {
protected:
  void SetUp() override {
    EnsureSources();
    WindowOptions().SetAutoCheckResults(false);
    WindowOptions().SetTraverseContainerFiles(false);
    WindowOptions().SetReadOnlyMode(false);
    fUnit = WindowOptions().GetSizeUnit();
    fDecimals = WindowOptions().GetDecimals();
    Ref<TFileSearchOptions> options = TFileSearchOptions::Instance();
    options->SetUseExcludeFilterIDs({});
    options->SetGlobalExcludeExpressions(nullptr);
    options->SetFollowReparsePoints(false);
    fPresentation = Make<kiv::testing::TRecordingPresentation>();
    TDialog::SetPresentation(Ref<IDialogPresentation>(fPresentation.Get()));
    for (const char* file : {"a/report.TXT", "a/notes.txt", "a/Makefile", "a/pic.png", "b/list.txt", "b/README", "b/deep/old.txt",
                             "c/clip.png"})
      WriteFile(Root() + "/" + file, 100);
  }
  void TearDown() override {
    WindowOptions().SetSizeUnit(fUnit);
    WindowOptions().SetDecimals(fDecimals);
    TDialog::SetPresentation(nullptr);
    Ref<TFileSearchOptions> options = TFileSearchOptions::Instance();
    options->SetUseExcludeFilterIDs({});
    options->SetGlobalExcludeExpressions(nullptr);
  }
  std::string Root() { return fTemp.Path(); }

  // A search of every file below the root (the names hold a letter each).
  bool RunSearch(TSearchForm& pWindow, size_t pRows) {
    pWindow.SetSearchPath(Root());
    pWindow.SetSearchText("name:*");
    if (!pWindow.StartSearch()) return false;
    return Pump([&] { return !pWindow.IsSearching() && pWindow.ResultView()->GetRootNodeCount() == pRows; });
  }
  std::string Name(TSearchForm& pWindow, PVirtualNode pNode) { return pWindow.ResultList()->GetCellText(pNode, 0); }
  PVirtualNode Row(TSearchForm& pWindow, const std::string& pName) {
    TVirtualStringTreeEx* view = pWindow.ResultView();
    for (PVirtualNode node = view->GetFirst(); node; node = view->GetNextSibling(node))
      if (Name(pWindow, node) == pName) return node;
    return nullptr;
  }
  // The rows by name in list order with their check state: "+" checked, "-" unchecked, "L" locked.
  std::string States(TSearchForm& pWindow) {
    std::map<std::string, char> states;
    TVirtualStringTreeEx* view = pWindow.ResultView();
    for (PVirtualNode node = view->GetFirst(); node; node = view->GetNextSibling(node))
      states[Name(pWindow, node)] = node->CheckState == TCheckState::csUncheckedDisabled ? 'L' : view->Checked(node) ? '+' : '-';
    std::string text;
    for (const auto& [name, state] : states) text += name + state + " ";
    return text;
  }
  std::vector<std::string> Order(TSearchForm& pWindow) {
    std::vector<std::string> names;
    TVirtualStringTreeEx* view = pWindow.ResultView();
    for (PVirtualNode node = view->GetFirst(); node; node = view->GetNextSibling(node)) names.push_back(Name(pWindow, node));
    return names;
  }
  void Select(TSearchForm& pWindow, std::initializer_list<const char*> pNames, const char* pFocused = nullptr) {
    TVirtualStringTreeEx* view = pWindow.ResultView();
    view->ClearSelection();
    for (const char* name : pNames) view->SetSelected(Row(pWindow, name), true);
    if (pFocused) view->SetFocusedNode(Row(pWindow, pFocused));
  }
  void Uncheck(TSearchForm& pWindow) {
    TVirtualStringTreeEx* view = pWindow.ResultView();
    for (PVirtualNode node = view->GetFirst(); node; node = view->GetNextSibling(node))
      if (!IsCheckStateDisabled(node->CheckState)) view->SetChecked(node, false);
  }
  // The action as the command bar's menu runs it: its states brought up to date first.
  void Run(TSearchForm& pWindow, const char* pAction) {
    pWindow.ResultCommands()->UpdateActions();
    QAction* action = pWindow.ResultCommands()->Action(pAction);
    ASSERT_TRUE(action && action->isEnabled()) << pAction;
    action->trigger();
  }
  // The action run from the list's context menu, opened over the focused row.
  void FromMenu(TSearchForm& pWindow, const char* pAction) {
    pWindow.ResultCommands()->ShowResultListPopup({}, [&](QMenu&) {
      QAction* action = pWindow.ResultCommands()->Action(pAction);
      ASSERT_TRUE(action && action->isEnabled()) << pAction;
      action->trigger();
    });
  }

  // The whole screen, so that open menus show with the window.
  static void SaveScreen(const char* pFile) {
    test::Settle(500);
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString(std::getenv("KIV_SCREENSHOT_DIR")) + "/" + pFile);
  }

  test::TTempDir fTemp{"kiv-result-commands"};
  TSizeUnit fUnit = TSizeUnit::suAuto;
  int32_t fDecimals = 1;
  bool Told(const std::string& pText) {
    return std::ranges::any_of(fPresentation->Shown, [&](const std::string& pShown) { return pShown.find(pText) != std::string::npos; });
  }
  Ref<kiv::testing::TRecordingPresentation> fPresentation;
};

} // namespace

// The check commands as a table: from the context menu with several selected rows they take only
// those; from the command bar (or with one row selected) the whole list. "Files of this type" of
// report.TXT takes every ".txt" whatever its case; of a file without extension only the files
// without one, never every row.
TEST_F(ResultCommands, CheckCommandsFollowTheirScopeAndTheFocusedType) {
  TSearchForm window;
  window.show();
  ASSERT_TRUE(RunSearch(window, 8));
  struct TCase {
    const char* Action;
    std::vector<const char*> Selected;
    const char* Focused;
    bool FromMenu;
    const char* States;
  };
  const std::vector<TCase> cases = {
      {"CheckFilesOfThisTypeAction", {"report.TXT"}, "report.TXT", false,
       "Makefile- README- clip.png- list.txt+ notes.txt+ old.txt+ pic.png- report.TXT+ "},
      {"CheckFilesOfThisTypeAction", {"report.TXT", "list.txt", "pic.png"}, "report.TXT", true,
       "Makefile- README- clip.png- list.txt+ notes.txt- old.txt- pic.png- report.TXT+ "},
      {"CheckFilesOfThisTypeAction", {"Makefile"}, "Makefile", false,
       "Makefile+ README+ clip.png- list.txt- notes.txt- old.txt- pic.png- report.TXT- "},
      {"CheckFilesInThisFolderAction", {"list.txt"}, "list.txt", false,
       "Makefile- README+ clip.png- list.txt+ notes.txt- old.txt+ pic.png- report.TXT- "},
      {"CheckFilesInThisFolderAction", {"list.txt", "README", "pic.png"}, "list.txt", true,
       "Makefile- README+ clip.png- list.txt+ notes.txt- old.txt- pic.png- report.TXT- "},
      {"CheckSelectedAction", {"clip.png", "pic.png"}, "pic.png", true,
       "Makefile- README- clip.png+ list.txt- notes.txt- old.txt- pic.png+ report.TXT- "},
      {"VirtualStringTreeCheckAllAction", {"clip.png", "pic.png"}, "pic.png", true,
       "Makefile+ README+ clip.png+ list.txt+ notes.txt+ old.txt+ pic.png+ report.TXT+ "},
  };
  for (const TCase& c : cases) {
    Uncheck(window);
    TVirtualStringTreeEx* view = window.ResultView();
    view->ClearSelection();
    for (const char* name : c.Selected) view->SetSelected(Row(window, name), true);
    view->SetFocusedNode(Row(window, c.Focused));
    if (c.FromMenu) {
      FromMenu(window, c.Action);
    } else {
      Run(window, c.Action);
    }
    EXPECT_EQ(States(window), c.States) << c.Action << " " << c.Selected.size();
  }
  // The captions name what the commands take.
  Select(window, {"report.TXT"}, "report.TXT");
  window.ResultCommands()->UpdateActions();
  EXPECT_EQ(window.ResultCommands()->Action("CheckFilesOfThisTypeAction")->text().toStdString(), "Files of &type \".TXT\"");
  EXPECT_EQ(window.ResultCommands()->Action("CheckFilesInThisFolderAction")->text().toStdString(), Root() + "/a/");
  // The unchecked commands undo the same rows; the checked count follows in the summary.
  Run(window, "VirtualStringTreeUncheckAllAction");
  EXPECT_EQ(window.ResultList()->GetResultSummary()->NumberOfItems(TMarkState::ms_Checked), 0);
}

// The filter dialogs: started from the context menu with three rows selected, the check dialog
// checks the matching rows among those only; each apply counts in the dialog's summary; the
// removal dialog takes the matching rows out, and the lock dialog then opens with its filter.
TEST_F(ResultCommands, TheFilterDialogsApplyToTheirScopeAndRememberTheirFilter) {
  TSearchForm window;
  window.show();
  ASSERT_TRUE(RunSearch(window, 8));
  auto contains = [](const char* pText) {
    return Ref<IExpression>(Make<TStringExpression>(TStringExpressionParameters::Create(
                                pText, TStringOperator::Contains, TMetaDataHelper::FromViewType(TViewType::vt_Name), false, false, false))
                                .Get());
  };
  auto dialog = [] {
    for (QWidget* widget : QApplication::topLevelWidgets())
      if (widget->objectName() == "ExpressionBuilderDialog" && widget->isVisible()) return widget;
    return static_cast<QWidget*>(nullptr);
  };
  WindowOptions().SetCheckAllMatchingExpression(contains("t"));
  Select(window, {"list.txt", "pic.png", "Makefile"}, "list.txt");
  FromMenu(window, "CheckAllMatchingAction");
  QWidget* shown = dialog();
  ASSERT_TRUE(shown);
  shown->findChild<QPushButton*>("Button1")->click();
  EXPECT_EQ(States(window), "Makefile- README- clip.png- list.txt+ notes.txt- old.txt- pic.png- report.TXT- ");
  EXPECT_EQ(shown->findChild<QLabel*>("SummaryLabel")->text().toStdString(), "1 elements have been checked");
  shown->close();
  // From the command bar the whole list.
  Run(window, "CheckAllMatchingAction");
  ASSERT_TRUE(dialog());
  dialog()->findChild<QPushButton*>("Button1")->click();
  EXPECT_EQ(States(window), "Makefile- README- clip.png- list.txt+ notes.txt+ old.txt+ pic.png- report.TXT+ ");
  dialog()->close();

  WindowOptions().SetLockAllMatchingExpression(contains(".png"));
  Run(window, "ExcludeMatchingAction");
  ASSERT_TRUE(dialog());
  dialog()->findChild<QPushButton*>("Button1")->click();
  dialog()->close();
  EXPECT_EQ(States(window), "Makefile- README- list.txt+ notes.txt+ old.txt+ report.TXT+ ");
  Ref<IExpression> remembered = window.ResultCommands()->RememberedExpression(true);
  ASSERT_TRUE(remembered);
  EXPECT_NE(remembered->ToString().find(".png"), std::string::npos) << remembered->ToString();
  test::Settle(50);
}

// A locked row stays unchecked through check all, invert and the type command; unlocking all
// makes every row an ordinary unchecked one, checked rows too.
TEST_F(ResultCommands, LocksSurviveEveryCheckCommandUntilUnlocked) {
  TSearchForm window;
  window.show();
  ASSERT_TRUE(RunSearch(window, 8));
  TSearchResultCommands& commands = *window.ResultCommands();
  Select(window, {"notes.txt", "clip.png"}, "notes.txt");
  Run(window, "LockSelectedAction");
  Run(window, "VirtualStringTreeCheckAllAction");
  EXPECT_EQ(States(window), "Makefile+ README+ clip.pngL list.txt+ notes.txtL old.txt+ pic.png+ report.TXT+ ");
  Run(window, "InvertCheckstatesAction");
  EXPECT_EQ(States(window), "Makefile- README- clip.pngL list.txt- notes.txtL old.txt- pic.png- report.TXT- ");
  Run(window, "CheckFilesOfThisTypeAction");
  EXPECT_EQ(States(window), "Makefile- README- clip.pngL list.txt+ notes.txtL old.txt+ pic.png- report.TXT+ ");
  // Locked rows are never handed to a file operation.
  EXPECT_EQ(window.ResultList()->GetResultSummary()->NumberOfItems(TMarkState::ms_Checked), 3);
  Run(window, "UnlockAllAction");
  EXPECT_EQ(States(window), "Makefile- README- clip.png- list.txt- notes.txt- old.txt- pic.png- report.TXT- ");
  // The folder lock takes the focused row's folder and below.
  Select(window, {"list.txt"}, "list.txt");
  Run(window, "LockFilesInThisFolderAction");
  EXPECT_EQ(States(window), "Makefile- READMEL clip.png- list.txtL notes.txt- old.txtL pic.png- report.TXT- ");
}

// Sorting by check state puts checked rows first and locked rows last, keeps the order of rows of
// equal state and leaves the header without a sort column; a column sort and the directions
// follow.
TEST_F(ResultCommands, SortingByCheckStateGroupsCheckedRowsFirstAndLockedLast) {
  TSearchForm window;
  window.show();
  ASSERT_TRUE(RunSearch(window, 8));
  TSearchResultCommands& commands = *window.ResultCommands();
  Run(window, "SortByNameAction");
  EXPECT_EQ(Order(window), (std::vector<std::string>{"clip.png", "list.txt", "Makefile", "notes.txt", "old.txt", "pic.png",
                                                     "README", "report.TXT"}));
  commands.UpdateActions();
  EXPECT_TRUE(commands.Action("SortByNameAction")->isChecked());
  EXPECT_TRUE(commands.Action("SortAscendingAction")->isChecked());
  Select(window, {"pic.png", "README"});
  Run(window, "LockSelectedAction");
  for (const char* name : {"report.TXT", "old.txt", "clip.png"}) window.ResultView()->SetChecked(Row(window, name), true);
  FromMenu(window, "SortByCheckstatesAction");
  EXPECT_EQ(Order(window), (std::vector<std::string>{"clip.png", "old.txt", "report.TXT", "list.txt", "Makefile", "notes.txt",
                                                     "pic.png", "README"}));
  EXPECT_EQ(window.ResultView()->GetSortColumn(), -1);
  commands.UpdateActions();
  EXPECT_FALSE(commands.Action("SortAscendingAction")->isChecked());
  EXPECT_FALSE(commands.Action("SortDescendingAction")->isChecked());
  Run(window, "SortByNameAction");
  Run(window, "SortDescendingAction");
  EXPECT_EQ(Order(window).front(), "report.TXT");
  Run(window, "NoSortingAction");
  EXPECT_EQ(window.ResultView()->GetSortColumn(), -1);
  EXPECT_EQ(Order(window).front(), "report.TXT");
}

// Removal for this run leaves the files to the next search; the permanent removal of the checked
// files adds their paths to the exclude filter, and the next search over the same folder does not
// find them again. The type and branch removals take what their captions name.
TEST_F(ResultCommands, PermanentExclusionKeepsTheFilesOutOfLaterSearches) {
  TSearchForm window;
  window.show();
  ASSERT_TRUE(RunSearch(window, 8));
  TSearchResultCommands& commands = *window.ResultCommands();
  Select(window, {"clip.png"}, "clip.png");
  Run(window, "ExcludeSelectedFilesAction");
  EXPECT_FALSE(Row(window, "clip.png"));
  EXPECT_EQ(window.ResultList()->GetResultSummary()->NumberOfItems(TMarkState::ms_All), 7);
  Select(window, {"report.TXT"}, "report.TXT");
  Run(window, "ExcludeFiletypeAction");
  EXPECT_EQ(States(window), "Makefile- README- pic.png- ");
  ASSERT_TRUE(RunSearch(window, 8));

  window.ResultView()->SetChecked(Row(window, "notes.txt"), true);
  window.ResultView()->SetChecked(Row(window, "README"), true);
  Run(window, "ExcludeCheckedFilesPermanentlyAction");
  EXPECT_EQ(States(window), "Makefile- clip.png- list.txt- old.txt- pic.png- report.TXT- ");
  EXPECT_TRUE(Told("Exclude filters have been enabled|The global exclude filters have been activated for the Basic Search"));
  ASSERT_TRUE(RunSearch(window, 6)) << States(window);
  EXPECT_EQ(States(window), "Makefile- clip.png- list.txt- old.txt- pic.png- report.TXT- ");

  // The branch of the focused file, for good as well.
  Select(window, {"list.txt"}, "list.txt");
  Run(window, "ExcludeElementsInBranchPermanentlyAction");
  EXPECT_EQ(States(window), "Makefile- clip.png- pic.png- report.TXT- ");
  ASSERT_TRUE(RunSearch(window, 4)) << States(window);
}

// Names go to the clipboard bottom row first without a trailing line break; files go as file
// managers exchange them, as URLs with the copy or cut mark.
TEST_F(ResultCommands, NamesAndFilesGoToTheClipboard) {
  TSearchForm window;
  window.show();
  ASSERT_TRUE(RunSearch(window, 8));
  TSearchResultCommands& commands = *window.ResultCommands();
  Run(window, "SortByNameAction");
  Select(window, {"clip.png", "notes.txt", "report.TXT"});
  Run(window, "CopySelectedNamesAction");
  QClipboard* clipboard = QApplication::clipboard();
  EXPECT_EQ(clipboard->text().toStdString(), "report.TXT\r\nnotes.txt\r\nclip.png");
  Run(window, "CopySelectedPathsAction");
  EXPECT_EQ(clipboard->text().toStdString(), Root() + "/a/\r\n" + Root() + "/a/\r\n" + Root() + "/c/");

  Select(window, {"clip.png", "pic.png"});
  commands.UpdateActions();
  for (bool cut : {false, true}) {
    commands.Action(cut ? "ShellCutAction" : "ShellCopyAction")->trigger();
    const QMimeData* data = clipboard->mimeData();
    ASSERT_TRUE(data);
    EXPECT_EQ(data->urls().size(), 2);
    EXPECT_TRUE(data->data("x-special/gnome-copied-files").startsWith(cut ? "cut\nfile://" : "copy\nfile://"));
  }
  // Read-only mode turns both off.
  WindowOptions().SetReadOnlyMode(true);
  commands.UpdateActions();
  EXPECT_FALSE(commands.Action("ShellCopyAction")->isEnabled());
  EXPECT_FALSE(commands.Action("DeleteSelectedAction")->isEnabled());
  WindowOptions().SetReadOnlyMode(false);
}

// The display formats: the unit and the decimals change what the size cells show; the menu checks
// the chosen ones.
TEST_F(ResultCommands, TheViewMenuSetsUnitAndDecimals) {
  WriteFile(Root() + "/b/big.bin", 1536);
  TSearchForm window;
  window.show();
  ASSERT_TRUE(RunSearch(window, 9));
  const int size = 3;
  Run(window, "UnitKBAction");
  Run(window, "Decimals1Action");
  EXPECT_EQ(window.ResultList()->GetCellText(Row(window, "big.bin"), size), "1.5 KB");
  Run(window, "Decimals0Action");
  EXPECT_EQ(window.ResultList()->GetCellText(Row(window, "big.bin"), size), "2 KB");
  Run(window, "UnitBytesAction");
  EXPECT_EQ(window.ResultList()->GetCellText(Row(window, "big.bin"), size), "1,536 Bytes");
  window.ResultCommands()->UpdateActions();
  EXPECT_TRUE(window.ResultCommands()->Action("UnitBytesAction")->isChecked());
  EXPECT_FALSE(window.ResultCommands()->Action("UnitKBAction")->isChecked());
  EXPECT_TRUE(window.ResultCommands()->Action("Decimals0Action")->isChecked());
}

// Delete moves the checked files (the selected ones when none is checked) into the user's Trash
// after a question, and their rows leave the list; "No" deletes nothing.
TEST_F(ResultCommands, DeleteMovesTheFilesToTheTrashAndTheListFollows) {
  test::TTempDir data{"kiv-result-commands-data"};
  TDataHomeScope home(data.File("share"));
  {
    TSearchForm window;
    window.show();
    ASSERT_TRUE(RunSearch(window, 8));
    TSearchResultCommands& commands = *window.ResultCommands();
    window.ResultView()->SetChecked(Row(window, "notes.txt"), true);
    window.ResultView()->SetChecked(Row(window, "old.txt"), true);
    Select(window, {"clip.png"});
    fPresentation->Answer = mrNo;
    commands.UpdateActions();
    Run(window, "DeleteSelectedAction");
    EXPECT_TRUE(fs::exists(Root() + "/a/notes.txt"));
    fPresentation->Answer = mrYes;
    // The list's Delete key runs the same command.
    QTest::keyClick(window.ResultView(), Qt::Key_Delete);
    ASSERT_TRUE(Pump([&] { return !Row(window, "notes.txt") && !Row(window, "old.txt"); })) << States(window);
    EXPECT_FALSE(fs::exists(Root() + "/a/notes.txt"));
    EXPECT_TRUE(fs::exists(data.File("share/Trash/files/notes.txt")));
    EXPECT_TRUE(fs::exists(data.File("share/Trash/files/old.txt")));
    EXPECT_TRUE(fs::exists(Root() + "/c/clip.png"));
    EXPECT_EQ(window.ResultList()->GetResultSummary()->NumberOfItems(TMarkState::ms_All), 6);
  }
}

// The duplicate list with every file of its groups checked: Delete names the groups of which no
// copy would be left and deletes nothing unless the user goes on; with "Keep one file unchecked"
// (on unless the user turned it off) checking a group leaves its first file by path, and Delete
// keeps exactly that one of each group.
TEST_F(ResultCommands, DeletingTheDuplicateListNeverTakesAGroupsLastCopyUnasked) {
  test::TTempDir data{"kiv-result-commands-dups"};
  TDataHomeScope home(data.File("share"));
  test::TTempDir tree{"kiv-result-commands-tree"};
  for (const char* name : {"g/x/a2.txt", "g/a1.txt", "g/y/a3.txt"}) WriteFile(tree.File(name), 800);
  for (const char* name : {"g/b2.dat", "g/b1.dat"}) {
    fs::create_directories(fs::path(tree.File(name)).parent_path());
    std::ofstream(tree.File(name)) << std::string(900, 'b');
  }
  std::ofstream(tree.File("g/alone.txt")) << "alone";
  PrepareDuplicateSearchOptions();
  EXPECT_TRUE(Make<TFileSearchOptions>()->GetEnsureOneUncheckedDuplicate()) << "keeping one file unchecked is the default";
  const test::TManifest before = test::ManifestOf(tree.Path());
  TSearchForm window;
  window.show();
  window.SetSearchPath(tree.Path());
  window.SetSearchText({});
  window.ShowDuplicatesSearch();
  ASSERT_TRUE(window.StartSearch());
  TVirtualStringTreeEx* view = window.DuplicatesView();
  ASSERT_TRUE(Pump([&] { return !window.IsSearching() && view->GetRootNodeCount() == 2; }));
  // Whatever order the hashing ended in, a group's files are listed by path.
  for (PVirtualNode group : view->RootNode()->Children) {
    std::vector<std::string> names;
    for (PVirtualNode file : group->Children) names.push_back(window.DuplicatesList()->GetCellText(file, 0));
    EXPECT_TRUE(std::is_sorted(names.begin(), names.end())) << names.front();
  }

  // Every file checked by hand with the rule off: asked, named, refused.
  for (PVirtualNode group : view->RootNode()->Children)
    for (PVirtualNode file : group->Children) view->SetChecked(file, true);
  fPresentation->Answer = 101;
  fPresentation->Shown.clear();
  Run(window, "DeleteSelectedAction");
  ASSERT_EQ(fPresentation->Shown.size(), 1u);
  const std::string question = fPresentation->Shown.front();
  EXPECT_NE(question.find("Every copy of these duplicate groups is chosen"), std::string::npos) << question;
  EXPECT_NE(question.find("(3 copies: " + tree.File("g/a1.txt") + " " + tree.File("g/x/a2.txt") + " " + tree.File("g/y/a3.txt") + ")"),
            std::string::npos)
      << question;
  EXPECT_NE(question.find("(2 copies: " + tree.File("g/b1.dat") + " " + tree.File("g/b2.dat") + ")"), std::string::npos) << question;
  EXPECT_EQ(test::ManifestOf(tree.Path()), before);

  // With the rule on, checking the groups leaves the first file of each; Delete asks only its
  // own question and keeps those.
  TFileSearchOptions::Instance()->SetEnsureOneUncheckedDuplicate(true);
  for (PVirtualNode group : view->RootNode()->Children) view->SetChecked(group, false);
  for (PVirtualNode group : view->RootNode()->Children) view->SetChecked(group, true);
  ASSERT_TRUE(Pump([&] {
    for (PVirtualNode group : view->RootNode()->Children)
      if (view->Checked(group->Children.front())) return false;
    return true;
  }));
  fPresentation->Answer = mrYes;
  fPresentation->Shown.clear();
  Run(window, "DeleteSelectedAction");
  ASSERT_TRUE(Pump([&] { return !fs::exists(tree.File("g/b2.dat")) && !fs::exists(tree.File("g/y/a3.txt")); }));
  ASSERT_EQ(fPresentation->Shown.size(), 1u);
  EXPECT_EQ(fPresentation->Shown.front().find("Every copy of these"), std::string::npos) << fPresentation->Shown.front();
  test::TManifest expected;
  for (const char* path : {"g", "g/x", "g/y", "g/a1.txt", "g/b1.dat", "g/alone.txt"}) expected[path] = before.at(path);
  EXPECT_EQ(test::ManifestOf(tree.Path()), expected);
  for (const char* name : {"a2.txt", "a3.txt", "b2.dat"}) EXPECT_TRUE(fs::exists(data.File(std::string("share/Trash/files/") + name))) << name;
  TFileSearchOptions::Instance()->SetEnsureOneUncheckedDuplicate(false);
}

// "Empty Trash" asks first; "No" keeps the items, "Yes" removes what the user's Trash holds and
// leaves the result list as it is.
TEST_F(ResultCommands, EmptyTrashEmptiesTheUsersTrashAfterAQuestion) {
  test::TTempDir data{"kiv-result-commands-trash"};
  TDataHomeScope home(data.File("share"));
  WriteFile(data.File("share/Trash/files/gone.txt"), 10);
  WriteFile(data.File("share/Trash/info/gone.txt.trashinfo"), 10);
  const std::vector<std::string> folders = TUserTrash::Folders();
  // Other trash folders of this user (on mounted volumes) are not the test's to empty.
  if (folders.size() != 1 || folders[0].find(data.Path()) != 0) GTEST_SKIP() << "This user has other trash folders.";
  {
    TSearchForm window;
    window.show();
    ASSERT_TRUE(RunSearch(window, 8));
    fPresentation->Answer = mrNo;
    Run(window, "EmptyRecycleBinAction");
    EXPECT_TRUE(fs::exists(data.File("share/Trash/files/gone.txt")));
    fPresentation->Answer = mrYes;
    Run(window, "EmptyRecycleBinAction");
    // The Trash is emptied in the background, an item's file before its description.
    EXPECT_TRUE(Pump([&] {
      return !fs::exists(data.File("share/Trash/files/gone.txt")) && !fs::exists(data.File("share/Trash/info/gone.txt.trashinfo"));
    }));
    EXPECT_EQ(window.ResultView()->GetRootNodeCount(), 8u);
    EXPECT_TRUE(std::any_of(fPresentation->Shown.begin(), fPresentation->Shown.end(),
                            [](const std::string& pText) { return pText.find("1 items in the trash") != std::string::npos; }));
  }
}

// Root gives the checked files (the selected ones for the other command) another owner; locked
// rows keep theirs. Others are not offered the commands.
TEST_F(ResultCommands, ChangeOwnerGivesTheChosenFilesTheOwnerAsRoot) {
  TSearchForm window;
  window.show();
  ASSERT_TRUE(RunSearch(window, 8));
  window.ResultCommands()->UpdateActions();
  if (geteuid() != 0) {
    EXPECT_FALSE(window.ResultCommands()->Action("ChangeFileOwnerOfCheckedFilesAction")->isVisible());
    GTEST_SKIP() << "Changing owners needs root.";
  }
  struct passwd* nobody = getpwnam("nobody");
  ASSERT_TRUE(nobody);
  auto owner = [&](const char* pFile) {
    struct stat st {};
    ::stat((Root() + "/" + pFile).c_str(), &st);
    return st.st_uid;
  };
  TSearchResultCommands::SetOwnerPrompt([] { return std::string("nobody"); });
  window.ResultView()->SetChecked(Row(window, "notes.txt"), true);
  window.ResultView()->SetChecked(Row(window, "pic.png"), true);
  Select(window, {"pic.png"});
  Run(window, "LockSelectedAction");
  Run(window, "ChangeFileOwnerOfCheckedFilesAction");
  EXPECT_EQ(owner("a/notes.txt"), nobody->pw_uid);
  EXPECT_NE(owner("a/pic.png"), nobody->pw_uid);
  EXPECT_NE(owner("b/list.txt"), nobody->pw_uid);
  Select(window, {"list.txt"});
  Run(window, "ChangeFileOwnerAction");
  EXPECT_EQ(owner("b/list.txt"), nobody->pw_uid);
  TSearchResultCommands::SetOwnerPrompt(nullptr);
}

// No menu of the result list offers two entries of one caption (as root, where the owner commands
// show): the file operations menu changes the checked files' owner, the context menu the selection's.
TEST_F(ResultCommands, NoMenuRepeatsACaption) {
  TSearchForm window;
  window.show();
  ASSERT_TRUE(RunSearch(window, 8));
  window.ResultCommands()->UpdateActions();
  std::vector<QMenu*> menus{window.ResultCommands()->ResultListPopup()};
  for (size_t i = 0; i < menus.size(); ++i) {
    std::map<QString, int> captions;
    for (QAction* action : menus[i]->actions()) {
      if (action->menu()) menus.push_back(action->menu());
      if (action->isVisible() && !action->isSeparator()) ++captions[QString(action->text()).remove('&').remove("...")];
    }
    for (const auto& [caption, count] : captions)
      EXPECT_EQ(count, 1) << caption.toStdString() << " in " << menus[i]->objectName().toStdString();
  }
  auto* operations = window.ResultCommands()->findChild<QMenu*>("FileOperationsMenu");
  if (!operations)
    for (QMenu* menu : menus)
      if (menu->objectName() == "FileOperationsMenu") operations = menu;
  ASSERT_TRUE(operations);
  EXPECT_TRUE(operations->actions().contains(window.ResultCommands()->Action("ChangeFileOwnerOfCheckedFilesAction")));
  EXPECT_FALSE(operations->actions().contains(window.ResultCommands()->Action("ChangeFileOwnerAction")));
  EXPECT_TRUE(window.ResultCommands()->ResultListPopup()->actions().contains(
      window.ResultCommands()->Action("ChangeFileOwnerAction")));
}

// A renamer that records what the window hands it.
struct TRecordedRename {
  static inline std::vector<std::string> Names;
  static inline Ref<IScanRoots> Roots;
};
class TRecordingRenameDialog : public TInterfacedObject, public virtual IBulkRenameDialog {
public:
  void ShowRenameDialog(const THierarchicalObjects& pObjects, const Ref<IScanRoots>& pRoots) override {
    TRecordedRename::Names.clear();
    for (const Ref<IHierarchicalObject>& object : pObjects) TRecordedRename::Names.push_back(object->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_Name)));
    TRecordedRename::Roots = pRoots;
  }
};

// Bulk rename hands the checked files (locked ones never), each list's from its top row down, and
// the search's roots to the renamer; owners and compression are not offered at the simple levels.
TEST_F(ResultCommands, BulkRenameTakesTheCheckedFilesInListOrderAndTheSimpleLevelsHideOwnersAndCompression) {
  const bool registered = TKivGlobalContainer::IsRegistered<IBulkRenameDialog>();
  if (!registered) TKivGlobalContainer::RegisterType<IBulkRenameDialog, TRecordingRenameDialog>().AsSingleton();
  TRunAtScopeEnd unregister{[registered] {
    if (!registered) TKivGlobalContainer::Unregister<IBulkRenameDialog>();
  }};
  if (registered) GTEST_SKIP() << "another renamer is registered in this process";
  TSearchForm window;
  window.show();
  ASSERT_TRUE(RunSearch(window, 8));
  Run(window, "SortByNameAction");
  for (const char* name : {"report.TXT", "clip.png", "old.txt", "pic.png"}) window.ResultView()->SetChecked(Row(window, name), true);
  Select(window, {"pic.png"});
  Run(window, "LockSelectedAction");
  Run(window, "RenameItemsAction");
  std::vector<std::string> expected;
  for (const std::string& name : Order(window))
    if (name == "report.TXT" || name == "clip.png" || name == "old.txt") expected.push_back(name);
  EXPECT_EQ(TRecordedRename::Names, expected);
  EXPECT_EQ(TRecordedRename::Roots.Get(), TSearchContainer::Instance()->GetSearchRoots().Get());
  TRecordedRename::Roots = nullptr;

  // The window's settings, as a search window's own process has them.
  ISearchWindowSettings* before = GlobalSearchWindowSettings();
  TGlobalSearchOptions* settings = &WindowOptions();
  SetGlobalSearchWindowSettings(settings);
  Ref<TGlobalOptions> product = Make<TGlobalOptions>();
  product->SetSaveOptionsBeforeDestroy(TSaveBeforeDestroy::sbdNever);
  TGlobalSearchOptions::SetMainOptions(product);
  TRunAtScopeEnd restore{[before] {
    TGlobalSearchOptions::SetMainOptions(nullptr);
    SetGlobalSearchWindowSettings(before);
  }};
  for (TUILevel level : {TUILevel::Restricted, TUILevel::Simple, TUILevel::Normal, TUILevel::Expert}) {
    SCOPED_TRACE(static_cast<int>(level));
    settings->SetUILevel(level);
    window.ResultCommands()->UpdateActions();
    const bool full = level == TUILevel::Normal || level == TUILevel::Expert;
    EXPECT_EQ(window.ResultCommands()->Action("CompressAction")->isVisible(), full);
    EXPECT_EQ(window.ResultCommands()->Action("DecompressAction")->isVisible(), full);
    EXPECT_EQ(window.ResultCommands()->Action("ChangeFileOwnerAction")->isVisible(), full && geteuid() == 0);
    EXPECT_TRUE(window.ResultCommands()->Action("RenameItemsAction")->isVisible());
  }
  WindowOptions().SetReadOnlyMode(true);
  window.ResultCommands()->UpdateActions();
  EXPECT_FALSE(window.ResultCommands()->Action("RenameItemsAction")->isVisible());
  WindowOptions().SetReadOnlyMode(false);
}

// A move through the file-operations dialog onto another file system (a tmpfs the test mounts)
// copies, verifies and only then deletes the sources; the moved rows leave the list, the others
// stay, and a file deleted behind the window's back leaves with "Remove non-existing items".
TEST_F(ResultCommands, AMoveAcrossFileSystemsTakesTheMovedRowsOutOfTheList) {
  test::TTempDir target{"kiv-result-commands-tmpfs"};
  if (geteuid() != 0 || mount("tmpfs", target.Path().c_str(), "tmpfs", 0, "size=4m") != 0)
    GTEST_SKIP() << "Mounting a tmpfs needs root; the move across file systems is not tested.";
  struct TUnmount {
    std::string Path;
    ~TUnmount() { umount2(Path.c_str(), MNT_DETACH); }
  } unmount{target.Path()};
  RegisterFileOperationsDialog();
  TSearchForm window;
  window.show();
  ASSERT_TRUE(RunSearch(window, 8));
  for (const char* name : {"notes.txt", "clip.png"}) window.ResultView()->SetChecked(Row(window, name), true);
  bool shown = false, choice = true;
  TFileOperationsDialog::OnShown = [&](TFileOperationsDialog& pDialog) {
    shown = true;
    // The Move command offers the move alone.
    choice = pDialog.Frame()->RadioButton(TFileOperationType::CopyOperation)->isVisibleTo(&pDialog);
    pDialog.Frame()->PathEdit()->setText(QString::fromStdString(target.Path()));
    QTimer::singleShot(0, &pDialog, [&pDialog] { pDialog.OKButton()->click(); });
  };
  Run(window, "MoveCheckedAction");
  TFileOperationsDialog::OnShown = nullptr;
  ASSERT_TRUE(shown);
  EXPECT_FALSE(choice);
  ASSERT_TRUE(Pump([&] { return !Row(window, "notes.txt") && !Row(window, "clip.png"); }))
      << States(window) << " moved: " << fs::exists(target.Path() + "/notes.txt")
      << " source left: " << fs::exists(Root() + "/a/notes.txt");
  // Each moved file lands under its own name in the target, as the dialog's defaults say.
  EXPECT_TRUE(fs::exists(target.Path() + "/notes.txt"));
  EXPECT_TRUE(fs::exists(target.Path() + "/clip.png"));
  EXPECT_FALSE(fs::exists(target.Path() + Root()));
  EXPECT_FALSE(fs::exists(Root() + "/a/notes.txt"));
  EXPECT_EQ(States(window), "Makefile- README- list.txt- old.txt- pic.png- report.TXT- ");
  EXPECT_EQ(window.ResultList()->GetResultSummary()->NumberOfItems(TMarkState::ms_All), 6);
  EXPECT_EQ(window.ResultList()->GetResultSummary()->NumberOfItems(TMarkState::ms_Checked), 0);

  // "File operations" offers the choice and opens on the Trash; cancelled, nothing changes.
  bool deleteChosen = false;
  TFileOperationsDialog::OnShown = [&](TFileOperationsDialog& pDialog) {
    choice = pDialog.Frame()->RadioButton(TFileOperationType::CopyOperation)->isVisibleTo(&pDialog);
    deleteChosen = pDialog.Frame()->RadioButton(TFileOperationType::DeleteOperation)->isChecked();
    QTimer::singleShot(0, &pDialog, [&pDialog] { pDialog.CancelButton()->click(); });
  };
  Select(window, {"pic.png"});
  Run(window, "FileOperationsAction");
  TFileOperationsDialog::OnShown = nullptr;
  EXPECT_TRUE(choice);
  EXPECT_TRUE(deleteChosen);
  EXPECT_TRUE(fs::exists(Root() + "/a/pic.png"));

  // This file system has no compression: the commands stay off.
  Select(window, {"pic.png"});
  window.ResultCommands()->UpdateActions();
  EXPECT_EQ(window.ResultCommands()->Action("CompressAction")->isEnabled(),
            TFileSystemRootOperations::VolumeHasCompression(Root() + "/a/pic.png"));

  fs::remove(Root() + "/b/README");
  Run(window, "RemoveNonExistingAction");
  EXPECT_EQ(States(window), "Makefile- list.txt- old.txt- pic.png- report.TXT- ");
}

// The ribbon's thumbnail sizes show the shown list's files as tiles through the list's thumbnail
// view: each size checks itself, "List" brings the rows back, and the duplicate page, whose
// groups have no pictures, offers no sizes.
TEST_F(ResultCommands, TheThumbnailSizesShowTheListAsTilesAndListBringsTheRowsBack) {
  TSearchForm window;
  window.resize(1280, 720);
  window.show();
  ASSERT_TRUE(RunSearch(window, 8));
  Ref<IThumbnailView> thumbnails = Query<IThumbnailView>(window.ResultList());
  ASSERT_TRUE(thumbnails);
  struct TCase {
    const char* Action;
    TThumbnailMode Mode;
  };
  for (const TCase& c : {TCase{"ShowThumbnailsActionSmall", TThumbnailMode::small},
                         TCase{"ShowThumbnailsActionExtraLarge", TThumbnailMode::veryLarge},
                         TCase{"ShowThumbnailsActionMedium", TThumbnailMode::medium},
                         TCase{"ShowThumbnailsActionLarge", TThumbnailMode::large},
                         TCase{"ShowThumbnailsActionDisabled", TThumbnailMode::disabled}}) {
    if (c.Mode == TThumbnailMode::disabled && !*test::WhyNoPictures()) SaveScreen("search-results-thumbnails.png");
    Run(window, c.Action);
    EXPECT_EQ(thumbnails->GetThumbnailMode(), c.Mode) << c.Action;
    window.ResultCommands()->UpdateActions();
    int checked = 0;
    for (const char* name : {"ShowThumbnailsActionDisabled", "ShowThumbnailsActionSmall", "ShowThumbnailsActionMedium",
                             "ShowThumbnailsActionLarge", "ShowThumbnailsActionExtraLarge"})
      checked += window.ResultCommands()->Action(name)->isChecked() ? 1 : 0;
    EXPECT_TRUE(window.ResultCommands()->Action(c.Action)->isChecked()) << c.Action;
    EXPECT_EQ(checked, 1) << c.Action;
    TVirtualThumbnailView* tiles = window.ResultList()->GetThumbnailView();
    EXPECT_EQ(tiles && tiles->isVisible(), c.Mode != TThumbnailMode::disabled) << c.Action;
  }
  window.ShowDuplicatesSearch();
  window.ResultCommands()->UpdateActions();
  EXPECT_FALSE(window.ResultCommands()->Action("ShowThumbnailsActionLarge")->isEnabled());
  EXPECT_FALSE(window.ResultCommands()->Action("ToggleThumbnailViewAction")->isEnabled());
}

// The context menu and the command bar's menu, for the pictures.
TEST_F(ResultCommands, Pictures) {
  if (*test::WhyNoPictures()) GTEST_SKIP() << test::WhyNoPictures();
  TSearchForm window;
  window.resize(1280, 720);
  window.move(0, 0);
  window.show();
  ASSERT_TRUE(RunSearch(window, 8));
  Run(window, "SortByNameAction");
  window.ResultView()->SetChecked(Row(window, "notes.txt"), true);
  Select(window, {"list.txt", "report.TXT"}, "report.TXT");
  QMenu* popup = window.ResultCommands()->ResultListPopup();
  window.ResultCommands()->ShowResultListPopup({}, [&](QMenu& pMenu) {
    pMenu.popup(window.ResultView()->viewport()->mapToGlobal(QPoint(200, 60)));
    QMenu* check = window.findChild<QMenu*>("ResultListCheckMenu");
    Pump([&] { return pMenu.isVisible(); });
    check->popup(pMenu.mapToGlobal(QPoint(pMenu.width() - 4, pMenu.actionGeometry(pMenu.actions().front()).top())));
    Pump([&] { return check->isVisible(); });
    SaveScreen("search-results-menu.png");
    check->hide();
    pMenu.hide();
  });
  EXPECT_TRUE(popup);
  auto* sort = window.findChild<QToolButton*>("ResultsSortButton");
  ASSERT_TRUE(sort);
  sort->menu()->popup(sort->mapToGlobal(QPoint(0, sort->height())));
  Pump([&] { return sort->menu()->isVisible(); });
  SaveScreen("search-results-sort.png");
  sort->menu()->hide();
  // The duplicate page's menu holds the same commands beside its own.
  window.ShowDuplicatesSearch();
  QMenu* duplicates = window.DuplicatesContextMenu();
  duplicates->popup(window.DuplicatesView()->viewport()->mapToGlobal(QPoint(200, 40)));
  Pump([&] { return duplicates->isVisible(); });
  SaveScreen("search-results-duplicates-menu.png");
  duplicates->hide();
}

// Read-only mode over every file command of the result lists: the one rule says which are shown
// and enabled; the others are hidden and disabled, and run anyway (a shortcut, a stale button),
// or through the list's keys, they leave the files as they were.
TEST_F(ResultCommands, ReadOnlyModeLeavesOnlyTheCommandsThatDoNotChangeFiles) {
  RegisterFileOperationsDialog();
  TSearchForm window;
  window.show();
  ASSERT_TRUE(RunSearch(window, 8));
  auto treeManifest = [&] {
    std::vector<std::string> lines;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Root())) {
      struct stat status {};
      if (lstat(entry.path().c_str(), &status) != 0) continue;
      std::string content;
      if (S_ISREG(status.st_mode)) {
        std::ifstream in(entry.path(), std::ios::binary);
        content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
      }
      lines.push_back(entry.path().string() + "|" + std::to_string(status.st_mode) + "|" + std::to_string(status.st_size) + "|" +
                      std::to_string(status.st_nlink) + "|" + std::to_string(std::hash<std::string>{}(content)));
    }
    std::sort(lines.begin(), lines.end());
    return lines;
  };
  const std::vector<std::string> before = treeManifest();
  Select(window, {"notes.txt", "clip.png"}, "notes.txt");
  window.ResultView()->SetChecked(Row(window, "notes.txt"), true);
  fPresentation->Answer = mrYes;
  WindowOptions().SetReadOnlyMode(true);
  TSearchResultCommands* commands = window.ResultCommands();
  commands->UpdateActions();
  struct TCase {
    const char* Name;
    bool Stays;
  };
  const std::vector<TCase> cases = {
      {"CopySelectedFullPathsToClipboardAction", true}, {"CopySelectedNamesAction", true},
      {"CopySelectedPathsAction", true},                {"ShellCopyAction", false},
      {"ShellCutAction", false},                        {"MoveCheckedAction", false},
      {"CmdFilesCopyAction", false},                    {"DeleteCheckedFilesAction", false},
      {"DeleteSelectedAction", false},                  {"ArchiveCheckedFilesAction", false},
      {"PassToExecutableAction", false},                {"FileOperationsAction", false},
      {"CompressAction", false},                        {"DecompressAction", false},
      {"ChangeFileOwnerAction", false},                 {"ChangeFileOwnerOfCheckedFilesAction", false},
      {"EmptyRecycleBinAction", false},                 {"RenameItemsAction", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    QAction* action = commands->Action(c.Name);
    ASSERT_TRUE(action);
    EXPECT_EQ(TSearchResultCommands::Permitted(c.Name), c.Stays);
    if (c.Stays) {
      EXPECT_TRUE(action->isVisible());
      EXPECT_TRUE(action->isEnabled());
    } else {
      EXPECT_FALSE(action->isVisible());
      EXPECT_FALSE(action->isEnabled());
    }
  }
  const size_t told = fPresentation->Shown.size();
  for (const TCase& c : cases) {
    if (c.Stays) continue;
    SCOPED_TRACE(c.Name);
    commands->Action(c.Name)->trigger();
    Pump([] { return false; }, std::chrono::milliseconds(100));
  }
  for (Qt::Key key : {Qt::Key_Delete, Qt::Key_F2}) {
    Select(window, {"notes.txt"}, "notes.txt");
    QTest::keyClick(window.ResultView(), key);
  }
  QTest::keyClick(window.ResultView(), Qt::Key_Delete, Qt::ShiftModifier);
  QTest::keyClick(window.ResultView(), Qt::Key_X, Qt::ControlModifier);
  Pump([] { return false; }, std::chrono::milliseconds(1000));
  WindowOptions().SetReadOnlyMode(false);
  EXPECT_EQ(treeManifest(), before);
  EXPECT_EQ(fPresentation->Shown.size(), told) << "nothing was asked";
  commands->UpdateActions();
  EXPECT_TRUE(commands->Action("DeleteSelectedAction")->isVisible());
}
