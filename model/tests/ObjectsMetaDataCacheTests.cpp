/*
 * Exercises TMetaDataCache against a scripted supplier whose answer, delay and failure each test
 * controls. The fixture builds one cache around that supplier and collects its update callbacks
 * under a lock, because they can arrive from a worker thread. A read on the test's own thread
 * counts as a main-thread read and leaves slow columns to a worker, while a read on a helper
 * thread waits for the value itself. Tests that depend on time install a tick source first and
 * clear the cache afterwards, since only the next table takes the new clock. Tests that hold a
 * query block the supplier before the read and release it before they wait for the worker count to
 * reach 0.
 */
#include "testsupport/Kiv.Test.Objects.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <thread>

namespace kiv {
namespace {

using namespace objects_test;
using V = TViewType;

// Answers one value per call; can hold its callers until released, clear cacheable or raise.
class TScriptedSupplier : public TInterfacedObject, public virtual IMetaDataSupplier {
public:
  // Counted before the call can be held, so a blocked query is already included. Atomic because
  // workers and helper threads raise it while the test reads it.
  std::atomic<int> Calls{0};
  TVariant Value{std::string("value")};
  bool ClearCacheable = false;
  std::atomic<bool> Raise{false};

  // Announces its entry, then sleeps on fChanged while fBlocked is set. pCacheResult is cleared
  // but never set, so the cache's own proposal stands unless ClearCacheable is true.
  TVariant GetMetaData(const Ref<IMetaDataFormatter>&, const TMetaData&, bool& pCacheResult) override {
    ++Calls;
    {
      std::unique_lock lock(fLock);
      ++fEntered;
      // Must come before the wait: WaitEntered has to wake while this call is still being held.
      fChanged.notify_all();
      fChanged.wait(lock, [this] { return !fBlocked; });
    }
    if (ClearCacheable) pCacheResult = false;
    if (Raise) throw EOSError("The device is not ready.");
    return Value;
  }

  // Needs no notification, since no thread waits for fBlocked to become true.
  void Block() {
    std::lock_guard lock(fLock);
    fBlocked = true;
  }
  void Release() {
    std::lock_guard lock(fLock);
    fBlocked = false;
    // Held queries and WaitEntered share this one condition variable, so all waiters are woken and
    // each tests its own predicate.
    fChanged.notify_all();
  }
  // fEntered is never reset, so pCount is a total over the supplier's life: a second round of one
  // query has to wait for 2.
  void WaitEntered(int pCount) {
    std::unique_lock lock(fLock);
    fChanged.wait(lock, [&] { return fEntered >= pCount; });
  }

private:
  std::mutex fLock;
  std::condition_variable fChanged;
  bool fBlocked = false;
  int fEntered = 0;
};

// Adds nothing but the marker interface, which makes the cache call the supplier directly on the
// main thread instead of starting a worker.
class TSingleThreadedSupplier : public TScriptedSupplier, public virtual ISingleThreaded {};

class ObjectsMetaDataCacheTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Has to run on the thread of the test body, as the tests expect their direct reads to be
    // treated as main-thread reads.
    SetMainThread();
    EnsureIntermediateValueSupplier();
    supplier = Make<TScriptedSupplier>();
    // The callback captures the fixture and writes to updates, which is destroyed before cache
    // because it is declared later. TearDown therefore has to dispose the cache while all members
    // still exist.
    cache = Make<TMetaDataCache>(Ref<IMetaDataSupplier>(supplier),
                                 [this](const TMetaData& pColumn, const TVariant& pValue) {
                                   std::lock_guard lock(updatesLock);
                                   updates.emplace_back(pColumn, pValue);
                                 },
                                 true);
  }
  void TearDown() override {
    // Release goes first because Dispose waits for queued queries; a test that ended with the
    // supplier blocked would hang here otherwise. One test has already disposed the cache by then,
    // so a second Dispose must be accepted.
    supplier->Release();
    cache->Dispose();
    // The tick source is static and the tests' clocks capture local variables, so it must not stay
    // installed for the next test.
    TMetaDataCache::SetTickSource(nullptr);
  }
  size_t UpdateCount() {
    std::lock_guard lock(updatesLock);
    return updates.size();
  }
  // Passes no formatter, which is enough here because the scripted supplier ignores it. With
  // pQuery false this is a pure lookup that neither asks the supplier nor starts a worker.
  TVariant Read(TViewType pViewType, bool pQuery) { return cache->GetValue(VT(pViewType), nullptr, pQuery); }

