#include "scan/enumerators/ntfs/Kiv.NTFS.Root.Dictionaries.h"

#include "lib/core/Kiv.Enumerators.ViewType.h"

namespace kiv {

namespace {

// Simple case folding of the Latin-1 range, on UTF-8 text.
uint32_t FoldLatin1(uint32_t c) {
  if ((c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 0x20;
  return c;
}

// The next code point of UTF-8 text; bytes that are no valid sequence stand for themselves.
uint32_t NextCodePoint(std::string_view s, size_t& i) {
  unsigned char b = static_cast<unsigned char>(s[i]);
  if (b >= 0xC2 && b <= 0xDF && i + 1 < s.size() && (static_cast<unsigned char>(s[i + 1]) & 0xC0) == 0x80) {
    uint32_t c = ((b & 0x1Fu) << 6) | (static_cast<unsigned char>(s[i + 1]) & 0x3Fu);
    i += 2;
    return c;
  }
  ++i;
  // Longer sequences are compared byte by byte; they hold no code point below 256.
  return b < 0x80 ? b : 0x100 + b;
}

} // namespace

bool SameMftName(std::string_view pLeft, std::string_view pRight) {
  size_t i = 0, j = 0;
  while (i < pLeft.size() && j < pRight.size())
    if (FoldLatin1(NextCodePoint(pLeft, i)) != FoldLatin1(NextCodePoint(pRight, j))) return false;
  return i == pLeft.size() && j == pRight.size();
}

TMftItemData MftItemDataFromObject(IHierarchicalBase& pObject, int64_t pMftRecordNumber, int64_t pParentMftRecordNumber) {
  TMftItemData item;
  TMftCommonHardlinkData& common = item.MftHardlinkData.MftCommonHardlinkData;
  common.CreationDate = static_cast<uint64_t>(pObject.GetPlainValue(TMetaDataHelper::FromViewType(TViewType::vt_CreationDate)));
  common.LastChangeDate = pObject.GetLastChangeDate().Date;
  common.LastAccessDate = pObject.GetLastAccessDate().Date;
  common.Attributes = pObject.GetAttributes().Value;
  common.MftRecordNumber = pMftRecordNumber;
  item.MftHardlinkData.MftUniqueHardlinkData.Name = pObject.GetObjectName();
  item.MftHardlinkData.MftUniqueHardlinkData.ParentFRN = pParentMftRecordNumber;
  item.MftHardlinkData.MftUniqueHardlinkData.DOSName = false;
  item.MftFileSizeData.Size = pObject.GetSize();
  item.MftFileSizeData.SizeOnDisk = pObject.GetAllocated();
  item.MftFileSizeData.ADSSizeOnDisk = INT64_MIN;
  item.NumberOfHardlinks = -1;
  return item;
}

TFileDictionary::TFileDictionary(int32_t pCapacity)
    : TConcurrentDictionary(pCapacity), fItemDataObservers(Make<TMftItemDataObservable>()) {}

TFileDictionary::~TFileDictionary() = default;

void TFileDictionary::Dispose() { fItemDataObservers->Dispose(); }

TMftItemDataListRef TFileDictionary::GetOrCreateList(int64_t pParent) {
  TMftItemDataListRef list;
  if (!fDictionary.TryGetValue(pParent, list) || !list) {
    list = std::make_shared<TMftItemDataList>();
    fDictionary.AddOrSetValue(pParent, list);
    SyncCount();
  }
  return list;
}

void TFileDictionary::AddFile(TMftItemData pItem) {
  // The observers see a copy; they must not keep the pointer past the call.
  bool notify = !fItemDataObservers->ToArray().empty();
  TMftItemData copy;
  if (notify) copy = pItem;
  {
    TWriteLock lock(fLock);
    int64_t parent = pItem.ParentFRN();
    GetOrCreateList(parent)->push_back(std::move(pItem));
    fFileCount.fetch_add(1, std::memory_order_relaxed);
  }
  if (notify) fItemDataObservers->Notify(&copy, TElementOperation::tvoAdd);
}

bool TFileDictionary::ExtractLocked(int64_t pParent, std::string_view pName, TMftItemData& pItem) {
  TMftItemDataListRef list;
  if (!fDictionary.TryGetValue(pParent, list) || !list) return false;
  for (size_t i = list->size(); i-- > 0;) {
    if (!SameMftName((*list)[i].Name(), pName)) continue;
    pItem = std::move((*list)[i]);
    list->erase(list->begin() + static_cast<ptrdiff_t>(i));
    fFileCount.fetch_sub(1, std::memory_order_relaxed);
    return true;
  }
  return false;
}

bool TFileDictionary::TryExtractFile(int64_t pParent, std::string_view pName, TMftItemData& pItem) {
  TWriteLock lock(fLock);
  if (ExtractLocked(pParent, pName, pItem)) return true;
  pItem = TMftItemData();
  pItem.Reset();
  return false;
}

bool TFileDictionary::MoveFile(int64_t pOldParent, int64_t pNewParent, std::string_view pName, std::string_view pNewName) {
  TMftItemData item;
  {
    TWriteLock lock(fLock);
    if (!ExtractLocked(pOldParent, pName, item)) return false;
    item.MftHardlinkData.MftUniqueHardlinkData.ParentFRN = pNewParent;
    if (!pNewName.empty()) item.MftHardlinkData.MftUniqueHardlinkData.Name = std::string(pNewName);
    GetOrCreateList(pNewParent)->push_back(item);
    fFileCount.fetch_add(1, std::memory_order_relaxed);
  }
  fItemDataObservers->Notify(&item, TElementOperation::tvoAdd);
  return true;
}

bool TFileDictionary::UpdateFile(IHierarchicalBase& pObject, int64_t pParent) {
  std::string name = pObject.GetFormattedString(TMetaDataHelper::FromViewType(TViewType::vt_Name));
  TWriteLock lock(fLock);
  TMftItemDataListRef list;
  if (!fDictionary.TryGetValue(pParent, list) || !list) return false;
  for (TMftItemData& entry : *list)
    if (entry.Name() == name) {
      entry = MftItemDataFromObject(pObject, entry.MftRecordNumber(), pParent);
      return true;
    }
  return false;
}

TMftItemDataList TFileDictionary::GetFolderFiles(int64_t pParent) {
  TWriteLock lock(fLock);
  return *GetOrCreateList(pParent);
}

void TFileDictionary::GetAllFiles(std::vector<TMftItemDataList>& pResult, const Ref<IObserver<PMftItemData>>& pObserver,
                                  ICancellationIndicator* pCancellation) {
  TReadLock lock(fLock);
  if (pObserver) fItemDataObservers->Attach(pObserver);
  pResult.clear();
  for (const auto& [parent, list] : fDictionary.Pairs()) {
    if (pCancellation && pCancellation->IsCancellationRequested()) return;
    pResult.push_back(list ? *list : TMftItemDataList());
  }
}

std::vector<TMftItemDataListRef> TFileDictionary::GetFileListEnumerator() {
  TReadLock lock(fLock);
  std::vector<TMftItemDataListRef> lists;
  for (const auto& [parent, list] : fDictionary.Pairs()) lists.push_back(list);
  return lists;
}

TFolderDictionary::TFolderDictionary(int32_t pCapacity)
    : TConcurrentDictionary(pCapacity), fItemDataObservers(Make<TMftItemDataObservable>()) {}

TFolderDictionary::~TFolderDictionary() = default;

void TFolderDictionary::Dispose() { fItemDataObservers->Dispose(); }

void TFolderDictionary::AddFolder(const TMftItemData& pItem) {
  AddOrSetValue(pItem.MftRecordNumber(), pItem.MftHardlinkData);
  if (fItemDataObservers->ToArray().empty()) return;
  TMftItemData copy = pItem;
  fItemDataObservers->Notify(&copy, TElementOperation::tvoAdd);
}

std::vector<TPair<int64_t, TMftHardlinkData>> TFolderDictionary::GetFolderEnumerator(const Ref<IObserver<PMftItemData>>& pObserver) {
  TReadLock lock(fLock);
  if (pObserver) fItemDataObservers->Attach(pObserver);
  return fDictionary.Pairs();
}

void TSubFolderDictionary::AddSubFolder(int64_t pParent, int64_t pChild) {
  TWriteLock lock(fLock);
  TMftRecordNumberListRef list;
  if (!fDictionary.TryGetValue(pParent, list) || !list) {
    list = std::make_shared<TMftRecordNumberList>();
    fDictionary.AddOrSetValue(pParent, list);
    SyncCount();
  }
  list->push_back(pChild);
}

TMftRecordNumberList TSubFolderDictionary::GetSubFolders(int64_t pParent) {
  TReadLock lock(fLock);
  TMftRecordNumberListRef list;
  if (!fDictionary.TryGetValue(pParent, list) || !list) return {};
  return *list;
}

} // namespace kiv
