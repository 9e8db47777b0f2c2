// Streams a volume's MFT record by record: the MFT is read in chunks of 256 KiB into a small ring
// of buffers, the chunks ahead of the one being parsed are announced to the kernel (so the disk
// stays busy while records are parsed in place), and every record in use is fixed up and parsed.
// Records that are damaged (a header or attribute that leaves the record, a torn update
// sequence) are skipped and counted; a chunk that cannot be read ends the reading with EOSError,
// so no buffer that failed is ever parsed. Also the gate that says whether the MFT may be used
// for a path.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/core/Kiv.Exceptions.h"
#include "scan/enumerators/ntfs/Kiv.NTFS.FileSystem.h"
#include "scan/enumerators/ntfs/Kiv.NTFS.ItemData.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kiv {

// A ring of Capacity slots with a current index and a count.
template <class T>
class TCircularList {
public:
  explicit TCircularList(size_t pCapacity = 0) : fItems(pCapacity) {}

  void Add(T pItem) {
    if (fCount >= fItems.size()) throw EInvalidOperation("Capacity exceeded!");
    fItems[fIndex] = std::move(pItem);
    ++fCount;
  }
  void MoveNext() noexcept {
    if (!fItems.empty()) fIndex = (fIndex + 1) % fItems.size();
  }
  T& GetCurrent() { return fItems.at(fIndex); }
  T& UseCurrent() {
    if (fCount > 0) --fCount;
    return fItems.at(fIndex);
  }
  bool IsFull() const noexcept { return fCount == fItems.size(); }
  void SetCurrent(size_t pIndex) {
    if (pIndex >= fItems.size()) throw EArgumentOutOfRangeException("Argument out of range");
    fIndex = pIndex;
  }
  void Clear() {
    for (T& item : fItems) item = T();
    fCount = 0;
    fIndex = 0;
  }
  size_t GetCapacity() const noexcept { return fItems.size(); }
  void SetCapacity(size_t pCapacity) {
    if (pCapacity < fCount) throw EArgumentOutOfRangeException("Argument out of range");
    fItems.resize(pCapacity);
    if (fIndex >= pCapacity) fIndex = 0;
  }
  size_t Count() const noexcept { return fCount; }

private:
  std::vector<T> fItems;
  size_t fIndex = 0;
  size_t fCount = 0;
};

class IMftEnumerator : public virtual IInterface {
public:
  virtual bool Next() = 0;
  virtual int64_t GetCurrentMftRecordNumber() = 0;
  virtual int32_t GetNumberOfHardlinks() = 0;
  virtual void GetMultiItemEntry(TMultiMftItemData& pItem) = 0;
  virtual void GetItemEntry(int32_t pPosition, TMftItemData& pItem) = 0;
  virtual TMftEntryAttributes GetMftEntryAttributes() = 0;
  virtual std::string GetDrive() = 0;
};

class TBaseMftEnumerator : public TInterfacedObject, public virtual IMftEnumerator {
public:
  static constexpr uint64_t MemoryCap = 1932735283ull;
  static constexpr uint64_t MemoryPerRecord = 1000;

  // -1 for a bound means the whole MFT.
  TBaseMftEnumerator(std::string pMountpoint, int64_t pStartMftRecordNumber, int64_t pEndMftRecordNumber);

  int32_t GetNumberOfHardlinks() override { return fCurrentMftItemData.NumberOfHardlinks; }
  void GetMultiItemEntry(TMultiMftItemData& pItem) override { pItem = fCurrentMftItemData; }
  const TMultiMftItemData& CurrentItemData() const noexcept { return fCurrentMftItemData; }
  void GetItemEntry(int32_t pPosition, TMftItemData& pItem) override { fCurrentMftItemData.GetItemEntry(pPosition, pItem); }
  TMftEntryAttributes GetMftEntryAttributes() override { return fCurrentMftItemData.MftEntryAttributes; }
  std::string GetDrive() override { return fMountpoint; }

  // Whether the MFT may be read for the path: the options ask for the backup privilege and
  // neither for the legacy lister nor for a listing without recursion, the path is a mount point
  // of an NTFS volume of a local disk (or an image file or block device), its device can be read,
  // and there is memory for the records.
  static bool IsAllowed(const std::string& pPath, const THierarchicalEnumeratorOptions& pOptions);
  static bool HasSufficientMemory(const std::string& pDrive);
  // The test of HasSufficientMemory for a count of records and the memory available.
  static bool HasSufficientMemory(int64_t pLastMftRecordNumberInUse, uint64_t pAvailableMemory);
  // A folder path ends with "/".
  static std::string IncludeTrailingDelimiter(std::string pPath);

protected:
  virtual void Open();

  Ref<IMftVolumeInformation> fVolumeInformation;
  std::string fMountpoint;
  int64_t fStartMftRecordNumber;
  int64_t fEndMftRecordNumber;
  TMultiMftItemData fCurrentMftItemData;
};

class TReadFileMftEnumerator : public TBaseMftEnumerator {
public:
  static constexpr size_t BufferSize = 0x40000;

  TReadFileMftEnumerator(std::string pMountpoint, Ref<ICancellationIndicator> pCancellationToken);
  ~TReadFileMftEnumerator() override;

  // EOSError when the volume or its MFT cannot be read.
  bool Next() override;
  int64_t GetCurrentMftRecordNumber() override;

  // Records skipped because they were damaged.
  int64_t GetDamagedRecordCount() const noexcept { return fDamagedRecords; }
  // The first damaged record's number; -1 when none was met.
  int64_t GetFirstDamagedRecord() const noexcept { return fFirstDamagedRecord; }
  size_t GetBufferCount() const noexcept { return fPendingOverlappedList.GetCapacity(); }
  // The ring size for an MFT of pMftSize bytes on pProcessors processors.
  static size_t BufferCountFor(int64_t pMftSize, unsigned pProcessors);

protected:
  void Open() override;

private:
  struct TBuffer {
    std::vector<uint8_t> Data;
    int64_t StartMftRecordNumber = 0;
    int64_t Offset = 0;
    size_t ValidDataLength = 0;
    bool InUse = false;
    bool Loaded = false;
  };

  void FillBuffers();
  void LoadBuffer(TBuffer& pBuffer);
  uint8_t* GetNextRecord();
  bool ReadNext();
  void MarkDamaged();
  bool ReadRange(int64_t pOffset, size_t pLength, uint8_t* pBuffer);

  Ref<ICancellationIndicator> fCancellationToken;
  TCircularList<std::shared_ptr<TBuffer>> fPendingOverlappedList;
  TDataRuns fRuns;
  int fDriveHandleOverlapped = -1;
  Ref<IMftVolumeReader> fReader;
  bool fOpened = false;
  uint32_t fRecordSize = 1024;
  uint32_t fClusterSize = 4096;
  int64_t fVolumeSize = 0;
  int64_t fMftSize = 0;
  int64_t fSlots = 0;
  int64_t fTotalMftBytesRead = 0;
  int64_t fTotalMftBytesProcessed = 0;
  int64_t fCurrentMftRecordNumber = -1;
  size_t fCurrentOverlappedBufferProcessed = 0;
  TBuffer* fCurrentBuffer = nullptr;
  uint8_t* fCurrentRecord = nullptr;
  int64_t fDamagedRecords = 0;
  int64_t fFirstDamagedRecord = -1;
};

} // namespace kiv