  Ref<TScriptedSupplier> supplier;
  Ref<TMetaDataCache> cache;
  std::mutex updatesLock;
  std::vector<std::pair<TMetaData, TVariant>> updates;
};

TEST_F(ObjectsMetaDataCacheTest, WithoutQueryAMissingValueIsNullAndNothingIsAsked) {
  EXPECT_TRUE(Read(V::vt_Owner, false).IsNull());
  EXPECT_TRUE(Read(V::vt_Name, false).IsNull());
  EXPECT_EQ(0, supplier->Calls.load());
}

// Off the main thread every query is synchronous; what is kept depends on the column's kind and
// on the supplier's verdict.
TEST_F(ObjectsMetaDataCacheTest, SynchronousQueriesKeepWhatIsCacheable) {
  struct TCase {
    TViewType Column;
    bool SupplierClears;
    int CallsAfterTwoReads;
  } cases[] = {
      {V::vt_Owner, false, 1},   // slow columns are proposed for caching
      {V::vt_Owner, true, 2},    // ... unless the supplier says no
      {V::vt_FileType, false, 2} // a quick view type is asked every time
  };
  for (const TCase& c : cases) {
    supplier->Calls = 0;
    supplier->ClearCacheable = c.SupplierClears;
    // Without this the second case would find the owner value kept by the first one and count 0
    // calls instead of 2.
    cache->Clear();
    std::thread reader([&] {
      EXPECT_EQ(TVariant(std::string("value")), Read(c.Column, true));
      EXPECT_EQ(TVariant(std::string("value")), Read(c.Column, true));
    });
    reader.join();
    EXPECT_EQ(c.CallsAfterTwoReads, supplier->Calls.load()) << static_cast<int>(c.Column) << " " << c.SupplierClears;
  }
}

TEST_F(ObjectsMetaDataCacheTest, StoringTheSameValueTwiceFiresTheCallbackOnce) {
  cache->SetValue(VT(V::vt_Owner), TVariant(std::string("alice")));
  cache->SetValue(VT(V::vt_Owner), TVariant(std::string("alice")));
  EXPECT_EQ(1u, UpdateCount());
  // Another kind of value is another value.
  cache->SetValue(VT(V::vt_Owner), TVariant(5));
  // Numerically equal to the stored integer 5, yet of another kind, so it replaces that value and
  // fires again: "alice", 5 and 5.0 make 3 updates.
  cache->SetValue(VT(V::vt_Owner), TVariant(5.0));
  EXPECT_EQ(3u, UpdateCount());
  EXPECT_EQ(TVariant(5.0), Read(V::vt_Owner, false));
}

TEST_F(ObjectsMetaDataCacheTest, ValuesExpireAfterTheirTimeToLive) {
  std::atomic<uint64_t> now{1000};
  TMetaDataCache::SetTickSource([&now] { return now.load(); });
  cache->Clear(); // the next table takes the clock
  cache->SetValue(VT(V::vt_Owner), TVariant(std::string("short")), TMetaDataCache::ShortTimeToLive);
  cache->SetValue(VT(V::vt_Version), TVariant(std::string("kept")));
  // Stored at tick 1000, the short value is still there at 5999 and gone at 6000: a value whose
  // age equals its time to live of 5000 has already expired.
  now += 4999;
  EXPECT_EQ(TVariant(std::string("short")), Read(V::vt_Owner, false));
  now += 1;
  EXPECT_TRUE(Read(V::vt_Owner, false).IsNull());
  EXPECT_EQ(TVariant(std::string("kept")), Read(V::vt_Version, false));
}

