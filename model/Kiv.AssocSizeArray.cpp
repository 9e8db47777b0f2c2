/*
 * Sums sizes, allocated bytes and file counts per key, such as a file type or an owner, while many
 * scan threads add at once. A key text is turned into a number by TSizeArrayKeys, and
 * TAssocSizeStore maps that number to an entry with atomic counters that does not move while its
 * store lives. Adding to an existing entry needs just the array's read lock, and creating one
 * needs the write lock. Arrays that share a key table merge by number, others by text. A
 * generation counter in the store tells when the cached list of non-zero keys is out of date.
 */
#include "model/Kiv.AssocSizeArray.h"

#include "lib/core/Kiv.Exceptions.h"
#include "lib/core/Kiv.Format.h"
#include "lib/concurrency/Kiv.Generics.h"
#include "lib/settings/Kiv.GlobalOptions.Common.h"
#include "lib/core/Kiv.HashUtils.h"
#include "lib/core/Kiv.Resources.h"
#include "lib/io/Kiv.Security.User.h"
#include "lib/core/Kiv.StringUtils.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <mutex>

namespace kiv {

namespace {

using V = TViewType;

TShellColumnId ViewColumn(V pViewType) { return TMetaDataHelper::FromViewType(pViewType); }
// Only the low byte of the property id carries the view type, so anything above it is dropped
// before the cast.
V ViewTypeOf(const TShellColumnId& pColumn) { return static_cast<V>(pColumn.PropertyId & 0xFF); }

// ---- Settings --------------------------------------------------------------------------------

TRuntimeValue<TShellColumnId> gPercentColumn;
TRuntimeValue<std::vector<TColor>> gPalette;
TRuntimeValue<Ref<IFileTypeGroups>> gFileTypeGroups;
// Guards gSliceColor alone: a std::function must not be replaced while another thread calls it.
std::mutex gSliceColorLock;
std::function<bool(const std::string&, TColor&)> gSliceColor;

// Returns an empty palette while no global options exist. GetColorForKey then falls back to color
// 0.
std::vector<TColor> DefaultPalette() {
  if (auto options = TKIVCommonGlobalOptions::Instance()) return options->GetChartColor();
  return {};
}

// ---- Key table -------------------------------------------------------------------------------

std::atomic<uint64_t> gNextTableSerial{1};

// Each scan thread meets the same few keys again and again: a small per-thread cache spares it
// the table's shared lock, which every thread of a root would otherwise hit for every file.
struct TKeyCacheSlot {
  // 0 marks a slot that was never filled, because table serials start at 1.
  uint64_t Serial = 0;
  uint32_t Id = 0;
  std::string Text;
};
struct TOwnerCacheSlot {
  uint64_t Serial = 0;
  uint32_t Uid = 0;
  uint32_t Id = 0;
  // The account name, so that an owner's add reads no text from the table under its lock.
  std::string Text;
};
// Enough that the few dozen keys a scan meets seldom share a slot: a miss takes the table's
// shared lock, whose word all scan threads would write.
constexpr size_t KeyCacheSlots = 256;
thread_local TKeyCacheSlot tKeyCache[KeyCacheSlots];
// Remembers a key as the caller spelled it, so a repeated add skips both normalizing and the
// table. LowerCase is part of the match, since the same text can lead to different ids with and
// without lowering. Id belongs to the normalized key, Name to the original spelling.
struct TRawKeyCacheSlot {
  uint64_t Serial = 0;
  bool LowerCase = false;
  uint32_t Id = 0;
  uint32_t Name = 0;
  std::string Text;
};
thread_local TRawKeyCacheSlot tRawKeyCache[KeyCacheSlots];
thread_local TOwnerCacheSlot tOwnerCache[KeyCacheSlots];

} // namespace

// Ids are positions in fTexts, handed out in order and valid only for this table.
uint32_t TSizeArrayKeys::Intern(std::string_view pText) {
  uint32_t id = 0;
  if (TryFind(pText, id)) return id;
  TWriteLock lock(fLock);
  // TryFind has let go of its read lock, so another thread may have added the text in the
  // meantime. Without this second look one text could get two ids and its sizes would be split.
  if (auto it = fIds.find(pText); it != fIds.end()) return it->second;
  id = static_cast<uint32_t>(fTexts.size());
  const std::string& text = fTexts.emplace_back(pText);
  // The map's key is a view into the stored text, not a copy. fTexts must therefore never move or
  // remove an element.
  fIds.emplace(std::string_view(text), id);
  return id;
}

namespace {

// Each text has two places in a per-thread cache: the few dozen keys of a scan collide in one
// place often enough that every miss, taking the table's shared lock, would cost all threads.
struct TCachePlaces {
  size_t First, Second;
};
TCachePlaces PlacesOf(std::string_view pText) {
  // Both places come from one hash. For a hash of 1000 the first is 1000 % 256 = 232 and the
  // second is (1000 / 256) % 256 = 3.
  const size_t hash = std::hash<std::string_view>{}(pText);
  return {hash % KeyCacheSlots, (hash / KeyCacheSlots) % KeyCacheSlots};
}
// Where a new entry goes: a place that holds nothing of this table, else the second.
template <class TSlot>
TSlot& PlaceForNew(TSlot* pCache, const TCachePlaces& pPlaces, uint64_t pSerial) {
  // Entries of other tables count as free here, so a thread that moves on to another table
  // gradually reuses its slots.
  return pCache[pCache[pPlaces.First].Serial != pSerial ? pPlaces.First : pPlaces.Second];
}

} // namespace

bool TSizeArrayKeys::TryFind(std::string_view pText, uint32_t& pId) {
  const TCachePlaces places = PlacesOf(pText);
  for (size_t place : {places.First, places.Second}) {
    const TKeyCacheSlot& slot = tKeyCache[place];
    // The serial is compared because one thread's cache serves all tables, and the text because
    // different keys can share a place.
    if (slot.Serial == fSerial && slot.Text == pText) {
      pId = slot.Id;
      return true;
    }
  }
  {
    TReadLock lock(fLock);
    auto it = fIds.find(pText);
    // A miss is not cached, because another thread may add the text at any moment.
    if (it == fIds.end()) return false;
    pId = it->second;
  }
  // The slot belongs to this thread, so it is filled after the table's lock has been released.
  TKeyCacheSlot& slot = PlaceForNew(tKeyCache, places, fSerial);
  slot.Serial = fSerial;
  slot.Id = pId;
  slot.Text.assign(pText);
  return true;
}

// Looks only in this thread's cache and does not ask the table. False means "not remembered here",
// and the caller then has to normalize and intern the key itself.
bool TSizeArrayKeys::TryFindRaw(std::string_view pRaw, bool pLowerCase, uint32_t& pId, uint32_t& pName) {
  const TCachePlaces places = PlacesOf(pRaw);
  for (size_t place : {places.First, places.Second}) {
    const TRawKeyCacheSlot& slot = tRawKeyCache[place];
    if (slot.Serial == fSerial && slot.LowerCase == pLowerCase && slot.Text == pRaw) {
      pId = slot.Id;
      pName = slot.Name;
      return true;
    }
  }
  return false;
}

// Both ids must come from this table, as the slot is stamped with its serial and later trusted
// without a check.
void TSizeArrayKeys::RememberRaw(std::string_view pRaw, bool pLowerCase, uint32_t pId, uint32_t pName) {
  TRawKeyCacheSlot& slot = PlaceForNew(tRawKeyCache, PlacesOf(pRaw), fSerial);
  slot.Serial = fSerial;
  slot.LowerCase = pLowerCase;
  slot.Id = pId;
  slot.Name = pName;
  slot.Text.assign(pRaw);
}

const std::string& TSizeArrayKeys::Text(uint32_t pId) {
  TReadLock lock(fLock);
  // The reference outlives the lock, which works because stored texts stay in place. An id outside
  // the table throws std::out_of_range.
  return fTexts.at(pId);
}

namespace {

// The thread's cache slot of an owner of a table, filled on a miss.
TOwnerCacheSlot& OwnerSlot(TSizeArrayKeys& pKeys, uint64_t pSerial, uint32_t pUid,
                           std::unordered_map<uint32_t, uint32_t>& pOwners, TSlimReaderWriterLock& pLock) {
  // Owners have one place each: uids 1000 and 1256 both land in slot 232 and push each other out.
  // That costs a locked lookup but never gives a wrong owner, since the uid is compared.
  TOwnerCacheSlot& slot = tOwnerCache[pUid % KeyCacheSlots];
  if (slot.Serial == pSerial && slot.Uid == pUid) return slot;
  uint32_t id = 0;
  bool found = false;
  {
    TReadLock lock(pLock);
    if (auto it = pOwners.find(pUid); it != pOwners.end()) {
      id = it->second;
      found = true;
    }
  }
  if (!found) {
    // The account lookup runs outside the lock; it is cached process-wide as well.
    id = pKeys.Intern(TSID2Username::GetLogonNameForUid(pUid).ToString());
    // Two threads may both get here for the same uid, and emplace then keeps the first entry. The
    // lock is taken only now because Intern above uses the same table lock.
    TWriteLock lock(pLock);
    pOwners.emplace(pUid, id);
  }
  slot.Serial = pSerial;
  slot.Uid = pUid;
  slot.Id = id;
  slot.Text = pKeys.Text(id);
  return slot;
}

} // namespace

uint32_t TSizeArrayKeys::InternOwner(uint32_t pUid) { return OwnerSlot(*this, fSerial, pUid, fOwners, fLock).Id; }

// The reference points into a slot of the calling thread. It holds only until this thread asks for
// an owner that falls into the same slot, so copy the text to keep it or to hand it to another
// thread.
const std::string& TSizeArrayKeys::OwnerText(uint32_t pUid) { return OwnerSlot(*this, fSerial, pUid, fOwners, fLock).Text; }

size_t TSizeArrayKeys::Count() {
  TReadLock lock(fLock);
  return fTexts.size();
}

// A fresh serial per table keeps cache entries of a destroyed table from matching a new one, even
// at the same address. Relaxed order is enough, since only uniqueness counts.
TSizeArrayKeys::TSizeArrayKeys() : fSerial(gNextTableSerial.fetch_add(1, std::memory_order_relaxed)) {}

// ---- Counters --------------------------------------------------------------------------------

bool TSizeCounters::Add(int64_t pSize, int64_t pAllocated, int64_t pFiles) noexcept {
  // Set when a counter leaves or reaches zero. The caller then has to raise the store's
  // generation, because the set of non-zero keys may have changed.
  bool transition = false;
  auto add = [&transition](std::atomic<int64_t>& pCounter, int64_t pDelta) {
    // A zero delta changes nothing, and skipping it spares a write to memory that other threads
    // read.
    if (pDelta == 0) return;
    int64_t before = pCounter.fetch_add(pDelta, std::memory_order_relaxed);
    // Either the old value was zero or the new one is: from 0 to 7 and from 5 by -5 to 0 both
    // count, from 5 to 7 does not. Each counter is judged alone, so this can be true although the
    // entry as a whole stays non-zero.
    if (before == 0 || before + pDelta == 0) transition = true;
  };
  add(Size, pSize);
  add(Allocated, pAllocated);
  add(Files, pFiles);
  return transition;
}

// The three loads are separate, so the answer can mix moments while others add. A negative counter
// counts as non-zero.
bool TSizeCounters::IsZero() const noexcept {
  return Size.load(std::memory_order_relaxed) == 0 && Allocated.load(std::memory_order_relaxed) == 0 &&
         Files.load(std::memory_order_relaxed) == 0;
}

// ---- TNamedSizeData --------------------------------------------------------------------------

TNamedSizeData::TNamedSizeData(std::string pName) : fCounters(&fOwnCounters), fName(std::move(pName)) {}

// A view on an entry: pCounters points into pStore, and the reference held here keeps that memory
// alive even after the array has been cleared.
TNamedSizeData::TNamedSizeData(Ref<TAssocSizeStore> pStore, TSizeCounters* pCounters, std::string pName)
    : fStore(std::move(pStore)), fCounters(pCounters), fName(std::move(pName)) {}

// Copies the live counters into a plain object, so that derived values are computed from numbers
// that no longer change. The counters are still read one after another, not as one unit.
Ref<TBasicSizeData> TNamedSizeData::Snapshot() {
  auto copy = Make<TBasicSizeData>(int64_t(0));
  copy->SetSize(GetSize());
  copy->SetAllocated(GetAllocated());
  copy->SetFiles(GetFiles());
  return copy;
}

std::string TNamedSizeData::GetFormattedString(const TShellColumnId& pColumn) {
  if (pColumn == ViewColumn(V::vt_Name)) return fName;
  return Snapshot()->GetFormattedString(pColumn);
}

int64_t TNamedSizeData::GetPlainValue(const TShellColumnId& pColumn) { return Snapshot()->GetPlainValue(pColumn); }

int64_t TNamedSizeData::GetSize() { return fCounters->Size.load(std::memory_order_relaxed); }
int64_t TNamedSizeData::GetAllocated() { return fCounters->Allocated.load(std::memory_order_relaxed); }
int64_t TNamedSizeData::GetFiles() { return fCounters->Files.load(std::memory_order_relaxed); }

void TNamedSizeData::Store(std::atomic<int64_t>& pCounter, int64_t pValue) {
  int64_t before = pCounter.exchange(pValue, std::memory_order_relaxed);
  // Only a change between zero and non-zero affects the filtered keys. A free-standing object has
  // no store and nothing to notify.
  if (fStore && (before == 0) != (pValue == 0)) fStore->fGeneration.fetch_add(1);
}

void TNamedSizeData::SetSize(int64_t pValue) { Store(fCounters->Size, pValue); }
void TNamedSizeData::SetAllocated(int64_t pValue) { Store(fCounters->Allocated, pValue); }
void TNamedSizeData::SetFiles(int64_t pValue) { Store(fCounters->Files, pValue); }

void TNamedSizeData::Change(int64_t pSize, int64_t pAllocated, int64_t pFiles) {
  if (fCounters->Add(pSize, pAllocated, pFiles) && fStore) fStore->fGeneration.fetch_add(1);
}

void TNamedSizeData::AddSizes(const Ref<IBasicSizeData>& pSizes) {
  // All three values are read before the first one is changed, so adding an object to itself
  // doubles it cleanly.
  int64_t size = pSizes->GetSize();
  int64_t allocated = pSizes->GetAllocated();
  Change(size, allocated, pSizes->GetFiles());
}

void TNamedSizeData::SubSizes(const Ref<IBasicSizeData>& pSizes) {
  int64_t size = pSizes->GetSize();
  int64_t allocated = pSizes->GetAllocated();
  // Subtraction is an add of negated values, so it raises the generation by the same rule when a
  // counter reaches zero.
  Change(-size, -allocated, -pSizes->GetFiles());
}

void TNamedSizeData::Clear(int64_t pValue) {
  SetSize(pValue);
  SetAllocated(pValue);
  SetFiles(pValue);
}

void TNamedSizeData::Assign(const Ref<IBasicSizeData>& pSource, const Ref<IBasicSizeData>& pDestination) {
  TBasicSizeData::Assign(pSource, pDestination, {});
  auto* source = dynamic_cast<TNamedSizeData*>(pSource.Get());
  auto* destination = dynamic_cast<TNamedSizeData*>(pDestination.Get());
  // The sizes were copied above. The name follows only if both sides have one, and copying a
  // string onto itself is skipped.
  if (source && destination && source != destination) destination->fName = source->fName;
}

// ---- TSizeDataGroup --------------------------------------------------------------------------

TSizeDataGroup::~TSizeDataGroup() {
  // Gives back the reference that GetChildList took over with Detach when it created the list.
  if (auto* children = fChildren.load()) children->_Release();
}

int64_t TSizeDataGroup::GetPlainValue(const TShellColumnId& pColumn) {
  if (ViewTypeOf(pColumn) == V::vt_DirLevel) return 0;
  return TNamedSizeData::GetPlainValue(pColumn);
}

Ref<IConcurrentList<Ref<IBasicSizeData>>> TSizeDataGroup::GetChildList() {
  IConcurrentList<Ref<IBasicSizeData>>* children = fChildren.load(std::memory_order_acquire);
  if (!children) {
    IConcurrentList<Ref<IBasicSizeData>>* created = TConcurrentList<Ref<IBasicSizeData>>::CreateList().Detach();
    // Several threads may create a list at once and only one exchange succeeds. On failure the
    // exchange loads the winner's pointer into children, and the loser drops its own list.
    if (fChildren.compare_exchange_strong(children, created, std::memory_order_acq_rel)) children = created;
    else created->_Release();
  }
  return Ref<IConcurrentList<Ref<IBasicSizeData>>>(children);
}

std::vector<Ref<IBasicSizeData>> TSizeDataGroup::GetChildren() { return GetChildList()->ToArray(); }

Ref<IEnumerator<Ref<IBasicSizeData>>> TSizeDataGroup::GetEnumerator() { return GetChildList()->GetEnumerator(); }

// ---- TAssocSizeStore -------------------------------------------------------------------------

TAssocSizeStore::~TAssocSizeStore() {
  // Segment 0 is part of the object and fSegmentCount includes it, so fSegments is shifted by one
  // and holds one pointer fewer than the count.
  for (uint32_t s = 1; s < fSegmentCount; ++s) delete[] fSegments[s - 1];
}

uint32_t TAssocSizeStore::SegmentSize(uint32_t pSegment) noexcept {
  // Sizes double at every second segment: segments 1 and 2 are as large as the first, and segment
  // 3 is twice that. This has to agree with the arithmetic in SegmentOf.
  return pSegment == 0 ? FirstSegment : FirstSegment << ((pSegment - 1) / 2);
}

uint32_t TAssocSizeStore::SegmentOf(uint32_t pIndex, uint32_t& pOffset) noexcept {
  if (pIndex < FirstSegment) {
    pOffset = pIndex;
    return 0;
  }
  // The segments after the first hold 2, 2, 4, 4, 8, 8, ... entries: with x = index + 2 and
  // b its highest bit, the pair b - 2 starts at 2^b - 2 and its second half at 3 * 2^(b-1) - 2.
  uint32_t x = pIndex + FirstSegment;
  // For index 7, x is 9 and b is 3. Bit 2 of x is clear, so second is 0, the offset is 7 - 6 = 1
  // and the segment is 1 + 2 * 1 = 3. That fits, as segment 3 covers the indexes 6 to 9.
  uint32_t b = static_cast<uint32_t>(std::bit_width(x)) - 1;
  uint32_t second = (x >> (b - 1)) & 1;
  pOffset = pIndex - (second ? 3u * (1u << (b - 1)) - 2 : (1u << b) - 2);
  return 1 + 2 * (b - 2) + second;
}

// The index must belong to an allocated segment, as nothing is checked here. The returned
// reference stays good while the store lives, because growing adds segments and does not move
// entries.
TAssocSizeStore::TEntry& TAssocSizeStore::At(uint32_t pIndex) noexcept {
  uint32_t offset = 0;
  uint32_t segment = SegmentOf(pIndex, offset);
  return segment == 0 ? fFirstSegment[offset] : fSegments[segment - 1][offset];
}

// Returns null for an unknown key. The caller must hold the array's lock, since Append can replace
// the segment list and the index.
TAssocSizeStore::TEntry* TAssocSizeStore::Find(uint32_t pKey) noexcept {
  if (!fIndex) {
    // Small stores have no index and are searched in order. The remaining count stops the walk at
    // the last used entry, because the last segment may be only partly filled.
    uint32_t remaining = fCount;
    for (uint32_t s = 0; remaining > 0; ++s) {
      TEntry* segment = s == 0 ? fFirstSegment : fSegments[s - 1];
      uint32_t count = std::min(remaining, SegmentSize(s));
      for (uint32_t i = 0; i < count; ++i)
        if (segment[i].Key == pKey) return &segment[i];
      remaining -= count;
    }
    return nullptr;
  }
  // Open addressing with linear probing. A slot holds the entry's index plus one so that 0 can
  // mean free, and the endless loop stops because Append keeps at least a quarter of the slots
  // free.
  for (uint32_t slot = (pKey * 2654435761u) & fIndexMask;; slot = (slot + 1) & fIndexMask) {
    uint32_t index = fIndex[slot];
    if (index == 0) return nullptr;
    if (At(index - 1).Key == pKey) return &At(index - 1);
  }
}

// Does not look for duplicates: the caller must have searched for the key first and must hold the
// write lock.
TAssocSizeStore::TEntry& TAssocSizeStore::Append(uint32_t pKey, uint32_t pName) {
  uint32_t index = fCount;
  uint32_t offset = 0;
  uint32_t segment = SegmentOf(index, offset);
  if (segment >= fSegmentCount) {
    // Only the list of pointers is copied to a larger one. The entries stay where they are, which
    // views and collected entry pointers rely on. The members change only after both allocations
    // have succeeded.
    auto segments = std::make_unique<TEntry*[]>(fSegmentCount);
    std::copy_n(fSegments.get(), fSegmentCount - 1, segments.get());
    segments[fSegmentCount - 1] = new TEntry[SegmentSize(segment)];
    fSegments = std::move(segments);
    ++fSegmentCount;
  }
  TEntry& entry = At(index);
  entry.Key = pKey;
  entry.Name = pName;
  ++fCount;
  if (fCount > IndexFrom) {
    // Rebuilds once more than three quarters are in use: with 64 slots, 48 entries still fit and
    // the 49th gives 196 > 192. The products are taken in 64 bits so that they cannot overflow.
    if (!fIndex || uint64_t(fCount) * 4 > uint64_t(fIndexMask + 1) * 3) Reindex();
    else {
      uint32_t slot = (pKey * 2654435761u) & fIndexMask;
      while (fIndex[slot] != 0) slot = (slot + 1) & fIndexMask;
      fIndex[slot] = index + 1;
    }
  }
  return entry;
}

void TAssocSizeStore::Reindex() {
  // A power of two lets the mask replace a division. For 49 entries, 98 is rounded up to 128, so
  // the new index is at most half full. The entry just appended is already counted and gets its
  // slot here.
  uint32_t size = std::bit_ceil(fCount * 2);
  fIndex = std::make_unique<uint32_t[]>(size);
  fIndexMask = size - 1;
  for (uint32_t i = 0; i < fCount; ++i) {
    uint32_t slot = (At(i).Key * 2654435761u) & fIndexMask;
    while (fIndex[slot] != 0) slot = (slot + 1) & fIndexMask;
    fIndex[slot] = i + 1;
  }
}

size_t TAssocSizeStore::AllocatedBytes() const noexcept {
  // The first segment is inside the object, so sizeof already covers it. The other segments, their
  // pointer list and the index are added on top.
  size_t bytes = sizeof(TAssocSizeStore) + (fSegmentCount - 1) * sizeof(TEntry*);
  for (uint32_t s = 1; s < fSegmentCount; ++s) bytes += size_t(SegmentSize(s)) * sizeof(TEntry);
  if (fIndex) bytes += (size_t(fIndexMask) + 1) * sizeof(uint32_t);
  return bytes;
}

// ---- Settings --------------------------------------------------------------------------------

void TAssocSizeArraySettings::SetDefaultViewTypeForPercentProvider(std::function<TShellColumnId()> pProvider) {
  gPercentColumn.SetProvider(std::move(pProvider));
}

// Percentages are taken of allocated bytes unless a provider names another column.
TShellColumnId TAssocSizeArraySettings::DefaultViewTypeForPercent() { return gPercentColumn.Get(ViewColumn(V::vt_Allocated)); }

void TAssocSizeArraySettings::SetSliceColorProvider(std::function<bool(const std::string&, TColor&)> pProvider) {
  std::lock_guard<std::mutex> lock(gSliceColorLock);
  gSliceColor = std::move(pProvider);
}

void TAssocSizeArraySettings::SetChartPaletteProvider(std::function<std::vector<TColor>()> pProvider) {
  gPalette.SetProvider(std::move(pProvider));
}

void TAssocSizeArraySettings::SetFileTypeGroupsProvider(std::function<Ref<IFileTypeGroups>()> pProvider) {
  gFileTypeGroups.SetProvider(std::move(pProvider));
}

Ref<IFileTypeGroups> TAssocSizeArraySettings::FileTypeGroups() {
  Ref<IFileTypeGroups> groups = gFileTypeGroups.Get(nullptr);
  // Also reached when a provider is set but returns null, so callers still get the current groups
  // of the default provider.
  if (!groups) groups = Make<TDSMFileTypeGroupsProvider>()->CurrentFileTypeGroups();
  return groups;
}

// ---- TCustomAssocSizeArray -------------------------------------------------------------------

TCustomAssocSizeArray::TCustomAssocSizeArray(TAssocSizeArrayOptions pOptions, Ref<TSizeArrayKeys> pKeys)
    : fFlags(pOptions), fKeys(pKeys ? std::move(pKeys) : Make<TSizeArrayKeys>()) {}

std::string TCustomAssocSizeArray::NormalizeKey(std::string_view pKey, bool pReplaceEmpty) const {
  // Lookups that must not confuse "no key" with the entry for empty keys pass false and keep the
  // empty text.
  if (pKey.empty()) return pReplaceEmpty ? LoadResString("(none)") : std::string();
  if (!fFlags.Contains(TAssocSizeArrayOption::aoToLower)) return std::string(pKey);
  std::string key(pKey);
  bool ascii = true;
  for (char& c : key) {
    auto u = static_cast<unsigned char>(c);
    if (u >= 0x80) {
      // One byte outside ASCII ends the quick path. The partly lowered copy is dropped and the
      // whole original key goes through LowerCaseText, which handles the other letters.
      ascii = false;
      break;
    }
    if (u >= 'A' && u <= 'Z') c = static_cast<char>(u + ('a' - 'A'));
  }
  return ascii ? key : LowerCaseText(pKey);
}

TAssocSizeStore::TEntry* TCustomAssocSizeArray::FindEntry(std::string_view pNormalizedKey, Ref<TAssocSizeStore>& pStore) {
  uint32_t id = 0;
  // A text the key table does not know cannot be in this array, so the array's lock is not even
  // taken.
  if (!fKeys->TryFind(pNormalizedKey, id)) return nullptr;
  TReadLock lock(fLock);
  if (!fStore) return nullptr;
  TAssocSizeStore::TEntry* entry = fStore->Find(id);
  // The entry is used after the lock is gone. The caller's reference to the store keeps it valid
  // if the array is cleared meanwhile, so it must be held as long as the pointer.
  if (entry) pStore = fStore;
  return entry;
}

// Needs the write lock. The name is stored only when the entry is created, so the spelling met
// first is the one that stays.
TAssocSizeStore::TEntry& TCustomAssocSizeArray::GetOrCreate(uint32_t pKey, uint32_t pName, Ref<TAssocSizeStore>& pStore) {
  if (!fStore) fStore = Make<TAssocSizeStore>(fNextGeneration);
  TAssocSizeStore::TEntry* entry = fStore->Find(pKey);
  if (!entry) entry = &fStore->Append(pKey, pName);
  pStore = fStore;
  return *entry;
}

Ref<TNamedSizeData> TCustomAssocSizeArray::MakeView(const Ref<TAssocSizeStore>& pStore, TAssocSizeStore::TEntry& pEntry) {
  return Make<TNamedSizeData>(pStore, &pEntry.Counters, fKeys->Text(pEntry.Name));
}

void TCustomAssocSizeArray::AddValues(std::string_view pKey, int64_t pSize, int64_t pAllocated, int64_t pFiles) {
  const bool lower = fFlags.Contains(TAssocSizeArrayOption::aoToLower);
  uint32_t id = 0, name = 0;
  // An empty key stands for "(none)" in the language of the moment: not remembered.
  if (pKey.empty() || !fKeys->TryFindRaw(pKey, lower, id, name)) {
    std::string key = NormalizeKey(pKey, true);
    if (!fKeys->TryFind(key, id)) id = fKeys->Intern(key);
    // With lowering on, "TXT" is counted under the id of "txt" and keeps the id of "TXT" as the
    // name to show.
    name = key == pKey ? id : fKeys->Intern(pKey);
    if (!pKey.empty()) fKeys->RememberRaw(pKey, lower, id, name);
  }
  {
    // The read lock is enough here, because the counters are atomic and the entry is not moved.
    // Scan threads can add to the same array side by side, and the lock only keeps the store from
    // being replaced or extended.
    TReadLock lock(fLock);
    if (fStore) {
      if (TAssocSizeStore::TEntry* entry = fStore->Find(id)) {
        if (entry->Counters.Add(pSize, pAllocated, pFiles)) fStore->fGeneration.fetch_add(1);
        return;
      }
    }
  }
  // Another thread may have created the store or the entry between the two locks. GetOrCreate
  // searches again, so no key gets a second entry.
  TWriteLock lock(fLock);
  Ref<TAssocSizeStore> store;
  TAssocSizeStore::TEntry& entry = GetOrCreate(id, name, store);
  if (entry.Counters.Add(pSize, pAllocated, pFiles)) store->fGeneration.fetch_add(1);
}

void TCustomAssocSizeArray::Add(const std::string& pKey, const Ref<IMetaDataFormatter>& pItem) {
  AddValues(pKey, pItem->GetPlainValue(ViewColumn(V::vt_Size)), pItem->GetPlainValue(ViewColumn(V::vt_Allocated)),
            pItem->GetPlainValue(ViewColumn(V::vt_Files)));
}

Ref<IBasicSizeData> TCustomAssocSizeArray::GetItem(const std::string& pKey) {
  std::string key = NormalizeKey(pKey, true);
  Ref<TAssocSizeStore> store;
  // A missing key is created with zero sizes, so this call can change the array: GetCount(false)
  // then grows by one. TryGetValue looks a key up without that effect.
  if (TAssocSizeStore::TEntry* entry = FindEntry(key, store)) return MakeView(store, *entry);
  uint32_t id = fKeys->Intern(key);
  uint32_t name = fKeys->Intern(pKey);
  TAssocSizeStore::TEntry* entry;
  {
    TWriteLock lock(fLock);
    entry = &GetOrCreate(id, name, store);
  }
  return MakeView(store, *entry);
}

bool TCustomAssocSizeArray::TryGetValue(const std::string& pKey, Ref<IBasicSizeData>& pValue) {
  Ref<TAssocSizeStore> store;
  // An empty key stays empty here and is not turned into "(none)", unlike in GetItem.
  TAssocSizeStore::TEntry* entry = FindEntry(NormalizeKey(pKey, false), store);
  if (!entry) {
    pValue = nullptr;
    return false;
  }
  pValue = MakeView(store, *entry);
  return true;
}

void TCustomAssocSizeArray::SetItem(const std::string& pKey, const Ref<IBasicSizeData>& pEntry) {
  if (!pEntry) throw EInvalidArgumentValue("The content of a size array must not be nil. Index: " + pKey);
  auto* named = dynamic_cast<TNamedSizeData*>(pEntry.Get());
  // The key is used as given, without NormalizeKey. With aoToLower it has to arrive in lower case
  // for the lookups to find it.
  uint32_t id = fKeys->Intern(pKey);
  uint32_t name = named ? fKeys->Intern(named->GetName()) : id;
  // Read before the lock is taken, so that no method of pEntry runs while the write lock is held.
  int64_t size = pEntry->GetSize(), allocated = pEntry->GetAllocated(), files = pEntry->GetFiles();
  TWriteLock lock(fLock);
  Ref<TAssocSizeStore> store;
  TAssocSizeStore::TEntry& entry = GetOrCreate(id, name, store);
  entry.Name = name;
  entry.Counters.Size.store(size, std::memory_order_relaxed);
  entry.Counters.Allocated.store(allocated, std::memory_order_relaxed);
  entry.Counters.Files.store(files, std::memory_order_relaxed);
  // Raised without comparing old and new values. At worst the list of keys is rebuilt once for
  // nothing.
  store->fGeneration.fetch_add(1);
}

Ref<TNamedSizeData> TCustomAssocSizeArray::CreateEntry(const std::string& pName) { return Make<TNamedSizeData>(pName); }

void TCustomAssocSizeArray::Clear() {
  // Declared outside the block so that the old store, if this was its last reference, is destroyed
  // after the lock is released. Views handed out earlier keep it alive and still show their old
  // values.
  Ref<TAssocSizeStore> old;
  {
    TWriteLock lock(fLock);
    old = std::move(fStore);
    // The next store starts above the old generation, so a number noted for the old one cannot
    // pass as current.
    if (old) fNextGeneration = old->fGeneration.load() + 1;
    fFilteredKeys.reset();
  }
}

TCustomAssocSizeArray::TEntries TCustomAssocSizeArray::CopyEntries() {
  // The ids mean nothing without their table, so it travels with the copies and lets the receiver
  // translate them.
  TEntries entries{fKeys, {}};
  TReadLock lock(fLock);
  if (!fStore) return entries;
  entries.Copies.reserve(fStore->Count());
  for (uint32_t i = 0; i < fStore->Count(); ++i) {
    TAssocSizeStore::TEntry& e = fStore->At(i);
    entries.Copies.push_back({e.Key, e.Name, e.Counters.Size.load(std::memory_order_relaxed),
                              e.Counters.Allocated.load(std::memory_order_relaxed),
                              e.Counters.Files.load(std::memory_order_relaxed)});
  }
  return entries;
}

void TCustomAssocSizeArray::MergeEntries(const TEntries& pEntries, int pSign) {
  // Copies without a table are taken to use this array's ids. Entries from another table are
  // translated through their texts below, because the same number can stand for a different key
  // there.
  if (pEntries.Keys.Get() == fKeys.Get() || !pEntries.Keys) {
    MergeCopies(pEntries.Copies, pSign);
    return;
  }
  std::vector<TEntryCopy> copies = pEntries.Copies;
  for (TEntryCopy& c : copies) {
    c.Key = fKeys->Intern(pEntries.Keys->Text(c.Key));
    c.Name = fKeys->Intern(pEntries.Keys->Text(c.Name));
  }
  MergeCopies(copies, pSign);
}

void TCustomAssocSizeArray::MergeEntries(TSizeArrayKeys* pKeys, const TEntryCopy* pCopies, size_t pCount, int pSign) {
  if (pCount == 0) return;
  // With a common table the copies are applied straight from the caller's memory, without building
  // a vector first.
  if (!pKeys || pKeys == fKeys.Get()) {
    TWriteLock lock(fLock);
    Ref<TAssocSizeStore> store;
    bool changed = false;
    for (size_t i = 0; i < pCount; ++i) {
      const TEntryCopy& c = pCopies[i];
      TAssocSizeStore::TEntry& entry = GetOrCreate(c.Key, c.Name, store);
      // The |= is deliberate: a short-circuit || would skip the remaining adds after the first one
      // that reports a change. A sign of -1 turns the merge into a subtraction.
      changed |= entry.Counters.Add(pSign * c.Size, pSign * c.Allocated, pSign * c.Files);
    }
    if (changed) store->fGeneration.fetch_add(1);
    return;
  }
  std::vector<TEntryCopy> copies(pCopies, pCopies + pCount);
  for (TEntryCopy& c : copies) {
    c.Key = fKeys->Intern(pKeys->Text(c.Key));
    c.Name = fKeys->Intern(pKeys->Text(c.Name));
  }
  MergeCopies(copies, pSign);
}

// The source's entries are copied under its read lock and applied under this array's write lock,
// so the two locks are never held together and merges in both directions cannot deadlock.
void TCustomAssocSizeArray::MergeFrom(const Ref<ICustomAssocSizeArray>& pOther, int pSign) {
  if (auto* other = dynamic_cast<TCustomAssocSizeArray*>(pOther.Get())) {
    MergeEntries(other->CopyEntries(), pSign);
    return;
  }
  // Another implementation of the interface has no key table to read, so its pairs are walked and
  // each key is interned here before this array's lock is taken.
  std::vector<TEntryCopy> copies;
  for (auto&& pair : pOther->GetEnumerator()) {
    auto* named = dynamic_cast<TNamedSizeData*>(pair.Value.Get());
    uint32_t key = fKeys->Intern(pair.Key);
    copies.push_back({key, named ? fKeys->Intern(named->GetName()) : key, pair.Value->GetSize(),
                      pair.Value->GetAllocated(), pair.Value->GetFiles()});
  }
  MergeCopies(copies, pSign);
}

void TCustomAssocSizeArray::MergeCopies(const std::vector<TEntryCopy>& pCopies, int pSign) {
  if (pCopies.empty()) return;
  // One lock and at most one new generation serve the whole batch, so readers that take the lock
  // see either none or all of its entries.
  TWriteLock lock(fLock);
  Ref<TAssocSizeStore> store;
  bool changed = false;
  for (const TEntryCopy& c : pCopies) {
    TAssocSizeStore::TEntry& entry = GetOrCreate(c.Key, c.Name, store);
    changed |= entry.Counters.Add(pSign * c.Size, pSign * c.Allocated, pSign * c.Files);
  }
  if (changed) store->fGeneration.fetch_add(1);
}

void TCustomAssocSizeArray::AddArray(const Ref<ICustomAssocSizeArray>& pOther) {
  if (!pOther) return;
  MergeFrom(pOther, 1);
}

void TCustomAssocSizeArray::SubArray(const Ref<ICustomAssocSizeArray>& pOther) {
  if (!pOther) return;
  // Subtracting an array from itself removes its entries altogether, instead of leaving each of
  // them behind with zeros.
  if (dynamic_cast<TCustomAssocSizeArray*>(pOther.Get()) == this) {
    Clear();
    return;
  }
  MergeFrom(pOther, -1);
}

void TCustomAssocSizeArray::Assign(const Ref<ICustomAssocSizeArray>& pOther) {
  // Without this check, assigning an array to itself would clear the source before it is copied.
  if (pOther && dynamic_cast<TCustomAssocSizeArray*>(pOther.Get()) == this) return;
  Clear();
  if (pOther) MergeFrom(pOther, 1);
}

std::vector<std::string> TCustomAssocSizeArray::FilteredKeys() {
  {
    TReadLock lock(fLock);
    if (!fStore) return {};
    // While no counter has crossed zero, a read lock and a copy are enough. A copy is returned
    // because the kept list may be rebuilt as soon as the lock is gone.
    if (fFilteredKeys && fFilteredKeys->Generation == fStore->fGeneration.load()) return fFilteredKeys->Keys;
  }
  // This lock shuts out AddValues, but views change their counters without it, so sizes can still
  // move while the list is built.
  TWriteLock lock(fLock);
  if (!fStore) return {};
  // Taken before the counters are read: an add that lands after this bumps the generation past
  // it, so the list built here is never kept as current while it misses a key.
  uint64_t generation = fStore->fGeneration.load();
  if (!fFilteredKeys) fFilteredKeys = std::make_unique<TFilteredKeys>();
  // Checked again because another thread may have rebuilt the list between the two locks.
  if (fFilteredKeys->Generation != generation) {
    fFilteredKeys->Keys.clear();
    for (uint32_t i = 0; i < fStore->Count(); ++i) {
      TAssocSizeStore::TEntry& e = fStore->At(i);
      // Takes the key table's lock while the array's lock is held. The order must stay array
      // first, then table, and the table's methods take no array lock.
      if (!e.Counters.IsZero()) fFilteredKeys->Keys.push_back(fKeys->Text(e.Key));
    }
    fFilteredKeys->Generation = generation;
  }
  return fFilteredKeys->Keys;
}

std::vector<std::string> TCustomAssocSizeArray::GetKeys(bool pNonZeroOnly) {
  if (pNonZeroOnly) return FilteredKeys();
  std::vector<std::string> keys;
  TReadLock lock(fLock);
  if (!fStore) return keys;
  // Includes entries whose counters are all zero, in the order in which they were created.
  keys.reserve(fStore->Count());
  for (uint32_t i = 0; i < fStore->Count(); ++i) keys.push_back(fKeys->Text(fStore->At(i).Key));
  return keys;
}

int32_t TCustomAssocSizeArray::GetCount(bool pNonZeroOnly) {
  if (pNonZeroOnly) return static_cast<int32_t>(FilteredKeys().size());
  TReadLock lock(fLock);
  return fStore ? static_cast<int32_t>(fStore->Count()) : 0;
}

// An array whose entries have all gone back to zero counts as empty, although GetCount(false)
// still sees them.
bool TCustomAssocSizeArray::IsEmpty() { return FilteredKeys().empty(); }

Ref<IEnumerator<TPair<std::string, Ref<IBasicSizeData>>>> TCustomAssocSizeArray::GetEnumerator() {
  std::vector<TPair<std::string, Ref<IBasicSizeData>>> pairs;
  Ref<TAssocSizeStore> store;
  std::vector<TAssocSizeStore::TEntry*> entries;
  {
    TReadLock lock(fLock);
    // Pointers and store are collected under the lock, and the views are built after it. Holding
    // the store keeps the entries valid through a Clear, and entries added later are not part of
    // this enumeration.
    store = fStore;
    if (store)
      for (uint32_t i = 0; i < store->Count(); ++i) entries.push_back(&store->At(i));
  }
  pairs.reserve(entries.size());
  for (TAssocSizeStore::TEntry* e : entries)
    pairs.emplace_back(fKeys->Text(e->Key), Ref<IBasicSizeData>(MakeView(store, *e)));
  return Make<TDeletionSafeEnumerator<TPair<std::string, Ref<IBasicSizeData>>>>(std::move(pairs));
}

size_t TCustomAssocSizeArray::AllocatedBytes() {
  TReadLock lock(fLock);
  return fStore ? fStore->AllocatedBytes() : 0;
}

std::string TCustomAssocSizeArray::GetPatternForKey(const std::string& pKey) { return pKey; }

int64_t TCustomAssocSizeArray::GetValue(const std::string& pKey, const TShellColumnId& pColumn) {
  return GetValue(pKey, pColumn, nullptr);
}

int64_t TCustomAssocSizeArray::GetValue(const std::string& pKey, const TShellColumnId& pColumn,
                                        const Ref<IBasicSizeData>& pParent) {
  Ref<TAssocSizeStore> store;
  TAssocSizeStore::TEntry* entry = FindEntry(NormalizeKey(pKey, true), store);
  if (!entry) return 0;
  Ref<TNamedSizeData> view = MakeView(store, *entry);
  // A percentage depends on the parent and comes back in millionths, or as 0 without one. A
  // missing key also gives 0 and, unlike in GetItem, is not created.
  if (ViewTypeOf(pColumn) != V::vt_Percent) return view->GetPlainValue(pColumn);
  if (!pParent) return 0;
  TShellColumnId percentColumn = TAssocSizeArraySettings::DefaultViewTypeForPercent();
  return TSizeFormat::GetPercentOfParentInPPM(view->GetPlainValue(percentColumn), pParent->GetPlainValue(percentColumn));
}

std::string TCustomAssocSizeArray::GetFormattedString(const std::string& pKey, const TShellColumnId& pColumn) {
  return GetFormattedString(pKey, pColumn, GetSizeDataFormat(), nullptr);
}

std::string TCustomAssocSizeArray::GetFormattedString(const std::string& pKey, const TShellColumnId& pColumn,
                                                      const TSizeFormat& pSizeFormat, const Ref<IBasicSizeData>& pParent) {
  switch (ViewTypeOf(pColumn)) {
  case V::vt_Name:
  case V::vt_Title: return pKey;
  case V::vt_Size:
  case V::vt_Allocated:
  case V::vt_CDSize: return pSizeFormat.Format(GetValue(pKey, pColumn, pParent));
  case V::vt_Percent:
    // The value is in millionths of the parent, so 250000 / 10000 gives 25 percent.
    return TSizeFormat::FormatPercent(static_cast<double>(GetValue(pKey, pColumn, pParent)) / 10000.0,
                                      pSizeFormat.Decimals, TIncludeUnit::iuAlways);
  case V::vt_Files: return Format("%.0n", {static_cast<double>(GetValue(pKey, pColumn, pParent))});
  // Goes through GetItem, so asking for one of the remaining columns creates an entry for a key
  // that is missing.
  default: return GetItem(pKey)->GetFormattedString(pColumn);
  }
}

double TCustomAssocSizeArray::GetFloatValue(const std::string& pKey, const TShellColumnId& pColumn,
                                            const TSizeFormat& pSizeFormat, const Ref<IBasicSizeData>& pParent) {
  V viewType = ViewTypeOf(pColumn);
  switch (viewType) {
  case V::vt_Size:
  case V::vt_Allocated:
  case V::vt_Wasted:
  case V::vt_CDSize:
  case V::vt_AverageFileSize: return pSizeFormat.FormatValue(GetValue(pKey, pColumn, pParent));
  case V::vt_Percent: {
    TShellColumnId percentColumn = TAssocSizeArraySettings::DefaultViewTypeForPercent();
    double parent = pParent ? static_cast<double>(pParent->GetPlainValue(percentColumn)) : 0.0;
    // Computed from the raw values as a fraction, not from the rounded millionths: 250 of 1000
    // gives about 0.25. The tiny addend keeps the divisor from being zero when there is no parent
    // or it is empty.
    return static_cast<double>(GetValue(pKey, percentColumn, pParent)) / (parent + 0.00000001);
  }
  case V::vt_Files:
  case V::vt_Folders: return static_cast<double>(GetValue(pKey, pColumn, pParent));
  case V::vt_CompressionRate: return static_cast<double>(GetValue(pKey, pColumn, pParent)) / 1000000.0;
  default: throw EUnknownEnumException::Create(viewType);
  }
}

int TCustomAssocSizeArray::CompareKeys(const std::string& pKey1, const std::string& pKey2, const TShellColumnId& pColumn) {
  return Compare(GetItem(pKey1), GetItem(pKey2), pColumn);
}

int TCustomAssocSizeArray::Compare(const Ref<IBasicSizeData>& pSizeData1, const Ref<IBasicSizeData>& pSizeData2,
                                   const TShellColumnId& pCompareType) {
  TShellColumnId column = pCompareType;
  // A share has no value of its own without a parent. Under one common parent the base column
  // gives the same order.
  if (ViewTypeOf(column) == V::vt_Percent) column = TAssocSizeArraySettings::DefaultViewTypeForPercent();
  int64_t left = pSizeData1->GetPlainValue(column);
  int64_t right = pSizeData2->GetPlainValue(column);
  // Compared instead of subtracted, because a 64-bit difference can overflow and would not fit the
  // int result.
  return left < right ? -1 : left > right ? 1 : 0;
}

int TCustomAssocSizeArray::TSizeArrayComparer::Compare(const std::string& pLeft, const std::string& pRight) {
  // Left and right are swapped on purpose, so an ascending sort with this comparer puts the
  // largest value first.
  return fSizeArray->CompareKeys(pRight, pLeft, fSortType);
}

std::vector<std::string> TCustomAssocSizeArray::GetKeysSorted(const Ref<ICustomAssocSizeArray>& pSizeArray,
                                                              const TShellColumnId& pSortBy) {
  // Scan threads may change the values while the list is sorted: sorting a snapshot of them
  // keeps the order consistent, which a comparer that reads live values cannot promise.
  TShellColumnId column = pSortBy;
  if (ViewTypeOf(column) == V::vt_Percent) column = TAssocSizeArraySettings::DefaultViewTypeForPercent();
  std::vector<std::pair<int64_t, std::string>> values;
  // The value is fetched by key before the text is moved into the pair, because emplace_back does
  // the move only after its arguments have been evaluated.
  for (std::string& key : pSizeArray->GetKeys(true))
    values.emplace_back(pSizeArray->GetItem(key)->GetPlainValue(column), std::move(key));
  // Largest first. Keys with equal values keep the order in which GetKeys returned them.
  std::stable_sort(values.begin(), values.end(), [](const auto& a, const auto& b) { return a.first > b.first; });
  std::vector<std::string> keys;
  keys.reserve(values.size());
  for (auto& value : values) keys.push_back(std::move(value.second));
  return keys;
}

void TCustomAssocSizeArray::FillCustomAssocSizeArrayGrouped(const Ref<ICustomAssocSizeArray>& pArray,
                                                            const TKeyMatchesGroup& pKeyMatchesGroup,
                                                            bool pIgnoreEmptyEntries) {
  FillCustomAssocSizeArrayGrouped(pArray, pKeyMatchesGroup, pIgnoreEmptyEntries,
                                  TAssocSizeArraySettings::FileTypeGroups());
}

void TCustomAssocSizeArray::FillCustomAssocSizeArrayGrouped(const Ref<ICustomAssocSizeArray>& pArray,
                                                            const TKeyMatchesGroup& pKeyMatchesGroup,
                                                            bool pIgnoreEmptyEntries, const Ref<IFileTypeGroups>& pGroups) {
  if (!pArray || !pGroups) return;
  std::vector<Ref<IFileTypeGroup>> groups = pGroups->GetEnumerator();
  for (const std::string& key : pArray->GetKeys(pIgnoreEmptyEntries)) {
    bool taken = false;
    int32_t catchAll = -1;
    // A key may match several groups and is reported to each, with taken false for the first and
    // true for the rest. A callback that sums up can thus count the key once. If groups 2 and 5
    // match, the calls are (2, false) and (5, true).
    for (size_t i = 0; i < groups.size(); ++i) {
      if (!groups[i]->GetPatterns().Matches(key)) continue;
      if (groups[i]->IsFallbackGroup()) {
        // A fallback group is only noted here and gets the key if no ordinary group took it. If
        // several fallback groups match, the last one wins.
        catchAll = static_cast<int32_t>(i);
        continue;
      }
      pKeyMatchesGroup(key, static_cast<int32_t>(i), taken);
      taken = true;
    }
    if (!taken && catchAll >= 0) pKeyMatchesGroup(key, catchAll, false);
  }
}

TColor TCustomAssocSizeArray::GetColorForKey(const std::string& pKey) {
  {
    // The provider runs with the mutex held, so it must not call GetColorForKey or
    // SetSliceColorProvider itself, which would lock the same mutex twice.
    std::lock_guard<std::mutex> lock(gSliceColorLock);
    TColor color = 0;
    if (gSliceColor && gSliceColor(pKey, color)) return color;
  }
  std::vector<TColor> palette = gPalette.Get(DefaultPalette());
  if (palette.empty()) return 0;
  // In 64 bits, so that the hash -2^31 has a magnitude and gives a valid position.
  int64_t hash = static_cast<int32_t>(THashUtils::FNV1a32(pKey));
  // The color depends only on the key and the palette, so a key keeps its color from one chart to
  // the next. A hash of -7 with five colors gives position 7 % 5 = 2.
  return palette[static_cast<size_t>(std::llabs(hash) % static_cast<int64_t>(palette.size()))];
}

} // namespace kiv
