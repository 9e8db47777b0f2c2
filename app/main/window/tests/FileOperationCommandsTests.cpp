// The window's Move, Copy and Paste run as operations of the file-operation engine, Move and Copy
// through the file-operations dialog, with the engine's progress display and its conflict rule,
// on a real scan of a small tree.
#include "app/main/window/tests/FileOperationsDialogScope.h"
#include "app/main/window/tests/MainWindowTestSupport.h"
#include "testsupport/Kiv.Test.FixtureTree.h"

#include "lib/core/Kiv.Progress.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"
#include "ui/controls/Kiv.UI.WinProgressDialog.h"
#include "options/Vastmere.Options.h"
#include "app/main/window/Vastmere.UI.Main.FileCommands.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QApplication>
#include <QClipboard>
#include <QMimeData>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

using namespace kiv;
using namespace kiv::window_test;
using namespace kiv::scan_test;
using namespace std::chrono_literals;

namespace {

namespace fs = std::filesystem;

// Fixture that lays out a small tree, opens a real window on it and answers the file-operations
// dialog automatically. A test sets fFolder, selects a row and triggers a command; the dialog
// callback executes with that folder, and each progress display the engine asks for leaves its
// caption in fProgress.
class FileOperationCommands : public ::testing::Test {
protected:
  void SetUp() override {
    fTree.Dir("alpha");
    fTree.Dir("beta");
    fTree.File("alpha/a.txt", 100);
    fTree.File("alpha/b.bin", 4096);
    // Same name as alpha/a.txt but 10 bytes instead of 100, so the size alone shows whether a copy
    // replaced it.
    fTree.File("beta/a.txt", 10);
    fTree.File("top.txt", 50);
    TGlobalOptions::Instance()->WriteInteger("ActiveCard", 0);
    fUser->Answer = mrYes;
    // The engine's progress displays, by caption.
    SetProgressControlCreator([this](TProgressDialogOptions, const TProgressDialogStrings& pStrings, TProgressParentControl) {
      // The operation need not run on the test's thread, so the caption log is written under the
      // lock that Progress() takes to read it.
      std::lock_guard guard(fLock);
      fProgress.push_back(pStrings.Caption);
      return Ref<IKivProgressControl>(Make<TDummyProgressControl>());
    });
  }
  void TearDown() override {
    // The creator set in SetUp captures the fixture and must not be called once the fixture is
    // gone.
    TWinProgressDialog::Register();
    TGlobalOptions::Instance()->SetStartupBehaviour(TStartupBehaviour::sbNothing);
    TGlobalOptions::Instance()->StartupPaths().Clear();
  }
  // Returns once the scan of the tree is idle and a current root exists, which Folder
  // dereferences. A timeout is an EXPECT failure, because gtest's ASSERT macros cannot be used in
  // a function that returns a value.
  std::unique_ptr<TMainForm> Open() {
    auto form = std::make_unique<TMainForm>(std::vector<std::string>{fTree.Path() + "/"});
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
  static std::vector<std::string> Sorted(std::vector<std::string> pTexts) {
    std::sort(pTexts.begin(), pTexts.end());
    return pTexts;
  }
  // Selects the folder again on each pass if the window is showing another node, then compares the
  // first column. Only the displayed texts are sorted, so pRows must already be in ascending
  // order, such as "a.txt", "top.txt".
  static bool Show(TMainForm& pForm, const Ref<IHierarchicalElement>& pFolder, const std::vector<std::string>& pRows) {
    bool shown = PumpUntil([&] {
      if (pForm.CurrentNode().Get() != pFolder.Get()) pForm.PresenterManager()->SetCurrentHierarchicalObject(pFolder);
      return Sorted(Texts(Details(pForm), 0)) == pRows;
    }, 20s);
    EXPECT_TRUE(shown) << ::testing::PrintToString(Texts(Details(pForm), 0));
    return shown;
  }
  static void Select(TMainForm& pForm, const std::string& pName) {
    SelectDetailsRow(pForm, pName);
  }
  // Hands out a copy taken under the lock, so callers can inspect it while an operation is still
  // adding captions.
  std::vector<std::string> Progress() {
    std::lock_guard guard(fLock);
    return fProgress;
  }

  TFixtureTree fTree;
  TAnsweringUserScope fUser;
  // Read when the dialog opens, not when the fixture is built, so it must be set before the
  // command is triggered.
  std::string fFolder;
  // The dialog the commands open: the test's folder as destination, then Execute.
  TFileOperationsDialogScope fDialog{[this](TFileOperationsDialog& pDialog) {
    fOperations.push_back(pDialog.CurrentOptions().OperationType);
    TFileOperationsDialogScope::Execute(pDialog, fFolder);
  }};
  std::vector<TFileOperationType> fOperations;
  std::mutex fLock;
  // One caption per display created, in order, so its size also counts the operations that have
  // started.
  std::vector<std::string> fProgress;
};

} // namespace

// The three steps share one window and build on each other: alpha goes from a.txt and b.bin to
// a.txt alone, then gains top.txt, while the caption count goes 1, 2, 3.
TEST_F(FileOperationCommands, MoveCopyAndPasteRunThroughTheEngine) {
  auto form = Open();
  Ref<IHierarchicalElement> alpha = Folder(*form, "alpha"), beta = Folder(*form, "beta");
  ASSERT_TRUE(alpha && beta && Show(*form, alpha, {"a.txt", "b.bin"}));

  // Copy onto a name the folder holds: the engine's rule keeps what is there (no "a (copy).txt").
  Select(*form, "a.txt");
  // Stays in force for the Move below as well, which also goes to beta.
  fFolder = fTree.At("beta");
  form->Action("CmdCopyDetailsAction")->trigger();
  // The conflict leaves no change on disk to wait for, so the progress display is the sign that
  // the operation began.
  ASSERT_TRUE(PumpUntil([&] { return Progress().size() == 1; }, 20s));
  EXPECT_EQ(Progress().back(), "Copy");
  // The condition is never true, so this pumps events for the full 500 ms and gives a wrong
  // overwrite or a renamed copy time to appear.
  PumpUntil([] { return false; }, 500ms);
  EXPECT_EQ(fs::file_size(fTree.At("beta/a.txt")), 10u);
  EXPECT_FALSE(fs::exists(fTree.At("beta/a (copy).txt")));
  EXPECT_TRUE(fs::exists(fTree.At("alpha/a.txt")));

  // Move: the file leaves its folder and the views follow.
  Select(*form, "b.bin");
  form->Action("CmdMoveDetailsAction")->trigger();
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(fTree.At("beta/b.bin")); }, 20s));
  EXPECT_FALSE(fs::exists(fTree.At("alpha/b.bin")));
  ASSERT_EQ(Progress().size(), 2u);
  EXPECT_EQ(Progress().back(), "Move");
  EXPECT_TRUE(Show(*form, alpha, {"a.txt"}));

  // Ctrl+V of paths another program put on the clipboard as text: copied, never moved.
  auto* data = new QMimeData();
  data->setText(QString::fromStdString(fTree.At("top.txt")));
  // KDE's marker for a cut selection. The paste must still copy, which the surviving top.txt and
  // the "Copy" caption confirm.
  data->setData("application/x-kde-cutselection", "1");
  QApplication::clipboard()->setMimeData(data);
  TVirtualStringTreeEx* details = Details(*form);
  details->setFocus();
  // With no row selected, the paste is expected to land in the folder on display, alpha.
  details->ClearSelection();
  QTest::keyClick(details, Qt::Key_V, Qt::ControlModifier);
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(fTree.At("alpha/top.txt")); }, 20s));
  EXPECT_TRUE(fs::exists(fTree.At("top.txt")));
  ASSERT_EQ(Progress().size(), 3u);
  EXPECT_EQ(Progress().back(), "Copy");
  EXPECT_TRUE(Show(*form, alpha, {"a.txt", "top.txt"}));
  form->close();
}

