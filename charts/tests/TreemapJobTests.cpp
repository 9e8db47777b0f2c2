/*
 * Runs layout jobs directly, through RunWorkItem and on the worker pool, and checks how they end:
 * completed, or cancelled by a newer logical time, an absent source or an exception. The test tree
 * counts its fetches, one for each node a job asks for, so the count shows how far a job got
 * before it stopped. The hooks for fetches and for the logical time let a test move the clock or
 * throw in the middle of a run.
 */
#include "testsupport/Kiv.Test.Treemap.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.MainThread.h"
#include "lib/concurrency/ThreadPool.h"

#include <gtest/gtest.h>

#include <QImage>

#include <atomic>
#include <chrono>
#include <stdexcept>
#include <thread>

using namespace kiv;
using namespace kiv::treemap_test;

namespace {

// A root with a folder of many files.
void FillTree(TTestTree& tree, int pFiles) {
  TTreemapElementID folder = tree.Add(1, "folder", pFiles);
  for (int i = 0; i < pFiles; ++i) tree.Add(folder, "f" + std::to_string(i), 1);
  // The root starts at 0 in these tests and gets the sum of its files here; a node left at 0 would
  // have its children laid out in equal areas. A full run costs pFiles + 2 fetches: the root, the
  // folder and the files.
  tree.Node(1).Value = pFiles;
}

} // namespace

TEST(TreemapJob, AJobOlderThanTheCurrentTimeDrawsNothingUnlessExporting) {
  for (bool exporting : {false, true}) {
    TTestTree tree(0);
    FillTree(tree, 10);
    TTreemapFlags flags{TTreemapFlag::tmfShowLeafs};
    if (exporting) flags.Include(TTreemapFlag::tmfExporting);
    Ref<TTreemapWorkItem> job = NewLayoutJob(tree, 50, 50, flags);
    // Time 3 is behind the 4 reported below, so the job is outdated before its first fetch. An
    // export ignores that and makes all 12 fetches.
    job->SetLogicalTime(3);
    job->SetOnGetCurrentLogicalTime([](void*, int64_t& latest, int64_t& current) {
      latest = 4;
      current = 4;
    });
    RunWorkItem(Ref<IWorkItem>(job.Get()));
    if (exporting) {
      EXPECT_EQ(job->GetStatus(), TTaskStatus::Completed);
      ASSERT_NE(job->GetClientBitmap(), nullptr);
      EXPECT_EQ(tree.Fetches.load(), 12);
    } else {
      EXPECT_EQ(job->GetStatus(), TTaskStatus::Canceled);
      EXPECT_EQ(job->GetClientBitmap(), nullptr);
      EXPECT_EQ(tree.Fetches.load(), 0);
    }
  }
}

TEST(TreemapJob, ANewerRequestStopsTheJobAtItsNextCheck) {
  struct TCase {
    bool terminateOutdated;
    bool bumpLatestOnly;
    bool stops;
  };
  const TCase cases[] = {
      {false, false, true}, // a newer current time always ends it
      {false, true, false}, // a newer request alone does not ...
      {true, true, true},   // ... unless outdated workers are ended too
  };
  for (const TCase& c : cases) {
    TTestTree tree(0);
    FillTree(tree, 100);
    TTreemapFlags flags{TTreemapFlag::tmfShowLeafs};
    if (c.terminateOutdated) flags.Include(TTreemapFlag::tmfTerminateOutdatedWorker);
    Ref<TTreemapWorkItem> job = NewLayoutJob(tree, 100, 100, flags);
    std::atomic<int64_t> latest{5}, current{5};
    job->SetLogicalTime(5);
    job->SetOnGetCurrentLogicalTime([&](void*, int64_t& l, int64_t& cur) {
      l = latest;
      cur = current;
    });
    tree.OnFetch = [&](TTreemapElementID) {
      // The counter is already at 10 while the tenth fetch runs, so a job that stops in time ends
      // with exactly 10 and one that goes on reaches 102.
      if (tree.Fetches == 10) {
        latest = 6;
        if (!c.bumpLatestOnly) current = 6;
      }
    };
    RunWorkItem(Ref<IWorkItem>(job.Get()));
    if (c.stops) {
      EXPECT_EQ(job->GetStatus(), TTaskStatus::Canceled);
      EXPECT_EQ(tree.Fetches.load(), 10) << "the check before the next child must see the newer time";
    } else {
      EXPECT_EQ(job->GetStatus(), TTaskStatus::Completed);
      EXPECT_EQ(tree.Fetches.load(), 102);
    }
  }
}

TEST(TreemapJob, MissingDataEventsEndTheJobQuietly) {
  Ref<TTreemapWorkItem> job = Make<TTreemapWorkItem>();
  job->SetZoomRect(TRect{0, 0, 10, 10});
  job->SetClientRect(TRect{0, 0, 10, 10});
  // Colours are set so that only the missing events can end the job; an empty colour list throws
  // instead of ending quietly.
  job->SetColors(TTreemapColorList({1}));
  EXPECT_NO_THROW(job->DoWork());
  EXPECT_EQ(job->GetStatus(), TTaskStatus::Canceled);
}

