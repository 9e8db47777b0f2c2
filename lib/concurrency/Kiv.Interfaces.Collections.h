// The program's own enumeration and container interfaces, through which every concurrent list,
// set, dictionary and cache is held, and the pair record and change kinds they report with.
#pragma once

#include "lib/core/Kiv.Core.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

namespace kiv {

template <class K, class V>
struct TPair {
  K Key{};
  V Value{};

  TPair() = default;
  TPair(K pKey, V pValue) : Key(std::move(pKey)), Value(std::move(pValue)) {}
  template <class A, class B>
  TPair(const std::pair<A, B>& p) : Key(p.first), Value(p.second) {}

  friend bool operator==(const TPair&, const TPair&) = default;
};

// Kinds of change of a collection; the lists report caAdded, caRemoved and caReset.
enum class TCollectionChangedAction : uint8_t { caAdded, caRemoved, caExtracted, caReplaced, caMoved, caReset, caChanged };

// What happens to a key or value of a map, as the ownership hooks of the cache see it.
enum class TCollectionNotification : uint8_t { cnAdding, cnAdded, cnExtracting, cnExtracted, cnDeleting, cnRemoved };

// Negative, zero or positive, as pLeft sorts before, with or after pRight.
template <class T>
class IComparer : public virtual IInterface {
public:
  virtual int Compare(const T& pLeft, const T& pRight) = 0;
};

template <class T>
class IEqualityComparer : public virtual IInterface {
public:
  virtual bool Equals(const T& pLeft, const T& pRight) = 0;
  // Equal values must give equal hashes.
  virtual size_t GetHashCode(const T& pValue) = 0;
};

template <class T>
class IEnumerator;

template <class T>
class IEnumerable : public virtual IInterface {
public:
  virtual Ref<IEnumerator<T>> GetEnumerator() = 0;
};

// No reset: an enumerator is itself enumerable, and a loop over it asks for GetEnumerator first.
template <class T>
class IEnumerator : public virtual IInterface {
public:
  virtual T GetCurrent() = 0;
  virtual bool MoveNext() = 0;
  virtual Ref<IEnumerator<T>> GetEnumerator() = 0;
};

template <class T>
class ISortable : public virtual IInterface {
public:
  // Without a comparer the default order of T is used.
  virtual void Sort(const Ref<IComparer<T>>& pComparer) = 0;
};

template <class T>
class ISimpleList : public virtual IEnumerable<T> {
public:
  virtual T GetItem(int32_t pIndex) = 0;
  virtual void SetItem(int32_t pIndex, const T& pValue) = 0;
  virtual int32_t GetCount() = 0;
  virtual int32_t Add(const T& pItem) = 0;
  virtual int32_t Remove(const T& pItem) = 0;
};

template <class T>
class IConcurrentList : public virtual ISimpleList<T> {
public:
  virtual void AddRange(const Ref<IEnumerable<T>>& pSource) = 0;
  virtual void Insert(int32_t pIndex, const T& pItem) = 0;
  virtual void InsertRange(int32_t pIndex, const std::vector<T>& pItems) = 0;
  virtual void Delete(int32_t pIndex) = 0;
  virtual void DeleteRange(int32_t pIndex, int32_t pCount) = 0;
  virtual void Clear() = 0;
  virtual T First() = 0;
  virtual T Last() = 0;
  virtual bool Contains(const T& pItem) = 0;
  virtual int32_t IndexOf(const T& pItem) = 0;
  virtual int32_t LastIndexOf(const T& pItem) = 0;
  virtual void Reverse() = 0;
  virtual std::vector<T> ToArray() = 0;
};

template <class T>
class ISimpleSet : public virtual IEnumerable<T> {
public:
  virtual void Add(const T& pElement) = 0;
  virtual void Remove(const T& pElement) = 0;
  virtual bool Contains(const T& pElement) = 0;
};

template <class K, class V>
class ISimpleReadOnlyDictionary : public virtual IEnumerable<TPair<K, V>> {
public:
  virtual bool TryGetValue(const K& pKey, V& pValue) = 0;
  virtual bool ContainsKey(const K& pKey) = 0;
  virtual Ref<IEnumerator<K>> GetKeys() = 0;
  virtual int32_t GetCount() = 0;
};

template <class K, class V>
class ISimpleDictionary : public virtual ISimpleReadOnlyDictionary<K, V> {
public:
  virtual void Add(const K& pKey, const V& pValue) = 0;
  virtual void AddOrSetValue(const K& pKey, const V& pValue) = 0;
  virtual void Remove(const K& pKey) = 0;
  virtual void Clear() = 0;
};

template <class K, class V>
class IReadOnlyDictionary : public virtual ISimpleReadOnlyDictionary<K, V> {
public:
  virtual V GetItem(const K& pKey) = 0;
};

template <class K, class V>
class ICache : public virtual IInterface {
public:
  // A time to live of 0 takes the cache's default; all bits set never expires.
  virtual void Add(const K& pKey, const V& pValue, uint64_t pTimeToLive = 0) = 0;
  virtual bool TryGetValue(const K& pKey, V& pValue) = 0;
  virtual void Remove(const K& pKey) = 0;
  virtual bool LookupKeyForValue(const V& pValue, K& pKey) = 0;
};

// Paths with a check mark.
class ICheckablePaths : public virtual ISimpleDictionary<std::string, bool> {
public:
  virtual std::vector<std::string> GetCheckedPaths() = 0;
  virtual std::vector<std::string> GetUncheckedPaths() = 0;
};

// An object that answers the query for I with another object it holds (an observable list hands
// out its observer set this way, so that disposing that interface does not empty the list).
template <class I>
class IDelegatesInterface : public virtual IInterface {
public:
  virtual Ref<I> Delegate(std::type_identity<I>) = 0;
};

// Capability query that follows delegation first.
template <class I, class T>
Ref<I> QueryDelegated(const Ref<T>& p) {
  if (auto* d = dynamic_cast<IDelegatesInterface<I>*>(p.Get())) return d->Delegate(std::type_identity<I>{});
  return Query<I>(p);
}

// for (auto x : enumerable) { ... }: asks the subject for GetEnumerator, then MoveNext/GetCurrent.
template <class T>
class TEnumeratorIterator {
public:
  using value_type = T;
  using difference_type = std::ptrdiff_t;

  TEnumeratorIterator() = default;
  explicit TEnumeratorIterator(Ref<IEnumerator<T>> pEnumerator) : fEnumerator(std::move(pEnumerator)) { Advance(); }

  T operator*() const { return fEnumerator->GetCurrent(); }
  TEnumeratorIterator& operator++() {
    Advance();
    return *this;
  }
  void operator++(int) { Advance(); }
  bool operator==(std::default_sentinel_t) const noexcept { return !fEnumerator; }

private:
  void Advance() {
    if (fEnumerator && !fEnumerator->MoveNext()) fEnumerator = nullptr;
  }
  Ref<IEnumerator<T>> fEnumerator;
};

template <class E>
  requires requires(E& e) { e.GetEnumerator()->GetCurrent(); }
auto begin(const Ref<E>& pSubject) {
  using T = decltype(std::declval<E&>().GetEnumerator()->GetCurrent());
  return TEnumeratorIterator<T>(pSubject ? pSubject->GetEnumerator() : nullptr);
}

template <class E>
  requires requires(E& e) { e.GetEnumerator()->GetCurrent(); }
std::default_sentinel_t end(const Ref<E>&) {
  return {};
}

} // namespace kiv
