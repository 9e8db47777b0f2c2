// The group of all scans over real trees: its folder's totals are those of its members added up
// while members are scanned, rescanned, refreshed and closed; the end of the group is reported
// once no member scans any more.
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "testsupport/Kiv.Test.FileSystemSources.h"
#include "testsupport/Kiv.Test.Scan.h"

#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "shell/namespace/Kiv.Shell.Columns.h"
#include "scan/engine/Vastmere.Virtual.Root.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

using namespace kiv;
using namespace kiv::scan_test;
using R = TRootState;

namespace {

TTotalsView FolderTotals(const Ref<IHierarchicalRoot>& pRoot) { return TotalsOf(*pRoot->GetHierarchicalObject()); }

std::map<std::string, int64_t> ExtensionSizes(const Ref<IHierarchicalRoot>& pRoot) {
  std::map<std::string, int64_t> sizes;
  Ref<ICustomAssocSizeArray> array = Query<IFolderData>(pRoot->GetHierarchicalObject())->GetExtensionSizeArray();
  if (!array) return sizes;
  for (const std::string& key : array->GetKeys(true))
    sizes[key] = array->GetValue(key, TMetaDataHelper::FromViewType(TViewType::vt_Size));
  return sizes;
}

// What the group's folder must hold: the members' totals, each member's folder counted too.
TTotalsView SumOf(const std::vector<Ref<TCustomRoot>>& pMembers) {
  TTotalsView sum{0, 0, 0, 0};
  for (const Ref<TCustomRoot>& member : pMembers) {
    TTotalsView t = FolderTotals(Ref<IHierarchicalRoot>(member));
    sum.Size += t.Size;
    sum.Allocated += t.Allocated;
    sum.Files += t.Files;
    sum.Folders += t.Folders + 1;
  }
  return sum;
}

class VirtualRoot : public ::testing::Test {
protected:
  VirtualRoot() {
    for (int i = 0; i < 3; ++i) {
      TFixtureTree& tree = fTrees[i];
      tree.Dir("docs/sub");
      tree.Dir("empty");
      tree.File("top" + std::to_string(i) + ".txt", 100 * (i + 1));
      tree.File("docs/a.bin", 5000 + i);
      tree.File("docs/sub/c.txt", 70000 * (i + 1));
    }
  }
  Ref<TCustomRoot> Scanned(int pTree) {
    Ref<TCustomRoot> root = LocalRootOf(fTrees[pTree].Path());
    root->Scan();
    EXPECT_TRUE(fWaiter.WaitFor(root.Get()));
    return root;
  }
  static bool GroupFinished(TVirtualRoot& pGroup) {
    return WaitUntil([&] { return pGroup.GetState().Contains(R::rsScanFinished); });
  }
  // A grouped scan leaves its post-scan steps to the group: its end shows in its state.
  static bool MemberFinished(const Ref<IHierarchicalRoot>& pRoot) {
    return WaitUntil([&] {
      TRootStates states = pRoot->GetState();
      return states.Contains(R::rsScanFinished) && !states.Contains(R::rsScanning);
    });
  }

