// The scan engine: thread limits, the new-job-or-inline rule, one file's way into a folder, and
// jobs over scripted trees (totals, "[Files]" nodes, errors, unscanned sub-folders, job order).
#include "testsupport/Kiv.Test.Scan.h"

#include "model/Kiv.RaziRovorAzidodovir.SizeArrays.h"
#include "scan/engine/Kiv.RaziRovorAzidodovir.TopSizeList.h"
#include "testsupport/Kiv.Test.Nodes.h"

#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

using namespace kiv;
using namespace kiv::scan_test;
using H = THierarchicalObjectType;
using F = TFolderState;

namespace {

// The table pins three rules. The maximum is the budget, at least 1, and 1 when single-threaded.
// The minimum is 1 without high latency, otherwise half the maximum rounded up, but 2 where the
// maximum allows it: 9 gives 5, 3 and 2 give 2, 1 gives 1. The processor cap is 80 up to four
// processors and falls by 5 for each further one down to 60 at eight: 5 gives 75, 7 gives 65, 24
// still 60.
TEST(EngineLimits, ThreadsAndCpuCap) {
  struct TCase {
    int32_t Budget;
    bool SingleThreaded, HighLatency;
    int32_t Processors;
    int32_t Max, Min, Cap;
  };
  const TCase cases[] = {
      {0, false, false, 8, 1, 1, 60},  {-3, false, false, 4, 1, 1, 80}, {6, true, false, 2, 1, 1, 80},
      {6, true, true, 5, 1, 1, 75},    {2, false, true, 6, 2, 2, 70},   {3, false, true, 7, 3, 2, 65},
      {7, false, true, 8, 7, 4, 60},   {8, false, true, 1, 8, 4, 80},   {9, false, true, 24, 9, 5, 60},
      {1, false, true, 3, 1, 1, 80},   {12, false, false, 16, 12, 1, 60},
  };
  for (const TCase& c : cases) {
    TScanThreadLimits limits = TScanThreadLimits::For(c.Budget, c.SingleThreaded, c.HighLatency, c.Processors);
    EXPECT_EQ(limits.MaxRunningThreads, c.Max) << "budget " << c.Budget;
    EXPECT_EQ(limits.MinWorkerThreads, c.Min) << "budget " << c.Budget;
    EXPECT_EQ(limits.MaxCpuUsage, c.Cap) << "processors " << c.Processors;
  }
}

TEST(EngineLimits, DefaultMaximumThreadsFollowsTheProcessors) {
  // One thread per processor, but no fewer than 2 and no more than 24: 1 processor gives 2, 64
  // give 24.
  const std::pair<int32_t, int32_t> cases[] = {{1, 2}, {2, 2}, {3, 3}, {8, 8}, {24, 24}, {64, 24}};
  for (auto [processors, expected] : cases) EXPECT_EQ(TScanSettings::DefaultMaximumThreads(processors), expected) << processors;
}

// Answers the rule's questions from plain fields, so a case can set queue, load and cancellation
// without a running scan. The defaults of 2 threads and a cap of 60 are the ones the table below
// counts on.
class TFakeProbe final : public TSubFolderProbe {
public:
  int32_t Queue = 0, Max = 2, Cpu = 0, Cap = 60, Threads = 2;
  bool IsCancelled = false;
  int32_t QueueLength() override { return Queue; }
  int32_t MaxRunningThreads() override { return Max; }
  int32_t CpuUsage() override { return Cpu; }
  int32_t CpuCap() override { return Cap; }
  int32_t ThreadCount() override { return Threads; }
  bool Cancelled() override { return IsCancelled; }
};

// A case that meets several tests at once shows which comes first. The root wins over a long
// queue, full processors and cancellation; a queue of 2 at the limit of 2 still gives a job
// although the load is 100 and the scan is cancelled. Beyond that limit a load at the cap, more
// than 20 * 2 = 40 queued jobs or a cancelled scan each lead to inline work.
TEST(EngineInlineRule, DecidesInTheOrderOfItsTests) {
  struct TCase {
    const char* Name;
    bool JobFolderIsRoot;
    int32_t Queue, Cpu;
    bool Cancelled;
    bool Job;
  };
  // Max 2 running threads, 2 threads, cap 60.
  const TCase cases[] = {
      {"root folder: always a job", true, 500, 100, true, true},
      {"queue at the thread limit", false, 2, 100, true, true},
      {"queue above it, processors at the cap", false, 3, 60, false, false},
      {"queue above 20 per thread", false, 41, 10, false, false},
      {"queue at 20 per thread", false, 40, 10, false, true},
      {"cancelled", false, 3, 10, true, false},
      {"headroom", false, 3, 59, false, true},
  };
  for (const TCase& c : cases) {
    // A new probe for each case, so no value of the previous one is left over.
    TFakeProbe probe;
    probe.Queue = c.Queue;
    probe.Cpu = c.Cpu;
    probe.IsCancelled = c.Cancelled;
    EXPECT_EQ(QueueSubFolderAsJob(c.JobFolderIsRoot, probe), c.Job) << c.Name;
  }
}

// ---- One file ---------------------------------------------------------------------------------

class EngineProcessFile : public ::testing::Test {
protected:
  void SetUp() override {
    fLimit = GetScanLongPathLength();
    // The limit is shared by the whole process. It is lowered to 40 so that short names can reach
    // it, and TearDown restores the saved value for other tests.
    SetScanLongPathLength(40);
  }
  void TearDown() override { SetScanLongPathLength(fLimit); }

