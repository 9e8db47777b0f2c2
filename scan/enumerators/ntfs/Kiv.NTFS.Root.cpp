#include "scan/enumerators/ntfs/Kiv.NTFS.Root.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Enumerators.ViewType.h"
#include "lib/settings/Kiv.GlobalOptions.Common.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/core/Kiv.StringUtils.h"

#include <sys/stat.h>

#include <cmath>
#include <thread>

namespace kiv {

namespace {

Ref<TKIVVedoZaredGlobalOptions> ProductOptions() {
  try {
    return TKIVVedoZaredGlobalOptions::Instance();
  } catch (const Exception&) {
    return nullptr;
  }
}

int32_t MaximumThreads() {
  try {
    if (Ref<TKIVCommonGlobalOptions> options = TKIVCommonGlobalOptions::Instance()) {
      int32_t threads = options->GetMaximumThreads();
      if (threads > 0) return threads;
    }
  } catch (const Exception&) {
  }
  return 8;
}

bool TraverseContainerFiles() {
  Ref<TKIVVedoZaredGlobalOptions> options = ProductOptions();
  return options && options->GetTraverseContainerFiles();
}

// The NTFS system files (records 0 to 15 apart from the root folder) are no entries of the
// volume's folders, as the file system's own listings show it.
bool IsSystemRecord(int64_t pMftRecordNumber) {
  return pMftRecordNumber >= 0 && pMftRecordNumber < 16 && pMftRecordNumber != RootFolderMftRecordNumber;
}

class TMftRootWorkItem : public TBasicWorkItem {
public:
  TMftRootWorkItem(Ref<TBaseMftRoot> pRoot, Ref<ICancellationIndicator> pToken)
      : TBasicWorkItem(std::move(pToken)), fRoot(std::move(pRoot)) {
    fFireOnWorkDoneSynchronized = false;
  }
  void DoWork() override { fRoot->Fill(this); }

private:
  Ref<TBaseMftRoot> fRoot;
};

class TRootCancellation : public TInterfacedObject, public virtual ICancellationIndicator {
public:
  explicit TRootCancellation(TBaseMftRoot* pRoot) : fRoot(pRoot) {}
  bool IsCancellationRequested() override {
    return fRoot->IsCancellationRequested() || fRoot->HasState(MftRootState::Terminated);
  }

private:
  TBaseMftRoot* fRoot;
};

} // namespace

TBaseMftRoot::TBaseMftRoot(std::string pPath, bool pHasMftAccess, std::function<void()> pWorkDoneEvent, bool pFillAsync)
    : TBaseMftRoot(std::move(pPath), pFillAsync) {
  fHasMftAccess = pHasMftAccess;
  fWorkDoneEvent = std::move(pWorkDoneEvent);
}

TBaseMftRoot::TBaseMftRoot(std::string pPath, bool pFillAsync)
    : TBaseRoot(TBaseMftEnumerator::IncludeTrailingDelimiter(std::move(pPath))), fFillAsync(pFillAsync) {
  SetState(TRootStates::FromMask(MftRootState::Initializing | MftRootState::Live));
  std::string path = GetPath();
  if (path.find("://") != std::string::npos) fProtocolPrefix = "webdav:";
  else if (TextEndsWith(ExcludeAllTrailingText(path, "/"), ".zip")) fProtocolPrefix = "zip:";
  else fProtocolPrefix = "file:";
  SetPathDelimiter('/');
  fFolders = Make<TFolderDictionary>(0);
  fFiles = Make<TFileDictionary>(0);
}

TBaseMftRoot::~TBaseMftRoot() = default;

Ref<TFolderDictionary> TBaseMftRoot::GetFolderDictionary() {
  std::lock_guard lock(fDictionaryLock);
  return fFolders;
}

Ref<TFileDictionary> TBaseMftRoot::GetFileDictionary() {
  std::lock_guard lock(fDictionaryLock);
  return fFiles;
}

Ref<IHierarchicalObject> TBaseMftRoot::FindElementByPath(const std::string&, bool, THierarchicalObjectTypes,
                                                        const Ref<IHierarchicalElement>&) {
  throw ENotImplemented("TBaseMftRoot.FindElementByPath");
}

std::string TBaseMftRoot::GetFormattedString(const TShellColumnId& pColumn) {
  if (pColumn == TMetaDataHelper::FromViewType(TViewType::vt_ProtocolPrefix)) return fProtocolPrefix;
  if (pColumn == TMetaDataHelper::FromViewType(TViewType::vt_PathDelimiter)) return GetPathDelimiter();
  return TBaseRoot::GetFormattedString(pColumn);
}

int32_t TBaseMftRoot::GetEstimatedFileCount() {
  if (fEstimatedFileCount.load() == UnknownCount) {
    int64_t value = 0;
    if (Ref<TKIVVedoZaredGlobalOptions> options = ProductOptions()) {
      TItemCount count;
      if (options->GetEstimatedItemCount() && options->GetEstimatedItemCount()->TryGetValue(GetPath(), count))
        value = count.Files;
    }
    fEstimatedFileCount = value;
  }
  return static_cast<int32_t>(fEstimatedFileCount.load());
}

int32_t TBaseMftRoot::GetEstimatedFolderCount() {
  if (fEstimatedFolderCount.load() == UnknownCount) {
    int64_t value = 0;
    if (Ref<TKIVVedoZaredGlobalOptions> options = ProductOptions()) {
      TItemCount count;
      if (options->GetEstimatedItemCount() && options->GetEstimatedItemCount()->TryGetValue(GetPath(), count))
        value = count.Folders;
    }
    fEstimatedFolderCount = value;
  }
  return static_cast<int32_t>(fEstimatedFolderCount.load());
}

int32_t TBaseMftRoot::GetProgress() {
  int64_t estimated = static_cast<int64_t>(GetEstimatedFileCount()) + GetEstimatedFolderCount();
  if (estimated <= 0) return -1;
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(fTotalObjectsFound.load()) / estimated * 100.0));
}

