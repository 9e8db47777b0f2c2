/*
 * Checks that folder totals, states and parent links stay right while nodes are added, moved,
 * unloaded, cleared and removed, in part from many threads at once. The folder tests start from a
 * fresh TRootFixture, change a node and read the effect on its ancestors, with the fixture's
 * observer counting the announced additions and removals. Removing a branch subtracts it from its
 * ancestors, unloading frees it but leaves its numbers there, and moving shifts them from one
 * parent to another. Threaded tests join their threads before comparing, as totals read midway
 * have no fixed value.
 */
#include "testsupport/Kiv.Test.Nodes.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>
#include <vector>

namespace kiv::nodes_test {
namespace {

using H = THierarchicalObjectType;
using F = TFolderState;

// Many threads add files to shared folders, take some out again, and build and remove branches of
// their own; every total of every ancestor must come out exact.
TEST(NodesTree, ConcurrentAddsAndRemovesKeepExactTotals) {
  TRootFixture fixture;
  fixture.Root->IncludeStates({TRootState::rsScanning}); // as in a scan: no "[Files]" nodes appear
  Ref<TCustomFolderData> root = fixture.Folder();
  std::vector<Ref<TCustomFolderData>> top, leaves;
  // Builds 4 folders with 4 leaves each. These 20 folders are the base of the folder count
  // expected at the end.
  for (int i = 0; i < 4; ++i) {
    top.push_back(SubFolder(root, "t" + std::to_string(i)));
    for (int j = 0; j < 4; ++j) leaves.push_back(SubFolder(top.back(), "l" + std::to_string(j)));
  }
  constexpr int Threads = 8, Rounds = 300;
  // One slot per thread, sized up front. Each thread writes only to its own index, so the
  // bookkeeping needs no lock and cannot hide an error in the tree's own counting.
  std::vector<int64_t> keptSize(Threads), keptAllocated(Threads), keptFiles(Threads), keptFolders(Threads);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    // The thread number is captured by value because the loop variable moves on while the thread
    // runs.
    threads.emplace_back([&, t] {
      // A fixed seed per thread repeats the same sizes and choices in every run; only the
      // interleaving of the threads differs.
      std::mt19937 random(static_cast<unsigned>(t + 1));
      for (int round = 0; round < Rounds; ++round) {
        Ref<TCustomFolderData> leaf = leaves[random() % leaves.size()];
        int64_t size = 1 + static_cast<int64_t>(random() % 100000), allocated = size + 4096;
        Ref<TFileData> file = SizedFile(size, allocated);
        leaf->AddSizesOf(Ref<IHierarchicalBase>(file));
        // Roughly half of the files are taken out again right away and must leave no trace, so
        // only the others enter the books.
        if (random() % 2) {
          leaf->SubSizesOf(Ref<IHierarchicalBase>(file), false);
        } else {
          keptSize[t] += size;
          keptAllocated[t] += allocated;
          keptFiles[t] += 1;
        }
        // A branch of this thread's own: filled, then removed or kept.
        std::string name = "b" + std::to_string(t) + "_" + std::to_string(round);
        // Thread and round make the name unique, so no other thread works in this branch. The
        // shared part is the chain of leaf, top folder and root above it.
        Ref<TCustomFolderData> branch = SubFolder(leaf, name);
        Ref<TCustomFolderData> inner = SubFolder(branch, "inner");
        inner->AddSizesOf(Ref<IHierarchicalBase>(SizedFile(10, 20)));
        // Rounds 0, 3, 6 up to 297 keep their branch, which is 100 per thread. Each kept branch
        // adds two folders, itself and "inner", and one file of 10 and 20.
        if (round % 3 == 0) {
          keptSize[t] += 10;
          keptAllocated[t] += 20;
          keptFiles[t] += 1;
          keptFolders[t] += 2;
        } else {
          // Has to take back both folders and the file at every level above, while other threads
          // change the same totals.
          branch->RemoveFromTree(true);
        }
      }
    });
  }
  for (std::thread& thread : threads) thread.join();

