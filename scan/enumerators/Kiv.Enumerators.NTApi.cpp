#include "Kiv.Enumerators.NTApi.h"

#include "Corvanel.h"
#include "Kiv.CommandLine.h"
#include "Kiv.CommandLineParser.Switches.h"
#include "Kiv.Enumerators.Factory.h"
#include "Kiv.IO.Files.h"
#include "Kiv.IO.MountTable.h"
#include "Kiv.IO.Native.h"
#include "Kiv.IO.Services.h"
#include "Kiv.ParallelWork.h"
#include "Kiv.PathUtils.h"
#include "Kiv.Shell.Services.h"
#include "Kiv.SysUtils.h"

#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <new>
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

// Below this many entries in a batch, threads cost more than the statx calls they share.
constexpr size_t PrefetchEntries = 256;
constexpr unsigned MaxPrefetchThreads = 4;
constexpr size_t PrefetchStep = 64;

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
  if (!ahead) PrefetchBatch();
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

size_t TCustomNTApiEnumerator::BatchBytes() { return GetFlags().Contains(F::heoNoRecursive) ? ListingBatchSize : BatchSize; }

void TCustomNTApiEnumerator::PrefetchBatch() {
  fPrefetched.clear();
  const unsigned threads = PrefetchThreads();
  if (threads >= 2) DescribeBatch(fBuffer.get(), fBufferLength, fPrefetched, threads);
}

void TCustomNTApiEnumerator::DescribeBatch(const uint8_t* pBuffer, size_t pLength, std::vector<TPrefetched>& pInto,
                                           unsigned pThreads) {
  pInto.clear();
  if (!GetFlags().Contains(F::heoNoRecursive)) return;
  std::vector<const char*> names;
  for (size_t at = 0; at < pLength;) {
    const auto* entry = reinterpret_cast<const TDirent*>(pBuffer + at);
    names.push_back(entry->d_name);
    at += entry->d_reclen;
  }
  if (names.size() < PrefetchEntries) return;
  pInto.resize(names.size());
  std::atomic<size_t> next{0};
  const int folder = fHandle;
  auto work = [&] {
    for (size_t first; (first = next.fetch_add(PrefetchStep, std::memory_order_relaxed)) < names.size();)
      for (size_t i = first; i < std::min(first + PrefetchStep, names.size()); ++i) {
        TPrefetched& entry = pInto[i];
        entry.Found = StatEntry(folder, names[i], entry.Stat, entry.Attributes, entry.Error);
      }
  };
  RunOnThreads(pThreads, work);
}

void TCustomNTApiEnumerator::StartReadingAhead() {
  // Only a batch large enough to be described ahead says that the listing is worth it.
  if (fPrefetched.empty() || fHandle < 0) return;
  // As many as for the first batch: with one fewer this thread waited longer for the next batch.
  const unsigned threads = PrefetchThreads();
  try {
    if (!fAhead) {
      fAhead = std::make_unique<TAhead>();
      fAhead->Buffer = TBatchPool::Take(fBatchBytes);
    }
    TAhead* ahead = fAhead.get();
    const int folder = fHandle;
    const size_t size = fBatchBytes;
    ahead->Reader = std::thread([this, ahead, folder, threads, size] {
      ahead->Bytes = syscall(SYS_getdents64, folder, ahead->Buffer.get(), size);
      ahead->Error = ahead->Bytes < 0 ? errno : 0;
      try {
        if (ahead->Bytes > 0) DescribeBatch(ahead->Buffer.get(), static_cast<size_t>(ahead->Bytes), ahead->Prefetched, threads);
      } catch (...) {
        // Its entries are then described as they come.
        ahead->Prefetched.clear();
      }
    });
  } catch (const std::exception&) {
    // Without a thread (or its memory) the batches are read in turn.
    DropAhead();
  }
}

bool TCustomNTApiEnumerator::TakeAhead(long& pBytes, int& pError) {
  if (!fAhead || !fAhead->Reader.joinable()) return false;
  fAhead->Reader.join();
  pBytes = fAhead->Bytes;
  pError = fAhead->Error;
  // The batches change places: the current one takes the next read ahead.
  std::swap(fBuffer, fAhead->Buffer);
  fPrefetched.swap(fAhead->Prefetched);
  fAhead->Prefetched.clear();
  return true;
}

void TCustomNTApiEnumerator::DropAhead() noexcept {
  if (!fAhead) return;
  if (fAhead->Reader.joinable()) fAhead->Reader.join();
  TBatchPool::Give(std::move(fAhead->Buffer), fBatchBytes);
  fAhead.reset();
}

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

bool TCustomNTApiEnumerator::HasCurrentEntry() { return fHandle >= 0 && (fFileInfo || fObjectRecord); }

bool TCustomNTApiEnumerator::IsFolder() { return (fAttributes & faAttr::Directory) != 0; }

int64_t TCustomNTApiEnumerator::GetSize() { return IsFolder() ? 0 : static_cast<int64_t>(fStat.stx_size); }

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
  CheckCompressedFileSize();
  return TAttributes(fAttributes);
}

bool TCustomNTApiEnumerator::IsCompressed() {
  CheckCompressedFileSize();
  return (fAttributes & faAttr::Compressed) != 0;
}

int32_t TCustomNTApiEnumerator::LinkCount() const noexcept {
  // A folder's link count counts its sub-folders, not links to it.
  if (!(fStat.stx_mask & STATX_NLINK) || (fAttributes & faAttr::Directory)) return 1;
  return static_cast<int32_t>(fStat.stx_nlink);
}

bool TCustomNTApiEnumerator::IsNtfsVolume() {
  if (!fIsNtfs) {
    TMountEntry mount;
    fIsNtfs = TMountTable::FindMount(fPath, mount) && TMountTable::FileSystemName(mount) == "NTFS";
  }
  return *fIsNtfs;
}

int64_t TCustomNTApiEnumerator::GetAllocated() {
  if (IsFolder()) return 0;
  CheckCompressedFileSize();
  int64_t value = fAllocationSize;
  // Data small enough to live in its NTFS file record takes no cluster.
  if (value > 0 && value < GetClusterSize() && IsNtfsVolume()) value = 0;
  // Named streams keep their data in the entry's own blocks, so only the links matter here.
  if (GetFlags().Contains(F::heoTrackHardLinksAndADS))
    if (int32_t links = LinkCount(); links > 1) value = LinkPart(value, links);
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
    fNumberOfHardLinks = LinkCount();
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
