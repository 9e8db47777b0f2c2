/*
 * Implements the tree node of a single file: its values as numbers and as text, changes to them,
 * and the ways it joins and leaves the tree. GetPlainValue computes the numbers and
 * GetFormattedString the texts, often from those numbers; columns that neither computes come from
 * the metadata cache, which may ask the source while the root is live. A size read again travels
 * as a difference: Refresh reads it, SetNewSize turns it into old minus new, and SubSizesOf takes
 * that from the ancestors and the node. Leaving the tree sets the removing and disposed marks
 * before the node is unlinked.
 */
#include "scan/engine/Vastmere.Custom.SingleFile.h"
#include "scan/engine/Vastmere.Custom.Values.h"

#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "lib/core/Kiv.Exceptions.h"
#include "expressions/Kiv.FileTypeGroups.h"
#include "lib/io/Kiv.IO.Files.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "model/Kiv.RaziRovorAzidodovir.Root.h"
#include "model/Kiv.RaziRovorAzidodovir.SizeData.Comparer.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/io/Kiv.Security.User.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.Shell.PathUtils.h"
#include "lib/core/Kiv.Shell.Services.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/core/Kiv.Format.h"
#include "model/Kiv.Hierarchical.Data.Options.h"
#include "model/Kiv.SizeData.h"
#include "lib/io/Kiv.PathUtils.h"
#include "model/Kiv.RaziRovorAzidodovir.MetaDataSupplier.Base.h"
#include "lib/core/Kiv.StringUtils.h"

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

// Zero means no limit. Relaxed ordering is enough because the value stands alone: no other data is
// published through it.
std::atomic<uint64_t> gLatestPlausibleDate{0};

// Bits of the Windows file attribute mask. Either one makes the CompressionState column report a
// compressed file, but setting that column changes the compressed bit alone.
constexpr uint32_t CompressedAttribute = 0x800;
constexpr uint32_t SparseAttribute = 0x200;
// Fixed-point factor for shares and rates kept as integers: a plain value of 375000 stands for
// 0.375, or 37.5 percent.
constexpr int64_t Scale = 1000000;

// Adapter handed out by GetCapability. Its counted reference keeps the file node alive for as long
// as a caller holds the capability.
class TFileRefresh : public TInterfacedObject, public virtual IRefreshable {
public:
  explicit TFileRefresh(Ref<TCustomFileData> pFile) : fFile(std::move(pFile)) {}
  void Refresh() override { fFile->Refresh(); }

private:
  Ref<TCustomFileData> fFile;
};

class TFileParentLink : public TInterfacedObject, public virtual IHasParent<Ref<IHierarchicalObject>> {
public:
  explicit TFileParentLink(Ref<TCustomFileData> pFile) : fFile(std::move(pFile)) {}
  Ref<IHierarchicalObject> GetParent() override { return Ref<IHierarchicalObject>(fFile->GetParent()); }

private:
  Ref<TCustomFileData> fFile;
};

int64_t FileTimeValue(TKivFileTime pDate) { return static_cast<int64_t>(pDate.Date); }

// The trailing delimiter goes first, so that a folder path has the same depth with and without it.
int64_t PathDepth(const std::string& pPath, char pDelimiter) {
  return TPath::GetDepth(TPath::ExcludeTrailingPathDelimiter(pPath), pDelimiter);
}

// The name a path gives a file: its last part; a bare server path without its backslashes; a
// URL's part decoded.
std::string NameOfPath(const std::string& pPath, bool pFullPath) {
  // For "\\server" start is 2 and no backslash follows, so the name is "server". "\\server\share"
  // has a later backslash and takes the ordinary route to "share". A path of nothing but
  // backslashes leaves start at npos, which must be ruled out before substr.
  size_t start = pPath.find_first_not_of('\\');
  if (pPath.starts_with("\\\\") && start != std::string::npos && pPath.find('\\', start) == std::string::npos)
    return pPath.substr(start);
  // Without dropping the trailing delimiter first, a path that ends in one would have an empty
  // last part.
  std::string name = TPath::ExtractFileName(TPath::ExcludeTrailingPathDelimiter(pPath));
  // Decoding applies to full paths alone; the name in a display path is taken as written.
  if (pFullPath && TPathUtils::IsURL(pPath)) name = PercentDecoded(name);
  return name;
}

// The cost unit of the options; none when they are not set up.
std::string CostUnitOption() {
  // The cast gives null both for missing options and for options of another type, so either case
  // ends in an empty unit.
  Ref<TKivGlobalOptions> global = TKivGlobalOptions::Instance();
  auto* options = dynamic_cast<TKIVVedoZaredGlobalOptions*>(global.Get());
  return options ? options->GetDefaultCostUnit() : std::string();
}

} // namespace

