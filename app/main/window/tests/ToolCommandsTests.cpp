// What the window hands to the forms of other parts of the program: the scheduler gets the scans'
// paths as its command line, the file-operations dialog the selected rows with the operations
// of the command, the bulk-rename dialog the selected rows. Recording forms stand in for them;
// without a form its commands stay hidden.
#include "app/main/window/tests/MainWindowTestSupport.h"
#include "testsupport/Kiv.Test.FixtureTree.h"

#include "lib/core/Kiv.MetaData.Helper.h"
#include "presenters/views/Kiv.Presenter.Statistics.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "options/Vastmere.FileSearch.Starter.h"
#include "options/Vastmere.Options.h"
#include "options/Vastmere.ToolForms.h"
#include "app/main/window/Vastmere.UI.Main.FileCommands.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAction>
#include <QClipboard>
#include <QTabWidget>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

using namespace kiv;
using namespace kiv::window_test;
using namespace kiv::scan_test;
using namespace std::chrono_literals;

namespace {

// One call of the scheduler form as the recorder saw it. The tests compare these copies after the
// action has returned, so nothing here refers back to the form.
struct TSchedulerCall {
  int32_t Page;
  TScheduleDialogOptions Options;
  std::string OptionsFile; // the options file as the form found it
};
// Kept outside the recorder because the test registers a type and holds no instance it could ask.
// The list outlives a test, so it is cleared before the actions are triggered.
std::vector<TSchedulerCall> gScheduler;

class TRecordingScheduler : public TInterfacedObject, public virtual ISchedulerForm {
public:
  // The options file is read inside the call, so its content shows what had been written by the
  // time the form opened. A write that came after this call would not appear in the record.
  std::string ShowScheduler(const Ref<IEmailPage>&, int32_t pStartPage, const TScheduleDialogOptions& pOptions,
                            TRootStates) override {
    std::ifstream file(TGlobalOptions::Instance()->GetXMLFileName());
    std::stringstream content;
    // A file that is missing or empty adds nothing to the stream, and the recorded text is then
    // the empty string instead of an error.
    content << file.rdbuf();
    gScheduler.push_back({pStartPage, pOptions, content.str()});
    return {};
  }
};

// The options are copied as they were on entry, before the recorder changes the destination.
// Preset is therefore what the window proposed, not what the dialog gave back.
struct TDialogCall {
  std::vector<std::string> Names;
  TFileOperationType Preset;
  TFileOperationTypeSet Available;
  TMarkState MarkState;
  bool ExtendedProtocols;
};
std::vector<TDialogCall> gDialog;
// Returned by the recording dialog as the user's answer. The test below expects 2 to leave the
// last used options alone and 1 to store those the dialog handed back.
int32_t gDialogResult = 2;

class TRecordingFileOperationsDialog : public TInterfacedObject, public virtual IFileOperationsDialog {
public:
  // The destination is overwritten whatever the result is. That gives the cancelled case its
  // meaning: a window that stored the options without looking at the result would show this path
  // in place of the one kept.
  int32_t ShowFileOperationDialog(const THierarchicalObjects& pObjects, TFileOperationOptions& pOptions,
                                  const TFileOperationDialogOptions& pDialogOptions) override {
    TDialogCall call{{}, pOptions.OperationType, pDialogOptions.AvailableOperations, pDialogOptions.MarkState,
                     pOptions.ExtendedProtocols};
    for (const Ref<IHierarchicalObject>& object : pObjects)
      call.Names.push_back(object->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_Name)));
    // The order in which the window passes the rows is not under test. Sorted names can be
    // compared with a fixed list such as "alpha", "top.txt".
    std::sort(call.Names.begin(), call.Names.end());
    gDialog.push_back(call);
    // What the user would choose in the dialog.
    pOptions.Destination = "/chosen/by/the/user";
    return gDialogResult;
  }
};

std::vector<std::vector<std::string>> gRenamed;
// A counted reference to the roots the dialog was given. It keeps them alive until it is reset, so
// the test that fills it also empties it.
Ref<IScanRoots> gRenameRoots;

class TRecordingRenameDialog : public TInterfacedObject, public virtual IBulkRenameDialog {
public:
  void ShowRenameDialog(const THierarchicalObjects& pObjects, const Ref<IScanRoots>& pRoots) override {
    std::vector<std::string> names;
    for (const Ref<IHierarchicalObject>& object : pObjects)
      names.push_back(object->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_Name)));
    std::sort(names.begin(), names.end());
    gRenamed.push_back(names);
    gRenameRoots = pRoots;
  }
};

