// The file-operations dialog offscreen: the preview of each operation, the record the dialog
// writes back, the stored destinations, the checks that keep it open, Execute running the
// operation, the destination tree offering the user's desktop, and the deduplication preview
// over duplicate groups on two drives.
#include "fileops/engine/Kiv.FileOperations.h"
#include "lib/settings/Kiv.GlobalOptions.h"
#include "model/Kiv.Hierarchical.Data.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/io/Kiv.PathUtils.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "shell/controls/Kiv.Shell.List.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "shell/controls/Kiv.Shell.Tree.h"
#include "testsupport/Kiv.Test.DialogRecorder.h"
#include "testsupport/Kiv.Test.Manifest.h"
#include "testsupport/Kiv.Test.TempDir.h"
#include "testsupport/Kiv.Test.Wait.h"
#include "ui/controls/Kiv.UI.CheckControls.h"
#include "ui/controls/Kiv.UI.DialogHeader.h"
#include "fileops/dialogs/Kiv.UI.FileOperations.Dialog.h"
#include "fileops/dialogs/Kiv.UI.FileOperations.Frame.h"
#include "fileops/dialogs/Kiv.UI.FileOperations.ShellRunner.h"
#include "shell/controls/Kiv.Shell.OperationRunner.h"
#include "lib/core/Kiv.Progress.h"
#include "ui/controls/Kiv.UI.PageControl.h"
#include "ui/controls/Kiv.UI.PreviewListFrame.h"
#include "ui/controls/Kiv.UI.VirtualTree.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace kiv {
namespace {

using F = TFileOperationType;
namespace fs = std::filesystem;

// lstat looks at the link itself, so a symbolic link counts as existing even when its target is
// gone.
bool Exists(const std::string& pPath) {
  struct stat st {};
  return lstat(pPath.c_str(), &st) == 0;
}

// A member of a duplicate group, and the group.
class TMember : public THierarchicalObject, public virtual IChild<Ref<IHierarchicalObject>> {
public:
  // The size is set to 4 without a look at the disk. The change time is not set here; a test that
  // depends on it stores it later with SetValue.
  explicit TMember(const std::string& pPath) : THierarchicalObject(nullptr) {
    SetFullPath(pPath);
    StoreSize(4);
  }
  THierarchicalObjectType GetHierarchicalObjectType() override { return THierarchicalObjectType::htFile; }
  Ref<IHierarchicalObject> GetParent() override { return Ref<IHierarchicalObject>(fParent); }
  void SetParent(const Ref<IHierarchicalObject>& pParent) override { fParent = pParent.Get(); }

private:
  // A plain pointer, because the group already holds its members by Ref and a counted pointer back
  // would make a cycle. The group has to live for as long as a member is asked for its parent.
  IHierarchicalObject* fParent = nullptr;
};

class TGroup : public THierarchicalObject, public virtual IFileGroup {
public:
  explicit TGroup(const std::string& pName) : THierarchicalObject(nullptr) { SetFullPath("/" + pName); }
  THierarchicalObjectType GetHierarchicalObjectType() override { return THierarchicalObjectType::htFileCollection; }
  std::vector<Ref<IHierarchicalObject>> GetChildren() override { return fMembers; }
  // Links both ways: the member learns its parent, and the group keeps the member alive.
  void Add(const Ref<TMember>& pMember) {
    pMember->SetParent(Ref<IHierarchicalObject>(this));
    fMembers.push_back(Ref<IHierarchicalObject>(pMember));
  }

private:
  std::vector<Ref<IHierarchicalObject>> fMembers;
};

// Gives each test options of its own and controls what would otherwise depend on the machine or
// the user. The options instance, the administrator check and the OnShown hook are global or
// static, so TearDown puts the last two back for the next test.
class FileOperationsDialog : public ::testing::Test {
protected:
  void SetUp() override {
    fOptions = Make<TKIVVedoZaredGlobalOptions>(
        nullptr, TGlobalOptionsConfig::Create(fSettings.File("Options.xml"), TSaveBeforeDestroy::sbdNever, 0, false));
    fOptions->AssignToGlobalInstance();
    fWasAdministrator = TMoveOptionsFrame::IsAdministrator;
    // Every test runs as if by an administrator, whoever really runs it, so what the frame offers
    // does not change with the account.
    TMoveOptionsFrame::IsAdministrator = [] { return true; };
  }
  void TearDown() override {
    // The hook holds a lambda that refers to local variables of the finished test and must not be
    // called again.
    TFileOperationsDialog::OnShown = nullptr;
    TMoveOptionsFrame::IsAdministrator = fWasAdministrator;
  }

  // Shows the dialog, lets pAct work on it, and returns its result.
  static int Show(const THierarchicalObjects& pObjects, TFileOperationOptions& pOptions, TFileOperationDialogOptions pDialog,
                  std::function<void(TFileOperationsDialog&)> pAct) {
    // The dialog calls the hook once it is open, and ShowFileOperationDialog returns only after it
    // has closed. The action passed in therefore has to press a button that closes it. In these
    // tests the result is 1 for Execute, 2 for Cancel and 3 for Save & Close.
    TFileOperationsDialog::OnShown = std::move(pAct);
    return TFileOperationsDialog::ShowFileOperationDialog(pObjects, pOptions, pDialog);
  }