TEST_F(ObjectsMetaDataCacheTest, MainThreadGetsTheIntermediateValueAndOneQueryRuns) {
  // Holding the worker guarantees that both reads come before the answer, so the second one has to
  // find the placeholder of the first rather than start another query.
  supplier->Block();
  TVariant first = Read(V::vt_MD5, true);
  TVariant second = Read(V::vt_MD5, true);
  EXPECT_EQ(TVariant(std::string("calculating...")), first);
  EXPECT_EQ(first, second);
  supplier->Release();
  // Waits for the worker to finish as well as for the callback. With no worker left to append,
  // updates can be read below without its lock.
  ASSERT_TRUE(WaitUntil([&] { return UpdateCount() == 1 && cache->RunningWorkers() == 0; }));
  EXPECT_EQ(1, supplier->Calls.load());
  EXPECT_EQ(VT(V::vt_MD5), updates[0].first);
  EXPECT_EQ(TVariant(std::string("value")), Read(V::vt_MD5, true));
}

TEST_F(ObjectsMetaDataCacheTest, AnAsynchronousValueThatMustNotBeCachedIsKeptForAShortWhile) {
  std::atomic<uint64_t> now{1000};
  TMetaDataCache::SetTickSource([&now] { return now.load(); });
  cache->Clear();
  supplier->ClearCacheable = true;
  EXPECT_TRUE(Read(V::vt_Owner, true).IsNull()); // no intermediate value for owners
  ASSERT_TRUE(WaitUntil([&] { return cache->RunningWorkers() == 0; }));
  // The value is there although the supplier cleared the cache flag: the main thread was not given
  // the answer directly and can only pick it up from the table.
  EXPECT_EQ(TVariant(std::string("value")), Read(V::vt_Owner, false));
  now += TMetaDataCache::ShortTimeToLive;
  EXPECT_TRUE(Read(V::vt_Owner, false).IsNull());
}

TEST_F(ObjectsMetaDataCacheTest, QuickColumnsAndSingleThreadedSuppliersAreAskedAtOnceOnTheMainThread) {
  EXPECT_EQ(TVariant(std::string("value")), Read(V::vt_FileType, true));
  auto single = Make<TSingleThreadedSupplier>();
  auto singleCache = Make<TMetaDataCache>(Ref<IMetaDataSupplier>(single), nullptr, true);
  // The same column goes to a worker in the fixture's cache. Here the supplier's marker interface
  // alone makes the main thread fetch the value itself.
  EXPECT_EQ(TVariant(std::string("value")), singleCache->GetValue(VT(V::vt_Owner), nullptr, true));
  EXPECT_EQ(0, singleCache->RunningWorkers());
  singleCache->Dispose();
}

TEST_F(ObjectsMetaDataCacheTest, WithoutAsynchronousQueriesTheMainThreadQueriesAndStores) {
  TMetaDataCache::BeginNoAsync();
  TMetaDataCache::BeginNoAsync(); // nests
  // Two begins and one end leave the level at 1, so asynchronous queries are still forbidden.
  TMetaDataCache::EndNoAsync();
  EXPECT_FALSE(TMetaDataCache::AsyncAllowed());
  EXPECT_EQ(TVariant(std::string("value")), Read(V::vt_Owner, true));
  EXPECT_EQ(TVariant(std::string("value")), Read(V::vt_Owner, false));
  // The level is static and shared by all caches, so it has to be back at 0 before another test
  // runs.
  TMetaDataCache::EndNoAsync();
  EXPECT_TRUE(TMetaDataCache::AsyncAllowed());
  EXPECT_EQ(1, supplier->Calls.load());
}

TEST_F(ObjectsMetaDataCacheTest, UnbalancedEndNoAsyncRaises) {
  try {
    TMetaDataCache::EndNoAsync();
    ADD_FAILURE() << "no exception";
  } catch (const ERangeError& e) {
    EXPECT_EQ("lAsyncLevel was <0, which indicates an asynchronous call count between BeginNoAsnyc() and EndNoAsync().",
              e.Message());
  }
  // The failed call has already lowered the level to -1 and leaves it there, which also counts as
  // not allowed. The extra BeginNoAsync below brings it back to 0.
  EXPECT_FALSE(TMetaDataCache::AsyncAllowed());
  TMetaDataCache::BeginNoAsync();
  EXPECT_TRUE(TMetaDataCache::AsyncAllowed());
}