// Gives each test its own directory tree and a window that has finished scanning it. Forms are
// registered in the tests and not here, because some tests first check that a command is hidden
// without its form.
class ToolCommands : public ::testing::Test {
protected:
  void SetUp() override {
    // The root has three entries, "alpha", "with blank" and "top.txt", and the whole tree has
    // three files. The waits for three rows in the details list and in the top-files list rest on
    // these two counts. The sizes 100, 50 and 10 differ, so the order by size is definite.
    fTree.Dir("alpha");
    fTree.File("alpha/a.txt", 100);
    fTree.Dir("with blank");
    fTree.File("with blank/c.txt", 10);
    fTree.File("top.txt", 50);
    TGlobalOptions::Instance()->WriteInteger("ActiveCard", 0);
    fForm = std::make_unique<TMainForm>(std::vector<std::string>{fTree.Path() + "/"});
    fForm->show();
    fDetails = fForm->findChild<TVirtualStringTreeEx*>("DetailsList");
    // The size check comes first and guards the access to roots[0]. If the wait fails, the test
    // body is skipped but TearDown still runs.
    ASSERT_TRUE(PumpUntil([&] {
      auto roots = RootsOf(*fForm);
      return roots.size() == 1 && Idle(roots[0]) && fForm->CurrentNode() && fDetails->GetRootNodeCount() == 3;
    }));
    UpdateActionsAndChecks(*fForm);
  }
  // The window is destroyed here, while the tree on disk still exists, since fTree goes with the
  // fixture afterwards. fDetails dangles from this point on.
  void TearDown() override {
    fForm->close();
    fForm.reset();
  }
  // The details list's rows of these names selected, the others not.
  void SelectRows(const std::vector<std::string>& pNames) {
    // Clearing first makes the selection exactly the given names, so an empty list leaves nothing
    // selected. A name without a row is passed over silently.
    fDetails->ClearSelection();
    // Follows siblings from the first node, so the top-level rows are visited and no children
    // below them.
    for (PVirtualNode node = fDetails->GetFirst(); node; node = fDetails->GetNextSibling(node)) {
      Ref<IMetaDataFormatter> row = fDetails->GetNodeRef<IMetaDataFormatter>(node);
      const std::string text = row ? row->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_Name)) : std::string();
      if (std::find(pNames.begin(), pNames.end(), text) != pNames.end()) fDetails->SetSelected(node, true);
    }
    // The tests read the visible and enabled states right after selecting, so the actions are
    // brought up to date here.
    UpdateActionsAndChecks(*fForm);
  }

  // The top-files card shown, its largest file selected and focused.
  bool SelectFirstTopFile() {
    auto* pages = fForm->findChild<QTabWidget*>("PageControl");
    pages->setCurrentWidget(fForm->findChild<QWidget*>("TopFilesSheet"));
    auto* top = fForm->findChild<TVirtualStringTreeEx*>("TopFilesList");
    // The card must be shown and its list filled before a row can be selected. On a timeout the
    // result is false and the caller's assertion ends the test.
    if (!PumpUntil([&] { return top->GetRootNodeCount() == 3; }, 20s)) return false;
    top->ClearSelection();
    top->SetSelected(top->GetFirst(), true);
    top->setFocus();
    UpdateActionsAndChecks(*fForm);
    return true;
  }

  // Declared before the window so that it is destroyed after it.
  TFixtureTree fTree;
  std::unique_ptr<TMainForm> fForm;
  // Belongs to the window, which finds it by name in SetUp. It is not to be deleted here.
  TVirtualStringTreeEx* fDetails = nullptr;
};

