#include "scan/enumerators/Kiv.Enumerators.NTApi.h"

#include "shell/namespace/Corvanel.h"
#include "lib/core/Kiv.CommandLine.h"
#include "lib/settings/Kiv.CommandLineParser.Switches.h"
#include "scan/enumerators/Kiv.Enumerators.Factory.h"
#include "lib/io/Kiv.IO.Files.h"
#include "lib/io/Kiv.IO.MountTable.h"
#include "lib/io/Kiv.IO.Native.h"
#include "lib/core/Kiv.IO.Services.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "lib/core/Kiv.SysUtils.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace kiv {

namespace {

using F = THierarchicalEnumeratorFlag;

constexpr uint32_t StreamsOrLinksBit = 0x8000;
constexpr uint32_t RecallOnDataAccessBit = 0x400000;
constexpr uint32_t OfflineBit = 0x1000;
constexpr uint32_t SparseAndReparse = faAttr::SparseFile | faAttr::ReparsePoint;

bool IsDotEntry(const char* pName) {
  return pName[0] == '.' && (pName[1] == 0 || (pName[1] == '.' && pName[2] == 0));
}

TKivFileTime TimeOf(const struct statx& pStat, unsigned pField, const statx_timestamp& pStamp) {
  return (pStat.stx_mask & pField) ? TKivFileTime(FileTimeOf(pStamp)) : TKivFileTime();
}

int64_t AllocationOf(const struct statx& pStat) {
  return (pStat.stx_mask & STATX_BLOCKS) ? static_cast<int64_t>(pStat.stx_blocks) * 512 : 0;
}

// Batches of closed folders are kept for the next folder the thread opens: a fresh 32 KiB block
// for every folder costs more than listing a small one.
class TBatchPool {
public:
  // Batches of the usual size are kept for the next folder; others are made and freed.
  static std::unique_ptr<uint8_t[]> Take(size_t pSize) {
    auto& free = Free();
    if (free.empty() || pSize != TCustomNTApiEnumerator::BatchSize) return std::unique_ptr<uint8_t[]>(new uint8_t[pSize]);
    std::unique_ptr<uint8_t[]> batch = std::move(free.back());
    free.pop_back();
    return batch;
  }
  static void Give(std::unique_ptr<uint8_t[]> pBatch, size_t pSize) noexcept {
    if (!pBatch || pSize != TCustomNTApiEnumerator::BatchSize) return;
    try {
      auto& free = Free();
      if (free.size() < MaxKept) free.push_back(std::move(pBatch));
    } catch (const std::bad_alloc&) {
      // The batch is simply freed.
    }
  }

private:
  static constexpr size_t MaxKept = 8;
  static std::vector<std::unique_ptr<uint8_t[]>>& Free() {
    // Reserved once, so that giving a batch back never allocates.
    thread_local std::vector<std::unique_ptr<uint8_t[]>> free = [] {
      std::vector<std::unique_ptr<uint8_t[]>> v;
      v.reserve(MaxKept);
      return v;
    }();
    return free;
  }
};

// Below this many entries in the first batch, threads cost more than the statx calls they share.
constexpr size_t PrefetchEntries = 256;
constexpr unsigned MaxPrefetchThreads = 4;

uint32_t RecordAttributes(uint32_t pAttributes) {
  pAttributes &= ~StreamsOrLinksBit;
  if (pAttributes & RecallOnDataAccessBit) pAttributes |= OfflineBit;
  return pAttributes;
}

} // namespace

TCustomNTApiEnumerator::TCustomNTApiEnumerator(std::string pPath, const THierarchicalEnumeratorOptions& pOptions)
    : TBaseFileSystemEnumerator(std::move(pPath), pOptions) {
  CloseDirectory();
}

