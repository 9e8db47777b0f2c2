// A presenter attached to and detached from the root of a real file-system scan while the scan
// runs: the attached one ends with the scan's finish as its last update, the detached one is told
// nothing more, and both go away cleanly.
#include "testsupport/Kiv.Test.FixtureTree.h"
#include "testsupport/Kiv.Test.Scan.h"

#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "lib/core/Kiv.MainThread.h"
#include "presenters/base/Kiv.RaziRovorAzidodovir.Presenter.h"
#include "model/Kiv.RaziRovorAzidodovir.Roots.h"
#include "scan/engine/Vastmere.FileSystem.Root.h"

#include <gtest/gtest.h>

#include <mutex>

using namespace kiv;
using namespace kiv::scan_test;
using TElement = Ref<IHierarchicalElement>;

namespace {

// Counts reports as they arrive, before the base filters or merges them, and records one operation
// for each update that comes out. Comparing the two tells a presenter that was told nothing from
// one that dropped what it was told.
class TCountingPresenter : public TRaziRovorAzidodovirPresenter<TElement> {
public:
  using TRaziRovorAzidodovirPresenter::TRaziRovorAzidodovirPresenter;
  TUpdateLevel GetUpdateLevel(TElementOperation pOperation) override {
    std::lock_guard<std::mutex> lock(fMutex);
    fOperations.push_back(pOperation);
    return TRaziRovorAzidodovirPresenter::GetUpdateLevel(pOperation);
  }
  void ReceiveNotification(const Ref<IHierarchicalObject>& pItem, TElementOperation pOperation) override {
    ++fReports;
    TRaziRovorAzidodovirPresenter::ReceiveNotification(pItem, pOperation);
  }
  std::vector<TElementOperation> Operations() {
    std::lock_guard<std::mutex> lock(fMutex);
    return fOperations;
  }
  // Atomic because reports can arrive on another thread while the test reads the count.
  std::atomic<int> fReports{0};

private:
  std::mutex fMutex;
  std::vector<TElementOperation> fOperations;
};

} // namespace

TEST(PresenterDuringAScan, AttachAndDetachWhileTheScanRuns) {
  // The registered enumerators are shared by the whole process, so they are added only when no
  // earlier test has done so.
  if (THierarchicalEnumeratorFactory::GetRegisteredEnumerators().empty()) RegisterFileSystemEnumerators();
  RegisterFileSystemRoots();
  TFixtureTree tree;
  // Makes 40 folders with 10 subfolders each, so 400 files of 100 bytes, which gives the scan many
  // elements to report.
  for (int i = 0; i < 40; ++i)
    for (int j = 0; j < 10; ++j) {
      tree.Dir("d" + std::to_string(i) + "/s" + std::to_string(j));
      tree.File("d" + std::to_string(i) + "/s" + std::to_string(j) + "/f.bin", 100);
    }
  TScanSettings settings = AllStatistics(5);
  settings.NoGUI = false;
  TSettingsScope scope(settings);
  TScanWaiter waiter;
  auto roots = Make<TDSMCustomRoots>();
  auto attached = Make<TCountingPresenter>(), detached = Make<TCountingPresenter>();

  Ref<IHierarchicalRoot> root = TDSMCustomRoots::Scan(tree.Path() + "/", Ref<IScanRoots>(roots), false);
  ASSERT_TRUE(root);
  attached->Update(root->GetHierarchicalObject(), TUpdateLevel::ualFull);
  detached->Update(root->GetHierarchicalObject(), TUpdateLevel::ualFull);
  detached->Update(nullptr, TUpdateLevel::ualFull);
  // Reports may already have come in between attaching and detaching, so the later check compares
  // with this count and not with 0.
  const int reportsAtDetach = detached->fReports.load();
  ASSERT_TRUE(waiter.WaitFor(root.Get()));
  // The finish is the strongest report, so the last update carries it.
  ASSERT_TRUE(TMainThreadQueue::PumpUntil(
      [&] { return !attached->Operations().empty() && attached->Operations().back() == TElementOperation::tvoFinished; },
      std::chrono::seconds(10)));
  // A single report could be the finish alone, so more than one shows that the presenter also
  // heard from the scan while it ran.
  EXPECT_GT(attached->fReports.load(), 1);
  EXPECT_EQ(detached->fReports.load(), reportsAtDetach);
  // A report from the short attached time may have left an update pending. It must find nothing
  // shown and end without asking for a level.
  EXPECT_TRUE(detached->Operations().empty());
  attached->Dispose();
  detached->Dispose();
  roots->Dispose();
  // Runs what is still queued for the main thread while the presenters, the roots and the fixture
  // tree exist, so that nothing is left over for a later test.
  TMainThreadQueue::CheckSynchronize();
}