  test::TTempDir fSettings{"kiv-options"};
  test::TTempDir fDir;
  Ref<TKIVVedoZaredGlobalOptions> fOptions;
  std::function<bool()> fWasAdministrator;
};

TEST_F(FileOperationsDialog, PreviewOfEachOperationAndTheRecordSaveAndCloseReturns) {
  const std::string file = fDir.Write("a/b.txt", "bb");
  const std::string other = fDir.Write("c.txt", "c");
  // Move and copy share "MovePath", zip reads "ZipPath" and execute reads "ExecPath"; delete has
  // no destination.
  fOptions->WriteString("MovePath", fDir.File("moved"));
  fOptions->WriteString("ZipPath", fDir.File("old.zip"));
  fOptions->WriteString("ExecPath", "/usr/bin/md5sum");
  struct TCase {
    F Operation;
    std::string Title;
    std::string FirstRow;
    std::string Destination;
  };
  // A row joins name, source folder and target with " | ". For a move, b.txt from "a/" goes to
  // "moved/b.txt": the name is put after the stored folder. A delete row ends after the source
  // folder, and an execute row is the command line with the file in quotes.
  const std::vector<TCase> cases = {
      {F::MoveOperation, "Move", "b.txt | " + fDir.File("a/") + " | " + fDir.File("moved/b.txt"), fDir.File("moved")},
      {F::CopyOperation, "Copy", "b.txt | " + fDir.File("a/") + " | " + fDir.File("moved/b.txt"), fDir.File("moved")},
      {F::ZipOperation, "Zip", "b.txt | " + fDir.File("a/") + " | " + fDir.File("old.zip/b.txt"), fDir.File("old.zip")},
      {F::DeleteOperation, "Delete", "b.txt | " + fDir.File("a/"), ""},
      {F::ExecOperation, "Execute", "/usr/bin/md5sum \"" + file + "\"", "/usr/bin/md5sum"},
  };
  for (const TCase& c : cases) {
    TFileOperationOptions options;
    // The destination given here must lose against the stored one, both in the preview and in the
    // record that comes back.
    options.Create("/ignored", c.Operation, {}, TFileCollisionBehavior::ReplaceExisting, -1);
    TFileOperationDialogOptions dialog;
    dialog.MarkState = TMarkState::ms_Selected;
    // With a single operation available there is nothing to choose, so the radio buttons are
    // expected to be hidden.
    dialog.AvailableOperations = {c.Operation};
    std::vector<std::string> rows;
    std::string title, counted;
    // Both start with the opposite of what is expected, so a hook that never ran cannot pass for a
    // success.
    bool choiceHidden = false, ownershipShown = true;
    const int result = Show({TFileOperation::CreatePathObject(file, nullptr, false), TFileOperation::CreatePathObject(other, nullptr, false)},
                            options, dialog, [&](TFileOperationsDialog& d) {
                              rows = d.PreviewTexts();
                              title = d.HeaderFrame()->HeaderTitleLabel()->text().toStdString();
                              counted = d.NumberOfFilesLabel()->text().toStdString();
                              // isVisibleTo asks whether the button would show if the frame did,
                              // so the answer concerns the button's own state.
                              choiceHidden = !d.Frame()->RadioButton(F::CopyOperation)->isVisibleTo(d.Frame());
                              ownershipShown = d.Frame()->AllowDifferentOwnershipCheckBox()->isVisibleTo(d.Frame());
                              d.CloseButton()->click();
                            });
    const std::string name = c.Title;
    EXPECT_EQ(result, 3) << name;
    ASSERT_EQ(rows.size(), 2u) << name;
    EXPECT_EQ(rows[0], c.FirstRow) << name;
    EXPECT_EQ(title, c.Title) << name;
    EXPECT_EQ(counted, "2") << name;
    EXPECT_TRUE(choiceHidden) << name;
    EXPECT_FALSE(ownershipShown) << name;
    // What the dialog showed is what it wrote back: the stored destination, not the caller's.
    EXPECT_EQ(options.OperationType, c.Operation) << name;
    if (!c.Destination.empty()) {
      EXPECT_EQ(options.Destination, c.Destination) << name;
    }
    EXPECT_EQ(options.CollisionBehavior, TFileCollisionBehavior::ReplaceExisting) << name;
    // Save && Close runs nothing.
    EXPECT_TRUE(Exists(file)) << name;
    EXPECT_FALSE(Exists(fDir.File("moved"))) << name;
  }
}

TEST_F(FileOperationsDialog, SettingsAreStoredUnlessCancelled) {
  const std::string file = fDir.Write("a.txt", "a");
  // Cancel comes first, while the options are still empty. The defaults given to ReadString and
  // ReadInteger then come back, which shows that no key was written; the second pass writes them.
  for (const bool cancel : {true, false}) {
    TFileOperationOptions options;
    options.Create("/x", F::CopyOperation, {}, TFileCollisionBehavior::KeepExisting, -1);
    TFileOperationDialogOptions dialog;
    dialog.AvailableOperations = TFileOperationTypeSet::FromMask(767);
    const int result = Show({TFileOperation::CreatePathObject(file, nullptr, false)}, options, dialog, [&](TFileOperationsDialog& d) {
      d.Frame()->PathEdit()->setText(QString::fromStdString(fDir.File("copies")));
      d.Frame()->LogOperationsCheckBox()->setChecked(true);
      d.Frame()->SetLogFile(fDir.File("ops.csv"));
      // Index 2 stands for replacing existing files: the same 2 is stored, and the record gets
      // ReplaceExisting.
      d.Frame()->HandleExistingFilesComboBox()->setCurrentIndex(2);
      (cancel ? d.CancelButton() : d.CloseButton())->click();
    });
    EXPECT_EQ(result, cancel ? 2 : 3);
    // A copy stores its folder under "MovePath", the key it shares with a move.
    EXPECT_EQ(fOptions->ReadString("MovePath", "none"), cancel ? "none" : fDir.File("copies"));
    EXPECT_EQ(fOptions->ReadBool("FileOp_CreateLogFile", false), !cancel);
    EXPECT_EQ(fOptions->ReadString("FileOp_LogFilePath", ""), cancel ? "" : fDir.File("ops.csv"));
    EXPECT_EQ(fOptions->ReadInteger("FileOp_CollisionBehavior", -1), cancel ? -1 : 2);
    if (!cancel) {
      EXPECT_TRUE(options.CreateLogFile);
      EXPECT_EQ(options.LogFileName, fDir.File("ops.csv"));
      EXPECT_EQ(options.CollisionBehavior, TFileCollisionBehavior::ReplaceExisting);
    }
  }
}

TEST_F(FileOperationsDialog, InvalidDestinationsKeepTheDialogOpen) {
  const std::string file = fDir.Write("a.txt", "a");
  struct TCase {
    F Operation;
    std::string Destination;
    std::string Shown;
  };
  // The ending ".ZIP" in capitals is refused as no zip file path. The second text does not name a
  // folder and gets the general message.
  const std::vector<TCase> cases = {
      {F::ZipOperation, fDir.File("archive.ZIP"), "is not a zip file path"},
      {F::MoveOperation, "no path at all", "The destination path is not valid."},
  };
  for (const TCase& c : cases) {
    testing::TDialogRecorder recorder;
    TFileOperationOptions options;
    options.Create("", c.Operation, {}, TFileCollisionBehavior::KeepExisting, -1);
    TFileOperationDialogOptions dialog;
    dialog.AvailableOperations = {c.Operation};
    bool stillOpen = false;
    const int result = Show({TFileOperation::CreatePathObject(file, nullptr, false)}, options, dialog, [&](TFileOperationsDialog& d) {
      d.Frame()->PathEdit()->setText(QString::fromStdString(c.Destination));
      // The checks run inside the click, so the dialog's visibility can be read straight after it.
      // Since it stays open, Cancel has to end it, which is why the result is 2.
      d.OKButton()->click();
      stillOpen = d.isVisible();
      d.CancelButton()->click();
    });
    EXPECT_EQ(result, 2) << c.Destination;
    EXPECT_TRUE(stillOpen) << c.Destination;
    ASSERT_FALSE(recorder->Shown.empty()) << c.Destination;
    EXPECT_NE(recorder->Shown.back().find(c.Shown), std::string::npos) << recorder->Shown.back();
    EXPECT_TRUE(Exists(file));
  }
}

TEST_F(FileOperationsDialog, ExecuteRunsTheOperationAndNoItemsDisableIt) {
  const std::string file = fDir.Write("src/a.txt", "a");
  TFileOperationOptions options;
  options.Create("", F::MoveOperation, {}, TFileCollisionBehavior::KeepExisting, -1);
  TFileOperationDialogOptions dialog;
  dialog.AvailableOperations = {F::MoveOperation};
  // Shared with the callback, which runs after the dialog has returned. Its own copy of the
  // pointer keeps the flag alive however late the operation ends.
  auto finished = std::make_shared<bool>(false);
  dialog.FileOperationFinished = [finished](const std::vector<EObjectOperationErrors::TFailure>& pFailures) {
    *finished = pFailures.empty();
  };
  const int result = Show({TFileOperation::CreatePathObject(file, nullptr, false)}, options, dialog, [&](TFileOperationsDialog& d) {
    d.Frame()->PathEdit()->setText(QString::fromStdString(fDir.File("dst")));
    d.OKButton()->click();
  });
  EXPECT_EQ(result, 1);
  EXPECT_EQ(options.Destination, fDir.File("dst"));
  // The result 1 says only that the operation was started. The main thread's queue has to be
  // worked off until the callback reports an end without failures, for a minute at most; only then
  // can the files be checked.
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return *finished; }, std::chrono::minutes(1)));
  EXPECT_TRUE(Exists(fDir.File("dst/a.txt")));
  EXPECT_FALSE(Exists(file));

  bool enabled = true;
  std::string hint;
  // An empty selection: the button is disabled and its tooltip gives the reason, worded for the
  // operation.
  Show({}, options, dialog, [&](TFileOperationsDialog& d) {
    enabled = d.OKButton()->isEnabled();
    hint = d.OKButton()->toolTip().toStdString();
    d.CancelButton()->click();
  });
  EXPECT_FALSE(enabled);
  EXPECT_EQ(hint, "No items to move");

  // A record of an operation the dialog offers no choice for is shown as a move, not refused.
  TFileOperationOptions compress;
  compress.Create("", F::CompressOperation, {}, TFileCollisionBehavior::KeepExisting, -1);
  bool moveShown = false;
  EXPECT_EQ(Show({TFileOperation::CreatePathObject(fDir.File("dst/a.txt"), nullptr, false)}, compress, {},
                 [&](TFileOperationsDialog& d) {
                   moveShown = d.Frame()->RadioButton(F::MoveOperation)->isChecked();
                   d.CancelButton()->click();
                 }),
            2);
  EXPECT_TRUE(moveShown);
}

