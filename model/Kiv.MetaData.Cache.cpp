/*
 * Keeps column values per object and fetches missing ones, either on the calling thread or through
 * the global worker pool. GetValue looks in the table first. On a miss it calls the supplier
 * directly, or it stores a placeholder and queues a work item that later swaps the placeholder for
 * the result and fires the callback. The supplier reference doubles as the life sign: once Dispose
 * has cleared it, reads give Null and stores do nothing. fLock guards the references of one cache,
 * while a separate process-wide lock guards the intermediate supplier and the tick source.
 */
#include "model/Kiv.MetaData.Cache.h"

#include "shell/namespace/Kiv.Shell.Columns.h"

#include <algorithm>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace kiv {

namespace {

using V = TViewType;

// Maps the signed lifetime of the cache to the unsigned one of the table: -1 becomes NeverExpires,
// 0 becomes 1, and 5000 stays 5000.
constexpr uint64_t ToCacheTimeToLive(int64_t pTimeToLive) {
  return pTimeToLive < 0 ? TMetaDataTable::NeverExpires : (pTimeToLive == 0 ? 1 : static_cast<uint64_t>(pTimeToLive));
}

bool IsSlowViewType(TViewType pViewType) {
  static const TViewTypes slow{V::vt_Owner,          V::vt_Permissions,       V::vt_Version,          V::vt_Hardlinks,
                               V::vt_ADS,            V::vt_MD5,               V::vt_UserFullName,     V::vt_OfficeAuthor,
                               V::vt_OfficeLastSaveDate, V::vt_SHA256,         V::vt_InheritPermissions,
                               V::vt_OwnPermissions, V::vt_LinkTarget,        V::vt_Description,      V::vt_VersionCount,
                               V::vt_ImageIndex};
  return slow.Contains(pViewType);
}

// False for a column that is no view type; v is read only after AsViewType has succeeded.
bool IsSlowColumn(const TMetaData& pMetaData) {
  TViewType v;
  return TMetaDataHelperEx::AsViewType(pMetaData, v) && IsSlowViewType(v);
}

bool IsWaitColumn(const TMetaData& pMetaData) {
  return pMetaData == TShellColumns::Volume_TotalSpace() || pMetaData == TShellColumns::Volume_FreeSpace();
}

// Lock guards both other fields. The supplier starts as a TNullSupplier, which
// SetIntermediateValueSupplier allows to be replaced.
struct TProcessState {
  std::mutex Lock;
  Ref<IMetaDataSupplier> IntermediateValueSupplier = Make<TNullSupplier>();
  TTickSource TickSource;
};

// Allocated once and never freed, so threads still running and static destructors can use it while
// the process ends.
TProcessState& State() {
  static TProcessState* state = new TProcessState;
  return *state;
}

// Counts nested BeginNoAsync calls; asynchronous querying is allowed only at exactly 0.
std::atomic<int32_t> gNoAsyncLevel{0};

// The caches whose supplier or callback the current thread is inside, so that Dispose called from
// there does not wait for the calling worker itself.
thread_local std::vector<const TMetaDataCache*> tInCallBack;

class TCallBackScope {
public:
  explicit TCallBackScope(const TMetaDataCache* pCache) : fCache(pCache) { tInCallBack.push_back(pCache); }
  ~TCallBackScope() {
    // Scopes can nest, so the search runs from the back and removes the newest entry of this
    // cache: A, B, A becomes A, B. std::next(it).base() turns the reverse iterator into the
    // forward one for the same element, as erase needs.
    auto it = std::find(tInCallBack.rbegin(), tInCallBack.rend(), fCache);
    if (it != tInCallBack.rend()) tInCallBack.erase(std::next(it).base());
  }
  TCallBackScope(const TCallBackScope&) = delete;
  TCallBackScope& operator=(const TCallBackScope&) = delete;

private:
  const TMetaDataCache* fCache;
};

void SleepMs(int pMilliseconds) { std::this_thread::sleep_for(std::chrono::milliseconds(pMilliseconds)); }

TVariant IntermediateValue(const Ref<IMetaDataFormatter>& pObject, const TMetaData& pMetaData) {
  Ref<IMetaDataSupplier> supplier = TMetaDataCache::GetIntermediateValueSupplier();
  if (!supplier) return TVariant::Null();
  // The supplier's answer to this flag is ignored, because an intermediate value is not put into
  // the table here.
  bool cacheable = false;
  return supplier->GetMetaData(pObject, pMetaData, cacheable);
}

} // namespace

