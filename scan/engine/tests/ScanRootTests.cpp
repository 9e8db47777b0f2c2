// The scan root over real fixture trees and its life cycle: totals against an independent walk
// (hard links, sparse files, symbolic links), statistics, the top list, the thread budget, starts
// without a source or with an error, and termination.
#include "testsupport/Kiv.Test.Text.h"
#include "testsupport/Kiv.Test.Scan.h"
#include "testsupport/Kiv.Test.FileSystemSources.h"
#include "testsupport/Kiv.Test.FixtureTree.h"

#include "testsupport/Kiv.Test.SystemTempDir.h"

#include "lib/core/Kiv.BatchObserver.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "scan/enumerators/Kiv.Enumerators.NTApi.h"
#include "model/Kiv.FileAge.h"
#include "lib/concurrency/Kiv.Generics.h"
#include "model/Kiv.MetaData.Cache.h"
#include "scan/engine/Kiv.RaziRovorAzidodovir.TopSizeList.h"
#include "lib/settings/Kiv.CommandLineParser.h"
#include "expressions/Kiv.Expressions.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.StringUtils.h"
#include "scan/engine/Vastmere.ScanEngine.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <ftw.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

using namespace kiv;
using namespace kiv::scan_test;
using R = TRootState;

namespace {

// Registers the sources only if the factory has none yet, so sources set up elsewhere in the
// process are neither doubled nor replaced. The flag spares later calls the look into the factory.
void EnsureFileSystemSources() {
  static bool registered = false;
  if (!registered && THierarchicalEnumeratorFactory::GetRegisteredEnumerators().empty()) RegisterFileSystemEnumerators();
  registered = true;
}

// Makes a root over a folder with hard link tracking on, which the allocation checks rely on.
// Without an owner the root belongs to no collection. The sources have to be registered before the
// factory is asked for an enumerator.
Ref<TCustomRoot> RootFor(const std::string& pPath, IScanRoots* pOwner = nullptr) {
  EnsureFileSystemSources();
  std::string path = pPath + "/";
  Ref<IHierarchicalEnumerator> enumerator = THierarchicalEnumeratorFactory::CreateForPath(
      path, THierarchicalEnumeratorOptions::Create({THierarchicalEnumeratorFlag::heoTrackHardLinksAndADS}, nullptr), true);
  return Make<TCustomRoot>(pOwner, enumerator, path);
}

class ScanRootTree : public ::testing::Test {
protected:
  // The tree mixes what totals can easily get wrong: an empty folder, an empty file, an extension
  // in capitals, a file with two names in different folders, a sparse file and a symbolic link.
  // Several tests rely on these exact names and sizes, so a change here moves their expected
  // numbers.
  void SetUp() override {
    fTree.Dir("docs/deep/deeper");
    fTree.Dir("media");
    fTree.Dir("empty");
    fTree.File("readme.txt", 100);
    fTree.File("docs/a.txt", 5000);
    fTree.File("docs/b.TXT", 1);
    fTree.File("docs/deep/c.bin", 70000);
    fTree.File("docs/deep/deeper/d", 0);
    fTree.File("media/movie.mkv", 200000);
    fTree.HardLink("media/movie.mkv", "docs/movie-link.mkv");
    // 8388608 bytes long, which makes it the largest file by size although it takes hardly any
    // space on disk.
    fTree.Sparse("media/disk.img", 8 << 20);
    fTree.SymLink("../readme.txt", "media/readme-link");
  }