int64_t TBaseMftRoot::GetMftItemCount() {
  try {
    return TMftVolumeInformationCache::GetMftVolumeInformation(GetPath())->GetLastMftRecordNumberInUse();
  } catch (const Exception&) {
    return -1;
  }
}

void TBaseMftRoot::PrepareScan() {
  fTotalObjectsFound = 0;
  // Read once per fill: the options are asked for nothing per entry.
  fTraverseContainerFiles = TraverseContainerFiles();
  fDamagedRecords = 0;
  if (GetEstimatedFileCount() == 0 || GetEstimatedFolderCount() == 0) {
    int64_t n = GetMftItemCount();
    if (n == -1) {
      fEstimatedFileCount = 0;
      fEstimatedFolderCount = 0;
    } else {
      fEstimatedFileCount = n * 9 / 10;
      fEstimatedFolderCount = n - n * 9 / 10;
    }
  }
  int32_t capacity = static_cast<int32_t>(fEstimatedFolderCount.load() * 4 / 3);
  std::lock_guard lock(fDictionaryLock);
  fFolders = Make<TFolderDictionary>(capacity);
  fFiles = Make<TFileDictionary>(capacity);
  fArchives.clear();
  fFillError.clear();
  ResetCancellationToken();
}

void TBaseMftRoot::ResetForRescan() {
  ExcludeStates(TRootStates::FromMask(MftRootState::Scanning | MftRootState::Terminated | MftRootState::ScanFinished));
  IncludeStates(TRootStates::FromMask(MftRootState::Initializing | MftRootState::Live));
  fEstimatedFileCount = UnknownCount;
  fEstimatedFolderCount = UnknownCount;
}

bool TBaseMftRoot::IsRootAccessible() {
  std::string path = GetPath();
  if (path.size() > 1) path.pop_back();
  if (fProtocolPrefix == "zip:" || FindMftVolumeReader(path)) return true;
  struct stat st {};
  return stat(path.c_str(), &st) == 0;
}

