// The root collection: a path becomes an open or a new root, the limit, the special path forms,
// removal and what observers learn, running scans counted, paths listed and looked up upwards.
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "model/Kiv.RaziRovorAzidodovir.Root.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "lib/settings/Kiv.ServiceLocator.h"

#include "testsupport/Kiv.Test.SystemTempDir.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

using namespace kiv;
using R = TRootState;

namespace {

class TCollectedRoot : public TBaseRoot, public virtual IOwnedRoot {
public:
  TCollectedRoot(IScanRoots* pOwner, const Ref<IHierarchicalEnumerator>& pEnumerator, const std::string& pPath)
      : TBaseRoot(pPath) {
    SetOwner(pOwner);
    SetRootEnumerator(pEnumerator);
  }
  Ref<IHierarchicalElement> GetHierarchicalObject() override { return nullptr; }
  void Scan() override { ++Scans; }
  void OwnerRemoved(IScanRoots* pOwner) override {
    if (GetOwner() == pOwner) SetOwner(nullptr);
  }
  IScanRoots* Owner() const { return GetOwner(); }
  int Scans = 0;
};

class TChanges : public TInterfacedObject, public virtual IRootObserver {
public:
  std::vector<std::pair<IHierarchicalRoot*, TElementOperation>> Seen;
  void ReceiveNotification(const Ref<IHierarchicalRoot>& pRoot, TElementOperation pOperation) override {
    Seen.emplace_back(pRoot.Get(), pOperation);
  }
};

class RootCollection : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    if (THierarchicalEnumeratorFactory::GetRegisteredEnumerators().empty()) RegisterFileSystemEnumerators();
    TKivGlobalContainer::RegisterType<IHierarchicalRoot, TCollectedRoot, IScanRoots*, Ref<IHierarchicalEnumerator>,
                                      std::string>("file:");
  }
  void SetUp() override {
    for (const char* name : {"a", "b", "a/deep"}) std::filesystem::create_directories(fDir.File(name));
  }
  std::string At(const std::string& pName) const { return fDir.File(pName) + "/"; }
  static TCollectedRoot* AsRoot(const Ref<IHierarchicalRoot>& pRoot) { return dynamic_cast<TCollectedRoot*>(pRoot.Get()); }

  test::TTempDir fDir;
};

TEST_F(RootCollection, AnOpenRootIsReusedAndDsmxmlPathsAlwaysGetANewOne) {
  Ref<TDSMCustomRoots> roots = Make<TDSMCustomRoots>();
  Ref<IHierarchicalRoot> first = roots->CreateRootIfNotExists(At("a"), true);
  ASSERT_TRUE(first);
  EXPECT_EQ(AsRoot(first)->Owner(), static_cast<IScanRoots*>(roots.Get()));
  // With or without the trailing delimiter it is the same root.
  EXPECT_EQ(roots->CreateRootIfNotExists(fDir.File("a"), true), first);
  EXPECT_EQ(roots->FindRootByPath(fDir.File("a")), first);
  EXPECT_FALSE(roots->FindRootByPath(At("b")));
  EXPECT_EQ(roots->Count(), 1);
  Ref<IHierarchicalRoot> saved = roots->CreateRootIfNotExists("dsmxml:" + At("a"), true);
  EXPECT_NE(saved, first);
  EXPECT_EQ(saved->GetPath(), At("a"));
  EXPECT_EQ(roots->Count(), 2);
  // Not added to the list: no owner.
  Ref<IHierarchicalRoot> loose = roots->CreateRootIfNotExists(At("b"), false);
  EXPECT_EQ(AsRoot(loose)->Owner(), nullptr);
  EXPECT_EQ(roots->Count(), 2);
  roots->Dispose();
}

TEST_F(RootCollection, TheLimitRemovesTheOldestButNeverTheRootAskedFor) {
  Ref<TDSMCustomRoots> roots = Make<TDSMCustomRoots>(1);
  Ref<IHierarchicalRoot> a = roots->CreateRootIfNotExists(At("a"), true);
  // Asking again at the limit gives the open root and removes nothing.
  EXPECT_EQ(roots->CreateRootIfNotExists(At("a"), true), a);
  EXPECT_FALSE(a->GetState().Contains(R::rsDisposed));
  Ref<IHierarchicalRoot> b = roots->CreateRootIfNotExists(At("b"), true);
  EXPECT_TRUE(a->GetState().Contains(R::rsDisposed));
  EXPECT_EQ(AsRoot(a)->Owner(), nullptr);
  EXPECT_EQ(roots->Count(), 1);
  EXPECT_EQ(roots->First(), b);
  roots->Dispose();
}

TEST_F(RootCollection, EmptyAndUnsupportedPathsAreRefused) {
  Ref<TDSMCustomRoots> roots = Make<TDSMCustomRoots>();
  EXPECT_THROW(roots->CreateRootIfNotExists("", true), EInvalidArgumentValue);
  EXPECT_THROW(TDSMCustomRoots::CreateRoot("nosuchsource:/x", nullptr), ENotSupportedException);
  EXPECT_THROW(TDSMCustomRoots::Scan("", Ref<IScanRoots>(roots), false), EInvalidArgumentValue);
  EXPECT_FALSE(TDSMCustomRoots::Scan("nosuchsource:/x", Ref<IScanRoots>(roots), false));
  EXPECT_EQ(roots->Count(), 0);
}

