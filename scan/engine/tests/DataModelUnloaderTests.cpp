// The data-model unloader of unattended exports: when it may free what an export has written, and
// the folders a scan frees as they finish; totals above freed branches never change.
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "testsupport/Kiv.Test.Scan.h"

#include "lib/core/Kiv.Application.h"
#include "testsupport/Kiv.Test.FileSystemSources.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "scan/engine/Vastmere.DataModel.Unloader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <map>
#include <ostream>
#include <string>
#include <vector>

using namespace kiv;
using namespace kiv::scan_test;
using H = THierarchicalObjectType;

namespace {

// A post-scan action cut down to the two values the tests vary, its medium and its recursion
// level. Execute is empty, so putting one into a run changes what the unloader decides but writes
// no export; the tests that look at freeing after an export call UnloadChildren themselves.
class TAction : public TInterfacedObject, public virtual IPostScanAction {
public:
  TAction(TMediaType pMedium, TRecursionLevel pLevel) : fMedium(pMedium), fLevel(std::move(pLevel)) {}
  TRecursionLevel GetRecursionlevel() override { return fLevel; }
  int32_t GetWeight() override { return 0; }
  TPostScanInformations GetInformation() override { return {}; }
  TPresenterIDs GetPresenterIDs() override { return {}; }
  void SetPresenterIDs(const TPresenterIDs&) override {}
  TMediaType GetMediaType() override { return fMedium; }
  void Execute(const Ref<IHierarchicalElement>&, bool, bool) override {}

private:
  TMediaType fMedium;
  TRecursionLevel fLevel;
};

// The container is given the type THandler and not an object, so a test cannot pass actions to the
// handler directly. They travel through this variable: Start fills it, GetPostScanActions returns
// it, and TearDown clears it for the next test.
std::vector<Ref<IPostScanAction>> gActions;

// The unloader asks the handler for its actions only.
class THandler : public TInterfacedObject, public virtual IParentAction {
public:
  std::vector<Ref<IPostScanAction>> GetPostScanActions() override { return gActions; }
  std::vector<std::string> GetAttachments() override { return {}; }
  void SetAttachments(std::vector<std::string>) override {}
  bool AddAttachment(const std::string&) override { return false; }
  TPresenterIDs GetViewTypesToIncludeWithMaster() override { return {}; }
  void SetViewTypesToIncludeWithMaster(const TPresenterIDs&) override {}
  bool GetUseViewTypes() override { return false; }
  void SetUseViewTypes(bool) override {}
  bool GetUseRecursionlevel() override { return false; }
  void SetUseRecursionlevel(bool) override {}
  void SetPostScanActions(std::vector<Ref<IPostScanAction>>) override {}
  void AddPostScanAction(const Ref<IPostScanAction>&) override {}
  Ref<THierarchicalPresenterManager> GetPresenterManager() override { return nullptr; }
  void SetPresenterManager(const Ref<THierarchicalPresenterManager>&) override {}
  void SetRecursionlevel(const TRecursionLevel&) override {}
  TRecursionLevel GetRecursionlevel() override { return TRecursionLevel::Minimal(); }
  bool ShouldCloseApplication() override { return false; }
  // The level of the report a run without actions prints.
  TRecursionLevel MergedRecursionLevel(TMediaType pMedium) override {
    // Only the text medium gets a real level. Its 2 is the value the case "no actions, the report
    // on the terminal" expects back as the export level.
    if (pMedium != TMediaType::cmText) return TRecursionLevel::Minimal();
    return TRecursionLevel::Create(VT(TViewType::vt_DirLevel), 2, false, {H::htFolder, H::htFileCollection}, nullptr);
  }
  void PerformPostProcessActions(const Ref<IHierarchicalRoot>&, const Ref<IScanRoots>&) override {}
  bool IsEmpty() override { return gActions.empty(); }
  void ResolveRequirements() override {}
  void CheckAttachments(std::string&, TMediaType, bool) override {}
};

// A level limited by folder depth. The type set leaves out htFile, so an export with this level
// asks for folders and "[Files]" nodes but not for single files; WithFiles below adds them.
TRecursionLevel DirLevel(double pLevel) {
  return TRecursionLevel::Create(VT(TViewType::vt_DirLevel), pLevel, false, {H::htFolder, H::htFileCollection},
                                 nullptr);
}

Ref<IPostScanAction> Action(TMediaType pMedium, double pLevel) {
  return Ref<IPostScanAction>(Make<TAction>(pMedium, DirLevel(pLevel)));
}

// The tests fill this by position, so the order of the fields matters: {true, false, true, true}
// means unloading on, NOGUI option off, no-GUI flag on, close after export on. A field put in
// between would silently shift the meaning of every such list.
struct TRun {
  bool UnloadFiles = true, NOGUIOption = false, NoGUIFlag = false, CloseAfterExport = false;
};

class Unloader : public ::testing::Test {
protected:
  void SetUp() override {
    // The flag lives outside the fixture and Start overwrites it, so its value is taken here first
    // and put back in TearDown.
    fSavedNoGUI = GetNoGUIFlag();
    fOptions = Make<TKIVVedoZaredGlobalOptions>();
    // Start later changes the switches on this same object. Being the global instance is what lets
    // code that gets no options passed in see those changes.
    fOptions->AssignToGlobalInstance();
    TKivGlobalContainer::RegisterType<IParentAction, THandler>();
    RegisterDataModelUnloader();
  }
  // Undoes what outlives the fixture object: the global actions, the NOGUI option, the no-GUI flag
  // and the remembered decision. The reset comes last, after the inputs are back, so the next
  // decision is computed afresh.
  void TearDown() override {
    gActions.clear();
    fOptions->SetNOGUI(false);
    SetNoGUIFlag(fSavedNoGUI);
    TDataModelUnloader::ResetDecision();
  }
  // Puts one run's inputs in place and then drops the remembered decision. The reset has to follow
  // the other calls, because the decision is computed once and kept. Call Start before Scanned
  // too: the scan itself consults the export levels and may free folders while it runs.
  void Start(const TRun& pRun, std::vector<Ref<IPostScanAction>> pActions) {
    fOptions->SetUnloadFiles(pRun.UnloadFiles);
    fOptions->SetCloseAfterExport(pRun.CloseAfterExport);
    fOptions->SetNOGUI(pRun.NOGUIOption);
    SetNoGUIFlag(pRun.NoGUIFlag);
    gActions = std::move(pActions);
    TDataModelUnloader::ResetDecision();
  }
  Ref<TCustomRoot> Scanned(const std::string& pPath) { return ScannedLocalRoot(pPath, fWaiter); }
  // Six files with 10510 bytes. Below a/b lie three of them, 2000 + 3000 + 4000 = 9000 bytes, the
  // numbers a test compares after the nodes are gone. The folder a has both a file and a
  // sub-folder, so its file sits in a "[Files]" node, while a/b/c holds files only.
  void BuildTree() {
    fTree.Dir("a/b/c");
    fTree.Dir("d");
    fTree.File("top.txt", 10);
    fTree.File("a/one.txt", 1000);
    fTree.File("a/b/two.txt", 2000);
    fTree.File("a/b/c/three.txt", 3000);
    fTree.File("a/b/c/four.txt", 4000);
    fTree.File("d/five.txt", 500);
  }