TEST_F(ToolCommands, TheSchedulerGetsTheScannedPathsAfterTheOptionsAreWritten) {
  // Holds as long as no scheduler form has been registered in this process. The fixture does not
  // take registrations back, so a test that registers one earlier would break this check.
  EXPECT_FALSE(fForm->Action("SchedulerAction")->isVisible());
  EXPECT_FALSE(fForm->Action("EditScheduledTasksAction")->isVisible());
  TKivGlobalContainer::RegisterType<ISchedulerForm, TRecordingScheduler>();
  UpdateActionsAndChecks(*fForm);
  ASSERT_TRUE(fForm->Action("SchedulerAction")->isVisible());
  // Adds a second scan beside the first. Its path contains a blank, which without quotes would
  // split into two arguments.
  fForm->ScanPaths({fTree.At("with blank") + "/"});
  ASSERT_TRUE(PumpUntil([&] {
    auto roots = RootsOf(*fForm);
    return roots.size() == 2 && Idle(roots[0]) && Idle(roots[1]);
  }));

  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  // A value the window holds only in memory until the options are written.
  const int32_t saved = options->GetExportFontSize();
  // Gives a value from 40 to 89 that changes with the process: id 1234 gives 40 + 34 = 74. A file
  // left by an earlier run is thus unlikely to hold the same number.
  const int32_t marked = 40 + ::getpid() % 50;
  options->SetExportFontSize(marked);
  // The closing "<" ends the number, so that 74 does not match a stored 740.
  const std::string marker = "<ExportFontSize>" + std::to_string(marked) + "<";
  gScheduler.clear();
  fForm->Action("SchedulerAction")->trigger();
  fForm->Action("EditScheduledTasksAction")->trigger();
  // Restored before the first assertion that can leave the test, so a failure below does not leave
  // the marked size in the shared options.
  options->SetExportFontSize(saved);
  ASSERT_EQ(gScheduler.size(), 2u);

  EXPECT_EQ(gScheduler[0].Page, 1);
  EXPECT_EQ(gScheduler[0].Options.Mode, TScheduleDialogMode::VastmereMain);
  // Every scan, each path quoted as one argument, nothing trailing.
  std::vector<std::string> paths;
  // The expected text is built from the roots in their present order, so the command line has to
  // list the scans in that order too, with a single blank between them.
  for (const Ref<IHierarchicalRoot>& root : RootsOf(*fForm)) {
    const std::string path = root->GetPath();
    paths.push_back("\"" + path + "\"");
  }
  ASSERT_EQ(paths.size(), 2u);
  EXPECT_EQ(gScheduler[0].Options.CommandLine, paths[0] + " " + paths[1]);
  EXPECT_TRUE(gScheduler[0].Options.OptionsPath.empty() && gScheduler[0].Options.TaskExecutable.empty() &&
              gScheduler[0].Options.HidePages.empty());
  // Without an options file name the recorder had nothing to read, and the check is left out.
  if (!options->GetXMLFileName().empty()) {
    EXPECT_NE(gScheduler[0].OptionsFile.find(marker), std::string::npos) << options->GetXMLFileName();
  }

  // Managing the tasks: page 6, no scan.
  EXPECT_EQ(gScheduler[1].Page, 6);
  // Two scans are open at this moment, so the empty command line shows that this command leaves
  // them out on purpose.
  EXPECT_EQ(gScheduler[1].Options.CommandLine, "");
}

