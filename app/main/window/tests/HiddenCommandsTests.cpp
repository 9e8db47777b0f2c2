// The window's commands that hand work to forms of other parts of the program stay hidden until
// such a form has registered, and show once it has. Registrations last for the process and later
// tests expect these forms absent, so the test runs only on its own (a ctest of its own, see
// CMakeLists.txt) and skips when the binary runs other tests with it.
#include "app/main/window/tests/MainWindowTestSupport.h"
#include "testsupport/Kiv.Test.FixtureTree.h"

#include "lib/core/Kiv.MetaData.Helper.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "options/Vastmere.FileSearch.Starter.h"
#include "options/Vastmere.Options.h"
#include "options/Vastmere.ToolForms.h"
#include "app/main/window/Vastmere.UI.Main.h"

#include <QAction>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace kiv;
using namespace kiv::window_test;
using namespace kiv::scan_test;

namespace {

// Puts do-nothing forms into the process-wide container one after another and compares the
// window's actions before and after each registration. The scheduler and search forms just have to
// exist, while the file-operations and rename forms leave a trace in gFileOperationDialogs and
// gBulkRenamed, which the test resets and reads. Order carries the proof: a form must be absent
// when its commands are checked as hidden, and nothing here takes a registration back.
// UpdateActionsAndChecks runs between a change of state and the reading of visibility, so a new
// step needs that call as well.
class TNoScheduler : public TInterfacedObject, public virtual ISchedulerForm {
public:
  std::string ShowScheduler(const Ref<IEmailPage>&, int32_t, const TScheduleDialogOptions&, TRootStates) override { return {}; }
};

// Counts calls, since the dialog itself does nothing that a check could see.
int gFileOperationDialogs = 0;

class TNoFileOperations : public TInterfacedObject, public virtual IFileOperationsDialog {
public:
  int32_t ShowFileOperationDialog(const THierarchicalObjects&, TFileOperationOptions&, const TFileOperationDialogOptions&) override {
    ++gFileOperationDialogs;
    return 2;
  }
};

std::vector<std::string> gBulkRenamed;

class TBulkRenamer : public TInterfacedObject, public virtual IBulkRenameDialog {
public:
  void ShowRenameDialog(const THierarchicalObjects& pObjects, const Ref<IScanRoots>&) override {
    // Holds the names of the latest call alone, so a second call does not add to the first.
    gBulkRenamed.clear();
    for (const Ref<IHierarchicalObject>& object : pObjects)
      gBulkRenamed.push_back(object->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_Name)));
    // Sorted so that the comparison does not depend on the order in which the selection is handed
    // over.
    std::sort(gBulkRenamed.begin(), gBulkRenamed.end());
  }
};

class TNoSearch : public TInterfacedObject, public virtual IFileSearchStarter {
public:
  void StartFileSearch(const Ref<IHierarchicalElement>&, const Ref<IFileMatchOptions>&, const TGUID&, bool) override {}
};

} // namespace