// ---- Table ----

TMetaDataTable::TMetaDataTable(TTickSource pTickSource)
    : TConcurrentCache<TMetaData, TVariant>(nullptr, 0, NeverExpires, std::move(pTickSource)) {}

// Check and replacement happen under one write lock, so a value set in between cannot be
// overwritten. The old item ends up in a variable declared outside the locked block and is
// therefore destroyed after the lock is released.
bool TMetaDataTable::ReplacePlaceholder(const TMetaData& pMetaData, const TVariant& pValue, uint64_t pTimeToLive) {
  TVariant replaced;
  {
    TWriteLock lock(fLock);
    auto it = fDictionary.Map().find(pMetaData);
    if (it == fDictionary.Map().end() || !TMetaDataCache::IsPlaceholder(it->second.Value)) return false;
    TCacheItem item = TCacheItem::Create(pValue, pTimeToLive, CurrentTick());
    std::swap(it->second, item);
    replaced = std::move(item.Value);
  }
  return true;
}

void TMetaDataTable::RemovePlaceholder(const TMetaData& pMetaData) {
  // Declared before the lock, so the extracted node is destroyed after the lock has been released.
  typename TMap::node_type removed;
  TWriteLock lock(fLock);
  auto it = fDictionary.Map().find(pMetaData);
  if (it != fDictionary.Map().end() && TMetaDataCache::IsPlaceholder(it->second.Value))
    removed = fDictionary.Map().extract(it);
}

// ---- Cache ----

const TVariant& TMetaDataCache::Placeholder() {
  static const TVariant placeholder(std::string("   "));
  return placeholder;
}

// The type is tested first, so only strings are compared. The match is by content, not by
// identity.
bool TMetaDataCache::IsPlaceholder(const TVariant& pValue) {
  return pValue.VarType() == TVarType::varString && pValue == Placeholder();
}

TMetaDataCache::TMetaDataCache(Ref<IMetaDataSupplier> pMetaDataSupplier, TMetaDataUpdated pOnUpdateEvent,
                               bool pWaitForWorkersOnDispose)
    : fMetaDataSupplier(std::move(pMetaDataSupplier)), fOnMetaDataUpdated(std::move(pOnUpdateEvent)),
      fWaitForWorkersOnDispose(pWaitForWorkersOnDispose) {}

TMetaDataCache::~TMetaDataCache() = default;

// Hands out a counted reference, which keeps the supplier alive for the caller even if Dispose
// drops the cache's own meanwhile. Null means disposed.
Ref<IMetaDataSupplier> TMetaDataCache::Supplier() {
  TReadLock lock(fLock);
  return fMetaDataSupplier;
}

// Tries the cheap read lock first and builds a new table outside fLock. The process-wide lock is
// taken only while fLock is free, so the two are not nested here. Without pCreate the result may
// be null.
Ref<TMetaDataTable> TMetaDataCache::Table(bool pCreate) {
  {
    TReadLock lock(fLock);
    if (fThreadSafeCache || !pCreate) return fThreadSafeCache;
  }
  TTickSource tickSource;
  {
    std::lock_guard guard(State().Lock);
    tickSource = State().TickSource;
  }
  Ref<TMetaDataTable> table = Make<TMetaDataTable>(std::move(tickSource));
  TWriteLock lock(fLock);
  // A table published meanwhile by another thread wins; ours is dropped.
  if (!fThreadSafeCache) fThreadSafeCache = table;
  return fThreadSafeCache;
}

bool TMetaDataCache::IsCallingThreadInCallBack() const {
  return std::find(tInCallBack.begin(), tInCallBack.end(), this) != tInCallBack.end();
}

void TMetaDataCache::Dispose() {
  Ref<IMetaDataSupplier> supplier;
  TMetaDataUpdated callback;
  {
    TWriteLock lock(fLock);
    // Moved into locals so that supplier and callback are released after fLock is free; their
    // destructors may run foreign code. The explicit nulls guarantee the empty state that other
    // methods test for.
    supplier = std::move(fMetaDataSupplier);
    callback = std::move(fOnMetaDataUpdated);
    fMetaDataSupplier = nullptr;
    fOnMetaDataUpdated = nullptr;
  }
  if (!fWaitForWorkersOnDispose) return;
  // A worker that disposes the cache from its own callback is still counted, since its item ends
  // later. With two workers running, it waits until the count is 1; waiting for 0 would never end.
  int32_t own = IsCallingThreadInCallBack() ? 1 : 0;
  while (fRunningWorkers.load() > own) SleepMs(30);
}