TEST_F(ToolCommands, TheFileOperationsDialogOffersWhatEachCommandStandsFor) {
  EXPECT_FALSE(fForm->Action("MoveDialogAction")->isVisible());
  TKivGlobalContainer::RegisterType<IFileOperationsDialog, TRecordingFileOperationsDialog>();
  UpdateActionsAndChecks(*fForm);
  ASSERT_TRUE(fForm->Action("MoveDialogAction")->isVisible());
  // Nothing selected: nothing to operate on.
  SelectRows({});
  EXPECT_FALSE(fForm->Action("MoveDialogAction")->isEnabled());
  EXPECT_FALSE(fForm->Action("CmdDeleteDetailsAction")->isEnabled());

  using F = TFileOperationType;
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  TFileOperationOptions before = options->GetLastUsedFileOperationOptions();
  // Copy becomes the last used operation. The commands for one operation must override it with
  // their own, while the general ones must present it unchanged.
  before.OperationType = F::CopyOperation;
  before.Destination = "/kept";
  options->SetLastUsedFileOperationOptions(before);
  SelectRows({"alpha", "top.txt"});
  // One command with the operations it should offer and the one it should preselect. The mask 767
  // is 512 + 255, that is bits 0 to 7 and bit 9, with bit 8 left out.
  struct TCase {
    const char* Action;
    TFileOperationTypeSet Available;
    F Preset;
  } cases[] = {
      {"CmdDeleteDetailsAction", {F::DeleteOperation}, F::DeleteOperation},
      {"CmdMoveDetailsAction", {F::MoveOperation}, F::MoveOperation},
      {"CmdCopyDetailsAction", {F::CopyOperation}, F::CopyOperation},
      {"CmdArchiveDetailsAction", {F::ZipOperation}, F::ZipOperation},
      {"CmdPassToExecDetailsAction", {F::ExecOperation}, F::ExecOperation},
      // The general commands offer every operation but none and deduplication, and keep the last one.
      {"MoveDialogAction", TFileOperationTypeSet::FromMask(767), F::CopyOperation},
      {"CmdFileOperationsDetailsAction", TFileOperationTypeSet::FromMask(767), F::CopyOperation},
  };
  gDialogResult = 2;
  // The order of the cases matters. The general commands come last and still expect copy, after
  // five cancelled dialogs with other presets: had a cancelled dialog stored its options,
  // MoveDialogAction would show the execute operation from the case before it.
  for (const TCase& c : cases) {
    // Cleared on each pass, so a size of one means that this trigger opened the dialog exactly
    // once.
    gDialog.clear();
    ASSERT_TRUE(fForm->Action(c.Action)->isEnabled()) << c.Action;
    fForm->Action(c.Action)->trigger();
    ASSERT_EQ(gDialog.size(), 1u) << c.Action;
    EXPECT_EQ(gDialog[0].Names, (std::vector<std::string>{"alpha", "top.txt"})) << c.Action;
    EXPECT_EQ(gDialog[0].Available, c.Available) << c.Action;
    EXPECT_EQ(gDialog[0].Preset, c.Preset) << c.Action;
    EXPECT_EQ(gDialog[0].MarkState, TMarkState::ms_Selected) << c.Action;
    // Cancelled: the last options stay.
    EXPECT_EQ(options->GetLastUsedFileOperationOptions().Destination, "/kept") << c.Action;
  }
  EXPECT_TRUE(fForm->Action("CmdDeleteDetailsAction")->isEnabled());

  // Confirmed: the dialog's choice is the last one used.
  gDialogResult = 1;
  gDialog.clear();
  fForm->Action("MoveDialogAction")->trigger();
  ASSERT_EQ(gDialog.size(), 1u);
  EXPECT_EQ(options->GetLastUsedFileOperationOptions().Destination, "/chosen/by/the/user");

  // The top-files list hands over its own selection.
  ASSERT_TRUE(SelectFirstTopFile());
  gDialog.clear();
  ASSERT_TRUE(fForm->Action("TopFilesMoveDialogAction")->isEnabled());
  fForm->Action("TopFilesMoveDialogAction")->trigger();
  ASSERT_EQ(gDialog.size(), 1u);
  // Two rows were selected in the details list, so a single name shows that the selection came
  // from the top-files list.
  EXPECT_EQ(gDialog[0].Names.size(), 1u);
  EXPECT_EQ(gDialog[0].Available, TFileOperationTypeSet::FromMask(767));
  // The answer and the last used options outlive this test. Both are reset so that the confirmed
  // destination does not carry over.
  gDialogResult = 2;
  options->SetLastUsedFileOperationOptions(TFileOperationOptions{});
}

TEST_F(ToolCommands, TheBulkRenameDialogGetsTheSelectedRows) {
  TKivGlobalContainer::RegisterType<IBulkRenameDialog, TRecordingRenameDialog>();
  SelectRows({"alpha", "with blank", "top.txt"});
  gRenamed.clear();
  ASSERT_TRUE(fForm->Action("RenameSelectedItemsAction")->isEnabled());
  fForm->Action("RenameSelectedItemsAction")->trigger();
  ASSERT_EQ(gRenamed.size(), 1u);
  EXPECT_EQ(gRenamed[0], (std::vector<std::string>{"alpha", "top.txt", "with blank"}));
  // Compares the pointers: the dialog must get the window's own roots object, not an equal copy.
  EXPECT_EQ(gRenameRoots.Get(), fForm->Roots().Get());
  // Lets go of the roots before TearDown destroys the window.
  gRenameRoots = nullptr;
}

} // namespace

namespace {

// A file of the top-files list is an object of the scan but no folder of it: the commands of the
// list act on the files selected there, never on the folder shown instead.
TEST_F(ToolCommands, TheTopFilesListsCommandsActOnItsSelectedFiles) {
  ASSERT_TRUE(SelectFirstTopFile());
  // Checks the targets directly first, then through a command, so a failure shows whether the
  // choice of targets or the command itself went wrong.
  THierarchicalObjects targets = FileCommandTargets(*fForm);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0]->GetHierarchicalObjectType(), THierarchicalObjectType::htFile);
  // The file lies inside "alpha" and has no row of its own in the details list, so this name
  // cannot have come from there.
  EXPECT_EQ(targets[0]->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_Name)), "a.txt");
  // The paths copied are the file's.
  QApplication::clipboard()->clear();
  // The clipboard was emptied just before, so text left from an earlier copy cannot pass for the
  // result.
  fForm->Action("CopyPathAction")->trigger();
  EXPECT_EQ(QApplication::clipboard()->text().toStdString(), fTree.At("alpha/a.txt"));
}

} // namespace