  // Starts from the 20 fixed folders. The 8 threads add 200 each, so the root ends at 1620
  // folders.
  TTotalsView expected{0, 0, 0, static_cast<int64_t>(top.size() + leaves.size())};
  for (int t = 0; t < Threads; ++t) {
    expected.Size += keptSize[t];
    expected.Allocated += keptAllocated[t];
    expected.Files += keptFiles[t];
    expected.Folders += keptFolders[t];
  }
  EXPECT_EQ(TotalsOf(*root), expected);
  // Every folder holds exactly the sum of its children (the leaves: what they were given).
  for (const Ref<TCustomFolderData>& folder : top) {
    // The top folders were given no files of their own, so their totals must equal the sum over
    // their leaves. The extra 1 per child counts the leaf itself, which its own folder total
    // leaves out.
    TTotalsView sum{0, 0, 0, 0};
    Ref<IEnumerator<Ref<IHierarchicalElement>>> children = folder->GetEnumerator();
    while (children->MoveNext()) {
      TTotalsView child = TotalsOf(*Query<IFolderData>(children->GetCurrent()));
      sum = {sum.Size + child.Size, sum.Allocated + child.Allocated, sum.Files + child.Files, sum.Folders + child.Folders + 1};
    }
    EXPECT_EQ(TotalsOf(*folder), sum);
  }
}

// Branches are built, filled and unloaded while other threads keep adding to the tree: an
// unloaded branch leaves memory but its totals stay in every ancestor.
TEST(NodesTree, ConcurrentUnloadsKeepTheirTotalsAbove) {
  TRootFixture fixture;
  Ref<TCustomFolderData> root = fixture.Folder();
  Ref<TCustomFolderData> busy = SubFolder(root, "busy");
  Ref<TCustomFolderData> spare = SubFolder(root, "spare");
  constexpr int Adders = 4, Unloaders = 2, Rounds = 200;
  std::vector<std::thread> threads;
  for (int t = 0; t < Adders; ++t)
    threads.emplace_back([&, t] {
      // Each adder fills a folder of its own, so the threads meet in the totals of "busy" and the
      // root.
      Ref<TCustomFolderData> mine = SubFolder(busy, "a" + std::to_string(t));
      for (int i = 0; i < Rounds; ++i) mine->AddSizesOf(Ref<IHierarchicalBase>(SizedFile(3, 5)));
    });
  for (int t = 0; t < Unloaders; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < Rounds; ++i) {
        // The local reference keeps the branch object alive after the unload, so that its missing
        // child list can still be checked.
        Ref<TCustomFolderData> branch = SubFolder(spare, "u" + std::to_string(t) + "_" + std::to_string(i));
        SubFolder(branch, "inner")->AddSizesOf(Ref<IHierarchicalBase>(SizedFile(7, 11)));
        // The branch must be filled before this point: what it has passed up by now is what stays
        // in the ancestors.
        branch->Unload(false, true);
        EXPECT_EQ(branch->GetSubItems(), nullptr);
      }
    });
  for (std::thread& thread : threads) thread.join();

  // Widened before multiplying, so the products below are computed in 64 bits. Here 2 threads of
  // 200 rounds make 400 branches.
  const int64_t unloaded = int64_t{Unloaders} * Rounds;
  EXPECT_EQ(TotalsOf(*busy), (TTotalsView{3 * Adders * Rounds, 5 * Adders * Rounds, Adders * Rounds, Adders}));
  // Each branch leaves 7, 11, one file and two folders behind, so "spare" shows 2800, 4400, 400
  // and 800 although its child list is empty.
  EXPECT_EQ(TotalsOf(*spare), (TTotalsView{7 * unloaded, 11 * unloaded, unloaded, 2 * unloaded}));
  // The root adds both sides: 2400 + 2800 = 5200 for the size, and 2 + 4 + 800 = 806 folders,
  // where the 2 are "busy" and "spare".
  EXPECT_EQ(TotalsOf(*root), (TTotalsView{3 * Adders * Rounds + 7 * unloaded, 5 * Adders * Rounds + 11 * unloaded,
                                          Adders * Rounds + unloaded, 2 + Adders + 2 * unloaded}));
  EXPECT_EQ(spare->GetSubItems()->GetCount(), 0);
  // An unload is not announced as a removal, since the elements still count in the totals.
  EXPECT_EQ(fixture.Observer->Count(TElementOperation::tvoRemove), 0);
}

