// The list of largest files: order and ties, threshold, notifications, duplicate updates, path
// removal at delimiters, the size-on-storage key, Windows system folders, refresh, and many
// threads offering at once.
#include "testsupport/Kiv.Test.TempDir.h"
#include "lib/core/Kiv.Exceptions.h"
#include "model/Kiv.Hierarchical.Data.h"
#include "model/Kiv.RaziRovorAzidodovir.MetaDataSupplier.Base.h"
#include "model/Kiv.RaziRovorAzidodovir.Root.h"
#include "scan/engine/Kiv.RaziRovorAzidodovir.TopSizeList.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>
#include <unistd.h>
#include <fstream>
#include <filesystem>

namespace kiv::toplist_test {
namespace {

// Offers files to a TTopSizeFileList and checks what it keeps, in which order, and what it tells
// its observers. TListFixture ties the parts together: a TTopRoot that scans nothing, the list
// under test and a TRecorder attached before the first offer. Tests feed the list through Offer()
// or Add(), then compare Paths(), Sizes() and the recorded events. Take() empties the event log,
// so tests call it after their setup to look at one step alone. The recorder is locked because
// notifications may come from the list's worker or from several offering threads.
TMetaData VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

class TTopRoot : public TBaseRoot {
public:
  // Scan() does nothing here, so the initializing state is removed by hand, and entries get into a
  // list only when a test offers them.
  explicit TTopRoot(std::string pPath) : TBaseRoot(std::move(pPath)) {
    SetMetaDataSupplier(Make<TBaseMetaDataSupplier>());
    ExcludeStates({TRootState::rsInitializing});
  }
  Ref<IHierarchicalElement> GetHierarchicalObject() override { return nullptr; }
  void Scan() override {}
};

// An enumerator's current entry: a file with a path, sizes and attributes, nothing more.
class TTopItem : public TInterfacedObject, public virtual IHierarchicalBase, public virtual IVariantMetaDataProvider {
public:
  TTopItem(std::string pPath, int64_t pSize, int64_t pAllocated, uint32_t pAttributes)
      : fPath(std::move(pPath)), fSize(pSize), fAllocated(pAllocated), fAttributes(pAttributes) {}

  std::string GetFormattedString(const TShellColumnId& pColumn) override {
    if (pColumn == VT(TViewType::vt_FullPath) || pColumn == VT(TViewType::vt_DisplayPath)) return fPath;
    // The folder part keeps its delimiter: "/data/a" gives "/data/".
    if (pColumn == VT(TViewType::vt_PathWithoutName)) return fPath.substr(0, NameStart());
    if (pColumn == VT(TViewType::vt_Name)) return GetObjectName();
    return {};
  }
  int64_t GetPlainValue(const TShellColumnId& pColumn) override {
    if (pColumn == VT(TViewType::vt_Size)) return fSize;
    if (pColumn == VT(TViewType::vt_Allocated)) return fAllocated;
    return 0;
  }
  std::string GetObjectName() override { return fPath.substr(NameStart()); }
  std::string GetFullPath() override { return fPath; }
  TAttributes GetAttributes() override { return TAttributes(fAttributes); }
  TKivFileTime GetLastAccessDate() override { return {}; }
  TKivFileTime GetLastChangeDate() override { return {}; }
  int64_t GetSize() override { return fSize; }
  int64_t GetAllocated() override { return fAllocated; }
  bool IsFolder() override { return false; }
  // The extra column is announced only when Owner is set, so ordinary items bring no supplied
  // column to copy.
  TMetaDataArray GetSupportedMetaData() override {
    return Owner.empty() ? TMetaDataArray{} : TMetaDataArray{VT(TViewType::vt_Owner)};
  }
  // The column is not looked at, as Owner is the only one announced.
  TVariant GetVariantValue(const TShellColumnId&) override { return TVariant(Owner); }

  // A column the source supplies beyond the built-in ones.
  std::string Owner;

private:
  // Index of the first character of the name: 6 for "/data/a", 8 for "C:\Data\a.bin". Without a
  // delimiter npos + 1 wraps to 0, and the whole path is the name.
  size_t NameStart() const { return fPath.find_last_of(fPath.find('\\') != std::string::npos ? '\\' : '/') + 1; }

