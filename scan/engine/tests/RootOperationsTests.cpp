// What users do with scanned files and folders of a local root: content for the hash columns,
// deleting to the trash and for good, renaming; an object changed on disk since the scan is left
// alone, failures are reported per object, and the tree's totals follow each completed step.
#include "FixtureTree.h"
#include "ScanTestSupport.h"

#include "FileSystemSources.h"
#include "Kiv.RaziRovorAzidodovir.MetaDataSupplier.Base.h"
#include "Kiv.Shell.Platform.Namespace.h"
#include "Kiv.RootOperations.Meta.h"
#include "Vastmere.FileSystem.RootOperations.h"

#include <gtest/gtest.h>

#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/time.h>

#include <filesystem>
#include <fstream>
#include <condition_variable>
#include <map>
#include <mutex>
#include <string>
#include <thread>

using namespace kiv;
using namespace kiv::scan_test;
namespace fs = std::filesystem;
using H = THierarchicalObjectType;
using A = TShellAction;

namespace {

std::string Command(const std::string& pLine) {
  std::string out;
  if (FILE* pipe = popen(pLine.c_str(), "r")) {
    char buffer[256];
    while (fgets(buffer, sizeof buffer, pipe)) out += buffer;
    pclose(pipe);
  }
  return out.substr(0, out.find(' '));
}

// Every folder's totals by its path below the top.
void Collect(const Ref<IHierarchicalElement>& pFolder, const std::string& pPath, std::map<std::string, TTotalsView>& pOut) {
  pOut[pPath] = TotalsOf(*AsNode(pFolder));
  Ref<IEnumerator<Ref<IHierarchicalElement>>> children = AsNode(pFolder)->GetEnumerator();
  while (children->MoveNext())
    if (children->GetCurrent()->GetHierarchicalObjectType() == H::htFolder)
      Collect(children->GetCurrent(), pPath + "/" + children->GetCurrent()->GetObjectName(), pOut);
}

class RootOperations : public ::testing::Test {
protected:
  void SetUp() override {
    RegisterFileSystemRootOperations();
    // The trash on the tree's own file system, so that moving there is a rename.
    fSavedData = getenv("XDG_DATA_HOME") ? getenv("XDG_DATA_HOME") : "";
    fData.Dir("share");
    setenv("XDG_DATA_HOME", fData.At("share").c_str(), 1);
    TShellNamespace::ReloadLocations();
    fTree.Dir("docs/sub");
    fTree.Dir("empty");
    fTree.File("top.txt", 10);
    std::ofstream(fTree.At("docs/a.txt")) << "the quick brown fox";
    fTree.File("docs/b.bin", 70000);
    fTree.File("docs/sub/c.txt", 300);
    fTree.File("docs/sub/d.txt", 400);
  }
  void TearDown() override {
    if (fSavedData.empty())
      unsetenv("XDG_DATA_HOME");
    else
      setenv("XDG_DATA_HOME", fSavedData.c_str(), 1);
    TShellNamespace::ReloadLocations();
  }
  Ref<TCustomRoot> Scanned(const std::string& pPath) { return ScannedLocalRoot(pPath, fWaiter); }
  std::map<std::string, TTotalsView> FreshScan() {
    TScanWaiter waiter;
    TRootHolder<TCustomRoot> fresh(Scanned(fTree.Path()));
    std::map<std::string, TTotalsView> totals;
    Collect(fresh->GetHierarchicalObject(), "", totals);
    return totals;
  }
  static Ref<IHierarchicalElement> FileNode(const Ref<TCustomFolderData>& pFolder, const std::string& pName) {
    (void)pFolder->GetEnumeratorFiltered(TRecursionLevel::AllFiles())->GetValue();
    return pFolder->GetSubFolder(pName, false, H::htFile);
  }
  // On a worker, as the operations run: the tree's refresh then happens before the call returns.
  static void Run(TBaseRootOperations& pOperations, const THierarchicalObjects& pObjects, TShellCommand pCommand,
                  std::string* pError = nullptr) {
    std::thread([&] {
      try {
        pOperations.ExecuteCommandOnObjects(pObjects, pCommand);
      } catch (const EObjectOperationErrors& e) {
        if (pError) {
          *pError = e.Message();
        } else {
          ADD_FAILURE() << e.Message();
        }
      }
    }).join();
  }
  Ref<TBaseRootOperations> OperationsOf(TCustomRoot& pRoot) {
    Ref<IRootOperations> operations = RootOperationsOf(&pRoot);
    return Ref<TBaseRootOperations>(dynamic_cast<TBaseRootOperations*>(operations.Get()));
  }

