// Renaming lists of real files and folders: chains and swaps without loss, refusals per item
// before anything is touched, objects changed on disk left alone, and the undo that puts every
// name back. The items are nodes of a scanned tree (as the main window hands them over) and
// objects made from paths (as the command line and added files give them).
#include "testsupport/Kiv.Test.FileSystemSources.h"
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "testsupport/Kiv.Test.Scan.h"

#include "fileops/rename/Kiv.FileOperations.BulkRename.h"
#include "model/Kiv.Hierarchical.Data.h"
#include "lib/core/Kiv.MainThread.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "lib/settings/Kiv.Settings.Files.h"
#include "scan/engine/Vastmere.FileSystem.RootOperations.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <thread>

using namespace kiv;
using namespace kiv::scan_test;
namespace fs = std::filesystem;
using C = TRenamingConfiguration;
using S = TRenamingScope;
using H = THierarchicalObjectType;

namespace {

// Every file of the folder with its content.
std::map<std::string, std::string> Contents(const std::string& pFolder) {
  std::map<std::string, std::string> result;
  for (const auto& entry : fs::directory_iterator(pFolder)) {
    std::ifstream in(entry.path(), std::ios::binary);
    result[entry.path().filename().string()] = entry.is_directory() ? "<folder>" : std::string(std::istreambuf_iterator<char>(in), {});
  }
  return result;
}

std::string ReadFileText(const std::string& pPath) {
  std::ifstream in(pPath, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

enum class TItemKind { Scanned, Paths };

class BulkRename : public ::testing::TestWithParam<TItemKind> {
protected:
  void SetUp() override {
    EnsureSources();
    RegisterFileSystemRootOperations();
    fRoots = Make<TDSMCustomRoots>();
  }
  void TearDown() override {
    if (fRoot) fRoot->Dispose();
    fRoots->Dispose();
  }
  void Write(const std::string& pName, const std::string& pContent) { std::ofstream(fTree.At(pName), std::ios::binary) << pContent; }
  // The items of the names, in order, of the kind the test runs with.
  THierarchicalObjects Items(const std::vector<std::string>& pNames) {
    THierarchicalObjects items;
    if (GetParam() == TItemKind::Paths) {
      for (const std::string& name : pNames)
        items.push_back(TBulkRename::ObjectForPath(fTree.At(name), Ref<IScanRoots>(fRoots)));
      return items;
    }
    if (!fRoot) fRoot = ScannedLocalRoot(fTree.Path(), fWaiter);
    Ref<TCustomFolderData> top = AsNode(fRoot->GetHierarchicalObject());
    (void)top->GetEnumeratorFiltered(TRecursionLevel::AllFiles())->GetValue();
    for (const std::string& name : pNames) {
      Ref<IHierarchicalElement> node = top->GetSubFolder(name, false, H::htFile);
      if (!node) node = top->GetSubFolder(name, false, H::htFolder);
      EXPECT_TRUE(node) << name;
      items.push_back(Ref<IHierarchicalObject>(node));
    }
    return items;
  }
  // The run as the window makes it: on the main thread, which then handles the tree's news.
  static std::vector<TRenameOutcome> Run(const std::function<std::vector<TRenameOutcome>()>& pRun) {
    std::vector<TRenameOutcome> result = pRun();
    TMainThreadQueue::CheckSynchronize();
    return result;
  }
  static std::vector<std::string> NewNames(const std::vector<TRenameOutcome>& pOutcomes) {
    std::vector<std::string> names;
    for (const TRenameOutcome& o : pOutcomes) names.push_back(o.NewName);
    return names;
  }
  static std::vector<std::string> OldNames(const std::vector<TRenameOutcome>& pOutcomes) {
    std::vector<std::string> names;
    for (const TRenameOutcome& o : pOutcomes) names.push_back(o.OldName);
    return names;
  }

  TFixtureTree fTree;
  TScanWaiter fWaiter;
  Ref<TDSMCustomRoots> fRoots;
  Ref<TCustomRoot> fRoot;
};

TEST_P(BulkRename, AChainAndASwapLoseNothingAndUndoPutsEveryNameBack) {
  Write("a", "A");
  Write("b", "B");
  Write("c", "C");
  Write("x.txt", "X");
  Write("y.txt", "Y");
  const auto before = Contents(fTree.Path());
  THierarchicalObjects items = Items({"a", "b", "x.txt", "y.txt"});
  // a -> b and b -> c would be a chain over an outside "c": refused; "c" is renamed away first.
  fs::rename(fTree.At("c"), fTree.At("d"));
  auto contentBefore = Contents(fTree.Path());
  const TRenamingConfigurations rules = {
      C::CreateReplaceRuleConfiguration("b", "c", S::FileNameAndExtension, false, true),
      C::CreateReplaceRuleConfiguration("a", "b", S::FileNameAndExtension, false, true),
      C::CreateReplaceRuleConfiguration("x", "#", S::FileNameOnly, false, true),
      C::CreateReplaceRuleConfiguration("y", "x", S::FileNameOnly, false, true),
      C::CreateReplaceRuleConfiguration("#", "y", S::FileNameOnly, false, true),
  };
  std::vector<TRenameOutcome> outcomes = Run([&] { return TBulkRename::Execute(items, rules); });
  ASSERT_EQ(outcomes.size(), 4u);
  for (const TRenameOutcome& o : outcomes) EXPECT_EQ(o.Code, 0u) << o.OldName << ": " << o.Text();
  EXPECT_EQ(NewNames(outcomes), (std::vector<std::string>{"b", "c", "y.txt", "x.txt"}));
  auto after = Contents(fTree.Path());
  EXPECT_EQ(after, (std::map<std::string, std::string>{{"b", "A"}, {"c", "B"}, {"d", "C"}, {"x.txt", "Y"}, {"y.txt", "X"}}));
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(TRenameCandidate::Of(items[i]).Name, outcomes[i].NewName);

  std::vector<TRenameOutcome> undo = Run([&] { return TBulkRename::RenameTo(items, OldNames(outcomes)); });
  for (const TRenameOutcome& o : undo) EXPECT_EQ(o.Code, 0u) << o.OldName << ": " << o.Text();
  EXPECT_EQ(Contents(fTree.Path()), contentBefore);
  (void)before;
}

TEST_P(BulkRename, NamesThatCannotBeAreRefusedPerItemAndNothingIsReplaced) {
  for (const char* name : {"keep.txt", "taken.txt", "same1.txt", "same2.txt", "long.txt", "ok.txt", "held.txt", "still.txt"})
    Write(name, name);
  Write("outside.txt", "outside");
  THierarchicalObjects items = Items({"keep.txt", "taken.txt", "same1.txt", "same2.txt", "long.txt", "ok.txt", "held.txt", "still.txt"});
  // One rule per case, each matching one name only.
  const TRenamingConfigurations rules = {
      C::CreateReplaceRuleConfiguration("^keep\\.txt$", "", S::FileNameAndExtension, true, true),
      C::CreateReplaceRuleConfiguration("^taken$", "outside", S::FileNameOnly, true, true),
      C::CreateReplaceRuleConfiguration("^same\\d$", "same", S::FileNameOnly, true, true),
      C::CreateReplaceRuleConfiguration("^long$", std::string(260, 'l'), S::FileNameOnly, true, true),
      C::CreateReplaceRuleConfiguration("^ok$", "fine", S::FileNameOnly, true, true),
      // "held" wants the name of "still", which keeps it.
      C::CreateReplaceRuleConfiguration("^held$", "still", S::FileNameOnly, true, true),
      C::CreateReplaceRuleConfiguration("^(?:\\.|\\.\\.)$", "", S::FileNameOnly, true, true),
  };
  auto before = Contents(fTree.Path());
  std::vector<TRenameOutcome> outcomes = Run([&] { return TBulkRename::Execute(items, rules); });
  ASSERT_EQ(outcomes.size(), 8u);
  const std::vector<uint32_t> codes = {TBulkRename::InvalidName, TBulkRename::AlreadyExists, TBulkRename::AlreadyExists,
                                       TBulkRename::AlreadyExists, TBulkRename::NameTooLong, 0, TBulkRename::AlreadyExists, 0};
  for (size_t i = 0; i < codes.size(); ++i) EXPECT_EQ(outcomes[i].Code, codes[i]) << outcomes[i].OldName << ": " << outcomes[i].Text();
  EXPECT_FALSE(outcomes[1].Text().empty());
  auto after = Contents(fTree.Path());
  before.erase("ok.txt");
  before["fine.txt"] = "ok.txt";
  EXPECT_EQ(after, before);

  // Names no rule can make: the checks of the list itself.
  const std::vector<std::pair<std::string, uint32_t>> names = {
      {"", TBulkRename::InvalidName}, {"a/b", TBulkRename::InvalidName}, {std::string("a\0b", 3), TBulkRename::InvalidName},
      {".", TBulkRename::InvalidName}, {"..", TBulkRename::InvalidName}, {std::string(256, 'n'), TBulkRename::NameTooLong},
      {std::string(255, 'n'), 0}, {"..a", 0}};
  for (const auto& [name, code] : names) EXPECT_EQ(TBulkRename::NameRefusal(name), code) << name;
}

TEST_P(BulkRename, ANameThatAppearsBetweenThePlanAndTheRunIsNeverReplaced) {
  struct TCase {
    std::string Name, NewName;
    bool Intruder; // a file of the new name appears once the plan is made
    uint32_t Code;
  };
  // "b2" waits for "b3" to move, which cannot any more: both keep their names.
  const std::vector<TCase> cases = {{"a1", "a2", true, TBulkRename::AlreadyExists},
                                    {"b2", "b3", false, TBulkRename::AlreadyExists},
                                    {"b3", "b4", true, TBulkRename::AlreadyExists},
                                    {"c1", "c2", false, 0}};
  std::vector<std::string> names, newNames;
  for (const TCase& c : cases) {
    Write(c.Name, c.Name);
    names.push_back(c.Name);
    newNames.push_back(c.NewName);
  }
  THierarchicalObjects items = Items(names);
  auto expected = Contents(fTree.Path());
  for (const TCase& c : cases)
    if (c.Intruder) expected[c.NewName] = "intruder";
  // The plan is made before the first step, which is where the files appear.
  bool planned = false;
  std::vector<TRenameOutcome> outcomes = Run([&] {
    return TBulkRename::RenameTo(items, newNames, [&](size_t, const std::string&) {
      if (planned) return false;
      planned = true;
      for (const TCase& c : cases)
        if (c.Intruder) {
          EXPECT_FALSE(fs::exists(fTree.At(c.NewName))) << c.NewName << " is free when the plan is made";
          Write(c.NewName, "intruder");
        }
      return false;
    });
  });
  ASSERT_TRUE(planned);
  ASSERT_EQ(outcomes.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(outcomes[i].Code, cases[i].Code) << cases[i].Name << ": " << outcomes[i].Text();
    EXPECT_EQ(outcomes[i].Text().empty(), cases[i].Code == 0) << cases[i].Name;
  }
  expected.erase("c1");
  expected["c2"] = "c1";
  EXPECT_EQ(Contents(fTree.Path()), expected) << "nothing replaced, no temporary name left";
}

TEST_P(BulkRename, AnObjectChangedSinceTheListWasMadeIsLeftAlone) {
  if (GetParam() == TItemKind::Paths) GTEST_SKIP() << "objects made from paths know nothing of an earlier state";
  Write("a.txt", "a");
  Write("b.txt", "b");
  THierarchicalObjects items = Items({"a.txt", "b.txt"});
  Write("a.txt", "grown since");
  std::vector<TRenameOutcome> outcomes =
      Run([&] { return TBulkRename::Execute(items, {C::CreateInsertRuleConfiguration("new-", 1, true, S::FileNameOnly, true)}); });
  EXPECT_NE(outcomes[0].Code, 0u);
  EXPECT_NE(outcomes[0].Text().find("has changed"), std::string::npos) << outcomes[0].Text();
  EXPECT_EQ(outcomes[1].Code, 0u) << outcomes[1].Text();
  EXPECT_TRUE(fs::exists(fTree.At("a.txt")));
  EXPECT_TRUE(fs::exists(fTree.At("new-b.txt")));
}

TEST_P(BulkRename, StoppingLeavesTheRestAndNoTemporaryName) {
  Write("1", "one");
  Write("2", "two");
  Write("3", "three");
  THierarchicalObjects items = Items({"1", "2", "3"});
  // 1 -> 2, 2 -> 3, 3 -> 1: every item passes through a temporary name.
  const TRenamingConfigurations rules = {C::CreateReplaceRuleConfiguration("^(\\d)$", "$1$1", S::FileNameAndExtension, true, true),
                                         C::CreateReplaceRuleConfiguration("11", "2", S::FileNameAndExtension, false, true),
                                         C::CreateReplaceRuleConfiguration("22", "3", S::FileNameAndExtension, false, true),
                                         C::CreateReplaceRuleConfiguration("33", "1", S::FileNameAndExtension, false, true)};
  std::vector<TRenameOutcome> outcomes =
      Run([&] { return TBulkRename::Execute(items, rules, [](size_t pIndex, const std::string&) { return pIndex == 2; }); });
  EXPECT_EQ(outcomes[2].Code, TBulkRename::Cancelled);
  // "3" stayed, so "2" could not take its name and went back, and so did "1".
  EXPECT_EQ(outcomes[1].Code, TBulkRename::AlreadyExists) << outcomes[1].Text();
  EXPECT_EQ(outcomes[0].Code, TBulkRename::AlreadyExists) << outcomes[0].Text();
  EXPECT_EQ(Contents(fTree.Path()), (std::map<std::string, std::string>{{"1", "one"}, {"2", "two"}, {"3", "three"}}));
  for (size_t i = 0; i < items.size(); ++i) EXPECT_EQ(TRenameCandidate::Of(items[i]).Name, outcomes[i].OldName);
  // Without the stop the ring turns.
  outcomes = Run([&] { return TBulkRename::Execute(items, rules); });
  for (const TRenameOutcome& o : outcomes) EXPECT_EQ(o.Code, 0u) << o.OldName << ": " << o.Text();
  EXPECT_EQ(Contents(fTree.Path()), (std::map<std::string, std::string>{{"2", "one"}, {"3", "two"}, {"1", "three"}}));
}

TEST_P(BulkRename, AFolderAndWhatIsInsideItAreRenamedAndNamedBack) {
  fTree.Dir("album");
  Write("album/pic.jpg", "pic");
  Write("top.jpg", "top");
  THierarchicalObjects items = Items({"album", "top.jpg"});
  if (GetParam() == TItemKind::Paths)
    items.insert(items.begin(), TBulkRename::ObjectForPath(fTree.At("album/pic.jpg"), Ref<IScanRoots>(fRoots)));
  else {
    Ref<TCustomFolderData> album = Child(fRoot->GetHierarchicalObject(), "album");
    (void)album->GetEnumeratorFiltered(TRecursionLevel::AllFiles())->GetValue();
    items.insert(items.begin(), Ref<IHierarchicalObject>(album->GetSubFolder("pic.jpg", false, H::htFile)));
  }
  ASSERT_TRUE(items[0]);
  const TRenamingConfigurations rules = {C::CreateInsertRuleConfiguration("2024 ", 1, true, S::FileNameOnly, true)};
  std::vector<TRenameOutcome> outcomes = Run([&] { return TBulkRename::Execute(items, rules); });
  for (const TRenameOutcome& o : outcomes) EXPECT_EQ(o.Code, 0u) << o.OldName << ": " << o.Text();
  EXPECT_TRUE(fs::exists(fTree.At("2024 album/2024 pic.jpg")));
  EXPECT_TRUE(fs::exists(fTree.At("2024 top.jpg")));
  EXPECT_EQ(TBaseRootOperations::PathOfObject(items[0]), fTree.At("2024 album/2024 pic.jpg"));
  std::vector<TRenameOutcome> undo = Run([&] { return TBulkRename::RenameTo(items, OldNames(outcomes)); });
  for (const TRenameOutcome& o : undo) EXPECT_EQ(o.Code, 0u) << o.OldName << ": " << o.Text();
  EXPECT_TRUE(fs::exists(fTree.At("album/pic.jpg")));
  EXPECT_TRUE(fs::exists(fTree.At("top.jpg")));
}

// A run killed at any step leaves no name lost: the next start of the renamer gives every parked
// item its new name, else its old one, and drops the journal once nothing is parked.
TEST_P(BulkRename, AKilledRunLeavesItsParkedNamesRecordedAndTheNextStartResolvesThem) {
  if (GetParam() == TItemKind::Scanned) GTEST_SKIP() << "the killed run is a process of objects made from paths";
  constexpr int kPairs = 60;
  std::vector<std::string> names, swapped;
  for (int i = 0; i < kPairs; ++i) {
    const std::string n = Format("%04d", {static_cast<int64_t>(i)});
    names.push_back("ab" + n);
    swapped.push_back("ba" + n);
  }
  for (int i = 0; i < kPairs; ++i) names.push_back(swapped[static_cast<size_t>(i)]), swapped.push_back(names[static_cast<size_t>(i)]);
  const std::string journals = settings_files::AppDataPath(true) + "Rename journals/";
  // Every item of a swap is parked first; the kill comes before step n (0: no kill).
  for (int killAt : {1, 2, kPairs, 2 * kPairs, 0}) {
    SCOPED_TRACE(killAt);
    fs::remove_all(fTree.Path());
    fs::create_directories(fTree.Path());
    std::multiset<std::string> contents;
    for (const std::string& name : names) {
      Write(name, "content of " + name);
      contents.insert("content of " + name);
    }
    const pid_t child = fork();
    if (child == 0) {
      THierarchicalObjects items = Items(names);
      int steps = 0;
      TBulkRename::RenameTo(items, swapped, [&](size_t, const std::string&) {
        if (++steps == killAt) ::kill(::getpid(), SIGKILL);
        return false;
      });
      _exit(0);
    }
    ASSERT_GT(child, 0);
    int status = 0;
    for (int waited = 0; ::waitpid(child, &status, WNOHANG) == 0; ++waited) {
      if (waited > 600) {
        ::kill(child, SIGKILL);
        ::waitpid(child, &status, 0);
        FAIL() << "the renaming did not end";
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
    if (killAt == 0) {
      ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    } else {
      ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
    }
    const TBulkRename::TRecovery recovery = TBulkRename::ResolveInterruptedRuns();
    EXPECT_TRUE(recovery.Left.empty()) << recovery.Left.front();
    std::multiset<std::string> after;
    std::set<std::string> present;
    for (const auto& [name, content] : Contents(fTree.Path())) {
      EXPECT_EQ(name.find(".vastmere-rename-"), std::string::npos) << name;
      after.insert(content);
      present.insert(name);
    }
    EXPECT_EQ(after, contents);
    EXPECT_EQ(present, std::set<std::string>(names.begin(), names.end()));
    // Each file has its old name or its new one.
    EXPECT_TRUE(killAt != 0 || (recovery.Restored.empty() && recovery.Left.empty()));
    for (size_t i = 0; i < names.size(); ++i) {
      const std::string content = ReadFileText(fTree.At(names[i]));
      if (killAt == 0) {
        EXPECT_EQ(content, "content of " + swapped[i]);
      }
      EXPECT_TRUE(content == "content of " + names[i] || content == "content of " + swapped[i]) << names[i] << ": " << content;
    }
    EXPECT_TRUE(!fs::exists(journals) || fs::is_empty(journals)) << "a journal of a resolved run stays";
  }
}

// Objects made from paths, as the command line and added files give them: one that is there is a
// file or a folder as the entry itself is (a link as a link), one that is not says so.
TEST(BulkRenameObjects, AnObjectForAPathIsAFolderOrAFileAsItsEntryAndAMissingOneSaysWhy) {
  EnsureSources();
  RegisterFileSystemRootOperations();
  auto roots = Make<TDSMCustomRoots>();
  TFixtureTree tree;
  tree.Dir("folder");
  tree.File("file.txt", 3);
  tree.SymLink(tree.At("folder"), "link");
  struct TCase {
    std::string Name;
    H Type;
    int64_t ErrorCode;
  };
  const std::vector<TCase> cases = {
      {"file.txt", H::htFile, 0}, {"folder", H::htFolder, 0}, {"link", H::htFile, 0}, {"missing.txt", H::htFile, 2}};
  for (const TCase& c : cases) {
    Ref<IHierarchicalObject> object = TBulkRename::ObjectForPath(tree.At(c.Name), Ref<IScanRoots>(roots));
    ASSERT_TRUE(object) << c.Name;
    const int64_t code = object->GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_ErrorCode));
    EXPECT_EQ(code == TPlainValue::None ? 0 : code, c.ErrorCode) << c.Name;
    if (c.ErrorCode) continue;
    EXPECT_EQ(object->GetHierarchicalObjectType(), c.Type) << c.Name;
    EXPECT_EQ(TRenameCandidate::Of(object).Path(), tree.At(c.Name));
    // The type a listing told gives the same object as the entry read.
    Ref<IHierarchicalObject> listed =
        TBulkRename::ObjectForPath(tree.At(c.Name), Ref<IScanRoots>(roots), c.Type == H::htFolder);
    ASSERT_TRUE(listed) << c.Name;
    EXPECT_EQ(listed->GetHierarchicalObjectType(), c.Type) << c.Name;
    EXPECT_EQ(TRenameCandidate::Of(listed).Path(), tree.At(c.Name));
  }
  roots->Dispose();
}

// The plan over two folders: a name is taken or free in its own folder only, and an item that
// keeps its name holds up the whole chain that waits for it, in whatever order the list has it.
TEST(BulkRenamePlan, TakenNamesAreTheirFoldersOwnAndAChainWaitsForItsLastLink) {
  TFixtureTree tree;
  tree.Dir("one");
  tree.Dir("two");
  constexpr int links = 40;
  struct TCase {
    std::string Folder, Name, NewName;
    uint32_t Code;
  };
  std::vector<TCase> cases;
  // c40 keeps its name, so c39 -> c40 is refused, then c38 -> c39 and so on down the chain.
  for (int k = links; k >= 1; --k)
    cases.push_back({"one", "c" + std::to_string(k), k == links ? "c" + std::to_string(k) : "c" + std::to_string(k + 1),
                     k == links ? 0u : TBulkRename::AlreadyExists});
  const std::vector<TCase> others = {
      {"one", "m", "n", 0},                                // "n" is free in "one"
      {"two", "m", "n", 0},                                // and in "two": not shared across folders
      {"two", "p", "outside", TBulkRename::AlreadyExists}, // held by a file that is not in the list
      {"one", "p", "outside", 0},                          // which is in "two" only
      {"two", "s1", "same", TBulkRename::AlreadyExists},
      {"two", "s2", "same", TBulkRename::AlreadyExists},
      {"two", "d1", "d2", 0}, // a chain whose last link moves away
      {"two", "d2", "d3", 0},
  };
  cases.insert(cases.end(), others.begin(), others.end());
  tree.File("two/outside", 1);
  std::vector<TRenameCandidate> items;
  std::vector<std::string> names;
  for (const TCase& c : cases) {
    tree.File(c.Folder + "/" + c.Name, 1);
    items.push_back({tree.At(c.Folder) + "/", c.Name});
    names.push_back(c.NewName);
  }
  const std::vector<TRenameOutcome> plan = TBulkRename::PlanNames(items, names);
  ASSERT_EQ(plan.size(), cases.size());
  for (size_t i = 0; i < cases.size(); ++i) {
    EXPECT_EQ(plan[i].Code, cases[i].Code) << cases[i].Folder << "/" << cases[i].Name << ": " << plan[i].Text();
    EXPECT_EQ(plan[i].NewName, cases[i].NewName);
  }
}

INSTANTIATE_TEST_SUITE_P(Items, BulkRename, ::testing::Values(TItemKind::Scanned, TItemKind::Paths),
                         [](const auto& pInfo) { return pInfo.param == TItemKind::Scanned ? "Scanned" : "Paths"; });

} // namespace