Ref<IWorkerThreadPool> TBaseMftRoot::GetScanThreads() {
  std::lock_guard lock(fFillLock);
  if (!fScanThreads) {
    TWorkerPoolConfig config = TWorkerPoolConfig::Create();
    config.MaxRunningThreads = MaximumThreads();
    fScanThreads = TWorkerPool::CreateInstance(config);
  }
  return fScanThreads;
}

void TBaseMftRoot::Scan() {
  // One fill at a time, also when several listings ask for it at once.
  if (!IncludeStates(TRootStates::FromMask(MftRootState::Scanning))) return;
  ExcludeStates(TRootStates::FromMask(MftRootState::Initializing));
  PrepareScan();
  if (!IsRootAccessible()) {
    ChangeState({}, TRootStates::FromMask(MftRootState::Live));
    ScanFinished();
    return;
  }
  fScanStart = std::chrono::steady_clock::now();
  SetScanTimeStamp(TKivFileTime::Now());
  if (TDebug::IsActive()) TDebug::Log("<MFT INDEX start: " + GetPath() + ">");
  Ref<TBaseMftRoot> self(this);
  Ref<ICancellationIndicator> token = Make<TRootCancellation>(this);
  if (fFillAsync) {
    GetScanThreads()->AddWorkItem(Make<TMftRootWorkItem>(self, token), TPriority::Normal);
  } else {
    Fill(token.Get());
  }
}

void TBaseMftRoot::Fill(ICancellationIndicator* pWorkItem) {
  try {
    Ref<TRootCancellation> token = Make<TRootCancellation>(this);
    auto reader = Make<TReadFileMftEnumerator>(GetPath(), token);
    std::unordered_map<int64_t, TMultiMftItemData> multiRecordFiles;
    auto cancelled = [&] { return (pWorkItem && pWorkItem->IsCancellationRequested()) || token->IsCancellationRequested(); };
    bool stopped = false;
    while (!stopped && reader->Next()) {
      if (cancelled()) {
        stopped = true;
        break;
      }
      const TMultiMftItemData& current = reader->CurrentItemData();
      if (!current.MftEntryAttributes.Contains(MftAttributeType::AttributeList)) {
        for (int32_t i = 0; i < current.NumberOfHardlinks; ++i) {
          TMftItemData item;
          current.GetItemEntry(i, item);
          AddItem(std::move(item));
        }
        continue;
      }
      auto [it, added] = multiRecordFiles.try_emplace(reader->GetCurrentMftRecordNumber());
      TMultiMftItemData& accumulator = it->second;
      if (added) accumulator.Reset();
      for (uint32_t type : {MftAttributeType::StandardInformation, MftAttributeType::FileName, MftAttributeType::Data})
        if (current.MftEntryAttributes.Contains(type)) accumulator.AssignMftAttributeData(current, type);
      accumulator.NumberOfHardlinks += current.NumberOfHardlinks;
    }
    fDamagedRecords = reader->GetDamagedRecordCount();
    if (!stopped && !cancelled()) {
      for (auto& [number, accumulator] : multiRecordFiles) {
        // An extension record whose base record is gone has no name to file it under.
        if (!accumulator.MftEntryAttributes.Contains(MftAttributeType::StandardInformation)) continue;
        for (int32_t i = 0; i < accumulator.NumberOfHardlinks; ++i) {
          TMftItemData item;
          accumulator.GetItemEntry(i, item);
          AddItem(std::move(item));
        }
      }
      if (!cancelled()) BuildIndex();
    }
  } catch (const std::exception& e) {
    std::lock_guard lock(fFillLock);
    fFillError = e.what();
    if (TDebug::IsActive()) TDebug::Log("<MFT INDEX failed: " + GetPath() + ": " + fFillError + ">");
  }
  ScanFinished();
}

