// The window's view, sorting, unit, expansion, navigation, selection and column commands on a real
// scan of a small tree: what the directory tree and the details list show after each command.
#include "app/main/window/tests/MainWindowTestSupport.h"
#include "testsupport/Kiv.Test.FixtureTree.h"

#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "presenters/views/Kiv.RaziRovorAzidodovir.Presenter.DirectoryTree.VirtualTree.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "model/Vastmere.Interfaces.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Main.h"
#include "app/main/window/Vastmere.UI.Main.ViewCommands.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QDialog>
#include <QDialogButtonBox>
#include <QMenu>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <functional>

using namespace kiv;
using namespace kiv::window_test;
using namespace kiv::scan_test;
using namespace std::chrono_literals;

namespace {

// The names at the end of the tree's texts (which start with the value shown).
std::vector<std::string> TreeNames(TVirtualStringTreeEx* pTree, const QModelIndex& pParent) {
  // Cuts each text after its last blank, so "64.0 KB beta" gives "beta", and a text without a
  // blank is kept whole. A name that itself contains a blank would be cut short, so the folders of
  // the fixture have none.
  std::vector<std::string> names;
  for (const std::string& text : Texts(pTree, 0, pParent)) {
    size_t blank = text.rfind(' ');
    names.push_back(blank == std::string::npos ? text : text.substr(blank + 1));
  }
  return names;
}

// Opens a window on a real scan for each test and waits until both lists are filled. The tests
// then run commands through Trigger and compare what the tree and the details list show.
class ViewCommands : public ::testing::Test {
protected:
  void SetUp() override {
    // Three folders whose orders by name, by size and by file count all differ.
    for (const char* dir : {"alpha", "beta", "gamma/inner/deeper"}) fTree.Dir(dir);
    // With the files below, alpha holds 5 files of 500 bytes in all, beta 1 file of 65536, and
    // gamma 3 files of 4096 + 4096 + 100 = 8292. By size, largest first, that is beta, gamma,
    // alpha; by file count it is alpha, gamma, beta. Changing these numbers can make two orders
    // equal, and a sort command that did nothing would then go unnoticed.
    for (int i = 0; i < 5; ++i) fTree.File("alpha/f" + std::to_string(i) + ".txt", 100);
    fTree.File("beta/big.bin", 64 * 1024);
    fTree.File("gamma/inner/deeper/a.dat", 4096);
    fTree.File("gamma/inner/deeper/b.dat", 4096);
    fTree.File("gamma/inner/note.txt", 100);
    fOptions = TGlobalOptions::Instance();
    fOptions->WriteInteger("ActiveCard", 0);
    // View, sorting, unit and decimals live in the shared options, so they are set before the
    // window is made and do not depend on the test that ran before.
    fOptions->SetViewType(TViewType::vt_Size);
    fOptions->SetSortBy(TMetaDataHelper::FromViewType(TViewType::vt_Size));
    fOptions->SetSizeUnit(TSizeUnit::suAuto);
    fOptions->SetDecimals(1);
    fForm = std::make_unique<TMainForm>(std::vector<std::string>{fTree.Path() + "/"});
    fForm->show();
    fDirectoryTree = fForm->findChild<TVirtualStringTreeEx*>("DirectoryTree");
    fDetails = fForm->findChild<TVirtualStringTreeEx*>("DetailsList");
    ASSERT_TRUE(fDirectoryTree && fDetails);
    // The end of the scan is not enough, as the views may fill later, so both must also show the
    // three folders. MoveNext comes first because there may be no root yet for GetCurrent. A
    // failure here keeps GoogleTest from running the test body.
    ASSERT_TRUE(PumpUntil([&] {
      auto roots = fForm->Roots()->GetEnumerator();
      return roots->MoveNext() && !roots->GetCurrent()->GetState().Contains(TRootState::rsScanning) &&
             !roots->GetCurrent()->GetState().Contains(TRootState::rsInitializing) && DetailsNames().size() == 3 &&
             TreeNames(fDirectoryTree, RootIndex()).size() == 3;
    })) << ::testing::PrintToString(DetailsNames()) << ::testing::PrintToString(Texts(fDirectoryTree, 0, RootIndex()));
    fForm->UpdateActions();
  }
  // Closes whichever window fForm holds at the end, which in the column test is a second one. View
  // type and sorting go back to size for the tests that follow.
  void TearDown() override {
    fForm->close();
    fForm.reset();
    fOptions->SetViewType(TViewType::vt_Size);
    fOptions->SetSortBy(TMetaDataHelper::FromViewType(TViewType::vt_Size));
  }
  // Asked from the model each time and not stored, because a plain QModelIndex is not kept valid
  // when the model changes.
  QModelIndex RootIndex() const { return fDirectoryTree->model()->index(0, 0); }
  std::vector<std::string> DetailsNames() const { return Texts(fDetails, 0); }
  // Updates the actions first, so that the enabled state belongs to the present situation, and
  // again afterwards, so that tests can read check marks directly. A failed ASSERT leaves only
  // this helper, and the calling test goes on with its next line.
  void Trigger(const char* pName) {
    QAction* action = fForm->Action(pName);
    ASSERT_TRUE(action) << pName;
    fForm->UpdateActions();
    ASSERT_TRUE(action->isEnabled()) << pName;
    action->trigger();
    // Runs the calls queued for the main thread, so that work the command put there is done before
    // the actions are updated.
    TMainThreadQueue::CheckSynchronize();
    fForm->UpdateActions();
  }