TCustomNTApiEnumerator::TCustomNTApiEnumerator(TCustomNTApiEnumerator& pParent,
                                               const THierarchicalEnumeratorOptions& pOptions, int64_t pClusterSize)
    : TBaseFileSystemEnumerator(pParent.GetFullPath(), pOptions) {
  fParentWasSymLink = (pParent.fAttributes & faAttr::ReparsePoint) != 0;
  fClusterSize = pClusterSize;
  if (pClusterSize != 0) fIsNtfs = pParent.fIsNtfs;
  InheritAccessDateOption(pParent);
  if (pParent.fHandle >= 0)
    fBelowParent.Open(pParent.fHandle, pParent.CurrentName(), fPath.size(), KeepLastAccessDate(),
                      S_ISLNK(pParent.fStat.stx_mode));
  ResetRecord();
}

TCustomNTApiEnumerator::~TCustomNTApiEnumerator() { CloseDirectory(); }

bool TCustomNTApiEnumerator::UseNTEnumerator(THierarchicalEnumeratorFlags pFlags) {
  return TCommandLine::FindSwitch("KIV_ForceNTEnumerator") || !pFlags.Contains(F::heoLegacy);
}

THierarchicalEnumeratorOptions TCustomNTApiEnumerator::DefaultOptions() {
  static const THierarchicalEnumeratorOptions options = [] {
    THierarchicalEnumeratorOptions o = THierarchicalEnumeratorOptions::Empty();
    bool legacy = false;
    if (TKivCommandLineSwitches::FindBooleanValueAfterSwitch("UseLegacyEnumerator", legacy) && legacy)
      o.Flags.Include(F::heoLegacy);
    return o;
  }();
  return options;
}

Ref<TCustomNTApiEnumerator> TCustomNTApiEnumerator::CreateForObjectPath(const std::string& pPath,
                                                                        const THierarchicalEnumeratorOptions& pOptions) {
  std::string path = ExcludeTrailingDelimiterKeepRoot(pPath);
  std::string parent = TPath::GetParentFolder(path);
  bool ownFacts = IsRootDirectory(path) || (parent.empty() && TPath::IsRooted(path)) || parent == "\\\\?" ||
                  SameText(parent, "\\\\?\\GLOBALROOT") || SameText(parent, "\\\\?\\GLOBALROOT\\Device") ||
                  TPath::IsShadowCopy(path);
  if (ownFacts) {
    auto enumerator = Make<TCustomNTApiEnumerator>(path, pOptions);
    enumerator->ReadObjectInformation(path);
    return enumerator;
  }
  auto enumerator = Make<TCustomNTApiEnumerator>(parent.empty() ? std::string(".") : parent, pOptions);
  enumerator->fForFile = TPath::ExtractFileName(path);
  bool found = false;
  try {
    found = enumerator->Next();
  } catch (const EOSError&) {
    enumerator->fPath = path;
    enumerator->CloseDirectory();
    enumerator->ReadObjectInformation(path);
    return enumerator;
  }
  if (!found) throw EOSError::CreateWithPath(2, path);
  return enumerator;
}

Ref<IHierarchicalEnumerator> TCustomNTApiEnumerator::CreateForObject(const std::string& pPath) {
  return CreateForObject(pPath, DefaultOptions());
}

Ref<IHierarchicalEnumerator> TCustomNTApiEnumerator::CreateForObject(const std::string& pPath,
                                                                     const THierarchicalEnumeratorOptions& pOptions) {
  if (!UseNTEnumerator(pOptions.Flags) || TScanTargetUrl::LooksLikeWebDavOrHTTP(pPath))
    return TCustomFileSystemEnumerator::CreateForObject(pPath, pOptions);
  return CreateForObjectPath(pPath, pOptions);
}

void TCustomNTApiEnumerator::OpenDirectory(bool pAnyObject) {
  const int below = pAnyObject ? -1 : fBelowParent.Take();
  fBelowParent.Release();
  if (below >= 0) {
    fHandle = below;
    return;
  }
  bool keep = KeepLastAccessDate();
  uint32_t error = 0;
  int fd = OpenWithRetries([&](uint32_t& pError) { return OpenFolder(fPath, keep, pAnyObject, pError); }, error);
  if (fd < 0) throw EOSError::CreateWithPath(error == 2 ? 3 : error, fPath);
  fHandle = fd;
}