TKivFileTime GetLatestPlausibleDate() { return TKivFileTime(gLatestPlausibleDate.load(std::memory_order_relaxed)); }
void SetLatestPlausibleDate(TKivFileTime pDate) { gLatestPlausibleDate.store(pDate.Date, std::memory_order_relaxed); }
bool IsPlausibleDate(TKivFileTime pDate) {
  uint64_t latest = gLatestPlausibleDate.load(std::memory_order_relaxed);
  return latest == 0 || pDate.Date <= latest;
}

// A null or disposed root drops the message silently, and so does a root that cannot be observed.
// Callers therefore need no check of their own.
void NotifyRootObservers(IHierarchicalRoot* pRoot, const Ref<IHierarchicalObject>& pObject, TElementOperation pOperation) {
  if (!pRoot || pRoot->GetState().Contains(TRootState::rsDisposed)) return;
  if (auto* observable = CachedCast<IObservable<Ref<IHierarchicalObject>>>(pRoot)) observable->Notify(pObject, pOperation);
}

// A TBaseRoot gets the whole list in one call. For another kind of root the objects are reported
// one by one, and the single-object overload checks the disposed state again for each, so a root
// disposed midway hears no more.
void NotifyRootObservers(IHierarchicalRoot* pRoot, const std::vector<Ref<IHierarchicalObject>>& pObjects,
                         TElementOperation pOperation) {
  if (pObjects.empty() || !pRoot || pRoot->GetState().Contains(TRootState::rsDisposed)) return;
  if (auto* root = CachedCast<TBaseRoot>(pRoot)) {
    root->NotifyBatch(pObjects, pOperation);
    return;
  }
  for (const Ref<IHierarchicalObject>& object : pObjects) NotifyRootObservers(pRoot, object, pOperation);
}

TDiskIdentity DiskIdentityOfEntry(IHierarchicalBase& pEntry) {
  auto* entry = CachedCast<TBaseFileSystemEnumerator>(&pEntry);
  return entry ? entry->GetEntryDiskIdentity() : TDiskIdentity{};
}

// Sets the parent link but calls neither AddChild nor AddSizesOf, so the parent does not yet list
// or count the file; SetParentFolder with pUpdate is the way to do that for an existing node. The
// zero attributes are stored before AssignFrom so that they cannot overwrite what the source
// supplies.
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
  // The mask 0xFBEE clears bits 0, 4 and 10 of the state set and keeps the other low bits. The
  // states are written straight into the field, so no state change climbs to a parent.
  copy->fFolderState.store(static_cast<uint16_t>(pSource->GetFolderState().Mask() & 0xFBEE), std::memory_order_relaxed);
  int64_t creation = pSource->GetPlainValue(VT(V::vt_CreationDate));
  copy->StoreCreationDate(CreationDateOf(creation));
  // The Store methods take the dates as they are. SetLastChangeDate and SetLastAccessDate would
  // drop a date beyond the plausible limit, and the copy would then differ from its source.
  copy->StoreLastChangeDate(pSource->GetLastChangeDate());
  copy->StoreLastAccessDate(pSource->GetLastAccessDate());
  copy->StoreSize(pSource->GetSize());
  copy->StoreAllocated(pSource->GetAllocated());
  copy->StoreAttributes(pSource->GetAttributes());
  return copy;
}

Ref<TCustomFileData> TCustomFileData::Clone() { return CreateCopy(Ref<IFolderData>(this)); }

void TCustomFileData::TakeSavedValues(const std::string& pName, int64_t pSize, int64_t pAllocated, TAttributes pAttributes,
                                      TKivFileTime pLastChange) {
  StoreName(pName);
  StoreSize(pSize);
  StoreAllocated(pAllocated);
  StoreAttributes(pAttributes);
  StoreLastChangeDate(pLastChange);
}

// Parent access and refreshing are served by small adapters made anew on each request, so two
// requests do not return the same object. Other capabilities are left to the base class.
Ref<IInterface> TCustomFileData::GetCapability(THierarchicalCapability pCapability) {
  if (pCapability == THierarchicalCapability::hcHasParent)
    return Ref<IInterface>(Make<TFileParentLink>(Ref<TCustomFileData>(this)));
  if (pCapability == THierarchicalCapability::hcRefreshable)
    return Ref<IInterface>(Make<TFileRefresh>(Ref<TCustomFileData>(this)));
  return TBaseHierarchicalElement::GetCapability(pCapability);
}

Ref<IHierarchicalElement> TCustomFileData::GetSubFolder(const std::string&, bool, THierarchicalObjectType) {
  throw EInvalidOperation("A file cannot find subfolders.");
}

Ref<IFolderData> TCustomFileData::CreateChild(const Ref<IHierarchicalBase>&) {
  throw EInvalidOperation("A file can't have child elements");
}

