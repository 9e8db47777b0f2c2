// What users do with scanned files and folders of a local root: content for the hash columns,
// deleting to the trash and for good, renaming; an object changed on disk since the scan is left
// alone, failures are reported per object, and the tree's totals follow each completed step.
#include "testsupport/Kiv.Test.Url.h"
#include "testsupport/Kiv.Test.BeforeCommandRecorder.h"
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "testsupport/Kiv.Test.Scan.h"

#include "testsupport/Kiv.Test.FileSystemSources.h"
#include "model/Kiv.RaziRovorAzidodovir.MetaDataSupplier.Base.h"
#include "shell/namespace/Kiv.Shell.Platform.Namespace.h"
#include "model/Kiv.RootOperations.Meta.h"
#include "scan/engine/Vastmere.FileSystem.RootOperations.h"
#include "scan/engine/Kiv.RaziRovorAzidodovir.TopSizeList.h"

#include "shell/namespace/KivShellBrowser.h"

#include <gtest/gtest.h>

#include "testsupport/Kiv.Test.Btrfs.h"
#include "testsupport/Kiv.Test.Run.h"

#include <pwd.h>
#include <sys/mount.h>
#include <zip.h>

#include <stdio.h>
#include <stdlib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>

using namespace kiv;
using namespace kiv::scan_test;
namespace fs = std::filesystem;
using H = THierarchicalObjectType;
using A = TShellAction;

namespace {

// Runs pLine through the shell and returns what it prints up to the first space. The checksum
// programs print the digest, then blanks, then the path, so "9e10  /t/a.txt" comes back as "9e10".
// Output without a space comes back whole, since find then gives npos, and a command that can't be
// started gives an empty string. The callers put the path in single quotes, so it must not hold a
// single quote itself.
std::string Command(const std::string& pLine) {
  std::string out;
  if (FILE* pipe = popen(pLine.c_str(), "r")) {
    // fgets takes at most 255 characters at a time, so a longer line arrives in pieces; appending
    // them puts the line together again.
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out.substr(0, out.find(' '));
}

// Every folder's totals by its path below the top.
void Collect(const Ref<IHierarchicalElement>& pFolder, const std::string& pPath, std::map<std::string, TTotalsView>& pOut) {
  // The top is stored under the path it was called with, "" in these tests, and the folders below
  // under "/docs" and "/docs/sub". The map is added to and not emptied, so a caller that collects
  // again has to clear it first, or folders that are gone would still be in it.
  pOut[pPath] = TotalsOf(*AsNode(pFolder));
  Ref<IEnumerator<Ref<IHierarchicalElement>>> children = AsNode(pFolder)->GetEnumerator();
  // Children of another type than htFolder get no entry of their own. What files contribute is
  // seen through the totals of the folders above them.
  while (children->MoveNext())
    if (children->GetCurrent()->GetHierarchicalObjectType() == H::htFolder)
      Collect(children->GetCurrent(), pPath + "/" + children->GetCurrent()->GetObjectName(), pOut);
}

// Gives each test its own tree on disk and its own trash: top.txt (10 bytes), docs/a.txt (19),
// docs/b.bin (70000), docs/sub/c.txt (300), docs/sub/d.txt (400) and an empty folder. Tests scan
// it, change it through the operations or behind their back, then compare the disk directly and
// the tree's totals with a second scan. Many expected numbers below come from these sizes, so
// changing one here changes them there.
class RootOperations : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterFileSystemRootOperations();
    // The trash on the tree's own file system, so that moving there is a rename.
    fSavedData = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
    fData.Dir("share");
    // The variable has to be set before the locations are reloaded, and the folder it names has to
    // exist by then. In the other order the shell namespace would go on with the trash it knew
    // before, and the tests would delete into the user's own.
    setenv("XDG_DATA_HOME", fData.At("share").c_str(), 1);
    TShellNamespace::ReloadLocations();
    fTree.Dir("docs/sub");
    fTree.Dir("empty");
    fTree.File("top.txt", 10);
    // Real text and not filler, because the hash test compares its digests. It is 19 bytes long,
    // the number that later size checks and the "19 bytes then" message rely on. The temporary
    // stream is closed at the end of the statement, so the bytes are on disk before a scan starts.
    std::ofstream(fTree.At("docs/a.txt")) << "the quick brown fox";
    fTree.File("docs/b.bin", 70000);
    fTree.File("docs/sub/c.txt", 300);
    fTree.File("docs/sub/d.txt", 400);
  }
  void TearDown() override {
    // An empty saved value stands for a variable that was not set, so it is removed again and not
    // left behind as an empty one. The reload after it is needed for the same reason as in SetUp:
    // tests of other fixtures in this process must not see the trash of a tree that is about to
    // go.
    if (fSavedData.empty())
      unsetenv("XDG_DATA_HOME");
    else
      setenv("XDG_DATA_HOME", fSavedData.c_str(), 1);
    TShellNamespace::ReloadLocations();
  }
  Ref<TCustomRoot> Scanned(const std::string& pPath) { return ScannedLocalRoot(pPath, fWaiter); }
  std::map<std::string, TTotalsView> FreshScan() {
    // A second root over the same path, independent of the one under test. Its totals are
    // collected as values into the map, so they remain usable when the holder leaves its scope.
    TRootHolder<TCustomRoot> fresh(Scanned(fTree.Path()));
    std::map<std::string, TTotalsView> totals;
    Collect(fresh->GetHierarchicalObject(), "", totals);
    return totals;
  }
  // Every folder's totals in the tree become those of a new scan of the disk.
  void ExpectTotalsOfAFreshScan(const Ref<TCustomFolderData>& pTop) {
    // The disk is scanned once, before the polling starts, so nothing may change it while this
    // runs. The tree gets up to 200 rounds of 25 ms, about five seconds, to catch up with work its
    // jobs do after a command.
    std::map<std::string, TTotalsView> after, fresh = FreshScan();
    for (int i = 0; i < 200; ++i) {
      // Without this a folder deleted from the tree would stay in the map from an earlier round,
      // and the two maps would never become equal.
      after.clear();
      Collect(pTop, "", after);
      if (after == fresh) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    // The maps are compared once more after the loop, so a timeout shows both sides in the
    // failure. Equality covers the set of folder paths as well as their totals: a folder missing
    // or left over on one side fails too.
    EXPECT_EQ(after, fresh);
  }
  static Ref<IHierarchicalElement> FileNode(const Ref<TCustomFolderData>& pFolder, const std::string& pName) {
    (void)pFolder->GetEnumeratorFiltered(TRecursionLevel::AllFiles())->GetValue();
    // The lookup comes after an enumeration of the folder's files whose result is thrown away.
    // That pass is there for its effect on the folder, as file nodes can be made on demand; a
    // lookup by name alone could come before them.
    return pFolder->GetSubFolder(pName, false, H::htFile);
  }
  // On a worker, as the operations run: the tree's refresh then happens before the call returns.
  static void Run(TBaseRootOperations& pOperations, const THierarchicalObjects& pObjects, TShellCommand pCommand,
                  std::string* pError = nullptr) {
    // The thread is joined in the same statement, so the captured references stay valid and the
    // call has ended when Run returns. Checks of the disk can follow at once.
    std::thread([&] {
      try {
        // The exception has to be caught inside the thread: one that leaves a thread's function
        // ends the whole process instead of failing a test.
        pOperations.ExecuteCommandOnObjects(pObjects, pCommand);
      } catch (const EObjectOperationErrors& e) {
        // With pError the caller expects a failure and looks at its text; without it any reported
        // failure fails the test. The string is written just on failure, so one that is used again
        // keeps its old text after a command that succeeded, and a test that wants proof of a new
        // failure clears it first.
        if (pError) {
          *pError = e.Message();
        } else {
          ADD_FAILURE() << e.Message();
        }
      }
    }).join();
  }
  // Gives the concrete operations, whose ExecuteCommandOnObjects and GetDataObject the tests need.
  // A root without operations, or with ones of another type, gives an empty Ref, because
  // dynamic_cast yields null for both; the tests assert the result before they build on it.
  Ref<TBaseRootOperations> OperationsOf(TCustomRoot& pRoot) {
    Ref<IRootOperations> operations = RootOperationsOf(&pRoot);
    return Ref<TBaseRootOperations>(dynamic_cast<TBaseRootOperations*>(operations.Get()));
  }

  std::string fSavedData;
  // The trash lies in a tree of its own beside the scanned one. Inside the scanned tree a deletion
  // to the trash would merely move bytes around and the totals at the top would not fall.
  TFixtureTree fData;
  TFixtureTree fTree;
  TSettingsScope fSettings{AllStatistics(3)};
  TScanWaiter fWaiter;
};

} // namespace

// The digests are compared with those of separate programs, so a mistake in the hashing can't hide
// in the expected value. One file is short (19 bytes) and one is long (70000 bytes), so that
// content read in several pieces is covered too.
TEST_F(RootOperations, HashesOfScannedFilesAreThoseOfTheirContent) {
  TRootHolder<TCustomRoot> root(Scanned(fTree.Path()));
  Ref<TCustomFolderData> docs = Child(root->GetHierarchicalObject(), "docs");
  ASSERT_TRUE(docs);
  auto supplier = Make<TBaseMetaDataSupplier>();
  for (const char* name : {"a.txt", "b.bin"}) {
    SCOPED_TRACE(name);
    Ref<IHierarchicalElement> file = FileNode(docs, name);
    ASSERT_TRUE(file);
    const std::string path = fTree.At(std::string("docs/") + name);
    bool cacheable = true;
    EXPECT_EQ(supplier->GetMetaData(Ref<IMetaDataFormatter>(file), VT(TViewType::vt_SHA256), cacheable).AsString(),
              Command("sha256sum '" + path + "'"));
    EXPECT_EQ(supplier->GetMetaData(Ref<IMetaDataFormatter>(file), VT(TViewType::vt_MD5), cacheable).AsString(),
              Command("md5sum '" + path + "'"));
  }
  // A folder has no content; a file that went away has no hash.
  bool cacheable = true;
  EXPECT_TRUE(supplier->GetMetaData(Ref<IMetaDataFormatter>(docs), VT(TViewType::vt_MD5), cacheable).IsEmpty());
  // The node is fetched while the file still exists. After the removal it stays in the tree
  // without a file behind it, which is the state that the empty hash and the failed validity check
  // are about.
  Ref<IHierarchicalElement> a = FileNode(docs, "a.txt");
  fs::remove(fTree.At("docs/a.txt"));
  EXPECT_TRUE(supplier->GetMetaData(Ref<IMetaDataFormatter>(a), VT(TViewType::vt_MD5), cacheable).IsEmpty());
  Ref<TBaseRootOperations> operations = OperationsOf(*root.Root);
  ASSERT_TRUE(operations);
  EXPECT_FALSE(operations->CheckIfValid(Ref<IHierarchicalObject>(a)));
  EXPECT_TRUE(operations->CheckIfValid(Ref<IHierarchicalObject>(docs)));
  // A "[Files]" node groups the files of its folder and has no object of its own on disk, so
  // asking whether it is valid is an error and not a plain no.
  EXPECT_THROW(operations->CheckIfValid(Ref<IHierarchicalObject>(docs->GetFilesNode())), EInvalidOperation);
}