void TCustomNTApiEnumerator::CloseDirectory() noexcept {
  DropAhead();
  if (fHandle >= 0) close(fHandle);
  fHandle = -1;
  fBufferIndex = 0;
  fBufferLength = 0;
  fFileInfo = nullptr;
  fBatchPlace = 0;
  fPrefetched.clear();
  TBatchPool::Give(std::move(fBuffer), fBatchBytes);
  fObjectRecord = false;
  fForFileDone = false;
  fADSSize = TPlainValue::None;
  fNumberOfHardLinks = -1;
}

bool TCustomNTApiEnumerator::QueryDirectory(bool pRestart) {
  if (pRestart) DropAhead();
  long bytes = 0;
  int error = 0;
  const bool ahead = TakeAhead(bytes, error);
  if (!ahead) {
    if (!fBuffer) {
      fBatchBytes = BatchBytes();
      fBuffer = TBatchPool::Take(fBatchBytes);
    }
    // A descriptor that has listed nothing yet stands at the start already.
    if (pRestart && fBufferLength != 0) lseek(fHandle, 0, SEEK_SET);
    bytes = syscall(SYS_getdents64, fHandle, fBuffer.get(), fBatchBytes);
    error = bytes < 0 ? errno : 0;
    fPrefetched.clear();
  }
  // A folder removed before anything of it was read (it is opened below its parent ahead of its
  // listing) is missing, as it would be to an open at that moment.
  if (bytes < 0 && (error == EINVAL || (error == ENOENT && fBufferLength == 0))) {
    CloseDirectory();
    throw EOSError::CreateWithPath(3, fPath);
  }
  // The end of the listing, or a folder that went away or failed while it was read.
  if (bytes <= 0) {
    CloseDirectory();
    return false;
  }
  fBufferLength = static_cast<size_t>(bytes);
  fBufferIndex = 0;
  fBatchPlace = 0;
  StartReadingAhead();
  return true;
}

namespace {

// Asked once: the library reads the processor list from /sys on every call, once per folder here.
unsigned PrefetchThreads() {
  static const unsigned processors = UsableProcessorCount();
  return std::min(processors, MaxPrefetchThreads);
}

} // namespace

// Each worker in turn reads the next batch of the folder (the descriptor's position is shared, so
// the reads are one at a time and queue their batches in the folder's order), then describes its
// entries while the next worker reads. The queue holds a few batches, so that a listing left early
// has not read the whole folder.
class TCustomNTApiEnumerator::TAhead {
public:
  TAhead(int pFolder, size_t pBatchBytes, unsigned pThreads) : fFolder(pFolder), fBatchBytes(pBatchBytes), fDepth(pThreads + 1) {
    fSpare.reserve(fDepth);
    // Reserved, so that only starting a thread can fail once one runs.
    fWorkers.reserve(pThreads);
    for (unsigned i = 0; i < pThreads; ++i) {
      {
        std::lock_guard guard(fLock);
        ++fRunning;
      }
      try {
        fWorkers.emplace_back([this] { Work(); });
      } catch (const std::system_error&) {
        // Fewer workers only read more slowly.
        std::lock_guard guard(fLock);
        --fRunning;
        break;
      }
    }
  }
  TAhead(const TAhead&) = delete;
  TAhead& operator=(const TAhead&) = delete;
  ~TAhead() {
    {
      std::lock_guard guard(fLock);
      fStop = true;
    }
    fChanged.notify_all();
    for (std::thread& worker : fWorkers) worker.join();
  }

  bool Started() const noexcept { return !fWorkers.empty(); }