// Without pUpdate just the link changes, and neither folder's list nor totals are touched. With it
// the file is listed in the new folder before it leaves the old one. The new folder's totals are
// raised here only when there was an old folder; a file without one is merely listed.
void TCustomFileData::SetParentFolder(const Ref<IFolderData>& pFolder, bool pUpdate) {
  Ref<IHierarchicalElement> old = ExchangeParent(Ref<IHierarchicalElement>(pFolder));
  if (!pUpdate) return;
  // Holds a reference across the move, so the node survives even if the old folder's list held the
  // last one.
  Ref<IFolderData> self(this);
  if (pFolder) pFolder->AddChild(self);
  if (Ref<IFolderData> oldFolder = Query<IFolderData>(old)) {
    oldFolder->RemoveChild(self);
    if (pFolder) pFolder->AddSizesOf(Ref<IHierarchicalBase>(this));
  }
}

// Stores the value directly, unlike SetValue for the attributes column: no size is read again and
// no observer is told.
TCompressionStates TCustomFileData::SetAttributes(TAttributes pAttributes) {
  StoreAttributes(pAttributes);
  return GetCompression();
}

// Passes the item up first, so the ancestors are updated before this node. The item's values are
// read before fLock is taken, which keeps calls into another object out of the locked section; the
// lock then covers size and allocated size together.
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
  // Sets the flag on this node without climbing, because the parent has already been given the
  // same item above.
  if (longPaths) ExchangeFolderStates({F::fsContainsLongPaths}, {});
}

// Mirror of AddSizesOf, but it does nothing once the root is gone. Dates are still offered, since
// they can only rise: subtracting an item never takes back a date it brought.
void TCustomFileData::SubSizesOf(const Ref<IHierarchicalBase>& pItem, bool pNotify) {
  IHierarchicalRoot* root = LiveRoot();
  if (!root) return;
  if (Ref<IFolderData> parent = GetParentFolder()) parent->SubSizesOf(pItem, pNotify);
  OfferDates(pItem);
  int64_t size = pItem->GetPlainValue(VT(V::vt_Size));
  int64_t allocated = pItem->GetPlainValue(VT(V::vt_Allocated));
  {
    // The lock ends before observers are told, so an observer that reads this node in response
    // does not meet a lock held by its own thread.
    TWriteLock lock(fLock);
    AddToSize(-size);
    AddToAllocated(-allocated);
  }
  if (pNotify) NotifyRootObservers(root, Ref<IHierarchicalObject>(this), TElementOperation::tvoChanged);
}

// Works by difference, so the ancestors' totals stay in step. With an old size of 100 and a new
// one of 130, the clone ends at 100 - 130 = -30; subtracting -30 then gives 130 here and adds 30
// to the ancestors. A node being removed, or a null argument, changes nothing.
void TCustomFileData::SetNewSize(const Ref<IHierarchicalBase>& pNewData) {
  if (GetFolderState().Contains(F::fsRemoving) || !pNewData) return;
  Ref<TCustomFileData> difference;
  {
    // The comparison and the copy share one read lock, so the values found to differ are the ones
    // that are cloned.
    TReadLock lock(fLock);
    if (TSizeDataComparer::Equals(Ref<IMetaDataFormatter>(this), Ref<IMetaDataFormatter>(pNewData),
                                  TSizeDataComparer::DefaultCompareTypes()))
      return;
    difference = Clone();
  }
  // The clone has no parent, so this only turns it into old minus new.
  difference->SubSizesOf(pNewData, false);
  // The mark makes the difference report 0 files instead of 1, so subtracting it does not lower
  // the file count of a folder above.
  difference->ExchangeFolderStates({F::fsIsDummyForComparison}, {});
  SubSizesOf(Ref<IHierarchicalBase>(difference), true);
}

// Looks for an existing cache and does not create one merely to remove an entry. The recursion
// flag is ignored because a file has no children.
void TCustomFileData::InvalidateMetaData(const TShellColumnId& pColumn, bool) {
  if (TMetaDataCache* cache = ExistingMetaDataCache()) cache->Remove(pColumn);
}

// Takes the file out of the tree and tells the observers. The removing mark comes first, which
// makes SetNewSize and Refresh give up from then on. Setting the disposed mark reports whether it
// changed anything, so of several callers one goes on and the rest return.
void TCustomFileData::RemoveFromTree(bool pSubtractFromParent) {
  IHierarchicalRoot* root = LiveRoot();
  if (!root) return;
  ChangeFolderStatesInterlocked({F::fsRemoving}, {});
  if (!ChangeFolderStatesInterlocked({F::fsDisposed}, {})) return;
  // The parent's list may hold the last other reference; this one keeps the node alive until
  // LeaveTree has finished.
  Ref<IFolderData> self(this);
  // Observers are told while the parent and root links still stand, so they can find out where the
  // file was.
  NotifyRootObservers(root, Ref<IHierarchicalObject>(this), TElementOperation::tvoRemove);
  Ref<IFolderData> parent = GetParentFolder();
  if (pSubtractFromParent && parent) parent->SubSizesOf(Ref<IHierarchicalBase>(this), true);
  LeaveTree(parent, true);
}

// Without pRemoveFromTree the node goes quietly: no observer is told and the parent's totals keep
// the file's size. The marks are set even when the root is already gone, whereas RemoveFromTree
// checks the root first and leaves the states alone.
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

