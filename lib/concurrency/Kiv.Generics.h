// Thread-safe containers: snapshot enumerators, concurrent lists, hash sets, observables,
// dictionaries and caches, and a few small generic helpers.
//
// Every container guards its inner collection with one TSlimReaderWriterLock. Nothing but the
// inner collection's own work (and the comparers, the get-or-create factory and the cache's
// ownership hooks) runs under that lock: enumerations copy under the shared lock and iterate the
// copy, change reports go out after the lock is released, and items that leave a container are
// released after the release too, so a destructor that calls back cannot deadlock.
#pragma once

#include "lib/core/Kiv.Core.h"
#include "lib/core/Kiv.Exceptions.h"
#include "lib/concurrency/Kiv.Interfaces.Collections.h"
#include "lib/core/Kiv.Interfaces.h"
#include "lib/concurrency/Kiv.ThreadUtils.h"
#include "lib/core/Kiv.TypeNames.h"
#include "lib/concurrency/ThreadPool.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <ranges>
#include <string>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

namespace kiv {

// ---------------------------------------------------------------------------------------------
// Default order, equality and hash of element types
// ---------------------------------------------------------------------------------------------

namespace detail {

template <class T>
struct IsRef : std::false_type {};
template <class U>
struct IsRef<Ref<U>> : std::true_type {};

template <class T>
struct IsPair : std::false_type {};
template <class K, class V>
struct IsPair<TPair<K, V>> : std::true_type {};

// Interface references compare by the object behind them, whichever interface they hold.
template <class U>
const void* IdentityOf(const Ref<U>& p) noexcept {
  return p ? dynamic_cast<const void*>(p.Get()) : nullptr;
}

[[noreturn]] void RaiseNoDefaultComparison(std::string_view pTypeName);

// Interfaces by identity, strings ordinally, numbers by value, other plain records bytewise.
template <class T>
int DefaultCompare(const T& a, const T& b) {
  if constexpr (IsRef<T>::value) {
    std::less<const void*> less;
    const void* x = IdentityOf(a);
    const void* y = IdentityOf(b);
    return less(x, y) ? -1 : (less(y, x) ? 1 : 0);
  } else if constexpr (IsPair<T>::value) {
    int c = DefaultCompare(a.Key, b.Key);
    return c != 0 ? c : DefaultCompare(a.Value, b.Value);
  } else if constexpr (requires { a < b; }) {
    return a < b ? -1 : (b < a ? 1 : 0);
  } else if constexpr (std::is_trivially_copyable_v<T>) {
    int c = std::memcmp(&a, &b, sizeof(T));
    return c < 0 ? -1 : (c > 0 ? 1 : 0);
  } else {
    RaiseNoDefaultComparison(TypeName<T>());
  }
}

template <class T>
bool DefaultEquals(const T& a, const T& b) {
  if constexpr (IsRef<T>::value) {
    return IdentityOf(a) == IdentityOf(b);
  } else if constexpr (IsPair<T>::value) {
    return DefaultEquals(a.Key, b.Key) && DefaultEquals(a.Value, b.Value);
  } else if constexpr (requires { a == b; }) {
    return a == b;
  } else if constexpr (std::is_trivially_copyable_v<T>) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
  } else {
    return DefaultCompare(a, b) == 0;
  }
}

template <class T>
inline constexpr bool AlwaysFalse = false;

template <class T>
size_t DefaultHash(const T& v) {
  if constexpr (IsRef<T>::value) {
    return std::hash<const void*>{}(IdentityOf(v));
  } else if constexpr (IsPair<T>::value) {
    size_t h = DefaultHash(v.Key);
    return h ^ (DefaultHash(v.Value) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2));
  } else if constexpr (requires { std::hash<T>{}(v); }) {
    return std::hash<T>{}(v);
  } else if constexpr (std::has_unique_object_representations_v<T>) {
    // Plain records without padding (GUIDs and the like): FNV-1a over their bytes.
    const auto* bytes = reinterpret_cast<const unsigned char*>(&v);
    uint64_t h = 1469598103934665603ull;
    for (size_t i = 0; i < sizeof(T); ++i) h = (h ^ bytes[i]) * 1099511628211ull;
    return static_cast<size_t>(h);
  } else {
    static_assert(AlwaysFalse<T>, "give the key type a std::hash specialisation or pass an equality comparer");
  }
}

// Hash and equality of the inner maps: the comparer given at creation, or the defaults above.
template <class T>
struct THashAdapter {
  IEqualityComparer<T>* fComparer = nullptr;
  size_t operator()(const T& v) const { return fComparer ? fComparer->GetHashCode(v) : DefaultHash(v); }
};

template <class T>
struct TEqualAdapter {
  IEqualityComparer<T>* fComparer = nullptr;
  bool operator()(const T& a, const T& b) const { return fComparer ? fComparer->Equals(a, b) : DefaultEquals(a, b); }
};

// Callers may not rely on the order of equal items; a stable sort stays within bounds even with
// a comparer that is not a strict order.
template <class T>
void SortItems(std::vector<T>& pItems, IComparer<T>* pComparer) {
  std::stable_sort(pItems.begin(), pItems.end(), [pComparer](const T& a, const T& b) {
    return (pComparer ? pComparer->Compare(a, b) : DefaultCompare(a, b)) < 0;
  });
}

