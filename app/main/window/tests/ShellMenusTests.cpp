// The "New" and "Open with" submenus of the tree's and the details list's menus, opened with a
// right click on a real scan of a small tree: the file a template makes on disk and in the views,
// and the program a desktop entry starts with the selected file.
#include "app/main/window/tests/MainWindowTestSupport.h"
#include "testsupport/Kiv.Test.FixtureTree.h"

#include "presenters/views/Kiv.RaziRovorAzidodovir.Presenter.DirectoryTree.VirtualTree.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "lib/core/Kiv.DesktopEntry.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "options/Vastmere.Options.h"
#include "shell/controls/Kiv.Shell.BackgroundMenu.h"
#include "shell/controls/Kiv.Shell.Dialogs.FileOperation.h"
#include "app/main/window/Vastmere.UI.Main.ShellMenus.h"
#include "app/main/window/Vastmere.UI.Main.h"
#include "sources/mail/Kiv.Enumerators.Mail.h"
#include "testsupport/Kiv.Test.TempDir.h"

#include <QAction>
#include <QApplication>
#include <QContextMenuEvent>
#include <QIcon>
#include <QImage>
#include <QLineEdit>
#include <QMenu>
#include <QScreen>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <fstream>
#include <sstream>

using namespace kiv;
using namespace kiv::window_test;
using namespace kiv::scan_test;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

