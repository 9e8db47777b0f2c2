// The window's commands on scanned files and folders and the views' popup menus, run on a real
// scan of a small tree: what happens on disk, what the views' rows show afterwards, what the
// programs started were given, and what the user is told when an object changed since the scan.
#include "app/main/window/tests/FileOperationsDialogScope.h"
#include "app/main/window/tests/MainWindowTestSupport.h"
#include "testsupport/Kiv.Test.BeforeCommandRecorder.h"
#include "testsupport/Kiv.Test.FixtureTree.h"

#include "expressions/Kiv.Expressions.Interfaces.h"
#include "fileops/engine/Kiv.FileOperations.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "presenters/views/Kiv.RaziRovorAzidodovir.Presenter.DirectoryTree.VirtualTree.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "lib/core/Kiv.UI.Dialogs.h"
#include "ui/ribbon/Kiv.UI.Ribbon.Markup.h"
#include "ui/ribbon/Kiv.UI.Ribbon.h"
#include "charts/treemap/Kiv.UI.Treemap.Chart.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "shell/namespace/KivShellBrowser.h"
#include "lib/io/Kiv.ZipUtils.h"
#include "options/Search.Options.h"
#include "options/Vastmere.FileSearch.Starter.h"
#include "scan/engine/Vastmere.FileSystem.RootOperations.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Main.ContextMenus.h"
#include "app/main/window/Vastmere.UI.Main.FileCommands.h"
#include "app/main/window/Vastmere.UI.Main.Ribbon.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QUrl>
#include <QScreen>
#include <QTabWidget>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <map>

#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>

using namespace kiv;
using namespace kiv::window_test;
using namespace kiv::scan_test;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// Every dialog answered with Yes (or its first button), its texts kept.
class TAgreeingUser : public TInterfacedObject, public virtual IDialogPresentation {
public:
  // Kept in the order the dialogs came. The tests count the entries, or note the size before a
  // step and search only from there, so that a text from an earlier step is not taken for a new
  // one.
  std::vector<std::string> Texts;
  // Answers at once without opening a window, so the code that asks goes straight on in the same
  // call. The text is kept before the answer is chosen, so every dialog that reaches this
  // presentation leaves an entry.
  TModalResult Execute(TDialogContent& pContent) override {
    std::string text;
    // The parts are joined without a separator: a sentence split over several parts can still be
    // found with one search.
    for (const auto& part : pContent.Text) text += part.Text;
    // A title "T" with the text "x" is kept as "T", a line break and "x"; without a title the
    // entry is the text alone.
    Texts.push_back((pContent.Title.empty() ? std::string() : pContent.Title + "\n") + TDialog::PlainText(text));
    // Yes wins wherever it stands among the buttons. Buttons of No and Yes give Yes, Ok and Cancel
    // give the first of the two, and a dialog without common buttons gives Ok.
    for (TModalResult answer : pContent.CommonButtons)
      if (answer == mrYes) return mrYes;
    return pContent.CommonButtons.empty() ? mrOk : pContent.CommonButtons.front();
  }
};

class FileCommands : public ::testing::Test {
protected:
  // The tests rely on these numbers: alpha lists two rows, beta one and the root three (alpha,
  // beta and top.txt), with 100 + 4096 + 10 + 50 = 4256 bytes in four files.
  void SetUp() override {
    fTree.Dir("alpha");
    fTree.File("alpha/a.txt", 100);
    fTree.File("alpha/b.bin", 4096);
    fTree.Dir("beta");
    fTree.File("beta/c.txt", 10);
    fTree.File("top.txt", 50);
    // A std::string must not be built from the null pointer getenv returns for an unset variable,
    // so that case is kept as an empty string.
    fSavedData = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
    fData.Dir("share");
    // The home Trash lies below XDG_DATA_HOME. The variable is changed first and the locations are
    // read again after it; the other way round, deletions would go to the Trash of whoever runs
    // the tests.
    SetEnvironment("XDG_DATA_HOME", fData.At("share"));
    TShellNamespace::ReloadLocations();
    fUser = Make<TAgreeingUser>();
    TDialog::SetPresentation(fUser);
    // Written before any window opens, so that the card a window starts with does not depend on
    // the page an earlier test switched to.
    TGlobalOptions::Instance()->WriteInteger("ActiveCard", 0);
    TFileCommandPrompts prompts;
    // The answer is read when the question comes, not when the prompt is installed: a test sets
    // fAnswer just before it triggers the action. An empty fAnswer stands for a cancelled prompt.
    prompts.QueryString = [this](const std::string&, const std::string&, std::string& pValue) {
      if (fAnswer.empty()) return false;
      pValue = fAnswer;
      return true;
    };
    // Holds the lines of the last call alone, each as "label: value". With several objects their
    // lines follow one another in a single list.
    prompts.ShowProperties = [this](const THierarchicalObjects& pObjects) {
      fProperties.clear();
      for (const auto& object : pObjects)
        for (const auto& [label, value] : PropertiesOf(object)) fProperties.push_back(label + ": " + value);
    };
    SetFileCommandPrompts(prompts);
    // No program is started: the call is recorded and reported as a success. The lock is there
    // because the launcher may be called from another thread than the one that reads the list.
    TCorvanel::SetLauncher([this](const std::vector<std::string>& pArgv, const std::string& pWorkingDir) {
      std::lock_guard guard(fLock);
      fStarted.push_back({pArgv, pWorkingDir});
      return true;
    });
  }
  // The prompts and the launcher hold a pointer to this fixture and have to be gone before it is
  // destroyed.
  void TearDown() override {
    SetFileCommandPrompts({});
    TCorvanel::SetLauncher(nullptr);
    TDialog::SetPresentation(nullptr);
    // The same order as in SetUp: the variable first, then the locations, or the namespace would
    // keep pointing into this test's data folder.
    SetEnvironment("XDG_DATA_HOME", fSavedData);
    TShellNamespace::ReloadLocations();
    // The options object outlives the window, so the startup behaviour and paths are reset to keep
    // a later test's window from starting with those of this one.
    TGlobalOptions::Instance()->SetStartupBehaviour(TStartupBehaviour::sbNothing);
    TGlobalOptions::Instance()->StartupPaths().Clear();
  }

  // Starts the window with the tree as its only argument and waits until that one root is idle and
  // current. A timeout is noted with EXPECT, since ASSERT can't be used in a function that returns
  // a value; the window is returned in that case too.
  std::unique_ptr<TMainForm> Open() {
    auto form = std::make_unique<TMainForm>(std::vector<std::string>{fTree.Path() + "/"});
    form->show();
    EXPECT_TRUE(PumpUntil([&] {
      auto roots = RootsOf(*form);
      return roots.size() == 1 && Idle(roots.front()) && form->CurrentRoot();
    }));
    return form;
  }
  // Looks for the folder directly under the root. The result may be null, which the callers check
  // before they hand it to Show.
  static Ref<IHierarchicalElement> Folder(TMainForm& pForm, const std::string& pName) {
    return pForm.CurrentRoot()->GetHierarchicalObject()->GetSubFolder(pName, false, THierarchicalObjectType::htFolder);
  }
  // Shows the folder in the views; true once the details list lists its rows.
  static bool Show(TMainForm& pForm, const Ref<IHierarchicalElement>& pFolder, size_t pRows) {
    auto* details = pForm.findChild<TVirtualStringTreeEx*>("DetailsList");
    // Only the number of rows tells that the new folder is listed, so pRows has to differ from the
    // count of the folder shown before. Going from the root's three rows to the two of alpha meets
    // this; between two folders with equal counts the wait could end on the old rows.
    bool shown = PumpUntil([&] {
      // The window makes the root's top folder the one shown once the tree lists it.
      if (pForm.CurrentNode().Get() != pFolder.Get()) pForm.PresenterManager()->SetCurrentHierarchicalObject(pFolder);
      // The folder is set again on each pass where another one is current, so a late change made
      // by the window itself is overridden instead of ending the wait on the wrong folder.
      return Texts(details, 0).size() == pRows;
    }, 20s);
    EXPECT_TRUE(shown) << ::testing::PrintToString(Texts(details, 0));
    return shown;
  }
  // Selects the details list's rows of these names alone.
  static void Select(TMainForm& pForm, const std::vector<std::string>& pNames) {
    auto* details = pForm.findChild<TVirtualStringTreeEx*>("DetailsList");
    // Names that have no row are skipped, and an empty list leaves nothing selected, which makes
    // the commands act on the folder shown.
    details->ClearSelection();
    // The texts are read once and the position in them is used as the model's row, which holds
    // because selecting rows does not move them.
    std::vector<std::string> texts = Texts(details, 0);
    for (size_t i = 0; i < texts.size(); ++i)
      if (std::find(pNames.begin(), pNames.end(), texts[i]) != pNames.end())
        details->SetSelected(details->NodeOf(details->model()->index(static_cast<int>(i), 0)), true);
    // The commands are brought up to date here, so that a caller can trigger an action right after
    // selecting.
    UpdateActionsAndChecks(pForm);
  }
  // The order of the rows is not what the tests are about, so both sides are compared sorted.
  // Expected lists have to be written in byte order: "made", "renamed.txt", "renamed.txt.zip".
  static std::vector<std::string> Sorted(std::vector<std::string> pTexts) {
    std::sort(pTexts.begin(), pTexts.end());
    return pTexts;
  }
  // The root's totals are those of the disk.
  bool TotalsFollowTheDisk(TMainForm& pForm) {
    // The disk is walked once, before the wait, so the change must have ended on the disk when
    // this is called. Only the window is given time to catch up.
    TWalkTotals disk = Walk(fTree.Path());
    return PumpUntil([&] {
      Ref<IHierarchicalElement> top = pForm.CurrentRoot()->GetHierarchicalObject();
      return top->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Size)) == disk.Size &&
             top->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Files)) == disk.Files;
    }, 20s);
  }
  // Returns a copy made under the lock, so the caller can look at it while further programs are
  // being recorded.
  std::vector<std::pair<std::vector<std::string>, std::string>> Started() {
    std::lock_guard guard(fLock);
    return fStarted;
  }

  // The tree the window scans. What a test adds here after Open counts in the totals read from the
  // disk.
  TFixtureTree fTree;
  // Lies outside the scanned tree: the Trash, a program to run or a file to paste from can be put
  // here without changing the root's rows or totals.
  TFixtureTree fData;
  std::string fSavedData;
  Ref<TAgreeingUser> fUser;
  // Serves two purposes: the name typed into a prompt, and the destination that several tests give
  // to the file-operations dialog.
  std::string fAnswer;
  std::vector<std::string> fProperties;
  std::mutex fLock;
  // The argument list and the working folder of each start, in order; guarded by fLock.
  std::vector<std::pair<std::vector<std::string>, std::string>> fStarted;
};

