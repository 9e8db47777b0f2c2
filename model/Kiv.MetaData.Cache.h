// The per-object table of costly column values (owner, permissions, hashes, icons ...), filled on
// demand by a metadata supplier. On the main thread slow columns are fetched on the global worker
// pool: the caller gets an intermediate value at once, a placeholder marks the running query, and
// the update callback fires when the real value has been stored. Batch readers (exports) switch
// asynchronous querying off for the whole process with BeginNoAsync/EndNoAsync.
#pragma once

#include "scan/enumerators/Kiv.Enumerators.Interfaces.h"
#include "lib/concurrency/Kiv.Generics.h"
#include "lib/concurrency/Kiv.Threading.h"
#include "lib/concurrency/Kiv.ThreadUtils.h"

#include <atomic>
#include <cstdint>
#include <string>

namespace kiv {

KIV_DECLARE_EXCEPTION(ERangeError, Exception)

// The value table of one cache: a thread-safe map with expiry per entry.
class TMetaDataTable : public TConcurrentCache<TMetaData, TVariant> {
public:
  explicit TMetaDataTable(TTickSource pTickSource);

  // Stores the value only over a placeholder that is still there (a Clear or Remove meanwhile
  // wins); true when it was stored.
  bool ReplacePlaceholder(const TMetaData& pMetaData, const TVariant& pValue, uint64_t pTimeToLive);
  void RemovePlaceholder(const TMetaData& pMetaData);
};

class TMetaDataCache : public TInterfacedObject, public virtual IMetaDataCache, public virtual ICancellationIndicator {
public:
  // Time to live of values, in milliseconds.
  static constexpr int64_t NeverExpires = -1;
  static constexpr int64_t ShortTimeToLive = 5000;
  // Stored under a column while a query for it runs.
  static const TVariant& Placeholder();
  static bool IsPlaceholder(const TVariant& pValue);

  TMetaDataCache(Ref<IMetaDataSupplier> pMetaDataSupplier, TMetaDataUpdated pOnUpdateEvent,
                 bool pWaitForWorkersOnDispose);
  ~TMetaDataCache() override;

  // Releases supplier and callback: from then on reads give Null and stores are ignored. With the
  // wait flag it returns once the cache's query work items are gone.
  void Dispose() override;
  // Kept until removed.
  void SetValue(const TMetaData& pMetaData, const TVariant& pValue) override;
  // pTimeToLive in milliseconds, NeverExpires for no expiry. Fires the callback when the value
  // differs from the stored one.
  void SetValue(const TMetaData& pMetaData, const TVariant& pValue, int64_t pTimeToLive);
  void Clear() override;
  // The same as Clear: the whole table goes.
  void ClearValue(int64_t pValue) override;
  void Remove(const TMetaData& pMetaData);
  TVariant GetValue(const TMetaData& pMetaData, const Ref<IMetaDataFormatter>& pObject, bool pQueryWhenMissing) override;
  void SetOnMetaDataUpdated(TMetaDataUpdated pHandler) override;
  // True once the supplier is gone.
  bool IsCancellationRequested() override;

  int32_t RunningWorkers() const noexcept { return fRunningWorkers.load(); }

  static void BeginNoAsync();
  // ERangeError when it has no matching BeginNoAsync.
  static void EndNoAsync();
  // Asynchronous querying off for the life of the object: what a batch reader reads is the value,
  // never the intermediate one.
  class TNoAsyncScope {
  public:
    TNoAsyncScope() { BeginNoAsync(); }
    ~TNoAsyncScope() { EndNoAsync(); }
    TNoAsyncScope(const TNoAsyncScope&) = delete;
    TNoAsyncScope& operator=(const TNoAsyncScope&) = delete;
  };
  static bool AsyncAllowed();
  // A second supplier of another kind than TNullSupplier raises EInvalidOperation; nil and
  // TNullSupplier never replace a registered one.
  static void SetIntermediateValueSupplier(const Ref<IMetaDataSupplier>& pSupplier);
  static Ref<IMetaDataSupplier> GetIntermediateValueSupplier();
  // The clock of the expiry of values and of the main thread's wait for the volume columns
  // (tests); empty is the monotonic tick. Expiry: applies to tables created afterwards.
  static void SetTickSource(TTickSource pTickSource);

  // Whether a query of the column from this thread would run on a worker.
  static bool ShouldQueryAsync(const TMetaData& pMetaData);
  // The pseudo column through which an object hands out its item-id list; never queried on a
  // worker.
  static TShellColumnId ItemIdListColumn();

private:
  friend class TQueryMetaDataWorkItem;

  Ref<IMetaDataSupplier> Supplier();
  Ref<TMetaDataTable> Table(bool pCreate);
  void PutValue(const TMetaData& pMetaData, const TVariant& pValue, int64_t pTimeToLive, bool pFireCallBack);
  void DoMetaDataUpdated(const TMetaData& pMetaData, const TVariant& pValue);
  // Stores what a work item fetched, over its placeholder.
  void StoreQueryResult(const TMetaData& pMetaData, const TVariant& pValue, int64_t pTimeToLive);
  void QueryFinished(const TMetaData& pMetaData, bool pStored);
  bool IsCallingThreadInCallBack() const;
  // On the main thread, for the volume's capacity and free space: the value once the query
  // answered, at most WaitForAnswerMs of the tick source.
  void WaitForAnswer(const TMetaData& pMetaData, TVariant& pValue);
  static uint64_t CurrentTick();
  static constexpr uint64_t WaitForAnswerMs = 300;

  TSlimReaderWriterLock fLock; // guards the three references below
  Ref<TMetaDataTable> fThreadSafeCache;
  Ref<IMetaDataSupplier> fMetaDataSupplier;
  TMetaDataUpdated fOnMetaDataUpdated;
  bool fWaitForWorkersOnDispose;
  std::atomic<int32_t> fRunningWorkers{0};
};

// Fetches one column for a cache on a worker thread. The cache is its cancellation token, so a
// disposed cache stops it; when it ends without a value, its placeholder is taken away again so
// that no reader waits for it.
class TQueryMetaDataWorkItem : public TBasicWorkItem {
public:
  TQueryMetaDataWorkItem(Ref<IMetaDataSupplier> pMetaDataSupplier, Ref<IMetaDataFormatter> pObject,
                         Ref<TMetaDataCache> pMetaDataCache, const TMetaData& pViewType);
  ~TQueryMetaDataWorkItem() override;

  void DoWork() override;

private:
  // False when the item was cancelled meanwhile.
  bool WaitWhilePaused();

  TMetaData fViewType;
  Ref<TMetaDataCache> fMetaDataCache;
  Ref<IMetaDataSupplier> fMetaDataSupplier;
  Ref<IMetaDataFormatter> fObject;
  bool fStored = false;
};

// For caches that only receive values through SetValue: asking it raises ENotImplemented.
class TNoMetaDataSupplier : public TInterfacedObject, public virtual IMetaDataSupplier {
public:
  TVariant GetMetaData(const Ref<IMetaDataFormatter>& pObject, const TMetaData& pMetaData, bool& pCacheResult) override;
};

// Null, not to be cached.
class TNullSupplier : public TInterfacedObject, public virtual IMetaDataSupplier {
public:
  TVariant GetMetaData(const Ref<IMetaDataFormatter>& pObject, const TMetaData& pMetaData, bool& pCacheResult) override;
};

} // namespace kiv