  TFixtureTree fTrees[3];
  TSettingsScope fSettings{AllStatistics(3)};
  TScanWaiter fWaiter;
};

TEST_F(VirtualRoot, ItsFolderHoldsTheSumOfItsMembersThroughScansRescansAndRemovals) {
  Ref<TVirtualRoot> group = Make<TVirtualRoot>(nullptr);
  Ref<TCustomRoot> a = Scanned(0), b = Scanned(1);
  group->AddRoot(Ref<IHierarchicalRoot>(a));
  group->AddRoot(Ref<IHierarchicalRoot>(b));
  group->AddRoot(Ref<IHierarchicalRoot>(a)); // attached once
  Ref<IHierarchicalRoot> groupRoot(static_cast<IHierarchicalRoot*>(group.Get()));
  EXPECT_EQ(FolderTotals(groupRoot), SumOf({a, b}));
  EXPECT_EQ(group->Members().size(), 2u);
  EXPECT_EQ(a->GetParent().Get(), groupRoot.Get());
  EXPECT_EQ(a->GetTopRoot().Get(), static_cast<IVastmereRoot*>(group.Get()));
  // The members keep their own paths below the group.
  EXPECT_EQ(Child(a->GetHierarchicalObject(), "docs")->GetFullPath(), fTrees[0].At("docs") + "/");
  // The statistics add up too.
  std::map<std::string, int64_t> extensions = ExtensionSizes(Ref<IHierarchicalRoot>(a));
  for (const auto& [key, size] : ExtensionSizes(Ref<IHierarchicalRoot>(b))) extensions[key] += size;
  EXPECT_EQ(ExtensionSizes(groupRoot), extensions);
  EXPECT_EQ(extensions.size(), 2u);

  // A member that joins before its scan is summed once its scan ends.
  Ref<TCustomRoot> c = LocalRootOf(fTrees[2].Path());
  group->AddRoot(Ref<IHierarchicalRoot>(c));
  c->Scan();
  ASSERT_TRUE(MemberFinished(Ref<IHierarchicalRoot>(c)));
  ASSERT_TRUE(GroupFinished(*group));
  EXPECT_EQ(FolderTotals(groupRoot), SumOf({a, b, c}));

  // A rescan gives the member a new folder, which takes the old one's place.
  const Ref<IHierarchicalElement> oldFolder = a->GetHierarchicalObject();
  fTrees[0].File("docs/grown.bin", 123456);
  a->Refresh();
  ASSERT_TRUE(WaitUntil([&] { return a->GetState().Contains(R::rsScanFinished) && GroupFinished(*group); }));
  ASSERT_NE(a->GetHierarchicalObject().Get(), oldFolder.Get());
  EXPECT_EQ(a->GetParent().Get(), groupRoot.Get());
  EXPECT_EQ(group->Members().size(), 3u);
  EXPECT_EQ(FolderTotals(groupRoot), SumOf({a, b, c}));
  EXPECT_EQ(FolderTotals(Ref<IHierarchicalRoot>(a)).Files, 4);

  // A one-level refresh carries its difference up to the group.
  std::ofstream(fTrees[1].At("top1.txt"), std::ios::app) << std::string(9000, 'g');
  std::thread([&] { b->RefreshElement(b->GetHierarchicalObject(), false); }).join();
  ASSERT_TRUE(WaitUntil([&] { return FolderTotals(Ref<IHierarchicalRoot>(b)).Size == 200 + 9000 + 5001 + 140000; }));
  EXPECT_EQ(FolderTotals(groupRoot), SumOf({a, b, c}));

  // A closed member leaves the sums of the others; the last one takes the group with it.
  b->Dispose();
  EXPECT_EQ(FolderTotals(groupRoot), SumOf({a, c}));
  EXPECT_EQ(group->Members().size(), 2u);
  group->RemoveRoot(Ref<IHierarchicalRoot>(a));
  EXPECT_FALSE(a->GetParent());
  EXPECT_EQ(FolderTotals(groupRoot), SumOf({c}));
  EXPECT_FALSE(group->GetState().Contains(R::rsDisposed));
  group->RemoveRoot(Ref<IHierarchicalRoot>(c));
  EXPECT_TRUE(group->GetState().Contains(R::rsDisposed));
  a->Dispose();
  c->Dispose();
}

TEST_F(VirtualRoot, WrongMembersAreRefused) {
  Ref<TVirtualRoot> group = Make<TVirtualRoot>(nullptr);
  Ref<TCustomRoot> alone = Scanned(0);
  EXPECT_THROW(group->AddRoot(nullptr), EArgumentNilException);
  EXPECT_THROW(group->RemoveRoot(nullptr), EArgumentNilException);
  EXPECT_THROW(group->AddRoot(Ref<IHierarchicalRoot>(static_cast<IHierarchicalRoot*>(group.Get()))), EInvalidOperation);
  EXPECT_THROW(group->RemoveRoot(Ref<IHierarchicalRoot>(alone)), EInvalidOperation);
  EXPECT_EQ(group->GetTitle(), "ALL SCANS");
  EXPECT_EQ(group->GetHierarchicalObject()->GetObjectName(), "ALL SCANS");
  EXPECT_EQ(group->GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_ProtocolPrefix)), "virtual");
  EXPECT_TRUE(group->GetState().Contains(R::rsVirtualRoot));
  alone->Dispose();
  group->Dispose();
}

