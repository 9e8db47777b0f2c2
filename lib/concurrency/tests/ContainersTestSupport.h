// Observers and items shared by the container tests.
#pragma once

#include "lib/concurrency/Kiv.Generics.h"

#include <atomic>
#include <functional>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

namespace kiv::containers_test {

// Keeps the notifications in the order in which they got the lock, so one observer can serve
// several notifying threads.
template <class T>
class TRecordingObserver : public TInterfacedObject, public virtual IObserver<T> {
public:
  using TEntry = std::pair<T, TElementOperation>;
  using THandler = std::function<void(const T&, TElementOperation)>;

  explicit TRecordingObserver(THandler pOnNotify = nullptr) : fOnNotify(std::move(pOnNotify)) {}

  void ReceiveNotification(const T& pItem, TElementOperation pOperation) override {
    {
      std::lock_guard lock(fMutex);
      fEntries.emplace_back(pItem, pOperation);
    }
    // Called after the lock is released, so a handler may call Entries or Count on this observer
    // without deadlocking on the non-recursive mutex. Handlers can therefore run on several
    // threads at once and must guard their own state.
    if (fOnNotify) fOnNotify(pItem, pOperation);
  }
  // Returns a copy, so the caller can go through it while further notifications arrive.
  std::vector<TEntry> Entries() {
    std::lock_guard lock(fMutex);
    return fEntries;
  }
  size_t Count() {
    std::lock_guard lock(fMutex);
    return fEntries.size();
  }

private:
  std::mutex fMutex;
  std::vector<TEntry> fEntries;
  THandler fOnNotify;
};

using TObserver = TRecordingObserver<std::string>;
using TEntries = std::vector<TObserver::TEntry>;

inline constexpr auto tvoAdd = TElementOperation::tvoAdd;
inline constexpr auto tvoRemove = TElementOperation::tvoRemove;
inline constexpr auto tvoChanged = TElementOperation::tvoChanged;
inline constexpr auto tvoFinished = TElementOperation::tvoFinished;

// An item whose destruction the test can see.
class INamed : public virtual IInterface {
public:
  virtual std::string Name() = 0;
};

class TNamed : public TInterfacedObject, public virtual INamed {
public:
  // pDestroyed may be null; otherwise the counter must outlive the item, whose destructor raises
  // it.
  explicit TNamed(std::string pName, std::atomic<int>* pDestroyed = nullptr)
      : fName(std::move(pName)), fDestroyed(pDestroyed) {}
  ~TNamed() override {
    if (fDestroyed) ++*fDestroyed;
  }
  std::string Name() override { return fName; }

private:
  std::string fName;
  std::atomic<int>* fDestroyed;
};

inline Ref<INamed> Named(std::string pName, std::atomic<int>* pDestroyed = nullptr) {
  return Make<TNamed>(std::move(pName), pDestroyed);
}

// True when the lock can be taken exclusively at once, i.e. nobody holds it.
inline bool IsFree(TSlimReaderWriterLock& pLock) {
  // The attempt doesn't wait. The answer is true only for this moment, as another thread may take
  // the lock right after EndWrite.
  if (!pLock.TryBeginWrite()) return false;
  pLock.EndWrite();
  return true;
}

// Uses up the enumerator and copies what it yields; one without items gives an empty vector.
template <class T>
std::vector<T> Collect(const Ref<IEnumerator<T>>& pEnumerator) {
  std::vector<T> items;
  for (auto item : pEnumerator) items.push_back(item);
  return items;
}

} // namespace kiv::containers_test