  Ref<TKIVVedoZaredGlobalOptions> fOptions;
  bool fSavedNoGUI = false;
  TFixtureTree fTree;
  TSettingsScope fSettings{AllStatistics(3)};
  TScanWaiter fWaiter;
};

// A folder without a list of children and one with an empty list both give 0. A count of 0
// therefore proves freeing only for a folder known to have had children, which is why the tests
// use it on folders the fixture fills.
int32_t ChildCount(const Ref<IFolderData>& pFolder) {
  Ref<ISimpleList<Ref<IFolderData>>> children = pFolder->GetSubItems();
  return children ? children->GetCount() : 0;
}

} // namespace

TEST_F(Unloader, DecidesFromTheOptionsAndTheExportingActions) {
  // Unloading on and the NOGUI option set, with the no-GUI flag and closing after export both off:
  // the plainest run that may free.
  const TRun unattended{true, true, false, false};
  struct TCase {
    const char* Name;
    TRun Run;
    std::vector<Ref<IPostScanAction>> Actions;
    bool Allowed, Present;
    double Level;
  };
  // With several levels for one medium the deepest counts: Excel at 1 and 3 gives 3. The screen
  // does not export, so its 9 is ignored there and a screen action alone leaves no exporting
  // action. Two media give the deeper level as well, 4 out of 2 and 4, but forbid unloading. The
  // no-GUI flag needs closing after export beside it when there are actions, while the NOGUI
  // option is enough alone.
  const std::vector<TCase> cases = {
      {"two media", unattended, {Action(TMediaType::cmExcel, 2), Action(TMediaType::cmHTML, 4)}, false, true, 4},
      {"one medium and the screen",
       unattended,
       {Action(TMediaType::cmScreen, 9), Action(TMediaType::cmExcel, 1), Action(TMediaType::cmExcel, 3)},
       true,
       true,
       3},
      {"interactive", {true, false, false, true}, {Action(TMediaType::cmExcel, 2)}, false, false, 0},
      {"no-GUI switch that closes after export",
       {true, false, true, true},
       {Action(TMediaType::cmCSV, 2)},
       true,
       true,
       2},
      {"no-GUI switch that stays open", {true, false, true, false}, {Action(TMediaType::cmCSV, 2)}, false, false, 0},
      {"option off", {false, true, false, false}, {Action(TMediaType::cmCSV, 2)}, false, false, 0},
      {"screen only", unattended, {Action(TMediaType::cmScreen, 2)}, true, false, 0},
      // Without actions a run without a window prints the tree to the terminal at the text level.
      {"no actions, the report on the terminal", {true, true, true, false}, {}, true, true, 2},
      {"no actions, no report", unattended, {}, true, false, 0},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    Start(c.Run, c.Actions);
    TDataModelUnloader::TDecision decision = TDataModelUnloader::Decision();
    EXPECT_EQ(decision.UnloadAllowed, c.Allowed);
    EXPECT_EQ(decision.ExportActionsPresent, c.Present);
    EXPECT_EQ(TDataModelUnloader::ExportActionsPresent(), c.Present);
    // The level is compared only where an exporting action is present; the 0 in the other rows is
    // not checked.
    if (c.Present) {
      EXPECT_EQ(decision.ExportRecursionLevel.Value, c.Level);
    }
  }
  // Computed once: later changes of the actions are not seen until the values are reset.
  Start(unattended, {Action(TMediaType::cmExcel, 2)});
  EXPECT_TRUE(TDataModelUnloader::Decision().UnloadAllowed);
  // A second medium would turn a fresh decision to "not allowed", as the case "two media" shows.
  // The answer staying true is what proves that the kept decision is used.
  gActions.push_back(Action(TMediaType::cmHTML, 2));
  EXPECT_TRUE(TDataModelUnloader::Decision().UnloadAllowed);
}