// While one member scans, the group shows its scan and does not end; the end comes once.
TEST_F(VirtualRoot, TheGroupEndsOnceWhenNoMemberScansAnyMore) {
  Ref<TVirtualRoot> group = Make<TVirtualRoot>(nullptr);
  Ref<TCustomRoot> a = Scanned(0), b = Scanned(1);
  group->AddRoot(Ref<IHierarchicalRoot>(a));
  group->AddRoot(Ref<IHierarchicalRoot>(b));
  group->ExcludeStates({R::rsScanFinished});
  b->IncludeStates({R::rsScanning});
  EXPECT_TRUE(group->GetState().Contains(R::rsScanning));
  group->ScanFinished();
  EXPECT_FALSE(group->GetState().Contains(R::rsScanFinished));
  b->ExcludeStates({R::rsScanning});
  EXPECT_EQ(group->GetProgress(), -1);
  group->ScanFinished();
  EXPECT_TRUE(group->GetState().Contains(R::rsScanFinished));
  // Both members on one volume: its capacity counts once.
  const TShellColumnId capacity = TShellColumns::Volume_TotalSpace();
  EXPECT_EQ(group->GetPlainValue(capacity), a->GetPlainValue(capacity));
  group->Dispose();
  EXPECT_TRUE(a->GetState().Contains(R::rsDisposed));
  EXPECT_TRUE(b->GetState().Contains(R::rsDisposed));
}

int64_t UserSizeTotal(const Ref<IHierarchicalElement>& pFolder) {
  Ref<ICustomAssocSizeArray> users = Query<IFolderData>(pFolder)->GetUserSizeArray();
  if (!users) return -1;
  int64_t sum = 0;
  for (const std::string& key : users->GetKeys(true)) sum += users->GetValue(key, VT(TViewType::vt_Size));
  return sum;
}

// Every entry of a tree, the tree itself too, changed at one old date.
void Backdate(const std::string& pPath) {
  namespace fs = std::filesystem;
  const auto old = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365 * 10);
  for (const fs::directory_entry& entry : fs::recursive_directory_iterator(pPath)) fs::last_write_time(entry.path(), old);
  fs::last_write_time(pPath, old);
}

// Each time the sums are made again, the group's statistics follow the options as they stand
// then; its dates are those of its newest member, also once that member has left.
TEST_F(VirtualRoot, TheSumsFollowTheOptionsAndTheDatesFollowTheMembers) {
  Backdate(fTrees[0].Path());
  Ref<TCustomRoot> a = Scanned(0), b = Scanned(1);
  TScanSettings noUsers = AllStatistics(3);
  noUsers.GroupUsers = false;
  TCustomRoot::SetSettingsProvider([noUsers] { return noUsers; });
  Ref<TVirtualRoot> group = Make<TVirtualRoot>(nullptr);
  group->AddRoot(Ref<IHierarchicalRoot>(a));
  group->AddRoot(Ref<IHierarchicalRoot>(b));
  Ref<IHierarchicalElement> folder = group->GetHierarchicalObject();
  EXPECT_EQ(UserSizeTotal(folder), -1) << "no owner statistics while the option is off";
  EXPECT_FALSE(group->DoUsersStatistics());

  TCustomRoot::SetSettingsProvider([] { return AllStatistics(3); });
  group->ScanFinished();
  EXPECT_TRUE(group->DoUsersStatistics());
  EXPECT_EQ(UserSizeTotal(folder), UserSizeTotal(a->GetHierarchicalObject()) + UserSizeTotal(b->GetHierarchicalObject()));
  EXPECT_EQ(UserSizeTotal(folder), TotalsOf(*folder).Size);

  const uint64_t older = a->GetHierarchicalObject()->GetLastChangeDate().Date;
  const uint64_t newer = b->GetHierarchicalObject()->GetLastChangeDate().Date;
  ASSERT_LT(older, newer);
  EXPECT_EQ(folder->GetLastChangeDate().Date, newer);
  group->RemoveRoot(Ref<IHierarchicalRoot>(b));
  EXPECT_EQ(folder->GetLastChangeDate().Date, older) << "the date of a member that left goes with it";
  group->Dispose();
  b->Dispose();
}