// "Move / Copy" of the Scan tab offers every operation for the selected rows; a context menu's
// command (the tree's, a chart's) hands over the objects it was opened on.
TEST_F(FileOperationCommands, TheScanTabAndTheMenusOpenTheDialog) {
  auto form = Open();
  Ref<IHierarchicalElement> alpha = Folder(*form, "alpha"), beta = Folder(*form, "beta");
  ASSERT_TRUE(alpha && beta && Show(*form, alpha, {"a.txt", "b.bin"}));
  std::vector<std::string> rows;
  bool deleteOffered = false, copyOffered = false;
  fDialog.Shown = 0;
  // Cancels instead of executing, so no file is touched. The results go to locals captured by
  // reference and are overwritten by each dialog, so they must be checked before the next one
  // opens.
  TFileOperationsDialog::OnShown = [&](TFileOperationsDialog& pDialog) {
    ++fDialog.Shown;
    rows = pDialog.PreviewTexts();
    // isVisibleTo asks whether the button is hidden within the frame itself, whatever the state of
    // the windows around it.
    deleteOffered = pDialog.Frame()->RadioButton(TFileOperationType::DeleteOperation)->isVisibleTo(pDialog.Frame());
    copyOffered = pDialog.Frame()->RadioButton(TFileOperationType::CopyOperation)->isVisibleTo(pDialog.Frame());
    pDialog.CancelButton()->click();
  };
  Select(*form, "b.bin");
  form->Action("MoveDialogAction")->trigger();
  EXPECT_EQ(fDialog.Shown, 1);
  ASSERT_EQ(rows.size(), 1u);
  // A preview row joins its columns with " | ", so the part before the first separator is the
  // name. Without a separator, find yields npos and the whole text is compared.
  EXPECT_EQ(rows[0].substr(0, rows[0].find(" | ")), "b.bin");
  EXPECT_TRUE(deleteOffered && copyOffered);

  // The tree's menu on beta: Move opens the dialog for beta alone, offering only the move.
  SetFileCommandTargets(*form, {Ref<IHierarchicalObject>(beta)});
  form->UpdateActions();
  ASSERT_TRUE(form->Action("CmdMoveDetailsAction")->isEnabled());
  form->Action("CmdMoveDetailsAction")->trigger();
  SetFileCommandTargets(*form, {});
  EXPECT_EQ(fDialog.Shown, 2);
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].substr(0, rows[0].find(" | ")), "beta");
  // The first dialog left this true, so false can only come from the second one.
  EXPECT_FALSE(copyOffered);
  EXPECT_TRUE(fs::exists(fTree.At("beta/a.txt"))) << "a cancelled dialog ran its operation";
  form->close();
}