// Whether to subtract is decided before RemoveFromTree changes any state. A second call stops
// there at the disposed mark.
void TCustomFileData::Dispose() { RemoveFromTree(SubtractOnDispose()); }

int64_t TCustomFileData::PercentBase(IMetaDataFormatter& pItem) {
  TShellColumnId base = GetHierarchicalDataOptions()->GetDefaultViewTypeForPercent();
  // A percentage cannot be based on itself, so the size takes its place.
  if (base == VT(V::vt_Percent)) base = VT(V::vt_Size);
  return pItem.GetPlainValue(base);
}

// Decides membership by the column's family. For file ages the property id is the index of an
// interval; for the other families it is a key to the member's name in the options. An unknown
// index, name, group or family counts as no member.
bool TCustomFileData::BelongsToMember(const TShellColumnId& pColumn) {
  const TGUID& family = pColumn.FormatId;
  if (family == TStatisticsColumns::FileAgesFormatId()) {
    Ref<IFileAges> ages;
    IHierarchicalRoot* root = LiveRoot();
    // The age intervals come from the root if it has them, else from the options, so a root can
    // use its own division.
    if (auto* provider = dynamic_cast<IFileAgeProvider*>(root)) ages = provider->GetFileAges();
    else if (auto* vastmere = dynamic_cast<IVastmereRoot*>(root)) ages = vastmere->GetFileAges();
    if (!ages) ages = GetHierarchicalDataOptions()->GetFileAges();
    auto index = static_cast<int32_t>(pColumn.PropertyId);
    if (!ages || index < 0 || index >= ages->GetCount()) return false;
    TKivFileTime date;
    switch (FileAgesDateTypeOption()) {
    case 0: date = GetLastAccessDate(); break;
    case 1: date = GetLastChangeDate(); break;
    case 2: date = GetCreationDate(); break;
    default: return false;
    }
    // Interval dates run from newest to oldest and include their lower bound. With GetDate(0) =
    // 100 and GetDate(1) = 70, a file at 85 is in interval 1, one at 100 in interval 0, and one at
    // 60 in neither. Interval 0 has no upper bound. The file's date is turned into local time for
    // the comparison.
    double local = date.ToLocalDateTime();
    return local >= ages->GetDate(index) && (index == 0 || local < ages->GetDate(index - 1));
  }
  std::string member;
  if (!GetHierarchicalDataOptions()->TryGetCustomColumnName(pColumn.PropertyId, member)) return false;
  if (family == TStatisticsColumns::ExtensionFormatId()) {
    std::string extension = TPath::ExtractFileExtension(GetObjectName(), 32);
    // Files without an extension are grouped under the member named ".".
    if (extension.empty()) extension = ".";
    return SameText(extension, member);
  }
  if (family == TStatisticsColumns::UserFormatId()) return SameText(GetFormattedString(VT(V::vt_Owner)), member);
  if (family == TStatisticsColumns::ExtensionGroupFormatId()) {
    Ref<IFileTypeGroupsProvider> provider;
    if (!TKivGlobalContainer::TryResolve<IFileTypeGroupsProvider>(provider) || !provider) return false;
    Ref<IFileTypeGroups> groups = provider->CurrentFileTypeGroups();
    Ref<IFileTypeGroup> group = groups ? groups->FindByCaption(member) : nullptr;
    return group && group->GetPatterns().Matches(GetObjectName());
  }
  return false;
}

// Roots that offer no choice, or an unknown one, fall back to the last change date.
int32_t TCustomFileData::FileAgesDateTypeOption() {
  if (auto* vastmere = dynamic_cast<IVastmereRoot*>(LiveRoot())) {
    switch (vastmere->GetFileAgesDateType()) {
    case TDateType::dtLastAccess: return 0;
    case TDateType::dtLastChange: return 1;
    case TDateType::dtCreation: return 2;
    default: break;
    }
  }
  return 1;
}

bool TCustomFileData::RootShowsComparison() { return RootHasState(TRootState::rsCompared); }

// A stored level wins; otherwise it is counted from the parent. A parent at level 3 gives 4, but a
// file collection at level 3 gives 3, since that node is no level of the path. Without a parent
// the level is the depth of the file's path minus that of the root's path.
int64_t TCustomFileData::DirLevel() {
  TVariant stored;
  if (TryGetCachedValue(VT(V::vt_DirLevel), stored) && stored.IsNumeric()) return stored.AsInt64();
  if (Ref<IHierarchicalElement> parent = GetParent())
    return parent->GetPlainValue(VT(V::vt_DirLevel)) + (parent->GetHierarchicalObjectType() == H::htFileCollection ? 0 : 1);
  IHierarchicalRoot* root = LiveRoot();
  std::string path = GetFullPath();
  if (!root) return GetPlainValue(VT(V::vt_DirLevelAbsolute));
  std::string delimiter = root->GetFormattedString(VT(V::vt_PathDelimiter));
  if (delimiter.empty()) return 0;
  return PathDepth(path, delimiter[0]) - PathDepth(root->GetPath(), delimiter[0]);
}