// While the next popup menu is open: the texts of its entries, then pChoose runs on it and it closes.
void WhenMenuOpens(std::vector<std::string>& pEntries, std::function<void(QMenu&)> pChoose) {
  // Has to be called before the click that opens the menu. pEntries is held by reference and must
  // live until the menu has closed; pChoose is copied. The texts are appended, so a list used for
  // a second menu has to be cleared first.
  WhenPopupOpens([&pEntries, pChoose](QMenu& pMenu) {
    // The mark for the keyboard letter is taken out, so "&Open" is compared as "Open".
    for (QAction* action : pMenu.actions())
      if (!action->isSeparator()) pEntries.push_back(action->text().remove('&').toStdString());
    if (pChoose) pChoose(pMenu);
  });
}

// Goes by the object name, which does not change with the wording of the entry. Only the menu's
// own entries are searched, not those of a submenu, and null means there is none of that name.
QAction* Entry(QMenu& pMenu, const std::string& pName) {
  for (QAction* action : pMenu.actions())
    if (action->objectName().toStdString() == pName) return action;
  return nullptr;
}

} // namespace

// Runs the commands as one chain in the folder alpha: each step starts from what the step before
// left on the disk, so their order matters and a step can't be taken out alone.
TEST_F(FileCommands, EachCommandChangesTheDiskAndTheRowsOfTheViews) {
  auto form = Open();
  auto* details = form->findChild<TVirtualStringTreeEx*>("DetailsList");
  Ref<IHierarchicalElement> alpha = Folder(*form, "alpha");
  ASSERT_TRUE(alpha && Show(*form, alpha, 2));
  const std::string trash = TShellNamespace::TrashFilesFolder();
  // Copy, move and archive go through the file-operations dialog: the answer as destination; the
  // archive beside its file, keeping the original.
  TFileOperationsDialogScope dialog([&](TFileOperationsDialog& pDialog) {
    // The kind of operation decides the answer. Copy and move take the step's answer as their
    // destination; the archive step has an empty answer and gets its path here.
    if (pDialog.CurrentOptions().OperationType != TFileOperationType::ZipOperation)
      return TFileOperationsDialogScope::Execute(pDialog, fAnswer);
    pDialog.Frame()->ZipKeepCheckBox()->setChecked(true);
    TFileOperationsDialogScope::Execute(pDialog, fTree.At("alpha/renamed.txt.zip"));
  });

  // Done looks at the disk alone, while Rows is the whole sorted list of alpha after the step, so
  // that a stale or doubled row is noticed as well.
  struct TStep {
    const char* Name;
    std::vector<std::string> Selected;
    std::string Answer;
    const char* Action;
    std::function<bool()> Done;
    std::vector<std::string> Rows;
  };
  // The rows go from a.txt and b.bin to renamed.txt and b.bin, lose b.bin to beta, gain the folder
  // made and the archive, then lose one row with each of the three deletions until the list is
  // empty.
  const std::vector<TStep> steps = {
      {"rename", {"a.txt"}, "renamed.txt", "RenameSelectedItemsAction",
       [&] { return fs::exists(fTree.At("alpha/renamed.txt")); }, {"b.bin", "renamed.txt"}},
      {"copy to another folder", {"renamed.txt"}, fTree.At("beta"), "CmdCopyDetailsAction",
       [&] { return fs::exists(fTree.At("beta/renamed.txt")); }, {"b.bin", "renamed.txt"}},
      {"move to another folder", {"b.bin"}, fTree.At("beta"), "CmdMoveDetailsAction",
       [&] { return fs::exists(fTree.At("beta/b.bin")); }, {"renamed.txt"}},
      {"new folder in the folder shown", {}, "made", "NewFolderAction",
       [&] { return fs::is_directory(fTree.At("alpha/made")); }, {"made", "renamed.txt"}},
      {"archive", {"renamed.txt"}, "", "CmdArchiveDetailsAction",
       [&] { return fs::exists(fTree.At("alpha/renamed.txt.zip")); }, {"made", "renamed.txt", "renamed.txt.zip"}},
      {"to the trash", {"renamed.txt"}, "", "DetailsListDeleteSelectedAction",
       [&] { return fs::exists(trash + "/renamed.txt"); }, {"made", "renamed.txt.zip"}},
      {"for good", {"made"}, "", "DeletePermanentlyAction", [&] { return !fs::exists(fTree.At("alpha/made")); },
       {"renamed.txt.zip"}},
      {"the last row", {"renamed.txt.zip"}, "", "DeletePermanentlyAction",
       [&] { return !fs::exists(fTree.At("alpha/renamed.txt.zip")); }, {}},
  };
  // Asks the window for the selected objects rather than reading the view's rows, since these are
  // the objects a command would work on.
  auto selected = [&] {
    std::vector<std::string> names;
    for (const Ref<IHierarchicalObject>& object : SelectedObjectsOfList(*form, "DetailsList"))
      names.push_back(object->GetObjectName());
    return Sorted(names);
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    // A late refresh of the folder shown rebuilds its rows without their selection: selected
    // again until it holds and the commands have answered for it.
    ASSERT_TRUE(PumpUntil([&] {
      // Selects only where the selection differs. Selecting on each pass would start a new check
      // of the commands each time, and the wait for settled checks might not end.
      if (selected() != Sorted(step.Selected)) Select(*form, step.Selected);
      form->UpdateActions();
      // Both have to hold in the same pass: a settled check for a selection that has been lost
      // would say nothing about this step.
      return selected() == Sorted(step.Selected) && FileCommandChecksSettled(*form);
    }, 20s));
    fAnswer = step.Answer;
    QAction* action = form->Action(step.Action);
    ASSERT_TRUE(action);
    EXPECT_TRUE(action->isEnabled());
    action->trigger();
    // The disk comes first and ends the test on failure, because the next steps need its result.
    // The rows and totals follow later and are only noted when wrong.
    ASSERT_TRUE(PumpUntil(step.Done, 20s)) << ::testing::PrintToString(fUser->Texts);
    EXPECT_TRUE(PumpUntil([&] { return Sorted(Texts(details, 0)) == step.Rows; }, 20s))
        << ::testing::PrintToString(Texts(details, 0));
    EXPECT_TRUE(TotalsFollowTheDisk(*form));
  }
  // Each deletion was confirmed, the last two as ones without undo.
  ASSERT_GE(fUser->Texts.size(), 3u);
  // Three of the eight steps delete something. The names for rename and new folder come through
  // the prompt, and copy, move and archive through the file-operations dialog, so none of these
  // adds a text.
  EXPECT_EQ(fUser->Texts.size(), 3u) << ::testing::PrintToString(fUser->Texts);
  // The tree's rows follow: beta holds what was copied and moved there.
  auto* tree = form->findChild<TVirtualStringTreeEx*>("DirectoryTree");
  EXPECT_TRUE(PumpUntil([&] {
    Ref<IHierarchicalElement> beta = Folder(*form, "beta");
    // The three files are c.txt from the start, the copied renamed.txt and the moved b.bin.
    return beta && beta->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_Files)) == 3;
  }));
  EXPECT_FALSE(Texts(tree, 0).empty());
  form->close();
}