TEST_F(FileOperationsDialog, AFolderOpenedInTheDestinationListIsWhereTheMoveGoes) {
  const std::string file = fDir.Write("src/a.txt", "a");
  // Two folders side by side, so that the list has a choice and the one opened is not simply the
  // only one.
  fs::create_directories(fDir.File("dst/inner"));
  fs::create_directories(fDir.File("dst/other"));
  TFileOperationOptions options;
  options.Create("", F::MoveOperation, {}, TFileCollisionBehavior::KeepExisting, -1);
  TFileOperationDialogOptions dialog;
  dialog.AvailableOperations = {F::MoveOperation, F::CopyOperation};
  auto finished = std::make_shared<bool>(false);
  dialog.FileOperationFinished = [finished](const std::vector<EObjectOperationErrors::TFailure>& pFailures) {
    *finished = pFailures.empty();
  };
  std::vector<std::string> shown;
  std::string treeFolder;
  const int result = Show({TFileOperation::CreatePathObject(file, nullptr, false)}, options, dialog, [&](TFileOperationsDialog& d) {
    TKivShellList* list = d.Frame()->DestinationList();
    ASSERT_TRUE(list);
    ASSERT_TRUE(list->isVisibleTo(&d));
    list->SetPath(fDir.File("dst"));
    for (TKivShellListItem* item : list->ShellItems()) shown.push_back(item->Caption);
    // Selecting "inner" and pressing Enter opens it. The tree moves along, and Execute then takes
    // the opened folder as the destination although nothing was typed into the path field.
    list->SetSelectedFiles({"inner"});
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(list, &enter);
    treeFolder = d.Frame()->DestinationTree()->SelectedFolder();
    d.OKButton()->click();
  });
  EXPECT_EQ(shown, (std::vector<std::string>{"inner", "other"}));
  EXPECT_EQ(treeFolder, fDir.File("dst/inner")) << "the tree follows the list";
  EXPECT_EQ(result, 1);
  // The record carries the folder that was opened, not "dst", where the list started.
  EXPECT_EQ(options.Destination, fDir.File("dst/inner"));
  ASSERT_TRUE(TMainThreadQueue::PumpUntil([&] { return *finished; }, std::chrono::minutes(1)));
  EXPECT_TRUE(Exists(fDir.File("dst/inner/a.txt")));
  EXPECT_FALSE(Exists(file));
}

TEST_F(FileOperationsDialog, TheDestinationListsKeysAndMenusRunTheShellCommandsThroughTheirHandlers) {
  const std::string file = fDir.Write("src/a.txt", "a");
  fDir.Write("dst/old.txt", "o");
  TFileOperationOptions options;
  options.Create("", F::CopyOperation, {}, TFileCollisionBehavior::KeepExisting, -1);
  TFileOperationDialogOptions dialog;
  dialog.AvailableOperations = {F::MoveOperation, F::CopyOperation};
  std::vector<TCommandSource> sources;
  bool madeRowSelected = false;
  Show({TFileOperation::CreatePathObject(file, nullptr, false)}, options, dialog, [&](TFileOperationsDialog& d) {
    TKivShellList* list = d.Frame()->DestinationList();
    ASSERT_TRUE(list);
    list->SetPath(fDir.File("dst"));
    // A handler that refuses: the key's command is asked about and does nothing.
    list->OnBeforeCommand = [&](TBeforeCommandEventArgs& pArgs) {
      sources.push_back(pArgs.fCommandSource);
      // Refuses the delete alone; other commands pass. The source of each command is noted before
      // the decision, so a refused one is recorded too.
      pArgs.fCancel = pArgs.fCommand == TShellAction::saDelete;
    };
    list->SetSelectedFiles({"old.txt"});
    QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier);
    QApplication::sendEvent(list, &del);
    // What New > Shortcut in the list's background menu runs.
    EXPECT_TRUE(list->CreateShortcut(fDir.File("src")));
    // The new shortcut has to be the selected row straight away: "src" becomes "src.desktop" in
    // the listed folder.
    madeRowSelected = list->Selected() && list->Selected()->Name == "src.desktop";
    d.CancelButton()->click();
  });
  EXPECT_TRUE(Exists(fDir.File("dst/old.txt")));
  ASSERT_FALSE(sources.empty());
  // The delete key was the first command, and its source has to be the keyboard.
  EXPECT_EQ(sources.front(), TCommandSource::Keyboard);
  EXPECT_TRUE(Exists(fDir.File("dst/src.desktop")));
  EXPECT_TRUE(madeRowSelected);
}