TEST_F(ObjectsMetaDataCacheTest, AReaderOffTheMainThreadWaitsForTheRunningQuery) {
  supplier->Block();
  Read(V::vt_Owner, true); // starts the worker
  TVariant seen;
  std::thread reader([&] { seen = Read(V::vt_Owner, true); });
  // Proves only that the worker has reached the supplier. The reader may come before or after the
  // release, and in both cases it must see the value without a second call.
  supplier->WaitEntered(1);
  supplier->Release();
  reader.join();
  EXPECT_EQ(TVariant(std::string("value")), seen);
  EXPECT_EQ(1, supplier->Calls.load());
}

// On the main thread the volume's capacity and free space are waited for until their query
// answers, a Null answer (a folder leaves them to its root) ending the wait as a value does; a
// query not answered gives up once 300 ms of the clock have passed.
TEST_F(ObjectsMetaDataCacheTest, TheMainThreadWaitsForTheVolumeColumnsOnlyUntilTheyAreAnswered) {
  // A clock that stands still for 200 reads: a wait that ended before it moved ended on the answer.
  std::atomic<int> clockReads{0};
  // Reads 1 to 199 give tick 1000 and the 200th jumps ahead by 999000, far beyond the 300 allowed,
  // so a wait that misses its answer still ends and is then caught by the count.
  TMetaDataCache::SetTickSource([&clockReads] { return ++clockReads < 200 ? uint64_t{1000} : uint64_t{1000000}; });
  const TVariant answers[] = {TVariant::Null(), TVariant(int64_t{5000})};
  for (const TVariant& answer : answers) {
    for (const TMetaData& column : {TShellColumns::Volume_TotalSpace(), TShellColumns::Volume_FreeSpace()}) {
      // Each pass needs the clock to stand still again; a count left over from the previous pass
      // would bring the jump too early.
      clockReads = 0;
      supplier->Calls = 0;
      supplier->Value = answer;
      cache->Clear();
      TVariant seen = cache->GetValue(column, nullptr, true);
      EXPECT_LT(clockReads.load(), 200) << answer.IsNull();
      EXPECT_TRUE(answer.IsNull() ? seen.IsNull() : seen == answer) << answer.IsNull();
      // The worker must be gone before the next pass changes Value, which is not atomic.
      ASSERT_TRUE(WaitUntil([&] { return cache->RunningWorkers() == 0; }));
      EXPECT_EQ(1, supplier->Calls.load());
    }
  }
  // Not answered: the clock ends the wait with Null and the query goes on.
  std::atomic<uint64_t> now{1000};
  // Each read moves this clock by 100, so the limit of 300 is passed after a few reads without
  // real waiting.
  TMetaDataCache::SetTickSource([&now] { return now += 100; });
  supplier->Value = TVariant(int64_t{7000});
  supplier->Block();
  cache->Clear();
  EXPECT_TRUE(cache->GetValue(TShellColumns::Volume_FreeSpace(), nullptr, true).IsNull());
  EXPECT_EQ(1, cache->RunningWorkers());
  supplier->Release();
  ASSERT_TRUE(WaitUntil([&] { return cache->RunningWorkers() == 0; }));
  EXPECT_EQ(TVariant(int64_t{7000}), cache->GetValue(TShellColumns::Volume_FreeSpace(), nullptr, false));
}

// A failing query must not leave its placeholder: waiting readers get Null, and once the short
// time to live has passed the column is asked again.
TEST_F(ObjectsMetaDataCacheTest, AFailedQueryEndsTheWaitAndIsAskedAgainLater) {
  std::atomic<uint64_t> now{1000};
  TMetaDataCache::SetTickSource([&now] { return now.load(); });
  cache->Clear();
  supplier->Raise = true;
  supplier->Block();
  Read(V::vt_Owner, true);
  // Starts as something other than Null, so the check below proves that the reader really received
  // Null.
  TVariant seen = TVariant(std::string("not read"));
  std::thread reader([&] { seen = Read(V::vt_Owner, true); });
  supplier->WaitEntered(1);
  supplier->Release();
  reader.join();
  EXPECT_TRUE(seen.IsNull());
  ASSERT_TRUE(WaitUntil([&] { return cache->RunningWorkers() == 0; }));
  supplier->Raise = false;
  now += TMetaDataCache::ShortTimeToLive;
  // A new thread makes this read synchronous, so it returns the fresh value itself. The failed
  // query and this one make 2 calls.
  std::thread again([&] { seen = Read(V::vt_Owner, true); });
  again.join();
  EXPECT_EQ(TVariant(std::string("value")), seen);
  EXPECT_EQ(2, supplier->Calls.load());
}

