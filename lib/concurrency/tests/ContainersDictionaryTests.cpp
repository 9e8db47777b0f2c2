/*
 * Checks what the plain and the observable dictionary assign on lookup, which changes they refuse
 * and what observers are told. The observable tests share a fixture that attaches one recording
 * observer, which probes the dictionary's lock at each notice. Tear-down then fails the test if a
 * notice came while the lock was held. A test that needs a factory swaps in its own dictionary
 * through Observe before using it.
 */
#include "lib/concurrency/tests/ContainersTestSupport.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

using namespace kiv;
using namespace kiv::containers_test;

namespace {

using TDictionary = TConcurrentDictionary<std::string, std::string>;

TEST(ContainersDictionary, LookupsAlwaysAssignTheValue) {
  auto dictionary = Make<TDictionary>();
  std::string value = "stale";
  EXPECT_FALSE(dictionary->TryGetValue("k", value));
  EXPECT_EQ(value, "");
  EXPECT_FALSE(dictionary->ContainsKey("k"));

  dictionary->Add("k", "v");
  value = "stale";
  EXPECT_FALSE(dictionary->TryGetValue("other", value));
  EXPECT_EQ(value, "");
  EXPECT_TRUE(dictionary->TryGetValue("k", value));
  EXPECT_EQ(value, "v");
}

TEST(ContainersDictionary, AddRefusesAnExistingKey) {
  auto dictionary = Make<TDictionary>();
  dictionary->Add("k", "old");
  // Caught by hand because the message is checked too. FAIL leaves the test at once, so the checks
  // below run only after a refusal.
  try {
    dictionary->Add("k", "new");
    FAIL() << "a second Add of the key passed";
  } catch (const EArgumentException& e) {
    EXPECT_EQ(e.Message(), "An item with the same key has already been added.");
  }
  std::string value;
  // The result can be ignored: a miss would assign the empty string and fail the comparison.
  dictionary->TryGetValue("k", value);
  EXPECT_EQ(value, "old");

  dictionary->AddOrSetValue("k", "new");
  dictionary->AddOrSetValue("j", "x");
  dictionary->Remove("absent");
  EXPECT_EQ(dictionary->GetCount(), 2);
  dictionary->TryGetValue("k", value);
  EXPECT_EQ(value, "new");
}

TEST(ContainersDictionary, SnapshotsOutliveAClear) {
  auto dictionary = Make<TDictionary>();
  dictionary->Add("a", "1");
  dictionary->Add("b", "2");
  // Both enumerators are taken before Clear and must carry their own copy of the content.
  Ref<IEnumerator<TPair<std::string, std::string>>> pairs = dictionary->GetEnumerator();
  Ref<IEnumerator<std::string>> keys = dictionary->GetKeys();
  dictionary->Clear();
  EXPECT_EQ(dictionary->GetCount(), 0);

  std::set<std::string> seen;
  for (auto pair : pairs) seen.insert(pair.Key + "=" + pair.Value);
  EXPECT_EQ(seen, (std::set<std::string>{"a=1", "b=2"}));
  auto keyList = Collect<std::string>(keys);
  EXPECT_EQ(std::set<std::string>(keyList.begin(), keyList.end()), (std::set<std::string>{"a", "b"}));
}

TEST(ContainersDictionary, KeysCompareWithTheComparerGiven) {
  auto lower = [](std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
  };
  // The hash has to fold case as well as the comparison. Keys that compare equal must hash equal,
  // or "KEY" could be sought in another bucket than "Key".
  auto comparer = TEqualityComparer<std::string>::Construct(
      [lower](const std::string& a, const std::string& b) { return lower(a) == lower(b); },
      [lower](const std::string& s) { return std::hash<std::string>{}(lower(s)); });
  auto dictionary = Make<TDictionary>(0, comparer);
  dictionary->Add("Key", "1");
  EXPECT_TRUE(dictionary->ContainsKey("KEY"));
  EXPECT_THROW(dictionary->Add("key", "2"), EArgumentException);
}

// Lets an observer see whether the dictionary's lock is held while it is notified.
class TProbedDictionary : public TConcurrentObservableDictionary<std::string, std::string> {
public:
  using TConcurrentObservableDictionary::TConcurrentObservableDictionary;
  bool LockIsFree() { return IsFree(fLock); }
};

class ContainersObservableDictionary : public ::testing::Test {
protected:
  void SetUp() override { Observe(Make<TProbedDictionary>()); }
  // Replaces dictionary and observer together, so the log starts empty. The dictionary is stored
  // first because the observer's callback probes whatever fDictionary holds when the notice
  // arrives.
  void Observe(Ref<TProbedDictionary> pDictionary) {
    fDictionary = std::move(pDictionary);
    fObserver = Make<TObserver>([this](const std::string&, TElementOperation) {
      if (!fDictionary->LockIsFree()) fNotifiedUnderLock = true;
    });
    QueryDelegated<IObservable<std::string>>(fDictionary)->Attach(fObserver);
  }
  void TearDown() override {
    // The flag is only ever set, so this one check covers the notices of the whole test.
    EXPECT_FALSE(fNotifiedUnderLock);
    QueryDelegated<IObservable<std::string>>(fDictionary)->Detach(fObserver);
  }