namespace {

// The files of the extensions or owners selected in their lists, searched in the search window.
TEST_F(ToolCommands, TheSearchForTheSelectedExtensionsOrOwnersTakesTheListsExpression) {
  Ref<TGlobalOptions> options = TGlobalOptions::Instance();
  const bool byOwner = options->GetGroupUsers(), grouped = options->GetGroupExtensionsByFileType();
  // Both options are set before the refresh, so that the scans run again with them in force. The
  // values found are put back at the end.
  options->SetGroupUsers(true);
  options->SetGroupExtensionsByFileType(false);
  fForm->RefreshAllScans();
  // Besides idle scans, this waits until the current folder has a value above zero in the current
  // view mode, so that the lists have something to show.
  ASSERT_TRUE(PumpUntil([&] {
    auto roots = RootsOf(*fForm);
    return roots.size() == 1 && Idle(roots[0]) && fForm->CurrentNode() &&
           fForm->CurrentNode()->GetPlainValue(options->GetViewMode()) > 0;
  }));
  TKivGlobalContainer::RegisterType<IFileSearchStarter, TSearchRecorder>();
  gRecordedSearches.clear();

  auto* pages = fForm->findChild<QTabWidget*>("PageControl");
  // Names the card, its list and the command that searches for the list's selection. The list's
  // name also serves as the key of its presenter.
  struct TCase {
    const char* Sheet;
    const char* List;
    const char* Action;
  } cases[] = {{"ExtensionsSheet", "ExtensionsList", "ShowFilesOfCriteriaAction"},
               {"UsersSheet", "UsersList", "ShowFilesOfUserAction"}};
  for (const TCase& c : cases) {
    pages->setCurrentWidget(fForm->findChild<QWidget*>(c.Sheet));
    auto* view = fForm->findChild<TVirtualStringTreeEx*>(c.List);
    ASSERT_TRUE(PumpUntil([&] { return view->GetRootNodeCount() > 0; }, 20s)) << c.List;
    view->ClearSelection();
    UpdateActionsAndChecks(*fForm);
    // Nothing selected: nothing to search for.
    EXPECT_FALSE(fForm->Action(c.Action)->isVisible()) << c.Action;
    // Any row will do, because the expected expression is taken from the same selection and not
    // written out here.
    view->SetSelected(view->GetFirst(), true);
    UpdateActionsAndChecks(*fForm);
    ASSERT_TRUE(fForm->Action(c.Action)->isVisible()) << c.Action;
    gRecordedSearches.clear();
    fForm->Action(c.Action)->trigger();
    ASSERT_EQ(gRecordedSearches.size(), 1u) << c.Action;
    Ref<IPresenter<Ref<IHierarchicalElement>>> list = fForm->PresenterManager()->GetPresenter(PresenterIDOfKey(c.List));
    // The list's presenter builds the expression a second time. The two are separate objects, so
    // they are compared by their XML text.
    Ref<IExpression> expected = Query<ISearchExpressionExtractable>(list)->CreateSearchExpression();
    // Each pointer is checked before the lines below follow it.
    ASSERT_TRUE(expected && gRecordedSearches[0].Definition && gRecordedSearches[0].Definition->GetExpressionTree()) << c.Action;
    EXPECT_EQ(gRecordedSearches[0].Definition->GetExpressionTree()->ToXMLString(), expected->ToXMLString()) << c.Action;
    EXPECT_EQ(gRecordedSearches[0].Definition->GetTitle(), TPresenterIDHelper::GetCaption(PresenterIDOfKey(c.List))) << c.Action;
    // The search must start at the folder current in the window, compared by identity.
    EXPECT_EQ(gRecordedSearches[0].Element.Get(), fForm->CurrentNode().Get()) << c.Action;
    EXPECT_TRUE(gRecordedSearches[0].Run) << c.Action;
  }
  // Only the owner charts make the general command read "user".
  EXPECT_EQ(fForm->Action("ShowFilesOfCriteriaAction")->text().toStdString(), "&Search for files of this extension");
  // The records refer to elements of the scan, so they are dropped before the window goes.
  gRecordedSearches.clear();
  options->SetGroupUsers(byOwner);
  options->SetGroupExtensionsByFileType(grouped);
}

} // namespace
