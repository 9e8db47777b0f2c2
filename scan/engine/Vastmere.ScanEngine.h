// The work of one scan on a pool of its own: the engine owns the pool and the token every job
// shares; a job lists one folder, feeds the folder's files into one accumulator and the root's
// statistics and top list, and either queues each sub-folder as a new job or descends into it
// itself, by the queue length and the processor use.
#pragma once

#include "lib/core/Kiv.Utils.Debug.h"
#include "lib/concurrency/ThreadPool.h"
#include "model/Vastmere.Interfaces.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace kiv {

class TCustomFolderData;
class TFileSinks;

// The thread limits an engine gives its pool.
struct TScanThreadLimits {
  int32_t MaxRunningThreads = 1;
  int32_t MinWorkerThreads = 1;
  int32_t MaxCpuUsage = 80;

  // pMaxRunningThreads below 1 gives 1; a single-threaded source 1 whatever the budget; a
  // high-latency one keeps at least half of the maximum (rounded up) alive.
  static TScanThreadLimits For(int32_t pMaxRunningThreads, bool pSingleThreaded, bool pHighLatency,
                               int32_t pProcessors);
  // 100 - 5 per processor, within 60 and 80.
  static int32_t CpuCapFor(int32_t pProcessors);
};

// What the new-job-or-inline rule asks, in its order; the job's pool answers during a scan.
class TSubFolderProbe {
public:
  virtual int32_t QueueLength() = 0;
  virtual int32_t MaxRunningThreads() = 0;
  virtual int32_t CpuUsage() = 0;
  virtual int32_t CpuCap() = 0;
  virtual int32_t ThreadCount() = 0;
  virtual bool Cancelled() = 0;

protected:
  ~TSubFolderProbe() = default;
};
// True: the sub-folder becomes a new job; false: the current job scans it inline.
bool QueueSubFolderAsJob(bool pJobFolderIsRoot, TSubFolderProbe& pProbe);

class TScanEngine : public TDisposableObject, public virtual IScanEngine, public virtual IHasDebugInfo, public virtual IPausable {
public:
  TScanEngine(int32_t pMaxRunningThreads, const Ref<IHierarchicalEnumerator>& pRootEnumerator,
              TThreadPriority pThreadPriority, TAllWorkItemsFinished pOnFinished);
  ~TScanEngine() override;

  // ---- IScanEngine
  void AddScanJob(const Ref<IFolderData>& pFolder, const Ref<IHierarchicalEnumerator>& pEnumerator,
                  const Ref<IScanConfiguration>& pConfiguration, bool pFolderDateFromFilesOnly) override;
  // Cancels the jobs and waits until the pool is idle; from a thread of the pool itself it only
  // cancels (that thread cannot wait for itself).
  void Dispose() override;
  // ---- IHasDebugInfo
  std::string GetDebugInfo(int pLevel = 0) override;
  // ---- IPausable
  bool GetPaused() override;
  void SetPaused(bool pValue) override;

  // One file of a folder: sizes into the folder (an accumulator during a scan), the statistics,
  // the long-path flag, the dates and the top list. pFolderPathLength is the length in UTF-16
  // units of the folder's path with its trailing delimiter (a file's path is that and its name),
  // or -1 to measure the item's full path.
  static void ProcessFile(const Ref<IFolderData>& pFolderData, const Ref<ISizeData>& pFileSizeData,
                          const Ref<IHierarchicalBase>& pFindData, const Ref<ITopSizeList>& pTopSizeList,
                          bool pTopCheckForDuplicates, int64_t pFolderPathLength = -1);

  // What ProcessFile does for the files of one listing: what they go into is looked up once
  // instead of for every file.
  class TListingFiles {
  public:
    TListingFiles(const Ref<IFolderData>& pFolderData, const Ref<IHierarchicalBase>& pFindData,
                  const Ref<ITopSizeList>& pTopSizeList, bool pTopCheckForDuplicates, int64_t pFolderPathLength = -1);
    ~TListingFiles();
    void Process(const Ref<ISizeData>& pFileSizeData, const Ref<IHierarchicalBase>& pFindData);