// The list index error (argument out of range), naming the index, the class and the highest
// valid index.
[[noreturn]] void RaiseIndexError(int32_t pIndex, const std::string& pClassName, int32_t pCount);

} // namespace detail

template <class T>
class TComparer {
public:
  using TCompareFunction = std::function<int(const T& pLeft, const T& pRight)>;

  static Ref<IComparer<T>> Construct(TCompareFunction pCompare) { return Make<TFunctionComparer>(std::move(pCompare)); }

private:
  class TFunctionComparer : public TInterfacedObject, public virtual IComparer<T> {
  public:
    explicit TFunctionComparer(TCompareFunction pCompare) : fCompare(std::move(pCompare)) {}
    int Compare(const T& pLeft, const T& pRight) override { return fCompare(pLeft, pRight); }

  private:
    TCompareFunction fCompare;
  };
};

template <class T>
class TEqualityComparer {
public:
  using TEqualsFunction = std::function<bool(const T& pLeft, const T& pRight)>;
  using THashFunction = std::function<size_t(const T& pValue)>;

  static Ref<IEqualityComparer<T>> Construct(TEqualsFunction pEquals, THashFunction pHash) {
    return Make<TFunctionComparer>(std::move(pEquals), std::move(pHash));
  }

private:
  class TFunctionComparer : public TInterfacedObject, public virtual IEqualityComparer<T> {
  public:
    TFunctionComparer(TEqualsFunction pEquals, THashFunction pHash)
        : fEquals(std::move(pEquals)), fHash(std::move(pHash)) {}
    bool Equals(const T& pLeft, const T& pRight) override { return fEquals(pLeft, pRight); }
    size_t GetHashCode(const T& pValue) override { return fHash(pValue); }

  private:
    TEqualsFunction fEquals;
    THashFunction fHash;
  };
};

// ---------------------------------------------------------------------------------------------
// Enumerators
// ---------------------------------------------------------------------------------------------

// Enumerates a private copy of a collection taken at construction, so the source may change, or
// lose the items, while the loop runs. Rewinds itself after the last item.
template <class T>
class TDeletionSafeEnumerator : public TInterfacedObject,
                                public virtual ISortable<T>,
                                public virtual IEnumerator<T>,
                                public virtual IEnumerable<T> {
public:
  TDeletionSafeEnumerator() = default;
  explicit TDeletionSafeEnumerator(std::vector<T> pToEnumerate) : fToEnumerate(std::move(pToEnumerate)) {}
  // An unassigned source gives an empty snapshot.
  explicit TDeletionSafeEnumerator(const Ref<IEnumerable<T>>& pToEnumerate) {
    if (pToEnumerate) AppendFrom(pToEnumerate->GetEnumerator());
  }
  explicit TDeletionSafeEnumerator(const Ref<IEnumerator<T>>& pToEnumerate) { AppendFrom(pToEnumerate); }
  // Any standard range (a vector, the keys of a map, ...) in its own order.
  template <std::ranges::input_range R>
    requires(!detail::IsRef<std::remove_cvref_t<R>>::value &&
             !std::is_same_v<std::remove_cvref_t<R>, std::vector<T>> &&
             std::is_constructible_v<T, std::ranges::range_reference_t<R>>)
  explicit TDeletionSafeEnumerator(R&& pToEnumerate) {
    for (auto&& item : pToEnumerate) fToEnumerate.emplace_back(item);
  }

  // The default value of T before the first item and after the end.
  T GetCurrent() override {
    if (fCurrentSubObjectIndex < 0) return T{};
    return fToEnumerate.at(static_cast<size_t>(fCurrentSubObjectIndex));
  }
  bool MoveNext() override {
    ++fCurrentSubObjectIndex;
    if (static_cast<size_t>(fCurrentSubObjectIndex) < fToEnumerate.size()) return true;
    Reset();
    return false;
  }
  Ref<IEnumerator<T>> GetEnumerator() override { return Ref<IEnumerator<T>>(this); }
  // Reorders the snapshot; the position stays where it is.
  void Sort(const Ref<IComparer<T>>& pComparer) override { detail::SortItems(fToEnumerate, pComparer.Get()); }

  void Reset() noexcept { fCurrentSubObjectIndex = -1; }

  // A snapshot as a plain vector, for callers that want the standard algorithms on it.
  static std::vector<T> CreateEnumerable(const Ref<IEnumerator<T>>& pToEnumerate) {
    if (!pToEnumerate) throw EArgumentNilException("pToEnumerate");
    std::vector<T> result;
    for (auto&& item : pToEnumerate) result.push_back(item);
    return result;
  }
  template <std::ranges::input_range R>
  static std::vector<T> CreateEnumerable(const R& pToEnumerate) {
    return std::vector<T>(std::ranges::begin(pToEnumerate), std::ranges::end(pToEnumerate));
  }

private:
  // A loop over an enumerator source continues from its current position.
  void AppendFrom(const Ref<IEnumerator<T>>& pSource) {
    for (auto&& item : pSource) fToEnumerate.push_back(item);
  }

  std::vector<T> fToEnumerate;
  int32_t fCurrentSubObjectIndex = -1;
};