// The keys and menu entries of the views run the shell browser's commands on the objects' items:
// a handler added before the commands sees each one with its items and may stop it; an object
// changed since the scan is refused before any handler is asked.
TEST_F(FileCommands, KeysAndMenusRunTheShellBrowsersCommandsThroughItsHandlers) {
  // Files are added so that the deleting and renaming cases each have one of their own; alpha then
  // lists five rows. They have to exist before Open for the scan to find them.
  for (const char* name : {"d.txt", "e.txt", "f.txt"}) fTree.File(std::string("alpha/") + name, 20);
  auto form = Open();
  auto* details = form->findChild<TVirtualStringTreeEx*>("DetailsList");
  auto* tree = form->findChild<TVirtualStringTreeEx*>("DirectoryTree");
  Ref<IHierarchicalElement> alpha = Folder(*form, "alpha");
  ASSERT_TRUE(alpha && Show(*form, alpha, 5));
  const std::string trash = TShellNamespace::TrashFilesFolder();

  // Keeps each command it is asked about as the verb, a space and the item's path, and stops them
  // while Veto is set.
  TBeforeCommandRecorder handler;
  // Read anew on each call, as the rows move when files are deleted or renamed. A name without a
  // row gives an invalid index.
  auto rowOf = [&](const std::string& pName) {
    std::vector<std::string> texts = Texts(details, 0);
    auto found = std::find(texts.begin(), texts.end(), pName);
    return found == texts.end() ? QModelIndex() : details->model()->index(static_cast<int>(found - texts.begin()), 0);
  };
  // A key needs more than a selection: the list must have the keyboard focus and the row must be
  // the focused one, or the key would reach another widget or row.
  auto focusRow = [&](const std::string& pName) {
    Select(*form, {pName});
    details->setFocus();
    if (QModelIndex row = rowOf(pName); row.isValid()) details->SetFocusedNode(details->NodeOf(row));
  };
  // Builds the step without running it. The name and the key are copied into the result because
  // the parameters are gone by the time a case runs; the helpers and the list are still there and
  // are taken by reference.
  auto key = [&](const std::string& pName, Qt::Key pKey, Qt::KeyboardModifiers pModifiers = Qt::NoModifier) {
    return [&, pName, pKey, pModifiers] {
      focusRow(pName);
      QTest::keyClick(details, pKey, pModifiers);
    };
  };
  auto menu = [&](const std::string& pName, const char* pEntry) {
    return [&, pName, pEntry] {
      // This list is local to the step, so the menu has to open and close within the right click
      // below. The entries are not looked at here.
      std::vector<std::string> entries;
      WhenMenuOpens(entries, [pEntry](QMenu& pMenu) {
        if (QAction* entry = Entry(pMenu, pEntry)) entry->trigger();
      });
      RightClick(details, rowOf(pName));
    };
  };
  auto inPlace = [&](const std::string& pName, const std::string& pNewName) {
    return [&, pName, pNewName] {
      focusRow(pName);
      // F2 only opens the editor, which may appear later, so the step waits for a visible one.
      // Return then hands the new name over, as if typed by the user.
      QTest::keyClick(details, Qt::Key_F2);
      QLineEdit* editor = nullptr;
      ASSERT_TRUE(PumpUntil([&] { return (editor = details->findChild<QLineEdit*>()) && editor->isVisible(); }, 10s));
      editor->setText(QString::fromStdString(pNewName));
      QTest::keyClick(editor, Qt::Key_Return);
    };
  };
  const std::string a = fTree.At("alpha/a.txt"), d = fTree.At("alpha/d.txt"), e = fTree.At("alpha/e.txt"),
                    f = fTree.At("alpha/f.txt"), b = fTree.At("alpha/b.bin");

  // Each case runs twice: first with the handler stopping it, when Untouched must hold, then
  // allowed, when Done must come true. Asked is the entry expected from the handler in both
  // rounds.
  struct TCase {
    const char* Name;
    std::function<void()> Run;
    std::string Answer;
    std::string Asked;
    std::function<bool()> Done;
    std::function<bool()> Untouched;
  };
  // The cases don't get in each other's way: the first four each use up a file of their own, while
  // the two on b.bin only fill the clipboard. Both deletions are asked as DELETE; what tells them
  // apart is whether the file turns up in the Trash.
  const std::vector<TCase> cases = {
      {"Delete key: to the Trash", key("a.txt", Qt::Key_Delete), "", "DELETE " + a,
       [&] { return fs::exists(trash + "/a.txt") && !fs::exists(a); }, [&] { return fs::exists(a); }},
      {"Shift+Delete: for good", key("d.txt", Qt::Key_Delete, Qt::ShiftModifier), "", "DELETE " + d,
       [&] { return !fs::exists(d) && !fs::exists(trash + "/d.txt"); }, [&] { return fs::exists(d); }},
      {"Rename from the menu", menu("e.txt", "RenameSelectedItemsAction"), "renamed.txt", "RENAME " + e,
       [&] { return fs::exists(fTree.At("alpha/renamed.txt")) && !fs::exists(e); }, [&] { return fs::exists(e); }},
      {"F2 renames in place", inPlace("f.txt", "edited.txt"), "", "RENAME " + f,
       [&] { return fs::exists(fTree.At("alpha/edited.txt")) && !fs::exists(f); }, [&] { return fs::exists(f); }},
      {"Ctrl+X: cut to the clipboard", key("b.bin", Qt::Key_X, Qt::ControlModifier), "", "CUT " + b,
       [&] {
         // With no URL on the clipboard, value(0) gives an empty one instead of reading past the
         // end, so the wait simply goes on.
         const QMimeData* data = QApplication::clipboard()->mimeData();
         return data && data->urls().value(0).toLocalFile().toStdString() == b &&
                data->data("x-special/gnome-copied-files").startsWith("cut");
       },
       [&] { return !QApplication::clipboard()->mimeData() || !QApplication::clipboard()->mimeData()->hasUrls(); }},
      {"Copy path from the menu", menu("b.bin", TViewContextMenu::CopyPathEntryName), "", "copypath " + b,
       [&] { return QApplication::clipboard()->text().toStdString() == b; },
       [&] { return QApplication::clipboard()->text().isEmpty(); }},
  };

  // Stopped by the handler: nothing changes, and the user learns that it was refused.
  handler.Veto = true;
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string("refused: ") + c.Name);
    // Emptied for each case, because the two clipboard cases count an empty clipboard as untouched
    // and would otherwise see what was there before.
    QApplication::clipboard()->clear();
    // The search for the refusal starts at this position; the same sentence from an earlier case
    // lies before it and does not count.
    const size_t told = fUser->Texts.size();
    fAnswer = c.Answer;
    c.Run();
    ASSERT_TRUE(PumpUntil([&] { return handler.WasAsked(c.Asked); }, 20s)) << ::testing::PrintToString(handler.Asked());
    EXPECT_TRUE(PumpUntil([&] {
      return std::any_of(fUser->Texts.begin() + static_cast<ptrdiff_t>(told), fUser->Texts.end(),
                         [](const std::string& t) { return t.find("was refused before it ran") != std::string::npos; });
    }, 20s)) << ::testing::PrintToString(fUser->Texts);
    EXPECT_TRUE(c.Untouched());
  }
  // A refusal is no failure of the Trash: deleting for good is not offered for it.
  EXPECT_TRUE(std::none_of(fUser->Texts.begin(), fUser->Texts.end(),
                           [](const std::string& t) { return t.find("can not be moved to the Trash") != std::string::npos; }))
      << ::testing::PrintToString(fUser->Texts);
  // Without this the second round would find the entries of the first and pass even if no handler
  // had been asked.
  handler.Clear();
  handler.Veto = false;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    fAnswer = c.Answer;
    c.Run();
    // The effect is waited for first. As a handler is asked before its command runs, its entry is
    // already there by then and needs no wait of its own.
    ASSERT_TRUE(PumpUntil(c.Done, 20s)) << ::testing::PrintToString(fUser->Texts);
    EXPECT_TRUE(handler.WasAsked(c.Asked)) << ::testing::PrintToString(handler.Asked());
  }
  // The views follow the disk.
  EXPECT_TRUE(PumpUntil([&] { return Sorted(Texts(details, 0)) == std::vector<std::string>{"b.bin", "edited.txt", "renamed.txt"}; },
                        20s))
      << ::testing::PrintToString(Texts(details, 0));
  EXPECT_TRUE(TotalsFollowTheDisk(*form));

  // New folder from the tree's menu: made by the folder's item, numbered where the name is taken,
  // and shown in the tree.
  fs::create_directory(fTree.At("alpha/made"));
  // The folder was made on the disk without the window's doing, so "made" is taken when the
  // command runs and the new folder becomes "made (1)".
  fAnswer = "made";
  std::vector<std::string> entries;
  WhenMenuOpens(entries, [](QMenu& pMenu) {
    if (QAction* entry = Entry(pMenu, "NewFolderAction")) entry->trigger();
  });
  // The menu is opened on a row, so the folder's node in the tree is needed to find its index.
  PVirtualNode alphaNode = form->DirectoryTreePresenter()->NodeOf(alpha);
  ASSERT_TRUE(alphaNode);
  RightClick(tree, tree->IndexOf(alphaNode, 0));
  ASSERT_TRUE(PumpUntil([&] { return fs::is_directory(fTree.At("alpha/made (1)")); }, 20s)) << ::testing::PrintToString(fUser->Texts);
  // The command is asked for the folder that will hold the new one, not for the path of the new
  // folder.
  EXPECT_TRUE(handler.WasAsked("NewFolder " + fTree.At("alpha"))) << ::testing::PrintToString(handler.Asked());
  EXPECT_TRUE(PumpUntil([&] {
    return alpha->GetSubFolder("made (1)", false, THierarchicalObjectType::htFolder) != nullptr;
  }, 20s));

  // A file changed since the scan: refused with its reason before any handler is asked.
  std::ofstream(fTree.At("alpha/edited.txt"), std::ios::app) << "grown";
  // The file was scanned with 20 bytes and now has 25, and the window has not been told. Both
  // counts are taken before the command, to show that a message was added but no handler was
  // asked.
  const size_t before = handler.Asked().size();
  const size_t told = fUser->Texts.size();
  fAnswer = "again.txt";
  menu("edited.txt", "RenameSelectedItemsAction")();
  ASSERT_TRUE(PumpUntil([&] {
    return std::any_of(fUser->Texts.begin() + static_cast<ptrdiff_t>(told), fUser->Texts.end(),
                       [](const std::string& t) { return t.find("has changed since the scan") != std::string::npos; });
  }, 20s)) << ::testing::PrintToString(fUser->Texts);
  EXPECT_TRUE(fs::exists(fTree.At("alpha/edited.txt")));
  EXPECT_FALSE(fs::exists(fTree.At("alpha/again.txt")));
  EXPECT_EQ(handler.Asked().size(), before) << ::testing::PrintToString(handler.Asked());
  form->close();
}