  nodes_test::TRootFixture fFixture{"/data", true};
  int32_t fLimit = 260;
};

TEST_F(EngineProcessFile, ExtensionsLongerThan32CharactersCountUnderTheEmptyKey) {
  Ref<IFolderData> accumulator = TCustomFolderData::CreateChild(nullptr, fFixture.Root.Get(), H::htFileCollection, nullptr);
  Ref<ISizeData> sizes = Make<TSizeData>();
  // The sizes are filled from a file of 3 bytes with 4 allocated. All the files below have those
  // same sizes, so one object can serve the three calls.
  TBasicSizeData::Assign(Ref<IMetaDataFormatter>(nodes_test::SizedFile(3, 4)), Ref<IBasicSizeData>(sizes), {});
  sizes->SetFiles(1);
  // The dot is not part of the 32: this extension has 33 characters with it and still gets a key
  // of its own. The added "y" on the third name makes it one too long, and that file is counted
  // under ".".
  const std::string exactly32 = "." + std::string(32, 'x');
  for (const std::string& name : {std::string("a.TXT"), "b" + exactly32, "c" + exactly32 + "y"})
    TScanEngine::ProcessFile(accumulator, sizes, Ref<IHierarchicalBase>(nodes_test::SizedFile(3, 4, name)), nullptr,
                             false, 0);
  Ref<ICustomAssocSizeArray> extensions = accumulator->GetExtensionSizeArray();
  // The name was "a.TXT", so upper and lower case extensions share one entry.
  EXPECT_EQ(extensions->GetValue(".txt", VT(TViewType::vt_Files)), 1);
  EXPECT_EQ(extensions->GetValue(exactly32, VT(TViewType::vt_Files)), 1);
  EXPECT_EQ(extensions->GetValue(".", VT(TViewType::vt_Files)), 1);
  EXPECT_EQ(accumulator->GetPlainValue(VT(TViewType::vt_Files)), 3);
  // Three files of 3 bytes each: the file with the overlong extension loses its own key but not
  // its place in the folder's totals.
  EXPECT_EQ(accumulator->GetPlainValue(VT(TViewType::vt_Size)), 9);
}

// The length is the folder's plus one for the separator plus the name's, and a path of exactly 40
// is not yet long: 30 + 1 + 9 = 40 passes, 30 + 1 + 10 = 41 is flagged. Four "é" count as 4 units,
// so 35 + 1 + 4 = 40 passes, whereas their 8 bytes would make 44.
TEST_F(EngineProcessFile, FlagsLongPathsFromTheFolderLengthAndTheName) {
  struct TCase {
    int64_t FolderLength;
    std::string Name;
    bool Long;
  };
  // The limit is 40 units; "é" is two bytes but one unit.
  const TCase cases[] = {
      {30, "123456789", false}, {30, "1234567890", true}, {38, "ab", true},
      {35, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", false}, {36, "\xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9", true},
  };
  for (const TCase& c : cases) {
    // The flag is read from the accumulator, so each case needs a fresh one; a long path from an
    // earlier case would otherwise still show.
    Ref<IFolderData> accumulator = TCustomFolderData::CreateChild(nullptr, fFixture.Root.Get(), H::htFileCollection, nullptr);
    Ref<ISizeData> sizes = Make<TSizeData>();
    TScanEngine::ProcessFile(accumulator, sizes, Ref<IHierarchicalBase>(nodes_test::SizedFile(1, 1, c.Name)), nullptr,
                             false, c.FolderLength);
    EXPECT_EQ(accumulator->GetFolderState().Contains(F::fsContainsLongPaths), c.Long) << c.FolderLength << " + " << c.Name;
  }
}

// ---- Jobs over scripted trees -------------------------------------------------------------

TScriptedItem FileOf(const std::string& pName, int64_t pSize) {
  // Twice the size is allocated, so size and allocation never match for a file with content and a
  // mix-up of the two shows in the totals.
  return TScriptedItem::File(pName, pSize).WithAllocated(pSize * 2);
}

class EngineJobs : public ::testing::Test {
protected:
  TSettingsScope fSettings{AllStatistics(3)};
  TScanWaiter fWaiter;
};

TEST_F(EngineJobs, BuildsTheTotalsAndFilesNodesOfTheTree) {
  using I = TScriptedItem;
  TRootHolder<TScriptedRoot> root(Make<TScriptedRoot>(std::vector<I>{
      FileOf("top.bin", 100),
      I::Dir("only-files", {FileOf("x.txt", 5), FileOf("y.txt", 7)}),
      I::Dir("mixed", {FileOf("z.txt", 1), I::Dir("sub", {FileOf("w.dat", 2)})}),
      I::Dir("empty"),
  }));
  root->Scan();
  // The folders are worked on as jobs, so the tree must not be read until the waiter reports the
  // end of the scan.
  ASSERT_TRUE(fWaiter.WaitFor(root.Root.Get()));

  Ref<IHierarchicalElement> top = root->GetHierarchicalObject();
  // The values are size, allocated, files and folders. 100 + 5 + 7 + 1 + 2 = 115 bytes in five
  // files; the folders are "only-files", "mixed", "sub" and "empty", without the root itself.
  EXPECT_EQ(TotalsOf(*top), (TTotalsView{115, 230, 5, 4}));
  Ref<TCustomFolderData> onlyFiles = Child(top, "only-files"), mixed = Child(top, "mixed");
  ASSERT_TRUE(onlyFiles && mixed);
  EXPECT_EQ(TotalsOf(*onlyFiles), (TTotalsView{12, 24, 2, 0}));
  // A "[Files]" node sets files apart from sub-folders. A folder with nothing but files gets none.
  EXPECT_EQ(onlyFiles->GetFilesNode(), nullptr);
  EXPECT_EQ(TotalsOf(*mixed), (TTotalsView{3, 6, 2, 1}));
  Ref<IFolderData> mixedFiles = mixed->GetFilesNode();
  ASSERT_TRUE(mixedFiles);
  // Only z.txt, which lies directly in "mixed"; w.dat belongs to "sub" and is missing from this
  // node though the totals of "mixed" include it.
  EXPECT_EQ(TotalsOf(*mixedFiles), (TTotalsView{1, 2, 1, 0}));
  ASSERT_TRUE(AsNode(top)->GetFilesNode());
  EXPECT_EQ(TotalsOf(*AsNode(top)->GetFilesNode()), (TTotalsView{100, 200, 1, 0}));
  // x.txt, y.txt and z.txt: extension counts of sub-folders add up to the root just as sizes do.
  EXPECT_EQ(AsNode(top)->GetExtensionSizeArray()->GetValue(".txt", VT(TViewType::vt_Files)), 3);
  for (const Ref<IHierarchicalElement>& node : {top, Ref<IHierarchicalElement>(mixed)})
    EXPECT_FALSE(node->GetFolderState().Contains(F::fsScanning));

  EXPECT_EQ(root->GetTotalFilesFound(), 5);
  EXPECT_EQ(root->GetLastScanNumberOfFiles(), 5);
  TRootStates states = root->GetState();
  EXPECT_TRUE(states.Contains(TRootState::rsScanFinished));
  EXPECT_FALSE(states.Contains(TRootState::rsScanning));
  EXPECT_FALSE(states.Contains(TRootState::rsInitializing));
}

TEST_F(EngineJobs, RecordsAFolderErrorAndScansItsSiblings) {
  using I = TScriptedItem;
  I denied = I::Dir("denied", {FileOf("never.txt", 9)});
  // The error is raised on the first entry, so listing "denied" fails before never.txt is counted.
  denied.Children[0].FailWithError = 5;
  TRootHolder<TScriptedRoot> root(Make<TScriptedRoot>(std::vector<I>{
      denied,
      I::Dir("fine", {FileOf("a.txt", 4)}),
      I::Dir("later", {FileOf("b.txt", 6), FileOf("c.txt", 1)}),
  }));
  root->Scan();
  ASSERT_TRUE(fWaiter.WaitFor(root.Root.Get()));

  Ref<IHierarchicalElement> top = root->GetHierarchicalObject();
  Ref<TCustomFolderData> failed = Child(top, "denied");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->GetPlainValue(VT(TViewType::vt_ErrorCode)), 5);
  EXPECT_FALSE(failed->GetFormattedString(VT(TViewType::vt_Error)).empty());
  EXPECT_EQ(TotalsOf(*failed), (TTotalsView{0, 0, 0, 0}));
  EXPECT_FALSE(failed->GetFolderState().Contains(F::fsScanning));
  // 4 + 6 + 1 = 11 bytes from the two readable folders. The failed folder adds no bytes and no
  // files but still counts as one of the three folders.
  EXPECT_EQ(TotalsOf(*top), (TTotalsView{11, 22, 3, 3}));
  std::vector<Ref<IHierarchicalObject>> errors = root->ErrorObjects();
  ASSERT_EQ(errors.size(), 1u);
  // The cast to the interface makes both sides the same pointer type, so one object's addresses
  // can be compared.
  EXPECT_EQ(errors[0].Get(), static_cast<IHierarchicalObject*>(failed.Get()));
}

TEST_F(EngineJobs, ASubFolderWithoutChildEnumeratorIsCreatedButNotScanned) {
  using I = TScriptedItem;
  I link = I::Dir("link", {FileOf("inside.txt", 50)});
  // The folder has a child in the script, but it gives no enumerator for its content.
  link.Descend = false;
  TRootHolder<TScriptedRoot> root(Make<TScriptedRoot>(std::vector<I>{link, FileOf("a.txt", 1)}));
  root->Scan();
  ASSERT_TRUE(fWaiter.WaitFor(root.Root.Get()));
  Ref<TCustomFolderData> node = Child(root->GetHierarchicalObject(), "link");
  ASSERT_TRUE(node);
  EXPECT_EQ(TotalsOf(*node), (TTotalsView{0, 0, 0, 0}));
  // Only a.txt adds its byte; the 50 bytes inside "link" stay out, while "link" itself is counted
  // as a folder.
  EXPECT_EQ(TotalsOf(*root->GetHierarchicalObject()), (TTotalsView{1, 2, 1, 1}));
}

TEST_F(EngineJobs, KeepsTheLargestFilesInTheTopList) {
  using I = TScriptedItem;
  TRootHolder<TScriptedRoot> root(Make<TScriptedRoot>(std::vector<I>{
      FileOf("s1", 10), I::Dir("d", {FileOf("big", 900), FileOf("s2", 20), I::Dir("e", {FileOf("mid", 500)})}),
      FileOf("third", 300), FileOf("s3", 30)}));
  root->Scan();
  ASSERT_TRUE(fWaiter.WaitFor(root.Root.Get()));
  auto* list = dynamic_cast<TTopSizeFileList*>(root->GetTopSizeList().Get());
  ASSERT_NE(list, nullptr);
  std::vector<std::string> names;
  for (int32_t i = 0; i < list->GetCount(); ++i) names.push_back(list->GetItem(i)->GetObjectName());
  // Three of the six files remain, largest first: 900, 500 and 300. They come from three different
  // depths, so the list spans the whole scan and not one folder.
  EXPECT_EQ(names, (std::vector<std::string>{"big", "mid", "third"}));
}

// A scripted source that notes when each folder's listing starts and ends.
class TLoggingEnumerator : public TScriptedEnumerator {
public:
  // One log is shared by the enumerators of all folders. These may run on different worker
  // threads, hence the lock around each access to the events.
  struct TLog {
    std::mutex Lock;
    std::vector<std::string> Events;
    void Add(std::string pEvent) {
      std::lock_guard<std::mutex> lock(Lock);
      Events.push_back(std::move(pEvent));
    }
    // Gives the number of events when the event never happened, so an index says something about
    // order only after it was checked against that size.
    size_t IndexOf(const std::string& pEvent) {
      std::lock_guard<std::mutex> lock(Lock);
      return static_cast<size_t>(std::find(Events.begin(), Events.end(), pEvent) - Events.begin());
    }
  };
  TLoggingEnumerator(std::string pPath, std::shared_ptr<const TItems> pItems, std::shared_ptr<TLog> pLog)
      : TScriptedEnumerator(std::move(pPath), std::move(pItems)), fLog(std::move(pLog)) {}