TEST(NodesTree, RemovingABranchSubtractsItOnceAndTellsEachNodeOnce) {
  TRootFixture fixture;
  Ref<TCustomFolderData> root = fixture.Folder();
  Ref<TCustomFolderData> parent = SubFolder(root, "p");
  Ref<TCustomFolderData> branch = SubFolder(parent, "b");
  std::vector<Ref<TCustomFolderData>> below;
  for (const char* name : {"x", "y", "z"}) below.push_back(SubFolder(branch, name));
  below[0]->AddSizesOf(Ref<IHierarchicalBase>(SizedFile(100, 200)));
  // This file belongs to the parent and has to survive the removal of the branch beside it.
  parent->AddSizesOf(Ref<IHierarchicalBase>(SizedFile(7, 8)));
  // 100 + 7 and 200 + 8 from two files; the five folders are "p", "b", "x", "y" and "z".
  ASSERT_EQ(TotalsOf(*root), (TTotalsView{107, 208, 2, 5}));

  branch->RemoveFromTree(true);
  // The second call must do nothing. Subtracting the branch again would take the root's size from
  // 7 to -93 and announce the nodes twice.
  branch->RemoveFromTree(true);

  EXPECT_EQ(TotalsOf(*root), (TTotalsView{7, 8, 1, 1}));
  EXPECT_EQ(TotalsOf(*parent), (TTotalsView{7, 8, 1, 0}));
  EXPECT_EQ(fixture.Observer->RemovedTimes(branch.Get()), 1);
  // The nodes below are announced one by one, and not just through the branch that was removed.
  for (const Ref<TCustomFolderData>& node : below) EXPECT_EQ(fixture.Observer->RemovedTimes(node.Get()), 1);
  EXPECT_EQ(branch->GetScanRoot(), nullptr);
  EXPECT_EQ(parent->GetSubFolder("b", false, H::htFolder), nullptr);
}

TEST(NodesTree, UnloadFreesTheBranchAndKeepsEveryTotal) {
  TRootFixture fixture;
  Ref<TCustomFolderData> root = fixture.Folder();
  Ref<TCustomFolderData> branch = SubFolder(root, "b");
  Ref<TCustomFolderData> inner = SubFolder(SubFolder(branch, "c"), "d");
  inner->AddSizesOf(Ref<IHierarchicalBase>(SizedFile(50, 60)));
  // Taken before the unload, because afterwards the nodes that made up these numbers are no longer
  // below the branch.
  TTotalsView rootBefore = TotalsOf(*root), branchBefore = TotalsOf(*branch);

  branch->Unload(false, false);

  EXPECT_EQ(TotalsOf(*root), rootBefore);
  EXPECT_EQ(TotalsOf(*branch), branchBefore);
  EXPECT_EQ(branch->GetSubItems(), nullptr);
  // "inner" is still held by this test, but it must no longer belong to the root it was unloaded
  // from.
  EXPECT_EQ(inner->GetScanRoot(), nullptr);
  EXPECT_EQ(fixture.Observer->Count(TElementOperation::tvoRemove), 0);
}

TEST(NodesTree, NegativeFileCountIsClampedExceptOnComparisonDummies) {
  TRootFixture fixture;
  Ref<TCustomFolderData> normal = SubFolder(fixture.Folder(), "n");
  Ref<TCustomFolderData> dummy = SubFolder(fixture.Folder(), "d");
  // The state has to be set before the subtraction, as it decides whether the count may fall below
  // zero.
  dummy->ChangeFolderStatesInterlocked({F::fsIsDummyForComparison}, {});
  // Neither folder ever received a file, so taking one away gives 0 - 1: the normal folder stops
  // at 0, the dummy keeps -1.
  for (const Ref<TCustomFolderData>& node : {normal, dummy}) node->SubSizesOf(Ref<IHierarchicalBase>(SizedFile(1, 1)), false);
  EXPECT_EQ(normal->GetPlainValue(VT(TViewType::vt_Files)), 0);
  EXPECT_EQ(dummy->GetPlainValue(VT(TViewType::vt_Files)), -1);
}