void TBaseMftRoot::AddItem(TMftItemData pItem) {
  if (IsSystemRecord(pItem.MftRecordNumber())) return;
  uint32_t& attributes = pItem.MftHardlinkData.MftCommonHardlinkData.Attributes;
  if ((attributes & MftFileAttribute::ReparsePoint) && (attributes & MftFileAttribute::RecallOnDataAccess))
    attributes &= ~(MftFileAttribute::ReparsePoint | MftFileAttribute::RecallOnDataAccess);
  if (pItem.MftFileSizeData.Size > 0 && (attributes & MftFileAttribute::ReparsePoint))
    attributes &= ~(MftFileAttribute::ReparsePoint | MftFileAttribute::Sparse);
  if (pItem.IsFolder()) {
    GetFolderDictionary()->AddFolder(pItem);
  } else {
    if (fTraverseContainerFiles && TextEndsWith(pItem.Name(), ".zip")) {
      std::lock_guard lock(fDictionaryLock);
      fArchives.try_emplace(pItem.MftRecordNumber(), pItem.Name(), pItem.ParentFRN());
    }
    GetFileDictionary()->AddFile(std::move(pItem));
  }
  fTotalObjectsFound.fetch_add(1);
}

void TBaseMftRoot::ScanFinished() {
  uint32_t state = GetStateWord();
  bool failed;
  {
    std::lock_guard lock(fFillLock);
    failed = !fFillError.empty();
  }
  bool cancelled = IsCancellationRequested() || (state & MftRootState::Terminated) || !(state & MftRootState::Live) || failed;
  if (TDebug::IsActive()) {
    auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - fScanStart).count();
    if (cancelled)
      TDebug::Log("<INDEX CANCELED: Duration: " + std::to_string(ms) + " ms. Path: \"" + GetPath() + ">");
    else
      TDebug::Log("<INDEX: Duration: " + std::to_string(ms) + " ms. Path: \"" + GetPath() + "\". " +
                  std::to_string(GetFileDictionary()->GetFileCount()) + " files, " +
                  std::to_string(GetFolderDictionary()->GetCount()) + " folders>");
  }
  if (cancelled) ChangeState({}, TRootStates::FromMask(MftRootState::Scanning | MftRootState::ScanFinished));
  else ChangeState(TRootStates::FromMask(MftRootState::ScanFinished), TRootStates::FromMask(MftRootState::Scanning));
  state = GetStateWord();
  if ((state & MftRootState::ScanFinished) && !(state & (MftRootState::Disposed | MftRootState::Terminated))) {
    fZipFilesWereTraversed = TraverseContainerFiles();
    fEstimatedFileCount = static_cast<int64_t>(GetFileDictionary()->GetFileCount());
    fEstimatedFolderCount = GetFolderDictionary()->GetCount();
    if (Ref<TKIVVedoZaredGlobalOptions> options = ProductOptions())
      if (options->GetEstimatedItemCount())
        options->GetEstimatedItemCount()->AddOrSetValue(GetPath(), TItemCount{fEstimatedFileCount.load(), fEstimatedFolderCount.load()});
    Notify(nullptr, TElementOperation::tvoFinished);
  }
  TMftVolumeInformationCache::RemoveMftVolumeInformation(GetPath());
  {
    std::lock_guard lock(fFillLock);
  }
  fFillEnded.notify_all();
}

bool TBaseMftRoot::WaitForFill(std::chrono::milliseconds pTimeout) {
  std::unique_lock lock(fFillLock);
  return fFillEnded.wait_for(lock, pTimeout, [&] { return !HasState(MftRootState::Scanning); });
}

std::string TBaseMftRoot::GetFillError() {
  std::lock_guard lock(fFillLock);
  return fFillError;
}

bool TBaseMftRoot::ReadItemFromVolume(int64_t pMftRecordNumber, TMftItemData& pItem) {
  try {
    TMftVolumeInformationCache::GetMftVolumeInformation(GetPath())->GetMftItemData(pMftRecordNumber, pItem);
  } catch (const Exception&) {
    return false;
  }
  return !pItem.Name().empty();
}