bool TMetaDataCache::IsCancellationRequested() { return !Supplier(); }

void TMetaDataCache::SetValue(const TMetaData& pMetaData, const TVariant& pValue) {
  PutValue(pMetaData, pValue, NeverExpires, true);
}

void TMetaDataCache::SetValue(const TMetaData& pMetaData, const TVariant& pValue, int64_t pTimeToLive) {
  PutValue(pMetaData, pValue, pTimeToLive, true);
}

// The old value is read before the new one is stored, as the callback depends on the comparison; a
// column without an entry counts as changed. Storing over a placeholder also settles a running
// query: its late result finds no placeholder and is dropped.
void TMetaDataCache::PutValue(const TMetaData& pMetaData, const TVariant& pValue, int64_t pTimeToLive,
                              bool pFireCallBack) {
  if (!Supplier()) return;
  Ref<TMetaDataTable> table = Table(true);
  TVariant old;
  // Different kinds never count as equal; references compare by object.
  bool unchanged = table->TryGetValue(pMetaData, old) && old == pValue;
  table->Add(pMetaData, pValue, ToCacheTimeToLive(pTimeToLive));
  if (pFireCallBack && !unchanged) DoMetaDataUpdated(pMetaData, pValue);
}

void TMetaDataCache::StoreQueryResult(const TMetaData& pMetaData, const TVariant& pValue, int64_t pTimeToLive) {
  if (!Supplier()) return;
  // Does not create a table: if Clear removed it while the query ran, the result is discarded.
  Ref<TMetaDataTable> table = Table(false);
  if (table && table->ReplacePlaceholder(pMetaData, pValue, ToCacheTimeToLive(pTimeToLive)) && !IsPlaceholder(pValue))
    DoMetaDataUpdated(pMetaData, pValue);
}

// The placeholder goes before the count drops, so once Dispose sees no running workers, none of
// them will touch the table again.
void TMetaDataCache::QueryFinished(const TMetaData& pMetaData, bool pStored) {
  if (!pStored)
    if (Ref<TMetaDataTable> table = Table(false)) table->RemovePlaceholder(pMetaData);
  fRunningWorkers.fetch_sub(1);
}

// The callback is copied under the lock and called outside it, so a handler may read, change or
// dispose this cache without blocking on fLock.
void TMetaDataCache::DoMetaDataUpdated(const TMetaData& pMetaData, const TVariant& pValue) {
  TMetaDataUpdated callback;
  {
    TReadLock lock(fLock);
    callback = fOnMetaDataUpdated;
  }
  if (!callback) return;
  TCallBackScope scope(this);
  callback(pMetaData, pValue);
}

void TMetaDataCache::Clear() {
  // Declared before the lock, so the old table and its values are destroyed after unlocking.
  // Placeholders go with it, which makes synchronous waiters in GetValue start over with a query
  // of their own.
  Ref<TMetaDataTable> dropped;
  TWriteLock lock(fLock);
  dropped = std::move(fThreadSafeCache);
  fThreadSafeCache = nullptr;
}

void TMetaDataCache::ClearValue(int64_t /*pValue*/) { Clear(); }

void TMetaDataCache::Remove(const TMetaData& pMetaData) {
  if (Ref<TMetaDataTable> table = Table(false)) table->Remove(pMetaData);
}

void TMetaDataCache::SetOnMetaDataUpdated(TMetaDataUpdated pHandler) {
  TWriteLock lock(fLock);
  // After Dispose a handler is not kept, so a disposed cache holds no new references.
  if (fMetaDataSupplier) fOnMetaDataUpdated = std::move(pHandler);
}

TShellColumnId TMetaDataCache::ItemIdListColumn() {
  return {GuidOf("{A2D3665D-67FB-4EF0-BD8E-BB58150487DF}"), 0x7FFFFFF3};
}

// On the main thread, view types go to a worker only if they are in the slow list, such as vt_MD5;
// other columns do so by default. On other threads the answer is false, and the query runs in
// place.
bool TMetaDataCache::ShouldQueryAsync(const TMetaData& pMetaData) {
  if (!AsyncAllowed() || !IsMainThread()) return false;
  if (TMetaDataHelper::IsViewType(pMetaData)) return IsSlowColumn(pMetaData);
  return !(pMetaData == ItemIdListColumn());
}