// The top-files list asks the root's operations, through the exists-check, which of its files
// are gone; those leave it, the others stay, also when the root follows no changes.
TEST_F(RootOperations, TheTopFilesListDropsTheFilesItsRootsOperationsFindGone) {
  TRootHolder<TCustomRoot> root(Scanned(fTree.Path()));
  // The list is reached through its interface, but Refresh, GetCount and GetItem are used on the
  // concrete type. The raw pointer owns nothing; the root held above keeps the list alive.
  auto* list = dynamic_cast<TTopSizeFileList*>(root->GetTopSizeList().Get());
  ASSERT_NE(list, nullptr);
  // Names are gathered into a set, so the checks don't depend on the order of the list. The lambda
  // reads the list anew at each call, which the polling below needs.
  auto names = [&] {
    std::set<std::string> found;
    for (int32_t i = 0; i < list->GetCount(); ++i) found.insert(list->GetItem(i)->GetObjectName());
    return found;
  };
  // The three largest of the tree.
  ASSERT_EQ(names(), (std::set<std::string>{"b.bin", "c.txt", "d.txt"}));
  fs::remove(fTree.At("docs/b.bin"));
  fs::remove(fTree.At("docs/sub/c.txt"));
  // The check goes on after this call returns, so the test waits up to 400 rounds of 25 ms, ten
  // seconds. The loop ends as soon as one name is left; which one it is gets checked afterwards.
  list->Refresh();
  for (int i = 0; i < 400 && names().size() > 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  // Of b.bin (70000), d.txt (400) and c.txt (300) the first and the last were removed. The places
  // they leave are not filled from the smaller a.txt (19) or top.txt (10).
  EXPECT_EQ(names(), (std::set<std::string>{"d.txt"}));
}

// Runs a chain of commands on one scanned root, in an order that matters: later steps work on what
// earlier ones made. For example b.bin is moved into "empty", and the last step puts "empty" into
// the trash and finds b.bin inside it there. A step added or moved has to fit the state the chain
// has reached.
TEST_F(RootOperations, EachOperationChangesTheDiskAndTheTreeAlike) {
  TRootHolder<TCustomRoot> root(Scanned(fTree.Path()));
  Ref<TCustomFolderData> top = AsNode(root->GetHierarchicalObject());
  Ref<TCustomFolderData> docs = Child(top, "docs");
  ASSERT_TRUE(docs);
  Ref<TBaseRootOperations> operations = OperationsOf(*root.Root);
  ASSERT_TRUE(operations);
  EXPECT_TRUE(operations->IsCommandEnabled(A::saDelete, Ref<IHierarchicalObject>(docs)));
  EXPECT_FALSE(operations->IsCommandEnabled(A::saPaste, Ref<IHierarchicalObject>(docs)));
  const std::string trash = TShellNamespace::TrashFilesFolder();

  // Objects is a function and not a list because the nodes can be looked up just when their step
  // begins: "renamed.txt" does not exist in the tree until the first step has run. CheckDisk is a
  // function for the same reason, as it has to look at the disk after the command.
  struct TStep {
    const char* Name;
    std::function<THierarchicalObjects()> Objects;
    TShellCommand Command;
    std::function<void()> CheckDisk;
  };
  // The folder is taken by reference and must outlive the steps. Both docs and top do, since no
  // step moves, renames or deletes docs or the top itself.
  auto file = [&](const Ref<TCustomFolderData>& pFolder, const char* pName) {
    return THierarchicalObjects{Ref<IHierarchicalObject>(FileNode(pFolder, pName))};
  };
  auto folder = [&](const Ref<TCustomFolderData>& pParent, const char* pName) {
    return THierarchicalObjects{Ref<IHierarchicalObject>(Child(pParent, pName))};
  };
  const std::vector<TStep> steps = {
      {"rename a file", [&] { return file(docs, "a.txt"); }, TShellCommand::Create(A::saRename, "renamed.txt"),
       [&] {
         EXPECT_FALSE(fs::exists(fTree.At("docs/a.txt")));
         EXPECT_TRUE(fs::exists(fTree.At("docs/renamed.txt")));
       }},
      {"copy a file into its own folder", [&] { return file(docs, "renamed.txt"); },
       TShellCommand::Create(A::saCopy, fTree.At("docs")),
       [&] { EXPECT_EQ(fs::file_size(fTree.At("docs/renamed (copy).txt")), 19u); }},
      {"copy a folder", [&] { return folder(docs, "sub"); }, TShellCommand::Create(A::saCopy, fTree.Path()),
       [&] { EXPECT_TRUE(fs::exists(fTree.At("sub/d.txt"))); }},
      {"move a file", [&] { return file(docs, "b.bin"); }, TShellCommand::Create(A::saCut, fTree.At("empty")),
       [&] {
         EXPECT_FALSE(fs::exists(fTree.At("docs/b.bin")));
         EXPECT_EQ(fs::file_size(fTree.At("empty/b.bin")), 70000u);
       }},
      {"new folder", [&] { return THierarchicalObjects{Ref<IHierarchicalObject>(docs)}; },
       TShellCommand::Create(A::saCreateNewFolder, "made"),
       [&] { EXPECT_TRUE(fs::is_directory(fTree.At("docs/made"))); }},
      {"file to the trash", [&] { return file(top, "top.txt"); }, TShellCommand(A::saDelete),
       [&] {
         EXPECT_FALSE(fs::exists(fTree.At("top.txt")));
         // A trashed file consists of two parts: the content in the "files" folder and a
         // description in the "info" folder beside it, with the same name plus ".trashinfo". Both
         // are needed for restoring it.
         EXPECT_TRUE(fs::exists(trash + "/top.txt"));
         EXPECT_TRUE(fs::exists(trash + "/../info/top.txt.trashinfo"));
       }},
      {"folder for good", [&] { return folder(docs, "sub"); }, TShellCommand(A::saDeleteNoUndo),
       [&] { EXPECT_FALSE(fs::exists(fTree.At("docs/sub"))); }},
      {"file and folder together",
       [&] {
         // A file from docs and a folder from the top in one selection, so one command has to
         // serve objects with different parents and update the totals of both places.
         THierarchicalObjects both = file(docs, "renamed (copy).txt");
         both.push_back(Ref<IHierarchicalObject>(Child(top, "empty")));
         return both;
       },
       TShellCommand(A::saDelete),
       [&] {
         EXPECT_FALSE(fs::exists(fTree.At("docs/renamed (copy).txt")));
         EXPECT_FALSE(fs::exists(fTree.At("empty")));
         EXPECT_TRUE(fs::exists(trash + "/empty/b.bin"));
       }},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    THierarchicalObjects objects = step.Objects();
    // A name that is not found gives an empty object. Stopping here names the step whose lookup
    // failed, before an empty object is handed to the operations.
    for (const auto& object : objects) ASSERT_TRUE(object);
    Run(*operations, objects, step.Command);
    // The disk is checked directly after the call, without waiting, since the command itself ran
    // to its end on the joined thread. Just the tree's totals get time to settle.
    step.CheckDisk();
    // A new folder is scanned by the root's jobs after the call.
    ExpectTotalsOfAFreshScan(top);
  }
  EXPECT_TRUE(docs->GetSubFolder("renamed.txt", false, H::htFile));
}

// Each command on a scan's objects is the shell browser's: a handler added before it is asked
// with the command's verb and items, and one that stops it leaves the disk as it was.
TEST_F(RootOperations, TheShellBrowsersHandlersSeeEachCommandAndMayStopIt) {
  TRootHolder<TCustomRoot> root(Scanned(fTree.Path()));
  Ref<TCustomFolderData> top = AsNode(root->GetHierarchicalObject());
  Ref<TCustomFolderData> docs = Child(top, "docs");
  ASSERT_TRUE(docs);
  Ref<TBaseRootOperations> operations = OperationsOf(*root.Root);
  TBeforeCommandRecorder handler;
  struct TCase {
    const char* Name;
    Ref<IHierarchicalObject> Object;
    TShellCommand Command;
    std::string Asked;
    // Asks the disk whether the command took effect, and serves both rounds: it has to be false
    // after a stopped command and true after one that went through. The predicate of the move
    // tests first that the source is gone, so in the stopped round file_size is not reached for a
    // target that does not exist, which would throw.
    std::function<bool()> Done;
  };
  // Unlike the steps of the test before, the objects are looked up once, ahead of both rounds. The
  // cases still build on one another: the copy leaves b.bin in "empty", so the move after it finds
  // the name taken and arrives as "b (copy).bin".
  const std::vector<TCase> cases = {
      {"to the trash", Ref<IHierarchicalObject>(FileNode(top, "top.txt")), TShellCommand(A::saDelete),
       "DELETE " + fTree.At("top.txt"), [&] { return !fs::exists(fTree.At("top.txt")); }},
      {"for good", Ref<IHierarchicalObject>(Child(docs, "sub")), TShellCommand(A::saDeleteNoUndo),
       "DELETE " + fTree.At("docs/sub"), [&] { return !fs::exists(fTree.At("docs/sub")); }},
      {"rename", Ref<IHierarchicalObject>(FileNode(docs, "a.txt")), TShellCommand::Create(A::saRename, "r.txt"),
       "RENAME " + fTree.At("docs/a.txt"), [&] { return fs::exists(fTree.At("docs/r.txt")); }},
      {"new folder", Ref<IHierarchicalObject>(docs), TShellCommand::Create(A::saCreateNewFolder, "made"),
       "NewFolder " + fTree.At("docs"), [&] { return fs::is_directory(fTree.At("docs/made")); }},
      // As a drop into a folder copies and moves.
      {"copy into a folder", Ref<IHierarchicalObject>(FileNode(docs, "b.bin")),
       TShellCommand::Create(A::saCopy, fTree.At("empty")), "COPY " + fTree.At("docs/b.bin"),
       [&] { return fs::exists(fTree.At("empty/b.bin")) && fs::exists(fTree.At("docs/b.bin")); }},
      {"move into a folder", Ref<IHierarchicalObject>(FileNode(docs, "b.bin")),
       TShellCommand::Create(A::saCut, fTree.At("empty")), "CUT " + fTree.At("docs/b.bin"),
       [&] { return !fs::exists(fTree.At("docs/b.bin")) && fs::file_size(fTree.At("empty/b (copy).bin")) == 70000u; }},
  };
  // The stopped round has to come first. It must leave the disk untouched, so the second round can
  // run the same commands on the same objects and find them where the scan saw them.
  for (bool stopped : {true, false}) {
    handler.Veto = stopped;
    for (const TCase& c : cases) {
      SCOPED_TRACE(std::string(c.Name) + (stopped ? ", stopped" : ""));
      ASSERT_TRUE(c.Object);
      handler.Clear();
      uint32_t code = 0;
      // ExecuteCommand takes a single object and lets the system error through with its code,
      // where ExecuteCommandOnObjects gathers failures into a report. The code stays 0 when
      // nothing is thrown, which is what the second round expects.
      std::thread([&] {
        try {
          operations->ExecuteCommand(c.Object, c.Command);
        } catch (const EOSError& e) {
          code = e.ErrorCode;
        }
      }).join();
      // The whole list is compared, so the handler has to be asked exactly once per command, also
      // when it lets the command pass. Clear at the start of each case keeps the questions of
      // earlier cases out.
      EXPECT_EQ(handler.Asked(), std::vector<std::string>{c.Asked});
      EXPECT_EQ(code, stopped ? 1223u : 0u);
      EXPECT_EQ(c.Done(), !stopped);
    }
  }
  ExpectTotalsOfAFreshScan(top);
}

TEST_F(RootOperations, AnObjectChangedSinceTheScanIsLeftAloneAndReported) {
  TRootHolder<TCustomRoot> root(Scanned(fTree.Path()));
  Ref<TCustomFolderData> top = AsNode(root->GetHierarchicalObject());
  Ref<TCustomFolderData> docs = Child(top, "docs");
  Ref<TCustomFolderData> sub = Child(docs, "sub");
  ASSERT_TRUE(docs && sub);
  Ref<TBaseRootOperations> operations = OperationsOf(*root.Root);
  // The nodes are taken before the disk is touched, so they hold the size and dates the scan saw.
  // Looked up after the changes they might already tell the new state, and there would be nothing
  // to refuse.
  Ref<IHierarchicalElement> grown = FileNode(docs, "a.txt"), touched = FileNode(docs, "b.bin"),
                            kept = FileNode(top, "top.txt");
  ASSERT_TRUE(grown && touched && kept);
  // One byte appended: a.txt grows from 19 to 20 bytes, while b.bin below keeps its size and
  // differs in its dates alone. The two cases prove that either difference is enough.
  std::ofstream(fTree.At("docs/a.txt"), std::ios::app) << "!";
  // The same size, written later.
  struct timeval later[2] = {{2000000000, 0}, {2000000000, 0}};
  ASSERT_EQ(utimes(fTree.At("docs/b.bin").c_str(), later), 0);
  // A file more below the folder than the scan saw.
  fTree.File("docs/sub/new.txt", 1);

  struct TCase {
    const char* Name;
    Ref<IHierarchicalObject> Object;
    TShellCommand Command;
    // The path that has to survive the refused command. For the folder it is the new file below
    // it, the one that a deletion based on the scan would take along unseen.
    std::string Path;
  };
  const std::vector<TCase> cases = {
      {"grown file", Ref<IHierarchicalObject>(grown), TShellCommand(A::saDeleteNoUndo), "docs/a.txt"},
      {"modified file", Ref<IHierarchicalObject>(touched), TShellCommand(A::saDelete), "docs/b.bin"},
      {"folder with a new file", Ref<IHierarchicalObject>(sub), TShellCommand(A::saDeleteNoUndo), "docs/sub/new.txt"},
      {"renamed over", Ref<IHierarchicalObject>(grown), TShellCommand::Create(A::saRename, "b.bin"), "docs/a.txt"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string error;
    Run(*operations, {c.Object}, c.Command, &error);
    // The path is compared without trailing slashes, because a node's full path may end in one and
    // the message need not. For "/x/docs/sub/" the last other character is at index 10, so the
    // first 11 characters remain: "/x/docs/sub".
    EXPECT_NE(error.find(c.Object->GetFullPath().substr(0, c.Object->GetFullPath().find_last_not_of('/') + 1)),
              std::string::npos)
        << error;
    EXPECT_TRUE(fs::exists(fTree.At(c.Path)));
  }
  std::string error;
  // One changed object among good ones: the good ones are done, the failure is reported alone.
  Run(*operations, {Ref<IHierarchicalObject>(grown), Ref<IHierarchicalObject>(kept)}, TShellCommand(A::saDeleteNoUndo),
      &error);
  // Two objects went in and the message counts one, so the file that was deleted is not reported
  // along with the one that was refused.
  EXPECT_NE(error.find("1 object"), std::string::npos) << error;
  EXPECT_NE(error.find("has changed since the scan"), std::string::npos) << error;
  EXPECT_TRUE(fs::exists(fTree.At("docs/a.txt")));
  EXPECT_FALSE(fs::exists(fTree.At("top.txt")));
  // A name is a name, not a path.
  ASSERT_TRUE(fs::exists(fTree.At("docs/b.bin")));
  Run(*operations, {Ref<IHierarchicalObject>(FileNode(docs, "b.bin"))}, TShellCommand::Create(A::saRename, "../out.bin"),
      &error);
  EXPECT_NE(error.find("not a valid name"), std::string::npos) << error;
  // Read as a path from docs, "../out.bin" would be out.bin at the top of the tree, so this is the
  // place where the file would have turned up.
  EXPECT_FALSE(fs::exists(fTree.At("out.bin")));
}

TEST_F(RootOperations, ASelectionOverTwoRootsIsSplitAndEveryFailureReported) {
  TFixtureTree other;
  other.File("x.txt", 5);
  other.File("y.txt", 6);
  TRootHolder<TCustomRoot> first(Scanned(fTree.Path()));
  TRootHolder<TCustomRoot> second(Scanned(other.Path()));
  Ref<TCustomFolderData> docs = Child(first->GetHierarchicalObject(), "docs");
  Ref<TCustomFolderData> top2 = AsNode(second->GetHierarchicalObject());
  Ref<IHierarchicalElement> a = FileNode(docs, "a.txt"), x = FileNode(top2, "x.txt"), y = FileNode(top2, "y.txt");
  ASSERT_TRUE(a && x && y);
  // An object made without a parent, so it belongs to no root. The split has to leave it out and
  // not fail on it or open a group for it.
  auto loose = Make<THierarchicalObject>(nullptr);

  THierarchicalObjects selection{Ref<IHierarchicalObject>(x), Ref<IHierarchicalObject>(a),
                                 Ref<IHierarchicalObject>(loose), Ref<IHierarchicalObject>(y),
                                 Ref<IHierarchicalObject>(docs->GetFilesNode())};
  TMetaRootOperations::TObjectsByRoot split = TMetaRootOperations::SplitByRoot(selection, true);
  ASSERT_EQ(split.size(), 2u);
  // The groups come in the order in which their roots first appear in the selection: x.txt leads,
  // so the second root is first, with x.txt and y.txt. The object without a root, between them, is
  // in neither group.
  EXPECT_EQ(split[0].first.Get(), static_cast<IHierarchicalRoot*>(second.Root.Get()));
  EXPECT_EQ(split[0].second.size(), 2u);
  // "a.txt", then the "[Files]" node's own two files.
  EXPECT_EQ(split[1].second.size(), 3u);
  // A selection over two roots has no operations in common and gives an empty result. The next
  // line is the counterpart: two objects of one root do have them.
  EXPECT_FALSE(TMetaRootOperations::GetCommonRootOperations(selection));
  EXPECT_TRUE(TMetaRootOperations::GetCommonRootOperations({Ref<IHierarchicalObject>(x), Ref<IHierarchicalObject>(y)}));

  // One object of each root changed on disk: the others are done, both failures are reported.
  std::ofstream(fTree.At("docs/a.txt"), std::ios::app) << "more";
  std::ofstream(other.At("y.txt"), std::ios::app) << "more";
  auto meta = Make<TMetaRootOperations>(nullptr);
  EXPECT_TRUE(meta->IsCommandEnabled(A::saDeleteNoUndo, Ref<IHierarchicalObject>(x)));
  EXPECT_TRUE(meta->CheckIfValid(Ref<IHierarchicalObject>(x)));
  std::string error;
  Ref<IHierarchicalElement> b = FileNode(docs, "b.bin");
  // The objects of the two roots alternate, and each root has one good file and one changed one.
  // x.txt and b.bin have to go although a failure stands between them, and a failure in one root
  // must not keep the other from its turn.
  Run(*meta, {Ref<IHierarchicalObject>(x), Ref<IHierarchicalObject>(a), Ref<IHierarchicalObject>(y), Ref<IHierarchicalObject>(b)},
      TShellCommand(A::saDeleteNoUndo), &error);
  EXPECT_NE(error.find("2 objects"), std::string::npos) << error;
  EXPECT_NE(error.find(fTree.At("docs/a.txt")), std::string::npos) << error;
  EXPECT_NE(error.find(other.At("y.txt")), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(other.At("x.txt")));
  EXPECT_FALSE(fs::exists(fTree.At("docs/b.bin")));
  EXPECT_TRUE(fs::exists(fTree.At("docs/a.txt")));
  // Read without waiting: Run executes on a worker, so the second root has already dropped x.txt
  // when the call returns, and y.txt is the one file left.
  EXPECT_EQ(TotalsOf(*top2).Files, 1);

  // The asynchronous entry tells its caller what failed.
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  std::vector<EObjectOperationErrors::TFailure> reported;
  // y.txt is still longer than the scan saw, so this deletion fails again and there is one failure
  // to hand over. The callback writes to locals of this test, so the test must not leave before it
  // has run; the wait below sees to that.
  TMetaRootOperations::Invoke(nullptr, {Ref<IHierarchicalObject>(y)}, TShellCommand(A::saDeleteNoUndo),
                              [&](const std::vector<EObjectOperationErrors::TFailure>& pFailures) {
                                std::lock_guard guard(lock);
                                reported = pFailures;
                                finished = true;
                                done.notify_all();
                              });
  // The lock is taken after Invoke, so a callback that runs at once can't be blocked by this
  // thread. Because the wait also checks the flag, a callback that was finished before the wait
  // began is not missed.
  std::unique_lock wait(lock);
  ASSERT_TRUE(done.wait_for(wait, std::chrono::seconds(30), [&] { return finished; }));
  // The lock is held again once wait_for returns, so the list can be read here without racing the
  // callback that filled it.
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].Path, other.At("y.txt"));
}