// Base of hand-written enumerators: a subclass supplies the current item and the advance step.
template <class T>
class TEnumeratorIntf : public TInterfacedObject, public virtual IEnumerable<T>, public virtual IEnumerator<T> {
public:
  T GetCurrent() final { return DoGetCurrent(); }
  bool MoveNext() final { return DoMoveNext(); }
  Ref<IEnumerator<T>> GetEnumerator() final { return Ref<IEnumerator<T>>(this); }

protected:
  virtual T DoGetCurrent() = 0;
  virtual bool DoMoveNext() = 0;
};

template <class T>
class TEmptyEnumerator : public TEnumeratorIntf<T>, public virtual ISortable<T> {
public:
  void Sort(const Ref<IComparer<T>>&) override {}

  // An already completed future of a new empty enumerator: the immediate answer "no children".
  static Ref<IFuture<Ref<IEnumerator<T>>>> CreateFuture() {
    return Make<TImmediateFuture<Ref<IEnumerator<T>>>>(Ref<IEnumerator<T>>(Make<TEmptyEnumerator<T>>()));
  }

protected:
  T DoGetCurrent() override { return T{}; }
  bool DoMoveNext() override { return false; }
};

// ---------------------------------------------------------------------------------------------
// The inner hash map of the dictionaries and caches (not thread-safe)
// ---------------------------------------------------------------------------------------------

namespace detail {
extern const char* const SDuplicateKey; // "An item with the same key has already been added."
}

template <class K, class V>
class THashMap {
public:
  using TMap = std::unordered_map<K, V, detail::THashAdapter<K>, detail::TEqualAdapter<K>>;

  explicit THashMap(int32_t pCapacity = 0, Ref<IEqualityComparer<K>> pComparer = nullptr)
      : fComparer(std::move(pComparer)),
        fMap(static_cast<size_t>(std::max(pCapacity, 0)), detail::THashAdapter<K>{fComparer.Get()},
             detail::TEqualAdapter<K>{fComparer.Get()}) {}

  int32_t Count() const noexcept { return static_cast<int32_t>(fMap.size()); }
  bool ContainsKey(const K& pKey) const { return fMap.find(pKey) != fMap.end(); }
  // The stored value, or the default value of V when the key is absent.
  bool TryGetValue(const K& pKey, V& pValue) const {
    auto it = fMap.find(pKey);
    if (it == fMap.end()) {
      pValue = V{};
      return false;
    }
    pValue = it->second;
    return true;
  }
  void Add(const K& pKey, const V& pValue) {
    if (!fMap.try_emplace(pKey, pValue).second) throw EArgumentException(detail::SDuplicateKey);
  }
  // Stores pValue and hands the replaced value back in it; true when the key was present. The
  // stored key stays.
  bool Exchange(const K& pKey, V& pValue) {
    auto it = fMap.find(pKey);
    if (it != fMap.end()) {
      std::swap(it->second, pValue);
      return true;
    }
    fMap.emplace(pKey, std::move(pValue));
    pValue = V{};
    return false;
  }
  void AddOrSetValue(const K& pKey, const V& pValue) {
    V value = pValue;
    Exchange(pKey, value);
  }
  // The removed pair, so that the caller decides when it is released; empty when absent.
  typename TMap::node_type Extract(const K& pKey) { return fMap.extract(pKey); }
  bool Remove(const K& pKey) { return static_cast<bool>(Extract(pKey)); }
  // Empties the map and hands back the former content.
  TMap Take() { return std::exchange(fMap, TMap(0, fMap.hash_function(), fMap.key_eq())); }
  void Clear() { fMap.clear(); }
  void Swap(THashMap& o) noexcept {
    fComparer.Swap(o.fComparer);
    fMap.swap(o.fMap);
  }

  std::vector<K> Keys() const {
    std::vector<K> keys;
    keys.reserve(fMap.size());
    for (const auto& [key, value] : fMap) keys.push_back(key);
    return keys;
  }
  std::vector<TPair<K, V>> Pairs() const { return std::vector<TPair<K, V>>(fMap.begin(), fMap.end()); }

  // An empty map with the same comparer.
  THashMap CloneEmpty() const { return THashMap(0, fComparer); }
  const Ref<IEqualityComparer<K>>& Comparer() const noexcept { return fComparer; }
  TMap& Map() noexcept { return fMap; }
  const TMap& Map() const noexcept { return fMap; }
  auto begin() const { return fMap.begin(); }
  auto end() const { return fMap.end(); }

private:
  Ref<IEqualityComparer<K>> fComparer;
  TMap fMap;
};

// ---------------------------------------------------------------------------------------------
// Concurrent hash set and observable
// ---------------------------------------------------------------------------------------------

template <class T>
class TConcurrentHashSet : public TDisposableObject, public virtual ISimpleSet<T> {
public:
  TConcurrentHashSet() { fHashSet.reserve(8); }

  Ref<IEnumerator<T>> GetEnumerator() override { return Make<TDeletionSafeEnumerator<T>>(ToArray()); }
  // Adding a present element changes nothing.
  void Add(const T& pElement) override {
    TWriteLock lock(fLock);
    fHashSet.insert(pElement);
  }
  void Remove(const T& pElement) override {
    typename TSet::node_type removed;
    TWriteLock lock(fLock);
    removed = fHashSet.extract(pElement);
  }
  bool Contains(const T& pElement) override {
    TReadLock lock(fLock);
    return fHashSet.find(pElement) != fHashSet.end();
  }
  std::vector<T> ToArray() {
    TReadLock lock(fLock);
    return std::vector<T>(fHashSet.begin(), fHashSet.end());
  }
  // Empties the set, which stays usable.
  void Dispose() override {
    TSet removed;
    TWriteLock lock(fLock);
    removed.swap(fHashSet);
  }

protected:
  using TSet = std::unordered_set<T, detail::THashAdapter<T>, detail::TEqualAdapter<T>>;