TEST_F(RootCollection, ObserversLearnOfAddedAndRemovedRootsAndDisposeLetsAllGo) {
  Ref<TDSMCustomRoots> roots = Make<TDSMCustomRoots>();
  Ref<TChanges> changes = Make<TChanges>();
  roots->Attach(changes);
  Ref<IHierarchicalRoot> a = roots->CreateRootIfNotExists(At("a"), true);
  Ref<IHierarchicalRoot> b = roots->CreateRootIfNotExists(At("b"), true);
  roots->Remove(a);
  EXPECT_TRUE(a->GetState().Contains(R::rsDisposed));
  roots->Dispose();
  using O = TElementOperation;
  std::vector<std::pair<IHierarchicalRoot*, O>> expected{
      {a.Get(), O::tvoAdd}, {b.Get(), O::tvoAdd}, {a.Get(), O::tvoRemove}, {b.Get(), O::tvoRemove}};
  EXPECT_EQ(changes->Seen, expected);
  EXPECT_EQ(roots->Count(), 0);
  EXPECT_TRUE(b->GetState().Contains(R::rsTerminated));
  EXPECT_EQ(AsRoot(b)->Owner(), nullptr);
}

TEST_F(RootCollection, ScanStartsTheRootOfThePath) {
  Ref<TDSMCustomRoots> roots = Make<TDSMCustomRoots>();
  Ref<IHierarchicalRoot> root = TDSMCustomRoots::Scan(At("a"), Ref<IScanRoots>(roots), false);
  ASSERT_TRUE(root);
  EXPECT_EQ(TDSMCustomRoots::Scan(At("a"), Ref<IScanRoots>(roots), false), root);
  EXPECT_EQ(AsRoot(root)->Scans, 2);
  // The drives folder scans every drive and gives no root.
  TDSMCustomRoots::SetDrivesSource([&] { return std::vector<std::string>{At("b")}; });
  EXPECT_FALSE(TDSMCustomRoots::Scan("::{20D04FE0-3AEA-1069-A2D8-08002B30309D}", Ref<IScanRoots>(roots), false));
  TDSMCustomRoots::SetDrivesSource(nullptr);
  Ref<IHierarchicalRoot> drive = roots->FindRootByPath(At("b"));
  ASSERT_TRUE(drive);
  EXPECT_EQ(AsRoot(drive)->Scans, 1);
  roots->Dispose();
}

TEST_F(RootCollection, ActiveScansPathsAndRootsAbove) {
  Ref<TDSMCustomRoots> roots = Make<TDSMCustomRoots>();
  Ref<IHierarchicalRoot> a = roots->CreateRootIfNotExists(At("a"), true);
  Ref<IHierarchicalRoot> deep = roots->CreateRootIfNotExists(At("a/deep"), true);
  Ref<IHierarchicalRoot> b = roots->CreateRootIfNotExists(At("b"), true);
  AsRoot(a)->IncludeStates({R::rsScanning});
  AsRoot(deep)->IncludeStates({R::rsComparing});
  AsRoot(b)->IncludeStates({R::rsScanning, R::rsDisposed});
  EXPECT_EQ(TDSMCustomRoots::ActiveScans(roots.Get()), 2);
  EXPECT_EQ(TDSMCustomRoots::ActiveScans(nullptr), 0);
  EXPECT_EQ(TDSMCustomRoots::GetScannedPaths(roots.Get(), ";"),
            "\"" + At("a") + "\";\"" + At("a/deep") + "\";\"" + At("b") + "\";");
  EXPECT_EQ(TDSMCustomRoots::GetScannedPaths(nullptr, ";"), "");
  std::vector<Ref<IHierarchicalRoot>> above = TDSMCustomRoots::GetRootsWithPath(roots.Get(), fDir.File("a/deep/x"));
  EXPECT_EQ(above, (std::vector<Ref<IHierarchicalRoot>>{deep, a}));
  roots->Dispose();
}

TEST(UnixRootComparer, UrlsIgnoreSignInPortAndParametersAndPathsCompareExactly) {
  Ref<IStringEqualityComparer> comparer = TUnixRootComparer::Instance();
  EXPECT_EQ(comparer, TUnixRootComparer::Instance());
  struct TCase {
    const char* Left;
    const char* Right;
    bool Equal;
  };
  const TCase cases[] = {
      {"/data", "/data", true},
      {"/data", "/Data", false},
      {"sftp://user:pw@host:22/home/x", "sftp://host/home/x", true},
      {"https://host/a?x=1", "http://host/a", true},
      {"sftp://host/home/X", "sftp://host/home/x", false},
      {"sftp://host/a", "sftp://other/a", false},
  };
  for (const TCase& c : cases) EXPECT_EQ(comparer->Equals(c.Left, c.Right), c.Equal) << c.Left << " / " << c.Right;
}

} // namespace
