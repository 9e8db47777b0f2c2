// The presenter bases over real size-tree nodes and roots: bursts of reports become one delayed
// update, a removed element is let go at once, the root registration follows the shown element,
// and reports are filtered by the reaction setting and the root's state.
#include "testsupport/Kiv.Test.Nodes.h"

#include "lib/core/Kiv.MainThread.h"
#include "presenters/base/Kiv.RaziRovorAzidodovir.Presenter.h"

#include <gtest/gtest.h>

#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

using namespace kiv;
using namespace kiv::nodes_test;
using Op = TElementOperation;
using TElement = Ref<IHierarchicalElement>;

namespace {

// Records each operation the base asks a level for and each level it then delivers. UpdateStatus
// does not call the base, so an update ends in the record. The tests only sleep while they wait,
// so updates arrive on another thread and fMutex guards both lists.
class TRecordingPresenter : public TRaziRovorAzidodovirPresenter<TElement> {
public:
  using TRaziRovorAzidodovirPresenter::TRaziRovorAzidodovirPresenter;
  using TRaziRovorAzidodovirPresenter::TReactOnElementsConfiguration;

  TUpdateLevel GetUpdateLevel(TElementOperation pOperation) override {
    std::lock_guard<std::mutex> lock(fMutex);
    fOperations.push_back(pOperation);
    // The base runs with fMutex held, and the mutex is not recursive, so the base method must not
    // call back into a method here that locks it.
    return TRaziRovorAzidodovirPresenter::GetUpdateLevel(pOperation);
  }
  void UpdateStatus(TUpdateLevel pLevel) override {
    std::lock_guard<std::mutex> lock(fMutex);
    fLevels.push_back(pLevel);
  }
  std::vector<TUpdateLevel> Levels() {
    std::lock_guard<std::mutex> lock(fMutex);
    return fLevels;
  }
  std::vector<TElementOperation> Operations() {
    std::lock_guard<std::mutex> lock(fMutex);
    return fOperations;
  }
  // Waits for pCount updates, then a while longer to see that no further one comes.
  size_t WaitForUpdates(size_t pCount) {
    // The deadline turns a missing update into a failed count instead of a test that hangs. With
    // pCount 0 the loop ends at once and only the quiet time below is waited, which is how the
    // tests show that nothing comes.
    auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Levels().size() < pCount && std::chrono::steady_clock::now() < until)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    // Two update delays are long enough for a pending update to fall due and be counted as one too
    // many.
    std::this_thread::sleep_for(std::chrono::milliseconds(2 * GetUpdateDelay()));
    // This is the total since the presenter was made, not since the call, so a test waiting for
    // its second update passes 2.
    return Levels().size();
  }

private:
  std::mutex fMutex;
  std::vector<TUpdateLevel> fLevels;
  std::vector<TElementOperation> fOperations;
};

Ref<TRecordingPresenter> NewPresenter() { return Make<TRecordingPresenter>(); }

} // namespace

// Thirteen reports go in before the first wait: twelve tvoAdd and a single tvoChanged in second
// place. The one recorded operation must be tvoChanged, which neither the first nor the last
// report would give, so it can only come from comparing strengths. The count of one also shows
// that showing the folder with Update records no level by itself.
TEST(PresenterCoalescing, ABurstOfReportsGivesOneFullUpdateWithTheStrongestOperation) {
  TRootFixture fixture;
  Ref<TCustomFolderData> docs = SubFolder(fixture.Folder(), "docs");
  auto presenter = NewPresenter();
  presenter->Update(TElement(fixture.Folder()), TUpdateLevel::ualFull);
  // Through the root, as the model reports.
  fixture.Root->Notify(Ref<IHierarchicalObject>(docs), Op::tvoAdd);
  fixture.Root->Notify(Ref<IHierarchicalObject>(docs), Op::tvoChanged);
  fixture.Root->Notify(Ref<IHierarchicalObject>(docs), Op::tvoAdd);
  for (int i = 0; i < 10; ++i) fixture.Root->Notify(Ref<IHierarchicalObject>(docs), Op::tvoAdd);
  EXPECT_EQ(presenter->WaitForUpdates(1), 1u);
  EXPECT_EQ(presenter->Levels(), std::vector<TUpdateLevel>{TUpdateLevel::ualFull});
  EXPECT_EQ(presenter->Operations(), std::vector<Op>{Op::tvoChanged});
  // A report after the update starts the next burst.
  fixture.Root->Notify(Ref<IHierarchicalObject>(docs), Op::tvoAdd);
  EXPECT_EQ(presenter->WaitForUpdates(2), 2u);
  presenter->Dispose();
}

TEST(PresenterCoalescing, DisposeWhileAnUpdateIsPendingDropsIt) {
  TRootFixture fixture;
  auto presenter = NewPresenter();
  presenter->Update(TElement(fixture.Folder()), TUpdateLevel::ualFull);
  fixture.Root->Notify(Ref<IHierarchicalObject>(fixture.Folder()), Op::tvoChanged);
  // Dispose follows the report directly, so the update is still waiting for its delay. The wait
  // for 0 further down outlasts that delay, so an update that was not dropped would be counted.
  presenter->Dispose();
  EXPECT_TRUE(presenter->IsCancellationRequested());
  EXPECT_EQ(presenter->WaitForUpdates(0), 0u);
  EXPECT_FALSE(presenter->GetCurrentHierarchicalObject());
}