  TSet fHashSet;
  TSlimReaderWriterLock fLock;
};

// Observers are called from a copy of the set, with no lock held, in the set's order: one
// attached meanwhile waits for the next notification, one detached meanwhile still gets this one
// and stays alive until its call returns.
template <class T>
class TObservable : public TConcurrentHashSet<Ref<IObserver<T>>>, public virtual IObservable<T> {
public:
  void Attach(const Ref<IObserver<T>>& pObserver) override {
    if (!pObserver) throw EArgumentNilException("pObserver");
    this->Add(pObserver);
  }
  void Detach(const Ref<IObserver<T>>& pObserver) override { this->Remove(pObserver); }
  // An observer that raises ends the notification; the exception reaches the notifier.
  void Notify(const T& pItem, TElementOperation pOperation) override {
    for (const Ref<IObserver<T>>& observer : this->ToArray()) observer->ReceiveNotification(pItem, pOperation);
  }
};

TElementOperation ToElementOperation(TCollectionChangedAction pAction) noexcept;

// ---------------------------------------------------------------------------------------------
// Concurrent lists
// ---------------------------------------------------------------------------------------------

// Made only through the factories (CreateList, or a change handler for TConcurrentList): the
// parameterless constructor refuses to run. Every change is reported through NotifyObservers
// after the lock has been released, on the thread that made it.
template <class T>
class TBaseConcurrentList : public TDisposableObject, public virtual ISortable<T>, public virtual IConcurrentList<T> {
protected:
  // Held only by the factories; a subclass obtains one through Key().
  class TConstructionKey {
    friend class TBaseConcurrentList;
    TConstructionKey() = default;
  };
  static TConstructionKey Key() { return {}; }

public:
  TBaseConcurrentList() {
    throw ENotImplemented("TBaseConcurrentList<T>.Create is not supported. Please use factory method CreateList.");
  }
  // The replaceable constructor that the factories run; subclasses extend it.
  TBaseConcurrentList(TConstructionKey, Ref<IComparer<T>> pComparer, int32_t pCapacity)
      : fComparer(std::move(pComparer)) {
    if (pCapacity > 0) fList.reserve(static_cast<size_t>(pCapacity));
  }

  // Read without the lock; may be stale when used.
  int32_t GetCount() override { return fCount.load(std::memory_order_acquire); }