  // Declared before fForm, so it is destroyed after the window that shows it.
  TFixtureTree fTree;
  Ref<TGlobalOptions> fOptions;
  std::unique_ptr<TMainForm> fForm;
  TVirtualStringTreeEx* fDirectoryTree = nullptr;
  TVirtualStringTreeEx* fDetails = nullptr;
};

TEST_F(ViewCommands, ValueAndSortCommandsOrderTreeAndDetailsList) {
  using TNames = std::vector<std::string>;
  // The expected orders follow from the files made in SetUp: sizes 65536, 8292 and 500, file
  // counts 5, 3 and 1.
  const TNames byName{"alpha", "beta", "gamma"}, bySize{"beta", "gamma", "alpha"}, byFiles{"alpha", "gamma", "beta"};
  struct TCase {
    const char* Action;
    TNames Expected;
  } cases[] = {
      {"SortBySizeAction", bySize},
      {"ActionShowFileCount", byFiles},    // sorted by value: by the value now shown
      {"SortByNameAction", byName},
      {"ActionShowAllocated", byName},     // sorted by name: the order stays
      {"ActionShowSize", byName},
      {"SortBySizeAction", bySize},
  };
  // The cases share one window and start from where the one before stopped. That is how
  // ActionShowFileCount reorders the lists while sorting follows the value, but leaves them alone
  // once SortByNameAction has run.
  for (const TCase& c : cases) {
    Trigger(c.Action);
    EXPECT_TRUE(PumpUntil([&] { return DetailsNames() == c.Expected && TreeNames(fDirectoryTree, RootIndex()) == c.Expected; }, 5s))
        << c.Action << ": " << ::testing::PrintToString(DetailsNames()) << " "
        << ::testing::PrintToString(Texts(fDirectoryTree, 0, RootIndex()));
    EXPECT_TRUE(fForm->Action(c.Action)->isChecked()) << c.Action;
  }
  // Both were checked earlier in the loop, so this shows that a later choice in the same group
  // takes the mark away.
  EXPECT_FALSE(fForm->Action("SortByNameAction")->isChecked());
  EXPECT_FALSE(fForm->Action("ActionShowFileCount")->isChecked());
}

// The details list's cell of a row in the column of that caption.
std::string Cell(TVirtualStringTreeEx* pList, const std::string& pRow, const std::string& pColumn) {
  // Stays at -1 when no visible column has the caption. The function then returns "(none)", as it
  // does for an unknown row, and a waiting test just goes on waiting. Hidden columns are passed
  // over, even when their caption matches.
  int column = -1;
  for (int c = 0; c < pList->ColumnCount(); ++c)
    if (pList->Column(c).Text == pColumn && pList->IsColumnVisible(c)) column = c;
  std::vector<std::string> names = Texts(pList, 0);
  auto row = std::find(names.begin(), names.end(), pRow);
  if (column < 0 || row == names.end()) return "(none)";
  return Texts(pList, column)[static_cast<size_t>(row - names.begin())];
}

TEST_F(ViewCommands, UnitAndDecimalCommandsChangeTheSizesShown) {
  // beta holds 65536 bytes, which is 64 KB, and 65536 / 1048576 = 0.0625 MB, shown as 0.06 with
  // two decimals. The byte row has no decimals although SetUp asked for one. The last row lets the
  // unit follow the size and comes back to KB.
  struct TCase {
    std::vector<const char*> Actions;
    std::string Beta;
  } cases[] = {
      {{"UnitBytesAction"}, "65,536 Bytes"},
      {{"UnitKBAction", "Decimals0Action"}, "64 KB"},
      {{"UnitMBAction", "Decimals2Action"}, "0.06 MB"},
      {{"UnitMixedAction", "Decimals1Action"}, "64.0 KB"},
  };
  for (const TCase& c : cases) {
    for (const char* action : c.Actions) Trigger(action);
    EXPECT_TRUE(PumpUntil([&] { return Cell(fDetails, "beta", "Size") == c.Beta; }, 5s))
        << c.Actions.front() << ": " << Cell(fDetails, "beta", "Size");
    // Unit and decimals are separate choices, so both commands of a row have to be checked at the
    // same time.
    for (const char* action : c.Actions) EXPECT_TRUE(fForm->Action(action)->isChecked()) << action;
  }
}

// Compares the formatted name of each direct child and does not look deeper. Null comes back when
// pParent is not a folder or no child has that name, so callers assert the result before they use
// it.
Ref<IHierarchicalElement> Child(const Ref<IHierarchicalElement>& pParent, const std::string& pName) {
  if (Ref<IFolderData> folder = Query<IFolderData>(pParent))
    for (const Ref<IFolderData>& child : folder->SubItemsSnapshot())
      if (child && child->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_Name)) == pName)
        return Ref<IHierarchicalElement>(child);
  return nullptr;
}