// Copy to, Move to and Ctrl+V run as the shell browser's copy or cut of each item into the
// folder: a handler that stops it leaves the disk as it was and the user is told; allowed, the
// file operations copy as before, names taken in the folder kept or given a free name.
TEST_F(FileCommands, CopyMoveAndPasteIntoAFolderRunThroughTheShellBrowsersHandlers) {
  // The file to paste has the same name as one in alpha but 7 bytes instead of 100, so its size
  // tells which of the two a file on the disk came from.
  fData.Dir("elsewhere");
  fData.File("elsewhere/a.txt", 7);
  auto form = Open();
  auto* details = form->findChild<TVirtualStringTreeEx*>("DetailsList");
  Ref<IHierarchicalElement> alpha = Folder(*form, "alpha");
  ASSERT_TRUE(alpha && Show(*form, alpha, 2));
  // Every file-operations dialog is carried out at once with the current fAnswer as its
  // destination.
  TFileOperationsDialogScope dialog([&](TFileOperationsDialog& pDialog) { TFileOperationsDialogScope::Execute(pDialog, fAnswer); });
  TBeforeCommandRecorder handler;
  // The list of errors the file-operations dialog shows once its operation has ended.
  int errorLists = 0;
  // A modal dialog holds up the test's own code until it closes, but timers still run in its event
  // loop. The list of errors is therefore closed from here.
  QTimer closer;
  QObject::connect(&closer, &QTimer::timeout, [&] {
    auto* modal = dynamic_cast<QDialog*>(QApplication::activeModalWidget());
    // The file-operations dialog is answered elsewhere and left alone; any other modal dialog is
    // counted and closed.
    if (!modal || dynamic_cast<TFileOperationsDialog*>(modal)) return;
    ++errorLists;
    modal->reject();
  });
  closer.start(50);
  const std::string a = fTree.At("alpha/a.txt"), b = fTree.At("alpha/b.bin"), other = fData.At("elsewhere/a.txt");
  auto trigger = [&](const std::string& pName, const char* pAction) {
    return [&, pName, pAction] {
      Select(*form, {pName});
      // Set when the step runs, so both the refused and the allowed round send the file to beta.
      fAnswer = fTree.At("beta");
      form->Action(pAction)->trigger();
    };
  };
  auto paste = [&] {
    // The clipboard takes ownership of this object in setMimeData, so it is not deleted here.
    auto* data = new QMimeData();
    data->setUrls({QUrl::fromLocalFile(QString::fromStdString(other))});
    // File managers read the action from the first line of this format and the URLs from the lines
    // after it; here it says that the file is to be copied, not moved.
    data->setData("x-special/gnome-copied-files", "copy\n" + QUrl::fromLocalFile(QString::fromStdString(other)).toEncoded());
    QApplication::clipboard()->setMimeData(data);
    // With no row selected, the paste goes into the folder shown, which is alpha.
    Select(*form, {});
    details->setFocus();
    QTest::keyClick(details, Qt::Key_V, Qt::ControlModifier);
  };
  // A missing file gives -1, which equals none of the expected sizes, so a wait can ask for the
  // size without asking first whether the file exists.
  auto sizeOf = [](const std::string& pPath) { return fs::exists(pPath) ? static_cast<int64_t>(fs::file_size(pPath)) : -1; };
  struct TCase {
    const char* Name;
    std::function<void()> Run;
    std::string Asked;
    std::function<bool()> Done;
    std::function<bool()> Untouched;
  };
  // A move is asked as CUT and a copy or paste as COPY, each with the path of the source rather
  // than that of the target.
  const std::vector<TCase> cases = {
      {"Copy to", trigger("a.txt", "CmdCopyDetailsAction"), "COPY " + a,
       [&] { return sizeOf(fTree.At("beta/a.txt")) == 100 && fs::exists(a); },
       [&] { return !fs::exists(fTree.At("beta/a.txt")) && fs::exists(a); }},
      {"Move to", trigger("b.bin", "CmdMoveDetailsAction"), "CUT " + b,
       [&] { return sizeOf(fTree.At("beta/b.bin")) == 4096 && !fs::exists(b); },
       [&] { return !fs::exists(fTree.At("beta/b.bin")) && fs::exists(b); }},
      // Pasted onto a name taken: a free name, the file there kept.
      {"Ctrl+V into the folder shown", paste, "COPY " + other,
       [&] {
         // The file of 100 bytes must still be there and exactly one file of 7 bytes must have
         // joined it. The free name itself is not fixed by this test.
         return sizeOf(a) == 100 && std::count_if(fs::directory_iterator(fTree.At("alpha")), fs::directory_iterator(),
                                                  [&](const fs::directory_entry& e) { return sizeOf(e.path()) == 7; }) == 1;
       },
       [&] { return std::distance(fs::directory_iterator(fTree.At("alpha")), fs::directory_iterator()) == 2; }},
  };
  // Stopped first: those runs leave both files in alpha, which the paste case counts on when it
  // expects two entries there.
  for (bool stopped : {true, false}) {
    handler.Veto = stopped;
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (stopped ? ", stopped" : ""));
      handler.Clear();
      const size_t told = fUser->Texts.size();
      // Taken before the run, so that only a list of errors shown for this case counts as its
      // message.
      const int listed = errorLists;
      c.Run();
      ASSERT_TRUE(PumpUntil([&] { return handler.WasAsked(c.Asked); }, 20s)) << ::testing::PrintToString(handler.Asked());
      if (stopped) {
        EXPECT_TRUE(PumpUntil([&] {
          // The refusal may reach the user in either of two ways: in the list of errors after a
          // file-operations dialog, or as a dialog of its own. One of them is enough.
          return errorLists > listed ||
                 std::any_of(fUser->Texts.begin() + static_cast<ptrdiff_t>(told), fUser->Texts.end(),
                             [](const std::string& t) { return t.find("was refused before it ran") != std::string::npos; });
        }, 20s)) << ::testing::PrintToString(fUser->Texts);
        EXPECT_TRUE(c.Untouched());
      } else {
        EXPECT_TRUE(PumpUntil(c.Done, 20s)) << ::testing::PrintToString(fUser->Texts);
      }
    }
  }
  // Copied again onto the copy there: the dialog's choice keeps the file that is there.
  handler.Veto = false;
  handler.Clear();
  // Cut down to 3 bytes to make the kept file recognisable: had the copy replaced it, the size
  // would be 100 again.
  fs::resize_file(fTree.At("beta/a.txt"), 3);
  trigger("a.txt", "CmdCopyDetailsAction")();
  ASSERT_TRUE(PumpUntil([&] { return handler.Asked().size() == 1; }, 20s));
  // An unchanged file proves nothing while the copy is still to come, so the size is read only
  // after the pool holds no file operation any more.
  EXPECT_TRUE(PumpUntil([] { return !TWorkerPool::GlobalInstance()->ContainsWorkItem<TFileOperationWorkItem>(); }, 20s));
  EXPECT_EQ(sizeOf(fTree.At("beta/a.txt")), 3);
  EXPECT_TRUE(TotalsFollowTheDisk(*form));
  form->close();
}