  // Waits for the next batch of the folder: its bytes and facts take the places of pBuffer and
  // pPrefetched, whose memory the workers use again. False when no worker is left to read it.
  bool Take(std::unique_ptr<uint8_t[]>& pBuffer, std::vector<TPrefetched>& pPrefetched, long& pBytes, int& pError) {
    std::unique_lock lock(fLock);
    fChanged.wait(lock, [this] { return (!fQueue.empty() && fQueue.front()->Done) || (fQueue.empty() && fRunning == 0); });
    if (fQueue.empty()) return false;
    std::unique_ptr<TBatch> batch = std::move(fQueue.front());
    fQueue.pop_front();
    pBytes = batch->Bytes;
    pError = batch->Error;
    std::swap(pBuffer, batch->Buffer);
    pPrefetched.swap(batch->Prefetched);
    batch->Prefetched.clear();
    // Never more batches than the queue holds, so this does not allocate.
    fSpare.push_back(std::move(batch));
    lock.unlock();
    fChanged.notify_all();
    return true;
  }

private:
  struct TBatch {
    std::unique_ptr<uint8_t[]> Buffer;
    long Bytes = 0;
    int Error = 0;
    std::vector<TPrefetched> Prefetched;
    bool Done = false;
  };

  void Work() noexcept {
    std::vector<const char*> names;
    try {
      while (TBatch* batch = ReadNext()) {
        try {
          Describe(*batch, names);
        } catch (const std::exception&) {
          // Its entries are then described as they come.
          batch->Prefetched.clear();
        }
        {
          std::lock_guard guard(fLock);
          batch->Done = true;
        }
        fChanged.notify_all();
      }
    } catch (const std::exception&) {
      // The listing reads the batches this worker would have read itself.
    }
    {
      std::lock_guard guard(fLock);
      --fRunning;
    }
    fChanged.notify_all();
  }

  // The next batch, read and queued; null when the listing stops or has reached its end.
  TBatch* ReadNext() {
    std::lock_guard reading(fReadLock);
    std::unique_ptr<TBatch> batch;
    {
      std::unique_lock lock(fLock);
      fChanged.wait(lock, [this] { return fStop || fEnd || fQueue.size() < fDepth; });
      if (fStop || fEnd) return nullptr;
      if (!fSpare.empty()) {
        batch = std::move(fSpare.back());
        fSpare.pop_back();
      }
    }
    if (!batch) batch = std::make_unique<TBatch>();
    if (!batch->Buffer) batch->Buffer.reset(new uint8_t[fBatchBytes]);
    batch->Done = false;
    batch->Bytes = syscall(SYS_getdents64, fFolder, batch->Buffer.get(), fBatchBytes);
    batch->Error = batch->Bytes < 0 ? errno : 0;
    TBatch* read = batch.get();
    std::lock_guard guard(fLock);
    // The end or a failure is the last batch: the listing closes the folder on it.
    if (read->Bytes <= 0) {
      fEnd = true;
      read->Done = true;
    }
    fQueue.push_back(std::move(batch));
    if (fEnd) {
      fChanged.notify_all();
      return nullptr;
    }
    return read;
  }

  void Describe(TBatch& pBatch, std::vector<const char*>& pNames) const {
    pNames.clear();
    const uint8_t* buffer = pBatch.Buffer.get();
    for (size_t at = 0; at < static_cast<size_t>(pBatch.Bytes);) {
      const auto* entry = reinterpret_cast<const TDirent*>(buffer + at);
      pNames.push_back(entry->d_name);
      at += entry->d_reclen;
    }
    pBatch.Prefetched.resize(pNames.size());
    for (size_t i = 0; i < pNames.size(); ++i) {
      TPrefetched& entry = pBatch.Prefetched[i];
      entry.Found = StatEntry(fFolder, pNames[i], entry.Stat, entry.Attributes, entry.Error);
    }
  }

  const int fFolder;
  const size_t fBatchBytes;
  const size_t fDepth;
  std::mutex fReadLock;
  std::mutex fLock;
  std::condition_variable fChanged;
  std::deque<std::unique_ptr<TBatch>> fQueue; // in the folder's order, read and being described
  std::vector<std::unique_ptr<TBatch>> fSpare;
  unsigned fRunning = 0;
  bool fStop = false;
  bool fEnd = false;
  std::vector<std::thread> fWorkers;
};

size_t TCustomNTApiEnumerator::BatchBytes() { return GetFlags().Contains(F::heoNoRecursive) ? ListingBatchSize : BatchSize; }

