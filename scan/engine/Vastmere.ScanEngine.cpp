#include "scan/engine/Vastmere.ScanEngine.h"

#include "lib/core/Kiv.Debug.h"
#include "scan/enumerators/Kiv.Enumerators.Base.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "scan/enumerators/Kiv.Enumerators.NTApi.h"
#include "model/Kiv.FileAge.h"
#include "lib/core/Kiv.Format.h"
#include "lib/io/Kiv.PathUtils.h"
#include "model/Kiv.RaziRovorAzidodovir.SizeArrays.h"
#include "scan/engine/Kiv.RaziRovorAzidodovir.TopSizeList.h"
#include "model/Kiv.SizeData.h"
#include "lib/core/Kiv.StringUtils.h"
#include "scan/engine/Vastmere.Custom.Folder.h"
#include "scan/engine/Vastmere.Custom.Root.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <thread>
#include <utility>

namespace kiv {

namespace {

using F = TFolderState;
using V = TViewType;

TMetaData VT(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

constexpr int32_t MaxExtensionLength = 32;
constexpr int32_t CapabilityWholeTree = 2;
constexpr std::string_view UnixUserSidPrefix = "S-1-22-1-";

std::atomic<int32_t> gLongPathLength{260};
std::atomic<TScanJob::TCpuUsageReader> gCpuUsageReader{&TWorkerThreadPool::GetCPUUsage};

// The owner's user id from the item's owner SID, when the source writes the Unix form.
bool OwnerUidOf(IHierarchicalBase& pItem, uint32_t& pUid) {
  std::string sid = pItem.GetFormattedString(VT(V::vt_OwnerSID));
  if (sid.size() <= UnixUserSidPrefix.size() || sid.compare(0, UnixUserSidPrefix.size(), UnixUserSidPrefix) != 0)
    return false;
  uint64_t uid = 0;
  for (size_t i = UnixUserSidPrefix.size(); i < sid.size(); ++i) {
    if (sid[i] < '0' || sid[i] > '9') return false;
    uid = uid * 10 + static_cast<uint64_t>(sid[i] - '0');
    if (uid > UINT32_MAX) return false;
  }
  pUid = static_cast<uint32_t>(uid);
  return true;
}

bool IsOwnPoolThread(TWorkerThreadPool* pPool) {
  auto* current = dynamic_cast<TKivThread*>(TThread::CurrentThread());
  return current && current->ThreadPool() == pPool;
}

} // namespace

int32_t ScanCapabilitiesOf(const Ref<IHierarchicalEnumerator>& pEnumerator) {
  if (!pEnumerator) return 0;
  int64_t value = pEnumerator->GetPlainValue(TKivColumns::Capabilities());
  return value == TPlainValue::None ? 0 : static_cast<int32_t>(value);
}

void SetScanLongPathLength(int32_t pUnits) { gLongPathLength.store(pUnits, std::memory_order_relaxed); }
int32_t GetScanLongPathLength() { return gLongPathLength.load(std::memory_order_relaxed); }

// ---- Limits and the inline rule -------------------------------------------------------------

int32_t TScanThreadLimits::CpuCapFor(int32_t pProcessors) { return std::clamp(100 - 5 * pProcessors, 60, 80); }

TScanThreadLimits TScanThreadLimits::For(int32_t pMaxRunningThreads, bool pSingleThreaded, bool pHighLatency,
                                         int32_t pProcessors) {
  TScanThreadLimits limits;
  if (pSingleThreaded) {
    limits.MaxRunningThreads = 1;
  } else {
    limits.MaxRunningThreads = std::max(pMaxRunningThreads, 1);
    if (pHighLatency)
      limits.MinWorkerThreads =
          limits.MaxRunningThreads <= 2 ? limits.MaxRunningThreads : (limits.MaxRunningThreads + 1) / 2;
  }
  limits.MaxCpuUsage = CpuCapFor(pProcessors);
  return limits;
}

bool QueueSubFolderAsJob(bool pJobFolderIsRoot, TSubFolderProbe& pProbe) {
  if (pJobFolderIsRoot) return true;
  if (pProbe.QueueLength() <= pProbe.MaxRunningThreads()) return true;
  if (pProbe.CpuUsage() >= pProbe.CpuCap()) return false;
  if (pProbe.QueueLength() > 20 * pProbe.ThreadCount()) return false;
  return !pProbe.Cancelled();
}

// ---- TScanEngine ----------------------------------------------------------------------------

TScanEngine::TScanEngine(int32_t pMaxRunningThreads, const Ref<IHierarchicalEnumerator>& pRootEnumerator,
                         TThreadPriority pThreadPriority, TAllWorkItemsFinished pOnFinished)
    : fWorkerThreadPool(new TWorkerThreadPool(true)), fCancellationToken(TCustomCancellationToken::Construct()) {
  bool singleThreaded = pRootEnumerator && SupportsThroughDecorators<ISingleThreaded>(pRootEnumerator);
  bool highLatency = pRootEnumerator && SupportsThroughDecorators<IHighLatency>(pRootEnumerator);
  fLimits = TScanThreadLimits::For(pMaxRunningThreads, singleThreaded, highLatency, GetProcessorCount());
  fWorkerThreadPool->SetMaxRunningThreads(fLimits.MaxRunningThreads);
  if (fLimits.MinWorkerThreads > 1) fWorkerThreadPool->SetMinWorkerThreads(fLimits.MinWorkerThreads);
  fWorkerThreadPool->SetPriority(pThreadPriority);
  // Between two batches of jobs the pool keeps only its own minimum alive.
  fWorkerThreadPool->SetOnAllWorkItemsDone(
      [pool = fWorkerThreadPool, minimum = fLimits.MinWorkerThreads, onFinished = std::move(pOnFinished)](bool pTerminated) {
        pool->SetMinWorkerThreads(minimum);
        if (onFinished) onFinished(pTerminated);
      });
  fWorkerThreadPool->SetMaxCpuUsage(fLimits.MaxCpuUsage);
}

TScanEngine::~TScanEngine() {
  try {
    Dispose();
  } catch (...) {
    // Nothing may leave a destructor.
  }
  // A thread of the pool (a step after the scan that drops the engine) cannot end its own pool.
  if (IsOwnPoolThread(fWorkerThreadPool)) {
    TWorkerThreadPool* pool = fWorkerThreadPool;
    std::thread([pool] { pool->Free(); }).detach();
  } else {
    fWorkerThreadPool->Free();
  }
}

void TScanEngine::AddScanJob(const Ref<IFolderData>& pFolder, const Ref<IHierarchicalEnumerator>& pEnumerator,
                             const Ref<IScanConfiguration>& pConfiguration, bool pFolderDateFromFilesOnly) {
  fWorkerThreadPool->SetPaused(false);
  // A scan is one long burst of work: its jobs get the whole thread budget at once, rather than
  // one more thread per 400 ms while the machine's processor use, the scan's own included, stays
  // under the cap. The lowered thread priority leaves other programs their share.
  fWorkerThreadPool->SetMinWorkerThreads(fLimits.MaxRunningThreads);
  Ref<IWorkItem> job = Make<TScanJob>(pFolder, pEnumerator, fWorkerThreadPool,
                                      Ref<ICancellationIndicator>(fCancellationToken), pConfiguration,
                                      pFolderDateFromFilesOnly, fLimits.MaxCpuUsage);
  fWorkerThreadPool->AddWorkItem(job, TPriority::Normal);
}

void TScanEngine::Dispose() {
  fCancellationToken->Cancel();
  // A paused pool would hold its jobs in their wait for ever.
  fWorkerThreadPool->SetPaused(false);
  if (IsOwnPoolThread(fWorkerThreadPool)) {
    fWorkerThreadPool->Dispose();
    return;
  }
  do {
    fWorkerThreadPool->Dispose();
    if (fWorkerThreadPool->ActiveThreadCount() == 0 && fWorkerThreadPool->WorkItemsCount() == 0) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  } while (true);
}

bool TScanEngine::IsBusy() {
  if (fCancellationToken->IsCancellationRequested()) return false;
  return fWorkerThreadPool->WorkItemsCount() > 0 || fWorkerThreadPool->ActiveThreadCount() > 0;
}

std::string TScanEngine::GetDebugInfo(int) {
  if (!fWorkerThreadPool) return "No worker threadpool active";
  return Format("Threads: %d of max %d", {fWorkerThreadPool->ThreadCount(), fWorkerThreadPool->GetMaxRunningThreads()});
}

bool TScanEngine::GetPaused() { return fWorkerThreadPool->GetPaused(); }
void TScanEngine::SetPaused(bool pValue) { fWorkerThreadPool->SetPaused(pValue); }

// What the files of one folder go into, looked up once for the folder rather than per file.
class TFileSinks {
public:
  TFileSinks(const Ref<IFolderData>& pFolderData, const Ref<IHierarchicalBase>& pFindData,
             const Ref<ITopSizeList>& pTopSizeList, bool pTopCheckForDuplicates, int64_t pFolderPathLength)
      : fFolder(pFolderData), fTopList(pTopSizeList), fTopCheckForDuplicates(pTopCheckForDuplicates),
        fFolderPathLength(pFolderPathLength), fLongPathLength(GetScanLongPathLength()) {
    fUsers = pFolderData->GetUserSizeArray();
    if (fUsers) {
      fUserArray = CachedCast<TUserSizeArray>(fUsers.Get());
      fUserAssoc = CachedCast<TCustomAssocSizeArray>(fUsers.Get());
    }
    fExtensions = pFolderData->GetExtensionSizeArray();
    fExtensionAssoc = CachedCast<TCustomAssocSizeArray>(fExtensions.Get());
    fAges = pFolderData->GetFileAgeDistribution();
    if (fAges) {
      auto* node = CachedCast<TCustomFolderData>(pFolderData.Get());
      Ref<IHierarchicalRoot> held = node ? nullptr : pFolderData->GetScanRoot();
      auto* vastmere = CachedCast<IVastmereRoot>(node ? node->ScanRootPointer() : held.Get());
      fDateType = vastmere ? vastmere->GetFileAgesDateType() : TDateType::dtNone;
      fAgesImpl = CachedCast<TFileAgeDistribution>(fAges.Get());
    }
    if (fTopList) fTopListImpl = CachedCast<TTopSizeFileList>(fTopList.Get());
    fFileSystemEntry = CachedCast<TBaseFileSystemEnumerator>(pFindData.Get());
  }
  ~TFileSinks() {
    try {
      Flush();
    } catch (const std::exception& e) {
      TDebug::LogException(e);
    }
  }
  TFileSinks(const TFileSinks&) = delete;
  TFileSinks& operator=(const TFileSinks&) = delete;