  std::string fPath;
  int64_t fSize, fAllocated;
  uint32_t fAttributes;
};

// A negative pAllocated means "same as pSize", so tests that do not care about size on storage can
// leave it out.
Ref<IHierarchicalBase> Item(std::string pPath, int64_t pSize, int64_t pAllocated = -1, uint32_t pAttributes = 0) {
  return Make<TTopItem>(std::move(pPath), pSize, pAllocated < 0 ? pSize : pAllocated, pAttributes);
}

// The defaulted comparison lets a test compare a whole event sequence at once, order included.
struct TEvent {
  TElementOperation Operation;
  std::string Path;
  int64_t Size;
  bool operator==(const TEvent&) const = default;
};
// Lets GoogleTest print a differing event; the operation appears as its number.
std::ostream& operator<<(std::ostream& pStream, const TEvent& pEvent) {
  return pStream << static_cast<int>(pEvent.Operation) << " " << pEvent.Path << " " << pEvent.Size;
}
constexpr TElementOperation cAdd = TElementOperation::tvoAdd;
constexpr TElementOperation cRemove = TElementOperation::tvoRemove;
constexpr TElementOperation cChanged = TElementOperation::tvoChanged;

// Keeps two records of the same notifications: a log that Take() empties, and a balance per entry
// that lasts as long as the recorder, so Live() covers the list's whole history.
class TRecorder : public TInterfacedObject, public virtual IObserver<Ref<IHierarchicalObject>> {
public:
  void ReceiveNotification(const Ref<IHierarchicalObject>& pItem, TElementOperation pOperation) override {
    std::lock_guard<std::mutex> lock(fMutex);
    fEvents.push_back({pOperation, pItem->GetFullPath(), pItem->GetSize()});
    // Reports of one entry from two threads may cross, so entries are counted, not ordered.
    auto& [entry, net] = fNet[pItem.Get()];
    entry = pItem;
    // A change neither adds nor removes an entry, so it leaves the balance as it is.
    net += pOperation == cAdd ? 1 : pOperation == cRemove ? -1 : 0;
    // Wakes WaitForEvents(), which checks the new log size once this lock is released.
    fChanged.notify_all();
  }
  std::vector<TEvent> Take() {
    std::lock_guard<std::mutex> lock(fMutex);
    // Hands the log over and leaves an empty one, so the next call returns newer events only. The
    // balances in fNet stay.
    return std::exchange(fEvents, {});
  }
  // The entries added more often than removed.
  std::set<IHierarchicalObject*> Live() {
    std::lock_guard<std::mutex> lock(fMutex);
    std::set<IHierarchicalObject*> live;
    for (const auto& [pointer, counted] : fNet)
      if (counted.second > 0) live.insert(pointer);
    return live;
  }
  // Waits for the list's worker, without any claim on how long it takes.
  bool WaitForEvents(size_t pCount) {
    std::unique_lock<std::mutex> lock(fMutex);
    // The condition is tested before waiting, so events that arrived earlier count as well. pCount
    // is measured from the last Take(); after 30 seconds without enough events the result is
    // false.
    return fChanged.wait_for(lock, std::chrono::seconds(30), [&] { return fEvents.size() >= pCount; });
  }

private:
  std::mutex fMutex;
  std::condition_variable fChanged;
  std::vector<TEvent> fEvents;
  std::map<IHierarchicalObject*, std::pair<Ref<IHierarchicalObject>, int>> fNet; // the reference keeps addresses apart
};

// A root, its list and an observer of the list.
template <class TList = TTopSizeFileList>
struct TListFixture {
  // Must stay declared before List: members are initialized in this order, and the list is built
  // from Root.Get().
  Ref<TTopRoot> Root;
  Ref<TList> List;
  Ref<TRecorder> Recorder = Make<TRecorder>();