  TFixtureTree fTree;
  // The 3 is the length of the top list, which is why that list ends after the sparse file and the
  // two names of the movie. A test that needs other settings puts its own scope on top before it
  // makes the root.
  TSettingsScope fSettings{AllStatistics(3)};
  TScanWaiter fWaiter;
};

TEST_F(ScanRootTree, TotalsEqualWhatTheFileSystemSays) {
  TRootHolder<TCustomRoot> root(RootFor(fTree.Path()));
  root->Scan();
  ASSERT_TRUE(fWaiter.WaitFor(root.Root.Get()));

  // The expected numbers come from a separate walk over the same tree instead of constants,
  // because the allocated space depends on the file system the test runs on.
  TWalkTotals expected = Walk(fTree.Path());
  TTotalsView totals = TotalsOf(*root->GetHierarchicalObject());
  EXPECT_EQ(totals.Files, expected.Files);
  EXPECT_EQ(totals.Folders, expected.Folders);
  EXPECT_EQ(totals.Size, expected.Size);
  EXPECT_EQ(totals.Allocated, expected.Allocated);
  EXPECT_EQ(root->GetTotalFilesFound(), expected.Files);
  EXPECT_TRUE(root->ErrorObjects().empty());

  // The sparse file takes far less than its size; the hard link shares its file's space.
  Ref<TCustomFolderData> media = Child(root->GetHierarchicalObject(), "media");
  ASSERT_TRUE(media);
  // The folder's size is above 8 MiB, so an allocation below 1048576 bytes is only possible if the
  // sparse file is counted by its blocks.
  EXPECT_LT(TotalsOf(*media).Allocated, 1 << 20);
  Ref<TCustomFolderData> deep = Child(Child(root->GetHierarchicalObject(), "docs"), "deep");
  ASSERT_TRUE(deep);
  // The folder total includes deeper/d, which makes two files. The files node stands for the files
  // directly in the folder, so its size is that of c.bin alone.
  EXPECT_EQ(TotalsOf(*deep).Files, 2);
  ASSERT_TRUE(deep->GetFilesNode());
  EXPECT_EQ(TotalsOf(*deep->GetFilesNode()).Size, 70000);
}

// The files found are counted in batches per listing: a listing of several thousand files (more
// than one batch, and not a whole number of them) and a folder of one file count every file.
TEST(ScanRootCounts, CountsEveryFileOfLongListings) {
  TFixtureTree tree;
  TSettingsScope settings{AllStatistics(3)};
  TScanWaiter waiter;
  constexpr int Files = 9000;
  tree.Dir("many");
  tree.Dir("one");
  // Empty files are enough, since only the counting is tested.
  for (int i = 0; i < Files; ++i) tree.File("many/f" + std::to_string(i), 0);
  tree.File("one/only", 1);
  TRootHolder<TCustomRoot> root(RootFor(tree.Path()));
  root->Scan();
  ASSERT_TRUE(waiter.WaitFor(root.Root.Get()));
  // The counter kept during the scan, the total of the tree and the number stored for the last
  // scan are kept apart, so all three are compared with 9001.
  EXPECT_EQ(root->GetTotalFilesFound(), Files + 1);
  EXPECT_EQ(TotalsOf(*root->GetHierarchicalObject()).Files, Files + 1);
  EXPECT_EQ(root->GetLastScanNumberOfFiles(), Files + 1);
  EXPECT_FALSE(root->GetState().Contains(R::rsInitializing));
}

TEST_F(ScanRootTree, CollectsStatisticsAndTheTopList) {
  TRootHolder<TCustomRoot> root(RootFor(fTree.Path()));
  root->Scan();
  ASSERT_TRUE(fWaiter.WaitFor(root.Root.Get()));
  Ref<TCustomFolderData> top = AsNode(root->GetHierarchicalObject());
  int64_t files = TotalsOf(*top).Files;

  Ref<ICustomAssocSizeArray> extensions = top->GetExtensionSizeArray();
  ASSERT_TRUE(extensions);
  // readme.txt, a.txt and b.TXT: the extension is grouped without regard to case, under its
  // lower-case form.
  EXPECT_EQ(extensions->GetValue(".txt", VT(TViewType::vt_Files)), 3);
  EXPECT_EQ(extensions->GetValue(".mkv", VT(TViewType::vt_Files)), 2);
  // Both names of the movie count with their full 200000 bytes. Sharing between hard links
  // concerns the allocated space, not the size.
  EXPECT_EQ(extensions->GetValue(".mkv", VT(TViewType::vt_Size)), 400000);

  Ref<ICustomAssocSizeArray> owners = top->GetUserSizeArray();
  ASSERT_TRUE(owners);
  Ref<TSizeArrayKeys> keys = root->GetSizeArrayKeys();
  // The owner's name is fetched through the root's own keys, so the text matches the one the
  // statistics use. The test process created the whole tree, so this one owner has to account for
  // every file.
  std::string me = keys->Text(keys->InternOwner(static_cast<uint32_t>(geteuid())));
  EXPECT_EQ(owners->GetValue(me, VT(TViewType::vt_Files)), files);

  Ref<IFileAgeDistribution> ages = top->GetFileAgeDistribution();
  ASSERT_TRUE(ages);
  int64_t aged = 0;
  // The sum over all intervals shows that no file is missed or counted in two of them.
  for (const Ref<IBasicSizeData>& bucket : ages->ToArray()) aged += bucket->GetFiles();
  EXPECT_EQ(aged, files);
  // Files written just now fall into the first interval.
  EXPECT_EQ(ages->GetItem(0)->GetFiles(), files);

  auto* list = dynamic_cast<TTopSizeFileList*>(root->GetTopSizeList().Get());
  ASSERT_NE(list, nullptr);
  ASSERT_EQ(list->GetCount(), 3);
  // The sparse file leads by its length of 8388608 bytes, not by the space it takes.
  EXPECT_EQ(list->GetItem(0)->GetObjectName(), "disk.img");
  EXPECT_EQ(list->GetItem(0)->GetFullPath(), fTree.At("media/disk.img"));
  // Both names have 200000 bytes, so their order is not fixed and they are compared as a set.
  std::set<std::string> movies{list->GetItem(1)->GetObjectName(), list->GetItem(2)->GetObjectName()};
  EXPECT_EQ(movies, (std::set<std::string>{"movie.mkv", "movie-link.mkv"}));
}

// After the scan a folder's files are nodes only once asked for with a level that includes files:
// made once whoever asks, with the values of the file on disk, and without moving any total.
TEST_F(ScanRootTree, AFolderGivesItsFilesOnDemand) {
  TRootHolder<TCustomRoot> root(RootFor(fTree.Path()));
  root->Scan();
  ASSERT_TRUE(fWaiter.WaitFor(root.Root.Get()));
  Ref<TCustomFolderData> top = AsNode(root->GetHierarchicalObject());
  // Kept for the comparison at the end: making file nodes later must not add their values to the
  // folders a second time.
  const TTotalsView before = TotalsOf(*top);
  Ref<TCustomFolderData> docs = Child(top, "docs");
  ASSERT_TRUE(docs && docs->GetFilesNode());

  using TElements = Ref<IEnumerator<Ref<IHierarchicalElement>>>;
  // Waits for the future and maps each name to its node. The plain pointers serve to compare
  // identity between two listings, and they are good only while the tree keeps the nodes.
  auto listed = [](const Ref<IFuture<TElements>>& pFuture) {
    std::map<std::string, IHierarchicalElement*> result;
    TElements children = pFuture->GetValue();
    while (children->MoveNext()) result[children->GetCurrent()->GetObjectName()] = children->GetCurrent().Get();
    return result;
  };
  // Without files nothing is filled: the sub-folder and the "[Files]" node.
  EXPECT_EQ(listed(docs->GetEnumeratorFiltered(TRecursionLevel::Full())).size(), 2u);
  // The scan has counted these files but left no nodes for them, and a listing without files does
  // not create them either.
  EXPECT_FALSE(docs->GetFilesNode()->GetSubItems());

  // Two askers at once: the file nodes are made once, both see the same nodes, beside the folders.
  Ref<IFuture<TElements>> first = docs->GetEnumeratorFiltered(TRecursionLevel::AllFiles());
  // Asked for before the first future is waited on, so the two requests can overlap.
  Ref<IFuture<TElements>> second = docs->GetEnumeratorFiltered(TRecursionLevel::AllFiles());
  auto files = listed(first);
  // Comparing the maps compares the node pointers too, so a second set of nodes with the same
  // names would fail here.
  EXPECT_EQ(files, listed(second));
  EXPECT_EQ(docs->GetFilesNode()->GetSubItems()->GetCount(), 3);
  std::set<std::string> names;
  for (const auto& [name, node] : files) names.insert(name);
  EXPECT_EQ(names, (std::set<std::string>{"a.txt", "b.TXT", "movie-link.mkv"}));
  auto all = listed(docs->GetEnumeratorFiltered(TRecursionLevel::Unrestricted()));
  EXPECT_EQ(all.size(), 5u); // deep, "[Files]" and its three files
  EXPECT_EQ(all["a.txt"], files["a.txt"]);

  // A leaf folder's files lie directly below it, with the values of the file system.
  TMetaDataCache::TNoAsyncScope noAsync; // the owner is read at once
  // A size of -1 means that the expected value is taken from lstat. For the symbolic link that is
  // the length of its target text.
  struct TCase {
    const char* Folder;
    std::map<std::string, int64_t> Sizes;
  } cases[] = {
      {"docs/deep/deeper", {{"d", 0}}},
      {"media", {{"movie.mkv", 200000}, {"disk.img", 8 << 20}, {"readme-link", -1}}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Folder);
    Ref<IHierarchicalElement> folder = top;
    for (const std::string& part : {std::string(c.Folder)}) {
      size_t start = 0;
      // Goes down one path part at a time. For docs/deep/deeper the parts start at 0, 5 and 10;
      // after the last one start is 17, past the length of 16, and the loop ends.
      while (start <= part.size()) {
        size_t end = part.find('/', start);
        if (end == std::string::npos) end = part.size();
        folder = Child(folder, part.substr(start, end - start));
        start = end + 1;
      }
    }
    ASSERT_TRUE(folder);
    auto leaf = listed(folder->GetEnumeratorFiltered(TRecursionLevel::AllFiles()));
    int64_t sum = 0;
    for (const auto& [name, node] : leaf) {
      struct stat st {};
      // lstat describes the link itself. stat would follow it and report the 100 bytes of
      // readme.txt.
      ASSERT_EQ(::lstat(fTree.At(std::string(c.Folder) + "/" + name).c_str(), &st), 0) << name;
      auto expected = c.Sizes.find(name);
      ASSERT_NE(expected, c.Sizes.end()) << name;
      EXPECT_EQ(node->GetSize(), expected->second < 0 ? st.st_size : expected->second) << name;
      EXPECT_EQ(node->GetHierarchicalObjectType(), THierarchicalObjectType::htFile);
      EXPECT_EQ(node->GetFullPath(), fTree.At(std::string(c.Folder) + "/" + name));
      EXPECT_NE(node->GetLastChangeDate().Date, 0u) << name;
      EXPECT_FALSE(node->GetFormattedString(VT(TViewType::vt_Owner)).empty()) << name;
      sum += node->GetSize();
    }
    // These folders have no sub-folders, so the nodes just made must account for the whole of the
    // folder's totals.
    EXPECT_EQ(static_cast<int64_t>(leaf.size()), TotalsOf(*folder).Files);
    EXPECT_EQ(sum, TotalsOf(*folder).Size);
  }
  const TTotalsView after = TotalsOf(*top);
  EXPECT_EQ(after.Size, before.Size);
  EXPECT_EQ(after.Files, before.Files);
  EXPECT_EQ(after.Folders, before.Folders);
  EXPECT_EQ(after.Allocated, before.Allocated);
}

TEST_F(ScanRootTree, CollectsNoStatisticsTheOptionsTurnOff) {
  TScanSettings settings = AllStatistics(0);
  settings.GroupUsers = false;
  settings.GroupExtensions = false;
  settings.FileAgeStatistics = false;
  // Has to be in place before the root is made and scanned; the fixture's own settings ask for all
  // statistics.
  TSettingsScope scope(settings);
  TRootHolder<TCustomRoot> root(RootFor(fTree.Path()));
  root->Scan();
  ASSERT_TRUE(fWaiter.WaitFor(root.Root.Get()));
  Ref<TCustomFolderData> top = AsNode(root->GetHierarchicalObject());
  // A statistic that is switched off leaves no object at all, not an empty one, so callers have to
  // check for null.
  EXPECT_FALSE(top->GetExtensionSizeArray());
  EXPECT_FALSE(top->GetUserSizeArray());
  EXPECT_FALSE(top->GetFileAgeDistribution());
  EXPECT_FALSE(root->GetTopSizeList());
  // The basic totals do not depend on the statistics and are still complete.
  EXPECT_EQ(TotalsOf(*top).Files, Walk(fTree.Path()).Files);
}

TEST_F(ScanRootTree, ThePartsOfAFilesHardLinksAddUpToItsAllocation) {
  // One cluster shared by three links in three folders: 4096 does not divide by 3.
  fTree.File("odd", 1);
  fTree.HardLink("odd", "docs/odd-2");
  fTree.HardLink("odd", "media/odd-3");
  TRootHolder<TCustomRoot> root(RootFor(fTree.Path()));
  root->Scan();
  ASSERT_TRUE(fWaiter.WaitFor(root.Root.Get()));
  // Three equal parts of 4096 / 3 = 1365 bytes add up to 4095. The totals match the walk only if
  // the remaining byte is given to one of the links.
  EXPECT_EQ(TotalsOf(*root->GetHierarchicalObject()).Allocated, Walk(fTree.Path()).Allocated);
}

// Checks that totals and dates climb through a long chain of folders, where a lost or doubled step
// would show at the level where it happens.
TEST(ScanDepth, EveryLevelOfADeepChainHasTheTotalsOfWhatLiesBelowIt) {
  // Each level holds one file of 10 bytes; the deepest file is the newest, and its date climbs.
  constexpr int Levels = 200;
  TFixtureTree tree;
  std::string relative;
  for (int i = 0; i < Levels; ++i) {
    relative += "d/";
    tree.Dir(relative);
    tree.File(relative + "f", 10);
  }
  struct timespec older[2] = {{1500000000, 0}, {1500000000, 0}}, newest[2] = {{1600000000, 0}, {1600000000, 0}};
  std::string level;
  // The dates are set in a second pass because creating a file or folder changes the modification
  // time of its parent. Setting them while the chain is built would let the next level overwrite
  // them.
  for (int i = 0; i < Levels; ++i) {
    level += "d/";
    ASSERT_EQ(utimensat(AT_FDCWD, tree.At(level).c_str(), older, 0), 0);
    ASSERT_EQ(utimensat(AT_FDCWD, tree.At(level + "f").c_str(), i + 1 == Levels ? newest : older, 0), 0);
  }
  // The top folder got its date when the first d was created, so it needs the older date as well;
  // otherwise its own date would be the newest.
  ASSERT_EQ(utimensat(AT_FDCWD, tree.Path().c_str(), older, 0), 0);
  TSettingsScope settings{AllStatistics(3)};
  TScanWaiter waiter;
  TRootHolder<TCustomRoot> root(RootFor(tree.Path()));
  root->Scan();
  ASSERT_TRUE(waiter.WaitFor(root.Root.Get()));
  Ref<TCustomFolderData> node = Ref<TCustomFolderData>(dynamic_cast<TCustomFolderData*>(root->GetHierarchicalObject().Get()));
  // Level 0 is the scanned folder and level 200 the deepest one. A missing child ends the loop
  // early, which the check after the loop then reports.
  for (int level = 0; level <= Levels && node; ++level) {
    TTotalsView totals = TotalsOf(*node);
    EXPECT_EQ(totals.Folders, Levels - level) << level;
    // The top folder holds no file of its own.
    int64_t files = Levels - level + (level > 0 ? 1 : 0);
    // The top has 200 files below it and none of its own. Level 1 has 200 - 1 + 1 = 200, and level
    // 200 has just its one file.
    EXPECT_EQ(totals.Files, files) << level;
    EXPECT_EQ(totals.Size, 10 * files) << level;
    // The folders themselves carry the older date, so the newest one can only have come up from
    // the deepest file.
    EXPECT_EQ(node->GetLastChangeDate().Date, TKivFileTime::FromUnixTime(1600000000, 0).Date) << level;
    // The deepest folder has no child d. Stepping further would set node to null and make a
    // complete walk look like a broken one.
    if (level < Levels) node = Child(Ref<IHierarchicalElement>(node), "d");
  }
  EXPECT_TRUE(node);
}

TEST_F(ScanRootTree, ListsAFolderItCannotRead) {
  if (geteuid() == 0) GTEST_SKIP() << "root reads folders of mode 000";
  fTree.File("locked-files.txt", 3);
  fTree.Dir("locked");
  // Created while the folder can still be entered, before its rights are taken away.
  fTree.File("locked/secret", 10);
  chmod(fTree.At("locked").c_str(), 0);
  TRootHolder<TCustomRoot> root(RootFor(fTree.Path()));
  root->Scan();
  // The result is stored instead of asserted, because a failed ASSERT would leave the test before
  // the folder's rights are restored.
  bool finished = fWaiter.WaitFor(root.Root.Get());
  // Without its rights back, the folder could not be emptied when the fixture tree is removed.
  chmod(fTree.At("locked").c_str(), 0755);
  ASSERT_TRUE(finished);
  Ref<TCustomFolderData> locked = Child(root->GetHierarchicalObject(), "locked");
  ASSERT_TRUE(locked);
  EXPECT_GT(locked->GetPlainValue(VT(TViewType::vt_ErrorCode)), 1);
  // The one unreadable folder is the only error; the rest of the tree is scanned as usual.
  ASSERT_EQ(root->ErrorObjects().size(), 1u);
}

// ---- Life cycle -------------------------------------------------------------------------------

// A collection of roots whose states a test sets.
class TFakeRoots : public TInterfacedObject, public virtual IScanRoots {
public:
  // Public so that a test can fill and empty the collection directly.
  std::vector<Ref<IHierarchicalRoot>> Roots;
  Ref<IEnumerator<Ref<IHierarchicalRoot>>> GetEnumerator() override {
    return Make<TDeletionSafeEnumerator<Ref<IHierarchicalRoot>>>(Roots);
  }
  void Remove(const Ref<IHierarchicalRoot>& pRoot) override { std::erase(Roots, pRoot); }
  void Add(const Ref<IHierarchicalRoot>& pRoot) override { Roots.push_back(pRoot); }
  Ref<IHierarchicalRoot> CreateRootIfNotExists(const std::string&, bool) override { return nullptr; }
  Ref<IHierarchicalRoot> FindRootByPath(const std::string&) override { return nullptr; }
  int32_t Count() override { return static_cast<int32_t>(Roots.size()); }
  Ref<IHierarchicalRoot> First() override { return Roots.empty() ? nullptr : Roots.front(); }
};

TEST(ScanLifeCycle, TheThreadBudgetCountsTheActiveScansOfTheCollection) {
  TSettingsScope settings(AllStatistics());
  Ref<TFakeRoots> roots = Make<TFakeRoots>();
  std::vector<Ref<TScriptedRoot>> members;
  for (TRootStates states : {TRootStates{R::rsScanning}, TRootStates{R::rsInitializing}, TRootStates{R::rsComparing},
                             TRootStates{R::rsScanning, R::rsDisposed}, TRootStates{R::rsScanFinished}}) {
    Ref<TScriptedRoot> member = Make<TScriptedRoot>(std::vector<TScriptedItem>{}, roots.Get());
    // Clears the initialising state a new root may carry, so that each member has only the states
    // listed for it. Otherwise the finished root could be counted as active.
    member->ExcludeStates({R::rsInitializing});
    member->IncludeStates(states);
    members.push_back(member);
    roots->Add(Ref<IHierarchicalRoot>(member));
  }
  // Scanning, initialising and comparing count as active. The disposed root does not, although it
  // still has the scanning state, and neither does the finished one.
  EXPECT_EQ(TCustomRoot::ActiveScans(roots.Get()), 3);
  EXPECT_EQ(TCustomRoot::ActiveScans(nullptr), 0);
  // Two others scanning and this one: 8 - 3 + 1.
  members[2]->ExcludeStates({R::rsComparing});
  members[4]->IncludeStates({R::rsScanning});
  // Members 0, 1 and 4 are active now, and the asking root is one of those three.
  EXPECT_EQ(members[4]->ThreadBudget(8), 6);
  // A scan the collection does not count yet, and one outside any collection, get the maximum
  // and no thread more; the budget never falls below one.
  members[4]->ExcludeStates({R::rsScanning});
  // Only two members are active and the asking root is not among them. Adding one for itself as
  // before would give 8 - 2 + 1 = 7, so the one is added only for a root that was counted.
  EXPECT_EQ(members[4]->ThreadBudget(8), 6);
  // Two others already use up the maximum of 2, and the result of 0 is raised to 1 so that the
  // scan can still go on.
  EXPECT_EQ(members[4]->ThreadBudget(2), 1);
  Ref<TScriptedRoot> alone = Make<TScriptedRoot>(std::vector<TScriptedItem>{}, nullptr);
  alone->IncludeStates({R::rsScanning});
  EXPECT_EQ(alone->ThreadBudget(1), 1);
  EXPECT_EQ(alone->ThreadBudget(8), 8);
  alone->Dispose();
  // The collection holds references to the members, so it is emptied before they are disposed.
  roots->Roots.clear();
  for (auto& member : members) member->Dispose();
}

TEST(ScanLifeCycle, WithoutASourceTheScanEndsAtOnce) {
  TSettingsScope settings(AllStatistics());
  TScanWaiter waiter;
  // An empty function in place of one that makes an enumerator, so the root has nothing to read
  // from.
  TRootHolder<TScriptedRoot> root(Make<TScriptedRoot>(TScriptedRoot::TMakeEnumerator(), nullptr));
  root->Scan();
  // The states are read straight after Scan without waiting, since a scan without a source has to
  // be over when the call returns.
  TRootStates states = root->GetState();
  EXPECT_FALSE(states.Contains(R::rsScanning));
  EXPECT_FALSE(states.Contains(R::rsInitializing));
  EXPECT_FALSE(root->GetHierarchicalObject()->GetFolderState().Contains(TFolderState::fsScanning));
  // No engine is left behind, so there are no workers to stop when the root goes away.
  EXPECT_FALSE(root->GetScanEngine());
}

TEST(ScanLifeCycle, AnUnknownPathGivesNoSourceAndEndsAtOnce) {
  TSettingsScope settings(AllStatistics());
  EnsureFileSystemSources();
  // The root gets no enumerator, only a path whose prefix belongs to no registered source. The
  // sources are registered first, so it is the prefix that fails and not an empty factory.
  TRootHolder<TCustomRoot> root(Make<TCustomRoot>(nullptr, nullptr, "nosuchsource:/nowhere"));
  root->Scan();
  EXPECT_FALSE(root->GetState().Contains(R::rsScanning));
  EXPECT_FALSE(root->GetState().Contains(R::rsInitializing));
}

// Counts the notices that a scan has finished. The counter is atomic, so it does not matter which
// thread delivers them.
class TObserver : public TInterfacedObject, public virtual IObserver<Ref<IHierarchicalObject>> {
public:
  std::atomic<int> Finished{0};
  void ReceiveNotification(const Ref<IHierarchicalObject>&, TElementOperation pOperation) override {
    if (pOperation == TElementOperation::tvoFinished) ++Finished;
  }
};

TEST(ScanLifeCycle, AnErrorAtTheStartEndsTheScanWithoutAnEngine) {
  TSettingsScope settings(AllStatistics());
  TScanWaiter waiter;
  TScriptedItem failing = TScriptedItem::File("x", 1);
  // The error belongs to the only item, so it appears at the very first step of the listing.
  failing.FailWithError = 13;
  TRootHolder<TScriptedRoot> root(Make<TScriptedRoot>(std::vector<TScriptedItem>{failing}));
  Ref<TObserver> observer = Make<TObserver>();
  root->Attach(observer);
  root->Scan();
  EXPECT_EQ(root->GetHierarchicalObject()->GetPlainValue(VT(TViewType::vt_ErrorCode)), 13);
  EXPECT_FALSE(root->GetScanEngine());
  // Observers still hear of the end exactly once, so whoever waits for that notice is not left
  // waiting.
  EXPECT_EQ(observer->Finished.load(), 1);
  TRootStates states = root->GetState();
  EXPECT_FALSE(states.Contains(R::rsScanning) || states.Contains(R::rsInitializing) || states.Contains(R::rsLive));
  // The waiter does not count this as a finished scan, unlike the observer, because a failed start
  // is not a completed scan.
  EXPECT_FALSE(waiter.Finished(root.Root.Get()));
}

TEST(ScanLifeCycle, TerminationStopsTheJobsAndSkipsThePostScanSteps) {
  TSettingsScope settings(AllStatistics(10, 2));
  TScanWaiter waiter;
  using I = TScriptedItem;
  auto items = std::make_shared<const std::vector<I>>(std::vector<I>{
      I::Dir("a", {I::File("f1", 1), I::File("f2", 2)}), I::Dir("b", {I::File("g", 3)})});
  auto gate = std::make_shared<TGate>();
  // The function holds its own references to the items and the gate, so both last as long as the
  // root can make enumerators.
  TRootHolder<TScriptedRoot> root(Make<TScriptedRoot>(
      [items, gate]() -> Ref<IHierarchicalEnumerator> { return Make<TGatedEnumerator>("/s", items, gate); }, nullptr));
  root->Scan();
  // Makes sure that a job is really held inside its listing before termination starts. Otherwise
  // the scan could be stopped before it has read anything.
  ASSERT_TRUE(WaitUntil([&] { return gate->Waiting.load() > 0; }));
  // The gate is opened from a second thread once the terminated state is set, so no job can move
  // on before that. If Terminate waits for its jobs, this thread could not open the gate itself.
  std::thread opener([&] {
    WaitUntil([&] { return root->GetState().Contains(R::rsTerminated); });
    gate->Release();
  });
  root->Terminate();
  opener.join();
  ASSERT_TRUE(WaitUntil([&] { return !root->GetState().Contains(R::rsScanning); }));
  EXPECT_TRUE(root->GetState().Contains(R::rsTerminated));
  // A terminated scan is not reported as finished. Of the three files f1, f2 and g, at least one
  // must be missing from the totals.
  EXPECT_FALSE(waiter.Finished(root.Root.Get()));
  // A job waiting in its listing takes at most the entry it was reading; none goes further.
  EXPECT_LT(TotalsOf(*root->GetHierarchicalObject()).Files, 3);
}

TEST(ScanLifeCycle, ARescanReplacesTheTreeAndItsCounters) {
  TSettingsScope settings(AllStatistics());
  TScanWaiter waiter;
  using I = TScriptedItem;
  TRootHolder<TScriptedRoot> root(Make<TScriptedRoot>(std::vector<I>{I::Dir("a", {I::File("f", 4)}), I::File("g", 5)}));
  root->Scan();
  ASSERT_TRUE(waiter.WaitFor(root.Root.Get()));
  // Holding the old top node keeps it alive, so the new one cannot get the same address and the
  // comparison below means what it says.
  Ref<IHierarchicalElement> first = root->GetHierarchicalObject();
  // The first waiter has already seen this root finish. A new one, made before the second scan
  // starts, can only be satisfied by that scan.
  TScanWaiter again;
  root->Scan();
  ASSERT_TRUE(again.WaitFor(root.Root.Get()));
  EXPECT_NE(root->GetHierarchicalObject(), first);
  // Size and allocation are 4 + 5 = 9, with two files and one folder. Counters carried over from
  // the first scan would have doubled these numbers.
  EXPECT_EQ(TotalsOf(*root->GetHierarchicalObject()), (TTotalsView{9, 9, 2, 1}));
  EXPECT_EQ(root->GetTotalFilesFound(), 2);
  // The start of a scan cancels the one before it, not the root's later work.
  EXPECT_FALSE(root->IsCancellationRequested());
  // Dates after the start of tomorrow are not believed.
  uint64_t now = TKivFileTime::Now().Date, latest = GetLatestPlausibleDate().Date, day = 864000000000ULL;
  EXPECT_GT(latest, now);
  // Dates count units of 100 nanoseconds, so day is 24 hours and the added value is one hour. The
  // latest date may therefore lie at most 25 hours ahead.
  EXPECT_LE(latest, now + day + 36000000000ULL); // a clock change may add an hour
}

} // namespace