  bool Next() override {
    // Noted at the first Next and not on construction, because a parent creates the enumerator of
    // a sub-folder before anyone lists it. The order of creation would say nothing about queueing.
    if (!fStarted) fLog->Add("start " + fFolderPath);
    fStarted = true;
    bool more = TScriptedEnumerator::Next();
    if (!more) fLog->Add("end " + fFolderPath);
    return more;
  }

protected:
  // Without this override the sub-folders would get plain scripted enumerators and only the root's
  // listing would show up in the log.
  Ref<IHierarchicalEnumerator> MakeChild(std::string pFolderPath, std::shared_ptr<const TItems> pItems) override {
    return Make<TLoggingEnumerator>(std::move(pFolderPath), std::move(pItems), fLog);
  }

private:
  std::shared_ptr<TLog> fLog;
  bool fStarted = false;
};

// 100 lies above each processor cap the limits can give, 0 below each of them, so the two readers
// fix the outcome of the load test whatever machine runs it.
int32_t FullCpu() { return 100; }
int32_t IdleCpu() { return 0; }

struct TOrderCase {
  const char* Name;
  TScanJob::TCpuUsageReader Cpu;
  bool Inline;
};

class EngineJobOrder : public ::testing::TestWithParam<TOrderCase> {
protected:
  // The reader is set for the whole class of jobs, so the one a case put in must not stay for
  // later tests.
  void TearDown() override { TScanJob::SetCpuUsageReader(nullptr); }
  TSettingsScope fSettings{AllStatistics(0, 0)}; // one running thread: the budget is the maximum + 1 without a collection
  TScanWaiter fWaiter;
};

// One running thread: a sub-folder that became a job is listed only after the folders queued
// before it, an inline one at once. The root's own sub-folders are always jobs.
TEST_P(EngineJobOrder, QueuesOrDescendsByTheRule) {
  using I = TScriptedItem;
  // Has to be in place before Scan, since the jobs ask for the load while they run.
  TScanJob::SetCpuUsageReader(GetParam().Cpu);
  auto items = std::make_shared<const std::vector<I>>(std::vector<I>{
      I::Dir("a", {I::Dir("a1", {FileOf("f", 1)})}), I::Dir("b", {FileOf("g", 1)}), I::Dir("c", {FileOf("h", 1)})});
  auto log = std::make_shared<TLoggingEnumerator::TLog>();
  // The root gets a function instead of a list, so that its own listing goes through the logging
  // enumerator too. The items and the log are captured as shared pointers and stay alive as long
  // as the function does.
  TRootHolder<TScriptedRoot> root(Make<TScriptedRoot>(
      [items, log]() -> Ref<IHierarchicalEnumerator> { return Make<TLoggingEnumerator>("/s", items, log); }, nullptr));
  root->Scan();
  ASSERT_TRUE(fWaiter.WaitFor(root.Root.Get()));

  // The root's listing ends before any of its sub-folders starts: they were all queued.
  size_t rootEnd = log->IndexOf("end /s");
  for (const char* sub : {"start /s/a", "start /s/b", "start /s/c"}) EXPECT_LT(rootEnd, log->IndexOf(sub)) << sub;
  // When the listing of "a" meets "a1", the jobs for "b" and "c" are still waiting. That is more
  // than the one running thread, so the queue no longer decides and the processor load does: at
  // 100 "a1" is listed at once, at 0 it is queued behind "c".
  size_t a1 = log->IndexOf("start /s/a/a1"), b = log->IndexOf("start /s/b");
  // Makes sure that "a1" was listed at all before its position is compared.
  ASSERT_LT(a1, log->Events.size());
  if (GetParam().Inline) EXPECT_LT(a1, b);
  else EXPECT_GT(a1, log->IndexOf("start /s/c"));
  // Both ways of working must find the same three files; the rule changes the order only.
  EXPECT_EQ(TotalsOf(*root->GetHierarchicalObject()).Files, 3);
}

// The names become part of the test names, where GoogleTest accepts only letters, digits and
// underscores, so they are written without spaces.
INSTANTIATE_TEST_SUITE_P(Cpu, EngineJobOrder,
                         ::testing::Values(TOrderCase{"ProcessorsAtTheCap", &FullCpu, true},
                                           TOrderCase{"ProcessorsIdle", &IdleCpu, false}),
                         [](const ::testing::TestParamInfo<TOrderCase>& pInfo) { return std::string(pInfo.param.Name); });

} // namespace