namespace {

// The real progress window, shown at once; the operation waits in Show until the test lets it go
// on, so that the user's Pause comes before the first file.
class THeldProgressDialog : public TWinProgressDialog {
public:
  THeldProgressDialog()
      : TWinProgressDialog(nullptr, TProgressDialogOptions{TProgressDialogOption::pdShowImmediately}, 0, "") {}
  void Show() override {
    TWinProgressDialog::Show();
    // Blocks the calling thread, so the operation must run off the thread that pumps the window's
    // events. The wait is capped at 400 × 50 ms, about 20 seconds, so a test that fails before
    // setting Release does not hold the operation forever.
    for (int i = 0; i < 400 && !Release.load(); ++i) std::this_thread::sleep_for(50ms);
  }
  // Atomic because the test sets it while the operation's thread polls it.
  std::atomic<bool> Release{false};
};

} // namespace

TEST_F(FileOperationCommands, ACopyHeldFromItsProgressWindowWaitsUntilTheUserResumesIt) {
  // An empty destination, so no name conflict can explain a missing b.bin. It is created before
  // Open so that the scan includes it.
  fTree.Dir("gamma");
  Ref<THeldProgressDialog> dialog = Make<THeldProgressDialog>();
  // Replaces the fixture's creator, so captions are not logged in this test. The captured Ref
  // keeps the dialog alive for as long as the creator is installed.
  SetProgressControlCreator([dialog](TProgressDialogOptions, const TProgressDialogStrings&, TProgressParentControl) {
    return Ref<IKivProgressControl>(dialog);
  });
  auto form = Open();
  Ref<IHierarchicalElement> alpha = Folder(*form, "alpha");
  ASSERT_TRUE(alpha && Show(*form, alpha, {"a.txt", "b.bin"}));
  Select(*form, "b.bin");
  fFolder = fTree.At("gamma");
  form->Action("CmdCopyDetailsAction")->trigger();

  QPushButton* pause = nullptr;
  ASSERT_TRUE(PumpUntil([&] {
    QWidget* window = dialog->Window();
    // Looked up anew on each pass, since Window() can be null until the dialog has built its
    // window.
    pause = window ? window->findChild<QPushButton*>(TWinProgressDialog::PauseName) : nullptr;
    return pause && pause->isVisible();
  }, 20s));
  EXPECT_EQ(pause->text().toStdString(), "Pause");
  pause->click();
  EXPECT_TRUE(dialog->GetUserPaused());
  EXPECT_EQ(pause->text().toStdString(), "Resume");
  // Released only after the pause is registered; the other way round, the file could be copied
  // before the click.
  dialog->Release = true;
  // Pumps for the full 1.5 seconds, long enough for a copy that ignored the pause to show up in
  // gamma.
  PumpUntil([] { return false; }, 1500ms);
  EXPECT_FALSE(fs::exists(fTree.At("gamma/b.bin"))) << "a held operation went on";
  auto* footer = dialog->Window()->findChild<QLabel*>(TWinProgressDialog::FooterName);
  ASSERT_NE(footer, nullptr);
  EXPECT_EQ(footer->text().toStdString(), "Paused");
  // Saves a picture of the paused window only when the environment variable names a directory;
  // otherwise nothing is written.
  if (const char* dir = std::getenv("KIV_SCREENSHOT_DIR")) dialog->Window()->grab().save(QString(dir) + "/progress-paused.png");

  // The same button toggles, so this second click resumes the operation.
  pause->click();
  EXPECT_FALSE(dialog->GetUserPaused());
  ASSERT_TRUE(PumpUntil([&] { return fs::exists(fTree.At("gamma/b.bin")); }, 20s));
  EXPECT_EQ(fs::file_size(fTree.At("gamma/b.bin")), 4096u);
  // The window goes away when the operation ends, so Window() is asked again on each pass rather
  // than kept in a pointer.
  EXPECT_TRUE(PumpUntil([&] { return dialog->Window() == nullptr; }, 20s));
  form->close();
}