namespace {

// A step after the scan runs on the last worker of the engine it may replace.
TEST(ScanLifeCycle, AStepAfterTheScanMayScanAgain) {
  TSettingsScope settings(AllStatistics());
  using I = TScriptedItem;
  TRootHolder<TScriptedRoot> root(Make<TScriptedRoot>(std::vector<I>{I::Dir("a", {I::File("f", 4)})}));
  std::mutex lock;
  std::condition_variable changed;
  int runs = 0;
  // The action is registered for the whole process and uses the test's local variables by
  // reference, so it has to be unregistered before they go out of scope.
  int32_t id = TPostScanActions::Register([&](const Ref<IHierarchicalRoot>& pRoot) {
    int run;
    {
      std::lock_guard<std::mutex> guard(lock);
      run = ++runs;
    }
    // Only the first run scans again, otherwise every scan would start another one. The number was
    // copied under the lock and the lock released, so Scan is not called while holding it.
    if (run == 1) pRoot->Scan();
    // Under the lock: the test may end, and take the condition with it, once it sees the count.
    std::lock_guard<std::mutex> guard(lock);
    changed.notify_all();
  });
  root->Scan();
  {
    std::unique_lock<std::mutex> guard(lock);
    // The count is tested as a condition, so a notice sent before this wait began is not missed.
    // The time limit turns a hang into a failure.
    EXPECT_TRUE(changed.wait_for(guard, std::chrono::minutes(1), [&] { return runs >= 2; }));
  }
  TPostScanActions::Unregister(id);
  EXPECT_EQ(TotalsOf(*root->GetHierarchicalObject()).Files, 1);
}

} // namespace