// A value fetched before the table was cleared (or the column removed) must not come back.
TEST_F(ObjectsMetaDataCacheTest, ClearingWhileAQueryRunsDropsItsResult) {
  for (bool removeOnly : {false, true}) {
    supplier->Block();
    EXPECT_TRUE(Read(V::vt_Owner, true).IsNull());
    // The removal must happen while the query is inside the supplier. Entries add up over both
    // passes, so the second pass waits for 2.
    supplier->WaitEntered(removeOnly ? 2 : 1);
    if (removeOnly) cache->Remove(VT(V::vt_Owner));
    else cache->Clear();
    supplier->Release();
    ASSERT_TRUE(WaitUntil([&] { return cache->RunningWorkers() == 0; }));
    EXPECT_TRUE(Read(V::vt_Owner, false).IsNull()) << removeOnly;
  }
  // Dropped results are not announced either: neither pass may fire the callback.
  EXPECT_EQ(0u, UpdateCount());
}

TEST_F(ObjectsMetaDataCacheTest, DisposeWaitsForTheQueuedQueries) {
  supplier->Block();
  Read(V::vt_Owner, true);
  Read(V::vt_Version, true);
  // Counted as soon as they are queued: the 2 is expected before either query is known to have
  // entered the supplier.
  EXPECT_EQ(2, cache->RunningWorkers());
  supplier->WaitEntered(1);
  std::atomic<bool> disposed{false};
  // Dispose blocks until the queries end, so it needs its own thread while this one checks the
  // state and releases the supplier.
  std::thread disposer([&] {
    cache->Dispose();
    disposed = true;
  });
  ASSERT_TRUE(WaitUntil([&] { return cache->IsCancellationRequested(); })); // Dispose has begun
  EXPECT_FALSE(disposed);
  supplier->Release();
  disposer.join();
  EXPECT_TRUE(disposed);
  EXPECT_EQ(0, cache->RunningWorkers());
  // A disposed cache answers Null and keeps nothing.
  cache->SetValue(VT(V::vt_Owner), TVariant(std::string("late")));
  EXPECT_TRUE(Read(V::vt_Owner, true).IsNull());
  EXPECT_TRUE(cache->IsCancellationRequested());
  // Covers the two queries that ended after the cancellation as well as the late store: none of
  // them fired the callback.
  EXPECT_EQ(0u, UpdateCount());
}

TEST(ObjectsMetaDataCacheSuppliers, IntermediateValueSupplierIsRegisteredOnce) {
  EnsureIntermediateValueSupplier();
  Ref<IMetaDataSupplier> registered = TMetaDataCache::GetIntermediateValueSupplier();
  // Registering a null supplier or nullptr is ignored without an error. Only a real second
  // supplier raises, and the message names the one already registered.
  TMetaDataCache::SetIntermediateValueSupplier(Ref<IMetaDataSupplier>(Make<TNullSupplier>()));
  TMetaDataCache::SetIntermediateValueSupplier(nullptr);
  EXPECT_TRUE(TMetaDataCache::GetIntermediateValueSupplier() == registered);
  try {
    TMetaDataCache::SetIntermediateValueSupplier(Ref<IMetaDataSupplier>(Make<TScriptedSupplier>()));
    ADD_FAILURE() << "no exception";
  } catch (const EInvalidOperation& e) {
    EXPECT_NE(std::string::npos, e.Message().find("Duplicate registration for an IntermediateValueSupplier is not possible!"));
    EXPECT_NE(std::string::npos, e.Message().find("TDSMIntermediateValueSupplier"));
  }
}

TEST(ObjectsMetaDataCacheSuppliers, NullAndNoSuppliers) {
  // Starts as true so that the false below shows that TNullSupplier cleared it.
  bool cacheable = true;
  EXPECT_TRUE(Make<TNullSupplier>()->GetMetaData(nullptr, VT(V::vt_Owner), cacheable).IsNull());
  EXPECT_FALSE(cacheable);
  EXPECT_THROW(Make<TNoMetaDataSupplier>()->GetMetaData(nullptr, VT(V::vt_Owner), cacheable), ENotImplemented);
}

} // namespace
} // namespace kiv
