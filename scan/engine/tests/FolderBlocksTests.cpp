// A folder's Allocated counts the blocks its own list of names takes, as du counts them, beside
// what it holds: after a first scan, one-level refreshes that add and remove files and folders,
// a rescan of a branch and the fill of a folder's file nodes, with either lister, on the disk of
// the test's temporary folder and on a tmpfs (whose folders take no blocks).
#include "testsupport/Kiv.Test.FileSystemSources.h"
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "testsupport/Kiv.Test.Manifest.h"
#include "testsupport/Kiv.Test.Scan.h"

#include "scan/enumerators/Kiv.Enumerators.Factory.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <map>
#include <string>
#include <thread>

using namespace kiv;
using namespace kiv::scan_test;
namespace fs = std::filesystem;
using H = THierarchicalObjectType;

namespace {

std::string ShellQuoted(const std::string& pText) {
  std::string quoted = "'";
  for (char c : pText) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// What du says of every folder below pPath, by its path below it ("" for pPath itself).
std::map<std::string, int64_t> DiskUsage(const std::string& pPath) {
  std::map<std::string, int64_t> usage;
  FILE* pipe = popen(("du -0 --block-size=1 " + ShellQuoted(pPath)).c_str(), "r");
  if (!pipe) return usage;
  std::string record;
  auto take = [&] {
    const size_t tab = record.find('\t');
    if (tab == std::string::npos) return;
    std::string path = record.substr(tab + 1);
    usage[path.size() > pPath.size() ? path.substr(pPath.size()) : std::string()] = std::stoll(record.substr(0, tab));
  };
  for (int c; (c = std::fgetc(pipe)) != EOF;) {
    if (c != 0) {
      record += static_cast<char>(c);
      continue;
    }
    take();
    record.clear();
  }
  pclose(pipe);
  return usage;
}

// The scan's Allocated of every folder, keyed as DiskUsage keys them.
void CollectAllocated(const Ref<IHierarchicalElement>& pFolder, const std::string& pPath,
                      std::map<std::string, int64_t>& pOut) {
  pOut[pPath] = TotalsOf(*pFolder).Allocated;
  Ref<TCustomFolderData> node = AsNode(pFolder);
  if (!node) return;
  Ref<IEnumerator<Ref<IHierarchicalElement>>> children = node->GetEnumerator();
  while (children->MoveNext())
    if (children->GetCurrent()->GetHierarchicalObjectType() == H::htFolder)
      CollectAllocated(children->GetCurrent(), pPath + "/" + children->GetCurrent()->GetObjectName(), pOut);
}

std::map<std::string, int64_t> ScannedUsage(const Ref<IHierarchicalElement>& pTop) {
  std::map<std::string, int64_t> usage;
  CollectAllocated(pTop, "", usage);
  return usage;
}

int64_t OwnBlocks(const std::string& pPath) {
  struct stat st {};
  return lstat(pPath.c_str(), &st) == 0 ? static_cast<int64_t>(st.st_blocks) * 512 : -1;
}

struct TListerCase {
  const char* Name;
  bool Legacy;
  bool Tmpfs;
};

class FolderBlocks : public ::testing::TestWithParam<TListerCase> {
protected:
  void SetUp() override {
    if (GetParam().Tmpfs) {
      if (geteuid() != 0) GTEST_SKIP() << "Mounting a tmpfs needs root.";
      ASSERT_TRUE(fMounts.Tmpfs(fTree.Path(), "64m"));
    }
    fTree.Dir("docs/deep/deeper");
    fTree.Dir("leaf");
    fTree.Dir("empty");
    fTree.Dir("onlyfolders/inner");
    fTree.Dir("wide");
    fTree.File("top.txt", 10);
    fTree.File("docs/a.txt", 5000);
    fTree.File("docs/deep/c.bin", 70000);
    fTree.File("docs/deep/deeper/d", 0);
    fTree.File("leaf/x", 300);
    fTree.File("leaf/y", 4000);
    fTree.File("onlyfolders/inner/z", 12);
    // Both names in one folder: which of them counts is the hard-link rule's, not du's order.
    fTree.HardLink("leaf/y", "leaf/y-link");
    // Enough long names that the folder's list takes several blocks where folders take any.
    for (int i = 0; i < 300; ++i) fTree.File("wide/" + std::string(60, 'n') + std::to_string(i), 1);
  }
  void TearDown() override {
    if (fRoot) fRoot->Dispose();
  }

  Ref<TCustomRoot> RootOf() {
    EnsureSources();
    THierarchicalEnumeratorFlags flags;
    if (GetParam().Legacy) flags.Include(THierarchicalEnumeratorFlag::heoLegacy);
    std::string path = fTree.Path() + "/";
    Ref<IHierarchicalEnumerator> enumerator = THierarchicalEnumeratorFactory::CreateForPath(
        path, THierarchicalEnumeratorOptions::Create(flags, nullptr), true);
    return Make<TCustomRoot>(nullptr, enumerator, path);
  }
  Ref<TCustomFolderData> Scanned() {
    fRoot = RootOf();
    fRoot->Scan();
    EXPECT_TRUE(fWaiter.WaitFor(fRoot.Get()));
    return AsNode(fRoot->GetHierarchicalObject());
  }
  // From a worker, so that the refresh runs at once rather than on the pool.
  void RefreshLevel(const Ref<TCustomFolderData>& pFolder) {
    std::thread([&] { fRoot->RefreshElement(Ref<IHierarchicalElement>(pFolder), false); }).join();
  }
  bool ScansEnded() {
    return WaitUntil([&] { return !fRoot->GetState().Contains(TRootState::rsScanning); });
  }

  TFixtureTree fTree;
  test::TMounts fMounts;
  TSettingsScope fSettings{AllStatistics(3)};
  TScanWaiter fWaiter;
  Ref<TCustomRoot> fRoot;
};

TEST_P(FolderBlocks, EveryFolderHasTheAllocationDuGivesIt) {
  Ref<TCustomFolderData> top = Scanned();
  ASSERT_TRUE(top);
  const std::map<std::string, int64_t> du = DiskUsage(fTree.Path());
  EXPECT_EQ(ScannedUsage(top), du);
  EXPECT_EQ(TotalsOf(*top).Allocated, du.at(""));
  if (!GetParam().Tmpfs) {
    EXPECT_GT(OwnBlocks(fTree.At("wide")), 4096) << "the wide folder should take several blocks";
  }
  // The sizes stay the files' bytes; the "[Files]" node holds the files alone.
  EXPECT_EQ(TotalsOf(*top).Size, Walk(fTree.Path()).Size);
  Ref<TCustomFolderData> docs = Child(top, "docs");
  ASSERT_TRUE(docs && docs->GetFilesNode());
  EXPECT_EQ(TotalsOf(*docs->GetFilesNode()).Allocated,
            du.at("/docs") - du.at("/docs/deep") - OwnBlocks(fTree.At("docs")));
  // The file nodes a view has made change no total.
  (void)Child(top, "leaf")->GetEnumeratorFiltered(TRecursionLevel::AllFiles())->GetValue();
  (void)docs->GetEnumeratorFiltered(TRecursionLevel::AllFiles())->GetValue();
  EXPECT_EQ(ScannedUsage(top), du);
}

TEST_P(FolderBlocks, RefreshesAndRescansKeepTheAllocationDuGives) {
  Ref<TCustomFolderData> top = Scanned();
  ASSERT_TRUE(top);
  Ref<TCustomFolderData> docs = Child(top, "docs"), leaf = Child(top, "leaf"), wide = Child(top, "wide");
  Ref<TCustomFolderData> onlyFolders = Child(top, "onlyfolders");
  ASSERT_TRUE(docs && leaf && wide && onlyFolders);
  // Files added and removed, a folder gone and a new one with files, files beside sub-folders
  // that had none, and a folder whose list of names grows.
  fTree.File("leaf/w", 64);
  fs::remove(fTree.At("leaf/x"));
  fTree.Dir("leaf/newsub");
  fTree.File("leaf/newsub/n", 777);
  fs::remove(fTree.At("docs/a.txt"));
  fs::remove_all(fTree.At("empty"));
  fTree.File("onlyfolders/f", 5);
  for (int i = 0; i < 300; ++i) fTree.File("wide/" + std::string(60, 'm') + std::to_string(i), 1);
  for (const Ref<TCustomFolderData>& folder : {top, docs, leaf, wide, onlyFolders}) RefreshLevel(folder);
  ASSERT_TRUE(ScansEnded());
  std::map<std::string, int64_t> du = DiskUsage(fTree.Path());
  ASSERT_TRUE(WaitUntil([&] { return ScannedUsage(top) == du; }));
  EXPECT_EQ(ScannedUsage(top), du);
  ASSERT_TRUE(leaf->GetFilesNode());
  EXPECT_EQ(TotalsOf(*leaf->GetFilesNode()).Allocated,
            du.at("/leaf") - du.at("/leaf/newsub") - OwnBlocks(fTree.At("leaf")));

  // A rescan of a branch, and a removed folder's own blocks leave with it.
  fTree.File("docs/deep/again", 9000);
  fRoot->RefreshElement(Ref<IHierarchicalElement>(docs), true);
  ASSERT_TRUE(ScansEnded());
  fs::remove_all(fTree.At("leaf/newsub"));
  RefreshLevel(leaf);
  du = DiskUsage(fTree.Path());
  ASSERT_TRUE(WaitUntil([&] { return ScannedUsage(top) == du; }));
  EXPECT_EQ(ScannedUsage(top), du);
  EXPECT_EQ(TotalsOf(*top).Size, Walk(fTree.Path()).Size);
}

INSTANTIATE_TEST_SUITE_P(Listers, FolderBlocks,
                         ::testing::Values(TListerCase{"Native", false, false}, TListerCase{"Legacy", true, false},
                                           TListerCase{"NativeTmpfs", false, true},
                                           TListerCase{"LegacyTmpfs", true, true}),
                         [](const ::testing::TestParamInfo<TListerCase>& pInfo) {
                           return std::string(pInfo.param.Name);
                         });

} // namespace