TEST_F(ViewCommands, ExpansionCommandsOpenTheTreeToTheLevelAsked) {
  Ref<IHierarchicalElement> top = fForm->CurrentRoot()->GetHierarchicalObject();
  Ref<IHierarchicalElement> gamma = Child(top, "gamma"), inner = Child(gamma, "inner"), beta = Child(top, "beta");
  ASSERT_TRUE(gamma && inner && beta);
  TDirectoryTreePresenterVirtualTree* tree = fForm->DirectoryTreePresenter();
  // Asks the presenter about an element of the scan, so the test needs no row or index of the
  // tree.
  auto expanded = [&](const Ref<IHierarchicalElement>& pElement) {
    return tree->GetStateInView(pElement, TViewState::vsExpanded);
  };
  // The rows run in order on one tree. Levels count from the current folder: level 2 from the top
  // opens top and gamma but not inner. Level 1 from gamma closes inner again, which the row before
  // had opened. In the last row expanded(top) is evaluated while the table is built, before any
  // command runs, so top is expected as it was at the start.
  struct TCase {
    Ref<IHierarchicalElement> Current;
    const char* Action;
    bool Top, Gamma, Inner;
  } cases[] = {
      {top, "ExpandLevel1Action", true, false, false},
      {top, "ExpandLevel2Action", true, true, false},
      {gamma, "ExpandFullAction", true, true, true},
      {gamma, "ExpandLevel1Action", true, true, false},
      // The whole scan, not only the branch of the current folder.
      {beta, "ExpandFullCollapseAction", expanded(top), false, false},
  };
  for (const TCase& c : cases) {
    // The expansion commands start from the current object, so it has to be set before each of
    // them.
    fForm->PresenterManager()->SetCurrentHierarchicalObject(c.Current);
    Trigger(c.Action);
    EXPECT_EQ(expanded(top), c.Top) << c.Action;
    EXPECT_EQ(expanded(gamma), c.Gamma) << c.Action;
    EXPECT_EQ(expanded(inner), c.Inner) << c.Action;
  }
  // On a files node the level commands are hidden.
  Ref<IHierarchicalElement> files;
  // inner holds a folder and a file of its own, and the scan gathers such files under a node of
  // type htFileCollection. That node is what the test makes current.
  if (Ref<IFolderData> folder = Query<IFolderData>(inner))
    for (const Ref<IFolderData>& child : folder->SubItemsSnapshot())
      if (child->GetHierarchicalObjectType() == THierarchicalObjectType::htFileCollection) files = Ref<IHierarchicalElement>(child);
  ASSERT_TRUE(files);
  fForm->PresenterManager()->SetCurrentHierarchicalObject(files);
  fForm->UpdateActions();
  for (const char* name : {"ExpandLevel3Action", "ExpandFullAction", "FindDeepestNestingAction"})
    EXPECT_FALSE(fForm->Action(name)->isVisible()) << name;
}