// Tries the column families in turn: statistics, root values, child counts, compression, then the
// known view types, and finally the metadata cache. Missing or non-numeric values come out as 0,
// so callers cannot tell them from a real zero here.
int64_t TCustomFileData::GetPlainValue(const TShellColumnId& pColumn) {
  // A file gives its whole base value, such as its size, to a member it belongs to and 0 to the
  // others.
  if (TStatisticsColumns::IsStatisticsColumn(pColumn)) return BelongsToMember(pColumn) ? PercentBase(*this) : 0;
  if (pColumn.FormatId == TKivColumns::RootFormatId()) {
    IHierarchicalRoot* root = LiveRoot();
    return root ? root->GetPlainValue(pColumn) : TPlainValue::None;
  }
  if (pColumn == TKivColumns::ChildCount() || pColumn == TKivColumns::ItemCount()) return 0;
  if (pColumn == TKivColumns::CompressionState()) {
    TAttributes a = GetAttributes();
    bool compressed = !a.IsUnset() && (a.Value & (CompressedAttribute | SparseAttribute)) != 0;
    return static_cast<int64_t>((compressed ? TCompressionStates{TCompressionState::compr_yes}
                                            : TCompressionStates{TCompressionState::compr_no})
                                    .Mask());
  }
  TViewType v;
  if (TMetaDataHelperEx::AsViewType(pColumn, v)) {
    const int64_t size = GetSize();
    const int64_t allocated = GetAllocated();
    switch (v) {
    case V::vt_Size:
    case V::vt_AverageFileSize: return size;
    case V::vt_Allocated: return allocated;
    // A file of 1000 bytes with 4096 allocated wastes 3096. One that takes less room than its
    // size, as compressed files can, would go negative and is held at 0.
    case V::vt_Wasted: return std::max<int64_t>(0, allocated - size);
    case V::vt_CDSize: return size + 1024;
    case V::vt_Files: return GetFolderState().Contains(F::fsIsDummyForComparison) ? 0 : 1;
    case V::vt_Folders: return 0;
    case V::vt_LastChange: return FileTimeValue(GetLastChangeDate());
    case V::vt_LastAccess: return FileTimeValue(GetLastAccessDate());
    case V::vt_CreationDate: return FileTimeValue(GetCreationDate());
    case V::vt_CurrentDate: return FileTimeValue(TKivFileTime::Now());
    case V::vt_Attributes: return static_cast<int32_t>(GetAttributes().Value);
    case V::vt_CompressionRate: return TNodeValues::CompressionRate(size, allocated);
    case V::vt_Percent: return TNodeValues::PercentOfParent(*this);
    case V::vt_DirLevel: return DirLevel();
    // The value may arrive as a file time or as a plain number; both are returned as an integer.
    case V::vt_OfficeLastSaveDate: {
      TVariant value = CacheValue(pColumn, RootHasState(TRootState::rsLive));
      if (value.VarType() == TVarType::varFileTime) return static_cast<int64_t>(value.FileTimeValue());
      return value.IsNumeric() ? value.AsInt64() : 0;
    }
    case V::vt_SizeChange: return std::llround(TNodeValues::SizeChange(*this, TSizeFormat::Plain()));
    case V::vt_SizeChangePercent: return TNodeValues::SizeChangePercent(*this);
    // Counts UTF-16 units of the display path, not bytes, so a character outside the basic plane
    // counts as two.
    case V::vt_PathLength: return static_cast<int64_t>(Utf16Length(GetFormattedString(VT(V::vt_DisplayPath))));
    case V::vt_ErrorCode: {
      // A node without a cache has no stored error, so the answer is 0 without a lookup.
      if (!ExistingMetaDataCache()) return 0;
      TVariant value = CacheValue(pColumn, false, false);
      return value.IsNumeric() ? value.AsInt64() : 0;
    }
    default: break;
    }
  }
  // The source is asked only while the root is live; otherwise what is already stored has to do.
  TVariant value = CacheValue(pColumn, RootHasState(TRootState::rsLive));
  if (!value.IsNumeric()) return 0;
  // A numeric value may still fail to convert to a 64-bit integer; it then counts as 0 instead of
  // breaking the caller.
  try {
    return value.AsInt64();
  } catch (const Exception&) {
    return 0;
  }
}

double TCustomFileData::ColumnValueRatio(const TShellColumnId& pColumn) {
  if (GetFolderState().Contains(F::fsRemoving)) return 0;
  TViewType v;
  // These four columns hold fixed-point numbers and are divided by Scale, so 250000 becomes 0.25.
  // Other columns keep their plain value.
  if (TMetaDataHelperEx::AsViewType(pColumn, v) &&
      (v == V::vt_Percent || v == V::vt_CompressionRate || v == V::vt_SizeChangePercent || v == V::vt_Cost))
    return static_cast<double>(GetPlainValue(pColumn)) / Scale;
  return static_cast<double>(GetPlainValue(pColumn));
}