// The destination list's destructive key asks first, and its drops and deletes run as operations
// of the engine (with their progress display), not on the dialog's thread.
TEST_F(FileOperationsDialog, TheDestinationListAsksBeforeDeletingAndRunsDropsAsOperations) {
  const std::string file = fDir.Write("src/a.txt", "a");
  const std::string dropped = fDir.Write("drop/d.txt", "dropped");
  fDir.Write("dst/old.txt", "o");
  // From here on the list's deletes and drops go through the engine. The runner and the creator
  // below apply to the whole program, so both are taken away at the end of the test.
  RegisterShellOperationRunner();
  std::vector<std::string> progress;
  // Notes one caption for each operation that asks for a progress display and returns a dummy, so
  // no window appears.
  SetProgressControlCreator([&progress](TProgressDialogOptions, const TProgressDialogStrings& pStrings, TProgressParentControl) {
    progress.push_back(pStrings.Caption);
    return Ref<IKivProgressControl>(Make<TDummyProgressControl>());
  });
  kiv::testing::TDialogRecorder user;
  TFileOperationOptions options;
  options.Create("", F::CopyOperation, {}, TFileCollisionBehavior::KeepExisting, -1);
  TFileOperationDialogOptions dialog;
  dialog.AvailableOperations = {F::MoveOperation, F::CopyOperation};
  Show({TFileOperation::CreatePathObject(file, nullptr, false)}, options, dialog, [&](TFileOperationsDialog& d) {
    TKivShellList* list = d.Frame()->DestinationList();
    ASSERT_TRUE(list);
    list->SetPath(fDir.File("dst"));
    // The selection is made anew on each call, so the second key press does not depend on what the
    // first one left behind.
    auto shiftDelete = [&] {
      list->SetSelectedFiles({"old.txt"});
      QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::ShiftModifier);
      QApplication::sendEvent(list, &del);
    };
    // No: asked, and the file stays.
    user->Answer = mrNo;
    shiftDelete();
    ASSERT_EQ(user->Shown.size(), 1u);
    EXPECT_NE(user->Shown[0].find("permanently delete"), std::string::npos) << user->Shown[0];
    // Gives an operation started by mistake the time to delete the file before its presence is
    // checked.
    test::PumpFor(std::chrono::milliseconds(300));
    EXPECT_TRUE(Exists(fDir.File("dst/old.txt")));
    // Yes: gone through an operation of the engine, asked once.
    user->Answer = mrYes;
    shiftDelete();
    // The delete runs outside the key event, so the test waits for the file to go, at most twenty
    // seconds.
    EXPECT_TRUE(test::WaitFor([&] { return !Exists(fDir.File("dst/old.txt")); }, std::chrono::seconds(20)));
    // The count includes the refused attempt: one question for each key press and none from the
    // operation itself.
    EXPECT_EQ(user->Shown.size(), 2u);
    // A drop: moved by an operation, and the list shows it once it has ended.
    EXPECT_EQ(list->DropFiles({dropped}, TKivDropEffect::deMove, nullptr), TKivDropEffect::deMove);
    // Waits for the file and for its row, since the list is refreshed only after the operation has
    // moved the file.
    EXPECT_TRUE(test::WaitFor([&] { return Exists(fDir.File("dst/d.txt")) && list->FindItemByName("d.txt"); },
                              std::chrono::seconds(20)));
    EXPECT_FALSE(Exists(dropped));
    d.CancelButton()->click();
  });
  SetProgressControlCreator(nullptr);
  TShellOperationRunner::Set(nullptr);
  // The refused delete must not count: it never became an operation.
  EXPECT_EQ(progress.size(), 2u) << "the delete and the drop each ran with a progress display";
  std::ifstream in(fDir.File("dst/d.txt"));
  std::string text;
  std::getline(in, text);
  EXPECT_EQ(text, "dropped");
}

TEST_F(FileOperationsDialog, TheDestinationListShowsAFolderWithTheColumnsItWasLeftWith) {
  const std::string file = fDir.Write("src/a.txt", "a");
  fs::create_directories(fDir.File("dst/inner"));
  TKivViewStateStore::SetDefault(std::make_shared<TKivViewStateStore>(fDir.File("config/ViewStates")));
  // A destructor does the reset, so it also happens when a failed assertion leaves the test early.
  struct TRestore {
    ~TRestore() { TKivViewStateStore::SetDefault(nullptr); }
  } restore;
  TFileOperationOptions options;
  options.Create("", F::MoveOperation, {}, TFileCollisionBehavior::KeepExisting, -1);
  TFileOperationDialogOptions dialog;
  dialog.AvailableOperations = {F::MoveOperation, F::CopyOperation};
  const TShellColumnId type = TShellColumns::StorageType();
  std::vector<bool> typeShown;
  // The same steps run twice. The first dialog finds the column visible and hides it; the second
  // has to find it hidden, which gives true and then false. The state is read before the change,
  // otherwise both would be false.
  for (int run = 0; run < 2; ++run)
    Show({TFileOperation::CreatePathObject(file, nullptr, false)}, options, dialog, [&](TFileOperationsDialog& d) {
      TKivShellList* list = d.Frame()->DestinationList();
      ASSERT_TRUE(list);
      list->SetPath(fDir.File("dst"));
      typeShown.push_back(list->IsColumnVisible(type));
      list->SetColumnVisibility(type, false);
      d.CancelButton()->click();
    });
  EXPECT_EQ(typeShown, (std::vector<bool>{true, false})) << "the second dialog remembers the first one's columns";
  EXPECT_TRUE(Exists(fDir.File("config/ViewStates")));
}

TEST_F(FileOperationsDialog, TheDestinationTreeOffersTheDesktopThatUserDirsNames) {
  const std::string file = fDir.Write("src/a.txt", "a");
  const std::string desktop = fDir.File("Schreibtisch");
  fs::create_directories(desktop + "/Projekt");
  const char* old = std::getenv("XDG_DESKTOP_DIR");
  const std::string saved = old ? old : "";
  // The environment changes first and the namespace reads its locations again after it; in the
  // other order it would still know the old desktop. TRestore below keeps the same order on the
  // way back.
  setenv("XDG_DESKTOP_DIR", desktop.c_str(), 1);
  TShellNamespace::ReloadLocations();
  struct TRestore {
    std::string Saved;
    ~TRestore() {
      // An empty saved text stands for a variable that was not set, so it is removed instead of
      // being set to nothing.
      if (Saved.empty()) unsetenv("XDG_DESKTOP_DIR");
      else setenv("XDG_DESKTOP_DIR", Saved.c_str(), 1);
      TShellNamespace::ReloadLocations();
    }
  } restore{saved};
  TFileOperationOptions options;
  options.Create("", F::MoveOperation, {}, TFileCollisionBehavior::KeepExisting, -1);
  TFileOperationDialogOptions dialog;
  dialog.AvailableOperations = {F::MoveOperation, F::CopyOperation};
  bool offered = false;
  std::vector<std::string> children;
  Show({TFileOperation::CreatePathObject(file, nullptr, false)}, options, dialog, [&](TFileOperationsDialog& d) {
    TKivShellTree* tree = d.Frame()->DestinationTree();
    ASSERT_TRUE(tree);
    // Among the pinned places, as the file manager shows them.
    for (TKivShellTreeNode* top : tree->TopLevelNodes()) {
      if (!top->AbsoluteItemIdList()->IsSpecialFolder(TKivShellFolder::SF_QUICKACCESS)) continue;
      // A node is expanded before its children are asked for, here and again for the desktop
      // below.
      tree->Expand(top);
      for (TKivShellTreeNode* place : tree->ChildrenOf(top)) {
        // Compared by path and not by caption, since the folder has a name of the test's own
        // choosing.
        if (place->FullPath() != desktop) continue;
        offered = true;
        tree->Expand(place);
        for (TKivShellTreeNode* child : tree->ChildrenOf(place)) children.push_back(child->Caption());
      }
    }
    d.CancelButton()->click();
  });
  EXPECT_TRUE(offered);
  EXPECT_EQ(children, std::vector<std::string>{"Projekt"}) << "the desktop's own folders";
}