TEST_F(ViewCommands, BackForwardAndTheDeepestFolder) {
  Ref<IHierarchicalElement> top = fForm->CurrentRoot()->GetHierarchicalObject();
  Ref<IHierarchicalElement> alpha = Child(top, "alpha"), beta = Child(top, "beta");
  Ref<IHierarchicalElement> deeper = Child(Child(Child(top, "gamma"), "inner"), "deeper");
  ASSERT_TRUE(alpha && beta && deeper);
  TDirectoryTreePresenterVirtualTree* tree = fForm->DirectoryTreePresenter();
  // Visits alpha and then beta to build the history that the commands walk through. Each visit is
  // waited for, so that both have really become current before the first step back.
  for (const Ref<IHierarchicalElement>& e : {alpha, beta}) {
    tree->SetStateInView(e, TViewState::vsSelected, true);
    ASSERT_TRUE(PumpUntil([&] { return fForm->CurrentNode().Get() == e.Get(); }, 5s));
  }
  using TNames = std::vector<std::string>;
  const TNames alphaRows{"f0.txt", "f1.txt", "f2.txt", "f3.txt", "f4.txt"}, betaRows{"big.bin"};
  // Starting at beta, back leads to alpha, forward to beta, and back to alpha again. beta then
  // still lies ahead, which is why NavigateForwardAction must be enabled after the loop.
  struct TCase {
    const char* Action;
    Ref<IHierarchicalElement> Expected;
    TNames Rows;
  } cases[] = {{"NavigateBackAction", alpha, alphaRows},
               {"NavigateForwardAction", beta, betaRows},
               {"NavigateBackAction", alpha, alphaRows}};
  for (const TCase& c : cases) {
    Trigger(c.Action);
    EXPECT_TRUE(PumpUntil([&] { return fForm->CurrentNode().Get() == c.Expected.Get(); }, 5s)) << c.Action;
    EXPECT_TRUE(PumpUntil([&] {
      TNames rows = DetailsNames();
      // The files of alpha are all the same size, so their order under sorting by size says
      // nothing. Sorting the names here leaves only the question of which rows are shown.
      std::sort(rows.begin(), rows.end());
      return rows == c.Rows;
    }, 5s)) << c.Action << ": " << ::testing::PrintToString(DetailsNames());
  }
  EXPECT_TRUE(fForm->Action("NavigateForwardAction")->isEnabled());
  // The search starts at the current folder, so the top is made current first. The deepest folder
  // is then gamma/inner/deeper, three levels down.
  fForm->PresenterManager()->SetCurrentHierarchicalObject(top);
  Trigger("FindDeepestNestingAction");
  EXPECT_TRUE(PumpUntil([&] { return fForm->CurrentNode().Get() == deeper.Get(); }, 5s));
  EXPECT_TRUE(PumpUntil([&] {
    TNames rows = DetailsNames();
    std::sort(rows.begin(), rows.end());
    return rows == TNames{"a.dat", "b.dat"};
  }, 5s))
      << ::testing::PrintToString(Texts(fDetails, 0));
}

// The same command acts on whatever has the focus, so each part sets the focus first and runs the
// events that make it take effect.
TEST_F(ViewCommands, SelectionCommandsActOnTheListShown) {
  auto selected = [&] { return fDetails->SelectedCount(); };
  // In the folder box the command selects the box's text.
  auto* combo = fForm->findChild<QComboBox*>("FolderCombo");
  combo->setEditText("/some/folder");
  // Clears any selection in the box, so that the text found selected below is the work of the
  // command.
  combo->lineEdit()->deselect();
  combo->lineEdit()->setFocus();
  QApplication::processEvents();
  Trigger("SelectAllAction");
  EXPECT_EQ(combo->lineEdit()->selectedText().toStdString(), "/some/folder");
  EXPECT_EQ(selected(), 0);
  fDetails->setFocus();
  QApplication::processEvents();
  Trigger("SelectAllAction");
  EXPECT_EQ(selected(), 3);
  Trigger("InvertSelectionAction");
  EXPECT_EQ(selected(), 0);
  // One of the three rows is selected, so inverting leaves the other 3 - 1 = 2.
  fDetails->SetSelected(fDetails->GetFirst(), true);
  Trigger("InvertSelectionAction");
  EXPECT_EQ(selected(), 2);
  Trigger("SelectNoneAction");
  EXPECT_EQ(selected(), 0);
  // A card without a list: nothing to select.
  auto* pages = fForm->findChild<QTabWidget*>("PageControl");
  pages->setCurrentWidget(fForm->findChild<QWidget*>("TreemapSheet"));
  fForm->UpdateActions();
  for (const char* name : {"SelectAllAction", "SelectNoneAction", "InvertSelectionAction", "ExpandAllGroupsAction"})
    EXPECT_FALSE(fForm->Action(name)->isEnabled()) << name;
  struct TCase {
    const char* Action;
    const char* Sheet;
  } cards[] = {{"ShowExtensionsListAction", "ExtensionsSheet"}, {"ShowUsersListAction", "UsersSheet"},
               {"ShowTopFilesAction", "TopFilesSheet"}};
  // Each command must bring its card to the front and be checked itself.
  for (const TCase& c : cards) {
    Trigger(c.Action);
    EXPECT_EQ(pages->currentWidget()->objectName().toStdString(), c.Sheet);
    EXPECT_TRUE(fForm->Action(c.Action)->isChecked()) << c.Action;
  }
}