TEST(NodesTree, DatesRiseThroughTheChainAndIgnoreImplausibleOnes) {
  TRootFixture fixture;
  Ref<TCustomFolderData> root = fixture.Folder();
  Ref<TCustomFolderData> leaf = SubFolder(SubFolder(root, "a"), "b");
  // With the limit at 1000, the 500 is taken and climbs to the root, 400 is older than what is
  // there, and 1001 lies past the limit.
  SetLatestPlausibleDate(TKivFileTime(1000));
  leaf->SetLastChangeDate(TKivFileTime(500));
  leaf->SetLastChangeDate(TKivFileTime(400)); // earlier: nothing falls
  leaf->SetLastChangeDate(TKivFileTime(1001)); // after the limit
  // The limit is not part of the fixture and would outlast this test, so it is put back.
  SetLatestPlausibleDate(TKivFileTime());
  EXPECT_EQ(leaf->GetLastChangeDate().Date, 500u);
  EXPECT_EQ(root->GetLastChangeDate().Date, 500u);
}

TEST(NodesTree, ConcurrentCreationOfOneNameYieldsOneChild) {
  TRootFixture fixture;
  Ref<TCustomFolderData> root = fixture.Folder();
  // Sized before the threads start, so each one writes to its own element and the vector never
  // reallocates under them.
  std::vector<Ref<IHierarchicalElement>> results(8);
  std::atomic<bool> go{false};
  std::vector<std::thread> threads;
  for (size_t i = 0; i < results.size(); ++i)
    threads.emplace_back([&, i] {
      while (!go.load()) std::this_thread::yield();
      results[i] = root->GetSubFolder("same", true, H::htFolder);
    });
  // The threads spin until this point, so that their calls fall close together instead of running
  // one after another as the threads are started.
  go = true;
  for (std::thread& thread : threads) thread.join();
  // Every caller must get the same node, whether it created the child or found it. The checks
  // below make sure that a losing caller left no extra entry, folder count or announcement.
  for (const Ref<IHierarchicalElement>& result : results) EXPECT_EQ(result, results[0]);
  EXPECT_EQ(root->GetSubItems()->GetCount(), 1);
  EXPECT_EQ(root->GetPlainValue(VT(TViewType::vt_Folders)), 1);
  EXPECT_EQ(fixture.Observer->Count(TElementOperation::tvoAdd), 1);
}

TEST(NodesTree, PendingFollowsTheScanningFlagsBelow) {
  TRootFixture fixture;
  fixture.Root->IncludeStates({TRootState::rsScanning});
  Ref<TCustomFolderData> root = fixture.Folder();
  Ref<TCustomFolderData> a = SubFolder(root, "a");
  SubFolder(root, "b");
  // The first set is switched on and the second switched off, in one call. The scanning flag on
  // "a" alone makes the folder above it pending.
  a->ChangeFolderStatesInterlocked({F::fsScanning}, {});
  EXPECT_TRUE(root->IsPending());
  // With the last scanning flag below it gone, the root folder stops pending and is itself marked
  // as finished.
  a->ChangeFolderStatesInterlocked({}, {F::fsScanning});
  EXPECT_FALSE(root->IsPending());
  EXPECT_TRUE(root->GetFolderState().Contains(F::fsSubFolderScanningFinished));
  // Cancellation ends every wait.
  a->ChangeFolderStatesInterlocked({F::fsScanning}, {F::fsSubFolderScanningFinished});
  fixture.Root->Terminate();
  EXPECT_FALSE(a->IsPending());
}

TEST(NodesTree, LongPathFlagClimbsToTheRoot) {
  TRootFixture fixture;
  Ref<TCustomFolderData> root = fixture.Folder();
  Ref<TCustomFolderData> leaf = SubFolder(SubFolder(root, "a"), "b");
  // Set two levels below the root folder, so the flag has to pass through "a" and not just reach
  // the direct parent.
  leaf->ChangeFolderStatesInterlocked({F::fsContainsLongPaths}, {});
  EXPECT_TRUE(root->GetFolderState().Contains(F::fsContainsLongPaths));
}