// The launcher set in SetUp records what would have been started. The arguments are compared as a
// list and not as one command line, so a path stays a single argument whatever characters it has.
TEST_F(FileCommands, ProgramsStartWithAnArgumentListAndTheFolderAsWorkingFolder) {
  auto form = Open();
  Ref<IHierarchicalElement> alpha = Folder(*form, "alpha");
  ASSERT_TRUE(alpha && Show(*form, alpha, 2));
  using TStarted = std::pair<std::vector<std::string>, std::string>;
  const std::string folder = fTree.At("alpha"), file = fTree.At("alpha/a.txt");
  struct TCase {
    const char* Name;
    std::vector<std::string> Selected;
    const char* Action;
    TStarted Expected;
  };
  // Every case expects alpha as the working folder. Opening a file passes the file, the file
  // manager gets its folder, and the terminal gets no path at all and relies on the working folder
  // alone.
  const std::vector<TCase> cases = {
      {"open a file", {"a.txt"}, "OpenSelectedAction", {{"xdg-open", file}, folder}},
      {"file manager at a file", {"a.txt"}, "DetailsOpenContainingFolderAction", {{"xdg-open", folder}, folder}},
      // With a file selected the terminal opens in the folder shown, never at the file.
      {"terminal with a file selected", {"a.txt"}, "DetailsListCommandPromptAction", {{"x-terminal-emulator"}, folder}},
      {"terminal with nothing selected", {}, "DetailsListCommandPromptAction", {{"x-terminal-emulator"}, folder}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Emptied for each case, so the first entry found afterwards belongs to it.
    fStarted.clear();
    Select(*form, c.Selected);
    form->Action(c.Action)->trigger();
    ASSERT_TRUE(PumpUntil([&] { return !Started().empty(); }, 20s));
    EXPECT_EQ(Started().front(), c.Expected);
  }
  // Rows dragged out carry their files' URLs.
  Select(*form, {"a.txt", "b.bin"});
  auto* details = form->findChild<TVirtualStringTreeEx*>("DetailsList");
  // One index is passed but two URLs are expected: the drag carries the whole selection, not only
  // the row it is asked for.
  std::unique_ptr<QMimeData> drag(details->model()->mimeData({details->model()->index(0, 0)}));
  ASSERT_TRUE(drag);
  QList<QUrl> urls = drag->urls();
  std::vector<std::string> dragged;
  for (const QUrl& url : urls) dragged.push_back(url.toLocalFile().toStdString());
  EXPECT_EQ(Sorted(dragged), (std::vector<std::string>{file, fTree.At("alpha/b.bin")}));
  // The properties of the selection.
  Select(*form, {"b.bin"});
  // The lines are read straight after the trigger, as the prompt set in SetUp fills fProperties
  // while the action runs.
  form->Action("PropertiesAction")->trigger();
  EXPECT_NE(std::find(fProperties.begin(), fProperties.end(), "Location: " + fTree.At("alpha/b.bin")), fProperties.end())
      << ::testing::PrintToString(fProperties);
  form->close();
}

// Permissions read as "ls -l" writes them, in the details list's column and in the properties,
// which add the octal mode; the type is the description of the file's MIME type.
TEST_F(FileCommands, PermissionsAndTypeReadAsTheFileManagersShowThem) {
  // Made before Open so that the scan reads it. With alpha, beta and top.txt the root now has four
  // rows.
  fTree.Dir("shared");
  fTree.File("shared/notes.txt", 20);
  // Set explicitly, since the mode of a new file depends on the umask. Three different modes are
  // used: 0604, for example, is rw- for the owner, nothing for the group and r-- for others, so
  // top.txt reads "-rw----r--".
  fs::permissions(fTree.At("shared/notes.txt"), fs::perms(0640));
  fs::permissions(fTree.At("shared"), fs::perms(0755));
  fs::permissions(fTree.At("top.txt"), fs::perms(0604));
  Ref<IColumn> column;
  Ref<IColumnSettings> screen;
  Ref<IViewTypeColumns> set = TGlobalOptions::Instance()->GetColumns();
  ASSERT_TRUE(set->TryGetValue(TMetaDataHelper::FromViewType(TViewType::vt_Permissions), column) &&
              column->GetMedia() && column->GetMedia()->TryGetValue(TMediaType::cmScreen, screen));
  // The column settings belong to the shared options and would carry over into later tests, so the
  // old state is kept and put back at the end.
  const bool wasVisible = screen->GetVisible();
  // Switched on before the window is made, so that its list starts with the column; the visible
  // order is worked out again after the change.
  screen->SetVisible(true);
  set->ResetVisibleOrder();
  auto form = Open();
  ASSERT_TRUE(Show(*form, form->CurrentRoot()->GetHierarchicalObject(), 4));
  auto* details = form->findChild<TVirtualStringTreeEx*>("DetailsList");
  // The column is found by its heading among the visible ones, so the test does not depend on its
  // place. It stays -1 when there is none.
  int at = -1;
  for (int c = 0; c < details->model()->columnCount(); ++c)
    if (details->IsColumnVisible(c) && details->model()->headerData(c, Qt::Horizontal).toString() == "Permissions")
      at = c;
  ASSERT_GE(at, 0);
  // Names and permissions are read as two lists and matched by row. The text for a missing row
  // keeps the wait going and shows up in the failure message.
  auto cell = [&](const std::string& pName) {
    std::vector<std::string> names = Texts(details, 0);
    auto found = std::find(names.begin(), names.end(), pName);
    return found == names.end() ? std::string("(no row)") : Texts(details, at)[found - names.begin()];
  };
  EXPECT_TRUE(PumpUntil([&] { return cell("shared") == "drwxr-xr-x" && cell("top.txt") == "-rw----r--"; }, 10s))
      << cell("shared") << " / " << cell("top.txt");

  struct TCase {
    const char* Row;
    std::vector<std::string> Expected;
  };
  ASSERT_TRUE(Show(*form, Folder(*form, "shared"), 1));
  const TCase cases[] = {
      {"notes.txt", {"Type: plain text document", "Permissions: -rw-r----- (0640)"}},
  };
  for (const TCase& c : cases) {
    Select(*form, {c.Row});
    // The prompt clears the list too, but only when it is called. Cleared here, the lines of an
    // earlier call can't pass for the answer of an action that did nothing.
    fProperties.clear();
    form->Action("PropertiesAction")->trigger();
    for (const std::string& line : c.Expected)
      EXPECT_NE(std::find(fProperties.begin(), fProperties.end(), line), fProperties.end())
          << c.Row << ": " << line << " in " << ::testing::PrintToString(fProperties);
  }
  // The folder's own properties need its row, which is listed in the root and not in the folder
  // itself.
  ASSERT_TRUE(Show(*form, form->CurrentRoot()->GetHierarchicalObject(), 4));
  Select(*form, {"shared"});
  fProperties.clear();
  form->Action("PropertiesAction")->trigger();
  for (const std::string line : {"Type: Folder", "Permissions: drwxr-xr-x (0755)"})
    EXPECT_NE(std::find(fProperties.begin(), fProperties.end(), line), fProperties.end())
        << line << " in " << ::testing::PrintToString(fProperties);
  form->close();
  // Put back after the window has closed, so the open window does not have to follow the change.
  screen->SetVisible(wasVisible);
  set->ResetVisibleOrder();
}

TEST_F(FileCommands, AFileChangedSinceTheScanIsRefusedAndTheUserToldWhy) {
  auto form = Open();
  Ref<IHierarchicalElement> alpha = Folder(*form, "alpha");
  ASSERT_TRUE(alpha && Show(*form, alpha, 2));
  // The scan read 100 bytes and the file now has 105, while the window has not been told.
  std::ofstream(fTree.At("alpha/a.txt"), std::ios::app) << "grown";
  Select(*form, {"a.txt"});
  form->Action("DeletePermanentlyAction")->trigger();
  ASSERT_TRUE(PumpUntil([&] {
    return std::any_of(fUser->Texts.begin(), fUser->Texts.end(),
                       [](const std::string& t) { return t.find("has changed since the scan") != std::string::npos; });
  }, 20s)) << ::testing::PrintToString(fUser->Texts);
  EXPECT_TRUE(fs::exists(fTree.At("alpha/a.txt")));
  form->close();
}

TEST_F(FileCommands, WhatTheTrashRefusesIsDeletedOnlyAfterTheUserAgrees) {
  auto form = Open();
  Ref<IHierarchicalElement> alpha = Folder(*form, "alpha");
  ASSERT_TRUE(alpha && Show(*form, alpha, 2));
  // A Trash that is a file takes nothing.
  fData.File("share/Trash", 1);
  Select(*form, {"a.txt"});
  form->Action("DetailsListDeleteSelectedAction")->trigger();
  ASSERT_TRUE(PumpUntil([&] { return !fs::exists(fTree.At("alpha/a.txt")); }, 20s));
  // Two questions are expected in this order: whether to move the file to the Trash and, after
  // that failed, whether to delete it instead. Both are answered with Yes, which is why the file
  // is gone at this point.
  ASSERT_EQ(fUser->Texts.size(), 2u) << ::testing::PrintToString(fUser->Texts);
  EXPECT_NE(fUser->Texts[0].find("to the Trash?"), std::string::npos) << fUser->Texts[0];
  EXPECT_NE(fUser->Texts[1].find("Some of the items can not be moved to the Trash."), std::string::npos) << fUser->Texts[1];
  EXPECT_TRUE(PumpUntil([&] { return Texts(form->findChild<TVirtualStringTreeEx*>("DetailsList"), 0) ==
                                     std::vector<std::string>{"b.bin"}; }, 20s));
  EXPECT_TRUE(TotalsFollowTheDisk(*form));
  form->close();
}

TEST_F(FileCommands, ArchiveZipsTheSelectionIntoOneArchiveAndKeepsTheOriginals) {
  auto form = Open();
  Ref<IHierarchicalElement> alpha = Folder(*form, "alpha");
  ASSERT_TRUE(alpha && Show(*form, alpha, 2));
  Select(*form, {"a.txt", "b.bin"});
  // The archive is placed in the folder shown, so it has to appear as a third row next to the two
  // originals.
  const std::string zip = fTree.At("alpha/alpha.zip");
  TFileOperationsDialogScope dialog([&](TFileOperationsDialog& pDialog) {
    pDialog.Frame()->ZipKeepCheckBox()->setChecked(true);
    TFileOperationsDialogScope::Execute(pDialog, zip);
  });
  form->Action("CmdArchiveDetailsAction")->trigger();
  // Can be read right after the trigger, because the dialog is answered while the action runs. One
  // dialog for two files shows that the selection is handled as a whole.
  EXPECT_EQ(dialog.Shown, 1);
  EXPECT_TRUE(PumpUntil([&] {
    return Sorted(Texts(form->findChild<TVirtualStringTreeEx*>("DetailsList"), 0)) ==
           std::vector<std::string>{"a.txt", "alpha.zip", "b.bin"};
  }, 20s));
  // The names inside the archive are relative to the folder of the files: "a.txt", not
  // "alpha/a.txt".
  std::vector<std::string> names = TKivZipFile(zip).GetFileNames();
  EXPECT_EQ(Sorted(names), (std::vector<std::string>{"a.txt", "b.bin"}));
  EXPECT_TRUE(fs::exists(fTree.At("alpha/a.txt")));
  EXPECT_TRUE(TotalsFollowTheDisk(*form));
  form->close();
}

// The ribbon's and the menu's command for Ctrl+C: the selection on the clipboard as files, for a
// file manager to paste; the Scan tab and the Details tab offer it with the deletions beside it.
TEST_F(FileCommands, FilesToClipboardPutsTheSelectionThereAsFiles) {
  auto form = Open();
  Ref<IHierarchicalElement> alpha = Folder(*form, "alpha");
  ASSERT_TRUE(alpha && Show(*form, alpha, 2));
  Select(*form, {"a.txt", "b.bin"});
  // Emptied first, so the two URLs awaited below can only come from this command.
  QApplication::clipboard()->clear();
  form->UpdateActions();
  // The command stays disabled until the check of the new selection has answered, and triggering a
  // disabled action does nothing.
  ASSERT_TRUE(PumpUntil([&] { return form->Action("FilesToClipboardAction")->isEnabled(); }, 20s));
  form->Action("FilesToClipboardAction")->trigger();
  const QMimeData* clip = nullptr;
  // Fetched again on each pass, as the clipboard owns the object and may replace it when its
  // content changes.
  ASSERT_TRUE(PumpUntil([&] { return (clip = QApplication::clipboard()->mimeData()) && clip->urls().size() == 2; }, 20s));
  std::vector<std::string> paths;
  for (const QUrl& url : clip->urls()) paths.push_back(url.toLocalFile().toStdString());
  EXPECT_EQ(Sorted(paths), (std::vector<std::string>{fTree.At("alpha/a.txt"), fTree.At("alpha/b.bin")}));
  EXPECT_TRUE(clip->data("x-special/gnome-copied-files").startsWith("copy\n"));
  // Follows each name through the ribbon's table to its ID and on to the ribbon's command.
  // Comparing the pointers shows that a button and the menu share one action, so both are enabled
  // and disabled together.
  TKivRibbon* ribbon = TMainWindowRibbon::Of(*form)->Ribbon();
  const auto& table = *TRibbonMarkupElementList::LookupListByResourceName("MAIN");
  for (const char* name : {"FilesToClipboardAction", "DeletePermanentlyAction", "DetailsListDeleteSelectedAction",
                           "CmdArchiveDetailsAction", "ChangeOwnerAction"}) {
    TRibbonMarkupElement element;
    ASSERT_TRUE(table.TryGetItemByName(name, element)) << name;
    TKivRibbonCommand* command = ribbon->Command(element.ID);
    ASSERT_TRUE(command) << name;
    EXPECT_EQ(command->Action, form->Action(name)) << name;
  }
  form->close();
}

TEST_F(FileCommands, ChangeOwnerGivesTheSelectionTheAccountAskedFor) {
  auto form = Open();
  Ref<IHierarchicalElement> alpha = Folder(*form, "alpha");
  ASSERT_TRUE(alpha && Show(*form, alpha, 2));
  // The prompt returns this variable's current value, so the test changes the answer between
  // triggers without installing the prompts again. Empty stands for a cancelled prompt.
  std::string owner;
  TFileCommandPrompts prompts;
  prompts.PromptForOwner = [&owner] { return owner; };
  // Replaces the whole set of prompts, so those from SetUp for names and properties are not there
  // in this test.
  SetFileCommandPrompts(prompts);
  Select(*form, {"a.txt", "b.bin"});
  QAction* action = form->Action("ChangeOwnerAction");
  ASSERT_TRUE(action && action->isEnabled());
  // Cancelled: nothing is asked or changed.
  action->trigger();
  EXPECT_TRUE(fUser->Texts.empty()) << ::testing::PrintToString(fUser->Texts);
  // An unknown account: the first failure asks whether to go on; the answer given ends it.
  owner = "no-such-account-here";
  action->trigger();
  // Two files are selected but only one text is there: the answer to the first failure ends the
  // run before the second file is tried.
  ASSERT_EQ(fUser->Texts.size(), 1u) << ::testing::PrintToString(fUser->Texts);
  // Either file may be the first one tried: the list's order is not what this asks.
  auto names = [&](const char* pName) {
    return fUser->Texts[0].find("Error while changing owner of file \"" + fTree.At(pName) + "\" to \"no-such-account-here\".") !=
           std::string::npos;
  };
  EXPECT_TRUE(names("alpha/a.txt") || names("alpha/b.bin")) << fUser->Texts[0];
  EXPECT_NE(fUser->Texts[0].find("is unknown"), std::string::npos) << fUser->Texts[0];
  // Everything above holds for any account. Changing a file's owner needs root, so for other
  // accounts the test ends here and is reported as skipped.
  if (geteuid() != 0) GTEST_SKIP() << "giving files to another account needs root";
  owner = "nobody";
  action->trigger();
  // The uid is copied at once, because getpwnam returns a pointer to storage that a later call may
  // overwrite.
  const uid_t nobody = getpwnam("nobody")->pw_uid;
  for (const char* name : {"alpha/a.txt", "alpha/b.bin"}) {
    struct stat status {};
    // lstat reads the entry itself and would not follow a link to another file.
    ASSERT_EQ(lstat(fTree.At(name).c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, nobody) << name;
  }
  form->close();
}

TEST_F(FileCommands, CompressionIsOfferedOnlyWhereTheVolumeHasIt) {
  auto form = Open();
  Ref<IHierarchicalElement> alpha = Folder(*form, "alpha");
  ASSERT_TRUE(alpha && Show(*form, alpha, 2));
  Select(*form, {"a.txt"});
  // The expected answer is asked of the volume itself, so the test holds on file systems with
  // compression and on those without.
  const bool has = TFileSystemRootOperations::VolumeHasCompression(fTree.At("alpha/a.txt"));
  for (const char* name : {"CompressAction", "DetailsCompressAction"}) EXPECT_EQ(form->Action(name)->isEnabled(), has) << name;
  // Nothing here is compressed: there is nothing to decompress.
  for (const char* name : {"DecompressAction", "DetailsDecompressAction"}) EXPECT_FALSE(form->Action(name)->isEnabled()) << name;
  form->close();
}

// The window asks the roots on workers whether a command makes sense for the selection: a command
// waits disabled for its answer, a new selection starts a new check, and targets set for one run
// (a key, a context menu) are answered at once.
TEST_F(FileCommands, WhetherACommandFitsTheSelectionIsAskedOffTheMainThread) {
  auto form = Open();
  Ref<IHierarchicalElement> alpha = Folder(*form, "alpha");
  ASSERT_TRUE(alpha && Show(*form, alpha, 2));
  QAction* remove = form->Action("CmdDeleteDetailsAction");
  QAction* rename = form->Action("RenameSelectedItemsAction");
  auto* details = form->findChild<TVirtualStringTreeEx*>("DetailsList");
  // Does not bring the commands up to date as the fixture's Select does: this test has to see the
  // state between a new selection and the answer to its check.
  auto selectRow = [&](const std::string& pName) {
    details->ClearSelection();
    std::vector<std::string> texts = Texts(details, 0);
    for (size_t i = 0; i < texts.size(); ++i)
      if (texts[i] == pName) details->SetSelected(details->NodeOf(details->model()->index(static_cast<int>(i), 0)), true);
  };

  selectRow("a.txt");
  // Takes up the new selection and starts its check. Nothing is pumped before the two lines below,
  // so the answer can't have arrived there.
  form->UpdateActions();
  // Nothing has answered yet: the answers come through the main thread's queue.
  EXPECT_FALSE(FileCommandChecksSettled(*form));
  EXPECT_FALSE(remove->isEnabled());
  // A second selection before the first answer: the first check is dropped.
  selectRow("b.bin");
  // The first check was for a.txt. What is awaited from here on is the answer for b.bin.
  form->UpdateActions();
  // The window looks again as it does when idle: a selection's notice that comes after the answer
  // (on a busy machine) starts its check here, not in the step below.
  ASSERT_TRUE(PumpUntil([&] {
    form->UpdateActions();
    return FileCommandChecksSettled(*form);
  }, 20s));
  EXPECT_TRUE(remove->isEnabled());
  EXPECT_TRUE(rename->isEnabled());
  // The answer stands while the selection's first object stays; no new check is started.
  form->UpdateActions();
  // Read without pumping: a check started by the update just before would still be open here.
  EXPECT_TRUE(FileCommandChecksSettled(*form));
  EXPECT_TRUE(remove->isEnabled());
  // Selected anew, the same object is asked about again, the commands keeping their state meanwhile.
  selectRow("b.bin");
  // The notice of the new selection may come late, so the test waits until a check is seen open.
  // Otherwise it could take the settled state of the old selection for that of the new one.
  EXPECT_TRUE(PumpUntil([&] {
    form->UpdateActions();
    return !FileCommandChecksSettled(*form);
  }, 20s));
  // Read while the check is open: asking about the same object again must not make the command
  // flicker to disabled.
  EXPECT_TRUE(remove->isEnabled());
  ASSERT_TRUE(PumpUntil([&] {
    form->UpdateActions();
    return FileCommandChecksSettled(*form);
  }, 20s));
  EXPECT_TRUE(remove->isEnabled());
  form->UpdateActions();
  EXPECT_TRUE(FileCommandChecksSettled(*form));

  // Nothing selected in the list: the commands act on the folder shown, checked anew.
  details->ClearSelection();
  ASSERT_TRUE(UpdateActionsAndChecks(*form));
  EXPECT_TRUE(remove->isEnabled());

  // Targets set for one run are checked before the caller looks.
  SetFileCommandTargets(*form, {Ref<IHierarchicalObject>(alpha)});
  form->UpdateActions();
  // There is no wait in between. A key or a menu acts on its targets immediately, so their check
  // has to be done when the update returns.
  EXPECT_TRUE(FileCommandChecksSettled(*form));
  EXPECT_TRUE(remove->isEnabled());
  // An empty list ends the special targets, and the commands follow the selection again.
  SetFileCommandTargets(*form, {});
  form->close();
}

TEST_F(FileCommands, PassToExecutableRunsTheChosenProgramWithEachItem) {
  auto form = Open();
  Ref<IHierarchicalElement> alpha = Folder(*form, "alpha");
  ASSERT_TRUE(alpha && Show(*form, alpha, 2));
  // Kept in the data folder, so that the program is not part of the scanned tree.
  fData.Dir("bin");
  const std::string program = fData.At("bin/record");
  // Writes its arguments one per line into a file named after the first argument. For a.txt this
  // makes a.txt.argv with the path of a.txt as its first line. One start with both paths would
  // leave a file for the first item only, so the loop below also shows that each item had a start
  // of its own.
  std::ofstream(program) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > \"$1.argv\"\n";
  // The stream above is closed at the end of its statement. The script is therefore complete, and
  // no longer open for writing, when it is made executable and run.
  fs::permissions(program, fs::perms::owner_all);
  // The program is chosen in the file-operations dialog.
  TFileOperationsDialogScope dialog([&](TFileOperationsDialog& pDialog) {
    pDialog.Frame()->PathEdit()->setText(QString::fromStdString(program));
    pDialog.OKButton()->click();
  });
  Select(*form, {"a.txt", "b.bin"});
  QAction* action = form->Action("CmdPassToExecDetailsAction");
  ASSERT_TRUE(action && action->isVisible() && action->isEnabled());
  action->trigger();
  for (const char* name : {"alpha/a.txt", "alpha/b.bin"}) {
    const std::string argv = fTree.At(name) + ".argv";
    ASSERT_TRUE(PumpUntil([&] {
      std::ifstream in(argv);
      std::string line;
      // The file appears before its content does, so the wait needs a line that can be read and
      // equals the path; mere existence is not enough.
      return std::getline(in, line) && line == fTree.At(name);
    }, 20s)) << name;
  }
  form->close();
}

// A picture of the owner prompt with the accounts listed; run by docs/screenshot-dialogs.sh.
TEST_F(FileCommands, ScreenshotOfTheOwnerPrompt) {
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  if (!dir) GTEST_SKIP() << "set KIV_SCREENSHOT_DIR";
  auto form = Open();
  Ref<IHierarchicalElement> alpha = Folder(*form, "alpha");
  ASSERT_TRUE(alpha && Show(*form, alpha, 2));
  Select(*form, {"a.txt"});
  bool grabbed = false;
  // Started before the action, because the prompt is modal and the trigger below does not return
  // until it closes.
  auto* timer = new QTimer(form.get());
  QObject::connect(timer, &QTimer::timeout, timer, [timer, dir, &grabbed] {
    QWidget* dialog = QApplication::activeModalWidget();
    auto* owners = dialog ? dialog->findChild<QComboBox*>("OwnerCombobox") : nullptr;
    // Once the accounts are listed.
    if (!owners || owners->count() == 0) return;
    owners->setEditText("nobody");
    // Tells whether the picture was written, not only taken: if saving fails, the wait below times
    // out and the test fails.
    grabbed = dialog->grab().save(QString::fromStdString(std::string(dir) + "/owner-prompt.png"));
    // Ends the prompt's event loop and so lets the trigger return. The timer is stopped after it,
    // so one picture is made.
    dialog->close();
    timer->stop();
  });
  timer->start(200);
  form->Action("ChangeOwnerAction")->trigger();
  EXPECT_TRUE(PumpUntil([&] { return grabbed; }, 30s));
  form->close();
}

TEST_F(FileCommands, EachViewsMenuOffersTheCommandsForWhatWasClicked) {
  auto form = Open();
  auto* tree = form->findChild<TVirtualStringTreeEx*>("DirectoryTree");
  QModelIndex top = tree->model()->index(0, 0);
  // The root's row is expanded first and its folders are waited for, as their rows may be added
  // later.
  tree->expand(top);
  ASSERT_TRUE(PumpUntil([&] { return tree->model()->rowCount(top) >= 2; }));
  int betaRow = -1;
  // The row of beta is looked up by its text, since the order of the folders in the tree is not
  // fixed by this test.
  std::vector<std::string> folders = Texts(tree, 0, top);
  for (size_t i = 0; i < folders.size(); ++i)
    if (folders[i].find("beta") != std::string::npos) betaRow = static_cast<int>(i);
  ASSERT_GE(betaRow, 0) << ::testing::PrintToString(folders);

  // The tree: the folder clicked, its path copied.
  std::vector<std::string> entries;
  // Maps the text of an entry to its shortcut. The shortcuts are read while the menu is open, as
  // its actions may not outlive it.
  std::map<std::string, std::string> keys;
  WhenMenuOpens(entries, [&keys](QMenu& pMenu) {
    for (QAction* action : pMenu.actions())
      keys[action->text().remove('&').toStdString()] = action->shortcut().toString().toStdString();
    // The entry that copies the path is looked for under two names, and the second is used only
    // where the first is missing.
    QAction* copy = Entry(pMenu, TViewContextMenu::CopyPathEntryName);
    if (!copy) copy = Entry(pMenu, "DetailsListCopyPathAction");
    if (copy) copy->trigger();
  });
  RightClick(tree, tree->model()->index(betaRow, 0, top));
  for (const char* entry : {"Open", "Open in file manager", "Open terminal", "Delete", "Delete permanently",
                            "Rename", "New folder", "Properties"})
    EXPECT_NE(std::find(entries.begin(), entries.end(), entry), entries.end()) << entry << ::testing::PrintToString(entries);
  // The entries show the keys that reach their commands.
  EXPECT_EQ(keys["Delete"], "Del") << ::testing::PrintToString(keys);
  EXPECT_EQ(keys["Delete permanently"], "Shift+Del") << ::testing::PrintToString(keys);
  EXPECT_EQ(keys["Rename"], "F2") << ::testing::PrintToString(keys);
  EXPECT_EQ(keys["Properties"], "Alt+Return") << ::testing::PrintToString(keys);
  EXPECT_TRUE(PumpUntil([] { return !QApplication::clipboard()->text().isEmpty(); }, 5s)) << ::testing::PrintToString(fUser->Texts);
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), fTree.At("beta"));
  // The folder clicked is the one shown.
  EXPECT_TRUE(PumpUntil([&] { return form->CurrentNode().Get() == Folder(*form, "beta").Get(); }, 5s));

  // The details list: a row clicked alone, opened.
  auto* details = form->findChild<TVirtualStringTreeEx*>("DetailsList");
  // beta holds c.txt alone, so one row shows that the click in the tree has brought this folder
  // into the list.
  ASSERT_TRUE(PumpUntil([&] { return Texts(details, 0).size() == 1; }, 20s));
  entries.clear();
  fStarted.clear();
  WhenMenuOpens(entries, [](QMenu& pMenu) {
    if (QAction* open = Entry(pMenu, "OpenSelectedAction")) open->trigger();
  });
  RightClick(details, details->model()->index(0, 0));
  ASSERT_TRUE(PumpUntil([&] { return !Started().empty(); }, 20s));
  EXPECT_EQ(Started().front().first, (std::vector<std::string>{"xdg-open", fTree.At("beta/c.txt")}));
  // Once the menu has closed, the commands act on the list's selection again.
  EXPECT_EQ(FileCommandTargets(*form).size(), 1u);

  // A statistics list: its own commands, the refresh among them.
  auto* pages = form->findChild<QTabWidget*>("PageControl");
  // The list is waited for only after its page has been made the current one.
  pages->setCurrentWidget(form->findChild<QWidget*>("ExtensionsSheet"));
  auto* extensions = form->findChild<TVirtualStringTreeEx*>("ExtensionsList");
  ASSERT_TRUE(PumpUntil([&] { return extensions->model()->rowCount() > 0; }, 20s));
  entries.clear();
  // Nothing is chosen: the texts are collected and the menu closes without running a command.
  WhenMenuOpens(entries, nullptr);
  RightClick(extensions, extensions->model()->index(0, 0));
  EXPECT_NE(std::find(entries.begin(), entries.end(), "Refresh selected folder"), entries.end())
      << ::testing::PrintToString(entries);

  // The treemap: a cell of the folder shown.
  pages->setCurrentWidget(form->findChild<QWidget*>("TreemapSheet"));
  auto* chart = form->findChild<TCustomTreemapChart*>("Treemap");
  ASSERT_TRUE(chart && chart->OnContextPopup);
  entries.clear();
  WhenMenuOpens(entries, nullptr);
  // The chart's handler is called directly with a point in the middle, which lies in a cell of the
  // folder shown. It has to report that it dealt with the request, or the caller would go on
  // looking for another menu.
  bool handled = false;
  chart->OnContextPopup(chart, TPoint{chart->width() / 2, chart->height() / 2}, handled);
  EXPECT_TRUE(handled);
  EXPECT_NE(std::find(entries.begin(), entries.end(), "Open"), entries.end()) << ::testing::PrintToString(entries);
  form->close();
}