  private:
    std::unique_ptr<TFileSinks> fSinks;
  };
  // The pFolderPathLength of ProcessFile for the files pListing lists: -1 (each path measured)
  // unless the listing is one whose paths are its folder's and the name.
  static int64_t ListingFolderPathLength(IHierarchicalEnumerator& pListing);

  TWorkerThreadPool* Pool() const { return fWorkerThreadPool; }
  // Jobs are queued or running and the engine was not cancelled.
  bool IsBusy();
  const TScanThreadLimits& Limits() const { return fLimits; }

private:
  TWorkerThreadPool* fWorkerThreadPool; // owned; freed with Free()
  Ref<ICancellationToken> fCancellationToken;
  TScanThreadLimits fLimits;
};

class TScanJob : public TBasicWorkItem {
public:
  TScanJob(const Ref<IFolderData>& pFromFolder, const Ref<IHierarchicalEnumerator>& pEnumerator,
           TWorkerThreadPool* pThreadPool, const Ref<ICancellationIndicator>& pCancellationToken,
           const Ref<IScanConfiguration>& pRoot, bool pFolderDateBasedOnFilesOnly, int32_t pCpuCap);
  ~TScanJob() override;

  void DoWork() override;
  // The full path of the job's folder, when the job that made it knew it: the folder's own path
  // is then not built again by asking every ancestor.
  void SetFolderPath(std::string pPath) { fFolderPath = std::move(pPath); }

  // The pool's processor use; replaceable so the inline rule can be driven by a test.
  using TCpuUsageReader = int32_t (*)();
  static void SetCpuUsageReader(TCpuUsageReader pReader);

private:
  // A folder whose sub-tree is still being scanned (in the .cpp).
  struct TSubtree;
  // One part of the sub-tree is done; the last hands the totals to the parent folder.
  static void Close(TSubtree* pPart) noexcept;

  // pFolderPath: the folder's full path when the caller knows it already. pPart: the folder's
  // sub-tree, whose part for this listing the call closes.
  void ScanFolder(const Ref<IFolderData>& pFolder, const Ref<IHierarchicalEnumerator>& pEnumerator,
                  const std::string* pFolderPath, TSubtree* pPart);
  void HandleSubFolder(const Ref<IFolderData>& pFolder, const Ref<IHierarchicalEnumerator>& pEnumerator,
                       bool pJobFolderIsRoot, const std::string& pFolderPath, TSubtree* pPart);
  bool IsCancelled();

  Ref<IFolderData> fFromFolder;
  Ref<IHierarchicalEnumerator> fEnumerator;
  Ref<ICancellationIndicator> fCancellation; // the engine's token, handed on to sub-folder jobs
  TWorkerThreadPool* fThreadPool;
  Ref<IScanConfiguration> fRoot;
  Ref<ITopSizeList> fTopSizeList;
  bool fFolderDateBasedOnFilesOnly;
  bool fTopCheckForDuplicates = false;
  int32_t fCpuCap;
  std::optional<std::string> fFolderPath;
  // The sub-tree of the job's folder when a parent job made it; else the job starts one.
  TSubtree* fSubtree = nullptr;
  // Detached "[Files]" nodes that collected the files of a folder without sub-folders and were
  // emptied again; the job's next folders collect into them rather than into new ones.
  std::vector<Ref<TCustomFolderData>> fSpareFiles;
};

// The capability bits of a source (its plain value of the capabilities column); 0 without one.
int32_t ScanCapabilitiesOf(const Ref<IHierarchicalEnumerator>& pEnumerator);

// The path length from which a folder is flagged with long paths; a seam over the option.
void SetScanLongPathLength(int32_t pUnits);
int32_t GetScanLongPathLength();

} // namespace kiv
