#include "scan/enumerators/ntfs/Kiv.Enumerators.NTFS.Reader.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/io/Kiv.IO.Drive.h"
#include "lib/io/Kiv.IO.MountTable.h"
#include "lib/core/Kiv.SysUtils.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <thread>

namespace kiv {

constexpr uint32_t ErrorIo = 1117;

std::string TBaseMftEnumerator::IncludeTrailingDelimiter(std::string pPath) {
  if (pPath.empty() || pPath.back() != '/') pPath += '/';
  return pPath;
}

TBaseMftEnumerator::TBaseMftEnumerator(std::string pMountpoint, int64_t pStartMftRecordNumber, int64_t pEndMftRecordNumber)
    : fMountpoint(IncludeTrailingDelimiter(std::move(pMountpoint))),
      fStartMftRecordNumber(pStartMftRecordNumber),
      fEndMftRecordNumber(pEndMftRecordNumber) {}

void TBaseMftEnumerator::Open() {
  fCurrentMftItemData.Reset();
  fCurrentMftItemData.MftUniqueHardlinkData.resize(TMultiMftItemData::NameGrowth);
  // Every enumeration starts from fresh volume data.
  TMftVolumeInformationCache::RemoveMftVolumeInformation(fMountpoint);
  fVolumeInformation = TMftVolumeInformationCache::GetMftVolumeInformation(fMountpoint);
  if (auto* volume = dynamic_cast<TMftVolumeInformation*>(fVolumeInformation.Get())) volume->CheckVolume();
  int64_t lastInUse = fVolumeInformation->GetLastMftRecordNumberInUse();
  if (fEndMftRecordNumber < 0 || fEndMftRecordNumber > lastInUse) fEndMftRecordNumber = lastInUse;
  if (fStartMftRecordNumber < 0 || fStartMftRecordNumber > fEndMftRecordNumber) fStartMftRecordNumber = 0;
}

bool TBaseMftEnumerator::HasSufficientMemory(int64_t pLastMftRecordNumberInUse, uint64_t pAvailableMemory) {
  uint64_t available = std::min(pAvailableMemory, MemoryCap);
  if (pLastMftRecordNumberInUse < 0) return true;
  if (static_cast<uint64_t>(pLastMftRecordNumberInUse) * MemoryPerRecord <= available) return true;
  if (TDebug::IsActive())
    TDebug::Log("TBaseMftEnumerator.HasSufficientMemory : Not sufficient memory to fill the MftRoot (" +
                std::to_string(pLastMftRecordNumberInUse) + " MFT entries / " + std::to_string(available) +
                " Bytes memory available).");
  return false;
}

bool TBaseMftEnumerator::HasSufficientMemory(const std::string& pDrive) {
  int64_t n = TMftVolumeInformationCache::GetMftVolumeInformation(pDrive)->GetLastMftRecordNumberInUse();
  return HasSufficientMemory(n, TSystem::GetFreeAvailableMemory());
}

bool TBaseMftEnumerator::IsAllowed(const std::string& pPath, const THierarchicalEnumeratorOptions& pOptions) {
  using F = THierarchicalEnumeratorFlag;
  if (!pOptions.Flags.Contains(F::heoUseBackupPrivilege) || pOptions.Flags.Contains(F::heoLegacy) ||
      pOptions.Flags.Contains(F::heoNoRecursive))
    return false;
  if (pPath.empty() || pPath.front() != '/') return false;
  std::string path = IncludeTrailingDelimiter(pPath);
  std::string bare = path.size() > 1 ? path.substr(0, path.size() - 1) : path;
  struct stat st {};
  if (stat(bare.c_str(), &st) != 0) return false;
  if (S_ISDIR(st.st_mode)) {
    TMountEntry mount;
    if (!TMountTable::FindMount(bare, mount)) return false;
    // A kernel NTFS driver names its block device; an ntfs-3g mount is a FUSE mount whose source
    // the volume check below reads.
    if (TMountTable::FileSystemName(mount) == "NTFS") {
      TDriveType type = TDrive::GetDriveType(path);
      if (type != TDriveType::dtRemovable && type != TDriveType::dtFixed) return false;
    }
  }
  if (ResolveMftVolumeSource(path, true).empty()) return false;
  try {
    Ref<IMftVolumeInformation> volume = TMftVolumeInformationCache::GetMftVolumeInformation(path);
    volume->GetMftDataRuns();
  } catch (const EOSError&) {
    TMftVolumeInformationCache::RemoveMftVolumeInformation(path);
    return false;
  }
  return HasSufficientMemory(path);
}

TReadFileMftEnumerator::TReadFileMftEnumerator(std::string pMountpoint, Ref<ICancellationIndicator> pCancellationToken)
    : TBaseMftEnumerator(std::move(pMountpoint), -1, -1), fCancellationToken(std::move(pCancellationToken)) {}

TReadFileMftEnumerator::~TReadFileMftEnumerator() {
  if (fDriveHandleOverlapped >= 0) close(fDriveHandleOverlapped);
}

size_t TReadFileMftEnumerator::BufferCountFor(int64_t pMftSize, unsigned pProcessors) {
  size_t processors = std::clamp<unsigned>(pProcessors, 2, 4);
  size_t needed = static_cast<size_t>(std::max<int64_t>(pMftSize, 0) / static_cast<int64_t>(BufferSize)) + 1;
  return std::min(processors, needed);
}

void TReadFileMftEnumerator::Open() {
  TBaseMftEnumerator::Open();
  auto* volume = dynamic_cast<TMftVolumeInformation*>(fVolumeInformation.Get());
  fRuns = fVolumeInformation->GetMftDataRuns();
  fRecordSize = fVolumeInformation->GetBytesPerFileRecordSegment();
  fClusterSize = fVolumeInformation->GetBytesPerCluster();
  fVolumeSize = volume ? volume->GetVolumeSize() : 0;
  if (fDriveHandleOverlapped >= 0) close(fDriveHandleOverlapped);
  std::string device = volume ? volume->GetDevicePath() : std::string();
  fReader = FindMftVolumeReader(device);
  if (!fReader) {
    fDriveHandleOverlapped = open(device.c_str(), O_RDONLY | O_CLOEXEC);
    if (fDriveHandleOverlapped < 0) throw EOSError::FromErrno(errno, device);
  }
  fOpened = true;
  fSlots = fVolumeInformation->GetLastMftRecordNumber();
  fMftSize = (fEndMftRecordNumber + 1) * static_cast<int64_t>(fRecordSize);
  fTotalMftBytesRead = fStartMftRecordNumber * static_cast<int64_t>(fRecordSize);
  fTotalMftBytesProcessed = fTotalMftBytesRead;
  fCurrentMftRecordNumber = -1;
  fCurrentBuffer = nullptr;
  fCurrentRecord = nullptr;
  size_t count = BufferCountFor(fMftSize, std::thread::hardware_concurrency());
  fPendingOverlappedList = TCircularList<std::shared_ptr<TBuffer>>(count);
  for (size_t i = 0; i < count; ++i) {
    auto buffer = std::make_shared<TBuffer>();
    buffer->Data.resize(BufferSize);
    fPendingOverlappedList.Add(buffer);
    fPendingOverlappedList.MoveNext();
  }
  fPendingOverlappedList.SetCurrent(0);
}

bool TReadFileMftEnumerator::ReadRange(int64_t pOffset, size_t pLength, uint8_t* pBuffer) {
  const int64_t cluster = fClusterSize;
  int64_t runStart = 0;
  size_t done = 0;
  for (const TDataRun& run : fRuns.Runs()) {
    if (done == pLength) break;
    int64_t runBytes = run.Length * cluster;
    int64_t position = pOffset + static_cast<int64_t>(done);
    if (position < runStart + runBytes) {
      int64_t within = position - runStart;
      size_t chunk = static_cast<size_t>(std::min<int64_t>(runBytes - within, static_cast<int64_t>(pLength - done)));
      int64_t at = run.LCN * cluster + within;
      if (run.LCN < 0 || at + static_cast<int64_t>(chunk) > fVolumeSize) return false;
      if (fReader) {
        if (pBuffer && !fReader->ReadAt(at, chunk, pBuffer + done)) return false;
      } else if (pBuffer) {
        size_t got = 0;
        while (got < chunk) {
          ssize_t n = pread(fDriveHandleOverlapped, pBuffer + done + got, chunk - got, at + static_cast<int64_t>(got));
          if (n < 0 && errno == EINTR) continue;
          if (n <= 0) return false;
          got += static_cast<size_t>(n);
        }
      } else {
        posix_fadvise(fDriveHandleOverlapped, at, static_cast<off_t>(chunk), POSIX_FADV_WILLNEED);
      }
      done += chunk;
    }
    runStart += runBytes;
  }
  return done == pLength;
}

void TReadFileMftEnumerator::FillBuffers() {
  while (fTotalMftBytesRead < fMftSize) {
    TBuffer& buffer = *fPendingOverlappedList.GetCurrent();
    if (buffer.InUse) return;
    buffer.StartMftRecordNumber = fTotalMftBytesRead / fRecordSize;
    buffer.Offset = fTotalMftBytesRead;
    buffer.ValidDataLength = static_cast<size_t>(std::min<int64_t>(BufferSize, fMftSize - fTotalMftBytesRead));
    buffer.InUse = true;
    buffer.Loaded = false;
    // The kernel reads ahead while earlier buffers are parsed.
    ReadRange(buffer.Offset, buffer.ValidDataLength, nullptr);
    fPendingOverlappedList.MoveNext();
    fTotalMftBytesRead += static_cast<int64_t>(buffer.ValidDataLength);
  }
}

void TReadFileMftEnumerator::LoadBuffer(TBuffer& pBuffer) {
  if (pBuffer.Loaded) return;
  if (!ReadRange(pBuffer.Offset, pBuffer.ValidDataLength, pBuffer.Data.data()))
    throw EOSError::CreateWithPath(ErrorIo, fMountpoint);
  pBuffer.Loaded = true;
}

uint8_t* TReadFileMftEnumerator::GetNextRecord() {
  if (fCurrentBuffer && fCurrentOverlappedBufferProcessed + fRecordSize <= fCurrentBuffer->ValidDataLength) {
    fCurrentRecord += fRecordSize;
    ++fCurrentMftRecordNumber;
  } else {
    if (fCurrentBuffer) {
      fCurrentBuffer->InUse = false;
      if (fTotalMftBytesRead >= fMftSize) fPendingOverlappedList.MoveNext();
    }
    FillBuffers();
    TBuffer& buffer = *fPendingOverlappedList.GetCurrent();
    if (!buffer.InUse || buffer.ValidDataLength < fRecordSize) return nullptr;
    LoadBuffer(buffer);
    fCurrentBuffer = &buffer;
    fCurrentRecord = buffer.Data.data();
    fCurrentMftRecordNumber = buffer.StartMftRecordNumber;
    fCurrentOverlappedBufferProcessed = 0;
  }
  fCurrentOverlappedBufferProcessed += fRecordSize;
  return fCurrentRecord;
}

int64_t TReadFileMftEnumerator::GetCurrentMftRecordNumber() {
  if (fCurrentRecord) {
    TFileRecord record(fCurrentRecord, fRecordSize);
    if (record.BaseFileRecord() != 0) return FileReferenceToRecordNumber(record.BaseFileRecord());
  }
  return fCurrentMftRecordNumber;
}

void TReadFileMftEnumerator::MarkDamaged() {
  if (fFirstDamagedRecord < 0) fFirstDamagedRecord = fCurrentMftRecordNumber;
  ++fDamagedRecords;
  if (TDebug::IsActive()) TDebug::Log("MFT record " + std::to_string(fCurrentMftRecordNumber) + " of " + fMountpoint + " is damaged and was skipped.");
  fCurrentMftItemData.Reset();
}

bool TReadFileMftEnumerator::ReadNext() {
  fCurrentMftItemData.Reset();
  uint8_t* data = GetNextRecord();
  fTotalMftBytesProcessed += fRecordSize;
  if (!data) {
    fTotalMftBytesProcessed = fMftSize;
    return false;
  }
  TFileRecord record(data, fRecordSize);
  if (!record.IsExistingFileRecord()) return false;
  if (!record.IsHeaderValid()) {
    MarkDamaged();
    return false;
  }
  int64_t number = GetCurrentMftRecordNumber();
  if (number < 0 || number >= fSlots ||
      (record.BaseFileRecord() != 0 && number == fCurrentMftRecordNumber)) {
    MarkDamaged();
    return false;
  }
  if (!record.HasStandardAttribute()) fCurrentMftItemData.MftEntryAttributes.Include(MftAttributeType::AttributeList);
  // A torn record (its update sequence does not match) holds a mix of old and new sectors.
  if (!record.FixupMFT()) {
    MarkDamaged();
    return false;
  }
  bool result = fCurrentMftItemData.ProcessFileRecord(record, number, true);
  if (fCurrentMftItemData.Damaged) {
    MarkDamaged();
    return false;
  }
  return result;
}

bool TReadFileMftEnumerator::Next() {
  if (!fOpened) Open();
  while (fTotalMftBytesProcessed < fMftSize) {
    if (ReadNext()) return true;
    if (fCancellationToken && fCancellationToken->IsCancellationRequested()) return false;
  }
  return false;
}

} // namespace kiv
