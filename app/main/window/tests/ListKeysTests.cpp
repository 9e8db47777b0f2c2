// The keys of the window's details list and directory tree, pressed on a real scan of a small
// tree: what each does on disk, which program a file is opened with (a stand-in for the desktop's
// opener on PATH), the clipboard between copy and paste, and the menu of the keyboard.
#include "app/main/window/tests/MainWindowTestSupport.h"
#include "testsupport/Kiv.Test.FixtureTree.h"

#include "lib/core/Kiv.MetaData.Helper.h"
#include "presenters/views/Kiv.RaziRovorAzidodovir.Presenter.DirectoryTree.VirtualTree.h"
#include "model/Kiv.RaziRovorAzidodovir.RootOperations.Base.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Main.ContextMenus.h"
#include "app/main/window/Vastmere.UI.Main.FileCommands.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QScreen>
#include <QTabWidget>
#include <QScrollBar>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace kiv;
using namespace kiv::window_test;
using namespace kiv::scan_test;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

class ListKeys : public ::testing::Test {
protected:
  void SetUp() override {
    fTree.Dir("alpha");
    fTree.File("alpha/a.txt", 100);
    fTree.File("alpha/b.bin", 4096);
    fTree.File("alpha/report.final.pdf", 30);
    fTree.Dir("beta");
    fTree.File("beta/c.txt", 10);
    fTree.File("top.txt", 50);
    // The desktop's opener: a script first on PATH that writes down what it was given.
    fFake.Dir("bin");
    fOpened = fFake.At("opened");
    const std::string opener = fFake.At("bin/xdg-open");
    std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << fOpened << "'\n";
    fs::permissions(opener, fs::perms::owner_all);
    fSavedPath = getenv("PATH") ? getenv("PATH") : "";
    SetEnvironment("PATH", fFake.At("bin") + ":" + fSavedPath);
    fSavedData = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
    fFake.Dir("share");
    SetEnvironment("XDG_DATA_HOME", fFake.At("share"));
    TShellNamespace::ReloadLocations();
    TGlobalOptions::Instance()->WriteInteger("ActiveCard", 0);
    fUser->Answer = mrYes;
    TFileCommandPrompts prompts;
    prompts.ShowProperties = [this](const THierarchicalObjects& pObjects) {
      for (const auto& object : pObjects) fProperties.push_back(TBaseRootOperations::PathOfObject(object));
    };
    SetFileCommandPrompts(prompts);
  }
  void TearDown() override {
    SetFileCommandPrompts({});
    SetEnvironment("PATH", fSavedPath);
    SetEnvironment("XDG_DATA_HOME", fSavedData);
    TShellNamespace::ReloadLocations();
    TGlobalOptions::Instance()->SetStartupBehaviour(TStartupBehaviour::sbNothing);
    TGlobalOptions::Instance()->StartupPaths().Clear();
  }

  std::unique_ptr<TMainForm> Open() {
    auto form = std::make_unique<TMainForm>(std::vector<std::string>{fTree.Path() + "/"});
    form->resize(1280, 720);
    form->show();
    EXPECT_TRUE(PumpUntil([&] {
      auto roots = RootsOf(*form);
      return roots.size() == 1 && Idle(roots.front()) && form->CurrentRoot();
    }));
    return form;
  }
  static TVirtualStringTreeEx* Details(TMainForm& pForm) { return pForm.findChild<TVirtualStringTreeEx*>("DetailsList"); }
  static Ref<IHierarchicalElement> Folder(TMainForm& pForm, const std::string& pName) {
    return pForm.CurrentRoot()->GetHierarchicalObject()->GetSubFolder(pName, false, THierarchicalObjectType::htFolder);
  }
  static bool Show(TMainForm& pForm, const Ref<IHierarchicalElement>& pFolder, const std::vector<std::string>& pRows) {
    bool shown = PumpUntil([&] {
      if (pForm.CurrentNode().Get() != pFolder.Get()) pForm.PresenterManager()->SetCurrentHierarchicalObject(pFolder);
      return Sorted(Texts(Details(pForm), 0)) == pRows;
    }, 20s);
    EXPECT_TRUE(shown) << ::testing::PrintToString(Texts(Details(pForm), 0));
    return shown;
  }
  // The row of the name alone selected and focused, the list with the keyboard focus.
  static void Select(TMainForm& pForm, const std::string& pName) {
    SelectDetailsRow(pForm, pName);
  }
  static std::vector<std::string> Sorted(std::vector<std::string> pTexts) {
    std::sort(pTexts.begin(), pTexts.end());
    return pTexts;
  }
  std::string Opened() const {
    std::ifstream in(fOpened);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }

  TFixtureTree fTree;
  TFixtureTree fFake;
  std::string fOpened;
  std::string fSavedPath;
  std::string fSavedData;
  TAnsweringUserScope fUser;
  std::vector<std::string> fProperties;
};

// While the next popup menu is open: the names of its entries; then it closes.
void ListKeysWhenMenuOpens(std::vector<std::string>& pEntries, std::function<void(QMenu&)> pWhileOpen = nullptr) {
  WhenPopupOpens([&pEntries, pWhileOpen](QMenu& pMenu) {
    for (QAction* action : pMenu.actions())
      if (!action->isSeparator()) pEntries.push_back(action->objectName().toStdString());
    if (pWhileOpen) pWhileOpen(pMenu);
  });
}

} // namespace

TEST_F(ListKeys, TheDetailsListsKeysActOnTheDisk) {
  auto form = Open();
  TVirtualStringTreeEx* details = Details(*form);
  Ref<IHierarchicalElement> alpha = Folder(*form, "alpha"), beta = Folder(*form, "beta");
  ASSERT_TRUE(alpha && beta && Show(*form, alpha, {"a.txt", "b.bin", "report.final.pdf"}));

  // Enter opens a file with the desktop's opener.
  Select(*form, "a.txt");
  QTest::keyClick(details, Qt::Key_Return);
  ASSERT_TRUE(PumpUntil([&] { return !Opened().empty(); }, 20s));
  EXPECT_EQ(Opened(), fTree.At("alpha/a.txt") + "\n");

  // F2 edits the name in place, the part before the extension selected; Enter renames on disk.
  Select(*form, "report.final.pdf");
  QTest::keyClick(details, Qt::Key_F2);
  QLineEdit* editor = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (editor = details->findChild<QLineEdit*>()) && editor->isVisible(); }, 10s));
  EXPECT_TRUE(PumpUntil([&] { return editor->selectedText() == "report.final"; }, 5s)) << editor->selectedText().toStdString();
  editor->setText("renamed.pdf");
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(fTree.At("alpha/renamed.pdf")); }, 20s));
  EXPECT_FALSE(fs::exists(fTree.At("alpha/report.final.pdf")));
  EXPECT_TRUE(PumpUntil([&] { return Sorted(Texts(details, 0)) == std::vector<std::string>{"a.txt", "b.bin", "renamed.pdf"}; }, 20s))
      << ::testing::PrintToString(Texts(details, 0));

  // Ctrl+C puts the file on the clipboard as file managers do; Ctrl+V in another folder copies it there.
  // The copy runs as an operation of the engine: the clipboard fills once it has ended.
  Select(*form, "b.bin");
  QApplication::clipboard()->clear();
  QTest::keyClick(details, Qt::Key_C, Qt::ControlModifier);
  const QMimeData* clip = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (clip = QApplication::clipboard()->mimeData()) && clip->hasUrls(); }, 20s));
  EXPECT_EQ(clip->urls().value(0).toLocalFile().toStdString(), fTree.At("alpha/b.bin"));
  EXPECT_TRUE(clip->data("x-special/gnome-copied-files").startsWith("copy\nfile://"));
  ASSERT_TRUE(Show(*form, beta, {"c.txt"}));
  details->setFocus();
  details->ClearSelection();
  QTest::keyClick(details, Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(fTree.At("beta/b.bin")); }, 20s));
  EXPECT_EQ(fs::file_size(fTree.At("beta/b.bin")), 4096u);
  EXPECT_TRUE(fs::exists(fTree.At("alpha/b.bin")));
  EXPECT_TRUE(PumpUntil([&] { return Sorted(Texts(details, 0)) == std::vector<std::string>{"b.bin", "c.txt"}; }, 20s))
      << ::testing::PrintToString(Texts(details, 0));

  // Ctrl+X, then Ctrl+V with no row selected: moved into the folder shown, gone from the clipboard.
  Select(*form, "c.txt");
  QTest::keyClick(details, Qt::Key_X, Qt::ControlModifier);
  ASSERT_TRUE(Show(*form, alpha, {"a.txt", "b.bin", "renamed.pdf"}));
  details->setFocus();
  details->ClearSelection();
  QTest::keyClick(details, Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(fTree.At("alpha/c.txt")); }, 20s));
  EXPECT_FALSE(fs::exists(fTree.At("beta/c.txt")));
  // The move runs in the background: the clipboard is emptied once it has ended well.
  EXPECT_TRUE(PumpUntil([] { return !(QApplication::clipboard()->mimeData() && QApplication::clipboard()->mimeData()->hasUrls()); }, 20s));

  // Delete moves to the trash after the user agreed; Shift+Delete removes from the disk.
  const std::string trash = TShellNamespace::TrashFilesFolder();
  ASSERT_TRUE(Show(*form, alpha, {"a.txt", "b.bin", "c.txt", "renamed.pdf"}));
  const size_t asked = fUser->Texts.size();
  Select(*form, "a.txt");
  QTest::keyClick(details, Qt::Key_Delete);
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(trash + "/a.txt"); }, 20s));
  EXPECT_FALSE(fs::exists(fTree.At("alpha/a.txt")));
  EXPECT_EQ(fUser->Texts.size(), asked + 1) << fUser->All();
  Select(*form, "c.txt");
  QTest::keyClick(details, Qt::Key_Delete, Qt::ShiftModifier);
  ASSERT_TRUE(PumpUntil([&] { return !fs::exists(fTree.At("alpha/c.txt")); }, 20s));
  EXPECT_FALSE(fs::exists(trash + "/c.txt"));
  EXPECT_TRUE(PumpUntil([&] { return Sorted(Texts(details, 0)) == std::vector<std::string>{"b.bin", "renamed.pdf"}; }, 20s))
      << ::testing::PrintToString(Texts(details, 0));

  // Alt+Enter shows the properties of the selection.
  Select(*form, "renamed.pdf");
  QTest::keyClick(details, Qt::Key_Return, Qt::AltModifier);
  EXPECT_EQ(fProperties, std::vector<std::string>{fTree.At("alpha/renamed.pdf")});

  // A double click on a file opens it, on a folder shows it.
  std::remove(fOpened.c_str());
  Select(*form, "b.bin");
  QModelIndex row = details->IndexOf(details->GetSelectedNodes(false).front(), 0);
  QTest::mouseDClick(details->viewport(), Qt::LeftButton, {}, details->visualRect(row).center());
  ASSERT_TRUE(PumpUntil([&] { return !Opened().empty(); }, 20s));
  EXPECT_EQ(Opened(), fTree.At("alpha/b.bin") + "\n");
  form->close();
}