  T GetItem(int32_t pIndex) override {
    TReadLock lock(fLock);
    CheckIndex(pIndex);
    return fList[static_cast<size_t>(pIndex)];
  }
  void SetItem(int32_t pIndex, const T& pValue) override {
    T replaced = pValue;
    TWriteLock lock(fLock);
    CheckIndex(pIndex);
    std::swap(fList[static_cast<size_t>(pIndex)], replaced);
  }
  int32_t Add(const T& pItem) override {
    int32_t index;
    {
      TWriteLock lock(fLock);
      fList.push_back(pItem);
      index = SyncCount() - 1;
    }
    NotifyObservers(pItem, TCollectionChangedAction::caAdded);
    return index;
  }
  // Removes the first equal item and reports the argument; -1 when there is none.
  int32_t Remove(const T& pItem) override {
    [[maybe_unused]] T removed{}; // released after the lock
    int32_t index;
    {
      TWriteLock lock(fLock);
      index = IndexOfLocked(pItem);
      if (index < 0) return -1;
      removed = std::move(fList[static_cast<size_t>(index)]);
      fList.erase(fList.begin() + index);
      SyncCount();
    }
    NotifyObservers(pItem, TCollectionChangedAction::caRemoved);
    return index;
  }
  // The source is copied before the lock is taken, so a snapshot of this very list may be passed;
  // the reports name exactly the items appended.
  void AddRange(const Ref<IEnumerable<T>>& pSource) override {
    if (!pSource) throw EArgumentNilException("pSource");
    std::vector<T> items;
    for (auto&& item : pSource) items.push_back(item);
    if (items.empty()) return;
    {
      TWriteLock lock(fLock);
      fList.insert(fList.end(), items.begin(), items.end());
      SyncCount();
    }
    ReportEach(items, TCollectionChangedAction::caAdded);
  }
  void Insert(int32_t pIndex, const T& pItem) override {
    {
      TWriteLock lock(fLock);
      CheckInsertIndex(pIndex);
      fList.insert(fList.begin() + pIndex, pItem);
      SyncCount();
    }
    NotifyObservers(pItem, TCollectionChangedAction::caAdded);
  }
  void InsertRange(int32_t pIndex, const std::vector<T>& pItems) override {
    {
      TWriteLock lock(fLock);
      CheckInsertIndex(pIndex);
      fList.insert(fList.begin() + pIndex, pItems.begin(), pItems.end());
      SyncCount();
    }
    ReportEach(pItems, TCollectionChangedAction::caAdded);
  }
  void Delete(int32_t pIndex) override {
    T removed{};
    {
      TWriteLock lock(fLock);
      CheckIndex(pIndex);
      removed = std::move(fList[static_cast<size_t>(pIndex)]);
      fList.erase(fList.begin() + pIndex);
      SyncCount();
    }
    NotifyObservers(removed, TCollectionChangedAction::caRemoved);
  }
  // Removes up to pCount items from pIndex on, capped at the end of the list; nothing at all
  // when pCount is below 1 or the list is empty.
  void DeleteRange(int32_t pIndex, int32_t pCount) override {
    std::vector<T> removed;
    {
      TWriteLock lock(fLock);
      int32_t count = static_cast<int32_t>(fList.size());
      int32_t n = std::min(pCount, count);
      if (n < 1) return;
      CheckIndex(pIndex);
      n = std::min(n, count - pIndex);
      auto first = fList.begin() + pIndex;
      removed.assign(std::make_move_iterator(first), std::make_move_iterator(first + n));
      fList.erase(first, first + n);
      SyncCount();
    }
    ReportEach(removed, TCollectionChangedAction::caRemoved);
  }
  void Clear() override { DeleteRange(0, std::numeric_limits<int32_t>::max()); }
  T First() override {
    TReadLock lock(fLock);
    if (fList.empty()) RaiseIndexError(0);
    return fList.front();
  }
  T Last() override {
    TReadLock lock(fLock);
    if (fList.empty()) RaiseIndexError(-1);
    return fList.back();
  }
  bool Contains(const T& pItem) override { return IndexOf(pItem) >= 0; }
  int32_t IndexOf(const T& pItem) override {
    TReadLock lock(fLock);
    return IndexOfLocked(pItem);
  }
  int32_t LastIndexOf(const T& pItem) override {
    TReadLock lock(fLock);
    for (size_t i = fList.size(); i-- > 0;)
      if (ItemsEqual(fList[i], pItem)) return static_cast<int32_t>(i);
    return -1;
  }
  // Reports once, with the default value of T.
  void Reverse() override {
    {
      TWriteLock lock(fLock);
      std::reverse(fList.begin(), fList.end());
    }
    NotifyObservers(T{}, TCollectionChangedAction::caReset);
  }
  std::vector<T> ToArray() override {
    TReadLock lock(fLock);
    return fList;
  }
  Ref<IEnumerator<T>> GetEnumerator() override { return Make<TDeletionSafeEnumerator<T>>(ToArray()); }
  // A fresh snapshot as a plain vector each time.
  std::vector<T> GetEnumerable() { return ToArray(); }
  // Without a comparer the list's own comparer sorts. Reports nothing.
  void Sort(const Ref<IComparer<T>>& pComparer) override {
    TWriteLock lock(fLock);
    detail::SortItems(fList, pComparer ? pComparer.Get() : fComparer.Get());
  }
  // Empties the list, with reports; the list stays usable.
  void Dispose() override { Clear(); }

protected:
  // Called once per reported change, never under the lock.
  virtual void NotifyObservers(const T& pItem, TCollectionChangedAction pAction) = 0;

  // Subclasses that change fList's length directly call this before releasing the write lock.
  int32_t SyncCount() noexcept {
    auto count = static_cast<int32_t>(fList.size());
    fCount.store(count, std::memory_order_release);
    return count;
  }

  std::vector<T> fList;
  TSlimReaderWriterLock fLock;
  Ref<IComparer<T>> fComparer;

private:
  bool ItemsEqual(const T& a, const T& b) const {
    return fComparer ? fComparer->Compare(a, b) == 0 : detail::DefaultEquals(a, b);
  }
  int32_t IndexOfLocked(const T& pItem) const {
    for (size_t i = 0; i < fList.size(); ++i)
      if (ItemsEqual(fList[i], pItem)) return static_cast<int32_t>(i);
    return -1;
  }
  void ReportEach(const std::vector<T>& pItems, TCollectionChangedAction pAction) {
    for (const T& item : pItems) NotifyObservers(item, pAction);
  }
  [[noreturn]] void RaiseIndexError(int32_t pIndex) const {
    detail::RaiseIndexError(pIndex, ClassName(), static_cast<int32_t>(fList.size()));
  }
  void CheckIndex(int32_t pIndex) const {
    if (pIndex < 0 || static_cast<size_t>(pIndex) >= fList.size()) RaiseIndexError(pIndex);
  }
  void CheckInsertIndex(int32_t pIndex) const {
    if (pIndex < 0 || static_cast<size_t>(pIndex) > fList.size()) RaiseIndexError(pIndex);
  }

  std::atomic<int32_t> fCount{0};
};

template <class T>
using TListChangeEvent = std::function<void(const T& pItem, TCollectionChangedAction pAction)>;

// Reports to one optional change handler.
template <class T>
class TConcurrentList : public TBaseConcurrentList<T> {
  using TBase = TBaseConcurrentList<T>;

public:
  using typename TBase::TConstructionKey;

  TConcurrentList() = default;
  TConcurrentList(TConstructionKey pKey, Ref<IComparer<T>> pComparer, int32_t pCapacity)
      : TBase(pKey, std::move(pComparer), pCapacity) {}
  explicit TConcurrentList(TListChangeEvent<T> pOnChange) : TConcurrentList(TBase::Key(), nullptr, 0) {
    fOnChange = std::move(pOnChange);
    fHandlerActive.store(static_cast<bool>(fOnChange), std::memory_order_release);
  }