TEST_F(Unloader, TheExportFreesTheChildrenOfWrittenFoldersKeepingTheirTotals) {
  BuildTree();
  // Deep export levels: nothing is freed while the scan runs.
  Start({true, true, false, false}, {Action(TMediaType::cmExcel, 100), Action(TMediaType::cmHTML, 100)});
  TRootHolder<TCustomRoot> root(Scanned(fTree.Path()));
  Ref<TCustomFolderData> top = AsNode(root->GetHierarchicalObject());
  Ref<TCustomFolderData> a = Child(top, "a");
  ASSERT_TRUE(a);
  // Taken while the whole tree is still there; the same views are compared once the children of a
  // are freed.
  const TTotalsView topBefore = TotalsOf(*top), aBefore = TotalsOf(*a);
  // Without children here, the count of 0 expected further down would hold even if nothing had
  // been freed.
  ASSERT_GT(ChildCount(Ref<IFolderData>(a)), 0);

  Ref<IDataModelUnloader> unloader;
  // Getting the unloader by its interface also checks that RegisterDataModelUnloader made it known
  // to the container. One object serves both halves of the test, and the reset in Start is enough
  // to change its behaviour.
  ASSERT_TRUE(TKivGlobalContainer::TryResolve<IDataModelUnloader>(unloader));
  // Two media: the export passes over the tree twice, so it frees nothing.
  unloader->UnloadChildren(Ref<IHierarchicalElement>(a), false);
  EXPECT_GT(ChildCount(Ref<IFolderData>(a)), 0);

  // The scanned tree stays as it is and only the decision changes: one medium now, hence a single
  // pass, after which a written folder is no longer needed.
  Start({true, true, false, false}, {Action(TMediaType::cmExcel, 100)});
  // This reference is taken before the unloading and keeps the node alive, so that its state can
  // still be looked at once a has let go of it.
  Ref<TCustomFolderData> b = Child(a, "b");
  ASSERT_TRUE(b);
  unloader->UnloadChildren(Ref<IHierarchicalElement>(a), false);
  EXPECT_EQ(ChildCount(Ref<IFolderData>(a)), 0);
  EXPECT_FALSE(a->GetFilesNode());
  // A freed folder does not just vanish from its parent's list: it is marked as disposed and loses
  // its link upwards, which anyone still holding a reference can see.
  EXPECT_TRUE(b->GetFolderState().Contains(TFolderState::fsDisposed));
  EXPECT_FALSE(b->GetParentFolder());
  EXPECT_EQ(TotalsOf(*a), aBefore);
  EXPECT_EQ(TotalsOf(*top), topBefore);
  // A separate count from the disk, so that the kept totals are checked against the files
  // themselves and not only against earlier totals of the same tree.
  TWalkTotals walk = Walk(fTree.Path());
  EXPECT_EQ(TotalsOf(*top).Files, walk.Files);
  EXPECT_EQ(TotalsOf(*top).Size, walk.Size);
}