TEST(PresenterCoalescing, RemovingTheShownElementEmptiesThePresenterAtOnce) {
  TRootFixture fixture;
  Ref<TCustomFolderData> docs = SubFolder(fixture.Folder(), "docs");
  Ref<TCustomFolderData> media = SubFolder(fixture.Folder(), "media");
  auto presenter = NewPresenter();
  presenter->Update(TElement(docs), TUpdateLevel::ualFull);
  // Another element's removal is coalesced like any report.
  presenter->ReceiveNotification(Ref<IHierarchicalObject>(media), Op::tvoRemove);
  EXPECT_TRUE(presenter->GetCurrentHierarchicalObject());
  // This call comes from the test's own thread, and nothing sleeps or runs the main-thread queue
  // before the next check, so the element must be gone when the call returns.
  presenter->ReceiveNotification(Ref<IHierarchicalObject>(docs), Op::tvoRemove);
  EXPECT_FALSE(presenter->GetCurrentHierarchicalObject());
  // The pending report finds nothing shown.
  EXPECT_EQ(presenter->WaitForUpdates(0), 0u);
}

namespace {
// Records on which thread the presenter was emptied.
class TThreadRecordingPresenter : public TRecordingPresenter {
public:
  using TRecordingPresenter::TRecordingPresenter;
  // An Update with a null element is what empties the presenter, so the thread is checked only for
  // those calls. The flag stays set once it is true, so a later emptying on the main thread cannot
  // hide an earlier one on a worker.
  void Update(const TElement& pElement, TUpdateLevel pLevel) override {
    if (!pElement) fEmptiedOffTheMainThread.store(fEmptiedOffTheMainThread.load() || !IsMainThread());
    TRecordingPresenter::Update(pElement, pLevel);
  }
  std::atomic<bool> fEmptiedOffTheMainThread{false};
};
} // namespace

TEST(PresenterCoalescing, ARemovalToldOnAWorkerEmptiesThePresenterOnTheMainThreadUnlessAnotherIsShown) {
  TRootFixture fixture;
  Ref<TCustomFolderData> docs = SubFolder(fixture.Folder(), "docs");
  Ref<TCustomFolderData> media = SubFolder(fixture.Folder(), "media");
  // The first round shows nothing new and must end empty. The second shows media before the queue
  // runs and must end with media.
  for (bool choose : {false, true}) {
    auto presenter = Make<TThreadRecordingPresenter>();
    presenter->Update(TElement(docs), TUpdateLevel::ualFull);
    // Joining the worker before going on means the removal has been reported in full, and an
    // emptying done on the worker would already have set the flag.
    std::thread([&] { presenter->ReceiveNotification(Ref<IHierarchicalObject>(docs), Op::tvoRemove); }).join();
    if (choose) presenter->Update(TElement(media), TUpdateLevel::ualFull); // the user's next choice
    // Runs the work queued for the main thread, the emptying among it. In the second round it runs
    // after media was shown, so it has to notice that docs is no longer the shown element and
    // leave media alone.
    TMainThreadQueue::CheckSynchronize();
    EXPECT_FALSE(presenter->fEmptiedOffTheMainThread.load());
    EXPECT_EQ(presenter->GetCurrentHierarchicalObject(), choose ? TElement(media) : TElement()) << choose;
    presenter->Dispose();
  }
}

TEST(PresenterRegistration, ThePresenterObservesTheRootOfTheShownElementOnly) {
  TRootFixture a("/a"), b("/b");
  Ref<TCustomFolderData> a1 = SubFolder(a.Folder(), "one"), a2 = SubFolder(a.Folder(), "two");
  auto presenter = NewPresenter();
  // Sends one report through a root and tells whether an update followed. When none is expected it
  // waits for 0, which costs the quiet time instead of the full ten seconds. The baseline counts
  // operations and the result counts levels, so the comparison relies on each update recording one
  // of both.
  auto reaches = [&](TRootFixture& pFixture, bool pExpected) {
    size_t before = presenter->Operations().size();
    pFixture.Root->Notify(Ref<IHierarchicalObject>(pFixture.Folder()), Op::tvoFinished);
    return presenter->WaitForUpdates(pExpected ? before + 1 : 0) > before;
  };
  presenter->Update(TElement(a1), TUpdateLevel::ualFull);
  presenter->Update(TElement(a2), TUpdateLevel::ualFull); // same root: the registration stays
  EXPECT_TRUE(reaches(a, true));
  presenter->Update(TElement(b.Folder()), TUpdateLevel::ualFull);
  EXPECT_FALSE(reaches(a, false));
  EXPECT_TRUE(reaches(b, true));
  // Showing nothing must also end the registration with the last root, which the next check tests
  // with a report from b.
  presenter->Update(nullptr, TUpdateLevel::ualFull);
  EXPECT_FALSE(reaches(b, false));
  presenter->Dispose();
}

