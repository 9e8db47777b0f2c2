// The size-tree node of one file. The scan never makes one per file; they exist for the files a
// view, an export or an operation asks for. A file node answers the folder operations with
// nothing, none or an error, so callers treat files and folders alike.
#pragma once

#include "model/Kiv.Hierarchical.Data.h"
#include "lib/io/Kiv.IO.DiskIdentity.h"
#include "model/Vastmere.Interfaces.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <typeinfo>

namespace kiv {

// The newest date a file or folder may carry: later dates are ignored. Set by the scan root at
// every scan start; an unset (zero) limit lets every date through.
TKivFileTime GetLatestPlausibleDate();
void SetLatestPlausibleDate(TKivFileTime pDate);
bool IsPlausibleDate(TKivFileTime pDate);

// Tells the root's observers, when the root still lives.
void NotifyRootObservers(IHierarchicalRoot* pRoot, const Ref<IHierarchicalObject>& pObject, TElementOperation pOperation);
void NotifyRootObservers(IHierarchicalRoot* pRoot, const std::vector<Ref<IHierarchicalObject>>& pObjects,
                         TElementOperation pOperation);

// The device, inode and change time of a listing's current entry, read with the entry; unknown
// for entries of sources that are no file system.
TDiskIdentity DiskIdentityOfEntry(IHierarchicalBase& pEntry);

// What file and folder nodes share: the root and parent links, the newest dates and the
// long-path flag that climb to the root, and leaving the parent.
template <class TBase>
class TTreeNode : public TBase, public virtual IFolderData {
public:
  using TBase::TBase;

  Ref<IHierarchicalRoot> GetScanRoot() override { return this->GetRoot(); }
  // Without a reference, for a caller that keeps the root alive itself (a scan job): every
  // reference taken is a write to the root's count, which all the scan's threads share.
  IHierarchicalRoot* ScanRootPointer() { return this->LiveRoot(); }
  Ref<IFolderData> GetParentFolder() override {
    auto parent = this->GetParent();
    return Ref<IFolderData>(CachedCast<IFolderData>(parent.Get()));
  }
  // A later plausible date raises the node's, and then its parent's.
  void SetLastAccessDate(TKivFileTime pDate) override {
    if (!IsPlausibleDate(pDate) || !this->RaiseLastAccessDate(pDate)) return;
    if (Ref<IFolderData> parent = GetParentFolder()) parent->SetLastAccessDate(pDate);
  }
  void SetLastChangeDate(TKivFileTime pDate) override {
    if (!IsPlausibleDate(pDate) || !this->RaiseLastChangeDate(pDate)) return;
    if (Ref<IFolderData> parent = GetParentFolder()) parent->SetLastChangeDate(pDate);
  }
  bool ChangeFolderStatesInterlocked(TFolderStates pInclude, TFolderStates pExclude) override {
    TFolderStates before = this->GetFolderState();
    bool changed = this->ExchangeFolderStates(pInclude, pExclude);
    if (pInclude.Contains(TFolderState::fsContainsLongPaths) && !before.Contains(TFolderState::fsContainsLongPaths))
      if (Ref<IFolderData> parent = GetParentFolder())
        parent->ChangeFolderStatesInterlocked({TFolderState::fsContainsLongPaths}, {});
    return changed;
  }

  // ---- Which object on disk the node was read from; unknown for the nodes of other sources
  // and of saved scans.
  TDiskIdentity GetDiskIdentity() const {
    TReadLock lock(this->fLock);
    return fDiskIdentity;
  }
  void SetDiskIdentity(const TDiskIdentity& pIdentity) {
    TWriteLock lock(this->fLock);
    fDiskIdentity = pIdentity;
  }

protected:
  void TakeDiskIdentityFrom(IHierarchicalBase& pSource) { SetDiskIdentity(DiskIdentityOfEntry(pSource)); }
  // The item's dates to this node and its ancestors; a node's stored ones as they are (asking
  // for an unknown date would give every node a metadata cache).
  void OfferDates(const Ref<IHierarchicalBase>& pItem) {
    if (auto* object = dynamic_cast<TBaseHierarchicalObject*>(pItem.Get())) {
      SetLastAccessDate(object->StoredLastAccessDate());
      SetLastChangeDate(object->StoredLastChangeDate());
    } else {
      SetLastAccessDate(pItem->GetLastAccessDate());
      SetLastChangeDate(pItem->GetLastChangeDate());
    }
  }
  // Disposal takes the node out of its parent's totals unless the root or the parent is going.
  bool SubtractOnDispose() {
    IHierarchicalRoot* root = this->LiveRoot();
    Ref<IFolderData> parent = GetParentFolder();
    if (!parent || !root || root->GetState().Contains(TRootState::rsDisposed)) return false;
    TFolderStates states = parent->GetFolderState();
    return !states.Contains(TFolderState::fsUpdatePending) && !states.Contains(TFolderState::fsRemoving);
  }
  // The last step of leaving the tree: off the parent's list (with pUnlink), no parent, no cache,
  // no root.
  void LeaveTree(const Ref<IFolderData>& pParent, bool pUnlink) {
    if (pParent) {
      if (pUnlink) pParent->RemoveChild(Ref<IFolderData>(this));
      this->ExchangeParent(nullptr);
    }
    TBaseHierarchicalObject::Dispose();
  }

private:
  TDiskIdentity fDiskIdentity; // guarded by fLock
};

class TCustomFileData : public TTreeNode<TBaseHierarchicalElement> {
public:
  TCustomFileData(const Ref<IFolderData>& pParentFolder, IHierarchicalRoot* pRoot, const Ref<IHierarchicalBase>& pAssignFrom);
  explicit TCustomFileData(IHierarchicalRoot* pRoot) : TCustomFileData(nullptr, pRoot, nullptr) {}
  ~TCustomFileData() override;

