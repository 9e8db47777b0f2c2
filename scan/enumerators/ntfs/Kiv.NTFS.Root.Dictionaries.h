// The three dictionaries the MFT fill writes and the MFT listings read: files by parent folder,
// folders by record number, and sub-folders by parent folder. They are filled from several
// threads while listings read them; the file and folder dictionaries announce every added entry
// to their observers after their lock is released, so an observer may call back into them.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/concurrency/Kiv.Generics.h"
#include "scan/enumerators/ntfs/Kiv.NTFS.ItemData.h"

#include <atomic>
#include <memory>
#include <vector>

namespace kiv {

using TMftItemDataList = std::vector<TMftItemData>;
using TMftItemDataListRef = std::shared_ptr<TMftItemDataList>;
using TMftRecordNumberList = std::vector<int64_t>;
using TMftRecordNumberListRef = std::shared_ptr<TMftRecordNumberList>;

using IMftItemDataObservable = IObservable<PMftItemData>;
using TMftItemDataObservable = TObservable<PMftItemData>;

// An entry built from an item that was scanned already: no link count, no stream size.
TMftItemData MftItemDataFromObject(IHierarchicalBase& pObject, int64_t pMftRecordNumber, int64_t pParentMftRecordNumber);

// Names equal ignoring the case of the characters below code point 256.
bool SameMftName(std::string_view pLeft, std::string_view pRight);

class TFileDictionary : public TConcurrentDictionary<int64_t, TMftItemDataListRef> {
public:
  explicit TFileDictionary(int32_t pCapacity = 0);
  ~TFileDictionary() override;

  void AddFile(TMftItemData pItem);
  // Removes the last entry of that name (case of the characters below 256 ignored).
  bool TryExtractFile(int64_t pParent, std::string_view pName, TMftItemData& pItem);
  // An empty pNewName keeps the name.
  bool MoveFile(int64_t pOldParent, int64_t pNewParent, std::string_view pName, std::string_view pNewName);
  bool RenameFile(int64_t pParent, std::string_view pName, std::string_view pNewName) {
    return MoveFile(pParent, pParent, pName, pNewName);
  }
  // Replaces the first entry whose name equals the object's exactly.
  bool UpdateFile(IHierarchicalBase& pObject, int64_t pParent);
  // Copies; a parent without files gets an empty stored list.
  TMftItemDataList GetFolderFiles(int64_t pParent);
  uint64_t GetFileCount() const noexcept { return fFileCount.load(std::memory_order_relaxed); }
  // Copies of every stored list; pObserver (when given) is attached first.
  void GetAllFiles(std::vector<TMftItemDataList>& pResult, const Ref<IObserver<PMftItemData>>& pObserver,
                   ICancellationIndicator* pCancellation);
  // The stored lists themselves.
  std::vector<TMftItemDataListRef> GetFileListEnumerator();
  const Ref<TMftItemDataObservable>& GetItemDataObservers() const noexcept { return fItemDataObservers; }
  void Dispose();

private:
  TMftItemDataListRef GetOrCreateList(int64_t pParent);
  bool ExtractLocked(int64_t pParent, std::string_view pName, TMftItemData& pItem);

  Ref<TMftItemDataObservable> fItemDataObservers;
  std::atomic<uint64_t> fFileCount{0};
};

class TFolderDictionary : public TConcurrentDictionary<int64_t, TMftHardlinkData> {
public:
  explicit TFolderDictionary(int32_t pCapacity = 0);
  ~TFolderDictionary() override;

  // A folder seen again replaces its entry.
  void AddFolder(const TMftItemData& pItem);
  std::vector<TPair<int64_t, TMftHardlinkData>> GetFolderEnumerator(const Ref<IObserver<PMftItemData>>& pObserver);
  const Ref<TMftItemDataObservable>& GetItemDataObservers() const noexcept { return fItemDataObservers; }
  void Dispose();

private:
  Ref<TMftItemDataObservable> fItemDataObservers;
};

class TSubFolderDictionary : public TConcurrentDictionary<int64_t, TMftRecordNumberListRef> {
public:
  explicit TSubFolderDictionary(int32_t pCapacity = 0) : TConcurrentDictionary(pCapacity) {}

  void AddSubFolder(int64_t pParent, int64_t pChild);
  // A snapshot; empty for a parent without children.
  TMftRecordNumberList GetSubFolders(int64_t pParent);
};

} // namespace kiv