  std::string fSavedData;
  TFixtureTree fData;
  TFixtureTree fTree;
  TSettingsScope fSettings{AllStatistics(3)};
  TScanWaiter fWaiter;
};

} // namespace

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
  Ref<IHierarchicalElement> a = FileNode(docs, "a.txt");
  fs::remove(fTree.At("docs/a.txt"));
  EXPECT_TRUE(supplier->GetMetaData(Ref<IMetaDataFormatter>(a), VT(TViewType::vt_MD5), cacheable).IsEmpty());
  Ref<TBaseRootOperations> operations = OperationsOf(*root.Root);
  ASSERT_TRUE(operations);
  EXPECT_FALSE(operations->CheckIfValid(Ref<IHierarchicalObject>(a)));
  EXPECT_TRUE(operations->CheckIfValid(Ref<IHierarchicalObject>(docs)));
  EXPECT_THROW(operations->CheckIfValid(Ref<IHierarchicalObject>(docs->GetFilesNode())), EInvalidOperation);
}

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

  struct TStep {
    const char* Name;
    std::function<THierarchicalObjects()> Objects;
    TShellCommand Command;
    std::function<void()> CheckDisk;
  };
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
       [&] { EXPECT_EQ(fs::file_size(fTree.At("docs/renamed - Copy.txt")), 19u); }},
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
         EXPECT_TRUE(fs::exists(trash + "/top.txt"));
         EXPECT_TRUE(fs::exists(trash + "/../info/top.txt.trashinfo"));
       }},
      {"folder for good", [&] { return folder(docs, "sub"); }, TShellCommand(A::saDeleteNoUndo),
       [&] { EXPECT_FALSE(fs::exists(fTree.At("docs/sub"))); }},
      {"file and folder together",
       [&] {
         THierarchicalObjects both = file(docs, "renamed - Copy.txt");
         both.push_back(Ref<IHierarchicalObject>(Child(top, "empty")));
         return both;
       },
       TShellCommand(A::saDelete),
       [&] {
         EXPECT_FALSE(fs::exists(fTree.At("docs/renamed - Copy.txt")));
         EXPECT_FALSE(fs::exists(fTree.At("empty")));
         EXPECT_TRUE(fs::exists(trash + "/empty/b.bin"));
       }},
  };
  for (const TStep& step : steps) {
    SCOPED_TRACE(step.Name);
    THierarchicalObjects objects = step.Objects();
    for (const auto& object : objects) ASSERT_TRUE(object);
    Run(*operations, objects, step.Command);
    step.CheckDisk();
    // A new folder is scanned by the root's jobs after the call.
    std::map<std::string, TTotalsView> after, fresh = FreshScan();
    for (int i = 0; i < 200; ++i) {
      after.clear();
      Collect(top, "", after);
      if (after == fresh) break;
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    EXPECT_EQ(after, fresh);
  }
  EXPECT_TRUE(docs->GetSubFolder("renamed.txt", false, H::htFile));
}