TEST_F(ListKeys, ShiftF10AndTheMenuKeyOpenTheMenuOfTheSelection) {
  auto form = Open();
  TVirtualStringTreeEx* details = Details(*form);
  ASSERT_TRUE(Show(*form, Folder(*form, "alpha"), {"a.txt", "b.bin", "report.final.pdf"}));
  for (int key : {int(Qt::Key_F10), int(Qt::Key_Menu)}) {
    SCOPED_TRACE(key);
    Select(*form, "b.bin");
    std::vector<std::string> entries;
    THierarchicalObjects targets;
    ListKeysWhenMenuOpens(entries, [&](QMenu&) { targets = FileCommandTargets(*form); });
    QTest::keyClick(details, Qt::Key(key), key == Qt::Key_F10 ? Qt::ShiftModifier : Qt::NoModifier);
    for (const char* entry : {"OpenSelectedAction", "CmdDeleteDetailsAction", "PropertiesAction"})
      EXPECT_NE(std::find(entries.begin(), entries.end(), entry), entries.end()) << entry << ::testing::PrintToString(entries);
    // The menu is that of the selected row, which stays the only one selected.
    ASSERT_EQ(targets.size(), 1u);
    EXPECT_EQ(TBaseRootOperations::PathOfObject(targets.front()), fTree.At("alpha/b.bin"));
    EXPECT_EQ(details->SelectedCount(), 1);
  }
  // Without a selection the keys open nothing.
  details->ClearSelection();
  std::vector<std::string> entries;
  ListKeysWhenMenuOpens(entries);
  QTest::keyClick(details, Qt::Key_F10, Qt::ShiftModifier);
  PumpUntil([] { return false; }, 300ms);
  EXPECT_TRUE(entries.empty()) << ::testing::PrintToString(entries);
  form->close();
}