namespace {

// The root splits the target into the folder to scan and a pattern for the names in it.
TEST_F(ScanRootTree, AWildcardPartScansOnlyWhatLiesBelowTheText) {
  EnsureFileSystemSources();
  // The global filter the root starts from stays as it is.
  Ref<TExpressionAnd> global = Make<TExpressionAnd>();
  TScanSettings settings = AllStatistics(3);
  // The test keeps its own reference to the empty global filter, so it can look at the same object
  // after the scan.
  settings.Filter = Ref<IExpression>(global.Get());
  TSettingsScope scope(settings);
  std::string target = fTree.Path() + "/do*";
  Ref<IHierarchicalEnumerator> enumerator = THierarchicalEnumeratorFactory::CreateForPath(
      target, THierarchicalEnumeratorOptions::Create({THierarchicalEnumeratorFlag::heoTrackHardLinksAndADS}, nullptr), true);
  TRootHolder<TCustomRoot> root(Make<TCustomRoot>(nullptr, enumerator, target));
  // The plain path ends at the folder, while the text with the wildcard is kept unchanged beside
  // it.
  EXPECT_EQ(root->GetPath(), fTree.Path() + "/");
  EXPECT_EQ(root->GetPathWithWildcards(), target);
  root->Scan();
  ASSERT_TRUE(fWaiter.WaitFor(root.Root.Get()));
  // docs holds a.txt, b.TXT, movie-link.mkv, deep/c.bin and deep/deeper/d.
  EXPECT_EQ(TotalsOf(*root->GetHierarchicalObject()).Files, 5);
  // The pattern has to be put into a filter of the root's own. Adding it to the global one would
  // also narrow the scans of other roots.
  EXPECT_EQ(global->GetCount(), 0);
}

// What the user would be shown, recorded.
class TRecordedReport : public TInterfacedObject, public virtual IScanReport {
public:
  // Static because the container creates the object itself and the test has no pointer to it. The
  // lock allows a report to arrive from another thread.
  static inline std::mutex Lock;
  static inline std::vector<std::string> Shown;
  void ShowStartError(const std::string& pError, const std::string& pPath) override { Add("error " + pError + " " + pPath); }
  void ShowErrors(const Ref<IScanErrorProvider>&) override { Add("errors"); }
  void ShowNotification(const std::string&, const std::string& pText) override { Add(pText); }
  static void Add(std::string pText) {
    std::lock_guard<std::mutex> lock(Lock);
    Shown.push_back(std::move(pText));
  }
  // Hands over the entries and leaves the list empty, so each part of the test sees only what was
  // reported since the last call.
  static std::vector<std::string> Take() {
    std::lock_guard<std::mutex> lock(Lock);
    return std::exchange(Shown, {});
  }
};

TEST(ScanLifeCycle, TheEndOfAScanOrAFailedStartIsReported) {
  // Has to be registered before the scans, so that they find this report when they ask the
  // container for one.
  TKivGlobalContainer::RegisterType<IScanReport, TRecordedReport>().AsSingleton();
  using I = TScriptedItem;
  {
    TSettingsScope settings(AllStatistics());
    TScanWaiter waiter;
    TRootHolder<TScriptedRoot> root(Make<TScriptedRoot>(std::vector<I>{I::Dir("a", {I::File("f", 4)}), I::File("g", 5)}));
    root->Scan();
    ASSERT_TRUE(waiter.WaitFor(root.Root.Get()));
    EXPECT_EQ(TRecordedReport::Take(), std::vector<std::string>{"2 files in path \"/s\" have been processed."});
  }
  {
    TScanSettings noGui = AllStatistics();
    // Without a GUI the failed start still goes to the report, and its error code also becomes the
    // exit code of the process.
    noGui.NoGUI = true;
    TSettingsScope settings(noGui);
    I failing = I::File("x", 1);
    failing.FailWithError = 13;
    TRootHolder<TScriptedRoot> root(Make<TScriptedRoot>(std::vector<I>{failing}));
    root->Scan();
    std::vector<std::string> shown = TRecordedReport::Take();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_TRUE(shown[0].starts_with("error ")) << shown[0];
    EXPECT_EQ(TKivCommandLineParser::GetProcessExitCode(), 13);
    // The exit code belongs to the whole process. Left at 13, it would still be there for whatever
    // runs afterwards.
    TKivCommandLineParser::SetProcessExitCode(0);
  }
}

} // namespace