  // A detached copy for computing differences: root, name, states (without the transient and
  // comparison marks), dates and sizes; no parent.
  static Ref<TCustomFileData> CreateCopy(const Ref<IFolderData>& pSource);
  virtual Ref<TCustomFileData> Clone();
  // The values a saved scan kept for the file, taken before the node is listed: no one is told.
  void TakeSavedValues(const std::string& pName, int64_t pSize, int64_t pAllocated, TAttributes pAttributes,
                       TKivFileTime pLastChange);

  // ---- Values
  std::string GetFormattedString(const TShellColumnId& pColumn) override;
  int64_t GetPlainValue(const TShellColumnId& pColumn) override;
  void SetValue(const TMetaData& pViewType, const TVariant& pValue) override;
  THierarchicalObjectType GetHierarchicalObjectType() override { return THierarchicalObjectType::htFile; }
  void Dispose() override;
  Ref<IInterface> GetCapability(THierarchicalCapability pCapability) override;
  Ref<IHierarchicalElement> GetSubFolder(const std::string& pSubFolderName, bool pCreate,
                                         THierarchicalObjectType pHierarchicalObjectType) override;
  void AssignFrom(const Ref<IHierarchicalBase>& pSource) override {
    TBaseHierarchicalElement::AssignFrom(pSource);
    if (pSource) TakeDiskIdentityFrom(*pSource);
  }
  std::string GetFullPath() override { return TBaseHierarchicalElement::GetFullPath(); }

  // ---- IFolderData
  void SetParentFolder(const Ref<IFolderData>& pFolder, bool pUpdate) override;
  void AddChild(const Ref<IFolderData>&) override {}
  void RemoveChild(const Ref<IFolderData>&) override {}
  TCompressionStates SetAttributes(TAttributes pAttributes) override;
  Ref<ICustomAssocSizeArray> GetExtensionSizeArray() override { return nullptr; }
  Ref<ICustomAssocSizeArray> GetUserSizeArray() override { return nullptr; }
  Ref<IFileAgeDistribution> GetFileAgeDistribution() override { return nullptr; }
  Ref<ISimpleList<Ref<IFolderData>>> GetSubItems() override { return nullptr; }
  void AddDistribution(const Ref<IDistributionProvider>&) override {}
  void RemoveFromTree(bool pSubtractFromParent) override;
  void AddSizesOf(const Ref<IHierarchicalBase>& pItem) override;
  void SubSizesOf(const Ref<IHierarchicalBase>& pItem, bool pNotify) override;
  Ref<IFolderData> GetFilesNode() override { return nullptr; }
  Ref<IFolderData> CreateChild(const Ref<IHierarchicalBase>& pEntry) override;
  // Applies the difference to the file and every ancestor; equal values change nothing.
  void SetNewSize(const Ref<IHierarchicalBase>& pNewData) override;
  void InvalidateMetaData(const TShellColumnId& pColumn, bool pRecursive) override;
  int64_t IncFolderCount() override { return 0; }
  Ref<IFuture<Ref<IEnumerator<Ref<IHierarchicalElement>>>>> CheckFillFiles(const TRecursionLevel&,
                                                                           const Ref<IFolderData>&) override {
    return nullptr;
  }
  void Unload(bool pRemoveFromTree, bool pUnlinkFromParent) override;

  // Reads the file's size again (from its folder's listing, else from the source) and applies
  // the difference; nothing while the file is scanned, removed, busy or the root compares.
  void Refresh();

private:
  // The plain value of the column the percentages are based on.
  int64_t PercentBase(IMetaDataFormatter& pItem);
  // Whether the file counts in the member of a statistics column (an extension, owner, file-type
  // group or file-age interval).
  bool BelongsToMember(const TShellColumnId& pColumn);
  // 0 last access, 1 last change, 2 creation.
  int32_t FileAgesDateTypeOption();
  bool RootShowsComparison();
  int64_t DirLevel();
  // The plain value as the texts use it: shares and rates as fractions of 1.
  double ColumnValueRatio(const TShellColumnId& pColumn);
};

class TFileData : public TCustomFileData {
public:
  using TCustomFileData::TCustomFileData;
};

} // namespace kiv