// The users card's command clears the one filter that the extensions card's command depends on
// too, so ShowAllExtensionsAction is disabled again afterwards. Trigger also asserts that
// ShowAllUsersAction became enabled once the filter was set.
TEST_F(ViewCommands, ClearingTheFilterShowsEverythingAgain) {
  EXPECT_FALSE(fForm->Action("ShowAllExtensionsAction")->isEnabled());
  fOptions->SetFilteredViewType(TShellColumnId{GuidOf("{80DF0A3B-763F-49EA-A557-9345F47F8BE5}"), 1});
  Trigger("ShowAllUsersAction");
  EXPECT_FALSE(TShellColumnIdHelper::IsValid(fOptions->GetFilteredViewType()));
  EXPECT_FALSE(fForm->Action("ShowAllExtensionsAction")->isEnabled());
}

TEST_F(ViewCommands, TheStatusBarsFilterPanelAsksBeforeRemovingTheFilter) {
  const TShellColumnId filter{GuidOf("{80DF0A3B-763F-49EA-A557-9345F47F8BE5}"), 1};
  struct TCase {
    bool Filtered;
    TModalResult Answer;
    size_t Questions;
    bool FilterAfter;
  } cases[] = {
      {false, mrYes, 0, false}, // nothing to remove: no question
      {true, mrNo, 1, true},
      {true, mrYes, 1, false},
  };
  for (const TCase& c : cases) {
    TAnsweringUserScope user;
    user->Answer = c.Answer;
    // Set anew in each round, because the round before may have removed the filter or left it in
    // place.
    fOptions->SetFilteredViewType(c.Filtered ? filter : TShellColumns::Invalid());
    ConfirmRemoveViewLimit();
    // ASSERT and not EXPECT, since the lines below read the first text.
    ASSERT_EQ(user->Texts.size(), c.Questions);
    if (c.Questions) {
      EXPECT_NE(user->Texts[0].find("The view is currently limited to: "), std::string::npos) << user->Texts[0];
      EXPECT_NE(user->Texts[0].find("Do you want to remove this filter?"), std::string::npos) << user->Texts[0];
    }
    EXPECT_EQ(TShellColumnIdHelper::IsValid(fOptions->GetFilteredViewType()), c.FilterAfter);
  }
  // TearDown does not reset the filter, and the options outlive the test.
  fOptions->SetFilteredViewType(TShellColumns::Invalid());
}

TEST_F(ViewCommands, TheParentFolderOfAScanStopsAtRootsAndShares) {
  // Paths are accepted with and without a slash at the end, and a parent comes back with one:
  // "/home/user/data/" gives "/home/user/" and "/home" gives "/". For a share, the folder docs
  // leads up to the share itself.
  struct TCase {
    const char* Path;
    const char* Parent;
  } cases[] = {
      {"/", ""},           {"/home/user/data/", "/home/user/"}, {"/home", "/"},
      {"relative", ""},    {"smb://server/share/", ""},          {"smb://server/share/docs/", "smb://server/share/"},
      {"smb://server", ""},
  };
  for (const TCase& c : cases) EXPECT_EQ(ParentFolderOfScan(c.Path), c.Parent) << c.Path;
}

