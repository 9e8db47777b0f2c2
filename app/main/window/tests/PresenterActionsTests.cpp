// The window's commands that act through a view: the exclude commands follow the focused view,
// a new folder is selected once it exists, and a view state brings its view on screen.
#include "app/main/window/tests/MainWindowTestSupport.h"
#include "testsupport/Kiv.Test.FixtureTree.h"

#include "lib/core/Kiv.Exceptions.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "testsupport/Kiv.Test.Pictures.h"
#include "ui/ribbon/Kiv.UI.Ribbon.Helpers.h"
#include "ui/ribbon/Kiv.UI.Ribbon.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Main.FileCommands.h"
#include "app/main/window/Vastmere.UI.Main.Ribbon.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAction>
#include <QVariant>
#include <QApplication>
#include <QGuiApplication>
#include <QScreen>
#include <QSlider>
#include <QTabWidget>
#include <QTest>

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

using namespace kiv;
using namespace kiv::window_test;
using namespace kiv::scan_test;
using namespace std::chrono_literals;

namespace {

// Drives a real main window over a small scanned folder tree by triggering its named actions, then
// checks focus, selection, visible sheets and the files on disk. Each test opens its own window,
// finds the views by object name and brings one of them forward before it uses a command. Scans,
// lists and file commands finish some time after they are started, so results are awaited by
// pumping events up to a time limit. Prompts and options belong to the process, not to the window,
// which is why the fixture sets or clears them around each test.
class PresenterActions : public ::testing::Test {
protected:
  void SetUp() override {
    fTree.Dir("alpha");
    fTree.File("alpha/a.txt", 4096);
    fTree.Dir("beta");
    fTree.File("beta/b.txt", 4096);
    fTree.File("top.txt", 50);
    // The options outlive a single test, so the value is written here, before Open creates the
    // window, and each test starts from the same one.
    TGlobalOptions::Instance()->WriteInteger("ActiveCard", 0);
  }
  void TearDown() override {
    // A test's prompt may capture its locals by reference, as the new-folder test does with its
    // answer. Those locals are gone by now, so the prompt must not stay installed for the next
    // test.
    SetFileCommandPrompts({});
    TGlobalOptions::Instance()->StartupPaths().Clear();
  }

  // Qt reports a focus widget only while one of the program's windows is active, so the tests that
  // compare QApplication::focusWidget() depend on this activation. A failed activation is
  // recorded, and the form is still returned.
  std::unique_ptr<TMainForm> Open() {
    auto form = OpenWindowOn(fTree.Path() + "/");
    QApplication::setActiveWindow(form.get());
    EXPECT_TRUE(QTest::qWaitForWindowActive(form.get()));
    return form;
  }
  // Null when the window has no child of that object name and type.
  static TVirtualStringTreeEx* View(TMainForm& pForm, const char* pName) {
    return pForm.findChild<TVirtualStringTreeEx*>(pName);
  }
  // Selects the list's row of that name alone; false when there is none.
  static bool SelectRow(TVirtualStringTreeEx* pList, const std::string& pName) {
    // Cleared before the search, so a failed call leaves nothing selected and the call can be
    // repeated while the list is still filling.
    pList->ClearSelection();
    const std::vector<std::string> texts = Texts(pList, 0);
    for (size_t i = 0; i < texts.size(); ++i)
      if (texts[i] == pName) {
        // The position among the texts is used as the top-level model row, so both must be in the
        // same order.
        pList->SetSelected(pList->NodeOf(pList->model()->index(static_cast<int>(i), 0)), true);
        return true;
      }
    return false;
  }
  // Asks the scan's element tree and not the disk: an excluded folder is gone here while its files
  // still exist.
  static bool Has(const Ref<IHierarchicalElement>& pTop, const char* pName) {
    return pTop->GetSubFolder(pName, false, THierarchicalObjectType::htFolder).Get() != nullptr;
  }