// Each round fetches supplier and table anew, because Dispose or Clear may have run meanwhile. A
// round ends with a stored value, an intermediate one, a fresh query or Null; the loop repeats
// only when an awaited placeholder vanished without a value.
TVariant TMetaDataCache::GetValue(const TMetaData& pMetaData, const Ref<IMetaDataFormatter>& pObject,
                                  bool pQueryWhenMissing) {
  for (;;) {
    Ref<IMetaDataSupplier> supplier = Supplier();
    if (!supplier) return TVariant::Null();
    bool async = ShouldQueryAsync(pMetaData) && !Supports<ISingleThreaded>(supplier);
    Ref<TMetaDataTable> table = Table(true);
    TVariant value;
    if (table->TryGetValue(pMetaData, value)) {
      if (!IsPlaceholder(value)) return value;
      // The query is already running, so the caller gets the intermediate value again and no
      // second work item is queued.
      if (async) return IntermediateValue(pObject, pMetaData);
      // Another thread's query is running: wait for its value.
      bool missing = false;
      while (!missing) {
        if (!Supplier()) return TVariant::Null();
        SleepMs(50);
        // Fetched again on each poll, because Clear may have replaced the table; the old one would
        // show its placeholder for ever.
        table = Table(true);
        missing = !table->TryGetValue(pMetaData, value);
        if (!missing && !IsPlaceholder(value)) return value;
      }
      continue;
    }
    if (!pQueryWhenMissing) return TVariant::Null();
    if (async) {
      value = IntermediateValue(pObject, pMetaData);
      // The placeholder must be stored before the item is queued: a fast worker would otherwise
      // find nothing to replace and its result would be lost.
      table->Add(pMetaData, Placeholder(), NeverExpires);
      // Counted before the item exists, since the item's destructor counts down again.
      fRunningWorkers.fetch_add(1);
      // The item holds a reference to the cache, which therefore outlives its running queries.
      auto item = Make<TQueryMetaDataWorkItem>(supplier, pObject, Ref<TMetaDataCache>(this), pMetaData);
      TWorkerPool::GlobalInstance()->AddWorkItem(Ref<IWorkItem>(item.Get()), TPriority::Highest);
      if (IsWaitColumn(pMetaData) && (value.IsNull() || value.IsEmpty())) WaitForAnswer(pMetaData, value);
      return IsPlaceholder(value) ? TVariant::Null() : value;
    }
    // Only the starting value, which the supplier may change. Fast view types start as not
    // cacheable and are asked for again on each read; slow ones and other columns start as
    // cacheable.
    bool cacheable = !TMetaDataHelper::IsViewType(pMetaData) || IsSlowColumn(pMetaData);
    {
      TCallBackScope scope(this);
      value = supplier->GetMetaData(pObject, pMetaData, cacheable);
    }
    // No callback here: the caller receives the value as the result.
    if (cacheable) PutValue(pMetaData, value, NeverExpires, false);
    return IsPlaceholder(value) ? TVariant::Null() : value;
  }
}

// pValue keeps the intermediate value on timeout, disposal or a vanished placeholder. Polling
// every 30 ms within 300 ms gives about ten looks at the table.
void TMetaDataCache::WaitForAnswer(const TMetaData& pMetaData, TVariant& pValue) {
  const uint64_t start = CurrentTick();
  // Only a query not answered yet is waited for: a stored Null is an answer too (a folder leaves
  // its volume's capacity to the root), and a query that ended without a value left nothing.
  while (CurrentTick() - start < WaitForAnswerMs) {
    SleepMs(30);
    if (!Supplier()) return;
    TVariant stored;
    if (!Table(true)->TryGetValue(pMetaData, stored)) return;
    if (!IsPlaceholder(stored)) {
      pValue = std::move(stored);
      return;
    }
  }
}

uint64_t TMetaDataCache::CurrentTick() {
  TTickSource tickSource;
  {
    std::lock_guard guard(State().Lock);
    tickSource = State().TickSource;
  }
  return tickSource ? tickSource() : GetTickCount64();
}

void TMetaDataCache::BeginNoAsync() { gNoAsyncLevel.fetch_add(1); }

void TMetaDataCache::EndNoAsync() {
  // fetch_sub returns the count before the call: 1 gives 0 and passes, 0 gives -1 and throws.
  if (gNoAsyncLevel.fetch_sub(1) - 1 < 0)
    throw ERangeError("lAsyncLevel was <0, which indicates an asynchronous call count between BeginNoAsnyc() and "
                      "EndNoAsync().");
}