TEST(NodesTree, ClearForRescanTakesTheBranchOutOfItsAncestors) {
  TRootFixture fixture;
  Ref<TCustomFolderData> root = fixture.Folder();
  Ref<TCustomFolderData> branch = SubFolder(root, "b");
  SubFolder(SubFolder(branch, "c"), "d");
  SubFolder(root, "other")->AddSizesOf(Ref<IHierarchicalBase>(SizedFile(3, 4)));
  // The root counts "b", "c", "d" and "other" before this call. Taking out "c" and "d" leaves 2,
  // which a clear that looked only at sizes would miss, as both are empty.
  branch->ClearForRescan();
  EXPECT_EQ(TotalsOf(*branch), (TTotalsView{0, 0, 0, 0}));
  // The branch itself stays; the folders below it leave, though none holds a file.
  EXPECT_EQ(TotalsOf(*root), (TTotalsView{3, 4, 1, 2}));
  EXPECT_EQ(branch->GetSubItems(), nullptr);
}

// A disposed root's tree large enough to be taken apart on several threads: every node leaves
// it, keeps neither parent nor children, and (LeakSanitizer) no node is kept alive by another.
TEST(NodesTree, DisposedRootsLargeTreeComesApartCompletely) {
  TRootFixture fixture;
  Ref<TCustomFolderData> root = fixture.Folder();
  // Holds references to some nodes so they can be examined after the tree is gone; the rest are
  // left to the tree alone.
  std::vector<Ref<TCustomFolderData>> sample;
  int made = 0;
  for (int t = 0; t < 40; ++t) {
    Ref<TCustomFolderData> top = SubFolder(root, "t" + std::to_string(t));
    sample.push_back(top);
    for (int m = 0; m < 25; ++m) {
      Ref<TCustomFolderData> middle = SubFolder(top, "m" + std::to_string(m));
      middle->AddSizesOf(Ref<IHierarchicalBase>(SizedFile(5, 8)));
      for (int l = 0; l < 25; ++l) {
        Ref<TCustomFolderData> leaf = SubFolder(middle, "l" + std::to_string(l));
        // Every 97th leaf is kept, 257 of the 25000, which spreads the sample over the whole tree.
        if (++made % 97 == 0) sample.push_back(leaf);
      }
      if (m % 5 == 0) sample.push_back(middle);
    }
  }
  // 40 top folders, 1000 in the middle and 25000 leaves make 26040. The check guards the size this
  // test depends on if the loops are changed.
  ASSERT_GE(root->GetFoldersBelow(), 26000);
  sample.push_back(root);
  // Has to come before the removal, since this test is about taking apart the tree of a root
  // already marked as disposed.
  fixture.Root->IncludeStates({TRootState::rsDisposed});
  root->RemoveFromTree(false);
  for (const Ref<TCustomFolderData>& node : sample) {
    SCOPED_TRACE(node->GetObjectName());
    EXPECT_EQ(node->GetParent(), nullptr);
    EXPECT_EQ(node->GetSubItems(), nullptr);
    EXPECT_TRUE(node->GetFolderState().Contains(F::fsDisposed));
    EXPECT_EQ(node->GetScanRoot(), nullptr);
  }
}

TEST(NodesTree, ChildListSnapshotOutlivesItsDisposal) {
  TRootFixture fixture;
  Ref<TCustomFolderData> root = fixture.Folder();
  for (const char* name : {"a", "b", "c"}) SubFolder(root, name);
  // Taken before the list is disposed; the enumerator must go on giving the children as they were
  // at this moment.
  Ref<IEnumerator<Ref<IHierarchicalElement>>> children = root->GetEnumerator();
  // Joining at once means the disposal is complete before the first MoveNext, so the outcome does
  // not hang on timing.
  std::thread([&] { dynamic_cast<TSubFolderList&>(*root->GetSubItems()).Dispose(); }).join();
  int seen = 0;
  while (children->MoveNext()) seen += children->GetCurrent() ? 1 : 0;
  // All three children are still delivered, while the list itself is empty.
  EXPECT_EQ(seen, 3);
  EXPECT_EQ(root->GetSubItems()->GetCount(), 0);
}