TEST(PresenterRegistration, ElementsBeingRemovedOrOfDisposedRootsAreNeverShown) {
  TRootFixture fixture;
  Ref<TCustomFolderData> docs = SubFolder(fixture.Folder(), "docs");
  auto presenter = NewPresenter();
  docs->ChangeFolderStatesInterlocked({TFolderState::fsRemoving}, {});
  presenter->Update(TElement(docs), TUpdateLevel::ualFull);
  EXPECT_FALSE(presenter->GetCurrentHierarchicalObject());
  // An element without a root is shown.
  Ref<IHierarchicalElement> loose = TElement(Make<TFolderData>(nullptr));
  presenter->Update(loose, TUpdateLevel::ualFull);
  EXPECT_TRUE(presenter->GetCurrentHierarchicalObject());
  TRootFixture disposed("/gone");
  Ref<TCustomFolderData> folder = disposed.Folder();
  disposed.Root->IncludeStates({TRootState::rsDisposed});
  // The loose element is still shown at this point, so the empty result proves that a refused
  // element clears the presenter and does not leave the previous one in place.
  presenter->Update(TElement(folder), TUpdateLevel::ualFull);
  EXPECT_FALSE(presenter->GetCurrentHierarchicalObject());
  presenter->Dispose();
}

// With docs shown, child and grandchild lie below it, sibling lies beside it, and the last folder
// belongs to another root. The grandchild case needs the whole chain of parents to be followed,
// since its direct parent is child and not docs.
TEST(PresenterReports, WhichReportsConcernThePresenter) {
  TRootFixture fixture, other("/other");
  Ref<TCustomFolderData> docs = SubFolder(fixture.Folder(), "docs");
  Ref<TCustomFolderData> child = SubFolder(docs, "child");
  Ref<TCustomFolderData> grandchild = SubFolder(child, "grandchild");
  Ref<TCustomFolderData> sibling = SubFolder(fixture.Folder(), "sibling");
  using C = TRecordingPresenter::TReactOnElementsConfiguration;
  auto object = [](const Ref<TCustomFolderData>& pFolder) { return Ref<IHierarchicalObject>(pFolder); };
  struct TCase {
    C Configuration;
    Ref<IHierarchicalObject> Changed;
    bool Reacts;
  } cases[] = {
      {C::None, object(docs), false},
      {C::All, object(sibling), true},
      {C::CurrentElementOnly, object(docs), true},
      {C::CurrentElementOnly, object(child), false},
      {C::CurrentBranchOnly, object(child), true},
      {C::CurrentBranchOnly, object(grandchild), true},
      {C::CurrentBranchOnly, object(sibling), false},
      {C::CurrentBranchOnly, object(other.Folder()), false},
  };
  auto presenter = NewPresenter();
  presenter->Update(TElement(docs), TUpdateLevel::ualFull);
  for (const TCase& c : cases) {
    // The setting takes effect without a new Update, so one presenter serves all cases.
    // ReactsOnElement is asked directly, which keeps the update delay and the root registration
    // out of the result.
    presenter->SetUpdateOnElements(c.Configuration);
    EXPECT_EQ(presenter->ReactsOnElement(c.Changed, Op::tvoChanged), c.Reacts)
        << static_cast<int>(c.Configuration) << " " << c.Changed->GetObjectName();
  }
  presenter->Dispose();
}

TEST(PresenterReports, ARunningScanReportsButARootThatIsGoingAwayDoesNot) {
  TRootFixture fixture;
  auto presenter = NewPresenter();
  presenter->Update(TElement(fixture.Folder()), TUpdateLevel::ualFull);
  fixture.Root->IncludeStates({TRootState::rsScanning});
  fixture.Root->Notify(Ref<IHierarchicalObject>(fixture.Folder()), Op::tvoAdd);
  EXPECT_EQ(presenter->WaitForUpdates(1), 1u);
  fixture.Root->IncludeStates({TRootState::rsDisposed});
  fixture.Root->Notify(Ref<IHierarchicalObject>(fixture.Folder()), Op::tvoChanged);
  // One update has already been counted, so the loop in WaitForUpdates ends at once and only the
  // quiet time passes. The total must still be 1, which shows that the tvoChanged report was
  // dropped.
  EXPECT_EQ(presenter->WaitForUpdates(1), 1u);
  presenter->Dispose();
}

TEST(PresenterReports, AStandalonePresenterHasNoManagerAndTheEmptyId) {
  auto presenter = NewPresenter();
  EXPECT_FALSE(presenter->GetPresenterManager());
  EXPECT_EQ(presenter->GetPresenterID(), TPresenterID{});
  // No element is shown here, so the level depends on the operation alone: tvoInvalid needs only a
  // repaint, where tvoChanged led to a full update in the burst test.
  EXPECT_EQ(presenter->GetUpdateLevel(Op::tvoInvalid), TUpdateLevel::ualRepaint);
}