std::string ContentOf(const std::string& pPath) {
  std::ifstream in(pPath, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

QMenu* Submenu(QMenu& pMenu, const char* pName) {
  for (QAction* action : pMenu.actions())
    if (action->menu() && action->menu()->objectName() == pName) return action->menu();
  return nullptr;
}

std::vector<std::string> Names(QMenu* pMenu) {
  std::vector<std::string> names;
  if (pMenu)
    for (QAction* action : pMenu->actions())
      if (!action->isSeparator()) names.push_back(action->objectName().toStdString());
  return names;
}

// A right click at a point of a view's viewport, as the mouse gives it.
void ShellMenusRightClick(TVirtualStringTreeEx* pView, const QPoint& pPoint) {
  QContextMenuEvent event(QContextMenuEvent::Mouse, pPoint, pView->viewport()->mapToGlobal(pPoint));
  QApplication::sendEvent(pView->viewport(), &event);
}

// While the next popup menu is open: pWhileOpen with it; then it closes.
void ShellMenusWhenMenuOpens(std::function<void(QMenu&)> pWhileOpen) { WhenPopupOpens(pWhileOpen); }

} // namespace

class ShellMenus : public ::testing::Test {
protected:
  void SetUp() override {
    fTree.Dir("alpha");
    fTree.File("alpha/a.txt", 100);
    fTree.Dir("beta");
    fTree.File("beta/c.txt", 10);
    fFake.Dir("Templates");
    std::ofstream(fFake.At("Templates/Notes.txt")) << "template text\n";
    // A program of a desktop entry that writes down its arguments.
    fFake.Dir("share/applications");
    fFake.Dir("bin");
    fStarted = fFake.At("started");
    const std::string program = fFake.At("bin/viewer");
    std::ofstream(program) << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\" >> '" << fStarted << "'; done\n";
    fs::permissions(program, fs::perms::owner_all);
    std::ofstream(fFake.At("share/applications/test-viewer.desktop"))
        << "[Desktop Entry]\nType=Application\nName=Test Viewer\nExec="
        << DesktopEntryString(QuoteDesktopExecArgument(program)) << " --view %F\n";
    std::ofstream(fFake.At("share/applications/mimeinfo.cache")) << "[MIME Cache]\ntext/plain=test-viewer.desktop;\n";
    fSavedTemplates = std::getenv("XDG_TEMPLATES_DIR") ? std::getenv("XDG_TEMPLATES_DIR") : "";
    fSavedData = std::getenv("XDG_DATA_HOME") ? std::getenv("XDG_DATA_HOME") : "";
    SetEnvironment("XDG_TEMPLATES_DIR", fFake.At("Templates"));
    SetEnvironment("XDG_DATA_HOME", fFake.At("share"));
    TGlobalOptions::Instance()->WriteInteger("ActiveCard", 0);
  }
  void TearDown() override {
    SetEnvironment("XDG_TEMPLATES_DIR", fSavedTemplates);
    SetEnvironment("XDG_DATA_HOME", fSavedData);
    TGlobalOptions::Instance()->SetStartupBehaviour(TStartupBehaviour::sbNothing);
    TGlobalOptions::Instance()->StartupPaths().Clear();
  }

  std::unique_ptr<TMainForm> Open() {
    auto form = OpenWindowOn(fTree.Path() + "/");
    EXPECT_TRUE(form->CurrentRoot());
    return form;
  }
  static TVirtualStringTreeEx* Details(TMainForm& pForm) { return pForm.findChild<TVirtualStringTreeEx*>("DetailsList"); }
  static TVirtualStringTreeEx* Tree(TMainForm& pForm) { return pForm.findChild<TVirtualStringTreeEx*>("DirectoryTree"); }
  static Ref<IHierarchicalElement> Folder(TMainForm& pForm, const std::string& pName) { return TopSubFolder(pForm, pName); }
  // The point of a folder's row in the tree, its parent expanded.
  static bool TreePoint(TMainForm& pForm, const Ref<IHierarchicalElement>& pFolder, QPoint& pPoint) {
    TVirtualStringTreeEx* tree = Tree(pForm);
    return PumpUntil([&] {
      PVirtualNode node = pForm.DirectoryTreePresenter()->NodeOf(pFolder);
      if (!node) return false;
      tree->scrollTo(tree->IndexOf(node, 0));
      QRect rect = tree->visualRect(tree->IndexOf(node, 0));
      pPoint = rect.center();
      return rect.isValid() && tree->GetNodeAt(pPoint) == node;
    }, 20s);
  }
  static bool ShowFolder(TMainForm& pForm, const Ref<IHierarchicalElement>& pFolder, const std::vector<std::string>& pRows) {
    bool shown = PumpUntil([&] {
      if (pForm.CurrentNode().Get() != pFolder.Get()) pForm.PresenterManager()->SetCurrentHierarchicalObject(pFolder);
      std::vector<std::string> rows = Texts(Details(pForm), 0);
      std::sort(rows.begin(), rows.end());
      return rows == pRows;
    }, 20s);
    EXPECT_TRUE(shown) << ::testing::PrintToString(Texts(Details(pForm), 0));
    return shown;
  }

  TFixtureTree fTree;
  TFixtureTree fFake;
  std::string fStarted;
  std::string fSavedTemplates;
  std::string fSavedData;
  TAnsweringUserScope fUser;
};

TEST_F(ShellMenus, ARightClickedFolderOfTheTreeGetsAFileFromATemplate) {
  auto form = Open();
  Ref<IHierarchicalElement> beta = Folder(*form, "beta");
  ASSERT_TRUE(beta);
  QPoint point;
  ASSERT_TRUE(TreePoint(*form, beta, point));
  std::ofstream(fTree.At("beta/Notes.txt")) << "mine";
  std::vector<std::string> entries;
  ShellMenusWhenMenuOpens([&](QMenu& pMenu) {
    QMenu* submenu = Submenu(pMenu, TShellSubmenus::NewMenuName);
    entries = Names(submenu);
    if (QAction* notes = submenu ? submenu->findChild<QAction*>("NewFile:Notes.txt") : nullptr) notes->trigger();
  });
  ShellMenusRightClick(Tree(*form), point);
  // A folder, an empty file and the template.
  EXPECT_EQ(entries, (std::vector<std::string>{"NewFolderAction", "NewFile:New file", "NewFile:Notes.txt"}));
  // The name was taken: the file got the next free one, the template's content, and the other stayed.
  ASSERT_TRUE(fs::exists(fTree.At("beta/Notes (1).txt")));
  EXPECT_EQ(ContentOf(fTree.At("beta/Notes (1).txt")), "template text\n");
  EXPECT_EQ(ContentOf(fTree.At("beta/Notes.txt")), "mine");
  EXPECT_TRUE(ShowFolder(*form, beta, {"Notes (1).txt", "Notes.txt", "c.txt"}));
  // Its name is edited in place at once; Enter gives it the name typed.
  TVirtualStringTreeEx* details = Details(*form);
  QLineEdit* editor = nullptr;
  ASSERT_TRUE(PumpUntil([&] { return (editor = details->findChild<QLineEdit*>()) && editor->isVisible(); }, 10s));
  EXPECT_EQ(editor->text().toStdString(), "Notes (1).txt");
  editor->setText("Letter.txt");
  QTest::keyClick(editor, Qt::Key_Return);
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(fTree.At("beta/Letter.txt")); }, 20s));
  EXPECT_EQ(ContentOf(fTree.At("beta/Letter.txt")), "template text\n");
  EXPECT_FALSE(fs::exists(fTree.At("beta/Notes (1).txt")));
  form->close();
}

