// Hard links and symbolic links in a scan of a real tree, against du and find: a file with several
// names counts once per scan at the name whose path sorts first, whatever order the threads meet
// them in; its other names are marked and count nothing; a symbolic link is an entry of its own
// size, never a folder.
#include "testsupport/Kiv.Test.FileSystemSources.h"
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "testsupport/Kiv.Test.Run.h"
#include "testsupport/Kiv.Test.Scan.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

using namespace kiv;
using namespace kiv::scan_test;
using H = THierarchicalObjectType;

namespace {

int64_t Number(const std::string& pText) { return pText.empty() ? -1 : std::stoll(pText); }

// What du and find say of a folder: bytes on disk (each file once, every folder's own blocks),
// apparent bytes of what the folders hold, folders and other entries below it.
struct TToolFigures {
  int64_t Allocated = 0, Size = 0, Folders = 0, Files = 0;
};

int64_t Sum(const std::string& pLines) {
  int64_t total = 0;
  std::istringstream lines(pLines);
  for (std::string line; std::getline(lines, line);) total += Number(line);
  return total;
}

// The blocks of every folder's own list of names at and below pFolder.
int64_t FolderBlocks(const std::string& pFolder) {
  return Sum(test::ProgramOutput({"find", pFolder, "-type", "d", "-printf", "%b\n"})) * 512;
}

TToolFigures ToolFigures(const std::string& pFolder) {
  TToolFigures figures;
  auto first = [](const std::string& pOutput) { return Number(pOutput.substr(0, pOutput.find_first_of("\t\n"))); };
  auto count = [](const std::string& pOutput) {
    return static_cast<int64_t>(std::count(pOutput.begin(), pOutput.end(), '\n'));
  };
  figures.Allocated = first(test::ProgramOutput({"du", "-s", "--block-size=1", pFolder}));
  // The scan's sizes are what the folders hold; du's apparent size counts the folders' own too.
  figures.Size = first(test::ProgramOutput({"du", "-s", "--apparent-size", "--block-size=1", pFolder})) -
                 Sum(test::ProgramOutput({"find", pFolder, "-type", "d", "-printf", "%s\n"}));
  figures.Folders = count(test::ProgramOutput({"find", pFolder, "-mindepth", "1", "-type", "d"}));
  figures.Files = count(test::ProgramOutput({"find", pFolder, "-mindepth", "1", "!", "-type", "d"}));
  return figures;
}

TToolFigures ScanFigures(IHierarchicalElement& pFolder) {
  TTotalsView t = TotalsOf(pFolder);
  return {t.Allocated, t.Size, t.Folders, t.Files};
}

std::string Text(const TToolFigures& p) {
  return std::to_string(p.Size) + " / " + std::to_string(p.Allocated) + " bytes, " + std::to_string(p.Files) +
         " files, " + std::to_string(p.Folders) + " folders";
}

TScanSettings Settings(bool pCountOnce, int32_t pThreads, THierarchicalEnumeratorFlags pFlags = {}) {
  TScanSettings settings = AllStatistics(10, pThreads);
  settings.EnumeratorFlags = pFlags;
  settings.CountHardLinksOnce = pCountOnce;
  return settings;
}

// A file node below the scan's top, made as a view makes them.
Ref<IHierarchicalElement> FileNode(const Ref<TCustomRoot>& pRoot, const std::string& pFolder,
                                   const std::string& pName) {
  Ref<IHierarchicalElement> folder = pRoot->GetHierarchicalObject();
  if (!pFolder.empty())
    folder = Query<IHierarchicalElement>(
        pRoot->FindElementByPath(pRoot->GetPath() + pFolder, false, {H::htFolder}, nullptr));
  if (!folder) return nullptr;
  (void)AsNode(folder)->GetEnumeratorFiltered(TRecursionLevel::AllFiles())->GetValue();
  Ref<IHierarchicalElement> holder = folder;
  if (Ref<IFolderData> files = AsNode(folder)->GetFilesNode()) holder = Query<IHierarchicalElement>(files);
  return holder->GetSubFolder(pName, false, H::htFile);
}

struct TTreeCase {
  const char* Name;
  std::function<void(const TFixtureTree&)> Make;
  // Scanned below the tree's top; empty for the top.
  const char* Scanned = "";
};

const std::vector<TTreeCase>& TreeCases() {
  static const std::vector<TTreeCase> cases = {
      {"three names in one folder",
       [](const TFixtureTree& t) {
         t.Dir("a");
         t.File("a/big", 1000000);
         t.HardLink("a/big", "a/big2");
         t.HardLink("a/big", "a/big3");
         t.File("a/small", 10);
       }},
      {"names in two folders",
       [](const TFixtureTree& t) {
         t.Dir("x");
         t.Dir("y/deeper");
         t.File("x/one", 300000);
         t.HardLink("x/one", "y/deeper/two");
         t.HardLink("x/one", "y/three");
       }},
      {"one name outside the scanned folder",
       [](const TFixtureTree& t) {
         t.Dir("inside");
         t.Dir("outside");
         t.File("inside/f", 50000);
         t.HardLink("inside/f", "outside/g");
         t.File("inside/plain", 7);
       },
       "inside/"},
      {"symbolic links to a folder, a file, nowhere and a loop",
       [](const TFixtureTree& t) {
         t.Dir("d/e");
         t.Dir("b");
         t.File("d/e/x", 3);
         t.SymLink("../d", "b/to_folder");
         t.SymLink("../d/e/x", "b/to_file");
         t.SymLink("nowhere", "b/dangling");
         t.SymLink(".", "d/loop");
         t.SymLink(std::string(80, 'p'), "b/long_target");
       }},
      {"a backup of three generations made with links",
       [](const TFixtureTree& t) {
         t.Dir("gen1/docs");
         t.File("gen1/docs/a.txt", 20000);
         t.File("gen1/docs/b.bin", 70000);
         t.File("gen1/top", 5);
         ASSERT_TRUE(test::RunProgram({"cp", "-al", t.At("gen1"), t.At("gen2")}));
         t.File("gen2/docs/new", 9000);
         ASSERT_TRUE(test::RunProgram({"cp", "-al", t.At("gen2"), t.At("gen3")}));
         ASSERT_EQ(unlink(t.At("gen3/docs/a.txt").c_str()), 0);
         t.File("gen3/docs/a.txt", 21000);
       }},
  };
  return cases;
}

class HardLinkCount : public ::testing::Test {
protected:
  // The program's own lister; the legacy one rounds links up to whole clusters.
  TNativeListerScope fNative;
  Ref<TCustomRoot> Scan(const std::string& pPath, const TScanSettings& pSettings) {
    TSettingsScope scope(pSettings);
    Ref<TCustomRoot> root = LocalRootOf(pPath);
    root->Scan();
    EXPECT_TRUE(fWaiter.WaitFor(root.Get()));
    return root;
  }
  TScanWaiter fWaiter;
};

TEST_F(HardLinkCount, EachTreeReadsAsDuAndFindReadIt) {
  for (const TTreeCase& c : TreeCases()) {
    SCOPED_TRACE(c.Name);
    TFixtureTree tree;
    c.Make(tree);
    const std::string path = tree.At(c.Scanned);
    const TToolFigures tools = ToolFigures(path);
    for (int32_t threads : {1, 4}) {
      TRootHolder<TCustomRoot> root(Scan(path, Settings(true, threads)));
      EXPECT_EQ(Text(ScanFigures(*root->GetHierarchicalObject())), Text(tools)) << threads << " threads";
    }
  }
}

TEST_F(HardLinkCount, TheNameWhosePathSortsFirstCountsTheOthersAreMarkedAndCountNothing) {
  TFixtureTree tree;
  for (const char* folder : {"a", "m", "z"}) tree.Dir(folder);
  tree.File("m/file", 200000);
  tree.HardLink("m/file", "z/file");
  tree.HardLink("m/file", "a/file");
  tree.File("z/other", 10);
  struct stat st {};
  ASSERT_EQ(stat(tree.At("m/file").c_str(), &st), 0);
  const int64_t allocated = static_cast<int64_t>(st.st_blocks) * 512;
  for (int32_t threads : {1, 4}) {
    SCOPED_TRACE(std::to_string(threads) + " threads");
    TRootHolder<TCustomRoot> root(Scan(tree.Path(), Settings(true, threads)));
    Ref<IHierarchicalElement> top = root->GetHierarchicalObject();
    EXPECT_EQ(TotalsOf(*Child(top, "a")).Size, 200000);
    EXPECT_EQ(TotalsOf(*Child(top, "a")).Allocated, allocated + FolderBlocks(tree.At("a")));
    EXPECT_EQ(TotalsOf(*Child(top, "m")).Size, 0);
    EXPECT_EQ(TotalsOf(*Child(top, "m")).Files, 1);
    EXPECT_EQ(TotalsOf(*Child(top, "z")).Size, 10);
    EXPECT_EQ(TotalsOf(*top).Size, 200010);
    // Every name is marked with its number of names; only the first counts bytes.
    for (const char* folder : {"a", "m", "z"}) {
      SCOPED_TRACE(folder);
      Ref<IHierarchicalElement> node = FileNode(root.Root, folder, "file");
      ASSERT_TRUE(node);
      EXPECT_EQ(node->GetPlainValue(VT(TViewType::vt_Hardlinks)), 3);
      EXPECT_TRUE(node->GetAttributes().Contains(TAttributes::StreamsOrHardlinks));
      EXPECT_EQ(node->GetSize(), std::string(folder) == "a" ? 200000 : 0);
    }
    // The statistics by extension count the bytes once too.
    Ref<ICustomAssocSizeArray> extensions = AsNode(top)->GetExtensionSizeArray();
    ASSERT_TRUE(extensions);
    int64_t bytes = 0;
    for (const std::string& key : extensions->GetKeys(false))
      bytes += extensions->GetValue(key, VT(TViewType::vt_Size));
    EXPECT_EQ(bytes, 200010);
  }
}

TEST_F(HardLinkCount, TheOtherRulesCountEveryNameOrShareTheAllocation) {
  TFixtureTree tree;
  tree.Dir("a");
  tree.Dir("b");
  tree.File("a/big", 100000);
  tree.HardLink("a/big", "a/big2");
  tree.HardLink("a/big", "b/big3");
  struct stat st {};
  ASSERT_EQ(stat(tree.At("a/big").c_str(), &st), 0);
  const int64_t allocated = static_cast<int64_t>(st.st_blocks) * 512;
  {
    TRootHolder<TCustomRoot> root(Scan(tree.Path(), Settings(false, 2)));
    EXPECT_EQ(TotalsOf(*root->GetHierarchicalObject()).Size, 300000);
    EXPECT_EQ(TotalsOf(*root->GetHierarchicalObject()).Allocated, 3 * allocated + FolderBlocks(tree.Path()));
  }
  {
    // Shared among the links, each name's part of the allocation; every name's size.
    TRootHolder<TCustomRoot> root(
        Scan(tree.Path(), Settings(true, 2, {THierarchicalEnumeratorFlag::heoTrackHardLinksAndADS})));
    EXPECT_EQ(TotalsOf(*root->GetHierarchicalObject()).Size, 300000);
    EXPECT_EQ(TotalsOf(*root->GetHierarchicalObject()).Allocated, allocated + FolderBlocks(tree.Path()));
  }
}

TEST_F(HardLinkCount, ARefreshAfterTheScanKeepsCountingOnce) {
  TFixtureTree tree;
  tree.Dir("a");
  tree.Dir("b");
  tree.File("a/f", 40000);
  tree.HardLink("a/f", "b/f");
  TRootHolder<TCustomRoot> root(Scan(tree.Path(), Settings(true, 2)));
  Ref<IHierarchicalElement> top = root->GetHierarchicalObject();
  const TTotalsView before = TotalsOf(*top);
  EXPECT_EQ(before.Size, 40000);
  // A new name of the file, and a new file with two names, in the folder that does not count it.
  tree.HardLink("a/f", "b/g");
  tree.File("b/new", 500);
  tree.HardLink("b/new", "a/new");
  for (const char* name : {"b", "a"})
    std::thread([&] { root->RefreshElement(Query<IHierarchicalElement>(Child(top, name)), false); }).join();
  EXPECT_EQ(TotalsOf(*top).Size, 40500);
  EXPECT_EQ(TotalsOf(*top).Files, 5);
}

TEST_F(HardLinkCount, ARenamedCountingNameHandsTheCountToTheNameARefreshMeets) {
  TFixtureTree tree;
  tree.Dir("a");
  tree.Dir("b");
  tree.File("a/f", 40000);
  tree.HardLink("a/f", "b/f");
  TRootHolder<TCustomRoot> root(Scan(tree.Path(), Settings(true, 2)));
  Ref<IHierarchicalElement> top = root->GetHierarchicalObject();
  ASSERT_EQ(TotalsOf(*Child(top, "a")).Size, 40000);
  ASSERT_EQ(rename(tree.At("a/f").c_str(), tree.At("a/renamed").c_str()), 0);
  std::thread([&] { root->RefreshElement(Query<IHierarchicalElement>(Child(top, "a")), false); }).join();
  EXPECT_EQ(TotalsOf(*Child(top, "a")).Size, 40000);
  EXPECT_EQ(TotalsOf(*top).Size, 40000);
}

TEST_F(HardLinkCount, AFollowedLinkToAFolderCountsItsTreeOnce) {
  TFixtureTree tree;
  tree.Dir("outside");
  tree.File("outside/data", 8000);
  tree.Dir("top");
  tree.SymLink("../outside", "top/l1");
  tree.SymLink("../outside", "top/l2");
  TRootHolder<TCustomRoot> root(Scan(tree.At("top"), Settings(true, 2, {THierarchicalEnumeratorFlag::heoFollowLinks})));
  TTotalsView t = TotalsOf(*root->GetHierarchicalObject());
  // One link leads into the folder; the other is the link it is.
  EXPECT_EQ(t.Folders, 1);
  EXPECT_EQ(t.Files, 2);
  EXPECT_EQ(t.Size, 8000 + static_cast<int64_t>(std::string("../outside").size()));
}

} // namespace