TEST_F(Unloader, FoldersOutsideEveryExportLevelAreFreedAsTheyFinish) {
  BuildTree();
  // Both media stop at level 1. Two media forbid freeing after a pass, yet folders deeper than
  // each of the levels are read by neither export, so the scan can free what lies below them as
  // they finish.
  Start({true, true, false, false}, {Action(TMediaType::cmExcel, 1), Action(TMediaType::cmHTML, 1)});
  TRootHolder<TCustomRoot> root(Scanned(fTree.Path()));
  Ref<TCustomFolderData> top = AsNode(root->GetHierarchicalObject());
  Ref<TCustomFolderData> a = Child(top, "a");
  ASSERT_TRUE(a);
  Ref<TCustomFolderData> b = Child(a, "b");
  ASSERT_TRUE(b);
  ASSERT_GT(a->GetPlainValue(VT(TViewType::vt_DirLevel)), 0);
  // b lies below the level: its children ("c" and its "[Files]") are gone, its totals stay.
  EXPECT_GT(b->GetPlainValue(VT(TViewType::vt_DirLevel)), 1);
  EXPECT_EQ(ChildCount(Ref<IFolderData>(b)), 0);
  // The files two.txt, three.txt and four.txt: 2000 + 3000 + 4000 = 9000 bytes. Two of them came
  // up from c, whose node no longer exists, so its totals must have been added to b before it was
  // freed.
  EXPECT_EQ(TotalsOf(*b).Files, 3);
  EXPECT_EQ(TotalsOf(*b).Size, 9000);
  // a lies within it and keeps b.
  EXPECT_EQ(Child(a, "b").Get(), b.Get());
  TWalkTotals walk = Walk(fTree.Path());
  EXPECT_EQ(TotalsOf(*top).Files, walk.Files);
  EXPECT_EQ(TotalsOf(*top).Size, walk.Size);
  EXPECT_EQ(TotalsOf(*top).Folders, walk.Folders);
}