// Below the last row of the details list: its empty background.
QPoint Background(TVirtualStringTreeEx* pView) { return QPoint(pView->viewport()->width() / 2, pView->viewport()->height() - 5); }

TEST_F(ShellMenus, TheDetailsListsBackgroundOffersViewSortNewAndTheFoldersCommands) {
  // The view modes this test stores are taken out again, for the tests after it.
  const Ref<TSerializableGUIDIntegerDictionary> modes = TKIVVedoZaredGlobalOptions::Instance()->GetThumbnailModes();
  std::vector<TGUID> before;
  for (const auto& pair : Ref<IEnumerable<TPair<TGUID, int32_t>>>(modes.Get())) before.push_back(pair.Key);
  struct TForget {
    Ref<TSerializableGUIDIntegerDictionary> Modes;
    std::vector<TGUID> Before;
    ~TForget() {
      std::vector<TGUID> added;
      for (const auto& pair : Ref<IEnumerable<TPair<TGUID, int32_t>>>(Modes.Get()))
        if (std::find(Before.begin(), Before.end(), pair.Key) == Before.end()) added.push_back(pair.Key);
      for (const TGUID& key : added) Modes->Remove(key);
    }
  } forget{modes, before};
  auto form = Open();
  Ref<IHierarchicalElement> alpha = Folder(*form, "alpha");
  ASSERT_TRUE(alpha && ShowFolder(*form, alpha, {"a.txt"}));
  TVirtualStringTreeEx* details = Details(*form);
  ASSERT_FALSE(details->GetNodeAt(Background(details)));
  std::vector<std::string> top, views, sorts, news;
  ShellMenusWhenMenuOpens([&](QMenu& pMenu) {
    EXPECT_EQ(pMenu.objectName().toStdString(), TKivBackgroundContextMenu::MenuName);
    top = Names(&pMenu);
    views = Names(Submenu(pMenu, TKivBackgroundContextMenu::ViewMenuName));
    QMenu* sort = Submenu(pMenu, TKivBackgroundContextMenu::SortMenuName);
    sorts = Names(sort);
    QMenu* created = Submenu(pMenu, TShellSubmenus::NewMenuName);
    news = Names(created);
    if (QAction* empty = created ? created->findChild<QAction*>("NewFile:New file") : nullptr) empty->trigger();
  });
  ShellMenusRightClick(details, Background(details));
  EXPECT_EQ(views, (std::vector<std::string>{"ThumbnailsViewEntry", "DetailsViewEntry"}));
  ASSERT_FALSE(sorts.empty());
  EXPECT_EQ(sorts.front(), std::string(TKivBackgroundContextMenu::SortEntryPrefix) + "0");
  EXPECT_EQ(news, (std::vector<std::string>{"NewFolderAction", "NewFile:New file", "NewFile:Notes.txt"}));
  for (const char* name : {"RefreshEntry", "PasteEntry", "PropertiesEntry"})
    EXPECT_NE(std::find(top.begin(), top.end(), name), top.end()) << name;
  // The file is made in the folder the list shows.
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(fTree.At("alpha/New file")); }, 10s));
  // Sorting by the second column shown from the menu, and the view switched to thumbnails.
  ASSERT_GE(sorts.size(), 2u);
  const std::string second = sorts[1];
  ShellMenusWhenMenuOpens([&](QMenu& pMenu) {
    QMenu* sort = Submenu(pMenu, TKivBackgroundContextMenu::SortMenuName);
    if (QAction* entry = sort ? sort->findChild<QAction*>(QString::fromStdString(second)) : nullptr) entry->trigger();
  });
  ShellMenusRightClick(details, Background(details));
  EXPECT_EQ(details->GetSortColumn(), std::stoi(second.substr(std::string(TKivBackgroundContextMenu::SortEntryPrefix).size())));
  ShellMenusWhenMenuOpens([&](QMenu& pMenu) {
    QMenu* view = Submenu(pMenu, TKivBackgroundContextMenu::ViewMenuName);
    if (QAction* thumbnails = view ? view->findChild<QAction*>("ThumbnailsViewEntry") : nullptr) thumbnails->trigger();
  });
  ShellMenusRightClick(details, Background(details));
  auto* tiles = details->findChild<QWidget*>("ThumbnailView");
  EXPECT_TRUE(PumpUntil([&] { return tiles && tiles->isVisible(); }, 10s));
  form->close();
}