  // The folder takes the files' sizes in one addition when the sinks go (or Flush), not one per
  // file: for a folder nobody else reads while its listing runs (a job's own accumulator).
  void SumUntilFlush() { fTotals = TTotals{}; }
  void Flush() {
    if (!fTotals || (fTotals->Files == 0 && fTotals->Size == 0 && fTotals->Allocated == 0 && fTotals->Folders == 0))
      return;
    Ref<TSizeData> sum = Make<TSizeData>();
    sum->SetSize(fTotals->Size);
    sum->SetAllocated(fTotals->Allocated);
    sum->SetFiles(fTotals->Files);
    sum->SetFolders(fTotals->Folders);
    sum->SetCompressionStates(fTotals->Compression);
    *fTotals = {};
    fFolder->AddSizes(Ref<IMetaDataFormatter>(sum), {});
  }

  void Process(const Ref<ISizeData>& pFileSizeData, const Ref<IHierarchicalBase>& pFindData) {
    static const TMetaDataArray NoExclusions;
    // A job hands every file of a folder in the same size object: its other views are taken once,
    // not counted up and down for each file.
    if (pFileSizeData.Get() != fSizes) {
      fSizes = pFileSizeData.Get();
      fSizesFormatter = Ref<IMetaDataFormatter>(pFileSizeData);
      fBasicSizes = Ref<IBasicSizeData>(pFileSizeData);
    }
    int64_t size = pFileSizeData->GetSize(), allocated = pFileSizeData->GetAllocated(), files = pFileSizeData->GetFiles();
    if (fTotals) {
      fTotals->Size += size;
      fTotals->Allocated += allocated;
      fTotals->Files += files;
      fTotals->Folders += pFileSizeData->GetFolders();
      fTotals->Compression = fTotals->Compression + pFileSizeData->GetCompressionStates();
    } else {
      fFolder->AddSizes(fSizesFormatter, NoExclusions);
    }
    if (fUsers) {
      uint32_t uid = 0;
      bool known = fUserArray && (fFileSystemEntry && pFindData.Get() == fFileSystemEntry
                                      ? fFileSystemEntry->GetEntryOwner(uid)
                                      : OwnerUidOf(*pFindData, uid));
      if (known) fUserArray->AddOwner(uid, size, allocated, files);
      else if (fUserAssoc) fUserAssoc->AddValues(pFindData->GetFormattedString(VT(V::vt_Owner)), size, allocated, files);
    }
    // Most names are longer than a string keeps without the heap: the listing's own is read.
    std::string copied;
    const char* listed = fFileSystemEntry && pFindData.Get() == fFileSystemEntry ? fFileSystemEntry->CurrentEntryName() : nullptr;
    if (!listed) copied = pFindData->GetObjectName();
    const std::string_view name = listed ? std::string_view(listed) : std::string_view(copied);
    if (fExtensionAssoc)
      fExtensionAssoc->AddValues(TPath::ExtractFileExtension(name, MaxExtensionLength), size, allocated, files);
    if (fAges) {
      if (fAgesImpl) fAgesImpl->AddFile(pFindData, fDateType, fBasicSizes);
      else fAges->AddFile(pFindData, fDateType);
    }
    // A name has at least as many bytes as UTF-16 units, so a short one needs no measuring.
    bool longPath = fFolderPathLength < 0 ? static_cast<int64_t>(Utf16Length(pFindData->GetFullPath())) >= fLongPathLength
                    : fFolderPathLength + static_cast<int64_t>(name.size()) < fLongPathLength
                        ? false
                        : fFolderPathLength + static_cast<int64_t>(Utf16Length(name)) >= fLongPathLength;
    if (longPath) fFolder->ChangeFolderStatesInterlocked({F::fsContainsLongPaths}, {});
    fFolder->SetLastAccessDate(pFindData->GetLastAccessDate());
    fFolder->SetLastChangeDate(pFindData->GetLastChangeDate());
    if (fTopListImpl) {
      fTopListImpl->Add(pFindData, fTopCheckForDuplicates);
    } else if (fTopList) {
      if (auto object = Query<IHierarchicalObject>(pFindData)) fTopList->Add(object, fTopCheckForDuplicates);
    }
  }

private:
  struct TTotals {
    int64_t Size = 0, Allocated = 0, Files = 0, Folders = 0;
    TCompressionStates Compression;
  };
  Ref<IFolderData> fFolder;
  std::optional<TTotals> fTotals;
  Ref<ICustomAssocSizeArray> fUsers;
  TUserSizeArray* fUserArray = nullptr;
  TCustomAssocSizeArray* fUserAssoc = nullptr;
  Ref<ICustomAssocSizeArray> fExtensions;
  TCustomAssocSizeArray* fExtensionAssoc = nullptr;
  Ref<IFileAgeDistribution> fAges;
  TFileAgeDistribution* fAgesImpl = nullptr;
  TDateType fDateType = TDateType::dtNone;
  Ref<ITopSizeList> fTopList;
  TTopSizeFileList* fTopListImpl = nullptr;
  bool fTopCheckForDuplicates;
  int64_t fFolderPathLength;
  int64_t fLongPathLength;
  // The item when it is a file-system entry, whose owner is read without a text.
  TBaseFileSystemEnumerator* fFileSystemEntry = nullptr;
  ISizeData* fSizes = nullptr;
  Ref<IMetaDataFormatter> fSizesFormatter;
  Ref<IBasicSizeData> fBasicSizes;
};

void TScanEngine::ProcessFile(const Ref<IFolderData>& pFolderData, const Ref<ISizeData>& pFileSizeData,
                              const Ref<IHierarchicalBase>& pFindData, const Ref<ITopSizeList>& pTopSizeList,
                              bool pTopCheckForDuplicates, int64_t pFolderPathLength) {
  TFileSinks(pFolderData, pFindData, pTopSizeList, pTopCheckForDuplicates, pFolderPathLength)
      .Process(pFileSizeData, pFindData);
}

TScanEngine::TListingFiles::TListingFiles(const Ref<IFolderData>& pFolderData, const Ref<IHierarchicalBase>& pFindData,
                                          const Ref<ITopSizeList>& pTopSizeList, bool pTopCheckForDuplicates,
                                          int64_t pFolderPathLength)
    : fSinks(std::make_unique<TFileSinks>(pFolderData, pFindData, pTopSizeList, pTopCheckForDuplicates, pFolderPathLength)) {}

TScanEngine::TListingFiles::~TListingFiles() = default;

void TScanEngine::TListingFiles::Process(const Ref<ISizeData>& pFileSizeData, const Ref<IHierarchicalBase>& pFindData) {
  fSinks->Process(pFileSizeData, pFindData);
}

int64_t TScanEngine::ListingFolderPathLength(IHierarchicalEnumerator& pListing) {
  auto* listing = CachedCast<TCustomNTApiEnumerator>(&pListing);
  if (!listing) return -1;
  // Its files' paths are the folder, a delimiter unless the folder ends with one, and the name.
  const std::string folder = listing->GetEnumeratedPath();
  return static_cast<int64_t>(Utf16Length(folder)) + (TPath::EndsWithPathDelimiter(folder) ? 0 : 1);
}

// ---- TScanJob -------------------------------------------------------------------------------

void TScanJob::SetCpuUsageReader(TCpuUsageReader pReader) {
  gCpuUsageReader.store(pReader ? pReader : &TWorkerThreadPool::GetCPUUsage);
}

TScanJob::TScanJob(const Ref<IFolderData>& pFromFolder, const Ref<IHierarchicalEnumerator>& pEnumerator,
                   TWorkerThreadPool* pThreadPool, const Ref<ICancellationIndicator>& pCancellationToken,
                   const Ref<IScanConfiguration>& pRoot, bool pFolderDateBasedOnFilesOnly, int32_t pCpuCap)
    : TBasicWorkItem(pCancellationToken, nullptr), fFromFolder(pFromFolder), fEnumerator(pEnumerator),
      fCancellation(pCancellationToken), fThreadPool(pThreadPool), fRoot(pRoot),
      fFolderDateBasedOnFilesOnly(pFolderDateBasedOnFilesOnly), fCpuCap(pCpuCap) {
  fFireOnWorkDoneSynchronized = false;
  if (fRoot) fTopSizeList = fRoot->GetTopSizeList();
  // A branch scanned again after the full scan meets files the list may hold already.
  if (auto* root = CachedCast<IHierarchicalRoot>(fRoot.Get()))
    fTopCheckForDuplicates = root->GetState().Contains(TRootState::rsScanFinished);
}

// The parts still open are the folder's own listing and each sub-folder whose sub-tree is not
// complete. During the scan a node counts what comes in itself only; the last part to close
// hands the complete sub-tree to the parent in one step (and the folder a scan started at to all
// its ancestors), so that no folder's totals walk every ancestor. A part closes also when its
// job is cancelled or dropped, so that a stopped scan keeps what it found.
struct TScanJob::TSubtree {
  std::atomic<int32_t> Open{1};
  Ref<IFolderData> Folder;
  TSubtree* Parent = nullptr;
  // The node takes its input locally (else every addition climbs at once, as outside a scan).
  bool Local = false;