TEST_F(ViewCommands, GoingUpSelectsTheFolderLeftAndAtAScansTopOffersTheParentsScan) {
  Ref<IHierarchicalElement> top = fForm->CurrentRoot()->GetHierarchicalObject();
  Ref<IHierarchicalElement> gamma = Child(top, "gamma"), inner = Child(gamma, "inner");
  ASSERT_TRUE(gamma && inner);
  // The scan asked for at the start is shown first, so that it does not take the place of the
  // folder gone up to.
  fForm->ShowPendingRoot();
  fForm->TimerTick();
  fForm->PresenterManager()->SetCurrentHierarchicalObject(inner);
  // Going up from inner makes gamma current at once. The selection of inner in the list is waited
  // for, because the list has to fill with gamma's rows first.
  Trigger("ParentFolderAction");
  EXPECT_EQ(fForm->CurrentNode().Get(), gamma.Get());
  auto selectedNames = [&] {
    std::vector<std::string> names;
    for (PVirtualNode n : fDetails->GetSelectedNodes()) names.push_back(fDetails->IndexOf(n).data().toString().toStdString());
    return names;
  };
  EXPECT_TRUE(PumpUntil([&] { return selectedNames() == std::vector<std::string>{"inner"}; }, 15s))
      << ::testing::PrintToString(selectedNames());

  // A scan of gamma/inner: at its top the question names gamma; No keeps it, Yes replaces it.
  const std::string innerPath = fTree.At("gamma/inner") + "/", gammaPath = fTree.At("gamma") + "/";
  fForm->ScanPaths({innerPath});
  Ref<IHierarchicalRoot> innerRoot;
  // The new root has to be listed, idle and have its top object, because the loop below makes that
  // object current.
  ASSERT_TRUE(PumpUntil([&] {
    innerRoot = fForm->Roots()->FindRootByPath(innerPath);
    return innerRoot && Idle(innerRoot) && innerRoot->GetHierarchicalObject();
  }));
  struct TCase {
    TModalResult Answer;
    bool InnerKept, GammaScanned;
  } cases[] = {{mrNo, true, false}, {mrYes, false, true}};
  // No has to come first, because Yes removes the inner scan that both rounds start from.
  // innerRoot keeps its reference after that, so the search for it in the list of roots still
  // compares with a live object.
  for (const TCase& c : cases) {
    TAnsweringUserScope user;
    user->Answer = c.Answer;
    // The question is asked only at the top of a scan, so each round goes back there first.
    fForm->PresenterManager()->SetCurrentHierarchicalObject(innerRoot->GetHierarchicalObject());
    Trigger("ParentFolderAction");
    ASSERT_EQ(user->Texts.size(), 1u);
    EXPECT_NE(user->Texts[0].find("Do you want to scan the current folder's parent folder \"" + gammaPath + "\"?"), std::string::npos)
        << user->Texts[0];
    EXPECT_TRUE(PumpUntil([&] {
      auto roots = RootsOf(*fForm);
      bool innerThere = std::find(roots.begin(), roots.end(), innerRoot) != roots.end();
      // Both halves must hold together. After No they are true at once; after Yes the wait lasts
      // until the inner scan has gone and a scan of gamma is listed in its place.
      return innerThere == c.InnerKept && (fForm->Roots()->FindRootByPath(gammaPath).Get() != nullptr) == c.GammaScanned;
    }, 10s)) << c.Answer;
  }
}

// The error list itself belongs to the scan-report dialogs; here: the command follows the root.
TEST_F(ViewCommands, ShowAllErrorsNeedsACurrentScan) {
  ASSERT_TRUE(fForm->CurrentRoot());
  ASSERT_TRUE(Query<IScanErrorProvider>(fForm->CurrentRoot()));
  fForm->UpdateActions();
  EXPECT_TRUE(fForm->Action("ShowAllErrorsAction")->isEnabled());
  fForm->PresenterManager()->SetCurrentHierarchicalObject(nullptr);
  fForm->UpdateActions();
  EXPECT_FALSE(fForm->Action("ShowAllErrorsAction")->isEnabled());
}

// Gives the captions in the order of the column indexes, which need not be the order on screen.
// Two results can be compared directly to see whether a view's choice has changed.
std::vector<std::string> VisibleColumns(TVirtualStringTreeEx* pList) {
  std::vector<std::string> captions;
  for (int c = 0; c < pList->ColumnCount(); ++c)
    if (pList->IsColumnVisible(c)) captions.push_back(pList->Column(c).Text);
  return captions;
}