TEST_F(ShellMenus, AZipArchiveIsExtractedBesideItWithoutReplacingAnything) {
  std::ofstream(fTree.At("beta/report.txt")) << "kept";
  const std::string inside = fFake.At("inside");
  fs::create_directories(inside + "/docs");
  std::ofstream(inside + "/report.txt") << "from the archive";
  std::ofstream(inside + "/docs/b.txt") << "beta";
  TKivFileOperation::Zip({inside + "/report.txt", inside + "/docs"}, fTree.At("beta/pack.zip"));
  auto form = Open();
  Ref<IHierarchicalElement> beta = Folder(*form, "beta");
  ASSERT_TRUE(beta && ShowFolder(*form, beta, {"c.txt", "pack.zip", "report.txt"}));
  std::vector<std::string> entries;
  ShellMenusWhenMenuOpens([&](QMenu& pMenu) {
    entries = Names(&pMenu);
    for (QAction* action : pMenu.actions())
      if (action->objectName() == TShellSubmenus::ExtractHereName) action->trigger();
  });
  TVirtualStringTreeEx* details = Details(*form);
  const std::vector<std::string> rows = Texts(details, 0);
  const int row = static_cast<int>(std::find(rows.begin(), rows.end(), "pack.zip") - rows.begin());
  ShellMenusRightClick(details, details->visualRect(details->model()->index(row, 0)).center());
  ASSERT_GE(entries.size(), 2u);
  EXPECT_EQ(entries[0], "OpenSelectedAction");
  EXPECT_NE(std::find(entries.begin(), entries.end(), TShellSubmenus::ExtractHereName), entries.end());
  // The list shows what came out; the file of the same name stayed, the archive's got a free name.
  EXPECT_TRUE(ShowFolder(*form, beta, {"c.txt", "docs", "pack.zip", "report (2).txt", "report.txt"}));
  EXPECT_EQ(ContentOf(fTree.At("beta/report.txt")), "kept");
  EXPECT_EQ(ContentOf(fTree.At("beta/report (2).txt")), "from the archive");
  EXPECT_EQ(ContentOf(fTree.At("beta/docs/b.txt")), "beta");
  form->close();
}

TEST_F(ShellMenus, OpenWithStartsTheProgramOfTheFilesTypeWithTheFile) {
  auto form = Open();
  Ref<IHierarchicalElement> alpha = Folder(*form, "alpha");
  ASSERT_TRUE(alpha && ShowFolder(*form, alpha, {"a.txt"}));
  TVirtualStringTreeEx* details = Details(*form);
  const QPoint point = details->visualRect(details->model()->index(0, 0)).center();
  std::vector<std::string> programs;
  std::string first;
  qsizetype position = -1;
  ShellMenusWhenMenuOpens([&](QMenu& pMenu) {
    QMenu* submenu = Submenu(pMenu, TShellSubmenus::OpenWithMenuName);
    first = pMenu.actions().value(0) ? pMenu.actions()[0]->objectName().toStdString() : "";
    if (submenu) position = pMenu.actions().indexOf(submenu->menuAction());
    programs = Names(submenu);
    if (QAction* viewer = submenu ? submenu->findChild<QAction*>("OpenWith:test-viewer.desktop") : nullptr) viewer->trigger();
  });
  ShellMenusRightClick(details, point);
  // The user's own programs come before the system's.
  ASSERT_FALSE(programs.empty());
  EXPECT_EQ(programs.front(), "OpenWith:test-viewer.desktop");
  // Right after the open entry.
  EXPECT_EQ(first, "OpenSelectedAction");
  EXPECT_EQ(position, 1);
  ASSERT_TRUE(PumpUntil([&] { return ContentOf(fStarted) == "--view\n" + fTree.At("alpha/a.txt") + "\n"; }, 20s))
      << ContentOf(fStarted);
  form->close();
}