// Without a live root there is no format or source to work with, so the name is the one text still
// given. Columns that leave the switch through break end in the shared cache lookup at the bottom;
// those that return early are computed here or deliberately blank.
std::string TCustomFileData::GetFormattedString(const TShellColumnId& pColumn) {
  IHierarchicalRoot* root = LiveRoot();
  if (!root) return pColumn == VT(V::vt_Name) ? GetObjectName() : std::string();
  if (pColumn.FormatId == TKivColumns::RootFormatId()) return root->GetFormattedString(pColumn);
  const TSizeFormat sizeFormat = GetSizeDataFormat();
  if (TStatisticsColumns::IsStatisticsColumn(pColumn)) {
    int64_t value = GetPlainValue(pColumn);
    // The statistics value is in the unit of the percentage base, so it is shown as a number of
    // files when that base is the file count and as a size otherwise.
    if (GetHierarchicalDataOptions()->GetDefaultViewTypeForPercent() == VT(V::vt_Files))
      return FormatGroupedNumber(static_cast<double>(value), 0) + " " + LoadResString("Files");
    return sizeFormat.Format(value);
  }
  TViewType v;
  if (!TMetaDataHelperEx::AsViewType(pColumn, v)) {
    if (pColumn == TKivColumns::ChildCount() || pColumn == TKivColumns::ItemCount())
      return FormatGroupedNumber(static_cast<double>(GetPlainValue(pColumn)), 0);
    TVariant value = CacheValue(pColumn, root->GetState().Contains(TRootState::rsLive));
    if (pColumn == TKivColumns::ReparsePointTag())
      return value.IsNumeric() ? ReparseTagToString(static_cast<uint32_t>(value.AsInt64())) : LoadResString("(none)");
    return FormatVariantForColumn(value, pColumn);
  }
  auto dateText = [](TKivFileTime pDate) { return pDate.IsValid() ? pDate.ToString(true) : std::string(); };
  switch (v) {
  case V::vt_Name:
  case V::vt_Title: return GetObjectName();
  case V::vt_FullPath: return GetFullPath();
  case V::vt_DisplayPath: return GetFullPath();
  case V::vt_ProtocolPrefix:
  case V::vt_PathDelimiter: return root->GetFormattedString(pColumn);
  case V::vt_Extension:
    return GetHierarchicalObjectType() == H::htFile ? TPath::ExtractFileExtension(GetObjectName(), 32) : std::string();
  case V::vt_NameWithoutExtension: return TPath::RemoveFileExtension(GetObjectName());
  case V::vt_Size:
  case V::vt_Allocated:
  case V::vt_Wasted:
  case V::vt_CDSize:
  case V::vt_Files:
  case V::vt_Folders:
  case V::vt_AverageFileSize:
  case V::vt_Hardlinks:
  case V::vt_ADS: return FormatSizeColumnValue(pColumn, *this, sizeFormat);
  case V::vt_Percent: {
    Ref<IHierarchicalElement> parent = GetParent();
    // While the parent is being scanned its total is still growing, and a share of it would mean
    // little, so the text stays blank.
    if (parent && parent->GetFolderState().Contains(F::fsScanning)) return {};
    return TNodeValues::PercentText(ColumnValueRatio(pColumn), sizeFormat.Decimals);
  }
  case V::vt_LastChange: return dateText(GetLastChangeDate());
  case V::vt_LastAccess: return dateText(GetLastAccessDate());
  case V::vt_CreationDate: return dateText(GetCreationDate());
  case V::vt_CurrentDate: return dateText(TKivFileTime::Now());
  case V::vt_OfficeLastSaveDate: {
    TVariant value = CacheValue(pColumn, root->GetState().Contains(TRootState::rsLive));
    if (value.VarType() == TVarType::varFileTime) return dateText(TKivFileTime(value.FileTimeValue()));
    return value.IsNull() || value.IsEmpty() ? std::string() : value.AsString();
  }
  case V::vt_Attributes: return GetAttributes().IsUnset() ? std::string() : TAttributesHelper::ToString(GetAttributes());
  case V::vt_CompressionRate: {
    double ratio = ColumnValueRatio(pColumn);
    // A rate outside 0 to 1 is left blank: 1.2 does not appear as 120 percent.
    if (ratio < 0 || ratio > 1) return {};
    return TSizeFormat::FormatPercent(ratio * 100.0, sizeFormat.Decimals, sizeFormat.IncludeUnit);
  }
  case V::vt_DirLevel:
  case V::vt_PathLength:
  case V::vt_DirLevelAbsolute: return FormatGroupedNumber(static_cast<double>(GetPlainValue(pColumn)), 0);
  case V::vt_Error: return TNodeValues::ErrorText(*this, CacheValue(pColumn, false, false));
  case V::vt_ErrorCode: return TNodeValues::ErrorCodeText(GetPlainValue(pColumn));
  case V::vt_UserFullName:
  case V::vt_UserComment: {
    if (root->GetState().Contains(TRootState::rsNoOwnerInformation)) return {};
    // Both texts are looked up by the owner's name, so a file without a known owner has neither.
    std::string owner = GetFormattedString(VT(V::vt_Owner));
    if (owner.empty()) return {};
    return v == V::vt_UserFullName ? TUser::GetUserFullName(owner) : TUser::GetUserComment(owner);
  }
  case V::vt_SizeChange: return RootShowsComparison() ? FormatSizeDifference(sizeFormat) : std::string();
  case V::vt_SizeChangePercent: return TNodeValues::SizeChangePercentText(*this, sizeFormat.Decimals);
  case V::vt_LongHintText: return GetHintText();
  case V::vt_Cost:
    return TSizeFormat::FormatCost(ColumnValueRatio(pColumn), sizeFormat.Decimals, sizeFormat.IncludeUnit, CostUnitOption());
  case V::vt_MD5:
  case V::vt_SHA256:
    if (GetHierarchicalObjectType() == H::htFolder) return {};
    break;
  case V::vt_FileType:
    if (GetHierarchicalObjectType() == H::htFile)
      return TShellFileTypeInformation::TypeName(TPath::ExtractFileExtension(GetObjectName(), 32));
    break;
  case V::vt_Owner:
  case V::vt_Permissions:
  case V::vt_InheritPermissions:
  case V::vt_OwnPermissions:
    if (root->GetState().Contains(TRootState::rsNoOwnerInformation)) return {};
    break;
  default: break;
  }
  // PathWithoutName is looked up even when the root is not live, unlike the other columns that
  // reach this point.
  bool query = root->GetState().Contains(TRootState::rsLive) || v == V::vt_PathWithoutName;
  TVariant value = CacheValue(pColumn, query);
  if (value.IsNull() || value.IsEmpty()) return {};
  return value.IsArray() ? VarArrayToStr(value, ", ") : value.AsString();
}