bool TMetaDataCache::AsyncAllowed() { return gNoAsyncLevel.load() == 0; }

void TMetaDataCache::SetIntermediateValueSupplier(const Ref<IMetaDataSupplier>& pSupplier) {
  std::lock_guard guard(State().Lock);
  Ref<IMetaDataSupplier>& registered = State().IntermediateValueSupplier;
  if (!registered) {
    registered = pSupplier;
    return;
  }
  // Null and TNullSupplier are ignored here, so they cannot displace a real supplier or raise the
  // duplicate error.
  if (!pSupplier || Supports<TNullSupplier>(pSupplier)) return;
  if (!Supports<TNullSupplier>(registered)) {
    auto* object = dynamic_cast<TInterfacedObject*>(registered.Get());
    throw EInvalidOperation(
        "Duplicate registration for an IntermediateValueSupplier is not possible! Please disambiguate. Old class: " +
        (object ? object->ClassName() : std::string()));
  }
  registered = pSupplier;
}

Ref<IMetaDataSupplier> TMetaDataCache::GetIntermediateValueSupplier() {
  std::lock_guard guard(State().Lock);
  return State().IntermediateValueSupplier;
}

void TMetaDataCache::SetTickSource(TTickSource pTickSource) {
  std::lock_guard guard(State().Lock);
  State().TickSource = std::move(pTickSource);
}

// ---- Work item ----

TQueryMetaDataWorkItem::TQueryMetaDataWorkItem(Ref<IMetaDataSupplier> pMetaDataSupplier, Ref<IMetaDataFormatter> pObject,
                                               Ref<TMetaDataCache> pMetaDataCache, const TMetaData& pViewType)
    : TBasicWorkItem(Ref<ICancellationIndicator>(pMetaDataCache.Get())), fViewType(pViewType),
      fMetaDataCache(std::move(pMetaDataCache)), fMetaDataSupplier(std::move(pMetaDataSupplier)),
      fObject(std::move(pObject)) {
  fFireOnWorkDoneSynchronized = false;
}

// Reporting from the destructor also covers an item that was dropped without ever running: its
// placeholder is removed and the worker count stays balanced.
TQueryMetaDataWorkItem::~TQueryMetaDataWorkItem() {
  if (fMetaDataCache) fMetaDataCache->QueryFinished(fViewType, fStored);
}

// Polls every 100 ms while paused and blocks its worker thread for that time.
bool TQueryMetaDataWorkItem::WaitWhilePaused() {
  while (GetStatus() == TTaskStatus::Paused) SleepMs(100);
  return GetStatus() != TTaskStatus::Canceled;
}

void TQueryMetaDataWorkItem::DoWork() {
  if (!WaitWhilePaused()) return;
  TVariant value;
  bool cacheable = true;
  try {
    TCallBackScope scope(fMetaDataCache.Get());
    value = fMetaDataSupplier->GetMetaData(fObject, fViewType, cacheable);
  } catch (...) {
    // A failed query must not leave its placeholder behind, or synchronous readers would wait for
    // it for ever: Null for a short while, then the column is asked again.
    fStored = true;
    fMetaDataCache->StoreQueryResult(fViewType, TVariant::Null(), TMetaDataCache::ShortTimeToLive);
    return;
  }
  // Checked again because the fetch may have taken long. Returning here leaves fStored false, so
  // the destructor removes the placeholder.
  if (!WaitWhilePaused()) return;
  fStored = true;
  // A result that is not cacheable is still kept for 5000 ms, so that a reader woken by the
  // callback finds it instead of starting the same query again.
  fMetaDataCache->StoreQueryResult(fViewType, value,
                                   cacheable ? TMetaDataCache::NeverExpires : TMetaDataCache::ShortTimeToLive);
}

// ---- Suppliers ----

TVariant TNoMetaDataSupplier::GetMetaData(const Ref<IMetaDataFormatter>&, const TMetaData&, bool&) {
  throw ENotImplemented("This is a dummy used for a cache that can be filled externally only!");
}

TVariant TNullSupplier::GetMetaData(const Ref<IMetaDataFormatter>&, const TMetaData&, bool& pCacheResult) {
  // Tells GetValue not to store the Null, so the next read asks again.
  pCacheResult = false;
  return TVariant::Null();
}

} // namespace kiv