// A file with several names counts at the name whose path sorts first, whichever the scan met
// first: the folders an unattended run keeps show that, when both names lie in branches it freed.
TEST_F(Unloader, FreedBranchesKeepFilesWithSeveralNamesAtTheirFirstName) {
  // Several names in several top folders, each three levels down: whichever the threads meet first
  // is rarely the one that sorts first.
  const std::vector<std::string> tops = {"k", "c", "x", "a", "q", "m"};
  constexpr int64_t Linked = 100000;
  fTree.Dir("plain");
  fTree.File("plain/own", 50);
  for (const std::string& top : tops) {
    fTree.Dir(top + "/one/two");
    // Seven bytes that belong to each top folder alone. A folder's size then tells whether it got
    // the linked file: 7 without it, 100007 with it.
    fTree.File(top + "/one/two/own", 7);
  }
  fTree.File(tops[0] + "/one/two/linked", Linked);
  // Starts at 1 because tops[0] already has the file itself; together that makes six names for one
  // file.
  for (size_t i = 1; i < tops.size(); ++i) fTree.HardLink(tops[0] + "/one/two/linked", tops[i] + "/one/two/linked");
  const std::string first = *std::min_element(tops.begin(), tops.end());
  for (int32_t threads : {1, 4}) {
    SCOPED_TRACE(threads);
    TScanSettings settings = AllStatistics(3, threads);
    settings.EnumeratorFlags = {};
    // Makes the 100000 bytes count at one of the six names instead of at each of them.
    settings.CountHardLinksOnce = true;
    TSettingsScope scope(settings);
    for (bool freed : {false, true}) {
      SCOPED_TRACE(freed ? "freed below the first level" : "all kept");
      // The same boolean sets the NOGUI option and chooses the actions, so the kept round has
      // neither and frees nothing. Both vector types are spelled out because a braced list cannot
      // be an operand of the conditional operator.
      Start({true, freed, false, false}, freed ? std::vector<Ref<IPostScanAction>>{Action(TMediaType::cmCSV, 1)}
                                               : std::vector<Ref<IPostScanAction>>{});
      TRootHolder<TCustomRoot> root(Scanned(fTree.Path()));
      Ref<TCustomFolderData> top = AsNode(root->GetHierarchicalObject());
      for (const std::string& name : tops) {
        Ref<TCustomFolderData> folder = Child(top, name);
        ASSERT_TRUE(folder) << name;
        if (freed) {
          // The export ends at level 1, the level of the top folders. The folder "one" stays as a
          // node at level 2 but has lost "two", and with it the nodes of "own" and "linked", so
          // the bytes must be settled without those nodes.
          EXPECT_EQ(ChildCount(Ref<IFolderData>(Child(folder, "one"))), 0) << name;
        }
        EXPECT_EQ(TotalsOf(*folder).Size, 7 + (name == first ? Linked : 0)) << name;
      }
      // 50 + 6 * 7 + 100000 = 100092: the linked bytes appear once in the root, with and without
      // freeing.
      EXPECT_EQ(TotalsOf(*top).Size, 50 + 7 * static_cast<int64_t>(tops.size()) + Linked);
    }
  }
}

TEST_F(Unloader, AnInteractiveRunFreesNothing) {
  BuildTree();
  Start({true, false, false, false}, {Action(TMediaType::cmExcel, 1)});
  TRootHolder<TCustomRoot> root(Scanned(fTree.Path()));
  // The same folder that is emptied during the scan in the test of export levels above: it lies at
  // level 2 and the action ends at 1. Here the only difference that matters is the window.
  Ref<TCustomFolderData> b = Child(Child(AsNode(root->GetHierarchicalObject()), "a"), "b");
  ASSERT_TRUE(b);
  EXPECT_GT(ChildCount(Ref<IFolderData>(b)), 0);
  // Asking directly must not free anything either: the refusal lies in the unloader's own decision
  // and not just in the scan.
  Make<TDataModelUnloader>()->UnloadChildren(Ref<IHierarchicalElement>(b), false);
  EXPECT_GT(ChildCount(Ref<IFolderData>(b)), 0);
}

