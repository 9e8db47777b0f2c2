// A small scan root for the node tests: its root folder, statistics switches, a key table and an
// observer that counts what it is told.
#pragma once

#include "model/Kiv.AssocSizeArray.h"
#include "model/Kiv.RaziRovorAzidodovir.Root.h"
#include "scan/engine/Vastmere.Custom.Folder.h"

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <utility>

namespace kiv::nodes_test {

inline TMetaData VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

class TCountingObserver : public TInterfacedObject, public virtual IObserver<Ref<IHierarchicalObject>> {
public:
  void ReceiveNotification(const Ref<IHierarchicalObject>& pItem, TElementOperation pOperation) override {
    std::lock_guard<std::mutex> lock(fMutex);
    ++fCounts[pOperation];
    if (pOperation == TElementOperation::tvoRemove) {
      auto& [held, times] = fRemoved[pItem.Get()];
      held = pItem;
      ++times;
    }
  }
  int Count(TElementOperation pOperation) {
    std::lock_guard<std::mutex> lock(fMutex);
    return fCounts[pOperation];
  }
  int RemovedTimes(IHierarchicalObject* pItem) {
    std::lock_guard<std::mutex> lock(fMutex);
    auto found = fRemoved.find(pItem);
    return found == fRemoved.end() ? 0 : found->second.second;
  }

private:
  std::mutex fMutex;
  std::map<TElementOperation, int> fCounts;
  // The reference keeps a removed object's address from going to another object.
  std::map<IHierarchicalObject*, std::pair<Ref<IHierarchicalObject>, int>> fRemoved;
};

class TNodesRoot : public TBaseRoot,
                   public virtual IVastmereRoot,
                   public virtual ISizeArrayKeysProvider,
                   public virtual IScanConfiguration {
public:
  explicit TNodesRoot(std::string pPath = "/data", bool pExtensions = false) : TBaseRoot(std::move(pPath)), fExtensions(pExtensions) {
    ExcludeStates({TRootState::rsInitializing});
  }

  // Made on first use, as the scan root does.
  Ref<IHierarchicalElement> GetHierarchicalObject() override {
    std::lock_guard<std::mutex> lock(fMutex);
    if (!fFolder && !GetState().Contains(TRootState::rsDisposed)) {
      fFolder = Make<TFolderData>(this);
      fFolder->ChangeFolderStatesInterlocked({TFolderState::fsIsRoot}, {});
    }
    return Ref<IHierarchicalElement>(fFolder);
  }
  Ref<TCustomFolderData> Folder() {
    GetHierarchicalObject();
    return fFolder;
  }
  void Scan() override {}
  // Breaks the links between the nodes before the root goes.
  void Dispose() override {
    Ref<TCustomFolderData> folder;
    {
      std::lock_guard<std::mutex> lock(fMutex);
      folder = std::move(fFolder);
    }
    if (folder) folder->RemoveFromTree(false);
    TBaseRoot::Dispose();
  }

  void RefreshElement(const Ref<IHierarchicalElement>&, bool) override {}
  void CompareWithPath(const std::string&, uint32_t, double) override {}
  void CompareWithRoot(const Ref<IInterface>&, uint32_t, double) override {}
  void SetAttributeValue(const std::string&, const TVariant&) override {}
  Ref<IVastmereRoot> GetTopRoot() override { return Ref<IVastmereRoot>(this); }
  bool DoUsersStatistics() override { return false; }
  bool DoExtensionsStatistics() override { return fExtensions; }
  TDateType GetFileAgesDateType() override { return TDateType::dtNone; }
  Ref<IFileAges> GetFileAges() override { return nullptr; }
  void AddScanJob(const Ref<IHierarchicalElement>&, const Ref<IHierarchicalEnumerator>&) override {}
  Ref<TSizeArrayKeys> GetSizeArrayKeys() override { return fKeys; }
  // The nodes report their errors here.
  bool IncludeObject(const Ref<IHierarchicalBase>&) override { return true; }
  bool AcceptFile(const Ref<IHierarchicalBase>&, const Ref<ISizeData>&, bool) override { return true; }
  bool AcceptFileValues(const Ref<IHierarchicalBase>&, const Ref<IViewTypeSetter>&, bool) override { return true; }
  Ref<ITopSizeList> GetTopSizeList() override { return nullptr; }
  void HandleError(const Ref<IHierarchicalObject>&) override { ++Errors; }
  std::atomic<int> Errors{0};

private:
  std::mutex fMutex;
  bool fExtensions;
  Ref<TCustomFolderData> fFolder;
  Ref<TSizeArrayKeys> fKeys = Make<TSizeArrayKeys>();
};

// A detached file carrying sizes, as a scan job hands them to its folder.
inline Ref<TFileData> SizedFile(int64_t pSize, int64_t pAllocated, const std::string& pName = "f") {
  Ref<TFileData> file = Make<TFileData>(nullptr);
  file->SetValue(VT(TViewType::vt_Name), TVariant(pName));
  file->SetValue(VT(TViewType::vt_Size), TVariant(static_cast<long long>(pSize)));
  file->SetValue(VT(TViewType::vt_Allocated), TVariant(static_cast<long long>(pAllocated)));
  return file;
}

inline Ref<TCustomFolderData> AsFolder(const Ref<IHierarchicalElement>& pElement) {
  return Ref<TCustomFolderData>(dynamic_cast<TCustomFolderData*>(pElement.Get()));
}

inline Ref<TCustomFolderData> SubFolder(const Ref<TCustomFolderData>& pParent, const std::string& pName) {
  return AsFolder(pParent->GetSubFolder(pName, true, THierarchicalObjectType::htFolder));
}

// A new sub-folder, added without a search for one of its name first: for fixtures of thousands.
inline Ref<TCustomFolderData> NewSubFolder(const Ref<TCustomFolderData>& pParent, IHierarchicalRoot* pRoot,
                                           const std::string& pName) {
  Ref<TCustomFolderData> folder = AsFolder(Ref<IHierarchicalElement>(
      TCustomFolderData::CreateChild(Ref<IFolderData>(pParent), pRoot, THierarchicalObjectType::htFolder, nullptr)));
  dynamic_cast<TBaseHierarchicalObject&>(*folder).SetValue(VT(TViewType::vt_Name), TVariant(pName));
  return folder;
}

struct TTotalsView {
  int64_t Size, Allocated, Files, Folders;
  bool operator==(const TTotalsView&) const = default;
};
inline TTotalsView TotalsOf(IFolderData& pNode) {
  return {pNode.GetPlainValue(VT(TViewType::vt_Size)), pNode.GetPlainValue(VT(TViewType::vt_Allocated)),
          pNode.GetPlainValue(VT(TViewType::vt_Files)), pNode.GetPlainValue(VT(TViewType::vt_Folders))};
}
inline std::ostream& operator<<(std::ostream& pStream, const TTotalsView& pTotals) {
  return pStream << "{size " << pTotals.Size << ", allocated " << pTotals.Allocated << ", files " << pTotals.Files
                 << ", folders " << pTotals.Folders << "}";
}

// A root with its observer, released in order at the end of a test.
struct TRootFixture {
  Ref<TNodesRoot> Root;
  Ref<TCountingObserver> Observer = Make<TCountingObserver>();
  explicit TRootFixture(std::string pPath = "/data", bool pExtensions = false) : Root(Make<TNodesRoot>(std::move(pPath), pExtensions)) {
    Root->Attach(Observer);
  }
  ~TRootFixture() { Root->Dispose(); }
  Ref<TCustomFolderData> Folder() { return Root->Folder(); }
};

} // namespace kiv::nodes_test
