/*
 * Checks the arrays that sum size, allocated size and file count per text key, such as an
 * extension or an owner. Keys are interned as ids in a table that several arrays may share, and an
 * array hands out entries that callers can change directly, so its cached list of non-zero keys
 * has to follow such changes. The tests cover key spelling, merging and subtracting, value reads,
 * colours and grouping into file types, and end with threads that add, list and merge at once.
 * Percent column, palette and slice colours come from static providers, which the tests that set
 * them reset.
 */
#include "model/Kiv.RaziRovorAzidodovir.SizeArrays.h"
#include "lib/io/Kiv.Security.User.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <unistd.h>
#include <vector>

namespace kiv {
namespace {

using V = TViewType;
TShellColumnId Col(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// Size and allocated size are the same number here, so one argument describes a whole file.
void AddFile(TCustomAssocSizeArray& pArray, std::string_view pKey, int64_t pSize) {
  pArray.AddValues(pKey, pSize, pSize, 1);
}

// The defaulted comparison lets a single expectation check all three sums of an entry.
struct TCounts {
  int64_t Size, Allocated, Files;
  bool operator==(const TCounts&) const = default;
};
TCounts CountsOf(const Ref<IBasicSizeData>& pEntry) {
  return {pEntry->GetSize(), pEntry->GetAllocated(), pEntry->GetFiles()};
}

TEST(StatsSizeArray, ExtensionSpellingsShareOneEntryNamedAsFirstSeen) {
  auto array = Make<TExtensionSizeArray>();
  AddFile(*array, ".TXT", 10);
  AddFile(*array, ".txt", 5);
  AddFile(*array, ".Txt", 1);
  // The key is listed in its folded form, while the entry's name keeps the spelling that came
  // first, ".TXT".
  EXPECT_EQ(array->GetKeys(false), std::vector<std::string>{".txt"});
  Ref<IBasicSizeData> entry = array->GetItem(".TxT");
  EXPECT_EQ(CountsOf(entry), (TCounts{16, 16, 3}));
  EXPECT_EQ(entry->GetFormattedString(Col(V::vt_Name)), ".TXT");
  // Non-ASCII keys are folded as well.
  AddFile(*array, ".ÄBC", 1);
  AddFile(*array, ".äbc", 1);
  EXPECT_EQ(array->GetValue(".äbc", Col(V::vt_Files)), 2);
}

// Unlike extensions, owner names are not folded, so two names that differ just in case stay
// separate accounts.
TEST(StatsSizeArray, OwnerKeysKeepTheirCase) {
  auto array = Make<TUserSizeArray>();
  AddFile(*array, "Alice", 1);
  AddFile(*array, "alice", 2);
  EXPECT_EQ(array->GetCount(false), 2);
  EXPECT_EQ(array->GetValue("Alice", Col(V::vt_Size)), 1);
}

TEST(StatsSizeArray, FilesWithoutExtensionAndTheEmptyKey) {
  auto extensions = Make<TExtensionSizeArray>();
  // For extensions the empty key is stored as "." and displayed as "(none)"; for owners, further
  // down, "(none)" is the key itself.
  extensions->Add("", Make<TSizeData>(int64_t(3)));
  EXPECT_EQ(extensions->GetKeys(true), std::vector<std::string>{"."});
  EXPECT_EQ(extensions->GetFormattedString(".", Col(V::vt_Name)), "(none)");
  EXPECT_EQ(extensions->GetPatternForKey(".txt"), "*.txt");

  auto owners = Make<TUserSizeArray>();
  // GetItem creates the entry as a side effect, and GetKeys(false) lists it although its numbers
  // are zero.
  owners->GetItem("");
  EXPECT_EQ(owners->GetKeys(false), std::vector<std::string>{"(none)"});
  // TryGetValue does not replace the empty key.
  Ref<IBasicSizeData> found;
  EXPECT_FALSE(owners->TryGetValue("", found));
  EXPECT_TRUE(owners->TryGetValue("(none)", found));
}

TEST(StatsSizeArray, SubtractingTheChildLeavesZeroKeys) {
  auto parent = Make<TExtensionSizeArray>();
  auto child = Make<TExtensionSizeArray>();
  AddFile(*child, ".a", 10);
  AddFile(*child, ".b", 20);
  parent->AddArray(child);
  AddFile(*parent, ".c", 1);
  EXPECT_EQ(parent->GetCount(true), 3);

  // Subtracting brings .a and .b to zero but keeps their entries. GetCount(true) and GetKeys(true)
  // leave them out, the calls with false still report them.
  parent->SubArray(child);
  EXPECT_EQ(parent->GetKeys(true), std::vector<std::string>{".c"});
  // Nil is accepted and changes nothing.
  parent->SubArray(nullptr);
  auto rest = Make<TExtensionSizeArray>();
  AddFile(*rest, ".c", 1);
  parent->SubArray(rest);
  EXPECT_TRUE(parent->IsEmpty());
  EXPECT_EQ(parent->GetCount(true), 0);
  EXPECT_TRUE(parent->GetKeys(true).empty());
  EXPECT_EQ(parent->GetCount(false), 3);
  EXPECT_EQ(parent->GetKeys(false).size(), 3u);

  // Subtracting an array from itself clears it.
  child->SubArray(child);
  // Here the entries go as well, whereas subtracting another array with equal numbers leaves them
  // behind at zero.
  EXPECT_EQ(child->GetCount(false), 0);
}

TEST(StatsSizeArray, MergeKeepsNamesAcrossKeyTablesAndWithinOne) {
  auto shared = Make<TSizeArrayKeys>();
  // The first round lets parent and child share a key table, the second gives the parent its own.
  // The shared table met .jpg first and the parent's own meets .png first, so an id from one table
  // means another key in the other; a merge that did not translate ids would add the 7 bytes to
  // the wrong entry.
  for (Ref<TSizeArrayKeys> parentKeys : {shared, Make<TSizeArrayKeys>()}) {
    auto child = Make<TExtensionSizeArray>(shared);
    auto parent = Make<TExtensionSizeArray>(parentKeys);
    AddFile(*child, ".JPG", 7);
    AddFile(*parent, ".png", 1);
    parent->AddArray(child);
    parent->AddArray(child);
    EXPECT_EQ(parent->GetValue(".jpg", Col(V::vt_Size)), 14);
    EXPECT_EQ(parent->GetItem(".jpg")->GetFormattedString(Col(V::vt_Name)), ".JPG");
    // Keys are listed in the order in which they entered this array, even in the first round,
    // where the shared table saw .jpg before .png.
    EXPECT_EQ(parent->GetKeys(false), (std::vector<std::string>{".png", ".jpg"}));
  }
}

TEST(StatsSizeArray, AssignCloneAndClear) {
  auto source = Make<TUserSizeArray>();
  AddFile(*source, "bob", 4);
  Ref<ICustomAssocSizeArray> clone = source->Clone();
  // The clone must have the concrete type, since that type decides how keys are treated.
  ASSERT_TRUE(dynamic_cast<TUserSizeArray*>(clone.Get()));
  EXPECT_EQ(clone->GetValue("bob", Col(V::vt_Size)), 4);
  // Assigning an array to itself must not clear the source before it is copied.
  source->Assign(source);
  EXPECT_EQ(source->GetValue("bob", Col(V::vt_Size)), 4);

  auto target = Make<TUserSizeArray>();
  AddFile(*target, "carol", 1);
  // Assign replaces the content, so "carol" disappears; nil leaves the array without entries.
  target->Assign(source);
  EXPECT_EQ(target->GetKeys(false), std::vector<std::string>{"bob"});
  target->Assign(nullptr);
  EXPECT_EQ(target->GetCount(false), 0);

  // An entry handed out before a clear stays usable and no longer counts for the array.
  Ref<IBasicSizeData> entry = source->GetItem("bob");
  source->Clear();
  // The handle keeps the entry alive after Clear. It grows from 4 to 5, but the array has let go
  // of it and stays empty.
  entry->AddSizes(Make<TBasicSizeData>(int64_t(1)));
  EXPECT_EQ(entry->GetSize(), 5);
  EXPECT_TRUE(source->IsEmpty());
  EXPECT_EQ(source->GetValue("bob", Col(V::vt_Size)), 0);
}

TEST(StatsSizeArray, MissingKeysAreNotCreatedByValueReads) {
  auto array = Make<TExtensionSizeArray>();
  // GetValue answers 0 for an unknown key without adding it, so reading does not change the key
  // list.
  EXPECT_EQ(array->GetValue(".zip", Col(V::vt_Size)), 0);
  EXPECT_EQ(array->GetCount(false), 0);
  // GetFormattedString does add the key, as an entry with zero numbers, so the count over all keys
  // rises while the non-zero count stays at 0.
  array->GetFormattedString(".zip", Col(V::vt_Folders));
  EXPECT_EQ(array->GetCount(false), 1);
  EXPECT_EQ(array->GetCount(true), 0);
}

TEST(StatsSizeArray, EveryKeyIsFoundBelowAndAboveTheIndexThreshold) {
  // Small arrays are searched segment by segment, large ones through their index; a merge into
  // a second array crosses the threshold on its way.
  auto array = Make<TExtensionSizeArray>();
  auto merged = Make<TExtensionSizeArray>();
  for (int n = 1; n <= 100; ++n) {
    AddFile(*array, ".k" + std::to_string(n), n);
    // After each add, every seventh key from 1 upwards is looked up, so the search is tried at
    // each array size from 1 to 100, wherever the index takes over. The size stored under a key
    // equals its number, so a wrong hit shows at once.
    for (int k = 1; k <= n; k += 7) ASSERT_EQ(array->GetValue(".k" + std::to_string(k), Col(V::vt_Size)), k) << n;
    EXPECT_EQ(array->GetValue(".missing", Col(V::vt_Size)), 0);
  }
  // The first merge creates the 100 entries and the second finds them again, so each key must end
  // at 2 files instead of appearing twice.
  merged->AddArray(Ref<ICustomAssocSizeArray>(array));
  merged->AddArray(Ref<ICustomAssocSizeArray>(array));
  EXPECT_EQ(merged->GetCount(true), 100);
  for (int k = 1; k <= 100; ++k) EXPECT_EQ(merged->GetValue(".k" + std::to_string(k), Col(V::vt_Files)), 2) << k;
}

TEST(StatsSizeArray, PercentOfParentAndFloatValues) {
  // The percent column needs to know which number it relates to; the provider names the size.
  TAssocSizeArraySettings::SetDefaultViewTypeForPercentProvider([] { return Col(V::vt_Size); });
  auto array = Make<TExtensionSizeArray>();
  AddFile(*array, ".a", 25);
  auto parent = Make<TBasicSizeData>(int64_t(100));
  // A plain percent value counts in millionths of the parent: 25 of 100 is 250000, which the float
  // version returns as 0.25. Without a parent there is nothing to relate to and the result is 0.
  EXPECT_EQ(array->GetValue(".a", Col(V::vt_Percent), parent), 250000);
  EXPECT_EQ(array->GetValue(".a", Col(V::vt_Percent)), 0);
  EXPECT_NEAR(array->GetFloatValue(".a", Col(V::vt_Percent), TSizeFormat::Plain(), parent), 0.25, 1e-9);
  EXPECT_DOUBLE_EQ(array->GetFloatValue(".a", Col(V::vt_Files), TSizeFormat::Plain(), parent), 1.0);
  // A name has no numeric form, so the call throws instead of returning 0.
  EXPECT_THROW(array->GetFloatValue(".a", Col(V::vt_Name), TSizeFormat::Plain(), parent), EUnknownEnumException);
  TAssocSizeArraySettings::SetDefaultViewTypeForPercentProvider(nullptr);
}

TEST(StatsSizeArray, SortedKeysLargestFirst) {
  auto array = Make<TExtensionSizeArray>();
  AddFile(*array, ".mid", 50);
  AddFile(*array, ".big", 900);
  AddFile(*array, ".small", 3);
  // The entry without files exists but is left out of the sorted keys.
  array->GetItem(".zero");
  EXPECT_EQ(TCustomAssocSizeArray::GetKeysSorted(array, Col(V::vt_Size)),
            (std::vector<std::string>{".big", ".mid", ".small"}));
  // CompareKeys is positive when the first key has the larger value. The comparer turns the sign
  // around, so an ordinary ascending sort puts the largest first.
  EXPECT_GT(array->CompareKeys(".big", ".mid", Col(V::vt_Size)), 0);
  TCustomAssocSizeArray::TSizeArrayComparer comparer(array, Col(V::vt_Size));
  EXPECT_LT(comparer.Compare(".big", ".mid"), 0);
}

TEST(StatsSizeArray, SetItemStoresAndRefusesNone) {
  auto array = Make<TUserSizeArray>();
  try {
    array->SetItem("dave", nullptr);
    FAIL();
  } catch (const EInvalidArgumentValue& e) {
    EXPECT_STREQ(e.what(), "The content of a size array must not be nil. Index: dave");
  }
  array->SetItem("dave", Make<TBasicSizeData>(int64_t(9)));
  // TBasicSizeData built from one number uses it for size, allocated size and file count alike,
  // hence three nines.
  EXPECT_EQ(CountsOf(array->GetItem("dave")), (TCounts{9, 9, 9}));
}

// Entries changed through a handle, or going to zero and back, must show in the cached
// non-zero key list at once.
TEST(StatsSizeArray, NonZeroKeyCacheFollowsEveryChange) {
  auto array = Make<TExtensionSizeArray>();
  // This handle is kept for the whole test, so the changes below reach the array through the entry
  // and not through a call on the array.
  Ref<IBasicSizeData> entry = array->GetItem(".log");
  EXPECT_TRUE(array->GetKeys(true).empty());
  entry->AddSizes(Make<TBasicSizeData>(int64_t(1)));
  EXPECT_EQ(array->GetKeys(true), std::vector<std::string>{".log"});
  entry->Clear(0);
  EXPECT_TRUE(array->IsEmpty());
  // A file count alone makes the entry non-zero; its size is still 0.
  entry->SetFiles(2);
  EXPECT_FALSE(array->IsEmpty());
}

TEST(StatsSizeArray, KeyTablesDoNotShareIds) {
  auto first = Make<TSizeArrayKeys>();
  auto second = Make<TSizeArrayKeys>();
  EXPECT_EQ(first->Intern("x"), 0u);
  EXPECT_EQ(first->Intern("y"), 1u);
  EXPECT_EQ(second->Intern("y"), 0u);
  // The lookups alternate between the tables and run twice, so an answer remembered from one table
  // would surface as a wrong id in the other. The start value 99 shows that the id was really
  // written.
  for (int round = 0; round < 2; ++round) {
    uint32_t id = 99;
    EXPECT_TRUE(first->TryFind("y", id));
    EXPECT_EQ(id, 1u);
    EXPECT_TRUE(second->TryFind("y", id));
    EXPECT_EQ(id, 0u);
    EXPECT_FALSE(second->TryFind("x", id));
  }
  EXPECT_EQ(first->Text(1), "y");
}

TEST(StatsSizeArray, OwnersByUserIdUseTheAccountName) {
  auto owners = Make<TUserSizeArray>();
  // The process's own user is used, and the expected key comes from the same lookup, so the test
  // does not depend on an account name.
  uint32_t uid = static_cast<uint32_t>(geteuid());
  std::string name = TSID2Username::GetLogonNameForUid(uid).ToString();
  owners->AddOwner(uid, 10, 12, 1);
  owners->AddOwner(uid, 5, 4, 1);
  EXPECT_EQ(owners->GetKeys(true), std::vector<std::string>{name});
  EXPECT_EQ(CountsOf(owners->GetItem(name)), (TCounts{15, 16, 2}));
  EXPECT_EQ(owners->GetFormattedString(name, Col(V::vt_Owner)), name);

  // Owners met in turn, whose ids a lookup cache may keep in one place, and a second key table
  // where the same owner has another id: every add lands under its own account's name.
  uint32_t other = uid + 6400000;
  std::string otherName = TSID2Username::GetLogonNameForUid(other).ToString();
  auto otherKeys = Make<TSizeArrayKeys>();
  // This text takes the first id in the second table, so the owner gets a later one there. It is
  // interned but not added to the array, and so does not appear among its keys.
  otherKeys->Intern("taken first");
  auto elsewhere = Make<TUserSizeArray>(otherKeys);
  for (int i = 0; i < 3; ++i) {
    owners->AddOwner(other, 1, 1, 1);
    elsewhere->AddOwner(uid, 2, 2, 1);
    owners->AddOwner(uid, 1, 1, 1);
  }
  // The first two adds gave 15, 16 and 2; three more of 1, 1 and 1 make 18, 19 and 5.
  EXPECT_EQ(CountsOf(owners->GetItem(name)), (TCounts{18, 19, 5}));
  EXPECT_EQ(CountsOf(owners->GetItem(otherName)), (TCounts{3, 3, 3}));
  EXPECT_EQ(elsewhere->GetKeys(true), std::vector<std::string>{name});
  EXPECT_EQ(CountsOf(elsewhere->GetItem(name)), (TCounts{6, 6, 3}));
}

TEST(StatsSizeArray, GroupEntries) {
  auto group = Make<TSizeDataGroup>(std::string("Images"));
  EXPECT_EQ(group->GetPlainValue(Col(V::vt_DirLevel)), 0);
  EXPECT_EQ(Make<TNamedSizeData>(std::string("x"))->GetPlainValue(Col(V::vt_DirLevel)), TPlainValue::None);
  // Repeated calls must return the same list object, otherwise the child added next would go into
  // a list that is thrown away.
  EXPECT_EQ(group->GetChildList().Get(), group->GetChildList().Get());
  group->GetChildList()->Add(Make<TBasicSizeData>(int64_t(1)));
  EXPECT_EQ(group->GetChildren().size(), 1u);
}

TEST(StatsSizeArray, ColoursFromSliceColoursOrThePalette) {
  const std::vector<TColor> palette{0x0000FF, 0x00FF00, 0xFF0000};
  // The palette is captured by value, so the provider does not refer to the local variable.
  TAssocSizeArraySettings::SetChartPaletteProvider([palette] { return palette; });
  TAssocSizeArraySettings::SetSliceColorProvider([](const std::string& pKey, TColor& pColor) {
    // Returning false tells the caller that no colour is fixed for this key, and the palette is
    // used.
    if (pKey != ".fixed") return false;
    pColor = 0x123456;
    return true;
  });
  EXPECT_EQ(TCustomAssocSizeArray::GetColorForKey(".fixed"), 0x123456);
  // The hash of "a" is 0xE40C292C, -468965076 as a signed number: position 468965076 mod 3 = 0.
  EXPECT_EQ(TCustomAssocSizeArray::GetColorForKey("a"), palette[0]);
  // The hash is signed, so the palette position must stay in range for negative values too. A key
  // must also get the same colour again, or charts would change between calls.
  for (const char* key : {"", ".a", ".b", ".jpeg", "root"}) {
    TColor color = TCustomAssocSizeArray::GetColorForKey(key);
    EXPECT_NE(std::find(palette.begin(), palette.end(), color), palette.end()) << key;
    EXPECT_EQ(color, TCustomAssocSizeArray::GetColorForKey(key));
  }
  TAssocSizeArraySettings::SetSliceColorProvider(nullptr);
  TAssocSizeArraySettings::SetChartPaletteProvider(nullptr);
}

// ---- Grouping --------------------------------------------------------------------------------

struct TGroupHit {
  std::string Key;
  int32_t Group;
  bool Again;
  bool operator==(const TGroupHit&) const = default;
};

// Collects the reports in the order of the calls, so tests can check order and flags together.
std::vector<TGroupHit> Grouped(const Ref<ICustomAssocSizeArray>& pArray, const Ref<IFileTypeGroups>& pGroups) {
  std::vector<TGroupHit> hits;
  TCustomAssocSizeArray::FillCustomAssocSizeArrayGrouped(
      pArray, [&hits](const std::string& k, int32_t g, bool a) { hits.push_back({k, g, a}); }, true, pGroups);
  return hits;
}

TEST(StatsSizeArray, GroupingByFileTypeGroups) {
  auto groups = Make<TFileTypeGroups>();
  groups->Add("Text", "*.txt", "", "");
  groups->Add("Everything", "*", "", "");
  groups->Add("Documents", "*.txt;*.doc", "", "");
  auto array = Make<TExtensionSizeArray>();
  AddFile(*array, ".txt", 1);
  AddFile(*array, ".doc", 2);
  AddFile(*array, ".xyz", 4);
  array->GetItem(".empty");
  // .txt belongs to groups 0 and 2, and its second report carries the flag. The "*" group would
  // match each key but gets just .xyz, which no other group takes. The zero entry .empty is not
  // reported.
  EXPECT_EQ(Grouped(array, groups), (std::vector<TGroupHit>{
                                        {".txt", 0, false}, {".txt", 2, true}, {".doc", 2, false}, {".xyz", 1, false}}));

  // The group sums follow the same rule: Documents has 1 + 2 = 3, while the catch-all holds the 4
  // of .xyz and not the total of 7.
  EXPECT_EQ(TExtensionSizeArray::CalculateSizeDataForGroup(array, groups->GetItem(2), Col(V::vt_Size), groups), 3);
  EXPECT_EQ(TExtensionSizeArray::CalculateSizeDataForGroup(array, groups->GetItem(1), Col(V::vt_Size), groups), 4);
}

TEST(StatsSizeArray, GroupingWithTheBuiltInGroups) {
  auto groups = Make<TStandardFileTypes>();
  auto array = Make<TExtensionSizeArray>();
  // The upper-case spelling still finds the audio group, and the unknown extension goes to the
  // fallback group as a first report.
  AddFile(*array, ".MP3", 1);
  AddFile(*array, ".qqqq", 1);
  std::vector<TGroupHit> hits = Grouped(array, groups);
  ASSERT_EQ(hits.size(), 2u);
  EXPECT_EQ(groups->GetItem(hits[0].Group)->GetCaption(), "Audio");
  EXPECT_TRUE(groups->GetItem(hits[1].Group)->IsFallbackGroup());
  EXPECT_FALSE(hits[1].Again);
}

// ---- Threads ---------------------------------------------------------------------------------

TEST(StatsSizeArrayThreads, ConcurrentAddsToOneNewKeyLoseNothing) {
  constexpr int threads = 16, adds = 2000;
  auto array = Make<TExtensionSizeArray>();
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&array, t] {
      for (int i = 0; i < adds; ++i) {
        array->AddValues(t % 2 ? ".DAT" : ".dat", 3, 4096, 1);
        if (i % 500 == 0) array->GetKeys(true);
      }
    });
  for (auto& w : workers) w.join();
  EXPECT_EQ(array->GetCount(false), 1);
  EXPECT_EQ(CountsOf(array->GetItem(".dat")), (TCounts{3LL * threads * adds, 4096LL * threads * adds, threads * adds}));
}

// An entry that turns non-zero or zero while another thread rebuilds the cached non-zero key list
// must show in the list afterwards: a rebuild never marks the list current over a change it did
// not see. Each round starts a rebuild by changing the last entry and changes an early one, which
// the rebuild has likely passed, while it runs.
TEST(StatsSizeArrayThreads, KeysChangingDuringListingsAreListed) {
  constexpr int keys = 4000, rounds = 400;
  auto array = Make<TExtensionSizeArray>();
  std::vector<Ref<IBasicSizeData>> entries;
  // GetItem creates the entries with zero numbers. So many of them make a rebuild long enough to
  // be caught in the middle.
  for (int i = 0; i < keys; ++i) entries.push_back(array->GetItem("." + std::to_string(i)));
  std::atomic<bool> done{false};
  std::atomic<int> listings{0};
  std::thread lister([&] {
    while (!done.load()) {
      array->GetKeys(true);
      ++listings;
    }
  });
  auto one = Make<TBasicSizeData>(int64_t(1));
  // Waits until pCount more listings have finished. The first of them may have begun before the
  // call, so a count of 2 is needed to be sure that one listing started afterwards.
  auto waitListings = [&listings](int pCount) {
    for (int seen = listings.load(); listings.load() < seen + pCount;) std::this_thread::yield();
  };
  int64_t expected = 0;
  for (int r = 0; r < rounds; ++r) {
    Ref<IBasicSizeData>& trigger = entries.back();
    // Even rounds add and odd rounds subtract, so the last entry changes between zero and non-zero
    // each time, which is what makes the cached list outdated.
    if (r % 2 == 0) trigger->AddSizes(one);
    else trigger->SubSizes(one);
    waitListings(1);
    // A busy wait of 20 to 59 microseconds. The varying length lets the next change meet the
    // rebuild at different points.
    for (auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(20 + r % 40);
         std::chrono::steady_clock::now() < until;) {
    }
    Ref<IBasicSizeData>& early = entries[static_cast<size_t>(r % 8)];
    // Eight early entries take turns: rounds 0 to 7 set them to 1, rounds 8 to 15 back to 0, and
    // so on.
    bool add = early->GetFiles() == 0;
    if (add) early->AddSizes(one);
    else early->SubSizes(one);
    // The changed entries hold 0 or 1 file each, so their sum is the number of non-zero keys.
    // After round 2 that is three early entries plus the last one, 4.
    expected = 0;
    for (int i = 0; i < 8; ++i) expected += entries[static_cast<size_t>(i)]->GetFiles();
    expected += entries.back()->GetFiles();
    waitListings(2);
    ASSERT_EQ(array->GetCount(true), expected) << "round " << r;
  }
  // The flag has to be set before join, because the lister loops until it sees it.
  done = true;
  lister.join();
}

TEST(StatsSizeArrayThreads, MergesWhileAddingKeepExactTotals) {
  constexpr int threads = 8, adds = 1000;
  auto keys = Make<TSizeArrayKeys>();
  auto parent = Make<TExtensionSizeArray>(keys);
  std::vector<Ref<TExtensionSizeArray>> children;
  // All children exist before the first thread starts, so the vector no longer grows while threads
  // read it.
  for (int t = 0; t < threads; ++t) children.push_back(Make<TExtensionSizeArray>(keys));
  std::vector<std::thread> workers;
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      for (int i = 0; i < adds; ++i) {
        std::string key = "." + std::to_string(i % 37);
        // Each thread fills its own child and the shared parent with the same keys, and the shared
        // key table is used from all threads at once.
        children[t]->AddValues(key, 1, 1, 1);
        parent->AddValues(key, 1, 1, 1);
      }
      // A child is merged once its own thread has finished adding, while others may still add to
      // the parent. Each add therefore counts twice in the end: 2 * 8 * 1000 = 16000 files over 37
      // keys.
      parent->AddArray(children[t]);
    });
  for (auto& w : workers) w.join();
  int64_t files = 0;
  for (const std::string& key : parent->GetKeys(true)) files += parent->GetValue(key, Col(V::vt_Files));
  EXPECT_EQ(files, 2LL * threads * adds);
  EXPECT_EQ(parent->GetCount(true), 37);
}

} // namespace
} // namespace kiv
