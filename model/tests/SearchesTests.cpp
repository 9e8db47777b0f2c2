// Search result lists (what their observers learn, conditional deletion, following the roots),
// the subfolder order, the search base and the container that registers searches and keeps one
// result list per search identifier.
#include "testsupport/Kiv.Test.Objects.h"

#include "expressions/Kiv.Expressions.Interfaces.h"
#include "lib/core/Kiv.Process.h"
#include "lib/core/Kiv.Progress.h"
#include "model/Kiv.RaziRovorAzidodovir.Lists.h"
#include "model/Kiv.RaziRovorAzidodovir.Root.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "model/Kiv.RaziRovorAzidodovir.Search.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/concurrency/ThreadPool.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace kiv::search_test {
// Called below with "pptx" so that the check for missing readers has something to report. The
// caller keeps the returned function and calls it before the test ends; otherwise later tests
// would still run without that reader.
std::function<void()> WithoutContentReader(std::string_view pExtension);
}

using namespace kiv;
using namespace kiv::objects_test;
using namespace kiv::search_test;
using S = TSearchState;
using Op = TElementOperation;
using TObject = Ref<IHierarchicalObject>;

namespace {

// Keeps each notification as a pair of item and operation, in the order of arrival. The lock is
// needed because lists are also filled from pool threads, so a notification may arrive while the
// test reads.
template <class T>
class TRecorder : public TInterfacedObject, public virtual IObserver<T> {
public:
  void ReceiveNotification(const T& pItem, TElementOperation pOperation) override {
    std::lock_guard<std::mutex> lock(fLock);
    fSeen.emplace_back(pItem, pOperation);
  }
  // Returns a copy made under the lock, so a test can walk through the result while further
  // notifications come in.
  std::vector<std::pair<T, TElementOperation>> Seen() {
    std::lock_guard<std::mutex> lock(fLock);
    return fSeen;
  }
  // Lets a test drop what its own preparation caused, so that later expectations see only the
  // steps that follow.
  void Forget() {
    std::lock_guard<std::mutex> lock(fLock);
    fSeen.clear();
  }

private:
  std::mutex fLock;
  std::vector<std::pair<T, TElementOperation>> fSeen;
};
using TObjectRecorder = TRecorder<TObject>;

// A root that reports what its elements do, and may offer a remote service.
class TObservedRoot : public TBaseRoot {
public:
  using TBaseRoot::TBaseRoot;
  Ref<IHierarchicalElement> GetHierarchicalObject() override { return nullptr; }
  void Scan() override {}
  // Null unless a test sets Service, so an ordinary observed root offers no remote service.
  Ref<IRemoteStorageService> GetRemoteStorageService() override { return Service; }
  Ref<IRemoteStorageService> Service;
};

// A service that does no work: it answers with the state it was given and counts how often its
// sign-in was reset.
class TTestService : public TInterfacedObject, public virtual IRemoteStorageService {
public:
  explicit TTestService(TAuthenticationState pState) : State(pState) {}
  void Delete(const Ref<IHierarchicalObject>&, bool) override {}
  void Upload(const std::string&, const Ref<IHierarchicalObject>&, uint32_t) override {}
  void Download(const Ref<IHierarchicalObject>&, const std::string&) override {}
  void Copy(const std::string&, const std::string&) override {}
  void CreateFolder(const std::string&, const std::string&, const std::string&) override {}
  void Authenticate(bool) override {}
  TAuthenticationState GetAuthenticationState() override { return State; }
  // State stays as it is, so a test reads the effect from the counter alone.
  void ResetAuthentication() override { ++Resets; }
  TAuthenticationState State;
  int Resets = 0;
};

// An element with children of its own, as a group of duplicates is.
class TGroupElement : public TTestElement, public virtual IHierarchicalParent {
public:
  using TTestElement::TTestElement;
  std::vector<TObject> GetChildren() override { return Children; }
  std::vector<TObject> Children;
};

// Takes the name from what follows the last slash or backslash: "/g/inner/x1" gives "x1". A path
// without a separator is its own name, because find_last_of then returns npos and adding 1 wraps
// to 0. A path that ends in a separator gives an empty name.
Ref<TTestElement> Item(const std::string& pPath, IHierarchicalRoot* pRoot = nullptr) {
  auto item = Make<TTestElement>(pRoot, nullptr, pPath.substr(pPath.find_last_of("/\\") + 1));
  item->Texts[TViewType::vt_DisplayPath] = pPath;
  return item;
}

std::string SearchesNameOf(const TObject& pObject) { return pObject->GetFormattedString(VT(TViewType::vt_Name)); }

// Picks the names reported with one operation and keeps their order, so a test can check the
// sequence of removals without the additions in between.
std::vector<std::string> Names(const std::vector<std::pair<TObject, Op>>& pSeen, Op pOperation) {
  std::vector<std::string> names;
  for (const auto& [item, operation] : pSeen)
    if (operation == pOperation) names.push_back(SearchesNameOf(item));
  return names;
}

// Works on the array ToArray returns, in list order. Results added by pool threads have no fixed
// order, so such tests sort the names first.
std::vector<std::string> Names(const Ref<THierarchicalObjectList>& pList) {
  std::vector<std::string> names;
  for (const TObject& item : pList->ToArray()) names.push_back(SearchesNameOf(item));
  return names;
}

Ref<IObservable<TObject>> ObserversOf(const Ref<THierarchicalObjectList>& pList) {
  return QueryDelegated<IObservable<TObject>>(pList);
}

// A search whose run is one work item per given name; each adds a result to the lists of its
// identifiers.
class TScriptedSearch : public TBaseSearch {
public:
  TScriptedSearch() = default;
  Ref<TSearchExpressions> GetSearchExpressions() override { return nullptr; }
  int GetProgress() override { return -1; }