TEST_F(FileOperationsDialog, DeduplicationPreviewOnTwoDrives) {
  // Two drives: this folder's file system and /dev/shm.
  struct stat shm {}, here {};
  // Two paths lie on the same file system when their device numbers are equal. Hard links cannot
  // cross file systems, so without a second one there would be nothing to tell apart.
  if (stat("/dev/shm", &shm) != 0 || stat(fDir.Path().c_str(), &here) != 0 || shm.st_dev == here.st_dev)
    GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  test::TTempDir other("kiv-shm", "/dev/shm");
  // The first group has two copies here and one on the other drive; the second has one on each, so
  // neither of its members has a partner on its own drive.
  auto group = Make<TGroup>("report.txt");
  auto local1 = Make<TMember>(fDir.Write("one/report.txt", "same"));
  auto local2 = Make<TMember>(fDir.Write("two/report.txt", "same"));
  auto far = Make<TMember>(other.Write("report.txt", "same"));
  auto single = Make<TGroup>("single.txt");
  auto lonely1 = Make<TMember>(fDir.Write("one/single.txt", "x"));
  auto lonely2 = Make<TMember>(other.Write("single.txt", "x"));
  for (const auto& m : {local1, local2, far}) group->Add(m);
  for (const auto& m : {lonely1, lonely2}) single->Add(m);
  // The later changed file is kept.
  struct timespec older[2] = {{1000000, 0}, {1000000, 0}};
  // Sets the second local copy back to 1,000,000 seconds after the epoch, in 1970, so the first
  // one is the later and is kept. This has to come before the loop below, which reads the times
  // into the members.
  utimensat(AT_FDCWD, local2->GetFullPath().c_str(), older, 0);
  for (const Ref<TMember>& m : {local1, local2, far, lonely1, lonely2})
    m->SetValue(TMetaDataHelper::FromViewType(TViewType::vt_LastChange),
                TVariant::FileTime(TFile::GetFileTimes(m->GetFullPath()).LastChange.Date));
  TFileOperationOptions options;
  options.Create("", F::Deduplicate, {}, TFileCollisionBehavior::KeepExisting, -1);
  TFileOperationDialogOptions dialog;
  dialog.AvailableOperations = {F::Deduplicate};
  // The checked members are the ones to be replaced: local2, far and lonely1. local1 and lonely2
  // stay unchecked.
  dialog.MarkState = TMarkState::ms_Checked;
  dialog.Groups = {Ref<IHierarchicalObject>(group), Ref<IHierarchicalObject>(single)};
  const THierarchicalObjects checked = {Ref<IHierarchicalObject>(local2), Ref<IHierarchicalObject>(far),
                                        Ref<IHierarchicalObject>(lonely1)};
  std::vector<std::string> perDrive, crossDrive;
  bool driveChoice = false, notice = false;
  // /dev/shm stands for a network drive: the notice shows until the user no longer wants it.
  const std::string farDrive = TFileOperation::DriveOf(far->GetFullPath());
  auto wasRemote = TFileOperationsDialog::IsRemoteDrive;
  // Replaces the static check so that the test decides which drive is remote; the old one is put
  // back after the second dialog.
  TFileOperationsDialog::IsRemoteDrive = [farDrive](const std::string& pDrive) { return pDrive == farDrive; };
  const int result = Show(checked, options, dialog, [&](TFileOperationsDialog& d) {
    notice = d.WarningPanel()->isVisibleTo(&d);
    d.DontShowAgainCheckBox()->setChecked(true);
    // Read before the choice changes: PreviewTexts returns the rows as they are now, so the order
    // of reading and clicking separates the two results.
    perDrive = d.PreviewTexts();
    driveChoice = d.Frame()->DeduplicationOptionsPanel()->isVisibleTo(d.Frame());
    d.Frame()->DeduplicateCrossDriveRB()->click();
    // The reference drive is the one that holds local1. Links on that drive stay hard links, and
    // copies on other drives become symbolic links into it.
    d.Frame()->ReferenceDriveComboBox()->setCurrentText(QString::fromStdString(TFileOperation::DriveOf(local1->GetFullPath())));
    crossDrive = d.PreviewTexts();
    d.OKButton()->click();
  });
  EXPECT_EQ(result, 1);
  EXPECT_TRUE(driveChoice);
  EXPECT_TRUE(notice);
  // A copy goes into the second dialog, so the record written by the first is still untouched for
  // the checks at the end.
  TFileOperationOptions again = options;
  Show(checked, again, dialog, [&](TFileOperationsDialog& d) {
    // Overwrites the first answer, which has been checked by now. The box ticked in the first
    // dialog must have been remembered.
    notice = d.WarningPanel()->isVisibleTo(&d);
    d.CancelButton()->click();
  });
  TFileOperationsDialog::IsRemoteDrive = wasRemote;
  EXPECT_FALSE(notice) << "shown again after \"Don't show again\"";
  // Finds the row of a file by " | name | folder/" and returns the text before the first " | ",
  // which is the operation. The name alone would not do, since the three copies share it. "No
  // change | report.txt | /x/one/" gives "No change", and a file without a row gives "missing".
  auto row = [](const std::vector<std::string>& pRows, const std::string& pPath) {
    const std::string name = fs::path(pPath).filename();
    const std::string folder = fs::path(pPath).parent_path().string() + "/";
    for (const std::string& r : pRows)
      if (r.find(" | " + name + " | " + folder) != std::string::npos) return r.substr(0, r.find(" | "));
    return std::string("missing");
  };
  // Groups by name; in a group the kept file, then what is replaced, then what stays.
  ASSERT_GE(perDrive.size(), 4u);
  std::vector<std::string> operations;
  // The group's own row starts with the separator, so its operation is the empty text; the three
  // members follow in a fixed order.
  for (size_t i = 0; i < 4; ++i) operations.push_back(perDrive[i].substr(0, perDrive[i].find(" | ")));
  EXPECT_EQ(operations, (std::vector<std::string>{"", "Target for hard link", "Replace with hard link", "No change"}))
      << ::testing::PrintToString(perDrive);
  EXPECT_NE(perDrive[0].find("report.txt"), std::string::npos) << perDrive[0];
  // Per drive: the two local copies share one; the far copy and the lonely ones have no partner.
  EXPECT_EQ(row(perDrive, local1->GetFullPath()), "Target for hard link");
  // Both local copies lie on one drive and local2 is checked, so it becomes a hard link to local1.
  EXPECT_EQ(row(perDrive, local2->GetFullPath()), "Replace with hard link");
  EXPECT_EQ(row(perDrive, far->GetFullPath()), "No change");
  EXPECT_EQ(row(perDrive, lonely1->GetFullPath()), "No change");
  // Across drives the far copy points to the reference drive's file through a symbolic link.
  EXPECT_EQ(row(crossDrive, local1->GetFullPath()), "Target for hard link");
  EXPECT_EQ(row(crossDrive, far->GetFullPath()), "Replace with symbolic link");
  // A group without an unchanged member on the reference drive keeps its member there.
  EXPECT_EQ(row(crossDrive, lonely1->GetFullPath()), "Target for hard link");
  EXPECT_EQ(row(crossDrive, lonely2->GetFullPath()), "No change");
  // The record goes back to the caller; nothing ran.
  EXPECT_EQ(options.OperationType, F::Deduplicate);
  EXPECT_TRUE(options.UseSymLinksForOtherDrives);
  EXPECT_EQ(options.DeduplicationLinkType, TLinkType::ltHardLink);
  EXPECT_EQ(options.DeduplicationRefDrive, TFileOperation::DriveOf(local1->GetFullPath()));
  // A link count of 1 shows that local2 is still a file of its own and was not linked to local1.
  EXPECT_EQ(fs::hard_link_count(local2->GetFullPath()), 1u);
}

} // namespace
} // namespace kiv