namespace {

// The programs the operations start and the text they put on the clipboard, instead of the
// desktop's.
struct TProgramRecorder {
  // The installed functions keep a pointer to this object, so it must stay where it is while they
  // are in place. Both answer true, which tells the operations that the program started or the
  // text was taken.
  TProgramRecorder() {
    TCorvanel::SetLauncher([this](const std::vector<std::string>& pArgv, const std::string& pWorkingDir) {
      std::lock_guard guard(Lock);
      Started.push_back({pArgv, pWorkingDir});
      return true;
    });
    TCorvanel::SetClipboardWriter([this](const std::string& pText) {
      std::lock_guard guard(Lock);
      Clipboard = pText;
      return true;
    });
  }
  // Takes both hooks out again. Without this they would point to a recorder that no longer exists,
  // and the next test that starts a program would call into it. It also removes a launcher that a
  // test has put in later in place of the recorder's own.
  ~TProgramRecorder() {
    TCorvanel::SetLauncher(nullptr);
    TCorvanel::SetClipboardWriter(nullptr);
  }
  // The hooks are called on the worker thread of Run while the recorder lives in the test's
  // thread. The tests read Started and Clipboard without the lock, which works because Run has
  // joined the worker by then.
  std::mutex Lock;
  // One entry per started program: its arguments, program first, and the folder it starts in.
  std::vector<std::pair<std::vector<std::string>, std::string>> Started;
  std::string Clipboard;
};

// Lists the entry names of an archive in sorted order, so that a comparison doesn't depend on the
// order in which they were written. An archive that is missing or can't be opened gives an empty
// list, which then fails against the expected names instead of stopping the test.
std::vector<std::string> ZipEntries(const std::string& pArchive) {
  std::vector<std::string> names;
  int code = 0;
  zip_t* archive = zip_open(pArchive.c_str(), ZIP_RDONLY, &code);
  if (!archive) return names;
  for (zip_int64_t i = 0; i < zip_get_num_entries(archive, 0); ++i)
    names.push_back(zip_get_name(archive, static_cast<zip_uint64_t>(i), 0));
  zip_close(archive);
  std::sort(names.begin(), names.end());
  return names;
}

} // namespace