// Stores one column on this node and then reports the change. Branches that return early skip that
// report, either because nothing changed or because a nested call has already made it.
void TCustomFileData::SetValue(const TMetaData& pViewType, const TVariant& pValue) {
  TViewType v;
  bool known = TMetaDataHelperEx::AsViewType(pViewType, v);
  if (known && v == V::vt_Name) {
    std::string name = pValue.IsNull() ? std::string() : pValue.AsString();
    if (name == GetObjectName()) return;
    SetName(name);
    // The cached item id list was made for the old name and would still lead to it.
    if (TMetaDataCache* cache = ExistingMetaDataCache()) cache->Remove(TMetaDataCache::ItemIdListColumn());
  } else if (known && (v == V::vt_DisplayPath || v == V::vt_FullPath)) {
    std::string path = pValue.IsNull() || pValue.IsEmpty() ? std::string() : pValue.AsString();
    // A new display path renames the file, so a full path kept for the old name goes.
    if (v == V::vt_FullPath) StoreName(NameOfPath(path, true));
    else SetName(NameOfPath(path, false));
    GetMetaDataCache()->SetValue(pViewType, pValue, TMetaDataCache::NeverExpires);
    if (TMetaDataCache* cache = ExistingMetaDataCache()) cache->Remove(TMetaDataCache::ItemIdListColumn());
  } else if (known && (v == V::vt_Size || v == V::vt_Allocated)) {
    // Changes this node alone; the ancestors' totals are not adjusted, which is the work of
    // SetNewSize. A non-numeric value is stored as 0.
    int64_t value = pValue.IsNumeric() ? pValue.AsInt64() : 0;
    TWriteLock lock(fLock);
    if (v == V::vt_Size) StoreSize(value);
    else StoreAllocated(value);
  } else if (known && (v == V::vt_Files || v == V::vt_Folders)) {
    // A file's own counts are fixed at one file and no folders, so an attempt to set them is
    // ignored and no one is told.
    return;
  } else if (known && (v == V::vt_LastChange || v == V::vt_LastAccess || v == V::vt_CreationDate)) {
    // Zero, negative and non-numeric input leaves the default date. The date is stored as given,
    // so it may be older than the present one and does not climb to the parent, unlike
    // SetLastChangeDate.
    TKivFileTime date;
    if (pValue.VarType() == TVarType::varFileTime) date = TKivFileTime(pValue.FileTimeValue());
    else if (pValue.IsNumeric() && pValue.AsInt64() > 0) date = TKivFileTime(static_cast<uint64_t>(pValue.AsInt64()));
    if (v == V::vt_LastChange) StoreLastChangeDate(date);
    else if (v == V::vt_LastAccess) StoreLastAccessDate(date);
    else StoreCreationDate(date);
  } else if (known && v == V::vt_Attributes) {
    TAttributes attributes = TAttributes::Unset();
    if (pValue.VarType() == TVarType::varString) attributes = TAttributesHelper::FromString(pValue.AsString());
    else if (pValue.IsNumeric()) attributes = TAttributes::FromInteger(pValue.AsInt64());
    TAttributes old = GetAttributes();
    // Compares the compressed bit alone, so a change to the sparse bit or another attribute does
    // not cause the size to be read again.
    auto compressed = [](TAttributes a) { return !a.IsUnset() && (a.Value & CompressedAttribute) != 0; };
    // A file that was compressed or uncompressed has a new size on disk.
    if (!IsConstructing() && GetHierarchicalObjectType() != H::htFolder && compressed(old) != compressed(attributes)) Refresh();
    StoreAttributes(attributes);
  } else if (pViewType == TKivColumns::CompressionState()) {
    uint32_t attributes = GetAttributes().IsUnset() ? 0 : GetAttributes().Value;
    // The value is a set mask like the one GetPlainValue returns for this column; the bit with
    // value 2 asks for compression.
    bool compressed = pValue.IsNumeric() && (pValue.AsInt64() & 2) != 0;
    attributes = compressed ? (attributes | CompressedAttribute) : (attributes & ~CompressedAttribute);
    // Goes through the attributes column so that the size is read again and observers are told
    // there; returning afterwards avoids a second report.
    SetValue(VT(V::vt_Attributes), TVariant(static_cast<long long>(attributes)));
    return;
  } else {
    TBaseHierarchicalObject::SetValue(pViewType, pValue);
    // Errors are also passed to the root's scan configuration, except for a root that holds a
    // previous state.
    if (known && (v == V::vt_Error || v == V::vt_ErrorCode) && !RootHasState(TRootState::rsPreviousState))
      if (auto* configuration = dynamic_cast<IScanConfiguration*>(LiveRoot()))
        configuration->HandleError(Ref<IHierarchicalObject>(this));
  }
  if (IsConstructing()) return;
  IHierarchicalRoot* root = LiveRoot();
  if (!root) return;
  TRootStates states = root->GetState();
  // During these phases values change in bulk, and a message for each one would flood the
  // observers.
  if (states.Contains(TRootState::rsInitializing) || states.Contains(TRootState::rsScanning) ||
      states.Contains(TRootState::rsComparing))
    return;
  NotifyRootObservers(root, Ref<IHierarchicalObject>(this), TElementOperation::tvoChanged);
}