namespace {

// The level that makes an export need every single file. The depth of 100 lies far beyond the
// fixture trees, so depth cuts nothing off.
TRecursionLevel WithFiles() {
  return TRecursionLevel::Create(VT(TViewType::vt_DirLevel), 100, false, {H::htFolder, H::htFileCollection, H::htFile},
                                 nullptr);
}

// A file as an export reads it.
struct TFileRow {
  std::string Name;
  int64_t Size, Allocated, LastChange, LastAccess, Creation;
  uint32_t Attributes;
  // Compares every field, the three times included.
  bool operator==(const TFileRow&) const = default;
};
// Printed in test failures. The times are left out, so two rows that look alike in a message but
// are reported as different differ in one of the times.
std::ostream& operator<<(std::ostream& pStream, const TFileRow& pRow) {
  return pStream << pRow.Name << " " << pRow.Size << " " << pRow.Allocated << " " << pRow.Attributes;
}

// The files a walk with files is given below pFolder (its own, or its "[Files]" node's), by name.
std::vector<TFileRow> FilesOf(const Ref<TCustomFolderData>& pFolder) {
  Ref<IHierarchicalElement> holder(pFolder.Get());
  // A folder that also has sub-folders keeps its files under "[Files]"; one with files only has no
  // such node and is walked itself.
  if (Ref<IFolderData> files = pFolder->GetFilesNode()) holder = Ref<IHierarchicalElement>(Query<IHierarchicalElement>(files));
  std::vector<TFileRow> rows;
  Ref<IEnumerator<Ref<IHierarchicalElement>>> children = holder->GetEnumeratorFiltered(WithFiles())->GetValue();
  while (children->MoveNext()) {
    Ref<IHierarchicalElement> child = children->GetCurrent();
    // The walk also yields folders, because the level asks for them as well; only the files become
    // rows.
    if (child->GetHierarchicalObjectType() != H::htFile) continue;
    rows.push_back({child->GetObjectName(), child->GetPlainValue(VT(TViewType::vt_Size)),
                    child->GetPlainValue(VT(TViewType::vt_Allocated)), child->GetPlainValue(VT(TViewType::vt_LastChange)),
                    child->GetPlainValue(VT(TViewType::vt_LastAccess)), child->GetPlainValue(VT(TViewType::vt_CreationDate)),
                    child->GetAttributes().Value});
  }
  // Callers compare rows by position, so the order must not depend on how the walk found the
  // files.
  std::sort(rows.begin(), rows.end(), [](const TFileRow& a, const TFileRow& b) { return a.Name < b.Name; });
  return rows;
}

} // namespace

// A run without a window whose export writes every file keeps the file nodes of its scan: the
// export writes what the scan saw (a file made after the scan is not in it), with the values a
// listing of the folder gives.
TEST_F(Unloader, AnUnattendedExportOfEveryFileGetsTheFilesTheScanSaw) {
  BuildTree();
  const TRecursionLevel folders = DirLevel(100);
  struct TCase {
    const char* Name;
    bool NoGUI;
    TRecursionLevel Level;
    bool Kept;
  };
  const std::vector<TCase> cases = {
      {"unattended, with files", true, WithFiles(), true},
      {"unattended, folders only", true, folders, false},
      {"with a window, with files", false, WithFiles(), false},
  };
  std::map<std::string, std::vector<TFileRow>> listed;
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // Unloading is switched off in all cases, so what differs between them is whether the scan
    // keeps file nodes, not whether something is freed later.
    Start({false, c.NoGUI, false, false}, {Ref<IPostScanAction>(Make<TAction>(TMediaType::cmCSV, c.Level))});
    TScanSettings settings = AllStatistics(3);
    // The scan reads this switch from its own settings, so it is set beside the option given to
    // Start and has to agree with it.
    settings.NoGUI = c.NoGUI;
    TSettingsScope scope(settings);
    TRootHolder<TCustomRoot> root(Scanned(fTree.Path()));
    EXPECT_EQ(root->KeepsFileNodes(), c.Kept);
    Ref<TCustomFolderData> top = AsNode(root->GetHierarchicalObject());
    Ref<TCustomFolderData> a = Child(top, "a");
    // The folder c holds only files and is read directly, whereas a is read through its "[Files]"
    // node. Together they cover both ways FilesOf takes.
    Ref<TCustomFolderData> leaf = Child(Child(a, "b"), "c");
    ASSERT_TRUE(leaf);
    const TTotalsView before = TotalsOf(*top);
    // Made after the scan: only a folder listed again shows it.
    fTree.File("a/b/c/later.txt", 77);
    std::vector<TFileRow> files = FilesOf(leaf), own = FilesOf(a);
    // The rows must be read before this line, while the extra file is on disk. It then has to go
    // before the next case, whose scan would otherwise count it as an ordinary file.
    std::filesystem::remove(fTree.At("a/b/c/later.txt"));
    std::vector<std::string> names;
    for (const TFileRow& file : files) names.push_back(file.Name);
    const std::vector<std::string> expected =
        c.Kept ? std::vector<std::string>{"four.txt", "three.txt"} : std::vector<std::string>{"four.txt", "later.txt", "three.txt"};
    EXPECT_EQ(names, expected);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_EQ(own[0].Name, "one.txt");
    if (c.Kept) {
      EXPECT_EQ(TotalsOf(*top), before);
    }
    // Only folders listed again have this row. Without it the rows of the kept and the listed run
    // can be compared as a whole.
    std::erase_if(files, [](const TFileRow& pFile) { return pFile.Name == "later.txt"; });
    listed[c.Name] = files;
    listed[std::string(c.Name) + " own"] = own;
  }
  // Equal rows here mean equal sizes, allocations, times and attributes, so an export cannot tell
  // kept nodes from a fresh listing.
  EXPECT_EQ(listed["unattended, with files"], listed["unattended, folders only"]);
  EXPECT_EQ(listed["unattended, with files own"], listed["unattended, folders only own"]);
}