namespace {

// Counts the additions it is told per node, and records their order; told one by one or in
// batches.
class TAddRecorder : public TInterfacedObject, public virtual IObserver<Ref<IHierarchicalObject>> {
public:
  void ReceiveNotification(const Ref<IHierarchicalObject>& pItem, TElementOperation pOperation) override {
    // Other operations and notices without an item are ignored, so only additions are counted.
    if (pOperation != TElementOperation::tvoAdd || !pItem) return;
    std::lock_guard<std::mutex> lock(fMutex);
    ++Times[pItem.Get()];
    // The addresses are used for identity and order only; the recorder does not keep the nodes
    // alive.
    Order.push_back(pItem.Get());
  }
  std::mutex fMutex;
  std::map<IHierarchicalObject*, int> Times;
  std::vector<IHierarchicalObject*> Order;
};

// Takes whole batches but passes every item through the single notice of its base, so both
// recorders collect the same data and can be compared directly.
class TBatchAddRecorder : public TAddRecorder, public virtual IBatchObserver<Ref<IHierarchicalObject>> {
public:
  void ReceiveNotifications(const std::vector<Ref<IHierarchicalObject>>& pItems, TElementOperation pOperation) override {
    // Counts each call whatever its operation is, so this number can be higher than the number of
    // batches of additions.
    ++Batches;
    for (const Ref<IHierarchicalObject>& item : pItems) ReceiveNotification(item, pOperation);
  }
  std::atomic<int> Batches{0};
};

} // namespace