TEST(NodesTree, ChildFromAnEntryTakesItsNameButNoTotals) {
  TRootFixture fixture;
  Ref<TCustomFolderData> root = fixture.Folder();
  // An entry that carries sizes of its own: the scan adds the files, not the entry.
  Ref<TCustomFolderData> entry = Make<TFolderData>(nullptr, nullptr, true, nullptr);
  entry->SetName("music");
  // Gives the entry totals that would show up as 100 in the child and the root if they were copied
  // along with the name.
  entry->AddSizesOf(Ref<IHierarchicalBase>(SizedFile(100, 100)));
  Ref<IFolderData> child = root->CreateChild(Ref<IHierarchicalBase>(entry));
  EXPECT_EQ(child->GetObjectName(), "music");
  EXPECT_EQ(child->GetHierarchicalObjectType(), H::htFolder);
  EXPECT_EQ(TotalsOf(*child), (TTotalsView{0, 0, 0, 0}));
  // The root gains the one new folder and no sizes.
  EXPECT_EQ(TotalsOf(*root), (TTotalsView{0, 0, 0, 1}));
  EXPECT_EQ(fixture.Observer->Count(TElementOperation::tvoAdd), 1);
}

TEST(NodesTree, MovingAFolderMovesItsCountsAndSizes) {
  TRootFixture fixture;
  Ref<TCustomFolderData> root = fixture.Folder();
  Ref<TCustomFolderData> from = SubFolder(root, "from");
  Ref<TCustomFolderData> to = SubFolder(root, "to");
  Ref<TCustomFolderData> moved = SubFolder(from, "moved");
  SubFolder(moved, "inner")->AddSizesOf(Ref<IHierarchicalBase>(SizedFile(5, 6)));
  TTotalsView rootBefore = TotalsOf(*root);

  // "moved" brings itself and "inner", so "to" gains two folders and one file while "from" drops
  // to nothing. The root above both must end where it began.
  moved->SetParentFolder(Ref<IFolderData>(to), true);

  EXPECT_EQ(TotalsOf(*from), (TTotalsView{0, 0, 0, 0}));
  EXPECT_EQ(TotalsOf(*to), (TTotalsView{5, 6, 1, 2}));
  EXPECT_EQ(TotalsOf(*root), rootBefore);
  // The child lists have to follow as well: the folder is found by name under the new parent and
  // no longer under the old one.
  EXPECT_EQ(to->GetSubFolder("moved", false, H::htFolder), moved);
  EXPECT_EQ(from->GetSubFolder("moved", false, H::htFolder), nullptr);
}

