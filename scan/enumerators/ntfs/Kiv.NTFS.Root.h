// A root for one NTFS volume that reads its whole MFT once and files every entry into the record
// dictionaries (files by parent folder, folders by record number, ZIP archives by record
// number); the hierarchical root adds the sub-folder index that the MFT listings browse. It is
// no root of the scan engine: it holds no folder nodes, only the dictionaries the MFT
// enumerators list from.
//
// The fill is one work item on the root's own pool (or runs on the caller's thread). A fill that
// raised (the MFT could not be read) ends without the completed state, so listings fall back to
// the file system instead of showing a partial volume as complete.
#pragma once

#include "scan/enumerators/ntfs/Kiv.Enumerators.NTFS.Reader.h"
#include "scan/enumerators/ntfs/Kiv.NTFS.Root.Dictionaries.h"
#include "model/Kiv.RaziRovorAzidodovir.Root.h"

#include <atomic>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <unordered_map>

namespace kiv {

namespace MftRootState {
constexpr uint32_t Initializing = 0x1;
constexpr uint32_t Scanning = 0x2;
constexpr uint32_t Disposed = 0x8;
constexpr uint32_t Terminated = 0x10;
constexpr uint32_t Live = 0x200;
constexpr uint32_t AutomaticUpdates = 0x400;
constexpr uint32_t ScanFinished = 0x1000;
} // namespace MftRootState

class TBaseMftRoot : public TBaseRoot {
public:
  static constexpr int64_t UnknownCount = INT64_MIN;

  TBaseMftRoot(std::string pPath, bool pHasMftAccess, std::function<void()> pWorkDoneEvent, bool pFillAsync);
  explicit TBaseMftRoot(std::string pPath, bool pFillAsync = true);
  ~TBaseMftRoot() override;

  // The state word as bits.
  uint32_t GetStateWord() { return GetState().Mask(); }
  bool HasState(uint32_t pBits) { return (GetStateWord() & pBits) != 0; }

  void AddItem(TMftItemData pItem);
  Ref<TFolderDictionary> GetFolderDictionary();
  Ref<TFileDictionary> GetFileDictionary();
  int32_t GetEstimatedFileCount();
  int32_t GetEstimatedFolderCount();
  bool GetHasMftAccess() const noexcept { return fHasMftAccess; }
  // The path of a record: the root path, every folder name with a delimiter, then pSuffix;
  // "calculating..." when a folder on the way is not known.
  std::string GetFullPathOfRecord(int64_t pMftRecordNumber, const std::string& pSuffix);
  void ScanFinished();
  // -1 while nothing is estimated.
  int32_t GetProgress();
  // Why the last fill failed; empty when it did not.
  std::string GetFillError();
  int64_t GetDamagedRecordCount() const noexcept { return fDamagedRecords.load(); }
  int32_t GetTotalObjectsFound() const noexcept { return fTotalObjectsFound.load(); }
  const std::string& GetProtocolPrefix() const noexcept { return fProtocolPrefix; }
  // Waits at most pTimeout for the running fill to end; true when no fill is running.
  bool WaitForFill(std::chrono::milliseconds pTimeout);

  void Rename(const std::string& pPath);
  void Refresh(bool pFull);

  // ---- TBaseRoot
  Ref<IHierarchicalElement> GetHierarchicalObject() override { return nullptr; }
  Ref<IHierarchicalObject> FindElementByPath(const std::string& pPath, bool pCreateMissing,
                                             THierarchicalObjectTypes pObjectTypes,
                                             const Ref<IHierarchicalElement>& pStartElement) override;
  std::string GetFormattedString(const TShellColumnId& pColumn) override;
  void Scan() override;
  void Terminate() override;
  void Dispose() override;

  // Runs the fill on the calling thread (the work item's body).
  void Fill(ICancellationIndicator* pWorkItem);

protected:
  virtual void PrepareScan();
  virtual void BuildIndex() {}
  virtual void ResetForRescan();
  virtual int64_t GetMftItemCount();
  virtual bool ReadItemFromVolume(int64_t pMftRecordNumber, TMftItemData& pItem);
  bool IsRootAccessible();
  Ref<IWorkerThreadPool> GetScanThreads();

  // Guards the dictionary references, which a new fill replaces.
  std::mutex fDictionaryLock;
  const Ref<TFolderDictionary>& GetFolderDictionaryUnlocked() const noexcept { return fFolders; }

private:
  std::string fProtocolPrefix;
  bool fFillAsync;
  std::function<void()> fWorkDoneEvent;
  std::atomic<int64_t> fEstimatedFileCount{UnknownCount};
  std::atomic<int64_t> fEstimatedFolderCount{UnknownCount};
  bool fHasMftAccess = true;
  bool fZipFilesWereTraversed = false;
  bool fTraverseContainerFiles = false;
  Ref<TFolderDictionary> fFolders;
  Ref<TFileDictionary> fFiles;
  std::unordered_map<int64_t, std::pair<std::string, int64_t>> fArchives;
  std::atomic<int32_t> fTotalObjectsFound{0};
  std::atomic<int64_t> fDamagedRecords{0};
  std::chrono::steady_clock::time_point fScanStart;
  std::string fFillError;
  Ref<IWorkerThreadPool> fScanThreads;
  std::mutex fFillLock;
  std::condition_variable fFillEnded;
};

class THierarchicalMftRoot : public TBaseMftRoot {
public:
  using TBaseMftRoot::TBaseMftRoot;

  TMftItemDataList GetFolderFiles(int64_t pParent);
  // The entries of the folder's sub-folders, in index order.
  std::vector<TMftHardlinkData> GetSubFolderItems(int64_t pParent);
  Ref<TSubFolderDictionary> GetSubFolderMftRecordNumbers();

protected:
  void PrepareScan() override;
  void BuildIndex() override;

private:
  Ref<TSubFolderDictionary> fSubFolderMftRecordNumbers;
};

} // namespace kiv