namespace kiv {
namespace {

// Pictures of the dialog for a move with its preview and of a deduplication; taken under Xvfb by
// docs/screenshot-file-operations.sh.
TEST_F(FileOperationsDialog, Pictures) {
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  // The first check comes before the skip message can matter in an ordinary run: without the
  // variable or under another platform plugin the test is skipped and writes no picture.
  if (!dir || QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "set KIV_SCREENSHOT_DIR and run under Xvfb";
  THierarchicalObjects objects;
  for (const char* name : {"photos/2019/beach.jpg", "photos/2019/city.jpg", "music/old/track01.flac", "notes.txt"})
    objects.push_back(TFileOperation::CreatePathObject(fDir.Write(name, std::string(4096, 'x')), nullptr, false));
  fOptions->WriteString("MovePath", fDir.File("archive"));
  // Position and size are fixed so that the pictures come out alike, and the events of 700 ms are
  // worked off before the grab. Cancel ends the dialog, so no picture run moves a file.
  auto grab = [dir](TFileOperationsDialog& pDialog, const char* pName) {
    pDialog.move(0, 0);
    pDialog.resize(1200, 700);
    test::PumpFor(std::chrono::milliseconds(700));
    pDialog.grab().save(QString(dir) + "/" + pName);
    pDialog.CancelButton()->click();
  };
  TFileOperationOptions move;
  move.Create("", F::MoveOperation, {TFileOperationFlag::PreserveTimestamps}, TFileCollisionBehavior::RenameExisting, 1);
  move.CreateUndoScript = true;
  move.UndoScriptName = fDir.File("undo-move.sh");
  TFileOperationDialogOptions dialog;
  dialog.MarkState = TMarkState::ms_Selected;
  dialog.AvailableOperations = TFileOperationTypeSet::FromMask(767);
  Show(objects, move, dialog, [&](TFileOperationsDialog& d) { grab(d, "file-operations-move.png"); });

  // Passing the items to a program, one after the other.
  fOptions->SetSingleThreadedFileOperations(true);
  fOptions->WriteString("ExecPath", "/usr/bin/md5sum");
  TFileOperationOptions exec;
  exec.Create("/usr/bin/md5sum", F::ExecOperation, {}, TFileCollisionBehavior::KeepExisting, -1);
  Show(objects, exec, dialog, [&](TFileOperationsDialog& d) { grab(d, "file-operations-execute.png"); });

  // Deduplication of two groups.
  auto group = Make<TGroup>("beach.jpg");
  // Writes over the photo made above, so that both copies hold the same four bytes.
  auto kept = Make<TMember>(fDir.Write("photos/2019/beach.jpg", "same"));
  auto copy = Make<TMember>(fDir.Write("backup/beach.jpg", "same"));
  group->Add(kept);
  group->Add(copy);
  TFileOperationOptions dedup;
  dedup.Create("", F::Deduplicate, {}, TFileCollisionBehavior::KeepExisting, -1);
  TFileOperationDialogOptions dedupDialog;
  dedupDialog.MarkState = TMarkState::ms_Checked;
  dedupDialog.AvailableOperations = {F::Deduplicate};
  dedupDialog.Groups = {Ref<IHierarchicalObject>(group)};
  // Only the copy is passed as checked; the other member reaches the dialog through its group.
  Show({Ref<IHierarchicalObject>(copy)}, dedup, dedupDialog, [&](TFileOperationsDialog& d) { grab(d, "file-operations-deduplicate.png"); });
}

} // namespace
} // namespace kiv

namespace kiv {

// Where the program is chosen, the product's setting to run it on one item after the other.
TEST_F(FileOperationsDialog, PassingToAProgramOffersToRunItOnOneItemAfterTheOther) {
  fOptions->SetSingleThreadedFileOperations(true);
  // The frame is used by itself, without a dialog and without being shown.
  TMoveOptionsFrame frame;
  QCheckBox* inTurn = frame.ExecInTurnCheckBox();
  EXPECT_TRUE(inTurn->isChecked());
  for (F operation : {F::MoveOperation, F::CopyOperation, F::ZipOperation, F::DeleteOperation, F::ExecOperation}) {
    frame.SetMoveType(operation);
    // isHidden tells whether the box itself was hidden. isVisible would be false for every
    // operation here, because the frame is never shown.
    EXPECT_EQ(inTurn->isHidden(), operation != F::ExecOperation) << static_cast<int>(operation);
  }
  // The click writes to the options at once, without any button that saves. A new frame then has
  // to start from the stored value, and a second click turns it on again.
  inTurn->click();
  EXPECT_FALSE(fOptions->GetSingleThreadedFileOperations());
  EXPECT_FALSE(TMoveOptionsFrame().ExecInTurnCheckBox()->isChecked());
  inTurn->click();
  EXPECT_TRUE(fOptions->GetSingleThreadedFileOperations());
}

} // namespace kiv

namespace kiv {
namespace {

// What the dialog proposes before the user chose anything, over what earlier versions stored on
// every close: a folder and a file zipped into one archive beside them with the originals kept,
// and moved whole into the home folder.
class FileOperationsDialogDefaults : public FileOperationsDialog {
protected:
  // The base comes first, since it creates the options written to below. HOME points into the
  // temporary folder, so the default destination of a move cannot touch the real home folder.
  void SetUp() override {
    FileOperationsDialog::SetUp();
    const char* home = std::getenv("HOME");
    fHome = home ? home : "";
    setenv("HOME", fDir.File("home").c_str(), 1);
    fs::create_directories(fDir.File("home"));
    fDir.Write("sel/folder/a.txt", "alpha");
    fDir.Write("sel/folder/sub/b.txt", std::string(3000, 'b'));
    fDir.Write("sel/one.txt", "one");
    // A hard link and a relative symbolic link are part of the selection, so the archive and the
    // move both have to deal with them.
    fs::create_hard_link(fDir.File("sel/folder/a.txt"), fDir.File("sel/folder/a-link.txt"));
    fs::create_symlink("a.txt", fDir.File("sel/folder/to-a"));
    // What earlier versions wrote on every close, chosen or not.
    const std::string temporary = TMoveOptionsFrame::TemporaryFolder();
    fOptions->WriteString("MovePath", temporary + "ObsoleteFiles");
    fOptions->WriteString("ZipPath", temporary + "ObsoleteFiles.zip");
    fOptions->WriteBool("FileOp_KeepAfterZip", false);
    fOptions->WriteInteger("FileOp_PreserveDirLevel", 0);
  }
  void TearDown() override {
    // HOME goes back before the base fixture is taken down, so the next test starts with the real
    // one.
    setenv("HOME", fHome.c_str(), 1);
    FileOperationsDialog::TearDown();
  }
  // The last argument of CreatePathObject is true for the folder and false for the file.
  THierarchicalObjects Selection() const {
    return {TFileOperation::CreatePathObject(fDir.File("sel/folder"), nullptr, true),
            TFileOperation::CreatePathObject(fDir.File("sel/one.txt"), nullptr, false)};
  }
  // The main window's record: the last used options with the operation of the command. Those
  // an earlier version left behind removed the originals and kept every level of the path.
  static TFileOperationOptions Record(F pOperation) {
    TFileOperationOptions options;
    options.Create({}, pOperation, {TFileOperationFlag::PreserveTimestamps}, TFileCollisionBehavior::KeepExisting, 0);
    return options;
  }
  // Runs the dialog with Execute pressed, as shown; what it showed comes back.
  struct TShown {
    std::string Destination;
    // These start opposite to the defaults the tests expect, so values never filled in would be
    // noticed.
    bool Keep = false, Levels = true;
    std::vector<std::string> Rows;
  };
  // Reads path, boxes and preview first, then applies the change if there is one and presses
  // Execute. What comes back is therefore what the user saw on opening. It waits for the operation
  // to end, so the callers can look at the files at once.
  TShown Execute(F pOperation, std::function<void(TFileOperationsDialog&)> pChange = {}) {
    TFileOperationOptions options = Record(pOperation);
    TFileOperationDialogOptions dialog;
    dialog.MarkState = TMarkState::ms_Selected;
    dialog.AvailableOperations = {pOperation};
    auto finished = std::make_shared<bool>(false);
    // Records the end whether or not there were failures; whether the operation did its work is
    // left to the checks on the files.
    dialog.FileOperationFinished = [finished](const std::vector<EObjectOperationErrors::TFailure>&) { *finished = true; };
    TShown shown;
    const int result = Show(Selection(), options, dialog, [&](TFileOperationsDialog& d) {
      shown.Destination = d.Frame()->PathEdit()->text().toStdString();
      shown.Keep = d.Frame()->ZipKeepCheckBox()->isChecked();
      shown.Levels = d.Frame()->PreserveDirStructureCheckBox()->isChecked();
      shown.Rows = d.PreviewTexts();
      if (pChange) pChange(d);
      d.OKButton()->click();
    });
    EXPECT_EQ(result, 1);
    EXPECT_TRUE(TMainThreadQueue::PumpUntil([&] { return *finished; }, std::chrono::minutes(1)));
    return shown;
  }
  // Lists the names in an archive with the unzip program, one on each line. If the program is
  // missing or the archive cannot be read, the list comes back empty, because error output is
  // discarded.
  static std::vector<std::string> Entries(const std::string& pZip) {
    std::vector<std::string> names;
    if (FILE* list = popen(("unzip -Z1 '" + pZip + "' 2>/dev/null").c_str(), "r")) {
      char line[4096];
      while (fgets(line, sizeof line, list)) {
        std::string name = line;
        while (!name.empty() && (name.back() == '\n' || name.back() == '\r')) name.pop_back();
        names.push_back(name);
      }
      pclose(list);
    }
    // Sorted, so that a comparison does not depend on the order in which the entries were written.
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string fHome;
};

TEST_F(FileOperationsDialogDefaults, ArchiveKeepsTheOriginalsAndWritesOneZipBesideThem) {
  const test::TManifest before = test::ManifestOf(fDir.File("sel"));
  const TShown shown = Execute(F::ZipOperation);
  // The archive takes the name of the folder that holds the selection: items in "sel" go to
  // "sel/sel.zip", beside the originals.
  EXPECT_EQ(shown.Destination, fDir.File("sel/sel.zip"));
  EXPECT_TRUE(shown.Keep);
  EXPECT_FALSE(shown.Levels);
  ASSERT_EQ(shown.Rows.size(), 2u);
  EXPECT_EQ(shown.Rows[0], "folder | " + fDir.File("sel/") + " | " + fDir.File("sel/sel.zip/folder"));
  test::TManifest after = test::ManifestOf(fDir.File("sel"));
  ASSERT_EQ(after.count("sel.zip"), 1u);
  // A search that starts at 0 and looks no further makes this a test of the beginning: the entry
  // has to be a regular file.
  EXPECT_EQ(after["sel.zip"].rfind("file ", 0), 0u) << after["sel.zip"];
  // The archive lies inside the folder being compared and is the one permitted difference, so it
  // is taken out first.
  after.erase("sel.zip");
  EXPECT_EQ(after, before) << "the originals stay as they were";
  EXPECT_EQ(Entries(fDir.File("sel/sel.zip")),
            (std::vector<std::string>{"folder/a-link.txt", "folder/a.txt", "folder/sub/b.txt", "folder/to-a", "one.txt"}));
  // Nothing below the temporary folder, and the default was not stored as a choice.
  EXPECT_FALSE(Exists(TMoveOptionsFrame::TemporaryFolder() + "ObsoleteFiles.zip"));
  EXPECT_EQ(fOptions->ReadString("ZipPath", "none"), "");
  // The flag separates a choice from a default: the box was ticked and executed, but the user had
  // not touched it.
  EXPECT_FALSE(fOptions->ReadBool("FileOp_KeepAfterZipChosen", false));

  // A second archive of the same selection gets a free name; still nothing removed.
  EXPECT_EQ(Execute(F::ZipOperation).Destination, fDir.File("sel/sel (copy).zip"));
  // Both archives now lie in "sel" and are taken out before the comparison. The first one still
  // exists, which is why the second needed another name.
  after = test::ManifestOf(fDir.File("sel"));
  after.erase("sel.zip");
  after.erase("sel (copy).zip");
  EXPECT_EQ(after, before);
}

TEST_F(FileOperationsDialogDefaults, TheUsersChoiceToRemoveTheOriginalsIsRememberedNotTheDefault) {
  // The user unticks the box and keeps the setting (Save & Close runs nothing).
  TFileOperationOptions options = Record(F::ZipOperation);
  TFileOperationDialogOptions dialog;
  dialog.AvailableOperations = {F::ZipOperation};
  Show(Selection(), options, dialog, [&](TFileOperationsDialog& d) {
    // The box starts out ticked, so one click unticks it. Being a click, it also counts as the
    // user's choice.
    d.Frame()->ZipKeepCheckBox()->click();
    d.Frame()->PathEdit()->setText(QString::fromStdString(fDir.File("chosen.zip")));
    d.CloseButton()->click();
  });
  EXPECT_TRUE(fOptions->ReadBool("FileOp_KeepAfterZipChosen", false));
  // The default passed here is true, so a false result must come from a stored value.
  EXPECT_FALSE(fOptions->ReadBool("FileOp_KeepAfterZip", true));
  EXPECT_EQ(fOptions->ReadString("ZipPath", ""), fDir.File("chosen.zip"));
  bool keep = true;
  std::string destination;
  // The second dialog has to open with the box unticked and the chosen path, read from the options
  // the first one saved.
  Show(Selection(), options, dialog, [&](TFileOperationsDialog& d) {
    keep = d.Frame()->ZipKeepCheckBox()->isChecked();
    destination = d.Frame()->PathEdit()->text().toStdString();
    d.CancelButton()->click();
  });
  EXPECT_FALSE(keep);
  EXPECT_EQ(destination, fDir.File("chosen.zip"));
  EXPECT_TRUE(Exists(fDir.File("sel/one.txt")));
}

TEST_F(FileOperationsDialogDefaults, MoveTakesTheFolderWholeIntoTheHomeFolder) {
  // Taken before the move, because afterwards nothing is left at the old place to describe.
  const test::TManifest folder = test::ManifestOf(fDir.File("sel/folder"));
  const std::string one = test::ManifestLine(fDir.File("sel/one.txt"));
  const TShown shown = Execute(F::MoveOperation);
  EXPECT_EQ(shown.Destination, fDir.File("home"));
  EXPECT_FALSE(shown.Levels);
  ASSERT_EQ(shown.Rows.size(), 2u);
  EXPECT_EQ(shown.Rows[0], "folder | " + fDir.File("sel/") + " | " + fDir.File("home/folder"));
  // The old listing is relative to the folder itself. Below puts "folder" in front of each entry,
  // and the entry for the folder and the line for the single file are added to match the home
  // folder's listing.
  test::TManifest expected = test::Below(folder, "folder");
  expected["folder"] = "folder";
  expected["one.txt"] = one;
  EXPECT_EQ(test::ManifestOf(fDir.File("home")), expected);
  EXPECT_EQ(test::ManifestOf(fDir.File("sel")), test::TManifest{}) << "nothing stays behind";
  EXPECT_FALSE(Exists(TMoveOptionsFrame::TemporaryFolder() + "ObsoleteFiles"));
  EXPECT_EQ(fOptions->ReadString("MovePath", "none"), "");
  EXPECT_FALSE(fOptions->ReadBool("FileOp_PreserveDirLevelChosen", false));
}

TEST_F(FileOperationsDialogDefaults, ThePreviewShowsTheOldPathAndWhatExistsAtTheDestination) {
  // A file and a folder with the names of the selected items wait at the destination, one for each
  // kind of note.
  fDir.Write("home/one.txt", "other");
  fs::create_directories(fDir.File("home/folder"));
  TFileOperationOptions options = Record(F::CopyOperation);
  TFileOperationDialogOptions dialog;
  dialog.AvailableOperations = {F::CopyOperation};
  std::vector<std::string> rows;
  Show(Selection(), options, dialog, [&](TFileOperationsDialog& d) {
    rows = d.PreviewTexts();
    d.CancelButton()->click();
  });
  ASSERT_EQ(rows.size(), 2u);
  // A folder that exists is merged, while a file that exists is skipped, since Record asks for
  // existing files to be kept. The note follows the target path after two blanks.
  EXPECT_EQ(rows[0], "folder | " + fDir.File("sel/") + " | " + fDir.File("home/folder") +
                         "  (folder exists: the contents are added to it)");
  EXPECT_EQ(rows[1], "one.txt | " + fDir.File("sel/") + " | " + fDir.File("home/one.txt") + "  (exists: this item is skipped)");
}

} // namespace
} // namespace kiv

namespace kiv {
namespace {

// The dialog as it opens, for an archive and for a move with nothing chosen yet: it fits the
// screen with its buttons in sight. Under Xvfb with a window manager (docs/screenshot-file-operations.sh)
// the whole screen is saved as a picture of each.
TEST_F(FileOperationsDialogDefaults, TheDialogFitsTheScreenWithItsButtons) {
  const char* dir = std::getenv("KIV_SCREENSHOT_DIR");
  // Pictures are optional here: without them the test still runs and checks where the buttons are.
  const bool pictures = dir && QGuiApplication::platformName() == "xcb";
  for (const auto& [operation, picture] : {std::pair{F::ZipOperation, "file-operations-archive-defaults.png"},
                                           std::pair{F::MoveOperation, "file-operations-move-defaults.png"}}) {
    TFileOperationOptions options = Record(operation);
    TFileOperationDialogOptions dialog;
    dialog.MarkState = TMarkState::ms_Selected;
    dialog.AvailableOperations = {operation};
    // The init capture gives the lambda a variable of its own, because a structured binding cannot
    // be captured directly before C++20.
    Show(Selection(), options, dialog, [&, picture = picture](TFileOperationsDialog& d) {
      // Pictures wait longer so that the window manager can place and draw the window; 50 ms are
      // enough for the layout alone.
      test::PumpFor(std::chrono::milliseconds(pictures ? 1200 : 50));
      const QRect room = d.screen()->availableGeometry();
      for (QPushButton* button : {d.OKButton(), d.CloseButton(), d.CancelButton()}) {
        // The button's corner is turned into screen coordinates, since the available area is given
        // in those as well. The whole rectangle has to lie inside, not just a part of it.
        const QRect shown(button->mapToGlobal(QPoint(0, 0)), button->size());
        EXPECT_TRUE(room.contains(shown)) << button->objectName().toStdString() << " at " << shown.y() << "+" << shown.height()
                                          << " of " << room.height();
      }
      // The preview's paths are cut in the middle, so the names at their ends stay in sight.
      EXPECT_EQ(d.PreviewFrame()->PreviewList()->textElideMode(), Qt::ElideMiddle);
      // Window 0 stands for the whole screen, so the picture also shows the window frame and where
      // the dialog was placed.
      if (pictures) d.screen()->grabWindow(0).save(QString(dir) + "/" + picture);
      d.CancelButton()->click();
    });
  }
}

} // namespace
} // namespace kiv