  explicit TListFixture(int32_t pMax, bool pUseSizeOnStorage = false, std::string pRootPath = "/data")
      : Root(Make<TTopRoot>(std::move(pRootPath))), List(Make<TList>(Root.Get(), pMax, pUseSizeOnStorage)) {
    // Attached before any offer, so the recorder's balances start from an empty list.
    QueryDelegated<IObservable<Ref<IHierarchicalObject>>>(Ref<IConcurrentList<Ref<IHierarchicalObject>>>(List))
        ->Attach(Recorder);
  }
  // The list goes first, while the root it was given is still there. Some tests have disposed one
  // of them already, so Dispose() has to bear a second call.
  ~TListFixture() {
    List->Dispose();
    Root->Dispose();
  }
  // Without further arguments the offer skips the duplicate check, and the size on storage equals
  // the size.
  void Offer(std::string pPath, int64_t pSize, bool pCheckForDuplicates = false, int64_t pAllocated = -1,
             uint32_t pAttributes = 0) {
    List->Add(Item(std::move(pPath), pSize, pAllocated, pAttributes), pCheckForDuplicates);
  }
  // Paths in the list's own order, largest key first.
  std::vector<std::string> Paths() {
    std::vector<std::string> paths;
    for (const auto& entry : List->ToArray()) paths.push_back(entry->GetFullPath());
    return paths;
  }
  // Reports GetSize() even when the list is ordered by size on storage.
  std::vector<int64_t> Sizes() {
    std::vector<int64_t> sizes;
    for (const auto& entry : List->ToArray()) sizes.push_back(entry->GetSize());
    return sizes;
  }
};

// With room for 3, a, b and c fill the list as 9, 7, 5. d ties with b, goes before it and pushes
// out a.
TEST(TopListOffers, KeepsTheLargestWithTiesBeforeTheirEqualsAndEvictsTheSmallest) {
  TListFixture fixture(3);
  for (auto [name, size] : std::vector<std::pair<std::string, int64_t>>{
           {"/data/a", 5}, {"/data/b", 9}, {"/data/c", 7}, {"/data/d", 9}, {"/data/e", 1}})
    fixture.Offer(name, size);

  EXPECT_EQ(fixture.Paths(), (std::vector<std::string>{"/data/d", "/data/b", "/data/c"}));
  // The smallest kept size is 7, and a full list asks for one more than that.
  EXPECT_EQ(fixture.List->GetMinSizeNeeded(), 8);
  // The addition is reported before the eviction it causes, and the refused e leaves no event.
  EXPECT_EQ(fixture.Recorder->Take(), (std::vector<TEvent>{{cAdd, "/data/a", 5},
                                                            {cAdd, "/data/b", 9},
                                                            {cAdd, "/data/c", 7},
                                                            {cAdd, "/data/d", 9},
                                                            {cRemove, "/data/a", 5}}));
}

// Zero, the lowest int64 value and a null reference are passed over quietly: no entry, no event,
// no exception.
TEST(TopListOffers, EmptyAndUnknownSizesNeverEnter) {
  TListFixture fixture(3);
  fixture.Offer("/data/empty", 0);
  fixture.Offer("/data/unknown", std::numeric_limits<int64_t>::min());
  fixture.List->Add(Ref<IHierarchicalBase>(), false);
  EXPECT_EQ(fixture.List->GetCount(), 0);
  EXPECT_TRUE(fixture.Recorder->Take().empty());
}

TEST(TopListOffers, AnEnumeratorItemIsStoredAsACopyOfTheRootAndAnObjectAsItself) {
  TListFixture fixture(3);
  Ref<IHierarchicalBase> item = Item("/data/sub/big.iso", 700);
  fixture.List->Add(item, false);
  Ref<THierarchicalObject> object = Make<THierarchicalObject>(Item("/data/obj.bin", 500), fixture.Root.Get());
  // Offered as an IHierarchicalObject, unlike the item above, which is known only by its base
  // interface. The sizes 700 and 500 fix which entry comes first.
  fixture.List->Add(Ref<IHierarchicalObject>(object), false);

  std::vector<Ref<IHierarchicalObject>> entries = fixture.List->ToArray();
  ASSERT_EQ(entries.size(), 2u);
  // The stored entry is another object than the one offered; it carries the same path and size but
  // belongs to the fixture's root.
  EXPECT_FALSE(entries[0] == item);
  EXPECT_EQ(entries[0]->GetFullPath(), "/data/sub/big.iso");
  EXPECT_EQ(entries[0]->GetSize(), 700);
  EXPECT_TRUE(entries[0]->GetRoot() == fixture.Root);
  EXPECT_TRUE(entries[1] == object);
}

// Without the duplicate check an offer of a path the list holds updates its entry wherever its
// key lands: a branch listed again before its scan has finished offers its files again, and among
// files of one size the search lands on any of them.
TEST(TopListOffers, APathTheListHoldsIsNotAddedTwice) {
  TListFixture fixture(8);
  Ref<THierarchicalObject> object = Make<THierarchicalObject>(Item("/data/x", 40), fixture.Root.Get());
  fixture.List->Add(Ref<IHierarchicalObject>(object), false);
  fixture.List->Add(Ref<IHierarchicalObject>(object), false);
  fixture.Offer("/data/x", 40); // another object, same path and key
  fixture.Offer("/data/x", 41); // lands before the entry of the same path
  // Four offers of one path, by the same object and by others, at 40 and then 41, leave a single
  // entry.
  EXPECT_EQ(fixture.List->GetCount(), 1);
  fixture.Offer("/data/y", 30);
  // x shrinks from 41 to 35 without the duplicate check and still stays ahead of y with 30.
  fixture.Offer("/data/x", 35);
  for (const char* name : {"/data/t0", "/data/t1", "/data/t2"}) fixture.Offer(name, 100, true);
  // The same three paths in another order, so a search by size may land on a neighbour of equal
  // size instead of the path itself.
  for (const char* name : {"/data/t2", "/data/t0", "/data/t1"}) fixture.Offer(name, 100);
  std::vector<std::string> paths = fixture.Paths();
  // Limiting the range to the actual length keeps the sort valid if the list came out too short;
  // the comparison then reports it.
  std::sort(paths.begin(), paths.begin() + std::min<size_t>(paths.size(), 3)); // the order among ties is the list's
  EXPECT_EQ(paths, (std::vector<std::string>{"/data/t0", "/data/t1", "/data/t2", "/data/x", "/data/y"}));
  EXPECT_EQ(fixture.Sizes(), (std::vector<int64_t>{100, 100, 100, 35, 30}));
}

TEST(TopListOffers, TheDuplicateCheckUpdatesTheEntryAndReordersWhenNeeded) {
  TListFixture fixture(3);
  fixture.Offer("/data/a", 9);
  fixture.Offer("/data/b", 8);
  fixture.Offer("/data/c", 7);
  fixture.Recorder->Take();

  // Grows in place: no re-sort needed.
  fixture.Offer("/data/a", 12, true);
  EXPECT_EQ(fixture.Paths(), (std::vector<std::string>{"/data/a", "/data/b", "/data/c"}));
  // Shrinks below its successors: the list is sorted again and the threshold follows the new last.
  fixture.Offer("/data/a", 2, true);
  EXPECT_EQ(fixture.Paths(), (std::vector<std::string>{"/data/b", "/data/c", "/data/a"}));
  EXPECT_EQ(fixture.Sizes(), (std::vector<int64_t>{8, 7, 2}));
  EXPECT_EQ(fixture.List->GetMinSizeNeeded(), 3);
  // A move is reported as a change, not as a removal followed by an addition.
  EXPECT_EQ(fixture.Recorder->Take(), (std::vector<TEvent>{{cChanged, "/data/a", 12}, {cChanged, "/data/a", 2}}));

  // The freed room is open again: 5 now beats the shrunk entry.
  fixture.Offer("/data/d", 5);
  EXPECT_EQ(fixture.Sizes(), (std::vector<int64_t>{8, 7, 5}));
}

// The duplicate check goes by the paths the list noted for its copies: after removals, evictions
// and moves every entry is still found by its path, the trailing delimiter aside, and a new
// path is not taken for one of them.
TEST(TopListOffers, TheDuplicateCheckFindsEachEntryAfterTheListChanged) {
  // With room for 4, the list holds a, b, c and d; e with 5 is refused, being below d's 6.
  TListFixture fixture(4);
  for (auto [path, size] : std::vector<std::pair<const char*, int64_t>>{
           {"/data/a", 9}, {"/data/b", 8}, {"/data/c", 7}, {"/data/d", 6}, {"/data/e", 5}})
    fixture.Offer(path, size, true);
  fixture.List->RemovePath("/data/b");
  fixture.Offer("/data/c", 1, true); // moves to the end
  fixture.Offer("/data/f", 3, true);
  EXPECT_EQ(fixture.Paths(), (std::vector<std::string>{"/data/a", "/data/d", "/data/f", "/data/c"}));
  // The four entries are offered again at 4, d with a trailing delimiter. If one were not found by
  // its path, a second entry would push another out and the sizes would not be four times 4.
  for (const char* path : {"/data/a", "/data/d/", "/data/f", "/data/c"}) fixture.Offer(path, 4, true);
  EXPECT_EQ(fixture.Sizes(), (std::vector<int64_t>{4, 4, 4, 4}));
  EXPECT_EQ(fixture.List->ToArray().size(), 4u);
  // "/data/aa" begins with the path of an existing entry but has to count as new; it enters at the
  // front, and one of the 4s drops out.
  fixture.Offer("/data/aa", 20, true);
  EXPECT_EQ(fixture.Paths().front(), "/data/aa");
  EXPECT_EQ(fixture.List->ToArray().size(), 4u);
}

// A file listed again keeps its one entry and takes the new size, in a full list of many entries
// and also after the list's own Delete and Insert moved every entry by one.
TEST(TopListOffers, AFileListedAgainKeepsOneEntryWithTheNewSize) {
  for (const bool moved : {false, true}) {
    TListFixture fixture(100);
    // Sizes rise from 1000 to 1299, so the list ends with f200 to f299 and nearly every offer
    // shifts the entries already there.
    for (int i = 0; i < 300; ++i) fixture.Offer("/data/f" + std::to_string(i), 1000 + i, true);
    if (moved) {
      Ref<IHierarchicalObject> first = fixture.List->GetItem(0);
      // Takes f299 from the front and puts it at the end: after the Delete 99 entries remain, so
      // index 99 is the position behind the last. The positions of the others move down by one.
      fixture.List->Delete(0);
      fixture.List->Insert(99, first);
    }
    ASSERT_EQ(fixture.List->ToArray().size(), 100u);
    for (int i = 200; i < 300; ++i) fixture.Offer("/data/f" + std::to_string(i), 5000 + i, true);
    // One below the threshold is still an entry's new size, not a new entry.
    fixture.Offer("/data/f250", 1, true);
    // Sizes are added up per path, so an entry held twice would show as a wrong sum as well as in
    // the entry count below.
    std::map<std::string, int64_t> sizes;
    for (const auto& entry : fixture.List->ToArray()) sizes[entry->GetFullPath()] += entry->GetSize();
    ASSERT_EQ(sizes.size(), 100u) << moved;
    EXPECT_EQ(fixture.List->ToArray().size(), 100u) << moved;
    for (int i = 200; i < 300; ++i)
      EXPECT_EQ(sizes["/data/f" + std::to_string(i)], i == 250 ? 1 : 5000 + i) << i << " " << moved;
    // f250 now has size 1, the smallest of the 100, so it must have moved to the end.
    EXPECT_EQ(fixture.Paths().back(), "/data/f250") << moved;
  }
}

// Offered again in another spelling, an entry is found as SamePath holds it: POSIX paths exactly
// (a trailing delimiter aside), the Windows form ignoring case.
TEST(TopListOffers, TheDuplicateCheckComparesEachPathFormAsPathsCompare) {
  // Same tells whether the second offer updates the entry or becomes a second one. "/data/a " with
  // its trailing space is another file, whereas a trailing delimiter makes no difference in either
  // path form.
  struct TCase {
    const char* Root;
    const char* Entry;
    const char* Offer;
    bool Same;
  };
  for (const TCase& c : std::vector<TCase>{{"/data", "/data/a", "/data/a/", true},
                                           {"/data", "/data/a", "/data/A", false},
                                           {"/data", "/data/a", "/data/a ", false},
                                           {"C:\\Data", "C:\\Data\\a.bin", "c:\\data\\A.BIN", true},
                                           {"C:\\Data", "C:\\Data\\a.bin", "C:\\Data\\a.bin\\", true},
                                           {"C:\\Data", "C:\\Data\\a.bin", "C:\\Data\\b.bin", false}}) {
    TListFixture fixture(3, false, c.Root);
    fixture.Offer(c.Entry, 9, true);
    fixture.Offer(c.Offer, 4, true);
    EXPECT_EQ(fixture.List->ToArray().size(), c.Same ? 1u : 2u) << c.Entry << " / " << c.Offer;
    // Holds in both outcomes: 4 is either the entry's new size or the smaller of two entries.
    EXPECT_EQ(fixture.Sizes().back(), 4) << c.Entry << " / " << c.Offer;
  }
}

// Copying a supplied column tells the root's observers; one that reads the list then must not
// find it locked.
class TListReader : public TInterfacedObject, public virtual IObserver<Ref<IHierarchicalObject>> {
public:
  // The pointer does not keep the list alive, so the reader has to be detached before the list
  // goes.
  explicit TListReader(TTopSizeFileList* pList) : fList(pList) {}
  void ReceiveNotification(const Ref<IHierarchicalObject>&, TElementOperation pOperation) override {
    // ToArray() needs the list's lock, so a notification sent while that lock is held would get
    // stuck here. Reads sums the entries seen, not the calls.
    if (pOperation == cChanged) Reads += static_cast<int>(fList->ToArray().size());
  }
  std::atomic<int> Reads{0};

private:
  TTopSizeFileList* fList;
};

TEST(TopListOffers, AnUpdateTellsTheRootsObserversWithoutHoldingTheList) {
  TListFixture fixture(3);
  Ref<TListReader> reader = Make<TListReader>(fixture.List.Get());
  // Attached to the root, not to the list, because the copying of a supplied column is announced
  // there.
  fixture.Root->Attach(reader);
  // Same path and size, different owner: the first offer creates the entry, the second updates it
  // with a new value for the column.
  for (const char* owner : {"alice", "bob"}) {
    Ref<TTopItem> item = Make<TTopItem>("/data/a", 9, 9, 0);
    item->Owner = owner;
    fixture.List->Add(Ref<IHierarchicalBase>(item), true);
  }
  EXPECT_EQ(fixture.List->GetCount(), 1);
  // Above zero means that a change was reported while the list held an entry, and that the reader
  // could read it.
  EXPECT_GT(reader->Reads.load(), 0);
  // Detached before the fixture disposes the list and the root, so no late notification reaches
  // the reader's pointer.
  fixture.Root->Detach(reader);
}

// By size on storage the keys are 10, 200 and 150. The sparse file is the largest by plain size
// but the smallest here, so it is evicted, and the threshold becomes 150 + 1.
TEST(TopListOffers, TheKeyIsTheSizeOnStorageWhenAsked) {
  TListFixture fixture(2, true);
  fixture.Offer("/data/sparse", 1000, false, 10);
  fixture.Offer("/data/dense", 100, false, 200);
  fixture.Offer("/data/middle", 500, false, 150);
  EXPECT_EQ(fixture.Paths(), (std::vector<std::string>{"/data/dense", "/data/middle"}));
  EXPECT_EQ(fixture.List->GetMinSizeNeeded(), 151);

  fixture.Recorder->Take();
  // Reset sets a new capacity and key, empties the list and reports both entries as removed. With
  // room for one and plain size as key, sparse with 1000 now wins over dense with 100.
  fixture.List->Reset(1, false);
  EXPECT_EQ(fixture.List->GetCount(), 0);
  EXPECT_EQ(fixture.Recorder->Take().size(), 2u);
  EXPECT_EQ(fixture.List->GetMinSizeNeeded(), 1);
  fixture.Offer("/data/sparse", 1000, false, 10);
  fixture.Offer("/data/dense", 100, false, 200);
  EXPECT_EQ(fixture.Paths(), (std::vector<std::string>{"/data/sparse"}));
}

TEST(TopListOffers, WindowsVolumesKeepSystemFilesOutButSlashRootsDoNot) {
  struct TCase {
    std::string Path;
    uint32_t Attributes;
  };
  const uint32_t system = 1u << TAttributes::System;
  // Every rejected path has a single reason: boot.sys its System attribute, the other two their
  // folder, as their attributes are 0. kept.bin shows that ordinary files on the same volume get
  // in.
  std::vector<TCase> windows = {{"C:\\Data\\boot.sys", system},
                                {"C:\\System Volume Information\\tracking.log", 0},
                                {"C:\\$Recycle.Bin\\S-1-5-21\\$R1.iso", 0},
                                {"C:\\Data\\kept.bin", 0}};
  TListFixture windowsList(10, false, "C:\\Data");
  for (const TCase& c : windows) windowsList.Offer(c.Path, 100, false, -1, c.Attributes);
  EXPECT_EQ(windowsList.Paths(), (std::vector<std::string>{"C:\\Data\\kept.bin"}));

  // Here the files have the System attribute and two also lie in folders of those names, yet they
  // stay: the rule belongs to the Windows path form.
  TListFixture slashList(10, false, "/");
  for (const std::string path : {"/data/boot.sys", "/System Volume Information/x", "/$Recycle.Bin/x"})
    slashList.Offer(path, 100, false, -1, system);
  EXPECT_EQ(slashList.List->GetCount(), 3);
}

TEST(TopListRemovePath, RemovesAPathAndWhatLiesBelowItOnlyAtADelimiter) {
  struct TCase {
    std::string Root;
    std::vector<std::string> Entries;
    std::string Removed;
    std::vector<std::string> Kept;
  };
  // Each case sets an entry below the removed path against a near miss: "/data2" shares the prefix
  // without a delimiter, "/other/data" has the name further down, and "a.bin2" extends a file
  // name. "/" takes everything, although it ends in its delimiter itself.
  std::vector<TCase> cases = {
      {"/data", {"/data/a.bin", "/data/sub/b.bin", "/data2/x.bin", "/other/data/c.bin"}, "/data",
       {"/data2/x.bin", "/other/data/c.bin"}},
      {"/data", {"/data/a.bin", "/data/sub/b.bin"}, "/data/sub/", {"/data/a.bin"}},
      {"/data", {"/data/a.bin", "/data/a.bin2"}, "/data/a.bin", {"/data/a.bin2"}},
      // Native paths compare exactly.
      {"/data", {"/Data/a.bin"}, "/data", {"/Data/a.bin"}},
      {"/", {"/a.bin", "/data/b.bin"}, "/", {}},
      {"C:\\Data", {"C:\\Data\\x.bin", "C:\\Data2\\x.bin", "C:\\DATA\\sub\\y.bin"}, "c:\\data", {"C:\\Data2\\x.bin"}},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Removed);
    TListFixture fixture(10, false, c.Root);
    int64_t size = 100;
    // Falling sizes keep the entries in the order they are written in, so Kept can be compared in
    // order.
    for (const std::string& path : c.Entries) fixture.Offer(path, size--);
    fixture.Recorder->Take();
    fixture.List->RemovePath(c.Removed);
    EXPECT_EQ(fixture.Paths(), c.Kept);
    size_t removed = 0;
    for (const TEvent& e : fixture.Recorder->Take()) removed += e.Operation == cRemove ? 1 : 0;
    // One removal is reported per dropped entry, and none where nothing matched.
    EXPECT_EQ(removed, c.Entries.size() - c.Kept.size());
  }
}

TEST(TopListRemovePath, AnEmptyPathIsRefused) {
  TListFixture fixture(3);
  fixture.Offer("/data/a", 5);
  // Caught by hand instead of with EXPECT_THROW, because the message has to name the parameter and
  // the reason.
  try {
    fixture.List->RemovePath("");
    FAIL() << "no exception";
  } catch (const EInvalidArgumentValue& e) {
    EXPECT_NE(e.Message().find("pPath"), std::string::npos);
    EXPECT_NE(e.Message().find("Must not be empty."), std::string::npos);
  }
  // The refusal comes before any change, so the entry is still there.
  EXPECT_EQ(fixture.List->GetCount(), 1);
}

TEST(TopListRemovePath, AListWithRoomAgainTakesFilesBelowTheFormerThreshold) {
  TListFixture fixture(2);
  fixture.Offer("/data/keep/a", 9);
  fixture.Offer("/data/rescan/b", 7);
  ASSERT_EQ(fixture.List->GetMinSizeNeeded(), 8);
  // The full list asked for 8. If that threshold outlived the removal, the 7 offered below would
  // be refused although a place is free.
  fixture.List->RemovePath("/data/rescan");
  // The rescanned branch offers its file again; it must find its place.
  fixture.Offer("/data/rescan/b", 7);
  EXPECT_EQ(fixture.Sizes(), (std::vector<int64_t>{9, 7}));
}

TEST(TopListLifeCycle, ClearEmptiesAndDisposeEndsTheList) {
  TListFixture fixture(2);
  fixture.Offer("/data/a", 9);
  fixture.Offer("/data/b", 7);
  fixture.Recorder->Take();

  // Clear() reports every entry as removed and sets the threshold back to 1, but the list stays
  // usable: c with 3 enters afterwards.
  fixture.List->Clear();
  EXPECT_EQ(fixture.List->GetCount(), 0);
  EXPECT_EQ(fixture.List->GetMinSizeNeeded(), 1);
  EXPECT_EQ(fixture.Recorder->Take().size(), 2u);
  fixture.Offer("/data/c", 3);
  EXPECT_EQ(fixture.List->GetCount(), 1);

  fixture.List->Dispose();
  EXPECT_EQ(fixture.List->GetCount(), 0);
  // The addition of c dates from before Dispose(), which itself reports the removal of what was
  // left.
  EXPECT_EQ(fixture.Recorder->Take(), (std::vector<TEvent>{{cAdd, "/data/c", 3}, {cRemove, "/data/c", 3}}));
  // 50 would have fitted by size and room; it is ignored because the list is disposed, and without
  // an event.
  fixture.Offer("/data/d", 50);
  EXPECT_EQ(fixture.List->GetCount(), 0);
  EXPECT_TRUE(fixture.Recorder->Take().empty());
}

// The list itself is not disposed here, so it has to notice the state of its root when an offer
// arrives.
TEST(TopListLifeCycle, OffersAfterTheRootIsDisposedAreIgnored) {
  TListFixture fixture(2);
  fixture.Root->Dispose();
  fixture.Offer("/data/a", 9);
  EXPECT_EQ(fixture.List->GetCount(), 0);
}

TEST(TopListLifeCycle, AddRangeMergesWithTheDuplicateCheck) {
  TListFixture fixture(3);
  fixture.Offer("/data/a", 9);
  // A plain list without size order or limit; it holds one path that the target knows and one that
  // is new.
  Ref<IConcurrentList<Ref<IHierarchicalObject>>> other = TConcurrentList<Ref<IHierarchicalObject>>::CreateList();
  other->Add(Make<THierarchicalObject>(Item("/data/a", 4), fixture.Root.Get()));
  other->Add(Make<THierarchicalObject>(Item("/data/b", 6), fixture.Root.Get()));
  fixture.List->AddRange(other);
  // The merged size replaces the old one even though it is smaller: a goes from 9 to 4 and falls
  // behind b.
  EXPECT_EQ(fixture.Paths(), (std::vector<std::string>{"/data/b", "/data/a"}));
  EXPECT_EQ(fixture.Sizes(), (std::vector<int64_t>{6, 4}));
}

// Validity from a set of deleted paths, as the root's operations would tell.
class TCheckedTopList : public TTopSizeFileList {
public:
  using TTopSizeFileList::TTopSizeFileList;
  // Locked, since the list's worker may read the set in CheckIfValid() while a test adds to it.
  void DeleteFile(const std::string& pPath) {
    std::lock_guard<std::mutex> lock(fMutex);
    fDeleted.insert(pPath);
  }

protected:
  // Makes the refresh run its validity check although this root is not live; CheckIfValid() then
  // decides by the set instead of the disk.
  bool CanCheckValidity() override { return true; }
  bool CheckIfValid(const Ref<IHierarchicalObject>& pEntry) override {
    std::lock_guard<std::mutex> lock(fMutex);
    return !fDeleted.contains(pEntry->GetFullPath());
  }

private:
  std::mutex fMutex;
  std::set<std::string> fDeleted;
};

TEST(TopListRefresh, DropsTheEntriesWhoseFilesAreGone) {
  TListFixture<TCheckedTopList> fixture(5);
  for (auto [path, size] : std::vector<std::pair<std::string, int64_t>>{{"/data/a", 9}, {"/data/b", 7}, {"/data/c", 5}})
    fixture.Offer(path, size);
  // Emptied before the refresh, so that the two events waited for below can only be the removals.
  fixture.Recorder->Take();
  fixture.List->DeleteFile("/data/a");
  fixture.List->DeleteFile("/data/c");

  fixture.List->Refresh();
  // Refresh() leaves the work to the list's worker, so the entries may be read only after both
  // removals have arrived.
  ASSERT_TRUE(fixture.Recorder->WaitForEvents(2));
  EXPECT_EQ(fixture.Paths(), (std::vector<std::string>{"/data/b"}));
  // Collected in a set, as the order in which the worker reports the removals is left open.
  std::set<std::string> removed;
  for (const TEvent& e : fixture.Recorder->Take())
    if (e.Operation == cRemove) removed.insert(e.Path);
  EXPECT_EQ(removed, (std::set<std::string>{"/data/a", "/data/c"}));
}

// A live root of local paths: the list itself finds out which files are gone from the disk.
TEST(TopListRefresh, ALiveLocalRootDropsTheFilesDeletedFromTheDisk) {
  namespace fs = std::filesystem;
  kiv::test::TTempDir folder("kiv-toplist");
  const fs::path dir = folder.Path();
  // The files hold one byte, while the sizes offered below are made up: the refresh is about
  // whether a file exists, not about its size.
  for (const char* name : {"a", "b", "c"}) std::ofstream(dir / name) << "x";
  TListFixture fixture(5, false, dir.string() + "/");
  // Marks the root as live, which the list needs in order to check its entries against the disk;
  // the plain TTopSizeFileList is used here, without an override.
  fixture.Root->IncludeStates({TRootState::rsLive});
  for (auto [name, size] : std::vector<std::pair<std::string, int64_t>>{{"a", 9}, {"b", 7}, {"c", 5}})
    fixture.Offer((dir / name).string(), size);
  fixture.Recorder->Take();
  fs::remove(dir / "a");
  fs::remove(dir / "c");
  fixture.List->Refresh();
  ASSERT_TRUE(fixture.Recorder->WaitForEvents(2));
  EXPECT_EQ(fixture.Paths(), (std::vector<std::string>{(dir / "b").string()}));
}

TEST(TopListConcurrency, ManyThreadsOfferingAtOnceLeaveExactlyTheLargest) {
  constexpr int cThreads = 8, cItems = 32000, cMax = 50;
  TListFixture fixture(cMax);
  std::vector<std::thread> threads;
  for (int t = 0; t < cThreads; ++t)
    threads.emplace_back([&, t] {
      // Thread t takes t, t + 8, t + 16 and so on, so no index is offered by two threads. The
      // repeated offers have k divisible by 8 and therefore all come from thread 0, while the
      // other threads go on adding and evicting.
      for (int k = t; k < cItems; k += cThreads) {
        // A permutation of 1..cItems spread over the threads; every eighth is offered again with
        // the duplicate check, as a refresh does.
        const int64_t size = (static_cast<int64_t>(k) * 7919) % cItems + 1;
        fixture.Offer("/data/f" + std::to_string(size), size);
        // The entry may have been evicted since the line above; the repeat must then neither bring
        // in a size that is too small nor leave a second entry.
        if (k % 8 == 0) fixture.Offer("/data/f" + std::to_string(size), size, true);
      }
    });
  // The results are read only after every thread has finished.
  for (std::thread& thread : threads) thread.join();

  std::vector<int64_t> expected;
  // The 50 largest sizes, 32000 down to 31951, whatever order the threads ran in.
  for (int64_t size = cItems; size > cItems - cMax; --size) expected.push_back(size);
  EXPECT_EQ(fixture.Sizes(), expected);
  // The smallest kept size is 31951, so the next file needs 31952, which is 32000 - 50 + 2.
  EXPECT_EQ(fixture.List->GetMinSizeNeeded(), cItems - cMax + 2);
  // What the observer was told adds up to what the list holds.
  std::set<IHierarchicalObject*> held;
  for (const auto& entry : fixture.List->ToArray()) held.insert(entry.Get());
  // Compares the objects themselves: an eviction without its notification, or one reported twice
  // in place of another, would make the two sets differ.
  EXPECT_EQ(fixture.Recorder->Live(), held);
}

} // namespace
} // namespace kiv::toplist_test