// Pictures for people of both submenus; run by docs/screenshot-shell-menus.sh.
TEST_F(ShellMenus, ScreenshotOfTheNewAndOpenWithMenus) {
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  if (!dir || QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "set KIV_SCREENSHOT_DIR and run under Xvfb";
  // A linked folder beside the file shows its emblem in the list.
  fTree.SymLink(fTree.At("beta"), "alpha/linked");
  auto form = Open();
  form->move(0, 0);
  Ref<IHierarchicalElement> alpha = Folder(*form, "alpha");
  ASSERT_TRUE(alpha && ShowFolder(*form, alpha, {"a.txt", "linked"}));
  PumpUntil([] { return false; }, 1500ms);
  // The next menu with its submenu of that name open, saved with the window under it.
  // Its menu opens later, inside the right click: what it needs is kept by value.
  TMainForm* window = form.get();
  const std::string folder = dir;
  auto saveWithSubmenu = [window, folder](const char* pSubmenu, const std::string& pFile) {
    auto saved = std::make_shared<bool>(false);
    ShellMenusWhenMenuOpens([window, folder, pSubmenu, pFile, saved](QMenu& pMenu) {
      QMenu* submenu = Submenu(pMenu, pSubmenu);
      if (!submenu) return;
      pMenu.setActiveAction(submenu->menuAction());
      PumpUntil([&] { return submenu->isVisible(); }, 3s);
      if (!submenu->isVisible()) submenu->popup(pMenu.geometry().topRight() + pMenu.actionGeometry(submenu->menuAction()).topLeft());
      PumpUntil([] { return false; }, 300ms);
      QRect area = window->frameGeometry().united(pMenu.geometry()).united(submenu->geometry());
      *saved = QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height())
                   .save(QString::fromStdString(folder + "/" + pFile));
      submenu->close();
    });
    return saved;
  };
  TVirtualStringTreeEx* details = Details(*form);
  for (const char* name : {TShellSubmenus::NewMenuName, TShellSubmenus::OpenWithMenuName}) {
    auto saved = saveWithSubmenu(name, name == TShellSubmenus::NewMenuName ? "context-menu-new.png" : "context-menu-open-with.png");
    const std::vector<std::string> rows = Texts(details, 0);
    const int row = static_cast<int>(std::find(rows.begin(), rows.end(), "a.txt") - rows.begin());
    ShellMenusRightClick(details, details->visualRect(details->model()->index(row, 0)).center());
    EXPECT_TRUE(*saved) << name;
  }
  // The background's menu with its New submenu open.
  auto saved = saveWithSubmenu(TShellSubmenus::NewMenuName, "context-menu-background.png");
  ShellMenusRightClick(details, Background(details));
  EXPECT_TRUE(*saved);
  form->close();
}