void TCustomNTApiEnumerator::StartReadingAhead() {
  if (fAhead || fHandle < 0 || !GetFlags().Contains(F::heoNoRecursive)) return;
  const unsigned threads = PrefetchThreads();
  if (threads < 2) return;
  size_t entries = 0;
  for (size_t at = 0; at < fBufferLength && entries < PrefetchEntries; ++entries)
    at += reinterpret_cast<const TDirent*>(fBuffer.get() + at)->d_reclen;
  if (entries < PrefetchEntries) return;
  try {
    fAhead = std::make_unique<TAhead>(fHandle, fBatchBytes, threads);
    if (!fAhead->Started()) fAhead.reset();
  } catch (const std::exception&) {
    // Without threads (or their memory) the batches are read in turn.
    fAhead.reset();
  }
}

bool TCustomNTApiEnumerator::TakeAhead(long& pBytes, int& pError) {
  return fAhead && fAhead->Take(fBuffer, fPrefetched, pBytes, pError);
}

void TCustomNTApiEnumerator::DropAhead() noexcept { fAhead.reset(); }

void TCustomNTApiEnumerator::ResetRecord() noexcept {
  ResetEntryCaches();
  fCheckedForCompressedFileSize = false;
  fHasStreams = false;
}

bool TCustomNTApiEnumerator::ReadRecord() {
  ResetRecord();
  int error = 0;
  const char* name = CurrentName();
  bool found = false;
  // What failed ahead is asked again here: the helpers lack this thread's rights.
  if (!fObjectRecord && fBatchPlace < fPrefetched.size() && fPrefetched[fBatchPlace].Found) {
    const TPrefetched& entry = fPrefetched[fBatchPlace];
    fStat = entry.Stat;
    fAttributes = entry.Attributes;
    found = true;
  } else {
    found = StatEntry(fHandle, name, fStat, fAttributes, error);
  }
  if (!found) {
    if (error == ENOENT) return false;
    // Kept with what the folder tells about it.
    fStat = {};
    fAttributes = (fFileInfo && fFileInfo->d_type == DT_DIR) ? faAttr::Directory : faAttr::Archive;
  }
  fAllocationSize = AllocationOf(fStat);
  fAttributes = RecordAttributes(fAttributes);
  ListUnfollowedLinkAsEntry();
  return true;
}

bool TCustomNTApiEnumerator::Next() {
  if (fHandle < 0) OpenDirectory(false);
  if (!fForFile.empty()) {
    // Only the entry of that name.
    if (!fForFileDone) {
      fForFileDone = true;
      fObjectRecord = true;
      fObjectName = fForFile;
      if (ReadRecord() && (fStat.stx_mask & STATX_TYPE)) return true;
    }
    CloseDirectory();
    return false;
  }
  if (fObjectRecord) {
    CloseDirectory();
    return false;
  }
  for (;;) {
    if (!fFileInfo) {
      if (!QueryDirectory(true)) return false;
    } else if (fBufferIndex + fFileInfo->d_reclen < fBufferLength) {
      fBufferIndex += fFileInfo->d_reclen;
      ++fBatchPlace;
    } else if (!QueryDirectory(false)) {
      return false;
    }
    fFileInfo = reinterpret_cast<const TDirent*>(fBuffer.get() + fBufferIndex);
    if (IsDotEntry(fFileInfo->d_name)) continue;
    if (ReadRecord()) return true;
  }
}

void TCustomNTApiEnumerator::Reset(THierarchicalEnumeratorFlags pFlags) {
  CloseDirectory();
  fReparsePointTag = 0xFFFFFFFFu;
  TBaseFileSystemEnumerator::Reset(pFlags);
}

void TCustomNTApiEnumerator::ReadObjectInformation(const std::string& pPath) {
  OpenDirectory(true);
  struct statx st {};
  if (statx(fHandle, "", AT_EMPTY_PATH | AT_STATX_SYNC_AS_STAT, EntryMask, &st) != 0)
    throw EOSError::CreateWithPath(2, pPath);
  ResetRecord();
  fStat = st;
  fObjectRecord = true;
  fObjectName = TPath::ExtractFileName(pPath);
  fAttributes = RecordAttributes(AttributesFromStatx(st, fObjectName, false));
  fAllocationSize = AllocationOf(st);
  fFullPath = IsFolder() ? IncludeTrailingPathDelimiter(pPath) : pPath;
}