  Ref<TProbedDictionary> fDictionary;
  Ref<TObserver> fObserver;
  bool fNotifiedUnderLock = false;
};

TEST_F(ContainersObservableDictionary, ReportsEveryChangeOfAKey) {
  fDictionary->Add("a", "1");
  EXPECT_THROW(fDictionary->Add("a", "2"), EArgumentException);
  fDictionary->AddOrSetValue("a", "3");
  fDictionary->AddOrSetValue("b", "4");
  fDictionary->Remove("a");
  fDictionary->Remove("absent");
  // Six calls give four entries: the refused Add and the removal of an absent key report nothing,
  // and overwriting "a" counts as a change, not an add.
  EXPECT_EQ(fObserver->Entries(), (TEntries{{"a", tvoAdd}, {"a", tvoChanged}, {"b", tvoAdd}, {"a", tvoRemove}}));
}

TEST_F(ContainersObservableDictionary, ClearReportsEachKey) {
  for (const char* key : {"x", "y", "z"}) fDictionary->Add(key, "v");
  auto before = fObserver->Count();
  fDictionary->Clear();
  EXPECT_EQ(fDictionary->GetCount(), 0);
  auto entries = fObserver->Entries();
  std::set<std::string> removed;
  // Starts behind the entries logged by the adds, so only those from Clear are looked at.
  for (size_t i = before; i < entries.size(); ++i) {
    EXPECT_EQ(entries[i].second, tvoRemove);
    removed.insert(entries[i].first);
  }
  // The set below would hide a key reported twice, so the number of entries is checked separately.
  EXPECT_EQ(entries.size() - before, 3u);
  EXPECT_EQ(removed, (std::set<std::string>{"x", "y", "z"}));
}

TEST_F(ContainersObservableDictionary, GetsOrCreatesThroughTheFactory) {
  int made = 0;
  // The counter in the text shows which factory call produced a value: a second call would return
  // "made 2".
  Observe(Make<TProbedDictionary>([&made] { return "made " + std::to_string(++made); }));
  std::string value;
  EXPECT_TRUE(fDictionary->TryGetValue("k", value));
  EXPECT_EQ(value, "made 1");
  EXPECT_TRUE(fDictionary->TryGetValue("k", value));
  EXPECT_EQ(value, "made 1");
  EXPECT_EQ(made, 1);
  // A value made by a lookup is reported like an ordinary add, and the second lookup reports
  // nothing.
  EXPECT_EQ(fObserver->Entries(), (TEntries{{"k", tvoAdd}}));
}

TEST_F(ContainersObservableDictionary, WithoutAFactoryAMissingKeyIsFalse) {
  std::string value = "stale";
  EXPECT_FALSE(fDictionary->TryGetValue("k", value));
  EXPECT_EQ(value, "");
  EXPECT_EQ(fDictionary->GetCount(), 0);
  EXPECT_EQ(fObserver->Count(), 0u);
}

TEST_F(ContainersObservableDictionary, AFailingFactoryAddsNothing) {
  bool fail = true;
  // Captures fail by reference, so the same dictionary can be switched from failing to working
  // below.
  Observe(Make<TProbedDictionary>([&fail]() -> std::string {
    if (fail) throw EAbort("no value");
    return "v";
  }));
  std::string value;
  EXPECT_THROW(fDictionary->TryGetValue("k", value), EAbort);
  EXPECT_EQ(fDictionary->GetCount(), 0);
  EXPECT_EQ(fObserver->Count(), 0u);
  // The failure is not remembered: the next lookup of the key asks the factory again.
  fail = false;
  EXPECT_TRUE(fDictionary->TryGetValue("k", value)); // the lock was released
  EXPECT_EQ(fObserver->Count(), 1u);
}

TEST_F(ContainersObservableDictionary, ObserversMayCallBackIntoTheDictionary) {
  std::vector<std::string> seen;
  QueryDelegated<IObservable<std::string>>(fDictionary)
      ->Attach(Make<TObserver>([this, &seen](const std::string& key, TElementOperation op) {
        std::string value;
        // Looking the key up inside the notice works only if the value is stored before observers
        // are told and the lock does not block the call.
        if (op == tvoAdd && fDictionary->TryGetValue(key, value)) seen.push_back(value);
      }));
  fDictionary->Add("a", "1");
  EXPECT_EQ(seen, std::vector<std::string>{"1"});
  // The second observer refers to the local seen, while the fixture keeps the dictionary until
  // after this body returns. TearDown still calls Detach after this Dispose, so that order has to
  // stay valid.
  QueryDelegated<IObservable<std::string>>(fDictionary)->Dispose();
}

} // namespace