// A linked folder's row carries the theme's link emblem in the corner of its folder icon.
TEST_F(ShellMenus, ALinkedFolderCarriesTheLinkEmblem) {
  if (!QIcon::hasThemeIcon("emblem-symbolic-link")) GTEST_SKIP() << "the icon theme has no link emblem";
  fTree.SymLink(fTree.At("alpha"), "linked");
  auto form = Open();
  TVirtualStringTreeEx* details = Details(*form);
  auto iconOf = [&](const std::string& pName) {
    std::vector<std::string> rows = Texts(details, 0);
    auto row = std::find(rows.begin(), rows.end(), pName);
    if (row == rows.end()) return QImage();
    QIcon icon = details->model()->index(static_cast<int>(row - rows.begin()), 0).data(Qt::DecorationRole).value<QIcon>();
    return icon.pixmap(32, 32).toImage().convertToFormat(QImage::Format_ARGB32);
  };
  ASSERT_TRUE(PumpUntil([&] {
    if (form->CurrentNode().Get() != form->CurrentRoot()->GetHierarchicalObject().Get())
      form->PresenterManager()->SetCurrentHierarchicalObject(form->CurrentRoot()->GetHierarchicalObject());
    return !iconOf("linked").isNull() && !iconOf("alpha").isNull();
  }, 20s)) << ::testing::PrintToString(Texts(details, 0));
  const QImage linked = iconOf("linked"), plain = iconOf("alpha");
  // The same folder picture, but for the lower right corner.
  EXPECT_EQ(linked.copy(0, 0, 12, 12), plain.copy(0, 0, 12, 12));
  EXPECT_NE(linked.copy(16, 16, 16, 16), plain.copy(16, 16, 16, 16));
  form->close();
}

// The menu of a message in a scanned mail store: it opens and saves as a file, and nothing offers
// to change the store.
TEST(MailStoreMenu, AMessageOpensAndSavesAsAFileAndNothingChangesTheStore) {
  static const bool registered = [] {
    TMailStoreEnumerator::Register();
    return true;
  }();
  (void)registered;
  kiv::test::TTempDir work("kiv-mail-menu");
  const std::string store = work.Path() + "/archive.pst";
  // The store source's own test data.
  fs::copy_file(std::string(KIV_SOURCE_DIR) + "/sources/mail/tests/data/dist-list.pst", store);
  TAnsweringUserScope user;
  auto form = OpenWindowOn("outlook://" + store + "/Top of Personal Folders");
  ASSERT_TRUE(form->CurrentRoot());
  ASSERT_TRUE(ShowTopSubFolder(*form, "Contacts", 2));
  ASSERT_TRUE(SelectDetailsRow(*form, "contact name 1.eml"));
  const std::string saved = work.Path() + "/saved.eml";
  TShellSubmenus::SetSaveAsPrompt([&](std::string& pFile) {
    EXPECT_TRUE(pFile.ends_with("/contact name 1.eml")) << pFile;
    pFile = saved;
    return true;
  });
  std::vector<std::string> entries;
  WhenPopupOpens([&](QMenu& pMenu) {
    for (QAction* action : pMenu.actions())
      if (!action->isSeparator() && action->isEnabled()) entries.push_back(action->objectName().toStdString());
    for (QAction* action : pMenu.actions())
      if (action->objectName() == TShellSubmenus::SaveAsName) action->trigger();
  });
  auto* details = form->findChild<TVirtualStringTreeEx*>("DetailsList");
  const std::vector<std::string> rows = Texts(details, 0);
  const int row = static_cast<int>(std::find(rows.begin(), rows.end(), "contact name 1.eml") - rows.begin());
  RightClick(details, details->model()->index(row, 0));
  TShellSubmenus::SetSaveAsPrompt(nullptr);
  ASSERT_GE(entries.size(), 2u) << ::testing::PrintToString(entries);
  EXPECT_EQ(entries[0], "OpenSelectedAction");
  EXPECT_EQ(entries[1], TShellSubmenus::SaveAsName);
  for (const char* changes : {"CmdDeleteDetailsAction", "DeletePermanentlyAction", "RenameSelectedItemsAction",
                              "CmdMoveDetailsAction", "NewFolderAction"})
    EXPECT_EQ(std::find(entries.begin(), entries.end(), changes), entries.end()) << changes;
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(saved); }, 20s)) << user->All();
  std::ifstream in(saved, std::ios::binary);
  const std::string content((std::istreambuf_iterator<char>(in)), {});
  EXPECT_NE(content.find("Subject: contact name 1\r\n"), std::string::npos);
  EXPECT_EQ(fs::file_size(store), 271360u);
  form->close();
}