const char* TCustomNTApiEnumerator::CurrentName() const noexcept {
  if (fObjectRecord) return fObjectName.c_str();
  return fFileInfo ? fFileInfo->d_name : "";
}

std::string TCustomNTApiEnumerator::GetObjectName() { return HasCurrentEntry() ? CurrentName() : std::string(); }

std::string TCustomNTApiEnumerator::GetFullPath() {
  if (fFullPath.empty() && HasCurrentEntry()) {
    fFullPath = IncludeTrailingPathDelimiter(fPath);
    fFullPath += CurrentName();
    if (IsFolder()) fFullPath = IncludeTrailingPathDelimiter(fFullPath);
  }
  return fFullPath;
}

size_t TCustomNTApiEnumerator::FullPathSize() {
  if (!fFullPath.empty() || !HasCurrentEntry() || IsFolder()) return GetFullPath().size();
  // As GetFullPath joins them: the folder, a delimiter unless it ends with one, the name.
  return fPath.size() + (TPath::EndsWithPathDelimiter(fPath) ? 0 : 1) + std::strlen(CurrentName());
}

bool TCustomNTApiEnumerator::HasCurrentEntry() { return fHandle >= 0 && (fFileInfo || fObjectRecord); }

bool TCustomNTApiEnumerator::IsFolder() { return (fAttributes & faAttr::Directory) != 0; }

int64_t TCustomNTApiEnumerator::GetSize() {
  if (IsFolder() || !CountsItsBytes(EntryAllocated())) return 0;
  return static_cast<int64_t>(fStat.stx_size);
}

TKivFileTime TCustomNTApiEnumerator::GetLastAccessDate() { return TimeOf(fStat, STATX_ATIME, fStat.stx_atime); }
TKivFileTime TCustomNTApiEnumerator::GetLastChangeDate() { return TimeOf(fStat, STATX_MTIME, fStat.stx_mtime); }
TKivFileTime TCustomNTApiEnumerator::GetCreationDate() {
  return HasCurrentEntry() ? TimeOf(fStat, STATX_BTIME, fStat.stx_btime) : TKivFileTime();
}
TKivFileTime TCustomNTApiEnumerator::GetLastModifyDate() { return TimeOf(fStat, STATX_CTIME, fStat.stx_ctime); }