  TSubtree(Ref<IFolderData> pFolder, TSubtree* pParent)
      : Folder(std::move(pFolder)), Parent(pParent), Local(CachedCast<TCustomFolderData>(Folder.Get()) != nullptr) {
    if (Parent) Parent->Open.fetch_add(1, std::memory_order_relaxed);
  }
};

void TScanJob::Close(TSubtree* pPart) noexcept {
  while (pPart && pPart->Open.fetch_sub(1, std::memory_order_acq_rel) == 1) {
    TSubtree* parent = pPart->Parent;
    Ref<IFolderData> folder = std::move(pPart->Folder);
    bool local = pPart->Local;
    delete pPart;
    try {
      if (local && folder && !folder->GetFolderState().Contains(F::fsRemoving)) {
        auto* above = parent ? CachedCast<TCustomFolderData>(parent->Folder.Get()) : nullptr;
        if (above && parent->Local) above->AddSizesLocally(Ref<IHierarchicalBase>(folder));
        else if (Ref<IFolderData> outside = folder->GetParentFolder()) outside->AddSizesOf(Ref<IHierarchicalBase>(folder));
      }
    } catch (const std::exception& e) {
      TDebug::LogException(e);
    }
    // Scanning until the sub-tree's totals are with the ancestors: a refresh of the folder waits
    // for that, or its difference would reach them twice.
    if (folder) folder->ChangeFolderStatesInterlocked({}, {F::fsScanning});
    pPart = parent;
  }
}

TScanJob::~TScanJob() {
  try {
    Close(std::exchange(fSubtree, nullptr));
    if (fFromFolder) fFromFolder->ChangeFolderStatesInterlocked({}, {F::fsScanning});
  } catch (...) {
    // Nothing may leave a destructor.
  }
}

bool TScanJob::IsCancelled() {
  // Asked before every entry: the status is read once a round.
  TTaskStatus status = GetStatus();
  while (status == TTaskStatus::Paused || (fThreadPool && fThreadPool->GetPaused())) {
    if (IsCancellationRequested()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    status = GetStatus();
  }
  if (status == TTaskStatus::Canceled || IsCancellationRequested()) return true;
  return fFromFolder && fFromFolder->GetFolderState().Contains(F::fsRemoving);
}

void TScanJob::DoWork() {
  struct TRelease {
    TScanJob* Job;
    ~TRelease() {
      Close(std::exchange(Job->fSubtree, nullptr));
      Job->fFromFolder = nullptr;
      Job->fRoot = nullptr;
      Job->fEnumerator = nullptr;
      Job->fTopSizeList = nullptr;
      Job->fCancellation = nullptr;
    }
  } release{this};
  if (IsCancelled()) return;
  if (ScanCapabilitiesOf(fEnumerator) & CapabilityWholeTree) {
    fFromFolder->ChangeFolderStatesInterlocked({}, {F::fsScanning});
    return;
  }
  TSubtree* part = std::exchange(fSubtree, nullptr);
  if (!part) part = new TSubtree(fFromFolder, nullptr);
  ScanFolder(fFromFolder, fEnumerator, fFolderPath ? &*fFolderPath : nullptr, part);
}

namespace {

// The full path of a folder node just made under a folder whose path is known: what its
// GetFullPath gives, without asking every ancestor for its path again.
std::string ChildFolderPath(const Ref<IFolderData>& pFolder, const std::string& pFolderPath, const Ref<IFolderData>& pChild) {
  auto* folder = CachedCast<TCustomFolderData>(pFolder.Get());
  auto* child = CachedCast<TCustomFolderData>(pChild.Get());
  // The parent's vt_FullPath is its GetFullPath while it has a root.
  if (folder && child && folder->ScanRootPointer() &&
      child->GetParent().Get() == static_cast<IHierarchicalElement*>(folder))
    return child->GetFullPathUnder(pFolderPath);
  return pChild->GetFullPath();
}

} // namespace

void TScanJob::ScanFolder(const Ref<IFolderData>& pFolder, const Ref<IHierarchicalEnumerator>& pEnumerator,
                          const std::string* pFolderPath, TSubtree* pPart) {
  struct TClose {
    TSubtree* Part;
    ~TClose() { Close(Part); }
  } close{pPart};
  auto* node = pPart->Local ? CachedCast<TCustomFolderData>(pFolder.Get()) : nullptr;
  // The folder's own blocks count with what it holds, as each file's do.
  if (node) node->AddOwnAllocatedLocally();
  Ref<TSizeData> sizeData = Make<TSizeData>();
  Ref<ISizeData> fileSizes(sizeData);
  Ref<IFolderData> accumulator;
  Ref<IHierarchicalRoot> held = node ? nullptr : pFolder->GetScanRoot();
  IHierarchicalRoot* root = node ? node->ScanRootPointer() : held.Get();
  if (!fSpareFiles.empty() && fSpareFiles.back()->ScanRootPointer() == root) {
    accumulator = Ref<IFolderData>(fSpareFiles.back());
    fSpareFiles.pop_back();
  } else {
    accumulator = TCustomFolderData::CreateChild(nullptr, root, THierarchicalObjectType::htFileCollection, nullptr);
  }
  bool jobFolderIsRoot = fFromFolder->GetFolderState().Contains(F::fsIsRoot);
  // A file's path is the folder's path, a delimiter unless the folder ends with one, and the name.
  std::string folderPath = pFolderPath ? *pFolderPath : pFolder->GetFullPath();
  // Only compared with the long-path bound, so measured no further than it.
  const int64_t longPath = GetScanLongPathLength();
  int64_t folderLength =
      longPath <= 0 ? 0 : static_cast<int64_t>(Utf16LengthUpTo(folderPath, static_cast<size_t>(longPath)));
  if (!folderPath.empty() && folderPath.back() != '/' && folderPath.back() != '\\') ++folderLength;
  Ref<IHierarchicalBase> entry(pEnumerator);
  if (auto* listing = CachedCast<TBaseFileSystemEnumerator>(pEnumerator.Get()))
    listing->SetListingPlace(Ref<IInterface>(pFolder));
  // Let go when the listing ends: the accumulator's statistics are then its own alone.
  std::optional<TFileSinks> sinks(std::in_place, accumulator, entry, fTopSizeList, fTopCheckForDuplicates, folderLength);
  // The accumulator is the job's own until the listing ends; the file sizes come in one TSizeData.
  sinks->SumUntilFlush();
  // The files found are counted here and handed to the root's count in batches: the first file
  // at once (the first of a scan ends the root's initialising state), the last batch when the
  // listing ends, before the folder's part closes.
  struct TFound {
    TCustomRoot* Root;
    int64_t Count = 0;
    bool First = true;
    void Flush() {
      First = false;
      if (Root && Count > 0) Root->AddFilesFound(std::exchange(Count, 0));
    }
    ~TFound() { Flush(); }
  } found{CachedCast<TCustomRoot>(fRoot.Get())};
  // Only the scan's first file has to be counted at once; every folder's would write the root's
  // count from all threads.
  found.First = found.Root && found.Root->GetState().Contains(TRootState::rsInitializing);
  // A long listing still shows its progress while it runs.
  constexpr int64_t FoundBatch = 4096;
  // The nodes of the files counted, made as a fill of the folder makes them, when the root keeps them.
  const bool keepFiles = node && found.Root && found.Root->KeepsFileNodes();
  std::vector<Ref<IFolderData>> kept;
  try {
    while (!IsCancelled() && pEnumerator->Next()) {
      if (pEnumerator->IsFolder()) {
        HandleSubFolder(pFolder, pEnumerator, jobFolderIsRoot, folderPath, pPart);
        continue;
      }
      if (found.Root && (++found.Count == FoundBatch || found.First)) found.Flush();
      if (!fRoot->AcceptFile(entry, fileSizes, !found.Root)) continue;
      sinks->Process(fileSizes, entry);
      if (keepFiles) kept.push_back(TCustomFolderData::CreateChild(nullptr, root, THierarchicalObjectType::htFile, entry));
    }
  } catch (const EOSError& e) {
    TDebug::LogException(e);
    if (auto setter = QueryObject<IViewTypeSetter>(pFolder)) {
      if (e.ErrorCode > 1) setter->SetValue(VT(V::vt_ErrorCode), TVariant(static_cast<long long>(e.ErrorCode)));
      setter->SetValue(VT(V::vt_Error), TVariant(e.Message()));
    }
    // The nodes do not report their errors themselves; the list ignores a second report.
    fRoot->HandleError(Ref<IHierarchicalObject>(pFolder));
  }
  sinks.reset();
  auto* files = CachedCast<TCustomFolderData>(accumulator.Get());
  bool spare = false;
  if (accumulator->GetPlainValue(VT(V::vt_Files)) > 0) {
    // Most folders have no sub-folders: their files' statistics become theirs without a copy.
    spare = node && files && pFolder->GetPlainValue(VT(V::vt_Folders)) == 0 && node->TakeFilesLocally(*files);
    if (!spare) {
      const bool attach = pFolder->GetPlainValue(VT(V::vt_Folders)) > 0;
      // Listed first, so that the folder's statistics, when it sums them, find the files there.
      if (attach && node) accumulator->SetParentFolder(pFolder, true);
      if (node) node->AddSizesLocally(Ref<IHierarchicalBase>(accumulator));
      else pFolder->AddSizesOf(Ref<IHierarchicalBase>(accumulator));
      if (attach && !node) accumulator->SetParentFolder(pFolder, true);
      // Its files are all counted: the "[Files]" node keeps their statistics packed until asked.
      if (attach && files) files->PackStatistics();
    }
  }
  if (!kept.empty()) {
    // Beside sub-folders below the "[Files]" node, else below the folder, as a fill puts them;
    // their sizes are counted already.
    TCustomFolderData* holder = pFolder->GetPlainValue(VT(V::vt_Folders)) > 0 ? files : node;
    if (holder && (holder == node || holder->GetParent().Get() == static_cast<IHierarchicalElement*>(node))) {
      Ref<IFolderData> parent(holder);
      for (Ref<IFolderData>& file : kept) {
        file->SetParentFolder(parent, false);
        holder->AddChildLocally(file);
        NotifyRootObservers(root, Ref<IHierarchicalObject>(file), TElementOperation::tvoAdd);
      }
    }
  }
  if (spare) fSpareFiles.emplace_back(files);
}

void TScanJob::HandleSubFolder(const Ref<IFolderData>& pFolder, const Ref<IHierarchicalEnumerator>& pEnumerator,
                               bool pJobFolderIsRoot, const std::string& pFolderPath, TSubtree* pPart) {
  Ref<IHierarchicalBase> entry(pEnumerator);
  if (!fRoot->IncludeObject(entry)) return;
  Ref<IHierarchicalEnumerator> childEnumerator = pEnumerator->GetChildHierarchicalEnumerator();
  auto* node = pPart->Local ? CachedCast<TCustomFolderData>(pFolder.Get()) : nullptr;
  Ref<IFolderData> child = node ? node->CreateChildLocally(entry) : pFolder->CreateChild(entry);
  if (!childEnumerator || !child) return;
  if (!fFolderDateBasedOnFilesOnly) {
    if (node) {
      node->RaiseDatesLocally(child->GetLastAccessDate(), child->GetLastChangeDate());
    } else {
      pFolder->SetLastChangeDate(child->GetLastChangeDate());
      pFolder->SetLastAccessDate(child->GetLastAccessDate());
    }
  }
  child->ChangeFolderStatesInterlocked({F::fsScanning}, {});
  struct TPoolProbe final : TSubFolderProbe {
    TScanJob& Job;
    explicit TPoolProbe(TScanJob& pJob) : Job(pJob) {}
    int32_t QueueLength() override { return Job.fThreadPool->QueueLength(); }
    int32_t MaxRunningThreads() override { return Job.fThreadPool->GetMaxRunningThreads(); }
    int32_t CpuUsage() override { return gCpuUsageReader.load()(); }
    int32_t CpuCap() override { return Job.fCpuCap; }
    int32_t ThreadCount() override { return Job.fThreadPool->ThreadCount(); }
    bool Cancelled() override { return Job.IsCancelled(); }
  } probe(*this);
  bool asJob = QueueSubFolderAsJob(pJobFolderIsRoot, probe);
  std::string childPath = ChildFolderPath(pFolder, pFolderPath, child);
  if (asJob) {
    Ref<TScanJob> job = Make<TScanJob>(child, childEnumerator, fThreadPool, fCancellation, fRoot,
                                       fFolderDateBasedOnFilesOnly, fCpuCap);
    job->SetFolderPath(std::move(childPath));
    job->fSubtree = new TSubtree(child, pPart);
    fThreadPool->AddWorkItem(Ref<IWorkItem>(job), TPriority::Normal);
  } else {
    ScanFolder(child, childEnumerator, &childPath, new TSubtree(child, pPart));
  }
}

} // namespace kiv