  // GoogleTest builds a new fixture object for each test, so a folder made or excluded in one test
  // is not there in the next.
  TFixtureTree fTree;
};

TEST_F(PresenterActions, ExcludeActsOnTheFocusedView) {
  auto form = Open();
  Ref<IHierarchicalElement> top = form->CurrentRoot()->GetHierarchicalObject();
  form->PresenterManager()->SetCurrentHierarchicalObject(top);
  form->ActivateViewState(PresenterIDOfKey("DetailsList"));
  auto* details = View(*form, "DetailsList");
  auto* tree = View(*form, "DirectoryTree");
  // The selection is itself the polled condition: SelectRow returns false until the list has a row
  // for beta.
  ASSERT_TRUE(PumpUntil([&] { return SelectRow(details, "beta"); }, 20s));
  QAction* exclude = form->Action("ExcludeTempAction");
  ASSERT_TRUE(exclude);

  // In the tree the shown folder is the scan's top, which cannot leave the scan, whatever the
  // list has selected.
  tree->setFocus();
  // The command takes its target from the focused view, so its state is read only once the focus
  // has really moved.
  ASSERT_TRUE(PumpUntil([&] { return QApplication::focusWidget() == tree; }, 5s));
  form->UpdateActions();
  EXPECT_FALSE(exclude->isEnabled());

  // In the list its selected row is the one.
  details->setFocus();
  ASSERT_TRUE(PumpUntil([&] { return QApplication::focusWidget() == details; }, 5s));
  form->UpdateActions();
  ASSERT_TRUE(exclude->isEnabled());
  exclude->trigger();
  // Three checks belong together: beta leaves the scan, alpha shows that only the selected row was
  // excluded, and the file on disk shows that excluding deletes nothing.
  EXPECT_TRUE(PumpUntil([&] { return !Has(top, "beta"); }, 10s));
  EXPECT_TRUE(Has(top, "alpha"));
  EXPECT_TRUE(std::filesystem::exists(fTree.At("beta/b.txt")));

  form->close();
}

TEST_F(PresenterActions, ANewFolderIsSelectedOnceMade) {
  TFileCommandPrompts prompts;
  // Captured by reference, so changing it later lets the one installed prompt answer "made" first
  // and "second" afterwards.
  std::string answer = "made";
  prompts.QueryString = [&answer](const std::string&, const std::string& pPrompt, std::string& pValue) {
    EXPECT_EQ(pPrompt, "Please enter the name of the new folder");
    // The value goes both ways: it arrives holding the proposed name and leaves holding the
    // answer.
    EXPECT_EQ(pValue, "New Folder");
    pValue = answer;
    return true;
  };
  SetFileCommandPrompts(prompts);
  auto form = Open();
  Ref<IHierarchicalElement> top = form->CurrentRoot()->GetHierarchicalObject();
  form->PresenterManager()->SetCurrentHierarchicalObject(top);
  form->ActivateViewState(PresenterIDOfKey("DetailsList"));
  auto* details = View(*form, "DetailsList");
  // Three rows are alpha, beta and top.txt, so the list is filled before its selection is cleared.
  ASSERT_TRUE(PumpUntil([&] { return Texts(details, 0).size() >= 3; }, 20s));
  details->ClearSelection();
  QAction* newFolder = form->Action("NewFolderAction");
  // The refresh stands left of the && so that isEnabled reads the state just computed, on each
  // round of the wait.
  ASSERT_TRUE(PumpUntil([&] { return UpdateActionsAndChecks(*form) && newFolder->isEnabled(); }, 20s));
  newFolder->trigger();
  ASSERT_TRUE(PumpUntil([&] { return std::filesystem::is_directory(fTree.At("made")); }, 20s));
  // The row of the new folder becomes the one selection of the list.
  EXPECT_TRUE(PumpUntil([&] {
    std::vector<PVirtualNode> selected = details->GetSelectedNodes(false);
    return selected.size() == 1 &&
           details->IndexOf(selected.front(), 0).data().toString() == "made";
  }, 20s));
  // With the tree focused the folder goes into the tree's folder, not into the list's selected one.
  ASSERT_TRUE(SelectRow(details, "alpha"));
  auto* tree = View(*form, "DirectoryTree");
  tree->setFocus();
  ASSERT_TRUE(PumpUntil([&] { return QApplication::focusWidget() == tree; }, 5s));
  answer = "second";
  ASSERT_TRUE(PumpUntil([&] { return UpdateActionsAndChecks(*form) && newFolder->isEnabled(); }, 20s));
  newFolder->trigger();
  ASSERT_TRUE(PumpUntil([&] { return std::filesystem::is_directory(fTree.At("second")); }, 20s));
  // Had the command used the list's selected row, the folder would have been made inside alpha;
  // the wait above has already found it directly under the top.
  EXPECT_FALSE(std::filesystem::exists(fTree.At("alpha/second")));

  // Read-only mode hides the command, and it stays hidden.
  TKIVVedoZaredGlobalOptions::Instance()->SetReadOnlyMode(true);
  form->UpdateActions();
  // An EXPECT and not an ASSERT: returning early here would leave read-only mode on for the tests
  // that follow.
  EXPECT_FALSE(newFolder->isVisible());
  TKIVVedoZaredGlobalOptions::Instance()->SetReadOnlyMode(false);
  form->UpdateActions();
  EXPECT_FALSE(newFolder->isVisible());
  form->close();
}

TEST_F(PresenterActions, AViewStateBringsItsViewOnScreen) {
  auto form = Open();
  auto* pages = form->findChild<QTabWidget*>("PageControl");
  ASSERT_TRUE(pages);
  // Sheet is the object name of the page that must be in front; null skips that check, as for
  // Treemap, where visibility alone is tested.
  struct TCase {
    const char* ViewState;
    const char* Sheet;
  };
  for (const TCase& c : {TCase{"ExtensionsList", "ExtensionsSheet"}, TCase{"UsersList", "UsersSheet"},
                         TCase{"TopFilesList", "TopFilesSheet"}, TCase{"HistoryChart", "HistorySheet"},
                         TCase{"BarChart", "ChartSheet"}, TCase{"Treemap", nullptr}, TCase{"DetailsList", "DetailsSheet"}}) {
    SCOPED_TRACE(c.ViewState);
    const TPresenterID id = PresenterIDOfKey(c.ViewState);
    form->ActivateViewState(id);
    PumpUntil([] { return true; }, 1s);
    if (c.Sheet) {
      EXPECT_EQ(pages->currentWidget()->objectName().toStdString(), c.Sheet);
    }
    EXPECT_TRUE(form->IsPresenterVisible(id));
  }
  // The tree takes the focus.
  form->ActivateViewState(PresenterIDOfKey("Scantree"));
  EXPECT_TRUE(PumpUntil([&] { return QApplication::focusWidget() == View(*form, "DirectoryTree"); }, 5s));
  // A view without a command that shows it is an error naming the view.
  try {
    form->ActivateViewState(PresenterIDOfKey("AgeOfFilesChart"));
    // Reached only when the call did not throw. The handler below takes just
    // EInvalidArgumentValue, and its text must equal the view's caption exactly.
    ADD_FAILURE() << "no error";
  } catch (const EInvalidArgumentValue& e) {
    EXPECT_EQ(std::string(e.what()), TPresenterIDHelper::GetCaption(PresenterIDOfKey("AgeOfFilesChart")));
  }
  form->close();
}

// The treemap's level of detail opens under its ribbon button, centred on it, and closes when
// the window gets the focus back.
TEST_F(PresenterActions, TheLevelOfDetailOpensUnderItsRibbonButton) {
  auto form = Open();
  form->Action("ShowTreeMapAction")->trigger();
  TKivRibbon* ribbon = TMainWindowRibbon::Of(*form)->Ribbon();
  TKivRibbonCommand* command = ribbon->CommandByName("TreemapLevelOfDetailRibbonPopupAction");
  ASSERT_TRUE(command);
  QWidget* button = ribbon->CommandWidget(command->ID);
  ASSERT_TRUE(button);
  ASSERT_TRUE(PumpUntil([&] { return button->isVisible(); }, 10s));
  auto* slider = form->findChild<QSlider*>("LevelOfDetailTrackBar");
  ASSERT_TRUE(slider);
  QWidget* popup = slider->window();
  // The slider must live in a top-level window of its own; otherwise the visibility checks below
  // would be about the main window.
  ASSERT_NE(popup, form.get());
  form->UpdateActions();
  ASSERT_TRUE(form->Action("TreemapLevelOfDetailRibbonPopupAction")->isEnabled());
  form->Action("TreemapLevelOfDetailRibbonPopupAction")->trigger();
  ASSERT_TRUE(PumpUntil([&] { return popup->isVisible(); }, 10s));
  // Mapped to global coordinates because the position of a top-level popup is given in them too.
  const QRect anchor(button->mapToGlobal(QPoint(0, 0)), button->size());
  const QRect work = QGuiApplication::screenAt(anchor.center())->availableGeometry();
  EXPECT_EQ(popup->pos(), TKivRibbonPopupTrigger::Placement(anchor, popup->size(), Qt::AlignHCenter, work).topLeft());
  // The button's bottom edge on a screen it fits below.
  if (anchor.bottom() + popup->height() < work.bottom()) {
    // QRect::bottom() is the last row inside the rectangle, top + height - 1. A button at y 100
    // with height 30 has its bottom at 129, so the popup starts at 130.
    EXPECT_EQ(popup->pos().y(), anchor.bottom() + 1);
  }
  form->activateWindow();
  form->findChild<QWidget*>("DirectoryTree")->setFocus();
  EXPECT_TRUE(PumpUntil([&] { return !popup->isVisible(); }, 10s));
  form->close();
}

TEST_F(PresenterActions, ScreenshotOfTheLevelOfDetail) {
  if (const char* why = test::WhyNoPictures(); *why) GTEST_SKIP() << why;
  auto form = OpenWindowOn(fTree.Path() + "/");
  form->move(0, 0);
  form->activateWindow();
  form->Action("ShowTreeMapAction")->trigger();
  form->UpdateActions();
  test::Settle(500);
  form->Action("TreemapLevelOfDetailRibbonPopupAction")->trigger();
  test::Settle(500);
  // Window 0 stands for the whole screen, so the popup, a window of its own, is in the picture
  // together with the main window.
  QGuiApplication::primaryScreen()->grabWindow(0).save(QString(std::getenv("KIV_SCREENSHOT_DIR")) + "/level-of-detail.png");
  form->close();
}

} // namespace