TEST(TreemapJob, FailuresCancelTheJobAndReachTheCaller) {
  {
    TTestTree tree(10);
    tree.Add(1, "x", 10);
    Ref<TTreemapWorkItem> job = NewLayoutJob(tree, 10, 10);
    tree.OnFetch = [](TTreemapElementID id) {
      // The root has ID 1 and is fetched first, so the failure comes with its child, when the job
      // is already under way.
      if (id == 2) throw std::runtime_error("source failed");
    };
    EXPECT_THROW(job->DoWork(), std::runtime_error);
    EXPECT_EQ(job->GetStatus(), TTaskStatus::Canceled);
  }
  {
    // An empty colour list cannot give the root its colour.
    TTestTree tree(10);
    Ref<TTreemapWorkItem> job = NewLayoutJob(tree, 10, 10);
    job->SetColors(TTreemapColorList());
    EXPECT_THROW(job->DoWork(), EArgumentOutOfRangeException);
    EXPECT_EQ(job->GetStatus(), TTaskStatus::Canceled);
  }
}

TEST(TreemapJob, RunsOnTheWorkerPoolAndCanBeCancelledThere) {
  // A job that finishes.
  {
    TTestTree tree(0);
    FillTree(tree, 50);
    Ref<TTreemapWorkItem> job = NewLayoutJob(tree, 80, 60);
    TWorkerPool::GlobalInstance()->AddWorkItem(Ref<IWorkItem>(job.Get()), TPriority::Normal);
    // The time limit turns a job that never ends into a failed test instead of a hang.
    ASSERT_TRUE(job->WaitFor(std::chrono::seconds(30)));
    EXPECT_EQ(job->GetStatus(), TTaskStatus::Completed);
    ASSERT_NE(job->GetClientBitmap(), nullptr);
    EXPECT_EQ(job->GetClientBitmap()->size(), QSize(80, 60));
    EXPECT_EQ(job->GetCachedElements()->Children[0].Children.size(), 50u);
  }
  // A job whose source is slow ends once the control's time moves on.
  {
    TTestTree tree(0);
    // With a pause of 50 microseconds per fetch the whole tree would take at least 5 seconds,
    // which leaves ample time to move the clock before the job is done.
    FillTree(tree, 100000);
    Ref<TTreemapWorkItem> job = NewLayoutJob(tree, 80, 60);
    std::atomic<int64_t> current{1};
    job->SetLogicalTime(1);
    job->SetOnGetCurrentLogicalTime([&](void*, int64_t& l, int64_t& c) { l = c = current; });
    std::atomic<bool> started{false};
    tree.OnFetch = [&](TTreemapElementID) {
      started = true;
      std::this_thread::sleep_for(std::chrono::microseconds(50));
    };
    TWorkerPool::GlobalInstance()->AddWorkItem(Ref<IWorkItem>(job.Get()), TPriority::Normal);
    while (!started) std::this_thread::yield();
    // Moved only after the first fetch has begun; earlier, the job could end before it fetched
    // anything, and the stop in mid-run would go untested.
    current = 2;
    ASSERT_TRUE(job->WaitFor(std::chrono::seconds(30)));
    EXPECT_EQ(job->GetStatus(), TTaskStatus::Canceled);
    EXPECT_LT(tree.Fetches.load(), 100002);
  }
  TMainThreadQueue::PumpUntil([] { return TMainThreadQueue::PendingCount() == 0; }, std::chrono::seconds(5));
}

TEST(TreemapJob, TheCachedRootIsNotFetchedAgain) {
  TTestTree tree(0);
  FillTree(tree, 5);
  Ref<TTreemapWorkItem> first = NewLayoutJob(tree, 50, 50);
  first->DoWork();
  EXPECT_EQ(tree.Fetches.load(), 7);
  Ref<TTreemapWorkItem> second = NewLayoutJob(tree, 50, 50);
  second->SetCachedElementsRoot(*first->GetCachedElements());
  second->DoWork();
  // The children are asked again, the root is not.
  EXPECT_EQ(tree.Fetches.load(), 7 + 6);
  EXPECT_EQ(second->GetCachedElements()->Children[0].Children.size(), 5u);
  // The first job's tree is left as it was.
  EXPECT_EQ(first->GetCachedElements()->Children.size(), 1u);

  // A copy of a laid-out tree outlives the job and its memory.
  TSortArrayElement copy = second->GetCachedElementsRoot();
  // A weak pointer does not keep the tree alive, so it can show that the tree goes away with the
  // job.
  std::weak_ptr<const TSortArrayElement> laidOut = second->GetCachedElements();
  second = nullptr;
  EXPECT_TRUE(laidOut.expired());
  // Another job takes over the freed memory.
  TTestTree other(0);
  FillTree(other, 40);
  Ref<TTreemapWorkItem> third = NewLayoutJob(other, 50, 50);
  third->DoWork();
  ASSERT_EQ(copy.Children.size(), 1u);
  ASSERT_EQ(copy.Children[0].Children.size(), 5u);
  // All file values are 1, so the captions decide the order and index 4 holds f4.
  EXPECT_EQ(copy.Children[0].Children[4].Data.Caption, "f4");
}
