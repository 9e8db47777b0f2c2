#include "Vastmere.Custom.SingleFile.h"

#include "Kiv.Exceptions.h"
#include "Kiv.Format.h"
#include "Kiv.Hierarchical.Data.Options.h"
#include "Kiv.SizeData.h"
#include "Kiv.PathUtils.h"
#include "Kiv.StringUtils.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

namespace kiv {

namespace {

using V = TViewType;
using H = THierarchicalObjectType;
using F = TFolderState;

TMetaData VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

std::atomic<uint64_t> gLatestPlausibleDate{0};

constexpr uint32_t CompressedAttribute = 0x800;
constexpr uint32_t SparseAttribute = 0x200;
constexpr int64_t Scale = 1000000;

class TFileParentLink : public TInterfacedObject, public virtual IHasParent<Ref<IHierarchicalObject>> {
public:
  explicit TFileParentLink(Ref<TCustomFileData> pFile) : fFile(std::move(pFile)) {}
  Ref<IHierarchicalObject> GetParent() override { return Ref<IHierarchicalObject>(fFile->GetParent()); }

private:
  Ref<TCustomFileData> fFile;
};

int64_t FileTimeValue(TKivFileTime pDate) { return static_cast<int64_t>(pDate.Date); }

} // namespace

TKivFileTime GetLatestPlausibleDate() { return TKivFileTime(gLatestPlausibleDate.load(std::memory_order_relaxed)); }
void SetLatestPlausibleDate(TKivFileTime pDate) { gLatestPlausibleDate.store(pDate.Date, std::memory_order_relaxed); }
bool IsPlausibleDate(TKivFileTime pDate) {
  uint64_t latest = gLatestPlausibleDate.load(std::memory_order_relaxed);
  return latest == 0 || pDate.Date <= latest;
}

void NotifyRootObservers(IHierarchicalRoot* pRoot, const Ref<IHierarchicalObject>& pObject, TElementOperation pOperation) {
  if (!pRoot || pRoot->GetState().Contains(TRootState::rsDisposed)) return;
  if (auto* observable = dynamic_cast<IObservable<Ref<IHierarchicalObject>>*>(pRoot)) observable->Notify(pObject, pOperation);
}

TCustomFileData::TCustomFileData(const Ref<IFolderData>& pParentFolder, IHierarchicalRoot* pRoot,
                                 const Ref<IHierarchicalBase>& pAssignFrom)
    : TTreeNode(pRoot, nullptr) {
  StoreAttributes(TAttributes(0));
  if (pAssignFrom) AssignFrom(pAssignFrom);
  if (pParentFolder) ExchangeParent(Ref<IHierarchicalElement>(pParentFolder));
}

TCustomFileData::~TCustomFileData() = default;

Ref<TCustomFileData> TCustomFileData::CreateCopy(const Ref<IFolderData>& pSource) {
  Ref<IHierarchicalRoot> root = pSource->GetScanRoot();
  Ref<TCustomFileData> copy = Make<TFileData>(root.Get());
  copy->StoreName(pSource->GetObjectName());
  copy->fFolderState.store(static_cast<uint16_t>(pSource->GetFolderState().Mask() & 0xFBEE), std::memory_order_relaxed);
  int64_t creation = pSource->GetPlainValue(VT(V::vt_CreationDate));
  copy->StoreCreationDate(creation > 0 ? TKivFileTime(static_cast<uint64_t>(creation)) : TKivFileTime());
  copy->StoreLastChangeDate(pSource->GetLastChangeDate());
  copy->StoreLastAccessDate(pSource->GetLastAccessDate());
  copy->StoreSize(pSource->GetSize());
  copy->StoreAllocated(pSource->GetAllocated());
  copy->StoreAttributes(pSource->GetAttributes());
  return copy;
}

Ref<TCustomFileData> TCustomFileData::Clone() { return CreateCopy(Ref<IFolderData>(this)); }

Ref<IInterface> TCustomFileData::GetCapability(THierarchicalCapability pCapability) {
  if (pCapability == THierarchicalCapability::hcHasParent)
    return Ref<IInterface>(Make<TFileParentLink>(Ref<TCustomFileData>(this)));
  return TBaseHierarchicalElement::GetCapability(pCapability);
}

Ref<IHierarchicalElement> TCustomFileData::GetSubFolder(const std::string&, bool, THierarchicalObjectType) {
  throw EInvalidOperation("A file cannot find subfolders.");
}

Ref<IFolderData> TCustomFileData::CreateChild(const Ref<IHierarchicalBase>&) {
  throw EInvalidOperation("A file can't have child elements");
}

void TCustomFileData::SetParentFolder(const Ref<IFolderData>& pFolder, bool pUpdate) {
  Ref<IHierarchicalElement> old = ExchangeParent(Ref<IHierarchicalElement>(pFolder));
  if (!pUpdate) return;
  Ref<IFolderData> self(this);
  if (pFolder) pFolder->AddChild(self);
  if (Ref<IFolderData> oldFolder = Query<IFolderData>(old)) {
    oldFolder->RemoveChild(self);
    if (pFolder) pFolder->AddSizesOf(Ref<IHierarchicalBase>(this));
  }
}

TCompressionStates TCustomFileData::SetAttributes(TAttributes pAttributes) {
  StoreAttributes(pAttributes);
  return GetCompression();
}

void TCustomFileData::AddSizesOf(const Ref<IHierarchicalBase>& pItem) {
  if (Ref<IFolderData> parent = GetParentFolder()) parent->AddSizesOf(pItem);
  OfferDates(pItem);
  int64_t size = pItem->GetPlainValue(VT(V::vt_Size));
  int64_t allocated = pItem->GetPlainValue(VT(V::vt_Allocated));
  auto element = Query<IHierarchicalElement>(pItem);
  bool longPaths = element && element->GetFolderState().Contains(F::fsContainsLongPaths);
  TWriteLock lock(fLock);
  AddToSize(size);
  AddToAllocated(allocated);
  if (longPaths) ExchangeFolderStates({F::fsContainsLongPaths}, {});
}

void TCustomFileData::SubSizesOf(const Ref<IHierarchicalBase>& pItem, bool pNotify) {
  IHierarchicalRoot* root = LiveRoot();
  if (!root) return;
  if (Ref<IFolderData> parent = GetParentFolder()) parent->SubSizesOf(pItem, pNotify);
  OfferDates(pItem);
  int64_t size = pItem->GetPlainValue(VT(V::vt_Size));
  int64_t allocated = pItem->GetPlainValue(VT(V::vt_Allocated));
  {
    TWriteLock lock(fLock);
    AddToSize(-size);
    AddToAllocated(-allocated);
  }
  if (pNotify) NotifyRootObservers(root, Ref<IHierarchicalObject>(this), TElementOperation::tvoChanged);
}

void TCustomFileData::SetNewSize(const Ref<IHierarchicalBase>& pNewData) {
  if (GetFolderState().Contains(F::fsRemoving) || !pNewData) return;
  Ref<TCustomFileData> difference;
  {
    TReadLock lock(fLock);
    if (GetSize() == pNewData->GetSize() && GetAllocated() == pNewData->GetAllocated() &&
        TBaseHierarchicalObject::GetLastChangeDate().Date == pNewData->GetLastChangeDate().Date)
      return;
  }
  difference = Clone();
  // The clone has no parent, so this only turns it into old minus new.
  difference->SubSizesOf(pNewData, false);
  difference->ExchangeFolderStates({F::fsIsDummyForComparison}, {});
  SubSizesOf(Ref<IHierarchicalBase>(difference), true);
}

void TCustomFileData::InvalidateMetaData(const TShellColumnId& pColumn, bool) {
  if (TMetaDataCache* cache = ExistingMetaDataCache()) cache->Remove(pColumn);
}

void TCustomFileData::RemoveFromTree(bool pSubtractFromParent) {
  IHierarchicalRoot* root = LiveRoot();
  if (!root) return;
  ChangeFolderStatesInterlocked({F::fsRemoving}, {});
  if (!ChangeFolderStatesInterlocked({F::fsDisposed}, {})) return;
  Ref<IFolderData> self(this);
  NotifyRootObservers(root, Ref<IHierarchicalObject>(this), TElementOperation::tvoRemove);
  Ref<IFolderData> parent = GetParentFolder();
  if (pSubtractFromParent && parent) parent->SubSizesOf(Ref<IHierarchicalBase>(this), true);
  LeaveTree(parent, true);
}

void TCustomFileData::Unload(bool pRemoveFromTree, bool pUnlinkFromParent) {
  if (pRemoveFromTree) {
    RemoveFromTree(true);
    return;
  }
  ChangeFolderStatesInterlocked({F::fsRemoving}, {});
  if (!ChangeFolderStatesInterlocked({F::fsDisposed}, {})) return;
  if (!LiveRoot()) return;
  Ref<IFolderData> self(this);
  LeaveTree(GetParentFolder(), pUnlinkFromParent);
}

void TCustomFileData::Dispose() { RemoveFromTree(SubtractOnDispose()); }

int64_t TCustomFileData::PercentBase(IMetaDataFormatter& pItem) {
  TShellColumnId base = GetHierarchicalDataOptions()->GetDefaultViewTypeForPercent();
  if (base == VT(V::vt_Percent)) base = VT(V::vt_Size);
  return pItem.GetPlainValue(base);
}

int64_t TCustomFileData::GetPlainValue(const TShellColumnId& pColumn) {
  if (pColumn == TKivColumns::ChildCount() || pColumn == TKivColumns::ItemCount()) return 0;
  if (pColumn == TKivColumns::CompressionState()) {
    TAttributes a = GetAttributes();
    bool compressed = !a.IsUnset() && (a.Value & (CompressedAttribute | SparseAttribute)) != 0;
    return static_cast<int64_t>((compressed ? TCompressionStates{TCompressionState::compr_yes}
                                            : TCompressionStates{TCompressionState::compr_no})
                                    .Mask());
  }
  if (pColumn.FormatId == TKivColumns::RootFormatId()) {
    IHierarchicalRoot* root = LiveRoot();
    return root ? root->GetPlainValue(pColumn) : TPlainValue::None;
  }
  TViewType v;
  if (TMetaDataHelperEx::AsViewType(pColumn, v)) {
    const int64_t size = GetSize();
    const int64_t allocated = GetAllocated();
    switch (v) {
    case V::vt_Size:
    case V::vt_AverageFileSize: return size;
    case V::vt_Allocated: return allocated;
    case V::vt_Wasted: return std::max<int64_t>(0, allocated - size);
    case V::vt_CDSize: return size + 1024;
    case V::vt_Files: return GetFolderState().Contains(F::fsIsDummyForComparison) ? 0 : 1;
    case V::vt_Folders: return 0;
    case V::vt_LastChange: return FileTimeValue(GetLastChangeDate());
    case V::vt_LastAccess: return FileTimeValue(GetLastAccessDate());
    case V::vt_CreationDate: return FileTimeValue(GetCreationDate());
    case V::vt_Attributes: return static_cast<int32_t>(GetAttributes().Value);
    case V::vt_CompressionRate:
      if (allocated >= size || size == 0) return 0;
      return std::llround((1.0 - static_cast<double>(allocated) / static_cast<double>(size)) * Scale);
    case V::vt_Percent: {
      Ref<IHierarchicalElement> parent = GetParent();
      if (!parent) return Scale;
      if (parent->GetHierarchicalObjectType() == H::htFileCollection)
        if (Ref<IHierarchicalElement> folder = parent->GetParent()) parent = folder;
      double share = static_cast<double>(PercentBase(*this)) / (static_cast<double>(PercentBase(*parent)) + 1e-8);
      return std::llround(std::min(1.0, share) * Scale);
    }
    case V::vt_DirLevel: {
      Ref<IHierarchicalElement> parent = GetParent();
      if (parent)
        return parent->GetPlainValue(pColumn) + (parent->GetHierarchicalObjectType() == H::htFileCollection ? 0 : 1);
      break;
    }
    case V::vt_PathLength: return static_cast<int64_t>(Utf16Length(GetFormattedString(VT(V::vt_DisplayPath))));
    case V::vt_ErrorCode: {
      if (!ExistingMetaDataCache()) return 0;
      TVariant value = CacheValue(pColumn, false, false);
      return value.IsNumeric() ? value.AsInt64() : 0;
    }
    default: break;
    }
  }
  TVariant value = CacheValue(pColumn, RootHasState(TRootState::rsLive));
  if (!value.IsNumeric()) return 0;
  try {
    return value.AsInt64();
  } catch (const Exception&) {
    return 0;
  }
}

std::string TCustomFileData::GetFormattedString(const TShellColumnId& pColumn) {
  IHierarchicalRoot* root = LiveRoot();
  if (!root) return pColumn == VT(V::vt_Name) ? GetObjectName() : std::string();
  if (pColumn.FormatId == TKivColumns::RootFormatId()) return root->GetFormattedString(pColumn);
  TViewType v;
  if (!TMetaDataHelperEx::AsViewType(pColumn, v)) {
    TVariant value = CacheValue(pColumn, root->GetState().Contains(TRootState::rsLive));
    return value.IsNull() || value.IsEmpty() ? std::string() : value.AsString();
  }
  switch (v) {
  case V::vt_Name:
  case V::vt_Title: return GetObjectName();
  case V::vt_FullPath: return GetFullPath();
  case V::vt_DisplayPath: return GetFullPath();
  case V::vt_ProtocolPrefix:
  case V::vt_PathDelimiter: return root->GetFormattedString(pColumn);
  case V::vt_Extension: return TPath::ExtractFileExtension(GetObjectName(), 32);
  case V::vt_NameWithoutExtension: return TPath::RemoveFileExtension(GetObjectName());
  case V::vt_Size:
  case V::vt_Allocated:
  case V::vt_Wasted:
  case V::vt_CDSize:
  case V::vt_Files:
  case V::vt_Folders:
  case V::vt_AverageFileSize:
    return FormatSizeColumnValue(pColumn, *this, GetSizeDataFormat());
  case V::vt_ErrorCode: {
    int64_t code = GetPlainValue(pColumn);
    if (code == 0) return {};
    char text[16];
    std::snprintf(text, sizeof text, "%08X", static_cast<uint32_t>(code));
    return text;
  }
  case V::vt_DirLevel:
  case V::vt_PathLength: return std::to_string(GetPlainValue(pColumn));
  default: break;
  }
  TVariant value = CacheValue(pColumn, root->GetState().Contains(TRootState::rsLive));
  return value.IsNull() || value.IsEmpty() ? std::string() : value.AsString();
}

void TCustomFileData::SetValue(const TMetaData& pViewType, const TVariant& pValue) {
  TViewType v;
  bool known = TMetaDataHelperEx::AsViewType(pViewType, v);
  if (known && v == V::vt_Name) {
    std::string name = pValue.IsNull() ? std::string() : pValue.AsString();
    if (name == GetObjectName()) return;
    SetName(name);
  } else if (known && (v == V::vt_Size || v == V::vt_Allocated)) {
    int64_t value = pValue.IsNumeric() ? pValue.AsInt64() : 0;
    TWriteLock lock(fLock);
    if (v == V::vt_Size) StoreSize(value);
    else StoreAllocated(value);
  } else if (known && (v == V::vt_Files || v == V::vt_Folders)) {
    return;
  } else if (known && (v == V::vt_LastChange || v == V::vt_LastAccess || v == V::vt_CreationDate)) {
    TKivFileTime date;
    if (pValue.VarType() == TVarType::varFileTime) date = TKivFileTime(pValue.FileTimeValue());
    else if (pValue.IsNumeric() && pValue.AsInt64() > 0) date = TKivFileTime(static_cast<uint64_t>(pValue.AsInt64()));
    if (v == V::vt_LastChange) StoreLastChangeDate(date);
    else if (v == V::vt_LastAccess) StoreLastAccessDate(date);
    else StoreCreationDate(date);
  } else if (known && v == V::vt_Attributes) {
    StoreAttributes(pValue.IsNumeric() ? TAttributes::FromInteger(pValue.AsInt64()) : TAttributes::Unset());
  } else if (pViewType == TKivColumns::CompressionState()) {
    uint32_t attributes = GetAttributes().IsUnset() ? 0 : GetAttributes().Value;
    bool compressed = pValue.IsNumeric() && (pValue.AsInt64() & 2) != 0;
    attributes = compressed ? (attributes | CompressedAttribute) : (attributes & ~CompressedAttribute);
    StoreAttributes(TAttributes(attributes));
  } else {
    TBaseHierarchicalObject::SetValue(pViewType, pValue);
  }
  if (IsConstructing()) return;
  IHierarchicalRoot* root = LiveRoot();
  if (!root) return;
  TRootStates states = root->GetState();
  if (states.Contains(TRootState::rsInitializing) || states.Contains(TRootState::rsScanning) ||
      states.Contains(TRootState::rsComparing))
    return;
  NotifyRootObservers(root, Ref<IHierarchicalObject>(this), TElementOperation::tvoChanged);
}

} // namespace kiv