TEST_F(ListKeys, TheTreesKeysActOnItsSelectedFolder) {
  auto form = Open();
  auto* tree = form->findChild<TVirtualStringTreeEx*>("DirectoryTree");
  Ref<IHierarchicalElement> beta = Folder(*form, "beta");
  ASSERT_TRUE(beta);
  auto selectBeta = [&] {
    return PumpUntil([&] {
      if (form->CurrentNode().Get() != beta.Get()) form->PresenterManager()->SetCurrentHierarchicalObject(beta);
      PVirtualNode node = form->DirectoryTreePresenter()->NodeOf(beta);
      return node && tree->IsSelected(node) && form->CurrentNode().Get() == beta.Get();
    }, 20s);
  };
  ASSERT_TRUE(selectBeta());
  tree->setFocus();
  // Ctrl+C: the folder for a paste elsewhere, once the engine's operation has ended.
  QApplication::clipboard()->clear();
  QTest::keyClick(tree, Qt::Key_C, Qt::ControlModifier);
  const QMimeData* clip = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (clip = QApplication::clipboard()->mimeData()) && clip->hasUrls(); }, 20s));
  EXPECT_EQ(clip->urls().value(0).toLocalFile().toStdString(), fTree.At("beta"));
  // The folder chosen stays current while the window settles after the scan.
  ASSERT_EQ(form->CurrentNode().Get(), beta.Get());
  // Delete: the folder to the trash.
  QTest::keyClick(tree, Qt::Key_Delete);
  ASSERT_TRUE(PumpUntil([&] { return !fs::exists(fTree.At("beta")); }, 20s));
  EXPECT_TRUE(fs::is_directory(TShellNamespace::TrashFilesFolder() + "/beta"));
  form->close();
}