bool Shows(TVirtualStringTreeEx* pList, const std::string& pCaption) {
  std::vector<std::string> captions = VisibleColumns(pList);
  return std::find(captions.begin(), captions.end(), pCaption) != captions.end();
}

// Unticks the column in the chooser the command opens (after grabbing it for people) and confirms.
void UntickInChooser(const std::string& pCaption, bool& pFound) {
  // Must be called before the command, because a modal dialog does not return until it is closed.
  // The timer fires inside the dialog's own event loop. pFound is kept by reference and has to
  // live until then. If no modal dialog is open, nothing happens and pFound stays as it was.
  QTimer::singleShot(0, [pCaption, &pFound] {
    auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!dialog) return;
    if (const char* shots = std::getenv("KIV_SCREENSHOT_DIR")) dialog->grab().save(QString(shots) + "/column-chooser-details.png");
    auto* list = dialog->findChild<QTreeWidget*>("ColumnList");
    // Only the second level is searched: the top items are groups and their children are the
    // columns.
    for (int i = 0; list && i < list->topLevelItemCount(); ++i)
      for (int k = 0; k < list->topLevelItem(i)->childCount(); ++k)
        if (QTreeWidgetItem* item = list->topLevelItem(i)->child(k); item->text(0).toStdString() == pCaption) {
          item->setCheckState(0, Qt::Unchecked);
          pFound = true;
        }
    // Closes the dialog as accepted even if the column was not found. Otherwise the command that
    // opened it would never return, and the test would hang instead of failing.
    dialog->done(1);
  });
}

TEST_F(ViewCommands, ColumnChoicesAreKeptPerViewAndMedium) {
  const TShellColumnId allocated = TMetaDataHelper::FromViewType(TViewType::vt_Allocated);
  Ref<IViewTypeColumns> columns = fOptions->GetColumns();
  // Looks up the settings of one column for one medium and gives null when either is missing. The
  // screen entry is asserted first for that reason.
  auto settings = [](const Ref<IViewTypeColumns>& pSet, const TShellColumnId& pColumn, TMediaType pMedia) {
    Ref<IColumnSettings> s;
    Ref<IColumn> column;
    if (pSet->TryGetValue(pColumn, column)) column->GetMedia()->TryGetValue(pMedia, s);
    return s;
  };
  ASSERT_TRUE(settings(columns, allocated, TMediaType::cmScreen));
  // The column has to be visible at the start, or its disappearance after the chooser would prove
  // nothing.
  settings(columns, allocated, TMediaType::cmScreen)->SetVisible(true);
  columns->ResetVisibleOrder();
  Trigger("ShowExtensionsListAction");
  auto* extensions = fForm->findChild<TVirtualStringTreeEx*>("ExtensionsList");
  // Recorded before the chooser is used, to show later that the other list was left alone. The
  // same is done below with the printer setting of the column.
  const std::vector<std::string> extensionColumns = VisibleColumns(extensions);
  fForm->findChild<QTabWidget*>("PageControl")->setCurrentWidget(fForm->findChild<QWidget*>("DetailsSheet"));
  fForm->UpdateActions();
  // The details list shows the window's column set.
  Trigger("ActionShowSize");
  const std::string caption = columns->GetColumn(allocated)->GetCaption();
  EXPECT_EQ(VisibleColumns(fDetails).size(), static_cast<size_t>(columns->GetVisibleCount(TMediaType::cmScreen)));
  const bool onPrinter = settings(columns, allocated, TMediaType::cmPrinter)->GetVisible();

  bool found = false;
  UntickInChooser(caption, found);
  // From the header's menu, as the user gets there.
  std::unique_ptr<QMenu> menu(fDetails->Header()->CreateColumnPopupMenu(nullptr));
  // The last entry of the header's menu must be the very same action as the window's own, not a
  // copy with the same text.
  ASSERT_EQ(menu->actions().back(), fForm->Action("SelectAdditionalColumnsAction"));
  menu->actions().back()->trigger();
  EXPECT_TRUE(found) << caption;
  EXPECT_FALSE(Shows(fDetails, caption)) << ::testing::PrintToString(VisibleColumns(fDetails));
  EXPECT_FALSE(settings(columns, allocated, TMediaType::cmScreen)->GetVisible());
  EXPECT_EQ(settings(columns, allocated, TMediaType::cmPrinter)->GetVisible(), onPrinter) << "other media keep theirs";
  EXPECT_EQ(VisibleColumns(extensions), extensionColumns) << "other views keep theirs";

  // Resizing a column on screen goes to the set as well; a new window shows both choices.
  const int sizeColumn = [&] {
    for (int c = 0; c < fDetails->ColumnCount(); ++c)
      if (fDetails->Column(c).Text == columns->GetColumn(TMetaDataHelper::FromViewType(TViewType::vt_Size))->GetCaption()) return c;
    return -1;
  }();
  ASSERT_GE(sizeColumn, 0);
  // Changes the section as dragging the header's edge would. The width must reach the shared
  // column set without any further call.
  fDetails->Header()->resizeSection(sizeColumn, 133);
  EXPECT_EQ(settings(columns, TMetaDataHelper::FromViewType(TViewType::vt_Size), TMediaType::cmScreen)->GetWidth(), 133);
  fForm->close();
  // Everything the second window shows can only come from the shared options. fDetails and
  // extensions belonged to the first window and must not be used from here on, so the list is
  // looked up again.
  fForm = std::make_unique<TMainForm>();
  auto* details = fForm->findChild<TVirtualStringTreeEx*>("DetailsList");
  EXPECT_FALSE(Shows(details, caption));
  EXPECT_EQ(details->GetColumnWidth(sizeColumn), 133);
  // The column set belongs to the shared options, so the column is made visible again for the
  // tests that follow.
  settings(columns, allocated, TMediaType::cmScreen)->SetVisible(true);
  columns->ResetVisibleOrder();
}

