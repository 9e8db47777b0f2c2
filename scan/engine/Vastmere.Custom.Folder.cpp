/*
 * Holds the tree of a scan: folder nodes keep their sub-items, totals and per-extension, per-owner
 * and file-age statistics, and answer column queries from them. Values travel upward: a child is
 * listed under its parent's lock, then its totals are added to the ancestors, or to the parent
 * alone by the "Locally" methods. Statistics may wait in the nodes, loose or packed, until a
 * getter sums the branch, so a node must be summed before a child leaves it. Removal goes through
 * state flags: fsRemoving stops further work, fsDisposed picks the one thread that takes the node
 * apart, and children leave before their parent. The filling future lists a folder's files when
 * they are first asked for.
 */
#include "scan/engine/Vastmere.Custom.Folder.h"

#include "model/Kiv.Hierarchical.KnownPath.h"
#include "lib/concurrency/Kiv.ParallelWork.h"
#include "scan/engine/Vastmere.DataModel.Unloader.h"

#include "lib/core/Kiv.Debug.h"
#include "lib/core/Kiv.Exceptions.h"
#include "model/Kiv.FileAge.h"
#include "lib/core/Kiv.Format.h"
#include "model/Kiv.RaziRovorAzidodovir.CompareData.h"
#include "options/Kiv.RaziRovorAzidodovir.Options.h"
#include "model/Kiv.RaziRovorAzidodovir.SizeArrays.h"
#include "lib/core/Kiv.Resources.h"
#include "model/Kiv.RaziRovorAzidodovir.MetaDataSupplier.Base.h"
#include "model/Kiv.RaziRovorAzidodovir.SizeData.Comparer.h"
#include "model/Kiv.SizeData.h"
#include "scan/engine/Vastmere.ScanEngine.h"
#include "scan/engine/Vastmere.Custom.Root.h"
#include "scan/engine/Vastmere.Custom.Values.h"
#include "scan/enumerators/Kiv.Enumerators.FileSystem.h"
#include "expressions/Kiv.FileTypeGroups.h"
#include "model/Kiv.Hierarchical.Data.Options.h"
#include "lib/io/Kiv.Security.User.h"
#include "lib/settings/Kiv.ServiceLocator.h"
#include "lib/core/Kiv.SysUtils.h"
#include "lib/io/Kiv.PathUtils.h"
#include "lib/core/Kiv.StringUtils.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cmath>
#include <cstdio>
#include <chrono>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>
#include <typeinfo>