TEST(ScanFill, EveryFileAFolderListsIsToldOnceToEachObserverWhetherItTakesBatchesOrNot) {
  TSettingsScope settings(AllStatistics());
  TScanWaiter waiter;
  TFixtureTree tree;
  // The sub-folder means that big is not a leaf, so its files belong to its files node.
  tree.Dir("big/sub");
  tree.File("big/sub/one.txt", 3);
  // More files than one notice carries, and a rest.
  constexpr int Files = 4096 * 2 + 7;
  // The count is 8199: two full batches of 4096 files and a rest of 7.
  for (int i = 0; i < Files; ++i) tree.File("big/f" + std::to_string(i), 1);
  TRootHolder<TCustomRoot> root(RootFor(tree.Path()));
  root->Scan();
  ASSERT_TRUE(waiter.WaitFor(root.Root.Get()));
  Ref<TCustomFolderData> big = Child(root->GetHierarchicalObject(), "big");
  ASSERT_TRUE(big);
  Ref<TAddRecorder> single = Make<TAddRecorder>();
  Ref<TBatchAddRecorder> batched = Make<TBatchAddRecorder>();
  // Attached after the scan, so the recorders hear only what the listing on demand creates.
  root->Attach(single);
  root->Attach(batched);

  using TElements = Ref<IEnumerator<Ref<IHierarchicalElement>>>;
  TElements children = big->GetEnumeratorFiltered(TRecursionLevel::AllFiles())->GetValue();
  std::set<IHierarchicalObject*> listed;
  while (children->MoveNext()) listed.insert(children->GetCurrent().Get());
  // Asked again, the nodes are there: nothing is made or told a second time.
  big->GetEnumeratorFiltered(TRecursionLevel::AllFiles())->GetValue();
  // Detached before the results are read, so that nothing is added to them any more.
  root->Detach(single);
  root->Detach(batched);

  ASSERT_EQ(listed.size(), static_cast<size_t>(Files));
  // A node told twice shows in its count, and one that was missed or does not belong to the
  // listing shows in the comparison of the sets.
  for (TAddRecorder* recorder : {static_cast<TAddRecorder*>(single.Get()), static_cast<TAddRecorder*>(batched.Get())}) {
    std::set<IHierarchicalObject*> told;
    for (const auto& [node, times] : recorder->Times) {
      EXPECT_EQ(times, 1);
      told.insert(node);
    }
    EXPECT_EQ(told, listed);
  }
  // Both hear the files in the same order, the batch taker in a few calls.
  EXPECT_EQ(single->Order, batched->Order);
  // Three calls are the least for 4096 + 4096 + 7 files. One more is allowed, but telling the
  // files one by one would need thousands.
  EXPECT_GE(batched->Batches.load(), 3);
  EXPECT_LE(batched->Batches.load(), 4);
}