TEST_F(ViewCommands, SwitchesFollowTheirOptions) {
  struct TCase {
    const char* Action;
    std::function<bool()> Option;
  } cases[] = {
      {"HideEmptyFoldersAction", [&] { return fOptions->GetHideEmptyFolders(); }},
      {"HideSmallFoldersRibbonAction", [&] { return fOptions->GetHideSmallFolders(); }},
      {"ShowMarksAction", [&] { return fOptions->GetChartHistoryShowMarks(); }},
      {"DetailsShowCheckboxes", [&] { return fOptions->GetShowCheckBoxesInDetails(); }},
  };
  for (const TCase& c : cases) {
    const bool before = c.Option();
    // Triggers each switch twice, away from its present value and back, so the options end as they
    // began.
    for (bool expected : {!before, before}) {
      Trigger(c.Action);
      EXPECT_EQ(c.Option(), expected) << c.Action;
      EXPECT_EQ(fForm->Action(c.Action)->isChecked(), expected) << c.Action;
    }
  }
  // This command and HideSmallFoldersRibbonAction stand for the same option, so it must show the
  // right mark without having been triggered.
  EXPECT_EQ(fForm->Action("HideSmallFoldersAction")->isChecked(), fOptions->GetHideSmallFolders());
  // Only the beginning of the text is compared, so whatever follows it does not matter.
  EXPECT_NE(fForm->Action("ExpandOverAction")->text().toStdString().find("Expand f&olders larger than:  "), std::string::npos);
}

TEST_F(ViewCommands, FileGroupsOpenAndCloseOnTheExtensionsCard) {
  fOptions->SetGroupExtensionsByFileType(false);
  Trigger("ShowExtensionsListAction");
  fForm->UpdateActions();
  EXPECT_FALSE(fForm->Action("ExpandAllGroupsAction")->isEnabled()) << "extensions are not grouped";
  fOptions->SetGroupExtensionsByFileType(true);
  auto* extensions = fForm->findChild<TVirtualStringTreeEx*>("ExtensionsList");
  // Walks the top level only and keeps the nodes that have children, so the result is empty while
  // the list is not grouped. It is called anew after each command, so no node is kept from one
  // step to the next.
  auto groups = [&] {
    std::vector<PVirtualNode> nodes;
    for (PVirtualNode n = extensions->GetFirst(); n; n = extensions->GetNextSibling(n))
      if (extensions->HasChildren(n)) nodes.push_back(n);
    return nodes;
  };
  ASSERT_TRUE(PumpUntil([&] { return !groups().empty(); }, 10s));
  // The first collapse brings the groups to a known state. The expand and the second collapse then
  // each have something to change.
  for (const char* action : {"CollapseAllGroupsAction", "ExpandAllGroupsAction", "CollapseAllGroupsAction"}) {
    Trigger(action);
    const bool open = std::string(action) == "ExpandAllGroupsAction";
    for (PVirtualNode group : groups()) EXPECT_EQ(extensions->GetExpanded(group), open) << action;
  }
}

} // namespace