  static Ref<IConcurrentList<T>> CreateList(Ref<IComparer<T>> pComparer = nullptr, int32_t pCapacity = 0) {
    return Make<TConcurrentList>(TBase::Key(), std::move(pComparer), pCapacity);
  }

  // Drops the handler first, so neither this nor any later change is reported.
  void Dispose() override {
    fHandlerActive.store(false, std::memory_order_release);
    TBase::Dispose();
  }

protected:
  void NotifyObservers(const T& pItem, TCollectionChangedAction pAction) override {
    if (fHandlerActive.load(std::memory_order_acquire)) fOnChange(pItem, pAction);
  }

private:
  // Set before the list is shared and never changed afterwards, so reading it needs no lock.
  TListChangeEvent<T> fOnChange;
  std::atomic<bool> fHandlerActive{false};
};

// Reports to any number of observers. A delegated query for IObservable<T> gives the observer
// set itself: disposing that detaches the observers and keeps the items.
template <class T>
class TObservableConcurrentList : public TBaseConcurrentList<T>, public virtual IDelegatesInterface<IObservable<T>> {
  using TBase = TBaseConcurrentList<T>;

public:
  using typename TBase::TConstructionKey;

  TObservableConcurrentList() = default;
  TObservableConcurrentList(TConstructionKey pKey, Ref<IComparer<T>> pComparer, int32_t pCapacity)
      : TBase(pKey, std::move(pComparer), pCapacity), fObservers(Make<TObservable<T>>()) {}

  static Ref<IConcurrentList<T>> CreateList(Ref<IComparer<T>> pComparer = nullptr, int32_t pCapacity = 0) {
    return Make<TObservableConcurrentList>(TBase::Key(), std::move(pComparer), pCapacity);
  }

  Ref<IObservable<T>> Delegate(std::type_identity<IObservable<T>>) override { return fObservers; }

protected:
  void NotifyObservers(const T& pItem, TCollectionChangedAction pAction) override {
    fObservers->Notify(pItem, ToElementOperation(pAction));
  }

  Ref<IObservable<T>> fObservers;
};

// ---------------------------------------------------------------------------------------------
// Concurrent dictionaries
// ---------------------------------------------------------------------------------------------

template <class K, class V>
class TConcurrentDictionary : public TInterfacedObject, public virtual ISimpleDictionary<K, V> {
public:
  explicit TConcurrentDictionary(int32_t pCapacity = 0, Ref<IEqualityComparer<K>> AComparer = nullptr)
      : fDictionary(pCapacity, std::move(AComparer)) {}

  Ref<IEnumerator<TPair<K, V>>> GetEnumerator() override {
    std::vector<TPair<K, V>> pairs;
    {
      TReadLock lock(fLock);
      pairs = fDictionary.Pairs();
    }
    return Make<TDeletionSafeEnumerator<TPair<K, V>>>(std::move(pairs));
  }
  // pValue always receives the stored value or the default value of V.
  bool TryGetValue(const K& pKey, V& pValue) override {
    V found{};
    bool present = false;
    {
      TReadLock lock(fLock);
      if (fDictionary.Count() != 0) present = fDictionary.TryGetValue(pKey, found);
    }
    pValue = std::move(found);
    return present;
  }
  bool ContainsKey(const K& pKey) override {
    TReadLock lock(fLock);
    return fDictionary.Count() != 0 && fDictionary.ContainsKey(pKey);
  }
  Ref<IEnumerator<K>> GetKeys() override { return Make<TDeletionSafeEnumerator<K>>(KeysArray()); }
  // Read without the lock.
  int32_t GetCount() override { return fCount.load(std::memory_order_acquire); }
  // An existing key raises "An item with the same key has already been added." and keeps its value.
  void Add(const K& pKey, const V& pValue) override {
    TWriteLock lock(fLock);
    fDictionary.Add(pKey, pValue);
    SyncCount();
  }
  void AddOrSetValue(const K& pKey, const V& pValue) override { DoAddOrSetValue(pKey, pValue); }
  // An absent key is no error.
  void Remove(const K& pKey) override { DoRemove(pKey); }
  void Clear() override {
    typename THashMap<K, V>::TMap removed;
    TWriteLock lock(fLock);
    removed = fDictionary.Take();
    SyncCount();
  }

protected:
  // True when the key was present.
  bool DoAddOrSetValue(const K& pKey, const V& pValue) {
    V replaced = pValue;
    TWriteLock lock(fLock);
    bool present = fDictionary.Exchange(pKey, replaced);
    SyncCount();
    return present;
  }
  // True when the key was present.
  bool DoRemove(const K& pKey) {
    typename THashMap<K, V>::TMap::node_type removed;
    TWriteLock lock(fLock);
    removed = fDictionary.Extract(pKey);
    SyncCount();
    return static_cast<bool>(removed);
  }
  std::vector<K> KeysArray() {
    TReadLock lock(fLock);
    return fDictionary.Keys();
  }
  // Called under the write lock after every change of fDictionary's size.
  void SyncCount() noexcept { fCount.store(fDictionary.Count(), std::memory_order_release); }

  THashMap<K, V> fDictionary;
  TSlimReaderWriterLock fLock;

private:
  std::atomic<int32_t> fCount{0};
};