// Finds the current size either in the parent's listing or through the root as metadata supplier,
// then hands it to SetNewSize. A file without a parent has no listing and depends on the supplier.
void TCustomFileData::Refresh() {
  TFolderStates states = GetFolderState();
  if (states.Contains(F::fsScanning) || states.Contains(F::fsRemoving) || states.Contains(F::fsUpdatePending)) return;
  IHierarchicalRoot* root = LiveRoot();
  if (!root || root->GetState().Contains(TRootState::rsCompared)) return;
  Ref<TSizeData> sizes = Make<TSizeData>();
  Ref<IHierarchicalElement> parent = GetParent();
  Ref<IHierarchicalEnumerator> enumerator = parent ? root->CreateRootEnumerator({}, parent) : nullptr;
  // Reads on from the enumerator's current position until the name matches exactly, case included.
  // It is used in two places below, which share the one enumerator.
  auto fromListing = [&] {
    const std::string name = GetObjectName();
    while (enumerator && enumerator->Next()) {
      if (enumerator->GetObjectName() != name) continue;
      TBaseHierarchicalEnumerator::CalculateFileSize(*enumerator, *sizes);
      return true;
    }
    return false;
  };
  bool found = false;
  // The enumerator's capability bit with value 8 decides whether the listing is tried first;
  // otherwise the supplier is asked for this single file.
  if (enumerator && (enumerator->GetPlainValue(TKivColumns::Capabilities()) & 8) != 0) {
    found = fromListing();
  } else if (auto* supplier = dynamic_cast<IMetaDataSupplier*>(root)) {
    bool cache = false;
    TVariant size = supplier->GetMetaData(Ref<IMetaDataFormatter>(this), VT(V::vt_Size), cache);
    // A numeric size shows that the supplier knows the file; the full calculation, with hard links
    // and streams if the global flags ask for them, follows only then.
    if (size.IsNumeric()) {
      bool linksAndStreams = TBaseRoot::GlobalEnumeratorFlags().Contains(THierarchicalEnumeratorFlag::heoTrackHardLinksAndADS);
      TBaseHierarchicalEnumerator::CalculateFileSize(*supplier, Ref<IMetaDataFormatter>(this), *sizes, linksAndStreams);
      found = true;
    }
  }
  // A source that knows no size for the file leaves it as it is; the listing may still have it.
  if (!found) found = fromListing();
  if (!found) return;
  // A scratch node with a root but no parent, so adding the sizes to it reaches no folder. It
  // carries the new absolute values; SetNewSize works out the difference.
  Ref<TCustomFileData> fresh = Make<TFileData>(root);
  {
    TWriteLock lock(fresh->fLock);
    fresh->AddSizes(Ref<IMetaDataFormatter>(sizes), {});
  }
  SetNewSize(Ref<IHierarchicalBase>(fresh));
}

} // namespace kiv