void TCustomNTApiEnumerator::CheckCompressedFileSize() {
  if (fCheckedForCompressedFileSize) return;
  fCheckedForCompressedFileSize = true;
  if (IsFolder()) return;
  if (GetFlags().Contains(F::heoTrackHardLinksAndADS) && (fAttributes & faAttr::ReparsePoint) &&
      IsContainerReparseTag(GetReparsePointTag())) {
    fAllocationSize = 0;
    return;
  }
  if (fAllocationSize > 0 || GetSize() == 0 || (fAttributes & OfflineBit) ||
      (fAttributes & SparseAndReparse) == SparseAndReparse)
    return;
  // A block count in the record is the file system's own answer; asking again gives the same.
  if (fStat.stx_mask & STATX_BLOCKS) return;
  struct statx st {};
  if (statx(fHandle, fObjectRecord ? fObjectName.c_str() : CurrentName(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT,
            STATX_BLOCKS, &st) != 0)
    return;
  int64_t allocated = AllocationOf(st);
  if (allocated > 0) {
    fAllocationSize = allocated;
    fAttributes |= faAttr::Compressed;
  }
}

TAttributes TCustomNTApiEnumerator::GetAttributes() {
  if (GetFlags().Contains(F::heoTrackHardLinksAndADS)) ReadStreamsAndLinks();
  else if (HardLinks() && EntryLinkCount() > 1) fAttributes |= StreamsOrLinksBit;
  CheckCompressedFileSize();
  return TAttributes(fAttributes);
}

bool TCustomNTApiEnumerator::IsCompressed() {
  CheckCompressedFileSize();
  return (fAttributes & faAttr::Compressed) != 0;
}

bool TCustomNTApiEnumerator::IsNtfsVolume() {
  if (!fIsNtfs) {
    TMountEntry mount;
    fIsNtfs = TMountTable::FindMount(fPath, mount) && TMountTable::FileSystemName(mount) == "NTFS";
  }
  return *fIsNtfs;
}

int64_t TCustomNTApiEnumerator::GetAllocated() {
  int64_t value = EntryAllocated();
  return CountsItsBytes(value) ? value : 0;
}

int64_t TCustomNTApiEnumerator::EntryAllocated() {
  if (IsFolder()) return 0;
  CheckCompressedFileSize();
  int64_t value = fAllocationSize;
  // Data small enough to live in its NTFS file record takes no cluster.
  if (value > 0 && value < GetClusterSize() && IsNtfsVolume()) value = 0;
  // Named streams keep their data in the entry's own blocks, so only the links matter here.
  if (GetFlags().Contains(F::heoTrackHardLinksAndADS))
    if (int32_t links = EntryLinkCount(); links > 1) value = LinkPart(value, links);
  return value;
}

bool TCustomNTApiEnumerator::ReadStreamsAndLinks() {
  if (fADSSize == TPlainValue::None && fNumberOfHardLinks == -1) {
    fADSSize = 0;
    fHasStreams = false;
    if (!(fStat.stx_mask & STATX_NLINK)) {
      fNumberOfHardLinks = 1;
      return false;
    }
    if (MayHaveNamedStreams()) {
      if (fObjectRecord && fForFile.empty())
        fHasStreams = ReadNamedStreams(fFullPath, nullptr);
      else
        fHasStreams = ReadNamedStreamsAt(fHandle, CurrentName(), nullptr);
    }
    fNumberOfHardLinks = EntryLinkCount();
  }
  bool result = fHasStreams || fADSSize > 0 || fNumberOfHardLinks > 1;
  if (result) fAttributes |= StreamsOrLinksBit;
  return result;
}

void TCustomNTApiEnumerator::SetAttributes(TAttributes pAttributes) { fAttributes = pAttributes.Value; }

Ref<TBaseFileSystemEnumerator> TCustomNTApiEnumerator::Clone() {
  auto clone = Make<TCustomNTApiEnumerator>(fPath, GetOptions());
  clone->fClusterSize = fClusterSize;
  clone->fIsNtfs = fIsNtfs;
  ShareScanWith(*clone);
  return clone;
}

Ref<TCustomNTApiEnumerator> TCustomNTApiEnumerator::CreateChildEnumerator(int64_t pClusterSize) {
  return Make<TCustomNTApiEnumerator>(*this, GetOptions(), pClusterSize);
}

Ref<IHierarchicalEnumerator> TCustomNTApiEnumerator::GetChildHierarchicalEnumerator() {
  if (!HasCurrentEntry() || !IsFolder() || !ShouldDescend() || *CurrentName() == 0) return nullptr;
  // Behind a link or mount point may lie another volume.
  Ref<TCustomNTApiEnumerator> child = CreateChildEnumerator((fAttributes & faAttr::ReparsePoint) ? 0 : GetClusterSize());
  ShareScanWith(*child);
  return child;
}

bool TCustomNTApiEnumerator::GetEntryIdentity(uint64_t& pDevice, uint64_t& pInode) {
  if (!HasCurrentEntry()) return false;
  if (fObjectRecord && fForFile.empty()) return IdentityAt(fHandle, "", AT_EMPTY_PATH, pDevice, pInode);
  return IdentityAt(fHandle, CurrentName(), AT_NO_AUTOMOUNT, pDevice, pInode);
}

void RegisterNTApiEnumerator() {
  THierarchicalEnumeratorFactory::RegisterEnumerator(THierarchicalEnumeratorClass::Of<TNTApiEnumerator>("TNTApiEnumerator"),
                                                     true);
}

} // namespace kiv