TEST_F(RootOperations, OpenFolderTerminalCopyPathAndDragNameTheObjectAsItIs) {
  // A name a shell would read as commands stays a plain folder name.
  const std::string odd = "it's \"odd\"; & $(x)";
  // Quotes, a semicolon, an ampersand and a command substitution: if any step passed the path
  // through a shell, the arguments recorded below would differ or another command would run.
  fTree.Dir(odd);
  fTree.File(odd + "/f 1.txt", 3);
  TRootHolder<TCustomRoot> root(Scanned(fTree.Path()));
  Ref<TCustomFolderData> top = AsNode(root->GetHierarchicalObject());
  Ref<TCustomFolderData> folder = Child(top, odd);
  ASSERT_TRUE(folder);
  Ref<IHierarchicalObject> file(FileNode(folder, "f 1.txt"));
  ASSERT_TRUE(file);
  Ref<TBaseRootOperations> operations = OperationsOf(*root.Root);
  TProgramRecorder programs;
  const std::string folderPath = fTree.At(odd), filePath = fTree.At(odd + "/f 1.txt");
  using TStarted = std::pair<std::vector<std::string>, std::string>;
  // Expected holds the complete argument list and the working folder. For a file the working
  // folder is the one it lies in, for a folder it is the folder itself, so "terminal at a file"
  // and "terminal in a folder" expect the same.
  struct TCase {
    const char* Name;
    Ref<IHierarchicalObject> Object;
    TShellAction Action;
    TStarted Expected;
  };
  const std::vector<TCase> cases = {
      {"open a file", file, A::saOpen, {{"xdg-open", filePath}, folderPath}},
      {"open a folder", Ref<IHierarchicalObject>(folder), A::saDefault, {{"xdg-open", folderPath}, folderPath}},
      {"file manager at a file", file, A::saExplore, {{"xdg-open", folderPath}, folderPath}},
      {"file manager at a folder", Ref<IHierarchicalObject>(folder), A::saExplore, {{"xdg-open", folderPath}, folderPath}},
      {"terminal at a file", file, A::saOpenCommandPrompt, {{"x-terminal-emulator"}, folderPath}},
      {"terminal in a folder", Ref<IHierarchicalObject>(folder), A::saOpenCommandPrompt,
       {{"x-terminal-emulator"}, folderPath}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The record is emptied before each case, so the single entry checked afterwards belongs to
    // this command.
    programs.Started.clear();
    EXPECT_TRUE(operations->IsCommandEnabled(c.Action, c.Object));
    Run(*operations, {c.Object}, TShellCommand(c.Action));
    ASSERT_EQ(programs.Started.size(), 1u);
    // The arguments are compared one by one as strings: the path has to be a single argument with
    // its characters unchanged, without quotes or backslashes added around it.
    EXPECT_EQ(programs.Started.front(), c.Expected);
  }
  // Two paths, one a line; a folder without its trailing delimiter.
  Run(*operations, {Ref<IHierarchicalObject>(folder), file}, TShellCommand(A::saCopyPath));
  EXPECT_EQ(programs.Clipboard, folderPath + "\n" + filePath);
  // A copy command without a destination puts the path on the clipboard. The same action with a
  // destination, as in the tests above, copies the file itself.
  Run(*operations, {file}, TShellCommand(A::saCopy));
  EXPECT_EQ(programs.Clipboard, filePath);
  // The "[Files]" node of the top stands for the files in it. The top holds one, top.txt, so the
  // two objects give two URLs.
  std::vector<std::string> urls = operations->GetDataObject({file, Ref<IHierarchicalObject>(top->GetFilesNode())});
  ASSERT_EQ(urls.size(), 2u);
  // In a URL the special characters are percent-encoded byte by byte, a space as %20 and the
  // quotes as %27 and %22, while the slashes between the parts stay as they are.
  EXPECT_EQ(urls[0], test::FileUrl(fTree.Path()) + "/it%27s%20%22odd%22%3B%20%26%20%24%28x%29/f%201.txt");
  EXPECT_EQ(urls[1], test::FileUrl(fTree.At("top.txt")));
  // A file that went away is not opened.
  fs::remove(filePath);
  // Emptied so that the check after the command proves that nothing was started for the missing
  // file. The node was found while the file existed, so the refusal has to come from a look at the
  // disk.
  programs.Started.clear();
  std::string error;
  Run(*operations, {file}, TShellCommand(A::saOpen), &error);
  EXPECT_NE(error.find(filePath), std::string::npos) << error;
  EXPECT_TRUE(programs.Started.empty());
  // A program that does not start is a failure, not a success.
  TCorvanel::SetLauncher([](const std::vector<std::string>&, const std::string&) { return false; });
  // The text of the failure before is dropped, so the next check can't be met by an old message.
  error.clear();
  Run(*operations, {Ref<IHierarchicalObject>(folder)}, TShellCommand(A::saOpenCommandPrompt), &error);
  EXPECT_NE(error.find("could not be started"), std::string::npos) << error;
}

TEST_F(RootOperations, ArchiveWritesACompleteArchiveBesideTheObjectAndTheTreeCountsIt) {
  // A link to the file beside it. It has to appear in the archive as an entry of its own,
  // "docs/link", next to "docs/a.txt".
  fTree.SymLink("a.txt", "docs/link");
  TRootHolder<TCustomRoot> root(Scanned(fTree.Path()));
  Ref<TCustomFolderData> top = AsNode(root->GetHierarchicalObject());
  Ref<TCustomFolderData> docs = Child(top, "docs");
  ASSERT_TRUE(docs);
  Ref<TBaseRootOperations> operations = OperationsOf(*root.Root);
  const TShellCommand compress(TFileSystemRootOperations::ArchiveVerb);
  EXPECT_TRUE(operations->IsCommandEnabled(compress, Ref<IHierarchicalObject>(docs)));
  // Waits for the tree to take in the new archive and checks its bytes in the totals. The archive
  // is written into the scanned tree, so it counts like any other file from then on.
  auto settled = [&] { ExpectTotalsOfAFreshScan(top); };
  Run(*operations, {Ref<IHierarchicalObject>(docs)}, compress);
  // In byte order, as ZipEntries sorts. Folders have entries of their own ending in a slash, and
  // the paths start at the archived object, not at the root of the disk.
  const std::vector<std::string> expected = {"docs/", "docs/a.txt", "docs/b.bin", "docs/link",
                                             "docs/sub/", "docs/sub/c.txt", "docs/sub/d.txt"};
  EXPECT_EQ(ZipEntries(fTree.At("docs.zip")), expected);
  settled();
  // Again: a free name; the first archive stays as it is.
  const auto firstSize = fs::file_size(fTree.At("docs.zip"));
  Run(*operations, {Ref<IHierarchicalObject>(docs)}, compress);
  EXPECT_EQ(ZipEntries(fTree.At("docs (copy).zip")), expected);
  EXPECT_EQ(fs::file_size(fTree.At("docs.zip")), firstSize);
  // A file, to a given place; an existing archive there is never replaced, and nothing half
  // written stays behind.
  Ref<IHierarchicalObject> file(FileNode(top, "top.txt"));
  // A copy of the command with a destination added; compress itself stays without one, and then
  // the archive goes beside the object under its name plus ".zip". Further down compress is used
  // again in that form.
  TShellCommand to = compress;
  to.Destination = fTree.At("empty/top.zip");
  Run(*operations, {file}, to);
  EXPECT_EQ(ZipEntries(to.Destination), std::vector<std::string>{"top.txt"});
  settled();
  // Puts four foreign bytes in the place of the archive. The size of 4 checked after the refused
  // command shows that they were neither replaced nor added to.
  std::ofstream(to.Destination, std::ios::trunc) << "mine";
  std::string error;
  Run(*operations, {file}, to, &error);
  EXPECT_NE(error.find(to.Destination), std::string::npos) << error;
  EXPECT_EQ(fs::file_size(to.Destination), 4u);
  // Counts what lies in the folder: the one file of before, so a partly written archive under a
  // temporary name would show up here as a second entry.
  EXPECT_EQ(std::distance(fs::directory_iterator(fTree.At("empty")), fs::directory_iterator()), 1);
  // What changed since the scan is not archived.
  std::ofstream(fTree.At("top.txt"), std::ios::app) << "more";
  error.clear();
  Run(*operations, {file}, compress, &error);
  EXPECT_NE(error.find("has changed since the scan"), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(fTree.At("top.txt.zip")));
}

TEST_F(RootOperations, TakingOwnershipIsForAdministratorsOnly) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files away and back";
  // Ownership is given away before the scan, so the scan reads two owners among the files. lchown
  // acts on the entry itself and would not follow a link.
  ASSERT_EQ(lchown(fTree.At("docs").c_str(), 65534, 65534), 0);
  ASSERT_EQ(lchown(fTree.At("docs/sub/c.txt").c_str(), 65534, 65534), 0);
  TRootHolder<TCustomRoot> root(Scanned(fTree.Path()));
  Ref<TCustomFolderData> docs = Child(root->GetHierarchicalObject(), "docs");
  ASSERT_TRUE(docs);
  Ref<TBaseRootOperations> operations = OperationsOf(*root.Root);
  const TShellCommand take(TFileSystemRootOperations::TakeOwnershipVerb);
  // A user without root rights is told so, and nothing changes.
  int pipeEnds[2];
  // The pipe carries the error text from the child process to this one. Rights are given up for a
  // whole process and, once all three ids are changed, can't be taken back, so that has to happen
  // in a child.
  ASSERT_EQ(pipe(pipeEnds), 0);
  pid_t child = fork();
  if (child == 0) {
    close(pipeEnds[0]);
    std::string message = "no error";
    // The group has to change first: after the user id is given up the process no longer has the
    // right to change its group. If either call fails the command is not run, the text stays "no
    // error" and the check in the parent fails.
    if (setresgid(65534, 65534, 65534) == 0 && setresuid(65534, 65534, 65534) == 0) {
      try {
        operations->ExecuteCommand(Ref<IHierarchicalObject>(docs), take);
      } catch (const Exception& e) {
        message = e.Message();
      }
    }
    (void)!write(pipeEnds[1], message.data(), message.size());
    // Ends the child at once, without destructors or exit handlers. A normal exit would run the
    // rest of the test program in the child as well and clean up the trees that the parent still
    // works with.
    _exit(0);
  }
  // The parent has to close its own writing end. While it stays open, read would not report the
  // end of the data and the loop below would wait for ever.
  close(pipeEnds[1]);
  std::string message;
  char buffer[512];
  // read may deliver the text in parts, so it is collected until it returns 0 at the end of the
  // data, or a negative value on an error.
  for (ssize_t n; (n = read(pipeEnds[0], buffer, sizeof buffer)) > 0;) message.append(buffer, static_cast<size_t>(n));
  close(pipeEnds[0]);
  // Collects the ended child, so that no zombie process is left behind and the child is surely
  // done before the disk is looked at.
  waitpid(child, nullptr, 0);
  EXPECT_NE(message.find("needs root rights"), std::string::npos) << message;
  struct stat status {};
  ASSERT_EQ(lstat(fTree.At("docs/sub/c.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, 65534u);

  // The totals by owner follow: before, the files of two owners; after, of one.
  auto owners = [&] {
    Ref<ICustomAssocSizeArray> users = docs->GetUserSizeArray();
    return users ? users->GetKeys(true).size() : 0u;
  };
  EXPECT_EQ(owners(), 2u);
  Run(*operations, {Ref<IHierarchicalObject>(docs)}, take);
  // The command was given docs alone. The folder itself, a file two levels down that was given
  // away and a file that already belonged to root have to end with the same owner and group.
  for (const char* path : {"docs", "docs/sub/c.txt", "docs/a.txt"}) {
    SCOPED_TRACE(path);
    ASSERT_EQ(lstat(fTree.At(path).c_str(), &status), 0);
    EXPECT_EQ(status.st_uid, 0u);
    EXPECT_EQ(status.st_gid, 0u);
  }
  for (int i = 0; i < 200 && owners() != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
  EXPECT_EQ(owners(), 1u);
  ExpectTotalsOfAFreshScan(AsNode(root->GetHierarchicalObject()));
  // What the scan reads again is what the tree shows: a file below can be deleted.
  Ref<IHierarchicalObject> c(FileNode(Child(docs, "sub"), "c.txt"));
  ASSERT_TRUE(c);
  Run(*operations, {c}, TShellCommand(A::saDeleteNoUndo));
  EXPECT_FALSE(fs::exists(fTree.At("docs/sub/c.txt")));
}

TEST_F(RootOperations, SetOwnerGivesTheObjectItselfTheNamedAccount) {
  if (geteuid() != 0) GTEST_SKIP() << "needs root to give files to another account";
  TRootHolder<TCustomRoot> root(Scanned(fTree.Path()));
  Ref<TCustomFolderData> docs = Child(root->GetHierarchicalObject(), "docs");
  ASSERT_TRUE(docs);
  Ref<TBaseRootOperations> operations = OperationsOf(*root.Root);
  const struct passwd* nobody = getpwnam("nobody");
  ASSERT_TRUE(nobody);
  // The id is copied out at once: getpwnam returns a pointer to storage that a later lookup of an
  // account may overwrite, and the commands below look up accounts themselves.
  const uid_t nobodyId = nobody->pw_uid;
  TShellCommand command(TFileSystemRootOperations::SetOwnerVerb);
  EXPECT_TRUE(operations->IsCommandEnabled(command, Ref<IHierarchicalObject>(docs)));
  // An unknown account (or one that looks like an option) changes nothing.
  for (const char* name : {"no-such-account-here", "--reference=/etc", ""}) {
    SCOPED_TRACE(name);
    std::string error;
    command.Destination = name;
    Run(*operations, {Ref<IHierarchicalObject>(docs)}, command, &error);
    EXPECT_NE(error.find("is unknown"), std::string::npos) << error;
  }
  command.Destination = "nobody";
  Run(*operations, {Ref<IHierarchicalObject>(docs)}, command);
  struct stat status {};
  ASSERT_EQ(lstat(fTree.At("docs").c_str(), &status), 0);
  EXPECT_EQ(status.st_uid, nobodyId);
  // The folder alone: what lies in it keeps its owner.
  ASSERT_EQ(lstat(fTree.At("docs/a.txt").c_str(), &status), 0);
  // The test runs as root, so the file was created with owner 0 and has to keep it.
  EXPECT_EQ(status.st_uid, 0u);
}

namespace {

using test::TBtrfsImage;

bool Compressed(const std::string& pPath) { return TFile::GetCompressionKind(pPath) == 5; }

} // namespace

// Asks which commands are offered on a writable subvolume, on a read-only snapshot of it and on a
// folder inside that snapshot. The commands are not executed; what counts is what IsCommandEnabled
// answers for the scanned top.
TEST_F(RootOperations, InAReadOnlySnapshotNothingIsChangedButEverythingCanBeCopiedOut) {
  TBtrfsImage volume;
  if (!volume.Mounted()) GTEST_SKIP() << volume.WhyNot();
  ASSERT_TRUE(test::RunProgram({"btrfs", "-q", "subvolume", "create", volume.At("live")}));
  std::filesystem::create_directories(volume.At("live/sub"));
  // The folder and the file are made before the snapshot is taken, because it freezes what is
  // there at that moment; "frozen/sub/" would otherwise not exist to be scanned.
  std::ofstream(volume.At("live/sub/a.txt")) << "a";
  ASSERT_TRUE(test::RunProgram({"btrfs", "-q", "subvolume", "snapshot", "-r", volume.At("live"), volume.At("frozen")}));
  const std::vector<TShellCommand> changing = {
      TShellCommand(TShellAction::saDelete), TShellCommand(TShellAction::saDeleteNoUndo),
      TShellCommand(TShellAction::saRename), TShellCommand(TShellAction::saCut),
      TShellCommand(TShellAction::saCreateNewFolder), TShellCommand(TFileSystemRootOperations::TakeOwnershipVerb)};
  const std::vector<TShellCommand> reading = {TShellCommand(TShellAction::saCopy), TShellCommand(TShellAction::saOpen),
                                              TShellCommand(TFileSystemRootOperations::ArchiveVerb)};
  for (const char* folder : {"live/", "frozen/", "frozen/sub/"}) {
    // True for "frozen/" and for "frozen/sub/". The second shows that a folder below the top of
    // the snapshot is recognised as read-only too, not just the top itself.
    const bool snapshot = std::string(folder).starts_with("frozen");
    TRootHolder<TCustomRoot> root(Scanned(volume.At(folder)));
    Ref<TBaseRootOperations> operations = OperationsOf(*root.Root);
    Ref<IHierarchicalObject> top(root->GetHierarchicalObject());
    for (const TShellCommand& command : changing)
      EXPECT_EQ(operations->IsCommandEnabled(command, top), !snapshot) << folder << " " << command.ToString(true);
    for (const TShellCommand& command : reading)
      EXPECT_TRUE(operations->IsCommandEnabled(command, top)) << folder << " " << command.ToString(true);
  }
}

TEST_F(RootOperations, CompressionIsOfferedWhereTheVolumeHasItAndSwitchesWhatItIsAskedTo) {
  const TShellCommand compress(TFileSystemRootOperations::CompressVerb);
  const TShellCommand decompress(TFileSystemRootOperations::DecompressVerb);
  {
    TRootHolder<TCustomRoot> root(Scanned(fTree.Path()));
    Ref<TBaseRootOperations> operations = OperationsOf(*root.Root);
    Ref<IHierarchicalObject> docs(Child(root->GetHierarchicalObject(), "docs"));
    // Whether the file system of the temporary folder can compress depends on the machine, so the
    // expected answer is asked of the volume. Decompressing is refused in either case, as nothing
    // in the tree is compressed.
    const bool has = TFileSystemRootOperations::VolumeHasCompression(fTree.Path());
    EXPECT_EQ(operations->IsCommandEnabled(compress, docs), has);
    EXPECT_FALSE(operations->IsCommandEnabled(decompress, docs));
  }
  TBtrfsImage volume;
  if (!volume.Mounted()) GTEST_SKIP() << volume.WhyNot();
  // Where the word says more than the volume does, the user is told.
  EXPECT_NE(TFileSystemRootOperations::CompressionNote({fTree.Path(), volume.At("")}).find("only what is written from now on"),
            std::string::npos);
  if (!TFileSystemRootOperations::VolumeHasCompression(fTree.Path())) {
    EXPECT_EQ(TFileSystemRootOperations::CompressionNote({fTree.Path()}), "");
  }
  std::filesystem::create_directories(volume.At("d/sub"));
  std::ofstream(volume.At("d/a.txt")) << "a";
  std::ofstream(volume.At("d/sub/b.txt")) << "b";
  std::ofstream(volume.At("f.txt")) << "f";
  // Without write permission, to show that compressing does not depend on it and puts the
  // permissions back as they were.
  ASSERT_EQ(chmod(volume.At("f.txt").c_str(), 0444), 0);
  TRootHolder<TCustomRoot> root(Scanned(volume.At("")));
  Ref<TBaseRootOperations> operations = OperationsOf(*root.Root);
  Ref<TCustomFolderData> top = AsNode(root->GetHierarchicalObject());
  Ref<IHierarchicalObject> file(FileNode(top, "f.txt"));
  Ref<IHierarchicalObject> d(Child(root->GetHierarchicalObject(), "d"));
  ASSERT_TRUE(file && d);
  EXPECT_TRUE(operations->IsCommandEnabled(compress, file));
  EXPECT_FALSE(operations->IsCommandEnabled(decompress, file));
  // The nodes of the tree take the new state in place: 1 uncompressed, 2 compressed, 3 both.
  auto state = [](const Ref<IHierarchicalObject>& pNode) { return pNode->GetPlainValue(TKivColumns::CompressionState()); };
  Ref<TCustomFolderData> dNode = Child(root->GetHierarchicalObject(), "d"), subNode = Child(dNode, "sub");
  Ref<IHierarchicalObject> sub(subNode);
  const std::vector<Ref<IHierarchicalObject>> below = {d, sub, Ref<IHierarchicalObject>(FileNode(dNode, "a.txt")),
                                                       Ref<IHierarchicalObject>(FileNode(subNode, "b.txt"))};
  // The starting state, asserted for each node, so that a 2 further down is known to come from the
  // command and not from how the volume was set up.
  for (const auto& node : below) ASSERT_TRUE(node && state(node) == 1) << (node ? node->GetFullPath() : "missing");
  ASSERT_EQ(state(Ref<IHierarchicalObject>(top)), 1);
  // A read-only file is compressed and stays read-only.
  Run(*operations, {file}, compress);
  EXPECT_TRUE(Compressed(volume.At("f.txt")));
  struct stat status {};
  ASSERT_EQ(stat(volume.At("f.txt").c_str(), &status), 0);
  EXPECT_EQ(status.st_mode & 0777, 0444u);
  EXPECT_EQ(state(file), 2);
  // The top now has a compressed file, f.txt, beside the uncompressed folder d, which makes it 3.
  // Its state is brought up to date although the command was given the file alone.
  EXPECT_EQ(state(Ref<IHierarchicalObject>(top)), 3);
  // A folder: it and everything below it; then the folder alone, whatever the case of the word.
  Run(*operations, {d}, compress);
  for (const char* path : {"d", "d/a.txt", "d/sub", "d/sub/b.txt"}) EXPECT_TRUE(Compressed(volume.At(path))) << path;
  for (const auto& node : below) {
    EXPECT_EQ(state(node), 2) << node->GetFullPath();
    EXPECT_NE(node->GetAttributes().Value & 0x800, 0u) << node->GetFullPath();
  }
  // The tree still holds the same node object as before the command. The new state was written
  // into it, so the nodes kept in the list above are those the tree shows.
  EXPECT_EQ(Child(root->GetHierarchicalObject(), "d").Get(), dNode.Get());
  TShellCommand alone(TFileSystemRootOperations::DecompressVerb);
  // This word limits the command to the object itself. It is spelled with capitals here to prove
  // that its case does not matter.
  alone.Destination = "Single-Object-Compression";
  Run(*operations, {d}, alone);
  EXPECT_FALSE(Compressed(volume.At("d")));
  EXPECT_TRUE(Compressed(volume.At("d/sub/b.txt")));
  // The folder changes alone and reads 1, while sub below it keeps the 2 that the command on the
  // whole folder gave it.
  EXPECT_EQ(state(d), 1);
  EXPECT_EQ(state(sub), 2);
}

TEST_F(RootOperations, AFileOnAnotherFileSystemGoesToThatFileSystemsTrash) {
  struct stat shm {}, data {};
  // The test needs two file systems. With equal device numbers the file would go to the trash
  // under XDG_DATA_HOME and the rest would look in the wrong place.
  if (stat("/dev/shm", &shm) != 0 || stat(fData.Path().c_str(), &data) != 0 || shm.st_dev == data.st_dev)
    GTEST_SKIP() << "needs /dev/shm on a file system of its own";
  std::string saved = getenv("TMPDIR") ? getenv("TMPDIR") : "";
  // The temporary folder is redirected just while the second tree is built, so that this tree
  // alone lands in /dev/shm. It is put back directly afterwards, and the next assertion confirms
  // that the redirection took effect.
  setenv("TMPDIR", "/dev/shm", 1);
  auto other = std::make_unique<TFixtureTree>();
  if (saved.empty()) unsetenv("TMPDIR");
  else setenv("TMPDIR", saved.c_str(), 1);
  ASSERT_EQ(other->Path().rfind("/dev/shm/", 0), 0u);
  other->Dir("in");
  // A name of this run's own: the trash folder is shared with any other run of these tests.
  const std::string name = "x y " + fs::path(other->Path()).filename().string() + ".txt";
  other->File("in/" + name, 5);
  other->File("keep.txt", 7);
  // The trash of a file system lies at its top folder, in a folder that carries the user's number
  // in its name, here directly below /dev/shm.
  const std::string trash = "/dev/shm/.Trash-" + std::to_string(geteuid());
  {
    TRootHolder<TCustomRoot> root(Scanned(other->Path()));
    Ref<TCustomFolderData> top = AsNode(root->GetHierarchicalObject());
    Ref<TCustomFolderData> in = Child(top, "in");
    ASSERT_TRUE(in);
    Ref<TBaseRootOperations> operations = OperationsOf(*root.Root);
    Run(*operations, {Ref<IHierarchicalObject>(FileNode(in, name))}, TShellCommand(A::saDelete));
    EXPECT_FALSE(fs::exists(other->At("in/" + name)));
    // Named relative to the top folder of its file system.
    std::ifstream info(trash + "/info/" + name + ".trashinfo");
    std::string text((std::istreambuf_iterator<char>(info)), std::istreambuf_iterator<char>());
    // The recorded path leaves out "/dev/shm/", and its spaces are encoded. The name starts with
    // the four characters "x y ", which appear as "x%20y%20"; substr(4) supplies the rest, which
    // needs no encoding.
    EXPECT_NE(text.find("Path=" + other->Path().substr(strlen("/dev/shm/")) + "/in/x%20y%20" + name.substr(4) + "\n"), std::string::npos)
        << text;
    EXPECT_EQ(fs::file_size(trash + "/files/" + name), 5u);
    struct stat status {};
    ASSERT_EQ(lstat(trash.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0700u);
    // Of the two files in this tree keep.txt with its 7 bytes is left once the totals have
    // followed; the loop gives them up to five seconds.
    for (int i = 0; i < 200 && TotalsOf(*top).Files != 1; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(25));
    EXPECT_EQ(TotalsOf(*top).Files, 1);
    EXPECT_EQ(TotalsOf(*top).Size, 7);
  }
  // The folders go only when nothing else is in them.
  std::error_code ignored;
  // Contents come before the folders that hold them. fs::remove takes a folder just when it is
  // empty, and the error code keeps a refusal from throwing, so the files of another run stay
  // where they are.
  for (const std::string& path : {trash + "/files/" + name, trash + "/info/" + name + ".trashinfo", trash + "/files",
                                  trash + "/info", trash})
    fs::remove(path, ignored);
}

namespace {

// Reads the identity straight from the disk, without the tree, as the value to compare the nodes
// with. A link is looked at itself and not followed. A path that can't be read gives an empty
// identity, so a comparison is meaningful just when the other side is known.
TDiskIdentity IdentityOnDisk(const std::string& pPath) {
  struct statx status {};
  if (statx(AT_FDCWD, pPath.c_str(), AT_SYMLINK_NOFOLLOW, TDiskIdentity::StatxMask, &status) != 0) return {};
  return TDiskIdentity::FromStatx(status);
}

// Another file of the same size and dates put in the place of pPath: written beside it, given its
// dates and renamed over it.
void ReplaceWithLookalike(const std::string& pPath) {
  // The new file is written while the old one still exists, so the two can't share an inode
  // number. Deleting first and creating afterwards could hand out the same number again. Size,
  // access time and modification time are taken over, so the identity is what tells them apart.
  struct stat old {};
  ASSERT_EQ(lstat(pPath.c_str(), &old), 0);
  const std::string other = pPath + ".new";
  std::ofstream(other, std::ios::binary) << std::string(static_cast<size_t>(old.st_size), 'z');
  const struct timespec times[2] = {old.st_atim, old.st_mtim};
  ASSERT_EQ(utimensat(AT_FDCWD, other.c_str(), times, 0), 0);
  // The rename replaces the old file in one step, so the path exists at any moment. It also keeps
  // the dates that were set on the new file before.
  ASSERT_EQ(rename(other.c_str(), pPath.c_str()), 0);
}

// New content of the same size written into the file, its dates put back. The change time
// moves, in steps of the file system's clock.
void RewriteKeepingDates(const std::string& pPath, const TDiskIdentity& pSeen) {
  struct stat old {};
  ASSERT_EQ(lstat(pPath.c_str(), &old), 0);
  // Opened without truncation and overwritten in place, so the file keeps its inode and its size.
  // Just the bytes and the change time differ, which separates this case from a file that was
  // replaced.
  int fd = open(pPath.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  const std::string content(static_cast<size_t>(old.st_size), 'w');
  ASSERT_EQ(pwrite(fd, content.data(), content.size(), 0), static_cast<ssize_t>(content.size()));
  close(fd);
  const struct timespec times[2] = {old.st_atim, old.st_mtim};
  // Setting the dates moves the change time to the current time, but a file system's clock
  // advances in steps, and right after the scan the new time can equal the old one. So the dates
  // are set again every 10 ms, up to a hundred times, until the change time differs from the one
  // the scan saw.
  for (int i = 0; i < 100; ++i) {
    ASSERT_EQ(utimensat(AT_FDCWD, pPath.c_str(), times, 0), 0);
    if (IdentityOnDisk(pPath).ChangeTime != pSeen.ChangeTime) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  FAIL() << "the change time of " << pPath << " does not move";
}

// Another folder with the same files and bytes put in the place of pPath; the scanned one goes
// to pAside.
void ReplaceFolderWithLookalike(const std::string& pPath, const std::string& pAside) {
  // The copy is made while the original exists, so it is a folder with another inode. The path
  // must not end in a slash, or the copy would be made inside the folder it copies. pAside has to
  // be on the same file system, since a rename does not cross to another.
  const std::string other = pPath + ".new";
  fs::copy(pPath, other, fs::copy_options::recursive);
  fs::rename(pPath, pAside);
  fs::rename(other, pPath);
}

// The commands that must refuse an object that is not the scanned one. Archiving changes nothing
// in the object but is among them, because it would pack content the user has not seen. Taking
// ownership is added for root alone; other users get the message about missing rights instead of
// the one the test looks for.
std::vector<TShellCommand> DestructiveCommands(const std::string& pMoveTarget) {
  std::vector<TShellCommand> commands = {TShellCommand(A::saDelete), TShellCommand(A::saDeleteNoUndo),
                                         TShellCommand::Create(A::saRename, "renamed"),
                                         TShellCommand::Create(A::saCut, pMoveTarget),
                                         TShellCommand(TFileSystemRootOperations::ArchiveVerb)};
  if (geteuid() == 0) commands.push_back(TShellCommand(TFileSystemRootOperations::TakeOwnershipVerb));
  return commands;
}

int64_t EntriesIn(const std::string& pFolder) {
  // The trash folder need not exist before the first deletion, and iterating over a missing folder
  // would throw, so a missing one counts as empty.
  if (!fs::exists(pFolder)) return 0;
  return std::distance(fs::directory_iterator(pFolder), fs::directory_iterator());
}

} // namespace

TEST_F(RootOperations, AnObjectPutInThePlaceOfTheScannedOneIsLeftAloneAndTheMessageSaysWhy) {
  TFixtureTree aside;
  TRootHolder<TCustomRoot> root(Scanned(fTree.Path()));
  Ref<TCustomFolderData> top = AsNode(root->GetHierarchicalObject());
  Ref<TCustomFolderData> docs = Child(top, "docs");
  Ref<TCustomFolderData> sub = docs ? Child(docs, "sub") : nullptr;
  ASSERT_TRUE(docs && sub);
  Ref<IHierarchicalElement> replaced = FileNode(docs, "b.bin"), rewritten = FileNode(top, "top.txt");
  ASSERT_TRUE(replaced && rewritten);
  // The nodes, made by the scan and on demand, know the objects they were read from.
  for (const auto& [node, relative] : {std::pair{Ref<IHierarchicalObject>(replaced), "docs/b.bin"},
                                       std::pair{Ref<IHierarchicalObject>(sub), "docs/sub"}}) {
    // The identity has to be known as well as equal. The comparison alone would also hold if both
    // sides were empty, for instance with a path that could not be read.
    TDiskIdentity known = TFileSystemRootOperations::DiskIdentityOf(node);
    EXPECT_TRUE(known.Known()) << relative;
    EXPECT_EQ(known, IdentityOnDisk(fTree.At(relative))) << relative;
  }
  ReplaceWithLookalike(fTree.At("docs/b.bin"));
  // The identity the scan saw is passed along, so the helper can wait until the change time on
  // disk really differs from it.
  RewriteKeepingDates(fTree.At("top.txt"), TFileSystemRootOperations::DiskIdentityOf(Ref<IHierarchicalObject>(rewritten)));
  ReplaceFolderWithLookalike(fTree.At("docs/sub"), aside.At("sub"));
  // Counted after the replacements and before the first command. The trash is compared with this
  // number at the end, whatever it held at the start.
  const auto trashBefore = EntriesIn(TShellNamespace::TrashFilesFolder());

  struct TCase {
    const char* Name;
    Ref<IHierarchicalObject> Object;
    std::string Path;
    const char* Reason;
  };
  const std::vector<TCase> cases = {
      {"another file of the same size and dates", Ref<IHierarchicalObject>(replaced), fTree.At("docs/b.bin"),
       "another file has taken its place"},
      {"written with its dates put back", Ref<IHierarchicalObject>(rewritten), fTree.At("top.txt"),
       "its content or attributes were changed"},
      {"another folder with the same files", Ref<IHierarchicalObject>(sub), fTree.At("docs/sub"),
       "another folder has taken its place"},
  };
  Ref<TBaseRootOperations> operations = OperationsOf(*root.Root);
  // Each of the three objects meets each of the commands, five, or six as root. As all of them are
  // refused, the objects stay in place and the next command finds the same situation.
  for (const TCase& c : cases)
    for (const TShellCommand& command : DestructiveCommands(fTree.At("empty"))) {
      SCOPED_TRACE(std::string(c.Name) + ": " + command.ToString(false) + command.fVerb);
      std::string error;
      Run(*operations, {c.Object}, command, &error);
      // The message is compared with its path and its reason, so a refusal for another cause, such
      // as a name already taken, does not pass.
      EXPECT_NE(error.find("\"" + c.Path + "\" has changed since the scan (" + c.Reason + ")"), std::string::npos)
          << error;
      EXPECT_TRUE(fs::exists(c.Path));
    }
  // Nothing was moved, renamed, archived or put in the trash.
  EXPECT_EQ(EntriesIn(fTree.At("empty")), 0);
  EXPECT_EQ(EntriesIn(TShellNamespace::TrashFilesFolder()), trashBefore);
  for (const char* gone : {"docs/renamed", "renamed", "docs/b.bin.zip", "top.txt.zip", "docs/sub.zip"})
    EXPECT_FALSE(fs::exists(fTree.At(gone))) << gone;
  // The ten bytes written behind the scan's back are still there: the refused commands have not
  // touched the content either.
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(std::ifstream(fTree.At("top.txt")).rdbuf()), {}),
            std::string(10, 'w'));
}

TEST_F(RootOperations, OneReplacedObjectInASelectionIsReportedAloneTheOthersAreDoneAndTheTotalsStayExact) {
  TRootHolder<TCustomRoot> root(Scanned(fTree.Path()));
  Ref<TCustomFolderData> top = AsNode(root->GetHierarchicalObject());
  Ref<TCustomFolderData> docs = Child(top, "docs");
  ASSERT_TRUE(docs);
  Ref<IHierarchicalObject> replaced(FileNode(docs, "a.txt"));
  ASSERT_TRUE(replaced);
  ReplaceWithLookalike(fTree.At("docs/a.txt"));
  Ref<TBaseRootOperations> operations = OperationsOf(*root.Root);
  struct TStep {
    const char* Name;
    // Looked up when its step starts, since the steps build on one another: "empty" is renamed
    // after b.bin was moved into it, which is why the file is then expected at "full/b.bin".
    std::function<Ref<IHierarchicalObject>()> Other;
    TShellCommand Command;
    const char* Gone;
    // Null where the object leaves the tree, to the trash or for good, and there is no new place
    // to look at.
    const char* Arrived;
  };
  const std::vector<TStep> steps = {
      {"to the trash", [&] { return Ref<IHierarchicalObject>(FileNode(top, "top.txt")); }, TShellCommand(A::saDelete),
       "top.txt", nullptr},
      {"moved", [&] { return Ref<IHierarchicalObject>(FileNode(docs, "b.bin")); },
       TShellCommand::Create(A::saCut, fTree.At("empty")), "docs/b.bin", "empty/b.bin"},
      {"renamed", [&] { return Ref<IHierarchicalObject>(Child(top, "empty")); },
       TShellCommand::Create(A::saRename, "full"), "empty", "full/b.bin"},
      {"deleted for good", [&] { return Ref<IHierarchicalObject>(Child(docs, "sub")); },
       TShellCommand(A::saDeleteNoUndo), "docs/sub", nullptr},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    Ref<IHierarchicalObject> other = step.Other();
    ASSERT_TRUE(other);
    std::string error;
    // The replaced file first: what follows it is done all the same.
    Run(*operations, {replaced, other}, step.Command, &error);
    EXPECT_NE(error.find("1 object"), std::string::npos) << error;
    EXPECT_NE(error.find("\"" + fTree.At("docs/a.txt") + "\" has changed since the scan (another file has taken its place)"),
              std::string::npos)
        << error;
    // The object that was handled must not be named in the report. The closing quote belongs to
    // the search, so that a longer path beginning the same way does not count as a match.
    EXPECT_EQ(error.find(fTree.At(step.Gone) + "\""), std::string::npos) << error;
    EXPECT_TRUE(fs::exists(fTree.At("docs/a.txt")));
    EXPECT_FALSE(fs::exists(fTree.At(step.Gone)));
    if (step.Arrived) {
      EXPECT_TRUE(fs::exists(fTree.At(step.Arrived)));
    }
    ExpectTotalsOfAFreshScan(top);
  }
}

TEST_F(RootOperations, WhatTheTreeFollowsIsTheObjectItShows) {
  TFixtureTree aside;
  TRootHolder<TCustomRoot> root(Scanned(fTree.Path()));
  Ref<TCustomFolderData> top = AsNode(root->GetHierarchicalObject());
  Ref<TCustomFolderData> docs = Child(top, "docs");
  ASSERT_TRUE(docs);
  Ref<TBaseRootOperations> operations = OperationsOf(*root.Root);
  auto refresh = [&](const Ref<TCustomFolderData>& pFolder) {
    // Runs on a thread that is joined at once, so the folder has been read again when the lambda
    // returns; the lookup of the new node directly afterwards depends on that.
    std::thread([&] { root->RefreshElement(Ref<IHierarchicalElement>(pFolder), false); }).join();
  };

  // A rename of the tree's own moves the file's change time: the node knows the new one.
  Ref<IHierarchicalObject> renamed(FileNode(docs, "a.txt"));
  Run(*operations, {renamed}, TShellCommand::Create(A::saRename, "r.txt"));
  // The same node as before the rename is asked. Had it kept the old change time, the deletion
  // that follows would be refused as a change from outside, although the program made it.
  EXPECT_EQ(TFileSystemRootOperations::DiskIdentityOf(renamed), IdentityOnDisk(fTree.At("docs/r.txt")));
  Run(*operations, {renamed}, TShellCommand(A::saDeleteNoUndo));
  EXPECT_FALSE(fs::exists(fTree.At("docs/r.txt")));

  // A file put in the place of the scanned one: once its folder is read again, the tree shows
  // the new file, and that can be deleted.
  Ref<IHierarchicalElement> old = FileNode(docs, "b.bin");
  // The old node is held until after the comparison below. While it is alive its address can't be
  // given to the new one, so different pointers do mean different nodes.
  ASSERT_TRUE(old);
  ReplaceWithLookalike(fTree.At("docs/b.bin"));
  refresh(docs);
  Ref<IHierarchicalElement> now = docs->GetSubFolder("b.bin", false, H::htFile);
  ASSERT_TRUE(now);
  EXPECT_NE(now.Get(), old.Get());
  EXPECT_EQ(TFileSystemRootOperations::DiskIdentityOf(Ref<IHierarchicalObject>(now)), IdentityOnDisk(fTree.At("docs/b.bin")));
  Run(*operations, {Ref<IHierarchicalObject>(now)}, TShellCommand(A::saDeleteNoUndo));
  EXPECT_FALSE(fs::exists(fTree.At("docs/b.bin")));
  ExpectTotalsOfAFreshScan(top);

  // Likewise a folder: read again, its parent scans the new one in its place.
  Ref<TCustomFolderData> sub = Child(docs, "sub");
  ASSERT_TRUE(sub);
  ReplaceFolderWithLookalike(fTree.At("docs/sub"), aside.At("sub"));
  // One file more than the old folder had, so the totals differ from those of the folder it
  // replaces. A tree that kept the old node with its old numbers would fail the comparison.
  fTree.File("docs/sub/e.txt", 50);
  refresh(docs);
  ExpectTotalsOfAFreshScan(top);
  Ref<TCustomFolderData> newSub = Child(docs, "sub");
  ASSERT_TRUE(newSub);
  EXPECT_NE(newSub.Get(), sub.Get());
  Run(*operations, {Ref<IHierarchicalObject>(newSub)}, TShellCommand(A::saDeleteNoUndo));
  EXPECT_FALSE(fs::exists(fTree.At("docs/sub")));
  ExpectTotalsOfAFreshScan(top);
}

// A rename is told twice (by the tree's own operation at once, by the folder watch later), and a
// rename outside the program can be told after another node took the old name: each news renames
// the node of the object that has the new name now, whatever the order of the folder's nodes.
TEST_F(RootOperations, EachRenameNewsRenamesTheNodeOfTheObjectNowAtTheNewName) {
  TRootHolder<TCustomRoot> root(Scanned(fTree.Path()));
  Ref<TCustomFolderData> docs = Child(AsNode(root->GetHierarchicalObject()), "docs");
  ASSERT_TRUE(docs);
  // Both nodes are held for the whole first part. The names are read from these nodes and not
  // looked up in the folder, so the test sees which node was given which name.
  Ref<IHierarchicalElement> a = FileNode(docs, "a.txt"), b = FileNode(docs, "b.bin");
  ASSERT_TRUE(a && b);
  Ref<IPathChangeObserver> paths = Query<IPathChangeObserver>(Ref<IHierarchicalRoot>(root.Root));
  ASSERT_TRUE(paths);
  // Moves on disk and news to the tree are two separate steps, so the news can come late, twice or
  // in another order than the renames happened.
  auto move = [&](const std::string& pFrom, const std::string& pTo) {
    fs::rename(fTree.At("docs/" + pFrom), fTree.At("docs/" + pTo));
  };
  auto tell = [&](const std::string& pFrom, const std::string& pTo) {
    paths->PathChanged(static_cast<uint8_t>(TNotificationEvent::neFileRename), fTree.At("docs/" + pFrom),
                       fTree.At("docs/" + pTo));
  };
  auto names = [&] { return std::vector<std::string>{a->GetObjectName(), b->GetObjectName()}; };

  // On disk b.bin becomes c.bin and a.txt takes the free name. Told in the same order, the node b
  // becomes c.bin and the node a becomes b.bin.
  move("b.bin", "c.bin");
  move("a.txt", "b.bin");
  tell("b.bin", "c.bin");
  tell("a.txt", "b.bin");
  EXPECT_EQ(names(), (std::vector<std::string>{"b.bin", "c.bin"}));
  // Now the node named b.bin is a, while the object at c.bin is the one of b. Going by the old
  // name alone would rename a to c.bin and leave two nodes of that name.
  tell("b.bin", "c.bin");
  tell("a.txt", "b.bin");
  EXPECT_EQ(names(), (std::vector<std::string>{"b.bin", "c.bin"})) << "each rename told a second time";
  // The second news of a.txt finds no node of that name, so the folder is read again on a worker,
  // which may make its file nodes anew: the last case starts from the nodes of that reading.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  // The reading on the worker clears the pending flag when it is through. The deadline keeps a
  // reading that does not end from hanging the test, and the assertion after the loop reports it.
  while (docs->GetFolderState().Contains(TFolderState::fsUpdatePending) && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  ASSERT_FALSE(docs->GetFolderState().Contains(TFolderState::fsUpdatePending));
  a = FileNode(docs, "b.bin");
  b = FileNode(docs, "c.bin");
  ASSERT_TRUE(a && b);

  // On disk c.bin becomes d.bin, then b.bin becomes c.bin, but the second rename is told first.
  // Until the other news comes two nodes are named c.bin, and the one whose object is now at d.bin
  // has to take that name.
  move("c.bin", "d.bin");
  move("b.bin", "c.bin");
  tell("b.bin", "c.bin");
  tell("c.bin", "d.bin");
  EXPECT_EQ(names(), (std::vector<std::string>{"c.bin", "d.bin"}))
      << "the outside rename told after the other took its old name";
}

TEST_F(RootOperations, ANodeThatKnowsNoIdentityIsCheckedByWhatItKnows) {
  // As the nodes of a saved scan: no device, inode or change time.
  TRootHolder<TCustomRoot> root(Scanned(fTree.Path()));
  Ref<TCustomFolderData> docs = Child(root->GetHierarchicalObject(), "docs");
  ASSERT_TRUE(docs);
  Ref<IHierarchicalElement> lookalike = FileNode(docs, "b.bin"), grown = FileNode(docs, "a.txt");
  ASSERT_TRUE(lookalike && grown);
  // Empties the identity of both nodes after the scan, which leaves their size and dates as they
  // were read. The cast is to a reference, so a node of another type throws instead of being
  // skipped.
  for (const auto& node : {lookalike, grown}) dynamic_cast<TCustomFileData&>(*node).SetDiskIdentity({});
  ReplaceWithLookalike(fTree.At("docs/b.bin"));
  std::ofstream(fTree.At("docs/a.txt"), std::ios::app) << "!";
  Ref<TBaseRootOperations> operations = OperationsOf(*root.Root);
  std::string error;
  Run(*operations, {Ref<IHierarchicalObject>(lookalike), Ref<IHierarchicalObject>(grown)}, TShellCommand(A::saDeleteNoUndo),
      &error);
  // Kind, size and dates are all such a node can tell: the lookalike passes, the grown file not.
  EXPECT_FALSE(fs::exists(fTree.At("docs/b.bin")));
  EXPECT_TRUE(fs::exists(fTree.At("docs/a.txt")));
  EXPECT_NE(error.find("1 object"), std::string::npos) << error;
  // The 19 bytes of the text plus the one appended. The message names both sizes because the size
  // is what gave this file away.
  EXPECT_NE(error.find("20 bytes now, 19 bytes then"), std::string::npos) << error;
}

TEST_F(RootOperations, TheScannedFolderItselfIsCheckedLikeAnyOther) {
  TFixtureTree aside;
  TRootHolder<TCustomRoot> root(Scanned(fTree.Path()));
  Ref<IHierarchicalObject> top(root->GetHierarchicalObject());
  EXPECT_EQ(TFileSystemRootOperations::DiskIdentityOf(top), IdentityOnDisk(fTree.Path()));
  // The whole scanned tree is moved aside and a copy stands at its path. Everything below looks
  // the same, so the identity of the top folder is what has to stop the deletion.
  ReplaceFolderWithLookalike(fTree.Path(), aside.At("top"));
  std::string error;
  Run(*OperationsOf(*root.Root), {top}, TShellCommand(A::saDeleteNoUndo), &error);
  EXPECT_NE(error.find("another folder has taken its place"), std::string::npos) << error;
  EXPECT_TRUE(fs::exists(fTree.At("docs/a.txt")));
}

// ---- Files dropped onto folders ---------------------------------------------------------------

namespace {

constexpr int32_t AnyEffect = DropEffectCopy | DropEffectMove | DropEffectLink;

// Builds what a drag from another program carries: a list of file URLs. The paths are encoded on
// the way in, so names with spaces or quotes arrive the way the drop target expects them.
Ref<IDataObject> UrlsOf(const std::vector<std::string>& pPaths) {
  std::vector<std::string> urls;
  for (const std::string& path : pPaths) urls.push_back(TBaseRootOperations::FileUrlOf(path));
  return Make<TUrlListDataObject>(std::move(urls));
}

Ref<TCustomFolderData> FolderAt(const Ref<TCustomFolderData>& pTop, const std::string& pRelative) {
  Ref<TCustomFolderData> folder = pTop;
  // Goes down one part at a time. For "empty/sub" the slash is at 5, so the first part is "empty";
  // the next search finds none, the end becomes 9 and the part is "sub". A missing folder ends the
  // loop with an empty result, and an empty path gives pTop itself.
  for (size_t start = 0; folder && start < pRelative.size();) {
    size_t end = pRelative.find('/', start);
    if (end == std::string::npos) end = pRelative.size();
    folder = Child(folder, pRelative.substr(start, end - start));
    start = end + 1;
  }
  return folder;
}

// Keeps the two phases apart: whether a drop was offered over the folder and with which effect,
// and whether the drop then succeeded.
struct TDropped {
  bool Offered = false;
  int32_t Effect = 0;
  bool Dropped = false;
};

// Over the folder and dropped there through a window's drag manager, as the views do it.
TDropped DropThroughDragManager(const Ref<IHierarchicalElement>& pFolder, const std::vector<std::string>& pPaths,
                                int32_t pKeys) {
  auto drags = Make<TDragManager>(nullptr);
  Ref<IDataObject> data = UrlsOf(pPaths);
  TDropped result;
  // Goes in as the set of effects the source allows and comes back as the one the target chose. It
  // is meaningful after an accepted DragOver, so the result holds 0 otherwise.
  int32_t effect = AnyEffect;
  result.Offered = drags->DragOver(data, nullptr, Ref<IInterface>(pFolder), KeyStateLeftButton | pKeys, {}, effect);
  result.Effect = result.Offered ? effect : 0;
  // The drop gets the same modifier keys as the movement before it, without the left button, which
  // is released at that moment. If nothing was offered, the drag is ended by leaving, so the
  // manager does not keep a target.
  if (result.Offered) result.Dropped = drags->PerformDragDrop(data, nullptr, {}, pKeys);
  else drags->DragLeave();
  return result;
}

} // namespace

TEST_F(RootOperations, DroppedFilesAreMovedCopiedOrLinkedAsTheKeysSayAndTheTotalsStayExact) {
  TRootHolder<TCustomRoot> root(Scanned(fTree.Path()));
  Ref<TCustomFolderData> top = AsNode(root->GetHierarchicalObject());
  ASSERT_TRUE(top);
  // The cases run in order on one root and use what earlier ones left: "empty/sub" exists since
  // the folder was moved there, and b.bin lies in "empty" since the first case. The free names
  // count on as well, "a (copy).txt" and then "a (copy 2).txt".
  struct TCase {
    const char* Name;
    std::vector<std::string> Sources;
    std::string Onto;
    int32_t Keys;
    int32_t Effect; // 0: no drop is offered and nothing changes
    std::function<void()> CheckDisk;
  };
  const std::vector<TCase> cases = {
      {"a file moves within one file system",
       {"docs/b.bin"},
       "empty",
       0,
       DropEffectMove,
       [&] {
         EXPECT_FALSE(fs::exists(fTree.At("docs/b.bin")));
         EXPECT_EQ(fs::file_size(fTree.At("empty/b.bin")), 70000u);
       }},
      {"Ctrl copies",
       {"docs/a.txt"},
       "empty",
       KeyStateControl,
       DropEffectCopy,
       [&] {
         EXPECT_TRUE(fs::exists(fTree.At("docs/a.txt")));
         EXPECT_EQ(fs::file_size(fTree.At("empty/a.txt")), 19u);
       }},
      {"a copy onto a name taken gets a free name",
       {"docs/a.txt"},
       "empty",
       KeyStateControl,
       DropEffectCopy,
       [&] {
         EXPECT_EQ(fs::file_size(fTree.At("empty/a (copy).txt")), 19u);
         EXPECT_EQ(fs::file_size(fTree.At("empty/a.txt")), 19u);
       }},
      {"a move onto a name taken gets a free name",
       {"docs/a.txt"},
       "empty",
       KeyStateShift,
       DropEffectMove,
       [&] {
         EXPECT_FALSE(fs::exists(fTree.At("docs/a.txt")));
         EXPECT_EQ(fs::file_size(fTree.At("empty/a (copy 2).txt")), 19u);
       }},
      {"Ctrl+Shift links",
       {"docs/sub/c.txt"},
       "empty",
       KeyStateControl | KeyStateShift,
       DropEffectLink,
       [&] {
         EXPECT_TRUE(fs::is_symlink(fTree.At("empty/c.txt")));
         EXPECT_EQ(fs::read_symlink(fTree.At("empty/c.txt")), fTree.At("docs/sub/c.txt"));
       }},
      {"a folder and a file move together",
       {"docs/sub", "top.txt"},
       "empty",
       0,
       DropEffectMove,
       [&] {
         EXPECT_FALSE(fs::exists(fTree.At("docs/sub")));
         EXPECT_EQ(fs::file_size(fTree.At("empty/sub/d.txt")), 400u);
         EXPECT_EQ(fs::file_size(fTree.At("empty/top.txt")), 10u);
       }},
      {"a folder onto itself", {"empty"}, "empty", 0, 0, nullptr},
      {"a folder onto its own child", {"empty"}, "empty/sub", 0, 0, nullptr},
      {"a folder copied onto its own child", {"empty"}, "empty/sub", KeyStateControl, 0, nullptr},
      {"a folder linked below itself", {"empty"}, "empty/sub", KeyStateControl | KeyStateShift, 0, nullptr},
      {"moved onto the folder it lies in", {"empty/b.bin"}, "empty", 0, 0, nullptr},
  };
  for (const TCase& step : cases) {
    SCOPED_TRACE(step.Name);
    // The target is looked up anew for each case, because "empty/sub" is not in the tree before
    // the case that moves it there.
    Ref<TCustomFolderData> onto = FolderAt(top, step.Onto);
    ASSERT_TRUE(onto);
    std::vector<std::string> sources;
    for (const std::string& relative : step.Sources) sources.push_back(fTree.At(relative));
    // Needed for the refused drops. A comparison with a fresh scan would also hold if disk and
    // tree had changed alike; comparing before and after shows that nothing changed at all.
    std::map<std::string, TTotalsView> before;
    Collect(Ref<IHierarchicalElement>(top), "", before);
    TDropped dropped = DropThroughDragManager(Ref<IHierarchicalElement>(onto), sources, step.Keys);
    EXPECT_EQ(dropped.Offered, step.Effect != 0);
    EXPECT_EQ(dropped.Effect, step.Effect);
    EXPECT_EQ(dropped.Dropped, step.Effect != 0);
    if (step.CheckDisk) step.CheckDisk();
    ExpectTotalsOfAFreshScan(top);
    if (step.Effect == 0) {
      std::map<std::string, TTotalsView> after;
      Collect(Ref<IHierarchicalElement>(top), "", after);
      EXPECT_EQ(after, before);
    }
  }
}

TEST_F(RootOperations, AcrossFileSystemsADropCopiesUnlessShiftMoves) {
  test::TTempDir otherFolder("kiv-drop", "/dev/shm");
  if (!otherFolder.Valid()) GTEST_SKIP() << "no /dev/shm";
  const std::string other = otherFolder.Path();
  struct stat here {}, there {};
  ASSERT_EQ(stat(fTree.Path().c_str(), &here), 0);
  ASSERT_EQ(stat(other.c_str(), &there), 0);
  // The default effect depends on whether source and target share a file system, so without two of
  // them the first drop would be a move and not the copy expected here.
  if (here.st_dev == there.st_dev) {
    GTEST_SKIP() << "/dev/shm and the fixture share a file system";
  }
  std::ofstream(other + "/copied.bin") << std::string(1234, 'c');
  std::ofstream(other + "/moved.bin") << std::string(567, 'm');
  fs::create_directories(other + "/folder/inner");
  std::ofstream(other + "/folder/inner/f.bin") << std::string(89, 'f');
  // The link's target is relative, so it has to be carried over as written. It then leads to the
  // file inside the moved folder and not back to the place it came from.
  fs::create_symlink("inner/f.bin", other + "/folder/link");
  TRootHolder<TCustomRoot> root(Scanned(fTree.Path()));
  Ref<TCustomFolderData> top = AsNode(root->GetHierarchicalObject());
  Ref<TCustomFolderData> empty = Child(top, "empty");
  ASSERT_TRUE(empty);
  // No key is pressed, as in the first case of the test before, which moved the file. Here the
  // source is on another file system and the same gesture copies.
  TDropped copied = DropThroughDragManager(Ref<IHierarchicalElement>(empty), {other + "/copied.bin"}, 0);
  EXPECT_EQ(copied.Effect, DropEffectCopy);
  EXPECT_TRUE(copied.Dropped);
  EXPECT_TRUE(fs::exists(other + "/copied.bin"));
  EXPECT_EQ(fs::file_size(fTree.At("empty/copied.bin")), 1234u);
  TDropped moved = DropThroughDragManager(Ref<IHierarchicalElement>(empty), {other + "/moved.bin"}, KeyStateShift);
  EXPECT_EQ(moved.Effect, DropEffectMove);
  EXPECT_TRUE(moved.Dropped);
  EXPECT_FALSE(fs::exists(other + "/moved.bin"));
  EXPECT_EQ(fs::file_size(fTree.At("empty/moved.bin")), 567u);
  // A folder is copied, compared and only then removed; its links stay links.
  TDropped folder = DropThroughDragManager(Ref<IHierarchicalElement>(empty), {other + "/folder"}, KeyStateShift);
  EXPECT_EQ(folder.Effect, DropEffectMove);
  EXPECT_TRUE(folder.Dropped);
  EXPECT_FALSE(fs::exists(other + "/folder"));
  EXPECT_EQ(fs::file_size(fTree.At("empty/folder/inner/f.bin")), 89u);
  EXPECT_EQ(fs::read_symlink(fTree.At("empty/folder/link")), "inner/f.bin");
  ExpectTotalsOfAFreshScan(top);
}

// A folder dropped from elsewhere is copied item by item; a refresh of the target that runs
// meanwhile (a watch reporting the new folder) scans it half-made, and the tree still ends with
// all of it.
TEST_F(RootOperations, AFolderCopiedInWhileItsTargetIsRefreshedEndsWhole) {
  test::TTempDir otherFolder("kiv-drop", "/dev/shm");
  if (!otherFolder.Valid()) GTEST_SKIP() << "no /dev/shm";
  const std::string other = otherFolder.Path();
  for (int branch = 0; branch < 8; ++branch) {
    const std::string folder = other + "/folder/b" + std::to_string(branch);
    fs::create_directories(folder);
    // Forty files in each of eight folders, 320 in all, so that the copy takes long enough for
    // refreshes to fall in between. The sizes run from 100 to 139 bytes, so a file missed by the
    // tree shows in the bytes as well as in the count.
    for (int i = 0; i < 40; ++i) std::ofstream(folder + "/f" + std::to_string(i)) << std::string(100 + i, 'x');
  }
  TRootHolder<TCustomRoot> root(Scanned(fTree.Path()));
  Ref<TCustomFolderData> top = AsNode(root->GetHierarchicalObject());
  Ref<TCustomFolderData> empty = Child(top, "empty");
  ASSERT_TRUE(empty);
  Ref<IPathChangeObserver> paths = Query<IPathChangeObserver>(Ref<IHierarchicalRoot>(root.Root));
  ASSERT_TRUE(paths);
  for (int32_t keys : {0, KeyStateShift}) {
    SCOPED_TRACE(keys ? "moved" : "copied");
    std::atomic<bool> done{false};
    std::thread watch([&] {
      while (!done) {
        // Tells the tree again and again, with a pause of 300 microseconds, that the target folder
        // changed, as a busy folder watch would. Most likely some of these arrive while the folder
        // is half there.
        paths->PathChanged(static_cast<uint8_t>(TNotificationEvent::neFolderUpdate), fTree.At("empty"), {});
        std::this_thread::sleep_for(std::chrono::microseconds(300));
      }
    });
    TDropped dropped = DropThroughDragManager(Ref<IHierarchicalElement>(empty), {other + "/folder"}, keys);
    // The flag is atomic because the other thread reads it in its loop. The thread is joined
    // before the totals are compared, so no further news disturbs the tree while it settles.
    done = true;
    watch.join();
    EXPECT_TRUE(dropped.Dropped);
    ExpectTotalsOfAFreshScan(top);
  }
}

TEST_F(RootOperations, ADropWhereOneFileVanishedReportsThatFileAndMovesTheOther) {
  fTree.File("docs/gone.txt", 5);
  TRootHolder<TCustomRoot> root(Scanned(fTree.Path()));
  Ref<TCustomFolderData> top = AsNode(root->GetHierarchicalObject());
  Ref<TCustomFolderData> empty = Child(top, "empty");
  ASSERT_TRUE(empty);
  Ref<IDropTarget> target = DropTargetOfFolder(Ref<IHierarchicalObject>(empty));
  // The concrete type is needed for Folder and LastFailures. The pointer owns nothing and is valid
  // as long as target is held.
  auto* files = dynamic_cast<TFileSystemDropTarget*>(target.Get());
  ASSERT_TRUE(files);
  EXPECT_EQ(files->Folder(), fTree.At("empty"));
  Ref<IDataObject> data = UrlsOf({fTree.At("docs/gone.txt"), fTree.At("docs/a.txt")});
  int32_t effect = AnyEffect;
  // The target is driven directly here and not through the drag manager, because the file has to
  // vanish between entering the folder and the drop, when the effect has already been agreed.
  ASSERT_TRUE(target->DragEnter(data, KeyStateLeftButton, {}, effect));
  ASSERT_EQ(effect, DropEffectMove);
  fs::remove(fTree.At("docs/gone.txt"));
  // The vanished file comes first in the list, so the move of a.txt also shows that a failure does
  // not end the work. The result is still false, and LastFailures tells which part was not done.
  EXPECT_FALSE(target->Drop(data, 0, {}, effect)) << "a partial failure is no success";
  ASSERT_EQ(files->LastFailures().size(), 1u);
  EXPECT_EQ(files->LastFailures()[0].Path, fTree.At("docs/gone.txt"));
  EXPECT_NE(files->LastFailures()[0].Message.find("gone.txt"), std::string::npos) << files->LastFailures()[0].Message;
  EXPECT_FALSE(fs::exists(fTree.At("docs/a.txt")));
  EXPECT_EQ(fs::file_size(fTree.At("empty/a.txt")), 19u);
  ExpectTotalsOfAFreshScan(top);
}

TEST_F(RootOperations, OnlyLocalFilesAreTakenAndOnlyFoldersTakeDrops) {
  struct TCase {
    std::vector<std::string> Urls;
    std::vector<std::string> Paths; // empty: refused
  };
  // A path is decoded and loses its trailing slash, the scheme counts in any case, and "localhost"
  // is accepted as this machine. One URL that is not a local file refuses the whole list, and no
  // path is handed out then, so a mixed drag is not half carried out.
  const std::vector<TCase> cases = {
      {{"file:///tmp/a%20b%25.txt"}, {"/tmp/a b%.txt"}},
      {{"file:///tmp/a b.txt", "file://localhost/tmp/dir/"}, {"/tmp/a b.txt", "/tmp/dir"}},
      {{"FILE:///tmp/x"}, {"/tmp/x"}},
      {{"https://example.org/x"}, {}},
      {{"file:///tmp/x", "sftp://host/tmp/y"}, {}},
      {{"file://otherhost/tmp/x"}, {}},
      {{"file:relative"}, {}},
      {{"file:///tmp/x%00y"}, {}},
      {{}, {}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Urls.empty() ? std::string("nothing") : c.Urls.front());
    std::vector<std::string> paths;
    EXPECT_EQ(TFileSystemDropTarget::LocalPathsOf(Ref<IDataObject>(Make<TUrlListDataObject>(c.Urls)), paths),
              !c.Paths.empty());
    EXPECT_EQ(paths, c.Paths);
  }
  TRootHolder<TCustomRoot> root(Scanned(fTree.Path()));
  Ref<TCustomFolderData> docs = Child(root->GetHierarchicalObject(), "docs");
  ASSERT_TRUE(docs);
  Ref<IDropTarget> target = DropTargetOfFolder(Ref<IHierarchicalObject>(docs));
  ASSERT_TRUE(target);
  int32_t effect = AnyEffect;
  EXPECT_FALSE(target->DragEnter(Ref<IDataObject>(Make<TUrlListDataObject>(std::vector<std::string>{"https://example.org/x"})),
                                 KeyStateLeftButton, {}, effect));
  // AnyEffect went in; after the refusal it has to read 0, so that the pointer offers no drop.
  EXPECT_EQ(effect, 0);
  EXPECT_FALSE(DropTargetOfFolder(Ref<IHierarchicalObject>(FileNode(docs, "a.txt")))) << "a file takes no drops";
  Ref<IDropTarget> filesTarget = DropTargetOfFolder(Ref<IHierarchicalObject>(docs->GetFilesNode()));
  auto* files = dynamic_cast<TFileSystemDropTarget*>(filesTarget.Get());
  ASSERT_TRUE(files) << "the [Files] node drops into its folder";
  EXPECT_EQ(files->Folder(), fTree.At("docs"));
}

TEST_F(RootOperations, RestrictedModeTakesNoDrops) {
  TPresenterOptions options;
  options.RestrictedMode = true;
  // The options are captured by value, so the provider does not depend on the local variable.
  SetPresenterOptionsProvider([options] { return options; });
  TRootHolder<TCustomRoot> root(Scanned(fTree.Path()));
  Ref<TCustomFolderData> empty = Child(root->GetHierarchicalObject(), "empty");
  ASSERT_TRUE(empty);
  TDropped dropped = DropThroughDragManager(Ref<IHierarchicalElement>(empty), {fTree.At("top.txt")}, 0);
  // Reset right after the drop and before the checks, so that restricted mode does not reach the
  // tests that follow.
  SetPresenterOptionsProvider(nullptr);
  EXPECT_FALSE(dropped.Dropped);
  EXPECT_TRUE(fs::exists(fTree.At("top.txt")));
  EXPECT_FALSE(fs::exists(fTree.At("empty/top.txt")));
}
