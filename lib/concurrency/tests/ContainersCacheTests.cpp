/*
 * Runs a string cache against a clock the tests set by hand, so expiry is checked to the tick
 * without sleeping. The fixture owns the clock value and the hook log, and the cache under test
 * keeps pointers to both. A test adds entries, moves fNow forward and looks them up again. Stored
 * keys are read through the enumerator, which also shows expired entries.
 */
#include "lib/concurrency/tests/ContainersTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace kiv;
using namespace kiv::containers_test;

namespace {

using N = TCollectionNotification;

// Records the hook calls; its expiry callback and validity check are observable too.
class TRecordingCache : public TConcurrentCache<std::string, std::string> {
public:
  TRecordingCache(uint64_t pTimeToLive, uint64_t* pNow, std::vector<std::string>* pHooks)
      : TConcurrentCache(nullptr, 0, pTimeToLive, [pNow] { return *pNow; }), fHooks(pHooks) {
    fOnCacheItemExpired = [this](const std::string& value) { fExpired.push_back(value); };
  }

  std::vector<std::string> fExpired;
  bool fCheckedUnderLock = false;

protected:
  bool IsValid(const TCacheItem& pItem) override {
    // The probe runs before the base decides and does not change its answer. The flag is not
    // reset, so one check made with the lock held marks the cache for good.
    if (!IsFree(fLock)) fCheckedUnderLock = true;
    return TConcurrentCache::IsValid(pItem);
  }
  void KeyNotify(const std::string& pKey, N pKind) override { Record("key " + pKey, pKind); }
  void ValueNotify(const std::string& pValue, N pKind) override { Record("value " + pValue, pKind); }

private:
  void Record(const std::string& pWhat, N pKind) {
    fHooks->push_back(pWhat + (pKind == N::cnAdded ? " added" : pKind == N::cnRemoved ? " removed" : " other"));
  }
  // Lives outside the cache so that calls made while the cache is destroyed can still be read
  // afterwards.
  std::vector<std::string>* fHooks;
};

class ContainersCache : public ::testing::Test {
protected:
  Ref<TRecordingCache> NewCache(uint64_t pTimeToLive) { return Make<TRecordingCache>(pTimeToLive, &fNow, &fHooks); }
  std::vector<std::string> Keys(const Ref<TRecordingCache>& pCache) {
    return Collect<std::string>(pCache->GetEnumerator());
  }

  uint64_t fNow = 1000;
  std::vector<std::string> fHooks;
};

TEST_F(ContainersCache, EntriesExpireAfterTheirTimeToLive) {
  constexpr uint64_t never = TRecordingCache::NeverExpires;
  struct TCase {
    uint64_t defaultTtl, addTtl, lastValid;
  };
  // An entry is gone once its age reaches its time to live: added at 1000 with 100, it is found at
  // 1099 and missing at 1100. 1u << 30 marks the rows that have no expiry step.
  const std::vector<TCase> cases = {
      {100, 0, 99},          // 0 takes the default
      {100, 5, 4},           // the entry's own time to live wins
      {100, never, 1u << 30}, // never expires, whatever the default
      {never, 0, 1u << 30},
  };
  for (const auto& c : cases) {
    auto cache = NewCache(c.defaultTtl);
    fNow = 1000;
    cache->Add("k", "v", c.addTtl);
    std::string value;
    fNow = 1000 + c.lastValid;
    EXPECT_TRUE(cache->TryGetValue("k", value)) << c.defaultTtl << "/" << c.addTtl;
    if (c.lastValid < (1u << 30)) {
      fNow += 1;
      EXPECT_FALSE(cache->TryGetValue("k", value)) << c.defaultTtl << "/" << c.addTtl;
    }
  }

  auto cache = NewCache(0); // a time to live of 0 both ways expires at once
  cache->Add("k", "v");
  std::string value;
  EXPECT_FALSE(cache->TryGetValue("k", value));
}

TEST_F(ContainersCache, AnExpiredEntryIsHiddenButStaysStored) {
  auto cache = NewCache(100);
  cache->Add("k", "v");
  fNow += 100;
  std::string value = "stale";
  EXPECT_FALSE(cache->TryGetValue("k", value));
  // An expired hit returns false but still assigns the stored value; only an absent key gives the
  // empty string.
  EXPECT_EQ(value, "v");
  EXPECT_EQ(cache->fExpired, std::vector<std::string>{"v"});
  EXPECT_EQ(Keys(cache), std::vector<std::string>{"k"});
  EXPECT_FALSE(cache->fCheckedUnderLock);

  cache->Add("k", "w");
  EXPECT_TRUE(cache->TryGetValue("k", value));
  EXPECT_EQ(value, "w");

  value = "stale";
  EXPECT_FALSE(cache->TryGetValue("absent", value));
  EXPECT_EQ(value, "");
}

TEST_F(ContainersCache, HooksSeeWhatEntersAndLeaves) {
  {
    auto cache = NewCache(100);
    cache->Add("a", "x");
    cache->Add("a", "y");
    cache->Remove("absent");
    cache->Remove("a");
    // Replacing x by y reports the values only, since the key stays. Removing the key reports it
    // twice before its value, and the absent key leaves no line.
    EXPECT_EQ(fHooks, (std::vector<std::string>{"key a added", "value x added", "value x removed",
                                                "value y added", "key a removed", "key a removed",
                                                "value y removed"}));
    fHooks.clear();
    cache->Add("b", "1");
    cache->Add("c", "2");
    fHooks.clear();
  }
  // A multiset ignores the order but still counts repeats. Virtual calls from a base destructor no
  // longer reach TRecordingCache, so the entries must be cleared before that part is destroyed.
  std::multiset<std::string> atDestruction(fHooks.begin(), fHooks.end());
  EXPECT_EQ(atDestruction, (std::multiset<std::string>{"key b removed", "value 1 removed", "key c removed",
                                                       "value 2 removed"}));
}

TEST_F(ContainersCache, LooksKeysUpByValue) {
  auto cache = NewCache(100);
  cache->Add("a", "x");
  cache->Add("b", "y", 10);
  std::string key = "stale";
  EXPECT_TRUE(cache->LookupKeyForValue("x", key));
  EXPECT_EQ(key, "a");
  EXPECT_FALSE(cache->LookupKeyForValue("z", key));
  EXPECT_EQ(key, "");
  fNow += 10;
  // As with lookups by key, the expired match is assigned although the result is false.
  EXPECT_FALSE(cache->LookupKeyForValue("y", key));
  EXPECT_EQ(key, "b");
}

TEST_F(ContainersCache, ExpiredEntriesCannotPileUp) {
  auto cache = NewCache(10);
  cache->Add("lasting", "kept", TRecordingCache::NeverExpires);
  size_t largest = 0;
  for (int batch = 0; batch < 20; ++batch) {
    for (int i = 0; i < 100; ++i) cache->Add(std::to_string(batch) + "/" + std::to_string(i), "v");
    largest = std::max(largest, Keys(cache).size());
    // Ages the batch just added to exactly its limit, so it is droppable when the next one
    // arrives.
    fNow += 10;
  }
  EXPECT_LE(largest, 512u); // 2001 without dropping
  std::string value;
  EXPECT_TRUE(cache->TryGetValue("lasting", value));
  // No key repeats, so these removals are drops, not replacements. 1500 of 2000 leaves at most 500
  // short-lived entries.
  EXPECT_GE(std::count(fHooks.begin(), fHooks.end(), "value v removed"), 1500);
  EXPECT_TRUE(cache->fExpired.empty()); // dropping is no lookup
}

} // namespace