// The names of a linked file among many files of one folder: the nodes the scan kept get the
// bytes the settling of the links gives each name, as a listing of the folder after the scan does.
TEST_F(Unloader, KeptNodesOfLinkedNamesAmongManyFilesGetTheirSettledBytes) {
  // The empty sub-folder gives "many" a "[Files]" node for its files; "few" has no sub-folder and
  // holds its files itself.
  fTree.Dir("many/sub");
  fTree.Dir("few");
  for (int i = 0; i < 300; ++i) fTree.File("many/f" + std::to_string(i), 10 + i);
  for (int i = 0; i < 40; ++i) {
    const std::string first = "many/linked" + std::to_string(i);
    fTree.File(first, 5000 + i);
    fTree.HardLink(first, "many/other" + std::to_string(i));
    // By path, "few/name0" sorts before "many/linked0" and "many/other0". The name that keeps the
    // bytes thus lies in another folder than the one the file was made in, and the scan has to
    // settle it across folders.
    fTree.HardLink(first, "few/name" + std::to_string(i));
  }
  fTree.File("few/plain", 3);
  struct TCase {
    const char* Name;
    bool Kept;
  };
  std::map<bool, std::vector<TFileRow>> many, few;
  std::map<bool, TTotalsView> totals;
  for (const TCase& c : {TCase{"nodes kept by the scan", true}, TCase{"nodes listed after the scan", false}}) {
    SCOPED_TRACE(c.Name);
    // The level of the action decides between the rounds: with files the scan keeps its nodes,
    // with folders only the nodes are listed when FilesOf asks for them.
    Start({false, true, false, false},
          {Ref<IPostScanAction>(Make<TAction>(TMediaType::cmCSV, c.Kept ? WithFiles() : DirLevel(100)))});
    TScanSettings settings = AllStatistics(3);
    settings.NoGUI = true;
    // Each file once, at its first name.
    settings.CountHardLinksOnce = true;
    settings.EnumeratorFlags = {};
    TSettingsScope scope(settings);
    TRootHolder<TCustomRoot> root(Scanned(fTree.Path()));
    EXPECT_EQ(root->KeepsFileNodes(), c.Kept);
    Ref<TCustomFolderData> top = AsNode(root->GetHierarchicalObject());
    totals[c.Kept] = TotalsOf(*top);
    many[c.Kept] = FilesOf(Child(top, "many"));
    few[c.Kept] = FilesOf(Child(top, "few"));
    // 300 plain files and two names for each of the 40 linked ones.
    ASSERT_EQ(many[c.Kept].size(), 380u);
    int64_t bytes = 0;
    for (const std::vector<TFileRow>* rows : {&many[c.Kept], &few[c.Kept]})
      for (const TFileRow& row : *rows) bytes += row.Size;
    // The rows of both folders must add up to the root: 47850 for the f files, 200780 for the
    // linked files counted once, and 3 for "plain", 248633 in all. Bytes left at a second name
    // would push the sum above it.
    EXPECT_EQ(bytes, totals[c.Kept].Size);
  }
  for (const auto* rows : {&many, &few}) {
    // Stops before the loop, which reads both lists at the same index.
    ASSERT_EQ(rows->at(true).size(), rows->at(false).size());
    // Compared row by row, so a failure prints the one row that differs and not hundreds.
    for (size_t i = 0; i < rows->at(true).size(); ++i) EXPECT_EQ(rows->at(true)[i], rows->at(false)[i]);
  }
  EXPECT_EQ(totals[true], totals[false]);
}