TEST(HiddenCommands, EachShowsOnceItsFormHasRegistered) {
  // Counts the tests left after the filter. Skipping here comes before the first registration, so
  // a run of the whole binary leaves the container as it was.
  if (::testing::UnitTest::GetInstance()->test_to_run_count() != 1)
    GTEST_SKIP() << "runs on its own: --gtest_filter=HiddenCommands.*";
  TFixtureTree tree;
  tree.Dir("alpha");
  tree.File("a.txt", 10);
  tree.File("b.txt", 20);
  TGlobalOptions::Instance()->WriteInteger("ActiveCard", 0);
  TMainForm form(std::vector<std::string>{tree.Path() + "/"});
  form.show();
  auto* details = form.findChild<TVirtualStringTreeEx*>("DetailsList");
  // The scan is complete for this test when its one root is idle and the list has 3 rows: alpha,
  // a.txt and b.txt.
  ASSERT_TRUE(PumpUntil([&] {
    auto roots = RootsOf(form);
    return roots.size() == 1 && Idle(roots[0]) && form.CurrentNode() && details->GetRootNodeCount() == 3;
  }));

  struct TProvider {
    const char* Name;
    // Read while the list below is built, before the first Register call, so it tells whether
    // something outside this test had registered the form.
    bool Registered;
    std::function<void()> Register;
    std::vector<const char*> Commands;
  };
  const std::vector<TProvider> providers = {
      {"search", TKivGlobalContainer::IsRegistered<IFileSearchStarter>(),
       [] { TKivGlobalContainer::RegisterType<IFileSearchStarter, TNoSearch>(); },
       {"FileSearchAction", "FileSearchPopupAction", "FileSearchBiggestAction", "OldesFilesSearchAction",
        "TemporaryFilesSearchAction", "DuplicateFilesSearchAction", "FileSearchLongPathsAction",
        "FileSearchRecentlyCreatedAction", "CustomSearchAction"}},
      {"file operations", TKivGlobalContainer::IsRegistered<IFileOperationsDialog>(),
       [] { TKivGlobalContainer::RegisterType<IFileOperationsDialog, TNoFileOperations>(); },
       {"MoveDialogAction", "CmdFileOperationsDetailsAction", "TopFilesMoveDialogAction",
        "CmdFileOperationsTopFilesAction"}},
      {"scheduler", TKivGlobalContainer::IsRegistered<ISchedulerForm>(),
       [] { TKivGlobalContainer::RegisterType<ISchedulerForm, TNoScheduler>(); },
       {"SchedulerAction", "EditScheduledTasksAction"}},
  };
  // Pass to executable asks for its program itself until the file-operations dialog offers it.
  UpdateActionsAndChecks(form);
  for (const char* name : {"CmdPassToExecDetailsAction", "CmdPassToExecTopFilesAction"})
    EXPECT_TRUE(form.Action(name)->isVisible()) << name;
  // Providers register in turn and stay registered, so the file-operations commands are checked as
  // hidden with the search form already there. This shows that a command waits for its own form
  // and not for just any form.
  for (const TProvider& provider : providers) {
    SCOPED_TRACE(provider.Name);
    ASSERT_FALSE(provider.Registered) << "registered before the test";
    UpdateActionsAndChecks(form);
    for (const char* name : provider.Commands) {
      QAction* action = form.Action(name);
      // Stops on an unknown name; the checks further down use the same names without testing for
      // null.
      ASSERT_TRUE(action) << name;
      EXPECT_FALSE(action->isVisible()) << name;
    }
    provider.Register();
    UpdateActionsAndChecks(form);
    for (const char* name : provider.Commands) EXPECT_TRUE(form.Action(name)->isVisible()) << name;
  }

  // The renamer has no command of its own: F2 on several rows reaches it once it is there.
  ASSERT_FALSE(TKivGlobalContainer::IsRegistered<IBulkRenameDialog>());
  // Selects the two files and leaves out the folder alpha, which is a row of the same list. Run
  // before each F2, so both key presses start from the same focus and selection.
  auto selectFiles = [&] {
    details->setFocus();
    details->ClearSelection();
    for (PVirtualNode node = details->GetFirst(); node; node = details->GetNextSibling(node)) {
      Ref<IHierarchicalElement> row = QueryObject<IHierarchicalElement>(details->GetNodeRef<IMetaDataFormatter>(node));
      if (row && row->GetHierarchicalObjectType() == THierarchicalObjectType::htFile) details->SetSelected(node, true);
    }
    UpdateActionsAndChecks(form);
  };
  gBulkRenamed.clear();
  selectFiles();
  QTest::keyClick(details, Qt::Key_F2);
  EXPECT_TRUE(gBulkRenamed.empty());
  TKivGlobalContainer::RegisterType<IBulkRenameDialog, TBulkRenamer>();
  selectFiles();
  QTest::keyClick(details, Qt::Key_F2);
  EXPECT_EQ(gBulkRenamed, (std::vector<std::string>{"a.txt", "b.txt"}));

  // The dialog changes files: read-only mode and restricted mode (its Restricted level) take it
  // away, and give it back when they end.
  const char* dialogCommands[] = {"MoveDialogAction", "CmdFileOperationsDetailsAction", "TopFilesMoveDialogAction",
                                  "CmdFileOperationsTopFilesAction"};
  // One mode at a time: read-only is off again before restricted goes on, so each has to hide the
  // commands by itself. The checks in between are EXPECTs, which do not leave the test, so a
  // failed one still reaches the call that ends the mode.
  for (const auto& [mode, set] : std::vector<std::pair<const char*, std::function<void(bool)>>>{
           {"read-only", [](bool pOn) { TKIVVedoZaredGlobalOptions::Instance()->SetReadOnlyMode(pOn); }},
           {"restricted", [](bool pOn) { TGlobalOptions::Instance()->SetRestrictedMode(pOn); }}}) {
    gFileOperationDialogs = 0;
    set(true);
    UpdateActionsAndChecks(form);
    for (const char* name : dialogCommands) {
      EXPECT_FALSE(form.Action(name)->isVisible()) << mode << ": " << name;
      // Triggered although hidden: the count must stay 0, so the mode has to keep the dialog from
      // opening as well as take the command out of sight.
      form.Action(name)->trigger();
    }
    EXPECT_EQ(gFileOperationDialogs, 0) << mode;
    set(false);
    UpdateActionsAndChecks(form);
    for (const char* name : dialogCommands) EXPECT_TRUE(form.Action(name)->isVisible()) << mode << ": " << name;
  }
  form.close();
}