// A picture for people of the tree's menu; run by docs/screenshot-context-menu.sh, skipped elsewhere.
TEST_F(FileCommands, ScreenshotOfTheTreesMenu) {
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  if (!dir || QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "set KIV_SCREENSHOT_DIR and run under Xvfb";
  auto form = Open();
  // A fixed size and position give the same picture on each run.
  form->resize(1100, 700);
  form->move(0, 0);
  auto* tree = form->findChild<TVirtualStringTreeEx*>("DirectoryTree");
  QModelIndex top = tree->model()->index(0, 0);
  tree->expand(top);
  ASSERT_TRUE(PumpUntil([&] { return tree->model()->rowCount(top) >= 2; }));
  // The condition is false on purpose: this pumps events for the full 1.5 seconds so that the
  // window can finish painting, and the result is not used.
  PumpUntil([] { return false; }, 1500ms);
  EXPECT_TRUE(
      SaveMenuPicture(*form, tree, tree->model()->index(0, 0, top), std::string(dir) + "/context-menu-tree.png"));
  form->close();
}

namespace {

// Keeps references to the element and the definition, so the test can look at them after the
// command that created them has returned.
struct TStartedSearch {
  Ref<IHierarchicalElement> Element;
  Ref<IFileMatchOptions> Definition;
  TGUID Type;
};
// Global because the container is given a type and creates the starter itself, which leaves the
// test without an instance to ask. A test empties it before use and again before its window
// closes, so that no element is held longer than its window.
std::vector<TStartedSearch> gSearches;

class TRecordingSearchStarter : public TInterfacedObject, public virtual IFileSearchStarter {
public:
  void StartFileSearch(const Ref<IHierarchicalElement>& pElement, const Ref<IFileMatchOptions>& pDefinition,
                       const TGUID& pSearchType, bool pRunSearch) override {
    // The commands tested with this starter only prepare a search: the user is to start it in the
    // search window.
    EXPECT_FALSE(pRunSearch);
    gSearches.push_back({pElement, pDefinition, pSearchType});
  }
};

// Gives the ID behind a key, for comparison with the type a search was started with. The ID is
// zeroed first, so it has a defined value before the key is read.
TPresenterID KeyID(const char* pKey) {
  TPresenterID id{};
  TPresenterIDHelper::TryParseKey(pKey, id);
  return id;
}

} // namespace

TEST_F(FileCommands, SearchCommandsHandTheFolderAndAPreparedSearchToTheSearchWindow) {
  auto form = Open();
  // Nothing to start them with: hidden.
  UpdateActionsAndChecks(*form);
  EXPECT_FALSE(form->Action("FileSearchBiggestAction")->isVisible());
  // The hidden state has to be checked before this line, as the commands become available once a
  // starter is registered. The update after it is what makes them visible.
  TKivGlobalContainer::RegisterType<IFileSearchStarter, TRecordingSearchStarter>();
  UpdateActionsAndChecks(*form);
  ASSERT_TRUE(form->Action("FileSearchBiggestAction")->isVisible());
  gSearches.clear();
  // The two searches for large files land at 0 and 1, those for duplicates at 2 and 3, the custom
  // one at 4 and the plain one at 5. The first two commands run twice, to tell a type made anew
  // each time from a fixed one.
  for (const char* name : {"FileSearchBiggestAction", "FileSearchBiggestAction", "DuplicateFilesSearchAction",
                           "DuplicateFilesSearchAction", "CustomSearchAction", "FileSearchAction"})
    form->Action(name)->trigger();
  ASSERT_EQ(gSearches.size(), 6u);
  // A large-files search of its own each time, with its template.
  EXPECT_FALSE(gSearches[0].Type == gSearches[1].Type);
  ASSERT_TRUE(gSearches[0].Definition);
  // Compared with the title of a template made just now, so the test does not depend on its
  // wording.
  EXPECT_EQ(gSearches[0].Definition->GetTitle(), TFileSearchOptions::CreateTemplateLargeFiles()->GetTitle());
  // Both runs carry the same fixed type, unlike the large-files searches, and no definition comes
  // with it.
  EXPECT_TRUE(gSearches[2].Type == KeyID("DuplicatesSearch") && gSearches[3].Type == KeyID("DuplicatesSearch"));
  EXPECT_FALSE(gSearches[2].Definition);
  ASSERT_TRUE(gSearches[4].Definition && gSearches[4].Definition->GetExpressionTree());
  EXPECT_EQ(gSearches[4].Definition->GetTitle(), "Advanced Search");
  // The plain search brings neither a type nor a definition; the search window gets the folder
  // alone.
  EXPECT_TRUE(gSearches[5].Type == TPresenterID{} && !gSearches[5].Definition);
  for (const TStartedSearch& search : gSearches) EXPECT_EQ(search.Element.Get(), form->CurrentNode().Get());
  gSearches.clear();
  form->close();
}

namespace {

// Searches depth first, a node before its children, and returns the first match or null. The
// pointer leads into the tree passed in and is valid only as long as that tree is.
const TSortArrayElement* CellStartingWith(const TSortArrayElement& pNode, const std::string& pStart) {
  // True only for a match at position 0, so the caption may go on with more text after the wanted
  // start.
  if (pNode.Data.Caption.rfind(pStart, 0) == 0) return &pNode;
  for (const TSortArrayElement& child : pNode.Children)
    if (const TSortArrayElement* found = CellStartingWith(child, pStart)) return found;
  return nullptr;
}

// Records the searches the window starts at once.
class TStartingSearchStarter : public TInterfacedObject, public virtual IFileSearchStarter {
public:
  // Leaves the last argument unchecked, unlike the other starter: the search tested with it is one
  // that runs at once.
  void StartFileSearch(const Ref<IHierarchicalElement>& pElement, const Ref<IFileMatchOptions>& pDefinition,
                       const TGUID& pSearchType, bool) override {
    gSearches.push_back({pElement, pDefinition, pSearchType});
  }
};

} // namespace

TEST_F(FileCommands, TheTreemapsMenuOnAnExtensionCellActsOnThatExtensionsFiles) {
  auto form = Open();
  // Takes the place of the starter registered before, whose check that no search runs at once
  // would fail here.
  TKivGlobalContainer::RegisterType<IFileSearchStarter, TStartingSearchStarter>();
  Ref<IHierarchicalElement> alpha = Folder(*form, "alpha");
  ASSERT_TRUE(alpha && Show(*form, alpha, 2));
  auto* pages = form->findChild<QTabWidget*>("PageControl");
  pages->setCurrentWidget(form->findChild<QWidget*>("TreemapSheet"));
  auto* chart = form->findChild<TCustomTreemapChart*>("Treemap");
  ASSERT_TRUE(chart && chart->OnContextPopup);
  const TSortArrayElement* bin = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    (void)chart->grab();
    auto cells = chart->CachedElements();
    // The cells may still be those of the folder shown before, whose tree could also have a cell
    // for this extension. The top cell must therefore belong to alpha before the search among its
    // cells counts.
    bin = cells && cells->Data.InterfaceReference.Get() == static_cast<IInterface*>(alpha.Get()) ? CellStartingWith(*cells, "*.bin")
                                                                                                  : nullptr;
    return bin != nullptr;
  }, 20s));
  // The middle of the cell keeps the point off its border after rounding down: with X 10 and Width
  // 5 it is 12.5 and becomes 12.
  const TPoint centre{static_cast<int32_t>(bin->X + bin->Width / 2), static_cast<int32_t>(bin->Y + bin->Height / 2)};

  std::vector<std::string> entries, targets;
  gSearches.clear();
  WhenMenuOpens(entries, [&](QMenu& pMenu) {
    // Read while the menu is open, because the targets hold for this one menu and go back to the
    // usual ones when it closes.
    for (const Ref<IHierarchicalObject>& object : FileCommandTargets(*form)) targets.push_back(object->GetFullPath());
    if (QAction* search = Entry(pMenu, "ShowFilesOfCriteriaAction")) search->trigger();
  });
  bool handled = false;
  chart->OnContextPopup(chart, centre, handled);
  EXPECT_TRUE(handled);
  // The commands act on the files of the cell, not on the folder shown.
  EXPECT_EQ(targets, std::vector<std::string>{fTree.At("alpha/b.bin")});
  EXPECT_NE(std::find(entries.begin(), entries.end(), "Search for files of this extension"), entries.end())
      << ::testing::PrintToString(entries);
  // The search looks for the cell's files.
  ASSERT_EQ(gSearches.size(), 1u);
  ASSERT_TRUE(gSearches[0].Definition && gSearches[0].Definition->GetExpressionTree());
  // Takes the file's object from the scan and runs the search's own expression on it, so the test
  // judges what the search would find and not how the expression is written. No object or no
  // result counts as no match.
  auto matches = [&](const std::string& pRelative) {
    Ref<IHierarchicalObject> file =
        form->CurrentRoot()->FindElementByPath(fTree.At(pRelative), false, {THierarchicalObjectType::htFile}, nullptr);
    Ref<IMatchResult> result = file ? gSearches[0].Definition->GetExpressionTree()->Matches(*Ref<IMetaDataFormatter>(file)) : nullptr;
    return result && result->Value() == TMatchResultValue::Match;
  };
  EXPECT_TRUE(matches("alpha/b.bin"));
  // The counter-example: an expression that matched every file would pass the line above but fail
  // here.
  EXPECT_FALSE(matches("alpha/a.txt"));
  gSearches.clear();
  // Once the menu is closed the search command follows the card again.
  EXPECT_NE(form->Action("ShowFilesOfCriteriaAction")->data().toString(), QString("Treemap"));
  // The registration outlasts this test, so the recording starter is put back for whatever opens a
  // search later.
  TKivGlobalContainer::RegisterType<IFileSearchStarter, TRecordingSearchStarter>();
  form->close();
}