// Creates a missing value on demand through the factory (get-or-create) and reports every change
// of a key, never the value, to its observers (through the delegated IObservable<K>).
template <class K, class V>
class TConcurrentObservableDictionary : public TConcurrentDictionary<K, V>,
                                        public virtual IDelegatesInterface<IObservable<K>> {
  using TBase = TConcurrentDictionary<K, V>;

public:
  using TFactory = std::function<V()>;

  explicit TConcurrentObservableDictionary(TFactory pFactory = nullptr, Ref<IEqualityComparer<K>> AComparer = nullptr)
      : TBase(0, std::move(AComparer)), fObservable(Make<TObservable<K>>()), fFactory(std::move(pFactory)) {}

  Ref<IObservable<K>> Delegate(std::type_identity<IObservable<K>>) override { return fObservable; }

  // A missing key gets the factory's value (the factory runs under the write lock and must not
  // touch this dictionary) and one tvoAdd; without a factory it gives false.
  bool TryGetValue(const K& pKey, V& pValue) override {
    V found{};
    bool present;
    bool created = false;
    {
      TWriteLock lock(this->fLock);
      present = this->fDictionary.TryGetValue(pKey, found);
      if (!present && fFactory) {
        found = fFactory();
        this->fDictionary.Add(pKey, found);
        this->SyncCount();
        created = true;
      }
    }
    pValue = std::move(found);
    if (created) fObservable->Notify(pKey, TElementOperation::tvoAdd);
    return present || created;
  }
  void Add(const K& pKey, const V& pValue) override {
    TBase::Add(pKey, pValue);
    fObservable->Notify(pKey, TElementOperation::tvoAdd);
  }
  void AddOrSetValue(const K& pKey, const V& pValue) override {
    bool present = this->DoAddOrSetValue(pKey, pValue);
    fObservable->Notify(pKey, present ? TElementOperation::tvoChanged : TElementOperation::tvoAdd);
  }
  // Reports only a key that was really removed.
  void Remove(const K& pKey) override {
    if (this->DoRemove(pKey)) fObservable->Notify(pKey, TElementOperation::tvoRemove);
  }
  // Removes key by key, each with its report, until no key is left (keys that other threads add
  // meanwhile go in the next pass).
  void Clear() override {
    do {
      for (const K& key : this->KeysArray()) Remove(key);
    } while (this->GetCount() != 0);
  }

protected:
  Ref<IObservable<K>> fObservable;
  TFactory fFactory;
};

// ---------------------------------------------------------------------------------------------
// Concurrent cache
// ---------------------------------------------------------------------------------------------

template <class V>
using TEvent = std::function<void(const V& Sender)>;

// Entries carry a time to live on the monotonic millisecond tick. An expired entry counts as
// missing for lookups but stays stored until its key is added again or removed; once the cache
// has grown to twice its size after the last sweep, adding a new key first drops the expired
// entries, so a cache of short-lived entries cannot grow without bound. Owner subclasses free
// what keys and values hold through the hooks, which run under the write lock (and during
// destruction) and so must not call the cache.
template <class K, class V>
class TConcurrentCache : public TInterfacedObject, public virtual ICache<K, V>, public virtual IEnumerable<K> {
public:
  static constexpr uint64_t NeverExpires = std::numeric_limits<uint64_t>::max();

  struct TCacheItem {
    uint64_t TickCount = 0; // expiry tick; NeverExpires = never
    V Value{};

    static TCacheItem Create(const V& pValue, uint64_t pTimeToLive, uint64_t pNow) {
      uint64_t expiry = pTimeToLive == NeverExpires ? NeverExpires
                        : pTimeToLive >= NeverExpires - pNow ? NeverExpires - 1
                                                             : pNow + pTimeToLive;
      return TCacheItem{expiry, pValue};
    }
  };

  // pTickCount replaces the system tick (tests); empty means the monotonic tick.
  TConcurrentCache(Ref<IEqualityComparer<K>> pComparer, int32_t pCapacity, uint64_t pTimeToLive,
                   TTickSource pTickCount = nullptr)
      : fDictionary(pCapacity, std::move(pComparer)), fTimeToLive(pTimeToLive), fTickCount(std::move(pTickCount)) {}