// A file a fill makes is marked for a long path exactly when its path has 260 UTF-16 units or
// more, also where its name has more bytes than units; the listing's folder part measures the
// paths as the whole paths would.
TEST(ScanFill, FilesOfLongPathsAreMarkedByTheUnitsOfTheirPaths) {
  // The program lists folders with the native lister; the other tests keep the plain sources.
  EnsureFileSystemSources();
  TNativeListerScope native;
  TSettingsScope settings(AllStatistics());
  TScanWaiter waiter;
  TFixtureTree tree;
  tree.Dir("big/sub");
  tree.File("big/sub/one.txt", 3);
  const std::string folder = tree.Path() + "/big/";
  // Leaves more than 60 units for the name, so the lengths computed below, such as room - 11, stay
  // positive.
  ASSERT_LT(test::Utf16Units(folder), 200u);
  // With a folder part of 30 units, for example, room is 230: a name of 229 units gives a path of
  // 259, and one of 230 reaches 260.
  const size_t room = 260 - test::Utf16Units(folder); // the units of a name that makes the path long
  const std::string e = "\xC3\xA9";        // two bytes, one unit
  struct TCase {
    std::string Name;
    bool Long;
  };
  std::string wide;
  // Ten letters take 20 bytes but only 10 units. With room at 230, the name with 219 letters added
  // has 229 units in 239 bytes, so counting bytes would mark it wrongly.
  for (int i = 0; i < 10; ++i) wide += e;
  const TCase cases[] = {
      {std::string(room - 1, 'a'), false},
      {std::string(room, 'b'), true},
      {std::string(room + 1, 'c'), true},
      {wide + std::string(room - 11, 'd'), false}, // more bytes than the bound, one unit short
      {wide + std::string(room - 10, 'f'), true},
      {"short.txt", false},
  };
  for (const TCase& c : cases) tree.File("big/" + c.Name, 1);
  TRootHolder<TCustomRoot> root(RootFor(tree.Path()));
  root->Scan();
  ASSERT_TRUE(waiter.WaitFor(root.Root.Get()));
  Ref<TCustomFolderData> big = Child(root->GetHierarchicalObject(), "big");
  ASSERT_TRUE(big);
  std::map<std::string, bool> marked;
  using TElements = Ref<IEnumerator<Ref<IHierarchicalElement>>>;
  TElements children = big->GetEnumeratorFiltered(TRecursionLevel::AllFiles())->GetValue();
  while (children->MoveNext()) {
    Ref<IHierarchicalElement> child = children->GetCurrent();
    // The sub-folder's files are not listed here, and anything that is not a file is left out, so
    // the map holds just the files of the cases.
    if (child->GetHierarchicalObjectType() == THierarchicalObjectType::htFile)
      marked[child->GetObjectName()] = child->GetFolderState().Contains(TFolderState::fsContainsLongPaths);
  }
  // Checked first because looking up a missing name in the map would add it as false and let a
  // lost short file pass.
  ASSERT_EQ(marked.size(), std::size(cases));
  for (const TCase& c : cases) EXPECT_EQ(marked[c.Name], c.Long) << c.Name.size() << " bytes";

  // The folder is given with and without its closing slash, since the measured length must suit
  // the paths in both forms.
  for (const std::string& path : {folder, tree.Path() + "/big"}) {
    std::string listed = path;
    Ref<IHierarchicalEnumerator> listing = THierarchicalEnumeratorFactory::CreateForPath(
        listed, THierarchicalEnumeratorOptions::Create({THierarchicalEnumeratorFlag::heoNoRecursive}, nullptr), true);
    ASSERT_TRUE(listing);
    // The length of the folder part is worked out once per listing, so each file needs only its
    // own name measured instead of its whole path.
    const int64_t length = TScanEngine::ListingFolderPathLength(*listing);
    ASSERT_GT(length, 0) << path;
    int files = 0;
    while (listing->Next()) {
      if (listing->IsFolder()) continue;
      ++files;
      // The sum has to equal the whole path exactly, so the folder's length must include the
      // separator even if the given path ended without one.
      EXPECT_EQ(length + static_cast<int64_t>(Utf16Length(listing->GetObjectName())),
                static_cast<int64_t>(Utf16Length(listing->GetFullPath())))
          << path << " " << listing->GetObjectName().size();
    }
    // Makes sure the listing did return the files; with an empty one the comparisons in the loop
    // would never run.
    EXPECT_EQ(files, static_cast<int>(std::size(cases))) << path;
  }
}