// The Enter that ends an in-place rename only ends it: the item is renamed on disk and nothing is
// opened, neither under its old name nor its new one, in the list and in the tree.
TEST_F(ListKeys, TheEnterThatEndsARenameOpensNothing) {
  auto form = Open();
  TVirtualStringTreeEx* details = Details(*form);
  auto* tree = form->findChild<TVirtualStringTreeEx*>("DirectoryTree");
  Ref<IHierarchicalElement> alpha = Folder(*form, "alpha"), beta = Folder(*form, "beta");
  ASSERT_TRUE(alpha && beta);
  struct TCase {
    const char* View;
    std::string From, Selected, Typed, To;
  };
  for (const TCase& c : {TCase{"list", "alpha/report.final.pdf", "report.final", "clip", "alpha/clip.pdf"},
                         TCase{"tree", "beta", "beta", "gamma", "gamma"}}) {
    SCOPED_TRACE(c.View);
    TVirtualStringTreeEx* view = c.View == std::string("list") ? details : tree;
    if (view == details) {
      ASSERT_TRUE(Show(*form, alpha, {"a.txt", "b.bin", "report.final.pdf"}));
      Select(*form, "report.final.pdf");
    } else {
      ASSERT_TRUE(PumpUntil(
          [&] {
            if (form->CurrentNode().Get() != beta.Get()) form->PresenterManager()->SetCurrentHierarchicalObject(beta);
            PVirtualNode node = form->DirectoryTreePresenter()->NodeOf(beta);
            return node && tree->IsSelected(node) && form->CurrentNode().Get() == beta.Get();
          },
          20s));
      tree->setFocus();
    }
    QTest::keyClick(view, Qt::Key_F2);
    QLineEdit* editor = nullptr;
    ASSERT_TRUE(PumpUntil([&] { return (editor = view->findChild<QLineEdit*>()) && editor->isVisible(); }, 10s));
    // As typed over the selected part of the name.
    EXPECT_TRUE(PumpUntil([&] { return editor->selectedText().toStdString() == c.Selected; }, 5s))
        << editor->text().toStdString() << " / " << editor->selectedText().toStdString();
    QTest::keyClicks(editor, QString::fromStdString(c.Typed));
    const std::string typed = editor->text().toStdString();
    QTest::keyClick(editor, Qt::Key_Return);
    ASSERT_TRUE(PumpUntil([&] { return fs::exists(fTree.At(c.To)); }, 20s)) << typed << "\n" << fUser->All();
    EXPECT_FALSE(fs::exists(fTree.At(c.From)));
    // Long enough for an opener started by the key to have written its line.
    PumpUntil([] { return false; }, 1500ms);
    EXPECT_EQ(Opened(), "");
  }
  form->close();
}