  void Add(const K& pKey, const V& pValue, uint64_t pTimeToLive = 0) override {
    std::vector<typename TMap::node_type> dropped;
    TCacheItem item;
    {
      TWriteLock lock(fLock);
      uint64_t now = CurrentTick();
      item = TCacheItem::Create(pValue, pTimeToLive != 0 ? pTimeToLive : fTimeToLive, now);
      auto& map = fDictionary.Map();
      auto it = map.find(pKey);
      if (it == map.end()) {
        if (map.size() >= fSweepThreshold) SweepExpired(now, dropped);
        map.emplace(pKey, item);
        KeyNotify(pKey, TCollectionNotification::cnAdded);
        ValueNotify(pValue, TCollectionNotification::cnAdded);
      } else {
        // The stored key stays, so the key passed in is reported as released.
        std::swap(it->second, item);
        ValueNotify(item.Value, TCollectionNotification::cnRemoved);
        ValueNotify(pValue, TCollectionNotification::cnAdded);
        KeyNotify(pKey, TCollectionNotification::cnRemoved);
      }
    }
  }
  // pValue receives the stored value even when the entry has expired (then the result is false
  // and the expiry callback fires), the default value when the key is absent.
  bool TryGetValue(const K& pKey, V& pValue) override {
    TCacheItem item;
    bool present;
    {
      TReadLock lock(fLock);
      auto it = fDictionary.Map().find(pKey);
      present = it != fDictionary.Map().end();
      if (present) item = it->second;
    }
    pValue = item.Value;
    return present && IsValid(item);
  }
  void Remove(const K& pKey) override {
    typename TMap::node_type removed;
    TWriteLock lock(fLock);
    removed = fDictionary.Extract(pKey);
    if (removed) NotifyRemoved(removed.key(), removed.mapped().Value);
  }
  // The key of the first equal value in the map's order; false when that entry has expired.
  bool LookupKeyForValue(const V& pValue, K& pKey) override {
    K key{};
    TCacheItem item;
    bool found = false;
    {
      TReadLock lock(fLock);
      for (const auto& [storedKey, storedItem] : fDictionary.Map()) {
        if (detail::DefaultEquals(storedItem.Value, pValue)) {
          key = storedKey;
          item = storedItem;
          found = true;
          break;
        }
      }
    }
    pKey = std::move(key);
    return found && IsValid(item);
  }
  // Expired keys included.
  Ref<IEnumerator<K>> GetEnumerator() override {
    std::vector<K> keys;
    {
      TReadLock lock(fLock);
      keys = fDictionary.Keys();
    }
    return Make<TDeletionSafeEnumerator<K>>(std::move(keys));
  }

protected:
  using TMap = typename THashMap<K, TCacheItem>::TMap;

  // Runs without the lock, so an override may remove and add entries of this cache.
  virtual bool IsValid(const TCacheItem& pItem) {
    bool valid = CurrentTick() < pItem.TickCount;
    if (!valid && fOnCacheItemExpired) fOnCacheItemExpired(pItem.Value);
    return valid;
  }
  virtual void KeyNotify(const K& /*pKey*/, TCollectionNotification /*pKind*/) {}
  virtual void ValueNotify(const V& /*pValue*/, TCollectionNotification /*pKind*/) {}

  uint64_t CurrentTick() const { return fTickCount ? fTickCount() : GetTickCount64(); }

  // The hooks still see every remaining entry while the object is whole.
  void BeforeDestruction() override {
    TMap remaining = fDictionary.Take();
    for (const auto& [key, item] : remaining) NotifyRemoved(key, item.Value);
    TInterfacedObject::BeforeDestruction();
  }

  THashMap<K, TCacheItem> fDictionary;
  uint64_t fTimeToLive;
  TEvent<V> fOnCacheItemExpired;
  TSlimReaderWriterLock fLock;

private:
  static constexpr size_t MinSweepThreshold = 256;

  void NotifyRemoved(const K& pKey, const V& pValue) {
    KeyNotify(pKey, TCollectionNotification::cnRemoved);
    ValueNotify(pValue, TCollectionNotification::cnRemoved);
  }
  // Under the write lock; the dropped entries are released by the caller after the lock.
  void SweepExpired(uint64_t pNow, std::vector<typename TMap::node_type>& pDropped) {
    auto& map = fDictionary.Map();
    for (auto it = map.begin(); it != map.end();) {
      auto current = it++;
      if (pNow >= current->second.TickCount) {
        pDropped.push_back(map.extract(current));
        NotifyRemoved(pDropped.back().key(), pDropped.back().mapped().Value);
      }
    }
    fSweepThreshold = std::max(MinSweepThreshold, 2 * map.size());
  }

  TTickSource fTickCount;
  size_t fSweepThreshold = MinSweepThreshold;
};

// ---------------------------------------------------------------------------------------------
// Small helpers
// ---------------------------------------------------------------------------------------------

class TGenerics {
public:
  // True when both lead to the same object, whichever interfaces they hold; two empty ones too.
  static bool IsSameObject(IInterface* pObject1, IInterface* pObject2) noexcept;
  template <class A, class B>
  static bool IsSameObject(const Ref<A>& pObject1, const Ref<B>& pObject2) noexcept {
    return IsSameObject(static_cast<IInterface*>(pObject1.Get()), static_cast<IInterface*>(pObject2.Get()));
  }
};

// Keeps up to five objects alive for as long as somebody holds the aggregator.
class TRefAggregator : public TInterfacedObject {
public:
  explicit TRefAggregator(Ref<IInterface> pRef, Ref<IInterface> pRef2 = nullptr, Ref<IInterface> pRef3 = nullptr,
                          Ref<IInterface> pRef4 = nullptr, Ref<IInterface> pRef5 = nullptr);

private:
  std::array<Ref<IInterface>, 5> fRefs;
};

// A cancellation indicator that keeps another object alive with it. Without a wrapped indicator
// it reports cancellation.
class TWrappedCancellationIndicatorWithRef : public TInterfacedObject, public virtual ICancellationIndicator {
public:
  TWrappedCancellationIndicatorWithRef(Ref<ICancellationIndicator> pCancellationIndicator,
                                       Ref<IInterface> pKeepAliveRef);
  bool IsCancellationRequested() override;

private:
  Ref<ICancellationIndicator> fCancellationIndicator;
  Ref<IInterface> fKeepAliveRef;
};

} // namespace kiv