namespace kiv {

namespace {

using V = TViewType;
using H = THierarchicalObjectType;
using F = TFolderState;

TMetaData VT(TViewType pViewType) { return TMetaDataHelper::FromViewType(pViewType); }

// Bits of a file attribute value. A new folder node starts with the first, and SetAttributes tests
// the second to derive the compression state.
constexpr uint32_t DirectoryAttribute = 0x10;
constexpr uint32_t CompressedAttribute = 0x800;
// How long IsPending looks through the children of one node before it answers without having asked
// them all. A longer budget gives a more exact answer but holds up the thread that asks.
constexpr auto PendingBudget = std::chrono::milliseconds(250);
constexpr auto StopPollInterval = std::chrono::milliseconds(50);

// The small capabilities of a folder node, handed out on request (see GetCapability).
class TFolderPending : public TInterfacedObject, public virtual IPending {
public:
  // The counted reference keeps the node alive for as long as someone holds the capability. The
  // node keeps no reference back, so the two form no cycle.
  explicit TFolderPending(Ref<TCustomFolderData> pNode) : fNode(std::move(pNode)) {}
  bool IsPending() override { return fNode->IsPending(); }

private:
  Ref<TCustomFolderData> fNode;
};

class TFolderParentLink : public TInterfacedObject, public virtual IHasParent<Ref<IHierarchicalObject>> {
public:
  explicit TFolderParentLink(Ref<TCustomFolderData> pNode) : fNode(std::move(pNode)) {}
  Ref<IHierarchicalObject> GetParent() override { return Ref<IHierarchicalObject>(fNode->GetParent()); }

private:
  Ref<TCustomFolderData> fNode;
};

class TFolderDistribution : public TInterfacedObject, public virtual IDistributionProvider {
public:
  explicit TFolderDistribution(Ref<TCustomFolderData> pNode) : fNode(std::move(pNode)) {}
  Ref<IFileAgeDistribution> GetFileAgeDistribution(const Ref<IFileAges>& pFileAges, TDateType pDateType) override {
    // The distribution is built with the root's own ages while scanning and cannot be divided anew
    // afterwards. A caller must therefore pass no ages together with dtNone, as StatisticsOf does,
    // and anything else throws.
    if (pFileAges || pDateType != TDateType::dtNone)
      throw ENotSupportedException("Folder data can only provide the file ages as configured during the scan");
    return fNode->GetFileAgeDistribution();
  }
  Ref<ICustomAssocSizeArray> GetExtensionSizeArray() override { return fNode->GetExtensionSizeArray(); }
  Ref<ICustomAssocSizeArray> GetUserSizeArray() override { return fNode->GetUserSizeArray(); }

private:
  Ref<TCustomFolderData> fNode;
};

// Gives null when the array cannot be cloned, so a caller that stores the result may end up with
// no array of that kind.
Ref<ICustomAssocSizeArray> CloneArray(const Ref<ICustomAssocSizeArray>& pArray) {
  if (auto cloneable = Query<ICloneable<Ref<ICustomAssocSizeArray>>>(pArray)) return cloneable->Clone();
  return nullptr;
}

Ref<IFileAgeDistribution> CopyDistribution(const Ref<IFileAgeDistribution>& pSource) {
  return Ref<IFileAgeDistribution>(TFileAgeDistribution::Create(pSource));
}

// The statistics an item carries: a node answers for itself, anything else through its capability.
struct TItemStatistics {
  Ref<ICustomAssocSizeArray> Extensions, Users;
  Ref<IFileAgeDistribution> Ages;
};

// Must be called without holding the node's lock: the getters of a folder node may first sum its
// branch, which takes that node's write lock and the read locks of the nodes below.
TItemStatistics StatisticsOf(const Ref<IHierarchicalBase>& pItem) {
  TItemStatistics result;
  if (auto* node = CachedCast<IFolderData>(pItem.Get())) {
    result.Extensions = node->GetExtensionSizeArray();
    result.Users = node->GetUserSizeArray();
    result.Ages = node->GetFileAgeDistribution();
  } else if (auto provider = QueryObject<IDistributionProvider>(pItem)) {
    result.Extensions = provider->GetExtensionSizeArray();
    result.Users = provider->GetUserSizeArray();
    result.Ages = provider->GetFileAgeDistribution(nullptr, TDateType::dtNone);
  }
  return result;
}

// The values that travel up the tree, read before any lock is taken.
struct TTotals {
  int64_t Size, Allocated, Files, Folders, Compression;
  bool LongPaths;
};

// A value the item does not have counts as 0, so that the sums above stay plain additions.
// Compression is passed on unchanged, because its readers test it for a value above 0 before they
// use its bits.
TTotals TotalsOf(const Ref<IHierarchicalBase>& pItem) {
  TTotals t;
  t.Size = pItem->GetPlainValue(VT(V::vt_Size));
  t.Allocated = pItem->GetPlainValue(VT(V::vt_Allocated));
  t.Files = pItem->GetPlainValue(VT(V::vt_Files));
  t.Folders = pItem->GetPlainValue(VT(V::vt_Folders));
  t.Compression = pItem->GetPlainValue(TKivColumns::CompressionState());
  for (int64_t* v : {&t.Size, &t.Allocated, &t.Files, &t.Folders})
    if (*v == TPlainValue::None) *v = 0;
  auto* element = CachedCast<IHierarchicalElement>(pItem.Get());
  t.LongPaths = element && element->GetFolderState().Contains(F::fsContainsLongPaths);
  return t;
}

// Whether the tree lists files beside the folders; off when the options cannot be had.
bool FilesInTreeOption() {
  Ref<TKivGlobalOptions> global = TKivGlobalOptions::Instance();
  auto* options = dynamic_cast<TKIVVedoZaredGlobalOptions*>(global.Get());
  return options && options->GetFilesInTree();
}

bool FolderDatesFromFilesOnlyOption() {
  Ref<TKivGlobalOptions> global = TKivGlobalOptions::Instance();
  auto* options = dynamic_cast<TKIVVedoZaredGlobalOptions*>(global.Get());
  return options && options->GetFolderDateBasedOnFilesOnly();
}

TCustomFolderData* AsFolderNode(const Ref<IFolderData>& pNode) { return CachedCast<TCustomFolderData>(pNode.Get()); }

} // namespace

// ---- TSubFolderList --------------------------------------------------------------------------

TSubFolderList::~TSubFolderList() {
  try {
    Dispose();
  } catch (...) {
    // Nothing may leave a destructor.
  }
}

Ref<IEnumerator<Ref<IFolderData>>> TSubFolderList::GetEnumerator() {
  return Make<TDeletionSafeEnumerator<Ref<IFolderData>>>(fList);
}

Ref<IFolderData> TSubFolderList::GetItem(int32_t pIndex) {
  // Checked by hand because the vector's index operator does not check. A negative index must be
  // caught before the cast to size_t, which would turn -1 into a huge number.
  if (pIndex < 0 || pIndex >= GetCount()) throw EArgumentOutOfRangeException("Index was out of range.");
  return fList[static_cast<size_t>(pIndex)];
}

void TSubFolderList::SetItem(int32_t pIndex, const Ref<IFolderData>& pValue) {
  if (pIndex < 0 || pIndex >= GetCount()) throw EArgumentOutOfRangeException("Index was out of range.");
  fList[static_cast<size_t>(pIndex)] = pValue;
}

int32_t TSubFolderList::Add(const Ref<IFolderData>& pItem) {
  fList.push_back(pItem);
  return GetCount() - 1;
}

// Searches from the end, so of equal entries the last one goes: removing A from A, B, A returns 2.
// The remembered files node is forgotten with its entry, else GetFilesNode would hand out a node
// that is no longer listed. Returns -1 when nothing matched.
int32_t TSubFolderList::Remove(const Ref<IFolderData>& pItem) {
  for (size_t i = fList.size(); i-- > 0;) {
    if (fList[i] == pItem) {
      if (fFilesNode == pItem) fFilesNode = nullptr;
      fList.erase(fList.begin() + static_cast<std::ptrdiff_t>(i));
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

// The list is empty before the caller touches the first entry. An entry that reaches back into
// this list while it is being removed finds nothing there, and the caller's loop runs over a
// vector nobody else changes.
std::vector<Ref<IFolderData>> TSubFolderList::TakeAll() {
  fFilesNode = nullptr;
  std::vector<Ref<IFolderData>> entries;
  entries.swap(fList);
  return entries;
}

void TSubFolderList::Dispose() {
  // The entries go without subtracting their values: whoever disposes the whole list has to settle
  // the totals of the owner and its ancestors itself, as ClearForRescan does beforehand.
  for (const Ref<IFolderData>& entry : TakeAll()) entry->RemoveFromTree(false);
}

// ---- TCustomFolderData -----------------------------------------------------------------------

TCustomFolderData::TCustomFolderData(const Ref<IFolderData>& pParentFolder, IHierarchicalRoot* pRoot, bool pIsFolder,
                                     const Ref<IHierarchicalBase>& pAssignFrom)
    : TTreeNode(pRoot, nullptr) {
  // The attributes and the compression state are set before AssignFrom, which replaces them with
  // those of the source. The parent is linked last and by pointer alone: the new node is not yet
  // in the parent's list and counts in no total until AddChild or one of the local methods runs.
  StoreAttributes(TAttributes(pIsFolder ? DirectoryAttribute : 0));
  StoreCompression({TCompressionState::compr_no});
  bool imported = pRoot && pRoot->GetState().Contains(TRootState::rsImported);
  // A folder of an imported scan starts without statistics. The getters take the missing ones from
  // the imported data when someone asks for them.
  if (!(imported && pIsFolder)) fStatistics = StatisticsFor(pRoot);
  if (pAssignFrom) AssignFrom(pAssignFrom);
  if (pParentFolder) ExchangeParent(Ref<IHierarchicalElement>(pParentFolder));
}

// Makes a folder without any statistics objects, which spares the memory for folders nobody asks
// about. The flag makes the first getter build them from what the node and its children hold. The
// caller has to link the parent itself, as CreateChildLocally does.
TCustomFolderData::TCustomFolderData(TSummedOnDemand, IHierarchicalRoot* pRoot, const Ref<IHierarchicalBase>& pAssignFrom)
    : TTreeNode(pRoot, nullptr) {
  StoreAttributes(TAttributes(DirectoryAttribute));
  StoreCompression({TCompressionState::compr_no});
  bool imported = pRoot && pRoot->GetState().Contains(TRootState::rsImported);
  if (!imported) fStatisticsFlags.store(SumOnDemand, std::memory_order_relaxed);
  if (pAssignFrom) AssignFrom(pAssignFrom);
}

TCustomFolderData::~TCustomFolderData() { FreePacked(fPacked); }

// The statistics of what one folder took in itself: the entries of its extension and owner
// arrays and its non-zero file-age buckets, in one allocation behind this header.
struct TCustomFolderData::TPackedStatistics {
  using TEntry = TCustomAssocSizeArray::TEntryCopy;
  using TCounts = TFileAgeDistribution::TCounts;

  Ref<TSizeArrayKeys> Keys; // the table of the entries' key and name ids
  uint32_t Extensions = 0;  // entries, the extensions' first
  uint32_t Users = 0;
  uint32_t AgeBuckets = 0; // the distribution's buckets
  uint32_t AgeMask = 0;    // with at most 32 buckets the ones stored (the others are zero), else all are
  uint32_t AgeCount = 0;   // buckets stored

  TEntry* Entries() { return reinterpret_cast<TEntry*>(this + 1); }
  TCounts* Ages() { return reinterpret_cast<TCounts*>(Entries() + Extensions + Users); }
  // The bucket index of the stored bucket pStored.
  uint32_t AgeIndex(uint32_t pStored) const {
    if (AgeBuckets > 32) return pStored;
    uint32_t mask = AgeMask;
    for (uint32_t i = 0; i < pStored; ++i) mask &= mask - 1;
    return static_cast<uint32_t>(std::countr_zero(mask));
  }
};

// The block comes from a plain operator new with the header placed into it, so the header's
// destructor is called by hand, which releases the key table, and the memory goes back through the
// matching operator delete. Entries and buckets get no destructor call, so their types must not
// need one.
void TCustomFolderData::FreePacked(TPackedStatistics* pPacked) noexcept {
  if (!pPacked) return;
  pPacked->~TPackedStatistics();
  ::operator delete(pPacked);
}

// Copies the statistics into one new block that the caller owns and frees with FreePacked. Null
// means they cannot be packed, and the source is unchanged either way. Statistics without any
// object still give a block, with all counts 0.
TCustomFolderData::TPackedStatistics* TCustomFolderData::Pack(const TStatistics& pStatistics) {
  using TPacked = TPackedStatistics;
  auto* extensions = dynamic_cast<TCustomAssocSizeArray*>(pStatistics.Extensions.Get());
  auto* users = dynamic_cast<TCustomAssocSizeArray*>(pStatistics.Users.Get());
  auto* ages = dynamic_cast<TFileAgeDistribution*>(pStatistics.Ages.Get());
  // The copy relies on the entry layout of the program's own classes. An array or distribution of
  // another class cannot be read that way, so nothing is packed rather than a part being lost.
  if ((pStatistics.Extensions && !extensions) || (pStatistics.Users && !users) || (pStatistics.Ages && !ages))
    return nullptr;
  TCustomAssocSizeArray::TEntries extensionEntries, userEntries;
  if (extensions) extensionEntries = extensions->CopyEntries();
  if (users) userEntries = users->CopyEntries();
  // The block has room for one key table. Entries hold ids into their table, so owners packed
  // beside the extensions' table would resolve to wrong names if theirs were a different one.
  if (extensions && users && extensionEntries.Keys != userEntries.Keys) return nullptr;
  std::vector<TPacked::TCounts> counts;
  if (ages) counts = ages->Counts();
  uint32_t mask = 0, stored = static_cast<uint32_t>(counts.size());
  // Zero buckets are left out while the mask has a bit for each. Four buckets of which only 1 and
  // 3 hold something give mask 0b1010 and stored 2. With more than 32 buckets the mask cannot name
  // them, so all are stored and the mask stays 0.
  if (counts.size() <= 32) {
    stored = 0;
    for (size_t i = 0; i < counts.size(); ++i)
      if (counts[i].Size != 0 || counts[i].Allocated != 0 || counts[i].Files != 0) {
        mask |= 1u << i;
        ++stored;
      }
  }
  const size_t entries = extensionEntries.Copies.size() + userEntries.Copies.size();
  void* memory = ::operator new(sizeof(TPacked) + entries * sizeof(TPacked::TEntry) + stored * sizeof(TPacked::TCounts));
  auto* packed = new (memory) TPacked;
  packed->Keys = extensions ? extensionEntries.Keys : userEntries.Keys;
  packed->Extensions = static_cast<uint32_t>(extensionEntries.Copies.size());
  packed->Users = static_cast<uint32_t>(userEntries.Copies.size());
  packed->AgeBuckets = static_cast<uint32_t>(counts.size());
  packed->AgeMask = mask;
  packed->AgeCount = stored;
  std::copy(extensionEntries.Copies.begin(), extensionEntries.Copies.end(), packed->Entries());
  std::copy(userEntries.Copies.begin(), userEntries.Copies.end(), packed->Entries() + packed->Extensions);
  // Must pick the same buckets as the count above: the memory was sized for exactly that many, and
  // AgeIndex later finds each index by its rank in the mask.
  for (size_t i = 0, out = 0; i < counts.size(); ++i)
    if (counts.size() > 32 || (mask & (1u << i))) packed->Ages()[out++] = counts[i];
  return packed;
}

// Adds the block's contents to the target and leaves the block as it is; the caller decides
// whether to free it. Kinds the target does not have are skipped.
void TCustomFolderData::AddPacked(const TStatistics& pTarget, TPackedStatistics& pPacked) {
  auto addEntries = [&](const Ref<ICustomAssocSizeArray>& pInto, const TPackedStatistics::TEntry* pEntries, uint32_t pCount,
                        bool pUsers) {
    if (!pInto || pCount == 0) return;
    if (auto* into = dynamic_cast<TCustomAssocSizeArray*>(pInto.Get())) {
      into->MergeEntries(pPacked.Keys.Get(), pEntries, pCount, 1);
      return;
    }
    // An array of another class cannot merge raw entries. They are first put into a temporary
    // array over the same key table and then added through the interface, which costs an extra
    // copy.
    Ref<TCustomAssocSizeArray> entries;
    if (pUsers) entries = Make<TUserSizeArray>(pPacked.Keys);
    else entries = Make<TExtensionSizeArray>(pPacked.Keys);
    entries->MergeEntries(pPacked.Keys.Get(), pEntries, pCount, 1);
    pInto->AddArray(Ref<ICustomAssocSizeArray>(entries));
  };
  addEntries(pTarget.Extensions, pPacked.Entries(), pPacked.Extensions, false);
  addEntries(pTarget.Users, pPacked.Entries() + pPacked.Extensions, pPacked.Users, true);
  if (!pTarget.Ages || pPacked.AgeCount == 0) return;
  Ref<IFileAgeDistribution> into = pTarget.Ages;
  Ref<TFileAgeDistribution> buckets(dynamic_cast<TFileAgeDistribution*>(into.Get()));
  const bool own = static_cast<bool>(buckets);
  // The same detour for ages: the temporary distribution must use the target's own file ages,
  // because the stored buckets are known by index alone and the index has to mean the same age
  // range on both sides.
  if (!own) buckets = TFileAgeDistribution::Construct(into->GetFileAges());
  if (!buckets) return;
  for (uint32_t i = 0; i < pPacked.AgeCount; ++i) buckets->AddToBucket(pPacked.AgeIndex(i), pPacked.Ages()[i]);
  if (!own) into->AddDistribution(Ref<IFileAgeDistribution>(buckets));
}

// Only for nodes without children, since the block holds what the node took in itself. The write
// lock covers the test and the exchange, so no getter can fetch an array in between and keep a
// reference to an object the node has dropped.
void TCustomFolderData::PackStatistics() {
  TWriteLock lock(fLock);
  if (fPacked || (fSubItems && fSubItems->GetCount() > 0)) return;
  // Packed only while no one else holds the statistics: a holder would see them no more.
  auto heldElsewhere = [](IInterface* pObject) {
    auto* object = dynamic_cast<TInterfacedObject*>(pObject);
    return pObject && (!object || object->RefCount() != 1);
  };
  if (heldElsewhere(fStatistics.Extensions.Get()) || heldElsewhere(fStatistics.Users.Get()) ||
      heldElsewhere(fStatistics.Ages.Get()))
    return;
  TPackedStatistics* packed = Pack(fStatistics);
  if (!packed) return;
  fStatistics = {};
  fPacked = packed;
  // Sends the next getter through SumStatistics, which unpacks the block into new arrays. Without
  // the flag the getters would find empty fields and report no statistics.
  fStatisticsFlags.fetch_or(SumOnDemand);
}

// Makes empty statistics of the kinds the root gathers, and none at all for a root of another
// class. All arrays share the root's key table when it provides one, which lets Pack store two
// arrays together and TakeFilesLocally swap them between nodes.
TCustomFolderData::TStatistics TCustomFolderData::StatisticsFor(IHierarchicalRoot* pRoot) {
  TStatistics statistics;
  auto* root = CachedCast<IVastmereRoot>(pRoot);
  if (!root) return statistics;
  Ref<TSizeArrayKeys> keys;
  if (auto* provider = CachedCast<ISizeArrayKeysProvider>(pRoot)) keys = provider->GetSizeArrayKeys();
  if (root->DoExtensionsStatistics()) statistics.Extensions = Make<TExtensionSizeArray>(keys);
  if (root->DoUsersStatistics()) statistics.Users = Make<TUserSizeArray>(keys);
  if (Ref<IFileAges> ages = root->GetFileAges()) statistics.Ages = TFileAgeDistribution::Construct(ages);
  return statistics;
}

void TCustomFolderData::ResetStatistics() {
  TStatistics statistics = StatisticsFor(LiveRoot());
  TWriteLock lock(fLock);
  fStatistics = std::move(statistics);
  fStatisticsFlags.fetch_and(static_cast<uint8_t>(~SumOnDemand));
}

// Adds kind by kind and skips a kind missing on either side. The comparison of the objects keeps
// an array from being added to itself, which would double its values.
void TCustomFolderData::AddStatistics(const TStatistics& pTarget, const TStatistics& pSource) {
  if (pTarget.Extensions && pSource.Extensions && pTarget.Extensions != pSource.Extensions)
    pTarget.Extensions->AddArray(pSource.Extensions);
  if (pTarget.Users && pSource.Users && pTarget.Users != pSource.Users) pTarget.Users->AddArray(pSource.Users);
  if (pTarget.Ages && pSource.Ages && pTarget.Ages != pSource.Ages) pTarget.Ages->AddDistribution(pSource.Ages);
}

// Adds everything that has gathered in this node and, where a node has not summed yet, in the
// children that have reached it. A node that already holds its sum ends the descent, as its
// children are contained in it: if A holds 10 unsummed, its child B a sum of 5 and B's child C 2,
// the target gets 15 and C is not visited.
void TCustomFolderData::AddSubtreeStatisticsTo(const TStatistics& pTarget) {
  if (!pTarget.Extensions && !pTarget.Users && !pTarget.Ages) return;
  // With a stack of its own: a deep branch must not overflow the thread's stack.
  std::vector<Ref<TCustomFolderData>> pending{Ref<TCustomFolderData>(this)};
  while (!pending.empty()) {
    Ref<TCustomFolderData> node = std::move(pending.back());
    pending.pop_back();
    // Added under the node's lock, so that the node cannot sum its own meanwhile and be counted
    // twice, once in its sum and once through its children.
    TReadLock lock(node->fLock);
    AddStatistics(pTarget, node->fStatistics);
    if (node->fPacked) AddPacked(pTarget, *node->fPacked);
    if (!(node->fStatisticsFlags.load(std::memory_order_acquire) & SumOnDemand) || !node->fSubItems) continue;
    // A child without ReachedParent has not handed its totals to this node yet, or has been moved
    // since, so its statistics must stay out as well. They come later through an addition.
    for (const Ref<IFolderData>& child : node->fSubItems->Items())
      if (TCustomFolderData* below = AsFolderNode(child);
          below && (below->fStatisticsFlags.load(std::memory_order_acquire) & ReachedParent))
        pending.emplace_back(below);
  }
}

// Turns the parts lying in the branch into this node's sum, once. The flag is tested without the
// lock first, which is the cheap way out for the many calls on summed nodes, and again under the
// write lock, because another thread may have finished the sum meanwhile and a second pass would
// count the children twice.
void TCustomFolderData::SumStatistics() {
  if (!StatisticsSummedOnDemand()) return;
  TStatistics fresh = StatisticsFor(LiveRoot());
  TWriteLock lock(fLock);
  if (!(fStatisticsFlags.load(std::memory_order_acquire) & SumOnDemand)) return;
  // The node's own statistics become the sum; a kind it has none of starts empty.
  TStatistics sum{fStatistics.Extensions ? fStatistics.Extensions : fresh.Extensions,
                  fStatistics.Users ? fStatistics.Users : fresh.Users, fStatistics.Ages ? fStatistics.Ages : fresh.Ages};
  // The packed part moves into the sum and the block is freed under the same lock, so no reader
  // can find it in both places.
  if (fPacked) {
    AddPacked(sum, *fPacked);
    FreePacked(std::exchange(fPacked, nullptr));
  }
  // The locks of the nodes below are taken while this one is held, so locks nest from parent to
  // child. Code that held a child's lock and asked for its parent's could block against this.
  if (fSubItems)
    for (const Ref<IFolderData>& child : fSubItems->Items())
      if (TCustomFolderData* below = AsFolderNode(child);
          below && (below->fStatisticsFlags.load(std::memory_order_acquire) & ReachedParent))
        below->AddSubtreeStatisticsTo(sum);
  fStatistics = std::move(sum);
  // Cleared under the lock once the sum is stored. From here on, additions by AddSizesLocally go
  // straight into these statistics instead of waiting in the children.
  fStatisticsFlags.fetch_and(static_cast<uint8_t>(~SumOnDemand));
}

// Sums every folder node of the branch that still sums on demand. Because the children are done
// first, each node needs to look one level down only; top down, each would read its whole branch
// again.
void TCustomFolderData::SumBranchStatistics() {
  // Each folder is listed after its parent; summed in the reverse order, children come first.
  std::vector<Ref<TCustomFolderData>> order{Ref<TCustomFolderData>(this)};
  for (size_t next = 0; next < order.size(); ++next) {
    TCustomFolderData* node = order[next].Get();
    TReadLock lock(node->fLock);
    if (!node->fSubItems) continue;
    for (const Ref<IFolderData>& child : node->fSubItems->Items())
      if (TCustomFolderData* below = AsFolderNode(child)) order.emplace_back(below);
  }
  // The list holds a reference to each node, so a branch removed in the meantime does not leave
  // dangling pointers here. Nodes that hold their sum already are skipped.
  for (auto node = order.rbegin(); node != order.rend(); ++node)
    if ((*node)->StatisticsSummedOnDemand()) (*node)->SumStatistics();
}

// Called before a node leaves its parent. A parent that has not summed yet would later miss what
// this node contributed although its totals stay counted, so it sums while the link still exists.
// A parent that is being removed is left alone, since its own removal takes care of what lies
// above it.
void TCustomFolderData::ParentSumsStatistics() {
  if (!(fStatisticsFlags.load(std::memory_order_acquire) & ReachedParent)) return;
  TCustomFolderData* parent = AsFolderNode(GetParentFolder());
  if (parent && parent->StatisticsSummedOnDemand() && !parent->GetFolderState().Contains(F::fsRemoving))
    parent->SumStatistics();
}

// Makes a node, links and lists it under the parent and tells the observers. Without a parent the
// node stays detached and nobody is told. Without a source it is listed but not announced, as it
// has no values to show yet; a caller that wants a notice sends it itself. With pAdded the notice
// is left to the caller too, who can then send many at once.
Ref<IFolderData> TCustomFolderData::CreateChild(const Ref<IFolderData>& pParentFolder, IHierarchicalRoot* pRoot,
                                                THierarchicalObjectType pType, const Ref<IHierarchicalBase>& pAssignFrom,
                                                std::vector<Ref<IHierarchicalObject>>* pAdded) {
  Ref<IFolderData> child;
  switch (pType) {
  case H::htFolder: child = Make<TFolderData>(pParentFolder, pRoot, true, pAssignFrom); break;
  case H::htFile: child = Make<TFileData>(pParentFolder, pRoot, pAssignFrom); break;
  case H::htFileCollection: {
    Ref<TFileGroupData> files = Make<TFileGroupData>(pParentFolder, pRoot, pAssignFrom);
    // Runs before the files node is in the parent's list. It needs just the parent link set by the
    // constructor, and moves the file nodes listed directly in the folder below the new node.
    files->TakeOverFileNodes();
    child = files;
    break;
  }
  }
  if (!pParentFolder) return child;
  // A node made under a branch that is on its way out has to carry the mark as well, else work on
  // it would go on. AddChild then refuses to list it.
  if (pParentFolder->GetFolderState().Contains(F::fsRemoving)) child->ChangeFolderStatesInterlocked({F::fsRemoving}, {});
  pParentFolder->AddChild(child);
  if (!pAssignFrom) return child;
  if (pAdded)
    pAdded->emplace_back(child);
  else
    NotifyRootObservers(pRoot, Ref<IHierarchicalObject>(child), TElementOperation::tvoAdd);
  return child;
}

// Gives a detached node with the same values. SetNewSize changes such copies freely and uses them
// as the amounts to take out of and add to the ancestors.
Ref<TCustomFolderData> TCustomFolderData::CreateCopy(const Ref<IFolderData>& pSource) {
  Ref<IHierarchicalRoot> root = pSource->GetScanRoot();
  Ref<TCustomFolderData> copy = Make<TFolderData>(nullptr, root.Get(), pSource->GetHierarchicalObjectType() == H::htFolder, nullptr);
  copy->CopyValuesFrom(pSource);
  return copy;
}

void TCustomFolderData::CopyValuesFrom(const Ref<IFolderData>& pSource) {
  StoreName(pSource->GetObjectName());
  // Takes over the states except for three: 0xFBEE has bits 0, 4 and 10 clear, so the copy starts
  // without these.
  fFolderState.store(static_cast<uint16_t>(pSource->GetFolderState().Mask() & 0xFBEE), std::memory_order_relaxed);
  int64_t creation = pSource->GetPlainValue(VT(V::vt_CreationDate));
  StoreCreationDate(CreationDateOf(creation));
  StoreLastChangeDate(pSource->GetLastChangeDate());
  StoreLastAccessDate(pSource->GetLastAccessDate());
  StoreSize(pSource->GetSize());
  StoreAllocated(pSource->GetAllocated());
  int64_t compression = pSource->GetPlainValue(TKivColumns::CompressionState());
  if (compression > 0) StoreCompression(TCompressionStates::FromMask(static_cast<uint64_t>(compression) & 3));
  StoreFiles(pSource->GetPlainValue(VT(V::vt_Files)));
  StoreFolders(pSource->GetPlainValue(VT(V::vt_Folders)));
  if (TCustomFolderData* source = AsFolderNode(pSource)) fOwnBlocks.store(source->fOwnBlocks.load());
  // Read before this node's lock is taken. The getters may sum the source's branch under its
  // locks, and nesting those inside this lock would tie two unrelated nodes together.
  Ref<ICustomAssocSizeArray> extensions = pSource->GetExtensionSizeArray();
  Ref<ICustomAssocSizeArray> users = pSource->GetUserSizeArray();
  Ref<IFileAgeDistribution> ages = pSource->GetFileAgeDistribution();
  TWriteLock lock(fLock);
  if (!extensions && !users && !ages) return;
  TStatistics* statistics = EnsureStatistics();
  if (extensions) {
    // A node that has an array of its own keeps the object and gets new contents, so that those
    // who hold it see the values. Otherwise a clone is stored, since sharing the source's object
    // would let additions here change the source.
    if (statistics->Extensions) statistics->Extensions->Assign(extensions);
    else statistics->Extensions = CloneArray(extensions);
  }
  if (users) {
    if (statistics->Users) statistics->Users->Assign(users);
    else statistics->Users = CloneArray(users);
  }
  if (ages) {
    if (statistics->Ages) statistics->Ages->Assign(ages);
    else statistics->Ages = CopyDistribution(ages);
  }
}

// Gives access to the field itself, so callers hold the write lock for as long as they use the
// pointer.
TCustomFolderData::TStatistics* TCustomFolderData::EnsureStatistics() {
  return &fStatistics;
}

// Each request makes a new small object that refers to the node. The node needs no field for them,
// but two requests do not give the same object.
Ref<IInterface> TCustomFolderData::GetCapability(THierarchicalCapability pCapability) {
  Ref<TCustomFolderData> self(this);
  switch (pCapability) {
  case THierarchicalCapability::hcPending: return Ref<IInterface>(Make<TFolderPending>(self));
  case THierarchicalCapability::hcHasParent: return Ref<IInterface>(Make<TFolderParentLink>(self));
  case THierarchicalCapability::hcDistributionProvider: return Ref<IInterface>(Make<TFolderDistribution>(self));
  default: return TTreeNode::GetCapability(pCapability);
  }
}

// Takes over what an enumerator entry or another node says about itself. Columns the source
// supports are stored through SetValue, which decides whether a value belongs in a field or goes
// to the base class.
void TCustomFolderData::AssignFrom(const Ref<IHierarchicalBase>& pSource) {
  StoreName(pSource->GetObjectName());
  SetAttributes(pSource->GetAttributes());
  int64_t creation = pSource->GetPlainValue(VT(V::vt_CreationDate));
  StoreCreationDate(CreationDateOf(creation));
  // With dates from the files only, a folder's own dates come from what it holds.
  if (!FolderDatesFromFilesOnlyOption()) {
    StoreLastAccessDate(pSource->GetLastAccessDate());
    StoreLastChangeDate(pSource->GetLastChangeDate());
  }
  // Measured only up to the bound: a deep tree's paths grow with the depth.
  // A path has at least as many bytes as UTF-16 units, so a short one needs no measuring.
  if (const int64_t longPath = GetScanLongPathLength(); longPath <= 0) {
    ExchangeFolderStates({F::fsContainsLongPaths}, {});
  } else if (const std::string path = pSource->GetFullPath();
             static_cast<int64_t>(path.size()) >= longPath &&
             static_cast<int64_t>(Utf16LengthUpTo(path, static_cast<size_t>(longPath))) >= longPath) {
    ExchangeFolderStates({F::fsContainsLongPaths}, {});
  }
  TakeDiskIdentityFrom(*pSource);
  // An enumerator also knows what the folder itself occupies on storage, apart from its files.
  // Kept on its own, because it must not move to a "[Files]" node together with the file totals.
  if (auto* entry = CachedCast<TBaseFileSystemEnumerator>(pSource.Get()))
    SetOwnAllocated(entry->GetEntryFolderAllocated());
  TMetaDataArray supported = pSource->GetSupportedMetaData();
  if (!supported.empty())
    if (auto provider = QueryObject<IVariantMetaDataProvider>(pSource))
      for (const TMetaData& column : supported) SetValue(column, provider->GetVariantValue(column));
  bool importedFolder = RootHasState(TRootState::rsImported) && GetHierarchicalObjectType() == H::htFolder;
  if (importedFolder) {
    TWriteLock lock(fLock);
    fStatistics = {}; // they come on demand
  } else if (auto provider = QueryObject<IDistributionProvider>(pSource)) {
    AddDistribution(provider);
  }
}

// A missing name becomes the empty string and a folder count that is no number becomes 0, so that
// a gap in an import does not stop it.
void TCustomFolderData::SetValue(const TMetaData& pViewType, const TVariant& pValue) {
  if (pViewType == VT(V::vt_Name)) {
    SetName(pValue.IsNull() || pValue.IsEmpty() ? std::string() : pValue.AsString());
    return;
  }
  if (pViewType == VT(V::vt_Folders)) {
    SetFolderCount(pValue.IsNumeric() ? pValue.AsInt64() : 0);
    return;
  }
  // An imported source states the totals of a folder it lists; a scan adds them up itself.
  const bool files = pViewType == VT(V::vt_Files), size = pViewType == VT(V::vt_Size);
  if ((files || size || pViewType == VT(V::vt_Allocated)) && RootHasState(TRootState::rsImported)) {
    const int64_t value = pValue.IsNumeric() ? pValue.AsInt64() : 0;
    if (files) StoreFiles(value);
    else if (size) StoreSize(value);
    else StoreAllocated(value);
    return;
  }
  TTreeNode::SetValue(pViewType, pValue);
}

// Replaces the node's statistics with those of the source. Everything is fetched from the source
// before the write lock is taken, since its getters may lock nodes or read data themselves.
void TCustomFolderData::AddDistribution(const Ref<IDistributionProvider>& pSource) {
  if (!pSource) return;
  // What the node is given replaces its sum.
  SumStatistics();
  Ref<ICustomAssocSizeArray> extensions = pSource->GetExtensionSizeArray();
  Ref<ICustomAssocSizeArray> users = pSource->GetUserSizeArray();
  Ref<IFileAgeDistribution> ages;
  auto* root = dynamic_cast<IVastmereRoot*>(LiveRoot());
  Ref<IFileAges> rootAges = root ? root->GetFileAges() : nullptr;
  TDateType dateType = root ? root->GetFileAgesDateType() : TDateType::dtNone;
  bool hasAges;
  {
    // Noted under a short read lock and tested once more below, where the field is used: the lock
    // is released in between and another thread may have changed it.
    TReadLock lock(fLock);
    hasAges = static_cast<bool>(fStatistics.Ages);
  }
  // The source is asked with the root's ages and date type, so that its buckets match those of the
  // other nodes of the tree and can be added to them.
  if (hasAges && root) ages = pSource->GetFileAgeDistribution(rootAges, dateType);
  else if (pSource->GetFileAgeDistribution(nullptr, TDateType::dtNone) && root)
    ages = CopyDistribution(pSource->GetFileAgeDistribution(rootAges, dateType));
  // Cloned ahead for the case that the node has no array of its own. If it has one, the contents
  // are assigned instead and the clone is dropped.
  Ref<ICustomAssocSizeArray> extensionsClone = extensions ? CloneArray(extensions) : nullptr;
  Ref<ICustomAssocSizeArray> usersClone = users ? CloneArray(users) : nullptr;
  TWriteLock lock(fLock);
  TStatistics* statistics = EnsureStatistics();
  if (extensions) {
    if (statistics->Extensions) statistics->Extensions->Assign(extensions);
    else statistics->Extensions = extensionsClone;
  }
  // Owners and extensions differ here: a source without owner statistics removes the node's, while
  // a source without extension statistics leaves the node's as they are.
  if (!users) statistics->Users = nullptr;
  else if (statistics->Users) statistics->Users->Assign(users);
  else statistics->Users = usersClone;
  if (ages) {
    if (hasAges && statistics->Ages) statistics->Ages->Assign(ages);
    else statistics->Ages = ages;
  }
}

// Reads the statistics of an imported folder from the import. Gives null for any other node, so
// the getters can call it whenever the field is empty.
Ref<ICustomAssocSizeArray> TCustomFolderData::ImportedArray(bool pUsers) {
  IHierarchicalRoot* root = LiveRoot();
  if (!root || !root->GetState().Contains(TRootState::rsImported) || GetHierarchicalObjectType() != H::htFolder)
    return nullptr;
  // The enumerator starts at this node and is asked outside the lock, since reading the import can
  // take long. Two threads may both read it; the later one finds the field filled and returns the
  // stored array, so callers share one object.
  Ref<IHierarchicalEnumerator> enumerator = root->CreateRootEnumerator({}, Ref<IHierarchicalElement>(this));
  auto provider = QueryThroughDecorators<IDistributionProvider>(enumerator);
  if (!provider) return nullptr;
  Ref<ICustomAssocSizeArray> array = pUsers ? provider->GetUserSizeArray() : provider->GetExtensionSizeArray();
  if (!array) return nullptr;
  TWriteLock lock(fLock);
  Ref<ICustomAssocSizeArray>& field = pUsers ? EnsureStatistics()->Users : EnsureStatistics()->Extensions;
  if (!field) field = array; // the first one stored wins
  return field;
}

// Returns the node's own array, not a copy: later additions to the node show in it. While a caller
// holds it the node cannot be packed, because PackStatistics checks the reference count.
Ref<ICustomAssocSizeArray> TCustomFolderData::GetExtensionSizeArray() {
  SumStatistics();
  {
    TReadLock lock(fLock);
    if (fStatistics.Extensions) return fStatistics.Extensions;
  }
  return ImportedArray(false);
}

Ref<ICustomAssocSizeArray> TCustomFolderData::GetUserSizeArray() {
  SumStatistics();
  {
    TReadLock lock(fLock);
    if (fStatistics.Users) return fStatistics.Users;
  }
  return ImportedArray(true);
}

// Works like the array getters, but an imported distribution is copied before it is stored, so
// that the node's buckets do not depend on an object of the enumerator.
Ref<IFileAgeDistribution> TCustomFolderData::GetFileAgeDistribution() {
  SumStatistics();
  {
    TReadLock lock(fLock);
    if (fStatistics.Ages) return fStatistics.Ages;
  }
  IHierarchicalRoot* root = LiveRoot();
  auto* vastmere = CachedCast<IVastmereRoot>(root);
  if (!vastmere || !root->GetState().Contains(TRootState::rsImported) || GetHierarchicalObjectType() != H::htFolder)
    return nullptr;
  Ref<IHierarchicalEnumerator> enumerator = root->CreateRootEnumerator({}, Ref<IHierarchicalElement>(this));
  auto provider = QueryThroughDecorators<IDistributionProvider>(enumerator);
  if (!provider) return nullptr;
  Ref<IFileAgeDistribution> ages = provider->GetFileAgeDistribution(vastmere->GetFileAges(), vastmere->GetFileAgesDateType());
  if (!ages) return nullptr;
  Ref<IFileAgeDistribution> copy = CopyDistribution(ages);
  TWriteLock lock(fLock);
  TStatistics* statistics = EnsureStatistics();
  if (!statistics->Ages) statistics->Ages = copy;
  return statistics->Ages;
}

// Hands out the live list, which fLock no longer guards once this returns. Code that walks the
// children while others may change them should take SubItemsSnapshot instead.
Ref<ISimpleList<Ref<IFolderData>>> TCustomFolderData::GetSubItems() {
  TReadLock lock(fLock);
  return Ref<ISimpleList<Ref<IFolderData>>>(fSubItems);
}

std::vector<Ref<IFolderData>> TCustomFolderData::SubItemsSnapshot() {
  TReadLock lock(fLock);
  return fSubItems ? fSubItems->Items() : std::vector<Ref<IFolderData>>();
}

Ref<IFolderData> TCustomFolderData::GetFilesNode() {
  TReadLock lock(fLock);
  return fSubItems ? fSubItems->GetFilesNode() : nullptr;
}

// Walks a copy of the children made under the lock. A loop may therefore remove nodes or create
// new ones; it still sees the children as they were at the start, removed ones included.
Ref<IEnumerator<Ref<IHierarchicalElement>>> TCustomFolderData::GetEnumerator() {
  std::vector<Ref<IHierarchicalElement>> children;
  {
    TReadLock lock(fLock);
    if (fSubItems) {
      children.reserve(fSubItems->Items().size());
      for (const Ref<IFolderData>& child : fSubItems->Items()) children.emplace_back(child);
    }
  }
  return Make<TDeletionSafeEnumerator<Ref<IHierarchicalElement>>>(std::move(children));
}

// Answers with a future in each case: an empty one when the node itself does not pass the filter,
// the one of a queued fill when the children have to be read first, else one that is complete at
// once.
Ref<IFuture<Ref<IEnumerator<Ref<IHierarchicalElement>>>>> TCustomFolderData::GetEnumeratorFiltered(
    const TRecursionLevel& pIncludedObjects) {
  using TElements = Ref<IEnumerator<Ref<IHierarchicalElement>>>;
  Ref<IFolderData> self(this);
  if (!pIncludedObjects.ShouldInclude(Ref<IMetaDataFormatter>(self), true))
    return TEmptyEnumerator<Ref<IHierarchicalElement>>::CreateFuture();
  Ref<IFuture<TElements>> result;
  // Folders become nodes while scanning, so a live tree needs a fill just for files. An imported
  // tree builds its folders on request too, hence any query may start a fill there.
  if (pIncludedObjects.HierarchicalObjectTypes.Contains(H::htFile) || RootHasState(TRootState::rsImported))
    result = CheckFillFiles(pIncludedObjects, self);
  AddComparisonDummies(result);
  if (!result) result = Make<TImmediateFuture<TElements>>(TFillChildrenFuture::GetFilteredResult(self, pIncludedObjects));
  return result;
}

void TCustomFolderData::AddComparisonDummies(const Ref<IFuture<Ref<IEnumerator<Ref<IHierarchicalElement>>>>>& pFuture) {
  IHierarchicalRoot* root = LiveRoot();
  if (!root) return;
  TRootStates rootStates = root->GetState();
  if (!rootStates.Contains(TRootState::rsCompared) || rootStates.Contains(TRootState::rsScanning) ||
      rootStates.Contains(TRootState::rsComparing))
    return;
  // An imported folder has its children only once its fill is through.
  if (rootStates.Contains(TRootState::rsImported) && pFuture)
    while (pFuture->GetStatus() != TTaskStatus::Completed && pFuture->GetStatus() != TTaskStatus::Canceled)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
  TFolderStates states = GetFolderState();
  if (states.Contains(F::fsScanning) || states.Contains(F::fsRemoving) || states.Contains(F::fsDummySubFoldersAdded)) return;
  auto* provider = dynamic_cast<ICompareDataProvider*>(root);
  if (!provider) return;
  // A file node has a counterpart worth adding only when the compared side can be read live.
  if (GetHierarchicalObjectType() == H::htFile && !provider->GetCompareData().CanQueryLiveData()) return;
  Ref<IHierarchicalElement> self(this);
  if (Ref<IHierarchicalElement> counterpart = provider->GetComparedElement(self))
    THierarchicalElementsHelper::EnsureDummyFolderForCompare(self, counterpart);
}

// Returns the future of a fill, or null when there is nothing to fill. ListFilesOf is always given
// the folder, so a files node passes its parent.
Ref<IFuture<Ref<IEnumerator<Ref<IHierarchicalElement>>>>> TCustomFolderData::CheckFillFiles(
    const TRecursionLevel& pIncludedObjects, const Ref<IFolderData>& pFolder) {
  if (GetHierarchicalObjectType() == H::htFile) return nullptr;
  // A saved scan's files become nodes when they are first asked for.
  if (pIncludedObjects.HierarchicalObjectTypes.Contains(H::htFile))
    if (auto* custom = dynamic_cast<TCustomRoot*>(LiveRoot()))
      if (Ref<ISavedFiles> saved = custom->GetSavedFiles())
        saved->ListFilesOf(GetHierarchicalObjectType() == H::htFolder ? Ref<IFolderData>(this) : GetParentFolder());
  if (pIncludedObjects.HierarchicalObjectTypes.Contains(H::htFile))
    if (Ref<IFolderData> files = GetFilesNode()) return files->CheckFillFiles(pIncludedObjects, pFolder);
  IHierarchicalRoot* root = LiveRoot();
  if (!root) return nullptr;
  TRootStates rootStates = root->GetState();
  bool needed;
  {
    TReadLock lock(fLock);
    TFolderStates states = GetFolderState();
    // The folders of an imported scan are listed from the imported data, sub-folders included.
    const bool fromDisk = GetFilesBelow() > 0 && rootStates.Contains(TRootState::rsLive) &&
                          !rootStates.Contains(TRootState::rsInitializing) &&
                          !rootStates.Contains(TRootState::rsPreviousState) && !rootStates.Contains(TRootState::rsImported);
    // A node with children is not filled again, except while fsUpdatePending shows that a fill or
    // refresh is running: the list may then be incomplete. The request gets a future of its own,
    // whose FillFiles waits for the running one and finds the children there.
    needed = !states.Contains(F::fsScanning) && !states.Contains(F::fsRemoving) &&
             (!fSubItems || states.Contains(F::fsUpdatePending)) &&
             (fromDisk || rootStates.Contains(TRootState::rsImported));
  }
  if (!needed) return nullptr;
  Ref<TCustomFolderData> self(this);
  // The captured reference keeps the node alive until the worker has run, even if the tree drops
  // it first.
  return TFillChildrenFuture::CreateAndQueue(Ref<IFolderData>(self), pFolder, pIncludedObjects, [self] { self->FillFiles(); });
}

// Lists the node's files from disk or from the import, creates nodes for them and, for a live
// folder, corrects its totals where the listing differs from the scan. Runs on a worker and may be
// overtaken by a removal or by the root's disposal, which it checks before each entry.
void TCustomFolderData::FillFiles() {
  if (GetFolderState().Contains(F::fsRemoving)) return;
  // One fill or refresh of a node at a time; a node on its way out is not waited for.
  while (!ChangeFolderStatesInterlocked({F::fsUpdatePending}, {})) {
    if (GetFolderState().Contains(F::fsRemoving)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(40));
  }
  struct TRelease {
    TCustomFolderData& Node;
    // Runs on each way out, exceptions included; a flag left behind would make every later fill of
    // the node wait for good. The flag is cleared before the refresh is requested, since the
    // refresh needs it free. Nothing may escape from a destructor, so failures end in the log.
    ~TRelease() {
      Node.ChangeFolderStatesInterlocked({}, {F::fsUpdatePending});
      // A refresh that came while the fill held the node.
      if (!Node.RefreshRequested()) return;
      try {
        if (auto* root = dynamic_cast<IVastmereRoot*>(Node.LiveRoot()))
          root->RefreshElement(Ref<IHierarchicalElement>(&Node), false);
      } catch (const std::exception& e) {
        TDebug::LogException(e);
      }
    }
  } release{*this};
  {
    TReadLock lock(fLock);
    if (fSubItems) return; // another fill won
  }
  IHierarchicalRoot* root = LiveRoot();
  if (!root) return;
  Ref<IHierarchicalEnumerator> enumerator =
      root->CreateRootEnumerator({THierarchicalEnumeratorFlag::heoNoRecursive}, Ref<IHierarchicalElement>(this));
  if (!enumerator) return;
  auto* configuration = dynamic_cast<IScanConfiguration*>(root);
  Ref<ITopSizeList> topList = configuration ? configuration->GetTopSizeList() : nullptr;
  TRootStates rootStates = root->GetState();
  TFolderStates states = GetFolderState();
  Ref<IHierarchicalDataOptions> options = GetHierarchicalDataOptions();
  // The listing may replace the folder's totals only if it shows the same set of files as a live
  // scan. That is not so in a compared or imported tree, during a scan, or with a filtered view
  // type set.
  const bool recount = !rootStates.Contains(TRootState::rsCompared) && !rootStates.Contains(TRootState::rsImported) &&
                       !states.Contains(F::fsIsXMLImport) && !states.Contains(F::fsScanning) &&
                       !(options && !(options->GetFilteredViewType() == TShellColumnId{}));
  // A detached files node that gathers the totals of the listing. Its folder count and sizes touch
  // no ancestor, so a listing that is broken off leaves the tree's totals alone.
  Ref<IFolderData> accumulator = CreateChild(nullptr, root, H::htFileCollection, nullptr);
  Ref<TSizeData> sizeData = Make<TSizeData>();
  Ref<ISizeData> fileSizes(sizeData);
  Ref<IFolderData> self(this);
  // The enumerator is its own entry: after each Next it answers for the item it stands on. A node
  // made from it must copy the values, which AssignFrom does, as they change with the next step.
  Ref<IHierarchicalBase> entry(enumerator);
  // An imported folder carries its totals from the import: its entries are listed, not counted.
  const bool imported = rootStates.Contains(TRootState::rsImported) && GetHierarchicalObjectType() == H::htFolder;
  std::vector<Ref<IFolderData>> importedFiles;
  // Asked before every entry, so a large folder gives up soon after its branch or root goes.
  auto stopped = [&] {
    return root->GetState().Contains(TRootState::rsDisposed) || GetFolderState().Contains(F::fsRemoving);
  };
  // The new nodes are told in batches: one notice per observer and batch instead of one per file.
  std::vector<Ref<IHierarchicalObject>> added;
  constexpr size_t AddedBatch = 4096;
  std::optional<TScanEngine::TListingFiles> files;
  if (configuration)
    files.emplace(accumulator, entry, topList, true, TScanEngine::ListingFolderPathLength(*enumerator));
  auto tellAdded = [&] {
    if (added.empty()) return;
    std::vector<Ref<IHierarchicalObject>> batch;
    batch.swap(added);
    // A node removed meanwhile, or below this folder on its way out, has told its removal already
    // (it is marked before it tells): a later addition would bring it back into the views.
    if (GetFolderState().Contains(F::fsRemoving)) return;
    std::erase_if(batch, [](const Ref<IHierarchicalObject>& pNode) {
      auto* node = CachedCast<IHierarchicalElement>(pNode.Get());
      const TFolderStates states = node ? node->GetFolderState() : TFolderStates{};
      return states.Contains(F::fsRemoving) || states.Contains(F::fsDisposed);
    });
    NotifyRootObservers(root, batch, TElementOperation::tvoAdd);
  };
  try {
    while (!stopped() && enumerator->Next()) {
      if (enumerator->IsFolder()) {
        if (imported) CreateChild(self, root, H::htFolder, entry, &added);
        accumulator->IncFolderCount();
      } else {
        // A file the configuration turns away gets no node and is not counted. AcceptFile also
        // fills fileSizes, which Process reads below, so the two calls belong to the same entry.
        if (configuration && !configuration->AcceptFile(entry, fileSizes, false)) continue;
        // Imported files are made detached first. Whether they go into the folder or below a
        // "[Files]" node depends on its sub-folders, and those are known only after the last
        // entry.
        if (imported) importedFiles.push_back(CreateChild(nullptr, root, H::htFile, entry));
        else CreateChild(self, root, H::htFile, entry, &added);
        if (files) files->Process(fileSizes, entry);
      }
      if (added.size() >= AddedBatch) tellAdded();
    }
    tellAdded();
    if (!importedFiles.empty() && !stopped()) ListImportedFiles(importedFiles);
  } catch (const EOSError& e) {
    tellAdded();
    TDebug::LogException(e);
    TFolderStates now = GetFolderState();
    // With error code 3 the folder is taken out of the tree and its totals out of the ancestors. A
    // files node stands for its folder, so its parent goes. Roots, imports and comparison dummies
    // stay, as do nodes that failed with another code.
    if (e.ErrorCode == 3 && !now.Contains(F::fsIsRoot) && !now.Contains(F::fsIsXMLImport) &&
        !now.Contains(F::fsIsDummyForComparison)) {
      if (GetHierarchicalObjectType() == H::htFileCollection) {
        if (Ref<IFolderData> parent = GetParentFolder()) parent->RemoveFromTree(true);
      } else {
        RemoveFromTree(true);
      }
    }
    // Leaves before the recount: the accumulator holds just the entries up to the failure, and
    // taking it for the whole would shrink the folder.
    return;
  }
  // Read again, because a rescan or a removal may have begun during the listing. Their own
  // bookkeeping would clash with new totals from here.
  TFolderStates now = GetFolderState();
  if (recount && !now.Contains(F::fsScanning) && !now.Contains(F::fsRemoving))
    SetNewSize(Ref<IHierarchicalBase>(accumulator));
}

// Lists the files read by an import and tells the observers one by one. The folder's totals came
// with the import, so they are not added to the folder or its ancestors again.
void TCustomFolderData::ListImportedFiles(const std::vector<Ref<IFolderData>>& pFiles) {
  IHierarchicalRoot* root = LiveRoot();
  if (!root) return;
  Ref<IFolderData> self(this);
  // Beside sub-folders the files go below a "[Files]" node, which holds their totals.
  Ref<IFolderData> holder = self;
  if (HasChildOfType(H::htFolder)) {
    holder = GetFilesNode();
    if (!holder) holder = CreateChild(self, root, H::htFileCollection, nullptr);
  }
  auto* node = AsFolderNode(holder);
  for (const Ref<IFolderData>& file : pFiles) {
    // The link is set first, because AddSizesLocally recognizes a listed child by its parent.
    // False means link only: no list is changed and no total moves.
    file->SetParentFolder(holder, false);
    if (!node) {
      holder->AddChild(file);
      continue;
    }
    node->AddChildLocally(file);
    // A files node made just now starts at zero and has to gather its totals. The folder itself
    // must not, since it would count every file twice.
    if (holder != self) node->AddSizesLocally(Ref<IHierarchicalBase>(file));
    NotifyRootObservers(root, Ref<IHierarchicalObject>(file), TElementOperation::tvoAdd);
  }
}

bool TCustomFolderData::HasChildOfType(THierarchicalObjectType pType) {
  TReadLock lock(fLock);
  if (!fSubItems) return false;
  return std::any_of(fSubItems->Items().begin(), fSubItems->Items().end(),
                     [pType](const Ref<IFolderData>& pChild) { return pChild->GetHierarchicalObjectType() == pType; });
}

// In a compared tree the folder count is no guide: folders found only on the other side are in the
// list but left out of the counts. There the children are looked at themselves.
bool TCustomFolderData::HasSubFolders() {
  TRootStates states = LiveRoot() ? LiveRoot()->GetState() : TRootStates{};
  if (states.Contains(TRootState::rsCompared) && !states.Contains(TRootState::rsScanning))
    return IsExpandable() && HasChildOfType(H::htFolder);
  return GetFoldersBelow() > 0;
}

// Cheap tests come first, the lock last. Without the option to show files, or on a root that is
// not live, a folder with nothing but files cannot be opened.
bool TCustomFolderData::IsExpandable() {
  if (GetHierarchicalObjectType() == H::htFile) return false;
  if (GetFoldersBelow() > 0) return true;
  if (!FilesInTreeOption() || !RootHasState(TRootState::rsLive)) return false;
  if (GetFilesBelow() > 0) return true;
  TReadLock lock(fLock);
  return fSubItems && fSubItems->GetCount() > 0;
}

// Replaces the compression state with what the attributes say; unset attributes mean not
// compressed. ClearForRescan relies on this to drop the states gathered from the children.
TCompressionStates TCustomFolderData::SetAttributes(TAttributes pAttributes) {
  StoreAttributes(pAttributes);
  TCompressionStates states = !pAttributes.IsUnset() && (pAttributes.Value & CompressedAttribute) != 0
                                  ? TCompressionStates{TCompressionState::compr_yes}
                                  : TCompressionStates{TCompressionState::compr_no};
  StoreCompression(states);
  return states;
}

// Counts one new folder in this node and in all nodes above. Returns this node's new count, not
// the root's.
int64_t TCustomFolderData::IncFolderCount() {
  int64_t count = AddToFolders(1);
  if (Ref<IFolderData> parent = GetParentFolder()) parent->IncFolderCount();
  return count;
}

void TCustomFolderData::ChangeFolderCount(int64_t pDelta) {
  AddToFolders(pDelta);
  if (Ref<IFolderData> parent = GetParentFolder())
    if (TCustomFolderData* node = AsFolderNode(parent)) node->ChangeFolderCount(pDelta);
}

// A folder that holds files and now has sub-folders too needs a "[Files]" node that stands for its
// own files. It is left out while the root is scanning or comparing, as the numbers still move.
// The node starts with a copy of the folder's values, which are those of its files as long as no
// sub-folder has added any.
void TCustomFolderData::CheckCreateFilesNode() {
  IHierarchicalRoot* root = LiveRoot();
  if (!root) return;
  TFolderStates states = GetFolderState();
  TRootStates rootStates = root->GetState();
  if (states.Contains(F::fsScanning) || states.Contains(F::fsRemoving) || GetFilesBelow() <= 0 ||
      rootStates.Contains(TRootState::rsScanning) || rootStates.Contains(TRootState::rsComparing) || GetFilesNode())
    return;
  CreateChild(Ref<IFolderData>(this), root, H::htFileCollection, Ref<IHierarchicalBase>(this));
}

// Puts the child into the list and counts it in this node alone. The caller carries the count
// upward after the lock is gone. State test and insertion share one lock with the removal's taking
// of the list, so a child cannot slip into a branch whose children were already collected.
TCustomFolderData::TListing TCustomFolderData::ListChild(const Ref<IFolderData>& pChild) {
  if (!pChild) return {};
  THierarchicalObjectType type = pChild->GetHierarchicalObjectType();
  const bool counts = type == H::htFolder && !RootHasState(TRootState::rsImported);
  TListing listing;
  {
    TWriteLock lock(fLock);
    if (GetFolderState().Contains(F::fsRemoving)) return {}; // a branch on its way out counts nothing more
    if (!fSubItems) fSubItems = Make<TSubFolderList>();
    fSubItems->Add(pChild);
    if (type == H::htFileCollection) fSubItems->SetFilesNode(pChild);
    // FirstWithFiles marks the step from no sub-folder to one in a folder with files. With 5 files
    // the first sub-folder brings the count to 1 and gives true; the second brings it to 2 and
    // gives false. An imported tree has its counts from the import and adds none.
    if (counts) listing = {true, AddToFolders(1) == 1 && GetFilesBelow() > 0};
  }
  return listing;
}

// Runs without this node's lock, as it goes up to the ancestors, may create a node and calls the
// observers.
void TCustomFolderData::ChildFolderCounted(bool pFirstWithFiles) {
  if (Ref<IFolderData> parent = GetParentFolder()) parent->IncFolderCount();
  if (pFirstWithFiles) CheckCreateFilesNode();
}

void TCustomFolderData::AddChild(const Ref<IFolderData>& pChild) {
  if (TListing listing = ListChild(pChild); listing.Counted) ChildFolderCounted(listing.FirstWithFiles);
}

// Takes the child out of the list and its values out of this node and its ancestors. Does nothing
// on a node without a live root or without children.
void TCustomFolderData::RemoveChild(const Ref<IFolderData>& pChild) {
  if (!LiveRoot() || !pChild) return;
  {
    TReadLock lock(fLock);
    if (!fSubItems || fSubItems->GetCount() == 0) return;
  }
  // The child's statistics stay in the sum (they leave it only by the subtraction below).
  if (TCustomFolderData* child = AsFolderNode(pChild);
      child && (child->fStatisticsFlags.load(std::memory_order_acquire) & ReachedParent) && StatisticsSummedOnDemand() &&
      !GetFolderState().Contains(F::fsRemoving))
    SumStatistics();
  // A child already marked fsRemoving is not subtracted here: its own removal decides about that,
  // and doing it in both places would take the values away twice.
  if (!pChild->GetFolderState().Contains(F::fsRemoving)) SubSizesOf(Ref<IHierarchicalBase>(pChild), true);
  {
    TWriteLock lock(fLock);
    if (fSubItems && fSubItems->GetCount() > 0) fSubItems->Remove(pChild);
  }
  // A "[Files]" node without files has no reason to stay and removes itself, unless it stands for
  // the other side of a comparison. Nothing is left to subtract, hence false.
  if (GetHierarchicalObjectType() == H::htFileCollection && GetFilesBelow() <= 0 &&
      !GetFolderState().Contains(F::fsIsDummyForComparison) && GetParent())
    RemoveFromTree(false);
}

// Order matters: the old parent sums while the link still leads to it, then the link changes, and
// only then is ReachedParent cleared. With pUpdate false, lists and totals are the caller's task.
void TCustomFolderData::SetParentFolder(const Ref<IFolderData>& pFolder, bool pUpdate) {
  ParentSumsStatistics();
  Ref<IHierarchicalElement> old = ExchangeParent(Ref<IHierarchicalElement>(pFolder));
  // Under a new parent the node's statistics reach it only by an addition.
  fStatisticsFlags.fetch_and(static_cast<uint8_t>(~ReachedParent));
  if (!pUpdate) return;
  Ref<IFolderData> self(this);
  if (pFolder) pFolder->AddChild(self);
  Ref<IFolderData> oldFolder = Query<IFolderData>(old);
  if (!oldFolder) return;
  oldFolder->RemoveChild(self);
  // The old branch counted this folder itself when it was added; it goes with the move.
  if (GetHierarchicalObjectType() == H::htFolder && !RootHasState(TRootState::rsImported))
    if (TCustomFolderData* node = AsFolderNode(oldFolder)) node->ChangeFolderCount(-1);
  if (pFolder) pFolder->AddSizesOf(Ref<IHierarchicalBase>(this));
}

// An item's statistics as they stand: copies of the arrays and buckets of the program's own
// classes, the objects themselves otherwise.
struct TCustomFolderData::TItemSizes {
  struct TArray {
    Ref<ICustomAssocSizeArray> Array;
    bool Copied = false;
    TCustomAssocSizeArray::TEntries Entries;

    void Take(Ref<ICustomAssocSizeArray> pArray) {
      Array = std::move(pArray);
      if (auto* own = dynamic_cast<TCustomAssocSizeArray*>(Array.Get())) {
        Entries = own->CopyEntries();
        Copied = true;
      }
    }
    // A sign of 1 adds, -1 subtracts. The copy is merged when both sides are of the program's own
    // class. If target and source are the same object, or one is of another class, the array's own
    // method does the work.
    void ChangeIn(const Ref<ICustomAssocSizeArray>& pInto, int pSign) const {
      if (!pInto || !Array) return;
      auto* into = dynamic_cast<TCustomAssocSizeArray*>(pInto.Get());
      if (into && Copied && pInto.Get() != Array.Get()) into->MergeEntries(Entries, pSign);
      else if (pSign > 0) pInto->AddArray(Array);
      else pInto->SubArray(Array);
    }
  };

  explicit TItemSizes(const Ref<IHierarchicalBase>& pItem) : Totals(TotalsOf(pItem)) {
    TItemStatistics item = StatisticsOf(pItem);
    Extensions.Take(std::move(item.Extensions));
    Users.Take(std::move(item.Users));
    Ages = std::move(item.Ages);
    if (auto* own = dynamic_cast<TFileAgeDistribution*>(Ages.Get())) {
      AgeCounts = own->Counts();
      AgesCopied = true;
    }
  }
  void ChangeAgesIn(const Ref<IFileAgeDistribution>& pInto, int pSign) const {
    if (!pInto || !Ages) return;
    auto* into = dynamic_cast<TFileAgeDistribution*>(pInto.Get());
    if (into && AgesCopied && pInto.Get() != Ages.Get()) into->MergeCounts(AgeCounts, pSign);
    else if (pSign > 0) pInto->AddDistribution(Ages);
    else pInto->SubDistribution(Ages);
  }

  TTotals Totals;
  TArray Extensions, Users;
  Ref<IFileAgeDistribution> Ages;
  bool AgesCopied = false;
  std::vector<TFileAgeDistribution::TCounts> AgeCounts;
};

// Adds or takes away the item's statistics in this node alone. The node is summed first, so the
// change meets the full sum; a change made to a part would be mixed up with the children counted
// later.
void TCustomFolderData::ChangeStatistics(const Ref<IHierarchicalBase>& pItem, const TItemSizes& pSizes, int pSign) {
  SumStatistics();
  Ref<ICustomAssocSizeArray> extensions, users;
  Ref<IFileAgeDistribution> ages;
  {
    TReadLock lock(fLock);
    extensions = fStatistics.Extensions;
    users = fStatistics.Users;
    ages = fStatistics.Ages;
  }
  // For a subtraction the distribution of an imported folder is fetched if it was not loaded yet,
  // as the item's values are contained in it.
  if (pSign < 0 && !ages) ages = GetFileAgeDistribution();
  if (!extensions && !users && !ages) return;
  // Happens when ClearForRescan subtracts a node from itself. Emptying gives the right result,
  // while subtracting an array from itself would change it during its own reading.
  if (pItem.Get() == static_cast<IHierarchicalBase*>(this)) {
    // Taking a node's statistics out of itself empties them.
    if (extensions) extensions->Clear();
    if (users) users->Clear();
    if (ages) ages->Clear();
    return;
  }
  pSizes.Extensions.ChangeIn(extensions, pSign);
  pSizes.Users.ChangeIn(users, pSign);
  pSizes.ChangeAgesIn(ages, pSign);
}

void TCustomFolderData::AddSizesOf(const Ref<IHierarchicalBase>& pItem) {
  if (!pItem) return;
  AddSizesOf(pItem, TItemSizes(pItem));
}

// Goes up to the root first and changes the nodes on the way back, so an ancestor has the new
// values before its descendants do. With pAncestors false only this node changes. A parent of
// another class gets the item itself and reads the values again.
void TCustomFolderData::AddSizesOf(const Ref<IHierarchicalBase>& pItem, const TItemSizes& pSizes, bool pAncestors) {
  if (Ref<IFolderData> parent = pAncestors ? GetParentFolder() : nullptr) {
    if (TCustomFolderData* node = AsFolderNode(parent)) node->AddSizesOf(pItem, pSizes);
    else parent->AddSizesOf(pItem);
  }
  ChangeStatistics(pItem, pSizes, 1);
  const TTotals& t = pSizes.Totals;
  if (pAncestors) {
    OfferDates(pItem);
  } else if (auto* object = dynamic_cast<TBaseHierarchicalObject*>(pItem.Get())) {
    RaiseDatesLocally(object->StoredLastAccessDate(), object->StoredLastChangeDate());
  } else {
    RaiseDatesLocally(pItem->GetLastAccessDate(), pItem->GetLastChangeDate());
  }
  AddTotals(t.Size, t.Allocated, t.Files, t.Folders, t.Compression, t.LongPaths);
}

// Moves bytes in this node and all ancestors without touching statistics, counts or dates. The
// chain holds references, so an ancestor that is removed meanwhile stays valid until the loop is
// done.
void TCustomFolderData::ShiftBytes(int64_t pSize, int64_t pAllocated) {
  std::vector<Ref<TCustomFolderData>> chain{Ref<TCustomFolderData>(this)};
  while (TCustomFolderData* parent = AsFolderNode(chain.back()->GetParentFolder())) chain.emplace_back(parent);
  // Ancestors first, as every total travels; the totals are atomics, so no lock is needed for a
  // change that touches nothing else.
  for (auto node = chain.rbegin(); node != chain.rend(); ++node) {
    (*node)->AddToSize(pSize);
    (*node)->AddToAllocated(pAllocated);
  }
}

void TCustomFolderData::AddTotals(int64_t pSize, int64_t pAllocated, int64_t pFiles, int64_t pFolders,
                                  int64_t pCompression, bool pLongPaths) {
  TWriteLock lock(fLock);
  AddToSize(pSize);
  AddToAllocated(pAllocated);
  AddToFiles(pFiles);
  AddToFolders(pFolders);
  // The bits of all items gather and a subtraction does not take them back: 1 and 2 give 3, also
  // after one of the two items has left. A rescan starts afresh through SetAttributes.
  if (pCompression > 0) fCompression.fetch_or(static_cast<uint8_t>(pCompression & 3), std::memory_order_relaxed);
  if (pLongPaths) ExchangeFolderStates({F::fsContainsLongPaths}, {});
}

namespace {

// An array that can change places with another: only this node holds it and it has no entry,
// not even a key that fell to zero.
bool UnusedArray(const Ref<ICustomAssocSizeArray>& pOwn, const Ref<ICustomAssocSizeArray>& pOther) {
  // Two missing arrays may change places as well. With just one missing, a swap would leave one of
  // the nodes without statistics it is expected to gather.
  if (!pOwn || !pOther) return !pOwn && !pOther;
  auto* own = dynamic_cast<TCustomAssocSizeArray*>(pOwn.Get());
  auto* other = dynamic_cast<TCustomAssocSizeArray*>(pOther.Get());
  // A second holder would go on reading an array that now belongs to another node, so the count
  // must be 1. The key tables must match, because the entries are ids into them.
  return own && other && typeid(*own) == typeid(*other) && own->RefCount() == 1 && own->GetCount(false) == 0 &&
         own->GetKeyTable() == other->GetKeyTable();
}

bool UnusedAges(const Ref<IFileAgeDistribution>& pOwn, const Ref<IFileAgeDistribution>& pOther) {
  if (!pOwn || !pOther) return !pOwn && !pOther;
  auto* own = dynamic_cast<TFileAgeDistribution*>(pOwn.Get());
  auto* other = dynamic_cast<TFileAgeDistribution*>(pOther.Get());
  // Buckets are told apart by index, so both sides need the same ages and the same reference date
  // for an index to mean the same range after the swap.
  return own && other && own->RefCount() == 1 && own->IsEmpty() && own->GetFileAges() == other->GetFileAges() &&
         own->GetReferenceDate() == other->GetReferenceDate();
}

} // namespace

// Hands the files gathered in a detached node over to this one without merging entry by entry,
// then resets the collector for the next folder. False means nothing was changed and the caller
// has to add the values in the ordinary way. Totals reach this node only, not its ancestors.
bool TCustomFolderData::TakeFilesLocally(TCustomFolderData& pFiles) {
  if (&pFiles == this || pFiles.GetParent()) return false;
  // A node that sums on demand and holds nothing yet takes the statistics packed, and pFiles
  // empties its own to collect the next folder's files.
  TStatistics emptied;
  {
    TWriteLock lock(fLock);
    TWriteLock filesLock(pFiles.fLock); // a detached node: no other lock nests with it
    TStatistics& own = fStatistics;
    TStatistics& theirs = pFiles.fStatistics;
    const bool empty = (fStatisticsFlags.load(std::memory_order_acquire) & SumOnDemand) && !own.Extensions &&
                       !own.Users && !own.Ages && !fPacked;
    // The fast way for a new folder: the statistics become one block and the collector keeps its
    // arrays. Those are remembered here and cleared after both locks are released.
    if (empty && (fPacked = Pack(theirs)) != nullptr) {
      emptied = theirs;
    } else {
      if (!UnusedArray(own.Extensions, theirs.Extensions) || !UnusedArray(own.Users, theirs.Users) ||
          !UnusedAges(own.Ages, theirs.Ages))
        return false;
      // The collector receives this node's empty arrays in exchange and can go on gathering into
      // them without making new ones.
      std::swap(own, theirs);
    }
  }
  if (emptied.Extensions) emptied.Extensions->Clear();
  if (emptied.Users) emptied.Users->Clear();
  if (emptied.Ages) emptied.Ages->Clear();
  const TTotals t = TotalsOf(Ref<IHierarchicalBase>(&pFiles));
  RaiseDatesLocally(pFiles.StoredLastAccessDate(), pFiles.StoredLastChangeDate());
  AddTotals(t.Size, t.Allocated, t.Files, t.Folders, t.Compression, t.LongPaths);
  // What a new "[Files]" node starts with.
  pFiles.StoreSize(0);
  // These follow the reading of the totals above; reset earlier, the folder would have received
  // zeros.
  pFiles.StoreAllocated(0);
  pFiles.StoreFiles(0);
  pFiles.StoreFolders(0);
  pFiles.StoreCompression({TCompressionState::compr_no});
  pFiles.StoreLastAccessDate(TKivFileTime());
  pFiles.StoreLastChangeDate(TKivFileTime());
  pFiles.ExchangeFolderStates({}, {F::fsContainsLongPaths});
  return true;
}

// Adds an item's values to this node and leaves the ancestors alone. A scan uses such steps to
// finish a folder before its totals go one level up.
void TCustomFolderData::AddSizesLocally(const Ref<IHierarchicalBase>& pItem) {
  if (!pItem) return;
  TCustomFolderData* item = dynamic_cast<TCustomFolderData*>(pItem.Get());
  if (!item || item == this) {
    AddSizesOf(pItem, TItemSizes(pItem), false);
    return;
  }
  // A child listed here reaches this node; its statistics are added now only when this node
  // holds its sum already, else they count when the sum is made. Anything else adds them to
  // what the node holds.
  const bool listed = item->GetParent().Get() == static_cast<IHierarchicalElement*>(this);
  TStatistics target;
  {
    TStatistics fresh;
    const bool summed = StatisticsSummedOnDemand();
    // Arrays are prepared for an item that is not listed here, since no later sum would find it
    // among the children. They are made before the lock and fill just the kinds the node has none
    // of.
    if (summed && !listed) fresh = StatisticsFor(LiveRoot());
    TWriteLock lock(fLock);
    if (listed) item->fStatisticsFlags.fetch_or(ReachedParent);
    if (!listed || !(fStatisticsFlags.load(std::memory_order_acquire) & SumOnDemand)) {
      if (!fStatistics.Extensions) fStatistics.Extensions = fresh.Extensions;
      if (!fStatistics.Users) fStatistics.Users = fresh.Users;
      if (!fStatistics.Ages) fStatistics.Ages = fresh.Ages;
      target = fStatistics;
    }
  }
  // For a listed child of a node that has not summed yet the target is empty, and the call returns
  // at once. Its statistics stay with it until they are asked for.
  item->AddSubtreeStatisticsTo(target);
  const TTotals t = TotalsOf(pItem);
  RaiseDatesLocally(item->StoredLastAccessDate(), item->StoredLastChangeDate());
  AddTotals(t.Size, t.Allocated, t.Files, t.Folders, t.Compression, t.LongPaths);
}

void TCustomFolderData::AddOwnAllocatedLocally() {
  if (const int64_t own = OwnAllocated(); own != 0) AddTotals(0, own, 0, 0, 0, false);
}

// The folder's own storage is kept in blocks of 512 bytes. Going from 16 blocks to 8 gives (8 -
// 16) * 512 = -4096, which the folder and all ancestors receive. The casts are needed, as an
// unsigned difference would wrap to a huge positive number.
void TCustomFolderData::ChangeOwnAllocated(int64_t pBytes) {
  const uint32_t blocks = OwnBlocksOf(pBytes);
  const int64_t delta = (static_cast<int64_t>(blocks) - static_cast<int64_t>(fOwnBlocks.exchange(blocks))) * 512;
  if (delta == 0 || GetFolderState().Contains(F::fsRemoving)) return;
  ShiftBytes(0, delta);
  NotifyRootObservers(LiveRoot(), Ref<IHierarchicalObject>(this), TElementOperation::tvoChanged);
}

// Dates that are not plausible are ignored, so one file with a broken time stamp does not set the
// date of the whole branch.
void TCustomFolderData::RaiseDatesLocally(TKivFileTime pLastAccess, TKivFileTime pLastChange) {
  if (IsPlausibleDate(pLastAccess)) RaiseLastAccessDate(pLastAccess);
  if (IsPlausibleDate(pLastChange)) RaiseLastChangeDate(pLastChange);
}

// The result of ListChild is dropped on purpose of the caller's bookkeeping: no ancestor counts
// the child yet and no "[Files]" node is made. The count goes up later as part of this node's
// totals.
void TCustomFolderData::AddChildLocally(const Ref<IFolderData>& pChild) {
  ListChild(pChild);
}

// Creates a child during a scan without walking up the tree. Folders start without statistics
// objects, files take the ordinary way. If this node is being removed the child is marked too and
// not listed, but it is still returned, so the caller needs no null test.
Ref<IFolderData> TCustomFolderData::CreateChildLocally(const Ref<IHierarchicalBase>& pEntry) {
  IHierarchicalRoot* root = LiveRoot();
  H type = pEntry && pEntry->IsFolder() ? H::htFolder : H::htFile;
  Ref<IFolderData> child = type == H::htFolder ? Ref<IFolderData>(Make<TFolderData>(TSummedOnDemand{}, root, pEntry))
                                               : CreateChild(nullptr, root, type, pEntry);
  Ref<IFolderData> self(this);
  child->SetParentFolder(self, false);
  if (GetFolderState().Contains(F::fsRemoving)) child->ChangeFolderStatesInterlocked({F::fsRemoving}, {});
  AddChildLocally(child);
  if (pEntry) NotifyRootObservers(root, Ref<IHierarchicalObject>(child), TElementOperation::tvoAdd);
  return child;
}

// Takes the item out of the ancestors first and out of this node last. When a node subtracts
// itself, its values must still be whole while the ancestors read them, because the step for the
// node itself empties its statistics.
void TCustomFolderData::SubSizesOf(const Ref<IHierarchicalBase>& pItem, bool pNotify) {
  IHierarchicalRoot* root = LiveRoot();
  if (!root || !pItem) return;
  Ref<IFolderData> parent = GetParentFolder();
  if (parent) parent->SubSizesOf(pItem, pNotify);
  TItemSizes sizes(pItem);
  const TTotals& t = sizes.Totals;
  ChangeStatistics(pItem, sizes, -1);
  OfferDates(pItem);
  {
    TWriteLock lock(fLock);
    AddToSize(-t.Size);
    AddToAllocated(-t.Allocated);
    int64_t files = AddToFiles(-t.Files);
    AddToFolders(-t.Folders);
    TFolderStates states = GetFolderState();
    // A file count below 0 shows that more was taken out than had been counted, and it is set back
    // to 0. Not so at the root or in nodes of a comparison, where the count stays as computed.
    if (files < 0 && parent && !states.Contains(F::fsCreatedForComparison) && !states.Contains(F::fsIsDummyForComparison))
      StoreFiles(0);
  }
  if (pNotify) NotifyRootObservers(root, Ref<IHierarchicalObject>(this), TElementOperation::tvoChanged);
}

// Exchanges old values for new ones in a single walk up the tree, so observers get one notice per
// node and do not see the state in between. The folder count does not change, as both sides stand
// for files alone.
void TCustomFolderData::ReplaceSizes(const Ref<IHierarchicalBase>& pOld, const TItemSizes& pOldSizes,
                                     const Ref<IHierarchicalBase>& pNew, const TItemSizes& pNewSizes) {
  IHierarchicalRoot* root = LiveRoot();
  if (Ref<IFolderData> parent = GetParentFolder()) {
    if (TCustomFolderData* node = AsFolderNode(parent)) {
      node->ReplaceSizes(pOld, pOldSizes, pNew, pNewSizes);
    } else {
      parent->SubSizesOf(pOld, true);
      parent->AddSizesOf(pNew);
    }
  }
  ChangeStatistics(pOld, pOldSizes, -1);
  ChangeStatistics(pNew, pNewSizes, 1);
  OfferDates(pNew);
  {
    const TTotals& o = pOldSizes.Totals;
    const TTotals& n = pNewSizes.Totals;
    TWriteLock lock(fLock);
    // Adding the difference avoids a moment in which the node would show neither value: from 100
    // to 130 the size grows by 30 in one step.
    AddToSize(n.Size - o.Size);
    AddToAllocated(n.Allocated - o.Allocated);
    if (AddToFiles(n.Files - o.Files) < 0) StoreFiles(0);
    if (n.Compression > 0) fCompression.fetch_or(static_cast<uint8_t>(n.Compression & 3), std::memory_order_relaxed);
  }
  if (root) NotifyRootObservers(root, Ref<IHierarchicalObject>(this), TElementOperation::tvoChanged);
}

// Gives the folder new totals for its own files and passes the difference upward. Where the files
// are counted depends on the node: in its "[Files]" node, in a new one, or in the folder itself
// when it has no sub-folders.
void TCustomFolderData::SetNewSize(const Ref<IHierarchicalBase>& pNewData) {
  if (!pNewData || GetFolderState().Contains(F::fsRemoving)) return;
  IHierarchicalRoot* root = LiveRoot();
  if (!root) return;
  // The new values without a folder count: only the folder's own files are replaced.
  Ref<TCustomFolderData> fresh;
  if (Ref<IFolderData> data = Query<IFolderData>(pNewData)) {
    fresh = CreateCopy(data);
  } else {
    fresh = Make<TFolderData>(nullptr, root, false, nullptr);
    fresh->StoreSize(pNewData->GetSize());
    fresh->StoreAllocated(pNewData->GetAllocated());
    fresh->StoreFiles(pNewData->GetPlainValue(VT(V::vt_Files)));
    fresh->StoreLastChangeDate(pNewData->GetLastChangeDate());
    fresh->StoreLastAccessDate(pNewData->GetLastAccessDate());
  }
  fresh->SetFolderCount(0);
  if (GetHierarchicalObjectType() == H::htFolder) {
    // Sub-folders beside the files: the files' own node takes the new values, and its ancestors,
    // this folder among them, get the difference from there.
    if (Ref<IFolderData> files = GetFilesNode()) {
      files->SetNewSize(Ref<IHierarchicalBase>(fresh));
      return;
    }
    if (HasChildOfType(H::htFolder)) {
      TFolderStates states = GetFolderState();
      if (states.Contains(F::fsScanning) || states.Contains(F::fsRemoving) ||
          fresh->GetPlainValue(VT(V::vt_Files)) <= 0)
        return;
      TDebug::Log("TCustomFolderData.SetNewSize(): Creating [Files] in a folder with subfolders as there are now files in it: " +
                  GetFullPath());
      // The node takes the values of the files; the folder and its ancestors get them added.
      CreateChild(Ref<IFolderData>(this), root, H::htFileCollection, Ref<IHierarchicalBase>(fresh));
      AddSizesOf(Ref<IHierarchicalBase>(fresh));
      return;
    }
    // The folder's totals are its files and its own blocks.
    fresh->StoreAllocated(fresh->GetAllocated() + OwnAllocated());
  }
  // A copy, because the old values have to stay fixed while the walk changes this very node.
  Ref<TCustomFolderData> old = CreateCopy(Ref<IFolderData>(this));
  old->SetFolderCount(0);
  if (GetFolderState().Contains(F::fsRemoving) ||
      TSizeDataComparer::Equals(Ref<IMetaDataFormatter>(old), Ref<IMetaDataFormatter>(fresh),
                                TSizeDataComparer::DefaultCompareTypes()))
    return;
  // Differences in dates or other columns alone do not start a walk. Only size, size on storage or
  // file count do.
  if (old->GetSize() == fresh->GetSize() && old->GetAllocated() == fresh->GetAllocated() &&
      old->GetPlainValue(VT(V::vt_Files)) == fresh->GetPlainValue(VT(V::vt_Files)))
    return;
  ReplaceSizes(Ref<IHierarchicalBase>(old), TItemSizes(Ref<IHierarchicalBase>(old)), Ref<IHierarchicalBase>(fresh),
               TItemSizes(Ref<IHierarchicalBase>(fresh)));
  if (GetHierarchicalObjectType() == H::htFileCollection && GetFilesBelow() <= 0 &&
      !GetFolderState().Contains(F::fsIsDummyForComparison) && GetParent()) {
    TDebug::Log("TCustomFolderData.SetNewSize(): Disposing [Files] node as there are no files in it: " + GetFullPath());
    RemoveFromTree(false);
  }
}

// Marks what lies below as fsRemoving, so that the scan threads leave it. With pWait it returns
// once no scan is working in the branch, which a caller needs before it resets values the threads
// still write.
void TCustomFolderData::StopChildScans(bool pWait) {
  // A level at a time from a list of its own: a tree thousands of folders deep must not take as
  // many stack frames.
  std::vector<Ref<IFolderData>> pending;
  StopScansOfChildren(pending);
  while (!pending.empty()) {
    Ref<IFolderData> next = std::move(pending.back());
    pending.pop_back();
    if (TCustomFolderData* node = AsFolderNode(next)) node->StopScansOfChildren(pending);
  }
  if (pWait)
    while (IsPending()) std::this_thread::sleep_for(StopPollInterval);
}

void TCustomFolderData::StopScansOfChildren(std::vector<Ref<IFolderData>>& pPending) {
  IHierarchicalRoot* root = LiveRoot();
  if (!root) return;
  TRootStates states = root->GetState();
  bool active = states.Contains(TRootState::rsInitializing) || states.Contains(TRootState::rsScanning) ||
                states.Contains(TRootState::rsComparing);
  // A disposed root without a running scan has no threads to stop.
  if (states.Contains(TRootState::rsDisposed) && !active) return;
  bool finished = GetFolderState().Contains(F::fsSubFolderScanningFinished);
  // Nothing is at work any more below a finished folder during a scan. Without a running scan the
  // children are marked all the same, but the walk does not go deeper, as the next line in the
  // loop shows.
  if (states.Contains(TRootState::rsScanning) && finished) return;
  std::vector<Ref<IFolderData>> children;
  {
    TReadLock lock(fLock);
    if (fSubItems) children = fSubItems->Items();
  }
  for (Ref<IFolderData>& child : children) {
    child->ChangeFolderStatesInterlocked({F::fsRemoving}, {});
    if (finished || child->GetHierarchicalObjectType() == H::htFile) continue;
    if (AsFolderNode(child)) pPending.push_back(std::move(child));
  }
}

// Tells whether a scan still works in this branch. A "no" found by asking all children is stored
// as fsSubFolderScanningFinished, so later calls answer from the flag. During cancellation it is
// false, even for a folder that is still marked as scanning.
bool TCustomFolderData::IsPending() {
  TFolderStates states = GetFolderState();
  if (states.Contains(F::fsSubFolderScanningFinished)) return false;
  IHierarchicalRoot* root = LiveRoot();
  if (!root || states.Contains(F::fsRemoving) || states.Contains(F::fsDisposed)) return false;
  if (!root->GetState().Contains(TRootState::rsScanning)) return false;
  // A finished folder without sub-folders is pending for nobody; every folder of a scan asks as it
  // finishes, so the root's token (shared by all threads) is asked only where the answer depends on it.
  if (!states.Contains(F::fsScanning) && !HasSubFolders()) return false;
  auto* indicator = CachedCast<ICancellationIndicator>(root);
  if (!indicator || indicator->IsCancellationRequested()) return false;
  if (states.Contains(F::fsScanning)) return true;
  auto start = std::chrono::steady_clock::now();
  Ref<IEnumerator<Ref<IHierarchicalElement>>> children = GetEnumerator();
  while (children->MoveNext()) {
    if (auto* node = CachedCast<TCustomFolderData>(children->GetCurrent().Get()); node && node->IsPending()) return true;
    // After 250 ms the question is broken off and answered with yes, unless the node has finished
    // or is going by now. A wrong yes leads to another question later; a wrong no would let the
    // branch be treated as complete.
    if (std::chrono::steady_clock::now() - start > PendingBudget) {
      TFolderStates now = GetFolderState();
      return !now.Contains(F::fsRemoving) && !now.Contains(F::fsSubFolderScanningFinished);
    }
  }
  ExchangeFolderStates({F::fsSubFolderScanningFinished}, {});
  return false;
}

// First half of a removal: marks the node, tells the observers, settles the totals and hands over
// its children. False when there is no live root or another thread has removed the node already;
// the caller must then leave it alone. On true, LeaveTree has to follow once the children are
// gone.
bool TCustomFolderData::BeginRemoval(bool pSubtractFromParent, Ref<IFolderData>& pParent,
                                     std::vector<Ref<IFolderData>>& pChildren) {
  IHierarchicalRoot* root = LiveRoot();
  if (!root) return false;
  if (ChangeFolderStatesInterlocked({F::fsRemoving}, {})) StopChildScans(false);
  // Of several threads removing the same node, the one that sets fsDisposed goes on. Without it
  // the totals would be subtracted and the observers told more than once.
  if (!ChangeFolderStatesInterlocked({F::fsDisposed}, {})) return false;
  // A disposed root's tree goes as a whole: no sum is read any more.
  if (!root->GetState().Contains(TRootState::rsDisposed)) ParentSumsStatistics();
  NotifyRootObservers(root, Ref<IHierarchicalObject>(this), TElementOperation::tvoRemove);
  if (TMetaDataCache* cache = ExistingMetaDataCache()) cache->Clear();
  pParent = GetParentFolder();
  if (pSubtractFromParent && pParent) {
    // The node itself leaves the ancestors' folder counts with what lies below it.
    if (GetHierarchicalObjectType() == H::htFolder) {
      TWriteLock lock(fLock);
      // A node's folder count does not contain the node itself. With 3 folders below, it is raised
      // to 4 here, so that the subtraction takes all 4 from each ancestor.
      AddToFolders(1);
    }
    pParent->SubSizesOf(Ref<IHierarchicalBase>(this), true);
  }
  Ref<TSubFolderList> children;
  {
    TWriteLock lock(fLock);
    // The list leaves the node under the lock, so from here on nobody finds children in it. They
    // are taken apart without the lock, because their removal calls observers.
    children = std::move(fSubItems);
  }
  if (children) pChildren = children->TakeAll();
  return true;
}

// Expects that BeginRemoval has succeeded for pNode and that the parent and children are those it
// returned. Each node leaves the tree after all of its children.
void TCustomFolderData::RemoveBranch(Ref<TCustomFolderData> pNode, Ref<IFolderData> pParent,
                                     std::vector<Ref<IFolderData>> pChildren) {
  // Depth first with a stack of its own: a deep branch must not overflow the thread's stack.
  struct TFrame {
    Ref<TCustomFolderData> Node;
    Ref<IFolderData> Parent;
    std::vector<Ref<IFolderData>> Children;
    size_t Next = 0;
  };
  std::vector<TFrame> stack(1);
  stack.back().Node = std::move(pNode);
  stack.back().Parent = std::move(pParent);
  stack.back().Children = std::move(pChildren);
  while (!stack.empty()) {
    TFrame& top = stack.back();
    if (top.Next < top.Children.size()) {
      Ref<IFolderData> child = std::move(top.Children[top.Next++]);
      TCustomFolderData* node = AsFolderNode(child);
      if (!node) {
        child->RemoveFromTree(false);
        continue;
      }
      TFrame frame;
      frame.Node = Ref<TCustomFolderData>(node);
      // Pushing may move the stack's memory, after which the reference to the top frame is no
      // longer valid. The loop therefore starts again instead of using it. A child another thread
      // has begun to remove is left to that thread.
      if (node->BeginRemoval(false, frame.Parent, frame.Children)) stack.push_back(std::move(frame));
      continue;
    }
    // Node and parent are moved out before the frame is popped, so they outlive it for the last
    // step.
    Ref<TCustomFolderData> node = std::move(top.Node);
    Ref<IFolderData> parent = std::move(top.Parent);
    stack.pop_back();
    node->LeaveTree(parent, true);
  }
}

namespace {
// Below this many folders one thread takes a disposed tree apart faster than several start.
constexpr int64_t ParallelRemovalFolders = 20000;
constexpr unsigned MaxRemovalThreads = 16;
} // namespace

// Takes a large tree of a disposed root apart on several threads. False means that nothing was
// begun and the caller has to remove the tree on its own thread; true also covers the case that
// another thread was already at it.
bool TCustomFolderData::RemoveDisposedTreeInParallel() {
  IHierarchicalRoot* root = LiveRoot();
  // The standard library may report 0 when it cannot tell the number of cores; that falls under
  // the test for fewer than 2 threads and leads to the ordinary removal.
  unsigned threads = std::min(std::thread::hardware_concurrency(), MaxRemovalThreads);
  if (!root || !root->GetState().Contains(TRootState::rsDisposed) || threads < 2 ||
      GetFoldersBelow() < ParallelRemovalFolders)
    return false;
  struct TBranch {
    Ref<TCustomFolderData> Node;
    Ref<IFolderData> Parent;
    std::vector<Ref<IFolderData>> Children;
    int64_t Folders = 0;
  };
  auto begin = [](const Ref<TCustomFolderData>& pNode, std::vector<TBranch>& pInto) {
    TBranch branch;
    branch.Node = pNode;
    branch.Folders = pNode->GetFoldersBelow();
    if (!pNode->BeginRemoval(false, branch.Parent, branch.Children)) return;
    pInto.push_back(std::move(branch));
  };
  // The largest branches are split (their nodes begin here, leave last) until enough pieces,
  // none too large, are ready for the threads; every node still begins before its children
  // and leaves after them.
  std::vector<TBranch> opened;
  std::vector<TBranch> pieces;
  std::vector<Ref<IFolderData>> others;
  begin(Ref<TCustomFolderData>(this), pieces);
  // A tree read from a file was built on one thread, so its nodes lie in one heap arena: threads
  // freeing them all wait on that arena's lock, and one thread alone is faster (0.35 s against
  // 0.25 s for a 1,000,000-file scan file).
  if (pieces.size() == 1 && std::any_of(pieces.front().Children.begin(), pieces.front().Children.end(), [](const Ref<IFolderData>& pChild) {
        return pChild->GetFolderState().Contains(F::fsIsXMLImport);
      })) {
    TBranch& whole = pieces.front();
    RemoveBranch(std::move(whole.Node), std::move(whole.Parent), std::move(whole.Children));
    return true;
  }
  // With 8 threads and 100,000 folders a branch above 100,000 / 64 = 1562 folders is split
  // further, until 256 pieces are there. The lower limit of 256 folders keeps small trees from
  // being cut into crumbs.
  const int64_t largest = std::max<int64_t>(GetFoldersBelow() / (threads * 8), 256);
  const size_t wanted = threads * 32;
  auto larger = [](const TBranch& a, const TBranch& b) { return a.Folders < b.Folders; };
  std::make_heap(pieces.begin(), pieces.end(), larger);
  // The heap keeps the largest piece in front, so splitting ends as soon as that one is small
  // enough.
  while (!pieces.empty() && pieces.size() < wanted && pieces.front().Folders > largest) {
    std::pop_heap(pieces.begin(), pieces.end(), larger);
    TBranch split = std::move(pieces.back());
    pieces.pop_back();
    for (Ref<IFolderData>& child : split.Children) {
      if (TCustomFolderData* node = AsFolderNode(child)) {
        begin(Ref<TCustomFolderData>(node), pieces);
        std::push_heap(pieces.begin(), pieces.end(), larger);
      } else {
        others.push_back(std::move(child));
      }
    }
    split.Children.clear();
    opened.push_back(std::move(split));
  }
  std::atomic<size_t> next{0};
  // A failure is reported on the caller's thread, as a removal on one thread would report it.
  RunOnThreads(threads, [&] {
    // The counter gives each piece to exactly one thread. Relaxed order is enough, as the pieces
    // are complete before the threads start and are not resized while they run.
    for (size_t i; (i = next.fetch_add(1, std::memory_order_relaxed)) < pieces.size();) {
      TBranch& piece = pieces[i];
      RemoveBranch(std::move(piece.Node), std::move(piece.Parent), std::move(piece.Children));
    }
  });
  for (Ref<IFolderData>& other : others) other->RemoveFromTree(false);
  // A node was opened before the nodes split from its children, so going backwards lets the deeper
  // ones leave first. RunOnThreads has to be through with the pieces before this.
  for (auto it = opened.rbegin(); it != opened.rend(); ++it) it->Node->LeaveTree(it->Parent, true);
  return true;
}

void TCustomFolderData::RemoveFromTree(bool pSubtractFromParent) {
  // The pages of a whole large tree that went are given back at once, not after the next scan.
  struct TReturnPages {
    // Decided before the removal, while the state and the folder count can still be read; the
    // destructor then acts after the tree is gone, whichever return was taken.
    bool Whole;
    ~TReturnPages() {
      if (Whole) ReturnFreedHeapPages();
    }
  } pages{GetFolderState().Contains(F::fsIsRoot) && GetFoldersBelow() >= ParallelRemovalFolders};
  // The parallel way subtracts nothing from a parent, so it is not tried when that was asked for.
  if (!pSubtractFromParent && RemoveDisposedTreeInParallel()) return;
  Ref<IFolderData> parent;
  std::vector<Ref<IFolderData>> children;
  if (!BeginRemoval(pSubtractFromParent, parent, children)) return;
  RemoveBranch(Ref<TCustomFolderData>(this), std::move(parent), std::move(children));
}

// Unlike a removal, unloading keeps the values: the ancestors go on counting a branch whose nodes
// are freed to save memory. Observers get no removal notice from here.
void TCustomFolderData::Unload(bool pRemoveFromTree, bool pUnlinkFromParent) {
  if (pRemoveFromTree) {
    RemoveFromTree(true);
    return;
  }
  TFolderStates before = GetFolderState();
  // Both states are set in one step, and the thread that changed them does the work. Setting
  // fsRemoving also keeps ListChild from adding children to a node that is being emptied.
  if (before.Contains(F::fsDisposed) || !ExchangeFolderStates({F::fsRemoving, F::fsDisposed}, {})) return;
  if (!LiveRoot()) return;
  // The totals above stay, and so do the statistics: a parent that sums them does so now, while
  // the branch is still there.
  ParentSumsStatistics();
  if (TMetaDataCache* cache = ExistingMetaDataCache()) cache->Clear();
  std::vector<Ref<IFolderData>> children;
  {
    TReadLock lock(fLock);
    if (fSubItems) children = fSubItems->Items();
  }
  if (!children.empty()) StopChildScans(false);
  {
    TWriteLock lock(fLock);
    children = fSubItems ? fSubItems->TakeAll() : std::vector<Ref<IFolderData>>();
    fSubItems = nullptr;
  }
  // Unloaded after the lock: the children call out (caches, observers) as they go.
  for (auto it = children.rbegin(); it != children.rend(); ++it) (*it)->Unload(false, false);
  Ref<IFolderData> parent = GetParentFolder();
  // The parent keeps this branch's totals: what the end of the scan still moves (the bytes of
  // files with several names) moves from or to the parent.
  fUnloadedInto = parent;
  LeaveTree(parent, pUnlinkFromParent);
  // The answer is not needed. The question lets the parent find out that its last unfinished child
  // is gone and note that it is finished.
  if (TCustomFolderData* node = AsFolderNode(parent)) node->IsPending();
}

// Adds two consequences to the change of state, both only when something did change, so repeated
// calls neither count twice nor offer a folder again.
bool TCustomFolderData::ChangeFolderStatesInterlocked(TFolderStates pInclude, TFolderStates pExclude) {
  bool changed = TTreeNode::ChangeFolderStatesInterlocked(pInclude, pExclude);
  // A folder that only the compared scan holds was counted in its ancestors when it was placed
  // in the tree; it counts for none of them.
  if (changed && GetHierarchicalObjectType() == H::htFolder &&
      (pInclude.Contains(F::fsIsDummyForComparison) || pExclude.Contains(F::fsIsDummyForComparison)))
    if (TCustomFolderData* parent = AsFolderNode(GetParentFolder()))
      parent->ChangeFolderCount(pInclude.Contains(F::fsIsDummyForComparison) ? -1 : 1);
  // A finished folder is offered to the unloader, provided export actions are present. IsPending
  // is asked last, as it may have to look through the children.
  if (changed && (pInclude.Contains(F::fsSubFolderScanningFinished) || pExclude.Contains(F::fsScanning)) &&
      TDataModelUnloader::ExportActionsPresent() && !IsPending())
    TDataModelUnloader::OfferFinishedFolder(*this);
  return changed;
}

void TCustomFolderData::Dispose() { RemoveFromTree(SubtractOnDispose()); }

// Brings a folder back to the state before its scan. Waits until no thread works below it, takes
// its values out of the ancestors, then empties it. The node stays listed, and the ancestors go on
// counting it as a folder.
void TCustomFolderData::ClearForRescan() {
  StopChildScans(true);
  if (!LiveRoot()) return;
  // What leaves the ancestors below is the sum the node holds from now on; what the rescan
  // finds reaches them by an addition, not through a parent's sum.
  ParentSumsStatistics();
  fStatisticsFlags.fetch_and(static_cast<uint8_t>(~ReachedParent));
  SumStatistics();
  // A folder with sub-folders but no files still counts them in its ancestors, and an empty one
  // its own blocks: its listing counts them again.
  if (GetFilesBelow() > 0 || GetFoldersBelow() > 0 || GetAllocated() != 0)
    SubSizesOf(Ref<IHierarchicalBase>(this), false);
  Ref<TSubFolderList> children;
  Ref<IFileAgeDistribution> ages;
  {
    // The children are detached and the totals zeroed in one locked step, but disposed afterwards:
    // their removal calls out and reaches for this node again.
    TWriteLock lock(fLock);
    children = std::move(fSubItems);
    StoreSize(0);
    StoreAllocated(0);
    StoreFiles(0);
    StoreFolders(0);
    ages = fStatistics.Ages;
  }
  if (children) children->Dispose();
  // Setting the attributes to themselves looks idle, but it resets the compression state, which
  // had gathered the bits of the old contents.
  SetAttributes(GetAttributes());
  if (ages) ages->Clear();
  ExchangeFolderStates({}, {F::fsSubFolderScanningFinished, F::fsContainsLongPaths, F::fsDummySubFoldersAdded});
}

// The root decides when two names are equal, so lookups follow the rules of the scanned file
// system. A root without a comparer is an error, not a reason to compare in some other way.
Ref<IStringEqualityComparer> TCustomFolderData::RootComparer() {
  IHierarchicalRoot* root = LiveRoot();
  auto* comparer = dynamic_cast<IStringEqualityComparer*>(root);
  if (!comparer) throw EInvalidOperation("Root did not return a comparer. Path: " + (root ? root->ToString() : std::string()));
  return Ref<IStringEqualityComparer>(comparer);
}

// An empty name matches the first child of the type. The caller passes either a copy of the
// children or the list itself under its lock.
Ref<IFolderData> TCustomFolderData::FindChild(const std::vector<Ref<IFolderData>>& pChildren, const std::string& pName,
                                              THierarchicalObjectType pType, IStringEqualityComparer& pComparer) {
  for (const Ref<IFolderData>& child : pChildren) {
    if (!child) throw EInvalidOperation("Enumerator returned a null value. Path: " + GetFullPath());
    if (child->GetHierarchicalObjectType() != pType) continue;
    if (pName.empty() || pComparer.Equals(child->GetObjectName(), pName)) return child;
  }
  return nullptr;
}

// Finds a child by name and type and creates it on request. The first search runs on a copy
// without the lock; a second one under the write lock catches a child that another thread added in
// between.
Ref<IHierarchicalElement> TCustomFolderData::GetSubFolder(const std::string& pSubFolderName, bool pCreate,
                                                          THierarchicalObjectType pType) {
  IHierarchicalRoot* root = LiveRoot();
  const bool filesNode = GetHierarchicalObjectType() == H::htFileCollection;
  if (!root || (filesNode && pType == H::htFolder)) return nullptr;
  Ref<IStringEqualityComparer> comparer;
  std::vector<Ref<IFolderData>> children;
  {
    TReadLock lock(fLock);
    if (fSubItems) children = fSubItems->Items();
  }
  if (!children.empty()) {
    comparer = RootComparer();
    if (Ref<IFolderData> found = FindChild(children, pSubFolderName, pType, *comparer)) return Ref<IHierarchicalElement>(found);
  }
  // Files below a "[Files]" node are searched, and if asked for also created, there, so that they
  // do not end up directly in the folder.
  if (pType == H::htFile && !filesNode)
    if (Ref<IFolderData> files = GetFilesNode()) return files->GetSubFolder(pSubFolderName, pCreate, pType);
  TFolderStates states = GetFolderState();
  if (!pCreate || states.Contains(F::fsScanning) || states.Contains(F::fsRemoving)) return nullptr;
  Ref<IFolderData> self(this);
  if (pType == H::htFileCollection) {
    // A folder's totals equal those of its files as long as it has no folders below. Otherwise a
    // copy would bring the sub-folders' sizes into the files node, so it starts empty.
    Ref<IHierarchicalBase> source = GetFoldersBelow() > 0 ? nullptr : Ref<IHierarchicalBase>(this);
    return Ref<IHierarchicalElement>(CreateChild(self, root, H::htFileCollection, source));
  }
  if (!comparer) comparer = RootComparer();
  // Created detached and before the lock, because making a node does a good deal of work. If the
  // second search finds a match, this node is dropped unused.
  Ref<IFolderData> created = CreateChild(nullptr, root, pType, nullptr);
  dynamic_cast<TBaseHierarchicalObject&>(*created).SetValue(VT(V::vt_Name), TVariant(pSubFolderName));
  Ref<IFolderData> result;
  bool added = false, firstWithFiles = false;
  {
    TWriteLock lock(fLock);
    if (fSubItems) result = FindChild(fSubItems->Items(), pSubFolderName, pType, *comparer);
    if (!result) {
      result = created;
      created->SetParentFolder(self, false);
      // A folder that started to go meanwhile does not list the new node. It is returned with its
      // parent set, but no count changes and nobody is told.
      if (!GetFolderState().Contains(F::fsRemoving)) {
        if (!fSubItems) fSubItems = Make<TSubFolderList>();
        fSubItems->Add(created);
        added = true;
        if (pType == H::htFolder) firstWithFiles = AddToFolders(1) == 1 && GetFilesBelow() > 0;
      }
    }
  }
  if (added) {
    if (pType == H::htFolder) ChildFolderCounted(firstWithFiles);
    NotifyRootObservers(root, Ref<IHierarchicalObject>(created), TElementOperation::tvoAdd);
  }
  return Ref<IHierarchicalElement>(result);
}

Ref<IFolderData> TCustomFolderData::CreateChild(const Ref<IHierarchicalBase>& pEntry) {
  return CreateChild(Ref<IFolderData>(this), LiveRoot(), pEntry && pEntry->IsFolder() ? H::htFolder : H::htFile, pEntry);
}

// Drops the stored value of one column, so that the next query fetches it again. The recursion
// takes as many stack frames as the branch is deep.
void TCustomFolderData::InvalidateMetaData(const TShellColumnId& pColumn, bool pRecursive) {
  if (TMetaDataCache* cache = ExistingMetaDataCache()) cache->Remove(pColumn);
  if (!pRecursive) return;
  Ref<IEnumerator<Ref<IHierarchicalElement>>> children = GetEnumerator();
  while (children->MoveNext())
    if (auto child = Query<IFolderData>(children->GetCurrent())) child->InvalidateMetaData(pColumn, true);
}

// Serves the columns that users add for single age ranges, extensions, extension groups or owners.
// None means that the node has no such statistics; 0 means that it has them, but nothing for this
// entry.
int64_t TCustomFolderData::StatisticsValue(const TShellColumnId& pColumn) {
  const TGUID& family = pColumn.FormatId;
  const TShellColumnId measured = TNodeValues::PercentBaseColumn();
  if (family == TStatisticsColumns::FileAgesFormatId()) {
    Ref<IFileAgeDistribution> ages = GetFileAgeDistribution();
    if (!ages) return TPlainValue::None;
    // For file ages the property id is the bucket's index. It can lie outside the current ages, in
    // which case the column shows 0.
    auto index = static_cast<int32_t>(pColumn.PropertyId);
    if (index < 0 || index >= ages->GetCount()) return 0;
    Ref<IBasicSizeData> item = ages->GetItem(index);
    if (!item) return 0;
    // Size is what is measured if the percent base column is no view type at all.
    TViewType v = V::vt_Size;
    TMetaDataHelperEx::AsViewType(measured, v);
    return v == V::vt_Files ? item->GetFiles() : v == V::vt_Allocated ? item->GetAllocated() : item->GetSize();
  }
  const bool users = family == TStatisticsColumns::UserFormatId();
  Ref<ICustomAssocSizeArray> array = users ? GetUserSizeArray() : GetExtensionSizeArray();
  if (!array) return TPlainValue::None;
  std::string key;
  // For the other families the property id is a number under which the options keep the actual
  // key, such as an extension. An id the options do not know gives 0.
  if (!GetHierarchicalDataOptions()->TryGetCustomColumnName(pColumn.PropertyId, key)) return 0;
  if (family == TStatisticsColumns::ExtensionGroupFormatId()) {
    Ref<IFileTypeGroupsProvider> provider;
    if (!TKivGlobalContainer::TryResolve<IFileTypeGroupsProvider>(provider) || !provider) return 0;
    Ref<IFileTypeGroups> groups = provider->CurrentFileTypeGroups();
    Ref<IFileTypeGroup> group = groups ? groups->FindByCaption(key) : nullptr;
    return group ? TExtensionSizeArray::CalculateSizeDataForGroup(array, group, measured, groups) : 0;
  }
  Ref<IBasicSizeData> found;
  if (!array->TryGetValue(key, found)) return 0;
  return array->GetValue(key, measured);
}

// Counts the items directly in the folder. The "[Files]" node is an entry of the list but stands
// for its files: 3 sub-folders and a node with 10 files give 4 + 10 - 1 = 13.
int64_t TCustomFolderData::DirectItems() {
  if (GetFoldersBelow() == 0) return GetFilesBelow();
  int64_t count = 0;
  Ref<IFolderData> files;
  {
    TReadLock lock(fLock);
    if (fSubItems) {
      count = fSubItems->GetCount();
      files = fSubItems->GetFilesNode();
    }
  }
  if (files) count += files->GetPlainValue(VT(V::vt_Files)) - 1;
  return count;
}

// Gives the raw number of a column: dates as file times, ratios scaled as GetFormattedValue
// expects them, and None where there is no number. Fields of the node answer first, the statistics
// and the root next, the cache last, since a cache query may read from disk.
int64_t TCustomFolderData::GetPlainValue(const TShellColumnId& pColumn) {
  if (pColumn == TKivColumns::CompressionState()) return static_cast<int64_t>(GetCompression().Mask());
  if (pColumn == TKivColumns::ChildCount()) return DirectItems();
  if (pColumn == TKivColumns::ItemCount()) return GetFoldersBelow() + GetFilesBelow();
  if (TStatisticsColumns::IsStatisticsColumn(pColumn)) return StatisticsValue(pColumn);
  TViewType v;
  if (TMetaDataHelperEx::AsViewType(pColumn, v)) {
    const int64_t size = GetSize();
    const int64_t allocated = GetAllocated();
    switch (v) {
    case V::vt_Size: return size;
    case V::vt_Allocated: return allocated;
    case V::vt_Files: return GetFilesBelow();
    case V::vt_Folders: return GetFolderState().Contains(F::fsIsDummyForComparison) ? 0 : GetFoldersBelow();
    case V::vt_Percent: return TNodeValues::PercentOfParent(*this);
    // Compressed or sparse files can occupy less than their size. Size 10,000 on 4,096 bytes would
    // give a negative waste and counts as 0.
    case V::vt_Wasted: return std::max<int64_t>(0, allocated - size);
    // Adds 1,024 bytes per file: 3 files of 5,000 bytes in total give 8,072.
    case V::vt_CDSize: return size + std::llround(static_cast<double>(GetFilesBelow()) * 1024.0);
    case V::vt_LastChange: return static_cast<int64_t>(GetLastChangeDate().Date);
    case V::vt_LastAccess: return static_cast<int64_t>(GetLastAccessDate().Date);
    case V::vt_CreationDate: return static_cast<int64_t>(GetCreationDate().Date);
    case V::vt_Attributes: return static_cast<int32_t>(GetAttributes().Value);
    case V::vt_CompressionRate: return TNodeValues::CompressionRate(size, allocated);
    case V::vt_AverageFileSize: {
      int64_t files = GetFilesBelow();
      return files == 0 ? 0 : std::llround(static_cast<double>(size) / static_cast<double>(files));
    }
    case V::vt_CurrentDate: return static_cast<int64_t>(TKivFileTime::Now().Date);
    case V::vt_SizeChange: return std::llround(TNodeValues::SizeChange(*this, TSizeFormat::Plain()));
    case V::vt_SizeChangePercent: return TNodeValues::SizeChangePercent(*this);
    case V::vt_PathLength: return static_cast<int64_t>(Utf16Length(GetFormattedString(VT(V::vt_DisplayPath))));
    case V::vt_ErrorCode: {
      // Without a cache no error was stored. The test avoids creating a cache just to find that
      // out.
      if (!ExistingMetaDataCache()) return 0;
      TVariant value = CacheValue(pColumn, false, false);
      return value.IsNumeric() ? value.AsInt64() : 0;
    }
    case V::vt_DirLevel: {
      // Counted up the parents in a loop (asked of each parent in turn, the call would nest as deep
      // as the tree), stopping at the first folder whose level a walk down the tree gives.
      int64_t level = 0;
      Ref<TCustomFolderData> node(this);
      for (;;) {
        if (int64_t known = 0; TKnownDirLevel::Find(node.Get(), known)) return level + known;
        TVariant stored;
        if (node->TryGetCachedValue(pColumn, stored) && stored.IsNumeric()) return level + stored.AsInt64();
        Ref<IHierarchicalElement> parent = node->GetParent();
        if (!parent || node->GetFolderState().Contains(F::fsIsRoot)) return level;
        // A "[Files]" node does not count as a level, so a file below it has the same depth as a
        // file directly in the folder. A node in A, with A in the root, gets 1 for A and 1 for the
        // root, thus 2.
        if (parent->GetHierarchicalObjectType() != H::htFileCollection) ++level;
        auto* folder = CachedCast<TCustomFolderData>(parent.Get());
        if (!folder) return level + parent->GetPlainValue(pColumn);
        node = Ref<TCustomFolderData>(folder);
      }
    }
    default: break;
    }
  }
  if (pColumn.FormatId == TKivColumns::RootFormatId()) {
    IHierarchicalRoot* root = LiveRoot();
    return root ? root->GetPlainValue(pColumn) : TPlainValue::None;
  }
  // The value is fetched from outside only on a live root. The path without the name is an
  // exception, as it follows from the tree alone.
  TVariant value = CacheValue(pColumn, RootHasState(TRootState::rsLive) || pColumn == VT(V::vt_PathWithoutName));
  if (value.VarType() == TVarType::varFileTime) return static_cast<int64_t>(value.FileTimeValue());
  if (!value.IsNumeric()) return TPlainValue::None;
  // A text or an oversized number can count as numeric and still fail to convert. The column then
  // has no number, rather than the whole query failing.
  try {
    return value.AsInt64();
  } catch (const Exception&) {
    return TPlainValue::None;
  }
}

// The number as shown in the chosen unit. A node being removed gives 0, since its parent and root
// may already be gone.
double TCustomFolderData::GetFormattedValue(const TShellColumnId& pColumn, const TSizeFormat& pSizeFormat) {
  if (GetFolderState().Contains(F::fsRemoving)) return 0;
  TViewType v;
  if (TMetaDataHelperEx::AsViewType(pColumn, v)) {
    switch (v) {
    case V::vt_Percent:
    case V::vt_CompressionRate:
    case V::vt_SizeChangePercent:
    // These are kept as whole numbers multiplied by Scale and become fractions again here, so 0.5
    // stands for one half.
    case V::vt_Cost: return static_cast<double>(GetPlainValue(pColumn)) / TNodeValues::Scale;
    case V::vt_SizeChange: return TNodeValues::SizeChange(*this, pSizeFormat);
    default: break;
    }
    // Not values of a folder node: 0 in an ordinary tree, while asking for them in a compared tree
    // is an error of the caller.
    if (v == V::vt_SizeChangeLastWeek || v == V::vt_SizeChangeLastMonth || v == V::vt_FilesChange) {
      if (!RootHasState(TRootState::rsCompared)) return 0;
      throw EInvalidArgumentValue("pViewType", TMetaDataHelperEx::GetDisplayName(pColumn),
                                  "TCustomFolderData.GetFormattedValue: Unexpected View Type ");
    }
    int64_t value = TNodeValues::MeasuredValue(*this, pColumn);
    return TNodeValues::IsSizeLike(pColumn) ? pSizeFormat.FormatValue(value) : static_cast<double>(value);
  }
  int64_t value = GetPlainValue(pColumn);
  // A statistics column has no unit of its own. It measures whatever the percent column is based
  // on, so that decides whether the number is scaled as a size.
  return TNodeValues::IsSizeLike(TNodeValues::PercentBaseColumn()) ? pSizeFormat.FormatValue(value)
                                                                     : static_cast<double>(value);
}

// The text of a column. An empty string stands for "no value", and a missing value must not appear
// as 0. Without a live root only the name is left to tell.
std::string TCustomFolderData::GetFormattedString(const TShellColumnId& pColumn) {
  IHierarchicalRoot* root = LiveRoot();
  if (!root) return pColumn == VT(V::vt_Name) ? GetObjectName() : std::string();
  TViewType v;
  const bool viewType = TMetaDataHelperEx::AsViewType(pColumn, v);
  const bool isRoot = GetFolderState().Contains(F::fsIsRoot);
  // While the root is still starting, its totals and properties are not there yet. The columns let
  // through need no more than the name, the path or the error.
  if (isRoot && root->GetState().Contains(TRootState::rsInitializing)) {
    if (!viewType) return {};
    switch (v) {
    case V::vt_Files:
    case V::vt_Error:
    case V::vt_Name:
    case V::vt_DisplayPath:
    case V::vt_FullPath:
    case V::vt_PathWithoutName:
    case V::vt_DisplayPathWithoutName:
    case V::vt_ProtocolPrefix:
    case V::vt_PathDelimiter: break;
    default: return {};
    }
  }
  const TSizeFormat sizeFormat = GetSizeDataFormat();
  if (pColumn.FormatId == TKivColumns::RootFormatId()) return root->GetFormattedString(pColumn);
  if (TStatisticsColumns::IsStatisticsColumn(pColumn)) {
    int64_t value = GetPlainValue(pColumn);
    if (value == TPlainValue::None) return {};
    if (TNodeValues::PercentBaseColumn() == VT(V::vt_Files))
      return Format("%.0n", {static_cast<double>(value)}) + " " + LoadResString("Files");
    return sizeFormat.Format(value);
  }
  if (!viewType) {
    if (pColumn == TKivColumns::ChildCount() || pColumn == TKivColumns::ItemCount())
      return Format("%.0n", {static_cast<double>(GetPlainValue(pColumn))});
    TVariant value = CacheValue(pColumn, root->GetState().Contains(TRootState::rsLive));
    if (pColumn == TKivColumns::ReparsePointTag())
      return value.IsNumeric() ? ReparseTagToString(static_cast<uint32_t>(value.AsInt64())) : LoadResString("(none)");
    return FormatVariantForColumn(value, pColumn);
  }
  auto dateText = [](TKivFileTime pDate) { return pDate.IsValid() ? pDate.ToString(true) : std::string(); };
  switch (v) {
  case V::vt_Name: return GetObjectName();
  case V::vt_Title: return isRoot ? root->GetFormattedString(pColumn) : GetObjectName();
  case V::vt_FullPath: return GetFullPath();
  case V::vt_DisplayPath: return isRoot ? root->GetFormattedString(pColumn) : GetFullPath();
  case V::vt_PathDelimiter:
  case V::vt_ProtocolPrefix: return root->GetFormattedString(pColumn);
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
    // The share of a parent that is still being scanned would change with each file, so the field
    // stays blank until then.
    if (parent && parent->GetFolderState().Contains(F::fsScanning)) return {};
    return TNodeValues::PercentText(GetFormattedValue(pColumn, sizeFormat), sizeFormat.Decimals);
  }
  case V::vt_LastChange: return dateText(GetLastChangeDate());
  case V::vt_LastAccess: return dateText(GetLastAccessDate());
  case V::vt_CreationDate: return dateText(GetCreationDate());
  case V::vt_CurrentDate: return dateText(TKivFileTime::Now());
  case V::vt_Attributes: return GetAttributes().IsUnset() ? std::string() : TAttributesHelper::ToString(GetAttributes());
  case V::vt_Extension:
  case V::vt_MD5:
  case V::vt_SHA256:
  case V::vt_OfficeLastSaveDate:
  case V::vt_FileType:
  case V::vt_Version: return {};
  case V::vt_CompressionRate: {
    double ratio = GetFormattedValue(pColumn, sizeFormat);
    // Outside 0 to 1 the ratio says nothing useful, for example when the files take more room on
    // storage than their size, and the field stays empty.
    if (ratio < 0 || ratio > 1) return {};
    return TSizeFormat::FormatPercent(ratio * 100.0, sizeFormat.Decimals, sizeFormat.IncludeUnit);
  }
  case V::vt_DirLevel:
  case V::vt_PathLength:
  case V::vt_DirLevelAbsolute: return Format("%.0n", {static_cast<double>(GetPlainValue(pColumn))});
  case V::vt_Error: return TNodeValues::ErrorText(*this, CacheValue(pColumn, false, false));
  case V::vt_ErrorCode: return TNodeValues::ErrorCodeText(GetPlainValue(pColumn));
  case V::vt_SizeChange: return root->GetState().Contains(TRootState::rsCompared) ? FormatSizeDifference(sizeFormat) : std::string();
  case V::vt_SizeChangePercent: return TNodeValues::SizeChangePercentText(*this, sizeFormat.Decimals);
  case V::vt_LongHintText: return GetHintText();
  case V::vt_NameWithoutExtension: return TPath::RemoveFileExtension(GetObjectName());
  case V::vt_Owner:
  case V::vt_Permissions:
  case V::vt_UserFullName:
  case V::vt_UserComment:
  case V::vt_InheritPermissions:
  case V::vt_OwnPermissions:
    if (root->GetState().Contains(TRootState::rsNoOwnerInformation)) return {};
    if (v == V::vt_UserFullName || v == V::vt_UserComment) {
      // Full name and comment are looked up by account, so the owner's text is fetched first
      // through this same method. Without an owner there is nothing to look up.
      std::string owner = GetFormattedString(VT(V::vt_Owner));
      if (owner.empty()) return {};
      return v == V::vt_UserFullName ? TUser::GetUserFullName(owner) : TUser::GetUserComment(owner);
    }
    break;
  default: break;
  }
  bool query = root->GetState().Contains(TRootState::rsLive) || v == V::vt_PathWithoutName;
  TVariant value = CacheValue(pColumn, query);
  if (value.IsNull() || value.IsEmpty()) return {};
  return value.IsArray() ? VarArrayToStr(value, ", ") : value.AsString();
}

// ---- TFileGroupData --------------------------------------------------------------------------

TFileGroupData::TFileGroupData(const Ref<IFolderData>& pParentFolder, IHierarchicalRoot* pRoot,
                               const Ref<IHierarchicalBase>& pAssignFrom)
    : TCustomFolderData(pParentFolder, pRoot, false, nullptr) {
  if (auto source = Query<IFolderData>(pAssignFrom)) {
    CopyValuesFrom(source);
    SetFolderCount(0);
    // The folder's own blocks stay the folder's.
    StoreAllocated(GetAllocated() - OwnAllocated());
    SetOwnAllocated(0);
  }
  StoreName(LoadResString("[Files]"));
  SetAttributes(TAttributes(0));
}

// Moves the file nodes that were listed directly in the folder below this node. Observers see each
// file leave its old place first, since its parent changes with the move.
void TCustomFolderData::TakeOverFileNodes() {
  Ref<IFolderData> parent = GetParentFolder();
  if (!parent || parent->GetPlainValue(VT(V::vt_Files)) <= 0) return;
  Ref<ISimpleList<Ref<IFolderData>>> list = parent->GetSubItems();
  if (!list) return;
  std::vector<Ref<IFolderData>> files;
  if (TCustomFolderData* node = AsFolderNode(parent)) {
    // Collected under the folder's lock and moved afterwards, because each move changes that very
    // list and takes the lock for writing.
    TReadLock lock(node->fLock);
    for (const Ref<IFolderData>& child : node->fSubItems ? node->fSubItems->Items() : std::vector<Ref<IFolderData>>())
      if (child->GetHierarchicalObjectType() == H::htFile) files.push_back(child);
  }
  IHierarchicalRoot* root = LiveRoot();
  Ref<IFolderData> self(this);
  for (const Ref<IFolderData>& file : files) {
    NotifyRootObservers(root, Ref<IHierarchicalObject>(file), TElementOperation::tvoRemove);
    // The move takes the file out of the folder and adds it to this node and, through it, to the
    // folder again. With 300 in both and a file of 100, the folder goes to 200 and back to 300,
    // this node to 400; the subtraction below brings it back to 300.
    file->SetParentFolder(self, true);
    // The copy this node started from held the file already.
    TWriteLock lock(fLock);
    SubSizes(Ref<IMetaDataFormatter>(file), {});
  }
}

std::string TFileGroupData::GetFormattedString(const TShellColumnId& pColumn) {
  TViewType v;
  if (!TMetaDataHelperEx::AsViewType(pColumn, v)) return TCustomFolderData::GetFormattedString(pColumn);
  // One extension or owner for the whole group is shown by name, several as "[multiple]", none as
  // empty text. Keys are asked with true, which is a narrower count than the one UnusedArray takes
  // with false.
  auto single = [](const Ref<ICustomAssocSizeArray>& pArray) -> std::string {
    if (!pArray) return {};
    std::vector<std::string> keys = pArray->GetKeys(true);
    if (keys.empty()) return {};
    if (keys.size() > 1) return LoadResString("[multiple]");
    return pArray->GetFormattedString(keys.front(), TMetaDataHelper::FromViewType(TViewType::vt_Name));
  };
  switch (v) {
  case V::vt_Name:
  case V::vt_Title: return Format(LoadResString("[%d Files]"), {GetFilesBelow()});
  case V::vt_DisplayPath:
    if (GetFolderState().Contains(F::fsRemoving)) return {};
    return NormalizeFolderPath(GetFullPath()) + "*.*";
  case V::vt_Extension: return single(GetExtensionSizeArray());
  case V::vt_Owner: return single(GetUserSizeArray());
  case V::vt_FileType: {
    std::string extension = single(GetExtensionSizeArray());
    // The type name is looked up only for a single extension; the placeholder for several is
    // passed on as it is.
    if (extension.empty() || extension == LoadResString("[multiple]")) return extension;
    return TShellFileTypeInformation::TypeName(extension);
  }
  case V::vt_Permissions:
  case V::vt_InheritPermissions:
  case V::vt_OwnPermissions:
    // The group exists only in the tree and not on disk, so the folder answers for permissions.
    if (Ref<IHierarchicalElement> parent = GetParent()) return parent->GetFormattedString(pColumn);
    return TCustomFolderData::GetFormattedString(pColumn);
  case V::vt_MD5:
  case V::vt_SHA256: return {};
  default: return TCustomFolderData::GetFormattedString(pColumn);
  }
}

// Lets the fill be cancelled together with the scan's root. Without a root, or with one that
// cannot be cancelled, the future runs without an indicator.
static Ref<ICancellationIndicator> RootCancellationIndicator(const Ref<IFolderData>& pNode) {
  Ref<IHierarchicalRoot> root = pNode ? pNode->GetScanRoot() : nullptr;
  auto* indicator = dynamic_cast<ICancellationIndicator*>(root.Get());
  return indicator ? Ref<ICancellationIndicator>(indicator) : nullptr;
}

// The sender is the node being filled, possibly a "[Files]" node, while the folder is the one
// whose children the caller asked for. The two differ when CheckFillFiles has passed the request
// on.
TFillChildrenFuture::TFillChildrenFuture(const Ref<IFolderData>& pSender, const Ref<IFolderData>& pFolder,
                                         const TRecursionLevel& pIncludedObjects, TProc pProc)
    : TFuture<TElements>(RootCancellationIndicator(pSender)), fSender(pSender), fFolder(pFolder), fRoot(pSender->GetScanRoot()),
      fIncludedObjects(pIncludedObjects), fProc(std::move(pProc)) {}

Ref<IFuture<TFillChildrenFuture::TElements>> TFillChildrenFuture::CreateAndQueue(const Ref<IFolderData>& pSender,
                                                                               const Ref<IFolderData>& pFolder,
                                                                               const TRecursionLevel& pIncludedObjects,
                                                                               TProc pProc) {
  // The queue gets its own reference, so the work is done even if the caller drops the future.
  auto future = Make<TFillChildrenFuture>(pSender, pFolder, pIncludedObjects, std::move(pProc));
  TWorkerThreadPool::Instance()->AddWorkItem(Ref<IWorkItem>(future.Get()), TPriority::Normal);
  return future;
}

void TFillChildrenFuture::DoWork() {
  // The procedure is moved out of the future, so the node it captured is released when this method
  // ends, not when the last holder lets go of the future. The sender is dropped for the same
  // reason.
  TProc proc = std::move(fProc);
  fProc = nullptr;
  proc();
  fSender = nullptr;
}

// Lists the children that pass the filter and the visibility options, from a snapshot. Does not
// fill anything: what has not been read yet is simply missing.
TFillChildrenFuture::TElements TFillChildrenFuture::GetFilteredResult(const Ref<IFolderData>& pFolder,
                                                                      const TRecursionLevel& pIncludedObjects) {
  std::vector<Ref<IHierarchicalElement>> result;
  Ref<TKivGlobalOptions> global = TKivGlobalOptions::Instance();
  auto* options = dynamic_cast<TKIVVedoZaredGlobalOptions*>(global.Get());
  // A bounded depth is tested here: the children of one node share their depth, which each
  // child would otherwise count up its parents for.
  const TShellColumnId dirLevel = VT(V::vt_DirLevel);
  const bool depthBound =
      pIncludedObjects.MetaData == dirLevel && std::nearbyint(pIncludedObjects.Value) != TRecursionLevel::Unbounded;
  TRecursionLevel rest = pIncludedObjects;
  // The depth test is taken out of the filter passed on, as it is done below. Left in, each child
  // would count its way up to the root.
  if (depthBound) rest.Value = TRecursionLevel::Unbounded;
  auto addFrom = [&](const Ref<IFolderData>& pNode) {
    if (!pNode) return;
    std::optional<int64_t> childLevel;
    auto levelOf = [&](const Ref<IFolderData>& pChild) -> int64_t {
      // As the child's own count: a stored depth first, then its parent's depth plus one step
      // (none below a file collection).
      auto* base = CachedCast<TBaseHierarchicalElement>(pChild.Get());
      const bool ownCount = CachedCast<TCustomFolderData>(pChild.Get()) || CachedCast<TCustomFileData>(pChild.Get());
      TVariant stored;
      // The shortcut holds only for a child that would count its depth itself and really hangs
      // below this node. A stored depth, a root or a child moved elsewhere is asked directly.
      if (!base || !ownCount || (base->TryGetCachedValue(dirLevel, stored) && stored.IsNumeric()) ||
          pChild->GetFolderState().Contains(F::fsIsRoot) || !TGenerics::IsSameObject(pChild->GetParent(), pNode))
        return pChild->GetPlainValue(dirLevel);
      // Worked out for the first child that needs it and used for its siblings. Below a folder of
      // depth 2 they have depth 3, below its "[Files]" node the same depth as that node.
      if (!childLevel)
        childLevel = pNode->GetPlainValue(dirLevel) + (pNode->GetHierarchicalObjectType() == H::htFileCollection ? 0 : 1);
      return *childLevel;
    };
    for (const Ref<IFolderData>& child : pNode->SubItemsSnapshot()) {
      if (!child || !rest.ShouldInclude(Ref<IMetaDataFormatter>(child), false)) continue;
      if (depthBound) {
        const int64_t level = levelOf(child);
        // The bound itself is included: with a value of 3, a child of depth 3 stays and one of
        // depth 4 goes. A child without a known depth is left out.
        if (level == TPlainValue::None || static_cast<double>(level) > pIncludedObjects.Value) continue;
      }
      Ref<IHierarchicalElement> element(child);
      if (options && !options->IHierarchicalElement_IsVisible(element)) continue;
      result.push_back(element);
    }
  };
  if (pFolder) {
    addFrom(pFolder);
    // Files below the "[Files]" node count as the folder's own, so they are listed together with
    // its direct children when files are asked for.
    if (pIncludedObjects.HierarchicalObjectTypes.Contains(H::htFile) && pFolder->GetHierarchicalObjectType() == H::htFolder)
      addFrom(pFolder->GetFilesNode());
  }
  return Make<TDeletionSafeEnumerator<Ref<IHierarchicalElement>>>(std::move(result));
}

} // namespace kiv