// A folder without sub-folders takes the files a scan job collected: their totals and statistics
// arrive whole and the collecting node is as new again. A folder whose statistics someone else
// holds, or that keeps a key already (one that fell to zero), is left to the copying addition.
TEST(NodesTakeFiles, StatisticsChangePlacesOnlyWhenTheFolderHoldsNone) {
  TRootFixture fixture("/data", true);
  Ref<TCustomFolderData> top = fixture.Folder();
  // Hands back a bare pointer and lets its own reference go. The node keeps the array alive, and
  // no extra holder is left behind that would make TakeFilesLocally refuse.
  auto extensions = [](const Ref<TCustomFolderData>& pNode) {
    return dynamic_cast<TCustomAssocSizeArray*>(pNode->GetExtensionSizeArray().Get());
  };
  // Builds a detached node the way a scan job would leave it: one file of 10 and 16 in the totals,
  // the same values under ".txt", and a state flag that has to travel too.
  auto collected = [&] {
    Ref<TCustomFolderData> files = AsFolder(TCustomFolderData::CreateChild(nullptr, fixture.Root.Get(), H::htFileCollection, nullptr));
    files->AddSizesOf(Ref<IHierarchicalBase>(SizedFile(10, 16, "a.txt")));
    extensions(files)->AddValues(".txt", 10, 16, 1);
    files->ChangeFolderStatesInterlocked({F::fsContainsLongPaths}, {});
    return files;
  };
  const TTotalsView none{0, 0, 0, 0};

  Ref<TCustomFolderData> leaf = SubFolder(top, "leaf");
  Ref<TCustomFolderData> files = collected();
  // An assertion, because the checks that follow make sense only if the files were really taken.
  ASSERT_TRUE(leaf->TakeFilesLocally(*files));
  EXPECT_EQ(TotalsOf(*leaf), (TTotalsView{10, 16, 1, 0}));
  EXPECT_EQ(extensions(leaf)->GetValue(".txt", VT(TViewType::vt_Size)), 10);
  EXPECT_TRUE(leaf->GetFolderState().Contains(F::fsContainsLongPaths));
  // The collecting node must be empty in totals, statistics and flag, or its next use would count
  // these files again.
  EXPECT_EQ(TotalsOf(*files), none);
  EXPECT_EQ(extensions(files)->GetCount(false), 0);
  EXPECT_FALSE(files->GetFolderState().Contains(F::fsContainsLongPaths));
  // Both nodes need an array of their own afterwards; a shared one would let new files in the
  // collector change the leaf's statistics.
  EXPECT_NE(files->GetExtensionSizeArray().Get(), leaf->GetExtensionSizeArray().Get());

  Ref<TCustomFolderData> watched = SubFolder(top, "watched");
  // This reference is the whole point of "watched": its holder would be left with the wrong array
  // if the arrays changed places.
  Ref<ICustomAssocSizeArray> held = watched->GetExtensionSizeArray();
  Ref<TCustomFolderData> zeroKey = SubFolder(top, "zerokey");
  extensions(zeroKey)->AddValues(".old", 5, 5, 1);
  // 5 - 5 leaves zero values, but the key ".old" stays, so the array is not as good as new
  // although the folder's totals are.
  extensions(zeroKey)->AddValues(".old", -5, -5, -1);
  for (const Ref<TCustomFolderData>& folder : {watched, zeroKey}) {
    SCOPED_TRACE(folder->GetObjectName());
    Ref<TCustomFolderData> refused = collected();
    // A refusal must leave both sides untouched, so the caller can still add the files by copying.
    EXPECT_FALSE(folder->TakeFilesLocally(*refused));
    EXPECT_EQ(TotalsOf(*folder), none);
    EXPECT_EQ(TotalsOf(*refused), (TTotalsView{10, 16, 1, 0}));
    EXPECT_EQ(extensions(refused)->GetValue(".txt", VT(TViewType::vt_Size)), 10);
  }
}

// The remembered cast gives what dynamic_cast gives, whichever classes follow one another on a
// thread: the part sits at another place in each class, or is missing.
TEST(NodesCachedCast, GivesWhatDynamicCastGivesForEveryClass) {
  struct IBase {
    virtual ~IBase() = default;
  };
  struct IOther {
    virtual ~IOther() = default;
  };
  struct TFirst : IBase, IOther {};
  struct TPadded : IBase, IOther {
    char Pad[24] = {};
  };
  struct TVirtual : virtual IBase, virtual IOther {
    double Value = 0;
  };
  struct TWithout : IBase {};
  // With its bases in the other order, this class has its IOther part at the start, where TFirst
  // has IBase.
  struct TReversed : IOther, IBase {}; // a fifth class: more than the thread remembers at once
  TFirst first;
  TPadded padded;
  TVirtual shared;
  TWithout without;
  TReversed reversed;
  // The order matters. A repeated class tests a remembered answer, the class without the part
  // tests a remembered failure, and after the fifth class first appears all five come round once
  // more. An offset kept for the wrong class would give a different pointer from dynamic_cast.
  std::vector<IBase*> objects{&first,  &padded,   &padded, &shared, &without, &first,    &without, &shared,
                              &padded, &reversed, &first,  &shared, &without, &reversed, &padded};
  for (IBase* object : objects) EXPECT_EQ(CachedCast<IOther>(object), dynamic_cast<IOther*>(object));
  // A null pointer has no class to look up, so it must come back as null before anything is
  // remembered or read.
  EXPECT_EQ(CachedCast<IOther>(static_cast<IBase*>(nullptr)), nullptr);
}

} // namespace
} // namespace kiv::nodes_test
