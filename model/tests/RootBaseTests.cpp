#include "model/Kiv.RaziRovorAzidodovir.Root.h"
#include "testsupport/Kiv.Test.Objects.h"

#include "lib/core/Kiv.Format.h"
#include "lib/core/Kiv.Resources.h"
#include "model/Kiv.SizeData.h"

#include <gtest/gtest.h>

#include <chrono>

#include <thread>
#include <vector>

namespace kiv::objects_test {
namespace {

using R = TRootState;

class TRootUnderTest : public TBaseRoot {
public:
  using TBaseRoot::TBaseRoot;
  Ref<TTestElement> Element;
  Ref<IHierarchicalElement> GetHierarchicalObject() override { return Ref<IHierarchicalElement>(Element); }
  void Scan() override {}
  void UseSupplier(Ref<IMetaDataSupplier> pSupplier) { SetMetaDataSupplier(std::move(pSupplier)); }
};

// A root whose descendant answers the excluded-objects and free-space values.
class TValuedRoot : public TRootUnderTest {
public:
  using TRootUnderTest::TRootUnderTest;
  int64_t Excluded = 0;
  int64_t GetPlainValue(const TShellColumnId& pColumn) override {
    if (pColumn == TShellColumnId{TKivColumns::RootFormatId(), 102}) return Excluded;
    if (pColumn == TShellColumnId{TKivColumns::RootFormatId(), 101}) return 2048;
    return TRootUnderTest::GetPlainValue(pColumn);
  }
  void StampScan(TKivFileTime pWhen) { SetScanTimeStamp(pWhen); }
};

class TTitleSupplier : public TInterfacedObject, public virtual IMetaDataSupplier {
public:
  std::atomic<int> Calls{0};
  TVariant GetMetaData(const Ref<IMetaDataFormatter>&, const TMetaData&, bool&) override {
    ++Calls;
    return TVariant("Data disk");
  }
};

TEST(RootBase, NewRootStateAndDisposal) {
  Ref<TRootUnderTest> root = Make<TRootUnderTest>("/data");
  EXPECT_EQ(RootStatesToWord(root->GetState()), 513u);
  root->IncludeStates({R::rsAutomaticUpdates});
  EXPECT_FALSE(root->IsCancellationRequested());
  Ref<IDisposeToken> token = root->GetDisposeToken();

  root->Dispose();
  TRootStates states = root->GetState();
  EXPECT_TRUE(states.Contains(R::rsDisposed));
  EXPECT_TRUE(states.Contains(R::rsTerminated));
  EXPECT_FALSE(states.Contains(R::rsAutomaticUpdates));
  EXPECT_TRUE(token->IsDisposed());
  EXPECT_TRUE(root->IsCancellationRequested());
}

// One thread per bit flips it 2000 times and leaves it set.
std::vector<std::thread> FlipEachBit(TBaseRoot& pRoot, const std::vector<R>& pBits) {
  std::vector<std::thread> threads;
  for (R bit : pBits)
    threads.emplace_back([&pRoot, bit] {
      for (int i = 0; i < 2000; ++i) {
        pRoot.IncludeStates({bit});
        pRoot.ExcludeStates({bit});
      }
      pRoot.IncludeStates({bit});
    });
  return threads;
}

TEST(RootBase, SetStateNeverLosesDisposedOrTerminated) {
  Ref<TRootUnderTest> root = Make<TRootUnderTest>("/data");
  TRootStates stale = root->GetState();
  root->Terminate();
  root->Dispose();
  root->SetState(stale); // written from a copy read before termination
  EXPECT_TRUE(root->GetState().Contains(R::rsDisposed));
  EXPECT_TRUE(root->GetState().Contains(R::rsTerminated));
  EXPECT_TRUE(root->GetState().Contains(R::rsLive));
  // A new scan clears termination explicitly.
  EXPECT_TRUE(root->ExcludeStates({R::rsTerminated}));
  EXPECT_FALSE(root->GetState().Contains(R::rsTerminated));
}

// Threads flip bits of their own while another terminates: no change of another bit is lost.
TEST(RootBase, ConcurrentStateChangesKeepEveryBit) {
  Ref<TRootUnderTest> root = Make<TRootUnderTest>("/data");
  const std::vector<R> bits{R::rsScanning, R::rsComparing, R::rsCompared, R::rsScanFinished};
  std::vector<std::thread> threads = FlipEachBit(*root, bits);
  threads.emplace_back([&] { root->Terminate(); });
  for (std::thread& thread : threads) thread.join();
  for (R bit : bits) EXPECT_TRUE(root->GetState().Contains(bit));
  EXPECT_TRUE(root->GetState().Contains(R::rsTerminated));
}

// One thread adds and removes a bit by ChangeState while others flip theirs: none is lost, the
// sticky bits stay, and the descendant hears of every change with the states before and after.
TEST(RootBase, ChangeStateKeepsWhatOtherThreadsChange) {
  class THearingRoot : public TRootUnderTest {
  public:
    using TRootUnderTest::TRootUnderTest;
    std::atomic<int> DisposedHeard{0};

  protected:
    void StatesChanged(TRootStates pOld, TRootStates pNew) override {
      if (pNew.Contains(R::rsDisposed) && !pOld.Contains(R::rsDisposed)) ++DisposedHeard;
    }
  };
  Ref<THearingRoot> root = Make<THearingRoot>("/data");
  const std::vector<R> bits{R::rsScanning, R::rsComparing, R::rsScanFinished};
  std::vector<std::thread> threads = FlipEachBit(*root, bits);
  threads.emplace_back([&] {
    for (int i = 0; i < 2000; ++i) {
      root->ChangeState({R::rsAutomaticUpdates}, {});
      root->ChangeState({}, {R::rsAutomaticUpdates});
    }
    ChangeRootState(*root, {R::rsDisposed}, {R::rsLive});
  });
  for (std::thread& thread : threads) thread.join();
  for (R bit : bits) EXPECT_TRUE(root->GetState().Contains(bit));
  EXPECT_FALSE(root->GetState().Contains(R::rsAutomaticUpdates));
  EXPECT_FALSE(root->GetState().Contains(R::rsLive));
  EXPECT_EQ(root->DisposedHeard.load(), 1);
  // Sticky bits stay whatever a change asks.
  root->ChangeState({}, {R::rsDisposed});
  EXPECT_TRUE(root->GetState().Contains(R::rsDisposed));
}

TEST(RootBase, TitleIsComputedOnceAndKeptAfterDisposal) {
  Ref<TRootUnderTest> root = Make<TRootUnderTest>("/data");
  root->Element = Make<TTestElement>(root.Get(), nullptr, "data");
  Ref<TTitleSupplier> supplier = Make<TTitleSupplier>();
  root->UseSupplier(supplier);
  EXPECT_EQ(root->GetFormattedString(VT(TViewType::vt_Name)), "Data disk");
  EXPECT_EQ(root->GetTitle(), "Data disk");
  EXPECT_EQ(supplier->Calls.load(), 1);
  root->Dispose();
  EXPECT_EQ(root->GetFormattedString(VT(TViewType::vt_Name)), "Data disk");
  EXPECT_EQ(root->GetFormattedString({TKivColumns::RootFormatId(), 6}), "");
  // Without a supplier the path is the title.
  EXPECT_EQ(Make<TRootUnderTest>("/srv")->GetTitle(), "/srv");
}

TEST(RootBase, PercentOfTheVolume) {
  struct TCase {
    int64_t Capacity, Allocated;
    const char* Text;
  };
  for (const TCase& c : {TCase{0, 50, ""}, TCase{200, 50, "25 %"}, TCase{300, 1, "0 %"}}) {
    SCOPED_TRACE(c.Capacity);
    Ref<TRootUnderTest> root = Make<TRootUnderTest>("/data");
    root->Element = Make<TTestElement>(root.Get(), nullptr, "data");
    root->Element->SetSizes(0, c.Allocated);
    root->Element->GetMetaDataCache()->SetValue(TShellColumns::Volume_TotalSpace(), TVariant(static_cast<long long>(c.Capacity)));
    EXPECT_EQ(root->GetFormattedString(VT(TViewType::vt_Percent)), c.Text);
    root->Element->Dispose();
  }
}

TEST(RootBase, PathComparerFollowsThePathForm) {
  struct TCase {
    const char* Path;
    const char* Delimiter;
    bool IgnoresCase;
  };
  for (const TCase& c : {TCase{"/home/user", "/", false}, TCase{"C:\\Users", "\\", true}}) {
    SCOPED_TRACE(c.Path);
    Ref<TRootUnderTest> root = Make<TRootUnderTest>(c.Path);
    EXPECT_EQ(root->GetPathDelimiter(), c.Delimiter);
    EXPECT_EQ(root->GetFormattedString(VT(TViewType::vt_PathDelimiter)), c.Delimiter);
    EXPECT_EQ(root->Equals("/Data", "/data"), c.IgnoresCase);
    EXPECT_TRUE(root->Equals("/data", "/data"));
  }
}

TEST(RootBase, ObserversAreToldUntilDisposal) {
  class TObserver : public TInterfacedObject, public virtual IObserver<Ref<IHierarchicalObject>> {
  public:
    int Told = 0;
    void ReceiveNotification(const Ref<IHierarchicalObject>&, TElementOperation) override { ++Told; }
  };
  Ref<TRootUnderTest> root = Make<TRootUnderTest>("/data");
  Ref<TObserver> observer = Make<TObserver>();
  root->Attach(observer);
  root->Notify(nullptr, TElementOperation::tvoChanged);
  root->Dispose();
  root->Notify(nullptr, TElementOperation::tvoChanged);
  EXPECT_EQ(observer->Told, 1);
}

TEST(RootBase, AChangedValueOfAnElementIsToldToTheObserversOfItsOwnRoot) {
  class TObserver : public TInterfacedObject, public virtual IObserver<Ref<IHierarchicalObject>> {
  public:
    std::vector<IHierarchicalObject*> Told;
    void ReceiveNotification(const Ref<IHierarchicalObject>& pItem, TElementOperation) override {
      Told.push_back(pItem.Get());
    }
  };
  // Roots of two types in turn on one thread, each element telling only its own root.
  Ref<TRootUnderTest> first = Make<TRootUnderTest>("/first");
  Ref<TValuedRoot> second = Make<TValuedRoot>("/second");
  Ref<TRootUnderTest> third = Make<TRootUnderTest>("/third");
  std::vector<Ref<TRootUnderTest>> roots = {first, Ref<TRootUnderTest>(second.Get()), third};
  std::vector<Ref<TObserver>> observers;
  for (const Ref<TRootUnderTest>& root : roots) {
    root->ExcludeStates({R::rsInitializing});
    root->Element = Make<TTestElement>(root.Get(), nullptr, "data");
    observers.push_back(Make<TObserver>());
    root->Attach(observers.back());
  }
  for (int round = 0; round < 2; ++round)
    for (const Ref<TRootUnderTest>& root : roots)
      root->Element->SetValue(VT(TViewType::vt_FullPath), TVariant(root->GetPath() + "/data" + std::to_string(round)));
  for (size_t i = 0; i < roots.size(); ++i) {
    IHierarchicalObject* element = Query<IHierarchicalObject>(roots[i]->Element).Get();
    EXPECT_EQ(observers[i]->Told, std::vector<IHierarchicalObject*>(2, element)) << roots[i]->GetPath();
  }
  for (const Ref<TRootUnderTest>& root : roots) root->Dispose();
}

TEST(RootBase, ScanDateTextByDistanceFromNow) {
  // Local noon of today, so that five hours back still lies today.
  const TKivFileTime noon = TKivFileTime::FromLocalDateTime(Today() + 0.5);
  const auto noonPoint = std::chrono::system_clock::time_point(std::chrono::duration_cast<std::chrono::system_clock::duration>(
      std::chrono::nanoseconds((static_cast<int64_t>(noon.Date) - 116444736000000000LL) * 100)));
  SetNowFunction([noonPoint] { return noonPoint; });
  const uint64_t hour = 3600ull * 10000000;
  struct TCase {
    const char* Name;
    uint64_t HoursAgo;
    bool PreviousState;
    std::string Expected;
  };
  TKivFileTime fiveHours(noon.Date - 5 * hour), yesterday(noon.Date - 24 * hour);
  const std::string scanOf = LoadResString("Scan of");
  for (const TCase& c : {TCase{"two hours", 2, false, ""},
                         TCase{"five hours", 5, false, " (" + scanOf + " " + fiveHours.ToString(TDateFormat::dfTimeShort) + ")"},
                         TCase{"five hours, earlier state", 5, true, " (" + scanOf + " " + fiveHours.ToString(TDateFormat::dfDate) + ")"},
                         TCase{"yesterday", 24, false, " (" + scanOf + " " + yesterday.ToString(TDateFormat::dfDate) + ")"}}) {
    SCOPED_TRACE(c.Name);
    Ref<TValuedRoot> root = Make<TValuedRoot>("/data");
    root->StampScan(TKivFileTime(noon.Date - c.HoursAgo * hour));
    if (c.PreviousState) root->IncludeStates({R::rsPreviousState});
    EXPECT_EQ(root->GetFormattedString({TKivColumns::RootFormatId(), 5}), c.Expected);
  }
  SetNowFunction(nullptr);
  EXPECT_EQ(Make<TValuedRoot>("/data")->GetFormattedString({TKivColumns::RootFormatId(), 5}), "");
}

TEST(RootBase, RootColumnTexts) {
  Ref<TValuedRoot> root = Make<TValuedRoot>("/data");
  EXPECT_EQ(root->GetFormattedString({TKivColumns::RootFormatId(), 102}), "");
  root->Excluded = 1234;
  EXPECT_EQ(root->GetFormattedString({TKivColumns::RootFormatId(), 102}),
            Format("%.0n", {1234.0}) + " " + LoadResString("Excluded"));
  EXPECT_EQ(root->GetFormattedString({TKivColumns::RootFormatId(), 101}), GetSizeDataFormat().Format(2048));
  // A root column nobody answers has no text.
  EXPECT_EQ(root->GetFormattedString({TKivColumns::RootFormatId(), 107}), "");
}

TEST(RootBase, UrlTitleWithoutCredentials) {
  EXPECT_EQ(Make<TRootUnderTest>("https://user:secret@host.example/share")->GetTitle(), "https://host.example/share");
  EXPECT_EQ(Make<TRootUnderTest>("https://host.example/share")->GetTitle(), "https://host.example/share");
}

} // namespace
} // namespace kiv::objects_test