// The group compares as one scan: its compared folder sums the compared folders of its members.
TEST_F(VirtualRoot, ItsComparedFolderSumsTheMembersComparedFolders) {
  Ref<TCustomRoot> a = Scanned(0), b = Scanned(1), before = Scanned(2);
  Ref<TVirtualRoot> group = Make<TVirtualRoot>(nullptr);
  group->AddRoot(Ref<IHierarchicalRoot>(a));
  EXPECT_FALSE(group->GetComparedElement(nullptr)) << "no member compares yet";
  group->AddRoot(Ref<IHierarchicalRoot>(b));
  for (const Ref<TCustomRoot>& member : {a, b}) {
    member->CompareWithRoot(Ref<IInterface>(static_cast<IHierarchicalRoot*>(before.Get())),
                            static_cast<uint32_t>(TScanCompareType::sctPath), 0);
    ASSERT_TRUE(WaitUntil([&] {
      TRootStates states = member->GetState();
      return states.Contains(R::rsCompared) && !states.Contains(R::rsComparing);
    }));
  }
  EXPECT_TRUE(group->GetState().Contains(R::rsCompared));
  Ref<IHierarchicalElement> compared = group->GetComparedElement(group->GetHierarchicalObject());
  ASSERT_TRUE(compared);
  TTotalsView one = FolderTotals(Ref<IHierarchicalRoot>(before));
  EXPECT_EQ(TotalsOf(*compared), (TTotalsView{2 * one.Size, 2 * one.Allocated, 2 * one.Files, 2 * one.Folders + 2}));
  EXPECT_EQ(ExtensionSizes(Ref<IHierarchicalRoot>(before)).size(), 2u);
  Ref<ICustomAssocSizeArray> extensions = Query<IFolderData>(compared)->GetExtensionSizeArray();
  ASSERT_TRUE(extensions);
  for (const auto& [key, size] : ExtensionSizes(Ref<IHierarchicalRoot>(before)))
    EXPECT_EQ(extensions->GetValue(key, VT(TViewType::vt_Size)), 2 * size) << key;
  EXPECT_EQ(group->GetComparedElement(nullptr).Get(), compared.Get()) << "made once, whatever the element";
  group->Dispose();
  before->Dispose();
}

// With grouping on, the collection puts every root it opens into the group, and a root it
// closes leaves it.
TEST_F(VirtualRoot, TheCollectionGroupsTheRootsItOpens) {
  EnsureSources();
  TDSMCustomRoots::SetGroupScansSource([] { return true; });
  Ref<TDSMCustomRoots> roots = Make<TDSMCustomRoots>();
  Ref<IHierarchicalRoot> a = roots->CreateRootIfNotExists(fTrees[0].Path() + "/", true);
  Ref<IHierarchicalRoot> b = roots->CreateRootIfNotExists(fTrees[1].Path() + "/", true);
  ASSERT_TRUE(a && b);
  auto parentOf = [](const Ref<IHierarchicalRoot>& pRoot) {
    return Query<IHasParent<Ref<IHierarchicalRoot>>>(pRoot)->GetParent();
  };
  Ref<IHierarchicalRoot> group = parentOf(a);
  ASSERT_TRUE(group);
  EXPECT_TRUE(group->GetState().Contains(R::rsVirtualRoot));
  EXPECT_EQ(parentOf(b).Get(), group.Get());
  a->Scan();
  b->Scan();
  ASSERT_TRUE(MemberFinished(a) && MemberFinished(b));
  ASSERT_TRUE(WaitUntil([&] { return group->GetState().Contains(R::rsScanFinished); }));
  // The group runs the post-scan steps, once, and its members none.
  EXPECT_TRUE(fWaiter.WaitFor(group.Get()));
  EXPECT_FALSE(fWaiter.Finished(a.Get()) || fWaiter.Finished(b.Get()));
  auto sum = [](std::initializer_list<Ref<IHierarchicalRoot>> pRoots) {
    std::vector<Ref<TCustomRoot>> members;
    for (const auto& root : pRoots) members.push_back(Ref<TCustomRoot>(dynamic_cast<TCustomRoot*>(root.Get())));
    return SumOf(members);
  };
  // Two members ending at once may both make the group's sums again, which pass through zero
  // meanwhile (its views are told to read them again after each).
  EXPECT_TRUE(WaitUntil([&] { return FolderTotals(group) == sum({a, b}); }));
  EXPECT_EQ(FolderTotals(group), sum({a, b}));
  roots->Remove(a);
  EXPECT_FALSE(parentOf(a));
  // A member's end may still be making the sums again on its own thread.
  EXPECT_TRUE(WaitUntil([&] { return FolderTotals(group) == sum({b}); }));
  EXPECT_EQ(FolderTotals(group), sum({b}));
  TDSMCustomRoots::SetGroupScansSource(nullptr);
  roots->Dispose();
  a->Dispose();
  EXPECT_TRUE(group->GetState().Contains(R::rsDisposed));
}

} // namespace