// Pictures for people of the keyboard's menu of a row; run by docs/screenshot-list-keys.sh.
TEST_F(ListKeys, ScreenshotOfTheKeyboardsMenu) {
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  if (!dir || QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "set KIV_SCREENSHOT_DIR and run under Xvfb";
  auto form = Open();
  form->move(0, 0);
  ASSERT_TRUE(Show(*form, Folder(*form, "alpha"), {"a.txt", "b.bin", "report.final.pdf"}));
  Select(*form, "b.bin");
  PumpUntil([] { return false; }, 1500ms);
  bool saved = false;
  std::vector<std::string> entries;
  ListKeysWhenMenuOpens(entries, [&](QMenu& pMenu) {
    QApplication::processEvents();
    QRect area = form->frameGeometry().united(pMenu.geometry());
    saved = QGuiApplication::primaryScreen()
                ->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                .save(QString::fromStdString(std::string(dir) + "/context-menu-keyboard.png"));
  });
  QTest::keyClick(Details(*form), Qt::Key_F10, Qt::ShiftModifier);
  EXPECT_TRUE(saved);
  form->close();
}

namespace {

std::string UserName() {
  const passwd* entry = ::getpwuid(::getuid());
  return entry ? entry->pw_name : "";
}

std::vector<std::string> Captions(TVirtualStringTreeEx* pView) {
  std::vector<std::string> captions;
  for (int i = 0; i < pView->model()->columnCount(); ++i)
    if (!pView->header()->isSectionHidden(i))
      captions.push_back(pView->model()->headerData(i, Qt::Horizontal).toString().toStdString());
  return captions;
}

// The statistics list's card shown and its row of the key alone selected.
bool SelectStatisticsRow(TMainForm& pForm, const char* pSheet, const char* pList, const std::string& pKey) {
  auto* pages = pForm.findChild<QTabWidget*>("PageControl");
  pages->setCurrentWidget(pForm.findChild<QWidget*>(pSheet));
  auto* view = pForm.findChild<TVirtualStringTreeEx*>(pList);
  if (!PumpUntil([&] { return view->GetRootNodeCount() > 0; }, 20s)) return false;
  view->ClearSelection();
  for (PVirtualNode node = view->GetFirst(); node; node = view->GetNext(node))
    if (view->model()->data(view->IndexOf(node, 0)).toString().toStdString().find(pKey) != std::string::npos) {
      view->SetSelected(node, true);
      UpdateActionsAndChecks(pForm);
      return true;
    }
  ADD_FAILURE() << ::testing::PrintToString(Texts(view, 0));
  return false;
}

} // namespace

TEST_F(ListKeys, AddToDetailsGivesTheDetailsListAColumnForTheSelectedRow) {
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  // The added columns are kept in the options the window saves: without this a second run of the
  // same build found them there already.
  const Ref<TGlobalOptions> saved = Make<TGlobalOptions>(options.Get());
  options->SetGroupExtensionsByFileType(false);
  // The scan counts the owners only when the owners list is kept.
  options->SetGroupUsers(true);
  auto form = Open();
  TVirtualStringTreeEx* details = Details(*form);
  const std::vector<std::string> before = Captions(details);
  struct TCase {
    const char* Sheet;
    const char* List;
    std::string Key;
    const char* Action;
  };
  const std::vector<TCase> cases = {
      {"ExtensionsSheet", "ExtensionsList", "txt", "AddExtensionToDetailsAction"},
      {"UsersSheet", "UsersList", UserName(), "AddUserToDetailsAction"},
  };
  size_t added = 0;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Action);
    ASSERT_TRUE(SelectStatisticsRow(*form, c.Sheet, c.List, c.Key));
    QAction* action = form->Action(c.Action);
    ASSERT_TRUE(action && action->isVisible() && action->isEnabled());
    EXPECT_NE(action->text().toStdString().find("to the &Details list"), std::string::npos) << action->text().toStdString();
    action->trigger();
    ++added;
    std::vector<std::string> now = Captions(details);
    EXPECT_EQ(now.size(), before.size() + added) << ::testing::PrintToString(now);
    EXPECT_TRUE(std::any_of(now.begin(), now.end(), [&](const std::string& p) { return p.find(c.Key) != std::string::npos; }))
        << ::testing::PrintToString(now);
  }
  // A file-age interval: one entry per interval, checked once its column shows.
  QAction* ages = form->Action("AddAgeOfFilesToDetailsRibbonCollectionAction");
  ASSERT_TRUE(ages && ages->menu());
  UpdateActionsAndChecks(*form);
  QList<QAction*> intervals = ages->menu()->actions();
  ASSERT_FALSE(intervals.isEmpty());
  EXPECT_FALSE(intervals.front()->isChecked());
  intervals.front()->trigger();
  UpdateActionsAndChecks(*form);
  EXPECT_TRUE(intervals.front()->isChecked());
  EXPECT_EQ(Captions(details).size(), before.size() + added + 1) << ::testing::PrintToString(Captions(details));
  // Once more: the column goes.
  intervals.front()->trigger();
  UpdateActionsAndChecks(*form);
  EXPECT_FALSE(intervals.front()->isChecked());
  EXPECT_EQ(Captions(details).size(), before.size() + added) << ::testing::PrintToString(Captions(details));
  form->close();
  form.reset();
  options->Assign(saved.Get());
  options->WriteOptions();
}

// A picture of the details list with a column added for an extension; run by docs/screenshot-list-keys.sh.
TEST_F(ListKeys, ScreenshotOfAnAddedColumn) {
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  if (!dir || QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "set KIV_SCREENSHOT_DIR and run under Xvfb";
  auto form = Open();
  form->move(0, 0);
  ASSERT_TRUE(SelectStatisticsRow(*form, "ExtensionsSheet", "ExtensionsList", "txt"));
  form->Action("AddExtensionToDetailsAction")->trigger();
  auto* pages = form->findChild<QTabWidget*>("PageControl");
  pages->setCurrentWidget(form->findChild<QWidget*>("DetailsSheet"));
  ASSERT_TRUE(Show(*form, Folder(*form, "alpha"), {"a.txt", "b.bin", "report.final.pdf"}));
  PumpUntil([] { return false; }, 1500ms);
  // The new column comes last: scrolled into view.
  Details(*form)->horizontalScrollBar()->setValue(Details(*form)->horizontalScrollBar()->maximum());
  PumpUntil([] { return false; }, 500ms);
  EXPECT_TRUE(form->grab().save(QString::fromStdString(std::string(dir) + "/details-added-column.png")));
  form->close();
}