  // Start comes first so that the search is under way under its identifiers before a work item can
  // add a result. With no names the list of work items is empty and nothing is ever added.
  void Run(const TPresenterIDs& pIdentifiers, std::vector<std::string> pNames) {
    Start(pIdentifiers);
    Ref<TSearchResultLists> lists = TSearchContainer::Instance()->GetSearchCollection();
    // All at once: added one by one, the pool could run dry between two and the search end early.
    IWorkItems items;
    for (const std::string& name : pNames)
      items.push_back(TAsyncProcedure::CreateNoAdd(
          [=] {
            // The lambda holds copies of the identifiers, the name and the reference to the lists,
            // since it may run after Run has returned. Each identifier gets an element of its own,
            // so two lists never share a result object.
            for (const TGUID& id : pIdentifiers) lists->GetItem(id)->Add(TObject(Item("/found/" + name)));
          },
          nullptr, nullptr, nullptr));
    GetThreadPool()->AddWorkItems(items, TPriority::Normal);
  }
  int Disposed = 0;
  // Counts before passing on to the base class, so a test can tell that replacing a search
  // disposes of it exactly once.
  void Dispose() override {
    ++Disposed;
    TBaseSearch::Dispose();
  }
};

// Polls up to 1000 times with 10 ms between, so it gives up after roughly ten seconds. The last
// check after the loop catches a condition that became true during the final sleep.
bool SearchesWaitUntil(const std::function<bool()>& pCondition) {
  for (int i = 0; i < 1000; ++i) {
    if (pCondition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return pCondition();
}

// The two identifiers differ only in their last byte, so a comparison that skipped the end of the
// GUID would mix up their lists.
const TGUID IdA{0x6C1D2E3F, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x0A}};
const TGUID IdB{0x6C1D2E3F, 0, 0x4000, {0x80, 0, 0, 0, 0, 0, 0, 0x0B}};

class SearchContainerTest : public ::testing::Test {
protected:
  // The container is one shared instance. Disposing of it after each test keeps registered
  // searches, roots and result lists from reaching the next one.
  void TearDown() override { TSearchContainer::DisposeInstance(); }
  Ref<ISearchContainer> Container() { return TSearchContainer::Instance(); }
};

} // namespace

// ---- The result list --------------------------------------------------------------------------

TEST(SearchResultList, RemovingReportsEvenAnItemThatWasNotThere) {
  auto roots = Make<TDSMCustomRoots>();
  Ref<TSearchResultList> list = TSearchResultList::Create(Ref<IScanRoots>(roots));
  auto seen = Make<TObjectRecorder>();
  // Attached before the item is added, so the recorder also sees the addition; the check below
  // filters for removals.
  ObserversOf(list)->Attach(Ref<IObserver<TObject>>(seen));
  TObject a(Item("/a")), stranger(Item("/stranger"));
  list->Add(a);
  // The index is -1 because the item was never in the list, yet observers are told of the removal
  // all the same. Code that reacts to a removal must therefore cope with items it has not seen.
  EXPECT_EQ(list->Remove(stranger), -1);
  EXPECT_EQ(list->Remove(a), 0);
  EXPECT_EQ(Names(seen->Seen(), Op::tvoRemove), (std::vector<std::string>{"stranger", "a"}));
  EXPECT_EQ(list->GetCount(), 0);
  list->Dispose();
}

TEST(SearchResultList, ConditionalDeletion) {
  // Left holds the names that remain in list order, Reported the removed names in the order
  // observers hear of them.
  struct TCase {
    const char* Name;
    std::vector<std::string> Items;
    std::vector<std::string> Matching;
    bool Cancelled;
    std::vector<std::string> Left;
    std::vector<std::string> Reported;
  };
  // In the second case the list is walked from d down to a, so c is reported before a, while b and
  // d keep their order. Walking backwards means a removal does not shift the items still to be
  // looked at.
  const TCase cases[] = {
      {"empty list", {}, {"a"}, false, {}, {}},
      {"last to first", {"a", "b", "c", "d"}, {"a", "c"}, false, {"b", "d"}, {"c", "a"}},
      {"cancelled", {"a", "b"}, {"a", "b"}, true, {"a", "b"}, {}},
      {"nothing matches", {"a", "b"}, {}, false, {"a", "b"}, {}},
  };
  auto roots = Make<TDSMCustomRoots>();
  for (const TCase& c : cases) {
    Ref<TSearchResultList> list = TSearchResultList::Create(Ref<IScanRoots>(roots));
    for (const std::string& name : c.Items) list->Add(TObject(Item("/" + name)));
    auto seen = Make<TObjectRecorder>();
    ObserversOf(list)->Attach(Ref<IObserver<TObject>>(seen));
    auto progress = Make<TDummyProgressControl>();
    // Cancelled before the call, so no item is examined: both matching items stay and nothing is
    // reported.
    if (c.Cancelled) progress->Cancel();
    std::vector<std::string> matching = c.Matching;
    Query<IDeleteConditional>(list)->DeleteConditional(
        [&](const TObject& pItem) { return std::ranges::count(matching, SearchesNameOf(pItem)) > 0; },
        Ref<IKivProgressControl>(progress));
    EXPECT_EQ(Names(list), c.Left) << c.Name;
    EXPECT_EQ(Names(seen->Seen(), Op::tvoRemove), c.Reported) << c.Name;
    // The position advances once per examined item, whether it matches or not: four items with two
    // matches end at 4. After a cancelled run it is still 0.
    EXPECT_EQ(progress->GetPosition(), c.Cancelled ? 0 : static_cast<int64_t>(c.Items.size())) << c.Name;
    list->Dispose();
  }
}

TEST(SearchResultList, AGroupStaysWhileItsMatchingChildrenAreReportedRemoved) {
  auto roots = Make<TDSMCustomRoots>();
  Ref<TSearchResultList> list = TSearchResultList::Create(Ref<IScanRoots>(roots));
  auto group = Make<TGroupElement>(nullptr, nullptr, "group");
  auto inner = Make<TGroupElement>(nullptr, nullptr, "inner");
  inner->Children = {TObject(Item("/g/inner/x1"))};
  // One matching child, one matching child that has children itself, and one that must stay. This
  // covers the descent into nested groups as well as the filter.
  group->Children = {TObject(Item("/g/x2")), TObject(inner), TObject(Item("/g/keep"))};
  list->Add(TObject(group));
  list->Add(TObject(Item("/x3")));
  auto seen = Make<TObjectRecorder>();
  ObserversOf(list)->Attach(Ref<IObserver<TObject>>(seen));
  // Without a progress control of the caller's the list uses one of its own.
  Query<IDeleteConditional>(list)->DeleteConditional(
      [](const TObject& pItem) { return SearchesNameOf(pItem).starts_with("x") || SearchesNameOf(pItem) == "inner"; }, nullptr);
  // The condition does not match "group" itself, so it stays in the list, while x3 is a matching
  // item of the list and goes.
  EXPECT_EQ(Names(list), (std::vector<std::string>{"group"}));
  // Per item from the last: the item; for the group its descendants in post-order.
  EXPECT_EQ(Names(seen->Seen(), Op::tvoRemove), (std::vector<std::string>{"x3", "x2", "x1", "inner"}));
  EXPECT_EQ(group->Children.size(), 3u) << "children only reported, never taken from their group";
  list->Dispose();
}

TEST(SearchResultList, FollowsTheRootsForChangesOnlyUntilDisposed) {
  auto roots = Make<TDSMCustomRoots>();
  // One root is there before the list is created and one is added afterwards, because the list has
  // to follow both kinds.
  auto early = Make<TObservedRoot>("/early");
  roots->Add(Ref<IHierarchicalRoot>(early));
  Ref<TSearchResultList> list = TSearchResultList::Create(Ref<IScanRoots>(roots));
  auto seen = Make<TObjectRecorder>();
  ObserversOf(list)->Attach(Ref<IObserver<TObject>>(seen));
  auto late = Make<TObservedRoot>("/late");
  roots->Add(Ref<IHierarchicalRoot>(late));
  TObject inList(Item("/early/in")), notInList(Item("/late/out"));
  list->Add(inList);
  // Drops the addition of the item, so that the total of two further down counts only what the
  // roots report.
  seen->Forget();

  // Changes are passed on even for an item the list does not hold, here "out". The addition and
  // the removal that follow must leave both the observers and the count of 1 untouched.
  early->Notify(inList, Op::tvoChanged);
  late->Notify(notInList, Op::tvoChanged);
  early->Notify(notInList, Op::tvoAdd);
  late->Notify(inList, Op::tvoRemove);
  EXPECT_EQ(Names(seen->Seen(), Op::tvoChanged), (std::vector<std::string>{"in", "out"}));
  EXPECT_EQ(seen->Seen().size(), 2u) << "additions and removals inside a root are not mirrored";
  EXPECT_EQ(list->GetCount(), 1);

  // A root that leaves the collection is no longer followed.
  roots->Remove(Ref<IHierarchicalRoot>(late));
  seen->Forget();
  late->Notify(notInList, Op::tvoChanged);
  EXPECT_TRUE(seen->Seen().empty());

  list->Dispose();
  // Disposing empties the list, and observers still attached are told about the item that was
  // left.
  EXPECT_EQ(Names(seen->Seen(), Op::tvoRemove), (std::vector<std::string>{"in"}));
  seen->Forget();
  // Neither a change in a root known before nor a new root may wake the disposed list. If it had
  // stayed attached to the collection, the new root would be followed again.
  early->Notify(inList, Op::tvoChanged);
  roots->Add(Ref<IHierarchicalRoot>(Make<TObservedRoot>("/after")));
  EXPECT_TRUE(seen->Seen().empty());
  EXPECT_EQ(list->RefCount(), 1) << "no root or collection holds the list any more";
  roots->Dispose();
}

// ---- The subfolder order -----------------------------------------------------------------------

TEST(SubfolderComparer, AFolderComesRightBeforeItsSubTree) {
  // The paths are deliberately out of order and mix upper and lower case. The expected result also
  // shows that numbers count by value: 2 comes before 10, though as text "Folder10" would sort
  // before "Folder2".
  auto root = Make<TObservedRoot>("/data");
  std::vector<TObject> items;
  for (const char* path : {"/data/Folder10", "/data/Folder2/sub", "/data/Folder2", "/data/Folder2b", "/data",
                           "/data/folder1"})
    items.push_back(TObject(Item(path, root.Get())));
  auto comparer = Make<TSubfolderComparer>();
  std::stable_sort(items.begin(), items.end(), [&](const TObject& a, const TObject& b) { return comparer->Compare(a, b) < 0; });
  std::vector<std::string> order;
  for (const TObject& item : items) order.push_back(item->GetFormattedString(VT(TViewType::vt_DisplayPath)));
  // Folder2/sub comes before Folder2b because paths are compared with a separator at the end:
  // everything below "/data/Folder2/" stays together, and the similarly named sibling follows
  // after the whole subtree.
  EXPECT_EQ(order, (std::vector<std::string>{"/data", "/data/folder1", "/data/Folder2", "/data/Folder2/sub",
                                             "/data/Folder2b", "/data/Folder10"}));

  // InRoot decides whether the element gets a root, which matters only for the empty path in these
  // cases.
  struct TCase {
    const char* Path;
    bool InRoot;
    const char* ComparePath;
  };
  // A separator is added only where none stands yet, and of the kind the path uses: "C:\Data" gets
  // a backslash, "/data/a/" stays unchanged. An empty path stays empty inside a root and becomes
  // "/" without one.
  const TCase paths[] = {
      {"/data/a", true, "/data/a/"},  {"/data/a/", true, "/data/a/"}, {"", true, ""},
      {"", false, "/"},               {"C:\\Data", true, "C:\\Data\\"}, {"C:\\Data\\", false, "C:\\Data\\"},
  };
  for (const TCase& c : paths)
    EXPECT_EQ(TSubfolderComparer::ComparePath(TObject(Item(c.Path, c.InRoot ? root.Get() : nullptr))), c.ComparePath)
        << c.Path;

  auto token = TCustomCancellationToken::Construct();
  auto cancelled = Make<TSubfolderComparer>(Ref<ICancellationIndicator>(token));
  EXPECT_LT(cancelled->Compare(items[0], items[1]), 0);
  token->Cancel();
  // Once cancelled, the comparer answers 1 whichever way round the two items are given. An order
  // produced after that point means nothing, and a caller has to discard it.
  EXPECT_EQ(cancelled->Compare(items[0], items[1]), 1);
  EXPECT_EQ(cancelled->Compare(items[1], items[0]), 1);
}

// ---- Searches and the container ----------------------------------------------------------------

TEST_F(SearchContainerTest, SearchesCollectTheirResultsUnderTheirIdentifiers) {
  auto search = Make<TScriptedSearch>();
  std::vector<S> states;
  // The search finishes when its work items have run, so the state change may be reported from a
  // pool thread while this thread goes on.
  std::mutex statesLock;
  Container()->GetOnStateChanged().Add([&](const Ref<IInterface>&, S pState) {
    std::lock_guard<std::mutex> lock(statesLock);
    states.push_back(pState);
  });
  Container()->RegisterSearch(Ref<ISearch>(search), {IdA, IdB});
  // Registering ties the search to the container's own collection of roots, so a root added there
  // later is seen by the search too.
  EXPECT_EQ(search->GetSearchRoots(), Container()->GetSearchRoots());
  EXPECT_EQ(Container()->GetSearch(IdB), Ref<ISearch>(search));
  search->Run({IdA, IdB}, {"one", "two", "three"});
  // Results arrive from the pool. Reading the lists before the finished state could find only some
  // of the three names.
  ASSERT_TRUE(SearchesWaitUntil([&] { return Container()->GetState() == S::ssFinished; }));
  EXPECT_EQ(search->GetState(), S::ssFinished);
  for (const TGUID& id : {IdA, IdB}) {
    std::vector<std::string> names = Names(Container()->GetSearchCollection()->GetItem(id));
    // The pool may run the items in any order, so the names are sorted; alphabetically "three"
    // comes before "two".
    std::ranges::sort(names);
    EXPECT_EQ(names, (std::vector<std::string>{"one", "three", "two"}));
  }
  std::lock_guard<std::mutex> lock(statesLock);
  // One search under two identifiers moves the container through each state once, not once per
  // identifier.
  EXPECT_EQ(states, (std::vector<S>{S::ssSearching, S::ssFinished}));
}

TEST_F(SearchContainerTest, ASecondSearchUnderAnIdentifierReplacesTheFirstAndItsResults) {
  Ref<TSearchResultLists> lists = Container()->GetSearchCollection();
  // Records which identifiers gain or lose a result list, separately from what happens inside a
  // list.
  auto keys = Make<TRecorder<TGUID>>();
  QueryDelegated<IObservable<TGUID>>(lists)->Attach(Ref<IObserver<TGUID>>(keys));
  auto first = Make<TScriptedSearch>();
  Container()->RegisterSearch(Ref<ISearch>(first), {IdA});
  // Started directly rather than through Run, so there is no work that could end it. It is still
  // searching when the second one takes its place.
  first->Start({IdA});
  Ref<THierarchicalObjectList> oldList = lists->GetItem(IdA);
  oldList->Add(TObject(Item("/found/early")));
  auto oldSeen = Make<TObjectRecorder>();
  // Attached after the item was added; the recorder therefore shows only what replacing the search
  // does to the old list.
  ObserversOf(oldList)->Attach(Ref<IObserver<TObject>>(oldSeen));

  auto second = Make<TScriptedSearch>();
  Container()->RegisterSearch(Ref<ISearch>(second), {IdA});
  // Registering the second search stops, cancels and disposes of the first within the call, so no
  // waiting is needed here.
  EXPECT_EQ(first->GetState(), S::ssFinished) << "stopped";
  EXPECT_EQ(first->Disposed, 1);
  EXPECT_TRUE(first->IsCancellationRequested());
  EXPECT_EQ(Names(oldSeen->Seen(), Op::tvoRemove), (std::vector<std::string>{"early"}));
  // The last event is the removal: registering drops the old list but does not create a new one.
  // That happens on the first GetItem below, which then reports the addition.
  EXPECT_EQ(keys->Seen().back(), std::make_pair(IdA, Op::tvoRemove));
  EXPECT_EQ(Container()->GetSearch(IdA), Ref<ISearch>(second));
  Ref<THierarchicalObjectList> fresh = lists->GetItem(IdA);
  EXPECT_NE(fresh, oldList);
  EXPECT_EQ(fresh->GetCount(), 0);
  EXPECT_EQ(keys->Seen().back(), std::make_pair(IdA, Op::tvoAdd));

  // An identifier without a search keeps its results when unregistered.
  lists->GetItem(IdB)->Add(TObject(Item("/kept")));
  Container()->UnregisterSearches({IdB});
  EXPECT_EQ(Names(lists->GetItem(IdB)), (std::vector<std::string>{"kept"}));
}

TEST_F(SearchContainerTest, TheContainerFinishesWithItsLastSearch) {
  auto a = Make<TScriptedSearch>(), b = Make<TScriptedSearch>();
  Container()->RegisterSearch(Ref<ISearch>(a), {IdA});
  Container()->RegisterSearch(Ref<ISearch>(b), {IdB});
  // The states are set by hand, so the test decides the order in which the searches end without
  // needing the pool.
  a->SetState(S::ssSearching);
  b->SetState(S::ssSearching);
  EXPECT_EQ(Container()->GetState(), S::ssSearching);
  a->SetState(S::ssFinished);
  EXPECT_EQ(Container()->GetState(), S::ssSearching);
  b->SetState(S::ssStopped);
  // The container stays searching while one search still runs, then takes over the state in which
  // the last one ended, here stopped rather than finished.
  EXPECT_EQ(Container()->GetState(), S::ssStopped);

  // A search stands under two identifiers but is stopped once.
  int stops = 0;
  a->GetOnStateChanged().Add([&](const Ref<IInterface>&, S pState) { stops += pState == S::ssFinished; });
  // This also takes IdB away from b, so from here on a is the only registered search.
  Container()->RegisterSearch(Ref<ISearch>(a), {IdA, IdB});
  a->SetState(S::ssSearching);
  Container()->StopAllSearches();
  EXPECT_EQ(stops, 1);
  EXPECT_EQ(Container()->GetState(), S::ssFinished);

  // The container's handler leaves an unregistered search.
  Container()->UnregisterSearches({IdA, IdB});
  // b is no longer registered, so its new state must not bring the container back to searching.
  b->SetState(S::ssSearching);
  EXPECT_EQ(Container()->GetState(), S::ssFinished);
}

TEST_F(SearchContainerTest, StartingResolvesTheRegisteredSearch) {
  // This has to come before RegisterType: the global container keeps a registration, and with one
  // in place nothing would be thrown. The failed start must not leave a search instance behind
  // either.
  EXPECT_THROW(Container()->StartSearch({IdA}, nullptr), EResolveException);
  EXPECT_FALSE(TBaseSearch::Instance());
  TKivGlobalContainer::RegisterType<ISearch, TScriptedSearch>();
  std::vector<S> told;
  // The handler is attached before the search starts, so it already hears the change to searching.
  // Unregistering later stops the search and brings the second state.
  Container()->StartSearch({IdA}, [&](const Ref<IInterface>&, S pState) { told.push_back(pState); });
  Ref<ISearch> search = Container()->GetSearch(IdA);
  ASSERT_TRUE(search);
  EXPECT_EQ(search->GetState(), S::ssSearching);
  EXPECT_EQ(told, (std::vector<S>{S::ssSearching}));
  Container()->UnregisterSearches({IdA});
  EXPECT_EQ(told, (std::vector<S>{S::ssSearching, S::ssFinished}));
  EXPECT_TRUE(TBaseSearch::Instance());
  // The started search stays reachable through Instance even after it is unregistered, so the test
  // has to let go of it itself.
  TBaseSearch::DisposeInstance();
}

TEST(BaseSearch, ResetStopsARunningSearchAndClearsErrorsAndStatus) {
  auto search = Make<TScriptedSearch>();
  search->Run({IdA}, {});
  // The run without names has no work, so the state is set by hand to make sure that Reset meets a
  // running search.
  search->SetState(S::ssSearching);
  search->GetScanErrors()->Add(TObject(Item("/broken")));
  search->SetStatusInformation("/some/path");
  EXPECT_EQ(search->GetStatusInformation(), "/some/path");
  search->Reset();
  EXPECT_EQ(search->GetState(), S::ssFinished);
  EXPECT_EQ(search->GetScanErrors()->GetCount(), 0);
  EXPECT_EQ(search->GetStatusInformation(), "");
  EXPECT_TRUE(search->IsCancellationRequested());
  // A finished search stays finished.
  search->Reset();
  EXPECT_EQ(search->GetState(), S::ssFinished);
  // This test does not use the fixture, yet Run creates the shared container, so it is disposed of
  // here.
  TSearchContainer::DisposeInstance();
}

TEST_F(SearchContainerTest, FailedSignInsAreResetWhenASearchStarts) {
  // Only the first two states are expected to be reset. A valid sign-in must survive the start of
  // a search, and the others have no failure to clear.
  const TAuthenticationState states[] = {TAuthenticationState::Failed, TAuthenticationState::Cancelled,
                                         TAuthenticationState::Authenticated, TAuthenticationState::Issued,
                                         TAuthenticationState::None};
  std::vector<Ref<TTestService>> services;
  for (TAuthenticationState state : states) {
    auto root = Make<TObservedRoot>("/remote" + std::to_string(services.size()));
    services.push_back(Make<TTestService>(state));
    root->Service = Ref<IRemoteStorageService>(services.back());
    Container()->GetSearchRoots()->Add(Ref<IHierarchicalRoot>(root));
  }
  // The search is not registered, yet its start reaches the services through the roots of the
  // container.
  Make<TScriptedSearch>()->Start({IdA});
  std::vector<int> resets;
  for (const auto& service : services) resets.push_back(service->Resets);
  EXPECT_EQ(resets, (std::vector<int>{1, 1, 0, 0, 0}));
}

TEST(BaseSearch, MissingOfficeReadersWarnOnlyWhenAsked) {
  // Takes the place of the real dialog: it counts the calls, keeps the title, and hands back the
  // chosen answer and tick without waiting for a user.
  struct TPresentation : TInterfacedObject, virtual IDialogPresentation {
    TModalResult Execute(TDialogContent& pContent) override {
      ++Shown;
      Title = pContent.Title;
      pContent.CheckState = Tick;
      return Answer;
    }
    int Shown = 0;
    std::string Title;
    TModalResult Answer = 100;
    bool Tick = false;
  };
  auto presentation = Make<TPresentation>();
  TDialog::SetPresentation(Ref<IDialogPresentation>(presentation));
  std::vector<std::vector<std::string>> started;
  // Records the command line and reports success, so the test starts no real process.
  TProcess::SetStarter([&](const std::vector<std::string>& pArgv, bool, const std::string&) {
    started.push_back(pArgv);
    return true;
  });
  bool warning = true;
  // The switch reads and writes a local variable here, so ticking the box changes no stored
  // setting.
  TBaseSearch::SetIFilterWarningSwitch([&] { return warning; }, [&](bool pOn) { warning = pOn; });

  // All readers there: no dialog.
  EXPECT_EQ(TBaseSearch::CheckIfIFilterMissing(nullptr, false), 11);
  EXPECT_EQ(presentation->Shown, 0);

  std::function<void()> restore = WithoutContentReader("pptx");
  // Not a content search, and the check asked for: no dialog.
  EXPECT_EQ(TBaseSearch::CheckIfIFilterMissing(nullptr, true), 11);
  EXPECT_EQ(presentation->Shown, 0);

  struct TCase {
    TModalResult Answer;
    bool Tick;
    TModalResult Result;
    bool Opened;
  };
  // The ticked case has to be the last one: it turns the warning off, and no dialog would appear
  // for a case after it. Answer 100 becomes result 11; 102 and 101 both become 3, but only 101
  // starts a process.
  for (const TCase& c : {TCase{100, false, 11, false}, TCase{102, false, 3, false}, TCase{101, true, 3, true}}) {
    presentation->Answer = c.Answer;
    presentation->Tick = c.Tick;
    // Cleared for each case, so the count below tells whether this answer alone started something.
    started.clear();
    EXPECT_EQ(TBaseSearch::CheckIfIFilterMissing(nullptr, false), c.Result) << c.Answer;
    EXPECT_EQ(presentation->Title, "No file content reader for Office files is installed on your system.");
    EXPECT_EQ(started.size(), c.Opened ? 1u : 0u) << c.Answer;
    if (c.Opened) {
      EXPECT_TRUE(started[0].back().ends_with("/7570")) << started[0].back();
    }
    EXPECT_EQ(warning, !c.Tick);
  }
  // Ticked off for good.
  const int shown = presentation->Shown;
  // The reader is still missing, but with the warning off the result is 11 again and the dialog
  // count does not move.
  EXPECT_EQ(TBaseSearch::CheckIfIFilterMissing(nullptr, false), 11);
  EXPECT_EQ(presentation->Shown, shown);

  restore();
  // The switch and the starter refer to local variables of this test, so both must be taken out
  // before it returns.
  TBaseSearch::SetIFilterWarningSwitch(nullptr, nullptr);
  TProcess::SetStarter(nullptr);
  TDialog::SetPresentation(nullptr);
}