TEST_F(RootOperations, AnObjectChangedSinceTheScanIsLeftAloneAndReported) {
  TRootHolder<TCustomRoot> root(Scanned(fTree.Path()));
  Ref<TCustomFolderData> top = AsNode(root->GetHierarchicalObject());
  Ref<TCustomFolderData> docs = Child(top, "docs");
  Ref<TCustomFolderData> sub = Child(docs, "sub");
  ASSERT_TRUE(docs && sub);
  Ref<TBaseRootOperations> operations = OperationsOf(*root.Root);
  Ref<IHierarchicalElement> grown = FileNode(docs, "a.txt"), touched = FileNode(docs, "b.bin"),
                            kept = FileNode(top, "top.txt");
  ASSERT_TRUE(grown && touched && kept);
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
    EXPECT_NE(error.find(c.Object->GetFullPath().substr(0, c.Object->GetFullPath().find_last_not_of('/') + 1)),
              std::string::npos)
        << error;
    EXPECT_TRUE(fs::exists(fTree.At(c.Path)));
  }
  std::string error;
  // One changed object among good ones: the good ones are done, the failure is reported alone.
  Run(*operations, {Ref<IHierarchicalObject>(grown), Ref<IHierarchicalObject>(kept)}, TShellCommand(A::saDeleteNoUndo),
      &error);
  EXPECT_NE(error.find("1 object"), std::string::npos) << error;
  EXPECT_NE(error.find("has changed since the scan"), std::string::npos) << error;
  EXPECT_TRUE(fs::exists(fTree.At("docs/a.txt")));
  EXPECT_FALSE(fs::exists(fTree.At("top.txt")));
  // A name is a name, not a path.
  ASSERT_TRUE(fs::exists(fTree.At("docs/b.bin")));
  Run(*operations, {Ref<IHierarchicalObject>(FileNode(docs, "b.bin"))}, TShellCommand::Create(A::saRename, "../out.bin"),
      &error);
  EXPECT_NE(error.find("not a valid name"), std::string::npos) << error;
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
  auto loose = Make<THierarchicalObject>(nullptr);

  THierarchicalObjects selection{Ref<IHierarchicalObject>(x), Ref<IHierarchicalObject>(a),
                                 Ref<IHierarchicalObject>(loose), Ref<IHierarchicalObject>(y),
                                 Ref<IHierarchicalObject>(docs->GetFilesNode())};
  TMetaRootOperations::TObjectsByRoot split = TMetaRootOperations::SplitByRoot(selection, true);
  ASSERT_EQ(split.size(), 2u);
  EXPECT_EQ(split[0].first.Get(), static_cast<IHierarchicalRoot*>(second.Root.Get()));
  EXPECT_EQ(split[0].second.size(), 2u);
  // "a.txt", then the "[Files]" node's own two files.
  EXPECT_EQ(split[1].second.size(), 3u);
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
  Run(*meta, {Ref<IHierarchicalObject>(x), Ref<IHierarchicalObject>(a), Ref<IHierarchicalObject>(y), Ref<IHierarchicalObject>(b)},
      TShellCommand(A::saDeleteNoUndo), &error);
  EXPECT_NE(error.find("2 objects"), std::string::npos) << error;
  EXPECT_NE(error.find(fTree.At("docs/a.txt")), std::string::npos) << error;
  EXPECT_NE(error.find(other.At("y.txt")), std::string::npos) << error;
  EXPECT_FALSE(fs::exists(other.At("x.txt")));
  EXPECT_FALSE(fs::exists(fTree.At("docs/b.bin")));
  EXPECT_TRUE(fs::exists(fTree.At("docs/a.txt")));
  EXPECT_EQ(TotalsOf(*top2).Files, 1);

  // The asynchronous entry tells its caller what failed.
  std::mutex lock;
  std::condition_variable done;
  bool finished = false;
  std::vector<EObjectOperationErrors::TFailure> reported;
  TMetaRootOperations::Invoke(nullptr, {Ref<IHierarchicalObject>(y)}, TShellCommand(A::saDeleteNoUndo),
                              [&](const std::vector<EObjectOperationErrors::TFailure>& pFailures) {
                                std::lock_guard guard(lock);
                                reported = pFailures;
                                finished = true;
                                done.notify_all();
                              });
  std::unique_lock wait(lock);
  ASSERT_TRUE(done.wait_for(wait, std::chrono::seconds(30), [&] { return finished; }));
  ASSERT_EQ(reported.size(), 1u);
  EXPECT_EQ(reported[0].Path, other.At("y.txt"));
}