std::string TBaseMftRoot::GetFullPathOfRecord(int64_t pMftRecordNumber, const std::string& pSuffix) {
  std::string path;
  const std::string delimiter = GetPathDelimiter();
  int64_t current = pMftRecordNumber;
  Ref<TFolderDictionary> folders = GetFolderDictionary();
  // A damaged volume may hold a cycle of parents.
  for (int depth = 0; current != -1 && current != RootFolderMftRecordNumber; ++depth) {
    if (depth > 4096) return LoadResString("calculating...");
    TMftHardlinkData folder;
    std::pair<std::string, int64_t> archive;
    bool known = false;
    if (folders->TryGetValue(current, folder)) {
      path = folder.MftUniqueHardlinkData.Name + delimiter + path;
      current = folder.MftUniqueHardlinkData.ParentFRN;
      known = true;
    } else {
      {
        std::lock_guard lock(fDictionaryLock);
        auto it = fArchives.find(current);
        if (it != fArchives.end()) {
          archive = it->second;
          known = true;
        }
      }
      if (known) {
        path = archive.first + delimiter + path;
        current = archive.second;
      } else {
        TMftItemData item;
        item.Reset();
        if (ReadItemFromVolume(current, item)) {
          path = item.Name() + delimiter + path;
          current = item.ParentFRN();
          known = true;
        }
      }
    }
    if (!known) return LoadResString("calculating...");
  }
  path = GetPath() + path;
  if (!pSuffix.empty()) path += pSuffix;
  return path;
}

void TBaseMftRoot::Rename(const std::string& pPath) {
  (void)pPath;
  // The root path is fixed by the base root; renaming a volume's mount does not move its MFT.
}

void TBaseMftRoot::Refresh(bool pFull) {
  if (!pFull && !(TraverseContainerFiles() && !fZipFilesWereTraversed)) return;
  Terminate();
  // A fill that was still queued when its pool went never runs; one that runs stops soon.
  WaitForFill(std::chrono::seconds(5));
  ResetForRescan();
  Scan();
  if (fWorkDoneEvent) fWorkDoneEvent();
}

void TBaseMftRoot::Terminate() {
  TBaseRoot::Terminate();
  Ref<IWorkerThreadPool> pool;
  {
    std::lock_guard lock(fFillLock);
    pool = std::move(fScanThreads);
  }
  if (pool) pool->Dispose();
}

void TBaseMftRoot::Dispose() {
  TBaseRoot::Dispose();
  GetFolderDictionary()->Dispose();
  GetFileDictionary()->Dispose();
  TMftVolumeInformationCache::RemoveMftVolumeInformation(GetPath());
}

TMftItemDataList THierarchicalMftRoot::GetFolderFiles(int64_t pParent) { return GetFileDictionary()->GetFolderFiles(pParent); }

std::vector<TMftHardlinkData> THierarchicalMftRoot::GetSubFolderItems(int64_t pParent) {
  std::vector<TMftHardlinkData> items;
  Ref<TSubFolderDictionary> index = GetSubFolderMftRecordNumbers();
  if (!index) return items;
  Ref<TFolderDictionary> folders = GetFolderDictionary();
  for (int64_t child : index->GetSubFolders(pParent)) {
    TMftHardlinkData folder;
    if (folders->TryGetValue(child, folder)) items.push_back(std::move(folder));
  }
  return items;
}

Ref<TSubFolderDictionary> THierarchicalMftRoot::GetSubFolderMftRecordNumbers() {
  std::lock_guard lock(fDictionaryLock);
  return fSubFolderMftRecordNumbers;
}

void THierarchicalMftRoot::PrepareScan() {
  TBaseMftRoot::PrepareScan();
  std::lock_guard lock(fDictionaryLock);
  fSubFolderMftRecordNumbers = Make<TSubFolderDictionary>(static_cast<int32_t>(std::nearbyint(GetFolderDictionaryUnlocked()->GetCount() / 4.0)));
}

void THierarchicalMftRoot::BuildIndex() {
  Ref<TSubFolderDictionary> index = GetSubFolderMftRecordNumbers();
  for (const auto& [number, folder] : GetFolderDictionary()->GetFolderEnumerator(nullptr))
    // The root folder is its own parent; it is no entry of itself.
    if (number != folder.MftUniqueHardlinkData.ParentFRN) index->AddSubFolder(folder.MftUniqueHardlinkData.ParentFRN, number);
}

} // namespace kiv
